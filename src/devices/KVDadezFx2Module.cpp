// The bridge-chip packet protocol: one packet out, a 64-byte answer back, under the slave's
// command mutex; the connect sequence, the chunked EEPROM transfers and the I2C interrupt poll.
#include "devices/KVDadezFx2Module.h"

#include "core/runtime/Clock.h"
#include "devices/KVDaqConst.h"
#include "devices/KVDaqUtils.h"

#include <algorithm>
#include <cstring>
#include <thread>

namespace velmora::devices {

TKVDadezFx2Module::TKVDadezFx2Module() = default;
TKVDadezFx2Module::~TKVDadezFx2Module() = default;

std::int32_t TKVDadezFx2Module::SendCommand(const std::uint8_t* ACommand, std::uint32_t ACommandLength,
                                            std::uint8_t* AAnswer, std::uint32_t& AAnswerLength,
                                            std::uint32_t ATimeout)
{
    if (ACommandLength < 1 || ACommandLength > PacketSize)
        return DaqResultInvalidData;
    AAnswerLength = PacketSize;
    const std::int32_t result = TKVDaqModule::SendCommand(ACommand, ACommandLength, AAnswer, AAnswerLength, ATimeout);
    if (result == DaqResultOk && AAnswerLength != PacketSize)
        return DaqResultInvalidData;
    return result;
}

std::int32_t TKVDadezFx2Module::Exchange()
{
    FDataRX.Data.fill(0);
    std::uint32_t answerLength = PacketSize;
    const std::int32_t result =
        SendCommand(FDataTX.Data.data(), FDataTX.DataLen, FDataRX.Data.data(), answerLength, CommandTimeoutMs);
    FDataRX.DataLen = std::min<std::uint32_t>(answerLength, PacketSize);
    return result;
}

std::int32_t TKVDadezFx2Module::InitConnection(bool AQuickInit)
{
    TRUVARED_Status status;
    int reads = 0;
    for (;;) {
        if (ReadStatus(status) != DaqResultOk)
            return DevErrFx2Communication;
        // The 22nd read of a chip that is still booting ends the wait.
        if (reads > 20)
            return DevErrFx2Booting;
        ++reads;
        if (AQuickInit || !status.Booting)
            break;
        core::SleepMs(500);
    }
    std::int32_t result = SwitchMode(1);
    if (result != DaqResultOk)
        return result;
    std::uint8_t major = 0, minor = 0, deviceHigh = 0, deviceLow = 0;
    result = GetVersion(major, minor, deviceHigh, deviceLow);
    if (result != DaqResultOk)
        return result;
    FFX2Version = QString::number(major) + QLatin1Char('.') + QString::number(minor);
    return major == 255 ? DevErrFx2Communication : DaqResultOk;
}

QString TKVDadezFx2Module::FX2Version() const
{
    return FFX2Version;
}

std::int32_t TKVDadezFx2Module::GetVersion(std::uint8_t& AMajor, std::uint8_t& AMinor, std::uint8_t& ADeviceHigh,
                                           std::uint8_t& ADeviceLow)
{
    TDaqLock lock(CommandMutex());
    FDataTX.Data[0] = fx2GetVersion;
    FDataTX.DataLen = 1;
    const std::int32_t result = Exchange();
    if (result == DaqResultOk) {
        AMajor = FDataRX.Data[0];
        AMinor = FDataRX.Data[1];
        ADeviceHigh = FDataRX.Data[2];
        ADeviceLow = FDataRX.Data[3];
    }
    return result;
}

std::int32_t TKVDadezFx2Module::SwitchMode(std::uint8_t AMode)
{
    TDaqLock lock(CommandMutex());
    FDataTX.Data[0] = fx2SwitchMode;
    FDataTX.Data[1] = AMode;
    FDataTX.DataLen = 2;
    return Exchange();
}

std::int32_t TKVDadezFx2Module::ReadStatus(TRUVARED_Status& AStatus)
{
    TDaqLock lock(CommandMutex());
    FDataTX.Data[0] = fx2ReadStatus;
    FDataTX.DataLen = 1;
    const std::int32_t result = Exchange();
    if (result == DaqResultOk) {
        AStatus.FifoError = FDataRX.Data[0];
        AStatus.CurrentMode = FDataRX.Data[1];
        AStatus.FlashBusy = FDataRX.Data[2] != 0;
        AStatus.FPGAProgramming = FDataRX.Data[3] != 0;
        AStatus.Booting = FDataRX.Data[4] == 0;
    }
    return result;
}

std::int32_t TKVDadezFx2Module::WriteRegister(std::uint8_t AAddress, std::uint32_t AData)
{
    TDaqLock lock(CommandMutex());
    FDataTX.Data[0] = fx2WriteRegister;
    FDataTX.Data[1] = AAddress;
    PutUInt32BE(&FDataTX.Data[2], AData);
    FDataTX.DataLen = 6;
    return Exchange();
}

std::int32_t TKVDadezFx2Module::ReadRegister(std::uint8_t AAddress, std::uint32_t& AData)
{
    TDaqLock lock(CommandMutex());
    FDataTX.Data[0] = fx2ReadRegister;
    FDataTX.Data[1] = AAddress;
    FDataTX.DataLen = 2;
    const std::int32_t result = Exchange();
    if (result == DaqResultOk)
        AData = GetUInt32BE(&FDataRX.Data[0]);
    return result;
}

std::int32_t TKVDadezFx2Module::ResetFifoStatus()
{
    TDaqLock lock(CommandMutex());
    FDataTX.Data[0] = fx2ResetFifoStatus;
    FDataTX.Data[1] = 0;
    FDataTX.DataLen = 2;
    return Exchange();
}

std::int32_t TKVDadezFx2Module::FlashRead(std::uint32_t AAddress, std::uint32_t ASize, QByteArray& AData)
{
    if (ASize > 255)
        return DaqResultInvalidData;
    TDaqLock lock(CommandMutex());
    FDataTX.Data[0] = fx2FlashRead;
    FDataTX.Data[1] = static_cast<std::uint8_t>(AAddress >> 16);
    FDataTX.Data[2] = static_cast<std::uint8_t>(AAddress >> 8);
    FDataTX.Data[3] = static_cast<std::uint8_t>(AAddress);
    FDataTX.Data[4] = static_cast<std::uint8_t>(ASize);
    FDataTX.DataLen = 5;
    const std::int32_t result = Exchange();
    if (result == DaqResultOk)
        AData = QByteArray(reinterpret_cast<const char*>(FDataRX.Data.data()), PacketSize);
    return result;
}

std::int32_t TKVDadezFx2Module::FlashWrite(std::uint32_t AAddress, const QByteArray& AData)
{
    const std::uint32_t n = static_cast<std::uint32_t>(AData.size());
    if (n > PacketSize - 5)
        return DaqResultInvalidData;
    TDaqLock lock(CommandMutex());
    FDataTX.Data[0] = fx2FlashWrite;
    FDataTX.Data[1] = static_cast<std::uint8_t>(AAddress >> 16);
    FDataTX.Data[2] = static_cast<std::uint8_t>(AAddress >> 8);
    FDataTX.Data[3] = static_cast<std::uint8_t>(AAddress);
    FDataTX.Data[4] = static_cast<std::uint8_t>(n);
    if (n > 0)
        std::memcpy(&FDataTX.Data[5], AData.constData(), n);
    FDataTX.DataLen = 5 + n;
    const std::int32_t result = Exchange();
    if (result != DaqResultOk)
        return result;
    if (n > 0 && std::memcmp(FDataRX.Data.data(), AData.constData(), n) != 0)
        return DaqResultInvalidData;
    return DaqResultOk;
}

std::int32_t TKVDadezFx2Module::FlashErase()
{
    TDaqLock lock(CommandMutex());
    FDataTX.Data[0] = fx2FlashErase;
    FDataTX.DataLen = 1;
    return Exchange();
}

std::int32_t TKVDadezFx2Module::FlashWriteCmd(const QByteArray& ACommand)
{
    const std::uint32_t n = static_cast<std::uint32_t>(ACommand.size());
    if (n > PacketSize - 3)
        return DaqResultInvalidData;
    TDaqLock lock(CommandMutex());
    FDataTX.Data[0] = fx2FlashWriteCmd;
    FDataTX.Data[1] = static_cast<std::uint8_t>(n); // the length little-endian, as the chip expects
    FDataTX.Data[2] = static_cast<std::uint8_t>(n >> 8);
    if (n > 0)
        std::memcpy(&FDataTX.Data[3], ACommand.constData(), n);
    FDataTX.DataLen = 3 + n;
    return Exchange();
}

std::int32_t TKVDadezFx2Module::EEPROMRead(std::uint16_t AAddress, std::uint32_t ASize, std::uint8_t* AData)
{
    TDaqLock lock(CommandMutex());
    std::uint32_t done = 0;
    std::uint16_t address = AAddress;
    while (done < ASize) {
        const std::uint32_t n = std::min(ASize - done, EEPROMChunkSize);
        FDataTX.Data[0] = fx2EEPROMRead;
        FDataTX.Data[1] = static_cast<std::uint8_t>(address >> 8);
        FDataTX.Data[2] = static_cast<std::uint8_t>(address);
        FDataTX.Data[3] = static_cast<std::uint8_t>(n);
        FDataTX.DataLen = 4;
        const std::int32_t result = Exchange();
        if (result != DaqResultOk)
            return result;
        std::memcpy(AData + done, FDataRX.Data.data(), n);
        done += n;
        address = static_cast<std::uint16_t>(address + n);
    }
    return DaqResultOk;
}

std::int32_t TKVDadezFx2Module::EEPROMWrite(std::uint16_t AAddress, const std::uint8_t* AData, std::uint32_t ADataSize)
{
    if (ADataSize == 0)
        return DaqResultOk;
    // The chip wraps a write that runs past its page: refuse one that starts inside a page and
    // would end in a later one.
    if (AAddress % EEPROMPageSize != 0 && AAddress / EEPROMPageSize != (AAddress + ADataSize - 1) / EEPROMPageSize)
        return DaqResultInvalidBlock;
    TDaqLock lock(CommandMutex());
    std::uint32_t done = 0;
    std::uint16_t address = AAddress;
    while (done < ADataSize) {
        const std::uint32_t n = std::min(ADataSize - done, EEPROMChunkSize);
        FDataTX.Data[0] = fx2EEPROMWrite;
        FDataTX.Data[1] = static_cast<std::uint8_t>(address >> 8);
        FDataTX.Data[2] = static_cast<std::uint8_t>(address);
        FDataTX.Data[3] = static_cast<std::uint8_t>(n);
        std::memcpy(&FDataTX.Data[4], AData + done, n);
        FDataTX.DataLen = 4 + n;
        const std::int32_t result = Exchange();
        if (result != DaqResultOk)
            return result;
        done += n;
        address = static_cast<std::uint16_t>(address + n);
    }
    return DaqResultOk;
}

std::int32_t TKVDadezFx2Module::GetFifoStatus(std::uint32_t& AStatus)
{
    TDaqLock lock(CommandMutex());
    FDataTX.Data[0] = fx2GetFifoStatus;
    FDataTX.DataLen = 1;
    const std::int32_t result = Exchange();
    if (result == DaqResultOk)
        AStatus = GetUInt32BE(&FDataRX.Data[0]);
    return result;
}

std::int32_t TKVDadezFx2Module::GetFX2EndPointStatuses(std::uint32_t& AStatus1, std::uint32_t& AStatus2,
                                                       std::uint32_t& AStatus3, std::uint32_t& AStatus4)
{
    TDaqLock lock(CommandMutex());
    FDataTX.Data[0] = fx2GetFifoStatus;
    FDataTX.DataLen = 1;
    const std::int32_t result = Exchange();
    if (result == DaqResultOk) {
        AStatus1 = GetUInt32BE(&FDataRX.Data[0]);
        AStatus2 = GetUInt32BE(&FDataRX.Data[4]);
        AStatus3 = GetUInt32BE(&FDataRX.Data[8]);
        AStatus4 = GetUInt32BE(&FDataRX.Data[12]);
    }
    return result;
}

std::int32_t TKVDadezFx2Module::I2CWrite(std::uint8_t AAddress, const std::uint8_t* AData, std::uint32_t ADataSize)
{
    if (ADataSize != I2CFrameSize)
        return DaqResultInvalidData;
    TDaqLock lock(CommandMutex());
    FDataTX.Data[0] = fx2I2CWrite;
    FDataTX.Data[1] = AAddress;
    FDataTX.Data[2] = static_cast<std::uint8_t>(I2CFrameSize);
    std::memcpy(&FDataTX.Data[3], AData, I2CFrameSize);
    FDataTX.DataLen = 3 + I2CFrameSize;
    return Exchange();
}

std::int32_t TKVDadezFx2Module::I2CRead(std::uint8_t AAddress, std::uint8_t* AData, std::uint32_t& ADataSize)
{
    TDaqLock lock(CommandMutex());
    FDataTX.Data[0] = fx2I2CRead;
    FDataTX.Data[1] = AAddress;
    FDataTX.Data[2] = static_cast<std::uint8_t>(I2CFrameSize);
    FDataTX.DataLen = 3;
    const std::int32_t result = Exchange();
    if (result == DaqResultOk) {
        const std::uint32_t n = std::min(FDataRX.DataLen, ADataSize);
        std::memcpy(AData, FDataRX.Data.data(), n);
        ADataSize = n;
    }
    return result;
}

std::int32_t TKVDadezFx2Module::PowerOnOff(bool APowerOn)
{
    TDaqLock lock(CommandMutex());
    FDataTX.Data[0] = fx2PowerOnOff;
    FDataTX.Data[1] = APowerOn ? 1 : 0;
    FDataTX.DataLen = 2;
    return Exchange();
}

std::int32_t TKVDadezFx2Module::SetI2CInterrupt(std::uint8_t AAddress)
{
    // Sent without the command mutex, so with packets of its own rather than FDataTX/FDataRX.
    TFX2Data request;
    TFX2Data answer;
    request.Data[0] = fx2SetI2CInterrupt;
    request.Data[1] = AAddress;
    request.Data[2] = static_cast<std::uint8_t>(I2CFrameSize);
    request.DataLen = 3;
    std::uint32_t answerLength = PacketSize;
    return SendCommand(request.Data.data(), request.DataLen, answer.Data.data(), answerLength, CommandTimeoutMs);
}

std::int32_t TKVDadezFx2Module::PollI2CInterrupt(TFX2Data& AAnswer)
{
    TDaqLock lock(CommandMutex());
    FDataTX.Data[0] = fx2GetI2CInterrupt;
    FDataTX.DataLen = 1;
    const std::int32_t result = Exchange();
    AAnswer = FDataRX;
    return result;
}

std::int32_t TKVDadezFx2Module::GetI2CInterrupt(std::uint8_t* AInterruptData, std::uint32_t& ADataSize, double ATimeOut)
{
    if (ADataSize != I2CFrameSize)
        return DaqResultInvalidData;
    const double timeoutMs = ATimeOut * 1000.0;
    std::int64_t start = core::NowMs();
    std::int64_t previous = start;
    TFX2Data answer;
    for (;;) {
        const std::int32_t result = PollI2CInterrupt(answer);
        if (result == DaqResultOk && answer.DataLen > I2CFrameSize && answer.Data[0] != 0) {
            std::memcpy(AInterruptData, &answer.Data[1], I2CFrameSize);
            return DaqResultOk;
        }
        const std::int64_t now = core::NowMs();
        // A long pause of this thread between two polls does not count towards the time-out.
        if (static_cast<double>(now - previous) > timeoutMs / 10.0)
            start += now - previous;
        previous = now;
        core::SleepMs(0);
        std::this_thread::yield();
        if (result != DaqResultOk)
            return result;
        if (static_cast<double>(now - start) > timeoutMs)
            return DaqResultTimeout;
    }
}

} // namespace velmora::devices
