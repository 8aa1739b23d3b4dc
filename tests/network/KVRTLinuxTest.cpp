// Linux device control and the device-side tools against a real sshd whose device scripts and
// tools are the fixture's fakes: what goes onto the device's command lines, how replies are read,
// and what the connect sequence does with them. Waits run on a fake clock; sockets in real time.
#include "network/KVRTLinuxClient.h"

#include "core/runtime/Clock.h"
#include "core/runtime/DateTime.h"
#include "network/KVRTLog.h"
#include "network/KVRTSshClient.h"
#include "network/KVRTSystemProperties.h"
#include "network/NetworkExceptions.h"
#include "network/SystemSettings.h"
#include "support/QtPrinters.h"
#include "network/SshdTestFixture.h"
#include "support/net/TestSshd.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>

namespace velmora::network {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

const QByteArray LinuxTestSystemXml = "<system><general><model>OrbenVOV</model><serialNumber>D42</serialNumber>"
                                      "<version>2023.4.1.7</version></general></system>";

QStringList Args(std::initializer_list<const char*> AItems)
{
    QStringList list;
    for (const char* item : AItems)
        list.append(QString::fromUtf8(item));
    return list;
}

void ClearHostFolder(const QString& APath)
{
    QDir dir(APath);
    for (const QFileInfo& entry : dir.entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System)) {
        if (entry.isDir() && !entry.isSymLink())
            QDir(entry.absoluteFilePath()).removeRecursively();
        else
            QFile::remove(entry.absoluteFilePath());
    }
}

class TKVRTLinuxOnSshd : public networktests::TSshdTestSuite {
protected:
    void SetUp() override
    {
        TSshdTestSuite::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        for (const char* folder : {"/opt", "/app", "/mnt", "/tmp", "/fakedevice/reply", "/fakedevice/log"})
            ClearHostFolder(Sshd().HostPath(QString::fromLatin1(folder)));
        QDir(Sshd().HostPath(QStringLiteral("/fakedevice/data"))).removeRecursively();
        ASSERT_TRUE(Sshd().WriteDeviceFile(QStringLiteral("/fakedevice/data/.keep"), {}));
        ASSERT_TRUE(Sshd().WriteDeviceFile(QStringLiteral("/fakedevice/log/.keep"), {}));
        for (const char* script : {"platform_control.sh", "network_control.sh", "wlan_control.sh"})
            ASSERT_TRUE(Sshd().InstallFake(QString::fromLatin1(script), QStringLiteral("/opt/marokin/scripts/") + QLatin1String(script)));
        ASSERT_TRUE(Sshd().SetFakeReply(QStringLiteral("platform_control.sh@info"), "OK:booted"));
        ASSERT_TRUE(Sshd().WriteDeviceFile(QStringLiteral("/opt/marokin/scripts/system.xml"), LinuxTestSystemXml));
        FLog = std::make_unique<TKVRTLog>(FLocal.filePath(QStringLiteral("rt.log")));
        FClient = NewClient();
    }

    void TearDown() override
    {
        FClient.reset();
        if (FLog) {
            EXPECT_FALSE(LogText().contains(Sshd().Password()));
        }
        TSshdTestSuite::TearDown();
    }

    std::unique_ptr<TKVRTLinuxClient> NewClient()
    {
        auto client = std::make_unique<TKVRTLinuxClient>();
        client->SSHClient().SetPassword(Sshd().Password());
        client->SetIPAddress(networktests::SshdTestDevice);
        client->SetRTLog(FLog.get());
        client->SetTempFolder(FLocal.path());
        return client;
    }

    QString LogText() const { return QString::fromLatin1(FLog->ReadAllFile()); }

    // The arguments of each call of a fake, without argv[0].
    static QList<QStringList> Calls(const QString& AFake)
    {
        QList<QStringList> calls = Sshd().FakeCalls(AFake);
        for (QStringList& call : calls)
            call.removeFirst();
        return calls;
    }

    static QByteArray DeviceFile(const QString& APath)
    {
        QFile file(Sshd().HostPath(APath));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
    }

    std::unique_ptr<TKVRTLog> FLog;
    std::unique_ptr<TKVRTLinuxClient> FClient;
};

