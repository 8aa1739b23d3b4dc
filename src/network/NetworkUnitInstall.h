// The network device's unit class behind the unit-under-test factory's network slot.
#pragma once

namespace velmora::network {

// Puts TKVRTUnitUnderTest into the factory's network slot: a unit made for an IP address, not
// yet connected. Called once at start-up, before the first device scan.
void InstallNetworkUnitUnderTest();

} // namespace velmora::network
