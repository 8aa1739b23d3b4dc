// The base-board tests of the USB module: the sync connector pins in both directions, the two CAN
// ports wired to each other, and the VCXO, searched in an adjustment and read in a check through
// the DAQ application restarted in its VCXO calibration mode.
#include "families/usb/OrbenTestDeviceUnit.h"

#include "core/MessageDialogUnit.h"
#include "core/logs/LogUtilsUnit.h"
#include "core/runtime/Clock.h"
#include "core/runtime/Exception.h"
#include "daq/ControllerUnit.h"
#include "daq/MarokinUnit.h"
#include "devices/KVDadezFpgaModule.h"
#include "devices/KVDadezMemoryModule.h"
#include "devices/layer/KVDaqInterface.h"
#include "devices/uut/UnitUnderTestControllerUnit.h"
#include "devices/uut/UnitUnderTestUnit.h"
#include "instruments/sets/ExternalDevicesUnit.h"
#include "instruments/testboard/DuvEziTestBoardUnit.h"
#include "instruments/testboard/TestBoardInterfaceUnit.h"
#include "instruments/uncertainty/FactoryUncertaintyHelper.h"
#include "platform/daqapp/MarokinAutomation.h"
#include "procedure/BoardStatusTestsUnit.h"
#include "procedure/MarokinTestDeviceUnit.h"

#include <QLoggingCategory>

#include <cmath>
#include <limits>

