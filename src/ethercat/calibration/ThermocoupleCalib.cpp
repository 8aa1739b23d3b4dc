/*
 * Maps the gains and offsets of the thermocouple modules to sub-indices and visits them channel by
 * channel for reading, writing and listing. Modules with the same layout share items and an
 * ordering helper, so their Order() functions merely pick the member arrays. Some sets also judge
 * from channel 0's gains whether the module was ever calibrated. The rack's fast module derives
 * from the other fast one and adds a second walk of its own after the inherited read or write,
 * combining both results.
 */
#include "ethercat/calibration/ThermocoupleCalib.h"

#include "ethercat/KVDaqECATMasterModule.h"

#include <cmath>

namespace velmora::ethercat::calibration {

namespace {

template <class T>
std::unique_ptr<TTavrenCalib> ThermocoupleCreate(TEthercatMaster* AECATmodule)
{
    return std::make_unique<T>(AECATmodule);
}

// The tolerance treats tiny residues as zero. NaN fails the comparison and so counts as a value
// that is not zero.
bool ThermocoupleIsZero(float AValue) { return std::fabs(AValue) <= 1e-7f; }

// The 16- and 8-channel modules and the single-channel high-voltage module.
const TCalibItem ThVoltageGain32{"VoltageGain32", [](int, int) -> std::uint8_t { return 3; }};
const TCalibItem ThVoltageGain2{"VoltageGain2", [](int, int) -> std::uint8_t { return 6; }};
const TCalibItem ThPt1000Gain{"Pt1000Gain", [](int, int) -> std::uint8_t { return 4; }};
// The rack's 4-channel high-voltage module, by sample-rate group g.
const TCalibItem ThHvVoltageGain{"VoltageGain", [](int g, int) { return static_cast<std::uint8_t>(3 + 2 * g); }};
const TCalibItem ThHvPT1000Gain{"PT1000Gain", [](int, int) -> std::uint8_t { return 11; }};
// The fast modules, by group g and range r.
const TCalibItem ThHsVoltageOffset{"VoltageOffset", [](int g, int r) { return static_cast<std::uint8_t>(3 + 2 * r + 6 * g); }};
// Each group spans six sub-indices. Group 0 has offset and gain at 3, 4 for range 0 and 5, 6 for
// range 1, with PT1000 at 8; group 1 starts at 9, and group 3 ends with PT1000 at 26. Sub-index 7
// and its counterparts in the later groups are not visited.
const TCalibItem ThHsVoltageGain{"VoltageGain", [](int g, int r) { return static_cast<std::uint8_t>(4 + 2 * r + 6 * g); }};
const TCalibItem ThHsPT1000Gain{"PT1000Gain", [](int g, int) { return static_cast<std::uint8_t>(8 + 6 * g); }};

void ThermocoupleOrderChannel(TCalibPass& APass, float& AGain32, float& AGain2, float& APt1000)
{
    // The visiting sequence is 3, 6, 4, not ascending. The 16- and 8-channel sets both come
    // through here, so a change affects both modules.
    APass.Value(ThVoltageGain32, AGain32);
    APass.Value(ThVoltageGain2, AGain2);
    APass.Value(ThPt1000Gain, APt1000);
}

} // namespace

// ---- 16 channels ---------------------------------------------------------------------------------------

TTavrenCalibClass TTavrenTHCalib::Class() { return {"TTavrenTHCalib", &ThermocoupleCreate<TTavrenTHCalib>}; }

const TCalibSetDescriptor& TTavrenTHCalib::Descriptor() const
{
    // Unlike the other descriptors of this file, neither gate is one of the Connected kind.
    static const TCalibSetDescriptor descriptor{16, ckAI, cgUsablePdoList, cgUsable};
    return descriptor;
}

// Both channel 0 gains must be zero for the set to count as uncalibrated; one nonzero value is
// enough to clear it. VoltageGain2 and the other channels are not looked at.
bool TTavrenTHCalib::GetIsUncalibrated() const { return ThermocoupleIsZero(VoltageGain32[0]) && ThermocoupleIsZero(Pt1000Gain[0]); }

bool TTavrenTHCalib::SupportsCalibDates(std::int32_t ASlaveNo)
{
    // This test must stay ahead of the version check, which indexes FDetectedSlaves and
    // dereferences the entry.
    if (IsNotUsable(ASlaveNo))
        return false;
    return TEthercatMaster::Supports(FECATmodule->FDetectedSlaves[static_cast<std::size_t>(ASlaveNo)]->FWVersion, QStringLiteral("2.03"));
}

void TTavrenTHCalib::Order(TCalibPass& APass, std::int32_t ACh)
{
    ThermocoupleOrderChannel(APass, VoltageGain32[ACh], VoltageGain2[ACh], Pt1000Gain[ACh]);
}

// ---- 8 channels ----------------------------------------------------------------------------------------

TTavrenCalibClass TPelmirTHCalib::Class() { return {"TPelmirTHCalib", &ThermocoupleCreate<TPelmirTHCalib>}; }

const TCalibSetDescriptor& TPelmirTHCalib::Descriptor() const
{
    static const TCalibSetDescriptor descriptor{8, ckAI, cgUsableConnected, cgUsableConnected};
    return descriptor;
}

bool TPelmirTHCalib::GetIsUncalibrated() const { return ThermocoupleIsZero(VoltageGain32[0]) && ThermocoupleIsZero(Pt1000Gain[0]); }

void TPelmirTHCalib::Order(TCalibPass& APass, std::int32_t ACh)
{
    ThermocoupleOrderChannel(APass, VoltageGain32[ACh], VoltageGain2[ACh], Pt1000Gain[ACh]);
}

// ---- single-channel high voltage -----------------------------------------------------------------------

TTavrenCalibClass TTavrenTH1_HVCalib::Class() { return {"TTavrenTH1_HVCalib", &ThermocoupleCreate<TTavrenTH1_HVCalib>}; }

const TCalibSetDescriptor& TTavrenTH1_HVCalib::Descriptor() const
{
    static const TCalibSetDescriptor descriptor{1, ckAI, cgUsableConnected, cgUsableConnected, false, false};
    return descriptor;
}

void TTavrenTH1_HVCalib::Order(TCalibPass& APass, std::int32_t)
{
    // Reuses the multi-channel items at sub-indices 3 and 4 but has no VoltageGain2. The members
    // are single values, so the channel argument is not needed.
    APass.Value(ThVoltageGain32, VoltageGain32);
    APass.Value(ThPt1000Gain, Pt1000Gain);
}

// ---- the rack's 4-channel high voltage -----------------------------------------------------------------

TTavrenCalibClass TPelmirTH_HVCalib::Class() { return {"TPelmirTH_HVCalib", &ThermocoupleCreate<TPelmirTH_HVCalib>}; }

const TCalibSetDescriptor& TPelmirTH_HVCalib::Descriptor() const
{
    static const TCalibSetDescriptor descriptor{4, ckAI, cgUsableConnectedPdoList, cgUsableConnected};
    return descriptor;
}

void TPelmirTH_HVCalib::Order(TCalibPass& APass, std::int32_t ACh)
{
    // The voltage gains at 3, 5, 7 and 9 differ by group, but the PT1000 gain is one entry at 11.
    // A listing still shows it once per group from the four array elements, whereas a transfer
    // touches it once.
    switch (APass.Kind()) {
    case cpPrint:
        for (int g = 0; g < 4; ++g) {
            APass.Value(ThHvVoltageGain, VoltageGain[ACh][g], g);
            APass.Value(ThHvPT1000Gain, PT1000Gain[ACh][g], g);
        }
        break;
    case cpRead:
        // One entry holds the channel's PT1000 gain for every group.
        for (int g = 0; g < 4; ++g)
            APass.Value(ThHvVoltageGain, VoltageGain[ACh][g], g);
        // The item ignores its index, so 3 merely names the element that receives the value; the
        // loop below copies it to groups 0 to 2, keeping all four equal after a read.
        APass.Value(ThHvPT1000Gain, PT1000Gain[ACh][3], 3);
        for (int g = 0; g < 3; ++g)
            PT1000Gain[ACh][g] = PT1000Gain[ACh][3];
        break;
    case cpWrite:
        for (int g = 0; g < 4; ++g)
            APass.Value(ThHvVoltageGain, VoltageGain[ACh][g], g);
        // Element 3 is the one sent. Code that changes the PT1000 gain must set that element,
        // since a change to groups 0 to 2 alone does not reach the module.
        APass.Value(ThHvPT1000Gain, PT1000Gain[ACh][3], 3);
        break;
    }
}

// ---- fast ----------------------------------------------------------------------------------------------

TTavrenCalibClass TTavrenTH_HSCalib::Class() { return {"TTavrenTH_HSCalib", &ThermocoupleCreate<TTavrenTH_HSCalib>}; }

const TCalibSetDescriptor& TTavrenTH_HSCalib::Descriptor() const
{
    static const TCalibSetDescriptor descriptor{16, ckAI, cgUsableConnectedPdoList, cgUsableConnected};
    return descriptor;
}

bool TTavrenTH_HSCalib::GetIsUncalibrated() const
{
    // The base's verdict is enough by itself. Otherwise group 0 of channel 0 decides: both range
    // gains and the PT1000 gain must be zero, and the offsets do not count.
    return TTavrenCalib::GetIsUncalibrated()
           || (ThermocoupleIsZero(VoltageGain[0][0][0]) && ThermocoupleIsZero(VoltageGain[0][0][1]) && ThermocoupleIsZero(PT1000Gain[0][0]));
}

// Takes one channel's rows by reference rather than using members, so the derived rack set can run
// the same sequence over the arrays visible in its own scope. Per group the offset and gain of
// both ranges come first, then PT1000.
void TTavrenTH_HSCalib::OrderChannel(TCalibPass& APass, float (&AOffset)[4][2], float (&AGain)[4][2], float (&APT1000)[4])
{
    for (int g = 0; g < 4; ++g) {
        for (int r = 0; r < 2; ++r) {
            APass.Value(ThHsVoltageOffset, AOffset[g][r], g, r);
            APass.Value(ThHsVoltageGain, AGain[g][r], g, r);
        }
        APass.Value(ThHsPT1000Gain, APT1000[g], g);
    }
}

void TTavrenTH_HSCalib::Order(TCalibPass& APass, std::int32_t ACh)
{
    OrderChannel(APass, VoltageOffset[ACh], VoltageGain[ACh], PT1000Gain[ACh]);
}

// ---- the rack's fast module ----------------------------------------------------------------------------

TTavrenCalibClass TPelmirTH_HSCalib::Class() { return {"TPelmirTH_HSCalib", &ThermocoupleCreate<TPelmirTH_HSCalib>}; }

const TCalibSetDescriptor& TPelmirTH_HSCalib::Descriptor() const
{
    // Overrides the base's 16, so inherited code that asks this object for its descriptor sees 8
    // channels.
    static const TCalibSetDescriptor descriptor{8, ckAI, cgUsableConnectedPdoList, cgUsableConnected};
    return descriptor;
}

bool TPelmirTH_HSCalib::ReadCalibDataAll(std::int32_t ASlaveNo)
{
    // Each result is stored before the two are combined. Joining the calls directly with && would
    // skip the second walk whenever the inherited read failed.
    const bool inherited = TTavrenTH_HSCalib::ReadCalibDataAll(ASlaveNo);
    // Array names in the lambda are looked up in this class first, while the inherited Order()
    // stays bound to those of its own class. This walk also passes its own gate, which differs
    // from the Connected one in the descriptor.
    const bool own = WalkChannelsWith(cpRead, ASlaveNo, cgUsablePdoList, [this](TCalibPass& APass, std::int32_t ACh) {
        OrderChannel(APass, VoltageOffset[ACh], VoltageGain[ACh], PT1000Gain[ACh]);
    });
    return inherited && own;
}

bool TPelmirTH_HSCalib::WriteCalibDataAll(std::int32_t ASlaveNo)
{
    const bool inherited = TTavrenTH_HSCalib::WriteCalibDataAll(ASlaveNo);
    // Runs even when the inherited write failed, so one call can send part of the data and still
    // return false. The gate matches the read's except that it is not the PdoList kind.
    const bool own = WalkChannelsWith(cpWrite, ASlaveNo, cgUsable, [this](TCalibPass& APass, std::int32_t ACh) {
        OrderChannel(APass, VoltageOffset[ACh], VoltageGain[ACh], PT1000Gain[ACh]);
    });
    return inherited && own;
}

} // namespace velmora::ethercat::calibration
