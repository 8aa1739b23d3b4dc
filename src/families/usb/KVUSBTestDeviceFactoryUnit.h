// The first family of the engine's factory chain: it takes every unit reached over USB and builds
// its test device: the modular rack as a motherboard and one module per amplifier slot (the class
// by the slot's amplifier module type), the single box as its one module, and a carrier in TEDS or
// current-clamp mode as the adapter or clamp modules of the sensor-adapter classes
// (KVUSBSensorClasses.h). It only chooses classes and fills identity fields; the modules build
// their plans later.
//
// Threads: the thread that builds the test device (the user-interface thread); one build per
// factory object.
#pragma once

#include "families/usb/KVUSBSensorClasses.h"
#include "procedure/TestDeviceFactoryUnit.h"

#include <QString>

#include <cstdint>
#include <memory>

namespace velmora::amplifiers {
class TKVUSBUnitUnderTest;
}

namespace velmora::devices {
class TKVDaqInterfaceSlave;
class TUnitUnderTest;
} // namespace velmora::devices

namespace velmora::procedure {
class TDeviceModule;
}

namespace velmora::families::usb {

class TKVUSBTestDeviceFactory : public procedure::TTestDeviceFactory {
public:
    // A unit of the USB transport (a TKVUSBUnitUnderTest or a descendant); nothing else is asked.
    static bool CanBuild(devices::TUnitUnderTest& AUUT);

    // The inherited attach and CanBuild: the unit and its USB interface slave kept (none when
    // the unit has no USB slave), true; else both links cleared, false.
    bool AttachUnitUnderTest(devices::TUnitUnderTest* AUUT) override;
    // By calibration mode and unit type: the rack's TOrbenTestDevice or the single box's
    // TMaro43TestDevice in normal mode, the TEDS-adapter device in TEDS mode, the current-clamp
    // device in clamp mode. Raises core::Exception "Device not present." when the attach failed
    // and "Device not supported." for any other combination.
    std::unique_ptr<procedure::TTestDevice> CreateTestDevice(devices::TUnitUnderTest* AUUT) override;
    // The modules of the same combination (dbsDeviceNotPresent when the attach failed, dbsValid
    // and no module for any other combination). In normal mode, with ISO 17025 calibration
    // enabled, a device that does not support it gives dbsISO17025NotSupported.
    procedure::TTestDeviceBuildStatus BuildModules(procedure::TTestDevice& ADevice) override;

    amplifiers::TKVUSBUnitUnderTest* USBUUT() const { return FUSBUUT; }
    devices::TKVDaqInterfaceSlave* USBInterfaceSlave() const { return FUSBInterfaceSlave; }

private:
    procedure::TTestDeviceBuildStatus BuildRackModules(procedure::TTestDevice& ADevice);
    procedure::TTestDeviceBuildStatus BuildSingleBoxModules(procedure::TTestDevice& ADevice);
    procedure::TTestDeviceBuildStatus BuildTEDSAdapterModules(procedure::TTestDevice& ADevice);
    procedure::TTestDeviceBuildStatus BuildCurrentClampModules(procedure::TTestDevice& ADevice);

    amplifiers::TKVUSBUnitUnderTest* FUSBUUT = nullptr;
    devices::TKVDaqInterfaceSlave* FUSBInterfaceSlave = nullptr;
};

// The rack module of a slot whose amplifier status has module type AModuleType and hardware major
// version AHWMajorVersion, with the unit under test; a TOrbenEmptyModule for a type without a
// class. Also sets the type's extra field (the analogue-output extension of a type-2 module, the
// increased accuracy of a type-7 module of major version 2).
std::unique_ptr<procedure::TDeviceModule> CreateOrbenSlotModule(std::uint8_t AModuleType, std::int32_t AHWMajorVersion,
                                                                bool AHasAOExtension, devices::TUnitUnderTest* AUUT);

// The sensor-adapter module class for an adapter's model name: the first row of the selection
// table whose text the name contains (case-sensitive); false when none does.
bool FindKVUSBAdapterClass(const QString& AModelName, std::uint8_t& AClass);
// The older adapter line for a model name that contains "JWQ", else the current one.
TModType KVUSBAdapterModType(const QString& AModelName);

// The part of the charge calibration adapter's model name that selects its module class: the model
// code by which the TEDS model knows those adapters (their adapter type row is named so, and the
// catalogue's entries begin with it). Tried after every other adapter name.
inline constexpr const char* ChargeCalibrationAdapterNameText = "QRN-PEL-ADAPTER";

// Puts the factory into the USB slot of the engine's factory chain. The program calls it once at
// start-up, before the first test device is built.
void InstallUSBTestDeviceFactory();

} // namespace velmora::families::usb
