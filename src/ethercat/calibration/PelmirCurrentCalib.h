// The coefficient set of the rack family's 16-channel LA current module (one current gain and
// offset per channel, the range-0 entries of the rack LV layout) and two sets without
// coefficients: the 4-channel CAN-FD module (nothing listed) and the first family's T_1 module.
// Threads: as the base.
#pragma once

#include "ethercat/calibration/CalibDescriptor.h"

namespace velmora::ethercat::calibration {

// A failed read leaves 0 and makes the read report failure.
class TPelmirLA16Calib : public TDescribedCalib<> {
public:
    using TDescribedCalib::TDescribedCalib;
    static TTavrenCalibClass Class();

    float CurrentGain[16] = {};
    float CurrentOffset[16] = {};

protected:
    const TCalibSetDescriptor& Descriptor() const override;
    void Order(TCalibPass& APass, std::int32_t ACh) override;
};

class TPelmirCANFD4Calib : public TTavrenCalib {
public:
    using TTavrenCalib::TTavrenCalib;
    static TTavrenCalibClass Class();
    std::int32_t GetMaxChannelCount() const override { return 4; }
    std::int32_t GetCANChannelCount() const override { return FChannelCount; }
    void PrintCalibDataAll(std::int32_t, QStringList&) override {}
};

class TTavrenT_1Calib : public TTavrenCalib {
public:
    using TTavrenCalib::TTavrenCalib;
    static TTavrenCalibClass Class();
    std::int32_t GetMaxChannelCount() const override { return 1; }
};

} // namespace velmora::ethercat::calibration
