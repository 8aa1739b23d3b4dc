// Each exchange opens its own TLS connection to the host of its address, so that a time-out or a
// failed handshake never leaves a half-used connection behind for the next request.
#include "erp/ERPHttpClient.h"

#include <httplib.h>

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

} // namespace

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
    TERPHttpTarget target;
    if (!ERPHttpSplitUrl(AUrl, target))
        throw EERPRequestError(QStringLiteral("Not an HTTPS address: \"%1\"").arg(AUrl));

    httplib::SSLClient client(target.Host, target.Port);
    SSL_CTX* context = client.ssl_context();
    if (!context || SSL_CTX_set_min_proto_version(context, TLS1_2_VERSION) != 1 ||
        SSL_CTX_set_max_proto_version(context, TLS1_2_VERSION) != 1)
        throw EERPTlsError(QStringLiteral("TLS 1.2 is not available"));
    // The chain is checked against the CA file or the system's store, then the certificate's
    // names against the host; a failure ends the handshake before any request line is written.
    client.enable_server_certificate_verification(true);
    if (!FCaCertFile.isEmpty())
        client.set_ca_cert_path(FCaCertFile.toLocal8Bit().toStdString());
    client.set_follow_location(FFollowRedirects);
    client.set_url_encode(false); // queries arrive encoded; the library would re-encode "," and "+"
    client.set_keep_alive(false);
    client.set_read_timeout(static_cast<time_t>(FReadTimeoutMs / 1000),
                            static_cast<time_t>((FReadTimeoutMs % 1000) * 1000));

    httplib::Request request;
    request.method = AMethod.toStdString();
    request.path = target.PathAndQuery;
    request.set_header("User-Agent", FUserAgent.toStdString());
    if (!FAccept.isEmpty())
        request.set_header("Accept", FAccept.toStdString());
    for (const auto& header : FCustomHeaders)
        request.set_header(header.first.toStdString(), header.second.toStdString());
    const QString contentType = AContentType.isEmpty() ? FContentType : AContentType;
    if (!ABody.isEmpty() || AMethod == QLatin1String("POST") || AMethod == QLatin1String("PUT") ||
        AMethod == QLatin1String("PATCH")) {
        request.body = ABody.toStdString();
        if (!contentType.isEmpty())
            request.set_header("Content-Type", contentType.toStdString());
    }

    const httplib::Result result = client.send(request);
    if (!result)
        ERPHttpThrowFailure(result.error());
    TERPHttpAnswer answer;
    answer.StatusCode = result->status;
    if (answer.StatusCode >= 400)
        throw EERPProtocolError(answer.StatusCode, QStringLiteral("HTTP/1.1 %1 %2")
                                                       .arg(answer.StatusCode)
                                                       .arg(QString::fromStdString(result->reason)));
    if (AMethod != QLatin1String("HEAD"))
        answer.Body = QByteArray::fromStdString(result->body);
    return answer;
}

} // namespace velmora::erp
