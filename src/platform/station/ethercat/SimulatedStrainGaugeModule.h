// The first family's 6-channel strain-gauge module on the station's rack: what sets it apart from
// the other rack modules wired by SimulatedRackInputs.h (its ranges, dividers, bridge inputs,
// trimmed shunt, noise and anti-alias filter are rows of the rack's table). Each channel has one
// excitation output, driven through the one pair the module keeps for it whatever excitation type
// is set, and a 1 kHz low-pass filter (filter index 1) that responds as a second-order Bessel.
// Threads: on the station builder's thread before the program runs.
#pragma once

#include <QString>

#include <cstdint>
#include <vector>

namespace velmora::platform::station {

class TStation;

// The module's device id, as its EtherCAT identity reports it.
inline constexpr std::uint32_t StationStrainGaugeDeviceId = 104;

// The corner (Hz) of the module's low-pass filter 1.
inline constexpr double StationStrainGaugeLowPassCorner = 1000;

// Shapes the station inputs AInputs (channel k of the module with serial number ASerial in
// AInputs[k]) as the module's: filter index 0 leaves the converter's anti-alias filter alone,
// index 1 adds the Bessel low-pass; the excitation output errs by the channel's hidden unipolar
// error (StationRackExcitationErrors), also while no excitation type is set.
void ShapeStationStrainGaugeInputs(TStation& AStation, const QString& ASerial, const std::vector<std::int32_t>& AInputs);

} // namespace velmora::platform::station
