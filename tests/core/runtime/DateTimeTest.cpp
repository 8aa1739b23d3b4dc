// Tests of the date-time number: calendar anchors and round trips checked against Qt's own
// calendar, the pattern formatter, the parsers with good and bad texts, German locale settings
// and the conversions to QDateTime.
#include "core/runtime/DateTime.h"

#include "core/CoreTestHelpers.h"

#include <QDate>
#include <QRandomGenerator>
#include <QTimeZone>

#include "support/QtPrinters.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <string>

using namespace velmora::core;

namespace {

// The seven fields of a decoded value, in the order in which the tests write their brace lists, so
// reordering the members would silently change what those lists mean. The defaulted comparison is
// exact on every field, which makes a difference of one millisecond a failure.
struct TFields {
    int Year, Month, Day, Hour, Minute, Second, MSec;
    bool operator==(const TFields&) const = default;
};

// GoogleTest finds this operator through the type's namespace and uses it to print both sides of a
// failed comparison. The numbers are not padded: 45 milliseconds appear as ".45", not ".045", so
// the part after the dot is a count and not a decimal fraction.
std::ostream& operator<<(std::ostream& AStream, const TFields& AFields)
{
    return AStream << AFields.Year << '-' << AFields.Month << '-' << AFields.Day << ' ' << AFields.Hour << ':'
                   << AFields.Minute << ':' << AFields.Second << '.' << AFields.MSec;
}

// Turns a date-time number into fields so that tests compare calendar and clock values instead of
// floating-point bits. The fields start at zero, so no comparison ever reads an uninitialised one.
TFields Decoded(TDateTime AValue)
{
    TFields f{};
    DecodeDateTime(AValue, f.Year, f.Month, f.Day, f.Hour, f.Minute, f.Second, f.MSec);
    return f;
}

// The year that a two-digit year stands for, worked out directly: the one year ending in those
// digits among the hundred years that start AWindow years before the current one.
int ExpectedTwoDigitYear(int ATwoDigits, int AWindow)
{
    // With a current year of 2024 and a window of 50 the range is 1974 to 2073, so 75 stands for
    // 1975 and 24 for 2024. With a window of 20 it is 2004 to 2103, and 75 becomes 2075.
    const int first = QDate::currentDate().year() - AWindow;
    for (int year = first; year < first + 100; ++year)
        if (year % 100 == ATwoDigits)
            return year;
    // Reached only for an argument outside 0 to 99, because a hundred consecutive years contain
    // each two-digit ending exactly once.
    return -1;
}

// Names the locale explicitly instead of taking the user's, so the German tests do not depend on
// the machine or on the pinned process locale.
TFormatSettings German() { return TFormatSettings::FromLocale(QLocale(QLocale::German, QLocale::Germany)); }

// 5 March 2024 was a Tuesday.
const TDateTime KDtSample = EncodeDateTime(2024, 3, 5, 14, 7, 9, 45);

} // namespace

// ---------------------------------------------------------------------------------------------
// Calendar

TEST(DateTimeCalendar, WellKnownSerialDates)
{
    EXPECT_EQ(EncodeDate(1899, 12, 30), 0.0);
    EXPECT_EQ(EncodeDate(1899, 12, 31), 1.0);
    // Day 1 is 31 December 1899, so 1 January 1900 is 2 and 1 February is 33. Adding the 28 days
    // of a February without a leap day gives 61; a calendar that took 1900 for a leap year would
    // give 62.
    EXPECT_EQ(EncodeDate(1900, 3, 1), 61.0);
    EXPECT_EQ(EncodeDate(1970, 1, 1), 25569.0);
    EXPECT_EQ(EncodeDate(2000, 1, 1), 36526.0);
    EXPECT_EQ(EncodeDate(1, 1, 1), MinDateTime);
    // Only the whole days of the upper limit are compared, since the encoded date is a midnight
    // and the limit may lie later on that day.
    EXPECT_EQ(EncodeDate(9999, 12, 31), std::trunc(MaxDateTime));
    EXPECT_EQ(EncodeTime(12, 0, 0, 0), 0.5);
    EXPECT_EQ(EncodeTime(6, 0, 0, 0), 0.25);
}

TEST(DateTimeCalendar, LeapYearsAndMonthLengths)
{
    // Centuries are leap years only when 400 divides them: 1900 and 2100 are not, 2000 is. The
    // month lengths and the day differences below must follow the same rule.
    EXPECT_FALSE(IsLeapYear(1900));
    EXPECT_TRUE(IsLeapYear(2000));
    EXPECT_TRUE(IsLeapYear(2024));
    EXPECT_FALSE(IsLeapYear(2023));
    EXPECT_FALSE(IsLeapYear(2100));
    EXPECT_EQ(DaysInAMonth(1900, 2), 28);
    EXPECT_EQ(DaysInAMonth(2000, 2), 29);
    EXPECT_EQ(DaysInAMonth(2024, 2), 29);
    EXPECT_EQ(DaysInAMonth(2024, 4), 30);
    EXPECT_EQ(DaysInAMonth(2024, 12), 31);
    // Subtracting serials counts days. From 28 February to 1 March is two days when the 29th lies
    // between them, as in 2024, and one day in 1900.
    EXPECT_EQ(EncodeDate(2024, 3, 1) - EncodeDate(2024, 2, 28), 2.0);
    EXPECT_EQ(EncodeDate(1900, 3, 1) - EncodeDate(1900, 2, 28), 1.0);
}

