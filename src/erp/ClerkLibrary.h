// The program's binding of the log-in library ("mk_syslib.dll"): loads it by name, accepts it only
// at version 0.1 or later with the "clerk" feature, resolves each function by its exact name and
// wraps it so that callers pass and receive QStrings. The library's objects are opaque handles.
// Not thread-safe: the user-interface thread calls it, or the log-in thread while an asynchronous
// log-in runs (every other log-in operation waits for that to end).
#pragma once

#include <QString>

#include <cstdint>
#include <memory>

// The library's opaque objects (named by its C interface); the program only passes them back.
struct mk_clerk_config;
struct mk_clerk_credential_config;
struct mk_clerk_pkce;
struct mk_clerk_tokens;

namespace velmora::platform::login {
class TLibraryModule;
}

namespace velmora::erp {

using TClerkConfig = mk_clerk_config*;                // a service configuration
using TCredentialConfig = mk_clerk_credential_config*; // where the saved session is kept
using TPkceChallenge = mk_clerk_pkce*;                // a PKCE verifier and challenge
using TClerkTokens = mk_clerk_tokens*;                // a set of tokens

// Result codes the program tells apart; every other code is a failure whose text GetLastError gives.
inline constexpr std::int32_t ClerkSuccess = 0;
// The service refused the tokens (a new interactive log-in is needed).
inline constexpr std::int32_t ClerkUnauthorized = -4;
// The access token has expired (verification reports it; a refresh is the remedy).
inline constexpr std::int32_t ClerkTokenExpired = -7;
// The refresh was refused (a new interactive log-in is needed).
inline constexpr std::int32_t ClerkRefreshRefused = -8;
// Made by the binding itself when the library is not loaded; also "the log-in link was not opened".
inline constexpr std::int32_t ClerkNotLoaded = -99;

// True for the codes after which only a new interactive log-in helps (-4, -7, -8).
bool IsClerkLogInRequired(std::int32_t ACode);

class TClerkLibrary {
public:
    TClerkLibrary();
    ~TClerkLibrary(); // unloads
    TClerkLibrary(const TClerkLibrary&) = delete;
    TClerkLibrary& operator=(const TClerkLibrary&) = delete;

    // "mk_syslib.dll", loaded through the library search of the platform layer.
    static QString GetLibraryFileName();

    // Loads the library when not loaded, resolves every function and checks version and feature;
    // a library that is missing, older than 0.1 or without "clerk" is unloaded again (false).
    bool Load();
    // Empties every function reference and releases the library.
    void Unload();
    bool IsLoaded() const;

    // Not loaded: 0.0.0 and -99.
    std::int32_t GetVersion(std::int32_t& AMajor, std::int32_t& AMinor, std::int32_t& APatch);
    // False when not loaded; otherwise the library's answer is above 0.
    bool HasFeature(const QString& AFeatureName);
    // The library's last failure text; "Failed to retrieve error message" when not loaded or when
    // the library cannot give it.
    QString GetLastError();

    // Every method below answers -99 without calling anything while not loaded, with handle
    // outputs none and text outputs empty. Freeing methods set the reference to none.
    std::int32_t ClerkConfigNew(const QString& APublishableKey, const QString& AOAuthClientId,
                                TClerkConfig& AOutHandle);
    void ClerkConfigFree(TClerkConfig& AHandle);
    std::int32_t ClerkCredentialConfigNew(const QString& AServiceName, const QString& ACredentialKey,
                                          TCredentialConfig& AOutHandle);
    void ClerkCredentialConfigFree(TCredentialConfig& AHandle);
    std::int32_t ClerkPkceGenerate(TPkceChallenge& AOutHandle);
    void ClerkPkceFree(TPkceChallenge& AHandle);
    // The browser link of the authorisation request, redirecting to APort on this machine. The
    // text that came back is taken whatever the code.
    std::int32_t ClerkAuthorizeUrl(TClerkConfig AConfig, TPkceChallenge APkce, std::uint16_t APort,
                                   const QString& AScope, const QString& APrompt, QString& AOutUrl);
    // Listens on APort until the browser is redirected there or ATimeoutSecs pass, answers it with
    // one of the two pages and gives the authorisation code (taken only on code 0).
    std::int32_t ClerkWaitForCallback(std::uint16_t APort, TPkceChallenge APkce, std::uint64_t ATimeoutSecs,
                                      const QString& ASuccessHtml, const QString& AErrorHtml,
                                      QString& AOutCode);
    std::int32_t ClerkExchangeCode(TClerkConfig AConfig, const QString& ACode, TPkceChallenge APkce,
                                   std::uint16_t APort, TClerkTokens& AOutTokens);
    void ClerkTokensFree(TClerkTokens& AHandle);
    // The bearer token (taken only on code 0).
    std::int32_t ClerkGetAccessToken(TClerkTokens ATokens, QString& AOutToken);
    // The access token's expiry as Unix time in seconds.
    std::int32_t ClerkGetTokenExpiresAt(TClerkTokens ATokens, std::uint64_t& AOutExpiresAt);
    // A JSON object with "user_id", "first_name", "last_name", "email", "avatar_url" (the text is
    // taken whatever the code).
    std::int32_t ClerkUserInfo(TClerkConfig AConfig, TClerkTokens ATokens, QString& AOutJson);
    std::int32_t ClerkSaveSession(TCredentialConfig ACred, TClerkTokens ATokens);
    std::int32_t ClerkDeleteSession(TCredentialConfig ACred);
    std::int32_t ClerkLoadSession(TCredentialConfig ACred, TClerkTokens& AOutTokens);
    std::int32_t ClerkRevokeTokens(TClerkConfig AConfig, TClerkTokens ATokens);
    // A new token set; the old one stays to be freed by the caller.
    std::int32_t ClerkRefreshToken(TClerkConfig AConfig, TClerkTokens ATokens, TClerkTokens& AOutTokens);
    // 0 while the access token is valid, -7 when it has expired.
    std::int32_t ClerkVerifyToken(TClerkConfig AConfig, TClerkTokens ATokens);

private:
    struct TFunctions;
    bool ResolveFunctions();

    std::shared_ptr<const platform::login::TLibraryModule> FHandle; // none while not loaded
    std::unique_ptr<TFunctions> FFunctions;                        // all empty while not loaded
};

} // namespace velmora::erp
