// Tests of the TEDS record codings: bit strings and integers, Chr5, ASCII and Unicode characters,
// counted texts, dates, the number codings with their undefined value, BitBin and the data-type
// names. Expected bit strings are written out by hand, least significant bit first; the IEEE 754
// patterns are the standard's well-known values.
#include "teds/TedsTemplateConsts.h"
#include "teds/TedsUtilsUnit.h"

#include "core/runtime/Exception.h"

#include "support/QtPrinters.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace velmora::teds;
using velmora::core::EConvertError;
using velmora::core::EIntOverflow;
using velmora::core::ERangeError;

namespace {

// Builds a run of ACount equal digits, so TedsOnes(3) is "111"; the expected patterns below use it
// for whole fields and for padding.
AnsiString TedsOnes(int ACount) { return AnsiString(ACount, '1'); }
AnsiString TedsZeros(int ACount) { return AnsiString(ACount, '0'); }

} // namespace

// ---------------------------------------------------------------------------------------------
// Bits and integers

TEST(TedsCodings, BitStringsReadAsSigned32BitSums)
{
    struct Case {
        AnsiString Bits;
        std::int32_t Value;
    };
    // Character i, counted from 0, weighs 2^(i mod 32), so "1010" is 1 + 4 = 5. With only
    // character 31 set the sum is the sign bit alone, which gives the 32-bit minimum.
    const Case cases[] = {
        {"", 0},
        {"1010", 5},
        {"0000000000000000000000000000000001", 2}, // bit 34 weighs like bit 2
        {TedsOnes(32), -1},
        {TedsZeros(31) + "1", std::numeric_limits<std::int32_t>::min()},
        {TedsOnes(31), std::numeric_limits<std::int32_t>::max()},
        {"1" + TedsZeros(31) + "1", 1 + 1}, // bit 33 weighs like bit 1
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Bits.toStdString());
        EXPECT_EQ(BinStrToInt(c.Bits), c.Value);
    }
    // The width decides the length of the result: a wider field is filled with zeros at the high
    // end, and a narrower one loses its high bits without an error. 6 is 110 in binary, so two
    // bits keep "01".
    EXPECT_EQ(IntToBinStr(5, 4), "1010");
    EXPECT_EQ(IntToBinStr(0xFFFFFFFFu, 40), TedsOnes(32) + TedsZeros(8));
    EXPECT_EQ(IntToBinStr(6, 2), "01");
    EXPECT_EQ(ByteToBinStr(0x2D), "10110100");

    // An empty string does not count as all ones, although no character in it contradicts that.
    EXPECT_FALSE(IsAllOnes(""));
    EXPECT_TRUE(IsAllOnes("1"));
    EXPECT_FALSE(IsAllOnes("1101"));

    // A letter is a conversion error, but the digit 2 fails only by its weight: at character 30 it
    // stands for 2 * 2^30 = 2^31, one more than the signed maximum.
    EXPECT_THROW(BinStrToInt("1a"), EConvertError);
    EXPECT_THROW(IsAllOnes("1x"), EConvertError);
    EXPECT_THROW(BinStrToInt(TedsZeros(30) + "2"), EIntOverflow);
}

// ---------------------------------------------------------------------------------------------
// Characters and texts

TEST(TedsCodings, Chr5MapsLettersDigitsAndPunctuation)
{
    // Back is separate from Char because five bits cannot tell all characters apart, so many texts
    // do not survive a round trip.
    struct Case {
        char Char;
        std::uint8_t Code;
        char Back;
    };
    // Letters and digits keep their low five ASCII bits: '0' is 0x30, which leaves 16, the same
    // code as 'P' (0x50). The five punctuation marks take 27 to 31 instead, so '@' is 31 and not
    // the 0 its low bits would give.
    const Case cases[] = {{' ', 0, ' '},  {'A', 1, 'A'},  {'a', 1, 'A'}, {'Z', 26, 'Z'}, {'0', 16, 'P'},
                          {'9', 25, 'Y'}, {',', 27, ','}, {'.', 28, '.'}, {'/', 29, '/'}, {'_', 30, '_'},
                          {'@', 31, '@'}, {'`', 0, ' '}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(1, c.Char));
        EXPECT_EQ(CharToChr5(c.Char), c.Code);
        EXPECT_EQ(Chr5ToChar(c.Code), c.Back);
    }
    // Only the low five bits of a code count, so 33 reads as 1.
    EXPECT_EQ(Chr5ToChar(33), 'A');

    // Codes 1, 2 and 17 in five bits each.
    EXPECT_EQ(StrToChr5Bits("ab1", 15), "10000" "01000" "10001");
    // The digit comes back as "Q" because '1' and 'Q' share code 17.
    EXPECT_EQ(Chr5BitsToStr(StrToChr5Bits("ab1", 15), 15), "ABQ");
    // The third character is filled with code 0, which decodes as a blank and is not trimmed.
    EXPECT_EQ(Chr5BitsToStr(StrToChr5Bits("AB", 15), 15), "AB ");
    // Twelve bits hold two whole characters; the two bits left over yield none.
    EXPECT_EQ(Chr5BitsToStr(StrToChr5Bits("ABCD", 12), 12), "AB");
    EXPECT_EQ(Chr5BitsToStr(StrToChr5Bits("ABCD", 20), 12), "AB"); // reads at most n bits
}

