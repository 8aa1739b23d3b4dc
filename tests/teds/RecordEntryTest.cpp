// Tests of a TEDS record's value side: the coding of each data type into bits, the limits and
// resolution a width gives, the setters with their clamping, snapping and fallbacks, and the
// hint and information texts. Expected bits are written out least significant bit first from the
// codes by hand; float patterns come from std::bit_cast, the ConRelRes figures from the closed
// forms (1.1^62, 0.105 / 1.1).
#include "teds/RecordEntry.h"
#include "teds/TedsConstUnit.h"
#include "teds/TemplateArray.h"

#include "core/runtime/Exception.h"
#include "core/runtime/SysUtils.h"

#include "support/QtPrinters.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>

using namespace velmora::teds;
using velmora::core::ERangeError;

namespace {

// The code in ACount bits, least significant first.
AnsiString RecordTestBits(std::uint64_t ACode, int ACount)
{
    // Character i of the result is bit i of the code, so code 2 in 8 bits gives "01000000". Bits
    // of the code above the count are dropped without notice, and the count must not exceed 64,
    // since a longer shift of a 64-bit value is undefined.
    AnsiString bits;
    for (int i = 0; i < ACount; ++i)
        bits += ((ACode >> i) & 1) != 0 ? '1' : '0';
    return bits;
}

// Leaves Value to the caller: tests that run a setter first store a value and then look at what
// became of it. Start and tolerance default to 0, which suits the types that do not scale their
// codes.
TRecordEntry RecordTestEntry(std::uint8_t AType, std::int32_t ABits, double AStart = 0, double ATolerance = 0)
{
    TRecordEntry entry;
    entry.ID = "%Test";
    entry.Description = "Test";
    entry.DataType = AType;
    entry.NoOfBits = ABits;
    entry.StartValue = AStart;
    entry.Tolerance = ATolerance;
    entry.PUnit = AnsiString();
    return entry;
}

// Pins the user's locale for one test.
class RecordTestLocale {
public:
    explicit RecordTestLocale(const QLocale& ALocale) { velmora::core::SetUserLocale(ALocale); }
    // Goes back to US English, not to the locale found on entry, so a guard nested in another one
    // would not bring the outer locale back.
    ~RecordTestLocale() { velmora::core::SetUserLocale(QLocale(QLocale::English, QLocale::UnitedStates)); }
};

// German is the counterpart to English because it swaps the roles of the two signs: the comma is
// the decimal separator and the point groups thousands.
const QLocale KRecordTestGerman(QLocale::German, QLocale::Germany);
const QLocale KRecordTestEnglish(QLocale::English, QLocale::UnitedStates);

} // namespace

// ---------------------------------------------------------------------------------------------
// Numbers

