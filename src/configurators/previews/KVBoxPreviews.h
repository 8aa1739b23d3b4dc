// The pictures outside the module families: the RI43 box (front with its analogue and counter
// inputs, side with its power and data sockets) and the sensor-interface adapter, shown whenever the
// station calibrates the adapters or sensors on a device. User-interface thread only.
#pragma once

#include "configurators/previews/DevicePreviewUnit.h"

namespace velmora::configurators::previews {

class TKVMK43DevicePreview : public TDevicePreview {
public:
    std::int32_t GetUnscaledHeight() const override { return 199; }
    std::int32_t GetUnscaledWidth() const override { return 542; }
    bool HasSideView() const override { return true; }

protected:
    // The side picture for the side view, the front for every other one.
    void BuildImages() override;
};

class TKVIDevicePreview : public TDevicePreview {
public:
    std::int32_t GetUnscaledHeight() const override { return 120; }
    std::int32_t GetUnscaledWidth() const override { return 290; }

protected:
    void BuildImages() override;
};

} // namespace velmora::configurators::previews
