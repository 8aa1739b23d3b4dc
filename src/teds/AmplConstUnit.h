// Small enumerations the TEDS model shares with the amplifier code (alignment, angle and gravity
// correction of the position sensors) and the test for a low-pass filter given as a coded value.
// Constant data and a pure function; thread-safe.
#pragma once

#include <cstdint>

namespace velmora::teds {

enum TAmplifierAlignType : std::uint8_t { aaOff, aaGravity, aaVector, aaRealignOrigin, aaInvalid };
enum TAmplifierAngleCorrType : std::uint8_t { acOff, acOn };
enum TAmplifierGravityCorrType : std::uint8_t { gcOff, gcOn, gcRecalculate, gcInvalid };
enum TAmplifierAlignmentVectorType : std::uint8_t { avDeviceOrigin, avUserVector, avUserAngles };
enum TAmplifierAlignmentVectorSumType : std::uint8_t { avsFactoryGravity, avsUserGravity };

// True for a negative filter value that is not the undefined marker -9999 (-9999 < value < 0).
bool IsCodedFilterValue(double AValue);

} // namespace velmora::teds
