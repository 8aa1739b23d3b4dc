// The log-in library (first cut: the interface only; every service call reports "not configured").
#include "platform/login/MkSysLib.h"

#include <cstdlib>
#include <cstring>

extern "C" {

int32_t mk_get_version(int32_t* major, int32_t* minor, int32_t* patch)
{
    if (!major || !minor || !patch)
        return MK_ERR_INVALID_ARGUMENT;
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
    *out_msg = strdup("Not configured");
    return MK_OK;
}

int32_t mk_clerk_config_new(const char*, const char*, mk_clerk_config** out_handle)
{
    if (out_handle)
        *out_handle = nullptr;
    return MK_ERR_NOT_CONFIGURED;
}
int32_t mk_clerk_config_free(mk_clerk_config*) { return MK_OK; }
int32_t mk_clerk_credential_config_new(const char*, const char*, mk_clerk_credential_config** out_handle)
{
    if (out_handle)
        *out_handle = nullptr;
    return MK_ERR_NOT_CONFIGURED;
}
int32_t mk_clerk_credential_config_free(mk_clerk_credential_config*) { return MK_OK; }
int32_t mk_clerk_pkce_generate(mk_clerk_pkce** out_handle)
{
    if (out_handle)
        *out_handle = nullptr;
    return MK_ERR_NOT_CONFIGURED;
}
int32_t mk_clerk_pkce_free(mk_clerk_pkce*) { return MK_OK; }
int32_t mk_clerk_authorize_url(const mk_clerk_config*, const mk_clerk_pkce*, uint16_t, const char*, const char*,
                               char** out_url)
{
    if (out_url)
        *out_url = nullptr;
    return MK_ERR_NOT_CONFIGURED;
}
int32_t mk_clerk_wait_for_callback(uint16_t, const mk_clerk_pkce*, uint64_t, const char*, const char*, char** out_code)
{
    if (out_code)
        *out_code = nullptr;
    return MK_ERR_NOT_CONFIGURED;
}
int32_t mk_clerk_exchange_code(const mk_clerk_config*, const char*, const mk_clerk_pkce*, uint16_t,
                               mk_clerk_tokens** out_tokens)
{
    if (out_tokens)
        *out_tokens = nullptr;
    return MK_ERR_NOT_CONFIGURED;
}
int32_t mk_clerk_tokens_free(mk_clerk_tokens*) { return MK_OK; }
int32_t mk_clerk_get_access_token(const mk_clerk_tokens*, char** out_token)
{
    if (out_token)
        *out_token = nullptr;
    return MK_ERR_NOT_CONFIGURED;
}
int32_t mk_clerk_get_token_expires_at(const mk_clerk_tokens*, uint64_t* out_expires_at)
{
    if (out_expires_at)
        *out_expires_at = 0;
    return MK_ERR_NOT_CONFIGURED;
}
int32_t mk_clerk_user_info(const mk_clerk_config*, const mk_clerk_tokens*, char** out_json)
{
    if (out_json)
        *out_json = nullptr;
    return MK_ERR_NOT_CONFIGURED;
}
int32_t mk_clerk_save_session(const mk_clerk_credential_config*, const mk_clerk_tokens*) { return MK_ERR_NOT_CONFIGURED; }
int32_t mk_clerk_delete_session(const mk_clerk_credential_config*) { return MK_ERR_NOT_CONFIGURED; }
int32_t mk_clerk_load_session(const mk_clerk_credential_config*, mk_clerk_tokens** out_tokens)
{
    if (out_tokens)
        *out_tokens = nullptr;
    return MK_ERR_NOT_CONFIGURED;
}
int32_t mk_clerk_revoke_tokens(const mk_clerk_config*, const mk_clerk_tokens*) { return MK_ERR_NOT_CONFIGURED; }
int32_t mk_clerk_refresh_token(const mk_clerk_config*, const mk_clerk_tokens*, mk_clerk_tokens** out_tokens)
{
    if (out_tokens)
        *out_tokens = nullptr;
    return MK_ERR_NOT_CONFIGURED;
}
int32_t mk_clerk_verify_token(const mk_clerk_config*, const mk_clerk_tokens*) { return MK_ERR_NOT_CONFIGURED; }

} // extern "C"
