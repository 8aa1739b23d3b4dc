// The scripted library's functions. Handles are small objects of this file cast to the library's
// opaque types; texts are malloc'd and freed by mk_free_string.
#include "ScriptedLoginLibrary.h"

#include <cstdlib>
#include <cstring>
#include <stdexcept>

// These four types are only declared here. They give each kind of handle its own pointer type,
// while the object behind each pointer is a TScriptedLoginHandle, so nothing may dereference them
// without casting back.
struct mk_clerk_config;
struct mk_clerk_credential_config;
struct mk_clerk_pkce;
struct mk_clerk_tokens;

namespace velmora::testsupport {
namespace {

// One layout serves all four handle kinds, which is why a single free template can delete any of
// them. Token is read only through token handles.
struct TScriptedLoginHandle {
    QByteArray Token;
};

char* ScriptedLoginText(const QString& AText)
{
    const QByteArray utf8 = AText.toUtf8();
    // The extra byte holds the terminator that QByteArray keeps after its data: "code-1" is 6
    // bytes, so 7 are allocated and copied. No lock is taken here, so callers may already hold it.
    char* text = static_cast<char*>(std::malloc(static_cast<size_t>(utf8.size()) + 1));
    std::memcpy(text, utf8.constData(), static_cast<size_t>(utf8.size()) + 1);
    return text;
}

template <class T>
T* ScriptedLoginNewHandle()
{
    // The mutex is not recursive, so a caller that already holds Lock() would deadlock here. The
    // token is captured now; a later change to AccessToken reaches only handles made afterwards.
    std::lock_guard<std::mutex> lock(TScriptedLoginLibrary::Lock());
    return reinterpret_cast<T*>(new TScriptedLoginHandle{TScriptedLoginLibrary::State().AccessToken.toUtf8()});
}

template <class T>
int32_t ScriptedLoginFree(T* AHandle)
{
    // Casting back to the real type lets the QByteArray destructor run; deleting through the
    // incomplete T would not. A null handle is harmless.
    delete reinterpret_cast<TScriptedLoginHandle*>(AHandle);
    return 0;
}

int32_t ScriptedGetVersion(int32_t* AMajor, int32_t* AMinor, int32_t* APatch)
{
    *AMajor = 0;
    *AMinor = 1;
    *APatch = 0;
    return 0;
}
int32_t ScriptedHasFeature(const char* AName) { return std::strcmp(AName, "clerk") == 0 ? 1 : 0; }
int32_t ScriptedFreeString(char* AText)
{
    std::free(AText);
    return 0;
}
int32_t ScriptedLastError(char** AOut)
{
    *AOut = ScriptedLoginText(QStringLiteral("scripted failure"));
    return 0;
}
int32_t ScriptedConfigNew(const char*, const char*, mk_clerk_config** AOut)
{
    *AOut = ScriptedLoginNewHandle<mk_clerk_config>();
    return 0;
}
int32_t ScriptedCredNew(const char*, const char*, mk_clerk_credential_config** AOut)
{
    *AOut = ScriptedLoginNewHandle<mk_clerk_credential_config>();
    return 0;
}
int32_t ScriptedPkceGenerate(mk_clerk_pkce** AOut)
{
    *AOut = ScriptedLoginNewHandle<mk_clerk_pkce>();
    return 0;
}
int32_t ScriptedAuthorizeUrl(const mk_clerk_config*, const mk_clerk_pkce*, uint16_t, const char*, const char*,
                             char** AOut)
{
    std::lock_guard<std::mutex> lock(TScriptedLoginLibrary::Lock());
    ++TScriptedLoginLibrary::State().AuthorizeUrls;
    *AOut = ScriptedLoginText(QStringLiteral("https://127.0.0.1:1/authorize"));
    return 0;
}
// The inputs are ignored and nothing is waited for: BrowserSignsIn alone decides, at once, between
// a code and -6.
int32_t ScriptedWaitForCallback(uint16_t, const mk_clerk_pkce*, uint64_t, const char*, const char*, char** AOut)
{
    std::lock_guard<std::mutex> lock(TScriptedLoginLibrary::Lock());
    if (!TScriptedLoginLibrary::State().BrowserSignsIn) {
        *AOut = nullptr;
        return -6; // no browser comes back
    }
    *AOut = ScriptedLoginText(QStringLiteral("code-1"));
    return 0;
}
int32_t ScriptedExchangeCode(const mk_clerk_config*, const char* ACode, const mk_clerk_pkce*, uint16_t,
                             mk_clerk_tokens** AOut)
{
    *AOut = nullptr;
    {
        // The inner scope must end before ScriptedLoginNewHandle, which takes the same mutex.
        std::lock_guard<std::mutex> lock(TScriptedLoginLibrary::Lock());
        // Only the code handed out by ScriptedWaitForCallback is accepted. A refusal returns -8,
        // leaves the output null and does not count as an exchange.
        if (!TScriptedLoginLibrary::State().BrowserSignsIn || std::strcmp(ACode, "code-1") != 0)
            return -8;
        ++TScriptedLoginLibrary::State().Exchanges;
    }
    *AOut = ScriptedLoginNewHandle<mk_clerk_tokens>();
    return 0;
}
int32_t ScriptedGetAccessToken(const mk_clerk_tokens* ATokens, char** AOut)
{
    *AOut = ScriptedLoginText(QString::fromUtf8(reinterpret_cast<const TScriptedLoginHandle*>(ATokens)->Token));
    return 0;
}
int32_t ScriptedGetExpiresAt(const mk_clerk_tokens*, uint64_t* AOut)
{
    *AOut = 4102444800u; // 2100-01-01
    return 0;
}
int32_t ScriptedUserInfo(const mk_clerk_config*, const mk_clerk_tokens*, char** AOut)
{
    std::lock_guard<std::mutex> lock(TScriptedLoginLibrary::Lock());
    *AOut = ScriptedLoginText(TScriptedLoginLibrary::State().UserInfoJson);
    return 0;
}
int32_t ScriptedSaveSession(const mk_clerk_credential_config*, const mk_clerk_tokens*)
{
    std::lock_guard<std::mutex> lock(TScriptedLoginLibrary::Lock());
    // Only the fact of saving is kept, not the tokens. A later load builds its handle from
    // whatever AccessToken holds then.
    TScriptedLoginLibrary::State().SessionSaved = true;
    return 0;
}
int32_t ScriptedDeleteSession(const mk_clerk_credential_config*)
{
    std::lock_guard<std::mutex> lock(TScriptedLoginLibrary::Lock());
    TScriptedLoginLibrary::State().SessionSaved = false;
    // Counts calls, so deleting when no session is saved still adds one.
    ++TScriptedLoginLibrary::State().Deletes;
    return 0;
}
int32_t ScriptedLoadSession(const mk_clerk_credential_config*, mk_clerk_tokens** AOut)
{
    *AOut = nullptr;
    // Both flags are copied out under the lock, so the throw and the new handle, which locks
    // again, happen after it is released.
    bool saved = false;
    bool raise = false;
    {
        std::lock_guard<std::mutex> lock(TScriptedLoginLibrary::Lock());
        saved = TScriptedLoginLibrary::State().SessionSaved;
        raise = TScriptedLoginLibrary::State().ThrowOnLoad;
    }
    // Tested before saved, so ThrowOnLoad raises even when there is no session. The failure leaves
    // as an exception instead of a return code.
    if (raise)
        throw std::runtime_error("credential store is unreadable");
    if (!saved)
        return -4;
    *AOut = ScriptedLoginNewHandle<mk_clerk_tokens>();
    return 0;
}
int32_t ScriptedRevokeTokens(const mk_clerk_config*, const mk_clerk_tokens*)
{
    std::lock_guard<std::mutex> lock(TScriptedLoginLibrary::Lock());
    ++TScriptedLoginLibrary::State().Revokes;
    return 0;
}
int32_t ScriptedRefreshToken(const mk_clerk_config*, const mk_clerk_tokens*, mk_clerk_tokens** AOut)
{
    std::int32_t code = 0;
    {
        std::lock_guard<std::mutex> lock(TScriptedLoginLibrary::Lock());
        // Counted before the outcome is known, so failed refreshes are included. With RefreshCode
        // at -5, for example, Refreshes grows by one, the output is null and -5 is returned.
        ++TScriptedLoginLibrary::State().Refreshes;
        code = TScriptedLoginLibrary::State().RefreshCode;
    }
    *AOut = code == 0 ? ScriptedLoginNewHandle<mk_clerk_tokens>() : nullptr;
    return code;
}
int32_t ScriptedVerifyToken(const mk_clerk_config*, const mk_clerk_tokens*)
{
    std::lock_guard<std::mutex> lock(TScriptedLoginLibrary::Lock());
    ++TScriptedLoginLibrary::State().Verifies;
    return TScriptedLoginLibrary::State().VerifyCode;
}

template <class TFunction>
platform::login::TExportedFunction ScriptedExport(TFunction AFunction)
{
    // The cast erases the signature, so the compiler cannot catch a mismatch. A caller must cast
    // back to the function's exact type before calling it.
    return reinterpret_cast<platform::login::TExportedFunction>(AFunction);
}

std::vector<platform::login::TExportEntry> ScriptedLoginExports()
{
    return {
        {"mk_get_version", ScriptedExport(&ScriptedGetVersion)},
        {"mk_has_feature", ScriptedExport(&ScriptedHasFeature)},
        {"mk_free_string", ScriptedExport(&ScriptedFreeString)},
        {"mk_last_error", ScriptedExport(&ScriptedLastError)},
        {"mk_clerk_config_new", ScriptedExport(&ScriptedConfigNew)},
        {"mk_clerk_config_free", ScriptedExport(&ScriptedLoginFree<mk_clerk_config>)},
        {"mk_clerk_credential_config_new", ScriptedExport(&ScriptedCredNew)},
        {"mk_clerk_credential_config_free", ScriptedExport(&ScriptedLoginFree<mk_clerk_credential_config>)},
        {"mk_clerk_pkce_generate", ScriptedExport(&ScriptedPkceGenerate)},
        {"mk_clerk_pkce_free", ScriptedExport(&ScriptedLoginFree<mk_clerk_pkce>)},
        {"mk_clerk_authorize_url", ScriptedExport(&ScriptedAuthorizeUrl)},
        {"mk_clerk_wait_for_callback", ScriptedExport(&ScriptedWaitForCallback)},
        {"mk_clerk_exchange_code", ScriptedExport(&ScriptedExchangeCode)},
        {"mk_clerk_tokens_free", ScriptedExport(&ScriptedLoginFree<mk_clerk_tokens>)},
        {"mk_clerk_get_access_token", ScriptedExport(&ScriptedGetAccessToken)},
        {"mk_clerk_get_token_expires_at", ScriptedExport(&ScriptedGetExpiresAt)},
        {"mk_clerk_user_info", ScriptedExport(&ScriptedUserInfo)},
        {"mk_clerk_save_session", ScriptedExport(&ScriptedSaveSession)},
        {"mk_clerk_delete_session", ScriptedExport(&ScriptedDeleteSession)},
        {"mk_clerk_load_session", ScriptedExport(&ScriptedLoadSession)},
        {"mk_clerk_revoke_tokens", ScriptedExport(&ScriptedRevokeTokens)},
        {"mk_clerk_refresh_token", ScriptedExport(&ScriptedRefreshToken)},
        {"mk_clerk_verify_token", ScriptedExport(&ScriptedVerifyToken)},
    };
}

} // namespace

std::mutex& TScriptedLoginLibrary::Lock()
{
    // A function-local static is built once, on first use, even with several threads, and is
    // shared by all instances of the class.
    static std::mutex lock;
    return lock;
}

// Hands out a bare reference without locking; the caller must hold Lock() for as long as it uses
// it.
TScriptedLogin& TScriptedLoginLibrary::State()
{
    static TScriptedLogin state;
    return state;
}

TScriptedLoginLibrary::TScriptedLoginLibrary()
{
    {
        // The state is process-wide, so constructing another instance also wipes the counters and
        // settings of an earlier one. Set up a scenario after construction, not before.
        std::lock_guard<std::mutex> lock(Lock());
        State() = TScriptedLogin();
    }
    FLoader = std::make_unique<platform::login::TScopedLibraryLoader>(
        [](const QString& AFileName) -> platform::login::TLibraryModulePtr {
            // Case is ignored, so "MK_SYSLIB.DLL" matches too; any other name, including one with
            // a directory in front, yields null.
            if (AFileName.compare(QStringLiteral("mk_syslib.dll"), Qt::CaseInsensitive) != 0)
                return nullptr;
            // Each match gets a new module object, but their functions all work on the same shared
            // state.
            return std::make_shared<const platform::login::TLibraryModule>(ScriptedLoginExports());
        });
}

// The state is not reset here; its last values stay until the next constructor replaces them.
TScriptedLoginLibrary::~TScriptedLoginLibrary() = default;

TScriptedLogin TScriptedLoginLibrary::Snapshot() const
{
    // The returned copy is made before the lock is released, so its fields belong to one moment
    // and later calls do not alter it.
    std::lock_guard<std::mutex> lock(Lock());
    return State();
}

} // namespace velmora::testsupport
