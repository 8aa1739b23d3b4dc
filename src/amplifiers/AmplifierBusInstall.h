// Makes every device slave created from now on carry the real amplifier bus and TEDS memory access. The program calls it
// once at start-up, before any device is found.
#pragma once

namespace velmora::amplifiers {

void InstallAmplifierBus();

} // namespace velmora::amplifiers