TEST_F(TKVRTLinuxOnSshd, ConnectReadsSettingsAndTheDescription)
{
    ASSERT_TRUE(Sshd().SetFakeReply(QStringLiteral("network_control.sh@active"),
                                    "OK:mac=aa:bb:cc:dd:ee:ff,address=192.168.10.60,netmask=255.255.0.0,"
                                    "gateway=192.168.10.254,interface=eth1,speed=1000"));
    ASSERT_TRUE(Sshd().SetFakeReply(QStringLiteral("network_control.sh@status"), "ok:MODE=dhcp"));
    ASSERT_TRUE(Sshd().WriteDeviceFile(QStringLiteral("/opt/marokin/software/system/system.ini"),
                                       "[Settings]\nControlMode = \"Remote\"\nGroupLogicalID = 3\n"));
    ASSERT_TRUE(FClient->Connect());
    EXPECT_EQ(FClient->BootingStatus(), 1);
    EXPECT_EQ(FClient->SystemProperties().DeviceName(), QStringLiteral("OrbenVOV"));
    EXPECT_EQ(FClient->SystemProperties().KVVersion(), 2023);
    const devices::TNetworkSettings& network = *FClient->NetworkSettings();
    EXPECT_EQ(network.MACAddress(), QStringLiteral("AA:BB:CC:DD:EE:FF"));
    EXPECT_EQ(network.IPAddress(), QStringLiteral("192.168.10.60"));
    EXPECT_EQ(network.SubnetMask(), QStringLiteral("255.255.0.0"));
    EXPECT_EQ(network.Gateway(), QStringLiteral("192.168.10.254"));
    EXPECT_EQ(network.ConnectionInterface(), QStringLiteral("eth1"));
    EXPECT_TRUE(network.DHCPEnabled());
    EXPECT_THAT(LogText().toStdString(), HasSubstr("Unknown settings: speed"));

    // The settings copy lost "ControlMode"; a changed group id goes back to the device.
    ASSERT_NE(FClient->SystemSettings(), nullptr);
    EXPECT_EQ(FClient->GroupLogicalID(), 3u);
    FClient->SetGroupLogicalID(9);
    const QByteArray uploaded = DeviceFile(QStringLiteral("/opt/marokin/software/system/system.ini"));
    EXPECT_TRUE(uploaded.contains("GroupLogicalID = 9")) << uploaded.constData();
    EXPECT_FALSE(uploaded.contains("ControlMode")) << uploaded.constData();
}

TEST_F(TKVRTLinuxOnSshd, UnknownBootingQueryRegeneratesTheDescriptionBeforeTheDownload)
{
    ASSERT_TRUE(Sshd().SetFakeReply(QStringLiteral("platform_control.sh@info"), "ERR:invalid mode info"));
    ASSERT_TRUE(Sshd().SetFakeReply(QStringLiteral("platform_control.sh@sysinfo"),
                                    "<system><general><model>Regenerated</model><version>1.2.3.4</version></general></system>"));
    ASSERT_TRUE(FClient->Connect());
    EXPECT_EQ(FClient->BootingStatus(), -1);
    EXPECT_TRUE(FClient->BootingDone());
    EXPECT_THAT(Calls(QStringLiteral("platform_control.sh")), ElementsAre(Args({"info", "booting"}), Args({"sysinfo"})));
    EXPECT_EQ(FClient->SystemProperties().DeviceName(), QStringLiteral("Regenerated"));
    EXPECT_THAT(LogText().toStdString(), HasSubstr("Failed to read booting property"));

    // A device without "system.ini" has no system settings; the group id is 0 and stays local.
    EXPECT_EQ(FClient->SystemSettings(), nullptr);
    FClient->SetGroupLogicalID(4);
    EXPECT_EQ(FClient->GroupLogicalID(), 0u);
    EXPECT_EQ(DeviceFile(QStringLiteral("/opt/marokin/software/system/system.ini")), QByteArray("<missing>"));
}

TEST_F(TKVRTLinuxOnSshd, UnparsableDescriptionFailsTheConnectButKeepsTheSession)
{
    ASSERT_TRUE(Sshd().WriteDeviceFile(QStringLiteral("/opt/marokin/scripts/system.xml"), "<system><general>"));
    EXPECT_FALSE(FClient->Connect());
    EXPECT_TRUE(FClient->IsConnected());
    EXPECT_THAT(LogText().toStdString(), HasSubstr("TKVRTLinux: Failed to read system properties: "));
}

TEST_F(TKVRTLinuxOnSshd, StillBootingAfterTenSecondsOfPollsGivesZeroAndConnectGoesOn)
{
    const auto clock = std::make_shared<core::TFakeClock>();
    const core::TScopedClock scoped(clock);
    ASSERT_TRUE(Sshd().SetFakeReply(QStringLiteral("platform_control.sh@info"), "BUSY"));
    ASSERT_TRUE(FClient->Connect());
    EXPECT_EQ(FClient->BootingStatus(), 0);
    EXPECT_FALSE(FClient->BootingDone());
    EXPECT_EQ(clock->Slept(), 10000);
    EXPECT_EQ(clock->SleepCount(), 200);
    EXPECT_EQ(Calls(QStringLiteral("platform_control.sh")).size(), 201);
    EXPECT_EQ(FClient->SystemProperties().DeviceName(), QStringLiteral("OrbenVOV"));
}

