// Offline modules: an entry that describes a module without hardware, its record filled from the
// module type alone (ranges, filters and the other settings such a module has), found by the
// unique name the module goes by. No command is sent; the entry belongs to no bus.
#include "amplifiers/KVAmplStatus.h"

#include "amplifiers/AmplifierAssert.h"
#include "core/runtime/Exception.h"

#include <array>

namespace velmora::amplifiers {

namespace {

// How an offline module keeps the hardware version it is given.
enum TOfflineHWRule : std::uint8_t {
    ohNone,    // stays 0
    ohStore,   // stored; a negative one is a range error
    ohFrontV1, // below 255 a front version of hardware 1.1.0 with firmware 2.1, else stored
};

// Optional groups of further fields.
enum TOfflineExtra : std::uint16_t {
    oxDAC = 1 << 0,            // DACRangVer 1, DACGain 1, one DAC range of 100
    oxOneShunt = 1 << 1,       // one internal shunt of 100000
    oxTwoShunts = 1 << 2,      // shunts 59880 and 175000
    oxBridgeOhms = 1 << 3,     // bridge resistors 120 and 350
    oxChargeFilters = 1 << 4,  // the seven charge high-pass filters
    oxExcVoltRanges = 1 << 5,  // excitation voltage ranges 240 (unipolar) and 300 (bipolar)
};

// A fixed-capacity list that can be written inside a constexpr table. Count is typed by hand
// beside the values and is what the copy loops go by, so it has to be raised together with a new
// value; entries past it stay zero and are not copied.
template <typename T, std::size_t N>
struct TOfflineList {
    std::uint8_t Count = 0;
    std::array<T, N> Values{};
};

// The table rows are positional initialisers of this struct, so a field added anywhere but at the
// end shifts the meaning of the existing rows. Trailing fields that a row leaves out take the
// defaults below.
struct TOfflineRow {
    std::uint8_t ModuleType;
    TOfflineHWRule HW;
    std::uint16_t Gain;
    std::uint8_t RangVer;
    TOfflineList<float, 11> Ranges;
    TOfflineList<std::int32_t, 4> Filters;
    TOfflineList<std::int32_t, 4> HPFilters;
    std::uint16_t Extras = 0;
    // 0 also means that the module has no such group, and the three STG_Ext fields are then left
    // alone.
    std::uint8_t STGVRange = 0;       // STG_Ext_Version 1, this voltage range and current range 44
    // Signed and wider than the record's field so that -1 can mark absence while 0 remains a value
    // that gets written, as type 14 needs.
    std::int32_t STGVoltage = -1;     // -1: untouched
    std::int32_t STGVoltRange = -1;   // -1: untouched
    TOfflineList<float, 7> CustomRanges{}; // CustomRangVer 1 and CustomGain 20 with them
};

constexpr TOfflineList<std::int32_t, 4> OfflineNoFilters{};
constexpr TOfflineList<std::int32_t, 4> OfflineLowPass{2, {10000, 500}};
constexpr TOfflineList<std::int32_t, 4> OfflineLowPassHS{2, {-1, 10000}};
constexpr TOfflineList<std::int32_t, 4> OfflineHP1000{1, {1000}};
constexpr TOfflineList<std::int32_t, 4> OfflineHP2{2, {100, 1000}};
constexpr TOfflineList<std::int32_t, 4> OfflineHP4{4, {100, 1000, 10000, 100000}};

constexpr std::uint16_t OfflineStrainExtras = oxOneShunt | oxBridgeOhms;

// One row per module type, each type once. For example, type 2 ends in 120, 96, 100, which are
// STGVRange, STGVoltage and STGVoltRange. Type 12 writes 0, -1, -1 in those places only to reach
// its custom ranges 100 and 10. Types 14 and 17 fill all 11 range places.
constexpr TOfflineRow OfflineTable[] = {
    {1, ohNone, 20, 1, {1, {100}}, OfflineNoFilters, OfflineHP1000},
    {2, ohStore, 20, 1, {4, {100, 10, 1, 0.5f}}, OfflineLowPass, OfflineNoFilters, oxDAC | OfflineStrainExtras, 120, 96, 100},
    // Type 3 from PCB version 5 has gain 24 and range 12000 (applied after the table).
    {3, ohStore, 20, 1, {1, {10000}}, OfflineLowPass, OfflineNoFilters},
    {4, ohStore, 20, 1, {4, {500, 100, 10, 1}}, OfflineLowPass, OfflineNoFilters, OfflineStrainExtras, 200, 16415},
    {5, ohNone, 20, 1, {1, {100}}, OfflineNoFilters, OfflineHP1000},
    {6, ohNone, 20, 1, {1, {500}}, OfflineLowPass, OfflineNoFilters},
    {8, ohFrontV1, 20, 1, {4, {100, 10, 1, 0.1f}}, OfflineLowPass, OfflineNoFilters, oxDAC | OfflineStrainExtras, 120, 96, 100},
    {9, ohStore, 20, 1, {4, {100, 10, 1, 0.1f}}, OfflineLowPass, OfflineNoFilters, OfflineStrainExtras, 120, 96, 100},
    {10, ohNone, 20, 1, {4, {100, 50, 10, 1}}, OfflineNoFilters, OfflineHP1000},
    {11, ohNone, 20, 1, {4, {100, 50, 10, 1}}, OfflineNoFilters, OfflineHP1000},
    {12, ohStore, 20, 1, {1, {100}}, OfflineLowPass, OfflineHP4, oxChargeFilters, 0, -1, -1, {2, {100, 10}}},
    {13, ohStore, 1, 1, {4, {1000, 100, 10, 1}}, OfflineLowPass, OfflineNoFilters, oxExcVoltRanges},
    {14, ohStore, 1, 2, {11, {500, 200, 100, 50, 20, 10, 4, 2, 1, 0.4f, 0.2f}}, OfflineLowPassHS, OfflineHP1000,
     oxTwoShunts | oxBridgeOhms, 200, 0},
    {15, ohNone, 1, 2, {7, {16000, 8000, 4000, 2000, 1000, 500, 200}}, OfflineLowPassHS, OfflineNoFilters},
    {16, ohStore, 20, 1, {4, {500, 100, 10, 1}}, OfflineLowPass, OfflineHP1000, oxTwoShunts | oxBridgeOhms, 200},
    {17, ohStore, 1, 2, {11, {1000, 500, 200, 100, 50, 20, 10, 5, 2, 1, 0.5f}}, OfflineLowPassHS, OfflineHP1000,
     oxExcVoltRanges},
    {18, ohStore, 20, 1, {4, {2000, 100, 10, 1}}, OfflineLowPass, OfflineHP1000, oxExcVoltRanges},
    {19, ohStore, 20, 1, {7, {100, 50, 20, 10, 5, 2, 1}}, OfflineLowPassHS, OfflineHP4, oxChargeFilters, 0, -1, -1,
     {7, {100, 50, 20, 10, 5, 2, 1}}},
    {20, ohStore, 1, 1, {4, {100, 50, 10, 2}}, OfflineLowPass, OfflineHP2},
    {21, ohStore, 20, 1, {4, {100, 10, 1, 0.1f}}, OfflineLowPass, OfflineNoFilters, oxDAC | OfflineStrainExtras, 150, 96, 100},
    {22, ohNone, 20, 1, {1, {100}}, OfflineLowPass, OfflineHP2},
    {23, ohNone, 20, 1, {1, {100}}, OfflineLowPass, OfflineHP2},
    {38, ohNone, 20, 1, {1, {100}}, OfflineLowPass, OfflineNoFilters},
    // Type 42 has its own current range (22) instead of the 44 of the others.
    {42, ohStore, 20, 1, {4, {1000, 100, 10, 1}}, OfflineLowPass, {1, {160}}, oxTwoShunts | oxBridgeOhms, 200},
};

// The candidate module types, in the order the unique name is tried.
constexpr std::uint8_t OfflineCandidateTypes[] = {1, 2, 3, 5, 6, 4, 8, 10, 11, 9, 13, 12,
                                                  15, 14, 16, 17, 18, 19, 20, 21, 22, 23, 38, 42};

// Stops a negative version before it is cast to unsigned, where -1 would become 4294967295.
void OfflineRangeCheck(bool AInRange)
{
    if (!AInRange)
        throw core::ERangeError(QStringLiteral("Range check error"));
}

} // namespace

// Fills the record in layers: the row's fixed part, then the groups its flags or counts switch on,
// then the exception for type 3. AHWVersion is ignored for ohNone rows. Success returns 0; a
// negative version throws ERangeError for the other rows.
std::int32_t TKVAmplStatus::ReadOfflineStatus(std::uint8_t AModuleType, std::int32_t AHWVersion)
{
    // Has to come first, because the steps below write only what the row has and every other field
    // keeps the state left here.
    ClearStatus();
    const TOfflineRow* row = nullptr;
    for (const TOfflineRow& r : OfflineTable)
        if (r.ModuleType == AModuleType)
            row = &r;
    // The code below dereferences row without a further test, so it relies on this check not
    // letting a missing row through.
    if (!row)
        VELMORA_AMPL_FAIL("Unknown Offline Module Type");

    devices::TKVAmplStatusStruc& s = FAmplStruc;
    s.ModuleType = AModuleType;
    switch (row->HW) {
    case ohNone: break;
    case ohStore:
        OfflineRangeCheck(AHWVersion >= 0);
        s.HWVersion = static_cast<std::uint32_t>(AHWVersion);
        break;
    case ohFrontV1:
        OfflineRangeCheck(AHWVersion >= 0);
        // Version 3 becomes 0x01010003 with firmware 0x0201, while 300 is stored as 300 and leaves
        // FWVersion alone. Below 255 the number fits the low byte, so the addition cannot carry
        // into the 1.1.0 part.
        if (AHWVersion < 255) {
            s.HWVersion = 0x01010000u + static_cast<std::uint32_t>(AHWVersion);
            s.FWVersion = 0x0201;
        } else {
            s.HWVersion = static_cast<std::uint32_t>(AHWVersion);
        }
        break;
    }
    s.BaseMode = 1;
    s.RangVer = row->RangVer;
    s.Gain = row->Gain;
    s.NoOfRanges = row->Ranges.Count;
    for (std::size_t i = 0; i < row->Ranges.Count; ++i)
        s.Ranges[i] = row->Ranges.Values[i];
    // An empty list leaves the filter count and the values as they were cleared; the high-pass
    // list works the same way.
    if (row->Filters.Count) {
        s.NrFilters = row->Filters.Count;
        for (std::size_t i = 0; i < row->Filters.Count; ++i)
            s.FilterRanges[i] = row->Filters.Values[i];
    }
    if (row->HPFilters.Count) {
        s.NrHPFilters = row->HPFilters.Count;
        for (std::size_t i = 0; i < row->HPFilters.Count; ++i)
            s.HPFilterRanges[i] = row->HPFilters.Values[i];
    }
    if (row->Extras & oxDAC) {
        s.DACRangVer = 1;
        s.DACGain = 1;
        s.DACNoOfRanges = 1;
        s.DACRanges[0] = 100;
    }
    if (row->STGVRange) {
        s.STG_Ext_Version = 1;
        s.STG_Ext_V_Range = row->STGVRange;
        s.STG_Ext_A_Range = AModuleType == 42 ? 22 : 44;
    }
    // Compared with 0 instead of tested for non-zero, so type 14's voltage of 0 is written, while
    // type 16, which gives none, is skipped.
    if (row->STGVoltage >= 0)
        s.STG_Voltage = static_cast<std::uint16_t>(row->STGVoltage);
    if (row->STGVoltRange >= 0)
        s.STG_Volt_Range = static_cast<std::uint8_t>(row->STGVoltRange);
    if (AModuleType == 2 || AModuleType == 4)
        s.AOFilter = 1;
    if (row->Extras & oxOneShunt) {
        s.NoOfIntShunts = 1;
        s.IntShunts[0] = 100000;
    }
    // Writes the same count and first entry as the single-shunt group, so a row should carry one
    // of the two flags; with both, these values would win.
    if (row->Extras & oxTwoShunts) {
        s.NoOfIntShunts = 2;
        s.IntShunts[0] = 59880;
        s.IntShunts[1] = 175000;
    }
    if (row->Extras & oxBridgeOhms) {
        s.NoOfBrOhms = 2;
        s.BROhms = {120, 350};
    }
    if (row->Extras & oxChargeFilters) {
        s.CHGNrHPFilters = 7;
        const std::int32_t charge[] = {10, 30, 100, 500, 1000, 10000, 100000};
        for (std::size_t i = 0; i < 7; ++i)
            s.CHGHPFilterRanges[i] = charge[i];
    }
    if (row->Extras & oxExcVoltRanges) {
        s.ExcUnipolarVoltRange = 240;
        s.ExcBipolarVoltRange = 300;
    }
    // A second range list beside Ranges: type 12 has the single range 100 there, but 100 and 10
    // here.
    if (row->CustomRanges.Count) {
        s.CustomRangVer = 1;
        s.CustomGain = 20;
        s.CustomNoOfRanges = row->CustomRanges.Count;
        for (std::size_t i = 0; i < row->CustomRanges.Count; ++i)
            s.CustomRanges[i] = row->CustomRanges.Values[i];
    }
    // Has to follow the range copy, since it replaces the row's gain 20 and range 10000, and the
    // switch, so that the version is already stored when HWPCBVersion is asked. The number of
    // ranges stays 1.
    if (AModuleType == 3 && HWPCBVersion() >= 5) {
        s.Gain = 24;
        s.Ranges[0] = 12000;
    }
    return 0;
}

// Finds the type by trial: each candidate type and version is put into the record, and the name
// GetUniqueName builds from it is compared exactly, case included. The first match wins, so the
// candidate order matters. The caller owns the returned entry.
std::unique_ptr<TKVAmplStatus> TKVAmplStatus::CreateOfflineModule(const QString& AUniqueName,
                                                                  const QString& AHWVersion)
{
    auto entry = std::make_unique<TKVAmplStatus>(nullptr, 0);
    for (std::uint8_t type : OfflineCandidateTypes) {
        entry->FAmplStruc.ModuleType = type;
        // An empty text keeps whatever the type before left.
        if (!AHWVersion.isEmpty())
            entry->SetHWVersion(AHWVersion);
        bool found = entry->GetUniqueName(false) == AUniqueName;
        // Tries the front versions 0 to 20 when the version already in the record gives no match.
        // A hit ends the loop at once, leaving the matching front in HWVersion.
        for (std::int32_t front = 0; !found && front <= 20; ++front) {
            if (SubModuleOfFront(type, front) < 0)
                continue;
            // Replaces a version set from AHWVersion, so after a match here the entry carries the
            // front number instead of the given text.
            entry->FAmplStruc.HWVersion = static_cast<std::uint32_t>(front);
            found = entry->GetUniqueName(false) == AUniqueName;
        }
        if (found) {
            // The version is passed by value and so survives the ClearStatus inside the call. Each
            // candidate type has a table row; a type added to one list needs adding to the other.
            // For type 8 a matching front of 3 ends up as 0x01010003.
            entry->ReadOfflineStatus(type, static_cast<std::int32_t>(entry->FAmplStruc.HWVersion));
            return entry;
        }
    }
    // A name that no candidate produces is reported by a null pointer, not by an exception.
    return nullptr;
}

} // namespace velmora::amplifiers
