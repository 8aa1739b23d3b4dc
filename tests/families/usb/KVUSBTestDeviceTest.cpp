// The USB test device's hooks around the engine's steps, run by the engine against the station:
// what the calibrator was told, how long each hook waited, what the board connected and the
// amplifier's internal short.
#include "families/usb/USBStation.h"

#include "procedure/AnalogGroupTestsUnit.h"
#include "procedure/AnalogMeasurementGroupTestUnit.h"
#include "procedure/ISO17025TestsUnit.h"
#include "procedure/TestKindsUnit.h"

#include <gtest/gtest.h>

namespace velmora::families::usb::usbtests {
namespace {

using namespace velmora::procedure;

// Each case runs the whole AI group on a new device and reads back one record per step. The steps
// are the test's three references followed by one measurement with the input shorted. The cases
// differ in whether the module has an internal short and whether the test skips it. The
// amplifier's own short is expected in step 3 when the module has one and the test doesn't skip
// it.
TEST_F(USBStation, AnAIDCTestWithThreeReferencesStepsThroughThemAndThenMeasuresTheShortedInput)
{
    const struct {
        const char* Name;
        bool InternalShort;
        bool SkipInternalShort;
        bool ShortInStep3;
        instruments::TShortType ShortType;
    } cases[] = {
        {"internal short, relay short", true, false, true, instruments::stNoGndMidExc},
        {"skipped internal short", true, true, false, instruments::stStandard},
        {"no internal short", false, false, false, instruments::stStandard},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        // The count of exactly four records below depends on starting over here, since records
        // kept from an earlier case would be counted as well.
        NewDevice();
        TAITest* test = nullptr;
        // The lambda sets the test pointer while the plan is being filled. The pointer is checked
        // after PrepareDevice, so nothing should use it before that.
        TUSBTestModule& module = AddModule([&](TUSBTestModule& AModule) {
            test = &AModule.AddAITest(0, 10000, 0, 0.9);
            test->SetTestGroupType(tgAI);
            test->WithShortType(c.ShortType);
            test->SkipInternalShort = c.SkipInternalShort;
        });
        // This is set before PrepareDevice, so that the module already has its short setting when
        // the device is prepared.
        module.InternalShort = c.InternalShort;
        FDevice->PrepareDevice(csCheck);
        ASSERT_NE(test, nullptr);
        ASSERT_EQ(test->MeasGroup().NumOfMeasurements(), 3);
        RunGroup(tgAI);

        const auto after = Records(QStringLiteral("After"));
        // This has to be an ASSERT, because the lines below index records 0 to 3 directly and
        // would read past the end of a shorter list.
        ASSERT_EQ(after.size(), 4u) << "three references and the shorted input";
        for (int step = 0; step < 3; ++step) {
            SCOPED_TRACE(step);
            // Comparing the whole list also proves that the hook waited just once: an extra wait
            // fails even if 1000 is among the values.
            EXPECT_EQ(after[std::size_t(step)].Waits, std::vector<std::int64_t>{1000});
            const double reference = test->MeasGroup().SingleMeasurements[std::size_t(step)].Reference;
            // The expected command is built from the measurement's own reference, so a reference
            // of 9.5 must appear as the complete entry OUT 9.5V in the list of commands.
            EXPECT_TRUE(after[std::size_t(step)].CalibratorCommands.contains(
                QStringLiteral("OUT %1V").arg(reference)))
                << after[std::size_t(step)].CalibratorCommands.join(QLatin1Char('|')).toStdString();
        }
        EXPECT_FALSE(after[0].BoardModules.isEmpty()) << "the input is switched to the calibrator";
        // The shorted step has its own wait of 800 instead of the 1000 used after a reference.
        EXPECT_EQ(after[3].Waits, std::vector<std::int64_t>{800});
        EXPECT_TRUE(after[3].CalibratorCommands.contains(QStringLiteral("OUT 0V")))
            << after[3].CalibratorCommands.join(QLatin1Char('|')).toStdString();
        // A record holds the state at the moment of its hook, so this sees the short while the
        // step was still being measured.
        EXPECT_EQ(after[3].Shorts.at(0), c.ShortInStep3) << "the internal short during the last step";
        for (int step = 0; step < 3; ++step)
            EXPECT_FALSE(after[std::size_t(step)].Shorts.at(0)) << step;
        // Unlike the records, this reads the live station, after the last perform hook has run.
        EXPECT_FALSE(FStation->Channel(0).Amplifier().Short) << "the short is off after the perform step";
        EXPECT_EQ(test->TestStatus(), tsDone);
        EXPECT_EQ(test->TestResult(), trPass) << "the station's input read what the calibrator gave";
        // The second-generation board shorts its inputs itself, except with the mid-excitation
        // short, which it makes with relays: so the test's short type reached the board.
        const bool relayShort = c.ShortType == instruments::stNoGndMidExc;
        // The two ways of shorting exclude each other. With stNoGndMidExc the board reports
        // switches and no shorted inputs, and with stStandard it reports shorted inputs and no
        // switches.
        EXPECT_EQ(after[3].BoardInputsShorted, !relayShort);
        EXPECT_EQ(after[3].BoardSwitches.isEmpty(), !relayShort) << after[3].BoardSwitches.toStdString();
        EXPECT_FALSE(after[2].BoardInputsShorted) << "no short before the last step";
    }
}

// An HV test whose wait time is what the case says (the range test clamps its own to 500 and more).
class TUSBWaitHVTest : public TAIHVTest {
public:
    // This returns the case's value unchanged, so that any limit seen in the records comes from
    // the device's hook and not from the test class.
    std::int32_t GetWaitTime() const override { return Wait; }
    std::int32_t Wait = 500;
};

// The wait after a reference is the smaller of the test's own wait and 500: 2000 is cut to 500,
// while 200 is used as it is.
TEST_F(USBStation, AnHVTestWaitsAtMost500AfterEachReferenceAndSwitchesNoBoardChannel)
{
    const struct {
        std::int32_t WaitTime;
        std::int64_t Expected;
    } cases[] = {{2000, 500}, {200, 200}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.WaitTime);
        NewDevice();
        TAIHVTest* test = nullptr;
        AddModule([&](TUSBTestModule& AModule) {
            // The test is built here, not with AddAITest, because it must be of the subclass with
            // the free wait time. It is set up completely before the module takes it.
            auto hv = std::make_unique<TUSBWaitHVTest>();
            hv->Wait = c.WaitTime;
            hv->InitAITest(0, QStringLiteral("10V"), 10000, 0.05, 0.002, 9, QStringLiteral("V"));
            hv->SetTestGroupType(tgAIHV);
            hv->WithTestBoardMode(instruments::tbmAIHV);
            // The move leaves hv empty, so the pointer is taken from the reference that AddTest
            // returns.
            test = &AModule.AddTest(std::move(hv));
        });
        FDevice->PrepareDevice(csCheck);
        RunGroup(tgAIHV);

        const auto after = Records(QStringLiteral("After"));
        ASSERT_EQ(after.size(), 4u);
        for (int step = 0; step < 3; ++step)
            EXPECT_EQ(after[std::size_t(step)].Waits, std::vector<std::int64_t>{c.Expected}) << step;
        // The shorted step doesn't use the test's wait time: it takes 800 in both cases, although
        // the second test asks for 200.
        EXPECT_EQ(after[3].Waits, std::vector<std::int64_t>{800}) << "the shorted HV input";
        for (const auto& record : after) {
            // This holds for all four records, the shorted step included: the HV board mode is
            // set, but no board module is switched.
            EXPECT_TRUE(record.BoardModules.isEmpty()) << record.Step << ": " << record.BoardModules.toStdString();
            EXPECT_EQ(record.BoardMode, instruments::tbmAIHV);
        }
        EXPECT_EQ(test->TestStatus(), tsDone);
    }
}

// The test has one step per DAC state, with the input shorted in all three, unlike the DC test,
// which shorts it in an extra last step.
TEST_F(USBStation, ADACOffsetTestRunsTheMinimumTheMaximumAndTheReleasedDACInThreeSteps)
{
    TDACOffsetTest* test = nullptr;
    AddModule([&](TUSBTestModule& AModule) {
        test = &AModule.AddTest(std::make_unique<TDACOffsetTest>());
        // The last two arguments, 1000 and 60000, are the DAC values that the first two steps must
        // show.
        test->InitDACOffsetTest(0, QStringLiteral("10V"), 10, 10000, 1000, 60000);
        test->SetTestGroupType(tgAI);
    });
    FDevice->PrepareDevice(csCheck);
    RunGroup(tgAI);

    const auto after = Records(QStringLiteral("After"));
    ASSERT_EQ(after.size(), 3u);
    // The -1 of the third step stands for the released DAC, so it must differ from both limits
    // above.
    const std::int32_t expected[] = {1000, 60000, -1};
    for (int step = 0; step < 3; ++step) {
        SCOPED_TRACE(step);
        EXPECT_EQ(after[std::size_t(step)].Waits, std::vector<std::int64_t>{1500});
        EXPECT_EQ(after[std::size_t(step)].DACOffset.toInt(), expected[step]);
        EXPECT_TRUE(after[std::size_t(step)].Shorts.at(0)) << "the input is shorted while the DAC moves";
    }
    // The short was on in the last step too, so its perform hook must have taken it off.
    EXPECT_FALSE(FStation->Channel(0).Amplifier().Short);
    EXPECT_EQ(test->TestStatus(), tsDone);
    EXPECT_EQ(test->TestResult(), trPass);
}

// The voltage has to be on while the channel is read and off again afterwards. The After record
// shows the first state and the Performed record the second.
TEST_F(USBStation, APolarisationCheckOnTheThirdChannelSwitches200VThereOnly)
{
    TPolarizationVoltageCheckTest* test = nullptr;
    AddModule(
        [&](TUSBTestModule& AModule) {
            test = &AModule.AddTest(std::make_unique<TPolarizationVoltageCheckTest>());
            test->InitAIACTest(0, QStringLiteral("10V"), 10000, 5, 0.5, 1.0, 6.0, QStringLiteral("V"));
            test->Frequency = 100;
            test->SetTestGroupType(tgExcitation);
            test->WithTestBoardMode(instruments::tbmAI);
            // Channel indexes start at zero, so 2 is the third of the module's four channels and
            // matches the 200 at position 2 in the expected list.
            test->SetModuleChIndex(2);
        },
        4);
    FDevice->PrepareDevice(csCheck);
    RunGroup(tgExcitation);

    const auto after = Records(QStringLiteral("After"));
    ASSERT_EQ(after.size(), 1u) << "one step";
    // The full list is compared, so that a voltage on a neighbouring channel fails as well.
    EXPECT_EQ(after[0].Excitations, (std::vector<double>{0, 0, 200, 0}));
    EXPECT_EQ(after[0].Waits, std::vector<std::int64_t>{500});
    const auto performed = Records(QStringLiteral("Performed"));
    ASSERT_EQ(performed.size(), 1u);
    EXPECT_EQ(performed[0].Excitations, (std::vector<double>{0, 0, 0, 0})) << "switched off after the reading";
    // The perform hook also undoes the board mode that the test asked for (tbmAI) and puts the
    // station back into setup mode.
    EXPECT_EQ(performed[0].BoardMode, instruments::tbmNone);
    EXPECT_TRUE(performed[0].SetupMode);
    EXPECT_EQ(test->TestStatus(), tsDone);
}

// The hooks are called directly here instead of through RunGroup, so the state can be checked
// between the prepare and the perform part of each step.
TEST_F(USBStation, CounterStepsLoadTheirSetupsAndEveryPerformStepGivesTheBoardSetupBack)
{
    // The module has no tests of its own. It is there so that PrepareDevice has a device to
    // prepare, and the counter test below stays outside the plan.
    AddModule([](TUSBTestModule&) {});
    FDevice->PrepareDevice(csCheck);
    TCounterTest test;
    test.SetTestGroupType(tgCounters);
    const char* setups[] = {"Orben_CNT_In0.vzs", "Orben_CNT_In1.vzs", "Orben_CNT_Encoder.vzs"};
    // Each step waits twice. The encoder step replaces the second wait of 1000 with 10000.
    const std::vector<std::int64_t> waits[] = {{1000, 1000}, {1000, 1000}, {1000, 10000}};
    for (int step = 0; step < 3; ++step) {
        SCOPED_TRACE(step);
        FDevice->BeforePrepareCurrentTest(test, step);
        // The newest record belongs to the call just made, as earlier steps have already left
        // records of the same kind.
        const THookRecord before = Records(QStringLiteral("Before")).back();
        EXPECT_TRUE(before.LoadedSetup.endsWith(QLatin1String(setups[step]))) << before.LoadedSetup.toStdString();
        EXPECT_FALSE(before.SetupMode) << "the counters are measured";
        EXPECT_EQ(before.Waits, waits[step]);
        EXPECT_EQ(FStation->TestBoard().EncoderTestEnabled(), step == 2);
        // The hooks keep the engine's order of before prepare, after prepare and after perform.
        // The last one brings the board setup back, so the next step starts from it.
        FDevice->AfterPrepareCurrentTest(test, step);
        FDevice->AfterPerformCurrentTest(test, step);
        const THookRecord performed = Records(QStringLiteral("Performed")).back();
        EXPECT_TRUE(performed.LoadedSetup.endsWith(QLatin1String("Testboard.vzs"))) << performed.LoadedSetup.toStdString();
        EXPECT_TRUE(performed.SetupMode);
        EXPECT_FALSE(FStation->TestBoard().EncoderTestEnabled());
    }
    // Steps 0 and 1 each add one to the count. The encoder step is enabled separately and adds
    // nothing.
    EXPECT_EQ(FStation->TestBoard().CounterTestCount(), 2) << "the board counts on the two line steps";
}

// Two prompts are possible, and each lists just the channels it concerns. Charge adapters matter
// on charge modules that plan a counter test, and counter connectors on high-speed rack modules
// with LEMO counters.
TEST_F(USBStation, TheCountersGroupAsksForChargeAdaptersOffAndLemoCountersOnOnlyWhereModulesHaveThem)
{
    const auto addCounterTest = [](TUSBTestModule& AModule) {
        auto test = std::make_unique<TCounterTest>();
        test->SetTestGroupType(tgCounters);
        AModule.AddTest(std::move(test));
    };
    // Neither kind of module: no prompt, whatever the modules plan.
    TUSBTestModule& single = AddModule(addCounterTest, 1, 0, QStringLiteral("Single"));
    single.LemoCounters = true; // LEMO counters, but not a high-speed rack module
    FDevice->PrepareDevice(csCheck);
    FDevice->BeforePrepareTestGroupModules(tgCounters);
    EXPECT_TRUE(FDialogs.isEmpty()) << FDialogs.join(QLatin1Char('|')).toStdString();

    NewDevice();
    // The number before the name is the module's first channel counted from zero, while the
    // prompts count from one: 4 appears as Channel 5 and 6 as Channel 7.
    AddModule(addCounterTest, 1, 0, QStringLiteral("Charge")).RackCharge = true;
    // This is a charge module without a counter test, so Channel 2 must be missing from the first
    // prompt.
    AddModule([](TUSBTestModule&) {}, 1, 1, QStringLiteral("ChargeNoCounters")).RackCharge = true;
    TUSBTestModule& hs = AddModule([](TUSBTestModule&) {}, 1, 4, QStringLiteral("HS"));
    hs.RackHS = true;
    hs.LemoCounters = true;
    // High-speed without LEMO counters isn't enough for the second prompt, so Channel 6 must be
    // missing from it.
    AddModule([](TUSBTestModule&) {}, 1, 5, QStringLiteral("HSNoLemo")).RackHS = true;
    TUSBTestModule& hs2 = AddModule([](TUSBTestModule&) {}, 1, 6, QStringLiteral("HS2"));
    hs2.RackHS = true;
    hs2.LemoCounters = true;
    FDevice->PrepareDevice(csCheck);
    FDevice->BeforePrepareTestGroupModules(tgCounters);
    // The order counts too: the prompt to disconnect comes before the prompt to connect. Channels
    // of one kind share a single dialog.
    EXPECT_EQ(FDialogs, (QStringList{QStringLiteral("Disconnect charge adapters on DuvEzi channels:\r\nChannel 1\r\n"),
                                     QStringLiteral("Connect counter connectors on DuvEzi channels:\r\nChannel 5\r\n"
                                                    "Channel 7\r\n")}));
    const QString okAlarm = QStringLiteral("type=%1 buttons=%2 default=%3 sound=%4")
                                .arg(int(core::mtInformation))
                                .arg(core::MsgDlgButtonsToMask(core::TMsgDlgButtons{core::mbOK}))
                                .arg(int(core::mrOk))
                                .arg(int(core::sfAlarm));
    EXPECT_EQ(FDialogDetails, (QStringList{okAlarm, okAlarm}));
}

TEST_F(USBStation, TheNoiseFloorProblemCheckPromptsOnlyAfterTheCalibratorIsInStandby)
{
    const struct {
        core::TSpecialCheck Check;
        bool Prompt;
    } cases[] = {{core::scDisabled, false}, {core::scNoiseFloorProblemTest, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.Check));
        NewDevice();
        FOptions.SetSpecialCheck(c.Check);
        AddModule([](TUSBTestModule&) {});
        FDevice->PrepareDevice(csCheck);
        // The calibrator starts in operate mode; otherwise the standby seen below would prove
        // nothing about the hook.
        FDevices.SigGen()->EnterOperateMode();
        QStringList seen;
        // This callback runs while the dialog is up, so it catches the calibrator's state at the
        // moment of the prompt and not the state after the hook.
        OnDialog = [&](const QString& AMessage) {
            seen << AMessage + (FStation->Calibrator().IsOperate() ? QStringLiteral(" operate") : QStringLiteral(" standby"));
        };
        FDevice->BeforePrepareTestGroupModules(tgNoiseFloor);
        EXPECT_FALSE(FStation->Calibrator().IsOperate());
        EXPECT_EQ(seen, c.Prompt ? QStringList{QStringLiteral("Do things and press OK standby")} : QStringList{});
        if (c.Prompt) {
            EXPECT_EQ(FDialogDetails, QStringList{QStringLiteral("type=%1 buttons=%2 default=%3 sound=%4")
                                                      .arg(int(core::mtInformation))
                                                      .arg(core::MsgDlgButtonsToMask(core::TMsgDlgButtons{core::mbOK}))
                                                      .arg(int(core::mrNone))
                                                      .arg(int(core::sfNone))});
        }
        // The operate mode comes back from the finish hook, so the two group hooks have to be
        // called as a pair.
        FDevice->AfterFinishTestGroupModules(tgNoiseFloor);
        EXPECT_TRUE(FStation->Calibrator().IsOperate()) << "back in operate mode after the group";
        // The callback holds a reference to seen, which ends with this pass of the loop, so it has
        // to be removed first.
        OnDialog = nullptr;
    }
    // The last case leaves the special check switched on, so it is put back here.
    FOptions.SetSpecialCheck(core::scDisabled);
}

