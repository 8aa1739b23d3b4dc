// The number styles of the test kinds' description and detail texts, each in the user's regional
// number format: general with up to 15 or 6 significant digits (no trailing zeros, exponent form
// for very large and very small values) and fixed with two decimals (the general form once the
// integer part has more than six digits). The XML files use the invariant format instead.
#pragma once

#include "core/runtime/SysUtils.h"

#include <QString>

namespace velmora::procedure {

inline QString KindTextGeneral15(double AValue) { return core::FloatToStrF(AValue, core::ffGeneral, 15, 0); }
inline QString KindTextGeneral6(double AValue) { return core::FloatToStrF(AValue, core::ffGeneral, 6, 0); }
inline QString KindTextFixed2(double AValue) { return core::FloatToStrF(AValue, core::ffFixed, 6, 2); }

} // namespace velmora::procedure
