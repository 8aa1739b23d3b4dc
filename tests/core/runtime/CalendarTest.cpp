// Tests of the calendar routines (checked against Qt's calendar), the local-time conversions with
// fixed rule sets and with rules derived from the time-zone database (checked hour by hour against
// QTimeZone), the TAI offsets against tzdata's copy of the IERS leap-second list, and the holiday
// season.
#include "core/runtime/ESBDates.h"

#include "core/CoreTestHelpers.h"
#include "platform/system/TimeZoneRules.h"

#include <QDate>
#include <QFile>
#include <QTimeZone>

#include "support/QtPrinters.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <utility>
#include <vector>

using namespace velmora::core;
namespace platform = velmora::platform;

namespace {

constexpr double KMinute = 1.0 / 1440.0;
constexpr double KSameInstant = 1e-8; // well under a millisecond

TDateTime At(int AYear, int AMonth, int ADay, int AHour, int AMinute, int ASecond = 0)
{
    return EncodeDateTime(AYear, AMonth, ADay, AHour, AMinute, ASecond, 0);
}

// Bias -60, daylight bias -60, daylight from the last Sunday of March 02:00 to the last Sunday of
// October 03:00 (the European rules).
platform::TTimeZoneRuleSet EuropeanRules()
{
    platform::TTimeZoneRuleSet rules;
    rules.Bias = -60;
    rules.StandardBias = 0;
    rules.StandardDate = {0, 10, 0, 5, 3, 0, 0, 0};
    rules.DaylightBias = -60;
    rules.DaylightDate = {0, 3, 0, 5, 2, 0, 0, 0};
    return rules;
}

// The southern hemisphere: daylight from the first Sunday of October 02:00 to the first Sunday
// of April 03:00, standard time ten hours ahead of UTC.
platform::TTimeZoneRuleSet SydneyRules()
{
    platform::TTimeZoneRuleSet rules;
    rules.Bias = -600;
    rules.StandardDate = {0, 4, 0, 1, 3, 0, 0, 0};
    rules.DaylightBias = -60;
    rules.DaylightDate = {0, 10, 0, 1, 2, 0, 0, 0};
    return rules;
}

std::shared_ptr<const platform::ITimeZoneRules> Fixed(const platform::TTimeZoneRuleSet& ARules)
{
    return std::make_shared<platform::TFixedTimeZoneRules>(ARules);
}

// The wall-clock time of a UTC instant in a zone, by Qt.
TDateTime QtLocal(TDateTime AUtc, const QTimeZone& AZone)
{
    const QDateTime local = DateTimeToQDateTime(AUtc, Qt::UTC).toTimeZone(AZone);
    return QDateTimeToDateTime(QDateTime(local.date(), local.time(), Qt::UTC));
}

std::string Text(TDateTime AValue)
{
    return FormatDateTime(QStringLiteral("yyyy-mm-dd hh:nn:ss.zzz"), AValue).toStdString();
}

// Every hour of 2024 converted to local time as Qt does it, and back: a local time that occurs
// twice converts to its daylight-time reading, so exactly the repeated hour (one in a zone with
// daylight saving in 2024) comes back an hour off, and always to an instant with the same local
// time.
void ExpectConversionsMatchQt(const QTimeZone& AZone, int ARepeatedHours)
{
    const TDateTime start = EncodeDate(2024, 1, 1);
    int returnedElsewhere = 0;
    for (int hour = 0; hour < 366 * 24; ++hour) {
        const TDateTime utc = start + hour / 24.0 + 30 * KMinute;
        const TDateTime local = UTCToLocalTime(utc);
        ASSERT_NEAR(local, QtLocal(utc, AZone), KSameInstant) << AZone.id().toStdString() << " " << Text(utc);
        const TDateTime back = LocalTimeToUTC(local);
        if (std::fabs(back - utc) > KSameInstant) {
            ++returnedElsewhere;
            ASSERT_NEAR(UTCToLocalTime(back), local, KSameInstant) << Text(utc);
        }
    }
    EXPECT_EQ(returnedElsewhere, ARepeatedHours) << AZone.id().toStdString();
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Calendar routines

TEST(Calendar, LeapYears)
{
    EXPECT_FALSE(YearIsLeap(1900));
    EXPECT_TRUE(YearIsLeap(2000));
    EXPECT_TRUE(YearIsLeap(2024));
    EXPECT_FALSE(YearIsLeap(2023));
}

TEST(Calendar, AnchorDates)
{
    std::uint16_t y = 0, m = 0, d = 0;
    DateToYMD(0, y, m, d);
    EXPECT_EQ((std::vector<int>{y, m, d}), (std::vector<int>{1899, 12, 30}));
    DateToYMD(45658, y, m, d);
    EXPECT_EQ((std::vector<int>{y, m, d}), (std::vector<int>{2025, 1, 1}));
    EXPECT_EQ(YMDToDate(2024, 2, 29), 45351.0);
    EXPECT_EQ(YMDToDate(1899, 12, 30), 0.0);
    // Only the whole days count: a time just before midnight stays on its day.
    DateToYMD(45657.99999999, y, m, d);
    EXPECT_EQ((std::vector<int>{y, m, d}), (std::vector<int>{2024, 12, 31}));
    EXPECT_EQ(YearOfDate(45657.99999999), 2024);
}

TEST(Calendar, AgreesWithQtFromYear1To9999)
{
    for (QDate date(1, 1, 1); date.year() < 10000; date = date.addDays(97)) {
        const double serial = QtSerial(date);
        std::uint16_t y = 0, m = 0, d = 0;
        // Before the zero the time of day counts backwards (-1.75 is 29 December 1899, 18:00).
        DateToYMD(serial < 0 ? serial - 0.75 : serial + 0.75, y, m, d);
        ASSERT_EQ(QDate(y, m, d), date);
        ASSERT_EQ(YMDToDate(static_cast<std::uint16_t>(date.year()), static_cast<std::uint16_t>(date.month()),
                            static_cast<std::uint16_t>(date.day())),
                  serial);
        ASSERT_EQ(DayOfYearOfDate(serial < 0 ? serial - 0.5 : serial + 0.5), date.dayOfYear());
    }
}

TEST(Calendar, ImpossibleDatesRaiseInvalidDate)
{
    struct TCase {
        int Year, Month, Day;
    };
    const TCase cases[] = {{2023, 2, 29}, {1900, 2, 29}, {0, 1, 1},   {10000, 1, 1}, {2024, 0, 1},
                           {2024, 13, 1}, {2024, 1, 0},  {2024, 4, 31}, {2024, 1, 32}};
    for (const TCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.Year << "-" << c.Month << "-" << c.Day);
        try {
            YMDToDate(static_cast<std::uint16_t>(c.Year), static_cast<std::uint16_t>(c.Month),
                      static_cast<std::uint16_t>(c.Day));
            ADD_FAILURE() << "no exception";
        } catch (const Exception& e) {
            EXPECT_EQ(e.Message(), QStringLiteral("Invalid date"));
        }
    }
    EXPECT_EQ(YMDToDate(2000, 2, 29), QtSerial(QDate(2000, 2, 29)));
}

TEST(Calendar, DayOfYearAndSameValue)
{
    EXPECT_EQ(DayOfYearOfDate(EncodeDateTime(2024, 12, 31, 23, 59, 59, 999)), 366);
    EXPECT_EQ(DayOfYearOfDate(EncodeDate(2023, 12, 31)), 365);
    EXPECT_EQ(DayOfYearOfDate(EncodeDate(2025, 1, 1)), 1);
    EXPECT_TRUE(SameDateTimeValue(45000.5, 45000.5 + 0.00009 * KSecond));
    EXPECT_FALSE(SameDateTimeValue(45000.5, 45000.5 + 0.0002 * KSecond));
}

// A value outside the calendar has no day of the year: its year wraps in 16 bits, and the day
// counted from that year's new year must not be cut to 16 bits either (the display of a telemetry
// stamp then shows "Invalid").
TEST(Calendar, DayOfYearBeyondTheCalendarRaisesInvalidDate)
{
    for (const double value : {-5.98413e8, -1e7, -693594.0, 2958466.0, 1e7, 4.78731e7, 1e15}) {
        SCOPED_TRACE(value);
        try {
            DayOfYearOfDate(value);
            ADD_FAILURE() << "no exception";
        } catch (const Exception& e) {
            EXPECT_EQ(e.Message(), QStringLiteral("Invalid date"));
        }
    }
    EXPECT_EQ(DayOfYearOfDate(-693593.0), 1);  // 1 January 0001
    EXPECT_EQ(DayOfYearOfDate(2958465.5), 365); // 31 December 9999
}

TEST(Calendar, NthWeekdayOfMonthAgreesWithQt)
{
    EXPECT_EQ(NthWeekdayOfMonth(2024, 3, 5, 1), EncodeDate(2024, 3, 31));
    EXPECT_EQ(NthWeekdayOfMonth(2024, 3, 0, 1), 0.0);
    EXPECT_EQ(NthWeekdayOfMonth(2024, 3, 6, 1), 0.0);
    for (int year : {1999, 2024, 2025}) {
        for (int month = 1; month <= 12; ++month) {
            for (int weekday = 1; weekday <= 7; ++weekday) {
                // Qt: 1 = Monday .. 7 = Sunday; here 1 = Sunday .. 7 = Saturday.
                const int qtWeekday = weekday == 1 ? 7 : weekday - 1;
                std::vector<QDate> matches;
                for (QDate d(year, month, 1); d.month() == month; d = d.addDays(1))
                    if (d.dayOfWeek() == qtWeekday)
                        matches.push_back(d);
                SCOPED_TRACE(testing::Message() << year << "-" << month << " weekday " << weekday);
                for (int n = 1; n <= 4; ++n)
                    EXPECT_EQ(NthWeekdayOfMonth(year, month, n, weekday), QtSerial(matches[n - 1]));
                EXPECT_EQ(NthWeekdayOfMonth(year, month, 5, weekday), QtSerial(matches.back()));
            }
        }
    }
}

TEST(Calendar, HolidaySeason)
{
    struct TCase {
        int Month, Day;
        bool Expected;
    };
    const TCase cases[] = {{12, 23, false}, {12, 24, true}, {12, 31, true}, {1, 1, true},
                           {1, 10, true},   {1, 11, false}, {7, 1, false}};
    for (const TCase& c : cases)
        EXPECT_EQ(IsHolidaySeason(EncodeDateTime(2024, c.Month, c.Day, 18, 0, 0, 0)), c.Expected)
            << c.Month << "-" << c.Day;
}

// ---------------------------------------------------------------------------------------------
// Local time and UTC

TEST(LocalTime, EuropeanRulesAroundTheChanges)
{
    const platform::TScopedTimeZoneRules rules(Fixed(EuropeanRules()));
    struct TCase {
        const char* Name;
        TDateTime Local;
        TDateTime Utc; // 0: the local time does not exist
    };
    const TCase cases[] = {
        {"before the spring change", At(2024, 3, 31, 1, 59, 59), At(2024, 3, 31, 0, 59, 59)},
        {"start of the skipped hour", At(2024, 3, 31, 2, 0), 0},
        {"inside the skipped hour", At(2024, 3, 31, 2, 30), 0},
        {"end of the skipped hour", At(2024, 3, 31, 3, 0), At(2024, 3, 31, 1, 0)},
        {"summer", At(2024, 7, 15, 12, 0), At(2024, 7, 15, 10, 0)},
        {"before the repeated hour", At(2024, 10, 27, 1, 59), At(2024, 10, 26, 23, 59)},
        {"repeated hour, daylight reading", At(2024, 10, 27, 2, 0), At(2024, 10, 27, 0, 0)},
        {"inside the repeated hour", At(2024, 10, 27, 2, 30), At(2024, 10, 27, 0, 30)},
        {"after the repeated hour", At(2024, 10, 27, 3, 0), At(2024, 10, 27, 2, 0)},
        {"winter", At(2024, 1, 15, 13, 0), At(2024, 1, 15, 12, 0)},
    };
    for (const TCase& c : cases)
        EXPECT_NEAR(LocalTimeToUTC(c.Local), c.Utc, KSameInstant) << c.Name;

    EXPECT_NEAR(UTCToLocalTime(At(2024, 1, 15, 12, 0)), At(2024, 1, 15, 13, 0), KSameInstant);
    EXPECT_NEAR(UTCToLocalTime(At(2024, 3, 31, 0, 59)), At(2024, 3, 31, 1, 59), KSameInstant);
    EXPECT_NEAR(UTCToLocalTime(At(2024, 3, 31, 1, 0)), At(2024, 3, 31, 3, 0), KSameInstant);
    EXPECT_NEAR(UTCToLocalTime(At(2024, 10, 27, 0, 59)), At(2024, 10, 27, 2, 59), KSameInstant);
    EXPECT_NEAR(UTCToLocalTime(At(2024, 10, 27, 1, 0)), At(2024, 10, 27, 2, 0), KSameInstant);
}

TEST(LocalTime, FixedRulesMatchTheTimeZoneDatabase)
{
    const QTimeZone berlin("Europe/Berlin");
    const QTimeZone sydney("Australia/Sydney");
    if (!berlin.isValid() || !sydney.isValid())
        GTEST_SKIP() << "time-zone database not installed";
    {
        const platform::TScopedTimeZoneRules rules(Fixed(EuropeanRules()));
        ExpectConversionsMatchQt(berlin, 1);
    }
    {
        // Daylight time spans the turn of the year.
        const platform::TScopedTimeZoneRules rules(Fixed(SydneyRules()));
        ExpectConversionsMatchQt(sydney, 1);
        EXPECT_NEAR(LocalTimeToUTC(At(2024, 10, 6, 2, 30)), 0.0, KSameInstant);
        EXPECT_NEAR(LocalTimeToUTC(At(2024, 1, 15, 12, 0)), At(2024, 1, 15, 1, 0), KSameInstant);
    }
}

TEST(LocalTime, ZoneWithoutDaylightRulesUsesTheBiasAlone)
{
    platform::TTimeZoneRuleSet rules;
    rules.Bias = 300;
    rules.DaylightBias = -60; // no change dates: never applied
    const platform::TScopedTimeZoneRules scoped(Fixed(rules));
    EXPECT_NEAR(LocalTimeToUTC(At(2024, 7, 1, 12, 0)), At(2024, 7, 1, 17, 0), KSameInstant);
    EXPECT_NEAR(UTCToLocalTime(At(2024, 7, 1, 17, 0)), At(2024, 7, 1, 12, 0), KSameInstant);
}

TEST(LocalTime, OneTimeRulesApplyOnlyInTheirYear)
{
    platform::TTimeZoneRuleSet rules = EuropeanRules();
    rules.DaylightDate = {2024, 3, 0, 31, 2, 0, 0, 0};
    rules.StandardDate = {2024, 10, 0, 27, 3, 0, 0, 0};
    const platform::TScopedTimeZoneRules scoped(Fixed(rules));
    EXPECT_NEAR(LocalTimeToUTC(At(2024, 7, 15, 12, 0)), At(2024, 7, 15, 10, 0), KSameInstant);
    EXPECT_NEAR(LocalTimeToUTC(At(2025, 7, 15, 12, 0)), At(2025, 7, 15, 11, 0), KSameInstant);
}

TEST(TimeZoneRules, DerivedFromTheDatabase)
{
    const platform::TQtTimeZoneRules berlin("Europe/Berlin");
    if (!berlin.IsValid())
        GTEST_SKIP() << "time-zone database not installed";
    EXPECT_EQ(berlin.RulesForYear(2024), EuropeanRules());
    EXPECT_EQ(berlin.RulesForYear(2025), EuropeanRules());
    // No daylight saving in Germany in 1970.
    const platform::TTimeZoneRuleSet berlin1970 = berlin.RulesForYear(1970);
    EXPECT_EQ(berlin1970.Bias, -60);
    EXPECT_EQ(berlin1970.DaylightDate.Month, 0);
    EXPECT_EQ(platform::TQtTimeZoneRules("Australia/Sydney").RulesForYear(2024), SydneyRules());
    const platform::TTimeZoneRuleSet tokyo = platform::TQtTimeZoneRules("Asia/Tokyo").RulesForYear(2024);
    EXPECT_EQ(tokyo.Bias, -540);
    EXPECT_EQ(tokyo.StandardDate.Month, 0);
}

TEST(TimeZoneRules, DatabaseZonesConvertAsQtDoes)
{
    // Dublin keeps negative daylight saving (winter is its daylight time), so the clocks go
    // forward at the standard-time change; New York changes on the second Sunday of March.
    const std::pair<const char*, int> zones[] = {
        {"Europe/Berlin", 1}, {"Europe/Dublin", 1}, {"America/New_York", 1}, {"Australia/Sydney", 1}, {"Asia/Tokyo", 0}};
    for (const auto& [id, repeatedHours] : zones) {
        const QTimeZone zone(id);
        if (!zone.isValid())
            GTEST_SKIP() << "time-zone database not installed";
        SCOPED_TRACE(id);
        const platform::TScopedTimeZoneRules rules(std::make_shared<platform::TQtTimeZoneRules>(QByteArray(id)));
        ExpectConversionsMatchQt(zone, repeatedHours);
    }
}

// ---------------------------------------------------------------------------------------------
// TAI

TEST(Tai, StepsAgreeWithTheLeapSecondList)
{
    QFile file(QStringLiteral("/usr/share/zoneinfo/leap-seconds.list"));
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        GTEST_SKIP() << "no leap-second list (package tzdata)";
    struct TEntry {
        TDateTime Start;
        int Offset;
    };
    std::vector<TEntry> entries;
    while (!file.atEnd()) {
        const QByteArray line = file.readLine().trimmed();
        if (line.isEmpty() || line.startsWith('#'))
            continue;
        const QList<QByteArray> fields = line.simplified().split(' ');
        ASSERT_GE(fields.size(), 2) << line.toStdString();
        // Seconds since 1 January 1900 (serial day 2), 00:00 UTC.
        const double ntpSeconds = fields[0].toDouble();
        entries.push_back({ntpSeconds / 86400.0 + 2.0, fields[1].toInt()});
    }
    const auto steps = LeapSecondSteps();
    ASSERT_EQ(steps.size(), entries.size());
    for (std::size_t i = 0; i < entries.size(); ++i) {
        SCOPED_TRACE(Text(entries[i].Start));
        EXPECT_EQ(steps[i].Start, entries[i].Start);
        EXPECT_EQ(steps[i].TaiMinusUtc, entries[i].Offset);
        EXPECT_EQ(TaiUtcOffsetAt(entries[i].Start), entries[i].Offset);
        EXPECT_EQ(TaiUtcOffsetAt(entries[i].Start - KSecond), i == 0 ? 0 : entries[i - 1].Offset);
        EXPECT_NEAR(UTCToTAI(entries[i].Start), entries[i].Start + entries[i].Offset * KSecond, 1e-12);
    }
    // The yearly value is the one in force on 1 January.
    for (int year = 1960; year <= 2030; ++year) {
        const TDateTime newYear = EncodeDate(year, 1, 1);
        int expected = 0;
        for (const TEntry& e : entries)
            if (e.Start <= newYear)
                expected = e.Offset;
        EXPECT_EQ(TaiUtcOffset(year), expected) << year;
    }
}

TEST(Tai, UTCToTAIAddsWholeSeconds)
{
    const TDateTime in2020 = At(2020, 6, 1, 12, 0);
    EXPECT_NEAR(UTCToTAI(in2020), in2020 + 37 * KSecond, 1e-12);
    const TDateTime in1971 = At(1971, 6, 1, 12, 0);
    EXPECT_EQ(UTCToTAI(in1971), in1971);
    // The 2012 step comes with 1 July, not with the new year.
    EXPECT_EQ(TaiUtcOffsetAt(At(2012, 6, 30, 23, 59, 59)), 34);
    EXPECT_EQ(TaiUtcOffsetAt(At(2012, 7, 1, 0, 0)), 35);
}
