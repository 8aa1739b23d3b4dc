// The checks of a manual procedure start against the real main window: the order and words of the
// option and ERP checks with the operator's answers, the checks of a user logged in through the
// browser (the fake identity service and ERP on 127.0.0.1 and the test browser) with their
// permissions and the ISO 17025 re-authentication, the re-authentication of an ISO 17025
// calibration in automation mode, the instrument checks with silent instruments on loopback, the
// test count and the calibration-date warning.
#include "app/main/MainFormFixtures.h"

#include "app/devicelist/DeviceListFixture.h"
#include "app/devicelist/MKUSBDeviceFrameUnit.h"
#include "app/services/RemoteServerUnit.h"
#include "core/options/CalOptionsUnit.h"
#include "core/runtime/DateTime.h"
#include "erp/ERPRequest.h"
#include "erp/MarokinERP.h"
#include "erp/ERPAuthentication.h"
#include "platform/login/LoginSettings.h"
#include "procedure/FakeDeviceModules.h"
#include "support/net/FakeErpServer.h"
#include "support/net/FakeIdentityServer.h"
#include "support/net/TestTlsAuthority.h"

#include <QDir>

namespace velmora::app::maintests {
namespace {

using procedure::proceduretests::TFakeDevice;
using procedure::proceduretests::TFakeModule;

// Gives each test a window with one selected unit and an ERP that cannot be reached. TearDown puts
// back the settings that CreateFormWithUnit saved, so a test has to call that method before it
// ends.
class ProcedurePreChecks : public MainFormFixture {
protected:
    void TearDown() override
    {
        MainFormFixture::TearDown();
        erp::SetERPInstallationSettings(FPreviousErp);
    }
    // The window with one selected unit (an interface slave without amplifiers).
    TMainForm& CreateFormWithUnit(const QStringList& AArguments = QStringList())
    {
        // An ERP address on loopback where nothing answers.
        FPreviousErp = erp::ERPInstallationSettings();
        // The old settings are saved just before this line replaces them. Calling the method twice
        // without restoring in between would save the loopback address as the previous one.
        erp::SetERPInstallationSettings({QStringLiteral("https://127.0.0.1:1"), QString(), QString()});
        TMainForm& form = CreateForm(AArguments);
        auto unit = devices::TUnitUnderTest::Create<devicelisttest::TFrameTestUnit>();
        // The plain pointer is taken before ownership moves into the list and from there to the
        // controller. It is only borrowed and must not be used once the window is gone.
        FUnit = unit.get();
        auto list = std::make_unique<devices::TUnitUnderTestList>(true);
        list->Add(std::move(unit));
        form.UUTController().SetUUTList(std::move(list));
        form.UUTController().SetSelectedUUT(FUnit);
        // Drops the dialogs shown while the window was being built, so that a test sees only those
        // of its own checks.
        FPlatform.Clear();
        return form;
    }

