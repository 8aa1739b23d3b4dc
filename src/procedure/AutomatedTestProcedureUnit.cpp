// The remote-controlled run: its two parts, status, progress and the current-test reply.
#include "procedure/AutomatedTestProcedureUnit.h"

#include "core/MessageDialogUnit.h"
#include "core/logs/RemoteServerStatusLink.h"
#include "core/options/CalOptionsUnit.h"
#include "devices/uut/UnitUnderTestControllerUnit.h"
#include "procedure/CommonTestDeviceUnit.h"
#include "procedure/DeviceModuleUnit.h"
#include "procedure/ProcedureThreadHelpers.h"

namespace velmora::procedure {

namespace {

// Runs a remote-controlled calibration on its own thread as up to two parts, the adjustment and
// then the check. Each part is a suspended TTestProcedure working on a device owned here. The
// devices are set first, then the Init methods hand them to the procedures and hook their
// callbacks, and only then may the thread start. Execute waits for one part before it begins the
// next, while finished tests report progress to the remote server's status window. An abort or
// user stop is kept in an atomic flag that Execute checks before each part.
QString AutomatedPartText(bool AIsAdjustment)
{
    return (AIsAdjustment ? QStringLiteral("Adjustment") : QStringLiteral("Check")) + QStringLiteral(" in progress...");
}

} // namespace

// Both procedures exist from the start, requested or not, so the setters and status methods use
// them without a null check.
TAutomatedTestProcedure::TAutomatedTestProcedure(bool ACreateSuspended)
    : core::TThreadEx(ACreateSuspended),
      FAdjustmentTestProcedure(core::TThreadEx::Create<TTestProcedure>(true)),
      FCheckTestProcedure(core::TThreadEx::Create<TTestProcedure>(true))
{
}

TAutomatedTestProcedure::~TAutomatedTestProcedure()
{
    // The procedures first: a procedure that never ran is started only to see that it was
    // asked to end, and must still find its device.
    FCheckTestProcedure.reset();
    FAdjustmentTestProcedure.reset();
    FAdjustmentTestDevice.reset();
    FCheckTestDevice.reset();
}

void TAutomatedTestProcedure::BeforeDestruction()
{
    Terminate();
    core::TThreadEx::BeforeDestruction();
}

void TAutomatedTestProcedure::SetAdjustmentTestDevice(std::unique_ptr<TTestDevice> AValue)
{
    // The procedure keeps a plain pointer to the device, so InitAdjustmentProcedure has to follow
    // each change of device before the run.
    FAdjustmentTestDevice = std::move(AValue);
}

void TAutomatedTestProcedure::SetCheckTestDevice(std::unique_ptr<TTestDevice> AValue)
{
    FCheckTestDevice = std::move(AValue);
}

void TAutomatedTestProcedure::HookProgress(TTestDevice& ADevice)
{
    ADevice.SetOnTestsFinished([this](TTestDevice*) { UpdateProgress(); });
    // Only modules enabled at this moment are hooked, so the selection has to be settled before
    // the Init methods are called.
    for (TDeviceModule* module : ADevice.EnabledModules()) {
        for (const auto& test : module->Tests())
            test->SetOnTestFinished([this](TSingleTest*) { UpdateProgress(); });
    }
}

void TAutomatedTestProcedure::InitAdjustmentProcedure()
{
    FAdjustmentTestProcedure->SetTestDevice(FAdjustmentTestDevice.get());
    // Cleared before the early return, so an abort from an earlier run does not block this one
    // even without an adjustment device.
    FAbortCalibration.store(false);
    if (!FAdjustmentTestDevice)
        return;
    QString text = FAdjustmentTestDevice->CheckGroundedSignalGenerator();
    if (!text.isEmpty()) {
        text += QStringLiteral("\r\nPress \"Abort\" to cancel calibration or \"Ignore\" to continue anyway.");
        // Any answer but Ignore counts as an abort. Execute then returns before either part, so
        // the check is skipped too.
        if (core::ShowMessageDialog(text, core::mtWarning, {core::mbAbort, core::mbIgnore}, core::mrIgnore,
                                    core::sfNone)
            != core::mrIgnore)
            FAbortCalibration.store(true);
    }
    HookProgress(*FAdjustmentTestDevice);
}

void TAutomatedTestProcedure::InitCheckProcedure()
{
    // The abort flag is left alone here, so an abort chosen while preparing the adjustment still
    // holds.
    FCheckTestProcedure->SetTestDevice(FCheckTestDevice.get());
    if (FCheckTestDevice)
        HookProgress(*FCheckTestDevice);
}

bool TAutomatedTestProcedure::AdjustmentInProgress() const
{
    // Also true before the adjustment has started: a requested adjustment is the current part
    // until its status is cpsDone.
    return AdjustmentRequested() && FAdjustmentTestProcedure->ProcedureStatus() != cpsDone;
}

std::int32_t TAutomatedTestProcedure::GetProcedureStatusPercent(bool AIsAdjustment) const
{
    // A part that was not requested counts as complete, 100; a requested part without a device
    // reports 0.
    if (AIsAdjustment ? !AdjustmentRequested() : !CheckRequested())
        return 100;
    const TTestDevice* device = AIsAdjustment ? FAdjustmentTestDevice.get() : FCheckTestDevice.get();
    return device != nullptr ? device->ProgressPercent() : 0;
}

bool TAutomatedTestProcedure::GetTestProcedureFailed(bool AIsAdjustment) const
{
    const TTestProcedure& procedure = AIsAdjustment ? *FAdjustmentTestProcedure : *FCheckTestProcedure;
    const TTestDevice* device = procedure.TestDevice();
    // A part that broke off with an error did not pass, whatever its finished tests say.
    return device != nullptr && (device->TestProcedureFailed() || !procedure.ErrorString().isEmpty());
}

void TAutomatedTestProcedure::GetCurrentTestInfo(core::TXMLSetup& AReply) const
{
    // A requested adjustment without a device adds nothing to the reply, rather than falling
    // through to the check.
    if (AdjustmentInProgress()) {
        if (FAdjustmentTestDevice)
            FAdjustmentTestDevice->GetCurrentTestInfo(AReply);
    } else if (CheckRequested() && FCheckTestDevice) {
        FCheckTestDevice->GetCurrentTestInfo(AReply);
    }
}

void TAutomatedTestProcedure::ResetProcedureStatus()
{
    FAdjustmentTestProcedure->SetProcedureStatus(cpsNotStarted);
    FCheckTestProcedure->SetProcedureStatus(cpsNotStarted);
    // A running procedure stays in progress: the server would otherwise free it under the run.
    TCalibrationProcedureStatus done = cpsDone;
    // Compare and write are one atomic step. With a separate load and store, a cpsInProgress set
    // by Execute in between could be overwritten.
    FProcedureStatus.compare_exchange_strong(done, cpsNotStarted);
}

void TAutomatedTestProcedure::UpdateProgress()
{
    // Read once, so that text and percentage describe the same part even if the adjustment ends
    // meanwhile.
    const bool isAdjustment = AdjustmentInProgress();
    core::GetRemoteServerStatus().UpdateNotificationWindow(
        AutomatedPartText(isAdjustment), core::CalOptions().AutomationModeEnabled(),
        GetProcedureStatusPercent(isAdjustment));
}

void TAutomatedTestProcedure::SetUserStop(bool AValue)
{
    // Stopping the adjustment also keeps the check from starting, because Execute copies this flag
    // into FAbortCalibration.
    FAdjustmentTestProcedure->SetUserStop(AValue);
    FCheckTestProcedure->SetUserStop(AValue);
}

void TAutomatedTestProcedure::SetUploadToDatabase(bool AValue)
{
    FAdjustmentTestProcedure->SetUploadToDatabase(AValue);
    FCheckTestProcedure->SetUploadToDatabase(AValue);
}

void TAutomatedTestProcedure::SetUpdateCalDate(bool AValue)
{
    FAdjustmentTestProcedure->SetUpdateCalDate(AValue);
    FCheckTestProcedure->SetUpdateCalDate(AValue);
}

// Blocks until the part has ended. The raw mode is set before the start, on for the adjustment and
// off for the check; if that fails, the part is not started and the exception goes on to Execute
// after the window is hidden.
void TAutomatedTestProcedure::RunPart(TTestProcedure& AProcedure, const QString& AText, bool ARawMode)
{
    core::IRemoteServerStatus& server = core::GetRemoteServerStatus();
    server.ShowNotificationWindow(AText, core::CalOptions().AutomationModeEnabled());
    try {
        // The controller belongs to the user interface thread.
        SynchronizeAndRethrow(*this, [this, ARawMode]() {
            if (FUUTController)
                FUUTController->SetRawMode(ARawMode);
        });
        AProcedure.Start();
        AProcedure.WaitFor();
    } catch (...) {
        server.HideNotificationWindow();
        throw;
    }
    server.HideNotificationWindow();
}

void TAutomatedTestProcedure::Execute()
{
    // Freed before it was started: nothing runs.
    if (Terminated())
        return;
    // Set only after the Terminated check, so a procedure freed before its start keeps its former
    // status.
    FProcedureStatus.store(cpsInProgress);
    // Done at every way out, so that the server may free the procedure only after its run.
    struct TAutomatedRunDone {
        std::atomic<TCalibrationProcedureStatus>& Status;
        ~TAutomatedRunDone() { Status.store(cpsDone); }
    } done{FProcedureStatus};

    if (FAbortCalibration.load())
        return;
    if (AdjustmentRequested()) {
        RunPart(*FAdjustmentTestProcedure, AutomatedPartText(true), true);
        // Only a user stop sets the flag here; failed adjustment tests alone do not prevent the
        // check.
        FAbortCalibration.store(FAdjustmentTestProcedure->UserStop());
    }
    if (!FAbortCalibration.load() && CheckRequested())
        RunPart(*FCheckTestProcedure, AutomatedPartText(false), false);
    // Called while the status is still cpsInProgress, since the guard writes cpsDone on leaving.
    // An abort before the first part or an exception skips this call, but a user stop during the
    // adjustment does not.
    if (FOnEndProcedure)
        FOnEndProcedure(nullptr);
}

} // namespace velmora::procedure
