// The USB system box against the simulated box on the simulated driver: identification and
// identity reads, record decoding by version, the remote-mode byte, the status poll and its
// thread, the writes, the enumeration's refresh, and the slot topology by device type.
#include "devices/system/KVSystemBoxUnit.h"

#include "platform/station/usb/SimulatedSystemBox.h"
#include "platform/station/usb/SimulatedUsbDriver.h"
#include "support/QtPrinters.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace velmora::devices {
namespace {

using platform::station::TSimulatedSystemBox;
using platform::station::TSimulatedUsbDriver;

// Builds the raw record a box holds in memory. Nothing is adjusted to the version, so a test can
// store fields that the given version does not carry and check that the reader drops them.
QByteArray BoxProperties(std::uint8_t AKey, std::uint8_t AVersion, std::uint8_t AGps, std::uint8_t AType,
                         std::uint32_t AOptions, std::int64_t ASystemSerial)
{
    TKVBoxProperties record;
    record.Key = AKey;
    record.Version = AVersion;
    record.GPSType1 = AGps;
    record.FKVDeviceType = AType;
    record.Options = AOptions;
    record.SystemSerialNumber = ASystemSerial;
    return record.ToBytes();
}

// The simulated box is created but not yet plugged in, so a test can set its firmware and memory
// first. The values matter at Connect, which reads identity and settings.
class KVSystemBoxTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        FHub = FDriver.AddHub(QStringLiteral("USB Root Hub"));
        FBox = std::make_shared<TSimulatedSystemBox>();
    }

    // Plugs the box in on every call, so a test uses it once. Tests that need several device
    // objects for one box call PlugInto themselves and build the devices from the link name.
    std::unique_ptr<TKVSystemUSBBoxDevice> Connected()
    {
        FBox->PlugInto(FDriver, FHub);
        auto device = std::make_unique<TKVSystemUSBBoxDevice>(FBox->LinkName(), FHub);
        EXPECT_TRUE(device->Connect());
        return device;
    }

    TSimulatedUsbDriver FDriver;
    // Declared after FDriver, so it is destroyed first and the backend never points to a driver
    // that is gone.
    platform::usbdriver::TScopedUsbDriverBackend FBackend{&FDriver};
    std::uint32_t FHub = 0;
    std::shared_ptr<TSimulatedSystemBox> FBox;
};

// Properties take 16 bytes: four single-byte fields, four bytes of options, then an eight-byte
// serial. The eight serial bytes all differ, so any swap in their order shows.
TEST(KVBoxRecords, LayOutFieldsLittleEndianAtTheirOffsets)
{
    TKVBoxProperties properties;
    properties.Key = 0x39;
    properties.Version = 4;
    properties.GPSType1 = bdtGPSJavad_20Hz;
    properties.FKVDeviceType = ddt_R2;
    properties.Options = 0x45;
    properties.SystemSerialNumber = 0x0102030405060708;
    EXPECT_EQ(properties.ToBytes().toHex(), QByteArray("3904030545000000" "0807060504030201"));
    EXPECT_EQ(TKVBoxProperties::FromBytes(properties.ToBytes()), properties);

    TKVBoxCalibration calibration;
    calibration.Key = 0x38;
    calibration.PowerSupplyVoltScale = 10000;
    // A negative offset checks the sign: -2 is stored in two bytes as fe ff, while the scale
    // 10000, which is 0x2710, becomes 10 27.
    calibration.PowerSupplyVoltOffset = -2;
    EXPECT_EQ(calibration.ToBytes().toHex(), QByteArray("38001027feff"));
    EXPECT_EQ(TKVBoxCalibration::FromBytes(calibration.ToBytes()), calibration);
}

