// The first family's three-axis MEMS module: its axes read the gravity its case sees through its
// tilted sensor; its inclinations are the application's angle channels.
#include "platform/station/ethercat/SimulatedMemsModule.h"

#include "platform/station/Station.h"
#include "platform/station/StationHiddenErrors.h"
#include "platform/station/daqapp/SimulatedMarokin.h"
#include "platform/station/ethercat/SimulatedEthercatSlave.h"
#include "platform/station/ethercat/SimulatedModuleCoefficients.h"

#include <cmath>
#include <cstring>
#include <numbers>

namespace velmora::platform::station {

namespace {

// The application's setup that shows the module's inclinations, and its channels by axis.
constexpr const char* StationMemsSetupName = "MEMS_Inclination";
constexpr const char* StationMemsAngleChannels[] = {"roll", "pitch", "yaw"};

// An angle channel: what the module reports about its axis while the application reads it.
class TStationMemsAngleSignal : public IChannelSignal {
public:
    TStationMemsAngleSignal(std::weak_ptr<const TStationMemsMount> AMount, int AAxis) : FMount(std::move(AMount)), FAxis(AAxis) {}
    double SampleAt(std::int64_t, double) override
    {
        const std::shared_ptr<const TStationMemsMount> mount = FMount.lock();
        return mount ? mount->Inclination(FAxis) : 0.0;
    }

private:
    std::weak_ptr<const TStationMemsMount> FMount;
    int FAxis;
};

double StationMemsRadians(double ADegrees) { return ADegrees * std::numbers::pi / 180; }
double StationMemsDegrees(double ARadians) { return ARadians * 180 / std::numbers::pi; }

} // namespace

double StationMemsTilt(const QString& ASerial, int AAxis)
{
    // A seeded gain error (0.1 % to 0.4 % either way) at places no rack channel's errors use.
    return StationHiddenErrors(ASerial, 0x1C00 + AAxis).GainError * 150;
}

std::shared_ptr<TStationMemsMount> TStationMemsMount::Mount(TStation& AStation, TSimulatedEthercatSlave& ASlave,
                                                            const QString& ASerial, const std::vector<std::int32_t>& AInputs)
{
    std::shared_ptr<TStationMemsMount> mount(new TStationMemsMount(AStation, ASlave, ASerial, AInputs));
    const std::weak_ptr<const TStationMemsMount> weak = mount;
    AStation.AddAppCreatedHook([weak](TSimulatedMarokin& AApp) {
        if (weak.expired())
            return;
        for (int axis = 0; axis < 3; ++axis) {
            const TSimulatedChannelPtr channel =
                AApp.AddChannel(daqapp::cgMath, QString::fromLatin1(StationMemsAngleChannels[axis]), QString());
            channel->SetSetup(QString::fromLatin1(StationMemsSetupName));
            channel->SetSignal(std::make_shared<TStationMemsAngleSignal>(weak, axis));
        }
    });
    return mount;
}

TStationMemsMount::TStationMemsMount(TStation& AStation, TSimulatedEthercatSlave& ASlave, const QString& ASerial,
                                     std::vector<std::int32_t> AInputs)
    : FStation(AStation), FSlave(&ASlave), FInputs(std::move(AInputs))
{
    for (int axis = 0; axis < 3; ++axis)
        FTilt[std::size_t(axis)] = StationMemsTilt(ASerial, axis);
    // Its inputs hang on no board channel: they read the gravity alone.
    for (const std::int32_t input : FInputs)
        FStation.Routing().SetBoardChannel(input, -1);
    FListener = ASlave.StoreListeners().Add([this](std::uint16_t AIndex) {
        if (AIndex >= 0x8040 && AIndex < 0x8043)
            FollowAngles();
    });
    FollowAngles();
}

TStationMemsMount::~TStationMemsMount() { Release(); }

std::array<double, 3> TStationMemsMount::SensedGravityLocked(const std::array<double, 3>& AGravity) const
{
    // Turned about X, then Y, then Z.
    const auto turn = [](std::array<double, 3> g, const std::array<double, 3>& ADegrees) {
        const double x = StationMemsRadians(ADegrees[0]);
        const double y = StationMemsRadians(ADegrees[1]);
        const double z = StationMemsRadians(ADegrees[2]);
        g = {g[0], std::cos(x) * g[1] - std::sin(x) * g[2], std::sin(x) * g[1] + std::cos(x) * g[2]};
        g = {std::cos(y) * g[0] + std::sin(y) * g[2], g[1], -std::sin(y) * g[0] + std::cos(y) * g[2]};
        return std::array<double, 3>{std::cos(z) * g[0] - std::sin(z) * g[1], std::sin(z) * g[0] + std::cos(z) * g[1], g[2]};
    };
    // An inclination reads less by the angle a turn about its axis adds: the firmware turns back
    // by minus the angle it keeps.
    return turn(turn(AGravity, FTilt), {-FAngles[0], -FAngles[1], -FAngles[2]});
}

void TStationMemsMount::FollowAngles()
{
    std::array<double, 3> angles{};
    {
        std::lock_guard lock(FLock);
        if (FSlave == nullptr)
            return;
        TSimulatedCoefficientLayout layout;
        if (SimulatedCoefficientLayout(FSlave->Identity().DeviceId, layout) && layout.AngleSub != 0)
            for (int axis = 0; axis < 3; ++axis) {
                const QByteArray bytes = FSlave->EntryValue(static_cast<std::uint16_t>(0x8040 + axis), layout.AngleSub);
                float kept = 0;
                if (bytes.size() == 4)
                    std::memcpy(&kept, bytes.constData(), 4);
                angles[std::size_t(axis)] = std::isfinite(kept) ? double(kept) : 0.0;
            }
        FAngles = angles;
    }
    FeedAxes();
}

void TStationMemsMount::FeedAxes()
{
    std::array<double, 3> sensed{};
    {
        std::lock_guard lock(FLock);
        sensed = SensedGravityLocked(FGravity);
    }
    for (std::size_t axis = 0; axis < FInputs.size() && axis < sensed.size(); ++axis) {
        TStationChannelInput input;
        input.Kind = sikCalibrator;
        input.Bus.Dc = sensed[axis];
        FStation.Routing().SetExternalInput(FInputs[axis], input);
    }
}

void TStationMemsMount::SetGravity(const std::array<double, 3>& AGravity)
{
    {
        std::lock_guard lock(FLock);
        FGravity = AGravity;
    }
    FeedAxes();
}

double TStationMemsMount::Inclination(int AAxis) const
{
    std::lock_guard lock(FLock);
    if (AAxis < 0 || AAxis > 2)
        return 0;
    const std::array<double, 3> g = SensedGravityLocked(FGravity);
    // Roll and pitch lying flat, yaw standing on X.
    const double angle = AAxis == 0   ? std::atan2(g[1], g[2])
                         : AAxis == 1 ? std::atan2(-g[0], std::hypot(g[1], g[2]))
                                      : std::atan2(g[1], -g[0]);
    return StationMemsDegrees(angle);
}

void TStationMemsMount::Release()
{
    TSimulatedEthercatSlave* slave = nullptr;
    {
        std::lock_guard lock(FLock);
        slave = FSlave;
        FSlave = nullptr;
    }
    if (slave != nullptr)
        slave->StoreListeners().Remove(FListener);
}

} // namespace velmora::platform::station
