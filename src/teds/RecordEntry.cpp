// The value side of a TEDS record: coding by data type, limits, setters and hint texts.
#include "teds/RecordEntry.h"

#include "core/runtime/DateTime.h"
#include "core/runtime/RangeCheck.h"
#include "teds/TedsConstUnit.h"
#include "teds/TemplateArray.h"
#include "teds/TedsUtilsUnit.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace velmora::teds {

namespace {

// The codings hold at most 32 bits of a number.
std::int64_t RecordEntryPow2Minus1(std::int32_t ABits)
{
    // The clamp keeps the shift defined and the result from going negative: 0 bits or fewer give
    // 0, 8 bits give 255, and 32 bits or more give 4294967295.
    const std::int32_t bits = std::clamp(ABits, 0, 32);
    return (std::int64_t{1} << bits) - 1;
}

// The decimal separator comes from the process format settings, so the same value can read "1.5"
// or "1,5"; UpdateValueFromString accepts both.
QString RecordEntryFloatText(double AValue, int ADigits)
{
    return core::FloatToStrF(AValue, core::ffGeneral, ADigits, 0, core::FormatSettings());
}


} // namespace

TRecordEntry::TRecordEntry() { Clear(); }

void TRecordEntry::Clear()
{
    ID = " ";
    Description = " ";
    // The explicit type picks the integer kind of the variant. A record later typed as UnInt or
    // Enumerate but never given a value still holds -1, and CalcBitsFromValue then raises a range
    // error.
    Value = std::int64_t{-1};
    AccessLevel = 0;
    PUnit = " ";
    NoOfBits = 0;
    DataType = 0;
    StartValue = 0;
    Tolerance = 0;
    // Only the pointer is dropped; the list belongs to someone else and stays alive.
    Enum = nullptr;
    ID_Backup = " ";
    Value_Backup = std::int64_t{-1};
}

// The stored kind decides, not DataType. Numbers go through ValueAsStr, which does not call back
// here, so the two cannot recurse; an Enumerate value therefore arrives as its list text.
AnsiString TRecordEntry::ValueAnsi() const
{
    if (const auto* ansi = std::get_if<AnsiString>(&Value))
        return *ansi;
    if (const auto* text = std::get_if<QString>(&Value))
        return ToAnsiText(*text);
    return core::UnicodeToAnsi(ValueAsStr());
}

QString TRecordEntry::ValueUnicode() const
{
    if (const auto* text = std::get_if<QString>(&Value))
        return *text;
    if (const auto* ansi = std::get_if<AnsiString>(&Value))
        return core::AnsiToUnicode(*ansi);
    return ValueAsStr();
}

double TRecordEntry::ValueReal() const
{
    if (const auto* real = std::get_if<double>(&Value))
        return *real;
    if (const auto* integer = std::get_if<std::int64_t>(&Value))
        return static_cast<double>(*integer);
    // A text has no numeric reading here. NaN marks that, where a 0 could be taken for a real
    // value.
    return std::numeric_limits<double>::quiet_NaN();
}

std::int64_t TRecordEntry::ValueInteger() const
{
    if (const auto* integer = std::get_if<std::int64_t>(&Value))
        return *integer;
    // NaN and the infinities have no integer to round to and become 0, as a text does below.
    if (const auto* real = std::get_if<double>(&Value))
        return std::isfinite(*real) ? core::Round(*real) : 0;
    return 0;
}

