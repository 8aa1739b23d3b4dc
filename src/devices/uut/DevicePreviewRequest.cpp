// The picture hook of the units under test (see the header).
#include "devices/uut/DevicePreviewRequest.h"

namespace velmora::devices {

namespace {

TDevicePreviewHook& DevicePreviewHook()
{
    static TDevicePreviewHook hook;
    return hook;
}

} // namespace

IDevicePreview::~IDevicePreview() = default;

TDevicePreviewHook InstallDevicePreviewHook(TDevicePreviewHook AHook)
{
    TDevicePreviewHook previous = std::move(DevicePreviewHook());
    DevicePreviewHook() = std::move(AHook);
    return previous;
}

std::unique_ptr<IDevicePreview> CreateDevicePreviewFor(const TDevicePreviewRequest& ARequest)
{
    if (ARequest.ClassName.isEmpty() || !DevicePreviewHook())
        return nullptr;
    return DevicePreviewHook()(ARequest);
}

} // namespace velmora::devices
