// The simulated network device behind its in-process SSH server, judged by two independent peers:
// OpenSSH's ssh and scp clients (host key against a known-hosts file made from the server's key,
// password log-in through an askpass script, commands with their status, the SCP protocol both
// ways) and the program's own SSH library seam (sessions through the station table, the knobs,
// folders up, the device's commands kept inside the model), and what the device keeps across runs.
#include "platform/station/network/SimulatedNetworkDevice.h"

#include "platform/network/NetworkDeviceProbe.h"
#include "platform/ssh/SshLibrary.h"
#include "platform/station/StationMemoryStore.h"

#include "support/QtPrinters.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <memory>

namespace velmora::platform::station::network {
namespace {

const QByteArray StationTestPassword = "Test-Pass-0123456";

TStationNetworkDeviceModel StationTestModel(const QString& AAddress = QStringLiteral("192.168.77.1"))
{
    TStationNetworkDeviceModel model;
    model.Address = AAddress;
    model.Model = QStringLiteral("OrbenVOV");
    model.DisplayName = QStringLiteral("OrbenVOV Test");
    model.SerialNumber = QStringLiteral("VOV77");
    model.SystemSerialNumber = QStringLiteral("SYS77");
    TStationNetworkModule module;
    module.Id = QStringLiteral("35.0.1.0");
    module.Name = QStringLiteral("LV");
    module.SerialNumber = QStringLiteral("M1");
    module.Record = QByteArray("\x01\x02\x03", 3);
    model.Modules.push_back(module);
    return model;
}

QByteArray FileBytes(const QString& APath)
{
    QFile file(APath);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

void WriteBytes(const QString& APath, const QByteArray& ABytes)
{
    QFile file(APath);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(ABytes);
}

// --- OpenSSH's clients

class StationSshServerOpenSsh : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (QStandardPaths::findExecutable(QStringLiteral("ssh")).isEmpty() || QStandardPaths::findExecutable(QStringLiteral("scp")).isEmpty())
            GTEST_SKIP() << "no OpenSSH client";
        ASSERT_TRUE(FDevice.Start());
        const QString askpass = FDir.filePath(QStringLiteral("askpass"));
        WriteBytes(askpass, "#!/bin/sh\nprintf '%s\\n' \"$VELMORA_TEST_SSH_PASSWORD\"\n");
        QFile::setPermissions(askpass, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
        WriteBytes(FDir.filePath(QStringLiteral("known_hosts")),
                   "[127.0.0.1]:" + QByteArray::number(FDevice.Server()->Port()) + ' ' + FDevice.Server()->PublicKeyLine() + '\n');
    }

    QStringList Options(const char* APortSwitch)
    {
        return {QStringLiteral("-F"), QStringLiteral("/dev/null"), QString::fromLatin1(APortSwitch), QString::number(FDevice.Server()->Port()),
                QStringLiteral("-o"), QStringLiteral("UserKnownHostsFile=") + FDir.filePath(QStringLiteral("known_hosts")),
                QStringLiteral("-o"), QStringLiteral("StrictHostKeyChecking=yes"), QStringLiteral("-o"), QStringLiteral("PubkeyAuthentication=no"),
                QStringLiteral("-o"), QStringLiteral("PreferredAuthentications=password"), QStringLiteral("-o"),
                QStringLiteral("NumberOfPasswordPrompts=1"), QStringLiteral("-o"), QStringLiteral("ConnectTimeout=10")};
    }

    // Runs ssh or scp with the password APassword; the exit code, and what it printed.
    int Client(const QString& AProgram, const QStringList& AArguments, QByteArray* AOut = nullptr, QByteArray* AErr = nullptr,
               const QByteArray& APassword = StationTestPassword)
    {
        QProcess process;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("SSH_ASKPASS"), FDir.filePath(QStringLiteral("askpass")));
        environment.insert(QStringLiteral("SSH_ASKPASS_REQUIRE"), QStringLiteral("force"));
        environment.insert(QStringLiteral("VELMORA_TEST_SSH_PASSWORD"), QString::fromUtf8(APassword));
        process.setProcessEnvironment(environment);
        process.setStandardInputFile(QProcess::nullDevice());
        process.start(AProgram, AArguments);
        if (!process.waitForFinished(30000)) {
            process.kill();
            process.waitForFinished();
            return -1;
        }
        if (AOut)
            *AOut = process.readAllStandardOutput();
        if (AErr)
            *AErr = process.readAllStandardError();
        return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    }

    int Ssh(const QString& ACommand, QByteArray* AOut = nullptr, QByteArray* AErr = nullptr, const QByteArray& APassword = StationTestPassword)
    {
        return Client(QStringLiteral("ssh"), Options("-p") << QStringLiteral("root@127.0.0.1") << ACommand, AOut, AErr, APassword);
    }