// DataType alone chooses the coding, and the Value accessors convert whatever kind is stored.
// WriteTData takes BitSize bits of this result, so both methods must agree on the length for each
// type.
AnsiString TRecordEntry::CalcBitsFromValue() const
{
    switch (DataType) {
    case tdtDate:
        return DateStrToBits(ValueAnsi(), NoOfBits);
    case tdtUnInt:
    case tdtEnumerate: {
        // The check covers the 32 bits a coding can hold, not the width of this record. Keeping a
        // value within NoOfBits is the work of UpdateValueFromInteger, so a Value assigned
        // directly bypasses that limit.
        const std::int64_t value = ValueInteger();
        if (value < 0 || value > 4294967295LL)
            core::RangeError();
        return UnIntToBits(value, NoOfBits);
    }
    case tdtChr5:
        return StrToChr5Bits(ValueAnsi(), NoOfBits);
    case tdtASCII:
        return StrToAscii7Bits(ValueAnsi(), NoOfBits);
    case tdtUnicode:
        return StrToUnicodeBits(ValueUnicode(), NoOfBits);
    case tdtString5:
    case tdtString7:
    case tdtString16:
        // The width of the count is passed on as an 8-bit number. Without this check the cast
        // would turn a width of 256 into 0.
        if (NoOfBits < 0 || NoOfBits > 255)
            core::RangeError();
        if (DataType == tdtString5)
            return String5ToBits(ValueAnsi(), static_cast<std::uint8_t>(NoOfBits));
        if (DataType == tdtString7)
            return String7ToBits(ValueAnsi(), static_cast<std::uint8_t>(NoOfBits));
        return String16ToBits(ValueUnicode(), static_cast<std::uint8_t>(NoOfBits));
    case tdtConRelRes:
        return ConRelResToBits(ValueReal(), StartValue, Tolerance, NoOfBits);
    case tdtConRes:
        return ConResToBits(ValueReal(), StartValue, Tolerance, NoOfBits);
    case tdtSingle:
        return SingleToBits(ValueReal(), NoOfBits);
    case tdtBitBin:
        if (NoOfBits < 0 || NoOfBits > 255)
            core::RangeError();
        return BitBinToBits(ValueAnsi(), NoOfBits).left(NoOfBits);
    default:
        // An unknown type gives no bits although BitSize still answers NoOfBits; WriteTData fills
        // such a field with zeros, so the records behind it keep their positions.
        return AnsiString();
    }
}

// For the counted texts NoOfBits is the width of the count alone. A String7 with a 5-bit count and
// the text "ABC" takes 5 + 7 * 3 = 26 bits, so the size changes with the value.
std::int32_t TRecordEntry::BitSize() const
{
    switch (DataType) {
    case tdtString5:
        return NoOfBits + 5 * static_cast<std::int32_t>(ValueAnsi().size());
    case tdtString7:
        return NoOfBits + 7 * static_cast<std::int32_t>(ValueAnsi().size());
    case tdtString16:
        return NoOfBits + 16 * static_cast<std::int32_t>(ValueUnicode().size());
    default:
        return NoOfBits;
    }
}

std::int64_t TRecordEntry::MaxInt() const { return RecordEntryPow2Minus1(NoOfBits); }

double TRecordEntry::MaxConRes() const
{
    // The highest step is 2^N - 2, one below the code of all ones. With 8 bits, start 0 and
    // tolerance 0.5 the limit is 0.5 * 254 = 127.
    return StartValue + Tolerance * (static_cast<double>(RecordEntryPow2Minus1(NoOfBits)) - 1.0);
}

double TRecordEntry::MaxConRelRes() const
{
    // The steps grow geometrically by the factor 1 + 2t, again up to step 2^N - 2. With 3 bits,
    // start 1 and tolerance 0.5 the factor is 2 and the limit 2^6 = 64.
    return StartValue * std::pow(1.0 + 2.0 * Tolerance, static_cast<double>(RecordEntryPow2Minus1(NoOfBits)) - 1.0);
}

double TRecordEntry::ResConRelRes() const
{
    const double ratio = 1.0 + 2.0 * Tolerance;
    // This is the mean of the relative step up, ratio - 1, and the step down, 1 - 1 / ratio. A
    // tolerance of 0.05 gives a ratio of 1.1 and about 9.55 per cent.
    return (ratio - 1.0 / ratio) / 2.0 * 100.0;
}

