// One record of a TEDS template: identifier, description, a tagged value (integer, real, 8-bit or
// UTF-16 text), data type and bit width, with the coding of the thirteen data types into bits, the
// limits and resolution that follow from the width, the setters that clamp and snap values to the
// coded grid, and the hint and information texts of editors. A record belongs to its template and
// is used on that template's thread; the number texts read the process format settings.
#pragma once

#include "core/runtime/SysUtils.h"
#include "teds/TedsTemplateConsts.h"

#include <QString>

#include <cstdint>
#include <variant>

namespace velmora::teds {

class TAStringList;
using core::AnsiString;

// The value of a record: an integer (UnInt, Enumerate, select cases), a real (ConRelRes, ConRes,
// Single), an 8-bit text (Date, Chr5, ASCII, String5, String7, BitBin) or a UTF-16 text (Unicode,
// String16). Rebuilding and the access by ID tell the kinds apart.
using TRecordValue = std::variant<std::int64_t, double, AnsiString, QString>;

inline bool RecordValueIsInteger(const TRecordValue& AValue) { return std::holds_alternative<std::int64_t>(AValue); }
inline bool RecordValueIsReal(const TRecordValue& AValue) { return std::holds_alternative<double>(AValue); }
inline bool RecordValueIsAnsi(const TRecordValue& AValue) { return std::holds_alternative<AnsiString>(AValue); }
inline bool RecordValueIsUnicode(const TRecordValue& AValue) { return std::holds_alternative<QString>(AValue); }
inline bool RecordValueIsString(const TRecordValue& AValue)
{
    return RecordValueIsAnsi(AValue) || RecordValueIsUnicode(AValue);
}

// The access levels the definitions use (2 "CAL", 3 "USR", the others "ID").
constexpr std::uint8_t KTedsAccessID = 1;
constexpr std::uint8_t KTedsAccessCAL = 2;
constexpr std::uint8_t KTedsAccessUSR = 3;
constexpr std::uint8_t KTedsAccessInternal = 4;

class TRecordEntry {
public:
    TRecordEntry();

    // The free entry: ID, description, unit and backup ID one blank, value and backup value the
    // integer -1, no enumeration, type, width, start, tolerance and access 0.
    void Clear();

    // The value's bits in stream order (first character the least significant bit). Counted texts
    // give the count and then the characters. ERangeError for a width above 255 or a code outside
    // 0..2^32-1 (a date before 1998, a ConRelRes value below its start); other types give "".
    AnsiString CalcBitsFromValue() const;
    // NoOfBits, plus 5, 7 or 16 bits per character of the text for String5, String7, String16.
    std::int32_t BitSize() const;

    std::int64_t MinInt() const { return 0; }
    // 2^N - 1 (the codings hold at most 32 bits).
    std::int64_t MaxInt() const;
    double MinConRes() const { return StartValue; }
    double MaxConRes() const;
    double ResConRes() const { return Tolerance; }
    double MinConRelRes() const { return StartValue; }
    double MaxConRelRes() const;
    // The relative step in per cent: ((1 + 2t) - 1 / (1 + 2t)) / 2 * 100.
    double ResConRelRes() const;
    // Characters the text types hold: Chr5 N/5, ASCII N/7, Unicode N/16, counted texts 2^N - 1,
    // BitBin N/2; 0 for the other types.
    std::int32_t MaxChars() const;

    // The enumeration text of an Enumerate value (the number when the list has no such entry);
    // otherwise integers in decimal, reals in general format with 7 digits, texts as they are.
    QString ValueAsStr() const;
    // "<description>: <value>[ <unit>]"; empty for an empty or blank description.
    QString InfoStr() const;
    bool EnumFieldExists(const QString& AEnumVal) const;

    // The setters change nothing in a record of 0 bits.
    void UpdateValueFromString(const QString& ANewValue);
    // UnInt and Enumerate only, clamped to MinInt..MaxInt.
    void UpdateValueFromInteger(std::int64_t ANewValue);
    // ConRelRes and ConRes: clamped (NaN stays) and stored as the value its code reads back as;
    // Single: stored as given.
    void UpdateValueFromDouble(double ANewValue);

    QString HintBitLength() const;
    QString HintDataType() const;
    QString HintFormat() const;

    AnsiString ID;
    AnsiString Description;
    TRecordValue Value;
    std::uint8_t AccessLevel = 0;
    AnsiString PUnit;
    std::int32_t NoOfBits = 0;
    std::uint8_t DataType = 0;
    double StartValue = 0;
    double Tolerance = 0;
    const TAStringList* Enum = nullptr; // not owned
    AnsiString ID_Backup;
    TRecordValue Value_Backup;

private:
    // The value as 8-bit and as UTF-16 text, whatever its kind.
    AnsiString ValueAnsi() const;
    QString ValueUnicode() const;
    double ValueReal() const;
    std::int64_t ValueInteger() const;
};

} // namespace velmora::teds
