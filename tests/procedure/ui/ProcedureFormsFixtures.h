// What the tests of the procedure's forms share: the program's main-thread services over the Qt
// dispatcher (so that a running procedure reaches the window as in the program, through the Qt
// event loop), a recording sound player over a sound folder with the five sound files, the
// toolkit's dialogs answered by script, the program's dialog hook recorded, options, a procedure
// log, the instrument set and the profiler; a module whose tests finish at set percentages of their
// tolerance; and the loop that serves the event loop until a thread has ended.
#pragma once

#include "core/MessageDialogUnit.h"
#include "core/ProgramFolder.h"
#include "core/logs/LogUtilsUnit.h"
#include "core/logs/LoggingUnit.h"
#include "core/threads/MainThreadServices.h"
#include "core/threads/ThreadEx.h"
#include "instruments/sets/ExternalDevicesUnit.h"
#include "procedure/CalProcedureProfilerUnit.h"
#include "procedure/FakeDeviceModules.h"
#include "procedure/ProcedureTestHelpers.h"
#include "procedure/ui/QColorPrinter.h"
#include "support/QtPrinters.h"

#include <QColor>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QStringList>
#include <QTemporaryDir>
#include <QWidget>

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

namespace velmora::procedure::procedureuitests {

// The sound files played, by file name; one played on any thread but the user interface thread
// (the only one the program's player may be used on) is marked " @worker".
class TRecordingSoundPlayer : public core::ISoundPlayer {
public:
    void Play(const QString& AFileName) override
    {
        const std::lock_guard<std::mutex> lock(FLock);
        FPlayed << QFileInfo(AFileName).fileName()
                       + (core::IsUserInterfaceThread() ? QString() : QStringLiteral(" @worker"));
    }
    QStringList Played() const
    {
        const std::lock_guard<std::mutex> lock(FLock);
        return FPlayed;
    }
    void Clear()
    {
        const std::lock_guard<std::mutex> lock(FLock);
        FPlayed.clear();
    }

private:
    mutable std::mutex FLock;
    QStringList FPlayed;
};

// The toolkit's modal dialogs: each request is recorded as "<type>|<buttons mask>|<message>" and
// answered with Answer.
class TScriptedDialogPlatform : public core::IMessageDialogPlatform {
public:
    core::TModalResult ExecuteMessageDialog(const QString& AMessage, core::TMsgDlgType ADialogType,
                                            const core::TMsgDlgButtons& AButtons) override
    {
        Requests << QStringLiteral("%1|%2|%3")
                        .arg(int(ADialogType))
                        .arg(core::MsgDlgButtonsToMask(AButtons))
                        .arg(AMessage);
        if (OnRequest)
            OnRequest();
        return Answer;
    }
    int ShowMessageBox(QObject*, const QString&, const QString&, int) override { return core::idOK; }
    QObject* ActiveForm() const override { return nullptr; }
    QString ApplicationTitle() const override { return QStringLiteral("Velmora"); }

    core::TModalResult Answer = core::mrYes;
    std::function<void()> OnRequest;
    QStringList Requests;
};

// A test of a group on a channel whose measurement ends at Percent of its tolerance.
class TPercentTest : public proceduretests::TFakeTest {
public:
    TPercentTest(TTestGroupType AGroup, std::int32_t AChannel, const QString& AName, double APercent)
        : TFakeTest(AGroup, AChannel, AName), Percent(APercent)
    {
    }
    // Judged in adjustment runs too, so that an adjustment can fail.
    bool GetAdjustmentCheckSupported() const override { return true; }

    double Percent;
};

// A module that finishes every test of a step at the test's percent.
class TPercentModule : public proceduretests::TFakeModule {
public:
    TPercentModule(const QString& AName, std::int32_t ATestBoardChannel)
        : TFakeModule(AName, nullptr, 1, ATestBoardChannel)
    {
        SetShortIdx(AName);
    }
    TPercentTest& AddPercentTest(TTestGroupType AGroup, const QString& AName, double APercent)
    {
        return AddTest(std::make_unique<TPercentTest>(AGroup, 0, AName, APercent));
    }
    void FinishCurrentTest() override
    {
        for (TSingleTest* test : ModuleTests())
            FinishAtPercent(*test);
        if (CurrentTest()->TestStatus() != tsDone)
            FinishAtPercent(*CurrentTest());
    }

private:
    static void FinishAtPercent(TSingleTest& ATest)
    {
        const auto* test = dynamic_cast<const TPercentTest*>(&ATest);
        ATest.FinishTest(test != nullptr ? test->Percent : 0.0);
    }
};

// A device of percent modules, each on its own test-board channel (one pass), ready to run.
class TPercentDevice : public proceduretests::TFakeDevice {
public:
    TPercentModule& AddPercentModule(const QString& AName)
    {
        const auto channel = static_cast<std::int32_t>(Modules().size());
        return static_cast<TPercentModule&>(AddModule(std::make_unique<TPercentModule>(AName, channel)));
    }
    // False fails the run before its first group ("Procedure failed: ...").
    bool PrepareProcedure() override { return Prepared; }
    bool EndProcedure() override { return true; }