std::int32_t TRecordEntry::MaxChars() const
{
    switch (DataType) {
    case tdtChr5:
        // The integer division drops a remainder that cannot hold a whole character: 18 bits hold
        // 3 characters of 5 bits.
        return NoOfBits / 5;
    case tdtASCII:
        return NoOfBits / 7;
    case tdtUnicode:
        return NoOfBits / 16;
    case tdtString5:
    case tdtString7:
    case tdtString16:
        // Limiting the width to 31 bits keeps the count inside a 32-bit signed result. A 5-bit
        // count allows 31 characters.
        return static_cast<std::int32_t>(std::min<std::int64_t>(RecordEntryPow2Minus1(std::min(NoOfBits, 31)),
                                                                std::numeric_limits<std::int32_t>::max()));
    case tdtBitBin:
        return NoOfBits / 2;
    default:
        return 0;
    }
}

QString TRecordEntry::ValueAsStr() const
{
    if (DataType == tdtEnumerate && Enum != nullptr) {
        // The index is tested before the list is read. UpdateValueFromInteger clamps to the bit
        // width, not to the list length, so an index past the last entry is possible; it falls
        // through and is shown as a number.
        if (const auto* index = std::get_if<std::int64_t>(&Value); index != nullptr && *index >= 0 && *index < Enum->Count())
            return (*Enum)[static_cast<int>(*index)];
    }
    if (const auto* integer = std::get_if<std::int64_t>(&Value))
        return core::IntToStr(*integer);
    if (const auto* real = std::get_if<double>(&Value))
        return RecordEntryFloatText(*real, 7);
    if (const auto* ansi = std::get_if<AnsiString>(&Value))
        return core::AnsiToUnicode(*ansi);
    // The other three kinds have returned above, so only the UTF-16 text is left.
    return std::get<QString>(Value);
}

QString TRecordEntry::InfoStr() const
{
    // One blank is what Clear stores, so an untouched description counts as none.
    if (Description.isEmpty() || Description == " ")
        return QString();
    QString text = core::AnsiToUnicode(Description) + QStringLiteral(": ") + ValueAsStr();
    if (!PUnit.isEmpty())
        text += QLatin1Char(' ') + core::AnsiToUnicode(PUnit);
    return text;
}

bool TRecordEntry::EnumFieldExists(const QString& AEnumVal) const
{
    return Enum != nullptr && Enum->Items().contains(AEnumVal, Qt::CaseSensitive);
}

void TRecordEntry::UpdateValueFromString(const QString& ANewValue)
{
    // A width of 0 marks a constant, as HintFormat words it, and no setter may replace its value.
    if (NoOfBits == 0)
        return;
    switch (DataType) {
    case tdtDate: {
        const core::TFormatSettings format = TedsDateFormat();
        core::TDateTime date = 0;
        if (!core::TryStrToDate(ANewValue, date, format))
            core::TryStrToDate(QStringLiteral("31.12.2099"), date, format);
        // Earlier days cannot be coded, so they are stored as the first day that can. Truncating
        // drops the time of day before the comparison.
        if (std::trunc(date) < core::EncodeDate(1998, 1, 1))
            Value = AnsiString("1.1.1998");
        else
            Value = core::UnicodeToAnsi(ANewValue);
        break;
    }
    case tdtUnInt: {
        std::int64_t number = 0;
        if (core::TryStrToInt64(ANewValue, number))
            UpdateValueFromInteger(number);
        else
            UpdateValueFromInteger(std::isfinite(StartValue) ? core::Round(StartValue) : 0);
        break;
    }
    case tdtChr5:
    case tdtString5:
        // The cut to MaxChars comes before the cleaning, so the limit counts characters as typed.
        Value = CleanChr5Text(ANewValue.left(MaxChars()));
        break;
    case tdtASCII:
    case tdtString7:
        // Here the escapes are resolved before the cut. In the other order the limit would count
        // the characters of an escape instead of the one it stands for, and could split it.
        Value = ToAnsiText(UnescapeHexText(ANewValue).left(MaxChars()));
        break;
    case tdtUnicode:
    case tdtString16:
        Value = UnescapeHexText(ANewValue).left(MaxChars());
        break;
    case tdtConRelRes:
    case tdtConRes:
    case tdtSingle: {
        // Only this exact spelling sets NaN directly. It has to be caught before the number
        // parsing, whose failure path would store the start value instead.
        if (ANewValue == QLatin1String("NAN")) {
            UpdateValueFromDouble(std::numeric_limits<double>::quiet_NaN());
            break;
        }
        const core::TFormatSettings& format = core::FormatSettings();
        QString text = ANewValue;
        // Comma and point both become the separator in force, so "1,5" and "1.5" read alike under
        // any settings. Neither can group thousands: "1,234" is read as 1.234.
        for (QChar& c : text) {
            if (c == QLatin1Char(',') || c == QLatin1Char('.'))
                c = format.DecimalSeparator;
        }
        double number = 0;
        UpdateValueFromDouble(core::TryStrToFloat(text, number, format) ? number : StartValue);
        break;
    }
    case tdtEnumerate:
        // Without a list the value becomes entry 0. A negative index would also end at 0 through
        // the clamp in UpdateValueFromInteger.
        UpdateValueFromInteger(Enum != nullptr ? EnumIndexOf(*Enum, ANewValue) : 0);
        break;
    case tdtBitBin:
        Value = CleanBitBinText(ANewValue.left(MaxChars()));
        break;
    default:
        break;
    }
}