namespace velmora::families::usb {

namespace {

Q_LOGGING_CATEGORY(lcUSBBoardTests, "velmora.families.usb.boardtests", QtWarningMsg)

using platform::daqapp::IChannelPtr;

core::TExtendedLogData USBBoardTestsLogData(const QString& AMethod)
{
    return core::TExtendedLogData::Create(QStringLiteral("OrbenTestDeviceUnit"), QStringLiteral("TKVUSBDeviceModule"),
                                          AMethod);
}

// The pulse width and period of the VCXO control; the pulse width a failed search or a check gives.
constexpr std::uint16_t USBVCXOPeriod = 16383;
// About half of the period of 16383, so the control starts near the middle of its range.
constexpr std::int64_t USBVCXODefaultPulseWidth = 8192;
// Equal to the period, and small enough that the cast to std::uint16_t in FindVCXO loses nothing.
constexpr std::int64_t USBVCXOMaxPulseWidth = 16383;
// The frequency the VCXO channel reads when the oscillator is right (Hz).
constexpr double USBVCXONominal = 1000.0;
// The deviation and value a failed search or reading is finished with.
constexpr double USBVCXOFailedValue = 9999.0;
// The show style of the DAQ application restarted for the VCXO.
constexpr std::int32_t USBVCXOShowStyle = 7;

// The wired ports' messages: the value j in all eight data bytes.
constexpr std::uint64_t USBCANAllBytes = 0x0101010101010101ull;

// The DAQ application stopped and started again with AProject in calibration mode. False after
// the error dialog when the project cannot be prepared or the application does not start.
bool RestartUSBMarokin(const QString& AProject, bool AUncalibrated, bool AVCXOMode)
{
    instruments::TStandardExternalDevices& devices = instruments::StandardExternalDevices();
    daq::TMarokin& marokin = devices.Marokin();
    // The old instance is stopped before Init and CopyProject set up the next one. The mode flags
    // are set before PrepareProject, and only a prepared project is started. PerformVCXOTest runs
    // this sequence twice: once to enter the VCXO mode and once to return to the previous project.
    marokin.StopMarokin();
    marokin.Init(devices.MarokinFilenameAbsPath(), devices.MarokinVisible(), USBVCXOShowStyle);
    marokin.CopyProject(AProject);
    marokin.SetCalibrationMode(true);
    marokin.SetUncalibratedMode(AUncalibrated);
    marokin.SetKVIAdapters(false);
    marokin.SetVCXOCalibrationMode(AVCXOMode);
    marokin.SetHWDebugChannels(false);
    if (!marokin.PrepareProject()) {
        core::ShowMessageDialog(QStringLiteral("Failed to prepare project."), core::mtError,
                                core::TMsgDlgButtons{core::mbOK}, core::mrNone, core::sfNone);
        return false;
    }
    marokin.SetNotificationEnabled(false);
    if (!marokin.StartMarokin()) {
        core::ShowMessageDialog(QStringLiteral("Marokin failed to start."), core::mtError,
                                core::TMsgDlgButtons{core::mbOK}, core::mrNone, core::sfNone);
        return false;
    }
    return true;
}

// The VCXO channel of device ADeviceIndex switched into use with the application measuring, after
// the settling wait; nullptr when the operator cancelled the search.
IChannelPtr LocateUSBVCXOChannel(std::int32_t ADeviceIndex)
{
    daq::TMarokin& marokin = instruments::StandardExternalDevices().Marokin();
    marokin.ChSetupMode();
    IChannelPtr channel;
    for (;;) {
        // Looked up again on each round, so Retry can succeed after the operator has changed
        // something. Any answer other than Retry ends the search with nullptr, and the callers
        // turn that into an exception.
        channel = marokin.App().ChannelByAddress(platform::daqapp::VCXOChannelAddressType,
                                                 platform::daqapp::VCXOChannelAddressSubType,
                                                 platform::daqapp::VCXOChannelAddressIndex(ADeviceIndex), 0);
        if (channel)
            break;
        const core::TModalResult answer =
            core::ShowMessageDialog(QStringLiteral("VCXO channel not found."), core::mtWarning,
                                    core::TMsgDlgButtons{core::mbRetry, core::mbCancel}, core::mrCancel, core::sfAlarm);
        if (answer != core::mrRetry)
            return nullptr;
    }
    // The channel is switched into use while the application is still in setup mode; measuring
    // starts only afterwards.
    channel->SetUsed(true);
    marokin.MeasureMode();
    core::SleepMs(5000);
    return channel;
}

// The operator ended the search for the VCXO channel: the procedure ends with the dialog's text.
[[noreturn]] void RaiseUSBVCXOChannelMissing()
{
    throw core::EAssertionFailed(QStringLiteral("VCXO channel not found."));
}

// Connects the test board again when the module needs it and the set needs it connected.
void ReconnectUSBBoard(const procedure::TDeviceModule& AModule)
{
    instruments::TStandardExternalDevices& devices = instruments::StandardExternalDevices();
    if (AModule.NeedsDuvEzi() && devices.NeedsDuvEzi())
        devices.ConnectDuvEzi();
}

// Whether the values, walked in order, hold 1 .. 255 in that order (others may come between).
bool USBCANValuesComplete(const std::vector<double>& AValues)
{
    // Holds the next value still awaited. The sequence 0, 1, 1, 2 moves it from 1 to 3: the
    // leading 0 and the repeated 1 are passed over. If 7 is missing it stays at 7, whatever
    // follows, and an empty list leaves it at 1, so both count as incomplete.
    std::int32_t next = 1;
    for (const double value : AValues) {
        if (value == double(next))
            ++next;
    }
    // Finding 255 raises the counter to 256. A later sample of 256 would raise it once more, hence
    // the comparison with >=.
    return next >= 256;
}

} // namespace

// ---- Sync connector

bool TKVUSBDeviceModule::PerformSyncTest()
{
    // A current test of another kind is left alone and true is returned. True therefore does not
    // mean passed: the verdict goes to the test through FinishTest.
    auto* test = dynamic_cast<procedure::TSyncTest*>(FCurrentTest);
    if (test == nullptr)
        return true;
    instruments::TStandardExternalDevices& devices = instruments::StandardExternalDevices();
    daq::TMarokin& marokin = devices.Marokin();
    instruments::TDuvEziTestBoard& board = *devices.TestBoard();
    devices::TKVDadezMemoryModule* memory = InterfaceSlave() ? InterfaceSlave()->MemoryModule() : nullptr;
    devices::TKVDadezFpgaModule* fpga = InterfaceSlave() ? InterfaceSlave()->FPGAModule() : nullptr;
    marokin.ChSetupMode();
    board.EchoTest();
    // Without both FPGA and memory module no pin can be driven or the wiring determined, so the
    // test is finished as failed before any clock mode is changed.
    if (memory == nullptr || fpga == nullptr) {
        test->FinishTest(false);
        return true;
    }

    // The single box (except its newer variant) and the small racks have only connector 1 wired
    // to the board.
    const bool oldSingleBox = memory->DeviceID() == 2 && (!memory->IsNewRI43() || memory->IsMKRack08());
    // The || terms are evaluated before the ?:, so any one of them selects 1. The read loop below
    // then runs for connector 1 alone; otherwise it covers connectors 0 and 1.
    const std::int32_t firstConnector = oldSingleBox || memory->IsMini() || memory->IsHOrVRack() ? 1 : 0;
    // All listed units are set first and this device's own FPGA after them, so that its mode 3 is
    // not overwritten if the device is in the list itself. Without a controller only the FPGA is
    // set.
    if (devices::TUnitUnderTestController* controller = procedure::MarokinUUTController()) {
        const devices::TUnitUnderTestList& units = controller->UUTList();
        for (int i = 0; i < units.Count(); ++i)
            units.Items(i)->SetClockMode(2);
    }
    fpga->SetClockMode2(3);

    bool passed = true;
    // The device drives each pin; the board reads it on every checked connector.
    for (std::int32_t pin = 0; pin < 3; ++pin) {
        const QString name = procedure::TSyncTest::SyncPinName(pin);
        // One bit per pin: pins 0, 1 and 2 give 1, 2 and 4, so exactly one line is driven at a
        // time.
        const std::uint32_t expected = 1u << pin;
        fpga->SendFPGACmd(13, expected, 0xFFFFFFFFu, 0.5);
        core::SleepMs(1000);
        for (std::int32_t connector = firstConnector; connector <= 1; ++connector) {
            try {
                bool clock = false;
                bool trigger = false;
                bool reset = false;
                board.GetSyncPinState(std::uint8_t(connector), clock, trigger, reset);
                // Packs the three lines in the bit order of the pin numbers, which differs from
                // the argument order of GetSyncPinState. The whole pattern must match: with pin 0
                // driven, a reading of 3 means the clock line is high as well, and the pin fails.
                const std::uint32_t read = (trigger ? 1u : 0u) + (clock ? 2u : 0u) + (reset ? 4u : 0u);
                const bool pinPassed = read == expected;
                test->AddPin(false, connector, name, pinPassed);
                if (!pinPassed) {
                    qCDebug(lcUSBBoardTests).noquote()
                        << QStringLiteral("UUT Write: Failed sync pin: %1 Connector: %2").arg(name).arg(connector);
                    passed = false;
                }
            } catch (const std::exception&) {
                // An exception fails the test as a whole but does not end it, so the remaining
                // connectors and pins are still checked. If the read itself threw, no pin entry is
                // added for this connector.
                qCDebug(lcUSBBoardTests).noquote() << QStringLiteral("ReadSyncSignal failed");
                passed = false;
            }
        }
    }
    // The device's clock mode is changed before the board starts to drive the same lines in the
    // other direction.
    fpga->SetClockMode2(2);

    // The board drives each pin of connector 1; the device reads its input register.
    for (std::int32_t pin = 0; pin < 3; ++pin) {
        const QString name = procedure::TSyncTest::SyncPinName(pin);
        board.SetSyncPinState(1, pin == 0, pin == 1, pin == 2);
        core::SleepMs(500);
        // Zero matches none of the expected values 1, 2 and 4, so a register value that is never
        // filled in fails the pin.
        std::uint32_t reg = 0;
        fpga->SendFPGACmdOut(27, reg, 0, 0);
        const bool pinPassed = reg == (1u << pin);
        // The first argument gives the direction: true where the device reads the pin, false in
        // the loop above where it writes.
        test->AddPin(true, 1, name, pinPassed);
        if (!pinPassed) {
            qCDebug(lcUSBBoardTests).noquote() << QStringLiteral("UUT Read: Failed sync pin: %1").arg(name);
            passed = false;
        }
    }

    test->FinishTest(passed);
    marokin.MeasureMode();
    core::SleepMs(100);
    marokin.ChSetupMode();
    return true;
}

// ---- CAN data

bool TKVUSBDeviceModule::PerformCANDataTest()
{
    auto* test = dynamic_cast<procedure::TCANDataTest*>(FCurrentTest);
    if (test == nullptr)
        return true;
    instruments::TStandardExternalDevices& devices = instruments::StandardExternalDevices();
    daq::TMarokin& marokin = devices.Marokin();
    instruments::TDuvEziTestBoard* board = devices.TestBoard();

    marokin.Stop();
    // Only a board with a CAN port of its own needs this step. Its index comes from the board
    // interface, so it is checked against the application's port count before use.
    // ReconnectUSBBoard connects the board again after the test.
    if (board != nullptr && board->Interface().HasDeviceCanPort()) {
        const std::int32_t boardPort = board->Interface().DeviceCanPortIndex();
        marokin.CallPattern(QStringLiteral("PerformCANDataTest"), [&] {
            const platform::daqapp::ICANPortsPtr ports = marokin.App().CANPorts();
            if (boardPort >= 0 && boardPort < ports->Count())
                ports->Item(boardPort)->SetCaptured(false);
        });
    }
    // Must be read before the CAN setup is loaded, since it is the setup restored at the end.
    const QString lastSetup = devices.LastMarokinSetup();
    devices.LoadMarokinSetup(QStringLiteral("Maro43CAN"));
    platform::daqapp::ICANPortPtr ports[2];
    marokin.CallPattern(QStringLiteral("PerformCANDataTest"), [&] {
        const platform::daqapp::ICANPortsPtr list = marokin.App().CANPorts();
        ports[0] = list->Item(0);
        ports[1] = list->Item(1);
        // Port 1 acknowledges during the test, and both ports run alike.
        ports[1]->SetListenOnly(false);
        ports[0]->SetListenOnly(ports[1]->ListenOnly());
    });
    marokin.MeasureMode();

    for (int sender = 0; sender < 2; ++sender) {
        // One flag per sending port: CANData[0] covers port 0 to port 1, CANData[1] the way back.
        // It starts as true, and a failed send or an incomplete receiving channel clears it.
        bool& flag = test->CANData[std::size_t(sender)];
        flag = true;
        const platform::daqapp::ICANPortPtr& port = ports[sender];
        marokin.CallPattern(QStringLiteral("PerformCANDataTest"), [&] { port->SetTransmitEnabled(true); });
        core::SleepMs(50);
        // The counter is wider than a byte so that the loop can end after 255. Sending takes at
        // least 2.56 seconds per port, with 10 ms before each message.
        for (std::uint32_t value = 0; value <= 255; ++value) {
            core::SleepMs(10);
            const bool sent = marokin.CallPattern(QStringLiteral("PerformCANDataTest"), [&] {
                // The multiplication copies the value into each byte: 0x2A becomes
                // 0x2A2A2A2A2A2A2A2A. Values up to 255 cause no carry between bytes. The
                // identifier is 0x100 for port 0 and 0x101 for port 1.
                return port->SendMessage(0, 0x100 + sender, USBCANAllBytes * value, 8);
            });
            if (!sent) {
                flag = false;
                break;
            }
        }
        // Gives the last messages time to arrive before the samples are read.
        core::SleepMs(400);
        // The check reads the channels of the opposite port, eight per direction, for instance
        // CAN1_0 to CAN1_7 while port 0 sends. Each of them must show the full run on its own.
        const QString receiver = sender == 0 ? QStringLiteral("CAN1_") : QStringLiteral("CAN0_");
        for (int k = 0; k < 8; ++k) {
            std::vector<double> values;
            marokin.CallPattern(QStringLiteral("PerformCANDataTest"), [&] {
                values.clear();
                const IChannelPtr channel = marokin.App().DataObject()->ChannelByName(receiver + QString::number(k));
                // A missing channel, like samples that cannot be read, leaves the list empty,
                // which USBCANValuesComplete rejects.
                if (!channel)
                    return;
                if (const auto samples = channel->ReadSamples(0, channel->DataCount()))
                    values = *samples;
            });
            if (!USBCANValuesComplete(values))
                flag = false;
        }
        // The sender is switched off before the roles change, so that the test transmits from one
        // port at a time.
        marokin.CallPattern(QStringLiteral("PerformCANDataTest"), [&] { port->SetTransmitEnabled(false); });
    }

    marokin.Stop();
    ReconnectUSBBoard(*this);
    // Takes back the change made before the test, where this port was allowed to acknowledge.
    marokin.CallPattern(QStringLiteral("PerformCANDataTest"), [&] { ports[1]->SetListenOnly(true); });
    marokin.ChSetupMode();
    devices.LoadMarokinSetup(lastSetup);
    test->FinishTest(test->CANData[0] && test->CANData[1]);
    return true;
}

// ---- VCXO

bool TKVUSBDeviceModule::PerformVCXOTest()
{
    auto* test = dynamic_cast<procedure::TVCXOTest*>(FCurrentTest);
    if (test == nullptr)
        return true;
    instruments::TStandardExternalDevices& devices = instruments::StandardExternalDevices();
    daq::TMarokin& marokin = devices.Marokin();
    instruments::TDuvEziTestBoard& board = *devices.TestBoard();
    // Project and setup are remembered before the restart below replaces both; they are needed to
    // bring the application back after the measurement.
    const QString lastProject = marokin.LastProject();
    const QString lastSetup = devices.LastMarokinSetup();

    marokin.ChSetupMode();
    board.EnablePPSInput(true);
    board.Apply();
    core::SleepMs(100);
    // False is returned only when the application could not be restarted. The operator has seen
    // the dialog by then, and the test is not finished.
    if (!RestartUSBMarokin(test->ProjectFileName, false, true))
        return false;
    ReconnectUSBBoard(*this);
    devices.LoadMarokinSetup(QStringLiteral("Testboard"));

    std::int64_t pulseWidth = USBVCXODefaultPulseWidth;
    double deviation = std::numeric_limits<double>::quiet_NaN();
    // An adjustment searches for the pulse width and changes the oscillator; a check only measures
    // and keeps the default width. Either can leave by exception when the operator gives up on the
    // channel.
    const bool found = test->Adjustment ? FindVCXO(pulseWidth, deviation) : ReadVCXO(*test, pulseWidth, deviation);

    // Returns to the earlier project with the VCXO mode off. After an adjustment it runs in
    // uncalibrated mode, after a check it does not.
    if (!RestartUSBMarokin(lastProject, test->Adjustment, false))
        return false;
    ReconnectUSBBoard(*this);
    devices.LoadMarokinSetup(lastSetup);
    marokin.ChSetupMode();
    core::SleepMs(100);
    board.Reset();
    core::SleepMs(100);

    if (found) {
        test->VCXOValue = pulseWidth;
        test->FinishVCXOTest(deviation);
    } else {
        test->FinishMinMaxTest(USBVCXOFailedValue);
    }
    return true;
}

// Secant search for the pulse width at which the channel reads 1000 Hz. Readings at 8000 and 9000
// give the first slope, and each step corrects the width by the remaining error divided by the
// slope. With 999.8 Hz and 1000.3 Hz the slope is 0.0005 Hz per count, so the next width is 8000 +
// 0.2 / 0.0005 = 8400. If 8400 then reads 1000.0 Hz, the next correction is zero and 8400 is the
// result.
bool TKVUSBDeviceModule::FindVCXO(std::int64_t& APulseWidth, double& ADeviation)
{
    daq::TMarokin& marokin = instruments::StandardExternalDevices().Marokin();
    devices::TKVDadezFpgaModule* fpga = InterfaceSlave() ? InterfaceSlave()->FPGAModule() : nullptr;
    bool cancelled = false;
    const bool found = marokin.RetryLoop(USBBoardTestsLogData(QStringLiteral("FindVCXO")), [&]() -> bool {
        // Both results are reset inside the loop body, so a repeated attempt does not inherit
        // values from the one before.
        APulseWidth = USBVCXODefaultPulseWidth;
        ADeviation = std::numeric_limits<double>::quiet_NaN();
        const IChannelPtr channel = LocateUSBVCXOChannel(DeviceIndex);
        if (!channel) {
            // The flag carries the cancellation out of the callback; the exception is raised only
            // after RetryLoop has returned.
            cancelled = true;
            return false;
        }
        if (fpga == nullptr) {
            marokin.ChSetupMode();
            return false;
        }
        const auto setPulseWidth = [&](std::int64_t AValue) {
            fpga->ADC_SetVCXO(USBVCXOPeriod, static_cast<std::uint16_t>(AValue));
            // Each new width gets five seconds to take effect before the frequency is read.
            core::SleepMs(5000);
        };
        const auto readMean = [&] {
            // Starts as NaN so that a reading that delivers no value is caught by the isfinite
            // checks of the search.
            double mean = std::numeric_limits<double>::quiet_NaN();
            marokin.GetMeanValue(channel, 0.5, mean);
            return mean;
        };
        setPulseWidth(8000);
        const double m1 = readMean();
        setPulseWidth(9000);
        const double m2 = readMean();
        double slope = (m2 - m1) / 1000.0;
        std::int64_t x = 8000;
        double m = m1;
        bool success = false;
        for (int iteration = 0; iteration < 10; ++iteration) {
            // A flat (or unreadable) response gives no correction: the search fails.
            if (slope == 0.0 || !std::isfinite(slope) || !std::isfinite(m))
                break;
            // Rounded to a whole count, so the later cast and the comparison with x are exact.
            const double next = double(x) + std::nearbyint((USBVCXONominal - m) / slope);
            // Written as a negated range test so that NaN is rejected too. A target outside 0 to
            // 16383 cannot be set and ends the search as failed.
            if (!(next >= 0.0 && next <= double(USBVCXOMaxPulseWidth)))
                break;
            // The correction has rounded to zero, so the search has settled. Only here is
            // APulseWidth written; a failed search, including one that has not settled after ten
            // rounds, leaves it at 8192.
            if (static_cast<std::int64_t>(next) == x) {
                APulseWidth = x;
                success = true;
                break;
            }
            x = static_cast<std::int64_t>(next);
            setPulseWidth(x);
            m = readMean();
            // In parts per million: 1 Hz of 1000 Hz is 1000 ppm, so a reading of 1000.002 Hz gives
            // 2.
            ADeviation = (m - USBVCXONominal) * 1000.0;
            // The slope is renewed from the current point and the fixed reading at 9000. At x =
            // 9000 the two coincide and the divisor would be zero, so the old slope is kept.
            if (x != 9000)
                slope = (m2 - m) / double(9000 - x);
        }
        marokin.ChSetupMode();
        return success;
    });
    if (cancelled)
        RaiseUSBVCXOChannelMissing();
    return found;
}

bool TKVUSBDeviceModule::ReadVCXO(procedure::TVCXOTest& ATest, std::int64_t& APulseWidth, double& ADeviation)
{
    daq::TMarokin& marokin = instruments::StandardExternalDevices().Marokin();
    APulseWidth = USBVCXODefaultPulseWidth;
    ADeviation = std::numeric_limits<double>::quiet_NaN();
    bool cancelled = false;
    // Declared outside the callback because the uncertainty figures are handed to the test after
    // the loop.
    double typeA = 0;
    std::int32_t samples = 0;
    marokin.RetryLoop(USBBoardTestsLogData(QStringLiteral("ReadVCXO")), [&] {
        ADeviation = std::numeric_limits<double>::quiet_NaN();
        const IChannelPtr channel = LocateUSBVCXOChannel(DeviceIndex);
        if (!channel) {
            cancelled = true;
            return;
        }
        double mean = std::numeric_limits<double>::quiet_NaN();
        marokin.GetMeanValueAndTypeAUncert(channel, 0.5, mean, typeA, samples);
        // Same scale as in FindVCXO, so adjustment and check results can be compared directly.
        ADeviation = (mean - USBVCXONominal) * 1000.0;
        marokin.ChSetupMode();
    });
    if (cancelled)
        RaiseUSBVCXOChannelMissing();
    // The uncertainty inputs are stored before returning, ahead of the caller's FinishVCXOTest:
    // the scatter of the readings, their number, and the uncertainty of the timing source.
    ATest.SetTypeAUncertainty(typeA);
    ATest.SetSamplesCount(samples);
    ATest.UncertaintyCalcHelper().SetExternalDevicesUncertainty(
        instruments::StandardExternalDevices().TimingSourceProps().Uncertainty());
    return true;
}

} // namespace velmora::families::usb
