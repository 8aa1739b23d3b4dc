// The C functions of the log-in library over its parts (identity service, redirect listener,
// session store). Handles are C++ objects behind the opaque C types; texts handed out are
// malloc'ed copies that mk_free_string frees.
#include "platform/login/MkSysLib.h"

#include "platform/login/IdentityService.h"
#include "platform/login/LoginSettings.h"
#include "platform/login/MkSysLibObjects.h"
#include "platform/login/Pkce.h"
#include "platform/login/RedirectListener.h"
#include "platform/login/SessionStore.h"

#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

namespace {

int32_t MkSysLibFail(int32_t ACode, const std::string& AText) { return velmora::platform::login::LoginFail(ACode, AText); }

// A malloc'ed copy of AText for the caller, who frees it with mk_free_string.
char* MkSysLibCopyText(const std::string& AText)
{
    char* copy = static_cast<char*>(std::malloc(AText.size() + 1));
    if (copy)
        std::memcpy(copy, AText.c_str(), AText.size() + 1);
    return copy;
}

int32_t MkSysLibHandOut(const std::string& AText, char** AOut)
{
    *AOut = MkSysLibCopyText(AText);
    return *AOut ? MK_OK : MkSysLibFail(MK_ERR_INVALID_ARGUMENT, "Out of memory");
}

bool MkSysLibEmpty(const char* AText) { return !AText || !*AText; }

} // namespace

