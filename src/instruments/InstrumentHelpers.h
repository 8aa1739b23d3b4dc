// Small helpers shared by the instrument sources: the quiet NaN that stands for "no value", a
// number as the instruments read it (invariant format settings) and the True/False text of a flag
// in the log lines.
#pragma once

#include "core/runtime/FormatSettingsUnit.h"
#include "core/runtime/SysUtils.h"

#include <QString>

#include <limits>

namespace velmora::instruments {

inline constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

inline QString Num(double AValue) { return core::FloatToStr(AValue, core::InvariantFormatSettings()); }

inline QString BoolText(bool AValue) { return AValue ? QStringLiteral("True") : QStringLiteral("False"); }

} // namespace velmora::instruments
