// Checksums over byte buffers: the CRC-8, CRC-16 and CRC-32 variants the network devices use, by
// the parameters of the public catalogue of CRC algorithms. CRC32MPEG2 is the checksum of every
// module calibration record. Stateless; any thread.
#pragma once

#include <cstdint>

namespace velmora::network {

class TChecksum {
public:
    TChecksum() = delete;

    // CRC-8, polynomial $1D, most significant bit first, from AStart; the result XOR AFinal. With
    // start $FF and final $FF this is CRC-8/SAE-J1850. A negative size raises the range error.
    static std::uint8_t CRC8SAE(const void* ABuffer, int ASize, std::uint8_t AStart, std::uint8_t AFinal);
    // The same, skipping the byte at AIgnorePosition (counted from 0).
    static std::uint8_t CRC8SAEIgnoreByte(const void* ABuffer, int ASize, int AIgnorePosition, std::uint8_t AStart,
                                          std::uint8_t AFinal);
    // CRC-16/ARC.
    static std::uint16_t CRC16(const void* ABuffer, int ASize);
    // CRC-16/IBM-3740 (CCITT-FALSE).
    static std::uint16_t CRC16CCITT(const void* ABuffer, int ASize);
    // CRC-32/ISO-HDLC (zip, Ethernet).
    static std::uint32_t CRC32(const void* ABuffer, int ASize);
    // CRC-32/BZIP2: the complement of CRC32MPEG2.
    static std::uint32_t CRC32BZip2(const void* ABuffer, int ASize);
    // CRC-32/MPEG-2, table driven.
    static std::uint32_t CRC32MPEG2(const void* ABuffer, int ASize);
    // The named CRC over the first ASize - 4 bytes against the last four read most significant byte
    // first. A buffer shorter than four bytes raises EArgumentException.
    static bool CheckCRC32(const void* ABuffer, int ASize);
    static bool CheckCRC32BZip2(const void* ABuffer, int ASize);
    static bool CheckCRC32MPEG2(const void* ABuffer, int ASize);
};

} // namespace velmora::network
