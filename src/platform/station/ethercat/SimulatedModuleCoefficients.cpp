// The calibration the simulated modules keep in their dictionaries and apply to their inputs.
#include "platform/station/ethercat/SimulatedModuleCoefficients.h"

#include "platform/station/ethercat/SimulatedEthercatSlave.h"

#include <QByteArray>
#include <QString>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>

namespace velmora::platform::station {

namespace {

constexpr std::uint16_t SmcIdentityObject = 0x8020;
constexpr std::uint16_t SmcFirstChannelObject = 0x8040;
// Sub-module 0's object and the sub-index of its hardware version.
constexpr std::uint16_t SmcSubModuleObject = 0x9000;
constexpr std::uint8_t SmcSubModuleHWSub = 2;
// Where a module reports its device interface (uint16), which tells variants of one device id apart.
constexpr std::uint16_t SmcDeviceInterfaceObject = 0x8000;
constexpr std::uint8_t SmcDeviceInterfaceSub = 1;
constexpr std::uint16_t SmcTypeReal64 = 0x0011;
constexpr std::uint16_t SmcTypeInteger32 = 0x0004;
// 2147483647 as a float32: the full scale of the 8-channel voltage module's offset counts.
constexpr double SmcLVOffsetUnit = 120.0 / 2147483392.0;

// One row per module type.
const TSimulatedCoefficientLayout SmcLayouts[] = {
    // first family: 8-channel voltage (and current) module, offset counts, slow and fast gain
    {101, 8, 1, 2, 3, 0, 4, SmcLVOffsetUnit},
    // 4-channel counter, accelerometers (4 ranges), high voltage, analog output
    {107, 0},
    {108, 8, 4, 7, 8, 2},
    {152, 1, 1, 2, 3},
    {153, 1, 1, 2, 3},
    {154, 0},
    {157, 1, 4, 7, 8, 2},
    {159, 0},
    // single-channel BNC voltage module: offset and gain per range from 12
    {161, 1, 4, 12, 13, 2},
    // CAN-FD: no serial entry in 0x8020, adjustment date at 4, calibration date at 3
    {163, 0, 1, 0, 0, 2, 0, 0.001, 0, 4, 3},
    // rack: LV-BAN (4 ranges from 12), universal (twelve pairs from 23: the voltage ranges, the
    // internal shunt, the excitation outputs from 33; the CMR settings beside)
    {226, 16, 4, 12, 13, 2},
    {.DeviceId = 231, .MaxObjects = 8, .Ranges = 12, .OffsetSub = 23, .GainSub = 24, .ExcitationVoltageSub = 33,
     .StoredCmrSub = 47, .VolatileCmrSub = 52},
    // rack: 8-channel voltage (range 0 at 2 and 3, range 1's offset at 11 and gain at 4, the
    // low-rate bands' gain corrections at 12 and 13: band 0 below 5000 S/s, band 1 up to 400 S/s,
    // each top halfway to the next whole rate), 4-channel high voltage (4 ranges from 11)
    {.DeviceId = 249, .MaxObjects = 8, .Ranges = 2, .OffsetSub = 2, .GainSub = 3, .RangeOffsetSubs = {2, 11},
     .RangeGainSubs = {3, 4}, .CorrectionSubs = {12, 13}, .CorrectionBandTops = {4999.5, 400.5}},
    {240, 4, 4, 11, 12, 2},
    // rack: 16-channel voltage, its two ranges kept as the 8-channel voltage module's
    {.DeviceId = 248, .MaxObjects = 16, .Ranges = 2, .OffsetSub = 2, .GainSub = 3, .RangeOffsetSubs = {2, 11},
     .RangeGainSubs = {3, 4}},
    // rack: 8-channel voltage with its excitation option, the two ranges' pairs from 11 (offsets
    // in output units), the excitation output's pair at 15, its current sense's at 17 (mA), its
    // voltage sense's at 19 (the excitation pairs' offsets in millivolts)
    {.DeviceId = 239, .MaxObjects = 8, .Ranges = 2, .OffsetSub = 11, .GainSub = 12, .ExcitationVoltageSub = 15,
     .OneExcitationOutput = true, .ExcitationSenseSub = 19, .ExcitationCurrentSenseSub = 17, .ExcitationOffsetUnit = 0.001,
     .OffsetsAfterGain = true},
    // rack: 8-channel IEPE module, 4 ranges from 6
    {241, 8, 4, 6, 7, 2},
    // rack: 4-channel counter, its serial number and dates only
    {246, 0},
    // rack: 4-port CAN-FD, its serial number and dates only
    {236, 0},
    // first family: three-axis MEMS, each axis's three ranges' pairs from 6 (offsets in counts of
    // the range's 20-bit scale), its angle correction at 12
    {.DeviceId = 162, .MaxObjects = 3, .Ranges = 3, .OffsetSub = 6, .GainSub = 7,
     .RangeOffsetUnits = {2 * 2.048 / 1048576, 2 * 4.096 / 1048576, 2 * 8.192 / 1048576}, .AngleSub = 12},
    // rack: 16-channel analog output, one pair per output at 3 and 4
    {247, 16, 1, 3, 4, 2},
    // first family: single-channel strain gauge, the voltage ranges' pairs from 12, the excitation
    // current's at 35, the unipolar and bipolar excitation voltages' from 37, the internal shunt's
    // two current ranges' at 41 and 43 (ranges 4 and 5 of its input)
    {.DeviceId = 158, .MaxObjects = 1, .Ranges = 6, .OffsetSub = 12, .GainSub = 13,
     .RangeOffsetSubs = {12, 14, 16, 18, 41, 43}, .RangeGainSubs = {13, 15, 17, 19, 42, 44}, .ExcitationVoltageSub = 37,
     .ExcitationCurrentSub = 35},
    // rack: 6-channel strain gauge, kept per channel as the single-channel strain gauge keeps its
    // pairs
    {.DeviceId = 252, .MaxObjects = 6, .Ranges = 6, .OffsetSub = 12, .GainSub = 13,
     .RangeOffsetSubs = {12, 14, 16, 18, 41, 43}, .RangeGainSubs = {13, 15, 17, 19, 42, 44}, .ExcitationVoltageSub = 37,
     .ExcitationCurrentSub = 35},
    // first family: 6-channel strain gauge, the four voltage ranges' pairs from 12, its one
    // excitation output's at 20
    {.DeviceId = 104, .MaxObjects = 6, .Ranges = 4, .OffsetSub = 12, .GainSub = 13, .ExcitationVoltageSub = 20,
     .OneExcitationOutput = true},
    // rack: 4-channel CFB module, its four voltage ranges' pairs from 20, its four sense ranges'
    // from 28
    {.DeviceId = 234, .MaxObjects = 4, .Ranges = 4, .OffsetSub = 20, .GainSub = 21, .SenseRanges = 4, .SenseOffsetSub = 28,
     .SenseGainSub = 29},
    // rack: 8-channel bridge module, its three voltage ranges' pairs from 12, its unipolar
    // excitation's at 37, which corrects its reading of the output
    {.DeviceId = 244, .MaxObjects = 8, .Ranges = 3, .OffsetSub = 12, .GainSub = 13, .ExcitationSenseSub = 37},
    // its second generation (sub-module hardware 1.5.0.0 on) also senses its excitation current
    // over four wires, corrected by the pair at 35
    {.DeviceId = 244, .MaxObjects = 8, .Ranges = 3, .OffsetSub = 12, .GainSub = 13, .ExcitationSenseSub = 37,
     .ExcitationCurrentSenseSub = 35, .SubModuleHWFrom = 0x01050000},
    // first family: 8- and 16-channel thermocouple module, the 1 V range's gain at 6, the 0.1 V
    // range's at 3, the cold-junction sensor's at 4, each kept as gain - 1
    {.DeviceId = 100, .MaxObjects = 16, .Ranges = 2, .RangeGainSubs = {6, 3}, .GainsAsDeviations = true,
     .ColdJunctionGainSub = 4},
    // first family: 8- and 16-channel RTD module, gains only: the 1 V range's at 6, the 0.1 V
    // range's at 4, the 1000 ohm and 10000 ohm ranges' at 2 and 3 (ranges 2 and 3 of its input)
    {.DeviceId = 106, .MaxObjects = 16, .Ranges = 4, .RangeGainSubs = {6, 4, 2, 3}, .GainsOnly = true},
    // rack: 8-channel thermocouple and RTD modules, each kept as the first family's module of its
    // kind keeps it
    {.DeviceId = 253, .MaxObjects = 8, .Ranges = 2, .RangeGainSubs = {6, 3}, .GainsAsDeviations = true,
     .ColdJunctionGainSub = 4},
    {.DeviceId = 254, .MaxObjects = 8, .Ranges = 4, .RangeGainSubs = {6, 4, 2, 3}, .GainsOnly = true},
    // its variant with device interface 1 (RTDp) and a third resistance range: the 100, 1000 and
    // 10000 ohm ranges' gains at 2, 3 and 7
    {.DeviceId = 254, .MaxObjects = 8, .Ranges = 5, .RangeGainSubs = {6, 4, 2, 3, 7}, .GainsOnly = true, .DeviceInterface = 1},
    // both families' fast RTD modules: four sample-rate groups (up to 80, 200 and 2000 S/s and
    // above) of eight sub-indices from 5, in each the pairs of the 1 V and 0.1 V ranges (offsets
    // in mV) and of the 1000 and 10000 ohm ranges, whose offsets are the volts an ohm drops at
    // the range's excitation as its firmware reckons it (0.3996 mV and 0.1499 mV)
    {.DeviceId = 242, .MaxObjects = 8, .Ranges = 4, .OffsetSub = 5, .GainSub = 6, .Step = 2,
     .RangeOffsetUnits = {0, 0, 1 / 0.0003996, 1 / 0.0001499}, .RateGroupBounds = {80, 200, 2000}, .GroupStep = 8},
    {.DeviceId = 113, .MaxObjects = 8, .Ranges = 4, .OffsetSub = 5, .GainSub = 6, .Step = 2,
     .RangeOffsetUnits = {0, 0, 1 / 0.0003996, 1 / 0.0001499}, .RateGroupBounds = {80, 200, 2000}, .GroupStep = 8},
    // both families' fast thermocouple modules: four sample-rate groups (up to 80, 200 and
    // 2000 S/s and above) of six sub-indices from 3, in each the pairs of the 1 V and 0.1 V
    // ranges (offsets in mV) and at 8 the group's cold-junction gain (the gain itself)
    {.DeviceId = 112, .MaxObjects = 8, .Ranges = 2, .OffsetSub = 3, .GainSub = 4, .Step = 2, .ColdJunctionGainSub = 8,
     .RateGroupBounds = {80, 200, 2000}, .GroupStep = 6, .ColdJunctionGainAsFactor = true, .ColdJunctionGainByGroup = true},
    {.DeviceId = 243, .MaxObjects = 8, .Ranges = 2, .OffsetSub = 3, .GainSub = 4, .Step = 2, .ColdJunctionGainSub = 8,
     .RateGroupBounds = {80, 200, 2000}, .GroupStep = 6, .ColdJunctionGainAsFactor = true, .ColdJunctionGainByGroup = true},
    // first family: the single-channel isolated thermocouple module, its one range's gain at 3 and
    // its cold-junction sensor's at 4, each kept as gain - 1
    {.DeviceId = 160, .MaxObjects = 1, .Ranges = 1, .RangeGainSubs = {3}, .GainsAsDeviations = true,
     .ColdJunctionGainSub = 4},
    // rack: the 4-channel isolated thermocouple module, its one range's gain by sample-rate group
    // (up to 20, 200 and 2000 S/s and above) at 3, 5, 7 and 9, no offsets, and one gain of the
    // temperature its cold-junction sensor reports at 11 (the gain itself)
    {.DeviceId = 235, .MaxObjects = 4, .Ranges = 1, .GainSub = 3, .ColdJunctionGainSub = 11, .GainsOnly = true,
     .RateGroupBounds = {20, 200, 2000}, .GroupStep = 2, .ColdJunctionGainAsFactor = true},
};

template <typename T>
QByteArray SmcLittle(T AValue)
{
    QByteArray bytes(static_cast<int>(sizeof(T)), '\0');
    std::memcpy(bytes.data(), &AValue, sizeof(T)); // the station runs little-endian
    return bytes;
}

// The float32 an entry holds; AFallback for a missing entry or one of another size.
float SmcFloat(const TSimulatedEthercatSlave& ASlave, std::uint16_t AIndex, std::uint8_t ASubIndex, float AFallback)
{
    const QByteArray bytes = ASlave.EntryValue(AIndex, ASubIndex);
    if (bytes.size() != 4)
        return AFallback;
    float value = 0;
    std::memcpy(&value, bytes.constData(), 4);
    return std::isfinite(value) ? value : AFallback;
}

// The int32 an entry holds; none for a missing entry or one of another size.
std::optional<std::int32_t> SmcInt32(const TSimulatedEthercatSlave& ASlave, std::uint16_t AIndex, std::uint8_t ASubIndex)
{
    const QByteArray bytes = ASlave.EntryValue(AIndex, ASubIndex);
    if (bytes.size() != 4)
        return std::nullopt;
    std::int32_t value = 0;
    std::memcpy(&value, bytes.constData(), 4);
    return value;
}

// A trim setting as the channel takes it (one byte's worth).
std::optional<std::uint16_t> SmcCmrSetting(std::optional<std::int32_t> AValue)
{
    if (!AValue)
        return std::nullopt;
    return static_cast<std::uint16_t>(std::clamp(*AValue, 0, 255));
}

} // namespace

std::uint8_t SimulatedOffsetSub(const TSimulatedCoefficientLayout& ALayout, int ARange, int AGroup)
{
    if (ARange >= 0 && ARange < int(ALayout.RangeOffsetSubs.size()) && ALayout.RangeOffsetSubs[std::size_t(ARange)] != 0)
        return ALayout.RangeOffsetSubs[std::size_t(ARange)];
    return static_cast<std::uint8_t>(ALayout.OffsetSub + ALayout.Step * ARange + ALayout.GroupStep * AGroup);
}

std::uint8_t SimulatedGainSub(const TSimulatedCoefficientLayout& ALayout, int ARange, int AGroup)
{
    if (ARange >= 0 && ARange < int(ALayout.RangeGainSubs.size()) && ALayout.RangeGainSubs[std::size_t(ARange)] != 0)
        return ALayout.RangeGainSubs[std::size_t(ARange)];
    return static_cast<std::uint8_t>(ALayout.GainSub + ALayout.Step * ARange + ALayout.GroupStep * AGroup);
}

int SimulatedRateGroups(const TSimulatedCoefficientLayout& ALayout)
{
    return ALayout.RateGroupBounds[0] > 0 ? int(ALayout.RateGroupBounds.size()) + 1 : 1;
}

std::array<double, 3> SimulatedCorrectionBandBounds(const TSimulatedCoefficientLayout& ALayout)
{
    if (ALayout.CorrectionSubs[0] == 0 || ALayout.CorrectionSubs[1] == 0)
        return {};
    return {ALayout.CorrectionBandTops[1], ALayout.CorrectionBandTops[0], ALayout.CorrectionBandTops[0]};
}

bool SimulatedCoefficientLayout(std::uint32_t ADeviceId, TSimulatedCoefficientLayout& ALayout)
{
    for (const TSimulatedCoefficientLayout& layout : SmcLayouts)
        if (layout.DeviceId == ADeviceId && layout.DeviceInterface == 0) {
            ALayout = layout;
            return true;
        }
    return false;
}

bool SimulatedCoefficientLayout(const TSimulatedEthercatSlave& ASlave, TSimulatedCoefficientLayout& ALayout)
{
    const QByteArray bytes = ASlave.EntryValue(SmcSubModuleObject, SmcSubModuleHWSub);
    std::uint32_t hardware = 0;
    if (bytes.size() == 4)
        std::memcpy(&hardware, bytes.constData(), 4);
    const QByteArray reported = ASlave.EntryValue(SmcDeviceInterfaceObject, SmcDeviceInterfaceSub);
    std::uint16_t deviceInterface = 0;
    if (reported.size() == 2)
        std::memcpy(&deviceInterface, reported.constData(), 2);
    // The latest generation the version reaches, of the variant the device interface names.
    bool found = false;
    for (const TSimulatedCoefficientLayout& layout : SmcLayouts)
        if (layout.DeviceId == ASlave.Identity().DeviceId && hardware >= layout.SubModuleHWFrom
            && layout.DeviceInterface == deviceInterface) {
            ALayout = layout;
            found = true;
        }
    return found;
}

bool InstallSimulatedCoefficients(TSimulatedEthercatSlave& ASlave, std::uint64_t ASerial, int AChannels)
{
    TSimulatedCoefficientLayout layout;
    if (!SimulatedCoefficientLayout(ASlave, layout))
        return false;
    if (layout.SerialSub != 0)
        ASlave.SetEntryValue(SmcIdentityObject, layout.SerialSub, QStringLiteral("Serial number"), CoeTypeUnsigned64,
                             SmcLittle<std::uint64_t>(ASerial));
    ASlave.SetEntryValue(SmcIdentityObject, layout.AdjustDateSub, QStringLiteral("Adjustment date"), SmcTypeReal64,
                         SmcLittle<double>(0.0));
    ASlave.SetEntryValue(SmcIdentityObject, layout.CalibDateSub, QStringLiteral("Calibration date"), SmcTypeReal64,
                         SmcLittle<double>(0.0));
    const int objects = std::clamp(AChannels, 0, layout.MaxObjects);
    for (int ch = 0; ch < objects; ++ch) {
        const auto index = static_cast<std::uint16_t>(SmcFirstChannelObject + ch);
        ASlave.AddObject(index, QStringLiteral("Channel %1 settings").arg(ch + 1));
        for (int r = 0; r < layout.Ranges && layout.GainsAsDeviations; ++r)
            ASlave.SetEntryValue(index, SimulatedGainSub(layout, r), QStringLiteral("Gain"), CoeTypeReal32,
                                 SmcLittle<float>(0.0f));
        for (int g = 0; g < (layout.ColdJunctionGainByGroup ? SimulatedRateGroups(layout) : 1); ++g)
            if (layout.ColdJunctionGainSub != 0)
                ASlave.SetEntryValue(index, SimulatedColdJunctionGainSub(layout, g), QStringLiteral("Cold-junction gain"),
                                     CoeTypeReal32, SmcLittle<float>(layout.ColdJunctionGainAsFactor ? 1.0f : 0.0f));
        for (int g = 0; g < SimulatedRateGroups(layout); ++g)
            for (int r = 0; r < layout.Ranges && !layout.GainsAsDeviations; ++r) {
                if (!layout.GainsOnly)
                    ASlave.SetEntryValue(index, SimulatedOffsetSub(layout, r, g), QStringLiteral("Offset"), CoeTypeReal32,
                                         SmcLittle<float>(0.0f));
                ASlave.SetEntryValue(index, SimulatedGainSub(layout, r, g), QStringLiteral("Gain"), CoeTypeReal32,
                                     SmcLittle<float>(1.0f));
            }
        for (int j = 0; j < layout.SenseRanges; ++j) {
            ASlave.SetEntryValue(index, static_cast<std::uint8_t>(layout.SenseOffsetSub + layout.Step * j), QStringLiteral("Sense offset"),
                                 CoeTypeReal32, SmcLittle<float>(0.0f));
            ASlave.SetEntryValue(index, static_cast<std::uint8_t>(layout.SenseGainSub + layout.Step * j), QStringLiteral("Sense gain"),
                                 CoeTypeReal32, SmcLittle<float>(1.0f));
        }
        for (const std::uint8_t sub : layout.CorrectionSubs)
            if (sub != 0)
                ASlave.SetEntryValue(index, sub, QStringLiteral("Gain correction"), CoeTypeReal32, SmcLittle<float>(1.0f));
        if (layout.SecondGainSub != 0)
            ASlave.SetEntryValue(index, layout.SecondGainSub, QStringLiteral("Fast gain"), CoeTypeReal32,
                                 SmcLittle<float>(1.0f));
        if (layout.AngleSub != 0)
            ASlave.SetEntryValue(index, layout.AngleSub, QStringLiteral("Angle"), CoeTypeReal32, SmcLittle<float>(0.0f));
        // Excitation pairs that lie outside the ranges' pairs.
        const std::uint8_t excitationPairs[] = {layout.ExcitationVoltageSub,
                                                static_cast<std::uint8_t>(layout.ExcitationVoltageSub && !layout.OneExcitationOutput
                                                                              ? layout.ExcitationVoltageSub + 2 : 0),
                                                layout.ExcitationCurrentSub, layout.ExcitationSenseSub,
                                                layout.ExcitationCurrentSenseSub};
        for (const std::uint8_t sub : excitationPairs)
            if (sub != 0 && ASlave.EntryValue(index, sub).isEmpty()) {
                ASlave.SetEntryValue(index, sub, QStringLiteral("Excitation offset"), CoeTypeReal32, SmcLittle<float>(0.0f));
                ASlave.SetEntryValue(index, static_cast<std::uint8_t>(sub + 1), QStringLiteral("Excitation gain"), CoeTypeReal32,
                                     SmcLittle<float>(1.0f));
            }
        if (layout.DeviceId == 231) {
            // The universal module's CMR trim setting: stored and volatile.
            ASlave.SetEntryValue(index, 47, QStringLiteral("CMR setting"), SmcTypeInteger32, SmcLittle<std::int32_t>(0));
            ASlave.SetEntryValue(index, 52, QStringLiteral("CMR setting volatile"), SmcTypeInteger32,
                                 SmcLittle<std::int32_t>(0));
        }
    }
    return true;
}

TStationCoefficients SimulatedAppliedCoefficients(const TSimulatedEthercatSlave& ASlave,
                                                  const TSimulatedCoefficientLayout& ALayout, int AChannel, int ARange)
{
    if (AChannel < 0 || AChannel >= ALayout.MaxObjects || ARange < 0)
        return {};
    const int pair = ALayout.Ranges > 1 ? ARange : 0;
    if (pair >= ALayout.Ranges)
        return {};
    const auto index = static_cast<std::uint16_t>(SmcFirstChannelObject + AChannel);
    if (ALayout.GainsAsDeviations)
        return {1.0 + SmcFloat(ASlave, index, SimulatedGainSub(ALayout, pair), 0.0f), 0.0};
    const double unit = std::size_t(pair) < ALayout.RangeOffsetUnits.size() && ALayout.RangeOffsetUnits[std::size_t(pair)] > 0
                            ? ALayout.RangeOffsetUnits[std::size_t(pair)]
                            : ALayout.OffsetUnit;
    const auto applied = [&](int AGroup) -> std::pair<double, double> {
        const double gain = SmcFloat(ASlave, index, SimulatedGainSub(ALayout, pair, AGroup), 1.0f);
        if (ALayout.GainsOnly)
            return {gain, 0.0};
        const double offset = SmcFloat(ASlave, index, SimulatedOffsetSub(ALayout, pair, AGroup), 0.0f) * unit;
        if (ALayout.OffsetsAfterGain)
            return {gain, offset};
        // (raw + offset) x gain = raw x gain + gain x offset
        return {gain, gain * offset};
    };
    const auto [gain, offset] = applied(0);
    TStationCoefficients coefficients{gain, offset};
    if (SimulatedRateGroups(ALayout) > 1) {
        coefficients.ByRateGroup = true;
        coefficients.RateGroupBounds = ALayout.RateGroupBounds;
        for (int g = 0; g < SimulatedRateGroups(ALayout); ++g)
            coefficients.RateGroupPairs[std::size_t(g)] = applied(g);
    }
    if (const std::array<double, 3> bands = SimulatedCorrectionBandBounds(ALayout); bands[0] > 0) {
        coefficients.RateGroupBounds = bands;
        coefficients.RateGroupCorrections = {SmcFloat(ASlave, index, ALayout.CorrectionSubs[1], 1.0f),
                                             SmcFloat(ASlave, index, ALayout.CorrectionSubs[0], 1.0f), 1, 1};
    }
    return coefficients;
}

std::uint8_t SimulatedColdJunctionGainSub(const TSimulatedCoefficientLayout& ALayout, int AGroup)
{
    if (ALayout.ColdJunctionGainSub == 0 || !ALayout.ColdJunctionGainByGroup)
        return ALayout.ColdJunctionGainSub;
    return static_cast<std::uint8_t>(ALayout.ColdJunctionGainSub + ALayout.GroupStep * std::clamp(AGroup, 0, SimulatedRateGroups(ALayout) - 1));
}

double SimulatedColdJunctionGain(const TSimulatedEthercatSlave& ASlave, const TSimulatedCoefficientLayout& ALayout,
                                 int AChannel, int AGroup)
{
    if (ALayout.ColdJunctionGainSub == 0 || AChannel < 0 || AChannel >= ALayout.MaxObjects)
        return 1;
    const auto index = static_cast<std::uint16_t>(SmcFirstChannelObject + AChannel);
    const std::uint8_t sub = SimulatedColdJunctionGainSub(ALayout, AGroup);
    if (ALayout.ColdJunctionGainAsFactor)
        return SmcFloat(ASlave, index, sub, 1.0f);
    return 1.0 + SmcFloat(ASlave, index, sub, 0.0f);
}

TSimulatedCoefficientFollower::TSimulatedCoefficientFollower(TSimulatedEthercatSlave& ASlave,
                                                             std::vector<TStationChannel*> AInputs)
    : FSlave(ASlave), FInputs(std::move(AInputs))
{
    SimulatedCoefficientLayout(FSlave, FLayout);
    if (FLayout.StoredCmrSub != 0 && FLayout.VolatileCmrSub != 0)
        for (int ch = 0; ch < FLayout.MaxObjects; ++ch) {
            const auto index = static_cast<std::uint16_t>(SmcFirstChannelObject + ch);
            const QByteArray stored = FSlave.EntryValue(index, FLayout.StoredCmrSub);
            if (stored.size() == 4)
                FSlave.SetEntryValue(index, FLayout.VolatileCmrSub, QStringLiteral("CMR setting volatile"), SmcTypeInteger32, stored);
        }
    FListener = FSlave.StoreListeners().Add([this](std::uint16_t AIndex) {
        if (AIndex >= SmcFirstChannelObject && AIndex < SmcFirstChannelObject + FLayout.MaxObjects)
            Apply();
    });
    Apply();
}

TSimulatedCoefficientFollower::~TSimulatedCoefficientFollower() { FSlave.StoreListeners().Remove(FListener); }

void TSimulatedCoefficientFollower::Apply()
{
    for (int ch = 0; ch < static_cast<int>(FInputs.size()); ++ch) {
        TStationChannel* input = FInputs[static_cast<std::size_t>(ch)];
        if (input == nullptr)
            continue;
        const TStationAmplifierModel model = input->Model();
        const auto ranges = static_cast<int>(std::max<std::size_t>(1, model.Ranges.size()));
        for (int range = 0; range < ranges; ++range)
            input->SetCoefficients(range, SimulatedAppliedCoefficients(FSlave, FLayout, ch, range));
        // A module with a fast gain beside its gain reads through it in its converter's fast mode:
        // (raw + offset) x fast gain, the corrected reading times fast gain / gain.
        if (FLayout.SecondGainSub != 0 && ch < FLayout.MaxObjects) {
            const auto index = static_cast<std::uint16_t>(SmcFirstChannelObject + ch);
            const double gain = SmcFloat(FSlave, index, SimulatedGainSub(FLayout, 0), 1.0f);
            const double fast = SmcFloat(FSlave, index, FLayout.SecondGainSub, 1.0f);
            input->SetFastRateCorrection(gain != 0 && std::isfinite(fast / gain) ? fast / gain : 1.0);
        }
        // The internal shunt's pairs (or the resistance ranges' gains) follow the voltage ranges'
        // in the module's layout.
        if (const int base = model.ShuntRangeBase >= 0 ? model.ShuntRangeBase : model.ResistancePathBase; base >= 0)
            for (int path = base; path < FLayout.Ranges; ++path)
                input->SetCoefficients(path, SimulatedAppliedCoefficients(FSlave, FLayout, ch, path));
        if (FLayout.ExcitationVoltageSub != 0 && ch < FLayout.MaxObjects) {
            const auto index = static_cast<std::uint16_t>(SmcFirstChannelObject + ch);
            // One output: its pair serves the type the application leaves unset and the unipolar.
            const std::pair<const char*, int> outputs[] = {{"UNIPOLAR", 0}, {FLayout.OneExcitationOutput ? "" : "BIPOLAR", FLayout.OneExcitationOutput ? 0 : 2}};
            for (const auto& [type, at] : outputs) {
                const auto sub = static_cast<std::uint8_t>(FLayout.ExcitationVoltageSub + at);
                const double offset = SmcFloat(FSlave, index, sub, 0.0f) * FLayout.ExcitationOffsetUnit;
                const double gain = SmcFloat(FSlave, index, static_cast<std::uint8_t>(sub + 1), 1.0f);
                // (x + offset) x gain = x x gain + gain x offset
                input->SetExcitationCoefficients(QString::fromLatin1(type), {gain, gain * offset});
            }
        }
        if (FLayout.ExcitationCurrentSub != 0 && ch < FLayout.MaxObjects) {
            const auto index = static_cast<std::uint16_t>(SmcFirstChannelObject + ch);
            const double offset = SmcFloat(FSlave, index, FLayout.ExcitationCurrentSub, 0.0f);
            const double gain = SmcFloat(FSlave, index, static_cast<std::uint8_t>(FLayout.ExcitationCurrentSub + 1), 1.0f);
            // The source's one range (TStationAmplifierModel::ExcitationCurrentRanges).
            input->SetExcitationCoefficients(QLatin1String(StationExcitationCurrentType) + QLatin1Char('0'), {gain, gain * offset});
        }
        if (FLayout.ExcitationSenseSub != 0 && ch < FLayout.MaxObjects) {
            const auto index = static_cast<std::uint16_t>(SmcFirstChannelObject + ch);
            const double offset = SmcFloat(FSlave, index, FLayout.ExcitationSenseSub, 0.0f) * FLayout.ExcitationOffsetUnit;
            const double gain = SmcFloat(FSlave, index, static_cast<std::uint8_t>(FLayout.ExcitationSenseSub + 1), 1.0f);
            input->SetCoefficients(StationExcitationSensePath, {gain, gain * offset});
        }
        for (int j = 0; j < FLayout.SenseRanges && ch < FLayout.MaxObjects; ++j) {
            const auto index = static_cast<std::uint16_t>(SmcFirstChannelObject + ch);
            const double offset =
                SmcFloat(FSlave, index, static_cast<std::uint8_t>(FLayout.SenseOffsetSub + FLayout.Step * j), 0.0f) * FLayout.OffsetUnit;
            const double gain = SmcFloat(FSlave, index, static_cast<std::uint8_t>(FLayout.SenseGainSub + FLayout.Step * j), 1.0f);
            input->SetCoefficients(model.SenseRangeBase + j, {gain, gain * offset});
        }
        if (FLayout.ExcitationCurrentSenseSub != 0 && ch < FLayout.MaxObjects) {
            const auto index = static_cast<std::uint16_t>(SmcFirstChannelObject + ch);
            const double offset = SmcFloat(FSlave, index, FLayout.ExcitationCurrentSenseSub, 0.0f);
            const double gain = SmcFloat(FSlave, index, static_cast<std::uint8_t>(FLayout.ExcitationCurrentSenseSub + 1), 1.0f);
            input->SetCoefficients(StationExcitationSenseCurrentPath, {gain, gain * offset});
        }
        if (FLayout.StoredCmrSub != 0 && ch < FLayout.MaxObjects) {
            const auto index = static_cast<std::uint16_t>(SmcFirstChannelObject + ch);
            const std::optional<std::uint16_t> stored = SmcCmrSetting(SmcInt32(FSlave, index, FLayout.StoredCmrSub));
            const std::optional<std::uint16_t> inForce =
                FLayout.VolatileCmrSub != 0 ? SmcCmrSetting(SmcInt32(FSlave, index, FLayout.VolatileCmrSub)) : std::nullopt;
            // Only a new setting changes what the input reads.
            if (input->PermanentCmrSetting(ch) != stored || (inForce && input->CmrSetting(ch) != *inForce))
                input->FollowCmrSettings(ch, inForce, stored);
        }
    }
}

} // namespace velmora::platform::station
