// Program entry. Sets up the process-wide services that exist before any window (the main-thread
// services, localisation, the dialog service with its sounds, the procedure's forms), then reads
// "Settings.xml" beside the executable (root "Velmora") and writes it back, keeping every element
// it does not know. A file that does not load is kept as "Settings.xml.bak" before defaults are
// written in its place.
#include "amplifiers/AmplifierBusInstall.h"
#include "core/runtime/Exception.h"
#include "core/i18n/GNUGetText.h"
#include "core/MessageDialogUnit.h"
#include "core/VelmoraUtils.h"
#include "core/options/SettingsFileUnit.h"
#include "core/xml/XMLSetupUnit.h"
#include "core/threads/MainThreadServices.h"
#include "core/ui/QtMessageDialog.h"
#include "core/ui/ScaleUnit.h"
#include "core/ui/SoundPlayer.h"
#include "core/ui/StartupTiming.h"
#include "procedure/ui/ProcedureUserInterfaceForms.h"

#include <QApplication>
#include <QDir>

#include <cstdio>

using namespace velmora::core;

namespace {

QString GetSettingsFileName()
{
    return QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("Settings.xml"));
}

void ShowWarning(const QString& AText)
{
    ShowMessageDialog(AText, mtWarning, TMsgDlgButtons{mbOK}, mrOk, sfWarn);
}

int UpdateSettingsFile()
{
    const QString fileName = GetSettingsFileName();
    TXMLSetup setup;
    setup.SetZipped(false);
    setup.SetWriteDefault(false);
    // A file that does not load is kept as "Settings.xml.bak" before the defaults are written.
    const TSettingsFileLoad load = LoadSettingsFileOrBackUp(setup, fileName, QStringLiteral("Velmora"));
    const QString warning = SettingsFileLoadWarning(load);
    if (!warning.isEmpty())
        ShowWarning(warning);
    if (!load.MaySave())
        return 1;
    setup.SetWrite(true);
    try {
        setup.SaveToFile(fileName, false);
    } catch (const Exception& e) {
        ShowWarning(Translate(QStringLiteral("Failed to save settings: ")) + QStringLiteral("\n") + e.Message() +
                    Translate(QStringLiteral("Changes made will be lost.")));
        return 1;
    }
    std::printf("Settings: %s\n", qPrintable(QDir::toNativeSeparators(fileName)));
    return 0;
}

} // namespace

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

    const int result = UpdateSettingsFile();

    velmora::procedure::SetProcedureUserInterface(nullptr);
    InstallSoundPlayer(nullptr);
    InstallMessageDialogPlatform(nullptr);
    ShutdownGnuGettext();
    return result;
}