TEST_F(TKVRTLinuxOnSshd, NetworkSettingsCommandLines)
{
    ASSERT_TRUE(Sshd().SetFakeReply(QStringLiteral("network_control.sh"), "OK:done"));
    ASSERT_TRUE(FClient->Connect());
    Sshd().ClearFakeCalls(QStringLiteral("network_control.sh"));
    devices::TNetworkSettings& network = *FClient->NetworkSettings();

    network.SetDHCPEnabled(true);
    EXPECT_TRUE(FClient->WriteNetworkSettings());
    network.SetDHCPEnabled(false);
    network.SetIPAddress(QStringLiteral("192.168.10.7"));
    network.SetSubnetMask(QStringLiteral("255.255.255.0"));
    network.SetGateway(QStringLiteral("0.0.0.0"));
    EXPECT_TRUE(FClient->WriteNetworkSettings());
    network.SetGateway(QStringLiteral("192.168.10.254"));
    EXPECT_TRUE(FClient->WriteNetworkSettings());
    network.SetIPAddress(QStringLiteral("192.168.10.7; reboot"));
    EXPECT_FALSE(FClient->WriteNetworkSettings());
    EXPECT_THAT(Calls(QStringLiteral("network_control.sh")),
                ElementsAre(Args({"dhcp"}), Args({"static", "-a", "192.168.10.7", "-m", "255.255.255.0"}),
                            Args({"static", "-a", "192.168.10.7", "-m", "255.255.255.0", "-g", "192.168.10.254"})));
    EXPECT_THAT(LogText().toStdString(), HasSubstr("Faild to set network settings: Network script (static -a 192.168.10.7; reboot"));

    ASSERT_TRUE(Sshd().SetFakeReply(QStringLiteral("network_control.sh"), "ERR:busy"));
    network.SetDHCPEnabled(true);
    EXPECT_FALSE(FClient->WriteNetworkSettings());
}

TEST_F(TKVRTLinuxOnSshd, WiFiTextsWithSingleQuotesAreRefusedUnsent)
{
    ASSERT_TRUE(FClient->Connect());
    QString message;
    EXPECT_FALSE(FClient->ConnectToExternalWiFi(QStringLiteral("it's mine"), QStringLiteral("secret"), message));
    EXPECT_EQ(message, QStringLiteral("Failed to connect to WiFi: SSID cannot contain single quotes"));
    EXPECT_FALSE(FClient->UpdateAccessPoint(QStringLiteral("Bench"), QStringLiteral("pa'ss"), message));
    EXPECT_EQ(message, QStringLiteral("Failed to update access point settings: Password cannot contain single quotes"));
    EXPECT_TRUE(Calls(QStringLiteral("wlan_control.sh")).isEmpty());

    ASSERT_TRUE(Sshd().SetFakeReply(QStringLiteral("wlan_control.sh@start"), "OK:started"));
    EXPECT_TRUE(FClient->UpdateAccessPoint(QStringLiteral("Bench 2"), QStringLiteral("p $w`x"), message));
    EXPECT_TRUE(message.isEmpty());
    ASSERT_TRUE(Sshd().SetFakeReply(QStringLiteral("wlan_control.sh@start"), "EXITED_WITH_ERROR:no wlan chip"));
    EXPECT_FALSE(FClient->UpdateAccessPoint(QStringLiteral("Bench 2"), QStringLiteral("pw"), message));
    EXPECT_EQ(message, QStringLiteral("Failed to update access point settings: no wlan chip"));
    ASSERT_TRUE(Sshd().SetFakeReply(QStringLiteral("wlan_control.sh@connect"), "ok:CLIENT_CONNECTION_IS_CONFIRMED:1"));
    EXPECT_TRUE(FClient->ConnectToExternalWiFi(QStringLiteral("Lab"), QStringLiteral("pw"), message));
    EXPECT_THAT(Calls(QStringLiteral("wlan_control.sh")),
                ElementsAre(Args({"start", "Bench 2", "p $w`x"}), Args({"start", "Bench 2", "pw"}), Args({"connect", "Lab", "pw"})));
}

