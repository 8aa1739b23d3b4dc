// The browser log-in against the fake identity service: an interactive log-in through the test
// browser, the saved session restored without a browser, refresh after 60 minutes (stepped
// clock), a declined link, log-out, user information of unusual shapes and the avatar download.
// No browser is ever started: the link goes to the test browser or nowhere.
#include "erp/ERPAuthentication.h"

#include "core/threads/MainThreadDispatcher.h"
#include "core/threads/MainThreadServices.h"
#include "platform/login/LibraryLoader.h"
#include "platform/login/LoginSettings.h"
#include "platform/login/MkSysLib.h"
#include "platform/login/SessionStore.h"
#include "platform/system/ShellOpen.h"

#include "support/net/FakeIdentityServer.h"
#include "support/net/TestTlsAuthority.h"

#include <QFileInfo>
#include <QImage>
#include <QJsonArray>
#include <QJsonObject>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace velmora::erp {
namespace {

using testsupport::TFakeIdentityServer;

// Drives TERPAuthentication against a local TLS identity server and a scripted browser, both set
// up by the fixture. A log-in hands its link to the browser, which passes the server's authorize
// address and comes back to a loopback port; the tokens then live in the object and in a session
// file. A further program start is played by a new object over the same data folder, which finds
// that file again. The server's request counts and the browser's open count tell which way a
// log-in took. The avatar test needs no log-in and brings its own server.
const QString AuthTestService = QStringLiteral("Velmora ERP");
const QString AuthTestKey = QStringLiteral("operator session");

// The order of the members matters, since they are destroyed in reverse: the shell opener goes
// before the list it writes to, and the temporary folder goes last, after the server, settings and
// browser that were given files inside it.
class ERPAuthenticationFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(FDir.isValid());
        // The steps build on each other: the certificates need the folder, the server needs the
        // certificates, and the settings need the server's address.
        FTls = testsupport::MakeTestTls(FDir.path());
        FServer = std::make_unique<TFakeIdentityServer>(FTls);
        FDataFolder = FDir.filePath(QStringLiteral("data"));
        FSettings = std::make_unique<platform::login::TScopedLoginSettings>(
            platform::login::TLoginSettings{FServer->BaseUrl(), FTls.CaCertFile, FDataFolder});
        FBrowser = std::make_unique<testsupport::TTestBrowser>(FTls.CaCertFile);
        // A port chosen for the test, so that the run does not depend on the default 9876 being
        // free.
        FPort = testsupport::FreeLoopbackPort();
        ASSERT_GT(FPort, 0);
    }

    void TearDown() override { EXPECT_TRUE(FShellCalls.empty()) << "a link went to the shell"; }

    // A configured, initialised log-in whose link goes to the test browser.
    std::unique_ptr<TERPAuthentication> NewAuthentication()
    {
        auto authentication = std::make_unique<TERPAuthentication>();
        // The service and key are the ones SessionFile uses, so both name the same file. The
        // time-out of 20 replaces the default 120, so a callback that never comes holds the run up
        // for less time.
        authentication->WithClerkConfig(QStringLiteral("velmora-publishable-key"), QString::fromLatin1(TFakeIdentityServer::ClientId))
            .WithCredentialConfig(AuthTestService, AuthTestKey)
            .WithRedirectPort(static_cast<std::uint16_t>(FPort))
            .WithRedirectTimeout(20)
            .WithSuccessHtml(QStringLiteral("<p>Logged in</p>"))
            .WithErrorHtml(QStringLiteral("<p>Log-in failed</p>"))
            .WithCaFile(FTls.CaCertFile);
        // The handler's result tells the log-in whether the link was taken; false ends it. The
        // lambda holds the fixture, so the object must not outlive the test.
        authentication->SetOnOpenAuthorizeLink([this](const QString& ALink) { return FBrowser->Open(ALink); });
        // EXPECT and not ASSERT, because a fatal assertion needs a function that returns void.
        // After a failure the object is still returned, and the test goes on with it.
        EXPECT_TRUE(authentication->Initialize());
        return authentication;
    }

    QString SessionFile() const
    {
        return platform::login::LoginSessionFile(FDataFolder, AuthTestService.toStdString(), AuthTestKey.toStdString());
    }

    // Reads the tokens back from disk instead of asking the object, so it shows what the next
    // program start would find.
    std::string SavedAccessToken() const
    {
        platform::login::TLoginTokenSet tokens;
        platform::login::LoadLoginSession(SessionFile(), tokens);
        return tokens.AccessToken;
    }

    QTemporaryDir FDir;
    testsupport::TTestTlsFiles FTls;
    std::unique_ptr<TFakeIdentityServer> FServer;
    QString FDataFolder;
    std::unique_ptr<platform::login::TScopedLoginSettings> FSettings;
    std::unique_ptr<testsupport::TTestBrowser> FBrowser;
    int FPort = -1;
    QStringList FShellCalls;
    // Returning false reports the open as failed. The call is only recorded, and TearDown turns a
    // recorded call into a failure of whichever test caused it.
    platform::TScopedShellOpener FShell{[this](const QString& AFile, const QString& AParameters) {
        FShellCalls << AFile + QLatin1Char(' ') + AParameters;
        return false;
    }};
};

