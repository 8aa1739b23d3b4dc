// The DAQ-application test device: the start and stop of the application around a procedure, the
// test-board and calibrator checks, the per-group preparation and the high-pass filter helpers.
#include "procedure/MarokinTestDeviceUnit.h"

#include "core/MessageDialogUnit.h"
#include "core/VelmoraUtils.h"
#include "core/logs/LogUtilsUnit.h"
#include "core/options/CalOptionsUnit.h"
#include "core/options/VersionUnit.h"
#include "core/runtime/Clock.h"
#include "core/runtime/Exception.h"
#include "daq/MarokinUnit.h"
#include "devices/layer/KVDaqInterface.h"
#include "devices/uut/UnitUnderTestControllerUnit.h"
#include "devices/uut/UnitUnderTestUnit.h"
#include "instruments/generators/SignalGenerator.h"
#include "instruments/sets/ExternalDevicesUnit.h"
#include "instruments/testboard/DuvEziTestBoardUnit.h"
#include "procedure/AnalogMeasurementGroupTestUnit.h"
#include "procedure/DeviceModuleUnit.h"
#include "procedure/FilterTestsUnit.h"
#include "procedure/MarokinTestModuleUnit.h"
#include "procedure/ProcedureThreadHelpers.h"

#include <algorithm>
#include <atomic>

