/*
 * Lays down which coefficients each bridge module has, at which sub-indexes they lie and in what
 * order they are transferred or listed. Each set offers a factory through Class, its channel count
 * through Descriptor and the values of one channel through Order, which hands them to the pass
 * object; the pass knows whether it reads, writes or prints, so one sequence serves all three. The
 * two rack sets also ask the module for its versions and keep the answers in member flags, which
 * decide how many values Order passes or where they lie.
 */
#include "ethercat/calibration/BridgeCalib.h"

#include "ethercat/AdditionalSoemFunctions.h"
#include "ethercat/KVDaqECATMasterModule.h"

#include "core/runtime/Clock.h"

namespace velmora::ethercat::calibration {

namespace {

// Each instantiation is an ordinary function with its own address, which is what the Class records
// store to create a set of type T.
template <class T>
std::unique_ptr<TTavrenCalib> BridgeCreate(TEthercatMaster* AECATmodule)
{
    return std::make_unique<T>(AECATmodule);
}

// The module family's 6-channel module settles 50 ms after each coefficient write.
constexpr std::int64_t BridgeWriteSettleMs = 50;

// The function in each item turns the range number into a sub-index. Offsets and gains alternate:
// range 0 has 12 and 13, range 3 has 18 and 19. Items with a fixed place ignore both arguments.
const TCalibItem BridgeVoltageOffset{"VoltageOffset", [](int r, int) { return static_cast<std::uint8_t>(12 + 2 * r); }, 0.0};
const TCalibItem BridgeVoltageGain{"VoltageGain", [](int r, int) { return static_cast<std::uint8_t>(13 + 2 * r); }, 1.0};
const TCalibItem BridgeExcOffset{"ExcOffset", [](int, int) -> std::uint8_t { return 20; }, 0.0};
const TCalibItem BridgeExcGain{"ExcGain", [](int, int) -> std::uint8_t { return 21; }, 0.0};
const TCalibItem BridgeExcCurrentOffset{"ExcCurrentOffset", [](int, int) -> std::uint8_t { return 35; }, 1.0};
const TCalibItem BridgeExcCurrentGain{"ExcCurrentGain", [](int, int) -> std::uint8_t { return 36; }, 1.0};
const TCalibItem BridgeExcVoltUniOffset{"ExcVoltUniOffset", [](int, int) -> std::uint8_t { return 37; }, 0.0};
const TCalibItem BridgeExcVoltUniGain{"ExcVoltUniGain", [](int, int) -> std::uint8_t { return 38; }, 1.0};
const TCalibItem BridgeExcVoltBiOffset{"ExcVoltBiOffset", [](int, int) -> std::uint8_t { return 39; }, 0.0};
const TCalibItem BridgeExcVoltBiGain{"ExcVoltBiGain", [](int, int) -> std::uint8_t { return 40; }, 1.0};
// Current ranges 0 and 1 give offsets at 41 and 43, with the gains at 42 and 44 between and behind
// them.
const TCalibItem BridgeCurrentOffset{"CurrentOffset", [](int r, int) { return static_cast<std::uint8_t>(41 + 2 * r); }, 0.0};
const TCalibItem BridgeCurrentGain{"CurrentGain", [](int r, int) { return static_cast<std::uint8_t>(42 + 2 * r); }, 1.0};
// The 8-channel rack module's four-wire sense of the excitation current.
const TCalibItem BridgeIExcSenseOffset{"IExcSenseOffset", [](int, int) -> std::uint8_t { return 35; }, 0.0};
// The sense pair shares sub-indexes 35 and 36 with the excitation current pair above, so a set may
// pass only one of the two pairs.
const TCalibItem BridgeIExcSenseGain{"IExcSenseGain", [](int, int) -> std::uint8_t { return 36; }, 0.0};

// Sub-module 0's hardware version (0x9000:2, the first dotted part in the top byte); false when
// the upload was not answered whole.
bool BridgeReadSubModuleHW(TEthercatMaster& AMaster, std::int32_t ASlaveNo, std::uint32_t& AVersion)
{
    std::uint32_t version = 0;
    int size = static_cast<int>(sizeof(version));
    // The slave number counts from 0 here, while SOEM keeps entry 0 for the master, hence the + 1.
    // The size is compared as well, so that a short answer is not taken for a version.
    if (SDORead(&AMaster.ecx_context, static_cast<std::uint16_t>(ASlaveNo + 1), 0x9000, 2, false, size, &version, SdoTimeout, true) <= 0
        || size != static_cast<int>(sizeof(version)))
        return false;
    // Assigned only on success; after a failure the caller's variable is as it was.
    AVersion = version;
    return true;
}

// Passes the six excitation values at sub-indexes 35 to 40 in ascending order. They go in by
// reference so that a read can fill the set's own fields.
void BridgeOrderExcitation(TCalibPass& APass, float& ACurrentOffset, float& ACurrentGain, float& AUniOffset, float& AUniGain, float& ABiOffset,
                           float& ABiGain)
{
    APass.Value(BridgeExcCurrentOffset, ACurrentOffset);
    APass.Value(BridgeExcCurrentGain, ACurrentGain);
    APass.Value(BridgeExcVoltUniOffset, AUniOffset);
    APass.Value(BridgeExcVoltUniGain, AUniGain);
    APass.Value(BridgeExcVoltBiOffset, ABiOffset);
    APass.Value(BridgeExcVoltBiGain, ABiGain);
}

// The array references fix the length at 2, so a set with another number of current ranges does
// not compile against this loop.
void BridgeOrderCurrent(TCalibPass& APass, float (&AOffset)[2], float (&AGain)[2])
{
    for (int r = 0; r < 2; ++r) {
        APass.Value(BridgeCurrentOffset, AOffset[r], r);
        APass.Value(BridgeCurrentGain, AGain[r], r);
    }
}

} // namespace

// ---- the module family's 6-channel module ------------------------------------------------------------

TTavrenCalibClass TTavrenSTGCalib::Class() { return {"TTavrenSTGCalib", &BridgeCreate<TTavrenSTGCalib>}; }

// The descriptor is a function-local static because it is returned by reference and has to outlive
// the call; it is built once and shared by all sets of this class.
const TCalibSetDescriptor& TTavrenSTGCalib::Descriptor() const
{
    static const TCalibSetDescriptor descriptor{6, ckAI, cgUsableConnected, cgUsableConnected};
    return descriptor;
}

void TTavrenSTGCalib::Order(TCalibPass& APass, std::int32_t ACh)
{
    // Only a write waits. A channel has 4 * 2 + 2 = 10 coefficients, so the pauses add up to 500
    // ms a channel and 3 s for all six.
    if (APass.Kind() == cpWrite)
        APass.SetAfterWrite([] { core::SleepMs(BridgeWriteSettleMs); });
    for (int r = 0; r < 4; ++r) {
        APass.Value(BridgeVoltageOffset, VoltageOffset[ACh][r], r);
        APass.Value(BridgeVoltageGain, VoltageGain[ACh][r], r);
    }
    APass.Value(BridgeExcOffset, ExcOffset[ACh]);
    APass.Value(BridgeExcGain, ExcGain[ACh]);
}

// ---- the module family's single-channel module ---------------------------------------------------------

TTavrenCalibClass TTavrenSTG1Calib::Class() { return {"TTavrenSTG1Calib", &BridgeCreate<TTavrenSTG1Calib>}; }

const TCalibSetDescriptor& TTavrenSTG1Calib::Descriptor() const
{
    static const TCalibSetDescriptor descriptor{1, ckAI, cgUsableConnected, cgUsableConnected, false, false};
    return descriptor;
}

void TTavrenSTG1Calib::Order(TCalibPass& APass, std::int32_t)
{
    // The listing names the offset first, the transfers the gain.
    for (int r = 0; r < 4; ++r) {
        // Only the sequence differs between the branches; the sub-indexes come from the items and
        // are the same in both.
        if (APass.Kind() == cpPrint) {
            APass.Value(BridgeVoltageOffset, VoltageOffset[r], r);
            APass.Value(BridgeVoltageGain, VoltageGain[r], r);
        } else {
            APass.Value(BridgeVoltageGain, VoltageGain[r], r);
            APass.Value(BridgeVoltageOffset, VoltageOffset[r], r);
        }
    }
    BridgeOrderExcitation(APass, ExcCurrentOffset, ExcCurrentGain, ExcVoltUniOffset, ExcVoltUniGain, ExcVoltBiOffset, ExcVoltBiGain);
    BridgeOrderCurrent(APass, CurrentOffset, CurrentGain);
}

// ---- the module family's full-bridge module ------------------------------------------------------------

TTavrenCalibClass TTavrenSTGFB_1Calib::Class() { return {"TTavrenSTGFB_1Calib", &BridgeCreate<TTavrenSTGFB_1Calib>}; }

const TCalibSetDescriptor& TTavrenSTGFB_1Calib::Descriptor() const
{
    static const TCalibSetDescriptor descriptor{1, ckAI, cgUsableConnected, cgUsableConnected, false, false};
    return descriptor;
}

// Names TTavrenCalib outright, which bypasses any PrintChannel that TDescribedCalib has, so the
// values in Order stay out of the listing.
bool TTavrenSTGFB_1Calib::PrintChannel(std::int32_t ASlaveNo, std::int32_t AChannel, QStringList& AList)
{
    return TTavrenCalib::PrintChannel(ASlaveNo, AChannel, AList);
}

// The fields are single floats, so the range is given as a constant 0: the gain goes to sub-index
// 13, the offset to 12.
void TTavrenSTGFB_1Calib::Order(TCalibPass& APass, std::int32_t)
{
    APass.Value(BridgeVoltageGain, VoltageGain, 0);
    APass.Value(BridgeVoltageOffset, VoltageOffset, 0);
}

// ---- the rack's 6-channel module -----------------------------------------------------------------------

TTavrenCalibClass TPelmirSTGCalib::Class() { return {"TPelmirSTGCalib", &BridgeCreate<TPelmirSTGCalib>}; }

const TCalibSetDescriptor& TPelmirSTGCalib::Descriptor() const
{
    static const TCalibSetDescriptor descriptor{6, ckAI, cgUsableConnected, cgUsableConnected};
    return descriptor;
}

bool TPelmirSTGCalib::SubModuleFirmwareAtLeast(std::int32_t ASlaveNo, const char* AFirmware, const char* ASubModuleFirmware)
{
    // Tested before the slave list is indexed below; an unusable slave counts as not supporting
    // the feature.
    if (IsNotUsable(ASlaveNo))
        return false;
    const TSlave& slave = *FECATmodule->FDetectedSlaves[static_cast<std::size_t>(ASlaveNo)];
    // Both versions must reach their minimum: the slave's own firmware and that of its sub-module
    // 0.
    return TEthercatMaster::Supports(slave.FWVersion, QString::fromLatin1(AFirmware))
           && TEthercatMaster::Supports(FECATmodule->GetModuleFW(ASlaveNo, 0), QString::fromLatin1(ASubModuleFirmware));
}

bool TPelmirSTGCalib::GetCanSupport3VRange(std::int32_t ASlaveNo) { return SubModuleFirmwareAtLeast(ASlaveNo, "0.84", "1.5"); }

bool TPelmirSTGCalib::GetSupports3VRange(std::int32_t ASlaveNo)
{
    std::uint32_t version = 0;
    // The firmware test stands first, so the hardware version is uploaded only from modules that
    // could have the range. The top byte is the first dotted part: 0x02000000 gives 2 and passes,
    // 0x01050000 gives 1 and does not.
    return GetCanSupport3VRange(ASlaveNo) && BridgeReadSubModuleHW(*FECATmodule, ASlaveNo, version) && (version >> 24) > 1;
}

bool TPelmirSTGCalib::GetCanSupportModifiedExcitation(std::int32_t ASlaveNo) { return SubModuleFirmwareAtLeast(ASlaveNo, "1.10", "1.13"); }

bool TPelmirSTGCalib::GetSupportsModifiedExcitation(std::int32_t ASlaveNo)
{
    std::uint32_t version = 0;
    // Here the lowest byte counts, the last dotted part: 0x01050003 passes with 3, 0x01050000 does
    // not. A version that cannot be read counts as no support.
    return GetCanSupportModifiedExcitation(ASlaveNo) && BridgeReadSubModuleHW(*FECATmodule, ASlaveNo, version) && (version & 0xFF) != 0;
}

bool TPelmirSTGCalib::UpdateSupports3VRange(std::int32_t ASlaveNo, bool ADoChange)
{
    // The flag holds the answer of the last GetRangeCount call, not a fresh query.
    if (FSupports3VRange || !GetCanSupport3VRange(ASlaveNo))
        return false;
    std::uint32_t version = 0;
    if (!BridgeReadSubModuleHW(*FECATmodule, ASlaveNo, version))
        return false;
    // Replaces the top byte alone: 0x01020304 becomes 0x02020304, so the other three parts of the
    // version survive.
    if ((version >> 24) == 1)
        version = (version & 0x00FFFFFFu) | (2u << 24);
    if (ADoChange)
        FECATmodule->SetModuleHW(ASlaveNo, 0, version);
    return true;
}

// Refreshes the flag that the two sub-index methods below depend on, so it has to run before them
// for the slave at hand. A failed version upload leads to the four-range layout.
int TPelmirSTGCalib::GetRangeCount(std::int32_t ASlaveNo)
{
    FSupports3VRange = GetSupports3VRange(ASlaveNo);
    return FSupports3VRange ? 5 : 4;
}

// With the 3 V range, ranges 0 to 4 map to 13, 15, 46, 17 and 19; without it, 0 to 3 map to 13,
// 15, 17 and 19. The inserted range thus leaves the coefficients of the others at their old
// sub-indexes, and subtracting 1 undoes the shift above it.
std::uint8_t TPelmirSTGCalib::GetGainSubIndex(int ARange) const
{
    if (FSupports3VRange && ARange == 2)
        return 46;
    if (FSupports3VRange && ARange > 2)
        return static_cast<std::uint8_t>(13 + 2 * (ARange - 1));
    return static_cast<std::uint8_t>(13 + 2 * ARange);
}

// Mirrors GetGainSubIndex one sub-index lower: 12, 14, 45, 16, 18 with the 3 V range. The two must
// be changed together, or offset and gain of a range no longer belong to each other.
std::uint8_t TPelmirSTGCalib::GetOffsetSubIndex(int ARange) const
{
    if (FSupports3VRange && ARange == 2)
        return 45;
    if (FSupports3VRange && ARange > 2)
        return static_cast<std::uint8_t>(12 + 2 * (ARange - 1));
    return static_cast<std::uint8_t>(12 + 2 * ARange);
}

void TPelmirSTGCalib::BeforeChannels(TCalibPass& APass)
{
    // Queried on a read only; a write or a listing leaves the answer of the last read in place.
    if (APass.Kind() == cpRead)
        FHasModifiedExcitation = GetSupportsModifiedExcitation(APass.SlaveNo());
}

void TPelmirSTGCalib::Order(TCalibPass& APass, std::int32_t ACh)
{
    // Comes before the loop because it also sets the layout used by the sub-index methods. It runs
    // per channel, so each channel can cost a version upload.
    const int ranges = GetRangeCount(APass.SlaveNo());
    for (int r = 0; r < ranges; ++r) {
        if (APass.Kind() == cpPrint) {
            // ValueAt takes the sub-index explicitly, since the item's own formula knows nothing
            // of the inserted range: for range 4 it would give 20 and 21 instead of 18 and 19.
            APass.ValueAt(BridgeVoltageOffset, GetOffsetSubIndex(r), VoltageOffset[ACh][r], r);
            APass.ValueAt(BridgeVoltageGain, GetGainSubIndex(r), VoltageGain[ACh][r], r);
        } else {
            APass.ValueAt(BridgeVoltageGain, GetGainSubIndex(r), VoltageGain[ACh][r], r);
            APass.ValueAt(BridgeVoltageOffset, GetOffsetSubIndex(r), VoltageOffset[ACh][r], r);
        }
    }
    BridgeOrderExcitation(APass, ExcCurrentOffset[ACh], ExcCurrentGain[ACh], ExcVoltUniOffset[ACh], ExcVoltUniGain[ACh], ExcVoltBiOffset[ACh],
                          ExcVoltBiGain[ACh]);
    BridgeOrderCurrent(APass, CurrentOffset[ACh], CurrentGain[ACh]);
}

// ---- the rack's 8-channel module -----------------------------------------------------------------------

TTavrenCalibClass TPelmirSTGS8Calib::Class() { return {"TPelmirSTGS8Calib", &BridgeCreate<TPelmirSTGS8Calib>}; }

const TCalibSetDescriptor& TPelmirSTGS8Calib::Descriptor() const
{
    static const TCalibSetDescriptor descriptor{8, ckAI, cgUsableConnected, cgUsableConnected};
    return descriptor;
}

bool TPelmirSTGS8Calib::GetSupports4Wire(TEthercatMaster* AECATmodule, std::int32_t ASlaveNo)
{
    // Being static, it can be called without a set, so it checks the master pointer and the slave
    // number itself; either one being invalid means no four-wire support.
    if (AECATmodule == nullptr || ASlaveNo < 0 || ASlaveNo >= static_cast<std::int32_t>(AECATmodule->FDetectedSlaves.size()))
        return false;
    return TEthercatMaster::Supports(AECATmodule->GetModuleHW(ASlaveNo, 0), QStringLiteral("1.5.0.0"));
}

void TPelmirSTGS8Calib::BeforeChannels(TCalibPass& APass)
{
    // The answer of the last read also decides whether a later write or listing includes the sense
    // values; before the first read it is false.
    if (APass.Kind() == cpRead)
        FSupports4Wire = GetSupports4Wire(FECATmodule, APass.SlaveNo());
}

void TPelmirSTGS8Calib::Order(TCalibPass& APass, std::int32_t ACh)
{
    // The arrays have room for four ranges, but only 0 to 2 are passed, at sub-indexes 12 to 17;
    // the fourth column keeps its zeros here.
    for (int r = 0; r < 3; ++r) {
        if (APass.Kind() == cpPrint) {
            APass.Value(BridgeVoltageOffset, VoltageOffset[ACh][r], r);
            APass.Value(BridgeVoltageGain, VoltageGain[ACh][r], r);
        } else {
            APass.Value(BridgeVoltageGain, VoltageGain[ACh][r], r);
            APass.Value(BridgeVoltageOffset, VoltageOffset[ACh][r], r);
        }
    }
    APass.Value(BridgeExcVoltUniOffset, ExcVoltUniOffset[ACh]);
    APass.Value(BridgeExcVoltUniGain, ExcVoltUniGain[ACh]);
    // Without four-wire support sub-indexes 35 and 36 are not touched, and the two sense fields
    // keep what they held.
    if (FSupports4Wire) {
        APass.Value(BridgeIExcSenseOffset, IExcSenseOffset[ACh]);
        APass.Value(BridgeIExcSenseGain, IExcSenseGain[ACh]);
    }
}

} // namespace velmora::ethercat::calibration
