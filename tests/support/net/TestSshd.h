// A real sshd for tests of the network-device layer: `sshd -D -e` on 127.0.0.1 at a free port with
// a host key of its own, inside `unshare --mount --pid --fork` in a private root on tmpfs (/usr
// read-only and /dev bound in; its own /etc with one throw-away user whose password is random and
// hashed by `openssl passwd -6`; password log-in only, no PAM). The device folders /opt, /mnt, /app,
// /tmp, /home, /sbin and /fakedevice of the private root are host folders of the fixture, so that a
// test prepares and inspects device files through HostPath.
//
// Fake device tools: every file of tests/support/net/fakedevice/ is copied into /fakedevice/bin,
// which comes first on the session's PATH; InstallFake also puts one at a device path (a tool
// folder, /sbin). A fake sources /fakedevice/fakedevice.sh, logs its argv (FakeCalls reads it back)
// and prints its canned reply (SetFakeReply). Adding a fake is adding a script to that folder.
//
// Needs root (mounts and namespaces); Start says why it cannot run otherwise, and
// VELMORA_START_TEST_SSHD skips the test with that reason. Everything stops with the destructor, or
// with the test process: the namespace dies with it.
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <cstdint>
#include <memory>

class QProcess;

namespace velmora::testsupport {

class TTestSshd {
public:
    enum TStartResult { srStarted, srUnavailable, srFailed };

    TTestSshd();
    ~TTestSshd();
    TTestSshd(const TTestSshd&) = delete;
    TTestSshd& operator=(const TTestSshd&) = delete;

    // srUnavailable (not root, a tool missing) or srFailed with AReason, srStarted when it listens.
    TStartResult Start(QString& AReason);
    void Stop();

    std::uint16_t Port() const { return FPort; }
    QString UserName() const;
    QString Password() const { return FPassword; }
    // The server's public host key line ("ssh-ed25519 AAAA... comment").
    QByteArray HostPublicKey() const;
    // What the server printed (its log on standard error) so far.
    QString ServerLog();

    // Registers the server in the station table of the network seam as the device at
    // ADeviceAddress (loopback host, port, the throw-away user); the destructor removes it.
    bool AddToStation(const QString& ADeviceAddress);

    // The host path of ADevicePath below one of the shared device folders; empty for others.
    QString HostPath(const QString& ADevicePath) const;
    // Writes a device file (folders made, owned by the throw-away user).
    bool WriteDeviceFile(const QString& ADevicePath, const QByteArray& AContent, bool AExecutable = false);

    // Copies the fake AName of the fakes folder to ADevicePath (executable).
    bool InstallFake(const QString& AName, const QString& ADevicePath);
    // The text the fake AName prints on each call (nothing when unset), and its exit status.
    bool SetFakeReply(const QString& AName, const QByteArray& AReply, int AExitStatus = 0);
    // Every call of the fake AName so far, oldest first: its argv[0] and its arguments.
    QList<QStringList> FakeCalls(const QString& AName) const;
    void ClearFakeCalls(const QString& AName);

    // Kills every session process of the server (the listener stays) and waits until they are gone,
    // as a device that drops its sessions.
    void KillSessions();
    // The number of live session processes.
    int SessionProcessCount() const;

    // The folder of the fake scripts in the source tree.
    static QString FakesFolder();

private:
    QList<qint64> SessionProcesses() const;

    std::unique_ptr<QTemporaryDir> FFolder;
    std::unique_ptr<QProcess> FProcess;
    std::uint16_t FPort = 0;
    QString FPassword;
    QByteArray FServerLog;
    QStringList FStationAddresses;
};

} // namespace velmora::testsupport

// Starts ASSHD in a test: skips with the reason where no sshd can run here, fails when it should
// and does not.
#define VELMORA_START_TEST_SSHD(ASSHD)                                                                             \
    do {                                                                                                           \
        QString velmoraSshdReason;                                                                                 \
        const auto velmoraSshdResult = (ASSHD).Start(velmoraSshdReason);                                           \
        if (velmoraSshdResult == ::velmora::testsupport::TTestSshd::srUnavailable)                                 \
            GTEST_SKIP() << velmoraSshdReason.toStdString();                                                       \
        ASSERT_EQ(velmoraSshdResult, ::velmora::testsupport::TTestSshd::srStarted) << velmoraSshdReason.toStdString(); \
    } while (false)
