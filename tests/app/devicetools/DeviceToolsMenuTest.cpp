// The device tools menu: which entries show and which are enabled (mode x advanced x ERP user x
// slave unit), that only a right click outside automation mode opens it, the Box, Rack and
// EtherCAT toggles on a simulated device, and "Initialize modules..." over fake modules.
#include "app/devicetools/DeviceToolsUnit.h"

#include "app/devicelist/DeviceListFixture.h"
#include "configurators/DeviceConfiguratorFactoryUnit.h"
#include "amplifiers/AmplifierBusInstall.h"
#include "core/ui/UserDialogs.h"
#include "devices/KVAmplBus.h"
#include "devices/KVDadezMemoryRecords.h"
#include "devices/layer/DeviceLayerStation.h"
#include "devices/layer/KVDaqControllerUnit.h"
#include "devices/uut/UnitUnderTestFactoryUnit.h"

#include <QAction>
#include <QMenu>
#include <QTest>

#include <set>

namespace velmora::app {
namespace {

using devices::cdmCurrentClamps;
using devices::cdmNormal;
using devices::cdmTEDS;

// Turns the rule array into a list of short labels, so a whole menu state can be compared as one
// line of text. Only Visible is read here; Enabled is tested separately below.
QStringList DeviceToolsMenuVisible(const TDeviceToolsMenuFacts& AFacts)
{
    // The labels are positional: names[i] describes rules[i], so the table must keep the order of
    // the entry enum. A new entry in the middle of the enum shifts each later label, and one
    // without a label leaves a null pointer at the end, which shows up as an empty word. "|1" to
    // "|4" stand for the dividers.
    static const char* const names[dteEntryCount] = {
        "Specs", "Xml",   "Pdf",    "ViewCal", "|1",      "ErpSerial", "ErpTask", "|2",      "InitModules", "Box",   "Rack",
        "Ecat",  "|3",    "KviInit", "KviChange", "CalDate", "FixAcc",    "Purge",   "HwVersion", "|4",       "Clamp", "ClampCal"};
    QStringList visible;
    const auto rules = DeviceToolsMenuRules(AFacts);
    for (int i = 0; i < dteEntryCount; ++i)
        if (rules[std::size_t(i)].Visible)
            visible << QString::fromLatin1(names[i]);
    return visible;
}

TEST(DeviceToolsMenu, VisibleEntriesFollowModeAdvancedAndTheERPUser)
{
    // Expected entries are listed in enum order with single spaces, as the comparison is made on
    // the joined text. The last two rows differ only in HighCurrent, which adds Clamp; ClampCal
    // shows in both.
    const struct {
        devices::TCalDeviceMode Mode;
        bool Advanced, ERPUser, HighCurrent;
        const char* Visible;
    } cases[] = {
        {cdmNormal, false, false, false, "Xml Pdf Ecat |3"},
        {cdmNormal, false, true, false, "Xml Pdf ErpSerial ErpTask |2 Ecat |3"},
        {cdmNormal, true, false, false, "Specs Xml Pdf ViewCal |1 InitModules Box Rack Ecat |3"},
        {cdmTEDS, false, false, false, "Xml Pdf"},
        {cdmTEDS, false, true, false, "Xml Pdf ErpSerial ErpTask |2"},
        {cdmTEDS, true, false, false, "Specs Xml Pdf ViewCal |1 KviInit KviChange CalDate FixAcc Purge HwVersion |4"},
        {cdmCurrentClamps, false, true, true, "ErpSerial ErpTask |2"},
        {cdmCurrentClamps, true, false, false, "Specs ViewCal |1 ClampCal"},
        {cdmCurrentClamps, true, false, true, "Specs ViewCal |1 Clamp ClampCal"},
    };
    for (const auto& c : cases) {
        TDeviceToolsMenuFacts facts;
        facts.Mode = c.Mode;
        facts.Advanced = c.Advanced;
        facts.ERPUser = c.ERPUser;
        facts.HighCurrent = c.HighCurrent;
        // Each row runs with and without a slave unit against the same expected text, which pins
        // that SlaveUnit has no influence on visibility. It acts on Enabled only.
        for (bool slave : {false, true}) {
            facts.SlaveUnit = slave;
            SCOPED_TRACE(QStringLiteral("mode %1 advanced %2 erp %3 high current %4 slave %5")
                             .arg(int(c.Mode)).arg(c.Advanced).arg(c.ERPUser).arg(c.HighCurrent).arg(slave)
                             .toStdString());
            EXPECT_EQ(DeviceToolsMenuVisible(facts).join(QLatin1Char(' ')), QString::fromLatin1(c.Visible));
        }
    }
}

TEST(DeviceToolsMenu, EnablingFollowsTheSelectedUnitAndTheERPRecords)
{
    // The first five columns are input, the last five the expected Enabled values. The folders
    // follow Slave alone, ViewCal needs a slave without unit amplifiers, and InitModules needs a
    // slave with USB amplifiers. In the fourth row both amplifier facts are set, so ViewCal is off
    // and InitModules on; in the last row they are set without a slave and nothing is enabled.
    const struct {
        bool Slave, UnitAmplifiers, USBAmplifiers, Serial, Task;
        bool Folders, ViewCal, InitModules, ErpSerial, ErpTask;
    } cases[] = {
        {false, false, false, false, false, false, false, false, false, false},
        {true, false, false, false, false, true, true, false, false, false},
        {true, true, false, true, false, true, false, false, true, false},
        {true, true, true, false, true, true, false, true, false, true},
        {false, true, true, false, false, false, false, false, false, false},
    };
    for (const auto& c : cases) {
        // Fresh facts per row keep one case from leaking into the next. Advanced and ERPUser stay
        // on throughout, so differences in the results come from the unit and the ERP records.
        TDeviceToolsMenuFacts facts;
        facts.Advanced = true;
        facts.ERPUser = true;
        facts.SlaveUnit = c.Slave;
        facts.UnitAmplifiers = c.UnitAmplifiers;
        facts.USBAmplifiers = c.USBAmplifiers;
        facts.ERPSerialValid = c.Serial;
        facts.IsoTaskValid = c.Task;
        const auto rules = DeviceToolsMenuRules(facts);
        SCOPED_TRACE(::testing::Message() << "slave " << c.Slave << " amplifiers " << c.UnitAmplifiers << "/"
                                          << c.USBAmplifiers);
        EXPECT_EQ(rules[dteOpenDeviceReportXmlFolder].Enabled, c.Folders);
        EXPECT_EQ(rules[dteOpenDeviceReportPdfFolder].Enabled, c.Folders);
        EXPECT_EQ(rules[dteViewDeviceCalibrationData].Enabled, c.ViewCal);
        EXPECT_EQ(rules[dteInitializeModules].Enabled, c.InitModules);
        EXPECT_EQ(rules[dteOpenSerialOnERP].Enabled, c.ErpSerial);
        EXPECT_EQ(rules[dteOpenCalibrationTaskOnERP].Enabled, c.ErpTask);
        // These entries stay enabled for every row, even without a slave unit. Enabled is
        // calculated whether or not the entry is visible: the KVI and clamp entries belong to
        // different modes, yet both are checked under the same facts.
        for (TDeviceToolsEntry always : {dteGenerateSpecs, dteToggleBoxOption, dteToggleRackOption,
                                         dteToggleEtherCATOption, dteInitializeKVIAdapters, dteInitializeCurrentClamp})
            EXPECT_TRUE(rules[always].Enabled) << int(always);
    }
}

using devicelisttest::DeviceListFrameTest;
using devicelisttest::TFrameTestUnit;

class DeviceToolsFrameTest : public DeviceListFrameTest {
protected:
    // Looks the widget up by object name, which yields null if the name in the frame changes.
    QWidget* PaintBox() const { return FFrame->findChild<QWidget*>(QStringLiteral("PaintBoxDevicePreview")); }
    // Reads each action's own visible flag, not whether the menu is on screen, and returns the
    // object names in menu order. Dividers are actions too and therefore appear in the list.
    QStringList VisibleMenuNames() const
    {
        QStringList names;
        for (QAction* action : FFrame->DevicePopup()->actions())
            if (action->isVisible())
                names << action->objectName();
        return names;
    }
};

// Steps through left click, right click in automation mode and right click in normal operation on
// one frame. The options change while the frame is alive, so the test also pins that they are read
// at click time rather than when the frame is built.
TEST_F(DeviceToolsFrameTest, OnlyARightClickOutsideAutomationModeOpensTheMenuWithTheRulesApplied)
{
    TFrameTestUnit* unit = AddUnit();
    unit->A.PreviewHeight = 100;
    InstallUnits(unit);
    MakeFrame();
    FFrame->show();
    // The pointer is fetched once and used for every opening, so the frame has to keep the same
    // menu object and update its actions.
    QMenu* menu = FFrame->DevicePopup();

    QTest::mouseClick(PaintBox(), Qt::LeftButton);
    EXPECT_FALSE(menu->isVisible());

    FOptions.SetAutomationModeEnabled(true);
    QTest::mouseClick(PaintBox(), Qt::RightButton);
    EXPECT_FALSE(menu->isVisible());

    FOptions.SetAutomationModeEnabled(false);
    // The click handler has to open the menu without waiting for a choice. A blocking exec() would
    // keep mouseClick from returning, and the checks after it would not be reached while the menu
    // is open.
    QTest::mouseClick(PaintBox(), Qt::RightButton);
    EXPECT_TRUE(menu->isVisible());
    // Normal mode, no advanced option, nobody logged in.
    EXPECT_EQ(VisibleMenuNames(), QStringList({"MenuItemOpenDeviceReportXmlFolder", "MenuItemOpenDeviceReportPdfFolder",
                                               "MenuItemDeviceToggleEtherCATOption", "MenuItemDeviceDivider3"}));
    menu->close();

    // Switched on after the first opening, so Box can only appear if the rules are applied again
    // each time the menu opens.
    FOptions.SetAdvancedModeEnabled(true);
    QTest::mouseClick(PaintBox(), Qt::RightButton);
    EXPECT_TRUE(VisibleMenuNames().contains(QStringLiteral("MenuItemDeviceToggleBoxOption")));
    // The test unit is not on a USB slave with amplifiers.
    EXPECT_FALSE(FFrame->DeviceTools().Action(dteInitializeModules)->isEnabled());
    menu->close();
}

// A configurator whose commit fails.
class TDeviceToolsFailingConfigurator : public configurators::TDeviceConfigurator {
public:
    void DiscardChanges() override {}
    // Failure travels solely through the text added to the list: there is no return value and
    // nothing is thrown. The caller has to inspect the list to notice it.
    void CommitChanges(QStringList& AList) override { AList << QStringLiteral("ERROR: Failed to write device ID"); }
    bool ClassSupports(devices::TUnitUnderTest*) const override { return true; }
    configurators::TDeviceFrameClass DeviceFrameClass() const override { return {}; }
};

// A missing capability ends the command with a warning, one per click and in click order. An
// error, by contrast, is reserved for a commit that was tried and failed, as the station test
// below shows.
TEST_F(DeviceToolsFrameTest, AToggleRefusesAUnitWithoutTheCapabilityAndReportsAFailedCommit)
{
    TFrameTestUnit* unit = AddUnit();
    InstallUnits(unit);
    MakeFrame();
    // The base properties support no flag.
    FFrame->DeviceTools().MenuItemDeviceToggleBoxOptionClick();
    FFrame->DeviceTools().MenuItemDeviceToggleRackOptionClick();
    FFrame->DeviceTools().MenuItemDeviceToggleEtherCATOptionClick();
    ASSERT_EQ(FMessages.size(), 3u);
    EXPECT_EQ(MessageTexts(), QStringList({"Device does not support Box flag.", "Device does not support Rack flag.",
                                           "Device does not support EtherCAT flag."}));
    for (const auto& message : FMessages)
        EXPECT_EQ(message.Type, core::mtWarning);
}

// ---- on a simulated device of the device layer with the USB unit under test

class DeviceToolsStationTest : public ::testing::Test {
protected:
    // Builds the chain from simulated device to frame. The global hooks and options come first,
    // then the device, then the controller that finds it, and finally the frame that shows the
    // selected unit. If an ASSERT here fails, the test body is skipped but TearDown still runs, so
    // it has to cope with a frame or controller that was never created.
    void SetUp() override
    {
        amplifiers::InstallAmplifierBus();
        ASSERT_TRUE(FDir.isValid());
        FOptions.SetDatabasePath(FDir.path());
        FOptions.SetAdvancedModeEnabled(true);
        // The global keeps the address of a fixture member, so TearDown has to clear it before the
        // fixture is destroyed. The same goes for the standard devices and the message hook, which
        // captures this.
        core::SetCalOptions(&FOptions);
        instruments::SetStandardExternalDevices(&FStandard);
        // Records the text and type and answers with the default button, so no real message box
        // can stop the test.
        core::SetMessageDialogHook([this](const QString& AMessage, core::TMsgDlgType AType, const core::TMsgDlgButtons&,
                                          core::TModalResult ADefault, core::TSoundFile) {
            FMessages.push_back({AMessage, AType});
            return ADefault;
        });
        devices::devicetests::TDeviceIdentity identity; // device id 4: Box, Rack and EtherCAT flags
        identity.Options = devices::OptEtherCAT;
        FDevice = FStation.AddDevice(1, identity);
        devices::TKVDaqController& daq = FDaq->Controller();
        // Autodetection is off only while the dispatcher is pumped and is on again before the
        // explicit Rescan below.
        daq.DaqInterfaces().SetDisableAutodetection(true);
        FStation.Dispatcher.Pump();
        daq.DaqInterfaces().SetDisableAutodetection(false);
        FController = std::make_unique<devices::TUnitUnderTestController>();
        FController->Rescan();
        // Exactly one unit is required, which also makes Items(0) valid on the next line.
        ASSERT_EQ(FController->UUTList().Count(), 1);
        FController->SetSelectedUUT(FController->UUTList().Items(0));
        FFrame = std::make_unique<TMKUSBDeviceFrame>();
        FFrame->SetUUTController(FController.get());
        FFrame->RefreshDevices(false);
        FFrame->InitFrame();
    }
    // Takes things down from the user to the used: the frame holds a raw pointer to the controller
    // and goes first, then the controller, then the DAQ instance. The dispatcher is pumped once
    // more before the remaining globals are reset, so later tests start without hooks from this
    // one.
    void TearDown() override
    {
        configurators::TDeviceConfiguratorFactory::SetCreateHook(nullptr);
        FFrame.reset();
        FController.reset();
        FDaq.reset();
        FStation.Dispatcher.Pump();
        devices::SetAmplBusFactory({});
        devices::TUnitUnderTestFactory::ResetUnitUnderTestClasses();
        core::SetMessageDialogHook(nullptr);
        instruments::SetStandardExternalDevices(nullptr);
        core::SetCalOptions(nullptr);
    }
    // Fetches the selected unit anew on each call. A toggle replaces the unit object, so a
    // reference kept across ToggleOption would dangle.
    devices::TUnitUnderTestProperties& Props() { return FController->SelectedUUT()->Properties(); }
    QStringList MessageTexts() const
    {
        QStringList texts;
        for (const auto& message : FMessages)
            texts << message.Text;
        return texts;
    }

