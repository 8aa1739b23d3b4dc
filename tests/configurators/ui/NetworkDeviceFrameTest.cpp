// The network frame over the network configurator against the sshd fixture's fake device: the
// structure key in hexadecimal, refused numbers, and the maintenance commands with their question,
// their calls of the device-structure tool and their outcomes, and the module grid of the described
// module.
#include "configurators/ui/MaroRTDeviceFrameUnit.h"

#include "configurators/MaroRTDeviceConfiguratorUnit.h"
#include "configurators/ui/FrameTestSupport.h"

#include "network/KVRTLinuxClient.h"
#include "network/KVRTUnitUnderTest.h"
#include "network/SshdTestFixture.h"
#include "support/QtPrinters.h"
#include "support/net/TestSshd.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

namespace velmora::configurators {
namespace {

using namespace frametests;

void ClearFrameHostFolder(const QString& APath)
{
    QDir dir(APath);
    for (const QFileInfo& entry : dir.entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System)) {
        if (entry.isDir() && !entry.isSymLink())
            QDir(entry.absoluteFilePath()).removeRecursively();
        else
            QFile::remove(entry.absoluteFilePath());
    }
}

QByteArray FrameDescriptionXml()
{
    return "<system><general><id>200</id><model>Unit</model><modeldisplayname>Unit</modeldisplayname>"
           "<serialNumber>D77</serialNumber><systemserialnumber>S77</systemserialnumber><version>2023.4.1.7</version>"
           "<hardwareversion>3.7.1.2</hardwareversion><structversion>4</structversion></general><amplifiers>"
           "<amplifier index=\"0\"><id>35.0.1.2</id><serialnumber>M0</serialnumber><hwversion>1.2.3.4</hwversion>"
           "</amplifier></amplifiers></system>";
}

class NetworkDeviceFrameTest : public network::networktests::TSshdTestSuite {
protected:
    void SetUp() override
    {
        TSshdTestSuite::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        for (const char* folder : {"/opt", "/app", "/tmp", "/fakedevice/reply", "/fakedevice/log"})
            ClearFrameHostFolder(Sshd().HostPath(QString::fromLatin1(folder)));
        QDir(Sshd().HostPath(QStringLiteral("/fakedevice/data"))).removeRecursively();
        ASSERT_TRUE(Sshd().WriteDeviceFile(QStringLiteral("/fakedevice/data/.keep"), {}));
        ASSERT_TRUE(Sshd().WriteDeviceFile(QStringLiteral("/fakedevice/log/.keep"), {}));
        for (const char* script : {"platform_control.sh", "network_control.sh", "wlan_control.sh"})
            ASSERT_TRUE(Sshd().InstallFake(QString::fromLatin1(script), QStringLiteral("/opt/marokin/scripts/") + QLatin1String(script)));
        ASSERT_TRUE(Sshd().SetFakeReply(QStringLiteral("platform_control.sh@info"), "OK:booted"));
        ASSERT_TRUE(Sshd().InstallFake(QStringLiteral("deviceinfo"), QStringLiteral("/opt/marokin/software/tools/deviceinfo")));
        ASSERT_TRUE(Sshd().SetFakeReply(QStringLiteral("deviceinfo@version"), "1.2.3\n"));
        ASSERT_TRUE(Sshd().InstallFake(QStringLiteral("initdevice"), QStringLiteral("/opt/marokin/software/tools/initdevice")));
        const QByteArray xml = FrameDescriptionXml();
        ASSERT_TRUE(Sshd().WriteDeviceFile(QStringLiteral("/opt/marokin/scripts/system.xml"), xml));
        ASSERT_TRUE(Sshd().SetFakeReply(QStringLiteral("platform_control.sh@sysinfo"), xml));
        ASSERT_TRUE(Sshd().WriteDeviceFile(QStringLiteral("/fakedevice/data/device/flagsmask"), "0"));
        FUnit = devices::TUnitUnderTest::Create<network::TKVRTUnitUnderTest>();
        FUnit->RTLinux().SSHClient().SetPassword(Sshd().Password());
        FUnit->RTLinux().SetTempFolder(FLocal.path());
        FUnit->SetIPAddress(network::networktests::SshdTestDevice);
        ASSERT_TRUE(FUnit->Connect());
        FConfigurator = TDeviceConfiguratorFactory::CreateDeviceConfigurator(FUnit.get());
        ASSERT_NE(dynamic_cast<TMaroRTDeviceConfigurator*>(FConfigurator.get()), nullptr);
        FFrame = CreateBoundFrame<TMaroRTDeviceFrame>(FUnit.get(), FConfigurator.get());
        ASSERT_NE(FFrame, nullptr);
        FFrame->SetAdvancedMode(true);
        FFrame->UpdateVisible();
        Sshd().ClearFakeCalls(QStringLiteral("deviceinfo"));
        Sshd().ClearFakeCalls(QStringLiteral("initdevice"));
    }
    void TearDown() override
    {
        FFrame.reset();
        FConfigurator.reset();
        FUnit.reset();
        TSshdTestSuite::TearDown();
    }
    // The arguments of every call of the device-structure tool.
    static QStringList InitDeviceCalls()
    {
        QStringList calls;
        for (const QStringList& argv : Sshd().FakeCalls(QStringLiteral("initdevice")))
            calls << argv.mid(1).join(QLatin1Char(' '));
        return calls;
    }
    TDeviceConfigurator& C() { return *FConfigurator; }
    TMaroRTDeviceFrame& F() { return *FFrame; }

