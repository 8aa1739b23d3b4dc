// Typed values of the settings document: each lives in the text of one child element. Numbers are
// written with "." and read with "." or ","; floats with 15 significant digits; reads start from
// the default and never raise for bad text.
#include "core/xml/XMLSetupUnit.h"

#include "core/xml/XMLSetupText.h"
#include "core/runtime/FormatSettingsUnit.h"
#include "core/runtime/Utils.h"

#include <QRegularExpression>

#include <algorithm>
#include <charconv>
#include <cerrno>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>

namespace velmora::core {

namespace {

// The invariant settings fix the separator as "." whatever the user's locale is, so a document
// written under one locale can be read under another.
QByteArray FloatText(double AValue) { return Utf8(FloatToStr(AValue, InvariantFormatSettings())); }

// Equality of a float with its default: NaN equals NaN, infinities by sign, non-zero values within
// the relative tolerance, zero only exactly.
bool SameFloat(double A, double B, double ATolerance)
{
    const bool nanA = std::isnan(A);
    const bool nanB = std::isnan(B);
    // NaN compares unequal even to itself, so it needs its own branch; without it a NaN value
    // would never match a NaN default.
    if (nanA || nanB)
        return nanA && nanB;
    const bool infA = std::isinf(A);
    const bool infB = std::isinf(B);
    // Infinities are settled before the tolerance test because subtracting two equal ones gives
    // NaN, which would fail every comparison.
    if (infA || infB)
        return infA && infB && std::signbit(A) == std::signbit(B);
    // The inner max makes the tolerance relative for magnitudes above 1 and absolute below. With
    // 0.0001, 200000 and 200010 match, since 10 is within 20, and 0.00001 matches 0.00002, since
    // the difference is under 0.0001 itself.
    if (A != 0.0 && B != 0.0)
        return std::fabs(A - B) <= std::max(ATolerance * std::min(std::fabs(A), std::fabs(B)), ATolerance);
    // At least one side is zero here, so 0 and 0.00005 differ although the tolerance above would
    // join them. Negative and positive zero still count as equal.
    return A == B;
}

// Reads through 64 bits and then checks the range of T, so an oversized number is refused rather
// than cut down: "300" for a byte fails instead of becoming 44. AValue is written only on success,
// which lets callers keep a default in place.
template <typename T>
bool ParseSetupInteger(const QString& AText, T& AValue)
{
    std::int64_t value = 0;
    if (!TryStrToInt64(AText, value))
        return false;
    // The lower bound is compared signed. The upper bound is compared unsigned and only for
    // positive values, because a negative value cast to unsigned would look like a huge one.
    if (value < static_cast<std::int64_t>(std::numeric_limits<T>::min()) ||
        (value > 0 && static_cast<std::uint64_t>(value) > static_cast<std::uint64_t>(std::numeric_limits<T>::max())))
        return false;
    AValue = static_cast<T>(value);
    return true;
}

// The value of an unsigned decimal (digits, at most one ".", an exponent "e" with an optional
// sign) of at most 2^53 without its point, scaled by at most 10^22: both factors are exact
// doubles, so one multiplication or division rounds the exact value correctly, as a full
// decimal reading would. False for every other decimal.
bool ExactShortDecimal(const char* AText, std::size_t ALength, double& AValue)
{
    // The table stops at 10^22 because that is the largest power of ten a double holds exactly; a
    // further entry would bring in a second rounding.
    static constexpr double kPowers[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                                         1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
    // The digits build one integer and scale counts the powers of ten it is off by. "12.5e3" gives
    // mantissa 125 and scale -1, the exponent raises scale to 2, and the result is 125 * 100 =
    // 12500.
    std::uint64_t mantissa = 0;
    int significant = 0;
    int scale = 0;
    bool afterPoint = false;
    std::size_t i = 0;
    for (; i < ALength && AText[i] != 'e'; ++i) {
        if (AText[i] == '.') {
            afterPoint = true;
            continue;
        }
        // This must come before the skipping of leading zeros: in "0.05" both places after the
        // point have to count, giving 5 with scale -2.
        if (afterPoint)
            --scale;
        // Leading zeros carry no value and do not use up the digit limit. Zeros after the first
        // other digit do count.
        if (mantissa == 0 && AText[i] == '0')
            continue;
        // Sixteen digits stay far below 2^64, so the accumulation cannot overflow. The tighter
        // limit of 2^53 is tested once all digits are in.
        if (++significant > 16)
            return false;
        mantissa = mantissa * 10 + static_cast<std::uint64_t>(AText[i] - '0');
    }
    if (i < ALength) {
        ++i;
        bool negativeExponent = false;
        if (i < ALength && (AText[i] == '-' || AText[i] == '+'))
            negativeExponent = AText[i++] == '-';
        int exponent = 0;
        for (; i < ALength; ++i) {
            exponent = exponent * 10 + (AText[i] - '0');
            // Stopping here keeps the int from overflowing on a long run of exponent digits; a
            // scale that large would be refused further down in any case, unless many decimals
            // offset it.
            if (exponent > 1000)
                return false;
        }
        scale += negativeExponent ? -exponent : exponent;
    }
    // Either limit being passed would make one of the two factors inexact, so the caller has to
    // use a full decimal reading instead.
    if (mantissa > (std::uint64_t{1} << 53) || scale < -22 || scale > 22)
        return false;
    const double m = static_cast<double>(mantissa);
    // A negative scale divides by the positive power, because 10^-n itself has no exact double. 5
    // with scale -2 is computed as 5 / 100.
    AValue = scale < 0 ? m / kPowers[-scale] : m * kPowers[scale];
    return true;
}

// A plain number read straight from the element's bytes, without a text made of them: blanks
// around it, a sign, decimal digits with at most one "." or ",", and an exponent. It gives the
// value the general reading gives the same text when the decimal separator is "." or ","
// (either then counts as one; a text of a sign and digits alone reads the same under any
// separator). False for any other text, a separator of another kind where one matters, a value
// beyond the range of a double and a text that ends in "308" (the printed +-DBL_MAX); the general
// reading decides those.
bool ReadPlainDouble(const QByteArray& AText, double& AValue)
{
    // The size test below keeps texts under this length, and each byte put into the buffer stands
    // for one byte of input, so the buffer cannot overrun.
    constexpr qsizetype kLongest = 64;
    const char* p = AText.constData();
    const char* end = p + AText.size();
    const qsizetype size = AText.size();
    // The "308" test looks only at the last three bytes, so an ordinary number such as 4.308 also
    // takes the general reading. That costs time but does not change the outcome.
    if (size >= kLongest || (size >= 3 && p[size - 3] == '3' && p[size - 2] == '0' && p[size - 1] == '8'))
        return false;
    // The cast matters where char is signed: bytes of multi-byte UTF-8 characters would be
    // negative there and would pass as blanks.
    while (p != end && static_cast<unsigned char>(*p) <= ' ')
        ++p;
    while (end != p && static_cast<unsigned char>(end[-1]) <= ' ')
        --end;
    if (p == end)
        return false;
    // The sign is kept apart because std::from_chars takes no leading "+", and it is applied at
    // the very end, so "-0" still gives a negative zero.
    const bool negative = *p == '-';
    if (*p == '-' || *p == '+')
        ++p;
    char ascii[kLongest];
    std::size_t length = 0;
    int digits = 0;
    bool decimal = false;
    for (; p != end; ++p) {
        if (*p >= '0' && *p <= '9') {
            ascii[length++] = *p;
            ++digits;
        } else if ((*p == '.' || *p == ',') && !decimal) {
            // A comma is stored as a point because both readers below know only the point. A
            // second separator ends the loop, so "1.234,5" leaves bytes over and is refused.
            ascii[length++] = '.';
            decimal = true;
        } else {
            break;
        }
    }
    // Refuses a lone sign or separator, and a text that starts with a letter such as "INF", which
    // ReadDoubleOf handles itself.
    if (digits == 0)
        return false;
    const bool exponent = p != end && (*p == 'e' || *p == 'E');
    if (exponent) {
        // An "E" is stored in lower case because ExactShortDecimal looks for "e" alone.
        ascii[length++] = 'e';
        ++p;
        if (p != end && (*p == '-' || *p == '+'))
            ascii[length++] = *p++;
        const char* const firstDigit = p;
        for (; p != end && *p >= '0' && *p <= '9'; ++p)
            ascii[length++] = *p;
        // An exponent mark without digits, as in "1e" or "1e+", makes the text malformed.
        // ExactShortDecimal does not check this and would read it as an exponent of zero.
        if (p == firstDigit)
            return false;
    }
    if (p != end)
        return false;
    // A sign and digits alone read the same whatever the separator is.
    if (decimal || exponent) {
        // The settings are asked only when a separator or an exponent is present, so plain
        // integers skip the lookup.
        const QChar separator = FormatSettings().DecimalSeparator;
        if (separator != QLatin1Char('.') && separator != QLatin1Char(','))
            return false;
    }
    double value = 0;
    // Short decimals take the single multiplication or division; longer ones go to
    // std::from_chars. An out-of-range result from it returns false, and since value is local, the
    // caller's AValue keeps what it held.
    if (!ExactShortDecimal(ascii, length, value)) {
        const std::from_chars_result read = std::from_chars(ascii, ascii + length, value);
        if (read.ptr != ascii + length || read.ec != std::errc())
            return false;
    }
    AValue = negative ? -value : value;
    return true;
}

// A float in the user's locale; a well-formed number beyond the double range is reported as
// overflow (AOverflow) with its sign in AValue instead of failing.
bool ParseLocaleFloat(const QString& AText, double& AValue, bool& AOverflow)
{
    AOverflow = false;
    if (TryStrToFloat(AText, AValue, FormatSettings()))
        return true;
    // The first reading refused the text, so what follows only separates a number that is too
    // large from text that is no number.
    const QChar sep = FormatSettings().DecimalSeparator;
    QString plain = AText.trimmed();
    plain.replace(sep, QLatin1Char('.'));
    // The pattern screens out what std::strtod would otherwise accept, such as hexadecimal
    // numbers, "inf" and "nan". Its matches are plain ASCII, so the conversion to Latin-1 below
    // loses nothing.
    static const QRegularExpression number(QStringLiteral("^[+-]?(\\d+\\.?\\d*|\\.\\d+)([eE][+-]?\\d+)?$"));
    if (!number.match(plain).hasMatch())
        return false;
    const QByteArray bytes = plain.toLatin1();
    // std::strtod sets errno on a range error but never clears it, so an older error would
    // otherwise be taken for an overflow.
    errno = 0;
    const double value = std::strtod(bytes.constData(), nullptr);
    // ERANGE may also be set for a number too close to zero, so the infinite result is what tells
    // an overflow. "1e400" ends here with positive infinity, which ReadDoubleOf clamps to DBL_MAX
    // and ReadSingle turns into an infinite float.
    if (errno == ERANGE && std::isinf(value)) {
        AOverflow = true;
        AValue = value;
        return true;
    }
    return false;
}

bool ParseBoolean(const QString& AText, bool& AValue)
{
    return TryStrToBool(AText, AValue);
}

// Writes "#RRGGBB" from a value that keeps red in its lowest byte, so 0x0080FF becomes "#FF8000".
// Bits above the lowest 24 are not written and do not survive a round trip.
QString ColorText(TColor AValue)
{
    const auto v = static_cast<std::uint32_t>(AValue);
    return QStringLiteral("#%1%2%3")
        .arg(v & 0xFF, 2, 16, QLatin1Char('0'))
        .arg((v >> 8) & 0xFF, 2, 16, QLatin1Char('0'))
        .arg((v >> 16) & 0xFF, 2, 16, QLatin1Char('0'))
        .toUpper();
}

QString GuidText(const QUuid& AValue)
{
    return AValue.toString(QUuid::WithBraces).toUpper();
}

bool ParseGuid(const QString& AText, QUuid& AValue)
{
    // QUuid::fromString is more lenient about the form, so the length and braces are checked
    // first: 32 digits, 4 hyphens and 2 braces make 38.
    if (AText.size() != 38 || !AText.startsWith(QLatin1Char('{')) || !AText.endsWith(QLatin1Char('}')))
        return false;
    const QUuid uuid = QUuid::fromString(AText);
    // A failed parse also comes back as the null UUID, so a null result is accepted only when the
    // text spells it out.
    if (uuid.isNull() && AText != QLatin1String("{00000000-0000-0000-0000-000000000000}"))
        return false;
    AValue = uuid;
    return true;
}

QString DateTimeText(TDateTime AValue)
{
    // A value at exactly midnight is written as a date alone. ParseDateTimeText treats the time
    // part as optional and fills in zeros, so both forms read back.
    if (TimeOf(AValue) == 0.0)
        return FormatDateTime(QStringLiteral("yyyy-mm-dd"), AValue, InvariantFormatSettings());
    return FormatDateTime(QStringLiteral("yyyy-mm-dd hh:nn:ss"), AValue, InvariantFormatSettings());
}

bool ParseDateTimeText(const QString& AText, TDateTime& AValue)
{
    // The anchored pattern fixes the number of digits and allows the time only as a whole, so
    // "2024-01-05 10:30" without seconds is refused.
    static const QRegularExpression form(
        QStringLiteral("^(\\d{4})-(\\d{2})-(\\d{2})(?: (\\d{2}):(\\d{2}):(\\d{2}))?$"));
    const QRegularExpressionMatch m = form.match(AText);
    if (!m.hasMatch())
        return false;
    // An unmatched time group is captured as an empty string, which stands for midnight. The
    // pattern checks digits, not ranges; whether the parts form a date is left to
    // TryEncodeDateTime, whose result is returned.
    const int hour = m.captured(4).isEmpty() ? 0 : m.captured(4).toInt();
    const int minute = m.captured(5).isEmpty() ? 0 : m.captured(5).toInt();
    const int second = m.captured(6).isEmpty() ? 0 : m.captured(6).toInt();
    return TryEncodeDateTime(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt(), hour, minute,
                             second, 0, AValue);
}

// Splits an array text into its items. The escaped form (starting with "\") was written for
// entries that hold ";": there "\;" is a ";" inside an entry and "\\" a backslash.
QStringList SplitArrayText(const QString& AText)
{
    // The plain form has no escapes, so a backslash inside an entry is an ordinary character
    // there. A split always yields at least one item, even for an empty text.
    if (!AText.startsWith(QLatin1Char('\\')))
        return AText.split(QLatin1Char(';'));
    QStringList items;
    QString current;
    // Starts behind the marker. The text \2;a\;b;c gives the items "2", "a;b" and "c".
    for (qsizetype i = 1; i < AText.size(); ++i) {
        const QChar c = AText.at(i);
        // The character after a backslash is taken literally, whatever it is. A backslash at the
        // very end has nothing to escape and is kept as itself.
        if (c == QLatin1Char('\\') && i + 1 < AText.size()) {
            current += AText.at(++i);
        } else if (c == QLatin1Char(';')) {
            items.append(current);
            current.clear();
        } else {
            current += c;
        }
    }
    // The last item has no ";" after it and would be lost without this.
    items.append(current);
    return items;
}

// Produces the count followed by the entries, the reverse of SplitArrayText. The escaped form is
// used only when an entry holds ";", so other arrays keep the plain form. ALength is written as
// given and has to match the number of items.
QString JoinArrayText(int ALength, const QStringList& AItems)
{
    bool escape = false;
    for (const QString& item : AItems) {
        // A backslash alone needs no escaping: the plain text starts with the count and so cannot
        // be mistaken for the escaped form.
        if (item.contains(QLatin1Char(';'))) {
            escape = true;
            break;
        }
    }
    QString text = QString::number(ALength);
    if (!escape) {
        for (const QString& item : AItems)
            text += QLatin1Char(';') + item;
        return text;
    }
    text.prepend(QLatin1Char('\\'));
    for (QString item : AItems) {
        // Backslashes are doubled before the semicolons are escaped; in the other order the
        // backslash added for a ";" would be doubled as well and the entry would be split on
        // reading.
        item.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
        item.replace(QLatin1Char(';'), QStringLiteral("\\;"));
        text += QLatin1Char(';') + item;
    }
    return text;
}

} // namespace

// Arrays have no default to compare with, so the element is written on each call, also for an
// array of length zero, whose text is "0".
PVzNode TXMLSetup::WriteArrayText(PVzNode ANode, const QString& AName, const QString& AText)
{
    PVzNode node = FindOrCreateTextNode(ANode, AName);
    SetNodeText(node, AText);
    return node;
}

// ---------------------------------------------------------------------------------------------
// Booleans and integers

PVzNode TXMLSetup::WriteBoolean(PVzNode ANode, const QString& AName, bool AValue, bool ADefault)
{
    // The comparison with ADefault and the search flag are passed on for WriteValueText to act on.
    // The reader falls back on its own ADefault when the element is absent, so both directions
    // need the same one.
    return WriteValueText(ANode, AName, AValue ? "True" : "False", AValue == ADefault, FSearchForExistingNodes);
}

// Without a default to compare against, this overload writes the element whatever the value is.
PVzNode TXMLSetup::WriteBoolean(PVzNode ANode, const QString& AName, bool AValue)
{
    PVzNode node = FindOrCreateTextNode(ANode, AName);
    SetNodeText(node, AValue ? QStringLiteral("True") : QStringLiteral("False"));
    return node;
}

void TXMLSetup::ReadBoolean(PVzNode ANode, const QString& AName, bool& AValue, bool ADefault)
{
    ReadBooleanOf(FindNode(ANode, AName), AValue, ADefault);
}

// Takes an element the caller has already located, which may be null. AValue is set to the default
// first, so each early exit and each unreadable text leaves the default behind.
void TXMLSetup::ReadBooleanOf(PVzNode AElement, bool& AValue, bool ADefault)
{
    AValue = ADefault;
    const PVzNode node = AElement;
    if (!node)
        return;
    // The words as written are neither integers nor floats; no text is needed for them.
    if (node->Value.compare("True", Qt::CaseInsensitive) == 0) {
        AValue = true;
        return;
    }
    if (node->Value.compare("False", Qt::CaseInsensitive) == 0) {
        AValue = false;
        return;
    }
    // Any other spelling goes through the general conversion; value is a separate variable so that
    // a failed attempt does not disturb the default in AValue.
    bool value = false;
    if (ParseBoolean(FromUtf8(node->Value), value))
        AValue = value;
}

// FWrite chooses the direction, so one sequence of Update calls can serve for both saving and
// loading, with names and defaults stated once. The other Update methods follow the same pattern.
void TXMLSetup::UpdateBoolean(PVzNode ANode, const QString& AName, bool& AValue, bool ADefault)
{
    if (FWrite)
        WriteBoolean(ANode, AName, AValue, ADefault);
    else
        ReadBoolean(ANode, AName, AValue, ADefault);
}

// Generates the Read and Update pair for one integer type. The Write method is spelled out by hand
// next to each use, and the generated Update calls it with four arguments, so its name and
// parameter order have to fit. A number outside the range of CType leaves the default, as does
// text that is no number.
#define VELMORA_INTEGER_VALUE(TypeName, CType, SearchExpr)                                                   \
    void TXMLSetup::Read##TypeName(PVzNode ANode, const QString& AName, CType& AValue, CType ADefault)       \
    {                                                                                                        \
        AValue = ADefault;                                                                                   \
        QString text;                                                                                        \
        CType value{};                                                                                       \
        if (ReadValueText(ANode, AName, text) && ParseSetupInteger(text, value))                                  \
            AValue = value;                                                                                  \
    }                                                                                                        \
    void TXMLSetup::Update##TypeName(PVzNode ANode, const QString& AName, CType& AValue, CType ADefault)     \
    {                                                                                                        \
        if (FWrite)                                                                                          \
            Write##TypeName(ANode, AName, AValue, ADefault);                                                 \
        else                                                                                                 \
            Read##TypeName(ANode, AName, AValue, ADefault);                                                  \
    }

// AAlwaysCreate acts on the search flag here, whereas in WriteLongWord it acts on the equality
// flag, so the two parameters are not interchangeable.
PVzNode TXMLSetup::WriteInteger(PVzNode ANode, const QString& AName, std::int32_t AValue, std::int32_t ADefault,
                                bool AAlwaysCreate)
{
    return WriteValueText(ANode, AName, QByteArray::number(AValue), AValue == ADefault,
                          FSearchForExistingNodes && !AAlwaysCreate);
}
VELMORA_INTEGER_VALUE(Integer, std::int32_t, )

PVzNode TXMLSetup::WriteCardinal(PVzNode ANode, const QString& AName, std::uint32_t AValue, std::uint32_t ADefault)
{
    return WriteValueText(ANode, AName, QByteArray::number(AValue), AValue == ADefault, FSearchForExistingNodes);
}
VELMORA_INTEGER_VALUE(Cardinal, std::uint32_t, )

PVzNode TXMLSetup::WriteLongWord(PVzNode ANode, const QString& AName, std::uint32_t AValue, std::uint32_t ADefault,
                                 bool AAlwaysCreate)
{
    // With AAlwaysCreate set, the value is reported as differing from the default even when it
    // equals it.
    return WriteValueText(ANode, AName, QByteArray::number(AValue), AValue == ADefault && !AAlwaysCreate,
                          FSearchForExistingNodes);
}

// Written out instead of generated because it returns the element it found. The result is null
// only when there is no such element; an unreadable number still returns the element, with the
// default in AValue.
PVzNode TXMLSetup::ReadLongWord(PVzNode ANode, const QString& AName, std::uint32_t& AValue, std::uint32_t ADefault)
{
    AValue = ADefault;
    PVzNode node = FindNode(ANode, AName);
    std::uint32_t value = 0;
    if (node && ParseSetupInteger(FromUtf8(node->Value), value))
        AValue = value;
    return node;
}

void TXMLSetup::UpdateLongWord(PVzNode ANode, const QString& AName, std::uint32_t& AValue, std::uint32_t ADefault)
{
    if (FWrite)
        WriteLongWord(ANode, AName, AValue, ADefault, false);
    else
        ReadLongWord(ANode, AName, AValue, ADefault);
}

PVzNode TXMLSetup::WriteSmallInt(PVzNode ANode, const QString& AName, std::int16_t AValue, std::int16_t ADefault)
{
    return WriteValueText(ANode, AName, QByteArray::number(AValue), AValue == ADefault, FSearchForExistingNodes);
}
VELMORA_INTEGER_VALUE(SmallInt, std::int16_t, )

PVzNode TXMLSetup::WriteWord(PVzNode ANode, const QString& AName, std::uint16_t AValue, std::uint16_t ADefault)
{
    return WriteValueText(ANode, AName, QByteArray::number(AValue), AValue == ADefault, FSearchForExistingNodes);
}
VELMORA_INTEGER_VALUE(Word, std::uint16_t, )

PVzNode TXMLSetup::WriteInt64(PVzNode ANode, const QString& AName, std::int64_t AValue, std::int64_t ADefault)
{
    // The cast selects the 64-bit overload of number regardless of which built-in type
    // std::int64_t is on the platform.
    return WriteValueText(ANode, AName, QByteArray::number(static_cast<qlonglong>(AValue)), AValue == ADefault,
                          FSearchForExistingNodes);
}
VELMORA_INTEGER_VALUE(Int64, std::int64_t, )

// Bytes, enumerations and characters look for an existing element even when
// SearchForExistingNodes is clear.
PVzNode TXMLSetup::WriteByte(PVzNode ANode, const QString& AName, std::uint8_t AValue, std::uint8_t ADefault)
{
    return WriteValueText(ANode, AName, QByteArray::number(AValue), AValue == ADefault, true);
}
VELMORA_INTEGER_VALUE(Byte, std::uint8_t, )

#undef VELMORA_INTEGER_VALUE

PVzNode TXMLSetup::WriteByte(PVzNode ANode, const QString& AName, std::uint8_t AValue, std::uint8_t ADefault,
                             const QStringList& AEnumArr)
{
    // Writes the name at the position of the value, or the bare number when the list is too short.
    // With three names, 1 gives the second name and 7 gives "7".
    const QString text = AValue < AEnumArr.size() ? AEnumArr.at(AValue) : QString::number(AValue);
    return WriteValueText(ANode, AName, Utf8(text), AValue == ADefault, true);
}

void TXMLSetup::ReadByte(PVzNode ANode, const QString& AName, std::uint8_t& AValue, std::uint8_t ADefault,
                         const QStringList& AEnumArr)
{
    AValue = ADefault;
    QString text;
    if (!ReadValueText(ANode, AName, text))
        return;
    // Names are compared without regard to case and before any number is tried, so a name made of
    // digits wins over its numeric meaning. The first of two equal names is taken.
    const QString upper = UpperCase(text);
    // The limit of 256 keeps the index within what a byte can hold.
    for (qsizetype i = 0; i < AEnumArr.size() && i < 256; ++i) {
        if (UpperCase(AEnumArr.at(i)) == upper) {
            AValue = static_cast<std::uint8_t>(i);
            return;
        }
    }
    // Accepts the numeric form that WriteByte uses for values without a name. The number only has
    // to fit a byte; it is not checked against the length of the list.
    std::uint8_t value = 0;
    if (ParseSetupInteger(text, value))
        AValue = value;
}

void TXMLSetup::UpdateByte(PVzNode ANode, const QString& AName, std::uint8_t& AValue, std::uint8_t ADefault,
                           const QStringList& AEnumArr)
{
    if (FWrite)
        WriteByte(ANode, AName, AValue, ADefault, AEnumArr);
    else
        ReadByte(ANode, AName, AValue, ADefault, AEnumArr);
}

PVzNode TXMLSetup::WriteChar(PVzNode ANode, const QString& AName, QChar AValue, QChar ADefault)
{
    return WriteValueText(ANode, AName, Utf8(QString(AValue)), AValue == ADefault, true);
}

void TXMLSetup::ReadChar(PVzNode ANode, const QString& AName, QChar& AValue, QChar ADefault)
{
    AValue = ADefault;
    QString text;
    // Only the first UTF-16 unit is used and the rest of the text is ignored. An empty element
    // keeps the default.
    if (ReadValueText(ANode, AName, text) && !text.isEmpty())
        AValue = text.at(0);
}

void TXMLSetup::UpdateChar(PVzNode ANode, const QString& AName, QChar& AValue, QChar ADefault)
{
    if (FWrite)
        WriteChar(ANode, AName, AValue, ADefault);
    else
        ReadChar(ANode, AName, AValue, ADefault);
}

// ---------------------------------------------------------------------------------------------
// Floats

PVzNode TXMLSetup::WriteSingle(PVzNode ANode, const QString& AName, float AValue, float ADefault)
{
    // The short text when it reads back as the same single; else (near the ends of the single
    // range, such as FLT_MAX, where 15 digits round beyond it) the value's exact 17 digits.
    QByteArray text = FloatText(static_cast<double>(AValue));
    // The range test must precede the cast, since converting a double beyond the float range is
    // undefined. FLT_MAX shows the case: its 15 digits are 3.40282346638529E38, slightly above it,
    // so the 17-digit text replaces them. Infinities and NaN skip the check and keep their short
    // text.
    double back = 0;
    if (std::isfinite(AValue) &&
        (!TryStrToFloat(FromUtf8(text), back, InvariantFormatSettings()) || !(std::fabs(back) <= FLT_MAX) ||
         static_cast<float>(back) != AValue))
        text = QByteArray::number(static_cast<double>(AValue), 'g', 17);
    // The default is compared by value rather than by text, with a tolerance of one part in ten
    // thousand above 1.
    return WriteValueText(ANode, AName, text, SameFloat(AValue, ADefault, 0.0001), FSearchForExistingNodes);
}

void TXMLSetup::ReadSingle(PVzNode ANode, const QString& AName, float& AValue, float ADefault)
{
    AValue = ADefault;
    QString text;
    if (!ReadValueText(ANode, AName, text))
        return;
    // The words for the infinities are matched exactly, case included, before any numeric parsing.
    if (text == QLatin1String("-INF")) {
        AValue = -std::numeric_limits<float>::infinity();
        return;
    }
    if (text == QLatin1String("INF")) {
        AValue = std::numeric_limits<float>::infinity();
        return;
    }
    double value = 0;
    bool overflow = false;
    // ParseLocaleFloat expects the decimal separator of the current settings, so the text passes
    // through ChangeComma first.
    if (!ParseLocaleFloat(ChangeComma(text), value, overflow))
        return;
    // Beyond FLT_MAX by less than half a unit it rounds to FLT_MAX (texts of 15 digits written
    // before); further out it is an infinity, never an undefined conversion.
    constexpr double roundsToMax = 3.4028235677973366e38; // FLT_MAX plus half a unit
    // For example, 3.40282346638529E38 lies above FLT_MAX but below the limit and reads as
    // FLT_MAX, while 1E39 reads as infinity. copysign carries the sign over in both cases.
    if (std::fabs(value) <= FLT_MAX)
        AValue = static_cast<float>(value);
    else if (std::fabs(value) < roundsToMax)
        AValue = std::copysign(FLT_MAX, static_cast<float>(value > 0 ? 1 : -1));
    else
        AValue = std::copysign(std::numeric_limits<float>::infinity(), static_cast<float>(value > 0 ? 1 : -1));
}

void TXMLSetup::UpdateSingle(PVzNode ANode, const QString& AName, float& AValue, float ADefault)
{
    if (FWrite)
        WriteSingle(ANode, AName, AValue, ADefault);
    else
        ReadSingle(ANode, AName, AValue, ADefault);
}

PVzNode TXMLSetup::WriteDouble(PVzNode ANode, const QString& AName, double AValue, double ADefault)
{
    // Fifteen digits do not hold every double exactly: 0.1 + 0.2 is written as 0.3. The tolerance
    // of 1e-12 for the default is wider than that loss for values around 1.
    return WriteValueText(ANode, AName, FloatText(AValue), SameFloat(AValue, ADefault, 0.000000000001),
                          FSearchForExistingNodes);
}

void TXMLSetup::ReadDouble(PVzNode ANode, const QString& AName, double& AValue, double ADefault)
{
    ReadDoubleOf(FindNode(ANode, AName), AValue, ADefault);
}

// Tries the quick byte reading first and falls back in stages: the special words, the printed
// extremes, then the general locale reading. The default set at the start survives unless one of
// the stages succeeds.
void TXMLSetup::ReadDoubleOf(PVzNode AElement, double& AValue, double ADefault)
{
    AValue = ADefault;
    const PVzNode node = AElement;
    if (!node)
        return;
    // AValue can be passed directly because ReadPlainDouble writes to it only when it returns
    // true.
    if (ReadPlainDouble(node->Value, AValue))
        return;
    QString text = FromUtf8(node->Value);
    if (text == QLatin1String("-INF")) {
        AValue = -std::numeric_limits<double>::infinity();
        return;
    }
    if (text == QLatin1String("INF")) {
        AValue = std::numeric_limits<double>::infinity();
        return;
    }
    if (text == QLatin1String("NAN")) {
        AValue = std::numeric_limits<double>::quiet_NaN();
        return;
    }
    text = ChangeComma(text);
    // The largest double printed with 15 digits is above the largest double and would overflow.
    // Both of its texts end in the exponent 308, so only such a text is compared with them.
    if (text.endsWith(QLatin1String("308"))) {
        // The text has been through ChangeComma, so the extremes are printed with the same current
        // settings to make the strings comparable.
        if (text == FloatToStr(DBL_MAX, FormatSettings())) {
            AValue = DBL_MAX;
            return;
        }
        if (text == FloatToStr(-DBL_MAX, FormatSettings())) {
            AValue = -DBL_MAX;
            return;
        }
    }
    double value = 0;
    bool overflow = false;
    if (!ParseLocaleFloat(text, value, overflow))
        return;
    // A numeric text beyond the range, such as "1e400", arrives here as infinity and becomes
    // DBL_MAX; only the word "INF" yields an infinity. NaN has no place in an ordering and is
    // passed by.
    if (!std::isnan(value))
        value = std::clamp(value, -DBL_MAX, DBL_MAX);
    AValue = value;
}

void TXMLSetup::UpdateDouble(PVzNode ANode, const QString& AName, double& AValue, double ADefault)
{
    if (FWrite)
        WriteDouble(ANode, AName, AValue, ADefault);
    else
        ReadDouble(ANode, AName, AValue, ADefault);
}

// ---------------------------------------------------------------------------------------------
// Colours and GUIDs

PVzNode TXMLSetup::WriteColor(PVzNode ANode, const QString& AName, TColor AValue, TColor ADefault)
{
    return WriteValueText(ANode, AName, Utf8(ColorText(AValue)), AValue == ADefault, FSearchForExistingNodes);
}

// Replaces AValue with the default only when the text looks like a colour but has bad digits. A
// null node, another length or a missing "#" leaves AValue as it is, so a direct caller has to set
// it beforehand, as ReadColor does.
void TXMLSetup::ReadColorFromNode(PVzNode ANode, TColor& AValue, TColor ADefault)
{
    if (!ANode)
        return;
    const QString text = Trim(FromUtf8(ANode->Value));
    if (text.size() != 7 || text.at(0) != QLatin1Char('#'))
        return;
    bool okR = false;
    bool okG = false;
    bool okB = false;
    const uint r = text.mid(1, 2).toUInt(&okR, 16);
    const uint g = text.mid(3, 2).toUInt(&okG, 16);
    const uint b = text.mid(5, 2).toUInt(&okB, 16);
    // toUInt accepts a leading sign or blank; a pair must be two hexadecimal digits.
    static const QRegularExpression hex(QStringLiteral("^#[0-9A-Fa-f]{6}$"));
    if (!okR || !okG || !okB || !hex.match(text).hasMatch()) {
        AValue = ADefault;
        return;
    }
    // Puts red back into the lowest byte, the reverse of ColorText: "#FF8000" gives 255 + 256 *
    // 128 + 0 = 33023, which is 0x0080FF.
    AValue = static_cast<TColor>(r + 256 * g + 65536 * b);
}

void TXMLSetup::ReadColor(PVzNode ANode, const QString& AName, TColor& AValue, TColor ADefault)
{
    AValue = ADefault;
    ReadColorFromNode(FindNode(ANode, AName), AValue, ADefault);
}

void TXMLSetup::UpdateColor(PVzNode ANode, const QString& AName, TColor& AValue, TColor ADefault)
{
    if (FWrite)
        WriteColor(ANode, AName, AValue, ADefault);
    else
        ReadColor(ANode, AName, AValue, ADefault);
}

PVzNode TXMLSetup::WriteGUID(PVzNode ANode, const QString& AName, const QUuid& AValue, const QUuid& ADefault)
{
    return WriteValueText(ANode, AName, Utf8(GuidText(AValue)), AValue == ADefault, FSearchForExistingNodes);
}

// Text that is not a braced 38-character GUID leaves the default in place; the comparison in
// ParseGuid allows no surrounding blanks.
void TXMLSetup::ReadGUID(PVzNode ANode, const QString& AName, QUuid& AValue, const QUuid& ADefault)
{
    AValue = ADefault;
    QString text;
    QUuid value;
    if (ReadValueText(ANode, AName, text) && ParseGuid(text, value))
        AValue = value;
}

void TXMLSetup::UpdateGUID(PVzNode ANode, const QString& AName, QUuid& AValue, const QUuid& ADefault)
{
    if (FWrite)
        WriteGUID(ANode, AName, AValue, ADefault);
    else
        ReadGUID(ANode, AName, AValue, ADefault);
}

// ---------------------------------------------------------------------------------------------
// Date-times

PVzNode TXMLSetup::WriteDateTime(PVzNode ANode, const QString& AName, TDateTime AValue)
{
    // Date-times take no default, so the element is written whatever the value is.
    PVzNode node = FindOrCreateTextNode(ANode, AName);
    SetNodeText(node, DateTimeText(AValue));
    return node;
}

void TXMLSetup::ReadDateTime(PVzNode ANode, const QString& AName, TDateTime& AValue)
{
    // Zero takes the role of the default: an absent element and a malformed text both end with it,
    // whatever AValue held before.
    AValue = 0;
    QString text;
    TDateTime value = 0;
    if (ReadValueText(ANode, AName, text) && ParseDateTimeText(text, value))
        AValue = value;
}

void TXMLSetup::UpdateDateTime(PVzNode ANode, const QString& AName, TDateTime& AValue)
{
    if (FWrite)
        WriteDateTime(ANode, AName, AValue);
    else
        ReadDateTime(ANode, AName, AValue);
}

// ---------------------------------------------------------------------------------------------
// Arrays

namespace {

// Reads the items of an array text: the count first, then at most ARoom entries through
// AParseItem (false stops the read quietly). Returns the count found in the text, or -1.
template <typename F>
int ReadArrayItems(const QString& AText, int ARoom, F AParseItem)
{
    const QStringList items = SplitArrayText(AText);
    std::int32_t count = 0;
    // Without a readable count nothing is stored. -1 marks this, so a caller can tell it from an
    // empty array with a count of 0.
    if (items.isEmpty() || !TryStrToInt(items.at(0), count))
        return -1;
    for (int i = 0; i < count; ++i) {
        // The count in the text is not relied on for access: both the caller's room and the items
        // present bound the loop. "3;10;20" with room for 8 stores 10 and 20, stops at the third
        // entry and still returns 3.
        if (i >= ARoom || i + 1 >= items.size())
            break;
        // Item 0 is the count, so entry i sits at position i + 1.
        if (!AParseItem(i, items.at(i + 1)))
            break;
    }
    return count;
}

template <typename T>
QString IntegerArrayText(const T* AArray, int ALength)
{
    QStringList items;
    for (int i = 0; i < ALength; ++i)
        items.append(QString::number(AArray[i]));
    return JoinArrayText(ALength, items);
}

// An entry that is no number or does not fit T ends the read. Entries before it are already
// stored, and those from it onwards keep the caller's values.
template <typename T>
int ReadIntegerItems(const QString& AText, T* AArray, int ARoom)
{
    return ReadArrayItems(AText, ARoom, [&](int AIndex, const QString& AItem) {
        T value{};
        if (!ParseSetupInteger(TXMLSetup::ChangeComma(AItem), value))
            return false;
        AArray[AIndex] = value;
        return true;
    });
}

} // namespace

// Generates Write, Read and Update for arrays of one integer type. There is no default: elements
// that the text does not supply stay as they were, so the caller fills the array before reading.
// Update passes ALength as the length when writing and as the room when reading.
#define VELMORA_INTEGER_ARRAY(TypeName, CType)                                                                \
    PVzNode TXMLSetup::Write##TypeName##Array(PVzNode ANode, const QString& AName, const CType* AArray,       \
                                              int ALength)                                                    \
    {                                                                                                         \
        return WriteArrayText(ANode, AName, IntegerArrayText(AArray, ALength));                               \
    }                                                                                                         \
    void TXMLSetup::Read##TypeName##Array(PVzNode ANode, const QString& AName, CType* AArray, int ARoom)      \
    {                                                                                                         \
        QString text;                                                                                         \
        if (ReadValueText(ANode, AName, text))                                                                \
            ReadIntegerItems(text, AArray, ARoom);                                                            \
    }                                                                                                         \
    void TXMLSetup::Update##TypeName##Array(PVzNode ANode, const QString& AName, CType* AArray, int ALength)  \
    {                                                                                                         \
        if (FWrite)                                                                                           \
            Write##TypeName##Array(ANode, AName, AArray, ALength);                                            \
        else                                                                                                  \
            Read##TypeName##Array(ANode, AName, AArray, ALength);                                             \
    }

VELMORA_INTEGER_ARRAY(Byte, std::uint8_t)
VELMORA_INTEGER_ARRAY(SmallInt, std::int16_t)
VELMORA_INTEGER_ARRAY(Word, std::uint16_t)
VELMORA_INTEGER_ARRAY(Integer, std::int32_t)
VELMORA_INTEGER_ARRAY(Int64, std::int64_t)

#undef VELMORA_INTEGER_ARRAY

void TXMLSetup::ReadByteArrayEx(PVzNode ANode, const QString& AName, std::uint8_t* AArray, int& ALength)
{
    QString text;
    if (!ReadValueText(ANode, AName, text))
        return;
    // ALength comes in as the room of the array and goes out as the count named in the text, not
    // the number of entries stored. It is left alone when the count is unreadable.
    const int count = ReadIntegerItems(text, AArray, ALength);
    if (count >= 0)
        ALength = count;
}

PVzNode TXMLSetup::WriteBoolArray(PVzNode ANode, const QString& AName, const bool* AArray, int ALength)
{
    QStringList items;
    // Entries are written as 1 and 0, unlike the words used for a single Boolean.
    for (int i = 0; i < ALength; ++i)
        items.append(AArray[i] ? QStringLiteral("1") : QStringLiteral("0"));
    return WriteArrayText(ANode, AName, JoinArrayText(ALength, items));
}

void TXMLSetup::ReadBoolArray(PVzNode ANode, const QString& AName, bool* AArray, int ARoom)
{
    QString text;
    if (!ReadValueText(ANode, AName, text))
        return;
    ReadArrayItems(text, ARoom, [&](int AIndex, const QString& AItem) {
        std::int32_t value = 0;
        if (!TryStrToInt(ChangeComma(AItem), value))
            return false;
        // Only the lowest byte decides, so 257 reads as true and 256 as false.
        AArray[AIndex] = (value & 0xFF) != 0;
        return true;
    });
}

void TXMLSetup::UpdateBoolArray(PVzNode ANode, const QString& AName, bool* AArray, int ALength)
{
    if (FWrite)
        WriteBoolArray(ANode, AName, AArray, ALength);
    else
        ReadBoolArray(ANode, AName, AArray, ALength);
}

PVzNode TXMLSetup::WriteSingleArray(PVzNode ANode, const QString& AName, const float* AArray, int ALength)
{
    QStringList items;
    for (int i = 0; i < ALength; ++i)
        items.append(FloatToStr(static_cast<double>(AArray[i]), InvariantFormatSettings()));
    return WriteArrayText(ANode, AName, JoinArrayText(ALength, items));
}

// The result tells whether the element's text could be read, not whether its entries were numbers.
bool TXMLSetup::ReadSingleArray(PVzNode ANode, const QString& AName, float* AArray, int ARoom)
{
    QString text;
    if (!ReadValueText(ANode, AName, text))
        return false;
    ReadArrayItems(text, ARoom, [&](int AIndex, const QString& AItem) {
        double value = 0;
        // An entry that is unreadable or beyond the float range is passed over and keeps the
        // caller's value, while the read goes on. Later entries therefore stay at their own
        // positions, unlike in the integer arrays, where the first bad entry ends the read.
        if (TryStrToFloat(ChangeComma(AItem), value, FormatSettings()) && !(std::fabs(value) > FLT_MAX))
            AArray[AIndex] = static_cast<float>(value);
        return true;
    });
    return true;
}

void TXMLSetup::UpdateSingleArray(PVzNode ANode, const QString& AName, float* AArray, int ALength)
{
    if (FWrite)
        WriteSingleArray(ANode, AName, AArray, ALength);
    else
        ReadSingleArray(ANode, AName, AArray, ALength);
}

PVzNode TXMLSetup::WriteDoubleArray(PVzNode ANode, const QString& AName, const double* AArray, int ALength)
{
    QStringList items;
    for (int i = 0; i < ALength; ++i)
        items.append(FloatToStr(AArray[i], InvariantFormatSettings()));
    return WriteArrayText(ANode, AName, JoinArrayText(ALength, items));
}

bool TXMLSetup::ReadDoubleArray(PVzNode ANode, const QString& AName, double* AArray, int ARoom)
{
    QString text;
    if (!ReadValueText(ANode, AName, text))
        return false;
    // Bad entries are skipped as in ReadSingleArray, but without a range test, since the value is
    // already a double.
    ReadArrayItems(text, ARoom, [&](int AIndex, const QString& AItem) {
        double value = 0;
        if (TryStrToFloat(ChangeComma(AItem), value, FormatSettings()))
            AArray[AIndex] = value;
        return true;
    });
    return true;
}

void TXMLSetup::UpdateDoubleArray(PVzNode ANode, const QString& AName, double* AArray, int ALength)
{
    if (FWrite)
        WriteDoubleArray(ANode, AName, AArray, ALength);
    else
        ReadDoubleArray(ANode, AName, AArray, ALength);
}

PVzNode TXMLSetup::WriteColorArray(PVzNode ANode, const QString& AName, const TColor* AArray, int ALength)
{
    QStringList items;
    // Each entry uses the same "#RRGGBB" text as a single colour, which contains no ";" and so
    // keeps the plain array form.
    for (int i = 0; i < ALength; ++i)
        items.append(ColorText(AArray[i]));
    return WriteArrayText(ANode, AName, JoinArrayText(ALength, items));
}

PVzNode TXMLSetup::WriteGUIDArray(PVzNode ANode, const QString& AName, const QUuid* AArray, int ALength)
{
    QStringList items;
    for (int i = 0; i < ALength; ++i)
        items.append(GuidText(AArray[i]));
    return WriteArrayText(ANode, AName, JoinArrayText(ALength, items));
}

void TXMLSetup::ReadGUIDArray(PVzNode ANode, const QString& AName, QUuid* AArray, int ARoom)
{
    QString text;
    if (!ReadValueText(ANode, AName, text))
        return;
    ReadArrayItems(text, ARoom, [&](int AIndex, const QString& AItem) {
        QUuid value;
        // A malformed GUID ends the read; the entries from there on keep what the array held.
        if (!ParseGuid(AItem, value))
            return false;
        AArray[AIndex] = value;
        return true;
    });
}

void TXMLSetup::UpdateGUIDArray(PVzNode ANode, const QString& AName, std::vector<QUuid>& AArray)
{
    if (FWrite) {
        WriteGUIDArray(ANode, AName, AArray.data(), static_cast<int>(AArray.size()));
        return;
    }
    QString text;
    // An absent element leaves the vector unchanged, both in size and in content.
    if (!ReadValueText(ANode, AName, text))
        return;
    // The array is sized by the items the text holds, never by its count alone: a count far
    // beyond them must not allocate memory for entries that are not there.
    const qsizetype present = SplitArrayText(text).size() - 1;
    // A text with a count of 5 but two entries gives a size of 2, and a negative count gives 0.
    // present is never negative, because a split yields at least one item, so the bounds of the
    // clamp stay in order.
    const int count = static_cast<int>(
        std::clamp<qsizetype>(ReadArraySize(ANode, AName), 0, std::min<qsizetype>(present, std::numeric_limits<int>::max())));
    // The vector gets its size before the read because ReadGUIDArray writes through the raw
    // pointer. Filling it with null UUIDs also gives a defined value to entries after a malformed
    // one.
    AArray.assign(static_cast<std::size_t>(count), QUuid());
    ReadGUIDArray(ANode, AName, AArray.data(), count);
}

// Entries are free text and may hold ";", which is where the escaped form of JoinArrayText comes
// into use.
PVzNode TXMLSetup::WriteStringArray(PVzNode ANode, const QString& AName, const QString* AArray, int ALength)
{
    QStringList items;
    for (int i = 0; i < ALength; ++i)
        items.append(AArray[i]);
    return WriteArrayText(ANode, AName, JoinArrayText(ALength, items));
}

void TXMLSetup::ReadStringArray(PVzNode ANode, const QString& AName, QString* AArray, int ARoom)
{
    QString text;
    if (!ReadValueText(ANode, AName, text))
        return;
    // Each string is accepted, including an empty one, so only the count, the room and the items
    // present limit this read.
    ReadArrayItems(text, ARoom, [&](int AIndex, const QString& AItem) {
        AArray[AIndex] = AItem;
        return true;
    });
}

PVzNode TXMLSetup::WriteAnsiStringArray(PVzNode ANode, const QString& AName, const AnsiString* AArray, int ALength)
{
    QStringList items;
    // The document text is built as Unicode, so the entries are converted here and converted back
    // in ReadAnsiStringArray.
    for (int i = 0; i < ALength; ++i)
        items.append(AnsiToUnicode(AArray[i]));
    return WriteArrayText(ANode, AName, JoinArrayText(ALength, items));
}

void TXMLSetup::ReadAnsiStringArray(PVzNode ANode, const QString& AName, AnsiString* AArray, int ARoom)
{
    QString text;
    if (!ReadValueText(ANode, AName, text))
        return;
    ReadArrayItems(text, ARoom, [&](int AIndex, const QString& AItem) {
        AArray[AIndex] = UnicodeToAnsi(AItem);
        return true;
    });
}

// Returns the count as the text states it, which can be negative or larger than the number of
// entries, and 0 when it cannot be read. A caller that allocates by it should bound it first, as
// UpdateGUIDArray does.
int TXMLSetup::ReadArraySize(PVzNode ANode, const QString& AName)
{
    QString text;
    if (!ReadValueText(ANode, AName, text))
        return 0;
    const QStringList items = SplitArrayText(text);
    std::int32_t count = 0;
    if (items.isEmpty() || !TryStrToInt(items.at(0), count))
        return 0;
    return count;
}

// ---------------------------------------------------------------------------------------------
// String lists, fonts, channel index strings

void TXMLSetup::WriteStringList(PVzNode ANode, const QString& AName, const QStringList& AStringList)
{
    if (!ANode)
        return;
    // The old group goes before the test for an empty list. In the other order, saving an emptied
    // list would leave the former items in the document.
    DeleteNode(ANode, AName);
    if (AStringList.isEmpty())
        return;
    PVzNode group = CreateNode(ANode, AName, true);
    for (qsizetype i = 0; i < AStringList.size(); ++i) {
        // Each string gets its own "Item" element, so no separator or escaping is needed. The
        // Index attribute numbers the items from 0.
        PVzNode item = CreateNodeWithText(group, QStringLiteral("Item"), AStringList.at(i));
        NodeAddAttribute(item, NewNode(QByteArrayLiteral("Index"), QByteArray::number(i)));
    }
}

void TXMLSetup::ReadStringList(PVzNode ANode, const QString& AName, QStringList& AStringList)
{
    AStringList.clear();
    PVzNode group = FindNode(ANode, AName);
    const std::int32_t count = NodeChildCount(group);
    // The items are taken in document order; the Index attribute is not consulted, so reordering
    // the elements reorders the list.
    for (std::int32_t i = 0; i < count; ++i)
        AStringList.append(FromUtf8(NodeChild(group, i)->Value));
}

void TXMLSetup::UpdateStringList(PVzNode ANode, const QString& AName, QStringList& AList)
{
    if (FWrite)
        WriteStringList(ANode, AName, AList);
    else
        ReadStringList(ANode, AName, AList);
}

void TXMLSetup::UpdateFont(PVzNode ANode, const QString& AName, TFont& AFont)
{
    // A missing element is created only when writing. On reading, AFont then stays entirely
    // untouched; the defaults below apply just to values missing inside an existing element.
    PVzNode node = FindNode(ANode, AName);
    if (!node && FWrite)
        node = CreateNode(ANode, AName);
    if (!node)
        return;
    if (FWrite) {
        // These defaults are repeated in the reading half below and must be changed in both places
        // together.
        WriteString(node, QStringLiteral("Name"), AFont.Name, QStringLiteral("Arial"));
        WriteInteger(node, QStringLiteral("Color"), AFont.Color, 0);
        WriteInteger(node, QStringLiteral("Size"), AFont.Size, 9);
        WriteBoolean(node, QStringLiteral("Bold"), AFont.Style.Contains(fsBold), false);
        WriteBoolean(node, QStringLiteral("Italic"), AFont.Style.Contains(fsItalic), false);
        WriteBoolean(node, QStringLiteral("Underline"), AFont.Style.Contains(fsUnderline), false);
        return;
    }
    ReadString(node, QStringLiteral("Name"), AFont.Name, QStringLiteral("Arial"));
    ReadInteger(node, QStringLiteral("Color"), AFont.Color, 0);
    ReadInteger(node, QStringLiteral("Size"), AFont.Size, 9);
    // The flags read below can only add a style, so styles left from before have to be cleared
    // first. The shared flag needs no reset in between, because ReadBoolean starts by setting it
    // to the default.
    AFont.Style.Clear();
    bool flag = false;
    ReadBoolean(node, QStringLiteral("Bold"), flag, false);
    if (flag)
        AFont.Style.Include(fsBold);
    ReadBoolean(node, QStringLiteral("Italic"), flag, false);
    if (flag)
        AFont.Style.Include(fsItalic);
    ReadBoolean(node, QStringLiteral("Underline"), flag, false);
    if (flag)
        AFont.Style.Include(fsUnderline);
}

// Joins the indices from level 0 up to ALevel: the first is followed by ":" and left out when it
// is 0, the others are separated by ";". {2, 5, 7} at level 2 gives "2:5;7", and {0, 5, 7} gives
// "5;7".
QString TXMLSetup::IndexToString(int ALevel, std::span<const int> AIndex, bool AUseDescr)
{
    VELMORA_ASSERT(ALevel >= 0 && static_cast<std::size_t>(ALevel) < AIndex.size());
    // Descriptions need both the request and an assigned handler; otherwise the numbers are used,
    // even if descriptions were asked for.
    if (!AUseDescr || !OnGetIndexDescr) {
        QString text;
        if (AIndex[0] != 0)
            text = QString::number(AIndex[0]) + QLatin1Char(':');
        if (ALevel >= 1)
            text += QString::number(AIndex[1]);
        for (int level = 2; level <= ALevel; ++level)
            text += QLatin1Char(';') + QString::number(AIndex[level]);
        return text;
    }
    // With level 0 alone the list would have a single entry, so returning here also keeps the
    // access to descr.at(1) below within bounds.
    if (ALevel == 0)
        return QStringLiteral("-");
    QStringList descr;
    // The handler receives one empty string per level, so it can assign by index.
    for (int i = 0; i <= ALevel; ++i)
        descr.append(QString());
    OnGetIndexDescr(this, ALevel, AIndex, descr);
    // The handler may have shortened the list; padding it again keeps each at() call below valid.
    while (descr.size() <= ALevel)
        descr.append(QString());
    QString text;
    // Whether the first part appears still depends on the number, not on its description.
    if (AIndex[0] != 0)
        text = descr.at(0) + QLatin1Char(':');
    text += descr.at(1);
    for (int level = 2; level <= ALevel; ++level)
        text += QLatin1Char(';') + descr.at(level);
    return text;
}

PVzNode TXMLSetup::WriteChIndexV6(PVzNode ANode, const QString& AName, int ALevel, std::span<const int> AIndex)
{
    PVzNode node = FindOrCreateTextNode(ANode, AName);
    // Asks for descriptions, so the text depends on the handler assigned at the time and falls
    // back to numbers without one.
    SetNodeText(node, IndexToString(ALevel, AIndex, true));
    return node;
}

PVzNode TXMLSetup::WriteIndexV6(PVzNode ANode, const QString& AName, int ALevel, std::span<const int> AIndex)
{
    PVzNode node = FindOrCreateTextNode(ANode, AName);
    // Writes the numbers even when a description handler is assigned.
    SetNodeText(node, IndexToString(ALevel, AIndex, false));
    return node;
}

} // namespace velmora::core
