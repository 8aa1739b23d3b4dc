/*
 * Maps the coefficients of the voltage, current and high-voltage input modules to sub-indices and
 * fixes the sequence in which a pass visits them. Descriptor() supplies the channel count and
 * access gates; Order() handles one channel, handing the pass an item and a reference to the
 * matching member. The pass kind decides whether that member is filled from the module, sent to it
 * or listed, so one Order() serves all three. Two sets first settle per-module state in
 * BeforeChannels(), which their Order() relies on. Class() pairs a set's name with its creating
 * function.
 */
#include "ethercat/calibration/TavrenVoltageCalib.h"

#include "ethercat/KVDaqECATMasterModule.h"

namespace velmora::ethercat::calibration {

namespace {

// Class() stores the address of one instantiation, so a caller holding the class record can build
// the set without naming its type. The caller owns the result through the unique_ptr.
template <class T>
std::unique_ptr<TTavrenCalib> VoltageCreate(TEthercatMaster* AECATmodule)
{
    return std::make_unique<T>(AECATmodule);
}

// 2147483647 as a single rounds to 2147483392: the full scale the first family's 8-channel
// voltage module counts its offsets in.
constexpr double VoltageLVOffsetFullScale = 2147483392.0;

// Fixed sub-indices.
template <std::uint8_t Sub>
std::uint8_t VoltageAt(int, int)
{
    // The sub-index is a template argument, so both index parameters are ignored and the function
    // still fits the pointer that a TCalibItem holds.
    return Sub;
}

const TCalibItem VoltageLVOffset{"VoltageOffset", &VoltageAt<2>};
const TCalibItem VoltageLVSlowGain{"VoltageSlowGain", &VoltageAt<3>};
const TCalibItem VoltageLVFastGain{"VoltageFastGain", &VoltageAt<4>};

// The bridge layout's range entries, channel 0.
const TCalibItem VoltageBNCOffset{"VoltageOffset", [](int r, int) { return static_cast<std::uint8_t>(12 + 2 * r); }};
// Offset and gain alternate by range: range 0 uses 12 and 13, range 3 uses 18 and 19. The trailing
// 1.0 is the value a failed gain read leaves; the offset item omits it and falls back to 0.
const TCalibItem VoltageBNCGain{"VoltageGain", [](int r, int) { return static_cast<std::uint8_t>(13 + 2 * r); }, 1.0};

// The rack LV layout: range 0 and 1 of offset and gain, the two sample-rate gain corrections.
// A failed read leaves 0.
std::uint8_t VoltageRackOffsetSub(int ARange, int) { return ARange == 0 ? 2 : 11; }
// The two ranges do not sit side by side: range 0 has offset 2 and gain 3, range 1 has offset 11
// and gain 4. A formula in the range, as the other layouts use, would not fit.
std::uint8_t VoltageRackGainSub(int ARange, int) { return ARange == 0 ? 3 : 4; }
const TCalibItem VoltageRackOffset{"VoltageOffset", &VoltageRackOffsetSub};
const TCalibItem VoltageRackGain{"VoltageGain", &VoltageRackGainSub};
// The current module shares the voltage module's sub-indices through the same two functions; just
// the listed names differ. A change to either function therefore moves the entries of both
// modules, and of the 16-channel one.
const TCalibItem VoltageRackCurrentOffset{"CurrentOffset", &VoltageRackOffsetSub};
const TCalibItem VoltageRackCurrentGain{"CurrentGain", &VoltageRackGainSub};
const TCalibItem VoltageRackCorrection{"SRGainCorrection", [](int i, int) { return static_cast<std::uint8_t>(i == 0 ? 12 : 13); }};

const TCalibItem VoltageHV1Offset{"VoltageOffset", &VoltageAt<2>};
// The default of 1 applies when a read fails. The member itself starts at 0, so a set that has not
// been read holds a gain of 0, not 1.
const TCalibItem VoltageHV1Gain{"VoltageGain", &VoltageAt<3>, 1.0};

// Both defaults of the rack high-voltage module are 1.
const TCalibItem Voltage4xHVOffset{"VoltageOffset", [](int r, int) { return static_cast<std::uint8_t>(11 + 2 * r); }, 1.0};
// Ranges 0 to 3 take the pairs 11/12, 13/14, 15/16 and 17/18, one lower than the pairs of the BNC
// layout.
const TCalibItem Voltage4xHVGain{"VoltageGain", [](int r, int) { return static_cast<std::uint8_t>(12 + 2 * r); }, 1.0};

const TCalibItem VoltageLVeOffset{"VoltageOffset", [](int r, int) { return static_cast<std::uint8_t>(11 + 2 * r); }};
const TCalibItem VoltageLVeGain{"VoltageGain", [](int r, int) { return static_cast<std::uint8_t>(12 + 2 * r); }};
// These entries continue straight after the two range pairs, which end at 14. They exist once per
// channel, so no range index is passed for them.
const TCalibItem VoltageLVeExcVoltUniOffset{"ExcVoltUniOffset", &VoltageAt<15>};
const TCalibItem VoltageLVeExcVoltUniGain{"ExcVoltUniGain", &VoltageAt<16>};
const TCalibItem VoltageLVeIExcSenseOffset{"IExcSenseOffset", &VoltageAt<17>};
const TCalibItem VoltageLVeIExcSenseGain{"IExcSenseGain", &VoltageAt<18>};
const TCalibItem VoltageLVeVExcSenseOffset{"VExcSenseOffset", &VoltageAt<19>};
const TCalibItem VoltageLVeVExcSenseGain{"VExcSenseGain", &VoltageAt<20>};

const TCalibItem VoltageSensorOffset{"VoltageOffset", &VoltageAt<2>};
const TCalibItem VoltageSensorGain{"VoltageGain", &VoltageAt<3>, 1.0};

// The rack 8-channel voltage and current modules: per range offset then gain, then the two
// corrections.
void VoltageOrderRackEight(TCalibPass& APass, const TCalibItem& AOffset, const TCalibItem& AGain, float (&AOffsets)[2],
                           float (&AGains)[2], float (&ACorrections)[2])
{
    // The array references fix the length at two, so a channel row of another size does not
    // compile. One channel visits sub-indices 2, 3, 11, 4 and then 12, 13 for the corrections.
    for (int r = 0; r < 2; ++r) {
        APass.Value(AOffset, AOffsets[r], r);
        APass.Value(AGain, AGains[r], r);
    }
    for (int i = 0; i < 2; ++i)
        APass.Value(VoltageRackCorrection, ACorrections[i], i);
}

} // namespace

// ---- first family, 8 channels: offsets as counts of the range; read even without a connection

TTavrenCalibClass TTavrenLVCalib::Class() { return {"TTavrenLVCalib", &VoltageCreate<TTavrenLVCalib>}; }

const TCalibSetDescriptor& TTavrenLVCalib::Descriptor() const
{
    // Built on the first call and shared by all objects of the class, so nothing that depends on
    // one slave may go in here; such state belongs in BeforeChannels(). The 8 matches the first
    // dimension of the member arrays, which Order() indexes without a check of its own.
    static const TCalibSetDescriptor descriptor{8, ckAI, cgUsable, cgUsable};
    return descriptor;
}

// Order() converts with FOffsetRange, so the range must match the slave at hand before the first
// channel. Because the member is kept in mV, a set read from a 120 V module and written to a 60 V
// one is sent with doubled counts and still means the same voltage.
void TTavrenLVCalib::BeforeChannels(TCalibPass& APass)
{
    const TSlave& slave = *ECATmodule()->FDetectedSlaves[static_cast<std::size_t>(APass.SlaveNo())];
    // The conditional binds last: 60 V needs both the filter and a major version other than 4. A
    // module with the filter and major version 4 gets 120 V, as does one without the filter.
    FOffsetRange = slave.SupportsFilter && ECATmodule()->GetMajorHWVersion(APass.SlaveNo()) != 4 ? 60.0 : 120.0;
}

void TTavrenLVCalib::Order(TCalibPass& APass, std::int32_t ACh)
{
    // On the wire: mV / 1000 / R x full scale, computed in double and sent as a single.
    float counts = 0;
    // Only the offset needs the switch, because its member is in mV while the module holds counts.
    // The counts go through a local, so a write leaves the member unrounded, and a listing passes
    // the mV value itself.
    switch (APass.Kind()) {
    case cpRead:
        APass.Value(VoltageLVOffset, counts);
        // The inverse of the write below. If the read fails, counts is 0 and the stored offset
        // becomes 0 mV, whatever the range.
        VoltageOffset[ACh] = static_cast<float>(static_cast<double>(counts) * 1000.0 * FOffsetRange / VoltageLVOffsetFullScale);
        break;
    case cpWrite:
        // With the 120 V range, 60 mV gives 60 / 1000 / 120 = 0.0005 of full scale, about 1073742
        // counts; with the 60 V range the same offset gives about 2147483.
        counts = static_cast<float>(static_cast<double>(VoltageOffset[ACh]) / 1000.0 / FOffsetRange * VoltageLVOffsetFullScale);
        APass.Value(VoltageLVOffset, counts);
        break;
    case cpPrint:
        APass.Value(VoltageLVOffset, VoltageOffset[ACh]);
        break;
    }
    APass.Value(VoltageLVSlowGain, VoltageSlowGain[ACh]);
    APass.Value(VoltageLVFastGain, VoltageFastGain[ACh]);
}

// ---- first family, single-channel BNC

TTavrenCalibClass TTavrenLV1_BNCCalib::Class() { return {"TTavrenLV1_BNCCalib", &VoltageCreate<TTavrenLV1_BNCCalib>}; }

const TCalibSetDescriptor& TTavrenLV1_BNCCalib::Descriptor() const
{
    static const TCalibSetDescriptor descriptor{1, ckAI, cgUsableConnected, cgUsableConnected, false, false};
    return descriptor;
}

// The channel argument is unused: the module has one channel, and the first index of its arrays is
// the range. A transfer visits 13, 12, 15, 14 and so on up to 19, 18.
void TTavrenLV1_BNCCalib::Order(TCalibPass& APass, std::int32_t)
{
    // The listing names the offset first, the transfers the gain.
    for (int r = 0; r < 4; ++r) {
        if (APass.Kind() == cpPrint) {
            APass.Value(VoltageBNCOffset, VoltageOffset[r], r);
            APass.Value(VoltageBNCGain, VoltageGain[r], r);
        } else {
            APass.Value(VoltageBNCGain, VoltageGain[r], r);
            APass.Value(VoltageBNCOffset, VoltageOffset[r], r);
        }
    }
}

// ---- rack 8-channel voltage and current

TTavrenCalibClass TPelmirLV8Calib::Class() { return {"TPelmirLV8Calib", &VoltageCreate<TPelmirLV8Calib>}; }

const TCalibSetDescriptor& TPelmirLV8Calib::Descriptor() const
{
    static const TCalibSetDescriptor descriptor{8, ckAI, cgUsableConnected, cgUsableConnected};
    return descriptor;
}

void TPelmirLV8Calib::Order(TCalibPass& APass, std::int32_t ACh)
{
    VoltageOrderRackEight(APass, VoltageRackOffset, VoltageRackGain, VoltageOffset[ACh], VoltageGain[ACh], SRGainCorrection[ACh]);
}

TTavrenCalibClass TPelmirLACalib::Class() { return {"TPelmirLACalib", &VoltageCreate<TPelmirLACalib>}; }

const TCalibSetDescriptor& TPelmirLACalib::Descriptor() const
{
    static const TCalibSetDescriptor descriptor{8, ckAI, cgUsableConnected, cgUsableConnected};
    return descriptor;
}

void TPelmirLACalib::Order(TCalibPass& APass, std::int32_t ACh)
{
    VoltageOrderRackEight(APass, VoltageRackCurrentOffset, VoltageRackCurrentGain, CurrentOffset[ACh], CurrentGain[ACh],
                          SRGainCorrection[ACh]);
}

// ---- rack 16-channel voltage: the 10 V range only from hardware major version 3 on

TTavrenCalibClass TPelmirLV16Calib::Class() { return {"TPelmirLV16Calib", &VoltageCreate<TPelmirLV16Calib>}; }

const TCalibSetDescriptor& TPelmirLV16Calib::Descriptor() const
{
    static const TCalibSetDescriptor descriptor{16, ckAI, cgUsableConnected, cgUsableConnected};
    return descriptor;
}

// The whole hardware version number is turned into text because Supports() compares version
// strings. Until the first read the flag is false, so a write or listing on a fresh set covers
// both ranges.
void TPelmirLV16Calib::BeforeChannels(TCalibPass& APass)
{
    // A write keeps the range count of the last read.
    if (APass.Kind() == cpRead)
        FHas10VRangeOnly = TEthercatMaster::Supports(QString::number(ECATmodule()->GetHWVersionInt(APass.SlaveNo(), 0)), QStringLiteral("3"));
}

void TPelmirLV16Calib::Order(TCalibPass& APass, std::int32_t ACh)
{
    // With one range, only sub-indices 2 and 3 are visited. Element 1 of each channel's arrays
    // then keeps its earlier content, so callers should look at Has10VRangeOnly() before using it.
    const int ranges = FHas10VRangeOnly ? 1 : 2;
    for (int r = 0; r < ranges; ++r) {
        APass.Value(VoltageRackOffset, VoltageOffset[ACh][r], r);
        APass.Value(VoltageRackGain, VoltageGain[ACh][r], r);
    }
}

// ---- high voltage

TTavrenCalibClass TTavrenHV1Calib::Class() { return {"TTavrenHV1Calib", &VoltageCreate<TTavrenHV1Calib>}; }

const TCalibSetDescriptor& TTavrenHV1Calib::Descriptor() const
{
    static const TCalibSetDescriptor descriptor{1, ckAI, cgUsableConnected, cgUsableConnected, false, false};
    return descriptor;
}

void TTavrenHV1Calib::Order(TCalibPass& APass, std::int32_t)
{
    // The same two entries in opposite sequence: a listing shows the offset first, while a
    // transfer handles gain at sub-index 3 before offset at 2.
    if (APass.Kind() == cpPrint) {
        APass.Value(VoltageHV1Offset, VoltageOffset);
        APass.Value(VoltageHV1Gain, VoltageGain);
        return;
    }
    APass.Value(VoltageHV1Gain, VoltageGain);
    APass.Value(VoltageHV1Offset, VoltageOffset);
}

TTavrenCalibClass TPelmir4xHVCalib::Class() { return {"TPelmir4xHVCalib", &VoltageCreate<TPelmir4xHVCalib>}; }

const TCalibSetDescriptor& TPelmir4xHVCalib::Descriptor() const
{
    static const TCalibSetDescriptor descriptor{4, ckAI, cgUsableConnected, cgUsableConnected};
    return descriptor;
}

void TPelmir4xHVCalib::Order(TCalibPass& APass, std::int32_t ACh)
{
    // Arrays are indexed channel first, then range, while the item gets just the range; the
    // channel selects the object. Channel 2, range 3 is object 0x8042, with gain at 18 transferred
    // before offset at 17.
    for (int r = 0; r < 4; ++r) {
        if (APass.Kind() == cpPrint) {
            APass.Value(Voltage4xHVOffset, VoltageOffset[ACh][r], r);
            APass.Value(Voltage4xHVGain, VoltageGain[ACh][r], r);
        } else {
            APass.Value(Voltage4xHVGain, VoltageGain[ACh][r], r);
            APass.Value(Voltage4xHVOffset, VoltageOffset[ACh][r], r);
        }
    }
}

// ---- rack 8-channel voltage with excitation: written gain first, read and listed offset first

TTavrenCalibClass TPelmir8xLVeCalib::Class() { return {"TPelmir8xLVeCalib", &VoltageCreate<TPelmir8xLVeCalib>}; }

const TCalibSetDescriptor& TPelmir8xLVeCalib::Descriptor() const
{
    static const TCalibSetDescriptor descriptor{8, ckAI, cgUsableConnected, cgUsableConnected};
    return descriptor;
}

void TPelmir8xLVeCalib::Order(TCalibPass& APass, std::int32_t ACh)
{
    // A write visits 12, 11, 14, 13, 16, 15 and then 17 to 20; a read or listing runs from 11 to
    // 20 in ascending sequence. The swap covers the range pairs and the ExcVoltUni pair, while the
    // sense entries keep offset first in every pass.
    const bool writing = APass.Kind() == cpWrite;
    for (int r = 0; r < 2; ++r) {
        if (writing) {
            APass.Value(VoltageLVeGain, VoltageGain[ACh][r], r);
            APass.Value(VoltageLVeOffset, VoltageOffset[ACh][r], r);
        } else {
            APass.Value(VoltageLVeOffset, VoltageOffset[ACh][r], r);
            APass.Value(VoltageLVeGain, VoltageGain[ACh][r], r);
        }
    }
    if (writing) {
        APass.Value(VoltageLVeExcVoltUniGain, ExcVoltUniGain[ACh]);
        APass.Value(VoltageLVeExcVoltUniOffset, ExcVoltUniOffset[ACh]);
    } else {
        APass.Value(VoltageLVeExcVoltUniOffset, ExcVoltUniOffset[ACh]);
        APass.Value(VoltageLVeExcVoltUniGain, ExcVoltUniGain[ACh]);
    }
    APass.Value(VoltageLVeIExcSenseOffset, IExcSenseOffset[ACh]);
    APass.Value(VoltageLVeIExcSenseGain, IExcSenseGain[ACh]);
    APass.Value(VoltageLVeVExcSenseOffset, VExcSenseOffset[ACh]);
    APass.Value(VoltageLVeVExcSenseGain, VExcSenseGain[ACh]);
}

// ---- two-channel sensor module

TTavrenCalibClass TTavrenQUAVEL_10KCalib::Class() { return {"TTavrenQUAVEL_10KCalib", &VoltageCreate<TTavrenQUAVEL_10KCalib>}; }

const TCalibSetDescriptor& TTavrenQUAVEL_10KCalib::Descriptor() const
{
    static const TCalibSetDescriptor descriptor{2, ckAI, cgUsableConnected, cgUsableConnected};
    return descriptor;
}

void TTavrenQUAVEL_10KCalib::Order(TCalibPass& APass, std::int32_t ACh)
{
    // Element ACh is the channel here, with one offset and one gain each and no range index.
    // Transfers take the gain first, as in the high-voltage sets.
    if (APass.Kind() == cpPrint) {
        APass.Value(VoltageSensorOffset, VoltageOffset[ACh]);
        APass.Value(VoltageSensorGain, VoltageGain[ACh]);
        return;
    }
    APass.Value(VoltageSensorGain, VoltageGain[ACh]);
    APass.Value(VoltageSensorOffset, VoltageOffset[ACh]);
}

} // namespace velmora::ethercat::calibration