    int Scp(const QString& AFrom, const QString& ATo, QByteArray* AErr = nullptr)
    {
        // -O: the SCP protocol itself, not SFTP.
        return Client(QStringLiteral("scp"), Options("-P") << QStringLiteral("-O") << QStringLiteral("-q") << AFrom << ATo, nullptr, AErr);
    }

    QTemporaryDir FDir;
    TSimulatedNetworkDevice FDevice{StationTestModel(), StationTestPassword};
};

TEST_F(StationSshServerOpenSsh, CommandsRunInTheDeviceWithTheirOutputAndStatus)
{
    QByteArray out;
    QByteArray err;
    ASSERT_EQ(Ssh(QStringLiteral("echo Marokin"), &out, &err), 0) << err.toStdString();
    EXPECT_EQ(out, QByteArray("Marokin\n"));
    EXPECT_EQ(Ssh(QStringLiteral("sh /opt/marokin/scripts/platform_control.sh info booting"), &out), 0);
    EXPECT_EQ(out, QByteArray("OK:booted\n"));
    EXPECT_EQ(Ssh(QStringLiteral("/opt/marokin/software/tools/deviceinfo -p 0 -g serialnumber"), &out), 0);
    EXPECT_EQ(out, QByteArray("M1"));
    // Status and standard error of a command the device does not have.
    EXPECT_EQ(Ssh(QStringLiteral("killall orbenxhs; nosuchtool -x"), &out, &err), 127);
    EXPECT_TRUE(err.contains("sh: nosuchtool: not found")) << err.toStdString();
    EXPECT_EQ(Ssh(QStringLiteral("pidof orbenxhs; echo $?"), &out), 0);
    EXPECT_EQ(out, QByteArray("1\n")) << "the device's own process list, not the host's";
    EXPECT_TRUE(FDevice.Device().CommandLines().contains(QStringLiteral("killall orbenxhs; nosuchtool -x")));

    // A wrong password is refused.
    EXPECT_NE(Ssh(QStringLiteral("echo no"), &out, &err, "wrong-password-16"), 0);
    EXPECT_TRUE(out.isEmpty());
}

TEST_F(StationSshServerOpenSsh, ScpMovesFilesBothWays)
{
    const QByteArray content = QByteArray("record\0\xff\n", 9).repeated(3000);
    WriteBytes(FDir.filePath(QStringLiteral("up.bin")), content);
    QByteArray err;
    ASSERT_EQ(Scp(FDir.filePath(QStringLiteral("up.bin")), QStringLiteral("root@127.0.0.1:/tmp/calibration0.bin"), &err), 0)
        << err.toStdString();
    QByteArray onDevice;
    ASSERT_TRUE(FDevice.Device().ReadFile(QStringLiteral("/tmp/calibration0.bin"), onDevice));
    EXPECT_EQ(onDevice, content);
    // Into a folder under the file's own name.
    ASSERT_EQ(Scp(FDir.filePath(QStringLiteral("up.bin")), QStringLiteral("root@127.0.0.1:/tmp"), &err), 0) << err.toStdString();
    EXPECT_TRUE(FDevice.Device().ReadFile(QStringLiteral("/tmp/up.bin"), onDevice));

    ASSERT_EQ(Scp(QStringLiteral("root@127.0.0.1:/opt/marokin/scripts/system.xml"), FDir.filePath(QStringLiteral("system.xml")), &err), 0)
        << err.toStdString();
    const QByteArray description = FileBytes(FDir.filePath(QStringLiteral("system.xml")));
    EXPECT_EQ(description, FDevice.Device().Description());
    EXPECT_TRUE(description.contains("<serialNumber>VOV77</serialNumber>"));
    // A missing file and a missing folder fail.
    EXPECT_NE(Scp(QStringLiteral("root@127.0.0.1:/opt/none"), FDir.filePath(QStringLiteral("none")), &err), 0);
    EXPECT_NE(Scp(FDir.filePath(QStringLiteral("up.bin")), QStringLiteral("root@127.0.0.1:/nofolder/x.bin"), &err), 0);
}

// --- the program's SSH library

class StationSshServerLibrary : public ::testing::Test {
protected:
    void SetUp() override
    {
        FLibrary = ssh::OpenSshLibrary(QStringLiteral("ssh"));
        ASSERT_NE(FLibrary, nullptr);
        ASSERT_TRUE(FDevice.Start());
    }
    void TearDown() override
    {
        if (FSession)
            FLibrary->ssh_disconnection(FSession);
    }

