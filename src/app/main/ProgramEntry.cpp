#include "app/main/ProgramEntry.h"

#include "app/main/MainFormUnit.h"
#include "core/MessageDialogUnit.h"
#include "core/ui/ThreadedWindowPresenter.h"
#include "devices/layer/KVDaqControllerUnit.h"
#include "devices/uut/UnitUnderTestControllerUnit.h"
#include "platform/system/CtrlState.h"
#include "platform/system/SingleInstance.h"
#include "platform/system/TerminationSignal.h"

#include <QApplication>

#include <memory>

namespace velmora::app {

int RunProgramEntry(const QStringList& AArguments, platform::ISingleInstanceLock& ALock,
                    const TProgramEntryOptions& AOptions)
{
    if (!ALock.TryAcquire()) {
        core::ShowMessageDialog(QString::fromLatin1(TMainForm::AlreadyRunningMessage), core::mtInformation,
                                {core::mbOK}, core::mrNone, core::sfNone);
        // Ctrl held as the message closes: a second full instance.
        if (!platform::CtrlState().IsCtrlHeld()) {
            ALock.Release();
            return 0;
        }
    }
    // The main window hides while modal windows are open; the program ends when it closes.
    QApplication::setQuitOnLastWindowClosed(false);
    // The overlay of long operations ("Scanning for devices...") on screen, over the main window;
    // it goes after the window and with it the overlay's window thread.
    const auto windowSystem = std::make_shared<core::TQtThreadedWindowSystem>();
    const std::shared_ptr<core::IThreadedWindowSystem> previousWindowSystem =
        core::SetThreadedWindowSystem(windowSystem);
    {
        devices::TKVDaqControllerInstance deviceController;
        // The program finds its devices off the user-interface thread.
        deviceController.Controller().SetScanInBackground(true);
        TMainForm form(AArguments, AOptions.RemoteServerBindAddress);
        windowSystem->SetMainForm(&form);
        form.OnSettingsRead = AOptions.OnSettingsRead;
        form.SetStartInBackground(true);
        if (AOptions.OnMainFormCreated)
            AOptions.OnMainFormCreated(form);
        form.FormCreate();
        // SIGTERM and SIGINT close the window as its Exit does: the settings are written.
        const platform::TTerminationSignalNotifier termination([&form](int) { form.close(); });
        form.show();
        if (AOptions.OnMainFormShown)
            AOptions.OnMainFormShown(form);
        if (form.isVisible())
            QApplication::exec();
        if (AOptions.OnMainFormDestroying)
            AOptions.OnMainFormDestroying(form);
    }
    core::SetThreadedWindowSystem(previousWindowSystem);
    ALock.Release();
    return 0;
}

} // namespace velmora::app
