// The two-channel (high-density) amplifiers the station's first rack can hold in a slot: where
// their inputs sit among the rack's station inputs and on the test board, and the high-density
// voltage and IEPE modules (types 13 and 20; the bridge module, type 9, measures through the
// voltage module's converter): what their inputs offer and their hidden errors, fixed by the
// serial number. Both channels of a slot are inputs of their own, the second one
// right after the first.
// Threads: pure functions, called while the station builds or follows its rack.
#pragma once

#include "platform/station/StationChannel.h"

#include <cstdint>
#include <vector>

namespace velmora::platform::station {

struct TStationModuleRangeError;

// The amplifier type of the high-density voltage module.
constexpr std::uint8_t StationHighDensityVoltageType = 13;
// The amplifier type of the high-density IEPE module: two channels of 10, 5, 1 and 0.2 V, each
// with an IEPE source of its own.
constexpr std::uint8_t StationHighDensityIEPEType = 20;

// The inputs a module of type AModuleType brings into the rack: 2 for the two-channel types
// (9, 13, 20, and the variants of type 9 UsbRackModules names, StationUsbRackModuleType), else 1
// (also for an empty slot, whose place the rack keeps).
std::int32_t StationModuleInputCount(std::uint8_t AModuleType);

// One station input of the rack's modules: the slot, the module's channel and the test board's
// channel it is cabled to (slot s of a one-channel module on board channel s, channel c of a
// two-channel module on (2 s + c) mod 8, as the test devices expect).
struct TStationModuleInput {
    std::int32_t Slot = 0;
    std::int32_t SubChannel = 0;
    std::int32_t BoardChannel = 0;
};
// The rack's inputs in order for the slots' types ATypes (0: empty), up to the last slot that
// holds a module, at least two and at most eight.
std::vector<TStationModuleInput> StationModuleInputs(const std::vector<std::uint8_t>& ATypes);

// What the high-density voltage module's inputs offer, for a module of type AModuleType (other
// types keep AModel's): its converter's fourth-order anti-alias filter 3 dB down at 70 kHz
// ("LP 100kHz": 0.3 dB down at 50 kHz and 11 dB at 95 kHz), "LP 5kHz" a second-order low-pass
// (filter index 1), no input coupling (no high-pass); the high-density bridge module's (type 9)
// the same (its bridge parts: SimulatedStationStrainGauge.h).
// The high-density IEPE module (type 20): the same converter, its anti-alias filter 3 dB down at
// 69 kHz ("LP 100kHz": 0.3 dB down at 50 kHz, 11.4 dB at 95 kHz) and its 0.2 V range's gain stage
// rolling off at 187 kHz too (first order: 12.4 dB in all at 95 kHz), "LP 5kHz" a second-order
// low-pass; its input coupling's high-pass filters 1 and 2 at 0.1 and 1 Hz; voltage (mode 0) and
// IEPE (mode 1) measurement, its IEPE source giving 4, 8 or 12 mA and rising to 24 V into an open
// input; a front-end noise of 7 nV per square root of Hz on top of the converter's.
void StationHighDensityModel(std::uint8_t AModuleType, TStationAmplifierModel& AModel);

// The hidden error of channel AChannel of the high-density module of type AModuleType in range
// ARange, fixed by ASerial, an offset within +-0.5 mV of its own in every range and the second
// channel's raw path inverted: the voltage module's raw paths read 10 to 16 % low (its adjustment
// expects factors of 1.05 to 1.25, the second channel's -1.25 to -1.05; the bridge module's the
// same, within the 1.1 to 1.2 its adjustment expects), the IEPE module's near
// 1 / 1.16, within 1.2 % (factors of 1.14 to 1.18, the second channel's -1.18 to -1.14).
TStationModuleRangeError StationHighDensityRangeError(std::uint32_t ASerial, std::int32_t ARange, std::int32_t AChannel,
                                                      std::uint8_t AModuleType = StationHighDensityVoltageType);

} // namespace velmora::platform::station
