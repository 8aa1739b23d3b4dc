// HTTPS calls of the log-in library to the identity service over cpp-httplib and OpenSSL. Paths
// below the service address: "/oauth/authorize", "/oauth/token", "/oauth/revoke",
// "/oauth/introspect", "/oauth/userinfo". The client is public (PKCE, no secret).
#include "platform/login/IdentityService.h"

#include "platform/login/MkSysLib.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QUrl>

#include <httplib.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

namespace velmora::platform::login {

namespace {

struct TIdentityReply {
    bool Completed = false; // an HTTP answer came back
    int Status = -1;
    std::string Body;
    std::string TransportError; // why no answer came back
};

std::string IdentityPercentEncode(const std::string& AText)
{
    return QUrl::toPercentEncoding(QString::fromStdString(AText)).toStdString();
}

// The path prefix of the service address, without a trailing slash.
std::string IdentityPathPrefix(const QUrl& AUrl)
{
    std::string path = AUrl.path(QUrl::FullyEncoded).toStdString();
    while (!path.empty() && path.back() == '/')
        path.pop_back();
    return path;
}

TIdentityReply IdentityExchange(const mk_clerk_config& AConfig, bool APost, const std::string& AEndpoint,
                                const httplib::Params& AForm, const std::string& ABearer)
{
    TIdentityReply reply;
    const QUrl url(AConfig.ServiceAddress);
    httplib::SSLClient client(url.host().toStdString(), url.port(443));
    // Every call verifies the chain and the host name: a certificate that does not lead to a
    // trusted authority or does not name the host gets no request.
    client.enable_server_certificate_verification(true);
    if (!AConfig.CaFile.isEmpty())
        client.set_ca_cert_path(AConfig.CaFile.toLocal8Bit().toStdString());
    if (SSL_CTX* context = client.ssl_context())
        SSL_CTX_set_min_proto_version(context, TLS1_2_VERSION);
    client.set_connection_timeout(10, 0);
    client.set_read_timeout(10, 0);
    client.set_write_timeout(10, 0);
    client.set_follow_location(false);
    client.set_keep_alive(false);

    httplib::Headers headers{{"Accept", "application/json"}};
    if (!ABearer.empty())
        headers.emplace("Authorization", "Bearer " + ABearer);
    const std::string path = IdentityPathPrefix(url) + AEndpoint;
    httplib::Result result = APost ? client.Post(path.c_str(), headers, AForm) : client.Get(path.c_str(), headers);
    if (!result) {
        reply.TransportError = httplib::to_string(result.error());
        if (result.error() == httplib::Error::SSLServerVerification) {
            const long verify = client.get_openssl_verify_result();
            reply.TransportError += verify == X509_V_OK ? std::string(" (host name does not match the certificate)")
                                                        : std::string(" (") + X509_verify_cert_error_string(verify) + ")";
        }
        return reply;
    }
    reply.Completed = true;
    reply.Status = result->status;
    reply.Body = result->body;
    return reply;
}

QJsonObject IdentityJsonObject(const std::string& ABody)
{
    const QJsonDocument document = QJsonDocument::fromJson(QByteArray::fromStdString(ABody));
    return document.isObject() ? document.object() : QJsonObject();
}

// The code and last error of an answer that is not a success. The OAuth error word ("error") is
// named; descriptions and bodies are not repeated, since a service may echo what it was sent.
std::int32_t IdentityFailure(const TIdentityReply& AReply, const std::string& AWhat)
{
    if (!AReply.Completed)
        return LoginFail(MK_ERR_NETWORK, AWhat + ": identity service not reachable: " + AReply.TransportError);
    const QString error = IdentityJsonObject(AReply.Body).value(QStringLiteral("error")).toString();
    std::string text = AWhat + ": identity service answered " + std::to_string(AReply.Status);
    if (!error.isEmpty())
        text += " (" + error.left(64).toStdString() + ")";
    if (error == QLatin1String("invalid_grant"))
        return LoginFail(MK_ERR_INVALID_GRANT, text);
    if (AReply.Status == 401)
        return LoginFail(MK_ERR_UNAUTHORIZED, text);
    return LoginFail(MK_ERR_SERVICE, text);
}

// Reads a token answer; AKeepRefresh is the refresh token kept when the answer names none.
std::int32_t IdentityReadTokens(const TIdentityReply& AReply, const std::string& AWhat, const std::string& AKeepRefresh,
                                TLoginTokenSet& AOutTokens)
{
    if (!AReply.Completed || AReply.Status != 200)
        return IdentityFailure(AReply, AWhat);
    const QJsonObject object = IdentityJsonObject(AReply.Body);
    const QString accessToken = object.value(QStringLiteral("access_token")).toString();
    if (accessToken.isEmpty())
        return LoginFail(MK_ERR_SERVICE, AWhat + ": the identity service answered without an access token");
    TLoginTokenSet tokens;
    tokens.AccessToken = accessToken.toStdString();
    tokens.RefreshToken = object.value(QStringLiteral("refresh_token")).toString().toStdString();
    if (tokens.RefreshToken.empty())
        tokens.RefreshToken = AKeepRefresh;
    tokens.TokenType = object.value(QStringLiteral("token_type")).toString().toStdString();
    tokens.IdToken = object.value(QStringLiteral("id_token")).toString().toStdString();
    // An answer without "expires_in" gives tokens without expiry; one whose time cannot be counted
    // (negative, or so large that now plus it overflows) gives expired tokens.
    const QJsonValue expiresIn = object.value(QStringLiteral("expires_in"));
    tokens.ExpiresAt = expiresIn.isUndefined()
                           ? 0
                           : LoginExpiryFromUnixTime(static_cast<double>(LoginUnixNow()) + expiresIn.toDouble(-1e300));
    AOutTokens = std::move(tokens);
    return MK_OK;
}

} // namespace

std::int32_t TIdentityService::CheckServiceAddress(const QString& AAddress)
{
    if (AAddress.isEmpty())
        return LoginFail(MK_ERR_NOT_CONFIGURED, "The identity service address is not configured");
    const QUrl url(AAddress, QUrl::StrictMode);
    if (!url.isValid() || url.scheme() != QLatin1String("https") || url.host().isEmpty() || url.hasQuery() ||
        url.hasFragment())
        return LoginFail(MK_ERR_NOT_CONFIGURED, "The identity service address is not an https address");
    return MK_OK;
}

std::string TIdentityService::AuthorizeUrl(const mk_clerk_pkce& APkce, std::uint16_t APort, const std::string& AScope,
                                           const std::string& APrompt) const
{
    std::string address = FConfig.ServiceAddress.toStdString();
    while (!address.empty() && address.back() == '/')
        address.pop_back();
    std::string url = address + "/oauth/authorize?response_type=code&client_id=" + IdentityPercentEncode(FConfig.ClientId) +
                      "&redirect_uri=" + IdentityPercentEncode(LoginRedirectUri(APort)) +
                      "&code_challenge=" + APkce.Challenge + "&code_challenge_method=S256&state=" + APkce.State;
    if (!AScope.empty())
        url += "&scope=" + IdentityPercentEncode(AScope);
    if (!APrompt.empty())
        url += "&prompt=" + IdentityPercentEncode(APrompt);
    return url;
}

std::int32_t TIdentityService::ExchangeCode(const std::string& ACode, const mk_clerk_pkce& APkce, std::uint16_t APort,
                                            TLoginTokenSet& AOutTokens) const
{
    const httplib::Params form{{"grant_type", "authorization_code"},
                               {"code", ACode},
                               {"redirect_uri", LoginRedirectUri(APort)},
                               {"client_id", FConfig.ClientId},
                               {"code_verifier", APkce.Verifier}};
    return IdentityReadTokens(IdentityExchange(FConfig, true, "/oauth/token", form, std::string()), "Code exchange",
                              std::string(), AOutTokens);
}

std::int32_t TIdentityService::Refresh(const TLoginTokenSet& ATokens, TLoginTokenSet& AOutTokens) const
{
    if (ATokens.RefreshToken.empty())
        return LoginFail(MK_ERR_INVALID_GRANT, "Refresh: the session holds no refresh token");
    const httplib::Params form{
        {"grant_type", "refresh_token"}, {"refresh_token", ATokens.RefreshToken}, {"client_id", FConfig.ClientId}};
    return IdentityReadTokens(IdentityExchange(FConfig, true, "/oauth/token", form, std::string()), "Refresh",
                              ATokens.RefreshToken, AOutTokens);
}

std::int32_t TIdentityService::Revoke(const TLoginTokenSet& ATokens) const
{
    const std::pair<const std::string*, const char*> revocations[] = {{&ATokens.RefreshToken, "refresh_token"},
                                                                      {&ATokens.AccessToken, "access_token"}};
    for (const auto& [token, hint] : revocations) {
        if (token->empty())
            continue;
        const httplib::Params form{{"token", *token}, {"token_type_hint", hint}, {"client_id", FConfig.ClientId}};
        const TIdentityReply reply = IdentityExchange(FConfig, true, "/oauth/revoke", form, std::string());
        if (!reply.Completed || reply.Status != 200)
            return IdentityFailure(reply, "Revocation");
    }
    return MK_OK;
}

std::int32_t TIdentityService::Verify(const TLoginTokenSet& ATokens) const
{
    if (ATokens.AccessToken.empty())
        return LoginFail(MK_ERR_UNAUTHORIZED, "Verification: no access token");
    if (ATokens.ExpiresAt != 0 && ATokens.ExpiresAt <= LoginUnixNow())
        return LoginFail(MK_ERR_TOKEN_EXPIRED, "The access token has expired");
    const httplib::Params form{
        {"token", ATokens.AccessToken}, {"token_type_hint", "access_token"}, {"client_id", FConfig.ClientId}};
    const TIdentityReply reply = IdentityExchange(FConfig, true, "/oauth/introspect", form, std::string());
    if (!reply.Completed || reply.Status != 200)
        return IdentityFailure(reply, "Verification");
    const QJsonObject object = IdentityJsonObject(reply.Body);
    if (!object.value(QStringLiteral("active")).toBool(false))
        return LoginFail(MK_ERR_TOKEN_EXPIRED, "The access token is no longer active");
    return MK_OK;
}

std::int32_t TIdentityService::UserInfo(const TLoginTokenSet& ATokens, std::string& AOutJson) const
{
    const TIdentityReply reply = IdentityExchange(FConfig, false, "/oauth/userinfo", httplib::Params(), ATokens.AccessToken);
    if (!reply.Completed || reply.Status != 200)
        return IdentityFailure(reply, "User information");
    if (!QJsonDocument::fromJson(QByteArray::fromStdString(reply.Body)).isObject())
        return LoginFail(MK_ERR_SERVICE, "User information: the answer is not a JSON object");
    AOutJson = reply.Body;
    return MK_OK;
}

} // namespace velmora::platform::login
