// The rack's 4-port CAN-FD module on the station: port k is cabled to the test board's channel
// k mod 8, as a module's channels are. Each port's connector puts its two sensor supplies,
// nominally 5.3 V and 12.0 V, on that board channel's supply lines, which the board's CAN-supply
// modes give the multimeter; each is off by a hidden gain and offset fixed by the module's serial
// number. The DAQ application lists the module's ports as its CAN ports, and the board's CAN line
// reaches each of them. The module keeps no coefficients (its serial number and dates only).
// Threads: on the station builder's thread before the program runs.
#pragma once

#include "platform/station/ethercat/SimulatedRackInputs.h"

#include <QString>

#include <cstdint>

namespace velmora::platform::station {

class TStation;

// The module's device id, as its EtherCAT identity reports it.
inline constexpr std::uint32_t StationCanFdDeviceId = 236;

// The nominal sensor supplies of each port (V).
inline constexpr double StationCanFdSupplyFive = 5.3;
inline constexpr double StationCanFdSupplyTwelve = 12.0;

// What the sensor supplies of port APort of the CAN-FD module with serial number ASerial give
// (V): the nominal values, each off by a hidden gain error of 0.2 % to 0.6 % and an offset of
// 2 mV to 8 mV either way, fixed by the serial number.
TStationRackCounterSupplies StationCanFdSupplies(const QString& ASerial, int APort);

// Puts the supplies of the module's APorts ports on the supply lines of their board channels and
// has the board's CAN line reach the application's first APorts CAN ports (the module's).
void SupplyStationCanFdPorts(TStation& AStation, const QString& ASerial, int APorts);

// The first family's single-port CAN and CAN-FD modules: the port is cabled to the test board's
// CAN 1 connector, whose CAN-supply modes give the multimeter its two sensor supplies (what
// StationCanFdSupplies gives port 0 of the module with serial number ASerial), and the board's CAN
// line reaches the application's first CAN port (the module's).
void SupplyStationCanConnectorPort(TStation& AStation, const QString& ASerial);

} // namespace velmora::platform::station
