// Tests of Format and FormatToBufferFS: one table of directives run through both, the cut at the
// buffer's capacity, the errors, and the float types against C's printf.
#include "core/runtime/SysUtils.h"

#include "core/CoreTestHelpers.h"
#include "support/QtPrinters.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <locale.h>
#include <random>
#include <string>
#include <vector>

using namespace velmora::core;

namespace {

TFormatSettings TestSettings()
{
    TFormatSettings fs = TFormatSettings::Invariant();
    fs.CurrencyString = QStringLiteral("$");
    return fs;
}

struct TCase {
    QString Format;
    std::vector<TVarRec> Args;
    QString Expected;
};

TCase Case(const char* AFormat, std::vector<TVarRec> AArgs, const char* AExpected)
{
    return {QString::fromUtf8(AFormat), std::move(AArgs), QString::fromUtf8(AExpected)};
}

std::vector<TCase> DirectiveCases()
{
    std::vector<TCase> cases = {
        Case("plain text", {}, "plain text"),
        Case("", {}, ""),
        // d
        Case("%d", {42}, "42"),
        Case("%d", {-42}, "-42"),
        Case("%5d", {42}, "   42"),
        Case("%-5d|", {42}, "42   |"),
        Case("%.3d", {5}, "005"),
        Case("%.3d", {-5}, "-005"),
        Case("%.2d", {7}, "07"),
        Case("%.2d", {123}, "123"),
        Case("%6.3d", {-5}, "  -005"),
        Case("%.16d", {5}, "0000000000000005"),
        Case("%.17d", {5}, "5"), // ignored above 16 for 32-bit values
        Case("%.20d", {5LL}, "00000000000000000005"),
        Case("%.33d", {5LL}, "5"), // and above 32 for 64-bit values
        Case("%d", {std::numeric_limits<int>::min()}, "-2147483648"),
        Case("%d", {std::numeric_limits<long long>::min()}, "-9223372036854775808"),
        Case("%d", {std::numeric_limits<unsigned long long>::max()}, "18446744073709551615"),
        Case("%d", {4000000000u}, "4000000000"),
        // u, x
        Case("%u", {-2}, "4294967294"),
        Case("%u", {-2LL}, "18446744073709551614"),
        Case("%.4u", {7}, "0007"),
        Case("%x", {255}, "FF"),
        Case("%X", {255}, "FF"),
        Case("%.4x", {255}, "00FF"),
        Case("%x", {-1}, "FFFFFFFF"),
        Case("%x", {-1LL}, "FFFFFFFFFFFFFFFF"),
        Case("%4x|%-4x|", {10, 11}, "   A|B   |"),
        // e, f, g, n, m
        Case("%e", {1.0}, "1.00000000000000E+000"),
        Case("%.3e", {12345.678}, "1.23E+004"),
        Case("%e", {-0.000123}, "-1.23000000000000E-004"),
        Case("%.20e", {1.0}, "1.00000000000000000E+000"), // at most 18 digits
        Case("%e", {1e300}, "1.00000000000000E+300"),
        Case("%f", {1.0}, "1.00"),
        Case("%.0f", {2.5}, "3"),
        Case("%.0f", {-0.4}, "0"),
        Case("%.15f", {0.1}, "0.100000000000000"),
        Case("%.1f", {0.05}, "0.1"),
        Case("%f", {-0.001}, "0.00"),
        Case("%.7f", {1.1234}, "1.1234000"),
        Case("%6.4f", {32.01}, "32.0100"),
        Case("%10.2f|", {-3.14159}, "     -3.14|"),
        Case("%-10.2f|", {3.14159}, "3.14      |"),
        Case("%.25f", {1.0}, "1.000000000000000000"),
        Case("%f", {1e20}, "1E20"),
        Case("%f", {1.5f}, "1.50"),
        Case("%g", {2.2}, "2.2"),
        Case("%g", {1e20}, "1E020"),
        Case("%g", {1e-10}, "1E-010"),
        Case("%g", {0.0001}, "0.0001"),
        Case("%g", {123456789012345678.0}, "1.23456789012346E017"),
        Case("%.3g", {3.14159}, "3.14"),
        Case("%g", {0.0}, "0"),
        Case("%n", {4552.2176}, "4,552.22"),
        Case("%.0n", {1234567.0}, "1,234,567"),
        Case("%n", {-1234.5}, "-1,234.50"),
        Case("%m", {1234.5}, "$1,234.50"),
        Case("%.0m", {1234.5}, "$1,235"),
        Case("%m", {-1234.5}, "($1,234.50)"),
        Case("%f", {KNaN}, "NAN"),
        Case("%e", {KInf}, "INF"),
        Case("%8g|", {-KInf}, "    -INF|"),
        Case("%-6n|", {KNaN}, "NAN   |"),
        // p, s
        Case("%p", {static_cast<const void*>(nullptr)}, "0000000000000000"),
        Case("%p", {reinterpret_cast<const void*>(std::uintptr_t{0x1234abcd})}, "000000001234ABCD"),
        Case("%s", {"abc"}, "abc"),
        Case("%5s", {"abc"}, "  abc"),
        Case("%-5s|", {"abc"}, "abc  |"),
        Case("%.2s", {"abc"}, "ab"),
        Case("%.0s|", {"abc"}, "|"),
        Case("%s", {'x'}, "x"),
        Case("%3s", {QChar(0x263A)}, "  \u263A"),
        Case("%s", {"Gr\u00FC\u00DFe"}, "Gr\u00FC\u00DFe"),
        Case("%s%s", {"", "z"}, "z"),
        // %%, indexes, "*"
        Case("%%", {}, "%"),
        Case("100%% sure", {}, "100% sure"),
        Case("%d%%", {5}, "5%"),
        Case("%1:d %0:d", {12, 13}, "13 12"),
        Case("%d %d %d %0:d %3:d", {1, 2, 3, 4}, "1 2 3 1 4"),
        Case("%0:s%0:s", {"ab"}, "abab"),
        Case("%1:d %d", {1, 2, 3}, "2 3"),
        Case("%*d", {5, 42}, "   42"),
        Case("%-*d|", {5, 42}, "42   |"),
        Case("%*d|", {-5, 42}, "42   |"),
        Case("%.*f", {2, 3.14159}, "3.14"),
        Case("%*.*f", {8, 3, 3.14159}, "   3.142"),
        Case(">%1:*s<", {0, 12, "def", -15}, ">         def<"),
        Case(">%1:*s< >%*s<", {0, 12, "abc", 10, "def"}, ">         abc< >       def<"),
        Case(">%1:*.*s< >%*.*s<", {0, 10, 10, "abc", 6, 6, "def"}, ">       abc< >   def<"),
        Case("%D %S %F %X", {1, "a", 1.5, 255}, "1 a 1.50 FF"),
        // The program's own formats.
        Case("VoltageGain[%d][%d] := %.15f;", {1, 2, 1.0023456789}, "VoltageGain[1][2] := 1.002345678900000;"),
        Case("VoltageGain[%d][%d] := %.15f;", {0, 7, -0.000123456789012345},
             "VoltageGain[0][7] := -0.000123456789012;"),
        Case("%.2d:%.2d", {3, 45}, "03:45"),
        Case("%.3d", {42}, "042"),
        Case("%.0f %s", {12.5, "mV"}, "13 mV"),
        Case("Type=%s Default=%s Result=%s Message=%s", {"Integer", "0", "5", "ok"},
             "Type=Integer Default=0 Result=5 Message=ok"),
    };
    const QString longText(300, QLatin1Char('x'));
    cases.push_back({QStringLiteral("[%s]"), {longText}, QLatin1Char('[') + longText + QLatin1Char(']')});
    cases.push_back({QStringLiteral("%310s"), {longText}, QString(10, QLatin1Char(' ')) + longText});
    return cases;
}

// The same directives through the buffer formatter, which must not write beyond ACapacity.
QString FormatIntoBuffer(const QString& AFormat, TFormatArgs AArgs, std::size_t ACapacity)
{
    const std::u16string format = AFormat.toStdU16String();
    std::vector<char16_t> buffer(ACapacity + 1, u'#');
    char16_t* result = FormatToBufferFS(buffer.data(), ACapacity, format.c_str(), AArgs, TestSettings());
    EXPECT_EQ(result, buffer.data());
    EXPECT_EQ(buffer[ACapacity], u'#') << "wrote past the capacity";
    return QString::fromUtf16(buffer.data());
}

template <typename F>
QString ConvertErrorOf(F AAction)
{
    try {
        AAction();
    } catch (const EConvertError& e) {
        return e.Message();
    }
    return QStringLiteral("<nothing raised>");
}

std::string CPrint(const char* AFormat, int APrecision, double AValue)
{
    const locale_t c = newlocale(LC_NUMERIC_MASK, "C", static_cast<locale_t>(nullptr));
    const locale_t old = uselocale(c);
    char text[128];
    std::snprintf(text, sizeof(text), AFormat, APrecision, AValue);
    uselocale(old);
    freelocale(c);
    return text;
}

} // namespace

