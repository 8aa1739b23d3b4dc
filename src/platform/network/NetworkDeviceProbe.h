// Reachability of network devices: the one seam through which the program asks whether a device
// answers at an address. On this machine the probe answers from the simulated station only: a
// simulated network device answers through its loopback endpoint; every other address is "not
// reachable" and nothing is sent. No packet ever leaves for an address outside loopback.
#pragma once

#include <QHostAddress>
#include <QString>

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>

namespace velmora::platform::network {

// True for 127.0.0.0/8 and ::1 (also in their IPv4-mapped form).
bool IsLoopbackAddress(const QHostAddress& AHost);

// Every packet a probe sends goes through here. Threads: any thread.
class TNetworkTraffic {
public:
    virtual ~TNetworkTraffic();
    // One echo request to AHost; true when it was answered within ATimeoutMs.
    virtual bool Echo(const QHostAddress& AHost, std::int32_t ATimeoutMs) = 0;
};

// The traffic of this machine: loopback only. A loopback host is answered by the loopback
// interface itself; any other host is refused (false) without sending anything.
class TLoopbackOnlyTraffic final : public TNetworkTraffic {
public:
    bool Echo(const QHostAddress& AHost, std::int32_t ATimeoutMs) override;
};

// Whether a network device answers at AAddress (an IP address as the program knows the device).
// Threads: any thread.
class TNetworkDeviceProbe {
public:
    virtual ~TNetworkDeviceProbe();
    virtual bool IsReachable(const QString& AAddress, std::int32_t ATimeoutMs) = 0;
};

// Where the station serves one network device: a loopback host, the port of its SSH server and,
// for entries made by tests, the login name the server knows (empty: the one the caller asks for).
struct TSimulatedDeviceEndpoint {
    QHostAddress Host;
    std::uint16_t SshPort = 22;
    QString LoginName;
};

// The probe of the simulated station: the station's network devices, each answering for its
// device address through a loopback endpoint of its own. An address without a simulated device
// is not reachable and costs no traffic. Threads: any thread (the device table has a lock).
class TStationNetworkDeviceProbe final : public TNetworkDeviceProbe {
public:
    // ATraffic is not owned and must outlive the probe.
    explicit TStationNetworkDeviceProbe(TNetworkTraffic& ATraffic);
    ~TStationNetworkDeviceProbe() override;

    // A simulated network device at ADeviceAddress served on ALoopbackHost; false (nothing added)
    // when ALoopbackHost is not a loopback address.
    bool AddSimulatedDevice(const QString& ADeviceAddress, const QHostAddress& ALoopbackHost);
    // The same with the whole endpoint; false (nothing added) when its host is not loopback.
    bool AddSimulatedDevice(const QString& ADeviceAddress, const TSimulatedDeviceEndpoint& AEndpoint);
    // The endpoint of the device at ADeviceAddress; none for an address without a simulated device.
    std::optional<TSimulatedDeviceEndpoint> FindSimulatedDevice(const QString& ADeviceAddress);
    void RemoveSimulatedDevice(const QString& ADeviceAddress);
    void ClearSimulatedDevices();

    bool IsReachable(const QString& AAddress, std::int32_t ATimeoutMs) override;

    // The loopback host serving the simulated device at ADeviceAddress (address texts compared as
    // addresses, so "::1" and "0:0::1" are one); a null address when there is none.
    QHostAddress LoopbackHostOf(const QHostAddress& ADeviceAddress);

private:
    TNetworkTraffic& FTraffic;
    std::mutex FLock;
    std::map<QString, TSimulatedDeviceEndpoint> FDevices;
};

// The process-wide probe: the station probe over loopback-only traffic unless replaced.
TNetworkDeviceProbe& NetworkDeviceProbe();
// The process's station probe, where the station builder registers its network devices.
TStationNetworkDeviceProbe& StationNetworkDeviceProbe();
// Replaces the process-wide probe (not owned); nullptr restores the station probe.
void SetNetworkDeviceProbe(TNetworkDeviceProbe* AProbe);

// Replaces the process-wide probe for a scope (tests), restoring the previous one after.
class TScopedNetworkDeviceProbe {
public:
    explicit TScopedNetworkDeviceProbe(TNetworkDeviceProbe& AProbe);
    ~TScopedNetworkDeviceProbe();
    TScopedNetworkDeviceProbe(const TScopedNetworkDeviceProbe&) = delete;
    TScopedNetworkDeviceProbe& operator=(const TScopedNetworkDeviceProbe&) = delete;

private:
    TNetworkDeviceProbe* FPrevious;
};

} // namespace velmora::platform::network
