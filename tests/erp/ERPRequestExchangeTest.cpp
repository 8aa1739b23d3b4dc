// One request against the fake ERP over real TLS: method, address, query, headers and body as
// they arrive; error answers recorded and raised with the body dropped; read time-outs; the
// certificate chain and the host name checked before anything is sent; redirects followed.
#include "erp/ERPHttpClient.h"
#include "erp/ERPRequest.h"

#include "support/QtPrinters.h"
#include "support/net/FakeErpServer.h"

#include <QBuffer>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace velmora::erp {
namespace {

using testsupport::TFakeErpAnswer;
using testsupport::TFakeErpServer;

class ERPRequestExchange : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(FDir.isValid());
        FTls = testsupport::MakeTestTls(FDir.path());
        FServer = std::make_unique<TFakeErpServer>(FTls);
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
    EXPECT_TRUE(FRequest.RequestException().isEmpty());
    EXPECT_TRUE(FRequest.IsClientError());
}

TEST_F(ERPRequestExchange, BodiesOfPostPutPatchAndTheFormOfAPostWithoutStream)
{
    for (const char* method : {"POST", "PUT", "PATCH"})
        FServer->Answer(QString::fromLatin1(method), QStringLiteral("/v1/x"), 201, R"({"ok":true})");
    QBuffer body;
    body.setData(R"({"serial_number":"Ä1"})");
    body.open(QIODevice::ReadOnly);
    const std::pair<TERPRequestType, const char*> methods[] = {{ertPost, "POST"}, {ertPut, "PUT"}, {ertPatch, "PATCH"}};
    for (const auto& [type, text] : methods) {
        SCOPED_TRACE(text);
        FRequest.Clear();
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
    FRequest.WithRequestData(Url(QStringLiteral("/v1/media")), ertPost).WithRequestStream(&form);
    ASSERT_TRUE(FRequest.PerformRequest(FClient));
    const testsupport::TFakeErpRequest sent = FServer->LastRequest();
    ASSERT_EQ(sent.Parts.size(), 3);
    EXPECT_EQ(sent.Parts[0].Name, QStringLiteral("model_id"));
    EXPECT_EQ(sent.Parts[0].Content, QByteArray("42"));
    EXPECT_EQ(sent.Parts[1].FileName, QStringLiteral("r.xml"));
    EXPECT_EQ(sent.Parts[1].ContentType, QStringLiteral("application/xml"));
    EXPECT_EQ(sent.Parts[1].Content, QByteArray("<x/>"));
    EXPECT_EQ(sent.Parts[2].ContentType, QStringLiteral("application/json; charset=utf-8"));
    EXPECT_TRUE(FRequest.GetFullRequestStatus().contains(QStringLiteral("(TIdMultiPartFormDataStream)")));
}

TEST_F(ERPRequestExchange, HeadAndUndefinedMethod)
{
    FServer->Answer(QStringLiteral("GET"), QStringLiteral("/api/health"), 200, R"({"health":"OK"})");
    FRequest.WithRequestData(Url(QStringLiteral("/api/health")), ertHead);
    ASSERT_TRUE(FRequest.PerformRequest(FClient));
    EXPECT_EQ(FRequest.StatusCode(), 200);
    EXPECT_TRUE(FRequest.Response().isEmpty());
    EXPECT_EQ(FServer->LastRequest().Method, QStringLiteral("HEAD"));

    FServer->ClearRequests();
    FRequest.Clear();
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
    slow.DelayMs = 1500;
    FServer->Answer(QStringLiteral("GET"), QStringLiteral("/api/health"), slow);
    FClient.SetReadTimeoutMs(200);
    FRequest.WithRequestData(Url(QStringLiteral("/api/health")), ertGet);
    EXPECT_THROW(FRequest.PerformRequest(FClient), EERPReadTimeout);
    EXPECT_EQ(FRequest.RequestException(), QStringLiteral("EERPReadTimeout"));
    EXPECT_EQ(FRequest.StatusCode(), -1);
    EXPECT_TRUE(FRequest.IsServerError());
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
    EXPECT_EQ(FServer->RequestCount(), 2);
}

TEST_F(ERPRequestExchange, AddressesThatAreNoHttpsAddressSendNothing)
{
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
    good.Answer(QStringLiteral("GET"), QStringLiteral("/api/health"), 200, R"({"health":"OK"})");
    TERPHttpClient client;
    client.SetCaCertFile(trusted.CaCertFile);
    TERPRequest request;
    request.WithRequestData(good.BaseUrl(QStringLiteral("localhost")) + QStringLiteral("/api/health"), ertGet);
    EXPECT_TRUE(request.PerformRequest(client));
    EXPECT_EQ(good.RequestCount(), 1);
}

} // namespace
} // namespace velmora::erp
