// The program as main() starts it on the default station: the single box comes first in the main
// window's device list, before the station's two rack devices, its EtherCAT rack and its two
// network devices, the saved ERP session is restored, the database is beside the program, and the
// window closes cleanly.
#include "e2e/E2EFixture.h"

#include "devices/uut/UnitUnderTestControllerUnit.h"
#include "erp/MarokinERP.h"
#include "network/KVRTSshClient.h"

namespace velmora::e2etests {
namespace {

TEST_F(E2EProgram, TheMainWindowListsTheStationsSingleBoxFirst)
{
    QStringList entries;
    const int result = RunProgram([&](app::TMainForm& AForm) {
        entries = DeviceEntries(AForm);
        EXPECT_TRUE(AForm.MarokinERP().IsUserAuthenticated());
        // A first start keeps the database beside the program.
        EXPECT_EQ(AForm.CalOptions().DatabasePath(), FDir.filePath(QStringLiteral("Database")));
        EXPECT_EQ(AForm.UUTController().SelectedUUT(), AForm.UUTController().UUTList().Items(0));
        Shoot(AForm, QStringLiteral("started"));
    });
    EXPECT_EQ(result, 0);
    ASSERT_EQ(entries.size(), 11) << entries.join(QStringLiteral(" | ")).toStdString();
    EXPECT_EQ(entries[0], QStringLiteral("1 - MARO-43-A (D00000C45B00)"));
    EXPECT_TRUE(entries[1].startsWith(QStringLiteral("2 - "))) << entries[1].toStdString();
    EXPECT_TRUE(entries[2].startsWith(QStringLiteral("3 - "))) << entries[2].toStdString();
    // The adapter carrier (its serial number ends in 03), then the clamp carrier, listed under
    // the system it belongs to, the last USB device.
    EXPECT_TRUE(entries[3].startsWith(QStringLiteral("4 - "))) << entries[3].toStdString();
    EXPECT_TRUE(entries[3].contains(QStringLiteral("D00000C45B03"))) << entries[3].toStdString();
    EXPECT_TRUE(entries[4].startsWith(QStringLiteral("5 - "))) << entries[4].toStdString();
    EXPECT_TRUE(entries[4].contains(QStringLiteral("D00000C4A004"))) << entries[4].toStdString();
    // The EtherCAT rack's modules come after the USB devices, then the station's network devices
    // in the order of their addresses: the OrbenVOV, the X-series rack.
    EXPECT_TRUE(entries[5].startsWith(QStringLiteral("6 - PELMIRr-GATE"))) << entries[5].toStdString();
    EXPECT_TRUE(entries[8].startsWith(QStringLiteral("9 - TAVRENi-8xLV"))) << entries[8].toStdString();
    EXPECT_TRUE(entries[9].startsWith(QStringLiteral("10 - OrbenVOV"))) << entries[9].toStdString();
    EXPECT_TRUE(entries[10].startsWith(QStringLiteral("11 - PelmirX"))) << entries[10].toStdString();
    EXPECT_TRUE(Dialogs().isEmpty()) << Dialogs().join(QStringLiteral(" | ")).toStdString();
    // The first start pointed the instruments at the station and wrote the settings on closing.
    EXPECT_TRUE(QFile::exists(FDir.filePath(QStringLiteral("Settings.xml"))));
}

TEST_F(E2EProgram, NetworkDevicesGetTheRootPasswordOfTheDeploymentFile)
{
    EXPECT_EQ(network::NetworkDeviceRootPassword(), E2ENetworkDeviceRootPassword);
    FServices.reset();
    EXPECT_EQ(network::NetworkDeviceRootPassword(), QString());
}

} // namespace
} // namespace velmora::e2etests
