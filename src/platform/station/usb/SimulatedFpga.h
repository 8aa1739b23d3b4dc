// The FPGA of a simulated device: it executes one command of three 32-bit words and answers three
// words, as the device's command set gives them (version, ping, status and boot, lock, EEPROM,
// power, fan, LED, outputs, temperature, identity answers). A command it does not know answers
// zeros. The transports put the words into bytes: the bridge chip big-endian, EtherCAT little.
// Commands 19 and 20 reach the amplifier bus behind it, whose slots command 21 powers.
#pragma once

#include "platform/station/usb/SimulatedAmplBus.h"
#include "platform/station/usb/SimulatedEeprom.h"
#include "platform/station/usb/SimulatedOneWire.h"

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <vector>

namespace velmora::platform::station {

class TSimFaultTable;

using TFpgaWords = std::array<std::uint32_t, 3>;

// Threads: every call takes the FPGA's own lock; the EEPROM has its own.
class TSimulatedFpga {
public:
    // AFaults: the owning device's fault table (not owned), or nullptr.
    explicit TSimulatedFpga(TSimFaultTable* AFaults = nullptr);

    // Executes ACommand; false (and AAnswer untouched) when the FPGA gives no answer: unpowered
    // or silenced by a fault.
    bool Execute(const TFpgaWords& ACommand, TFpgaWords& AAnswer);

    // Power: switching on restarts the boot, unlocks and switches the channel supply off.
    bool Powered() const;
    void SetPowered(bool AValue);

    // The firmware version "b3.b2.b1.b0" as one word (byte 3 most significant).
    std::uint32_t FirmwareVersion() const;
    void SetFirmwareVersion(std::uint32_t AVersionWord);
    void SetFirmwareVersion(std::uint8_t AByte3, std::uint8_t AByte2, std::uint8_t AByte1, std::uint8_t AByte0);
    // Status reads after power-up that still report "booting" (0 after creation).
    void SetBootStatusReads(int AValue);

    // Status bytes of command 8.
    void SetPowerSupply(std::uint8_t AValue);
    void SetSlotID(std::uint8_t AValue);
    void SetPowerGood(bool AValue);
    void SetTemperature(std::int8_t ADegrees);
    void SetOverTemperature(bool AValue);
    void SetEcatProductAndRevision(std::uint32_t AProductNo, std::uint32_t ARevisionNo);
    // A fixed answer for a command without state of its own (properties, GPS, time module); one
    // for command 20 replaces the amplifier bus's replies.
    void SetAnswer(std::uint32_t ACode, const TFpgaWords& AAnswer);

    bool Locked() const;
    std::uint32_t ChannelPowerMask() const;
    std::uint32_t DigOut() const;
    std::uint32_t LED() const;
    TSimulatedEeprom& Eeprom() { return FEeprom; }
    TSimulatedAmplBus& AmplBus() { return FAmplBus; }
    // The 1-Wire line of TEDS channel AChannel (created on first use): commands 116 (reset,
    // selects the channel; answer 1 without presence), 117 and 118 (write and read on the channel
    // last reset, the bytes least significant first, 0x80 on the count for the strong pull-up),
    // and the block commands 112, 113 and 115 that run the memory protocol in the FPGA.
    std::shared_ptr<TSimOneWireLine> TedsLine(std::uint32_t AChannel);

    // ---- sync connector and VCXO
    // The sync connector's wiring: command 13 drives the output pins with its register 1 (bit 0
    // trigger, 1 clock, 2 reset) through AOutput, command 27 answers the input register that AInput
    // reads. Called with the FPGA's lock held (they must not call back into the FPGA); empty: not
    // wired (command 27 answers 0).
    void SetSyncConnector(std::function<void(std::uint32_t APins)> AOutput, std::function<std::uint32_t()> AInput);
    // The VCXO control of command 111 (period in the high half of register 1, pulse width in the
    // low half); 16383 and 8192 until the first command.
    std::uint16_t VCXOPeriod() const;
    std::uint16_t VCXOPulseWidth() const;

    // The commands executed, oldest first (the newest 4096 are kept).
    std::vector<TFpgaWords> ReceivedCommands() const;
    std::vector<TFpgaWords> ReceivedCommands(std::uint32_t ACode) const;
    std::optional<TFpgaWords> LastCommand(std::uint32_t ACode) const;
    void ClearReceivedCommands();

private:
    TFpgaWords Answer(const TFpgaWords& ACommand);
    TFpgaWords TedsAnswer(const TFpgaWords& ACommand);
    std::shared_ptr<TSimOneWireLine> TedsLineLocked(std::uint32_t AChannel);

    mutable std::mutex FLock;
    TSimFaultTable* FFaults;
    TSimulatedEeprom FEeprom;
    TSimulatedAmplBus FAmplBus;
    bool FPowered = true;
    std::uint32_t FVersion = 0x07030DC8; // 7.3.13.200
    int FBootStatusReads = 0;
    int FBootReadsLeft = 0;
    std::uint8_t FPowerSupply = 1;
    std::uint8_t FSlotID = 0;
    bool FPowerGood = true;
    std::int8_t FTemperature = 35;
    bool FOverTemperature = false;
    std::uint32_t FProductNo = 0;
    std::uint32_t FRevisionNo = 0;
    bool FLocked = false;
    std::uint32_t FLockCode = 0;
    std::uint32_t FChannelPowerMask = 0;
    std::uint32_t FDigOut = 0;
    std::uint32_t FLED = 0;
    std::uint32_t FFanPeriod = 0;
    std::uint32_t FFanOnTime = 0;
    std::map<std::uint32_t, TFpgaWords> FAnswers;
    std::map<std::uint32_t, std::shared_ptr<TSimOneWireLine>> FTedsLines;
    std::uint32_t FTedsSelected = 0;
    std::deque<TFpgaWords> FReceived;
    std::function<void(std::uint32_t)> FSyncOutput;
    std::function<std::uint32_t()> FSyncInput;
    std::uint16_t FVCXOPeriod = 16383;
    std::uint16_t FVCXOPulseWidth = 8192;
};

} // namespace velmora::platform::station
