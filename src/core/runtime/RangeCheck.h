// The range-check failure shared by the runtime sources (Utils.cpp, TimeFormatter.cpp):
// ERangeError "Range check error" in the user's language.
#pragma once

#include "core/i18n/ResourceStrings.h"
#include "core/runtime/Exception.h"

namespace velmora::core {

[[noreturn]] inline void RangeError() { throw ERangeError(TranslateResourceText(QStringLiteral("Range check error"))); }

} // namespace velmora::core
