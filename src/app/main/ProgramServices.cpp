#include "app/main/ProgramServices.h"

#include "amplifiers/AmplStationMemory.h"
#include "amplifiers/AmplifierBusInstall.h"
#include "app/main/MainFormUnit.h"
#include "app/station/StationInstrumentData.h"
#include "app/station/StationOperator.h"
#include "app/station/StationSettings.h"
#include "app/station/StationClamps.h"
#include "app/services/DeploymentFileUnit.h"
#include "configurators/DeviceConfiguratorFactoryUnit.h"
#include "configurators/ui/DeviceFrameUnit.h"
#include "core/MessageDialogUnit.h"
#include "network/KVRTSshClient.h"
#include "network/NetworkUnitInstall.h"
#include "core/ProgramFolder.h"
#include "core/options/CalOptionsUnit.h"
#include "core/VelmoraUtils.h"
#include "core/i18n/GNUGetText.h"
#include "core/runtime/Clock.h"
#include "core/threads/MainThreadServices.h"
#include "core/ui/QtMessageDialog.h"
#include "core/ui/SoundPlayer.h"
#include "core/ui/UserDialogs.h"
#include "erp/ERPHttpClient.h"
#include "erp/ERPRequest.h"
#include "families/adapters/CurrentClampClasses.h"
#include "families/adapters/SensorAdapterClasses.h"
#include "families/adapters/SerialNumberProviders.h"
#include "families/adapters/SpecialTestDeviceFactoryUnit.h"
#include "families/ethercat/KVECATTestDeviceFactory.h"
#include "families/usb/KVUSBTestDeviceFactoryUnit.h"
#include "families/network/HighCurrentTestDeviceFactoryUnit.h"
#include "families/network/KVRTTestDeviceFactoryUnit.h"
#include "families/network/PelmirXTestDevice.h"
#include "firmware/WebDownloader.h"
#include "instruments/sets/ExternalDevicesUnit.h"
#include "platform/login/LoginSettings.h"
#include "platform/station/DefaultStation.h"
#include "platform/station/StationMakerServices.h"
#include "platform/station/ethercat/SimulatedSoemLibrary.h"
#include "platform/network/NetworkAdapters.h"
#include "platform/soem/SoemLibrary.h"
#include "ethercat/transport/EthercatAcquisitionLink.h"
#include "ethercat/transport/EthercatTransportInstall.h"
#include "configurators/previews/DevicePreviewInstall.h"
#include "procedure/ui/ProcedureUserInterfaceForms.h"
#include "network/records/CalibrationRecordClasses.h"
#include "network/records/OrbenVOVCalibrationStructUnit.h"
#include "reports/ReportPhaseUnit.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QRandomGenerator>
#include <QThread>

#include <cstdio>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

