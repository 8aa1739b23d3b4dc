// The coefficient set of the rack family's four-channel CFB module: per channel and range the input
// voltage gain and offset and the sense gain and offset, float32 in object 0x8040 + channel at the
// sub-index one checked rule gives. All four channels are transferred whatever the module reports
// or the slave's state; a failed read leaves gain 1 and offset 0 and makes the read report failure.
// Threads: as the base.
#pragma once

#include "ethercat/calibration/CalibDescriptor.h"

namespace velmora::ethercat::calibration {

class TPelmirCFB4Calib : public TDescribedCalib<> {
public:
    // The kinds of value, as CalibDataSubIndex takes them.
    enum TCalibDataType : int { cdtVoltageGain = 0, cdtVoltageOffset = 1, cdtSenseGain = 2, cdtSenseOffset = 3 };

    using TDescribedCalib::TDescribedCalib;
    static TTavrenCalibClass Class();

    // The sub-index of a kind and range 0..3; core::Exception "Invalid calibration data type." for
    // an unknown kind, else for a range outside 0..3 the kind's text, such as "Invalid sense range
    // gain index.".
    static std::uint8_t CalibDataSubIndex(int AType, int ARange);
    // One value; ADefault when the transfer is not answered.
    float ReadCalibValue(std::int32_t ASlaveNo, int AType, int AChannel, int ARange, float ADefault);
    bool WriteCalibValue(std::int32_t ASlaveNo, int AType, int AChannel, int ARange, float AValue);

    float VoltageGain[4][4] = {};
    float VoltageOffset[4][4] = {};
    float SenseGain[4][4] = {};
    float SenseOffset[4][4] = {};

protected:
    const TCalibSetDescriptor& Descriptor() const override;
    void Order(TCalibPass& APass, std::int32_t ACh) override;
};

} // namespace velmora::ethercat::calibration
