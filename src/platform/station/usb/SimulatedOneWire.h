// Simulated 1-Wire lines behind the inputs of simulated amplifier modules and the TEDS channels of
// a simulated FPGA: a line carries at most one memory chip, or a sensor-interface adapter whose
// controller answers under its own ROM code and shows the sensor's chip between its init and
// finalize commands. The chips speak their data sheets' command language: Read ROM with the
// CRC-8, Skip ROM and Match ROM; Read Memory whose pointer runs on over later reads until the
// next reset; Write Scratchpad, Read Scratchpad (TA1, TA2, E/S, data and the inverted CRC-16) and
// Copy Scratchpad with the AA and PF flags; the DS2430A's status and application registers with
// the validation key 0xA5; the SHA-1 EEPROM's secret load and a copy it takes only with the MAC it
// computes itself (SHA-1 from OpenSSL); a write-protected EPROM; a ROM-only serial number chip.
// Faults make a line or chip answer wrong the ways a real one does.
#pragma once

#include "platform/station/usb/SimulatedMemoryNotice.h"

#include <QByteArray>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace velmora::platform::station {

enum class TSimOneWireKind : std::uint8_t {
    Serial,     // DS2401: ROM code only
    Eprom,      // DS2502: Read Memory, writes ignored
    Ds2430,     // DS2430A: one 32-byte page, 32-byte scratchpad, application register
    Scratchpad, // DS2431, DS2433, DS28E04, DS28EC20: scratchpad EEPROM with CRC-16
    Sha1,       // DS2432: 8-byte scratchpad, secret, MAC-checked copy
};

enum TSimOneWireFault : std::uint8_t {
    sowNoPresence = 1,      // no presence pulse after a reset
    sowBadRomCrc = 2,       // the eighth ROM byte is not the CRC-8 of the others
    sowWrongEcho = 4,       // Read Scratchpad answers TA1 with one bit flipped
    sowWrongES = 8,         // Read Scratchpad answers E/S one too low
    sowCrcMismatch = 16,    // every CRC-16 the chip sends is off by one bit
    sowCopyRefused = 32,    // the chip ignores Copy Scratchpad
    sowShortRead = 64,      // a read of the line delivers 3 bytes fewer than asked
};

// One memory chip. Create it with MakeSimOneWireChip.
struct TSimOneWireChip {
    TSimOneWireKind Kind = TSimOneWireKind::Scratchpad;
    std::array<std::uint8_t, 8> Rom{}; // family code first, CRC-8 last
    QByteArray Memory;                 // data pages then OTP bytes, as the chip's address map
    int PageBytes = 32;
    int Pages = 4;
    int ScratchpadBytes = 8;
    // DS2430A
    std::array<std::uint8_t, 8> AppRegister{};
    bool AppLocked = false;
    // DS2432
    std::array<std::uint8_t, 8> Secret{};
    // The scratchpad with its target address, ending offset and flags (they outlive a reset).
    std::array<std::uint8_t, 32> Scratch{};
    int TA = 0;
    std::uint8_t ES = 0;
    bool AA = false;
    bool PF = false;

    bool TwoAddressBytes() const { return Pages > 1; }
};

// A chip of family AFamily (0x01, 0x09, 0x14, 0x1C, 0x23, 0x2D, 0x33, 0x43) with serial bytes
// ASerial (least significant first), the ROM CRC computed, its memory all 0xFF (DS2502: 0xFF too).
TSimOneWireChip MakeSimOneWireChip(std::uint8_t AFamily, const std::array<std::uint8_t, 6>& ASerial);

// The sensor-interface adapter's controller.
struct TSimOneWireAdapter {
    std::uint8_t Status = 0x04;
    std::uint16_t BiasVoltage = 0;
    std::shared_ptr<TSimOneWireChip> SensorChip; // shown between init and finalize
    // Where the adapter's wiring decides (called under the line's lock; they must not call the
    // line): the status byte now, in place of Status, and the chip its sensor side shows from its
    // init on, in place of SensorChip.
    std::function<std::uint8_t()> StatusSource;
    std::function<std::shared_ptr<TSimOneWireChip>()> SensorSource;
};