TEST(TedsCodings, Ascii7AndUnicodeFillWithBlanks)
{
    // "A" is 65 and the blank 32, seven bits each.
    EXPECT_EQ(StrToAscii7Bits("A", 21), "1000001" "0000010" "0000010");
    // 21 bits are three characters, so two filling blanks come back with the text.
    EXPECT_EQ(Ascii7BitsToStr(StrToAscii7Bits("A", 21), 21), "A  ");
    // 20 / 7 leaves room for two whole characters, and "C" is dropped.
    EXPECT_EQ(Ascii7BitsToStr(StrToAscii7Bits("ABC", 20), 20), "AB");
    // The three bits after the first seven are ignored, even though they are set.
    EXPECT_EQ(Ascii7BitsToStr("1000001111", 10), "A");
    EXPECT_EQ(StrToAscii7Bits("\xC1", 7), "1000001"); // the high bit is dropped
    // Only the first character is coded. The hex escape ends before "z", which is no hex digit, so
    // the text has two characters.
    EXPECT_EQ(CharToAscii7("\xC1z"), 0x41);
    EXPECT_EQ(Ascii7Code(0xC1), 'A');
    // With no first character there is nothing to code, and the call throws instead of returning a
    // blank.
    EXPECT_THROW(CharToAscii7(""), ERangeError);

    // A Unicode character needs 16 bits, so a field of 15 holds none and the result is empty, not
    // a partial pattern.
    EXPECT_EQ(StrToUnicodeBits(QStringLiteral("A"), 15), "");
    // U+03A9 is 0000 0011 1010 1001.
    EXPECT_EQ(StrToUnicodeBits(QString(QChar(0x03A9)), 16), "1001010111000000");
    // 32 bits have room for two characters; the second is filled with a blank, as in the ASCII
    // coding.
    EXPECT_EQ(UnicodeBitsToStr(StrToUnicodeBits(QString(QChar(0x03A9)), 32), 32), QString(QChar(0x03A9)) + " ");
    EXPECT_EQ(UnicodeBitsToStr("100101011100000", 15), QString());
}

TEST(TedsCodings, CountedTextsLimitTheCountToTheirWidth)
{
    // Four count bits reach at most 15, so this text of 20 letters must lose its last five.
    const AnsiString twenty = "ABCDEFGHIJKLMNOPQRST";
    const AnsiString string7 = String7ToBits(twenty, 4);
    // Four count bits and 15 * 7 text bits make 109. The check is fatal because the lines below
    // cut the string at these positions.
    ASSERT_EQ(string7.size(), 4 + 15 * 7);
    EXPECT_EQ(BinStrToInt(string7.left(4)), 15);
    EXPECT_EQ(Ascii7BitsToStr(string7.mid(4), 15 * 7), twenty.left(15));

    // The count 2 comes first, least significant bit first as "010", followed by the codes 1 and 2
    // in five bits each. An empty text leaves just the count.
    EXPECT_EQ(String5ToBits("AB", 3), "010" "10000" "01000");
    EXPECT_EQ(String5ToBits("", 3), "000");
    // The count is in characters, not bytes or bits: one character gives 1, although it takes 16
    // bits.
    const AnsiString string16 = String16ToBits(QString(QChar(0x03A9)), 8);
    EXPECT_EQ(string16, "10000000" "1001010111000000");
}

// ---------------------------------------------------------------------------------------------
// Dates

