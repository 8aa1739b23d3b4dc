// The browser log-in of the ERP client: the OAuth authorisation-code flow with PKCE through the
// log-in library, the saved session in the user's credential store (restored at the next start
// without a browser), refresh, verification and log-out, and the user data the ERP client sends
// (access token) and shows (name, e-mail, avatar). Threads: used by one thread at a time, the
// user-interface thread or the log-in thread of an asynchronous log-in; the link handler always
// runs on the main thread while the log-in thread waits.
#pragma once

#include "core/runtime/DateTime.h"
#include "erp/ClerkLibrary.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <memory>

class QImage;

namespace velmora::erp {

// Opens the authorisation link (ALink); true when it was opened (or handed on).
using TERPAuthenticationOnOpenAuthorizeLink = std::function<bool(const QString& ALink)>;

class TERPAuthentication {
public:
    // Not initialised, empty configuration and pages, port 9876, time-out 120 s, no user.
    TERPAuthentication();
    // Uninitialize, then the binding and the picture go.
    ~TERPAuthentication();
    TERPAuthentication(const TERPAuthentication&) = delete;
    TERPAuthentication& operator=(const TERPAuthentication&) = delete;

    // Fluent configuration (set before Initialize).
    TERPAuthentication& WithClerkConfig(const QString& APublishableKey, const QString& AOAuthClientId);
    TERPAuthentication& WithCredentialConfig(const QString& AServiceName, const QString& ACredentialKey);
    TERPAuthentication& WithRedirectPort(std::uint16_t APort);
    TERPAuthentication& WithRedirectTimeout(std::uint64_t ATimeoutSecs);
    TERPAuthentication& WithSuccessHtml(const QString& ASuccessHtml);
    TERPAuthentication& WithErrorHtml(const QString& AErrorHtml);
    // A PEM file of the certificate authorities trusted for the avatar download instead of the
    // system store; empty (the default) uses the system store.
    TERPAuthentication& WithCaFile(const QString& ACaFile);

    // Loads the library and makes both configurations; true at once when already initialised.
    bool Initialize();
    // Frees tokens and configurations and unloads the library; true.
    bool Uninitialize();

    // Saved session first, the browser when that fails, then the user information. 0 on success;
    // -99 when not initialised or the link was not opened; otherwise the library's code. On
    // failure the user data is cleared.
    std::int32_t LogIn();
    // The saved session only (never the browser), then the user information.
    std::int32_t RestoreLogIn();
    // Keeps the access token usable: more than 60 minutes after UserLoginTime the tokens are
    // refreshed, otherwise only verified. -99 when not initialised or no tokens are held.
    std::int32_t RefreshLogin();
    // Revokes held tokens, deletes the saved session and, when that worked, clears the user data;
    // the code of the deletion (-99 when not initialised).
    std::int32_t LogOut();

    // Empties APicture, then fetches ALink (HTTPS only, chain and host name verified against the
    // system store or ACaFile, read time-out 5 s); a PNG or JPEG answer with status 200 becomes the
    // picture. Every failure leaves it empty.
    static void DownloadAvatar(const QString& ALink, QImage& APicture, const QString& ACaFile = QString());

    // --- Properties
    TClerkLibrary& Library() { return *FLibrary; }
    TClerkConfig ClerkConfig() const { return FClerkConfig; }
    TCredentialConfig CredentialConfig() const { return FCredentialConfig; }
    TClerkTokens Tokens() const { return FTokens; }
    bool Initialized() const { return FInitialized; }
    const QString& PublishableKey() const { return FPublishableKey; }
    const QString& OAuthClientId() const { return FOAuthClientId; }
    const QString& ServiceName() const { return FServiceName; }
    const QString& CredentialKey() const { return FCredentialKey; }
    std::uint16_t RedirectPort() const { return FRedirectPort; }
    void SetRedirectPort(std::uint16_t AValue) { FRedirectPort = AValue; }
    std::uint64_t RedirectTimeout() const { return FRedirectTimeout; }
    // The link handler may change it while the link is opened; the wait reads it afterwards.
    void SetRedirectTimeout(std::uint64_t AValue) { FRedirectTimeout = AValue; }
    const QString& SuccessHtml() const { return FSuccessHtml; }
    const QString& ErrorHtml() const { return FErrorHtml; }
    const QString& CaFile() const { return FCaFile; }
    bool UserAuthenticated() const { return FUserAuthenticated; }
    const QString& UserId() const { return FUserId; }
    const QString& UserFirstName() const { return FUserFirstName; }
    const QString& UserLastName() const { return FUserLastName; }
    const QString& UserEmail() const { return FUserEmail; }
    const QString& UserAvatarUrl() const { return FUserAvatarUrl; }
    const QImage& UserAvatar() const { return *FUserAvatar; }
    const QString& UserToken() const { return FUserToken; }
    core::TDateTime UserLoginTime() const { return FUserLoginTime; }
    core::TDateTime UserExpireTime() const { return FUserExpireTime; }
    const TERPAuthenticationOnOpenAuthorizeLink& OnOpenAuthorizeLink() const { return FOnOpenAuthorizeLink; }
    void SetOnOpenAuthorizeLink(TERPAuthenticationOnOpenAuthorizeLink AHandler)
    {
        FOnOpenAuthorizeLink = std::move(AHandler);
    }

    // The library's last failure text; "Clerk library is not initialized" while not initialised.
    QString LastError();
    // First name, a blank, last name.
    QString UserDisplayName() const;

private:
    std::int32_t RestoreSession();
    std::int32_t RefreshTokens();
    std::int32_t InteractiveLogIn();
    bool OpenAuthorizeLink(const QString& ALink);
    std::int32_t LoadUserInfo();
    std::int32_t UpdateTokenInformation();
    void ClearUserData();
    void FreeTokens();

    std::unique_ptr<TClerkLibrary> FLibrary;
    TClerkConfig FClerkConfig = nullptr;
    TCredentialConfig FCredentialConfig = nullptr;
    TClerkTokens FTokens = nullptr;
    bool FInitialized = false;
    QString FPublishableKey;
    QString FOAuthClientId;
    QString FServiceName;
    QString FCredentialKey;
    std::uint16_t FRedirectPort = 9876;
    std::uint64_t FRedirectTimeout = 120;
    QString FSuccessHtml;
    QString FErrorHtml;
    QString FCaFile;
    bool FUserAuthenticated = false;
    QString FUserId;
    QString FUserFirstName;
    QString FUserLastName;
    QString FUserEmail;
    QString FUserAvatarUrl;
    std::unique_ptr<QImage> FUserAvatar;
    QString FUserToken;
    core::TDateTime FUserLoginTime = 0;
    core::TDateTime FUserExpireTime = 0;
    TERPAuthenticationOnOpenAuthorizeLink FOnOpenAuthorizeLink;
};

} // namespace velmora::erp