TEST_F(ERPAuthenticationFixture, InteractiveLogInThroughTheBrowserTakesTheUserAndSavesTheSession)
{
    FServer->SetUserInfo(QJsonObject{{QStringLiteral("user_id"), QStringLiteral("u-1001")},
                                     {QStringLiteral("first_name"), QStringLiteral("Ada")},
                                     {QStringLiteral("last_name"), QStringLiteral("Lovelace")},
                                     {QStringLiteral("email"), QStringLiteral("ada@example.com")},
                                     {QStringLiteral("avatar_url"), FServer->AvatarUrl()}});
    auto authentication = NewAuthentication();
    const core::TDateTime before = core::Now();
    ASSERT_EQ(authentication->LogIn(), ClerkSuccess) << authentication->LastError().toStdString();
    // The browser works on its own, so its reply has to be complete before the status and body are
    // read.
    FBrowser->Wait();

    EXPECT_EQ(FBrowser->OpenCount(), 1);
    EXPECT_EQ(FBrowser->CallbackStatus(), 200);
    EXPECT_EQ(FBrowser->CallbackBody(), QByteArray("<p>Logged in</p>"));
    const QUrlQuery authorize = FServer->LastAuthorizeQuery();
    // In OpenID Connect, prompt=login asks the service to authenticate the user again even if the
    // browser still has a session there.
    EXPECT_EQ(authorize.queryItemValue(QStringLiteral("prompt")), QStringLiteral("login"));
    // The address has to carry the port the log-in listens on, or the browser would bring the code
    // to nobody.
    EXPECT_EQ(authorize.queryItemValue(QStringLiteral("redirect_uri")),
              QStringLiteral("http://127.0.0.1:%1/callback").arg(FPort));

    EXPECT_TRUE(authentication->UserAuthenticated());
    EXPECT_EQ(authentication->UserId(), QStringLiteral("u-1001"));
    EXPECT_EQ(authentication->UserDisplayName(), QStringLiteral("Ada Lovelace"));
    EXPECT_EQ(authentication->UserEmail(), QStringLiteral("ada@example.com"));
    EXPECT_EQ(authentication->UserToken(), FServer->LastAccessToken());
    // The size is that of the server's picture, so the avatar was already downloaded during the
    // log-in.
    EXPECT_EQ(authentication->UserAvatar().size(), QSize(3, 2));
    EXPECT_GE(authentication->UserLoginTime(), before);
    // The token lives an hour; its expiry is shown in local time.
    EXPECT_NEAR(authentication->UserExpireTime() - authentication->UserLoginTime(), 1.0 / 24.0, 2.0 / 1440.0);

    ASSERT_TRUE(QFileInfo::exists(SessionFile()));
    struct stat info {};
    ASSERT_EQ(::stat(QFile::encodeName(SessionFile()).constData(), &info), 0);
    // The mask drops the file type and keeps the permission bits. 0600 means that only the owner
    // can read or write the file, which holds the tokens.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_EQ(SavedAccessToken(), FServer->LastAccessToken().toStdString());
}

