// The HTTPS GET on cpp-httplib: redirects are followed here, not by the library, so that every
// step is checked (https only, a bounded count) and each new host is verified as the first was.
#include "platform/http/HttpsGet.h"

#include "platform/http/BoundedTlsStream.h"

#include <QFile>
#include <QIODevice>
#include <QUrl>

#include <httplib.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

namespace velmora::platform::http {

namespace {

bool HttpsGetIsRedirect(int AStatus)
{
    return AStatus == 301 || AStatus == 302 || AStatus == 303 || AStatus == 307 || AStatus == 308;
}

QString HttpsGetTransportError(httplib::SSLClient& AClient, httplib::Error AError)
{
    QString text = QString::fromStdString(httplib::to_string(AError));
    if (AError == httplib::Error::SSLServerVerification) {
        const long verify = AClient.get_openssl_verify_result();
        text += verify == X509_V_OK ? QStringLiteral(" (host name does not match the certificate)")
                                    : QStringLiteral(" (%1)").arg(QString::fromLatin1(X509_verify_cert_error_string(verify)));
    }
    return text;
}

} // namespace

THttpsGetResult HttpsGet(const QString& AUrl, QIODevice& ATarget, const THttpsGetOptions& AOptions)
{
    THttpsGetResult result;
    QUrl url(AUrl);
    for (int step = 0;; ++step) {
        if (!url.isValid() || url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) != 0 ||
            url.host().isEmpty()) {
            result.Error = step == 0 ? QStringLiteral("Not an https address: %1").arg(url.toString())
                                     : QStringLiteral("Redirect to a non-https address refused: %1").arg(url.toString());
            return result;
        }
        result.FinalUrl = url.toString();
        const int timeout = AOptions.ReadTimeoutMs > 0 ? AOptions.ReadTimeoutMs : 10000;
        TBoundedSslClient client(url.host().toStdString(), url.port(443), THttpHeadLimits(),
                                 std::chrono::milliseconds(timeout));
        client.enable_server_certificate_verification(true);
        if (!AOptions.CaFile.isEmpty())
            client.set_ca_cert_path(QFile::encodeName(AOptions.CaFile).toStdString());
        if (SSL_CTX* context = client.ssl_context())
            SSL_CTX_set_min_proto_version(context, TLS1_2_VERSION);
        client.set_connection_timeout(timeout / 1000, (timeout % 1000) * 1000);
        client.set_read_timeout(timeout / 1000, (timeout % 1000) * 1000);
        client.set_write_timeout(timeout / 1000, (timeout % 1000) * 1000);
        client.set_follow_location(false);
        client.set_keep_alive(false);

        int status = -1;
        std::string location;
        bool writeFailed = false;
        std::string path = url.path(QUrl::FullyEncoded).toStdString();
        if (path.empty())
            path = "/";
        if (url.hasQuery())
            path += "?" + url.query(QUrl::FullyEncoded).toStdString();
        httplib::Result answer = client.Get(
            path, httplib::Headers{{"Accept", "*/*"}},
            [&](const httplib::Response& AResponse) {
                status = AResponse.status;
                if (AResponse.has_header("Location"))
                    location = AResponse.get_header_value("Location");
                // Only a 2xx body is wanted; anything else ends the exchange here.
                return status >= 200 && status < 300;
            },
            [&](const char* AData, size_t ALength) {
                if (ATarget.write(AData, qint64(ALength)) != qint64(ALength)) {
                    writeFailed = true;
                    return false;
                }
                return true;
            });
        result.Status = status;
        if (client.HeadRefused()) {
            result.Error = QStringLiteral("The answer from %1 has more than %2 header lines or %3 bytes of header")
                               .arg(url.toString())
                               .arg(THttpHeadLimits().MaxLines - 1)
                               .arg(THttpHeadLimits().MaxBytes);
            return result;
        }
        if (writeFailed) {
            result.Error = QStringLiteral("Cannot write the downloaded data: %1").arg(ATarget.errorString());
            return result;
        }
        if (status >= 200 && status < 300) {
            if (!answer) {
                result.Error = HttpsGetTransportError(client, answer.error());
                return result;
            }
            result.Ok = true;
            return result;
        }
        if (status < 0) {
            result.Error = HttpsGetTransportError(client, answer ? httplib::Error::Unknown : answer.error());
            return result;
        }
        if (HttpsGetIsRedirect(status) && !location.empty()) {
            if (step >= AOptions.MaxRedirects) {
                result.Error = QStringLiteral("Too many redirects (more than %1)").arg(AOptions.MaxRedirects);
                return result;
            }
            url = url.resolved(QUrl(QString::fromStdString(location)));
            continue;
        }
        result.Error = QStringLiteral("HTTP status %1").arg(status);
        return result;
    }
}

} // namespace velmora::platform::http
