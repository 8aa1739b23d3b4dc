// The bit codings of TEDS records and the text helpers around them. A bit string is 8-bit text of
// "0" and "1", one character per bit; its first character is bit 0 (the least significant bit)
// and the first bit of the field in the TEDS stream. Numeric codings hold at most 32 bits. TEDS
// dates count days from 1 January 1998. All ones in a ConRes, ConRelRes or Single field is NaN.
// Plain routines without state; thread-safe (the number texts read the process format settings).
#pragma once

#include "core/runtime/SysUtils.h"

#include <QString>

#include <cstdint>

namespace velmora::teds {

class TAStringList;

using core::AnsiString;

// The undefined value of the item-list numbers.
constexpr double KTedsUndefinedValue = -9999.0;

// ---------------------------------------------------------------------------------------------
// Bits and integers

// Sum of each character's integer value times 2^(i-1), in signed 32-bit arithmetic: bit 32 weighs
// -2^31, so 32 bits read as the two's complement value; bit 33 weighs like bit 1 again. The empty
// text gives 0. EConvertError for a character that is not a number, EIntOverflow when the sum
// leaves the 32-bit range.
std::int32_t BinStrToInt(const AnsiString& ABits);
// ACount characters, character i "1" when bit i of the value is set (bits above 31 are "0").
AnsiString IntToBinStr(std::uint32_t AValue, std::uint8_t ACount);
AnsiString ByteToBinStr(std::uint8_t AByte);
// Not empty and no character reads as 0 (EConvertError as BinStrToInt).
bool IsAllOnes(const AnsiString& ABits);

// ---------------------------------------------------------------------------------------------
// Characters: Chr5 (blank, A..Z, ",", ".", "/", "_", "@") and 7-bit ASCII

// Blank 0, "," 27, "." 28, "/" 29, "_" 30, "@" 31, any other character (code - 64) mod 32: small
// and capital letters give 1..26, the digits 16..25.
std::uint8_t CharToChr5(char AChar);
// The code mod 32 through the Chr5 alphabet.
char Chr5ToChar(std::int32_t ACode);
// ANoOfBits div 5 characters of 5 bits; a shorter text is filled with code 0, a longer one cut.
AnsiString StrToChr5Bits(const AnsiString& AText, std::int32_t ANoOfBits);
AnsiString Chr5BitsToStr(const AnsiString& ABits, std::int32_t ANoOfBits);
// The code of the first character AND 127; ERangeError for the empty text.
std::uint8_t CharToAscii7(const AnsiString& AText);
char Ascii7Code(std::int32_t ACode);
// ANoOfBits div 7 characters of 7 bits; a shorter text is filled with blanks.
AnsiString StrToAscii7Bits(const AnsiString& AText, std::int32_t ANoOfBits);
AnsiString Ascii7BitsToStr(const AnsiString& ABits, std::int32_t ANoOfBits);
// ANoOfBits div 16 UTF-16 code units (nothing below 16 bits); a shorter text is filled with blanks.
AnsiString StrToUnicodeBits(const QString& AText, std::int32_t ANoOfBits);
QString UnicodeBitsToStr(const AnsiString& ABits, std::int32_t ANoOfBits);

// Counted texts: the character count (limited to 2^ANoOfBits - 1) in ANoOfBits bits, then that
// many characters of 5, 7 or 16 bits.
AnsiString String5ToBits(const AnsiString& AText, std::uint8_t ANoOfBits);
AnsiString String7ToBits(const AnsiString& AText, std::uint8_t ANoOfBits);
AnsiString String16ToBits(const QString& AText, std::uint8_t ANoOfBits);

// ---------------------------------------------------------------------------------------------
// Dates

// The date text "d.m.yyyy" (leading zeros allowed; the user's locale plays no part) as days since
// 1 January 1998 in ANoOfBits bits; a text that does not read as a date is day 0. ERangeError for
// a date before 1998 or a width above 255.
AnsiString DateStrToBits(const AnsiString& ADate, std::int32_t ANoOfBits);
// 1 January 1998 plus the days as "dd.mm.yyyy".
AnsiString TedsDaysToDateStr(std::int32_t ADays);

// ---------------------------------------------------------------------------------------------
// Numbers

// The low ANoOfBits bits of the integer (UnInt and enumeration records); ERangeError above 255.
AnsiString UnIntToBits(std::int64_t AValue, std::int32_t ANoOfBits);
// ConRes: value = AStartValue + AStep * code. Encoding rounds to the nearest code, an exact half to
// the even one; NaN is all ones. ERangeError for a code outside 0..2^32-1 or a width above 255.
AnsiString ConResToBits(double AValue, double AStartValue, double AStep, std::int32_t ANoOfBits);
// All ones is NaN; a result closer to 0 than 0.9 step is exactly 0.
double ConResFromBits(const AnsiString& ABits, double AStartValue, double AStep);
// ConRelRes: value = AStartValue * (1 + 2 * ATolerance)^code. Encoding rounds the exponent half
// up; 0 is code 0 and NaN all ones. ERangeError as ConResToBits.
AnsiString ConRelResToBits(double AValue, double AStartValue, double ATolerance, std::int32_t ANoOfBits);
double ConRelResFromBits(const AnsiString& ABits, double AStartValue, double ATolerance);
// The IEEE 754 single-precision pattern, low ANoOfBits bits; NaN is all ones.
AnsiString SingleToBits(double AValue, std::int32_t ANoOfBits);
double SingleFromBits(const AnsiString& ABits);

// ---------------------------------------------------------------------------------------------
// BitBin: symbols "0", "1", "x", "," of two bits each

// Two bits per symbol ("0" 00, "1" 01, "x" 10, "," 11, stream order), other characters nothing;
// then a pair of zeros for every position from the text's length + 1 to ANoOfBits. The record
// writes the first ANoOfBits bits.
AnsiString BitBinToBits(const AnsiString& AText, std::int32_t ANoOfBits);
// ERangeError for an odd number of bits.
AnsiString BitsToBitBin(const AnsiString& ABits);
// The number's decimal text with "1", "2", "3", "4" as "0", "1", "x", ","; other characters dropped.
AnsiString NumberToBitBin(double AValue);

// ---------------------------------------------------------------------------------------------
// Texts

// 1 when the text fits Chr5, 2 when it needs 7-bit ASCII, 3 when a character is above 126.
int TedsTextClass(const QString& AText);
// Latin-1 in capitals; a character outside the Chr5 alphabet becomes "_".
AnsiString CleanChr5Text(const QString& AText);
// Latin-1 in small letters; a character other than "0", "1", "x", "," becomes "0".
AnsiString CleanBitBinText(const QString& AText);
// Latin-1 ("?" beyond U+00FF); a byte of 128 or more becomes "_".
AnsiString ToAnsiText(const QString& AText);
// "$$" is "$", "$" and two hexadecimal digits (capitals) the character of that code.
QString UnescapeHexText(const QString& AText);
// The position of the first entry equal to the text (letter case counts), 0 when none is.
int EnumIndexOf(const TAStringList& AList, const QString& AText);

// Item lists: items each ending with ";", found through a pattern that is either a fixed item
// ("BLN;") or a prefix, "%%" for a number, and a suffix ("HT%%;"). An item starts at the start of
// the list or right after a ";". Searches are exact.
bool HasListItem(const AnsiString& AList, const AnsiString& APattern);
// The list without the items the pattern finds.
AnsiString RemoveListItem(const AnsiString& AList, const AnsiString& APattern);
// The pattern with "%%" replaced by the number's text (process format settings).
AnsiString MakeListItem(const AnsiString& APattern, double AValue);
// The number of the item; +infinity for "INF"; KTedsUndefinedValue when there is none.
double GetListItemValue(const AnsiString& AList, const AnsiString& APattern);

// The reversible scrambling of a template's lock password: 7-bit output of the input's length.
// Characters outside 7-bit ASCII do not come back. UnscrambleText raises ERangeError beyond 32767
// characters.
QString ScrambleText(const QString& AText);
QString UnscrambleText(const QString& AText);

} // namespace velmora::teds
