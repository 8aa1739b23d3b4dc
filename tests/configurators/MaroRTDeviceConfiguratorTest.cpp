// The network configurator against the sshd fixture's fake device: what a commit asks the
// device-information tool (order, targets, keys, values), the regeneration of the description,
// the flag couplings, the texts and the failures that must reach the caller.
#include "configurators/DeviceConfiguratorFactoryUnit.h"
#include "configurators/MaroRTDeviceConfiguratorUnit.h"

#include "network/KVRTLinuxClient.h"
#include "network/KVRTUnitUnderTest.h"
#include "network/SshdTestFixture.h"
#include "support/QtPrinters.h"
#include "support/net/TestSshd.h"

#include <QDir>
#include <QFile>

#include <tuple>

#include <gtest/gtest.h>

namespace velmora::configurators {
namespace {

// Empties a folder but keeps the folder itself. Hidden and system entries are listed too, since
// files starting with a dot and broken links would otherwise stay behind for the next test.
void ClearHostFolder(const QString& APath)
{
    QDir dir(APath);
    for (const QFileInfo& entry : dir.entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System)) {
        // isDir follows links, so a link to a directory would count as one. Testing for a link
        // first removes just the link and leaves the contents of its target alone.
        if (entry.isDir() && !entry.isSymLink())
            QDir(entry.absoluteFilePath()).removeRecursively();
        else
            QFile::remove(entry.absoluteFilePath());
    }
}

QByteArray DescriptionXml(int ASubType, int AModules)
{
    QByteArray xml = "<system><general><id>" + QByteArray::number(ASubType) + "</id><model>Unit</model>"
                     "<modeldisplayname>Unit</modeldisplayname><serialNumber>D77</serialNumber>"
                     "<systemserialnumber>S77</systemserialnumber><version>2023.4.1.7</version>"
                     "<hardwareversion>3.7.1.2</hardwareversion><structversion>4</structversion></general><amplifiers>";
    for (int i = 0; i < AModules; ++i)
        xml += "<amplifier index=\"" + QByteArray::number(i) + "\"><id>35.0.1.2</id><serialnumber>M" + QByteArray::number(i) +
               "</serialnumber><hwversion>1.2.3.4</hwversion></amplifier>";
    return xml + "</amplifiers></system>";
}

// Tests call Connect, edit through C() and commit, then judge the commit by the recorded tool
// calls. The getters cannot show a written value afterwards, because the fake keeps answering with
// the same description.
class MaroRTConfiguratorTest : public network::networktests::TSshdTestSuite {
protected:
    void SetUp() override
    {
        TSshdTestSuite::SetUp();
        // A skip or fatal failure in the base SetUp only returns from that function, so it has to
        // be asked for here before the server is used.
        if (IsSkipped() || HasFatalFailure())
            return;
        // The server is shared by the tests of the suite, so files, replies and logs of the
        // previous test are cleared first.
        for (const char* folder : {"/opt", "/app", "/tmp", "/fakedevice/reply", "/fakedevice/log"})
            ClearHostFolder(Sshd().HostPath(QString::fromLatin1(folder)));
        QDir(Sshd().HostPath(QStringLiteral("/fakedevice/data"))).removeRecursively();
        // The folder was just removed altogether; writing this empty file creates it again, and
        // the next line does the same for the log folder.
        ASSERT_TRUE(Sshd().WriteDeviceFile(QStringLiteral("/fakedevice/data/.keep"), {}));
        ASSERT_TRUE(Sshd().WriteDeviceFile(QStringLiteral("/fakedevice/log/.keep"), {}));
        for (const char* script : {"platform_control.sh", "network_control.sh", "wlan_control.sh"})
            ASSERT_TRUE(Sshd().InstallFake(QString::fromLatin1(script), QStringLiteral("/opt/marokin/scripts/") + QLatin1String(script)));
        ASSERT_TRUE(Sshd().SetFakeReply(QStringLiteral("platform_control.sh@info"), "OK:booted"));
        ASSERT_TRUE(Sshd().InstallFake(QStringLiteral("deviceinfo"), QStringLiteral("/opt/marokin/software/tools/deviceinfo")));
        ASSERT_TRUE(Sshd().SetFakeReply(QStringLiteral("deviceinfo@version"), "1.2.3\n"));
    }
    void TearDown() override
    {
        // The configurator was given the unit's raw pointer, so it goes first, and both go before
        // the base class ends its part.
        FConfigurator.reset();
        FUnit.reset();
        TSshdTestSuite::TearDown();
    }
    // A connected unit of the sub type and a loaded configurator for it; the device-information
    // tool's log starts empty.
    void Connect(int ASubType, int AModules, const QByteArray& AFlagsMask)
    {
        const QByteArray xml = DescriptionXml(ASubType, AModules);
        ASSERT_TRUE(Sshd().WriteDeviceFile(QStringLiteral("/opt/marokin/scripts/system.xml"), xml));
        // The same text serves as the stored file and as the answer to a regeneration. After a
        // commit the reload therefore shows the original values again, such as serial number D77.
        ASSERT_TRUE(Sshd().SetFakeReply(QStringLiteral("platform_control.sh@sysinfo"), xml));
        ASSERT_TRUE(Sshd().WriteDeviceFile(QStringLiteral("/fakedevice/data/device/flagsmask"), AFlagsMask));
        FUnit = devices::TUnitUnderTest::Create<network::TKVRTUnitUnderTest>();
        FUnit->RTLinux().SSHClient().SetPassword(Sshd().Password());
        FUnit->RTLinux().SetTempFolder(FLocal.path());
        FUnit->SetIPAddress(network::networktests::SshdTestDevice);
        ASSERT_TRUE(FUnit->Connect());
        FConfigurator = TDeviceConfiguratorFactory::CreateDeviceConfigurator(FUnit.get());
        ASSERT_NE(dynamic_cast<TMaroRTDeviceConfigurator*>(FConfigurator.get()), nullptr);
        ASSERT_TRUE(FConfigurator->Initialize(FUnit.get()));
        FConfigurator->DiscardChanges();
        // Connecting and loading call the tools as well. With both logs cleared here, SetCalls and
        // Regenerations report only what the test itself causes.
        Sshd().ClearFakeCalls(QStringLiteral("deviceinfo"));
        Sshd().ClearFakeCalls(QStringLiteral("platform_control.sh"));
    }
    // The "-s" calls of the tool as "target key value".
    static QStringList SetCalls()
    {
        QStringList calls;
        for (const QStringList& argv : Sshd().FakeCalls(QStringLiteral("deviceinfo"))) {
            const int set = argv.indexOf(QStringLiteral("-s"));
            if (set < 0)
                continue;
            // Each value is the argument right after its switch, so the switches may come in any
            // order: "-p device -s id -v 200" becomes "device id 200".
            const int target = argv.indexOf(QStringLiteral("-p"));
            const int value = argv.indexOf(QStringLiteral("-v"));
            calls << argv.value(target + 1) + QLatin1Char(' ') + argv.value(set + 1) + QLatin1Char(' ') + argv.value(value + 1);
        }
        return calls;
    }
    static int Regenerations()
    {
        int count = 0;
        for (const QStringList& argv : Sshd().FakeCalls(QStringLiteral("platform_control.sh")))
            count += argv.contains(QStringLiteral("sysinfo")) ? 1 : 0;
        return count;
    }
    TDeviceConfigurator& C() { return *FConfigurator; }