TEST(TedsCodings, DatesCountDaysFrom1998)
{
    struct Case {
        AnsiString Text;
        std::uint32_t Days;
    };
    // 1998 has 365 days, so 2 January 1999 is day 366. For 5.11.2019, 21 years give 21 * 365 + 5
    // leap days = 7670, and 308 more days lead to 7978. Text that is no date gives 0, the same
    // code as 1 January 1998.
    const Case cases[] = {
        {"1.1.1998", 0},      {"01.01.1998", 0}, {"02.01.1999", 366}, {"5.11.2019", 7978},
        {"05.11.2019", 7978}, {"not a date", 0}, {"", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Text.toStdString());
        EXPECT_EQ(DateStrToBits(c.Text, 16), IntToBinStr(c.Days, 16));
    }
    EXPECT_EQ(TedsDaysToDateStr(0), "01.01.1998");
    EXPECT_EQ(TedsDaysToDateStr(366), "02.01.1999");
    EXPECT_EQ(TedsDaysToDateStr(7978), "05.11.2019");
    // After a round trip, unreadable text cannot be told from the first day of the count.
    EXPECT_EQ(TedsDaysToDateStr(BinStrToInt(DateStrToBits("garbage", 16))), "01.01.1998");

    // A valid date before the first day throws, unlike text that is no date at all. The width is
    // checked too: 255 bits are accepted, while 256 and -1 are not.
    EXPECT_THROW(DateStrToBits("31.12.1997", 16), ERangeError);
    EXPECT_THROW(DateStrToBits("1.1.1998", 256), ERangeError);
    EXPECT_THROW(DateStrToBits("1.1.1998", -1), ERangeError);
    EXPECT_EQ(DateStrToBits("1.1.1998", 255).size(), 255);
}

// ---------------------------------------------------------------------------------------------
// Numbers

TEST(TedsCodings, ConResDecodesOnTheGridAndForcesZeroNearZero)
{
    struct Case {
        std::uint32_t Code;
        double Start;
        double Step;
        double Value;
        bool Exact;
    };
    // The value is Start + Code * Step: code 4 from 2.0 in steps of 0.5 gives 4.0.
    const Case cases[] = {
        {10, -1.0, 0.1, 0.0, true},
        {11, -1.0, 0.1, 0.1, false},
        {3, -0.3, 0.1, 0.0, true},      // -0.3 + 0.3 leaves 5.6e-17 before the zero rule
        {0, 1e-17, -0.1, 1e-17, true},  // a negative step forces nothing to 0
        {4, 2.0, 0.5, 4.0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "code " << c.Code << " start " << c.Start << " step " << c.Step);
        const double value = ConResFromBits(IntToBinStr(c.Code, 8), c.Start, c.Step);
        // The rows for the zero rule need an exact comparison, since a tolerance of 1e-12 would
        // also accept the 5.6e-17 that the rule has to remove.
        if (c.Exact)
            EXPECT_EQ(value, c.Value);
        else
            EXPECT_NEAR(value, c.Value, 1e-12);
    }
}

TEST(TedsCodings, NumberEncodersRoundAndRangeCheck)
{
    // ConRes rounds a half to the even code.
    EXPECT_EQ(ConResToBits(2.5, 0.0, 1.0, 8), IntToBinStr(2, 8));
    EXPECT_EQ(ConResToBits(3.5, 0.0, 1.0, 8), IntToBinStr(4, 8));
    // (0.1 + 1.0) / 0.1 is not exactly 11 in floating point; rounding brings it to the code.
    EXPECT_EQ(ConResToBits(0.1, -1.0, 0.1, 8), IntToBinStr(11, 8));
    // A value one step below the start would need code -1, and 5e9 is above the 32-bit maximum of
    // 4294967295. Both throw instead of being cut to the field.
    EXPECT_THROW(ConResToBits(-1.0, 0.0, 1.0, 8), ERangeError);
    EXPECT_THROW(ConResToBits(5e9, 0.0, 1.0, 32), ERangeError);
    EXPECT_THROW(ConResToBits(1.0, 0.0, 1.0, 256), ERangeError);

    // ConRelRes with 1 + 2 * 1.5 = 4: a half exponent goes up.
    EXPECT_EQ(ConRelResToBits(2.0, 1.0, 1.5, 8), IntToBinStr(1, 8));  // 4^0.5
    EXPECT_EQ(ConRelResToBits(32.0, 1.0, 1.5, 8), IntToBinStr(3, 8)); // 4^2.5
    // 0 has no logarithm, so it gets code 0. That code decodes to the start value, hence 7.0 and
    // not 0 in the next check.
    EXPECT_EQ(ConRelResToBits(0.0, 7.0, 1.5, 8), IntToBinStr(0, 8));
    EXPECT_EQ(ConRelResFromBits(ConRelResToBits(0.0, 7.0, 1.5, 8), 7.0, 1.5), 7.0);
    // Decoding is start * (1 + 2 * 0.5)^code, here 2 * 2^3.
    EXPECT_EQ(ConRelResFromBits(IntToBinStr(3, 8), 2.0, 0.5), 16.0);
    EXPECT_EQ(ConRelResFromBits("0" + TedsOnes(31), 1.0, 0.5), 0.25); // 32 bits read as code -2
    EXPECT_THROW(ConRelResToBits(0.1, 1.0, 1.5, 8), ERangeError); // exponent -1.66

    // UnInt and enumerations keep the low bits.
    EXPECT_EQ(UnIntToBits(5, 4), "1010");
    // Unlike ConRes, a value too large for the field does not throw: 0x1FF loses its ninth bit and
    // gives the same eight ones as -1.
    EXPECT_EQ(UnIntToBits(-1, 8), TedsOnes(8));
    EXPECT_EQ(UnIntToBits(0x1FF, 8), TedsOnes(8));
    EXPECT_THROW(UnIntToBits(1, 256), ERangeError);

    // Single as IEEE 754 binary32.
    EXPECT_EQ(SingleToBits(-2.5, 32), IntToBinStr(0xC0200000u, 32));
    EXPECT_EQ(SingleToBits(0.1, 32), IntToBinStr(0x3DCCCCCDu, 32));
    // 0.1 has no exact binary32 form, so the decoded double equals 0.1f widened and not the double
    // 0.1. -2.5 is exact and comes back unchanged.
    EXPECT_EQ(SingleFromBits(IntToBinStr(0x3DCCCCCDu, 32)), static_cast<double>(0.1f));
    EXPECT_EQ(SingleFromBits(IntToBinStr(0xC0200000u, 32)), -2.5);
}

