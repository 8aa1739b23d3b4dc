// The strain-gauge rack modules: constants, plans, shunt warnings and the adjustment values.
#include "families/usb/OrbenSTGModules.h"

#include "amplifiers/KVAmplStatus.h"
#include "core/options/CalOptionsUnit.h"
#include "core/runtime/Exception.h"
#include "families/usb/OrbenAdjustmentReadings.h"
#include "families/usb/OrbenStoredValues.h"
#include "procedure/AnalogGroupTestsUnit.h"
#include "procedure/AnalogMeasurementGroupTestUnit.h"
#include "procedure/BridgeTestsUnit.h"
#include "procedure/FilterTestsUnit.h"
#include "procedure/ISO17025TestsUnit.h"
#include "procedure/TestKindsUnit.h"
#include "procedure/ToleranceBandTestsUnit.h"

#include <array>
#include <memory>
#include <utility>

namespace velmora::families::usb {

using namespace velmora::procedure;

namespace {

// Sizes the tables below and bounds the index checks of the getters, so a new range needs a row in
// each table.
constexpr std::int32_t STGRangeCount = 4;
// Main-path full scale in V by range index. The names, absolute errors and noise floors below use
// the same order, so reordering one table means reordering them all.
constexpr std::array<double, STGRangeCount> STGMainRanges{50, 10, 1, 0.1};
// Full scale of the second path is the main range divided by this: 50 V becomes 2.5 V, 0.1 V
// becomes 0.005 V.
constexpr double STGSecondPathDivisor = 20;
constexpr std::array<const char*, STGRangeCount> STGRangeNames{"50V", "10V", "1V", "0.1V"};
// Absolute AI errors in V: main path, second path.
constexpr std::array<std::array<double, 2>, STGRangeCount> STGAbsoluteErrors{
    {{0.02, 0.01}, {0.002, 0.001}, {0.0002, 0.0002}, {0.0001, 0.0001}}};
// Typical noise floor in dB by noise-floor rate position (2000, 10000, 50000, 100000 S/s).
using TSTGNoiseRow = std::array<double, 4>;
// Indexed by range, then path (0 main, 1 second), then rate position. Range 1 on the second path
// at 50000 S/s is [1][1][2], which gives 119 dB.
constexpr std::array<std::array<TSTGNoiseRow, 2>, STGRangeCount> STGNoiseFloors{{
    {{{108, 108, 106, 104}, {123, 118, 111, 108}}},
    {{{108, 107, 107, 104}, {128, 125, 119, 116}}},
    {{{108, 107, 104, 101}, {119, 113, 106, 103}}},
    {{{102, 100, 94, 91}, {102, 100, 94, 92}}},
}};
constexpr double STGNoiseMaxError = 6.0;
// Matched by position with IntShunts(0) and IntShunts(1) in GetUserWarnings.
constexpr std::array<float, 2> STGExpectedShunts{59880.0f, 175000.0f};

// The adjustment's four points: low-current range first, each range from its lower point.
void STGAddCurrentAdjustTests(TOrbenSTGModule& AModule, float AFirstWarmUpCurrent)
{
    // StoreAdjustmentResults lists its current points in this same order and from the same
    // getters, so a change of order here has to be made there too. Only the first point of each
    // current range carries the non-zero trailing values; the second point follows on with zeros.
    OrbenAddExcitationCurrentTests(AModule,
                                   {{AModule.GetExcitationCurrentLow(1), 0, 0, 3000, 5000, AFirstWarmUpCurrent},
                                    {AModule.GetExcitationCurrentHigh(1), 0, 0, 0, 0, 0},
                                    {AModule.GetExcitationCurrentLow(0), 0, 0, 3000, 10000, 44},
                                    {AModule.GetExcitationCurrentHigh(0), 0, 0, 0, 0, 0}});
}

// The adjustment's AI gains and offsets are taken at this rate.
constexpr std::int32_t STGAICalSamplerate = 1000;

} // namespace

// ---- TOrbenSTGModule

TOrbenSTGModule::TOrbenSTGModule(devices::TUnitUnderTest* AUUT) : TOrbenBivaneModule(AUUT)
{
    // Appended, so the filters already in the list keep their indexes. The 5000 Hz rows in
    // PrepareCheck address this filter as index 1.
    FLPFilters.append(QStringLiteral("LP 5kHz"));
}

// Current range 0 is the high one and 1 the low one. The value serves twice, as a planned
// adjustment point and as the point StoreAdjustmentResults works with, so both change together.
double TOrbenSTGModule::GetExcitationCurrentLow(std::int32_t ACurrentRange) const
{
    if (ACurrentRange == 0)
        return 17;
    if (ACurrentRange == 1)
        return 1;
    // An unknown range raises an exception instead of returning a default, because a made-up
    // current would end up as an adjustment point.
    throw core::Exception(QStringLiteral("Unsupported excitation current range."));
}

// Upper partner of GetExcitationCurrentLow: range 0 is adjusted between 17 and 44, range 1 between
// 1 and 9.
double TOrbenSTGModule::GetExcitationCurrentHigh(std::int32_t ACurrentRange) const
{
    if (ACurrentRange == 0)
        return 44;
    if (ACurrentRange == 1)
        return 9;
    throw core::Exception(QStringLiteral("Unsupported excitation current range."));
}

void TOrbenSTGModule::AddExcitationCurrentAdjustTests()
{
    // The warm-up current 10 lies just above the upper adjustment point 9 of the low range and
    // equals the highest low-range point of the check.
    STGAddCurrentAdjustTests(*this, 10);
}

void TOrbenSTGModule::AddExcitationCurrentCheckTests()
{
    // The check goes beyond the adjusted points: 0.1 is below the lowest one (1), 10 is above 9,
    // and 12 is below 17. The rows starting at 12 belong to the high range and have their own
    // warm-up values and wider limits.
    OrbenAddExcitationCurrentTests(*this, {{0.1, 0.1, 0.002, 3000, 5000, 10},
                                           {1, 0.1, 0.002, 0, 0, 0},
                                           {10, 0.1, 0.002, 0, 0, 0},
                                           {12, 0.5, 0.05, 3000, 10000, 44},
                                           {44, 0.5, 0.05, 0, 0, 0}});
}

// Selects the filter table in PrepareCheck: false takes the rows with the 100000 cut-off, true
// those with 230000.
bool TOrbenSTGModule::HasWideBandFilter() const
{
    return false;
}

// Decides whether the adjustment and check plans contain the two bridge-resistance tests, and is
// also the answer of SupportsInternalExcitationCheck.
bool TOrbenSTGModule::HasExcitationInternalCheck() const
{
    return false;
}

// Passed to every bridge test of the check plan. Without a status the normal sub-type is used, so
// a plan can still be built.
instruments::TBridgeSubType TOrbenSTGModule::GetBridgeSubType() const
{
    const amplifiers::TKVAmplStatus* status = GetAmplStatus();
    if (status != nullptr && (status->HWFrontVersion() == 2 || status->HWFrontVersion() == 6))
        return instruments::bstScania;
    return instruments::bstNormal;
}

// Controls several things at once: the input-type and TEDS tests of the check, the need for a
// grounded calibrator, and the default input type set in PrepareModule (0 with selection, 1
// without). A missing status counts as no selection.
bool TOrbenSTGModule::HasInputTypeSelection() const
{
    const amplifiers::TKVAmplStatus* status = GetAmplStatus();
    if (status == nullptr)
        return false;
    const std::int32_t sub = status->SubModuleType();
    return sub != 7 && sub != 16 && sub != 21 && sub != 28;
}

std::int32_t TOrbenSTGModule::GetRangeCount() const
{
    return STGRangeCount;
}

QString TOrbenSTGModule::GetRangeName(std::int32_t ARangeIndex) const
{
    if (ARangeIndex < 0 || ARangeIndex >= STGRangeCount)
        return {};
    return QString::fromLatin1(STGRangeNames[static_cast<std::size_t>(ARangeIndex)]);
}

double TOrbenSTGModule::GetCoreRange(std::int32_t ARangeIndex, bool ABivane) const
{
    if (ARangeIndex < 0 || ARangeIndex >= STGRangeCount)
        return 0;
    const double range = STGMainRanges[static_cast<std::size_t>(ARangeIndex)];
    // Range 2 gives 1 V on the main path and 1 / 20 = 0.05 V on the second.
    return ABivane ? range / STGSecondPathDivisor : range;
}

// Range 1 is also the one that the rate tests, the noise-floor sweeps and the all-rates ISO 17025
// tests use.
QString TOrbenSTGModule::MainRange() const
{
    return GetRangeName(1);
}

void TOrbenSTGModule::RangeLimit(std::int32_t ARangeIndex, bool ABivane, double& ARelative, double& AAbsolute) const
{
    ARelative = 0.05;
    // The relative error is set for any index, but outside the table AAbsolute keeps the value the
    // caller passed in.
    if (ARangeIndex >= 0 && ARangeIndex < STGRangeCount)
        AAbsolute = STGAbsoluteErrors[static_cast<std::size_t>(ARangeIndex)][ABivane ? 1 : 0];
}

void TOrbenSTGModule::GetNoiseFloorLimit(std::int32_t ARangeIndex, bool ABivane, std::int32_t ANoiseFloorRateIndex,
                                         double& ATypical, double& AMaxError) const
{
    // The inherited call comes first because it supplies the typical value that remains when the
    // range or rate position is outside the table. The maximum error is replaced in either case.
    TOrbenBivaneModule::GetNoiseFloorLimit(ARangeIndex, ABivane, ANoiseFloorRateIndex, ATypical, AMaxError);
    AMaxError = STGNoiseMaxError;
    if (ARangeIndex >= 0 && ARangeIndex < STGRangeCount && ANoiseFloorRateIndex >= 0 && ANoiseFloorRateIndex < 4)
        ATypical = STGNoiseFloors[static_cast<std::size_t>(ARangeIndex)][ABivane ? 1 : 0]
                                 [static_cast<std::size_t>(ANoiseFloorRateIndex)];
}

// The reference voltage is ignored, so all excitation tests get the same pair. At 1 V the fixed 2
// mV outweighs the 0.05 % share of 0.5 mV; at 20 V that share is 10 mV and dominates.
void TOrbenSTGModule::GetExcitationTolerance(double, double& ARelative, double& AAbsolute) const
{
    ARelative = 0.05;
    AAbsolute = 0.002;
}

double TOrbenSTGModule::GetMaxAIGainDrift() const
{
    return 40;
}

double TOrbenSTGModule::GetMaxAIOffsetDrift(std::int32_t ARangeIdx) const
{
    // Scales with the main-path full scale: 50 V gives 500.8, 0.1 V gives 1.8. The function takes
    // no path, so the main range is used throughout.
    return GetCoreRange(ARangeIdx, false) * 10 + 0.8;
}

bool TOrbenSTGModule::GetSupportsISO17025Calibration() const
{
    return true;
}

bool TOrbenSTGModule::GetNeedsGroundedCalibrator() const
{
    return HasInputTypeSelection();
}

bool TOrbenSTGModule::SupportsInternalExcitationCheck(double) const
{
    return HasExcitationInternalCheck();
}

void TOrbenSTGModule::InitAdjustmentGainLimits(TSingleTest& ATest)
{
    // The inherited limits go in first, and the window 1.0 to 1.3 then replaces the expected gain
    // of analog input tests. Other test kinds keep what the base set.
    TOrbenBivaneModule::InitAdjustmentGainLimits(ATest);
    if (auto* test = dynamic_cast<TAITest*>(&ATest))
        test->SetExpectedAdjustmentGain(1.0f, 1.3f);
}

// ---- Plans

void TOrbenSTGModule::PrepareAdjustment()
{
    SetProcedureVersion(QStringLiteral("4.3"));
    for (std::int32_t r = 0; r < GetRangeCount(); ++r)
        for (const bool bivane : {false, true}) {
            // The rate must equal STGAICalSamplerate, which StoreAdjustmentResults uses to pick
            // the readings for gains and offsets. Four ranges on two paths give eight tests at
            // this rate, and range 0 adds two more at 18000.
            AddAITest(r, bivane, 1000, 0.8);
            if (r == 0)
                AddAITest(0, bivane, 18000, 0.8);
        }
    // These two voltages are the pair StoreAdjustmentResults evaluates with a span of 15 - 1 = 14
    // V. Changing either one means changing that span.
    AddExcitationVoltageTest(1, 0);
    AddExcitationVoltageTest(15, 0);
    AddExcitationCurrentAdjustTests();
    if (HasExcitationInternalCheck()) {
        AddBridgeResistanceTest(0, instruments::bmResistance120, 5, 120);
        AddBridgeResistanceTest(0, instruments::bmResistance350, 1, 350);
    }
}

void TOrbenSTGModule::PrepareCheck()
{
    // The special check replaces the whole plan with noise-floor sweeps of range 1 on both paths,
    // and returns before the procedure version is set.
    if (core::CalOptions().SpecialCheck() == core::scNoiseFloorProblemTest) {
        AddNoiseFloorSweep(1, false);
        AddNoiseFloorSweep(1, true);
        return;
    }
    SetProcedureVersion(QStringLiteral("4.10"));
    AddAIRateTests(1, 0.98);
    AddNoiseFloorTests();

    const amplifiers::TKVAmplStatus* status = GetAmplStatus();
    if (HasInputTypeSelection()) {
        AddInputTypeTest(1, true, 500000, 50);
        AddTEDSTest(instruments::tbmTeds, 0, 1000, 0);
    }
    // Counters depend on the status alone, not on input-type selection, so modules without
    // selection are still tested here.
    if (status != nullptr && status->NoOfCounters() > 0)
        AddCounterTests(0, status->SubModuleType() == 11);

    // Each point is a frequency in Hz and the expected level in dB, so {5000, -3.1} in the 5000
    // cut-off row expects -3.1 dB at the cut-off itself.
    struct TSTGLPTest {
        double CutOff;
        std::int32_t Range, Filter;
        std::array<std::array<double, 2>, 3> Points;
    };
    static constexpr std::array<TSTGLPTest, 3> narrow{{
        {100000, 0, 0, {{{10000, 0}, {50000, -1.2}, {95000, -13.2}}}},
        {100000, 1, 0, {{{10000, 0}, {50000, -0.5}, {95000, -11.0}}}},
        {5000, 1, 1, {{{500, 0}, {5000, -3.1}, {50000, -40.0}}}},
    }};
    // Same ranges, filters and frequencies as the narrow table, but with less attenuation near the
    // band edge: range 0 at 95000 Hz expects -10.1 dB instead of -13.2 dB.
    static constexpr std::array<TSTGLPTest, 3> wide{{
        {230000, 0, 0, {{{10000, 0}, {50000, -0.7}, {95000, -10.1}}}},
        {230000, 1, 0, {{{10000, 0}, {50000, 0}, {95000, -8.5}}}},
        {5000, 1, 1, {{{500, 0}, {5000, -2.5}, {50000, -40.0}}}},
    }};
    for (const TSTGLPTest& lp : HasWideBandFilter() ? wide : narrow) {
        TLPFilterTest& test = AddLPFilterTest(lp.CutOff, 200000, lp.Range, false, lp.Filter);
        for (const auto& point : lp.Points)
            test.AddFilterPoint(point[0], point[1], -1);
    }

    if (status != nullptr) {
        const devices::TKVAmplStatusStruc master = CopyAmplStruc();
        if (master.NrHPFilters > 0) {
            // With custom high-pass filters the cut-off comes from the first table entry divided
            // by 1000, so an entry of 2000 gives 2.0; otherwise it is 1.0. The NrHPFilters test
            // above ensures that there is an entry to read.
            const double cutOff = status->AmplStruc().NoOfCustHPFilters > 0 ? master.HPFilterRanges[0] / 1000.0 : 1.0;
            // The input type is given explicitly because PrepareModule fills in its default only
            // where none is set.
            AddHPFilterTest(cutOff, 1, 20000, 1, 2.0, 0.1, 0).WithInputType(1).WithBivane(true, false);
        }
    }

    AddExcitationVoltageTest(1, 0);
    AddExcitationVoltageTest(5, 0);
    AddExcitationVoltageTest(10, 0);
    AddExcitationVoltageTest(20, 0);
    AddExcitationVoltageLoadTest(20, 0);
    AddExcitationCurrentCheckTests();

    const instruments::TBridgeSubType subType = GetBridgeSubType();
    TBridgeTest& full = AddBridgeTest(2, instruments::bmFull, subType, 120, 1.0, 2.5, 0);
    full.MeasureShorts = false;
    TBridgeTest& half = AddBridgeTest(2, instruments::bmHalf, subType, 350, 1.0, 2.5, 0);
    half.MeasureShorts = false;
    // A first completion resistor of 1000 ohms swaps the 120 ohm quarter-bridge test for a 1000
    // ohm one on range 0. That test runs in bmQ350 mode with bridge type index 2, accepts -243 to
    // -237 (centred on -240) when balanced, and has its voltage, debalanced, shorts and shunts
    // measurements switched off. Without a status the 120 ohm test is planned.
    if (status != nullptr && CopyAmplStruc().BROhms[0] == 1000) {
        TBridgeTest& q1000 = AddBridgeTest(0, instruments::bmQ350, subType, 1000, 1.0, 2.5, 0);
        q1000.BalancedTest().MinVal = -243;
        q1000.BalancedTest().MaxVal = -237;
        q1000.BridgeTypeIdx = 2;
        q1000.MeasureVoltage = false;
        q1000.MeasureDebalanced = false;
        q1000.MeasureShorts = false;
        q1000.MeasureShunts = false;
    } else {
        TBridgeTest& q120 = AddBridgeTest(2, instruments::bmQ120, subType, 120, 1.0, 2.5, 0);
        q120.MeasureVoltage = false;
        q120.MeasureShorts = false;
    }
    AddBridgeTest(2, instruments::bmQ350, subType, 350, 1.0, 2.5, 0).MeasureVoltage = false;

    if (HasExcitationInternalCheck()) {
        AddBridgeResistanceTest(0, instruments::bmResistance120, 5, 120);
        AddBridgeResistanceTest(0, instruments::bmResistance350, 1, 350);
    }
}

void TOrbenSTGModule::PrepareSRCheck()
{
    AddLinearitySweeps();
}

void TOrbenSTGModule::PrepareISO17025Check()
{
    SetProcedureVersion(QStringLiteral("1.0"));
    for (const std::int32_t rate : FAISamplerates)
        for (const bool bivane : {false, true}) {
            AddISO17025AIDCTest(1, bivane, rate, 0.98);
            // Ranges 0, 2 and 3 are covered at 10000 only, while range 1 runs at every rate. With
            // 10000 once in a list of five rates this makes 5 x 2 + 3 x 2 = 16 tests.
            if (rate == 10000)
                for (const std::int32_t r : {0, 2, 3})
                    AddISO17025AIDCTest(r, bivane, rate, 0.98);
        }
}

void TOrbenSTGModule::PrepareModule(TCalibrationStep ACalibrationStep)
{
    // The inherited preparation runs first, so that the loop below also sees any test it has
    // added.
    TOrbenBivaneModule::PrepareModule(ACalibrationStep);
    const std::int32_t inputType = HasInputTypeSelection() ? 0 : 1;
    for (const auto& item : Tests()) {
        // Only tests without an input type get the default; one chosen in a plan stays as it is.
        if (auto* range = dynamic_cast<TSRRangeTest*>(item.get()); range != nullptr && !range->HasInputType())
            range->WithInputType(inputType);
        // Range 0, the 50 V range, is run without the internal short, both here and for the ISO
        // 17025 tests, which are a separate class and need their own cast.
        if (auto* ai = dynamic_cast<TAITest*>(item.get()); ai != nullptr && ai->RangeIndex() == 0)
            ai->SkipInternalShort = true;
        if (auto* iso = dynamic_cast<TISO17025AIDCTest*>(item.get()); iso != nullptr && iso->RangeIndex() == 0)
            iso->SkipInternalShort = true;
    }
}

// ---- Adjustment values

void TOrbenSTGModule::StoreAdjustmentResults()
{
    TOrbenBivaneModule::StoreAdjustmentResults();
    amplifiers::TKVAmplStatus* status = GetAmplStatus();
    // Without a status there is no record to write to, so only the inherited part has run.
    if (status == nullptr)
        return;

    TOrbenAdjustmentRules rules;
    rules.AIRate = STGAICalSamplerate;
    rules.VoltagePoint = OrbenStrainVoltagePoint;
    rules.BridgePoint = OrbenStrainBridgePoint;
    // Low range first, as planned by STGAddCurrentAdjustTests: 1, 9, 17, 44 with the values of
    // this class.
    rules.CurrentPoints = std::array<double, 4>{GetExcitationCurrentLow(1), GetExcitationCurrentHigh(1),
                                                GetExcitationCurrentLow(0), GetExcitationCurrentHigh(0)};
    // The rules are moved into the readings object and must not be used after this statement.
    const TOrbenAdjustmentReadings readings(
        std::move(rules), Tests(), *status,
        TOrbenNotFinishedLog(*this, QStringLiteral("OrbenSTGModules"), QStringLiteral("TOrbenSTGModule")));

    status->UpdateCalStructVersion();
    // A reference into the status's own record, so the store calls below change it in place,
    // unlike the copies CopyAmplStruc gives the plans.
    devices::TKVAmplStatusStruc& record = *status->AmplStrucPtr();
    // Path p and excitation-current range p in turn.
    for (std::size_t p = 0; p < 2; ++p) {
        readings.StoreAIPath(record, p);
        readings.StoreExcitationCurrent(record, p, ocrAdjustmentPointsLowOffset);
    }
    // 14 V is the span between the 15 V and the 1 V point.
    readings.StoreExcitationVoltage(record, 1, 14.0, QStringLiteral("Excitation voltage 1 V or 15 V"));
    readings.StoreInternalCheck(record);
    // The first argument after the record is 10 instead of 1 for modules whose status asks for the
    // overflow fix.
    readings.StoreBridgeResistance(record, status->NeedsBridgeResistanceOverflowFix() ? 10 : 1,
                                   QStringLiteral("Bridge resistance 5 V or 1 V"));
}

void TOrbenSTGModule::GetUserWarnings(QStringList& ALines) const
{
    TOrbenBivaneModule::GetUserWarnings(ALines);
    const amplifiers::TKVAmplStatus* status = GetAmplStatus();
    if (status == nullptr)
        return;
    // Each stored shunt is paired with its expected value by position, and the shunt count of the
    // status goes along with the pairs.
    OrbenAddShuntWarnings(status->NoOfIntShunts(),
                          {{status->IntShunts(0), STGExpectedShunts[0]}, {status->IntShunts(1), STGExpectedShunts[1]}},
                          ALines);
}

QString TOrbenSTGModule::ClassName() const
{
    return QStringLiteral("TOrbenSTGModule");
}

// ---- TOrbenSTG2Module

bool TOrbenSTG2Module::HasExcitationInternalCheck() const
{
    // Brings the two bridge-resistance tests into both the adjustment and the check plan.
    return true;
}

// All conditions must hold together: major version 1, PCB 11, assembly 3, and a first filter entry
// of 23000. Any other module, or one without a status, is checked against the narrow filter table.
bool TOrbenSTG2Module::HasWideBandFilter() const
{
    const amplifiers::TKVAmplStatus* status = GetAmplStatus();
    if (status == nullptr || status->HWMajVersion() != 1 || status->HWPCBVersion() != 11
        || status->HWAssemblyVersion() != 3)
        return false;
    const devices::TKVAmplStatusStruc master = CopyAmplStruc();
    // The count is tested first, so the first entry is compared only when the record lists a
    // filter.
    return master.NrFilters >= 1 && OrbenSameValue(master.FilterRanges[0], 23000);
}

QString TOrbenSTG2Module::ClassName() const
{
    return QStringLiteral("TOrbenSTG2Module");
}

// ---- TOrbenSTG3Module

double TOrbenSTG3Module::GetExcitationCurrentLow(std::int32_t ACurrentRange) const
{
    if (ACurrentRange == 0)
        return 2;
    if (ACurrentRange == 1)
        return 0.2;
    throw core::Exception(QStringLiteral("Unsupported excitation current range."));
}

double TOrbenSTG3Module::GetExcitationCurrentHigh(std::int32_t ACurrentRange) const
{
    if (ACurrentRange == 0)
        return 44;
    if (ACurrentRange == 1)
        return 0.8;
    throw core::Exception(QStringLiteral("Unsupported excitation current range."));
}

void TOrbenSTG3Module::AddExcitationCurrentAdjustTests()
{
    // The warm-up current has to suit the smaller low range: 0.9 lies just above its upper point
    // 0.8, where the value 10 of TOrbenSTGModule would be far outside.
    STGAddCurrentAdjustTests(*this, 0.9f);
}

void TOrbenSTG3Module::AddExcitationCurrentCheckTests()
{
    // Three points for each current range. The low range is checked from 0.01 to 0.9, slightly
    // beyond its adjusted points 0.2 and 0.8; the high range is checked at its adjusted ends 2 and
    // 44 and at 10 between them.
    OrbenAddExcitationCurrentTests(*this, {{0.01, 0.1, 0.002, 3000, 5000, 0.9f},
                                           {0.1, 0.1, 0.002, 0, 0, 0},
                                           {0.9, 0.1, 0.002, 0, 0, 0},
                                           {2, 0.5, 0.05, 3000, 10000, 44},
                                           {10, 0.5, 0.05, 0, 0, 0},
                                           {44, 0.5, 0.05, 0, 0, 0}});
}

QString TOrbenSTG3Module::ClassName() const
{
    return QStringLiteral("TOrbenSTG3Module");
}

} // namespace velmora::families::usb
