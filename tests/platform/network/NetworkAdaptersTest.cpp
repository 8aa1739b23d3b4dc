// The simulated adapter set behind the adapter queries: the map's buffer rule, rows, link changes,
// faults and the process-wide replacement.
#include "platform/network/NetworkAdapters.h"

#include <gtest/gtest.h>

namespace velmora::platform::network::adaptertests {

TEST(SimulatedNetworkAdapters, TheMapNeedsRoomForEveryAdapterAndNamesThemByTheirTcpipName)
{
    TSimulatedNetworkAdapters adapters;
    const std::uint32_t wired = adapters.AddAdapter({QStringLiteral("{A1}"), "Wired", AdapterTypeEthernet});
    const std::uint32_t wireless = adapters.AddAdapter({QStringLiteral("{B2}"), "Wireless", AdapterTypeWireless});
    EXPECT_NE(wired, wireless);

    std::vector<TNetworkAdapterMapEntry> entries;
    std::uint32_t size = AdapterMapHeaderSize + AdapterMapEntrySize; // room for one
    EXPECT_EQ(adapters.GetInterfaceInfo(size, entries), AdapterErrorInsufficientBuffer);
    EXPECT_EQ(size, AdapterMapHeaderSize + 2 * AdapterMapEntrySize);
    EXPECT_TRUE(entries.empty());
    ASSERT_EQ(adapters.GetInterfaceInfo(size, entries), AdapterErrorNone);
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].Index, wired);
    EXPECT_EQ(entries[0].Name, QStringLiteral("\\Device\\TCPIP_{A1}"));
    EXPECT_EQ(entries[1].Name, QStringLiteral("\\Device\\TCPIP_{B2}"));
    EXPECT_EQ(TSimulatedNetworkAdapters::LinkName(QStringLiteral("{A1}")), QStringLiteral("\\Device\\NPF_{A1}"));
}

TEST(SimulatedNetworkAdapters, RowsFollowTheLinkAndFaultsAnswerWithTheirCodes)
{
    TSimulatedNetworkAdapters adapters;
    TSimulatedNetworkAdapter virtualOne{QStringLiteral("{V}"), "Virtual"};
    virtualOne.PhysicalMedium = AdapterMediumUnspecified;
    virtualOne.ConnectorPresent = false;
    const std::uint32_t index = adapters.AddAdapter(virtualOne);

    TNetworkAdapterRow row;
    ASSERT_EQ(adapters.GetIfEntry(index, row), AdapterErrorNone);
    EXPECT_EQ(row.OperStatus, AdapterStatusNonOperational);
    EXPECT_FALSE(row.ConnectorPresent);
    EXPECT_EQ(row.Description, QByteArray("Virtual"));
    EXPECT_TRUE(adapters.SetLinkUp(QStringLiteral("{V}"), true));
    ASSERT_EQ(adapters.GetIfEntry(index, row), AdapterErrorNone);
    EXPECT_EQ(row.OperStatus, AdapterStatusOperational);
    EXPECT_FALSE(adapters.SetLinkUp(QStringLiteral("{none}"), true));

    adapters.SetRowUnanswered(QStringLiteral("{V}"));
    row.OperStatus = 77;
    EXPECT_EQ(adapters.GetIfEntry(index, row), AdapterErrorNotFound);
    EXPECT_EQ(row.OperStatus, 77u);
    EXPECT_EQ(adapters.GetIfEntry(index + 100, row), AdapterErrorNotFound);

    adapters.SetMapError(AdapterErrorNotSupported);
    std::vector<TNetworkAdapterMapEntry> entries;
    std::uint32_t size = AdapterMapDefaultSize;
    EXPECT_EQ(adapters.GetInterfaceInfo(size, entries), AdapterErrorNotSupported);
    EXPECT_EQ(NetworkAdapterErrorText(AdapterErrorInsufficientBuffer), QStringLiteral("The data area passed to a system call is too small."));
    EXPECT_EQ(NetworkAdapterErrorText(31337), QStringLiteral("31337"));
}

TEST(SimulatedNetworkAdapters, AScopeReplacesTheProcessWideAdapters)
{
    EXPECT_EQ(&NetworkAdapters(), &StationNetworkAdapters());
    TSimulatedNetworkAdapters fake;
    {
        const TScopedNetworkAdapters scope(fake);
        EXPECT_EQ(&NetworkAdapters(), &fake);
    }
    EXPECT_EQ(&NetworkAdapters(), &StationNetworkAdapters());
}

} // namespace velmora::platform::network::adaptertests