    erp::TERPInstallationSettings FPreviousErp;
    devicelisttest::TFrameTestUnit* FUnit = nullptr;
};

// One run of the start checks. Without WithUnit a null unit is passed, Adjustment tells an
// adjustment from a mere check, and Answer is given to every dialog of the row. Messages and Types
// run in parallel, one entry per dialog in the order shown.
struct TPreCheckCase {
    const char* Name;
    std::function<void(core::TCalOptions&)> Set;
    bool WithUnit;
    bool Adjustment;
    core::TModalResult Answer;
    bool Result;
    QStringList Messages;
    std::vector<core::TMsgDlgType> Types;
};

// Result and dialogs are compared together, which tells a refusal from a declined question: the
// first row answers Yes and still gets false, because the special check with ISO 17025 is an error
// and not a question. A row answered No must also stop at that question, so no later message may
// appear.
TEST_F(ProcedurePreChecks, OptionAndConnectionChecksAskOrRefuseInTheirOrder)
{
    const QString askSpecial = QStringLiteral("Special check is enabled. Want to continue?");
    const QString noConnection = QStringLiteral("No connection to global database. Want to continue?");
    const QString notLoggedIn =
        QStringLiteral("User not logged in! The reports will not be uploaded to global database. Want to continue?");
    const std::vector<TPreCheckCase> cases = {
        {"special check with ISO 17025: an error and no question",
         [](core::TCalOptions& AOptions) {
             AOptions.SetSpecialCheck(core::scNoiseFloorProblemTest);
             AOptions.ISO17025Calibration().Enabled = true;
         },
         true, false, core::mrYes, false,
         {QStringLiteral("Special check is not allowed for ISO17025 calibration.")}, {core::mtError}},
        {"special check answered No",
         [](core::TCalOptions& AOptions) { AOptions.SetSpecialCheck(core::scCHGTest); }, true, false, core::mrNo,
         false, {askSpecial}, {core::mtWarning}},
        {"special check answered Yes, then no unit",
         [](core::TCalOptions& AOptions) { AOptions.SetSpecialCheck(core::scCHGTest); }, false, false, core::mrYes,
         false, {askSpecial, QStringLiteral("Unit under test not selected.")}, {core::mtWarning, core::mtError}},
        {"a check in simulation asks nothing", [](core::TCalOptions& AOptions) { AOptions.SetSimulationEnabled(true); },
         true, false, core::mrNo, true, {}, {}},
        {"an adjustment in simulation asks",
         [](core::TCalOptions& AOptions) { AOptions.SetSimulationEnabled(true); }, true, true, core::mrNo, false,
         {QStringLiteral("Adjustment in simulation mode will invalidate calibration data. Want to continue?")},
         {core::mtWarning}},
        {"internal mode offline",
         [](core::TCalOptions& AOptions) {
             AOptions.SetInternalModeEnabled(true);
             AOptions.SetOnlineMode(false);
         },
         true, true, core::mrNo, false,
         {QStringLiteral("Report upload to global database is disabled. Want to continue?")}, {core::mtWarning}},
        {"no connection, Yes: the log-in question follows",
         [](core::TCalOptions& AOptions) { AOptions.SetOnlineMode(true); }, true, true, core::mrYes, true,
         {noConnection, notLoggedIn}, {core::mtWarning, core::mtWarning}},
        {"no connection, No: nothing follows", [](core::TCalOptions& AOptions) { AOptions.SetOnlineMode(true); },
         true, true, core::mrNo, false, {noConnection}, {core::mtWarning}},
        {"ISO 17025 nobody logged in: no log-in question, the re-authentication is next",
         [](core::TCalOptions& AOptions) {
             // With nobody logged in, an ordinary start would ask about the missing log-in after
             // the connection question. ISO 17025 replaces that question with the
             // re-authentication message, and the row's Yes does not get past it, so the result is
             // false after two warnings.
             AOptions.SetOnlineMode(true);
             AOptions.ISO17025Calibration().Enabled = true;
         },
         true, false, core::mrYes, false,
         {noConnection, QStringLiteral("Re-authentication is required to continue.")},
         {core::mtWarning, core::mtWarning}},
    };
    for (const TPreCheckCase& row : cases) {
        SCOPED_TRACE(row.Name);
        TMainForm& form = CreateFormWithUnit();
        // The options belong to the window just made, so they can be set only now, and they do not
        // carry over to the next row.
        row.Set(form.CalOptions());
        FPlatform.Answer = row.Answer;
        EXPECT_EQ(form.CheckBeforeProcedure(row.WithUnit ? FUnit : nullptr, row.Adjustment), row.Result);
        // The device list frame reports the failed health request on its own.
        QStringList messages;
        std::vector<core::TMsgDlgType> types;
        for (const TShownDialog& dialog : FPlatform.Shown()) {
            // Skipping the whole dialog, and not just its text, keeps messages and types the same
            // length and in step. The health report may arrive at any point or not at all, so it
            // cannot be part of the expected lists.
            if (dialog.Message.startsWith(QStringLiteral("ERP Request failed:")))
                continue;
            messages << dialog.Message;
            types.push_back(dialog.Type);
        }
        EXPECT_EQ(messages, row.Messages);
        EXPECT_EQ(types, row.Types);
        // The window goes before the settings are restored. Restoring in each row matters because
        // the next CreateFormWithUnit saves the current settings again; otherwise the second row
        // would save the unreachable address and TearDown would put that back.
        FForm.reset();
        erp::SetERPInstallationSettings(FPreviousErp);
    }
}

// Combines a special check with an adjustment in simulation, each of which asks a question in
// manual mode. Here both pass without a dialog and the result is true.
TEST_F(ProcedurePreChecks, InAutomationModeTheQuestionsPassAndISO17025EndsAtTheReauthentication)
{
    TMainForm& form = CreateFormWithUnit({QStringLiteral("--mode=automation")});
    core::TCalOptions& options = form.CalOptions();
    options.SetSpecialCheck(core::scCHGTest);
    options.SetSimulationEnabled(true);
    EXPECT_TRUE(form.CheckBeforeProcedure(FUnit, true));
    // The special check has to be off before ISO 17025 is switched on. The two together are
    // refused with an error of their own, and the false below would then say nothing about the
    // re-authentication.
    options.SetSpecialCheck(core::scDisabled);
    options.ISO17025Calibration().Enabled = true;
    EXPECT_FALSE(form.CheckBeforeProcedure(FUnit, false));
    // The start is refused without beginning a log-in, and the empty dialog list covers both
    // calls: automation mode neither asks nor reports here.
    EXPECT_FALSE(form.MarokinERP().IsAuthenticationActive());
    EXPECT_TRUE(FPlatform.Shown().empty());
}

TEST_F(ProcedurePreChecks, TheInternalModeAsksForTheSystemSerialOnlyOfADeviceWithAmplifiers)
{
    // The selected unit is no interface slave with an amplifier bus: the question is skipped.
    TMainForm& form = CreateFormWithUnit();
    form.CalOptions().SetInternalModeEnabled(true);
    form.CalOptions().SetOnlineMode(false);
    // Yes carries the check past the upload question to the point where the serial number could be
    // asked for. With No it would end earlier, and the missing question would prove nothing.
    FPlatform.Answer = core::mrYes;
    EXPECT_FALSE(form.SelectedDeviceSupportsAmplifiers());
    EXPECT_TRUE(form.CheckBeforeProcedure(FUnit, true));
    EXPECT_EQ(FPlatform.Messages(),
              QStringList{QStringLiteral("Report upload to global database is disabled. Want to continue?")});
}

// The window with one selected unit, its ERP client on the fake ERP and identity service, and the
// test browser that follows the log-in link.
class ProcedurePreChecksLoggedIn : public MainFormFixture {
protected:
    // The order follows the dependencies: the certificates come first, then the two servers that
    // use them, then the log-in, deployment and ERP settings that name the servers, and last the
    // window. The redirect port and the link handler are set on the window's client before a test
    // logs in.
    void SetUp() override
    {
        MainFormFixture::SetUp();
        const QString tls = FDir.filePath(QStringLiteral("tls"));
        ASSERT_TRUE(QDir().mkpath(tls));
        FTls = testsupport::MakeTestTls(tls);
        FIdentity = std::make_unique<testsupport::TFakeIdentityServer>(FTls);
        FErpServer = std::make_unique<testsupport::TFakeErpServer>(FTls);
        // A healthy answer makes the ERP count as connected, so the checks go past the connection
        // question and reach those about the user and the unit.
        FErpServer->Answer(QStringLiteral("GET"), QStringLiteral("/api/health"), 200, R"({"health":"OK"})");
        FLogin = std::make_unique<platform::login::TScopedLoginSettings>(platform::login::TLoginSettings{
            FIdentity->BaseUrl(), FTls.CaCertFile, FDir.filePath(QStringLiteral("login"))});
        QFile deployment(FDir.filePath(QStringLiteral("Deployment.xml")));
        ASSERT_TRUE(deployment.open(QIODevice::WriteOnly));
        deployment.write(QStringLiteral("<Deployment><IdentityServiceKey>pk_live_abcdefghijklmnopqrstuvwxyz</IdentityServiceKey>"
                                        "<IdentityServiceClient>%1</IdentityServiceClient></Deployment>")
                             .arg(QString::fromLatin1(testsupport::TFakeIdentityServer::ClientId))
                             .toUtf8());
        deployment.close();
        // Called once the deployment file is written and closed, so its full text is on disk for
        // whatever reads it from here on.
        ResetDeploymentValues();
        FPreviousErp = erp::ERPInstallationSettings();
        erp::SetERPInstallationSettings({FErpServer->BaseUrl(), QStringLiteral("https://erp-web.invalid"), FTls.CaCertFile});
        TMainForm& form = CreateForm();
        auto unit = devices::TUnitUnderTest::Create<devicelisttest::TFrameTestUnit>();
        FUnit = unit.get();
        auto list = std::make_unique<devices::TUnitUnderTestList>(true);
        list->Add(std::move(unit));
        form.UUTController().SetUUTList(std::move(list));
        form.UUTController().SetSelectedUUT(FUnit);
        form.MarokinERP().Authentication().WithRedirectPort(
            static_cast<std::uint16_t>(testsupport::FreeLoopbackPort()));
        // The handler captures the fixture and not the browser, so it uses whichever browser
        // FBrowser holds when the link opens. The test can therefore replace the browser after
        // SetUp.
        form.MarokinERP().SetOnLogInOpenAuthorizeLink([this](const QString& ALink) { return FBrowser->Open(ALink); });
        form.CalOptions().SetOnlineMode(true);
        // The operator goes on at every question and confirms the re-authentication.
        FPlatform.OnShow = [this]() {
            // The answer is chosen from the buttons of the newest dialog: OK where there is an OK
            // button, otherwise Yes. This relies on the dialog being recorded before OnShow runs,
            // since back() needs a list that is not empty.
            const std::vector<TShownDialog> shown = FPlatform.Shown();
            FPlatform.Answer = shown.back().Buttons.Contains(core::mbOK) ? core::mrOk : core::mrYes;
        };
    }
    // The dialog handler goes first, then the window, and then the browser is waited for while
    // both servers still exist, as they are members and end after TearDown. The ERP and log-in
    // settings are restored last, when no window uses them any more.
    void TearDown() override
    {
        FPlatform.OnShow = nullptr;
        FForm.reset();
        FBrowser->Wait();
        MainFormFixture::TearDown();
        erp::SetERPInstallationSettings(FPreviousErp);
        FLogin.reset();
    }
    // The ERP user of the next log-in holds APermissions.
    void SetPermissions(const QByteArray& APermissions)
    {
        // APermissions is spliced into the JSON array as it stands, so it must be a
        // comma-separated list of quoted names without brackets. The answer applies to requests
        // made after this call; a user already logged in has to log in again to get it.
        FErpServer->Answer(QStringLiteral("GET"), QStringLiteral("/v1/users/me"), 200,
                           R"({"email":"ada@example.com","display_name":"Ada Lovelace","permissions":[)" + APermissions +
                               R"(],"roles":[]})");
    }
    // Logs in through the browser as the main window's client would.
    void LogIn()
    {
        // The browser's part runs beside the log-in, so it is waited for before the result is
        // read. The fatal assertion only leaves this method, which is why the caller wraps it in
        // ASSERT_NO_FATAL_FAILURE. The final Clear removes dialogs of the log-in itself.
        FForm->MarokinERP().LogIn();
        FBrowser->Wait();
        ASSERT_TRUE(FForm->MarokinERP().IsUserAuthenticated())
            << FForm->MarokinERP().Authentication().LastError().toStdString();
        FPlatform.Clear();
    }
    // What the operator saw, without the device list frame's own reports of failed ERP requests.
    QStringList Seen() const
    {
        QStringList messages;
        for (const QString& message : FPlatform.Messages())
            if (!message.startsWith(QStringLiteral("ERP Request failed:")))
                messages << message;
        return messages;
    }

