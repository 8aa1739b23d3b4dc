// One HTTPS GET whose body goes to a device, over cpp-httplib with OpenSSL: TLS 1.2 or later, the
// server's chain verified against the system store or a given CA file and its host name checked,
// redirects followed only to https addresses (at most ten), any answer other than 2xx a failure.
// Thread-safe: each call uses a client of its own and blocks its caller until it ends.
#pragma once

#include <QString>

class QIODevice;

namespace velmora::platform::http {

struct THttpsGetOptions {
    // A PEM file of trusted authorities; empty: the system's store.
    QString CaFile;
    // Each wait for the server's next bytes; the connection itself has the same limit.
    int ReadTimeoutMs = 10000;
    int MaxRedirects = 10;
};

struct THttpsGetResult {
    bool Ok = false;
    // The final answer's status; -1 when no answer came.
    int Status = -1;
    // The address the body came from (after redirects).
    QString FinalUrl;
    // Why it failed; empty on success.
    QString Error;
};

// Writes the body of AUrl into ATarget (open for writing). On failure ATarget may hold part of a
// body; the caller drops it.
THttpsGetResult HttpsGet(const QString& AUrl, QIODevice& ATarget, const THttpsGetOptions& AOptions = {});

} // namespace velmora::platform::http
