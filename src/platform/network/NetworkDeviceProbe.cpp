// Reachability of network devices: the loopback-only traffic, the station probe and the
// process-wide probe.
#include "platform/network/NetworkDeviceProbe.h"

#include <atomic>

namespace velmora::platform::network {

bool IsLoopbackAddress(const QHostAddress& AHost)
{
    // QHostAddress::isLoopback covers 127.0.0.0/8, ::1 and the IPv4-mapped 127 range.
    return !AHost.isNull() && AHost.isLoopback();
}

TNetworkTraffic::~TNetworkTraffic() = default;

bool TLoopbackOnlyTraffic::Echo(const QHostAddress& AHost, std::int32_t)
{
    // The loopback interface answers every echo sent to it; anything else would leave the
    // machine and is refused here.
    return IsLoopbackAddress(AHost);
}

TNetworkDeviceProbe::~TNetworkDeviceProbe() = default;

TStationNetworkDeviceProbe::TStationNetworkDeviceProbe(TNetworkTraffic& ATraffic) : FTraffic(ATraffic) {}

TStationNetworkDeviceProbe::~TStationNetworkDeviceProbe() = default;

bool TStationNetworkDeviceProbe::AddSimulatedDevice(const QString& ADeviceAddress, const QHostAddress& ALoopbackHost)
{
    TSimulatedDeviceEndpoint endpoint;
    endpoint.Host = ALoopbackHost;
    return AddSimulatedDevice(ADeviceAddress, endpoint);
}

bool TStationNetworkDeviceProbe::AddSimulatedDevice(const QString& ADeviceAddress,
                                                    const TSimulatedDeviceEndpoint& AEndpoint)
{
    if (!IsLoopbackAddress(AEndpoint.Host))
        return false;
    std::lock_guard lock(FLock);
    FDevices[ADeviceAddress] = AEndpoint;
    return true;
}

std::optional<TSimulatedDeviceEndpoint> TStationNetworkDeviceProbe::FindSimulatedDevice(const QString& ADeviceAddress)
{
    std::lock_guard lock(FLock);
    const auto found = FDevices.find(ADeviceAddress);
    if (found == FDevices.end())
        return std::nullopt;
    return found->second;
}

void TStationNetworkDeviceProbe::RemoveSimulatedDevice(const QString& ADeviceAddress)
{
    std::lock_guard lock(FLock);
    FDevices.erase(ADeviceAddress);
}

void TStationNetworkDeviceProbe::ClearSimulatedDevices()
{
    std::lock_guard lock(FLock);
    FDevices.clear();
}

bool TStationNetworkDeviceProbe::IsReachable(const QString& AAddress, std::int32_t ATimeoutMs)
{
    QHostAddress endpoint;
    {
        std::lock_guard lock(FLock);
        const auto found = FDevices.find(AAddress);
        if (found == FDevices.end())
            return false;
        endpoint = found->second.Host;
    }
    return FTraffic.Echo(endpoint, ATimeoutMs);
}

QHostAddress TStationNetworkDeviceProbe::LoopbackHostOf(const QHostAddress& ADeviceAddress)
{
    if (ADeviceAddress.isNull())
        return {};
    std::lock_guard lock(FLock);
    for (const auto& [address, endpoint] : FDevices)
        if (QHostAddress(address).isEqual(ADeviceAddress, QHostAddress::StrictConversion))
            return endpoint.Host;
    return {};
}

namespace {

std::atomic<TNetworkDeviceProbe*> GReplacedProbe{nullptr};

} // namespace

TStationNetworkDeviceProbe& StationNetworkDeviceProbe()
{
    static TLoopbackOnlyTraffic traffic;
    static TStationNetworkDeviceProbe probe(traffic);
    return probe;
}

TNetworkDeviceProbe& NetworkDeviceProbe()
{
    if (TNetworkDeviceProbe* replaced = GReplacedProbe.load())
        return *replaced;
    return StationNetworkDeviceProbe();
}

void SetNetworkDeviceProbe(TNetworkDeviceProbe* AProbe)
{
    GReplacedProbe.store(AProbe);
}

TScopedNetworkDeviceProbe::TScopedNetworkDeviceProbe(TNetworkDeviceProbe& AProbe)
    : FPrevious(GReplacedProbe.exchange(&AProbe))
{
}

TScopedNetworkDeviceProbe::~TScopedNetworkDeviceProbe()
{
    GReplacedProbe.store(FPrevious);
}

} // namespace velmora::platform::network
