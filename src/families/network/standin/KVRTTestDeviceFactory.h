// STAND-IN: the network test-device factory, reduced to the OrbenVOV systems. It takes a network
// unit under test in the standard calibration mode and builds the OrbenVOV test device with the
// motherboard first, the variable-trigger module ("VTC") when the unit reports variable
// triggers, and then one module per unit-module slot, chosen by the slot's module type (35 LV, 36
// HV or powered HV on sub type 1, 39 ACC, 41 UNI, 43 CHG; other types are skipped). The X-series
// devices are not built yet; the full factory replaces this one.
//
// Threads: the thread that builds the test device (the user-interface thread).
#pragma once

#include "procedure/TestDeviceFactoryUnit.h"

#include <cstdint>
#include <memory>

namespace velmora::network {
class TKVRTUnitUnderTest;
}

namespace velmora::procedure {
class TDeviceModule;
}

namespace velmora::families::network {

class TKVRTTestDeviceFactory : public procedure::TTestDeviceFactory {
public:
    // A network unit under test (of any sub type) while the options' calibration mode is standard.
    static bool CanBuild(devices::TUnitUnderTest& AUUT);

    bool AttachUnitUnderTest(devices::TUnitUnderTest* AUUT) override;
    // The OrbenVOV test device for sub types 0, 1 and 2; core::Exception "Device not present."
    // without a unit, "Device not supported." for any other sub type.
    std::unique_ptr<procedure::TTestDevice> CreateTestDevice(devices::TUnitUnderTest* AUUT) override;
    procedure::TTestDeviceBuildStatus BuildModules(procedure::TTestDevice& ADevice) override;

private:
    velmora::network::TKVRTUnitUnderTest* FRTUUT = nullptr;
};

// The OrbenVOV module class of a unit-module type (nullptr for a type without one).
std::unique_ptr<procedure::TDeviceModule> CreateOrbenVovSlotModule(std::int32_t AModuleType, std::int32_t ASubType,
                                                                   devices::TUnitUnderTest* AUUT);

// Puts the factory into the chain's network slot.
void InstallKVRTTestDeviceFactory();

} // namespace velmora::families::network
