// Certificates made at test time for the HTTPS fixtures: a test CA, a server certificate and key
// for "localhost" (DNS:localhost, IP:127.0.0.1) signed by it, and a second CA that nobody
// configures, for the tests of an untrusted server. Written as PEM files into a folder of the test.
#pragma once

#include <QString>
#include <QStringList>

namespace velmora::testsupport {

struct TTestTlsFiles {
    QString CaCertFile;     // the CA a client is configured with (always the trusted test CA)
    QString ServerCertFile; // the server's certificate (PEM)
    QString ServerKeyFile;  // the server's private key (PEM, unencrypted)
};

// Writes the trusted CA and a server certificate with key into ADir. With ATrusted false the
// server certificate is signed by a second CA that no client is given, while CaCertFile still
// names the trusted CA. The CAs are made once per process; every call makes a new server key.
// Throws std::runtime_error when OpenSSL or a file write fails.
TTestTlsFiles MakeTestTls(const QString& ADir, bool ATrusted = true);

// As MakeTestTls, for a server certificate whose subjectAltName holds exactly ANames (each an IP
// address or a DNS name), for host-name checks. AFilePrefix keeps the files apart from others.
TTestTlsFiles MakeTestTlsForNames(const QString& ADir, const QStringList& ANames, const QString& AFilePrefix,
                                  bool ATrusted = true);

// Writes the server's certificate followed by its key into AFile (the one PEM file the
// remote-control server reads, "certificate.pem"), readable by its owner only as it holds the key.
// False when a file cannot be read or written.
bool WriteServerPemFile(const TTestTlsFiles& AFiles, const QString& AFile);

} // namespace velmora::testsupport
