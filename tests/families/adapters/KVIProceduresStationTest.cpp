// The adapter measurement procedures against the station's instruments behind their real drivers:
// a shunt adapter on board channel 0 whose output the multimeter reads in the board's adapter
// mode, the calibrator's current driving it. What the calibrator was asked for shows in what the
// adapter put out (output = current x its shunt resistance).
#include "families/adapters/KVIChargeModules.h"
#include "families/adapters/KVITemperatureModules.h"
#include "families/adapters/KVIVoltageCurrentModules.h"
#include "families/adapters/MaroKVIStatusHelperUnit.h"

#include "core/MessageDialogUnit.h"
#include "instruments/generators/SignalGenerator.h"
#include "instruments/testboard/DuvEziTestBoardUnit.h"
#include "procedure/AnalogGroupTestsUnit.h"
#include "procedure/ChargeTestsUnit.h"
#include "procedure/MarokinRoutineStation.h"
#include "procedure/TemperatureTestsUnit.h"

#include <QStringList>

#include <gtest/gtest.h>

#include <memory>

namespace velmora::families::adapters {
namespace {

namespace sim = velmora::platform::station;

// Records every message dialog and confirms it.
class TKVIRecordingDialogs : public core::IMessageDialogPlatform {
public:
    core::TModalResult ExecuteMessageDialog(const QString& AMessage, core::TMsgDlgType, const core::TMsgDlgButtons&) override
    {
        Shown << AMessage;
        return core::mrOk;
    }
    int ShowMessageBox(QObject*, const QString&, const QString&, int) override { return core::idOK; }
    QObject* ActiveForm() const override { return nullptr; }
    QString ApplicationTitle() const override { return QStringLiteral("Velmora"); }
    QStringList Shown;
};

constexpr double KVIStationShuntOhm = 0.2;

using KVIStationBase = procedure::proceduretests::MarokinRoutineStation;

class KVIProceduresOnTheStation : public KVIStationBase {
protected:
    void SetUp() override
    {
        KVIStationBase::SetUp();
        if (HasFatalFailure())
            return;
        sim::TStationAdapterSpec shunt;
        shunt.Kind = sim::sakShunt;
        shunt.Ratio = KVIStationShuntOhm;
        FStation->Routing().SetBoardAdapter(0, std::make_shared<sim::TStationAdapter>(shunt));
        FPreviousDialogs = core::InstallMessageDialogPlatform(&FDialogs);
        FAdapter.SetModuleIndex(0);
        FAdapter.InitModuleChannels();
    }
    void TearDown() override
    {
        core::InstallMessageDialogPlatform(FPreviousDialogs);
        KVIStationBase::TearDown();
    }

    // A DC current test of AUnit with ATurns turns through the adapter, its points APoints.
    procedure::TKVIDCCurrentTest& AddCurrentTest(const QString& AUnit, std::int32_t ATurns, std::initializer_list<double> APoints,
                                                 instruments::TTestBoardMode AMode = instruments::tbmKVI_AICurrent)
    {
        auto test = std::make_unique<procedure::TKVIDCCurrentTest>();
        test->InitKVIDCCurrentTest(100, 0, ATurns, AUnit);
        test->SetTestGroupType(procedure::tgAI);
        test->SetModuleChIndex(0);
        test->WithTestBoardMode(AMode);
        for (const double point : APoints)
            test->AddMeasurement(point);
        return FAdapter.AddTest(std::move(test));
    }
    // Runs ATest's single step through the module's dispatch.
    bool Perform(procedure::TSingleTest& ATest)
    {
        EXPECT_TRUE(FAdapter.FindCurrentTest(ATest, 0));
        return FAdapter.PerformCurrentTest();
    }

