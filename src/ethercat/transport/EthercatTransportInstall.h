// The EtherCAT transport's place in the device layer: its interface class in the device-id
// register and its unit class in the unit-under-test factory's EtherCAT slot.
#pragma once

namespace velmora::ethercat::transport {

// Called once at start-up, before the device controller is made and the first scan runs.
void InstallEthercatTransport();
// Empties both slots again (the program's end, tests).
void UninstallEthercatTransport();

} // namespace velmora::ethercat::transport
