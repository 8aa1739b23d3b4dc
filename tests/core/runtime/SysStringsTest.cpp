// Tests of the text helpers and the delimited string list: case folding under ASCII and locale
// rules, quoting, file-name parts, delimited and line texts, sorted lists, name=value lines and
// the UTF-8 files.
#include "core/runtime/SysUtils.h"

#include "core/CoreTestHelpers.h"

#include <QFile>
#include <QTemporaryDir>

#include "support/QtPrinters.h"

#include <gtest/gtest.h>

using namespace velmora::core;

// Readable failure output for texts (found by argument-dependent lookup in QString's namespace).

namespace {

// Decodes UTF-8 literals into a list, so the expected items may hold letters such as "ä".
// TextLines({""}) gives one empty item, which is not the same as QStringList(), and several tests
// depend on that difference.
QStringList TextLines(std::initializer_list<const char*> ALines)
{
    QStringList result;
    for (const char* line : ALines)
        result << QString::fromUtf8(line);
    return result;
}

// Joins the items with "|" for failure output, so an empty item shows as a gap: "a", "", "b"
// prints as [a||b]. An empty list and a list with one empty item both print as [], so tell those
// two apart by the item count.
std::string Show(const QStringList& AList)
{
    return ("[" + AList.join(QStringLiteral("|")) + "]").toStdString();
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Case folding and comparison

TEST(SysStrings, AsciiFoldingLeavesOtherLettersAlone)
{
    // Only a to z change here; "ß" and "ä" pass through as they are.
    EXPECT_EQ(UpperCase(Q("straße ä")), Q("STRAßE ä"));
    EXPECT_EQ(LowerCase(Q("ÄBC Ω")), Q("Äbc Ω"));
    EXPECT_TRUE(SameText(Q("Config.XML"), Q("config.xml")));
    EXPECT_FALSE(SameText(Q("ä"), Q("Ä")));
    EXPECT_FALSE(SameText(Q("abc"), Q("abcd")));
    // Both texts are folded before comparing, so "A" meets "B". Unfolded, "a" (0x61) would come
    // after "B" (0x42) and the sign would flip.
    EXPECT_LT(CompareText(Q("apple"), Q("BANANA")), 0);
    // Once the shorter text is used up without a difference, the longer one is the greater.
    EXPECT_GT(CompareText(Q("ab"), Q("A")), 0);
    EXPECT_EQ(CompareText(Q("MiXeD"), Q("mixed")), 0);
    // Folding to upper case puts "_" (0x5F) after the letters, as the classic rule does.
    EXPECT_GT(CompareText(Q("a_"), Q("aZ")), 0);
    // Ordinal: every upper-case ASCII letter comes before every lower-case one.
    EXPECT_GT(CompareStr(Q("a"), Q("B")), 0);
    EXPECT_EQ(CompareStr(Q("x"), Q("x")), 0);
}

TEST(SysStrings, LocaleFoldingChangesEveryLetter)
{
    EXPECT_EQ(AnsiUpperCase(Q("ä")), Q("Ä"));
    // The result for "ß" is left open, since upper-casing may keep it or turn it into "SS". Only
    // the start of the text and the folded "Ä" are checked.
    EXPECT_TRUE(AnsiUpperCase(Q("straße ä")).contains(Q("Ä")));
    EXPECT_TRUE(AnsiUpperCase(Q("straße ä")).startsWith(Q("STRA")));
    EXPECT_EQ(AnsiLowerCase(Q("ÄÖÜ Ω")), Q("äöü ω"));
    EXPECT_TRUE(AnsiSameText(Q("Ärger"), Q("äRGER")));
    EXPECT_FALSE(AnsiSameText(Q("Ärger"), Q("Arger")));
    // The locale's collation puts "ä" with "a", before "B"; the ASCII rule puts it after "Z".
    EXPECT_LT(AnsiCompareText(Q("ä"), Q("B")), 0);
    // The ASCII rule leaves "ä" as U+00E4, which is above "B" (0x42).
    EXPECT_GT(CompareText(Q("ä"), Q("B")), 0);
    EXPECT_EQ(AnsiCompareText(Q("Ärger"), Q("äRGER")), 0);
    EXPECT_NE(AnsiCompareStr(Q("a"), Q("A")), 0);
    // Case matters to AnsiCompareStr only between otherwise like letters: "a" still sorts before
    // "B", the reverse of what CompareStr gives for the same pair.
    EXPECT_LT(AnsiCompareStr(Q("a"), Q("B")), 0);
    EXPECT_GT(AnsiCompareStr(Q("b"), Q("A")), 0);
    EXPECT_EQ(AnsiCompareStr(Q("same"), Q("same")), 0);
}

TEST(SysStrings, LocaleComparisonIsZeroOnlyForEqualTexts)
{
    // "e" + combining acute and the precomposed "é" collate alike; only equal texts give 0.
    const QString composed = Q("\u00e9");
    const QString decomposed = Q("e\u0301");
    EXPECT_NE(AnsiCompareStr(composed, decomposed), 0);
    // Swapping the arguments must negate the result. If both orders gave the same sign, sorting
    // and searching by this comparison would have no consistent order to rely on.
    EXPECT_EQ(AnsiCompareStr(composed, decomposed), -AnsiCompareStr(decomposed, composed));
    EXPECT_NE(AnsiCompareText(composed, decomposed), 0);
}

// ---------------------------------------------------------------------------------------------
// Trimming, quoting, replacing

TEST(SysStrings, TrimRemovesBlanksAndControlCharacters)
{
    // Blanks and control characters are mixed at both ends, with one blank inside that must
    // survive. The blank after \x01 also ends the hex escape in the literal.
    const QString text = Q("\t\r\n a b \x01 \r\n");
    EXPECT_EQ(Trim(text), Q("a b"));
    EXPECT_EQ(TrimLeft(text), Q("a b \x01 \r\n"));
    EXPECT_EQ(TrimRight(text), Q("\t\r\n a b"));
    EXPECT_EQ(Trim(Q(" \t ")), QString());
    // A no-break space is above the blank and stays.
    EXPECT_EQ(Trim(Q("\u00a0x\u00a0")), Q("\u00a0x\u00a0"));
}

TEST(SysStrings, QuotingAndDequoting)
{
    // Each inner quote is doubled before the text is wrapped, so "it's" becomes 'it''s'. An empty
    // text still gets its pair of quotes.
    EXPECT_EQ(QuotedStr(Q("it's")), Q("'it''s'"));
    EXPECT_EQ(QuotedStr(QString()), Q("''"));
    EXPECT_EQ(AnsiQuotedStr(Q("say \"hi\""), QLatin1Char('"')), Q("\"say \"\"hi\"\"\""));

    struct {
        const char* In;
        const char* Out;
    } const cases[] = {
        {"'it''s'", "it's"},
        {"plain", "plain"},       // not starting with the quote
        {"'ab'cd", "ab"},         // stops at the first single closing quote
        {"''", ""},
        {"'unterminated", "'unterminated"},
        {"", ""},
        {"''''", "'"},
    };
    // Text without a complete pair of quotes comes back unchanged, including its opening quote. In
    // "''''" the outer pair is dropped and the doubled quote inside gives a single one.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.In);
        EXPECT_EQ(AnsiDequotedStr(Q(c.In), QLatin1Char('\'')), Q(c.Out));
    }
    // Quoting turns a"b""c into "a""b""""c", and dequoting halves every inner pair again.
    EXPECT_EQ(AnsiDequotedStr(AnsiQuotedStr(Q("a\"b\"\"c"), QLatin1Char('"')), QLatin1Char('"')), Q("a\"b\"\"c"));
}

TEST(SysStrings, StringReplaceFlags)
{
    // Without rfReplaceAll only the first match is replaced. The search is case-sensitive here, so
    // the "X" at index 1 is passed over and the "x" at index 3 goes.
    EXPECT_EQ(StringReplace(Q("aXbxcx"), Q("x"), Q("-"), 0), Q("aXb-cx"));
    EXPECT_EQ(StringReplace(Q("aXbxcx"), Q("x"), Q("-"), rfReplaceAll), Q("aXb-c-"));
    EXPECT_EQ(StringReplace(Q("aXbxcx"), Q("x"), Q("-"), rfIgnoreCase), Q("a-bxcx"));
    EXPECT_EQ(StringReplace(Q("aXbxcx"), Q("x"), Q("-"), rfReplaceAll | rfIgnoreCase), Q("a-b-c-"));
    // rfIgnoreCase folds beyond ASCII, so "Ä" matches "ä" although SameText tells the two apart.
    EXPECT_EQ(StringReplace(Q("ÄÖä"), Q("ä"), Q("a"), rfReplaceAll | rfIgnoreCase), Q("aÖa"));
    // The replacement is not searched again.
    EXPECT_EQ(StringReplace(Q("aa"), Q("a"), Q("aa"), rfReplaceAll), Q("aaaa"));
    // An empty search text matches nothing, and the input comes back as it was.
    EXPECT_EQ(StringReplace(Q("abc"), QString(), Q("x"), rfReplaceAll), Q("abc"));
}

// ---------------------------------------------------------------------------------------------
// File names

TEST(SysStrings, FileNameParts)
{
    // Path and File together give Name again in each row. Dir is Path without its final delimiter,
    // except where that delimiter or colon marks a root or a drive: "C:\file" keeps "C:\", and
    // "C:file.txt" keeps "C:". Ext starts at the last dot of the file name and includes it, so the
    // dot in "dir.d/file" does not count.
    struct {
        const char* Name;
        const char* Path;
        const char* Dir;
        const char* File;
        const char* Ext;
    } const cases[] = {
        {"C:\\dir\\file.txt", "C:\\dir\\", "C:\\dir", "file.txt", ".txt"},
        {"/home/u/a.tar.gz", "/home/u/", "/home/u", "a.tar.gz", ".gz"},
        {"mixed/sub\\f.ini", "mixed/sub\\", "mixed/sub", "f.ini", ".ini"},
        {"C:\\file", "C:\\", "C:\\", "file", ""},
        {"C:file.txt", "C:", "C:", "file.txt", ".txt"},
        {"/file", "/", "/", "file", ""},
        {"dir.d/file", "dir.d/", "dir.d", "file", ""},
        {"name", "", "", "name", ""},
        {"folder/", "folder/", "folder", "", ""},
        {"a:b/c", "a:b/", "a:b", "c", ""}, // a colon elsewhere than after a drive letter is a plain character
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        EXPECT_EQ(ExtractFilePath(Q(c.Name)), Q(c.Path));
        EXPECT_EQ(ExtractFileDir(Q(c.Name)), Q(c.Dir));
        EXPECT_EQ(ExtractFileName(Q(c.Name)), Q(c.File));
        EXPECT_EQ(ExtractFileExt(Q(c.Name)), Q(c.Ext));
    }
    // Only the last extension of the file name is exchanged, and the dot in "dir.d" is left alone.
    // A name without an extension gets the new one appended, and an empty one removes the old:
    // "a.tar.gz" becomes "a.tar".
    EXPECT_EQ(ChangeFileExt(Q("dir.d/a.txt"), Q(".ini")), Q("dir.d/a.ini"));
    EXPECT_EQ(ChangeFileExt(Q("dir.d/a"), Q(".ini")), Q("dir.d/a.ini"));
    EXPECT_EQ(ChangeFileExt(Q("a.tar.gz"), QString()), Q("a.tar"));

    EXPECT_EQ(IncludeTrailingPathDelimiter(Q("/tmp")), Q("/tmp/"));
    EXPECT_EQ(IncludeTrailingPathDelimiter(Q("/tmp/")), Q("/tmp/"));
    // The added delimiter follows the kind already used in the path, here a backslash. An empty
    // path stays empty, because a lone "/" would turn it into the root.
    EXPECT_EQ(IncludeTrailingPathDelimiter(Q("C:\\x")), Q("C:\\x\\"));
    EXPECT_EQ(IncludeTrailingPathDelimiter(QString()), QString());
    EXPECT_EQ(ExcludeTrailingPathDelimiter(Q("/tmp/")), Q("/tmp"));
    EXPECT_EQ(ExcludeTrailingPathDelimiter(Q("C:\\x\\")), Q("C:\\x"));
    EXPECT_EQ(ExcludeTrailingPathDelimiter(Q("/tmp")), Q("/tmp"));
}

// ---------------------------------------------------------------------------------------------
// Delimited text

TEST(TStringList, SetDelimitedTextSplitsAsTheClassicRules)
{
    // Without Strict, blanks and line breaks outside quotes also separate items, and blanks around
    // a delimiter are dropped. With Strict, only the delimiter separates. A closing quote ends its
    // item in non-strict mode, so "a"b gives two items. "a,b," ends with an empty item, but "a, "
    // does not, because the blank after the delimiter is skipped and nothing follows.
    struct {
        const char* Name;
        bool Strict;
        const char* Text;
        QStringList Items;
    } const cases[] = {
        {"plain", false, "a,b,c", TextLines({"a", "b", "c"})},
        {"empty item", false, "a,,b", TextLines({"a", "", "b"})},
        {"trailing delimiter", false, "a,b,", TextLines({"a", "b", ""})},
        {"leading delimiter", false, ",a", TextLines({"", "a"})},
        {"leading blanks and blanks after delimiters", false, "  a,  b", TextLines({"a", "b"})},
        {"blanks separate", false, "a b\tc\r\nd", TextLines({"a", "b", "c", "d"})},
        {"blanks around delimiter", false, "a , b", TextLines({"a", "b"})},
        {"blank after the last delimiter", false, "a, ", TextLines({"a"})},
        {"quoted group keeps blanks and delimiters", false, "\"a b, c\",d", TextLines({"a b, c", "d"})},
        {"doubled quotes", false, "\"say \"\"hi\"\"\",x", TextLines({"say \"hi\"", "x"})},
        {"quote inside an item is plain", false, "a\"b,c", TextLines({"a\"b", "c"})},
        {"quoted then plain", false, "\"a\"b", TextLines({"a", "b"})},
        {"unterminated quote runs to the end", false, "\"a, b", TextLines({"a, b"})},
        {"empty quoted item", false, "\"\"", TextLines({""})},
        {"empty text", false, "", QStringList()},
        {"only blanks", false, "   ", QStringList()},
        {"strict keeps blanks", true, " a b , c ", TextLines({" a b ", " c "})},
        {"strict empty items", true, "a,,b,", TextLines({"a", "", "b", ""})},
        {"strict quoted group", true, "\"x,y\",z", TextLines({"x,y", "z"})},
        {"strict doubled quotes", true, "\"a\"\"b\"", TextLines({"a\"b"})},
        {"strict keeps line breaks", true, "a\r\nb,c", TextLines({"a\r\nb", "c"})},
        {"strict empty text", true, "", QStringList()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        TStringList list;
        // Strictness has to be set before the text, because it decides how the text is split.
        list.SetStrictDelimiter(c.Strict);
        list.SetDelimitedText(Q(c.Text));
        EXPECT_EQ(list.Items(), c.Items) << Show(list.Items());
    }
}

TEST(TStringList, DelimitedTextQuotesOnlyWhereNeeded)
{
    TStringList list(TextLines({"a", "b c", "d\"e", "f,g", "", "\tt"}));
    // In non-strict mode an item is quoted if it holds a blank, a tab, the quote or the delimiter.
    // The empty item is written as nothing between two delimiters.
    EXPECT_EQ(list.DelimitedText(), Q("a,\"b c\",\"d\"\"e\",\"f,g\",,\"\tt\""));
    list.SetStrictDelimiter(true);
    // Strict splitting keeps blanks, so "b c" and the tab item need no quotes now. The quote
    // character and the delimiter still force them.
    EXPECT_EQ(list.DelimitedText(), Q("a,b c,\"d\"\"e\",\"f,g\",,\tt"));

    // A single empty item must not read back as an empty list.
    EXPECT_EQ(TStringList(TextLines({""})).DelimitedText(), Q("\"\""));
    EXPECT_EQ(TStringList().DelimitedText(), QString());

    TStringList semicolons(TextLines({"a;b", "it's", "c"}));
    semicolons.SetDelimiter(QLatin1Char(';'));
    semicolons.SetQuoteChar(QLatin1Char('\''));
    // What needs quoting depends on the list's own settings: "a;b" holds the delimiter and "it's"
    // holds the quote character.
    EXPECT_EQ(semicolons.DelimitedText(), Q("'a;b';'it''s';c"));
    // CommaText ignores the list's own delimiter, quote and strictness.
    semicolons.SetStrictDelimiter(true);
    // With a comma and a double quote in force, none of the three items holds a special character,
    // so all are written bare.
    EXPECT_EQ(semicolons.CommaText(), Q("a;b,it's,c"));
}

TEST(TStringList, DelimitedTextRoundTrips)
{
    // Items that are easily lost on the way: empty ones at either end, lone quotes and delimiters,
    // and line breaks. The last list is built from a QChar because TextLines takes C strings,
    // which end at a NUL.
    const QStringList lists[] = {
        TextLines({"plain", "with blank", " leading", "trailing ", "", "say \"hi\"", "a,b", "\"", ",", "x\ty"}),
        TextLines({"", ""}),
        TextLines({""}),
        TextLines({"", "a", ""}),
        TextLines({"line\r\nbreak", "tab\tend"}),
        QStringList{QString(QChar(0)) + Q("a")},
    };
    for (const bool strict : {false, true}) {
        // Not a blank delimiter: non-strict splitting skips blanks, so empty items would vanish.
        for (const QChar delimiter : {QLatin1Char(','), QLatin1Char(';'), QLatin1Char('|')}) {
            // Two modes, three delimiters and six lists make 36 round trips.
            for (const QStringList& items : lists) {
                SCOPED_TRACE(Show(items) + (strict ? " strict" : " non-strict") + " delimiter '" +
                             QString(delimiter).toStdString() + "'");
                TStringList source(items);
                source.SetStrictDelimiter(strict);
                source.SetDelimiter(delimiter);
                TStringList target;
                // The text carries no settings, so the reader needs the same ones as the writer.
                // Strict output such as a b, for one item, would split in two when read in
                // non-strict mode.
                target.SetStrictDelimiter(strict);
                target.SetDelimiter(delimiter);
                target.SetDelimitedText(source.DelimitedText());
                EXPECT_EQ(target.Items(), items) << source.DelimitedText().toStdString();
            }
        }
    }
    TStringList source(TextLines({"a b", "c\"d", ""}));
    TStringList target;
    target.SetDelimiter(QLatin1Char(';'));
    target.SetStrictDelimiter(true);
    // The comma text is "a b","c""d", with a trailing comma for the empty item. It must be split
    // by the comma rules although the target uses ";" and strict mode, and both settings must
    // still hold afterwards.
    target.SetCommaText(source.CommaText());
    EXPECT_EQ(target.Items(), source.Items());
    EXPECT_EQ(target.Delimiter(), QLatin1Char(';'));
    EXPECT_TRUE(target.StrictDelimiter());
}

// ---------------------------------------------------------------------------------------------
// Line text

TEST(TStringList, TextSplitsAtEveryLineBreakKind)
{
    // A line break ends a line rather than separating two, so "a\r\n" is one line and "\n" is one
    // empty line. CR followed by LF counts as a single break.
    struct {
        const char* Text;
        QStringList Lines;
    } const cases[] = {
        {"a\r\nb\nc\rd", TextLines({"a", "b", "c", "d"})},
        {"a\r\n", TextLines({"a"})},
        {"a\r\n\r\nb", TextLines({"a", "", "b"})},
        {"a\n\rb", TextLines({"a", "", "b"})}, // LF then CR are two breaks
        {"\n", TextLines({""})},
        {"no break", TextLines({"no break"})},
        {"", QStringList()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Text);
        TStringList list;
        list.SetText(Q(c.Text));
        EXPECT_EQ(list.Items(), c.Lines) << Show(list.Items());
    }
    // Each line is written with CR LF after it, the last one included, which is what SetText needs
    // to read a final empty line back.
    EXPECT_EQ(TStringList(TextLines({"a", "", "b"})).Text(), Q("a\r\n\r\nb\r\n"));
    EXPECT_EQ(TStringList().Text(), QString());
}

// ---------------------------------------------------------------------------------------------
// Sorted lists

TEST(TStringList, SortedListInsertsInOrderAndAppliesDuplicates)
{
    // No duplicates rule is set here, so this checks the default, which ignores them. Add returns
    // the place where the item landed: "a" goes in front of "b" and gets 0 as well.
    TStringList ignore;
    ignore.SetSorted(true);
    EXPECT_EQ(ignore.Add(Q("b")), 0);
    EXPECT_EQ(ignore.Add(Q("a")), 0);
    EXPECT_EQ(ignore.Add(Q("c")), 2);
    EXPECT_EQ(ignore.Add(Q("B")), 1); // the existing index, nothing added
    EXPECT_EQ(ignore.Items(), TextLines({"a", "b", "c"}));

    TStringList error;
    error.SetSorted(true);
    error.SetDuplicates(dupError);
    error.Add(Q("x"));
    try {
        // "X" equals "x" because the list ignores case by default. FAIL() ends the test if Add
        // returns without throwing.
        error.Add(Q("X"));
        FAIL() << "no exception";
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), Q("String list does not allow duplicates"));
    }
    // The refused item must not have been stored before the exception was thrown.
    EXPECT_EQ(error.Count(), 1);

