// The rack's rewiring prompts around the internal-shunt current tests on the DAQ-application
// station: which calibrators and test boards need them, and one prompt before the first and one
// after the last of all modules' tests.
#include "core/MessageDialogUnit.h"
#include "families/network/PelmirXTestDevice.h"
#include "procedure/AnalogGroupTestsUnit.h"
#include "procedure/MarokinRoutineStation.h"

namespace velmora::families::network::networktests {
namespace {

using namespace velmora::procedure;

// A rack module whose check holds two internal-shunt tests on the calibrator's current output.
class TShuntRackModule : public TPelmirXTestModule {
public:
    // AShunts chooses between the two plans of PrepareCheck: internal-shunt tests, or one plain
    // analog-input test.
    TShuntRackModule(devices::TUnitUnderTest* AUUT, bool AShunts) : TPelmirXTestModule(AUUT), FShunts(AShunts) {}
    std::int32_t GetChannelCount() const override { return 1; }
    double GetRange(std::int32_t) const override { return 10; }
    std::int32_t GetRangeCount() const override { return 1; }
    void PrepareCheck() override
    {
        // Without shunts the plan still holds a test, so the prompt logic is called for a real
        // test and has to stay silent.
        if (!FShunts) {
            AddAITest(0, 10000, 0, 0.98);
            return;
        }
        // One test for each of the two shunt indexes, all on channel 0. Two tests per module are
        // needed to show that the prompts are not repeated from test to test.
        for (const std::int32_t shunt : {0, 1}) {
            auto& test = AddInternalShuntCurrentTest(shunt, QStringLiteral("20mA"), 10000, 0.03, 0.0061, QStringLiteral("mA"));
            test.WithTestBoardMode(instruments::tbmAICurrentAux);
            test.SetModuleChIndex(0);
            test.AddMeasurements({-18, 0, 18});
        }
    }

private:
    bool FShunts;
};

// The calibrator model is a template argument because it has to be known when the fixture is
// constructed. A string literal can't be used as such an argument, so the models are named arrays
// at namespace scope.
template <const char* AModel>
class PelmirXRewiringOn : public proceduretests::MarokinRoutineStation {
protected:
    // The model is set in the constructor because the base SetUp, which prepares the station, runs
    // after it.
    PelmirXRewiringOn() { this->FCalibratorModel = QString::fromLatin1(AModel); }
    void SetUp() override
    {
        proceduretests::MarokinRoutineStation::SetUp();
        // The hook takes the place of the message dialog and answers OK, so the run never waits
        // for an operator. The text goes to FDialogs, and type, default button and sound go to
        // FDetails at the same position.
        core::SetMessageDialogHook([this](const QString& AMessage, core::TMsgDlgType AType, const core::TMsgDlgButtons&,
                                          core::TModalResult ADefault, core::TSoundFile ASound) {
            FDialogs << AMessage;
            FDetails << QStringLiteral("%1/%2/%3").arg(int(AType)).arg(int(ADefault)).arg(int(ASound));
            return core::mrOk;
        });
    }
    void TearDown() override
    {
        // The hook captures this fixture, so it is removed first. The device goes next, before the
        // base class takes down the station whose unit it was built on.
        core::SetMessageDialogHook(nullptr);
        FDevice.reset();
        proceduretests::MarokinRoutineStation::TearDown();
    }
    // Two modules; every test of each started and finished in turn, the dialogs counted after each
    // test's start.
    std::vector<int> RunAll(bool AShunts)
    {
        // A new device for each run starts with its started and finished flags unset. FDialogs is
        // not cleared, so it collects the prompts of all runs in a test.
        FDevice = std::make_unique<TPelmirXTestDevice>(this->FUnit.get());
        for (int i = 0; i < 2; ++i) {
            auto module = std::make_unique<TShuntRackModule>(this->FUnit.get(), AShunts);
            module->SetModuleIndex(i);
            FDevice->AddModule(std::move(module));
        }
        // The plan has to be made before the loop, which walks the tests that this step adds to
        // the modules.
        FDevice->PrepareDevice(csCheck);
        std::vector<int> afterStart;
        for (TDeviceModule* module : FDevice->EnabledModules())
            for (const auto& test : module->Tests()) {
                FDevice->BeforeStartCurrentTest(*test, 0);
                // Counted after the call that may prompt before a test, and before the call that
                // may prompt after it. A prompt after the last test therefore does not show in the
                // returned numbers.
                afterStart.push_back(int(FDialogs.size()));
                test->StartTest();
                test->FinishTest(true);
                FDevice->AfterFinishCurrentTest(*test, 0);
            }
        return afterStart;
    }

