/*
 * Converts date-times between local time, UTC and TAI, and supplies the calendar arithmetic behind
 * those conversions. Both zone conversions take the rules for the value's year through
 * ChangesOfYear, which turns each rule into a local instant, and then choose between the daylight
 * and the standard offset. The TAI functions look up a leap-second table built at compile time.
 * Instants are compared with a tolerance of 0.1 ms, so rounding in the day fraction does not move
 * a value across a boundary. The data held here is constant, so no call depends on an earlier one.
 */
#include "core/runtime/ESBDates.h"

#include "core/i18n/ResourceStrings.h"

#include "core/runtime/Exception.h"
#include "platform/system/TimeZoneRules.h"

#include <array>
#include <cmath>

namespace velmora::core {

namespace {

constexpr double KMinutesPerDay = 1440.0;
constexpr double KTenthMillisecond = 1.1574074074074074e-9; // 0.1 ms in days

// The serial day of a Gregorian date (days from 1 March of year 0, shifted to 30 December 1899).
constexpr TDateTime SerialOf(int AYear, int AMonth, int ADay)
{
    // January and February count as months 10 and 11 of the year before, which puts a leap day at
    // the end of the counted year.
    const int y = AMonth <= 2 ? AYear - 1 : AYear;
    const int era = y / 400;
    const int yoe = y - era * 400;
    const int mp = AMonth > 2 ? AMonth - 3 : AMonth + 9;
    // Days since 1 March: for 30 December mp is 9, (153 * 9 + 2) / 5 gives 275 days before 1
    // December, and adding 29 gives 304.
    const int doy = (153 * mp + 2) / 5 + ADay - 1;
    const int doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return static_cast<TDateTime>(era * 146097 + doe - 693899);
}

static_assert(SerialOf(1899, 12, 30) == 0.0);
static_assert(SerialOf(2025, 1, 1) == 45658.0);

// The leap seconds of the IERS list (tzdata's leap-seconds.list): each step starts at 00:00 UTC
// of its date, after the leap second inserted at the end of the day before.
constexpr std::array<TLeapSecondStep, 28> KLeapSecondSteps{{
    {SerialOf(1972, 1, 1), 10}, {SerialOf(1972, 7, 1), 11}, {SerialOf(1973, 1, 1), 12},
    {SerialOf(1974, 1, 1), 13}, {SerialOf(1975, 1, 1), 14}, {SerialOf(1976, 1, 1), 15},
    {SerialOf(1977, 1, 1), 16}, {SerialOf(1978, 1, 1), 17}, {SerialOf(1979, 1, 1), 18},
    {SerialOf(1980, 1, 1), 19}, {SerialOf(1981, 7, 1), 20}, {SerialOf(1982, 7, 1), 21},
    {SerialOf(1983, 7, 1), 22}, {SerialOf(1985, 7, 1), 23}, {SerialOf(1988, 1, 1), 24},
    {SerialOf(1990, 1, 1), 25}, {SerialOf(1991, 1, 1), 26}, {SerialOf(1992, 7, 1), 27},
    {SerialOf(1993, 7, 1), 28}, {SerialOf(1994, 7, 1), 29}, {SerialOf(1996, 1, 1), 30},
    {SerialOf(1997, 7, 1), 31}, {SerialOf(1999, 1, 1), 32}, {SerialOf(2006, 1, 1), 33},
    {SerialOf(2009, 1, 1), 34}, {SerialOf(2012, 7, 1), 35}, {SerialOf(2015, 7, 1), 36},
    {SerialOf(2017, 1, 1), 37},
}};

// At or past ALow (equal within 0.1 ms counts) and before AHigh (equal within 0.1 ms does not).
bool InInterval(TDateTime AValue, TDateTime ALow, TDateTime AHigh)
{
    return (AValue > ALow || SameDateTimeValue(AValue, ALow)) && AValue < AHigh && !SameDateTimeValue(AValue, AHigh);
}

bool Reached(TDateTime AValue, TDateTime AInstant)
{
    return AValue > AInstant || SameDateTimeValue(AValue, AInstant);
}

// The local date-time of a change rule in AYear; 0 when the rule gives none that year.
TDateTime ChangeDate(const platform::TSystemTimeRule& ARule, std::uint16_t AYear)
{
    if (ARule.Month == 0)
        return 0;
    const TDateTime time =
        ((ARule.Hour * 60.0 + ARule.Minute) * 60.0 + ARule.Second + ARule.Milliseconds / 1000.0) / SecsPerDay;
    // A rule without a year recurs: Day is then the occurrence of the weekday (5 for the last) and
    // DayOfWeek counts from 0 for Sunday. With a year, Day is the day of the month and the rule
    // holds for that year alone.
    if (ARule.Year == 0) {
        // Checked here because NthWeekdayOfMonth would raise on such a month instead of giving 0.
        if (ARule.Month > 12)
            return 0;
        const TDateTime date =
            NthWeekdayOfMonth(AYear, ARule.Month, ARule.Day, static_cast<std::uint16_t>(ARule.DayOfWeek + 1));
        return date == 0 ? 0 : date + time;
    }
    TDateTime date = 0;
    if (ARule.Year != AYear || !TryEncodeDate(ARule.Year, ARule.Month, ARule.Day, date))
        return 0;
    return date + time;
}

// The year's daylight start D and end S (local) and the two offsets (minutes, UTC = local +
// offset); false when the zone has no daylight saving that year.
struct TYearChanges {
    std::int32_t Bias = 0;
    TDateTime DaylightStart = 0;
    TDateTime StandardStart = 0;
    std::int32_t DaylightOffset = 0;
    std::int32_t StandardOffset = 0;
};

bool ChangesOfYear(TDateTime AValue, TYearChanges& AChanges)
{
    const std::uint16_t year = YearOfDate(AValue);
    const platform::TTimeZoneRuleSet rules = platform::TimeZoneRules()->RulesForYear(year);
    // Set even when the result is false, as the callers then apply Bias alone.
    AChanges.Bias = rules.Bias;
    AChanges.DaylightStart = ChangeDate(rules.DaylightDate, year);
    AChanges.StandardStart = ChangeDate(rules.StandardDate, year);
    AChanges.DaylightOffset = rules.Bias + rules.DaylightBias;
    AChanges.StandardOffset = rules.Bias + rules.StandardBias;
    return AChanges.DaylightStart != 0 && AChanges.StandardStart != 0;
}

} // namespace

bool YearIsLeap(int AYear) { return IsLeapYear(AYear); }

void DateToYMD(TDateTime AValue, std::uint16_t& AYear, std::uint16_t& AMonth, std::uint16_t& ADay)
{
    int year = 0;
    int month = 0;
    int day = 0;
    // Truncation goes toward zero, which suits negative values, where the fraction is still the
    // time of day: -1.25 is 06:00 on day -1, and rounding down would give day -2.
    DecodeDate(std::trunc(AValue), year, month, day);
    AYear = static_cast<std::uint16_t>(year);
    AMonth = static_cast<std::uint16_t>(month);
    ADay = static_cast<std::uint16_t>(day);
}

TDateTime YMDToDate(std::uint16_t AYear, std::uint16_t AMonth, std::uint16_t ADay)
{
    TDateTime result = 0;
    if (AYear == 0 || AYear > 9999 || !TryEncodeDate(AYear, AMonth, ADay, result))
        throw Exception(TranslateResourceText(QStringLiteral("Invalid date")));
    return result;
}

std::uint16_t YearOfDate(TDateTime AValue)
{
    std::uint16_t year = 0;
    std::uint16_t month = 0;
    std::uint16_t day = 0;
    DateToYMD(AValue, year, month, day);
    return year;
}

std::uint16_t DayOfYearOfDate(TDateTime AValue)
{
    const TDateTime newYear = YMDToDate(YearOfDate(AValue), 1, 1);
    const double day = std::trunc(AValue) - newYear + 1;
    // Beyond the years 1 to 9999 the year does not fit its 16 bits, and the count from the new
    // year of the year it wrapped to fits no day of a year (nor the result).
    if (!(day >= 1 && day <= 366))
        throw Exception(TranslateResourceText(QStringLiteral("Invalid date")));
    return static_cast<std::uint16_t>(day);
}

bool SameDateTimeValue(TDateTime A, TDateTime B) { return std::fabs(A - B) < KTenthMillisecond; }

// Weekdays run from 1 for Sunday to 7 for Saturday. An occurrence or weekday out of range gives 0,
// while an invalid year or month raises through YMDToDate.
TDateTime NthWeekdayOfMonth(std::uint16_t AYear, std::uint16_t AMonth, std::uint16_t AOccurrence,
                            std::uint16_t ADayOfWeek)
{
    if (AOccurrence < 1 || AOccurrence > 5 || ADayOfWeek < 1 || ADayOfWeek > 7)
        return 0;
    const TDateTime first = YMDToDate(AYear, AMonth, 1);
    if (AOccurrence == 5) {
        const TDateTime last = first + DaysInAMonth(AYear, AMonth) - 1;
        // Steps back from the month's last day; adding 7 keeps the remainder from going negative.
        // For the last Sunday of March 2025, the 31st is a Monday (2), so (2 - 1 + 7) % 7 = 1
        // leads to the 30th.
        return last - (DayOfWeek(last) - ADayOfWeek + 7) % 7;
    }
    return first + (ADayOfWeek - DayOfWeek(first) + 7) % 7 + 7 * (AOccurrence - 1);
}

// Gives 0 for a local time that the clocks skip, so callers must test for it before using the
// result.
TDateTime LocalTimeToUTC(TDateTime ALocal)
{
    TYearChanges changes;
    if (!ChangesOfYear(ALocal, changes))
        return ALocal + changes.Bias / KMinutesPerDay;
    const TDateTime d = changes.DaylightStart;
    const TDateTime s = changes.StandardStart;
    // How far daylight time is ahead of standard time, in days: offsets of -60 and -120 minutes
    // give plus one hour. It is negative where daylight time is behind, which swaps the change
    // that repeats an hour with the one that skips one.
    const TDateTime shift = (changes.StandardOffset - changes.DaylightOffset) / KMinutesPerDay;
    // With a shift of one hour and a return to standard time at 03:00, readings from 02:00 up to
    // 03:00 occur twice; they are taken as daylight time.
    const bool repeated = shift > 0 ? InInterval(ALocal, s - shift, s) : InInterval(ALocal, d + shift, d);
    if (repeated)
        return ALocal + changes.DaylightOffset / KMinutesPerDay;
    const bool missing = shift > 0 ? InInterval(ALocal, d, d + shift) : InInterval(ALocal, s, s - shift);
    if (missing)
        return 0;
    // Where daylight time spans the new year, d comes after s and the year's standard time is the
    // stretch between them. Skipped readings must be ruled out first, or this test would assign
    // them an offset.
    const bool daylight = d < s ? InInterval(ALocal, d, s) : !InInterval(ALocal, s, d);
    return ALocal + (daylight ? changes.DaylightOffset : changes.StandardOffset) / KMinutesPerDay;
}

TDateTime UTCToLocalTime(TDateTime AUtc)
{
    TYearChanges changes;
    if (!ChangesOfYear(AUtc, changes))
        return AUtc - changes.Bias / KMinutesPerDay;
    // Each change is stated in the local time in force just before it, so the start of daylight
    // time is converted with the standard offset and its end with the daylight offset.
    const TDateTime daylightStart = changes.DaylightStart + changes.StandardOffset / KMinutesPerDay;
    const TDateTime standardStart = changes.StandardStart + changes.DaylightOffset / KMinutesPerDay;
    const bool daylight = standardStart > daylightStart ? InInterval(AUtc, daylightStart, standardStart)
                                                        : !InInterval(AUtc, standardStart, daylightStart);
    return AUtc - (daylight ? changes.DaylightOffset : changes.StandardOffset) / KMinutesPerDay;
}

// The span views a constant with static lifetime, so it stays valid for the whole run.
std::span<const TLeapSecondStep> LeapSecondSteps() { return KLeapSecondSteps; }

std::int32_t TaiUtcOffsetAt(TDateTime AUtc)
{
    std::int32_t offset = 0;
    // Stopping at the first step not yet reached relies on the table being in ascending order.
    // Before 1972 no step is reached and the offset stays 0.
    for (const TLeapSecondStep& step : KLeapSecondSteps) {
        if (!Reached(AUtc, step.Start))
            break;
        offset = step.TaiMinusUtc;
    }
    return offset;
}

// The offset at the start of the year; a step in July does not count yet, so 2015 gives 35 and
// 2016 gives 36.
std::int32_t TaiUtcOffset(int AYear)
{
    if (AYear < 1972)
        return 0;
    return TaiUtcOffsetAt(SerialOf(AYear, 1, 1));
}

TDateTime UTCToTAI(TDateTime AUtc) { return AUtc + TaiUtcOffsetAt(AUtc) / SecsPerDay; }

bool IsHolidaySeason(TDateTime AValue)
{
    std::uint16_t year = 0;
    std::uint16_t month = 0;
    std::uint16_t day = 0;
    DateToYMD(AValue, year, month, day);
    // Both ends are included, from 24 December through 10 January, whatever the time of day.
    return (month == 12 && day >= 24) || (month == 1 && day <= 10);
}

} // namespace velmora::core
