// What the record families of network modules share around their values: a stored version (a byte
// or a word, by family), the adjustment date as seconds since 1970, the CRC-32/MPEG-2 in the last
// four bytes, and the load, save, reset and listing steps around them. A family says where its
// header fields lie and what else its header holds. Record objects belong to one thread.
#pragma once

#include "core/runtime/DateTime.h"
#include "network/records/RTCalibrationStructUnit.h"

#include <cstdint>

namespace velmora::network {

template <typename TVersion>
class TRTVersionedCalibration : public TRTTableCalibration {
public:
    // Peeks the version (its low byte where the class says so), reads the whole record in that
    // version's layout (the class's default layout for a version it does not know) and marks
    // whether the stored CRC holds and the stored version is known.
    bool LoadFromStream(QIODevice& AStream) override;
    bool SaveToStream(QIODevice& AStream) override;
    bool ListFormattedCalibrationData(QStringList& AList) override;
    bool GetIsValidAdjustmentDate() const override;
    void ResetCalibrationData() override;
    void FixValidRecordVersion() override;
    void RecalculateCRC() override;

    TVersion GetRecordVersion() const { return FRecordVersion; }
    // Ignored unless the class knows the version.
    void SetRecordVersion(TVersion AVersion);
    // Local date and time of the stored seconds since 1970-01-01 00:00:00 UTC.
    core::TDateTime GetAdjustmentDate() const;
    void SetAdjustmentDate(core::TDateTime AValue);
    std::int64_t AdjustmentDateSeconds() const { return FAdjustmentDate; }
    void SetAdjustmentDateSeconds(std::int64_t ASeconds) { FAdjustmentDate = ASeconds; }
    std::uint32_t CRC() const { return FCRC; }
    virtual TVersion FixValidRecordVersion(TVersion AVersion) const;
    virtual bool IsValidRecordVersion(TVersion AVersion) const;

protected:
    explicit TRTVersionedCalibration(const TRecordClassInfo& AInfo);

    // The whole record as stored in the layout of the held version; the CRC field as held.
    // Refuses a version the class has no layout for.
    QByteArray PackRecord() const;
    // The family's header fields from / into the first bytes of a record buffer.
    virtual void UnpackHeader(const char* AData) = 0;
    virtual void PackHeader(char* AData) const = 0;
    // The family's further header lines of the formatted listing, after the version line.
    virtual void ListHeaderExtras(QStringList& AList) const;

    TVersion FRecordVersion = 0;
    std::int64_t FAdjustmentDate = 0;
    std::uint32_t FCRC = 0;
};

extern template class TRTVersionedCalibration<std::uint8_t>;
extern template class TRTVersionedCalibration<std::uint16_t>;

} // namespace velmora::network
