// The SSH client of one network device: a root session (after the host key is checked against the
// program's known-hosts file), shell commands with their output, SCP transfers, remote file tests
// and removal, and a few fixed device commands. Failures are results (false, an empty text, -1 or
// 0) and a message through OnDebugString; nothing raises. The password never appears in a message.
// Threads: any. Every operation that touches the library holds the process-wide SSH lock for its
// whole body, so the commands of all devices run one after the other.
#pragma once

#include "core/runtime/DateTime.h"
#include "platform/ssh/SshLibrary.h"

#include <QString>

#include <atomic>
#include <cstdint>
#include <functional>

namespace velmora::network {

// Receiver of the messages of the network-device layer.
using TKVRTWriteMsgEvent = std::function<void(const QString& AMsg)>;

// The root password of network devices, handed over by the program's services at start (the
// deployment value "NetworkDeviceRootPassword"); empty until then. Thread-safe.
void SetNetworkDeviceRootPassword(const QString& APassword);
QString NetworkDeviceRootPassword();

// The program's own known-hosts file, where the first host key of every device is kept (by
// default "ssh_known_hosts" in the application's data folder). Thread-safe.
QString SshKnownHostsFileName();
// Replaces the file for every client (tests); an empty text restores the default.
void SetSshKnownHostsFileName(const QString& AFileName);

class TKVRTSshClient {
public:
    // The buffer every command of this program passes.
    static constexpr std::int32_t DefaultOutBufferSize = 5000;

    TKVRTSshClient();
    virtual ~TKVRTSshClient();
    TKVRTSshClient(const TKVRTSshClient&) = delete;
    TKVRTSshClient& operator=(const TKVRTSshClient&) = delete;

    QString IPAddress() const { return FIPAddress; }
    // Drops an IPv6 zone ("fe80::1%eth0" -> "fe80::1", "[fe80::1%2]" -> "[fe80::1]"); a different
    // address closes the open session.
    void SetIPAddress(const QString& AValue);
    TKVRTWriteMsgEvent OnDebugString() const { return FOnDebugString; }
    void SetOnDebugString(TKVRTWriteMsgEvent AValue) { FOnDebugString = std::move(AValue); }
    // The password of the sessions; the process's root password unless set here.
    void SetPassword(const QString& APassword) { FPassword = APassword; }

    // Pings the device, then opens a session; the outcome is the connected flag. Clears the
    // unanswered mark.
    bool Connect();
    // A command or transfer of this client ran into its time-out: the peer stopped answering.
    // The session is closed and, until Connect is called again, every operation fails at once
    // without dialling, so that a device that hangs costs one time-out and not one per command.
    bool Unanswered() const { return FUnanswered; }
    bool OpenSshSession();
    bool CloseSession();
    bool Disconnect();
    // The last Connect succeeded and the session is still alive.
    bool GetConnected();
    bool Connected() { return GetConnected(); }
    bool IsSessionAlive();
    // "echo Marokin" must answer "Marokin", or the client disconnects.
    bool CheckConnection();

    // Runs ACommand (connecting first when needed) and gives its output: at most AOutBufferSize - 1
    // bytes, one final line feed removed, the other line feeds as CR LF.
    bool SendCommandSSH(const QString& ACommand, QString& AReply, std::int32_t ATimeout, std::int32_t AOutBufferSize);
    // Succeeds only when the reply is empty exactly when AEmptyReply says so.
    bool SendCommandSSH(const QString& ACommand, bool AEmptyReply, std::int32_t ATimeout);
    bool SendShCommand(const QString& ACommand, QString& AReply, std::int32_t ATimeout);
    bool SendShCommand(const QString& ACommand, std::int32_t ATimeout);
    bool SetCurrentDir(const QString& APath);
    QString GetCurrentDir();
    QString GetRdev();
    bool IsAppRunning(const QString& AAppName);
    // The device's clock; -1 when not connected or the answer does not convert.
    core::TDateTime GetSysTime();
    // Seconds since the device started; 0 when not connected.
    double GetSysUpTime();
    // The kernel log; through a remote file and a download when temporary folders are set. Empty
    // when it cannot be had.
    QString ReadSysLog();
    bool Reboot(bool AForce);
    bool Shutdown();
    // Each folder ends with its path delimiter.
    void SetTempDir(const QString& ARemDir, const QString& ALocalDir);
    QString GetError();

    bool DownloadFileSFTP(const QString& ARemoteFileName, const QString& ALocalFileName,
                          const platform::ssh::TSshCancelFlag* ACancel = nullptr,
                          const platform::ssh::TSshProgress& AProgress = {});
    bool UploadFileSFTP(const QString& ARemoteFileName, const QString& ALocalFileName,
                        const platform::ssh::TSshCancelFlag* ACancel = nullptr,
                        const platform::ssh::TSshProgress& AProgress = {});
    bool UploadDirectorySFTP(const QString& ARemoteDirectory, const QString& ALocalDirectory,
                             const platform::ssh::TSshCancelFlag* ACancel = nullptr);
    bool CreateDirectorySFTP(const QString& ARemoteDirectory);
    bool DeleteDirectorySFTP(const QString& ARemoteDirectory);
    bool DeleteFileSFTP(const QString& ARemoteFileName);
    bool FileExistsSFTP(const QString& ARemoteFileName);
    bool DirectoryExistsSFTP(const QString& ARemoteDir);

    // "SSH: " + AMsg to OnDebugString, or to the developer trace when none is set.
    void DebugMsg(const QString& AMsg);

private:
    // After an operation that began at AStartMs (steady clock) failed: when it took its time-out
    // (ATimeoutMs, or the session's own bound on every blocking step when that is shorter), the
    // peer is marked unanswered and the session closed. AWhat names the operation.
    void NoteFailure(std::int64_t AStartMs, std::int32_t ATimeoutMs, const QString& AWhat);
    // AOperation on the open session (false without one), its failure noted as above against
    // the session's bound.
    bool OnSession(const QString& AWhat, const std::function<bool()>& AOperation);

    QString FIPAddress;
    std::atomic<bool> FConnected{false};
    std::atomic<bool> FUnanswered{false};
    platform::ssh::TSshSession* FSession = nullptr;
    TKVRTWriteMsgEvent FOnDebugString;
    QString FRemTempDir;
    QString FLocalTempDir;
    QString FPassword;
};

} // namespace velmora::network
