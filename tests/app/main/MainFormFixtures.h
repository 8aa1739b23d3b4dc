// What the main-window tests share: a scratch program folder (settings, logs, certificate), the
// main-thread services over a manual dispatcher, the device controller, a recording platform
// dialog (what the operator would see; the main window's hook passes through it), and the
// recording Ctrl state, shell and user dialogs. Every global seam is put back afterwards.
#pragma once

#include "app/main/MainFormUnit.h"
#include "app/station/StationSettings.h"
#include "app/services/DeploymentFileUnit.h"
#include "core/MessageDialogUnit.h"
#include "core/ProgramFolder.h"
#include "core/threads/MainThreadDispatcher.h"
#include "core/threads/MainThreadServices.h"
#include "core/ui/UserDialogs.h"
#include "devices/uut/UnitUnderTestControllerUnit.h"
#include "instruments/sets/ExternalDevicesUnit.h"
#include "platform/system/CtrlState.h"
#include "platform/system/Shell.h"

#include <QFile>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>

namespace velmora::app::maintests {

// One dialog the operator would have seen.
struct TShownDialog {
    QString Message;
    core::TMsgDlgType Type = core::mtCustom;
    core::TMsgDlgButtons Buttons;
};

class TRecordingDialogPlatform : public core::IMessageDialogPlatform {
public:
    core::TModalResult ExecuteMessageDialog(const QString& AMessage, core::TMsgDlgType ADialogType,
                                            const core::TMsgDlgButtons& AButtons) override
    {
        {
            std::lock_guard<std::mutex> lock(FLock);
            FShown.push_back({AMessage, ADialogType, AButtons});
        }
        if (OnShow)
            OnShow();
        return Answer;
    }
    int ShowMessageBox(QObject*, const QString&, const QString&, int) override { return core::idOK; }
    QObject* ActiveForm() const override { return nullptr; }
    QString ApplicationTitle() const override { return QStringLiteral("Velmora"); }
    std::vector<TShownDialog> Shown() const
    {
        std::lock_guard<std::mutex> lock(FLock);
        return FShown;
    }
    QStringList Messages() const
    {
        QStringList messages;
        for (const TShownDialog& dialog : Shown())
            messages << dialog.Message;
        return messages;
    }

    void Clear()
    {
        std::lock_guard<std::mutex> lock(FLock);
        FShown.clear();
    }

    core::TModalResult Answer = core::mrOk;
    std::function<void()> OnShow;

private:
    mutable std::mutex FLock;
    std::vector<TShownDialog> FShown;
};

inline QString ReadMainTestFile(const QString& AFileName)
{
    QFile file(AFileName);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

class MainFormFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(FDir.isValid());
        FProgramFolder = std::make_unique<core::TScopedProgramFolder>(FDir.path());
        ResetDeploymentValues();
        FServices = std::make_unique<core::TMainThreadServices>(&FDispatcher);
        FPreviousPlatform = core::InstallMessageDialogPlatform(&FPlatform);
        FPreviousCtrl = platform::SetCtrlState(FCtrl);
        FPreviousShell = platform::SetShell(FShell);
        FPreviousDialogs = core::SetUserDialogs(FUserDialogs);
        FDeviceController = std::make_unique<devices::TKVDaqControllerInstance>();
    }

    void TearDown() override
    {
        FForm.reset();
        FDeviceController.reset();
        core::SetUserDialogs(FPreviousDialogs);
        platform::SetShell(FPreviousShell);
        platform::SetCtrlState(FPreviousCtrl);
        core::InstallMessageDialogPlatform(FPreviousPlatform);
        core::SetMessageDialogHook({});
        FServices.reset();
        ResetDeploymentValues();
        FProgramFolder.reset();
    }

    // The first start's settings of a test: no instrument address outside loopback.
    static void LoopbackFirstStart(TMainForm&, bool)
    {
        PointInstrumentsAt(LoopbackOnlyEndpoints(), instruments::StandardExternalDevices(),
                           instruments::HighCurrentExternalDevices());
    }
    // The main window as the entry makes it, before FormCreate.
    TMainForm& ConstructForm(const QStringList& AArguments = QStringList())
    {
        FForm.reset();
        FForm = std::make_unique<TMainForm>(AArguments, QStringLiteral("127.0.0.1"));
        FForm->OnSettingsRead = &MainFormFixture::LoopbackFirstStart;
        return *FForm;
    }
    // Constructed, then FormCreate.
    TMainForm& CreateForm(const QStringList& AArguments = QStringList())
    {
        ConstructForm(AArguments).FormCreate();
        return *FForm;
    }

    // Serves the main thread until ADone holds or AMs of real time have passed.
    bool ServeUntil(const std::function<bool()>& ADone, int AMs = 10000)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(AMs);
        while (!ADone()) {
            if (std::chrono::steady_clock::now() > deadline)
                return false;
            if (FDispatcher.Pump() == 0)
                FDispatcher.WaitForPosted(1, 5);
        }
        return true;
    }

    QTemporaryDir FDir;
    std::unique_ptr<core::TScopedProgramFolder> FProgramFolder;
    core::TManualDispatcher FDispatcher;
    std::unique_ptr<core::TMainThreadServices> FServices;
    TRecordingDialogPlatform FPlatform;
    core::IMessageDialogPlatform* FPreviousPlatform = nullptr;
    std::shared_ptr<platform::TRecordingCtrlState> FCtrl = std::make_shared<platform::TRecordingCtrlState>();
    std::shared_ptr<platform::ICtrlState> FPreviousCtrl;
    std::shared_ptr<platform::TRecordingShell> FShell = std::make_shared<platform::TRecordingShell>();
    std::shared_ptr<platform::IShell> FPreviousShell;
    std::shared_ptr<core::TRecordingUserDialogs> FUserDialogs = std::make_shared<core::TRecordingUserDialogs>();
    std::shared_ptr<core::IUserDialogs> FPreviousDialogs;
    std::unique_ptr<devices::TKVDaqControllerInstance> FDeviceController;
    std::unique_ptr<TMainForm> FForm;
};

} // namespace velmora::app::maintests
