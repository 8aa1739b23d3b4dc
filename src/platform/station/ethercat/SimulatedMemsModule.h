// The first family's three-axis MEMS module on the station's rack: its axes X, Y and Z are
// inputs of their own, not on the test board. They read the gravity the module's case sees (in g)
// as the operator has it lie, through its sensor, which sits in the case turned by a small hidden
// tilt about each axis, reads some 2 % low on each of its ranges (2.048, 4.096 and 8.192 g) and
// errs by a hidden gain and offset per axis and range (SimulatedRackInputs.h), each corrected by
// the pair the module keeps for it (offsets in counts of the range's 20-bit scale). Its firmware
// turns what the sensor sees back by the angle it keeps for each axis (an inclination of the case
// about that axis less its angle), so with the angles that undo its tilt its axes are the case's.
// It reports its inclination about each axis (roll in the case's flat position, pitch, and yaw
// standing on X) from that turned gravity; while the DAQ application's setup "MEMS_Inclination"
// is loaded the application shows them as the channels "roll", "pitch" and "yaw".
// Threads: made and dropped on the station builder's thread while the program does not run; the
// operator's orientation is set on any thread, the angles follow the module's dictionary on the
// writer's thread; the application's angle channels are read on its callers' threads.
#pragma once

#include <QString>

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace velmora::platform::station {

class TStation;
class TSimulatedEthercatSlave;

// The module's device id, as its EtherCAT identity reports it.
inline constexpr std::uint32_t StationMemsDeviceId = 162;

// How the sensor reads its input on every range before its gains undo it.
inline constexpr double StationMemsSensitivity = 0.98;

// The hidden tilt of the module's sensor in its case about axis AAxis (degrees: 0.15 to 0.6 either
// way), fixed by the serial number.
double StationMemsTilt(const QString& ASerial, int AAxis);

class TStationMemsMount : public std::enable_shared_from_this<TStationMemsMount> {
public:
    // The module ASlave (serial number ASerial) whose axes are the station inputs AInputs (X, Y,
    // Z), lying flat (Z up). Adds the angle channels to every application instance created after.
    static std::shared_ptr<TStationMemsMount> Mount(TStation& AStation, TSimulatedEthercatSlave& ASlave, const QString& ASerial,
                                                    const std::vector<std::int32_t>& AInputs);
    TStationMemsMount(const TStationMemsMount&) = delete;
    TStationMemsMount& operator=(const TStationMemsMount&) = delete;

    // The operator lays the module so that its case sees the gravity AGravity along its axes X, Y
    // and Z (g; (0, 0, 1): flat, (-1, 0, 0): standing on X). Takes effect at once.
    void SetGravity(const std::array<double, 3>& AGravity);
    // The inclination (degrees) the module reports about axis AAxis now: of the gravity its
    // sensor sees, turned back by the angles it keeps.
    double Inclination(int AAxis) const;
    // The slave goes (the rack stops): the mount no longer follows its angles.
    void Release();
    ~TStationMemsMount();

private:
    TStationMemsMount(TStation& AStation, TSimulatedEthercatSlave& ASlave, const QString& ASerial,
                      std::vector<std::int32_t> AInputs);
    // The gravity along the module's axes for the case's AGravity: turned by the sensor's tilts,
    // then back by the angles the module keeps. Called with FLock held.
    std::array<double, 3> SensedGravityLocked(const std::array<double, 3>& AGravity) const;
    // Reads the angles the module keeps and feeds its axes what they see.
    void FollowAngles();
    void FeedAxes();

    TStation& FStation;
    mutable std::mutex FLock;
    TSimulatedEthercatSlave* FSlave;
    std::vector<std::int32_t> FInputs;
    std::array<double, 3> FTilt{};
    std::array<double, 3> FAngles{};
    std::array<double, 3> FGravity{0, 0, 1};
    int FListener = 0;
};

} // namespace velmora::platform::station
