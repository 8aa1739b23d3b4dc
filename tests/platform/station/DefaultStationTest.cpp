// The program's default station: the assembled station and two measuring devices on the
// simulated driver, installed as the driver backend only while it runs.
#include "platform/station/DefaultStation.h"
#include "platform/station/usb/SimulatedStationModules.h"
#include "platform/usbdriver/UsbDriverBackend.h"

#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace velmora::platform::station::stationtests {
namespace {

// Page 0 of a TEDS chip: the checksum byte makes the page's sum a multiple of 256, and the basic
// header after it starts with the manufacturer's 14 bits (least significant bit first) and ends
// with the 24-bit serial number.
TEST(DefaultStation, TheTedsPagesOfTheModulesCarryTheirChecksumManufacturerAndSerialNumber)
{
    const struct {
        QByteArray Page;
        int SerialNumber;
    } cases[] = {{StationSensorTedsPage(), 240315}, {StationAdapterTedsPage(), 4711}};
    for (const auto& c : cases) {
        ASSERT_EQ(c.Page.size(), 32);
        int sum = 0;
        for (char byte : c.Page)
            sum += static_cast<std::uint8_t>(byte);
        EXPECT_EQ(sum % 256, 0);
        const auto byteAt = [&](int AIndex) { return static_cast<int>(static_cast<std::uint8_t>(c.Page.at(AIndex))); };
        EXPECT_EQ(byteAt(1) | (byteAt(2) & 0x3F) << 8, 106);
        EXPECT_EQ(byteAt(6) | byteAt(7) << 8 | byteAt(8) << 16, c.SerialNumber);
    }
}

TEST(DefaultStation, RunsTwoDevicesAndTheInstrumentsOnThisComputerOnlyWhileStarted)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    usbdriver::IUsbDriverBackend* before = usbdriver::InstalledUsbDriverBackend();
    std::vector<int> written;
    TDefaultStationOptions options;
    options.InstallFolder = dir.filePath(QStringLiteral("Marokin"));
    options.WriteDeviceMemory = [&](int AIndex, TSimulatedUsbDevice& ADevice) {
        written.push_back(AIndex);
        EXPECT_EQ(ADevice.LinkName(), TDefaultStation::DeviceLinkName(AIndex));
    };
    {
        TDefaultStation station(options);
        ASSERT_TRUE(station.Start());
        EXPECT_EQ(written, (std::vector<int>{0, 1}));
        ASSERT_EQ(station.Devices().size(), 2u);
        EXPECT_NE(station.Devices()[0]->LinkName(), station.Devices()[1]->LinkName());
        EXPECT_EQ(usbdriver::InstalledUsbDriverBackend(), &station.Driver());
        int present = 0;
        for (const usbdriver::TDeviceNodeData& node : station.Driver().EnumerateDeviceNodes())
            present += station.Driver().NodeInfo(node.DevInst).Present && !station.Driver().NodeInfo(node.DevInst).Spec.LinkName.isEmpty();
        EXPECT_EQ(present, 2);
        EXPECT_TRUE(station.Station().CalibratorPort().startsWith(QStringLiteral("/dev/pts/")));
        EXPECT_TRUE(station.Station().TestBoardPort().startsWith(QStringLiteral("/dev/pts/")));
        EXPECT_TRUE(station.Station().MultimeterPort().startsWith(QStringLiteral("/dev/pts/")));
        EXPECT_EQ(station.Station().FunctionGeneratorAddress(), QStringLiteral("127.0.0.1"));
        EXPECT_NE(station.Station().FunctionGeneratorTcpPort(), 0);
        EXPECT_FALSE(station.Station().MarokinExecutable().isEmpty());
        // The first device carries the amplifier modules with their TEDS chips, the second none.
        TSimulatedAmplBus& bus = station.Devices()[0]->Fpga().AmplBus();
        const std::pair<int, QByteArray> slots[] = {{1, StationSensorTedsPage()}, {6, StationAdapterTedsPage()}};
        for (int slot = 0; slot < 2; ++slot) {
            SCOPED_TRACE(slot);
            ASSERT_TRUE(bus.Module(slot).has_value());
            EXPECT_EQ(bus.Module(slot)->ModuleType, slots[slot].first);
            const TSimOneWireChip chip = bus.TedsLine(slot)->ChipState();
            EXPECT_EQ(chip.Rom[0], 0x2D); // DS2431
            EXPECT_EQ(chip.Memory.left(32), slots[slot].second);
        }
        EXPECT_FALSE(bus.Module(2).has_value());
        EXPECT_FALSE(station.Devices()[1]->Fpga().AmplBus().Module(0).has_value());
        station.Stop();
        EXPECT_EQ(usbdriver::InstalledUsbDriverBackend(), before);
        EXPECT_FALSE(station.Running());
    }
    EXPECT_EQ(usbdriver::InstalledUsbDriverBackend(), before);

