// The HTTPS GET against a test HTTPS server on 127.0.0.1 with a certificate of the test CA:
// bodies, redirects (followed, bounded, https only), failing statuses, untrusted and misnamed
// certificates and a server that stops answering.
#include "platform/http/HttpsGet.h"

#include "support/net/TestHttpsServer.h"
#include "support/net/TestTlsAuthority.h"

#include <QBuffer>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <httplib.h>

#include <thread>

namespace velmora::platform::http {
namespace {

class HttpsGet : public ::testing::Test {
protected:
    void SetUp() override
    {
        FTls = testsupport::MakeTestTls(FDir.filePath(QStringLiteral("tls")));
        FServer = std::make_unique<testsupport::TTestHttpsServer>(FTls);
        httplib::SSLServer& server = FServer->Server();
        server.Get("/file", [](const httplib::Request&, httplib::Response& AResponse) {
            AResponse.set_content(std::string(100000, 'b'), "application/zip");
        });
        server.Get("/hop/(\\d+)", [](const httplib::Request& ARequest, httplib::Response& AResponse) {
            const int left = std::stoi(ARequest.matches[1]);
            AResponse.set_redirect(left == 0 ? "/file" : "/hop/" + std::to_string(left - 1), 302);
        });
        server.Get("/plain", [this](const httplib::Request&, httplib::Response& AResponse) {
            AResponse.set_redirect("http://127.0.0.1:" + std::to_string(FServer->Port()) + "/file", 301);
        });
        server.Get("/missing", [](const httplib::Request&, httplib::Response& AResponse) {
            AResponse.status = 404;
            AResponse.set_content("not here", "text/plain");
        });
        server.Get("/headers/(\\d+)", [](const httplib::Request& ARequest, httplib::Response& AResponse) {
            for (int i = std::stoi(ARequest.matches[1]); i > 0; --i)
                AResponse.set_header("X-Line-" + std::to_string(i), "1");
            AResponse.set_content("body", "application/zip");
        });
        server.Get("/stall", [](const httplib::Request&, httplib::Response& AResponse) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1500));
            AResponse.set_content("late", "text/plain");
        });
    }

    THttpsGetOptions Options(int ATimeoutMs = 10000) const
    {
        THttpsGetOptions options;
        options.CaFile = FTls.CaCertFile;
        options.ReadTimeoutMs = ATimeoutMs;
        return options;
    }

    QTemporaryDir FDir;
    testsupport::TTestTlsFiles FTls;
    std::unique_ptr<testsupport::TTestHttpsServer> FServer;
};

TEST_F(HttpsGet, FollowsUpToTenRedirectsToTheBody)
{
    QBuffer body;
    body.open(QIODevice::WriteOnly);
    const THttpsGetResult result = platform::http::HttpsGet(FServer->BaseUrl() + QStringLiteral("/hop/9"), body, Options());
    ASSERT_TRUE(result.Ok) << result.Error.toStdString();
    EXPECT_EQ(result.Status, 200);
    EXPECT_EQ(body.data(), QByteArray(100000, 'b'));
    EXPECT_TRUE(result.FinalUrl.endsWith(QStringLiteral("/file")));

    QBuffer tooMany;
    tooMany.open(QIODevice::WriteOnly);
    const THttpsGetResult eleven = platform::http::HttpsGet(FServer->BaseUrl() + QStringLiteral("/hop/10"), tooMany, Options());
    EXPECT_FALSE(eleven.Ok);
    EXPECT_TRUE(eleven.Error.contains(QStringLiteral("redirects"))) << eleven.Error.toStdString();
    EXPECT_TRUE(tooMany.data().isEmpty());
}

