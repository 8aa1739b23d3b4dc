// The network settings records and the configured default access-point pass phrase.
#include "devices/NetworkSettings.h"

#include <mutex>

namespace velmora::devices {

namespace {

std::mutex GAccessPointPassphraseLock;
QString GAccessPointPassphrase;

} // namespace

TNetworkSettings::TNetworkSettings()
{
    Clear();
}

TNetworkSettings::~TNetworkSettings() = default;

void TNetworkSettings::Clear()
{
    FMACAddress.clear();
    FDHCPEnabled = false;
    FIPAddress = QStringLiteral("192.168.10.1");
    FSubnetMask = QStringLiteral("255.255.255.0");
    FGateway = QStringLiteral("0.0.0.0");
    FConnectionInterface = QStringLiteral("eth0");
}

bool TNetworkSettings::IsGatewayDefined() const
{
    return !FGateway.isEmpty() && FGateway != QLatin1String("0.0.0.0");
}

bool TNetworkSettings::IsWifi() const
{
    return FConnectionInterface.contains(QLatin1String("wlan"), Qt::CaseInsensitive);
}

TWiFiSettings::TWiFiSettings()
{
    Clear();
}

TWiFiSettings::~TWiFiSettings() = default;

void TWiFiSettings::Clear()
{
    FMACAddress.clear();
    FWiFiMode = ctDisabled;
    FIPAddress = QStringLiteral("192.168.30.1");
    FSubnetMask = QStringLiteral("255.255.255.0");
}

TWiFiAccessPointSettings::TWiFiAccessPointSettings()
{
    Clear();
}

TWiFiAccessPointSettings::~TWiFiAccessPointSettings() = default;

void TWiFiAccessPointSettings::Clear()
{
    FSSID = QStringLiteral("Grenwit");
    FPassword = DefaultAccessPointPassphrase();
}

QString DefaultAccessPointPassphrase()
{
    std::lock_guard lock(GAccessPointPassphraseLock);
    return GAccessPointPassphrase;
}

void SetDefaultAccessPointPassphrase(const QString& AValue)
{
    std::lock_guard lock(GAccessPointPassphraseLock);
    GAccessPointPassphrase = AValue;
}

} // namespace velmora::devices
