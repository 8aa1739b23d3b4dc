// The listening thread runs listen_after_bind until stop(); the start waits a bounded time for the
// server to report that it runs, so that a first request does not race the accept loop.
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
    FThread = std::thread([this] { FServer->listen_after_bind(); });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!FServer->is_running()) {
        if (std::chrono::steady_clock::now() > deadline) {
            FServer->stop();
            FThread.join();
            throw std::runtime_error("test HTTPS server: did not start listening");
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

TTestHttpsServer::~TTestHttpsServer()
{
    FServer->stop();
    if (FThread.joinable())
        FThread.join();
}

QString TTestHttpsServer::BaseUrl(const QString& AHost) const
{
    return QStringLiteral("https://%1:%2").arg(AHost).arg(FPort);
}

} // namespace velmora::testsupport
