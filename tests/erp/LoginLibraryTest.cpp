// The log-in library itself: PKCE against RFC 7636's own example, the saved-session file (owner
// only, names kept inside the folder), the redirect listener on loopback, and the certificate and
// host-name checks of every call to the identity service.
#include "platform/login/LoginSettings.h"
#include "platform/login/MkSysLib.h"
#include "platform/login/MkSysLibObjects.h"
#include "platform/login/Pkce.h"
#include "platform/login/RedirectListener.h"
#include "platform/login/SessionStore.h"

#include "support/net/FakeIdentityServer.h"
#include "support/net/TestTlsAuthority.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QUrl>
#include <QUrlQuery>

#include <httplib.h>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <cmath>
#include <thread>

namespace velmora::platform::login {
namespace {

// Returns the nine permission bits without the file type, or -1 when the file cannot be examined,
// which equals no real mode.
int LoginTestFileMode(const QString& APath)
{
    struct stat info {};
    if (::stat(QFile::encodeName(APath).constData(), &info) != 0)
        return -1;
    return static_cast<int>(info.st_mode & 0777);
}

TEST(LoginPkce, MatchesTheExampleOfRfc7636AppendixB)
{
    // These 32 octets are 256 bits. At 6 bits a character, base64url without padding needs 43
    // characters, the length of both expected texts below.
    const unsigned char octets[] = {116, 24,  223, 180, 151, 153, 224, 37, 79, 250, 96,  125, 216, 173, 187, 186,
                                    22,  212, 37,  77,  105, 214, 191, 240, 91, 88, 5,   88,  83,  132, 141, 121};
    const QByteArray verifier =
        PkceVerifierFromOctets(QByteArray(reinterpret_cast<const char*>(octets), sizeof(octets)));
    EXPECT_EQ(verifier, QByteArray("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk"));
    EXPECT_EQ(PkceS256Challenge(verifier), QByteArray("E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM"));
}

TEST(LoginPkce, NewVerifiersAreFortyThreeUnreservedCharactersAndDiffer)
{
    const QByteArray first = PkceNewVerifier();
    const QByteArray second = PkceNewVerifier();
    EXPECT_EQ(first.size(), 43);
    EXPECT_NE(first, second);
    // The cast is needed because isalnum is undefined for negative values, which a plain char can
    // hold. With '-' and '_' this is the base64url alphabet; '+', '/' and '=' would fail.
    for (const char c : first)
        EXPECT_TRUE(std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_') << c;
}

TEST(LoginSessionStore, WritesOwnerOnlyFilesInsideTheCredentialFolder)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // Both names try to climb out with "../" and carry slashes. The resulting file must still have
    // the credentials folder as its direct parent.
    const QString file = LoginSessionFile(dir.path(), "../Velmora ERP", "../../key/with/slashes");
    EXPECT_TRUE(QFileInfo(file).absolutePath() == QDir(dir.path()).filePath(QStringLiteral("credentials"))) << file.toStdString();

    // A file left with a wider mode is replaced by an owner-only one.
    ASSERT_TRUE(QDir().mkpath(QFileInfo(file).absolutePath()));
    {
        // The file is made beforehand and set to 0644, whatever the umask. Writing into an
        // existing file keeps its mode, so the 0600 expected below shows that saving does more
        // than overwrite the content.
        QFile old(file);
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("{}");
    }
    ::chmod(QFile::encodeName(file).constData(), 0644);

    TLoginTokenSet tokens;
    tokens.AccessToken = "access-1";
    tokens.RefreshToken = "refresh-1";
    tokens.TokenType = "Bearer";
    tokens.ExpiresAt = 1893456000;
    ASSERT_EQ(SaveLoginSession(file, tokens), MK_OK);
    EXPECT_EQ(LoginTestFileMode(file), 0600);

    TLoginTokenSet loaded;
    ASSERT_EQ(LoadLoginSession(file, loaded), MK_OK);
    EXPECT_EQ(loaded.AccessToken, "access-1");
    EXPECT_EQ(loaded.RefreshToken, "refresh-1");
    EXPECT_EQ(loaded.ExpiresAt, 1893456000u);

    ASSERT_EQ(DeleteLoginSession(file), MK_OK);
    EXPECT_FALSE(QFileInfo::exists(file));
    EXPECT_EQ(DeleteLoginSession(file), MK_OK); // nothing to delete is no failure
    // A missing session file reads as "not logged in" and not as a file error, so callers can
    // treat a first start and a log-out alike.
    EXPECT_EQ(LoadLoginSession(file, loaded), MK_ERR_UNAUTHORIZED);
}

TEST(LoginSessionStore, AnExpiryThatDoesNotFitMeansExpired)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString file = LoginSessionFile(dir.path(), "Velmora", "session");
    ASSERT_TRUE(QDir().mkpath(QFileInfo(file).absolutePath()));
    // 0 is reserved for a session without expiry. An expiry that cannot be kept as whole seconds
    // must therefore become 1, a moment long past, since 0 would make the session last forever.
    // 0.5 is the telling case: cutting it to 0 would turn an expired session into an endless one.
    struct {
        const char* ExpiresAt;
        std::uint64_t Kept;
    } const cases[] = {
        {"1893456000", 1893456000u},
        {"0", 0u},          // written for a session without expiry
        {"1e300", 1u},      // too large to count in seconds
        {"1.8446744073709552e19", 1u},
        {"-5", 1u},
        {"0.5", 1u},        // a moment of 1970, not a session without expiry
        {"1e-300", 1u},
        {"\"soon\"", 0u}, // not a number: read as absent
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.ExpiresAt);
        QFile out(file);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // The JSON is put together as text so that forms such as 1e300 reach the reader exactly as
        // written in the table.
        out.write(QByteArray(R"({"access_token":"a","expires_at":)") + c.ExpiresAt + "}");
        out.close();
        TLoginTokenSet loaded;
        // A strange expiry does not make the file unreadable: loading succeeds and the expiry
        // alone carries the verdict.
        ASSERT_EQ(LoadLoginSession(file, loaded), MK_OK);
        EXPECT_EQ(loaded.ExpiresAt, c.Kept);
    }
    // JSON has no way to write NaN, so the conversion is called directly for it.
    EXPECT_EQ(velmora::platform::login::LoginExpiryFromUnixTime(std::nan("")), 1u);
}