TEST_F(ERPAuthenticationFixture, SavedSessionRestoresWithoutABrowser)
{
    // The object is a temporary and is gone at the end of this statement, so only the session file
    // carries the log-in over to the loop below.
    ASSERT_EQ(NewAuthentication()->LogIn(), ClerkSuccess);
    FBrowser->Wait();
    ASSERT_EQ(FBrowser->OpenCount(), 1);

    // The next start: a new object, the same credential store.
    for (const bool restoreOnly : {true, false}) {
        SCOPED_TRACE(restoreOnly ? "RestoreLogIn" : "LogIn");
        auto authentication = NewAuthentication();
        const std::int32_t code = restoreOnly ? authentication->RestoreLogIn() : authentication->LogIn();
        ASSERT_EQ(code, ClerkSuccess) << authentication->LastError().toStdString();
        // Still the one opening from the first log-in, so neither way of starting used the
        // browser.
        EXPECT_EQ(FBrowser->OpenCount(), 1);
        EXPECT_EQ(authentication->UserEmail(), QStringLiteral("ada@example.com"));
        // The restore refreshes at once and saves the new tokens.
        EXPECT_EQ(authentication->UserToken(), FServer->LastAccessToken());
        // The second pass depends on this: it starts from the file that the first pass has
        // rewritten.
        EXPECT_EQ(SavedAccessToken(), FServer->LastAccessToken().toStdString());
    }
    // One refresh for each of the two passes; the interactive log-in before them uses another
    // grant.
    EXPECT_EQ(FServer->CountRequests(QStringLiteral("POST /oauth/token grant_type=refresh_token")), 2);
}

TEST_F(ERPAuthenticationFixture, RefreshesAfterSixtyMinutesAndOnlyVerifiesBefore)
{
    // TDateTime counts in days, so one minute is 1/1440. The clock stands still until the test
    // moves it, which is why the log-in times can be compared exactly.
    std::atomic<core::TDateTime> now{core::EncodeDateTime(2024, 3, 5, 14, 30, 0, 0)};
    core::TScopedNowSource clock([&now]() { return now.load(); });
    auto authentication = NewAuthentication();
    ASSERT_EQ(authentication->LogIn(), ClerkSuccess);
    const core::TDateTime loggedIn = now.load();
    EXPECT_DOUBLE_EQ(authentication->UserLoginTime(), loggedIn);
    const QString firstToken = authentication->UserToken();
    const QString refreshGrant = QStringLiteral("POST /oauth/token grant_type=refresh_token");
    const QString introspection = QStringLiteral("POST /oauth/introspect");

    now = loggedIn + 59.0 / 1440.0;
    // The log-in may have introspected already, so the check below counts from here: exactly one
    // more request.
    const int verifications = FServer->CountRequests(introspection);
    EXPECT_EQ(authentication->RefreshLogin(), ClerkSuccess);
    EXPECT_EQ(FServer->CountRequests(refreshGrant), 0);
    EXPECT_EQ(FServer->CountRequests(introspection), verifications + 1);
    EXPECT_EQ(authentication->UserToken(), firstToken);
    // A verification leaves the login time alone, so the 60 minutes keep running from the log-in
    // and not from the last check.
    EXPECT_DOUBLE_EQ(authentication->UserLoginTime(), loggedIn);

    // Counted from the log-in again: 61 minutes after it, but only 2 minutes after the
    // verification above.
    now = loggedIn + 61.0 / 1440.0;
    EXPECT_EQ(authentication->RefreshLogin(), ClerkSuccess);
    EXPECT_EQ(FServer->CountRequests(refreshGrant), 1);
    EXPECT_NE(authentication->UserToken(), firstToken);
    EXPECT_EQ(authentication->UserToken(), FServer->LastAccessToken());
    // A refresh does restart the 60 minutes.
    EXPECT_DOUBLE_EQ(authentication->UserLoginTime(), now.load());
    EXPECT_EQ(SavedAccessToken(), FServer->LastAccessToken().toStdString());
}

