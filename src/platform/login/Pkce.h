// PKCE (RFC 7636) with the S256 method: the code verifier made from random octets, its challenge,
// and the random state of an authorisation request. Pure functions except the random ones.
#pragma once

#include <QByteArray>

namespace velmora::platform::login {

// base64url of the octets without padding (RFC 7636 Appendix A).
QByteArray PkceBase64Url(const QByteArray& AOctets);
// The code verifier of the octets: their base64url text (32 octets give 43 characters).
QByteArray PkceVerifierFromOctets(const QByteArray& AOctets);
// The S256 challenge: base64url(SHA-256(ASCII(verifier))).
QByteArray PkceS256Challenge(const QByteArray& AVerifier);
// A verifier from 32 octets of OpenSSL's random generator; empty when it fails.
QByteArray PkceNewVerifier();
// A random state text (16 octets, base64url); empty when the generator fails.
QByteArray PkceNewState();

} // namespace velmora::platform::login