TEST_F(HttpsGet, FailuresWriteNoBody)
{
    struct TCase {
        const char* Path;
        int Status;
        const char* ErrorPart;
    };
    const TCase cases[] = {
        {"/missing", 404, "404"},
        {"/plain", 301, "non-https"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Path);
        QBuffer body;
        body.open(QIODevice::WriteOnly);
        const THttpsGetResult result =
            platform::http::HttpsGet(FServer->BaseUrl() + QString::fromLatin1(c.Path), body, Options());
        EXPECT_FALSE(result.Ok);
        EXPECT_EQ(result.Status, c.Status);
        EXPECT_TRUE(result.Error.contains(QString::fromLatin1(c.ErrorPart))) << result.Error.toStdString();
        EXPECT_TRUE(body.data().isEmpty());
    }
    QBuffer body;
    body.open(QIODevice::WriteOnly);
    EXPECT_FALSE(platform::http::HttpsGet(QStringLiteral("http://127.0.0.1:%1/file").arg(FServer->Port()), body, Options()).Ok);
}

TEST_F(HttpsGet, AnAnswerWithMoreThanAHundredHeaderLinesIsRefused)
{
    // The test server adds Content-Type, Content-Length and Keep-Alive (or Connection) lines.
    const struct {
        int Lines;
        bool Ok;
    } cases[] = {{90, true}, {150, false}};
    for (const auto& item : cases) {
        SCOPED_TRACE(item.Lines);
        QBuffer body;
        body.open(QIODevice::WriteOnly);
        const THttpsGetResult result =
            platform::http::HttpsGet(FServer->BaseUrl() + QStringLiteral("/headers/%1").arg(item.Lines), body, Options());
        EXPECT_EQ(result.Ok, item.Ok) << result.Error.toStdString();
        EXPECT_EQ(body.data(), item.Ok ? QByteArray("body") : QByteArray());
        if (!item.Ok) {
            EXPECT_TRUE(result.Error.contains(QStringLiteral("more than 100 header lines"))) << result.Error.toStdString();
        }
    }
}

TEST_F(HttpsGet, AStalledAnswerEndsAtTheReadTimeOut)
{
    QBuffer body;
    body.open(QIODevice::WriteOnly);
    QElapsedTimer timer;
    timer.start();
    const THttpsGetResult result = platform::http::HttpsGet(FServer->BaseUrl() + QStringLiteral("/stall"), body, Options(300));
    EXPECT_FALSE(result.Ok);
    EXPECT_LT(timer.elapsed(), 1400);
    EXPECT_EQ(result.Status, -1);
    EXPECT_FALSE(result.Error.isEmpty());
}

TEST(HttpsGetCertificates, UntrustedOrMisnamedServersGetNoRequest)
{
    QTemporaryDir dir;
    const testsupport::TTestTlsFiles untrusted = testsupport::MakeTestTls(dir.filePath(QStringLiteral("u")), false);
    const testsupport::TTestTlsFiles otherName = testsupport::MakeTestTlsForNames(
        dir.filePath(QStringLiteral("n")), {QStringLiteral("firmware.example.invalid")}, QStringLiteral("n"));
    for (const testsupport::TTestTlsFiles* tls : {&untrusted, &otherName}) {
        testsupport::TTestHttpsServer server(*tls);
        int requests = 0;
        server.Server().Get("/file", [&](const httplib::Request&, httplib::Response& AResponse) {
            ++requests;
            AResponse.set_content("secret", "text/plain");
        });
        QBuffer body;
        body.open(QIODevice::WriteOnly);
        THttpsGetOptions options;
        options.CaFile = tls->CaCertFile;
        const THttpsGetResult result = platform::http::HttpsGet(server.BaseUrl() + QStringLiteral("/file"), body, options);
        EXPECT_FALSE(result.Ok);
        EXPECT_TRUE(result.Error.contains(QStringLiteral("SSL"), Qt::CaseInsensitive) ||
                    result.Error.contains(QStringLiteral("certificate"), Qt::CaseInsensitive))
            << result.Error.toStdString();
        EXPECT_EQ(requests, 0);
        EXPECT_TRUE(body.data().isEmpty());
    }
}

} // namespace
} // namespace velmora::platform::http
