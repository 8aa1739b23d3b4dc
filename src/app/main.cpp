// Program entry. Sets up what exists before any window (TProgramServices: the main-thread
// services, localisation, the dialog service with its sounds, the procedure's forms and report
// phase, the amplifier bus, the USB test-device factory, the default station with its simulated
// devices and instruments, the ERP and identity-service addresses of the deployment) and hands
// over to the program entry, which guards the single instance and runs the main window. The main
// window reads "Settings.xml" beside the executable and writes it when it closes; on a first
// start the instruments point at the default station.
#include "app/main/ProgramEntry.h"
#include "app/main/ProgramServices.h"
#include "app/main/VelmoraApplication.h"
#include "app/services/DeploymentFileUnit.h"
#include "core/ui/ScaleUnit.h"
#include "core/ui/StartupTiming.h"
#include "platform/system/SingleInstance.h"

int main(int argc, char** argv)
{
    velmora::core::MarkMainStart();
    velmora::app::TVelmoraApplication app(argc, argv);
    velmora::core::InitializeScaling();
    // The single-instance lock file is written (and flushed to the disk) while the services start;
    // the program entry asks for it before any window.
    velmora::platform::TLockFileSingleInstance instanceLock;
    instanceLock.BeginAcquire();
    // After the application object, so that it goes first. VELMORA_STATION_POWERED_VOV=1 gives the
    // station the network device of a high-current station: the OrbenVOV's powered variant with
    // its current transducers on the high-current bench.
    // In automation mode nobody answers a dialog: a damaged "Deployment.xml" read by the services
    // below is reported in the window's logs instead.
    const QStringList arguments = QCoreApplication::arguments().mid(1);
    velmora::app::SetDeploymentWarningDeferred(!arguments.isEmpty()
                                               && arguments.constFirst().toLower() == QLatin1String("--mode=automation"));
    velmora::app::TProgramServicesOptions options;
    options.NetworkDevicePowered = qEnvironmentVariableIntValue("VELMORA_STATION_POWERED_VOV") == 1;
    // The station and its services start beside the main window's construction.
    options.StartStationInBackground = true;
    velmora::app::TProgramServices services(options);
    return velmora::app::RunProgramEntry(arguments, instanceLock, services.EntryOptions());
}
