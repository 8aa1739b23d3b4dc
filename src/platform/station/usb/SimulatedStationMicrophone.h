// The measurement-microphone amplifier the station's first rack can hold in a slot (type 38): a
// two-path input always coupled through its 0.35 Hz high-pass, whose converter runs a fast mode
// above 1000 S/s, and its 200 V polarization output on the input's supply pin, with the hidden
// errors fixed by its serial number.
// Threads: pure functions, called while the station builds or follows its rack.
#pragma once

#include "platform/station/StationChannel.h"

#include <cstdint>

namespace velmora::platform::station {

// The amplifier type of the module: 10 V and 0.5 V, each on a main and a second converter path.
constexpr std::uint8_t StationMicrophoneModuleType = 38;

// The source resistance (ohm) its polarization output reaches the input's supply pin through.
constexpr double StationMicrophonePolarizationOhm = 50000;

// What the module's input offers, for a module of type AModuleType (other types keep AModel's):
// its input network rolls off as a first-order low-pass 3 dB down at 185 kHz (0.02 dB at
// 12.8 kHz, 0.08 dB at 25.6 kHz, 0.2 dB at 40 kHz, the roll-off its check expects at
// 200000 S/s), no low-pass filter to switch ("LP 100kHz" leaves the input as it is), its input
// coupling a first-order high-pass at 0.35 Hz whatever high-pass index is set; voltage
// measurement only; its converter's fast mode above 1000 S/s; its second path's converter noise
// a twentieth of the main path's (that path amplifies the input 20 times first: with the rack's
// converter noise its noise floors lie 26 dB above the main path's, near 149 dB at 100000 S/s);
// its excitation output, the polarization voltage, on the supply pin through
// StationMicrophonePolarizationOhm.
void StationMicrophoneModel(std::uint8_t AModuleType, TStationAmplifierModel& AModel);

// The hidden errors of the module beyond its paths' gains and offsets, fixed by its serial
// number: its converter's fast mode off by 0.1 % to 0.4 % more, its polarization output by
// 0.05 % to 0.3 % with an offset within +-20 mV, its input coupling's corner within 2 %, each
// of either sign.
struct TStationMicrophoneErrors {
    double FastRateGainError = 0;     // relative
    double PolarizationGainError = 0; // relative
    double PolarizationOffset = 0;    // V
    double HighPassCornerError = 0;   // relative
};
TStationMicrophoneErrors StationMicrophoneHiddenErrors(std::uint32_t ASerial);

// Puts them on its input, for a module of type AModuleType (other types keep AChannel's). Each
// path reads through one gain and offset whatever the range (the module keeps one pair a path):
// its raw paths 10 to 16 % low with an offset within +-0.5 mV, as every rack module's
// (StationModuleRangeError).
void StationMicrophoneErrors(std::uint8_t AModuleType, std::uint32_t ASerial, TStationChannel& AChannel);

} // namespace velmora::platform::station
