// The device list frame: which devices are listed, how the list and the selection behave (ready and
// not-ready units, LEDs, the refresh command per mode, automation mode), what the information
// panel, the picture panel and the temperature show.
#include "DeviceListFixture.h"

#include "controls/KVTabControl.h"
#include "core/threads/NotificationWindowUnit.h"
#include "core/threads/WindowTestSupport.h"
#include "devices/layer/KVDaqControllerUnit.h"

#include <QApplication>
#include <QScrollArea>
#include <QScrollBar>

#include <cmath>

namespace velmora::app::devicelisttest {
namespace {

// Each fixture test follows one path: AddUnit, fill in the unit's A record, InstallUnits with the
// unit to be selected, MakeFrame, then read the widgets back by name. MakeFrame comes last because
// the frame fills its list and panels from what is installed by then. A test that changes A
// afterwards refreshes the frame or calls the controller's hardware-change handler before it
// expects new text. The plain tests need no fixture: they ask the support query, the options text
// and the height rule directly.
TEST(DeviceListExclusion, TheExcludedIdsAreNeverUnitsUnderTestAndTheOthersKeepTheDefaultAnswer)
{
    // Nothing below uses this object by name. It is built first so that both loops ask their
    // questions while a frame exists.
    TMKUSBDeviceFrame frame;
    // The default answer must be true for each of these ids; otherwise the second check would pass
    // without any exclusion at work.
    for (int id : {3, 5, 6, 8, 105, 155, 156, 245, 251}) {
        SCOPED_TRACE(id);
        EXPECT_TRUE(devices::TKVDaqController::GetDefaultSupportedUUT(id)) << "an exclusion that changes nothing";
        EXPECT_FALSE(devices::TKVDaqController::IsSupportedUUT(id));
    }
    // Mostly direct neighbours of the excluded ids, such as 104 and 106 around 105, so an
    // exclusion written as too wide a range shows up. The comparison is with the default answer,
    // not with true, so an id that is refused by default fits as well.
    for (int id : {2, 4, 7, 104, 106, 154, 157, 1, 250}) {
        SCOPED_TRACE(id);
        EXPECT_EQ(devices::TKVDaqController::IsSupportedUUT(id), devices::TKVDaqController::GetDefaultSupportedUUT(id));
    }
}

TEST_F(DeviceListFrameTest, ListsEveryUnitWithItsPositionNameAndSerialAndSelectsTheControllersChoice)
{
    TFrameTestUnit* first = AddUnit();
    first->A.Name = QStringLiteral("Orben");
    first->A.Serial = QStringLiteral("D0C45B01");
    TFrameTestUnit* second = AddUnit();
    second->A.Name = QStringLiteral("Tavren");
    second->A.Serial = QStringLiteral("D0C45B02");
    second->A.SystemSerial = QStringLiteral("D00000C45B02");
    TFrameTestUnit* third = AddUnit();
    third->A.Name = QStringLiteral("Meter");
    third->A.Properties = false;
    InstallUnits(second);
    MakeFrame();

    // The position counts from 1. A system serial number takes the place of the plain one, as for
    // Tavren, and a unit without properties loses the bracketed part altogether.
    EXPECT_EQ(ComboTexts(), (QStringList{QStringLiteral("1 - Orben (D0C45B01)"), QStringLiteral("2 - Tavren (D00000C45B02)"),
                                         QStringLiteral("3 - Meter")}));
    EXPECT_EQ(LabelText("LabelDevicesCount"), QStringLiteral("3"));
    // The combo box counts from 0, so the entry that reads "2 - " has index 1.
    EXPECT_EQ(Find<QComboBox>("ComboBoxDeviceSelect")->currentIndex(), 1);
    EXPECT_EQ(second->DeviceIndex(), 1);
    // The selected unit's LED lights, the others go dark.
    ASSERT_FALSE(first->A.Leds.empty());
    // Calling back() on an empty list is undefined, so the test stops here if a unit got no LED
    // command.
    ASSERT_FALSE(second->A.Leds.empty());
    EXPECT_EQ(first->A.Leds.back(), 0);
    EXPECT_EQ(second->A.Leds.back(), 3);

    // The operator picks the first one.
    QComboBox* combo = Find<QComboBox>("ComboBoxDeviceSelect");
    // Setting the index from code does not emit activated in Qt; that signal stands for the
    // operator's choice and has to be emitted by hand.
    combo->setCurrentIndex(0);
    Q_EMIT combo->activated(0);
    EXPECT_EQ(FController->SelectedUUT(), first);
    EXPECT_EQ(first->A.Leds.back(), 3);
    EXPECT_EQ(second->A.Leds.back(), 0);
    EXPECT_EQ(LabelText("LabelDeviceName"), QStringLiteral("Orben"));
}

TEST_F(DeviceListFrameTest, ANotReadyUnitCannotBeSelectedAndChoosingItRescans)
{
    TFrameTestUnit* ready = AddUnit();
    TFrameTestUnit* notReady = AddUnit();
    notReady->A.Ready = false;
    notReady->A.Serial = QStringLiteral("SN2");
    InstallUnits(ready);
    TMKUSBDeviceFrame& frame = MakeFrame();

    // The argument is the zero-based list position, so 1 is the unit that is not ready. The
    // refusal is reported as -1 and the earlier selection stays.
    EXPECT_EQ(frame.SelectDevice(1), -1);
    EXPECT_EQ(FController->SelectedUUT(), ready);
    EXPECT_TRUE(notReady->A.Leds.empty()) << "a unit that is not ready is skipped";

    // Choosing it in the combo box rebuilds the list from the hardware: the test's units are gone.
    bool rebuilt = false;
    // The frame keeps its own handler in this property, so the recorder goes in after MakeFrame.
    FController->SetOnHWChanged([&](devices::TUnitUnderTestController*) { rebuilt = true; });
    QComboBox* combo = Find<QComboBox>("ComboBoxDeviceSelect");
    combo->setCurrentIndex(1);
    Q_EMIT combo->activated(1);
    EXPECT_TRUE(rebuilt);
    // The rescan may find any number of units, even none, so the test checks just that the old
    // serial number is gone.
    for (int i = 0; i < FController->UUTList().Count(); ++i)
        EXPECT_NE(FController->UUTList().Items(i)->SerialNumber(), QStringLiteral("SN2"));
}

TEST_F(DeviceListFrameTest, AnEmptyListShowsADashAndHidesTheDevicePanels)
{
    // No unit was added and no selection is passed, which gives the controller an empty list.
    InstallUnits();
    MakeFrame();
    EXPECT_EQ(ComboTexts(), QStringList{QStringLiteral("-")});
    EXPECT_EQ(Find<QComboBox>("ComboBoxDeviceSelect")->currentText(), QStringLiteral("-"));
    EXPECT_FALSE(Find<QComboBox>("ComboBoxDeviceSelect")->isEnabled());
    EXPECT_EQ(LabelText("LabelDevicesCount"), QStringLiteral("0"));
    EXPECT_TRUE(Find<QWidget>("PanelDeviceInformation")->isHidden());
    EXPECT_TRUE(Find<QWidget>("PanelDeviceModules")->isHidden());
    auto* tabs = Find<controls::TKVTabControl>("ModeTabControl");
    EXPECT_FALSE(tabs->Tabs().Items(devices::cdmTEDS).Enabled());
    EXPECT_FALSE(tabs->Tabs().Items(devices::cdmCurrentClamps).Enabled());
    // Both start values are the opposite of what is expected, so the checks pass only if the
    // handler writes both of them.
    bool valid = true;
    float temperature = 1;
    FFrame->OnGetTemperature(valid, temperature);
    EXPECT_FALSE(valid);
    EXPECT_EQ(temperature, 0.0f);
}

TEST_F(DeviceListFrameTest, TheInformationPanelShowsTheUnitOrSlashesWhereItHasNoProperties)
{
    struct TCase {
        const char* Name;
        bool Properties;
        QString SystemSerial;
        core::TDateTime CalDate;
        QString Serial, HW, FW, Date;
        bool SystemShown;
    };
    const core::TDateTime date = core::EncodeDate(2024, 3, 7);
    // A calibration date of 0 counts as no date and shows as a slash. The last case has the same
    // serial number and date as the first, so its slashes come from the missing properties alone.
    const TCase cases[] = {
        {"with properties", true, QStringLiteral("D00000C45B02"), date, QStringLiteral("SN1"), QStringLiteral("1.2.3.4"),
         QStringLiteral("5.6"), QStringLiteral("07.03.2024"), true},
        {"date 0", true, QString(), 0, QStringLiteral("SN1"), QStringLiteral("1.2.3.4"), QStringLiteral("5.6"),
         QStringLiteral("/"), false},
        {"without properties", false, QStringLiteral("D00000C45B02"), date, QStringLiteral("/"), QStringLiteral("/"),
         QStringLiteral("/"), QStringLiteral("/"), false},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TFrameTestUnit* unit = AddUnit();
        unit->A.Properties = c.Properties;
        unit->A.SystemSerial = c.SystemSerial;
        unit->A.CalDate = c.CalDate;
        InstallUnits(unit);
        MakeFrame();
        EXPECT_EQ(LabelText("LabelDeviceName"), QStringLiteral("Device"));
        EXPECT_EQ(LabelText("LabelSerialNumber"), c.Serial);
        EXPECT_EQ(LabelText("LabelHWVersion"), c.HW);
        EXPECT_EQ(LabelText("LabelFWVersion"), c.FW);
        EXPECT_EQ(LabelText("LabelCalibrationDate"), c.Date);
        // isHidden reads the label's own flag, whereas isVisible would also depend on the frame
        // being on screen.
        EXPECT_EQ(!Find<QLabel>("LabelSystemSerialNumber")->isHidden(), c.SystemShown);
        EXPECT_EQ(!Find<QLabel>("LabelSystemSerialNumberCaption")->isHidden(), c.SystemShown);
        // The base options: isolation and case; "/" options are dropped.
        EXPECT_EQ(LabelText("LabelOptions"), QStringLiteral("Non-isolated, Single"));
    }
}

TEST(DeviceListOptions, EachWordOfTheOptionsLineComesOnce)
{
    // An isolated box: its case text names the isolation too.
    struct TIsolatedBox : devices::TUnitUnderTestProperties {
        // The box stands alone, with a null pointer for the base class; the overrides below supply
        // its answers.
        TIsolatedBox() : TUnitUnderTestProperties(nullptr) {}
        bool SupportsIsolatedFlag() override { return true; }
        bool IsIsolated() override { return Isolated; }
        bool SupportsBoxFlag() override { return true; }
        bool IsBox() override { return true; }
        bool Isolated = true;
    } properties;
    EXPECT_EQ(properties.CaseText(), QStringLiteral("Box, Isolated"));
    // Joining the isolation word and the case text as they are would give "Isolated, Box,
    // Isolated". The repeated word is dropped and the first one keeps its place.
    EXPECT_EQ(DeviceOptionsText(properties), QStringLiteral("Isolated, Box"));
    properties.Isolated = false;
    EXPECT_EQ(DeviceOptionsText(properties), QStringLiteral("Non-isolated, Box"));
}

TEST(DeviceListPreview, ThePanelHeightFollowsThePictureWithinItsLimits)
{
    // The panel is the picture height plus 5, held between 80 and 400. So 75 gives 80 and 76 gives
    // 81, while 395 gives 400 and 396 is cut to 400.
    struct TCase {
        int Picture;
        int Panel;
    };
    // A rack module's front (347 pixels) shows whole.
    const TCase cases[] = {{100, 105}, {300, 305}, {0, 80}, {74, 80}, {75, 80}, {76, 81}, {245, 250},
                           {251, 256}, {347, 352}, {395, 400}, {396, 400}, {110, 115}, {114, 119}};
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Picture);
        EXPECT_EQ(DevicePreviewPanelHeight(c.Picture), c.Panel);
    }
}

