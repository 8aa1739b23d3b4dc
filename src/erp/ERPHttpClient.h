// The HTTPS client on which every ERP request runs, over cpp-httplib with OpenSSL: TLS 1.2 only,
// the server's certificate chain checked against the system's trust store or a configured CA file
// and its name against the host of the address, redirects to HTTPS addresses followed, a read
// time-out. It keeps the request headers of the next exchange (Accept, user agent, custom headers,
// content type) between exchanges, as the ERP client sets them before each one. One exchange at a
// time; used by one thread at a time.
#pragma once

#include "core/runtime/Exception.h"

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

#include <functional>

#include <cstdint>

namespace velmora::erp {

// Errors of an exchange. Kind() names the error class; a request records it as its error kind.
class EERPError : public core::Exception {
public:
    using core::Exception::Exception;
    virtual QString Kind() const { return QStringLiteral("EERPError"); }
};

// The server answered with an error status (400 and above); the answer's body is dropped.
class EERPProtocolError : public EERPError {
public:
    EERPProtocolError(std::int32_t AStatusCode, const QString& AMessage) : EERPError(AMessage), FStatusCode(AStatusCode) {}
    QString Kind() const override { return QStringLiteral("EERPProtocolError"); }
    std::int32_t StatusCode() const { return FStatusCode; }

private:
    std::int32_t FStatusCode;
};

// Nothing arrived within the read time-out, or the connection closed while an answer was read.
class EERPReadTimeout : public EERPError {
public:
    using EERPError::EERPError;
    QString Kind() const override { return QStringLiteral("EERPReadTimeout"); }
};

// No connection, a write that failed: the exchange did not take place.
class EERPSocketError : public EERPError {
public:
    using EERPError::EERPError;
    QString Kind() const override { return QStringLiteral("EERPSocketError"); }
};

// The TLS handshake failed or the server's certificate was not accepted; nothing was sent.
class EERPTlsError : public EERPError {
public:
    using EERPError::EERPError;
    QString Kind() const override { return QStringLiteral("EERPTlsError"); }
};

// A request that cannot be sent as it stands (no method, an address that is no HTTPS address), or
// a redirect that is not followed: to an address that is no HTTPS address, or more than ten in a row.
class EERPRequestError : public EERPError {
public:
    using EERPError::EERPError;
    QString Kind() const override { return QStringLiteral("EERPRequestError"); }
};

// One completed exchange: a status below 400 and the body (empty for HEAD).
struct TERPHttpAnswer {
    std::int32_t StatusCode = -1;
    QByteArray Body;
};

// Told on the sending thread when an exchange begins (true) and when it has ended (false), so that
// the program can show that it waits (a busy cursor while the user-interface thread waits for the
// ERP). Set once at start-up; none by default.
using TERPWaitHook = std::function<void(bool AWaiting)>;
void SetERPWaitHook(TERPWaitHook AHook);

class TERPHttpClient {
public:
    TERPHttpClient();

    // The user agent of this client before any program sets one: the HTTP library's own.
    static QString DefaultUserAgent();

    const QString& UserAgent() const { return FUserAgent; }
    void SetUserAgent(const QString& AUserAgent) { FUserAgent = AUserAgent; }
    const QString& Accept() const { return FAccept; }
    void SetAccept(const QString& AAccept) { FAccept = AAccept; }
    // The content type of bodies that name none of their own; empty sends none.
    const QString& ContentType() const { return FContentType; }
    void SetContentType(const QString& AContentType) { FContentType = AContentType; }
    // Extra headers, sent as they stand (one line each) with every exchange.
    void SetCustomHeader(const QString& AName, const QString& AValue);
    void RemoveCustomHeader(const QString& AName);
    QString CustomHeader(const QString& AName) const;
    bool HasCustomHeader(const QString& AName) const;

    std::int64_t ReadTimeoutMs() const { return FReadTimeoutMs; }
    void SetReadTimeoutMs(std::int64_t AMilliseconds) { FReadTimeoutMs = AMilliseconds; }
    // The time a connection (with its TLS handshake) may take: 10 s.
    std::int64_t ConnectTimeoutMs() const { return FConnectTimeoutMs; }
    void SetConnectTimeoutMs(std::int64_t AMilliseconds) { FConnectTimeoutMs = AMilliseconds; }
    // The time a whole exchange may take, each redirect included, however the server drips its
    // answer: 30 s. Past it the exchange ends with EERPReadTimeout.
    std::int64_t RequestDeadlineMs() const { return FRequestDeadlineMs; }
    void SetRequestDeadlineMs(std::int64_t AMilliseconds) { FRequestDeadlineMs = AMilliseconds; }
    // The largest answer body taken: 16 MiB. A larger one ends the exchange with EERPReadTimeout
    // naming the limit, before more than the limit is held. The answer's head (status line and
    // header lines) is bounded apart: at most 200 header lines and 64 KiB.
    std::int64_t MaxAnswerBytes() const { return FMaxAnswerBytes; }
    void SetMaxAnswerBytes(std::int64_t ABytes) { FMaxAnswerBytes = ABytes; }
    // On: 301, 302, 303, 307 and 308 with a Location are followed, at most ten in a row, to HTTPS
    // addresses only, each with the TLS settings of the first request; Authorization goes only to
    // the scheme, host and port of the first request. 303, and 301 or 302 after a POST, continue
    // as GET without body; 307 and 308 repeat method and body. Off: the redirect is the answer.
    bool FollowRedirects() const { return FFollowRedirects; }
    void SetFollowRedirects(bool AValue) { FFollowRedirects = AValue; }
    // The PEM file of the certificate authorities trusted for the server; empty: the system's store.
    const QString& CaCertFile() const { return FCaCertFile; }
    void SetCaCertFile(const QString& AFileName) { FCaCertFile = AFileName; }

    // One exchange: AMethod ("GET", "POST", ...) to AUrl (an https address with path and query as
    // they go on the wire). ABody goes out with AContentType, or the client's content type when
    // that is empty. Status 400 and above raises EERPProtocolError; no answer raises one of the
    // other errors above.
    // Called on the user-interface thread, the exchange runs on a thread of its own while that
    // thread keeps painting and running its timers (input waits until the exchange has ended).
    TERPHttpAnswer Send(const QString& AMethod, const QString& AUrl, const QByteArray& ABody = QByteArray(),
                        const QString& AContentType = QString());

private:
    TERPHttpAnswer SendOnThisThread(const QString& AMethod, const QString& AUrl, const QByteArray& ABody,
                                    const QString& AContentType, bool ATellsWaitHook = true) const;

    QString FUserAgent;
    QString FAccept;
    QString FContentType;
    QList<QPair<QString, QString>> FCustomHeaders;
    std::int64_t FReadTimeoutMs = 10000;
    std::int64_t FConnectTimeoutMs = 10000;
    std::int64_t FRequestDeadlineMs = 30000;
    std::int64_t FMaxAnswerBytes = 16 * 1024 * 1024;
    bool FFollowRedirects = true;
    QString FCaCertFile;
};

} // namespace velmora::erp