void TRecordEntry::UpdateValueFromInteger(std::int64_t ANewValue)
{
    if (NoOfBits == 0 || (DataType != tdtUnInt && DataType != tdtEnumerate))
        return;
    // The upper limit follows from the width only: a 3-bit Enumerate accepts 0 to 7 even when its
    // list has five entries.
    Value = std::clamp(ANewValue, MinInt(), MaxInt());
}

void TRecordEntry::UpdateValueFromDouble(double ANewValue)
{
    // This return also protects the clamps below. With 0 bits the highest step would be -1, which
    // puts MaxConRes below MinConRes for a positive tolerance, and std::clamp needs ordered
    // limits.
    if (NoOfBits == 0)
        return;
    switch (DataType) {
    case tdtConRelRes:
        // NaN bypasses the clamp, which needs comparable values. The result has to be stored
        // first, because CalcBitsFromValue in the next step reads the member and takes no
        // argument.
        Value = std::isnan(ANewValue) ? ANewValue : std::clamp(ANewValue, MinConRelRes(), MaxConRelRes());
        // Coding the value and reading it back replaces it with one the bits can represent, so
        // editors show what will really be stored.
        Value = ConRelResFromBits(CalcBitsFromValue(), StartValue, Tolerance);
        break;
    case tdtConRes:
        Value = std::isnan(ANewValue) ? ANewValue : std::clamp(ANewValue, MinConRes(), MaxConRes());
        // The same round trip as for ConRelRes, on evenly spaced steps. With 8 bits, start 0 and
        // tolerance 0.5 an input of 200 is first clamped to 127, which is the last step and not
        // the input.
        Value = ConResFromBits(CalcBitsFromValue(), StartValue, Tolerance);
        break;
    case tdtSingle:
        // No limits and no snapping apply here: the value keeps its double precision until it is
        // coded.
        Value = ANewValue;
        break;
    default:
        break;
    }
}

QString TRecordEntry::HintBitLength() const { return core::IntToStr(BitSize()); }

QString TRecordEntry::HintDataType() const
{
    switch (DataType) {
    case tdtDate: return QStringLiteral("Date");
    case tdtUnInt: return QStringLiteral("UnInt");
    case tdtChr5: return QStringLiteral("Chr5[5bit]");
    case tdtASCII: return QStringLiteral("Ascii[7bit]");
    case tdtUnicode: return QStringLiteral("UniCode");
    case tdtString5: return QStringLiteral("String5");
    case tdtString7: return QStringLiteral("String7");
    case tdtString16: return QStringLiteral("String16");
    case tdtConRelRes: return QStringLiteral("ConRelRes");
    case tdtConRes: return QStringLiteral("ConRes");
    case tdtSingle: return QStringLiteral("Single");
    case tdtEnumerate: return QStringLiteral("Enumerate");
    case tdtBitBin: return QStringLiteral("BitBin");
    default: return QStringLiteral("Unknown");
    }
}

