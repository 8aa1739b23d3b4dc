// The calibration records of the OrbenVOV modules: the family header (version byte, signed 64-bit
// adjustment date, values from offset 9, CRC-32/MPEG-2 in the last four bytes) and the LV, HV,
// DCCT, ACC, UNI and CHG records. The DCCT record also takes values typed in by the operator.
// Record objects belong to one thread.
#pragma once

#include "core/runtime/DateTime.h"
#include "network/records/VersionedCalibrationRecord.h"

#include <functional>

namespace velmora::network {

class TOrbenVovTestModuleCalibration : public TRTVersionedCalibration<std::uint8_t> {
public:
    static constexpr int HeaderSize = 9;

protected:
    explicit TOrbenVovTestModuleCalibration(const TRecordClassInfo& AInfo);

private:
    // Version byte at 0, the signed 64-bit date at 1.
    void UnpackHeader(const char* AData) override;
    void PackHeader(char* AData) const override;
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
