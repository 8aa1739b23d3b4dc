// The small enumerations of the device pictures and the layout rows of their connectors, shared by
// the picture classes and the tool that draws the pictures at build time. Plain data.
#pragma once

#include "devices/uut/DevicePreviewRequest.h"

#include <cstdint>

namespace velmora::configurators::previews {

using devices::TDevicePreviewType;
using devices::dptDefault;
using devices::dptBack;
using devices::dptSide;

// What a clickable area of a picture stands for.
enum TInterestType : std::uint8_t { itAIChannel, itAOChannel, itCANChannel, itCNTChannel, itSync, itPower, itData };
inline constexpr int InterestTypeCount = 7;

// Outline of an area: a rectangle or an ellipse.
enum TInterestPointShape : std::uint8_t { itsRect, itsRound };

// Carried for the user of a picture; no picture changes by it.
enum TDevicePreviewOptions : std::uint8_t { dpoNone, dpoAxisZ, dpoAxisY, dpoAxisX };

// One connector area of a picture, in picture pixels (left, top, right, bottom).
struct TLayoutPoint {
    TDevicePreviewType View = dptDefault;
    TInterestType Kind = itAIChannel;
    std::int32_t ID = 0;
    TInterestPointShape Shape = itsRect;
    std::int32_t Left = 0;
    std::int32_t Top = 0;
    std::int32_t Right = 0;
    std::int32_t Bottom = 0;
};

// Rounds to the nearest integer, halves to the even neighbour (as the pictures' layouts round).
std::int32_t RoundHalfEven(double AValue);

} // namespace velmora::configurators::previews
