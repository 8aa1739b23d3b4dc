// The charge module the station's network device can hold (module type 43): what its input offers
// beyond the voltage ranges of the station's table of network inputs, its charge path with the
// hidden errors fixed by its serial number, and the second-revision charge calibration adapter
// cabled in front of it. The charge path is the station channel's (a path of its own per charge
// range, the adapter's capacitor in the board's charge mode), as the USB rack's charge module's is.
// Threads: pure functions, called while the station wires the device's inputs.
#pragma once

#include "platform/station/StationChannel.h"

#include <QString>

#include <cstdint>
#include <vector>

namespace velmora::platform::station {

constexpr int StationNetworkChargeModuleType = 43;

// The module's charge ranges (pC) by range index. Each reads through the voltage core of a range
// of the module's own (500000 and 50000 pC through the 5 V core, the others through the 1, 0.5
// and 0.1 V cores) with the charge amplifier's feedback capacitor in front: 100 nF on the
// 500000 pC range, 10 nF on the others, so pC per volt of its core as StationNetworkChargePerVolt.
constexpr double StationNetworkChargeRanges[5] = {500000, 50000, 10000, 5000, 1000};
constexpr std::int32_t StationNetworkChargeCores[5] = {1, 1, 2, 3, 4};
constexpr double StationNetworkChargePerVolt[5] = {100000, 10000, 10000, 10000, 10000};

// The charge calibration adapter in front of its input: a second-revision adapter of 10 nF, its
// serial number, capacitance (pF, which its certificate states and its capacitor has) and
// certificate number.
inline constexpr char StationNetworkChargeAdapterSerial[] = "QP24000112";
constexpr double StationNetworkChargeAdapterCapacitance = 10001.8;
inline constexpr char StationNetworkChargeAdapterCertificate[] = "QP-C-2419";

// What the input of a module with id AModuleId ("type.hardware capabilities.firmware
// capabilities.connector"; other types keep AModel) offers beyond its voltage kind: charge
// measurement (mode 2) through a path of its own per charge range (StationChargeRangePath +
// range) with the full scales of StationNetworkChargeRanges; its charge high-pass filters by
// range, which move with the feedback capacitor: with hardware capabilities 0 none, 0.0143 and
// 0.143 Hz on the 500000 pC range and none, 0.145 and 1.45 Hz on the others, with any other
// capabilities a decade lower one more (0.00143 and 0.0145 Hz) after "none"; its IEPE source
// apart from excitation outputs, driven through the pair its record keeps for it; a charge
// generator of 1 V.
void StationNetworkChargeModel(const QString& AModuleId, TStationAmplifierModel& AModel);

// The charge path of input AChannel, fixed by ASerial: each charge range's raw reading inverts
// and goes through its voltage core (its raw gain ACoreRawGains[core] with the input's hidden gain
// error and its hidden offset, that offset in pC as the core's volts times the range's pC per
// volt), off by a gain of its own within 2 %; the charge amplifier's own offset within 0.2 to
// 1.5 pC and its drift within 0.05 to 0.3 pC/s, either sign, which no pair corrects; the charge
// generator's internal capacitance within 1 % of 110 nF. The adapter sits in front of the input
// with its memory's records (calibrated the day the station wires the module, for 365 days).
// Other module types: nothing.
void StationNetworkChargeErrors(const QString& AModuleId, const QString& ASerial, const std::vector<double>& ACoreRawGains,
                                const TStationChannelErrors& AHidden, TStationChannel& AChannel);

} // namespace velmora::platform::station
