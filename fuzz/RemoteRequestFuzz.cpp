// Fuzz target remote_request: the input is the body of a remote-control request. A body that the
// reader takes is answered with a document that loads again with the request's root element; when
// the request has a protocol element, the answer holds a "response" in it (the first one, when the request brought several) whose code, when
// present, is one of the protocol's codes followed by that code's text. One access key, "fuzz-key",
// is valid, so log-ins and the requests behind a token are reached; no callback is connected, so
// nothing outside the reply is started. A request whose "response" holds elements where the code
// or its text go is refused with EXMLSetup (the server answers it with HTTP status 500).
#include "FuzzSupport.h"

#include "app/services/RemoteControlProtocol.h"
#include "core/options/AuthKeyUnit.h"
#include "core/xml/XMLSetupUnit.h"

namespace remoterequestfuzz {
namespace {

using namespace velmora;

// Made once and never freed: destroyed at exit it would outlive the libraries' statics it uses.
app::TServerResponse& RemoteRequestResponse()
{
    static app::TAuthManager* auth = [] {
        auto* manager = new app::TAuthManager();
        manager->Initialize({core::TAuthKeyUtils::KeyDigest(QStringLiteral("fuzz-key"))});
        return manager;
    }();
    static app::TServerResponse* response = new app::TServerResponse(*auth);
    return *response;
}

QString RemoteRequestRootName(core::TXMLSetup& ASetup)
{
    return ASetup.GetNodeName(ASetup.StartNode());
}

} // namespace
} // namespace remoterequestfuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* AData, std::size_t ASize)
{
    using namespace remoterequestfuzz;
    return velmora::fuzz::RunInput([&] {
        velmora::fuzz::EnsureApplication();
        const QByteArray body(reinterpret_cast<const char*>(AData), static_cast<qsizetype>(ASize));
        app::TServerResponse& response = RemoteRequestResponse();
        if (!response.ParseRequestInfo(body))
            return;
        core::TXMLSetup request;
        VELMORA_FUZZ_CHECK_MSG(request.LoadFromString(body, false), QStringLiteral("the reader took a body that does not load"));

        QByteArray reply;
        try {
            VELMORA_FUZZ_CHECK(response.GetResponse(reply, [](const std::function<void()>& AWork) {
                AWork();
                return true;
            }));
        } catch (const core::EXMLSetup&) {
            return;
        }
        // The answer carries the request back, indented: with the nesting bounded it grows by a
        // bounded factor, never to tens of megabytes for one request.
        VELMORA_FUZZ_CHECK_MSG(reply.size() <= 80 * body.size() + 4096,
                               QStringLiteral("a %1-byte request answered with %2 bytes").arg(body.size()).arg(reply.size()));
        core::TXMLSetup answer;
        VELMORA_FUZZ_CHECK_MSG(answer.LoadFromString(reply, false),
                               QStringLiteral("the reply does not load: ") + velmora::fuzz::Visible(reply));
        VELMORA_FUZZ_CHECK(RemoteRequestRootName(answer) == RemoteRequestRootName(request));

        core::PVzNode protocol = answer.FindNode(answer.StartNode(), QStringLiteral("Velmora"));
        if (protocol == nullptr)
            return;
        core::PVzNode first = answer.FindNode(protocol, QStringLiteral("response"));
        VELMORA_FUZZ_CHECK_MSG(first != nullptr, QStringLiteral("no response element"));
        std::int32_t code = -1;
        answer.ReadInteger(first, QStringLiteral("code"), code, -1);
        if (code == -1)
            return;
        const QString text = app::TServerResponseHelper::GetResponseCodeDescription(code);
        VELMORA_FUZZ_CHECK_MSG(!text.isEmpty(), QStringLiteral("code %1 is not a protocol code").arg(code));
        QString description;
        answer.ReadString(first, QStringLiteral("description"), description, QString());
        VELMORA_FUZZ_CHECK_MSG(description == text, QStringLiteral("code %1 with the text ").arg(code) +
                                                         velmora::fuzz::Visible(description));
    });
}
