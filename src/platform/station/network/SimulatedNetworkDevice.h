// One simulated network device of the station as the program meets it: the device model behind
// its in-process SSH server, registered for its device address in the network seam while it runs,
// and what it keeps (the device-information tool's store and its host key) in the station's memory
// folder under "Network-" and its serial number. Without a memory folder it forgets on Stop and
// shows a new host key every run.
// Threads: create, start, stop and free it on one thread.
#pragma once

#include "platform/station/network/StationNetworkDevice.h"
#include "platform/station/network/StationSshServer.h"

#include <QByteArray>
#include <QString>

#include <memory>

namespace velmora::platform::station {
class TStationDeviceMemory;
class TStationMemoryStore;
} // namespace velmora::platform::station

namespace velmora::platform::station::network {

class TSimulatedNetworkDevice {
public:
    // APassword: the root password the device accepts.
    TSimulatedNetworkDevice(TStationNetworkDeviceModel AModel, QByteArray APassword);
    ~TSimulatedNetworkDevice();
    TSimulatedNetworkDevice(const TSimulatedNetworkDevice&) = delete;
    TSimulatedNetworkDevice& operator=(const TSimulatedNetworkDevice&) = delete;

    // Puts back what the store keeps for the device (when given), starts its server and
    // registers it for its address; false (nothing running or registered) when the server does
    // not start.
    bool Start(std::shared_ptr<TStationMemoryStore> AStore = {});
    // Unregisters it and ends its sessions: the address no longer answers.
    void Stop();
    bool Running() const { return FServer && FServer->Running(); }

    const QString& Address() const { return FDevice.Model().Address; }
    // The name of its file in the memory folder.
    QString MemoryName() const;
    TStationNetworkDevice& Device() { return FDevice; }
    // nullptr while stopped.
    TStationSshServer* Server() { return FServer.get(); }

private:
    TStationNetworkDevice FDevice;
    QByteArray FPassword;
    QByteArray FHostKey;
    std::unique_ptr<TStationSshServer> FServer;
    std::unique_ptr<TStationDeviceMemory> FMemory;
};

} // namespace velmora::platform::station::network
