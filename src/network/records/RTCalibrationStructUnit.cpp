/*
 * Carries calibration records between files, memory and text listings. The base class fixes the
 * order of work around virtual load, save, version and CRC steps, and keeps the bytes and marks of
 * the last load so that a record of an unknown version can still be listed. The table class below
 * it holds its values in vectors that run parallel to the blocks of its class info. Unpacking,
 * packing and listing walk those blocks with the same outer and inner loops, so a block's position
 * in the table ties its description, its placement and its values together.
 */
#include "network/records/RTCalibrationStructUnit.h"

#include "core/runtime/Exception.h"
#include "core/runtime/FormatSettingsUnit.h"

#include <QBuffer>
#include <QFile>
#include <QtEndian>

#include <cstring>

namespace velmora::network {

core::TDateTime RecordSecondsToDateTime(std::int64_t ASeconds)
{
    return core::QDateTimeToDateTime(QDateTime::fromSecsSinceEpoch(ASeconds, Qt::LocalTime));
}

std::int64_t RecordDateTimeToSeconds(core::TDateTime AValue)
{
    const qint64 msecs = core::DateTimeToQDateTime(AValue, Qt::LocalTime).toMSecsSinceEpoch();
    // Rounds down on both sides of 1970, since plain integer division would round negative values
    // towards zero. For example -1 ms gives -((1 + 999) / 1000) = -1, -1000 ms gives -1 and -1001
    // ms gives -2.
    return msecs >= 0 ? msecs / 1000 : -((-msecs + 999) / 1000);
}

// The year depends on the machine's time zone: 31 December 23:30 UTC already counts as the next
// year one hour east of it.
int RecordSecondsLocalYear(std::int64_t ASeconds)
{
    return QDateTime::fromSecsSinceEpoch(ASeconds, Qt::LocalTime).date().year();
}

QString RecordListingDate(std::int64_t ASeconds)
{
    return core::FormatDateTime(QStringLiteral("dd.mm.yyyy hh:nn:ss"), RecordSecondsToDateTime(ASeconds),
                                core::InvariantFormatSettings());
}

// QString::number ignores the locale, which keeps the full stop. Seven fixed decimals mean that
// 1.0 is listed as 1.0000000 and that anything smaller than half of the last decimal shows as
// zero.
QString RecordListingFloat(float AValue) { return QString::number(double(AValue), 'f', 7); }

QString RecordListingHex(std::uint32_t AValue, int AWidth)
{
    // AWidth is a minimum: 0x1F at width 8 becomes six blanks and 1F, while a longer number is
    // kept whole. No prefix is added here.
    return QStringLiteral("%1").arg(AValue, AWidth, 16, QLatin1Char(' ')).toUpper();
}

// ---------------------------------------------------------------------------------------------
// TRTDeviceCalibration

TRTDeviceCalibration::~TRTDeviceCalibration() = default;

std::unique_ptr<QIODevice> TRTDeviceCalibration::CreateReadStream(const QString& AFileName)
{
    auto file = std::make_unique<QFile>(AFileName);
    if (!file->open(QIODevice::ReadOnly))
        return nullptr;
    return file;
}

std::unique_ptr<QIODevice> TRTDeviceCalibration::CreateWriteStream(const QString& AFileName)
{
    auto file = std::make_unique<QFile>(AFileName);
    if (!file->open(QIODevice::WriteOnly | QIODevice::Truncate))
        return nullptr;
    return file;
}

bool TRTDeviceCalibration::LoadFromStream(QIODevice&) { return false; }

bool TRTDeviceCalibration::SaveToStream(QIODevice&) { return false; }

// A device may deliver fewer bytes than asked for, so the loop reads on until ACount is reached or
// read returns 0 (nothing more) or -1 (error). On false the buffer may already be partly
// overwritten.
bool TRTDeviceCalibration::ReadRecordBuffer(QIODevice& AStream, void* ABuffer, int ACount)
{
    qint64 total = 0;
    char* target = static_cast<char*>(ABuffer);
    while (total < ACount) {
        const qint64 got = AStream.read(target + total, ACount - total);
        if (got <= 0)
            break;
        total += got;
    }
    return total == ACount;
}

bool TRTDeviceCalibration::WriteRecordBuffer(QIODevice& AStream, const void* ABuffer, int ACount)
{
    // Unlike the read there is no second attempt: a short write counts as failure just as -1 does.
    return AStream.write(static_cast<const char*>(ABuffer), ACount) == ACount;
}

bool TRTDeviceCalibration::ListHexDump(QStringList& AList, QIODevice& AStream)
{
    // The dump covers the whole stream wherever the caller left it, which ListRawCalibrationData
    // needs because its buffer stands at the end after writing.
    AStream.seek(0);
    const QByteArray bytes = AStream.readAll();
    QString line;
    int count = 0;
    for (const char byte : bytes) {
        // A full line is flushed when the next byte arrives, not when its 16th is added, so the
        // append after the loop has the last line to write. 16 bytes give one line, 17 give two,
        // and an empty stream gives one empty line.
        if (count == 16) {
            AList.append(line);
            line.clear();
            count = 0;
        }
        // Going through uint8_t stops sign extension where char is signed: byte FF would otherwise
        // widen to FFFFFFFF.
        line += QStringLiteral("%1 ").arg(unsigned(std::uint8_t(byte)), 2, 16, QLatin1Char('0')).toUpper();
        ++count;
    }
    AList.append(line);
    return true;
}

// Dumps what SaveToStream would write now, so edits made since the load show up. The CRC line,
// however, reports the mark set by the last load, not a check of the dumped bytes. If saving
// fails, nothing is appended.
bool TRTDeviceCalibration::ListRawCalibrationData(QStringList& AList)
{
    QBuffer stream;
    stream.open(QIODevice::ReadWrite);
    if (!SaveToStream(stream))
        return false;
    const bool result = ListHexDump(AList, stream);
    if (!FStoredCRCValid)
        AList.append(QStringLiteral("CRC check failed"));
    return result;
}

bool TRTDeviceCalibration::ListFormattedCalibrationData(QStringList&) { return true; }

bool TRTDeviceCalibration::GetIsValidAdjustmentDate() const { return false; }

bool TRTDeviceCalibration::LoadFromFile(const QString& AFileName)
{
    const std::unique_ptr<QIODevice> stream = CreateReadStream(AFileName);
    if (!stream)
        return false;
    // Dropped before loading, so that if LoadFromStream throws, the bytes of an earlier file are
    // not listed as this one's.
    FStoredBytes.clear();
    const bool result = LoadFromStream(*stream);
    // The bytes are kept even when the load returned false, and they include whatever follows the
    // record. If the rewind fails they stay empty, and the raw listing falls back to the current
    // values.
    if (stream->seek(0))
        FStoredBytes = stream->readAll();
    // Comes after the load has noted the stored version through the load marks; the listing of an
    // unknown version takes its number from there.
    FixValidRecordVersion();
    return result;
}

// The file is opened first, so a failed open leaves the record unchanged. RefusesWriteBack is not
// consulted here; the caller has to ask it before saving.
bool TRTDeviceCalibration::SaveToFile(const QString& AFileName)
{
    const std::unique_ptr<QIODevice> stream = CreateWriteStream(AFileName);
    if (!stream)
        return false;
    // The version selects the layout, and with it the record's size and the place of the CRC in
    // its last four bytes, so it must be settled before the CRC is calculated.
    FixValidRecordVersion();
    RecalculateCRC();
    return SaveToStream(*stream);
}

void TRTDeviceCalibration::ResetCalibrationData() {}

bool TRTDeviceCalibration::EnterCalibrationDataManually() { return false; }

void TRTDeviceCalibration::FixValidRecordVersion() {}

void TRTDeviceCalibration::RecalculateCRC() {}

bool TRTDeviceCalibration::ListCalibrationData(QStringList& AList, TCalDataRepresentation ARepresentation)
{
    if (!FStoredVersionKnown) {
        switch (ARepresentation) {
        case cdrRaw: {
            // Without kept bytes, for instance when the record was loaded straight from a stream,
            // the current values are dumped instead.
            if (FStoredBytes.isEmpty())
                return ListRawCalibrationData(AList);
            QBuffer stream;
            // QBuffer takes new data only while it is closed, so this must come before open.
            stream.setData(FStoredBytes);
            stream.open(QIODevice::ReadOnly);
            const bool result = ListHexDump(AList, stream);
            if (!FStoredCRCValid)
                AList.append(QStringLiteral("CRC check failed"));
            return result;
        }
        case cdrFormatted:
            AList.append(QStringLiteral("RecordVersion := %1;").arg(FStoredVersion));
            AList.append(QStringLiteral("Record version %1 is unknown to this program: the record is shown as read")
                             .arg(FStoredVersion));
            if (!FStoredCRCValid)
                AList.append(QStringLiteral("CRC check failed"));
            return true;
        }
    }
    switch (ARepresentation) {
    case cdrRaw:
        return ListRawCalibrationData(AList);
    case cdrFormatted:
        return ListFormattedCalibrationData(AList);
    }
    // Reached only with a value outside the enumeration, whether or not the stored version is
    // known, because neither switch has a default.
    throw core::Exception(QStringLiteral("Unsupported calibration data representation."));
}

// The position is put back even when the read falls short, and AValue changes only on success.
// Bytes are taken as little-endian on every host: 02 01 read as a 16-bit value gives 0x0102, or
// 258.
template <typename T>
bool TRTDeviceCalibration::PeekValue(QIODevice& AStream, T& AValue, qint64 APosition)
{
    const qint64 remembered = AStream.pos();
    if (!AStream.seek(APosition))
        return false;
    char bytes[sizeof(T)];
    const bool result = ReadRecordBuffer(AStream, bytes, int(sizeof(T)));
    AStream.seek(remembered);
    if (result)
        AValue = qFromLittleEndian<T>(bytes);
    return result;
}

// The template's body is visible only in this unit. A further value type needs its own
// instantiation here and the matching extern declaration in the header, or its callers will not
// link.
template bool TRTDeviceCalibration::PeekValue<std::uint8_t>(QIODevice&, std::uint8_t&, qint64);
template bool TRTDeviceCalibration::PeekValue<std::uint16_t>(QIODevice&, std::uint16_t&, qint64);

// ---------------------------------------------------------------------------------------------
// TRTTableCalibration

TRTTableCalibration::TRTTableCalibration(const TRecordClassInfo& AInfo) : FInfo(&AInfo)
{
    FValues.resize(AInfo.Blocks.size());
    for (std::size_t i = 0; i < AInfo.Blocks.size(); ++i) {
        const TRecordBlock& block = AInfo.Blocks[i];
        const std::size_t count = std::size_t(block.Outer) * std::size_t(block.Inner);
        switch (block.Kind) {
        case rvkPair:
            FValues[i].Pairs.resize(count);
            break;
        case rvkFloat:
            FValues[i].Floats.resize(count);
            break;
        case rvkWord:
            FValues[i].Words.resize(count);
            break;
        }
    }
    // Needed because resize sets floats and words to zero, not to the block's neutral value.
    ResetValues();
}

TRTTableCalibration::~TRTTableCalibration() = default;

// The plain accessors check nothing: the block must exist, be of the matching kind and contain the
// index. A block of another kind has an empty vector here.
TSingleGainOffset TRTTableCalibration::Pair(int ABlock, int AIndex) const { return FValues[ABlock].Pairs[AIndex]; }

void TRTTableCalibration::SetPair(int ABlock, int AIndex, const TSingleGainOffset& AValue)
{
    FValues[ABlock].Pairs[AIndex] = AValue;
}

float TRTTableCalibration::FloatValue(int ABlock, int AIndex) const { return FValues[ABlock].Floats[AIndex]; }

void TRTTableCalibration::SetFloatValue(int ABlock, int AIndex, float AValue) { FValues[ABlock].Floats[AIndex] = AValue; }

std::uint16_t TRTTableCalibration::Word(int ABlock, int AIndex) const { return FValues[ABlock].Words[AIndex]; }

void TRTTableCalibration::SetWord(int ABlock, int AIndex, std::uint16_t AValue) { FValues[ABlock].Words[AIndex] = AValue; }

TSingleGainOffset TRTTableCalibration::PairAt(int ABlock, int AOuter, int AInner) const
{
    const TRecordBlock& block = FInfo->Blocks[ABlock];
    // Both indexes are checked separately because a flat check would let a wrong one through: with
    // 8 x 4 elements, outer 1 and inner 5 give 9, which is a valid element but belongs to outer 2.
    // ABlock itself is not checked.
    if (AOuter < 0 || AOuter >= block.Outer || AInner < 0 || AInner >= block.Inner)
        return TSingleGainOffset();
    return Pair(ABlock, AOuter * block.Inner + AInner);
}

void TRTTableCalibration::SetPairAt(int ABlock, int AOuter, int AInner, const TSingleGainOffset& AValue)
{
    const TRecordBlock& block = FInfo->Blocks[ABlock];
    if (AOuter < 0 || AOuter >= block.Outer || AInner < 0 || AInner >= block.Inner)
        return;
    SetPair(ABlock, AOuter * block.Inner + AInner, AValue);
}

// Filling all three vectors needs no look at the kind, since the two unused ones are empty. The
// neutral value of a word block must fit 16 bits, as it is cast from float.
void TRTTableCalibration::ResetValues()
{
    for (std::size_t i = 0; i < FValues.size(); ++i) {
        const TRecordBlock& block = FInfo->Blocks[i];
        std::fill(FValues[i].Pairs.begin(), FValues[i].Pairs.end(), TSingleGainOffset());
        std::fill(FValues[i].Floats.begin(), FValues[i].Floats.end(), block.Neutral);
        std::fill(FValues[i].Words.begin(), FValues[i].Words.end(), std::uint16_t(block.Neutral));
    }
}

// The result points into the class's own table, so the caller does not own it and must test it for
// nullptr before use.
const TRecordLayout* TRTTableCalibration::LayoutOf(int AVersion) const
{
    for (const TRecordLayout& layout : FInfo->Layouts)
        if (layout.Version == AVersion)
            return &layout;
    return nullptr;
}

// ABytes must hold the whole layout, as no length is checked here. Elements the version does not
// store are left as they are, so they are neutral only if the values were reset beforehand.
void TRTTableCalibration::UnpackValues(const TRecordLayout& ALayout, const QByteArray& ABytes)
{
    const char* data = ABytes.constData();
    for (std::size_t i = 0; i < FValues.size(); ++i) {
        const TRecordBlock& block = FInfo->Blocks[i];
        const TRecordPlacement& placement = ALayout.Placements[i];
        const int width = RecordValueWidth(block.Kind);
        int position = placement.Offset;
        for (int outer = 0; outer < block.Outer; ++outer) {
            for (int inner = 0; inner < placement.StoredInner; ++inner, position += width) {
                // The index steps by the full Inner while the position advances only over stored
                // elements. With pairs, Inner 5 and StoredInner 4, the first element of outer 1
                // goes to index 5 but is read from Offset + 32.
                const int index = outer * block.Inner + inner;
                switch (block.Kind) {
                case rvkPair:
                    FValues[i].Pairs[index].Gain = qFromLittleEndian<float>(data + position);
                    FValues[i].Pairs[index].Offset = qFromLittleEndian<float>(data + position + 4);
                    break;
                case rvkFloat:
                    FValues[i].Floats[index] = qFromLittleEndian<float>(data + position);
                    break;
                case rvkWord:
                    FValues[i].Words[index] = qFromLittleEndian<std::uint16_t>(data + position);
                    break;
                }
            }
        }
    }
}

void TRTTableCalibration::PackValues(const TRecordLayout& ALayout, QByteArray& ABytes) const
{
    // ABytes must already have the layout's size. The non-const data() detaches a shared array, so
    // other copies of it keep their content.
    char* data = ABytes.data();
    for (std::size_t i = 0; i < FValues.size(); ++i) {
        const TRecordBlock& block = FInfo->Blocks[i];
        const TRecordPlacement& placement = ALayout.Placements[i];
        const int width = RecordValueWidth(block.Kind);
        int position = placement.Offset;
        for (int outer = 0; outer < block.Outer; ++outer) {
            for (int inner = 0; inner < placement.StoredInner; ++inner, position += width) {
                const int index = outer * block.Inner + inner;
                switch (block.Kind) {
                case rvkPair:
                    qToLittleEndian<float>(FValues[i].Pairs[index].Gain, data + position);
                    qToLittleEndian<float>(FValues[i].Pairs[index].Offset, data + position + 4);
                    break;
                case rvkFloat:
                    qToLittleEndian<float>(FValues[i].Floats[index], data + position);
                    break;
                case rvkWord:
                    qToLittleEndian<std::uint16_t>(FValues[i].Words[index], data + position);
                    break;
                }
            }
        }
    }
}

void TRTTableCalibration::ListValues(QStringList& AList) const
{
    for (std::size_t i = 0; i < FValues.size(); ++i) {
        const TRecordBlock& block = FInfo->Blocks[i];
        const QString name = QString::fromLatin1(block.Name);
        for (int outer = 0; outer < block.Outer; ++outer) {
            // Runs over Inner rather than StoredInner, so elements that the record's version does
            // not store are listed too, with the values held in memory.
            for (int inner = 0; inner < block.Inner; ++inner) {
                const int index = outer * block.Inner + inner;
                QString element = name;
                // A risOne name shows the inner index alone, which is unique because such blocks
                // have Outer 1. A risTwo pair gives lines such as Name[1][3].Gain := 1.0000000;
                // followed by its Offset.
                if (block.Style == risOne)
                    element += QStringLiteral("[%1]").arg(inner);
                else if (block.Style == risTwo)
                    element += QStringLiteral("[%1][%2]").arg(outer).arg(inner);
                switch (block.Kind) {
                case rvkPair:
                    AList.append(element + QStringLiteral(".Gain := ") +
                                 RecordListingFloat(FValues[i].Pairs[index].Gain) + QLatin1Char(';'));
                    AList.append(element + QStringLiteral(".Offset := ") +
                                 RecordListingFloat(FValues[i].Pairs[index].Offset) + QLatin1Char(';'));
                    break;
                case rvkFloat:
                    AList.append(element + QStringLiteral(" := ") + RecordListingFloat(FValues[i].Floats[index]) +
                                 QLatin1Char(';'));
                    break;
                case rvkWord:
                    AList.append(element + QStringLiteral(" := ") + QString::number(FValues[i].Words[index]) +
                                 QLatin1Char(';'));
                    break;
                }
            }
        }
    }
}

} // namespace velmora::network