TEST(TedsRecordValue, ConResSnapsClampsAndCodesNaNAsAllOnes)
{
    RecordTestLocale locale(KRecordTestEnglish);
    struct Case {
        double Input;
        double Stored;
        // Signed, unlike the parameter of RecordTestBits, so that -1 can stand for a pattern that
        // is not a scaled number.
        std::int64_t Code; // -1: all ones
    };
    // A code is (value - start) / step, rounded: 12.34 / 0.1 = 123.4 gives code 123 and the stored
    // value 12.3. 7000 would need code 70000 and is held at 65534, because 65535, all ones in 16
    // bits, is kept for NaN.
    const Case cases[] = {
        {12.34, 12.3, 123},
        {0.05, 0.0, 0},      // half a step rounds to the even code 0
        {-3.0, 0.0, 0},      // below the start: clamped
        {7000.0, 6553.4, 65534},
        {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::quiet_NaN(), -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Input);
        TRecordEntry entry = RecordTestEntry(tdtConRes, 16, 0, 0.1);
        entry.Value = 0.0;
        entry.UpdateValueFromDouble(c.Input);
        ASSERT_TRUE(RecordValueIsReal(entry.Value));
        const double stored = std::get<double>(entry.Value);
        // NaN compares unequal to everything, itself included, so a comparison against the
        // expected NaN would fail even when the setter is right.
        if (std::isnan(c.Stored))
            EXPECT_TRUE(std::isnan(stored));
        else
            EXPECT_NEAR(stored, c.Stored, 1e-9);
        EXPECT_EQ(entry.CalcBitsFromValue(), c.Code < 0 ? AnsiString(16, '1') : RecordTestBits(c.Code, 16));
    }
    // Exact halves of a step of 0.5 go to the even code: 0.75 and 1.25 both code as 2.
    for (const double half : {0.75, 1.25}) {
        // 0.75 / 0.5 = 1.5 goes up to 2 while 1.25 / 0.5 = 2.5 goes down to 2; rounding halves
        // upwards would give 3 for the second. A step of 0.5 is exact in binary, so both are true
        // ties.
        TRecordEntry entry = RecordTestEntry(tdtConRes, 8, 0, 0.5);
        entry.Value = 0.0;
        entry.UpdateValueFromDouble(half);
        EXPECT_EQ(entry.CalcBitsFromValue(), RecordTestBits(2, 8)) << half;
        EXPECT_DOUBLE_EQ(std::get<double>(entry.Value), 1.0);
    }
    const TRecordEntry entry = RecordTestEntry(tdtConRes, 16, 0, 0.1);
    // Start plus step times the highest usable code: 0 + 0.1 * (2^16 - 2) = 6553.4.
    EXPECT_NEAR(entry.MaxConRes(), 6553.4, 1e-9);
    EXPECT_DOUBLE_EQ(entry.MinConRes(), 0.0);
    EXPECT_DOUBLE_EQ(entry.ResConRes(), 0.1);
}

// Codes are exponents here: a value is start * (1 + 2 * tolerance)^code. With start 1 and
// tolerance 0.05 the grid runs 1, 1.1, 1.21 and so on, up to code 62, as 63 is all ones in 6 bits.
TEST(TedsRecordValue, ConRelResLimitsResolutionAndGrid)
{
    TRecordEntry entry = RecordTestEntry(tdtConRelRes, 6, 1, 0.05);
    // Compared as a ratio, so that the tolerance of 1e-12 is relative; the maximum itself is about
    // 368.
    EXPECT_NEAR(entry.MaxConRelRes() / std::pow(1.1, 62), 1.0, 1e-12);
    EXPECT_NEAR(entry.ResConRelRes(), 0.105 / 1.1 * 100, 1e-12); // 9.5454...%
    EXPECT_DOUBLE_EQ(entry.MinConRelRes(), 1.0);

    entry.Value = 1.0;
    entry.UpdateValueFromDouble(1.2); // log(1.2)/log(1.1) = 1.91: code 2, 1.21
    EXPECT_NEAR(std::get<double>(entry.Value), 1.21, 1e-12);
    EXPECT_EQ(entry.CalcBitsFromValue(), RecordTestBits(2, 6));
    // The logarithm would ask for a code near 217. The clamp must stop at 62 and not at 63, or a
    // large value would be coded like a missing one.
    entry.UpdateValueFromDouble(1e9); // clamped to code 62
    EXPECT_EQ(entry.CalcBitsFromValue(), RecordTestBits(62, 6));
    entry.UpdateValueFromDouble(0.5); // below the start: clamped to it
    EXPECT_DOUBLE_EQ(std::get<double>(entry.Value), 1.0);

    // Assigning Value directly goes around the clamping of the setter. The coder does not repair
    // such a value but throws, so code that fills Value by hand has to keep it at or above the
    // start.
    entry.Value = 0.5; // a value below the start reaching the coder
    EXPECT_THROW(entry.CalcBitsFromValue(), ERangeError);
}

