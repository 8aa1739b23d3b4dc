// Small calendar routines on TDateTime (whole days since 30 December 1899 plus the time of day as
// the fraction), the conversions between local time, UTC and TAI that the time displays use, and
// the holiday-season test. Local time follows the installed time-zone rules
// (platform/system/TimeZoneRules.h). All functions are thread-safe.
#pragma once

#include "core/runtime/DateTime.h"

#include <cstdint>
#include <span>

namespace velmora::core {

// Divisible by 4 and (not by 100, or by 400).
bool YearIsLeap(int AYear);
// The Gregorian date of the whole days of the value (the time of day plays no part).
void DateToYMD(TDateTime AValue, std::uint16_t& AYear, std::uint16_t& AMonth, std::uint16_t& ADay);
// Whole days of the date; Exception "Invalid date" for year 0 or above 9999, a month outside 1..12
// or a day outside the month.
TDateTime YMDToDate(std::uint16_t AYear, std::uint16_t AMonth, std::uint16_t ADay);
std::uint16_t YearOfDate(TDateTime AValue);
// 1 for 1 January, up to 366; Exception "Invalid date" for a value outside the years 1 to 9999.
std::uint16_t DayOfYearOfDate(TDateTime AValue);
// The two differ by less than 0.1 ms.
bool SameDateTimeValue(TDateTime A, TDateTime B);
// AOccurrence 1 to 4: the n-th ADayOfWeek (1 = Sunday to 7 = Saturday) of the month; 5: the last
// one; any other occurrence (or weekday): 0.
TDateTime NthWeekdayOfMonth(std::uint16_t AYear, std::uint16_t AMonth, std::uint16_t AOccurrence,
                            std::uint16_t ADayOfWeek);

// Local wall-clock time to UTC with the zone's rules of the value's year. A repeated local time
// (the hour after the change back to standard time) is taken as daylight time; a local time that
// does not exist (skipped when the clocks go forward) gives 0.
TDateTime LocalTimeToUTC(TDateTime ALocal);
TDateTime UTCToLocalTime(TDateTime AUtc);

// One step of TAI - UTC: from Start (UTC) on, TAI is TaiMinusUtc seconds ahead of UTC.
struct TLeapSecondStep {
    TDateTime Start;
    std::int32_t TaiMinusUtc;
};
// Every step since UTC took whole leap seconds: 10 s from 1 January 1972 up to 37 s from
// 1 January 2017, in time order.
std::span<const TLeapSecondStep> LeapSecondSteps();
// TAI - UTC in seconds at a UTC instant; 0 before 1972.
std::int32_t TaiUtcOffsetAt(TDateTime AUtc);
// TAI - UTC in seconds at the start (1 January, 00:00 UTC) of the year.
std::int32_t TaiUtcOffset(int AYear);
// The UTC value plus TAI - UTC at that instant, in whole seconds.
TDateTime UTCToTAI(TDateTime AUtc);

// From 24 to 31 December and from 1 to 10 January.
bool IsHolidaySeason(TDateTime AValue);

} // namespace velmora::core
