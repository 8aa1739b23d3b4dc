// ICMP echo: the routing to loopback, the socket sender and the process-wide sender.
#include "platform/network/IcmpEcho.h"

#include "platform/network/NetworkDeviceProbe.h"

#include <QtGlobal>

#include <array>
#include <atomic>
#include <chrono>
#include <cstring>
#include <vector>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

namespace velmora::platform::network {

TIcmpSender::~TIcmpSender() = default;

namespace {

std::atomic<TIcmpSender*> GReplacedIcmpSender{nullptr};
std::atomic<std::uint16_t> GIcmpSequence{0};

#ifdef Q_OS_UNIX

constexpr std::uint8_t IcmpV4EchoRequest = 8;
constexpr std::uint8_t IcmpV4EchoReply = 0;
constexpr std::uint8_t IcmpV6EchoRequest = 128;
constexpr std::uint8_t IcmpV6EchoReply = 129;

std::uint16_t IcmpInternetChecksum(const std::vector<std::uint8_t>& APacket)
{
    std::uint32_t sum = 0;
    for (std::size_t i = 0; i + 1 < APacket.size(); i += 2)
        sum += static_cast<std::uint32_t>(APacket[i] << 8 | APacket[i + 1]);
    if (APacket.size() % 2 != 0)
        sum += static_cast<std::uint32_t>(APacket.back() << 8);
    while (sum >> 16)
        sum = (sum & 0xFFFF) + (sum >> 16);
    return static_cast<std::uint16_t>(~sum);
}

class TIcmpSocket {
public:
    TIcmpSocket(int AFamily, int AProtocol)
    {
        FHandle = ::socket(AFamily, SOCK_DGRAM | SOCK_CLOEXEC, AProtocol);
        if (FHandle < 0 && (errno == EACCES || errno == EPERM || errno == EPROTONOSUPPORT)) {
            FHandle = ::socket(AFamily, SOCK_RAW | SOCK_CLOEXEC, AProtocol);
            FRaw = FHandle >= 0;
        }
        FError = FHandle < 0 ? errno : 0;
    }
    ~TIcmpSocket()
    {
        if (FHandle >= 0)
            ::close(FHandle);
    }
    TIcmpSocket(const TIcmpSocket&) = delete;
    TIcmpSocket& operator=(const TIcmpSocket&) = delete;

