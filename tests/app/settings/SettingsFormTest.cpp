// The settings dialog over fresh options: the access-code gates (hashes only, a wrong code waits
// on the sleeper), the reveal sequence typed as keys, the visibility rules and what OK stores of
// them, the numeric rows refused with a message naming field and range, the close checks that run before anything is written, Cancel that
// leaves options and file alone, the unchanged file after OK without edits, the report folders
// after OK, the environment reading against the station's environment server, and screenshots.
#include "SettingsFormFixture.h"

#include "app/WheelProbe.h"

#include "controls/KVMenu.h"
#include "controls/KVNavigationBar.h"
#include "controls/properties/KVPropertyGroup.h"
#include "controls/grid/KVDrawGridTypes.h"
#include "platform/station/SimulatedEnvironmentServer.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QTabWidget>
#include <QTest>

namespace velmora::app::settingstests {
namespace {

using controls::TKVButtonPropertyItem;

// The empty subclass only gives the suite its name. GoogleTest builds a new fixture for each test,
// so queues, counters and options start afresh.
class SettingsForm : public SettingsFormFixture {};

// --- access codes

TEST_F(SettingsForm, DeliveredCodesAreHashesAndAClearDeploymentEntryOpensNothing)
{
    // With an empty loader there is no entry to read, so this shows the values the program brings
    // along.
    const TSettingsAccess delivered = TSettingsAccess::Load({});
    for (int gate = sgInternalMode; gate <= sgImprovedUncertainty; ++gate) {
        SCOPED_TRACE(gate);
        EXPECT_TRUE(core::TCalOptions::IsSettingsPasswordHash(delivered.CodeHashes[gate]));
        // Also proves that the test's own codes differ from the delivered ones; otherwise the gate
        // tests could pass without the loader having any effect.
        EXPECT_FALSE(delivered.CheckCode(static_cast<TSettingsGate>(gate), SettingsTestCodes[gate]));
    }
    EXPECT_EQ(delivered.RevealFirst, QLatin1Char('K'));
    EXPECT_EQ(delivered.RevealSecond, QLatin1Char('V'));

    // An installation that wrote its code in clear: typing that very text opens nothing.
    const TSettingsAccess clear = TSettingsAccess::Load([](const QString& AName) {
        return AName == TSettingsAccess::CodeEntryName(sgInternalMode) ? QStringLiteral("plain-code") : QString();
    });
    EXPECT_FALSE(clear.CheckCode(sgInternalMode, QStringLiteral("plain-code")));
    // A hashed entry replaces the delivered code of its gate only.
    EXPECT_TRUE(SettingsTestAccess().CheckCode(sgISO17025, SettingsTestCodes[sgISO17025]));
    // Each gate compares with its own hash, so the code of a neighbouring gate does not count.
    EXPECT_FALSE(SettingsTestAccess().CheckCode(sgISO17025, SettingsTestCodes[sgInternalMode]));
    EXPECT_EQ(SettingsTestAccess().RevealFirst, QLatin1Char('Q')) << "a lower-case entry counts as its letter";
}

// Opens and Waits are separate columns because Cancel does neither. Waits stands for both signs of
// a wrong code: the recorded pause and the message.
struct TSettingsGateCase {
    const char* Name;
    std::optional<QString> Entered; // nullopt: Cancel
    bool Opens;
    bool Waits;
};

// Each case gets its own form over the same options. No case presses OK, so the options stay as
// they were and the switch starts off each time.
TEST_F(SettingsForm, TheInternalModeGateAsksAndOnlyTheWholeCodeInItsCaseOpensIt)
{
    const QString code = SettingsTestCodes[sgInternalMode];
    // With "Inner-Gate7" as the code, the refused entries are "INNER-GATE7", "Inner", the code
    // with a blank behind it, and "Robot-Gate7".
    const TSettingsGateCase cases[] = {
        {"right code", code, true, false},
        {"other letter case", code.toUpper(), false, true},
        {"part of it", code.left(5), false, true},
        {"with a blank", code + QLatin1Char(' '), false, true},
        {"another gate's code", SettingsTestCodes[sgAutomationMode], false, true},
        {"cancelled", std::nullopt, false, false},
    };
    for (const TSettingsGateCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TSettingsForm& form = OpenForm();
        // Cleared after opening, so the counts below belong to the click alone.
        FDialogs.clear();
        FSleeps.clear();
        FPrompts = 0;
        FCodes = {c.Entered};
        Click(form.CheckInternalCal);
        EXPECT_EQ(FPrompts, 1);
        EXPECT_EQ(Checked(form.CheckInternalCal), c.Opens);
        // The sleeper just records its argument, so a wrong code is seen as one entry of 2000 and
        // the test itself does not wait.
        EXPECT_EQ(FSleeps, c.Waits ? std::vector<int>{2000} : std::vector<int>{});
        EXPECT_EQ(Messages(), c.Waits ? QStringList{QStringLiteral("Wrong password.")} : QStringList{});
        // The Automation page follows the switch.
        EXPECT_EQ(form.MenuItems[8]->Visible(), c.Opens);
        // The switch is on in the "right code" case alone, so that is where switching off can be
        // tried. The code queue is empty by then; a prompt would still raise the count to 2.
        if (c.Opens) {
            // Unchecking never asks.
            Click(form.CheckInternalCal);
            EXPECT_EQ(FPrompts, 1);
            EXPECT_FALSE(Checked(form.CheckInternalCal));
        }
    }
}

TEST_F(SettingsForm, TheBoardGatesNeedTheSecondBoardBeforeTheyAsk)
{
    // Without internal mode the improved-uncertainty row is hidden and both switches are off after
    // opening, so the board rule could not be seen by itself.
    SwitchInternalModeOn();
    TSettingsForm& form = OpenForm();
    TExternalDevicesSettingsFrame& page = *form.ExtDevicesSettings();
    // The board is picked in the dialog and not stored, so the handlers must go by the row's
    // present choice and not by the options.
    Choose(page.DuvEziType, 3); // "ZA-DEZ 3"
    Click(form.CheckISO);
    Click(form.CheckImprovedUncertainty);
    // Zero prompts shows the order of the checks: the board is looked at first, and the refusal
    // ends the click before a code is asked for.
    EXPECT_EQ(FPrompts, 0);
    EXPECT_EQ(Messages(),
              (QStringList{QStringLiteral("ISO 17025 calibration procedure can only be performed with DUV-EZI 2."),
                           QStringLiteral("Improved uncertainty calculations are only available with DUV-EZI 2.")}));
    EXPECT_FALSE(Checked(form.CheckISO));
    EXPECT_FALSE(Checked(form.CheckImprovedUncertainty));

    Choose(page.DuvEziType, 2); // "RI-ZOZ 2"
    // One code for each switch-on below, in click order. The switch-off in between takes none, so
    // the third code is left for the last click.
    FCodes = {SettingsTestCodes[sgISO17025], SettingsTestCodes[sgImprovedUncertainty], SettingsTestCodes[sgISO17025]};
    Click(form.CheckISO);
    Click(form.CheckImprovedUncertainty);
    EXPECT_TRUE(Checked(form.CheckISO));
    EXPECT_TRUE(Checked(form.CheckImprovedUncertainty));
    EXPECT_TRUE(form.GroupISOTolerances->Visible());
    // Every switch-on asks again.
    Click(form.CheckISO);
    Click(form.CheckISO);
    // One prompt for ISO, one for improved uncertainty, none for switching ISO off and one for
    // switching it on again.
    EXPECT_EQ(FPrompts, 3);
    EXPECT_TRUE(Checked(form.CheckISO));
}

TEST_F(SettingsForm, TheRevealSequenceShowsTheTwoRowsUntilTheNextKey)
{
    TSettingsForm& form = OpenForm();
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    // The keys go to an edit inside the form, so the form must notice them while another widget
    // receives them.
    QWidget* target = form.EditCaption->InputControl();
    auto hidden = [&form]() { return !form.CheckAdvancedMode->Visible() && !form.CheckSimulation->Visible(); };
    EXPECT_TRUE(hidden());

    // The test's letters are Q and then W. Starting with W must not arm the sequence, even with
    // both modifiers held.
    QTest::keyClick(target, Qt::Key_W, Qt::ControlModifier | Qt::ShiftModifier);
    QTest::keyClick(target, Qt::Key_Q);
    EXPECT_TRUE(hidden()) << "the letters in the wrong order";
    QTest::keyClick(target, Qt::Key_Q, Qt::ControlModifier);
    QTest::keyClick(target, Qt::Key_W);
    EXPECT_TRUE(hidden()) << "Ctrl without Shift";

    // The first letter needs Ctrl and Shift together and moves the state to dmArm; the second
    // letter is typed without modifiers.
    QTest::keyClick(target, Qt::Key_Q, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(form.DebugMode(), dmArm);
    // In the armed state the next key decides. Shift by itself is not the second letter, so it
    // disarms and the sequence has to start again.
    QTest::keyClick(target, Qt::Key_Shift);
    EXPECT_EQ(form.DebugMode(), dmOff) << "a modifier pressed alone";
    QTest::keyClick(target, Qt::Key_Q, Qt::ControlModifier | Qt::ShiftModifier);
    QTest::keyClick(target, Qt::Key_W);
    EXPECT_FALSE(hidden());
    // Clicked while the row is shown, as the operator would do it; the firmware page at index 6
    // follows at once, before OK.
    Click(form.CheckAdvancedMode);
    EXPECT_TRUE(form.MenuItems[6]->Visible());

    // A single further key ends the reveal, whatever it is; the pages it opened stay because they
    // follow the switch and not the row's visibility.
    QTest::keyClick(target, Qt::Key_A);
    EXPECT_TRUE(hidden());
    EXPECT_TRUE(Checked(form.CheckAdvancedMode)) << "hiding keeps the value";
    EXPECT_TRUE(form.MenuItems[6]->Visible() && form.MenuItems[7]->Visible() && form.MenuItems[9]->Visible());
    ASSERT_TRUE(form.ButtonOKClick());
    // OK reads the switch even though its row is hidden again.
    EXPECT_TRUE(FObjects->Options.AdvancedModeEnabled());
}

// --- visibility and what OK stores

TEST_F(SettingsForm, WithoutInternalModeOKStoresStandardModeAndEveryGatedSwitchOff)
{
    // The switches are set directly in the options, past the gates, as a settings file could leave
    // them. Opening the form must already bring them down.
    core::TCalOptions& o = FObjects->Options;
    o.SetCalibrationMode(core::cmHighCurrent); // kept as standard without internal mode
    o.SetISO17025CalibrationEnabled(true);
    o.SetImprovedUncertaintyCalculationEnabled(true);
    o.SetAutomationModeEnabled(true);
    o.SetISO17025MultimeterTestEnabled(true);
    TSettingsForm& form = OpenForm();
    EXPECT_FALSE(form.MenuItems[8]->Visible()) << "Automation unreachable";
    EXPECT_FALSE(form.GroupCalMode->Visible());
    // The options still hold cmHighCurrent here; the row shows what OK will store.
    EXPECT_EQ(form.ComboCalMode->ComboBox()->currentText(), QStringLiteral("Standard"));
    EXPECT_FALSE(Checked(form.CheckISO));
    EXPECT_FALSE(form.CheckImprovedUncertainty->Visible());
    EXPECT_FALSE(Checked(form.CheckImprovedUncertainty));
    EXPECT_FALSE(form.CheckColorByPercents->Visible());
    ASSERT_TRUE(form.ButtonOKClick());
    // The stored values change with this OK and not at opening: the form shows the reduced state
    // first and writes it here.
    EXPECT_EQ(o.CalibrationMode(), core::cmStandard);
    EXPECT_FALSE(o.ISO17025CalibrationEnabled());
    EXPECT_FALSE(o.ImprovedUncertaintyCalculationEnabled());
    EXPECT_FALSE(o.AutomationModeEnabled());
    EXPECT_FALSE(o.ISO17025MultimeterTestEnabled());
}

// One switch governs several others: turning it off also unchecks protection and the remote
// server, and OK then stores all three as off.
TEST_F(SettingsForm, AdvancedModeOffUnchecksProtectionAndRemoteAndHidesThreePages)
{
    core::TCalOptions& o = FObjects->Options;
    o.SetAdvancedModeEnabled(true);
    o.SetProtectedSettingsEnabled(true);
    o.SetRemoteServerEnabled(true);
    TSettingsForm& form = OpenForm();
    EXPECT_TRUE(form.GroupSecurity->Visible());
    EXPECT_TRUE(Checked(form.CheckRemote));
    // Checked before the click so that the disabled state further down is known to be a change.
    EXPECT_TRUE(form.EditRemotePort->Enabled());

    Click(form.CheckAdvancedMode); // through the reveal the row is reachable; here it is clicked as the test's
    EXPECT_FALSE(Checked(form.CheckProtectSettings));
    EXPECT_FALSE(Checked(form.CheckRemote));
    EXPECT_FALSE(form.GroupSecurity->Visible());
    // By the page names in ScreenshotsOfEveryPage these are firmware, remote-control and advanced.
    for (int page : {6, 7, 9})
        EXPECT_FALSE(form.MenuItems[page]->Visible()) << page;
    // The port row follows the remote switch, which was unchecked by the handler and not by a
    // click, so its dependent rows must be updated on that path as well.
    EXPECT_FALSE(form.EditRemotePort->Enabled());
    ASSERT_TRUE(form.ButtonOKClick());
    EXPECT_FALSE(o.AdvancedModeEnabled());
    EXPECT_FALSE(o.ProtectedSettingsEnabled());
    EXPECT_FALSE(o.RemoteServerEnabled());
}

TEST_F(SettingsForm, EveryPagesNavigationBarNamesThePageAsItsMenuItemDoes)
{
    TSettingsForm& form = OpenForm();
    // Must hold before the loop, which uses the page index for MenuItems too. The wheel and
    // screenshot tests count on the same 13 pages, so a new page means changing those as well.
    ASSERT_EQ(form.Pages->count(), 13);
    for (int i = 0; i < form.Pages->count(); ++i) {
        // Searches the page's children at any depth and gives null if there is no bar, hence the
        // assert before its use.
        auto* bar = form.Pages->widget(i)->findChild<controls::TKVNavigationBar*>();
        ASSERT_NE(bar, nullptr) << i;
        ASSERT_NE(form.MenuItems[i], nullptr) << i;
        EXPECT_EQ(bar->FirstItemName(), form.MenuItems[i]->Caption()) << i;
    }
}

// The switch is on in the options in each pass and the board row alone differs, so the stored
// result depends on the board. Row 2 is the second board; the other three must store off.
TEST_F(SettingsForm, ISO17025IsStoredOnlyWithInternalModeAndTheSecondBoard)
{
    struct TBoardCase {
        int Row;
        bool Stored;
    };
    for (const TBoardCase& c :
         {TBoardCase{0, false}, TBoardCase{1, false}, TBoardCase{2, true}, TBoardCase{3, false}}) {
        SCOPED_TRACE(c.Row);
        // OK writes into the options, so each pass needs a new set; otherwise the off stored by
        // row 0 would still be there for row 1.
        FObjects = std::make_unique<TSettingsTestObjects>();
        // The new set has to be announced again, and it lacks the two names that SetUp gave the
        // first one, without which internal mode would not hold.
        core::SetCalOptions(&FObjects->Options);
        FObjects->Options.SetLocation(QStringLiteral("Lab 3"));
        FObjects->Options.SetComputerName(QStringLiteral("BENCH-07"));
        SwitchInternalModeOn();
        FObjects->Options.SetISO17025CalibrationEnabled(true);
        TSettingsForm& form = OpenForm();
        // The switch is still on before a board is chosen, so the off seen later comes from the
        // choice and from OK.
        ASSERT_TRUE(Checked(form.CheckISO));
        Choose(form.ExtDevicesSettings()->DuvEziType, c.Row);
        ASSERT_TRUE(form.ButtonOKClick());
        EXPECT_EQ(FObjects->Options.ISO17025CalibrationEnabled(), c.Stored);
    }
}

// Every numeric row reachable: internal mode with ISO 17025 (the tolerance group), advanced mode
// (the remote-control page) and custom tolerances (the factor rows).
void ReachEveryNumberRow(core::TCalOptions& AOptions)
{
    // Relies on the location and computer name from SetUp, since internal mode counts for that
    // pair.
    AOptions.SetInternalModeEnabled(true);
    AOptions.SetISO17025CalibrationEnabled(true);
    AOptions.SetAdvancedModeEnabled(true);
    AOptions.SetRemoteServerEnabled(true);
    AOptions.Tolerances().SetToleranceMode(core::tmCustom);
    // With the warm-up off its two rows are disabled, and OK passes over disabled rows without
    // checking them.
    AOptions.SetWarmupEnabled(true);
    // The server's rows are enabled with the server; the reading at opening fails at once.
    AOptions.SetEnvironmentServerEnabled(true);
    AOptions.SetEnvironmentServerHost(QStringLiteral("127.0.0.1"));
    AOptions.SetEnvironmentServerPort(9);
}

// Each case spoils one row in a new form, checks the mark and the hint at once, then lets OK
// refuse. The loop shares one set of options, so a value wrongly written in one case would show up
// in the next.
TEST_F(SettingsForm, OKRefusesANumberRowThatDoesNotReadOrLiesOutsideItsRangeAndNamesIt)
{
    ReachEveryNumberRow(FObjects->Options);
    using TRowOf = std::function<controls::TKVEditPropertyItem*(TSettingsForm&)>;
    // Row is a function because each pass has a new form, so a row pointer could not be kept in
    // the table. Message is expected twice, as the row's hint and as the dialog's text.
    struct TRefusedCase {
        const char* Name;
        TRowOf Row;
        const char* Typed;
        int Page;
        const char* Message;
    };
    const TRowOf warningLimit = [](TSettingsForm& F) { return F.EditWarningLimit; };
    const TRowOf warmupTime = [](TSettingsForm& F) { return F.EditWarmupTime; };
    const TRowOf warmupTemperature = [](TSettingsForm& F) { return F.EditWarmupTemperature; };
    const TRowOf days = [](TSettingsForm& F) { return F.ExtDevicesSettings()->DueDateWarningDays; };
    // Four kinds of refusal occur: nothing entered (a lone blank counts as nothing), not a number,
    // not a whole number, and out of range. "30,5" is unreadable here because the separator is a
    // point; the German-format test accepts such a comma.
    const TRefusedCase cases[] = {
        {"warning limit abc", warningLimit, "abc", 10,
         "Warning limit: \"abc\" is not a number. Allowed: 0 to 100 %, whole numbers."},
        {"warning limit empty", warningLimit, "", 10,
         "Warning limit: a value is required. Allowed: 0 to 100 %, whole numbers."},
        {"warning limit 101", warningLimit, "101", 10,
         "Warning limit: \"101\" is out of range. Allowed: 0 to 100 %, whole numbers."},
        {"warning limit 70.5", warningLimit, "70.5", 10,
         "Warning limit: \"70.5\" is not a whole number. Allowed: 0 to 100 %, whole numbers."},
        {"time abc", warmupTime, "abc", 5,
         "Default time limit: \"abc\" is not a number. Allowed: 0 to 3600 s, whole numbers."},
        {"time 5000", warmupTime, "5000", 5,
         "Default time limit: \"5000\" is out of range. Allowed: 0 to 3600 s, whole numbers."},
        {"temperature 10", warmupTemperature, "10", 5,
         "Default temperature limit: \"10\" is out of range. Allowed: 20 to 60 \u00B0C."},
        {"temperature with a comma", warmupTemperature, "30,5", 5,
         "Default temperature limit: \"30,5\" is not a number in this computer's format (decimal separator \".\"). "
         "Allowed: 20 to 60 \u00B0C."},
        {"environment port x", [](TSettingsForm& F) { return F.EditEnvPort; }, "x", 4,
         "Port: \"x\" is not a number. Allowed: 1 to 65535, whole numbers."},
        {"ISO humidity tolerance 150", [](TSettingsForm& F) { return F.EditISOHumidity; }, "150", 4,
         "Humidity tolerance: \"150\" is out of range. Allowed: 0 to 100 %."},
        {"ISO temperature tolerance empty", [](TSettingsForm& F) { return F.EditISOTemperature; }, " ", 4,
         "Temperature tolerance: a value is required. Allowed: 0 to 50 \u00B0C."},
        {"remote port 0", [](TSettingsForm& F) { return F.EditRemotePort; }, "0", 7,
         "Remote control port: \"0\" is out of range. Allowed: 1 to 65535, whole numbers."},
        {"remote port 70000", [](TSettingsForm& F) { return F.EditRemotePort; }, "70000", 7,
         "Remote control port: \"70000\" is out of range. Allowed: 1 to 65535, whole numbers."},
        {"bridge factor 0", [](TSettingsForm& F) { return F.EditTolFactors[5]; }, "0", 10,
         "Bridge tolerance factor: \"0\" is out of range. Allowed: 0.01 to 100."},
        {"days x", days, "x", 2,
         "Days remaining to due date: \"x\" is not a number. Allowed: 0 to 255 days, whole numbers."},
        {"days 300", days, "300", 2,
         "Days remaining to due date: \"300\" is out of range. Allowed: 0 to 255 days, whole numbers."},
        {"shunt -1", [](TSettingsForm& F) { return F.ExtDevicesSettings()->NolvoShunt; }, "-1", 2,
         "Shunt: \"-1\" is out of range. Allowed: 0 or more, or empty."},
        {"offset 11", [](TSettingsForm& F) { return F.ExtDevicesSettings()->NolvoOffset; }, "11", 2,
         "Offset: \"11\" is out of range. Allowed: -10 to 10 V, or empty."},
    };
    for (const TRefusedCase& c : cases) {
        SCOPED_TRACE(c.Name);
        FDialogs.clear();
        TSettingsForm& form = OpenForm();
        // No case expects page 0, so the page seen after OK must have been brought forward by the
        // refusal.
        form.ShowPage(0);
        controls::TKVEditPropertyItem* row = c.Row(form);
        Type(row, QString::fromUtf8(c.Typed));
        // Marked as typed, before OK.
        EXPECT_TRUE(row->Invalid());
        EXPECT_EQ(row->toolTip(), QString::fromUtf8(c.Message));
        EXPECT_FALSE(form.ButtonOKClick());
        // QDialog starts with result 0 and accept() would make it 1, so the dialog has not been
        // accepted.
        EXPECT_EQ(form.result(), 0);
        // One message even though OK looks at many rows: the other rows hold valid values, and a
        // refused row ends the attempt.
        EXPECT_EQ(Messages(), QStringList{QString::fromUtf8(c.Message)});
        EXPECT_EQ(form.Pages->currentIndex(), c.Page);
        // Nothing was written: the options keep what they had.
        EXPECT_EQ(FObjects->Options.ToleranceWarningLimit(), 70.0);
        EXPECT_EQ(FObjects->Options.WarmupTimeLimit(), 300);
        EXPECT_EQ(FObjects->Options.RemoteServerPort(), 3239);
        EXPECT_EQ(FObjects->Standard.DueDateWarningDays(), 21);
        // Mended, the mark and its hint go.
        Type(row, row == form.ExtDevicesSettings()->NolvoOffset ? QStringLiteral("5") : QStringLiteral("50"));
        EXPECT_FALSE(row->Invalid());
        EXPECT_TRUE(row->toolTip().isEmpty());
    }
    // The counterpart to the refusals: the same options accept 85, so the loop did not fail merely
    // because OK refuses everything in this setup.
    TSettingsForm& form = OpenForm();
    Type(form.EditWarningLimit, QStringLiteral("85"));
    EXPECT_TRUE(form.ButtonOKClick());
    EXPECT_EQ(FObjects->Options.ToleranceWarningLimit(), 85.0);
}

TEST_F(SettingsForm, NumberRowsStoreWhatTheyReadInTheUsersFormat)
{
    ReachEveryNumberRow(FObjects->Options);
    // Set before opening, because the rows are filled in the user's format at that point. The
    // setting outlives the form, so it has to be taken back below.
    core::SetUserLocale(QLocale(QLocale::German, QLocale::Germany));
    TSettingsForm& form = OpenForm();
    // The dialog shows the stored numbers in the user's format, and they pass unchanged.
    EXPECT_EQ(Text(form.EditISOTemperature), QStringLiteral("2,5"));
    // Several entries lie right on a limit: 3600 s and port 65535 at the top, 0 days at the
    // bottom. They show that the limits themselves are allowed.
    Type(form.EditWarmupTime, QStringLiteral("3600"));
    Type(form.EditWarmupTemperature, QStringLiteral("20,5"));
    Type(form.EditISOHumidity, QStringLiteral("12,5"));
    Type(form.EditRemotePort, QStringLiteral("65535"));
    Type(form.EditTolFactors[0], QStringLiteral("0,25"));
    Type(form.ExtDevicesSettings()->DueDateWarningDays, QStringLiteral("0"));
    Type(form.ExtDevicesSettings()->NolvoOffset, QStringLiteral("-0,125"));
    // The result is kept and the format reset before the assert. A failing ASSERT leaves the test
    // at once and would otherwise carry the German format into the tests that follow.
    const bool closed = form.ButtonOKClick();
    core::ResetUserLocale();
    ASSERT_TRUE(closed) << Messages().join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(FObjects->Options.WarmupTimeLimit(), 3600);
    EXPECT_FLOAT_EQ(FObjects->Options.WarmupTemperatureLimit(), 20.5f);
    EXPECT_DOUBLE_EQ(FObjects->Options.ISO17025HumidityTolerance(), 12.5);
    // This row was not typed in: its shown "2,5" was read back as 2.5, so the way out to text and
    // back agrees on the separator.
    EXPECT_DOUBLE_EQ(FObjects->Options.ISO17025TemperatureTolerance(), 2.5);
    EXPECT_EQ(FObjects->Options.RemoteServerPort(), 65535);
    EXPECT_DOUBLE_EQ(FObjects->Options.Tolerances().AIToleranceFactor(), 0.25);
    EXPECT_EQ(FObjects->Standard.DueDateWarningDays(), 0);
    // The offset row belongs to the high-current instruments, while the warning days above are
    // stored in the standard set.
    EXPECT_DOUBLE_EQ(FObjects->HighCurrent.ReferenceNolvo().Offset(), -0.125);
}

// Both texts would be refused in a reachable row: one is no number, the other exceeds 3600. Here
// OK neither checks nor stores them, so the operator is not stopped by a row that cannot be
// mended.
TEST_F(SettingsForm, ARowTheOperatorCannotReachDoesNotHoldOKAndKeepsItsValue)
{
    // Without ISO 17025 the tolerance group is hidden; with the warm-up off its rows are disabled.
    TSettingsForm& form = OpenForm();
    ASSERT_FALSE(form.GroupISOTolerances->Visible());
    Type(form.EditISOHumidity, QStringLiteral("abc"));
    Type(form.EditWarmupTime, QStringLiteral("99999"));
    ASSERT_FALSE(form.EditWarmupTime->Enabled());
    EXPECT_TRUE(form.ButtonOKClick()) << Messages().join(QLatin1Char('\n')).toStdString();
    // Neither value was set by the test; 33 and 300 are what new options hold, so the typed texts
    // did not get through.
    EXPECT_EQ(FObjects->Options.ISO17025HumidityTolerance(), 33.0);
    EXPECT_EQ(FObjects->Options.WarmupTimeLimit(), 300);
}

// --- OK, Cancel and the close checks

TEST_F(SettingsForm, OKWithoutEditsLeavesTheSettingsFileByteForByte)
{
    {
        // A separate set writes the file, so the form's own objects get these values by reading
        // and in no other way.
        TSettingsTestObjects writer;
        // The numbers differ from those of new options, for example 900 for 300 s, 30 for 21 days
        // and 4000 for port 3239. A row the dialog failed to carry over would fall back and change
        // the file.
        core::TCalOptions& o = writer.Options;
        // Computer and location match those of SetUp because the internal mode switched on below
        // is tied to them.
        o.SetComputerName(QStringLiteral("BENCH-07"));
        o.SetLocation(QStringLiteral("Lab 3"));
        o.SetInternalModeEnabled(true);
        o.SetCalibrationMode(core::cmHighCurrent);
        o.SetProtectedSettingsPassword(QStringLiteral("secret"));
        o.SetProtectedSettingsEnabled(true);
        o.SetAdvancedModeEnabled(true);
        o.SetRemoteServerEnabled(true);
        o.SetRemoteServerPort(4000);
        o.RemoteServerAuthKeys().AddKey(core::TAuthKeyUtils::KeyDigest(QStringLiteral("robot")),
                                        QStringLiteral("line 1"));
        o.CustomFields().AddField(QStringLiteral("Order"), QStringLiteral("A-7"), core::cfPredefined);
        o.CustomFields().AddField(QStringLiteral("Tray"), QString(), core::cfAfterCalibration);
        o.Tolerances().SetToleranceMode(core::tmCustom);
        o.Tolerances().SetBridgeToleranceFactor(1.25);
        o.SetWarmupTemperatureLimit(42.5f);
        o.SetWarmupTimeLimit(900);
        o.SetISO17025HumidityTolerance(12.5);
        o.SetEnvironmentServerPort(6001);
        o.SetCalibrationDateFormat(QStringLiteral("%yyyy-%mm-%dd"));
        o.CalUsers().CreateUser(QStringLiteral("Ana"), QStringLiteral("ana.png"), QStringLiteral("ana@lab.test"),
                                QString(), true);
        o.CalUsers().CreateUser(QStringLiteral("Ben"), QString(), QString(), QString(), false);
        // The second user is selected, so a dialog that fell back to the first would be noticed in
        // the file.
        o.CalUsers().SetSelectedCalUser(o.CalUsers().Items(1));
        o.SetHighSampleRateCalibrationEnabled(false);
        writer.Standard.MultimeterProps().SetMultimeterType(instruments::mtAgilent34401A);
        writer.Standard.MultimeterProps().SetComPort(QStringLiteral("ttyNOT9"));
        writer.Standard.DuvEziProps().SetDuvEziType(instruments::cbtDuvEzi3);
        // As a file read gives it (a stored "none" is shown and written as the first revision).
        writer.Standard.DuvEziProps().SetChargeAdapterType(1);
        writer.Standard.TimingSourceProps().SetUncertainty(0.125);
        writer.Standard.SetDueDateWarningDays(30);
        writer.Standard.SigGenProps().SetDueDate(core::EncodeDate(2027, 3, 14));
        writer.HighCurrent.ReferenceNolvo().SetShunt(0.5);
        writer.HighCurrent.SetMarokinDefaultPath(false);
        writer.HighCurrent.SetMarokinFilename(QStringLiteral("/opt/marokin/Marokin.exe"));
        ASSERT_TRUE(WriteFile(writer));
    }
    // Taken before the form exists. The later write goes to the same path, so the old content has
    // to be kept in memory.
    const QByteArray before = FileBytes();
    ASSERT_TRUE(ReadFile(*FObjects));
    TSettingsForm& form = OpenForm();
    EXPECT_EQ(Text(form.EditPassword), QString()) << "the stored password is never shown";
    ASSERT_TRUE(form.ButtonOKClick());
    ASSERT_TRUE(WriteFile(*FObjects));
    // Raw bytes are compared, so the order of entries and the way numbers are written count as
    // well as the values.
    EXPECT_EQ(FileBytes(), before);
    // The row was empty when OK was pressed, and this must mean "keep", not "store an empty
    // password".
    EXPECT_TRUE(FObjects->Options.VerifySettingsPassword(QStringLiteral("secret")));
}

// The lists and factors are edited in the dialog's own copies. The first half shows that reject()
// drops those copies, the second that OK takes them over.
TEST_F(SettingsForm, CancelAfterKeyFieldAndToleranceEditsLeavesOptionsAndFileUnchanged)
{
    core::TCalOptions& o = FObjects->Options;
    o.SetAdvancedModeEnabled(true);
    o.SetRemoteServerEnabled(true);
    o.RemoteServerAuthKeys().AddKey(core::TAuthKeyUtils::KeyDigest(QStringLiteral("robot")), QStringLiteral("line 1"));
    o.CustomFields().AddField(QStringLiteral("Order"), QStringLiteral("A-7"), core::cfPredefined);
    o.Tolerances().SetToleranceMode(core::tmHardSpec);
    ASSERT_TRUE(WriteFile(*FObjects));
    const QByteArray before = FileBytes();

    TSettingsForm& form = OpenForm();
    controls::TKVCellInput input;
    input.SetText(QStringLiteral("intruder"));
    // The second number is the row counted from 1: row 1 is the stored key, and the key added next
    // becomes row 2.
    form.AuthKeyCellInput(0, 1, input);
    form.AddAuthKey();
    form.AuthKeyCellInput(0, 2, input);
    form.AddCustomField();
    input.SetText(QStringLiteral("B-8"));
    form.CustomFieldCellInput(3, 1, input);
    Choose(form.ComboTolMode, core::tmProduction);
    // Hard-spec mode has a noise factor of 2 and production mode 1. The page already shows 1 while
    // the options must still hold 2.0, as checked after the cancel.
    EXPECT_EQ(Text(form.EditTolFactors[3]), QStringLiteral("1")) << "the page shows the mode's factors";
    form.reject();

    // Keys are stored as digests, so the comparison is made with the digest of "robot" and not
    // with the word.
    EXPECT_TRUE(core::TAuthKeyUtils::CompareKeyLists(o.RemoteServerAuthKeys().GetKeys(),
                                                     {core::TAuthKeyUtils::KeyDigest(QStringLiteral("robot"))}));
    ASSERT_EQ(o.CustomFields().Count(), 1);
    EXPECT_EQ(o.CustomFields().Items(0)->Value, QStringLiteral("A-7"));
    EXPECT_EQ(o.Tolerances().ToleranceMode(), core::tmHardSpec);
    EXPECT_DOUBLE_EQ(o.Tolerances().NoiseFloorToleranceFactor(), 2.0);
    ASSERT_TRUE(WriteFile(*FObjects)); // the main window writes after either button
    EXPECT_EQ(FileBytes(), before);

    // The same edits with OK reach the options.
    TSettingsForm& again = OpenForm();
    // The input still holds "B-8" from the field edit above, which is why that text is the key
    // expected below.
    again.AuthKeyCellInput(0, 1, input);
    Choose(again.ComboTolMode, core::tmProduction);
    again.AddCustomField();
    ASSERT_TRUE(again.ButtonOKClick());
    EXPECT_TRUE(core::TAuthKeyUtils::CompareKeys(o.RemoteServerAuthKeys().Items(0)->Key,
                                                 core::TAuthKeyUtils::KeyDigest(QStringLiteral("B-8"))));
    // The one field from the start plus the one added in this form; the field added before the
    // cancel is not counted.
    EXPECT_EQ(o.CustomFields().Count(), 2);
    EXPECT_EQ(o.Tolerances().ToleranceMode(), core::tmProduction);
    EXPECT_DOUBLE_EQ(o.Tolerances().NoiseFloorToleranceFactor(), 1.0);
}

// The edits touch a switch, a number and the tolerance mode, so a close that wrote some rows
// before the location check would be caught by at least one of them.
TEST_F(SettingsForm, ARefusedCloseWritesNothing)
{
    core::TCalOptions& o = FObjects->Options;
    // SetUp gave a location; emptying it makes OK ask, and that question is the one answered with
    // Cancel.
    o.SetLocation(QString());
    o.Tolerances().SetToleranceMode(core::tmHardSpec);
    TSettingsForm& form = OpenForm();
    Click(form.CheckFoundLeft);
    Type(form.EditWarmupTime, QStringLiteral("1200"));
    Choose(form.ComboTolMode, core::tmProduction);
    FAnswers = {core::mrCancel};
    EXPECT_FALSE(form.ButtonOKClick());
    // Exactly one dialog: the refusal ends the attempt, and no later check gets to ask.
    EXPECT_EQ(Messages(), QStringList{QStringLiteral("Calibration location not defined.")});
    EXPECT_NE(form.result(), QDialog::Accepted);
    EXPECT_FALSE(o.FoundLeftEnabled());
    EXPECT_EQ(o.WarmupTimeLimit(), 300);
    EXPECT_EQ(o.Tolerances().ToleranceMode(), core::tmHardSpec);

    // Confirmed, the same rows are written.
    FAnswers = {core::mrOk};
    // The same form is used again without retyping, so a refused close must also leave the
    // operator's entries in the rows.
    EXPECT_TRUE(form.ButtonOKClick());
    EXPECT_TRUE(o.FoundLeftEnabled());
    EXPECT_EQ(o.WarmupTimeLimit(), 1200);
    EXPECT_EQ(form.result(), QDialog::Accepted);
}

// Two checks follow each other at OK: the site asks for the internal-mode code, and a wrong code
// takes the site away, which then sets off the warning about the missing location.
TEST_F(SettingsForm, TheMakersSiteWithAWrongCodeStoresNotDefinedAfterTheLocationWarning)
{
    core::TCalOptions& o = FObjects->Options;
    const QString site = QStringLiteral("Marokin Arvenia, plant 2");
    // Guards the test's own input: with an ordinary location no code would be asked for and the
    // rest would prove nothing.
    ASSERT_TRUE(core::TCalOptions::IsRestrictedLocation(site));
    TSettingsForm& form = OpenForm();
    Type(form.EditLocation, site);
    FCodes = {QStringLiteral("guess")};
    // One answer for the wrong-code message and one for the location warning; the second lets the
    // close go on.
    FAnswers = {core::mrOk, core::mrOk};
    ASSERT_TRUE(form.ButtonOKClick());
    // Just the first two texts are compared, since their order matters here and further messages
    // may follow.
    EXPECT_EQ(Messages().mid(0, 2),
              (QStringList{QStringLiteral("Wrong password."), QStringLiteral("Calibration location not defined.")}));
    EXPECT_EQ(o.Location(), QStringLiteral("Not defined"));
    EXPECT_FALSE(o.InternalModeEnabled());

    // The right code switches internal mode on and keeps the site.
    TSettingsForm& again = OpenForm();
    Type(again.EditLocation, site);
    FCodes = {SettingsTestCodes[sgInternalMode]};
    // The first half left both messages in the record, and the two checks at the end look for
    // their absence.
    FDialogs.clear();
    ASSERT_TRUE(again.ButtonOKClick());
    EXPECT_EQ(o.Location(), site);
    EXPECT_TRUE(o.InternalModeEnabled());
    EXPECT_FALSE(Messages().contains(QStringLiteral("Wrong password.")));
    EXPECT_FALSE(Messages().contains(QStringLiteral("Calibration location not defined.")));
}

// The first OK has an empty row and must keep "old"; the second has a typed text and must replace
// it. New forms are opened over the same options, so the second starts from what the first stored.
TEST_F(SettingsForm, ATypedPasswordIsStoredHashedAndAnEmptyRowKeepsTheStoredOne)
{
    core::TCalOptions& o = FObjects->Options;
    o.SetAdvancedModeEnabled(true);
    o.SetProtectedSettingsPassword(QStringLiteral("old"));
    TSettingsForm& form = OpenForm();
    ASSERT_TRUE(form.ButtonOKClick());
    EXPECT_TRUE(o.VerifySettingsPassword(QStringLiteral("old")));
    TSettingsForm& again = OpenForm();
    Type(again.EditPassword, QStringLiteral("new one"));
    ASSERT_TRUE(again.ButtonOKClick());
    // Looks at the stored text itself, because a successful verification alone would not tell in
    // which form the password is kept.
    EXPECT_TRUE(core::TCalOptions::IsSettingsPasswordHash(o.ProtectedSettingsPasswordStored()));
    EXPECT_TRUE(o.VerifySettingsPassword(QStringLiteral("new one")));
}

TEST_F(SettingsForm, ALocationPastedAtLengthIsCutToWhatTheCertificatesLineHolds)
{
    core::TCalOptions& o = FObjects->Options;
    TSettingsForm& form = OpenForm();
    // "Lab 3 " has 6 characters, which with 1525 letters makes 1531. Cut to 100, the row keeps the
    // 6 and 94 of the letters.
    const QString pasted = QStringLiteral("Lab 3 ") + QString(1525, QLatin1Char('x'));
    ASSERT_EQ(pasted.size(), 1531);
    Type(form.EditLocation, pasted);
    // The cut is visible in the row before OK, so the operator sees the text that will be stored.
    EXPECT_EQ(Text(form.EditLocation), pasted.left(100));
    ASSERT_TRUE(form.ButtonOKClick());
    EXPECT_EQ(o.Location(), pasted.left(100));
}

TEST_F(SettingsForm, AfterOKEmptyOverviewFoldersFollowTheDatabaseAndExist)
{
    core::TCalOptions& o = FObjects->Options;
    // The test names this folder without creating it, so the directories found at the end were
    // made by the program.
    const QString database = FDir.filePath(QStringLiteral("Data"));
    o.SetDatabasePath(database);
    // Emptied explicitly, because an empty path is what makes the folder follow the database.
    o.SetOverviewPDFReportFolder(QString());
    o.SetOverviewArchiveReportFolder(QString());
    o.SetMeasurementStoringEnabled(true);
    TSettingsForm& form = OpenForm();
    ASSERT_TRUE(form.ButtonOKClick());
    // Called separately after OK: it is the step that must leave the paths filled in and the
    // folders present.
    form.ValidateSettings();
    EXPECT_EQ(o.OverviewPDFReportFolder(), database + QStringLiteral("/OverviewReports"));
    EXPECT_EQ(o.OverviewArchiveReportFolder(), database + QStringLiteral("/ReportsArchive"));
    EXPECT_TRUE(QFileInfo(database + QStringLiteral("/OverviewReports")).isDir());
    EXPECT_TRUE(QFileInfo(database + QStringLiteral("/ReportsArchive")).isDir());
    // Temp lies under the program folder, which the fixture has pointed at its scratch directory.
    EXPECT_TRUE(QFileInfo(FDir.filePath(QStringLiteral("Temp"))).isDir());
}

// --- environment server

TEST_F(SettingsForm, TheEnvironmentReadingShowsTheServersValuesOrWhyItFailed)
{
    // Runs inside the test and hands out its own port, so no outside station is needed and no port
    // number is fixed here.
    platform::station::TSimulatedEnvironmentServer server;
    server.SetReading(23.5, 41);
    core::TCalOptions& o = FObjects->Options;
    o.SetEnvironmentServerEnabled(true);
    o.SetEnvironmentServerHost(QStringLiteral("127.0.0.1"));
    o.SetEnvironmentServerPort(server.Port());
    TSettingsForm& form = OpenForm();
    // Two decimals are shown whatever came in: 23.5 appears as 23.50 and 41 as 41.00.
    EXPECT_EQ(Text(form.EditEnvReading), QStringLiteral("23.50 \u00B0C, 41.00 %")) << "read at opening";
    // Opening the dialog makes exactly one connection, so a second reading started by filling the
    // rows would be noticed.
    EXPECT_EQ(server.Connections(), 1);

    // In this mode the reading ends without data, and the row says so instead of keeping the old
    // values.
    server.SetMode(platform::station::TSimulatedEnvironmentServer::emSilent);
    form.ReadEnvironment();
    EXPECT_EQ(Text(form.EditEnvReading), QStringLiteral("Failed: No data received"));

    server.SetMode(platform::station::TSimulatedEnvironmentServer::emRefuse);
    form.ReadEnvironment();
    EXPECT_TRUE(Text(form.EditEnvReading).startsWith(QStringLiteral("Failed: ")))
        << Text(form.EditEnvReading).toStdString();
    // "Failed: " is 8 characters long, so a longer text means that a reason follows. The reason's
    // wording is left open.
    EXPECT_GT(Text(form.EditEnvReading).size(), 8);

    server.SetMode(platform::station::TSimulatedEnvironmentServer::emAnswer);
    // Checks the sign and the rounding: 99.999 with two decimals becomes 100.00. It also shows
    // that a failed reading does not stop the next one.
    server.SetReading(-4.25, 99.999);
    form.ReadEnvironment();
    EXPECT_EQ(Text(form.EditEnvReading), QStringLiteral("-4.25 \u00B0C, 100.00 %"));
}

// --- screenshots

TEST_F(SettingsForm, AWheelNotchOverABoxWithoutFocusChangesNoSettingOnAnyPage)
{
    // Internal and advanced mode make more pages reachable, and with them more boxes to try.
    SwitchInternalModeOn();
    FObjects->Options.SetAdvancedModeEnabled(true);
    TSettingsForm& form = OpenForm();
    form.show();
    form.activateWindow();
    // Focus is given in an active window only, and the second half of the test depends on focus.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
    int probed = 0;
    QWidget* focusable = nullptr;
    for (int page = 0; page < 13; ++page) {
        form.ShowPage(page);
        QApplication::processEvents();
        for (QWidget* box : apptests::WheelableBoxes(&form)) {
            ASSERT_FALSE(box->hasFocus());
            const QString before = apptests::WheelBoxValue(box);
            // The helper turns the wheel over the box and returns the value afterwards, so equal
            // texts mean that nothing changed.
            EXPECT_EQ(apptests::WheelNotchOver(box), before) << box->objectName().toStdString() << " on page " << page;
            EXPECT_FALSE(box->hasFocus()) << "the wheel gave the focus to " << box->objectName().toStdString();
            ++probed;
            // Keeps the first list that has an entry after the current one, since a list already
            // at its end could not move on. The cast in the first line is tested before the others
            // use the pointer.
            if (focusable == nullptr && qobject_cast<QComboBox*>(box) &&
                static_cast<QComboBox*>(box)->currentIndex() + 1 < static_cast<QComboBox*>(box)->count())
                focusable = box;
        }
    }
    // The instrument types, the lists of the general page and more.
    EXPECT_GE(probed, 5);
    // The operator in the box: the wheel moves it on, as ever.
    ASSERT_NE(focusable, nullptr);
    // The loop above ended on the last page while the box may sit on another one, and a hidden
    // widget cannot take the focus.
    for (int page = 0; page < 13 && !focusable->isVisible(); ++page)
        form.ShowPage(page);
    focusable->setFocus();
    ASSERT_TRUE(focusable->hasFocus());
    const QString before = apptests::WheelBoxValue(focusable);
    EXPECT_NE(apptests::WheelNotchOver(focusable), before);
}

// The images are for people to look at; the test itself checks just that they are written. Both
// modes are on so that the pages show their fuller content.
TEST_F(SettingsForm, ScreenshotsOfEveryPage)
{
    SwitchInternalModeOn();
    FObjects->Options.SetAdvancedModeEnabled(true);
    // A field and a key are added so that the two tables are not pictured empty.
    FObjects->Options.CustomFields().AddField(QStringLiteral("Order"), QStringLiteral("A-7"), core::cfPredefined);
    FObjects->Options.RemoteServerAuthKeys().AddKey(core::TAuthKeyUtils::KeyDigest(QStringLiteral("k")),
                                                    QStringLiteral("robot"));
    TSettingsForm& form = OpenForm();
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    // Taken from the program's own directory, so the result does not depend on where the test is
    // started.
    const QString folder =
        QDir(QCoreApplication::applicationDirPath()).absoluteFilePath(QStringLiteral("../screenshots"));
    ASSERT_TRUE(QDir().mkpath(folder));
    // Listed in page order and used by index: page 4 is saved as settings-environment.png. A page
    // inserted in the form needs its name at the same place here.
    const char* const names[13] = {"general",    "users",         "external-devices", "database",   "environment",
                                   "warmup",     "firmware",      "remote-control",   "automation", "advanced",
                                   "tolerances", "custom-fields", "experimental"};
    for (int page = 0; page < 13; ++page) {
        form.ShowPage(page);
        // Lets pending layout and paint events run, so the picture shows the page just chosen in
        // its final arrangement.
        QApplication::processEvents();
        const QString file = folder + QStringLiteral("/settings-%1.png").arg(QLatin1String(names[page]));
        EXPECT_TRUE(form.grab().save(file)) << file.toStdString();
        // A rough lower bound that tells a real picture from an empty or broken file.
        EXPECT_GT(QFileInfo(file).size(), 1000) << file.toStdString();
    }
}

} // namespace
} // namespace velmora::app::settingstests
