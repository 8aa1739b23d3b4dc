// The calibration values of a module's 256-byte EEPROM image, taken the way the status read takes
// them from the module: the same address map, the same gates by module type and record version
// (byte 36), the same bounds (a value out of them reads as factor 1 or offset 0). Pure: no bus.
#pragma once

#include "devices/KVAmplTypes.h"

#include <array>
#include <cstdint>

namespace velmora::amplifiers {

devices::TKVAmplStatusStruc AmplEepromImageCalValues(std::uint8_t AModuleType, const std::array<std::uint8_t, 256>& AImage);

} // namespace velmora::amplifiers
