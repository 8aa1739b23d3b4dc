// The program as main() starts it on the default station: the single box comes first in the main
// window's device list, before the station's two rack devices, its EtherCAT rack and its two
// network devices, the saved ERP session is restored, the database is beside the program, and the
// window closes cleanly.
#include "e2e/E2EFixture.h"

#include "configurators/DeviceConfiguratorFactoryUnit.h"
#include "configurators/MaroRTDeviceConfiguratorUnit.h"
#include "devices/uut/UnitUnderTestControllerUnit.h"
#include "families/network/PelmirXTestDevice.h"
#include "erp/MarokinERP.h"
#include "network/KVRTSshClient.h"
#include "network/KVRTUnitUnderTest.h"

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

// The network configurator as the services' changer meets it: what it was given, and a commit that
// reports AErrors.
class TE2EHWVersionConfigurator : public configurators::TMaroRTDeviceConfigurator {
public:
    TE2EHWVersionConfigurator(QStringList& ALog, QStringList AErrors) : FLog(ALog), FErrors(std::move(AErrors)) {}
    bool Initialize(devices::TUnitUnderTest* AUUT) override
    {
        FLog << QStringLiteral("initialize %1").arg(AUUT != nullptr);
        return true;
    }
    void DiscardChanges() override { FLog << QStringLiteral("load"); }
    QString GetModuleHWVersion(std::int32_t AIndex) const override { return AIndex == FIndex ? FVersion : QString(); }
    void SetModuleHWVersion(std::int32_t AIndex, const QString& AVersion) override
    {
        FLog << QStringLiteral("module %1 %2").arg(AIndex).arg(AVersion);
        FIndex = AIndex;
        FVersion = AVersion;
    }
    void CommitChanges(QStringList& AList) override
    {
        FLog << QStringLiteral("commit");
        AList << FErrors;
    }

private:
    QStringList& FLog;
    QStringList FErrors;
    std::int32_t FIndex = -1;
    QString FVersion;
};

TEST_F(E2EProgram, TheXSeriesHWVersionChangeGoesThroughTheUnitsConfiguratorAndItsCommit)
{
    ASSERT_TRUE(families::network::PelmirXHWVersionChanger());
    network::TKVRTUnitUnderTest unit;
    for (const bool fails : {false, true}) {
        SCOPED_TRACE(fails);
        QStringList log;
        std::vector<devices::TUnitUnderTest*> asked;
        const configurators::TDeviceConfiguratorCreateHook previous = configurators::TDeviceConfiguratorFactory::SetCreateHook(
            [&](devices::TUnitUnderTest* AUUT) -> std::unique_ptr<configurators::TDeviceConfigurator> {
                asked.push_back(AUUT);
                return std::make_unique<TE2EHWVersionConfigurator>(
                    log, fails ? QStringList{QStringLiteral("ERROR: Failed to write hardware version for module 3, 1")}
                               : QStringList{});
            });
        EXPECT_EQ(families::network::PelmirXHWVersionChanger()(unit, 3, QStringLiteral("2.3.0.0")), !fails);
        configurators::TDeviceConfiguratorFactory::SetCreateHook(previous);
        EXPECT_EQ(asked, std::vector<devices::TUnitUnderTest*>{&unit});
        EXPECT_EQ(log, (QStringList{QStringLiteral("initialize 1"), QStringLiteral("load"), QStringLiteral("module 3 2.3.0.0"),
                                    QStringLiteral("commit")}));
    }
    // The services take their changer with them.
    FServices.reset();
    EXPECT_FALSE(families::network::PelmirXHWVersionChanger());
}

} // namespace
} // namespace velmora::e2etests
