// The high-voltage amplifier the station's first rack can hold in a slot (type 3): the voltage
// module's input, filters and converter noise on a 1000 V and a 50 V range, whose converter runs
// a fast mode above 4999 S/s, with the hidden errors fixed by its serial number. The two-path
// low-voltage module (type 18, its BNC variant) shares its converter's fast mode and filters on
// four ranges and adds a common-mode trim of its own.
// Threads: pure functions, called while the station builds or follows its rack.
#pragma once

#include "platform/station/StationChannel.h"

#include <cstdint>

namespace velmora::platform::station {

// The amplifier type of the module: 1000 V and, by the gain 20 its range table keeps, 50 V (its
// second range and its second path's core).
constexpr std::uint8_t StationHighVoltageModuleType = 3;
// The amplifier type of the two-path low-voltage module: 200, 10, 1 and 0.1 V on its main path
// and, by the gain 20 its range table keeps, a twentieth of each on its second.
constexpr std::uint8_t StationLowVoltage2ModuleType = 18;

// What the module's input offers beyond the voltage module's filters and the rack modules'
// converter noise, for a module of type AModuleType (other types keep AModel's): its converter's
// fast mode above 4999 S/s, the rates its fast pairs serve (the two-path low-voltage module's
// rate ratios too).
void StationHighVoltageModel(std::uint8_t AModuleType, TStationAmplifierModel& AModel);

// The relative gain error of the module's converter in its fast mode, fixed by its serial number:
// 0.1 % to 0.4 %, of either sign (the fast pairs undo it, the slow pairs do not).
double StationHighVoltageFastRateGainError(std::uint32_t ASerial);

// The best setting of the two-path low-voltage module's common-mode trim (index 0), fixed by its
// serial number: 25 to 60 steps away from the neutral 127, either side. Untrimmed, its input lets
// through the residue of that many steps (TStationChannelErrors::CmrSlope).
double StationLowVoltage2CmrOptimum(std::uint32_t ASerial);

// Puts the fast mode's error on its input, for a module of type AModuleType (other types keep
// AChannel's), and the two-path low-voltage module's best common-mode trim.
void StationHighVoltageErrors(std::uint8_t AModuleType, std::uint32_t ASerial, TStationChannel& AChannel);

} // namespace velmora::platform::station