TEST(DateTimeCalendar, AgreesWithQtOverTheWholeRange)
{
    // Every 11th day from 1 January 0001 to 31 December 9999, and the days around both ends.
    const QDate first(1, 1, 1);
    const QDate last(9999, 12, 31);
    // The step is one day during the first month and after 1 December 9999, and eleven days in
    // between. The last long step lands no later than 12 December, so the single steps are certain
    // to reach 31 December 9999 itself.
    for (QDate date = first; date <= last; date = date.addDays(date < QDate(1, 2, 1) || date > QDate(9999, 12, 1) ? 1 : 11)) {
        const TDateTime value = EncodeDate(date.year(), date.month(), date.day());
        // Exact equality is right here because whole day numbers of this size are represented
        // exactly in a double. ASSERT stops at the first wrong date instead of reporting hundreds
        // of thousands of them.
        ASSERT_EQ(value, QtSerial(date)) << date.toString(Qt::ISODate).toStdString();
        int y = 0, m = 0, d = 0;
        DecodeDate(value, y, m, d);
        ASSERT_EQ(QDate(y, m, d), date);
        // Qt counts Monday as 1 and Sunday as 7, while DayOfWeek counts Sunday as 1 and Saturday
        // as 7. The remainder sends Sunday to 0 before 1 is added: 7 becomes 1, Monday 1 becomes 2
        // and Saturday 6 becomes 7.
        ASSERT_EQ(DayOfWeek(value), date.dayOfWeek() % 7 + 1) << date.toString(Qt::ISODate).toStdString();
    }
    EXPECT_EQ(DayOfWeek(0), 7); // 30 December 1899 was a Saturday
    EXPECT_EQ(DayOfWeek(KDtSample), 3);
}

TEST(DateTimeCalendar, DateAndTimeRoundTripToTheMillisecond)
{
    // The days sit where the arithmetic changes: both ends of the range, the last day before the
    // zero, the zero day itself, the end of a February without a leap day, and a leap day.
    const std::array<TFields, 6> days = {{{1, 1, 1, 0, 0, 0, 0},
                                          {1899, 12, 29, 0, 0, 0, 0},
                                          {1899, 12, 30, 0, 0, 0, 0},
                                          {1900, 2, 28, 0, 0, 0, 0},
                                          {2024, 2, 29, 0, 0, 0, 0},
                                          {9999, 12, 31, 0, 0, 0, 0}}};
    for (const TFields& day : days) {
        // A prime step walks through every hour, minute, second and many milliseconds.
        for (int ms = 0; ms < 86400000; ms += 9973) {
            // Splits the millisecond count with integer division. For example 4986500 gives hour
            // 1, minute 83 % 60 = 23, second 4986 % 60 = 6 and millisecond 500, that is
            // 01:23:06.500.
            TFields f = day;
            f.Hour = ms / 3600000;
            f.Minute = ms / 60000 % 60;
            f.Second = ms / 1000 % 60;
            f.MSec = ms % 1000;
            const TDateTime value = EncodeDateTime(f.Year, f.Month, f.Day, f.Hour, f.Minute, f.Second, f.MSec);
            ASSERT_EQ(Decoded(value), f);
        }
        TFields f = day;
        // The loop ends at 86396099 and never reaches the last millisecond of the day. That one is
        // checked separately because the smallest rounding upwards would carry it into the next
        // day.
        f.Hour = 23, f.Minute = 59, f.Second = 59, f.MSec = 999;
        EXPECT_EQ(Decoded(EncodeDateTime(f.Year, f.Month, f.Day, 23, 59, 59, 999)), f);
    }
}

TEST(DateTimeCalendar, NegativeValuesCountDaysBackAndTheTimeForward)
{
    // The whole part selects the day and the size of the fraction gives the time after that day's
    // midnight. So -1.25 is day -1 plus 0.25 of a day, 06:00 on 29 December. Before the zero the
    // numbers therefore do not sort by time: 18:00 on that day is -1.75, which is smaller than
    // -1.25.
    EXPECT_EQ(Decoded(-1.25), (TFields{1899, 12, 29, 6, 0, 0, 0}));
    EXPECT_EQ(EncodeDateTime(1899, 12, 29, 6, 0, 0, 0), -1.25);
    // On day zero the sign has no effect on the fields: -0.5 and 0.5 both decode to noon on 30
    // December 1899.
    EXPECT_EQ(Decoded(-0.5), (TFields{1899, 12, 30, 12, 0, 0, 0}));
    EXPECT_EQ(Decoded(-2.75), (TFields{1899, 12, 28, 18, 0, 0, 0}));
    // The day must be cut towards zero. Rounding down would turn -1.25 into day -2, a Thursday,
    // and the same mistake would make the date part below -2.
    EXPECT_EQ(DayOfWeek(-1.25), 6); // a Friday
    EXPECT_EQ(DateOf(-1.25), -1.0);
    EXPECT_EQ(DateOf(KDtSample), EncodeDate(2024, 3, 5));
    // The time is compared with a tolerance because a number near 45356 has fewer bits left for
    // its fraction than a bare time of day. 1e-9 of a day is about 0.09 milliseconds, still well
    // below the unit being tested.
    EXPECT_NEAR(TimeOf(KDtSample), EncodeTime(14, 7, 9, 45), 1e-9);
}

TEST(DateTimeCalendar, RoundingToTheMillisecondCarriesIntoTheNextDay)
{
    // 0.4 milliseconds before midnight is nearer to midnight than to 23:59:59.999, so decoding
    // rounds up and must move the date as well. At 0.6 milliseconds before midnight, checked at
    // the end, it rounds down and the date stays.
    const TDateTime almostLeapDay = EncodeDate(2024, 2, 28) + (MSecsPerDay - 0.4) / MSecsPerDay;
    EXPECT_EQ(Decoded(almostLeapDay), (TFields{2024, 2, 29, 0, 0, 0, 0}));
    // The weekday has to use the same rounding as the fields. Cutting off the fraction would
    // report Wednesday the 28th, 4, for a value that decodes as the 29th.
    EXPECT_EQ(DayOfWeek(almostLeapDay), 5); // 29 February 2024 was a Thursday
    EXPECT_EQ(Decoded(0.9999999999), (TFields{1899, 12, 31, 0, 0, 0, 0}));
    // Before the zero the next day is the one with the larger number: 30 December 1899.
    EXPECT_EQ(Decoded(-1.9999999999), (TFields{1899, 12, 30, 0, 0, 0, 0}));
    // The carry goes through day, month and year together: the value lies less than a microsecond
    // before midnight on New Year's Eve.
    EXPECT_EQ(Decoded(EncodeDate(2024, 12, 31) + 0.99999999999), (TFields{2025, 1, 1, 0, 0, 0, 0}));
    // Just below the carry the time stays on its day.
    EXPECT_EQ(Decoded(EncodeDate(2024, 2, 28) + (MSecsPerDay - 0.6) / MSecsPerDay),
              (TFields{2024, 2, 28, 23, 59, 59, 999}));
}

