// The sshd fixture: the private root's set-up script, the start and stop of the namespace, the
// session processes and the fake tools' logs.
#include "TestSshd.h"

#include "platform/network/NetworkDeviceProbe.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QProcess>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTcpServer>
#include <QThread>

#include <sys/prctl.h>
#include <csignal>
#include <unistd.h>

#include <chrono>
#include <thread>

namespace velmora::testsupport {

namespace {

constexpr int TestSshdUid = 4242;
const char* const TestSshdUser = "velmoratest";
// The device folders the test shares with the private root.
const char* const TestSshdSharedFolders[] = {"opt", "mnt", "app", "tmp", "home", "sbin", "fakedevice"};

bool TestSshdWrite(const QString& APath, const QByteArray& AContent, QFile::Permissions APermissions)
{
    QDir().mkpath(QFileInfo(APath).absolutePath());
    QFile file(APath);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(AContent) != AContent.size())
        return false;
    file.close();
    return file.setPermissions(APermissions);
}

void TestSshdChown(const QString& APath)
{
    if (::chown(QFile::encodeName(APath).constData(), TestSshdUid, TestSshdUid) != 0) {
        // The throw-away user then only reads it; a test that needs more fails on its own.
    }
}

// Owner of the folders and files that the sessions write.
void TestSshdChownTree(const QString& AFolder)
{
    TestSshdChown(AFolder);
    QDirIterator it(AFolder, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        TestSshdChown(it.next());
}

QString TestSshdRandomPassword()
{
    static const char alphabet[] = "ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz23456789";
    QString password;
    for (int i = 0; i < 16; ++i)
        password += QLatin1Char(alphabet[QRandomGenerator::global()->bounded(int(sizeof alphabet - 1))]);
    return password;
}

std::uint16_t TestSshdFreePort()
{
    QTcpServer probe;
    if (!probe.listen(QHostAddress::LocalHost, 0))
        return 0;
    return probe.serverPort();
}

// The parent pid of APid from /proc (0 when it is gone).
qint64 TestSshdParentOf(qint64 APid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(APid));
    if (!stat.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray line = stat.readAll();
    // "pid (comm) state ppid ...": the command may hold blanks and parentheses.
    const qsizetype close = line.lastIndexOf(')');
    if (close < 0)
        return 0;
    const QList<QByteArray> fields = line.mid(close + 2).split(' ');
    return fields.size() > 1 ? fields[1].toLongLong() : 0;
}

QList<qint64> TestSshdChildren(qint64 AParent)
{
    QList<qint64> children;
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& entry : entries) {
        bool numeric = false;
        const qint64 pid = entry.toLongLong(&numeric);
        if (numeric && TestSshdParentOf(pid) == AParent)
            children.append(pid);
    }
    return children;
}

} // namespace

TTestSshd::TTestSshd() = default;

TTestSshd::~TTestSshd()
{
    Stop();
}

QString TTestSshd::UserName() const
{
    return QString::fromLatin1(TestSshdUser);
}

QString TTestSshd::FakesFolder()
{
    return QDir::cleanPath(QStringLiteral(VELMORA_TEST_DATA_DIR "/../support/net/fakedevice"));
}

