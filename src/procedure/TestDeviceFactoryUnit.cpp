// The table of family factory classes and the one entry point that builds a test device.
#include "procedure/TestDeviceFactoryUnit.h"

#include "core/options/CalOptionsUnit.h"
#include "core/runtime/Exception.h"
#include "procedure/CommonTestDeviceUnit.h"
#include "procedure/DeviceModuleUnit.h"

#include <array>

namespace velmora::procedure {

namespace {

// The slots in the order the chain asks them, each named after the family class it holds. The
// two network families tell their units apart only by the calibration mode, and the multimeter
// comes last.
std::array<TTestDeviceFactoryClass, 5> DefaultTestDeviceFactoryClasses()
{
    // Each row holds only a name; both functions stay empty, so the search passes over the row
    // until a family is installed. The rows must keep the order of TTestDeviceFactorySlot, because
    // the slot number is used directly as the index into this array.
    return {TTestDeviceFactoryClass{QStringLiteral("TKVUSBTestDeviceFactory"), {}, {}},
            TTestDeviceFactoryClass{QStringLiteral("TKVECATTestDeviceFactory"), {}, {}},
            TTestDeviceFactoryClass{QStringLiteral("TKVRTTestDeviceFactory"), {}, {}},
            TTestDeviceFactoryClass{QStringLiteral("THighCurrentRTTestDeviceFactory"), {}, {}},
            TTestDeviceFactoryClass{QStringLiteral("TSpecialTestDeviceFactory"), {}, {}}};
}

std::array<TTestDeviceFactoryClass, 5>& TestDeviceFactorySlots()
{
    // Built on the first call, so an installation finds a complete table however early in start-up
    // it runs. Later reads and writes go through the returned reference without a lock, so they
    // have to stay on one thread.
    static std::array<TTestDeviceFactoryClass, 5> factorySlots = DefaultTestDeviceFactoryClasses();
    return factorySlots;
}

} // namespace

TTestDeviceFactory::TTestDeviceFactory() = default;

TTestDeviceFactory::~TTestDeviceFactory() = default;

// Static, so a family hides this function instead of overriding it. The family's own version is
// reached only through TTestDeviceFactoryClass::Of, which binds it at compile time.
bool TTestDeviceFactory::CanBuild(devices::TUnitUnderTest& /*AUUT*/) { return false; }

bool TTestDeviceFactory::SupportsISO17025(const TTestDevice& ADevice) const
{
    if (core::CalOptions().SimulationEnabled())
        return false;
    // One and the same module must meet both conditions; support in one module and a valid
    // calibration in another do not add up. A device without modules gives false.
    for (const auto& module : ADevice.Modules()) {
        if (module->GetSupportsISO17025Calibration() && module->GetISO17025CalibrationValid())
            return true;
    }
    return false;
}

bool TTestDeviceFactory::AttachUnitUnderTest(devices::TUnitUnderTest* AUUT)
{
    // Only the pointer is kept, so the unit must outlive the factory's use of it.
    FUUT = AUUT;
    return true;
}

std::unique_ptr<TTestDevice> TTestDeviceFactory::CreateTestDevice(devices::TUnitUnderTest* AUUT)
{
    AttachUnitUnderTest(AUUT);
    return nullptr;
}

TTestDeviceBuildStatus TTestDeviceFactory::BuildModules(TTestDevice& /*ADevice*/) { return dbsDeviceNotSupported; }

TTestDeviceBuildStatus TTestDeviceFactory::ApplyISO17025Rule(const TTestDevice& ADevice,
                                                             TTestDeviceBuildStatus AStatus) const
{
    // Only a valid build can be turned down here; an earlier failure keeps its own status and
    // therefore its own message.
    if (AStatus == dbsValid && core::CalOptions().ISO17025Calibration().Enabled && !SupportsISO17025(ADevice))
        return dbsISO17025NotSupported;
    return AStatus;
}

void TTestDeviceFactory::GetClasses(std::vector<TTestDeviceFactoryClass>& AList)
{
    const auto& factorySlots = TestDeviceFactorySlots();
    // Appends copies and leaves the existing entries of AList alone, so the caller passes an empty
    // list to get just the table.
    AList.insert(AList.end(), factorySlots.begin(), factorySlots.end());
}

QString TTestDeviceFactory::GetTestDeviceBuildStatusString(TTestDeviceBuildStatus AStatus)
{
    switch (AStatus) {
    case dbsDeviceNotSupported:
        return QStringLiteral("Device not supported.");
    case dbsDeviceNotPresent:
        return QStringLiteral("Device not present.");
    case dbsISO17025NotSupported:
        return QStringLiteral("ISO 17025 calibration not supported.");
    case dbsValid:
        break;
    }
    return QString();
}

std::unique_ptr<TTestDevice> TTestDeviceFactory::CreateAndBuildTestDevice(devices::TUnitUnderTest* AUUT)
{
    if (AUUT == nullptr)
        return nullptr;
    std::vector<TTestDeviceFactoryClass> classes;
    GetClasses(classes);
    // The factory lives only until this function returns, while the device goes on to the caller.
    // A device must therefore keep no pointer to the factory that built it.
    std::unique_ptr<TTestDeviceFactory> factory;
    for (const TTestDeviceFactoryClass& factoryClass : classes) {
        // Calling an empty std::function throws std::bad_function_call, so both members are tested
        // before the recognition test runs. A row with only one of the two is skipped.
        if (factoryClass.CanBuild && factoryClass.Create && factoryClass.CanBuild(*AUUT)) {
            factory = factoryClass.Create();
            break;
        }
    }
    if (!factory)
        return nullptr;
    // This call has to come before BuildModules, since it stores the unit that a family then reads
    // through UUT().
    std::unique_ptr<TTestDevice> device = factory->CreateTestDevice(AUUT);
    if (device) {
        const TTestDeviceBuildStatus status = factory->BuildModules(*device);
        if (status != dbsValid)
            // The device goes with the unwinding, before the caller sees the exception.
            throw core::Exception(GetTestDeviceBuildStatusString(status));
    }
    return device;
}

void TTestDeviceFactory::SetTestDeviceFactoryClass(TTestDeviceFactorySlot ASlot, TTestDeviceFactoryClass AClass)
{
    // The access with at() throws std::out_of_range for a number beyond the five slots.
    TTestDeviceFactoryClass& slot = TestDeviceFactorySlots().at(ASlot);
    // Create alone decides. Without it the slot gets its default row back, including the default
    // name, and the name and CanBuild in AClass are dropped.
    if (AClass.Create)
        slot = std::move(AClass);
    else
        slot = DefaultTestDeviceFactoryClasses().at(ASlot);
}

void TTestDeviceFactory::ResetTestDeviceFactoryClasses() { TestDeviceFactorySlots() = DefaultTestDeviceFactoryClasses(); }

} // namespace velmora::procedure
