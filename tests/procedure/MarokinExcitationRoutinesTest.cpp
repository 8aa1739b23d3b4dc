// The excitation voltage and bridge routines of the DAQ-application module against the station:
// the verdict follows from what the station's input really puts out and measures.
#include "procedure/BridgeTestsUnit.h"
#include "procedure/MarokinRoutineStation.h"
#include "procedure/ToleranceBandTestsUnit.h"
#include "support/QtPrinters.h"

#include <gtest/gtest.h>

#include <vector>

namespace velmora::procedure {
namespace {

using proceduretests::MarokinBenchStation;
using MarokinExcitationRoutines = MarokinBenchStation;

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

TEST_F(MarokinExcitationRoutines, ABipolarExcitationKeepsTwoVoltsOnTheOtherChannels)
{
    proceduretests::TFakeMarokinModule module(FUnit.get(), QStringLiteral("M2"), 2);
    const struct {
        TExcitationType Type;
        double Other;
    } cases[] = {{etBipolar, 2}, {etUnipolar, 0}, {etDefault, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.Type));
        TExcitationVoltageTest& test = module.AddTypedExcitationVoltageTest(5, c.Type, 0);
        test.SetTestGroupType(tgExcitation);
        double tested = -1;
        double other = -1;
        FAfterPrepare = [&] {
            tested = FStation->Channel(0).Amplifier().Excitation;
            other = FStation->Channel(1).Amplifier().Excitation;
        };
        EXPECT_EQ(RunSteps(module, test), 1);
        EXPECT_DOUBLE_EQ(tested, 5);
        EXPECT_DOUBLE_EQ(other, c.Other);
    }
}

TEST_F(MarokinExcitationRoutines, WithAMultimeterReferenceTheModulesReadingIsJudged)
{
    // The multimeter's 5.01 V becomes the reference; the module reads its input's 0.3 V offset
    // over 0.8 of a window of twenty sample periods, at least 0.5 s.
    auto errors = Input().Errors();
    errors.ExcitationGainError = 0.002;
    errors.Offset = 0.3;
    Input().SetErrors(errors);
    const struct {
        double Samplerate;
        std::int32_t Samples;
    } cases[] = {{1000, 400}, {100, 40}, {10, 16}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Samplerate);
        TExcitationVoltageTest& test = FModule.AddExcitationVoltageTest(5, 0);
        test.SetTestGroupType(tgExcitation);
        test.HasMultimeterReference = true;
        test.Range = 5;
        test.Samplerate = c.Samplerate;
        EXPECT_EQ(RunSteps(test), 1);
        EXPECT_NEAR(test.Reference, 5.01, 1e-3);
        EXPECT_NEAR(test.MeasuredValue, 0.3, 1e-3);
        EXPECT_EQ(test.TestResult(), trFail);
        EXPECT_EQ(test.SamplesCount(), c.Samples);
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

// The mV/V of a 350 ohm quarter bridge whose active arm is paralleled by AShunt (the divider
// of the shunted arm against its neighbour, read with the shunt calibration's sign).
double MarokinShuntCalibrationRatio(double AShunt)
{
    const double arm = 350 * AShunt / (350 + AShunt);
    return -(arm / (350 + arm) - 0.5) * 1000;
}

TEST_F(MarokinExcitationRoutines, ShuntIndexesAreSentOnlyForSeveralShunts)
{
    // The amplifier starts on its third shunt (29940 ohm); shunts 1 and 2 are 100000 and 59880 ohm.
    FDevices.Marokin().SetShunt(0, 3);
    FDevices.Marokin().UpdateAmplifier(0);
    const struct {
        int Shunts;
        std::vector<double> Ohms; // what each sub-test is expected to see
    } cases[] = {{1, {29940}}, {3, {100000, 59880, 29940}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Shunts);
        TBridgeTest& test = FModule.AddBridgeTest(0, instruments::bmQ350, instruments::bstNormal, 350, 0.5, 5, 0);
        test.SetTestGroupType(tgBridge);
        test.MeasureVoltage = test.MeasureDebalanced = test.MeasureShorts = false;
        for (const double ohm : c.Ohms) {
            const double expected = MarokinShuntCalibrationRatio(ohm);
            test.AddShuntTest().InitMinMaxTest(expected - 0.02, expected + 0.02);
        }
        EXPECT_EQ(RunSteps(test), 1);
        for (std::size_t i = 0; i < c.Ohms.size(); ++i) {
            EXPECT_NEAR(test.ShuntsTest()[i]->MeasuredValue, MarokinShuntCalibrationRatio(c.Ohms[i]), 0.005) << i;
            EXPECT_EQ(test.ShuntsTest()[i]->TestResult(), trPass) << i;
        }
        EXPECT_FALSE(Input().Amplifier().ShuntOn) << "the shunt is switched off again";
    }
}

} // namespace
} // namespace velmora::procedure