TEST(TedsCodings, NaNIsAllOnesInEveryNumberCoding)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // The pattern follows the width asked for, also for Single, which here gets 8 bits instead of
    // its usual 32. Start and step play no part.
    EXPECT_EQ(ConResToBits(nan, -1.0, 0.1, 8), TedsOnes(8));
    EXPECT_EQ(ConRelResToBits(nan, 1.0, 0.5, 8), TedsOnes(8));
    EXPECT_EQ(SingleToBits(nan, 8), TedsOnes(8));
    // std::isnan is needed because a NaN compares unequal to itself, so EXPECT_EQ would fail.
    EXPECT_TRUE(std::isnan(ConResFromBits(TedsOnes(8), -1.0, 0.1)));
    EXPECT_TRUE(std::isnan(ConRelResFromBits(TedsOnes(8), 1.0, 0.5)));
    EXPECT_TRUE(std::isnan(SingleFromBits(TedsOnes(8))));
    // The largest usable code is one below all ones.
    EXPECT_EQ(ConResFromBits("01111111", 0.0, 1.0), 254.0);
}

// ---------------------------------------------------------------------------------------------
// BitBin and type names

TEST(TedsCodings, BitBinSymbolsTakeTwoBitsEach)
{
    // '0', '1', 'x' and ',' stand for 00, 01, 10 and 11. The result may be longer than the width
    // asked for, so only the first eight bits are compared.
    const AnsiString bits = BitBinToBits("01x,", 8);
    EXPECT_EQ(bits.left(8), "00011011");
    EXPECT_GE(bits.size(), 8);
    EXPECT_EQ(BitsToBitBin(bits.left(8)), "01x,");
    // The digits 1 to 4 select the four symbols in order. For -41.5, the 4 gives ',' and the 1
    // gives '0', while the sign and the fraction add nothing.
    EXPECT_EQ(NumberToBitBin(1234), "01x,");
    EXPECT_EQ(NumberToBitBin(-41.5), ",0");
    // An unknown symbol is skipped and takes no bits. An empty text of width 2 still gives four
    // zeros, more than was asked for.
    EXPECT_EQ(BitBinToBits("0a1", 3), "0001");
    EXPECT_EQ(BitBinToBits("", 2), "0000");
    // Three bits are no whole number of symbols, so decoding throws.
    EXPECT_THROW(BitsToBitBin("101"), ERangeError);
}

TEST(TedsCodings, DataTypeNamesByCode)
{
    // Codes without a name give an empty text instead of an error. They are held as int so that a
    // failure prints a number and not a character.
    const std::pair<int, const char*> cases[] = {{0, ""},       {1, "Date"},      {2, "UnInt"},  {3, "Chr5"},
                                                 {4, "ASCII"},  {5, "Unicode"},   {6, "String5"}, {7, "String7"},
                                                 {8, "String16"}, {9, "ConRelRes"}, {10, "ConRes"}, {11, "Single"},
                                                 {12, "e"},     {13, "BitBin"},   {14, ""},      {255, ""}};
    for (const auto& [code, name] : cases)
        EXPECT_EQ(DataTypeName(static_cast<std::uint8_t>(code)), QString::fromLatin1(name)) << code;
}