    std::unique_ptr<TPelmirXTestDevice> FDevice;
    QStringList FDialogs;
    QStringList FDetails;
};

constexpr char Model5720[] = "5720A";
constexpr char Model5520[] = "5520A";
using PelmirXRewiring5720 = PelmirXRewiringOn<Model5720>;
using PelmirXRewiring5520 = PelmirXRewiringOn<Model5520>;
constexpr char Model5500[] = "5500A";
using PelmirXRewiring5500 = PelmirXRewiringOn<Model5500>;

TEST_F(PelmirXRewiring5720, TwoModulesGetOneBeforeAndOneAfterPrompt)
{
    ASSERT_EQ(this->FDevices.SigGen()->SupportsCurrentTerminalPostConfiguration(),
              instruments::TSignalGenerator::ctpcOutputLowSelectable);
    // Two modules with two tests give four starts. The first start raises the prompt count to 1
    // and the other three add nothing; the second prompt comes after the last test, which is why
    // the total below is 2.
    EXPECT_EQ(RunAll(true), (std::vector<int>{1, 1, 1, 1}));
    ASSERT_EQ(FDialogs.size(), 2);
    EXPECT_EQ(FDialogs[0], QStringLiteral("Connection change is required to continue!\r\n\r\n"
                                          "- Connect DUV-EZI SENSE+ to Fluke calibrator AUX-CURRENT-OUTPUT\r\n"
                                          "- Connect DUV-EZI SENSE- to Fluke calibrator OUTPUT-LO"));
    EXPECT_EQ(FDialogs[1], QStringLiteral("Connection change is required to continue!\r\n\r\n"
                                          "- Connect DUV-EZI SENSE+ to Fluke calibrator SENSE-HI\r\n"
                                          "- Connect DUV-EZI SENSE- to Fluke calibrator SENSE-LO"));
    // Warning with OK: the first defaults to OK with the alarm, the second has neither.
    EXPECT_EQ(FDetails, (QStringList{QStringLiteral("%1/%2/%3").arg(int(core::mtWarning)).arg(int(core::mrOk)).arg(int(core::sfAlarm)),
                                     QStringLiteral("%1/%2/%3").arg(int(core::mtWarning)).arg(int(core::mrNone)).arg(int(core::sfNone))}));
    EXPECT_TRUE(FDevice->InternalShuntTestsStarted());
    EXPECT_TRUE(FDevice->InternalShuntTestsFinished());
}

TEST_F(PelmirXRewiring5720, NoInternalShuntTestsNoPromptsAndAThirdGenerationBoardNothingAtAll)
{
    RunAll(false);
    EXPECT_TRUE(FDialogs.isEmpty());
    EXPECT_FALSE(FDevice->InternalShuntTestsStarted());
    // The board type is changed between the runs. This time the modules do have internal-shunt
    // tests, so the missing prompts and the unset flags come from the board alone.
    this->FDevices.DuvEziProps().SetDuvEziType(instruments::cbtDuvEzi3);
    RunAll(true);
    EXPECT_TRUE(FDialogs.isEmpty()) << FDialogs.join(QLatin1Char('|')).toStdString();
    EXPECT_FALSE(FDevice->InternalShuntTestsStarted());
    EXPECT_FALSE(FDevice->InternalShuntTestsFinished());
}

TEST_F(PelmirXRewiring5520, ACalibratorWithSenseTerminalsNeedsNoPromptButTheFlagsAreSet)
{
    ASSERT_EQ(this->FDevices.SigGen()->SupportsCurrentTerminalPostConfiguration(), instruments::TSignalGenerator::ctpcSense);
    // The flags follow the tests, not the prompts: they are set here although nothing is asked.
    // With the third-generation board they stay unset.
    RunAll(true);
    EXPECT_TRUE(FDialogs.isEmpty()) << FDialogs.join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(FDevice->InternalShuntTestsStarted());
    EXPECT_TRUE(FDevice->InternalShuntTestsFinished());
}

TEST_F(PelmirXRewiring5500, ACalibratorWithASenseLowTerminalNeedsNoPromptButTheFlagsAreSet)
{
    // The capability is checked first, so that a changed calibrator model shows up as a failed
    // precondition and not as a wrong number of prompts.
    ASSERT_EQ(this->FDevices.SigGen()->SupportsCurrentTerminalPostConfiguration(), instruments::TSignalGenerator::ctpcSenseLow);
    RunAll(true);
    EXPECT_TRUE(FDialogs.isEmpty()) << FDialogs.join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(FDevice->InternalShuntTestsStarted());
    EXPECT_TRUE(FDevice->InternalShuntTestsFinished());
}

} // namespace
} // namespace velmora::families::network::networktests