// Every setting is given a value other than its default, so the checks after Disconnect can tell a
// reset from a value that was never read.
TEST_F(KVSystemBoxTest, ConnectReadsIdentityAndSettings)
{
    FBox->SetFirmware(3, 23);
    // The lowest byte is the first part of the version text, so this reads as 1.2.3.4.
    FBox->SetHWVersion(0x04030201);
    FBox->SetMemory(0x0A, BoxProperties(0x39, 4, bdtGPSNMEA_1Hz, ddt_R4, 0x1D, 0xABC)); // D, w, e, B
    FBox->SetMemory(0xF5, QByteArray(1, 3));
    FBox->SetMemory(0xF8, QByteArray(1, 1));
    FBox->SetMemory(0xF9, QByteArray(1, 2));
    const auto box = Connected();

    EXPECT_EQ(box->FWVersion(), QStringLiteral("3.23"));
    EXPECT_EQ(box->HWVersion(), QStringLiteral("1.2.3.4"));
    EXPECT_EQ(box->ArhitectureDeviceType(), at_Kelbo);
    EXPECT_EQ(box->DeviceType(), ddt_R4);
    EXPECT_EQ(box->Name(), QStringLiteral("ORBEN-R4DBwe"));
    EXPECT_EQ(box->Description(), QStringLiteral("Marokin USB system device"));
    EXPECT_EQ(box->SystemSerialNumber(), QStringLiteral("ABC"));
    EXPECT_TRUE(box->HasGPS());
    EXPECT_EQ(box->GPSComPort(), QStringLiteral("COM3"));
    EXPECT_EQ(box->RemoteMode(), drm_remote_always_on);
    EXPECT_TRUE(box->FanSimulation());
    EXPECT_EQ(box->ATXMode(), dam_auto);
    EXPECT_EQ(box->ParentID(), FHub);

    QStringList modes;
    EXPECT_TRUE(box->GetSupportedRemoteModeList(&modes));
    EXPECT_EQ(modes.size(), 4);
    // The mode list is an output argument, and a null pointer is answered with false.
    EXPECT_FALSE(box->GetSupportedRemoteModeList(nullptr));

    box->Disconnect();
    EXPECT_FALSE(box->IsConnected());
    EXPECT_EQ(FDriver.OpenHandleCount(), 0);
    // Once disconnected, the getters fall back to their defaults: no name, unknown type, unit
    // scale and no GPS.
    EXPECT_EQ(box->Name(), QString());
    EXPECT_EQ(box->DeviceType(), ddt_unknown);
    EXPECT_EQ(box->RemoteMode(), drm_remot_on_off);
    EXPECT_EQ(box->PowerSupplyVoltScale(), 1.0);
    EXPECT_FALSE(box->HasGPS());
    // The hardware version text comes from the stored value even when not connected.
    EXPECT_EQ(box->HWVersion(), QStringLiteral("1.2.3.4"));
}

TEST_F(KVSystemBoxTest, SerialNumberTurnsHexadecimalAbove1999999)
{
    // Both sides of the limit are covered: 1999999 stays decimal and 2000000 appears as 1E8480. A
    // negative serial gives an empty text.
    const struct {
        std::int64_t Serial;
        const char* Text;
    } cases[] = {{1999999, "1999999"}, {2000000, "1E8480"}, {42, "42"}, {-1, ""}};
    FBox->PlugInto(FDriver, FHub);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Serial);
        FBox->SetSerial(c.Serial);
        // A new device per row, because the serial is read when the device connects.
        TKVSystemUSBBoxDevice box(FBox->LinkName());
        ASSERT_TRUE(box.Connect());
        EXPECT_EQ(box.SerialNumber(), QString::fromLatin1(c.Text));
    }
}

// Each version adds something: 1 the device type, 2 the options, 3 the system serial and 4 the
// reverse bit 0x40. The stored record always has every field set, so whatever is missing
// afterwards was dropped by the reader.
TEST_F(KVSystemBoxTest, PropertiesLoseTheFieldsTheirVersionDoesNotCarry)
{
    const std::uint32_t allOptions = 0x7F;
    const struct {
        std::uint8_t Key;
        std::uint8_t Version;
        TKVDeviceType Type;
        std::uint32_t Options;
        std::int64_t SystemSerial;
    } cases[] = {
        {0x39, 0, ddt_unknown, 0, 0},
        {0x39, 1, ddt_R2, 0, 0},
        {0x39, 2, ddt_R2, allOptions & ~0x40u, 0},
        {0x39, 3, ddt_R2, allOptions & ~0x40u, 77}, // the reverse bit needs version 4
        {0x39, 4, ddt_R2, allOptions, 77},
        {0x38, 4, ddt_unknown, 0, 0}, // wrong key: all cleared
    };
    FBox->PlugInto(FDriver, FHub);
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.Version));
        FBox->SetMemory(0x0A, BoxProperties(c.Key, c.Version, 0, ddt_R2, allOptions, 77));
        TKVSystemUSBBoxDevice box(FBox->LinkName());
        ASSERT_TRUE(box.Connect());
        EXPECT_EQ(TKVDeviceType(box.Properties().FKVDeviceType), c.Type);
        EXPECT_EQ(box.Properties().Options, c.Options);
        EXPECT_EQ(box.Properties().SystemSerialNumber, c.SystemSerial);
    }
    // Version 3 of an R2 with the reverse bit set still counts its slots the normal way round.
    FBox->SetMemory(0x0A, BoxProperties(0x39, 3, 0, ddt_R2, 0x40, 0));
    TKVSystemUSBBoxDevice v3(FBox->LinkName());
    ASSERT_TRUE(v3.Connect());
    EXPECT_EQ(v3.GetSliceOrientation(), soHorizontal);
    // The same bit in a version 4 record does turn the orientation round, so the version makes the
    // difference.
    FBox->SetMemory(0x0A, BoxProperties(0x39, 4, 0, ddt_R2, 0x40, 0));
    TKVSystemUSBBoxDevice v4(FBox->LinkName());
    ASSERT_TRUE(v4.Connect());
    EXPECT_EQ(v4.GetSliceOrientation(), soReversedHorizontal);
}

