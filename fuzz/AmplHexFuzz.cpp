// Fuzz target ampl_hex: the input is an amplifier module's Intel-HEX firmware file from a
// firmware package. The check either passes or names the fault; a file that passes loads into an
// image (or is refused as too long for it) and holds exactly the data bytes of its records, which
// the target counts itself from the same lines.
#include "FuzzSupport.h"

#include "amplifiers/KVDaqAmplFWUpdater.h"

#include <QFile>
#include <QTemporaryDir>

namespace {

QTemporaryDir* HexFuzzScratch()
{
    static QTemporaryDir* dir = new QTemporaryDir;
    return dir;
}

// The data bytes of the data records (type 00) up to the first record of types 01 to 03, by the
// record format alone.
QByteArray HexFuzzData(const QByteArray& AText)
{
    QByteArray data;
    for (const QByteArray& raw : AText.split('\n')) {
        const QByteArray line = raw.trimmed();
        if (line.size() < 11 || line[0] != ':')
            continue;
        const QByteArray record = QByteArray::fromHex(line.mid(1));
        if (record.size() < 5)
            continue;
        const int type = static_cast<std::uint8_t>(record[3]);
        if (type >= 1 && type <= 3)
            break;
        if (type == 0)
            data += record.mid(4, static_cast<std::uint8_t>(record[0]));
    }
    return data;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    velmora::fuzz::EnsureApplication();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* AData, std::size_t ASize)
{
    return velmora::fuzz::RunInput([&] {
        const QString path = HexFuzzScratch()->filePath(QStringLiteral("module.hex"));
        const QByteArray text(reinterpret_cast<const char*>(AData), static_cast<qsizetype>(ASize));
        {
            QFile file(path);
            VELMORA_FUZZ_CHECK(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            file.write(text);
        }
        QString fault;
        try {
            fault = velmora::amplifiers::TKVAmplHexFile::Check(path);
        } catch (const velmora::core::Exception&) {
            return; // an empty line: documented
        }
        if (!fault.isEmpty())
            return;
        const QByteArray data = HexFuzzData(text);
        QByteArray image(64 * 1024, '\xFF');
        try {
            velmora::amplifiers::TKVAmplHexFile::Load(path, 0, image);
        } catch (const velmora::core::Exception&) {
            VELMORA_FUZZ_CHECK(data.size() > image.size()); // refused only when too long
            return;
        }
        VELMORA_FUZZ_CHECK(image.size() == 64 * 1024);
        VELMORA_FUZZ_CHECK(image.left(data.size()) == data);
    });
}
