#include "ethercat/transport/EthercatAdapterLinks.h"

#include "ethercat/transport/KVECATNotification.h"
#include "platform/network/NetworkAdapters.h"

namespace velmora::ethercat::transport {

QStringList GetAdapterLinkNames(platform::network::TNetworkAdapters& AAdapters)
{
    namespace net = platform::network;
    std::uint32_t size = net::AdapterMapDefaultSize;
    std::vector<net::TNetworkAdapterMapEntry> entries;
    std::uint32_t result = AAdapters.GetInterfaceInfo(size, entries);
    if (result == net::AdapterErrorInsufficientBuffer)
        result = AAdapters.GetInterfaceInfo(size, entries);
    QStringList links;
    if (result != net::AdapterErrorNone)
        return links;
    for (const net::TNetworkAdapterMapEntry& entry : entries) {
        net::TNetworkAdapterRow row;
        if (AAdapters.GetIfEntry(entry.Index, row) != net::AdapterErrorNone)
            continue;
        if (row.Type != net::AdapterTypeEthernet || !row.ConnectorPresent)
            continue;
        if (row.PhysicalMedium != net::AdapterMediumUnspecified && row.PhysicalMedium != net::AdapterMedium802_3)
            continue;
        links << TKVECATNotification::AdapterNameToLinkName(entry.Name.left(static_cast<int>(net::AdapterMapNameLength)));
    }
    return links;
}

} // namespace velmora::ethercat::transport
