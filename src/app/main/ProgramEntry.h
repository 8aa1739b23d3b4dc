// The program entry behind main(): the single-instance guard, the main window's life and the
// message loop. main() makes the application object and the services that come before any window
// (main-thread services, localisation, dialogs, sounds, procedure forms, amplifier bus, report
// phase, the simulated station) and hands over here.
#pragma once

#include <QStringList>

#include <functional>

namespace velmora::platform {
class ISingleInstanceLock;
}

namespace velmora::app {

class TMainForm;

struct TProgramEntryOptions {
    // Where the remote-control server listens when the options start it.
    QString RemoteServerBindAddress = QStringLiteral("0.0.0.0");
    // Called right after the main window's construction, before FormCreate (main() hands the
    // overlay to the report phase here).
    std::function<void(TMainForm& AForm)> OnMainFormCreated;
    // Becomes the main window's OnSettingsRead.
    std::function<void(TMainForm& AForm, bool AFirstStart)> OnSettingsRead;
    // Called after the message loop, before the main window is destroyed.
    std::function<void(TMainForm& AForm)> OnMainFormDestroying;
    // Called once the main window is created and shown, before the message loop runs (tests close
    // the window or quit the loop from here).
    std::function<void(TMainForm& AForm)> OnMainFormShown;
};

// AArguments: the command line without the program name. Takes ALock; when another instance
// holds it, shows "Velmora is already running." and, unless Ctrl is held once the message is
// closed, ends with 0 before anything is made. Otherwise creates the device controller and the
// main window, shows it and runs the message loop until the window closes (SIGTERM and SIGINT
// close it as its Exit does). Exit code 0.
int RunProgramEntry(const QStringList& AArguments, platform::ISingleInstanceLock& ALock,
                    const TProgramEntryOptions& AOptions = TProgramEntryOptions());

} // namespace velmora::app
