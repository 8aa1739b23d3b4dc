// The remote-control server answering HELLO on one kept-alive HTTPS connection, against a bare
// server of the same HTTP library on the same certificate that answers a reply of the same size at
// once. The counter "ratio" is the remote server's time over the bare server's in the same run;
// "requests_per_s" is the remote server's rate (a 40 ms wait for delayed acknowledgements on every
// answer would hold it near 25).
#include "app/services/RemoteServerUnit.h"
#include "core/ProgramFolder.h"
#include "core/options/AuthKeyUnit.h"
#include "core/options/CalOptionsUnit.h"
#include "core/threads/MainThreadDispatcher.h"
#include "core/threads/MainThreadServices.h"
#include "support/net/TestTlsAuthority.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <httplib.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

namespace {

constexpr int RemoteBenchRequests = 200;

const std::string RemoteBenchHello = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Robot><Velmora Version=\"1\"><request>"
                                     "<id>HELLO</id><parameters></parameters></request></Velmora></Robot>";

// Seconds for ARequests HELLOs on one kept-alive connection to APort; AStatus counts the 200s.
double RemoteBenchAsk(std::uint16_t APort, const QString& ACaFile, int& AAnswered)
{
    httplib::SSLClient client("127.0.0.1", APort);
    client.set_ca_cert_path(ACaFile.toStdString());
    client.enable_server_certificate_verification(true);
    client.set_keep_alive(true);
    client.set_tcp_nodelay(true);
    AAnswered = 0;
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < RemoteBenchRequests; ++i) {
        const httplib::Result result = client.Post("/", RemoteBenchHello, "application/xml");
        AAnswered += result && result->status == 200 ? 1 : 0;
    }
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_RemoteServerKeptAliveHello(benchmark::State& AState)
{
    QTemporaryDir dir;
    const velmora::core::TScopedProgramFolder programFolder(dir.path());
    QDir().mkpath(dir.filePath(QStringLiteral("tls")));
    const velmora::testsupport::TTestTlsFiles tls = velmora::testsupport::MakeTestTls(dir.filePath(QStringLiteral("tls")));
    velmora::testsupport::WriteServerPemFile(tls, dir.filePath(QStringLiteral("certificate.pem")));
    velmora::core::TCalOptions options;
    velmora::core::SetCalOptions(&options);
    velmora::core::TManualDispatcher dispatcher;
    velmora::core::TMainThreadServices services(&dispatcher);
    velmora::app::TRemoteServer server(QStringLiteral("127.0.0.1"));
    server.StartServer(0, {velmora::core::TAuthKeyUtils::KeyDigest(QStringLiteral("bench-key"))});

    // The bare server: the same library and certificate, an answer as long as HELLO's.
    httplib::SSLServer bare(tls.ServerCertFile.toStdString().c_str(), tls.ServerKeyFile.toStdString().c_str());
    bare.set_tcp_nodelay(true);
    const std::string bareReply(600, 'x');
    bare.Post(".*", [&bareReply](const httplib::Request&, httplib::Response& AResponse) {
        AResponse.set_content(bareReply, "application/xml");
    });
    const int barePort = bare.bind_to_any_port("127.0.0.1");
    std::thread bareThread([&bare]() { bare.listen_after_bind(); });
    while (!bare.is_running())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));

    double serverSeconds = 0;
    double bareSeconds = 0;
    int answered = 0;
    int bareAnswered = 0;
    for (auto _ : AState) {
        // The requests' execution is handed to the main thread, which this thread plays.
        std::atomic<bool> done{false};
        std::thread asking([&]() {
            serverSeconds += RemoteBenchAsk(server.ListeningPort(), tls.CaCertFile, answered);
            done = true;
            dispatcher.Post([]() {});
        });
        dispatcher.ServeUntil([&]() { return done.load(); });
        asking.join();
        bareSeconds += RemoteBenchAsk(static_cast<std::uint16_t>(barePort), tls.CaCertFile, bareAnswered);
    }
    bare.stop();
    bareThread.join();
    server.StopServer();
    velmora::core::SetCalOptions(nullptr);
    if (answered != RemoteBenchRequests || bareAnswered != RemoteBenchRequests)
        AState.SkipWithError("not every request was answered");
    AState.counters["ratio"] = bareSeconds > 0 ? serverSeconds / bareSeconds : 0;
    AState.counters["requests_per_s"] =
        serverSeconds > 0 ? RemoteBenchRequests * static_cast<double>(AState.iterations()) / serverSeconds : 0;
}
BENCHMARK(BM_RemoteServerKeptAliveHello)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