    testsupport::TTestTlsFiles FTls;
    std::unique_ptr<testsupport::TFakeIdentityServer> FIdentity;
    std::unique_ptr<testsupport::TFakeErpServer> FErpServer;
    std::unique_ptr<platform::login::TScopedLoginSettings> FLogin;
    // Made together with the fixture so that TearDown has an object to wait for even if SetUp
    // stops early.
    std::unique_ptr<testsupport::TTestBrowser> FBrowser = std::make_unique<testsupport::TTestBrowser>(QString());
    erp::TERPInstallationSettings FPreviousErp;
    devicelisttest::TFrameTestUnit* FUnit = nullptr;
};

TEST_F(ProcedurePreChecksLoggedIn, TheLoggedInUsersPermissionsAndTheISO17025ReauthenticationDecide)
{
    // The certificate file exists only after SetUp, so the browser that trusts the fake servers is
    // made here and takes the place of the fixture's first one.
    FBrowser = std::make_unique<testsupport::TTestBrowser>(FTls.CaCertFile);
    const QString notFound =
        QStringLiteral("Serial number not found in global database. The reports will not be uploaded. Want to continue?");
    const QString reauthenticate = QStringLiteral("Re-authentication is required to continue.");
    const QByteArray calibration = R"("view-serials","update-serials")";
    const QByteArray iso = R"("view-iso-calibrations","create-iso-calibrations","update-iso-calibrations","delete-iso-calibrations")";
    struct TLoggedInCase {
        const char* Name;
        QByteArray Permissions;
        bool ISO17025;
        bool Result;
        QStringList Messages;
    };
    // Either serial permission alone is refused; with both, the checks go on to the serial number,
    // which the fake ERP has no entry for. The ISO rows show the order after that: fresh log-in,
    // ISO permissions, open task. The last row holds all the permissions and fails only because
    // there is no task.
    const std::vector<TLoggedInCase> cases = {
        {"view-serials only", R"("view-serials")", false, false,
         {QStringLiteral("User does not have permission for calibration!")}},
        {"update-serials only", R"("update-serials")", false, false,
         {QStringLiteral("User does not have permission for calibration!")}},
        {"both: only the unknown serial is asked about", calibration, false, true, {notFound}},
        {"ISO 17025 without the ISO permissions after the fresh log-in", calibration, true, false,
         {notFound, reauthenticate, QStringLiteral("User does not have permission for ISO 17025 calibration!")}},
        {"ISO 17025 with them but without an open task", calibration + "," + iso, true, false,
         {notFound, reauthenticate,
          QStringLiteral("Calibration task not found for this device. Add it in global database and try again.")}},
    };
    for (const TLoggedInCase& row : cases) {
        SCOPED_TRACE(row.Name);
        SetPermissions(row.Permissions);
        ASSERT_NO_FATAL_FAILURE(LogIn());
        // Counted after the row's own log-in, so the difference below covers only what the check
        // causes: one more authorization with ISO 17025, none without it.
        const int authorizations = FIdentity->CountRequests(QStringLiteral("GET /oauth/authorize"));
        // The rows share one window, so the flag is written in both directions and not only
        // switched on.
        FForm->CalOptions().ISO17025Calibration().Enabled = row.ISO17025;
        EXPECT_EQ(FForm->CheckBeforeProcedure(FUnit, true), row.Result);
        FBrowser->Wait();
        EXPECT_EQ(Seen(), row.Messages);
        // The re-authentication logs in through the browser once more.
        EXPECT_EQ(FIdentity->CountRequests(QStringLiteral("GET /oauth/authorize")) - authorizations, row.ISO17025 ? 1 : 0);
        // Ends the session so that the next row logs in afresh and receives its own permissions.
        FForm->MarokinERP().LogOut();
    }
}

// A module whose instrument needs the test sets (every board and calibrator model supported).
class TInstrumentCheckModule : public TFakeModule {
public:
    TInstrumentCheckModule() : TFakeModule(QStringLiteral("AI 1")) {}
    // The getters return public flags, so a row can switch a need on after the module has been
    // built and added. The calibrator and board needs are flags of the base class.
    bool GetNeedsMultimeter() const override { return Multimeter; }
    bool GetNeedsTDKSigGen() const override { return TDK; }
    bool GetNeedsUUTMultimeter() const override { return UUTMultimeter; }
    bool Multimeter = false;
    bool TDK = false;
    bool UUTMultimeter = false;
};

class TInstrumentCheckDevice : public TFakeDevice {
public:
    // The cast is valid because AddModule returns the module just passed in. The calibrator and
    // board needs are switched off, so a row starts from a module that needs no instrument and
    // turns on only what it tests.
    TInstrumentCheckModule& AddCheckModule()
    {
        auto& module = static_cast<TInstrumentCheckModule&>(AddModule(std::make_unique<TInstrumentCheckModule>()));
        module.NeedsCalibrator = false;
        module.NeedsBoard = false;
        module.AddFakeTest(procedure::tgAI, 0, QStringLiteral("T1"));
        return module;
    }
};

struct TInstrumentCheckCase {
    const char* Name;
    core::TCalibrationMode Mode;
    std::function<void(TInstrumentCheckModule&)> Set;
    QString Error; // empty: passes
};

// Where a row needs two instruments, the single message shows which is asked first: the multimeter
// before the calibrator, the DC source before the UUT multimeter. The last row needs a calibrator
// and still passes, because the high-current mode does not ask for it.
TEST_F(ProcedurePreChecks, SilentInstrumentsRefuseTheStartWithStatus303)
{
    // Nothing answers on the loopback addresses of the instrument settings.
    const std::vector<TInstrumentCheckCase> cases = {
        {"a silent calibrator", core::cmStandard, [](TInstrumentCheckModule& AModule) { AModule.NeedsCalibrator = true; },
         QStringLiteral("Signal generator not connected")},
        {"the multimeter is asked first", core::cmStandard,
         [](TInstrumentCheckModule& AModule) {
             AModule.NeedsCalibrator = true;
             AModule.Multimeter = true;
         },
         QStringLiteral("Multimeter not connected")},
        {"a standard device needing no instrument", core::cmStandard, [](TInstrumentCheckModule&) {}, QString()},
        {"high current: the DC source not marked as used, before the UUT multimeter", core::cmHighCurrent,
         [](TInstrumentCheckModule& AModule) {
             instruments::HighCurrentExternalDevices().TDKLambdaMainSigGenProps().SetUsed(false);
             AModule.TDK = true;
             AModule.UUTMultimeter = true;
         },
         QStringLiteral("TDK Lambda signal generator not connected")},
        {"high current: the UUT multimeter", core::cmHighCurrent,
         [](TInstrumentCheckModule& AModule) { AModule.UUTMultimeter = true; },
         QStringLiteral("UUT multimeter not connected")},
        {"high current needing nothing, nothing configured", core::cmHighCurrent,
         [](TInstrumentCheckModule& AModule) { AModule.NeedsCalibrator = true; }, QString()},
    };
    TMainForm& form = CreateFormWithUnit();
    for (const TInstrumentCheckCase& row : cases) {
        SCOPED_TRACE(row.Name);
        FPlatform.Clear();
        // A known starting status for each row: a refusal must change it to 303, and a pass must
        // leave 300 in place.
        form.RemoteServer().SetKVCalStatus(300);
        form.CalOptions().SetInternalModeEnabled(true); // the high-current mode needs it
        form.CalOptions().SetCalibrationMode(row.Mode);
        // Stops the test if the mode was not accepted, since the row would otherwise run the
        // checks of the other mode.
        ASSERT_EQ(form.CalOptions().CalibrationMode(), row.Mode);
        auto device = std::make_unique<TInstrumentCheckDevice>();
        // The high-current set is shared by the rows, so the mark is put back before Set runs. In
        // the other order the row that clears it would have its change undone, and without this
        // line its change would reach the rows after it.
        instruments::HighCurrentExternalDevices().TDKLambdaMainSigGenProps().SetUsed(true);
        row.Set(device->AddCheckModule());
        device->InitEnabledModules();
        // The reference is taken before ownership moves to the window. The device itself stays
        // where it is, so the reference holds until the window gets another device in the next
        // row.
        procedure::TTestDevice& checked = *device;
        form.SetTestDevice(std::move(device));
        EXPECT_EQ(form.CheckInstruments(checked), row.Error.isEmpty());
        if (row.Error.isEmpty()) {
            EXPECT_TRUE(FPlatform.Shown().empty());
            EXPECT_EQ(form.RemoteServer().KVCalStatus(), 300);
        } else {
            EXPECT_EQ(FPlatform.Messages(), QStringList{row.Error});
            ASSERT_EQ(FPlatform.Shown().size(), 1u);
            EXPECT_EQ(FPlatform.Shown()[0].Type, core::mtError);
            EXPECT_EQ(form.RemoteServer().KVCalStatus(), 303);
        }
    }
}

TEST_F(ProcedurePreChecks, TheTestCountSumsEveryModuleEnabledOrNot)
{
    // The count takes only a device and no window. This call is made for the ERP settings it
    // saves, which TearDown puts back.
    CreateFormWithUnit();
    TFakeDevice device;
    TFakeModule& first = device.AddFakeModule(QStringLiteral("A"));
    first.AddFakeTest(procedure::tgAI, 0, QStringLiteral("T1"));
    first.AddFakeTest(procedure::tgAI, 0, QStringLiteral("T2"));
    TFakeModule& second = device.AddFakeModule(QStringLiteral("B"));
    second.AddFakeTest(procedure::tgAI, 0, QStringLiteral("T3"));
    device.AddFakeModule(QStringLiteral("C"));
    EXPECT_EQ(TMainForm::GetTestsCount(device), 3);
    device.InitEnabledModules();
    // Modules A, B and C hold 2, 1 and 0 tests. With no module enabled the sum is still 3, so the
    // count goes by the device's modules and not by the enabled list.
    device.EnabledModules().clear();
    EXPECT_EQ(TMainForm::GetTestsCount(device), 3);
    EXPECT_EQ(TMainForm::GetTestsCount(TFakeDevice()), 0);
}

TEST_F(ProcedurePreChecks, TheCalibrationDateWarningNamesTheUnitAndEveryModuleNotDatedToday)
{
    TMainForm& form = CreateFormWithUnit();
    // A date counts in days, so this is noon today. Values with a time of day must still pass as
    // today's, which means the comparison goes by the day alone.
    const core::TDateTime today = core::Date() + 0.5;
    FUnit->A.Name = QStringLiteral("Unit");
    FUnit->A.Serial = QStringLiteral("U1");
    FUnit->A.CalDate = today;
    FUnit->A.Amplifiers = true;
    // One module only, and it is the last: it is compared as well.
    FUnit->AddModule(QStringLiteral("Old"), QStringLiteral("M1")).Date = today - 3;
    form.CheckCalibrationDates();
    EXPECT_EQ(FPlatform.Messages(),
              QStringList{QStringLiteral("Calibration dates of the following modules might be wrong:\r\nOld (M1)\r\n")});

    FPlatform.Clear();
    // Now the unit is a day old and is named first, ahead of its modules in the order they were
    // added. M2 is dated today and left out, while M3 with the date 0 is named like an old one.
    FUnit->A.CalDate = today - 1;
    FUnit->AddModule(QStringLiteral("New"), QStringLiteral("M2")).Date = today;
    FUnit->AddModule(QStringLiteral("Last"), QStringLiteral("M3")).Date = 0;
    form.CheckCalibrationDates();
    EXPECT_EQ(FPlatform.Messages(),
              QStringList{QStringLiteral("Calibration dates of the following modules might be wrong:\r\n"
                                         "Unit (U1)\r\nOld (M1)\r\nLast (M3)\r\n")});

    FPlatform.Clear();
    // Old and Last are still not dated today, so the silence comes from the unit having no
    // amplifiers. Its own date is set back to today and gives no reason for a warning either.
    FUnit->A.Amplifiers = false;
    FUnit->A.CalDate = today;
    form.CheckCalibrationDates();
    EXPECT_TRUE(FPlatform.Shown().empty());
}

} // namespace
} // namespace velmora::app::maintests
