// The USB bridge chip of a simulated measuring device: it answers the chip's command packets
// (status and boot, version, mode, registers, configuration flash, EEPROM, power, I2C transfers
// and the I2C interrupt) with 64-byte answers, and is the I2C master of the device's FPGA
// (address 0x3F, 12-byte frames of big-endian words) and of its time-stamp counter (0x1F). A flash
// erase keeps the status busy for a number of status reads; switching the device power on boots
// the FPGA from the flash, which then reports the version of the bitstream's station header.
#pragma once

#include "platform/station/usb/SimulatedEeprom.h"
#include "platform/station/usb/SimulatedFpga.h"
#include "platform/station/usb/SimulatedMemoryNotice.h"

#include <QByteArray>

#include <array>
#include <cstdint>
#include <map>
#include <mutex>
#include <vector>

namespace velmora::platform::station {

class TSimFaultTable;

using TFx2Packet = std::array<std::uint8_t, 64>;

// Threads: HandlePacket and the setters take the chip's own lock; the FPGA and the EEPROM have
// their own.
class TSimulatedBridgeChip {
public:
    static constexpr std::uint8_t FpgaAddress = 0x3F;
    static constexpr std::uint8_t TimestampAddress = 0x1F;

    // AFaults: the owning device's fault table (not owned), or nullptr.
    explicit TSimulatedBridgeChip(TSimFaultTable* AFaults = nullptr);

    // Carries out one request packet (1 ... 64 bytes, byte 0 the opcode) and gives its answer;
    // an unknown opcode answers zeros.
    TFx2Packet HandlePacket(const std::uint8_t* ARequest, std::uint32_t ALength);

    // ---- the configuration flash as the station keeps it
    // Bytes 0 up to the last one written (erased bytes 0xFF); empty when the flash is erased.
    QByteArray FlashImage() const;
    // Puts AImage back into the flash and lets the FPGA boot from it, as after a power-on.
    void RestoreFlash(const QByteArray& AImage);
    // Told (outside the chip's lock, on the writer's thread) when the device powers on with a
    // flash that changed since the last power-on: the bitstream then counts as installed.
    TSimMemoryListeners<>& FlashListeners() { return FFlashListeners; }

    void SetFirmwareVersion(std::uint8_t AMajor, std::uint8_t AMinor);
    // The device bytes of the version answer.
    void SetDeviceCode(std::uint8_t AHigh, std::uint8_t ALow);
    // Status reads after a (re)start that still report "booting" (0 after creation).
    void SetBootStatusReads(int AValue);
    // Restarts the chip: mode 0, interrupt disarmed, boot counting again.
    void Restart();
    void SetTimestamp(std::uint32_t AValue);
    // Status reads after an erase request that still report the flash busy (3 after creation).
    void SetEraseBusyStatusReads(int AValue);

    std::uint8_t Mode() const;
    bool DevicePowered() const;
    std::uint32_t Register(std::uint8_t AAddress) const;
    QByteArray FlashRead(std::uint32_t AAddress, std::uint32_t ASize) const;
    // The last command of the flash's own command set, and all of them since the last erase
    // request (oldest first).
    QByteArray LastFlashCommand() const;
    std::vector<QByteArray> FlashCommands() const;
    // Erase requests carried out.
    int FlashEraseCount() const;

    TSimulatedEeprom& Eeprom() { return FEeprom; }
    TSimulatedFpga& Fpga() { return FFpga; }

private:
    // HandlePacket under the lock; AFlashInstalled set when listeners are to be told.
    TFx2Packet HandlePacketLocked(const std::uint8_t* ARequest, std::uint32_t ALength, bool& AFlashInstalled);
    void I2CWrite(std::uint8_t AAddress, const std::uint8_t* AData, std::uint32_t ALength);
    void I2CRead(std::uint8_t AAddress, std::uint8_t* ADest);
    void FlashWrite(std::uint32_t AAddress, const std::uint8_t* AData, std::uint32_t ALength);
    // The FPGA configures itself from the flash as its power comes on: a bitstream with the
    // station header (in either bit order; the isolated variants store it unreversed) sets its
    // firmware version.
    void BootFpgaFromFlash();

    mutable std::mutex FLock;
    TSimFaultTable* FFaults;
    TSimulatedEeprom FEeprom;
    TSimulatedFpga FFpga;
    std::uint8_t FMajor = 1;
    std::uint8_t FMinor = 12;
    std::uint8_t FDeviceHigh = 0x10;
    std::uint8_t FDeviceLow = 0x02;
    int FBootStatusReads = 0;
    int FBootReadsLeft = 0;
    std::uint8_t FMode = 0;
    std::uint8_t FFifoError = 0;
    bool FDevicePowered = true;
    std::map<std::uint8_t, std::uint32_t> FRegisters;
    std::map<std::uint32_t, std::uint8_t> FFlash; // sparse; erased bytes read 0xFF
    QByteArray FLastFlashCommand;
    std::vector<QByteArray> FFlashCommands;
    int FEraseBusyReads = 3;
    int FEraseReadsLeft = 0;
    int FEraseCount = 0;
    bool FFlashChanged = false;
    TSimMemoryListeners<> FFlashListeners;
    std::array<std::uint32_t, 4> FEndPointStatus{};
    std::int32_t FInterruptAddress = -1; // armed I2C address, -1 none
    bool FInterruptPending = false;
    std::array<std::uint8_t, 12> FInterruptData{};
    std::array<std::uint8_t, 12> FFpgaReadBuffer{};
    std::uint32_t FTimestamp = 0;
};

} // namespace velmora::platform::station