TEST_F(TKVRTLinuxOnSshd, WiFiRepliesFillTheRecords)
{
    devices::TWiFiSettings wifi;
    devices::TWiFiAccessPointSettings accessPoint;
    FClient->SetWiFiNetworkSettings(&wifi);
    FClient->SetWiFiAccessPointSettings(&accessPoint);
    ASSERT_TRUE(Sshd().SetFakeReply(QStringLiteral("wlan_control.sh@get_has_wireless_chip"), "OK:1"));
    ASSERT_TRUE(Sshd().SetFakeReply(QStringLiteral("wlan_control.sh@get_network_info"),
                                    "OK:mac=0a:0b:0c:0d:0e:0f,address=192.168.30.5,netmask=255.255.255.128"));
    ASSERT_TRUE(Sshd().SetFakeReply(QStringLiteral("wlan_control.sh@get_wifi_mode"), "OK:7"));
    ASSERT_TRUE(Sshd().SetFakeReply(QStringLiteral("wlan_control.sh@get_ap_info"), "OK:SSID\x1f" "Bench\x1eraw_psk\x1fphrase\x1e" "odd"));
    ASSERT_TRUE(Sshd().SetFakeReply(QStringLiteral("wlan_control.sh@read_wifi_network_discovery"), "0\x1e" "Lab\x1fGuest\x1e" "30"));
    ASSERT_TRUE(FClient->Connect());
    FClient->ReadWiFiNetworkSettings();
    EXPECT_TRUE(wifi.SupportsWiFi());
    EXPECT_EQ(wifi.MACAddress(), QStringLiteral("0A:0B:0C:0D:0E:0F"));
    EXPECT_EQ(wifi.SubnetMask(), QStringLiteral("255.255.255.128"));
    EXPECT_EQ(wifi.WiFiMode(), devices::ctClient); // 7 limited to 2
    FClient->ReadWiFiAccessPointSettings();
    EXPECT_EQ(accessPoint.SSID(), QStringLiteral("Bench"));
    EXPECT_EQ(accessPoint.Password(), QStringLiteral("phrase"));

    QStringList networks;
    bool restart = false;
    EXPECT_FALSE(FClient->ReadWiFiDiscoveryResult(networks, 20, restart));
    EXPECT_TRUE(restart);
    EXPECT_TRUE(FClient->ReadWiFiDiscoveryResult(networks, 60, restart));
    EXPECT_FALSE(restart);
    EXPECT_EQ(networks, (QStringList{QStringLiteral("Lab"), QStringLiteral("Guest")}));
}

TEST_F(TKVRTLinuxOnSshd, DisconnectedRebootAndApplyReportFailureAndSendNothing)
{
    EXPECT_FALSE(FClient->RebootSystem(false, false));
    EXPECT_FALSE(FClient->ApplyNetworkSettings());
    EXPECT_EQ(FClient->SendCommand(QStringLiteral("echo hi"), 5000, 1000), QStringLiteral("Error"));
    EXPECT_FALSE(FClient->SetSystemTime(core::EncodeDate(2025, 3, 5)));
    EXPECT_EQ(FClient->GetSystemTime(), -1);
    EXPECT_TRUE(FClient->ReadSystemLog().isEmpty());
    const QString log = LogText();
    EXPECT_THAT(log.toStdString(), HasSubstr("Failed to reboot: Not connected"));
    EXPECT_THAT(log.toStdString(), HasSubstr("Failed to apply network settings: Not connected"));
    EXPECT_TRUE(Calls(QStringLiteral("platform_control.sh")).isEmpty());
    EXPECT_TRUE(Calls(QStringLiteral("network_control.sh")).isEmpty());
}

TEST_F(TKVRTLinuxOnSshd, ClockRebootAndLogs)
{
    ASSERT_TRUE(Sshd().SetFakeReply(QStringLiteral("platform_control.sh@date"), "OK:date set"));
    ASSERT_TRUE(Sshd().SetFakeReply(QStringLiteral("platform_control.sh@reboot"), "OK:rebooting device"));
    ASSERT_TRUE(FClient->Connect());
    Sshd().ClearFakeCalls(QStringLiteral("platform_control.sh"));
    EXPECT_TRUE(FClient->SetSystemTime(core::EncodeDateTime(2025, 3, 5, 14, 30, 5, 0)));
    EXPECT_THAT(Calls(QStringLiteral("platform_control.sh")), ElementsAre(Args({"date", "set", "2025.03.05-14:30:05"})));

    // Without the application's log folder the kernel log is the reply of dmesg; with it, the
    // device's log generator writes the file that is fetched.
    ASSERT_TRUE(Sshd().SetFakeReply(QStringLiteral("dmesg"), "[0.0] booted\n"));
    EXPECT_EQ(FClient->ReadSystemLog(), QStringLiteral("[0.0] booted"));
    ASSERT_TRUE(Sshd().WriteDeviceFile(QStringLiteral("/opt/marokin/software/app/log/generate_log.sh"),
                                       "#!/bin/sh\nprintf 'line 1\\nline 2\\n' > /opt/marokin/software/app/log/$1\n", true));
    EXPECT_EQ(FClient->ReadSystemLog(), QStringLiteral("line 1\r\nline 2\r\n"));
    EXPECT_FALSE(QFile::exists(FLocal.filePath(QStringLiteral("marokin_rt_device.log"))));
    ASSERT_TRUE(Sshd().WriteDeviceFile(QStringLiteral("/opt/marokin/software/app/log/generate_log.sh"), "#!/bin/sh\nrm -f /opt/marokin/software/app/log/$1\n", true));
    EXPECT_EQ(FClient->ReadSystemLog(), QStringLiteral("Log file could not be generated."));

    EXPECT_TRUE(FClient->RebootSystem(false, false));
    EXPECT_FALSE(FClient->IsConnected());
}