// A box must give the exact identification, have firmware 3.0 or later and answer the required
// commands. Each condition is broken on its own, with the others left intact.
TEST_F(KVSystemBoxTest, RejectsABoxThatFailsItsIdentity)
{
    FBox->PlugInto(FDriver, FHub);
    const QByteArray good = QByteArray::fromHex("aaa5555aaabc");
    // Flipping one bit in one byte at a time proves that all six bytes are compared.
    for (int i = 0; i < good.size(); ++i) {
        SCOPED_TRACE(i);
        QByteArray bad = good;
        bad[i] = char(bad[i] ^ 0x01);
        FBox->SetIdentification(bad);
        TKVSystemUSBBoxDevice box(FBox->LinkName());
        EXPECT_FALSE(box.Connect());
        // A refused box must not keep its handle open.
        EXPECT_EQ(FDriver.OpenHandleCount(), 0);
    }
    FBox->SetIdentification(good + QByteArray(1, 0)); // one byte too many
    EXPECT_FALSE(TKVSystemUSBBoxDevice(FBox->LinkName()).Connect());

    // The right identification is restored first, so that the firmware is what decides from here
    // on. 2.255 is refused and 3.0 accepted, so a high minor version does not make up for a low
    // major one.
    FBox->SetIdentification(good);
    FBox->SetFirmware(2, 255);
    EXPECT_FALSE(TKVSystemUSBBoxDevice(FBox->LinkName()).Connect());
    FBox->SetFirmware(3, 0);
    EXPECT_TRUE(TKVSystemUSBBoxDevice(FBox->LinkName()).Connect());

    // Connect needs an answer to each of these three commands. One is silenced at a time and
    // enabled again, so every pass has a single cause of failure.
    for (std::uint8_t code : {std::uint8_t(0x40), std::uint8_t(0x23), std::uint8_t(0x26)}) {
        SCOPED_TRACE(int(code));
        FBox->SetSilentCommand(code, true);
        EXPECT_FALSE(TKVSystemUSBBoxDevice(FBox->LinkName()).Connect());
        FBox->SetSilentCommand(code, false);
    }
    EXPECT_EQ(FDriver.OpenHandleCount(), 0);
}

TEST_F(KVSystemBoxTest, InvalidCalibrationFallsBackToUnitScale)
{
    // Stores the record, connects a new device so that the record is read, and returns the scale
    // and offset in use. The connection succeeds even when the record is invalid.
    const auto box = [this](const QByteArray& ARecord) {
        FBox->SetMemory(0x00, ARecord);
        auto device = std::make_unique<TKVSystemUSBBoxDevice>(FBox->LinkName());
        EXPECT_TRUE(device->Connect());
        return std::make_pair(device->PowerSupplyVoltScale(), device->PowerSupplyVoltOffset());
    };
    FBox->PlugInto(FDriver, FHub);
    // Both numbers are in units of 1/10000: 30 75 is 30000 and gives 3.0, e8 03 is 1000 and gives
    // 0.1.
    EXPECT_EQ(box(QByteArray::fromHex("38003075e803")), std::make_pair(3.0, 0.1));
    EXPECT_EQ(box(QByteArray::fromHex("37003075e803")), std::make_pair(1.0, 0.0)); // wrong key
    // A zero scale would turn every reading into the bare offset, so the whole record is
    // discarded, including its valid offset.
    EXPECT_EQ(box(QByteArray::fromHex("38000000e803")), std::make_pair(1.0, 0.0)); // zero scale
}

