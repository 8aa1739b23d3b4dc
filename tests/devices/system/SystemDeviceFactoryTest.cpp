// The system-device factory on a simulated station (USB boxes on the simulated driver, packs on a
// fake HID library): the order of the refreshed list, the look-ups and the parent-id records.
#include "devices/system/SystemDeviceFactoryUnit.h"

#include "core/runtime/Clock.h"
#include "devices/system/KVBatteryPackUnit.h"
#include "devices/system/KVSystemBoxUnit.h"
#include "platform/hid/FakeHidApi.h"
#include "platform/station/usb/SimulatedBatteryPack.h"
#include "platform/station/usb/SimulatedSystemBox.h"
#include "platform/station/usb/SimulatedUsbDriver.h"
#include "support/QtPrinters.h"

#include <gtest/gtest.h>

namespace velmora::devices {
namespace {

using platform::station::TSimulatedBatteryPack;
using platform::station::TSimulatedSystemBox;

QByteArray FactoryProperties(std::uint8_t AType, std::uint32_t AOptions, std::int64_t ASystemSerial)
{
    TKVBoxProperties record;
    record.Key = 0x39;
    record.Version = 4;
    record.FKVDeviceType = AType;
    record.Options = AOptions;
    record.SystemSerialNumber = ASystemSerial;
    return record.ToBytes();
}

class SystemDeviceFactoryTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        THID::UnloadLibrary();
        FHub = FDriver.AddHub(QStringLiteral("USB Root Hub"));
    }
    void TearDown() override
    {
        TSystemDeviceFactory::SystemDevices().Clear();
        THID::UnloadLibrary();
    }

    std::shared_ptr<TSimulatedSystemBox> PlugBox(std::uint8_t AType, std::int64_t ASerial, std::uint32_t AOptions = 0,
                                                 std::int64_t ASystemSerial = 0)
    {
        auto box = std::make_shared<TSimulatedSystemBox>();
        box->SetSerial(ASerial);
        box->SetMemory(0x0A, FactoryProperties(AType, AOptions, ASystemSerial));
        box->PlugInto(FDriver, FHub);
        return box;
    }

    std::shared_ptr<TSimulatedBatteryPack> PlugPack(platform::station::TSimBatteryKind AKind)
    {
        auto pack = std::make_shared<TSimulatedBatteryPack>(AKind);
        pack->SetEeprom(20, FactoryProperties(ddt_R4, 0, 0));
        FHid->AddDevice(pack->DeviceInfo(0x1234, 0x0200 + AKind, QStringLiteral("P%1").arg(int(AKind))), pack);
        return pack;
    }

    std::shared_ptr<core::TFakeClock> FClock = std::make_shared<core::TFakeClock>();
    core::TScopedClock FScopedClock{FClock};
    std::shared_ptr<platform::hid::TFakeHidApi> FHid = std::make_shared<platform::hid::TFakeHidApi>();
    platform::hid::TScopedHidApi FScopedHid{FHid};
    platform::station::TSimulatedUsbDriver FDriver;
    platform::usbdriver::TScopedUsbDriverBackend FBackend{&FDriver};
    std::uint32_t FHub = 0;
};

// The refreshed list: kept USB boxes, the packs, the HID boxes, then newly found USB boxes.
TEST_F(SystemDeviceFactoryTest, EnumYieldsTheSpecifiedOrder)
{
    auto first = PlugBox(ddt_R4, 3000001);
    PlugPack(platform::station::sbkPowerControllerV2);
    PlugPack(platform::station::sbkBatteryV2);

    TSystemDeviceList list;
    ASSERT_TRUE(TSystemDeviceFactory::Enum(list));
    ASSERT_EQ(list.Count(), 5);
    EXPECT_NE(dynamic_cast<TKVBatteryPack*>(list[0]), nullptr);
    EXPECT_NE(dynamic_cast<TKVBatteryPack*>(list[1]), nullptr);
    EXPECT_NE(dynamic_cast<TKVSystemHIDBoxDevice*>(list[2]), nullptr);
    EXPECT_NE(dynamic_cast<TKVSystemHIDBoxDevice*>(list[3]), nullptr);
    auto* usbBox = dynamic_cast<TKVSystemUSBBoxDevice*>(list[4]);
    ASSERT_NE(usbBox, nullptr);
    EXPECT_EQ(static_cast<TKVSystemHIDBoxDevice*>(list[2])->BatteryPack(), list[0]);
    EXPECT_EQ(static_cast<TKVSystemHIDBoxDevice*>(list[3])->BatteryPack(), list[1]);

    auto second = PlugBox(ddt_R8, 3000002);
    const int opensBefore = FHid->OpenCount();
    ASSERT_TRUE(TSystemDeviceFactory::Enum(list));
    ASSERT_EQ(list.Count(), 6);
    EXPECT_EQ(list[0], usbBox); // reconnected in place
    EXPECT_TRUE(usbBox->IsConnected());
    EXPECT_NE(dynamic_cast<TKVBatteryPack*>(list[1]), nullptr);
    EXPECT_NE(dynamic_cast<TKVBatteryPack*>(list[2]), nullptr);
    EXPECT_NE(dynamic_cast<TKVSystemHIDBoxDevice*>(list[3]), nullptr);
    EXPECT_NE(dynamic_cast<TKVSystemHIDBoxDevice*>(list[4]), nullptr);
    auto* newBox = dynamic_cast<TKVSystemUSBBoxDevice*>(list[5]);
    ASSERT_NE(newBox, nullptr);
    EXPECT_EQ(newBox->LinkName(), second->LinkName());
    // The packs were enumerated and opened afresh; the old ones are closed.
    EXPECT_EQ(FHid->OpenCount(), opensBefore + 2);
    EXPECT_EQ(FHid->OpenHandles(), 2);

    list.Clear();
    EXPECT_EQ(FHid->OpenHandles(), 0);
    EXPECT_EQ(FDriver.OpenHandleCount(), 0);
}

