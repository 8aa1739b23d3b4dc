// The excitation, IEPE and bridge routines of the DAQ-application module against the station:
// the verdict follows from what the station's input really puts out and measures.
#include "procedure/BoardStatusTestsUnit.h"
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

// The amplifier's fifth measurement mode (index 4) measures with the IEPE source feeding the
// input: 4 mA at excitation index 0, 8 mA at index 1, up to 24 V into an open input.
constexpr std::int32_t MarokinIEPEMode = 4;

void MarokinUseIEPEMode(platform::station::TStationChannel& AInput)
{
    platform::station::TStationAmplifierModel model = AInput.Model();
    model.MeasurementKinds = {platform::station::mkVoltage, platform::station::mkBridge, platform::station::mkCharge,
                              platform::station::mkCurrent, platform::station::mkIEPE};
    AInput.SetModel(model);
}

TEST_F(MarokinExcitationRoutines, SensorStatusFollowsTheVoltageTheIEPESourceDrives)
{
    // Step 0 the open input, step 1 the board's sensor load (1.5 kohm), step 2 the input on the
    // board's shorting bars, step 3 the verdict. A source too weak to lift the load above 1 V
    // shows the sensor as shorted; a dead source shows every input as shorted.
    MarokinUseIEPEMode(Input());
    const struct {
        const char* Name;
        double CurrentError;
        bool PresentTest;
        bool Open;
        bool Present;
        bool Short;
        TTestResult Result;
    } cases[] = {
        {"a good source", 0, true, true, true, true, trPass},
        {"a dead source", -1, true, false, false, true, trFail},
        {"a weak source", -0.9, true, true, false, true, trFail},
        {"a weak source without the present check", -0.9, false, true, false, true, trPass},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        auto errors = Input().Errors();
        errors.IEPECurrentError = c.CurrentError;
        Input().SetErrors(errors);
        TExcitationStatusTest& test = FModule.AddExcitationStatusTest(MarokinIEPEMode, 0);
        test.PresentTestEnabled = c.PresentTest;
        Board().SetMode(test.TestBoardMode); // the family's board mode for the group
        int step = 0;
        FAfterPrepare = [&] {
            // The family shorts the inputs for the short check; the routine's Apply sends it.
            if (step++ == 2)
                Board().ShortAllChannels(instruments::stStandard);
        };

        EXPECT_EQ(RunSteps(test), 4) << "four steps with or without the present check";
        EXPECT_EQ(test.OpenTestPass, c.Open);
        EXPECT_EQ(test.PresentTestPass, c.Present);
        EXPECT_EQ(test.ShortTestPass, c.Short);
        EXPECT_EQ(test.TestStatus(), tsDone);
        EXPECT_EQ(test.TestResult(), c.Result);
        EXPECT_EQ(Input().Amplifier().MeasurementMode, 0) << "the default mode is back";
        EXPECT_DOUBLE_EQ(Input().IEPECurrent(), 0) << "and with it the source is off";
        FAfterPrepare = nullptr;
    }
}

TEST_F(MarokinExcitationRoutines, IEPEVoltageIsJudgedOnWhatTheSourceGivesTheMultimeter)
{
    // 24 V within 5 %: a source voltage off by e is e / 0.05 of the band.
    MarokinUseIEPEMode(Input());
    const struct {
        double VoltageError;
        TTestResult Result;
    } cases[] = {{0.01, trPass}, {-0.08, trFail}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.VoltageError);
        auto errors = Input().Errors();
        errors.IEPEVoltageError = c.VoltageError;
        Input().SetErrors(errors);
        TIEPEVoltageTest& test = FModule.AddIEPEVoltageTest(1, 24, 5, 0, 0);
        test.MeasurementIndex = MarokinIEPEMode;
        test.SetTestGroupType(tgExcitation);

        EXPECT_EQ(RunSteps(test), 1);
        EXPECT_NEAR(test.MeasuredValue, 24 * (1 + c.VoltageError), 1e-3);
        EXPECT_NEAR(test.PercentOfTolerance(), std::abs(c.VoltageError) / 0.05 * 100, 0.5);
        EXPECT_EQ(test.TestResult(), c.Result);
        EXPECT_EQ(Input().Amplifier().IEPEIndex, 1);
        EXPECT_DOUBLE_EQ(Input().IEPECurrent(), 0) << "the default mode is back";
    }
}

TEST_F(MarokinExcitationRoutines, IEPECurrentIsJudgedOnTheMultimetersCurrentInput)
{
    // 8 mA (excitation index 1) within 2 %: a current off by e is e / 0.02 of the band.
    MarokinUseIEPEMode(Input());
    const struct {
        double CurrentError;
        TTestResult Result;
    } cases[] = {{0.005, trPass}, {-0.03, trFail}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.CurrentError);
        auto errors = Input().Errors();
        errors.IEPECurrentError = c.CurrentError;
        Input().SetErrors(errors);
        TIEPECurrentTest& test = FModule.AddIEPECurrentTest(1, 8, 2, 0, 0);
        test.MeasurementIndex = MarokinIEPEMode;
        test.SetTestGroupType(tgExcitation);

        EXPECT_EQ(RunSteps(test), 1);
        EXPECT_NEAR(test.MeasuredValue, 8 * (1 + c.CurrentError), 1e-3);
        EXPECT_NEAR(test.PercentOfTolerance(), std::abs(c.CurrentError) / 0.02 * 100, 0.5);
        EXPECT_EQ(test.TestResult(), c.Result);
        EXPECT_DOUBLE_EQ(Input().IEPECurrent(), 0) << "the default mode is back";
    }
}