TEST_F(DeviceListFrameTest, APictureShowsWholeOnlyAnOversizedOneScrollsAndNoPictureKeepsTheDefaultHeight)
{
    struct TCase {
        int Picture;
        int Panel;
        bool Scrolls;
    };
    // A picture of 500 would need 505, so the panel stops at 400 and scrolls. The -1 stands for no
    // picture and keeps 105, where the height rule by itself would give its lower limit of 80.
    const TCase cases[] = {{347, 352, false}, {500, 400, true}, {100, 105, false}, {-1, 105, false}};
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Picture);
        TFrameTestUnit* unit = AddUnit();
        unit->A.PreviewHeight = c.Picture;
        InstallUnits(unit);
        MakeFrame();
        // Sizes and scroll ranges settle during layout, so the frame is shown and its events are
        // processed before anything is measured.
        FFrame->show();
        QApplication::processEvents();
        EXPECT_EQ(Find<QWidget>("PanelDevicePreview")->height(), c.Panel);
        auto* scroll = Find<QScrollArea>("ScrollBoxDevicePreview");
        // A scroll bar maximum above 0 means that the content is taller than the visible area.
        EXPECT_EQ(scroll->verticalScrollBar()->maximum() > 0, c.Scrolls);
        // The paint box fills at least the visible area.
        EXPECT_GE(scroll->widget()->width(), scroll->viewport()->width());
        EXPECT_GE(scroll->widget()->height(), scroll->viewport()->height());
    }
}