TEST_F(TKVRTLinuxOnSshd, RemoteFileOperationsQuoteTheirPaths)
{
    ASSERT_TRUE(FClient->Connect());
    ASSERT_TRUE(Sshd().WriteDeviceFile(QStringLiteral("/tmp/it's here/a b.log"), "alpha"));
    ASSERT_TRUE(Sshd().WriteDeviceFile(QStringLiteral("/tmp/it's here/c.log"), "gamma"));
    ASSERT_TRUE(Sshd().WriteDeviceFile(QStringLiteral("/tmp/it's here/keep.txt"), "keep"));
    // A name with a line break lists as two lines; what is not a plain file name is dropped.
    ASSERT_TRUE(Sshd().WriteDeviceFile(QStringLiteral("/tmp/it's here/x\n.."), "x"));
    EXPECT_TRUE(FClient->CopyFile(QStringLiteral("/tmp/it's here/a b.log"), QStringLiteral("/tmp/copy $(id).log")));
    EXPECT_EQ(DeviceFile(QStringLiteral("/tmp/copy $(id).log")), QByteArray("alpha"));
    EXPECT_TRUE(FClient->IsFile(QStringLiteral("/tmp/copy $(id).log")));
    EXPECT_FALSE(FClient->IsFile(QStringLiteral("/tmp/it's here")));
    EXPECT_TRUE(FClient->MoveFile(QStringLiteral("/tmp/copy $(id).log"), QStringLiteral("/tmp/moved.log")));
    EXPECT_EQ(DeviceFile(QStringLiteral("/tmp/moved.log")), QByteArray("alpha"));

    QStringList entries;
    EXPECT_TRUE(FClient->ListDirectory(QStringLiteral("/tmp/it's here"), entries));
    EXPECT_EQ(entries, (QStringList{QStringLiteral("a b.log"), QStringLiteral("c.log"), QStringLiteral("keep.txt"), QStringLiteral("x")}));
    EXPECT_TRUE(FClient->RemoveFilesPattern(QStringLiteral("/tmp/it's here/*.log")));
    EXPECT_TRUE(FClient->ListDirectory(QStringLiteral("/tmp/it's here"), entries));
    EXPECT_EQ(entries, (QStringList{QStringLiteral("keep.txt"), QStringLiteral("x")}));

    QString hash;
    EXPECT_TRUE(FClient->GetRemoteFileSHA1Checkum(QStringLiteral("/tmp/moved.log"), hash));
    QString localHash;
    const QString local = FLocal.filePath(QStringLiteral("alpha.txt"));
    QFile file(local);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("alpha");
    file.close();
    ASSERT_TRUE(TKVRTLinux::GetLocalFileSHA1Checksum(local, localHash));
    EXPECT_EQ(hash, localHash);
    EXPECT_EQ(localHash, QStringLiteral("be76331b95dfc399cd776d2fc68021e0db03cc4f")); // sha1sum of "alpha"
    EXPECT_FALSE(FClient->UploadFileIfHashDifferent(QStringLiteral("/tmp/moved.log"), local));
    EXPECT_TRUE(FClient->UploadFileIfHashDifferent(QStringLiteral("/tmp/fresh.log"), local));
}

// --- device-side tools

TEST_F(TKVRTLinuxOnSshd, ToolRunsThroughChrootWhenOnlyTheApplicationRootHasIt)
{
    ASSERT_TRUE(Sshd().InstallFake(QStringLiteral("deviceinfo"), QStringLiteral("/app/app/tools/deviceinfo")));
    ASSERT_TRUE(Sshd().WriteDeviceFile(QStringLiteral("/fakedevice/data/device/flagsmask"), "18446744073709551615"));
    ASSERT_TRUE(FClient->Connect());
    std::uint64_t mask = 0;
    EXPECT_TRUE(FClient->DeviceInfoTool().GetFlagsMask(mask));
    EXPECT_EQ(mask, 18446744073709551615u);
    EXPECT_THAT(Calls(QStringLiteral("chroot")), ElementsAre(Args({"/app", "/app/tools/deviceinfo", "-p", "device", "-g", "flagsmask"})));

    // With the tools folder's copy, that one runs directly.
    ASSERT_TRUE(Sshd().InstallFake(QStringLiteral("deviceinfo"), QStringLiteral("/opt/marokin/software/tools/deviceinfo")));
    Sshd().ClearFakeCalls(QStringLiteral("chroot"));
    Sshd().ClearFakeCalls(QStringLiteral("deviceinfo"));
    ASSERT_TRUE(Sshd().WriteDeviceFile(QStringLiteral("/fakedevice/data/device/flagsmask"), "not a number"));
    EXPECT_FALSE(FClient->DeviceInfoTool().GetFlagsMask(mask));
    EXPECT_EQ(mask, 0u);
    EXPECT_TRUE(Calls(QStringLiteral("chroot")).isEmpty());
    EXPECT_THAT(Calls(QStringLiteral("deviceinfo")), ElementsAre(Args({"-p", "device", "-g", "flagsmask"})));
}

