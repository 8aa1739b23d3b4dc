// The DAQ-application module's single-channel analog routines against the station: the current
// through the internal shunt, judged against its band (a hidden gain error shows as its part of
// the band), the TEDS read-back compared with the board's calibration pattern, the input type on
// the resistances the multimeter reads and the current clamp's status input.
#include "procedure/AnalogGroupTestsUnit.h"
#include "procedure/BoardStatusTestsUnit.h"
#include "procedure/AnalogMeasGroupUnit.h"
#include "procedure/MarokinRoutineStation.h"
#include "procedure/TestKindsUnit.h"
#include "procedure/ToleranceBandTestsUnit.h"

#include "instruments/testboard/TestBoardConstsUnit.h"

#include <cmath>
#include <optional>
#include <vector>

namespace velmora::procedure {
namespace {

using proceduretests::MarokinRoutineStation;

// Adds to the station fixture what the shunt current tests need: a channel model that can measure
// current, a ready two-point test and a loop that drives its steps. AddCurrentTest must come
// before RunCurrentTest, which takes the points and their references from the test it is given.
// The other routines below share the changed model but set up and run their own tests.
class MarokinAIRoutines : public MarokinRoutineStation {
protected:
    // The base class sets up first, since the channel whose model is changed here belongs to its
    // station.
    void SetUp() override
    {
        MarokinRoutineStation::SetUp();
        // Measurement mode 3 measures current through the internal shunt.
        platform::station::TStationAmplifierModel model = StationChannel().Model();
        // The position in the list is the measurement mode, so mkCurrent has to stay at index 3 to
        // match WithMeasurementType(3) in AddCurrentTest.
        model.MeasurementKinds = {platform::station::mkVoltage, platform::station::mkBridge,
                                  platform::station::mkCharge, platform::station::mkCurrent};
        // Model() was taken into a local copy, so the new list has no effect until it is handed
        // back here.
        StationChannel().SetModel(model);
    }
    // A two-point current test (10 mA and 0 mA) on channel 0 with a band of 1 % + 0.01 mA.
    TInternalShuntCurrentTest& AddCurrentTest()
    {
        // The band is 1 % of the reference plus 0.01 mA: 0.1 + 0.01 = 0.11 mA at 10 mA, and 0.01
        // mA at 0 mA.
        TInternalShuntCurrentTest& test = FModule.AddInternalShuntCurrentTest(0, QStringLiteral("20mA"), 10000, 1,
                                                                              0.01, QStringLiteral("mA"));
        test.SetModuleChIndex(0);
        test.WithMeasurementType(3).WithLPFilter(-1).WithHPFilter(-1);
        // The order fixes the step numbers: step 0 is the 10 mA point, which the tests read as
        // SingleMeasurements[0].
        test.AddMeasurements({10, 0});
        return test;
    }
    // Runs the test's steps as the engine does, the calibrator set to each point by the family.
    void RunCurrentTest(TInternalShuntCurrentTest& ATest)
    {
        Board().SetMode(instruments::tbmAI);
        const std::int32_t count = ATest.MeasGroup().NumOfMeasurements();
        for (std::int32_t step = 0; step < count; ++step) {
            SCOPED_TRACE(step);
            Select(ATest, step);
            FModule.PrepareInternalShuntCurrentTest();
            // Measuring is started once, after the first step has been prepared, and stays on for
            // the second point.
            if (step == 0)
                Marokin().MeasureMode();
            // The references are in mA but the calibrator takes amperes, so 10 becomes 0.01.
            FDevices.SigGen()->SetCurrent(ATest.MeasGroup().SingleMeasurements[std::size_t(step)].Reference / 1000);
            FDevices.SigGen()->EnterStandbyMode();
            // The routine returns true only on the last point: with two points, false at step 0
            // and true at step 1.
            EXPECT_EQ(FModule.PerformInternalShuntCurrentTest(), step == count - 1);
            FModule.FinishInternalShuntCurrentTest();
        }
    }
};

// A hidden gain error shifts the 10 mA reading, and its share of the 0.11 mA band decides the
// result. An error of 0.005 gives 0.05 mA, or 45.45 %, and passes; 0.02 gives 0.2 mA, or 181.8 %,
// and fails.
TEST_F(MarokinAIRoutines, ShuntCurrentIsJudgedByWhatTheChannelReads)
{
    const struct {
        double GainError;
        double Percent; // of the 10 mA point's band, 0.11 mA
        TTestResult Result;
    } cases[] = {{0, 0, trPass}, {0.005, 45.45, trPass}, {0.02, 181.8, trFail}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.GainError);
        // Built anew for each case, so only the gain error differs from the defaults.
        platform::station::TStationChannelErrors errors;
        errors.GainError = c.GainError;
        StationChannel().SetErrors(errors);
        // Each case adds a test of its own, so no points stored by the case before can satisfy the
        // checks.
        TInternalShuntCurrentTest& test = AddCurrentTest();
        RunCurrentTest(test);

        ASSERT_TRUE(test.MeasGroup().GroupFinished());
        const TASingleMeasurement& point = test.MeasGroup().SingleMeasurements[0];
        EXPECT_NEAR(point.MeasuredValue, 10 * (1 + c.GainError), 1e-6);
        EXPECT_GT(point.SamplesCount, 0);
        // Only the size of the deviation matters here, so the sign is dropped before comparing.
        EXPECT_NEAR(std::fabs(point.PercOfTolerance), c.Percent, 0.1);
        // A failed test is also tsDone: the status says that it ran to its end, the result says
        // how it was judged.
        EXPECT_EQ(test.TestStatus(), tsDone);
        EXPECT_EQ(test.TestResult(), c.Result);
        EXPECT_EQ(StationChannel().Amplifier().MeasurementMode, 0) << "the default mode is back after the last point";
    }
}

// The test has points 0 and 1, so step 2 is the first one beyond them. The step is selected only
// after a normal preparation with step 0, which leaves the perform call as the one place that
// meets the invalid index. It must neither store a value nor report the group as finished.
TEST_F(MarokinAIRoutines, AStepBeyondThePointsMeasuresButStoresNothing)
{
    TInternalShuntCurrentTest& test = AddCurrentTest();
    Board().SetMode(instruments::tbmAI);
    Select(test, 0);
    FModule.PrepareInternalShuntCurrentTest();
    Marokin().MeasureMode();
    // 0.01 A is the 10 mA of the first point, so a real signal is present that could be stored by
    // mistake.
    FDevices.SigGen()->SetCurrent(0.01);
    FDevices.SigGen()->EnterStandbyMode();
    Select(test, 2);
    EXPECT_FALSE(FModule.PerformInternalShuntCurrentTest());
    EXPECT_EQ(test.MeasGroup().SingleMeasurements[0].SamplesCount, 0);
    EXPECT_EQ(test.MeasGroup().SingleMeasurements[1].SamplesCount, 0);
    EXPECT_FALSE(test.MeasGroup().GroupFinished());
}

// The read-back has to agree with the pattern in both content and length. A single flipped bit, an
// extra zero byte, a missing last byte and an absent memory each fail.
TEST_F(MarokinAIRoutines, TedsMatchesThePatternExactly)
{
    // The board's calibration memory: the pattern is its hex dump, 32 bytes a line.
    const QString pattern = instruments::TTestBoardConsts::GetTedsCalibrationPattern();
    const QByteArray memory = QByteArray::fromHex(pattern.toLatin1().replace("\r\n", ""));
    // 16 lines of 32 bytes make 512. The check is fatal because the code below changes byte 100
    // and cuts off the last one.
    ASSERT_EQ(memory.size(), 16 * 32);
    QByteArray changed = memory;
    // The exclusive or with 1 flips just the lowest bit, the smallest change a byte can have.
    changed[100] = char(changed[100] ^ 0x01);
    const struct {
        const char* Name;
        std::optional<QByteArray> Bytes;
        TTestResult Result;
    } cases[] = {{"the pattern", memory, trPass},
                 {"one bit off", changed, trFail},
                 {"one byte more", memory + QByteArray(1, '\0'), trFail},
                 {"one byte less", memory.left(memory.size() - 1), trFail},
                 {"no memory", std::nullopt, trFail}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        // std::nullopt stands for a channel without a memory, which is a different case from a
        // memory with wrong bytes.
        FStation->App()->AmplifierSlots()[0]->SetTeds(c.Bytes);
        auto& test = AddChannelTest(std::make_unique<TTEDSTest>(), tgTEDS);
        Select(test, 0);
        Board().SetMode(instruments::tbmTeds);
        EXPECT_TRUE(FModule.PerformTEDSTest());
        EXPECT_EQ(test.TestStatus(), tsDone);
        EXPECT_EQ(test.TestResult(), c.Result);
        EXPECT_EQ(StationChannel().Amplifier().MeasurementMode, FModule.GetTEDSMeasurementMode());
    }
}

// The band at 5 V is 0.1 % plus 1 mV, so 5 + 1 = 6 mV. A gain error of 0.0006 moves the output by
// 3 mV, or 50 %, and one of 0.002 by 10 mV, or 166.7 %, which fails.
TEST_F(MarokinAIRoutines, AnalogOutputIsJudgedByTheMultimeter)
{
    FModule.Serial = FStation->App()->AnalogInputs().front()->DeviceSerial();
    const struct {
        double GainError;
        double Percent; // of the 5 V points' band, 6 mV
        TTestResult Result;
    } cases[] = {{0, 0, trPass}, {0.0006, 50, trPass}, {0.002, 166.7, trFail}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.GainError);
        FStation->Routing().SetAnalogOutputError(0, c.GainError, 0);
        TAOTest& test = FModule.AddAOTest(1000, 5, 0.1, 0.001, 0);
        Select(test, 0);
        // One call measures all three points, so there is no loop over steps as in the shunt
        // current test.
        EXPECT_TRUE(FModule.PerformAOTest());

        const std::vector<TASingleMeasurement>& points = test.MeasGroup().SingleMeasurements;
        // Fatal, because the lines below index into the points.
        ASSERT_EQ(points.size(), 3u);
        EXPECT_NEAR(points[0].MeasuredValue, 5 * (1 + c.GainError), 1e-3) << "the meter reads within its own error";
        // The allowance of 2 percentage points is 0.12 mV of the 6 mV band, tighter than the 1 mV
        // allowed for the reading above.
        EXPECT_NEAR(std::fabs(points[0].PercOfTolerance), c.Percent, 2);
        EXPECT_EQ(test.TestStatus(), tsDone);
        EXPECT_EQ(test.TestResult(), c.Result);
        EXPECT_EQ(FStation->Routing().AnalogOutputValue(0), 0) << "the output is set back to 0";
        EXPECT_FALSE(FDevices.Marokin().Channels().Acquired()) << "the channel list is released";
    }
}

