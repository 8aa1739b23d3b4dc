// The program's picture hook: turns a unit's picture request into the picture class it names,
// filled from the request. Installed once at start-up; user-interface thread only.
#pragma once

#include "devices/uut/DevicePreviewRequest.h"

#include <memory>

namespace velmora::configurators::previews {

class TDevicePreview;

// The picture of the request's class; nullptr for a class name this program does not know.
std::unique_ptr<TDevicePreview> CreateDevicePreview(const devices::TDevicePreviewRequest& ARequest);
// Installs CreateDevicePreview as the units' picture hook.
void InstallDevicePreviews();
void UninstallDevicePreviews();

} // namespace velmora::configurators::previews
