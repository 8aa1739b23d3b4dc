// STAND-IN: the OrbenVOV part of the network test-device factory.
#include "families/network/standin/KVRTTestDeviceFactory.h"

#include "families/network/OrbenVovMotherboard.h"
#include "families/network/OrbenVovSensorModules.h"
#include "families/network/OrbenVovTestDevice.h"
#include "families/network/OrbenVovVariableTriggerModule.h"
#include "families/network/OrbenVovVoltageModules.h"

#include "core/options/CalOptionsUnit.h"
#include "core/runtime/Exception.h"
#include "devices/uut/UnitUnderTestUnit.h"
#include "network/KVRTUnitUnderTest.h"

namespace velmora::families::network {

namespace {

bool IsOrbenVovSubType(std::int32_t ASubType) { return ASubType >= 0 && ASubType <= 2; }

} // namespace

bool TKVRTTestDeviceFactory::CanBuild(devices::TUnitUnderTest& AUUT)
{
    return dynamic_cast<velmora::network::TKVRTUnitUnderTest*>(&AUUT) != nullptr
           && core::CalOptions().CalibrationMode() == core::cmStandard;
}

bool TKVRTTestDeviceFactory::AttachUnitUnderTest(devices::TUnitUnderTest* AUUT)
{
    procedure::TTestDeviceFactory::AttachUnitUnderTest(AUUT);
    // The null check comes first, so CanBuild never gets a null reference, and its dynamic_cast
    // has already proved the type the static_cast relies on. A refused unit resets FRTUUT to
    // nullptr, so an earlier unit cannot stay attached.
    FRTUUT = AUUT != nullptr && CanBuild(*AUUT) ? static_cast<velmora::network::TKVRTUnitUnderTest*>(AUUT) : nullptr;
    return FRTUUT != nullptr;
}

std::unique_ptr<procedure::TTestDevice> TKVRTTestDeviceFactory::CreateTestDevice(devices::TUnitUnderTest* AUUT)
{
    // The base call's result is dropped. From here on FRTUUT decides, not AUUT, so a unit that
    // CanBuild refused ends in the first exception.
    procedure::TTestDeviceFactory::CreateTestDevice(AUUT);
    if (FRTUUT == nullptr)
        throw core::Exception(QStringLiteral("Device not present."));
    if (!IsOrbenVovSubType(FRTUUT->SubType()))
        throw core::Exception(QStringLiteral("Device not supported."));
    return std::make_unique<TOrbenVovTestDevice>(FRTUUT);
}

std::unique_ptr<procedure::TDeviceModule> CreateOrbenVovSlotModule(std::int32_t AModuleType, std::int32_t ASubType,
                                                                   devices::TUnitUnderTest* AUUT)
{
    switch (AModuleType) {
    case 35:
        return std::make_unique<TOrbenVovLVModule>(AUUT);
    case 36:
        // The sub type matters for this module type alone: 36 gives the powered HV class on sub
        // type 1 and the plain HV class on 0 and 2.
        if (ASubType == 1)
            return std::make_unique<TOrbenVovPwrHVModule>(AUUT);
        return std::make_unique<TOrbenVovHVModule>(AUUT);
    case 39:
        return std::make_unique<TOrbenVovACCModule>(AUUT);
    case 41:
        return std::make_unique<TOrbenVovUNIModule>(AUUT);
    case 43:
        return std::make_unique<TOrbenVovCHGModule>(AUUT);
    default:
        // An unknown type is no error: BuildModules skips the slot and goes on.
        return nullptr;
    }
}

// Relies on FRTUUT from AttachUnitUnderTest and on a device of the class CreateTestDevice makes.
// Failures are reported as a status, not thrown, and both checks come before the first AddModule,
// so a refused device is left unchanged.
procedure::TTestDeviceBuildStatus TKVRTTestDeviceFactory::BuildModules(procedure::TTestDevice& ADevice)
{
    if (FRTUUT == nullptr)
        return procedure::dbsDeviceNotPresent;
    auto* device = dynamic_cast<TOrbenVovTestDevice*>(&ADevice);
    if (device == nullptr)
        return procedure::dbsDeviceNotSupported;
    auto motherboard = std::make_unique<TOrbenVovMotherboard>(FRTUUT);
    motherboard->SetShortIdx(QStringLiteral("M"));
    motherboard->SetLongIdx(QStringLiteral("Motherboard"));
    // Slot modules are numbered from 0, so -1 marks a module that sits in no slot. The
    // variable-trigger module uses the same value.
    motherboard->SetModuleIndex(-1);
    motherboard->DeviceIndex = FRTUUT->DeviceIndex();
    motherboard->SetDeviceName(FRTUUT->DeviceName());
    motherboard->SetModuleName(FRTUUT->DeviceName());
    // AddModule takes over ownership and leaves the local pointer empty, so every property has to
    // be set before this call.
    device->AddModule(std::move(motherboard));
    if (FRTUUT->Properties().HasVariableTriggers()) {
        auto triggers = std::make_unique<TOrbenVovVariableTriggerTestModule>(FRTUUT);
        triggers->SetShortIdx(QStringLiteral("VTC"));
        triggers->SetLongIdx(QStringLiteral("Variable triggers"));
        triggers->SetModuleName(QStringLiteral("VOV-8xCNT"));
        triggers->SetModuleIndex(-1);
        triggers->DeviceIndex = FRTUUT->DeviceIndex();
        triggers->SetDeviceName(FRTUUT->DeviceName());
        device->AddModule(std::move(triggers));
    }
    const std::int32_t subType = FRTUUT->SubType();
    devices::TUnitUnderTestModuleList& slots = FRTUUT->Modules();
    // The index follows the slot position, not the number of modules built. With slot 0 empty and
    // an LV module in slot 1, the LV module gets index 1, short index "2" and long index "Module
    // 2".
    for (std::int32_t i = 0; i < slots.Count(); ++i) {
        devices::TUnitUnderTestModule* slot = slots.GetModule(i);
        if (slot == nullptr)
            continue;
        std::unique_ptr<procedure::TDeviceModule> module = CreateOrbenVovSlotModule(slot->ModuleType(), subType, FRTUUT);
        if (!module)
            continue;
        module->SetModuleIndex(i);
        module->SetShortIdx(QString::number(i + 1));
        module->SetLongIdx(QStringLiteral("Module %1").arg(i + 1));
        // DeviceIndex belongs to TMarokinTestModule, so a module of another class is added without
        // one.
        if (auto* marokin = dynamic_cast<procedure::TMarokinTestModule*>(module.get()))
            marokin->DeviceIndex = FRTUUT->DeviceIndex();
        module->SetDeviceName(FRTUUT->DeviceName());
        module->SetModuleName(slot->ModuleName());
        device->AddModule(std::move(module));
    }
    // The build itself ends as dbsValid, but the status returned is the one ApplyISO17025Rule
    // gives back for it.
    return ApplyISO17025Rule(ADevice, procedure::dbsValid);
}

void InstallKVRTTestDeviceFactory()
{
    procedure::TTestDeviceFactory::SetTestDeviceFactoryClass(
        procedure::tfsNetwork,
        procedure::TTestDeviceFactoryClass::Of<TKVRTTestDeviceFactory>(QStringLiteral("TKVRTTestDeviceFactory")));
}

} // namespace velmora::families::network
