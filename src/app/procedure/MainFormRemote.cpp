// The main window's side of the remote-control server: the device list reply, the rescan, the
// automated adjustment and check with its end and robot-statistics rows, the remote warm-up and
// the firmware upgrade. Also the building of a test device, shared with the manual start.
//
// Threads: user-interface thread; the run's end callback comes on the run's thread and posts its
// work to the user-interface thread.
#include "app/procedure/ProcedureStartWindow.h"

#include "app/devicelist/MKUSBDeviceFrameUnit.h"
#include "app/services/RemoteServerUnit.h"
#include "core/MessageDialogUnit.h"
#include "core/logs/LogUnit.h"
#include "core/logs/LogUtilsUnit.h"
#include "core/logs/LoggingUnit.h"
#include "core/options/CalOptionsUnit.h"
#include "core/runtime/DateTime.h"
#include "core/threads/MainThreadDispatcher.h"
#include "core/xml/XMLSetupUnit.h"
#include "devices/layer/KVDaqControllerUnit.h"
#include "devices/uut/UnitUnderTestControllerUnit.h"
#include "devices/uut/UnitUnderTestUnit.h"
#include "firmware/AutomatedFWUpgrade.h"
#include "procedure/AutomatedTestProcedureUnit.h"
#include "procedure/CommonTestDeviceUnit.h"
#include "procedure/DeviceModuleUnit.h"
#include "procedure/TestDeviceFactoryUnit.h"
#include "procedure/WarmupThreadUnit.h"

#include <QPointer>

#include <algorithm>

