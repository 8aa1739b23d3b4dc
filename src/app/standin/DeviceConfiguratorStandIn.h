// STAND-IN for the device identity configurators: a configurator that reads and writes the
// Box, vertical Rack and EtherCAT flags of a device's custom description through its descriptor
// memory, so a simulated device keeps them across a rescan. The device configurator subsystem
// replaces this file.
#pragma once

#include "devices/KVDadezMemoryRecords.h"

#include <functional>
#include <memory>

namespace velmora::devices {
class TKVDadezMemoryModule;
class TUnitUnderTest;
} // namespace velmora::devices

namespace velmora::app {

// Threads: user-interface thread.
class TDeviceConfigurator {
public:
    TDeviceConfigurator() = default;
    virtual ~TDeviceConfigurator();
    TDeviceConfigurator(const TDeviceConfigurator&) = delete;
    TDeviceConfigurator& operator=(const TDeviceConfigurator&) = delete;

    // Reads the custom description of the unit's descriptor memory (none for a unit that is not on
    // a device-layer slave with one).
    virtual void Initialize(devices::TUnitUnderTest* AUnitUnderTest);
    // Forgets the pending changes: the flags read again as Initialize found them.
    void DiscardChanges();

    bool IsBox() const;
    void SetIsBox(bool AValue);
    bool IsRack() const;
    void SetIsRack(bool AValue);
    bool IsEtherCAT() const;
    void SetIsEtherCAT(bool AValue);

    // Writes the changed custom description into the device; true when no error was collected
    // (also when nothing changed). False without a descriptor memory or when Initialize could not
    // read it.
    virtual bool CommitChanges();

private:
    devices::TKVDadezMemoryModule* FMemory = nullptr;
    bool FReadOk = false;
    devices::TRUVARED_CustomDescription FRead{};
    devices::TRUVARED_CustomDescription FPending{};
};

using TDeviceConfiguratorCreateHook = std::function<std::unique_ptr<TDeviceConfigurator>(devices::TUnitUnderTest*)>;

class TDeviceConfiguratorFactory {
public:
    TDeviceConfiguratorFactory() = delete;
    // A new configurator for the unit (the caller owns it): the installed hook's, else the
    // descriptor-memory configurator above.
    static std::unique_ptr<TDeviceConfigurator> CreateDeviceConfigurator(devices::TUnitUnderTest* AUnitUnderTest);
    // Replaces the creation (nullptr restores the default); returns the previous hook.
    static TDeviceConfiguratorCreateHook SetCreateHook(TDeviceConfiguratorCreateHook AHook);
};

} // namespace velmora::app
