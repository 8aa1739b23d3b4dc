// Tests of the TEDS text helpers: text classes, cleaning for Chr5 and BitBin, Latin-1 narrowing,
// "$" escapes, enumeration look-up, the item lists (found only at the start or after ";",
// numbers written under one locale and read under another) and the password scrambling.
#include "teds/TedsUtilsUnit.h"

#include "core/CoreTestHelpers.h"
#include "core/runtime/Exception.h"
#include "teds/TedsConstUnit.h"

#include "support/QtPrinters.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace velmora::teds;
using velmora::core::ERangeError;

TEST(TedsTextHelpers, TextClassPicksTheNarrowestCoding)
{
    const std::pair<const char*, int> cases[] = {
        {"ABC", 1}, {"ABC 1", 2}, {"", 1}, {"A,./_@ Z", 1}, {"abc", 2}, {"~", 2}, {"\x7F", 3}, {"A\xC3\xBC", 3}};
    for (const auto& [text, textClass] : cases)
        EXPECT_EQ(TedsTextClass(Q(text)), textClass) << text;
}

TEST(TedsTextHelpers, CleaningNarrowsToLatin1AndReplacesForeignCharacters)
{
    EXPECT_EQ(CleanChr5Text(Q("ab-c")), "AB_C");
    EXPECT_EQ(CleanChr5Text(Q("x\xC3\xA9y 1")), "X_Y _");
    EXPECT_EQ(CleanBitBinText(Q("1X2,")), "1x0,");
    EXPECT_EQ(CleanBitBinText(Q("01x,\xE2\x82\xAC")), "01x,0");
    // é is Latin-1 0xE9 and becomes "_"; the euro sign lies beyond Latin-1 and narrows to "?".
    EXPECT_EQ(ToAnsiText(Q("a\xC3\xA9\xE2\x82\xAC!")), "a_?!");
}

TEST(TedsTextHelpers, UnescapeHexTextResolvesDollarEscapes)
{
    const std::pair<const char*, const char*> cases[] = {
        {"a$41$$b", "aA$b"}, {"$4g", "$4g"}, {"ab$4", "ab$4"}, {"$", "$"},     {"$41", "A"},
        {"$4a", "$4a"},      {"$$$41", "$A"}, {"$$", "$"},     {"$7E$20", "~ "}, {"$$41", "$41"}};
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(UnescapeHexText(Q(text)), Q(expected)) << text;
}

TEST(TedsTextHelpers, EnumIndexOfMatchesExactlyAndFallsBackToTheFirstEntry)
{
    const TAStringList list(QStringLiteral("TCTypeEnum"), {"B", "E", "J", "K", "non-standard"});
    EXPECT_EQ(EnumIndexOf(list, QStringLiteral("K")), 3);
    EXPECT_EQ(EnumIndexOf(list, QStringLiteral("non-standard")), 4);
    EXPECT_EQ(EnumIndexOf(list, QStringLiteral("k")), 0);
    EXPECT_EQ(EnumIndexOf(list, QStringLiteral("X")), 0);
}

TEST(TedsTextHelpers, ItemListsFindItemsOnlyAtTheStartOrAfterASemicolon)
{
    const double undefined = KTedsUndefinedValue;
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        AnsiString List;
        AnsiString Pattern;
        bool Has;
        double Value;
        AnsiString Removed;
    };
    const Case cases[] = {
        {"HT0.5;ENO12;", "ENO%%;", true, 12, "HT0.5;"},
        {"HT0.5;ENO12;", "HT%%;", true, 0.5, "ENO12;"},
        {"XHT5;", "HT%%;", false, undefined, "XHT5;"},
        {";HT5;", "HT%%;", true, 5, ";"},
        {"HTINF;", "HT%%;", true, inf, ""},
        {"HT;", "HT%%;", true, undefined, ""},
        {"HT1,5;", "HT%%;", true, 1.5, ""},
        {"HTabc;", "HT%%;", true, undefined, ""},
        {"HT5", "HT%%;", false, undefined, "HT5"},
        {"BLN;X;", "BLN;", true, undefined, "X;"},
        {"A;BLN;", "BLN;", true, undefined, "A;"},
        {"BLN;BLN;", "BLN;", true, undefined, ""},
        // A fixed pattern that is only the tail of a longer item finds nothing and removes nothing.
        {"ABLN;", "BLN;", false, undefined, "ABLN;"},
        {"ABLN;BLN;X;", "BLN;", true, undefined, "ABLN;X;"},
        {"X;ABLN;", "BLN;", false, undefined, "X;ABLN;"},
        // The same for a number pattern: the item after ";" goes, the tail of "XHT5;" stays.
        {"XHT5;A;HT5;", "HT%%;", true, 5, "XHT5;A;"},
        // "%%" at the very start makes the pattern fixed.
        {"A;%%X;", "%%X;", true, undefined, "A;"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.List.toStdString() + " with " + c.Pattern.toStdString());
        EXPECT_EQ(HasListItem(c.List, c.Pattern), c.Has);
        EXPECT_EQ(GetListItemValue(c.List, c.Pattern), c.Value);
        EXPECT_EQ(RemoveListItem(c.List, c.Pattern), c.Removed);
    }
}

TEST(TedsTextHelpers, ListItemNumbersFollowTheUserLocale)
{
    EXPECT_EQ(MakeListItem("HT%%;", 0.5), "HT0.5;");
    EXPECT_EQ(MakeListItem("BLN;", 0.5), "BLN;");
    AnsiString written;
    {
        const TScopedUserLocale german(QLocale(QLocale::German, QLocale::Germany));
        written = MakeListItem("HT%%;", 0.5);
        EXPECT_EQ(written, "HT0,5;");
        EXPECT_EQ(GetListItemValue("HT0.5;", "HT%%;"), 0.5);
    }
    EXPECT_EQ(GetListItemValue(written, "HT%%;"), 0.5);
}

TEST(TedsTextHelpers, ScramblingIsFixedAndReversible)
{
    // Worked by hand from the key 0x6B2D, K' = (c + K) * 0x5BD1 + 0x3A97 mod 65536:
    // "K" 0x4B ^ 0x6B = 0x20, K = 0x3374; "e" 0x65 ^ 0x33 = 0x56, K = 0x5081;
    // "y" 0x79 ^ 0x50 = 0x29, K = 0x8361; "1" 0x31 ^ 0x83 = 0xB2, AND 127 = 0x32.
    const QString scrambled = ScrambleText(QStringLiteral("Key1"));
    EXPECT_EQ(scrambled, QString::fromLatin1("\x20\x56\x29\x32"));
    EXPECT_EQ(UnscrambleText(scrambled), QStringLiteral("Key1"));

    QString printable;
    for (char16_t c = 32; c < 127; ++c)
        printable += QChar(c);
    const QString all = ScrambleText(printable);
    EXPECT_EQ(all.size(), printable.size());
    EXPECT_NE(all, printable);
    EXPECT_EQ(UnscrambleText(all), printable);
    EXPECT_EQ(ScrambleText(QString()), QString());

    EXPECT_NO_THROW(UnscrambleText(QString(32767, QLatin1Char('a'))));
    EXPECT_THROW(UnscrambleText(QString(32768, QLatin1Char('a'))), ERangeError);
}
