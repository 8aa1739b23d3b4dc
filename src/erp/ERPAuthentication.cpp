// The browser log-in (first cut: configuration and properties; the log-in operations follow).
#include "erp/ERPAuthentication.h"

#include <QImage>

namespace velmora::erp {

TERPAuthentication::TERPAuthentication()
    : FLibrary(std::make_unique<TClerkLibrary>()), FUserAvatar(std::make_unique<QImage>())
{
}

TERPAuthentication::~TERPAuthentication() { Uninitialize(); }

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

bool TERPAuthentication::Initialize() { return false; }

bool TERPAuthentication::Uninitialize()
{
    FInitialized = false;
    return true;
}

std::int32_t TERPAuthentication::LogIn() { return ClerkNotLoaded; }
std::int32_t TERPAuthentication::RestoreLogIn() { return ClerkNotLoaded; }
std::int32_t TERPAuthentication::RefreshLogin() { return ClerkNotLoaded; }
std::int32_t TERPAuthentication::LogOut() { return ClerkNotLoaded; }

void TERPAuthentication::DownloadAvatar(const QString& ALink, QImage& APicture, const QString& ACaFile)
{
    APicture = QImage();
}

QString TERPAuthentication::LastError()
{
    if (!FInitialized)
        return QStringLiteral("Clerk library is not initialized");
    return FLibrary->GetLastError();
}

QString TERPAuthentication::UserDisplayName() const { return FUserFirstName + QLatin1Char(' ') + FUserLastName; }

std::int32_t TERPAuthentication::RestoreSession() { return ClerkNotLoaded; }
std::int32_t TERPAuthentication::RefreshTokens() { return ClerkNotLoaded; }
std::int32_t TERPAuthentication::InteractiveLogIn() { return ClerkNotLoaded; }
bool TERPAuthentication::OpenAuthorizeLink(const QString& ALink) { return false; }
std::int32_t TERPAuthentication::LoadUserInfo() { return ClerkNotLoaded; }
std::int32_t TERPAuthentication::UpdateTokenInformation() { return ClerkNotLoaded; }
void TERPAuthentication::ClearUserData() {}
void TERPAuthentication::FreeTokens() {}

} // namespace velmora::erp
