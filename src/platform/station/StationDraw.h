// Values fixed by a key: what a simulated device's serial number makes of its hidden errors,
// noise and spread, the same on every platform, station and run.
// Threads: pure functions.
#pragma once

#include <cstdint>

namespace velmora::platform::station {

// The SplitMix64 finaliser: a well-mixed 64-bit value of AKey, the same on every platform and run.
// The station's hidden errors, noise and serial-fixed draws all start from it.
inline std::uint64_t StationMix(std::uint64_t AKey)
{
    AKey += 0x9E3779B97F4A7C15ull;
    AKey = (AKey ^ (AKey >> 30)) * 0xBF58476D1CE4E5B9ull;
    AKey = (AKey ^ (AKey >> 27)) * 0x94D049BB133111EBull;
    return AKey ^ (AKey >> 31);
}

// A value in [-1, 1) fixed by AKey (a serial number and what the value is for, packed by the caller).
inline double StationDraw(std::uint64_t AKey)
{
    return double(StationMix(AKey) >> 11) / 4503599627370496.0 - 1.0; // 2^52
}

} // namespace velmora::platform::station