    // Declared first, so it is constructed before FDaq and destroyed after all other members.
    devices::devicetests::TDeviceLayerStation FStation;
    std::unique_ptr<devices::TKVDaqControllerInstance> FDaq = std::make_unique<devices::TKVDaqControllerInstance>();
    QTemporaryDir FDir;
    core::TCalOptions FOptions;
    instruments::TStandardExternalDevices FStandard;
    std::vector<devicelisttest::TFrameTestMessage> FMessages;
    std::shared_ptr<platform::station::TSimulatedUsbDevice> FDevice;
    std::unique_ptr<devices::TUnitUnderTestController> FController;
    std::unique_ptr<TMKUSBDeviceFrame> FFrame;
};

TEST_F(DeviceToolsStationTest, TogglingAFlagTwiceRestoresWhatTheRescanRead)
{
    const struct {
        TDeviceToolsFlag Flag;
        const char* Name;
        // A pointer to member lets one loop body read a different flag per row.
        bool (devices::TUnitUnderTestProperties::*Read)();
        bool Before;
    } cases[] = {
        {dtfBox, "Box", &devices::TUnitUnderTestProperties::IsBox, false},
        {dtfRack, "Rack", &devices::TUnitUnderTestProperties::IsVerticalRack, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        // Both rows share one station, so the messages are cleared to leave exactly the two
        // successes of this row. The second toggle also returns the device to its initial state
        // for the next row.
        FMessages.clear();
        ASSERT_EQ((Props().*c.Read)(), c.Before);
        FFrame->DeviceTools().ToggleOption(c.Flag);
        // The rescan built a new unit that reads the device again.
        ASSERT_NE(FController->SelectedUUT(), nullptr);
        EXPECT_EQ((Props().*c.Read)(), !c.Before);
        FFrame->DeviceTools().ToggleOption(c.Flag);
        ASSERT_NE(FController->SelectedUUT(), nullptr);
        EXPECT_EQ((Props().*c.Read)(), c.Before);
        const QString success = QStringLiteral("Successfully toggled %1 flag.").arg(QLatin1String(c.Name));
        EXPECT_EQ(MessageTexts(), QStringList({success, success}));
    }
}

TEST_F(DeviceToolsStationTest, AFailedCommitIsReportedAsAnError)
{
    // The hook is static and hands out the failing configurator for any unit; TearDown removes it.
    configurators::TDeviceConfiguratorFactory::SetCreateHook(
        [](devices::TUnitUnderTest*) { return std::make_unique<TDeviceToolsFailingConfigurator>(); });
    FFrame->DeviceTools().MenuItemDeviceToggleBoxOptionClick();
    ASSERT_EQ(FMessages.size(), 1u);
    EXPECT_EQ(FMessages[0].Text, QStringLiteral("Failed to toggle Box flag."));
    EXPECT_EQ(FMessages[0].Type, core::mtError);
    ASSERT_NE(FController->SelectedUUT(), nullptr);
    // The fake configurator writes nothing, so the flag must still read false after the failed
    // attempt.
    EXPECT_FALSE(Props().IsBox());
}

// ---- "Initialize modules..." over fake modules

class DeviceToolsInitModulesTest : public DeviceListFrameTest {
protected:
    // The base fixture is set up first, then the dialogs are swapped for recording ones. The
    // previous dialogs are kept so that TearDown can put them back before the base cleans up.
    void SetUp() override
    {
        DeviceListFrameTest::SetUp();
        FPreviousDialogs = core::SetUserDialogs(FDialogs);
        TFrameTestUnit* unit = AddUnit();
        InstallUnits(unit);
        MakeFrame();
        // Replaces the search for real amplifiers and ignores the slave it is given, so a plain
        // test unit is enough. FModules is read when the walk runs, not here, which lets a test
        // change the list after SetUp.
        FFrame->DeviceTools().SetAmplifierWalk([this](devices::TKVDaqInterfaceSlave*) {
            std::vector<TDeviceToolsAmplEntry> entries;
            for (std::size_t i = 0; i < FModules.size(); ++i)
                entries.push_back({FModules[i].first, FModules[i].second, [this, i] {
                                       // The attempt is recorded before the result is chosen, so
                                       // failed writes are counted as well. Any index in FFailing
                                       // returns a nonzero code, which means failure; 0 means
                                       // success.
                                       FWrites.push_back(int(i));
                                       return FFailing.count(int(i)) ? 1460 : 0;
                                   }});
            return entries;
        });
    }
    void TearDown() override
    {
        core::SetUserDialogs(FPreviousDialogs);
        DeviceListFrameTest::TearDown();
    }
    std::shared_ptr<core::TRecordingUserDialogs> FDialogs = std::make_shared<core::TRecordingUserDialogs>();
    std::shared_ptr<core::IUserDialogs> FPreviousDialogs;
    // Name and current value of each module. The value is the left side of the arrow in the
    // messages, as in "AI-8 #1 [25 -> 27]".
    std::vector<std::pair<QString, std::int32_t>> FModules{{QStringLiteral("AI-8 #1"), 25}, {QStringLiteral("AO-2"), 26}};
    std::set<int> FFailing;
    std::vector<int> FWrites;
};

TEST_F(DeviceToolsInitModulesTest, TheQuestionListsEveryModuleAndCancelWritesNothing)
{
    // The answer has to be queued before the click, as the dialog is answered while the command
    // runs.
    FDialogs->Answer(false);
    FFrame->DeviceTools().MenuItemDeviceInitializeModulesClick();
    ASSERT_EQ(FDialogs->Requests.size(), 1u);
    EXPECT_EQ(FDialogs->Requests[0].Kind, core::udkConfirm);
    // The wording is compared exactly, including the \r\n line ends. value(0) gives an empty
    // string if no prompt was recorded, so the check fails instead of reading out of range.
    EXPECT_EQ(FDialogs->Requests[0].Prompts.value(0),
              QStringLiteral("The following amplifiers will be initialized:\r\nAI-8 #1 [25 -> 27]\r\nAO-2 [26 -> 27]\r\n"
                             "\r\nDo you want to continue with the inialization?"));
    EXPECT_TRUE(FWrites.empty());
    // The question is not a message of the message service (no sound, no log line).
    EXPECT_TRUE(FMessages.empty());
}

// Runs the command twice: first all writes succeed, then the first one fails. The fake writes
// leave FModules unchanged, so the second run again starts from 25 and 26.
TEST_F(DeviceToolsInitModulesTest, YesWritesEachModuleOnceAndAFailedWriteIsListedAsFailed)
{
    FDialogs->Answer(true);
    FFrame->DeviceTools().MenuItemDeviceInitializeModulesClick();
    EXPECT_EQ(FWrites, std::vector<int>({0, 1}));
    ASSERT_EQ(FMessages.size(), 1u);
    EXPECT_EQ(FMessages[0].Text, QStringLiteral("Modules initialized:\r\nAI-8 #1 [25 -> 27]\r\nAO-2 [26 -> 27]\r\n"));
    EXPECT_EQ(FMessages[0].Type, core::mtInformation);

    FMessages.clear();
    FWrites.clear();
    FFailing = {0};
    FDialogs->Answer(true);
    FFrame->DeviceTools().MenuItemDeviceInitializeModulesClick();
    // Module 1 is still written after module 0 failed, so one failure does not stop the loop. The
    // message lists the successes first and the failures after them, and a single failure makes
    // its type an error.
    EXPECT_EQ(FWrites, std::vector<int>({0, 1}));
    ASSERT_EQ(FMessages.size(), 1u);
    EXPECT_EQ(FMessages[0].Text,
              QStringLiteral("Modules initialized:\r\nAO-2 [26 -> 27]\r\nFailed:\r\nAI-8 #1 [25 -> 27]\r\n"));
    EXPECT_EQ(FMessages[0].Type, core::mtError);
}

TEST_F(DeviceToolsInitModulesTest, WithoutModulesTheCommandEndsWithoutAQuestion)
{
    // Takes effect although SetUp already installed the walk, because the walk reads the list at
    // click time. No answer is queued, since no question may come up.
    FModules.clear();
    FFrame->DeviceTools().MenuItemDeviceInitializeModulesClick();
    EXPECT_TRUE(FDialogs->Requests.empty());
    EXPECT_TRUE(FMessages.empty());
}

} // namespace
} // namespace velmora::app
