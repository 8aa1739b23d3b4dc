// The coefficient sets of the resistance-thermometer modules: the module family's 16-channel
// module, the rack family's 8-channel module and its variant with a third resistance range, and
// the fast module whose coefficients depend on the sample rate (both families). Values are
// float32 in object 0x8040 + channel.
// Threads: as every set (no lock; the caller holds the slave's command lock).
#pragma once

#include "ethercat/calibration/CalibDescriptor.h"

namespace velmora::ethercat::calibration {

// 16 channels, per range r: VoltageGain at 4 + 2r, ResistanceGain at 2 + r; a failed read leaves 1.0.
class TTavrenRTDCalib : public TDescribedCalib<> {
public:
    using TDescribedCalib::TDescribedCalib;
    static TTavrenCalibClass Class();

    float VoltageGain[16][2] = {};
    float ResistanceGain[16][2] = {};

protected:
    const TCalibSetDescriptor& Descriptor() const override;
    void Order(TCalibPass& APass, std::int32_t ACh) override;
};

// 8 channels, the same layout.
class TPelmirRTDCalib : public TDescribedCalib<> {
public:
    using TDescribedCalib::TDescribedCalib;
    static TTavrenCalibClass Class();

    float VoltageGain[8][2] = {};
    float ResistanceGain[8][2] = {};

protected:
    const TCalibSetDescriptor& Descriptor() const override;
    void Order(TCalibPass& APass, std::int32_t ACh) override;
};

// 8 channels with a third resistance range, whose gain is at sub 7.
class TPelmirRTDpCalib : public TDescribedCalib<> {
public:
    using TDescribedCalib::TDescribedCalib;
    static TTavrenCalibClass Class();

    float VoltageGain[8][2] = {};
    float ResistanceGain[8][3] = {};

protected:
    const TCalibSetDescriptor& Descriptor() const override;
    void Order(TCalibPass& APass, std::int32_t ACh) override;
};

// The fast module: group g holds sub-indices 5 + 8g .. 12 + 8g (voltage offset and gain of ranges
// 0 and 1, then resistance offset and gain of ranges 0 and 1); a failed read leaves 0.0. Read
// only when the slave has its channel PDO list.
class TPelmirRTD_HSCalib : public TDescribedCalib<> {
public:
    using TDescribedCalib::TDescribedCalib;
    static TTavrenCalibClass Class();

    // The sample-rate group of a rate in S/s: at most 80 → 0, at most 200 → 1, at most 2000 → 2,
    // above → 3.
    static std::int32_t GetSRGroupIdx(std::int32_t ASR);

    float VoltageOffset[8][4][2] = {};
    float VoltageGain[8][4][2] = {};
    float ResistanceGain[8][4][2] = {};
    float ResistanceOffset[8][4][2] = {};

protected:
    const TCalibSetDescriptor& Descriptor() const override;
    void Order(TCalibPass& APass, std::int32_t ACh) override;
};

// The module family's fast module: the rack's set under its own name.
class TTavrenRTD_HSCalib : public TPelmirRTD_HSCalib {
public:
    using TPelmirRTD_HSCalib::TPelmirRTD_HSCalib;
    static TTavrenCalibClass Class();
};

} // namespace velmora::ethercat::calibration
