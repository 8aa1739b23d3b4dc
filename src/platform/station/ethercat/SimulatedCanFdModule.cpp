// The rack's 4-port CAN-FD module: its ports' sensor supplies on the board's supply lines; the
// first family's single-port modules' on the board's CAN connector.
#include "platform/station/ethercat/SimulatedCanFdModule.h"

#include "platform/station/Station.h"
#include "platform/station/StationRouting.h"

namespace velmora::platform::station {

TStationRackCounterSupplies StationCanFdSupplies(const QString& ASerial, int APort)
{
    // The places the counter module's supplies take their seeded errors at (no other error of a
    // rack module uses them).
    const TStationNetworkInputErrors errors = StationHiddenNetworkInputErrors(ASerial, 0x1800 + APort);
    return {StationCanFdSupplyFive * (1 + errors.Unipolar.GainError) + errors.Unipolar.Offset,
            StationCanFdSupplyTwelve * (1 + errors.Bipolar.GainError) + errors.Bipolar.Offset};
}

void SupplyStationCanFdPorts(TStation& AStation, const QString& ASerial, int APorts)
{
    TStationRouting& routing = AStation.Routing();
    for (int port = 0; port < APorts; ++port) {
        const TStationRackCounterSupplies supplies = StationCanFdSupplies(ASerial, port);
        routing.SetBoardChannelSupplyVoltages(port % 8, supplies.FiveVolt, supplies.TwelveVolt);
    }
    routing.SetBoardCanLinePorts(APorts);
}

void SupplyStationCanConnectorPort(TStation& AStation, const QString& ASerial)
{
    TStationRouting& routing = AStation.Routing();
    const TStationRackCounterSupplies supplies = StationCanFdSupplies(ASerial, 0);
    routing.SetCanSupplyVoltages(0, supplies.FiveVolt, supplies.TwelveVolt);
    routing.SetBoardCanLinePorts(1);
}

} // namespace velmora::platform::station