QString TRecordEntry::HintFormat() const
{
    // Computed once for all text types; it is 0 for the others, which do not use it.
    const QString chars = core::IntToStr(MaxChars());
    switch (DataType) {
    case tdtDate:
        return QStringLiteral("dd.mm.yyyy");
    // The limits make sense only for a record with bits; with a width of 0 the setters refuse any
    // change, so the hint names a constant instead.
    case tdtUnInt:
        if (NoOfBits == 0)
            return QStringLiteral("Constant unsigned integer");
        return QStringLiteral("Min: 0; Max: ") + core::IntToStr(MaxInt()) + QStringLiteral("; Res: 1");
    case tdtChr5:
        return QStringLiteral("Available characters: [A-Z] [SPACE] [,] [.] [/] [_] [@]; Min=Max chars: ") + chars;
    case tdtASCII:
        return QStringLiteral("Available characters: US-ASCII; Min=Max chars: ") + chars;
    case tdtUnicode:
        return QStringLiteral("Available characters: ISO/IEC 10646-1; Min=Max chars: ") + chars;
    case tdtString5:
        return QStringLiteral("Array of Chr5(5bit) characters: [A-Z] [SPACE] [,] [.] [/] [_] [@]; Min chars: 0; "
                              "Max chars: ") + chars;
    case tdtString7:
        return QStringLiteral("Array of ASCII(7bit) characters: US-ASCII; Min chars: 0; Max chars: ") + chars;
    case tdtString16:
        return QStringLiteral("Array of UniCode(16bit) characters: ISO/IEC 10646-1; Min chars: 0; Max chars: ") + chars;
    case tdtConRelRes:
        return QStringLiteral("Min: ") + RecordEntryFloatText(MinConRelRes(), 7) + QStringLiteral("; Max: ")
               + RecordEntryFloatText(MaxConRelRes(), 7) + QStringLiteral("; Tol: ")
               + RecordEntryFloatText(Tolerance, 7) + QStringLiteral("; Res: ")
               + RecordEntryFloatText(ResConRelRes(), 5) + QLatin1Char('%');
    case tdtConRes:
        // Steps of exactly 1 are shown as whole numbers. General format with 7 digits would turn
        // large limits into rounded or exponent texts, such as 4294967294 for a 32-bit record.
        if (Tolerance == 1.0) {
            const auto whole = [](double AValue) {
                // NaN and infinities cannot be rounded to an integer, so they take the floating
                // point text.
                return std::isfinite(AValue) ? core::IntToStr(core::Round(AValue)) : RecordEntryFloatText(AValue, 7);
            };
            return QStringLiteral("Min: ") + whole(MinConRes()) + QStringLiteral("; Max: ") + whole(MaxConRes())
                   + QStringLiteral("; Res: ") + whole(ResConRes());
        }
        return QStringLiteral("Min: ") + RecordEntryFloatText(MinConRes(), 7) + QStringLiteral("; Max: ")
               + RecordEntryFloatText(MaxConRes(), 7) + QStringLiteral("; Res: ")
               + RecordEntryFloatText(ResConRes(), 7);
    case tdtSingle:
        if (NoOfBits == 0)
            return QStringLiteral("Constant IEEE 754 based 4-byte single precision floating point number");
        return QStringLiteral("IEEE 754 based 4-byte single precision floating point number; Min: 1.5E-45; Max: 3.4E38");
    case tdtEnumerate:
        if (NoOfBits == 0)
            return QStringLiteral("Constant enumeration");
        return QStringLiteral("Click and pick from a list");
    case tdtBitBin:
        return QStringLiteral("Available characters: 2bits [1] [0] [x] [,]; Min=Max characters: ") + chars;
    default:
        return QStringLiteral("Unknown");
    }
}

} // namespace velmora::teds
