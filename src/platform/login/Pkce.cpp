// PKCE verifier and S256 challenge over OpenSSL's SHA-256 and random generator.
#include "platform/login/Pkce.h"

#include <openssl/rand.h>
#include <openssl/sha.h>

namespace velmora::platform::login {

namespace {

QByteArray PkceRandomOctets(int ACount)
{
    QByteArray octets(ACount, '\0');
    if (RAND_bytes(reinterpret_cast<unsigned char*>(octets.data()), ACount) != 1)
        return QByteArray();
    return octets;
}

} // namespace

QByteArray PkceBase64Url(const QByteArray& AOctets)
{
    return AOctets.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
}

QByteArray PkceVerifierFromOctets(const QByteArray& AOctets) { return PkceBase64Url(AOctets); }

QByteArray PkceS256Challenge(const QByteArray& AVerifier)
{
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char*>(AVerifier.constData()), static_cast<size_t>(AVerifier.size()),
           digest);
    return PkceBase64Url(QByteArray(reinterpret_cast<const char*>(digest), SHA256_DIGEST_LENGTH));
}

QByteArray PkceNewVerifier()
{
    const QByteArray octets = PkceRandomOctets(32);
    return octets.isEmpty() ? QByteArray() : PkceVerifierFromOctets(octets);
}

QByteArray PkceNewState()
{
    const QByteArray octets = PkceRandomOctets(16);
    return octets.isEmpty() ? QByteArray() : PkceBase64Url(octets);
}

} // namespace velmora::platform::login
