// What the tests of the procedure threads share: the main-thread services over a dispatcher that
// the test thread serves while it waits for a thread, an open procedure log, recorded dialogs, a
// fake of the user interface the procedure reaches (custom fields dialog), a fake remote server
// status, and a scripted device whose report-phase hooks write into a shared list of events,
// each marked " @ui" when it ran on the user interface thread.
#pragma once

#include "core/MessageDialogUnit.h"
#include "core/ProgramFolder.h"
#include "core/logs/LogUtilsUnit.h"
#include "core/logs/LoggingUnit.h"
#include "core/logs/RemoteServerStatusLink.h"
#include "core/runtime/Exception.h"
#include "core/threads/MainThreadDispatcher.h"
#include "core/threads/MainThreadServices.h"
#include "core/threads/ThreadEx.h"
#include "instruments/sets/ExternalDevicesUnit.h"
#include "procedure/CalProcedureProfilerUnit.h"
#include "procedure/FakeDeviceModules.h"
#include "procedure/ProcedureTestHelpers.h"
#include "procedure/ProcedureUserInterface.h"

#include <QFile>
#include <QStringList>
#include <QTemporaryDir>

#include <functional>
#include <memory>
#include <mutex>

namespace velmora::procedure::proceduretests {

// " @ui" on the user interface (main) thread, empty elsewhere.
inline QString ThreadMark() { return core::IsMainThread() ? QStringLiteral(" @ui") : QString(); }

// Reads a whole log file; empty when it cannot be opened.
inline QString ReadProcedureTestFile(const QString& AFileName)
{
    QFile file(AFileName);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// The custom fields dialog as the operator fills it: each shown field records its name and the
// value it had when shown, then gets "<name> entered".
class TFakeProcedureUserInterface : public IProcedureUserInterface {
public:
    explicit TFakeProcedureUserInterface(QStringList& AEvents) : FEvents(AEvents) {}
    void ExecuteCustomFieldsDialog(const std::vector<core::TCustomField*>& AFields) override
    {
        QStringList shown;
        for (core::TCustomField* field : AFields) {
            shown << field->Name + QLatin1Char('=') + field->Value;
            field->Value = field->Name + QStringLiteral(" entered");
        }
        FEvents << QStringLiteral("CustomFields ") + shown.join(QLatin1Char(',')) + ThreadMark();
        if (!Error.isEmpty())
            throw core::Exception(Error);
    }
    void BringApplicationToFront() override { ++FrontCount; }

    QString Error;
    int FrontCount = 0;

private:
    QStringList& FEvents;
};

// The remote server's status and notification as a list of lines, from any thread.
class TFakeRemoteServerStatus : public core::IRemoteServerStatus {
public:
    void SetKVCalStatus(std::int32_t AStatus) override
    {
        const std::lock_guard<std::mutex> lock(FLock);
        FStatus = AStatus;
        FLines << QStringLiteral("Status %1").arg(AStatus);
    }
    void ShowNotificationWindow(const QString& AText, bool AEnabled) override
    {
        const std::lock_guard<std::mutex> lock(FLock);
        FLines << QStringLiteral("Show %1 %2").arg(AText).arg(int(AEnabled));
        if (!ShowError.isEmpty())
            throw core::Exception(ShowError);
    }
    void HideNotificationWindow() override
    {
        const std::lock_guard<std::mutex> lock(FLock);
        FLines << QStringLiteral("Hide");
    }
    void UpdateNotificationWindow(const QString& AText, bool AEnabled, std::int32_t APercent) override
    {
        const std::lock_guard<std::mutex> lock(FLock);
        FLines << QStringLiteral("Update %1 %2 %3").arg(AText).arg(int(AEnabled)).arg(APercent);
    }
    QStringList Lines() const
    {
        const std::lock_guard<std::mutex> lock(FLock);
        return FLines;
    }
    std::int32_t Status() const
    {
        const std::lock_guard<std::mutex> lock(FLock);
        return FStatus;
    }

    QString ShowError;

private:
    mutable std::mutex FLock;
    QStringList FLines;
    std::int32_t FStatus = 0;
};

// A device whose procedure hooks are recorded ("<name>" prefix when named) and scripted.
class TProcedureDevice : public TFakeDevice {
public:
    explicit TProcedureDevice(QStringList& AEvents, const QString& AName = QString())
        : TFakeDevice(nullptr), FEvents(AEvents), FName(AName)
    {
    }
    bool PrepareProcedure() override
    {
        Record(QStringLiteral("PrepareProcedure"));
        if (OnPrepare)
            OnPrepare(*this);
        return Prepared;
    }
    bool EndProcedure() override
    {
        Record(QStringLiteral("EndProcedure"));
        return true;
    }
    void EnterSafeState() override
    {
        Record(QStringLiteral("EnterSafeState"));
        TTestDevice::EnterSafeState();
    }
    void WriteReport(bool AUploadToDatabase) override
    {
        Record(QStringLiteral("WriteReport %1").arg(int(AUploadToDatabase)) + ThreadMark());
        if (!ReportError.isEmpty())
            throw core::Exception(ReportError);
    }
    void FixCalibrationDate() override { Record(QStringLiteral("FixCalibrationDate") + ThreadMark()); }
    void UpdateUnderWarrantyFlag(bool AUploadToDatabase) override
    {
        Record(QStringLiteral("UpdateUnderWarrantyFlag %1").arg(int(AUploadToDatabase)) + ThreadMark());
    }
    void AdjustDevice() override
    {
        Record(QStringLiteral("AdjustDevice") + ThreadMark());
        if (!AdjustError.isEmpty())
            throw core::Exception(AdjustError);
    }
    // Records the events the procedure window hooks: tests prepared and finished per set, and
    // every test that finishes.
    void HookWindowEvents()
    {
        SetOnTestsPrepared([this](TTestDevice*) { Record(QStringLiteral("OnTestsPrepared") + ThreadMark()); });
        SetOnTestsFinished([this](TTestDevice*) { Record(QStringLiteral("OnTestsFinished") + ThreadMark()); });
        for (const auto& module : Modules())
            for (const auto& test : module->Tests())
                test->SetOnTestFinished([this](TSingleTest* ATest) {
                    Record(QStringLiteral("OnTestFinished ") + ATest->XMLName() + ThreadMark());
                });
    }
    void Record(const QString& AText) { FEvents << (FName.isEmpty() ? AText : FName + QLatin1Char(' ') + AText); }

    bool Prepared = true;
    std::function<void(TProcedureDevice&)> OnPrepare;
    QString ReportError;
    QString AdjustError;

private:
    QStringList& FEvents;
    QString FName;
};

// Options, a scratch program folder with an open procedure log, the standard instrument set,
// the main-thread services over a manual dispatcher (a thread's WaitFor on the test thread serves
// its synchronised calls), a recording dialog hook, the fake user interface and remote status,
// the profiler and the application's exception handler, all registered for one test.
class ProcedureThreadFixture : public ProcedureOptionsFixture {
protected:
    void SetUp() override
    {
        ProcedureOptionsFixture::SetUp();
        ASSERT_TRUE(FDir.isValid());
        FOptions.SetSimulationEnabled(true);
        instruments::SetStandardExternalDevices(&FDevices);
        core::SetLogging(FLogging.get());
        FLogging->ProcedureLog().SetEnabled(true);
        FServices = std::make_unique<core::TMainThreadServices>(&FDispatcher);
        core::SetMessageDialogHook([this](const QString& AMessage, core::TMsgDlgType AType,
                                          const core::TMsgDlgButtons& AButtons, core::TModalResult ADefault,
                                          core::TSoundFile ASound) {
            FDialogs << AMessage;
            FDialogDetails << QStringLiteral("type=%1 buttons=%2 default=%3 sound=%4")
                                  .arg(int(AType))
                                  .arg(core::MsgDlgButtonsToMask(AButtons))
                                  .arg(ADefault)
                                  .arg(int(ASound));
            return FAnswer == core::mrNone ? ADefault : FAnswer;
        });
        SetProcedureUserInterface(&FUserInterface);
        core::SetRemoteServerStatus(&FRemoteStatus);
        SetCalProcedureProfiler(&FProfiler);
        core::SetApplicationExceptionHandler([this](core::TThreadEx*, const std::exception& AError) {
            const std::lock_guard<std::mutex> lock(FLock);
            FUnhandled << QString::fromUtf8(AError.what());
        });
    }
    void TearDown() override
    {
        core::SetApplicationExceptionHandler(nullptr);
        SetCalProcedureProfiler(nullptr);
        core::SetRemoteServerStatus(nullptr);
        SetProcedureUserInterface(nullptr);
        core::SetMessageDialogHook({});
        FServices.reset();
        FDispatcher.Pump(); // messages for the gone windows are dropped
        core::SetLogging(nullptr);
        instruments::SetStandardExternalDevices(nullptr);
        ProcedureOptionsFixture::TearDown();
    }

    // Starts the thread and waits for its end, serving its synchronised calls meanwhile.
    static void RunToEnd(core::TThreadEx& AThread)
    {
        AThread.Start();
        AThread.WaitFor();
    }
    QString ProcedureLogText() const { return ReadProcedureTestFile(FLogging->ProcedureLog().FileName()); }
    QStringList Unhandled() const
    {
        const std::lock_guard<std::mutex> lock(FLock);
        return FUnhandled;
    }

    QTemporaryDir FDir;
    core::TScopedProgramFolder FProgramFolder{FDir.path()};
    std::unique_ptr<core::TVelmoraLogging> FLogging = std::make_unique<core::TVelmoraLogging>();
    instruments::TStandardExternalDevices FDevices;
    core::TManualDispatcher FDispatcher;
    std::unique_ptr<core::TMainThreadServices> FServices;
    QStringList FEvents;
    QStringList FDialogs;
    QStringList FDialogDetails;
    core::TModalResult FAnswer = core::mrNone;
    TFakeProcedureUserInterface FUserInterface{FEvents};
    TFakeRemoteServerStatus FRemoteStatus;
    TCalProcedureProfiler FProfiler;
    mutable std::mutex FLock;
    QStringList FUnhandled;
};

} // namespace velmora::procedure::proceduretests
