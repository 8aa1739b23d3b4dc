// The last member of the test-device factory chain: the laboratory multimeter as unit under
// test, in either calibration mode. It builds the multimeter's test device with its one module.
//
// Threads: the thread that builds the test device (the user-interface thread).
#pragma once

#include "procedure/TestDeviceFactoryUnit.h"

#include <memory>

namespace velmora::families::adapters {

class TDMMUnitUnderTest;

class TSpecialTestDeviceFactory : public procedure::TTestDeviceFactory {
public:
    // The unit is the multimeter, whatever the calibration mode.
    static bool CanBuild(devices::TUnitUnderTest& AUUT);

    // The inherited attach and CanBuild; the multimeter unit is kept (else none).
    bool AttachUnitUnderTest(devices::TUnitUnderTest* AUUT) override;
    // nullptr without a multimeter unit; core::Exception "Unsupported device." for a device id
    // other than 0; else the multimeter's test device.
    std::unique_ptr<procedure::TTestDevice> CreateTestDevice(devices::TUnitUnderTest* AUUT) override;
    // The multimeter module ("DMM", "Multimeter") for device id 0, else dbsDeviceNotSupported;
    // dbsDeviceNotPresent for a device of another class; then the ISO 17025 rule (the module
    // offers no ISO 17025 calibration).
    procedure::TTestDeviceBuildStatus BuildModules(procedure::TTestDevice& ADevice) override;

private:
    TDMMUnitUnderTest* FSpecialUUT = nullptr;
};

// Puts the factory into the chain's multimeter slot.
void InstallSpecialTestDeviceFactory();

} // namespace velmora::families::adapters
