// The program's default station: the assembled station and two measuring devices on the
// simulated driver, installed as the driver backend only while it runs.
#include "platform/station/DefaultStation.h"
#include "platform/usbdriver/UsbDriverBackend.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace velmora::platform::station::stationtests {
namespace {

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

} // namespace
} // namespace velmora::platform::station::stationtests