TEST(DateTimeCalendar, InvalidFieldsRaiseTheEncodeErrors)
{
    const std::array<std::array<int, 3>, 8> badDates = {
        {{0, 1, 1}, {10000, 1, 1}, {2023, 2, 29}, {1900, 2, 29}, {2024, 13, 1}, {2024, 0, 1}, {2024, 1, 0}, {2024, 4, 31}}};
    for (const auto& d : badDates) {
        SCOPED_TRACE(testing::Message() << d[0] << '-' << d[1] << '-' << d[2]);
        // An arbitrary mark that shows whether a failed attempt wrote to its output. The caller's
        // value must survive.
        TDateTime value = 42;
        EXPECT_FALSE(TryEncodeDate(d[0], d[1], d[2], value));
        EXPECT_EQ(value, 42);
        try {
            EncodeDate(d[0], d[1], d[2]);
            // Reached only when the call above returns normally. An exception of another type is
            // not caught here, and GoogleTest reports it as a failure of the test.
            ADD_FAILURE() << "no exception";
        } catch (const EConvertError& e) {
            EXPECT_EQ(e.Message(), QStringLiteral("Invalid argument to date encode"));
        }
    }
    // Each row puts a single field one step outside its range. Hour 24 is refused even with zero
    // minutes, so the end of a day can only be written as midnight of the next, and negative
    // fields are refused too.
    const std::array<std::array<int, 4>, 6> badTimes = {
        {{24, 0, 0, 0}, {0, 60, 0, 0}, {0, 0, 60, 0}, {0, 0, 0, 1000}, {-1, 0, 0, 0}, {0, 0, 0, -1}}};
    for (const auto& t : badTimes) {
        SCOPED_TRACE(testing::Message() << t[0] << ':' << t[1] << ':' << t[2] << '.' << t[3]);
        TDateTime value = 0;
        EXPECT_FALSE(TryEncodeTime(t[0], t[1], t[2], t[3], value));
        try {
            EncodeTime(t[0], t[1], t[2], t[3]);
            ADD_FAILURE() << "no exception";
        } catch (const EConvertError& e) {
            EXPECT_EQ(e.Message(), QStringLiteral("Invalid argument to time encode"));
        }
        // A valid date does not rescue an invalid time: the combined function fails as a whole.
        EXPECT_FALSE(TryEncodeDateTime(2024, 3, 5, t[0], t[1], t[2], t[3], value));
    }
    EXPECT_THROW(EncodeDateTime(2024, 3, 5, 24, 0, 0, 0), EConvertError);
}

TEST(DateTimeCalendar, NonFiniteValuesDecodeToZeroFields)
{
    EXPECT_EQ(Decoded(std::nan("")), (TFields{0, 0, 0, 0, 0, 0, 0}));
    // Year, month and day 0 belong to no date that EncodeDate accepts, so the result cannot be
    // mistaken for a real day. In the formatted text below, both names are empty and only the two
    // spaces that preceded them remain.
    EXPECT_EQ(Decoded(HUGE_VAL), (TFields{0, 0, 0, 0, 0, 0, 0}));
    // The formatter does not index names with such fields.
    EXPECT_EQ(FormatDateTime(QStringLiteral("yyyy-mm-dd mmmm dddd"), std::nan(""), TFormatSettings::Invariant()),
              QStringLiteral("0000-00-00  "));
}

// ---------------------------------------------------------------------------------------------
// FormatDateTime

TEST(FormatDateTime, PatternTable)
{
    const TFormatSettings fs = TFormatSettings::Invariant();
    // Half past midnight and noon are the two edges of the twelve-hour clock: hour 0 must be
    // written as 12 am and hour 12 as 12 pm, while 14 becomes 2.
    const TDateTime morning = EncodeDateTime(2024, 3, 5, 0, 30, 5, 7);
    const TDateTime noon = EncodeDateTime(2024, 3, 5, 12, 0, 0, 0);
    struct TCase {
        const char* Format;
        TDateTime Value;
        const char* Expected;
    };
    // The position of "mm" decides its meaning: after an hour it is the minute, even across quoted
    // text, but after "ss" it is the month again. An am/pm mark switches the hours to twelve
    // wherever it stands in the pattern, unless it is quoted. "c" and the empty pattern leave out
    // the time at midnight, and an unclosed quote runs to the end of the text.
    const TCase cases[] = {
        {"yyyy-mm-dd hh:nn:ss", KDtSample, "2024-03-05 14:07:09"},
        {"dd.mm.yyyy", KDtSample, "05.03.2024"},
        {"d/m/yy", KDtSample, "5/3/24"},
        {"YYYY-MM-DD HH:NN:SS", KDtSample, "2024-03-05 14:07:09"},
        {"Yyyy-Mm-dD", KDtSample, "2024-03-05"},
        {"hh:mm", KDtSample, "14:07"},
        {"h:m", KDtSample, "14:7"},
        {"mm/dd/yyyy hh:mm", KDtSample, "03/05/2024 14:07"},
        {"hh'h'mm", KDtSample, "14h07"},
        {"hh:nn:ss mm", KDtSample, "14:07:09 03"},
        {"mmm mmmm", KDtSample, "Mar March"},
        {"ddd dddd", KDtSample, "Tue Tuesday"},
        {"zzz", KDtSample, "045"},
        {"z", KDtSample, "45"},
        {"s.zzz", morning, "5.007"},
        {"hh:nn am/pm", KDtSample, "02:07 pm"},
        {"h:nn AM/PM", KDtSample, "2:07 PM"},
        {"h:nn am/pm", morning, "12:30 am"},
        {"h:nn am/pm", noon, "12:00 pm"},
        {"h a/p", KDtSample, "2 p"},
        {"h A/P", morning, "12 A"},
        {"hh:nn ampm", KDtSample, "02:07 PM"},
        {"ampm h:nn", morning, "AM 12:30"},
        {"hh:nn 'am/pm'", KDtSample, "14:07 am/pm"},
        {"'Date:' yyyy", KDtSample, "Date: 2024"},
        {"\"hh\" hh", KDtSample, "hh 14"},
        {"'unclosed", KDtSample, "unclosed"},
        {"ddddd", KDtSample, "03/05/2024"},
        {"dddddd", KDtSample, "Tuesday, 05 March 2024"},
        {"t", KDtSample, "14:07"},
        {"tt", KDtSample, "14:07:09"},
        {"c", KDtSample, "03/05/2024 14:07:09"},
        {"c", EncodeDate(2024, 3, 5), "03/05/2024"},
        {"", KDtSample, "03/05/2024 14:07:09"},
        {"yyyy", EncodeDate(24, 1, 1), "0024"},
        {"yy", EncodeDate(2005, 1, 1), "05"},
        {"dd.mm.yyyy hh:nn", -1.25, "29.12.1899 06:00"},
        {"x# q!", KDtSample, "x# q!"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Format);
        EXPECT_EQ(FormatDateTime(QString::fromUtf8(c.Format), c.Value, fs), QString::fromUtf8(c.Expected));
    }
}

