// A fake ERP REST service for tests: HTTPS on 127.0.0.1 (certificates of the test CA), every
// request recorded as it arrived (method, path, raw query and its decoded items in order, headers,
// body, multipart parts in order), answers scripted per method and path. A path without a script
// answers 404 with an empty body. Thread-safe: the server's threads record while the test reads.
#pragma once

#include "TestHttpsServer.h"
#include "TestTlsAuthority.h"

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QPair>
#include <QString>
#include <QStringList>

#include <memory>
#include <mutex>

namespace velmora::testsupport {

struct TFakeErpPart {
    QString Name;
    QString FileName;
    QString ContentType;
    QByteArray Content;
};

struct TFakeErpRequest {
    QString Method;
    QString Path;   // without the query
    QString Query;  // the raw query as sent, without "?"
    QList<QPair<QString, QString>> QueryItems; // decoded, in order
    QList<QPair<QString, QString>> Headers;    // names as sent
    QByteArray Body;                           // empty for multipart bodies: see Parts
    QList<TFakeErpPart> Parts;                 // multipart form data, in order

    bool HasHeader(const QString& AName) const;
    QString Header(const QString& AName) const;
    // The raw query items "name=value" without decoding, in order.
    QStringList RawQueryItems() const;
};

struct TFakeErpAnswer {
    int Status = 200;
    QByteArray Body;
    QString ContentType = QStringLiteral("application/json");
    QList<QPair<QString, QString>> Headers;
    int DelayMs = 0; // waited before answering (read time-out tests)
};

class TFakeErpServer {
public:
    explicit TFakeErpServer(const TTestTlsFiles& ATls);
    ~TFakeErpServer();

    // Scripts the answer of AMethod ("GET", "POST", ...) on APath (no query); replaces an earlier one.
    void Answer(const QString& AMethod, const QString& APath, const TFakeErpAnswer& AAnswer);
    void Answer(const QString& AMethod, const QString& APath, int AStatus, const QByteArray& ABody);
    // Answers once with AAnswer, then with the script again (the next time a queued one).
    void AnswerOnce(const QString& AMethod, const QString& APath, const TFakeErpAnswer& AAnswer);

    QList<TFakeErpRequest> Requests() const;
    int RequestCount() const;
    TFakeErpRequest LastRequest() const;
    void ClearRequests();

    // "https://127.0.0.1:<port>"; AHost replaces the address (e.g. "localhost").
    QString BaseUrl(const QString& AHost = QStringLiteral("127.0.0.1")) const { return FServer->BaseUrl(AHost); }
    int Port() const { return FServer->Port(); }

private:
    struct TState;
    std::shared_ptr<TState> FState;
    std::unique_ptr<TTestHttpsServer> FServer;
};

} // namespace velmora::testsupport
