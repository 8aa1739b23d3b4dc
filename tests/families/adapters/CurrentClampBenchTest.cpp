// The clamp currents on the station through the program's own drivers: the DC test's calibrator
// current per turn and its prompt for the 20 A output before the calibrator goes to operate; the
// high-current bench with the main supply on its pseudo-terminal, the H-bridge on the DAQ
// application's outputs, the clamp module's trigger output and the two 34410A multimeters reading
// the same instant; a trigger device the application does not list fails the step with the
// channel list released.
#include "families/adapters/CurrentClampHighCurrent.h"
#include "families/adapters/CurrentClampModels.h"
#include "families/adapters/CurrentClampTestDevice.h"

#include "core/MessageDialogUnit.h"
#include "core/runtime/Exception.h"
#include "procedure/AnalogGroupTestsUnit.h"
#include "procedure/HighCurrentTestUnit.h"
#include "platform/station/instruments/SimulatedAgilentMultimeter.h"
#include "platform/station/instruments/SimulatedFlukeCalibrator.h"
#include "instruments/generators/SignalGenerator.h"
#include "instruments/multimeters/Multimeter.h"
#include "instruments/uncertainty/ExtDevicesUncertainties.h"
#include "platform/station/StationHighCurrentBench.h"
#include "platform/station/instruments/SimulatedTDKLambdaSupply.h"
#include "procedure/MarokinRoutineStation.h"
#include "support/StationCatchUp.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <thread>

namespace velmora::families::adapters {
namespace {

namespace sim = velmora::platform::station;

// A point of a high-current test: the set current (A), the polarity, a zero point.
struct TBenchPoint {
    double Current;
    procedure::TElectricalPolarity Polarity;
    bool Zero;
};

// A clamp DC test of APoints read through a 1 ohm shunt and a 1000:1 ratio, 1 % and 0.1 A.
std::unique_ptr<procedure::TCurrentClampDCTest> BenchTest(const std::vector<TBenchPoint>& APoints)
{
    auto test = std::make_unique<procedure::TCurrentClampDCTest>();
    test->MeasurementGroup().InitEmptyMeasGroup(0.01, 0.1, QStringLiteral("A"));
    for (const TBenchPoint& point : APoints)
        test->AddMeasurement(point.Current, point.Polarity, point.Zero);
    test->SetHasNOLVO(true);
    test->SetNOLVOShuntResistance(1.0);
    test->SetNOLVOTransducerConversionRatio(1000.0);
    return test;
}

constexpr auto Pos = procedure::epPositive;
constexpr auto Neg = procedure::epNegative;

// The bench clock, hurried where the drivers poll: a sleep of 1 ms (a driver waiting for an
// answer, or for a multi-line answer to fall silent) moves the time by 25 ms; longer sleeps move it
// by their length. Time moves only once the bench's instruments have taken in what the drivers
// sent (the supply's commands are written without waiting for it), then each sleep lasts at most
// 2 ms for real.
class TClampBenchClock : public core::IClock {
public:
    std::int64_t NowMs() override { return FNow.load(); }
    void SleepMs(std::int64_t AMilliseconds) override
    {
        testsupport::LetTheStationCatchUp();
        FNow += AMilliseconds > 1 ? AMilliseconds : 25;
        std::this_thread::sleep_for(std::chrono::milliseconds(AMilliseconds > 1 ? 2 : 1));
    }

private:
    std::atomic<std::int64_t> FNow{1000};
};

class CurrentClampBench : public procedure::proceduretests::TMarokinRoutineStation<TClampBenchClock, 1000> {
protected:
    void SetUp() override
    {
        TMarokinRoutineStation::SetUp();
        if (HasFatalFailure())
            return;
        sim::TStationHighCurrentBenchOptions options;
        options.TimeSource = [] { return core::NowMs(); };
        options.TransducerRatio = FTransducerRatio;
        options.ClampRatio = 1000;
        options.ClampShunt = 1;
        options.ClampGainError = FClampGainError;
        FBench = std::make_unique<sim::TStationHighCurrentBench>(options);
        ASSERT_TRUE(FBench->Start(*FStation));
        FOptions.SetInternalModeEnabled(true);
        FOptions.SetCalibrationMode(core::cmHighCurrent);
        // The bench has no AC current source.
        FHighCurrent.ChromaSigGenProps().SetUsed(false);
        FHighCurrent.TDKLambdaMainSigGenProps().SetUsed(true);
        FHighCurrent.TDKLambdaMainSigGenProps().SetComPort(FBench->SupplyPort());
        FHighCurrent.RefMultimeterProps().SetUsed(true);
        FHighCurrent.RefMultimeterProps().SetIPAddress(FBench->ReferenceMultimeterAddress());
        FHighCurrent.UUTMultimeterProps().SetUsed(true);
        FHighCurrent.UUTMultimeterProps().SetIPAddress(FBench->UUTMultimeterAddress());
        FHighCurrent.SetClampTriggerDeviceSerial(FBench->DeviceSerial());
        // The station's transducer as the set describes it: 1680:1 into 0.5 ohm read as the
        // 2000:1 model with its calibrated shunt value.
        FHighCurrent.ReferenceNolvo().SetModelType(instruments::TReferenceNolvo::ModelType2000N);
        FHighCurrent.ReferenceNolvo().SetShunt(0.5 * 2000 / 1680);
        FHighCurrent.ApplySettings();
        instruments::SetHighCurrentExternalDevices(&FHighCurrent);
        ASSERT_NE(FHighCurrent.TDKLambdaMainSignalGenerator(), nullptr);
        ASSERT_NE(FHighCurrent.ReferenceMultimeter(), nullptr);
        ASSERT_NE(FHighCurrent.UUTMultimeter(), nullptr);
        ASSERT_TRUE(FHighCurrent.ReferenceMultimeter()->IsConnected());
        ASSERT_TRUE(FHighCurrent.UUTMultimeter()->IsConnected());
        FHighCurrent.TDKLambdaMainSignalGenerator()->Initialize();
        FModule = std::make_unique<ZEDUDED1000A>(nullptr);
    }
    void TearDown() override
    {
        FModule.reset();
        instruments::SetHighCurrentExternalDevices(nullptr);
        FBench.reset();
        TMarokinRoutineStation::TearDown();
    }