TEST_F(USBStation, AnACTestTakesItsOwnRowAndEndsWithTheCalibratorAtZero)
{
    TAIACTest* test = nullptr;
    AddModule([&](TUSBTestModule& AModule) {
        test = &AModule.AddTest(std::make_unique<TAIACTest>());
        test->InitAIACTest(0, QStringLiteral("10V"), 10000, 2, 0.01, 1.0, 1.0, QStringLiteral("V"));
        // A second point, after the 1 V from InitAIACTest, makes the group run two steps.
        test->MeasGroup().AddMeasurement(2.0, 2.0);
        test->Frequency = 100;
        test->SetTestGroupType(tgAI);
        test->WithTestBoardMode(instruments::tbmAI);
    });
    FDevice->PrepareDevice(csCheck);
    RunGroup(tgAI);

    const auto after = Records(QStringLiteral("After"));
    ASSERT_EQ(after.size(), 2u) << "one step per AC point";
    EXPECT_EQ(after[0].Waits, std::vector<std::int64_t>{500});
    // The command carries the point's level and the test's Frequency together, so 1 V at 100
    // becomes OUT 1V, 100HZ.
    EXPECT_TRUE(after[0].CalibratorCommands.contains(QStringLiteral("OUT 1V, 100HZ")))
        << after[0].CalibratorCommands.join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(after[1].CalibratorCommands.contains(QStringLiteral("OUT 2V, 100HZ")))
        << after[1].CalibratorCommands.join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(FStation->Calibrator().AppliedValue(), 0) << "the calibrator is back at zero after the last point";
    EXPECT_EQ(test->TestStatus(), tsDone);
    EXPECT_EQ(test->TestResult(), trPass);
}

