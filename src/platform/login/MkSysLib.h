/* The log-in library's C interface: OAuth 2.0 authorisation code with PKCE (S256) against the
 * identity service, the local redirect listener on 127.0.0.1, code exchange, refresh, revocation,
 * user information, token verification and the saved session (one file per service and key).
 * Every function returns 0 or a negative result code; input texts are UTF-8, output texts are
 * UTF-8 allocated here and given back with mk_free_string; handles are freed with their own
 * function. Texts never carry a token or secret into a log. Functions are thread-safe; one handle
 * is used by one thread at a time. */
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct mk_clerk_config mk_clerk_config;
typedef struct mk_clerk_credential_config mk_clerk_credential_config;
typedef struct mk_clerk_pkce mk_clerk_pkce;
typedef struct mk_clerk_tokens mk_clerk_tokens;

/* Result codes. */
#define MK_OK 0
#define MK_ERR_INVALID_ARGUMENT (-1)
#define MK_ERR_NOT_CONFIGURED (-2)
#define MK_ERR_NETWORK (-3)         /* no connection, TLS or certificate failure, time-out */
#define MK_ERR_UNAUTHORIZED (-4)    /* the service refused the token, or no saved session */
#define MK_ERR_SERVICE (-5)         /* an unexpected status or answer of the service */
#define MK_ERR_CALLBACK_TIMEOUT (-6) /* the browser did not come back in time */
#define MK_ERR_TOKEN_EXPIRED (-7)
#define MK_ERR_INVALID_GRANT (-8)   /* the code or refresh token was refused */
#define MK_ERR_AUTHORIZATION (-9)   /* the redirect carried an error or a foreign state */
#define MK_ERR_LISTEN (-10)         /* the redirect port could not be opened */
#define MK_ERR_STORE (-11)          /* the credential store could not be read or written */

int32_t mk_get_version(int32_t* major, int32_t* minor, int32_t* patch);
int32_t mk_has_feature(const char* name);
int32_t mk_free_string(char* text);
int32_t mk_last_error(char** out_msg);

int32_t mk_clerk_config_new(const char* publishable_key, const char* oauth_client_id, mk_clerk_config** out_handle);
int32_t mk_clerk_config_free(mk_clerk_config* handle);
int32_t mk_clerk_credential_config_new(const char* service_name, const char* credential_key,
                                       mk_clerk_credential_config** out_handle);
int32_t mk_clerk_credential_config_free(mk_clerk_credential_config* handle);
int32_t mk_clerk_pkce_generate(mk_clerk_pkce** out_handle);
int32_t mk_clerk_pkce_free(mk_clerk_pkce* handle);
int32_t mk_clerk_authorize_url(const mk_clerk_config* config, const mk_clerk_pkce* pkce, uint16_t port,
                               const char* scope, const char* prompt, char** out_url);
int32_t mk_clerk_wait_for_callback(uint16_t port, const mk_clerk_pkce* pkce, uint64_t timeout_secs,
                                   const char* success_html, const char* error_html, char** out_code);
int32_t mk_clerk_exchange_code(const mk_clerk_config* config, const char* code, const mk_clerk_pkce* pkce,
                               uint16_t port, mk_clerk_tokens** out_tokens);
int32_t mk_clerk_tokens_free(mk_clerk_tokens* handle);
int32_t mk_clerk_get_access_token(const mk_clerk_tokens* tokens, char** out_token);
int32_t mk_clerk_get_token_expires_at(const mk_clerk_tokens* tokens, uint64_t* out_expires_at);
int32_t mk_clerk_user_info(const mk_clerk_config* config, const mk_clerk_tokens* tokens, char** out_json);
int32_t mk_clerk_save_session(const mk_clerk_credential_config* cred, const mk_clerk_tokens* tokens);
int32_t mk_clerk_delete_session(const mk_clerk_credential_config* cred);
int32_t mk_clerk_load_session(const mk_clerk_credential_config* cred, mk_clerk_tokens** out_tokens);
int32_t mk_clerk_revoke_tokens(const mk_clerk_config* config, const mk_clerk_tokens* tokens);
int32_t mk_clerk_refresh_token(const mk_clerk_config* config, const mk_clerk_tokens* tokens,
                               mk_clerk_tokens** out_tokens);
int32_t mk_clerk_verify_token(const mk_clerk_config* config, const mk_clerk_tokens* tokens);

#ifdef __cplusplus
}
#endif