std::atomic<int> GAuthTestWaits{0};

// Counts the call and passes it on unchanged, so a log-in that did wait would still behave
// normally. The parameters must match the real export, as the cast below would hide a difference.
int32_t AuthTestCountingWait(uint16_t APort, const mk_clerk_pkce* APkce, uint64_t ATimeout, const char* ASuccess,
                             const char* AError, char** AOutCode)
{
    ++GAuthTestWaits;
    return mk_clerk_wait_for_callback(APort, APkce, ATimeout, ASuccess, AError, AOutCode);
}

TEST_F(ERPAuthenticationFixture, DeclinedLinkReturnsMinus99WithoutListening)
{
    GAuthTestWaits = 0;
    // Has to be in place before NewAuthentication, since the library is loaded while the object is
    // being set up.
    platform::login::TScopedLibraryLoader loader([](const QString& AFileName) -> platform::login::TLibraryModulePtr {
        if (AFileName != TClerkLibrary::GetLibraryFileName())
            return nullptr;
        return std::make_shared<const platform::login::TLibraryModule>(platform::login::WithExport(
            platform::login::LoginLibraryExports(), "mk_clerk_wait_for_callback",
            reinterpret_cast<platform::login::TExportedFunction>(&AuthTestCountingWait)));
    });
    auto authentication = NewAuthentication();
    QString offered;
    authentication->SetOnOpenAuthorizeLink([&offered](const QString& ALink) {
        offered = ALink;
        return false;
    });
    const auto start = std::chrono::steady_clock::now();
    // The library is loaded here; the same code also stands for a link that the handler turned
    // down.
    EXPECT_EQ(authentication->LogIn(), ClerkNotLoaded);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    EXPECT_TRUE(offered.startsWith(FServer->BaseUrl() + QStringLiteral("/oauth/authorize?")));
    EXPECT_EQ(GAuthTestWaits.load(), 0);
    EXPECT_FALSE(authentication->UserAuthenticated());
    EXPECT_EQ(authentication->Tokens(), nullptr);
    // The handler saw the link, but nobody fetched it, so the server has no authorize request.
    EXPECT_EQ(FServer->CountRequests(QStringLiteral("GET /oauth/authorize")), 0);
}

TEST_F(ERPAuthenticationFixture, LogOutRevokesTheTokensAndDeletesTheSession)
{
    auto authentication = NewAuthentication();
    ASSERT_EQ(authentication->LogIn(), ClerkSuccess);
    // Both tokens are noted before the log-out so that they can be looked up among the revoked
    // ones afterwards.
    const QString access = FServer->LastAccessToken();
    const QString refresh = FServer->LastRefreshToken();

    EXPECT_EQ(authentication->LogOut(), ClerkSuccess);
    EXPECT_TRUE(FServer->RevokedTokens().contains(access));
    EXPECT_TRUE(FServer->RevokedTokens().contains(refresh));
    EXPECT_FALSE(QFileInfo::exists(SessionFile()));
    EXPECT_EQ(authentication->Tokens(), nullptr);
    EXPECT_FALSE(authentication->UserAuthenticated());
    EXPECT_TRUE(authentication->UserToken().isEmpty());
    EXPECT_TRUE(authentication->UserEmail().isEmpty());
    EXPECT_EQ(authentication->UserLoginTime(), 0.0);
    // With the session file deleted there is nothing left to restore from, even for the object
    // that wrote it.
    EXPECT_NE(authentication->RestoreLogIn(), ClerkSuccess);
}

