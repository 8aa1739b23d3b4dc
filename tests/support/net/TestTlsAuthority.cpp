// Test certificate authority on OpenSSL 3 (EVP and X509 APIs): P-256 keys, SHA-256 signatures,
// CA certificates with basicConstraints CA:TRUE and server certificates with subjectAltName.
#include "TestTlsAuthority.h"

#include <QDir>
#include <QFile>
#include <QHostAddress>

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>

namespace velmora::testsupport {
namespace {

// Builds X.509 keys and certificates for TLS tests and stores them as PEM. MakeTestTls supplies
// default names to MakeTestTlsForNames, which picks a CA, makes a fresh server key, has
// TlsAuthorityNewCert sign a certificate for it and passes three encoders to TlsAuthorityWrite.
// The CA pairs and the serial counter are static, so later calls in the process reuse them. Errors
// on this path leave as exceptions from TlsAuthorityCheck, while WriteServerPemFile works from
// finished files and answers with a bool.
struct TTlsAuthorityKeyFree {
    void operator()(EVP_PKEY* AKey) const { EVP_PKEY_free(AKey); }
};
struct TTlsAuthorityCertFree {
    void operator()(X509* ACert) const { X509_free(ACert); }
};
using TTlsAuthorityKey = std::unique_ptr<EVP_PKEY, TTlsAuthorityKeyFree>;
using TTlsAuthorityCert = std::unique_ptr<X509, TTlsAuthorityCertFree>;

// Callers reduce each library's own success value to a bool first (== 1, > 0, non-null). As this
// throws, whatever is released by hand must be freed before the call.
void TlsAuthorityCheck(bool AOk, const char* AWhat)
{
    if (!AOk)
        throw std::runtime_error(std::string("test TLS authority: ") + AWhat + " failed");
}

TTlsAuthorityKey TlsAuthorityNewKey()
{
    TTlsAuthorityKey key(EVP_EC_gen("P-256"));
    TlsAuthorityCheck(key != nullptr, "EVP_EC_gen");
    return key;
}

void TlsAuthorityAddExtension(X509* ACert, X509* AIssuer, int ANid, const char* AValue)
{
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    // "hash" is computed from the public key of ACert and "keyid:always" is taken from AIssuer, so
    // the key must be set before extensions are added.
    X509V3_set_ctx(&ctx, AIssuer, ACert, nullptr, nullptr, 0);
    X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &ctx, ANid, AValue);
    TlsAuthorityCheck(extension != nullptr, "X509V3_EXT_conf_nid");
    // X509_add_ext stores a copy, so the extension is still ours to free. The result is kept in a
    // variable so that the free comes before a possible throw.
    const int added = X509_add_ext(ACert, extension, -1);
    X509_EXTENSION_free(extension);
    TlsAuthorityCheck(added == 1, "X509_add_ext");
}

long TlsAuthorityNextSerial()
{
    // The first certificate gets 1001. Counting up keeps serials of one issuer distinct within the
    // process, also across threads.
    static std::atomic<long> serial{1000};
    return ++serial;
}

// A certificate for ACommonName with the public half of AKey, signed by AIssuerKey; AIssuer is
// none for a self-signed CA.
TTlsAuthorityCert TlsAuthorityNewCert(const char* ACommonName, EVP_PKEY* AKey, X509* AIssuer, EVP_PKEY* AIssuerKey,
                                      bool AIsCa, const std::string& AAltNames)
{
    TTlsAuthorityCert cert(X509_new());
    TlsAuthorityCheck(cert != nullptr, "X509_new");
    // The field counts from zero: 2 means X.509 v3, the version that allows extensions.
    TlsAuthorityCheck(X509_set_version(cert.get(), 2) == 1, "X509_set_version");
    ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), TlsAuthorityNextSerial());
    // An hour back covers a clock that is a little behind; ten days is longer than any test run.
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), 10L * 24 * 3600);
    TlsAuthorityCheck(X509_set_pubkey(cert.get(), AKey) == 1, "X509_set_pubkey");
    X509_NAME* name = X509_get_subject_name(cert.get());
    X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("Velmora tests"), -1,
                               -1, 0);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(ACommonName), -1, -1,
                               0);
    // A self-signed certificate takes its issuer name from its own subject, so the subject entries
    // have to be complete by now.
    X509* issuer = AIssuer ? AIssuer : cert.get();
    TlsAuthorityCheck(X509_set_issuer_name(cert.get(), X509_get_subject_name(issuer)) == 1, "X509_set_issuer_name");
    if (AIsCa) {
        TlsAuthorityAddExtension(cert.get(), issuer, NID_basic_constraints, "critical,CA:TRUE");
        TlsAuthorityAddExtension(cert.get(), issuer, NID_key_usage, "critical,keyCertSign,cRLSign");
        TlsAuthorityAddExtension(cert.get(), issuer, NID_subject_key_identifier, "hash");
    } else {
        TlsAuthorityAddExtension(cert.get(), issuer, NID_basic_constraints, "critical,CA:FALSE");
        TlsAuthorityAddExtension(cert.get(), issuer, NID_key_usage, "critical,digitalSignature,keyEncipherment");
        TlsAuthorityAddExtension(cert.get(), issuer, NID_ext_key_usage, "serverAuth");
        // This copies the issuer's subject key identifier and fails without one, which is why the
        // CA branch adds "hash".
        TlsAuthorityAddExtension(cert.get(), issuer, NID_authority_key_identifier, "keyid:always");
        if (!AAltNames.empty())
            TlsAuthorityAddExtension(cert.get(), issuer, NID_subject_alt_name, AAltNames.c_str());
    }
    // Signing comes last because the signature covers every field and extension set above.
    // X509_sign returns the signature length, hence > 0 and not == 1.
    TlsAuthorityCheck(X509_sign(cert.get(), AIssuerKey, EVP_sha256()) > 0, "X509_sign");
    return cert;
}