TEST(LoginSessionStore, MakesTheCredentialFolderOwnerOnly)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString file = LoginSessionFile(dir.path(), "Velmora", "session");
    TLoginTokenSet tokens;
    tokens.AccessToken = "a";
    // The folder does not exist yet; saving creates it, and the mode is checked on that new
    // folder.
    ASSERT_EQ(SaveLoginSession(file, tokens), MK_OK);
    EXPECT_EQ(LoginTestFileMode(QFileInfo(file).absolutePath()), 0700);
}

// Hits the listener's callback with AQuery, retrying until it listens; the status, or -1.
int LoginTestVisitCallback(int APort, const std::string& AQuery, std::string* ABody)
{
    // The caller starts this on a second thread before the listener is up, so refused connections
    // are expected at first. An HTTP answer of whatever status ends the loop; only a failed
    // connection is retried, for at most ten seconds.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
        httplib::Client client("127.0.0.1", APort);
        const httplib::Result answer = client.Get(("/callback" + AQuery).c_str());
        if (answer) {
            *ABody = answer->body;
            return answer->status;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return -1;
}

TEST(LoginRedirectListener, TakesTheCodeOnlyWithTheRequestsStateAndAnswersThePage)
{
    struct TCase {
        const char* Name;
        std::string Query;
        std::int32_t Code;
        const char* Page;
    };
    // Only the first row has both a code and the state "S-1" that the listener is given. Its "%2B"
    // must arrive decoded, so "abc%2B1" is returned as "abc+1"; a bare '+' would be taken for a
    // space.
    const TCase cases[] = {
        {"code and state", "?code=abc%2B1&state=S-1", MK_OK, "ok"},
        {"foreign state", "?code=abc&state=S-2", MK_ERR_AUTHORIZATION, "bad"},
        {"refused", "?error=access_denied&state=S-1", MK_ERR_AUTHORIZATION, "bad"},
        {"no code", "?state=S-1", MK_ERR_AUTHORIZATION, "bad"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        const int port = testsupport::FreeLoopbackPort();
        ASSERT_GT(port, 0);
        std::string body;
        int status = 0;
        // WaitForLoginRedirect blocks this thread, so the visit has to come from another one that
        // is started first and retries until the port listens.
        std::thread browser([&]() { status = LoginTestVisitCallback(port, c.Query, &body); });
        std::string code;
        const std::int32_t result =
            WaitForLoginRedirect(static_cast<std::uint16_t>(port), "S-1", 20, "ok", "bad", code);
        // The join must come before status and body are read, because the other thread writes
        // them.
        browser.join();
        EXPECT_EQ(result, c.Code);
        // The browser gets 200 even for a refused log-in; the page text tells the user the
        // outcome, and the result code tells the caller.
        EXPECT_EQ(status, 200);
        EXPECT_EQ(body, c.Page);
        EXPECT_EQ(code, c.Code == MK_OK ? std::string("abc+1") : std::string());
    }
}

TEST(LoginRedirectListener, EndsAfterTheTimeOutAndRefusesATakenPort)
{
    const int port = testsupport::FreeLoopbackPort();
    ASSERT_GT(port, 0);
    std::string code;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(WaitForLoginRedirect(static_cast<std::uint16_t>(port), "S", 1, "ok", "bad", code), MK_ERR_CALLBACK_TIMEOUT);
    const auto elapsed = std::chrono::steady_clock::now() - start;
    // The lower bound lies a little under the one second asked for, to tolerate timer rounding; it
    // still catches a listener that gives up at once.
    EXPECT_GE(elapsed, std::chrono::milliseconds(900));
    EXPECT_LT(elapsed, std::chrono::seconds(5));

    // The holder keeps the port until the end of the test, so the listener must report the failed
    // bind at once rather than run into its time-out.
    QTcpServer holder;
    ASSERT_TRUE(holder.listen(QHostAddress(QHostAddress::LocalHost), static_cast<quint16>(port)));
    EXPECT_EQ(WaitForLoginRedirect(static_cast<std::uint16_t>(port), "S", 5, "ok", "bad", code), MK_ERR_LISTEN);
}

// Every call to the identity service verifies the chain and the host name: a certificate that
// leads to an unknown authority or names another host gets no request at all.
TEST(LoginIdentityService, SendsNothingToAnUntrustedCertificateOrAnotherHostName)
{
    struct TCase {
        const char* Name;
        bool Trusted;
        QStringList Names; // empty: localhost and 127.0.0.1
        std::int32_t Code;
        int Requests;
    };
    // The first row is the control: its request arrives and the service rejects the unknown code,
    // giving an invalid grant and a count of 1. The 0 in the other rows then shows that the
    // connection ended before a request was sent.
    const TCase cases[] = {
        {"trusted", true, {}, MK_ERR_INVALID_GRANT, 1},
        {"unknown authority", false, {}, MK_ERR_NETWORK, 0},
        {"other host name", true, {QStringLiteral("other.invalid")}, MK_ERR_NETWORK, 0},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        QTemporaryDir dir;
        ASSERT_TRUE(dir.isValid());
        const testsupport::TTestTlsFiles tls =
            c.Names.isEmpty() ? testsupport::MakeTestTls(dir.path(), c.Trusted)
                              : testsupport::MakeTestTlsForNames(dir.path(), c.Names, QStringLiteral("named"), c.Trusted);
        testsupport::TFakeIdentityServer server(tls);
        TScopedLoginSettings settings(TLoginSettings{server.BaseUrl(), tls.CaCertFile, dir.path()});
        mk_clerk_config* config = nullptr;
        ASSERT_EQ(mk_clerk_config_new("publishable-key", testsupport::TFakeIdentityServer::ClientId, &config), MK_OK);
        mk_clerk_pkce* pkce = nullptr;
        ASSERT_EQ(mk_clerk_pkce_generate(&pkce), MK_OK);
        mk_clerk_tokens* tokens = nullptr;
        EXPECT_EQ(mk_clerk_exchange_code(config, "no-such-code", pkce, 9876, &tokens), c.Code);
        // A failed exchange leaves the pointer null, so the caller has no token set to free.
        EXPECT_EQ(tokens, nullptr);
        EXPECT_EQ(server.Requests().size(), c.Requests);
        // The caller owns both handles and frees them in each round, while the settings of that
        // round are still in force.
        mk_clerk_pkce_free(pkce);
        mk_clerk_config_free(config);
    }
}

TEST(LoginIdentityService, MakesNoConfigurationWithoutAnHttpsServiceAddress)
{
    for (const QString& address : {QString(), QStringLiteral("http://127.0.0.1:1"), QStringLiteral("127.0.0.1")}) {
        SCOPED_TRACE(address.toStdString());
        TScopedLoginSettings settings(TLoginSettings{address, QString(), QString()});
        // A non-null marker is preset so that the check below sees the function clear the pointer
        // itself. The value must not be dereferenced or freed.
        mk_clerk_config* config = reinterpret_cast<mk_clerk_config*>(0x1);
        EXPECT_EQ(mk_clerk_config_new("publishable-key", "client", &config), MK_ERR_NOT_CONFIGURED);
        EXPECT_EQ(config, nullptr);
    }
}

TEST(LoginIdentityService, AuthorizationLinkCarriesTheS256ChallengeAndTheLoopbackRedirect)
{
    // The base address has a path and a trailing slash. Both must survive joining: "/base/"
    // becomes "/base/oauth/authorize", with no doubled slash.
    TScopedLoginSettings settings(TLoginSettings{QStringLiteral("https://id.invalid/base/"), QString(), QString()});
    mk_clerk_config* config = nullptr;
    ASSERT_EQ(mk_clerk_config_new("publishable-key", "client id&x", &config), MK_OK);
    mk_clerk_pkce* pkce = nullptr;
    ASSERT_EQ(mk_clerk_pkce_generate(&pkce), MK_OK);
    char* text = nullptr;
    ASSERT_EQ(mk_clerk_authorize_url(config, pkce, 9876, "", "login", &text), MK_OK);
    const QUrl link(QString::fromUtf8(text));
    // QString::fromUtf8 has made its own copy, so the library's text can be released before the
    // link is examined.
    mk_free_string(text);
    EXPECT_EQ(link.scheme(), QStringLiteral("https"));
    EXPECT_EQ(link.host(), QStringLiteral("id.invalid"));
    EXPECT_EQ(link.path(), QStringLiteral("/base/oauth/authorize"));
    const QUrlQuery query(link);
    // The id contains a space and '&'. Unescaped, the '&' would end the item and the value would
    // read "client id".
    EXPECT_EQ(query.queryItemValue(QStringLiteral("client_id"), QUrl::FullyDecoded), QStringLiteral("client id&x"));
    EXPECT_EQ(query.queryItemValue(QStringLiteral("redirect_uri"), QUrl::FullyDecoded),
              QStringLiteral("http://127.0.0.1:9876/callback"));
    EXPECT_EQ(query.queryItemValue(QStringLiteral("code_challenge_method")), QStringLiteral("S256"));
    // A SHA-256 digest has 32 bytes, which again gives 43 base64url characters.
    EXPECT_EQ(query.queryItemValue(QStringLiteral("code_challenge")).size(), 43);
    EXPECT_EQ(query.queryItemValue(QStringLiteral("prompt")), QStringLiteral("login"));
    EXPECT_FALSE(query.hasQueryItem(QStringLiteral("scope")));
    EXPECT_FALSE(query.queryItemValue(QStringLiteral("state")).isEmpty());
    mk_clerk_pkce_free(pkce);
    mk_clerk_config_free(config);
}

} // namespace
} // namespace velmora::platform::login
