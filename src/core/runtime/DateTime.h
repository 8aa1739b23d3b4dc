// TDateTime: days since 30 December 1899 as a double, the time of day as the fraction. This is the
// date-time of the settings, result and log files; conversions to QDateTime are for the user
// interface and the operating system only. FormatDateTime uses the pattern language of the format
// settings: d dd ddd dddd ddddd dddddd, m mm mmm mmmm (minutes after h or hh), yy yyyy, h hh,
// n nn, s ss, z zzz, t tt, am/pm a/p ampm, c, "/" and ":" for the separators, quoted text.
#pragma once

#include "core/runtime/SysUtils.h"

#include <QDateTime>
#include <QString>

#include <cstdint>
#include <functional>

namespace velmora::core {

using TDateTime = double;

constexpr double MSecsPerDay = 86400000.0;
constexpr double SecsPerDay = 86400.0;
// 1 January 0001 as a TDateTime and 31 December 9999 23:59:59.999 as the last valid value.
constexpr TDateTime MinDateTime = -693593.0;
constexpr TDateTime MaxDateTime = 2958465.99999999;

// Raise EConvertError "Invalid argument to date encode" / "Invalid argument to time encode".
TDateTime EncodeDate(int AYear, int AMonth, int ADay);
TDateTime EncodeTime(int AHour, int AMinute, int ASecond, int AMilliSecond);
TDateTime EncodeDateTime(int AYear, int AMonth, int ADay, int AHour, int AMinute, int ASecond,
                         int AMilliSecond);
bool TryEncodeDate(int AYear, int AMonth, int ADay, TDateTime& AValue);
bool TryEncodeTime(int AHour, int AMinute, int ASecond, int AMilliSecond, TDateTime& AValue);
bool TryEncodeDateTime(int AYear, int AMonth, int ADay, int AHour, int AMinute, int ASecond,
                       int AMilliSecond, TDateTime& AValue);
void DecodeDate(TDateTime AValue, int& AYear, int& AMonth, int& ADay);
void DecodeTime(TDateTime AValue, int& AHour, int& AMinute, int& ASecond, int& AMilliSecond);
void DecodeDateTime(TDateTime AValue, int& AYear, int& AMonth, int& ADay, int& AHour, int& AMinute,
                    int& ASecond, int& AMilliSecond);

bool IsLeapYear(int AYear);
int DaysInAMonth(int AYear, int AMonth);
// 1 = Sunday .. 7 = Saturday.
int DayOfWeek(TDateTime AValue);
TDateTime DateOf(TDateTime AValue);
TDateTime TimeOf(TDateTime AValue);

// The local wall-clock time now, today at midnight, the time of day now (Date and Time follow the
// installed source of Now).
TDateTime Now();
// Where Now takes the time from: the local wall-clock time until a test installs another source
// (an empty function restores it). Returns the previous source. Thread-safe.
using TNowSource = std::function<TDateTime()>;
TNowSource SetNowSource(TNowSource ASource);
TDateTime Date();
TDateTime Time();
// Now in UTC.
TDateTime NowUTC();

// Conversions keep the wall-clock fields (milliseconds rounded); an invalid QDateTime gives 0,
// and so does one outside the years 1..9999. A value outside those years gives an invalid QDateTime.
QDateTime DateTimeToQDateTime(TDateTime AValue, Qt::TimeSpec ASpec = Qt::LocalTime);
TDateTime QDateTimeToDateTime(const QDateTime& AValue);

// Installs a source of Now for one scope and restores the previous one.
class TScopedNowSource {
public:
    explicit TScopedNowSource(TNowSource ASource) : FPrevious(SetNowSource(std::move(ASource))) {}
    ~TScopedNowSource() { SetNowSource(std::move(FPrevious)); }
    TScopedNowSource(const TScopedNowSource&) = delete;
    TScopedNowSource& operator=(const TScopedNowSource&) = delete;

private:
    TNowSource FPrevious;
};

QString FormatDateTime(const QString& AFormat, TDateTime AValue);
QString FormatDateTime(const QString& AFormat, TDateTime AValue,
                       const TFormatSettings& AFormatSettings);
// ShortDateFormat, LongTimeFormat, and both ("c"; the time is left out at midnight).
QString DateToStr(TDateTime AValue);
QString DateToStr(TDateTime AValue, const TFormatSettings& AFormatSettings);
QString TimeToStr(TDateTime AValue);
QString TimeToStr(TDateTime AValue, const TFormatSettings& AFormatSettings);
QString DateTimeToStr(TDateTime AValue);
QString DateTimeToStr(TDateTime AValue, const TFormatSettings& AFormatSettings);

// Parsing in the order of ShortDateFormat (day, month and year in its order, separated by the
// date separator; a two-digit year through TwoDigitYearCenturyWindow; a missing year is the
// current one) and of hours, minutes, optional seconds and milliseconds with the time separator
// and an optional AM/PM marker. A text that does not parse leaves AValue unchanged.
bool TryStrToDate(const QString& AText, TDateTime& AValue);
bool TryStrToDate(const QString& AText, TDateTime& AValue, const TFormatSettings& AFormatSettings);
bool TryStrToTime(const QString& AText, TDateTime& AValue);
bool TryStrToTime(const QString& AText, TDateTime& AValue, const TFormatSettings& AFormatSettings);
bool TryStrToDateTime(const QString& AText, TDateTime& AValue);
bool TryStrToDateTime(const QString& AText, TDateTime& AValue,
                      const TFormatSettings& AFormatSettings);
// Raise EConvertError "'%s' is not a valid date" / "... time" / "... date and time".
TDateTime StrToDate(const QString& AText, const TFormatSettings& AFormatSettings);
TDateTime StrToTime(const QString& AText, const TFormatSettings& AFormatSettings);
TDateTime StrToDateTime(const QString& AText, const TFormatSettings& AFormatSettings);

} // namespace velmora::core
