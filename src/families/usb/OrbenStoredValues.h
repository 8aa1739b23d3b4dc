// Value rules that the amplifier modules' write-backs share: two computed values that are the
// same but for rounding, and a value rounded into a 16-bit field of the amplifier's record.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>

namespace velmora::families::usb {

// A and B equal within 1e-12 relative (absolute near zero).
inline bool OrbenSameValue(double A, double B)
{
    return std::fabs(A - B) <= 1e-12 * std::max(1.0, std::max(std::fabs(A), std::fabs(B)));
}

// Rounded half to even into 16 bits; nullopt for a value that is not finite or does not fit.
inline std::optional<std::int16_t> OrbenRound16(double AValue)
{
    if (!std::isfinite(AValue))
        return std::nullopt;
    const double rounded = std::nearbyint(AValue);
    if (rounded < std::numeric_limits<std::int16_t>::min() || rounded > std::numeric_limits<std::int16_t>::max())
        return std::nullopt;
    return static_cast<std::int16_t>(rounded);
}

} // namespace velmora::families::usb
