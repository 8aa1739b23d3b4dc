// The command set of the simulated FPGA.
#include "platform/station/usb/SimulatedFpga.h"

#include "platform/station/SimulatedFaults.h"

#include <QByteArray>

#include <algorithm>

namespace velmora::platform::station {

namespace {

constexpr std::size_t FpgaReceivedLimit = 4096;
constexpr std::uint32_t Pong = 0x706F6E67; // "pong", most significant byte first

std::uint32_t WordAt(const QByteArray& ABytes, qsizetype AOffset)
{
    std::uint32_t w = 0;
    for (qsizetype i = 0; i < 4; ++i)
        w = (w << 8) | static_cast<std::uint8_t>(ABytes[AOffset + i]);
    return w;
}

} // namespace

TSimulatedFpga::TSimulatedFpga(TSimFaultTable* AFaults) : FFaults(AFaults) {}

bool TSimulatedFpga::Execute(const TFpgaWords& ACommand, TFpgaWords& AAnswer)
{
    {
        std::lock_guard<std::mutex> lock(FLock);
        if (!FPowered)
            return false;
        FReceived.push_back(ACommand);
        if (FReceived.size() > FpgaReceivedLimit)
            FReceived.pop_front();
        if (FFaults && FFaults->Take(sfFpgaSilent, -1, static_cast<std::int32_t>(ACommand[0])))
            return false;
        AAnswer = Answer(ACommand);
    }
    // A held amplifier frame keeps the command that completed it from answering.
    FAmplBus.WaitWhileHeld();
    return true;
}

std::shared_ptr<TSimOneWireLine> TSimulatedFpga::TedsLine(std::uint32_t AChannel)
{
    std::lock_guard<std::mutex> lock(FLock);
    return TedsLineLocked(AChannel);
}

std::shared_ptr<TSimOneWireLine> TSimulatedFpga::TedsLineLocked(std::uint32_t AChannel)
{
    std::shared_ptr<TSimOneWireLine>& line = FTedsLines[AChannel];
    if (!line)
        line = std::make_shared<TSimOneWireLine>();
    return line;
}

TFpgaWords TSimulatedFpga::TedsAnswer(const TFpgaWords& ACommand)
{
    const std::uint32_t reg1 = ACommand[1];
    const std::uint32_t reg2 = ACommand[2];
    // Memory bytes as words, the first byte most significant.
    const auto word = [](const QByteArray& ABytes, int AAt) {
        std::uint32_t w = 0;
        for (int k = 0; k < 4; ++k)
            w = (w << 8) | static_cast<std::uint8_t>(AAt + k < ABytes.size() ? ABytes[AAt + k] : char(0xFF));
        return w;
    };
    switch (ACommand[0]) {
    case 116:
        FTedsSelected = reg1;
        return {TedsLineLocked(reg1)->Reset() ? 0u : 1u, 0, 0};
    case 117: {
        std::uint8_t bytes[8];
        for (int k = 0; k < 4; ++k) {
            bytes[k] = static_cast<std::uint8_t>(reg1 >> (8 * k));
            bytes[4 + k] = static_cast<std::uint8_t>(reg2 >> (8 * k));
        }
        const int n = bytes[0] & 0x7F;
        if (n < 1 || n > 7)
            return {0xFFFFFFFFu, 0, 0};
        TedsLineLocked(FTedsSelected)->Write(QByteArray(reinterpret_cast<const char*>(bytes + 1), n), (bytes[0] & 0x80) != 0);
        return {0, 0, 0};
    }
    case 118: {
        QByteArray bytes(12, '\0');
        if (reg1 < 1 || reg1 > 11)
            bytes[0] = 1;
        else
            bytes.replace(1, int(reg1), TedsLineLocked(FTedsSelected)->Read(int(reg1)));
        TFpgaWords words{};
        for (int i = 0; i < 3; ++i)
            for (int k = 0; k < 4; ++k)
                words[std::size_t(i)] |= std::uint32_t(static_cast<std::uint8_t>(bytes[4 * i + k])) << (8 * k);
        return words;
    }
    case 112: {
        const auto bytes = TedsLineLocked(reg1)->ReadBlock(int(reg2), 12);
        if (!bytes)
            return {0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu};
        return {word(*bytes, 0), word(*bytes, 4), word(*bytes, 8)};
    }
    case 115: {
        const auto bytes = TedsLineLocked(reg1 >> 24)->ReadBlock(int((reg1 >> 8) & 0xFFFF), 8);
        if (!bytes)
            return {0, 0, 0};
        return {1, word(*bytes, 0), word(*bytes, 4)};
    }
    case 113: {
        QByteArray bytes;
        for (int k = 3; k >= 0; --k)
            bytes.append(static_cast<char>(reg2 >> (8 * k)));
        return {TedsLineLocked(reg1 >> 24)->WriteBlock(int((reg1 >> 8) & 0xFFFF), bytes) ? 1u : 0u, 0, 0};
    }
    default: return {0, 0, 0};
    }
}

TFpgaWords TSimulatedFpga::Answer(const TFpgaWords& ACommand)
{
    const std::uint32_t code = ACommand[0];
    const std::uint32_t reg1 = ACommand[1];
    const std::uint32_t reg2 = ACommand[2];
    auto fault = [&](TSimFaultKind AKind) {
        return FFaults && FFaults->Take(AKind, -1, static_cast<std::int32_t>(code)).has_value();
    };
    switch (code) {
    case 1: return {FVersion, 0, 0};
    case 2: return {0, 0, 0}; // acquisition started in time
    case 6: return {fault(sfFpgaNoPong) ? 0u : Pong, 0, 0};
    case 8: {
        bool booting = FBootReadsLeft > 0;
        if (FBootReadsLeft > 0)
            --FBootReadsLeft;
        if (fault(sfFpgaNeverBoots))
            booting = true;
        const std::uint32_t w1 = (booting ? 0u : 1u) | (std::uint32_t(FPowerSupply) << 8)
            | (std::uint32_t(FSlotID) << 16) | (FPowerGood ? 1u << 26 : 0u);
        return {0, w1, 0};
    }
    case 10: FLED = reg1; return {0, 0, 0};
    case 12: return {static_cast<std::uint8_t>(FTemperature), FOverTemperature ? 1u : 0u, 0};
    case 13:
        FDigOut = reg1;
        if (FSyncOutput)
            FSyncOutput(reg1);
        return {0, 0, 0};
    case 19: return FAmplBus.WriteWord(reg1, reg2);
    case 20:
        if (FAnswers.count(20) != 0)
            break; // a fixed read answer stands in for the bus
        return FAmplBus.ReadReply(reg1);
    case 21:
        FChannelPowerMask = reg1;
        FAmplBus.SetPowerMask(reg1);
        return {0, 0, 0};
    case 22:
        FFanPeriod = reg1;
        FFanOnTime = reg2;
        return {0, 0, 0};
    case 23: return {FChannelPowerMask, 0, 0};
    case 24:
        // A temperature-controlled curve: the fan runs at half speed at the simulated temperature.
        FFanPeriod = 100;
        FFanOnTime = 50;
        return {0, 0, 0};
    case 28: return {FFanPeriod, FFanOnTime, 0};
    case 29: {
        const std::uint32_t n = std::min<std::uint32_t>(reg1 & 0xFFFFu, 12);
        QByteArray bytes = FEeprom.Read(reg1 >> 16, n);
        bytes.append(QByteArray(12 - bytes.size(), '\0'));
        return {WordAt(bytes, 0), WordAt(bytes, 4), WordAt(bytes, 8)};
    }
    case 30: {
        const std::uint32_t n = std::min<std::uint32_t>(reg1 & 0xFFFFu, 4);
        QByteArray bytes;
        for (std::uint32_t i = 0; i < n; ++i)
            bytes.append(static_cast<char>(reg2 >> (24 - 8 * i)));
        FEeprom.Write(reg1 >> 16, bytes);
        return {0, 0, 0};
    }
    case 32: {
        const std::uint32_t lockCode = reg1 & 0x7FFFFFFFu;
        if (reg1 & 0x80000000u) {
            FLocked = true;
            FLockCode = lockCode;
        } else if (lockCode == FLockCode) {
            FLocked = false;
        }
        return {0, 0, 0};
    }
    case 33: {
        const bool locked = FLocked || fault(sfFpgaLocked);
        return {locked ? 0x80000000u : 0u, 0, 0};
    }
    case 27:
        if (FAnswers.count(27) != 0)
            break;
        return {FSyncInput ? FSyncInput() : 0u, 0, 0};
    case 34: return {FProductNo, FRevisionNo, 0};
    case 111:
        FVCXOPeriod = static_cast<std::uint16_t>(reg1 >> 16);
        FVCXOPulseWidth = static_cast<std::uint16_t>(reg1 & 0xFFFFu);
        return {0, 0, 0};
    case 112:
    case 113:
    case 115:
    case 116:
    case 117:
    case 118:
        if (FAnswers.count(code) == 0)
            return TedsAnswer(ACommand);
        break;
    default: break;
    }
    const auto it = FAnswers.find(code);
    return it != FAnswers.end() ? it->second : TFpgaWords{0, 0, 0};
}

bool TSimulatedFpga::Powered() const
{
    std::lock_guard<std::mutex> lock(FLock);
    return FPowered;
}

void TSimulatedFpga::SetPowered(bool AValue)
{
    std::lock_guard<std::mutex> lock(FLock);
    if (AValue && !FPowered) {
        FBootReadsLeft = FBootStatusReads;
        FLocked = false;
        FChannelPowerMask = 0;
        FAmplBus.SetPowerMask(0);
        FDigOut = 0;
    }
    FPowered = AValue;
}

std::uint32_t TSimulatedFpga::FirmwareVersion() const
{
    std::lock_guard<std::mutex> lock(FLock);
    return FVersion;
}

void TSimulatedFpga::SetFirmwareVersion(std::uint32_t AVersionWord)
{
    std::lock_guard<std::mutex> lock(FLock);
    FVersion = AVersionWord;
}

void TSimulatedFpga::SetFirmwareVersion(std::uint8_t AByte3, std::uint8_t AByte2, std::uint8_t AByte1,
                                        std::uint8_t AByte0)
{
    SetFirmwareVersion((std::uint32_t(AByte3) << 24) | (std::uint32_t(AByte2) << 16) | (std::uint32_t(AByte1) << 8)
                       | AByte0);
}

void TSimulatedFpga::SetBootStatusReads(int AValue)
{
    std::lock_guard<std::mutex> lock(FLock);
    FBootStatusReads = std::max(AValue, 0);
    FBootReadsLeft = FBootStatusReads;
}

void TSimulatedFpga::SetPowerSupply(std::uint8_t AValue)
{
    std::lock_guard<std::mutex> lock(FLock);
    FPowerSupply = AValue;
}

void TSimulatedFpga::SetSlotID(std::uint8_t AValue)
{
    std::lock_guard<std::mutex> lock(FLock);
    FSlotID = AValue;
}

void TSimulatedFpga::SetPowerGood(bool AValue)
{
    std::lock_guard<std::mutex> lock(FLock);
    FPowerGood = AValue;
}

void TSimulatedFpga::SetTemperature(std::int8_t ADegrees)
{
    std::lock_guard<std::mutex> lock(FLock);
    FTemperature = ADegrees;
}

void TSimulatedFpga::SetOverTemperature(bool AValue)
{
    std::lock_guard<std::mutex> lock(FLock);
    FOverTemperature = AValue;
}

void TSimulatedFpga::SetEcatProductAndRevision(std::uint32_t AProductNo, std::uint32_t ARevisionNo)
{
    std::lock_guard<std::mutex> lock(FLock);
    FProductNo = AProductNo;
    FRevisionNo = ARevisionNo;
}

void TSimulatedFpga::SetAnswer(std::uint32_t ACode, const TFpgaWords& AAnswer)
{
    std::lock_guard<std::mutex> lock(FLock);
    FAnswers[ACode] = AAnswer;
}

bool TSimulatedFpga::Locked() const
{
    std::lock_guard<std::mutex> lock(FLock);
    return FLocked;
}

std::uint32_t TSimulatedFpga::ChannelPowerMask() const
{
    std::lock_guard<std::mutex> lock(FLock);
    return FChannelPowerMask;
}

std::uint32_t TSimulatedFpga::DigOut() const
{
    std::lock_guard<std::mutex> lock(FLock);
    return FDigOut;
}

std::uint32_t TSimulatedFpga::LED() const
{
    std::lock_guard<std::mutex> lock(FLock);
    return FLED;
}

void TSimulatedFpga::SetSyncConnector(std::function<void(std::uint32_t)> AOutput, std::function<std::uint32_t()> AInput)
{
    std::lock_guard<std::mutex> lock(FLock);
    FSyncOutput = std::move(AOutput);
    FSyncInput = std::move(AInput);
}

std::uint16_t TSimulatedFpga::VCXOPeriod() const
{
    std::lock_guard<std::mutex> lock(FLock);
    return FVCXOPeriod;
}

std::uint16_t TSimulatedFpga::VCXOPulseWidth() const
{
    std::lock_guard<std::mutex> lock(FLock);
    return FVCXOPulseWidth;
}

std::vector<TFpgaWords> TSimulatedFpga::ReceivedCommands() const
{
    std::lock_guard<std::mutex> lock(FLock);
    return std::vector<TFpgaWords>(FReceived.begin(), FReceived.end());
}

std::vector<TFpgaWords> TSimulatedFpga::ReceivedCommands(std::uint32_t ACode) const
{
    std::lock_guard<std::mutex> lock(FLock);
    std::vector<TFpgaWords> result;
    for (const TFpgaWords& c : FReceived)
        if (c[0] == ACode)
            result.push_back(c);
    return result;
}

std::optional<TFpgaWords> TSimulatedFpga::LastCommand(std::uint32_t ACode) const
{
    std::lock_guard<std::mutex> lock(FLock);
    for (auto it = FReceived.rbegin(); it != FReceived.rend(); ++it)
        if ((*it)[0] == ACode)
            return *it;
    return std::nullopt;
}

void TSimulatedFpga::ClearReceivedCommands()
{
    std::lock_guard<std::mutex> lock(FLock);
    FReceived.clear();
}

} // namespace velmora::platform::station