TEST(FormatDateTime, SeparatorsComeFromTheSettings)
{
    // The slash and the colon in a pattern are placeholders for the configured separators. Inside
    // quotes they stay as written, and a null separator character drops out entirely, which turns
    // "dd/mm" into "0503".
    TFormatSettings fs = TFormatSettings::Invariant();
    fs.DateSeparator = QLatin1Char('-');
    fs.TimeSeparator = QLatin1Char('.');
    EXPECT_EQ(FormatDateTime(QStringLiteral("dd/mm/yyyy hh:nn"), KDtSample, fs), QStringLiteral("05-03-2024 14.07"));
    EXPECT_EQ(FormatDateTime(QStringLiteral("'a/b:c' dd"), KDtSample, fs), QStringLiteral("a/b:c 05"));
    fs.DateSeparator = QChar();
    EXPECT_EQ(FormatDateTime(QStringLiteral("dd/mm"), KDtSample, fs), QStringLiteral("0503"));
}

TEST(FormatDateTime, SettingsPatternsThatNameThemselvesDoNotRecurse)
{
    TFormatSettings fs = TFormatSettings::Invariant();
    // "ddddd" expands to this setting, which contains "ddddd" again. The inner occurrence must
    // produce nothing, leaving "|2024"; expanding it would never end. The long time format below
    // is held to the same rule.
    fs.ShortDateFormat = QStringLiteral("ddddd|yyyy");
    EXPECT_EQ(FormatDateTime(QStringLiteral("ddddd"), KDtSample, fs), QStringLiteral("|2024"));
    fs.LongTimeFormat = QStringLiteral("tt:hh");
    EXPECT_EQ(FormatDateTime(QStringLiteral("tt"), KDtSample, fs), QStringLiteral(":14"));
}

