// Tests of the time and duration formatter: tables of texts for each display and resolution
// (carries into the next minute, hour and day included), texts checked against whole-millisecond
// arithmetic, the parsers, the decimal separator of another locale, and the buffer twins, which
// must give the same texts as the text operations and never write beyond the given capacity.
#include "core/runtime/TimeFormatter.h"

#include "core/CoreTestHelpers.h"
#include "core/runtime/ESBDates.h"
#include "core/runtime/SysUtils.h"

#include <QRandomGenerator>

#include "support/QtPrinters.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <vector>

using namespace velmora::core;

namespace {

// Capacity in UTF-16 units, terminator included, for the tests that want the whole text. It must
// stay above the longest text compared, because a twin cuts silently and the comparison would then
// fail for the wrong reason.
constexpr std::size_t KWide = 128;

// Restores the test locale after a test that changes it.
class TTimeFormatterLocale : public testing::Test {
protected:
    // Runs after a failed assertion too, so a failing German test cannot leave the comma separator
    // to later tests whose expected texts are written with a point.
    void TearDown() override { SetUserLocale(QLocale(QLocale::English, QLocale::UnitedStates)); }
    static void UseGerman() { SetUserLocale(QLocale(QLocale::German, QLocale::Germany)); }
};

// One row for RelTimeToStr: its arguments in the order of the call, then the text it must return.
struct TRelCase {
    double Time;
    bool ShowZero;
    int Resolution;
    TRelativeTimeDisplay Display;
    const char* Separator;
    const char* Expected;
};

// The values the buffer twins are compared on: round values, values just below a carry, and
// the ranges of each display.
std::vector<double> SampleSeconds()
{
    // Several values sit on either side of a rounding step: 0.0004 and 0.0006 lie below and above
    // half a millisecond, 59.9996 becomes a full minute at millisecond resolution, and 3599.9996
    // carries through the minutes into the hour.
    std::vector<double> values = {0,       0.0004,   0.0006,     0.001,     0.5,       0.99,     0.999,
                                  0.9996,  1.5,      5.25,       5.99,      59.9,      59.99,    59.999,
                                  59.9996, 59.99999, 60,         65.05,     3599.9996, 3600,     3725.5,
                                  7322.75, 86399.99, 86399.999,  86399.9996, 86400,    90061,    90061.5,
                                  1e6 + 0.123, 12345.6789, 123456789.123};
    // A fixed seed gives the same values in each run, so a failure can be reproduced.
    QRandomGenerator generator(20240229);
    // The double overload yields fractions of arbitrary length from 0 up to three days, which
    // gives day counts 0, 1 and 2.
    for (int i = 0; i < 400; ++i)
        values.push_back(generator.bounded(3.0 * 86400.0));
    // The integer overload, divided by 1000, gives whole milliseconds from 0 to 99.999 s: values
    // whose last written digit is not a matter of rounding.
    for (int i = 0; i < 100; ++i)
        values.push_back(generator.bounded(100000) / 1000.0);
    return values;
}

std::vector<TDateTime> SampleDateTimes()
{
    // KSecond is one second as a fraction of a day. The values just before a midnight test the
    // carry into the next date, including the one after a leap day; 09:59:59.999 plus 0.0006 s
    // reads 10:00:00.000 at millisecond resolution.
    std::vector<TDateTime> values = {0.5,
                                     EncodeDateTime(2025, 1, 1, 12, 0, 0, 0),
                                     EncodeDate(2025, 1, 1) - 0.0004 * KSecond,
                                     EncodeDate(2024, 3, 1) - 0.004 * KSecond,
                                     EncodeDateTime(2024, 7, 15, 9, 59, 59, 999) + 0.0006 * KSecond,
                                     EncodeDateTime(2024, 12, 31, 23, 59, 59, 0)};
    QRandomGenerator generator(45658);
    // Day 45658 is 2025-01-01, so 40000 to 50000 covers dates some years before and after it, with
    // an arbitrary time of day.
    for (int i = 0; i < 300; ++i)
        values.push_back(40000.0 + generator.bounded(10000.0));
    return values;
}

// Calls AWrite with buffers of every capacity from 0 to one more than the text needs, units past
// the capacity filled with a marker: they must stay untouched, and the buffer must hold the text
// cut to the capacity.
void ExpectCutAtEveryCapacity(const QString& AFull, const std::function<char16_t*(char16_t*, std::size_t)>& AWrite)
{
    // A unit that does not occur in the texts under test, so a stray write changes it visibly.
    constexpr char16_t KMarker = 0xBEEF;
    const std::size_t length = static_cast<std::size_t>(AFull.size());
    // The last round, length + 1, is the smallest capacity that holds the whole text with its
    // terminator; the first one, 0, has no room even for the terminator.
    for (std::size_t capacity = 0; capacity <= length + 1; ++capacity) {
        // The eight spare units past the capacity belong to the vector, so an overrun is found by
        // comparing markers instead of corrupting other memory. They also keep data() non-null at
        // capacity 0.
        std::vector<char16_t> buffer(capacity + 8, KMarker);
        char16_t* result = AWrite(buffer.data(), capacity);
        // The twins return the start of the buffer, not the end of the text as the number writers
        // of Utils do.
        ASSERT_EQ(result, buffer.data());
        for (std::size_t i = capacity; i < buffer.size(); ++i)
            ASSERT_EQ(buffer[i], KMarker) << "unit " << i << " written with capacity " << capacity;
        // At capacity 0 nothing was terminated, so reading the buffer as a text would run through
        // the markers.
        if (capacity == 0)
            continue;
        // One unit goes to the terminator. For "Invalid" with its 7 units, capacity 5 keeps "Inva"
        // and capacity 8 keeps the whole word.
        const std::size_t kept = std::min(length, capacity - 1);
        ASSERT_EQ(FromBuffer(buffer.data()), AFull.left(static_cast<qsizetype>(kept))) << "capacity " << capacity;
    }
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Text operations

TEST(TimeFormatter, TimeOfDay)
{
    // The resolution counts decimals relative to milliseconds, so the fraction has 3 + resolution
    // digits: 2 gives five and 18 gives twenty-one. At -3 none are left and the separator goes
    // too.
    EXPECT_EQ(TTimeFormatter::TimeToStrEx(0.5, 0), Q("12:00:00.000"));
    EXPECT_EQ(TTimeFormatter::TimeToStrEx(0.5, 2), Q("12:00:00.00000"));
    EXPECT_EQ(TTimeFormatter::TimeToStrEx(0.5, 18), Q("12:00:00.000000000000000000000"));
    EXPECT_EQ(TTimeFormatter::TimeToStrEx(0.5, -1), Q("12:00:00.00"));
    EXPECT_EQ(TTimeFormatter::TimeToStrEx(0.5, -2), Q("12:00:00.0"));
    EXPECT_EQ(TTimeFormatter::TimeToStrEx(0.5, -3), Q("12:00:00"));
    // The whole days are dropped: .25 of day 45658 is 06:00, and the added 1.5 s gives the rest.
    EXPECT_EQ(TTimeFormatter::TimeToStrEx(45658.25 + 1.5 * KSecond, 0), Q("06:00:01.500"));
    // Rounding up to midnight wraps the time of day.
    EXPECT_EQ(TTimeFormatter::TimeToStrEx(1.0 - 0.0004 * KSecond, 0), Q("00:00:00.000"));
    // A negative time has its own text, while NaN and a resolution above 18 give plain "Invalid".
    // Callers get a text in these cases, not an exception.
    EXPECT_EQ(TTimeFormatter::TimeToStrEx(-0.25, 0), Q("Invalid time"));
    EXPECT_EQ(TTimeFormatter::TimeToStrEx(std::nan(""), 0), Q("Invalid"));
    EXPECT_EQ(TTimeFormatter::TimeToStrEx(0.5, 19), Q("Invalid"));
}

TEST(TimeFormatter, RelativeTimeTable)
{
    // Without ShowZero the normal display starts at the largest field that is not zero: 65.5 reads
    // "01:05.500" and 5.25 reads "5.250", unpadded. 90061 is 86400 + 3600 + 60 + 1, hence "1,
    // 01:01:01". Reduced resolutions cut instead of rounding, so 7322.75 at -2 ends in .7, unless
    // the value lies close enough below the next second to carry. The seconds display does round
    // at -2: 1.26 gives "1.3". Just the first character of a longer separator is used, and "%" is
    // written as it is, not taken as a format.
    const TRelCase cases[] = {
        // Normal display: day count, then the time of the day.
        {3725.5, false, 0, rtdNormal, "", "01:02:05.500"},
        {90061, false, 0, rtdNormal, "", "1, 01:01:01.000"},
        {-5.25, false, 0, rtdNormal, "", "-5.250"},
        {-90061, false, 0, rtdNormal, "", "-1, 01:01:01.000"},
        {0, false, 0, rtdNormal, "", "0.000"},
        {0, true, 0, rtdNormal, "", "00:00:00.000"},
        {65.5, false, 0, rtdNormal, "", "01:05.500"},
        {1.23456, false, 2, rtdNormal, "", "1.23456"},
        // Reduced resolutions.
        {5.25, false, -1, rtdNormal, "", "5.25"},
        {65.05, false, -1, rtdNormal, "", "01:05.05"},
        {5.25, false, -2, rtdNormal, "", "5.2"},
        {7322.75, false, -2, rtdNormal, "", "02:02:02.7"},
        {0.5, false, -3, rtdNormal, "", "0"},
        {65.5, false, -3, rtdNormal, "", "01:05"},
        // Within a hundredth of the next second, hundredths carry it.
        {5.99, false, -1, rtdNormal, "", "6.00"},
        {5.98, false, -1, rtdNormal, "", "5.98"},
        // Carries into the next minute, hour and day.
        {59.999, false, -1, rtdNormal, "", "01:00.00"},
        {59.9996, false, 0, rtdNormal, "", "01:00.000"},
        {59.9999996, false, 2, rtdNormal, "", "01:00.00000"},
        {59.9995, false, -2, rtdNormal, "", "01:00.0"},
        {59.9995, false, -3, rtdNormal, "", "01:00"},
        {3599.9996, false, 0, rtdNormal, "", "01:00:00.000"},
        {86399.9996, false, 0, rtdNormal, "", "1, 00:00:00.000"},
        {86399.999, false, -1, rtdNormal, "", "1, 00:00:00.00"},
        {172799.9996, false, 0, rtdNormal, "", "2, 00:00:00.000"},
        {-86399.9996, false, 0, rtdNormal, "", "-1, 00:00:00.000"},
        // Hours only: the hours pass 23.
        {86399.999, false, -1, rtdHoursOnly, "", "24:00:00.00"},
        {90061, false, 0, rtdHoursOnly, "", "25:01:01.000"},
        {90061.5, true, -3, rtdHoursOnly, "", "25:01:01"},
        {3725.5, false, 0, rtdHoursOnly, "", "01:02:05.500"},
        {5.25, true, 0, rtdHoursOnly, "", "00:00:05.250"},
        {65535.5 * 3600, false, 0, rtdHoursOnly, "", "65535:30:00.000"},
        // Single numbers.
        {1.5, false, 0, rtdSecondsOnly, "", "1.500"},
        {1.5, true, -3, rtdSecondsOnly, "", "1"},
        {1.5, false, 2, rtdSecondsOnly, "", "1.50000"},
        {1.5, false, -1, rtdSecondsOnly, "", "1.50"},
        {1.26, false, -2, rtdSecondsOnly, "", "1.3"},
        {-1.5, false, 0, rtdSecondsOnly, "", "-1.500"},
        {1234.56, false, 0, rtdMilisecondsOnly, "", "1234.5"},
        // The caller's decimal separator.
        {3725.5, false, 0, rtdNormal, ",", "01:02:05,500"},
        {5.25, false, -1, rtdNormal, ",;", "5,25"},
        {5.25, false, 0, rtdNormal, "%", "5%250"},
        {2.5, false, 0, rtdSecondsOnly, ",", "2,500"},
    };
    for (const TRelCase& c : cases) {
        // All rows fail on the same source line, so the trace is what identifies the row.
        SCOPED_TRACE(testing::Message() << c.Time << " res " << c.Resolution << " display " << int(c.Display));
        EXPECT_EQ(TTimeFormatter::RelTimeToStr(c.Time, c.ShowZero, c.Resolution, c.Display, Q(c.Separator)),
                  Q(c.Expected));
    }
    // A value that rounds up to a whole day reads as the whole day does.
    EXPECT_EQ(TTimeFormatter::RelTimeToStr(86399.9996), TTimeFormatter::RelTimeToStr(86400));
}

TEST(TimeFormatter, RelativeTimeErrorsPassToTheCaller)
{
    // The hours are a 16-bit number here: 65535.5 hours still reads "65535:30:00.000" in the
    // table, and 65536 is the first value out of range. The buffer twin accepts it.
    EXPECT_THROW(TTimeFormatter::RelTimeToStr(65536.0 * 3600, false, 0, rtdHoursOnly), ERangeError);
    // Rounding up past the last 16-bit hour.
    EXPECT_THROW(TTimeFormatter::RelTimeToStr(65536.0 * 3600 - 0.0001, false, 0, rtdHoursOnly), ERangeError);
    // Unlike TimeToStrEx, which turns NaN and a resolution of 19 into "Invalid", this operation
    // lets the exceptions out.
    EXPECT_THROW(TTimeFormatter::RelTimeToStr(std::nan("")), EInvalidOp);
    EXPECT_THROW(TTimeFormatter::RelTimeToStr(1.0, false, 19), ERangeError);
}

// Whole milliseconds and hundredths written by integer arithmetic: the day, hour, minute and
// second fields must come out exactly, however the value's binary fraction falls.
TEST(TimeFormatter, FieldsAgreeWithIntegerArithmetic)
{
    QRandomGenerator generator(1141);
    for (int i = 0; i < 5000; ++i) {
        // Any millisecond within ten days, so the day count runs from 0 to 9.
        const std::int64_t ms = static_cast<std::int64_t>(generator.bounded(quint64{10} * 86400000));
        // For 93784500 ms: 1 day, 26 % 24 = 2 hours, 1563 % 60 = 3 minutes, 93784 % 60 = 4 seconds
        // and 500 ms.
        const std::int64_t days = ms / 86400000;
        const int h = static_cast<int>(ms / 3600000 % 24);
        const int m = static_cast<int>(ms / 60000 % 60);
        const int s = static_cast<int>(ms / 1000 % 60);
        const int f = static_cast<int>(ms % 1000);
        // The one step that leaves integers. Most thousandths have no exact binary form, so the
        // formatter may get a value slightly below the millisecond and must still write that
        // millisecond.
        const double seconds = static_cast<double>(ms) / 1000.0;
        // The hours are not reduced by 24, so the example above reads "26:03:04.500". ShowZero is
        // true in the matching call, which keeps the pattern the same for small values.
        const QString hoursOnly = QString::asprintf("%02lld:%02d:%02d.%03d", static_cast<long long>(ms / 3600000), m, s, f);
        ASSERT_EQ(TTimeFormatter::RelTimeToStr(seconds, true, 0, rtdHoursOnly), hoursOnly) << ms;
        QString normal;
        // Rebuilds the rule of the normal display: leading zero fields disappear, a day count
        // keeps all fields after it, and seconds standing alone are not padded to two digits.
        if (days > 0)
            normal = QString::asprintf("%lld, %02d:%02d:%02d.%03d", static_cast<long long>(days), h, m, s, f);
        else if (h > 0)
            normal = QString::asprintf("%02d:%02d:%02d.%03d", h, m, s, f);
        else if (m > 0)
            normal = QString::asprintf("%02d:%02d.%03d", m, s, f);
        else
            normal = QString::asprintf("%d.%03d", s, f);
        ASSERT_EQ(TTimeFormatter::RelTimeToStr(seconds), normal) << ms;

        // Dropping the last digit first makes the value passed below a whole number of hundredths,
        // so the result does not depend on how the formatter cuts thousandths.
        const std::int64_t cs = ms / 10;
        // 599 hundredths are 5.99 s, which the formatter writes as 6.00; plain integer fields
        // would expect 5.99.
        if (cs % 100 == 99)
            continue; // carried to the next second (see the table)
        const QString hundredths = QString::asprintf("%02lld:%02d:%02d.%02d", static_cast<long long>(cs / 360000),
                                                     static_cast<int>(cs / 6000 % 60),
                                                     static_cast<int>(cs / 100 % 60), static_cast<int>(cs % 100));
        ASSERT_EQ(TTimeFormatter::RelTimeToStr(static_cast<double>(cs) / 100.0, true, -1, rtdHoursOnly), hundredths)
            << cs;
    }
}

TEST(TimeFormatter, DateTimeAndTelemetry)
{
    const TDateTime noon = EncodeDateTime(2025, 1, 1, 12, 0, 0, 0);
    // The number in front is the day of the year, starting with 1 on January 1.
    EXPECT_EQ(TTimeFormatter::TelTimeToStr(noon, 0), Q("1, 12:00:00.000"));
    EXPECT_EQ(TTimeFormatter::TelTimeToStr(noon, -1, Q(",")), Q("1, 12:00:00,00"));
    // 2024 is a leap year, so December 31 is day 366.
    EXPECT_EQ(TTimeFormatter::TelTimeToStr(EncodeDate(2024, 12, 31) + 0.75, 0), Q("366, 18:00:00.000"));
    // A time that rounds up to midnight counts the next day; the count does not wrap.
    EXPECT_EQ(TTimeFormatter::TelTimeToStr(EncodeDate(2025, 1, 2) - 0.0004 * KSecond, 0), Q("2, 00:00:00.000"));
    // The value still lies in December 31, day 366, and the carry adds one to that number. Taking
    // the day from the rounded value would give 1 instead.
    EXPECT_EQ(TTimeFormatter::TelTimeToStr(EncodeDate(2025, 1, 1) - 0.0004 * KSecond, 0), Q("367, 00:00:00.000"));
    EXPECT_EQ(TTimeFormatter::TelTimeToStr(std::nan("")), Q("Invalid"));

    // The date pattern comes from the locale, so the expected texts are built from DateToStr and
    // not spelled out.
    const QString newYear = DateToStr(EncodeDate(2025, 1, 1));
    EXPECT_EQ(TTimeFormatter::DateTimeToStrEx(noon, 0), newYear + Q(" 12:00:00.000"));
    // The format gets two texts, the date as argument 0 and the time as argument 1; the indexes in
    // "%1:s %0:s" swap them.
    EXPECT_EQ(TTimeFormatter::DateTimeToStrEx(noon, -3, Q("%s | %s")), newYear + Q(" | 12:00:00"));
    EXPECT_EQ(TTimeFormatter::DateTimeToStrEx(noon, 1, Q("%1:s %0:s"), Q(",")), Q("12:00:00,0000 ") + newYear);
    // Here the carry does reach the date: a value late on December 31 is written with the date of
    // January 1.
    EXPECT_EQ(TTimeFormatter::DateTimeToStrEx(EncodeDate(2025, 1, 1) - 0.0004 * KSecond, 0),
              newYear + Q(" 00:00:00.000"));
    // %d does not accept the date text, and that format error is returned as "Invalid" instead of
    // being thrown.
    EXPECT_EQ(TTimeFormatter::DateTimeToStrEx(noon, 0, Q("%d %s")), Q("Invalid"));
}

// ---------------------------------------------------------------------------------------------
// Parsers

TEST(TimeFormatter, StrToRelTimeTable)
{
    struct TCase {
        const char* Text;
        double Expected;
    };
    // Fields count from the right: "1, 02:03:04.5" is 86400 + 7200 + 180 + 4.5, and "2:" has empty
    // seconds. A second point is skipped, so "1.2.3" reads 1.23. An unreadable text gives 0
    // without an exception, which a caller cannot tell from a duration of zero.
    const TCase cases[] = {
        {"1, 02:03:04.5", 93784.5},
        {"1:30", 90},
        {"12a", 0},
        {"5", 5},
        {"5.25", 5.25},
        {".5", 0.5},
        {"01:02:05.500", 3725.5},
        {"2:", 120},
        {"1.2.3", 1.23},
        {"1.123456789", 1.123456789},
        {"1.1234567891", 0}, // ten fraction digits
        {"1:2:3:4", 0},
        {"x, 1:00", 0},
        {"", 0},
        // The sign RelTimeToStr writes in front applies to the whole duration.
        {"-5.250", -5.25},
        {"-1, 01:01:01.000", -90061},
        {"-01:30", -90},
    };
    for (const TCase& c : cases)
        EXPECT_DOUBLE_EQ(TTimeFormatter::StrToRelTime(Q(c.Text)), c.Expected) << c.Text;
}

TEST(TimeFormatter, RelativeTimesReadBack)
{
    for (const double t : SampleSeconds()) {
        // The negative half checks that the sign written in front covers the day count and the
        // time together.
        for (const double value : {t, -t}) {
            // The hours-only text may hold more than 23 hours, such as "25:01:01.000", and must
            // read back as 90061 all the same.
            for (const TRelativeTimeDisplay display : {rtdNormal, rtdHoursOnly}) {
                const QString text = TTimeFormatter::RelTimeToStr(value, false, 0, display);
                // Three decimals can be off by half a millisecond after rounding, which is the
                // tolerance.
                EXPECT_NEAR(TTimeFormatter::StrToRelTime(text), value, 0.0005) << text.toStdString();
            }
        }
    }
}

TEST(TimeFormatter, TimeStrToDateTimeTable)
{
    // Written in the pattern of the current locale, the one the parser must read for the rows with
    // display 0.
    const QString date = DateToStr(EncodeDate(2025, 1, 15));
    struct TCase {
        QString Text;
        int TimeDisplay;
        TDateTime Expected;
    };
    // With display 2 the text starts with a day count whose 1 stands for day zero, so "32,
    // 06:00:00" is 31.25. The fraction is kept to whole milliseconds: .0004 s disappears. The
    // limits follow from the same shift: 2958466 is the last day of year 9999 and -693592 the
    // first day of year 1, while one step further gives 0. The smallest 32-bit count would
    // overflow when one is subtracted.
    const TCase cases[] = {
        {Q("32, 06:00:00"), 2, 31.25},
        {Q("32, 06:00:00.5"), 2, 31.25 + 0.5 * KSecond},
        {Q("1, 00:00:01.0004"), 2, 1 * KSecond},
        {date + Q(" 06:30:15.25"), 0, EncodeDateTime(2025, 1, 15, 6, 30, 15, 250)},
        {Q("32"), 2, 0},
        {Q("32, 06:00"), 2, 0},
        {Q("x, 06:00:00"), 2, 0},
        {Q("32, 06:00:0x"), 2, 0},
        {Q("no-date 06:00:00"), 0, 0},
        {date + Q(" 06:30:15 PM"), 0, 0}, // the marker joins the seconds
        // Day counts beyond the years 1..9999 of a date-time.
        {Q("-2147483648,00:00:00"), 2, 0},
        {Q("2147483647, 00:00:00"), 2, 0},
        {Q("2958467, 00:00:00"), 2, 0},
        {Q("-693593, 00:00:00"), 2, 0},
        {Q("2958466, 00:00:00"), 2, EncodeDate(9999, 12, 31)},
        {Q("-693592, 00:00:00"), 2, EncodeDate(1, 1, 1)},
    };
    // 1e-10 days is about 9 microseconds, narrow enough to notice if the 0.0004 s of the third row
    // were kept.
    for (const TCase& c : cases)
        EXPECT_NEAR(TTimeFormatter::TimeStrToDateTime(c.Text, c.TimeDisplay), c.Expected, 1e-10)
            << c.Text.toStdString();
}

TEST_F(TTimeFormatterLocale, ProcessSeparatorOfAnotherLocale)
{
    UseGerman();
    EXPECT_EQ(TTimeFormatter::RelTimeToStr(5.25), Q("5,250"));
    char16_t buffer[KWide];
    EXPECT_EQ(FromBuffer(TTimeFormatter::RelTimeToStrPChar(buffer, KWide, 90061.5)), Q("1, 01:01:01,500"));
    EXPECT_EQ(FromBuffer(TTimeFormatter::RelTimeToStrPChar(buffer, KWide, 1.5, false, 0, rtdSecondsOnly)), Q("1,500"));
    EXPECT_EQ(FromBuffer(TTimeFormatter::TimeToStrExPChar(buffer, KWide, 0.5, -1)), Q("12:00:00,00"));
    // The comma has two roles here: the first one ends the day count, the last one starts the
    // fraction. In "5,25" the single comma is the decimal separator.
    EXPECT_DOUBLE_EQ(TTimeFormatter::StrToRelTime(Q("1, 02:03:04,5")), 93784.5);
    EXPECT_DOUBLE_EQ(TTimeFormatter::StrToRelTime(Q("5,25")), 5.25);
    EXPECT_NEAR(TTimeFormatter::TimeStrToDateTime(Q("32, 06:00:00,5"), 2), 31.25 + 0.5 * KSecond, 1e-10);
}

// ---------------------------------------------------------------------------------------------
// Buffer twins

TEST(TimeFormatterBuffer, RelativeTimesEqualTheTexts)
{
    // One buffer serves all calls, so a missing terminator would show as leftovers of a longer
    // earlier text.
    char16_t buffer[KWide];
    EXPECT_EQ(FromBuffer(TTimeFormatter::RelTimeToStrPChar(buffer, KWide, 65.05, false, -1)), Q("01:05.05"));
    for (const double t : SampleSeconds()) {
        for (const double value : {t, -t}) {
            // -4 goes below the point where the decimals are already gone, and 6 writes nine of
            // them; both forms must treat these alike.
            for (const int resolution : {-4, -3, -2, -1, 0, 1, 2, 3, 6}) {
                for (const bool showZero : {false, true}) {
                    for (const TRelativeTimeDisplay display :
                         {rtdNormal, rtdHoursOnly, rtdSecondsOnly, rtdMilisecondsOnly}) {
                        // The text operation supplies the expected value, so this test finds
                        // differences between the two forms; the tables above check that the texts
                        // themselves are right.
                        const QString text = TTimeFormatter::RelTimeToStr(value, showZero, resolution, display);
                        TTimeFormatter::RelTimeToStrPChar(buffer, KWide, value, showZero, resolution, display);
                        // Stops at the first difference, because a single fault could otherwise
                        // report tens of thousands of combinations.
                        ASSERT_EQ(FromBuffer(buffer), text) << value << " res " << resolution << " zero "
                                                            << showZero << " display " << int(display);
                    }
                }
            }
        }
    }
}

TEST(TimeFormatterBuffer, DateTimesEqualTheTexts)
{
    char16_t buffer[KWide];
    // The samples are all positive: for values before the zero date the two forms differ on
    // purpose, as the next test shows.
    for (const TDateTime value : SampleDateTimes()) {
        for (const int resolution : {-4, -2, -1, 0, 1, 3, 9}) {
            SCOPED_TRACE(testing::Message() << value << " res " << resolution);
            ASSERT_EQ(FromBuffer(TTimeFormatter::TimeToStrExPChar(buffer, KWide, value, resolution)),
                      TTimeFormatter::TimeToStrEx(value, resolution));
            ASSERT_EQ(FromBuffer(TTimeFormatter::DateTimeToStrExPChar(buffer, KWide, value, resolution)),
                      TTimeFormatter::DateTimeToStrEx(value, resolution));
            ASSERT_EQ(FromBuffer(TTimeFormatter::TelTimeToStrPChar(buffer, KWide, value, resolution)),
                      TTimeFormatter::TelTimeToStr(value, resolution));
        }
    }
}

TEST(TimeFormatterBuffer, WhereTheBufferTwinsDiffer)
{
    char16_t buffer[KWide];
    // The sign of a date-time is dropped: the time of day of a value before the zero.
    EXPECT_EQ(FromBuffer(TTimeFormatter::TimeToStrExPChar(buffer, KWide, -0.25, 0)), Q("06:00:00.000"));
    // Hours are 32-bit numbers.
    EXPECT_EQ(FromBuffer(TTimeFormatter::RelTimeToStrPChar(buffer, KWide, 65536.0 * 3600, false, 0, rtdHoursOnly)),
              Q("65536:00:00.000"));
    // Errors become "Invalid".
    EXPECT_EQ(FromBuffer(TTimeFormatter::RelTimeToStrPChar(buffer, KWide, std::nan(""))), Q("Invalid"));
    // 1e18 seconds are about 2.8e14 hours, too many even for the wider number the twin uses.
    EXPECT_EQ(FromBuffer(TTimeFormatter::RelTimeToStrPChar(buffer, KWide, 1e18, false, 0, rtdHoursOnly)),
              Q("Invalid"));
    EXPECT_EQ(FromBuffer(TTimeFormatter::TimeToStrExPChar(buffer, KWide, 0.5, 19)), Q("Invalid"));
    // Nothing to write into.
    EXPECT_EQ(TTimeFormatter::TimeToStrExPChar(nullptr, KWide, 0.5), nullptr);
    // With capacity 0 there is no room for a terminator, so the marker must survive. The buffer
    // itself is still returned, not null.
    buffer[0] = u'x';
    EXPECT_EQ(TTimeFormatter::RelTimeToStrPChar(buffer, 0, 5.0), buffer);
    EXPECT_EQ(buffer[0], u'x');
}

TEST(TimeFormatterBuffer, NeverWritesBeyondTheCapacity)
{
    // A plain time, a day count in front, and a sign with a long fraction, so that cuts fall into
    // each part of the text.
    const double seconds[] = {5.25, 90061.5, -90061.123456, 1.5};
    for (const double value : seconds) {
        for (const TRelativeTimeDisplay display : {rtdNormal, rtdHoursOnly, rtdSecondsOnly}) {
            const QString full = TTimeFormatter::RelTimeToStr(value, true, 3, display);
            // The lambda refers to the loop variables, which is fine because the helper calls it
            // before returning.
            ExpectCutAtEveryCapacity(full, [&](char16_t* ABuffer, std::size_t ACapacity) {
                return TTimeFormatter::RelTimeToStrPChar(ABuffer, ACapacity, value, true, 3, display);
            });
        }
    }
    // The same moment takes both paths: with finer decimals it stays at 23:59:59.999…, while at
    // hundredths, as in the TelTimeToStr call below, it carries into the next day.
    const TDateTime stamp = EncodeDateTime(2024, 12, 31, 23, 59, 59, 999) + 0.0004 * KSecond;
    ExpectCutAtEveryCapacity(TTimeFormatter::TimeToStrEx(stamp, 6), [&](char16_t* ABuffer, std::size_t ACapacity) {
        return TTimeFormatter::TimeToStrExPChar(ABuffer, ACapacity, stamp, 6);
    });
    ExpectCutAtEveryCapacity(TTimeFormatter::DateTimeToStrEx(stamp, 2), [&](char16_t* ABuffer, std::size_t ACapacity) {
        return TTimeFormatter::DateTimeToStrExPChar(ABuffer, ACapacity, stamp, 2);
    });
    ExpectCutAtEveryCapacity(TTimeFormatter::TelTimeToStr(stamp, -1), [&](char16_t* ABuffer, std::size_t ACapacity) {
        return TTimeFormatter::TelTimeToStrPChar(ABuffer, ACapacity, stamp, -1);
    });
    // The error text goes through the same limit as a normal one.
    ExpectCutAtEveryCapacity(Q("Invalid"), [&](char16_t* ABuffer, std::size_t ACapacity) {
        return TTimeFormatter::RelTimeToStrPChar(ABuffer, ACapacity, std::nan(""));
    });
}
