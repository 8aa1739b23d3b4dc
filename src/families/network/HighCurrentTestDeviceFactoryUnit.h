// The high-current member of the test-device factory chain: a network unit under test while the
// station calibrates in high-current mode. It builds the high-current test device of the powered
// OrbenVOV system with one module per current transducer (module type 37), chosen by the size in
// the transducer's name. The high-current mode offers no ISO 17025 calibration.
//
// Threads: the thread that builds the test device (the user-interface thread).
#pragma once

#include "procedure/TestDeviceFactoryUnit.h"

#include <QString>

#include <cstdint>
#include <memory>

namespace velmora::network {
class TKVRTUnitUnderTest;
}

namespace velmora::procedure {
class TDeviceModule;
}

namespace velmora::families::network {

class THighCurrentRTTestDeviceFactory : public procedure::TTestDeviceFactory {
public:
    // A network unit under test while the options' calibration mode is high-current.
    static bool CanBuild(devices::TUnitUnderTest& AUUT);

    bool AttachUnitUnderTest(devices::TUnitUnderTest* AUUT) override;
    // nullptr without a network unit; core::Exception "Unsupported device." for a sub type other
    // than 1; else the high-current test device.
    std::unique_ptr<procedure::TTestDevice> CreateTestDevice(devices::TUnitUnderTest* AUUT) override;
    // One transducer module per type-37 module ("Module <i+1>", "<i+1>"); a name that gives no
    // size: dbsDeviceNotSupported; a device of another class: dbsDeviceNotPresent; with ISO 17025
    // calibration enabled always dbsISO17025NotSupported.
    procedure::TTestDeviceBuildStatus BuildModules(procedure::TTestDevice& ADevice) override;

private:
    velmora::network::TKVRTUnitUnderTest* FRTUUT = nullptr;
};

// The transducer module for a type-37 module named AModuleName (nullptr when the name gives no
// size): "1000", then "250", then "500" in the name.
std::unique_ptr<procedure::TDeviceModule> CreateDCCTTestModule(const QString& AModuleName,
                                                               devices::TUnitUnderTest* AUUT);

// Puts the factory into the chain's high-current slot.
void InstallHighCurrentRTTestDeviceFactory();

} // namespace velmora::families::network
