// The multimeter's factory: one row of the chain, the last.
#include "families/adapters/SpecialTestDeviceFactoryUnit.h"

#include "families/adapters/DMMUnitUnderTestUnit.h"
#include "families/adapters/SpecialTestDeviceUnit.h"

#include "core/runtime/Exception.h"

namespace velmora::families::adapters {

// Recognises the multimeter unit by its class and builds a test device with a single module for
// it. Attaching keeps the typed unit pointer, and creating the device and building its modules
// both work from that pointer, so neither yields anything until a multimeter unit has been
// attached. Installation registers the class under the chain's multimeter slot.
bool TSpecialTestDeviceFactory::CanBuild(devices::TUnitUnderTest& AUUT)
{
    return dynamic_cast<TDMMUnitUnderTest*>(&AUUT) != nullptr;
}

bool TSpecialTestDeviceFactory::AttachUnitUnderTest(devices::TUnitUnderTest* AUUT)
{
    const bool attached = procedure::TTestDeviceFactory::AttachUnitUnderTest(AUUT);
    // Each attach overwrites the pointer, so a null unit, a unit of another class or a refused
    // inherited attach clears the one kept before.
    FSpecialUUT = attached && AUUT != nullptr && CanBuild(*AUUT) ? dynamic_cast<TDMMUnitUnderTest*>(AUUT) : nullptr;
    return FSpecialUUT != nullptr;
}

std::unique_ptr<procedure::TTestDevice> TSpecialTestDeviceFactory::CreateTestDevice(devices::TUnitUnderTest* AUUT)
{
    procedure::TTestDeviceFactory::CreateTestDevice(AUUT);
    if (FSpecialUUT == nullptr)
        return nullptr;
    if (FSpecialUUT->DeviceId() != 0)
        throw core::Exception(QStringLiteral("Unsupported device."));
    return std::make_unique<TDMMTestDevice>(FSpecialUUT);
}

procedure::TTestDeviceBuildStatus TSpecialTestDeviceFactory::BuildModules(procedure::TTestDevice& ADevice)
{
    if (dynamic_cast<TDMMTestDevice*>(&ADevice) == nullptr || FSpecialUUT == nullptr)
        return procedure::dbsDeviceNotPresent;
    // The status turns valid only after the module is added. For a device id other than 0 no
    // module is added, but the channel count and the ISO rule below still run.
    procedure::TTestDeviceBuildStatus status = procedure::dbsDeviceNotSupported;
    if (FSpecialUUT->DeviceId() == 0) {
        auto module = std::make_unique<TDMMTestDeviceModule>(FSpecialUUT);
        module->SetShortIdx(QStringLiteral("DMM"));
        module->SetLongIdx(QStringLiteral("Multimeter"));
        module->SetModuleName(FSpecialUUT->DeviceName());
        module->SetDeviceName(FSpecialUUT->DeviceName());
        module->DeviceIndex = FSpecialUUT->DeviceIndex();
        // The move hands the module to the device and leaves the local pointer empty, so its names
        // and index have to be set before this.
        ADevice.AddModule(std::move(module));
        status = procedure::dbsValid;
    }
    ADevice.SetNoOfAIChannels(FSpecialUUT->ChannelsCount().AICount());
    return ApplyISO17025Rule(ADevice, status);
}

void InstallSpecialTestDeviceFactory()
{
    procedure::TTestDeviceFactory::SetTestDeviceFactoryClass(
        procedure::tfsMultimeter,
        procedure::TTestDeviceFactoryClass::Of<TSpecialTestDeviceFactory>(QStringLiteral("TSpecialTestDeviceFactory")));
}

} // namespace velmora::families::adapters