// The error is put on the excitation and not on the measuring input. The 1 % band at 5 V is 50 mV,
// so an error of 0.005 gives 25 mV, or 50 %, and 0.02 gives 100 mV, or 200 %, which fails.
TEST_F(MarokinAIRoutines, RatiometricSupplyIsJudgedByTheMultimeter)
{
    const struct {
        double GainError;
        double Percent; // of the 1 % band at 5 V
        TTestResult Result;
    } cases[] = {{0, 0, trPass}, {0.005, 50, trPass}, {0.02, 200, trFail}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.GainError);
        platform::station::TStationChannelErrors errors;
        errors.ExcitationGainError = c.GainError;
        StationChannel().SetErrors(errors);
        // The 5 V must match the nominal value given to the test below, and it is set and passed
        // to the amplifier before the routine measures.
        Marokin().SetExcitation(0, 5, QStringLiteral("V"));
        Marokin().UpdateAmplifier(0);
        TRatiometricSupplyTest& test = FModule.AddRatiometricSupplyTest(5, 0);
        Select(test, 0);
        EXPECT_TRUE(FModule.PerformRatiometricSupplyTest());
        EXPECT_EQ(test.TestStatus(), tsDone);
        EXPECT_NEAR(std::fabs(test.PercentOfTolerance()), c.Percent, 2);
        EXPECT_EQ(test.TestResult(), c.Result);
        EXPECT_EQ(Board().GetMode(), instruments::tbmNone) << "the board is reset";
    }
}