TEST_F(MarokinExcitationRoutines, MonitoringIsJudgedOnTheBridgeResistanceTheAmplifierSenses)
{
    // The half bridge's two 350 ohm arms in series across the excitation, 700 ohm within 2 %
    // (14 ohm): an amplifier that senses its current e too high reads 700 / (1 + e). The sense
    // lines and the multimeter both see the real 5.01 V.
    auto errors = Input().Errors();
    errors.ExcitationGainError = 0.002;
    const double senseErrors[] = {0.005, -0.03};
    for (const double e : senseErrors) {
        SCOPED_TRACE(e);
        errors.SenseCurrentError = e;
        Input().SetErrors(errors);
        TExcitationMonitoringTest& test = FModule.AddExcitationMonitoringTest(0, 0, 5, 0.02, 700);
        test.SetTestGroupType(tgExcitation);

        EXPECT_EQ(RunSteps(test), 1);
        const double read = 700 / (1 + e);
        EXPECT_NEAR(test.MeasuredValue, read, 1e-9);
        EXPECT_NEAR(test.PercentOfTolerance(), std::abs(read - 700) / 14 * 100, 1e-6);
        EXPECT_EQ(test.TestResult(), std::abs(read - 700) < 14 ? trPass : trFail);
        EXPECT_NEAR(test.MeasuredExcSenseVoltage, 5.01, 1e-9);
        EXPECT_NEAR(test.MeasuredExcV, 5.01, 1e-3);
        EXPECT_NEAR(test.MeasuredCurrent, 5.01 / 700 * 1000 * (1 + e), 1e-6) << "in mA";
        EXPECT_DOUBLE_EQ(Input().ExcitationOutput(), 0) << "the excitation is switched off again";
    }
}

TEST_F(MarokinExcitationRoutines, ACExcitationIsJudgedOnTheMultimetersRMS)
{
    // 5 V RMS within 1 % on the tested channel, the other channel kept on DC.
    proceduretests::TFakeMarokinModule module(FUnit.get(), QStringLiteral("M2"), 2);
    const struct {
        double GainError;
        TTestResult Result;
    } cases[] = {{0.002, trPass}, {-0.015, trFail}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.GainError);
        auto errors = Input().Errors();
        errors.ExcitationGainError = c.GainError;
        Input().SetErrors(errors);
        // The family has set the excitation the check reads.
        Marokin().SetExcitation(0, 5, QStringLiteral("V"));
        Marokin().UpdateAmplifier(0);
        auto& test = module.AddTest(std::make_unique<TACExcitationCheckTest>());
        test.InitAbsRelTest(5, 1, 0);
        test.SetTestGroupType(tgExcitation);
        test.SetModuleChIndex(0);
        QStringList types;
        FAfterPrepare = [&] {
            types = {FStation->Channel(0).Amplifier().ExcitationType, FStation->Channel(1).Amplifier().ExcitationType};
        };

        EXPECT_EQ(RunSteps(module, test), 1);
        EXPECT_EQ(types, (QStringList{QStringLiteral("AC"), QStringLiteral("DC")}));
        EXPECT_NEAR(test.MeasuredValue, 5 * (1 + c.GainError), 1e-3);
        EXPECT_NEAR(test.PercentOfTolerance(), std::abs(c.GainError) * 10000, 2);
        EXPECT_EQ(test.TestResult(), c.Result);
        EXPECT_EQ(Input().Amplifier().ExcitationType, QStringLiteral("DC")) << "back on DC";
        EXPECT_EQ(Board().GetMode(), instruments::tbmNone) << "the board is reset";
        FAfterPrepare = nullptr;
    }
}

// A calibrator with a resistance output gives the set its calibrator-current mode.
class MarokinExcitationCurrentRoutine : public MarokinBenchStation {
protected:
    MarokinExcitationCurrentRoutine() { FCalibratorModel = QStringLiteral("5720A"); }
};

TEST_F(MarokinExcitationCurrentRoutine, ExcitationCurrentIsJudgedOnWhatTheOutputDrives)
{
    // 10 mA within 1 %, read through the calibrator's 100 ohm or the meter's current input: a
    // hidden gain error g is g / 0.01 of the band either way.
    ASSERT_TRUE(FDevices.HasFlukeCurrentMode());
    const struct {
        bool ResistanceMode;
        double GainError;
        TTestResult Result;
    } cases[] = {{true, 0.002, trPass}, {true, -0.015, trFail}, {false, 0.002, trPass}, {false, -0.015, trFail}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.ResistanceMode);
        SCOPED_TRACE(c.GainError);
        auto errors = Input().Errors();
        errors.ExcitationGainError = c.GainError;
        Input().SetErrors(errors);
        TExcitationCurrentTest& test = FModule.AddExcitationCurrentTest(10, 1, 0, 0);
        test.EnableResistanceMode = c.ResistanceMode;
        test.SetTestGroupType(tgExcitation);

        EXPECT_EQ(RunSteps(test), 1);
        EXPECT_NEAR(test.MeasuredValue, 10 * (1 + c.GainError), 1e-3);
        EXPECT_NEAR(test.PercentOfTolerance(), std::abs(c.GainError) * 10000, 2);
        EXPECT_EQ(test.TestResult(), c.Result);
        EXPECT_DOUBLE_EQ(Input().ExcitationOutput(), 0) << "the excitation is switched off again";
    }
}

} // namespace
} // namespace velmora::procedure
