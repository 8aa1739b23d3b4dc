// The kinds of sensor scaling a TEDS can ask of a channel (the scaling type of the initial
// settings record).
#pragma once

#include <cstdint>

namespace velmora::teds {

enum TScalingType : std::uint8_t { stLinear, stPolynome, stTable, stSteinhartHart, stDecibel };

} // namespace velmora::teds
