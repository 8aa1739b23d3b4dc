// Small helpers shared by the core tests: texts from UTF-8 and UTF-16 literals, the special
// doubles, a second as a fraction of a day, Qt's day count of a date, all 256 byte values, a
// written settings text on one line, and a user locale for one scope.
#pragma once

#include "core/runtime/SysUtils.h"

#include <QByteArray>
#include <QDate>
#include <QLocale>
#include <QString>

#include <limits>

inline constexpr double KNaN = std::numeric_limits<double>::quiet_NaN();
inline constexpr double KInf = std::numeric_limits<double>::infinity();
inline constexpr double KSecond = 1.0 / 86400.0;

inline QString Q(const char* AText) { return QString::fromUtf8(AText); }

inline QString FromBuffer(const char16_t* ABuffer) { return QString::fromUtf16(ABuffer); }

// Days from 30 December 1899 by Qt's calendar.
inline double QtSerial(const QDate& ADate) { return static_cast<double>(QDate(1899, 12, 30).daysTo(ADate)); }

// The bytes 0 to 255 in order.
inline QByteArray AllBytes()
{
    QByteArray bytes;
    for (int i = 0; i < 256; ++i)
        bytes.append(static_cast<char>(i));
    return bytes;
}

// A written settings text without its XML declaration, line ends shown as "|".
inline QString Flat(QString AText)
{
    AText.remove(QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"));
    AText.replace(QStringLiteral("\r\n"), QStringLiteral("|"));
    return AText;
}

// Sets the user locale for its scope; American English afterwards, the locale every test starts in.
class TScopedUserLocale {
public:
    explicit TScopedUserLocale(const QLocale& ALocale) { velmora::core::SetUserLocale(ALocale); }
    ~TScopedUserLocale() { velmora::core::SetUserLocale(QLocale(QLocale::English, QLocale::UnitedStates)); }
};
