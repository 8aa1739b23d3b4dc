// One request against the fake ERP over real TLS: method, address, query, headers and body as
// they arrive; error answers recorded and raised with the body dropped; read time-outs; the
// certificate chain and the host name checked before anything is sent; redirects followed to HTTPS
// addresses only, with the TLS settings of the first request and the bearer kept to its host.
#include "erp/ERPHttpClient.h"
#include "erp/ERPRequest.h"

#include "support/QtPrinters.h"
#include "support/net/FakeErpServer.h"
#include "support/net/TestHttpsServer.h"

#include <QBuffer>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTimer>

#include <httplib.h>

#include <openssl/ssl.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <cerrno>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace velmora::erp {
namespace {

using testsupport::TFakeErpAnswer;
using testsupport::TFakeErpServer;

// The server and the client share one set of test TLS files in FDir. FDir is declared first and so
// destroyed last, which keeps the files in place until the server is gone.
class ERPRequestExchange : public ::testing::Test {
protected:
    void SetUp() override
    {
        // All certificate files are written to this folder, so going on without it would only
        // produce misleading TLS errors.
        ASSERT_TRUE(FDir.isValid());
        FTls = testsupport::MakeTestTls(FDir.path());
        FServer = std::make_unique<TFakeErpServer>(FTls);
        // Without this CA file the client would refuse the fake server's certificate, as the
        // certificate test at the end shows.
        FClient.SetCaCertFile(FTls.CaCertFile);
        FClient.SetAccept(QStringLiteral("application/json"));
    }
    QString Url(const QString& APath) const { return FServer->BaseUrl() + APath; }

