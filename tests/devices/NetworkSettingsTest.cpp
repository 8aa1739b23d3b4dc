// The network settings records of a network-attached device: their defaults and derived answers.
#include "devices/NetworkSettings.h"

#include <gtest/gtest.h>

namespace velmora::devices {
namespace {

TEST(NetworkSettings, DefaultsGatewayAndInterface)
{
    TNetworkSettings settings;
    EXPECT_FALSE(settings.DHCPEnabled());
    EXPECT_EQ(settings.IPAddress(), QStringLiteral("192.168.10.1"));
    EXPECT_EQ(settings.SubnetMask(), QStringLiteral("255.255.255.0"));
    EXPECT_EQ(settings.ConnectionInterface(), QStringLiteral("eth0"));
    struct Case {
        const char* Gateway;
        bool Defined;
    };
    for (const Case c : {Case{"0.0.0.0", false}, Case{"", false}, Case{"192.168.10.254", true}}) {
        settings.SetGateway(QString::fromLatin1(c.Gateway));
        EXPECT_EQ(settings.IsGatewayDefined(), c.Defined) << c.Gateway;
    }
    EXPECT_FALSE(settings.IsWifi());
    settings.SetConnectionInterface(QStringLiteral("WLAN1"));
    EXPECT_TRUE(settings.IsWifi());
    settings.SetMACAddress(QStringLiteral("AA"));
    settings.SetDHCPEnabled(true);
    settings.Clear();
    EXPECT_TRUE(settings.MACAddress().isEmpty());
    EXPECT_FALSE(settings.DHCPEnabled());
    EXPECT_EQ(settings.Gateway(), QStringLiteral("0.0.0.0"));
}

TEST(NetworkSettings, WiFiClearKeepsWhetherTheDeviceHasWiFi)
{
    TWiFiSettings wifi;
    EXPECT_FALSE(wifi.SupportsWiFi());
    EXPECT_EQ(wifi.IPAddress(), QStringLiteral("192.168.30.1"));
    wifi.SetSupportsWiFi(true);
    wifi.SetWiFiMode(ctClient);
    wifi.Clear();
    EXPECT_TRUE(wifi.SupportsWiFi());
    EXPECT_EQ(wifi.WiFiMode(), ctDisabled);
}

TEST(NetworkSettings, AccessPointPassphraseComesFromTheSetting)
{
    TWiFiAccessPointSettings unset;
    EXPECT_EQ(unset.SSID(), QStringLiteral("Grenwit"));
    EXPECT_TRUE(unset.Password().isEmpty());
    SetDefaultAccessPointPassphrase(QStringLiteral("k3y-phr4"));
    TWiFiAccessPointSettings configured;
    SetDefaultAccessPointPassphrase(QString());
    EXPECT_EQ(configured.Password(), QStringLiteral("k3y-phr4"));
}

} // namespace
} // namespace velmora::devices