TEST(TedsRecordValue, SingleStoresAsGivenAndCodesItsFloatPattern)
{
    // 0.1 has no exact float form, 3.0e38 lies just under the largest float and 1.0e-40 is a
    // subnormal one, so rounding and both ends of the range are covered.
    for (const double value : {1.0, -2.5, 0.1, 3.0e38, 1.0e-40}) {
        SCOPED_TRACE(value);
        TRecordEntry entry = RecordTestEntry(tdtSingle, 32);
        entry.Value = 0.0;
        entry.UpdateValueFromDouble(value);
        // Exact equality on purpose: the record keeps the double it was given, and the loss of
        // precision to float happens only when the bits are made.
        EXPECT_EQ(std::get<double>(entry.Value), value);
        // For 1.0 the pattern is 0x3F800000, which reads 23 zeros, seven ones and two zeros when
        // the lowest bit comes first.
        EXPECT_EQ(entry.CalcBitsFromValue(), RecordTestBits(std::bit_cast<std::uint32_t>(static_cast<float>(value)), 32));
    }
    TRecordEntry entry = RecordTestEntry(tdtSingle, 32);
    // A missing value is 32 ones, which differs from the pattern of the usual quiet NaN, so the
    // expected bits cannot come from std::bit_cast here.
    entry.Value = std::numeric_limits<double>::quiet_NaN();
    EXPECT_EQ(entry.CalcBitsFromValue(), AnsiString(32, '1'));
}

TEST(TedsRecordValue, IntegersClampToTheWidthAndOnlyIntoIntegerTypes)
{
    TRecordEntry entry = RecordTestEntry(tdtUnInt, 4);
    entry.Value = std::int64_t{0};
    // The full range 2^4 - 1 = 15 is usable: unlike the scaled real types, integers give up no
    // code for a missing value.
    EXPECT_EQ(entry.MaxInt(), 15);
    entry.UpdateValueFromInteger(99);
    EXPECT_EQ(std::get<std::int64_t>(entry.Value), 15);
    entry.UpdateValueFromInteger(-5);
    EXPECT_EQ(std::get<std::int64_t>(entry.Value), 0);
    entry.UpdateValueFromInteger(9);
    EXPECT_EQ(entry.CalcBitsFromValue(), "1001");

    // 2^32 - 1 does not fit a signed 32-bit integer, so the limit and the clamping have to be
    // worked out in 64 bits.
    TRecordEntry wide = RecordTestEntry(tdtUnInt, 32);
    EXPECT_EQ(wide.MaxInt(), 4294967295LL);
    wide.Value = std::int64_t{0};
    wide.UpdateValueFromInteger(4294967295LL);
    EXPECT_EQ(wide.CalcBitsFromValue(), AnsiString(32, '1'));

    // The integer setter leaves a real record untouched, so 3.0 survives the 7. The text setter
    // looks at the data type instead and does write the 5.
    TRecordEntry real = RecordTestEntry(tdtConRes, 8, 0, 1);
    real.Value = 3.0;
    real.UpdateValueFromInteger(7);
    EXPECT_EQ(std::get<double>(real.Value), 3.0);
    real.UpdateValueFromString(QStringLiteral("5"));
    EXPECT_EQ(std::get<double>(real.Value), 5.0);

    // The start value 6.5 matters only for the unreadable text: it becomes 6 because halves go to
    // the even neighbour, where rounding up would give 7.
    TRecordEntry number = RecordTestEntry(tdtUnInt, 8, 6.5);
    number.Value = std::int64_t{1};
    number.UpdateValueFromString(QStringLiteral("12"));
    EXPECT_EQ(std::get<std::int64_t>(number.Value), 12);
    number.UpdateValueFromString(QStringLiteral("twelve")); // the start value, rounded (to even)
    EXPECT_EQ(std::get<std::int64_t>(number.Value), 6);
}

// A record of width 0 is a constant fixed by its template, so none of the setters may change it,
// whatever its data type.
TEST(TedsRecordValue, ZeroBitConstantsIgnoreEverySetter)
{
    for (const std::uint8_t type : {tdtUnInt, tdtEnumerate, tdtConRes, tdtConRelRes, tdtSingle, tdtASCII, tdtDate}) {
        // Streamed as a std::uint8_t the type would be printed as a character, hence the
        // conversion to int.
        SCOPED_TRACE(int(type));
        // With a start value of 20, an input of 3 that got through would show up either as 3 or as
        // a clamped 20, and neither equals the stored 7.
        TRecordEntry entry = RecordTestEntry(type, 0, 20, 0.001);
        // Each type gets the same integer, even the real and text ones, so that one std::get can
        // check them all.
        entry.Value = std::int64_t{7};
        entry.UpdateValueFromInteger(3);
        entry.UpdateValueFromDouble(3.0);
        entry.UpdateValueFromString(QStringLiteral("3"));
        EXPECT_EQ(std::get<std::int64_t>(entry.Value), 7);
    }
}

