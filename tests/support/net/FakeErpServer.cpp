// The fake ERP records before it answers, so a test sees every request that reached it, also the
// ones it refuses. Multipart bodies are read through cpp-httplib's multipart reader part by part,
// which keeps their order.
#include "FakeErpServer.h"

#include <httplib.h>

#include <QUrl>

#include <chrono>
#include <deque>
#include <thread>

namespace velmora::testsupport {

struct TFakeErpServer::TState {
    mutable std::mutex Lock;
    QList<TFakeErpRequest> Requests;
    QMap<QString, TFakeErpAnswer> Answers;
    QMap<QString, std::deque<TFakeErpAnswer>> OnceAnswers;
};

namespace {

QString FakeErpKey(const QString& AMethod, const QString& APath) { return AMethod + QLatin1Char(' ') + APath; }

QString FakeErpDecode(const QString& AText)
{
    QByteArray bytes = AText.toUtf8();
    bytes.replace('+', ' ');
    return QUrl::fromPercentEncoding(bytes);
}

TFakeErpRequest FakeErpRecord(const httplib::Request& ARequest)
{
    TFakeErpRequest record;
    record.Method = QString::fromStdString(ARequest.method);
    const QString target = QString::fromStdString(ARequest.target);
    const qsizetype question = target.indexOf(QLatin1Char('?'));
    record.Path = question < 0 ? target : target.left(question);
    record.Query = question < 0 ? QString() : target.mid(question + 1);
    if (!record.Query.isEmpty())
        for (const QString& item : record.Query.split(QLatin1Char('&'))) {
            const qsizetype equals = item.indexOf(QLatin1Char('='));
            record.QueryItems.append({FakeErpDecode(equals < 0 ? item : item.left(equals)),
                                      equals < 0 ? QString() : FakeErpDecode(item.mid(equals + 1))});
        }
    for (const auto& [name, value] : ARequest.headers)
        record.Headers.append({QString::fromStdString(name), QString::fromStdString(value)});
    return record;
}

} // namespace

bool TFakeErpRequest::HasHeader(const QString& AName) const
{
    for (const auto& header : Headers)
        if (header.first.compare(AName, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

QString TFakeErpRequest::Header(const QString& AName) const
{
    for (const auto& header : Headers)
        if (header.first.compare(AName, Qt::CaseInsensitive) == 0)
            return header.second;
    return QString();
}

QStringList TFakeErpRequest::RawQueryItems() const
{
    return Query.isEmpty() ? QStringList() : Query.split(QLatin1Char('&'));
}

TFakeErpServer::TFakeErpServer(const TTestTlsFiles& ATls)
    : FState(std::make_shared<TState>()), FServer(std::make_unique<TTestHttpsServer>(ATls))
{
    std::shared_ptr<TState> state = FState;
    auto answer = [state](TFakeErpRequest ARecord, httplib::Response& AResponse) {
        TFakeErpAnswer reply;
        reply.Status = 404;
        reply.ContentType.clear();
        {
            std::lock_guard<std::mutex> lock(state->Lock);
            // HEAD answers as GET does, without the body.
            const QString method = ARecord.Method == QLatin1String("HEAD") ? QStringLiteral("GET") : ARecord.Method;
            const QString key = FakeErpKey(method, ARecord.Path);
            state->Requests.append(ARecord);
            auto once = state->OnceAnswers.find(key);
            if (once != state->OnceAnswers.end() && !once->empty()) {
                reply = once->front();
                once->pop_front();
            } else if (state->Answers.contains(key)) {
                reply = state->Answers.value(key);
            }
        }
        if (reply.DelayMs > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(reply.DelayMs));
        AResponse.status = reply.Status;
        for (const auto& header : reply.Headers)
            AResponse.set_header(header.first.toStdString(), header.second.toStdString());
        if (!reply.Body.isEmpty() || !reply.ContentType.isEmpty())
            AResponse.set_content(reply.Body.toStdString(), reply.ContentType.toStdString());
    };
    auto plain = [answer](const httplib::Request& ARequest, httplib::Response& AResponse) {
        TFakeErpRequest record = FakeErpRecord(ARequest);
        record.Body = QByteArray::fromStdString(ARequest.body);
        answer(std::move(record), AResponse);
    };
    auto withBody = [answer](const httplib::Request& ARequest, httplib::Response& AResponse,
                             const httplib::ContentReader& AReader) {
        TFakeErpRequest record = FakeErpRecord(ARequest);
        if (ARequest.is_multipart_form_data()) {
            AReader(
                [&record](const httplib::MultipartFormData& APart) {
                    record.Parts.append({QString::fromStdString(APart.name), QString::fromStdString(APart.filename),
                                         QString::fromStdString(APart.content_type), QByteArray()});
                    return true;
                },
                [&record](const char* AData, size_t ALength) {
                    record.Parts.last().Content.append(AData, static_cast<qsizetype>(ALength));
                    return true;
                });
        } else {
            AReader([&record](const char* AData, size_t ALength) {
                record.Body.append(AData, static_cast<qsizetype>(ALength));
                return true;
            });
        }
        answer(std::move(record), AResponse);
    };
    httplib::SSLServer& server = FServer->Server();
    server.Get(".*", plain);
    server.Options(".*", plain);
    server.Post(".*", withBody);
    server.Put(".*", withBody);
    server.Patch(".*", withBody);
    server.Delete(".*", withBody);
}

TFakeErpServer::~TFakeErpServer() { FServer.reset(); }

void TFakeErpServer::Answer(const QString& AMethod, const QString& APath, const TFakeErpAnswer& AAnswer)
{
    std::lock_guard<std::mutex> lock(FState->Lock);
    FState->Answers.insert(FakeErpKey(AMethod, APath), AAnswer);
}

void TFakeErpServer::Answer(const QString& AMethod, const QString& APath, int AStatus, const QByteArray& ABody)
{
    TFakeErpAnswer answer;
    answer.Status = AStatus;
    answer.Body = ABody;
    Answer(AMethod, APath, answer);
}

void TFakeErpServer::AnswerOnce(const QString& AMethod, const QString& APath, const TFakeErpAnswer& AAnswer)
{
    std::lock_guard<std::mutex> lock(FState->Lock);
    FState->OnceAnswers[FakeErpKey(AMethod, APath)].push_back(AAnswer);
}

QList<TFakeErpRequest> TFakeErpServer::Requests() const
{
    std::lock_guard<std::mutex> lock(FState->Lock);
    return FState->Requests;
}

int TFakeErpServer::RequestCount() const
{
    std::lock_guard<std::mutex> lock(FState->Lock);
    return static_cast<int>(FState->Requests.size());
}

TFakeErpRequest TFakeErpServer::LastRequest() const
{
    std::lock_guard<std::mutex> lock(FState->Lock);
    return FState->Requests.isEmpty() ? TFakeErpRequest() : FState->Requests.last();
}

void TFakeErpServer::ClearRequests()
{
    std::lock_guard<std::mutex> lock(FState->Lock);
    FState->Requests.clear();
}

} // namespace velmora::testsupport