TEST_F(ERPAuthenticationFixture, LogOutWithoutTokensOnlyDeletesTheSavedSession)
{
    ASSERT_EQ(NewAuthentication()->LogIn(), ClerkSuccess);
    ASSERT_TRUE(QFileInfo::exists(SessionFile()));
    // A new object that has not logged in: it holds no tokens, though the file of the first one is
    // still there.
    auto authentication = NewAuthentication();
    EXPECT_EQ(authentication->LogOut(), ClerkSuccess);
    EXPECT_FALSE(QFileInfo::exists(SessionFile()));
    // The object does not load the saved tokens in order to revoke them; it sends no revocation at
    // all.
    EXPECT_TRUE(FServer->RevokedTokens().isEmpty());
}

TEST_F(ERPAuthenticationFixture, HeldTokensThatExpiredAreRefreshedWithoutABrowser)
{
    std::atomic<core::TDateTime> now{core::EncodeDateTime(2024, 3, 5, 9, 0, 0, 0)};
    core::TScopedNowSource clock([&now]() { return now.load(); });
    auto authentication = NewAuthentication();
    ASSERT_EQ(authentication->LogIn(), ClerkSuccess);
    // The token dies on the server only. The clock moves just 5 minutes, far below the 60, so the
    // refresh below is caused by the failed verification and not by the token's age.
    FServer->ExpireAccessToken(authentication->UserToken());
    now = now.load() + 5.0 / 1440.0;

    // Called on an object that still holds tokens: LogIn tries these before it turns to the
    // browser.
    ASSERT_EQ(authentication->LogIn(), ClerkSuccess);
    FBrowser->Wait();
    EXPECT_EQ(FBrowser->OpenCount(), 1);
    EXPECT_EQ(FServer->CountRequests(QStringLiteral("POST /oauth/token grant_type=refresh_token")), 1);
    EXPECT_EQ(authentication->UserToken(), FServer->LastAccessToken());
    EXPECT_DOUBLE_EQ(authentication->UserLoginTime(), now.load());
    EXPECT_EQ(SavedAccessToken(), FServer->LastAccessToken().toStdString());
}

TEST_F(ERPAuthenticationFixture, RestoreWhoseVerificationFailsLeavesNoTokensAndTheBrowserFollows)
{
    ASSERT_EQ(NewAuthentication()->LogIn(), ClerkSuccess);
    FBrowser->Wait();
    // The refresh itself still succeeds, but the tokens it yields are reported as inactive. It is
    // set after the first log-in, whose saved session is needed for the restore.
    FServer->SetRefreshedTokensInactive(true);

    auto restoreOnly = NewAuthentication();
    EXPECT_EQ(restoreOnly->RestoreLogIn(), ClerkTokenExpired);
    // The refreshed tokens must not stay behind after the failed verification, or the object would
    // look logged in.
    EXPECT_EQ(restoreOnly->Tokens(), nullptr);

    auto authentication = NewAuthentication();
    // The switch is still on, so the restore inside LogIn fails in the same way. The browser's
    // tokens come from a new authorization and not from a refresh, so they are accepted.
    ASSERT_EQ(authentication->LogIn(), ClerkSuccess) << authentication->LastError().toStdString();
    FBrowser->Wait();
    // The first log-in and this one; RestoreLogIn in between opened nothing.
    EXPECT_EQ(FBrowser->OpenCount(), 2);
    EXPECT_EQ(authentication->UserToken(), FServer->LastAccessToken());
}