TEST_F(SystemDeviceFactoryTest, EnumOfAnEmptyStationAnswersFalse)
{
    TSystemDeviceList list;
    EXPECT_FALSE(TSystemDeviceFactory::Enum(list));
    EXPECT_EQ(list.Count(), 0);
}

TEST_F(SystemDeviceFactoryTest, FirstSystemBoxSkipsHubsAndFirstBatteryPackFindsThePack)
{
    PlugBox(ddt_R4HUB, 1);
    auto computer = PlugBox(ddt_R2, 2);
    PlugPack(platform::station::sbkBattery);
    TSystemDeviceList list;
    ASSERT_TRUE(TSystemDeviceFactory::Enum(list));
    TKVSystemBoxDevice* box = TSystemDeviceFactory::GetFirstSystemBox(list);
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->DeviceType(), ddt_R2);
    TKVBatteryPack* pack = TSystemDeviceFactory::GetFirstBatteryPack(list);
    ASSERT_NE(pack, nullptr);
    EXPECT_EQ(pack->BatteryType(), ppt_Battery);

    TSystemDeviceList hubsOnly(false);
    for (int i = 0; i < list.Count(); ++i) {
        auto* usb = dynamic_cast<TKVSystemUSBBoxDevice*>(list[i]);
        if (usb && usb->DeviceType() == ddt_R4HUB)
            hubsOnly.Add(usb);
    }
    EXPECT_EQ(TSystemDeviceFactory::GetFirstSystemBox(hubsOnly), nullptr);
}

TEST_F(SystemDeviceFactoryTest, FindSystemDeviceComparesSerialAndSystemSerialItemByItem)
{
    PlugBox(ddt_R4, 0x3000AB, 0, 0x3000CD); // system serial "3000CD"
    PlugBox(ddt_R8, 0x3000CD);               // serial "3000CD"
    ASSERT_TRUE(TSystemDeviceFactory::Enum());
    TSystemDeviceList& list = TSystemDeviceFactory::SystemDevices();
    ASSERT_EQ(list.Count(), 2);
    EXPECT_EQ(TSystemDeviceFactory::FindSystemDevice(QStringLiteral("3000CD")), list[0]);
    EXPECT_EQ(TSystemDeviceFactory::FindSystemDevice(QStringLiteral("3000AB")), list[0]);
    EXPECT_EQ(TSystemDeviceFactory::FindSystemDevice(QStringLiteral("3000cd")), nullptr);
}

TEST_F(SystemDeviceFactoryTest, ParentIdsCoverOnlyUsbBoxesWithATopology)
{
    const std::uint32_t otherHub = FDriver.AddHub(QStringLiteral("Rack Hub"));
    PlugBox(ddt_R8, 1); // no USB topology
    auto r4 = std::make_shared<TSimulatedSystemBox>();
    r4->SetMemory(0x0A, FactoryProperties(ddt_R4, 0x40, 0));
    r4->PlugInto(FDriver, otherHub);
    PlugBox(ddt_R2HUB, 3);
    PlugPack(platform::station::sbkPowerControllerV2); // its HID box has type R4 but is no USB box

    TSystemDeviceList list;
    ASSERT_TRUE(TSystemDeviceFactory::Enum(list));
    const auto ids = TSystemDeviceFactory::CreateListOfDevicesWithParentIds(list);
    ASSERT_EQ(ids->size(), 2u);
    EXPECT_EQ((*ids)[0], TSystemDeviceUsbParentId(ddt_R4, otherHub, 4, true));
    EXPECT_EQ((*ids)[1], TSystemDeviceUsbParentId(ddt_R2HUB, FHub, 2, false));
}

} // namespace
} // namespace velmora::devices