namespace velmora::procedure {

namespace {

// Process-wide state read by every test device here. As atomics, each flag can be read or written
// whole from another thread, but a check followed by a call is not one atomic step. The controller
// is held as a plain pointer and is not deleted in this file, so whoever sets it must keep it
// alive until it is replaced.
std::atomic<devices::TUnitUnderTestController*> GMarokinUUTController{nullptr};
std::atomic<bool> GMarokinInUse{false};
std::atomic<bool> GMarokinStartedByProcedure{false};

// The window show style the application is started with (normal window).
constexpr std::int32_t MarokinTestDeviceShowStyle = 7;

core::TExtendedLogData MarokinTestDeviceLogData(const QString& AMethod)
{
    return core::TExtendedLogData::Create(QStringLiteral("MarokinTestDeviceUnit"), QStringLiteral("TMarokinTestDevice"),
                                          AMethod);
}

void ShowMarokinProjectFailure()
{
    core::ShowMessageDialog(QStringLiteral("Failed to prepare project."), core::mtError,
                            core::TMsgDlgButtons{core::mbOK}, core::mrNone, core::sfNone);
}

} // namespace

devices::TUnitUnderTestController* MarokinUUTController() { return GMarokinUUTController.load(); }
void SetMarokinUUTController(devices::TUnitUnderTestController* AController) { GMarokinUUTController.store(AController); }
bool MarokinInUse() { return GMarokinInUse.load(); }
void SetMarokinInUse(bool AValue) { GMarokinInUse.store(AValue); }
// Has no setter beside it: PrepareProcedure stores the result of the start and EndProcedure clears
// it, so it tells whether this program's own start succeeded.
bool MarokinStartedByProcedure() { return GMarokinStartedByProcedure.load(); }

// ---------------------------------------------------------------------------------------------

std::int32_t TSampleRateList::AddOnce(std::int32_t ARate)
{
    // Looks the rate up first, so a duplicate returns its existing position. With 100 and 200 in
    // the list, adding 200 gives 1 and leaves the list alone, while adding 300 appends it and
    // gives 2.
    const std::int32_t index = IndexOf(ARate);
    return index >= 0 ? index : Add(ARate);
}

// Overwrites the first match in place, so the positions of the other rates stay valid. When the
// existing rate is missing the list is unchanged and the result is -1.
std::int32_t TSampleRateList::Replace(std::int32_t AExistingRate, std::int32_t ANewRate)
{
    const std::int32_t index = IndexOf(AExistingRate);
    if (index >= 0)
        FItems[static_cast<std::size_t>(index)] = ANewRate;
    return index;
}

// Appends without looking for duplicates; AddOnce is the variant that does. The returned index is
// the count after the append minus one.
std::int32_t TSampleRateList::Add(std::int32_t ARate)
{
    FItems.push_back(ARate);
    return Count() - 1;
}

std::int32_t TSampleRateList::IndexOf(std::int32_t ARate) const
{
    const auto found = std::find(FItems.begin(), FItems.end(), ARate);
    return found == FItems.end() ? -1 : static_cast<std::int32_t>(found - FItems.begin());
}

void TSampleRateList::Delete(std::int32_t AIndex)
{
    if (AIndex < 0 || AIndex >= Count())
        throw core::ERangeError(QStringLiteral("List index out of bounds (%1)").arg(AIndex));
    // Later rates move down by one, so an index obtained earlier for any of them no longer fits.
    FItems.erase(FItems.begin() + AIndex);
}

std::int32_t TSampleRateList::Items(std::int32_t AIndex) const
{
    if (AIndex < 0 || AIndex >= Count())
        throw core::ERangeError(QStringLiteral("List index out of bounds (%1)").arg(AIndex));
    return FItems[static_cast<std::size_t>(AIndex)];
}

// ---------------------------------------------------------------------------------------------

TMarokinTestDevice::TMarokinTestDevice(devices::TUnitUnderTest* AUUT) : FUUT(AUUT) { GMarokinInUse.store(true); }

TMarokinTestDevice::~TMarokinTestDevice() = default;

// The group chooses the modules and the member function pointer asks each one whether it needs
// terminators, which lets the noise floor and filter variants share one loop. The result is empty
// when no enabled module qualifies.
QString TMarokinTestDevice::TerminatorChannels(TTestGroupType AGroup,
                                               bool (TDeviceModule::*ANeedsTermination)() const) const
{
    QString result;
    for (const TDeviceModule* module : EnabledModules()) {
        if (!module->HasTestGroup(AGroup) || !(module->*ANeedsTermination)())
            continue;
        // A qualifying module lists all its channels. Board indices count from 0 and the text from
        // 1, so index 0 becomes "Channel 1".
        for (const auto& channel : module->ModuleChannels())
            result += QStringLiteral("Channel %1\r\n").arg(channel->TestBoardChIdx() + 1);
    }
    return result;
}

QString TMarokinTestDevice::GetNoiseFloorTerminatorChannels() const
{
    return TerminatorChannels(tgNoiseFloor, &TDeviceModule::NeedsTerminationForNoiseFloorTests);
}

QString TMarokinTestDevice::GetFilterTerminatorChannels() const
{
    return TerminatorChannels(tgFilters, &TDeviceModule::NeedsTerminationForFilterTests);
}

bool TMarokinTestDevice::GetNeedsGroundedCalibrator() const
{
    // One enabled module that does not need grounding is enough to leave the calibrator
    // ungrounded. With no enabled modules the answer is true, as all_of gives for an empty range.
    return std::all_of(EnabledModules().begin(), EnabledModules().end(),
                       [](const TDeviceModule* AModule) { return AModule->NeedsGroundedCalibrator(); });
}

void TMarokinTestDevice::BeforePrepareProject(bool /*AUncalibrated*/) {}

void TMarokinTestDevice::SetAIReferenceValue(std::int32_t APointIndex, double AValue)
{
    // Walks all modules, not just the enabled ones, and sets the same point in every analog input
    // test; other test types are skipped.
    for (const auto& module : Modules()) {
        for (const auto& test : module->Tests()) {
            auto* aiTest = dynamic_cast<TAITest*>(test.get());
            if (aiTest == nullptr)
                continue;
            auto& points = aiTest->MeasGroup().SingleMeasurements;
            // The negative check must come before the cast to size_t, which would turn -1 into a
            // huge index. A throw here leaves the references already written in earlier tests
            // changed.
            if (APointIndex < 0 || APointIndex >= static_cast<std::int32_t>(points.size()))
                throw core::ERangeError(
                    QStringLiteral("Measurement index %1 is outside the group of %2").arg(APointIndex).arg(test->XMLName()));
            points[static_cast<std::size_t>(APointIndex)].Reference = AValue;
        }
    }
}

// False lets the calibration step and the special check decide in PrepareProcedure; true would
// keep uncalibrated mode off in every case.
bool TMarokinTestDevice::AlwaysNeedsCalibratedDevice() const { return false; }

void TMarokinTestDevice::BeforePrepareTestGroupModules(TTestGroupType AGroup)
{
    TTestDevice::BeforePrepareTestGroupModules(AGroup);
    instruments::TStandardExternalDevices& devices = instruments::StandardExternalDevices();
    if (MarokinInUse()) {
        daq::TMarokin& marokin = devices.Marokin();
        // The acquisition is stopped and given 100 ms before the fan speed changes and setup mode
        // is entered, so the next group is not prepared on a running measurement.
        marokin.Stop();
        core::SleepMs(100);
        // The noise floor is measured with the fan standing still.
        if (devices::TUnitUnderTestController* controller = MarokinUUTController())
            controller->SetFanSpeed(AGroup == tgNoiseFloor ? 0.0f : 50.0f);
        marokin.ChSetupMode();
    }
    if (NeedsDuvEzi()) {
        // Each group starts from a reset board, so no routing from the previous group carries
        // over.
        if (instruments::TDuvEziTestBoard* board = devices.TestBoard())
            board->Reset();
    }
    if (core::CalOptions().UncertaintyCalculationLoggingEnabled())
        LogGroupToUncertaintyLog();
}

void TMarokinTestDevice::LogGroupToUncertaintyLog()
{
    const core::TExtendedLogData data = MarokinTestDeviceLogData(QStringLiteral("BeforePrepareTestGroupModules"));
    const QString deviceName = FUUT != nullptr ? FUUT->DeviceName() : QString();
    const QString serial = FUUT != nullptr ? FUUT->SerialOrSystemSerialNumber() : QString();
    // The control characters are unescaped in the template before the names are filled in, so a
    // backslash inside a device name or serial number is logged as it stands.
    core::LogUncertaintyInfo(data, core::UnescapeControlChars(QStringLiteral("\\n  Device=%1\\n  SerialNumber=%2\\n"))
                                       .arg(deviceName, serial));
    // Counts enabled modules only, so with the first module disabled the second one is logged as
    // index 0.
    std::int32_t index = 0;
    for (const TDeviceModule* module : EnabledModules()) {
        core::LogUncertaintyInfo(
            data, core::UnescapeControlChars(QStringLiteral("\\n  Module=%1\\n  Index=%2\\n  SerialNumber=%3\\n"))
                      .arg(module->ModuleName())
                      .arg(index)
                      .arg(module->SerialNumber()));
        ++index;
    }
}

void TMarokinTestDevice::UpdateChannelOffsets()
{
    // The base class goes first, then the controller works on the offsets, and the modules update
    // last so that they see the result. Without a controller or a unit under test only the middle
    // part is skipped.
    TTestDevice::UpdateChannelOffsets();
    if (devices::TUnitUnderTestController* controller = MarokinUUTController(); controller && FUUT)
        controller->CalculateChannelOffsets(FUUT, ChannelOffsets(), CalibrationStep() == csAdjustment);
    for (const auto& module : Modules())
        module->UpdateChannelOffsets();
}

// Brings up the application, then the board, then the calibrator, since a board on a CAN port
// needs the running application. A false return undoes nothing done so far; the stopping and the
// settings for normal use are in EndProcedure.
bool TMarokinTestDevice::PrepareProcedure()
{
    const core::TCalOptions& options = core::CalOptions();
    const bool uncalibrated =
        !AlwaysNeedsCalibratedDevice()
        && (CalibrationStep() == csAdjustment || options.SpecialCheck() == core::scGainOverSamplerateUncalibrated);
    // Taken before the application is started, as the counterpart of the after-calibration
    // temperatures in EndProcedure.
    for (TDeviceModule* module : EnabledModules())
        module->UpdateTemperatureList(ttBeforeCalibration);

    instruments::TStandardExternalDevices& devices = instruments::StandardExternalDevices();
    if (MarokinInUse()) {
        daq::TMarokin& marokin = devices.Marokin();
        marokin.Init(devices.MarokinFilenameAbsPath(), devices.MarokinVisible(), MarokinTestDeviceShowStyle);
        marokin.CopyProject(GetDefaultProject());
        // Runs after the default project is copied, so its changes land in the copy, and before
        // the mode calls below, which have the last word on those modes.
        BeforePrepareProject(uncalibrated);
        marokin.SetCalibrationMode(true);
        marokin.SetUncalibratedMode(uncalibrated);
        marokin.SetKVIAdapters(false);
        marokin.SetVCXOCalibrationMode(false);
        marokin.SetHWDebugChannels(false);
        // Needs both an adjustment run and at least one enabled VTC module; a verification with
        // such a module leaves the mode off.
        const bool variableCounters =
            CalibrationStep() == csAdjustment
            && std::any_of(EnabledModules().begin(), EnabledModules().end(),
                           [](const TDeviceModule* AModule) { return AModule->ShortIdx() == QLatin1String("VTC"); });
        marokin.SetVariableCntCalibrationMode(variableCounters);
        if (!marokin.PrepareProject()) {
            ShowMarokinProjectFailure();
            return false;
        }
        // The start notices would cover the procedure window.
        marokin.SetNotificationEnabled(false);
        const bool started = marokin.StartMarokin();
        // Stored before the check, so EndProcedure also knows about a failed start and leaves out
        // the stop of the acquisition. After a version mismatch the flag stays true, because the
        // application is running by then.
        GMarokinStartedByProcedure.store(started);
        if (!started) {
            ErrorList() << QStringLiteral("Marokin did not start successfully for the calibration procedure to continue.");
            return false;
        }
        if (!marokin.CheckRunningMarokinVersion()) {
            ErrorList() << QStringLiteral("Running version of Marokin is not compatible.") + QStringLiteral("\r\n")
                               + QStringLiteral("This version of Velmora requires Marokin ")
                               + core::TVersionInformation::GetMinMarokinSupportedVersion()
                               + QStringLiteral(" or newer.");
            return false;
        }
        // A board on a CAN port of the device is reachable only now that the application runs.
        if (NeedsDuvEzi() && devices.NeedsDuvEzi())
            devices.ConnectDuvEzi();
        devices.LoadMarokinSetup(GetDefaultSetup());
        marokin.ChSetupMode();
    }

    if (NeedsDuvEzi()) {
        instruments::TDuvEziTestBoard* board = devices.TestBoard();
        // The null check comes first, so a missing board and one that fails the echo end in the
        // same error.
        if (board == nullptr || !board->EchoTest()) {
            ErrorList() << QStringLiteral("Test board not recognized");
            return false;
        }
        if (devices.DuvEziProps().DuvEziType() != instruments::cbtDuvEzi1v1) {
            try {
                core::SleepMs(500);
                board->ReadInfo();
                if (options.InternalModeEnabled()) {
                    // Ends on an empty serial number, on one starting with D, or on any answer but
                    // Retry. Ignore carries on with the number as read; Retry reads the board
                    // again before the next check.
                    for (;;) {
                        const QString serial = board->SerialNumber();
                        if (serial.isEmpty() || serial.startsWith(QLatin1Char('D')))
                            break;
                        const core::TModalResult answer = core::ShowMessageDialog(
                            QStringLiteral("Read invalid serial number from VO-REZ test board: ") + serial,
                            core::mtWarning, core::TMsgDlgButtons{core::mbRetry, core::mbIgnore}, core::mrIgnore,
                            core::sfNone);
                        if (answer != core::mrRetry)
                            break;
                        board->ReadInfo();
                    }
                }
            } catch (...) {
                // Also catches a failure of the repeated read in the retry loop, so a board that
                // stops answering there ends the preparation too.
                core::LogProcedureError(MarokinTestDeviceLogData(QStringLiteral("PrepareProcedure")),
                                        QStringLiteral("Test board info read failed: ") + CurrentExceptionMessage());
                ErrorList() << QStringLiteral("Test board did not answer to info command.");
                return false;
            }
        }
        board->SetChargeAdapterType(NeedsChargeAdapterType());
    }

    if (NeedsSigGen()) {
        // Unlike the board, a missing calibrator is passed over here and does not fail the
        // preparation.
        if (instruments::TSignalGenerator* calibrator = devices.SigGen()) {
            calibrator->Initialize();
            calibrator->SetGrounded(GetNeedsGroundedCalibrator());
        }
    }
    return true;
}

bool TMarokinTestDevice::EndProcedure()
{
    instruments::TStandardExternalDevices& devices = instruments::StandardExternalDevices();
    if (NeedsDuvEzi()) {
        if (instruments::TDuvEziTestBoard* board = devices.TestBoard())
            board->Reset();
    }
    if (NeedsSigGen()) {
        if (instruments::TSignalGenerator* calibrator = devices.SigGen())
            calibrator->Uninitialize();
    }
    if (MarokinInUse()) {
        daq::TMarokin& marokin = devices.Marokin();
        // After a failed start there is no acquisition of this procedure to stop.
        if (GMarokinStartedByProcedure.load())
            marokin.Stop();
        // Called even after a failed start, unlike the stop of the acquisition above it. Clearing
        // the flag afterwards keeps a second call from stopping an acquisition again.
        marokin.StopMarokin();
        GMarokinStartedByProcedure.store(false);
        // The settings for normal use.
        marokin.SetCalibrationMode(false);
        marokin.SetUncalibratedMode(false);
        marokin.SetKVIAdapters(true);
        marokin.SetVCXOCalibrationMode(false);
        marokin.SetHWDebugChannels(false);
        // The settings are written to the project before it is prepared, as in PrepareProcedure.
        // On failure the method returns before the after-calibration temperatures are taken.
        if (!marokin.PrepareProject()) {
            ShowMarokinProjectFailure();
            return false;
        }
    }
    for (TDeviceModule* module : EnabledModules())
        module->UpdateTemperatureList(ttAfterCalibration);
    return true;
}

bool TMarokinTestDevice::AllModulesFinished() const
{
    // With no enabled modules this is true at once.
    return std::all_of(EnabledModules().begin(), EnabledModules().end(),
                       [](const TDeviceModule* AModule) { return AModule->AllTestsFinished(); });
}

// First of three parts of a high-pass step: this sets the shared devices, each module's
// PrepareHPFilterTest sets its amplifier and board channel, and AfterPrepareHPFilterTest applies
// the board state and waits. Filter tests need both a board and a calibrator, as neither pointer
// is checked here.
void TMarokinTestDevice::BeforePrepareHPFilterTest(THPFilterTest& ATest, std::int32_t AStep)
{
    instruments::TStandardExternalDevices& devices = instruments::StandardExternalDevices();
    daq::TMarokin& marokin = devices.Marokin();
    instruments::TDuvEziTestBoard* board = devices.TestBoard();
    instruments::TSignalGenerator* calibrator = devices.SigGen();
    if (!ATest.DecayMode()) {
        marokin.ChSetupMode();
        marokin.SampleRate(ATest.SampleRate());
        // The output stays at 0 V while the channels are switched; the sine is set only after the
        // board state has been applied.
        calibrator->SetVoltage(0);
        board->SetMode(ATest.TestBoardMode());
        return;
    }
    switch (AStep) {
    case 0:
        marokin.ChSetupMode();
        marokin.SampleRate(ATest.SampleRate());
        board->PerformStateReset();
        // The voltage is already set here, but the inputs are shorted while the filter settles, so
        // it takes effect on them only with the Apply of step 2.
        calibrator->SetVoltage(ATest.InputVoltage());
        board->SetMode(ATest.TestBoardMode());
        break;
    case 2:
        // Step 1 ended with a board state reset, so the mode is set again here and the modules
        // enable their channels again before the Apply.
        board->SetMode(ATest.TestBoardMode());
        break;
    case 3:
        // Setup mode comes first because the modules then take their channels off the filter under
        // test, or off the charge measurement.
        marokin.ChSetupMode();
        break;
    default:
        break;
    }
}

void TMarokinTestDevice::AfterPrepareHPFilterTest(THPFilterTest& ATest, std::int32_t AStep)
{
    instruments::TStandardExternalDevices& devices = instruments::StandardExternalDevices();
    daq::TMarokin& marokin = devices.Marokin();
    instruments::TDuvEziTestBoard* board = devices.TestBoard();
    if (!ATest.DecayMode()) {
        board->Apply();
        devices.SigGen()->SetACVoltage(ATest.InputVoltage(), ATest.FilterFrequency());
        marokin.MeasureMode();
        // Time for the sine and the filter to settle before PerformHPFilterTest reads the
        // peak-to-peak value.
        core::SleepMs(2000);
        return;
    }
    switch (AStep) {
    case 0:
        // The inputs are shorted (with ground) while the amplifier settles on the reset filter.
        board->ShortAllChannels(instruments::stStandard);
        board->Apply();
        marokin.MeasureMode();
        // Custom compensation is tested first, so a charge test that has it waits its own delay
        // and not the fixed 2000 ms. Other decay tests do not wait here.
        if (ATest.NeedsCustomCompensation())
            core::SleepMs(ATest.DecayDelayTime());
        else if (dynamic_cast<const TChargeHPFilterTest*>(&ATest) != nullptr)
            core::SleepMs(2000);
        break;
    case 1:
        board->PerformStateReset();
        break;
    case 2: {
        // The step reaches the inputs here, after every module's preparation (each channel's
        // amplifier set up, over a rack's network link): each module reads its decay from now on.
        const std::int64_t stepMs = core::NowMs();
        board->Apply();
        // Replaces the time each module noted during its own preparation, which is earlier and
        // differs from module to module.
        for (TDeviceModule* module : EnabledModules())
            if (auto* marokinModule = dynamic_cast<TMarokinTestModule*>(module); marokinModule && module->HasCurrentTest())
                marokinModule->SetDecayStepMs(stepMs);
        // Lets the decay run before it is read; the wait counts into the elapsed time because the
        // step time was taken before it.
        core::SleepMs(ATest.DecayDelayTime());
        break;
    }
    default:
        break;
    }
}

// ---------------------------------------------------------------------------------------------

void TMarokinInterfaceSlaveTestDevice::GetDeviceSerialNumber(QString& ASerialNumber)
{
    // Cleared first, so without an interface slave the caller gets an empty string and not its old
    // value.
    ASerialNumber.clear();
    if (FInterfaceSlave == nullptr)
        return;
    // The system serial number is preferred; the device's own number is used only when that one is
    // empty.
    ASerialNumber = FInterfaceSlave->DeviceSysSerialNumber();
    if (ASerialNumber.isEmpty())
        ASerialNumber = FInterfaceSlave->DeviceSerialNumber();
}

} // namespace velmora::procedure
