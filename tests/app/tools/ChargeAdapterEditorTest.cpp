// The charge adapter editor: the lock, new serial numbers, the cell inputs with their limits, the
// expiry hints, export of a selection, and reading adapters through the simulated DAQ application
// (none plugged in, and a reading that fails after the application started, which must leave the
// application stopped; the standard set here has no test board).
#include "app/tools/ChargeAdapterEditorFormUnit.h"

#include "app/tools/ToolsTestHelpers.h"
#include "controls/Canvas.h"
#include "controls/IconLoaderUnit.h"
#include "controls/KVToolButton.h"
#include "controls/grid/KVDrawGrid.h"
#include "controls/grid/KVDrawGridTypes.h"
#include "core/runtime/DateTime.h"
#include "core/runtime/FormatSettingsUnit.h"
#include "core/threads/NotificationWindowUnit.h"
#include "core/ui/UserDialogs.h"
#include "daq/MarokinStation.h"
#include "instruments/sets/ExternalDevicesUnit.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace velmora::app {
namespace {

using toolstests::TToolsDialogScope;

// The form is a member, so it exists before SetUp and is destroyed after TearDown. A test drives
// it either through its buttons or by calling the grid's handlers directly, then reads the adapter
// list and the cell properties back.
class ChargeAdapterEditor : public ::testing::Test {
protected:
    // SetUserDialogs hands back the dialogs it replaces. They are kept so that TearDown can put
    // them back and later tests don't ask this fixture's recorder.
    void SetUp() override { FPreviousDialogs = core::SetUserDialogs(FUserDialogs); }
    void TearDown() override { core::SetUserDialogs(FPreviousDialogs); }

    // Builds the properties as the form supplies them, without painting: the column's defaults
    // first, then the form's handler on top. ACol must be an existing column, and row 0 is the
    // header, so adapter i is in row i + 1.
    controls::TKVCellProps Cell(int ACol, int ARow)
    {
        controls::TKVCellProps props;
        props.InitFromColumn(FForm.KVDrawGridAdapters->Columns()[static_cast<std::size_t>(ACol)]);
        FForm.KVDrawGridAdapters->OnCellGetProps(FForm.KVDrawGridAdapters, ACol, ARow, props);
        return props;
    }
    // Calls the form's input handler directly, past the grid's own editor, so what is refused here
    // is refused by the form itself.
    void Input(int ACol, int ARow, const QString& AText)
    {
        controls::TKVCellInput input;
        input.SetText(AText);
        FForm.KVDrawGridAdapters->OnCellInput(FForm.KVDrawGridAdapters, ACol, ARow, input);
    }
    // The answer is queued before the click because the confirmation is asked while the click is
    // being handled.
    void Unlock()
    {
        FDialogs.Answers.push_back(core::mrYes);
        FForm.KVToolButtonLocked->Click();
    }
    QStringList Serials()
    {
        QStringList serials;
        for (int i = 0; i < FForm.ChargeAdapterList().Count(); ++i)
            serials << FForm.ChargeAdapterList().Items(i).SerialNumber();
        return serials;
    }

