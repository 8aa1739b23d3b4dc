// Tests of the process format settings (invariant, comma, day.month.year), the day.month.year
// date texts and the date templates with their optional part, under en_US and other locales.
#include "core/runtime/FormatSettingsUnit.h"

#include "support/QtPrinters.h"

#include <gtest/gtest.h>

using namespace velmora::core;

namespace {

// 5 March 2024, 14:07:09.
const TDateTime KFormatSample = EncodeDateTime(2024, 3, 5, 14, 7, 9, 0);

// Pins a locale for one test and puts en_US (the test executable's locale) back afterwards,
// with the process records rebuilt both times.
class TScopedLocale {
public:
    // The locale is set first because the rebuild takes its names and separators from it; in the
    // opposite order the records would still describe the former locale.
    explicit TScopedLocale(const QLocale& ALocale)
    {
        SetUserLocale(ALocale);
        ReinitializeFormatSettings();
    }
    // Goes back to en_US rather than to whatever was active before, so after a nested scope ends
    // the outer one would no longer have its own locale. As a destructor it also runs when a test
    // leaves early.
    ~TScopedLocale()
    {
        SetUserLocale(QLocale(QLocale::English, QLocale::UnitedStates));
        ReinitializeFormatSettings();
    }
    // A copy would run the destructor a second time and put en_US back while the other object
    // still counts on its locale.
    TScopedLocale(const TScopedLocale&) = delete;
    TScopedLocale& operator=(const TScopedLocale&) = delete;
};

} // namespace

TEST(FormatSettingsUnit, RecordsHoldTheirFixedSeparatorsAndFormats)
{
    const TFormatSettings& invariant = InvariantFormatSettings();
    EXPECT_EQ(invariant.DecimalSeparator, QLatin1Char('.'));

    const TFormatSettings& comma = CommaFormatSettings();
    EXPECT_EQ(comma.DecimalSeparator, QLatin1Char(','));
    EXPECT_EQ(comma.ThousandSeparator, QLatin1Char('.'));

    const TFormatSettings& dmy = DMYFormatSettings();
    EXPECT_EQ(dmy.DateSeparator, QLatin1Char('.'));
    EXPECT_EQ(dmy.ShortDateFormat, QStringLiteral("dd.mm.yyyy"));
    EXPECT_EQ(dmy.LongDateFormat, QStringLiteral("dd.mm.yyyy"));
    EXPECT_EQ(dmy.ShortTimeFormat, QStringLiteral("hh:nn:ss"));
    EXPECT_EQ(dmy.LongTimeFormat, QStringLiteral("hh:nn:ss"));
    // The date and time formats are joined by one blank. The colons come from the record's
    // TimeSeparator, which is ':' under en_US.
    EXPECT_EQ(DateTimeToStr(KFormatSample, dmy), QStringLiteral("05.03.2024 14:07:09"));
    // The same records on every call.
    EXPECT_EQ(&DMYFormatSettings(), &dmy);
}

TEST(FormatSettingsUnit, RebuildingFollowsTheLocaleAndKeepsTheReferences)
{
    // Both references are taken before the locale changes and read again after each rebuild, so
    // the checks hold only if rebuilding refills the same objects instead of replacing them.
    const TFormatSettings& dmy = DMYFormatSettings();
    const TFormatSettings& comma = CommaFormatSettings();
    {
        // Finnish writes times as 14.07.09: the time separator stays the locale's.
        TScopedLocale finnish(QLocale(QLocale::Finnish, QLocale::Finland));
        EXPECT_EQ(dmy.TimeSeparator, QLatin1Char('.'));
        // The ':' in "hh:nn:ss" stands for the time separator, so the unchanged format gives
        // 14.07.09 here, while the date keeps its fixed dots.
        EXPECT_EQ(DateTimeToStr(KFormatSample, dmy), QStringLiteral("05.03.2024 14.07.09"));
        EXPECT_EQ(DateToStrDMY(KFormatSample), QStringLiteral("05.03.2024"));
        // Month names count from 0, so index 2 is March.
        EXPECT_EQ(comma.LongMonthNames[2], QStringLiteral("maaliskuu"));
        // Finnish writes a decimal comma, so a '.' here shows that the invariant record ignores
        // the user's locale.
        EXPECT_EQ(InvariantFormatSettings().DecimalSeparator, QLatin1Char('.'));
        EXPECT_EQ(InvariantFormatSettings().LongMonthNames[2], QStringLiteral("March"));
    }
    // The inner block has ended and its destructor has rebuilt the records for en_US.
    EXPECT_EQ(dmy.TimeSeparator, QLatin1Char(':'));
    EXPECT_EQ(comma.LongMonthNames[2], QStringLiteral("March"));
}

TEST(FormatSettingsUnit, DateToStrDMY)
{
    EXPECT_EQ(DateToStrDMY(0), QString());
    EXPECT_EQ(DateToStrDMY(-1.25), QString());
    EXPECT_EQ(DateToStrDMY(EncodeDate(2024, 3, 5)), QStringLiteral("05.03.2024"));
    EXPECT_EQ(DateToStrDMY(KFormatSample), QStringLiteral("05.03.2024"));
    // Only values of 0 or less give an empty text. 0.5 is noon on day 0, so it still prints that
    // day although its whole part is 0.
    EXPECT_EQ(DateToStrDMY(0.5), QStringLiteral("30.12.1899"));
}