    QTemporaryDir FDir;
    testsupport::TTestTlsFiles FTls;
    std::unique_ptr<TFakeErpServer> FServer;
    TERPHttpClient FClient;
    TERPRequest FRequest;
};

TEST_F(ERPRequestExchange, GetSendsTheQueryAsWrittenAndReadsTheJsonAnswer)
{
    FServer->Answer(QStringLiteral("GET"), QStringLiteral("/v1/serials/all"), 200, R"([{"id":1}])");
    // The search value holds characters with a meaning in a URL: unescaped, "&" would start a new
    // item and "#" would end the query. Commas and the first "=" have to pass unchanged.
    FRequest.WithRequestData(Url(QStringLiteral("/v1/serials/all")), ertGet,
                             {QStringLiteral("limit=1000"), QStringLiteral("search=A&B #+ 1"),
                              QStringLiteral("include=product,calibrationTrayPreparedByUser")});
    ASSERT_TRUE(FRequest.PerformRequest(FClient));
    EXPECT_EQ(FRequest.StatusCode(), 200);
    EXPECT_EQ(FRequest.Json().GetArrayCount(), 1);
    const testsupport::TFakeErpRequest sent = FServer->LastRequest();
    EXPECT_EQ(sent.Method, QStringLiteral("GET"));
    EXPECT_EQ(sent.Path, QStringLiteral("/v1/serials/all"));
    EXPECT_EQ(sent.RawQueryItems().value(0), QStringLiteral("limit=1000"));
    EXPECT_EQ(sent.RawQueryItems().value(2), QStringLiteral("include=product,calibrationTrayPreparedByUser"));
    // Three items, not four, show that the "&" inside the search value did not split it. The check
    // is fatal because the next lines index the list.
    ASSERT_EQ(sent.QueryItems.size(), 3);
    EXPECT_EQ(sent.QueryItems[1].first, QStringLiteral("search"));
    EXPECT_EQ(sent.QueryItems[1].second, QStringLiteral("A&B #+ 1"));
    EXPECT_EQ(sent.Header(QStringLiteral("Accept")), QStringLiteral("application/json"));
    EXPECT_EQ(sent.Header(QStringLiteral("User-Agent")), TERPHttpClient::DefaultUserAgent());
}

TEST_F(ERPRequestExchange, ErrorAnswerKeepsItsCodeDropsItsBodyAndReachesTheCaller)
{
    FServer->Answer(QStringLiteral("GET"), QStringLiteral("/v1/serials/9"), 404, R"({"message":"gone"})");
    FRequest.WithRequestData(Url(QStringLiteral("/v1/serials/9")), ertGet);
    EXPECT_THROW(FRequest.PerformRequest(FClient), EERPProtocolError);
    EXPECT_EQ(FRequest.StatusCode(), 404);
    EXPECT_TRUE(FRequest.Response().isEmpty());
    EXPECT_FALSE(FRequest.Json().IsValid());
    // An error status is still a complete answer: the code is recorded and the error raised, but
    // no exception name is stored. That field is filled when the exchange itself fails, as with a
    // time-out.
    EXPECT_TRUE(FRequest.RequestException().isEmpty());
    EXPECT_TRUE(FRequest.IsClientError());
}

TEST_F(ERPRequestExchange, BodiesOfPostPutPatchAndTheFormOfAPostWithoutStream)
{
    for (const char* method : {"POST", "PUT", "PATCH"})
        FServer->Answer(QString::fromLatin1(method), QStringLiteral("/v1/x"), 201, R"({"ok":true})");
    // One open buffer serves all three methods in turn, and each has to deliver the full body, so
    // the client must not depend on where the previous exchange left the read position.
    QBuffer body;
    body.setData(R"({"serial_number":"Ä1"})");
    body.open(QIODevice::ReadOnly);
    const std::pair<TERPRequestType, const char*> methods[] = {{ertPost, "POST"}, {ertPut, "PUT"}, {ertPatch, "PATCH"}};
    for (const auto& [type, text] : methods) {
        SCOPED_TRACE(text);
        FRequest.Clear();
        // With a stream attached, the parameters of a POST, PUT or PATCH go nowhere: the query
        // stays empty and the body is exactly the stream.
        FRequest.WithRequestData(Url(QStringLiteral("/v1/x")), type, {QStringLiteral("not=in-query")})
            .WithContentType(QStringLiteral("application/json"))
            .WithRequestStream(&body);
        ASSERT_TRUE(FRequest.PerformRequest(FClient));
        EXPECT_EQ(FRequest.StatusCode(), 201);
        EXPECT_EQ(FRequest.Json().Get(QStringLiteral("ok"), QString()), QStringLiteral("true"));
        const testsupport::TFakeErpRequest sent = FServer->LastRequest();
        EXPECT_EQ(sent.Method, QString::fromLatin1(text));
        EXPECT_TRUE(sent.Query.isEmpty());
        EXPECT_EQ(sent.Body, body.data());
        EXPECT_EQ(sent.Header(QStringLiteral("Content-Type")), QStringLiteral("application/json"));
    }
    FRequest.Clear();
    // Without a stream the parameters become the form body. The first "=" separates name and
    // value, and the value is escaped, so "a=1&2" is sent as a=1%262, where %26 is the "&" and the
    // last 2 belongs to the value.
    FRequest.WithRequestData(Url(QStringLiteral("/v1/x")), ertPost, {QStringLiteral("a=1&2"), QStringLiteral("b=c")});
    ASSERT_TRUE(FRequest.PerformRequest(FClient));
    EXPECT_EQ(FServer->LastRequest().Body, QByteArray("a=1%262&b=c"));
    EXPECT_EQ(FServer->LastRequest().Header(QStringLiteral("Content-Type")),
              QStringLiteral("application/x-www-form-urlencoded"));
}

TEST_F(ERPRequestExchange, MultipartPartsArriveInOrder)
{
    FServer->Answer(QStringLiteral("POST"), QStringLiteral("/v1/media"), 201, R"({"id":1})");
    TERPMultipartFormDataStream form;
    form.AddFormField(QStringLiteral("model_id"), "42");
    form.AddFile(QStringLiteral("file"), QStringLiteral("r.xml"), "<x/>", QStringLiteral("application/xml"));
    form.AddFormField(QStringLiteral("data"), R"({"type":"Report"})", QStringLiteral("application/json"),
                      QStringLiteral("utf-8"));
    // No content type is set here; the part headers checked below come from the form stream
    // itself.
    FRequest.WithRequestData(Url(QStringLiteral("/v1/media")), ertPost).WithRequestStream(&form);
    ASSERT_TRUE(FRequest.PerformRequest(FClient));
    const testsupport::TFakeErpRequest sent = FServer->LastRequest();
    ASSERT_EQ(sent.Parts.size(), 3);
    EXPECT_EQ(sent.Parts[0].Name, QStringLiteral("model_id"));
    EXPECT_EQ(sent.Parts[0].Content, QByteArray("42"));
    EXPECT_EQ(sent.Parts[1].FileName, QStringLiteral("r.xml"));
    EXPECT_EQ(sent.Parts[1].ContentType, QStringLiteral("application/xml"));
    EXPECT_EQ(sent.Parts[1].Content, QByteArray("<x/>"));
    // The charset given as a separate argument is joined to the part's content type.
    EXPECT_EQ(sent.Parts[2].ContentType, QStringLiteral("application/json; charset=utf-8"));
    EXPECT_TRUE(FRequest.GetFullRequestStatus().contains(QStringLiteral("(TIdMultiPartFormDataStream)")));
}

TEST_F(ERPRequestExchange, HeadAndUndefinedMethod)
{
    // The answer is registered for GET only, and the fake server uses it for HEAD as well; the
    // client still sees no body.
    FServer->Answer(QStringLiteral("GET"), QStringLiteral("/api/health"), 200, R"({"health":"OK"})");
    FRequest.WithRequestData(Url(QStringLiteral("/api/health")), ertHead);
    ASSERT_TRUE(FRequest.PerformRequest(FClient));
    EXPECT_EQ(FRequest.StatusCode(), 200);
    EXPECT_TRUE(FRequest.Response().isEmpty());
    EXPECT_EQ(FServer->LastRequest().Method, QStringLiteral("HEAD"));

    // The HEAD request above was counted, so the list is emptied for the zero at the end to speak
    // for the second request alone.
    FServer->ClearRequests();
    FRequest.Clear();
    // WithRequest sets the address but no method, which has to be refused before a connection is
    // made: the status stays at -1 and the server sees nothing.
    FRequest.WithRequest(Url(QStringLiteral("/api/health")));
    try {
        FRequest.PerformRequest(FClient);
        ADD_FAILURE() << "no error raised";
    } catch (const EERPRequestError& error) {
        EXPECT_EQ(error.Message(), QStringLiteral("Request type is not defined."));
    }
    EXPECT_EQ(FRequest.RequestException(), QStringLiteral("EERPRequestError"));
    EXPECT_EQ(FRequest.StatusCode(), -1);
    EXPECT_EQ(FServer->RequestCount(), 0);
}

TEST_F(ERPRequestExchange, SilenceBeyondTheReadTimeOutEndsTheExchange)
{
    TFakeErpAnswer slow;
    slow.Body = R"({"health":"OK"})";
    // The delay of 1500 ms is far above the read time-out of 200 ms set below, so a slow test
    // machine does not change the outcome.
    slow.DelayMs = 1500;
    FServer->Answer(QStringLiteral("GET"), QStringLiteral("/api/health"), slow);
    FClient.SetReadTimeoutMs(200);
    FRequest.WithRequestData(Url(QStringLiteral("/api/health")), ertGet);
    EXPECT_THROW(FRequest.PerformRequest(FClient), EERPReadTimeout);
    EXPECT_EQ(FRequest.RequestException(), QStringLiteral("EERPReadTimeout"));
    EXPECT_EQ(FRequest.StatusCode(), -1);
    // A time-out leaves no status code, yet it is classed with the server errors, so code that
    // asks IsServerError also catches silence.
    EXPECT_TRUE(FRequest.IsServerError());
}

// An HTTPS server on 127.0.0.1 whose answers come as the test's handlers make them.
// The longest time between two ticks of a 10 ms timer of this (the user-interface) thread while
// AWork runs on it.
qint64 ExchangeLongestEventLoopGapMs(const std::function<void()>& AWork)
{
    // The timer ticks only while AWork lets the event loop run. Each tick takes the time since the
    // previous one and restarts the clock, so a stall shows as one long gap.
    QElapsedTimer sinceTick;
    sinceTick.start();
    qint64 longest = 0;
    QTimer timer;
    timer.setInterval(10);
    QObject::connect(&timer, &QTimer::timeout, [&]() { longest = std::max(longest, sinceTick.restart()); });
    timer.start();
    AWork();
    // The time since the last tick counts too. If AWork blocked the thread for a whole second, no
    // tick would come at all and only this last reading would show the 1000 ms.
    return std::max(longest, sinceTick.elapsed());
}

class TExchangeMisbehavingServer {
public:
    explicit TExchangeMisbehavingServer(const testsupport::TTestTlsFiles& ATls)
        : FServer(ATls.ServerCertFile.toStdString().c_str(), ATls.ServerKeyFile.toStdString().c_str())
    {
        // Binding already in the constructor makes the port known, so Url works before Start. The
        // test registers its handlers in between, before the server thread begins to serve.
        FPort = FServer.bind_to_any_port("127.0.0.1");
    }
    ~TExchangeMisbehavingServer()
    {
        // The server has to stop first, because listen_after_bind returns only then and the join
        // would otherwise wait for ever. The joinable check covers an object that was never
        // started.
        FServer.stop();
        if (FThread.joinable())
            FThread.join();
    }
    httplib::SSLServer& Server() { return FServer; }
    void Start()
    {
        FThread = std::thread([this]() { FServer.listen_after_bind(); });
        // Waiting here means that requests find a running server, and that the stop call in the
        // destructor meets one too.
        while (!FServer.is_running())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    QString Url(const QString& APath) const { return QStringLiteral("https://127.0.0.1:%1%2").arg(FPort).arg(APath); }

private:
    httplib::SSLServer FServer;
    std::thread FThread;
    int FPort = 0;
};

TEST_F(ERPRequestExchange, AServerThatDripsItsAnswerOrSendsTooMuchIsCutOffWithAnError)
{
    TExchangeMisbehavingServer misbehaving(FTls);
    std::atomic<bool> stop{false};
    // Thirty bytes, one every 200 ms: each read comes well within the read time-out.
    misbehaving.Server().Get("/drip", [&stop](const httplib::Request&, httplib::Response& AResponse) {
        AResponse.set_chunked_content_provider("application/json", [&stop](std::size_t AOffset, httplib::DataSink& ASink) {
            // The provider is called again for each byte with the number of bytes sent so far, so
            // the drip ends after 30 bytes or as soon as the test sets the flag.
            if (stop.load() || AOffset >= 30) {
                ASink.done();
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            return ASink.write(" ", 1);
        });
    });
    const std::string big(3 * 1024 * 1024, 'x');
    misbehaving.Server().Get("/big", [&big](const httplib::Request&, httplib::Response& AResponse) {
        AResponse.set_content(big, "application/octet-stream");
    });
    misbehaving.Start();

    // The full drip would take 30 times 200 ms, about 6 s. No single pause reaches the read
    // time-out of 2 s, so only the deadline of 1 s for the whole request can end it.
    FClient.SetReadTimeoutMs(2000);
    FClient.SetRequestDeadlineMs(1000);
    QElapsedTimer timer;
    timer.start();
    const qint64 gapMs = ExchangeLongestEventLoopGapMs([&]() {
        try {
            FClient.Send(QStringLiteral("GET"), misbehaving.Url(QStringLiteral("/drip")));
            ADD_FAILURE() << "a dripped answer was taken";
        } catch (const EERPReadTimeout& error) {
            // The error type is the same as for a silent server, so the text is checked to make
            // sure that the deadline of 1000 ms was the cause.
            EXPECT_TRUE(QString::fromUtf8(error.what()).contains(QStringLiteral("within 1 s"))) << error.what();
        }
    });
    // The bound lies well under the 6 s of a full drip and leaves room above the 1 s deadline for
    // a slow machine.
    EXPECT_LT(timer.elapsed(), 2500);
    // Waiting for the answer must keep the event loop running; a Send that simply blocked would
    // show a gap of about 1000 ms.
    EXPECT_LT(gapMs, 250) << "the event loop of the user-interface thread stalled";
    stop.store(true);

    // The deadline is raised so that only the size limit can end the next request: the answer has
    // 3145728 bytes and the limit is 1048576.
    FClient.SetRequestDeadlineMs(30000);
    FClient.SetMaxAnswerBytes(1024 * 1024);
    try {
        FClient.Send(QStringLiteral("GET"), misbehaving.Url(QStringLiteral("/big")));
        ADD_FAILURE() << "an answer over the limit was taken";
    } catch (const EERPReadTimeout& error) {
        EXPECT_TRUE(QString::fromUtf8(error.what()).contains(QStringLiteral("larger than 1048576 bytes"))) << error.what();
    }
    // With a limit of 4 MiB the same answer arrives whole, which shows that the limit and not the
    // answer caused the failure before.
    FClient.SetMaxAnswerBytes(4 * 1024 * 1024);
    EXPECT_EQ(FClient.Send(QStringLiteral("GET"), misbehaving.Url(QStringLiteral("/big"))).Body.size(),
              static_cast<qsizetype>(big.size()));
}

// A TLS server on its own socket that reads one request's head and answers with a status line
// and AHeaderLines header lines (0: lines without end, until the client goes or 20 s pass),
// then an empty JSON body.
class TExchangeRawTlsServer {
public:
    TExchangeRawTlsServer(const testsupport::TTestTlsFiles& ATls, int AHeaderLines) : FHeaderLines(AHeaderLines)
    {
        FContext = SSL_CTX_new(TLS_server_method());
        SSL_CTX_use_certificate_chain_file(FContext, ATls.ServerCertFile.toStdString().c_str());
        SSL_CTX_use_PrivateKey_file(FContext, ATls.ServerKeyFile.toStdString().c_str(), SSL_FILETYPE_PEM);
        FListen = ::socket(AF_INET, SOCK_STREAM, 0);
        // The zeroed address leaves the port at 0, so the system picks a free one, which
        // getsockname then reads back for Url.
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof(address);
        ::bind(FListen, reinterpret_cast<sockaddr*>(&address), sizeof(address));
        ::listen(FListen, 4);
        getsockname(FListen, reinterpret_cast<sockaddr*>(&address), &length);
        FPort = ntohs(address.sin_port);
        // The thread starts last because Serve uses the context and the listening socket at once.
        FThread = std::thread([this]() { Serve(); });
    }
    ~TExchangeRawTlsServer()
    {
        ::shutdown(FListen, SHUT_RDWR);
        // The shutdown before this wakes a thread that still waits in accept, so the join can
        // return. The socket is closed and the context freed only afterwards, since Serve uses
        // both.
        FThread.join();
        ::close(FListen);
        SSL_CTX_free(FContext);
    }
    QString Url() const { return QStringLiteral("https://127.0.0.1:%1/").arg(FPort); }
    std::size_t Sent() const { return FSent.load(); }

private:
    void Serve()
    {
        // Only one connection is accepted in the life of the object, so each test request needs
        // its own server.
        const int socket = ::accept(FListen, nullptr, nullptr);
        if (socket < 0)
            return;
        // With 5 s limits on sending and receiving, a client that stops reading or writing cannot
        // hold this thread, and with it the destructor, for ever.
        timeval timeout{5, 0};
        setsockopt(socket, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof(timeout));
        setsockopt(socket, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof(timeout));
        SSL* ssl = SSL_new(FContext);
        SSL_set_fd(ssl, socket);
        std::string request;
        char buffer[4096];
        if (SSL_accept(ssl) == 1)
            while (request.find("\r\n\r\n") == std::string::npos) {
                const int got = SSL_read(ssl, buffer, sizeof(buffer));
                if (got <= 0)
                    break;
                request.append(buffer, static_cast<std::size_t>(got));
            }
        // A false result means that the client has gone or the send limit has passed, and this is
        // what ends the endless stream of header lines early.
        const auto Write = [&](const std::string& AText) {
            if (SSL_write(ssl, AText.data(), static_cast<int>(AText.size())) <= 0)
                return false;
            FSent += AText.size();
            return true;
        };
        if (Write("HTTP/1.1 200 OK\r\n")) {
            std::string lines;
            // Each line has 11 bytes, so the block stops at 1490 lines or 16390 bytes; a single
            // block already goes far past the client's limit of 200 header lines.
            while (lines.size() < 16384)
                lines += "X-More: 1\r\n";
            const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
            if (FHeaderLines == 0)
                while (std::chrono::steady_clock::now() < until && Write(lines)) {
                }
            else {
                // The bounded answer is built and written in one piece with its closing blank
                // line, so the client gets a complete and valid head.
                std::string head;
                for (int i = 0; i < FHeaderLines; ++i)
                    head += "X-Line: " + std::to_string(i) + "\r\n";
                Write(head + "Content-Type: application/json\r\nContent-Length: 2\r\nConnection: close\r\n\r\n{}");
            }
        }
        SSL_free(ssl);
        ::close(socket);
    }

    int FHeaderLines;
    SSL_CTX* FContext = nullptr;
    int FListen = -1;
    int FPort = 0;
    std::atomic<std::size_t> FSent{0};
    std::thread FThread;
};

TEST_F(ERPRequestExchange, AnAnswerWhoseHeadHasNoEndIsRefusedAndOneOfTwoHundredLinesTaken)
{
    {
        // The inner block ends this server, thread included, before the bounded one starts.
        TExchangeRawTlsServer endless(FTls, 0);
        // The deadline of 5 s lies well above the 2 s allowed below, so passing that check means
        // the line limit ended the exchange and not the deadline.
        FClient.SetRequestDeadlineMs(5000);
        QElapsedTimer timer;
        timer.start();
        const qint64 gapMs = ExchangeLongestEventLoopGapMs([&]() {
            try {
                FClient.Send(QStringLiteral("GET"), endless.Url());
                ADD_FAILURE() << "an answer with endless header lines was taken";
            } catch (const EERPReadTimeout& error) {
                EXPECT_TRUE(QString::fromUtf8(error.what()).contains(QStringLiteral("more than 200 header lines")))
                    << error.what();
            }
        });
        EXPECT_LT(timer.elapsed(), 2000);
        EXPECT_LT(gapMs, 250) << "the event loop of the user-interface thread stalled";
    }
    TExchangeRawTlsServer bounded(FTls, 196); // with Content-Type, Content-Length and Connection: 199 lines
    // Just below the limit the answer must be taken. Together with the endless case this holds the
    // limit in place from both sides.
    EXPECT_EQ(FClient.Send(QStringLiteral("GET"), bounded.Url()).Body, QByteArray("{}"));
}

TEST_F(ERPRequestExchange, TheWaitHookSeesEachExchangeBeginAndEndAlsoWhenItFails)
{
    std::vector<bool> calls;
    // The hook is set through a free function and is not tied to this client, and it refers to the
    // local vector.
    SetERPWaitHook([&calls](bool AWaiting) { calls.push_back(AWaiting); });
    FServer->Answer(QStringLiteral("GET"), QStringLiteral("/api/health"), 200, R"({"health":"OK"})");
    FClient.Send(QStringLiteral("GET"), Url(QStringLiteral("/api/health")));
    // No answer is registered for this path, so the exchange fails, and the hook still has to hear
    // that the waiting is over.
    EXPECT_THROW(FClient.Send(QStringLiteral("GET"), Url(QStringLiteral("/missing"))), EERPProtocolError);
    // The hook is taken out before the vector goes out of scope; otherwise an exchange in a later
    // test would write to a vector that no longer exists.
    SetERPWaitHook(nullptr);
    // Two exchanges give two pairs, true at the start and false at the end; a missing false would
    // mean that the wait state was never lifted.
    EXPECT_EQ(calls, (std::vector<bool>{true, false, true, false}));
}

TEST_F(ERPRequestExchange, RedirectsAreFollowed)
{
    TFakeErpAnswer moved;
    moved.Status = 302;
    moved.Headers = {{QStringLiteral("Location"), FServer->BaseUrl() + QStringLiteral("/api/health2")}};
    FServer->Answer(QStringLiteral("GET"), QStringLiteral("/api/health"), moved);
    FServer->Answer(QStringLiteral("GET"), QStringLiteral("/api/health2"), 200, R"({"health":"OK"})");
    FRequest.WithRequestData(Url(QStringLiteral("/api/health")), ertGet);
    ASSERT_TRUE(FRequest.PerformRequest(FClient));
    EXPECT_EQ(FRequest.StatusCode(), 200);
    EXPECT_EQ(FRequest.Json().Get(QStringLiteral("health"), QString()), QStringLiteral("OK"));
    // The client makes two requests for one call, and the caller sees only the final answer.
    EXPECT_EQ(FServer->RequestCount(), 2);
}

// A plain TCP listener on 127.0.0.1 that never accepts: a connection attempt stays queued, so the
// test can tell afterwards whether anything tried to connect.
class TRedirectPlainListener {
public:
    TRedirectPlainListener()
    {
        // The socket is non-blocking so that SomebodyConnected can look into the queue and return
        // at once when it is empty.
        FSocket = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof(address);
        // If one of these steps fails, the port stays at -1, and the tests check for a positive
        // port before they use the listener.
        if (FSocket < 0 || ::bind(FSocket, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
            ::listen(FSocket, 8) != 0 ||
            ::getsockname(FSocket, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            return;
        FPort = ntohs(address.sin_port);
    }
    ~TRedirectPlainListener()
    {
        if (FSocket >= 0)
            ::close(FSocket);
    }
    int Port() const { return FPort; }
    bool SomebodyConnected() const
    {
        // Accepting takes a waiting connection out of the queue, so a second call no longer
        // reports it.
        const int connection = ::accept(FSocket, nullptr, nullptr);
        if (connection >= 0) {
            ::close(connection);
            return true;
        }
        // An empty queue gives EAGAIN or EWOULDBLOCK. Any other error counts as a connection, so a
        // broken listener makes the test fail and does not pass for silence.
        return errno != EAGAIN && errno != EWOULDBLOCK;
    }

private:
    int FSocket = -1;
    int FPort = -1;
};

TEST_F(ERPRequestExchange, AHandshakeThatNeverCompletesEndsAtTheConnectionTimeOut)
{
    // The kernel takes the connection; nobody ever answers the TLS hello.
    TRedirectPlainListener silent;
    ASSERT_GT(silent.Port(), 0);
    // The two limits are far apart on purpose: an end within 3 s shows that the connection
    // time-out covers the TLS handshake as well, since the read time-out alone would allow 10 s.
    FClient.SetConnectTimeoutMs(500);
    FClient.SetReadTimeoutMs(10000);
    QElapsedTimer timer;
    timer.start();
    EXPECT_ANY_THROW(FClient.Send(QStringLiteral("GET"), QStringLiteral("https://127.0.0.1:%1/api/health").arg(silent.Port())));
    EXPECT_LT(timer.elapsed(), 3000);
}

TFakeErpAnswer ExchangeRedirectAnswer(int AStatus, const QString& ALocation)
{
    TFakeErpAnswer answer;
    answer.Status = AStatus;
    answer.Headers = {{QStringLiteral("Location"), ALocation}};
    return answer;
}

TEST_F(ERPRequestExchange, RedirectWithinTheHostIsFollowedWithTheBearer)
{
    FClient.SetCustomHeader(QStringLiteral("Authorization"), QStringLiteral("Bearer t0ken"));
    struct TCase {
        const char* Name;
        QString Location;
        QString Path;
        QString Query;
    };
    // Relative targets are resolved against /v1/serials/all: "other" replaces the last segment and
    // gives /v1/serials/other, and "../partners" climbs one folder to /v1/partners. The fragment
    // "#top" is not sent. Scheme letters in capitals still mean the same origin, so the bearer
    // stays.
    const TCase cases[] = {
        {"absolute", FServer->BaseUrl() + QStringLiteral("/v2/serials/all?limit=1000"), QStringLiteral("/v2/serials/all"),
         QStringLiteral("limit=1000")},
        {"absolute path", QStringLiteral("/v2/serials/all?include=a,b"), QStringLiteral("/v2/serials/all"),
         QStringLiteral("include=a,b")},
        {"relative to the folder", QStringLiteral("other?x=1#top"), QStringLiteral("/v1/serials/other"),
         QStringLiteral("x=1")},
        {"dot segments", QStringLiteral("../partners"), QStringLiteral("/v1/partners"), QString()},
        {"same origin spelled in capitals", QStringLiteral("HTTPS://127.0.0.1:%1/v2/serials/all").arg(FServer->Port()),
         QStringLiteral("/v2/serials/all"), QString()},
    };
    for (const TCase& test : cases) {
        SCOPED_TRACE(test.Name);
        FServer->ClearRequests();
        // The redirect answers one request only and is registered anew for each case.
        FServer->AnswerOnce(QStringLiteral("GET"), QStringLiteral("/v1/serials/all"),
                            ExchangeRedirectAnswer(302, test.Location));
        FServer->Answer(QStringLiteral("GET"), test.Path, 200, R"({"moved":true})");
        // The first request carries limit=1, and the query check below expects only what the
        // Location holds, so the old query must not be carried over to the target.
        FRequest.WithRequestData(Url(QStringLiteral("/v1/serials/all")), ertGet, {QStringLiteral("limit=1")});
        ASSERT_TRUE(FRequest.PerformRequest(FClient));
        EXPECT_EQ(FRequest.StatusCode(), 200);
        EXPECT_EQ(FRequest.Json().Get(QStringLiteral("moved"), QString()), QStringLiteral("true"));
        const QList<testsupport::TFakeErpRequest> sent = FServer->Requests();
        // Both hops are needed before the second is looked at; a shorter list would make the index
        // below invalid.
        ASSERT_EQ(sent.size(), 2);
        EXPECT_EQ(sent[1].Method, QStringLiteral("GET"));
        EXPECT_EQ(sent[1].Path, test.Path);
        EXPECT_EQ(sent[1].Query, test.Query);
        EXPECT_EQ(sent[1].Header(QStringLiteral("Authorization")), QStringLiteral("Bearer t0ken"));
        EXPECT_EQ(sent[1].Header(QStringLiteral("Accept")), QStringLiteral("application/json"));
    }
}

TEST_F(ERPRequestExchange, RedirectStatusDecidesMethodAndBody)
{
    struct TCase {
        TERPRequestType Type;
        const char* Method;
        int Status;
        const char* ThenMethod;
        bool KeepsBody;
    };
    // After 301 or 302 a POST becomes a GET without a body, but a PUT answered with 301 stays a
    // PUT. 303 turns both into GET, and 307 and 308 keep method and body.
    const TCase cases[] = {
        {ertPost, "POST", 301, "GET", false}, {ertPost, "POST", 302, "GET", false},
        {ertPost, "POST", 303, "GET", false}, {ertPut, "PUT", 303, "GET", false},
        {ertPost, "POST", 307, "POST", true}, {ertPut, "PUT", 307, "PUT", true},
        {ertPatch, "PATCH", 308, "PATCH", true}, {ertPut, "PUT", 301, "PUT", true},
    };
    // Where the body is kept it travels twice within one call, so the client has to be able to
    // send the stream's content again after the first hop.
    QBuffer body;
    body.setData(R"({"serial_number":"A1"})");
    body.open(QIODevice::ReadOnly);
    for (const TCase& test : cases) {
        SCOPED_TRACE(std::string(test.Method) + " " + std::to_string(test.Status));
        FServer->ClearRequests();
        FServer->AnswerOnce(QString::fromLatin1(test.Method), QStringLiteral("/v1/x"),
                            ExchangeRedirectAnswer(test.Status, QStringLiteral("/v1/y")));
        FServer->Answer(QString::fromLatin1(test.ThenMethod), QStringLiteral("/v1/y"), 200, R"({"ok":true})");
        FRequest.Clear();
        FRequest.WithRequestData(Url(QStringLiteral("/v1/x")), test.Type)
            .WithContentType(QStringLiteral("application/json"))
            .WithRequestStream(&body);
        ASSERT_TRUE(FRequest.PerformRequest(FClient));
        EXPECT_EQ(FRequest.StatusCode(), 200);
        const QList<testsupport::TFakeErpRequest> sent = FServer->Requests();
        ASSERT_EQ(sent.size(), 2);
        EXPECT_EQ(sent[1].Method, QString::fromLatin1(test.ThenMethod));
        EXPECT_EQ(sent[1].Path, QStringLiteral("/v1/y"));
        if (test.KeepsBody) {
            EXPECT_EQ(sent[1].Body, body.data());
            EXPECT_EQ(sent[1].Header(QStringLiteral("Content-Type")), QStringLiteral("application/json"));
        } else {
            EXPECT_TRUE(sent[1].Body.isEmpty());
            // The content type described the dropped body, so it has to go along with it.
            EXPECT_FALSE(sent[1].HasHeader(QStringLiteral("Content-Type")));
        }
    }
}

TEST_F(ERPRequestExchange, RedirectToAnAddressThatIsNoHttpsAddressIsRefusedAndSendsNothing)
{
    // The listener stands in for the redirect target: a client that followed the address would
    // leave a connection in its queue.
    TRedirectPlainListener plain;
    ASSERT_GT(plain.Port(), 0);
    FClient.SetCustomHeader(QStringLiteral("Authorization"), QStringLiteral("Bearer t0ken"));
    for (const QString& scheme : {QStringLiteral("http"), QStringLiteral("ftp"), QStringLiteral("ws")}) {
        SCOPED_TRACE(scheme.toStdString());
        FServer->ClearRequests();
        const QString target = QStringLiteral("%1://127.0.0.1:%2/v1/serials").arg(scheme).arg(plain.Port());
        FServer->AnswerOnce(QStringLiteral("GET"), QStringLiteral("/v1/serials"), ExchangeRedirectAnswer(301, target));
        FRequest.WithRequestData(Url(QStringLiteral("/v1/serials")), ertGet);
        try {
            FRequest.PerformRequest(FClient);
            ADD_FAILURE() << "no error raised";
        } catch (const EERPRequestError& error) {
            // The message has to name the refused address, so that a user can see where the server
            // tried to send the client.
            EXPECT_TRUE(error.Message().contains(target)) << error.Message().toStdString();
        }
        EXPECT_EQ(FRequest.RequestException(), QStringLiteral("EERPRequestError"));
        // Only the first request arrived at the fake server; the refusal comes before a second
        // one.
        EXPECT_EQ(FServer->RequestCount(), 1);
    }
    // One look after the loop covers all three schemes, because a connection from any of them
    // would still be waiting in the queue.
    EXPECT_FALSE(plain.SomebodyConnected());
}

TEST_F(ERPRequestExchange, RedirectLoopEndsAfterTenRedirects)
{
    // This answer stays registered, so each new request for /loop is redirected again and only the
    // client's own limit ends the exchange.
    FServer->Answer(QStringLiteral("GET"), QStringLiteral("/loop"), ExchangeRedirectAnswer(307, QStringLiteral("/loop")));
    FRequest.WithRequestData(Url(QStringLiteral("/loop")), ertGet);
    try {
        FRequest.PerformRequest(FClient);
        ADD_FAILURE() << "no error raised";
    } catch (const EERPRequestError& error) {
        EXPECT_TRUE(error.Message().contains(QStringLiteral("Too many redirects"))) << error.Message().toStdString();
    }
    EXPECT_EQ(FRequest.RequestException(), QStringLiteral("EERPRequestError"));
    EXPECT_EQ(FServer->RequestCount(), 11); // the request and ten redirects

    // Ten redirects in a row are still followed.
    FServer->ClearRequests();
    // The addresses /hop0 to /hop9 each point to the next one, which makes exactly ten redirects;
    // /hop10 then gives the real answer as the eleventh request.
    for (int hop = 0; hop < 10; ++hop)
        FServer->Answer(QStringLiteral("GET"), QStringLiteral("/hop%1").arg(hop),
                        ExchangeRedirectAnswer(302, QStringLiteral("/hop%1").arg(hop + 1)));
    FServer->Answer(QStringLiteral("GET"), QStringLiteral("/hop10"), 200, R"({"ok":true})");
    FRequest.WithRequestData(Url(QStringLiteral("/hop0")), ertGet);
    ASSERT_TRUE(FRequest.PerformRequest(FClient));
    EXPECT_EQ(FRequest.StatusCode(), 200);
    EXPECT_EQ(FServer->RequestCount(), 11);
}

TEST_F(ERPRequestExchange, RedirectToAnotherHostDropsTheAuthorization)
{
    FClient.SetCustomHeader(QStringLiteral("Authorization"), QStringLiteral("Bearer t0ken"));
    // The second header is the control: it must reach the other host, so the client drops the
    // bearer alone and not all custom headers.
    FClient.SetCustomHeader(QStringLiteral("X-Trace"), QStringLiteral("7"));
    // The test certificate names both "localhost" and 127.0.0.1: one server, two hosts.
    FServer->Answer(QStringLiteral("GET"), QStringLiteral("/a"),
                    ExchangeRedirectAnswer(302, FServer->BaseUrl(QStringLiteral("localhost")) + QStringLiteral("/b")));
    FServer->Answer(QStringLiteral("GET"), QStringLiteral("/b"), 200, R"({"ok":true})");
    FRequest.WithRequestData(Url(QStringLiteral("/a")), ertGet);
    ASSERT_TRUE(FRequest.PerformRequest(FClient));
    const QList<testsupport::TFakeErpRequest> sent = FServer->Requests();
    ASSERT_EQ(sent.size(), 2);
    EXPECT_EQ(sent[0].Header(QStringLiteral("Authorization")), QStringLiteral("Bearer t0ken"));
    EXPECT_EQ(sent[1].Path, QStringLiteral("/b"));
    // The Host header proves that the second hop really went to the other name, although the same
    // server answers both.
    EXPECT_TRUE(sent[1].Header(QStringLiteral("Host")).startsWith(QStringLiteral("localhost")));
    EXPECT_FALSE(sent[1].HasHeader(QStringLiteral("Authorization")));
    EXPECT_EQ(sent[1].Header(QStringLiteral("X-Trace")), QStringLiteral("7"));
    // The client still sends it to the first host on its next exchange.
    EXPECT_EQ(FClient.CustomHeader(QStringLiteral("Authorization")), QStringLiteral("Bearer t0ken"));
}

// A redirect opens its connection with the settings of the first request: a server that only
// speaks TLS 1.3, or whose certificate the client's CA file does not vouch for, gets no request.
TEST_F(ERPRequestExchange, RedirectHopKeepsTheTlsSettings)
{
    struct TCase {
        const char* Name;
        testsupport::TTestTlsFiles Tls;
        bool Tls13Only;
    };
    // Each case has one cause for refusal. The TLS 1.3 server uses the certificates the client
    // already trusts, so only the protocol version can stop it; the other server keeps its usual
    // versions, so only its certificate can.
    const TCase cases[] = {
        {"TLS 1.3 only", FTls, true},
        {"signed by an unknown CA", testsupport::MakeTestTls(FDir.path(), false), false},
    };
    for (const TCase& test : cases) {
        SCOPED_TRACE(test.Name);
        testsupport::TTestHttpsServer other(test.Tls);
        if (test.Tls13Only) {
            // The minimum version has to be in force before the client connects. It is asserted
            // because a server that still spoke an older version would accept the client and test
            // nothing.
            ASSERT_EQ(SSL_CTX_set_min_proto_version(other.Server().ssl_context(), TLS1_3_VERSION), 1);
        }
        std::atomic<int> reached{0};
        // The pattern matches each path, so a GET that got through would be counted wherever it
        // was aimed.
        other.Server().Get(".*", [&reached](const httplib::Request&, httplib::Response& AResponse) {
            ++reached;
            AResponse.set_content("{}", "application/json");
        });
        FServer->AnswerOnce(QStringLiteral("GET"), QStringLiteral("/a"),
                            ExchangeRedirectAnswer(302, other.BaseUrl() + QStringLiteral("/b")));
        FRequest.WithRequestData(Url(QStringLiteral("/a")), ertGet);
        EXPECT_THROW(FRequest.PerformRequest(FClient), EERPTlsError);
        // The error alone would not prove enough; the counter shows that no request was handled
        // before the connection was refused.
        EXPECT_EQ(reached.load(), 0);
    }
}

TEST_F(ERPRequestExchange, AddressesThatAreNoHttpsAddressSendNothing)
{
    // The three addresses fail for different reasons: no scheme and host, a scheme other than
    // HTTPS, and HTTPS with an empty host.
    for (const QString& address : {QStringLiteral("/api/health"), QStringLiteral("http://127.0.0.1/api/health"),
                                   QStringLiteral("https:///api/health")}) {
        SCOPED_TRACE(address.toStdString());
        FRequest.WithRequestData(address, ertGet);
        EXPECT_THROW(FRequest.PerformRequest(FClient), EERPRequestError);
    }
    EXPECT_EQ(FServer->RequestCount(), 0);
}

// The server presents a certificate the client must refuse; no request may reach it.
TEST(ERPRequestCertificates, AnUntrustedOrMisnamedCertificateGetsNoRequest)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const testsupport::TTestTlsFiles trusted = testsupport::MakeTestTls(dir.path());
    struct TCase {
        const char* Name;
        testsupport::TTestTlsFiles Server;
        QString ClientCaFile;
    };
    const TCase cases[] = {
        {"signed by an unknown CA", testsupport::MakeTestTls(dir.path(), false), trusted.CaCertFile},
        {"trusted CA, other host name",
         testsupport::MakeTestTlsForNames(dir.path(), {QStringLiteral("erp.other.test"), QStringLiteral("127.0.0.2")},
                                          QStringLiteral("other-host")),
         trusted.CaCertFile},
        {"test CA not in the system store", trusted, QString()},
    };
    for (const TCase& test : cases) {
        SCOPED_TRACE(test.Name);
        // Server, client and request are new in each case, so neither a kept connection nor an old
        // request count can affect the next one.
        TFakeErpServer server(test.Server);
        server.Answer(QStringLiteral("GET"), QStringLiteral("/api/health"), 200, R"({"health":"OK"})");
        TERPHttpClient client;
        client.SetCaCertFile(test.ClientCaFile);
        TERPRequest request;
        request.WithRequestData(server.BaseUrl() + QStringLiteral("/api/health"), ertGet);
        EXPECT_THROW(request.PerformRequest(client), EERPTlsError);
        EXPECT_EQ(request.RequestException(), QStringLiteral("EERPTlsError"));
        EXPECT_EQ(server.RequestCount(), 0);
    }
    // The same client set-up reaches a server whose certificate is in order.
    TFakeErpServer good(trusted);
    // This is the counter-check: without it, a client that refused every server would pass all the
    // cases above.
    good.Answer(QStringLiteral("GET"), QStringLiteral("/api/health"), 200, R"({"health":"OK"})");
    TERPHttpClient client;
    client.SetCaCertFile(trusted.CaCertFile);
    TERPRequest request;
    // Connecting by the name localhost shows that a host name in the certificate is accepted as
    // well as the numeric address used by the other tests.
    request.WithRequestData(good.BaseUrl(QStringLiteral("localhost")) + QStringLiteral("/api/health"), ertGet);
    EXPECT_TRUE(request.PerformRequest(client));
    EXPECT_EQ(good.RequestCount(), 1);
}

} // namespace
} // namespace velmora::erp
