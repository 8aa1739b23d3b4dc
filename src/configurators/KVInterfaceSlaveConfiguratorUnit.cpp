/*
 * Finds the interface slave behind a unit under test by casting the unit to its interface-slave
 * type, and keeps that pointer once the base class has accepted the unit. The HS and HD answers
 * are worked out from the kept slave on each call and are false while none is bound.
 */
#include "configurators/KVInterfaceSlaveConfiguratorUnit.h"

#include "amplifiers/KVAmplModule.h"
#include "devices/layer/KVDaqInterface.h"
#include "devices/uut/KVInterfaceSlaveUnitUnderTestUnit.h"

namespace velmora::configurators {

devices::TKVDaqInterfaceSlave* TKVInterfaceSlaveConfigurator::GetUUTInterfaceSlave(devices::TUnitUnderTest* AUUT)
{
    auto* unit = dynamic_cast<devices::TKVInterfaceSlaveUnitUnderTest*>(AUUT);
    return unit ? unit->InterfaceSlave() : nullptr;
}

std::int32_t TKVInterfaceSlaveConfigurator::GetUUTDeviceID(devices::TUnitUnderTest* AUUT)
{
    devices::TKVDaqInterfaceSlave* slave = AUUT ? GetUUTInterfaceSlave(AUUT) : nullptr;
    return slave ? slave->DeviceID() : 0;
}

bool TKVInterfaceSlaveConfigurator::Initialize(devices::TUnitUnderTest* AUUT)
{
    const bool supported = TDeviceConfigurator::Initialize(AUUT);
    if (supported)
        FSlave = GetUUTInterfaceSlave(AUUT);
    return supported;
}

bool TKVInterfaceSlaveConfigurator::GetIsHSDevice() const { return FSlave && FSlave->DeviceID() == 7; }

bool TKVInterfaceSlaveConfigurator::GetIsHDDevice() const
{
    if (!FSlave)
        return false;
    const std::int32_t id = FSlave->DeviceID();
    if (id != 4 && id != 200)
        return false;
    // The id alone does not decide: id 4 without a TKVAmplModule, or with one whose IsHD is false,
    // answers false.
    auto* bus = dynamic_cast<amplifiers::TKVAmplModule*>(FSlave->AmplModule());
    return bus && bus->IsHD();
}

} // namespace velmora::configurators
