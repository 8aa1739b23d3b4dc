#include "ethercat/transport/EthercatSlaveEeprom.h"

#include "ethercat/KVDaqECATMasterModule.h"

#include "core/runtime/Exception.h"

#include <array>
#include <cstddef>

namespace velmora::ethercat::transport {

std::uint8_t SiiConfigurationChecksum(const std::uint8_t* ABytes, std::size_t ACount)
{
    std::uint8_t crc = 0xFF;
    for (std::size_t i = 0; i < ACount; ++i) {
        crc ^= ABytes[i];
        for (int bit = 0; bit < 8; ++bit)
            crc = static_cast<std::uint8_t>((crc & 0x80) != 0 ? (crc << 1) ^ 0x07 : crc << 1);
    }
    return crc;
}

bool FixEEPROMsettings(TEthercatMaster& AMaster, std::int32_t ASlaveNo, std::int32_t ADeviceID)
{
    if (ASlaveNo < 0 || ASlaveNo >= static_cast<std::int32_t>(AMaster.FDetectedSlaves.size()))
        throw core::ERangeError(QStringLiteral("Argument out of range"));
    const TSlave& slave = *AMaster.FDetectedSlaves[static_cast<std::size_t>(ASlaveNo)];
    std::array<std::uint8_t, 16> area{}; // words 0-7, little-endian
    if (!AMaster.ReadEEPROM(area.data(), static_cast<std::uint16_t>(area.size()), 0, slave))
        return false;
    const std::uint16_t word1 = ADeviceID == 153 ? 0x0400 : 0x4400;
    area[0] = 0x05;
    area[1] = 0x0C;
    area[2] = static_cast<std::uint8_t>(word1 & 0xFF);
    area[3] = static_cast<std::uint8_t>(word1 >> 8);
    area[14] = SiiConfigurationChecksum(area.data(), 14);
    return AMaster.WriteEEPROM(area.data(), static_cast<std::uint16_t>(area.size()), 0, slave);
}

} // namespace velmora::ethercat::transport
