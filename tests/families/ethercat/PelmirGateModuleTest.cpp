// The rack's gate module: what it plans by option, board and junction support, and its pin test
// over a wire model of the board's sync connectors on the gate's (output status bit p drives pin p
// on both connectors; the levels the board drives reach the gate's input register; a pin may stick
// at a level on one connector). The bench records every DAQ-mode change and board access in order.
#include "TavrenModuleKit.h"

#include "core/options/CalOptionsUnit.h"
#include "core/runtime/Clock.h"
#include "ethercat/calibration/SyncJunctionCalib.h"
#include "families/ethercat/PelmirIoModules.h"
#include "instruments/settings/ExtDeviceProps.h"
#include "procedure/BoardStatusTestsUnit.h"

#include <array>
#include <optional>

namespace velmora::families::ethercat::ethercattests {
namespace {

using namespace velmora::procedure;

// Levels by pin: 0 trigger, 1 clock, 2 reset.
using TGateLevels = std::array<bool, 3>;

// Declared ahead because the junction keeps a reference to the wire while the wire holds the
// junction as a member. The one junction method that calls into the wire is therefore defined
// after both classes.
class TGateWire;

// The gate's clock side: the digital output applies only in clock mode 19; the input register
// shows the lines of the connector the board drove last.
class TGateWireJunction : public velmora::ethercat::calibration::TFlywheelCalibration {
public:
    // The base gets a null pointer because there is no real slave behind this junction. Clock
    // mode, digital output and input register are all answered by the overrides from the model's
    // own fields.
    explicit TGateWireJunction(TGateWire& AWire) : TFlywheelCalibration(nullptr), FWire(AWire) {}
    std::uint16_t ClockMode() override { return Mode; }
    void SetClockMode(std::uint16_t AValue) override
    {
        Mode = AValue;
        Modes.push_back(AValue);
    }
    void SetDOStatus(std::uint8_t AStatus) override
    {
        DO = AStatus;
        // Notes the clock mode in force at the moment of the write, not the status written. A test
        // can then prove that the outputs were set while mode 19 was active, which the final mode
        // would no longer show.
        DOModes.push_back(Mode);
    }
    // The body needs the complete TGateWire, so it stands below that class.
    std::uint8_t GetDIStatus() override;

    // A start value different from 19 and 21, the two modes the pin test works in. Finding 7 again
    // afterwards proves that the mode was restored and not just left over.
    std::uint16_t Mode = 7;
    std::uint8_t DO = 0;
    std::vector<std::uint16_t> Modes;
    std::vector<std::uint16_t> DOModes;

private:
    TGateWire& FWire;
};

class TGateWire : public ITavrenSyncBench {
public:
    // Hands out *this before the remaining members are constructed. That is fine as long as the
    // junction's constructor does no more than bind the reference; reading Driven or Stuck there
    // would touch members that do not exist yet.
    TGateWire() : Junction(*this) {}

