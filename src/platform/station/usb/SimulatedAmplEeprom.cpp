// The simulated module's EEPROM and its image builder, its tables, the read-back of its settings,
// its diagnostic commands and its bootloader.
#include "platform/station/usb/SimulatedAmplEeprom.h"

#include <algorithm>
#include <bit>
#include <initializer_list>

namespace velmora::platform::station {

namespace {

bool SimEepTypeIn(std::uint8_t AType, std::initializer_list<int> ATypes)
{
    return std::find(ATypes.begin(), ATypes.end(), AType) != ATypes.end();
}

// What a value of a block is: a factor or an offset, 32-bit float or 16-bit number.
enum TSimEepKind : std::uint8_t { sekFactor, sekOffset, sekFactor16, sekOffset16 };

struct TSimEepBlock {
    int Address;
    std::vector<TSimEepKind> Kinds;
};

// The calibration blocks a module type keeps, by the module's address map.
std::vector<TSimEepBlock> SimEepBlocksOf(std::uint8_t t)
{
    const bool r = SimEepTypeIn(t, {1, 2, 4, 5, 42}) || (t >= 8 && t <= 23);
    const bool d = !SimEepTypeIn(t, {7, 12, 14, 15, 16, 17, 18, 19, 20, 22, 23, 38, 42});
    const bool c = SimEepTypeIn(t, {14, 17, 18, 19, 20});
    const bool e = !SimEepTypeIn(t, {7, 12, 15, 19, 20, 22, 23, 40});
    const bool x = !SimEepTypeIn(t, {7, 12, 13, 15, 18, 19, 20, 22, 23, 38, 40});
    const bool b = SimEepTypeIn(t, {8, 9, 14, 16, 21, 42});
    const std::vector<TSimEepKind> ff{sekFactor, sekFactor}, oo{sekOffset, sekOffset}, fo{sekFactor, sekOffset},
        w{sekFactor16, sekOffset16};
    std::vector<TSimEepBlock> result;
    if (t == 9)
        result.insert(result.end(), {{3, ff}, {11, oo}, {19, fo}});
    if (t == 13)
        result.insert(result.end(), {{3, ff}, {11, oo}});
    if (t == 7) {
        for (int i = 0; i < 8; ++i)
            result.insert(result.end(), {{41 + 16 * i, ff}, {49 + 16 * i, oo}});
    } else if (t != 40) {
        result.insert(result.end(), {{41, ff}, {49, oo}, {57, ff}, {65, oo}});
    }
    if (d)
        result.insert(result.end(), {{73, ff}, {81, oo}, {89, ff}, {97, oo}});
    if (c || t == 42)
        result.insert(result.end(), {{73, fo}, {81, fo}, {89, fo}, {97, fo}});
    if (e)
        result.insert(result.end(), {{105, fo}, {113, fo}});
    if (r)
        result.insert(result.end(), {{121, ff}, {129, oo}, {137, ff}, {145, oo}, {153, ff}});
    if (x)
        result.push_back({180, fo});
    if (b)
        result.insert(result.end(), {{188, w}, {196, w}});
    if (t == 9)
        result.insert(result.end(), {{192, w}, {200, w}});
    if (t == 14)
        result.insert(result.end(), {{192, {sekFactor}}, {200, {sekFactor}}});
    return result;
}

void SimEepPut(std::array<std::uint8_t, 256>& AImage, int AAddress, std::uint32_t AValue, int ABytes)
{
    for (int i = 0; i < ABytes; ++i)
        AImage[static_cast<std::size_t>(AAddress + i)] = static_cast<std::uint8_t>(AValue >> (8 * i));
}

void SimEepPutBig(std::array<std::uint8_t, 256>& AImage, int AAddress, std::uint32_t AValue, int ABytes)
{
    for (int i = 0; i < ABytes; ++i)
        AImage[static_cast<std::size_t>(AAddress + i)] = static_cast<std::uint8_t>(AValue >> (8 * (ABytes - 1 - i)));
}

void SimEepHeader(std::array<std::uint8_t, 256>& AImage, const TSimAmplEepromRecord& ARecord, std::uint32_t AKey)
{
    SimEepPut(AImage, 27, ARecord.UpdateCnt, 1);
    SimEepPut(AImage, 28, ARecord.SerialNumber2, 4);
    SimEepPut(AImage, 32, AKey, 4);
    SimEepPut(AImage, 36, ARecord.Version, 1);
    SimEepPut(AImage, 37, ARecord.CalDay, 1);
    SimEepPut(AImage, 38, ARecord.CalMonth, 1);
    SimEepPut(AImage, 39, ARecord.CalYear, 2);
}

// Only the module types with internal shunts keep the shunt block (type 7 has outputs there).
void SimEepShunts(std::array<std::uint8_t, 256>& AImage, const TSimAmplEepromRecord& ARecord)
{
    if (!SimEepTypeIn(ARecord.ModuleType, {2, 4, 8, 9, 14, 16, 21, 42}))
        return;
    SimEepPut(AImage, 161, ARecord.NoOfIntShunts, 1);
    for (int i = 0; i < 3; ++i)
        SimEepPut(AImage, 162 + 4 * i, std::bit_cast<std::uint32_t>(ARecord.IntShunts[static_cast<std::size_t>(i)]), 4);
}

// Five 16-bit values of ACodes from index 5 * APage on, 0 past the end.
QByteArray SimEepPage(const std::vector<std::uint16_t>& ACodes, int APage, int AFirst = 0)
{
    QByteArray result;
    for (int j = 0; j < 5; ++j) {
        const std::size_t i = static_cast<std::size_t>(AFirst + 5 * APage + j);
        const std::uint16_t v = i < ACodes.size() ? ACodes[i] : 0;
        result.append(static_cast<char>(v & 0xFF));
        result.append(static_cast<char>(v >> 8));
    }
    return result;
}

QByteArray SimEepHighPassPage(const std::vector<std::int16_t>& AList, int APage)
{
    std::vector<std::uint16_t> codes;
    for (std::int16_t v : AList)
        codes.push_back(static_cast<std::uint16_t>(v));
    if (APage == 0) {
        QByteArray result(1, '\0');
        result.append(static_cast<char>(AList.size()));
        // Four values after the count byte, then one spare byte.
        return result + SimEepPage(codes, 0).left(8);
    }
    // The second page: one unused byte, then up to four values and a spare byte.
    QByteArray result(1, '\0');
    std::vector<std::uint16_t> rest(codes.begin() + std::min<std::size_t>(4, codes.size()), codes.end());
    return result + SimEepPage(rest, 0).left(8) + QByteArray(1, '\0');
}

// The setting kept by ASetCmd, ABytes long, or ADefault when none was set.
QByteArray SimEepSetting(const std::map<std::uint8_t, QByteArray>& ASettings, std::uint8_t ASetCmd, int ABytes,
                         const QByteArray& ADefault)
{
    const auto it = ASettings.find(ASetCmd);
    if (it == ASettings.end() || it->second.size() < ABytes)
        return ADefault;
    return it->second.left(ABytes);
}

} // namespace

float SimAmplEepromFactor(int AAddress)
{
    return 1.0f + static_cast<float>(AAddress) / 1000.0f;
}

float SimAmplEepromOffset(int AAddress)
{
    return static_cast<float>(AAddress) / 100.0f;
}

std::array<std::uint8_t, 256> MakeSimAmplEeprom(const TSimAmplEepromRecord& ARecord, TSimAmplEepromState AState)
{
    std::array<std::uint8_t, 256> image = TSimAmplModuleMemory::MakeErased();
    if (AState == TSimAmplEepromState::Unprogrammed)
        return image;
    const std::uint8_t t = ARecord.ModuleType;
    if (AState == TSimAmplEepromState::NotAdjusted) {
        SimEepHeader(image, ARecord, 0xA38A);
        SimEepShunts(image, ARecord);
        return image;
    }
    SimEepHeader(image, ARecord, 0xA28A);
    SimEepPut(image, 2, ARecord.CalManufacturerID, 1);
    if (t == 16)
        SimEepPut(image, 3, ARecord.CalStructVersion, 1);
    for (const TSimEepBlock& block : SimEepBlocksOf(t)) {
        int address = block.Address;
        for (TSimEepKind kind : block.Kinds) {
            switch (kind) {
            case sekFactor: SimEepPut(image, address, std::bit_cast<std::uint32_t>(SimAmplEepromFactor(address)), 4); break;
            case sekOffset: SimEepPut(image, address, std::bit_cast<std::uint32_t>(SimAmplEepromOffset(address)), 4); break;
            case sekFactor16: SimEepPut(image, address, static_cast<std::uint32_t>(10000 + address), 2); break;
            case sekOffset16: SimEepPut(image, address, static_cast<std::uint32_t>(address), 2); break;
            }
            address += (kind == sekFactor || kind == sekOffset) ? 4 : 2;
        }
    }
    SimEepShunts(image, ARecord);
    if (t == 7)
        SimEepPut(image, 169, ARecord.NoOfAOs, 1);
    else if (t != 40)
        for (int i = 0; i < 6 && i < ARecord.VirtualRangeBlock.size(); ++i)
            SimEepPut(image, 174 + i, static_cast<std::uint8_t>(ARecord.VirtualRangeBlock[i]), 1);
    SimEepPut(image, 204, ARecord.CalDateOffset, 2);
    // Custom high-pass filters and bridge resistors where the module type keeps them.
    const int hp = (t == 16 || t == 42) ? 12 : (SimEepTypeIn(t, {1, 5, 10, 11, 12, 18, 19, 22, 23}) ? 196 : -1);
    if (hp >= 0) {
        SimEepPut(image, hp, ARecord.NoOfCustHPFilters, 1);
        for (int i = 0; i < 2; ++i)
            SimEepPutBig(image, hp + 1 + 3 * i, ARecord.CustHPFilters[static_cast<std::size_t>(i)], 3);
    }
    const int ohms = SimEepTypeIn(t, {14, 16, 42}) ? 19 : (t == 9 ? 206 : -1);
    if (ohms >= 0) {
        SimEepPut(image, ohms, 2, 1);
        SimEepPut(image, ohms + 1, ARecord.BROhms[0], 2);
        SimEepPut(image, ohms + 3, ARecord.BROhms[1], 2);
    }
    return image;
}

std::optional<std::optional<QByteArray>> AnswerSimAmplMemory(TSimAmplModuleMemory& AMemory, std::uint8_t AModuleType,
                                                             std::uint32_t& ASerial, std::uint32_t& AHWVersion,
                                                             const std::map<std::uint8_t, QByteArray>& ASettings,
                                                             std::uint8_t ACmd, const QByteArray& AData)
{
    using TAnswer = std::optional<std::optional<QByteArray>>;
    const std::optional<QByteArray> refuse;
    auto byteAt = [&AData](int i) { return static_cast<std::uint8_t>(AData[i]); };

    // The bootloader answers its own commands only.
    if (AMemory.InBootloader) {
        if (ACmd == 80 && AData.size() == 10) {
            const std::size_t address = (byteAt(0) << 8) | byteAt(1);
            if (AMemory.Flash.empty())
                AMemory.Flash.assign(TSimAmplModuleMemory::SimAmplFlashSize, 0xFF);
            for (int i = 0; i < 8; ++i) {
                AMemory.Flash[address + static_cast<std::size_t>(i)] = byteAt(2 + i);
                AMemory.GroupXor ^= byteAt(2 + i);
            }
            if (++AMemory.BlocksWritten % 8 != 0)
                return TAnswer(QByteArray());
            const char groupXor = static_cast<char>(AMemory.GroupXor);
            AMemory.GroupXor = 0;
            return TAnswer(QByteArray(1, groupXor));
        }
        if (ACmd == 83 && AData.isEmpty()) {
            AMemory.InBootloader = false;
            return TAnswer(QByteArray());
        }
        return TAnswer(refuse);
    }
    if (AMemory.Refused.count(ACmd)
        || std::find(AMemory.RefusedFrames.begin(), AMemory.RefusedFrames.end(), std::make_pair(ACmd, AData))
               != AMemory.RefusedFrames.end())
        return TAnswer(refuse);
    if (ACmd == 153 || ACmd == 161 || ACmd == 164) {
        if (AMemory.WritesLeft == 0)
            return TAnswer(refuse);
        if (AMemory.WritesLeft > 0)
            --AMemory.WritesLeft;
    }
    if (const auto it = AMemory.Replies.find(ACmd); it != AMemory.Replies.end())
        return TAnswer(it->second);

    switch (ACmd) {
    // ---- bootloader entry: only the module's own hardware variant ----
    case 84: case 88: case 89: case 87: {
        if (!AData.isEmpty())
            return std::nullopt; // 87 with data is another command
        const int variant = ACmd == 84 ? 0 : ACmd - 86;
        if (variant != AMemory.HardwareVariant)
            return TAnswer(refuse);
        AMemory.InBootloader = true;
        AMemory.BlocksWritten = 0;
        AMemory.GroupXor = 0;
        return TAnswer(QByteArray());
    }
    // ---- EEPROM ----
    case 154: {
        if (AData.size() != 2 || byteAt(0) + byteAt(1) > 256)
            return TAnswer(refuse);
        QByteArray reply;
        const auto length = AMemory.EepromReadLength.find(byteAt(0));
        const int count = length != AMemory.EepromReadLength.end() ? std::min<int>(length->second, byteAt(1)) : byteAt(1);
        for (int i = 0; i < count; ++i)
            reply.append(static_cast<char>(AMemory.Eeprom[static_cast<std::size_t>(byteAt(0) + i)]));
        return TAnswer(reply);
    }
    case 153: {
        if (AData.size() < 2 || byteAt(1) > 16 || AData.size() != byteAt(1) + 2 || byteAt(0) + byteAt(1) > 256)
            return TAnswer(refuse);
        for (int i = 0; i < byteAt(1); ++i)
            AMemory.Eeprom[static_cast<std::size_t>(byteAt(0) + i)] = byteAt(2 + i);
        return TAnswer(QByteArray());
    }
    case 161: case 164: {
        if (AData.size() != 4)
            return TAnswer(refuse);
        std::uint32_t value = 0;
        for (int i = 0; i < 4; ++i)
            value = (value << 8) | byteAt(i);
        (ACmd == 161 ? ASerial : AHWVersion) = value;
        return TAnswer(QByteArray());
    }
    // ---- tables ----
    case 155: case 203: {
        const auto& list = ACmd == 155 ? AMemory.Ranges : AMemory.CustomRanges;
        QByteArray reply(1, static_cast<char>(AMemory.RangVer));
        reply.append(static_cast<char>(AMemory.Gain & 0xFF));
        reply.append(static_cast<char>(AMemory.Gain >> 8));
        reply.append(static_cast<char>(list.size()));
        return TAnswer(reply);
    }
    case 156: case 206:
        if (AData.size() != 1)
            return TAnswer(refuse);
        return TAnswer(SimEepPage(ACmd == 156 ? AMemory.Ranges : AMemory.CustomRanges, byteAt(0)));
    case 157: {
        QByteArray reply(1, char(1));
        reply.append(char(1));
        reply.append(char(0));
        reply.append(static_cast<char>(AMemory.DACRanges.size()));
        return TAnswer(reply);
    }
    case 158: return TAnswer(SimEepPage(AMemory.DACRanges, 0));
    case 159: {
        QByteArray reply = SimEepSetting(ASettings, 200, 1, QByteArray(1, char(1)));
        reply.append(static_cast<char>(AMemory.LowPass.size()));
        return TAnswer(reply + SimEepPage(AMemory.LowPass, 0).left(8));
    }
    case 237: return TAnswer(SimEepHighPassPage(AMemory.HighPass, 0));
    case 238: return TAnswer(SimEepHighPassPage(AMemory.HighPass, 1));
    case 215:
        if (AData.size() != 1)
            return TAnswer(refuse);
        return TAnswer(SimEepHighPassPage(AMemory.ChargeHighPass, byteAt(0)));
    // ---- read-back of the settings ----
    case 178: return TAnswer(SimEepSetting(ASettings, 177, 1, QByteArray(1, char(1))));
    case 129: return TAnswer(SimEepSetting(ASettings, 128, 1, QByteArray(1, char(0))));
    case 194: return TAnswer(SimEepSetting(ASettings, 193, 1, QByteArray(1, char(1))));
    case 196: return TAnswer(SimEepSetting(ASettings, 195, 1, QByteArray(1, char(2))));
    case 192: return TAnswer(SimEepSetting(ASettings, 207, 1, QByteArray(1, char(2))));
    case 180: return TAnswer(SimEepSetting(ASettings, 179, 1, QByteArray(1, char(0))));
    case 182: return TAnswer(SimEepSetting(ASettings, 181, 1, QByteArray(1, char(0))));
    case 184: return TAnswer(SimEepSetting(ASettings, 183, 1, QByteArray(1, char(0))));
    case 187: return TAnswer(QByteArray("\x01\x01\x01", 3));
    case 186: {
        const int size = AModuleType == 38 ? 2 : (SimEepTypeIn(AModuleType, {14, 16, 42}) ? 5 : 4);
        return TAnswer(SimEepSetting(ASettings, 185, size, QByteArray(size, '\0')));
    }
    case 202: return TAnswer(SimEepSetting(ASettings, 201, 1, QByteArray(1, char(0))));
    case 191: return TAnswer(SimEepSetting(ASettings, 190, 1, QByteArray(1, char(1))));
    case 225: return TAnswer(SimEepSetting(ASettings, 224, 1, QByteArray(1, char(0))));
    case 228: return TAnswer(SimEepSetting(ASettings, 227, 1, QByteArray(1, char(0))));
    case 231: return TAnswer(QByteArray("\x00\x01\x00\x01\x00\x00\x00\x00\x00", 9));
    case 232: return TAnswer(SimEepSetting(ASettings, 233, 3, QByteArray("\x00\x00\x01", 3)));
    case 211: return TAnswer(SimEepSetting(ASettings, 210, 1, QByteArray(1, char(0))));
    case 204: return TAnswer(SimEepSetting(ASettings, 205, 1, QByteArray(1, char(0))));
    case 213: return TAnswer(SimEepSetting(ASettings, 212, 2, QByteArray(2, '\0')));
    case 246: return TAnswer(SimEepSetting(ASettings, 245, 1, QByteArray(1, char(0))));
    case 176: return TAnswer(SimEepSetting(ASettings, 216, 1, QByteArray(1, char(0))));
    case 219: return TAnswer(SimEepSetting(ASettings, 218, 1, QByteArray(1, char(0))));
    // ---- diagnostics ----
    case 85:
        if (AData.isEmpty() || byteAt(0) != AData.size() - 1)
            return TAnswer(refuse);
        return TAnswer(AMemory.EchoReply ? *AMemory.EchoReply : AData.mid(1));
    case 244: return TAnswer(AMemory.UpTime);
    case 240: return TAnswer(AMemory.InputStatus);
    case 247: return TAnswer(AMemory.Bias);
    case 226: return TAnswer(AMemory.BridgeVolCurrent);
    default: return std::nullopt;
    }
}

} // namespace velmora::platform::station
