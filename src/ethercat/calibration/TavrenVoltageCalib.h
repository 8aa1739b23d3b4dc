// The coefficient sets of the voltage, current-loop and high-voltage input modules: the first
// family's 8-channel voltage module (offsets kept as float32 counts of a 31-bit full scale), its
// single-channel BNC and high-voltage modules and the two-channel sensor module; the rack family's
// 8-channel voltage and current modules, 16-channel voltage module, 4-channel high-voltage module
// and 8-channel voltage module with excitation. Every value is one float32 of object 0x8040 +
// channel; a read that fails leaves the value's default and makes the read report failure.
// Threads: as the base.
#pragma once

#include "ethercat/calibration/CalibDescriptor.h"

namespace velmora::ethercat::calibration {

class TTavrenLVCalib : public TDescribedCalib<> {
public:
    using TDescribedCalib::TDescribedCalib;
    static TTavrenCalibClass Class();

    // The full scale of the offset counts: 120 V, or 60 V on a module with the filter whose
    // hardware major version is not 4. Set from the slave before each read and write.
    double OffsetRange() const { return FOffsetRange; }

    float VoltageOffset[8] = {}; // mV
    float VoltageSlowGain[8] = {};
    float VoltageFastGain[8] = {};

protected:
    const TCalibSetDescriptor& Descriptor() const override;
    void Order(TCalibPass& APass, std::int32_t ACh) override;
    void BeforeChannels(TCalibPass& APass) override;

private:
    double FOffsetRange = 120.0;
};

class TTavrenLV1_BNCCalib : public TDescribedCalib<> {
public:
    using TDescribedCalib::TDescribedCalib;
    static TTavrenCalibClass Class();

    float VoltageOffset[4] = {};
    float VoltageGain[4] = {};

protected:
    const TCalibSetDescriptor& Descriptor() const override;
    void Order(TCalibPass& APass, std::int32_t ACh) override;
};

// The rack 8-channel voltage module; the current module is the same set with its own names.
class TPelmirLV8Calib : public TDescribedCalib<> {
public:
    using TDescribedCalib::TDescribedCalib;
    static TTavrenCalibClass Class();

    float VoltageGain[8][2] = {};
    float VoltageOffset[8][2] = {};
    float SRGainCorrection[8][2] = {};

protected:
    const TCalibSetDescriptor& Descriptor() const override;
    void Order(TCalibPass& APass, std::int32_t ACh) override;
};

class TPelmirLACalib : public TDescribedCalib<> {
public:
    using TDescribedCalib::TDescribedCalib;
    static TTavrenCalibClass Class();

    float CurrentGain[8][2] = {};
    float CurrentOffset[8][2] = {};
    float SRGainCorrection[8][2] = {};

protected:
    const TCalibSetDescriptor& Descriptor() const override;
    void Order(TCalibPass& APass, std::int32_t ACh) override;
};

class TPelmirLV16Calib : public TDescribedCalib<> {
public:
    using TDescribedCalib::TDescribedCalib;
    static TTavrenCalibClass Class();

    // A module of hardware major version 3 or later has the 10 V range only; decided at each read.
    bool Has10VRangeOnly() const { return FHas10VRangeOnly; }

    float VoltageGain[16][2] = {};
    float VoltageOffset[16][2] = {};

protected:
    const TCalibSetDescriptor& Descriptor() const override;
    void Order(TCalibPass& APass, std::int32_t ACh) override;
    void BeforeChannels(TCalibPass& APass) override;

private:
    bool FHas10VRangeOnly = false;
};

class TTavrenHV1Calib : public TDescribedCalib<> {
public:
    using TDescribedCalib::TDescribedCalib;
    static TTavrenCalibClass Class();

    float VoltageOffset = 0;
    float VoltageGain = 0;

protected:
    const TCalibSetDescriptor& Descriptor() const override;
    void Order(TCalibPass& APass, std::int32_t ACh) override;
};

class TPelmir4xHVCalib : public TDescribedCalib<> {
public:
    using TDescribedCalib::TDescribedCalib;
    static TTavrenCalibClass Class();

    float VoltageOffset[4][4] = {};
    float VoltageGain[4][4] = {};

protected:
    const TCalibSetDescriptor& Descriptor() const override;
    void Order(TCalibPass& APass, std::int32_t ACh) override;
};

class TPelmir8xLVeCalib : public TDescribedCalib<> {
public:
    using TDescribedCalib::TDescribedCalib;
    static TTavrenCalibClass Class();

    float VoltageOffset[8][2] = {};
    float VoltageGain[8][2] = {};
    float ExcVoltUniOffset[8] = {};
    float ExcVoltUniGain[8] = {};
    float IExcSenseOffset[8] = {};
    float IExcSenseGain[8] = {};
    float VExcSenseOffset[8] = {};
    float VExcSenseGain[8] = {};

protected:
    const TCalibSetDescriptor& Descriptor() const override;
    void Order(TCalibPass& APass, std::int32_t ACh) override;
};

class TTavrenQUAVEL_10KCalib : public TDescribedCalib<> {
public:
    using TDescribedCalib::TDescribedCalib;
    static TTavrenCalibClass Class();

    float VoltageOffset[2] = {};
    float VoltageGain[2] = {};

protected:
    const TCalibSetDescriptor& Descriptor() const override;
    void Order(TCalibPass& APass, std::int32_t ACh) override;
};

} // namespace velmora::ethercat::calibration