// One bad remote-mode byte must not abort the scan: the box is listed with its other settings.
TEST_F(KVSystemBoxTest, RemoteModeAboveThreeIsAFailedReadNotAnAbort)
{
    auto second = std::make_shared<TSimulatedSystemBox>();
    // 7 is above the highest known mode, 3. The mode then stays at its default, while the ATX byte
    // set below must still be read.
    FBox->SetMemory(0xF5, QByteArray(1, 7));
    FBox->SetMemory(0xF9, QByteArray(1, 2));
    FBox->PlugInto(FDriver, FHub);
    second->PlugInto(FDriver, FHub);

    TSystemDeviceList list;
    ASSERT_TRUE(TKVSystemUSBBoxDevice::Enum(list));
    ASSERT_EQ(list.Count(), 2);
    auto* bad = dynamic_cast<TKVSystemUSBBoxDevice*>(list[0]);
    ASSERT_NE(bad, nullptr);
    // Confirms that the first entry is the box with the bad byte before its settings are judged.
    EXPECT_EQ(bad->LinkName(), FBox->LinkName());
    EXPECT_TRUE(bad->IsConnected());
    EXPECT_EQ(bad->RemoteMode(), drm_remot_on_off);
    EXPECT_EQ(bad->ATXMode(), dam_auto); // read after the remote mode
}

TEST_F(KVSystemBoxTest, PollReadsUpTimeTemperaturesAndTheSupplyOfAKelboBox)
{
    FBox->SetMemory(0x00, QByteArray::fromHex("3800204e1027")); // scale 2.0, offset 1.0 V
    FBox->SetUpTime(1 * 3600 + 2 * 60 + 3);
    // Tenths of a degree from three sensors. The system temperature is the largest, 380, which
    // gives 38.0.
    FBox->SetTemperatures({215, -40, 380});
    FBox->SetSupply(true, 1000);
    const auto box = Connected();
    ASSERT_TRUE(box->PollStatus());
    box->PublishStatus();
    EXPECT_NEAR(box->UpTimeInSec(), 3723, 1);
    EXPECT_DOUBLE_EQ(box->SysTemperature(), 38.0);
    // 1000 * 0.0044335 = 4.4335 V, times the scale 2.0 plus the offset 1.0 makes 9.867 V.
    EXPECT_NEAR(box->PowerSupplyVoltage(), 1000 * 0.0044335 * 2.0 + 1.0, 1e-9);

    // An invalid supply reading leaves the last value.
    FBox->SetSupply(false, 3000);
    box->PollStatus();
    box->PublishStatus();
    EXPECT_NEAR(box->PowerSupplyVoltage(), 9.867, 1e-9);

    // Silence differs from an invalid supply reading: all values are reset, the up time to -1, the
    // temperature to -100 and the supply to 0, instead of keeping the last ones.
    FBox->SetSilent(true);
    box->PollStatus();
    box->PublishStatus();
    EXPECT_EQ(box->UpTimeInSec(), -1.0);
    EXPECT_EQ(box->SysTemperature(), -100.0);
    EXPECT_EQ(box->PowerSupplyVoltage(), 0.0);
}

// The supply is set to a valid reading, so the 0.0 can only mean that it was not asked for. The
// count of command 0x42 confirms that nothing was sent.
TEST_F(KVSystemBoxTest, ABoxThatIsNotKelboNeverReadsTheSupply)
{
    FBox->SetArchitecture(at_Zorbel);
    FBox->SetSupply(true, 1000);
    const auto box = Connected();
    EXPECT_FALSE(box->SupportsPowerSupplyVoltage());
    box->PollStatus();
    box->PublishStatus();
    EXPECT_EQ(FBox->CommandCount(0x42), 0);
    EXPECT_EQ(box->PowerSupplyVoltage(), 0.0);
    EXPECT_EQ(box->Name(), QStringLiteral("ORBEN-R4D"));
}

