// The run of one procedure step: test part, report phase, adjustment write and the end events.
#include "procedure/CalProcedureUnit.h"

#include "core/MessageDialogUnit.h"
#include "core/logs/LogUtilsUnit.h"
#include "core/logs/LoggingUnit.h"
#include "core/options/CalOptionsUnit.h"
#include "core/runtime/Clock.h"
#include "procedure/CalProcedureProfilerUnit.h"
#include "procedure/CommonTestDeviceUnit.h"
#include "procedure/DeviceModuleUnit.h"
#include "procedure/ProcedureThreadHelpers.h"
#include "procedure/ProcedureUserInterface.h"

namespace velmora::procedure {

namespace {

core::TExtendedLogData TestProcedureLogData(const QString& AMethod)
{
    return core::TExtendedLogData::Create(QStringLiteral("CalProcedureUnit"), QStringLiteral("TTestProcedure"),
                                          AMethod);
}

// Pauses the program-wide profiler for one scope (a dialog or the start of a pass) and resumes
// it when the scope ends, also through an exception.
class TProcedureProfilerPause {
public:
    TProcedureProfilerPause() : FProfiler(GetCalProcedureProfiler())
    {
        if (FProfiler)
            FProfiler->Pause();
    }
    ~TProcedureProfilerPause()
    {
        if (FProfiler)
            FProfiler->Resume();
    }
    TProcedureProfilerPause(const TProcedureProfilerPause&) = delete;
    TProcedureProfilerPause& operator=(const TProcedureProfilerPause&) = delete;

private:
    TCalProcedureProfiler* FProfiler;
};

void BringProcedureApplicationToFront()
{
    if (IsProcedureUserInterfaceAssigned())
        GetProcedureUserInterface().BringApplicationToFront();
}

const QString ProcedureCRLF = QStringLiteral("\r\n");

} // namespace

TTestProcedure::TTestProcedure(bool ACreateSuspended) : core::TThreadEx(ACreateSuspended)
{
    FTestGroupEnabled.fill(true);
}

TTestProcedure::~TTestProcedure() = default;

void TTestProcedure::BeforeDestruction()
{
    Terminate();
    core::TThreadEx::BeforeDestruction();
}

bool TTestProcedure::HasTestGroup(TTestGroupType AGroup) const
{
    return FTestGroupEnabled[AGroup] && FTestDevice != nullptr && FTestDevice->HasTestGroup(AGroup);
}

std::int32_t TTestProcedure::NumOfTests(TTestGroupType AGroup) const
{
    if (!FTestGroupEnabled[AGroup] || FTestDevice == nullptr)
        return 0;
    return FTestDevice->NumOfTests(AGroup);
}

bool TTestProcedure::IsFullReport() const
{
    if (FTestDevice == nullptr)
        return true;
    for (TTestGroupType group : AllTestGroupTypes) {
        // Tests of any pass and status count: the plan of the step holds them.
        if (!FTestGroupEnabled[group] && FTestDevice->NumOfTests(group) > 0)
            return false;
    }
    return true;
}

void TTestProcedure::SetUserStop(bool AValue)
{
    FUserStop.store(AValue);
    if (FTestDevice != nullptr)
        FTestDevice->SetUserStop(AValue);
}

QString TTestProcedure::ErrorString() const
{
    const std::lock_guard<std::mutex> lock(FErrorSync);
    return FErrorString;
}

void TTestProcedure::SetErrorString(const QString& AValue)
{
    const std::lock_guard<std::mutex> lock(FErrorSync);
    FErrorString = AValue;
}

void TTestProcedure::RaiseOnUserInterfaceThread(const TProcedureEvent& AEvent)
{
    if (AEvent)
        SynchronizeAndRethrow(*this, [this, &AEvent]() { AEvent(this); });
}

void TTestProcedure::Execute()
{
    // Freed before it was started: the owner wants nothing run.
    if (Terminated() || FTestDevice == nullptr)
        return;
    TTestDevice& device = *FTestDevice;
    SetErrorString(QString());
    FUserStop.store(false);
    FProcedureFinishedHelper.store(false);
    // Decided before the first group: after the run no test waits any more.
    const bool fullReport = IsFullReport();

    // The DAQ application's automation layer needs no per-thread set-up here.
    if (core::IsLoggingAssigned()) {
        core::Logging().ProcedureLog().StartLog(QStringLiteral("Procedure"));
        core::Logging().UncertaintyLog().StartLog(QStringLiteral("Procedure"));
    }
    TCalProcedureProfiler* profiler = GetCalProcedureProfiler();
    if (profiler) {
        profiler->Reset();
        profiler->Start();
    }

    bool failed = false;
    SetProcedureStatus(cpsInProgress);
    try {
        failed = !RunTestPart();
    } catch (...) {
        failed = true;
        const QString message = CurrentExceptionMessage();
        SetErrorString(QStringLiteral("Procedure error: ") + ProcedureCRLF + message);
        core::LogProcedureError(TestProcedureLogData(QStringLiteral("Execute")), message);
        // EndProcedure does not run after an exception: the instruments may still be live.
        try {
            device.EnterSafeState();
        } catch (...) {
            core::LogProcedureError(TestProcedureLogData(QStringLiteral("Execute")),
                                    QStringLiteral("Safe state failed: ") + CurrentExceptionMessage());
        }
    }
    FProcedureFinishedHelper.store(true);

    if (profiler) {
        profiler->Stop();
        core::LogProcedureInfo(TestProcedureLogData(QStringLiteral("Execute")), profiler->GetLogSummary());
    }
    if (core::IsLoggingAssigned()) {
        core::Logging().ProcedureLog().EndLog();
        core::Logging().UncertaintyLog().EndLog();
    }

    if (!failed) {
        try {
            RunReportPhase(fullReport);
        } catch (...) {
            SetErrorString(QStringLiteral("Report generation failed: ") + CurrentExceptionMessage());
        }
        if (device.CalibrationStep() == csAdjustment) {
            try {
                device.AdjustDevice();
            } catch (...) {
                SetErrorString(QStringLiteral("Device adjustment failed: ") + CurrentExceptionMessage());
            }
        }
    }
    SetProcedureStatus(cpsDone);
    if (core::IsLoggingAssigned()) {
        // The run's error is the newest error line a remote client reads; a run without a window
        // tells it nowhere else.
        const QString error = ErrorString();
        if (!error.isEmpty())
            core::LogAutomationMode(TestProcedureLogData(QStringLiteral("Execute")), error, 1);
        core::Logging().AutomationModeLog().EndLog();
    }

    // The end reaches the window even when its handler fails; the handler's exception goes to
    // the application's handler.
    if (FOnProcedureEnded)
        Synchronize([this]() { FOnProcedureEnded(this); });
    Synchronize([]() { BringProcedureApplicationToFront(); });
}

bool TTestProcedure::RunTestPart()
{
    TTestDevice& device = *FTestDevice;
    if (!device.PrepareProcedure()) {
        SetErrorString(QStringLiteral("Procedure failed: ") + ProcedureCRLF + device.ErrorStr());
        device.EndProcedure();
        return false;
    }
    if (device.CalibrationStep() == csCheck) {
        const TProcedureProfilerPause pause;
        SynchronizeAndRethrow(*this, []() { AskCustomFields(core::cfBeforeCalibration); });
    }

    bool stopped = false;
    const std::int32_t passes = device.InitPasses();
    for (std::int32_t pass = 0; pass < passes && !stopped; ++pass) {
        {
            const TProcedureProfilerPause pause;
            SynchronizeAndRethrow(*this, []() { BringProcedureApplicationToFront(); });
            RaiseOnUserInterfaceThread(FOnProcedureStep);
        }
        if (passes > 1)
            core::ShowMessageDialog(QStringLiteral("Connect channels: ") + ProcedureCRLF
                                        + device.CurrentPassModulesString(),
                                    core::mtConfirmation, {core::mbOK}, core::mrOk, core::sfAlarm);
        for (TTestGroupType group : AllTestGroupTypes) {
            if (FTestGroupEnabled[group] && device.HasTestGroup(group)) {
                device.PrepareTestGroup(group);
                device.PerformTestGroup(group);
                device.FinishTestGroup();
                SetUserStop(device.UserStop());
            }
            if (FUserStop.load()) {
                stopped = true;
                SetProcedureStatus(cpsDone);
                break;
            }
        }
        device.IncreasePass();
        if (FUserStop.load()) {
            stopped = true;
            SetProcedureStatus(cpsDone);
        }
    }
    device.EndProcedure();
    return !stopped;
}

void TTestProcedure::RunReportPhase(bool AFullReport)
{
    TTestDevice& device = *FTestDevice;
    if (FOnPlaySound)
        FOnPlaySound(this);
    if (FDisableReportGeneration)
        return;
    const bool check = device.CalibrationStep() == csCheck;
    if (check)
        SynchronizeAndRethrow(*this, []() { AskCustomFields(core::cfAfterCalibration); });
    if (check && FOnUserFoundLeftInput) {
        SynchronizeAndRethrow(*this, [this]() {
            // On the user interface thread: the program's sound player may not be used elsewhere.
            core::TMessageDialogHelper::PlaySoundFile(core::sfAlert);
            FWaitForUser.store(true);
            FOnUserFoundLeftInput(this);
        });
        // The window clears the flag when the operator confirms. A procedure freed meanwhile
        // is asked to terminate and must not wait for an answer that cannot come any more.
        while (FWaitForUser.load() && !Terminated())
            core::SleepMs(500);
    }
    device.SetUserComment(FUserComment);
    device.SetFoundLeftString(FFoundLeftString);
    const bool upload = FUploadToDatabase.load();
    SynchronizeAndRethrow(*this, [&device, upload]() { device.WriteReport(upload); });
    if (check && AFullReport && FUpdateCalDate.load()) {
        device.FixCalibrationDate();
        device.UpdateUnderWarrantyFlag(upload);
    }
}

} // namespace velmora::procedure