// Each case gives the channel one resistance per input type and checks both the values read and
// the verdict. The limits are passed to the test as 1e6 and 100: 50 kohm fails the differential
// check, and 20 Mohm fails the single-ended one. The last case has the same resistances as the
// second but passes, because the single-ended check is turned off.
TEST_F(MarokinAIRoutines, InputTypeIsJudgedOnTheResistancesTheMeterReads)
{
    // The meter's ohm input from the low input to ground: above 1 Mohm differential, between 0
    // and 100 ohm single ended.
    const struct {
        const char* Name;
        std::vector<double> Ohms; // differential, single ended
        bool CheckSingleEnded;
        TTestResult Result;
    } cases[] = {
        {"a good input", {20e6, 10}, true, trPass},
        {"the single-ended switch does not close", {20e6, 20e6}, true, trFail},
        {"the differential input leaks to ground", {50e3, 10}, true, trFail},
        {"single ended not checked", {20e6, 20e6}, false, trPass},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        platform::station::TStationAmplifierModel model = StationChannel().Model();
        // The index is the input type: 0 is differential and 1 is single ended.
        model.InputTypeOhms = c.Ohms;
        StationChannel().SetModel(model);
        TInputTypeTest& test = FModule.AddInputTypeTest(0, c.CheckSingleEnded, 1e6, 100);
        test.SetTestGroupType(tgAI);
        test.SetModuleChIndex(0);

        EXPECT_EQ(RunSteps(test), 1);
        // Compared as a ratio, since the values run from 10 ohm to 20 Mohm and no absolute
        // allowance would suit both ends.
        EXPECT_NEAR(test.DiffResistance / c.Ohms[0], 1, 1e-4);
        if (c.CheckSingleEnded) {
            EXPECT_NEAR(test.SingleEndedResistance / c.Ohms[1], 1, 1e-4);
        } else {
            // -1 marks a resistance that was not measured; 0 would not do, as it lies at the edge
            // of the permitted single-ended range.
            EXPECT_DOUBLE_EQ(test.SingleEndedResistance, -1) << "not measured";
        }
        EXPECT_EQ(test.TestStatus(), tsDone);
        EXPECT_EQ(test.TestResult(), c.Result);
        // The single-ended measurement comes last and the routine does not switch back, so the
        // input type stays at 1 whenever that check ran.
        EXPECT_EQ(StationChannel().Amplifier().InputType, c.CheckSingleEnded ? 1 : 0) << "left as it is";
    }
}