// A member that is an object or an array has no text: it reads as empty instead of ending the
// log-in; numbers read in their JSON spelling.
TEST_F(ERPAuthenticationFixture, UserInformationMembersThatAreObjectsOrArraysReadAsEmpty)
{
    // Each member has a different JSON type: number, object, array, string and null.
    FServer->SetUserInfo(QJsonObject{{QStringLiteral("user_id"), 42},
                                     {QStringLiteral("first_name"), QJsonObject{{QStringLiteral("x"), 1}}},
                                     {QStringLiteral("last_name"), QJsonArray{QStringLiteral("L")}},
                                     {QStringLiteral("email"), QStringLiteral("e@example.com")},
                                     {QStringLiteral("avatar_url"), QJsonValue::Null}});
    auto authentication = NewAuthentication();
    ASSERT_EQ(authentication->LogIn(), ClerkSuccess);
    EXPECT_TRUE(authentication->UserAuthenticated());
    EXPECT_EQ(authentication->UserId(), QStringLiteral("42"));
    EXPECT_TRUE(authentication->UserFirstName().isEmpty());
    EXPECT_TRUE(authentication->UserLastName().isEmpty());
    EXPECT_EQ(authentication->UserEmail(), QStringLiteral("e@example.com"));
    // A JSON null reads as empty too, so there is no address to download from and the avatar stays
    // null.
    EXPECT_TRUE(authentication->UserAvatarUrl().isEmpty());
    EXPECT_TRUE(authentication->UserAvatar().isNull());
}

TEST_F(ERPAuthenticationFixture, RefusedAuthorizationFailsWithTheErrorPageAndNoTokenInTheText)
{
    FServer->SetDenyAuthorization(true);
    auto authentication = NewAuthentication();
    EXPECT_EQ(authentication->LogIn(), MK_ERR_AUTHORIZATION);
    FBrowser->Wait();
    EXPECT_EQ(FBrowser->CallbackBody(), QByteArray("<p>Log-in failed</p>"));
    EXPECT_FALSE(authentication->UserAuthenticated());
    EXPECT_TRUE(authentication->LastError().contains(QStringLiteral("access_denied")));

    // A refused refresh names the error word only, never the token it was sent.
    FServer->SetDenyAuthorization(false);
    // The same object logs in after its failure, so a refused attempt leaves nothing behind that
    // blocks the next one.
    ASSERT_EQ(authentication->LogIn(), ClerkSuccess);
    FServer->SetRefuseRefresh(true);
    FServer->ExpireAccessToken(authentication->UserToken());
    // Read before the restore, so this is the refresh token that the refused request carries.
    const QString refresh = FServer->LastRefreshToken();
    EXPECT_EQ(authentication->RestoreLogIn(), ClerkRefreshRefused);
    // A refused refresh belongs to the codes after which only a new log-in helps.
    EXPECT_TRUE(IsClerkLogInRequired(ClerkRefreshRefused));
    EXPECT_FALSE(authentication->LastError().contains(refresh));
    EXPECT_TRUE(authentication->LastError().contains(QStringLiteral("invalid_grant")));
}

