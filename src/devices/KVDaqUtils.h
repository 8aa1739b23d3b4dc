// Byte-order helpers of the device layer and its developer output channel. Numbers that travel
// as bytes are always put and taken explicitly: big-endian on the bridge chip's I2C path and in
// its packets, little-endian on the EtherCAT path and in the descriptor records.
#pragma once

#include <QString>

#include <cstdint>

namespace velmora::devices {

class TKVDaqUtils {
public:
    // Reverses the four bytes of AValue in place.
    static void ByteSwap(std::uint32_t& AValue);
};

inline void PutUInt32BE(std::uint8_t* ADest, std::uint32_t AValue)
{
    ADest[0] = static_cast<std::uint8_t>(AValue >> 24);
    ADest[1] = static_cast<std::uint8_t>(AValue >> 16);
    ADest[2] = static_cast<std::uint8_t>(AValue >> 8);
    ADest[3] = static_cast<std::uint8_t>(AValue);
}

inline void PutUInt32LE(std::uint8_t* ADest, std::uint32_t AValue)
{
    ADest[0] = static_cast<std::uint8_t>(AValue);
    ADest[1] = static_cast<std::uint8_t>(AValue >> 8);
    ADest[2] = static_cast<std::uint8_t>(AValue >> 16);
    ADest[3] = static_cast<std::uint8_t>(AValue >> 24);
}

inline std::uint32_t GetUInt32BE(const std::uint8_t* ASource)
{
    return (std::uint32_t(ASource[0]) << 24) | (std::uint32_t(ASource[1]) << 16)
        | (std::uint32_t(ASource[2]) << 8) | std::uint32_t(ASource[3]);
}

inline std::uint16_t GetUInt16LE(const std::uint8_t* ASource)
{
    return std::uint16_t(ASource[0] | (ASource[1] << 8));
}

inline std::uint32_t GetUInt32LE(const std::uint8_t* ASource)
{
    return std::uint32_t(ASource[0]) | (std::uint32_t(ASource[1]) << 8)
        | (std::uint32_t(ASource[2]) << 16) | (std::uint32_t(ASource[3]) << 24);
}

// The developer output of the device layer (the system debugger output of the original): the
// Qt logging category "velmora.devices" at debug level, off unless enabled.
void OutputDebugText(const QString& AText);

} // namespace velmora::devices