namespace velmora::app {

namespace {

// The log entries carry these fixed unit and class names, not the name of the C++ class.
core::TExtendedLogData RemoteCallbackLogData(const char* AMethod)
{
    return core::TExtendedLogData::Create(QStringLiteral("MainFormUnit"), QStringLiteral("TMainForm"),
                                          QString::fromLatin1(AMethod));
}

// The remote protocol's fixed date form, whatever the regional settings say.
QString RemoteCallbackDate(core::TDateTime AValue)
{
    return core::FormatDateTime(QStringLiteral("dd.mm.yyyy"), AValue);
}

void RemoteCallbackError(const QString& AText)
{
    core::ShowMessageDialog(AText, core::mtError, {core::mbOK}, core::mrOk, core::sfAlarm);
}

// What a run does and to which device, as a manual start that it refuses names it.
QString RemoteCallbackRunTitle(procedure::TCalibrationProcedureType AType, devices::TUnitUnderTest* AUnit)
{
    // Every type other than the first two gets the combined title. Without a unit the title is the
    // action alone.
    QString title = AType == procedure::cptAdjustment ? QStringLiteral("Adjustment")
                    : AType == procedure::cptCheck    ? QStringLiteral("Calibration check")
                                                      : QStringLiteral("Adjustment and calibration check");
    if (AUnit != nullptr)
        title += QStringLiteral(" of ") + AUnit->DeviceName() + QStringLiteral(", ") + AUnit->SerialOrSystemSerialNumber();
    return title;
}

// A TDateTime counts in days, so seconds are divided by this before they are added to one.
constexpr std::int32_t KRemoteCallbackSecondsPerDay = 86400;
// In seconds, thus one hour: the longest warm-up before the request that is credited.
constexpr std::int32_t KRemoteCallbackMaxElapsedWarmup = 3600;

} // namespace

// False has two meanings for ATestDevice: it is empty when the factory made nothing, but holds a
// device when only the version check failed. Callers must therefore go by the result and not by
// the pointer. Errors thrown by the factory pass through to the caller.
bool TProcedureStartWindow::BuildTestDevice(devices::TUnitUnderTest* AUnitUnderTest, procedure::TCalibrationStep ACalibrationStep,
                                std::unique_ptr<procedure::TTestDevice>& ATestDevice)
{
    ATestDevice = procedure::TTestDeviceFactory::CreateAndBuildTestDevice(AUnitUnderTest);
    if (!ATestDevice)
        return false;
    procedure::TTestDevice& device = *ATestDevice;
    // The version only matters for an adjustment; for every other step the check is not even
    // called.
    const bool result = ACalibrationStep != procedure::csAdjustment || device.CheckSupportedVersion();
    if (FMKUSBDeviceFrame != nullptr) {
        // The device gets the addresses of the frame's own objects, so the frame has to outlive
        // it. They are set before PrepareDevice(), which can then already find them in place.
        device.InitProcedureOverviewReport(&FMKUSBDeviceFrame->XMLOverviewReport());
        device.InitPDFOverviewReport(&FMKUSBDeviceFrame->PDFOverviewReportGenerator());
        device.SetERPSerial(&FMKUSBDeviceFrame->ERPSerial());
        device.SetERPIsoCalibrations(&FMKUSBDeviceFrame->ERPIsoCalibrations());
    }
    if (result)
        device.PrepareDevice(ACalibrationStep);
    device.UpdateChannelOffsets();
    return result;
}

// Most of these callbacks capture the bare window pointer, so the server must not call them once
// the window is gone.
void TProcedureStartWindow::ConnectRemoteServerCallbacks()
{
    FRemoteServer->SetOnGetDevicesList([this](core::TXMLSetup& AXML) { OnGetDevicesList(AXML); });
    FRemoteServer->SetOnRescanDevices([this]() { OnRemoteRescanDevices(); });
    // On the connection thread: the answer waits until the devices are known. The device
    // controller outlives the window and its server. The bound keeps a lost completion from
    // holding the robot's connection for ever.
    FRemoteServer->SetOnWaitForRescan([]() {
        // Without a controller there is no scan to wait for, and the answer goes out at once.
        if (devices::TKVDaqController* daqController = devices::KVDaqControllerOrNull())
            daqController->WaitWhileRescanning(600000);
    });
    FRemoteServer->SetOnStartCalibrationProcedure(
        [this](procedure::TCalibrationProcedureType AType) { OnStartCalibrationProcedure(AType); });
    FRemoteServer->SetOnDeviceWarmupStart([this](std::int32_t AElapsed) { OnDeviceWarmupStart(AElapsed); });
    FRemoteServer->SetOnFWUpgrade([this]() { OnFirmwareUpgrade(); });
    // Reads the flag at the moment of the question, not its value when the callback was set.
    FRemoteServer->SetOnStationBusy([this]() { return FLocalProcedureRunning; });
}

// Fills in a reply whose Velmora and response nodes exist already; the data and devices nodes are
// added here. An empty device list still gives a devices node, only without entries.
void TProcedureStartWindow::OnGetDevicesList(core::TXMLSetup& AXML)
{
    core::PVzNode response =
        AXML.FindNode(AXML.FindNode(AXML.StartNode(), QStringLiteral("Velmora")), QStringLiteral("response"));
    core::PVzNode devicesNode =
        AXML.CreateNode(AXML.CreateNode(response, QStringLiteral("data")), QStringLiteral("devices"));
    devices::TUnitUnderTestList& list = FUUTController->UUTList();
    // Held for the whole walk, so that the list cannot change between Count() and Items() and the
    // units stay alive while they are read.
    std::lock_guard<std::recursive_mutex> lock(list.Sync());
    for (int i = 0; i < list.Count(); ++i) {
        devices::TUnitUnderTest& unit = *list.Items(i);
        core::PVzNode node = AXML.CreateNode(devicesNode, QStringLiteral("device"), true);
        AXML.WriteInteger(node, QStringLiteral("index"), i, -1);
        AXML.WriteString(node, QStringLiteral("name"), unit.DeviceName(), QString());
        AXML.WriteInteger(node, QStringLiteral("id"), unit.DeviceId(), -1);
        // The two numbers can differ: this one may be the system's serial number, the next is
        // always the unit's own.
        AXML.WriteString(node, QStringLiteral("serialnumber"), unit.SerialOrSystemSerialNumber(), QString());
        AXML.WriteString(node, QStringLiteral("motherboardserialnumber"), unit.SerialNumber(), QString());
        AXML.WriteString(node, QStringLiteral("fwversion"), unit.FWVersion(), QString());
        AXML.WriteString(node, QStringLiteral("hwversion"), unit.HWVersion(), QString());
        AXML.WriteString(node, QStringLiteral("calibrationdate"), RemoteCallbackDate(unit.CalibrationDate()), QString());
        // Such a unit gets no modules node at all, rather than an empty one.
        if (!unit.SupportsAmplifiers())
            continue;
        core::PVzNode modules = AXML.CreateNode(node, QStringLiteral("modules"));
        for (int m = 0; m < unit.Modules().Count(); ++m) {
            devices::TUnitUnderTestModule* module = unit.Modules().GetModule(m);
            // Empty slots are left out, yet the index written is the slot's. With slots 0 and 2
            // filled the robot reads the indexes 0 and 2, so it must not take them for a running
            // count.
            if (module == nullptr || module->ModuleType() == 0)
                continue;
            core::PVzNode moduleNode = AXML.CreateNode(modules, QStringLiteral("module"), true);
            AXML.WriteInteger(moduleNode, QStringLiteral("index"), m, -1);
            AXML.WriteString(moduleNode, QStringLiteral("name"), module->ModuleName(), QString());
            AXML.WriteString(moduleNode, QStringLiteral("serialnumber"), module->SerialNumber(), QString());
            AXML.WriteString(moduleNode, QStringLiteral("fwversion"), module->FWVersion(), QString());
            AXML.WriteString(moduleNode, QStringLiteral("hwversion"), module->HWVersion(), QString());
            AXML.WriteString(moduleNode, QStringLiteral("calibrationdate"), RemoteCallbackDate(module->CalDate()),
                             QString());
        }
    }
}

// With a frame in a normal device mode this returns while the scan may still be going on, and
// AOnListed is called from its completion. In the other cases the refresh is done here and
// AOnListed is called before returning.
void TProcedureStartWindow::OnRemoteRescanDevices(std::function<void()> AOnListed)
{
    if (FMKUSBDeviceFrame == nullptr || FMKUSBDeviceFrame->CalDeviceMode() == devices::cdmTEDS
        || FMKUSBDeviceFrame->CalDeviceMode() == devices::cdmCurrentClamps) {
        OnRescanDevices();
        if (AOnListed)
            AOnListed();
        return;
    }
    // Kept by value in the completion below, as the status reads 302 from the next line on.
    const std::int32_t previous = FRemoteServer->KVCalStatus();
    FRemoteServer->SetKVCalStatus(302);
    FMKUSBDeviceFrame->RescanDevices([this, previous, AOnListed = std::move(AOnListed)]() {
        // Looked up when the scan is finished and not captured, since the server may hold another
        // run by then, or none.
        if (procedure::TAutomatedTestProcedure* run = FRemoteServer->CalibrationTestProcedure())
            run->ResetProcedureStatus();
        // The status of before, unless it was that of the start's own scan.
        if (previous == 302)
            UpdateRemoteStatus();
        else
            FRemoteServer->SetKVCalStatus(previous);
        // Called last, so that whoever waits for the list already finds the final status.
        if (AOnListed)
            AOnListed();
    });
}

// Shows status 302 during the refresh and puts the earlier status back. The TEDS and current clamp
// modes refresh only the selected device; the others renew the whole list. The firmware upgrade
// uses it as its rescan too.
void TProcedureStartWindow::OnRescanDevices()
{
    const std::int32_t previous = FRemoteServer->KVCalStatus();
    FRemoteServer->SetKVCalStatus(302);
    if (FMKUSBDeviceFrame != nullptr) {
        const devices::TCalDeviceMode mode = FMKUSBDeviceFrame->CalDeviceMode();
        if (mode == devices::cdmTEDS || mode == devices::cdmCurrentClamps)
            FMKUSBDeviceFrame->RefreshSelectedDevice();
        else
            FMKUSBDeviceFrame->RefreshDevices(true);
    }
    if (procedure::TAutomatedTestProcedure* run = FRemoteServer->CalibrationTestProcedure())
        run->ResetProcedureStatus();
    FRemoteServer->SetKVCalStatus(previous);
}

// Builds both test devices, gives them to the server's run and starts it. Until the run is about
// to start, every return is a refusal that refusalEnd cleans up after; from then on
// OnEndAutomatedProcedure() does the closing work.
void TProcedureStartWindow::OnStartCalibrationProcedure(procedure::TCalibrationProcedureType AProcedureType)
{
    // The instruments may still be connecting from the start.
    WaitForExternalDevices();
    FRemoteServer->SetKVCalStatus(306);
    // A new file for the run, as for an operator's start: the previous run ended the log, and the
    // run's warnings and errors reach the robot through it.
    FLogging->AutomationModeLog().StartLog(QStringLiteral("AutomationModeLog"));
    core::TWendrixStatisticFileLog& statistics = FLogging->WendrixStatisticLog();
    statistics.SetEnabled(true);
    statistics.StartLog(QStringLiteral("WendrixStatistic"));
    // Every refusal, also a build error of the factory, ends the statistics log and gives the
    // program status back.
    bool started = false;
    // The destructor runs on every way out, exceptions included. It holds a reference to started,
    // not a copy, so setting the flag further down is enough to switch it off.
    struct TRefusalEnd {
        TProcedureStartWindow& Form;
        core::TWendrixStatisticFileLog& Log;
        const bool& Started;
        ~TRefusalEnd()
        {
            if (Started)
                return;
            Log.EndLog();
            Form.UpdateRemoteStatus();
        }
    } refusalEnd{*this, statistics, started};

    devices::TUnitUnderTest* unit = FUUTController->SelectedUUT();
    if (FMKUSBDeviceFrame != nullptr)
        FMKUSBDeviceFrame->RefreshSelectedDevice();
    procedure::TAutomatedTestProcedure* run = FRemoteServer->CalibrationTestProcedure();
    if (run == nullptr)
        return;
    // The requested type from the start, so that a refused run reports its own steps not done.
    run->SetCalibrationType(AProcedureType);
    std::unique_ptr<procedure::TTestDevice> adjustment;
    std::unique_ptr<procedure::TTestDevice> check;
    // Both devices are built whatever type was requested, so a unit that fails the version check
    // for adjustment is refused for a plain check as well.
    if (!BuildTestDevice(unit, procedure::csAdjustment, adjustment) ||
        !BuildTestDevice(unit, procedure::csCheck, check))
        return;
    const int adjustmentTests = GetTestsCount(*adjustment);
    const int checkTests = GetTestsCount(*check);
    // Becomes null when the window is destroyed. The posted work tests it on the user-interface
    // thread, so an end that arrives late does nothing.
    QPointer<TProcedureStartWindow> self(this);
    run->SetOnEndProcedure([self](procedure::TAutomatedTestProcedure*) {
        // Never blocks the run's thread: the work goes to the user-interface thread, where the
        // run is the one the server holds then.
        core::InstalledMainThreadDispatcher()->Post([self]() {
            if (self)
                self->OnEndAutomatedProcedure(self->FRemoteServer->CalibrationTestProcedure());
        });
    });
    // Taken before the moves below: these hand over the ownership and leave the two local pointers
    // empty, but the devices stay where they are and the references remain valid.
    procedure::TTestDevice& adjustmentDevice = *adjustment;
    procedure::TTestDevice& checkDevice = *check;
    run->SetAdjustmentTestDevice(std::move(adjustment));
    run->SetCheckTestDevice(std::move(check));
    procedure::TCalibrationProcedureType type = AProcedureType;
    // With no adjustment tests, a plain adjustment is refused, while adjustment and check goes on
    // as a check only, after the same message.
    if ((type == procedure::cptAdjustment || type == procedure::cptAdjustmentAndCheck) && adjustmentTests == 0) {
        RemoteCallbackError(QStringLiteral("This device cannot be adjusted."));
        if (type == procedure::cptAdjustment)
            return;
        type = procedure::cptCheck;
    }
    // Applies to every type: a device without check tests is refused even when only an adjustment
    // was asked for.
    if (checkTests == 0) {
        RemoteCallbackError(QStringLiteral("There is no report for this device."));
        return;
    }
    // True from either device refuses the run; the check device is not asked when the adjustment
    // device has already answered true.
    if (adjustmentDevice.DisplayUserWarnings() || checkDevice.DisplayUserWarnings())
        return;
    // Set a second time, because the type may have been reduced to a check since the first call.
    run->SetCalibrationType(type);
    run->SetUUTController(FUUTController.get());
    run->InitAdjustmentProcedure();
    run->InitCheckProcedure();
    if (FCalOptions->EnvironmentServerEnabled())
        FCalOptions->GetEnvironmentInfo();
    run->SetUploadToDatabase(true);
    run->SetUpdateCalDate(true);
    run->SetAbortCalibration(false);
    // From here on the statistics log stays open and the status belongs to the run.
    started = true;
    // No automatic rescan while the run goes on: a rescan frees every device of the device layer,
    // also the one the run is talking to.
    FRemoteRunPausedScan = FUUTController->AutoScanEnabled();
    FUUTController->SetAutoScanEnabled(false);
    // Uses the type that is really run, not the one requested, so a refused manual start names the
    // right action.
    FRemoteRunTitle = RemoteCallbackRunTitle(type, unit);
    run->Start();
}

// Works on the user-interface thread after the run has ended. The rows for the robot's statistics
// are only written when there is still a unit and a run, but the scan, the status and the log are
// brought back in every case.
void TProcedureStartWindow::OnEndAutomatedProcedure(procedure::TAutomatedTestProcedure* ARun)
{
    // The scan is only switched on again if the start had switched it off; an operator who had it
    // off keeps it off. Clearing the flag first keeps a second call from doing it again.
    if (FRemoteRunPausedScan) {
        FRemoteRunPausedScan = false;
        FUUTController->SetAutoScanEnabled(true);
    }
    UpdateRemoteStatus();
    core::TWendrixStatisticFileLog& statistics = FLogging->WendrixStatisticLog();
    devices::TUnitUnderTest* unit = FUUTController->SelectedUUT();
    const core::TExtendedLogData data = RemoteCallbackLogData("EndAutomaticCalibrationProcedure");
    // Goes into the last column of every row, so that the rows of one tray can be found together.
    const QString tray = statistics.TraySerialNumber();
    if (unit != nullptr && ARun != nullptr) {
        const QString status = ARun->GetTestProcedureFailed(false) ? QStringLiteral("FAIL") : QStringLiteral("PASS");
        // The doubled tabs leave columns empty, which keeps the status and the tray in the same
        // columns as in the module rows below.
        core::LogWendrixStatistic(data, unit->DeviceName() + QStringLiteral("\t\t") + unit->SerialOrSystemSerialNumber() +
                                            QStringLiteral("\t\t\t") + status + QLatin1Char('\t') + tray);
        if (procedure::TTestDevice* device = ARun->CheckTestDevice()) {
            for (procedure::TDeviceModule* module : device->EnabledModules()) {
                QStringList failed;
                // Goes through the group types by number up to tgMEMS, so a type added after that
                // one would not be looked at.
                for (int g = 0; g <= int(procedure::tgMEMS); ++g) {
                    const auto group = procedure::TTestGroupType(g);
                    if (module->TestGroupFailed(group))
                        failed << procedure::TestGroupTypeToString(group);
                }
                // Only modules with a failed group get a row; a unit that passed has its own row
                // alone.
                if (failed.isEmpty())
                    continue;
                // Channels are counted from 1 for the reader: module index 0 is written as Channel
                // 1.
                const QString position = module->LongIdx() == QLatin1String("Motherboard")
                                             ? QStringLiteral("Motherboard")
                                             : QStringLiteral("Channel %1").arg(module->ModuleIndex() + 1);
                core::LogWendrixStatistic(data, QLatin1Char('\t') + module->ModuleName() + QLatin1Char('\t') +
                                                    module->SerialNumber() + QLatin1Char('\t') + position +
                                                    QStringLiteral("\t ") + failed.join(QStringLiteral(", ")) +
                                                    QStringLiteral("\tFAIL\t") + tray);
            }
        }
    }
    // Comes after all the rows, which need the log to be open.
    statistics.EndLog();
}

// Sets everything on the server's warm-up thread before starting it. Without a selected unit or a
// thread the request is dropped.
void TProcedureStartWindow::OnDeviceWarmupStart(std::int32_t AElapsedTime)
{
    // The instruments may still be connecting from the start.
    WaitForExternalDevices();
    devices::TUnitUnderTest* unit = FUUTController->SelectedUUT();
    procedure::TWarmupThread* thread = FRemoteServer->WarmupThread();
    if (unit == nullptr || thread == nullptr)
        return;
    // Keeps a remote value in range: -5 becomes 0 and 5000 becomes 3600.
    const std::int32_t elapsed = std::clamp(AElapsedTime, 0, KRemoteCallbackMaxElapsedWarmup);
    const core::TDateTime start = core::Now();
    thread->SetStartTime(start);
    // The end is now plus what is left of the limit: with a limit of 1800 s and 600 s elapsed,
    // 1200 / 86400 or about 0.0139 day. The cast keeps the fraction, which whole numbers would cut
    // to 0. If more has elapsed than the limit, the end lies before the start.
    thread->SetEndTime(start + double(FCalOptions->WarmupTimeLimit() - elapsed) / KRemoteCallbackSecondsPerDay);
    // A unit that cannot report its temperature warms up by time alone, as the limit is then
    // neither enabled nor forced.
    const bool limit = unit->SupportsTemperatureReadout();
    thread->SetEnableTemperatureLimit(limit);
    thread->SetLimitTemperature(float(FCalOptions->WarmupTemperatureLimit()));
    thread->SetForceTemperatureLimit(limit);
    QPointer<TProcedureStartWindow> self(this);
    thread->SetOnGetTemperatureEvent([self](procedure::TWarmupThread*, bool& AValid, float& ATemperature) {
        // Set first, so that a missing window or frame gives an invalid reading and not an old
        // value.
        AValid = false;
        ATemperature = 0;
        if (self && self->FMKUSBDeviceFrame != nullptr)
            self->FMKUSBDeviceFrame->OnGetTemperature(AValid, ATemperature);
    });
    thread->Start();
}

// Prepares the server's upgrade and starts it only when Init() succeeds.
void TProcedureStartWindow::OnFirmwareUpgrade()
{
    // The instruments may still be connecting from the start.
    WaitForExternalDevices();
    firmware::TAutomatedFWUpgradeProcedure* upgrade = FRemoteServer->FWUpgradeProcedure();
    if (upgrade == nullptr)
        return;
    // Captures the bare window pointer, unlike the callbacks of the run and the warm-up, so the
    // window has to stay while the upgrade can still ask for a rescan.
    upgrade->SetOnRescanDevices([this]() { OnRescanDevices(); });
    upgrade->SetKVDaqController(&devices::KVDaqController());
    // A failed download has been reported (status 300, the newest error message): no run.
    if (upgrade->Init())
        upgrade->Start();
}

} // namespace velmora::app
