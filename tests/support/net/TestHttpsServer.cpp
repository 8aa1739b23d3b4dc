// The listening thread runs listen_after_bind until stop(); the start waits a bounded time for the
// server to report that it runs, so that a first request does not race the accept loop. A stop()
// that comes before the thread has begun to listen does nothing (the server does not run yet, and
// the loop it then starts never ends): the thread is stopped until its loop has returned.
#include "TestHttpsServer.h"

#include <httplib.h>

#include <chrono>
#include <stdexcept>

namespace velmora::testsupport {

TTestHttpsServer::TTestHttpsServer(const TTestTlsFiles& ATls)
    : FServer(std::make_unique<httplib::SSLServer>(ATls.ServerCertFile.toLocal8Bit().constData(),
                                                   ATls.ServerKeyFile.toLocal8Bit().constData()))
{
    if (!FServer->is_valid())
        throw std::runtime_error("test HTTPS server: certificate or key not accepted");
    FPort = FServer->bind_to_any_port("127.0.0.1");
    if (FPort <= 0)
        throw std::runtime_error("test HTTPS server: no free port on 127.0.0.1");
    FThread = std::thread([this] {
        FServer->listen_after_bind();
        FListenEnded = true;
    });
    // A thread of a loaded machine may wait seconds for its first turn.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!FServer->is_running()) {
        if (std::chrono::steady_clock::now() > deadline) {
            StopAndJoin();
            throw std::runtime_error("test HTTPS server: did not start listening");
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

TTestHttpsServer::~TTestHttpsServer()
{
    StopAndJoin();
}

void TTestHttpsServer::StopAndJoin()
{
    if (!FThread.joinable())
        return;
    while (!FListenEnded) {
        FServer->stop();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    FThread.join();
}

QString TTestHttpsServer::BaseUrl(const QString& AHost) const
{
    return QStringLiteral("https://%1:%2").arg(AHost).arg(FPort);
}

} // namespace velmora::testsupport