TEST(Format, DirectivesTable)
{
    for (const TCase& c : DirectiveCases()) {
        SCOPED_TRACE(c.Format.toStdString());
        EXPECT_EQ(Format(c.Format, TFormatArgs(c.Args), TestSettings()), c.Expected);
    }
}

TEST(Format, UsesTheProcessSettingsWithoutExplicitOnes)
{
    EXPECT_EQ(Format(QStringLiteral("%n|%.1f|%s"), {1234.5, 0.25, "x"}), QStringLiteral("1,234.50|0.3|x"));
    TFormatSettings comma = TestSettings();
    comma.DecimalSeparator = QLatin1Char(',');
    comma.ThousandSeparator = QLatin1Char('.');
    EXPECT_EQ(Format(QStringLiteral("%.2f %n %e"), {1.5, 1234.5, 2.0}, comma),
              QStringLiteral("1,50 1.234,50 2,00000000000000E+000"));
}

TEST(FormatToBufferFS, GivesTheSameTextAsFormatForEveryCase)
{
    for (const TCase& c : DirectiveCases()) {
        SCOPED_TRACE(c.Format.toStdString());
        EXPECT_EQ(FormatIntoBuffer(c.Format, TFormatArgs(c.Args), 4096), c.Expected);
    }
}

TEST(FormatToBufferFS, CutsATextThatDoesNotFitAtCapacityMinusOne)
{
    for (const TCase& c : DirectiveCases()) {
        SCOPED_TRACE(c.Format.toStdString());
        const std::size_t length = static_cast<std::size_t>(c.Expected.size());
        for (const std::size_t capacity : {std::size_t{1}, std::size_t{2}, std::size_t{7}, length, length + 1}) {
            if (capacity == 0)
                continue;
            const QString expected = c.Expected.left(static_cast<qsizetype>(capacity - 1));
            EXPECT_EQ(FormatIntoBuffer(c.Format, TFormatArgs(c.Args), capacity), expected) << capacity;
        }
    }
}

