// The calibration records of the X-series modules: the family header (16-bit version, reserved
// word with bit 15 set, unsigned 64-bit adjustment date, values from offset 12, CRC-32/MPEG-2 in
// the last four bytes) and the LV16, ACC8, XACC6, LVE8, STGS8, UNI8, UNI4 and CAN FD records.
// Accessors outside their bounds give the neutral value and write nothing, except where a class
// says it raises the range error. Record objects belong to one thread.
#pragma once

#include "core/runtime/DateTime.h"
#include "network/records/VersionedCalibrationRecord.h"

namespace velmora::network {

class TPelmirXTestModuleCalibration : public TRTVersionedCalibration<std::uint16_t> {
public:
    static constexpr int HeaderSize = 12;

    // Loading a stored date with bit 63 set raises the range error (after the reset). A date
    // before 1970 raises the range error here and in RecalculateCRC and the raw listing.
    bool SaveToStream(QIODevice& AStream) override;
    void ResetCalibrationData() override;

    std::uint16_t Reserved1() const { return FReserved1; }
    void FixValidReserved1() { FReserved1 = FixValidReserved1(FReserved1); }
    // The value when its bit 15 is set, else $8000.
    static std::uint16_t FixValidReserved1(std::uint16_t AValue);

protected:
    explicit TPelmirXTestModuleCalibration(const TRecordClassInfo& AInfo);

private:
    // Version word at 0, the reserved word at 2 (bit 15 kept set), the unsigned 64-bit date at 4.
    void UnpackHeader(const char* AData) override;
    void PackHeader(char* AData) const override;
    void ListHeaderExtras(QStringList& AList) const override;

    std::uint16_t FReserved1 = 0x8000;
};

// Module type 203.
class TPelmirXLV16TestModuleCalibration : public TPelmirXTestModuleCalibration {
public:
    TPelmirXLV16TestModuleCalibration();
    TSingleGainOffset GetAnalogIn(int AChannel, int ARange) const;
    void SetAnalogIn(int AChannel, int ARange, const TSingleGainOffset& AValue);
};

// The 8-channel (type 204) and 6-channel (type 207) ACC records share their accessors.
class TPelmirXACCCalibrationBase : public TPelmirXTestModuleCalibration {
public:
    TSingleGainOffset GetAnalogIn(int AChannel, int ARange) const;
    void SetAnalogIn(int AChannel, int ARange, const TSingleGainOffset& AValue);
    float GetAnalogInFastSRCorr(int AChannel) const;
    void SetAnalogInFastSRCorr(int AChannel, float AValue);

protected:
    using TPelmirXTestModuleCalibration::TPelmirXTestModuleCalibration;
};

class TPelmirXACC8TestModuleCalibration : public TPelmirXACCCalibrationBase {
public:
    TPelmirXACC8TestModuleCalibration();
};

class TTavrenXACC6TestModuleCalibration : public TPelmirXACCCalibrationBase {
public:
    TTavrenXACC6TestModuleCalibration();
};

// Module type 205.
class TPelmirXLVE8TestModuleCalibration : public TPelmirXTestModuleCalibration {
public:
    TPelmirXLVE8TestModuleCalibration();
    TSingleGainOffset GetAnalogIn(int AChannel, int ARange) const;
    void SetAnalogIn(int AChannel, int ARange, const TSingleGainOffset& AValue);
    TSingleGainOffset GetExcVoltage(int AChannel) const;
    void SetExcVoltage(int AChannel, const TSingleGainOffset& AValue);
    TSingleGainOffset GetCurrentSense(int AChannel) const;
    void SetCurrentSense(int AChannel, const TSingleGainOffset& AValue);
    TSingleGainOffset GetVoltageSense(int AChannel) const;
    void SetVoltageSense(int AChannel, const TSingleGainOffset& AValue);
    float GetAnalogInFastSRCorr(int AChannel) const;
    void SetAnalogInFastSRCorr(int AChannel, float AValue);
};

// Module type 206.
class TPelmirXSTGS8TestModuleCalibration : public TPelmirXTestModuleCalibration {
public:
    TPelmirXSTGS8TestModuleCalibration();
    TSingleGainOffset GetAnalogIn(int AChannel, int ARange) const;
    void SetAnalogIn(int AChannel, int ARange, const TSingleGainOffset& AValue);
    TSingleGainOffset GetExcVoltage(int AChannel) const;
    void SetExcVoltage(int AChannel, const TSingleGainOffset& AValue);
    TSingleGainOffset GetCurrentSense(int AChannel) const;
    void SetCurrentSense(int AChannel, const TSingleGainOffset& AValue);
};

// The 8-channel (type 208; versions 1 and 2, five ranges held) and 4-channel (type 211) universal
// records share their accessors: CMR, the excitation voltages and the excitation current's
// setting raise the range error outside their bounds.
class TPelmirXUNICalibrationBase : public TPelmirXTestModuleCalibration {
public:
    TSingleGainOffset GetAnalogIn(int AChannel, int ARange) const;
    void SetAnalogIn(int AChannel, int ARange, const TSingleGainOffset& AValue);
    std::uint16_t GetCMR(int AChannel) const;
    void SetCMR(int AChannel, std::uint16_t AValue);
    TSingleGainOffset GetExcitationVoltageUnipolar(int AChannel) const;
    void SetExcitationVoltageUnipolar(int AChannel, const TSingleGainOffset& AValue);
    TSingleGainOffset GetExcitationVoltageBipolar(int AChannel) const;
    void SetExcitationVoltageBipolar(int AChannel, const TSingleGainOffset& AValue);
    TSingleGainOffset GetExcitationCurrent(int AChannel, int ASetting) const;
    void SetExcitationCurrent(int AChannel, int ASetting, const TSingleGainOffset& AValue);
    TSingleGainOffset GetCurrentModeIntShunt(int AChannel, int AShunt) const;
    void SetCurrentModeIntShunt(int AChannel, int AShunt, const TSingleGainOffset& AValue);
    TSingleGainOffset GetCurrentSense(int AChannel) const;
    void SetCurrentSense(int AChannel, const TSingleGainOffset& AValue);
    TSingleGainOffset GetVoltageSense(int AChannel) const;
    void SetVoltageSense(int AChannel, const TSingleGainOffset& AValue);
    float GetAnalogInFastSRCorr(int AChannel) const;
    void SetAnalogInFastSRCorr(int AChannel, float AValue);

protected:
    using TPelmirXTestModuleCalibration::TPelmirXTestModuleCalibration;
};

class TPelmirXUNI8TestModuleCalibration : public TPelmirXUNICalibrationBase {
public:
    TPelmirXUNI8TestModuleCalibration();
};

class TPelmirXUNI4TestModuleCalibration : public TPelmirXUNICalibrationBase {
public:
    TPelmirXUNI4TestModuleCalibration();
};

// Module type 209: the header and the CRC, no values.
class TPelmirXCANFD4TestModuleCalibration : public TPelmirXTestModuleCalibration {
public:
    TPelmirXCANFD4TestModuleCalibration();
};

} // namespace velmora::network
