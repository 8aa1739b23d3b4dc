// The DAQ-application module's filter routines against the station: the high-pass corner from the
// attenuation of a sine at the nominal corner and from a step's decay over four steps, and the
// low-pass sweep one filter point per step. The station's inputs are first-order filters whose
// corners sit off by a hidden relative error (high-pass index 5 is 10 Hz, index 3 is 1 Hz,
// low-pass index 3 is 100 Hz), so the expected answers come from the first-order formulas.
#include "procedure/FilterTestsUnit.h"
#include "procedure/MarokinRoutineStation.h"

#include "core/runtime/Clock.h"

#include <cmath>

namespace velmora::procedure {
namespace {

using proceduretests::MarokinRoutineStation;

class MarokinFilterRoutines : public MarokinRoutineStation {};

TEST_F(MarokinFilterRoutines, AttenuationModeMeasuresTheHighPassCorner)
{
    const struct {
        std::int32_t HPFilterIndex;
        double CornerError;
        double Expected; // Hz
        double Percent;  // of the 0.8 Hz band
        TTestResult Result;
    } cases[] = {{5, 0, 10, 0, trPass},
                 {5, 0.04, 10.4, 50, trPass},
                 {5, 0.1, 11, 125, trFail},
                 // No filter: the measured RMS is the applied one (g = 1).
                 {0, 0, 0, 1250, trFail}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.CornerError);
        platform::station::TStationChannelErrors errors;
        errors.HighPassCornerError = c.CornerError;
        StationChannel().SetErrors(errors);
        auto& test = AddChannelTest(std::make_unique<THPFilterTest>(), tgFilters);
        test.WithFilterFrequency(10);
        test.WithHPFilter(c.HPFilterIndex).WithLPFilter(-1).WithSampleRate(10000);
        test.WithInputVoltage(1).WithExpectedFrequency(10).WithMaxError(0.8);
        Select(test, 0);

        Board().SetMode(instruments::tbmAI);
        FModule.PrepareHPFilterTest();
        Board().Apply();
        FDevices.SigGen()->SetACVoltage(1, 10);
        FDevices.SigGen()->EnterOperateMode();
        Marokin().MeasureMode();
        core::SleepMs(2000);
        ASSERT_TRUE(FModule.PerformHPFilterTest());

        EXPECT_EQ(test.TestStatus(), tsDone);
        // With no hidden error the input gives g = 1/sqrt 2 at the nominal corner.
        EXPECT_NEAR(test.MeasuredFrequency(), c.Expected, 0.02);
        EXPECT_NEAR(std::fabs(test.PercentOfTolerance()), c.Percent, 3);
        EXPECT_EQ(test.TestResult(), c.Result);
        EXPECT_GT(test.SamplesCount(), 0);
        Marokin().ChSetupMode();
    }
}

TEST_F(MarokinFilterRoutines, DecayModeFindsTheCornerInFourSteps)
{
    platform::station::TStationChannelErrors errors;
    errors.HighPassCornerError = 0.04;
    StationChannel().SetErrors(errors);
    auto& test = AddChannelTest(std::make_unique<THPFilterTest>(), tgFilters);
    test.WithFilterFrequency(1);
    test.WithHPFilter(3).WithLPFilter(-1).WithSampleRate(10000);
    test.WithInputVoltage(5).WithExpectedFrequency(1).WithMaxError(0.08);
    test.WithResetHPFilterIndex(0).WithDecayDelayTime(2000);
    ASSERT_TRUE(test.DecayMode());

    const auto step = [&](std::int32_t AStep) {
        Select(test, AStep);
        if (AStep == 0 || AStep == 2)
            Board().SetMode(instruments::tbmAI);
        FModule.PrepareHPFilterTest();
        // What the device hooks do around the preparation.
        switch (AStep) {
        case 0:
            FDevices.SigGen()->SetVoltage(5);
            FDevices.SigGen()->EnterOperateMode();
            Board().ShortAllChannels(instruments::stStandard);
            Board().Apply();
            Marokin().MeasureMode();
            break;
        case 1:
            Board().PerformStateReset();
            core::SleepMs(1000);
            break;
        case 2:
            Board().Apply();
            core::SleepMs(test.DecayDelayTime());
            break;
        default: break;
        }
        return FModule.PerformHPFilterTest();
    };
    EXPECT_FALSE(step(0));
    EXPECT_FALSE(step(1));
    EXPECT_FALSE(step(2));
    EXPECT_NE(test.TestStatus(), tsDone);
    EXPECT_NEAR(test.DecayStartPoint(), 4.5, 1e-12);
    EXPECT_TRUE(step(3));

    EXPECT_EQ(test.TestStatus(), tsDone);
    EXPECT_NEAR(test.MeasuredFrequency(), 1.04, 0.005);
    EXPECT_NEAR(std::fabs(test.PercentOfTolerance()), 50, 7);
    EXPECT_EQ(test.TestResult(), trPass);
    // Without custom compensation the frequency is 1 / (2 pi tau) for the fall to e^-1.
    EXPECT_NEAR(test.DecayStopPoint() / test.DecayStartPoint(), 0.36788, 0.01);
}

// The decay is read from the samples since the step however long after it the read comes: a
// busy machine may hold the procedure thread while the station's time moves on, and the verdict
// of the same input must not change with that.
TEST_F(MarokinFilterRoutines, DecayModeFindsTheSameCornerWhenTheReadComesLate)
{
    platform::station::TStationChannelErrors errors;
    errors.HighPassCornerError = 0.04;
    StationChannel().SetErrors(errors);
    for (const std::int64_t late : {std::int64_t(0), std::int64_t(1500), std::int64_t(6000)}) {
        SCOPED_TRACE(late);
        auto& test = AddChannelTest(std::make_unique<THPFilterTest>(), tgFilters);
        test.WithFilterFrequency(1);
        test.WithHPFilter(3).WithLPFilter(-1).WithSampleRate(10000);
        test.WithInputVoltage(5).WithExpectedFrequency(1).WithMaxError(0.08);
        test.WithResetHPFilterIndex(0).WithDecayDelayTime(400);
        for (std::int32_t s = 0; s < 4; ++s) {
            Select(test, s);
            if (s == 0 || s == 2)
                Board().SetMode(instruments::tbmAI);
            FModule.PrepareHPFilterTest();
            if (s == 0) {
                FDevices.SigGen()->SetVoltage(5);
                FDevices.SigGen()->EnterOperateMode();
                Board().ShortAllChannels(instruments::stStandard);
                Board().Apply();
                Marokin().MeasureMode();
            } else if (s == 1) {
                Board().PerformStateReset();
                core::SleepMs(1000);
            } else if (s == 2) {
                Board().Apply();
                core::SleepMs(test.DecayDelayTime() + late);
            }
            FModule.PerformHPFilterTest();
        }
        EXPECT_EQ(test.TestStatus(), tsDone);
        EXPECT_NEAR(test.MeasuredFrequency(), 1.04, 0.005);
        EXPECT_EQ(test.TestResult(), trPass);
        Marokin().ChSetupMode();
    }
}

TEST_F(MarokinFilterRoutines, DecayNotFoundGivesZeroAndFails)
{
    auto& test = AddChannelTest(std::make_unique<THPFilterTest>(), tgFilters);
    test.WithFilterFrequency(1);
    test.WithHPFilter(3).WithLPFilter(-1).WithSampleRate(10000);
    test.WithInputVoltage(5).WithExpectedFrequency(1).WithMaxError(0.05);
    // No step reaches the input: the calibrator stays in standby.
    for (std::int32_t s = 0; s < 4; ++s) {
        Select(test, s);
        FModule.PrepareHPFilterTest();
        if (s == 0)
            Marokin().MeasureMode();
        FModule.PerformHPFilterTest();
    }
    EXPECT_EQ(test.TestStatus(), tsDone);
    EXPECT_EQ(test.MeasuredFrequency(), 0);
    EXPECT_EQ(test.TestResult(), trFail);
}

TEST_F(MarokinFilterRoutines, LowPassSweepTakesOneStepPerPoint)
{
    platform::station::TStationChannelErrors errors;
    errors.LowPassCornerError = -0.02; // 98 Hz
    StationChannel().SetErrors(errors);
    auto& test = AddChannelTest(std::make_unique<TLPFilterTest>(), tgFilters);
    test.WithLPFilter(3).WithHPFilter(-1).WithSampleRate(10000);
    test.InV = 2;
    test.UseMultimeter = false;
    const double frequencies[] = {50, 100, 200};
    for (double f : frequencies)
        test.AddFilterPoint(f, -10 * std::log10(1 + (f / 100) * (f / 100)), 0.5);

    for (std::int32_t s = 0; s < 3; ++s) {
        SCOPED_TRACE(s);
        Select(test, s);
        if (s == 0)
            Board().SetMode(instruments::tbmAI);
        FModule.PrepareLPFilterTest();
        if (s == 0) {
            Board().Apply();
            Marokin().MeasureMode();
        }
        FDevices.SigGen()->SetACVoltage(2, frequencies[s]);
        FDevices.SigGen()->EnterOperateMode();
        core::SleepMs(1500);
        EXPECT_EQ(FModule.PerformLPFilterTest(), s == 2);
        const double f = frequencies[s];
        const double expected = -10 * std::log10(1 + (f / 98) * (f / 98));
        EXPECT_NEAR(test.FilterPoint(s).MeasuredValue, expected, 0.01);
        EXPECT_GT(test.FilterPoint(s).SamplesCount, 0);
    }
    EXPECT_EQ(test.TestStatus(), tsDone);
    EXPECT_EQ(test.TestResult(), trPass);
}

} // namespace
} // namespace velmora::procedure
