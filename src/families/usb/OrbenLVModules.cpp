// The rack's two-path voltage amplifiers (types 18, 6 and 3): limits, plans and stored results.
#include "families/usb/OrbenLVModules.h"

#include "amplifiers/KVAmplStatus.h"
#include "core/logs/LogUtilsUnit.h"
#include "core/options/CalOptionsUnit.h"
#include "core/runtime/Exception.h"
#include "core/runtime/RangeCheck.h"
#include "devices/KVDadezMemoryModule.h"
#include "devices/layer/KVDaqInterface.h"
#include "devices/uut/UnitUnderTestUnit.h"
#include "families/usb/OrbenAdjustmentReadings.h"
#include "instruments/sets/ExternalDevicesUnit.h"
#include "instruments/testboard/DuvEziTestBoardUnit.h"
#include "procedure/AnalogGroupTestsUnit.h"
#include "procedure/AnalogMeasurementGroupTestUnit.h"
#include "procedure/CMRTestsUnit.h"
#include "procedure/FilterTestsUnit.h"
#include "procedure/ISO17025TestsUnit.h"
#include "procedure/ModuleChannelUnit.h"
#include "procedure/TestKindsUnit.h"
#include "procedure/ToleranceBandTestsUnit.h"

#include <QStringList>

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>