TEST_F(TKVRTLinuxOnSshd, ToolValuesReachTheToolUnchanged)
{
    ASSERT_TRUE(Sshd().InstallFake(QStringLiteral("deviceinfo"), QStringLiteral("/opt/marokin/software/tools/deviceinfo")));
    ASSERT_TRUE(FClient->Connect());
    TDeviceInfoTool& tool = FClient->DeviceInfoTool();
    const QString awkward = QStringLiteral("a\"b\\c $HOME `id` 'q'");
    EXPECT_TRUE(tool.SetSerialNumber(awkward));
    EXPECT_EQ(DeviceFile(QStringLiteral("/fakedevice/data/device/serialnumber")), awkward.toUtf8());
    EXPECT_TRUE(tool.SetVariableCntSerialNumber(awkward));
    QString back;
    EXPECT_TRUE(tool.GetVariableCntSerialNumber(back));
    EXPECT_EQ(back, awkward);

    EXPECT_TRUE(tool.SetAdjustmentDate(core::EncodeDate(2025, 3, 5)));
    EXPECT_TRUE(tool.SetCalibrationDate(core::EncodeDateTime(2025, 3, 5, 14, 30, 5, 0)));
    EXPECT_TRUE(tool.SetCmrSetting(2, 3, 0, true, 12));
    EXPECT_THAT(Calls(QStringLiteral("deviceinfo")),
                ElementsAre(Args({"-p", "device", "-s", "serialnumber", "-v", "a\"b\\c $HOME `id` 'q'"}),
                            Args({"-p", "device", "-s", "variable_cnt_serialnumber", "-v", "a\"b\\c $HOME `id` 'q'"}),
                            Args({"-p", "device", "-g", "variable_cnt_serialnumber"}),
                            Args({"-p", "device", "-s", "adjustmentdate", "-v", "05.03.2025"}),
                            Args({"-p", "device", "-s", "calibrationdate", "-v", "05.03.2025 14:30:05"}),
                            Args({"-p", "2", "-s", "cmr_volatile", "-v", "12", "-i", "3", "-c", "0"})));
    std::int16_t cmr = 0;
    EXPECT_TRUE(tool.GetCmrSetting(2, 3, 0, true, cmr));
    EXPECT_EQ(cmr, 12);
}

TEST_F(TKVRTLinuxOnSshd, VariableTriggerLimitsAreCheckedBeforeSending)
{
    ASSERT_TRUE(Sshd().InstallFake(QStringLiteral("deviceinfo"), QStringLiteral("/opt/marokin/software/tools/deviceinfo")));
    ASSERT_TRUE(FClient->Connect());
    TDeviceInfoTool& tool = FClient->DeviceInfoTool();
    EXPECT_TRUE(tool.SetVariableCntLowRawValue(5, 4095));
    EXPECT_FALSE(tool.SetVariableCntLowRawValue(5, 4096));
    EXPECT_FALSE(tool.SetVariableCntRawPoint(5, vtmLowPass, 3, 4096)); // the value is looked at first
    EXPECT_FALSE(tool.SetVariableCntCalReferencePoint(1, 50001));
    try {
        tool.SetVariableCntCalReferencePoint(3, 1000);
        ADD_FAILURE() << "no exception";
    } catch (const EArgumentOutOfRangeException& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("APointIdx must be 1 or 2. Actual value: 3"));
    }
    EXPECT_THROW(tool.SetVariableCntRawPoint(5, vtmDefault, 1, 10), EArgumentException);
    EXPECT_THAT(Calls(QStringLiteral("deviceinfo")), ElementsAre(Args({"-p", "5", "-s", "variable_cnt_levellow_rawvalue", "-v", "4095"})));

    EXPECT_TRUE(tool.SetVariableCntRawPoint(5, vtmHighPass, 2, 100));
    std::uint16_t point = 0;
    EXPECT_TRUE(tool.GetVariableCntRawPoint(5, vtmHighPass, 2, point));
    EXPECT_EQ(point, 100);
    ASSERT_TRUE(Sshd().WriteDeviceFile(QStringLiteral("/fakedevice/data/5/variable_cnt_levellow_rawpoint1"), "65535"));
    EXPECT_FALSE(tool.GetVariableCntRawPoint(5, vtmLowPass, 1, point));
    EXPECT_TRUE(tool.SetVariableCntDIModePin(5, vtmLowPass));
    TVariableTriggerDIMode mode = vtmDefault;
    EXPECT_TRUE(tool.GetVariableCntDIModePin(5, mode));
    EXPECT_EQ(mode, vtmLowPass);

    core::TDateTime date = 0;
    EXPECT_TRUE(tool.SetVariableCntAdjustmentDate(core::EncodeDateTime(2025, 3, 5, 14, 30, 5, 0)));
    EXPECT_TRUE(tool.GetVariableCntAdjustmentDate(date));
    EXPECT_EQ(date, core::EncodeDateTime(2025, 3, 5, 14, 30, 5, 0));
    ASSERT_TRUE(Sshd().WriteDeviceFile(QStringLiteral("/fakedevice/data/device/variable_cnt_calibrationdate"), "5.3.2025"));
    EXPECT_FALSE(tool.GetVariableCntCalibrationDate(date));
}