    // A session to the device's address, its host key checked and the password sent; the log-in result.
    std::int32_t Open(const QByteArray& APassword = StationTestPassword)
    {
        if (FSession)
            FLibrary->ssh_disconnection(FSession);
        FSession = FLibrary->ssh_connection("root@192.168.77.1", 22, 10);
        if (!FSession)
            return -100;
        if (FLibrary->ssh_verify_knownhost(FSession, FDir.filePath(QStringLiteral("known_hosts"))) < 0)
            return -101;
        return FLibrary->ssh_authenticate_user(FSession, APassword);
    }

    QByteArray Command(const QByteArray& ACommand, std::int32_t ATimeoutMs = 10000, std::int32_t* AResult = nullptr)
    {
        char buffer[5000] = {};
        const std::int32_t result = FLibrary->ssh_send_command_with_read_timeout(FSession, ACommand, buffer, sizeof buffer, ATimeoutMs);
        if (AResult)
            *AResult = result;
        return result < 0 ? QByteArray("<failed>") : QByteArray(buffer);
    }

    QTemporaryDir FDir;
    ssh::TSshLibrary* FLibrary = nullptr;
    ssh::TSshSession* FSession = nullptr;
    TSimulatedNetworkDevice FDevice{StationTestModel(), StationTestPassword};
};

TEST_F(StationSshServerLibrary, SessionsFilesAndFoldersThroughTheStationTable)
{
    ASSERT_EQ(Open(), 0);
    EXPECT_EQ(FLibrary->is_ssh_connected(FSession), 1);
    EXPECT_EQ(Command("/opt/marokin/software/tools/deviceinfo -g version"), QByteArray("1.2.0\n"));
    EXPECT_GE(FLibrary->ssh_file_exists(FSession, "/opt/marokin/scripts/system.xml"), 0);
    EXPECT_LT(FLibrary->ssh_file_exists(FSession, "/opt/marokin/scripts"), 0);
    EXPECT_GE(FLibrary->ssh_directory_exists(FSession, "/opt/marokin/software/app/amplifiers"), 0);

    // A record out through the tool and the SCP source, a changed one back through the sink.
    ASSERT_EQ(Command("/opt/marokin/software/tools/deviceinfo -p 0 -g calibration -v \"/tmp/calibration0.bin\""), QByteArray());
    std::int64_t moved = 0;
    const QString local = FDir.filePath(QStringLiteral("calibration0.bin"));
    ASSERT_GE(FLibrary->scp_download_file(FSession, "/tmp/calibration0.bin", local.toUtf8(), moved, nullptr, {}), 0);
    EXPECT_EQ(moved, 3);
    EXPECT_EQ(FileBytes(local), QByteArray("\x01\x02\x03", 3));
    WriteBytes(local, "changed");
    ASSERT_GE(FLibrary->scp_upload_file(FSession, "/tmp/calibration0.bin", local.toUtf8(), nullptr, {}), 0);
    Command("/opt/marokin/software/tools/deviceinfo -p 0 -s calibration -v \"/tmp/calibration0.bin\"");
    EXPECT_EQ(FDevice.Device().ToolValue(QStringLiteral("0"), QStringLiteral("calibration")), QByteArray("changed"));

    // A folder with a sub-folder goes up whole.
    QDir(FDir.path()).mkpath(QStringLiteral("pack/sub"));
    WriteBytes(FDir.filePath(QStringLiteral("pack/a.txt")), "a");
    WriteBytes(FDir.filePath(QStringLiteral("pack/sub/b.txt")), "bb");
    ASSERT_GE(FLibrary->scp_upload_directory(FSession, "/mnt/mmc/temp/pack", FDir.filePath(QStringLiteral("pack")).toLocal8Bit()), 0);
    QByteArray data;
    EXPECT_TRUE(FDevice.Device().ReadFile(QStringLiteral("/mnt/mmc/temp/pack/sub/b.txt"), data));
    EXPECT_EQ(data, QByteArray("bb"));
    EXPECT_GE(FLibrary->ssh_remove_directory(FSession, "/mnt/mmc/temp/pack"), 0);
    EXPECT_FALSE(FDevice.Device().IsDir(QStringLiteral("/mnt/mmc/temp/pack")));

    // Every command line is recorded, the transfers' too.
    const QStringList lines = FDevice.Device().CommandLines();
    EXPECT_EQ(lines.filter(QStringLiteral("scp -f")).size(), 1) << lines.join(QStringLiteral(" | ")).toStdString();
    // One file and one folder into the sink.
    EXPECT_EQ(lines.filter(QRegularExpression(QStringLiteral("^scp .*-t"))).size(), 2);
    EXPECT_EQ(lines.filter(QRegularExpression(QStringLiteral("^scp .*-r"))).size(), 1);
    EXPECT_TRUE(lines.contains(QStringLiteral("rm -rf -- '/mnt/mmc/temp/pack'")));
}

TEST_F(StationSshServerLibrary, Knobs)
{
    // Wrong password, then refused sessions.
    FDevice.Device().SetRejectPassword(true);
    EXPECT_NE(Open(), 0);
    FDevice.Device().SetRejectPassword(false);
    EXPECT_NE(Open("another-password"), 0);
    FDevice.Device().SetRefuseSessions(true);
    EXPECT_EQ(Open(), -100);
    FDevice.Device().SetRefuseSessions(false);
    ASSERT_EQ(Open(), 0);

    // Booting, then booted.
    FDevice.Device().SetBooting(true);
    EXPECT_EQ(Command("sh /opt/marokin/scripts/platform_control.sh info booting"), QByteArray("booting\n"));
    FDevice.Device().SetBooting(false);
    EXPECT_EQ(Command("sh /opt/marokin/scripts/platform_control.sh info booting"), QByteArray("OK:booted\n"));

    // The tools under the application root run through chroot only.
    FDevice.Device().SetToolsUnderAppRoot(true);
    EXPECT_LT(FLibrary->ssh_file_exists(FSession, "/opt/marokin/software/tools/deviceinfo"), 0);
    EXPECT_EQ(Command("chroot /app /app/tools/deviceinfo -g version"), QByteArray("1.2.0\n"));
    EXPECT_EQ(Command("/opt/marokin/software/tools/deviceinfo -g version"), QByteArray());

    // A slow command outlives a short deadline; the session stays usable.
    FDevice.Device().SetSlowCommand(QStringLiteral("dmesg"), 1500);
    std::int32_t result = 0;
    QElapsedTimer timer;
    timer.start();
    Command("dmesg", 300, &result);
    EXPECT_LT(result, 0);
    EXPECT_LT(timer.elapsed(), 1400);
    EXPECT_EQ(Command("echo after"), QByteArray("after\n"));

    // A dropped session reads as gone; a forced reboot ends the session it runs in.
    FDevice.Server()->DropSessions();
    QElapsedTimer wait;
    wait.start();
    while (FLibrary->is_ssh_connected(FSession) == 1 && wait.elapsed() < 5000)
        QThread::msleep(20);
    EXPECT_EQ(FLibrary->is_ssh_connected(FSession), 0);
    ASSERT_EQ(Open(), 0);
    Command("/sbin/reboot -f", 3000);
    wait.restart();
    while (FLibrary->is_ssh_connected(FSession) == 1 && wait.elapsed() < 5000)
        QThread::msleep(20);
    EXPECT_EQ(FLibrary->is_ssh_connected(FSession), 0);

    // Off the station: the address is not served any more.
    FDevice.Stop();
    EXPECT_FALSE(platform::network::StationNetworkDeviceProbe().FindSimulatedDevice(QStringLiteral("192.168.77.1")));
    EXPECT_EQ(Open(), -100);
}

TEST(StationNetworkDeviceMemory, ToolStoreAndHostKeyLastAcrossRuns)
{
    QTemporaryDir folder;
    auto store = std::make_shared<TStationMemoryStore>(folder.path());
    QByteArray key;
    {
        TSimulatedNetworkDevice device(StationTestModel(), StationTestPassword);
        ASSERT_TRUE(device.Start(store));
        key = device.Server()->PublicKeyLine();
        const TStationCommandResult set = device.Device().Run(QStringLiteral("deviceinfo -p 0 -s calibrationdate -v \"01.02.2026\""));
        ASSERT_EQ(set.Output.Status, 0);
        EXPECT_TRUE(QFile::exists(store->FileName(device.MemoryName())));
    }
    TSimulatedNetworkDevice again(StationTestModel(), StationTestPassword);
    ASSERT_TRUE(again.Start(store));
    EXPECT_EQ(again.Server()->PublicKeyLine(), key);
    EXPECT_EQ(again.Device().ToolValue(QStringLiteral("0"), QStringLiteral("calibrationdate")), QByteArray("01.02.2026"));
    // The description it writes as it boots shows what it kept.
    QByteArray description;
    ASSERT_TRUE(again.Device().ReadFile(TStationNetworkDevice::DescriptionFile(), description));
    EXPECT_TRUE(description.contains("<calibrationdate>01.02.2026</calibrationdate>")) << description.toStdString();

    // Without a memory folder: a new key every run.
    TSimulatedNetworkDevice fresh(StationTestModel(QStringLiteral("192.168.77.2")), StationTestPassword);
    ASSERT_TRUE(fresh.Start());
    EXPECT_NE(fresh.Server()->PublicKeyLine(), key);
}

} // namespace
} // namespace velmora::platform::station::network