TEST(FormatDateTime, AgreesWithQtForRandomInstants)
{
    // Milliseconds since 1970 as Qt writes them in UTC, against the serial 25569 + days.
    QRandomGenerator random(20240305);
    // The fixed seed yields the same instants on every run, so a failure can be repeated. All of
    // them lie after the zero day, where date and time simply add up: the lowest, -25567 days from
    // 1970, is serial 2.
    for (int i = 0; i < 2000; ++i) {
        const qint64 ms = random.bounded(-2208988800000LL, 4102444800000LL); // 1900 .. 2100
        const QDateTime qt = QDateTime::fromMSecsSinceEpoch(ms, QTimeZone::utc());
        const TDateTime value = 25569.0 + static_cast<double>(ms) / MSecsPerDay;
        // The two patterns describe the same text in different letters: minutes are "nn" here and
        // "mm" in Qt, months "mm" here and "MM" in Qt.
        ASSERT_EQ(FormatDateTime(QStringLiteral("yyyy-mm-dd hh:nn:ss.zzz dddd"), value, TFormatSettings::Invariant()),
                  qt.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz dddd")))
            << ms;
    }
}

// ---------------------------------------------------------------------------------------------
// Locale settings

TEST(DateTimeLocale, GermanFormatsAndNames)
{
    const TFormatSettings de = German();
    EXPECT_EQ(DateToStr(KDtSample, de), QStringLiteral("05.03.2024"));
    EXPECT_EQ(TimeToStr(KDtSample, de), QStringLiteral("14:07:09"));
    EXPECT_EQ(DateTimeToStr(KDtSample, de), QStringLiteral("05.03.2024 14:07:09"));
    EXPECT_EQ(DateTimeToStr(EncodeDate(2024, 3, 5), de), QStringLiteral("05.03.2024"));
    EXPECT_EQ(FormatDateTime(QStringLiteral("dddd, d. mmmm yyyy"), KDtSample, de),
              QStringLiteral("Dienstag, 5. M\u00e4rz 2024"));
    TDateTime value = 0;
    // The parser accepts single digits although the pattern writes two. The separator is strict,
    // however: the text with slashes at the end of this test is refused under German settings.
    ASSERT_TRUE(TryStrToDate(QStringLiteral("5.3.2024"), value, de));
    EXPECT_EQ(value, EncodeDate(2024, 3, 5));
    ASSERT_TRUE(TryStrToDateTime(QStringLiteral("05.03.2024 14:07:09"), value, de));
    EXPECT_EQ(Decoded(value), (TFields{2024, 3, 5, 14, 7, 9, 0}));
    EXPECT_FALSE(TryStrToDate(QStringLiteral("03/05/2024"), value, de));
}

TEST(DateTimeLocale, UnitedStatesTwelveHourClock)
{
    const TFormatSettings us = TFormatSettings::FromLocale(QLocale(QLocale::English, QLocale::UnitedStates));
    EXPECT_EQ(DateToStr(KDtSample, us), QStringLiteral("3/5/2024"));
    EXPECT_EQ(TimeToStr(KDtSample, us), QStringLiteral("2:07:09 PM"));
    TDateTime value = 0;
    // The text carries a twelve-hour time, so the afternoon survives only if the mark written by
    // the formatter is also understood by the parser.
    ASSERT_TRUE(TryStrToDateTime(DateTimeToStr(KDtSample, us), value, us));
    EXPECT_EQ(Decoded(value), (TFields{2024, 3, 5, 14, 7, 9, 0}));
}

// Every locale Qt has, and this machine's own (the C locale here): what DateTimeToStr writes
// with the locale's settings, TryStrToDateTime reads back with them, and the numeric date has
// day, month and year in the order of the locale's own short date pattern.
TEST(DateTimeLocale, EveryLocaleReadsItsDateTimeTextsBack)
{
    QList<QLocale> locales = QLocale::matchingLocales(QLocale::AnyLanguage, QLocale::AnyScript, QLocale::AnyTerritory);
    locales.append(QLocale::system());
    // Keeps the test from passing on an empty or badly shortened list of locales.
    ASSERT_GT(locales.size(), 600);
    // The times cover the evening, single digits, the hour after noon and the hour after midnight,
    // where twelve-hour clocks go wrong most easily. Milliseconds are zero because the texts do
    // not contain them.
    const TFields samples[] = {
        {2025, 1, 1, 18, 0, 0, 0},   {2025, 11, 23, 7, 5, 9, 0}, {2024, 2, 29, 12, 59, 59, 0},
        {1999, 12, 31, 0, 30, 15, 0}, {2024, 3, 5, 0, 0, 0, 0}, // midnight: the date alone
    };
    // 23 November 2025: the positions of its day, month and year in a text or a Qt pattern.
    auto order = [](const QString& AText, const char* ADay, const char* AMonth, const char* AYear) {
        // Pairs each field's position with its letter, so sorting yields the order of the fields.
        // "11/23/2025" has the month at 0, the day at 3 and the year at 6, giving "mdy", the same
        // as the pattern "M/d/yy". A field that is not found has position -1 and appears as a
        // question mark.
        std::array<std::pair<qsizetype, char>, 3> fields = {std::pair{AText.indexOf(QLatin1String(ADay)), 'd'},
                                                           std::pair{AText.indexOf(QLatin1String(AMonth)), 'm'},
                                                           std::pair{AText.indexOf(QLatin1String(AYear)), 'y'}};
        std::sort(fields.begin(), fields.end());
        std::string result;
        for (const auto& [at, field] : fields)
            result += at < 0 ? '?' : field;
        return result;
    };
    for (const QLocale& locale : locales) {
        SCOPED_TRACE(locale.name().toStdString());
        const TFormatSettings fs = TFormatSettings::FromLocale(locale);
        for (const TFields& f : samples) {
            const TDateTime value = EncodeDateTime(f.Year, f.Month, f.Day, f.Hour, f.Minute, f.Second, f.MSec);
            const QString text = DateTimeToStr(value, fs);
            TDateTime back = 0;
            // The decoded value is compared only after a successful parse. EXPECT lets the loop go
            // on, so one run lists every locale that fails, together with the patterns that caused
            // it.
            EXPECT_TRUE(TryStrToDateTime(text, back, fs) && Decoded(back) == f)
                << text.toStdString() << " with " << fs.ShortDateFormat.toStdString() << " "
                << fs.LongTimeFormat.toStdString();
        }
        const QString date = DateToStr(EncodeDate(2025, 11, 23), fs);
        EXPECT_EQ(order(date, "23", "11", "2025"), order(locale.dateFormat(QLocale::ShortFormat), "d", "M", "y"))
            << date.toStdString();
    }
}

// The numeric short dates, one separator between the fields, where Qt's patterns have names
// ("d MMM yyyy" of the C locale), direction marks ("d\u200F/M\u200F/yyyy") or words ("d.MM.yy 'г'.").
TEST(DateTimeLocale, ShortDatesAreNumericWithOneSeparator)
{
    struct TCase {
        const char* Locale;
        const char* Format;
        char Separator;
        const char* Text; // of 23 November 2025
    };
    // The slash in the format is a placeholder and the real character is the separator beside it:
    // "dd/mm/yyyy" with a dot writes "23.11.2025". The format is checked as well as the text
    // because two-digit days and months look the same with "d" and "dd".
    const TCase cases[] = {
        {"C", "d/m/yyyy", '/', "23/11/2025"},        {"ar_EG", "d/m/yyyy", '/', "23/11/2025"},
        {"bg_BG", "d/mm/yyyy", '.', "23.11.2025"},   {"ko_KR", "yyyy/m/d", '.', "2025.11.23"},
        {"en_US", "m/d/yyyy", '/', "11/23/2025"},    {"de_DE", "dd/mm/yyyy", '.', "23.11.2025"},
        {"kkj_CM", "dd/mm/yyyy", '/', "23/11/2025"}, {"hu_HU", "yyyy/mm/dd", '.', "2025.11.23"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Locale);
        const TFormatSettings fs = TFormatSettings::FromLocale(QLocale(QString::fromLatin1(c.Locale)));
        EXPECT_EQ(fs.ShortDateFormat, QString::fromLatin1(c.Format));
        EXPECT_EQ(fs.DateSeparator, QLatin1Char(c.Separator));
        EXPECT_EQ(DateToStr(EncodeDate(2025, 11, 23), fs), QString::fromLatin1(c.Text));
    }
}

// Long dates keep the words of the locale's pattern as text: the same as Qt's own long date.
TEST(DateTimeLocale, LongDatesMatchQtsOwn)
{
    for (const char* name : {"C", "en_US", "de_DE", "pt_PT", "es_ES", "bg_BG", "nds_DE", "ee_GH", "ja_JP"}) {
        SCOPED_TRACE(name);
        const QLocale locale{QString::fromLatin1(name)};
        // Words in a long date must reach the formatter as literal text. The "de" of a Spanish
        // date, for example, would otherwise have its "d" replaced by the day number.
        EXPECT_EQ(FormatDateTime(QStringLiteral("dddddd"), EncodeDate(2025, 11, 23), TFormatSettings::FromLocale(locale)),
                  locale.toString(QDate(2025, 11, 23), QLocale::LongFormat));
    }
}

TEST(DateTimeLocale, ProcessSettingsFollowTheUserLocale)
{
    // The test executable pins en_US.
    EXPECT_EQ(DateToStr(KDtSample), QStringLiteral("3/5/2024"));
    // The overloads without a settings argument must agree with each other: the first number is
    // the month both when writing and when reading.
    TDateTime value = 0;
    ASSERT_TRUE(TryStrToDate(QStringLiteral("3/5/2024"), value));
    EXPECT_EQ(value, EncodeDate(2024, 3, 5));
}

// ---------------------------------------------------------------------------------------------
// Parsing

TEST(DateTimeParse, DateTable)
{
    TFormatSettings ymd = TFormatSettings::Invariant();
    ymd.ShortDateFormat = QStringLiteral("yyyy-mm-dd");
    ymd.DateSeparator = QLatin1Char('-');
    const TFormatSettings mdy = TFormatSettings::Invariant();
    const TFormatSettings de = German();
    struct TCase {
        const TFormatSettings* Settings;
        const char* Text;
        bool Ok;
        TDateTime Expected;
    };
    // The settings alone decide the order of the fields. "13/05/2024" is not tried again with the
    // day first, and "05-03-2024" fails under year-month-day because 2024 is no day. Blanks around
    // the numbers and one trailing German dot are accepted. A year too long for a 32-bit integer
    // is a plain failure.
    const TCase cases[] = {
        {&mdy, "03/05/2024", true, EncodeDate(2024, 3, 5)},
        {&mdy, "3/5/2024", true, EncodeDate(2024, 3, 5)},
        {&mdy, "  3 / 5 / 2024  ", true, EncodeDate(2024, 3, 5)},
        {&mdy, "12/31/9999", true, EncodeDate(9999, 12, 31)},
        {&mdy, "1/1/0001", true, EncodeDate(1, 1, 1)},
        {&mdy, "02/29/2024", true, EncodeDate(2024, 2, 29)},
        {&mdy, "12/29/1899", true, -1.0},
        {&de, "05.03.2024", true, EncodeDate(2024, 3, 5)},
        {&de, "05.03.2024.", true, EncodeDate(2024, 3, 5)},
        {&ymd, "2024-03-05", true, EncodeDate(2024, 3, 5)},
        {&ymd, "2024-3-5", true, EncodeDate(2024, 3, 5)},
        {&mdy, "", false, 0},
        {&mdy, "   ", false, 0},
        {&mdy, "2024", false, 0},
        {&mdy, "13/05/2024", false, 0},
        {&mdy, "02/30/2024", false, 0},
        {&mdy, "02/29/2023", false, 0},
        {&mdy, "00/05/2024", false, 0},
        {&mdy, "03/05/2024x", false, 0},
        {&mdy, "03-05-2024", false, 0},
        {&mdy, "03/05/", false, 0},
        {&mdy, "/05/2024", false, 0},
        {&mdy, "03/05/2024/1", false, 0},
        {&mdy, "03/05/10000", false, 0},
        {&mdy, "03/05/99999999999", false, 0},
        {&mdy, "-3/05/2024", false, 0},
        {&de, "03/05/2024", false, 0},
        {&ymd, "05-03-2024", false, 0},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Text);
        // No case expects this value, so finding it afterwards proves that a refused text left the
        // output alone.
        TDateTime value = 1234.5;
        EXPECT_EQ(TryStrToDate(QString::fromUtf8(c.Text), value, *c.Settings), c.Ok);
        EXPECT_EQ(value, c.Ok ? c.Expected : 1234.5);
    }
}

