// The ERP user indicator and the request-error handler against the fake ERP and identity services
// on 127.0.0.1: "Unavailable", "Offline", "In progress..." and the logged-in user; a failed request
// reported once, with a bounded number of tries on a busy clipboard and no bearer token on it.
#include "DeviceListFixture.h"

#include "controls/grid/KVDrawGrid.h"
#include "controls/grid/KVDrawGridTypes.h"
#include "core/runtime/Clock.h"
#include "erp/ERPAuthentication.h"
#include "erp/ERPIsoCalibrations.h"
#include "erp/ERPSerial.h"
#include "erp/ERPRequest.h"
#include "erp/MarokinERP.h"
#include "platform/login/LoginSettings.h"
#include "platform/system/Clipboard.h"
#include "support/net/FakeErpServer.h"
#include "support/net/FakeIdentityServer.h"
#include "support/net/TestTlsAuthority.h"

#include <QAction>
#include <QBuffer>
#include <QApplication>
#include <QMouseEvent>
#include <QMenu>

#include <chrono>
#include <functional>

namespace velmora::app::devicelisttest {
namespace {

// A clipboard that can stay busy. Every try is counted; a caller that never gives up is stopped
// after far more tries than any bound would allow, so that the test fails instead of hanging.
class TFrameTestClipboard : public platform::IClipboard {
public:
    static constexpr int RunawayTries = 200;
    void SetText(const QString& AText) override
    {
        // Counting comes before the check, so tries 1 to 199 throw. Try 200 records a failure and
        // returns normally, which lets an endless retry loop end. Text is left as it was while
        // Busy is set.
        ++Tries;
        if (Busy && Tries < RunawayTries)
            throw platform::EClipboardBusy();
        if (Busy)
            ADD_FAILURE() << "the clipboard was tried " << Tries << " times";
        else
            Text = AText;
    }
    QString GetText() override { return Text; }

