// The coefficient sets of the bridge (strain-gauge) modules: the module family's 6-channel module,
// its single-channel module with current measurement and its single-channel full-bridge module,
// and the rack family's 6-channel module (optional 3 V range and modified excitation) and
// 8-channel module (optional four-wire excitation-current sensing). Values are float32 in object
// 0x8040 + channel: voltage offset and gain of range r at 12 + 2r and 13 + 2r, the excitation
// source's coefficients at 35-40, the current measurement's at 41-44, the rack 6-channel module's
// 3 V range at 45 / 46.
// Threads: as every set (no lock; the caller holds the slave's command lock).
#pragma once

#include "ethercat/calibration/CalibDescriptor.h"

namespace velmora::ethercat::calibration {

// 6 channels; the module needs 50 ms after each coefficient write.
class TTavrenSTGCalib : public TDescribedCalib<> {
public:
    using TDescribedCalib::TDescribedCalib;
    static TTavrenCalibClass Class();

    float VoltageOffset[6][4] = {};
    float VoltageGain[6][4] = {};
    float ExcOffset[6] = {};
    float ExcGain[6] = {};

protected:
    const TCalibSetDescriptor& Descriptor() const override;
    void Order(TCalibPass& APass, std::int32_t ACh) override;
};

// One channel in object 0x8040, listed by range.
class TTavrenSTG1Calib : public TDescribedCalib<> {
public:
    using TDescribedCalib::TDescribedCalib;
    static TTavrenCalibClass Class();

    float VoltageOffset[4] = {};
    float VoltageGain[4] = {};
    float ExcCurrentOffset = 0;
    float ExcCurrentGain = 0;
    float ExcVoltUniOffset = 0;
    float ExcVoltUniGain = 0;
    float ExcVoltBiOffset = 0;
    float ExcVoltBiGain = 0;
    float CurrentOffset[2] = {};
    float CurrentGain[2] = {};

protected:
    const TCalibSetDescriptor& Descriptor() const override;
    void Order(TCalibPass& APass, std::int32_t ACh) override;
};

// One channel, range 0 only; lists no values.
class TTavrenSTGFB_1Calib : public TDescribedCalib<> {
public:
    using TDescribedCalib::TDescribedCalib;
    static TTavrenCalibClass Class();
    bool PrintChannel(std::int32_t ASlaveNo, std::int32_t AChannel, QStringList& AList) override;

    float VoltageOffset = 0;
    float VoltageGain = 0;

protected:
    const TCalibSetDescriptor& Descriptor() const override;
    void Order(TCalibPass& APass, std::int32_t ACh) override;
};

// The rack's 6-channel module. With the 3 V range it has five voltage ranges, the 3 V range being
// index 2 (sub 45 / 46) and the ranges above it moving up by one; the module's versions are asked
// again for every channel of a read, write or listing.
class TPelmirSTGCalib : public TDescribedCalib<> {
public:
    using TDescribedCalib::TDescribedCalib;
    static TTavrenCalibClass Class();

    bool Supports3VRange() const { return FSupports3VRange; }
    bool HasModifiedExcitation() const { return FHasModifiedExcitation; }

    // Firmware at least 0.84 and sub-module 0's firmware at least 1.5.
    bool GetCanSupport3VRange(std::int32_t ASlaveNo);
    // And sub-module 0's hardware version is readable with its first part above 1.
    bool GetSupports3VRange(std::int32_t ASlaveNo);
    // Firmware at least 1.10 and sub-module 0's firmware at least 1.13.
    bool GetCanSupportModifiedExcitation(std::int32_t ASlaveNo);
    // And sub-module 0's hardware version is readable with its last part not 0.
    bool GetSupportsModifiedExcitation(std::int32_t ASlaveNo);
    // Marks a module whose hardware was upgraded for the 3 V range: when the 3 V range is not yet
    // known and the firmware can have it, a sub-module hardware version 1.x.y.z becomes 2.x.y.z
    // (written back with ADoChange) and the result is true; false (nothing changed) in every other
    // case, also when the version cannot be read.
    bool UpdateSupports3VRange(std::int32_t ASlaveNo, bool ADoChange);

    float VoltageOffset[6][5] = {};
    float VoltageGain[6][5] = {};
    float ExcCurrentOffset[6] = {};
    float ExcCurrentGain[6] = {};
    float ExcVoltUniOffset[6] = {};
    float ExcVoltUniGain[6] = {};
    float ExcVoltBiOffset[6] = {};
    float ExcVoltBiGain[6] = {};
    float CurrentOffset[6][2] = {};
    float CurrentGain[6][2] = {};

protected:
    const TCalibSetDescriptor& Descriptor() const override;
    void Order(TCalibPass& APass, std::int32_t ACh) override;
    void BeforeChannels(TCalibPass& APass) override;

private:
    // FSupports3VRange := GetSupports3VRange; 5 or 4.
    int GetRangeCount(std::int32_t ASlaveNo);
    std::uint8_t GetGainSubIndex(int ARange) const;
    std::uint8_t GetOffsetSubIndex(int ARange) const;
    bool SubModuleFirmwareAtLeast(std::int32_t ASlaveNo, const char* AFirmware, const char* ASubModuleFirmware);

    bool FSupports3VRange = false;
    bool FHasModifiedExcitation = false;
};

// The rack's 8-channel module: voltage ranges 0..2, the unipolar excitation, and with four-wire
// support (sub-module 0 hardware at least 1.5.0.0) the excitation-current sense at 35 / 36.
class TPelmirSTGS8Calib : public TDescribedCalib<> {
public:
    using TDescribedCalib::TDescribedCalib;
    static TTavrenCalibClass Class();

    static bool GetSupports4Wire(TEthercatMaster* AECATmodule, std::int32_t ASlaveNo);
    bool Supports4Wire() const { return FSupports4Wire; }

    float VoltageOffset[8][4] = {};
    float VoltageGain[8][4] = {};
    float ExcVoltUniOffset[8] = {};
    float ExcVoltUniGain[8] = {};
    float IExcSenseOffset[8] = {};
    float IExcSenseGain[8] = {};

protected:
    const TCalibSetDescriptor& Descriptor() const override;
    void Order(TCalibPass& APass, std::int32_t ACh) override;
    void BeforeChannels(TCalibPass& APass) override;

private:
    bool FSupports4Wire = false;
};

} // namespace velmora::ethercat::calibration
