// Program entry. Sets up what exists before any window (the main-thread services, localisation,
// the dialog service with its sounds, the procedure's forms and report phase, the amplifier bus,
// the default station with its simulated devices and instruments, the ERP and identity-service
// addresses of the deployment) and hands over to the program entry, which guards the single
// instance and runs the main window. The main window reads "Settings.xml" beside the executable
// and writes it when it closes; on a first start the instruments point at the default station.
#include "amplifiers/AmplifierBusInstall.h"
#include "app/main/MainFormUnit.h"
#include "app/main/ProgramEntry.h"
#include "app/main/StationSettings.h"
#include "app/main/VelmoraApplication.h"
#include "app/services/DeploymentFileUnit.h"
#include "core/MessageDialogUnit.h"
#include "core/ProgramFolder.h"
#include "core/VelmoraUtils.h"
#include "core/i18n/GNUGetText.h"
#include "core/threads/MainThreadServices.h"
#include "core/ui/QtMessageDialog.h"
#include "core/ui/ScaleUnit.h"
#include "core/ui/SoundPlayer.h"
#include "core/ui/StartupTiming.h"
#include "erp/ERPRequest.h"
#include "families/usb/KVUSBTestDeviceFactoryUnit.h"
#include "instruments/sets/ExternalDevicesUnit.h"
#include "platform/login/LoginSettings.h"
#include "platform/station/DefaultStation.h"
#include "platform/system/SingleInstance.h"
#include "procedure/ui/ProcedureUserInterfaceForms.h"
#include "reports/ReportPhaseUnit.h"

#include <QDir>

#include <cstdio>

using namespace velmora::core;

namespace {

// The deployment's addresses of the ERP and the identity service, where it names them.
void ApplyDeploymentAddresses()
{
    velmora::erp::TERPInstallationSettings erp = velmora::erp::ERPInstallationSettings();
    const QString apiHost = velmora::app::DeploymentValue(QString::fromLatin1(velmora::app::DeploymentERPApiHost));
    const QString webHost = velmora::app::DeploymentValue(QString::fromLatin1(velmora::app::DeploymentERPWebHost));
    const QString caFile = velmora::app::DeploymentValue(QString::fromLatin1(velmora::app::DeploymentCaFile));
    if (!apiHost.isEmpty())
        erp.ApiHost = apiHost;
    if (!webHost.isEmpty())
        erp.WebHost = webHost;
    if (!caFile.isEmpty())
        erp.CaCertFile = caFile;
    velmora::erp::SetERPInstallationSettings(erp);
    velmora::platform::login::TLoginSettings login = velmora::platform::login::LoginSettings();
    const QString identity =
        velmora::app::DeploymentValue(QString::fromLatin1(velmora::app::DeploymentIdentityServiceAddress));
    if (!identity.isEmpty())
        login.ServiceAddress = identity;
    if (!caFile.isEmpty())
        login.CaFile = caFile;
    velmora::platform::login::SetLoginSettings(login);
}

} // namespace

int main(int argc, char** argv)
{
    MarkMainStart();
    velmora::app::TVelmoraApplication app(argc, argv);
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
    // The USB family first in the engine's factory chain: the rack and the single box.
    velmora::families::usb::InstallUSBTestDeviceFactory();
    // Result files, certificates and uploads after every good run.
    velmora::reports::TReportPhase reportPhase;
    velmora::procedure::InstallReportPhase(&reportPhase);
    ApplyDeploymentAddresses();

    // The station the program runs on: simulated devices and instruments on this computer only.
    velmora::platform::station::TDefaultStationOptions stationOptions;
    stationOptions.InstallFolder = QDir(ProgramFolder()).filePath(QStringLiteral("Station/Marokin"));
    stationOptions.WriteDeviceMemory = &velmora::app::WriteStationDeviceMemory;
    velmora::platform::station::TDefaultStation station(stationOptions);
    if (!station.Start())
        std::fprintf(stderr, "The default station could not be started.\n");

    velmora::app::TProgramEntryOptions entry;
    entry.OnMainFormCreated = [&reportPhase](velmora::app::TMainForm& AForm) {
        reportPhase.SetNotificationWindow(&AForm.NotificationWindow());
    };
    entry.OnMainFormDestroying = [&reportPhase](velmora::app::TMainForm&) { reportPhase.SetNotificationWindow(nullptr); };
    // A first start points every instrument at the station (or, without one, keeps the function
    // generator on loopback); a later one lets the station's instruments follow its new endpoints.
    entry.OnSettingsRead = [&station](velmora::app::TMainForm&, bool AFirstStart) {
        const velmora::app::TStationEndpoints endpoints = station.Running()
                                                              ? velmora::app::StationEndpointsOf(station.Station())
                                                              : velmora::app::LoopbackOnlyEndpoints();
        auto& standard = velmora::instruments::StandardExternalDevices();
        auto& highCurrent = velmora::instruments::HighCurrentExternalDevices();
        if (AFirstStart)
            velmora::app::PointInstrumentsAt(endpoints, standard, highCurrent);
        else if (station.Running())
            velmora::app::FollowStationEndpoints(endpoints, standard, highCurrent);
    };
    velmora::platform::TLockFileSingleInstance instanceLock;
    const int result =
        velmora::app::RunProgramEntry(QCoreApplication::arguments().mid(1), instanceLock, entry);

    station.Stop();
    velmora::procedure::InstallReportPhase(nullptr);
    velmora::procedure::SetProcedureUserInterface(nullptr);
    InstallSoundPlayer(nullptr);
    InstallMessageDialogPlatform(nullptr);
    ShutdownGnuGettext();
    return result;
}
