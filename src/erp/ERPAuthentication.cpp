// The browser log-in over the library binding: session restore, interactive log-in with PKCE,
// refresh, verification, log-out, the user information and the avatar download.
#include "erp/ERPAuthentication.h"

#include "core/threads/ThreadEx.h"
#include "erp/ERPHttpClient.h"
#include "platform/system/ShellOpen.h"

#include <QDateTime>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>

#include <cmath>
#include <exception>

namespace velmora::erp {

namespace {

// A user-information member as text: texts as they are, numbers and Booleans in their JSON
// spelling; missing, null, objects and arrays give the empty text (an object or an array has no
// text form and must not end the log-in).
QString ERPAuthenticationMemberText(const QJsonObject& AObject, const QString& AName)
{
    const QJsonValue value = AObject.value(AName);
    switch (value.type()) {
    case QJsonValue::String:
        return value.toString();
    case QJsonValue::Double: {
        const double number = value.toDouble();
        if (std::trunc(number) == number && std::fabs(number) < 9007199254740992.0)
            return QString::number(static_cast<qint64>(number));
        return QString::number(number, 'g', 17);
    }
    case QJsonValue::Bool:
        return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    default:
        return QString();
    }
}

// Unix seconds as a local date-time; 0 stays 0 (no date).
core::TDateTime ERPAuthenticationUnixToLocal(std::uint64_t ASeconds)
{
    if (ASeconds == 0)
        return 0;
    return core::QDateTimeToDateTime(QDateTime::fromSecsSinceEpoch(static_cast<qint64>(ASeconds)).toLocalTime());
}

constexpr double ERPAuthenticationRefreshAfterMinutes = 60.0;

} // namespace

TERPAuthentication::TERPAuthentication()
    : FLibrary(std::make_unique<TClerkLibrary>()), FUserAvatar(std::make_unique<QImage>())
{
}

TERPAuthentication::~TERPAuthentication()
{
    Uninitialize();
    // Handles left by an Initialize that failed half-way (the object was never initialised).
    FreeTokens();
    FLibrary->ClerkConfigFree(FClerkConfig);
    FLibrary->ClerkCredentialConfigFree(FCredentialConfig);
}

TERPAuthentication& TERPAuthentication::WithClerkConfig(const QString& APublishableKey, const QString& AOAuthClientId)
{
    FPublishableKey = APublishableKey;
    FOAuthClientId = AOAuthClientId;
    return *this;
}

TERPAuthentication& TERPAuthentication::WithCredentialConfig(const QString& AServiceName, const QString& ACredentialKey)
{
    FServiceName = AServiceName;
    FCredentialKey = ACredentialKey;
    return *this;
}

TERPAuthentication& TERPAuthentication::WithRedirectPort(std::uint16_t APort)
{
    FRedirectPort = APort;
    return *this;
}

TERPAuthentication& TERPAuthentication::WithRedirectTimeout(std::uint64_t ATimeoutSecs)
{
    FRedirectTimeout = ATimeoutSecs;
    return *this;
}

TERPAuthentication& TERPAuthentication::WithSuccessHtml(const QString& ASuccessHtml)
{
    FSuccessHtml = ASuccessHtml;
    return *this;
}

TERPAuthentication& TERPAuthentication::WithErrorHtml(const QString& AErrorHtml)
{
    FErrorHtml = AErrorHtml;
    return *this;
}

TERPAuthentication& TERPAuthentication::WithCaFile(const QString& ACaFile)
{
    FCaFile = ACaFile;
    return *this;
}

bool TERPAuthentication::Initialize()
{
    if (FInitialized)
        return true;
    if (!FLibrary->IsLoaded() && !FLibrary->Load())
        return false;
    FLibrary->ClerkConfigFree(FClerkConfig);
    if (FLibrary->ClerkConfigNew(FPublishableKey, FOAuthClientId, FClerkConfig) != ClerkSuccess)
        return false;
    FLibrary->ClerkCredentialConfigFree(FCredentialConfig);
    if (FLibrary->ClerkCredentialConfigNew(FServiceName, FCredentialKey, FCredentialConfig) != ClerkSuccess)
        return false;
    FInitialized = true;
    return true;
}

bool TERPAuthentication::Uninitialize()
{
    if (FInitialized) {
        FreeTokens();
        FLibrary->ClerkConfigFree(FClerkConfig);
        FLibrary->ClerkCredentialConfigFree(FCredentialConfig);
        FLibrary->Unload();
        FInitialized = false;
    }
    return true;
}

std::int32_t TERPAuthentication::LogIn()
{
    if (!FInitialized)
        return ClerkNotLoaded;
    std::int32_t code = RestoreSession();
    if (code != ClerkSuccess)
        code = InteractiveLogIn();
    if (code == ClerkSuccess)
        code = LoadUserInfo();
    if (code != ClerkSuccess)
        ClearUserData();
    return code;
}

std::int32_t TERPAuthentication::RestoreLogIn()
{
    if (!FInitialized)
        return ClerkNotLoaded;
    std::int32_t code = RestoreSession();
    if (code == ClerkSuccess)
        code = LoadUserInfo();
    if (code != ClerkSuccess)
        ClearUserData();
    return code;
}

std::int32_t TERPAuthentication::RefreshLogin()
{
    if (!FInitialized || !FTokens)
        return ClerkNotLoaded;
    const double minutes = (core::Now() - FUserLoginTime) * 24.0 * 60.0;
    if (minutes > ERPAuthenticationRefreshAfterMinutes)
        return RefreshTokens();
    return FLibrary->ClerkVerifyToken(FClerkConfig, FTokens);
}

std::int32_t TERPAuthentication::LogOut()
{
    if (!FInitialized)
        return ClerkNotLoaded;
    if (FTokens && FLibrary->ClerkRevokeTokens(FClerkConfig, FTokens) == ClerkSuccess)
        FreeTokens();
    const std::int32_t code = FLibrary->ClerkDeleteSession(FCredentialConfig);
    if (code == ClerkSuccess)
        ClearUserData();
    return code;
}

std::int32_t TERPAuthentication::RestoreSession()
{
    if (FTokens) {
        std::int32_t code = FLibrary->ClerkVerifyToken(FClerkConfig, FTokens);
        if (code == ClerkTokenExpired)
            code = RefreshTokens();
        if (code != ClerkSuccess)
            FreeTokens();
        return code;
    }
    std::int32_t code = FLibrary->ClerkLoadSession(FCredentialConfig, FTokens);
    if (code != ClerkSuccess)
        return code;
    TClerkTokens refreshed = nullptr;
    code = FLibrary->ClerkRefreshToken(FClerkConfig, FTokens, refreshed);
    if (code == ClerkSuccess) {
        FreeTokens();
        FTokens = refreshed;
        code = FLibrary->ClerkVerifyToken(FClerkConfig, FTokens);
    }
    if (code == ClerkSuccess)
        code = FLibrary->ClerkSaveSession(FCredentialConfig, FTokens);
    // A failed restore leaves no tokens, so that the interactive log-in starts clean.
    if (code != ClerkSuccess)
        FreeTokens();
    return code;
}

std::int32_t TERPAuthentication::RefreshTokens()
{
    TClerkTokens refreshed = nullptr;
    std::int32_t code = FLibrary->ClerkRefreshToken(FClerkConfig, FTokens, refreshed);
    if (code != ClerkSuccess)
        return code;
    FreeTokens();
    FTokens = refreshed;
    code = FLibrary->ClerkVerifyToken(FClerkConfig, FTokens);
    if (code == ClerkSuccess)
        code = FLibrary->ClerkSaveSession(FCredentialConfig, FTokens);
    if (code == ClerkSuccess)
        code = UpdateTokenInformation();
    return code;
}

std::int32_t TERPAuthentication::InteractiveLogIn()
{
    TPkceChallenge pkce = nullptr;
    std::int32_t code = FLibrary->ClerkPkceGenerate(pkce);
    if (code == ClerkSuccess) {
        QString link;
        code = FLibrary->ClerkAuthorizeUrl(FClerkConfig, pkce, FRedirectPort, QString(), QStringLiteral("login"), link);
        if (code == ClerkSuccess && !OpenAuthorizeLink(link))
            code = ClerkNotLoaded;
        if (code == ClerkSuccess) {
            // The time-out is read only now: the link handler may have changed it.
            QString authorizationCode;
            code = FLibrary->ClerkWaitForCallback(FRedirectPort, pkce, FRedirectTimeout, FSuccessHtml, FErrorHtml,
                                                  authorizationCode);
            if (code == ClerkSuccess)
                code = FLibrary->ClerkExchangeCode(FClerkConfig, authorizationCode, pkce, FRedirectPort, FTokens);
            if (code == ClerkSuccess)
                code = FLibrary->ClerkSaveSession(FCredentialConfig, FTokens);
        }
    }
    FLibrary->ClerkPkceFree(pkce);
    return code;
}

bool TERPAuthentication::OpenAuthorizeLink(const QString& ALink)
{
    if (!FOnOpenAuthorizeLink)
        return platform::ShellOpen(ALink);
    const TERPAuthenticationOnOpenAuthorizeLink handler = FOnOpenAuthorizeLink;
    bool opened = false;
    const auto openLink = [&]() {
        try {
            opened = handler(ALink);
        } catch (const std::exception&) {
            opened = false; // a failing handler opened nothing
        }
    };
    // The handler shows a dialog: it runs on the main thread while a log-in thread waits.
    if (core::IsMainThread() || !core::Sychronizer())
        openLink();
    else
        core::SynchronizeWithMainThread(openLink);
    return opened;
}

std::int32_t TERPAuthentication::UpdateTokenInformation()
{
    std::int32_t code = FLibrary->ClerkGetAccessToken(FTokens, FUserToken);
    if (code != ClerkSuccess)
        return code;
    std::uint64_t expiresAt = 0;
    code = FLibrary->ClerkGetTokenExpiresAt(FTokens, expiresAt);
    if (code != ClerkSuccess)
        return code;
    FUserExpireTime = ERPAuthenticationUnixToLocal(expiresAt);
    FUserLoginTime = core::Now();
    return ClerkSuccess;
}

std::int32_t TERPAuthentication::LoadUserInfo()
{
    std::int32_t code = UpdateTokenInformation();
    if (code != ClerkSuccess)
        return code;
    QString json;
    code = FLibrary->ClerkUserInfo(FClerkConfig, FTokens, json);
    if (code != ClerkSuccess)
        return code;
    const QJsonDocument document = QJsonDocument::fromJson(json.toUtf8());
    if (document.isObject()) {
        const QJsonObject object = document.object();
        FUserId = ERPAuthenticationMemberText(object, QStringLiteral("user_id"));
        FUserFirstName = ERPAuthenticationMemberText(object, QStringLiteral("first_name"));
        FUserLastName = ERPAuthenticationMemberText(object, QStringLiteral("last_name"));
        FUserEmail = ERPAuthenticationMemberText(object, QStringLiteral("email"));
        FUserAvatarUrl = ERPAuthenticationMemberText(object, QStringLiteral("avatar_url"));
    }
    DownloadAvatar(FUserAvatarUrl, *FUserAvatar, FCaFile);
    FUserAuthenticated = true;
    return ClerkSuccess;
}

void TERPAuthentication::ClearUserData()
{
    FUserAuthenticated = false;
    FUserId.clear();
    FUserFirstName.clear();
    FUserLastName.clear();
    FUserEmail.clear();
    FUserAvatarUrl.clear();
    FUserToken.clear();
    *FUserAvatar = QImage();
    FUserLoginTime = 0;
    FUserExpireTime = 0;
}

void TERPAuthentication::FreeTokens() { FLibrary->ClerkTokensFree(FTokens); }

void TERPAuthentication::DownloadAvatar(const QString& ALink, QImage& APicture, const QString& ACaFile)
{
    APicture = QImage();
    if (ALink.isEmpty())
        return;
    try {
        // A client of its own, as the ERP's: TLS 1.2, chain and host name verified, redirects
        // followed; a picture gets 5 s of silence.
        TERPHttpClient client;
        client.SetReadTimeoutMs(5000);
        client.SetMaxAnswerBytes(4 * 1024 * 1024); // far above any avatar picture
        client.SetFollowRedirects(true);
        client.SetCaCertFile(ACaFile);
        const TERPHttpAnswer answer = client.Send(QStringLiteral("GET"), ALink);
        const QByteArray& body = answer.Body;
        if (answer.StatusCode != 200 || body.size() < 2)
            return;
        const bool png = static_cast<unsigned char>(body.at(0)) == 0x89 && body.at(1) == 'P';
        QImage picture;
        if (picture.loadFromData(body, png ? "PNG" : "JPEG"))
            APicture = picture;
    } catch (const std::exception&) {
        APicture = QImage(); // a failed download leaves no picture
    }
}

QString TERPAuthentication::LastError()
{
    if (!FInitialized)
        return QStringLiteral("Clerk library is not initialized");
    return FLibrary->GetLastError();
}

QString TERPAuthentication::UserDisplayName() const { return FUserFirstName + QLatin1Char(' ') + FUserLastName; }

} // namespace velmora::erp
