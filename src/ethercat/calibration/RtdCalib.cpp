/*
 * Places the calibration coefficients of the resistance-thermometer modules at their sub-indices
 * and walks them for a pass. The items turn a range, or a sample-rate group and a range, into a
 * sub-index, and each Order hands one channel's array elements to the pass with those items. The
 * plain 16- and 8-channel sets share one walk, the variant with three resistance ranges has its
 * own, and the fast module adds the group as a further array dimension.
 */
#include "ethercat/calibration/RtdCalib.h"

namespace velmora::ethercat::calibration {

namespace {

template <class T>
std::unique_ptr<TTavrenCalib> RtdCreate(TEthercatMaster* AECATmodule)
{
    return std::make_unique<T>(AECATmodule);
}

// The closing 1.0 is the value that a failed read leaves, a factor that changes nothing. Ranges 0
// and 1 are at 4 and 6.
const TCalibItem RtdVoltageGain{"VoltageGain", [](int r, int) { return static_cast<std::uint8_t>(4 + 2 * r); }, 1.0};
const TCalibItem RtdResistanceGain{"ResistanceGain", [](int r, int) { return static_cast<std::uint8_t>(2 + r); }, 1.0};
// Range 2 cannot follow on at 2 + 2 = 4, where the voltage gain of range 0 already sits, so it is
// at 7.
const TCalibItem RtdpResistanceGain{"ResistanceGain", [](int r, int) { return static_cast<std::uint8_t>(r == 2 ? 7 : 2 + r); }, 1.0};
// Each group takes eight sub-indices. For group 2, range 1 the voltage offset is at 5 + 2 + 16 =
// 23, and the voltage gain, resistance offset and resistance gain are at 24, 27 and 28.
const TCalibItem RtdHsVoltageOffset{"VoltageOffset", [](int g, int r) { return static_cast<std::uint8_t>(5 + 2 * r + 8 * g); }};
const TCalibItem RtdHsVoltageGain{"VoltageGain", [](int g, int r) { return static_cast<std::uint8_t>(6 + 2 * r + 8 * g); }};
const TCalibItem RtdHsResistanceOffset{"ResistanceOffset", [](int g, int r) { return static_cast<std::uint8_t>(9 + 2 * r + 8 * g); }};
const TCalibItem RtdHsResistanceGain{"ResistanceGain", [](int g, int r) { return static_cast<std::uint8_t>(10 + 2 * r + 8 * g); }};

// Works on one channel's rows, so sets with different channel counts can share it, while the
// length 2 in the types keeps out the three-range set at compile time. The sub-indices come in the
// order 4, 2, 6, 3.
void RtdOrderTwoRanges(TCalibPass& APass, float (&AVoltageGain)[2], float (&AResistanceGain)[2])
{
    for (int r = 0; r < 2; ++r) {
        APass.Value(RtdVoltageGain, AVoltageGain[r], r);
        APass.Value(RtdResistanceGain, AResistanceGain[r], r);
    }
}

} // namespace

TTavrenCalibClass TTavrenRTDCalib::Class() { return {"TTavrenRTDCalib", &RtdCreate<TTavrenRTDCalib>}; }

// The 16 is also the first dimension of both arrays, which Order indexes by channel; change them
// together.
const TCalibSetDescriptor& TTavrenRTDCalib::Descriptor() const
{
    static const TCalibSetDescriptor descriptor{16, ckAI, cgUsableConnected, cgUsableConnected};
    return descriptor;
}

void TTavrenRTDCalib::Order(TCalibPass& APass, std::int32_t ACh) { RtdOrderTwoRanges(APass, VoltageGain[ACh], ResistanceGain[ACh]); }

TTavrenCalibClass TPelmirRTDCalib::Class() { return {"TPelmirRTDCalib", &RtdCreate<TPelmirRTDCalib>}; }

const TCalibSetDescriptor& TPelmirRTDCalib::Descriptor() const
{
    static const TCalibSetDescriptor descriptor{8, ckAI, cgUsableConnected, cgUsableConnected};
    return descriptor;
}

void TPelmirRTDCalib::Order(TCalibPass& APass, std::int32_t ACh) { RtdOrderTwoRanges(APass, VoltageGain[ACh], ResistanceGain[ACh]); }

TTavrenCalibClass TPelmirRTDpCalib::Class() { return {"TPelmirRTDpCalib", &RtdCreate<TPelmirRTDpCalib>}; }

const TCalibSetDescriptor& TPelmirRTDpCalib::Descriptor() const
{
    static const TCalibSetDescriptor descriptor{8, ckAI, cgUsableConnected, cgUsableConnected};
    return descriptor;
}

// With two voltage but three resistance ranges the two loops are separate, and the sub-indices
// come in the order 4, 6, 2, 3, 7.
void TPelmirRTDpCalib::Order(TCalibPass& APass, std::int32_t ACh)
{
    for (int r = 0; r < 2; ++r)
        APass.Value(RtdVoltageGain, VoltageGain[ACh][r], r);
    for (int r = 0; r < 3; ++r)
        APass.Value(RtdpResistanceGain, ResistanceGain[ACh][r], r);
}

TTavrenCalibClass TPelmirRTD_HSCalib::Class() { return {"TPelmirRTD_HSCalib", &RtdCreate<TPelmirRTD_HSCalib>}; }

// The result is the index g into the second dimension of the arrays. Each limit belongs to the
// lower group and the tests must stay in rising order: 200 gives 1, 201 gives 2. Zero or a
// negative rate falls into group 0.
std::int32_t TPelmirRTD_HSCalib::GetSRGroupIdx(std::int32_t ASR)
{
    if (ASR <= 80)
        return 0;
    if (ASR <= 200)
        return 1;
    if (ASR <= 2000)
        return 2;
    return 3;
}

// Only the read gate asks for the channel PDO list; a write needs just a usable, connected slave.
const TCalibSetDescriptor& TPelmirRTD_HSCalib::Descriptor() const
{
    static const TCalibSetDescriptor descriptor{8, ckAI, cgUsableConnectedPdoList, cgUsableConnected};
    return descriptor;
}

void TPelmirRTD_HSCalib::Order(TCalibPass& APass, std::int32_t ACh)
{
    // Group 0 comes as 6, 5, 10, 9 for range 0 and 8, 7, 12, 11 for range 1. Over the four groups
    // a channel has 32 values, at 5 to 36.
    for (int g = 0; g < 4; ++g)
        for (int r = 0; r < 2; ++r) {
            APass.Value(RtdHsVoltageGain, VoltageGain[ACh][g][r], g, r);
            APass.Value(RtdHsVoltageOffset, VoltageOffset[ACh][g][r], g, r);
            APass.Value(RtdHsResistanceGain, ResistanceGain[ACh][g][r], g, r);
            APass.Value(RtdHsResistanceOffset, ResistanceOffset[ACh][g][r], g, r);
        }
}

// Needs its own definition: the inherited Class() would give out the rack's name and create the
// rack's type.
TTavrenCalibClass TTavrenRTD_HSCalib::Class() { return {"TTavrenRTD_HSCalib", &RtdCreate<TTavrenRTD_HSCalib>}; }

} // namespace velmora::ethercat::calibration
