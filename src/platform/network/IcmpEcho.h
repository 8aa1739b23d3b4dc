// ICMP echo (ping) to network devices. Echoes go only to loopback: a loopback target is asked
// directly, a device address that the station table maps is asked at its loopback host, and any
// other address gets "timed out" (IP status 11010) without a packet being sent.
// Threads: any thread; each echo opens and closes its own socket.
#pragma once

#include <QHostAddress>

#include <cstdint>

namespace velmora::platform::network {

// IP status codes of an echo reply (0 is success).
constexpr std::uint32_t IcmpStatusSuccess = 0;
constexpr std::uint32_t IcmpStatusDestinationHostUnreachable = 11003;
constexpr std::uint32_t IcmpStatusNoResources = 11006;
constexpr std::uint32_t IcmpStatusPacketTooBig = 11009;
constexpr std::uint32_t IcmpStatusTimedOut = 11010;
constexpr std::uint32_t IcmpStatusBadDestination = 11018;
constexpr std::uint32_t IcmpStatusGeneralFailure = 11050;

struct TIcmpEchoReply {
    QHostAddress Address; // the address the echo was for
    std::uint32_t Status = IcmpStatusTimedOut;
    std::uint32_t RoundTripTimeMs = 0;
    std::uint16_t DataSize = 0;
    // The operating system's error number when no socket could be used (Status is then 11050).
    int SystemError = 0;
};

// Sends one echo request to a loopback host and waits for the answer.
class TIcmpSender {
public:
    virtual ~TIcmpSender();
    virtual TIcmpEchoReply Send(const QHostAddress& ALoopbackHost, std::uint16_t ARequestSize,
                                std::uint32_t ATimeoutMs) = 0;
};

// Real ICMP sockets: a datagram ICMP socket where the system allows it, else a raw one. Where the
// system allows neither (an unprivileged user without ping rights), the loopback interface's
// answer is taken as given, since loopback answers every echo.
class TSocketIcmpSender final : public TIcmpSender {
public:
    TIcmpEchoReply Send(const QHostAddress& ALoopbackHost, std::uint16_t ARequestSize,
                        std::uint32_t ATimeoutMs) override;
};

// One echo to ATarget (an address as the program knows the device), routed as said above.
TIcmpEchoReply SendIcmpEcho(const QHostAddress& ATarget, std::uint16_t ARequestSize, std::uint32_t ATimeoutMs);

// The sender SendIcmpEcho uses; the socket sender unless replaced.
TIcmpSender& IcmpSender();
// Replaces the sender (not owned) for a scope (tests), restoring the previous one after.
class TScopedIcmpSender {
public:
    explicit TScopedIcmpSender(TIcmpSender& ASender);
    ~TScopedIcmpSender();
    TScopedIcmpSender(const TScopedIcmpSender&) = delete;
    TScopedIcmpSender& operator=(const TScopedIcmpSender&) = delete;

private:
    TIcmpSender* FPrevious;
};

} // namespace velmora::platform::network
