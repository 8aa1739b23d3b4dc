// The coefficient set of the rack family's eight-channel fast RTD and NTC module. Its module keeps
// voltage and resistance coefficients for each of four sample-rate types t, in a block of sixteen
// sub-indices of object 0x8040 + channel starting at B(t) = 5 + 16 (3 - t): voltage offset and
// gain of range r at B + 2r and B + 1 + 2r, resistance offset and gain of range r at B + 4 + 2r and
// B + 5 + 2r; the excitation-current gain of current setting k at 69 + k. All eight channels are
// read and written whatever the channel count (576 transfers); a failed read leaves 0.0 and makes
// the read report the failure.
// Threads: as every set (no lock; the caller holds the slave's command lock).
#pragma once

#include "ethercat/calibration/CalibDescriptor.h"

namespace velmora::ethercat::calibration {

class TPelmir8xRTD_HS_NTCp : public TDescribedCalib<> {
public:
    using TDescribedCalib::TDescribedCalib;
    static TTavrenCalibClass Class();

    // The sample-rate type of a rate in S/s: up to 40 → 3, 50 to 200 → 2, 500 to 2000 → 1, any
    // other rate → 0.
    static std::int32_t GetSampleRateType(std::int32_t ASampleRate);
    // The first sub-index of sample-rate type t's block.
    static std::uint8_t BlockStart(int AType);

    // The channel's lines are added even when the base refuses the channel (its result is kept,
    // so the listing stops after it).
    bool PrintChannel(std::int32_t ASlaveNo, std::int32_t AChannel, QStringList& AList) override;

    float VoltageOffset[8][2][4] = {};
    float VoltageGain[8][2][4] = {};
    float ResistanceOffset[8][6][4] = {};
    float ResistanceGain[8][6][4] = {};
    float ExcCurrentGain[8][8] = {};

protected:
    const TCalibSetDescriptor& Descriptor() const override;
    void Order(TCalibPass& APass, std::int32_t ACh) override;
};

} // namespace velmora::ethercat::calibration