    // Declared before FForm, so the dialog scope is in place when the form is built and outlasts
    // it.
    TToolsDialogScope FDialogs;
    std::shared_ptr<core::TRecordingUserDialogs> FUserDialogs = std::make_shared<core::TRecordingUserDialogs>();
    std::shared_ptr<core::IUserDialogs> FPreviousDialogs;
    TChargeAdapterEditorForm FForm;
};

TEST_F(ChargeAdapterEditor, ANewEditorIsLockedAndNewAdaptersTakeTheSmallestFreeNumber)
{
    EXPECT_TRUE(FForm.Locked());
    EXPECT_FALSE(FForm.KVToolButtonAdd->isEnabled());
    EXPECT_FALSE(FForm.KVToolButtonRemove->isEnabled());
    EXPECT_EQ(FForm.KVToolButtonLocked->Caption(), QStringLiteral("Unlock"));
    // The handler is called directly, not through the disabled button, to show that it checks the
    // lock itself.
    FForm.KVToolButtonAddClick();
    EXPECT_EQ(FForm.ChargeAdapterList().Count(), 0);

    Unlock();
    EXPECT_EQ(FForm.KVToolButtonLocked->Caption(), QStringLiteral("Lock"));
    for (int i = 0; i < 3; ++i)
        FForm.KVToolButtonAdd->Click();
    EXPECT_EQ(Serials(), (QStringList{QStringLiteral("0"), QStringLiteral("1"), QStringLiteral("2")}));
    // Three adapters and the header row.
    EXPECT_EQ(FForm.KVDrawGridAdapters->RowCount(), 4);
    // Row 2 is the second adapter, so serial "1" becomes "A7" and the number 1 is free again.
    Input(1, 2, QStringLiteral("A7"));
    Input(1, 3, QStringLiteral("A7")); // a duplicate is dropped
    EXPECT_EQ(Serials(), (QStringList{QStringLiteral("0"), QStringLiteral("A7"), QStringLiteral("2")}));
    // "0" and "2" are still taken and "A7" is no number in the way, so the new adapter gets "1",
    // although it is appended at the end.
    FForm.KVToolButtonAdd->Click();
    EXPECT_EQ(Serials().last(), QStringLiteral("1"));

    FForm.KVToolButtonLocked->Click();
    EXPECT_TRUE(FForm.Locked());
    EXPECT_EQ(Cell(1, 1).KVGridColType(), controls::ctText);
    EXPECT_EQ(Cell(2, 1).KVGridColType(), controls::ctNumber);
    // With the lock back on, the input handler drops the text and the first serial number stays
    // "0".
    Input(1, 1, QStringLiteral("B1"));
    EXPECT_EQ(Serials().first(), QStringLiteral("0"));
}

TEST_F(ChargeAdapterEditor, ToolButtonsShowSymbolsNotThePlaceholderAndWholeCaptions)
{
    controls::TCanvasTrace trace;
    for (controls::TKVToolButton* button : {FForm.KVToolButtonAdd, FForm.KVToolButtonRemove, FForm.KVToolButtonImport,
                                            FForm.KVToolButtonExport, FForm.KVToolButtonReadFromDevice,
                                            FForm.KVToolButtonLocked})
        button->SetCanvasTrace(&trace);
    // The captions reach the trace when the buttons paint, so the form is shown, its events are
    // processed and a grab renders it. The grabbed picture itself is not needed.
    FForm.show();
    QCoreApplication::processEvents();
    (void)FForm.grab();
    // The placeholder is fetched at each icon's own width below, so a mere difference in size
    // can't make the two images count as different.
    controls::TIconLoader placeholders;
    placeholders.SetIconType(controls::itColor);
    for (controls::TKVToolButton* button : {FForm.KVToolButtonAdd, FForm.KVToolButtonRemove,
                                            FForm.KVToolButtonReadFromDevice, FForm.KVToolButtonLocked}) {
        SCOPED_TRACE(button->IconName().toStdString());
        const controls::TPNGIcon* icon = button->Icon();
        ASSERT_NE(icon, nullptr);
        EXPECT_NE(icon->Image(), placeholders.GetPNGIcon(QStringLiteral("ICON"), icon->Width())->Image())
            << "the placeholder square";
    }
    // The list is searched for whole entries, so a caption drawn shortened or in pieces would not
    // be found.
    QStringList drawn;
    for (const controls::TCanvasTextRecord& record : trace.Texts)
        drawn << record.Text;
    EXPECT_TRUE(drawn.contains(QStringLiteral("Read from device"))) << drawn.join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(drawn.contains(QStringLiteral("Unlock"))) << drawn.join(QLatin1Char('|')).toStdString();
    // The trace is local to this test while the form lives on in the fixture, so the buttons must
    // let go of it before it is destroyed.
    for (controls::TKVToolButton* button : {FForm.KVToolButtonAdd, FForm.KVToolButtonRemove, FForm.KVToolButtonImport,
                                            FForm.KVToolButtonExport, FForm.KVToolButtonReadFromDevice,
                                            FForm.KVToolButtonLocked})
        button->SetCanvasTrace(nullptr);
    FForm.hide();
}

TEST_F(ChargeAdapterEditor, CellInputsAreLimitedAndBadOnesDropped)
{
    Unlock();
    FForm.KVToolButtonAdd->Click();
    const instruments::TChargeAdapterProps& adapter = FForm.ChargeAdapterList().Items(0);
    struct TCase {
        int Col;
        const char* Text;
        const char* Shown;
    };
    // The order matters, because the cases share one adapter and a refused text shows what the
    // case before left. "abc" keeps the 1 that "-20" was raised to, and the two dates in other
    // formats keep 01.02.2025. Numbers out of range are limited to 1 and 3650, not refused, and
    // "ABCD" is cut to three characters.
    const TCase cases[] = {
        {6, "5000", "3650"}, {6, "0.5", "1"}, {6, "-20", "1"}, {6, "abc", "1"}, {6, "90", "90"},
        {7, "ABCD", "ABC"},  {7, "xy", "xy"}, {4, "01.02.2025", "01.02.2025"}, {4, "2025-03-01", "01.02.2025"},
        {4, "1/3/2025", "01.02.2025"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Text);
        Input(c.Col, 1, QString::fromLatin1(c.Text));
        EXPECT_EQ(Cell(c.Col, 1).Text(), QString::fromLatin1(c.Shown));
    }
    // 90 was the last period accepted, and the expiry date has followed it: a calibration on
    // 01.02.2025 expires on 02.05.2025. Comparing the formatted dates leaves a time of day out of
    // it.
    EXPECT_EQ(adapter.CalPeriod(), 90);
    EXPECT_EQ(core::DateToStrDMY(adapter.ExpDate()), core::DateToStrDMY(adapter.CalDate() + 90));
    Input(2, 1, QStringLiteral("1000"));
    EXPECT_DOUBLE_EQ(adapter.CapacitorValue(), 1000);
    Input(2, 1, QStringLiteral("many"));
    EXPECT_DOUBLE_EQ(adapter.CapacitorValue(), 1000);
}

TEST_F(ChargeAdapterEditor, TheExpiryCellHintsAMismatchAndAnExpiredCalibration)
{
    const core::TDateTime today = core::Date();
    struct TCase {
        const char* Name;
        core::TDateTime CalDate;
        core::TDateTime ExpShift; // added to the computed expiry date
        controls::TKVGridCellState State;
        const char* Hint;
    };
    // With a period of 365 days, the first case expires at today + 355. The second is moved to
    // today + 385, still ahead but no longer the calibration date plus the period. The third
    // agrees with its period but ended at today - 35.
    const TCase cases[] = {
        {"matches", today - 10, 0, controls::csNormal, ""},
        {"mismatch", today - 10, 30, controls::csError, "Start date and calibration period does not match expire date."},
        {"expired", today - 400, 0, controls::csError, "Calibration date has expired."},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        FForm.ChargeAdapterList().Clear();
        auto adapter = std::make_unique<instruments::TChargeAdapterProps>();
        adapter->SetCalPeriod(365);
        adapter->SetCalDate(c.CalDate);
        // The period and the calibration date must be set first, since the shift is added to the
        // expiry date computed from them.
        adapter->SetExpDate(adapter->ExpDate() + c.ExpShift);
        FForm.ChargeAdapterList().Add(std::move(adapter));
        // The adapter went into the list behind the form's back, so the grid has to be told.
        FForm.UpdateGrid();
        const controls::TKVCellProps cell = Cell(5, 1);
        EXPECT_EQ(cell.CellState(), c.State);
        EXPECT_EQ(cell.Hint(), QString::fromLatin1(c.Hint));
    }
}

TEST_F(ChargeAdapterEditor, ExportOfTwoSelectedRowsWritesThoseTwo)
{
    QTemporaryDir dir;
    Unlock();
    for (int i = 0; i < 3; ++i)
        FForm.KVToolButtonAdd->Click();
    // Grid rows 1 and 3 are the adapters "0" and "2"; "1" between them stays unselected.
    FForm.KVDrawGridAdapters->SelectRows({1, 3});
    const QString file = dir.filePath(QStringLiteral("adapters.xml"));
    // Two separate queues: the Yes goes to the message dialog, the path to the file dialog.
    FDialogs.Answers.push_back(core::mrYes);
    FUserDialogs->Answer(true, {file});
    FForm.KVToolButtonExport->Click();
    EXPECT_EQ(FDialogs.Texts().back(), QStringLiteral("Successfully exported."));
    EXPECT_EQ(FUserDialogs->Requests.back().Values, QStringList{QStringLiteral("ChargeAdapterList.xml")});

    // A second form starts with an empty list, so what it holds after the import came from the
    // file. It was not unlocked, and the import goes through all the same.
    TChargeAdapterEditorForm second;
    FUserDialogs->Answer(true, {file});
    second.KVToolButtonImportClick();
    EXPECT_EQ(FDialogs.Texts().back(), QStringLiteral("Successfully imported."));
    ASSERT_EQ(second.ChargeAdapterList().Count(), 2);
    EXPECT_EQ(second.ChargeAdapterList().Items(0).SerialNumber(), QStringLiteral("0"));
    EXPECT_EQ(second.ChargeAdapterList().Items(1).SerialNumber(), QStringLiteral("2"));

    // The export left the selection as it was, so Remove takes the same two rows.
    FDialogs.Answers.push_back(core::mrYes);
    FForm.KVToolButtonRemove->Click();
    EXPECT_EQ(Serials(), QStringList{QStringLiteral("1")});
}

// Reading through the simulated DAQ application of the standard instrument set.
class ChargeAdapterReading : public daq::stationtest::TMarokinStationTest {
protected:
    // The form's read button has to start the application itself, so that the tests can check that
    // it is stopped again.
    bool StartsApplication() const override { return false; }
    void SetUp() override
    {
        TMarokinStationTest::SetUp();
        instruments::SetStandardExternalDevices(&FStandard);
        FStandard.Marokin().Init(FExecutable, false, 7);
        ASSERT_TRUE(FStandard.Marokin().CheckMarokinSysFolder());
        WriteTemplate(QStringLiteral("CalibratorProject.vzp"), "<?xml version=\"1.0\"?>\n<MarokinProject Version=\"3\"/>\n");
        // Messages are recorded and answered with their default, so no dialog waits for a user.
        core::SetMessageDialogHook([this](const QString& AMessage, core::TMsgDlgType, const core::TMsgDlgButtons&,
                                          core::TModalResult ADefault, core::TSoundFile) {
            FDialogs << AMessage;
            return ADefault;
        });
        // Holding a shared pointer keeps the simulated application readable after it has been
        // stopped.
        FHost->SetOnAppCreated([this](platform::station::TSimulatedMarokin& AApp) { FStarted = AApp.shared_from_this(); });
        // Created last, once the instrument set, the project template and the hooks are in place.
        FForm = std::make_unique<TChargeAdapterEditorForm>();
    }
    void TearDown() override
    {
        // The form goes first, while the instrument set it works with is still registered.
        FForm.reset();
        instruments::SetStandardExternalDevices(nullptr);
        TMarokinStationTest::TearDown();
    }
    // An existing file of that name is overwritten. A failed open marks the test as failed but
    // returns only from this helper.
    void WriteTemplate(const QString& AName, const QByteArray& AContent)
    {
        QDir().mkpath(FDir.path() + QStringLiteral("/Templates"));
        QFile file(FDir.path() + QStringLiteral("/Templates/") + AName);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(AContent);
    }

