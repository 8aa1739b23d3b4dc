// The TEDS record codings (bits, characters, dates, numbers, BitBin) and the text helpers: text
// classes and cleaning, "$" escapes, enumeration look-up, item lists and password scrambling.
#include "teds/TedsUtilsUnit.h"

#include "core/runtime/DateTime.h"
#include "core/runtime/RangeCheck.h"
#include "core/runtime/Utils.h"
#include "teds/TedsConstUnit.h"

#include <QDate>

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>

namespace velmora::teds {

namespace {

// This is 2^32-1, the largest code that fits the 32-bit value IntToBinStr takes. A double holds it
// exactly, so the comparisons against it are not blurred by rounding.
constexpr double KTedsCodeMax = 4294967295.0;

// Start value, multiplier and increment of the running key of the password scrambling. A password
// stored with other values does not read back.
constexpr std::uint16_t KTedsScrambleStart = 0x6B2D;
constexpr std::uint32_t KTedsScrambleMul = 0x5BD1;
constexpr std::uint32_t KTedsScrambleAdd = 0x3A97;

// One character of a bit string as its integer value.
std::int32_t TedsBitCharValue(char AChar)
{
    if (AChar == '0')
        return 0;
    if (AChar == '1')
        return 1;
    // Any other character goes through the general conversion, so '7' counts as 7 and a letter
    // raises the conversion error instead of passing as a zero bit.
    return core::AnsiStrToInt(AnsiString(1, AChar));
}

// Field widths are bytes: a width outside 0..255 is a range error, never wrapped.
void TedsCheckEncoderWidth(std::int32_t ANoOfBits)
{
    // The encoders cast the width to one byte after this check. Without it a width of 256 would
    // become 0 and give an empty field.
    if (ANoOfBits < 0 || ANoOfBits > 255)
        core::RangeError();
}

// Builds the NaN marker that IsAllOnes recognises on reading. IntToBinStr takes only the first 32
// characters from the value, so the result is all ones for widths up to 32; width 0 gives the
// empty text, which does not count as NaN.
AnsiString TedsAllOnes(std::int32_t ANoOfBits) { return IntToBinStr(0xFFFFFFFFu, static_cast<std::uint8_t>(ANoOfBits)); }

// A code computed in floating point as the bits of the field; ERangeError outside 0..2^32-1 (NaN too).
AnsiString TedsCodeToBits(double ACode, std::int32_t ANoOfBits)
{
    // The condition is written as a negated "inside" test because comparisons with NaN are false.
    // Asking for "below or above" would let NaN through to the integer cast, which is undefined
    // for it.
    if (!(ACode >= 0.0 && ACode <= KTedsCodeMax))
        core::RangeError();
    // Only the 32-bit range is checked above, not the field width: code 300 in an 8-bit field
    // keeps its low 8 bits, which is 44.
    return IntToBinStr(static_cast<std::uint32_t>(ACode), static_cast<std::uint8_t>(ANoOfBits));
}

// Base^Exponent by repeated squaring, as the ConRelRes decoder defines the value.
double TedsIntPower(double ABase, std::int32_t AExponent)
{
    // Widened to 64 bits before the sign change, since the lowest 32-bit integer has no positive
    // counterpart in 32 bits.
    std::int64_t y = AExponent < 0 ? -static_cast<std::int64_t>(AExponent) : AExponent;
    double base = ABase;
    double result = 1.0;
    // Each pass handles one binary digit of the exponent. For exponent 5 (binary 101) the result
    // takes base^1, skips base^2 and takes base^4, which gives base^5.
    while (y > 0) {
        if (y & 1)
            result *= base;
        y >>= 1;
        // The squaring after the last digit is left out, because its result would not be used and
        // could overflow.
        if (y > 0)
            base *= base;
    }
    // BinStrToInt reads a 32-bit code with its top bit set as negative, so negative exponents do
    // arrive here and give the reciprocal.
    return AExponent < 0 ? 1.0 / result : result;
}

// Returns the count field and hands back in ACount the count really written. The callers size the
// character part with ACount, which keeps the count field and the number of characters in step
// even when the text is cut.
AnsiString TedsCountBits(int ALength, std::uint8_t ANoOfBits, int& ACount)
{
    // A count field of 5 bits holds at most 31, so a text of 40 characters is counted as 31.
    // Widths from 32 up take the fixed limit, because shifting a 64-bit value by 64 or more is
    // undefined.
    const std::uint64_t limit = ANoOfBits >= 32 ? 0xFFFFFFFFull : (1ull << ANoOfBits) - 1;
    ACount = static_cast<int>(std::min<std::uint64_t>(static_cast<std::uint64_t>(ALength), limit));
    return IntToBinStr(static_cast<std::uint32_t>(ACount), ANoOfBits);
}

// Tests whether a character survives the trip through Chr5 unchanged. CharToChr5 gives a code for
// other characters too, but '1' gets code 17 and comes back as 'Q', so digits and small letters
// are refused here.
bool TedsIsChr5Char(char AChar)
{
    return AChar == ' ' || (AChar >= 'A' && AChar <= 'Z') || AChar == ',' || AChar == '.' || AChar == '/' ||
           AChar == '@' || AChar == '_';
}

// Gives -1 for anything but 0..9 and capital A..F, which tells UnescapeHexText that a "$" does not
// start an escape.
int TedsHexDigit(QChar AChar)
{
    const char16_t c = AChar.unicode();
    if (c >= u'0' && c <= u'9')
        return c - u'0';
    if (c >= u'A' && c <= u'F')
        return c - u'A' + 10;
    return -1;
}

// A pattern split at its first "%%"; a pattern without one, or with it at the very start, is fixed.
struct TTedsListPattern {
    // While this is true, Prefix and Suffix are empty and the callers must compare the whole
    // pattern, so they test it first.
    bool Fixed = true;
    // Not empty when Fixed is false, because a "%%" at position 0 leaves the pattern fixed.
    AnsiString Prefix;
    // Empty when the pattern ends with "%%". The list functions then find nothing, as the end of
    // the number could not be located.
    AnsiString Suffix;
};

TTedsListPattern TedsSplitPattern(const AnsiString& APattern)
{
    TTedsListPattern pattern;
    const qsizetype at = APattern.indexOf("%%");
    // "HT%%;" has its "%%" at 2, which gives the prefix "HT" and the suffix ";".
    if (at > 0) {
        pattern.Fixed = false;
        pattern.Prefix = APattern.left(at);
        pattern.Suffix = APattern.mid(at + 2);
    }
    return pattern;
}

// The 0-based start of the item with the prefix: the list's start, or right after the first ";"
// followed by the prefix; -1 when there is none.
qsizetype TedsFindItemStart(const AnsiString& AList, const AnsiString& APrefix)
{
    const qsizetype at = AList.indexOf(APrefix);
    if (at < 0)
        return -1;
    if (at == 0)
        return 0;
    // The first occurrence lies inside the text, so only one directly after a ";" is accepted. In
    // "AHT5;HT7;" the prefix "HT" first occurs at 1 inside another item; ";HT" is found at 4 and
    // the item starts at 5.
    const qsizetype after = AList.indexOf(';' + APrefix);
    return after < 0 ? -1 : after + 1;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Bits and integers

std::int32_t BinStrToInt(const AnsiString& ABits)
{
    // The sum is kept in 64 bits so that leaving the 32-bit range can be detected after each
    // character instead of wrapping silently.
    std::int64_t sum = 0;
    for (qsizetype i = 0; i < ABits.size(); ++i) {
        const int shift = static_cast<int>(i % 32);
        // The 32nd character carries the sign: 32 ones add up to (2^31-1) - 2^31 = -1. The weights
        // then start again at 1.
        const std::int64_t weight = shift == 31 ? -(std::int64_t(1) << 31) : (std::int64_t(1) << shift);
        sum += TedsBitCharValue(ABits[i]) * weight;
        if (sum < std::numeric_limits<std::int32_t>::min() || sum > std::numeric_limits<std::int32_t>::max())
            throw core::EIntOverflow();
    }
    return static_cast<std::int32_t>(sum);
}

AnsiString IntToBinStr(std::uint32_t AValue, std::uint8_t ACount)
{
    AnsiString bits(ACount, '0');
    // The loop stops at 32 because shifting a 32-bit value further is undefined; the remaining
    // characters keep their '0'. The lowest bit comes first, so 3 in five characters is "11000".
    for (int i = 0; i < ACount && i < 32; ++i)
        if (AValue & (1u << i))
            bits[i] = '1';
    return bits;
}

AnsiString ByteToBinStr(std::uint8_t AByte) { return IntToBinStr(AByte, 8); }

bool IsAllOnes(const AnsiString& ABits)
{
    // A field without bits is not NaN. The decoders then go on with BinStrToInt, which gives 0 for
    // it.
    if (ABits.isEmpty())
        return false;
    bool allOnes = true;
    // The loop does not stop at the first zero, so a character that is not a number raises its
    // error wherever it stands.
    for (char c : ABits)
        if (TedsBitCharValue(c) == 0)
            allOnes = false;
    return allOnes;
}

// ---------------------------------------------------------------------------------------------
// Characters

std::uint8_t CharToChr5(char AChar)
{
    switch (AChar) {
    case ' ': return 0;
    case ',': return 27;
    case '.': return 28;
    case '/': return 29;
    case '_': return 30;
    case '@': return 31;
    // The cast to unsigned char keeps bytes of 128 and more from turning negative where char is
    // signed. 'A' is 65-64 = 1 and 'a' is 33, reduced to 1; '0' is -16, which the mask turns into
    // 16.
    default: return static_cast<std::uint8_t>((static_cast<unsigned char>(AChar) - 64) & 31);
    }
}

char Chr5ToChar(std::int32_t ACode)
{
    // The position in this text is the code, so its last five characters must stay in the order of
    // the codes 27..31 in CharToChr5.
    static constexpr char alphabet[] = " ABCDEFGHIJKLMNOPQRSTUVWXYZ,./_@";
    // The mask keeps the index within 0..31 for every code, negative ones included.
    return alphabet[ACode & 31];
}

AnsiString StrToChr5Bits(const AnsiString& AText, std::int32_t ANoOfBits)
{
    AnsiString bits;
    // Only whole characters are written: 12 bits give two characters, so the result has 10 bits
    // and the caller has to account for the other two.
    for (std::int32_t i = 0; i < ANoOfBits / 5; ++i)
        bits += IntToBinStr(i < AText.size() ? CharToChr5(AText[i]) : 0, 5);
    return bits;
}

AnsiString Chr5BitsToStr(const AnsiString& ABits, std::int32_t ANoOfBits)
{
    const qsizetype m = std::min<qsizetype>(ABits.size(), ANoOfBits);
    AnsiString text;
    // An incomplete group at the end is dropped, so 13 bits give two characters. The filling
    // written by StrToChr5Bits comes back as trailing blanks.
    for (qsizetype i = 0; i + 5 <= m; i += 5)
        text += Chr5ToChar(BinStrToInt(ABits.mid(i, 5)));
    return text;
}

std::uint8_t CharToAscii7(const AnsiString& AText)
{
    if (AText.isEmpty())
        core::RangeError();
    return static_cast<std::uint8_t>(AText[0] & 127);
}

char Ascii7Code(std::int32_t ACode) { return static_cast<char>(ACode & 127); }

AnsiString StrToAscii7Bits(const AnsiString& AText, std::int32_t ANoOfBits)
{
    AnsiString bits;
    // The mask drops the top bit of an 8-bit character, so code 228 is stored as 100 and reads
    // back as "d". The filler 32 is the blank.
    for (std::int32_t i = 0; i < ANoOfBits / 7; ++i)
        bits += IntToBinStr(i < AText.size() ? static_cast<std::uint8_t>(AText[i] & 127) : 32, 7);
    return bits;
}

AnsiString Ascii7BitsToStr(const AnsiString& ABits, std::int32_t ANoOfBits)
{
    const qsizetype m = std::min<qsizetype>(ABits.size(), ANoOfBits);
    AnsiString text;
    for (qsizetype i = 0; i + 7 <= m; i += 7)
        text += Ascii7Code(BinStrToInt(ABits.mid(i, 7)));
    return text;
}

AnsiString StrToUnicodeBits(const QString& AText, std::int32_t ANoOfBits)
{
    AnsiString bits;
    // Counts UTF-16 code units, so a character outside the basic plane takes two places and a cut
    // can fall between its halves.
    for (std::int32_t i = 0; i < ANoOfBits / 16; ++i)
        bits += IntToBinStr(i < AText.size() ? AText[i].unicode() : 32, 16);
    return bits;
}

QString UnicodeBitsToStr(const AnsiString& ABits, std::int32_t ANoOfBits)
{
    const qsizetype m = std::min<qsizetype>(ABits.size(), ANoOfBits);
    QString text;
    // Sixteen bits never reach the negative weight of the 32nd, so the number stays within
    // 0..65535 and the cast loses nothing.
    for (qsizetype i = 0; i + 16 <= m; i += 16)
        text += QChar(static_cast<char16_t>(BinStrToInt(ABits.mid(i, 16))));
    return text;
}

// The text "HELLO WORLD" with a 3-bit count is limited to 7 characters: 3 bits of count and 35
// bits of text. TTemplate::ReadValue reads the same layout back.
AnsiString String5ToBits(const AnsiString& AText, std::uint8_t ANoOfBits)
{
    int count = 0;
    AnsiString bits = TedsCountBits(static_cast<int>(AText.size()), ANoOfBits, count);
    return bits + StrToChr5Bits(AText, 5 * count);
}

AnsiString String7ToBits(const AnsiString& AText, std::uint8_t ANoOfBits)
{
    int count = 0;
    AnsiString bits = TedsCountBits(static_cast<int>(AText.size()), ANoOfBits, count);
    return bits + StrToAscii7Bits(AText, 7 * count);
}

AnsiString String16ToBits(const QString& AText, std::uint8_t ANoOfBits)
{
    int count = 0;
    AnsiString bits = TedsCountBits(static_cast<int>(AText.size()), ANoOfBits, count);
    // Passing exactly 16 bits per counted unit means that StrToUnicodeBits neither fills up nor
    // leaves a remainder.
    return bits + StrToUnicodeBits(AText, 16 * count);
}

// ---------------------------------------------------------------------------------------------
// Dates

AnsiString DateStrToBits(const AnsiString& ADate, std::int32_t ANoOfBits)
{
    TedsCheckEncoderWidth(ANoOfBits);
    core::TFormatSettings settings = core::TFormatSettings::Invariant();
    settings.DateSeparator = QLatin1Char('.');
    settings.ShortDateFormat = QStringLiteral("d.m.yyyy");
    const double base = core::EncodeDate(1998, 1, 1);
    core::TDateTime date = base;
    // The date is set again explicitly, so the result does not depend on what a failed conversion
    // left in the variable.
    if (!core::TryStrToDate(core::AnsiToUnicode(ADate), date, settings))
        date = base;
    // Both sides are cut to whole days, so 15.1.1998 gives 14. A negative difference must be
    // caught before the cast to an unsigned number.
    const double days = std::trunc(date) - std::trunc(base);
    if (days < 0)
        core::RangeError();
    return IntToBinStr(static_cast<std::uint32_t>(days), static_cast<std::uint8_t>(ANoOfBits));
}

AnsiString TedsDaysToDateStr(std::int32_t ADays)
{
    const QDate date = QDate(1998, 1, 1).addDays(ADays);
    // Day and month are padded to two digits: 31 days after the start is "01.02.1998".
    return QString::asprintf("%02d.%02d.%04d", date.day(), date.month(), date.year()).toLatin1();
}

// ---------------------------------------------------------------------------------------------
// Numbers

AnsiString UnIntToBits(std::int64_t AValue, std::int32_t ANoOfBits)
{
    TedsCheckEncoderWidth(ANoOfBits);
    // The cast keeps the value modulo 2^32, so -1 in an 8-bit field is written as eight ones.
    return IntToBinStr(static_cast<std::uint32_t>(AValue), static_cast<std::uint8_t>(ANoOfBits));
}

AnsiString ConResToBits(double AValue, double AStartValue, double AStep, std::int32_t ANoOfBits)
{
    TedsCheckEncoderWidth(ANoOfBits);
    // NaN has to be answered before the arithmetic, otherwise the range check below would reject
    // it.
    if (std::isnan(AValue))
        return TedsAllOnes(ANoOfBits);
    const double code = (AValue - AStartValue) / AStep;
    // Half a step is allowed at both ends, since rounding can bring such a code back into range:
    // -0.5 becomes 0. The test also keeps infinity and NaN, as from a zero step, away from Round;
    // TedsCodeToBits checks the rounded code again.
    if (!(code >= -0.5 && code <= KTedsCodeMax + 0.5))
        core::RangeError();
    // With start 10 and step 0.5 the value 12.3 has the code 4.6, is stored as 5 and reads back as
    // 12.5.
    return TedsCodeToBits(static_cast<double>(core::Round(code)), ANoOfBits);
}

double ConResFromBits(const AnsiString& ABits, double AStartValue, double AStep)
{
    if (IsAllOnes(ABits))
        return std::numeric_limits<double>::quiet_NaN();
    const double value = AStartValue + AStep * BinStrToInt(ABits);
    // Removes the remainder that floating point leaves where the result should be zero: start
    // -0.3, step 0.1 and code 3 give a tiny number instead of 0.
    if (0.9 * AStep > std::fabs(value))
        return 0.0;
    return value;
}

AnsiString ConRelResToBits(double AValue, double AStartValue, double ATolerance, std::int32_t ANoOfBits)
{
    TedsCheckEncoderWidth(ANoOfBits);
    if (std::isnan(AValue))
        return TedsAllOnes(ANoOfBits);
    // Zero has no logarithm, so it is stored as code 0, which reads back as the start value.
    if (AValue == 0.0)
        return TedsCodeToBits(0.0, ANoOfBits);
    // With start 1 and tolerance 0.5 the base is 2, so 8 becomes code 3. A value whose sign
    // differs from the start value gives NaN here, which TedsCodeToBits rejects.
    const double exponent = std::log(AValue / AStartValue) / std::log(1.0 + 2.0 * ATolerance);
    return TedsCodeToBits(std::trunc(exponent + 0.5), ANoOfBits);
}

double ConRelResFromBits(const AnsiString& ABits, double AStartValue, double ATolerance)
{
    if (IsAllOnes(ABits))
        return std::numeric_limits<double>::quiet_NaN();
    return AStartValue * TedsIntPower(1.0 + 2.0 * ATolerance, BinStrToInt(ABits));
}

AnsiString SingleToBits(double AValue, std::int32_t ANoOfBits)
{
    TedsCheckEncoderWidth(ANoOfBits);
    if (std::isnan(AValue))
        return TedsAllOnes(ANoOfBits);
    // The field holds the bit pattern of the float, not a rounded number. Sign and exponent are
    // the highest bits, so a width below 32 cuts them off first.
    return IntToBinStr(std::bit_cast<std::uint32_t>(static_cast<float>(AValue)), static_cast<std::uint8_t>(ANoOfBits));
}

double SingleFromBits(const AnsiString& ABits)
{
    if (IsAllOnes(ABits))
        return std::numeric_limits<double>::quiet_NaN();
    // BinStrToInt returns a set sign bit as a negative number; the cast to unsigned restores the
    // same 32 bits.
    return std::bit_cast<float>(static_cast<std::uint32_t>(BinStrToInt(ABits)));
}

// ---------------------------------------------------------------------------------------------
// BitBin

AnsiString BitBinToBits(const AnsiString& AText, std::int32_t ANoOfBits)
{
    AnsiString bits;
    for (char c : AText) {
        switch (c) {
        case '0': bits += "00"; break;
        case '1': bits += "01"; break;
        case 'x': bits += "10"; break;
        case ',': bits += "11"; break;
        default: break;
        }
    }
    // The filling counts characters of the text, dropped ones included, and adds two bits for
    // each, so the result can be longer than the field. "1x" for 6 bits gives "0110" and four
    // pairs of zeros; its first 6 bits read back as "1x0".
    for (qsizetype i = AText.size() + 1; i <= ANoOfBits; ++i)
        bits += "00";
    return bits;
}

AnsiString BitsToBitBin(const AnsiString& ABits)
{
    if (ABits.size() % 2 != 0)
        core::RangeError();
    static constexpr char symbols[] = "01x,";
    AnsiString text;
    // Within a pair the first bit counts double, unlike the lowest-first order of the numbers:
    // "10" is index 2, "x".
    for (qsizetype i = 0; i < ABits.size(); i += 2)
        text += symbols[2 * TedsBitCharValue(ABits[i]) + TedsBitCharValue(ABits[i + 1])];
    return text;
}

AnsiString NumberToBitBin(double AValue)
{
    AnsiString text;
    // The digits start at 1 because a number cannot keep leading zeros: 112 stands for "001".
    for (char c : core::FloatToAnsiStr(AValue)) {
        switch (c) {
        case '1': text += '0'; break;
        case '2': text += '1'; break;
        case '3': text += 'x'; break;
        case '4': text += ','; break;
        default: break;
        }
    }
    return text;
}

// ---------------------------------------------------------------------------------------------
// Texts

int TedsTextClass(const QString& AText)
{
    int textClass = 1;
    for (QChar c : AText) {
        // Nothing ranks above 3, so the search ends here. The check also has to come before the
        // cast to char, which loses nothing for codes up to 126.
        if (c.unicode() > 126)
            return 3;
        if (!TedsIsChr5Char(static_cast<char>(c.unicode())))
            textClass = 2;
    }
    return textClass;
}

AnsiString CleanChr5Text(const QString& AText)
{
    // Capitals are made first, so small letters survive the replacement: "ab1" becomes "AB_".
    AnsiString text = core::UnicodeToAnsi(core::UpperCase(AText));
    for (char& c : text)
        if (!TedsIsChr5Char(c))
            c = '_';
    return text;
}

AnsiString CleanBitBinText(const QString& AText)
{
    AnsiString text = core::UnicodeToAnsi(core::LowerCase(AText));
    for (char& c : text)
        if (c != '0' && c != '1' && c != 'x' && c != ',')
            c = '0';
    return text;
}

AnsiString ToAnsiText(const QString& AText)
{
    AnsiString text = core::UnicodeToAnsi(AText);
    for (char& c : text)
        if (static_cast<unsigned char>(c) >= 128)
            c = '_';
    return text;
}

QString UnescapeHexText(const QString& AText)
{
    QString text;
    qsizetype i = 0;
    while (i < AText.size()) {
        if (AText[i] == QLatin1Char('$') && i + 1 < AText.size()) {
            // Both signs are consumed together, so the second cannot start another escape: "$$41"
            // becomes "$41", while "$41" alone becomes "A".
            if (AText[i + 1] == QLatin1Char('$')) {
                text += QLatin1Char('$');
                i += 2;
                continue;
            }
            if (i + 2 < AText.size()) {
                const int high = TedsHexDigit(AText[i + 1]);
                const int low = TedsHexDigit(AText[i + 2]);
                if (high >= 0 && low >= 0) {
                    text += QChar(static_cast<char16_t>(16 * high + low));
                    i += 3;
                    continue;
                }
            }
        }
        // A "$" that starts no valid escape is copied as it stands, and the characters after it
        // are examined in their own right, so "$4G" is unchanged.
        text += AText[i];
        ++i;
    }
    return text;
}

int EnumIndexOf(const TAStringList& AList, const QString& AText)
{
    const int index = static_cast<int>(AList.Items().indexOf(AText));
    // A missing text and the first entry both give 0, so a caller cannot tell them apart by the
    // result.
    return index < 0 ? 0 : index;
}

bool HasListItem(const AnsiString& AList, const AnsiString& APattern)
{
    const TTedsListPattern pattern = TedsSplitPattern(APattern);
    if (pattern.Fixed)
        return AList.startsWith(APattern) || AList.contains(';' + APattern);
    const qsizetype start = TedsFindItemStart(AList, pattern.Prefix);
    // Only the presence of the suffix is tested, not a number: "HT;" matches "HT%%;" although
    // GetListItemValue finds no value in it.
    return start >= 0 && !pattern.Suffix.isEmpty() && AList.indexOf(pattern.Suffix, start + 1) >= 0;
}

AnsiString RemoveListItem(const AnsiString& AList, const AnsiString& APattern)
{
    AnsiString list = AList;
    const TTedsListPattern pattern = TedsSplitPattern(APattern);
    // The empty pattern has to leave early: it would match at 0 with nothing to remove, and the
    // loop would never move on.
    if (pattern.Fixed) {
        // Only whole items: an occurrence that is the tail of a longer item ("ABLN;" for "BLN;")
        // is not an item and stays.
        if (APattern.isEmpty())
            return list;
        qsizetype from = 0;
        while ((from = list.indexOf(APattern, from)) >= 0) {
            // After a removal the search stays at the same position, because the next item has
            // moved there; otherwise it steps one character past the rejected match.
            if (from == 0 || list[from - 1] == ';')
                list.remove(from, APattern.size());
            else
                ++from;
        }
        return list;
    }
    if (pattern.Suffix.isEmpty())
        return list;
    for (;;) {
        const qsizetype start = TedsFindItemStart(list, pattern.Prefix);
        if (start < 0)
            break;
        // For "A1;HT25;B;" and "HT%%;" the item starts at 3 and the suffix is at 7, so five
        // characters go and "A1;B;" remains. Each pass shortens the list, so the loop ends.
        const qsizetype suffixAt = list.indexOf(pattern.Suffix, start);
        if (suffixAt < 0)
            break;
        // The item found, where it was found: the same text may also end a longer item before it.
        list.remove(start, suffixAt - start + 1);
    }
    return list;
}

AnsiString MakeListItem(const AnsiString& APattern, double AValue)
{
    AnsiString item = APattern;
    // Only the first "%%" is replaced; a fixed pattern is returned unchanged.
    const qsizetype at = item.indexOf("%%");
    if (at >= 0)
        item.replace(at, 2, core::UnicodeToAnsi(core::FloatToStr(AValue, core::FormatSettings())));
    return item;
}

double GetListItemValue(const AnsiString& AList, const AnsiString& APattern)
{
    const TTedsListPattern pattern = TedsSplitPattern(APattern);
    if (pattern.Fixed || pattern.Suffix.isEmpty())
        return KTedsUndefinedValue;
    const qsizetype start = TedsFindItemStart(AList, pattern.Prefix);
    if (start < 0)
        return KTedsUndefinedValue;
    const qsizetype valueAt = start + pattern.Prefix.size();
    const qsizetype end = AList.indexOf(pattern.Suffix, valueAt);
    // This covers both a missing suffix (-1) and an empty value, where the suffix follows the
    // prefix directly.
    if (end <= valueAt)
        return KTedsUndefinedValue;
    const QString value = core::AnsiToUnicode(AList.mid(valueAt, end - valueAt));
    if (value == QLatin1String("INF"))
        return std::numeric_limits<double>::infinity();
    double number = 0.0;
    // A text that is not a number gives the undefined value, not an exception. A stored -9999
    // looks the same to the caller.
    if (!core::TryStrToFloat(core::ChangeComma(value), number, core::FormatSettings()))
        return KTedsUndefinedValue;
    return number;
}

QString ScrambleText(const QString& AText)
{
    std::uint16_t key = KTedsScrambleStart;
    QString text(AText.size(), QChar());
    for (qsizetype i = 0; i < AText.size(); ++i) {
        // The high byte of the key is XORed in and the result cut to 7 bits. Applying the same
        // byte again restores the lower 7 bits of the character.
        const char16_t out = static_cast<char16_t>(((AText[i].unicode() & 0xFF) ^ (key >> 8)) & 127);
        text[i] = QChar(out);
        // The key moves on with the scrambled character, which UnscrambleText also has at this
        // point, so both run through the same keys. The unsigned multiplier makes the product wrap
        // in a defined way, and the cast keeps the low 16 bits.
        key = static_cast<std::uint16_t>((out + key) * KTedsScrambleMul + KTedsScrambleAdd);
    }
    return text;
}

QString UnscrambleText(const QString& AText)
{
    if (AText.size() > 32767)
        core::RangeError();
    std::uint16_t key = KTedsScrambleStart;
    QString text(AText.size(), QChar());
    for (qsizetype i = 0; i < AText.size(); ++i) {
        const char16_t in = AText[i].unicode();
        text[i] = QChar(static_cast<char16_t>(((in & 0xFF) ^ (key >> 8)) & 127));
        // This must use the scrambled input and not the restored character; otherwise the keys
        // would part from the second character on.
        key = static_cast<std::uint16_t>((in + key) * KTedsScrambleMul + KTedsScrambleAdd);
    }
    return text;
}

} // namespace velmora::teds
