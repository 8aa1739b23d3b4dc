// The sensor-adapter test device: its step hooks and the end-of-run TEDS writes.
#include "families/adapters/TEDSTestDeviceUnit.h"

#include "amplifiers/TedsHelper.h"
#include "core/logs/LogUtilsUnit.h"
#include "core/runtime/Clock.h"
#include "daq/MarokinUnit.h"
#include "families/adapters/KVIModuleUnit.h"
#include "instruments/generators/SignalGenerator.h"
#include "instruments/sets/ExternalDevicesUnit.h"
#include "instruments/testboard/DuvEziTestBoardUnit.h"
#include "procedure/AnalogGroupTestsUnit.h"
#include "procedure/BoardStatusTestsUnit.h"
#include "procedure/CMRTestsUnit.h"
#include "procedure/ChargeTestsUnit.h"
#include "procedure/FilterTestsUnit.h"
#include "procedure/TemperatureTestsUnit.h"

#include <algorithm>

namespace velmora::families::adapters {

namespace {

// Steers the test board, the calibrator and the Marokin amplifier through the steps of each test
// group, then has the adapters' TEDS written at the end. Excitation is set up once:
// PrepareProcedure clears a flag and the first group preparation sets it. Before a step the board
// is routed and the source set; after a test's last point the source returns to zero. AdjustDevice
// and FixCalibrationDate both end in StampAndWrite and pass over adapters without a finished test.
// Most board routing follows the mode of the first enabled adapter.
void TEDSDeviceLog(const QString& AMethod, const QString& AText)
{
    core::LogProcedureInfo(
        core::TExtendedLogData::Create(QStringLiteral("TEDSTestDeviceUnit"), QStringLiteral("TTEDSTestDevice"), AMethod),
        AText);
}

void TEDSDeviceResetBoard(instruments::TDuvEziTestBoard& ABoard, instruments::TTestBoardMode AMode)
{
    // The reset comes first so that no routing from an earlier test survives, and Apply comes last
    // so that it covers the new mode.
    ABoard.Reset();
    ABoard.SetMode(AMode);
    ABoard.Apply();
}

bool TEDSDeviceHasFinishedTest(const procedure::TDeviceModule& AModule)
{
    // One finished test is enough, whether it passed or not; a module without tests gives false.
    return std::any_of(AModule.Tests().begin(), AModule.Tests().end(),
                       [](const auto& ATest) { return ATest->TestStatus() == procedure::tsDone; });
}

} // namespace

QString TTEDSTestDevice::GetDefaultProject() const { return QStringLiteral("CalibratorProject.vzp"); }

QString TTEDSTestDevice::GetDefaultSetup() const { return QStringLiteral("Testboard"); }

bool TTEDSTestDevice::PrepareProcedure()
{
    // Cleared before the inherited step, so each new procedure sets the excitation again at its
    // first group.
    FExcitationEnabled = false;
    return TMarokinInterfaceSlaveTestDevice::PrepareProcedure();
}

// The first enabled adapter decides the mode for the whole board, even when several are enabled.
// Without an adapter the accelerometer mode tbmKVI_ACC is the fallback.
instruments::TTestBoardMode TTEDSTestDevice::GetTestBoardVoltageMode() const
{
    // The modules the run takes (the engine's list: the procedure dialog drops the unticked ones).
    for (const procedure::TDeviceModule* module : EnabledModules())
        if (auto* adapter = dynamic_cast<const TKVIModule*>(module))
            return adapter->TestBoardVoltageMode();
    return instruments::tbmKVI_ACC;
}

void TTEDSTestDevice::BeforePrepareTestGroupModules(procedure::TTestGroupType AGroup)
{
    TMarokinInterfaceSlaveTestDevice::BeforePrepareTestGroupModules(AGroup);
    // Later groups of the run keep the excitation already set and skip the 2 s wait.
    if (FExcitationEnabled)
        return;
    daq::TMarokin& marokin = instruments::StandardExternalDevices().Marokin();
    for (procedure::TDeviceModule* module : EnabledModules()) {
        auto* adapter = dynamic_cast<TKVIModule*>(module);
        // A module the carrier cannot calibrate has no channel.
        if (!adapter || !adapter->FirstCh())
            continue;
        const std::int32_t channel = adapter->FirstCh()->MarokinChIdx();
        // The excitation is set first and the amplifier updated afterwards, channel by channel,
        // with the value each adapter reports for itself.
        marokin.SetExcitation(channel, adapter->GetAdapterExcitation(), QStringLiteral("V"));
        marokin.UpdateAmplifier(channel);
    }
    // One wait after the loop serves all channels together, so its length does not grow with the
    // number of adapters.
    core::SleepMs(2000);
    // Set last: if a call above throws, the next group tries the whole setup again.
    FExcitationEnabled = true;
}

void TTEDSTestDevice::BeforePrepareCurrentTest(procedure::TSingleTest& ATest, std::int32_t AStep)
{
    TMarokinInterfaceSlaveTestDevice::BeforePrepareCurrentTest(ATest, AStep);
    instruments::TStandardExternalDevices& devices = instruments::StandardExternalDevices();
    instruments::TDuvEziTestBoard& board = *devices.TestBoard();
    instruments::TSignalGenerator& calibrator = *devices.SigGen();
    daq::TMarokin& marokin = devices.Marokin();
    const procedure::TTestGroupType group = ATest.TestGroupType();
    if (group == procedure::tgPrepare) {
        if (auto* cmr = dynamic_cast<procedure::TCMRCheckTest*>(&ATest)) {
            TEDSDeviceResetBoard(board, instruments::tbmKVI_CMR);
            calibrator.SetACVoltage(cmr->InV, cmr->Frequency);
        }
    } else if (group == procedure::tgAI || group == procedure::tgAIHV) {
        auto* ai = dynamic_cast<procedure::TAITest*>(&ATest);
        // In the high-voltage group the test must also be a TAIHVTest; anything else leaves board
        // and calibrator untouched.
        if (!ai || (group == procedure::tgAIHV && !dynamic_cast<procedure::TAIHVTest*>(&ATest)))
            return;
        // The routing is built once per test; later points change only the calibrator voltage.
        if (AStep == 0)
            TEDSDeviceResetBoard(board, GetTestBoardVoltageMode());
        calibrator.SetVoltage(ai->MeasGroup().SingleMeasurements.at(std::size_t(AStep)).Reference);
        // Caps the wait at 500 ms: a wait time of 2000 gives 500, one of 300 stays 300. The
        // low-voltage group does not wait here.
        if (group == procedure::tgAIHV)
            core::SleepMs(std::min<std::int32_t>(ai->GetWaitTime(), 500));
    } else if (group == procedure::tgTC) {
        if (auto* temperature = dynamic_cast<procedure::TTemperatureTest*>(&ATest)) {
            if (AStep == 0) {
                TEDSDeviceResetBoard(board, GetTestBoardVoltageMode());
                // The thermocouple type is chosen before the first temperature, because the
                // voltage that stands for a temperature depends on the type.
                calibrator.SetThermocoupleType(temperature->GetTCTypeName());
            }
            calibrator.SetTemperature(temperature->MeasPoint(AStep).Reference);
        }
    } else if (group == procedure::tgFilters) {
        if (auto* lp = dynamic_cast<procedure::TLPFilterTest*>(&ATest)) {
            if (AStep == 0)
                TEDSDeviceResetBoard(board, GetTestBoardVoltageMode());
            calibrator.SetACVoltage(lp->InV, lp->FilterPoint(AStep).Frequency);
            // Unlike the high-voltage wait this one is not capped, and it runs at every filter
            // point, since each sets a new frequency.
            core::SleepMs(lp->GetWaitTime());
        }
    } else if (group == procedure::tgExcitation) {
        if (dynamic_cast<procedure::TExcitationStatusTest*>(&ATest)) {
            marokin.ChSetupMode();
            // Step 0 leaves the board in its reset state; step 1 enables all eight channels and
            // shorts them. From step 2 on the board keeps the shorts and only the setup mode above
            // is requested again.
            if (AStep == 0) {
                board.Reset();
            } else if (AStep == 1) {
                board.SetMode(instruments::tbmAI);
                for (std::int32_t channel = 0; channel < 8; ++channel)
                    board.EnableChannel(channel);
                board.ShortAllChannels(instruments::stStandard);
                board.Apply();
            }
            // Only the steps that changed the board stop the acquisition, with 200 ms before the
            // stop for the switching and 200 ms after it.
            if (AStep <= 1) {
                core::SleepMs(200);
                marokin.Stop();
                core::SleepMs(200);
            }
        }
    } else if (group == procedure::tgCharge) {
        if (dynamic_cast<procedure::TChargeAdapterTest*>(&ATest)) {
            // This group changes the mode without a reset, and does so at each step of the test.
            board.SetMode(instruments::tbmAI);
            board.Apply();
        }
    }
}

void TTEDSTestDevice::AfterPerformCurrentTest(procedure::TSingleTest& ATest, std::int32_t AStep)
{
    TMarokinInterfaceSlaveTestDevice::AfterPerformCurrentTest(ATest, AStep);
    instruments::TSignalGenerator& calibrator = *instruments::StandardExternalDevices().SigGen();
    const procedure::TTestGroupType group = ATest.TestGroupType();
    if (group == procedure::tgPrepare && dynamic_cast<procedure::TCMRCheckTest*>(&ATest)) {
        // No step check is made here: the AC voltage goes to zero after every step of the CMR
        // test.
        calibrator.SetACVoltage(0, 0);
    } else if (group == procedure::tgAI || group == procedure::tgAIHV) {
        auto* ai = dynamic_cast<procedure::TAITest*>(&ATest);
        // Steps count from 0, so with 5 points the voltage drops after step 4, where 4 + 1 reaches
        // 5. Between points it stays on until the next step replaces it.
        if (ai && AStep + 1 >= ai->MeasGroup().NumOfMeasurements())
            calibrator.SetVoltage(0);
    } else if (group == procedure::tgTC) {
        auto* temperature = dynamic_cast<procedure::TTemperatureTest*>(&ATest);
        // The temperature output is ended with a plain 0 V rather than with another temperature.
        if (temperature && AStep + 1 >= temperature->MeasPointCount())
            calibrator.SetVoltage(0);
    } else if (group == procedure::tgFilters) {
        auto* lp = dynamic_cast<procedure::TLPFilterTest*>(&ATest);
        if (lp && AStep + 1 >= lp->FilterPointCount())
            calibrator.SetACVoltage(0, 0);
    } else if (group == procedure::tgCharge && dynamic_cast<procedure::TChargeAdapterTest*>(&ATest)) {
        calibrator.SetACVoltage(0, 0);
    }
}

void TTEDSTestDevice::StampAndWrite(TKVIModule& AModule, bool ADate)
{
    // The date goes into the module before the write below, so the stamp is already in place when
    // the TEDS is written.
    if (ADate)
        AModule.FixCalibrationDate();
    // Without a helper nothing is written and no error is listed.
    if (!FTedsHelper || FTedsHelper->WriteTeds(AModule.ModuleIndex()))
        return;
    // Module indexes start at 0 and the message counts from 1, so index 0 is reported as input 1.
    const QString line = QStringLiteral("Writing the TEDS of the adapter on input %1 failed.")
                             .arg(AModule.ModuleIndex() + 1);
    // A failed write is listed and logged but not thrown, so the remaining adapters still get
    // their turn.
    ErrorList().append(line);
    TEDSDeviceLog(QStringLiteral("StampAndWrite"), line);
}

void TTEDSTestDevice::AdjustDevice()
{
    TMarokinInterfaceSlaveTestDevice::AdjustDevice();
    for (procedure::TDeviceModule* module : EnabledModules()) {
        auto* adapter = dynamic_cast<TKVIModule*>(module);
        if (!adapter)
            continue;
        // The adjustment runs before the finished-test check, so it is called for every enabled
        // adapter, including those whose TEDS is then kept.
        adapter->AdjustModule();
        // Nothing was measured on an adapter without a finished test (one the carrier cannot
        // calibrate, or an accelerometer adapter, which has no adjustment): its TEDS stays.
        if (!TEDSDeviceHasFinishedTest(*adapter)) {
            TEDSDeviceLog(QStringLiteral("AdjustDevice"),
                          QStringLiteral("Adapter %1 has no finished test; its TEDS is kept.")
                              .arg(adapter->GetSerialNumber()));
            continue;
        }
        StampAndWrite(*adapter, true);
    }
}

void TTEDSTestDevice::FixCalibrationDate()
{
    TMarokinInterfaceSlaveTestDevice::FixCalibrationDate();
    for (procedure::TDeviceModule* module : EnabledModules()) {
        auto* adapter = dynamic_cast<TKVIModule*>(module);
        // A failed adapter keeps its old date and is skipped without a log line. AdjustDevice has
        // no such check.
        if (!adapter || adapter->TestProcedureFailed())
            continue;
        if (!TEDSDeviceHasFinishedTest(*adapter)) {
            TEDSDeviceLog(QStringLiteral("FixCalibrationDate"),
                          QStringLiteral("Adapter %1 has no finished test; its TEDS is kept.")
                              .arg(adapter->GetSerialNumber()));
            continue;
        }
        StampAndWrite(*adapter, true);
    }
}

void TTEDSTestDevice::GetDeviceSerialNumber(QString& ASerialNumber)
{
    const std::vector<procedure::TDeviceModule*>& enabled = EnabledModules();
    // Only a lone adapter lends its serial number to the device. With two enabled modules, none,
    // or a single one of another class, the name is "KVI".
    const auto* single = enabled.size() == 1 ? dynamic_cast<const TKVIModule*>(enabled.front()) : nullptr;
    ASerialNumber = single ? single->GetSerialNumber() : QStringLiteral("KVI");
}

} // namespace velmora::families::adapters