namespace velmora::app {

namespace {

// A busy cursor while the user-interface thread waits for an ERP exchange (the ERP's calls run on
// it); other threads' exchanges show nothing.
void ProgramShowERPWait(bool AWaiting)
{
    auto* application = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
    if (application == nullptr || QThread::currentThread() != application->thread())
        return;
    if (AWaiting)
        QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    else
        QGuiApplication::restoreOverrideCursor();
}

// The deployment's addresses of the ERP and the identity service, where it names them.
void ApplyProgramDeploymentAddresses()
{
    erp::TERPInstallationSettings erp = erp::ERPInstallationSettings();
    const QString apiHost = DeploymentValue(QString::fromLatin1(DeploymentERPApiHost));
    const QString webHost = DeploymentValue(QString::fromLatin1(DeploymentERPWebHost));
    const QString caFile = DeploymentValue(QString::fromLatin1(DeploymentCaFile));
    if (!apiHost.isEmpty())
        erp.ApiHost = apiHost;
    if (!webHost.isEmpty())
        erp.WebHost = webHost;
    if (!caFile.isEmpty())
        erp.CaCertFile = caFile;
    bool deadlineRead = false;
    const int deadlineSeconds = DeploymentValue(QString::fromLatin1(DeploymentERPRequestDeadline)).trimmed().toInt(&deadlineRead);
    if (deadlineRead && deadlineSeconds > 0)
        erp.RequestDeadlineMs = static_cast<std::int64_t>(deadlineSeconds) * 1000;
    erp::SetERPInstallationSettings(erp);
    platform::login::TLoginSettings login = platform::login::LoginSettings();
    const QString identity = DeploymentValue(QString::fromLatin1(DeploymentIdentityServiceAddress));
    if (!identity.isEmpty())
        login.ServiceAddress = identity;
    if (!caFile.isEmpty())
        login.CaFile = caFile;
    platform::login::SetLoginSettings(login);
    firmware::TFirmwareDownloadSettings download = firmware::FirmwareDownloadSettings();
    download.Host = DeploymentValue(QString::fromLatin1(DeploymentFirmwareDownloadHost));
    download.WebSite = DeploymentValue(QString::fromLatin1(DeploymentFirmwareWebSite));
    download.CaFile = caFile;
    firmware::SetFirmwareDownloadSettings(download);
}

// The root password of the network devices: the deployment's entry, else one made for this run
// (16 letters and digits), which the station's network device then accepts.
QString ProgramNetworkDeviceRootPassword()
{
    const QString deployed = DeploymentValue(QString::fromLatin1(DeploymentNetworkDeviceRootPassword));
    if (!deployed.isEmpty())
        return deployed;
    static const QString letters = QStringLiteral("ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz23456789");
    QString password;
    for (int i = 0; i < 16; ++i)
        password += letters.at(static_cast<qsizetype>(QRandomGenerator::system()->bounded(static_cast<quint32>(letters.size()))));
    return password;
}

// The record a factory-fresh module of the station's network device keeps: the neutral record of
// its class.
QByteArray ProgramNetworkModuleRecord(int AModuleType)
{
    std::unique_ptr<network::TRTDeviceCalibration> record = network::CreateCalibrationRecord(AModuleType);
    if (!record)
        return {};
    record->ResetCalibrationData();
    record->RecalculateCRC();
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    return record->SaveToStream(buffer) ? buffer.data() : QByteArray();
}

platform::station::TDefaultStationOptions ProgramStationOptions(const TProgramServicesOptions& AOptions,
                                                                const QString& ANetworkDevicePassword)
{
    platform::station::TDefaultStationOptions options;
    options.InstallFolder = AOptions.StationFolder.isEmpty()
                                ? QDir(core::ProgramFolder()).filePath(QStringLiteral("Station/Marokin"))
                                : AOptions.StationFolder;
    options.WriteDeviceMemory = &WriteStationDeviceMemory;
    options.SingleBox = true;
    options.WriteSingleBoxMemory = &WriteStationSingleBoxMemory;
    options.ApplySingleBoxMemory = &ApplyStationSingleBoxMemory;
    options.PowerUpSingleBox = &PowerUpStationSingleBox;
    options.PowerUpDevice = &PowerUpStationRack;
    // The rack's inputs read through what its modules' EEPROMs hold.
    options.ReadAmplifierModuleMemory = &amplifiers::ReadStationModuleMemory;
    options.SingleBoxSerial = QString::number(StationSingleBoxSerial, 16).toUpper();
    options.MemoryFolder = AOptions.StationMemoryFolder.isEmpty()
                               ? QDir(core::ProgramFolder()).filePath(QStringLiteral("Station/Devices"))
                               : AOptions.StationMemoryFolder;
    for (const std::uint64_t serial : StationDeviceSerial)
        options.DeviceSerials << QString::number(serial, 16).toUpper();
    // The instruments settle and the DAQ application starts on the program's clock.
    options.TimeSource = [] { return core::NowMs(); };
    options.NetworkDevicePassword = ANetworkDevicePassword.toUtf8();
    options.NetworkModuleRecord = &ProgramNetworkModuleRecord;
    // The network device's module inputs read through the records its modules keep.
    options.ReadNetworkModuleRecord = &network::ReadStationModuleRecord;
    // The adapter carrier with its adapters' factory TEDS, written by the program's TEDS model.
    options.AdapterCarrierInputs = AOptions.CarrierChargeCalibrationAdapter ? &StationAdapterCarrierInputsWithCalibrationAdapter
                                                                            : &StationAdapterCarrierInputs;
    options.ThermocoupleEmf = &StationThermocoupleEmf;
    // The clamp carrier after the measuring devices, its chips as the clamp models write them.
    options.ClampCarrierInputs = &StationClampCarrierInputs;
    options.WriteClampCarrierMemory = &WriteStationClampCarrierMemory;
    options.ClampCarrierSerial = QString::number(StationClampCarrierSerial, 16).toUpper();
    // The high-current bench with its clamp under test as it truly is.
    options.HighCurrentBench = true;
    options.SerialMultimeter = AOptions.SerialMultimeter;
    if (!AOptions.UsbRackModules.empty())
        options.UsbRackModules = AOptions.UsbRackModules;
    if (!AOptions.EthercatRackModules.empty())
        options.EthercatRackModules = AOptions.EthercatRackModules;
    if (!AOptions.NetworkRackModules.empty())
        options.NetworkRackModules = AOptions.NetworkRackModules;
    options.NetworkDevicePowered = AOptions.NetworkDevicePowered;
    options.NetworkDeviceModules = AOptions.NetworkDeviceModules;
    options.NetworkVariableCounters = AOptions.NetworkVariableCounters;
    options.SpendStationTime = AOptions.SpendStationTime;
    options.EthercatVoltageModule = AOptions.EthercatVoltageModule;
    StationClampBenchOptions(options.HighCurrentBenchOptions);
    return options;
}

// The station's identity service and ERP: the ERP knows the station's devices and holds serial
// numbers for adapters still to be initialised ("DA17000101" to "DA17000116").
platform::station::TStationMakerServicesOptions ProgramStationServicesOptions(const TProgramServicesOptions& AOptions)
{
    platform::station::TStationMakerServicesOptions options;
    options.Folder = AOptions.StationServicesFolder.isEmpty()
                         ? QDir(core::ProgramFolder()).filePath(QStringLiteral("Station/Services"))
                         : AOptions.StationServicesFolder;
    options.DeviceSerials << QString::number(StationSingleBoxSerial, 16).toUpper();
    for (const std::uint64_t serial : StationDeviceSerial)
        options.DeviceSerials << QString::number(serial, 16).toUpper();
    options.DeviceSerials << QString::number(StationClampCarrierSerial, 16).toUpper();
    for (const auto& adapter : StationCarrierAdapters)
        options.DeviceSerials << QString::fromLatin1(adapter.SerialNumber);
    for (int i = 1; i <= 16; ++i)
        options.AdapterSerials << QStringLiteral("DA170001%1").arg(i, 2, 10, QLatin1Char('0'));
    return options;
}

// The program file as the localisation knows it: the executable's name in the program folder, so
// that the catalogues ("locale" beside it) are found where the templates and the settings are.
QString ProgramServicesProgramFile()
{
    const QString name = QFileInfo(QCoreApplication::applicationFilePath()).fileName();
    return QDir(core::ProgramFolder()).filePath(name.isEmpty() ? QStringLiteral("velmora") : name);
}

// The station's start with what the program writes for it, then the station's identity service
// and ERP; failures are said on the error output, in this order.
void StartProgramStation(platform::station::TDefaultStation& AStation,
                         std::optional<platform::station::TStationMakerServices>& AMakerServices,
                         const QString& ATemplatesFolder,
                         const platform::station::TStationMakerServicesOptions& AServicesOptions)
{
    if (!AStation.Start())
        std::fprintf(stderr, "The default station could not be started.\n");
    else {
        if (!WriteStationProjects(ATemplatesFolder))
            std::fprintf(stderr, "The station's DAQ project could not be written.\n");
        // Before the drivers connect and read them: the accuracy tables of the station's
        // instruments hold every row the instruments state.
        if (!CompleteStationAccuracyTables(AStation.Station(), core::IncludeTrailingPathDelimiter(ATemplatesFolder) +
                                                                   QStringLiteral("ExtDeviceUncertainties")))
            std::fprintf(stderr, "The accuracy tables of the station's instruments could not be completed.\n");
    }
    AMakerServices.emplace(AServicesOptions);
    if (!AMakerServices->Running())
        std::fprintf(stderr, "The station's identity service and ERP could not be started.\n");
}

} // namespace

// Made in this order, freed in reverse.
struct TProgramServices::TParts {
    // The dispatcher, the synchroniser and the main-thread event queue. Every worker thread is
    // stopped before they go.
    std::optional<core::TMainThreadServices> MainThreadServices;
    std::optional<core::TQtMessageDialog> QtDialogs;
    std::optional<core::TSoundPlayer> Sounds;
    // The dialogs as the station's operator follows them (the multimeter's leads).
    std::optional<TStationOperatorDialogs> OperatorDialogs;
    // The custom fields dialog and the front window of every procedure run.
    std::optional<procedure::TProcedureUserInterfaceForms> ProcedureForms;
    // Result files, certificates and uploads after every good run.
    std::optional<reports::TReportPhase> ReportPhase;
    // The EtherCAT master library of this computer: the station's.
    std::optional<platform::station::TSimulatedSoemLibrary> SoemLibrary;
    platform::soem::ISoemLoader* PreviousSoemLoader = nullptr;
    // The DAQ application reads the EtherCAT modules through the program's masters.
    std::shared_ptr<ethercat::transport::TEthercatAcquisitionLink> AcquisitionLink;
    platform::station::IExternalAcquisitionPtr PreviousAcquisition;
    // The station the program runs on: simulated devices and instruments on this computer only.
    std::optional<platform::station::TDefaultStation> Station;
    // The maker's identity service and ERP of the station, on loopback.
    std::optional<platform::station::TStationMakerServices> MakerServices;
    // The start of the station and of its services when it runs beside the main window's
    // construction; joined once, by the first that needs them.
    std::thread StationStarter;
    std::mutex StationStarterLock;

