// Start-up installation of the current-clamp entries of the USB family's sensor-class registry:
// the clamp-data provider reads the clamp records the clamp grid keeps in ClampDataByChannel.
// Called on the main thread before the first device is built; the other entries are left as
// they are.
#pragma once

namespace velmora::families::adapters {

void InstallCurrentClampClasses();

} // namespace velmora::families::adapters