TTestSshd::TStartResult TTestSshd::Start(QString& AReason)
{
    if (::geteuid() != 0) {
        AReason = QStringLiteral("the sshd fixture needs root (mount and PID namespaces, a private root)");
        return srUnavailable;
    }
    const QString sshd = QStringLiteral("/usr/sbin/sshd");
    const QString keygen = QStandardPaths::findExecutable(QStringLiteral("ssh-keygen"));
    const QString openssl = QStandardPaths::findExecutable(QStringLiteral("openssl"));
    const QString unshare = QStandardPaths::findExecutable(QStringLiteral("unshare"));
    if (!QFileInfo(sshd).isExecutable() || keygen.isEmpty() || openssl.isEmpty() || unshare.isEmpty()) {
        AReason = QStringLiteral("sshd, ssh-keygen, openssl or unshare is not installed (scripts/install-deps)");
        return srUnavailable;
    }
    FFolder = std::make_unique<QTemporaryDir>();
    if (!FFolder->isValid()) {
        AReason = QStringLiteral("no temporary folder");
        return srFailed;
    }
    const QString base = FFolder->path();
    // The temporary folder must be passable for the throw-away user's sshd (its folders are binds).
    QFile::setPermissions(base, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup
                                    | QFile::ExeGroup | QFile::ReadOther | QFile::ExeOther);
    QDir().mkpath(base + QStringLiteral("/root"));
    for (const char* folder : TestSshdSharedFolders)
        QDir().mkpath(base + QStringLiteral("/share/") + QLatin1String(folder));
    const QString home = base + QStringLiteral("/share/home/") + UserName();
    QDir().mkpath(home);
    QDir().mkpath(base + QStringLiteral("/share/fakedevice/bin"));
    QDir().mkpath(base + QStringLiteral("/share/fakedevice/log"));
    QDir().mkpath(base + QStringLiteral("/share/fakedevice/reply"));

    // The fakes, first on PATH; their shared part beside them.
    const QDir fakes(FakesFolder());
    for (const QFileInfo& fake : fakes.entryInfoList(QDir::Files)) {
        QFile source(fake.absoluteFilePath());
        if (!source.open(QIODevice::ReadOnly)) {
            AReason = QStringLiteral("cannot read the fake ") + fake.absoluteFilePath();
            return srFailed;
        }
        const QByteArray content = source.readAll();
        const QString target = fake.fileName() == QLatin1String("fakedevice.sh")
            ? base + QStringLiteral("/share/fakedevice/fakedevice.sh")
            : base + QStringLiteral("/share/fakedevice/bin/") + fake.fileName();
        TestSshdWrite(target, content,
                      QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup | QFile::ExeGroup
                          | QFile::ReadOther | QFile::ExeOther);
    }

    // Host key and password hash.
    const QString etc = base + QStringLiteral("/etc");
    QDir().mkpath(etc + QStringLiteral("/ssh"));
    QProcess keygenRun;
    keygenRun.start(keygen, {QStringLiteral("-q"), QStringLiteral("-t"), QStringLiteral("ed25519"), QStringLiteral("-N"),
                             QString(), QStringLiteral("-f"), etc + QStringLiteral("/ssh/ssh_host_ed25519_key")});
    if (!keygenRun.waitForFinished(30000) || keygenRun.exitCode() != 0) {
        AReason = QStringLiteral("ssh-keygen failed: ") + QString::fromLocal8Bit(keygenRun.readAllStandardError());
        return srFailed;
    }
    FPassword = TestSshdRandomPassword();
    QProcess hashRun;
    hashRun.start(openssl, {QStringLiteral("passwd"), QStringLiteral("-6"), QStringLiteral("-stdin")});
    hashRun.write(FPassword.toLatin1() + '\n');
    hashRun.closeWriteChannel();
    if (!hashRun.waitForFinished(30000) || hashRun.exitCode() != 0) {
        AReason = QStringLiteral("openssl passwd failed: ") + QString::fromLocal8Bit(hashRun.readAllStandardError());
        return srFailed;
    }
    const QByteArray hash = hashRun.readAllStandardOutput().trimmed();
    const QByteArray user = TestSshdUser;
    const QByteArray uid = QByteArray::number(TestSshdUid);
    const auto readable = QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther;
    TestSshdWrite(etc + QStringLiteral("/passwd"),
                  "root:x:0:0:root:/root:/bin/sh\n"
                  "sshd:x:100:65534::/run/sshd:/usr/sbin/nologin\n"
                  "nobody:x:65534:65534:nobody:/nonexistent:/usr/sbin/nologin\n"
                      + user + ":x:" + uid + ':' + uid + "::/home/" + user + ":/bin/sh\n",
                  readable);
    TestSshdWrite(etc + QStringLiteral("/group"),
                  "root:x:0:\nnogroup:x:65534:\n" + user + ":x:" + uid + ":\n", readable);
    TestSshdWrite(etc + QStringLiteral("/shadow"),
                  "root:*:19000:0:99999:7:::\nsshd:*:19000:0:99999:7:::\nnobody:*:19000:0:99999:7:::\n" + user + ':'
                      + hash + ":19000:0:99999:7:::\n",
                  QFile::ReadOwner | QFile::WriteOwner);
    TestSshdWrite(etc + QStringLiteral("/shells"), "/bin/sh\n/usr/bin/sh\n/bin/bash\n/usr/bin/bash\n", readable);

    const QString setup = base + QStringLiteral("/setup.sh");
    TestSshdWrite(setup,
                  "#!/bin/sh\n"
                  "# Runs as the first process of the fixture's mount and PID namespaces.\n"
                  "set -e\n"
                  "B=\"$1\"\n"
                  "R=\"$B/root\"\n"
                  "mount -t tmpfs -o mode=0755 velmora-sshd \"$R\"\n"
                  "mkdir -p \"$R/usr\" \"$R/dev\" \"$R/proc\" \"$R/etc\" \"$R/run/sshd\" \"$R/var/log\" \"$R/root\"\n"
                  "for d in opt mnt app tmp home sbin fakedevice; do mkdir -p \"$R/$d\"; "
                  "mount --bind \"$B/share/$d\" \"$R/$d\"; done\n"
                  "ln -s usr/bin \"$R/bin\"\n"
                  "ln -s usr/lib \"$R/lib\"\n"
                  "if [ -d /usr/lib64 ]; then ln -s usr/lib64 \"$R/lib64\"; fi\n"
                  "if [ -d /usr/lib32 ]; then ln -s usr/lib32 \"$R/lib32\"; fi\n"
                  "mount --bind /usr \"$R/usr\"\n"
                  "mount -o remount,bind,ro \"$R/usr\"\n"
                  "mount --rbind /dev \"$R/dev\"\n"
                  "mount -t proc proc \"$R/proc\"\n"
                  "mount --bind \"$B/etc\" \"$R/etc\"\n"
                  "mount -o remount,bind,ro \"$R/etc\"\n"
                  "exec chroot \"$R\" /usr/sbin/sshd -D -e -f /etc/ssh/sshd_config\n",
                  QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

    TestSshdChownTree(base + QStringLiteral("/share"));
    QFile::setPermissions(base + QStringLiteral("/share/tmp"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner
                                                                  | QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup
                                                                  | QFile::ReadOther | QFile::WriteOther
                                                                  | QFile::ExeOther);

    // A port taken between the probe and the server's bind is tried again with another.
    for (int attempt = 0; attempt < 3; ++attempt) {
        FPort = TestSshdFreePort();
        if (FPort == 0) {
            AReason = QStringLiteral("no free port on 127.0.0.1");
            return srFailed;
        }
        const QByteArray config = "Port " + QByteArray::number(FPort)
            + "\n"
              "ListenAddress 127.0.0.1\n"
              "HostKey /etc/ssh/ssh_host_ed25519_key\n"
              "PidFile none\n"
              "UsePAM no\n"
              "PasswordAuthentication yes\n"
              "KbdInteractiveAuthentication no\n"
              "PubkeyAuthentication no\n"
              "AuthorizedKeysFile none\n"
              "PermitRootLogin no\n"
              "AllowUsers "
            + user
            + "\n"
              "StrictModes no\n"
              "UseDNS no\n"
              "PrintMotd no\n"
              "PrintLastLog no\n"
              "MaxStartups 200\n"
              "MaxSessions 50\n"
              "MaxAuthTries 10\n"
              "SetEnv PATH=/fakedevice/bin:/usr/local/bin:/usr/bin:/bin:/usr/sbin:/sbin\n"
              "Subsystem sftp internal-sftp\n";
        TestSshdWrite(etc + QStringLiteral("/ssh/sshd_config"), config, readable);

        FServerLog.clear();
        FProcess = std::make_unique<QProcess>();
        FProcess->setProcessChannelMode(QProcess::SeparateChannels);
        // The namespace goes with the test process, however that ends.
        FProcess->setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
        FProcess->start(unshare, {QStringLiteral("--mount"), QStringLiteral("--pid"), QStringLiteral("--fork"),
                                  QStringLiteral("--kill-child"), QStringLiteral("/bin/sh"), setup, base});
        if (!FProcess->waitForStarted(10000)) {
            AReason = QStringLiteral("unshare did not start");
            return srFailed;
        }
        const QByteArray ready = "Server listening on 127.0.0.1 port " + QByteArray::number(FPort);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
        while (std::chrono::steady_clock::now() < deadline && FProcess->state() == QProcess::Running
               && !FServerLog.contains(ready)) {
            FProcess->waitForReadyRead(200);
            FServerLog += FProcess->readAllStandardError();
        }
        if (FServerLog.contains(ready))
            return srStarted;
        FProcess->waitForFinished(2000);
        FServerLog += FProcess->readAllStandardError();
        const bool portTaken = FServerLog.contains("Address already in use");
        Stop();
        if (!portTaken) {
            AReason = QStringLiteral("sshd did not come up: ") + QString::fromLocal8Bit(FServerLog);
            return srFailed;
        }
    }
    AReason = QStringLiteral("sshd found no free port: ") + QString::fromLocal8Bit(FServerLog);
    return srFailed;
}

void TTestSshd::Stop()
{
    for (const QString& address : FStationAddresses)
        platform::network::StationNetworkDeviceProbe().RemoveSimulatedDevice(address);
    FStationAddresses.clear();
    if (FProcess) {
        if (FProcess->state() != QProcess::NotRunning) {
            // unshare waits out SIGTERM for its child; SIGKILL ends it, and its --kill-child ends
            // the namespace's first process and with it every process and mount of the namespace.
            FProcess->kill();
            FProcess->waitForFinished(5000);
        }
        FServerLog += FProcess->readAllStandardError();
        FProcess.reset();
    }
}

QByteArray TTestSshd::HostPublicKey() const
{
    if (!FFolder)
        return {};
    QFile file(FFolder->path() + QStringLiteral("/etc/ssh/ssh_host_ed25519_key.pub"));
    return file.open(QIODevice::ReadOnly) ? file.readAll().trimmed() : QByteArray();
}

QString TTestSshd::ServerLog()
{
    // What the server wrote is read in; a line it is still writing gets a short while.
    while (FProcess && FProcess->waitForReadyRead(100))
        FServerLog += FProcess->readAllStandardError();
    if (FProcess)
        FServerLog += FProcess->readAllStandardError();
    return QString::fromLocal8Bit(FServerLog);
}

bool TTestSshd::AddToStation(const QString& ADeviceAddress)
{
    platform::network::TSimulatedDeviceEndpoint endpoint;
    endpoint.Host = QHostAddress(QHostAddress::LocalHost);
    endpoint.SshPort = FPort;
    endpoint.LoginName = UserName();
    if (!platform::network::StationNetworkDeviceProbe().AddSimulatedDevice(ADeviceAddress, endpoint))
        return false;
    FStationAddresses.append(ADeviceAddress);
    return true;
}

QString TTestSshd::HostPath(const QString& ADevicePath) const
{
    if (!FFolder || !ADevicePath.startsWith(QLatin1Char('/')))
        return {};
    const QString clean = QDir::cleanPath(ADevicePath);
    const QString first = clean.section(QLatin1Char('/'), 1, 1);
    for (const char* folder : TestSshdSharedFolders)
        if (first == QLatin1String(folder))
            return FFolder->path() + QStringLiteral("/share") + clean;
    return {};
}

bool TTestSshd::WriteDeviceFile(const QString& ADevicePath, const QByteArray& AContent, bool AExecutable)
{
    const QString path = HostPath(ADevicePath);
    if (path.isEmpty())
        return false;
    const QString root = FFolder->path() + QStringLiteral("/share");
    QFile::Permissions permissions = QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther;
    if (AExecutable)
        permissions |= QFile::ExeOwner | QFile::ExeGroup | QFile::ExeOther;
    if (!TestSshdWrite(path, AContent, permissions))
        return false;
    // The folders made on the way belong to the user, as the device's own would.
    for (QString folder = QFileInfo(path).absolutePath(); folder.startsWith(root) && folder != root;
         folder = QFileInfo(folder).absolutePath())
        TestSshdChown(folder);
    TestSshdChown(path);
    return true;
}

bool TTestSshd::InstallFake(const QString& AName, const QString& ADevicePath)
{
    QFile source(FakesFolder() + QLatin1Char('/') + AName);
    if (!source.open(QIODevice::ReadOnly))
        return false;
    return WriteDeviceFile(ADevicePath, source.readAll(), true);
}

bool TTestSshd::SetFakeReply(const QString& AName, const QByteArray& AReply, int AExitStatus)
{
    return WriteDeviceFile(QStringLiteral("/fakedevice/reply/") + AName, AReply)
        && WriteDeviceFile(QStringLiteral("/fakedevice/reply/") + AName + QStringLiteral(".status"),
                           QByteArray::number(AExitStatus));
}

QList<QStringList> TTestSshd::FakeCalls(const QString& AName) const
{
    QList<QStringList> calls;
    QFile log(HostPath(QStringLiteral("/fakedevice/log/") + AName + QStringLiteral(".log")));
    if (!log.open(QIODevice::ReadOnly))
        return calls;
    // Records of NUL-terminated fields: the field count, argv[0], then each argument.
    const QList<QByteArray> fields = log.readAll().split('\0');
    qsizetype at = 0;
    while (at < fields.size()) {
        bool ok = false;
        const int count = fields[at].toInt(&ok);
        if (!ok || at + 1 + count > fields.size())
            break;
        QStringList call;
        for (int i = 0; i < count; ++i)
            call.append(QString::fromUtf8(fields[at + 1 + i]));
        calls.append(call);
        at += 1 + count;
    }
    return calls;
}

void TTestSshd::ClearFakeCalls(const QString& AName)
{
    QFile::remove(HostPath(QStringLiteral("/fakedevice/log/") + AName + QStringLiteral(".log")));
}

QList<qint64> TTestSshd::SessionProcesses() const
{
    QList<qint64> sessions;
    if (!FProcess || FProcess->state() != QProcess::Running)
        return sessions;
    // unshare -> the namespace's first process (the listening sshd) -> one tree per session.
    const QList<qint64> listeners = TestSshdChildren(FProcess->processId());
    QList<qint64> queue;
    for (qint64 listener : listeners)
        queue += TestSshdChildren(listener);
    while (!queue.isEmpty()) {
        const qint64 pid = queue.takeFirst();
        sessions.append(pid);
        queue += TestSshdChildren(pid);
    }
    return sessions;
}

int TTestSshd::SessionProcessCount() const
{
    return static_cast<int>(SessionProcesses().size());
}

void TTestSshd::KillSessions()
{
    const QList<qint64> sessions = SessionProcesses();
    for (qint64 pid : sessions)
        ::kill(static_cast<pid_t>(pid), SIGKILL);
    // Gone means reaped by the listener; the peer's sockets are closed by then.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    for (qint64 pid : sessions)
        while (QFileInfo::exists(QStringLiteral("/proc/%1").arg(pid)) && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
}

} // namespace velmora::testsupport
