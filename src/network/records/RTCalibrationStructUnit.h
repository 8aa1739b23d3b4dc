// The calibration record of one network module: the gain-and-offset pair, the abstract record with
// its file and stream handling, listings and hexadecimal dump, and the layout tables the record
// classes are described by (one constexpr table per class and version, every offset as stored on
// the device). Record objects are created, used and freed by one thread; they take no locks.
#pragma once

#include "core/runtime/DateTime.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

class QIODevice;

namespace velmora::network {

// A gain and an offset as two 32-bit floats; neutral: gain 1, offset 0.
struct TSingleGainOffset {
    float Gain = 1.0f;
    float Offset = 0.0f;

    void Assign(const TSingleGainOffset& AValue) { *this = AValue; }
    void Assign(float AGain, float AOffset)
    {
        Gain = AGain;
        Offset = AOffset;
    }
    friend bool operator==(const TSingleGainOffset&, const TSingleGainOffset&) = default;
};

enum TCalDataRepresentation : std::uint8_t { cdrRaw, cdrFormatted };

// ---------------------------------------------------------------------------------------------
// Layout tables

enum TRecordValueKind : std::uint8_t { rvkPair, rvkFloat, rvkWord };
// How a block's elements are named in the formatted listing: "Name", "Name[i]", "Name[c][r]".
enum TRecordIndexStyle : std::uint8_t { risNone, risOne, risTwo };

// One block of values the object holds: Outer x Inner elements (Outer 1 for one-dimensional
// blocks). Neutral is the reset value of float and word elements (pairs reset to 1, 0).
struct TRecordBlock {
    const char* Name;
    TRecordValueKind Kind;
    TRecordIndexStyle Style;
    int Outer;
    int Inner;
    float Neutral = 1.0f;
};

// Where one block lies in one stored version: its absolute offset and how many of its Inner
// elements per outer index are stored (the rest stay neutral on load and are dropped on save).
struct TRecordPlacement {
    int Offset;
    int StoredInner;
};

// The stored layout of one version: its size, and one placement per block in block order. The CRC
// takes the last four bytes.
struct TRecordLayout {
    int Version;
    int Size;
    std::span<const TRecordPlacement> Placements;
};

struct TRecordClassInfo {
    std::span<const TRecordBlock> Blocks;
    std::span<const TRecordLayout> Layouts;
    int DefaultVersion;
    // The universal X-series records peek only the low byte of their version word.
    bool PeekVersionLowByte = false;
};

constexpr int RecordValueWidth(TRecordValueKind AKind) { return AKind == rvkPair ? 8 : AKind == rvkFloat ? 4 : 2; }

// True when the blocks of ALayout follow each other without gap or overlap from AHeaderSize and
// end exactly where the CRC starts: the tables are checked with static_assert.
constexpr bool IsPackedRecordLayout(std::span<const TRecordBlock> ABlocks, const TRecordLayout& ALayout,
                                    int AHeaderSize)
{
    if (ABlocks.size() != ALayout.Placements.size())
        return false;
    int next = AHeaderSize;
    for (std::size_t i = 0; i < ABlocks.size(); ++i) {
        const TRecordPlacement& placement = ALayout.Placements[i];
        if (placement.Offset != next || placement.StoredInner > ABlocks[i].Inner || placement.StoredInner < 0)
            return false;
        next += ABlocks[i].Outer * placement.StoredInner * RecordValueWidth(ABlocks[i].Kind);
    }
    return next + 4 == ALayout.Size;
}

// True when every stored version of AInfo is packed from AHeaderSize (IsPackedRecordLayout).
constexpr bool AreRecordLayoutsPacked(const TRecordClassInfo& AInfo, int AHeaderSize)
{
    for (const TRecordLayout& layout : AInfo.Layouts)
        if (!IsPackedRecordLayout(AInfo.Blocks, layout, AHeaderSize))
            return false;
    return true;
}

// The adjustment date: seconds since 1970-01-01 00:00:00 UTC to and from the local date and time,
// its year, and the listing's text "dd.mm.yyyy hh:nn:ss" (local time, whatever the locale).
core::TDateTime RecordSecondsToDateTime(std::int64_t ASeconds);
std::int64_t RecordDateTimeToSeconds(core::TDateTime AValue);
int RecordSecondsLocalYear(std::int64_t ASeconds);
QString RecordListingDate(std::int64_t ASeconds);
// "%.7f" with a full stop whatever the locale; "$%8x" with upper-case digits padded with blanks.
QString RecordListingFloat(float AValue);
QString RecordListingHex(std::uint32_t AValue, int AWidth);

// ---------------------------------------------------------------------------------------------
// The record base

class TRTDeviceCalibration {
public:
    TRTDeviceCalibration() = default;
    virtual ~TRTDeviceCalibration();
    TRTDeviceCalibration(const TRTDeviceCalibration&) = delete;
    TRTDeviceCalibration& operator=(const TRTDeviceCalibration&) = delete;

