// Fuzz target system_xml: the input is a network device's "system.xml" as its platform script
// writes it. Reading it either fills the description or raises the errors it documents (the XML
// error, EAssertionFailed for a version without four parts, EConvertError for a number that is
// none); it never crashes, and what it read answers its queries.
#include "FuzzSupport.h"

#include "network/KVRTSystemProperties.h"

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
            QStringLiteral("system.xml"), QByteArray(reinterpret_cast<const char*>(AData), qsizetype(ASize)));
        velmora::network::TKVRTSystemProperties properties;
        try {
            properties.ReadSystemProperties(path);
        } catch (const velmora::core::Exception&) {
            return; // the documented refusals of a damaged description
        }
        (void)properties.UpdatePackageName();
        (void)properties.SupportsOption(0);
        (void)properties.SupportsOption(QStringLiteral("x"));
    });
}