    bool Busy = false;
    int Tries = 0;
    QString Text;
};

// A test calls MakeErp first and MakeFrame after it, because the frame is handed whatever
// FErpClient holds at that moment, and that is null until MakeErp has run. Units, where a test
// needs them, are installed between the two.
class ErpIndicatorTest : public DeviceListFrameTest {
protected:
    void SetUp() override
    {
        // The base set-up goes first because it checks FDir, the temporary directory that the
        // certificates and the login folder below are put in.
        DeviceListFrameTest::SetUp();
        FTls = testsupport::MakeTestTls(FDir.path());
        FIdentity = std::make_unique<testsupport::TFakeIdentityServer>(FTls);
        FErpServer = std::make_unique<testsupport::TFakeErpServer>(FTls);
        // The settings stay in an object the fixture owns, so they last as long as the test. Their
        // folder lies inside FDir, a base member, which is destroyed after this one.
        FLoginSettings = std::make_unique<platform::login::TScopedLoginSettings>(platform::login::TLoginSettings{
            FIdentity->BaseUrl(), FTls.CaCertFile, FDir.filePath(QStringLiteral("login"))});
        FBrowser = std::make_unique<testsupport::TTestBrowser>(FTls.CaCertFile);
        FPreviousClipboard = platform::SetClipboard(FClipboard);
    }
    void TearDown() override
    {
        // The frame was given a plain pointer to the client, so it has to go before FErp. The base
        // TearDown resets FFrame again and then finds it already null.
        FFrame.reset();
        FErp.reset();
        // The settings are not part of the fixture, so they are emptied here; otherwise the next
        // test would start with the address of a server that has ended.
        erp::SetERPInstallationSettings({});
        platform::SetClipboard(FPreviousClipboard);
        DeviceListFrameTest::TearDown();
    }
    // The ERP client; AConfigured: the installation points at the fake ERP.
    erp::TMarokinERP& MakeErp(bool AConfigured)
    {
        // Without configuration the client gets empty settings, which is what makes IsAvailable
        // false later. The web address differs from the fake server's, so the tests can tell a
        // page opened for the user from a request to the service. Names under .invalid are
        // reserved and never resolve.
        erp::SetERPInstallationSettings(AConfigured ? erp::TERPInstallationSettings{FErpServer->BaseUrl(),
                                                                                    QStringLiteral("https://erp-web.invalid"),
                                                                                    FTls.CaCertFile}
                                                    : erp::TERPInstallationSettings{});
        FErp = std::make_unique<erp::TMarokinERP>();
        // The identity settings are given in both cases, configured or not. The redirect port is
        // looked up anew for each client instead of being fixed, so it does not depend on one
        // certain port being free.
        FErp->Authentication()
            .WithClerkConfig(QStringLiteral("velmora-publishable-key"),
                             QString::fromLatin1(testsupport::TFakeIdentityServer::ClientId))
            .WithCredentialConfig(QStringLiteral("velmora"), QStringLiteral("session"))
            .WithRedirectPort(static_cast<std::uint16_t>(testsupport::FreeLoopbackPort()))
            .WithRedirectTimeout(20)
            .WithCaFile(FTls.CaCertFile);
        // MakeFrame passes this pointer to the frame; FErp keeps the ownership.
        FErpClient = FErp.get();
        return *FErp;
    }
    QString AuthText() const { return LabelText("LabelAuth"); }
    QString AuthHint() const { return Find<QLabel>("LabelAuth")->toolTip(); }
    QAction* AuthAction(const char* AName) const { return Find<QAction>(AName); }
    // Sends the menu's signal without opening the menu, so the slots that set the items' state run
    // and the test can read the actions at once, with no popup waiting for input.
    void PreparePopup() const { Q_EMIT Find<QMenu>("PopupMenuAuth")->aboutToShow(); }
    // Work posted to the main thread runs only when FDispatcher is pumped, so merely waiting would
    // never see it finish. The short wait in each round lets the condition and the deadline be
    // checked again even if nothing is posted.
    bool PumpUntil(const std::function<bool()>& ADone)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!ADone() && std::chrono::steady_clock::now() < deadline) {
            FDispatcher.WaitForPosted(1, 50);
            FDispatcher.PumpOnce();
        }
        // The condition is asked once more after the loop, so work that finished in the last round
        // before the deadline still counts as done.
        return ADone();
    }
    // Clicks the indicator's label.
    void ClickAuth()
    {
        QLabel* label = Find<QLabel>("LabelAuth");
        // A release carries the left button as its cause, but no button as still held. sendEvent
        // delivers it before returning, so the caller can check the label directly afterwards.
        QMouseEvent release(QEvent::MouseButtonRelease, QPointF(2, 2), label->mapToGlobal(QPointF(2, 2)),
                            Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(label, &release);
    }
    // Logs in through the fake identity service with the test browser and waits for the end.
    void LogIn(const QByteArray& APermissions = QByteArray())
    {
        // The user's answer must be in place before the click starts the log-in. APermissions is
        // pasted unchanged into a JSON array, so callers pass quoted names separated by commas; an
        // empty value gives an empty array.
        FErpServer->Answer(QStringLiteral("GET"), QStringLiteral("/v1/users/me"), 200,
                           R"({"email":"ada@example.com","display_name":"Ada Lovelace","permissions":[)" + APermissions +
                               R"(],"roles":[]})");
        FErp->SetOnLogInOpenAuthorizeLink([this](const QString& ALink) { return FBrowser->Open(ALink); });
        ClickAuth();
        // The intermediate state is checked before the dispatcher is pumped again, since pumping
        // may bring the log-in to its end and replace the text.
        EXPECT_EQ(AuthText(), QStringLiteral("In progress...  "));
        EXPECT_EQ(AuthHint(), QStringLiteral("Active log-in is in progress."));
        // A failed ASSERT leaves only this helper, not the test that called it. Callers therefore
        // wrap LogIn in ASSERT_NO_FATAL_FAILURE.
        ASSERT_TRUE(PumpUntil([this] { return !FErp->IsAuthenticationActive(); }));
        FBrowser->Wait();
        // A log-in that is no longer active may also have failed, so success is checked separately
        // and the last error is printed.
        ASSERT_TRUE(FErp->IsUserAuthenticated()) << FErp->Authentication().LastError().toStdString();
    }
    // Picks the request errors out of the recorded messages by their opening words, so that other
    // dialogs do not disturb the counts.
    QStringList ErpErrors() const
    {
        QStringList errors;
        for (const TFrameTestMessage& message : FMessages)
            if (message.Text.startsWith(QStringLiteral("ERP Request failed:")))
                errors << message.Text;
        return errors;
    }

    // Members are destroyed in reverse order, so the login settings end before the identity
    // service whose address they hold.
    testsupport::TTestTlsFiles FTls;
    std::unique_ptr<testsupport::TFakeIdentityServer> FIdentity;
    std::unique_ptr<testsupport::TFakeErpServer> FErpServer;
    std::unique_ptr<platform::login::TScopedLoginSettings> FLoginSettings;
    std::unique_ptr<testsupport::TTestBrowser> FBrowser;
    std::unique_ptr<erp::TMarokinERP> FErp;
    std::shared_ptr<TFrameTestClipboard> FClipboard = std::make_shared<TFrameTestClipboard>();
    std::shared_ptr<platform::IClipboard> FPreviousClipboard;
};

TEST_F(ErpIndicatorTest, WithoutTheErpTheIndicatorIsUnavailableAndDoesNothing)
{
    MakeErp(false);
    // Missing settings are not an error: Initialize succeeds and the client just reports itself as
    // not available.
    ASSERT_TRUE(FErp->Initialize());
    ASSERT_FALSE(FErp->IsAvailable());
    MakeFrame().RefreshUser();
    EXPECT_EQ(AuthText(), QStringLiteral("Unavailable  "));
    EXPECT_EQ(AuthHint(),
              QStringLiteral("Authentication library is not available and remote operations are disabled."));
    EXPECT_EQ(Find<QLabel>("LabelAuth")->cursor().shape(), Qt::ArrowCursor);
    ClickAuth();
    EXPECT_FALSE(FErp->IsAuthenticationActive());
    EXPECT_EQ(AuthText(), QStringLiteral("Unavailable  "));
    PreparePopup();
    // Both items stay in the menu but are disabled, while the user information item is hidden
    // altogether.
    EXPECT_TRUE(AuthAction("MenuItemAuthLogIn")->isVisible());
    EXPECT_FALSE(AuthAction("MenuItemAuthLogIn")->isEnabled());
    EXPECT_TRUE(AuthAction("MenuItemAuthLogOut")->isVisible());
    EXPECT_FALSE(AuthAction("MenuItemAuthLogOut")->isEnabled());
    EXPECT_FALSE(AuthAction("MenuItemAuthUserInformation")->isVisible());
    // Covers the whole test, including the click: not one request reached the identity service.
    EXPECT_TRUE(FIdentity->Requests().isEmpty());
}

TEST_F(ErpIndicatorTest, OfflineThenInProgressThenTheLoggedInUser)
{
    MakeErp(true);
    ASSERT_TRUE(FErp->Initialize());
    ASSERT_TRUE(FErp->IsAvailable());
    MakeFrame().RefreshUser();
    EXPECT_EQ(AuthText(), QStringLiteral("Offline  "));
    EXPECT_EQ(AuthHint(), QStringLiteral("Log-in to be able to perform remote operations."));
    EXPECT_EQ(Find<QLabel>("LabelAuth")->cursor().shape(), Qt::PointingHandCursor);
    PreparePopup();
    EXPECT_TRUE(AuthAction("MenuItemAuthLogIn")->isEnabled());
    EXPECT_FALSE(AuthAction("MenuItemAuthLogOut")->isEnabled());

    ASSERT_NO_FATAL_FAILURE(LogIn());
    EXPECT_EQ(AuthText(), QStringLiteral("Ada Lovelace  "));
    EXPECT_EQ(AuthHint(), QStringLiteral("Account: ada@example.com"));
    // The picture beside the label carries the same hint, so both have to follow a change of user.
    EXPECT_EQ(Find<QLabel>("ImageAuth")->toolTip(), QStringLiteral("Account: ada@example.com"));
    PreparePopup();
    EXPECT_FALSE(AuthAction("MenuItemAuthLogIn")->isEnabled());
    EXPECT_TRUE(AuthAction("MenuItemAuthLogOut")->isEnabled());
    EXPECT_TRUE(AuthAction("MenuItemAuthUserInformation")->isVisible());
    EXPECT_FALSE(AuthAction("MenuItemAuthUserRolesAndPermissions")->isVisible()) << "internal mode is off";
    EXPECT_TRUE(ErpErrors().isEmpty()) << ErpErrors().join(QLatin1Char('|')).toStdString();
}

TEST_F(ErpIndicatorTest, AFailedRequestIsReportedOnceAndItsStatusGoesToTheClipboardWithoutTheToken)
{
    MakeErp(true);
    ASSERT_TRUE(FErp->Initialize());
    MakeFrame();
    ASSERT_NO_FATAL_FAILURE(LogIn());
    const QString token = FIdentity->LastAccessToken();
    // An empty token would be found in every text, so the checks for its absence would say nothing
    // about the clipboard.
    ASSERT_FALSE(token.isEmpty());
    FErpServer->Answer(QStringLiteral("GET"), QStringLiteral("/api/health"), 502, QByteArray("{}"));
    // Messages from the log-in are dropped, so front() below is the failed request's own message.
    FMessages.clear();
    EXPECT_FALSE(FErp->TestConnection());
    ASSERT_EQ(ErpErrors().size(), 1);
    EXPECT_TRUE(ErpErrors().front().startsWith(QStringLiteral("ERP Request failed:\r\n")));
    EXPECT_TRUE(ErpErrors().front().contains(QStringLiteral("502")));
    EXPECT_EQ(FMessages.front().Type, core::mtError);
    EXPECT_EQ(FClipboard->Tries, 1);
    EXPECT_TRUE(FClipboard->Text.contains(QStringLiteral("Status Code: 502"))) << FClipboard->Text.toStdString();
    EXPECT_FALSE(FClipboard->Text.contains(token)) << FClipboard->Text.toStdString();

    // A request whose text carries the session's header lines (a body that forwards them) loses
    // the header and the token on the way to the clipboard; the rest stays.
    QBuffer body;
    // The body has three lines with the token in the middle one. The line after it shows that the
    // removal stops at the line's end and does not swallow the rest.
    body.setData(QByteArray("forwarded: Accept: application/json\nAuthorization: Bearer ") + token.toUtf8() +
                 QByteArray("\nnote: kept"));
    body.open(QIODevice::ReadOnly);
    erp::TERPRequest request;
    // This request is never sent. It is filled by hand with a body and status 500 and given
    // straight to the handler, so the text under test is known exactly.
    request.WithRequestData(erp::TERPEndpoints::GetSerialsEndpoint(), erp::ertPost).WithRequestStream(&body);
    request.WithStatusCode(500);
    FMessages.clear();
    ASSERT_TRUE(FErp->OnRequestError());
    FErp->OnRequestError()(request);
    EXPECT_EQ(ErpErrors().size(), 1);
    EXPECT_FALSE(FClipboard->Text.contains(token)) << FClipboard->Text.toStdString();
    // Looks for the scheme word with just the first four characters of the token, which catches a
    // token that was shortened instead of removed.
    EXPECT_FALSE(FClipboard->Text.contains(QStringLiteral("Bearer ") + token.left(4)));
    EXPECT_TRUE(FClipboard->Text.contains(QStringLiteral("note: kept"))) << FClipboard->Text.toStdString();
    EXPECT_TRUE(FClipboard->Text.contains(QStringLiteral("Status Code: 500")));
}

TEST_F(ErpIndicatorTest, ABusyClipboardIsTriedTenTimesAQuarterSecondApartThenTheMessageFollows)
{
    MakeErp(true);
    MakeFrame();
    FErpServer->Answer(QStringLiteral("GET"), QStringLiteral("/api/health"), 503, QByteArray("{}"));
    FClipboard->Busy = true;
    // The fake clock records the sleeps in place of waiting. It is in force only for the one call
    // in the block below.
    auto clock = std::make_shared<core::TFakeClock>();
    {
        core::TScopedClock scoped(clock);
        EXPECT_FALSE(FErp->TestConnection());
    }
    // Ten tries have nine pauses between them and none after the last, so the recorded sleep is 9
    // * 250 = 2250 milliseconds.
    EXPECT_EQ(FClipboard->Tries, 10);
    EXPECT_EQ(clock->SleepCount(), 9);
    EXPECT_EQ(clock->Slept(), 9 * 250);
    // The user still gets the message, once, although the clipboard never took the text.
    ASSERT_EQ(ErpErrors().size(), 1);
    EXPECT_TRUE(ErpErrors().front().contains(QStringLiteral("503")));
}

TEST_F(ErpIndicatorTest, TheSelectedDevicesSerialAndOpenTaskOpenOnTheErpAndUnknownSerialsOpenNothing)
{
    MakeErp(true);
    ASSERT_TRUE(FErp->Initialize());
    FOptions.SetISO17025CalibrationEnabled(true);
    TFrameTestUnit* unit = AddUnit();
    unit->A.Serial = QStringLiteral("AB12");
    InstallUnits(unit);
    MakeFrame();
    EXPECT_FALSE(FFrame->ERPSerial().IsValid()) << "nothing is read without a user";
    ASSERT_NO_FATAL_FAILURE(LogIn(R"("view-serials","view-iso-calibrations")"));
    // The serial number matches the unit's AB12. The numeric id 7 comes back from Id() as the text
    // "7" and then forms the end of the page address.
    FErpServer->Answer(QStringLiteral("GET"), QStringLiteral("/v1/serials/all"), 200, R"([{"id":7,"serial_number":"AB12"}])");
    FErpServer->Answer(QStringLiteral("GET"), QStringLiteral("/v1/iso-calibrations"), 200,
                       R"({"data":[{"id":3,"document_number":"ISO-3","status":{"status_id":7}}]})");

    FFrame->ReadERPDeviceInformation();
    EXPECT_EQ(FFrame->ERPSerial().Id(), QStringLiteral("7"));
    EXPECT_EQ(FFrame->ERPIsoCalibrations().Id(), QStringLiteral("3"));
    // The two menu handlers open pages from the ids that ReadERPDeviceInformation has just stored,
    // which is why that call comes first.
    FFrame->MenuItemDeviceOpenSerialOnERPClick();
    FFrame->MenuItemDeviceOpenCalibrationTaskOnERPClick();
    const std::vector<platform::TShellRequest> expected = {
        {platform::srkOpenUrl, QStringLiteral("https://erp-web.invalid/serials/7"), QString()},
        {platform::srkOpenUrl, QStringLiteral("https://erp-web.invalid/iso-calibrations/3"), QString()}};
    EXPECT_EQ(FShell->Requests(), expected);

    // With ISO 17025 calibration off the task is never asked for.
    FOptions.SetISO17025CalibrationEnabled(false);
    // The earlier read did ask for the task, so the recorded requests are cleared before looking
    // for that path again.
    FErpServer->ClearRequests();
    FFrame->ReadERPDeviceInformation();
    EXPECT_TRUE(FFrame->ERPSerial().IsValid());
    EXPECT_FALSE(FFrame->ERPIsoCalibrations().IsValid());
    for (const auto& request : FErpServer->Requests())
        EXPECT_NE(request.Path, QStringLiteral("/v1/iso-calibrations"));
    FMessages.clear();
    // Task 3 from the first read must not linger: after the second read the menu item finds no
    // task and says so.
    FFrame->MenuItemDeviceOpenCalibrationTaskOnERPClick();
    EXPECT_EQ(MessageTexts(), QStringList{QStringLiteral("Calibration task not found in the ERP.")});

    // A serial number the ERP does not know opens nothing and says nothing.
    FErpServer->Answer(QStringLiteral("GET"), QStringLiteral("/v1/serials/all"), 200, R"([])");
    FMessages.clear();
    // Opening a link by serial number stays silent for both an unknown and an empty number, unlike
    // the menu item below, which reports a missing serial.
    FFrame->OpenERPSerialLink(QStringLiteral("ZZ99"));
    FFrame->OpenERPSerialLink(QString());
    EXPECT_EQ(FShell->Requests().size(), expected.size());
    EXPECT_TRUE(FMessages.empty()) << MessageTexts().join(QLatin1Char('|')).toStdString();
    // Reading again replaces the stored serial 7 with the empty answer; without this the menu item
    // would still have a page to open.
    FFrame->ReadERPDeviceInformation();
    FFrame->MenuItemDeviceOpenSerialOnERPClick();
    EXPECT_EQ(MessageTexts(), QStringList{QStringLiteral("Serial number not found in the ERP.")});

    // A double click on a module's serial number opens that serial's page.
    unit->A.Amplifiers = true;
    unit->A.MaxModules = 1;
    unit->AddModule(QStringLiteral("ORB-STG"), QStringLiteral("M1"));
    // The module was added after the frame was built, so the device is refreshed before the grid
    // is used.
    FFrame->RefreshSelectedDevice();
    FErpServer->Answer(QStringLiteral("GET"), QStringLiteral("/v1/serials/all"), 200, R"([{"id":9,"serial_number":"M1"}])");
    auto* grid = Find<controls::TKVDrawGrid>("ModulesGrid");
    controls::TKVCellAction action;
    action.SetActionType(controls::atDouble);
    grid->OnCellAction(grid, 1, 1, action); // another column opens nothing
    grid->OnCellAction(grid, 2, 1, action);
    // Exactly one request more than the two before, so the double click in column 1 opened
    // nothing. The check also has to hold before back() is read.
    ASSERT_EQ(FShell->Requests().size(), expected.size() + 1);
    EXPECT_EQ(FShell->Requests().back().Target, QStringLiteral("https://erp-web.invalid/serials/9"));
}

TEST_F(ErpIndicatorTest, CancellingTheLogInQuestionAnswersFalseWithoutALogIn)
{
    MakeErp(true);
    ASSERT_TRUE(FErp->Initialize());
    MakeFrame();
    ASSERT_TRUE(FErp->OnLogInRequired());
    // The first pair of brackets fetches the handler and the second calls it, which asks the
    // question.
    EXPECT_FALSE(FErp->OnLogInRequired()()); // the hook answers the question's default, Cancel
    EXPECT_EQ(MessageTexts(), QStringList{QStringLiteral(
                                  "Log in is required to continue.\r\nA new browser window will now open to perform login.")});
    EXPECT_FALSE(FErp->IsUserAuthenticated());
    // Neither the service nor the browser was reached, so the refusal took effect before the
    // log-in began.
    EXPECT_EQ(FIdentity->CountRequests(QStringLiteral("GET /oauth/authorize")), 0);
    EXPECT_EQ(FBrowser->OpenCount(), 0);
}

} // namespace
} // namespace velmora::app::devicelisttest
