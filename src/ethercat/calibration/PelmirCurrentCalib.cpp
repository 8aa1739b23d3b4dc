/*
 * Registers three sets under their class names and describes the only one with coefficients, the
 * LA16 set, whose Order names one gain and one offset per channel.
 */
#include "ethercat/calibration/PelmirCurrentCalib.h"

namespace velmora::ethercat::calibration {

namespace {

template <class T>
std::unique_ptr<TTavrenCalib> CurrentCreate(TEthercatMaster* AECATmodule)
{
    return std::make_unique<T>(AECATmodule);
}

// The range-0 entries of the rack LV layout; a failed read leaves 0.
const TCalibItem CurrentLA16Gain{"CurrentGain", [](int, int) { return std::uint8_t{3}; }};
const TCalibItem CurrentLA16Offset{"CurrentOffset", [](int, int) { return std::uint8_t{2}; }};

} // namespace

TTavrenCalibClass TPelmirLA16Calib::Class() { return {"TPelmirLA16Calib", &CurrentCreate<TPelmirLA16Calib>}; }

const TCalibSetDescriptor& TPelmirLA16Calib::Descriptor() const
{
    // The remaining fields keep their defaults, so only channels below FChannelCount are walked.
    // When the guard fails nothing is transferred here and the read or write returns false.
    static const TCalibSetDescriptor descriptor{16, ckAI, cgUsableConnected, cgUsableConnected};
    return descriptor;
}

void TPelmirLA16Calib::Order(TCalibPass& APass, std::int32_t ACh)
{
    // No range index is passed, so a listing line carries the channel alone, such as
    // CurrentGain[5].
    APass.Value(CurrentLA16Gain, CurrentGain[ACh]);
    APass.Value(CurrentLA16Offset, CurrentOffset[ACh]);
}

TTavrenCalibClass TPelmirCANFD4Calib::Class() { return {"TPelmirCANFD4Calib", &CurrentCreate<TPelmirCANFD4Calib>}; }
TTavrenCalibClass TTavrenT_1Calib::Class() { return {"TTavrenT_1Calib", &CurrentCreate<TTavrenT_1Calib>}; }

} // namespace velmora::ethercat::calibration