TEST_F(KVSystemBoxTest, PollThreadPublishesAndStopsPromptlyWhenTheBoxFallsSilent)
{
    FBox->SetUpTime(100);
    const auto box = Connected();
    box->Start();
    EXPECT_TRUE(box->IsPolling());
    // The poll thread runs in real time, so the test waits for the first published value, but for
    // five seconds at most. A thread that never publishes then fails the check below instead of
    // hanging the test.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (box->UpTimeInSec() < 100 && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_GE(box->UpTimeInSec(), 100);

    // Silencing the box before Stop means the thread may be waiting for an answer. Stop must still
    // return within a second.
    FBox->SetSilent(true);
    const auto start = std::chrono::steady_clock::now();
    box->Stop();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1000));
    EXPECT_FALSE(box->IsPolling());
}

TEST_F(KVSystemBoxTest, WritesAreConfirmedByTheBox)
{
    const auto box = Connected();
    EXPECT_TRUE(box->WriteHWVersionAndSerial(QStringLiteral("5.6.7.8"), QStringLiteral("1E8480")));
    EXPECT_EQ(FBox->HWVersion(), 0x08070605u);
    EXPECT_EQ(FBox->Serial(), 2000000);

    const int before = FBox->CommandCount(0x24) + FBox->CommandCount(0x21);
    // Wrong numbers of parts, an empty part, a part above 127, and serials that are not
    // hexadecimal or are empty.
    for (const auto& [hw, serial] : {std::pair("1.2.3", "10"), std::pair("1.2.3.4.5", "10"), std::pair("1.2..4", "10"),
                                     std::pair("1.2.3.128", "10"), std::pair("1.2.3.4", "XYZ"), std::pair("1.2.3.4", "")}) {
        SCOPED_TRACE(hw);
        EXPECT_FALSE(box->WriteHWVersionAndSerial(QString::fromLatin1(hw), QString::fromLatin1(serial)));
    }
    // Both texts are checked before either is sent. A bad serial therefore cannot leave the box
    // with a new hardware version and its old serial.
    EXPECT_EQ(FBox->CommandCount(0x24) + FBox->CommandCount(0x21), before);

    EXPECT_TRUE(box->WriteRemoteMode(drm_only_remote_on));
    EXPECT_EQ(box->RemoteMode(), drm_only_remote_on);
    EXPECT_EQ(FBox->Memory(0xF5, 1), QByteArray(1, 1));
    EXPECT_TRUE(box->WriteATXMode(dam_auto));
    EXPECT_EQ(FBox->Memory(0xF9, 1), QByteArray(1, 2));

    TKVBoxProperties properties;
    properties.FKVDeviceType = ddt_R8;
    EXPECT_TRUE(box->WriteProperties(properties));
    // Key 39 and version 4 are written although the test sets neither; the last byte is 7 for
    // ddt_R8.
    EXPECT_EQ(FBox->Memory(0x0A, 4), QByteArray::fromHex("39040007"));
    TKVBoxCalibration calibration;
    calibration.PowerSupplyVoltScale = 9000;
    EXPECT_TRUE(box->WriteCalibration(calibration));
    EXPECT_EQ(FBox->Memory(0x00, 6), QByteArray::fromHex("380028230000"));

    // Without the confirmation of the box the write counts as failed, and the reported setting
    // stays as it was.
    FBox->SetSilentCommand(0x99, true);
    EXPECT_FALSE(box->WriteFanSimulation(true));
    EXPECT_FALSE(box->FanSimulation());
}

// A second enumeration works on the existing list: a box that is still there keeps its object and
// is read again, one that is gone is removed.
TEST_F(KVSystemBoxTest, EnumRefreshesKnownBoxesInPlaceAndDropsVanishedOnes)
{
    auto second = std::make_shared<TSimulatedSystemBox>();
    const std::uint32_t firstNode = FBox->PlugInto(FDriver, FHub);
    second->PlugInto(FDriver, FHub);
    TSystemDeviceList list;
    TKVSystemUSBBoxDevice::Enum(list);
    ASSERT_EQ(list.Count(), 2);
    // Kept to prove that the refresh reuses the same object, so pointers to a box that stays
    // remain valid.
    TSystemDevice* kept = list[1];

    FDriver.SetNodePresent(firstNode, false);
    second->SetSerial(3000000);
    TKVSystemUSBBoxDevice::Enum(list);
    ASSERT_EQ(list.Count(), 1);
    EXPECT_EQ(list[0], kept);
    EXPECT_EQ(list[0]->SerialNumber(), QStringLiteral("2DC6C0")); // reconnected: read again

    // The box is still plugged in but no longer identifies itself, so it is dropped like an
    // unplugged one, and its handle is closed.
    second->SetIdentification(QByteArray::fromHex("000000000000"));
    TKVSystemUSBBoxDevice::Enum(list);
    EXPECT_EQ(list.Count(), 0);
    EXPECT_EQ(FDriver.OpenHandleCount(), 0);
}

