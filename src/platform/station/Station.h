// The assembled station: the DAQ application installed on its simulated host, the calibrator and
// the test board on pseudo-terminals (a first-generation board on the application's CAN port),
// the multimeter on a loopback TCP port (a 34401A on a pseudo-terminal) and the function generator
// on a loopback TCP port, all wired through the station's routing: what the calibrator outputs
// reaches the inputs the board connects and the multimeter, each input reads through its own
// hidden errors and the coefficients the device keeps. The program reaches it only through its
// seams: the automation server and process control (installed while it runs), serial ports and
// loopback addresses, and the board's frames.
// Threads: start, stop and the accessors from one thread; the simulators answer on the
// endpoints' threads and guard their own state.
#pragma once

#include "platform/station/StationRouting.h"
#include "platform/station/StationSyncWire.h"
#include "platform/station/daqapp/SimulatedMarokin.h"
#include "platform/station/instruments/InstrumentHost.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <memory>
#include <map>
#include <mutex>
#include <utility>
#include <vector>

namespace velmora::platform::process {
class IProcessControl;
}
namespace velmora::platform::daqapp {
class IAppServer;
}

namespace velmora::platform::station {

class TSimulatedUsbDevice;

struct TStationOptions {
    // Where the DAQ application is installed (the folder is created); required.
    QString InstallFolder;
    // The time of every simulator; by default the steady clock.
    TTimeSource TimeSource;
    TSimMarokinLayout Layout;
    std::int64_t MarokinInitDurationMs = 500;
    int TestBoardGeneration = 2;
    TSimMultimeterModel MultimeterModel = smm34410A;
    // A multimeter of the 34410A family listens on this port of a loopback address that no other
    // process holds (the SCPI port 5025 the program's settings assume); 0: a free port of 127.0.0.1.
    std::uint16_t MultimeterTcpPort = 0;
    QString CalibratorModel = QStringLiteral("5520A");
    std::int64_t CalibratorSettlingMs = 250;
    // While the station runs, its host is the process control and the automation server.
    bool InstallSeams = true;
};

// How the application lists an external device's channels (TStation::SetChannelListing): each
// channel's number in its device, and the inputs and the numbers of the uncalibrated listing.
struct TStationChannelListing {
    std::vector<std::int32_t> Indexes;
    std::vector<std::int32_t> UncalibratedInputs;
    std::vector<std::int32_t> UncalibratedIndexes;
};

class TStation {
public:
    explicit TStation(const TStationOptions& AOptions);
    ~TStation();
    TStation(const TStation&) = delete;
    TStation& operator=(const TStation&) = delete;

    // Installs the application and opens every endpoint; false (and nothing left running) without
    // an install folder or when the system refuses an endpoint.
    bool Start();
    void Stop();
    bool Running() const { return FRunning; }

    const std::shared_ptr<TSimulatedMarokinHost>& Host() const { return FHost; }
    // The installed executable (empty before Start).
    const QString& MarokinExecutable() const { return FExecutable; }
    // The running application instance; nullptr while none runs.
    TSimulatedMarokinPtr App() const { return FHost->App(); }

    TStationRouting& Routing() { return *FRouting; }
    std::shared_ptr<TStationRouting> RoutingPtr() const { return FRouting; }
    TStationChannel& Channel(std::int32_t AIndex) { return FRouting->Channel(AIndex); }
    std::int32_t ChannelCount() const { return FRouting->ChannelCount(); }
    TSimulatedFlukeCalibrator& Calibrator() { return FRouting->Calibrator(); }
    TSimulatedAgilentMultimeter& Multimeter() { return FRouting->Multimeter(); }
    TSimulatedKeysightFunctionGenerator& FunctionGenerator() { return FRouting->FunctionGenerator(); }
    TSimulatedTestBoard& TestBoard() { return FRouting->TestBoard(); }

    // ---- the single box
    // Makes ADevice the station's single box (device index ADeviceIndex in the DAQ application):
    // its sync connector is cabled to the test board, and every application instance started from
    // now on has its two CAN ports wired to each other and its VCXO channel, which follows the pulse
    // width the device's FPGA got with command 111 (the model: SetVCXOModel). The station keeps
    // the device. The descriptor memory (device id 2) is the caller's to write. The board should
    // be of the second or third generation: a first-generation board takes over port 0.
    void AttachSingleBox(std::shared_ptr<TSimulatedUsbDevice> ADevice, std::int32_t ADeviceIndex);
    // The single box's sync cable; nullptr before AttachSingleBox.
    TStationSyncWire* SyncWire() const { return FSyncWire.get(); }
    // The single box's VCXO from now on, in the running instance and in later ones.
    void SetVCXOModel(const TSimVCXOModel& AModel);
    // Every application instance started from now on also lists AChannel, the VCXO channel of
    // another device (a network device's, at the address its kind uses); kept beside the single
    // box's.
    void AddVCXOChannel(const TSimVCXOChannel& AChannel);

