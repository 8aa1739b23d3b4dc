// The configuration area of a slave's information EEPROM (words 0-7) as the device layer repairs
// it: words 0-1 take the module's standard settings and word 7's checksum byte is made anew over
// words 0-6, in one write, so that the controller never reads settings its checksum rejects.
// Threads: the caller's, holding the port's sync section.
#pragma once

#include <cstdint>

namespace velmora::ethercat {
class TEthercatMaster;
}

namespace velmora::ethercat::transport {

// CRC-8 over ACount bytes: x^8 + x^2 + x + 1, initial value 0xFF, no reflection, no final XOR
// (the checksum of the configuration area's first 14 bytes).
std::uint8_t SiiConfigurationChecksum(const std::uint8_t* ABytes, std::size_t ACount);

// Words 0-1 := 0x0C05 and 0x4400 (0x0400 for device id 153), word 7's low byte := the checksum,
// words 2-6 and word 7's high byte as read. False when the area cannot be read (nothing written)
// or the write was not answered; core::ERangeError for a position outside the detected list.
bool FixEEPROMsettings(TEthercatMaster& AMaster, std::int32_t ASlaveNo, std::int32_t ADeviceID);

} // namespace velmora::ethercat::transport
