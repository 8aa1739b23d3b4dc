// Start-up installation of the sensor-adapter classes: the adapter entries of the USB family's
// sensor-class registry (what the USB test-device factory builds for a carrier in TEDS mode) and
// the adapter rows of the specifications generator (the thermocouple class once per type).
// Called on the main thread before the first device is built; the other entries of the registry
// (clamps and their device) are left as they are.
#pragma once

namespace velmora::families::adapters {

void InstallSensorAdapterClasses();

} // namespace velmora::families::adapters
