// Fuzz target ampl_hex: the input is an amplifier module's Intel-HEX firmware file from a
// firmware package. The check either passes or names the fault; a file that passes loads into an
// image by its records' addresses (or is refused with a reason), and the image holds exactly the
// data bytes of its records at their addresses, which the target works out itself from the same
// lines.
#include "FuzzSupport.h"

#include "amplifiers/KVDaqAmplFWUpdater.h"

#include <QFile>

#include <map>

namespace amplhexfuzz {
namespace {

// The data bytes of the data records (type 00) by their absolute addresses (extended segment and
// linear address records, types 02 and 04) up to the end record, by the record format alone; a
// byte given twice keeps its first value and marks the file as conflicting.
struct THexFuzzData {
    std::map<std::uint64_t, char> Bytes;
    bool Conflicting = false;
};

THexFuzzData HexFuzzData(const QByteArray& AText)
{
    THexFuzzData data;
    std::uint64_t base = 0;
    const QByteArray text = AText.startsWith("\xEF\xBB\xBF") ? AText.mid(3) : AText;
    for (const QByteArray& raw : text.split('\n')) {
        const QByteArray line = raw.trimmed();
        if (line.size() < 11 || line[0] != ':')
            continue;
        const QByteArray record = QByteArray::fromHex(line.mid(1));
        if (record.size() < 5)
            continue;
        const int type = static_cast<std::uint8_t>(record[3]);
        const std::uint32_t offset = (std::uint32_t(std::uint8_t(record[1])) << 8) | std::uint8_t(record[2]);
        if (type == 1)
            break;
        if ((type == 2 || type == 4) && record.size() >= 6) {
            const std::uint64_t word = (std::uint64_t(std::uint8_t(record[4])) << 8) | std::uint8_t(record[5]);
            base = type == 2 ? word << 4 : word << 16;
        }
        if (type == 0) {
            const QByteArray bytes = record.mid(4, static_cast<std::uint8_t>(record[0]));
            for (qsizetype i = 0; i < bytes.size(); ++i) {
                const std::uint64_t address = base + offset + static_cast<std::uint64_t>(i);
                const auto [place, added] = data.Bytes.emplace(address, bytes[i]);
                if (!added && place->second != bytes[i])
                    data.Conflicting = true;
            }
        }
    }
    return data;
}

} // namespace
} // namespace amplhexfuzz

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    velmora::fuzz::EnsureApplication();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* AData, std::size_t ASize)
{
    using namespace amplhexfuzz;
    return velmora::fuzz::RunInput([&] {
                const QByteArray text(reinterpret_cast<const char*>(AData), static_cast<qsizetype>(ASize));
        const QString path = velmora::fuzz::WriteScratchFile(QStringLiteral("module.hex"), text);
        QString fault;
        try {
            fault = velmora::amplifiers::TKVAmplHexFile::Check(path);
        } catch (const velmora::core::Exception&) {
            return; // an empty line: documented
        }
        if (!fault.isEmpty())
            return;
        const THexFuzzData data = HexFuzzData(text);
        constexpr std::uint32_t ImageSize = 64 * 1024;
        QByteArray image(ImageSize, '\xFF');
        QString refused;
        try {
            refused = velmora::amplifiers::TKVAmplHexFile::Load(path, 0, image);
        } catch (const velmora::core::Exception&) {
            VELMORA_FUZZ_CHECK(false); // a file the check passed loads or names its reason
        }
        VELMORA_FUZZ_CHECK(image.size() == qsizetype(ImageSize));
        const bool beyond = !data.Bytes.empty() && data.Bytes.rbegin()->first >= ImageSize;
        if (!refused.isEmpty()) {
            // Refused only for data outside the image, one address given two values, or no data.
            VELMORA_FUZZ_CHECK(beyond || data.Conflicting || data.Bytes.empty());
            return;
        }
        VELMORA_FUZZ_CHECK(!beyond && !data.Conflicting && !data.Bytes.empty());
        for (const auto& [address, byte] : data.Bytes)
            VELMORA_FUZZ_CHECK(image[qsizetype(address)] == byte);
    });
}