struct TTlsAuthorityCa {
    TTlsAuthorityKey Key;
    TTlsAuthorityCert Cert;
};

const TTlsAuthorityCa& TlsAuthorityCa(bool ATrusted)
{
    static std::once_flag once;
    static TTlsAuthorityCa trusted;
    static TTlsAuthorityCa untrusted;
    // Both CAs are made on the first call, whichever is asked for. If the lambda throws, the flag
    // stays unset and the next call tries again.
    std::call_once(once, [] {
        trusted.Key = TlsAuthorityNewKey();
        trusted.Cert = TlsAuthorityNewCert("Velmora Test CA", trusted.Key.get(), nullptr, trusted.Key.get(), true, {});
        untrusted.Key = TlsAuthorityNewKey();
        untrusted.Cert = TlsAuthorityNewCert("Velmora Untrusted Test CA", untrusted.Key.get(), nullptr,
                                             untrusted.Key.get(), true, {});
    });
    return ATrusted ? trusted : untrusted;
}

void TlsAuthorityWrite(const QString& AFileName, const std::function<int(BIO*)>& AWriter)
{
    BIO* bio = BIO_new(BIO_s_mem());
    TlsAuthorityCheck(bio != nullptr, "BIO_new");
    const bool written = AWriter(bio) == 1;
    char* data = nullptr;
    const long size = BIO_get_mem_data(bio, &data);
    // The data pointer belongs to the BIO, so the bytes are copied before BIO_free.
    const QByteArray pem(data, static_cast<int>(size));
    BIO_free(bio);
    TlsAuthorityCheck(written, "PEM write");
    QFile file(AFileName);
    TlsAuthorityCheck(file.open(QIODevice::WriteOnly | QIODevice::Truncate), "opening a PEM file");
    TlsAuthorityCheck(file.write(pem) == pem.size(), "writing a PEM file");
}

std::string TlsAuthorityAltNames(const QStringList& ANames)
{
    QStringList entries;
    for (const QString& name : ANames) {
        QHostAddress address;
        entries << (address.setAddress(name) ? QStringLiteral("IP:") : QStringLiteral("DNS:")) + name;
    }
    return entries.join(QLatin1Char(',')).toStdString();
}

} // namespace

TTestTlsFiles MakeTestTlsForNames(const QString& ADir, const QStringList& ANames, const QString& AFilePrefix,
                                  bool ATrusted)
{
    QDir().mkpath(ADir);
    const TTlsAuthorityCa& configured = TlsAuthorityCa(true);
    // With ATrusted true this is the same object as configured; with false the CA file written
    // below does not match the signer.
    const TTlsAuthorityCa& signer = TlsAuthorityCa(ATrusted);
    TTlsAuthorityKey serverKey = TlsAuthorityNewKey();
    const QString commonName = ANames.isEmpty() ? QStringLiteral("localhost") : ANames.first();
    TTlsAuthorityCert serverCert = TlsAuthorityNewCert(commonName.toLatin1().constData(), serverKey.get(),
                                                       signer.Cert.get(), signer.Key.get(), false,
                                                       TlsAuthorityAltNames(ANames));
    TTestTlsFiles files;
    // This name carries no prefix: calls for the same folder rewrite the file, within one process
    // with the same CA.
    files.CaCertFile = QDir(ADir).filePath(QStringLiteral("test-ca.pem"));
    files.ServerCertFile = QDir(ADir).filePath(AFilePrefix + QStringLiteral("-cert.pem"));
    files.ServerKeyFile = QDir(ADir).filePath(AFilePrefix + QStringLiteral("-key.pem"));
    TlsAuthorityWrite(files.CaCertFile, [&](BIO* ABio) { return PEM_write_bio_X509(ABio, configured.Cert.get()); });
    TlsAuthorityWrite(files.ServerCertFile, [&](BIO* ABio) { return PEM_write_bio_X509(ABio, serverCert.get()); });
    TlsAuthorityWrite(files.ServerKeyFile, [&](BIO* ABio) {
        return PEM_write_bio_PrivateKey(ABio, serverKey.get(), nullptr, nullptr, 0, nullptr, nullptr);
    });
    return files;
}

TTestTlsFiles MakeTestTls(const QString& ADir, bool ATrusted)
{
    return MakeTestTlsForNames(ADir, {QStringLiteral("localhost"), QStringLiteral("127.0.0.1")},
                               ATrusted ? QStringLiteral("server") : QStringLiteral("untrusted-server"), ATrusted);
}

bool WriteServerPemFile(const TTestTlsFiles& AFiles, const QString& AFile)
{
    QByteArray pem;
    // The order of this list is the order in the file: certificate first, then key.
    for (const QString& name : {AFiles.ServerCertFile, AFiles.ServerKeyFile}) {
        QFile part(name);
        if (!part.open(QIODevice::ReadOnly))
            return false;
        pem += part.readAll();
    }
    QFile file(AFile);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(pem) != pem.size())
        return false;
    // The result is returned, so a file whose permissions could not be narrowed counts as a
    // failure.
    return file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}

} // namespace velmora::testsupport