extern "C" {

int32_t mk_get_version(int32_t* major, int32_t* minor, int32_t* patch)
{
    if (!major || !minor || !patch)
        return MkSysLibFail(MK_ERR_INVALID_ARGUMENT, "mk_get_version: a null output");
    *major = 0;
    *minor = 1;
    *patch = 0;
    return MK_OK;
}

int32_t mk_has_feature(const char* name) { return name && std::strcmp(name, "clerk") == 0 ? 1 : 0; }

int32_t mk_free_string(char* text)
{
    std::free(text);
    return MK_OK;
}

int32_t mk_last_error(char** out_msg)
{
    if (!out_msg)
        return MK_ERR_INVALID_ARGUMENT;
    return MkSysLibHandOut(velmora::platform::login::LoginLastError(), out_msg);
}

int32_t mk_clerk_config_new(const char* publishable_key, const char* oauth_client_id, mk_clerk_config** out_handle)
{
    if (!out_handle)
        return MkSysLibFail(MK_ERR_INVALID_ARGUMENT, "mk_clerk_config_new: a null output");
    *out_handle = nullptr;
    if (MkSysLibEmpty(publishable_key) || MkSysLibEmpty(oauth_client_id))
        return MkSysLibFail(MK_ERR_NOT_CONFIGURED, "The publishable key or the OAuth client id is empty");
    const velmora::platform::login::TLoginSettings settings = velmora::platform::login::LoginSettings();
    const int32_t addressCheck = velmora::platform::login::TIdentityService::CheckServiceAddress(settings.ServiceAddress);
    if (addressCheck != MK_OK)
        return addressCheck;
    *out_handle = new (std::nothrow)
        mk_clerk_config{publishable_key, oauth_client_id, settings.ServiceAddress, settings.CaFile};
    return *out_handle ? MK_OK : MkSysLibFail(MK_ERR_INVALID_ARGUMENT, "Out of memory");
}

int32_t mk_clerk_config_free(mk_clerk_config* handle)
{
    delete handle;
    return MK_OK;
}

int32_t mk_clerk_credential_config_new(const char* service_name, const char* credential_key,
                                       mk_clerk_credential_config** out_handle)
{
    if (!out_handle)
        return MkSysLibFail(MK_ERR_INVALID_ARGUMENT, "mk_clerk_credential_config_new: a null output");
    *out_handle = nullptr;
    if (MkSysLibEmpty(service_name) || MkSysLibEmpty(credential_key))
        return MkSysLibFail(MK_ERR_INVALID_ARGUMENT, "The credential service name or key is empty");
    const QString file = velmora::platform::login::LoginSessionFile(
        velmora::platform::login::LoginSettings().CredentialFolder, service_name, credential_key);
    *out_handle = new (std::nothrow) mk_clerk_credential_config{file};
    return *out_handle ? MK_OK : MkSysLibFail(MK_ERR_INVALID_ARGUMENT, "Out of memory");
}

int32_t mk_clerk_credential_config_free(mk_clerk_credential_config* handle)
{
    delete handle;
    return MK_OK;
}

int32_t mk_clerk_pkce_generate(mk_clerk_pkce** out_handle)
{
    if (!out_handle)
        return MkSysLibFail(MK_ERR_INVALID_ARGUMENT, "mk_clerk_pkce_generate: a null output");
    *out_handle = nullptr;
    const QByteArray verifier = velmora::platform::login::PkceNewVerifier();
    const QByteArray state = velmora::platform::login::PkceNewState();
    if (verifier.isEmpty() || state.isEmpty())
        return MkSysLibFail(MK_ERR_INVALID_ARGUMENT, "The random generator failed");
    *out_handle = new (std::nothrow) mk_clerk_pkce{verifier.toStdString(),
                                                   velmora::platform::login::PkceS256Challenge(verifier).toStdString(),
                                                   state.toStdString()};
    return *out_handle ? MK_OK : MkSysLibFail(MK_ERR_INVALID_ARGUMENT, "Out of memory");
}

int32_t mk_clerk_pkce_free(mk_clerk_pkce* handle)
{
    delete handle;
    return MK_OK;
}

int32_t mk_clerk_authorize_url(const mk_clerk_config* config, const mk_clerk_pkce* pkce, uint16_t port,
                               const char* scope, const char* prompt, char** out_url)
{
    if (!out_url)
        return MkSysLibFail(MK_ERR_INVALID_ARGUMENT, "mk_clerk_authorize_url: a null output");
    *out_url = nullptr;
    if (!config || !pkce || port == 0)
        return MkSysLibFail(MK_ERR_INVALID_ARGUMENT, "mk_clerk_authorize_url: no configuration, challenge or port");
    const std::string url = velmora::platform::login::TIdentityService(*config).AuthorizeUrl(
        *pkce, port, scope ? scope : "", prompt ? prompt : "");
    return MkSysLibHandOut(url, out_url);
}

int32_t mk_clerk_wait_for_callback(uint16_t port, const mk_clerk_pkce* pkce, uint64_t timeout_secs,
                                   const char* success_html, const char* error_html, char** out_code)
{
    if (!out_code)
        return MkSysLibFail(MK_ERR_INVALID_ARGUMENT, "mk_clerk_wait_for_callback: a null output");
    *out_code = nullptr;
    if (!pkce)
        return MkSysLibFail(MK_ERR_INVALID_ARGUMENT, "mk_clerk_wait_for_callback: no challenge");
    std::string code;
    const int32_t result = velmora::platform::login::WaitForLoginRedirect(
        port, pkce->State, timeout_secs, success_html ? success_html : "", error_html ? error_html : "", code);
    if (result != MK_OK)
        return result;
    return MkSysLibHandOut(code, out_code);
}

int32_t mk_clerk_exchange_code(const mk_clerk_config* config, const char* code, const mk_clerk_pkce* pkce,
                               uint16_t port, mk_clerk_tokens** out_tokens)
{
    if (!out_tokens)
        return MkSysLibFail(MK_ERR_INVALID_ARGUMENT, "mk_clerk_exchange_code: a null output");
    *out_tokens = nullptr;
    if (!config || !pkce || MkSysLibEmpty(code))
        return MkSysLibFail(MK_ERR_INVALID_ARGUMENT, "mk_clerk_exchange_code: no configuration, code or challenge");
    velmora::platform::login::TLoginTokenSet tokens;
    const int32_t result = velmora::platform::login::TIdentityService(*config).ExchangeCode(code, *pkce, port, tokens);
    if (result != MK_OK)
        return result;
    *out_tokens = new (std::nothrow) mk_clerk_tokens{std::move(tokens)};
    return *out_tokens ? MK_OK : MkSysLibFail(MK_ERR_INVALID_ARGUMENT, "Out of memory");
}

int32_t mk_clerk_tokens_free(mk_clerk_tokens* handle)
{
    delete handle;
    return MK_OK;
}

int32_t mk_clerk_get_access_token(const mk_clerk_tokens* tokens, char** out_token)
{
    if (!out_token)
        return MkSysLibFail(MK_ERR_INVALID_ARGUMENT, "mk_clerk_get_access_token: a null output");
    *out_token = nullptr;
    if (!tokens)
        return MkSysLibFail(MK_ERR_INVALID_ARGUMENT, "mk_clerk_get_access_token: no tokens");
    return MkSysLibHandOut(tokens->Set.AccessToken, out_token);
}

int32_t mk_clerk_get_token_expires_at(const mk_clerk_tokens* tokens, uint64_t* out_expires_at)
{
    if (!out_expires_at)
        return MkSysLibFail(MK_ERR_INVALID_ARGUMENT, "mk_clerk_get_token_expires_at: a null output");
    *out_expires_at = 0;
    if (!tokens)
        return MkSysLibFail(MK_ERR_INVALID_ARGUMENT, "mk_clerk_get_token_expires_at: no tokens");
    *out_expires_at = tokens->Set.ExpiresAt;
    return MK_OK;
}

int32_t mk_clerk_user_info(const mk_clerk_config* config, const mk_clerk_tokens* tokens, char** out_json)
{
    if (!out_json)
        return MkSysLibFail(MK_ERR_INVALID_ARGUMENT, "mk_clerk_user_info: a null output");
    *out_json = nullptr;
    if (!config || !tokens)
        return MkSysLibFail(MK_ERR_INVALID_ARGUMENT, "mk_clerk_user_info: no configuration or tokens");
    std::string json;
    const int32_t result = velmora::platform::login::TIdentityService(*config).UserInfo(tokens->Set, json);
    if (result != MK_OK)
        return result;
    return MkSysLibHandOut(json, out_json);
}

int32_t mk_clerk_save_session(const mk_clerk_credential_config* cred, const mk_clerk_tokens* tokens)
{
    if (!cred || !tokens)
        return MkSysLibFail(MK_ERR_INVALID_ARGUMENT, "mk_clerk_save_session: no credential configuration or tokens");
    return velmora::platform::login::SaveLoginSession(cred->SessionFile, tokens->Set);
}

int32_t mk_clerk_delete_session(const mk_clerk_credential_config* cred)
{
    if (!cred)
        return MkSysLibFail(MK_ERR_INVALID_ARGUMENT, "mk_clerk_delete_session: no credential configuration");
    return velmora::platform::login::DeleteLoginSession(cred->SessionFile);
}

int32_t mk_clerk_load_session(const mk_clerk_credential_config* cred, mk_clerk_tokens** out_tokens)
{
    if (!out_tokens)
        return MkSysLibFail(MK_ERR_INVALID_ARGUMENT, "mk_clerk_load_session: a null output");
    *out_tokens = nullptr;
    if (!cred)
        return MkSysLibFail(MK_ERR_INVALID_ARGUMENT, "mk_clerk_load_session: no credential configuration");
    velmora::platform::login::TLoginTokenSet tokens;
    const int32_t result = velmora::platform::login::LoadLoginSession(cred->SessionFile, tokens);
    if (result != MK_OK)
        return result;
    *out_tokens = new (std::nothrow) mk_clerk_tokens{std::move(tokens)};
    return *out_tokens ? MK_OK : MkSysLibFail(MK_ERR_INVALID_ARGUMENT, "Out of memory");
}

int32_t mk_clerk_revoke_tokens(const mk_clerk_config* config, const mk_clerk_tokens* tokens)
{
    if (!config || !tokens)
        return MkSysLibFail(MK_ERR_INVALID_ARGUMENT, "mk_clerk_revoke_tokens: no configuration or tokens");
    return velmora::platform::login::TIdentityService(*config).Revoke(tokens->Set);
}

int32_t mk_clerk_refresh_token(const mk_clerk_config* config, const mk_clerk_tokens* tokens,
                               mk_clerk_tokens** out_tokens)
{
    if (!out_tokens)
        return MkSysLibFail(MK_ERR_INVALID_ARGUMENT, "mk_clerk_refresh_token: a null output");
    *out_tokens = nullptr;
    if (!config || !tokens)
        return MkSysLibFail(MK_ERR_INVALID_ARGUMENT, "mk_clerk_refresh_token: no configuration or tokens");
    velmora::platform::login::TLoginTokenSet refreshed;
    const int32_t result = velmora::platform::login::TIdentityService(*config).Refresh(tokens->Set, refreshed);
    if (result != MK_OK)
        return result;
    *out_tokens = new (std::nothrow) mk_clerk_tokens{std::move(refreshed)};
    return *out_tokens ? MK_OK : MkSysLibFail(MK_ERR_INVALID_ARGUMENT, "Out of memory");
}

int32_t mk_clerk_verify_token(const mk_clerk_config* config, const mk_clerk_tokens* tokens)
{
    if (!config || !tokens)
        return MkSysLibFail(MK_ERR_INVALID_ARGUMENT, "mk_clerk_verify_token: no configuration or tokens");
    return velmora::platform::login::TIdentityService(*config).Verify(tokens->Set);
}

} // extern "C"
