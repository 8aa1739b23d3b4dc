// Text helpers shared by the control library's sources: the translation of a built-in caption or
// message, and the ASCII digit test of the natural sort and the search texts.
#pragma once

#include "core/i18n/GNUGetText.h"

#include <QChar>
#include <QString>

namespace velmora::controls {

// AText (UTF-8) through the program's translation.
inline QString Tr(const char* AText) { return core::Translate(QString::fromUtf8(AText)); }

// "0" to "9" only; other scripts' digits are not digits here.
inline bool IsDigit(QChar ACh) { return ACh >= QLatin1Char('0') && ACh <= QLatin1Char('9'); }

} // namespace velmora::controls