    bool Prepared = true;
};

// Options, a scratch program folder with an open procedure log and a sound folder, the standard
// instrument set, the main-thread services over the Qt dispatcher, the recording sound player,
// the scripted toolkit dialogs, the recorded program dialog hook and the profiler, all registered
// for one test.
class ProcedureFormsFixture : public proceduretests::ProcedureOptionsFixture {
protected:
    void SetUp() override
    {
        ProcedureOptionsFixture::SetUp();
        ASSERT_TRUE(FDir.isValid());
        FProgramFolder = std::make_unique<core::TScopedProgramFolder>(FDir.path());
        ASSERT_TRUE(QDir(FDir.path()).mkpath(QStringLiteral("Sounds")));
        for (const char* name : {"Pass1.wav", "Fail1.wav", "Warn1.wav", "Alert1.wav", "Alarm1.wav"}) {
            QFile file(FDir.filePath(QStringLiteral("Sounds/") + QLatin1String(name)));
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        }
        FPreviousSoundFolder = core::SoundFolder();
        core::SetSoundFolder(FDir.filePath(QStringLiteral("Sounds")));
        FOptions.SetSimulationEnabled(true);
        instruments::SetStandardExternalDevices(&FDevices);
        core::SetLogging(FLogging.get());
        FLogging->ProcedureLog().SetEnabled(true);
        FServices = std::make_unique<core::TMainThreadServices>();
        core::SetMessageDialogHook([this](const QString& AMessage, core::TMsgDlgType AType,
                                          const core::TMsgDlgButtons& AButtons, core::TModalResult ADefault,
                                          core::TSoundFile ASound) {
            FProgramDialogs << QStringLiteral("%1|%2|%3|%4")
                                   .arg(int(AType))
                                   .arg(core::MsgDlgButtonsToMask(AButtons))
                                   .arg(int(ASound))
                                   .arg(AMessage);
            return ADefault;
        });
        FPreviousPlatform = core::InstallMessageDialogPlatform(&FPlatform);
        FPreviousPlayer = core::InstallSoundPlayer(&FSounds);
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
        core::InstallSoundPlayer(FPreviousPlayer);
        core::InstallMessageDialogPlatform(FPreviousPlatform);
        core::SetMessageDialogHook({});
        QCoreApplication::processEvents(); // what is still posted finds its receivers gone or alive
        FServices.reset();
        core::SetLogging(nullptr);
        instruments::SetStandardExternalDevices(nullptr);
        core::SetSoundFolder(FPreviousSoundFolder);
        FProgramFolder.reset();
        ProcedureOptionsFixture::TearDown();
    }

    // Starts the thread and serves the event loop (synchronised calls and queued updates) until the
    // thread has ended and nothing it posted is left; false when it did not end within 30 s.
    static bool RunServingEvents(core::TThreadEx& AThread)
    {
        AThread.Start();
        return ServeEventsUntil([&AThread]() { return AThread.IsThreadFinished(); });
    }
    // Serves the event loop until ADone gives true, then once more; false after 30 s.
    static bool ServeEventsUntil(const std::function<bool()>& ADone)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!ADone()) {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        QCoreApplication::processEvents();
        return true;
    }
    QStringList Unhandled() const
    {
        const std::lock_guard<std::mutex> lock(FLock);
        return FUnhandled;
    }
    // The colour of one pixel of the widget as drawn now.
    static QColor PixelOf(QWidget& AWidget, int AX, int AY)
    {
        return AWidget.grab().toImage().pixelColor(AX, AY);
    }

    QTemporaryDir FDir;
    std::unique_ptr<core::TScopedProgramFolder> FProgramFolder;
    QString FPreviousSoundFolder;
    std::unique_ptr<core::TVelmoraLogging> FLogging = std::make_unique<core::TVelmoraLogging>();
    instruments::TStandardExternalDevices FDevices;
    std::unique_ptr<core::TMainThreadServices> FServices;
    QStringList FProgramDialogs;
    TScriptedDialogPlatform FPlatform;
    core::IMessageDialogPlatform* FPreviousPlatform = nullptr;
    TRecordingSoundPlayer FSounds;
    core::ISoundPlayer* FPreviousPlayer = nullptr;
    TCalProcedureProfiler FProfiler;
    mutable std::mutex FLock;
    QStringList FUnhandled;
};

} // namespace velmora::procedure::procedureuitests
