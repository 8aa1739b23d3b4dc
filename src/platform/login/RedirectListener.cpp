// The redirect listener over cpp-httplib's server, bound to 127.0.0.1 only.
#include "platform/login/RedirectListener.h"

#include "platform/login/MkSysLib.h"
#include "platform/login/MkSysLibObjects.h"

#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace velmora::platform::login {

std::int32_t WaitForLoginRedirect(std::uint16_t APort, const std::string& AState, std::uint64_t ATimeoutSecs,
                                  const std::string& ASuccessHtml, const std::string& AErrorHtml,
                                  std::string& AOutCode)
{
    AOutCode.clear();
    if (APort == 0)
        return LoginFail(MK_ERR_INVALID_ARGUMENT, "The redirect port is 0");

    std::mutex lock;
    std::condition_variable changed;
    bool done = false;                      // guarded by lock
    std::int32_t result = MK_ERR_CALLBACK_TIMEOUT; // guarded by lock
    std::string failure;                    // guarded by lock
    std::string code;                       // guarded by lock

    httplib::Server server;
    server.set_keep_alive_max_count(1);
    server.set_read_timeout(5, 0);
    server.set_write_timeout(5, 0);
    server.Get("/callback", [&](const httplib::Request& ARequest, httplib::Response& AResponse) {
        bool accepted = false;
        {
            std::lock_guard<std::mutex> guard(lock);
            if (done) {
                AResponse.status = 409;
            } else {
                if (ARequest.has_param("error")) {
                    result = MK_ERR_AUTHORIZATION;
                    failure = "The identity service refused the log-in (" + ARequest.get_param_value("error").substr(0, 64) + ")";
                } else if (ARequest.get_param_value("state") != AState) {
                    result = MK_ERR_AUTHORIZATION;
                    failure = "The browser came back with a state that does not belong to this log-in";
                } else if (ARequest.get_param_value("code").empty()) {
                    result = MK_ERR_AUTHORIZATION;
                    failure = "The browser came back without an authorisation code";
                } else {
                    result = MK_OK;
                    code = ARequest.get_param_value("code");
                    accepted = true;
                }
                done = true;
            }
        }
        changed.notify_all();
        AResponse.set_content(accepted ? ASuccessHtml : AErrorHtml, "text/html; charset=utf-8");
    });

    if (!server.bind_to_port("127.0.0.1", APort))
        return LoginFail(MK_ERR_LISTEN, "Cannot listen on 127.0.0.1:" + std::to_string(APort));
    std::atomic<bool> listenEnded{false};
    std::thread listener([&]() {
        server.listen_after_bind();
        listenEnded = true;
    });
    // stop() only acts on a running server, so the accept loop must run before the wait can end
    // (the socket already listens: a browser that comes early waits in the backlog).
    while (!server.is_running() && !listenEnded)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // At most a week: a larger time-out would overflow the clock's deadline.
    const std::uint64_t timeoutSecs = std::min<std::uint64_t>(ATimeoutSecs, 7 * 24 * 3600);

    std::int32_t outcome = MK_ERR_CALLBACK_TIMEOUT;
    std::string outcomeText;
    {
        std::unique_lock<std::mutex> guard(lock);
        changed.wait_for(guard, std::chrono::seconds(timeoutSecs), [&]() { return done; });
        done = true; // a browser that comes back now only gets the conflict status
        outcome = result;
        outcomeText = failure;
        AOutCode = code;
    }
    server.stop();
    listener.join();

    if (outcome == MK_ERR_CALLBACK_TIMEOUT)
        return LoginFail(outcome, "The browser did not come back within " + std::to_string(ATimeoutSecs) + " s");
    if (outcome != MK_OK) {
        AOutCode.clear();
        return LoginFail(outcome, outcomeText);
    }
    return MK_OK;
}

} // namespace velmora::platform::login
