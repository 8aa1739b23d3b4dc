// The first family's three-axis MEMS module on the station: lying flat its axes X and Y see the
// tilt of its sensor in the case, and so do the inclinations the application shows while its
// setup "MEMS_Inclination" is loaded; the angles the module keeps, once they undo the
// inclinations it reports, turn its axes onto the case's.
#include "platform/station/ethercat/SimulatedEthercatSlave.h"
#include "platform/station/ethercat/SimulatedMemsModule.h"
#include "platform/station/ethercat/SimulatedModuleCoefficients.h"

#include "StationFixture.h"

#include <cmath>
#include <cstring>

namespace velmora::platform::station::stationtests {
namespace {

const QString MemsSerial = QStringLiteral("D80000162");

using StationMemsModule = TStationFixture;

TEST_F(StationMemsModule, TheAnglesItKeepsTurnItsAxesOntoTheCase)
{
    TSimulatedSlaveIdentity identity;
    identity.DeviceId = StationMemsDeviceId;
    TSimulatedEthercatSlave slave(identity);
    ASSERT_TRUE(InstallSimulatedCoefficients(slave, 0x0D80000162ULL, 3));
    for (int axis = 0; axis < 3; ++axis)
        EXPECT_EQ(slave.EntryValue(static_cast<std::uint16_t>(0x8040 + axis), 12).size(), 4) << "its angle, factory 0";
    const std::shared_ptr<TStationMemsMount> mount = TStationMemsMount::Mount(*FStation, slave, MemsSerial, {0, 1, 2});
    // An instance after the mount lists the angle channels, visible with the setup loaded.
    StartApp();
    EXPECT_EQ(FApp->ChannelNamed(QStringLiteral("roll")), nullptr) << "only with its setup";
    FApp->LoadSetupFile(QStringLiteral("C:/Setups/MEMS_Inclination.dxd"));
    const auto angle = [this](const char* AName) {
        const TSimulatedChannelPtr channel = FApp->ChannelNamed(QString::fromLatin1(AName));
        EXPECT_NE(channel, nullptr) << AName;
        Advance(50);
        const std::vector<double> values = channel ? Newest(channel, 1) : std::vector<double>{};
        return values.empty() ? std::nan("") : values.front();
    };
    const auto sees = [this](int AAxis) { return FStation->Channel(AAxis).Input().Bus.Dc; };

    // Flat: X and Y see some of the gravity (sin 0.15 degrees is 0.0026), Z nearly all.
    EXPECT_GT(std::fabs(sees(0)), 0.0026);
    EXPECT_GT(std::fabs(sees(1)), 0.0026);
    EXPECT_NEAR(sees(2), 1, 1e-4);
    const double roll = angle("roll");
    const double pitch = angle("pitch");
    EXPECT_GT(std::fabs(roll), 0.1);
    EXPECT_LT(std::fabs(roll), 0.7);
    EXPECT_GT(std::fabs(pitch), 0.1);
    mount->SetGravity({-1, 0, 0});
    const double yaw = angle("yaw");
    EXPECT_GT(std::fabs(yaw), 0.1);
    EXPECT_NEAR(sees(0), -1, 1e-4);

    // The angles as the adjustment writes them: each less the inclination reported.
    const auto keep = [&slave](int AAxis, double AAngle) {
        const float value = static_cast<float>(-AAngle);
        QByteArray bytes(4, '\0');
        std::memcpy(bytes.data(), &value, 4);
        slave.SetEntryValue(static_cast<std::uint16_t>(0x8040 + AAxis), 12, QStringLiteral("Angle"), CoeTypeReal32, bytes);
    };
    keep(0, roll);
    keep(1, pitch);
    keep(2, yaw);
    EXPECT_NEAR(angle("yaw"), 0, 0.005);
    EXPECT_NEAR(sees(1), 0, 1e-4) << "standing on X, Y lies level";
    mount->SetGravity({0, 0, 1});
    EXPECT_NEAR(angle("roll"), 0, 0.005);
    EXPECT_NEAR(angle("pitch"), 0, 0.005);
    EXPECT_NEAR(sees(0), 0, 1e-4);
    EXPECT_NEAR(sees(1), 0, 1e-4);
    mount->Release();
}

} // namespace
} // namespace velmora::platform::station::stationtests
