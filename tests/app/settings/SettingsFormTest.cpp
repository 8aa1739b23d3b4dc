// The settings dialog over fresh options: the access-code gates (hashes only, a wrong code waits
// on the sleeper), the reveal sequence typed as keys, the visibility rules and what OK stores of
// them, the number fallbacks, the close checks that run before anything is written, Cancel that
// leaves options and file alone, the unchanged file after OK without edits, the report folders
// after OK, the environment reading against the station's environment server, and screenshots.
#include "SettingsFormFixture.h"

#include "controls/KVMenu.h"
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

class SettingsForm : public SettingsFormFixture {};

// --- access codes

TEST_F(SettingsForm, DeliveredCodesAreHashesAndAClearDeploymentEntryOpensNothing)
{
    const TSettingsAccess delivered = TSettingsAccess::Load({});
    for (int gate = sgInternalMode; gate <= sgImprovedUncertainty; ++gate) {
        SCOPED_TRACE(gate);
        EXPECT_TRUE(core::TCalOptions::IsSettingsPasswordHash(delivered.CodeHashes[gate]));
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
    EXPECT_FALSE(SettingsTestAccess().CheckCode(sgISO17025, SettingsTestCodes[sgInternalMode]));
    EXPECT_EQ(SettingsTestAccess().RevealFirst, QLatin1Char('Q')) << "a lower-case entry counts as its letter";
}

struct TSettingsGateCase {
    const char* Name;
    std::optional<QString> Entered; // nullopt: Cancel
    bool Opens;
    bool Waits;
};

TEST_F(SettingsForm, TheInternalModeGateAsksAndOnlyTheWholeCodeInItsCaseOpensIt)
{
    const QString code = SettingsTestCodes[sgInternalMode];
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
        FDialogs.clear();
        FSleeps.clear();
        FPrompts = 0;
        FCodes = {c.Entered};
        Click(form.CheckInternalCal);
        EXPECT_EQ(FPrompts, 1);
        EXPECT_EQ(Checked(form.CheckInternalCal), c.Opens);
        EXPECT_EQ(FSleeps, c.Waits ? std::vector<int>{2000} : std::vector<int>{});
        EXPECT_EQ(Messages(), c.Waits ? QStringList{QStringLiteral("Wrong password.")} : QStringList{});
        // The Automation page follows the switch.
        EXPECT_EQ(form.MenuItems[8]->Visible(), c.Opens);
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
    SwitchInternalModeOn();
    TSettingsForm& form = OpenForm();
    TExternalDevicesSettingsFrame& page = *form.ExtDevicesSettings();
    Choose(page.DuvEziType, 3); // "ZA-DEZ 3"
    Click(form.CheckISO);
    Click(form.CheckImprovedUncertainty);
    EXPECT_EQ(FPrompts, 0);
    EXPECT_EQ(Messages(),
              (QStringList{QStringLiteral("ISO 17025 calibration procedure can only be performed with DUV-EZI 2."),
                           QStringLiteral("Improved uncertainty calculations are only available with DUV-EZI 2.")}));
    EXPECT_FALSE(Checked(form.CheckISO));
    EXPECT_FALSE(Checked(form.CheckImprovedUncertainty));

    Choose(page.DuvEziType, 2); // "RI-ZOZ 2"
    FCodes = {SettingsTestCodes[sgISO17025], SettingsTestCodes[sgImprovedUncertainty], SettingsTestCodes[sgISO17025]};
    Click(form.CheckISO);
    Click(form.CheckImprovedUncertainty);
    EXPECT_TRUE(Checked(form.CheckISO));
    EXPECT_TRUE(Checked(form.CheckImprovedUncertainty));
    EXPECT_TRUE(form.GroupISOTolerances->Visible());
    // Every switch-on asks again.
    Click(form.CheckISO);
    Click(form.CheckISO);
    EXPECT_EQ(FPrompts, 3);
    EXPECT_TRUE(Checked(form.CheckISO));
}

TEST_F(SettingsForm, TheRevealSequenceShowsTheTwoRowsUntilTheNextKey)
{
    TSettingsForm& form = OpenForm();
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    QWidget* target = form.EditCaption->InputControl();
    auto hidden = [&form]() { return !form.CheckAdvancedMode->Visible() && !form.CheckSimulation->Visible(); };
    EXPECT_TRUE(hidden());

    QTest::keyClick(target, Qt::Key_W, Qt::ControlModifier | Qt::ShiftModifier);
    QTest::keyClick(target, Qt::Key_Q);
    EXPECT_TRUE(hidden()) << "the letters in the wrong order";
    QTest::keyClick(target, Qt::Key_Q, Qt::ControlModifier);
    QTest::keyClick(target, Qt::Key_W);
    EXPECT_TRUE(hidden()) << "Ctrl without Shift";

    QTest::keyClick(target, Qt::Key_Q, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(form.DebugMode(), dmArm);
    QTest::keyClick(target, Qt::Key_Shift);
    EXPECT_EQ(form.DebugMode(), dmOff) << "a modifier pressed alone";
    QTest::keyClick(target, Qt::Key_Q, Qt::ControlModifier | Qt::ShiftModifier);
    QTest::keyClick(target, Qt::Key_W);
    EXPECT_FALSE(hidden());
    Click(form.CheckAdvancedMode);
    EXPECT_TRUE(form.MenuItems[6]->Visible());

    QTest::keyClick(target, Qt::Key_A);
    EXPECT_TRUE(hidden());
    EXPECT_TRUE(Checked(form.CheckAdvancedMode)) << "hiding keeps the value";
    EXPECT_TRUE(form.MenuItems[6]->Visible() && form.MenuItems[7]->Visible() && form.MenuItems[9]->Visible());
    ASSERT_TRUE(form.ButtonOKClick());
    EXPECT_TRUE(FObjects->Options.AdvancedModeEnabled());
}

// --- visibility and what OK stores

TEST_F(SettingsForm, WithoutInternalModeOKStoresStandardModeAndEveryGatedSwitchOff)
{
    core::TCalOptions& o = FObjects->Options;
    o.SetCalibrationMode(core::cmHighCurrent); // kept as standard without internal mode
    o.SetISO17025CalibrationEnabled(true);
    o.SetImprovedUncertaintyCalculationEnabled(true);
    o.SetAutomationModeEnabled(true);
    o.SetISO17025MultimeterTestEnabled(true);
    TSettingsForm& form = OpenForm();
    EXPECT_FALSE(form.MenuItems[8]->Visible()) << "Automation unreachable";
    EXPECT_FALSE(form.GroupCalMode->Visible());
    EXPECT_EQ(form.ComboCalMode->ComboBox()->currentText(), QStringLiteral("Standard"));
    EXPECT_FALSE(Checked(form.CheckISO));
    EXPECT_FALSE(form.CheckImprovedUncertainty->Visible());
    EXPECT_FALSE(Checked(form.CheckImprovedUncertainty));
    EXPECT_FALSE(form.CheckColorByPercents->Visible());
    ASSERT_TRUE(form.ButtonOKClick());
    EXPECT_EQ(o.CalibrationMode(), core::cmStandard);
    EXPECT_FALSE(o.ISO17025CalibrationEnabled());
    EXPECT_FALSE(o.ImprovedUncertaintyCalculationEnabled());
    EXPECT_FALSE(o.AutomationModeEnabled());
    EXPECT_FALSE(o.ISO17025MultimeterTestEnabled());
}

TEST_F(SettingsForm, AdvancedModeOffUnchecksProtectionAndRemoteAndHidesThreePages)
{
    core::TCalOptions& o = FObjects->Options;
    o.SetAdvancedModeEnabled(true);
    o.SetProtectedSettingsEnabled(true);
    o.SetRemoteServerEnabled(true);
    TSettingsForm& form = OpenForm();
    EXPECT_TRUE(form.GroupSecurity->Visible());
    EXPECT_TRUE(Checked(form.CheckRemote));
    EXPECT_TRUE(form.EditRemotePort->Enabled());

    Click(form.CheckAdvancedMode); // through the reveal the row is reachable; here it is clicked as the test's
    EXPECT_FALSE(Checked(form.CheckProtectSettings));
    EXPECT_FALSE(Checked(form.CheckRemote));
    EXPECT_FALSE(form.GroupSecurity->Visible());
    for (int page : {6, 7, 9})
        EXPECT_FALSE(form.MenuItems[page]->Visible()) << page;
    EXPECT_FALSE(form.EditRemotePort->Enabled());
    ASSERT_TRUE(form.ButtonOKClick());
    EXPECT_FALSE(o.AdvancedModeEnabled());
    EXPECT_FALSE(o.ProtectedSettingsEnabled());
    EXPECT_FALSE(o.RemoteServerEnabled());
}

TEST_F(SettingsForm, ISO17025IsStoredOnlyWithInternalModeAndTheSecondBoard)
{
    struct TBoardCase {
        int Row;
        bool Stored;
    };
    for (const TBoardCase& c :
         {TBoardCase{0, false}, TBoardCase{1, false}, TBoardCase{2, true}, TBoardCase{3, false}}) {
        SCOPED_TRACE(c.Row);
        FObjects = std::make_unique<TSettingsTestObjects>();
        core::SetCalOptions(&FObjects->Options);
        FObjects->Options.SetLocation(QStringLiteral("Lab 3"));
        FObjects->Options.SetComputerName(QStringLiteral("BENCH-07"));
        SwitchInternalModeOn();
        FObjects->Options.SetISO17025CalibrationEnabled(true);
        TSettingsForm& form = OpenForm();
        ASSERT_TRUE(Checked(form.CheckISO));
        Choose(form.ExtDevicesSettings()->DuvEziType, c.Row);
        ASSERT_TRUE(form.ButtonOKClick());
        EXPECT_EQ(FObjects->Options.ISO17025CalibrationEnabled(), c.Stored);
    }
}

TEST_F(SettingsForm, NumberRowsTakeTheirFallbacksAndLimits)
{
    struct TNumberCase {
        const char* Name;
        std::function<controls::TKVEditPropertyItem*(TSettingsForm&)> Row;
        QString Typed;
        std::function<double(TSettingsTestObjects&)> Stored;
        double Expected;
    };
    auto warmupTime = [](TSettingsTestObjects& O) { return double(O.Options.WarmupTimeLimit()); };
    auto warmupTemperature = [](TSettingsTestObjects& O) { return double(O.Options.WarmupTemperatureLimit()); };
    auto envPort = [](TSettingsTestObjects& O) { return double(O.Options.EnvironmentServerPort()); };
    auto remotePort = [](TSettingsTestObjects& O) { return double(O.Options.RemoteServerPort()); };
    auto days = [](TSettingsTestObjects& O) { return double(O.Standard.DueDateWarningDays()); };
    auto isoTemperature = [](TSettingsTestObjects& O) { return O.Options.ISO17025TemperatureTolerance(); };
    auto warning = [](TSettingsTestObjects& O) { return O.Options.ToleranceWarningLimit(); };
    const TNumberCase cases[] = {
        {"time abc", [](TSettingsForm& F) { return F.EditWarmupTime; }, QStringLiteral("abc"), warmupTime, 60},
        {"time 5000", [](TSettingsForm& F) { return F.EditWarmupTime; }, QStringLiteral("5000"), warmupTime, 3600},
        {"time 120", [](TSettingsForm& F) { return F.EditWarmupTime; }, QStringLiteral("120"), warmupTime, 120},
        {"temperature 10", [](TSettingsForm& F) { return F.EditWarmupTemperature; }, QStringLiteral("10"),
         warmupTemperature, 20},
        {"temperature 99", [](TSettingsForm& F) { return F.EditWarmupTemperature; }, QStringLiteral("99"),
         warmupTemperature, 60},
        {"temperature x", [](TSettingsForm& F) { return F.EditWarmupTemperature; }, QStringLiteral("x"),
         warmupTemperature, 30},
        {"environment port x", [](TSettingsForm& F) { return F.EditEnvPort; }, QStringLiteral("x"), envPort, 5001},
        {"ISO temperature x", [](TSettingsForm& F) { return F.EditISOTemperature; }, QStringLiteral("x"),
         isoTemperature, 2.5},
        {"remote port x", [](TSettingsForm& F) { return F.EditRemotePort; }, QStringLiteral("x"), remotePort, 3239},
        {"remote port 0", [](TSettingsForm& F) { return F.EditRemotePort; }, QStringLiteral("0"), remotePort, 1},
        {"remote port 70000", [](TSettingsForm& F) { return F.EditRemotePort; }, QStringLiteral("70000"), remotePort,
         65535},
        {"warning limit x", [](TSettingsForm& F) { return F.EditWarningLimit; }, QStringLiteral("x"), warning, 70},
        {"days x", [](TSettingsForm& F) { return F.ExtDevicesSettings()->DueDateWarningDays; }, QStringLiteral("x"),
         days, 21},
        {"days 300", [](TSettingsForm& F) { return F.ExtDevicesSettings()->DueDateWarningDays; }, QStringLiteral("300"),
         days, 255},
        {"days -4", [](TSettingsForm& F) { return F.ExtDevicesSettings()->DueDateWarningDays; }, QStringLiteral("-4"),
         days, 0},
    };
    for (const TNumberCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TSettingsForm& form = OpenForm();
        Type(c.Row(form), c.Typed);
        ASSERT_TRUE(form.ButtonOKClick());
        EXPECT_DOUBLE_EQ(c.Stored(*FObjects), c.Expected);
    }
}

// --- OK, Cancel and the close checks

TEST_F(SettingsForm, OKWithoutEditsLeavesTheSettingsFileByteForByte)
{
    {
        TSettingsTestObjects writer;
        core::TCalOptions& o = writer.Options;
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
    const QByteArray before = FileBytes();
    ASSERT_TRUE(ReadFile(*FObjects));
    TSettingsForm& form = OpenForm();
    EXPECT_EQ(Text(form.EditPassword), QString()) << "the stored password is never shown";
    ASSERT_TRUE(form.ButtonOKClick());
    ASSERT_TRUE(WriteFile(*FObjects));
    EXPECT_EQ(FileBytes(), before);
    EXPECT_TRUE(FObjects->Options.VerifySettingsPassword(QStringLiteral("secret")));
}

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
    form.AuthKeyCellInput(0, 1, input);
    form.AddAuthKey();
    form.AuthKeyCellInput(0, 2, input);
    form.AddCustomField();
    input.SetText(QStringLiteral("B-8"));
    form.CustomFieldCellInput(3, 1, input);
    Choose(form.ComboTolMode, core::tmProduction);
    EXPECT_EQ(Text(form.EditTolFactors[3]), QStringLiteral("1")) << "the page shows the mode's factors";
    form.reject();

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
    again.AuthKeyCellInput(0, 1, input);
    Choose(again.ComboTolMode, core::tmProduction);
    again.AddCustomField();
    ASSERT_TRUE(again.ButtonOKClick());
    EXPECT_TRUE(core::TAuthKeyUtils::CompareKeys(o.RemoteServerAuthKeys().Items(0)->Key,
                                                 core::TAuthKeyUtils::KeyDigest(QStringLiteral("B-8"))));
    EXPECT_EQ(o.CustomFields().Count(), 2);
    EXPECT_EQ(o.Tolerances().ToleranceMode(), core::tmProduction);
    EXPECT_DOUBLE_EQ(o.Tolerances().NoiseFloorToleranceFactor(), 1.0);
}

TEST_F(SettingsForm, ARefusedCloseWritesNothing)
{
    core::TCalOptions& o = FObjects->Options;
    o.SetLocation(QString());
    o.Tolerances().SetToleranceMode(core::tmHardSpec);
    TSettingsForm& form = OpenForm();
    Click(form.CheckFoundLeft);
    Type(form.EditWarmupTime, QStringLiteral("1200"));
    Choose(form.ComboTolMode, core::tmProduction);
    FAnswers = {core::mrCancel};
    EXPECT_FALSE(form.ButtonOKClick());
    EXPECT_EQ(Messages(), QStringList{QStringLiteral("Calibration location not defined.")});
    EXPECT_NE(form.result(), QDialog::Accepted);
    EXPECT_FALSE(o.FoundLeftEnabled());
    EXPECT_EQ(o.WarmupTimeLimit(), 300);
    EXPECT_EQ(o.Tolerances().ToleranceMode(), core::tmHardSpec);

    // Confirmed, the same rows are written.
    FAnswers = {core::mrOk};
    EXPECT_TRUE(form.ButtonOKClick());
    EXPECT_TRUE(o.FoundLeftEnabled());
    EXPECT_EQ(o.WarmupTimeLimit(), 1200);
    EXPECT_EQ(form.result(), QDialog::Accepted);
}

TEST_F(SettingsForm, TheMakersSiteWithAWrongCodeStoresNotDefinedAfterTheLocationWarning)
{
    core::TCalOptions& o = FObjects->Options;
    const QString site = QStringLiteral("Marokin Arvenia, plant 2");
    ASSERT_TRUE(core::TCalOptions::IsRestrictedLocation(site));
    TSettingsForm& form = OpenForm();
    Type(form.EditLocation, site);
    FCodes = {QStringLiteral("guess")};
    FAnswers = {core::mrOk, core::mrOk};
    ASSERT_TRUE(form.ButtonOKClick());
    EXPECT_EQ(Messages().mid(0, 2),
              (QStringList{QStringLiteral("Wrong password."), QStringLiteral("Calibration location not defined.")}));
    EXPECT_EQ(o.Location(), QStringLiteral("Not defined"));
    EXPECT_FALSE(o.InternalModeEnabled());

    // The right code switches internal mode on and keeps the site.
    TSettingsForm& again = OpenForm();
    Type(again.EditLocation, site);
    FCodes = {SettingsTestCodes[sgInternalMode]};
    FDialogs.clear();
    ASSERT_TRUE(again.ButtonOKClick());
    EXPECT_EQ(o.Location(), site);
    EXPECT_TRUE(o.InternalModeEnabled());
    EXPECT_FALSE(Messages().contains(QStringLiteral("Wrong password.")));
    EXPECT_FALSE(Messages().contains(QStringLiteral("Calibration location not defined.")));
}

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
    EXPECT_TRUE(core::TCalOptions::IsSettingsPasswordHash(o.ProtectedSettingsPasswordStored()));
    EXPECT_TRUE(o.VerifySettingsPassword(QStringLiteral("new one")));
}

TEST_F(SettingsForm, AfterOKEmptyOverviewFoldersFollowTheDatabaseAndExist)
{
    core::TCalOptions& o = FObjects->Options;
    const QString database = FDir.filePath(QStringLiteral("Data"));
    o.SetDatabasePath(database);
    o.SetOverviewPDFReportFolder(QString());
    o.SetOverviewArchiveReportFolder(QString());
    o.SetMeasurementStoringEnabled(true);
    TSettingsForm& form = OpenForm();
    ASSERT_TRUE(form.ButtonOKClick());
    form.ValidateSettings();
    EXPECT_EQ(o.OverviewPDFReportFolder(), database + QStringLiteral("/OverviewReports"));
    EXPECT_EQ(o.OverviewArchiveReportFolder(), database + QStringLiteral("/ReportsArchive"));
    EXPECT_TRUE(QFileInfo(database + QStringLiteral("/OverviewReports")).isDir());
    EXPECT_TRUE(QFileInfo(database + QStringLiteral("/ReportsArchive")).isDir());
    EXPECT_TRUE(QFileInfo(FDir.filePath(QStringLiteral("Temp"))).isDir());
}

// --- environment server

TEST_F(SettingsForm, TheEnvironmentReadingShowsTheServersValuesOrWhyItFailed)
{
    platform::station::TSimulatedEnvironmentServer server;
    server.SetReading(23.5, 41);
    core::TCalOptions& o = FObjects->Options;
    o.SetEnvironmentServerEnabled(true);
    o.SetEnvironmentServerHost(QStringLiteral("127.0.0.1"));
    o.SetEnvironmentServerPort(server.Port());
    TSettingsForm& form = OpenForm();
    EXPECT_EQ(Text(form.EditEnvReading), QStringLiteral("23.50 \u00B0C, 41.00 %")) << "read at opening";
    EXPECT_EQ(server.Connections(), 1);

    server.SetMode(platform::station::TSimulatedEnvironmentServer::emSilent);
    form.ReadEnvironment();
    EXPECT_EQ(Text(form.EditEnvReading), QStringLiteral("Failed: No data received"));

    server.SetMode(platform::station::TSimulatedEnvironmentServer::emRefuse);
    form.ReadEnvironment();
    EXPECT_TRUE(Text(form.EditEnvReading).startsWith(QStringLiteral("Failed: ")))
        << Text(form.EditEnvReading).toStdString();
    EXPECT_GT(Text(form.EditEnvReading).size(), 8);

    server.SetMode(platform::station::TSimulatedEnvironmentServer::emAnswer);
    server.SetReading(-4.25, 99.999);
    form.ReadEnvironment();
    EXPECT_EQ(Text(form.EditEnvReading), QStringLiteral("-4.25 \u00B0C, 100.00 %"));
}

// --- screenshots

TEST_F(SettingsForm, ScreenshotsOfEveryPage)
{
    SwitchInternalModeOn();
    FObjects->Options.SetAdvancedModeEnabled(true);
    FObjects->Options.CustomFields().AddField(QStringLiteral("Order"), QStringLiteral("A-7"), core::cfPredefined);
    FObjects->Options.RemoteServerAuthKeys().AddKey(core::TAuthKeyUtils::KeyDigest(QStringLiteral("k")),
                                                    QStringLiteral("robot"));
    TSettingsForm& form = OpenForm();
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    const QString folder =
        QDir(QCoreApplication::applicationDirPath()).absoluteFilePath(QStringLiteral("../screenshots"));
    ASSERT_TRUE(QDir().mkpath(folder));
    const char* const names[13] = {"general",    "users",         "external-devices", "database",   "environment",
                                   "warmup",     "firmware",      "remote-control",   "automation", "advanced",
                                   "tolerances", "custom-fields", "experimental"};
    for (int page = 0; page < 13; ++page) {
        form.ShowPage(page);
        QApplication::processEvents();
        const QString file = folder + QStringLiteral("/settings-%1.png").arg(QLatin1String(names[page]));
        EXPECT_TRUE(form.grab().save(file)) << file.toStdString();
        EXPECT_GT(QFileInfo(file).size(), 1000) << file.toStdString();
    }
}

} // namespace
} // namespace velmora::app::settingstests