    TStringList accept;
    accept.SetSorted(true);
    accept.SetDuplicates(dupAccept);
    for (const char* s : {"b", "a", "B", "b", "c"})
        accept.Add(Q(s));
    // The three equal items "b", "B" and "b" take indexes 1 to 3. Their order among themselves is
    // not checked, only the ends of the list.
    EXPECT_EQ(accept.Count(), 5);
    EXPECT_EQ(accept[0], Q("a"));
    EXPECT_EQ(accept[4], Q("c"));
    EXPECT_EQ(accept.IndexOf(Q("B")), 1); // the first of the equal items

    try {
        // Putting "z" at index 0 would break the order, so a sorted list refuses a position chosen
        // by the caller; items go in through Add.
        accept.Insert(0, Q("z"));
        FAIL() << "no exception";
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), Q("Operation not allowed on sorted list"));
    }
}

TEST(TStringList, SortingFollowsTheLocaleAndCaseSensitivity)
{
    TStringList list(TextLines({"Zebra", "birne", "Äpfel", "apfel"}));
    // Turning sorting on also orders the items already in the list.
    list.SetSorted(true);
    EXPECT_EQ(list[0].toLower(), Q("apfel"));
    EXPECT_EQ(list[1].toLower(), Q("äpfel"));
    EXPECT_EQ(list.Items().mid(2), TextLines({"birne", "Zebra"}));
    EXPECT_EQ(list.IndexOf(Q("ZEBRA")), 3);
    // "Cherry" goes after "birne" at index 2 and moves "Zebra" to 4.
    EXPECT_EQ(list.Add(Q("Cherry")), 3);

    TStringList sensitive;
    // Set before any item is added, so that "b" and "B" count as different and the default
    // duplicates rule drops neither.
    sensitive.SetCaseSensitive(true);
    sensitive.SetSorted(true);
    for (const char* s : {"b", "B", "a"})
        sensitive.Add(Q(s));
    EXPECT_EQ(sensitive.Count(), 3);
    // Which of "b" and "B" comes first is left to the locale, so the result is compared with Qt's
    // own exact search instead of a fixed index.
    EXPECT_EQ(sensitive.IndexOf(Q("B")), sensitive.Items().indexOf(Q("B")));
    EXPECT_EQ(sensitive.IndexOf(Q("A")), -1);
    EXPECT_EQ(sensitive[0], Q("a"));

    TStringList unsorted(TextLines({"One", "two"}));
    EXPECT_EQ(unsorted.IndexOf(Q("TWO")), 1);
    unsorted.SetCaseSensitive(true);
    EXPECT_EQ(unsorted.IndexOf(Q("TWO")), -1);
}