    void WaitForStation()
    {
        std::lock_guard<std::mutex> guard(StationStarterLock);
        if (StationStarter.joinable())
            StationStarter.join();
    }
};

TProgramServices::TProgramServices(const TProgramServicesOptions& AOptions) : FParts(std::make_unique<TParts>())
{
    TParts& parts = *FParts;
    parts.MainThreadServices.emplace();
    // The language comes from "LANG" (else the user's locale) and is looked up in the program's
    // own catalogues; no installed system locale is needed.
    core::StartGnuGettext(ProgramServicesProgramFile());
    parts.QtDialogs.emplace();
    parts.Sounds.emplace();
    parts.OperatorDialogs.emplace(AOptions.DialogPlatform ? *AOptions.DialogPlatform : *parts.QtDialogs,
                                  [&parts](int ABoardChannel) {
                                      parts.WaitForStation();
                                      if (parts.Station && parts.Station->Running())
                                          parts.Station->Station().Routing().SetMeterLeadsOnBoardChannel(ABoardChannel);
                                  },
                                  [&parts](int AInput, bool AReference) {
                                      parts.WaitForStation();
                                      if (parts.Station && parts.Station->Running())
                                          parts.Station->ConnectCarrierCapacitor(AInput, AReference);
                                  });
    core::InstallMessageDialogPlatform(&*parts.OperatorDialogs);
    core::InstallSoundPlayer(&*parts.Sounds);
    core::SetSoundFolder(core::IncludeTrailingPathDelimiter(core::GetTemplatesFolder()) + QStringLiteral("Sounds"));
    parts.ProcedureForms.emplace();
    procedure::SetProcedureUserInterface(&*parts.ProcedureForms);
    // The manual entry of a current-transducer record asks through the program's input dialogs.
    network::SetCalibrationInputFields([](const QString& ACaption, const QStringList& APrompts, QStringList& AValues) {
        return core::UserDialogs().InputFields(ACaption, APrompts, AValues);
    });
    amplifiers::InstallAmplifierBus();
    network::InstallNetworkUnitUnderTest();
    // The device list's pictures: the units ask, the picture classes answer.
    configurators::previews::InstallDevicePreviews();
    // The EtherCAT transport in the device layer, over the station's master library and its
    // network adapters.
    parts.SoemLibrary.emplace();
    parts.PreviousSoemLoader = platform::soem::InstallSoemLoader(&*parts.SoemLibrary);
    platform::network::SetNetworkAdapters(&platform::network::StationNetworkAdapters());
    ethercat::transport::InstallEthercatTransport();
    parts.AcquisitionLink = std::make_shared<ethercat::transport::TEthercatAcquisitionLink>();
    parts.PreviousAcquisition = platform::station::InstallExternalAcquisition(parts.AcquisitionLink);
    // The USB family first in the engine's factory chain: the rack and the single box.
    families::usb::InstallUSBTestDeviceFactory();
    // The EtherCAT modules in the chain's EtherCAT slot, after the USB family.
    families::ethercat::InstallKVECATTestDeviceFactory();
    // The network systems in the chain's network slot.
    families::network::InstallKVRTTestDeviceFactory();
    // The X-series universal module's hardware-version change: through the unit's configurator.
    families::network::SetPelmirXHWVersionChanger(&configurators::TDeviceConfiguratorFactory::ChangeModuleHWVersion);
    // The network systems at a high-current station in the chain's high-current slot.
    families::network::InstallHighCurrentRTTestDeviceFactory();
    // The laboratory multimeter as unit under test, last in the chain.
    families::adapters::InstallSpecialTestDeviceFactory();
    // The adapter classes the USB factory builds for a carrier in TEDS mode.
    families::adapters::InstallSensorAdapterClasses();
    // The clamp records of the current-clamp screen, read by the factory at a high-current station.
    families::adapters::InstallCurrentClampClasses();
    // Typed and scanned serial numbers are asked through the program's input dialog.
    families::adapters::SetSerialNumberPrompt([](const QString& ACaption, const QString& APrompt, QString& AText) {
        return core::UserDialogs().InputText(ACaption, APrompt, AText);
    });
    // The property frames the configurator factory creates for a unit.
    configurators::RegisterDeviceFrameClasses();
    parts.ReportPhase.emplace();
    procedure::InstallReportPhase(&*parts.ReportPhase);
    ApplyProgramDeploymentAddresses();
    const QString networkDevicePassword = ProgramNetworkDeviceRootPassword();
    network::SetNetworkDeviceRootPassword(networkDevicePassword);
    erp::SetERPWaitHook(ProgramShowERPWait);
    parts.Station.emplace(ProgramStationOptions(AOptions, networkDevicePassword));
    // The simulated devices, the instruments' endpoints and the services' TLS set-up take longer
    // than the main window's construction, which needs none of them; the window's settings hook
    // waits for them before it points the instruments at the station.
    if (AOptions.StartStationInBackground)
        parts.StationStarter = std::thread(StartProgramStation, std::ref(*parts.Station), std::ref(parts.MakerServices),
                                           core::GetTemplatesFolder(), ProgramStationServicesOptions(AOptions));
    else
        StartProgramStation(*parts.Station, parts.MakerServices, core::GetTemplatesFolder(),
                            ProgramStationServicesOptions(AOptions));
}

TProgramServices::~TProgramServices()
{
    TParts& parts = *FParts;
    parts.WaitForStation();
    // No acquisition keeps a chain in Op once the program ends.
    platform::station::InstallExternalAcquisition(std::move(parts.PreviousAcquisition));
    parts.AcquisitionLink->Stop();
    parts.AcquisitionLink.reset();
    parts.MakerServices.reset();
    parts.Station->Stop();
    erp::SetERPWaitHook(nullptr);
    network::SetNetworkDeviceRootPassword(QString());
    procedure::InstallReportPhase(nullptr);
    procedure::SetProcedureUserInterface(nullptr);
    network::SetCalibrationInputFields(nullptr);
    families::network::SetPelmirXHWVersionChanger(nullptr);
    core::InstallSoundPlayer(nullptr);
    core::InstallMessageDialogPlatform(nullptr);
    core::ShutdownGnuGettext();
    parts.Station.reset();
    ethercat::transport::UninstallEthercatTransport();
    configurators::previews::UninstallDevicePreviews();
    platform::network::SetNetworkAdapters(nullptr);
    platform::soem::InstallSoemLoader(parts.PreviousSoemLoader);
    parts.SoemLibrary.reset();
    parts.ReportPhase.reset();
    parts.ProcedureForms.reset();
    parts.Sounds.reset();
    parts.OperatorDialogs.reset();
    parts.QtDialogs.reset();
    parts.MainThreadServices.reset();
}

TProgramEntryOptions TProgramServices::EntryOptions()
{
    TProgramEntryOptions entry;
    reports::TReportPhase* reportPhase = &*FParts->ReportPhase;
    platform::station::TDefaultStation* station = &*FParts->Station;
    TParts* parts = FParts.get();
    entry.OnMainFormCreated = [reportPhase](TMainForm& AForm) {
        reportPhase->SetNotificationWindow(&AForm.NotificationWindow());
    };
    entry.OnMainFormDestroying = [reportPhase](TMainForm&) { reportPhase->SetNotificationWindow(nullptr); };
    // A first start points every instrument at the station (or, without one, keeps the function
    // generator on loopback); a later one lets the station's instruments follow its new endpoints.
    entry.OnSettingsRead = [station, parts](TMainForm& AForm, bool AFirstStart) {
        // Before the instruments connect and the devices are scanned: the station and its
        // services have started.
        parts->WaitForStation();
        const TStationEndpoints endpoints =
            station->Running() ? StationEndpointsOf(station->Station()) : LoopbackOnlyEndpoints();
        auto& standard = instruments::StandardExternalDevices();
        auto& highCurrent = instruments::HighCurrentExternalDevices();
        if (AFirstStart) {
            PointInstrumentsAt(endpoints, standard, highCurrent);
            // Instruments fresh from calibration: due a year from today, not long expired.
            PointHighCurrentInstrumentsAt(*station, highCurrent, true);
            DateInstrumentsFromFirstStart(core::Date(), standard, highCurrent);
            // The station's charge calibration adapters, each on the input it sits in front of.
            if (station->Running())
                AssignStationChargeAdapters(core::Date(), standard);
            // The results, certificates and overviews beside the program, not in a folder of the
            // working directory named after another system's drive.
            AForm.CalOptions().SetDatabasePath(QDir(core::ProgramFolder()).filePath(QStringLiteral("Database")));
        }
        else if (station->Running()) {
            FollowStationEndpoints(endpoints, standard, highCurrent);
            PointHighCurrentInstrumentsAt(*station, highCurrent, false);
        }
    };
    return entry;
}

platform::station::TStationMakerServices* TProgramServices::StationServices()
{
    FParts->WaitForStation();
    return FParts->MakerServices && FParts->MakerServices->Running() ? &*FParts->MakerServices : nullptr;
}

platform::station::TDefaultStation& TProgramServices::Station()
{
    FParts->WaitForStation();
    return *FParts->Station;
}

reports::TReportPhase& TProgramServices::ReportPhase()
{
    return *FParts->ReportPhase;
}

} // namespace velmora::app
