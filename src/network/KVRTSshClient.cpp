// The SSH client of one network device over the SSH library binding.
#include "network/KVRTSshClient.h"

#include "network/KVRTUtils.h"
#include "network/LibSSHUnit.h"

#include "core/logs/LogUtilsUnit.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QStandardPaths>

#include <algorithm>
#include <chrono>
#include <mutex>
#include <vector>

namespace velmora::network {

Q_LOGGING_CATEGORY(lcSshClient, "velmora.network.ssh", QtWarningMsg)

namespace {

constexpr std::int32_t SshClientCommandTimeoutMs = 20000;
constexpr std::int32_t SshClientPort = 22;
constexpr std::int32_t SshClientConnectTimeoutS = 20;

std::mutex GSshClientSettingsLock;
QString GSshClientRootPassword;
QString GSshClientKnownHostsFile;

// Whether the device answers an ICMP echo (2000 ms, 32 bytes); echoes go only to loopback and to the
// station's mapped devices, any other address answers false unsent.
bool SshClientDeviceAnswers(const QString& AAddress)
{
    return TKVRTUtils::Ping(AAddress);
}

std::int64_t SshClientSteadyMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

QString SshClientReplyText(const char* ABuffer)
{
    QString reply = QString::fromLocal8Bit(ABuffer);
    if (reply.endsWith(QLatin1Char('\n')))
        reply.chop(1);
    reply.replace(QLatin1String("\n"), QLatin1String("\r\n"));
    return reply;
}

} // namespace

void SetNetworkDeviceRootPassword(const QString& APassword)
{
    std::lock_guard lock(GSshClientSettingsLock);
    GSshClientRootPassword = APassword;
}

QString NetworkDeviceRootPassword()
{
    std::lock_guard lock(GSshClientSettingsLock);
    return GSshClientRootPassword;
}

QString SshKnownHostsFileName()
{
    std::lock_guard lock(GSshClientSettingsLock);
    if (!GSshClientKnownHostsFile.isEmpty())
        return GSshClientKnownHostsFile;
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QStringLiteral("/ssh_known_hosts");
}

void SetSshKnownHostsFileName(const QString& AFileName)
{
    std::lock_guard lock(GSshClientSettingsLock);
    GSshClientKnownHostsFile = AFileName;
}

TKVRTSshClient::TKVRTSshClient() : FPassword(NetworkDeviceRootPassword()) {}

TKVRTSshClient::~TKVRTSshClient()
{
    Disconnect();
}

void TKVRTSshClient::SetIPAddress(const QString& AValue)
{
    if (!SshLibraryUsable())
        return;
    std::lock_guard lock(SshLibraryLock());
    QString address = AValue;
    const qsizetype zone = address.indexOf(QLatin1Char('%'), 1);
    if (zone > 0) {
        const bool bracketed = address.contains(QLatin1Char(']'));
        address.truncate(zone);
        if (bracketed)
            address += QLatin1Char(']');
    }
    if (address != FIPAddress) {
        CloseSession();
        FIPAddress = address;
    }
}

bool TKVRTSshClient::Connect()
{
    if (!SshLibraryUsable())
        return false;
    std::lock_guard lock(SshLibraryLock());
    FUnanswered = false;
    const bool connected = SshClientDeviceAnswers(FIPAddress) && OpenSshSession();
    FConnected = connected;
    return connected;
}

bool TKVRTSshClient::OpenSshSession()
{
    std::lock_guard lock(SshLibraryLock());
    platform::ssh::TSshLibrary* library = SshLibrary();
    if (!library)
        return false;
    CloseSession();
    if (FIPAddress.isEmpty()) {
        DebugMsg(QStringLiteral("Empty IP address"));
        return false;
    }
    FSession = library->ssh_connection(("root@" + FIPAddress).toLocal8Bit(), SshClientPort, SshClientConnectTimeoutS);
    if (!FSession) {
        DebugMsg(QStringLiteral("ssh_connection failed"));
        return false;
    }
    const std::int32_t alive = library->is_ssh_connected(FSession);
    if (alive != 1) {
        DebugMsg(QStringLiteral("ssh_is_ssh_connected failed") + QString::number(alive));
        CloseSession();
        return false;
    }
    // The password goes only to the device whose key is on file (or, the first time, is put on
    // file): a changed key means someone else answers at the address.
    platform::ssh::TSshHostKeyFingerprints fingerprints;
    const QString knownHosts = SshKnownHostsFileName();
    const std::int32_t hostKey = library->ssh_verify_knownhost(FSession, knownHosts, &fingerprints);
    if (hostKey != platform::ssh::khKnown && hostKey != platform::ssh::khTrusted) {
        if (hostKey == platform::ssh::khChanged) {
            DebugMsg(QStringLiteral("host key of %1 changed; connection refused").arg(FIPAddress));
            QStringList onFile;
            for (const QByteArray& key : fingerprints.OnFile)
                onFile.append(QString::fromLatin1(key));
            core::LogWarn(core::TExtendedLogData::Create(QStringLiteral("KVRTSshClient"), QStringLiteral("TKVRTSshClient"),
                                                         QStringLiteral("OpenSshSession")),
                          QStringLiteral("The host key of the network device %1 has changed: it offers %2, the key on "
                                         "file is %3. The connection is refused and no password was sent. If the device "
                                         "was replaced, remove its line from \"%4\".")
                              .arg(FIPAddress, QString::fromLatin1(fingerprints.Offered), onFile.join(QStringLiteral(", ")),
                                   QDir::toNativeSeparators(knownHosts)));
        } else
            DebugMsg(QStringLiteral("host key of %1 could not be checked; connection refused").arg(FIPAddress));
        CloseSession();
        return false;
    }
    const QByteArray password = FPassword.toLocal8Bit();
    std::int32_t result = library->ssh_authenticate_user(FSession, password);
    if ((result & 0xFF) != 0)
        result = library->ssh_authenticate_user_password(FSession, password);
    if ((result & 0xFF) != 0) {
        DebugMsg(QStringLiteral("ssh_authenticate_user failed ") + QString::number(result));
        Disconnect();
        return false;
    }
    return true;
}

bool TKVRTSshClient::CloseSession()
{
    std::lock_guard lock(SshLibraryLock());
    if (!FSession)
        return false;
    if (platform::ssh::TSshLibrary* library = SshLibrary())
        library->ssh_disconnection(FSession);
    FSession = nullptr;
    return true;
}

bool TKVRTSshClient::Disconnect()
{
    FConnected = false;
    if (!SshLibraryUsable())
        return false;
    return CloseSession();
}

bool TKVRTSshClient::GetConnected()
{
    if (!SshLibraryUsable() || !FConnected)
        return false;
    std::lock_guard lock(SshLibraryLock());
    return IsSessionAlive();
}

bool TKVRTSshClient::IsSessionAlive()
{
    std::lock_guard lock(SshLibraryLock());
    platform::ssh::TSshLibrary* library = SshLibrary();
    return library && FSession && library->is_ssh_connected(FSession) == 1;
}

bool TKVRTSshClient::CheckConnection()
{
    if (GetConnected()) {
        std::lock_guard lock(SshLibraryLock());
        QString reply;
        if (!SendCommandSSH(QStringLiteral("echo Marokin"), reply, 1000, DefaultOutBufferSize)
            || reply != QLatin1String("Marokin"))
            Disconnect();
    }
    return GetConnected();
}

bool TKVRTSshClient::SendCommandSSH(const QString& ACommand, QString& AReply, std::int32_t ATimeout,
                                    std::int32_t AOutBufferSize)
{
    AReply.clear();
    if (!SshLibraryUsable())
        return false;
    std::lock_guard lock(SshLibraryLock());
    // A peer that let a command run into its time-out is not dialled again until Connect.
    if (FUnanswered)
        return false;
    if (!GetConnected()) {
        Connect();
        if (!GetConnected())
            return false;
    }
    platform::ssh::TSshLibrary* library = SshLibrary();
    if (!library)
        return false;
    std::vector<char> buffer(static_cast<std::size_t>(std::max(AOutBufferSize, 1)), '\0');
    const std::int64_t start = SshClientSteadyMs();
    const std::int32_t result = library->ssh_send_command_with_read_timeout(
        FSession, ACommand.toLocal8Bit(), buffer.data(), AOutBufferSize, ATimeout);
    if (result < 0) {
        DebugMsg(QStringLiteral("ssh_sendCommand failed ") + QString::number(result));
        NoteFailure(start, ATimeout, QStringLiteral("command"));
        return false;
    }
    buffer.back() = '\0';
    AReply = SshClientReplyText(buffer.data());
    return true;
}

bool TKVRTSshClient::SendCommandSSH(const QString& ACommand, bool AEmptyReply, std::int32_t ATimeout)
{
    QString reply;
    if (!SendCommandSSH(ACommand, reply, ATimeout, DefaultOutBufferSize))
        return false;
    if (reply.isEmpty() != AEmptyReply) {
        DebugMsg(QStringLiteral("Failed command=%1, reply=%2").arg(ACommand, reply));
        return false;
    }
    return true;
}

bool TKVRTSshClient::SendShCommand(const QString& ACommand, QString& AReply, std::int32_t ATimeout)
{
    AReply.clear();
    if (!GetConnected())
        return false;
    return SendCommandSSH(QStringLiteral("sh ") + ACommand, AReply, ATimeout, DefaultOutBufferSize);
}

bool TKVRTSshClient::SendShCommand(const QString& ACommand, std::int32_t ATimeout)
{
    if (!GetConnected())
        return false;
    return SendCommandSSH(QStringLiteral("sh ") + ACommand, true, ATimeout);
}

bool TKVRTSshClient::SetCurrentDir(const QString& APath)
{
    if (!GetConnected())
        return false;
    return SendCommandSSH(QStringLiteral("cd ") + APath, true, SshClientCommandTimeoutMs);
}

QString TKVRTSshClient::GetCurrentDir()
{
    QString reply;
    if (!GetConnected()
        || !SendCommandSSH(QStringLiteral("pwd"), reply, SshClientCommandTimeoutMs, DefaultOutBufferSize))
        return {};
    return reply;
}

QString TKVRTSshClient::GetRdev()
{
    QString reply;
    if (!GetConnected()
        || !SendCommandSSH(QStringLiteral("rdev"), reply, SshClientCommandTimeoutMs, DefaultOutBufferSize))
        return {};
    return reply;
}

bool TKVRTSshClient::IsAppRunning(const QString& AAppName)
{
    QString reply;
    return GetConnected()
        && SendCommandSSH(QStringLiteral("pidof ") + AAppName, reply, SshClientCommandTimeoutMs, DefaultOutBufferSize)
        && !reply.isEmpty();
}

core::TDateTime TKVRTSshClient::GetSysTime()
{
    if (!GetConnected())
        return -1;
    QString reply;
    if (!SendCommandSSH(QStringLiteral("date +\"%Y-%m-%d %H:%M:%S\""), reply, SshClientCommandTimeoutMs,
                        DefaultOutBufferSize)
        || reply.isEmpty())
        return -1;
    core::TFormatSettings settings = core::TFormatSettings::Invariant();
    settings.ShortDateFormat = QStringLiteral("yyyy-mm-dd");
    settings.ShortTimeFormat = QStringLiteral("hh:nn:ss");
    settings.LongTimeFormat = QStringLiteral("hh:nn:ss");
    settings.DateSeparator = QLatin1Char('-');
    settings.TimeSeparator = QLatin1Char(':');
    core::TDateTime value = 0;
    if (!core::TryStrToDateTime(reply.trimmed(), value, settings))
        return -1;
    return value;
}

double TKVRTSshClient::GetSysUpTime()
{
    if (!GetConnected())
        return 0;
    QString reply;
    if (!SendCommandSSH(QStringLiteral("cat /proc/uptime"), reply, SshClientCommandTimeoutMs, DefaultOutBufferSize)
        || reply.isEmpty())
        return 0;
    bool ok = false;
    const double seconds = reply.section(QLatin1Char(' '), 0, 0, QString::SectionSkipEmpty).toDouble(&ok);
    return ok ? seconds : 0;
}

QString TKVRTSshClient::ReadSysLog()
{
    if (!SshLibraryUsable())
        return {};
    QString reply;
    if (FRemTempDir.isEmpty()) {
        SendCommandSSH(QStringLiteral("dmesg"), reply, SshClientCommandTimeoutMs, DefaultOutBufferSize);
        return reply;
    }
    const QString remoteFile = FRemTempDir + QStringLiteral("SysLog.txt");
    const QString localFile = FLocalTempDir + QStringLiteral("SysLog.txt");
    SendCommandSSH(QStringLiteral("dmesg > ") + QString::fromLocal8Bit(platform::ssh::ShellQuote(remoteFile.toLocal8Bit())),
                   reply, SshClientCommandTimeoutMs, DefaultOutBufferSize);
    DownloadFileSFTP(remoteFile, localFile);
    DeleteFileSFTP(remoteFile);
    // A log that did not arrive is an empty log, not an error of the caller's.
    QFile file(localFile);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QString text = QString::fromLocal8Bit(file.readAll());
    file.close();
    file.remove();
    text.replace(QLatin1String("\n"), QLatin1String("\r\n"));
    return text;
}

bool TKVRTSshClient::Reboot(bool AForce)
{
    if (AForce) {
        // The device may drop the session before it answers; the request went out.
        SendCommandSSH(QStringLiteral("/sbin/reboot -f"), true, SshClientCommandTimeoutMs);
        return true;
    }
    QString reply;
    return SendCommandSSH(QStringLiteral("/opt/marokin/scripts/platform_control.sh reboot cleanly"), reply,
                          SshClientCommandTimeoutMs, DefaultOutBufferSize)
        && reply == QLatin1String("OK:rebooting device");
}

bool TKVRTSshClient::Shutdown()
{
    QString reply;
    return SendCommandSSH(QStringLiteral("/opt/marokin/scripts/platform_control.sh shutdown cleanly"), reply,
                          SshClientCommandTimeoutMs, DefaultOutBufferSize)
        && reply == QLatin1String("OK:shutting down device");
}

void TKVRTSshClient::SetTempDir(const QString& ARemDir, const QString& ALocalDir)
{
    FRemTempDir = ARemDir;
    FLocalTempDir = ALocalDir;
}

QString TKVRTSshClient::GetError()
{
    std::lock_guard lock(SshLibraryLock());
    if (!GetConnected())
        return {};
    return QString::fromLocal8Bit(SshLibrary()->ssh_get_error_msg(FSession));
}

bool TKVRTSshClient::DownloadFileSFTP(const QString& ARemoteFileName, const QString& ALocalFileName,
                                      const platform::ssh::TSshCancelFlag* ACancel,
                                      const platform::ssh::TSshProgress& AProgress)
{
    if (!SshLibraryUsable())
        return false;
    std::lock_guard lock(SshLibraryLock());
    bool done = false;
    if (GetConnected() && FileExistsSFTP(ARemoteFileName)) {
        done = OnSession(QStringLiteral("download"), [&] {
            std::int64_t transferred = 0;
            return SshLibrary()->scp_download_file(FSession, ARemoteFileName.toUtf8(), ALocalFileName.toUtf8(),
                                                   transferred, ACancel, AProgress)
                >= 0;
        });
    }
    if (!done)
        DebugMsg(QStringLiteral("scp_download_file failed %1 %2").arg(ARemoteFileName, ALocalFileName));
    return done;
}

bool TKVRTSshClient::UploadFileSFTP(const QString& ARemoteFileName, const QString& ALocalFileName,
                                    const platform::ssh::TSshCancelFlag* ACancel,
                                    const platform::ssh::TSshProgress& AProgress)
{
    if (!SshLibraryUsable())
        return false;
    std::lock_guard lock(SshLibraryLock());
    bool done = false;
    if (QFile::exists(ALocalFileName))
        done = OnSession(QStringLiteral("upload"), [&] {
            return SshLibrary()->scp_upload_file(FSession, ARemoteFileName.toUtf8(), ALocalFileName.toUtf8(), ACancel,
                                                 AProgress)
                >= 0;
        });
    if (!done)
        DebugMsg(QStringLiteral("scp_upload_file failed %1 %2").arg(ARemoteFileName, ALocalFileName));
    return done;
}

bool TKVRTSshClient::UploadDirectorySFTP(const QString& ARemoteDirectory, const QString& ALocalDirectory,
                                         const platform::ssh::TSshCancelFlag*)
{
    if (!SshLibraryUsable())
        return false;
    std::lock_guard lock(SshLibraryLock());
    return QFileInfo(ALocalDirectory).isDir() && OnSession(QStringLiteral("folder upload"), [&] {
        return SshLibrary()->scp_upload_directory(FSession, ARemoteDirectory.toLocal8Bit(),
                                                  ALocalDirectory.toLocal8Bit())
            >= 0;
    });
}

bool TKVRTSshClient::CreateDirectorySFTP(const QString& ARemoteDirectory)
{
    if (!SshLibraryUsable())
        return false;
    std::lock_guard lock(SshLibraryLock());
    return OnSession(QStringLiteral("folder creation"), [&] {
        return SshLibrary()->scp_create_directory(FSession, ARemoteDirectory.toLocal8Bit()) >= 0;
    });
}

bool TKVRTSshClient::DeleteDirectorySFTP(const QString& ARemoteDirectory)
{
    if (!SshLibraryUsable())
        return false;
    std::lock_guard lock(SshLibraryLock());
    return OnSession(QStringLiteral("removal"), [&] {
        return SshLibrary()->ssh_remove_directory(FSession, ARemoteDirectory.toLocal8Bit()) >= 0;
    });
}

bool TKVRTSshClient::DeleteFileSFTP(const QString& ARemoteFileName)
{
    if (!SshLibraryUsable())
        return false;
    std::lock_guard lock(SshLibraryLock());
    return OnSession(QStringLiteral("removal"), [&] {
        return SshLibrary()->ssh_remove_directory(FSession, ARemoteFileName.toLocal8Bit()) >= 0;
    });
}

bool TKVRTSshClient::FileExistsSFTP(const QString& ARemoteFileName)
{
    if (!SshLibraryUsable())
        return false;
    std::lock_guard lock(SshLibraryLock());
    return OnSession(QStringLiteral("file test"), [&] {
        return SshLibrary()->ssh_file_exists(FSession, ARemoteFileName.toLocal8Bit()) >= 0;
    });
}

bool TKVRTSshClient::DirectoryExistsSFTP(const QString& ARemoteDir)
{
    if (!SshLibraryUsable())
        return false;
    std::lock_guard lock(SshLibraryLock());
    return OnSession(QStringLiteral("folder test"), [&] {
        return SshLibrary()->ssh_directory_exists(FSession, ARemoteDir.toLocal8Bit()) >= 0;
    });
}

void TKVRTSshClient::NoteFailure(std::int64_t AStartMs, std::int32_t ATimeoutMs, const QString& AWhat)
{
    // The session bounds each of its blocking steps (a channel that never opens among them) too.
    const std::int64_t bound = std::min<std::int64_t>(std::max(ATimeoutMs, 1), SshClientConnectTimeoutS * 1000);
    if (SshClientSteadyMs() - AStartMs < bound * 9 / 10)
        return;
    FUnanswered = true;
    DebugMsg(QStringLiteral("%1 at %2 got no answer within %3 ms; the device is unreachable until it is connected "
                            "again")
                 .arg(AWhat, FIPAddress)
                 .arg(bound));
    Disconnect();
}

bool TKVRTSshClient::OnSession(const QString& AWhat, const std::function<bool()>& AOperation)
{
    std::lock_guard lock(SshLibraryLock());
    if (!GetConnected())
        return false;
    const std::int64_t start = SshClientSteadyMs();
    if (AOperation())
        return true;
    NoteFailure(start, SshClientConnectTimeoutS * 1000, AWhat);
    return false;
}

void TKVRTSshClient::DebugMsg(const QString& AMsg)
{
    const QString text = QStringLiteral("SSH: ") + AMsg;
    if (FOnDebugString)
        FOnDebugString(text);
    else
        qCDebug(lcSshClient).noquote() << text;
}

} // namespace velmora::network