// The link handler shows a dialog, so it runs on the main thread while the log-in thread waits;
// a time-out it sets there is the one the wait obeys.
TEST_F(ERPAuthenticationFixture, LinkHandlerRunsOnTheMainThreadAndItsTimeOutIsObeyed)
{
    // Work posted to this dispatcher runs only while the test's thread serves it, so that thread
    // plays the main thread and the log-in has to run on another one.
    core::TManualDispatcher dispatcher;
    core::TMainThreadServices services(&dispatcher);
    auto authentication = NewAuthentication();
    const std::thread::id mainThread = std::this_thread::get_id();
    std::atomic<bool> onMainThread{false};
    authentication->SetOnOpenAuthorizeLink([&](const QString&) {
        onMainThread = std::this_thread::get_id() == mainThread;
        // Replaces the 20 from NewAuthentication while the log-in is already under way, so the
        // value must be read after the handler returns. Answering true without opening anything
        // leaves the wait to run out.
        authentication->SetRedirectTimeout(1); // and no browser comes back
        return true;
    });
    std::atomic<bool> done{false};
    std::int32_t code = 0;
    const auto start = std::chrono::steady_clock::now();
    std::thread logIn([&]() {
        code = authentication->LogIn();
        done = true;
        // Wakes ServeUntil so that it looks at done again. It is posted after done is set; the
        // other way round, the loop could check too early and go on waiting.
        dispatcher.Post([]() {});
    });
    dispatcher.ServeUntil([&]() { return done.load(); });
    // The join comes before code is read: code is not atomic, and the join makes the thread's
    // write visible here.
    logIn.join();
    EXPECT_TRUE(onMainThread.load());
    EXPECT_EQ(code, MK_ERR_CALLBACK_TIMEOUT);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
    // Runs what is still queued, such as the empty call above if done was seen first, before the
    // services and the dispatcher are destroyed.
    dispatcher.Pump();
}

TEST_F(ERPAuthenticationFixture, WithoutAServiceAddressNothingIsInitialisedOrSent)
{
    // Takes the place of the fixture's settings, while the fake server keeps running so that it
    // would record any request sent by mistake.
    platform::login::TScopedLoginSettings empty(platform::login::TLoginSettings{});
    // Built by hand, because NewAuthentication expects Initialize to succeed.
    TERPAuthentication authentication;
    authentication.WithClerkConfig(QStringLiteral("publishable-key"), QStringLiteral("client"))
        .WithCredentialConfig(AuthTestService, AuthTestKey);
    EXPECT_FALSE(authentication.Initialize());
    EXPECT_FALSE(authentication.Initialized());
    EXPECT_EQ(authentication.LogIn(), ClerkNotLoaded);
    EXPECT_EQ(authentication.RefreshLogin(), ClerkNotLoaded);
    EXPECT_EQ(authentication.LogOut(), ClerkNotLoaded);
    EXPECT_EQ(authentication.LastError(), QStringLiteral("Clerk library is not initialized"));
    EXPECT_TRUE(FServer->Requests().isEmpty());
}

TEST_F(ERPAuthenticationFixture, CreatedWithPort9876AndTimeOut120)
{
    TERPAuthentication authentication;
    EXPECT_EQ(authentication.RedirectPort(), 9876);
    EXPECT_EQ(authentication.RedirectTimeout(), 120u);
    EXPECT_FALSE(authentication.Initialized());
    // Creating the object does not load the library; that waits until it is set up.
    EXPECT_FALSE(authentication.Library().IsLoaded());
}

TEST(TERPAuthenticationAvatar, DownloadsOnlyFromAVerifiedServer)
{
    for (const bool trusted : {true, false}) {
        SCOPED_TRACE(trusted ? "trusted" : "untrusted");
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        const testsupport::TTestTlsFiles tls = testsupport::MakeTestTls(dir.path(), trusted);
        TFakeIdentityServer server(tls);
        // Starts with a real 1 by 1 picture, so that 0 by 0 proves a failed download clears it and
        // does not just leave it alone.
        QImage picture(1, 1, QImage::Format_RGB32);
        TERPAuthentication::DownloadAvatar(server.AvatarUrl(), picture, tls.CaCertFile);
        EXPECT_EQ(picture.size(), trusted ? QSize(3, 2) : QSize(0, 0));
        // Without trust the TLS handshake fails before any HTTP request is sent, so the server
        // counts none.
        EXPECT_EQ(server.CountRequests(QStringLiteral("GET /avatar.png")), trusted ? 1 : 0);
        // An empty address clears the picture as well: in the first pass it still holds the 3 by 2
        // image at this point.
        TERPAuthentication::DownloadAvatar(QString(), picture, tls.CaCertFile);
        EXPECT_TRUE(picture.isNull());
    }
}

} // namespace
} // namespace velmora::erp
