// The amplifier modules of the station's first measuring device, with the memory chips on their
// inputs: slot 0 an accelerometer amplifier (type 1) whose input holds a DS2431 with the TEDS of
// an accelerometer (manufacturer 106, model 25 A1, serial 240315, standard template 25 with a
// sensitivity of 0.0102 V/(m/s2) and the calibration date 15.03.2024), slot 1 a low-voltage
// amplifier (type 6) whose input holds a DS2431 with the TEDS of a charge calibration adapter
// (maker's template 9: serial "CA-0001", 1 nF, certificate "CC-7", calibrated 15.03.2024 for 365
// days, model number 2). The images are page 0 of each chip as the program writes it (checksum
// byte, then the image's bytes); the other pages stay erased.
#pragma once

#include <QByteArray>

#include <cstdint>

namespace velmora::platform::station {

class TSimulatedAmplBus;
class TStation;

// Plugs both modules with their chips into the bus (slots 0 and 1).
void PlugStationAmplifierModules(TSimulatedAmplBus& ABus);

// The station's inputs follow the amplifiers on ABus: input AFirstInput + s takes the range list
// the module in slot s reports (full scales of 0.1 V a unit), so that a reading clips at the
// range the application set on that module; inputs of empty slots and modules without a range
// list keep theirs.
void FollowStationAmplifierRanges(const TSimulatedAmplBus& ABus, TStation& AStation, std::int32_t AFirstInput = 0);

// Page 0 of the chip on slot 0's input and of the chip on slot 1's input.
QByteArray StationSensorTedsPage();
QByteArray StationAdapterTedsPage();

} // namespace velmora::platform::station
