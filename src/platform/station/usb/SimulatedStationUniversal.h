// The universal-input amplifier the station's first rack can hold in a slot (type 42, front
// version 0: "ORBEN-UNI" with every sensor supply): what its input offers beyond the voltage
// ranges, what its EEPROM leaves the factory with and the hidden errors of its sensor supplies,
// fixed by its serial number. Its bridge measurement, shunts and excitation outputs are the
// strain-gauge module's (SimulatedStationStrainGauge.h); its IEPE source is its own.
// Threads: pure functions, called while the station builds or follows its rack.
#pragma once

#include "platform/station/StationChannel.h"

#include <cstdint>

namespace velmora::platform::station {

struct TSimAmplEepromRecord;

// The amplifier type of the module.
constexpr std::uint8_t StationUniversalModuleType = 42;

// Its excitation current's range 0 reaches 60 mA (range 1 10 mA, as the strain-gauge module's).
constexpr double StationUniversalCurrentRange0 = 60;

// What the module's input offers, for a module of type AModuleType (other types keep AModel's):
// the converters' third-order anti-alias filter 3 dB down at 63 kHz on every range ("LP 100kHz":
// 1 dB down at 50 kHz and 11 dB at 95 kHz, as its plan expects of the 100 V and the 10 V range),
// "LP 5kHz" a second-order low-pass (filter index 1) and its input coupling's high-pass at
// 0.16 Hz (filter index 1); voltage (mode 0), bridge (mode 1, as the strain-gauge module's) and
// IEPE (mode 2), whose source drives the current set in mA through the pair kept for it and
// rises to 24 V into an open input, or 4 or 8 mA by excitation index 0 and 1.
void StationUniversalModel(std::uint8_t AModuleType, TStationAmplifierModel& AModel);

// The factory's shunt block of the module's EEPROM (two shunts of 59.88 and 175 kOhm).
void StationUniversalRecord(std::uint8_t AModuleType, TSimAmplEepromRecord& ARecord);

// The hidden errors of its excitation output (the strain-gauge module's bounds, drawn by
// ASerial); its IEPE source errs as every rack module's (StationModuleIEPEErrors).
void StationUniversalErrors(std::uint8_t AModuleType, std::uint32_t ASerial, TStationChannel& AChannel);

} // namespace velmora::platform::station
