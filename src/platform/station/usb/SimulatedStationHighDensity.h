// The two-channel (high-density) amplifiers the station's first rack can hold in a slot: where
// their inputs sit among the rack's station inputs and on the test board, and the high-density
// voltage module (type 13): what its inputs offer and their hidden errors, fixed by its serial
// number. Both channels of a slot are inputs of their own, the second one right after the first.
// Threads: pure functions, called while the station builds or follows its rack.
#pragma once

#include "platform/station/StationChannel.h"

#include <cstdint>
#include <vector>

namespace velmora::platform::station {

struct TStationModuleRangeError;

// The amplifier type of the high-density voltage module.
constexpr std::uint8_t StationHighDensityVoltageType = 13;

// The inputs a module of type AModuleType brings into the rack: 2 for the two-channel types
// (9, 13, 20), else 1 (also for an empty slot, whose place the rack keeps).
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
// (filter index 1), no input coupling (no high-pass).
void StationHighDensityModel(std::uint8_t AModuleType, TStationAmplifierModel& AModel);

// The hidden error of channel AChannel of the high-density voltage module in range ARange, fixed
// by ASerial: each channel's raw path reads 10 to 16 % low with an offset within +-0.5 mV of its
// own in every range, the second channel's inverted (its adjustment expects factors of -1.25 to
// -1.05, the first channel's 1.05 to 1.25).
TStationModuleRangeError StationHighDensityRangeError(std::uint32_t ASerial, std::int32_t ARange, std::int32_t AChannel);

} // namespace velmora::platform::station