    // One triggered pair of readings at ACurrent A with the bridge in AMode, as the clamp's step
    // takes it: trigger low, both meters armed, bridge, source on, the edge, the readings, source off.
    std::pair<double, double> TriggeredPair(double ACurrent, instruments::THBridgeMode AMode)
    {
        instruments::TSignalGenerator& source = *FHighCurrent.TDKLambdaMainSignalGenerator();
        FModule->SetTriggerOutputLow();
        FHighCurrent.ReferenceMultimeter()->ConfigureExtTriggerDCValue(QStringLiteral("1"));
        FHighCurrent.UUTMultimeter()->ConfigureExtTriggerDCValue(QStringLiteral("1"));
        ClampSetHBridge(AMode);
        source.SetVoltage(2);
        source.SetCurrent(ACurrent);
        source.EnterOperateMode();
        FModule->SetTriggerOutputHigh();
        const double reference = FHighCurrent.ReferenceMultimeter()->GetExtTriggeredDCValue();
        const double uut = FHighCurrent.UUTMultimeter()->GetExtTriggeredDCValue();
        source.EnterStandbyMode();
        return {reference, uut};
    }

    // Adds ATest to the module's plan and runs its steps with the device's hooks around each, as
    // the engine does, until the module answers that the test is finished; the bridge changes of
    // each step (counted on the relays' outputs) and the step answers.
    std::vector<int> RunSteps(std::unique_ptr<procedure::TCurrentClampDCTest> ATest, std::vector<bool>* AAnswers = nullptr)
    {
        procedure::TCurrentClampDCTest& test = FModule->AddTest(std::move(ATest));
        TCurrentClampTestDevice device(nullptr);
        std::vector<int> changes;
        bool done = false;
        for (std::int32_t step = 0; !done && step < 20; ++step) {
            EXPECT_TRUE(FModule->FindCurrentTest(test, step));
            device.BeforePrepareCurrentTest(test, step);
            device.AfterPrepareCurrentTest(test, step);
            const int before = BridgeWrites();
            done = FModule->PerformCurrentTest();
            changes.push_back(BridgeWrites() - before);
            if (AAnswers)
                AAnswers->push_back(done);
            device.AfterPerformCurrentTest(test, step);
        }
        device.AfterFinishTestGroupModules(procedure::tgHC);
        return changes;
    }
    // The points of the module's last test.
    std::vector<procedure::THighCurrentMeasurement> Points() const
    {
        const auto* test = dynamic_cast<const procedure::TCurrentClampDCTest*>(FModule->Tests().back().get());
        return test ? test->MeasurementGroup().SingleMeasurements() : std::vector<procedure::THighCurrentMeasurement>{};
    }
    // Whether the supply's output goes off within 2 s of real time (the driver writes its commands
    // without waiting for the supply to take them).
    bool SupplyGoesOff() const
    {
        for (int i = 0; i < 400 && FBench->Supply().IsOutputOn(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        return !FBench->Supply().IsOutputOn();
    }
    // The writes the program made to the bridge's relays so far.
    int BridgeWrites() const { return FBench->RelayWrites(); }

    double FTransducerRatio = 1680;
    // Within the transducer check's 0.01 % and 0.1 A.
    double FClampGainError = 0.00005;
    instruments::THighCurrentExternalDevices FHighCurrent;
    std::unique_ptr<sim::TStationHighCurrentBench> FBench;
    std::unique_ptr<ZEDUDED1000A> FModule;
};

TEST_F(CurrentClampBench, TheDCTestSuppliesThePointPerTurnAndAsksForTheHighOutputBeforeOperate)
{
    TCurrentClampTestModule module(nullptr, *CurrentClampModelClassByName(QStringLiteral("TKVClamp200DC")));
    module.InitAIScaling();
    ASSERT_DOUBLE_EQ(module.AIFactor(), 100) << "-400..400 A over -4..4 V";
    procedure::TKVIDCCurrentTest test;
    // 10 A and 100 A through ten turns: 1 A on the low output, then 10 A on the 20 A output (the
    // points go into the group as a plan's would; the test's own check takes the calibrator's
    // 20 A limit for the point itself).
    test.InitKVIDCCurrentTest(0.01, 0.1, 10, QStringLiteral("A"));
    test.MeasGroup().AddMeasurement(10);
    test.MeasGroup().AddMeasurement(100);
    struct TPrompt {
        QString Text;
        double Current;
        int OperatesBefore;
    };
    std::vector<TPrompt> prompts;
    // The calibrator's DC current known to 0.003 A (the shipped tables list no DC current rows).
    instruments::TSignalGeneratorUncertainties& calibratorTable = FDevices.SigGen()->Uncertainties();
    calibratorTable.DCCurrentUncert().clear();
    calibratorTable.DCCurrentUncert().push_back(std::make_unique<instruments::TDCCurrentUncertainty>());
    calibratorTable.DCCurrentUncert().back()->MaxRange = 21;
    calibratorTable.DCCurrentUncert().back()->AbsUncert = 0.003;
    calibratorTable.SetOutputConfidenceLevel(calibratorTable.InputConfidenceLevel());
    // The clamp's output as the multimeter sees it: 0.25 V, which the clamp's factor makes 25 A.
    FStation->Multimeter().SetMeasuredValueSource([](sim::TSimMultimeterFunction, std::int64_t) { return 0.25; });
    sim::TSimulatedFlukeCalibrator& calibrator = FStation->Calibrator();
    calibrator.ClearReceivedCommands();
    const auto operates = [&calibrator] { return int(calibrator.ReceivedCommands().filter(QStringLiteral("OPER")).size()); };
    core::SetMessageDialogHook([&](const QString& AMessage, core::TMsgDlgType, const core::TMsgDlgButtons&,
                                   core::TModalResult ADefault, core::TSoundFile) {
        prompts.push_back({AMessage, calibrator.Output().Value, operates()});
        return ADefault;
    });
    EXPECT_TRUE(module.PerformDCCurrentTest(test));
    core::SetMessageDialogHook({});
    ASSERT_EQ(prompts.size(), 1u);
    EXPECT_EQ(prompts[0].Text, QStringLiteral("Please make a connection to HIGH current output (20A)."));
    EXPECT_DOUBLE_EQ(prompts[0].Current, 10.0);
    EXPECT_EQ(prompts[0].OperatesBefore, 1) << "only the first point's";
    EXPECT_EQ(operates(), 2) << "the second point goes to operate after the prompt";
    EXPECT_FALSE(calibrator.Output().Operate) << "standby at the end";
    // The reading in amperes through the clamp's factor.
    for (const procedure::TASingleMeasurement& point : test.MeasGroup().SingleMeasurements)
        EXPECT_NEAR(point.MeasuredValue, 25.0, 1e-9) << point.Reference;
    // Each point's uncertainty: the calibrator's and the multimeter's in amperes (through the
    // clamp's factor) added in quadrature, as 0.003 A and 0.00004 V at factor 100 give 0.005 A.
    const double meter = FDevices.Multimeter()->LastUncertainty();
    ASSERT_TRUE(std::isfinite(meter) && meter > 0) << meter;
    EXPECT_DOUBLE_EQ(FDevices.SigGen()->LastUncertainty(), 0.003);
    for (const procedure::TASingleMeasurement& point : test.MeasGroup().SingleMeasurements)
        EXPECT_NEAR(point.Uncertainty, std::hypot(0.003, 100 * meter), 1e-12) << point.Reference;
}

TEST_F(CurrentClampBench, OneEdgeReadsTheReferenceAndTheClampAtTheSameCurrent)
{
    const struct {
        const char* Name;
        instruments::THBridgeMode Mode;
        double Sign;
    } cases[] = {{"high", instruments::hbmHigh, 1}, {"low", instruments::hbmLow, -1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        const int edges = FBench->TriggerEdges();
        const auto [reference, uut] = TriggeredPair(980, c.Mode);
        EXPECT_EQ(FBench->TriggerEdges(), edges + 1);
        // 980 A through 1680 turns into 0.5 ohm; through the clamp's 1000:1 into 1 ohm, 0.005 % high.
        EXPECT_NEAR(reference, c.Sign * 980.0 / 1680 * 0.5, 1e-6);
        EXPECT_NEAR(uut, c.Sign * 0.98 * 1.00005, 1e-7);
        EXPECT_TRUE(SupplyGoesOff());
    }
    // The bridge was switched with the source in standby every time.
    EXPECT_EQ(FBench->BridgeChangesInOperate(), 0);
    FHighCurrent.TDKLambdaMainSignalGenerator()->EnterOperateMode();
    ClampSetHBridge(instruments::hbmHigh);
    EXPECT_GT(FBench->BridgeChangesInOperate(), 0) << "a relay switched under current is counted";
    FHighCurrent.TDKLambdaMainSignalGenerator()->EnterStandbyMode();
    ClampResetHBridge();
    EXPECT_EQ(FBench->BridgeState(), sim::sbsOff);
}

TEST_F(CurrentClampBench, TheStepSwitchesTheBridgeOnlyWhenThePolarityChangesAndNeverUnderCurrent)
{
    std::vector<bool> answers;
    const std::vector<int> changes = RunSteps(BenchTest({{980, Pos, false}, {500, Pos, false}, {980, Neg, false}}), &answers);
    // High before the first point, nothing before the second, low before the third.
    ASSERT_EQ(changes.size(), 3u);
    EXPECT_GT(changes[0], 0);
    EXPECT_EQ(changes[1], 0);
    EXPECT_GT(changes[2], 0);
    EXPECT_EQ(answers, (std::vector<bool>{false, false, true}));
    EXPECT_EQ(FModule->Tests().back()->TestResult(), procedure::trPass);
    EXPECT_EQ(FBench->BridgeChangesInOperate(), 0);
    EXPECT_EQ(FBench->BridgeState(), sim::sbsOff) << "the group ends with the bridge off";
    EXPECT_TRUE(SupplyGoesOff());
    const std::vector<procedure::THighCurrentMeasurement> points = Points();
    ASSERT_EQ(points.size(), 3u);
    // The clamp's voltage through the 1 ohm shunt and 1000:1 (0.005 % high) follows the bridge;
    // the reference reading is signed by the polarity and gives the bus current.
    const double expected[] = {980, 500, -980};
    for (std::size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_NEAR(points[i].MeasuredValue, expected[i] * 1.00005, 1e-4);
        EXPECT_NEAR(points[i].VoltageReference, expected[i] / 1680 * 0.5, 1e-6);
        EXPECT_NEAR(points[i].CurrentReference, expected[i], 1e-3);
        EXPECT_GT(points[i].Uncertainty, 0);
        EXPECT_EQ(points[i].Pass, procedure::trPass) << points[i].PercOfTolerance << " % with " << points[i].Uncertainty;
    }
}

TEST_F(CurrentClampBench, TheFirstStepRampsInHundredAmpereStepsThenSetsThePoint)
{
    FBench->Supply().ClearReceivedCommands();
    RunSteps(BenchTest({{980, Pos, false}}));
    // The driver writes its commands without waiting for the supply to take them: wait up to 2 s
    // of real time for the point's current to arrive.
    QStringList currents;
    for (int i = 0; i < 400; ++i) {
        currents.clear();
        for (const QString& command : FBench->Supply().ReceivedCommands())
            if (command.startsWith(QLatin1String("CURR")) || command.startsWith(QLatin1String("OUTP")))
                currents << command;
        if (std::any_of(currents.cbegin(), currents.cend(), [](const QString& ACommand) {
                return ACommand.startsWith(QLatin1String("CURR"))
                       && std::fabs(ACommand.section(QLatin1Char(' '), 1).toDouble() - 980.0) < 1e-9;
            }))
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // The ramp 0 .. 900 A in operate, standby, then 980 A for the point (the supply may still take
    // its initialisation's commands after the clear: the ramp is found by its first current).
    const QString shown = currents.join(QStringLiteral(" | "));
    qsizetype k = 0;
    while (k < currents.size() && !currents[k].startsWith(QLatin1String("CURR")))
        ++k;
    ASSERT_GE(k, 1) << shown.toStdString();
    ASSERT_GE(currents.size(), k + 12) << shown.toStdString();
    EXPECT_EQ(currents[k - 1], QStringLiteral("OUTP:STAT ON")) << shown.toStdString();
    for (int i = 0; i < 10; ++i)
        EXPECT_NEAR(currents[k + i].section(QLatin1Char(' '), 1).toDouble(), 100.0 * i, 1e-9) << shown.toStdString();
    EXPECT_EQ(currents[k + 10], QStringLiteral("OUTP:STAT OFF")) << shown.toStdString();
    EXPECT_NEAR(currents[k + 11].section(QLatin1Char(' '), 1).toDouble(), 980.0, 1e-9) << shown.toStdString();
}

TEST_F(CurrentClampBench, AZeroPointArmsTheSmallRangeAndTheSourceIsOffAtTheEdge)
{
    FBench->ReferenceMultimeter().ClearReceivedCommands();
    RunSteps(BenchTest({{980, Pos, false}, {980, Pos, true}}));
    const std::vector<procedure::THighCurrentMeasurement> points = Points();
    ASSERT_EQ(points.size(), 2u);
    EXPECT_NEAR(points[1].MeasuredValue, 0.0, 1e-9) << "no current at the edge";
    EXPECT_NEAR(points[1].VoltageReference, 0.0, 1e-9);
    EXPECT_EQ(points[1].Pass, procedure::trPass);
    const QStringList ranges = FBench->ReferenceMultimeter().ReceivedCommands().filter(QStringLiteral("VOLT:RANGE "));
    EXPECT_EQ(ranges, (QStringList{QStringLiteral("VOLT:RANGE 1"), QStringLiteral("VOLT:RANGE 0.001")}));
}

// A reference transducer wired the other way round.
class CurrentClampBenchTurnedRound : public CurrentClampBench {
protected:
    CurrentClampBenchTurnedRound() { FTransducerRatio = -1680; }
};

TEST_F(CurrentClampBenchTurnedRound, TheReferenceReadsWithThePointsPolarity)
{
    // -0.2917 V at polarity 0 counts as +0.2917 V, +0.2917 V at polarity 1 as -0.2917 V.
    RunSteps(BenchTest({{980, Pos, false}, {980, Neg, false}}));
    const std::vector<procedure::THighCurrentMeasurement> points = Points();
    ASSERT_EQ(points.size(), 2u);
    EXPECT_NEAR(points[0].VoltageReference, 980.0 / 1680 * 0.5, 1e-6);
    EXPECT_NEAR(points[1].VoltageReference, -980.0 / 1680 * 0.5, 1e-6);
    EXPECT_EQ(points[0].Pass, procedure::trPass);
    EXPECT_EQ(points[1].Pass, procedure::trPass);
}

// A clamp 0.2 % high.
class CurrentClampBenchOutOfTolerance : public CurrentClampBench {
protected:
    CurrentClampBenchOutOfTolerance() { FClampGainError = 0.002; }
};

TEST_F(CurrentClampBenchOutOfTolerance, ThePointFailsAgainstTheReference)
{
    std::vector<bool> answers;
    RunSteps(BenchTest({{980, Pos, false}}), &answers);
    EXPECT_EQ(answers, std::vector<bool>{true});
    const std::vector<procedure::THighCurrentMeasurement> points = Points();
    ASSERT_EQ(points.size(), 1u);
    EXPECT_EQ(points[0].Pass, procedure::trFail);
    // 1.96 A off against 0.01 % of 980 A and 0.1 A: about 990 % of the tolerance.
    EXPECT_NEAR(points[0].PercOfTolerance, 1.96 / (0.098 + 0.1) * 100, 2);
    EXPECT_EQ(FModule->Tests().back()->TestResult(), procedure::trFail);
}

TEST_F(CurrentClampBench, ATriggerDeviceTheApplicationDoesNotListFailsAndReleasesTheList)
{
    FHighCurrent.SetClampTriggerDeviceSerial(QStringLiteral("D0FFFFFFFF"));
    for (const bool high : {false, true}) {
        SCOPED_TRACE(high);
        QString failure;
        try {
            if (high)
                FModule->SetTriggerOutputHigh();
            else
                FModule->SetTriggerOutputLow();
        } catch (const core::Exception& AError) {
            failure = AError.Message();
        }
        EXPECT_EQ(failure,
                  QStringLiteral("The trigger device \"D0FFFFFFFF\" is not in the DAQ application's device list."));
        EXPECT_FALSE(FDevices.Marokin().Channels().Acquired());
    }
    EXPECT_EQ(FBench->TriggerEdges(), 0);
}

// A run that raised in the middle of a step leaves the safe state to the device: the main source
// goes to standby and the bridge off.
TEST_F(CurrentClampBench, TheSafeStateAfterAFailedStepTurnsTheSourceAndTheBridgeOff)
{
    TCurrentClampTestDevice device(nullptr);
    procedure::TDeviceModule& transducer = device.AddModule(std::make_unique<ZEDUDED1000A>(nullptr));
    device.EnabledModules() = {&transducer};
    instruments::TSignalGenerator& source = *FHighCurrent.TDKLambdaMainSignalGenerator();
    ClampSetHBridge(instruments::hbmHigh);
    source.SetVoltage(2);
    source.SetCurrent(980);
    source.EnterOperateMode();
    for (int i = 0; i < 400 && std::fabs(FBench->BusCurrent() - 980) > 1e-6; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_NEAR(FBench->BusCurrent(), 980, 1e-6);
    device.EnterSafeState();
    EXPECT_TRUE(SupplyGoesOff());
    EXPECT_EQ(FBench->BridgeState(), sim::sbsOff);
}

} // namespace
} // namespace velmora::families::adapters
