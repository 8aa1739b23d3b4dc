// STAND-IN for the front-panel pictures of the USB devices: the data each picture is built from
// (which picture, its slice position, its modules), without drawing anything. The configurator
// subsystem replaces this file with the real previews.
#pragma once

#include "devices/uut/standin/DevicePreviewStandIn.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace velmora::devices {

// The picture of a sensor-interface adapter.
class TKVIDevicePreview : public TDevicePreview {
public:
    ~TKVIDevicePreview() override;
};

// The picture of the compact two-channel device.
class TKVMK43DevicePreview : public TDevicePreview {
public:
    ~TKVMK43DevicePreview() override;
};

// One module slot of a modular device's picture.
class TKVOrbenModulePreview {
public:
    std::int32_t Index = 0;
    std::int32_t ModuleType = 0;
    std::int32_t SubModuleType = 0;
    bool IsHD = false;
};

// The pictures of the modular devices: their modules in slot order.
class TKVOrbenPreviewBase : public TDevicePreview {
public:
    ~TKVOrbenPreviewBase() override;
    bool IsHD = false;
    std::vector<std::unique_ptr<TKVOrbenModulePreview>> Modules;
};

class TKVOrbenDevicePreview : public TKVOrbenPreviewBase {
public:
    ~TKVOrbenDevicePreview() override;
    bool IsTopSlice = false;
    bool IsBottomSlice = false;
};

class TKVOrbenRackSlicePreview : public TKVOrbenPreviewBase {
public:
    ~TKVOrbenRackSlicePreview() override;
    bool IsVRack = false;
};

class TKVOrbenMiniPreview : public TKVOrbenPreviewBase {
public:
    ~TKVOrbenMiniPreview() override;
};

} // namespace velmora::devices
