// The gate, AO16, CNT4, CANFD4 and ACC8 modules: constants, plans, the gate's pin step and the
// write-back of the adjusted modules.
#include "families/ethercat/PelmirIoModules.h"

#include "core/options/CalOptionsUnit.h"
#include "core/runtime/Clock.h"
#include "daq/MarokinUnit.h"
#include "devices/uut/UnitUnderTestUnit.h"
#include "ethercat/calibration/SyncJunctionCalib.h"
#include "ethercat/calibration/TavrenInputOutputCalib.h"
#include "ethercat/transport/KVDaqEtherCATInterface.h"
#include "families/ethercat/TavrenCoefficientSets.h"
#include "instruments/sets/ExternalDevicesUnit.h"
#include "instruments/settings/ExtDeviceProps.h"
#include "instruments/testboard/DuvEziTestBoardUnit.h"
#include "instruments/testboard/TestBoardConstsUnit.h"
#include "instruments/uncertainty/FactoryUncertaintyHelper.h"
#include "procedure/AnalogGroupTestsUnit.h"
#include "procedure/AnalogMeasurementGroupTestUnit.h"
#include "procedure/BoardStatusTestsUnit.h"
#include "procedure/CMRTestsUnit.h"
#include "procedure/FilterTestsUnit.h"
#include "procedure/ISO17025TestsUnit.h"
#include "procedure/TestKindsUnit.h"
#include "procedure/ToleranceBandTestsUnit.h"

#include <iterator>