    instruments::TStandardExternalDevices FStandard;
    platform::station::TSimulatedMarokinPtr FStarted;
    std::unique_ptr<TChargeAdapterEditorForm> FForm;
};

TEST_F(ChargeAdapterReading, NoAdaptersPluggedInAddsNothingAndStopsTheApplication)
{
    WriteTemplate(QStringLiteral("Testboard.vzs"), "<Setup/>");
    FForm->KVToolButtonReadFromDevice->Click();
    EXPECT_EQ(FForm->ChargeAdapterList().Count(), 0);
    EXPECT_FALSE(FStandard.Marokin().Initialized());
    // Finding no adapters is not an error, so no message appears.
    EXPECT_TRUE(FDialogs.isEmpty()) << FDialogs.join(QLatin1Char('\n')).toStdString();
    // Without proof that an application started and loaded the setup, the checks that nothing is
    // running would also pass if the button did nothing.
    ASSERT_TRUE(FStarted);
    EXPECT_TRUE(FStarted->LoadedSetup().endsWith(QStringLiteral("Testboard.vzs"))) << FStarted->LoadedSetup().toStdString();
    EXPECT_TRUE(FHost->RunningApps().empty());
}

TEST_F(ChargeAdapterReading, AFailureAfterTheStartStillStopsTheApplication)
{
    // Replaces the hook from SetUp, so FStarted stays empty in this test. The fault is planted as
    // the application is created: the start succeeds and the later call to enter setup mode fails.
    FHost->SetOnAppCreated([](platform::station::TSimulatedMarokin& AApp) {
        platform::station::TSimMarokinFault fault;
        fault.Kind = platform::station::smfComError;
        fault.ErrorCode = 0x80004005;
        fault.Operation = QStringLiteral("IApp.EnterSetupMode");
        fault.Count = -1;
        AApp.InjectFault(fault);
    });
    FForm->KVToolButtonReadFromDevice->Click();
    // One message for the whole failure; just its beginning is compared, as the error's own text
    // follows.
    ASSERT_EQ(FDialogs.size(), 1);
    EXPECT_TRUE(FDialogs[0].startsWith(QStringLiteral("Error reading QRN-PEL adapters: "))) << FDialogs[0].toStdString();
    EXPECT_FALSE(FStandard.Marokin().Initialized());
    EXPECT_TRUE(FHost->RunningApps().empty());
    EXPECT_EQ(FForm->ChargeAdapterList().Count(), 0);
}

} // namespace
} // namespace velmora::app
