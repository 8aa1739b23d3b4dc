#include "core/FirmwareFolders.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>

#include <mutex>

namespace velmora::core {

namespace {

std::mutex& FirmwareFolderLock()
{
    static std::mutex lock;
    return lock;
}

QString& FirmwareFolderOverride()
{
    static QString folder;
    return folder;
}

QString& FirmwareDialogPathValue()
{
    static QString path;
    return path;
}

} // namespace

QString FirmwareFileDialogPath()
{
    std::lock_guard guard(FirmwareFolderLock());
    return FirmwareDialogPathValue();
}

void SetFirmwareFileDialogPath(const QString& APath)
{
    std::lock_guard guard(FirmwareFolderLock());
    FirmwareDialogPathValue() = APath;
}

QString FirmwareWorkingFolder()
{
    QString folder;
    {
        std::lock_guard guard(FirmwareFolderLock());
        folder = FirmwareFolderOverride();
    }
    if (folder.isEmpty()) {
        QString cache = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation);
        if (cache.isEmpty())
            cache = QDir::homePath() + QStringLiteral("/.cache");
        folder = cache + QStringLiteral("/Velmora/Firmware");
    }
    folder = QDir::fromNativeSeparators(folder);
    while (folder.size() > 1 && folder.endsWith(QLatin1Char('/')))
        folder.chop(1);
    if (QDir().mkpath(folder))
        QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return folder + QLatin1Char('/');
}

void SetFirmwareWorkingFolderOverride(const QString& AFolder)
{
    std::lock_guard guard(FirmwareFolderLock());
    FirmwareFolderOverride() = AFolder;
}

} // namespace velmora::core
