// The packet protocol of the simulated bridge chip and its I2C devices.
#include "platform/station/usb/SimulatedBridgeChip.h"

#include "platform/station/SimulatedFaults.h"
#include "platform/station/usb/SimulatedFirmwareHeader.h"

#include <algorithm>
#include <cstring>

namespace velmora::platform::station {

namespace {

void PutBE(std::uint8_t* ADest, std::uint32_t AValue)
{
    ADest[0] = static_cast<std::uint8_t>(AValue >> 24);
    ADest[1] = static_cast<std::uint8_t>(AValue >> 16);
    ADest[2] = static_cast<std::uint8_t>(AValue >> 8);
    ADest[3] = static_cast<std::uint8_t>(AValue);
}

std::uint32_t GetBE(const std::uint8_t* ASource)
{
    return (std::uint32_t(ASource[0]) << 24) | (std::uint32_t(ASource[1]) << 16) | (std::uint32_t(ASource[2]) << 8)
        | ASource[3];
}

} // namespace

TSimulatedBridgeChip::TSimulatedBridgeChip(TSimFaultTable* AFaults) : FFaults(AFaults), FFpga(AFaults) {}

TFx2Packet TSimulatedBridgeChip::HandlePacket(const std::uint8_t* ARequest, std::uint32_t ALength)
{
    bool installed = false;
    TFx2Packet answer;
    {
        std::lock_guard<std::mutex> lock(FLock);
        answer = HandlePacketLocked(ARequest, ALength, installed);
    }
    if (installed)
        FFlashListeners.Notify();
    return answer;
}

TFx2Packet TSimulatedBridgeChip::HandlePacketLocked(const std::uint8_t* ARequest, std::uint32_t ALength,
                                                    bool& AFlashInstalled)
{
    TFx2Packet answer{};
    if (ALength == 0)
        return answer;
    // Request bytes past the packet read as 0, as in the chip's zeroed buffer.
    std::uint8_t req[64] = {};
    std::memcpy(req, ARequest, std::min<std::uint32_t>(ALength, 64));
    const std::uint32_t length = std::min<std::uint32_t>(ALength, 64);
    const std::uint8_t opcode = req[0];
    auto fault = [&](TSimFaultKind AKind) { return FFaults && FFaults->Take(AKind, opcode).has_value(); };

    switch (opcode) {
    case 0x00: // version
        answer[0] = fault(sfFx2BadVersion) ? 255 : FMajor;
        answer[1] = FMinor;
        answer[2] = FDeviceHigh;
        answer[3] = FDeviceLow;
        break;
    case 0xA0: FMode = req[1]; break;
    case 0xA1: { // status
        bool booting = FBootReadsLeft > 0;
        if (FBootReadsLeft > 0)
            --FBootReadsLeft;
        if (fault(sfFx2NeverBoots))
            booting = true;
        answer[0] = FFifoError;
        answer[1] = FMode;
        answer[2] = FEraseReadsLeft > 0 ? 1 : 0; // flash busy while an erase runs
        if (FEraseReadsLeft > 0)
            --FEraseReadsLeft;
        answer[3] = 0; // FPGA not being programmed
        answer[4] = booting ? 0 : 1;
        break;
    }
    case 0xA2: FRegisters[req[1]] = GetBE(&req[2]); break;
    case 0xA3: {
        const auto it = FRegisters.find(req[1]);
        PutBE(&answer[0], it != FRegisters.end() ? it->second : 0u);
        break;
    }
    case 0xA4: FFifoError = 0; break;
    case 0xA5: { // flash read
        const std::uint32_t address = (std::uint32_t(req[1]) << 16) | (std::uint32_t(req[2]) << 8) | req[3];
        const std::uint32_t size = std::min<std::uint32_t>(req[4], 64);
        for (std::uint32_t i = 0; i < size; ++i) {
            const auto it = FFlash.find(address + i);
            answer[i] = it != FFlash.end() ? it->second : 0xFF;
        }
        break;
    }
    case 0xA6: { // flash write, echoing the data
        const std::uint32_t address = (std::uint32_t(req[1]) << 16) | (std::uint32_t(req[2]) << 8) | req[3];
        const std::uint32_t n = std::min<std::uint32_t>(req[4], length > 5 ? length - 5 : 0);
        FlashWrite(address, &req[5], n);
        FFlashChanged = FFlashChanged || n > 0;
        std::memcpy(answer.data(), &req[5], n);
        break;
    }
    case 0xA7:
        FFlash.clear();
        FFlashCommands.clear();
        FEraseReadsLeft = FEraseBusyReads;
        ++FEraseCount;
        FFlashChanged = true;
        break;
    case 0xA8: { // EEPROM read
        const std::uint32_t address = (std::uint32_t(req[1]) << 8) | req[2];
        const std::uint32_t n = std::min<std::uint32_t>(req[3], 16);
        const QByteArray bytes = FEeprom.Read(address, n);
        std::memcpy(answer.data(), bytes.constData(), static_cast<std::size_t>(bytes.size()));
        break;
    }
    case 0xA9: { // EEPROM write
        const std::uint32_t address = (std::uint32_t(req[1]) << 8) | req[2];
        const std::uint32_t n = std::min<std::uint32_t>({req[3], 16u, length > 4 ? length - 4 : 0u});
        FEeprom.WritePage(address, QByteArray(reinterpret_cast<const char*>(&req[4]), static_cast<qsizetype>(n)));
        break;
    }
    case 0xAA: { // a command of the flash's own set, its length little-endian
        const std::uint32_t n = std::min<std::uint32_t>(std::uint32_t(req[1]) | (std::uint32_t(req[2]) << 8),
                                                        length > 3 ? length - 3 : 0);
        FLastFlashCommand = QByteArray(reinterpret_cast<const char*>(&req[3]), static_cast<qsizetype>(n));
        FFlashCommands.push_back(FLastFlashCommand);
        break;
    }
    case 0xAC:
        for (int i = 0; i < 4; ++i)
            PutBE(&answer[4 * i], FEndPointStatus[i]);
        break;
    case 0xAD: I2CWrite(req[1], &req[3], std::min<std::uint32_t>(req[2], length > 3 ? length - 3 : 0)); break;
    case 0xAE: I2CRead(req[1], answer.data()); break;
    case 0xAF:
        if (req[1] != 0 && !FDevicePowered) {
            BootFpgaFromFlash();
            AFlashInstalled = FFlashChanged;
            FFlashChanged = false;
        }
        FDevicePowered = req[1] != 0;
        if (!FDevicePowered)
            FInterruptPending = false;
        FFpga.SetPowered(FDevicePowered);
        break;
    case 0xB0: FInterruptAddress = req[1]; break;
    case 0xB1:
        if (FInterruptPending) {
            answer[0] = 1;
            std::memcpy(&answer[1], FInterruptData.data(), FInterruptData.size());
            FInterruptPending = false;
        }
        break;
    default: break; // unknown opcodes answer zeros
    }
    return answer;
}

void TSimulatedBridgeChip::I2CWrite(std::uint8_t AAddress, const std::uint8_t* AData, std::uint32_t ALength)
{
    if (AAddress != FpgaAddress || ALength != 12)
        return;
    const TFpgaWords command = {GetBE(AData), GetBE(AData + 4), GetBE(AData + 8)};
    TFpgaWords answer{};
    if (!FFpga.Execute(command, answer)) {
        FFpgaReadBuffer.fill(0);
        return;
    }
    for (int i = 0; i < 3; ++i)
        PutBE(&FFpgaReadBuffer[4 * i], answer[i]);
    if (FInterruptAddress == FpgaAddress) {
        FInterruptData = FFpgaReadBuffer;
        FInterruptPending = true;
    }
}

void TSimulatedBridgeChip::I2CRead(std::uint8_t AAddress, std::uint8_t* ADest)
{
    if (AAddress == FpgaAddress)
        std::memcpy(ADest, FFpgaReadBuffer.data(), FFpgaReadBuffer.size());
    else if (AAddress == TimestampAddress)
        PutBE(ADest, FTimestamp);
}

void TSimulatedBridgeChip::FlashWrite(std::uint32_t AAddress, const std::uint8_t* AData, std::uint32_t ALength)
{
    for (std::uint32_t i = 0; i < ALength; ++i)
        FFlash[(AAddress + i) & 0xFFFFFFu] = AData[i];
}

void TSimulatedBridgeChip::BootFpgaFromFlash()
{
    constexpr std::uint32_t headerArea = 4096; // the header sits at the start of a bitstream
    QByteArray start;
    for (std::uint32_t i = 0; i < headerArea; ++i) {
        const auto it = FFlash.find(i);
        start.append(static_cast<char>(it != FFlash.end() ? it->second : 0xFF));
    }
    std::optional<std::vector<std::uint8_t>> version = FindSimFirmwareVersion(start);
    if (!version) {
        QByteArray reversed = start;
        for (char& byte : reversed) {
            std::uint8_t value = static_cast<std::uint8_t>(byte), result = 0;
            for (int bit = 0; bit < 8; ++bit)
                if (value & (1u << bit))
                    result |= static_cast<std::uint8_t>(0x80u >> bit);
            byte = static_cast<char>(result);
        }
        version = FindSimFirmwareVersion(reversed);
    }
    if (version && version->size() == 4)
        FFpga.SetFirmwareVersion((*version)[0], (*version)[1], (*version)[2], (*version)[3]);
}

void TSimulatedBridgeChip::SetFirmwareVersion(std::uint8_t AMajor, std::uint8_t AMinor)
{
    std::lock_guard<std::mutex> lock(FLock);
    FMajor = AMajor;
    FMinor = AMinor;
}

void TSimulatedBridgeChip::SetDeviceCode(std::uint8_t AHigh, std::uint8_t ALow)
{
    std::lock_guard<std::mutex> lock(FLock);
    FDeviceHigh = AHigh;
    FDeviceLow = ALow;
}

void TSimulatedBridgeChip::SetBootStatusReads(int AValue)
{
    std::lock_guard<std::mutex> lock(FLock);
    FBootStatusReads = std::max(AValue, 0);
    FBootReadsLeft = FBootStatusReads;
}

void TSimulatedBridgeChip::Restart()
{
    std::lock_guard<std::mutex> lock(FLock);
    FMode = 0;
    FInterruptAddress = -1;
    FInterruptPending = false;
    FBootReadsLeft = FBootStatusReads;
}

void TSimulatedBridgeChip::SetTimestamp(std::uint32_t AValue)
{
    std::lock_guard<std::mutex> lock(FLock);
    FTimestamp = AValue;
}

std::uint8_t TSimulatedBridgeChip::Mode() const
{
    std::lock_guard<std::mutex> lock(FLock);
    return FMode;
}

bool TSimulatedBridgeChip::DevicePowered() const
{
    std::lock_guard<std::mutex> lock(FLock);
    return FDevicePowered;
}

std::uint32_t TSimulatedBridgeChip::Register(std::uint8_t AAddress) const
{
    std::lock_guard<std::mutex> lock(FLock);
    const auto it = FRegisters.find(AAddress);
    return it != FRegisters.end() ? it->second : 0u;
}

QByteArray TSimulatedBridgeChip::FlashRead(std::uint32_t AAddress, std::uint32_t ASize) const
{
    std::lock_guard<std::mutex> lock(FLock);
    QByteArray result;
    for (std::uint32_t i = 0; i < ASize; ++i) {
        const auto it = FFlash.find(AAddress + i);
        result.append(static_cast<char>(it != FFlash.end() ? it->second : 0xFF));
    }
    return result;
}

QByteArray TSimulatedBridgeChip::FlashImage() const
{
    std::lock_guard<std::mutex> lock(FLock);
    if (FFlash.empty())
        return {};
    QByteArray image(static_cast<qsizetype>(FFlash.rbegin()->first) + 1, '\xFF');
    for (const auto& [address, value] : FFlash)
        image[static_cast<qsizetype>(address)] = static_cast<char>(value);
    return image;
}

void TSimulatedBridgeChip::RestoreFlash(const QByteArray& AImage)
{
    std::lock_guard<std::mutex> lock(FLock);
    FFlash.clear();
    for (qsizetype i = 0; i < AImage.size() && i <= 0xFFFFFF; ++i)
        if (static_cast<std::uint8_t>(AImage[i]) != 0xFF)
            FFlash[static_cast<std::uint32_t>(i)] = static_cast<std::uint8_t>(AImage[i]);
    FFlashChanged = false;
    BootFpgaFromFlash();
}

void TSimulatedBridgeChip::SetEraseBusyStatusReads(int AValue)
{
    std::lock_guard<std::mutex> lock(FLock);
    FEraseBusyReads = std::max(AValue, 0);
}

std::vector<QByteArray> TSimulatedBridgeChip::FlashCommands() const
{
    std::lock_guard<std::mutex> lock(FLock);
    return FFlashCommands;
}

int TSimulatedBridgeChip::FlashEraseCount() const
{
    std::lock_guard<std::mutex> lock(FLock);
    return FEraseCount;
}

QByteArray TSimulatedBridgeChip::LastFlashCommand() const
{
    std::lock_guard<std::mutex> lock(FLock);
    return FLastFlashCommand;
}

} // namespace velmora::platform::station