    // Without an install folder the station does not start and nothing is installed.
    TDefaultStation broken(TDefaultStationOptions{});
    EXPECT_FALSE(broken.Start());
    EXPECT_FALSE(broken.Running());
    EXPECT_EQ(usbdriver::InstalledUsbDriverBackend(), before);
}

// The program's station: a single box before the two devices, found first under the hub and wired
// to the station as its single box (sync cable to the test board) while the station runs.
TEST(DefaultStation, ASingleBoxComesFirstAndIsTheStationsSingleBox)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    TDefaultStationOptions options;
    options.InstallFolder = dir.filePath(QStringLiteral("Marokin"));
    options.SingleBox = true;
    options.SingleBoxSerial = QStringLiteral("D00000C45B00");
    int boxWrites = 0;
    options.WriteSingleBoxMemory = [&](TSimulatedUsbDevice& ADevice) {
        ++boxWrites;
        EXPECT_EQ(ADevice.LinkName(), TDefaultStation::SingleBoxLinkName());
    };
    TDefaultStation station(options);
    ASSERT_TRUE(station.Start());
    EXPECT_EQ(boxWrites, 1);
    ASSERT_NE(station.SingleBox(), nullptr);
    ASSERT_EQ(station.Devices().size(), 2u);
    QStringList present;
    for (const usbdriver::TDeviceNodeData& node : station.Driver().EnumerateDeviceNodes()) {
        const TSimulatedNodeInfo info = station.Driver().NodeInfo(node.DevInst);
        if (info.Present && !info.Spec.LinkName.isEmpty())
            present << info.Spec.LinkName;
    }
    EXPECT_EQ(present, (QStringList{TDefaultStation::SingleBoxLinkName(), TDefaultStation::DeviceLinkName(0),
                                    TDefaultStation::DeviceLinkName(1)}));
    EXPECT_NE(station.Station().SyncWire(), nullptr);
    EXPECT_EQ(station.Station().ChannelCount(), 56)
        << "the single box's inputs, then the measuring devices' sixteen slots (the first rack's two modules "
           "among them), the places the application keeps for the EtherCAT chain's sixteen inputs, and the "
           "chain's inputs themselves (its two four-channel modules and the 8-channel voltage module)";
    EXPECT_EQ(station.FirstModuleInput(), 8);
    // The rack's inputs follow its modules: the range list of the IEPE module in slot 0.
    EXPECT_EQ(station.Station().Channel(8).Model().Ranges, (std::vector<double>{10.0, 0.5}));
    // The station's amplifier modules stay on the first measuring device.
    EXPECT_TRUE(station.Devices()[0]->Fpga().AmplBus().Module(0).has_value());
    EXPECT_FALSE(station.SingleBox()->Fpga().AmplBus().Module(0).has_value());
    station.Stop();
    EXPECT_EQ(station.SingleBox(), nullptr);
}

} // namespace
} // namespace velmora::platform::station::stationtests