TEST_F(TKVRTLinuxOnSshd, CalibrationRecordsAndToolVersions)
{
    ASSERT_TRUE(Sshd().InstallFake(QStringLiteral("deviceinfo"), QStringLiteral("/opt/marokin/software/tools/deviceinfo")));
    ASSERT_TRUE(Sshd().InstallFake(QStringLiteral("deviceinfo"), QStringLiteral("/opt/marokin/software/tools/initdevice")));
    ASSERT_TRUE(Sshd().SetFakeReply(QStringLiteral("deviceinfo@version"), "1.2.3\n"));
    ASSERT_TRUE(Sshd().SetFakeReply(QStringLiteral("initdevice"), "4.5\n"));
    ASSERT_TRUE(FClient->Connect());
    FClient->Update();
    EXPECT_EQ(FClient->DeviceInfoTool().ToolVersion().Maj, 1);
    EXPECT_EQ(FClient->DeviceInfoTool().ToolVersion().Min, 2);
    EXPECT_EQ(FClient->DeviceInfoTool().ToolVersion().Patch, 3);
    EXPECT_EQ(FClient->InitDeviceTool().ToolVersion().Maj, 0); // "4.5" has two parts

    QByteArray record(960, '\0');
    for (int i = 0; i < record.size(); ++i)
        record[i] = static_cast<char>(i * 7);
    const QString local = FLocal.filePath(QStringLiteral("record.bin"));
    QFile file(local);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(record);
    file.close();
    EXPECT_TRUE(FClient->DeviceInfoTool().WriteCalibration(2, local));
    EXPECT_EQ(DeviceFile(QStringLiteral("/fakedevice/data/2/calibration")), record);
    const QString back = FLocal.filePath(QStringLiteral("back.bin"));
    EXPECT_TRUE(FClient->DeviceInfoTool().ReadCalibration(2, back));
    QFile readBack(back);
    ASSERT_TRUE(readBack.open(QIODevice::ReadOnly));
    EXPECT_EQ(readBack.readAll(), record);
    EXPECT_FALSE(FClient->DeviceInfoTool().WriteCalibration(3, FLocal.filePath(QStringLiteral("missing.bin"))));
}

TEST_F(TKVRTLinuxOnSshd, FrontEndPowerCycleSendsOnAfterAFailedOff)
{
    ASSERT_TRUE(Sshd().InstallFake(QStringLiteral("daqctrl"), QStringLiteral("/app/app/tools/daqctrl")));
    ASSERT_TRUE(Sshd().SetFakeReply(QStringLiteral("daqctrl@off"), "", 1));
    ASSERT_TRUE(FClient->Connect());
    QString reply;
    EXPECT_FALSE(FClient->SendResetPSOCCommand(0, reply));
    EXPECT_EQ(reply, QStringLiteral("0"));
    ASSERT_TRUE(Sshd().SetFakeReply(QStringLiteral("daqctrl@off"), "", 0));
    EXPECT_TRUE(FClient->SendResetPSOCCommand(1, reply));
    EXPECT_THAT(Calls(QStringLiteral("daqctrl")), ElementsAre(Args({"-a", "AFE1", "-p", "off"}), Args({"-a", "AFE1", "-p", "on"}),
                                                              Args({"-a", "AFE0", "-p", "off"}), Args({"-a", "AFE0", "-p", "on"})));
}

TEST_F(TKVRTLinuxOnSshd, FirmwareFlashGivesUpWhenTheApplicationWillNotStop)
{
    const auto clock = std::make_shared<core::TFakeClock>();
    const core::TScopedClock scoped(clock);
    ASSERT_TRUE(Sshd().InstallFake(QStringLiteral("ip2_control.sh"), QStringLiteral("/opt/marokin/scripts/ip2_control.sh")));
    ASSERT_TRUE(FClient->Connect());
    // An application process named as the device's, which the fake killall leaves running.
    QString reply;
    ASSERT_TRUE(FClient->SSHClient().SendCommandSSH(
        QStringLiteral("cp /usr/bin/sleep /tmp/orbenxhs && (/tmp/orbenxhs 60 > /dev/null 2>&1 < /dev/null &)"), reply, 10000, 5000));
    const QString firmware = FLocal.filePath(QStringLiteral("ipboard.bin"));
    QFile file(firmware);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("firmware");
    file.close();

    try {
        FClient->IpBoardTool().FlashFirmware(firmware);
        ADD_FAILURE() << "no exception";
    } catch (const core::Exception& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Can not kill OrbenVOV process for FW instalation"));
    }
    EXPECT_EQ(clock->SleepCount(), 2);
    EXPECT_EQ(clock->Slept(), 14000);
    EXPECT_EQ(DeviceFile(QStringLiteral("/mnt/mmc/temp/ipboard.bin")), QByteArray("firmware"));
    EXPECT_EQ(Calls(QStringLiteral("killall")).size(), 3);
    EXPECT_TRUE(Calls(QStringLiteral("ip2_control.sh")).isEmpty());

    // A stop command that fails ends the flash without flashing.
    ASSERT_TRUE(Sshd().SetFakeReply(QStringLiteral("killall"), "orbenxhs: no process killed\n"));
    EXPECT_FALSE(FClient->IpBoardTool().FlashFirmware(firmware));
    EXPECT_TRUE(Calls(QStringLiteral("ip2_control.sh")).isEmpty());
    FClient->SSHClient().SendCommandSSH(QStringLiteral("kill $(pidof orbenxhs)"), reply, 10000, 5000);

    // With the application gone the board is flashed, the file removed and the board reset.
    ASSERT_TRUE(Sshd().SetFakeReply(QStringLiteral("ip2_control.sh@flash"), "OK"));
    EXPECT_TRUE(FClient->IpBoardTool().FlashFirmware(firmware));
    EXPECT_THAT(Calls(QStringLiteral("ip2_control.sh")),
                ElementsAre(Args({"flash", "/mnt/mmc/temp/ipboard.bin"}), Args({"reset"})));
    EXPECT_EQ(DeviceFile(QStringLiteral("/mnt/mmc/temp/ipboard.bin")), QByteArray("<missing>"));
}

