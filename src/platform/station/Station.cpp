// The assembled station: the routing and the application's host made and wired, the endpoints
// opened and closed, the host installed as process control and automation server while running.
#include "platform/station/Station.h"

#include "platform/daqapp/MarokinAutomation.h"
#include "platform/process/ProcessControl.h"
#include "platform/station/usb/SimulatedUsbDevice.h"

#include <QRandomGenerator>

namespace velmora::platform::station {

namespace {

void StationAddExternalDevice(TStationRouting& ARouting, TSimulatedMarokin& AApp, const QString& ASerial,
                              const std::vector<std::int32_t>& AInputs, const TStationChannelListing* AListing = nullptr)
{
    const bool uncalibrated = AListing != nullptr && AApp.Uncalibrated() && !AListing->UncalibratedInputs.empty();
    const std::vector<std::int32_t>& inputs = uncalibrated ? AListing->UncalibratedInputs : AInputs;
    const std::vector<std::int32_t> indexes =
        AListing == nullptr ? std::vector<std::int32_t>() : uncalibrated ? AListing->UncalibratedIndexes : AListing->Indexes;
    const std::vector<TSimulatedChannelPtr> channels = AApp.AddExternalDevice(ASerial, std::int32_t(inputs.size()), indexes);
    for (std::size_t k = 0; k < channels.size() && k < inputs.size(); ++k)
        ARouting.BindInput(AApp, *channels[k], inputs[k]);
}

} // namespace

TStation::TStation(const TStationOptions& AOptions) : FOptions(AOptions)
{
    if (!FOptions.TimeSource)
        FOptions.TimeSource = SteadyNowMs;
    TStationRoutingOptions routing;
    routing.TimeSource = FOptions.TimeSource;
    routing.AnalogInputs = FOptions.Layout.AnalogInputs;
    routing.AnalogOutputs = FOptions.Layout.AnalogOutputs;
    routing.Counters = FOptions.Layout.Counters;
    routing.TestBoardGeneration = FOptions.TestBoardGeneration;
    routing.MultimeterModel = FOptions.MultimeterModel;
    routing.CalibratorModel = FOptions.CalibratorModel;
    routing.CalibratorSettlingMs = FOptions.CalibratorSettlingMs;
    FRouting = std::make_shared<TStationRouting>(routing);
    FRouting->Connect();

    FHost = std::make_shared<TSimulatedMarokinHost>();
    FHost->SetTimeSource(FOptions.TimeSource);
    FHost->SetLayout(FOptions.Layout);
    FHost->SetInitDurationMs(FOptions.MarokinInitDurationMs);
    const std::weak_ptr<TStationRouting> routingRef = FRouting;
    const std::shared_ptr<TGoneDevices> gone = FGoneDevices;
    const std::shared_ptr<TExternalDevices> external = FExternalDevices;
    const std::shared_ptr<TAppHooks> hooks = FAppHooks;
    FHost->SetOnAppCreated([routingRef, gone, external, hooks](TSimulatedMarokin& AApp) {
        const auto routing = routingRef.lock();
        if (routing)
            routing->Bind(AApp);
        // The external devices' channels come after the device's own inputs.
        if (routing) {
            std::lock_guard<std::mutex> lock(external->Lock);
            for (const auto& device : external->Devices) {
                const auto listing = external->Listings.find(device.first);
                StationAddExternalDevice(*routing, AApp, device.first, device.second,
                                         listing != external->Listings.end() ? &listing->second : nullptr);
            }
        }
        {
            std::lock_guard<std::mutex> lock(hooks->Lock);
            for (const auto& hook : hooks->Hooks)
                hook(AApp);
        }
        std::lock_guard<std::mutex> lock(gone->Lock);
        for (const QString& serial : gone->Serials)
            AApp.SetDeviceConnected(serial, false);
    });
}

TStation::~TStation()
{
    Stop();
    FHost->SetOnAppCreated(nullptr);
    FSyncWire.reset();
    FRouting->Disconnect();
}

void TStation::AttachSingleBox(std::shared_ptr<TSimulatedUsbDevice> ADevice, std::int32_t ADeviceIndex)
{
    FSyncWire.reset();
    FSingleBox = std::move(ADevice);
    FSingleBoxIndex = ADeviceIndex;
    if (!FSingleBox)
        return;
    FSyncWire = std::make_unique<TStationSyncWire>(FSingleBox->Fpga(), TestBoard());
    if (FOptions.Layout.CANPorts < 2)
        FOptions.Layout.CANPorts = 2;
    FOptions.Layout.CANPortsWired = true;
    const std::weak_ptr<TSimulatedUsbDevice> device = FSingleBox;
    TSimVCXOChannel vcxo;
    vcxo.DeviceIndex = ADeviceIndex;
    vcxo.PulseWidth = [device]() -> std::uint32_t {
        const auto box = device.lock();
        return box ? box->Fpga().VCXOPulseWidth() : 8192;
    };
    FOptions.Layout.VCXOChannels = {vcxo};
    FOptions.Layout.VCXOChannels.insert(FOptions.Layout.VCXOChannels.end(), FOtherVCXOChannels.begin(),
                                        FOtherVCXOChannels.end());
    FHost->SetLayout(FOptions.Layout);
}

void TStation::SetVCXOModel(const TSimVCXOModel& AModel)
{
    if (!FSingleBox || FOptions.Layout.VCXOChannels.empty())
        return;
    FOptions.Layout.VCXOChannels.front().Model = AModel; // the single box's comes first
    FHost->SetLayout(FOptions.Layout);
    for (const TSimulatedMarokinPtr& app : FHost->RunningApps())
        app->SetVCXOModel(FSingleBoxIndex, AModel);
}

void TStation::AddVCXOChannel(const TSimVCXOChannel& AChannel)
{
    FOtherVCXOChannels.push_back(AChannel);
    FOptions.Layout.VCXOChannels.push_back(AChannel);
    FHost->SetLayout(FOptions.Layout);
}

void TStation::AddAppCreatedHook(std::function<void(TSimulatedMarokin&)> AHook)
{
    std::lock_guard<std::mutex> lock(FAppHooks->Lock);
    FAppHooks->Hooks.push_back(std::move(AHook));
}

void TStation::SetDeviceConnected(const QString& ASerial, bool AConnected)
{
    {
        std::lock_guard<std::mutex> lock(FGoneDevices->Lock);
        FGoneDevices->Serials.removeAll(ASerial);
        if (!AConnected)
            FGoneDevices->Serials << ASerial;
    }
    for (const TSimulatedMarokinPtr& app : FHost->RunningApps())
        app->SetDeviceConnected(ASerial, AConnected);
}

void TStation::AddExternalDevice(const QString& ASerial, const std::vector<std::int32_t>& AInputs)
{
    {
        std::lock_guard<std::mutex> lock(FExternalDevices->Lock);
        FExternalDevices->Devices.emplace_back(ASerial, AInputs);
    }
    for (const TSimulatedMarokinPtr& app : FHost->RunningApps())
        StationAddExternalDevice(*FRouting, *app, ASerial, AInputs);
}

void TStation::SetChannelListing(const QString& ASerial, const std::vector<std::int32_t>& AIndexes,
                                 const std::vector<std::int32_t>& AUncalibratedInputs,
                                 const std::vector<std::int32_t>& AUncalibratedIndexes)
{
    std::lock_guard<std::mutex> lock(FExternalDevices->Lock);
    FExternalDevices->Listings[ASerial] = {AIndexes, AUncalibratedInputs, AUncalibratedIndexes};
}

bool TStation::Start()
{
    if (FRunning)
        return true;
    if (FOptions.InstallFolder.isEmpty())
        return false; // never into the working folder
    FExecutable = FHost->Install(FOptions.InstallFolder);

    const auto lineEndpoint = [this](auto& AEndpoint, TInstrumentAnswerFunction AAnswer, TInstrumentFraming AFraming) {
        AEndpoint->SetTimeSource(FOptions.TimeSource);
        AEndpoint->SetFraming(AFraming);
        AEndpoint->SetAnswerFunction(std::move(AAnswer));
        return AEndpoint->Start();
    };
    bool started = true;
    FCalibratorEndpoint = std::make_unique<TPtyInstrumentEndpoint>();
    started = lineEndpoint(FCalibratorEndpoint, Calibrator().AnswerFunction(), ifLines) && started;
    if (FOptions.TestBoardGeneration == 2 || FOptions.TestBoardGeneration == 3) {
        FBoardEndpoint = std::make_unique<TPtyInstrumentEndpoint>();
        started = lineEndpoint(FBoardEndpoint, TestBoard().AnswerFunction(), ifBytes) && started;
    }
    if (FOptions.MultimeterModel == smm34401A) {
        FSerialMultimeterEndpoint = std::make_unique<TPtyInstrumentEndpoint>();
        started = lineEndpoint(FSerialMultimeterEndpoint, Multimeter().AnswerFunction(), ifLines) && started;
    } else {
        FTcpMultimeterEndpoint = std::make_unique<TTcpInstrumentEndpoint>();
        bool listening = false;
        // A few random addresses of 127.0.0.0/8 for the fixed port.
        for (int attempt = 0; FOptions.MultimeterTcpPort != 0 && attempt < 16 && !listening; ++attempt) {
            FTcpMultimeterEndpoint->SetLoopbackAddress(0x7F000000u | QRandomGenerator::global()->bounded(0x10000u, 0xFFFF00u));
            FTcpMultimeterEndpoint->SetRequestedPort(FOptions.MultimeterTcpPort);
            listening = lineEndpoint(FTcpMultimeterEndpoint, Multimeter().AnswerFunction(), ifLines);
        }
        if (FOptions.MultimeterTcpPort == 0)
            listening = lineEndpoint(FTcpMultimeterEndpoint, Multimeter().AnswerFunction(), ifLines);
        started = listening && started;
    }
    FGeneratorEndpoint = std::make_unique<TTcpInstrumentEndpoint>();
    started = lineEndpoint(FGeneratorEndpoint, FunctionGenerator().AnswerFunction(), ifLines) && started;
    if (!started) {
        Stop();
        return false;
    }
    if (FOptions.InstallSeams) {
        FPreviousProcessControl = process::SetProcessControl(FHost);
        FPreviousAppServer = daqapp::SetAppServer(FHost);
    }
    FRunning = true;
    return true;
}

void TStation::Stop()
{
    FCalibratorEndpoint.reset();
    FBoardEndpoint.reset();
    FSerialMultimeterEndpoint.reset();
    FTcpMultimeterEndpoint.reset();
    FGeneratorEndpoint.reset();
    if (!FRunning)
        return;
    FRunning = false;
    if (FOptions.InstallSeams) {
        process::SetProcessControl(std::move(FPreviousProcessControl));
        daqapp::SetAppServer(std::move(FPreviousAppServer));
    }
    // Instances that outlive the station no longer reach its board.
    if (FOptions.TestBoardGeneration == 1 || FOptions.TestBoardGeneration == 2) {
        for (const TSimulatedMarokinPtr& app : FHost->RunningApps()) {
            if (app->CANPortList().empty())
                continue;
            if (FOptions.TestBoardGeneration == 1) {
                TSimulatedTestBoard::Detach(*app->CANPortList().front());
            } else {
                for (const TSimulatedCANPortPtr& port : app->CANPortList())
                    TSimulatedTestBoard::DetachCanLine(*port);
            }
        }
    }
}

QString TStation::CalibratorPort() const
{
    return FCalibratorEndpoint ? FCalibratorEndpoint->PortName() : QString();
}

QString TStation::TestBoardPort() const
{
    return FBoardEndpoint ? FBoardEndpoint->PortName() : QString();
}

QString TStation::MultimeterPort() const
{
    return FSerialMultimeterEndpoint ? FSerialMultimeterEndpoint->PortName() : QString();
}

QString TStation::MultimeterAddress() const
{
    return FTcpMultimeterEndpoint ? FTcpMultimeterEndpoint->Address() : QString();
}

std::uint16_t TStation::MultimeterTcpPort() const
{
    return FTcpMultimeterEndpoint ? FTcpMultimeterEndpoint->Port() : 0;
}

QString TStation::FunctionGeneratorAddress() const
{
    return FGeneratorEndpoint ? FGeneratorEndpoint->Address() : QString();
}

std::uint16_t TStation::FunctionGeneratorTcpPort() const
{
    return FGeneratorEndpoint ? FGeneratorEndpoint->Port() : 0;
}

} // namespace velmora::platform::station
