// The charge rack modules: limits, plans and the calibration factors of the adjustment.
#include "families/usb/OrbenCHGModules.h"

#include "amplifiers/KVAmplStatus.h"
#include "core/logs/LogUtilsUnit.h"
#include "core/options/CalOptionsUnit.h"
#include "core/runtime/Exception.h"
#include "devices/KVDadezMemoryModule.h"
#include "devices/layer/KVDaqInterface.h"
#include "families/usb/OrbenAdjustmentReadings.h"
#include "procedure/AnalogGroupTestsUnit.h"
#include "procedure/AnalogMeasurementGroupTestUnit.h"
#include "procedure/ChargeTestsUnit.h"
#include "procedure/FilterTestsUnit.h"
#include "procedure/ISO17025TestsUnit.h"
#include "procedure/TestKindsUnit.h"

#include <QStringList>

#include <array>
#include <cmath>
#include <limits>
#include <optional>

namespace velmora::families::usb {

using namespace procedure;

namespace {

// Both module classes hand out this value, through GetReferenceCapacitance and through the charge
// and charge-injection settings, so one change here moves every reference charge setting of the
// two lines together.
constexpr double OrbenCHGReferenceCapacitance = 1000;
// Sample rate of the charge, charge-injection and charge-offset settings. The charge linearity
// tests do not use it; they run at 100000 S/s.
constexpr std::int32_t OrbenCHGChargeRate = 20000;
constexpr std::int32_t OrbenCHGChargeMeasurementType = 2;
// Gain and exponent of the custom compensation. Both checks pass the pair for the voltage
// high-pass filter with cut-off 1 only; the filters at 0.1, 10 and 100 run without it.
constexpr double OrbenCHGHPCompensationGain = 0.104009;
constexpr double OrbenCHGHPCompensationExponent = -1.132853;

// Typical noise floor (dB) at noise-floor rate positions 0 .. 3 (2000, 10000, 50000, 100000 S/s).
constexpr std::array<double, 4> OrbenCHGNoiseMain0 = {109, 109, 108, 105};
// Range 0 on the second path. The columns are the same rate positions as in the row above.
constexpr std::array<double, 4> OrbenCHGNoiseSecond0 = {131, 124, 125, 122};
// Every range but 0, whichever path is asked for.
constexpr std::array<double, 4> OrbenCHGNoiseOther = {105, 103, 98, 96};
constexpr double OrbenCHGNoiseMaxError = 4.0;
// High-speed typical noise floor (dB) for ranges 0 .. 6 with LP filter 0 and 1.
constexpr std::array<std::array<double, 7>, 2> OrbenHSCHGNoise = {{{88, 88, 87, 85, 79, 72, 67},
                                                                   {89, 89, 88, 88, 87, 85, 80}}};
constexpr double OrbenHSCHGNoiseMaxError = 3.0;

// Shared by both module classes: the unit name is fixed here, while the class comes from the
// caller's ClassName, so the log tells the two apart.
core::TExtendedLogData OrbenCHGLogData(const QString& AClass, const QString& AMethod)
{
    return core::TExtendedLogData::Create(QStringLiteral("OrbenCHGModules"), AClass, AMethod);
}

// The device's descriptor memory says it is isolated (false without one).
bool OrbenCHGIsIsolated(const TOrbenModule& AModule)
{
    // A missing slave interface and a missing memory module both end in false. Such a device is
    // therefore treated as not isolated: its range tests run ungrounded and no grounded calibrator
    // is asked for.
    devices::TKVDaqInterfaceSlave* slave = AModule.InterfaceSlave();
    devices::TKVDadezMemoryModule* memory = slave != nullptr ? slave->MemoryModule() : nullptr;
    return memory != nullptr && memory->IsIsolated();
}

// On a device that is not isolated, every range test runs without the ground connection.
void OrbenCHGShortUngrounded(TOrbenModule& AModule)
{
    if (OrbenCHGIsIsolated(AModule))
        return;
    // Walks the tests already in the list, so it has to run after the plan is built; a test added
    // later keeps its own short type. Tests of other kinds are passed over by the cast.
    for (const auto& item : AModule.Tests())
        if (auto* test = dynamic_cast<TSRRangeTest*>(item.get()))
            test->WithShortType(instruments::stNoGnd);
}

// Four points on range 0: below and above the overload level, on both signs.
void OrbenCHGAddOverloadTests(TOrbenModule& AModule, bool ALowLevel)
{
    // The low level tests 11 V without and 12 V with overload; the normal one 12 V without and
    // 13.5 V with. At 12 V the two variants expect opposite answers, so choosing the wrong level
    // makes a good module fail.
    TOverloadIndicationTest& test = AModule.AddOverloadIndicationTest(0);
    const double noOverload = ALowLevel ? 11.0 : 12.0;
    const double overload = ALowLevel ? 12.0 : 13.5;
    test.AddPoint(noOverload, false);
    test.AddPoint(-noOverload, false);
    test.AddPoint(overload, true);
    test.AddPoint(-overload, true);
}

// A charge test's settings: AI board mode, charge measurement, the LP filter, the charge HP filter
// of that cut-off, 20000 S/s and the reference capacitance.
void OrbenCHGChargeSetup(const TOrbenModule& AModule, TChargeTest& ATest, std::int32_t ALPFilter, double AHPCutOff)
{
    ATest.WithTestBoardMode(instruments::tbmAI);
    ATest.WithMeasurementType(OrbenCHGChargeMeasurementType);
    ATest.WithLPFilter(ALPFilter);
    // The filter index is looked up for the test's own range, so the same cut-off may stand for
    // another index on another range. Pass the cut-off here, not an index.
    ATest.WithHPFilter(AModule.GetChargeHPFilterIndex(ATest.RangeIndex(), AHPCutOff));
    ATest.WithSampleRate(OrbenCHGChargeRate);
    ATest.WithReferenceCapacitance(OrbenCHGReferenceCapacitance);
}

// The charge-injection settings on the LP filter.
void OrbenCHGInjectionSetup(const TOrbenModule& AModule, TChargeInjectionTest& ATest, std::int32_t ALPFilter)
{
    ATest.WithTestBoardMode(instruments::tbmAI);
    ATest.WithSampleRate(OrbenCHGChargeRate);
    ATest.WithMeasurementType(OrbenCHGChargeMeasurementType);
    ATest.WithLPFilter(ALPFilter);
    // The filter is looked up for range 0, not for the range of ATest. That fits because both
    // checks add their injection test on range 0; a test on another range would need its own
    // lookup.
    ATest.WithHPFilter(AModule.GetChargeHPFilterIndex(0, 0.1));
    ATest.WithTestWaitTime(5000);
    ATest.WithMeasureTime(200);
    ATest.WithReferenceCapacitance(OrbenCHGReferenceCapacitance);
    ATest.WithInternalCapacitance(10000);
    ATest.WithRelativeError(5.0);
}

// The reset filter is the one with cut-off 0.5, the highest charge cut-off used in these plans,
// whatever cut-off the test itself examines. It is looked up for the test's own range.
void OrbenCHGChargeHPSetup(const TOrbenModule& AModule, TChargeHPFilterTest& ATest)
{
    ATest.WithMeasurementType(OrbenCHGChargeMeasurementType);
    ATest.WithResetHPFilterIndex(AModule.GetChargeHPFilterIndex(ATest.RangeIndex(), 0.5));
}

// As for the charge high-pass tests, the reset filter is the 0.5 cut-off of the test's range. The
// filter under test is chosen by the caller when it adds the test.
void OrbenCHGOffsetSetup(const TOrbenModule& AModule, TChargeOffsetTest& ATest)
{
    ATest.WithTestBoardMode(instruments::tbmAI);
    ATest.WithSampleRate(OrbenCHGChargeRate);
    ATest.WithResetFilterIndex(AModule.GetChargeHPFilterIndex(ATest.RangeIndex(), 0.5));
}

// The TEDS, counter, IEPE current and excitation status tests of both checks.
void OrbenCHGAddIEPETests(TOrbenModule& AModule, const amplifiers::TKVAmplStatus* AStatus)
{
    AModule.AddTEDSTest(instruments::tbmTedsIEPE, 1, 1000, 0);
    // Without a status record the counter tests are left out, while the TEDS, IEPE and excitation
    // status tests are added regardless.
    if (AStatus != nullptr && AStatus->SubModuleType() == 18)
        AModule.AddCounterTests(0, false);
    AModule.AddIEPECurrentTest(2, 12, 0, 2.0, 0);
    AModule.AddIEPECurrentTest(1, 8, 0, 1.5, 0);
    AModule.AddIEPECurrentTest(0, 4, 0, 1.0, 0);
    AModule.AddExcitationStatusTest(1, 0);
}

// The test receives a pointer to the module's own adapter properties, so that object must stay in
// place for as long as the test may use it. Every plan here that has charge tests adds this read
// before them.
void OrbenCHGAddChargeAdapterRead(TOrbenModule& AModule)
{
    AModule.AddChargeAdapterReadTest().WithChargeAdapterProps(&AModule.ChargeAdapterProps());
}

// The status record's factor entry 3 x row + column.
float& OrbenCHGEntry(devices::TKVAmplStatusStruc::F4x3& ATable, std::int32_t AEntry)
{
    // Entry 7, for example, is row 2, column 1. The index is not checked here, so callers keep it
    // within 0 .. 11; a negative entry would turn into a huge index through the cast.
    return ATable[static_cast<std::size_t>(AEntry / 3)][static_cast<std::size_t>(AEntry % 3)];
}

// -| AQ / ADivisor |, or nothing when the division fails (zero, not finite, beyond single
// precision).
std::optional<float> OrbenCHGNegativeFactor(double AQ, double ADivisor)
{
    // The sign of both inputs is dropped and the result made negative: 40000 over 40250 and 40000
    // over -40250 both give about -0.9938. Zero is turned away before the division.
    if (ADivisor == 0)
        return std::nullopt;
    const double factor = -std::fabs(AQ / ADivisor);
    // The range is tested in double precision, before the cast, because converting a double beyond
    // the float range is undefined behaviour. The finite test also catches a measured charge that
    // is not a number.
    if (!std::isfinite(factor) || std::fabs(factor) > std::numeric_limits<float>::max())
        return std::nullopt;
    return static_cast<float>(factor);
}

} // namespace

// ---- TOrbenCHGModule

TOrbenCHGModule::TOrbenCHGModule(devices::TUnitUnderTest* AUUT)
    : TOrbenBivaneModule(AUUT)
{
}

// Counters are asked first and win: a module that has them never needs the grounded calibrator,
// even when it is isolated. Without a status record only the isolation decides.
bool TOrbenCHGModule::GetNeedsGroundedCalibrator() const
{
    const amplifiers::TKVAmplStatus* status = GetAmplStatus();
    if (status != nullptr && status->NoOfCounters() > 0)
        return false;
    return OrbenCHGIsIsolated(*this);
}

instruments::TChargeAdapterType TOrbenCHGModule::GetNeedsChargeAdapterType() const { return instruments::catRevision1; }

// The inherited limits are set first and then replaced for AI tests only, so the order matters;
// the other kinds of test keep what the base class gave them.
void TOrbenCHGModule::InitAdjustmentGainLimits(TSingleTest& ATest)
{
    TOrbenBivaneModule::InitAdjustmentGainLimits(ATest);
    if (auto* test = dynamic_cast<TAITest*>(&ATest))
        test->SetExpectedAdjustmentGain(1.1f, 1.2f);
}

// StoreAdjustmentResults relies on this pairing of rates: the test at 1000 S/s gives the gain and
// offset of a range, the one at any other rate gives the gain that RSRDif is formed from. Without
// the 18000 S/s tests RSRDif would keep its stored values.
void TOrbenCHGModule::PrepareAdjustment()
{
    SetProcedureVersion(QStringLiteral("4.0"));
    OrbenCHGAddChargeAdapterRead(*this);
    for (const std::int32_t r : {0, 1}) {
        AddAITest(r, false, 1000, 0.8);
        AddAITest(r, false, 18000, 0.8);
    }
    // One charge test per range: StoreAdjustmentResults needs both to be finished before it writes
    // either of the two charge factors.
    OrbenCHGChargeSetup(*this, AddChargeTest(0, QStringLiteral("100000 pC"), true, 40, 1000), 0, 0.1);
    OrbenCHGChargeSetup(*this, AddChargeTest(1, QStringLiteral("10000 pC"), true, 5, 1000), 0, 0.1);
}

// Builds 18 charge tests: three drive voltages at three frequencies on each of two ranges. It sets
// the tests up itself instead of using OrbenCHGChargeSetup, because it wants 100000 S/s and names
// the high-pass filter directly by index 1.
void TOrbenCHGModule::AddCHGChargeLinearityTests()
{
    OrbenCHGAddChargeAdapterRead(*this);
    const auto add = [this](std::int32_t ARange, const QString& AName, double AVolts, double AFrequency) {
        TChargeTest& test = AddChargeTest(ARange, AName, true, AVolts, AFrequency);
        test.WithTestBoardMode(instruments::tbmAI);
        test.WithMeasurementType(OrbenCHGChargeMeasurementType);
        test.WithLPFilter(0);
        test.WithHPFilter(1);
        test.WithSampleRate(100000);
        test.WithReferenceCapacitance(OrbenCHGReferenceCapacitance);
    };
    // The highest voltage of each range, 5 here and 40 for range 0, is the one the adjustment
    // uses, so the middle frequency repeats the adjustment's drive level.
    for (const double frequency : {100.0, 1000.0, 10000.0})
        for (const double volts : {0.1, 1.0, 5.0})
            add(1, QStringLiteral("10000 pC"), volts, frequency);
    for (const double frequency : {100.0, 1000.0, 10000.0})
        for (const double volts : {1.0, 10.0, 40.0})
            add(0, QStringLiteral("100000 pC"), volts, frequency);
}

void TOrbenCHGModule::PrepareCheck()
{
    // A special check replaces the whole plan. Both branches return before the procedure version
    // is set, so these plans leave the version as it was.
    const core::TSpecialCheck special = core::CalOptions().SpecialCheck();
    if (special == core::scNoiseFloorProblemTest) {
        AddNoiseFloorSweep(0, false);
        AddNoiseFloorSweep(0, true);
        return;
    }
    if (special == core::scCHGTest) {
        AddCHGChargeLinearityTests();
        return;
    }
    SetProcedureVersion(QStringLiteral("4.11"));
    const amplifiers::TKVAmplStatus* status = GetAmplStatus();

    // 1. Adapter and overload indication.
    OrbenCHGAddChargeAdapterRead(*this);
    // True from PCB version 5 with assembly version 1 upwards: 5.0 still gets the normal levels,
    // 5.1 and 6.0 the low ones. Without a status record the normal levels apply.
    const bool lowLevel = status != nullptr
                          && (status->HWPCBVersion() > 5 || (status->HWPCBVersion() == 5 && status->HWAssemblyVersion() >= 1));
    OrbenCHGAddOverloadTests(*this, lowLevel);

    // 2. AI on both paths, range 1 at the second rate.
    std::int32_t position = 0;
    for (const std::int32_t rate : AISamplerates()) {
        // For the second rate in the list the order is range 0 main, range 1 main, range 0 second
        // path. The choice goes by position and not by value, so reordering the rate list changes
        // the rate at which range 1 is checked.
        for (const bool second : {false, true}) {
            AddAITest(0, second, rate, 0.98);
            if (position == 1 && !second)
                AddAITest(1, false, rate, 0.98);
        }
        ++position;
    }
    // 3. Noise floor.
    for (const std::int32_t rate : NoiseFloorSamplerates()) {
        AddNoiseFloorTest(0, false, rate);
        AddNoiseFloorTest(0, true, rate);
        AddNoiseFloorTest(1, false, rate);
    }
    // 4 .. 6. TEDS, counters, IEPE currents, excitation status.
    OrbenCHGAddIEPETests(*this, status);
    // 7. Low pass.
    TLPFilterTest& lp = AddLPFilterTest(100000, 200000, 0, false, 0);
    // The last point, 95000, stays below 100000, which is half the sample rate of this test; a
    // signal above that would fold back and could not be judged.
    lp.AddFilterPoint(10000, 0, 0.2);
    lp.AddFilterPoint(50000, -1, 1.0);
    lp.AddFilterPoint(95000, -11, 1.0);
    // 8. Voltage high pass on the main path.
    const auto hp = [this](double ACutOff, std::int32_t AIndex) -> THPFilterTest& {
        // The test is returned by reference so that a caller can add to it, as the filter with
        // cut-off 1 does for its custom compensation.
        THPFilterTest& test = AddHPFilterTest(ACutOff, 0, 20000, AIndex, 2.0, 0.1, 0);
        test.WithBivane(true, false);
        return test;
    };
    hp(0.1, 1);
    hp(1, 2).WithCustomCompensation(true, OrbenCHGHPCompensationGain, OrbenCHGHPCompensationExponent);
    hp(10, 3);
    hp(100, 4);
    // 9. Charge high pass on the main path.
    const QString small = QStringLiteral("10000 pC");
    const QString large = QStringLiteral("100000 pC");
    // In each of these calls the second argument is 10000 times the cut-off: 0.5 goes with 5000,
    // 0.1 with 1000, 0.03 with 300 and 0.01 with 100.
    OrbenCHGChargeHPSetup(*this, AddChargeHPFilterTest(0.5, 5000, 1, small, false, 0.1));
    OrbenCHGChargeHPSetup(*this, AddChargeHPFilterTest(0.1, 1000, 0, large, false, 0.15));
    OrbenCHGChargeHPSetup(*this, AddChargeHPFilterTest(0.1, 1000, 1, small, false, 0.15));
    // The two lowest cut-offs are only checked on hardware major version 1; without a status
    // record they are left out.
    if (status != nullptr && status->HWMajVersion() == 1) {
        OrbenCHGChargeHPSetup(*this, AddChargeHPFilterTest(0.03, 300, 1, small, false, 0.15));
        OrbenCHGChargeHPSetup(*this, AddChargeHPFilterTest(0.01, 100, 1, small, false, 0.15));
    }
    // 10. The adjustment's charge tests.
    OrbenCHGChargeSetup(*this, AddChargeTest(0, large, true, 40, 1000), 0, 0.1);
    // Same settings as in PrepareAdjustment, so the check measures the charge factors under the
    // conditions they were formed in. A change to one plan belongs in the other too.
    OrbenCHGChargeSetup(*this, AddChargeTest(1, small, true, 5, 1000), 0, 0.1);
    // 11. Charge injection.
    OrbenCHGInjectionSetup(*this, AddChargeInjectionTest(0, large, true), 0);
    // 12. Charge offset on the second path.
    const bool tight = status != nullptr && status->HWPCBVersion() >= 3;
    const struct {
        std::int32_t Range;
        double CutOff;
        double AbsError;
    } offsets[] = {{0, 0.5, tight ? 10.0 : 200.0},
                   {0, 0.1, tight ? 10.0 : 200.0},
                   {1, 0.5, tight ? 3.0 : 50.0},
                   {1, 0.1, tight ? 3.0 : 50.0}};
    // The cut-off is turned into a filter index for the range of its own row, which is why the
    // table holds cut-offs and not indexes.
    for (const auto& o : offsets)
        OrbenCHGOffsetSetup(*this, AddChargeOffsetTest(o.Range, o.Range == 0 ? large : small, true, 1,
                                                       GetChargeHPFilterIndex(o.Range, o.CutOff), o.AbsError));
}

void TOrbenCHGModule::PrepareISO17025Check()
{
    SetProcedureVersion(QStringLiteral("0.1"));
    for (const std::int32_t rate : AISamplerates())
        for (const bool second : {false, true}) {
            AddISO17025AIDCTest(0, second, rate, 0.98);
            // Here range 1 is tied to the rate value 10000, unlike PrepareCheck, which goes by
            // position. A rate list without 10000 would give range 1 no test.
            if (rate == 10000 && !second)
                AddISO17025AIDCTest(1, false, rate, 0.98);
        }
}

void TOrbenCHGModule::PrepareModule(TCalibrationStep ACalibrationStep)
{
    // The inherited step comes first because the short type can only be set on tests that are
    // already in the list.
    TOrbenBivaneModule::PrepareModule(ACalibrationStep);
    OrbenCHGShortUngrounded(*this);
}

bool TOrbenCHGModule::GetSupportsISO17025Calibration() const { return false; }

double TOrbenCHGModule::GetMaxAIGainDrift() const { return 30; }

double TOrbenCHGModule::GetMaxAIOffsetDrift(std::int32_t ARangeIdx) const
{
    // Uses the main path's range: 10 x 10 + 5 = 105 for range 0 and 10 x 0.5 + 5 = 10 for range 1.
    return 10 * GetCoreRange(ARangeIdx, false) + 5;
}

QString TOrbenCHGModule::GetRangeName(std::int32_t ARangeIndex) const
{
    return ARangeIndex == 0 ? QStringLiteral("10V") : QStringLiteral("0.5V");
}

std::int32_t TOrbenCHGModule::GetRangeCount() const { return 2; }

// Works in two stages: the loop stores gains and offsets at once but only gathers rate gains and
// charges; the steps after it combine these, since each needs readings of several tests. When
// tests repeat, the last finished one counts.
void TOrbenCHGModule::StoreAdjustmentResults()
{
    amplifiers::TKVAmplStatus* status = GetAmplStatus();
    if (status == nullptr)
        return;
    // A reference into the status object's own structure, so each assignment below changes the
    // stored record at once; nothing is buffered or rolled back.
    devices::TKVAmplStatusStruc& record = *status->AmplStrucPtr();
    // Every reading starts absent.
    std::array<std::optional<double>, 2> rateGain;
    std::array<std::optional<double>, 2> charge;
    std::array<std::optional<double>, 2> measured;
    bool aiTaken = false;
    bool chargeTaken = false;
    for (const auto& item : Tests()) {
        if (item->TestStatus() != tsDone)
            continue;
        if (item->TestGroupType() == tgAI) {
            const auto* test = dynamic_cast<const TAnalogMeasurementGroupTest*>(item.get());
            if (test == nullptr)
                continue;
            // The record holds the ranges in reverse: range 1 goes to entry 0 and range 0 to entry
            // 1. The rate gains use the same order, and the log text below turns it back into
            // range numbers.
            const std::int32_t i = test->RangeIndex() == 0 ? 1 : 0;
            // Set before the gain is examined, so one finished AI test is enough for the steps
            // after the loop, even if its gain is then turned down.
            aiTaken = true;
            // A test without a usable gain keeps the stored entry; a rate gain without one is absent.
            if (!OrbenPairComputableOrLogged(*this, *test,
                                             OrbenCHGLogData(ClassName(), QStringLiteral("StoreAdjustmentResults")))) {
                // Clears a value an earlier test of this range may have left, so that RSRDif is
                // not formed from a reading that a later test failed to confirm.
                if (test->SampleRate() != 1000)
                    rateGain[static_cast<std::size_t>(i)] = std::nullopt;
                continue;
            }
            const double gain = test->MeasGroup().CalculateGain(false);
            if (test->SampleRate() == 1000) {
                OrbenCHGEntry(record.RFactor, i) = static_cast<float>(gain);
                OrbenCHGEntry(record.ROffset, i) = static_cast<float>(test->MeasGroup().CalculateOffset());
            } else {
                rateGain[static_cast<std::size_t>(i)] = gain;
            }
        } else if (item->TestGroupType() == tgCharge) {
            const auto* test = dynamic_cast<const TChargeTest*>(item.get());
            if (test == nullptr)
                continue;
            const std::int32_t k = test->RangeIndex();
            // The index addresses arrays of two, so anything else stops the procedure. Charges are
            // kept by plain range index, without the reversal used for the AI entries.
            if (k < 0 || k > 1)
                throw core::ERangeError(QStringLiteral("Charge range index %1 out of range").arg(k));
            charge[static_cast<std::size_t>(k)] = test->ReferenceCharge();
            measured[static_cast<std::size_t>(k)] = test->MeasuredCharge();
            chargeTaken = true;
        }
    }
    const core::TExtendedLogData logData = OrbenCHGLogData(ClassName(), QStringLiteral("StoreAdjustmentResults"));
    if (aiTaken) {
        // All or nothing: with one rate gain missing, both RSRDif values stay as stored and the
        // log names the range concerned.
        if (rateGain[0] && rateGain[1]) {
            // RFactor already holds the new gains, as the loop is done. With 1.150 at 1000 S/s and
            // 1.152 at 18000 S/s, RSRDif becomes about 1.00174. A range whose gain at 1000 S/s was
            // turned down is divided by its stored factor.
            for (std::size_t l = 0; l < 2; ++l)
                record.RSRDif[l] = static_cast<float>(*rateGain[l] / OrbenCHGEntry(record.RFactor, static_cast<std::int32_t>(l)));
        } else {
            QStringList missing;
            for (std::size_t l = 0; l < 2; ++l)
                if (!rateGain[l])
                    missing << QStringLiteral("range %1").arg(l == 0 ? 1 : 0);
            core::LogProcedureWarn(logData, QStringLiteral("RSRDif kept: no finished AI test above 1000 S/s on ")
                                                + missing.join(QStringLiteral(", ")));
        }
        // Sets the first two columns of rows 1 .. 3 to the neutral pair 1 and 0; the third column
        // is not touched. This has to come before the charge step, which writes entries 6 and 9,
        // both inside this area.
        for (std::int32_t j = 1; j <= 3; ++j)
            for (std::int32_t k = 0; k <= 1; ++k) {
                OrbenCHGEntry(record.RFactor, 3 * j + k) = 1;
                OrbenCHGEntry(record.ROffset, 3 * j + k) = 0;
            }
    }
    if (chargeTaken) {
        if (charge[0] && charge[1]) {
            // RSRDif times RFactor gives back the gain of range 0 at the faster rate, so RSRDif
            // must be stored first. With 1.00174 x 1.150 = 1.152, a measured charge of 35000 and a
            // reference of 40000, the factor is -40000 / 40320, about -0.992. The measured values
            // are filled together with the charges, so testing the charges covers both.
            const double divisor = static_cast<double>(record.RSRDif[1]) * OrbenCHGEntry(record.RFactor, 1);
            const std::optional<float> f0 = OrbenCHGNegativeFactor(*charge[0], divisor * *measured[0]);
            const std::optional<float> f1 = OrbenCHGNegativeFactor(*charge[1], divisor * *measured[1]);
            // Both factors are taken or neither: if one division fails, both entries become 1, so
            // a computed factor never stands beside a fallback.
            OrbenCHGEntry(record.RFactor, 6) = f0 && f1 ? *f0 : 1.0f;
            OrbenCHGEntry(record.RFactor, 9) = f0 && f1 ? *f1 : 1.0f;
        } else {
            QStringList missing;
            for (std::size_t k = 0; k < 2; ++k)
                if (!charge[k])
                    missing << QStringLiteral("range %1").arg(k);
            core::LogProcedureWarn(logData, QStringLiteral("Charge factors kept: no finished charge test on ")
                                                + missing.join(QStringLiteral(", ")));
        }
    }
}

double TOrbenCHGModule::GetCoreRange(std::int32_t ARangeIndex, bool ABivane) const
{
    // Only range 0 on the main path is 10; range 0 on the second path is 0.5, like range 1.
    return ARangeIndex == 0 && !ABivane ? 10.0 : 0.5;
}

void TOrbenCHGModule::RangeLimit(std::int32_t ARangeIndex, bool ABivane, double& ARelative, double& AAbsolute) const
{
    ARelative = 0.05;
    // Follows the same condition as GetCoreRange, so a change to which path has the large range
    // must be made in both.
    AAbsolute = ARangeIndex == 0 && !ABivane ? 0.005 : 0.0005;
}

void TOrbenCHGModule::GetNoiseFloorLimit(std::int32_t ARangeIndex, bool ABivane, std::int32_t ANoiseFloorRateIndex,
                                         double& ATypical, double& AMaxError) const
{
    if (ANoiseFloorRateIndex < 0 || ANoiseFloorRateIndex > 3)
        throw core::ERangeError(QStringLiteral("Noise floor rate index %1 out of range").arg(ANoiseFloorRateIndex));
    // The range is asked before the path, so range 1 uses its own row on either path. Range 0 on
    // the second path at rate position 1 gives 124 with a maximum error of 4.
    const std::array<double, 4>& row = ARangeIndex != 0 ? OrbenCHGNoiseOther
                                       : ABivane        ? OrbenCHGNoiseSecond0
                                                        : OrbenCHGNoiseMain0;
    ATypical = row[static_cast<std::size_t>(ANoiseFloorRateIndex)];
    AMaxError = OrbenCHGNoiseMaxError;
}

QString TOrbenCHGModule::ClassName() const { return QStringLiteral("TOrbenCHGModule"); }

double TOrbenCHGModule::GetReferenceCapacitance() const { return OrbenCHGReferenceCapacitance; }

// ---- TOrbenHSCHGModule

TOrbenHSCHGModule::TOrbenHSCHGModule(devices::TUnitUnderTest* AUUT)
    : TOrbenHSModule(AUUT)
{
}

// Isolation alone decides here; unlike in TOrbenCHGModule, counters play no part.
bool TOrbenHSCHGModule::GetNeedsGroundedCalibrator() const { return OrbenCHGIsIsolated(*this); }

instruments::TChargeAdapterType TOrbenHSCHGModule::GetNeedsChargeAdapterType() const
{
    return instruments::catRevision1;
}

void TOrbenHSCHGModule::InitAdjustmentGainLimits(TSingleTest& ATest)
{
    TOrbenHSModule::InitAdjustmentGainLimits(ATest);
    // The expected gain is negative on this module, so a positive gain falls outside the window
    // whatever its size.
    if (auto* test = dynamic_cast<TAITest*>(&ATest))
        test->SetExpectedAdjustmentGain(-1.1f, -1.0f);
}

void TOrbenHSCHGModule::PrepareAdjustment()
{
    SetProcedureVersion(QStringLiteral("4.0"));
    OrbenCHGAddChargeAdapterRead(*this);
    // One test per range is enough because StoreAdjustmentResults takes gain and offset from it
    // whatever its rate, and this class forms no RSRDif.
    for (std::int32_t r = 0; r < GetRangeCount(); ++r)
        AddAITest(r, 1000000, 0.8, 0);
    OrbenCHGChargeSetup(*this, AddChargeTest(0, QStringLiteral("100000 pC"), 40, 1000), 1, 0.5);
    // Range 3 is the second charge range: the store step files range 0 under the first charge
    // entry and any other range under the second.
    OrbenCHGChargeSetup(*this, AddChargeTest(3, QStringLiteral("10000 pC"), 5, 1000), 1, 0.5);
}

void TOrbenHSCHGModule::PrepareCheck()
{
    SetProcedureVersion(QStringLiteral("4.8"));
    const amplifiers::TKVAmplStatus* status = GetAmplStatus();
    const QString small = QStringLiteral("10000 pC");
    const QString large = QStringLiteral("100000 pC");
    // 1. Adapter and overload indication.
    OrbenCHGAddChargeAdapterRead(*this);
    OrbenCHGAddOverloadTests(*this, false);
    // 2. AI.
    for (const std::int32_t rate : AISamplerates())
        for (std::int32_t r = 0; r < GetRangeCount(); ++r)
            AddAITest(r, rate, 1.0, 0);
    // 3. Noise floor.
    for (const std::int32_t rate : NoiseFloorSamplerates())
        for (const std::int32_t lp : {0, 1})
            for (std::int32_t r = 0; r < GetRangeCount(); ++r)
                AddNoiseFloorTest(r, rate, 0, lp);
    // 4. TEDS, counters, IEPE currents, excitation status.
    OrbenCHGAddIEPETests(*this, status);
    // 5. Low pass at 1000000 S/s, the readings taken from the input voltage.
    const struct {
        double CutOff;
        double FullScale;
        std::int32_t LPFilter;
        double InputVoltage;
        std::array<std::array<double, 3>, 3> Points;
    } lowPasses[] = {
        {0, 10, 0, 3.0, {{{10000, 0, 0.2}, {100000, 0, 0.2}, {490000, -2, 1.0}}}},
        {0, 0.5, 0, 0.2, {{{10000, 0, 0.2}, {100000, 0, 0.2}, {490000, -2, 1.0}}}},
        {100000, 5, 1, 3.0, {{{10000, 0, 0.2}, {100000, -2.5, 1.0}, {400000, -37, 2.0}}}},
    };
    // The table gives full scales, which GetRangeIndex turns into range indexes. The highest
    // points, 490000 and 400000, stay below half the sample rate of 1000000 S/s.
    for (const auto& l : lowPasses) {
        TLPFilterTest& test =
            AddLPFilterTest(l.CutOff, 1000000, GetRangeIndex(l.FullScale), l.LPFilter, l.InputVoltage);
        for (const auto& p : l.Points)
            test.AddFilterPoint(p[0], p[1], p[2]);
        test.UseMultimeter = false;
    }
    // 6. Voltage high pass.
    AddHPFilterTest(0.1, 0, 20000, 1, 3.0, 0.1, 0);
    AddHPFilterTest(1, 0, 20000, 2, 3.0, 0.1, 0)
        .WithCustomCompensation(true, OrbenCHGHPCompensationGain, OrbenCHGHPCompensationExponent);
    AddHPFilterTest(10, 0, 20000, 3, 3.0, 0.1, 0);
    AddHPFilterTest(100, 0, 20000, 4, 3.0, 0.1, 0);
    // 7. Charge high pass.
    OrbenCHGChargeHPSetup(*this, AddChargeHPFilterTest(0.5, 5000, 3, small));
    OrbenCHGChargeHPSetup(*this, AddChargeHPFilterTest(0.1, 1000, 3, small));
    OrbenCHGChargeHPSetup(*this, AddChargeHPFilterTest(0.1, 1000, 0, large));
    if (status != nullptr && status->HWMajVersion() == 1) {
        OrbenCHGChargeHPSetup(*this, AddChargeHPFilterTest(0.03, 300, 3, small));
        OrbenCHGChargeHPSetup(*this, AddChargeHPFilterTest(0.01, 100, 3, small));
    }
    // 8. The adjustment's charge tests.
    OrbenCHGChargeSetup(*this, AddChargeTest(0, large, 40, 1000), 1, 0.5);
    OrbenCHGChargeSetup(*this, AddChargeTest(3, small, 5, 1000), 1, 0.5);
    // 9. Charge injection.
    OrbenCHGInjectionSetup(*this, AddChargeInjectionTest(0, large), 1);
    // 10. Charge offset.
    const struct {
        std::int32_t Range;
        double CutOff;
        double AbsError;
    } offsets[] = {{0, 0.5, 10}, {0, 0.1, 10}, {3, 0.5, 3}, {3, 0.1, 3}};
    for (const auto& o : offsets)
        OrbenCHGOffsetSetup(*this, AddChargeOffsetTest(o.Range, o.Range == 0 ? large : small, 1,
                                                       GetChargeHPFilterIndex(o.Range, o.CutOff), o.AbsError));
}

void TOrbenHSCHGModule::PrepareISO17025Check()
{
    SetProcedureVersion(QStringLiteral("0.1"));
    for (const std::int32_t rate : AISamplerates())
        for (std::int32_t r = 0; r < GetRangeCount(); ++r)
            AddISO17025AIDCTest(r, rate, 1.0, 0);
}

void TOrbenHSCHGModule::PrepareModule(TCalibrationStep ACalibrationStep)
{
    TOrbenHSModule::PrepareModule(ACalibrationStep);
    OrbenCHGShortUngrounded(*this);
}

bool TOrbenHSCHGModule::GetSupportsISO17025Calibration() const { return false; }

double TOrbenHSCHGModule::GetMaxAIGainDrift() const { return 30; }

// A range of 10, for example, is allowed 20 x 10 + 3 = 203.
double TOrbenHSCHGModule::GetMaxAIOffsetDrift(std::int32_t ARangeIdx) const { return 20 * GetRange(ARangeIdx) + 3; }

void TOrbenHSCHGModule::GetAITolerance(std::int32_t ARangeIndex, std::int32_t ASampleRate, double& ARelative,
                                       double& AAbsolute) const
{
    // Both results of the inherited call are overwritten below. For a range of 10 the absolute
    // part is 0.0002 x 10 + 0.00005 = 0.00205.
    TOrbenHSModule::GetAITolerance(ARangeIndex, ASampleRate, ARelative, AAbsolute);
    ARelative = 0.05;
    AAbsolute = 0.0002 * GetRange(ARangeIndex) + 0.00005;
}

// Takes two passes over the tests because every charge factor is divided by the gain of range 0.
// That gain has to be stored first, wherever the AI tests stand in the list.
void TOrbenHSCHGModule::StoreAdjustmentResults()
{
    amplifiers::TKVAmplStatus* status = GetAmplStatus();
    if (status == nullptr)
        return;
    devices::TKVAmplStatusStruc& record = *status->AmplStrucPtr();
    const auto entryOf = [](std::int32_t AIndex) {
        // Indexes run down the four rows of one column before moving to the next: 5 is row 1,
        // column 1, so entry 4. Only 0 .. 11 fit the table, and anything else raises an error.
        if (AIndex < 0 || AIndex / 4 > 2)
            throw core::ERangeError(QStringLiteral("Range index %1 out of range").arg(AIndex));
        return 3 * (AIndex % 4) + AIndex / 4;
    };
    for (const auto& item : Tests()) {
        if (item->TestStatus() != tsDone || item->TestGroupType() != tgAI)
            continue;
        const auto* test = dynamic_cast<const TAnalogMeasurementGroupTest*>(item.get());
        if (test == nullptr)
            continue;
        const std::int32_t entry = entryOf(test->RangeIndex());
        // A gain that is not usable leaves both stored values of the range alone, and the loop
        // goes on with the next test.
        if (!OrbenPairComputableOrLogged(*this, *test,
                                         OrbenCHGLogData(ClassName(), QStringLiteral("StoreAdjustmentResults"))))
            continue;
        OrbenCHGEntry(record.RFactor, entry) = static_cast<float>(test->MeasGroup().CalculateGain(false));
        OrbenCHGEntry(record.ROffset, entry) = static_cast<float>(test->MeasGroup().CalculateOffset());
    }
    for (const auto& item : Tests()) {
        if (item->TestStatus() != tsDone || item->TestGroupType() != tgCharge)
            continue;
        const auto* test = dynamic_cast<const TChargeTest*>(item.get());
        if (test == nullptr)
            continue;
        const std::int32_t k = test->RangeIndex() == 0 ? 0 : 1;
        // The charge entries follow directly after the voltage ranges. With 7 ranges, the number
        // the noise table covers, range 0 gets index 7 and so entry 10, the other one index 8 and
        // so entry 2.
        const std::int32_t entry = entryOf(GetRangeCount() + k);
        const std::optional<float> factor = OrbenCHGNegativeFactor(
            test->ReferenceCharge(), static_cast<double>(OrbenCHGEntry(record.RFactor, 0)) * test->MeasuredCharge());
        // Each charge range stands alone here: if its division fails, its stored factor stays, and
        // no fallback of 1 is written as in TOrbenCHGModule.
        if (factor)
            OrbenCHGEntry(record.RFactor, entry) = *factor;
    }
}

void TOrbenHSCHGModule::GetNoiseFloorLimit(std::int32_t ARangeIndex, std::int32_t ALPFilterIndex, double& ATypical,
                                           double& AMaxError) const
{
    AMaxError = OrbenHSCHGNoiseMaxError;
    // Any other filter has no typical value and answers 999, and this happens before the range is
    // checked, so a bad range raises no error there. For filters 0 and 1 on range 6 the answers
    // are 67 and 80.
    if (ALPFilterIndex != 0 && ALPFilterIndex != 1) {
        ATypical = 999;
        return;
    }
    if (ARangeIndex < 0 || ARangeIndex > 6)
        throw core::ERangeError(QStringLiteral("Range index %1 out of range").arg(ARangeIndex));
    ATypical = OrbenHSCHGNoise[static_cast<std::size_t>(ALPFilterIndex)][static_cast<std::size_t>(ARangeIndex)];
}

QString TOrbenHSCHGModule::ClassName() const { return QStringLiteral("TOrbenHSCHGModule"); }

double TOrbenHSCHGModule::GetReferenceCapacitance() const { return OrbenCHGReferenceCapacitance; }

} // namespace velmora::families::usb
