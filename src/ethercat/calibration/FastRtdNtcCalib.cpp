/*
 * Lays the module's coefficients out over sub-indexes 5 to 76 of each channel's object and names
 * them to the pass in one fixed order. The items turn range and sample-rate type into a sub-index
 * through BlockStart, and Order hands each array element over with the same two indexes. The frame
 * in TDescribedCalib drives Order for reads and writes, while PrintChannel calls PrintValues
 * itself.
 */
#include "ethercat/calibration/FastRtdNtcCalib.h"

namespace velmora::ethercat::calibration {

namespace {

std::unique_ptr<TTavrenCalib> NtcpCreate(TEthercatMaster* AECATmodule) { return std::make_unique<TPelmir8xRTD_HS_NTCp>(AECATmodule); }

const TCalibItem NtcpVoltageOffset{"VoltageOffset",
                                   [](int r, int t) { return static_cast<std::uint8_t>(TPelmir8xRTD_HS_NTCp::BlockStart(t) + 2 * r); }};
const TCalibItem NtcpVoltageGain{"VoltageGain",
                                 [](int r, int t) { return static_cast<std::uint8_t>(TPelmir8xRTD_HS_NTCp::BlockStart(t) + 1 + 2 * r); }};
// Range 5 of type 3 gives 5 + 4 + 10 = 19 and its gain 20, the last entry before type 2's block at
// 21.
const TCalibItem NtcpResistanceOffset{"ResistanceOffset",
                                      [](int r, int t) { return static_cast<std::uint8_t>(TPelmir8xRTD_HS_NTCp::BlockStart(t) + 4 + 2 * r); }};
const TCalibItem NtcpResistanceGain{"ResistanceGain",
                                    [](int r, int t) { return static_cast<std::uint8_t>(TPelmir8xRTD_HS_NTCp::BlockStart(t) + 5 + 2 * r); }};
// Follows directly on type 0's block, which covers 53 to 68.
const TCalibItem NtcpExcCurrentGain{"ExcCurrentGain", [](int k, int) { return static_cast<std::uint8_t>(69 + k); }};

} // namespace

TTavrenCalibClass TPelmir8xRTD_HS_NTCp::Class() { return {"TPelmir8xRTD_HS_NTCp", &NtcpCreate}; }

// Rates in the gaps, such as 45 or 300, fall through to 0 just like those above 2000.
std::int32_t TPelmir8xRTD_HS_NTCp::GetSampleRateType(std::int32_t ASampleRate)
{
    if (ASampleRate <= 40)
        return 3;
    if (ASampleRate >= 50 && ASampleRate <= 200)
        return 2;
    if (ASampleRate >= 500 && ASampleRate <= 2000)
        return 1;
    return 0;
}

// The blocks run in descending type order: type 3 starts at 5, type 2 at 21, type 1 at 37 and type
// 0 at 53.
std::uint8_t TPelmir8xRTD_HS_NTCp::BlockStart(int AType) { return static_cast<std::uint8_t>(5 + 16 * (3 - AType)); }

const TCalibSetDescriptor& TPelmir8xRTD_HS_NTCp::Descriptor() const
{
    static const TCalibSetDescriptor descriptor{8, ckAI, cgNone, cgNone, true};
    return descriptor;
}

bool TPelmir8xRTD_HS_NTCp::PrintChannel(std::int32_t ASlaveNo, std::int32_t AChannel, QStringList& AList)
{
    const bool base = TTavrenCalib::PrintChannel(ASlaveNo, AChannel, AList);
    // The base's refusal does not stop the lines, so this check is what keeps the index inside the
    // eight-channel arrays.
    if (AChannel >= 0 && AChannel < 8)
        PrintValues(ASlaveNo, AChannel, AList);
    return base;
}

void TPelmir8xRTD_HS_NTCp::Order(TCalibPass& APass, std::int32_t ACh)
{
    for (int r = 0; r < 2; ++r)
        for (int t = 0; t < 4; ++t) {
            APass.Value(NtcpVoltageGain, VoltageGain[ACh][r][t], r, t);
            APass.Value(NtcpVoltageOffset, VoltageOffset[ACh][r][t], r, t);
        }
    for (int r = 0; r < 6; ++r)
        for (int t = 0; t < 4; ++t) {
            APass.Value(NtcpResistanceGain, ResistanceGain[ACh][r][t], r, t);
            APass.Value(NtcpResistanceOffset, ResistanceOffset[ACh][r][t], r, t);
        }
    for (int k = 0; k < 8; ++k)
        APass.Value(NtcpExcCurrentGain, ExcCurrentGain[ACh][k], k);
}

} // namespace velmora::ethercat::calibration
