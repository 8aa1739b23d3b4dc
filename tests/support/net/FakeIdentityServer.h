// A fake identity service for the log-in tests: OAuth 2.0 authorisation code with PKCE S256 on an
// HTTPS test server on 127.0.0.1 ("/oauth/authorize" redirects the browser to the loopback
// redirect address with a code; "/oauth/token" exchanges it after checking the verifier against
// the challenge independently of the program, and refreshes with rotation; "/oauth/revoke",
// "/oauth/introspect", "/oauth/userinfo", "/avatar.png"). It records every request. Also the test
// "browser": a thread that follows an authorisation link to the fake and then the redirect to the
// program's listener. Thread-safe.
#pragma once

#include "TestHttpsServer.h"
#include "TestTlsAuthority.h"

#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <QUrlQuery>

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <thread>

namespace velmora::testsupport {

class TFakeIdentityServer {
public:
    static constexpr const char* ClientId = "velmora-test-client";

    explicit TFakeIdentityServer(const TTestTlsFiles& ATls);
    ~TFakeIdentityServer();
    TFakeIdentityServer(const TFakeIdentityServer&) = delete;
    TFakeIdentityServer& operator=(const TFakeIdentityServer&) = delete;

    QString BaseUrl(const QString& AHost = QStringLiteral("127.0.0.1")) const { return FServer.BaseUrl(AHost); }
    int Port() const { return FServer.Port(); }

    // The document answered at "/oauth/userinfo" to a valid token.
    void SetUserInfo(const QJsonObject& AInfo);
    // Lifetime of the access tokens issued from now on (3600 s at start).
    void SetExpiresIn(int ASeconds);
    // The authorisation answers the browser with "error=access_denied" while set.
    void SetDenyAuthorization(bool AValue);
    // Introspection calls this access token inactive from now on.
    void ExpireAccessToken(const QString& AAccessToken);
    // Every refresh is refused with invalid_grant while set.
    void SetRefuseRefresh(bool AValue);
    // Introspection calls every token issued by a refresh inactive while set.
    void SetRefreshedTokensInactive(bool AValue);

    // "METHOD /path" per request, plus " grant_type=..." for the token endpoint.
    QStringList Requests() const;
    int CountRequests(const QString& AEntry) const;
    // The query of the last authorisation request.
    QUrlQuery LastAuthorizeQuery() const;
    QStringList RevokedTokens() const;
    // The last access and refresh token issued.
    QString LastAccessToken() const;
    QString LastRefreshToken() const;
    // The avatar picture ("/avatar.png", a 3 x 2 PNG) and its address.
    QString AvatarUrl(const QString& AHost = QStringLiteral("127.0.0.1")) const;

private:
    struct TIssued {
        QString Refresh;
        bool FromRefresh = false;
    };
    void Install();
    void Record(const QString& AEntry);
    QJsonObject IssueTokensLocked(bool AFromRefresh);
    bool ActiveLocked(const QString& AAccessToken) const;

    TTestHttpsServer FServer;
    mutable std::mutex FLock;
    QStringList FRequests;
    QJsonObject FUserInfo;
    int FExpiresIn = 3600;
    bool FDenyAuthorization = false;
    bool FRefuseRefresh = false;
    bool FRefreshedInactive = false;
    QUrlQuery FLastAuthorize;
    int FSerial = 0;
    // code -> (challenge, redirect uri)
    std::map<QString, std::pair<QString, QString>> FCodes;
    std::map<QString, TIssued> FAccessTokens;  // access token -> how it was issued
    std::set<QString> FRefreshTokens;          // refresh tokens still usable
    std::set<QString> FExpired;
    QStringList FRevoked;
    QString FLastAccess;
    QString FLastRefresh;
};

// A TCP port on 127.0.0.1 that was free a moment ago (for the redirect listener).
int FreeLoopbackPort();

// The test "browser": follows an authorisation link with an HTTP client, as a browser would,
// trusting ACaFile for the identity service, and then the redirect to the loopback listener,
// retrying that connection until the listener answers (at most ten seconds).
class TTestBrowser {
public:
    explicit TTestBrowser(QString ACaFile) : FCaFile(std::move(ACaFile)) {}
    ~TTestBrowser() { Wait(); }

    // Starts following ALink on a thread of its own and returns true at once.
    bool Open(const QString& ALink);
    void Wait();
    int OpenCount() const { return FOpenCount.load(); }
    // What the listener answered (after Wait); status -1 when it never answered.
    int CallbackStatus() const { return FCallbackStatus; }
    QByteArray CallbackBody() const { return FCallbackBody; }
    QString LastLink() const { return FLastLink; }

private:
    void Follow(const QString& ALink);

    QString FCaFile;
    std::thread FThread;
    std::atomic<int> FOpenCount{0};
    int FCallbackStatus = -1;
    QByteArray FCallbackBody;
    QString FLastLink;
};

} // namespace velmora::testsupport