    // The device with serial number ASerial (as the DAQ application lists it) is unplugged or
    // plugged back, for the running application instances and later ones.
    void SetDeviceConnected(const QString& ASerial, bool AConnected);

    // A device the DAQ application reads from outside (an EtherCAT module, through the external
    // acquisition): the running instances and every later one list its channels under ASerial,
    // channel k's amplifier driving station input AInputs[k] (added with Routing().AddInput).
    void AddExternalDevice(const QString& ASerial, const std::vector<std::int32_t>& AInputs);
    // An external device whose channels are not the device's channels 0, 1, ... in order (set
    // before AddExternalDevice): channel k is its device's channel AIndexes[k]; in the uncalibrated
    // mode, where the application lists it otherwise (TSimMarokinLayout::UncalibratedChannelsPerInput),
    // channel k drives station input AUncalibratedInputs[k] and is its device's channel
    // AUncalibratedIndexes[k].
    void SetChannelListing(const QString& ASerial, const std::vector<std::int32_t>& AIndexes,
                           const std::vector<std::int32_t>& AUncalibratedInputs,
                           const std::vector<std::int32_t>& AUncalibratedIndexes);
    // Called for every application instance started from now on, after the routing has bound it
    // (a device model that lists channels of its own).
    void AddAppCreatedHook(std::function<void(TSimulatedMarokin&)> AHook);

    // Where the program's transports find the instruments (empty or 0 where not used).
    QString CalibratorPort() const;
    QString TestBoardPort() const;
    QString MultimeterPort() const;
    QString MultimeterAddress() const;
    std::uint16_t MultimeterTcpPort() const;
    QString FunctionGeneratorAddress() const;
    std::uint16_t FunctionGeneratorTcpPort() const;

private:
    TStationOptions FOptions;
    std::shared_ptr<TStationRouting> FRouting;
    std::shared_ptr<TSimulatedMarokinHost> FHost;
    std::unique_ptr<TPtyInstrumentEndpoint> FCalibratorEndpoint;
    std::unique_ptr<TPtyInstrumentEndpoint> FBoardEndpoint;
    std::unique_ptr<TPtyInstrumentEndpoint> FSerialMultimeterEndpoint;
    std::unique_ptr<TTcpInstrumentEndpoint> FTcpMultimeterEndpoint;
    std::unique_ptr<TTcpInstrumentEndpoint> FGeneratorEndpoint;
    std::shared_ptr<process::IProcessControl> FPreviousProcessControl;
    std::shared_ptr<daqapp::IAppServer> FPreviousAppServer;
    QString FExecutable;
    bool FRunning = false;
    std::shared_ptr<TSimulatedUsbDevice> FSingleBox;
    std::int32_t FSingleBoxIndex = 0;
    std::unique_ptr<TStationSyncWire> FSyncWire;
    // The VCXO channels of devices other than the single box.
    std::vector<TSimVCXOChannel> FOtherVCXOChannels;
    // The serial numbers of the devices unplugged now (shared with the application's creation
    // hook, which runs on the thread that starts an instance).
    struct TGoneDevices {
        std::mutex Lock;
        QStringList Serials;
    };
    std::shared_ptr<TGoneDevices> FGoneDevices = std::make_shared<TGoneDevices>();
    // The external devices and their station inputs (shared with the creation hook too).
    struct TExternalDevices {
        std::mutex Lock;
        std::vector<std::pair<QString, std::vector<std::int32_t>>> Devices;
        // By serial number (TStation::SetChannelListing).
        std::map<QString, TStationChannelListing> Listings;
    };
    std::shared_ptr<TExternalDevices> FExternalDevices = std::make_shared<TExternalDevices>();
    struct TAppHooks {
        std::mutex Lock;
        std::vector<std::function<void(TSimulatedMarokin&)>> Hooks;
    };
    std::shared_ptr<TAppHooks> FAppHooks = std::make_shared<TAppHooks>();
};

} // namespace velmora::platform::station
