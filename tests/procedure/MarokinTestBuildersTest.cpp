// The test builders of the DAQ-application module: analog input amplitudes from the range (the
// high-voltage one limited to 1000 V) with the converter's resolution, the decay delay of
// high-pass tests, the bridge sub-test limits, the counter tests by line count and pin variant,
// and the charge offset test's rise time.
#include "procedure/MarokinTestModuleUnit.h"

#include "instruments/uncertainty/FactoryUncertaintyHelper.h"
#include "procedure/AnalogGroupTestsUnit.h"
#include "procedure/BoardStatusTestsUnit.h"
#include "procedure/BridgeTestsUnit.h"
#include "procedure/CMRTestsUnit.h"
#include "procedure/ChargeTestsUnit.h"
#include "procedure/FilterTestsUnit.h"
#include "procedure/MarokinFakes.h"
#include "procedure/ProcedureTestHelpers.h"
#include "procedure/TestKindsUnit.h"
#include "procedure/ToleranceBandTestsUnit.h"
#include "support/QtPrinters.h"

#include <gtest/gtest.h>

#include <cmath>

namespace velmora::procedure {
namespace {

using proceduretests::MakeMarokinFakeUnit;
using proceduretests::TFakeMarokinModule;

// Builds tests on a fake module without starting a station or any instrument. A builder call
// appends its tests to the module and returns a reference, and the checks read the limits and
// settings through that reference or by walking Tests().
class MarokinBuilders : public proceduretests::ProcedureOptionsFixture {
protected:
    // Declared before FModule, which takes the raw pointer from it. Members are built in
    // declaration order and destroyed in reverse, so the unit exists before the module and
    // outlives it; swapping the two would pass a pointer from an unbuilt member.
    std::unique_ptr<proceduretests::TMarokinFakeUnit> FUnit = MakeMarokinFakeUnit();
    TFakeMarokinModule FModule{FUnit.get()};
};

// The amplitude is the range times the fraction given last: 10 V x 0.9 = 9 V. The references are
// read after later additions, so the module has to keep its tests at fixed addresses while the
// list grows.
TEST_F(MarokinBuilders, AnalogInputAmplitudesFollowTheRangeAndTheHighVoltageOneStopsAt1000V)
{
    // Ranges 10 V, 1 V, 0.5 V, 1200 V; a 24-bit converter.
    TAITest& ai = FModule.AddAITest(0, 1000, 0, 0.9);
    // 1200 V x 0.98 = 1176 V, above the limit, so the reference has to come out at 1000 V.
    TAIHVTest& hv = FModule.AddAIHVTest(3, 500, 0, 0.98);
    // Same range below the limit: 1200 V x 0.5 = 600 V passes unchanged, which shows that the
    // limit is a ceiling and not a fixed value for this kind of test.
    TAIHVTest& hvLow = FModule.AddAIHVTest(3, 500, 0, 0.5);
    ASSERT_EQ(FModule.Tests().size(), 3u);

    EXPECT_DOUBLE_EQ(ai.MeasGroup().SingleMeasurements.at(0).Reference, 9.0);
    EXPECT_EQ(ai.Range(), QStringLiteral("10V"));
    EXPECT_EQ(ai.SampleRate(), 1000);
    EXPECT_DOUBLE_EQ(ai.MeasGroup().RelErr, 0.02);
    EXPECT_DOUBLE_EQ(ai.MeasGroup().AbsErr, 0.001);
    EXPECT_EQ(ai.MeasGroup().AUnit, QStringLiteral("V"));
    // 16777216 is 2^24, the number of steps of a 24-bit converter. The resolution grows in
    // proportion to the range: about 1.311 for 10 V here and 120 times that, about 157.4, for 1200
    // V below.
    EXPECT_DOUBLE_EQ(ai.UncertaintyCalcHelper().ADCResolution(), 10.0 * 2200000.0 / 16777216.0);

    EXPECT_DOUBLE_EQ(hv.MeasGroup().SingleMeasurements.at(0).Reference, 1000.0) << "not 1176";
    EXPECT_DOUBLE_EQ(hvLow.MeasGroup().SingleMeasurements.at(0).Reference, 600.0);
    EXPECT_EQ(hv.Range(), QStringLiteral("1200V"));
    EXPECT_DOUBLE_EQ(hv.UncertaintyCalcHelper().ADCResolution(), 1200.0 * 2200000.0 / 16777216.0);
}

// For a first-order filter the decay constant is 1 / (2 pi f) seconds. At 0.1 Hz that is 1.5915 s,
// and times 2500 it gives 3978.9, rounded to 3979 ms.
TEST_F(MarokinBuilders, TheDecayDelayIsTheDecayConstantTimes2500StoppingAt15000ms)
{
    const struct {
        double CutOff; // Hz
        std::int32_t DelayMs;
    } cases[] = {
        {1.0, 398},                        // 2500 / (2 pi) = 397.9
        {0.1, 3979},                       // 3978.9
        {1.0 / (20.0 * M_PI), 15000},      // a decay constant of 10 s: 25000 limited
        {1.0 / (12.0 * M_PI), 15000},      // exactly 15000
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.CutOff);
        THPFilterTest& test = FModule.AddHPFilterTest(c.CutOff, 0, 1000, 2, 3.5, 0.1, 0);
        EXPECT_EQ(test.DecayDelayTime(), c.DelayMs);
        // The tolerance is passed as a fraction of the corner and stored in Hz: 0.1 at a corner of
        // 0.1 Hz gives 0.01 Hz.
        EXPECT_DOUBLE_EQ(test.MaxError(), 0.1 * c.CutOff);
        EXPECT_EQ(test.ResetHPFilterIndex(), 0);
        EXPECT_EQ(test.LPFilterIndex(), 0);
        EXPECT_EQ(test.TestBoardMode(), instruments::tbmAI);
    }
    // The charge variant obeys the same ceiling: a decay constant of 10 s would give 25000 ms and
    // is cut to 15000 ms.
    TChargeHPFilterTest& charge = FModule.AddChargeHPFilterTest(1.0 / (20.0 * M_PI), 1000, 1, QStringLiteral("1000pC"));
    EXPECT_EQ(charge.DecayDelayTime(), 15000);
    EXPECT_DOUBLE_EQ(charge.InputVoltage(), 7.0);
    EXPECT_EQ(charge.LPFilterIndex(), 1);
}

// The voltage window is the nominal 5 V plus and minus 0.055 V, so 4.945 to 5.055 V. GM moves both
// ends down by 8 mV, to 4.937 and 5.047 V, and the quarter 350 GM row halves these to 2.4685 and
// 2.5235 V.
TEST_F(MarokinBuilders, BridgeLimitsFollowTheExcitationToleranceTheSubTypeAndTheShuntedArm)
{
    // Excitation tolerance 1 % and 0 V; the board's wiring costs 5 V x 0.2 / 200 = 5 mV.
    const double half = 5.0 * 0.01 + 0.005;
    const struct {
        const char* Name;
        instruments::TBridgeMode Mode;
        instruments::TBridgeSubType SubType;
        double VoltageMin;
        double VoltageMax;
        double DebalanceCentre; // mV/V, about; the arm shunted with 30 kohm
    } cases[] = {
        {"full, normal", instruments::bmFull, instruments::bstNormal, 5 - half, 5 + half, -2.90},
        {"full, GM", instruments::bmFull, instruments::bstGM, 5 - half - 0.008, 5 + half - 0.008, 2.90},
        {"quarter 350, GM", instruments::bmQ350, instruments::bstGM, (5 - half - 0.008) / 2, (5 + half - 0.008) / 2,
         2.90},
        {"quarter 120, normal", instruments::bmQ120, instruments::bstNormal, 5 - half, 5 + half, -2.90},
        {"half, Scania", instruments::bmHalf, instruments::bstScania, 5 - half, 5 + half, 2.90},
        {"half, inverted", instruments::bmHalf, instruments::bstInverted, 5 - half, 5 + half, 2.90},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        // The resistance passed is 350 ohm for every mode, the quarter 120 row included, which is
        // why the debalance has the same magnitude in all rows and only its sign follows the
        // sub-type.
        TBridgeTest& test = FModule.AddBridgeTest(2, c.Mode, c.SubType, 350, 0.5, 5.0, 1);
        EXPECT_NEAR(test.VoltageTest().MinVal, c.VoltageMin, 1e-6);
        EXPECT_NEAR(test.VoltageTest().MaxVal, c.VoltageMax, 1e-6);
        EXPECT_DOUBLE_EQ(test.BalancedTest().MinVal, -0.5);
        EXPECT_DOUBLE_EQ(test.BalancedTest().MaxVal, 0.5);
        // The table's centre is rounded from 2.89975 to 2.90, so the comparison needs a margin
        // wider than 0.00025; 0.01 is still small against the 0.1 mV/V half-width of the window.
        EXPECT_NEAR(test.DebalancedTest().MinVal, c.DebalanceCentre - 0.1, 0.01);
        EXPECT_NEAR(test.DebalancedTest().MaxVal, c.DebalanceCentre + 0.1, 0.01);
        EXPECT_DOUBLE_EQ(test.ShortTest().MinVal, -1.0);
        EXPECT_DOUBLE_EQ(test.ShortTest().MaxVal, 1.0);
        // The index is the enumerator's numeric value, so reordering TBridgeMode changes what is
        // stored here.
        EXPECT_EQ(test.BridgeTypeIdx, static_cast<std::int32_t>(c.Mode));
        EXPECT_EQ(test.BridgeSubType, c.SubType);
        EXPECT_EQ(test.ModuleChIndex(), 1);
    }
    // 350 ohm in one arm paralleled by 30 kohm: 345.96 ohm, so 345.96 / 695.96 - 0.5.
    EXPECT_NEAR(TMarokinTestModule::CalcShuntedArmDebalance(350, 30000), -2.89975, 1e-5);
    // Same magnitude with the opposite sign. Of the table's rows, the normal sub-type takes the
    // negative form and the others the positive one.
    EXPECT_NEAR(TMarokinTestModule::CalcShuntDebalance(350, 30000), 2.89975, 1e-5);
    // The two resistances add up to zero, which is the denominator of their parallel value; the
    // function answers exactly 0 in that case instead of an infinity or NaN.
    EXPECT_EQ(TMarokinTestModule::CalcShuntedArmDebalance(-30000, 30000), 0.0) << "division by zero";
}

// The line count outranks the pin variant: the single-line case sets a standard pin and still
// expects the counter test alone. With two lines the supply tests come first, then the pin test if
// there is one, and the counter last.
TEST_F(MarokinBuilders, CounterTestsByLineCountAndPinVariant)
{
    const struct {
        const char* Name;
        bool SingleLine;
        TCounterDigitalOutPinTestType PinType;
        QStringList Kinds;
    } cases[] = {
        {"single line", true, pttStandard, {"counter"}},
        {"two lines, no pin", false, pttNone, {"supply 5", "supply 12", "counter"}},
        {"two lines, standard pin", false, pttStandard, {"supply 5", "supply 12", "pin", "counter"}},
        {"two lines, DSUB25 pin", false, pttDSUB25, {"supply 5", "supply 12", "pin", "counter"}},
        {"two lines, DSUB15 pin", false, pttDSUB15, {"supply 5", "supply 12", "pin", "counter"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        // A new module for each case, because Tests() accumulates and the list of kinds must hold
        // this case's tests only.
        TFakeMarokinModule module(FUnit.get());
        // Has to be set before AddCounterTests, which picks the pin test by it while building.
        module.PinTestType = c.PinType;
        TCounterTest& counter = module.AddCounterTests(2, c.SingleLine);
        EXPECT_EQ(counter.SingleLineCounter, c.SingleLine);
        QStringList kinds;
        for (const auto& test : module.Tests()) {
            EXPECT_EQ(test->ModuleChIndex(), 2);
            if (const auto* supply = dynamic_cast<const TCounterExcTest*>(test.get())) {
                kinds << QStringLiteral("supply %1").arg(supply->Reference);
                EXPECT_DOUBLE_EQ(supply->RelErr, 5.0);
                EXPECT_DOUBLE_EQ(supply->AbsErr, 0.0);
            } else if (const auto* pin = dynamic_cast<const TCounterDigitalOutPinTest*>(test.get())) {
                kinds << QStringLiteral("pin");
                EXPECT_EQ(pin->TestType, c.PinType);
                // The direction of the change differs by variant: enabling takes the standard pin
                // from 5 V down to 5 / 11 = 0.4545 V and the DSUB15 pin from 5 V to 0 V, but the
                // DSUB25 pin up from 0.289 V to 3 V.
                switch (c.PinType) {
                case pttStandard:
                    EXPECT_EQ(pin->TestBoardMode, instruments::tbmAlarmPin);
                    EXPECT_DOUBLE_EQ(pin->DisabledReference, 5.0);
                    EXPECT_DOUBLE_EQ(pin->EnabledReference, 5.0 / 11.0);
                    EXPECT_DOUBLE_EQ(pin->RelativeError, 5.0);
                    EXPECT_EQ(pin->ReportDescription(), QString());
                    break;
                case pttDSUB25:
                    EXPECT_EQ(pin->TestBoardMode, instruments::tbmAlarmPin);
                    EXPECT_DOUBLE_EQ(pin->DisabledReference, 0.289);
                    EXPECT_DOUBLE_EQ(pin->EnabledReference, 3.0);
                    EXPECT_EQ(pin->ReportDescription(), QStringLiteral("DB Connector"));
                    break;
                case pttDSUB15:
                    EXPECT_EQ(pin->TestBoardMode, instruments::tbmAOMulti);
                    EXPECT_DOUBLE_EQ(pin->DisabledReference, 5.0);
                    EXPECT_DOUBLE_EQ(pin->EnabledReference, 0.0);
                    // A percentage of the 0 V enabled reference would be a band of zero width, so
                    // this variant carries an absolute error.
                    EXPECT_DOUBLE_EQ(pin->AbsoluteError, 0.2);
                    EXPECT_TRUE(pin->PullUpCheckEnabled);
                    EXPECT_TRUE(pin->PullUpEnabled);
                    EXPECT_DOUBLE_EQ(pin->PullUpReference, 5.0);
                    break;
                // Reached only if a pin test was built although the variant asks for none.
                case pttNone:
                    ADD_FAILURE() << "no pin test without a pin";
                    break;
                }
            } else if (dynamic_cast<const TCounterTest*>(test.get()) == &counter) {
                kinds << QStringLiteral("counter");
            }
        }
        // Compares the order as well as the content, since the kinds were gathered in the order of
        // the module's list.
        EXPECT_EQ(kinds, c.Kinds);
    }
}

// A charge range whose high-pass filters are 0.5 Hz and 3 Hz.
class TMarokinChargeFilterModule : public TFakeMarokinModule {
public:
    using TFakeMarokinModule::TFakeMarokinModule;
    // The range index is ignored, so every charge range offers the same two filters, with valid
    // indices 0 and 1.
    std::int32_t GetChargeHPFilterCount(std::int32_t) const override { return 2; }
    double GetChargeHPFilter(std::int32_t, std::int32_t AFilterIndex) const override
    {
        return AFilterIndex == 0 ? 0.5 : 3.0;
    }
};

// One period in milliseconds is 1000 / f: 0.5 Hz gives 2000 ms, and 3 Hz gives 333.3, stored as
// 333.
TEST_F(MarokinBuilders, TheChargeOffsetSettlesForOnePeriodOfItsHighPassFilter)
{
    TMarokinChargeFilterModule module(FUnit.get());
    TChargeOffsetTest& slow = module.AddChargeOffsetTest(1, QStringLiteral("10000pC"), 4, 0, 2.5);
    EXPECT_EQ(slow.RiseTime(), 2000);
    EXPECT_EQ(slow.ReportDescription(), QStringLiteral("HP 0.5Hz"));
    EXPECT_EQ(slow.HPFilterIndex(), 0);
    EXPECT_EQ(slow.LPFilterIndex(), 4);
    EXPECT_DOUBLE_EQ(slow.AbsoluteError(), 2.5);
    TChargeOffsetTest& fast = module.AddChargeOffsetTest(1, QStringLiteral("10000pC"), 4, 1, 2.5);
    EXPECT_EQ(fast.RiseTime(), 333);
    // This builder takes a frequency, not an index, and finds the filter's position in the
    // module's list: 3 Hz is the second entry, index 1.
    EXPECT_EQ(module.AddChargeHPFilterTest(3.0, 1000, 1, QStringLiteral("10000pC")).HPFilterIndex(), 1);
}

TEST_F(MarokinBuilders, ExcitationVoltageTestsCheckTheModulesOwnReadingWhereSupported)
{
    class TSelfCheckingModule : public TFakeMarokinModule {
    public:
        using TFakeMarokinModule::TFakeMarokinModule;
        // The comparison is strict, so the 5 V test stays without the internal check and the 10 V
        // one gets it.
        bool SupportsInternalExcitationCheck(double AReference) const override { return AReference > 5; }
    } module(FUnit.get());
    TExcitationVoltageTest& low = module.AddExcitationVoltageTest(5, 0);
    TExcitationVoltageLoadTest& high = module.AddTypedExcitationVoltageLoadTest(10, etBipolar, 1);
    EXPECT_FALSE(low.InternalCheckEnabled);
    EXPECT_TRUE(high.InternalCheckEnabled);
    EXPECT_DOUBLE_EQ(high.InternalCheck().Reference, 10.0);
    EXPECT_DOUBLE_EQ(high.InternalCheck().AbsErr, 0.1);
    EXPECT_DOUBLE_EQ(high.InternalCheck().RelErr, 1.0);
    EXPECT_DOUBLE_EQ(high.RelErr, 1.0) << "the module's excitation tolerance";
    EXPECT_EQ(high.ExcitationType, etBipolar);
    EXPECT_TRUE(high.NeedsLoad());
}

} // namespace
} // namespace velmora::procedure
