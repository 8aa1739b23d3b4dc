// An HTTPS server for tests: cpp-httplib's SSLServer on 127.0.0.1 at a free port, listening on a
// thread of its own from the constructor on and stopped and joined by the destructor. Handlers are
// installed on Server() before or after the start; they run on the server's connection threads.
#pragma once

#include "TestTlsAuthority.h"

#include <QString>

#include <atomic>
#include <memory>
#include <thread>

namespace httplib {
class SSLServer;
}

namespace velmora::testsupport {

class TTestHttpsServer {
public:
    // Listens with the certificate and key of ATls. Throws std::runtime_error when the server
    // cannot bind or does not come up within a minute.
    explicit TTestHttpsServer(const TTestTlsFiles& ATls);
    ~TTestHttpsServer();
    TTestHttpsServer(const TTestHttpsServer&) = delete;
    TTestHttpsServer& operator=(const TTestHttpsServer&) = delete;

    httplib::SSLServer& Server() { return *FServer; }
    int Port() const { return FPort; }
    // "https://127.0.0.1:<port>" (no trailing slash); AHost replaces the address, e.g. "localhost".
    QString BaseUrl(const QString& AHost = QStringLiteral("127.0.0.1")) const;

private:
    // Stops the listening thread, also one that has not begun to listen yet, and joins it.
    void StopAndJoin();

    std::unique_ptr<httplib::SSLServer> FServer;
    int FPort = -1;
    std::thread FThread;
    // Set by the listening thread once its loop has returned.
    std::atomic<bool> FListenEnded{false};
};

} // namespace velmora::testsupport