TEST(DateTimeParse, TwoDigitAndMissingYears)
{
    TFormatSettings fs = TFormatSettings::Invariant();
    const int currentYear = QDate::currentDate().year();
    TDateTime value = 0;
    for (const int window : {50, 20, 80}) {
        fs.TwoDigitYearCenturyWindow = static_cast<std::uint16_t>(window);
        for (const int twoDigits : {0, 5, 24, 49, 50, 75, 99}) {
            SCOPED_TRACE(testing::Message() << "window " << window << " year " << twoDigits);
            // Pads to two digits, so 5 is written "05". The number of digits matters to the
            // parser, as the three-digit case further down shows.
            const QString text = QStringLiteral("3/5/%1").arg(twoDigits, 2, 10, QLatin1Char('0'));
            ASSERT_TRUE(TryStrToDate(text, value, fs));
            EXPECT_EQ(value, EncodeDate(ExpectedTwoDigitYear(twoDigits, window), 3, 5));
        }
    }
    // Without a window the current century.
    fs.TwoDigitYearCenturyWindow = 0;
    ASSERT_TRUE(TryStrToDate(QStringLiteral("3/5/99"), value, fs));
    // With a window of 0 the digits are placed in the running century even if that lies far ahead:
    // in 2024 the text "99" means 2099.
    EXPECT_EQ(value, EncodeDate(currentYear / 100 * 100 + 99, 3, 5));
    // Three digits are a year as written.
    ASSERT_TRUE(TryStrToDate(QStringLiteral("3/5/024"), value, fs));
    EXPECT_EQ(value, EncodeDate(24, 3, 5));
    // Without a year: day and month in the pattern's order, the current year.
    ASSERT_TRUE(TryStrToDate(QStringLiteral("3/5"), value, fs));
    EXPECT_EQ(value, EncodeDate(currentYear, 3, 5));
    ASSERT_TRUE(TryStrToDate(QStringLiteral("5.3"), value, German()));
    EXPECT_EQ(value, EncodeDate(currentYear, 3, 5));
    TFormatSettings ymd = fs;
    // With the year missing, the other two fields keep their relative order, so "3/5" under
    // year-month-day is still month 3, day 5.
    ymd.ShortDateFormat = QStringLiteral("yyyy/mm/dd");
    ASSERT_TRUE(TryStrToDate(QStringLiteral("3/5"), value, ymd));
    EXPECT_EQ(value, EncodeDate(currentYear, 3, 5));
}