namespace velmora::families::usb {

using namespace procedure;

namespace {

using OrbenLVRow = std::array<double, 4>;

constexpr double OrbenLVRelativeError = 0.05;
// Shared by GetMaxAIGainDrift of types 18 and 6; type 3 inherits it from type 6.
constexpr double OrbenLVGainDrift = 30;
// Bounds the rate position for every noise-floor row in this unit. It has to equal the length of
// OrbenLVRow, because the position check is all that stands between a caller's index and the
// unchecked array access.
constexpr std::int32_t OrbenLVNoiseFloorPositions = 4;

// Absolute errors of LV2 ranges 0 .. 3 on the main and on the second path.
constexpr OrbenLVRow OrbenLV2MainAbsErrors = {0.04, 0.002, 0.0002, 0.0001};
constexpr OrbenLVRow OrbenLV2SecondAbsErrors = {0.02, 0.001, 0.0002, 0.0001};

// Typical noise floors (dB) at the noise-floor rate positions 0 .. 3.
constexpr std::array<OrbenLVRow, 4> OrbenLV2MainNoiseFloor = {
    {{109, 109, 107, 103}, {109, 109, 109, 104}, {109, 109, 106, 102}, {103, 97, 90, 86}}};
// Rows are ranges, columns are rate positions: range 1 at position 2 has a typical value of 119 on
// this path and 109 on the main path. The rows of range 3 are equal on both paths.
constexpr std::array<OrbenLVRow, 4> OrbenLV2SecondNoiseFloor = {
    {{123, 118, 110, 109}, {131, 126, 119, 115}, {123, 116, 109, 105}, {103, 97, 90, 86}}};
constexpr double OrbenLV2NoiseFloorMaxError = 3.0;
// Typical value reported for a range index outside 0 .. 3. A wrong range therefore gives this
// number, while a wrong rate position raises.
constexpr double OrbenLV2NoiseFloorOtherRange = 999;
constexpr OrbenLVRow OrbenLVRange0MainNoiseFloor = {103, 103, 101, 97};
constexpr OrbenLVRow OrbenLVRange0SecondNoiseFloor = {124, 120, 113, 108};
// Applies to both paths of range 1; only range 0 has separate main and second path rows in types 6
// and 3.
constexpr OrbenLVRow OrbenLVRange1NoiseFloor = {105, 100, 93, 89};
constexpr OrbenLVRow OrbenHVRange0MainNoiseFloor = {106, 106, 105, 102};
constexpr OrbenLVRow OrbenHVRange0SecondNoiseFloor = {127, 123, 117, 114};
constexpr OrbenLVRow OrbenHVRange1NoiseFloor = {101, 97, 91, 88};
constexpr double OrbenLVNoiseFloorMaxError = 4.0;
// Subtracted from the typical value only; the permitted error stays at 4. Position 0 of range 0 on
// the main path becomes 106 - 5 = 101.
constexpr double OrbenHVPCB7NoiseFloorShift = 5.0;

// The neutral common-mode trim stored when the module is not trimmed.
constexpr std::uint16_t OrbenLV2NeutralCMRTrim = 127;

// The check's analog input fraction and the adjustment's.
constexpr double OrbenLVCheckFraction = 0.98;
constexpr double OrbenLVAdjustFraction = 0.8;

// Gives -1 without a status, which matches none of the listed variants. Tests for equality then
// fail by themselves, but tests for inequality succeed, so callers using those must check the
// status first.
std::int32_t OrbenLVSubModuleType(const amplifiers::TKVAmplStatus* AStatus)
{
    return AStatus != nullptr ? AStatus->SubModuleType() : -1;
}

// The rate position of the noise-floor tables; core::ERangeError outside 0 .. 3.
std::size_t OrbenLVNoiseFloorPosition(std::int32_t APosition)
{
    // The check has to come before the cast, since a negative position would turn into a huge
    // unsigned index.
    if (APosition < 0 || APosition >= OrbenLVNoiseFloorPositions)
        core::RangeError();
    return static_cast<std::size_t>(APosition);
}

// A missing slave or memory module reads as "not isolated". NeedsCMRAdjustment leans on this: with
// a slave but no memory module the trim is still planned.
bool OrbenLVDeviceIsolated(const TOrbenModule& AModule)
{
    devices::TKVDaqInterfaceSlave* slave = AModule.InterfaceSlave();
    devices::TKVDadezMemoryModule* memory = slave != nullptr ? slave->MemoryModule() : nullptr;
    return memory != nullptr && memory->IsIsolated();
}

core::TExtendedLogData OrbenLVLogData(const QString& AClass, const QString& AMethod)
{
    return core::TExtendedLogData::Create(QStringLiteral("OrbenLVModules"), AClass, AMethod);
}

// The common LP filter tests of the check: 100 kHz with its three points, 5 kHz with its three.
void OrbenLVAdd100kHzPoints(TLPFilterTest& ATest, double AAt50kHz, double AAt95kHz)
{
    // The 10 kHz point expects 0 for all three types. The other two levels are parameters because
    // type 3 uses -0.7 and -11.5 where types 18 and 6 use -0.5 and -11.
    ATest.AddFilterPoint(10000, 0, -1);
    ATest.AddFilterPoint(50000, AAt50kHz, -1);
    ATest.AddFilterPoint(95000, AAt95kHz, -1);
}

void OrbenLVAdd5kHzPoints(TLPFilterTest& ATest)
{
    ATest.AddFilterPoint(500, 0, -1);
    ATest.AddFilterPoint(5000, -3, -1);
    ATest.AddFilterPoint(50000, -40, -1);
}

} // namespace

// ---- Type 18

TOrbenLV2Module::TOrbenLV2Module(devices::TUnitUnderTest* AUUT) : TOrbenBivaneModule(AUUT)
{
    // The position in this list matters: the check plan addresses this filter by index 1 in the
    // last argument of AddLPFilterTest, so inserting a name ahead of it would shift the filter
    // under test.
    FLPFilters << QStringLiteral("LP 5kHz");
}

QString TOrbenLV2Module::ClassName() const { return QStringLiteral("TOrbenLV2Module"); }

// Without a status the answer is false, so such a module is planned like one with a sensor supply
// and gets the excitation tests.
bool TOrbenLV2Module::IsNoSupplyVariant() const
{
    const std::int32_t subModule = OrbenLVSubModuleType(GetAmplStatus());
    return subModule == 13 || subModule == 17 || subModule == 18 || subModule == 19 || subModule == 23;
}

bool TOrbenLV2Module::IsIsolatedCMRVariant() const
{
    // The explicit null check is needed because the sub-module type of a missing status, -1, would
    // pass all three inequalities below.
    if (GetAmplStatus() == nullptr || IsNoSupplyVariant())
        return false;
    const std::int32_t subModule = OrbenLVSubModuleType(GetAmplStatus());
    return subModule != 7 && subModule != 16 && subModule != 21;
}

bool TOrbenLV2Module::NeedsCMRAdjustment() const
{
    // A device that is not isolated needs the trim whatever its variant. An isolated one with
    // sub-module type 7 or 13 does not, and StoreAdjustmentResults then writes the neutral trim
    // instead. Planning, checking and storing all ask this method, so they stay in step.
    return InterfaceSlave() != nullptr && (!OrbenLVDeviceIsolated(*this) || IsIsolatedCMRVariant());
}

bool TOrbenLV2Module::GetNeedsGroundedCalibrator() const
{
    if (!IsNoSupplyVariant())
        return true;
    const amplifiers::TKVAmplStatus* status = GetAmplStatus();
    // Counters decide before isolation does: a no-supply variant with counters answers false even
    // on an isolated device.
    if (status != nullptr && status->NoOfCounters() > 0)
        return false;
    return OrbenLVDeviceIsolated(*this);
}

void TOrbenLV2Module::InitAdjustmentGainLimits(TSingleTest& ATest)
{
    // The inherited limits are set first, so that the narrower ones below replace them for analog
    // input tests and other tests keep what the base class gave them.
    TOrbenBivaneModule::InitAdjustmentGainLimits(ATest);
    auto* test = dynamic_cast<TAITest*>(&ATest);
    if (test == nullptr)
        return;
    // The second path is expected to have a negative gain, so its limits are the main path's
    // mirrored, with the lower bound still first: -1.18 before -1.14.
    if (test->Bivane())
        test->SetExpectedAdjustmentGain(-1.18f, -1.14f);
    else
        test->SetExpectedAdjustmentGain(1.14f, 1.18f);
}

void TOrbenLV2Module::PrepareAdjustment()
{
    SetProcedureVersion(QStringLiteral("4.2"));
    // 1. Both paths of every range at 1000 S/s, range 0 also at 18000 S/s.
    for (std::int32_t r = 0; r < GetRangeCount(); ++r)
        for (const bool bivane : {false, true}) {
            // StoreAdjustmentResults tells these tests apart by rate: 1000 S/s results fill the
            // factor table, the 18000 S/s results of range 0 give the rate ratios. With four
            // ranges this makes 4 x 2 + 2 = 10 tests. Another base rate here must be changed there
            // as well.
            AddAITest(r, bivane, 1000, OrbenLVAdjustFraction);
            if (r == 0)
                AddAITest(0, bivane, 18000, OrbenLVAdjustFraction);
        }
    // 2. The common-mode trim.
    if (NeedsCMRAdjustment())
        AddCMRSetTest(0, 20000, 10.0);
    // 3. The sensor supply.
    if (!IsNoSupplyVariant()) {
        // Each polarity gets two references, 2 and 20 V unipolar, 3 and 20 V bipolar, from which
        // StoreAdjustmentResults derives a factor and an offset. The spans 18 and 17 are constants
        // there, so a changed reference has to be changed in both places.
        AddTypedExcitationVoltageTest(2.0, etUnipolar, 0);
        AddTypedExcitationVoltageTest(20.0, etUnipolar, 0);
        AddTypedExcitationVoltageTest(3.0, etBipolar, 0);
        AddTypedExcitationVoltageTest(20.0, etBipolar, 0);
    }
}

void TOrbenLV2Module::PrepareCheck()
{
    // This special check replaces the whole plan: only the noise-floor sweeps of range 1 on both
    // paths are added, and the method returns before a procedure version is set.
    if (core::CalOptions().SpecialCheck() == core::scNoiseFloorProblemTest) {
        AddNoiseFloorSweep(1, false);
        AddNoiseFloorSweep(1, true);
        return;
    }
    SetProcedureVersion(QStringLiteral("4.10"));
    // 1. Range 1 at every rate, the other ranges at the second rate.
    for (std::int32_t j = 0; j < FAISamplerates.Count(); ++j)
        for (const bool bivane : {false, true})
            for (std::int32_t k = 0; k < GetRangeCount(); ++k)
                if (k == 1 || j == 1)
                    AddAITest(k, bivane, FAISamplerates.Items(j), OrbenLVCheckFraction);
    // 2. Input type.
    if (NeedsCMRAdjustment())
        AddInputTypeTest(1, true, 500000, 50);
    // 3. Noise floor of every range on both paths.
    for (std::int32_t j = 0; j < FNoiseFloorSamplerates.Count(); ++j)
        for (const bool bivane : {false, true})
            for (std::int32_t k = 0; k < GetRangeCount(); ++k)
                AddNoiseFloorTest(k, bivane, FNoiseFloorSamplerates.Items(j));
    // 4. Counters.
    const amplifiers::TKVAmplStatus* status = GetAmplStatus();
    // The status may be null here, so every use of it is guarded; without a status the plan simply
    // has no counter and no HP filter tests.
    if (status != nullptr && status->NoOfCounters() > 0)
        AddCounterTests(0, false);
    // 5. LP filters.
    OrbenLVAdd100kHzPoints(AddLPFilterTest(100000, 200000, 0, false, 0), -0.5, -11);
    OrbenLVAdd100kHzPoints(AddLPFilterTest(100000, 200000, 1, false, 0), -0.5, -11);
    OrbenLVAdd5kHzPoints(AddLPFilterTest(5000, 200000, 1, false, 1));
    // 6. HP filter.
    if (status != nullptr && status->AmplStruc().NrHPFilters > 0) {
        const devices::TKVAmplStatusStruc& record = status->AmplStruc();
        // The first custom filter's entry is divided by 1000, so 100 gives a cut-off of 0.1.
        // Without custom filters the cut-off is 1.0.
        const double cutOff = record.NoOfCustHPFilters > 0 ? record.HPFilterRanges[0] / 1000.0 : 1.0;
        // The cut-off is a quotient, so it is compared with 0.1 within a tiny relative tolerance
        // instead of exactly. An entry of 100 gets the factor 0.05; an entry of 500, or the
        // default 1.0, gets 0.1.
        const double errorFactor = std::fabs(cutOff - 0.1) <= 1e-12 * 0.1 ? 0.05 : 0.1;
        THPFilterTest& hp = AddHPFilterTest(cutOff, 1, 20000, 1, 2.0, errorFactor, 0);
        // The input type is fixed here; PrepareModule later fills it in only for range tests that
        // have none.
        hp.WithInputType(1).WithBivane(true, false);
    }
    // 7. Common-mode rejection.
    if (NeedsCMRAdjustment()) {
        struct TOrbenLVCMRPoint {
            std::int32_t Range;
            double Frequency;
            double Typical;
            double MaxErr;
        };
        // Each range is checked at 400 Hz and at one higher frequency, 1 kHz for range 0 and 10
        // kHz for range 1. Both the typical rejection and the permitted error depend on the point,
        // so the four values of a row belong together.
        constexpr std::array<TOrbenLVCMRPoint, 4> points = {
            {{0, 400, 70, 3}, {0, 1000, 60, 3}, {1, 400, 95, 11}, {1, 10000, 84, 8}}};
        for (const TOrbenLVCMRPoint& point : points) {
            TCMRCheckTest& cmr = AddCMRCheckTest(point.Range, 50000, 7.0, point.Frequency);
            cmr.WithBivane(true, false);
            cmr.TypicalCMR = point.Typical;
            cmr.MaxErr = point.MaxErr;
        }
    }
    // 8. TEDS.
    if (IsIsolatedCMRVariant())
        AddTEDSTest(instruments::tbmTeds, 0, 1000, 0);
    // 9. Sensor supply.
    if (!IsNoSupplyVariant()) {
        // The check goes beyond the adjustment's references, up to 24 V unipolar and 30 V bipolar,
        // and adds 10 V in between. It thus also covers points that the two-point excitation
        // factors were not derived from.
        AddCurrentClampIndicationTest(instruments::tbmCurrentClamp, 1.0, etUnipolar, 0);
        AddTypedExcitationVoltageTest(2.0, etUnipolar, 0);
        AddTypedExcitationVoltageTest(24.0, etUnipolar, 0);
        for (const double reference : {3.0, 10.0, 20.0, 30.0})
            AddTypedExcitationVoltageTest(reference, etBipolar, 0);
        AddTypedExcitationVoltageLoadTest(30.0, etBipolar, 0);
    }
}

void TOrbenLV2Module::PrepareISO17025Check()
{
    SetProcedureVersion(QStringLiteral("1.0"));
    // Range 1 is tested at every rate, the other ranges only where the rate equals 10000 S/s.
    // PrepareCheck picks by list position instead, so reordering the rate list changes that plan
    // but not the choice made here.
    for (std::int32_t i = 0; i < FAISamplerates.Count(); ++i)
        for (const bool bivane : {false, true})
            for (std::int32_t j = 0; j < GetRangeCount(); ++j)
                if (j == 1 || FAISamplerates.Items(i) == 10000)
                    AddISO17025AIDCTest(j, bivane, FAISamplerates.Items(i), OrbenLVCheckFraction);
}

void TOrbenLV2Module::PrepareModule(TCalibrationStep ACalibrationStep)
{
    // The inherited preparation runs first because the loop below works on the tests that exist
    // once it has returned; a test added later would miss these settings.
    TOrbenBivaneModule::PrepareModule(ACalibrationStep);
    const std::int32_t inputType = IsIsolatedCMRVariant() ? 0 : 1;
    for (const auto& item : Tests()) {
        // An input type that a plan has already chosen is left alone; only range tests without one
        // receive the variant's default.
        if (auto* range = dynamic_cast<TSRRangeTest*>(item.get()); range != nullptr && !range->HasInputType())
            range->WithInputType(inputType);
        if (auto* ai = dynamic_cast<TAITest*>(item.get()); ai != nullptr && ai->RangeIndex() == 0)
            ai->SkipInternalShort = true;
        if (auto* iso = dynamic_cast<TISO17025AIDCTest*>(item.get()); iso != nullptr && iso->RangeIndex() == 0)
            iso->SkipInternalShort = true;
    }
}

bool TOrbenLV2Module::GetSupportsISO17025Calibration() const { return true; }
double TOrbenLV2Module::GetMaxAIGainDrift() const { return OrbenLVGainDrift; }

double TOrbenLV2Module::GetMaxAIOffsetDrift(std::int32_t ARangeIdx) const
{
    // The limit takes no path argument and uses the main path's full scale for both. A full scale
    // of 5 gives 10 x 5 + 2 = 52.
    return 10 * GetCoreRange(ARangeIdx, false) + 2;
}

void TOrbenLV2Module::GetExcitationTolerance(double /*AReference*/, double& ARelative, double& AAbsolute) const
{
    // One pair serves every reference. At 2 V the 0.1 % amounts to 2 mV, less than the fixed 5 mV;
    // at 30 V it is 30 mV and outweighs it.
    ARelative = 0.1;
    AAbsolute = 0.005;
}

QString TOrbenLV2Module::MainRange() const { return GetRangeName(1); }

void TOrbenLV2Module::RangeLimit(std::int32_t ARangeIndex, bool ABivane, double& ARelative,
                                 double& AAbsolute) const
{
    ARelative = OrbenLVRelativeError;
    const OrbenLVRow& errors = ABivane ? OrbenLV2SecondAbsErrors : OrbenLV2MainAbsErrors;
    const std::int32_t last = static_cast<std::int32_t>(errors.size()) - 1;
    // Clamping keeps the access inside the row: index -1 reads range 0's error and index 7 reads
    // range 3's, without an exception.
    AAbsolute = errors[static_cast<std::size_t>(std::clamp(ARangeIndex, 0, last))];
}

void TOrbenLV2Module::GetNoiseFloorLimit(std::int32_t ARangeIndex, bool ABivane, std::int32_t ANoiseFloorRateIndex,
                                         double& ATypical, double& AMaxError) const
{
    // The position is checked before the range, so a bad position raises even when the range would
    // have led to the 999 answer.
    const std::size_t position = OrbenLVNoiseFloorPosition(ANoiseFloorRateIndex);
    AMaxError = OrbenLV2NoiseFloorMaxError;
    if (ARangeIndex < 0 || ARangeIndex > 3) {
        ATypical = OrbenLV2NoiseFloorOtherRange;
        return;
    }
    const auto& table = ABivane ? OrbenLV2SecondNoiseFloor : OrbenLV2MainNoiseFloor;
    ATypical = table[static_cast<std::size_t>(ARangeIndex)][position];
}

void TOrbenLV2Module::StoreAdjustmentResults()
{
    amplifiers::TKVAmplStatus* status = GetAmplStatus();
    // Without a status nothing is stored at all, and the neutral trim at the end is skipped too.
    if (status == nullptr)
        return;
    // A reference into the status's own record, so the assignments below change it in place. The
    // loop over the tests only collects values; a range error raised there leaves the record's
    // fields as they were.
    devices::TKVAmplStatusStruc& record = *status->AmplStrucPtr();
    const core::TExtendedLogData logData = OrbenLVLogData(ClassName(), QStringLiteral("StoreAdjustmentResults"));

    // Every reading starts absent; the factor table's untested entries are neutral.
    std::array<std::array<double, 3>, 4> gains{};
    std::array<std::array<double, 3>, 4> offsets{};
    // Separates measured gains from neutral or carried-over ones, because the rate ratios further
    // down may only be formed from gains of this run.
    std::array<std::array<bool, 3>, 4> haveGain{};
    for (auto& row : gains)
        row.fill(1.0);
    // The rate gains are indexed by factor column; the two excitation arrays by polarity, 0 for
    // bipolar and 1 for unipolar. An empty optional means that no usable reading was found.
    std::array<std::optional<double>, 2> rateGains;
    std::array<std::optional<float>, 2> excitation20;
    std::array<std::optional<float>, 2> excitationLow;
    bool anyAI = false;
    bool anyExcitation = false;

    for (const auto& item : Tests()) {
        if (item->TestStatus() != tsDone)
            continue;
        if (item->TestGroupType() == tgAI) {
            const auto* test = dynamic_cast<const TAnalogMeasurementGroupTest*>(item.get());
            if (test == nullptr)
                continue;
            std::int32_t row = 0;
            std::int32_t column = 0;
            test->GetFactorIdxs(row, column);
            // The indexes come from the test and address the 4 x 3 tables directly, so a value
            // outside them raises instead of writing past an array.
            if (row < 0 || row > 3 || column < 0 || column > 2)
                core::RangeError();
            const auto r = static_cast<std::size_t>(row);
            const auto k = static_cast<std::size_t>(column);
            if (test->SampleRate() == 1000) {
                // A test without a usable gain leaves the entry as the record holds it, unmeasured.
                const bool usable = OrbenPairComputableOrLogged(*this, *test, logData);
                // The whole table is written back later, so an unusable test must carry the
                // record's present value along; otherwise the neutral 1 would overwrite it. The
                // way from float to double and back does not change the value.
                gains[r][k] = usable ? test->MeasGroup().CalculateGain(false) : double(record.RFactor[r][k]);
                offsets[r][k] = usable ? test->MeasGroup().CalculateOffset() : double(record.ROffset[r][k]);
                haveGain[r][k] = usable;
            } else if (test->RangeIndex() == 0) {
                // Column 2 passes the check above but has no entry in the two-element rateGains,
                // hence the narrower limit.
                if (column > 1)
                    core::RangeError();
                rateGains[k] = OrbenPairComputableOrLogged(*this, *test, logData)
                                   ? std::optional<double>(test->MeasGroup().CalculateGain(false))
                                   : std::nullopt;
            }
            anyAI = true;
        } else if (item->TestGroupType() == tgExcitation) {
            const auto* test = dynamic_cast<const TExcitationVoltageTest*>(item.get());
            if (test == nullptr)
                continue;
            const std::size_t polarity = test->ExcitationType == etBipolar ? 0 : 1;
            // The exact comparison works because 20 has an exact floating-point form. Any other
            // reference counts as the low point, which is 2 V or 3 V in the adjustment plan.
            if (test->Reference == 20.0)
                excitation20[polarity] = static_cast<float>(test->MeasuredValue);
            else
                excitationLow[polarity] = static_cast<float>(test->MeasuredValue);
            anyExcitation = true;
        }
    }

    if (anyAI) {
        // One finished analog input test is enough to rewrite all twelve entries; those without a
        // finished 1000 S/s test become gain 1 and offset 0.
        for (std::size_t row = 0; row < 4; ++row)
            for (std::size_t column = 0; column < 3; ++column) {
                record.RFactor[row][column] = static_cast<float>(gains[row][column]);
                record.ROffset[row][column] = static_cast<float>(offsets[row][column]);
            }
        // The rate gains relate the range-0 rate tests to the 1000 S/s gains of the same path.
        if (rateGains[0] && rateGains[1] && haveGain[0][0] && haveGain[0][1]) {
            // This must follow the loop that writes RFactor, since it divides by the gain just
            // stored. A rate gain of 1.17 over a 1000 S/s gain of 1.16 gives about 1.0086.
            for (std::size_t l = 0; l < 2; ++l)
                record.RSRDif[l] = static_cast<float>(*rateGains[l] / static_cast<double>(record.RFactor[0][l]));
        } else {
            core::LogProcedureWarn(logData, QStringLiteral("Module=%1 Index=%2: RSRDif kept, range 0 rate or "
                                                           "1000 S/s tests not finished")
                                                .arg(ModuleName(), LongIdx()));
        }
    }

    if (anyExcitation) {
        if (excitation20[0] && excitation20[1] && excitationLow[0] && excitationLow[1]) {
            // Factor and offset are built so that (reading + offset) x factor returns the
            // reference. With easy numbers, readings of 2 at 3 V and 10.5 at 20 V give 17 / 8.5 =
            // 2 and 3 / 2 - 2 = -0.5; then (2 - 0.5) x 2 = 3 and (10.5 - 0.5) x 2 = 20.
            const float biFactor = static_cast<float>(17.0 / (double(*excitation20[0]) - double(*excitationLow[0])));
            const float biOffset = static_cast<float>(3.0 / double(biFactor) - double(*excitationLow[0]));
            // Same derivation with the unipolar pair, where the span is 20 - 2 = 18 and the low
            // reference is 2.
            const float unFactor = static_cast<float>(18.0 / (double(*excitation20[1]) - double(*excitationLow[1])));
            const float unOffset = static_cast<float>(2.0 / double(unFactor) - double(*excitationLow[1]));
            // Two equal readings of one polarity make the divisor zero and the factor infinite,
            // which this test catches before anything is stored.
            if (std::isfinite(biFactor) && std::isfinite(biOffset) && std::isfinite(unFactor) &&
                std::isfinite(unOffset)) {
                record.ExcBiFactor[0] = biFactor;
                record.ExcBiVOffset[0] = biOffset;
                record.ExcUnFactor[0] = unFactor;
                record.ExcUnVOffset[0] = unOffset;
            } else {
                // The four values stand or fall together: one unusable polarity sets both
                // polarities to factor 1 and offset 0.
                record.ExcBiFactor[0] = 1;
                record.ExcBiVOffset[0] = 0;
                record.ExcUnFactor[0] = 1;
                record.ExcUnVOffset[0] = 0;
            }
        } else {
            // With even one of the four readings missing, no excitation field is touched,
            // including those of a polarity that was measured completely.
            core::LogProcedureWarn(logData, QStringLiteral("Module=%1 Index=%2: excitation factors kept, not every "
                                                           "excitation voltage test finished")
                                                .arg(ModuleName(), LongIdx()));
        }
    }

    // This does not depend on which tests finished: every module that gets no trim test has the
    // neutral value written. The record fields above are already updated when the exception is
    // raised.
    if (!NeedsCMRAdjustment()) {
        devices::TUnitUnderTestModule* module = GetUUTModule();
        if (module == nullptr || !module->SetCmrSetting(0, 0, false, OrbenLV2NeutralCMRTrim))
            throw core::Exception(QStringLiteral("Error storing the neutral CMR trim"));
    }
}

// ---- Type 6

TOrbenLVModule::TOrbenLVModule(devices::TUnitUnderTest* AUUT) : TOrbenBivaneModule(AUUT)
{
    FLPFilters << QStringLiteral("LP 5kHz");
}

QString TOrbenLVModule::ClassName() const { return QStringLiteral("TOrbenLVModule"); }

void TOrbenLVModule::InitAdjustmentGainLimits(TSingleTest& ATest)
{
    TOrbenBivaneModule::InitAdjustmentGainLimits(ATest);
    auto* test = dynamic_cast<TAITest*>(&ATest);
    if (test == nullptr)
        return;
    // The path does not matter here because the adjustment plan measures the main path only.
    if (test->RangeIndex() == 0)
        test->SetExpectedAdjustmentGain(2.2f, 2.5f);
    else
        test->SetExpectedAdjustmentGain(1.1f, 1.3f);
}

void TOrbenLVModule::AddLVAdjustmentPlan(bool AHV)
{
    // Gives four main-path tests. The two rates lie on either side of the 4999 S/s split in
    // StoreLVSlowFastResults, so each range fills one slow and one fast entry.
    for (const std::int32_t r : {0, 1})
        for (const std::int32_t rate : {1000, 15000}) {
            if (AHV)
                AddAIHVTest(r, false, rate, OrbenLVAdjustFraction);
            else
                AddAITest(r, false, rate, OrbenLVAdjustFraction);
        }
}

void TOrbenLVModule::AddLVCheckAIPlan(bool AHV)
{
    const auto add = [this, AHV](std::int32_t ARange, bool ABivane, std::int32_t ARate) {
        if (AHV)
            AddAIHVTest(ARange, ABivane, ARate, OrbenLVCheckFraction);
        else
            AddAITest(ARange, ABivane, ARate, OrbenLVCheckFraction);
    };
    // Range 0 is tested on both paths at every rate, range 1 only on the main path at the second
    // rate of the list. Three rates would give 3 x 2 + 1 = 7 tests; a list with a single rate
    // would leave range 1 out.
    for (std::int32_t j = 0; j < FAISamplerates.Count(); ++j)
        for (const bool bivane : {false, true}) {
            add(0, bivane, FAISamplerates.Items(j));
            if (j == 1 && !bivane)
                add(1, false, FAISamplerates.Items(j));
        }
}

void TOrbenLVModule::AddLVNoiseFloorPlan()
{
    // Three tests for each rate: both paths of range 0, but only the main path of range 1.
    for (std::int32_t j = 0; j < FNoiseFloorSamplerates.Count(); ++j) {
        AddNoiseFloorTest(0, false, FNoiseFloorSamplerates.Items(j));
        AddNoiseFloorTest(0, true, FNoiseFloorSamplerates.Items(j));
        AddNoiseFloorTest(1, false, FNoiseFloorSamplerates.Items(j));
    }
}

void TOrbenLVModule::AddLVISO17025Plan(bool AHV)
{
    const auto add = [this, AHV](std::int32_t ARange, bool ABivane, std::int32_t ARate) {
        if (AHV)
            AddISO17025AIHVDCTest(ARange, ABivane, ARate, OrbenLVCheckFraction);
        else
            AddISO17025AIDCTest(ARange, ABivane, ARate, OrbenLVCheckFraction);
    };
    for (std::int32_t i = 0; i < FAISamplerates.Count(); ++i)
        for (const bool bivane : {false, true}) {
            add(0, bivane, FAISamplerates.Items(i));
            // Range 1 is chosen by the rate's value, not by its position as in AddLVCheckAIPlan; a
            // list without 10000 S/s gives no range 1 test.
            if (FAISamplerates.Items(i) == 10000 && !bivane)
                add(1, false, FAISamplerates.Items(i));
        }
}

void TOrbenLVModule::PrepareAdjustment()
{
    SetProcedureVersion(QStringLiteral("4.0"));
    AddLVAdjustmentPlan(false);
}

void TOrbenLVModule::PrepareCheck()
{
    // As in type 18 the sweeps replace the complete plan, but here they run on range 0.
    if (core::CalOptions().SpecialCheck() == core::scNoiseFloorProblemTest) {
        AddNoiseFloorSweep(0, false);
        AddNoiseFloorSweep(0, true);
        return;
    }
    SetProcedureVersion(QStringLiteral("4.3"));
    AddLVCheckAIPlan(false);
    AddLVNoiseFloorPlan();
    OrbenLVAdd100kHzPoints(AddLPFilterTest(100000, 200000, 0, true, 0), -0.5, -11);
    OrbenLVAdd5kHzPoints(AddLPFilterTest(5000, 200000, 0, true, 1));
}

void TOrbenLVModule::PrepareISO17025Check()
{
    SetProcedureVersion(QStringLiteral("0.1"));
    AddLVISO17025Plan(false);
}

bool TOrbenLVModule::GetSupportsISO17025Calibration() const { return false; }
double TOrbenLVModule::GetMaxAIGainDrift() const { return OrbenLVGainDrift; }

double TOrbenLVModule::GetMaxAIOffsetDrift(std::int32_t ARangeIdx) const
{
    // The 50 V range allows 10 x 50 + 2 = 502, the 5 V range 52.
    return 10 * GetCoreRange(ARangeIdx, false) + 2;
}

QString TOrbenLVModule::GetRangeName(std::int32_t ARangeIndex) const
{
    return ARangeIndex == 0 ? QStringLiteral("50V") : QStringLiteral("5V");
}

std::int32_t TOrbenLVModule::GetRangeCount() const { return 2; }

double TOrbenLVModule::GetCoreRange(std::int32_t ARangeIndex, bool ABivane) const
{
    // The condition groups as (range is not 0, or second path), so range 0 has 50 V on its main
    // path and 5 V on its second.
    return ARangeIndex != 0 || ABivane ? 5.0 : 50.0;
}

void TOrbenLVModule::RangeLimit(std::int32_t ARangeIndex, bool ABivane, double& ARelative, double& AAbsolute) const
{
    ARelative = OrbenLVRelativeError;
    if (ABivane)
        AAbsolute = 0.005;
    else
        AAbsolute = ARangeIndex == 0 ? 0.02 : 0.005;
}

void TOrbenLVModule::GetNoiseFloorLimit(std::int32_t ARangeIndex, bool ABivane, std::int32_t ANoiseFloorRateIndex,
                                        double& ATypical, double& AMaxError) const
{
    const std::size_t position = OrbenLVNoiseFloorPosition(ANoiseFloorRateIndex);
    AMaxError = OrbenLVNoiseFloorMaxError;
    // The path only matters for range 0; every other index reads the shared range 1 row.
    if (ARangeIndex == 0)
        ATypical = (ABivane ? OrbenLVRange0SecondNoiseFloor : OrbenLVRange0MainNoiseFloor)[position];
    else
        ATypical = OrbenLVRange1NoiseFloor[position];
}

// The group parameter lets types 6 and 3 share this code: type 6 passes tgAI and type 3 tgAIHV,
// and finished tests of other groups are ignored.
void TOrbenLVModule::StoreLVSlowFastResults(TTestGroupType AGroup)
{
    amplifiers::TKVAmplStatus* status = GetAmplStatus();
    if (status == nullptr)
        return;
    devices::TKVAmplStatusStruc& record = *status->AmplStrucPtr();
    for (const auto& item : Tests()) {
        if (item->TestStatus() != tsDone || item->TestGroupType() != AGroup)
            continue;
        const auto* test = dynamic_cast<const TAnalogMeasurementGroupTest*>(item.get());
        if (test == nullptr)
            continue;
        if (test->RangeIndex() < 0 || test->RangeIndex() > 1)
            core::RangeError();
        // The record's order is the reverse of the range order: range 0 goes to entry 1, range 1
        // to entry 0.
        const std::size_t i = test->RangeIndex() == 0 ? 1 : 0;
        // A test without a usable gain is skipped, so its entry keeps the stored value.
        if (!OrbenPairComputableOrLogged(*this, *test,
                                         OrbenLVLogData(ClassName(), QStringLiteral("StoreAdjustmentResults"))))
            continue;
        const auto gain = static_cast<float>(test->MeasGroup().CalculateGain(false));
        const auto offset = static_cast<float>(test->MeasGroup().CalculateOffset());
        // The adjustment plan's 15000 S/s tests land in the fast entries, its 1000 S/s tests in
        // the slow ones. Values are written as the loop goes, so of two finished tests for the
        // same entry the later one wins.
        if (test->SampleRate() > 4999) {
            record.FastFactor[i] = gain;
            record.FastOffset[i] = offset;
        } else {
            record.SlowFactor[i] = gain;
            record.SlowOffset[i] = offset;
        }
    }
}

void TOrbenLVModule::StoreAdjustmentResults() { StoreLVSlowFastResults(tgAI); }

// ---- Type 3

TOrbenHVModule::TOrbenHVModule(devices::TUnitUnderTest* AUUT) : TOrbenLVModule(AUUT) {}

QString TOrbenHVModule::ClassName() const { return QStringLiteral("TOrbenHVModule"); }

bool TOrbenHVModule::IsHVPCB7Assembly10() const
{
    const amplifiers::TKVAmplStatus* status = GetAmplStatus();
    // Both versions must match. A missing status gives false, and the limits for other hardware
    // then apply.
    return status != nullptr && status->HWPCBVersion() == 7 && status->HWAssemblyVersion() == 10;
}

void TOrbenHVModule::InitAdjustmentGainLimits(TSingleTest& ATest)
{
    // Calls the rack's base class directly and passes over type 6, whose 2.2 .. 2.5 and 1.1 .. 1.3
    // limits do not fit this module.
    TOrbenBivaneModule::InitAdjustmentGainLimits(ATest);
    auto* test = dynamic_cast<TAITest*>(&ATest);
    if (test == nullptr)
        return;
    const bool range1 = test->RangeIndex() == 1;
    if (IsHVPCB7Assembly10()) {
        if (range1)
            test->SetExpectedAdjustmentGain(2.76f, 2.96f);
        else
            test->SetExpectedAdjustmentGain(2.77f, 2.97f);
    } else if (range1) {
        test->SetExpectedAdjustmentGain(1.35f, 1.5f);
    } else if (GetCoreRange(0, false) == 1000) {
        // The full scale is a tenth of the record's entry, so an entry of 10000 gives exactly 1000
        // and the comparison holds.
        test->SetExpectedAdjustmentGain(1.3f, 1.5f);
    } else {
        test->SetExpectedAdjustmentGain(1.15f, 1.25f);
    }
}

void TOrbenHVModule::PrepareAdjustment()
{
    SetProcedureVersion(QStringLiteral("4.1"));
    AddLVAdjustmentPlan(true);
}

void TOrbenHVModule::PrepareCheck()
{
    if (core::CalOptions().SpecialCheck() == core::scNoiseFloorProblemTest) {
        AddNoiseFloorSweep(0, false);
        AddNoiseFloorSweep(0, true);
        return;
    }
    SetProcedureVersion(QStringLiteral("4.6"));
    AddLVCheckAIPlan(true);
    AddLVNoiseFloorPlan();
    // Same filter points as type 6, with lower expected levels at 50 and 95 kHz.
    OrbenLVAdd100kHzPoints(AddLPFilterTest(100000, 200000, 0, true, 0), -0.7, -11.5);
    OrbenLVAdd5kHzPoints(AddLPFilterTest(5000, 200000, 0, true, 1));
}

void TOrbenHVModule::PrepareISO17025Check()
{
    SetProcedureVersion(QStringLiteral("1.0"));
    AddLVISO17025Plan(true);
}

void TOrbenHVModule::PrepareTestGroup(TTestGroupType AGroup)
{
    // The inherited preparation comes first, so the channel is disabled last and nothing in that
    // preparation can undo it. Without a first channel this step is skipped.
    TOrbenLVModule::PrepareTestGroup(AGroup);
    if (AGroup == tgNoiseFloor && FirstCh() != nullptr)
        instruments::StandardExternalDevices().TestBoard()->DisableChannel(FirstCh()->TestBoardChIdx());
}

bool TOrbenHVModule::GetSupportsISO17025Calibration() const { return true; }

double TOrbenHVModule::GetMaxAIOffsetDrift(std::int32_t ARangeIdx) const
{
    // A 1000 V range allows 5 x 1000 + 2000 = 7000. Without a status the full scale is 0 and the
    // limit is 2000.
    return 5 * GetCoreRange(ARangeIdx, false) + 2000;
}

QString TOrbenHVModule::GetRangeName(std::int32_t ARangeIndex) const
{
    // The name follows the record, rounded to whole volts: a full scale of 1000 reads "1000V", and
    // a missing status gives "0V".
    return QString::number(static_cast<long long>(std::llround(GetCoreRange(ARangeIndex, false)))) +
           QStringLiteral("V");
}

void TOrbenHVModule::StoreAdjustmentResults() { StoreLVSlowFastResults(tgAIHV); }

double TOrbenHVModule::GetCoreRange(std::int32_t ARangeIndex, bool ABivane) const
{
    const amplifiers::TKVAmplStatus* status = GetAmplStatus();
    if (status == nullptr)
        return 0;
    const devices::TKVAmplStatusStruc& record = status->AmplStruc();
    const double range = static_cast<double>(record.Ranges[0]) / 10;
    if (ARangeIndex == 0 && !ABivane)
        return range;
    // Range 0's second path and both paths of range 1 share this value. With an entry of 10000 and
    // a ratio of 10 it is 1000 / 10 = 100.
    return range / record.Gain;
}

void TOrbenHVModule::RangeLimit(std::int32_t /*ARangeIndex*/, bool ABivane, double& ARelative,
                                double& AAbsolute) const
{
    ARelative = OrbenLVRelativeError;
    // The range is ignored: both ranges share 0.1 on the main path and 0.05 on the second.
    AAbsolute = ABivane ? 0.05 : 0.1;
}

void TOrbenHVModule::GetNoiseFloorLimit(std::int32_t ARangeIndex, bool ABivane, std::int32_t ANoiseFloorRateIndex,
                                        double& ATypical, double& AMaxError) const
{
    const std::size_t position = OrbenLVNoiseFloorPosition(ANoiseFloorRateIndex);
    AMaxError = OrbenLVNoiseFloorMaxError;
    if (ARangeIndex == 0)
        ATypical = (ABivane ? OrbenHVRange0SecondNoiseFloor : OrbenHVRange0MainNoiseFloor)[position];
    else
        ATypical = OrbenHVRange1NoiseFloor[position];
    // Applied after the lookup, so it covers both ranges and both paths: range 0's second path at
    // position 0 drops from 127 to 122.
    if (IsHVPCB7Assembly10())
        ATypical -= OrbenHVPCB7NoiseFloorShift;
}

} // namespace velmora::families::usb