    std::unique_ptr<network::TKVRTUnitUnderTest> FUnit;
    std::unique_ptr<TDeviceConfigurator> FConfigurator;
    std::unique_ptr<TMaroRTDeviceFrame> FFrame;
    TMessageRecorder FMessages;
};

TEST_F(NetworkDeviceFrameTest, TheStructureKeyIsHexadecimalAndRefusedNumbersLeaveTheirItems)
{
    EXPECT_EQ(F().EditSerialNumber->Edit()->text(), "D77");
    Type(F().EditStructKey, QStringLiteral("1F"));
    EXPECT_FALSE(F().EditStructKey->Invalid());
    EXPECT_EQ(C().GetStructKey(), 31u);
    struct TCase {
        controls::TKVEditPropertyItem* Row;
        const char* Text;
    };
    const std::uint32_t vcxo = static_cast<std::uint32_t>(C().GetVCXO());
    const std::uint8_t modules = C().GetNumberOfModules();
    for (const TCase& c : {TCase{F().EditStructKey, "1G"}, TCase{F().EditStructKey, "100000000"},
                           TCase{F().EditVCXO, "4294967296"}, TCase{F().EditVCXO, "-1"},
                           TCase{F().EditNumberOfModules, "two"}, TCase{F().EditNumberOfModules, "256"}}) {
        SCOPED_TRACE(c.Text);
        Type(c.Row, QString::fromLatin1(c.Text));
        EXPECT_TRUE(c.Row->Invalid());
    }
    EXPECT_EQ(C().GetStructKey(), 31u);
    EXPECT_EQ(C().GetVCXO(), vcxo);
    EXPECT_EQ(C().GetNumberOfModules(), modules);
    // Shown back in hexadecimal; it reaches the device-information tool as the number typed.
    Type(F().EditStructKey, QStringLiteral("1F"));
    F().UpdateFrame();
    EXPECT_EQ(F().EditStructKey->Edit()->text(), "1F");
    F().CommitChanges();
    EXPECT_EQ(FMessages.Texts(), QStringList{"Changes were written successfully."});
    bool written = false;
    for (const QStringList& argv : Sshd().FakeCalls(QStringLiteral("deviceinfo")))
        written = written || (argv.contains("structkey") && argv.contains("31"));
    EXPECT_TRUE(written);
}

TEST_F(NetworkDeviceFrameTest, MaintenanceCommandsAskWhereTheyMustAndReportBothOutcomes)
{
    const QString warning = QStringLiteral("This operation will reset data structure of the device\r\n"
                                           "(delete serial numbers, HW versions, settings...).\r\n"
                                           "Are you really sure you want to continue?");
    struct TCase {
        const char* Name;
        controls::TKVButtonPropertyItem* Row;
        std::vector<core::TModalResult> Answers;
        bool SessionLost;
        QStringList Calls;
        QStringList Messages;
    };
    const TCase cases[] = {
        {"reset: no", F().ButtonResetDevice, {core::mrNo}, false, {}, {warning}},
        {"reset: cancel", F().ButtonResetDevice, {core::mrCancel}, false, {}, {warning}},
        {"reset: yes", F().ButtonResetDevice, {core::mrYes}, false, {"--reset"}, {warning, "Device structure reset."}},
        {"initialize", F().ButtonInitializeDevice, {}, false, {"--init"}, {"Device structure initialized."}},
        // The device went away: the command reaches nothing and must not be reported as done.
        {"reset fails", F().ButtonResetDevice, {core::mrYes}, true, {}, {warning, "Error: \"Reset device structure\" failed."}},
        {"initialize fails", F().ButtonInitializeDevice, {}, true, {}, {"Error: \"Initialize device structure\" failed."}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        Sshd().ClearFakeCalls(QStringLiteral("initdevice"));
        if (c.SessionLost) {
            FUnit->RTLinux().SSHClient().SetPassword(QStringLiteral("not the password"));
            Sshd().KillSessions();
        }
        FMessages.Shown.clear();
        FMessages.Answers.assign(c.Answers.begin(), c.Answers.end());
        EXPECT_TRUE(Shown(c.Row));
        EXPECT_TRUE(Editable(c.Row));
        c.Row->OnButtonClick(c.Row, c.Row->DefaultButton());
        EXPECT_EQ(InitDeviceCalls(), c.Calls);
        EXPECT_EQ(FMessages.Texts(), c.Messages);
    }
    // Outside advanced mode the structure commands are hidden; the description file's stays.
    F().SetAdvancedMode(false);
    F().UpdateVisible();
    EXPECT_FALSE(Shown(F().ButtonResetDevice));
    EXPECT_FALSE(Shown(F().ButtonInitializeDevice));
    EXPECT_TRUE(Shown(F().ButtonRegenerateSystemXML));
}

TEST_F(NetworkDeviceFrameTest, TheModuleGridShowsTheDescribedModuleAndTypedCellsReachItsItems)
{
    // Columns: index, name, connector, SN, cal. date, id, FW version, HW version, HW capabilities.
    ASSERT_TRUE(C().GetModuleDetected(0));
    ASSERT_GE(F().ModulesGrid->StaticRowCount(), 2);
    struct TCase {
        int Col;
        const char* Text;
        bool Editable;
    };
    const TCase shown[] = {{0, "1", false}, {3, "M0", true}, {5, "35.0.1.2", true}, {7, "1.2.3.4", true}};
    for (const TCase& c : shown) {
        SCOPED_TRACE(c.Col);
        EXPECT_EQ(Cell(F().ModulesGrid, c.Col, 1).Text, c.Text);
        EXPECT_EQ(Cell(F().ModulesGrid, c.Col, 1).Editable, c.Editable);
    }
    // What the operator types goes to the item of that column's module.
    const auto type = [this](int ACol, const QString& AText) {
        controls::TKVCellInput input;
        input.SetText(AText);
        F().KVDrawGridOverviewModulesCellInput(ACol, 1, input);
    };
    // A module serial number is hexadecimal: another text leaves the item as it was.
    type(3, QStringLiteral("M9"));
    EXPECT_EQ(C().GetModuleSerialNumber(0), "M0");
    type(3, QStringLiteral("D0A1"));
    type(7, QStringLiteral("2.0.0.1"));
    EXPECT_EQ(C().GetModuleSerialNumber(0), "D0A1");
    EXPECT_EQ(C().GetModuleHWVersion(0), "2.0.0.1");
    EXPECT_EQ(Cell(F().ModulesGrid, 3, 1).Text, "D0A1");
    // Outside advanced mode the module's serial number and id are locked, in read-only mode every cell.
    F().SetAdvancedMode(false);
    EXPECT_FALSE(Cell(F().ModulesGrid, 3, 1).Editable);
    EXPECT_FALSE(Cell(F().ModulesGrid, 5, 1).Editable);
    EXPECT_TRUE(Cell(F().ModulesGrid, 7, 1).Editable);
    F().SetReadOnly(true);
    for (int col = 0; col < F().ModulesGrid->ColCount(); ++col) {
        SCOPED_TRACE(col);
        EXPECT_FALSE(Cell(F().ModulesGrid, col, 1).Editable);
    }
}

} // namespace
} // namespace velmora::configurators
