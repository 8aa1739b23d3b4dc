// The sync cable between a simulated device and the station's test board.
#include "platform/station/StationSyncWire.h"

#include "platform/station/instruments/SimulatedTestBoard.h"
#include "platform/station/usb/SimulatedFpga.h"

namespace velmora::platform::station {

TStationSyncWire::TStationSyncWire(TSimulatedFpga& AFpga, TSimulatedTestBoard& ABoard) : FFpga(AFpga), FBoard(ABoard)
{
    FFpga.SetSyncConnector([this](std::uint32_t APins) { DriveOutputs(APins); }, [this] { return ReadInputs(); });
}

TStationSyncWire::~TStationSyncWire()
{
    FFpga.SetSyncConnector(nullptr, nullptr);
}

bool TStationSyncWire::Level(int AConnector, TSimSyncPin APin, bool ADriven) const
{
    const std::optional<bool>& stuck = FStuck[std::size_t(AConnector)][std::size_t(APin)];
    return stuck ? *stuck : ADriven;
}

void TStationSyncWire::DriveOutputs(std::uint32_t APins)
{
    std::lock_guard<std::mutex> lock(FLock);
    FDriven = APins & 7u;
    for (int connector = 0; connector < 2; ++connector) {
        FBoard.SetSyncPins(connector, Level(connector, sspReset, (APins & 4u) != 0),
                           Level(connector, sspClock, (APins & 2u) != 0),
                           Level(connector, sspTrigger, (APins & 1u) != 0));
    }
}

std::uint32_t TStationSyncWire::ReadInputs() const
{
    std::lock_guard<std::mutex> lock(FLock);
    const std::array<bool, 3> pins = FBoard.SyncPins(1); // reset, clock, trigger
    std::uint32_t reg = 0;
    if (Level(1, sspClock, pins[1]))
        reg |= 1u;
    if (Level(1, sspTrigger, pins[2]))
        reg |= 2u;
    if (Level(1, sspReset, pins[0]))
        reg |= 4u;
    return reg;
}

void TStationSyncWire::SetStuckPin(int AConnector, TSimSyncPin APin, std::optional<bool> ALevel)
{
    if (AConnector < 0 || AConnector > 1 || APin > sspReset)
        return;
    std::lock_guard<std::mutex> lock(FLock);
    FStuck[std::size_t(AConnector)][std::size_t(APin)] = ALevel;
}

std::uint32_t TStationSyncWire::DrivenPins() const
{
    std::lock_guard<std::mutex> lock(FLock);
    return FDriven;
}

} // namespace velmora::platform::station