// The device picks the row of waits and actions by the kind of the test. Passing three kinds to
// the same hook shows which row each one gets.
TEST_F(USBStation, ADerivedKindTakesTheFirstRowOfItsGroupThatMatches)
{
    AddModule([](TUSBTestModule&) {});
    FDevice->PrepareDevice(csCheck);
    // The hook leaves a record even when it does nothing. Without that, back() would return the
    // previous test's waits and the last check would see 500.
    const auto firstWait = [this](TSRRangeTest& ATest) {
        ATest.SetTestGroupType(tgAI);
        FDevice->AfterPrepareCurrentTest(ATest, 0);
        return Records(QStringLiteral("After")).back().Waits;
    };
    TAISenseTest sense;
    sense.InitAITest(0, QStringLiteral("10V"), 10000, 0.05, 0.002, 1, QStringLiteral("V"));
    EXPECT_EQ(firstWait(sense), std::vector<std::int64_t>{1000}) << "a sense test is measured as a DC test";
    TISO17025AIDCTest iso;
    iso.InitAITest(0, QStringLiteral("10V"), 10000, 0.05, 0.002, 1, QStringLiteral("V"));
    EXPECT_EQ(firstWait(iso), std::vector<std::int64_t>{500});
    TNoiseFloorTest other;
    EXPECT_TRUE(firstWait(other).empty()) << "no row of the AI group: nothing happens";
}