// Reading the selected device can take its time: meanwhile the overlay says what goes on. The
// overlay shows a text only after a second; its clock is moved on while the device is read.
TEST_F(DeviceListFrameTest, TheOverlaySaysRefreshingDeviceWhileTheSelectedDeviceIsRead)
{
    auto clock = std::make_shared<core::windowtests::TManualClock>();
    // The manual clock is in place before the overlay thread is created, so the thread does not
    // start out on real time. Locals are destroyed in reverse order, so the overlay handle goes
    // before the window system and the clock.
    core::TScopedClock scopedClock(clock);
    core::windowtests::TScopedWindowSystem windows(std::make_shared<core::windowtests::TRecordingWindowSystem>());
    core::TThreadExPtr<core::TNotificationWindowThread> overlay = core::TThreadEx::Create<core::TNotificationWindowThread>();
    TFrameTestUnit* unit = AddUnit();
    InstallUnits(unit);
    MakeFrame();
    FFrame->SetNotificationWindow(overlay.get());
    QString during;
    // This runs in the middle of RefreshSelectedDevice, the one moment when the text can be seen;
    // it is stored in during and compared after the call.
    unit->A.OnRead = [&]() {
        // The overlay has taken the notification in, then more than its show delay passes.
        core::windowtests::WaitUntil([&]() { return overlay->Settled(); });
        clock->Advance(1001);
        core::windowtests::WaitUntil([&]() { return !overlay->ShownText().isEmpty(); });
        during = overlay->ShownText();
    };
    FFrame->RefreshSelectedDevice();
    // The callback holds references to locals of this test, so it is removed from the unit once
    // the refresh is over.
    unit->A.OnRead = {};
    EXPECT_EQ(during.toStdString(), "Refreshing device...");
    // The notification has to be withdrawn when the read ends, or the overlay would stay up.
    EXPECT_EQ(overlay->NotificationCount(), 0);
    // The overlay is local to this test while the frame belongs to the fixture, so the frame must
    // let go of the pointer first.
    FFrame->SetNotificationWindow(nullptr);
}

