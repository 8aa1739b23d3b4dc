/*
 * Picks the configurator for a unit by asking a fixed table of classes in order, and builds
 * configurators or property frames from the row that accepts. The row lookup feeds both
 * configurator creation and the frame class lookup, which in turn feeds frame creation. A
 * replaceable hook, shared by the whole process, stands in front of configurator creation only, so
 * frame lookups still use the table while a hook is set. ChangeModuleHWVersion runs a complete
 * edit on a temporary configurator: bind, load, set, read back and commit.
 */
#include "configurators/DeviceConfiguratorFactoryUnit.h"

#include "configurators/MaroECATDeviceConfiguratorUnit.h"
#include "configurators/MaroRTDeviceConfiguratorUnit.h"
#include "configurators/RuvaREDDeviceConfiguratorUnit.h"

namespace velmora::configurators {

namespace {

TDeviceConfiguratorCreateHook GDeviceConfiguratorCreateHook;

// Builds a table row from the static members of TClass, so a class without a matching Supports or
// GetDeviceFrameClass does not compile. The row keeps the AName pointer, which therefore has to
// outlive the table, as a string literal does.
template <class TClass>
TDeviceConfiguratorClass ConfiguratorClassOf(const char* AName)
{
    // The lambda captures nothing, which lets it convert to the plain function pointer in Create.
    // The outer unique_ptr turns the concrete pointer into one to the base class, as the pointer's
    // return type requires.
    return {AName, &TClass::Supports, [] { return std::unique_ptr<TDeviceConfigurator>(std::make_unique<TClass>()); },
            &TClass::GetDeviceFrameClass};
}

} // namespace

const std::vector<TDeviceConfiguratorClass>& TDeviceConfiguratorFactory::ConfiguratorClasses()
{
    // USB first, then EtherCAT, then network: the order decides when two classes accept a unit.
    static const std::vector<TDeviceConfiguratorClass> classes = {
        ConfiguratorClassOf<TRuvaREDDeviceConfigurator>("TRuvaREDDeviceConfigurator"),
        ConfiguratorClassOf<TMaroECATDeviceConfigurator>("TMaroECATDeviceConfigurator"),
        ConfiguratorClassOf<TMaroRTDeviceConfigurator>("TMaroRTDeviceConfigurator"),
    };
    return classes;
}

// The result points into the static table, so it stays valid between calls and the caller must not
// delete it.
const TDeviceConfiguratorClass* TDeviceConfiguratorFactory::GetDeviceConfiguratorClass(devices::TUnitUnderTest* AUUT)
{
    for (const TDeviceConfiguratorClass& entry : ConfiguratorClasses())
        if (entry.Supports(AUUT))
            return &entry;
    return nullptr;
}

std::unique_ptr<TDeviceConfigurator> TDeviceConfiguratorFactory::CreateDeviceConfigurator(devices::TUnitUnderTest* AUUT)
{
    // A set hook replaces the table completely: Supports is not asked, and whatever the hook
    // returns, null included, goes to the caller.
    if (GDeviceConfiguratorCreateHook)
        return GDeviceConfiguratorCreateHook(AUUT);
    const TDeviceConfiguratorClass* entry = GetDeviceConfiguratorClass(AUUT);
    return entry ? entry->Create() : nullptr;
}

TDeviceFrameClass TDeviceConfiguratorFactory::GetDeviceFrameClass(devices::TUnitUnderTest* AUUT)
{
    const TDeviceConfiguratorClass* entry = GetDeviceConfiguratorClass(AUUT);
    return entry ? entry->FrameClass() : TDeviceFrameClass{};
}

QObject* TDeviceConfiguratorFactory::CreateDeviceFrame(devices::TUnitUnderTest* AUUT)
{
    const TDeviceFrameClass frameClass = GetDeviceFrameClass(AUUT);
    return frameClass.IsEmpty() ? nullptr : frameClass.Create();
}

bool TDeviceConfiguratorFactory::ChangeModuleHWVersion(devices::TUnitUnderTest& AUUT, std::int32_t AModuleIndex,
                                                       const QString& AVersion)
{
    std::unique_ptr<TDeviceConfigurator> configurator = CreateDeviceConfigurator(&AUUT);
    // Initialize checks the unit again through the configurator's own class. For a configurator
    // that came from the hook this is the first such check.
    if (!configurator || !configurator->Initialize(&AUUT))
        return false;
    // Loading has to come before the new version is set, because it reloads every item and clears
    // the change marks, which would discard the edit.
    configurator->DiscardChanges();
    configurator->SetModuleHWVersion(AModuleIndex, AVersion);
    // An invalid version or module index is dropped by the accessor: nothing would be written.
    if (configurator->GetModuleHWVersion(AModuleIndex) != AVersion)
        return false;
    // Unlike the earlier exits, a false from here does not prove that the device is unchanged,
    // since a mere warning also gives false.
    return configurator->CommitChanges();
}

TDeviceConfiguratorCreateHook TDeviceConfiguratorFactory::SetCreateHook(TDeviceConfiguratorCreateHook AHook)
{
    // The old hook is handed back so that a test can reinstall it when it ends.
    TDeviceConfiguratorCreateHook previous = std::move(GDeviceConfiguratorCreateHook);
    GDeviceConfiguratorCreateHook = std::move(AHook);
    return previous;
}

} // namespace velmora::configurators
