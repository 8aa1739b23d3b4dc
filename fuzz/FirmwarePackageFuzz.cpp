// Fuzz target firmware_package: a downloaded archive or firmware package as it arrives. The input
// is the whole file. Loading it as a package and extracting it as a download either succeed or
// fail, and neither ever writes outside its folder; the safe-path rule never lets a name through
// that leaves the folder once joined to it. The seeds are archives made by Python's zipfile (the
// program writes no packages), names that leave the folder and a symbolic link among them.
#include "FuzzSupport.h"

#include "firmware/FirmwarePackage.h"
#include "platform/zip/ZipArchive.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QTemporaryDir>

namespace firmwarepackagefuzz {
namespace {

using namespace velmora;

// Every file or link below AFolder that is not below AAllowed (or the input file itself).
QStringList FirmwareFuzzStrayFiles(const QString& AFolder, const QString& AAllowed, const QString& AInput)
{
    QStringList stray;
    QDirIterator it(AFolder, QDir::Files | QDir::System | QDir::Hidden | QDir::Dirs | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        if (path != AInput && path != AAllowed && !path.startsWith(AAllowed + QLatin1Char('/')) &&
            !AAllowed.startsWith(path + QLatin1Char('/')))
            stray << path;
    }
    return stray;
}

} // namespace
} // namespace firmwarepackagefuzz

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    velmora::fuzz::EnsureApplication();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* AData, std::size_t ASize)
{
    using namespace firmwarepackagefuzz;
    return velmora::fuzz::RunInput([&] {
        QTemporaryDir dir;
        VELMORA_FUZZ_CHECK(dir.isValid());
        const QString input = dir.filePath(QStringLiteral("input.vzu"));
        {
            QFile file(input);
            VELMORA_FUZZ_CHECK(file.open(QIODevice::WriteOnly));
            file.write(reinterpret_cast<const char*>(AData), qint64(ASize));
        }
        // The loader takes only a private extraction folder (owner only, as the program makes it):
        // one open to others would refuse every package before its manifest is read.
        const QString extract = dir.filePath(QStringLiteral("a/b/extract"));
        VELMORA_FUZZ_CHECK(firmware::CreatePrivateFirmwareFolder(extract));
        QString notPrivate;
        VELMORA_FUZZ_CHECK_MSG(firmware::IsPrivateFirmwareFolder(extract, notPrivate), notPrivate);
        firmware::SetFirmwareExtractionFolder(extract);
        firmware::TFirmwarePackage package;
        const bool loaded = package.LoadFile(input);
        VELMORA_FUZZ_CHECK(loaded == !package.FileName().isEmpty());
        QStringList stray = FirmwareFuzzStrayFiles(dir.path(), extract, input);
        VELMORA_FUZZ_CHECK_MSG(stray.isEmpty(), stray.join(QStringLiteral(", ")));

        const QString all = dir.filePath(QStringLiteral("a/b/all"));
        QDir().mkpath(all);
        platform::zip::TZipArchive archive;
        QString error;
        if (archive.Open(input, error)) {
            for (const QString& name : archive.EntryNames())
                if (platform::zip::IsSafeRelativePath(name))
                    VELMORA_FUZZ_CHECK_MSG(QDir::cleanPath(all + QLatin1Char('/') + name).startsWith(all + QLatin1Char('/')),
                                           velmora::fuzz::Visible(name));
            const bool extracted = archive.ExtractAll(all, error);
            VELMORA_FUZZ_CHECK(extracted || !error.isEmpty());
        }
        stray = FirmwareFuzzStrayFiles(dir.path(), dir.filePath(QStringLiteral("a/b")), input);
        VELMORA_FUZZ_CHECK_MSG(stray.isEmpty(), stray.join(QStringLiteral(", ")));
        firmware::SetFirmwareExtractionFolder(QString());
    });
}