TEST_F(USBStation, EachGroupMarksOnlyTheEnabledModulesAIChannelsAsUsed)
{
    TUSBTestModule& module = AddModule([](TUSBTestModule&) {}, 2);
    FDevice->PrepareDevice(csCheck);
    // The module's two channels now cover three DAQ channels: one for the first and two for the
    // second.
    module.ModuleChannels().at(1)->SetChannelCount(2); // DAQ channels 1 and 2
    const platform::station::TSimulatedMarokinPtr app = FStation->App();
    ASSERT_TRUE(app);
    const auto used = [&] {
        std::vector<bool> flags;
        const auto channels = app->AnalogInputChannels();
        for (std::int32_t i = 0; i < channels->Count(); ++i)
            flags.push_back(channels->Item(i)->Used());
        return flags;
    };
    // All four flags start as true, so the false seen later shows that the hook clears flags as
    // well as setting them.
    ASSERT_EQ(used(), (std::vector<bool>{true, true, true, true}));
    FDevice->BeforePrepareTestGroupModules(tgAI);
    EXPECT_EQ(used(), (std::vector<bool>{true, true, true, false}));
    module.SetEnabled(false);
    // Both the module's own flag and the device's list of enabled modules are changed, so that the
    // two agree when the hook runs again.
    FDevice->EnabledModules().clear();
    FDevice->BeforePrepareTestGroupModules(tgAI);
    EXPECT_EQ(used(), (std::vector<bool>{false, false, false, false})) << "no enabled module, no channel";
}

} // namespace
} // namespace velmora::families::usb::usbtests