// The status input is read with the board's channel on, where it should be closed, and off, where
// it should be open; passing needs both. An input stuck open misses only the first check and one
// stuck closed only the second. With 0.5 V of excitation the contact is not seen, so a good input
// gives the same picture as one stuck open.
TEST_F(MarokinAIRoutines, ClampIndicationIsClosedOnlyWithTheBoardChannelOn)
{
    // The board's clamp contact loops the excitation back to the status input while its channel
    // is on; the status input needs at least 1 V of excitation to see it.
    const struct {
        const char* Name;
        platform::station::TStationStatusFault Fault;
        double Excitation;
        bool Closed;
        bool Open;
        TTestResult Result;
    } cases[] = {
        {"a good status input", platform::station::ssfNone, 5, true, true, trPass},
        {"stuck open", platform::station::ssfStuckOpen, 5, false, true, trFail},
        {"stuck closed", platform::station::ssfStuckClosed, 5, true, false, trFail},
        {"too little excitation", platform::station::ssfNone, 0.5, false, true, trFail},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        // A new set for each case, so that a stuck input from an earlier row does not carry over.
        platform::station::TStationChannelErrors errors;
        errors.StatusFault = c.Fault;
        StationChannel().SetErrors(errors);
        TCurrentClampIndicationTest& test =
            FModule.AddCurrentClampIndicationTest(instruments::tbmCurrentClamp, c.Excitation, etUnipolar, 0);
        test.SetTestGroupType(tgAI);
        // Has to come before RunSteps, because the mode is set by the caller here and not left to
        // the steps.
        Board().SetMode(test.TestBoardMode); // the family's board mode for the test

        EXPECT_EQ(RunSteps(test), 1);
        // The two checks are compared one by one, since the result alone would not tell a
        // stuck-open input from a stuck-closed one.
        EXPECT_EQ(test.CloseCheck, c.Closed);
        EXPECT_EQ(test.OpenCheck, c.Open);
        EXPECT_EQ(test.TestStatus(), tsDone);
        EXPECT_EQ(test.TestResult(), c.Result);
        EXPECT_EQ(StationChannel().Amplifier().ExcitationType, QStringLiteral("UNIPOLAR"));
        EXPECT_DOUBLE_EQ(StationChannel().ExcitationOutput(), 0) << "the excitation is switched off again";
    }
}

} // namespace
} // namespace velmora::procedure