    // The file opened read-only / created or emptied for writing; nullptr on any failure.
    virtual std::unique_ptr<QIODevice> CreateReadStream(const QString& AFileName);
    virtual std::unique_ptr<QIODevice> CreateWriteStream(const QString& AFileName);
    // The stream must start with the record and be positioned at 0.
    virtual bool LoadFromStream(QIODevice& AStream);
    virtual bool SaveToStream(QIODevice& AStream);
    static bool ReadRecordBuffer(QIODevice& AStream, void* ABuffer, int ACount);
    static bool WriteRecordBuffer(QIODevice& AStream, const void* ABuffer, int ACount);
    // Every byte of the stream as two upper-case hexadecimal digits and a blank, 16 to a line.
    static bool ListHexDump(QStringList& AList, QIODevice& AStream);
    virtual bool ListRawCalibrationData(QStringList& AList);
    virtual bool ListFormattedCalibrationData(QStringList& AList);
    virtual bool GetIsValidAdjustmentDate() const;
    bool IsValidAdjustmentDate() const { return GetIsValidAdjustmentDate(); }

    // False when the file cannot be opened (object unchanged) or the record cannot be read.
    bool LoadFromFile(const QString& AFileName);
    // Fixes the version, recalculates the CRC and writes the record in its version's layout.
    bool SaveToFile(const QString& AFileName);
    virtual void ResetCalibrationData();
    virtual bool EnterCalibrationDataManually();
    virtual void FixValidRecordVersion();
    virtual void RecalculateCRC();
    // Appends; never clears the list. A record loaded with a version the class does not know is
    // not listed in a layout it does not have: the formatted listing names the stored version as
    // unknown, the raw one shows the bytes as read.
    bool ListCalibrationData(QStringList& AList, TCalDataRepresentation ARepresentation);

    // Reads one value at the absolute position and moves back; true when all its bytes arrived.
    template <typename T>
    static bool PeekValue(QIODevice& AStream, T& AValue, qint64 APosition);

    // What the last load found. A record whose stored CRC does not hold, or whose stored version
    // the class does not know, was damaged or written by a newer device: the listings say so and
    // the writers (manual entry, adjustment write-back) must not save it back over the device's.
    bool StoredCRCValid() const { return FStoredCRCValid; }
    bool StoredVersionKnown() const { return FStoredVersionKnown; }
    bool RefusesWriteBack() const { return !FStoredVersionKnown; }

protected:
    // The load marks: both true on a new object and after a reset by the caller's choice.
    // AStoredVersion: the version word the record holds.
    void SetLoadMarks(bool ACRCValid, bool AVersionKnown, std::uint16_t AStoredVersion = 0)
    {
        FStoredCRCValid = ACRCValid;
        FStoredVersionKnown = AVersionKnown;
        FStoredVersion = AStoredVersion;
    }

private:
    bool FStoredCRCValid = true;
    bool FStoredVersionKnown = true;
    std::uint16_t FStoredVersion = 0;
    // The file's bytes as LoadFromFile read them: a record of an unknown version is listed so.
    QByteArray FStoredBytes;
};

extern template bool TRTDeviceCalibration::PeekValue<std::uint8_t>(QIODevice&, std::uint8_t&, qint64);
extern template bool TRTDeviceCalibration::PeekValue<std::uint16_t>(QIODevice&, std::uint16_t&, qint64);

// ---------------------------------------------------------------------------------------------
// The values of a record class held by its layout table: what both families share

class TRTTableCalibration : public TRTDeviceCalibration {
public:
    ~TRTTableCalibration() override;
    const TRecordClassInfo& ClassInfo() const { return *FInfo; }

protected:
    explicit TRTTableCalibration(const TRecordClassInfo& AInfo);

    // Element access by block index and flat element index (outer x Inner + inner).
    TSingleGainOffset Pair(int ABlock, int AIndex) const;
    void SetPair(int ABlock, int AIndex, const TSingleGainOffset& AValue);
    float FloatValue(int ABlock, int AIndex) const;
    void SetFloatValue(int ABlock, int AIndex, float AValue);
    std::uint16_t Word(int ABlock, int AIndex) const;
    void SetWord(int ABlock, int AIndex, std::uint16_t AValue);
    // Neutral values outside the bounds, nothing written outside them.
    TSingleGainOffset PairAt(int ABlock, int AOuter, int AInner) const;
    void SetPairAt(int ABlock, int AOuter, int AInner, const TSingleGainOffset& AValue);

    // Every block to its neutral values.
    void ResetValues();
    // The layout of AVersion; nullptr when the class has none.
    const TRecordLayout* LayoutOf(int AVersion) const;
    // The block values into / from ABytes (of the layout's size).
    void UnpackValues(const TRecordLayout& ALayout, const QByteArray& ABytes);
    void PackValues(const TRecordLayout& ALayout, QByteArray& ABytes) const;
    // The value lines of the formatted listing, block by block in stored order.
    void ListValues(QStringList& AList) const;

private:
    struct TBlockValues {
        std::vector<TSingleGainOffset> Pairs;
        std::vector<float> Floats;
        std::vector<std::uint16_t> Words;
    };
    const TRecordClassInfo* FInfo;
    std::vector<TBlockValues> FValues;
};

} // namespace velmora::network
