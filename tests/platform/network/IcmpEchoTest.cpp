// ICMP echo: loopback is asked for real, a station device at its loopback host, and any other
// address gets "timed out" without a packet.
#include "platform/network/IcmpEcho.h"

#include "platform/network/NetworkDeviceProbe.h"

#include <gtest/gtest.h>

#include <vector>

namespace velmora::platform::network {
namespace {

class RecordingIcmpSender final : public TIcmpSender {
public:
    TIcmpEchoReply Send(const QHostAddress& ALoopbackHost, std::uint16_t ARequestSize, std::uint32_t) override
    {
        Hosts.push_back(ALoopbackHost);
        TIcmpEchoReply reply;
        reply.Address = ALoopbackHost;
        reply.Status = IcmpStatusSuccess;
        reply.DataSize = ARequestSize;
        return reply;
    }
    std::vector<QHostAddress> Hosts;
};

TEST(IcmpEcho, LoopbackAnswersARealEcho)
{
    const TIcmpEchoReply reply = SendIcmpEcho(QHostAddress(QStringLiteral("127.0.0.1")), 32, 2000);
    EXPECT_EQ(reply.Status, IcmpStatusSuccess) << "system error " << reply.SystemError;
    EXPECT_EQ(reply.DataSize, 32);
    EXPECT_EQ(reply.Address, QHostAddress(QStringLiteral("127.0.0.1")));
}

TEST(IcmpEcho, OnlyLoopbackAndStationDevicesAreSentTo)
{
    RecordingIcmpSender sender;
    const TScopedIcmpSender scoped(sender);
    const QHostAddress device(QStringLiteral("192.168.10.1"));

    const TIcmpEchoReply unmapped = SendIcmpEcho(device, 32, 2000);
    EXPECT_EQ(unmapped.Status, IcmpStatusTimedOut);
    EXPECT_TRUE(sender.Hosts.empty());

    ASSERT_TRUE(StationNetworkDeviceProbe().AddSimulatedDevice(QStringLiteral("192.168.10.1"),
                                                               QHostAddress(QStringLiteral("127.0.0.7"))));
    const TIcmpEchoReply mapped = SendIcmpEcho(device, 16, 2000);
    StationNetworkDeviceProbe().RemoveSimulatedDevice(QStringLiteral("192.168.10.1"));
    EXPECT_EQ(mapped.Status, IcmpStatusSuccess);
    EXPECT_EQ(mapped.Address, device);
    ASSERT_EQ(sender.Hosts.size(), 1u);
    EXPECT_EQ(sender.Hosts[0], QHostAddress(QStringLiteral("127.0.0.7")));

    EXPECT_EQ(SendIcmpEcho(device, 32, 2000).Status, IcmpStatusTimedOut);
    EXPECT_EQ(sender.Hosts.size(), 1u);
}

TEST(IcmpEcho, TheSocketSenderRefusesAnyHostButLoopback)
{
    TSocketIcmpSender sender;
    EXPECT_EQ(sender.Send(QHostAddress(QStringLiteral("192.0.2.1")), 32, 100).Status, IcmpStatusTimedOut);
}

} // namespace
} // namespace velmora::platform::network
