// Control of one Linux-based network device over its SSH client: the connect sequence (booting
// check, settings, the device description), the device's network, Wi-Fi and system settings
// through its scripts, reboot, clock and logs, and remote file operations on shell commands and
// SCP. Failures are results (false, "Error", an empty text) and a line in the network-device log;
// nothing raises to the caller. Paths go single-quoted onto command lines.
// Threads: one thread at a time; every device exchange passes the SSH client's process-wide lock.
#pragma once

#include "core/runtime/DateTime.h"
#include "devices/NetworkSettings.h"
#include "platform/ssh/SshLibrary.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <memory>

class QTemporaryFile;

namespace velmora::network {

class TKVRTLog;
class TKVRTSshClient;
class TKVRTSystemProperties;
class TSystemSettings;

// The text in single quotes for the device's shell ("'" written as '\'').
QString RemoteShellQuote(const QString& AText);
// A file name without folders, "." or "..", and without control characters.
bool IsPlainRemoteFileName(const QString& AName);
// "/" appended to a non-empty path that lacks it; an empty path stays empty.
QString IncludeRemoteTrailingPathDelimiter(const QString& APath);
// One final "/" removed; an empty path stays empty.
QString ExcludeRemoteTrailingPathDelimiter(const QString& APath);
// At least three characters, beginning with "OK".
bool IsOkReply(const QString& AReply);
// Four dotted decimal numbers 0 to 255.
bool IsDottedIPv4Address(const QString& AText);

class TKVRTLinux {
public:
    static constexpr std::int32_t ScriptTimeoutMs = 20000;

    TKVRTLinux();
    virtual ~TKVRTLinux();
    TKVRTLinux(const TKVRTLinux&) = delete;
    TKVRTLinux& operator=(const TKVRTLinux&) = delete;

    TKVRTSshClient& SSHClient() { return *FSSHClient; }
    TKVRTLog* RTLog() const { return FRTLog; }
    void SetRTLog(TKVRTLog* AValue) { FRTLog = AValue; }
    TKVRTSystemProperties& SystemProperties() { return *FSystemProperties; }
    // Null until ReadSystemSettings found the device's settings file.
    TSystemSettings* SystemSettings() const { return FSystemSettings.get(); }
    const QString& TempFolder() const { return FTempFolder; }
    void SetTempFolder(const QString& AValue) { FTempFolder = AValue; }
    const QString& IPAddress() const { return FIPAddress; }
    void SetIPAddress(const QString& AValue) { FIPAddress = AValue; }
    // Not owned; assigned before Connect.
    devices::TNetworkSettings* NetworkSettings() const { return FNetworkSettings; }
    void SetNetworkSettings(devices::TNetworkSettings* AValue) { FNetworkSettings = AValue; }
    devices::TWiFiSettings* WiFiNetworkSettings() const { return FWiFiNetworkSettings; }
    void SetWiFiNetworkSettings(devices::TWiFiSettings* AValue) { FWiFiNetworkSettings = AValue; }
    devices::TWiFiAccessPointSettings* WiFiAccessPointSettings() const { return FWiFiAccessPointSettings; }
    void SetWiFiAccessPointSettings(devices::TWiFiAccessPointSettings* AValue) { FWiFiAccessPointSettings = AValue; }
    // 1 booted, 0 still booting after the wait, -1 the query failed or is unknown to the firmware.
    std::int32_t BootingStatus() const { return FBootingStatus; }
    std::uint32_t GroupLogicalID() const;
    // Stored in the system settings and written back to the device; nothing without settings.
    void SetGroupLogicalID(std::uint32_t AValue);

    void LogMessage(const QString& AMsg);

    // --- connection and device state
    bool Connect();
    std::int32_t CheckBootingDone();
    bool WaitForReconnect();
    void Disconnect();
    bool IsConnected();
    bool BootingDone() const { return FBootingStatus != 0; }
    bool GenerateSystemXML();
    // False with a log line when not connected.
    bool RebootSystem(bool AForce, bool AReconnect);
    bool ShutdownSystem();
    // The reply, or "Error" when not connected or the send failed.
    QString SendCommand(const QString& ACommand, std::int32_t ABufferSize, std::int32_t ATimeout);
    bool UpgradeFromExtDrive();
    // -1 when not connected.
    core::TDateTime GetSystemTime();
    // 0 when not connected.
    double GetSysUpTime();
    bool SetSystemTime(core::TDateTime AUtcTime);
    QString ReadSystemLog();
    bool SupportsOption(std::int32_t AId);
    bool SupportsOption(const QString& ADesc);

