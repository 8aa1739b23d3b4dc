// Fuzz target module_definitions: the input is an amplifier module's definition file (JSON) as a
// network device keeps it. Loading either gives a definition with its name, id, connector and
// capability, or none; an id that loads splits into its parts or is refused, never crashes.
#include "FuzzSupport.h"

#include "network/ModuleDefinitions.h"

#include <QFile>

namespace {

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    velmora::fuzz::EnsureApplication();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* AData, std::size_t ASize)
{
    return velmora::fuzz::RunInput([&] {
        const QString path = velmora::fuzz::WriteScratchFile(
            QStringLiteral("module.json"), QByteArray(reinterpret_cast<const char*>(AData), qsizetype(ASize)));
        velmora::network::TModuleDefinition definition(path);
        if (!definition.Initialized())
            return;
        VELMORA_FUZZ_CHECK(definition.FileName() == path);
        (void)velmora::network::TKVRTDaqAmplDefinition::UniqueName(definition.Name(), definition.Id());
    });
}