TEST(FormatToBufferFS, NoBufferNoFormatOrNoRoomGivesNullAndACutNeverSplitsASurrogatePair)
{
    const std::vector<TVarRec> args = {1};
    char16_t buffer[4] = {u'a', u'b', u'c', u'd'};
    EXPECT_EQ(FormatToBufferFS(nullptr, 10, u"%d", args, TestSettings()), nullptr);
    EXPECT_EQ(FormatToBufferFS(buffer, 4, nullptr, args, TestSettings()), nullptr);
    EXPECT_EQ(FormatToBufferFS(buffer, 0, u"%d", args, TestSettings()), nullptr);
    EXPECT_EQ(buffer[0], u'a');

    // "ab" and U+1F600 (two units) in a buffer with room for three units: the pair is dropped.
    const std::vector<TVarRec> emoji = {QString::fromUtf8("ab\xF0\x9F\x98\x80")};
    char16_t small[4];
    ASSERT_EQ(FormatToBufferFS(small, 4, u"%s", emoji, TestSettings()), small);
    EXPECT_EQ(QString::fromUtf16(small), QStringLiteral("ab"));
    // The same when the pair arrives in two writes: the literal high half, then the directive.
    const std::vector<TVarRec> low = {QString(QChar(0xDE00))};
    const char16_t split[] = {u'a', u'b', 0xD83D, u'%', u's', 0};
    ASSERT_EQ(FormatToBufferFS(small, 4, split, low, TestSettings()), small);
    EXPECT_EQ(QString::fromUtf16(small), QStringLiteral("ab"));
}

