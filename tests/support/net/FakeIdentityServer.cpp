// The fake identity service on cpp-httplib's test HTTPS server and the test browser on its client.
// The verifier check uses QCryptographicHash, apart from the program's OpenSSL-based PKCE code.
#include "FakeIdentityServer.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QHostAddress>
#include <QTcpServer>
#include <QImage>
#include <QJsonDocument>
#include <QUrl>

#include <httplib.h>

#include <chrono>

namespace velmora::testsupport {

namespace {

QUrlQuery FakeIdentityForm(const httplib::Request& ARequest)
{
    return QUrlQuery(QString::fromUtf8(QByteArray::fromStdString(ARequest.body)));
}

QString FakeIdentityValue(const QUrlQuery& AQuery, const char* AName)
{
    return AQuery.queryItemValue(QString::fromLatin1(AName), QUrl::FullyDecoded);
}

void FakeIdentityJson(httplib::Response& AResponse, int AStatus, const QJsonObject& AObject)
{
    AResponse.status = AStatus;
    AResponse.set_content(QJsonDocument(AObject).toJson(QJsonDocument::Compact).toStdString(), "application/json");
}

QByteArray FakeIdentityAvatarPng()
{
    QImage picture(3, 2, QImage::Format_RGB32);
    picture.fill(qRgb(10, 120, 200));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    picture.save(&buffer, "PNG");
    return bytes;
}

} // namespace

TFakeIdentityServer::TFakeIdentityServer(const TTestTlsFiles& ATls) : FServer(ATls)
{
    FUserInfo = QJsonObject{{QStringLiteral("user_id"), QStringLiteral("u-1001")},
                            {QStringLiteral("first_name"), QStringLiteral("Ada")},
                            {QStringLiteral("last_name"), QStringLiteral("Lovelace")},
                            {QStringLiteral("email"), QStringLiteral("ada@example.com")},
                            {QStringLiteral("avatar_url"), QString()}};
    Install();
}

TFakeIdentityServer::~TFakeIdentityServer() = default;

void TFakeIdentityServer::Record(const QString& AEntry)
{
    std::lock_guard<std::mutex> guard(FLock);
    FRequests << AEntry;
}

QJsonObject TFakeIdentityServer::IssueTokensLocked(bool AFromRefresh)
{
    ++FSerial;
    const QString access = QStringLiteral("at-%1").arg(FSerial);
    const QString refresh = QStringLiteral("rt-%1").arg(FSerial);
    FAccessTokens[access] = TIssued{refresh, AFromRefresh};
    FRefreshTokens.insert(refresh);
    FLastAccess = access;
    FLastRefresh = refresh;
    return QJsonObject{{QStringLiteral("access_token"), access},
                       {QStringLiteral("token_type"), QStringLiteral("Bearer")},
                       {QStringLiteral("expires_in"), FExpiresIn},
                       {QStringLiteral("refresh_token"), refresh}};
}

bool TFakeIdentityServer::ActiveLocked(const QString& AAccessToken) const
{
    const auto it = FAccessTokens.find(AAccessToken);
    if (it == FAccessTokens.end() || FExpired.count(AAccessToken) || FRevoked.contains(AAccessToken))
        return false;
    return !(FRefreshedInactive && it->second.FromRefresh);
}

void TFakeIdentityServer::Install()
{
    httplib::SSLServer& server = FServer.Server();
    server.Get("/oauth/authorize", [this](const httplib::Request& ARequest, httplib::Response& AResponse) {
        Record(QStringLiteral("GET /oauth/authorize"));
        QUrlQuery query;
        for (const auto& [name, value] : ARequest.params)
            query.addQueryItem(QString::fromStdString(name), QString::fromStdString(value));
        const QString redirect = query.queryItemValue(QStringLiteral("redirect_uri"));
        const QString state = query.queryItemValue(QStringLiteral("state"));
        std::lock_guard<std::mutex> guard(FLock);
        FLastAuthorize = query;
        const bool valid = query.queryItemValue(QStringLiteral("client_id")) == QLatin1String(ClientId) &&
                           query.queryItemValue(QStringLiteral("response_type")) == QLatin1String("code") &&
                           query.queryItemValue(QStringLiteral("code_challenge_method")) == QLatin1String("S256") &&
                           !query.queryItemValue(QStringLiteral("code_challenge")).isEmpty() &&
                           redirect.startsWith(QLatin1String("http://127.0.0.1:")) &&
                           redirect.endsWith(QLatin1String("/callback"));
        if (!valid) {
            AResponse.status = 400;
            AResponse.set_content("bad authorisation request", "text/plain");
            return;
        }
        QUrl target(redirect);
        QUrlQuery answer;
        if (FDenyAuthorization) {
            answer.addQueryItem(QStringLiteral("error"), QStringLiteral("access_denied"));
        } else {
            const QString code = QStringLiteral("code-%1").arg(++FSerial);
            FCodes[code] = {query.queryItemValue(QStringLiteral("code_challenge")), redirect};
            answer.addQueryItem(QStringLiteral("code"), code);
        }
        answer.addQueryItem(QStringLiteral("state"), state);
        target.setQuery(answer);
        AResponse.status = 302;
        AResponse.set_header("Location", target.toString(QUrl::FullyEncoded).toStdString());
    });

    server.Post("/oauth/token", [this](const httplib::Request& ARequest, httplib::Response& AResponse) {
        const QUrlQuery form = FakeIdentityForm(ARequest);
        const QString grant = FakeIdentityValue(form, "grant_type");
        Record(QStringLiteral("POST /oauth/token grant_type=") + grant);
        std::lock_guard<std::mutex> guard(FLock);
        const QJsonObject invalidGrant{{QStringLiteral("error"), QStringLiteral("invalid_grant")}};
        if (FakeIdentityValue(form, "client_id") != QLatin1String(ClientId)) {
            FakeIdentityJson(AResponse, 401, QJsonObject{{QStringLiteral("error"), QStringLiteral("invalid_client")}});
            return;
        }
        if (grant == QLatin1String("authorization_code")) {
            const auto it = FCodes.find(FakeIdentityValue(form, "code"));
            if (it == FCodes.end()) {
                FakeIdentityJson(AResponse, 400, invalidGrant);
                return;
            }
            const auto [challenge, redirect] = it->second;
            FCodes.erase(it); // a code is good for one exchange
            const QByteArray verifier = FakeIdentityValue(form, "code_verifier").toLatin1();
            const QString computed = QString::fromLatin1(
                QCryptographicHash::hash(verifier, QCryptographicHash::Sha256)
                    .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
            if (verifier.size() < 43 || computed != challenge || FakeIdentityValue(form, "redirect_uri") != redirect) {
                FakeIdentityJson(AResponse, 400, invalidGrant);
                return;
            }
            FakeIdentityJson(AResponse, 200, IssueTokensLocked(false));
            return;
        }
        if (grant == QLatin1String("refresh_token")) {
            const QString refresh = FakeIdentityValue(form, "refresh_token");
            if (FRefuseRefresh || !FRefreshTokens.count(refresh)) {
                FakeIdentityJson(AResponse, 400, invalidGrant);
                return;
            }
            FRefreshTokens.erase(refresh); // rotation: a refresh token is good once
            FakeIdentityJson(AResponse, 200, IssueTokensLocked(true));
            return;
        }
        FakeIdentityJson(AResponse, 400, QJsonObject{{QStringLiteral("error"), QStringLiteral("unsupported_grant_type")}});
    });

    server.Post("/oauth/revoke", [this](const httplib::Request& ARequest, httplib::Response& AResponse) {
        Record(QStringLiteral("POST /oauth/revoke"));
        const QString token = FakeIdentityValue(FakeIdentityForm(ARequest), "token");
        std::lock_guard<std::mutex> guard(FLock);
        FRevoked << token;
        FRefreshTokens.erase(token);
        AResponse.status = 200;
    });

    server.Post("/oauth/introspect", [this](const httplib::Request& ARequest, httplib::Response& AResponse) {
        Record(QStringLiteral("POST /oauth/introspect"));
        const QString token = FakeIdentityValue(FakeIdentityForm(ARequest), "token");
        std::lock_guard<std::mutex> guard(FLock);
        FakeIdentityJson(AResponse, 200, QJsonObject{{QStringLiteral("active"), ActiveLocked(token)}});
    });

    server.Get("/oauth/userinfo", [this](const httplib::Request& ARequest, httplib::Response& AResponse) {
        Record(QStringLiteral("GET /oauth/userinfo"));
        const std::string authorization = ARequest.get_header_value("Authorization");
        const QString token = authorization.rfind("Bearer ", 0) == 0
                                  ? QString::fromStdString(authorization.substr(7))
                                  : QString();
        std::lock_guard<std::mutex> guard(FLock);
        if (!ActiveLocked(token)) {
            FakeIdentityJson(AResponse, 401, QJsonObject{{QStringLiteral("error"), QStringLiteral("invalid_token")}});
            return;
        }
        FakeIdentityJson(AResponse, 200, FUserInfo);
    });

    server.Get("/avatar.png", [this](const httplib::Request&, httplib::Response& AResponse) {
        Record(QStringLiteral("GET /avatar.png"));
        AResponse.status = 200;
        AResponse.set_content(FakeIdentityAvatarPng().toStdString(), "image/png");
    });
}

void TFakeIdentityServer::SetUserInfo(const QJsonObject& AInfo)
{
    std::lock_guard<std::mutex> guard(FLock);
    FUserInfo = AInfo;
}

void TFakeIdentityServer::SetExpiresIn(int ASeconds)
{
    std::lock_guard<std::mutex> guard(FLock);
    FExpiresIn = ASeconds;
}

void TFakeIdentityServer::SetDenyAuthorization(bool AValue)
{
    std::lock_guard<std::mutex> guard(FLock);
    FDenyAuthorization = AValue;
}

void TFakeIdentityServer::ExpireAccessToken(const QString& AAccessToken)
{
    std::lock_guard<std::mutex> guard(FLock);
    FExpired.insert(AAccessToken);
}

void TFakeIdentityServer::SetRefuseRefresh(bool AValue)
{
    std::lock_guard<std::mutex> guard(FLock);
    FRefuseRefresh = AValue;
}

void TFakeIdentityServer::SetRefreshedTokensInactive(bool AValue)
{
    std::lock_guard<std::mutex> guard(FLock);
    FRefreshedInactive = AValue;
}

QStringList TFakeIdentityServer::Requests() const
{
    std::lock_guard<std::mutex> guard(FLock);
    return FRequests;
}

int TFakeIdentityServer::CountRequests(const QString& AEntry) const
{
    std::lock_guard<std::mutex> guard(FLock);
    return static_cast<int>(FRequests.count(AEntry));
}

QUrlQuery TFakeIdentityServer::LastAuthorizeQuery() const
{
    std::lock_guard<std::mutex> guard(FLock);
    return FLastAuthorize;
}

QStringList TFakeIdentityServer::RevokedTokens() const
{
    std::lock_guard<std::mutex> guard(FLock);
    return FRevoked;
}

QString TFakeIdentityServer::LastAccessToken() const
{
    std::lock_guard<std::mutex> guard(FLock);
    return FLastAccess;
}

QString TFakeIdentityServer::LastRefreshToken() const
{
    std::lock_guard<std::mutex> guard(FLock);
    return FLastRefresh;
}

QString TFakeIdentityServer::AvatarUrl(const QString& AHost) const { return BaseUrl(AHost) + QStringLiteral("/avatar.png"); }

// ---------------------------------------------------------------------------------------------

int FreeLoopbackPort()
{
    QTcpServer probe;
    if (!probe.listen(QHostAddress(QHostAddress::LocalHost), 0))
        return -1;
    return probe.serverPort();
}

bool TTestBrowser::Open(const QString& ALink)
{
    Wait();
    ++FOpenCount;
    FLastLink = ALink;
    FCallbackStatus = -1;
    FCallbackBody.clear();
    FThread = std::thread([this, ALink]() { Follow(ALink); });
    return true;
}

void TTestBrowser::Wait()
{
    if (FThread.joinable())
        FThread.join();
}

void TTestBrowser::Follow(const QString& ALink)
{
    const QUrl link(ALink);
    httplib::SSLClient identity(link.host().toStdString(), link.port(443));
    identity.enable_server_certificate_verification(true);
    identity.set_ca_cert_path(FCaFile.toLocal8Bit().toStdString());
    const std::string path = (link.path(QUrl::FullyEncoded) + QLatin1Char('?') + link.query(QUrl::FullyEncoded)).toStdString();
    const httplib::Result authorize = identity.Get(path.c_str());
    if (!authorize || authorize->status != 302)
        return;
    const QUrl callback(QString::fromStdString(authorize->get_header_value("Location")));
    if (callback.host() != QLatin1String("127.0.0.1"))
        return; // this browser only ever goes back to loopback
    const std::string callbackPath =
        (callback.path(QUrl::FullyEncoded) + QLatin1Char('?') + callback.query(QUrl::FullyEncoded)).toStdString();
    // The program starts listening after the link was handed over: retry until it answers.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
        httplib::Client listener("127.0.0.1", callback.port());
        listener.set_connection_timeout(1, 0);
        const httplib::Result answer = listener.Get(callbackPath.c_str());
        if (answer) {
            FCallbackStatus = answer->status;
            FCallbackBody = QByteArray::fromStdString(answer->body);
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

} // namespace velmora::testsupport
