// The modules grid and the calibration modes: module rows, TEDS input rows, the charge-adapter
// column's choices and refusals, and what the mode tabs do to the unit and the clamp frames.
#include "DeviceListFixture.h"

#include "app/devicetools/DeviceToolsUnit.h"
#include "families/adapters/ui/CurrentClampFrames.h"
#include "controls/KVTabControl.h"
#include "controls/grid/KVDrawGrid.h"
#include "controls/grid/KVDrawGridTypes.h"
#include "controls/search/SearchComboUnit.h"
#include "core/runtime/DateTime.h"
#include "core/ui/ScaleUnit.h"
#include "core/ui/UserDialogs.h"
#include "instruments/settings/ExtDeviceProps.h"
#include "instruments/uncertainty/ChargeAdapterProps.h"

#include <QAction>
#include <QFontMetrics>

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QSpinBox>

namespace velmora::app::devicelisttest {
namespace {

// Works the modules grid through its own callbacks instead of painting and typing: FillCellProps
// works out a cell on request, and OnCellInput and OnCellGetComboItems stand for an entry and for
// opening the choices. In normal mode the rows come from the unit's modules, in the TEDS mode from
// the unit's TEDS helper, and the adapter column from the assignments kept in FStandard. Row 0
// holds the captions, so data row r belongs to module or input r - 1. The helpers look their
// widgets up in the current frame, so units are installed and MakeFrame is called before any of
// them is used.
class ModulesGridTest : public DeviceListFrameTest {
protected:
    // Looked up on each call, so a test that makes a new frame in a loop gets the new grid. A
    // reference kept from before MakeFrame would belong to the old frame.
    controls::TKVDrawGrid& Grid() const { return *Find<controls::TKVDrawGrid>("ModulesGrid"); }
    controls::TKVTabControl& Tabs() const { return *Find<controls::TKVTabControl>("ModeTabControl"); }
    void ChooseMode(devices::TCalDeviceMode AMode)
    {
        // The index is set first because the change handler, called by hand here, acts on the tab
        // that is current by then.
        Tabs().SetTabIndex(AMode);
        Tabs().OnChange(&Tabs());
    }
    // The clamp frames by name (they carry no meta-object of their own).
    TCurrentClampsFrame* ClampsFrame() const
    {
        // The result is null when no such child exists, and the tests use that to tell that the
        // frame is absent.
        return dynamic_cast<TCurrentClampsFrame*>(FFrame->findChild<QWidget*>(QStringLiteral("CurrentClampsFrame")));
    }
    TCurrentClampFrame* SingleClampFrame() const
    {
        return dynamic_cast<TCurrentClampFrame*>(FFrame->findChild<QWidget*>(QStringLiteral("CurrentClampFrame")));
    }
    QString Cell(int ACol, int ARow) { return Grid().FillCellProps(ACol, ARow).Text(); }
    void AddAdapter(const QString& ASerial, core::TDateTime AExpiry)
    {
        auto adapter = std::make_unique<instruments::TChargeAdapterProps>();
        adapter->SetSerialNumber(ASerial);
        adapter->SetExpDate(AExpiry);
        // The adapter store takes ownership, so adapter is empty after this line.
        FStandard.ChargeAdapters().Add(std::move(adapter));
    }
    // Types AText into the adapter column of data row ARow.
    void ChooseAdapter(int ARow, const QString& AText)
    {
        // The text goes straight to the grid's input handler for column 7, so the refusal rules
        // run as they would for an entry by the operator.
        controls::TKVCellInput input;
        input.SetText(AText);
        Grid().OnCellInput(&Grid(), 7, ARow, input);
    }
};

TEST_F(ModulesGridTest, ModuleRowsShowTheModulesAndLabelTheNinthRowExt)
{
    TFrameTestUnit* unit = AddUnit();
    unit->A.Amplifiers = true;
    // Nine modules and the caption row make the ten rows expected below, although just two modules
    // are added. The rows without a module show slashes.
    unit->A.MaxModules = 9;
    TFrameTestModule& first = unit->AddModule(QStringLiteral("ORB-STG"), QStringLiteral("D0074AC2A5"));
    first.Date = core::EncodeDate(2023, 11, 30);
    first.FW = QStringLiteral("1.9");
    first.OldFirmware = true;
    // An invalid module keeps its place as "Ch 2", but its name and firmware show as slashes.
    unit->AddModule(QStringLiteral("ORB-V"), QStringLiteral("D0074AC2A6")).Valid = false;
    InstallUnits(unit);
    MakeFrame();

    EXPECT_FALSE(Grid().isHidden());
    EXPECT_EQ(Grid().RowCount(), 10);
    struct TCase {
        int Col, Row;
        QString Text;
    };
    // Row 8 is still "Ch 8" and row 9 turns into "Ext", so the pair pins the point where the label
    // changes. Column 7 belongs to the TEDS mode and has just a slash here.
    const TCase cases[] = {
        {0, 1, QStringLiteral("Ch 1")},   {1, 1, QStringLiteral("ORB-STG")}, {2, 1, QStringLiteral("D0074AC2A5")},
        {3, 1, QStringLiteral("30.11.2023")}, {4, 1, QStringLiteral("M-ID")}, {5, 1, QStringLiteral("1.0.0.0")},
        {6, 1, QStringLiteral("1.9")},    {7, 1, QStringLiteral("/")},       {0, 2, QStringLiteral("Ch 2")},
        {1, 2, QStringLiteral("/")},      {6, 2, QStringLiteral("/")},       {0, 9, QStringLiteral("Ext")},
        {1, 9, QStringLiteral("/")},      {0, 8, QStringLiteral("Ch 8")},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(::testing::Message() << "col " << c.Col << " row " << c.Row);
        EXPECT_EQ(Cell(c.Col, c.Row), c.Text);
    }
    // The old firmware marks its own cell and no more: the hardware version beside it in column 5
    // stays normal.
    const controls::TKVCellProps& firmware = Grid().FillCellProps(6, 1);
    EXPECT_EQ(firmware.CellState(), controls::csError);
    EXPECT_EQ(firmware.Hint(), QStringLiteral("Firmware on this module is old and needs to be upgraded."));
    EXPECT_EQ(Grid().FillCellProps(5, 1).CellState(), controls::csNormal);
    EXPECT_FALSE(Grid().FillCellProps(7, 1).Enabled());
}

TEST_F(ModulesGridTest, TheSerialNumberColumnHoldsTheLongestSerialWholeAtBothScales)
{
    const QString serial = QStringLiteral("D00000C45B00-R2");
    for (const int dpi : {96, 192}) {
        SCOPED_TRACE(dpi);
        // The scale is set before MakeFrame, so the column widths are worked out with it.
        core::SetScreenPixelsPerInch(dpi);
        TFrameTestUnit* unit = AddUnit();
        unit->A.Amplifiers = true;
        unit->A.MaxModules = 2;
        unit->AddModule(QStringLiteral("ORB-STG"), serial);
        InstallUnits(unit);
        MakeFrame();
        // The width says something only if this cell really holds the long serial number, so a
        // wrong text ends the test.
        ASSERT_EQ(Cell(2, 1), serial);
        const controls::TKVGridColumn& column = Grid().Columns()[2];
        // The column must be wider than the bare text; an equal width would leave no room for a
        // cell margin.
        EXPECT_GT(column.Width, QFontMetrics(core::ScaledFont()).horizontalAdvance(serial));
        // A short serial keeps the column's own width.
        EXPECT_GE(column.Width, core::ScaleValue(80));
    }
    // The scale applies to the whole process, so it goes back to 96 for the tests that follow.
    core::SetScreenPixelsPerInch(96);
}

TEST_F(ModulesGridTest, TedsRowsShowTheAdapterOnEachInputAndMarkWhatCannotBeCalibrated)
{
    TFrameTestUnit* unit = AddUnit();
    // The unit has the TEDS flag but no amplifiers, so the rows shown later can come from its
    // inputs alone.
    unit->A.KVI = true;
    unit->A.MaxModules = 3;
    InstallUnits(unit);
    MakeFrame();
    AddAdapter(QStringLiteral("CA-1"), core::EncodeDate(2000, 1, 31));
    // A date value counts in days, so this adapter is good for another year whenever the test
    // runs, while the one above has long expired.
    AddAdapter(QStringLiteral("CA-2"), core::Now() + 365);
    // One entry for each input, in input order; a slash means that no adapter is assigned.
    FStandard.ChargeAdapters().Assignments() = {QStringLiteral("CA-1"), QStringLiteral("CA-2"), QStringLiteral("/")};
    ChooseMode(devices::cdmTEDS);
    ASSERT_EQ(FFrame->CalDeviceMode(), devices::cdmTEDS);
    EXPECT_FALSE(Grid().isHidden()) << "the grid shows the inputs of a unit without amplifiers";

    // The unit read its inputs when the mode changed (it has no device); now its own helper reads
    // two chips: a charge calibration adapter written through it, and the station's accelerometer
    // TEDS (model 25, version A 1, serial 240315, calibrated 15.03.2024), which no adapter type
    // matches; nothing on the third input.
    amplifiers::TTedsHelper* helper = amplifiers::TedsHelperOf(*unit);
    ASSERT_NE(helper, nullptr);
    TFrameTestTedsChips chips(2);
    // Chip positions count from 0, so 1 is the second input, which the grid shows in row 2.
    chips.Load(1, platform::station::StationSensorTedsPage());
    // The 3 matches the unit's number of inputs. The values 1, 'A' and 1 come back in column 5 as
    // "1-A-1".
    chips.Write(*helper, 3, {{-1, 1, 'A', 1, QStringLiteral("T1"), core::EncodeDate(2022, 5, 4)}});
    struct TCase {
        int Col, Row;
        QString Text;
    };
    // A TEDS of unknown type gets a not-found name but still shows its serial number, date and
    // version. An input without a chip keeps its number and has slashes elsewhere.
    const TCase cases[] = {
        {0, 1, QStringLiteral("1")},   {1, 1, QStringLiteral("QRN-PEL-ADAPTER")}, {2, 1, QStringLiteral("T1")},
        {1, 2, QStringLiteral("JWQ-NOT-FOUND")}, {2, 2, QStringLiteral("240315")}, {3, 2, QStringLiteral("15.03.2024")},
        {3, 1, QStringLiteral("04.05.2022")}, {5, 1, QStringLiteral("1-A-1")}, {4, 1, QStringLiteral("/")},
        {6, 1, QStringLiteral("/")},   {7, 1, QStringLiteral("CA-1")},    {5, 2, QStringLiteral("25-A-1")},
        {7, 2, QStringLiteral("CA-2")}, {0, 3, QStringLiteral("3")},      {1, 3, QStringLiteral("/")},
        {7, 3, QStringLiteral("/")},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(::testing::Message() << "col " << c.Col << " row " << c.Row);
        EXPECT_EQ(Cell(c.Col, c.Row), c.Text);
    }
    const controls::TKVCellProps& expired = Grid().FillCellProps(7, 1);
    EXPECT_EQ(expired.CellState(), controls::csError);
    EXPECT_EQ(expired.Hint(), QStringLiteral("Adapter calibration expired on 31.01.2000."));
    // An expired adapter is marked as an error, yet the cell stays enabled so that the operator
    // can choose another one.
    EXPECT_TRUE(expired.Enabled());
    EXPECT_EQ(Grid().FillCellProps(7, 2).CellState(), controls::csNormal);

    // No refresh follows: the grid asks the unit anew when a cell is filled, so the change shows
    // at once.
    unit->A.KVIInput = false;
    const controls::TKVCellProps& unsupported = Grid().FillCellProps(1, 1);
    EXPECT_EQ(unsupported.CellState(), controls::csError);
    EXPECT_EQ(unsupported.Hint(), QStringLiteral("Calibration of this module is not supported on this device."));
}

TEST_F(ModulesGridTest, TheDeviceToolsWorkOnTheSelectedUnitsOwnTedsHelper)
{
    TFrameTestUnit* unit = AddUnit();
    InstallUnits(unit);
    MakeFrame();
    amplifiers::TTedsHelper* helper = amplifiers::TedsHelperOf(*unit);
    ASSERT_NE(helper, nullptr);
    TFrameTestTedsChips chips(1);
    // The chip starts with a date in 2022, so the reset below has something to change.
    chips.Write(*helper, 1, {{-1, 1, 'A', 1, QStringLiteral("T1"), core::EncodeDate(2022, 5, 4)}});
    auto dialogs = std::make_shared<core::TRecordingUserDialogs>();
    std::shared_ptr<core::IUserDialogs> previous = core::SetUserDialogs(dialogs);
    // The question's default asks for each adapter's date; "0" resets the one input's date, which
    // the chip then holds as the first day the TEDS date coding knows.
    dialogs->Answer(true, {QStringLiteral("0")});
    FFrame->DeviceTools().MenuItemSetResetCalibrationDateClick();
    // The dialogs are shared by the whole process. They are restored before the checks, so a
    // failed ASSERT cannot leave the recorder in place.
    core::SetUserDialogs(previous);
    EXPECT_EQ(MessageTexts(), QStringList({"Read calibration date from adapter(s)?", "Calibration date will be reset."}));
    EXPECT_EQ(dialogs->Requests.size(), 1u);
    // The list is empty, so no adapter data is given to write; the helper is then asked for what
    // it finds on the chip.
    chips.Write(*helper, 1, {});
    ASSERT_TRUE(helper->Found(0));
    EXPECT_EQ(amplifiers::TedsCalDate(*helper->Teds(0)), core::EncodeDate(1998, 1, 1));
}

TEST_F(ModulesGridTest, AnAdapterGoesToOneInputOnlyAndSlashAlwaysFreesIt)
{
    TFrameTestUnit* unit = AddUnit();
    unit->A.KVI = true;
    unit->A.MaxModules = 3;
    InstallUnits(unit);
    MakeFrame();
    AddAdapter(QStringLiteral("CA-1"), core::Now() + 365);
    AddAdapter(QStringLiteral("CA-2"), core::Now() + 365);
    FStandard.ChargeAdapters().Assignments() = {QStringLiteral("CA-1"), QStringLiteral("/"), QStringLiteral("/")};
    ChooseMode(devices::cdmTEDS);

    controls::TKVCellComboItems items;
    // The choices include CA-1 although it is in use. A conflict is dealt with when a choice is
    // entered, not by leaving names out of the list.
    Grid().OnCellGetComboItems(&Grid(), 7, 1, items);
    QStringList names;
    for (const auto& item : items.ComboItems())
        names << item->Name;
    EXPECT_EQ(names, (QStringList{QStringLiteral("/"), QStringLiteral("CA-1"), QStringLiteral("CA-2")}));

    const QString refused = QStringLiteral("Adapter already used by another module.");
    struct TCase {
        const char* Name;
        int Row;
        QString Text;
        QStringList After;
        bool Refused;
    };
    // The cases build on one another, so their order matters: CA-1 is refused on row 2 while row 1
    // holds it, the fourth case frees it, and the last one can then put it on row 3. Choosing the
    // adapter an input already has is refused too.
    const TCase cases[] = {
        {"taken by another input", 2, QStringLiteral("CA-1"), {"CA-1", "/", "/"}, true},
        {"already on this input", 1, QStringLiteral("CA-1"), {"CA-1", "/", "/"}, true},
        {"a free adapter", 2, QStringLiteral("CA-2"), {"CA-1", "CA-2", "/"}, false},
        {"slash frees", 1, QStringLiteral("/"), {"/", "CA-2", "/"}, false},
        {"slash on a free input", 3, QStringLiteral("/"), {"/", "CA-2", "/"}, false},
        {"the freed one elsewhere", 3, QStringLiteral("CA-1"), {"/", "CA-2", "CA-1"}, false},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        // Messages of the previous case would otherwise count for this one.
        FMessages.clear();
        ChooseAdapter(c.Row, c.Text);
        EXPECT_EQ(FStandard.ChargeAdapters().Assignments(), c.After);
        EXPECT_EQ(MessageTexts(), c.Refused ? QStringList{refused} : QStringList());
        if (c.Refused) {
            EXPECT_EQ(FMessages.front().Type, core::mtWarning);
        }
    }
}

TEST_F(ModulesGridTest, TheClampModeShowsTheClampFrameOfTheCalibrationModeAndNormalRemovesIt)
{
    for (core::TCalibrationMode calibration : {core::cmHighCurrent, core::cmStandard}) {
        SCOPED_TRACE(calibration == core::cmHighCurrent ? "high current" : "standard");
        FOptions.SetInternalModeEnabled(true); // high-current calibration needs internal mode
        FOptions.SetCalibrationMode(calibration);
        // If the options turned the mode down, the rest would test the wrong clamp frame, so the
        // test stops here.
        ASSERT_EQ(FOptions.CalibrationMode(), calibration);
        FOptions.SetCurrentClampCalibrationEnabled(true);
        TFrameTestUnit* unit = AddUnit();
        unit->A.KVI = true;
        unit->A.Amplifiers = true;
        // Four channels leave room for channel 3, which is chosen further down.
        unit->A.MaxModules = 4;
        InstallUnits(unit);
        MakeFrame();
        EXPECT_TRUE(Tabs().Tabs().Items(devices::cdmCurrentClamps).Visible());
        EXPECT_TRUE(Tabs().Tabs().Items(devices::cdmCurrentClamps).Enabled());

        ChooseMode(devices::cdmCurrentClamps);
        EXPECT_EQ(FFrame->CalDeviceMode(), devices::cdmCurrentClamps);
        // The frame and the unit each hold a mode, and both have to follow the tab.
        EXPECT_EQ(unit->CalDeviceMode(), devices::cdmCurrentClamps);
        auto* clamps = ClampsFrame();
        auto* single = SingleClampFrame();
        // Each calibration mode brings up one of the two frames and leaves the other absent.
        EXPECT_EQ(clamps != nullptr, calibration == core::cmHighCurrent);
        EXPECT_EQ(single != nullptr, calibration == core::cmStandard);
        EXPECT_TRUE(Grid().isHidden()) << "the clamp frame takes the grid's place";
        // Both frames share this base, so the checks on the helper are written once. If neither
        // exists, the pointer is null and the ASSERT below ends the test.
        families::adapters::TCurrentClampFrameBase* shown =
            clamps ? static_cast<families::adapters::TCurrentClampFrameBase*>(clamps) : single;
        ASSERT_NE(shown, nullptr);
        // The pointers are compared, so the clamp frame has to work on the unit's own helper and
        // not on a second one.
        EXPECT_EQ(shown->TedsHelper(), amplifiers::TedsHelperOf(*unit));
        EXPECT_NE(shown->TedsHelper(), nullptr);
        if (single) {
            // The frame was refreshed: the test carrier has no clamp inputs.
            EXPECT_EQ(single->LabelTEDSStatus()->text(), QStringLiteral("No TEDS supported"));
            // The operator's choice reaches the unit on the next refresh.
            single->SpinChannelNumber()->setValue(3);
            single->ComboCurrentClamp()->setText(QStringLiteral("CC-100"));
            single->EditCurrentClampSN()->setText(QStringLiteral("C123"));
            FFrame->ButtonRefreshClick();
            // The operator counts channels from 1 and the unit from 0, so channel 3 arrives as
            // index 2.
            EXPECT_EQ(unit->ClampChannelIndex, 2);
            EXPECT_EQ(unit->ClampName, QStringLiteral("CC-100"));
            EXPECT_EQ(unit->ClampSerial, QStringLiteral("C123"));
        }

        // Leaving the mode removes the clamp frame, so clamps, single and shown must not be used
        // after this line.
        ChooseMode(devices::cdmNormal);
        EXPECT_EQ(unit->CalDeviceMode(), devices::cdmNormal);
        EXPECT_EQ(ClampsFrame(), nullptr);
        EXPECT_EQ(SingleClampFrame(), nullptr);
        EXPECT_FALSE(Grid().isHidden());
        EXPECT_TRUE(Find<QComboBox>("ComboBoxDeviceSelect")->isEnabled());
    }
}

TEST_F(ModulesGridTest, TheTabsFollowTheUnitAndTheColumnsFollowTheMode)
{
    TFrameTestUnit* unit = AddUnit();
    unit->A.Amplifiers = true;
    unit->A.KVI = false;
    InstallUnits(unit);
    MakeFrame();
    EXPECT_FALSE(Tabs().Tabs().Items(devices::cdmTEDS).Enabled());
    EXPECT_FALSE(Tabs().Tabs().Items(devices::cdmCurrentClamps).Visible()) << "clamp calibration is off";
    EXPECT_FALSE(Tabs().Tabs().Items(devices::cdmCurrentClamps).Enabled());

    unit->A.KVI = true;
    // The tabs pick up the changed flag on a refresh of the device; no new frame is needed.
    FFrame->RefreshSelectedDevice();
    EXPECT_TRUE(Tabs().Tabs().Items(devices::cdmTEDS).Enabled());
    // The unit could now be used with clamps, but the option is still off and keeps the tab
    // disabled.
    EXPECT_FALSE(Tabs().Tabs().Items(devices::cdmCurrentClamps).Enabled());

    struct TCase {
        devices::TCalDeviceMode Mode;
        bool HW, FW, Adapter;
    };
    // The TEDS mode swaps the firmware column for the adapter column. Normal mode comes second, so
    // its row also proves that the swap is undone.
    const TCase cases[] = {{devices::cdmTEDS, true, false, true}, {devices::cdmNormal, true, true, false}};
    for (const TCase& c : cases) {
        SCOPED_TRACE(int(c.Mode));
        ChooseMode(c.Mode);
        const controls::TKVGridColumns& columns = Grid().Columns();
        EXPECT_EQ(columns[5].IsShown(), c.HW);
        EXPECT_EQ(columns[6].IsShown(), c.FW);
        EXPECT_EQ(columns[7].IsShown(), c.Adapter);
        // Column 4 is filled, as the module rows test shows, but it is displayed in neither of
        // these modes.
        EXPECT_FALSE(columns[4].IsShown());
    }
}

TEST_F(ModulesGridTest, WithoutAnInterfaceSlaveUnitTheTabMovesButNothingChanges)
{
    // With the option on, the missing clamp frame can only be due to the kind of unit.
    FOptions.SetCurrentClampCalibrationEnabled(true);
    auto* plain = AddUnit<TFramePlainUnit>();
    InstallUnits(plain);
    MakeFrame();
    ChooseMode(devices::cdmCurrentClamps);
    // The tab and the mode part here: the tab control stays where it was put, while the frame
    // remains in normal mode and so keeps the device choice open.
    EXPECT_EQ(Tabs().TabIndex(), devices::cdmCurrentClamps);
    EXPECT_EQ(FFrame->CalDeviceMode(), devices::cdmNormal);
    EXPECT_EQ(ClampsFrame(), nullptr);
    EXPECT_EQ(SingleClampFrame(), nullptr);
    EXPECT_TRUE(Find<QComboBox>("ComboBoxDeviceSelect")->isEnabled());
}

TEST_F(ModulesGridTest, ChargeAdapterCalibrationStopsWhenTheDaqApplicationDoesNotStart)
{
    TFrameTestUnit* unit = AddUnit();
    InstallUnits(unit);
    MakeFrame();
    // The start of the application matters only for this board type, so any other default would
    // make the test pointless.
    ASSERT_EQ(FStandard.DuvEziProps().DuvEziType(), instruments::cbtDuvEzi1v3) << "a board driven through the application";
    // The default path is switched off so that the file name set next is the one used.
    FStandard.SetMarokinDefaultPath(false);
    // The folder lies in the test's own directory and is not created, so the start fails on any
    // machine.
    FStandard.SetMarokinFilename(FDir.filePath(QStringLiteral("missing/Marokin.exe")));
    bool rescanned = false;
    FController->SetOnHWChanged([&](devices::TUnitUnderTestController*) { rescanned = true; });
    Find<QAction>("IsChargeAdapterCal")->trigger();
    // Other messages may come with it, so the test looks for this one in the list and prints the
    // whole list if it is missing.
    EXPECT_TRUE(MessageTexts().contains(QStringLiteral("Marokin failed to start."))) << MessageTexts().join('|').toStdString();
    EXPECT_FALSE(rescanned) << "the command ends before the refresh";
}

} // namespace
} // namespace velmora::app::devicelisttest
