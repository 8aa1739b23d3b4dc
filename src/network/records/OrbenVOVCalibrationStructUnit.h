// The calibration records of the OrbenVOV modules: the family header (version byte, signed 64-bit
// adjustment date, values from offset 9, CRC-32/MPEG-2 in the last four bytes) and the LV, HV,
// DCCT, ACC, UNI and CHG records. The DCCT record also takes values typed in by the operator.
// Record objects belong to one thread.
#pragma once

#include "core/runtime/DateTime.h"
#include "network/records/RTCalibrationStructUnit.h"

#include <functional>

namespace velmora::network {

class TOrbenVovTestModuleCalibration : public TRTTableCalibration {
public:
    static constexpr int HeaderSize = 9;

    bool LoadFromStream(QIODevice& AStream) override;
    bool SaveToStream(QIODevice& AStream) override;
    bool ListFormattedCalibrationData(QStringList& AList) override;
    bool GetIsValidAdjustmentDate() const override;
    void ResetCalibrationData() override;
    void FixValidRecordVersion() override;
    void RecalculateCRC() override;

    std::uint8_t GetRecordVersion() const { return FRecordVersion; }
    // Ignored unless the class knows the version.
    void SetRecordVersion(std::uint8_t AVersion);
    // Local date and time of the stored seconds since 1970-01-01 00:00:00 UTC.
    core::TDateTime GetAdjustmentDate() const;
    void SetAdjustmentDate(core::TDateTime AValue);
    std::int64_t AdjustmentDateSeconds() const { return FAdjustmentDate; }
    void SetAdjustmentDateSeconds(std::int64_t ASeconds) { FAdjustmentDate = ASeconds; }
    std::uint32_t CRC() const { return FCRC; }
    virtual std::uint8_t FixValidRecordVersion(std::uint8_t AVersion) const;
    virtual bool IsValidRecordVersion(std::uint8_t AVersion) const;

protected:
    explicit TOrbenVovTestModuleCalibration(const TRecordClassInfo& AInfo);
    // The whole record as stored in the layout of the held version; the CRC field as held.
    QByteArray PackRecord() const;

private:
    std::uint8_t FRecordVersion = 0;
    std::int64_t FAdjustmentDate = 0;
    std::uint32_t FCRC = 0;
};

// Module type 35.
class TOrbenVovLVTestModuleCalibration : public TOrbenVovTestModuleCalibration {
public:
    TOrbenVovLVTestModuleCalibration();
    TSingleGainOffset GetAnalogIn(int AIndex) const;
    void SetAnalogIn(int AIndex, const TSingleGainOffset& AValue);
    float ExcUniGain() const;
    void SetExcUniGain(float AValue);
    float ExcUniOffset() const;
    void SetExcUniOffset(float AValue);
    float ExcBiGain() const;
    void SetExcBiGain(float AValue);
    float ExcBiOffset() const;
    void SetExcBiOffset(float AValue);
};

// Module type 36, also the powered HV variant: seven pairs, version 2 stores the first four.
class TOrbenVovHVTestModuleCalibration : public TOrbenVovTestModuleCalibration {
public:
    TOrbenVovHVTestModuleCalibration();
    TSingleGainOffset GetAnalogIn(int AIndex) const;
    void SetAnalogIn(int AIndex, const TSingleGainOffset& AValue);
};

// The multi-field input the DCCT manual entry asks: caption, prompts, values in and out; false on
// cancel. The program installs its input dialogs at start-up; without one the entry cancels.
using TCalibrationInputFields =
    std::function<bool(const QString& ACaption, const QStringList& APrompts, QStringList& AValues)>;
TCalibrationInputFields SetCalibrationInputFields(TCalibrationInputFields AInputFields);

// Module type 37, also the current transducers of the high-current device: five pairs, version 2
// stores the first four.
class TOrbenVovDCCTTestModuleCalibration : public TOrbenVovTestModuleCalibration {
public:
    TOrbenVovDCCTTestModuleCalibration();
    TSingleGainOffset GetAnalogIn(int AIndex) const;
    void SetAnalogIn(int AIndex, const TSingleGainOffset& AValue);
    // The operator's gains and offsets (user-interface thread); true when confirmed. A record
    // whose stored version was unknown is refused with an error message.
    bool EnterCalibrationDataManually() override;
};

// Module type 39.
class TOrbenVovACCTestModuleCalibration : public TOrbenVovTestModuleCalibration {
public:
    TOrbenVovACCTestModuleCalibration();
    TSingleGainOffset GetAnalogIn(int AIndex) const;
    void SetAnalogIn(int AIndex, const TSingleGainOffset& AValue);
};

// Module type 41.
class TOrbenVovUNITestModuleCalibration : public TOrbenVovTestModuleCalibration {
public:
    TOrbenVovUNITestModuleCalibration();
    // AHighSampleRate and AFilterOn choose one of the four analog-input arrays.
    TSingleGainOffset GetAnalogIn(int AIndex, bool AHighSampleRate, bool AFilterOn) const;
    void SetAnalogIn(int AIndex, bool AHighSampleRate, bool AFilterOn, const TSingleGainOffset& AValue);
    TSingleGainOffset GetExcitationCurrent(int AIndex) const;
    void SetExcitationCurrent(int AIndex, const TSingleGainOffset& AValue);
    TSingleGainOffset ExcitationVoltageUnipolar() const;
    void SetExcitationVoltageUnipolar(const TSingleGainOffset& AValue);
    TSingleGainOffset ExcitationVoltageBipolar() const;
    void SetExcitationVoltageBipolar(const TSingleGainOffset& AValue);
    TSingleGainOffset ExcitationIEPE() const;
    void SetExcitationIEPE(const TSingleGainOffset& AValue);
    TSingleGainOffset VoltageSense() const;
    void SetVoltageSense(const TSingleGainOffset& AValue);
    TSingleGainOffset CurrentSense() const;
    void SetCurrentSense(const TSingleGainOffset& AValue);
};

// Module type 43.
class TOrbenVovCHGTestModuleCalibration : public TOrbenVovTestModuleCalibration {
public:
    TOrbenVovCHGTestModuleCalibration();
    TSingleGainOffset GetAnalogIn10MHzFilterOn(int AIndex) const;
    void SetAnalogIn10MHzFilterOn(int AIndex, const TSingleGainOffset& AValue);
    TSingleGainOffset GetAnalogIn10MHzFilterOff(int AIndex) const;
    void SetAnalogIn10MHzFilterOff(int AIndex, const TSingleGainOffset& AValue);
    TSingleGainOffset GetAnalogIn15MHzFilterOn(int AIndex) const;
    void SetAnalogIn15MHzFilterOn(int AIndex, const TSingleGainOffset& AValue);
    TSingleGainOffset GetAnalogIn15MHzFilterOff(int AIndex) const;
    void SetAnalogIn15MHzFilterOff(int AIndex, const TSingleGainOffset& AValue);
    TSingleGainOffset GetCharge10MHzFilterOn(int AIndex) const;
    void SetCharge10MHzFilterOn(int AIndex, const TSingleGainOffset& AValue);
    TSingleGainOffset GetCharge10MHzFilterOff(int AIndex) const;
    void SetCharge10MHzFilterOff(int AIndex, const TSingleGainOffset& AValue);
    TSingleGainOffset GetCharge15MHzFilterOn(int AIndex) const;
    void SetCharge15MHzFilterOn(int AIndex, const TSingleGainOffset& AValue);
    TSingleGainOffset GetCharge15MHzFilterOff(int AIndex) const;
    void SetCharge15MHzFilterOff(int AIndex, const TSingleGainOffset& AValue);
    TSingleGainOffset ExcitationIEPE() const;
    void SetExcitationIEPE(const TSingleGainOffset& AValue);
};

} // namespace velmora::network