TEST(FormatSettingsUnit, TryStrToDateDMY)
{
    struct TCase {
        const char* Text;
        bool Ok;
        TDateTime Expected;
    };
    // Success needs a day number above 0: 31.12.1899 is day 1 and passes, 30.12.1899 is day 0 and
    // fails. A real date that is refused still hands back its number, as -1 for 29.12.1899, while
    // text that is no date gives 0.
    const TCase cases[] = {
        {"05.03.2024", true, EncodeDate(2024, 3, 5)},
        {"5.3.2024", true, EncodeDate(2024, 3, 5)},
        {"31.12.1899", true, 1},
        {"30.12.1899", false, 0}, // parses to the day numbered 0
        {"29.12.1899", false, -1},
        {"", false, 0},
        {"03/05/2024", false, 0},
        {"31.02.2024", false, 0},
        {"05.03.2024 14:07", false, 0},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Text);
        // No row expects 999, so a call that fails without writing its result is noticed too.
        TDateTime value = 999;
        EXPECT_EQ(TryStrToDateDMY(QString::fromUtf8(c.Text), value), c.Ok);
        EXPECT_EQ(value, c.Expected);
    }
}

TEST(FormatSettingsUnit, ExpandDateTemplate)
{
    struct TCase {
        const char* Template;
        bool KeepOptional;
        const char* Expected;
    };
    // The first '<' with a '>' after it encloses the optional part; later pairs stay as text.
    // Dropping the part leaves the blanks around it, and only the ends are trimmed: "%dd <a> <b>"
    // becomes "05  <b>" with two blanks, while "%dd.%mm.%yyyy <...>" loses its last one. Tokens
    // take the longest known form, so "%ddd" is "%dd" plus a plain "d".
    const TCase cases[] = {
        {"%dd.%mm.%yyyy <%hh:%nn:%ss>", false, "05.03.2024"},
        {"%dd.%mm.%yyyy <%hh:%nn:%ss>", true, "05.03.2024 14:07:09"},
        {"%mm/%dd/%yyyy <%hh:%nn:%ss>", false, "03/05/2024"},
        {"%d.%m.%yy", false, "5.3.24"},
        {"%mmmm %d, %yyyy", false, "March 5, 2024"},
        // "%m" is the month even right after an hour.
        {"%hh:%m", false, "14:3"},
        {"%h:%n:%s", false, "14:7:9"},
        // Capital words are no tokens.
        {"%DD.%MM.%YYYY", false, "%DD.%MM.%YYYY"},
        // ">" before "<": no optional part, both characters stay.
        {"%dd > x < %mm", false, "05 > x < 03"},
        {"%dd > x < %mm", true, "05 > x < 03"},
        {"%dd <%mm", false, "05 <03"},
        {"<%hh:%nn> %dd.%mm.", false, "05.03."},
        {"%dd <a> <b>", false, "05  <b>"},
        {"%dd <a> <b>", true, "05 a <b>"},
        {" \t%dd.%mm.\r\n", false, "05.03."},
        {"Date: %dd", false, "Date: 05"},
        {"%ddd", false, "05d"},
        {"", true, ""},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Template);
        EXPECT_EQ(ExpandDateTemplate(QString::fromUtf8(c.Template), KFormatSample, c.KeepOptional),
                  QString::fromUtf8(c.Expected));
    }
    // One-digit hour, minute and second show the padding: "%h:%n:%s" gives 9:5:3, the doubled
    // letters 09:05:03.
    const TDateTime morning = EncodeDateTime(2024, 11, 9, 9, 5, 3, 0);
    EXPECT_EQ(ExpandDateTemplate(QStringLiteral("%d.%m. %h:%n:%s"), morning, false), QStringLiteral("9.11. 9:5:3"));
    EXPECT_EQ(ExpandDateTemplate(QStringLiteral("%hh:%nn:%ss"), morning, false), QStringLiteral("09:05:03"));
}

TEST(FormatSettingsUnit, ExpandDateTemplateNamesMonthsInTheUserLanguage)
{
    // Of the tokens used here, only "%mmmm" depends on the locale; numbers and punctuation come
    // out as under en_US.
    TScopedLocale german(QLocale(QLocale::German, QLocale::Germany));
    EXPECT_EQ(ExpandDateTemplate(QStringLiteral("%mmmm"), KFormatSample, false), QStringLiteral("M\u00e4rz"));
    EXPECT_EQ(ExpandDateTemplate(QStringLiteral("%d. %mmmm %yyyy <%hh:%nn>"), KFormatSample, true),
              QStringLiteral("5. M\u00e4rz 2024 14:07"));
}

TEST(FormatSettingsUnit, DateTemplateToPickerFormat)
{
    struct TCase {
        const char* Template;
        bool KeepOptional;
        const char* Expected;
    };
    // Qt date formats use 'M' for months and 'm' for minutes, so "%mm" turns into "MM" and "%nn"
    // into "mm". The optional part and the trimming follow the same rules as in
    // ExpandDateTemplate.
    const TCase cases[] = {
        {"%dd.%mm.%yyyy <%hh:%nn:%ss>", false, "dd.MM.yyyy"},
        {"%dd.%mm.%yyyy <%hh:%nn:%ss>", true, "dd.MM.yyyy hh:mm:ss"},
        {"%d.%m.%yy %h:%n:%s", false, "d.M.yy h:m:s"},
        {"%mmmm %yyyy", false, "MMMM yyyy"},
        {"%dd > x < %mm", false, "dd > x < MM"},
        {"%dd <a> <b>", true, "dd a b"},
        {"%dd <a> <b>", false, "dd  <b>"},
        {"  %dd\t", false, "dd"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Template);
        EXPECT_EQ(DateTemplateToPickerFormat(QString::fromUtf8(c.Template), c.KeepOptional),
                  QString::fromUtf8(c.Expected));
    }
}
