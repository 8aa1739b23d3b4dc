// The choice of the configurator class for a unit under test: a table of classes asked in order,
// the first whose Supports accepts the unit serves it.
#pragma once

#include "configurators/DeviceConfiguratorUnit.h"

#include <functional>
#include <memory>
#include <vector>

namespace velmora::configurators {

// One configurator class: whether it serves a unit, its constructor and its property frame.
struct TDeviceConfiguratorClass {
    const char* Name = nullptr;
    bool (*Supports)(devices::TUnitUnderTest*) = nullptr;
    std::unique_ptr<TDeviceConfigurator> (*Create)() = nullptr;
    TDeviceFrameClass (*FrameClass)() = nullptr;
};

using TDeviceConfiguratorCreateHook = std::function<std::unique_ptr<TDeviceConfigurator>(devices::TUnitUnderTest*)>;

// Threads: user-interface thread only. No state of its own beyond the test hook.
class TDeviceConfiguratorFactory {
public:
    TDeviceConfiguratorFactory() = delete;
    // The classes in the order they are asked.
    static const std::vector<TDeviceConfiguratorClass>& ConfiguratorClasses();
    // The first class that serves AUUT, or nullptr.
    static const TDeviceConfiguratorClass* GetDeviceConfiguratorClass(devices::TUnitUnderTest* AUUT);
    // A new configurator of that class, created but not initialised (the caller owns it), or nullptr.
    static std::unique_ptr<TDeviceConfigurator> CreateDeviceConfigurator(devices::TUnitUnderTest* AUUT);
    // The property frame class of that configurator class; empty when no class serves AUUT.
    static TDeviceFrameClass GetDeviceFrameClass(devices::TUnitUnderTest* AUUT);
    // A new property frame of that class without owner (the caller owns it), or nullptr.
    static QObject* CreateDeviceFrame(devices::TUnitUnderTest* AUUT);
    // Changes the hardware version of AUUT's module AModuleIndex to AVersion through a new
    // configurator of AUUT and commits it (the commit ends with the configurator's reload). True only
    // when a class serves AUUT, its write accessor took the version and the commit reported nothing.
    static bool ChangeModuleHWVersion(devices::TUnitUnderTest& AUUT, std::int32_t AModuleIndex, const QString& AVersion);
    // Tests: replaces the creation (an empty hook restores the table); returns the previous hook.
    static TDeviceConfiguratorCreateHook SetCreateHook(TDeviceConfiguratorCreateHook AHook);
};

} // namespace velmora::configurators
