// Small helpers shared by the instrument tests: infinity and the square root of three of the
// uncertainty budgets, byte arrays written as lists of values, and a user locale (with the format
// settings that follow it) for one scope.
#pragma once

#include "core/runtime/FormatSettingsUnit.h"
#include "core/runtime/SysUtils.h"

#include <QByteArray>
#include <QLocale>

#include <cmath>
#include <initializer_list>
#include <limits>

inline constexpr double Inf = std::numeric_limits<double>::infinity();
inline const double Sqrt3 = std::sqrt(3.0);

// The bytes AValues (0 to 255) in order.
inline QByteArray Bytes(std::initializer_list<int> AValues)
{
    QByteArray data;
    for (int v : AValues)
        data.append(char(v));
    return data;
}

// Pins the user's locale for one scope and puts en_US back.
class TScopedLocale {
public:
    explicit TScopedLocale(const QLocale& ALocale) { Set(ALocale); }
    ~TScopedLocale() { Set(QLocale(QLocale::English, QLocale::UnitedStates)); }
    static void Set(const QLocale& ALocale)
    {
        velmora::core::SetUserLocale(ALocale);
        velmora::core::ReinitializeFormatSettings();
    }
};