TEST(DateTimeParse, TimeTable)
{
    const TFormatSettings fs = TFormatSettings::Invariant();
    TFormatSettings dots = fs;
    // The decimal separator changes along with the time separator. If both were dots, the fraction
    // in "14.07.09,250" could not be told from another time field.
    dots.TimeSeparator = QLatin1Char('.');
    dots.DecimalSeparator = QLatin1Char(',');
    TFormatSettings own = fs;
    own.TimeAMString = QStringLiteral("vorm.");
    own.TimePMString = QStringLiteral("nachm.");
    struct TCase {
        const TFormatSettings* Settings;
        const char* Text;
        bool Ok;
        int Hour, Minute, Second, MSec;
    };
    // Digits after the seconds are a decimal fraction, not a count: ".5" is 500 milliseconds,
    // ".12" is 120 and ".045" is 45, with three digits at most. With an AM or PM mark the hour
    // must be 1 to 12, so 12 AM becomes 0 while 13 PM and 0 AM are refused. A lone hour is not a
    // time.
    const TCase cases[] = {
        {&fs, "14:07", true, 14, 7, 0, 0},
        {&fs, "14:07:09", true, 14, 7, 9, 0},
        {&fs, " 4:7:9 ", true, 4, 7, 9, 0},
        {&fs, "14:07:09.045", true, 14, 7, 9, 45},
        {&fs, "14:07:09.5", true, 14, 7, 9, 500},
        {&fs, "14:07:09.12", true, 14, 7, 9, 120},
        {&fs, "23:59:59.999", true, 23, 59, 59, 999},
        {&fs, "00:00", true, 0, 0, 0, 0},
        {&fs, "2:07 PM", true, 14, 7, 0, 0},
        {&fs, "2:07pm", true, 14, 7, 0, 0},
        {&fs, "12:00 AM", true, 0, 0, 0, 0},
        {&fs, "12:30 pm", true, 12, 30, 0, 0},
        {&fs, "11:59:59 PM", true, 23, 59, 59, 0},
        {&fs, "PM 2:07", true, 14, 7, 0, 0},
        {&own, "2:07 nachm.", true, 14, 7, 0, 0},
        {&own, "2:07 PM", true, 14, 7, 0, 0},
        {&dots, "14.07.09", true, 14, 7, 9, 0},
        {&dots, "14.07.09,250", true, 14, 7, 9, 250},
        {&fs, "", false, 0, 0, 0, 0},
        {&fs, "14", false, 0, 0, 0, 0},
        {&fs, "24:00", false, 0, 0, 0, 0},
        {&fs, "14:60", false, 0, 0, 0, 0},
        {&fs, "14:07:60", false, 0, 0, 0, 0},
        {&fs, "13:00 PM", false, 0, 0, 0, 0},
        {&fs, "0:30 AM", false, 0, 0, 0, 0},
        {&fs, "14:07:09.1234", false, 0, 0, 0, 0},
        {&fs, "14:07:09.", false, 0, 0, 0, 0},
        {&fs, "14:07:09. 5", false, 0, 0, 0, 0},
        {&fs, "14:07 x", false, 0, 0, 0, 0},
        {&fs, "14:07:", false, 0, 0, 0, 0},
        {&fs, ":07", false, 0, 0, 0, 0},
        {&fs, "2:07 PM PM", false, 0, 0, 0, 0},
        {&fs, "14.07", false, 0, 0, 0, 0},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Text);
        TDateTime value = 0.75;
        EXPECT_EQ(TryStrToTime(QString::fromUtf8(c.Text), value, *c.Settings), c.Ok);
        if (c.Ok) {
            // A time on its own belongs to day zero, which decodes as 30 December 1899.
            EXPECT_EQ(Decoded(value), (TFields{1899, 12, 30, c.Hour, c.Minute, c.Second, c.MSec}));
        } else {
            EXPECT_EQ(value, 0.75);
        }
    }
}

TEST(DateTimeParse, DateTimeTakesADateATimeOrBoth)
{
    const TFormatSettings fs = TFormatSettings::Invariant();
    struct TCase {
        const char* Text;
        bool Ok;
        TDateTime Expected;
    };
    // For a day before the zero, the time must be taken away from the day number: 29 December 1899
    // at 06:00 is -1.25. Adding it would give -0.75, which reads as 18:00 on the 30th. A time
    // without a date is accepted, but an hour without minutes is not, even after a valid date.
    const TCase cases[] = {
        {"03/05/2024 14:07:09", true, EncodeDateTime(2024, 3, 5, 14, 7, 9, 0)},
        {"03/05/2024 2:07:09.045 PM", true, KDtSample},
        {"03/05/2024", true, EncodeDate(2024, 3, 5)},
        {"14:07", true, EncodeTime(14, 7, 0, 0)},
        {"12/29/1899 06:00", true, -1.25},
        {"03/05/2024 25:00", false, 0},
        {"03/05/2024 14:07 junk", false, 0},
        {"03/05/2024 14", false, 0},
        {"junk", false, 0},
        {"", false, 0},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Text);
        TDateTime value = 7;
        EXPECT_EQ(TryStrToDateTime(QString::fromUtf8(c.Text), value, fs), c.Ok);
        if (c.Ok) {
            // Compares the fields, so the two values need to agree to the millisecond and not in
            // every bit.
            EXPECT_EQ(Decoded(value), Decoded(c.Expected));
        }
    }
}

