// Makes every device slave created from now on carry the real amplifier bus and TEDS memory access,
// the units under test of the USB devices this library's (the factory's USB slot), and every unit
// under test created from now on the TEDS helper of this library. The program
// calls it once at start-up, before any device is found.
#pragma once

namespace velmora::amplifiers {

void InstallAmplifierBus();

} // namespace velmora::amplifiers