// One line. Threads: every call takes the line's own lock.
class TSimOneWireLine {
public:
    // The chip on the line (an adapter's own memory when an adapter is set); nullptr: none.
    void SetChip(std::shared_ptr<TSimOneWireChip> AChip);
    std::shared_ptr<TSimOneWireChip> Chip() const;
    void SetAdapter(std::shared_ptr<TSimOneWireAdapter> AAdapter);
    // A copy of the chip's state now (the shared chip itself changes under the line's lock).
    TSimOneWireChip ChipState() const;
    // Changes the line's chip under the line's lock (the station puts back what a chip kept);
    // nothing without a chip, and the listeners are not told.
    void UpdateChip(const std::function<void(TSimOneWireChip&)>& AChange);
    // Told after the line's own chip changed what it keeps (memory, application register and its
    // lock, secret), outside the line's lock.
    TSimMemoryListeners<>& ChipListeners() { return FChipListeners; }
    void SetFaults(std::uint32_t AMask);

    // The line's own operations: reset (true: presence), bytes written, bytes read.
    bool Reset();
    void Write(const QByteArray& AData, bool AStrongPullUp = false);
    QByteArray Read(int ACount);

    // What a module or FPGA that runs the memory protocol itself reads and writes: bytes of the
    // chip's address map (nullopt without a chip or presence; a read stops at the map's end; a
    // write-protected or ROM-only chip takes no write) and its ROM code.
    std::optional<QByteArray> ReadBlock(int AAddress, int ACount) const;
    bool WriteBlock(int AAddress, const QByteArray& AData);
    std::optional<std::array<std::uint8_t, 8>> RomCode() const;

    // Every byte written since the last ClearLog, with 0x100 marking a reset.
    std::vector<int> Log() const;
    void ClearLog();

private:
    enum class TState { Idle, Rom, RomRead, Match, Function, Args, Data, Answer };
    void Feed(std::uint8_t AByte);
    void FeedData(TSimOneWireChip& AChip, std::uint8_t AByte);
    bool Sha1MacMatches(const TSimOneWireChip& AChip) const;
    std::uint8_t Next();
    TSimOneWireChip* ActiveChip() const;
    void StartFunction();
    void CompleteArgs();

    // What the line's own chip keeps now, to see what an operation changed.
    struct TKept {
        QByteArray Memory;
        std::array<std::uint8_t, 8> AppRegister{};
        bool AppLocked = false;
        std::array<std::uint8_t, 8> Secret{};
        bool operator==(const TKept&) const = default;
    };
    TKept KeptLocked() const;

    mutable std::mutex FLock;
    TSimMemoryListeners<> FChipListeners;
    std::shared_ptr<TSimOneWireChip> FChip;
    std::shared_ptr<TSimOneWireAdapter> FAdapter;
    bool FAdapterOpen = false;
    std::uint32_t FFaults = 0;
    std::vector<int> FLog;

    // The conversation since the last reset.
    TState FState = TState::Idle;
    bool FAdapterSelected = false;
    std::uint8_t FFunction = 0;
    QByteArray FArgs;
    int FArgsWanted = 0;
    QByteArray FIn;        // data bytes of a write function
    QByteArray FOut;       // answer bytes queued
    int FPointer = 0;      // Read Memory's pointer
    bool FReadMemory = false;
    bool FCopied = false;   // answers 0xAA after a copy
    bool FLastStrong = false; // the byte just fed came with the strong pull-up
};

// A simulated amplifier module's answer to its TEDS commands on ALine (nullopt: refused): 209
// with the sub-commands 1 reset (refused without presence), 2 write (the module keeps the strong
// pull-up after every byte), 3 read (data byte 2 the count), 4 finalize; 82 page, block (8 bytes
// of the address map at page × 32 + block × 8), 87 page, block and 8 bytes, 208 the ROM code.
std::optional<QByteArray> SimAmplTedsAnswer(TSimOneWireLine* ALine, std::uint8_t ACmd, const QByteArray& AData);

} // namespace velmora::platform::station
