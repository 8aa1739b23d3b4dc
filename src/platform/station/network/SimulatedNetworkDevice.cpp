/*
 * Runs a device model behind an in-process SSH server and publishes it under its device address.
 * Starting goes in a fixed order: restore the stored sections, start the server, take over its
 * host key, hook up saving, and register the address last, so only a listening port is handed out.
 * Stopping withdraws the address first.
 */
#include "platform/station/network/SimulatedNetworkDevice.h"

#include "platform/network/NetworkDeviceProbe.h"
#include "platform/station/StationMemoryStore.h"

#include <QHostAddress>

namespace velmora::platform::station::network {

TSimulatedNetworkDevice::TSimulatedNetworkDevice(TStationNetworkDeviceModel AModel, QByteArray APassword)
    : FDevice(std::move(AModel)), FPassword(std::move(APassword))
{
}

TSimulatedNetworkDevice::~TSimulatedNetworkDevice()
{
    Stop();
}

QString TSimulatedNetworkDevice::MemoryName() const
{
    return QStringLiteral("Network-") + FDevice.Model().SerialNumber;
}

bool TSimulatedNetworkDevice::Start(std::shared_ptr<TStationMemoryStore> AStore)
{
    if (Running())
        return true;
    // Without a store, or when the store refuses the name, FMemory stays null and the device runs
    // without saving.
    if (AStore && TStationMemoryStore::IsValidSerial(MemoryName())) {
        FMemory = std::make_unique<TStationDeviceMemory>(std::move(AStore), MemoryName());
        FMemory->AddSection(
            QStringLiteral("DeviceInfo"), [this] { return FDevice.MemoryBytes(); },
            [this](const QByteArray& ABytes) { FDevice.RestoreMemory(ABytes); });
        FMemory->AddSection(
            QStringLiteral("SystemSettings"), [this] { return FDevice.SystemSettingsBytes(); },
            [this](const QByteArray& ABytes) { FDevice.RestoreSystemSettings(ABytes); });
        FMemory->AddSection(
            QStringLiteral("HostKey"), [this] { return FHostKey; }, [this](const QByteArray& ABytes) { FHostKey = ABytes; });
        // Restores before the server is built, because the server receives FHostKey in its
        // constructor.
        FMemory->Restore();
    }
    FServer = std::make_unique<TStationSshServer>(FDevice, FPassword, FHostKey);
    if (!FServer->Start()) {
        FServer.reset();
        FMemory.reset();
        return false;
    }
    FHostKey = FServer->HostKey();
    if (FMemory) {
        FMemory->Write();
        TStationDeviceMemory* memory = FMemory.get();
        // Hooked up only after Restore and Write. The lambda holds a raw pointer into FMemory, so
        // Stop must clear it before FMemory is reset.
        FDevice.SetOnMemoryChanged([memory] { memory->Changed(); });
    }
    platform::network::TSimulatedDeviceEndpoint endpoint;
    endpoint.Host = QHostAddress(QHostAddress::LocalHost);
    endpoint.SshPort = FServer->Port();
    platform::network::StationNetworkDeviceProbe().AddSimulatedDevice(Address(), endpoint);
    return true;
}

void TSimulatedNetworkDevice::Stop()
{
    if (!FServer)
        return;
    platform::network::StationNetworkDeviceProbe().RemoveSimulatedDevice(Address());
    FServer->Stop();
    FServer.reset();
    FDevice.SetOnMemoryChanged(nullptr);
    FMemory.reset();
}

} // namespace velmora::platform::station::network
