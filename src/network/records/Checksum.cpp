#include "network/records/Checksum.h"

#include "core/runtime/RangeCheck.h"
#include "network/NetworkExceptions.h"

#include <array>

namespace velmora::network {

namespace {

constexpr std::array<std::uint32_t, 256> MakeChecksumMpeg2Table()
{
    std::array<std::uint32_t, 256> table{};
    for (std::uint32_t i = 0; i < 256; ++i) {
        std::uint32_t value = i << 24;
        for (int bit = 0; bit < 8; ++bit)
            value = (value & 0x80000000u) ? (value << 1) ^ 0x04C11DB7u : value << 1;
        table[i] = value;
    }
    return table;
}

constexpr std::array<std::uint32_t, 256> ChecksumMpeg2Table = MakeChecksumMpeg2Table();

const std::uint8_t* ChecksumBytes(const void* ABuffer) { return static_cast<const std::uint8_t*>(ABuffer); }

std::uint32_t ChecksumTrailerBigEndian(const void* ABuffer, int ASize)
{
    if (ASize < 4)
        throw EArgumentException(QStringLiteral("The buffer is too short for a CRC-32."));
    const std::uint8_t* tail = ChecksumBytes(ABuffer) + ASize - 4;
    return (std::uint32_t(tail[0]) << 24) | (std::uint32_t(tail[1]) << 16) | (std::uint32_t(tail[2]) << 8) |
           std::uint32_t(tail[3]);
}

} // namespace

std::uint8_t TChecksum::CRC8SAE(const void* ABuffer, int ASize, std::uint8_t AStart, std::uint8_t AFinal)
{
    return CRC8SAEIgnoreByte(ABuffer, ASize, -1, AStart, AFinal);
}

std::uint8_t TChecksum::CRC8SAEIgnoreByte(const void* ABuffer, int ASize, int AIgnorePosition, std::uint8_t AStart,
                                          std::uint8_t AFinal)
{
    if (ASize < 0)
        core::RangeError();
    const std::uint8_t* bytes = ChecksumBytes(ABuffer);
    std::uint8_t crc = AStart;
    for (int i = 0; i < ASize; ++i) {
        if (i == AIgnorePosition)
            continue;
        crc ^= bytes[i];
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 0x80u) ? std::uint8_t((crc << 1) ^ 0x1Du) : std::uint8_t(crc << 1);
    }
    return std::uint8_t(crc ^ AFinal);
}

std::uint16_t TChecksum::CRC16(const void* ABuffer, int ASize)
{
    const std::uint8_t* bytes = ChecksumBytes(ABuffer);
    std::uint16_t crc = 0;
    for (int i = 0; i < ASize; ++i) {
        crc ^= bytes[i];
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 1u) ? std::uint16_t((crc >> 1) ^ 0xA001u) : std::uint16_t(crc >> 1);
    }
    return crc;
}

std::uint16_t TChecksum::CRC16CCITT(const void* ABuffer, int ASize)
{
    const std::uint8_t* bytes = ChecksumBytes(ABuffer);
    std::uint16_t crc = 0xFFFF;
    for (int i = 0; i < ASize; ++i) {
        crc ^= std::uint16_t(bytes[i] << 8);
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 0x8000u) ? std::uint16_t((crc << 1) ^ 0x1021u) : std::uint16_t(crc << 1);
    }
    return crc;
}

std::uint32_t TChecksum::CRC32(const void* ABuffer, int ASize)
{
    const std::uint8_t* bytes = ChecksumBytes(ABuffer);
    std::uint32_t crc = 0xFFFFFFFFu;
    for (int i = 0; i < ASize; ++i) {
        crc ^= bytes[i];
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 1u) ? (crc >> 1) ^ 0xEDB88320u : crc >> 1;
    }
    return crc ^ 0xFFFFFFFFu;
}

std::uint32_t TChecksum::CRC32BZip2(const void* ABuffer, int ASize) { return ~CRC32MPEG2(ABuffer, ASize); }

std::uint32_t TChecksum::CRC32MPEG2(const void* ABuffer, int ASize)
{
    const std::uint8_t* bytes = ChecksumBytes(ABuffer);
    std::uint32_t crc = 0xFFFFFFFFu;
    for (int i = 0; i < ASize; ++i)
        crc = (crc << 8) ^ ChecksumMpeg2Table[((crc >> 24) ^ bytes[i]) & 0xFFu];
    return crc;
}

bool TChecksum::CheckCRC32(const void* ABuffer, int ASize)
{
    return CRC32(ABuffer, ASize - 4) == ChecksumTrailerBigEndian(ABuffer, ASize);
}

bool TChecksum::CheckCRC32BZip2(const void* ABuffer, int ASize)
{
    return CRC32BZip2(ABuffer, ASize - 4) == ChecksumTrailerBigEndian(ABuffer, ASize);
}

bool TChecksum::CheckCRC32MPEG2(const void* ABuffer, int ASize)
{
    return CRC32MPEG2(ABuffer, ASize - 4) == ChecksumTrailerBigEndian(ABuffer, ASize);
}

} // namespace velmora::network
