// Program entry. Sets up the process-wide services that exist before any window (the main-thread
// services, localisation, the dialog service with its sounds, the procedure's forms and report
// phase, the amplifier bus, the options and both instrument sets), then reads "Settings.xml" beside
// the executable (root "Velmora") and writes it back, keeping every element it does not know. A
// file that does not load is kept as "Settings.xml.bak" before defaults are written in its place.
#include "amplifiers/AmplifierBusInstall.h"
#include "app/services/SettingsFileUpdate.h"
#include "core/i18n/GNUGetText.h"
#include "core/MessageDialogUnit.h"
#include "core/VelmoraUtils.h"
#include "core/options/CalOptionsUnit.h"
#include "core/threads/MainThreadServices.h"
#include "core/ui/QtMessageDialog.h"
#include "core/ui/ScaleUnit.h"
#include "core/ui/SoundPlayer.h"
#include "core/ui/StartupTiming.h"
#include "instruments/sets/ExternalDevicesUnit.h"
#include "procedure/ui/ProcedureUserInterfaceForms.h"
#include "reports/ReportPhaseUnit.h"

#include <QApplication>
#include <QDir>

#include <cstdio>

using namespace velmora::core;

int main(int argc, char** argv)
{
    MarkMainStart();
    QApplication app(argc, argv);
    InitializeScaling();
    // After the application object, so that it goes first: the dispatcher, the synchroniser and
    // the main-thread event queue. Every worker thread is stopped before it.
    TMainThreadServices mainThreadServices;
    StartGnuGettext();
    TQtMessageDialog dialogs;
    TSoundPlayer sounds;
    InstallMessageDialogPlatform(&dialogs);
    InstallSoundPlayer(&sounds);
    SetSoundFolder(IncludeTrailingPathDelimiter(GetTemplatesFolder()) + QStringLiteral("Sounds"));
    // The custom fields dialog and the front window of every procedure run.
    velmora::procedure::TProcedureUserInterfaceForms procedureForms;
    velmora::procedure::SetProcedureUserInterface(&procedureForms);
    velmora::amplifiers::InstallAmplifierBus();
    // Result files, certificates and uploads after every good run.
    velmora::reports::TReportPhase reportPhase;
    velmora::procedure::InstallReportPhase(&reportPhase);

    // The options and the instrument sets, read from the settings file and written back.
    TCalOptions options;
    SetCalOptions(&options);
    velmora::instruments::TStandardExternalDevices standardDevices;
    velmora::instruments::THighCurrentExternalDevices highCurrentDevices;
    velmora::instruments::SetStandardExternalDevices(&standardDevices);
    velmora::instruments::SetHighCurrentExternalDevices(&highCurrentDevices);
    int result = 1;
    if (velmora::app::UpdateSettingsFile(false) && velmora::app::UpdateSettingsFile(true)) {
        std::printf("Settings: %s\n", qPrintable(QDir::toNativeSeparators(velmora::app::GetSettingsFileName())));
        result = 0;
    }
    velmora::instruments::SetHighCurrentExternalDevices(nullptr);
    velmora::instruments::SetStandardExternalDevices(nullptr);
    SetCalOptions(nullptr);

    velmora::procedure::InstallReportPhase(nullptr);
    velmora::procedure::SetProcedureUserInterface(nullptr);
    InstallSoundPlayer(nullptr);
    InstallMessageDialogPlatform(nullptr);
    ShutdownGnuGettext();
    return result;
}
