// What a simulated amplifier module of the station does with the calibration values its own
// EEPROM holds: the reader the program gives the station, so that a rack input reads through the
// factors and offsets an adjustment wrote into the module (the layout is this library's).
#pragma once

#include "platform/station/usb/SimulatedStationModules.h"

#include <array>
#include <cstdint>

namespace velmora::amplifiers {

// The corrections of each range and path: reading = (raw reading + offset / 1000) x factor,
// offsets in mV. Two-path modules: range r (0 to 3) takes RFactor[r][1] and ROffset[r][1] on the
// main path and column 0 on the second path; ranges 4 and 5 take column 2 of rows (0 or 1) and
// (2 or 3), second path first. Single-path modules with a range table: row r mod 4, column r div 4.
// Modules without one: the slow factor and offset of index 0 for every range.
platform::station::TStationModuleCorrections ReadStationModuleMemory(std::uint8_t AModuleType,
                                                                     const std::array<std::uint8_t, 256>& AEeprom);

} // namespace velmora::amplifiers