TEST(Format, ErrorsNameTheFormatCutTo31CharactersInBothForms)
{
    struct TErrorCase {
        const char* Format;
        std::vector<TVarRec> Args;
        bool Missing;
    };
    const std::vector<TErrorCase> cases = {
        {"%d", {1.5}, false},
        {"%f", {1}, false}, // no integers for the float types
        {"%s", {1}, false},
        {"%d", {"x"}, false},
        {"%x", {1.0}, false},
        {"%e", {"1"}, false},
        {"%p", {1}, false},
        {"%z", {1}, false},
        {"%", {}, false},
        {"abc%", {}, false},
        {"%5", {1}, false},
        {"%.3", {1.0}, false},
        {"%*d", {"x", 1}, false},
        {"%2000000d", {1}, false}, // a width no text needs
        {"%*d", {-2000000, 1}, false},
        {"%d", {}, true},
        {"%d %d", {1}, true},
        {"%5:d", {1}, true},
        {"%*d", {5}, true},
        {"%*:d", {-1, 5}, true},
        {"%d and a long tail of text that goes on and on", {}, true},
        {"a long head of text before it: %q", {1}, false},
    };
    for (const TErrorCase& c : cases) {
        SCOPED_TRACE(c.Format);
        const QString format = QString::fromUtf8(c.Format);
        const QString expected = (c.Missing ? QStringLiteral("No argument for format '%1'")
                                            : QStringLiteral("Format '%1' invalid or incompatible with argument"))
                                     .arg(format.left(31));
        EXPECT_EQ(ConvertErrorOf([&] { Format(format, TFormatArgs(c.Args), TestSettings()); }), expected);
        const std::u16string wide = format.toStdU16String();
        char16_t buffer[64];
        std::fill(std::begin(buffer), std::end(buffer), u'#');
        EXPECT_EQ(ConvertErrorOf([&] { FormatToBufferFS(buffer, 64, wide.c_str(), c.Args, TestSettings()); }),
                  expected);
        EXPECT_NE(std::find(std::begin(buffer), std::end(buffer), u'\0'), std::end(buffer))
            << "the buffer is terminated behind the text written before the error";
    }
}

TEST(Format, FixedAndExponentTypesGivePrintfsCorrectlyRoundedDigits)
{
    std::mt19937_64 rng(7);
    std::uniform_real_distribution<double> mantissa(-1000.0, 1000.0);
    std::uniform_int_distribution<int> smallScale(-6, 0);
    std::uniform_int_distribution<int> wideScale(-300, 300);
    for (int i = 0; i < 2000; ++i) {
        // Fixed: at most 18 significant digits, so that the classic precision limit does not apply.
        const double fixedValue = mantissa(rng) * std::pow(10.0, smallScale(rng));
        const int decimals = i % 16;
        std::string expected = CPrint("%.*f", decimals, fixedValue);
        if (expected.find_first_not_of("-0.") == std::string::npos && expected[0] == '-')
            expected.erase(0, 1); // a value that rounds to zero is written without its sign
        const std::vector<TVarRec> fixedArgs = {decimals, fixedValue};
        EXPECT_EQ(Format(QStringLiteral("%.*f"), TFormatArgs(fixedArgs), TestSettings()).toStdString(), expected);

        const double wideValue = mantissa(rng) * std::pow(10.0, wideScale(rng));
        const int digits = 1 + i % 18;
        std::string printed = CPrint("%.*E", digits - 1, wideValue);
        const std::size_t e = printed.find('E');
        std::string exponent = printed.substr(e + 2);
        while (exponent.size() < 3)
            exponent.insert(0, 1, '0');
        printed = printed.substr(0, e + 2) + exponent;
        const std::vector<TVarRec> expArgs = {digits, wideValue};
        EXPECT_EQ(Format(QStringLiteral("%.*e"), TFormatArgs(expArgs), TestSettings()).toStdString(), printed);
        EXPECT_EQ(FormatIntoBuffer(QStringLiteral("%.*e"), expArgs, 64).toStdString(), printed);
    }
}

TEST(TVarRec, ArgumentKindsFollowTheCppType)
{
    EXPECT_EQ(TVarRec(1).Kind(), TVarRec::vkInteger);
    EXPECT_EQ(TVarRec(1u).Kind(), TVarRec::vkInt64);
    EXPECT_EQ(TVarRec(std::int64_t{-1}).Kind(), TVarRec::vkInt64);
    EXPECT_EQ(TVarRec(std::size_t{1}).Kind(), TVarRec::vkUInt64);
    EXPECT_EQ(TVarRec(1.5f).Kind(), TVarRec::vkFloat);
    EXPECT_EQ(TVarRec('c').Kind(), TVarRec::vkChar);
    EXPECT_EQ(TVarRec("s").Kind(), TVarRec::vkString);
    EXPECT_EQ(TVarRec(std::int64_t{-7}).AsInt64(), -7);
    EXPECT_EQ(TVarRec(1.5f).AsFloat(), 1.5);
    EXPECT_EQ(TVarRec("s").AsString(), QStringLiteral("s"));
    EXPECT_THROW(TVarRec("s").AsInt64(), EAssertionFailed);
}