    std::unique_ptr<network::TKVRTUnitUnderTest> FUnit;
    std::unique_ptr<TDeviceConfigurator> FConfigurator;
};

TEST_F(MaroRTConfiguratorTest, ACommitWritesTheChangedItemsInTheTableOrderAndRegenerates)
{
    Connect(200, 2, "0");
    EXPECT_EQ(C().GetSerialNumber(), "D77");
    EXPECT_EQ(C().GetHWVersion(), "3.7.1.2");
    EXPECT_EQ(C().GetSubType(), 200);
    // The items are set in a different order from the one expected below, which shows that the
    // commit follows its own table.
    C().SetIsRack(true);
    C().SetStructKey(9);
    // The same value as already loaded. It is still written, since "device id 200" is among the
    // expected calls: setting an item marks it without comparing.
    C().SetSubType(200);
    C().SetSerialNumber("ABC1");
    C().SetHWVersion("4.1.0.0");
    C().SetHWVersion("4.1.0"); // refused
    QStringList lines;
    C().CommitChanges(lines);
    EXPECT_TRUE(lines.isEmpty()) << lines.join('\n').toStdString();
    // Grenwit: rack is bit 3; no fan means fanless, which a zero mask already says.
    EXPECT_EQ(SetCalls(), QStringList({"device hwversion 4.1.0.0", "device serialnumber ABC1", "device id 200",
                                       "device structkey 9", "device flagsmask 8"}));
    EXPECT_EQ(Regenerations(), 1);
    EXPECT_FALSE(C().HasUnsavedChanges());
}

TEST_F(MaroRTConfiguratorTest, ReadOnlyWritesNothingButRegeneratesAndReloads)
{
    Connect(200, 1, "0");
    C().SetReadOnly(true);
    C().SetSerialNumber("ABC1");
    C().SetIsDemo(true);
    // Success although nothing was written: in read-only mode the skipped edits are no failure.
    EXPECT_TRUE(C().CommitChanges());
    EXPECT_TRUE(SetCalls().isEmpty());
    EXPECT_EQ(Regenerations(), 1);
    EXPECT_EQ(C().GetSerialNumber(), "D77");
    EXPECT_FALSE(C().GetIsDemo());
}

TEST_F(MaroRTConfiguratorTest, FlagCouplings)
{
    Connect(106, 1, "0");
    // The stronger property brings the weaker one along: waterproof sets rugged, and highly
    // isolated sets isolated. In the other direction, clearing isolated also clears highly
    // isolated, so the two cannot contradict each other.
    C().SetIsWaterproof(true);
    EXPECT_TRUE(C().GetIsRugged());
    C().SetIsHighIsolated(true);
    EXPECT_TRUE(C().GetIsIsolated());
    C().SetIsIsolated(false);
    EXPECT_FALSE(C().GetIsHighIsolated());
}

// A line without a flags mask cannot keep a changed flag: the commit says so instead of
// answering success, and still writes the sample rate the item group carries.
TEST_F(MaroRTConfiguratorTest, AFlagChangeOnAVovUnitIsAnErrorButTheSampleRateIsWritten)
{
    // Ten modules are described but the maximum stays at 8, so 7 is the last valid index whatever
    // the description lists.
    Connect(0, 10, "0");
    EXPECT_EQ(C().GetFlagsString(), "Isolated");
    EXPECT_EQ(C().GetMaxNumberOfModules(), 8);
    EXPECT_TRUE(C().IsValidModuleIndex(7));
    EXPECT_FALSE(C().IsValidModuleIndex(8));
    C().SetMaxSampleRate(20000);
    EXPECT_TRUE(C().CommitChanges());
    EXPECT_EQ(SetCalls(), QStringList{"device maxdevicesamplerate 20000"});
    Sshd().ClearFakeCalls(QStringLiteral("deviceinfo"));
    // The reload shows the unit's own reading again.
    const QString rate = QString::number(C().GetMaxSampleRate());
    C().SetIsDemo(true);
    QStringList lines;
    C().CommitChanges(lines);
    EXPECT_EQ(lines, QStringList{"ERROR: Failed to write flags mask"});
    // Only the flag was edited, yet the sample rate goes out again with its reloaded value, as
    // both belong to one item group. The failed mask does not stop that write.
    EXPECT_EQ(SetCalls(), QStringList{"device maxdevicesamplerate " + rate});
}

TEST_F(MaroRTConfiguratorTest, ModuleItemsGoToTheirModule)
{
    Connect(200, 2, "0");
    // Module 1 is edited before module 0, but the calls come out module by module in ascending
    // order. The refused three-part version after it leaves the first edit in place.
    C().SetModuleHWVersion(1, "9.8.7.6");
    C().SetModuleHWVersion(1, "9.8.7"); // refused
    C().SetModuleSerialNumber(0, "5A");
    EXPECT_TRUE(C().CommitChanges());
    EXPECT_EQ(SetCalls(), QStringList({"0 serialnumber 5A", "1 hwversion 9.8.7.6"}));
}

// A device that no longer answers: every item and the regeneration are reported, the commit goes
// on with the next item.
TEST_F(MaroRTConfiguratorTest, ADeviceThatNoLongerAnswersFailsEveryItem)
{
    Connect(200, 1, "0");
    // Changed only after loading, and followed by a disconnect: the open session would go on
    // working, while a new login with this password fails.
    FUnit->RTLinux().SSHClient().SetPassword(QStringLiteral("not the password"));
    FUnit->RTLinux().SSHClient().Disconnect();
    C().SetSerialNumber("ABC1");
    C().SetStructVersion(5);
    C().SetModuleHWVersion(0, "9.8.7.6");
    QStringList lines;
    C().CommitChanges(lines);
    EXPECT_EQ(lines, QStringList({"ERROR: Failed to write serial number", "ERROR: Failed to write structure version.",
                                  "ERROR: Failed to write hardware version for module 0, M0",
                                  "ERROR: Failed to regenerate System XML."}));
}

TEST_F(MaroRTConfiguratorTest, AModuleIdOfAnotherTypeOrFirmwareIsRefusedAndTheIdIsNeverWritten)
{
    Connect(200, 1, "0");
    // Type 36 does not match the module's 35, and the next id has 2 instead of 1 as its third
    // part. Both are dropped without marking anything.
    C().SetModuleId(0, "36.0.1.2");
    C().SetModuleId(0, "35.0.2.2");
    EXPECT_FALSE(C().HasUnsavedChanges());
    C().SetModuleId(0, "35.3.1.5");
    EXPECT_EQ(C().GetModuleId(0), "35.3.1.5");
    QStringList lines;
    C().CommitChanges(lines);
    EXPECT_TRUE(lines.isEmpty()) << lines.join('\n').toStdString();
    EXPECT_EQ(SetCalls(), QStringList({"0 connectortype 5", "0 hwcapabilities 3"}));
}

// Two definitions of module type 35 that differ in their connector.
TEST_F(MaroRTConfiguratorTest, AConnectorChangeAlsoChangesTheIdsLastPartButNotTheDevicesId)
{
    for (const auto& [file, id, connector] : {std::tuple{"bnc.json", "35.0.1.2", "BNC"}, std::tuple{"dsub.json", "35.0.1.5", "DSUB9"}})
        ASSERT_TRUE(Sshd().WriteDeviceFile(QStringLiteral("/opt/marokin/software/app/amplifiers/") + QLatin1String(file),
                                           QByteArray(R"({"properties":{"ModuleName":{"defaultValue":"","readOnlyValue":"LV-8"},)") +
                                               R"("AmplifierID":{"defaultValue":")" + id + R"("},)" +
                                               R"("Connector":{"defaultValue":{"values":[{"value":")" + connector + R"("}]}}}})"));
    Connect(200, 1, "0");
    EXPECT_EQ(C().GetModuleConnector(0), "BNC");
    const TCodeNameDict connectors = C().CreateModuleConnectorsDict(0);
    EXPECT_EQ(connectors.value(5), "DSUB9");
    // Neither definition has this connector, so the edit is dropped. DSUB9 is offered under key 5,
    // the last part of its definition's id, and choosing it turns the module's id into 35.0.1.5.
    C().SetModuleConnector(0, "LEMO");
    EXPECT_FALSE(C().HasUnsavedChanges());
    C().SetModuleConnector(0, "DSUB9");
    EXPECT_EQ(C().GetModuleConnector(0), "DSUB9");
    EXPECT_EQ(C().GetModuleId(0), "35.0.1.5");
    EXPECT_TRUE(C().CommitChanges());
    EXPECT_EQ(SetCalls(), QStringList{"0 connectortype 5"});
}

} // namespace
} // namespace velmora::configurators
