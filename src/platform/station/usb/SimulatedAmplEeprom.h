// What a simulated plug-in amplifier module keeps beyond its settings: the 256-byte EEPROM (read
// with 154 [address, length], written with 153 [address, length, at most 16 bytes]; 161 sets the
// serial number, 164 the hardware version), its range, filter and DAC tables answered page by
// page, the read-back of every setting, the diagnostic commands (85 echo, 244 up-time, 240 input
// status, 247 bias voltage, 226 bridge voltage and current) and the bootloader (entered with 84,
// 87, 88 or 89 without data for hardware variant 0 to 3, blocks written with 80, the XOR of every
// eighth block's group returned, left with 83). A builder makes EEPROM images from a record.
#pragma once

#include <QByteArray>

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <utility>
#include <vector>

namespace velmora::platform::station {

struct TSimAmplModuleMemory {
    std::array<std::uint8_t, 256> Eeprom = MakeErased();

    // Tables. Range codes as the module sends them (bit 15: hundredths below 65536).
    std::uint8_t RangVer = 1;
    std::uint16_t Gain = 1;
    std::vector<std::uint16_t> Ranges{10};
    std::vector<std::uint16_t> DACRanges{10};
    std::vector<std::uint16_t> CustomRanges;
    std::vector<std::uint16_t> LowPass{1000};     // 0xFFFF: no filter
    std::vector<std::int16_t> HighPass{10};       // >= 0: hundredths of the value; < 0: its negation
    std::vector<std::int16_t> ChargeHighPass{10};

    // Diagnostics.
    std::optional<QByteArray> EchoReply; // unset: the request's bytes
    QByteArray UpTime = QByteArray("\x07\x05\x2c\x01", 4);
    QByteArray InputStatus = QByteArray(1, '\x01');
    QByteArray Bias = QByteArray("\x00\x97", 2);
    QByteArray BridgeVolCurrent = QByteArray("\x10\x27\x64\x00", 4);

    // Commands refused although the module knows them; single frames refused (command, data).
    std::set<std::uint8_t> Refused;
    std::vector<std::pair<std::uint8_t, QByteArray>> RefusedFrames;
    // Writes (153, 161, 164) taken before every further one is refused; -1: no limit.
    std::int32_t WritesLeft = -1;
    // EEPROM reads at these addresses answer with this many bytes.
    std::map<std::uint8_t, std::uint8_t> EepromReadLength;
    // Replies of a given length in place of the module's own (command -> data).
    std::map<std::uint8_t, QByteArray> Replies;

    // Bootloader.
    std::uint8_t HardwareVariant = 0;
    bool InBootloader = false;
    // The bootloader's flash: empty until the bootloader first writes it, then 64 KiB and 8 bytes,
    // erased (0xFF) where not written. Most modules are never flashed: a station of many modules
    // would otherwise hold a megabyte of erased flash.
    std::vector<std::uint8_t> Flash;
    // The flash as the bootloader would read it: all erased while it has never been written.
    std::vector<std::uint8_t> FlashContent() const
    {
        return Flash.empty() ? std::vector<std::uint8_t>(SimAmplFlashSize, 0xFF) : Flash;
    }
    static constexpr std::size_t SimAmplFlashSize = 65536 + 8;
    std::uint32_t BlocksWritten = 0;
    std::uint8_t GroupXor = 0;

    static std::array<std::uint8_t, 256> MakeErased()
    {
        std::array<std::uint8_t, 256> result{};
        result.fill(0xFF);
        return result;
    }
};

// The record an EEPROM image is made from. Every Single of a calibration block gets a value of
// its address: factors 1 + address / 1000, offsets address / 100; the 16-bit bridge values
// 10000 + address (factors) and address (offsets).
struct TSimAmplEepromRecord {
    std::uint8_t ModuleType = 1;
    std::uint8_t Version = 27;
    std::uint8_t UpdateCnt = 0;
    std::uint32_t SerialNumber2 = 0;
    std::uint8_t CalDay = 1;
    std::uint8_t CalMonth = 1;
    std::uint16_t CalYear = 2024;
    std::uint8_t CalManufacturerID = 0;
    std::uint8_t CalStructVersion = 1;
    std::uint16_t CalDateOffset = 0;
    std::uint8_t NoOfIntShunts = 0;
    std::array<float, 3> IntShunts{1.0f, 1.0f, 1.0f};
    QByteArray VirtualRangeBlock = QByteArray(6, '\0');
    std::uint8_t NoOfAOs = 8;
    std::uint8_t NoOfCustHPFilters = 0;
    std::array<std::uint32_t, 2> CustHPFilters{};
    std::array<std::uint16_t, 2> BROhms{120, 350};
};

enum class TSimAmplEepromState { Unprogrammed, NotAdjusted, Adjusted };

// The image of a module: all 0xFF; or the header with the not-adjusted key and the shunt block;
// or the adjusted key with every block of the record's module type.
std::array<std::uint8_t, 256> MakeSimAmplEeprom(const TSimAmplEepromRecord& ARecord, TSimAmplEepromState AState);

// The values the builder puts at an address.
float SimAmplEepromFactor(int AAddress);
float SimAmplEepromOffset(int AAddress);

// Answers of the module memory for AData of command ACmd on sub-channel ASub: nullopt when the
// command is not one of these; an inner nullopt when the module refuses it. ASettings are the
// module's kept settings of the sub-channel.
std::optional<std::optional<QByteArray>> AnswerSimAmplMemory(TSimAmplModuleMemory& AMemory, std::uint8_t AModuleType,
                                                             std::uint32_t& ASerial, std::uint32_t& AHWVersion,
                                                             const std::map<std::uint8_t, QByteArray>& ASettings,
                                                             std::uint8_t ACmd, const QByteArray& AData);

} // namespace velmora::platform::station
