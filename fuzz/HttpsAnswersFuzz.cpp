// Fuzz target https_answers: the answers of the identity service and of the ERP as they arrive over
// HTTPS, from a server on 127.0.0.1 with a certificate of a CA made at start. The first byte
// chooses the call, the second the status of the answer, the rest is its body.
//   0, 1  a token answer (code exchange, refresh): one that is taken holds the answer's access
//         token; its expiry is none only when the answer gives no lifetime; a refresh answer
//         without a refresh token keeps the one held.
//   2     an introspection answer: the token counts as active only when the answer says so.
//   3     the user information: taken only as a JSON object, as it came.
//   4     an ERP answer: a success keeps the body as its response, which the ERP's reader holds
//         when it is a JSON document; an error status is raised with that status.
// A failure of the identity calls never names a held token in the last error.
#include "FuzzSupport.h"

#include "TestHttpsServer.h"
#include "TestTlsAuthority.h"

#include "erp/ERPHttpClient.h"
#include "erp/ERPRequest.h"
#include "platform/login/IdentityService.h"
#include "platform/login/MkSysLib.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <httplib.h>

#include <mutex>

namespace httpsanswersfuzz {
namespace {

using namespace velmora;

constexpr int KHttpsAnswersStatuses[] = {200, 200, 200, 201, 400, 401, 404, 500};
const std::string KHttpsAnswersAccess = "held-access-secret";
const std::string KHttpsAnswersRefresh = "held-refresh-secret";

struct THttpsAnswersServer {
    std::mutex Lock;
    int Status = 200;
    std::string Body;
    testsupport::TTestTlsFiles Tls;
    std::unique_ptr<testsupport::TTestHttpsServer> Server;
    mk_clerk_config Config;
};

// Made once and never freed: its thread serves the whole run.
THttpsAnswersServer& HttpsAnswersServer()
{
    static THttpsAnswersServer* server = [] {
        auto* s = new THttpsAnswersServer;
        static QTemporaryDir folder;
        s->Tls = testsupport::MakeTestTls(folder.path());
        s->Server = std::make_unique<testsupport::TTestHttpsServer>(s->Tls);
        const auto answer = [s](const httplib::Request&, httplib::Response& AResponse) {
            std::lock_guard<std::mutex> guard(s->Lock);
            AResponse.status = s->Status;
            AResponse.set_content(s->Body, "application/json");
        };
        s->Server->Server().Get(".*", answer);
        s->Server->Server().Post(".*", answer);
        s->Config.ClientId = "fuzz-client";
        s->Config.ServiceAddress = s->Server->BaseUrl();
        s->Config.CaFile = s->Tls.CaCertFile;
        return s;
    }();
    return *server;
}

platform::login::TLoginTokenSet HttpsAnswersHeldTokens()
{
    platform::login::TLoginTokenSet tokens;
    tokens.AccessToken = KHttpsAnswersAccess;
    tokens.RefreshToken = KHttpsAnswersRefresh;
    return tokens;
}

void HttpsAnswersTokens(const std::string& ABody, bool ARefresh)
{
    const platform::login::TIdentityService service(HttpsAnswersServer().Config);
    platform::login::TLoginTokenSet tokens;
    mk_clerk_pkce pkce;
    pkce.Verifier = "verifier";
    const std::int32_t code = ARefresh ? service.Refresh(HttpsAnswersHeldTokens(), tokens)
                                       : service.ExchangeCode("code", pkce, 5000, tokens);
    if (code != MK_OK)
        return;
    const QJsonObject answer = QJsonDocument::fromJson(QByteArray::fromStdString(ABody)).object();
    VELMORA_FUZZ_CHECK(!tokens.AccessToken.empty());
    VELMORA_FUZZ_CHECK(tokens.AccessToken == answer.value(QStringLiteral("access_token")).toString().toStdString());
    VELMORA_FUZZ_CHECK_MSG(answer.contains(QStringLiteral("expires_in")) == (tokens.ExpiresAt != 0),
                           QStringLiteral("expiry %1").arg(tokens.ExpiresAt));
    if (ARefresh && answer.value(QStringLiteral("refresh_token")).toString().isEmpty())
        VELMORA_FUZZ_CHECK(tokens.RefreshToken == KHttpsAnswersRefresh);
}

void HttpsAnswersVerify(const std::string& ABody, int AStatus)
{
    const platform::login::TIdentityService service(HttpsAnswersServer().Config);
    if (service.Verify(HttpsAnswersHeldTokens()) != MK_OK)
        return;
    VELMORA_FUZZ_CHECK(AStatus == 200);
    VELMORA_FUZZ_CHECK(QJsonDocument::fromJson(QByteArray::fromStdString(ABody)).object().value(QStringLiteral("active")) == true);
}

void HttpsAnswersUserInfo(const std::string& ABody)
{
    const platform::login::TIdentityService service(HttpsAnswersServer().Config);
    std::string json;
    if (service.UserInfo(HttpsAnswersHeldTokens(), json) != MK_OK)
        return;
    VELMORA_FUZZ_CHECK(json == ABody);
    VELMORA_FUZZ_CHECK(QJsonDocument::fromJson(QByteArray::fromStdString(json)).isObject());
}

void HttpsAnswersErp(const std::string& ABody, int AStatus)
{
    erp::TERPHttpClient client;
    client.SetCaCertFile(HttpsAnswersServer().Tls.CaCertFile);
    erp::TERPRequest request;
    request.WithRequestData(HttpsAnswersServer().Server->BaseUrl() + QStringLiteral("/api/serials"), erp::ertGet,
                            {QStringLiteral("limit=1000")});
    try {
        VELMORA_FUZZ_CHECK(request.PerformRequest(client));
    } catch (const erp::EERPProtocolError& e) {
        VELMORA_FUZZ_CHECK_MSG(AStatus >= 400 && e.StatusCode() == AStatus && request.StatusCode() == AStatus,
                               QStringLiteral("status %1 raised as %2").arg(AStatus).arg(e.StatusCode()));
        return;
    } catch (const erp::EERPError& e) {
        velmora::fuzz::FailCheck("the exchange completes", __FILE__, __LINE__, e.Message());
    }
    VELMORA_FUZZ_CHECK(AStatus < 400 && request.StatusCode() == AStatus);
    const QByteArray body = QByteArray::fromStdString(ABody);
    VELMORA_FUZZ_CHECK(request.Response() == QString::fromUtf8(body));
    const QJsonDocument document = QJsonDocument::fromJson(request.Response().toUtf8());
    if (document.isObject() || document.isArray())
        VELMORA_FUZZ_CHECK(request.Json().IsValid());
    (void)request.GetFullRequestStatus();
}

} // namespace
} // namespace httpsanswersfuzz

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    using namespace httpsanswersfuzz;
    velmora::fuzz::EnsureApplication();
    (void)HttpsAnswersServer();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* AData, std::size_t ASize)
{
    using namespace httpsanswersfuzz;
    return velmora::fuzz::RunInput([&] {
        velmora::fuzz::TFuzzInput input(AData, ASize);
        const std::uint8_t call = input.Byte() % 5;
        const int status = KHttpsAnswersStatuses[input.Byte() % std::size(KHttpsAnswersStatuses)];
        const QByteArray rest = input.Rest();
        const std::string body(rest.constData(), static_cast<std::size_t>(rest.size()));
        THttpsAnswersServer& server = HttpsAnswersServer();
        {
            std::lock_guard<std::mutex> guard(server.Lock);
            server.Status = status;
            server.Body = body;
        }
        platform::login::SetLoginLastError(std::string());
        switch (call) {
        case 0: HttpsAnswersTokens(body, false); break;
        case 1: HttpsAnswersTokens(body, true); break;
        case 2: HttpsAnswersVerify(body, status); break;
        case 3: HttpsAnswersUserInfo(body); break;
        default: HttpsAnswersErp(body, status); return;
        }
        const std::string error = platform::login::LoginLastError();
        for (const std::string& secret : {KHttpsAnswersAccess, KHttpsAnswersRefresh})
            VELMORA_FUZZ_CHECK_MSG(body.find(secret) != std::string::npos || error.find(secret) == std::string::npos,
                                   QString::fromStdString(error));
    });
}
