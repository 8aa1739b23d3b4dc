// Start-up installation of the current-clamp entries of the USB family's sensor-class registry:
// the clamp test device, the 28 clamp models with their module classes (the reference transducer
// also as the one model of a high-current station) and the clamp-data provider, which reads the
// clamp records the clamp grid keeps in ClampDataByChannel. Called on the main thread before the
// first device is built; the other entries are left as they are.
#pragma once

namespace velmora::families::adapters {

void InstallCurrentClampClasses();

} // namespace velmora::families::adapters