    // --- settings
    void ReadNetworkSettings();
    bool WriteNetworkSettings();
    // False with a log line when not connected.
    bool ApplyNetworkSettings();
    void ReadWiFiNetworkSettings();
    void ReadWiFiAccessPointSettings();
    void UpdateWiFiMode(devices::TRTWiFiMode AWiFiMode);
    bool UpdateAccessPoint(const QString& ASSID, const QString& APassword, QString& AErrorMessage);
    bool ConnectToExternalWiFi(const QString& ASSID, const QString& APassword, QString& AErrorMessage);
    void DisconnectFromExternalWiFi();
    bool IsConnectedToExternalWiFi();
    void InitiateWiFiDiscovery();
    bool ReadWiFiDiscoveryResult(QStringList& AWiFiDiscoveredNetworks, double AAllowedTimestampDifference,
                                 bool& ARestartDiscovery);
    void ReadSystemSettings();
    bool WriteSystemSettings();

    // --- remote files
    bool DownloadFile(const QString& ARemoteFileName, const QString& ALocalFileName,
                      const platform::ssh::TSshCancelFlag* ACancel = nullptr, const platform::ssh::TSshProgress& AProgress = {});
    bool UploadFile(const QString& ARemoteFileName, const QString& ALocalFileName,
                    const platform::ssh::TSshCancelFlag* ACancel = nullptr, const platform::ssh::TSshProgress& AProgress = {});
    bool UploadDirectory(const QString& ARemoteDir, const QString& ALocalDir, const platform::ssh::TSshCancelFlag* ACancel = nullptr);
    bool UploadFileIfHashDifferent(const QString& ARemoteFile, const QString& ALocalFile);
    bool UnzipToDirectory(const QString& AZipFileName, const QString& ATargetDirectory, std::int32_t ATimeout);
    bool CreateDirectory(const QString& ADirectoryPath);
    bool RemoveDirectory(const QString& ADirectoryPath);
    bool CopyDirectory(const QString& ASourcePath, const QString& ADestinationPath);
    bool CopyFile(const QString& ASourceFileName, const QString& ADestinationFileName);
    bool MoveFile(const QString& ARemoteFileName, const QString& ANewRemoteFileName);
    bool MakeFileExecutable(const QString& AExecutablePath);
    // The folder part goes quoted; a file-name part of letters, digits, ".", "_", "-" and the
    // wildcards "*" and "?" stays open to the shell's expansion, any other is quoted too.
    bool RemoveFilesPattern(const QString& APattern);
    bool IsFile(const QString& APattern);
    // The entries of the folder that are plain file names.
    bool ListDirectory(const QString& ADirectory, QStringList& AList);
    // A command line of the program's own, run through "sh".
    bool RunScript(const QString& AScriptPath);
    bool RunScript(const QString& AScriptPath, QString& AReply);
    bool RunScript(const QString& AScriptPath, QString& AReply, std::int32_t ATimeout);
    bool RemoteFileExists(const QString& ARemotePath);
    bool RemoteDirectoryExists(const QString& ARemotePath);
    bool GetRemoteFileSHA1Checkum(const QString& AFileName, QString& AHash);
    static bool GetLocalFileSHA1Checksum(const QString& AFileName, QString& AHash);

private:
    // The local folder for temporary files, with its trailing delimiter.
    QString LocalTempFolder() const;
    bool SendShCommandChecked(const QString& ACommand, QString& AReply, const QString& AFailureText);

    std::unique_ptr<TKVRTSshClient> FSSHClient;
    TKVRTLog* FRTLog = nullptr;
    std::unique_ptr<TKVRTSystemProperties> FSystemProperties;
    std::unique_ptr<TSystemSettings> FSystemSettings;
    std::unique_ptr<QTemporaryFile> FSystemSettingsFile;
    QString FTempFolder;
    QString FIPAddress;
    devices::TNetworkSettings* FNetworkSettings = nullptr;
    devices::TWiFiSettings* FWiFiNetworkSettings = nullptr;
    devices::TWiFiAccessPointSettings* FWiFiAccessPointSettings = nullptr;
    std::int32_t FBootingStatus = -1;
};

} // namespace velmora::network
