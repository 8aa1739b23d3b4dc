/*
 * Edits flags in a device's custom description through two snapshots: FRead, as last read or
 * written, and FPending, which the flag getters and setters work on. Initialize must run first,
 * since it finds the memory module and fills both. CommitChanges writes FPending and makes it the
 * new FRead, while DiscardChanges goes back to FRead. A factory creates the configurators and lets
 * a process-wide hook take over that creation.
 */
#include "app/standin/DeviceConfiguratorStandIn.h"

#include "devices/KVDadezMemoryModule.h"
#include "devices/KVDaqConst.h"
#include "devices/layer/KVDaqInterface.h"
#include "devices/uut/KVInterfaceSlaveUnitUnderTestUnit.h"

#include <mutex>

namespace velmora::app {

namespace {

std::mutex GDeviceConfiguratorHookLock;
TDeviceConfiguratorCreateHook GDeviceConfiguratorHook;

bool DeviceConfiguratorSame(const devices::TRUVARED_CustomDescription& A, const devices::TRUVARED_CustomDescription& B)
{
    // CommitChanges writes only when one of these fields differs. A setter that changed another
    // field would need it added here, or the commit would report true without writing.
    return A.Key == B.Key && A.Version == B.Version && A.CustomValue1 == B.CustomValue1 &&
           A.CustomValue3 == B.CustomValue3 && A.RevisionEcatNumber == B.RevisionEcatNumber;
}

} // namespace

TDeviceConfigurator::~TDeviceConfigurator() = default;

void TDeviceConfigurator::Initialize(devices::TUnitUnderTest* AUnitUnderTest)
{
    // Cleared first, so a second Initialize with null or a unit of another type does not keep the
    // earlier unit's memory; the dynamic_cast gives null in both cases and FReadOk ends false.
    FMemory = nullptr;
    FRead = devices::TRUVARED_CustomDescription{};
    auto* unit = dynamic_cast<devices::TKVInterfaceSlaveUnitUnderTest*>(AUnitUnderTest);
    if (unit && unit->InterfaceSlave())
        FMemory = unit->InterfaceSlave()->MemoryModule();
    FReadOk = FMemory && FMemory->GetCustomDescription(FRead) == devices::DaqResultOk;
    FPending = FRead;
}

void TDeviceConfigurator::DiscardChanges() { FPending = FRead; }

bool TDeviceConfigurator::IsBox() const { return devices::TKVDadezMemoryModule::GetIsBoxProps(FPending); }
void TDeviceConfigurator::SetIsBox(bool AValue) { devices::TKVDadezMemoryModule::SetIsBoxProps(FPending, AValue); }
bool TDeviceConfigurator::IsRack() const { return devices::TKVDadezMemoryModule::GetIsRackProps(FPending); }
void TDeviceConfigurator::SetIsRack(bool AValue) { devices::TKVDadezMemoryModule::SetIsRackProps(FPending, AValue); }
bool TDeviceConfigurator::IsEtherCAT() const { return devices::TKVDadezMemoryModule::GetIsEtherCAT(FPending); }
void TDeviceConfigurator::SetIsEtherCAT(bool AValue)
{
    devices::TKVDadezMemoryModule::SetIsEtherCAT(FPending, AValue);
}

bool TDeviceConfigurator::CommitChanges()
{
    if (!FMemory || !FReadOk)
        return false;
    if (DeviceConfiguratorSame(FPending, FRead))
        return true;
    devices::TRUVARED_CustomDescription written = FPending;
    // A failed write leaves FPending and FRead alone, so the edits can be committed again or
    // discarded.
    if (FMemory->SetCustomDescription(written) != devices::DaqResultOk)
        return false;
    FRead = written;
    FPending = written;
    return true;
}

std::unique_ptr<TDeviceConfigurator> TDeviceConfiguratorFactory::CreateDeviceConfigurator(
    devices::TUnitUnderTest* AUnitUnderTest)
{
    TDeviceConfiguratorCreateHook hook;
    {
        std::lock_guard<std::mutex> lock(GDeviceConfiguratorHookLock);
        // Copied under the lock but called after its release: std::mutex is not recursive, so a
        // hook that called SetCreateHook with the lock held could deadlock.
        hook = GDeviceConfiguratorHook;
    }
    if (hook)
        return hook(AUnitUnderTest);
    return std::make_unique<TDeviceConfigurator>();
}

TDeviceConfiguratorCreateHook TDeviceConfiguratorFactory::SetCreateHook(TDeviceConfiguratorCreateHook AHook)
{
    std::lock_guard<std::mutex> lock(GDeviceConfiguratorHookLock);
    TDeviceConfiguratorCreateHook previous = std::move(GDeviceConfiguratorHook);
    GDeviceConfiguratorHook = std::move(AHook);
    return previous;
}

} // namespace velmora::app
