// The calls of the log-in library to the identity service: the authorisation link, the token
// endpoint (code exchange with the PKCE verifier, refresh), revocation (RFC 7009), introspection
// (RFC 7662) and the user information. Every call is HTTPS with the certificate chain verified
// against the system store or the configured CA file and the host name checked against the
// certificate; TLS 1.2 or later, time-outs of 10 s. Codes are those of MkSysLib.h; a failure sets
// the last error (never with a token in it). Thread-safe: each call uses a client of its own.
#pragma once

#include "platform/login/MkSysLibObjects.h"

#include <cstdint>
#include <string>

namespace velmora::platform::login {

class TIdentityService {
public:
    explicit TIdentityService(const mk_clerk_config& AConfig) : FConfig(AConfig) {}

    // MK_ERR_NOT_CONFIGURED unless AAddress is an https address with a host.
    static std::int32_t CheckServiceAddress(const QString& AAddress);

    std::string AuthorizeUrl(const mk_clerk_pkce& APkce, std::uint16_t APort, const std::string& AScope,
                             const std::string& APrompt) const;
    std::int32_t ExchangeCode(const std::string& ACode, const mk_clerk_pkce& APkce, std::uint16_t APort,
                              TLoginTokenSet& AOutTokens) const;
    std::int32_t Refresh(const TLoginTokenSet& ATokens, TLoginTokenSet& AOutTokens) const;
    // Revokes the refresh token (when there is one) and the access token.
    std::int32_t Revoke(const TLoginTokenSet& ATokens) const;
    // 0 while the service calls the access token active, MK_ERR_TOKEN_EXPIRED when it is past its
    // expiry (checked here first, without a request) or no longer active.
    std::int32_t Verify(const TLoginTokenSet& ATokens) const;
    // The service's user information document as it came (a JSON object).
    std::int32_t UserInfo(const TLoginTokenSet& ATokens, std::string& AOutJson) const;

private:
    const mk_clerk_config& FConfig;
};

} // namespace velmora::platform::login