namespace velmora::families::ethercat {

namespace calib = velmora::ethercat::calibration;

namespace {

// ---- gate constants

constexpr std::int32_t PelmirGatePinCount = 3; // Trig, Clk, Res
// The pin loops take connector indices 0 and 1 from this count, while the two closing reads of
// RunPelmirGatePinTest name 0 and 1 literally, so a changed count must be followed there too.
constexpr std::int32_t PelmirGateConnectorCount = 2;
constexpr std::uint16_t GateClockModeOutputs = 19; // the digital output only applies in this mode
constexpr std::uint16_t GateClockModeInputs = 21;
// The waits add up: the output half sleeps 200 ms after the mode change and 6 times 200 ms for its
// steps, the input half 200 ms and 6 times 400 ms, together 4 s for a gate.
constexpr std::int32_t GatePinSettleMs = 200;
// Applied with both signs, so the check accepts -20 to +20, while the adjustment passes 0 for both
// limits.
constexpr double GateCheckLimitPPM = 20;

// Ties a pin to the board levels that stand for it and to its place in the digital input status.
// InputBit is a bit number, not a mask: bits 0, 1 and 2 give the status values 1, 2 and 4.
struct TGatePinRow {
    bool Clk;
    bool Trig;
    bool Res;
    std::uint8_t InputBit;
};
// By pin index: "Trig", "Clk", "Res".
constexpr TGatePinRow PelmirGatePinRows[PelmirGatePinCount] = {{false, true, false, 0}, {true, false, false, 1}, {false, false, true, 2}};

// ---- AO16

constexpr std::int32_t AO16AdjustmentRate = 1000;
constexpr double AO16AdjustmentReference = 9;
constexpr std::int32_t AO16CheckRate = 10000;
constexpr double AO16CheckReference = 10;
// For the 10 V check reference this is 5 mV; the absolute part is handed over separately.
constexpr double AO16CheckRelative = 0.05;  // %
constexpr double AO16CheckAbsolute = 0.0015; // V
constexpr float AO16GainMin = 0.8f;
constexpr float AO16GainMax = 1.2f;

// ---- CNT4 and CANFD4

struct TPelmirSupplyRow {
    double Reference; // V
    double Relative;  // %
};
constexpr TPelmirSupplyRow PelmirCNT4SupplyRows[] = {{5.1, 10}, {12.1, 5}};
constexpr double PelmirCANFD4SupplyLow = 5.3;
constexpr double PelmirCANFD4SupplyHigh = 12.0;
// Min and Max are both inclusive and select the row by the reference voltage, not by a measured
// value.
struct TPelmirCANToleranceRow {
    double Min;
    double Max;
    double Relative; // %
    double Absolute; // V
};
// The 5.3 V supply falls into the first band and gets 0.2 V absolute; the 12 V supply falls into
// the second and gets 10 %, which is 1.2 V. The bands must not overlap, because a later matching
// row would replace an earlier one.
constexpr TPelmirCANToleranceRow PelmirCANFD4ToleranceRows[] = {{4, 6, 0, 0.2}, {11, 13, 10, 0}};

// ---- ACC8

constexpr double ACC8Ranges[] = {10, 5, 1, 0.2};
// Also sizes ACC8NoiseAt10k. A range added without a noise value there would compile and leave a
// typical value of 0, and the position of the ungrouped range has to be adapted by hand.
constexpr std::int32_t ACC8RangeCount = static_cast<std::int32_t>(std::size(ACC8Ranges));
constexpr std::int32_t ACC8UngroupedRange = 3; // 0.2 V never runs together with other channels
// The order matters: PrepareCheck takes the last entry, 40000, as the rate of the retransmit test.
constexpr std::int32_t ACC8AISamplerates[] = {100, 1000, 40000};
// PrepareCheck runs 10000 on all four ranges and the other rates on range index 0 alone.
constexpr std::int32_t ACC8NoiseFloorSamplerates[] = {100, 1000, 10000, 40000};
constexpr std::int32_t ACC8AdjustmentRate = 5000;
constexpr std::int32_t ACC8AllRangesNoiseRate = 10000;
constexpr double ACC8NoiseShortfall = 3;
// Typical noise floor of the 10 V range at the other rates.
struct TACC8NoiseRow {
    std::int32_t SampleRate;
    double Typical;
};
// 10000 has no row because GetNoiseFloorSpecification answers that rate from ACC8NoiseAt10k before
// it looks here.
constexpr TACC8NoiseRow ACC8TenVoltNoise[] = {{100, 129}, {1000, 124}, {40000, 110}};
constexpr double ACC8NoiseAt10k[ACC8RangeCount] = {116, 116, 114, 105};
constexpr float ACC8GainMin = 0.98f;
constexpr float ACC8GainMax = 1.02f;
struct TACC8IEPERow {
    std::int32_t ExcitationIndex;
    double Current; // mA
};
// The check allows 10 % and no absolute part, so the limits are 0.2, 0.4 and 0.6 mA.
constexpr TACC8IEPERow ACC8IEPECurrents[] = {{0, 2.0}, {1, 4.0}, {2, 6.0}};
struct TACC8CMRRow {
    double Frequency;
    double Typical; // dB
};
constexpr TACC8CMRRow ACC8CMRRows[] = {{50, 113}, {400, 112}, {1000, 109}};
// AddLPFilterTest compares its rate with this constant too. Changing it for the CMR tests alone
// would send the 40000 filter test to the slow points.
constexpr std::int32_t ACC8CMRSampleRate = 40000;
struct TACC8HPRow {
    double CutOff;
    std::int32_t FilterIndex;
};
constexpr TACC8HPRow ACC8HPRows[] = {{0.1, 1}, {1.0, 2}};
struct TACC8LPPoint {
    double Frequency;
    double Expected; // dB
};
// The -3 dB point lies at 0.433 of the sample rate in both tables: 17320 of 40000 here and 4330 of
// 10000 in the slow one.
constexpr TACC8LPPoint ACC8LPFastPoints[] = {{2000, 0}, {17320, -3}};
constexpr TACC8LPPoint ACC8LPSlowPoints[] = {{4330, -3}};
constexpr double ACC8LPMaxError = 0.5; // dB

// A null module means the pin test runs without logging; the verdicts are not affected.
void LogGate(const TTavrenTestModule* AModule, const QString& AText)
{
    if (AModule != nullptr)
        LogTavrenModuleWarning(*AModule, QStringLiteral("PerformSyncTest"), AText);
}

// The DAQ application and the standard set's test board.
class TGateStationBench : public ITavrenSyncBench {
public:
    void Stop() override { instruments::StandardExternalDevices().Marokin().Stop(); }
    void ChSetupMode() override { instruments::StandardExternalDevices().Marokin().ChSetupMode(); }
    bool GetSyncPinState(std::uint8_t APortIndex, bool& AClockPin, bool& ATriggerPin, bool& AResetPin) override
    {
        instruments::TDuvEziTestBoard* board = instruments::StandardExternalDevices().TestBoard();
        // Without a test board the answer is false, which the pin test treats as a board that did
        // not reply: the pin fails and a warning is logged.
        return board != nullptr && board->GetSyncPinState(APortIndex, AClockPin, ATriggerPin, AResetPin);
    }
    bool SetSyncPinState(std::uint8_t APortIndex, bool AClockPin, bool ATriggerPin, bool AResetPin) override
    {
        instruments::TDuvEziTestBoard* board = instruments::StandardExternalDevices().TestBoard();
        return board != nullptr && board->SetSyncPinState(APortIndex, AClockPin, ATriggerPin, AResetPin);
    }
};

// One or more output channels of a kind, each on its board channel in turn.
void AddPelmirOutputChannels(TTavrenTestModule& AModule, procedure::TModuleChannelType AType, std::int32_t ACount,
                             std::int32_t AOffset)
{
    // A count of 0 adds nothing. The module channel index runs on through the whole count, and the
    // offset is the same for all channels of the call.
    for (std::int32_t i = 0; i < ACount; ++i) {
        auto channel = std::make_unique<procedure::TModuleChannel>(AType);
        channel->SetChannelIndex(i);
        channel->SetChannelOffset(AOffset);
        // Wraps round when the module has more channels than the board. With 8 board channels,
        // module channel 9 would sit on board channel 1.
        channel->SetTestBoardChIdx(i % procedure::TModuleChannel::GetTestBoardChannelCount());
        AModule.AddChannel(std::move(channel));
    }
}

// The channel count of a kind as the module's set reports it; 0 without a slave or set.
template <class TCount>
std::int32_t PelmirSetCount(TTavrenTestModule& AModule, TCount ACount)
{
    // The set lives only until this function returns, so ACount must hand back a plain number and
    // keep no reference into it.
    const std::unique_ptr<calib::TTavrenCalib> set = AModule.CreateTavrenCalib();
    return set ? ACount(*set) : 0;
}

} // namespace

// ---- gate

std::uint8_t PelmirGatePinPattern(std::int32_t APinIndex, bool& AClk, bool& ATrig, bool& ARes)
{
    // The 0 returned here is also the valid bit of pin 0, so a caller cannot recognise a bad index
    // by the return value; the difference is that all three levels are low.
    if (APinIndex < 0 || APinIndex >= PelmirGatePinCount) {
        AClk = ATrig = ARes = false;
        return 0;
    }
    const TGatePinRow& row = PelmirGatePinRows[APinIndex];
    AClk = row.Clk;
    ATrig = row.Trig;
    ARes = row.Res;
    return row.InputBit;
}

// All three levels must agree with the row, so a second line that is high as well fails the pin.
// For pin 0, Trig high with Clk and Res low matches, while Trig and Clk both high does not. An
// index outside the table never matches.
bool PelmirGatePinMatches(std::int32_t APinIndex, bool AClk, bool ATrig, bool ARes)
{
    if (APinIndex < 0 || APinIndex >= PelmirGatePinCount)
        return false;
    const TGatePinRow& row = PelmirGatePinRows[APinIndex];
    return row.Clk == AClk && row.Trig == ATrig && row.Res == ARes;
}

// For these two types PerformSyncTest has each pin access wrapped in ChSetupMode and Stop.
bool PelmirGateBoardSharesDaq(instruments::TDuvEziType ABoard)
{
    return ABoard == instruments::cbtDuvEzi1v3 || ABoard == instruments::cbtDuvEzi1v1;
}

// Runs in two halves. First the module drives its outputs and the board reads them, then the board
// drives the pins and the module reads its inputs. Each half covers 3 pins on 2 connectors, so the
// test receives 12 pin results. A failed pin does not end the run; the remaining ones are still
// measured and reported.
void RunPelmirGatePinTest(procedure::TSyncTest& ATest, calib::TFlywheelCalibration& AFlywheel, ITavrenSyncBench& ABench,
                          bool AWrapDaq, const TTavrenTestModule* ALogModule)
{
    // Every access to the board's sync pins, in channel-setup mode and stopped after when the
    // board shares its line with the DAQ application.
    const auto readPins = [&](std::int32_t AConnector, bool& AClk, bool& ATrig, bool& ARes) {
        // Stop follows the access whether or not the board answered, so the line is released
        // before the next step.
        if (AWrapDaq)
            ABench.ChSetupMode();
        const bool answered = ABench.GetSyncPinState(static_cast<std::uint8_t>(AConnector), AClk, ATrig, ARes);
        if (AWrapDaq)
            ABench.Stop();
        return answered;
    };
    const auto drivePins = [&](std::int32_t AConnector, bool AClk, bool ATrig, bool ARes) {
        if (AWrapDaq)
            ABench.ChSetupMode();
        const bool answered = ABench.SetSyncPinState(static_cast<std::uint8_t>(AConnector), AClk, ATrig, ARes);
        if (AWrapDaq)
            ABench.Stop();
        return answered;
    };
    // Logs only. The failed verdict comes from the answered flag in the pass expression of the
    // calling loop.
    const auto noAnswer = [&](bool AInput, std::int32_t AConnector, std::int32_t APin) {
        LogGate(ALogModule, QStringLiteral("%1 pin %2 of connector %3: no answer")
                                .arg(AInput ? QStringLiteral("Input") : QStringLiteral("Output"),
                                     procedure::TSyncTest::SyncPinName(APin))
                                .arg(AConnector));
    };

    // Kept so that the module leaves the test in the mode it came with. The loops have no early
    // return, so failed pins also reach the restore at the end.
    const std::uint16_t oldMode = AFlywheel.ClockMode();
    AFlywheel.SetClockMode(GateClockModeOutputs);
    core::SleepMs(GatePinSettleMs);
    // Starts true and is only ever combined by AND, so one failed pin in either half fails the
    // whole test.
    bool overall = true;
    for (std::int32_t pin = 0; pin < PelmirGatePinCount; ++pin)
        for (std::int32_t connector = 0; connector < PelmirGateConnectorCount; ++connector) {
            // One bit at a time, by pin index: 1, 2, then 4. The previous output is cleared by the
            // same write, which is what lets the exact match detect a line that stays high.
            AFlywheel.SetDOStatus(static_cast<std::uint8_t>(1u << pin));
            // The outputs need time to settle before the board samples them; reading at once could
            // judge the previous pin's levels.
            core::SleepMs(GatePinSettleMs);
            bool clk = false;
            bool trig = false;
            bool res = false;
            const bool answered = readPins(connector, clk, trig, res);
            // Levels never read are not judged.
            const bool pass = answered && PelmirGatePinMatches(pin, clk, trig, res);
            if (!answered)
                noAnswer(false, connector, pin);
            overall = overall && pass;
            ATest.AddPin(false, connector, procedure::TSyncTest::SyncPinName(pin), pass);
        }

    // From here the board drives and the module listens, so the mode must change before the first
    // drivePins call.
    AFlywheel.SetClockMode(GateClockModeInputs);
    core::SleepMs(GatePinSettleMs);
    for (std::int32_t pin = 0; pin < PelmirGatePinCount; ++pin)
        for (std::int32_t connector = 0; connector < PelmirGateConnectorCount; ++connector) {
            bool clk = false;
            bool trig = false;
            bool res = false;
            // Fills the three levels to drive and returns the bit expected in the module's input
            // status.
            const std::uint8_t bit = PelmirGatePinPattern(pin, clk, trig, res);
            const bool answered = drivePins(connector, clk, trig, res);
            core::SleepMs(GatePinSettleMs);
            // Read after the settling time, since the status has to reflect the levels just driven
            // and not those of the previous step.
            const std::uint8_t status = AFlywheel.GetDIStatus();
            // Compares the whole status, not just the one bit. For pin 2 the board drives Res and
            // the status must be 4; a status of 5 fails because bit 0 is set as well. An
            // unanswered drive fails even if the status happens to fit.
            const bool pass = answered && status == (1u << bit);
            if (!answered)
                noAnswer(true, connector, pin);
            overall = overall && pass;
            ATest.AddPin(true, connector, procedure::TSyncTest::SyncPinName(pin), pass);
            // The verdict is already recorded, so neither the levels nor a missing answer of this
            // read changes the result.
            readPins(connector, clk, trig, res);
            core::SleepMs(GatePinSettleMs);
        }

    bool clk = false;
    bool trig = false;
    bool res = false;
    readPins(0, clk, trig, res);
    readPins(1, clk, trig, res);
    // Restored after the last pin access, so no step runs in the wrong mode.
    AFlywheel.SetClockMode(oldMode);
    ATest.FinishTest(overall);
}

TPelmirGateTestModule::TPelmirGateTestModule(devices::TUnitUnderTest* AUUT) : TTavrenSyncJunctionTestModule(AUUT) {}

QString TPelmirGateTestModule::ClassName() const { return QStringLiteral("TPelmirGateTestModule"); }

// Shares its table with RunPelmirGatePinTest, so this answer and the verdict of the pin step
// cannot drift apart.
bool TPelmirGateTestModule::CheckOutputPinState(std::int32_t APinIndex, bool AClk, bool ATrig, bool ARes) const
{
    return PelmirGatePinMatches(APinIndex, AClk, ATrig, ARes);
}

std::uint8_t TPelmirGateTestModule::GetInputPinPattern(std::int32_t APinIndex, bool& AClk, bool& ATrig, bool& ARes) const
{
    return PelmirGatePinPattern(APinIndex, AClk, ATrig, ARes);
}

void TPelmirGateTestModule::PrepareAdjustment()
{
    SetProcedureVersion(QStringLiteral("1.2"));
    // Limits of 0 and the Adjustment flag mark this as the measuring run for the adjustment, as
    // opposed to the check's test with its 20 ppm limits.
    if (FrequencyTestsPlanned())
        AddSyncJunctionTest(0, 0).Adjustment = true;
}

void TPelmirGateTestModule::PrepareCheck()
{
    SetProcedureVersion(QStringLiteral("1.2"));
    // The check keeps the flywheel test on every board type.
    if (core::CalOptions().FrequencyTestsEnabled() && GetSupportsFlywheelCalibration())
        AddSyncJunctionTest(-GateCheckLimitPPM, GateCheckLimitPPM);
    if (PinTestPlanned())
        AddTest(std::make_unique<procedure::TSyncTest>());
}

// The return value is true on both paths; failure is reported through the test object alone. The
// DAQ application is stopped first and put back into channel-setup mode at either exit.
bool TPelmirGateTestModule::PerformSyncTest()
{
    // A reference cast, so it throws std::bad_cast if the current test is of another kind.
    auto& test = dynamic_cast<procedure::TSyncTest&>(*CurrentTest());
    const bool wrapDaq = PelmirGateBoardSharesDaq(instruments::StandardExternalDevices().DuvEziProps().DuvEziType());
    TGateStationBench bench;
    bench.Stop();
    // The set owns the flywheel calibration used below and has to stay alive until the pin test
    // has finished.
    const std::unique_ptr<calib::TTavrenCalib> set = ReadTavrenCoefficientSet(*this);
    // Stays null both without a set and for a set of another type. The check below tests it first,
    // so the slave is not touched in those cases.
    auto* junction = dynamic_cast<calib::TSyncJunctionCalib*>(set.get());
    if (junction == nullptr || !junction->SupportsPinCheck(ECatSlave()->SlaveNo())) {
        test.FinishTestFailed();
        bench.ChSetupMode();
        return true;
    }
    calib::TFlywheelCalibration& flywheel = junction->FlywheelCalibration();
    // Must come before the pin test, whose mode, output and input accesses all go through this
    // object.
    flywheel.SetSlaveNo(ECatSlave()->SlaveNo());
    RunPelmirGatePinTest(test, flywheel, bench, wrapDaq, this);
    bench.ChSetupMode();
    return true;
}

void TPelmirGateTestModule::AdjustModule()
{
    // The callback changes no coefficient itself. It reports whether at least one junction test
    // has finished and stops at the first one found.
    StorePelmirAdjustment(*this, [this](calib::TTavrenCalib&) {
        for (const auto& test : Tests())
            if (dynamic_cast<const procedure::TSyncJunctionTest*>(test.get()) != nullptr
                && test->TestStatus() == procedure::tsDone)
                return true;
        return false;
    });
}

void TPelmirGateTestModule::FixCalibrationDate() { StorePelmirCalibrationDate(*this); }

// ---- AO16

TPelmirAO16TestModule::TPelmirAO16TestModule(devices::TUnitUnderTest* AUUT) : TPelmirTestModule(AUUT) {}

QString TPelmirAO16TestModule::ClassName() const { return QStringLiteral("TPelmirAO16TestModule"); }

void TPelmirAO16TestModule::InitModuleChannels()
{
    TMarokinInterfaceSlaveTestModule::InitModuleChannels();
    // Without a slave or set the count is 0; the module then has no channels and the plans below
    // add no tests.
    const std::int32_t count = PelmirSetCount(*this, [](const calib::TTavrenCalib& ASet) { return ASet.AOChannelCount(); });
    FNumOfChannels = count;
    FNumOfMarokinChannels = static_cast<std::uint32_t>(count);
    AddPelmirOutputChannels(*this, procedure::mctAO, count, ChannelOffsets().AOCount());
}

void TPelmirAO16TestModule::InitAdjustmentGainLimits(procedure::TSingleTest& ATest)
{
    // The base runs first so that the limits set afterwards for output tests are the ones that
    // stay. Tests of other kinds keep what the base gave them.
    TPelmirTestModule::InitAdjustmentGainLimits(ATest);
    if (auto* test = dynamic_cast<procedure::TAOTest*>(&ATest))
        test->MeasGroup().SetExpectedAdjustmentGain(AO16GainMin, AO16GainMax);
}

void TPelmirAO16TestModule::PrepareAdjustment()
{
    TPelmirTestModule::PrepareAdjustment();
    SetProcedureVersion(QStringLiteral("1.0"));
    // The tolerances are 0 because this run serves to obtain gain and offset; the pass limits
    // belong to the check.
    for (std::int32_t ch = 0; ch < FNumOfChannels; ++ch)
        AddAOTest(AO16AdjustmentRate, AO16AdjustmentReference, 0, 0, ch);
}

void TPelmirAO16TestModule::PrepareCheck()
{
    TPelmirTestModule::PrepareCheck();
    SetProcedureVersion(QStringLiteral("1.0"));
    for (std::int32_t ch = 0; ch < FNumOfChannels; ++ch)
        AddAOTest(AO16CheckRate, AO16CheckReference, AO16CheckRelative, AO16CheckAbsolute, ch);
}

void TPelmirAO16TestModule::AdjustModule()
{
    // The callback returns true once at least one channel was written, and false when no output
    // test has finished.
    StorePelmirAdjustment(*this, [this](calib::TTavrenCalib& ASet) {
        auto& set = PelmirCalibAs<calib::TPelmirAO16Calib>(ASet, SerialNumber());
        bool stored = false;
        for (const auto& single : Tests()) {
            const auto* test = dynamic_cast<const procedure::TAOTest*>(single.get());
            // A channel whose test is not done is passed over and keeps the coefficients already
            // in the set.
            if (test == nullptr || test->TestStatus() != procedure::tsDone)
                continue;
            const std::int32_t ch = test->ModuleChIndex();
            const TPelmirGainOffset pair = PelmirGroupGainOffset(test->MeasGroup());
            // TavrenCoefficient yields a reference into the set, so the assignment changes the set
            // itself. The values are narrowed to float, the type used for the coefficients.
            TavrenCoefficient(set.VoltageOffset, ch) = static_cast<float>(pair.Offset);
            TavrenCoefficient(set.VoltageGain, ch) = static_cast<float>(pair.Gain);
            stored = true;
        }
        return stored;
    });
}

void TPelmirAO16TestModule::FixCalibrationDate() { StorePelmirCalibrationDate(*this); }

// ---- CNT4

QString TPelmirCNT4TestModule::ClassName() const { return QStringLiteral("TPelmirCNT4TestModule"); }

// Follows the same steps as the AO16 module with the counter count and counter offset.
// FNumOfChannels must be set here because PrepareCheck loops over it.
void TPelmirCNT4TestModule::InitModuleChannels()
{
    TMarokinInterfaceSlaveTestModule::InitModuleChannels();
    const std::int32_t count = PelmirSetCount(*this, [](const calib::TTavrenCalib& ASet) { return ASet.CNTChannelCount(); });
    FNumOfChannels = count;
    FNumOfMarokinChannels = static_cast<std::uint32_t>(count);
    AddPelmirOutputChannels(*this, procedure::mctCNT, count, ChannelOffsets().CNTCount());
}

void TPelmirCNT4TestModule::PrepareCheck()
{
    TPelmirTestModule::PrepareCheck();
    SetProcedureVersion(QStringLiteral("1.2"));
    double first = 0;
    double second = 0;
    GetCounterExcitationReferences(first, second);
    // References come from GetCounterExcitationReferences and percentages from the table, joined
    // by position: the first supply gets 10 %, the second 5 %.
    const TPelmirSupplyRow supplies[] = {{first, PelmirCNT4SupplyRows[0].Relative}, {second, PelmirCNT4SupplyRows[1].Relative}};
    for (std::int32_t ch = 0; ch < FNumOfChannels; ++ch) {
        // Both supply tests come before the counter test of the same channel, three tests in all;
        // four channels would give 12.
        for (const TPelmirSupplyRow& supply : supplies) {
            auto& test = AddTest(std::make_unique<procedure::TCounterExcTest>());
            test.InitAbsRelTest(supply.Reference, supply.Relative, 0);
            test.SetModuleChIndex(ch);
        }
        auto& counter = AddTest(std::make_unique<procedure::TCounterTest>());
        counter.SingleLineCounter = false;
        counter.SetModuleChIndex(ch);
    }
}

void TPelmirCNT4TestModule::GetCounterExcitationReferences(double& AFirst, double& ASecond) const
{
    AFirst = PelmirCNT4SupplyRows[0].Reference;
    ASecond = PelmirCNT4SupplyRows[1].Reference;
}

// Empty because the module's plan here consists of check tests, which yield no coefficients to
// write back.
void TPelmirCNT4TestModule::AdjustModule() {}

void TPelmirCNT4TestModule::FixCalibrationDate() { StorePelmirCalibrationDate(*this); }

// ---- CANFD4

QString TPelmirCANFD4TestModule::ClassName() const { return QStringLiteral("TPelmirCANFD4TestModule"); }

void TPelmirCANFD4TestModule::InitModuleChannels()
{
    TMarokinInterfaceSlaveTestModule::InitModuleChannels();
    // As with the other modules, a missing set gives 0 channels and so an empty plan.
    const std::int32_t count = PelmirSetCount(*this, [](const calib::TTavrenCalib& ASet) { return ASet.CANChannelCount(); });
    FNumOfChannels = count;
    FNumOfMarokinChannels = static_cast<std::uint32_t>(count);
    AddPelmirOutputChannels(*this, procedure::mctCAN, count, ChannelOffsets().CANCount());
}

void TPelmirCANFD4TestModule::PrepareCheck()
{
    TPelmirTestModule::PrepareCheck();
    SetProcedureVersion(QStringLiteral("1.0"));
    for (std::int32_t ch = 0; ch < FNumOfChannels; ++ch)
        AddCANExcitationModuleTests(ch);
}

// Both values must fall inside a band of PelmirCANFD4ToleranceRows; a reference outside them would
// be given a tolerance of 0.
void TPelmirCANFD4TestModule::GetCANExcitationModuleReferences(double& AFirst, double& ASecond) const
{
    AFirst = PelmirCANFD4SupplyLow;
    ASecond = PelmirCANFD4SupplyHigh;
}

void TPelmirCANFD4TestModule::GetCANExcitationTolerance(double AReference, double& ARelative, double& AAbsolute) const
{
    // The zeros remain for a reference outside both bands, such as 8 V, which then has no margin
    // at all.
    ARelative = 0;
    AAbsolute = 0;
    for (const TPelmirCANToleranceRow& row : PelmirCANFD4ToleranceRows)
        if (AReference >= row.Min && AReference <= row.Max) {
            ARelative = row.Relative;
            AAbsolute = row.Absolute;
        }
}

void TPelmirCANFD4TestModule::AdjustModule() {}

void TPelmirCANFD4TestModule::FixCalibrationDate() { StorePelmirCalibrationDate(*this); }

// ---- ACC8

TPelmirACC8TestModule::TPelmirACC8TestModule(devices::TUnitUnderTest* AUUT) : TPelmirTestModule(AUUT)
{
    // The base constructor cannot reach this class's overrides, so the rate lists are filled here.
    // The qualified names state that these versions run, which is also what a virtual call inside
    // a constructor would do.
    TPelmirACC8TestModule::FillAISampleratesList();
    TPelmirACC8TestModule::FillNoiseFloorSampleratesList();
}

QString TPelmirACC8TestModule::ClassName() const { return QStringLiteral("TPelmirACC8TestModule"); }
bool TPelmirACC8TestModule::GetNeedsGroundedCalibrator() const { return true; }
bool TPelmirACC8TestModule::GetSupportsISO17025Calibration() const { return true; }
double TPelmirACC8TestModule::GetMaxAIGainDrift() const { return 15; }
// Grows with the range: 22 for 10 V and 2.4 for 0.2 V. An invalid index counts as range 0 and
// gives 2.
double TPelmirACC8TestModule::GetMaxAIOffsetDrift(std::int32_t ARangeIdx) const { return GetRange(ARangeIdx) * 2 + 2; }

double TPelmirACC8TestModule::GetRange(std::int32_t ARangeIndex) const
{
    // An invalid index yields 0, which carries on into the absolute tolerance and keeps the 10 V
    // noise table from matching.
    return ARangeIndex >= 0 && ARangeIndex < ACC8RangeCount ? ACC8Ranges[ARangeIndex] : 0.0;
}

std::int32_t TPelmirACC8TestModule::GetRangeCount() const { return ACC8RangeCount; }

void TPelmirACC8TestModule::GetAITolerance(std::int32_t ARangeIndex, std::int32_t, double& ARelative,
                                           double& AAbsolute) const
{
    ARelative = 0.02;
    // 2 mV for the 10 V range and 0.04 mV for the 0.2 V range; the sample rate has no influence.
    AAbsolute = GetRange(ARangeIndex) * 0.0002;
}

void TPelmirACC8TestModule::GetNoiseFloorSpecification(std::int32_t ARangeIndex, std::int32_t ASampleRate,
                                                       double& ATypical, double& AMaxError) const
{
    // Stays for a combination found in neither table, such as the 5 V range at 1000. The maximum
    // error is set regardless.
    ATypical = 999;
    AMaxError = ACC8NoiseShortfall;
    if (ASampleRate == ACC8AllRangesNoiseRate) {
        if (ARangeIndex >= 0 && ARangeIndex < ACC8RangeCount)
            ATypical = ACC8NoiseAt10k[ARangeIndex];
        return;
    }
    // Compares the range's value and not its index, so the table stays with the 10 V range if the
    // order of the ranges changes.
    if (!PelmirSameValue(GetRange(ARangeIndex), 10))
        return;
    for (const TACC8NoiseRow& row : ACC8TenVoltNoise)
        if (row.SampleRate == ASampleRate)
            ATypical = row.Typical;
}

void TPelmirACC8TestModule::FillAISampleratesList()
{
    // Cleared first so that a repeated call does not leave duplicate rates, which would duplicate
    // the tests planned from the list.
    FAISamplerates.Clear();
    for (const std::int32_t rate : ACC8AISamplerates)
        FAISamplerates.Add(rate);
}

void TPelmirACC8TestModule::FillNoiseFloorSampleratesList()
{
    FNoiseFloorSamplerates.Clear();
    for (const std::int32_t rate : ACC8NoiseFloorSamplerates)
        FNoiseFloorSamplerates.Add(rate);
}

void TPelmirACC8TestModule::InitAdjustmentGainLimits(procedure::TSingleTest& ATest)
{
    // The base goes first; the narrower 0.98 to 1.02 window then applies to the input tests.
    TPelmirTestModule::InitAdjustmentGainLimits(ATest);
    if (auto* test = dynamic_cast<procedure::TAITest*>(&ATest))
        test->SetExpectedAdjustmentGain(ACC8GainMin, ACC8GainMax);
}

void TPelmirACC8TestModule::AddLPFilterTest(std::int32_t AChannel, std::int32_t ASampleRate)
{
    auto& test = AddTest(std::make_unique<procedure::TLPFilterTest>());
    test.WithRangeIndex(0).WithRange(QStringLiteral("10V")).WithSampleRate(ASampleRate).WithLPFilter(0).WithHPFilter(0).WithBivane(false, false);
    // Asked for after range, rate and filters have been set, so the name is formed from the
    // finished settings.
    test.WithFilterName(test.PrepareFilterName());
    // Stays inside the 10 V range that range index 0 selects.
    test.InV = 7.0;
    test.UseMultimeter = false;
    test.UncertaintyCalcHelper().SetUncertProperties(GetAIADCResolution(GetRange(0)));
    test.SetModuleChIndex(AChannel);
    // Generic because the two point tables are arrays of different length. All points share the
    // same 0.5 dB limit.
    const auto addPoints = [&test](const auto& APoints) {
        for (const TACC8LPPoint& point : APoints)
            test.AddFilterPoint(point.Frequency, point.Expected, ACC8LPMaxError);
    };
    if (ASampleRate == ACC8CMRSampleRate)
        addPoints(ACC8LPFastPoints);
    else
        addPoints(ACC8LPSlowPoints);
}

void TPelmirACC8TestModule::PrepareAdjustment()
{
    TPelmirTestModule::PrepareAdjustment();
    SetProcedureVersion(QStringLiteral("1.1"));
    // Four tests per channel, one for each range, measured at 0.9 of the range. AdjustModule later
    // finds the coefficient by the test's channel and range index.
    for (std::int32_t ch = 0; ch < FNumOfChannels; ++ch)
        for (std::int32_t r = 0; r < ACC8RangeCount; ++r)
            AddAITest(r, ACC8AdjustmentRate, ch, 0.9).AllowGroupTests = r != ACC8UngroupedRange;
}

void TPelmirACC8TestModule::PrepareCheck()
{
    TPelmirTestModule::PrepareCheck();
    SetProcedureVersion(QStringLiteral("1.2"));
    for (std::int32_t ch = 0; ch < FNumOfChannels; ++ch) {
        for (std::int32_t r = 0; r < ACC8RangeCount; ++r) {
            for (const std::int32_t rate : FAISamplerates)
                AddAITest(r, rate, ch, 0.98).AllowGroupTests = r != ACC8UngroupedRange;
            // Gives seven noise tests per channel: four rates on the 10 V range and the 10000 rate
            // on each of the other three.
            for (const std::int32_t rate : FNoiseFloorSamplerates)
                if (rate == ACC8AllRangesNoiseRate || r == 0)
                    AddNoiseFloorTest(r, rate, ch);
        }
        AddTEDSTest(instruments::tbmTedsIEPE, 1, 100, ch);
        for (const TACC8HPRow& row : ACC8HPRows)
            AddHPFilterTest(row.CutOff, 0, 20000, row.FilterIndex, 3.0, 0.2, ch);
        for (const TACC8IEPERow& row : ACC8IEPECurrents)
            AddIEPECurrentTest(row.ExcitationIndex, row.Current, 10, 0, ch);
        for (const TACC8CMRRow& row : ACC8CMRRows) {
            auto& test = AddCMRCheckTest(0, ACC8CMRSampleRate, GetRange(0), row.Frequency);
            test.MaxErr = 3;
            test.TypicalCMR = row.Typical;
            test.SetModuleChIndex(ch);
        }
    }
    // A second pass over the channels, so the low-pass tests follow the other tests of all
    // channels instead of being mixed in with them.
    for (std::int32_t ch = 0; ch < FNumOfChannels; ++ch) {
        AddLPFilterTest(ch, 40000);
        AddLPFilterTest(ch, 10000);
    }
    // Added once for the module, not per channel. The rate list must not be empty, as the index is
    // its count minus one.
    AddECATRetransmitTest(FAISamplerates.Items(FAISamplerates.Count() - 1), 5000);
}

void TPelmirACC8TestModule::PrepareSRCheck()
{
    TPelmirTestModule::PrepareSRCheck();
    // Three rates by four ranges by three tests make 36 tests per channel: range accuracy, noise
    // floor and linearity.
    for (std::int32_t ch = 0; ch < FNumOfChannels; ++ch)
        for (const std::int32_t rate : FAISamplerates)
            for (std::int32_t r = 0; r < ACC8RangeCount; ++r) {
                AddAITest(r, rate, ch, 0.98);
                AddNoiseFloorTest(r, rate, ch);
                double relative = 0;
                double absolute = 0;
                GetAITolerance(r, rate, relative, absolute);
                const double range = GetRange(r);
                auto& test = AddTest(std::make_unique<procedure::TAITest>());
                test.WithBivane(false, false);
                test.SetModuleChIndex(ch);
                // Limits and step follow the range: for 10 V the call passes -10, 10 and 1, for
                // 0.2 V it passes -0.2, 0.2 and 0.02.
                test.InitLinearityTest(r, GetRangeName(r), rate, relative, absolute, -range, range, range / 10,
                                       QStringLiteral("V"));
            }
}

void TPelmirACC8TestModule::PrepareISO17025Check()
{
    TPelmirTestModule::PrepareISO17025Check();
    SetProcedureVersion(QStringLiteral("1.1"));
    // Twelve tests per channel, and as in the check the 0.2 V range is kept out of grouped
    // measurements.
    for (std::int32_t ch = 0; ch < FNumOfChannels; ++ch)
        for (std::int32_t r = 0; r < ACC8RangeCount; ++r)
            for (const std::int32_t rate : FAISamplerates)
                AddISO17025AIDCTest(r, rate, ch, 0.98).AllowGroupTests = r != ACC8UngroupedRange;
}

void TPelmirACC8TestModule::AdjustModule()
{
    // Works like the AO16 write-back, but with a coefficient for each channel and range, so one
    // finished test replaces just its own pair.
    StorePelmirAdjustment(*this, [this](calib::TTavrenCalib& ASet) {
        auto& set = PelmirCalibAs<calib::TPelmir8xACCCalib>(ASet, SerialNumber());
        bool stored = false;
        for (const auto& single : Tests()) {
            const auto* test = dynamic_cast<const procedure::TAITest*>(single.get());
            if (test == nullptr || test->TestStatus() != procedure::tsDone)
                continue;
            const TPelmirGainOffset pair = PelmirGroupGainOffset(test->MeasGroup());
            // The inner call picks the channel's row and the outer one the range within it;
            // swapping the two indices would write to another channel's coefficients.
            TavrenCoefficient(TavrenCoefficient(set.VoltageOffset, test->ModuleChIndex()), test->RangeIndex()) =
                static_cast<float>(pair.Offset);
            TavrenCoefficient(TavrenCoefficient(set.VoltageGain, test->ModuleChIndex()), test->RangeIndex()) =
                static_cast<float>(pair.Gain);
            stored = true;
        }
        return stored;
    });
}

void TPelmirACC8TestModule::FixCalibrationDate() { StorePelmirCalibrationDate(*this); }

} // namespace velmora::families::ethercat
