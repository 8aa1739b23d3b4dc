// The basic TEDS: the 64 bits that identify a transducer by manufacturer, model, version letter,
// version number and serial number, in the IEEE layout or the classic layout of earlier sensors,
// with the manufacturer names of the IEEE list. A header belongs to one TEDS image and is used on
// that image's thread; the manufacturer list is read-only once loaded (thread-safe).
#pragma once

#include "core/runtime/SysUtils.h"

#include <QString>

#include <cstdint>
#include <vector>

namespace velmora::teds {

// ---------------------------------------------------------------------------------------------
// Bit layouts

enum TTedsHeaderField : std::uint8_t { thfManufacturID, thfModelNumber, thfVersionLetter, thfVersionNumber, thfSerialNr };

constexpr std::uint8_t KTedsHeaderClassic = 0;
constexpr std::uint8_t KTedsHeaderIEEE = 1;

// Where a field lies in the 64 header bits (start from bit 0, least significant bit first).
struct TTedsHeaderFieldLayout {
    int StartBit;
    int Width;
    std::uint8_t DataType; // TDL data type (UnInt or Chr5)
    std::int64_t MinValue;
    std::int64_t MaxValue;
};

// The layout of a field; a header type above 1 is the IEEE layout.
const TTedsHeaderFieldLayout& TedsHeaderFieldLayout(std::uint8_t AHeaderType, TTedsHeaderField AField);

// ---------------------------------------------------------------------------------------------
// Manufacturers

struct TTedsManufacturer {
    std::int32_t ID;
    QString Name;
};

// 106 "Marokin" first and 16382 "IEEE 1451 User custom" last, built in.
std::vector<TTedsManufacturer> BuiltInTedsManufacturers();
// Rows of the data file: "<ID><tab><name>" a line; empty lines and lines starting with "#" are
// skipped. Throws core::Exception "<file>: line <n>: <reason>" for a malformed line or an ID
// outside 17..16381.
std::vector<TTedsManufacturer> ParseTedsManufacturerRows(const QString& AText, const QString& AFileName);
// "Marokin", the rows of the file (none when it does not exist), "IEEE 1451 User custom".
std::vector<TTedsManufacturer> LoadTedsManufacturers(const QString& AFileName);
// The process-wide list, loaded from "TEDS/Manufacturers.txt" in the templates folder on first use.
const std::vector<TTedsManufacturer>& TedsManufacturers();

// ---------------------------------------------------------------------------------------------
// The header

class TTedsHeader {
public:
    TTedsHeader() = default;
    // The manufacturer list the names come from (the process-wide list by default; not owned).
    explicit TTedsHeader(const std::vector<TTedsManufacturer>& AManufacturers) : FManufacturers(&AManufacturers) {}

    // The row's name; else "UnknownID(<id>)" for 17..16382, "ReservedID(<id>)" for 16 and below,
    // the empty text above 16382.
    QString ManufacturerName() const;
    // A row's name (letter case ignored), or "UnknownID(<n>)", "Unknown(<n>)", "ManID(<n>)" with n in
    // 17..16382, sets the ID; anything else changes nothing.
    void SetManufacturerName(const QString& AValue);

    std::int32_t ManufacturID() const { return FManufacturID; }
    void SetManufacturID(std::int32_t AValue) { FManufacturID = AValue; }
    std::int32_t ModelNumber() const { return FModelNumber; }
    void SetModelNumber(std::int32_t AValue) { FModelNumber = AValue; }
    char VersionLetter() const { return FVersionLetter; }
    void SetVersionLetter(char AValue) { FVersionLetter = AValue; }
    std::int32_t VersionNumber() const { return FVersionNumber; }
    void SetVersionNumber(std::int32_t AValue) { FVersionNumber = AValue; }
    std::int32_t SerialNr() const { return FSerialNr; }
    void SetSerialNr(std::int32_t AValue) { FSerialNr = AValue; }
    std::uint8_t HeaderType() const { return FHeaderType; }
    // A value above 1 is stored as 1.
    void SetHeaderType(std::uint8_t AValue) { FHeaderType = AValue > 1 ? 1 : AValue; }

    int BitSize() const { return 64; }
    // The limits of the current header type.
    int BitSizeManufacturID() const;
    std::int32_t MaxManufacturID() const;
    std::int32_t MaxModelNumber() const;
    std::int32_t MaxVersionNumber() const;
    std::int32_t MaxSerialNr() const;
    // "ManufacturerName", "ManufacturID", "Model" and "SerialNr", each with a tab and its value,
    // joined by CR LF.
    QString HeaderDataAsString() const;
    // Model number, "-", version letter, "-", version number ("150-E-1").
    QString ModelText() const;

    // IEEE layout, ID -1, model 0, letter "@", version 0; serial number 0 unless AKeepSN.
    void Clear(bool AKeepSN);
    // Clear keeping the serial number, then the maker's ID 106.
    void InitKVProps();
    // InitKVProps, then from a chip serial number text of 16 characters or more: the model number
    // from characters 15 and 16 (hexadecimal; EConvertError when they are not), the version letter
    // and number from characters 1 and 2.
    void InitKVPropsByTedsSN(const QString& ATedsSN);

    // Checks of values typed as text; a valid value is stored when ADoSet is true. Never raise.
    bool IsValidManufacturerName(const QString& AValue, bool ADoSet);
    bool IsValidModelName(const QString& AValue, bool ADoSet);
    bool IsValidSerialNr(const QString& AValue, bool ADoSet);
    bool IsValid(const QString& AManFac, const QString& AModelNr, const QString& ASN);

private:
    const std::vector<TTedsManufacturer>& Manufacturers() const;
    // The ID a name or one of the three ID forms gives, -1 when none.
    std::int32_t IDFromName(const QString& AValue) const;

    const std::vector<TTedsManufacturer>* FManufacturers = nullptr;
    std::uint8_t FHeaderType = 0;
    std::int32_t FManufacturID = 0;
    std::int32_t FModelNumber = 0;
    char FVersionLetter = 0;
    std::int32_t FVersionNumber = 0;
    std::int32_t FSerialNr = 0;
};

} // namespace velmora::teds