TEST(TStringList, IndexErrorsAreReported)
{
    TStringList list(TextLines({"a"}));
    EXPECT_THROW(list[1], ERangeError);
    EXPECT_THROW(list.Delete(-1), ERangeError);
    // Insert accepts an index equal to the count, which appends, so with one item 1 is valid and 2
    // is not. Reading, deleting and exchanging need an existing item.
    EXPECT_THROW(list.Insert(2, Q("x")), ERangeError);
    EXPECT_THROW(list.Exchange(0, 1), ERangeError);
    list.Insert(1, Q("b"));
    list.Exchange(0, 1);
    // This also shows that the rejected calls above left the list as it was.
    EXPECT_EQ(list.Items(), TextLines({"b", "a"}));
}

// ---------------------------------------------------------------------------------------------
// Name=value lines

TEST(TStringList, NameValueLines)
{
    // The first "=" splits a line, so "c=3=4" has the name "c" and the value "3=4". A line without
    // "=" has neither name nor value.
    TStringList list(TextLines({"a=1", "B=2", "novalue", "=x", "c=3=4"}));
    EXPECT_EQ(list.Names(0), Q("a"));
    EXPECT_EQ(list.Names(2), QString());
    EXPECT_EQ(list.ValueFromIndex(2), QString());
    EXPECT_EQ(list.Names(4), Q("c"));
    EXPECT_EQ(list.ValueFromIndex(4), Q("3=4"));
    EXPECT_EQ(list.IndexOfName(Q("b")), 1);
    EXPECT_EQ(list.IndexOfName(Q("novalue")), -1);
    // An empty name finds "=x" at 3, not "novalue" at 2: a line without a separator is no match,
    // even though Names returns an empty text for it.
    EXPECT_EQ(list.IndexOfName(QString()), 3);
    EXPECT_EQ(list.Values(Q("C")), Q("3=4"));
    EXPECT_EQ(list.Values(Q("missing")), QString());

    // The name is found regardless of case, but the whole line is rewritten, so "B=2" becomes
    // "b=7" with the caller's spelling.
    list.SetValues(Q("b"), Q("7"));
    EXPECT_EQ(list[1], Q("b=7"));
    list.SetValues(Q("d"), Q("5"));
    EXPECT_EQ(list.Items().last(), Q("d=5"));
    // Setting an empty value removes the line instead of leaving "a=". With "d=5" added and "a=1"
    // gone, the count is back at five.
    list.SetValues(Q("a"), QString());
    EXPECT_EQ(list.IndexOfName(Q("a")), -1);
    EXPECT_EQ(list.Count(), 5);

    list.SetCaseSensitive(true);
    // The line now reads "b=7", so a case-sensitive search for "B" finds nothing.
    EXPECT_EQ(list.IndexOfName(Q("B")), -1);

    TStringList colon(TextLines({"key:value"}));
    colon.SetNameValueSeparator(QLatin1Char(':'));
    EXPECT_EQ(colon.Values(Q("KEY")), Q("value"));
}