TEST_F(DeviceListFrameTest, TheTemperatureIsTruncatedAndItsHintListsEverySensor)
{
    TFrameTestUnit* unit = AddUnit();
    unit->A.TemperatureValid = true;
    // The label cuts 41.9 to 41, while the hint rounds: 41.9 becomes 42 and 38.4 becomes 38. A NaN
    // reading shows as a slash and keeps its number, so the third sensor is still called
    // Temperature 3.
    unit->A.Temperatures = {41.9f, NAN, 38.4f};
    InstallUnits(unit);
    MakeFrame();
    FFrame->RefreshSelectedDevice(); // after InitFrame's copy hint
    EXPECT_EQ(LabelText("LabelTemperature"), QStringLiteral("41°C"));
    EXPECT_EQ(Find<QLabel>("LabelTemperature")->toolTip(),
              QStringLiteral("Temperature 1: 42°C\r\nTemperature 2: /\r\nTemperature 3: 38°C"));

    // The readings stay in the record; the cleared flag alone must empty both the label and the
    // hint.
    unit->A.TemperatureValid = false;
    FFrame->RefreshSelectedDevice();
    EXPECT_EQ(LabelText("LabelTemperature"), QStringLiteral("/"));
    EXPECT_TRUE(Find<QLabel>("LabelTemperature")->toolTip().isEmpty());
}

