// The binding of the log-in library: loading by name, the version and feature check, and one
// wrapper per library function that converts texts and frees what the library hands out.
#include "erp/ClerkLibrary.h"

#include "platform/login/LibraryLoader.h"
#include "platform/login/MkSysLib.h"

#include <QByteArray>

namespace velmora::erp {

bool IsClerkLogInRequired(std::int32_t ACode)
{
    return ACode == ClerkUnauthorized || ACode == ClerkTokenExpired || ACode == ClerkRefreshRefused;
}

// One reference per library function, typed as the library declares it; all none while unloaded.
struct TClerkLibrary::TFunctions {
    decltype(&::mk_get_version) GetVersion = nullptr;
    decltype(&::mk_has_feature) HasFeature = nullptr;
    decltype(&::mk_free_string) FreeString = nullptr;
    decltype(&::mk_last_error) LastError = nullptr;
    decltype(&::mk_clerk_config_new) ConfigNew = nullptr;
    decltype(&::mk_clerk_config_free) ConfigFree = nullptr;
    decltype(&::mk_clerk_credential_config_new) CredentialConfigNew = nullptr;
    decltype(&::mk_clerk_credential_config_free) CredentialConfigFree = nullptr;
    decltype(&::mk_clerk_pkce_generate) PkceGenerate = nullptr;
    decltype(&::mk_clerk_pkce_free) PkceFree = nullptr;
    decltype(&::mk_clerk_authorize_url) AuthorizeUrl = nullptr;
    decltype(&::mk_clerk_wait_for_callback) WaitForCallback = nullptr;
    decltype(&::mk_clerk_exchange_code) ExchangeCode = nullptr;
    decltype(&::mk_clerk_tokens_free) TokensFree = nullptr;
    decltype(&::mk_clerk_get_access_token) GetAccessToken = nullptr;
    decltype(&::mk_clerk_get_token_expires_at) GetTokenExpiresAt = nullptr;
    decltype(&::mk_clerk_user_info) UserInfo = nullptr;
    decltype(&::mk_clerk_save_session) SaveSession = nullptr;
    decltype(&::mk_clerk_delete_session) DeleteSession = nullptr;
    decltype(&::mk_clerk_load_session) LoadSession = nullptr;
    decltype(&::mk_clerk_revoke_tokens) RevokeTokens = nullptr;
    decltype(&::mk_clerk_refresh_token) RefreshToken = nullptr;
    decltype(&::mk_clerk_verify_token) VerifyToken = nullptr;
};

namespace {

template <class TFunction>
void ResolveClerkFunction(const platform::login::TLibraryModule& AModule, const char* AName, TFunction& AOut)
{
    AOut = reinterpret_cast<TFunction>(AModule.Resolve(AName));
}

} // namespace

TClerkLibrary::TClerkLibrary() : FFunctions(std::make_unique<TFunctions>()) {}

TClerkLibrary::~TClerkLibrary() { Unload(); }

QString TClerkLibrary::GetLibraryFileName() { return QStringLiteral("mk_syslib.dll"); }

bool TClerkLibrary::IsLoaded() const { return static_cast<bool>(FHandle); }

bool TClerkLibrary::Load()
{
    if (!IsLoaded()) {
        FHandle = platform::login::LoadLibraryModule(GetLibraryFileName());
        if (!FHandle)
            return false;
        ResolveFunctions();
    }
    std::int32_t major = 0;
    std::int32_t minor = 0;
    std::int32_t patch = 0;
    const bool versionOk = GetVersion(major, minor, patch) == ClerkSuccess && (major > 0 || (major == 0 && minor >= 1));
    if (!versionOk || !HasFeature(QStringLiteral("clerk"))) {
        Unload();
        return false;
    }
    return true;
}

bool TClerkLibrary::ResolveFunctions()
{
    const platform::login::TLibraryModule& module = *FHandle;
    TFunctions& f = *FFunctions;
    ResolveClerkFunction(module, "mk_get_version", f.GetVersion);
    ResolveClerkFunction(module, "mk_has_feature", f.HasFeature);
    ResolveClerkFunction(module, "mk_free_string", f.FreeString);
    ResolveClerkFunction(module, "mk_last_error", f.LastError);
    ResolveClerkFunction(module, "mk_clerk_config_new", f.ConfigNew);
    ResolveClerkFunction(module, "mk_clerk_config_free", f.ConfigFree);
    ResolveClerkFunction(module, "mk_clerk_credential_config_new", f.CredentialConfigNew);
    ResolveClerkFunction(module, "mk_clerk_credential_config_free", f.CredentialConfigFree);
    ResolveClerkFunction(module, "mk_clerk_pkce_generate", f.PkceGenerate);
    ResolveClerkFunction(module, "mk_clerk_pkce_free", f.PkceFree);
    ResolveClerkFunction(module, "mk_clerk_authorize_url", f.AuthorizeUrl);
    ResolveClerkFunction(module, "mk_clerk_wait_for_callback", f.WaitForCallback);
    ResolveClerkFunction(module, "mk_clerk_exchange_code", f.ExchangeCode);
    ResolveClerkFunction(module, "mk_clerk_tokens_free", f.TokensFree);
    ResolveClerkFunction(module, "mk_clerk_get_access_token", f.GetAccessToken);
    ResolveClerkFunction(module, "mk_clerk_get_token_expires_at", f.GetTokenExpiresAt);
    ResolveClerkFunction(module, "mk_clerk_user_info", f.UserInfo);
    ResolveClerkFunction(module, "mk_clerk_save_session", f.SaveSession);
    ResolveClerkFunction(module, "mk_clerk_delete_session", f.DeleteSession);
    ResolveClerkFunction(module, "mk_clerk_load_session", f.LoadSession);
    ResolveClerkFunction(module, "mk_clerk_revoke_tokens", f.RevokeTokens);
    ResolveClerkFunction(module, "mk_clerk_refresh_token", f.RefreshToken);
    ResolveClerkFunction(module, "mk_clerk_verify_token", f.VerifyToken);
    return true;
}

void TClerkLibrary::Unload()
{
    *FFunctions = TFunctions();
    FHandle.reset();
}

// A missing function of a loaded library answers like an unloaded library: the table decides
// which functions exist, and a call through none would crash.
#define VELMORA_CLERK_CALL(AFunction, ...) \
    (IsLoaded() && FFunctions->AFunction ? FFunctions->AFunction(__VA_ARGS__) : ClerkNotLoaded)

namespace {

// Takes a library text: converts it, returns it with mk_free_string; a null pointer is empty.
QString TakeClerkText(char* AText, decltype(&::mk_free_string) AFree)
{
    if (!AText)
        return QString();
    const QString result = QString::fromUtf8(AText);
    if (AFree)
        AFree(AText);
    return result;
}

} // namespace

std::int32_t TClerkLibrary::GetVersion(std::int32_t& AMajor, std::int32_t& AMinor, std::int32_t& APatch)
{
    AMajor = 0;
    AMinor = 0;
    APatch = 0;
    return VELMORA_CLERK_CALL(GetVersion, &AMajor, &AMinor, &APatch);
}

bool TClerkLibrary::HasFeature(const QString& AFeatureName)
{
    const QByteArray name = AFeatureName.toUtf8();
    return VELMORA_CLERK_CALL(HasFeature, name.constData()) > 0;
}

QString TClerkLibrary::GetLastError()
{
    char* text = nullptr;
    if (VELMORA_CLERK_CALL(LastError, &text) != ClerkSuccess) {
        TakeClerkText(text, FFunctions->FreeString);
        return QStringLiteral("Failed to retrieve error message");
    }
    return TakeClerkText(text, FFunctions->FreeString);
}

std::int32_t TClerkLibrary::ClerkConfigNew(const QString& APublishableKey, const QString& AOAuthClientId,
                                           TClerkConfig& AOutHandle)
{
    AOutHandle = nullptr;
    const QByteArray key = APublishableKey.toUtf8();
    const QByteArray clientId = AOAuthClientId.toUtf8();
    const std::int32_t code = VELMORA_CLERK_CALL(ConfigNew, key.constData(), clientId.constData(), &AOutHandle);
    if (code != ClerkSuccess && AOutHandle) {
        ClerkConfigFree(AOutHandle);
    }
    return code;
}

void TClerkLibrary::ClerkConfigFree(TClerkConfig& AHandle)
{
    if (AHandle)
        VELMORA_CLERK_CALL(ConfigFree, AHandle);
    AHandle = nullptr;
}

std::int32_t TClerkLibrary::ClerkCredentialConfigNew(const QString& AServiceName, const QString& ACredentialKey,
                                                     TCredentialConfig& AOutHandle)
{
    AOutHandle = nullptr;
    const QByteArray service = AServiceName.toUtf8();
    const QByteArray key = ACredentialKey.toUtf8();
    const std::int32_t code =
        VELMORA_CLERK_CALL(CredentialConfigNew, service.constData(), key.constData(), &AOutHandle);
    if (code != ClerkSuccess && AOutHandle)
        ClerkCredentialConfigFree(AOutHandle);
    return code;
}

void TClerkLibrary::ClerkCredentialConfigFree(TCredentialConfig& AHandle)
{
    if (AHandle)
        VELMORA_CLERK_CALL(CredentialConfigFree, AHandle);
    AHandle = nullptr;
}

std::int32_t TClerkLibrary::ClerkPkceGenerate(TPkceChallenge& AOutHandle)
{
    AOutHandle = nullptr;
    const std::int32_t code = VELMORA_CLERK_CALL(PkceGenerate, &AOutHandle);
    if (code != ClerkSuccess && AOutHandle)
        ClerkPkceFree(AOutHandle);
    return code;
}

void TClerkLibrary::ClerkPkceFree(TPkceChallenge& AHandle)
{
    if (AHandle)
        VELMORA_CLERK_CALL(PkceFree, AHandle);
    AHandle = nullptr;
}

std::int32_t TClerkLibrary::ClerkAuthorizeUrl(TClerkConfig AConfig, TPkceChallenge APkce, std::uint16_t APort,
                                              const QString& AScope, const QString& APrompt, QString& AOutUrl)
{
    AOutUrl.clear();
    const QByteArray scope = AScope.toUtf8();
    const QByteArray prompt = APrompt.toUtf8();
    char* url = nullptr;
    const std::int32_t code =
        VELMORA_CLERK_CALL(AuthorizeUrl, AConfig, APkce, APort, scope.constData(), prompt.constData(), &url);
    AOutUrl = TakeClerkText(url, FFunctions->FreeString);
    return code;
}

std::int32_t TClerkLibrary::ClerkWaitForCallback(std::uint16_t APort, TPkceChallenge APkce, std::uint64_t ATimeoutSecs,
                                                 const QString& ASuccessHtml, const QString& AErrorHtml,
                                                 QString& AOutCode)
{
    AOutCode.clear();
    const QByteArray success = ASuccessHtml.toUtf8();
    const QByteArray error = AErrorHtml.toUtf8();
    char* text = nullptr;
    const std::int32_t code = VELMORA_CLERK_CALL(WaitForCallback, APort, APkce, ATimeoutSecs, success.constData(),
                                                 error.constData(), &text);
    const QString value = TakeClerkText(text, FFunctions->FreeString);
    if (code == ClerkSuccess)
        AOutCode = value;
    return code;
}

std::int32_t TClerkLibrary::ClerkExchangeCode(TClerkConfig AConfig, const QString& ACode, TPkceChallenge APkce,
                                              std::uint16_t APort, TClerkTokens& AOutTokens)
{
    AOutTokens = nullptr;
    const QByteArray authorizationCode = ACode.toUtf8();
    const std::int32_t code =
        VELMORA_CLERK_CALL(ExchangeCode, AConfig, authorizationCode.constData(), APkce, APort, &AOutTokens);
    if (code != ClerkSuccess && AOutTokens)
        ClerkTokensFree(AOutTokens);
    return code;
}

void TClerkLibrary::ClerkTokensFree(TClerkTokens& AHandle)
{
    if (AHandle)
        VELMORA_CLERK_CALL(TokensFree, AHandle);
    AHandle = nullptr;
}

std::int32_t TClerkLibrary::ClerkGetAccessToken(TClerkTokens ATokens, QString& AOutToken)
{
    AOutToken.clear();
    char* text = nullptr;
    const std::int32_t code = VELMORA_CLERK_CALL(GetAccessToken, ATokens, &text);
    const QString value = TakeClerkText(text, FFunctions->FreeString);
    if (code == ClerkSuccess)
        AOutToken = value;
    return code;
}

std::int32_t TClerkLibrary::ClerkGetTokenExpiresAt(TClerkTokens ATokens, std::uint64_t& AOutExpiresAt)
{
    AOutExpiresAt = 0;
    return VELMORA_CLERK_CALL(GetTokenExpiresAt, ATokens, &AOutExpiresAt);
}

std::int32_t TClerkLibrary::ClerkUserInfo(TClerkConfig AConfig, TClerkTokens ATokens, QString& AOutJson)
{
    AOutJson.clear();
    char* text = nullptr;
    const std::int32_t code = VELMORA_CLERK_CALL(UserInfo, AConfig, ATokens, &text);
    AOutJson = TakeClerkText(text, FFunctions->FreeString);
    return code;
}

std::int32_t TClerkLibrary::ClerkSaveSession(TCredentialConfig ACred, TClerkTokens ATokens)
{
    return VELMORA_CLERK_CALL(SaveSession, ACred, ATokens);
}

std::int32_t TClerkLibrary::ClerkDeleteSession(TCredentialConfig ACred)
{
    return VELMORA_CLERK_CALL(DeleteSession, ACred);
}

std::int32_t TClerkLibrary::ClerkLoadSession(TCredentialConfig ACred, TClerkTokens& AOutTokens)
{
    AOutTokens = nullptr;
    const std::int32_t code = VELMORA_CLERK_CALL(LoadSession, ACred, &AOutTokens);
    if (code != ClerkSuccess && AOutTokens)
        ClerkTokensFree(AOutTokens);
    return code;
}

std::int32_t TClerkLibrary::ClerkRevokeTokens(TClerkConfig AConfig, TClerkTokens ATokens)
{
    return VELMORA_CLERK_CALL(RevokeTokens, AConfig, ATokens);
}

std::int32_t TClerkLibrary::ClerkRefreshToken(TClerkConfig AConfig, TClerkTokens ATokens, TClerkTokens& AOutTokens)
{
    AOutTokens = nullptr;
    const std::int32_t code = VELMORA_CLERK_CALL(RefreshToken, AConfig, ATokens, &AOutTokens);
    if (code != ClerkSuccess && AOutTokens)
        ClerkTokensFree(AOutTokens);
    return code;
}

std::int32_t TClerkLibrary::ClerkVerifyToken(TClerkConfig AConfig, TClerkTokens ATokens)
{
    return VELMORA_CLERK_CALL(VerifyToken, AConfig, ATokens);
}

#undef VELMORA_CLERK_CALL

} // namespace velmora::erp