TEST(TStringList, SetValuesKeepsASortedListSorted)
{
    TStringList list;
    list.SetSorted(true);
    list.SetValues(Q("m"), Q("1"));
    list.SetValues(Q("c"), Q("2"));
    list.SetValues(Q("x"), Q("3"));
    // The order is that of whole lines, so a new value could move a line. The old "m=1" has to go
    // as well, or the list would hold two lines named "m".
    list.SetValues(Q("m"), Q("0")); // "m=0" still sorts between "c=2" and "x=3"
    EXPECT_EQ(list.Items(), TextLines({"c=2", "m=0", "x=3"}));
    list.SetValues(Q("c"), Q("9"));
    EXPECT_EQ(list.Values(Q("c")), Q("9"));
    EXPECT_EQ(list.Count(), 3);
}

// ---------------------------------------------------------------------------------------------
// Files

TEST(TStringList, FilesAreUtf8WithCrLfAndNoByteOrderMark)
{
    // The folder and its files are deleted when this object goes out of scope, also when an
    // assertion ends the test early.
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString name = dir.filePath(QStringLiteral("lines.txt"));

    TStringList(TextLines({"a", "grüße", ""})).SaveToFile(name);
    QFile file(name);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // The file is opened without text translation, so these are the stored bytes. The literal is
    // split before "e" because "e" is a hex digit and would be read as part of \x9F. The final CR
    // LF is the empty third item.
    EXPECT_EQ(file.readAll(), QByteArray("a\r\ngr\xC3\xBC\xC3\x9F" "e\r\n\r\n"));
    file.close();

    QFile withMark(dir.filePath(QStringLiteral("bom.txt")));
    ASSERT_TRUE(withMark.open(QIODevice::WriteOnly));
    // Starts with the UTF-8 byte order mark and uses bare LF breaks. The mark must not end up in
    // the first item, or its name would no longer be "x".
    withMark.write("\xEF\xBB\xBFx=\xC3\xA4\ny\n");
    // Closing flushes the buffered bytes, so the list reads the complete file.
    withMark.close();
    TStringList list;
    // This item must be gone after loading, which replaces the content rather than adding to it.
    list.Add(Q("old"));
    list.LoadFromFile(withMark.fileName());
    EXPECT_EQ(list.Items(), TextLines({"x=ä", "y"}));

    TStringList reread;
    reread.LoadFromFile(name);
    EXPECT_EQ(reread.Items(), TextLines({"a", "grüße", ""}));
}

TEST(TStringList, FileErrorsNameTheFile)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString missing = dir.filePath(QStringLiteral("missing.txt"));
    TStringList list(TextLines({"kept"}));
    try {
        list.LoadFromFile(missing);
        FAIL() << "no exception";
    } catch (const EStreamError& e) {
        // Only the fixed start and the path are compared. The text after them is left open.
        EXPECT_TRUE(e.Message().startsWith(QStringLiteral("Cannot open file \"") + missing + QStringLiteral("\". ")))
            << e.what();
    }
    // A failed load must not clear the list first; the old items are still there.
    EXPECT_EQ(list.Items(), TextLines({"kept"}));

    // The parent folders do not exist and SaveToFile does not create them, so opening the file for
    // writing fails.
    const QString noFolder = dir.filePath(QStringLiteral("no/such/folder/x.txt"));
    try {
        list.SaveToFile(noFolder);
        FAIL() << "no exception";
    } catch (const EStreamError& e) {
        EXPECT_TRUE(e.Message().contains(noFolder)) << e.what();
    }
}
