// The network settings records of a network-attached device: its wired interface, its Wi-Fi
// interface and its Wi-Fi access point. The device layer creates them with a device's port; the
// network-device layer fills them from the device scripts' replies. Plain data: the owner's thread
// uses them.
#pragma once

#include <QString>

#include <cstdint>

namespace velmora::devices {

class TNetworkSettings {
public:
    TNetworkSettings();
    virtual ~TNetworkSettings();

    // MAC address empty, DHCP off, 192.168.10.1, 255.255.255.0, gateway 0.0.0.0, "eth0".
    void Clear();
    // The gateway is neither empty nor 0.0.0.0.
    bool IsGatewayDefined() const;
    // The interface name contains "wlan" (letter case ignored).
    bool IsWifi() const;

    const QString& MACAddress() const { return FMACAddress; }
    void SetMACAddress(const QString& AValue) { FMACAddress = AValue; }
    bool DHCPEnabled() const { return FDHCPEnabled; }
    void SetDHCPEnabled(bool AValue) { FDHCPEnabled = AValue; }
    const QString& IPAddress() const { return FIPAddress; }
    void SetIPAddress(const QString& AValue) { FIPAddress = AValue; }
    const QString& SubnetMask() const { return FSubnetMask; }
    void SetSubnetMask(const QString& AValue) { FSubnetMask = AValue; }
    const QString& Gateway() const { return FGateway; }
    void SetGateway(const QString& AValue) { FGateway = AValue; }
    const QString& ConnectionInterface() const { return FConnectionInterface; }
    void SetConnectionInterface(const QString& AValue) { FConnectionInterface = AValue; }

private:
    QString FMACAddress;
    bool FDHCPEnabled = false;
    QString FIPAddress;
    QString FSubnetMask;
    QString FGateway;
    QString FConnectionInterface;
};

enum TRTWiFiMode : std::uint8_t { ctDisabled, ctAccessPoint, ctClient };

class TWiFiSettings {
public:
    TWiFiSettings();
    virtual ~TWiFiSettings();

    // MAC address empty, disabled, 192.168.30.1, 255.255.255.0; SupportsWiFi stays.
    void Clear();

    const QString& MACAddress() const { return FMACAddress; }
    void SetMACAddress(const QString& AValue) { FMACAddress = AValue; }
    TRTWiFiMode WiFiMode() const { return FWiFiMode; }
    void SetWiFiMode(TRTWiFiMode AValue) { FWiFiMode = AValue; }
    const QString& IPAddress() const { return FIPAddress; }
    void SetIPAddress(const QString& AValue) { FIPAddress = AValue; }
    const QString& SubnetMask() const { return FSubnetMask; }
    void SetSubnetMask(const QString& AValue) { FSubnetMask = AValue; }
    bool SupportsWiFi() const { return FSupportsWiFi; }
    void SetSupportsWiFi(bool AValue) { FSupportsWiFi = AValue; }

private:
    QString FMACAddress;
    TRTWiFiMode FWiFiMode = ctDisabled;
    QString FIPAddress;
    QString FSubnetMask;
    bool FSupportsWiFi = false;
};

class TWiFiAccessPointSettings {
public:
    TWiFiAccessPointSettings();
    virtual ~TWiFiAccessPointSettings();

    // SSID "Grenwit" and the configured default pass phrase (empty when none is configured).
    void Clear();

    const QString& SSID() const { return FSSID; }
    void SetSSID(const QString& AValue) { FSSID = AValue; }
    const QString& Password() const { return FPassword; }
    void SetPassword(const QString& AValue) { FPassword = AValue; }

private:
    QString FSSID;
    QString FPassword;
};

// The access points' default pass phrase: a setting the program's services hand over at start,
// empty until then. Never logged. Thread-safe.
QString DefaultAccessPointPassphrase();
void SetDefaultAccessPointPassphrase(const QString& AValue);

} // namespace velmora::devices
