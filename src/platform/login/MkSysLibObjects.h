// Inside the log-in library: the objects behind its opaque handles, the token set, the
// process-wide last error and the parts the C functions are made of (identity-service calls, the
// redirect listener, the session file). Not for use outside src/platform/login.
#pragma once

#include <QString>

#include <cstdint>
#include <string>

namespace velmora::platform::login {

// One set of tokens as the service issued it. ExpiresAt is Unix time in seconds, 0 when the
// service gave no lifetime.
struct TLoginTokenSet {
    std::string AccessToken;
    std::string RefreshToken;
    std::string TokenType;
    std::string IdToken;
    std::uint64_t ExpiresAt = 0;
};

// The last failure text of the library, process-wide (the asynchronous log-in fails on its own
// thread and the user-interface thread reads the text afterwards). Never holds a token.
void SetLoginLastError(const std::string& AText);
std::string LoginLastError();
// Sets the last error and returns ACode.
std::int32_t LoginFail(std::int32_t ACode, const std::string& AText);

// Unix time now in seconds (the system clock).
std::uint64_t LoginUnixNow();

// The expiry kept for a Unix time read from outside (a saved session, a token answer): the time
// itself when it fits, 1 (long past: expired) when it is negative, below one second, not a number
// or too large to count in seconds. 0 is kept as 0, a session without expiry.
std::uint64_t LoginExpiryFromUnixTime(double AUnixTime);

// "http://127.0.0.1:<port>/callback": where the browser is sent back to.
std::string LoginRedirectUri(std::uint16_t APort);

} // namespace velmora::platform::login

// The objects behind the handles of the C interface.
struct mk_clerk_config {
    std::string PublishableKey;
    std::string ClientId;
    QString ServiceAddress;
    QString CaFile;
};

struct mk_clerk_credential_config {
    QString SessionFile;
};

struct mk_clerk_pkce {
    std::string Verifier;
    std::string Challenge;
    std::string State;
};

struct mk_clerk_tokens {
    velmora::platform::login::TLoginTokenSet Set;
};
