// The HID seam: the system library answers on this machine (no device needed), the installed
// library can be swapped for a scope, and the fake library's table (plugging, failures) and a
// simulated pack's status report at its byte offsets.
#include "platform/hid/FakeHidApi.h"
#include "platform/hid/HidApi.h"
#include "platform/station/usb/SimulatedBatteryPack.h"

#include <gtest/gtest.h>

namespace velmora::platform::hid {
namespace {

TEST(SystemHidApi, InitialisesEnumeratesAndRefusesAnAbsentDevice)
{
    std::shared_ptr<IHidApi> api = CreateSystemHidApi();
    EXPECT_EQ(api->Load(), HidLoadOk);
    ASSERT_EQ(api->Init(), 0);
    for (const THidDeviceInfo& info : api->Enumerate(0, 0))
        EXPECT_FALSE(info.Path.isEmpty());
    // No device answers to vendor and product id 0xFFFF.
    EXPECT_EQ(api->Open(0xFFFF, 0xFFFF, QString()), nullptr);
    EXPECT_EQ(api->Open(0xFFFF, 0xFFFF, QStringLiteral("none")), nullptr);
    EXPECT_EQ(api->OpenPath(QStringLiteral("/dev/does-not-exist")), nullptr);
    EXPECT_EQ(api->Exit(), 0);
}

TEST(InstalledHidApi, ScopedInstallRestoresThePrevious)
{
    IHidApi* system = &HidApi();
    auto fake = std::make_shared<TFakeHidApi>();
    {
        TScopedHidApi scope(fake);
        EXPECT_EQ(&HidApi(), fake.get());
    }
    EXPECT_EQ(&HidApi(), system);
}

TEST(FakeHidApi, MatchesIdsAndSerialAndFailsHandlesOfUnpluggedDevices)
{
    TFakeHidApi api;
    auto pack = std::make_shared<station::TSimulatedBatteryPack>(station::sbkBatteryV2);
    api.AddDevice(pack->DeviceInfo(0x10, 0x20, QStringLiteral("A")), pack);
    api.AddDevice(pack->DeviceInfo(0x10, 0x21, QStringLiteral("B")), pack);

    EXPECT_EQ(api.Enumerate(0, 0).size(), 2u);
    EXPECT_EQ(api.Enumerate(0x10, 0x21).size(), 1u);
    EXPECT_EQ(api.Open(0x10, 0x20, QStringLiteral("B")), nullptr);
    std::unique_ptr<IHidDevice> device = api.Open(0x10, 0x20, QStringLiteral("A"));
    ASSERT_NE(device, nullptr);
    QString product;
    EXPECT_EQ(device->GetProductString(product), 0);
    EXPECT_EQ(product, QStringLiteral("Battery Controller V2"));

    std::uint8_t report[64] = {0x62};
    EXPECT_EQ(device->GetFeatureReport(report, sizeof(report)), 52);
    api.RemoveDevice(api.Enumerate(0x10, 0x20)[0].Path);
    EXPECT_EQ(device->GetFeatureReport(report, sizeof(report)), -1);
    EXPECT_EQ(api.Enumerate(0, 0).size(), 1u);
    EXPECT_EQ(api.OpenHandles(), 1);
    device.reset();
    EXPECT_EQ(api.OpenHandles(), 0);
}

TEST(SimulatedBatteryPack, StatusReportCarriesEachFieldAtItsOffset)
{
    station::TSimBatteryStatus status;
    status.VersionHI = 0x11;
    status.VersionLO = 0x12;
    status.FanSpeed = 0x80;
    status.Temperatura = -2;
    status.RunTimeToEmpty = 0x1314;
    status.Voltage = {0x2122, 0, 0, 0x2728};
    status.Current = {0, -1, 0, 0};
    status.Temperature = {0, 0, 0, 0x3738};
    status.SystemPower = 0x4142;
    status.OnExternalPower = 1;
    status.BattPresent = 0x0F;
    status.CalRefOn = 1;
    status.StateOfCharge = {0, 0, 0, 99};
    status.OutputVoltage = 0x5152;
    status.InputVoltage = 0x6162;
    status.InternalTemperature = 0x7172;
    const QByteArray data = station::TSimulatedBatteryPack::EncodeStatus(status);
    ASSERT_EQ(data.size(), 52);
    const auto at = [&data](int AOffset, int ALength) { return data.mid(AOffset, ALength).toHex(); };
    EXPECT_EQ(at(0, 4), QByteArray("62111280"));
    EXPECT_EQ(at(4, 2), QByteArray("feff"));
    EXPECT_EQ(at(6, 2), QByteArray("1413"));
    EXPECT_EQ(at(8, 2), QByteArray("2221"));
    EXPECT_EQ(at(14, 2), QByteArray("2827"));
    EXPECT_EQ(at(18, 2), QByteArray("ffff"));
    EXPECT_EQ(at(30, 2), QByteArray("3837"));
    EXPECT_EQ(at(32, 4), QByteArray("4241010f"));
    EXPECT_EQ(at(39, 1), QByteArray("01"));
    EXPECT_EQ(at(43, 1), QByteArray("63"));
    EXPECT_EQ(at(44, 2), QByteArray("5251"));
    EXPECT_EQ(at(48, 4), QByteArray("62617271"));
}

} // namespace
} // namespace velmora::platform::hid
