// The coefficient sets of the thermocouple modules: the module family's 16-channel, single-channel
// high-voltage and fast (sample-rate dependent) modules and the rack family's 8-channel, 4-channel
// high-voltage and fast modules. Each channel has a voltage gain per input range and a PT1000
// gain; the fast modules add a voltage offset and keep everything per sample-rate group (rate at
// most 80 S/s group 0, at most 200 group 1, at most 2000 group 2, above group 3:
// TPelmirRTD_HSCalib::GetSRGroupIdx). Values are float32 in object 0x8040 + channel; a failed
// read leaves 0.0.
// Threads: as every set (no lock; the caller holds the slave's command lock).
#pragma once

#include "ethercat/calibration/CalibDescriptor.h"

namespace velmora::ethercat::calibration {

// 16 channels: VoltageGain32 at sub 3, VoltageGain2 at 6, Pt1000Gain at 4. Dates from firmware
// 2.03 on; the coefficients are read when the slave has its channel PDO list (the link is not
// asked: on a lost link every read fails and the read reports it).
class TTavrenTHCalib : public TDescribedCalib<> {
public:
    using TDescribedCalib::TDescribedCalib;
    static TTavrenCalibClass Class();

    // Uncalibrated when VoltageGain32[0] and Pt1000Gain[0] are both zero (|x| <= 1e-7); the
    // adjust date is not looked at.
    bool GetIsUncalibrated() const override;
    bool SupportsCalibDates(std::int32_t ASlaveNo) override;

    float VoltageGain32[16] = {};
    float VoltageGain2[16] = {};
    float Pt1000Gain[16] = {};

protected:
    const TCalibSetDescriptor& Descriptor() const override;
    void Order(TCalibPass& APass, std::int32_t ACh) override;
};

// 8 channels, the same layout; dates always.
class TPelmirTHCalib : public TDescribedCalib<> {
public:
    using TDescribedCalib::TDescribedCalib;
    static TTavrenCalibClass Class();
    bool GetIsUncalibrated() const override;

    float VoltageGain32[8] = {};
    float VoltageGain2[8] = {};
    float Pt1000Gain[8] = {};

protected:
    const TCalibSetDescriptor& Descriptor() const override;
    void Order(TCalibPass& APass, std::int32_t ACh) override;
};

// One channel in object 0x8040: VoltageGain32 at sub 3, Pt1000Gain at 4.
class TTavrenTH1_HVCalib : public TDescribedCalib<> {
public:
    using TDescribedCalib::TDescribedCalib;
    static TTavrenCalibClass Class();

    float VoltageGain32 = 0;
    float Pt1000Gain = 0;

protected:
    const TCalibSetDescriptor& Descriptor() const override;
    void Order(TCalibPass& APass, std::int32_t ACh) override;
};

// 4 channels, per sample-rate group g: VoltageGain[ch][g] at 3 + 2g. The module keeps one PT1000
// gain per channel (sub 11): a write sends PT1000Gain[ch][3] once, a read fills all four groups.
class TPelmirTH_HVCalib : public TDescribedCalib<> {
public:
    using TDescribedCalib::TDescribedCalib;
    static TTavrenCalibClass Class();

    float VoltageGain[4][4] = {};
    float PT1000Gain[4][4] = {};

protected:
    const TCalibSetDescriptor& Descriptor() const override;
    void Order(TCalibPass& APass, std::int32_t ACh) override;
};

// The fast module: per group g and range r, VoltageOffset at 3 + 2r + 6g and VoltageGain at
// 4 + 2r + 6g; PT1000Gain[ch][g] at 8 + 6g.
class TTavrenTH_HSCalib : public TDescribedCalib<> {
public:
    using TDescribedCalib::TDescribedCalib;
    static TTavrenCalibClass Class();

    // The base test (no adjust date), or VoltageGain[0][0][0], VoltageGain[0][0][1] and
    // PT1000Gain[0][0] all zero.
    bool GetIsUncalibrated() const override;

    float VoltageOffset[16][4][2] = {};
    float VoltageGain[16][4][2] = {};
    float PT1000Gain[16][4] = {};

protected:
    const TCalibSetDescriptor& Descriptor() const override;
    void Order(TCalibPass& APass, std::int32_t ACh) override;
    static void OrderChannel(TCalibPass& APass, float (&AOffset)[4][2], float (&AGain)[4][2], float (&APT1000)[4]);
};

// The rack's fast module: 8 channels. Its read fills the inherited arrays (which the listing and
// the uncalibrated test show) and then its own; its write sends the inherited arrays and then its
// own, so the module ends holding the own arrays, where the test plans store adjusted values.
class TPelmirTH_HSCalib : public TTavrenTH_HSCalib {
public:
    using TTavrenTH_HSCalib::TTavrenTH_HSCalib;
    static TTavrenCalibClass Class();

    bool ReadCalibDataAll(std::int32_t ASlaveNo) override;
    bool WriteCalibDataAll(std::int32_t ASlaveNo) override;

    float VoltageOffset[8][4][2] = {};
    float VoltageGain[8][4][2] = {};
    float PT1000Gain[8][4] = {};

protected:
    const TCalibSetDescriptor& Descriptor() const override;
};

} // namespace velmora::ethercat::calibration
