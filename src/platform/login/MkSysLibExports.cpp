// The export table of the log-in library: every function of its C interface under its own name.
#include "platform/login/LibraryLoader.h"
#include "platform/login/MkSysLib.h"

namespace velmora::platform::login {

namespace {

template <class TFunction>
TExportedFunction MkSysLibExport(TFunction AFunction)
{
    return reinterpret_cast<TExportedFunction>(AFunction);
}

} // namespace

std::vector<TExportEntry> LoginLibraryExports()
{
    return {
        {"mk_get_version", MkSysLibExport(&mk_get_version)},
        {"mk_has_feature", MkSysLibExport(&mk_has_feature)},
        {"mk_free_string", MkSysLibExport(&mk_free_string)},
        {"mk_last_error", MkSysLibExport(&mk_last_error)},
        {"mk_clerk_config_new", MkSysLibExport(&mk_clerk_config_new)},
        {"mk_clerk_config_free", MkSysLibExport(&mk_clerk_config_free)},
        {"mk_clerk_credential_config_new", MkSysLibExport(&mk_clerk_credential_config_new)},
        {"mk_clerk_credential_config_free", MkSysLibExport(&mk_clerk_credential_config_free)},
        {"mk_clerk_pkce_generate", MkSysLibExport(&mk_clerk_pkce_generate)},
        {"mk_clerk_pkce_free", MkSysLibExport(&mk_clerk_pkce_free)},
        {"mk_clerk_authorize_url", MkSysLibExport(&mk_clerk_authorize_url)},
        {"mk_clerk_wait_for_callback", MkSysLibExport(&mk_clerk_wait_for_callback)},
        {"mk_clerk_exchange_code", MkSysLibExport(&mk_clerk_exchange_code)},
        {"mk_clerk_tokens_free", MkSysLibExport(&mk_clerk_tokens_free)},
        {"mk_clerk_get_access_token", MkSysLibExport(&mk_clerk_get_access_token)},
        {"mk_clerk_get_token_expires_at", MkSysLibExport(&mk_clerk_get_token_expires_at)},
        {"mk_clerk_user_info", MkSysLibExport(&mk_clerk_user_info)},
        {"mk_clerk_save_session", MkSysLibExport(&mk_clerk_save_session)},
        {"mk_clerk_delete_session", MkSysLibExport(&mk_clerk_delete_session)},
        {"mk_clerk_load_session", MkSysLibExport(&mk_clerk_load_session)},
        {"mk_clerk_revoke_tokens", MkSysLibExport(&mk_clerk_revoke_tokens)},
        {"mk_clerk_refresh_token", MkSysLibExport(&mk_clerk_refresh_token)},
        {"mk_clerk_verify_token", MkSysLibExport(&mk_clerk_verify_token)},
    };
}

} // namespace velmora::platform::login