TEST_F(DeviceListFrameTest, RefreshRescansInNormalModeAndKeepsTheDeviceInTheSensorModes)
{
    TFrameTestUnit* unit = AddUnit();
    // The TEDS tab is enabled only for a unit with this flag.
    unit->A.KVI = true;
    InstallUnits(unit);
    MakeFrame();
    int rescans = 0;
    FController->SetOnHWChanged([&](devices::TUnitUnderTestController*) { ++rescans; });

    auto* tabs = Find<controls::TKVTabControl>("ModeTabControl");
    tabs->SetTabIndex(devices::cdmTEDS);
    tabs->OnChange(tabs);
    ASSERT_EQ(FFrame->CalDeviceMode(), devices::cdmTEDS);
    EXPECT_FALSE(Find<QComboBox>("ComboBoxDeviceSelect")->isEnabled()) << "no device change in the sensor modes";
    FFrame->ButtonRefreshClick();
    EXPECT_EQ(rescans, 0);
    EXPECT_EQ(FController->SelectedUUT(), unit);

    tabs->SetTabIndex(devices::cdmNormal);
    tabs->OnChange(tabs);
    // The same button now rescans, so the counter goes from 0 to 1 and shows that the mode made
    // the difference.
    FFrame->ButtonRefreshClick();
    EXPECT_EQ(rescans, 1);
}

TEST_F(DeviceListFrameTest, InAutomationModeTheControlsAreLockedAndAHardwareChangeIsIgnored)
{
    // Set before MakeFrame, so that the frame comes up locked.
    FOptions.SetAutomationModeEnabled(true);
    TFrameTestUnit* unit = AddUnit();
    InstallUnits(unit);
    MakeFrame();
    EXPECT_FALSE(Find<QWidget>("ModeTabControl")->isEnabled());
    EXPECT_FALSE(Find<QWidget>("ComboBoxDeviceSelect")->isEnabled());
    EXPECT_FALSE(Find<QWidget>("ButtonRefresh")->isEnabled());
    EXPECT_FALSE(Find<QWidget>("ButtonRefreshTemp")->isEnabled());

    // The frame's hardware-change handler leaves the list alone.
    unit->A.Name = QStringLiteral("Renamed");
    ASSERT_TRUE(FController->OnHWChanged());
    FController->OnHWChanged()(FController.get());
    // The old name proves that the list was not read again.
    EXPECT_EQ(ComboTexts(), QStringList{QStringLiteral("1 - Device (SN1)")});

    // The same handler now rebuilds the list and unlocks the controls, without a new frame.
    FOptions.SetAutomationModeEnabled(false);
    FController->OnHWChanged()(FController.get());
    EXPECT_EQ(ComboTexts(), QStringList{QStringLiteral("1 - Renamed (SN1)")});
    EXPECT_TRUE(Find<QWidget>("ButtonRefresh")->isEnabled());
    EXPECT_TRUE(Find<QWidget>("ComboBoxDeviceSelect")->isEnabled());
}

} // namespace
} // namespace velmora::app::devicelisttest