    void Stop() override
    {
        SetupMode = false;
        Lines << QStringLiteral("Stop");
    }
    // Setup and Stop toggle the flag that the pin accesses sample and also leave a line in the
    // log. The flag shows the state during an access, and the log shows the order around it.
    void ChSetupMode() override
    {
        SetupMode = true;
        Lines << QStringLiteral("Setup");
    }
    // Returns what the gate's output lines look like on one connector. The call is logged before
    // the answer is decided, so an access to a silent board still counts.
    bool GetSyncPinState(std::uint8_t APortIndex, bool& AClockPin, bool& ATriggerPin, bool& AResetPin) override
    {
        Lines << QStringLiteral("Get %1").arg(APortIndex);
        AccessesInSetup.push_back(SetupMode);
        // A silent board leaves the three output parameters as the caller set them; the return
        // value is the sole sign that nothing was read.
        if (!Answers)
            return false;
        // Outside mode 19 the output status has no effect and every pin counts as driven low,
        // though a stuck pin still shows its stuck level.
        const bool applied = Junction.Mode == 19;
        TGateLevels levels{};
        // Bit p of the status is pin p: a status of 2 (binary 010) drives pin 1, the clock, and
        // leaves trigger and reset low.
        for (int pin = 0; pin < 3; ++pin)
            levels[std::size_t(pin)] = Level(APortIndex, pin, applied && (Junction.DO & (1u << pin)) != 0);
        // The levels are stored as trigger, clock, reset, while the interface's parameters run
        // clock, trigger, reset. The assignments go by name, because copying by position would
        // swap trigger and clock.
        ATriggerPin = levels[0];
        AClockPin = levels[1];
        AResetPin = levels[2];
        // Comes after the levels are filled in, so a lost answer yields correct levels together
        // with false. Code that ignores the return value would pass such pins.
        return Acknowledges;
    }
    bool SetSyncPinState(std::uint8_t APortIndex, bool AClockPin, bool ATriggerPin, bool AResetPin) override
    {
        Lines << QStringLiteral("Set %1").arg(APortIndex);
        AccessesInSetup.push_back(SetupMode);
        // Taken before the check for a silent board, so the mode is recorded for every attempt to
        // drive the inputs.
        InputModes.push_back(Junction.Mode);
        if (!Answers)
            return false;
        // Reorders the parameters into the trigger, clock, reset order of the levels. The
        // connector is remembered as well, because the input register has no connector index of
        // its own and follows the one driven last.
        Driven[APortIndex] = {ATriggerPin, AClockPin, AResetPin};
        LastDriven = APortIndex;
        return Acknowledges;
    }
    // The input register: bit 0 trigger, 1 clock, 2 reset of the connector driven last.
    std::uint8_t InputRegister() const
    {
        // With the trigger driven on connector 1 and reset stuck high there, bits 0 and 2 are set
        // and the register reads 5, where a sound gate would read 1.
        std::uint8_t status = 0;
        for (int pin = 0; pin < 3; ++pin)
            if (Level(LastDriven, pin, Driven[LastDriven][std::size_t(pin)]))
                status = static_cast<std::uint8_t>(status | (1u << pin));
        return status;
    }
    bool Level(int AConnector, int APin, bool ADriven) const
    {
        // An empty optional means a healthy pin that follows its drive. The test below asks
        // whether a level is present, not whether it is high, so a pin stuck low (false) overrides
        // the drive too.
        const std::optional<bool>& stuck = Stuck[std::size_t(AConnector)][std::size_t(APin)];
        return stuck ? *stuck : ADriven;
    }

