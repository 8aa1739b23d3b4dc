// The remote-control server against a bare server of the same HTTP library on the same
// certificate that answers a reply of HELLO's size at once, in the same run:
// BM_RemoteServerKeptAliveHello: HELLO on one kept-alive HTTPS connection. "ratio" is the remote
// server's time over the bare server's, "throughput_vs_bare" its rate over the bare server's (goal
// 0.8 or more), "connections" the connections the client opened (1: kept alive throughout),
// "requests_per_s" the remote server's rate (a 40 ms wait for delayed acknowledgements on every
// answer would hold it near 25).
// BM_RemoteServerFiftyConnections: 50 clients connect at once, each asks one HELLO.
// "max_connect_ms" is the longest TCP connect (goal: under 100; a listen backlog that overflows
// makes it a SYN retransmit, 1 s or more), "ratio" it over the bare server's (whose backlog is the
// library's), "requests_per_s" the rate of the whole round.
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

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <arpa/inet.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <openssl/ssl.h>

#include <algorithm>
#include <atomic>
#include <barrier>
#include <vector>
#include <chrono>
#include <string>
#include <thread>

namespace {

constexpr int RemoteBenchRequests = 200;

const std::string RemoteBenchHello = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Robot><Velmora Version=\"1\"><request>"
                                     "<id>HELLO</id><parameters></parameters></request></Velmora></Robot>";

// Seconds for ARequests HELLOs on one kept-alive connection to APort; AAnswered counts the 200s,
// AConnections the connections opened.
double RemoteBenchAsk(std::uint16_t APort, const QString& ACaFile, int& AAnswered, int& AConnections)
{
    httplib::SSLClient client("127.0.0.1", APort);
    client.set_ca_cert_path(ACaFile.toStdString());
    client.enable_server_certificate_verification(true);
    client.set_keep_alive(true);
    client.set_tcp_nodelay(true);
    client.set_socket_options([&AConnections](int ASocket) {
        ++AConnections;
        const int yes = 1;
        setsockopt(ASocket, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof(yes));
    });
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

    // The bare server: the same library and certificate, an answer as long as HELLO's, its
    // connections kept alive.
    httplib::SSLServer bare(tls.ServerCertFile.toStdString().c_str(), tls.ServerKeyFile.toStdString().c_str());
    bare.set_tcp_nodelay(true);
    bare.set_keep_alive_max_count(1000000);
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
    int connections = 0;
    int bareConnections = 0;
    for (auto _ : AState) {
        // The requests' execution is handed to the main thread, which this thread plays.
        std::atomic<bool> done{false};
        std::thread asking([&]() {
            connections = 0;
            serverSeconds += RemoteBenchAsk(server.ListeningPort(), tls.CaCertFile, answered, connections);
            done = true;
            dispatcher.Post([]() {});
        });
        dispatcher.ServeUntil([&]() { return done.load(); });
        asking.join();
        bareConnections = 0;
        bareSeconds += RemoteBenchAsk(static_cast<std::uint16_t>(barePort), tls.CaCertFile, bareAnswered, bareConnections);
    }
    bare.stop();
    bareThread.join();
    server.StopServer();
    velmora::core::SetCalOptions(nullptr);
    if (answered != RemoteBenchRequests || bareAnswered != RemoteBenchRequests)
        AState.SkipWithError("not every request was answered");
    AState.counters["ratio"] = bareSeconds > 0 ? serverSeconds / bareSeconds : 0;
    AState.counters["throughput_vs_bare"] = serverSeconds > 0 ? bareSeconds / serverSeconds : 0;
    AState.counters["connections"] = connections;
    AState.counters["bare_connections"] = bareConnections;
    AState.counters["requests_per_s"] =
        serverSeconds > 0 ? RemoteBenchRequests * static_cast<double>(AState.iterations()) / serverSeconds : 0;
}
BENCHMARK(BM_RemoteServerKeptAliveHello)->Unit(benchmark::kMillisecond)->UseRealTime();

constexpr int RemoteBenchClients = 50;

// One client of a round: a TCP connect (timed), the handshake, one HELLO closing the connection.
// True when the answer was 200.
bool RemoteBenchOneClient(SSL_CTX* AContext, std::uint16_t APort, double& AConnectMs)
{
    const int socket = ::socket(AF_INET, SOCK_STREAM, 0);
    timeval timeout{10, 0};
    setsockopt(socket, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof(timeout));
    setsockopt(socket, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof(timeout));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(APort);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const auto start = std::chrono::steady_clock::now();
    const bool connected = ::connect(socket, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
    AConnectMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    bool ok = false;
    if (connected) {
        SSL* ssl = SSL_new(AContext);
        SSL_set_fd(ssl, socket);
        const std::string request = "POST / HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\nContent-Type: application/xml\r\n"
                                    "Content-Length: " + std::to_string(RemoteBenchHello.size()) + "\r\n\r\n" + RemoteBenchHello;
        if (SSL_connect(ssl) == 1 && SSL_write(ssl, request.data(), static_cast<int>(request.size())) > 0) {
            std::string answer;
            char buffer[4096];
            int got = 0;
            while ((got = SSL_read(ssl, buffer, sizeof(buffer))) > 0)
                answer.append(buffer, static_cast<std::size_t>(got));
            ok = answer.rfind("HTTP/1.1 200", 0) == 0;
        }
        SSL_free(ssl);
    }
    ::close(socket);
    return ok;
}

// One round of RemoteBenchClients clients started together: the longest connect, the seconds and
// the 200s.
double RemoteBenchRound(SSL_CTX* AContext, std::uint16_t APort, double& AMaxConnectMs, int& AAnswered)
{
    std::vector<double> connectMs(RemoteBenchClients, 0);
    std::atomic<int> answered{0};
    std::barrier start(RemoteBenchClients);
    const auto begin = std::chrono::steady_clock::now();
    std::vector<std::thread> clients;
    for (int i = 0; i < RemoteBenchClients; ++i)
        clients.emplace_back([&, i]() {
            start.arrive_and_wait();
            if (RemoteBenchOneClient(AContext, APort, connectMs[i]))
                ++answered;
        });
    for (std::thread& client : clients)
        client.join();
    AMaxConnectMs = std::max(AMaxConnectMs, *std::max_element(connectMs.begin(), connectMs.end()));
    AAnswered += answered.load();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
}

void BM_RemoteServerFiftyConnections(benchmark::State& AState)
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

    SSL_CTX* context = SSL_CTX_new(TLS_client_method());
    SSL_CTX_set_verify(context, SSL_VERIFY_NONE, nullptr);
    double serverSeconds = 0;
    double bareSeconds = 0;
    double maxConnectMs = 0;
    double bareMaxConnectMs = 0;
    int answered = 0;
    int bareAnswered = 0;
    for (auto _ : AState) {
        std::atomic<bool> done{false};
        std::thread round([&]() {
            serverSeconds += RemoteBenchRound(context, server.ListeningPort(), maxConnectMs, answered);
            done = true;
            dispatcher.Post([]() {});
        });
        dispatcher.ServeUntil([&]() { return done.load(); });
        round.join();
        bareSeconds += RemoteBenchRound(context, static_cast<std::uint16_t>(barePort), bareMaxConnectMs, bareAnswered);
    }
    SSL_CTX_free(context);
    bare.stop();
    bareThread.join();
    server.StopServer();
    velmora::core::SetCalOptions(nullptr);
    if (answered != RemoteBenchClients * static_cast<int>(AState.iterations()))
        AState.SkipWithError("not every client was answered");
    AState.counters["max_connect_ms"] = maxConnectMs;
    AState.counters["bare_max_connect_ms"] = bareMaxConnectMs;
    AState.counters["ratio"] = bareMaxConnectMs > 0 ? maxConnectMs / bareMaxConnectMs : 0;
    AState.counters["requests_per_s"] =
        serverSeconds > 0 ? RemoteBenchClients * static_cast<double>(AState.iterations()) / serverSeconds : 0;
    AState.counters["bare_requests_per_s"] =
        bareSeconds > 0 ? RemoteBenchClients * static_cast<double>(AState.iterations()) / bareSeconds : 0;
}
BENCHMARK(BM_RemoteServerFiftyConnections)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
