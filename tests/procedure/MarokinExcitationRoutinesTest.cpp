// The excitation voltage and bridge routines of the DAQ-application module against the station:
// the verdict follows from what the station's input really puts out and measures.
#include "procedure/BridgeTestsUnit.h"
#include "procedure/MarokinRoutineStation.h"
#include "procedure/ToleranceBandTestsUnit.h"
#include "support/QtPrinters.h"

#include <gtest/gtest.h>

namespace velmora::procedure {
namespace {

using proceduretests::MarokinRoutineStation;
using MarokinExcitationRoutines = MarokinRoutineStation;

TEST_F(MarokinExcitationRoutines, ExcitationVoltageIsJudgedOnWhatTheOutputGives)
{
    // 5 V within 1 %: a hidden gain error g is off by 5 g V of the 0.05 V band.
    const struct {
        double GainError;
        TTestResult Result;
    } cases[] = {{0.002, trPass}, {-0.015, trFail}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.GainError);
        auto errors = Input().Errors();
        errors.ExcitationGainError = c.GainError;
        Input().SetErrors(errors);
        TExcitationVoltageTest& test = FModule.AddExcitationVoltageTest(5, 0);
        test.SetTestGroupType(tgExcitation);

        EXPECT_EQ(RunSteps(test), 1);
        EXPECT_NEAR(test.MeasuredValue, 5 * (1 + c.GainError), 1e-3);
        EXPECT_NEAR(test.PercentOfTolerance(), std::abs(c.GainError) * 10000, 2);
        EXPECT_EQ(test.TestResult(), c.Result);
        EXPECT_DOUBLE_EQ(Input().ExcitationOutput(), 0) << "the excitation is switched off again";
    }
}

TEST_F(MarokinExcitationRoutines, BridgeTestTakesTheWorstSubTest)
{
    // Balanced within +-0.5 mV/V: a bridge offset of o is o / 0.5 of the band.
    const struct {
        double Offset;
        TTestResult Result;
    } cases[] = {{0.1, trPass}, {0.75, trFail}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Offset);
        auto errors = Input().Errors();
        errors.BridgeOffset = c.Offset;
        Input().SetErrors(errors);
        TBridgeTest& test = FModule.AddBridgeTest(0, instruments::bmQ350, instruments::bstNormal, 350, 0.5, 5, 0);
        test.SetTestGroupType(tgBridge);

        EXPECT_EQ(RunSteps(test), 1);
        EXPECT_NEAR(test.BalancedTest().MeasuredValue, c.Offset, 1e-3);
        EXPECT_NEAR(test.BalancedTest().PercentOfTolerance(), c.Offset / 0.5 * 100, 0.5);
        EXPECT_EQ(test.VoltageTest().TestResult(), trPass) << test.VoltageTest().MeasuredValue;
        // The debalance is read against the balanced reading, so the offset drops out.
        EXPECT_EQ(test.DebalancedTest().TestResult(), trPass) << test.DebalancedTest().MeasuredValue;
        const double worst = std::max({test.VoltageTest().PercentOfTolerance(),
                                       test.BalancedTest().PercentOfTolerance(),
                                       test.DebalancedTest().PercentOfTolerance(), test.ShortTest().PercentOfTolerance()});
        EXPECT_DOUBLE_EQ(test.PercentOfTolerance(), worst);
        EXPECT_EQ(test.TestResult(), c.Result);
        EXPECT_DOUBLE_EQ(Input().Amplifier().Excitation, 0) << "the excitation is switched off again";
    }
}

TEST_F(MarokinExcitationRoutines, BridgeTestWithoutSubTestsOrWithShortsOnly)
{
    auto errors = Input().Errors();
    errors.BridgeOffset = 0.75; // the balanced reading would fail
    Input().SetErrors(errors);
    TBridgeTest& none = FModule.AddBridgeTest(0, instruments::bmQ350, instruments::bstNormal, 350, 0.5, 5, 0);
    none.SetTestGroupType(tgBridge);
    none.MeasureVoltage = none.MeasureBalanced = none.MeasureDebalanced = none.MeasureShunts = none.MeasureShorts = false;
    EXPECT_EQ(RunSteps(none), 1);
    EXPECT_DOUBLE_EQ(none.PercentOfTolerance(), 0);
    EXPECT_EQ(none.TestResult(), trPass);

    TBridgeTest& shorts = FModule.AddBridgeTest(0, instruments::bmQ350, instruments::bstNormal, 350, 0.5, 5, 0);
    shorts.SetTestGroupType(tgBridge);
    shorts.MeasureVoltage = shorts.MeasureBalanced = shorts.MeasureDebalanced = shorts.MeasureShunts = false;
    EXPECT_EQ(RunSteps(shorts), 1);
    EXPECT_DOUBLE_EQ(shorts.PercentOfTolerance(), shorts.ShortTest().PercentOfTolerance());
    EXPECT_EQ(shorts.BalancedTest().TestStatus(), tsWaiting) << "not measured";
}

} // namespace
} // namespace velmora::procedure
