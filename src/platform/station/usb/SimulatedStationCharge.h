// The charge amplifiers the station's first rack can hold in a slot (type 12, the two-path module
// that measures charge, voltage and IEPE sensors, and type 19, its high-speed single-path kin):
// what their input offers beyond the voltage ranges, their charge path with the hidden errors
// fixed by the serial number, and the charge calibration adapter cabled in front of it.
// Threads: pure functions, called while the station builds or follows its rack.
#pragma once

#include "platform/station/StationChannel.h"

#include <cstdint>
#include <vector>

namespace velmora::platform::station {

// The amplifier type of the module.
constexpr std::uint8_t StationChargeModuleType = 12;

// Its charge ranges in pC by charge range index: 100000 and 10000 pC.
constexpr double StationChargeRanges[2] = {100000, 10000};

// The amplifier type of the high-speed charge module: one converter path read at up to 1 MS/s,
// seven voltage ranges from 10 V to 0.1 V (10, 5, 2, 1, 0.5, 0.2, 0.1 V) and as many charge
// ranges, 10000 pC per volt of the voltage range of the same index (100000 to 1000 pC).
constexpr std::uint8_t StationHighSpeedChargeModuleType = 19;

// The number of charge ranges of a charge module of type AModuleType (0 for another type).
std::int32_t StationChargeRangeCount(std::uint8_t AModuleType);

// Its charge high-pass filters as the module lists them (command 215): 10, 30, 100, 500 mHz,
// 1, 10 and 100 Hz, in its table's codes (a negative code is mHz, a positive one tenths of Hz).
const std::vector<std::int16_t>& StationChargeHighPassCodes();

// The charge calibration adapter in front of its input: serial number, capacitance (pF, which
// its certificate states and its capacitor has) and certificate number.
inline constexpr char StationChargeAdapterSerial[] = "QP24000111";
constexpr double StationChargeAdapterCapacitance = 1000.3;
inline constexpr char StationChargeAdapterCertificate[] = "QP-C-2418";

// What a charge calibration adapter's memory holds, as the application hands it over (one record
// a line: token, TAB, value, TAB, unit): its serial number, capacitance (pF, given in nF),
// certificate number and calibration date ("dd.MM.yyyy"), calibrated by "QP" for 365 days.
QString StationChargeAdapterRecords(const QString& ASerial, double ACapacitance, const QString& ACertificate,
                                    const QString& ACalDate);

// What the module's input offers, for a charge module of type AModuleType (other types keep
// AModel's): the charge module's converters have a third-order anti-alias filter 3 dB down at
// 63 kHz ("LP 100kHz") and "LP 5kHz" a second-order low-pass (filter index 1); the high-speed
// module's converter rolls off as a second-order filter 3 dB down at 560 kHz (2 dB at 490 kHz,
// flat to 100 kHz, "LP Off") and its "LP 100kHz" (filter index 1) is a third-order low-pass 3 dB
// down at 102 kHz. Both: high-pass filters 1 to 4 at 0.1, 1, 10 and 100 Hz for voltage (the 1 Hz
// one decaying with a time constant of 0.1356 s) and the charge filters of
// StationChargeHighPassCodes for charge (by their index); voltage (mode 0), IEPE (mode 1: 4, 8 or
// 12 mA) and charge (mode 2) measurement, the charge read through a path of its own per charge
// range; an overload reported above 1.25 x the range's full scale.
void StationChargeModel(std::uint8_t AModuleType, TStationAmplifierModel& AModel);

// The charge path of its input, fixed by ASerial: each charge range's raw reading inverts and
// goes through the main converter's 10 V core (range 0, its hidden gain AMainGainError; the
// high-speed module's core inverts too, so its raw charge does not), off by a gain error of its
// own within 2 %; a charge offset within 0.2 to 1.5 pC, either sign; the charge generator's
// internal capacitance within 1 % of 10 nF; the high-speed module's filter corners within 2 %.
// The charge calibration adapter sits in front of the input with its memory's records
// (calibrated on the day the station plugs the module, for 365 days).
void StationChargeErrors(std::uint8_t AModuleType, std::uint32_t ASerial, double AMainGainError,
                         TStationChannel& AChannel);

} // namespace velmora::platform::station