TEST(TedsRecordValue, RealTextsReadCommaAndPointUnderEitherLocale)
{
    // Reading by locale alone would miss one of the two spellings each time: the comma groups
    // digits in English, the point does so in German.
    for (const QLocale& loc : {KRecordTestEnglish, KRecordTestGerman}) {
        RecordTestLocale locale(loc);
        SCOPED_TRACE(loc.name().toStdString());
        struct Case {
            const char* Text;
            double Stored; // NaN: no value
        };
        // 1.5 is start 1.0 plus one step of 0.5, so snapping leaves it as it is and the cases test
        // only how the text is read.
        const Case cases[] = {
            {"1,5", 1.5},
            {"1.5", 1.5},
            {"NAN", std::numeric_limits<double>::quiet_NaN()},
            {"abc", 1.0}, // the start value
            {"", 1.0},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.Text);
            TRecordEntry entry = RecordTestEntry(tdtConRes, 16, 1.0, 0.5);
            // 10.0 is none of the expected results, so a setter that did nothing would be noticed,
            // also in the cases that fall back to the start value.
            entry.Value = 10.0;
            entry.UpdateValueFromString(QString::fromLatin1(c.Text));
            const double stored = std::get<double>(entry.Value);
            if (std::isnan(c.Stored))
                EXPECT_TRUE(std::isnan(stored));
            else
                EXPECT_DOUBLE_EQ(stored, c.Stored);
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Texts and dates

TEST(TedsRecordValue, TextTypesLimitCleanAndPad)
{
    struct Case {
        std::uint8_t Type;
        // The whole field for Chr5, ASCII and BitBin, but only the character count for String5;
        // the text bits then come on top of it.
        std::int32_t Bits;
        QString Input;
        AnsiString Stored;
        AnsiString Coded;
    };
    const AnsiString blank = RecordTestBits(32, 7);
    // Fixed fields cut the text at width / character size, so 10 bits of Chr5 keep two letters of
    // "xyz". Padding appears in the coded bits only: "HiA_" is stored without its four blanks, and
    // "1A" is stored as "10" though two more empty pairs are coded.
    const Case cases[] = {
        // Chr5: a, b, ? as A, B, _ with codes 1, 2, 30.
        {tdtChr5, 15, QStringLiteral("ab?"), "AB_", RecordTestBits(1, 5) + RecordTestBits(2, 5) + RecordTestBits(30, 5)},
        {tdtChr5, 10, QStringLiteral("xyz"), "XY", RecordTestBits(24, 5) + RecordTestBits(25, 5)},
        // ASCII of 56 bits: eight characters, blanks behind the text; "$41" is "A", bytes above 127 "_".
        {tdtASCII, 56, QStringLiteral("Hi$41\u00e9"), "HiA_",
         RecordTestBits('H', 7) + RecordTestBits('i', 7) + RecordTestBits('A', 7) + RecordTestBits('_', 7) + blank + blank
             + blank + blank},
        // BitBin: 1 x 0 , as 01 10 00 11, other characters 0.
        {tdtBitBin, 8, QStringLiteral("1x0,"), "1x0,", "01100011"},
        {tdtBitBin, 8, QStringLiteral("1A"), "10", "01000000"},
        {tdtBitBin, 4, QStringLiteral("1x0,"), "1x", "0110"},
        // String5 with a 2-bit count: three characters at most.
        {tdtString5, 2, QStringLiteral("abcd"), "ABC",
         RecordTestBits(3, 2) + RecordTestBits(1, 5) + RecordTestBits(2, 5) + RecordTestBits(3, 5)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Input.toStdString());
        TRecordEntry entry = RecordTestEntry(c.Type, c.Bits);
        entry.Value = AnsiString();
        entry.UpdateValueFromString(c.Input);
        ASSERT_TRUE(RecordValueIsAnsi(entry.Value));
        EXPECT_EQ(std::get<AnsiString>(entry.Value), c.Stored);
        EXPECT_EQ(entry.CalcBitsFromValue(), c.Coded);
        // Holds for both kinds of field. The counted text takes 2 + 3 * 5 = 17 bits here, although
        // its NoOfBits is 2.
        EXPECT_EQ(entry.BitSize(), c.Coded.size());
    }
}

// The width of a counted text limits its count, so 5 bits allow 2^5 - 1 = 31 characters. The size
// in bits then follows the text held at the moment, not the maximum.
TEST(TedsRecordValue, CountedTextsKeepAtMostTheCountsCharacters)
{
    TRecordEntry entry = RecordTestEntry(tdtString7, 5);
    entry.Value = AnsiString();
    EXPECT_EQ(entry.MaxChars(), 31);
    entry.UpdateValueFromString(QString(40, QLatin1Char('k')));
    EXPECT_EQ(std::get<AnsiString>(entry.Value), AnsiString(31, 'k'));
    EXPECT_EQ(entry.BitSize(), 5 + 7 * 31);
    EXPECT_EQ(entry.CalcBitsFromValue().size(), 5 + 7 * 31);

    entry.UpdateValueFromString(QStringLiteral("abc"));
    // The 5 count bits plus three characters of 7 bits. The shorter text replaces the longer one
    // and nothing is padded.
    EXPECT_EQ(entry.BitSize(), 26);
    EXPECT_EQ(entry.CalcBitsFromValue(),
              RecordTestBits(3, 5) + RecordTestBits('a', 7) + RecordTestBits('b', 7) + RecordTestBits('c', 7));

    TRecordEntry wide = RecordTestEntry(tdtString16, 3);
    // This type holds a QString where the other text types hold an AnsiString, so Omega survives
    // instead of turning into "_". "$24" is decoded to "$", and that new "$" does not begin
    // another escape with the x behind it.
    wide.Value = QString();
    wide.UpdateValueFromString(QStringLiteral("\u03a9$24x"));
    // Has to stop the test on failure, because std::get throws when the variant holds another
    // alternative.
    ASSERT_TRUE(RecordValueIsUnicode(wide.Value));
    EXPECT_EQ(std::get<QString>(wide.Value), QStringLiteral("\u03a9$x"));
    EXPECT_EQ(wide.BitSize(), 3 + 3 * 16);
    EXPECT_EQ(wide.CalcBitsFromValue(),
              RecordTestBits(3, 3) + RecordTestBits(0x3a9, 16) + RecordTestBits('$', 16) + RecordTestBits('x', 16));
}

TEST(TedsRecordValue, DatesBeforeTheEpochMoveToItAndOtherTextsStay)
{
    struct Case {
        const char* Input;
        // The text is kept as typed, leading zeros included; only a date before the epoch is
        // replaced.
        AnsiString Stored;
        std::uint64_t Days;
    };
    // The code counts days from 1 January 1998, which is day 0. 1 March 2000 passes two years of
    // 365 days, then January and the 29 days of a leap February. Text that is no date stays in the
    // record but is coded as day 0.
    const Case cases[] = {
        {"1.1.1998", "1.1.1998", 0},
        {"31.12.1997", "1.1.1998", 0},
        {"02.01.1998", "02.01.1998", 1},
        {"1.3.2000", "1.3.2000", 790}, // 365 + 365 + 31 + 29
        {"no date", "no date", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Input);
        TRecordEntry entry = RecordTestEntry(tdtDate, 16);
        // Differs from every expected text, so each case proves that the setter has written.
        entry.Value = AnsiString("31.12.2099");
        entry.UpdateValueFromString(QString::fromLatin1(c.Input));
        EXPECT_EQ(std::get<AnsiString>(entry.Value), c.Stored);
        EXPECT_EQ(entry.CalcBitsFromValue(), RecordTestBits(c.Days, 16));
    }
}

TEST(TedsRecordValue, EnumerationsPickByTextAndShowTheirText)
{
    // The entry keeps a bare pointer to this list, so the list has to outlive the entry.
    const TAStringList list(QStringLiteral("ColourEnum"), {QStringLiteral("Red"), QStringLiteral("Green"), QStringLiteral("Blue")});
    TRecordEntry entry = RecordTestEntry(tdtEnumerate, 2);
    entry.Enum = &list;
    entry.Value = std::int64_t{0};
    entry.UpdateValueFromString(QStringLiteral("Blue"));
    EXPECT_EQ(std::get<std::int64_t>(entry.Value), 2);
    EXPECT_EQ(entry.ValueAsStr(), QStringLiteral("Blue"));
    // Index 2 in two bits, lowest bit first.
    EXPECT_EQ(entry.CalcBitsFromValue(), "01");
    entry.UpdateValueFromString(QStringLiteral("blue")); // letter case counts: not found, 0
    EXPECT_EQ(entry.ValueAsStr(), QStringLiteral("Red"));
    EXPECT_TRUE(entry.EnumFieldExists(QStringLiteral("Green")));
    EXPECT_FALSE(entry.EnumFieldExists(QStringLiteral("green")));
    // Two bits can hold 3 though the list ends at index 2. The display falls back to the number
    // instead of reading past the list.
    entry.Value = std::int64_t{3}; // a stored index the list lacks
    EXPECT_EQ(entry.ValueAsStr(), QStringLiteral("3"));
}

// ---------------------------------------------------------------------------------------------
// Display texts

TEST(TedsRecordValue, ValueAndInfoTexts)
{
    TRecordEntry gain = RecordTestEntry(tdtUnInt, 8);
    gain.Description = "Gain";
    gain.Value = std::int64_t{2};
    gain.PUnit = "V/V";
    EXPECT_EQ(gain.InfoStr(), QStringLiteral("Gain: 2 V/V"));
    gain.PUnit = AnsiString();
    EXPECT_EQ(gain.InfoStr(), QStringLiteral("Gain: 2"));
    // A single blank is what Clear() leaves in the description, so a free record gives no
    // information text at all.
    gain.Description = " ";
    EXPECT_EQ(gain.InfoStr(), QString());

    TRecordEntry real = RecordTestEntry(tdtConRes, 16, 0, 0.1);
    // Written past the setter, so it is not snapped to the step of 0.1. The display cuts it to
    // seven significant digits, uses the locale's decimal sign and puts in no grouping.
    real.Value = 1234.56789;
    {
        RecordTestLocale locale(KRecordTestEnglish);
        EXPECT_EQ(real.ValueAsStr(), QStringLiteral("1234.568"));
    }
    {
        RecordTestLocale locale(KRecordTestGerman);
        EXPECT_EQ(real.ValueAsStr(), QStringLiteral("1234,568"));
    }
    real.Value = 1.0e-9;
    EXPECT_EQ(real.ValueAsStr(), QStringLiteral("1E-9"));
}

TEST(TedsRecordValue, HintTexts)
{
    // Limits and resolutions are formatted for the user's locale, and the expected texts are
    // written with decimal points.
    RecordTestLocale locale(KRecordTestEnglish);
    struct Case {
        std::uint8_t Type;
        std::int32_t Bits;
        double Start;
        double Tolerance;
        QString Format;
        QString TypeName;
    };
    // Width 0 turns numbers and enumerations into constants. The ConRes maxima use code 14 of 4
    // bits: 10 + 14 * 1 = 24 and 0.5 + 14 * 0.25 = 4. Character counts are width / character size
    // for fixed texts, 15 / 5 = 3, and 2^width - 1 for counted ones, 2^2 - 1 = 3.
    const Case cases[] = {
        {tdtUnInt, 0, 0, 0, QStringLiteral("Constant unsigned integer"), QStringLiteral("UnInt")},
        {tdtUnInt, 8, 0, 0, QStringLiteral("Min: 0; Max: 255; Res: 1"), QStringLiteral("UnInt")},
        {tdtConRes, 4, 10, 1, QStringLiteral("Min: 10; Max: 24; Res: 1"), QStringLiteral("ConRes")},
        {tdtConRes, 4, 0.5, 0.25, QStringLiteral("Min: 0.5; Max: 4; Res: 0.25"), QStringLiteral("ConRes")},
        {tdtConRelRes, 6, 1, 0.05,
         QStringLiteral("Min: 1; Max: ") + velmora::core::FloatToStrF(std::pow(1.1, 62), velmora::core::ffGeneral, 7, 0)
             + QStringLiteral("; Tol: 0.05; Res: 9.5455%"),
         QStringLiteral("ConRelRes")},
        {tdtSingle, 0, 0, 0, QStringLiteral("Constant IEEE 754 based 4-byte single precision floating point number"),
         QStringLiteral("Single")},
        {tdtSingle, 32, 0, 0,
         QStringLiteral("IEEE 754 based 4-byte single precision floating point number; Min: 1.5E-45; Max: 3.4E38"),
         QStringLiteral("Single")},
        {tdtEnumerate, 0, 0, 0, QStringLiteral("Constant enumeration"), QStringLiteral("Enumerate")},
        {tdtEnumerate, 3, 0, 0, QStringLiteral("Click and pick from a list"), QStringLiteral("Enumerate")},
        {tdtChr5, 15, 0, 0, QStringLiteral("Available characters: [A-Z] [SPACE] [,] [.] [/] [_] [@]; Min=Max chars: 3"),
         QStringLiteral("Chr5[5bit]")},
        {tdtString16, 2, 0, 0,
         QStringLiteral("Array of UniCode(16bit) characters: ISO/IEC 10646-1; Min chars: 0; Max chars: 3"),
         QStringLiteral("String16")},
        {tdtBitBin, 8, 0, 0, QStringLiteral("Available characters: 2bits [1] [0] [x] [,]; Min=Max characters: 4"),
         QStringLiteral("BitBin")},
        {tdtDate, 16, 0, 0, QStringLiteral("dd.mm.yyyy"), QStringLiteral("Date")},
        {0, 8, 0, 0, QStringLiteral("Unknown"), QStringLiteral("Unknown")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Format.toStdString());
        // Value is not set, as these two hints depend on the type, width, start and tolerance
        // only.
        TRecordEntry entry = RecordTestEntry(c.Type, c.Bits, c.Start, c.Tolerance);
        EXPECT_EQ(entry.HintFormat(), c.Format);
        EXPECT_EQ(entry.HintDataType(), c.TypeName);
    }
    // The bit length does depend on the value: 5 count bits and 3 * 7 text bits.
    TRecordEntry text = RecordTestEntry(tdtString7, 5);
    text.Value = AnsiString("abc");
    EXPECT_EQ(text.HintBitLength(), QStringLiteral("26"));
}

// Free means blank texts of one space rather than empty ones, -1 in the value and its backup, and
// type and width 0. Code that looks for free records must compare with these marks.
TEST(TedsRecordValue, ClearedRecordIsFree)
{
    TRecordEntry entry = RecordTestEntry(tdtUnInt, 8, 3, 1);
    entry.Value = std::int64_t{5};
    entry.Clear();
    EXPECT_EQ(entry.ID, " ");
    EXPECT_EQ(entry.Description, " ");
    EXPECT_EQ(entry.PUnit, " ");
    EXPECT_EQ(entry.ID_Backup, " ");
    EXPECT_EQ(std::get<std::int64_t>(entry.Value), -1);
    EXPECT_EQ(std::get<std::int64_t>(entry.Value_Backup), -1);
    EXPECT_EQ(entry.DataType, 0);
    EXPECT_EQ(entry.NoOfBits, 0);
    EXPECT_EQ(entry.Enum, nullptr);
    // With type and width 0 a free record adds nothing to the bit stream.
    EXPECT_EQ(entry.CalcBitsFromValue(), AnsiString());
}
