// The Tavren test device's hooks and the module base's analog-input steps, run by the engine
// against the station: what the calibrator was told, how long each hook waited, which setups the
// DAQ application loaded, what the board did, the amplifiers' shorts and rates, and the operator's
// wiring prompts.
#include "TavrenStation.h"

#include "core/VelmoraUtils.h"
#include "procedure/AnalogGroupTestsUnit.h"
#include "procedure/AnalogMeasurementGroupTestUnit.h"
#include "procedure/TestKindsUnit.h"

#include <gtest/gtest.h>

namespace velmora::families::ethercat::ethercattests {
namespace {

using namespace velmora::procedure;

TEST_F(TavrenStation, AnAITestStepsThroughItsReferencesAndWaitsLongerOnTheShortedInput)
{
    TAITest* test = nullptr;
    AddModule([&](TTavrenStationModule& AModule) {
        test = &AModule.AddAITest(0, 10000, 0, 0.9);
        test->WithTestWaitTime(300);
    });
    FDevice->PrepareDevice(csCheck);
    ASSERT_NE(test, nullptr);
    ASSERT_EQ(test->MeasGroup().NumOfMeasurements(), 3);
    RunGroup(tgAI);

    const std::int64_t w = test->GetWaitTime();
    const std::int64_t d = 6; // 60000 / 10000 S/s
    const auto after = Records(QStringLiteral("After"));
    ASSERT_EQ(after.size(), 4u) << "three references and the shorted input";
    for (int step = 0; step < 3; ++step) {
        SCOPED_TRACE(step);
        EXPECT_EQ(after[std::size_t(step)].Waits, std::vector<std::int64_t>{w + d + 300});
        const double reference = test->MeasGroup().SingleMeasurements[std::size_t(step)].Reference;
        EXPECT_TRUE(after[std::size_t(step)].CalibratorCommands.contains(QStringLiteral("OUT %1V").arg(reference)))
            << after[std::size_t(step)].CalibratorCommands.join(QLatin1Char('|')).toStdString();
        EXPECT_FALSE(after[std::size_t(step)].Shorts.at(0));
    }
    EXPECT_EQ(after[3].Waits, std::vector<std::int64_t>{core::Round(1.5 * w) + d + 300});
    // The last reference was 0 V: the calibrator already gives 0 and is told nothing.
    EXPECT_FALSE(after[3].CalibratorCommands.join(QLatin1Char('|')).contains(QLatin1Char('V')))
        << after[3].CalibratorCommands.join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(after[3].Shorts.at(0)) << "the module's internal short in the last step";
    EXPECT_FALSE(FStation->Channel(0).Amplifier().Short) << "released after the reading";
    EXPECT_FALSE(after[0].BoardModules.isEmpty()) << "the input is switched to the calibrator";
    EXPECT_EQ(test->TestStatus(), tsDone);
    EXPECT_NE(test->TestResult(), trFail) << "the station's input read what the calibrator gave";
}

TEST_F(TavrenStation, AThermocoupleConnectorTestDrivesTemperaturesOfTypeXWithoutTheRateDelay)
{
    TAITest* test = nullptr;
    AddModule([&](TTavrenStationModule& AModule) {
        test = &AModule.AddAITest(0, 10000, 0, 0.1);
        test->UseTHConnector = true;
    });
    FDevice->PrepareDevice(csCheck);
    ASSERT_NE(test, nullptr);
    for (int step = 0; step < 3; ++step) {
        FDevice->BeforePrepareCurrentTest(*test, step);
        FDevice->AfterPrepareCurrentTest(*test, step);
    }
    const auto after = Records(QStringLiteral("After"));
    ASSERT_EQ(after.size(), 3u);
    EXPECT_TRUE(after[0].CalibratorCommands.contains(QStringLiteral("TC_TYPE X")))
        << after[0].CalibratorCommands.join(QLatin1Char('|')).toStdString();
    for (int step = 0; step < 3; ++step) {
        SCOPED_TRACE(step);
        const double reference = test->MeasGroup().SingleMeasurements[std::size_t(step)].Reference;
        // Type X is the calibrator's linear output of 10 uV per degree: the driver scales by 1e5.
        EXPECT_TRUE(after[std::size_t(step)].CalibratorCommands.contains(
            QStringLiteral("OUT %1CEL").arg(reference * 100000)))
            << after[std::size_t(step)].CalibratorCommands.join(QLatin1Char('|')).toStdString();
        EXPECT_FALSE(after[std::size_t(step)].CalibratorCommands.contains(QStringLiteral("OUT %1V").arg(reference)));
        EXPECT_EQ(after[std::size_t(step)].Waits, std::vector<std::int64_t>{test->GetWaitTime()});
    }
}

TEST_F(TavrenStation, WithoutTheBoardTheDeviceUsesTheCalibratorProjectAndTheAITestEndsWithoutAShortStep)
{
    TAITest* test = nullptr;
    TTavrenStationModule& module = AddModule([&](TTavrenStationModule& AModule) { test = &AModule.AddAITest(0, 10000, 0, 0.9); });
    module.NeedsBoard = false;
    FDevice->PrepareDevice(csCheck);
    EXPECT_EQ(FDevice->GetDefaultProject(), QStringLiteral("CalibratorProject.vzp"));
    EXPECT_EQ(FDevice->GetDefaultSetup(), QStringLiteral("Empty"));
    RunGroup(tgAI);
    const auto after = Records(QStringLiteral("After"));
    ASSERT_EQ(after.size(), 3u) << "the last step is N - 1";
    for (const THookRecord& record : after) {
        EXPECT_TRUE(record.BoardModules.isEmpty()) << record.Step;
        EXPECT_FALSE(record.Shorts.at(0)) << record.Step;
    }
    EXPECT_EQ(test->TestStatus(), tsDone);
    for (const THookRecord& record : Records(QStringLiteral("Before")))
        EXPECT_EQ(record.BoardMode, instruments::tbmNone) << "no board mode is set without the board";

    NewDevice();
    AddModule([](TTavrenStationModule&) {});
    FDevice->PrepareDevice(csCheck);
    EXPECT_EQ(FDevice->GetDefaultProject(), QStringLiteral("TavrenProject.vzp"));
    EXPECT_EQ(FDevice->GetDefaultSetup(), QStringLiteral("Testboard"));
}

TEST_F(TavrenStation, ModuleShortAndChannelRatesFollowTheModulesAnswers)
{
    // The module's channels take the lowest rate of the step, the DAQ application's own included.
    const struct {
        double AppRate;
        std::int32_t Expected;
    } cases[] = {{10000, 1000}, {100, 100}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.AppRate);
        NewDevice();
        std::vector<TAITest*> tests;
        TTavrenStationModule& module = AddModule([&](TTavrenStationModule& AModule) {
            for (std::int32_t ch = 0; ch < 3; ++ch)
                tests.push_back(&AModule.AddAITest(0, 1000, ch, 0.9));
        });
        module.InternalShort = false;
        module.MarokinShort = true;
        module.ChannelSRDiv = true;
        FDevice->PrepareDevice(csCheck);
        ASSERT_EQ(tests.size(), 3u);
        Marokin().SampleRate(c.AppRate);
        ASSERT_TRUE(module.FindCurrentTest(*tests[0], 0));
        ASSERT_EQ(module.ModuleTests().size(), 3u) << "the three channels share the step";
        module.PrepareCurrentTest();
        const platform::station::TSimulatedMarokinPtr app = FStation->App();
        ASSERT_TRUE(app);
        for (std::int32_t ch = 0; ch < 4; ++ch)
            EXPECT_EQ(Marokin().GetChannelSamplerate(app->AnalogInputs().at(std::size_t(ch))), c.Expected)
                << "channel " << ch;

        // The short step waits for the acquisition the short command restarts, once.
        Marokin().MeasureMode();
        const auto statusCalls = [&] { return app->Calls().count(QStringLiteral("IDataObject.AcquisitionStatus")); };
        app->ClearCalls();
        ASSERT_TRUE(module.FindCurrentTest(*tests[0], 3));
        module.PrepareCurrentTest();
        EXPECT_FALSE(FStation->Channel(0).Amplifier().Short);
        EXPECT_FALSE(FStation->Channel(1).Amplifier().Short);
        EXPECT_TRUE(FStation->Channel(2).Amplifier().Short) << "one short command, on the last channel";
        EXPECT_EQ(statusCalls(), 1);
        Marokin().ChSetupMode();
    }
}

TEST_F(TavrenStation, AnInternalShuntReferenceDrivesTheCalibratorInAmperesNegatedOnTheAuxiliaryInput)
{
    const struct {
        instruments::TTestBoardMode Mode;
        const char* Command;
    } cases[] = {{instruments::tbmAICurrent, "OUT 0.01A"}, {instruments::tbmAICurrentAux, "OUT -0.01A"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Command);
        NewDevice();
        TInternalShuntCurrentTest* test = nullptr;
        AddModule([&](TTavrenStationModule& AModule) {
            test = &AModule.AddInternalShuntCurrentTest(0, QStringLiteral("20mA"), 10000, 1, 0.01, QStringLiteral("mA"));
            test->AddMeasurement(10);
            test->WithTestBoardMode(c.Mode);
        });
        FDevice->PrepareDevice(csCheck);
        FDevice->BeforePrepareCurrentTest(*test, 0);
        FDevice->AfterPrepareCurrentTest(*test, 0);
        const auto after = Records(QStringLiteral("After"));
        ASSERT_EQ(after.size(), 1u);
        EXPECT_TRUE(after[0].CalibratorCommands.contains(QString::fromLatin1(c.Command)))
            << after[0].CalibratorCommands.join(QLatin1Char('|')).toStdString();
    }
}

TEST_F(TavrenStation, CounterStepsLoadTheirSetupsAndEveryPerformStepGivesTheBoardSetupBack)
{
    AddModule([](TTavrenStationModule&) {});
    FDevice->PrepareDevice(csCheck);
    TCounterTest test;
    const char* setups[] = {"Tavren_CNT_In0.vzs", "Tavren_CNT_In1.vzs", "Tavren_CNT_Encoder.vzs"};
    const std::vector<std::int64_t> waits[] = {{1000, 1000}, {1000, 1000}, {1000, 10000}};
    for (int step = 0; step < 3; ++step) {
        SCOPED_TRACE(step);
        FDevice->BeforePrepareCurrentTest(test, step);
        const THookRecord before = Records(QStringLiteral("Before")).back();
        EXPECT_TRUE(before.LoadedSetup.endsWith(QLatin1String(setups[step]))) << before.LoadedSetup.toStdString();
        EXPECT_FALSE(before.SetupMode);
        EXPECT_EQ(before.Waits, waits[step]);
        EXPECT_EQ(FStation->TestBoard().EncoderTestEnabled(), step == 2);
        FDevice->AfterPrepareCurrentTest(test, step);
        FDevice->AfterPerformCurrentTest(test, step);
        const THookRecord performed = Records(QStringLiteral("Performed")).back();
        EXPECT_TRUE(performed.LoadedSetup.endsWith(QLatin1String("Testboard.vzs"))) << performed.LoadedSetup.toStdString();
        EXPECT_TRUE(performed.SetupMode);
        EXPECT_FALSE(FStation->TestBoard().EncoderTestEnabled());
    }
    EXPECT_EQ(FStation->TestBoard().CounterTestCount(), 2) << "the board counts on the two line steps";
}

// The prompts need a calibrator whose current terminals must be rewired (the 5700 family).
class TavrenStation5720 : public TavrenStation {
public:
    TavrenStation5720() { FCalibratorModel = QStringLiteral("5720A"); }

protected:
    // The engine's start and finish of one internal-shunt test with the tests' states around it.
    void StartAndFinish(TInternalShuntCurrentTest& ATest)
    {
        FDevice->BeforeStartCurrentTest(ATest, 0);
        ATest.StartTest();
        ATest.FinishTest(true);
        FDevice->AfterFinishCurrentTest(ATest, 0);
    }
    std::vector<TInternalShuntCurrentTest*> AddShuntTests(TTavrenStationModule*& AModule)
    {
        std::vector<TInternalShuntCurrentTest*> tests;
        AModule = &AddModule([&](TTavrenStationModule& AM) {
            for (std::int32_t ch = 0; ch < 2; ++ch) {
                auto& test = AM.AddInternalShuntCurrentTest(0, QStringLiteral("20mA"), 10000, 1, 0.01, QStringLiteral("mA"));
                test.WithTestBoardMode(instruments::tbmAICurrent);
                test.SetModuleChIndex(ch);
                tests.push_back(&test);
            }
        });
        FDevice->PrepareDevice(csCheck);
        return tests;
    }
};

TEST_F(TavrenStation5720, TwoInternalShuntTestsGetOneStartAndOneRestorePrompt)
{
    TTavrenStationModule* module = nullptr;
    const auto tests = AddShuntTests(module);
    ASSERT_EQ(tests.size(), 2u);
    StartAndFinish(*tests[0]);
    StartAndFinish(*tests[1]);
    ASSERT_EQ(FDialogs.size(), 2) << FDialogs.join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(FDialogs[0].contains(QStringLiteral("AUX-CURRENT-OUTPUT")));
    EXPECT_TRUE(FDialogs[1].endsWith(QStringLiteral("- Connect DUV-EZI INPUT- to Fluke calibrator OUTPUT-LO")));
    const QString warningOkAlarm = DialogDetail(core::mtWarning, core::TMsgDlgButtons{core::mbOK}, core::mrOk, core::sfAlarm);
    EXPECT_EQ(FDialogDetails, (QStringList{warningOkAlarm, warningOkAlarm}));
    EXPECT_TRUE(FDevice->InternalShuntTestsStarted());
    EXPECT_TRUE(FDevice->InternalShuntTestsFinished());
}

TEST_F(TavrenStation5720, AThirdGenerationBoardNeedsNoWiringPrompt)
{
    FDevices.DuvEziProps().SetDuvEziType(instruments::cbtDuvEzi3);
    TTavrenStationModule* module = nullptr;
    const auto tests = AddShuntTests(module);
    StartAndFinish(*tests[0]);
    StartAndFinish(*tests[1]);
    EXPECT_TRUE(FDialogs.isEmpty()) << FDialogs.join(QLatin1Char('|')).toStdString();
    EXPECT_FALSE(FDevice->InternalShuntTestsStarted());
    EXPECT_FALSE(FDevice->InternalShuntTestsFinished());
}

TEST_F(TavrenStation5720, ALowCurrentModuleGetsTheSensePromptAfterTheFiltersInsteadOfTheRestorePrompt)
{
    TTavrenStationModule* module = nullptr;
    const auto tests = AddShuntTests(module);
    module->LowCurrent = true;
    StartAndFinish(*tests[0]);
    StartAndFinish(*tests[1]);
    ASSERT_EQ(FDialogs.size(), 1) << "the start prompt only";
    EXPECT_FALSE(FDevice->InternalShuntTestsFinished());
    FDevice->AfterFinishTestGroupModules(tgFilters);
    ASSERT_EQ(FDialogs.size(), 2);
    EXPECT_EQ(FDialogs[1], QStringLiteral("Connection change is required to continue!\r\n\r\n"
                                          "- Connect DUV-EZI SENSE+ to Fluke calibrator SENSE-HI\r\n"
                                          "- Connect DUV-EZI SENSE- to Fluke calibrator SENSE-LO"));
    EXPECT_EQ(FDialogDetails[1], DialogDetail(core::mtWarning, core::TMsgDlgButtons{core::mbOK}, core::mrNone, core::sfNone));
}

} // namespace
} // namespace velmora::families::ethercat::ethercattests
