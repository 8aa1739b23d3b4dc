// ICMP echo to a network device: address forms, the reply record and the IP status texts.
#include "network/IcmpEcho.h"

#include "core/runtime/Utils.h"
#include "network/NetworkExceptions.h"
#include "platform/network/IcmpEcho.h"

#include <QHostAddress>
#include <QtEndian>

#include <array>
#include <cerrno>
#include <cstring>
#include <utility>

namespace velmora::network {

namespace {

struct TIcmpStatusEntry {
    std::uint32_t Code;
    const char* Text;
};

constexpr std::array<TIcmpStatusEntry, 19> IcmpStatusTable{{
    {11001, "The reply buffer was too small."},
    {11002, "The destination network was unreachable."},
    {11003, "The destination host was unreachable."},
    {11004, "The destination protocol was unreachable."},
    {11005, "The destination port was unreachable."},
    {11006, "Insufficient IP resources were available."},
    {11007, "A bad IP option was specified."},
    {11008, "A hardware error occurred."},
    {11009, "The packet was too big."},
    {11010, "The request timed out."},
    {11011, "A bad request."},
    {11012, "A bad route."},
    {11013, "The time to live (TTL) expired in transit."},
    {11014, "The time to live expired during fragment reassembly."},
    {11015, "A parameter problem."},
    {11016, "Datagrams are arriving too fast to be processed and datagrams may have been discarded."},
    {11017, "An IP option was too big."},
    {11018, "A bad destination."},
    {11050, "A general failure. This error can be returned for some malformed ICMP packets."},
}};

constexpr int IcmpReplyRecordSize = 40;

} // namespace

QString IcmpStatusText(std::uint32_t AErrCode)
{
    for (const TIcmpStatusEntry& entry : IcmpStatusTable)
        if (entry.Code == AErrCode)
            return QString::fromLatin1(entry.Text);
    return QString::fromLocal8Bit(std::strerror(static_cast<int>(AErrCode)));
}

EIcmpException::EIcmpException() : EIcmpException(static_cast<std::uint32_t>(errno)) {}

EIcmpException::EIcmpException(std::uint32_t AErrCode) : core::Exception(IcmpStatusText(AErrCode)), FError(AErrCode) {}

EIcmpException::EIcmpException(const QString& AMsg, std::uint32_t AErrCode) : core::Exception(AMsg), FError(AErrCode) {}

TIcmpEcho::TIcmpEcho() : TIcmpEcho(QStringLiteral("127.0.0.1"), 2000, 32) {}

TIcmpEcho::TIcmpEcho(const QString& AAddress, std::uint32_t ATimeout, std::uint32_t ARequestSize)
    : FRequestSize(ARequestSize), FTimeout(ATimeout)
{
    SetAddress(AAddress);
}

TIcmpEcho::~TIcmpEcho() = default;

void TIcmpEcho::SetAddress(const QString& AValue)
{
    FUseIPv6 = core::IsValidIPv6Address(AValue);
    QString address = AValue;
    if (FUseIPv6) {
        address.remove(QLatin1Char('[')).remove(QLatin1Char(']'));
        FScopeId = 0;
        const qsizetype percent = address.indexOf(QLatin1Char('%'));
        if (percent >= 0) {
            bool numeric = false;
            const std::uint32_t scope = address.mid(percent + 1).toUInt(&numeric);
            if (numeric)
                FScopeId = scope;
            address = address.left(percent);
        }
        QHostAddress host;
        if (!host.setAddress(address) || host.protocol() != QAbstractSocket::IPv6Protocol)
            throw EArgumentException(QStringLiteral("Invalid IPv6 address."));
        const Q_IPV6ADDR bytes = host.toIPv6Address();
        FIp6Handle = QByteArray(reinterpret_cast<const char*>(bytes.c), 16);
    } else {
        // Dotted decimal only, as the system's text-to-address conversion for IPv4 takes it.
        QHostAddress host;
        const QStringList parts = address.split(QLatin1Char('.'));
        bool valid = parts.size() == 4 && host.setAddress(address) && host.protocol() == QAbstractSocket::IPv4Protocol;
        for (const QString& part : parts) {
            bool numeric = false;
            const uint value = part.toUInt(&numeric);
            valid = valid && numeric && value <= 255 && !part.startsWith(QLatin1Char('+'));
        }
        if (!valid)
            throw EArgumentException(QStringLiteral("Invalid IPv4 address."));
        FIpHandle = qToBigEndian(host.toIPv4Address());
    }
    FAddress = address;
}

void TIcmpEcho::Ping()
{
    if (FRequestSize > 65535)
        throw EArgumentException(QStringLiteral("RequestSize must not exceed 65535."));
    QHostAddress target;
    if (FUseIPv6) {
        Q_IPV6ADDR bytes;
        std::memcpy(bytes.c, FIp6Handle.constData(), 16);
        target.setAddress(bytes);
        if (FScopeId != 0)
            target.setScopeId(QString::number(FScopeId));
    } else {
        target.setAddress(qFromBigEndian(FIpHandle));
    }
    const platform::network::TIcmpEchoReply reply =
        platform::network::SendIcmpEcho(target, static_cast<std::uint16_t>(FRequestSize), FTimeout);
    if (reply.Status != platform::network::IcmpStatusSuccess)
        throw EIcmpException(reply.Status);

    // The reply record: address (network order), status, round-trip time, data size, then the
    // data pointer and the options, which this machine leaves zero.
    FReply = QByteArray(IcmpReplyRecordSize, '\0');
    char* record = FReply.data();
    const std::uint32_t address = FUseIPv6 ? 0 : FIpHandle;
    std::memcpy(record, &address, 4);
    qToLittleEndian<std::uint32_t>(reply.Status, record + 4);
    qToLittleEndian<std::uint32_t>(reply.RoundTripTimeMs, record + 8);
    qToLittleEndian<std::uint16_t>(reply.DataSize, record + 12);
}

} // namespace velmora::network
