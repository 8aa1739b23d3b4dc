// The network member of the test-device factory chain: a network unit under test while the station
// calibrates in standard mode. It builds the OrbenVOV test device (sub types 0, 1, 2: the
// motherboard, the variable-trigger module "VTC" when the unit has variable triggers, then one
// module per unit module of a known type) or the X-series rack's test device (sub types 100, 101,
// 106: one module per unit module of a known type, no motherboard). Modules of other types get no
// object; the build stays valid.
//
// Threads: the thread that builds the test device (the user-interface thread).
#pragma once

#include "procedure/TestDeviceFactoryUnit.h"

#include <memory>

namespace velmora::network {
class TKVRTUnitUnderTest;
}

namespace velmora::families::network {

class TKVRTTestDeviceFactory : public procedure::TTestDeviceFactory {
public:
    // A network unit under test (of any sub type) while the options' calibration mode is standard.
    static bool CanBuild(devices::TUnitUnderTest& AUUT);

    bool AttachUnitUnderTest(devices::TUnitUnderTest* AUUT) override;
    // nullptr without an attached network unit; the OrbenVOV test device for sub types 0, 1 and 2,
    // the X-series one for 100, 101 and 106; core::Exception "Unsupported device." for any other.
    std::unique_ptr<procedure::TTestDevice> CreateTestDevice(devices::TUnitUnderTest* AUUT) override;
    // The OrbenVOV or the X plan by the device's class (dbsDeviceNotPresent for another class),
    // then the ISO 17025 rule of a valid build.
    procedure::TTestDeviceBuildStatus BuildModules(procedure::TTestDevice& ADevice) override;

private:
    velmora::network::TKVRTUnitUnderTest* FRTUUT = nullptr;
};

// Puts the factory into the chain's network slot.
void InstallKVRTTestDeviceFactory();

} // namespace velmora::families::network
