// A channel's 1-Wire TEDS memory reached through the module's firmware: the ROM code (command 208), a
// 32-byte page read as its first 8 bytes (82) and two 12-byte parts (83), writes in 8-byte chunks (87),
// and the one-time-programmable page 0 with its lock byte. Every command waits up to 3000 ms.
#include "ethercat/KVDaqECATMasterModule.h"

#include <cstring>

namespace velmora::ethercat {

namespace {

constexpr int EctTimeout = 3000; // ms
constexpr int EctWrongLength = 29;
constexpr int EctPageBytes = 32;
constexpr int EctOtpBytes = 8;
constexpr std::uint8_t EctLockByte = 0x5A; // 'Z'
constexpr std::uint8_t EctRomCode = 208;
constexpr std::uint8_t EctPageHead = 82;
constexpr std::uint8_t EctPagePart = 83;
constexpr std::uint8_t EctWriteChunk = 87;

// One command with a 4-byte argument; the reply into AReply (zeros when nothing usable came).
int EctAsk(TEthercatMaster& AMaster, int ASlaveNo, std::uint8_t AChNum, std::uint8_t ACode, std::uint32_t AArgument, std::uint8_t* AReply)
{
    std::uint8_t data[4];
    std::memcpy(data, &AArgument, 4); // little-endian
    std::memset(AReply, 0, 12);
    std::uint32_t size = 12;
    return AMaster.EthercatDeviceSendCommand(ASlaveNo, AChNum, ACode, 0, 0, data, 4, AReply, size, EctTimeout);
}

// Four chunks of 8 bytes to page APage; the first failure ends the write with its result.
int EctWriteChunks(TEthercatMaster& AMaster, int ASlaveNo, std::uint8_t AChNum, std::uint8_t APage, const QByteArray& APageBytes)
{
    for (int chunk = 0; chunk < 4; ++chunk) {
        std::uint32_t size = 0;
        const int result = AMaster.EthercatDeviceSendCommand(ASlaveNo, AChNum, EctWriteChunk, APage, static_cast<std::uint8_t>(chunk),
                                                             APageBytes.constData() + 8 * chunk, 8, nullptr, size, EctTimeout);
        if (result != 0)
            return result;
    }
    return 0;
}

QByteArray EctHexByte(std::uint8_t AByte) { return QByteArray::number(AByte, 16).toUpper().rightJustified(2, '0'); }

} // namespace

int TEthercatMaster::TedsReadBasics(int ASlaveNo, std::uint8_t AChNum, std::int16_t& AFamCode, QByteArray& AUniqueSN)
{
    AFamCode = -1;
    AUniqueSN.clear();
    std::uint8_t reply[12];
    const int result = EctAsk(*this, ASlaveNo, AChNum, EctRomCode, 0, reply);
    if (result != 0)
        return result;
    // Reply bytes 4-11 are the ROM code: family code, six serial bytes, CRC. The unique number reads
    // CRC first, then the serial bytes as they came, then the family code.
    AFamCode = reply[4];
    AUniqueSN = EctHexByte(reply[11]);
    for (int i = 5; i <= 10; ++i)
        AUniqueSN += EctHexByte(reply[i]);
    AUniqueSN += EctHexByte(reply[4]);
    return 0;
}

int TEthercatMaster::TedsReadData(int ASlaveNo, std::uint8_t AChNum, std::uint8_t APageNr, QByteArray& AData, QByteArray& AChkSum)
{
    AChkSum.clear();
    AData = QByteArray(EctPageBytes - 1, '\0');
    std::uint8_t page[EctPageBytes] = {};
    std::uint8_t reply[12];
    const int result = EctAsk(*this, ASlaveNo, AChNum, EctPageHead, APageNr, reply);
    if (result != 0)
        return result;
    std::memcpy(page, reply + 4, 8);
    for (const std::uint32_t offset : {8u, 20u}) {
        if (EctAsk(*this, ASlaveNo, AChNum, EctPagePart, offset, reply) != 0)
            return -1;
        std::memcpy(page + offset, reply, 12);
    }
    AChkSum = QByteArray(1, static_cast<char>(page[0]));
    AData = QByteArray(reinterpret_cast<const char*>(page + 1), EctPageBytes - 1);
    return 0;
}

int TEthercatMaster::TedsReadOTP(int ASlaveNo, std::uint8_t AChNum, bool& ALocked, QByteArray& AData, int& APageOffset)
{
    ALocked = false;
    APageOffset = 1; // data pages follow the OTP page
    AData = QByteArray(EctOtpBytes, '\0');
    std::uint8_t reply[12];
    int result = EctAsk(*this, ASlaveNo, AChNum, EctPageHead, 0, reply);
    if (result != 0)
        return result;
    AData = QByteArray(reinterpret_cast<const char*>(reply + 4), EctOtpBytes);
    // The lock byte follows the 8 data bytes: the first byte of the part at offset 8.
    result = EctAsk(*this, ASlaveNo, AChNum, EctPagePart, EctOtpBytes, reply);
    if (result != 0)
        return result;
    ALocked = reply[0] == EctLockByte;
    return 0;
}

int TEthercatMaster::TedsWriteData(int ASlaveNo, std::uint8_t AChNum, std::uint8_t APageNr, const QByteArray& AData)
{
    if (AData.size() != EctPageBytes)
        return EctWrongLength;
    return EctWriteChunks(*this, ASlaveNo, AChNum, APageNr, AData);
}

int TEthercatMaster::TedsWriteOTP(int ASlaveNo, std::uint8_t AChNum, bool ALockIt, const QByteArray& AData)
{
    if (AData.size() != EctOtpBytes)
        return EctWrongLength;
    QByteArray page(EctPageBytes, '\0');
    page.replace(0, EctOtpBytes, AData);
    page[EctOtpBytes] = static_cast<char>(ALockIt ? EctLockByte : 0);
    return EctWriteChunks(*this, ASlaveNo, AChNum, 0, page);
}

} // namespace velmora::ethercat
