#include "firmware/WebDownloader.h"

#include "core/logs/LogUnit.h"
#include "core/logs/LogUtilsUnit.h"
#include "core/runtime/Exception.h"
#include "firmware/FWUpgradeHelper.h"
#include "platform/http/HttpsGet.h"
#include "platform/zip/ZipArchive.h"

#include <QDir>
#include <QSaveFile>

#include <mutex>

namespace velmora::firmware {

namespace {

std::mutex& DownloadSettingsLock()
{
    static std::mutex lock;
    return lock;
}

TFirmwareDownloadSettings& DownloadSettingsValue()
{
    static TFirmwareDownloadSettings settings;
    return settings;
}

} // namespace

TFirmwareDownloadSettings FirmwareDownloadSettings()
{
    std::lock_guard<std::mutex> guard(DownloadSettingsLock());
    return DownloadSettingsValue();
}

void SetFirmwareDownloadSettings(const TFirmwareDownloadSettings& ASettings)
{
    std::lock_guard<std::mutex> guard(DownloadSettingsLock());
    DownloadSettingsValue() = ASettings;
}

// ---- the downloader -------------------------------------------------------------------------

TWebDownloader::TWebDownloader() = default;

TWebDownloader::~TWebDownloader() = default;

bool TWebDownloader::Go(QString& AError)
{
    const core::TExtendedLogData logData =
        core::TExtendedLogData::Create(QStringLiteral("WebDownloader"), QStringLiteral("TWebDownloader"), QStringLiteral("Go"));
    try {
        if (FStream == nullptr)
            throw core::Exception(QStringLiteral("No target for the download"));
        if (FUrl.isEmpty())
            throw core::Exception(QStringLiteral("No firmware download host is configured"));
        const TFirmwareDownloadSettings settings = FirmwareDownloadSettings();
        platform::http::THttpsGetOptions options;
        options.CaFile = settings.CaFile;
        options.ReadTimeoutMs = settings.ReadTimeoutMs;
        const platform::http::THttpsGetResult result = platform::http::HttpsGet(FUrl, *FStream, options);
        if (!result.Ok)
            throw core::Exception(QStringLiteral("Download of %1 failed: %2").arg(FUrl, result.Error));
        return true;
    } catch (const std::exception& e) {
        AError = QString::fromUtf8(e.what());
        core::LogError(logData, AError);
        return false;
    }
}

QString TFWPackageDownloader::PackageUrl(const QString& AHost)
{
    QString host = AHost.trimmed();
    if (host.isEmpty())
        return {};
    while (host.endsWith(QLatin1Char('/')))
        host.chop(1);
    if (!host.contains(QStringLiteral("://")))
        host = QStringLiteral("https://") + host;
    return host + QLatin1String(FirmwarePackageDownloadPath);
}

TFWPackageDownloader::TFWPackageDownloader()
{
    FUrl = PackageUrl(FirmwareDownloadSettings().Host);
}

TFWUpgradePackageDownloader::TFWUpgradePackageDownloader() = default;

TFWUpgradePackageDownloader::~TFWUpgradePackageDownloader() = default;

bool TFWUpgradePackageDownloader::DownloadPackage(QString& AError)
{
    const QString folder = TFWUpgradeHelper::GetMarokinFWPackageLocation();
    if (folder.isEmpty()) {
        AError = QStringLiteral("The DAQ application's firmware folder was not found");
        return false;
    }
    if (!QDir().mkpath(folder)) {
        AError = QStringLiteral("Cannot create folder %1").arg(folder);
        return false;
    }
    const QString zipFile = TFWUpgradeHelper::GetLocalFWPackageZippedFileName();
    {
        // The archive replaces the old one only once it has arrived whole.
        QSaveFile file(zipFile);
        if (!file.open(QIODevice::WriteOnly)) {
            AError = QStringLiteral("Cannot write %1: %2").arg(zipFile, file.errorString());
            return false;
        }
        FFWPackageWebUpdater.SetStream(&file);
        const bool downloaded = FFWPackageWebUpdater.Go(AError);
        FFWPackageWebUpdater.SetStream(nullptr);
        if (!downloaded) {
            file.cancelWriting();
            return false;
        }
        if (!file.commit()) {
            AError = QStringLiteral("Cannot write %1: %2").arg(zipFile, file.errorString());
            return false;
        }
    }
    platform::zip::TZipArchive archive;
    if (!archive.Open(zipFile, AError) || !archive.ExtractAll(folder, AError))
        return false;
    return true;
}

} // namespace velmora::firmware
