// The manual procedure start of the main window: from the selected device through the checks,
// the build, the procedure dialog, the grounding question and the warm-up to one or two runs in
// the preview window, then the overview reports and the refresh of the device list. One procedure
// at a time on the station: no start while the remote server's automated run goes on, and no
// remote start while this one does.
//
// Threads: user-interface thread; only the procedure thread runs beside it while a preview shows.
#include "app/procedure/ProcedureStartWindow.h"

#include "app/devicelist/MKUSBDeviceFrameUnit.h"
#include "app/procedure/ScanSerialNumbersFormUnit.h"
#include "app/procedure/TProcedureInitFormUnit.h"
#include "app/services/RemoteServerUnit.h"
#include "core/MessageDialogUnit.h"
#include "core/logs/LoggingUnit.h"
#include "core/options/CalOptionsUnit.h"
#include "core/threads/MainThreadDispatcher.h"
#include "core/runtime/DateTime.h"
#include "daq/ControllerUnit.h"
#include "daq/MarokinUnit.h"
#include "devices/uut/UnitUnderTestControllerUnit.h"
#include "devices/uut/UnitUnderTestUnit.h"
#include "erp/ERPIsoCalibrations.h"
#include "instruments/sets/ExternalDevicesUnit.h"
#include "platform/system/CtrlState.h"
#include "platform/system/Shell.h"
#include "procedure/AutomatedTestProcedureUnit.h"
#include "procedure/CalProcedureUnit.h"
#include "procedure/CommonTestDeviceUnit.h"
#include "procedure/ProcedureXMLOverviewReportUnit.h"
#include "procedure/WarmupThreadUnit.h"
#include "procedure/ui/ProcedurePreviewForm.h"
#include "procedure/ui/WarmupFormUnit.h"
#include "reports/OverviewReportHelperUnit.h"

#include <QByteArray>
#include <QDir>
#include <QFileInfo>