TEST(DateTimeParse, StrToFunctionsRaiseWithTheText)
{
    const TFormatSettings fs = TFormatSettings::Invariant();
    EXPECT_EQ(StrToDate(QStringLiteral("03/05/2024"), fs), EncodeDate(2024, 3, 5));
    EXPECT_EQ(StrToTime(QStringLiteral("12:00"), fs), 0.5);
    EXPECT_EQ(StrToDateTime(QStringLiteral("12/31/1899 18:00"), fs), 1.75);
    // Runs a call and returns the text of its exception. A call that does not throw gives "no
    // exception", which matches none of the expected messages.
    const auto message = [](auto AFunction) {
        try {
            AFunction();
        } catch (const EConvertError& e) {
            return e.Message();
        }
        return QStringLiteral("no exception");
    };
    EXPECT_EQ(message([&] { StrToDate(QStringLiteral("31/12/2024"), fs); }),
              QStringLiteral("'31/12/2024' is not a valid date"));
    EXPECT_EQ(message([&] { StrToTime(QStringLiteral("25:00"), fs); }), QStringLiteral("'25:00' is not a valid time"));
    // The text itself contains a placeholder of QString::arg and must still appear unchanged in
    // the message.
    EXPECT_EQ(message([&] { StrToDateTime(QStringLiteral("x %1"), fs); }),
              QStringLiteral("'x %1' is not a valid date and time"));
}

TEST(DateTimeParse, FormattedTextsParseBack)
{
    const TFormatSettings fs = TFormatSettings::Invariant();
    const TFormatSettings de = German();
    QRandomGenerator random(7);
    for (int i = 0; i < 500; ++i) {
        // The upper bounds are exclusive: years 1 to 9999, months 1 to 12 and days 1 to 28, so the
        // date exists in every month. Years below 100 are written with four digits, such as
        // "0024", and are therefore not read as two-digit years.
        const TDateTime value = EncodeDateTime(random.bounded(1, 10000), random.bounded(1, 13), random.bounded(1, 29),
                                               random.bounded(0, 24), random.bounded(0, 60), random.bounded(0, 60), 0);
        for (const TFormatSettings* settings : {&fs, &de}) {
            TDateTime back = 0;
            const QString text = DateTimeToStr(value, *settings);
            ASSERT_TRUE(TryStrToDateTime(text, back, *settings)) << text.toStdString();
            ASSERT_EQ(Decoded(back), Decoded(value)) << text.toStdString();
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Qt and the clock

TEST(DateTimeQt, ConversionsKeepTheWallClockFields)
{
    const QDateTime utc = DateTimeToQDateTime(KDtSample, Qt::UTC);
    EXPECT_EQ(utc, QDateTime(QDate(2024, 3, 5), QTime(14, 7, 9, 45), Qt::UTC));
    EXPECT_EQ(utc.timeSpec(), Qt::UTC);
    // Local time is the default. Only the label of the result differs from the UTC one: the clock
    // fields are carried over without any zone offset.
    const QDateTime local = DateTimeToQDateTime(KDtSample);
    EXPECT_EQ(local.timeSpec(), Qt::LocalTime);
    EXPECT_EQ(local.date(), QDate(2024, 3, 5));
    EXPECT_EQ(local.time(), QTime(14, 7, 9, 45));
    EXPECT_EQ(DateTimeToQDateTime(-1.25, Qt::UTC), QDateTime(QDate(1899, 12, 29), QTime(6, 0), Qt::UTC));

    EXPECT_EQ(QDateTimeToDateTime(utc), KDtSample);
    EXPECT_EQ(QDateTimeToDateTime(local), KDtSample);
    EXPECT_EQ(QDateTimeToDateTime(QDateTime(QDate(1899, 12, 29), QTime(6, 0), Qt::UTC)), -1.25);
    // An invalid QDateTime and one before year 1 both become 0.0. That is also the number of 30
    // December 1899, so a caller that must tell them apart has to check before converting.
    EXPECT_EQ(QDateTimeToDateTime(QDateTime()), 0.0);
    EXPECT_EQ(QDateTimeToDateTime(QDateTime(QDate(-5, 1, 1), QTime(0, 0), Qt::UTC)), 0.0);
    EXPECT_FALSE(DateTimeToQDateTime(std::nan("")).isValid());
}

TEST(DateTimeQt, ClockFunctionsMatchQt)
{
    const double oneSecond = 1.0 / SecsPerDay;
    // Read before the call to Now, so the result can only be equal or later. The five seconds
    // allowed below leave room for a slow machine.
    const TDateTime before = QDateTimeToDateTime(QDateTime::currentDateTime());
    const TDateTime now = Now();
    const TDateTime utc = NowUTC();
    EXPECT_GE(now, before);
    EXPECT_LT(now - before, 5 * oneSecond);
    EXPECT_NEAR(utc, QDateTimeToDateTime(QDateTime::currentDateTimeUtc()), 5 * oneSecond);
    // Date at midnight, Time below one day; around midnight the two calls may see different days.
    EXPECT_EQ(Date(), std::trunc(Date()));
    EXPECT_LE(std::fabs(Date() - DateOf(Now())), 1.0);
    // Kept in a variable so that both limits are checked against the same reading of the clock.
    const TDateTime time = Time();
    EXPECT_GE(time, 0.0);
    EXPECT_LT(time, 1.0);
}
