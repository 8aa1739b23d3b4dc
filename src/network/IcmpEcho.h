// ICMP echo to a network device: the test that a device answers before the program opens an SSH
// session to it. The echo goes through the network seam, which sends only to loopback and to the
// simulated station's devices. Not thread-safe: one object per thread.
#pragma once

#include "core/runtime/Exception.h"

#include <QByteArray>
#include <QString>

#include <cstdint>

namespace velmora::network {

// The IP status text of an echo's status code; the system's text for codes outside the table.
QString IcmpStatusText(std::uint32_t AErrCode);

// A failed echo with its IP status code. A silent exception: reaching the top level, it shows no
// error dialog.
class EIcmpException : public core::Exception {
public:
    // The code is the operating system's last error.
    EIcmpException();
    explicit EIcmpException(std::uint32_t AErrCode);
    EIcmpException(const QString& AMsg, std::uint32_t AErrCode);

    std::uint32_t ErrCode() const { return FError; }

private:
    std::uint32_t FError;
};

class TIcmpEcho {
public:
    // "127.0.0.1", 2000 ms, 32 bytes.
    TIcmpEcho();
    // Raises EArgumentException for an address that is neither IPv4 nor IPv6 (see SetAddress).
    TIcmpEcho(const QString& AAddress, std::uint32_t ATimeout, std::uint32_t ARequestSize);
    virtual ~TIcmpEcho();

    // An IPv6 text (brackets allowed, an optional numeric zone after "%") or an IPv4 text; raises
    // EArgumentException "Invalid IPv6 address." or "Invalid IPv4 address.".
    void SetAddress(const QString& AValue);
    const QString& Address() const { return FAddress; }
    std::uint32_t ScopeId() const { return FScopeId; }
    bool UseIPv6() const { return FUseIPv6; }
    std::uint32_t RequestSize() const { return FRequestSize; }
    void SetRequestSize(std::uint32_t AValue) { FRequestSize = AValue; }
    std::uint32_t Timeout() const { return FTimeout; }
    void SetTimeout(std::uint32_t AValue) { FTimeout = AValue; }
    // The first 40 bytes of the last reply record: address, status, round-trip time, data size.
    const QByteArray& Reply() const { return FReply; }

    // One echo; raises EIcmpException with the IP status when no reply came, EArgumentException
    // for a request size above 65535.
    void Ping();

private:
    QByteArray FReply;
    std::uint32_t FRequestSize = 32;
    QString FAddress;
    std::uint32_t FScopeId = 0;
    std::uint32_t FIpHandle = 0;  // IPv4 address in network byte order
    QByteArray FIp6Handle;        // the 16 bytes of the IPv6 address
    std::uint32_t FTimeout = 2000;
    bool FUseIPv6 = false;
};

} // namespace velmora::network