    TGateWireJunction Junction;
    // Indexed by connector, then by pin, so a fault on one connector leaves the same pin on the
    // other one healthy.
    std::array<std::array<std::optional<bool>, 3>, 2> Stuck{};
    std::array<TGateLevels, 2> Driven{};
    // Until the first drive the input register shows connector 0, whose levels start low.
    int LastDriven = 0;
    bool Answers = true;
    // False: the board switches and reads, but its answer is lost.
    bool Acknowledges = true;
    bool SetupMode = false;
    QStringList Lines;
    // One entry per board access, reads and drives alike, holding whether setup mode was on at
    // that moment.
    std::vector<bool> AccessesInSetup;
    std::vector<std::uint16_t> InputModes;
};

std::uint8_t TGateWireJunction::GetDIStatus() { return FWire.InputRegister(); }

// Flattens the pins' verdicts in list order, so a test compares all six with one expectation and a
// failure prints the whole pattern.
std::vector<bool> GatePasses(const std::vector<std::unique_ptr<TSyncPin>>& APins)
{
    std::vector<bool> passes;
    for (const auto& pin : APins)
        passes.push_back(pin->Pass);
    return passes;
}

// Answers the two support questions from plain fields, so the plan can be varied without a slave
// behind the module.
class TPlannedGate : public TPelmirGateTestModule {
public:
    using TPelmirGateTestModule::TPelmirGateTestModule;
    bool GetSupportsFlywheelCalibration() override { return Flywheel; }
    bool GetSupportsPinCheck() override { return Pins; }
    bool Flywheel = true;
    bool Pins = true;
};

class PelmirGate : public TavrenModuleKit {
protected:
    // Declared before the scoped clock, which is built from it and, by reverse destruction, is
    // gone before this pointer is released.
    std::shared_ptr<core::TFakeClock> FClock = std::make_shared<core::TFakeClock>();
    core::TScopedClock FScopedClock{FClock};
};

TEST_F(PelmirGate, PlansByOptionBoardAndJunctionKeepingTheFlywheelCheckOnTheOldestBoard)
{
    struct TCase {
        const char* Name;
        bool FrequencyOption;
        instruments::TDuvEziType Board;
        bool Flywheel;
        bool Pins;
        // The last three columns are expected numbers of tests: junction tests in the adjustment,
        // junction tests in the check, and pin tests, which belong to the check alone.
        std::size_t Adjustment;
        std::size_t Frequency;
        std::size_t PinTests;
    };
    // The cbtDuvEzi1v1 row is the one where the two plans differ in junction tests: none in the
    // adjustment, one in the check. Switching off the option or the flywheel removes the junction
    // test from both but leaves the pin test.
    const TCase cases[] = {
        {"all supported", true, instruments::cbtDuvEzi2, true, true, 1, 1, 1},
        {"frequency tests off", false, instruments::cbtDuvEzi2, true, true, 0, 0, 1},
        {"board cbtDuvEzi1v1", true, instruments::cbtDuvEzi1v1, true, true, 0, 1, 1},
        {"board cbtDuvEzi1v3", true, instruments::cbtDuvEzi1v3, true, true, 1, 1, 1},
        {"a board that cannot read sync pins", true, instruments::cbtDuvEzi3, true, true, 1, 1, 0},
        {"no pin check", true, instruments::cbtDuvEzi2, true, false, 1, 1, 0},
        {"no flywheel", true, instruments::cbtDuvEzi2, false, true, 0, 0, 1},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        FOptions.SetFrequencyTestsEnabled(c.FrequencyOption);
        FDevices.DuvEziProps().SetDuvEziType(c.Board);
        TPlannedGate adjustment(FUnit.get());
        // The answers are set before PrepareModule, since that call builds the plan.
        adjustment.Flywheel = c.Flywheel;
        adjustment.Pins = c.Pins;
        adjustment.PrepareModule(csAdjustment);
        EXPECT_EQ(adjustment.ProcedureVersion(), QStringLiteral("1.2"));
        // Counts the whole plan, so it also shows that no pin test gets into an adjustment: the
        // row with the frequency tests off expects 0 here although pins are supported.
        EXPECT_EQ(adjustment.Tests().size(), c.Adjustment);
        for (const TSyncJunctionTest* test : KindsOf<TSyncJunctionTest>(adjustment))
            EXPECT_TRUE(test->Adjustment);
        TPlannedGate check(FUnit.get());
        check.Flywheel = c.Flywheel;
        check.Pins = c.Pins;
        check.PrepareModule(csCheck);
        EXPECT_EQ(check.ProcedureVersion(), QStringLiteral("1.2"));
        const auto frequency = KindsOf<TSyncJunctionTest>(check);
        ASSERT_EQ(frequency.size(), c.Frequency);
        for (const TSyncJunctionTest* test : frequency) {
            EXPECT_FALSE(test->Adjustment);
            EXPECT_EQ(test->MinVal, -20);
            EXPECT_EQ(test->MaxVal, 20);
        }
        EXPECT_EQ(KindsOf<TSyncTest>(check).size(), c.PinTests);
        // The total equals the sum of the two kinds, so a test of some third kind in the plan
        // would show up here.
        EXPECT_EQ(check.Tests().size(), c.Frequency + c.PinTests);
    }
}

TEST_F(PelmirGate, PinPatternsFollowTheBoardsLevelOrder)
{
    struct TRow {
        std::int32_t Pin;
        bool Clk, Trig, Res;
        // Pin 3 does not exist and stands for the fallback: all lines low and bit 0. The trigger
        // also returns bit 0, so the returned number alone does not tell the two apart; the
        // pattern does.
        std::uint8_t Bit;
    } rows[] = {{0, false, true, false, 0}, {1, true, false, false, 1}, {2, false, false, true, 2}, {3, false, false, false, 0}};
    TPelmirGateTestModule module(FUnit.get());
    for (const TRow& row : rows) {
        // All three start high, so a line that the method forgets to set low is noticed.
        bool clk = true;
        bool trig = true;
        bool res = true;
        EXPECT_EQ(module.GetInputPinPattern(row.Pin, clk, trig, res), row.Bit) << row.Pin;
        EXPECT_EQ(clk, row.Clk) << row.Pin;
        EXPECT_EQ(trig, row.Trig) << row.Pin;
        EXPECT_EQ(res, row.Res) << row.Pin;
        // Each real pin accepts its own pattern. Pin 3 is refused even though the lines match its
        // all-low pattern exactly.
        EXPECT_EQ(module.CheckOutputPinState(row.Pin, row.Clk, row.Trig, row.Res), row.Pin < 3) << row.Pin;
    }
    // The trigger line is high as it should be, but the clock is high too. The pattern must match
    // on all three lines, not just on the pin under test.
    EXPECT_FALSE(module.CheckOutputPinState(0, true, true, false));
    // Only the first-generation boards have the DAQ application toggled around the pins.
    EXPECT_TRUE(PelmirGateBoardSharesDaq(instruments::cbtDuvEzi1v3));
    EXPECT_TRUE(PelmirGateBoardSharesDaq(instruments::cbtDuvEzi1v1));
    EXPECT_FALSE(PelmirGateBoardSharesDaq(instruments::cbtDuvEzi2));
    EXPECT_FALSE(PelmirGateBoardSharesDaq(instruments::cbtDuvEzi3));
}

TEST_F(PelmirGate, ASoundGatePassesAllTwelvePinsAndOnlyTheOldBoardsWrapEveryAccessInTheDaqModes)
{
    for (const bool wrap : {true, false}) {
        SCOPED_TRACE(wrap ? "cbtDuvEzi1v3 / 1v1" : "cbtDuvEzi2 / 3");
        // Wire and test are new in each round, so the counts below belong to one run.
        TGateWire wire;
        TSyncTest test;
        RunPelmirGatePinTest(test, wire.Junction, wire, wrap, nullptr);
        ASSERT_EQ(test.OutputPins().size(), 6u);
        ASSERT_EQ(test.InputPins().size(), 6u);
        const QString names[] = {QStringLiteral("Trig"), QStringLiteral("Clk"), QStringLiteral("Res")};
        for (std::size_t i = 0; i < 6; ++i) {
            // The lists run pin by pin with both connectors inside each pin: entry 3 has 3 / 2 = 1
            // and 3 % 2 = 1, the clock on connector 1.
            EXPECT_EQ(test.OutputPins()[i]->PinName, names[i / 2]);
            EXPECT_EQ(test.OutputPins()[i]->ConnectorIdx, static_cast<std::int32_t>(i % 2));
            EXPECT_EQ(test.InputPins()[i]->PinName, names[i / 2]);
            EXPECT_EQ(test.InputPins()[i]->ConnectorIdx, static_cast<std::int32_t>(i % 2));
        }
        EXPECT_EQ(GatePasses(test.OutputPins()), std::vector<bool>(6, true));
        EXPECT_EQ(GatePasses(test.InputPins()), std::vector<bool>(6, true));
        EXPECT_EQ(test.TestResult(), trPass);
        // Six output writes, all made in mode 19, and below six input drives, all made in mode 21.
        // A write before the mode change would leave another number in the list.
        EXPECT_EQ(wire.Junction.DOModes, std::vector<std::uint16_t>(6, 19));
        EXPECT_EQ(wire.InputModes, std::vector<std::uint16_t>(6, 21));
        EXPECT_EQ(wire.Junction.Mode, 7) << "the clock mode it had";
        // 6 output reads, 6 drives and 6 read-backs, then both connectors once more.
        ASSERT_EQ(wire.AccessesInSetup.size(), 20u);
        if (wrap) {
            for (std::size_t i = 0; i < wire.AccessesInSetup.size(); ++i)
                EXPECT_TRUE(wire.AccessesInSetup[i]) << "board access " << i;
            // Each access: Setup, the access, Stop.
            for (qsizetype i = 0; i < wire.Lines.size(); ++i)
                if (wire.Lines[i].startsWith(QStringLiteral("Get ")) || wire.Lines[i].startsWith(QStringLiteral("Set "))) {
                    // value() gives an empty string for an index outside the list, so an access
                    // without a neighbour fails the comparison instead of reading out of bounds.
                    EXPECT_EQ(wire.Lines.value(i - 1), QStringLiteral("Setup")) << i;
                    EXPECT_EQ(wire.Lines.value(i + 1), QStringLiteral("Stop")) << i;
                }
        } else {
            EXPECT_FALSE(wire.Lines.contains(QStringLiteral("Setup")));
            EXPECT_FALSE(wire.Lines.contains(QStringLiteral("Stop")));
        }
    }
}

TEST_F(PelmirGate, AStuckPinFailsOnlyItsEntriesAndTheTestWhileAllTwelveAreRecorded)
{
    struct TCase {
        const char* Name;
        int Connector;
        int Pin; // 0 trigger, 1 clock, 2 reset
        bool Level;
        std::vector<bool> Outputs; // Trig 0, Trig 1, Clk 0, Clk 1, Res 0, Res 1
        std::vector<bool> Inputs;
    };
    const TCase cases[] = {
        // A reset line held high on connector 1 adds itself to every other pattern there.
        {"reset high on connector 1", 1, 2, true, {true, false, true, false, true, true}, {true, false, true, false, true, true}},
        // A clock line held low on connector 0 loses only the clock pattern there.
        {"clock low on connector 0", 0, 1, false, {true, true, false, true, true, true}, {true, true, false, true, true, true}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TGateWire wire;
        // Assigning the level engages the optional even when the level is false, which is how the
        // clock line is held low.
        wire.Stuck[std::size_t(c.Connector)][std::size_t(c.Pin)] = c.Level;
        TSyncTest test;
        RunPelmirGatePinTest(test, wire.Junction, wire, false, nullptr);
        // Res 1 still passes in the first case, because a reset line stuck high is just what the
        // reset pattern wants there. A stuck pin shows up in the patterns that need the opposite
        // level.
        EXPECT_EQ(GatePasses(test.OutputPins()), c.Outputs);
        EXPECT_EQ(GatePasses(test.InputPins()), c.Inputs);
        // The test runs to its end in spite of the failed pins; the failure is in the result, not
        // in the status.
        EXPECT_EQ(test.TestStatus(), tsDone);
        EXPECT_EQ(test.TestResult(), trFail);
    }
}

TEST_F(PelmirGate, PinsTheBoardGivesNoAnswerForFailInsteadOfBeingJudgedFromLevelsNeverRead)
{
    // A silent board, and one whose levels would match but whose answers are lost.
    for (const bool silent : {true, false}) {
        SCOPED_TRACE(silent ? "silent" : "answers lost");
        TGateWire wire;
        // A silent board returns before it touches anything. With lost answers the model still
        // switches and reads correctly, and just the returned false differs.
        wire.Answers = !silent;
        wire.Acknowledges = false;
        TSyncTest test;
        RunPelmirGatePinTest(test, wire.Junction, wire, true, nullptr);
        // In the round with lost answers all six patterns would match, so these failures can come
        // from the return value alone.
        EXPECT_EQ(GatePasses(test.OutputPins()), std::vector<bool>(6, false));
        EXPECT_EQ(GatePasses(test.InputPins()), std::vector<bool>(6, false));
        EXPECT_EQ(test.TestResult(), trFail);
        // The clock mode is put back even when no access succeeded.
        EXPECT_EQ(wire.Junction.Mode, 7);
    }
}

} // namespace
} // namespace velmora::families::ethercat::ethercattests
