// The sync-junction module: what it plans by option, board and junction support; the frequency
// step's lock, adjustment and ppm verdict; the pin step's clock modes, the DAQ mode brackets a
// first-generation board needs and none for the later ones, and pins the board gives no answer for.
// A fake junction answers as a sound one does; the bench records every call in order.
#include "TavrenModuleKit.h"

#include "core/options/CalOptionsUnit.h"
#include "core/runtime/Clock.h"
#include "ethercat/calibration/SyncJunctionCalib.h"
#include "families/ethercat/TavrenSyncJunctionModule.h"
#include "instruments/settings/ExtDeviceProps.h"
#include "procedure/BoardStatusTestsUnit.h"

namespace velmora::families::ethercat::ethercattests {
namespace {

using namespace velmora::procedure;

// Checks what the sync-junction module plans and runs its frequency and pin steps against a fake
// junction and a fake bench. The two fakes close the loop without hardware: the bench derives its
// levels from the junction's output status, and the levels it drives become the junction's input
// status. Both write into one journal, so clock mode changes and board calls appear in a single
// order. The journal also follows whether the board is in channel-setup mode and notes that at
// each pin command. Poll counts and journals carry over between runs, so loops that depend on them
// reset them first.
struct TSyncJournal {
    QStringList Lines;
    bool SetupMode = false;
    std::vector<bool> AccessesInSetup; // one per board pin command
};

// A sound junction: locks after LockAfter polls (never when negative), reports PPM in a check, and
// reads the input status that the board's levels stand for.
class TFakeJunction : public velmora::ethercat::calibration::TFlywheelCalibration {
public:
    // The base gets a null pointer, so the answers a step needs have to come from the overrides
    // and fields here.
    explicit TFakeJunction(TSyncJournal& AJournal) : TFlywheelCalibration(nullptr), FJournal(AJournal) {}
    std::uint16_t ClockMode() override { return Mode; }
    void SetClockMode(std::uint16_t AValue) override
    {
        Mode = AValue;
        FJournal.Lines << QStringLiteral("mode %1").arg(AValue);
    }
    void GetAdvancedStatus(bool& ALocked, bool& AWarning, bool& AError) override
    {
        ++Polls;
        // Polls is raised before the comparison: with LockAfter at 3 the first three polls report
        // no lock and the fourth does. With 0 the first poll already locks.
        ALocked = LockAfter >= 0 && Polls > LockAfter;
        // Neither flag is ever raised by this fake, so a run without a lock ends by using up its
        // polls, not by a reported error.
        AWarning = AError = false;
    }
    bool Adjust() override
    {
        ++Adjusts;
        return true;
    }
    bool Check(std::int16_t& AFlywheelValue, double& ADiffInPPM) override
    {
        // This value differs from the -42 of GetAdjustedFlywheelValue, so a test can tell from
        // VCXOValue which of the two calls supplied it.
        AFlywheelValue = 321;
        ADiffInPPM = PPM;
        return true;
    }
    std::int16_t GetAdjustedFlywheelValue() override { return -42; }
    void SetDOStatus(std::uint8_t AStatus) override
    {
        DO = AStatus;
        // Keeps the clock mode in force when the output was set, which shows that the mode was
        // switched before the pin was driven and not after.
        DOModes.push_back(Mode);
    }
    std::uint8_t GetDIStatus() override { return DI; }

