// The download of the current firmware package from the maker's download service: one verified
// HTTPS GET of "/download-file/marokinfwpackzip" on the configured host (platform/http), saved as
// "UpdatePackage.zip" in the DAQ application's firmware folder, then extracted there with the
// archive's stored paths (none may leave the folder). The host, the maker's web site and the CA
// file are deployment settings the program installs at start-up; no host is built in.
// Threads: the settings are thread-safe; a downloader object is used by one thread.
#pragma once

#include <QString>

class QIODevice;

namespace velmora::firmware {

struct TFirmwareDownloadSettings {
    // "host", "host:port" or an https address; empty: no download service is configured.
    QString Host;
    // The maker's web site named in the old-format message.
    QString WebSite;
    // Trusted authorities (PEM); empty: the system's store.
    QString CaFile;
    // Each wait for the server's next bytes.
    int ReadTimeoutMs = 10000;
};

TFirmwareDownloadSettings FirmwareDownloadSettings();
void SetFirmwareDownloadSettings(const TFirmwareDownloadSettings& ASettings);

// The fixed path of the package on the download host.
inline constexpr const char* FirmwarePackageDownloadPath = "/download-file/marokinfwpackzip";

// One GET of Url into Stream (set by the caller, not owned).
class TWebDownloader {
public:
    TWebDownloader();
    virtual ~TWebDownloader();
    TWebDownloader(const TWebDownloader&) = delete;
    TWebDownloader& operator=(const TWebDownloader&) = delete;

    // Writes the body into Stream. Failures are logged as error lines of the general log and
    // answered false with AError; nothing is raised.
    bool Go(QString& AError);

    const QString& Url() const { return FUrl; }
    void SetUrl(const QString& AValue) { FUrl = AValue; }
    QIODevice* Stream() const { return FStream; }
    void SetStream(QIODevice* AValue) { FStream = AValue; }

protected:
    QString FUrl;
    QIODevice* FStream = nullptr;
};

// The downloader of the package address: https://<host>/download-file/marokinfwpackzip (empty
// without a host).
class TFWPackageDownloader : public TWebDownloader {
public:
    TFWPackageDownloader();
    static QString PackageUrl(const QString& AHost);
};

class TFWUpgradePackageDownloader {
public:
    TFWUpgradePackageDownloader();
    ~TFWUpgradePackageDownloader();

    // Downloads "UpdatePackage.zip" into the DAQ application's firmware folder and extracts it
    // there. A failed download replaces nothing and extracts nothing; an archive whose names
    // would leave the folder extracts nothing. False with AError.
    bool DownloadPackage(QString& AError);

    TFWPackageDownloader& FWPackageWebUpdater() { return FFWPackageWebUpdater; }

private:
    TFWPackageDownloader FFWPackageWebUpdater;
};

} // namespace velmora::firmware
