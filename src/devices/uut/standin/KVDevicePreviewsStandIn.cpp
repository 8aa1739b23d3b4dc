// STAND-IN previews of the USB devices (see the header).
#include "devices/uut/standin/KVDevicePreviewsStandIn.h"

namespace velmora::devices {

TKVIDevicePreview::~TKVIDevicePreview() = default;
TKVMK43DevicePreview::~TKVMK43DevicePreview() = default;
TKVOrbenPreviewBase::~TKVOrbenPreviewBase() = default;
TKVOrbenDevicePreview::~TKVOrbenDevicePreview() = default;
TKVOrbenRackSlicePreview::~TKVOrbenRackSlicePreview() = default;
TKVOrbenMiniPreview::~TKVOrbenMiniPreview() = default;

} // namespace velmora::devices