    std::uint16_t Mode = 6;
    int Polls = 0;
    int LockAfter = 3;
    int Adjusts = 0;
    double PPM = 0;
    std::uint8_t DO = 0;
    std::uint8_t DI = 0; // nothing driven reads as status 0
    std::vector<std::uint16_t> DOModes;
    std::vector<std::uint16_t> InputModes;

private:
    TSyncJournal& FJournal;
};

// The board wired to the junction: it reads the junction's output status as levels and, when it
// drives levels, the junction's input status follows.
class TFakeBench : public ITavrenSyncBench {
public:
    TFakeBench(TSyncJournal& AJournal, TFakeJunction& AJunction) : FJournal(AJournal), FJunction(AJunction) {}
    void Stop() override
    {
        FJournal.SetupMode = false;
        FJournal.Lines << QStringLiteral("Stop");
    }
    void ChSetupMode() override
    {
        FJournal.SetupMode = true;
        FJournal.Lines << QStringLiteral("Setup");
    }
    bool GetSyncPinState(std::uint8_t APortIndex, bool& AClockPin, bool& ATriggerPin, bool& AResetPin) override
    {
        FJournal.Lines << QStringLiteral("Get %1").arg(APortIndex);
        // Logged before the check of Answers, so a command that gets no reply still counts as a
        // board access.
        FJournal.AccessesInSetup.push_back(FJournal.SetupMode);
        if (!Answers)
            return false;
        // Output status 0 drives Trig, 1 Clk, 2 Trig and Res.
        AClockPin = FJunction.DO == 1;
        // Trig is high for output status 0 and 2 alike; only the reset level tells those two
        // apart.
        ATriggerPin = FJunction.DO == 0 || FJunction.DO == 2;
        AResetPin = FJunction.DO == 2;
        return true;
    }
    bool SetSyncPinState(std::uint8_t APortIndex, bool AClockPin, bool ATriggerPin, bool AResetPin) override
    {
        FJournal.Lines << QStringLiteral("Set %1").arg(APortIndex);
        FJournal.AccessesInSetup.push_back(FJournal.SetupMode);
        // Samples the junction's clock mode at the moment the board drives the levels, the input
        // side's counterpart to DOModes.
        FJunction.InputModes.push_back(FJunction.Mode);
        if (!Answers)
            return false;
        // Clk with Trig reads as 0, Clk alone as 1 and Res alone as 2. Any other combination gives
        // 0xFF, which matches none of the pins. A bench that does not answer leaves the previous
        // status in place.
        if (AClockPin && ATriggerPin && !AResetPin)
            FJunction.DI = 0;
        else if (AClockPin && !ATriggerPin && !AResetPin)
            FJunction.DI = 1;
        else if (!AClockPin && !ATriggerPin && AResetPin)
            FJunction.DI = 2;
        else
            FJunction.DI = 0xFF;
        return true;
    }
    bool Answers = true;

private:
    // Both are references, so the journal and the junction must outlive the bench.
    TSyncJournal& FJournal;
    TFakeJunction& FJunction;
};

// The module with the junction's answers the test sets.
class TPlannedJunction : public TTavrenSyncJunctionTestModule {
public:
    using TTavrenSyncJunctionTestModule::TTavrenSyncJunctionTestModule;
    // Replaces the support queries, so a case can choose the junction's abilities without a slave
    // behind the module.
    bool GetSupportsFlywheelCalibration() override { return Flywheel; }
    bool GetSupportsPinCheck() override { return Pins; }
    bool Flywheel = true;
    bool Pins = true;
};

class TavrenSyncJunction : public TavrenModuleKit {
protected:
    std::shared_ptr<core::TFakeClock> FClock = std::make_shared<core::TFakeClock>();
    core::TScopedClock FScopedClock{FClock};
    TSyncJournal FJournal;
    // The junction refers to the journal and the bench to both, so these three members must keep
    // this order.
    TFakeJunction FJunction{FJournal};
    TFakeBench FBench{FJournal, FJunction};
};

TEST_F(TavrenSyncJunction, PlansByOptionBoardAndJunction)
{
    struct TCase {
        const char* Name;
        bool FrequencyOption;
        instruments::TDuvEziType Board;
        bool Flywheel;
        bool Pins;
        std::size_t Adjustment;   // frequency tests in the adjustment
        std::size_t Frequency;    // and in the check
        std::size_t PinTests;
    };
    // A frequency test needs the option, the board and the junction together; the pin test does
    // not depend on the option. So "option off" gives 0, 0 and 1, while "board without sync-pin
    // commands" gives 1, 1 and 0.
    const TCase cases[] = {
        {"all supported", true, instruments::cbtDuvEzi2, true, true, 1, 1, 1},
        {"option off", false, instruments::cbtDuvEzi2, true, true, 0, 0, 1},
        {"board without frequency tests", true, instruments::cbtDuvEzi1v1, true, true, 0, 0, 1},
        {"board without sync-pin commands", true, instruments::cbtDuvEzi3, true, true, 1, 1, 0},
        {"old firmware or a demo slave", true, instruments::cbtDuvEzi2, false, false, 0, 0, 0},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        FOptions.SetFrequencyTestsEnabled(c.FrequencyOption);
        FDevices.DuvEziProps().SetDuvEziType(c.Board);
        TPlannedJunction module(FUnit.get());
        module.Flywheel = c.Flywheel;
        module.Pins = c.Pins;
        module.PrepareModule(csAdjustment);
        const auto adjustment = KindsOf<TSyncJunctionTest>(module);
        EXPECT_EQ(adjustment.size(), c.Adjustment);
        // The total equals the number of frequency tests, so the adjustment plans nothing else:
        // the pin test is left out even where Pins is true.
        EXPECT_EQ(module.Tests().size(), c.Adjustment);
        for (const TSyncJunctionTest* test : adjustment)
            EXPECT_TRUE(test->Adjustment);
        // A second module is used for the check, so tests planned for the adjustment cannot be
        // counted again.
        TPlannedJunction check(FUnit.get());
        check.Flywheel = c.Flywheel;
        check.Pins = c.Pins;
        check.PrepareModule(csCheck);
        const auto frequency = KindsOf<TSyncJunctionTest>(check);
        EXPECT_EQ(frequency.size(), c.Frequency);
        for (const TSyncJunctionTest* test : frequency) {
            EXPECT_FALSE(test->Adjustment);
            EXPECT_EQ(test->MinVal, -20);
            EXPECT_EQ(test->MaxVal, 20);
        }
        EXPECT_EQ(KindsOf<TSyncTest>(check).size(), c.PinTests);
        EXPECT_EQ(check.ProcedureVersion(), QStringLiteral("1.1"));
    }
}

TEST_F(TavrenSyncJunction, CheckJudgesTheDeviationInPPM)
{
    // The values lie 0.1 on either side of the limits of -20 and 20; a deviation of exactly 20 is
    // not covered.
    const std::pair<double, bool> cases[] = {{19.9, true}, {-19.9, true}, {20.1, false}, {-20.1, false}};
    for (const auto& [ppm, passes] : cases) {
        SCOPED_TRACE(ppm);
        TSyncJunctionTest test;
        test.InitMinMaxTest(-20, 20);
        FJunction.PPM = ppm;
        // The fake counts polls over its whole life. Without the reset the second case would lock
        // at its first poll, as the count would already be above LockAfter.
        FJunction.Polls = 0;
        RunTavrenFrequencyTest(test, FJunction, nullptr);
        EXPECT_EQ(test.TestStatus(), tsDone);
        // Compared with trFail and not with trPass, so any result other than a failure counts as
        // passing.
        EXPECT_EQ(test.TestResult() != trFail, passes);
        EXPECT_EQ(test.VCXOValue, 321);
        EXPECT_EQ(FJunction.Mode, 6) << "the clock mode it had";
    }
    // The four runs were checks, and a check must leave the stored flywheel value alone.
    EXPECT_EQ(FJunction.Adjusts, 0);
}

TEST_F(TavrenSyncJunction, AnAdjustmentStoresTheFlywheelAndOneThatNeverLocksFails)
{
    TSyncJunctionTest locked;
    locked.InitMinMaxTest(0, 0);
    locked.Adjustment = true;
    locked.SetCalibrationStep(csAdjustment);
    // Starts from a mode other than the 6 the test switches to; otherwise a missing restore would
    // go unnoticed below.
    FJunction.Mode = 4;
    RunTavrenFrequencyTest(locked, FJunction, nullptr);
    EXPECT_EQ(FJunction.Adjusts, 1);
    EXPECT_EQ(locked.VCXOValue, -42);
    EXPECT_EQ(locked.TestResult(), trPass);
    EXPECT_EQ(FJournal.Lines.first(), QStringLiteral("mode 6")) << "the test's clock mode";
    EXPECT_EQ(FJunction.Mode, 4);

    TSyncJunctionTest never;
    never.InitMinMaxTest(0, 0);
    never.Adjustment = true;
    never.SetCalibrationStep(csAdjustment);
    // A negative value means the junction never locks, so the run has to end through its poll
    // limit.
    FJunction.LockAfter = -1;
    FJunction.Polls = 0;
    const std::int64_t before = FClock->Slept();
    RunTavrenFrequencyTest(never, FJunction, nullptr);
    EXPECT_EQ(FJunction.Polls, SyncLockPolls);
    // Measured as a difference because the first run slept on the same clock. A run that never
    // locks takes 5000 + 25000 = 30000 ms of clock time.
    EXPECT_EQ(FClock->Slept() - before, 5000 + 100 * 250);
    EXPECT_EQ(never.TestStatus(), tsDone);
    // A value left at 0 would lie within the limits of 0 to 0, so the failure has to come from the
    // missing lock and not from the limits.
    EXPECT_EQ(never.TestResult(), trFail) << "not a pass with 0 %";
    // The one adjustment counted is that of the first run.
    EXPECT_EQ(FJunction.Adjusts, 1) << "the flywheel is not adjusted";
    EXPECT_EQ(never.VCXOValue, 0);
    EXPECT_EQ(FJunction.Mode, 4);
}

TEST_F(TavrenSyncJunction, PinTestClockModesAndTheDaqBracketsOfAFirstGenerationBoard)
{
    for (const bool firstGeneration : {true, false}) {
        SCOPED_TRACE(firstGeneration ? "first generation" : "second generation");
        // Assigned in place because the junction and the bench hold references to this object;
        // their recorded modes are cleared for the same fresh start.
        FJournal = TSyncJournal{};
        FJunction.DOModes.clear();
        FJunction.InputModes.clear();
        FJunction.Mode = 6;
        TSyncTest test;
        RunTavrenPinTest(test, FJunction, FBench, firstGeneration, nullptr);

        // The loop below indexes both lists up to 5, so a wrong size must stop the test here.
        ASSERT_EQ(test.OutputPins().size(), 6u);
        ASSERT_EQ(test.InputPins().size(), 6u);
        const QString names[] = {QStringLiteral("Trig"), QStringLiteral("Clk"), QStringLiteral("Res")};
        for (std::size_t i = 0; i < 6; ++i) {
            // Pins come in pairs, one per connector: indices 0 and 1 are Trig on connectors 0 and
            // 1, and index 5 is Res on connector 1.
            EXPECT_EQ(test.OutputPins()[i]->PinName, names[i / 2]);
            EXPECT_EQ(test.OutputPins()[i]->ConnectorIdx, static_cast<std::int32_t>(i % 2));
            EXPECT_TRUE(test.OutputPins()[i]->Pass) << "output " << i;
            EXPECT_EQ(test.InputPins()[i]->PinName, names[i / 2]);
            EXPECT_TRUE(test.InputPins()[i]->Pass) << "input " << i;
        }
        EXPECT_EQ(test.TestResult(), trPass);
        EXPECT_EQ(FJunction.DOModes, std::vector<std::uint16_t>(6, 19));
        // Trig and Clk inputs are read in mode 18 and the two Res inputs in 21, while all outputs
        // use 19. The extra parentheses keep the commas of the list from splitting the macro's
        // arguments.
        EXPECT_EQ(FJunction.InputModes, (std::vector<std::uint16_t>{18, 18, 18, 18, 21, 21}));
        EXPECT_EQ(FJunction.Mode, 6);

        if (firstGeneration) {
            // Stop clears the setup flag, so a pin command sent after Stop without a new
            // ChSetupMode would show up here as false.
            for (std::size_t i = 0; i < FJournal.AccessesInSetup.size(); ++i)
                EXPECT_TRUE(FJournal.AccessesInSetup[i]) << "board command " << i << " outside channel-setup mode";
            // The clock mode is put back as the very last action, after the final board call.
            EXPECT_EQ(FJournal.Lines.last(), QStringLiteral("mode 6"));
            EXPECT_TRUE(FJournal.Lines.contains(QStringLiteral("Stop")));
        } else {
            EXPECT_FALSE(FJournal.Lines.contains(QStringLiteral("Stop")));
            EXPECT_FALSE(FJournal.Lines.contains(QStringLiteral("Setup")));
        }
    }
}

TEST_F(TavrenSyncJunction, PinsTheBoardGivesNoAnswerForFail)
{
    FBench.Answers = false;
    TSyncTest test;
    RunTavrenPinTest(test, FJunction, FBench, false, nullptr);
    // Pins without an answer must stay in the lists as failed ones: 6 outputs and 6 inputs, none
    // dropped.
    ASSERT_EQ(test.OutputPins().size() + test.InputPins().size(), 12u);
    for (const auto& pin : test.OutputPins())
        EXPECT_FALSE(pin->Pass);
    for (const auto& pin : test.InputPins())
        EXPECT_FALSE(pin->Pass);
    EXPECT_EQ(test.TestResult(), trFail);

    // A junction that reports the wrong input status fails only those pins.
    FBench.Answers = true;
    TSyncTest wrong;
    struct TStuck : TFakeJunction {
        using TFakeJunction::TFakeJunction;
        std::uint8_t GetDIStatus() override { return 1; }
    } stuck(FJournal);
    // A separate bench is needed because FBench reads and sets the status of FJunction, not of
    // this one.
    TFakeBench bench(FJournal, stuck);
    RunTavrenPinTest(wrong, stuck, bench, false, nullptr);
    for (const auto& pin : wrong.OutputPins())
        EXPECT_TRUE(pin->Pass);
    std::vector<bool> inputs;
    for (const auto& pin : wrong.InputPins())
        inputs.push_back(pin->Pass);
    // The expected input status is 0 for Trig, 1 for Clk and 2 for Res. With the status fixed at
    // 1, only the two Clk entries at indices 2 and 3 match.
    EXPECT_EQ(inputs, (std::vector<bool>{false, false, true, true, false, false}));
    EXPECT_EQ(wrong.TestResult(), trFail);
}

// A board whose reset line reads one level whatever the junction drives: every output pin whose
// reset level differs from that fails, the others and all inputs pass.
TEST_F(TavrenSyncJunction, AnOutputPinWithTheWrongResetLevelFails)
{
    struct TResetStuck : TFakeBench {
        TResetStuck(TSyncJournal& AJournal, TFakeJunction& AJunction, bool ALevel) : TFakeBench(AJournal, AJunction), Level(ALevel) {}
        bool GetSyncPinState(std::uint8_t APortIndex, bool& AClockPin, bool& ATriggerPin, bool& AResetPin) override
        {
            const bool answered = TFakeBench::GetSyncPinState(APortIndex, AClockPin, ATriggerPin, AResetPin);
            // Set after the base call, which writes the reset level itself; the clock and trigger
            // levels stay as the junction drives them.
            AResetPin = Level;
            return answered;
        }
        bool Level;
    };
    for (const bool level : {true, false}) {
        SCOPED_TRACE(level ? "reset stuck high" : "reset stuck low");
        TResetStuck bench(FJournal, FJunction, level);
        TSyncTest test;
        RunTavrenPinTest(test, FJunction, bench, false, nullptr);
        std::vector<bool> outputs;
        for (const auto& pin : test.OutputPins())
            outputs.push_back(pin->Pass);
        // Trig, Trig, Clk, Clk, Res, Res: only the reset pin drives the reset line high.
        EXPECT_EQ(outputs, level ? (std::vector<bool>{false, false, false, false, true, true})
                                 : (std::vector<bool>{true, true, true, true, false, false}));
        // The fault is in reading the board's levels only, so the input direction is not affected
        // by it.
        for (const auto& pin : test.InputPins())
            EXPECT_TRUE(pin->Pass);
        EXPECT_EQ(test.TestResult(), trFail);
    }
    // The rule itself, level by level.
    EXPECT_TRUE(SyncOutputPinMatches(2, false, true, true));
    // Pin 2 needs clock low with trigger and reset high, so a low reset fails it. Pin 0 needs the
    // reset low and fails on the next line; index 3 names no pin and matches nothing.
    EXPECT_FALSE(SyncOutputPinMatches(2, false, true, false));
    EXPECT_FALSE(SyncOutputPinMatches(0, false, true, true));
    EXPECT_FALSE(SyncOutputPinMatches(3, false, true, true));
}

} // namespace
} // namespace velmora::families::ethercat::ethercattests
