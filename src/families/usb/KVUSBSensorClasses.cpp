// The registry of the sensor-adapter and current-clamp classes, empty until the sensor-adapter
// library installs its own at start-up.
#include "families/usb/KVUSBSensorClasses.h"

#include <utility>

namespace velmora::families::usb {

IKVUSBAdapterModule::~IKVUSBAdapterModule() = default;

IKVUSBClampModule::~IKVUSBClampModule() = default;

IKVUSBTedsTestDevice::~IKVUSBTedsTestDevice() = default;

namespace {

TKVUSBSensorClasses& InstalledSensorClasses()
{
    static TKVUSBSensorClasses installed;
    return installed;
}

} // namespace

void SetKVUSBSensorClasses(TKVUSBSensorClasses AClasses) { InstalledSensorClasses() = std::move(AClasses); }

void ResetKVUSBSensorClasses() { InstalledSensorClasses() = TKVUSBSensorClasses(); }

const TKVUSBSensorClasses& KVUSBSensorClasses() { return InstalledSensorClasses(); }

} // namespace velmora::families::usb