// --- without a device

TEST(DeviceInfoArguments, FollowTheToolsArgumentLine)
{
    EXPECT_EQ(BuildDeviceInfoGetArgs(QStringLiteral("2"), QStringLiteral("cmr_volatile"), {}, QStringLiteral("-i 3 -c 0")),
              QStringLiteral("-p 2 -g cmr_volatile -i 3 -c 0"));
    EXPECT_EQ(BuildDeviceInfoSetArgs(QStringLiteral("device"), QStringLiteral("serialnumber"), QStringLiteral("12345")),
              QStringLiteral("-p device -s serialnumber -v \"12345\""));
    EXPECT_EQ(BuildDeviceInfoGetArgs({}, QStringLiteral("version")), QStringLiteral("-g version"));
    EXPECT_EQ(BuildDeviceInfoSetArgs(QStringLiteral("1"), QStringLiteral("hwversion"), QStringLiteral("$`\"\\")),
              QStringLiteral("-p 1 -s hwversion -v \"\\$\\`\\\"\\\\\""));
}

TEST(DeviceInfoArguments, ToolVersionReplies)
{
    TToolVersion version;
    version.Maj = 9;
    EXPECT_FALSE(ParseToolVersion(QStringLiteral("1.2"), version));
    EXPECT_EQ(version.Maj, 9);
    EXPECT_TRUE(ParseToolVersion(QStringLiteral("1.2.3"), version));
    EXPECT_EQ(version.Patch, 3);
    EXPECT_THROW(ParseToolVersion(QStringLiteral("1.x.3"), version), core::EConvertError);
    EXPECT_THROW(ParseToolVersion(QStringLiteral("1.256.3"), version), core::ERangeError);
}

TEST(DeviceInfoArguments, AFailedCommandGivesTheCmrDefault)
{
    TKVRTLinuxClient client;
    client.SetIPAddress(QStringLiteral("192.168.10.99")); // no device there: nothing is sent
    std::int16_t value = 0;
    EXPECT_FALSE(client.DeviceInfoTool().GetCmrSetting(1, 0, 0, false, value));
    EXPECT_EQ(value, 127);
}

TEST(LinuxReplies, OkRepliesPathsAndQuoting)
{
    EXPECT_FALSE(IsOkReply(QStringLiteral("OK")));
    EXPECT_TRUE(IsOkReply(QStringLiteral("OK:")));
    EXPECT_FALSE(IsOkReply(QStringLiteral("ok:done")));
    EXPECT_EQ(IncludeRemoteTrailingPathDelimiter(QString()), QString());
    EXPECT_EQ(IncludeRemoteTrailingPathDelimiter(QStringLiteral("/opt")), QStringLiteral("/opt/"));
    EXPECT_EQ(ExcludeRemoteTrailingPathDelimiter(QString()), QString());
    EXPECT_EQ(ExcludeRemoteTrailingPathDelimiter(QStringLiteral("/opt/")), QStringLiteral("/opt"));
    EXPECT_EQ(RemoteShellQuote(QStringLiteral("it's")), QStringLiteral("'it'\\''s'"));
    EXPECT_TRUE(IsDottedIPv4Address(QStringLiteral("255.255.255.0")));
    for (const char* bad : {"256.1.1.1", "1.2.3", "1.2.3.4 ", "1.2.3.-4", "a.b.c.d"})
        EXPECT_FALSE(IsDottedIPv4Address(QString::fromLatin1(bad))) << bad;
    EXPECT_FALSE(IsPlainRemoteFileName(QStringLiteral("../etc")));
    EXPECT_FALSE(IsPlainRemoteFileName(QStringLiteral("..")));
    EXPECT_TRUE(IsPlainRemoteFileName(QStringLiteral("module 1.json")));
}

} // namespace
} // namespace velmora::network
