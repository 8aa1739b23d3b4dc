// The sync-junction module: its plans, the frequency and pin steps over the flywheel object and
// the station's bench, and the dates it writes.
#include "families/ethercat/TavrenSyncJunctionModule.h"

#include "core/options/CalOptionsUnit.h"
#include "core/runtime/Clock.h"
#include "core/runtime/DateTime.h"
#include "core/runtime/SysUtils.h"
#include "daq/MarokinUnit.h"
#include "ethercat/calibration/SyncJunctionCalib.h"
#include "ethercat/transport/KVDaqEtherCATInterface.h"
#include "families/ethercat/TavrenCoefficientSets.h"
#include "instruments/sets/ExternalDevicesUnit.h"
#include "instruments/settings/ExtDeviceProps.h"
#include "instruments/testboard/DuvEziTestBoardUnit.h"
#include "procedure/BoardStatusTestsUnit.h"

namespace velmora::families::ethercat {

using velmora::ethercat::calibration::TFlywheelCalibration;
using velmora::ethercat::calibration::TSyncJunctionCalib;

namespace {

constexpr std::int32_t SyncPinCount = 3;     // Trig, Clk, Res
constexpr std::int32_t SyncConnectorCount = 2;
constexpr std::int32_t SyncLockSettleMs = 5000;
constexpr std::int32_t SyncLockPollMs = 250;
constexpr std::int32_t SyncPinSettleMs = 200;
constexpr double SyncCheckLimitPPM = 20;

struct TSyncLevels {
    bool Clk;
    bool Trig;
    bool Res;
};
// The board's reading while the junction drives output status 0, 1, 2.
constexpr TSyncLevels SyncOutputLevels[SyncPinCount] = {{false, true, false}, {true, false, false}, {false, true, true}};
struct TSyncInputRow {
    TSyncLevels Driven;
    std::uint8_t Expected; // the junction's input status
};
constexpr TSyncInputRow SyncInputRows[SyncPinCount] = {
    {{true, true, false}, 0}, {{true, false, false}, 1}, {{false, false, true}, 2}};

void LogSync(const TTavrenTestModule* AModule, const QString& AMethod, const QString& AText)
{
    if (AModule != nullptr)
        LogTavrenModuleWarning(*AModule, AMethod, AText);
}

// The DAQ application and the standard set's test board.
class TStationSyncBench : public ITavrenSyncBench {
public:
    void Stop() override { instruments::StandardExternalDevices().Marokin().Stop(); }
    void ChSetupMode() override { instruments::StandardExternalDevices().Marokin().ChSetupMode(); }
    bool GetSyncPinState(std::uint8_t APortIndex, bool& AClockPin, bool& ATriggerPin, bool& AResetPin) override
    {
        instruments::TDuvEziTestBoard* board = instruments::StandardExternalDevices().TestBoard();
        return board != nullptr && board->GetSyncPinState(APortIndex, AClockPin, ATriggerPin, AResetPin);
    }
    bool SetSyncPinState(std::uint8_t APortIndex, bool AClockPin, bool ATriggerPin, bool AResetPin) override
    {
        instruments::TDuvEziTestBoard* board = instruments::StandardExternalDevices().TestBoard();
        return board != nullptr && board->SetSyncPinState(APortIndex, AClockPin, ATriggerPin, AResetPin);
    }
};

instruments::TDuvEziType StationBoardType()
{
    return instruments::StandardExternalDevices().DuvEziProps().DuvEziType();
}

} // namespace

bool SyncOutputPinMatches(std::int32_t APinIndex, bool AClk, bool ATrig, bool ARes)
{
    if (APinIndex < 0 || APinIndex >= SyncPinCount)
        return false;
    const TSyncLevels& levels = SyncOutputLevels[APinIndex];
    return levels.Clk == AClk && levels.Trig == ATrig && levels.Res == ARes;
}

std::uint8_t SyncInputPinPattern(std::int32_t APinIndex, bool& AClk, bool& ATrig, bool& ARes)
{
    if (APinIndex < 0 || APinIndex >= SyncPinCount) {
        AClk = ATrig = ARes = false;
        return 0;
    }
    const TSyncInputRow& row = SyncInputRows[APinIndex];
    AClk = row.Driven.Clk;
    ATrig = row.Driven.Trig;
    ARes = row.Driven.Res;
    return row.Expected;
}

void RunTavrenFrequencyTest(procedure::TSyncJunctionTest& ATest, TFlywheelCalibration& AFlywheel,
                            const TTavrenTestModule* ALogModule)
{
    const std::uint16_t oldMode = AFlywheel.ClockMode();
    AFlywheel.SetClockMode(ATest.ClockMode);
    core::SleepMs(SyncLockSettleMs);
    for (std::int32_t poll = 0; poll < SyncLockPolls; ++poll) {
        if (AFlywheel.Status()) {
            if (ATest.Adjustment) {
                AFlywheel.Adjust();
                ATest.VCXOValue = AFlywheel.GetAdjustedFlywheelValue();
                ATest.FinishMinMaxTest(0);
            } else {
                std::int16_t value = 0;
                double ppm = 0;
                AFlywheel.Check(value, ppm);
                ATest.VCXOValue = value;
                ATest.FinishMinMaxTest(ppm);
            }
            break;
        }
        core::SleepMs(SyncLockPollMs);
    }
    AFlywheel.SetClockMode(oldMode);
    if (ATest.TestStatus() != procedure::tsDone) {
        // Failed outright: the engine would pass an adjustment finished as not passed.
        LogSync(ALogModule, QStringLiteral("PerformVCXOTest"),
                QStringLiteral("The flywheel did not lock within %1 polls: not adjusted.").arg(SyncLockPolls));
        ATest.FinishTestFailed();
    }
}

void RunTavrenPinTest(procedure::TSyncTest& ATest, TFlywheelCalibration& AFlywheel, ITavrenSyncBench& ABench,
                      bool AFirstGenerationBoard, const TTavrenTestModule* ALogModule)
{
    const auto noAnswer = [&](bool AInput, std::int32_t AConnector, std::int32_t APin) {
        LogSync(ALogModule, QStringLiteral("PerformSyncTest"),
                QStringLiteral("%1 pin %2 of connector %3: no answer")
                    .arg(AInput ? QStringLiteral("Input") : QStringLiteral("Output"),
                         procedure::TSyncTest::SyncPinName(APin))
                    .arg(AConnector));
    };
    const std::uint16_t oldMode = AFlywheel.ClockMode();
    bool overall = true;
    AFlywheel.SetClockMode(SyncClockModeDigitalOut);
    core::SleepMs(SyncPinSettleMs);
    for (std::int32_t pin = 0; pin < SyncPinCount; ++pin)
        for (std::int32_t connector = 0; connector < SyncConnectorCount; ++connector) {
            AFlywheel.SetDOStatus(static_cast<std::uint8_t>(pin));
            core::SleepMs(SyncPinSettleMs);
            if (AFirstGenerationBoard)
                ABench.ChSetupMode();
            bool clk = false;
            bool trig = false;
            bool res = false;
            const bool answered = ABench.GetSyncPinState(static_cast<std::uint8_t>(connector), clk, trig, res);
            if (AFirstGenerationBoard)
                ABench.Stop();
            const bool ok = answered && SyncOutputPinMatches(pin, clk, trig, res);
            if (!answered)
                noAnswer(false, connector, pin);
            overall = overall && ok;
            ATest.AddPin(false, connector, procedure::TSyncTest::SyncPinName(pin), ok);
        }
    for (std::int32_t pin = 0; pin < SyncPinCount; ++pin) {
        if (AFirstGenerationBoard)
            ABench.Stop();
        AFlywheel.SetClockMode(pin == 2 ? SyncClockModeDigitalInRes : SyncClockModeDigitalInClkTrig);
        core::SleepMs(SyncPinSettleMs);
        if (AFirstGenerationBoard)
            ABench.ChSetupMode();
        for (std::int32_t connector = 0; connector < SyncConnectorCount; ++connector) {
            bool clk = false;
            bool trig = false;
            bool res = false;
            const std::uint8_t expected = SyncInputPinPattern(pin, clk, trig, res);
            const bool answered = ABench.SetSyncPinState(static_cast<std::uint8_t>(connector), clk, trig, res);
            if (AFirstGenerationBoard)
                ABench.Stop();
            core::SleepMs(SyncPinSettleMs);
            const bool ok = answered && (AFlywheel.GetDIStatus() & 0xFF) == expected;
            if (!answered)
                noAnswer(true, connector, pin);
            overall = overall && ok;
            ATest.AddPin(true, connector, procedure::TSyncTest::SyncPinName(pin), ok);
            if (AFirstGenerationBoard)
                ABench.ChSetupMode();
            ABench.GetSyncPinState(static_cast<std::uint8_t>(connector), clk, trig, res);
            core::SleepMs(SyncPinSettleMs);
        }
    }
    if (AFirstGenerationBoard)
        ABench.ChSetupMode();
    bool clk = false;
    bool trig = false;
    bool res = false;
    ABench.GetSyncPinState(0, clk, trig, res);
    ABench.GetSyncPinState(1, clk, trig, res);
    if (AFirstGenerationBoard)
        ABench.Stop();
    AFlywheel.SetClockMode(oldMode);
    ATest.FinishTest(overall);
}

// ---- the module

TTavrenSyncJunctionTestModule::TTavrenSyncJunctionTestModule(devices::TUnitUnderTest* AUUT) : TTavrenTestModule(AUUT) {}

QString TTavrenSyncJunctionTestModule::ClassName() const { return QStringLiteral("TTavrenSyncJunctionTestModule"); }
bool TTavrenSyncJunctionTestModule::GetNeedsCalibrator() const { return false; }
bool TTavrenSyncJunctionTestModule::GetNeedsMultimeter() const { return false; }

void TTavrenSyncJunctionTestModule::InitModuleChannels()
{
    // The junction has no analog inputs.
    procedure::TMarokinInterfaceSlaveTestModule::InitModuleChannels();
    FNumOfChannels = 0;
    FNumOfMarokinChannels = 0;
}

bool TTavrenSyncJunctionTestModule::GetSupportsFlywheelCalibration()
{
    const std::unique_ptr<velmora::ethercat::calibration::TTavrenCalib> set = ReadTavrenCoefficientSet(*this);
    auto* junction = dynamic_cast<TSyncJunctionCalib*>(set.get());
    return junction != nullptr && junction->SupportsFlywheelCalibration(ECatSlave()->SlaveNo());
}

bool TTavrenSyncJunctionTestModule::GetSupportsPinCheck()
{
    const std::unique_ptr<velmora::ethercat::calibration::TTavrenCalib> set = ReadTavrenCoefficientSet(*this);
    auto* junction = dynamic_cast<TSyncJunctionCalib*>(set.get());
    return junction != nullptr && junction->SupportsPinCheck(ECatSlave()->SlaveNo());
}

bool TTavrenSyncJunctionTestModule::CheckOutputPinState(std::int32_t APinIndex, bool AClk, bool ATrig, bool ARes) const
{
    return SyncOutputPinMatches(APinIndex, AClk, ATrig, ARes);
}

std::uint8_t TTavrenSyncJunctionTestModule::GetInputPinPattern(std::int32_t APinIndex, bool& AClk, bool& ATrig,
                                                               bool& ARes) const
{
    return SyncInputPinPattern(APinIndex, AClk, ATrig, ARes);
}

bool TTavrenSyncJunctionTestModule::FrequencyTestsPlanned()
{
    return core::CalOptions().FrequencyTestsEnabled() && StationBoardType() != instruments::cbtDuvEzi1v1
           && GetSupportsFlywheelCalibration();
}

bool TTavrenSyncJunctionTestModule::PinTestPlanned()
{
    // A board of type cbtDuvEzi3 neither reads nor drives sync pins: a pin test would judge
    // levels that were never read.
    return StationBoardType() != instruments::cbtDuvEzi3 && GetSupportsPinCheck();
}

void TTavrenSyncJunctionTestModule::PrepareAdjustment()
{
    SetProcedureVersion(QStringLiteral("1.0"));
    if (FrequencyTestsPlanned())
        AddSyncJunctionTest(0, 0).Adjustment = true;
}

void TTavrenSyncJunctionTestModule::PrepareCheck()
{
    SetProcedureVersion(QStringLiteral("1.1"));
    if (FrequencyTestsPlanned())
        AddSyncJunctionTest(-SyncCheckLimitPPM, SyncCheckLimitPPM);
    if (PinTestPlanned())
        AddTest(std::make_unique<procedure::TSyncTest>());
}

bool TTavrenSyncJunctionTestModule::PerformCurrentTest()
{
    procedure::TSingleTest* test = CurrentTest();
    if (test != nullptr && test->TestGroupType() == procedure::tgMotherboard
        && dynamic_cast<procedure::TSyncTest*>(test) != nullptr)
        return PerformSyncTest();
    return TTavrenTestModule::PerformCurrentTest();
}

bool TTavrenSyncJunctionTestModule::PerformVCXOTest()
{
    auto& test = dynamic_cast<procedure::TSyncJunctionTest&>(*CurrentTest());
    TStationSyncBench bench;
    bench.Stop();
    const std::unique_ptr<velmora::ethercat::calibration::TTavrenCalib> set = ReadTavrenCoefficientSet(*this);
    auto* junction = dynamic_cast<TSyncJunctionCalib*>(set.get());
    if (junction == nullptr || !junction->SupportsFlywheelCalibration(ECatSlave()->SlaveNo())) {
        test.FinishTestFailed();
        bench.ChSetupMode();
        return true;
    }
    TFlywheelCalibration& flywheel = junction->FlywheelCalibration();
    flywheel.SetSlaveNo(ECatSlave()->SlaveNo());
    RunTavrenFrequencyTest(test, flywheel, this);
    bench.ChSetupMode();
    return true;
}

bool TTavrenSyncJunctionTestModule::PerformSyncTest()
{
    auto& test = dynamic_cast<procedure::TSyncTest&>(*CurrentTest());
    const instruments::TDuvEziType board = StationBoardType();
    const bool firstGeneration = board == instruments::cbtDuvEzi1v3 || board == instruments::cbtDuvEzi1v1;
    TStationSyncBench bench;
    bench.Stop();
    const std::unique_ptr<velmora::ethercat::calibration::TTavrenCalib> set = ReadTavrenCoefficientSet(*this);
    auto* junction = dynamic_cast<TSyncJunctionCalib*>(set.get());
    if (junction == nullptr || !junction->SupportsPinCheck(ECatSlave()->SlaveNo())) {
        test.FinishTestFailed();
        bench.ChSetupMode();
        return true;
    }
    TFlywheelCalibration& flywheel = junction->FlywheelCalibration();
    flywheel.SetSlaveNo(ECatSlave()->SlaveNo());
    RunTavrenPinTest(test, flywheel, bench, firstGeneration, this);
    bench.ChSetupMode();
    return true;
}

void TTavrenSyncJunctionTestModule::AdjustModule()
{
    const std::unique_ptr<velmora::ethercat::calibration::TTavrenCalib> set = ReadTavrenCoefficientSetForWrite(*this);
    WriteTavrenAdjustedSet(*this, *set);
}

void TTavrenSyncJunctionTestModule::FixCalibrationDate() { StoreTavrenCoefficientCalibDate(*this); }

} // namespace velmora::families::ethercat