    TKVIRecordingDialogs FDialogs;
    core::IMessageDialogPlatform* FPreviousDialogs = nullptr;
    TKVI_10AModule FAdapter{nullptr};
};

TEST_F(KVIProceduresOnTheStation, CurrentPointsDriveTheCalibratorInAmperesPerTurn)
{
    const struct {
        const char* Name;
        QString Unit;
        std::int32_t Turns;
        double Point;
        double Amperes; // what the calibrator must put through the adapter
    } cases[] = {
        {"18 mA", QStringLiteral("mA"), 1, 18, 0.018},
        {"-18 mA", QStringLiteral("mA"), 1, -18, -0.018},
        {"2 A", QStringLiteral("A"), 1, 2, 2},
        {"2 A through 10 turns", QStringLiteral("A"), 10, 2, 0.2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        procedure::TKVIDCCurrentTest& test = AddCurrentTest(c.Unit, c.Turns, {c.Point});
        EXPECT_TRUE(Perform(test));
        // Factor 1: the measured value is the adapter's output for the calibrator's current.
        EXPECT_NEAR(test.MeasGroup().SingleMeasurements.at(0).MeasuredValue, c.Amperes * KVIStationShuntOhm,
                    std::abs(c.Amperes) * KVIStationShuntOhm * 1e-4 + 2e-5);
    }
    // Every setting stayed on the low current output: no prompt.
    EXPECT_TRUE(FDialogs.Shown.isEmpty()) << FDialogs.Shown.join(QStringLiteral(" | ")).toStdString();
}

TEST_F(KVIProceduresOnTheStation, TheCurrentLeadsArePromptedOncePerChangeOfOutput)
{
    // The 5520A leaves its AUX terminals above 3 A: the 10 A points need the 20 A post, 1 A the
    // AUX post again.
    procedure::TKVIDCCurrentTest& test = AddCurrentTest(QStringLiteral("A"), 1, {10, -10, 1, -1, 0}, instruments::tbmAI);
    EXPECT_TRUE(Perform(test));
    EXPECT_EQ(FDialogs.Shown,
              (QStringList{QStringLiteral("Connection change is required to continue!\r\n\r\nConnect the current input "
                                          "to the calibrator 20A and AUX LO posts (HIGH current output)."),
                           QStringLiteral("Connection change is required to continue!\r\n\r\nConnect the current input "
                                          "to the calibrator AUX HI and AUX LO posts (LOW current output).")}));
    EXPECT_NEAR(test.MeasGroup().SingleMeasurements.at(0).MeasuredValue, 10 * KVIStationShuntOhm, 2e-3);
    EXPECT_NEAR(test.MeasGroup().SingleMeasurements.at(2).MeasuredValue, 1 * KVIStationShuntOhm, 2e-4);
}

// The shunt's output reaches the meter on the excitation bus in the current tests' own mode (the
// meter on the channel's excitation, the calibrator's current posts on the adapter) only while the
// carrier's input behind the adapter is the one on the channel's cable; otherwise the meter reads
// that input's own excitation.
TEST_F(KVIProceduresOnTheStation, TheShuntIsReadOnTheExcitationBusWhileItsCarrierInputIsOnTheCable)
{
    for (const bool wired : {false, true}) {
        SCOPED_TRACE(wired ? "carrier input on the cable" : "no carrier input");
        if (wired)
            FStation->Routing().SetBoardAdapterInput(0, 0);
        procedure::TKVIDCCurrentTest& test = AddCurrentTest(QStringLiteral("A"), 1, {2}, instruments::tbmExcVoltage);
        EXPECT_TRUE(Perform(test));
        EXPECT_NEAR(test.MeasGroup().SingleMeasurements.at(0).MeasuredValue, wired ? 2 * KVIStationShuntOhm : 0.0, 1e-3);
    }
}

// The common-mode test's connection (inputs tied to the calibrator, the meter on the excitation
// bus) puts the calibrator's voltage on the adapter's input as common mode: a 1:50 divider passes
// the station's 1e-5 common-mode leak of 100 V at 1 kHz.
TEST_F(KVIProceduresOnTheStation, TheCommonModeTestDrivesTheAdaptersInput)
{
    sim::TStationAdapterSpec divider;
    divider.Kind = sim::sakVoltage;
    divider.Ratio = 0.02;
    FStation->Routing().SetBoardAdapter(0, std::make_shared<sim::TStationAdapter>(divider));
    FStation->Routing().SetBoardAdapterInput(0, 0);
    instruments::TDuvEziTestBoard& board = *FDevices.TestBoard();
    board.Reset();
    board.SetMode(instruments::tbmKVI_CMR);
    board.EnableChannel(0);
    board.Apply();
    FDevices.SigGen()->SetACVoltage(100, 1000);
    FDevices.SigGen()->EnterOperateMode();
    EXPECT_NEAR(FStation->Routing().MeterInput(sim::smfACVoltage), 100 * 1e-5 * 0.02, 1e-9);
    FDevices.SigGen()->SetACVoltage(0, 0);
}

// The adapters that keep a configuration of their own, on board channel 0 with their controller
// answering call 273: a command the controller misses (no answer, nothing done) ends the step
// with the test failed; the same step on a controller that confirms goes on.
class KVIConfiguredAdaptersOnTheStation : public KVIStationBase {
protected:
    void SetUp() override
    {
        KVIStationBase::SetUp();
        FPreviousDialogs = core::InstallMessageDialogPlatform(&FDialogs);
    }
    void TearDown() override
    {
        core::InstallMessageDialogPlatform(FPreviousDialogs);
        KVIStationBase::TearDown();
    }
    std::shared_ptr<sim::TStationAdapter> PlugAdapter(sim::TStationAdapterKind AKind, int AController, double AOffset = 0)
    {
        sim::TStationAdapterSpec spec;
        spec.Kind = AKind;
        spec.Controller = AController;
        spec.Offset = AOffset;
        auto adapter = std::make_shared<sim::TStationAdapter>(spec);
        FStation->Routing().SetBoardAdapter(0, adapter);
        return adapter;
    }

    TKVIRecordingDialogs FDialogs;
    core::IMessageDialogPlatform* FPreviousDialogs = nullptr;
};

// The charge adapter's drift test: two configuration writes, then the charge reset (two more).
// Missing the first write fails it on WriteConfig, missing the reset's fails it on ChargeReset;
// a confirming controller lets it measure (no drift on the shorted input: passed).
TEST_F(KVIConfiguredAdaptersOnTheStation, TheChargeAdapterFailsItsTestOnAnUnconfirmedWriteOrReset)
{
    const struct {
        const char* What;
        sim::TStationControllerFault Fault;
        bool Passes;
    } cases[] = {
        {"every command confirmed", {}, true},
        {"the first configuration write missed (WriteConfig)", {138, 0, 1}, false},
        {"the second configuration write missed (WriteConfig)", {138, 1, 1}, false},
        {"the charge reset's first write missed (ChargeReset)", {138, 2, 1}, false},
        {"the charge reset's second write missed (ChargeReset)", {138, 3, 1}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.What);
        auto adapter = PlugAdapter(sim::sakCharge, 1);
        adapter->SetControllerFault(c.Fault);
        TKVI_CHG_DC_Module module(nullptr);
        module.SetModuleIndex(0);
        module.InitModuleChannels();
        auto& test = module.AddTest(std::make_unique<procedure::TChargeDriftTest>());
        test.InitChargeDriftTest(0, QStringLiteral("500000 pC"), 1, 0, 1000).WithIntervalTime(1000);
        test.SetTestGroupType(procedure::tgCharge);
        test.SetModuleChIndex(0);
        ASSERT_TRUE(module.FindCurrentTest(test, 0));
        EXPECT_TRUE(module.PerformCurrentTest());
        EXPECT_EQ(test.TestStatus(), procedure::tsDone);
        EXPECT_EQ(test.TestResult(), c.Passes ? procedure::trPass : procedure::trFail);
        if (c.Passes) {
            EXPECT_NE(adapter->ChargeConfig(), 0) << "the configuration reached the adapter";
        }
    }
}

// The universal temperature adapter's check selects the test's thermocouple type (T) in its
// prepare step: a controller that misses the selection fails the test in the first step, before
// any reading; one that confirms it goes on to the next point.
TEST_F(KVIConfiguredAdaptersOnTheStation, TheUniversalTemperatureAdapterFailsItsCheckOnAnUnconfirmedRange)
{
    const std::int32_t typeT = TKVIStatusTHUHelper::RangeIndexToAdapterRangeIndex(
        TKVIStatusTHUHelper::ScalingTypeToAdapterRangeIndex(instruments::sstTypeT));
    for (const bool missed : {false, true}) {
        SCOPED_TRACE(missed ? "the range selection missed (SetRangeIndex)" : "the range selection confirmed");
        auto adapter = PlugAdapter(sim::sakThermocouple, 2);
        adapter->SetControllerFault(missed ? sim::TStationControllerFault{typeT, 0, -1} : sim::TStationControllerFault{});
        TKVI_THUModule module(nullptr);
        module.SetModuleIndex(0);
        module.InitModuleChannels();
        module.SetCalibrationStep(procedure::csCheck);
        auto& test = module.AddTest(std::make_unique<procedure::TTemperatureTest>());
        test.ScalingType = instruments::sstTypeT;
        test.AddMeasPoint(0, 1, 0);
        test.AddMeasPoint(100, 1, 0);
        test.SetTestGroupType(procedure::tgTC);
        test.SetModuleChIndex(0);
        ASSERT_TRUE(module.FindCurrentTest(test, 0));
        module.PrepareCurrentTest();
        EXPECT_EQ(adapter->TemperatureRangeCode(), missed ? 1 : typeT);
        EXPECT_EQ(module.PerformCurrentTest(), missed);
        if (missed) {
            EXPECT_EQ(test.TestStatus(), procedure::tsDone);
            EXPECT_EQ(test.TestResult(), procedure::trFail);
        } else {
            EXPECT_NE(test.TestStatus(), procedure::tsDone);
        }
    }
}

// The universal temperature adapter's adjustment stores the -1 mV and 5 mV readings and the
// temperature in the adapter, each selected range and stored value read back: a controller that
// misses a range selection or a value store fails the test; one that confirms every command
// passes it, its output offset (a reading that is no whole number of microvolts) stored as the
// adapter keeps it.
TEST_F(KVIConfiguredAdaptersOnTheStation, TheUniversalTemperatureAdjustmentFailsOnAnUnconfirmedRangeOrValue)
{
    const struct {
        const char* What;
        sim::TStationControllerFault Fault;
        bool Passes;
    } cases[] = {
        {"every command confirmed", {}, true},
        {"the -1 mV range selection missed (SetRangeIndex)", {9, 0, -1}, false},
        {"the first voltage store missed (SetCalibrationValue)", {34, 0, 1}, false},
        {"the temperature store missed (SetCalibrationValue)", {32, 0, -1}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.What);
        auto adapter = PlugAdapter(sim::sakThermocouple, 2, 0.0003217);
        adapter->SetControllerFault(c.Fault);
        TKVI_THUModule module(nullptr);
        module.SetModuleIndex(0);
        module.InitModuleChannels();
        module.SetCalibrationStep(procedure::csAdjustment);
        module.SensorScaling().SetScalingType(instruments::sstTypeT);
        auto& test = module.AddTest(std::make_unique<procedure::TTemperatureAdjustTest>());
        test.ScalingType = instruments::sstTypeT;
        test.AddMeasPoint(0, 100, 0);
        test.SetTestGroupType(procedure::tgTC);
        test.SetModuleChIndex(0);
        ASSERT_TRUE(module.FindCurrentTest(test, 0));
        EXPECT_TRUE(module.PerformCurrentTest());
        EXPECT_EQ(test.TestStatus(), procedure::tsDone);
        EXPECT_EQ(test.TestResult(), c.Passes ? procedure::trPass : procedure::trFail);
    }
}

} // namespace
} // namespace velmora::families::adapters