namespace velmora::app {

namespace {

constexpr double KStartProcedureSecondsPerDay = 86400.0;

// Shows the main window again when the runs end, also when a build or a run raises, where it
// was and as large as it was (a window manager would otherwise place it anew).
class TStartProcedureShowAgain {
public:
    explicit TStartProcedureShowAgain(QWidget& AWindow) : FWindow(AWindow), FGeometry(AWindow.saveGeometry()) {}
    ~TStartProcedureShowAgain()
    {
        FWindow.restoreGeometry(FGeometry);
        FWindow.show();
    }
    TStartProcedureShowAgain(const TStartProcedureShowAgain&) = delete;
    TStartProcedureShowAgain& operator=(const TStartProcedureShowAgain&) = delete;

private:
    QWidget& FWindow;
    QByteArray FGeometry;
};

// No automatic rescan while the runs go on: a rescan frees every device of the device layer, also
// the one the runs are talking to. A device that comes or goes meanwhile is found by the refresh
// after the runs.
class TStartProcedureScanPause {
public:
    explicit TStartProcedureScanPause(devices::TUnitUnderTestController& AController)
        : FController(AController), FWasEnabled(AController.AutoScanEnabled())
    {
        FController.SetAutoScanEnabled(false);
    }
    ~TStartProcedureScanPause() { FController.SetAutoScanEnabled(FWasEnabled); }
    TStartProcedureScanPause(const TStartProcedureScanPause&) = delete;
    TStartProcedureScanPause& operator=(const TStartProcedureScanPause&) = delete;

private:
    devices::TUnitUnderTestController& FController;
    bool FWasEnabled;
};

// Marks the window's own procedure as running for the time of one start.
class TStartProcedureLocalRun {
public:
    explicit TStartProcedureLocalRun(bool& AFlag) : FFlag(AFlag), FWas(AFlag) { FFlag = true; }
    ~TStartProcedureLocalRun() { FFlag = FWas; }
    TStartProcedureLocalRun(const TStartProcedureLocalRun&) = delete;
    TStartProcedureLocalRun& operator=(const TStartProcedureLocalRun&) = delete;

private:
    bool& FFlag;
    bool FWas;
};

// One run in its preview window; true when the operator aborted the calibration there. ARunning
// names the run while its thread may go on, for a close of the main window to stop it.
bool StartProcedureRunInPreview(procedure::TTestProcedure& AProcedure, bool ACloseOnFinish,
                                procedure::TTestProcedure*& ARunning)
{
    struct TRunning {
        procedure::TTestProcedure*& Running;
        ~TRunning() { Running = nullptr; }
    } running{ARunning};
    ARunning = &AProcedure;
    procedure::TProcedurePreviewForm preview;
    preview.InitProcedurePreview(&AProcedure);
    AProcedure.Start();
    preview.SetCloseOnFinish(ACloseOnFinish);
    preview.exec();
    return preview.AbortCalibration();
}

} // namespace

bool TProcedureStartWindow::RemoteProcedureRunning() const
{
    const procedure::TAutomatedTestProcedure* run = FRemoteServer->CalibrationTestProcedure();
    // Started but not yet running counts too: the run's thread sets its status only when it runs.
    return run != nullptr &&
           ((run->Started() && !run->Finished()) || run->GetProcedureStatus() == procedure::cpsInProgress);
}

bool TProcedureStartWindow::RefuseStartDuringRemoteRun()
{
    // Both runs would share the station's instruments (the test board, the DAQ application).
    if (!RemoteProcedureRunning())
        return false;
    core::ShowMessageDialog(
        QStringLiteral("A remote procedure is running (%1). Wait until it has finished.").arg(FRemoteRunTitle),
        core::mtWarning, {core::mbOK}, core::mrOk, core::sfWarn);
    return true;
}

// The refusal comes first: a refused start leaves the options as they were.
void TProcedureStartWindow::ButtonStartProcedureClick(std::uint8_t ATag)
{
    if (RefuseStartDuringRemoteRun())
        return;
    FCalOptions->ISO17025Calibration().Enabled = false;
    StartProcedure(ATag);
}

void TProcedureStartWindow::MenuItemFactoryCalibrationClick()
{
    if (RefuseStartDuringRemoteRun())
        return;
    FCalOptions->ISO17025Calibration().Enabled = false;
    StartProcedure(1);
}

void TProcedureStartWindow::MenuItemISO17025CalibrationClick()
{
    if (RefuseStartDuringRemoteRun())
        return;
    FCalOptions->ISO17025Calibration().Enabled = true;
    StartProcedure(1);
}

bool TProcedureStartWindow::RunInstrumentWarmup(devices::TUnitUnderTest* AUnitUnderTest)
{
    procedure::TWarmupForm form(this);
    procedure::TWarmupThread& thread = form.Thread();
    const core::TDateTime start = core::Now();
    thread.SetStartTime(start);
    thread.SetEndTime(start + FCalOptions->WarmupTimeLimit() / KStartProcedureSecondsPerDay);
    const bool limit = AUnitUnderTest != nullptr && AUnitUnderTest->SupportsTemperatureReadout();
    thread.SetEnableTemperatureLimit(limit);
    thread.SetLimitTemperature(FCalOptions->WarmupTemperatureLimit());
    thread.SetForceTemperatureLimit(limit);
    TMKUSBDeviceFrame* frame = FMKUSBDeviceFrame;
    thread.SetOnGetTemperatureEvent([frame](procedure::TWarmupThread*, bool& AValid, float& ATemperature) {
        AValid = false;
        ATemperature = 0;
        if (frame != nullptr)
            frame->OnGetTemperature(AValid, ATemperature);
    });
    const int result = form.exec();
    return result == procedure::TWarmupForm::ResultProceed && FUUTController->SelectedUUT() == AUnitUnderTest &&
           AUnitUnderTest != nullptr && AUnitUnderTest->IsReady();
}

void TProcedureStartWindow::StartProcedure(std::uint8_t AProcedureType)
{
    // The instruments may still be connecting from the start, and the devices being found: the
    // start is for the unit the operator sees once the list is back.
    WaitForExternalDevices();
    if (FUUTController->Rescanning())
        if (core::IMainThreadDispatcher* dispatcher = core::InstalledMainThreadDispatcher())
            dispatcher->ServeUntil([this]() { return !FUUTController->Rescanning(); });
    // Before the log: a new automation log file would empty the remote run's last messages.
    if (RefuseStartDuringRemoteRun())
        return;
    // From here on a remote start is refused: every question below waits in a loop of its own,
    // in which the server still executes requests.
    const TStartProcedureLocalRun localRun(FLocalProcedureRunning);
    core::TAutomationModeFileLog& automationLog = FLogging->AutomationModeLog();
    automationLog.StartLog(QStringLiteral("AutomationModeLog"));
    const auto stop = [&]() {
        automationLog.EndLog();
        FUUTController->SetRawMode(false);
    };
    devices::TUnitUnderTest* unit = FUUTController->SelectedUUT();
    if (FMKUSBDeviceFrame != nullptr)
        FMKUSBDeviceFrame->RefreshSelectedDevice();
    if (!CheckBeforeProcedure(unit, AProcedureType != 1)) {
        stop();
        return;
    }
    if (FMKUSBDeviceFrame != nullptr)
        FMKUSBDeviceFrame->XMLOverviewReport().Clear();
    procedure::TCalibrationStep step = AProcedureType == 1 ? procedure::csCheck : procedure::csAdjustment;
    FTestDevice.reset();
    const bool built = BuildTestDevice(unit, step, FTestDevice);
    FUUTController->SetRawMode(step == procedure::csAdjustment);
    if (!unit->IsReady() || !built || !FTestDevice) {
        core::ShowMessageDialog(QStringLiteral("Device not ready."), core::mtError, {core::mbOK}, core::mrOk,
                                core::sfAlarm);
        stop();
        return;
    }
    if (FTestDevice->DisplayUserWarnings()) {
        stop();
        return;
    }
    ApplyExternalDevicesSettings();
    if (!CheckInstruments(*FTestDevice)) {
        stop();
        return;
    }
    if (!CheckAccuracyTables(*FTestDevice)) {
        stop();
        return;
    }
    if (GetTestsCount(*FTestDevice) == 0) {
        core::ShowMessageDialog(AProcedureType == 1 ? QStringLiteral("There is no report for this device.")
                                                    : QStringLiteral("This device cannot be adjusted."),
                                core::mtError, {core::mbOK}, core::mrOk, core::sfAlarm);
        stop();
        return;
    }
    if (FCalOptions->VerifySerialNumbersEnabled() && !ScanSerialNumbers(this, unit)) {
        stop();
        return;
    }
    FStandardExternalDevices->Marokin().Controller().SetRestartCount(0);

    core::TThreadExPtr<procedure::TTestProcedure> testProcedure =
        core::TThreadEx::Create<procedure::TTestProcedure>(true);
    TProcedureInitForm dialog(*FCalOptions, FMarokinERP.get());
    if (FMKUSBDeviceFrame != nullptr && FMKUSBDeviceFrame->ERPIsoCalibrations().IsValid()) {
        dialog.SetPartnerId(FMKUSBDeviceFrame->ERPIsoCalibrations().PartnerId());
        dialog.SetOwnerId(FMKUSBDeviceFrame->ERPIsoCalibrations().EndCustomerId());
    }
    testProcedure->SetTestDevice(FTestDevice.get());
    dialog.Init(*testProcedure, AProcedureType == 2, FStandardExternalDevices.get());
    const auto finish = [&]() { FUUTController->SetRawMode(false); };
    if (OnShowProcedureDialog ? OnShowProcedureDialog(dialog) != QDialog::Accepted : dialog.exec() != QDialog::Accepted) {
        finish();
        return;
    }
    dialog.ApplyInitToProcedure(*testProcedure);

    bool cancelled = false;
    const QString grounding = FTestDevice->CheckGroundedSignalGenerator();
    if (!grounding.isEmpty()) {
        const QString text = grounding + QStringLiteral("\r\nPress \"Abort\" to cancel calibration or \"Ignore\" to "
                                                        "continue anyway.");
        cancelled = core::ShowMessageDialog(text, core::mtWarning, {core::mbAbort, core::mbIgnore}, core::mrIgnore,
                                            core::sfWarn) != core::mrIgnore;
    }
    if (!cancelled && FCalOptions->AdvancedModeEnabled() && FCalOptions->WarmupEnabled())
        cancelled = !RunInstrumentWarmup(unit);
    if (cancelled) {
        finish();
        return;
    }

    {
        TStartProcedureShowAgain showAgain(*this);
        const TStartProcedureScanPause scanPause(*FUUTController);
        hide();
        const bool aborted = StartProcedureRunInPreview(*testProcedure, AProcedureType == 2, FLocalRun);
        if (!aborted && AProcedureType == 2 && !testProcedure->UserStop()) {
            testProcedure.reset();
            FTestDevice.reset();
            step = procedure::csCheck;
            const bool checkBuilt = BuildTestDevice(unit, procedure::csCheck, FTestDevice);
            (void)checkBuilt; // only the factory's answer counts for the check
            FUUTController->SetRawMode(false);
            if (FTestDevice) {
                testProcedure = core::TThreadEx::Create<procedure::TTestProcedure>(true);
                testProcedure->SetTestDevice(FTestDevice.get());
                dialog.ApplyInitToProcedure(*testProcedure);
                StartProcedureRunInPreview(*testProcedure, false, FLocalRun);
            }
        }
    }

    if (testProcedure && FTestDevice && !testProcedure->UserStop() && !testProcedure->DisableReportGeneration()) {
        if (FCalOptions->OverviewXMLReportEnabled() && FMKUSBDeviceFrame != nullptr) {
            procedure::TProcedureXMLOverviewReport& report = FMKUSBDeviceFrame->XMLOverviewReport();
            QString serial;
            FTestDevice->GetDeviceSerialNumber(serial);
            report.SetSystemSerialNumber(serial);
            report.WriteReport(QDir(FCalOptions->DatabasePath()).filePath(QStringLiteral("Procedures")));
            const QString program = FCalOptions->OverviewXMLReportRun();
            if (!program.isEmpty()) {
                if (QFileInfo::exists(program))
                    platform::Shell().RunProgram(program, QLatin1Char('"') + report.FileName() + QLatin1Char('"'));
                else
                    core::ShowMessageDialog(QStringLiteral("Could not find (") + program +
                                                QStringLiteral(") to run external overview reporter."),
                                            core::mtWarning, {core::mbOK}, core::mrOk, core::sfWarn);
            }
        }
        if (IsPDFOverviewReportEnabled() && step == procedure::csCheck) {
            reports::TOverviewReportGenerator& generator = FMKUSBDeviceFrame->PDFOverviewReportGenerator();
            generator.Init();
            const QString location = generator.GetFileLocation(reports::ortPDF);
            generator.SetFileName(generator.GetNextOverviewReportFileName(location, true));
            generator.SetMergeAllFiles();
            if (generator.CheckFilePathAndNameValid(reports::ortPDF)) {
                core::TDateTime startTime = core::Now();
                generator.CreatePDFOverviewReportFile(FCalOptions->OverviewPDFReportFolder(), startTime);
            }
        }
    }
    if (!platform::CtrlState().IsCtrlHeld() && FMKUSBDeviceFrame != nullptr) {
        const bool checkDates = FCalOptions->InternalModeEnabled() && testProcedure && testProcedure->UpdateCalDate();
        if (FMKUSBDeviceFrame->CalDeviceMode() == devices::cdmNormal) {
            // The window serves while the devices are found again; the dates are checked on the
            // new list. The window waits for a running scan before it goes.
            FMKUSBDeviceFrame->RescanDevices([this, checkDates]() {
                if (checkDates)
                    CheckCalibrationDates();
            });
        } else {
            FMKUSBDeviceFrame->RefreshDevices(false);
            if (checkDates)
                CheckCalibrationDates();
        }
    }
    finish();
}

} // namespace velmora::app
