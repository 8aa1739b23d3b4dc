// The local end of the browser log-in: listens on 127.0.0.1 at the redirect port until the browser
// comes back to "/callback" or the time-out passes, answers the browser with the success or the
// error page and gives the authorisation code. A redirect with an "error" parameter, without a
// code or with a state other than the request's ends the wait as a failure. Blocks the caller;
// the listener runs on threads of its own and is closed before the call returns.
#pragma once

#include <cstdint>
#include <string>

namespace velmora::platform::login {

// MK_OK with AOutCode, MK_ERR_CALLBACK_TIMEOUT, MK_ERR_AUTHORIZATION or MK_ERR_LISTEN (the port is
// taken); the last error says which.
std::int32_t WaitForLoginRedirect(std::uint16_t APort, const std::string& AState, std::uint64_t ATimeoutSecs,
                                  const std::string& ASuccessHtml, const std::string& AErrorHtml,
                                  std::string& AOutCode);

} // namespace velmora::platform::login
