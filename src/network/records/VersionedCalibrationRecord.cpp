// The steps both record families of network modules run around their values.
#include "network/records/VersionedCalibrationRecord.h"

#include "core/runtime/Exception.h"
#include "network/records/Checksum.h"

#include <QIODevice>
#include <QtEndian>

namespace velmora::network {

template <typename TVersion>
TRTVersionedCalibration<TVersion>::TRTVersionedCalibration(const TRecordClassInfo& AInfo)
    : TRTTableCalibration(AInfo), FRecordVersion(TVersion(AInfo.DefaultVersion))
{
}

template <typename TVersion>
bool TRTVersionedCalibration<TVersion>::IsValidRecordVersion(TVersion AVersion) const
{
    return LayoutOf(AVersion) != nullptr;
}

template <typename TVersion>
TVersion TRTVersionedCalibration<TVersion>::FixValidRecordVersion(TVersion AVersion) const
{
    return IsValidRecordVersion(AVersion) ? AVersion : TVersion(ClassInfo().DefaultVersion);
}

template <typename TVersion>
void TRTVersionedCalibration<TVersion>::FixValidRecordVersion()
{
    FRecordVersion = FixValidRecordVersion(FRecordVersion);
}

template <typename TVersion>
void TRTVersionedCalibration<TVersion>::SetRecordVersion(TVersion AVersion)
{
    if (IsValidRecordVersion(AVersion))
        FRecordVersion = AVersion;
}

template <typename TVersion>
core::TDateTime TRTVersionedCalibration<TVersion>::GetAdjustmentDate() const
{
    return RecordSecondsToDateTime(FAdjustmentDate);
}

template <typename TVersion>
void TRTVersionedCalibration<TVersion>::SetAdjustmentDate(core::TDateTime AValue)
{
    FAdjustmentDate = RecordDateTimeToSeconds(AValue);
}

template <typename TVersion>
bool TRTVersionedCalibration<TVersion>::GetIsValidAdjustmentDate() const
{
    return RecordSecondsLocalYear(FAdjustmentDate) >= 2000;
}

template <typename TVersion>
void TRTVersionedCalibration<TVersion>::ResetCalibrationData()
{
    FixValidRecordVersion();
    FAdjustmentDate = 0;
    FCRC = 0;
    ResetValues();
}

template <typename TVersion>
bool TRTVersionedCalibration<TVersion>::LoadFromStream(QIODevice& AStream)
{
    int peeked = 0;
    if (sizeof(TVersion) == 1 || ClassInfo().PeekVersionLowByte) {
        std::uint8_t lowByte = 0;
        if (!PeekValue(AStream, lowByte, 0))
            return false;
        peeked = lowByte;
    } else {
        std::uint16_t word = 0;
        if (!PeekValue(AStream, word, 0))
            return false;
        peeked = word;
    }
    const TRecordLayout& layout = *LayoutOf(FixValidRecordVersion(TVersion(peeked)));
    ResetCalibrationData();
    SetLoadMarks(true, true);
    QByteArray bytes(layout.Size, '\0');
    if (!ReadRecordBuffer(AStream, bytes.data(), layout.Size))
        return false;
    const char* data = bytes.constData();
    UnpackHeader(data);
    UnpackValues(layout, bytes);
    FCRC = qFromLittleEndian<std::uint32_t>(data + layout.Size - 4);
    SetLoadMarks(TChecksum::CRC32MPEG2(data, layout.Size - 4) == FCRC, IsValidRecordVersion(FRecordVersion), FRecordVersion);
    return true;
}

template <typename TVersion>
QByteArray TRTVersionedCalibration<TVersion>::PackRecord() const
{
    const TRecordLayout* layout = LayoutOf(FRecordVersion);
    if (!layout)
        throw core::Exception(QStringLiteral("Calibration structure is not supported."));
    QByteArray bytes(layout->Size, '\0');
    char* data = bytes.data();
    PackHeader(data);
    PackValues(*layout, bytes);
    qToLittleEndian<std::uint32_t>(FCRC, data + layout->Size - 4);
    return bytes;
}

template <typename TVersion>
bool TRTVersionedCalibration<TVersion>::SaveToStream(QIODevice& AStream)
{
    const QByteArray bytes = PackRecord();
    return WriteRecordBuffer(AStream, bytes.constData(), int(bytes.size()));
}

template <typename TVersion>
void TRTVersionedCalibration<TVersion>::RecalculateCRC()
{
    FixValidRecordVersion();
    const QByteArray bytes = PackRecord();
    FCRC = TChecksum::CRC32MPEG2(bytes.constData(), int(bytes.size()) - 4);
}

template <typename TVersion>
void TRTVersionedCalibration<TVersion>::ListHeaderExtras(QStringList&) const
{
}

template <typename TVersion>
bool TRTVersionedCalibration<TVersion>::ListFormattedCalibrationData(QStringList& AList)
{
    AList.append(QStringLiteral("RecordVersion := %1;").arg(FRecordVersion));
    ListHeaderExtras(AList);
    AList.append(QStringLiteral("AdjustmentDate := %1;").arg(RecordListingDate(FAdjustmentDate)));
    AList.append(QStringLiteral("CRC := $%1;").arg(RecordListingHex(FCRC, 8)));
    if (!StoredCRCValid())
        AList.append(QStringLiteral("CRC check failed"));
    ListValues(AList);
    return true;
}

template class TRTVersionedCalibration<std::uint8_t>;
template class TRTVersionedCalibration<std::uint16_t>;

} // namespace velmora::network