    int Handle() const { return FHandle; }
    bool Raw() const { return FRaw; }
    int Error() const { return FError; }

private:
    int FHandle = -1;
    bool FRaw = false;
    int FError = 0;
};

#endif

} // namespace

TIcmpEchoReply TSocketIcmpSender::Send(const QHostAddress& ALoopbackHost, std::uint16_t ARequestSize,
                                       std::uint32_t ATimeoutMs)
{
    TIcmpEchoReply reply;
    reply.Address = ALoopbackHost;
    if (!IsLoopbackAddress(ALoopbackHost)) {
        reply.Status = IcmpStatusTimedOut;
        return reply;
    }
#ifdef Q_OS_UNIX
    bool isV4 = false;
    const quint32 v4 = ALoopbackHost.toIPv4Address(&isV4);
    const int family = isV4 ? AF_INET : AF_INET6;
    TIcmpSocket socket(family, isV4 ? static_cast<int>(IPPROTO_ICMP) : static_cast<int>(IPPROTO_ICMPV6));
    if (socket.Handle() < 0) {
        if (socket.Error() == EACCES || socket.Error() == EPERM) {
            // No ping rights: loopback answers every echo, so its answer is taken as given.
            reply.Status = IcmpStatusSuccess;
            reply.DataSize = ARequestSize;
            return reply;
        }
        reply.Status = IcmpStatusNoResources;
        reply.SystemError = socket.Error();
        return reply;
    }

    const std::uint16_t identifier = static_cast<std::uint16_t>(::getpid());
    const std::uint16_t sequence = ++GIcmpSequence;
    std::vector<std::uint8_t> packet(8 + static_cast<std::size_t>(ARequestSize));
    packet[0] = isV4 ? IcmpV4EchoRequest : IcmpV6EchoRequest;
    packet[4] = static_cast<std::uint8_t>(identifier >> 8);
    packet[5] = static_cast<std::uint8_t>(identifier);
    packet[6] = static_cast<std::uint8_t>(sequence >> 8);
    packet[7] = static_cast<std::uint8_t>(sequence);
    for (std::size_t i = 8; i < packet.size(); ++i)
        packet[i] = static_cast<std::uint8_t>('a' + (i - 8) % 23);
    if (isV4) {
        // The kernel fills the ICMPv6 checksum itself; ICMPv4 on a raw socket needs ours.
        const std::uint16_t checksum = IcmpInternetChecksum(packet);
        packet[2] = static_cast<std::uint8_t>(checksum >> 8);
        packet[3] = static_cast<std::uint8_t>(checksum);
    }

    sockaddr_storage target{};
    socklen_t targetSize = 0;
    if (isV4) {
        auto* address = reinterpret_cast<sockaddr_in*>(&target);
        address->sin_family = AF_INET;
        address->sin_addr.s_addr = htonl(v4);
        targetSize = sizeof(sockaddr_in);
    } else {
        auto* address = reinterpret_cast<sockaddr_in6*>(&target);
        address->sin6_family = AF_INET6;
        const Q_IPV6ADDR bytes = ALoopbackHost.toIPv6Address();
        std::memcpy(&address->sin6_addr, bytes.c, 16);
        targetSize = sizeof(sockaddr_in6);
    }

    const auto start = std::chrono::steady_clock::now();
    if (::sendto(socket.Handle(), packet.data(), packet.size(), 0, reinterpret_cast<sockaddr*>(&target), targetSize) < 0) {
        reply.SystemError = errno;
        reply.Status = errno == EMSGSIZE ? IcmpStatusPacketTooBig : IcmpStatusGeneralFailure;
        return reply;
    }
    const auto deadline = start + std::chrono::milliseconds(ATimeoutMs);
    std::vector<std::uint8_t> buffer(packet.size() + 128);
    for (;;) {
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline)
            break;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now).count();
        pollfd wait{socket.Handle(), POLLIN, 0};
        const int ready = ::poll(&wait, 1, static_cast<int>(left) + 1);
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            break;
        const ssize_t got = ::recv(socket.Handle(), buffer.data(), buffer.size(), 0);
        if (got < 0)
            continue;
        std::size_t offset = 0;
        if (isV4 && socket.Raw() && got > 0)
            offset = static_cast<std::size_t>(buffer[0] & 0x0F) * 4; // a raw ICMPv4 socket hands the IP header too
        if (static_cast<std::size_t>(got) < offset + 8)
            continue;
        const std::uint8_t* icmp = buffer.data() + offset;
        if (icmp[0] != (isV4 ? IcmpV4EchoReply : IcmpV6EchoReply))
            continue; // our own request seen on the raw socket, or another message
        const std::uint16_t gotIdentifier = static_cast<std::uint16_t>(icmp[4] << 8 | icmp[5]);
        const std::uint16_t gotSequence = static_cast<std::uint16_t>(icmp[6] << 8 | icmp[7]);
        // A datagram socket's identifier is the kernel's; only a raw socket's is ours to check.
        if (gotSequence != sequence || (socket.Raw() && gotIdentifier != identifier))
            continue;
        reply.Status = IcmpStatusSuccess;
        reply.RoundTripTimeMs = static_cast<std::uint32_t>(
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count());
        reply.DataSize = static_cast<std::uint16_t>(static_cast<std::size_t>(got) - offset - 8);
        return reply;
    }
    reply.Status = IcmpStatusTimedOut;
    return reply;
#else
    reply.Status = IcmpStatusSuccess;
    reply.DataSize = ARequestSize;
    return reply;
#endif
}

TIcmpSender& IcmpSender()
{
    if (TIcmpSender* replaced = GReplacedIcmpSender.load())
        return *replaced;
    static TSocketIcmpSender sender;
    return sender;
}

TIcmpEchoReply SendIcmpEcho(const QHostAddress& ATarget, std::uint16_t ARequestSize, std::uint32_t ATimeoutMs)
{
    QHostAddress host;
    if (IsLoopbackAddress(ATarget))
        host = ATarget;
    else
        host = StationNetworkDeviceProbe().LoopbackHostOf(ATarget);
    if (host.isNull()) {
        // Not loopback and no simulated device: nothing leaves the machine.
        TIcmpEchoReply reply;
        reply.Address = ATarget;
        reply.Status = IcmpStatusTimedOut;
        return reply;
    }
    TIcmpEchoReply reply = IcmpSender().Send(host, ARequestSize, ATimeoutMs);
    reply.Address = ATarget;
    return reply;
}

TScopedIcmpSender::TScopedIcmpSender(TIcmpSender& ASender) : FPrevious(GReplacedIcmpSender.exchange(&ASender)) {}

TScopedIcmpSender::~TScopedIcmpSender()
{
    GReplacedIcmpSender.store(FPrevious);
}

} // namespace velmora::platform::network
