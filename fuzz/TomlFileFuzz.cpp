// Fuzz target toml_file: the input is a network device's TOML-style settings file as it arrives
// from the device. Every value of every section reads as text, number, flag, float, date and
// time, each either giving a value or raising the error its reader documents; and a text written
// back through the file reads again as the same text (the round trip of the string escapes).
#include "FuzzSupport.h"

#include "network/TomlFile.h"

#include <QFile>

namespace tomlfilefuzz {
namespace {

// Runs one reader; the errors the readers document end it quietly.
template <typename TRead>
void TomlFuzzRead(TRead&& ARead)
{
    try {
        ARead();
    } catch (const velmora::core::Exception&) {
        // ERangeError, EIntOverflow, EConvertError: documented answers to unreadable values
    }
}

} // namespace
} // namespace tomlfilefuzz

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    velmora::fuzz::EnsureApplication();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* AData, std::size_t ASize)
{
    using namespace tomlfilefuzz;
    return velmora::fuzz::RunInput([&] {
        const QString path = velmora::fuzz::WriteScratchFile(
            QStringLiteral("system.toml"), QByteArray(reinterpret_cast<const char*>(AData), qsizetype(ASize)));
        velmora::network::TTomlFile toml(path);
        const QStringList sections = toml.ReadSections();
        int values = 0;
        for (const QString& section : sections) {
            for (const QString& key : toml.ReadSection(section)) {
                if (++values > 200)
                    return; // enough of one file; the rest reads the same way
                const QString text = toml.ReadString(section, key, QString());
                VELMORA_FUZZ_CHECK(text.size() <= 2047);
                TomlFuzzRead([&] { toml.ReadInt64(section, key, 0); });
                TomlFuzzRead([&] { toml.ReadInteger(section, key, 0); });
                TomlFuzzRead([&] { toml.ReadUInt64(section, key, 0); });
                TomlFuzzRead([&] { toml.ReadBool(section, key, false); });
                TomlFuzzRead([&] { toml.ReadFloat(section, key, 0); });
                TomlFuzzRead([&] { toml.ReadDate(section, key, 0); });
                TomlFuzzRead([&] { toml.ReadTime(section, key, 0); });
                TomlFuzzRead([&] { toml.ReadDateTime(section, key, 0); });
            }
        }
        // A text of the input, written as a TOML string, reads back unchanged.
        if (!sections.isEmpty()) {
            const QStringList keys = toml.ReadSection(sections.first());
            if (!keys.isEmpty()) {
                const QString text = toml.ReadString(sections.first(), keys.first(), QString());
                if (!text.contains(QLatin1Char('\n')) && !text.contains(QLatin1Char('\r')) && !text.contains(QChar(0))) {
                    try {
                        toml.WriteString(QStringLiteral("fuzz"), QStringLiteral("copy"), text);
                    } catch (const velmora::network::EIniFileException&) {
                        return;
                    }
                    const QString again = toml.ReadString(QStringLiteral("fuzz"), QStringLiteral("copy"), QString());
                    VELMORA_FUZZ_CHECK_MSG(again == text,
                                           velmora::fuzz::Visible(text) + QStringLiteral(" -> ") + velmora::fuzz::Visible(again));
                }
            }
        }
    });
}
