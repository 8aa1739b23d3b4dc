// The OrbenVOV LV, HV and powered HV modules: constant tables, plans and write-backs.
#include "families/network/OrbenVovVoltageModules.h"

#include "core/logs/LogUtilsUnit.h"
#include "core/runtime/RangeCheck.h"
#include "network/records/OrbenVOVCalibrationStructUnit.h"
#include "procedure/AnalogGroupTestsUnit.h"
#include "procedure/CMRTestsUnit.h"
#include "procedure/FilterTestsUnit.h"
#include "procedure/ISO17025TestsUnit.h"
#include "procedure/TestKindsUnit.h"
#include "procedure/ToleranceBandTestsUnit.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <optional>

namespace velmora::families::network {

namespace {

// Full-scale volts, looked up by range index; the order is fixed, because LVGains uses the same
// index and the plans, LVNoiseRanges and LVCMRRows name ranges by position. Index 3 is 10 V and
// index 7 is 0.5 V, so inserting a range would shift every one of these references.
constexpr double LVRanges[] = {100, 50, 20, 10, 5, 2.5, 1, 0.5, 0.25, 0.1, 0.05};
constexpr double HVRanges[] = {2000, 1000, 400, 200};
// One expected adjustment gain per entry of LVRanges; InitAdjustmentGainLimits looks it up by the
// test's range index, so range 4 (5 V) gets 1.116.
constexpr float LVGains[] = {1.121f, 1.126f, 1.124f, 1.110f, 1.116f, 1.121f, 1.119f, 1.106f, 1.110f, 1.110f, 1.124f};
// These gains are negative, unlike the LV ones, and the sign goes into the gain window; range 2
// (400 V) looks up -1.084.
constexpr float HVGains[] = {-1.119f, -1.095f, -1.084f, -1.091f, -1.085f, -1.074f, -1.082f};

// Noise floor by sample-rate index (rows) and range (columns); 999: no figure.
constexpr double VoltageNoFigure = 999;
// Range indices that have a noise figure, in the column order of LVNoiseTypical: 100 V, 5 V, 0.5 V
// and 0.05 V. PrepareCheck also loops over this list, so the LV check plan has no noise test
// without a column.
constexpr std::int32_t LVNoiseRanges[] = {0, 4, 7, 10};
constexpr double LVNoiseTypical[4][4] = {{82, 78, 65, 51}, {94, 95, 88, 69}, {104, 105, 100, 81}, {113, 114, 107, 87}};
// The HV tables need no column map: the column is the range index itself, 0 for 2000 V to 3 for
// 200 V.
constexpr double HVNoiseTypical[4][4] = {{87, 86, 83, 79}, {97, 94, 89, 83}, {108, 107, 101, 96}, {118, 117, 111, 106}};
constexpr double HVNoiseMaxError[4][4] = {{3, 3, 5, 6}, {6, 6, 10, 8}, {3, 3, 3, 3}, {3, 3, 3, 3}};
// Outside the second row just the 2000 V range has a figure; the other cells hand 999 to the
// caller.
constexpr double PwrHVNoiseTypical[4][4] = {
    {83, VoltageNoFigure, VoltageNoFigure, VoltageNoFigure}, {94, 91, 85, 79}, {104, VoltageNoFigure, VoltageNoFigure, VoltageNoFigure}, {106, VoltageNoFigure, VoltageNoFigure, VoltageNoFigure}};

constexpr std::int32_t VoltageLPRate = 5000000;

// One common-mode check of the LV plan. Range is an index into LVRanges, not volts: 3 stands for
// the 10 V range. Typical and MaxErr are copied into the test's TypicalCMR and MaxErr.
struct TLVCMRRow {
    std::int32_t Range;
    double InV;
    double Frequency;
    double Typical;
    double MaxErr;
};
constexpr TLVCMRRow LVCMRRows[] = {{3, 7.0, 400, 75, 4}, {3, 7.0, 10000, 63, 4}, {4, 3.5, 400, 75, 3},
                                   {4, 3.5, 10000, 74, 3}, {7, 1.5, 400, 90, 7}, {7, 1.5, 10000, 82, 3}};

struct TExcitationRow {
    double Reference;
    procedure::TExcitationType Type;
};
// Each excitation type needs one reference up to 8 V and one above it, since AdjustModule sorts
// the finished points into a low and a high cell at that limit and fits a line through the two.
// Two references on the same side would share a cell and leave no fit.
constexpr TExcitationRow LVAdjustmentExcitations[] = {
    {2, procedure::etUnipolar}, {20, procedure::etUnipolar}, {3, procedure::etBipolar}, {28, procedure::etBipolar}};
constexpr TExcitationRow LVCheckExcitations[] = {{2, procedure::etUnipolar},  {24, procedure::etUnipolar},
                                                 {3, procedure::etBipolar},   {10, procedure::etBipolar},
                                                 {20, procedure::etBipolar},  {30, procedure::etBipolar}};

// The typical and maximum-error arrays below run parallel to these frequencies; a new frequency
// needs an entry in each of them and a new array size in AddHVCMRTests.
constexpr double VoltageCMRFrequencies[] = {400, 1000, 10000};
constexpr double HVCMRTypical[] = {74, 61, 38};
constexpr double HVCMRMaxErr[] = {5, 4, 5};
constexpr double PwrHVCMRTypical[] = {80, 70, 50};
constexpr double PwrHVCMRMaxErr[] = {3, 3, 3};

// Lenient lookup: an index outside the table gives 0.0 instead of an error, so tolerances and
// drift limits derived from it are computed as for a 0 V range. N is deduced from the array, so
// the bound follows the table's length.
template <std::size_t N>
double VoltageTableAt(const double (&ATable)[N], std::int32_t AIndex)
{
    return AIndex >= 0 && static_cast<std::size_t>(AIndex) < N ? ATable[AIndex] : 0.0;
}

// Strict counterpart of VoltageTableAt: a missing gain is a range error, because a default of 0
// would become a gain window around a meaningless value.
template <std::size_t N>
float VoltageGainAt(const float (&ATable)[N], std::int32_t AIndex)
{
    if (AIndex < 0 || static_cast<std::size_t>(AIndex) >= N)
        core::RangeError();
    return ATable[AIndex];
}

// A noise-floor figure of a 4 x 4 table; a range beyond the table is a range error, a rate index
// outside 0..3 has no figure.
void NoiseFigure(const double (&ATypical)[4][4], std::int32_t AColumn, std::int32_t ARateIndex, double& ATypicalOut)
{
    if (AColumn < 0 || AColumn > 3)
        core::RangeError();
    // The two indices are treated differently on purpose: column 4 is an error, while rate index 4
    // yields 999 as a normal result.
    ATypicalOut = ARateIndex >= 0 && ARateIndex <= 3 ? ATypical[ARateIndex][AColumn] : VoltageNoFigure;
}

core::TExtendedLogData VoltageLogData(const QString& AClass)
{
    return core::TExtendedLogData::Create(QStringLiteral("OrbenVovVoltageModules"), AClass,
                                          QStringLiteral("AdjustModule"));
}

// (reference, measured) of one excitation cell.
struct TExcitationPoint {
    double Reference = 0;
    double Measured = 0;
};

// gain = (refH - refL) / (measH - measL) as stored, offset = refL / gain - measL; nothing when a
// point is missing, the denominator is zero or a result is not finite.
std::optional<velmora::network::TSingleGainOffset> TwoPointFit(const std::optional<TExcitationPoint>& ALow,
                                                               const std::optional<TExcitationPoint>& AHigh)
{
    // Both points are required; a single finished test cannot separate gain from offset.
    if (!ALow || !AHigh)
        return std::nullopt;
    // Equal readings would divide by zero below. Readings of 2.5 and 17.5 for references 2 and 20
    // give a span of 15.
    const double span = AHigh->Measured - ALow->Measured;
    if (span == 0.0)
        return std::nullopt;
    // With the readings above, 18 / 15 gives 1.2. The value is narrowed to single precision first
    // and tested afterwards, so a result that overflows or vanishes in the stored format is
    // rejected too; equal references also end here, with gain 0.
    const float gain = static_cast<float>((AHigh->Reference - ALow->Reference) / span);
    if (!std::isfinite(gain) || gain == 0.0f)
        return std::nullopt;
    // Computed from the already rounded gain so that the stored pair fits together. The offset is
    // added before the gain is applied: 2 / 1.2 - 2.5 is about -0.833, and (17.5 - 0.833) * 1.2
    // returns the upper reference, 20.
    const float offset = static_cast<float>(ALow->Reference / gain - ALow->Measured);
    if (!std::isfinite(offset))
        return std::nullopt;
    return velmora::network::TSingleGainOffset{gain, offset};
}

// Every finished analog-input test (of AGroup) into the record's analog-input table.
template <class TRecord>
void WriteDoneAITests(const procedure::TDeviceModule& AModule, TRecord& ARecord, procedure::TTestGroupType AGroup,
                      bool AAnyGroup)
{
    // Walks the module's tests in plan order; if two finished tests share a range, the later one
    // determines the stored values.
    for (const auto& single : AModule.Tests()) {
        const auto* test = dynamic_cast<const procedure::TAITest*>(single.get());
        if (test == nullptr || test->TestStatus() != procedure::tsDone)
            continue;
        // AGroup has no effect when AAnyGroup is true.
        if (!AAnyGroup && test->TestGroupType() != AGroup)
            continue;
        float gain = 1;
        float offset = 0;
        // A failed fit is logged and skipped, so one bad range leaves its old values in the record
        // and the remaining ranges are still written.
        if (!VovAIGainOffset(*test, gain, offset)) {
            core::LogProcedureError(VoltageLogData(AModule.ClassName()),
                                    QStringLiteral("%1: no finite fit for range %2 at %3 S/s, the stored values stay.")
                                        .arg(AModule.LongIdx())
                                        .arg(test->RangeIndex())
                                        .arg(test->SampleRate()));
            continue;
        }
        ARecord.SetAnalogIn(test->RangeIndex(), velmora::network::TSingleGainOffset{gain, offset});
    }
}

} // namespace

// Both results are checked as single-precision values before either output is assigned, so on
// false the caller's variables are untouched. A gain of 0 is refused as well as a non-finite one.
bool VovAIGainOffset(const procedure::TAITest& ATest, float& AGain, float& AOffset)
{
    const float gain = static_cast<float>(ATest.MeasGroup().CalculateGain(false));
    const float offset = static_cast<float>(ATest.MeasGroup().CalculateOffset());
    if (!std::isfinite(gain) || !std::isfinite(offset) || gain == 0.0f)
        return false;
    AGain = gain;
    AOffset = offset;
    return true;
}

// ---- LV

TOrbenVovLVModule::TOrbenVovLVModule(devices::TUnitUnderTest* AUUT) : TOrbenVovTestModule(AUUT) {}

QString TOrbenVovLVModule::ClassName() const { return QStringLiteral("TOrbenVovLVModule"); }
bool TOrbenVovLVModule::GetNeedsTerminationForNoiseFloorTests() const { return true; }
bool TOrbenVovLVModule::GetSupportsISO17025Calibration() const { return true; }
double TOrbenVovLVModule::GetMaxAIGainDrift() const { return 30; }

double TOrbenVovLVModule::GetMaxAIOffsetDrift(std::int32_t ARangeIdx) const
{
    // The fixed part jumps between the 5 V and 10 V ranges: 5 V allows 8 + 10 = 18, 10 V allows
    // 250 + 20 = 270.
    const double fs = GetRange(ARangeIdx);
    return (fs <= 5 ? 8 : 250) + 2 * fs;
}

double TOrbenVovLVModule::GetRange(std::int32_t ARangeIndex) const { return VoltageTableAt(LVRanges, ARangeIndex); }
// Has to match the length of LVRanges and LVGains: an index past them reads as 0 V in GetRange and
// raises a range error in InitAdjustmentGainLimits.
std::int32_t TOrbenVovLVModule::GetRangeCount() const { return 11; }

void TOrbenVovLVModule::GetAITolerance(std::int32_t ARangeIndex, std::int32_t, double& ARelative,
                                       double& AAbsolute) const
{
    const double fs = GetRange(ARangeIndex);
    ARelative = 0.03;
    // 0.02 % of full scale plus a fixed part that is ten times larger from 10 V up: 10 V gives
    // 0.002 + 0.002 = 0.004, 5 V gives 0.001 + 0.0002 = 0.0012.
    AAbsolute = fs * 0.0002 + (fs >= 10 ? 0.002 : 0.0002);
}

void TOrbenVovLVModule::GetExcitationTolerance(double, double& ARelative, double& AAbsolute) const
{
    ARelative = 0.1;
    AAbsolute = 0.005;
}

bool TOrbenVovLVModule::SupportsInternalShort() const { return true; }
bool TOrbenVovLVModule::Supports2MHzFilter() const { return UnitHWCapabilities() == 1; }

std::int32_t TOrbenVovLVModule::GetISO17025ConnectionKind() const
{
    switch (UnitConnectorType()) {
    case 1:
        return 2;
    case 2:
        return 4;
    default:
        return 0;
    }
}

// PrepareAdjustment and PrepareCheck use this to end their plans early, leaving out the excitation
// and common-mode tests for these connectors.
bool TOrbenVovLVModule::HasConnectorType1Or2() const
{
    const std::int32_t type = UnitConnectorType();
    return type == 1 || type == 2;
}

void TOrbenVovLVModule::GetNoiseFloorSpec(std::int32_t ARangeIndex, std::int32_t ASampleRateIndex, double& ATypical,
                                          double& AMaxError) const
{
    if (ARangeIndex < 0 || ARangeIndex >= GetRangeCount())
        core::RangeError();
    // Defaults for the early return: a valid range that is not in LVNoiseRanges, or an unknown
    // rate index, reports 999 with an error of 3 and is not treated as a failure.
    AMaxError = 3;
    ATypical = VoltageNoFigure;
    const auto* column = std::find(std::begin(LVNoiseRanges), std::end(LVNoiseRanges), ARangeIndex);
    if (column == std::end(LVNoiseRanges) || ASampleRateIndex < 0 || ASampleRateIndex > 3)
        return;
    // The position in LVNoiseRanges is the table column: range 7 is column 2, so rate index 3
    // gives a typical value of 107, with the maximum error raised to 4 below.
    const auto c = static_cast<std::int32_t>(column - std::begin(LVNoiseRanges));
    NoiseFigure(LVNoiseTypical, c, ASampleRateIndex, ATypical);
    if (ASampleRateIndex == 3 && (ARangeIndex == 7 || ARangeIndex == 10))
        AMaxError = 4;
}

void TOrbenVovLVModule::InitAdjustmentGainLimits(procedure::TSingleTest& ATest)
{
    // The base limits are set first for every test; the table's window then follows for
    // analog-input tests, so the order decides which one stands.
    TOrbenVovTestModule::InitAdjustmentGainLimits(ATest);
    if (const auto* test = dynamic_cast<const procedure::TAITest*>(&ATest))
        SetGainWindow(ATest, VoltageGainAt(LVGains, test->RangeIndex()));
}

void TOrbenVovLVModule::PrepareAdjustment()
{
    SetProcedureVersion(QStringLiteral("1.3"));
    for (std::int32_t range = 0; range < GetRangeCount(); ++range)
        ApplyNewFirmwareLP(AddAITest(range, 100000, 0, 0.9));
    // With these connectors the plan consists of the analog-input tests alone. AdjustModule then
    // finds no finished excitation test and leaves those record fields alone without logging.
    if (HasConnectorType1Or2())
        return;
    for (const TExcitationRow& row : LVAdjustmentExcitations)
        AddTypedExcitationVoltageTest(row.Reference, row.Type, 0);
    // The two common-mode set tests are told apart by their index, 0 and 1, which is set
    // explicitly here.
    auto& first = AddCMRSetTest(4, 20000, 3);
    first.WithInputType(0);
    first.SetIndex(0);
    auto& second = AddCMRSetTest(0, 20000, 10);
    second.WithInputType(0);
    second.SetIndex(1);
}

void TOrbenVovLVModule::PrepareCheck()
{
    SetProcedureVersion(QStringLiteral("1.11"));
    for (const std::int32_t rate : FAISamplerates)
        for (std::int32_t range = 0; range < GetRangeCount(); ++range)
            if (IsSampleRateEnabled(rate))
                ApplyNewFirmwareLP(AddAITest(range, rate, 0, 0.98));
    // Noise tests up to 1 MS/s run with a low-pass filter whose index depends on the firmware, 2
    // on new and 1 on older; faster rates keep the test's own setting.
    for (const std::int32_t rate : FNoiseFloorSamplerates)
        for (const std::int32_t range : LVNoiseRanges)
            if (IsSampleRateEnabled(rate)) {
                auto& test = AddVovNoiseFloorTest(range, rate);
                if (rate <= 1000000)
                    test.WithLPFilter(HasNewFirmware() ? 2 : 1);
            }
    const bool twoMHz = Supports2MHzFilter();
    AddFilterPoints(AddVovLPFilterTest(0, VoltageLPRate, 0, 0, 7.0), 100000, 0, 0.5, 1000000, 0, 0.5);
    // The filter frequency and the figure for the 1 MHz point have to change together: a 1 MHz
    // filter is about 3 dB down at its own corner (-3.0), while a 2 MHz filter hardly acts there
    // (0.3).
    AddFilterPoints(AddVovLPFilterTest(twoMHz ? 2000000 : 1000000, VoltageLPRate, 0, 1, 7.0), 100000, 0, 0.5, 1000000,
                    twoMHz ? 0.3 : -3.0, 0.5);
    AddFilterPoints(AddVovLPFilterTest(0, VoltageLPRate, 4, 0, 0.7), 100000, 0, 0.5, 1000000, 0, 0.5);
    AddFilterPoints(AddVovLPFilterTest(twoMHz ? 2000000 : 1000000, VoltageLPRate, 4, 1, 0.7), 100000, 0, 0.5, 1000000,
                    twoMHz ? 0.0 : -3.2, 0.5);
    AddHPFilterTest(1.0, 4, 20000, 1, 3.0, 0.1, 0).WithInputType(0);
    // The tests below, from input type to common mode, are left out for connector types 1 and 2,
    // in line with the adjustment plan.
    if (HasConnectorType1Or2())
        return;
    AddInputTypeTest(0, true, 475000, 50);
    AddTEDSTest(instruments::tbmTeds, 0, 1000, 0);
    for (const TExcitationRow& row : LVCheckExcitations)
        AddTypedExcitationVoltageTest(row.Reference, row.Type, 0);
    AddTypedExcitationVoltageLoadTest(30, procedure::etBipolar, 0);
    for (const TLVCMRRow& row : LVCMRRows) {
        auto& test = AddCMRCheckTest(row.Range, 100000, row.InV, row.Frequency);
        test.WithLPFilter(1);
        test.TypicalCMR = row.Typical;
        test.MaxErr = row.MaxErr;
    }
}

// Covers the same ranges and enabled rates as the analog-input part of PrepareCheck, but the
// connection kind follows the unit's connector (2, 4 or 0) instead of being fixed at 0.
void TOrbenVovLVModule::PrepareISO17025Check()
{
    SetProcedureVersion(QStringLiteral("1.0"));
    for (const std::int32_t rate : FAISamplerates)
        for (std::int32_t range = 0; range < GetRangeCount(); ++range)
            if (IsSampleRateEnabled(rate))
                AddVovISO17025AIDCTest(range, rate, GetISO17025ConnectionKind(), 0.98);
}

void TOrbenVovLVModule::PrepareSRCheck()
{
    // Both rates are fixed here and are not filtered through IsSampleRateEnabled, unlike in the
    // check plan.
    for (const std::int32_t rate : {1000000, 15000000})
        for (std::int32_t range = 0; range < GetRangeCount(); ++range)
            AddAITest(range, rate, 0, 0.98);
    // A linearity test is added for each combination of rate, range and channel, so the plan grows
    // with the channel count: 22 tests per channel.
    for (const std::int32_t rate : {1000000, 15000000})
        for (std::int32_t range = 0; range < GetRangeCount(); ++range)
            for (std::size_t ch = 0; ch < ModuleChannels().size(); ++ch) {
                double relative = 0;
                double absolute = 0;
                GetAITolerance(range, rate, relative, absolute);
                const double fs = GetRange(range);
                auto& test = AddTest(std::make_unique<procedure::TAITest>());
                test.WithBivane(false, false);
                test.SetModuleChIndex(static_cast<std::int32_t>(ch));
                // The sweep covers both polarities up to full scale in twentieths of it; the 100 V
                // range passes -100, 100 and 5.
                test.InitLinearityTest(range, GetRangeName(range), rate, relative, absolute, -fs, fs, fs / 20,
                                       QStringLiteral("V"));
            }
    // First pass unipolar from 0 to 24 V, second pass bipolar from 2 to 30 V. With steps of 0.1
    // below 10 V and 1 from there on, that makes 115 and 101 tests.
    for (int sweep = 0; sweep < 2; ++sweep) {
        const double lower = sweep == 0 ? 0 : 2;
        const double upper = sweep == 0 ? 24 : 30;
        const procedure::TExcitationType type = sweep == 0 ? procedure::etUnipolar : procedure::etBipolar;
        double value = lower;
        while (value <= upper) {
            AddTypedExcitationVoltageTest(value, type, 0);
            // Adding 0.1 repeatedly does not hit 10 exactly but ends near 9.99999999999998. The
            // small tolerance counts that as 10 already; without it one more 0.1 step would follow
            // and the later points would lie at 11.1, 12.1 and so on.
            const bool belowTen = value < 10 && std::fabs(value - 10) > 1e-12 * 10;
            value += belowTen ? 0.1 : 1;
        }
    }
}

void TOrbenVovLVModule::PrepareModule(procedure::TCalibrationStep ACalibrationStep)
{
    // The base call has to come first, because the loop reaches only tests that are already in the
    // list.
    TOrbenVovTestModule::PrepareModule(ACalibrationStep);
    for (const auto& single : Tests()) {
        if (auto* excitation = dynamic_cast<procedure::TExcitationVoltageTest*>(single.get()))
            excitation->InputTypeIndex = 0;
        else if (auto* noise = dynamic_cast<procedure::TNoiseFloorTest*>(single.get()))
            noise->WithInputType(0);
    }
}

// Fills the module's record inside the WriteBackRecord callback: first the analog-input ranges,
// then one gain and offset pair per excitation type. Each part that has no valid fit is passed
// over, so its stored values remain while the others are updated.
void TOrbenVovLVModule::AdjustModule()
{
    WriteBackRecord<velmora::network::TOrbenVovLVTestModuleCalibration>(
        [this](velmora::network::TOrbenVovLVTestModuleCalibration& ARecord) {
            WriteDoneAITests(*this, ARecord, procedure::tgAI, false);
            // [kind][level]: kind 0 unipolar, 1 bipolar; level 0 low, 1 high (above 8 V).
            std::optional<TExcitationPoint> cells[2][2];
            bool seen = false;
            for (const auto& single : Tests()) {
                const auto* test = dynamic_cast<const procedure::TExcitationVoltageTest*>(single.get());
                if (test == nullptr || test->TestStatus() != procedure::tsDone
                    || test->TestGroupType() != procedure::tgExcitation)
                    continue;
                seen = true;
                const int kind = test->ExcitationType == procedure::etBipolar ? 1 : 0;
                // The adjustment references 2 and 3 land in the low cell, 20 and 28 in the high
                // one. A later test in the same cell replaces the earlier point.
                const int level = test->Reference > 8 ? 1 : 0;
                cells[kind][level] = TExcitationPoint{test->Reference, test->MeasuredValue};
            }
            // Without any finished excitation test there is nothing to fit; returning here avoids
            // two error messages on units whose plan has no excitation tests.
            if (!seen)
                return;
            for (int kind = 0; kind < 2; ++kind) {
                const auto fit = TwoPointFit(cells[kind][0], cells[kind][1]);
                // Reached when one of the two points is missing or TwoPointFit rejects them; the
                // other excitation type is still handled.
                if (!fit) {
                    core::LogProcedureError(
                        VoltageLogData(ClassName()),
                        QStringLiteral("%1: the %2 excitation has no two distinct finished points, its stored values "
                                       "stay.")
                            .arg(LongIdx(), kind == 1 ? QStringLiteral("bipolar") : QStringLiteral("unipolar")));
                    continue;
                }
                if (kind == 1) {
                    ARecord.SetExcBiGain(fit->Gain);
                    ARecord.SetExcBiOffset(fit->Offset);
                } else {
                    ARecord.SetExcUniGain(fit->Gain);
                    ARecord.SetExcUniOffset(fit->Offset);
                }
            }
        },
        true);
}

// ---- HV

TOrbenVovHVModule::TOrbenVovHVModule(devices::TUnitUnderTest* AUUT) : TOrbenVovTestModule(AUUT) {}

QString TOrbenVovHVModule::ClassName() const { return QStringLiteral("TOrbenVovHVModule"); }
bool TOrbenVovHVModule::GetSupportsISO17025Calibration() const { return true; }
double TOrbenVovHVModule::GetMaxAIGainDrift() const { return 40; }
// Grows with full scale on top of a fixed 3000: the 2000 V range allows 7000, the 200 V range
// 3400.
double TOrbenVovHVModule::GetMaxAIOffsetDrift(std::int32_t ARangeIdx) const { return 2 * GetRange(ARangeIdx) + 3000; }
double TOrbenVovHVModule::GetRange(std::int32_t ARangeIndex) const { return VoltageTableAt(HVRanges, ARangeIndex); }
// Must agree with HVRanges and with the four columns of the noise tables, which are indexed
// directly by range.
std::int32_t TOrbenVovHVModule::GetRangeCount() const { return 4; }

void TOrbenVovHVModule::GetAITolerance(std::int32_t ARangeIndex, std::int32_t, double& ARelative,
                                       double& AAbsolute) const
{
    ARelative = 0.03;
    // Purely proportional, without the fixed part of the LV module: 0.4 for 2000 V, 0.04 for 200
    // V.
    AAbsolute = GetRange(ARangeIndex) * 0.0002;
}

bool TOrbenVovHVModule::Supports2MHzFilter() const { return UnitHWCapabilities() == 1; }

void TOrbenVovHVModule::GetNoiseFloorSpec(std::int32_t ARangeIndex, std::int32_t ASampleRateIndex, double& ATypical,
                                          double& AMaxError) const
{
    // Has to run before the next line: its column check is what keeps ARangeIndex within
    // HVNoiseMaxError.
    NoiseFigure(HVNoiseTypical, ARangeIndex, ASampleRateIndex, ATypical);
    AMaxError = ASampleRateIndex >= 0 && ASampleRateIndex <= 3 ? HVNoiseMaxError[ASampleRateIndex][ARangeIndex] : 3;
}

void TOrbenVovHVModule::InitAdjustmentGainLimits(procedure::TSingleTest& ATest)
{
    TOrbenVovTestModule::InitAdjustmentGainLimits(ATest);
    if (const auto* test = dynamic_cast<const procedure::TAITest*>(&ATest))
        SetGainWindow(ATest, VoltageGainAt(HVGains, test->RangeIndex()));
}

void TOrbenVovHVModule::PrepareAdjustment()
{
    SetProcedureVersion(QStringLiteral("1.3"));
    for (std::int32_t range = 0; range < GetRangeCount(); ++range)
        ApplyNewFirmwareLP(AddAIHVTest(range, 1000000, 0, 0.9));
}

void TOrbenVovHVModule::PrepareCheck()
{
    SetProcedureVersion(QStringLiteral("1.10"));
    for (const std::int32_t rate : FAISamplerates)
        for (std::int32_t range = 0; range < GetRangeCount(); ++range)
            if (IsSampleRateEnabled(rate))
                ApplyNewFirmwareLP(AddAIHVTest(range, rate, 0, 0.98));
    for (const std::int32_t rate : FNoiseFloorSamplerates)
        for (std::int32_t range = 0; range < GetRangeCount(); ++range)
            if (IsSampleRateEnabled(rate) && (range == 0 || rate == 1000000)) {
                auto& test = AddVovNoiseFloorTest(range, rate);
                if (rate <= 1000000)
                    test.WithLPFilter(HasNewFirmware() ? 2 : 1);
            }
    // Virtual, so the powered module reuses this whole plan and changes just the order and the
    // figures of its last part.
    AddCheckFilterAndCMRTests();
}

void TOrbenVovHVModule::AddCheckFilterAndCMRTests()
{
    AddHVLPFilterTests();
    AddHVCMRTests(HVCMRTypical, HVCMRMaxErr);
}

void TOrbenVovHVModule::AddHVLPFilterTests()
{
    // The runtime type selects the powered module's filter figures, so a class derived from
    // TOrbenVovPwrHVModule gets them too.
    const bool powered = dynamic_cast<const TOrbenVovPwrHVModule*>(this) != nullptr;
    const bool twoMHz = Supports2MHzFilter();
    AddFilterPoints(AddVovLPFilterTest(0, VoltageLPRate, 3, 0, 7.0), 100000, -0.2, 0.5, 1000000, powered ? -0.5 : 0.0,
                    0.5);
    // Must match the filter frequency chosen in the next statement: -2.5 for powered modules and
    // -3.7 for others at 1 MHz, 0.2 where the 2 MHz filter is used.
    const double second = powered ? -2.5 : (twoMHz ? 0.2 : -3.7);
    AddFilterPoints(AddVovLPFilterTest(!powered && twoMHz ? 2000000 : 1000000, VoltageLPRate, 3, 1, 7.0), 100000, -0.2,
                    0.5, 1000000, second, 0.5);
}

// The array-reference parameters accept exactly three values, matching VoltageCMRFrequencies. Each
// test runs on range 3 (200 V) with 200 V applied; the unpowered tables give 74 with error 5 at
// 400 Hz.
void TOrbenVovHVModule::AddHVCMRTests(const double (&ATypical)[3], const double (&AMaxErr)[3])
{
    for (std::size_t i = 0; i < std::size(VoltageCMRFrequencies); ++i) {
        auto& test = AddCMRCheckTest(3, 100000, 200, VoltageCMRFrequencies[i]);
        test.WithLPFilter(1);
        test.TypicalCMR = ATypical[i];
        test.MaxErr = AMaxErr[i];
    }
}

void TOrbenVovHVModule::PrepareISO17025Check()
{
    SetProcedureVersion(QStringLiteral("1.0"));
    for (const std::int32_t rate : FAISamplerates)
        for (std::int32_t range = 0; range < GetRangeCount(); ++range)
            if (IsSampleRateEnabled(rate))
                ApplyNewFirmwareLP(AddISO17025AIHVDCTest(range, rate, 0, 0.98));
}

void TOrbenVovHVModule::PrepareSRCheck()
{
    for (const std::int32_t rate : {1000000, 15000000})
        for (std::int32_t range = 0; range < GetRangeCount(); ++range) {
            AddAIHVTest(range, rate, 0, 0.98);
            AddVovNoiseFloorTest(range, rate);
            for (std::size_t ch = 0; ch < ModuleChannels().size(); ++ch) {
                double relative = 0;
                double absolute = 0;
                GetAITolerance(range, rate, relative, absolute);
                // The sweep is capped at 1000 V: the 2000 V range runs from -1000 to 1000 in steps
                // of 50, while the 400 V range uses its full scale in steps of 20.
                const double amplitude = std::min(GetRange(range), 1000.0);
                auto& test = AddTest(std::make_unique<procedure::TAIHVTest>());
                test.SetModuleChIndex(static_cast<std::int32_t>(ch));
                test.InitLinearityTest(range, GetRangeName(range), rate, relative, absolute, -amplitude, amplitude,
                                       amplitude / 20, QStringLiteral("V"));
            }
        }
}

// The record receives analog-input values only. Tests are accepted whatever their group, so the
// group passed here does not filter.
void TOrbenVovHVModule::AdjustModule()
{
    WriteBackRecord<velmora::network::TOrbenVovHVTestModuleCalibration>(
        [this](velmora::network::TOrbenVovHVTestModuleCalibration& ARecord) {
            WriteDoneAITests(*this, ARecord, procedure::tgAIHV, true);
        },
        true);
}

// ---- powered HV

TOrbenVovPwrHVModule::TOrbenVovPwrHVModule(devices::TUnitUnderTest* AUUT) : TOrbenVovHVModule(AUUT) {}

QString TOrbenVovPwrHVModule::ClassName() const { return QStringLiteral("TOrbenVovPwrHVModule"); }
bool TOrbenVovPwrHVModule::GetNeedsTerminationForFilterTests() const { return true; }

void TOrbenVovPwrHVModule::InitAdjustmentGainLimits(procedure::TSingleTest& ATest)
{
    // Calls the common base directly and skips the HV class, so the HVGains windows are not
    // applied to powered modules.
    TOrbenVovTestModule::InitAdjustmentGainLimits(ATest);
}

bool TOrbenVovPwrHVModule::GetSupportsISO17025Calibration() const { return false; }
// This and the offset limit below go back to the common base, bypassing the HV limits of 40 and 2
// * range + 3000.
double TOrbenVovPwrHVModule::GetMaxAIGainDrift() const { return TOrbenVovTestModule::GetMaxAIGainDrift(); }

double TOrbenVovPwrHVModule::GetMaxAIOffsetDrift(std::int32_t ARangeIdx) const
{
    return TOrbenVovTestModule::GetMaxAIOffsetDrift(ARangeIdx);
}

bool TOrbenVovPwrHVModule::Supports2MHzFilter() const { return false; }
// Lifts the rate filter, so the inherited check plan covers all the listed rates on this module.
bool TOrbenVovPwrHVModule::IsSampleRateEnabled(std::int32_t) const { return true; }

void TOrbenVovPwrHVModule::GetNoiseFloorSpec(std::int32_t ARangeIndex, std::int32_t ASampleRateIndex, double& ATypical,
                                             double& AMaxError) const
{
    NoiseFigure(PwrHVNoiseTypical, ARangeIndex, ASampleRateIndex, ATypical);
    AMaxError = 3;
}

void TOrbenVovPwrHVModule::PrepareCheck()
{
    TOrbenVovHVModule::PrepareCheck();
    // The inherited plan sets version 1.10, so this module's own version has to be set after it.
    SetProcedureVersion(QStringLiteral("1.9"));
}

void TOrbenVovPwrHVModule::AddCheckFilterAndCMRTests()
{
    // Common mode comes before the filter tests here, the reverse of the HV module's order.
    AddHVCMRTests(PwrHVCMRTypical, PwrHVCMRMaxErr);
    AddHVLPFilterTests();
}

// Deliberately empty to match GetSupportsISO17025Calibration; without this override the HV
// module's plan would be inherited.
void TOrbenVovPwrHVModule::PrepareISO17025Check() {}

} // namespace velmora::families::network