TEST_F(KVSystemBoxTest, SlotTopologyFollowsTheDeviceType)
{
    // Reverse affects only some types: ddt_R2 and ddt_R2HUB turn round, while ddt_R3 stays
    // horizontal with the bit set. The two hub types do not count as computers, and the unknown
    // type 13 has no slots.
    const struct {
        std::uint8_t Type;
        bool Reverse;
        std::int32_t Slots;
        TSliceOrientation Orientation;
        bool SlotIndex;
        bool Computer;
    } cases[] = {
        {ddt_unknown, false, 8, soVertical, false, true}, {ddt_Kelbo, false, 0, soHorizontal, false, true},
        {ddt_R2, true, 2, soReversedHorizontal, true, true}, {ddt_R3, true, 3, soHorizontal, false, true},
        {ddt_R8, false, 8, soVertical, true, true},       {ddt_TavrenCPU, false, 1, soUndefined, false, true},
        {ddt_R4HUB, false, 4, soHorizontal, true, false}, {ddt_R2HUB, true, 2, soReversedHorizontal, true, false},
        {13, false, 0, soUndefined, false, true},
    };
    FBox->PlugInto(FDriver, FHub);
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.Type));
        // Version 4 is required here, because older records lose the reverse bit when they are
        // read.
        FBox->SetMemory(0x0A, BoxProperties(0x39, 4, 0, c.Type, c.Reverse ? 0x40 : 0, 0));
        TKVSystemUSBBoxDevice box(FBox->LinkName());
        ASSERT_TRUE(box.Connect());
        EXPECT_EQ(box.GetSliceCount(), c.Slots);
        EXPECT_EQ(box.GetSliceOrientation(), c.Orientation);
        EXPECT_EQ(box.SupportsSliceSlotIndex(), c.SlotIndex);
        EXPECT_EQ(box.IsComputer(), c.Computer);
    }
    // Supporting a topology and having a valid one are separate questions: ddt_R2 answers yes to
    // the first and no to the second.
    EXPECT_TRUE(TKVSystemBoxDevice::SupportsUsbTopology(ddt_R2));
    EXPECT_FALSE(TKVSystemBoxDevice::HasValidUsbTopology(ddt_R2));
    EXPECT_TRUE(TKVSystemBoxDevice::HasValidUsbTopology(ddt_R4));
    EXPECT_FALSE(TKVSystemBoxDevice::SupportsUsbTopology(ddt_R8));
    // A box that is not connected counts as type 0.
    TKVSystemUSBBoxDevice absent(QStringLiteral("nowhere"));
    EXPECT_EQ(absent.GetSliceCount(), 8);
}

// Type 12 still has a name and 13 does not. Out of range, the device type and remote-mode texts
// return the fallback passed in, while the GPS and ATX names give Unknown.
TEST(KVSystemBoxNames, TextsAndTheirOutOfRangeRules)
{
    EXPECT_EQ(TKVSystemBoxDevice::GetDevTypeName(12), QStringLiteral("ORBEN-R2-HUB"));
    EXPECT_EQ(TKVSystemBoxDevice::GetDevTypeName(13, QStringLiteral("kept")), QStringLiteral("kept"));
    EXPECT_EQ(TKVSystemBoxDevice::GetDBoxGPSTypeName(5), QStringLiteral("Unknown"));
    EXPECT_EQ(TKVSystemBoxDevice::GetDBoxRemoteMode(2), QStringLiteral("Remote power on and off on external pin"));
    EXPECT_EQ(TKVSystemBoxDevice::GetDBoxRemoteMode(4, QStringLiteral("kept")), QStringLiteral("kept"));
    EXPECT_EQ(TKVSystemBoxDevice::GetDBoxATXModeName(2), QStringLiteral("Auto (AT/ATX)"));
    EXPECT_EQ(TKVSystemBoxDevice::GetDBoxATXModeName(3), QStringLiteral("Unknown"));
}

} // namespace
} // namespace velmora::devices
