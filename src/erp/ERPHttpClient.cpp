// Each exchange opens its own TLS connection to the host of its address, so that a time-out or a
// failed handshake never leaves a half-used connection behind for the next request. A redirect
// opens the next connection with the same settings.
#include "erp/ERPHttpClient.h"

#include "platform/http/BoundedTlsStream.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QThread>
#include <QUrl>

#include <atomic>
#include <exception>

#include <httplib.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

#include <openssl/ssl.h>

namespace velmora::erp {
namespace {

struct TERPHttpTarget {
    std::string Host;
    int Port = 443;
    std::string PathAndQuery;
};

// "https://host[:port][/path][?query]"; the path and query stay byte for byte as given.
bool ERPHttpSplitUrl(const QString& AUrl, TERPHttpTarget& ATarget)
{
    const QString scheme = QStringLiteral("https://");
    if (!AUrl.startsWith(scheme, Qt::CaseInsensitive))
        return false;
    const QString rest = AUrl.mid(scheme.size());
    qsizetype end = rest.size();
    for (const QChar stop : {QLatin1Char('/'), QLatin1Char('?'), QLatin1Char('#')}) {
        const qsizetype at = rest.indexOf(stop);
        if (at >= 0 && at < end)
            end = at;
    }
    const QString authority = rest.left(end);
    QString path = rest.mid(end);
    if (authority.isEmpty() || authority.contains(QLatin1Char('@')) || path.contains(QLatin1Char('#')))
        return false;
    QString host = authority;
    const qsizetype colon = authority.lastIndexOf(QLatin1Char(':'));
    if (colon >= 0 && !authority.endsWith(QLatin1Char(']'))) {
        bool ok = false;
        const int port = authority.mid(colon + 1).toInt(&ok);
        if (!ok || port <= 0 || port > 65535)
            return false;
        ATarget.Port = port;
        host = authority.left(colon);
    }
    if (host.startsWith(QLatin1Char('[')) && host.endsWith(QLatin1Char(']')))
        host = host.mid(1, host.size() - 2);
    if (host.isEmpty())
        return false;
    if (path.isEmpty() || path.startsWith(QLatin1Char('?')))
        path.prepend(QLatin1Char('/'));
    for (const QChar c : path)
        if (c.unicode() <= 0x20 || c.unicode() >= 0x7F)
            return false; // the caller encodes its queries; a raw blank or control would break the line
    ATarget.Host = host.toStdString();
    ATarget.PathAndQuery = path.toStdString();
    return true;
}

[[noreturn]] void ERPHttpThrowFailure(httplib::Error AError)
{
    const QString message = QString::fromStdString(httplib::to_string(AError));
    switch (AError) {
    case httplib::Error::Read:
        throw EERPReadTimeout(QStringLiteral("Read timed out or connection closed: %1").arg(message));
    case httplib::Error::SSLConnection:
    case httplib::Error::SSLLoadingCerts:
    case httplib::Error::SSLServerVerification:
        throw EERPTlsError(message);
    default:
        throw EERPSocketError(message);
    }
}

// Redirects followed in a row before the exchange is given up.
constexpr int ERPHttpMaxRedirects = 10;

bool ERPHttpIsFollowedRedirect(int AStatus)
{
    return AStatus == 301 || AStatus == 302 || AStatus == 303 || AStatus == 307 || AStatus == 308;
}

// Scheme (always https here), host and port; host names compare without case.
bool ERPHttpSameOrigin(const TERPHttpTarget& AFirst, const TERPHttpTarget& ASecond)
{
    return AFirst.Port == ASecond.Port &&
           QString::fromStdString(AFirst.Host).compare(QString::fromStdString(ASecond.Host), Qt::CaseInsensitive) == 0;
}

// The absolute address of a Location header, relative ones resolved against the address that
// answered (RFC 3986, section 5); the fragment is not sent and is dropped.
QString ERPHttpResolveLocation(const QString& ACurrentUrl, const QString& ALocation)
{
    const QUrl location(ALocation, QUrl::TolerantMode);
    const QUrl resolved = QUrl(ACurrentUrl, QUrl::TolerantMode).resolved(location).adjusted(QUrl::RemoveFragment);
    return resolved.toString(QUrl::FullyEncoded);
}

// One request of an exchange: the first, or one that follows a redirect.
struct TERPHttpHop {
    QString Method;
    TERPHttpTarget Target;
    QByteArray Body;
    QString ContentType;
};

// How one hop ended when the library gives no answer of its own.
struct TERPHttpHopLimits {
    std::chrono::steady_clock::time_point Deadline;
    std::int64_t MaxBytes = 0;
    bool DeadlinePassed = false; // set by the watchdog
    bool TooLarge = false;
    bool HeadTooLarge = false;
};

// The head of an answer (its status line and header lines) the client takes at most.
constexpr platform::http::THttpHeadLimits ERPHttpAnswerHeadLimits{201, 64 * 1024};

// Sends AHop on a TLS connection of its own with the client's TLS, time-out and header settings.
// The Authorization header goes only to the scheme, host and port of the exchange's first request.
// The answer body is taken into ABody, at most ALimits.MaxBytes of it; a watchdog ends the
// connection when ALimits.Deadline passes first.
httplib::Result ERPHttpSendHop(const TERPHttpClient& AClient, const QList<QPair<QString, QString>>& ACustomHeaders,
                               const TERPHttpHop& AHop, bool ASameOrigin, TERPHttpHopLimits& ALimits, std::string& ABody)
{
    platform::http::TBoundedSslClient client(AHop.Target.Host, AHop.Target.Port, ERPHttpAnswerHeadLimits,
                                             std::chrono::milliseconds(AClient.ReadTimeoutMs()));
    SSL_CTX* context = client.ssl_context();
    if (!context || SSL_CTX_set_min_proto_version(context, TLS1_2_VERSION) != 1 ||
        SSL_CTX_set_max_proto_version(context, TLS1_2_VERSION) != 1)
        throw EERPTlsError(QStringLiteral("TLS 1.2 is not available"));
    // The chain is checked against the CA file or the system's store, then the certificate's
    // names against the host; a failure ends the handshake before any request line is written.
    client.enable_server_certificate_verification(true);
    if (!AClient.CaCertFile().isEmpty())
        client.set_ca_cert_path(AClient.CaCertFile().toLocal8Bit().toStdString());
    // Redirects are followed by Send, hop by hop with these settings; the library's own
    // following would open a client without them.
    client.set_follow_location(false);
    client.set_url_encode(false); // queries arrive encoded; the library would re-encode "," and "+"
    client.set_keep_alive(false);
    client.set_read_timeout(static_cast<time_t>(AClient.ReadTimeoutMs() / 1000),
                            static_cast<time_t>((AClient.ReadTimeoutMs() % 1000) * 1000));
    client.set_connection_timeout(static_cast<time_t>(AClient.ConnectTimeoutMs() / 1000),
                                  static_cast<time_t>((AClient.ConnectTimeoutMs() % 1000) * 1000));

    httplib::Request request;
    request.method = AHop.Method.toStdString();
    request.path = AHop.Target.PathAndQuery;
    request.set_header("User-Agent", AClient.UserAgent().toStdString());
    if (!AClient.Accept().isEmpty())
        request.set_header("Accept", AClient.Accept().toStdString());
    for (const auto& header : ACustomHeaders) {
        if (!ASameOrigin && header.first.compare(QLatin1String("Authorization"), Qt::CaseInsensitive) == 0)
            continue;
        request.set_header(header.first.toStdString(), header.second.toStdString());
    }
    const QString contentType = AHop.ContentType.isEmpty() ? AClient.ContentType() : AHop.ContentType;
    if (!AHop.Body.isEmpty() || AHop.Method == QLatin1String("POST") || AHop.Method == QLatin1String("PUT") ||
        AHop.Method == QLatin1String("PATCH")) {
        request.body = AHop.Body.toStdString();
        if (!contentType.isEmpty())
            request.set_header("Content-Type", contentType.toStdString());
    }
    ABody.clear();
    request.content_receiver = [&ALimits, &ABody](const char* AData, std::size_t ALength, std::uint64_t, std::uint64_t) {
        if (static_cast<std::int64_t>(ABody.size() + ALength) > ALimits.MaxBytes) {
            ALimits.TooLarge = true;
            return false;
        }
        ABody.append(AData, ALength);
        return true;
    };

    // The library bounds each read, not the whole exchange: a server that sends a byte now and
    // then would hold it for as long as it likes. The watchdog stops the client at the deadline.
    std::mutex lock;
    std::condition_variable changed;
    bool done = false;
    std::thread watchdog([&]() {
        std::unique_lock guard(lock);
        if (!changed.wait_until(guard, ALimits.Deadline, [&]() { return done; })) {
            ALimits.DeadlinePassed = true;
            client.stop();
        }
    });
    httplib::Result result = client.send(request);
    {
        const std::lock_guard guard(lock);
        done = true;
    }
    changed.notify_all();
    watchdog.join();
    ALimits.HeadTooLarge = client.HeadRefused();
    return result;
}

std::mutex GERPWaitHookLock;
TERPWaitHook GERPWaitHook;

TERPWaitHook ERPHttpWaitHook()
{
    const std::lock_guard lock(GERPWaitHookLock);
    return GERPWaitHook;
}

// Tells the wait hook of one exchange, its end also when the exchange raises.
class TERPHttpWaiting {
public:
    explicit TERPHttpWaiting(bool ATells) : FHook(ATells ? ERPHttpWaitHook() : TERPWaitHook())
    {
        if (FHook)
            FHook(true);
    }
    ~TERPHttpWaiting()
    {
        if (FHook)
            FHook(false);
    }
    TERPHttpWaiting(const TERPHttpWaiting&) = delete;
    TERPHttpWaiting& operator=(const TERPHttpWaiting&) = delete;

private:
    TERPWaitHook FHook;
};

} // namespace

void SetERPWaitHook(TERPWaitHook AHook)
{
    const std::lock_guard lock(GERPWaitHookLock);
    GERPWaitHook = std::move(AHook);
}

TERPHttpClient::TERPHttpClient() : FUserAgent(DefaultUserAgent()) {}

QString TERPHttpClient::DefaultUserAgent() { return QStringLiteral("cpp-httplib/" CPPHTTPLIB_VERSION); }

void TERPHttpClient::SetCustomHeader(const QString& AName, const QString& AValue)
{
    for (auto& header : FCustomHeaders)
        if (header.first.compare(AName, Qt::CaseInsensitive) == 0) {
            header.second = AValue;
            return;
        }
    FCustomHeaders.append({AName, AValue});
}

void TERPHttpClient::RemoveCustomHeader(const QString& AName)
{
    FCustomHeaders.removeIf([&](const QPair<QString, QString>& AHeader) {
        return AHeader.first.compare(AName, Qt::CaseInsensitive) == 0;
    });
}

QString TERPHttpClient::CustomHeader(const QString& AName) const
{
    for (const auto& header : FCustomHeaders)
        if (header.first.compare(AName, Qt::CaseInsensitive) == 0)
            return header.second;
    return QString();
}

bool TERPHttpClient::HasCustomHeader(const QString& AName) const
{
    for (const auto& header : FCustomHeaders)
        if (header.first.compare(AName, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

TERPHttpAnswer TERPHttpClient::Send(const QString& AMethod, const QString& AUrl, const QByteArray& ABody,
                                    const QString& AContentType)
{
    QCoreApplication* application = QCoreApplication::instance();
    TERPHttpTarget target;
    if (application == nullptr || QThread::currentThread() != application->thread() || !ERPHttpSplitUrl(AUrl, target))
        return SendOnThisThread(AMethod, AUrl, ABody, AContentType);
    // On the user-interface thread the exchange runs on a thread of its own (with a copy of this
    // client's settings), while this thread goes on painting and running its timers; input waits
    // until the exchange has ended, so that nothing the operator does starts on top of it.
    const TERPWaitHook hook = ERPHttpWaitHook();
    if (hook)
        hook(true);
    struct TERPHttpWaitEnd {
        const TERPWaitHook& Hook;
        ~TERPHttpWaitEnd()
        {
            if (Hook)
                Hook(false);
        }
    } waitEnd{hook};
    TERPHttpClient settings = *this;
    TERPHttpAnswer answer;
    std::exception_ptr error;
    std::atomic<bool> done{false};
    QEventLoop loop;
    std::thread exchange([&]() {
        try {
            answer = settings.SendOnThisThread(AMethod, AUrl, ABody, AContentType, false);
        } catch (...) {
            error = std::current_exception();
        }
        done.store(true);
        QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
    });
    while (!done.load())
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    exchange.join();
    if (error)
        std::rethrow_exception(error);
    return answer;
}

TERPHttpAnswer TERPHttpClient::SendOnThisThread(const QString& AMethod, const QString& AUrl, const QByteArray& ABody,
                                                const QString& AContentType, bool ATellsWaitHook) const
{
    TERPHttpTarget origin;
    if (!ERPHttpSplitUrl(AUrl, origin))
        throw EERPRequestError(QStringLiteral("Not an HTTPS address: \"%1\"").arg(AUrl));

    const TERPHttpWaiting waiting(ATellsWaitHook);
    TERPHttpHop hop{AMethod, origin, ABody, AContentType};
    QString url = AUrl;
    TERPHttpHopLimits limits;
    limits.Deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(FRequestDeadlineMs);
    limits.MaxBytes = FMaxAnswerBytes;
    std::string body;
    for (int redirects = 0;; ++redirects) {
        const httplib::Result result =
            ERPHttpSendHop(*this, FCustomHeaders, hop, ERPHttpSameOrigin(origin, hop.Target), limits, body);
        if (limits.HeadTooLarge)
            throw EERPReadTimeout(QStringLiteral("The answer from \"%1\" has more than %2 header lines or %3 bytes of "
                                                 "header; it was not taken")
                                      .arg(url)
                                      .arg(ERPHttpAnswerHeadLimits.MaxLines - 1)
                                      .arg(ERPHttpAnswerHeadLimits.MaxBytes));
        if (limits.TooLarge)
            throw EERPReadTimeout(QStringLiteral("The answer from \"%1\" is larger than %2 bytes; it was not taken")
                                      .arg(url)
                                      .arg(FMaxAnswerBytes));
        if (!result && limits.DeadlinePassed)
            throw EERPReadTimeout(QStringLiteral("No complete answer from \"%1\" within %2 s")
                                      .arg(url)
                                      .arg(static_cast<double>(FRequestDeadlineMs) / 1000.0));
        if (!result)
            ERPHttpThrowFailure(result.error());
        const int status = result->status;
        const QString location = QString::fromUtf8(result->get_header_value("Location"));
        if (FFollowRedirects && ERPHttpIsFollowedRedirect(status) && !location.trimmed().isEmpty()) {
            if (redirects >= ERPHttpMaxRedirects)
                throw EERPRequestError(QStringLiteral("Too many redirects: more than %1 from \"%2\"")
                                           .arg(ERPHttpMaxRedirects)
                                           .arg(AUrl));
            const QString next = ERPHttpResolveLocation(url, location.trimmed());
            TERPHttpTarget target;
            if (!ERPHttpSplitUrl(next, target))
                throw EERPRequestError(
                    QStringLiteral("Redirect from \"%1\" to \"%2\" refused: only HTTPS addresses are followed")
                        .arg(url, next));
            // 303 asks for the answer by GET; 301 and 302 are taken the same way after a POST, as
            // browsers do. 307 and 308 repeat the request with its method and body.
            const bool toGet = status == 303 ? hop.Method != QLatin1String("HEAD")
                                             : (status == 301 || status == 302) && hop.Method == QLatin1String("POST");
            if (toGet) {
                hop.Method = QStringLiteral("GET");
                hop.Body.clear();
                hop.ContentType.clear();
            }
            hop.Target = target;
            url = next;
            continue;
        }
        TERPHttpAnswer answer;
        answer.StatusCode = status;
        if (answer.StatusCode >= 400)
            throw EERPProtocolError(answer.StatusCode, QStringLiteral("HTTP/1.1 %1 %2")
                                                           .arg(answer.StatusCode)
                                                           .arg(QString::fromStdString(result->reason)));
        if (hop.Method != QLatin1String("HEAD"))
            answer.Body = QByteArray::fromStdString(body);
        return answer;
    }
}

} // namespace velmora::erp
