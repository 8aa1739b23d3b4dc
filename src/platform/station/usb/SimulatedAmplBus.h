// The amplifier bus behind a simulated FPGA: plug-in modules at the UART addresses 0 to 7 and the
// output module at 8, reached through FPGA command 19 (one 32-bit word of a command frame, most
// significant byte first) and command 20 (up to 8 reply bytes per read); address 255 reaches every
// module at once and nobody answers it. A module answers only while its slot is powered. It knows
// its type, serial number and versions, selects and reports its sub-channel (two-channel types 9,
// 13, 20), keeps the settings commands per sub-channel and refuses every command it does not know.
// A new frame drops the unread reply bytes of its address; every address logs its frames. Faults
// make replies go wrong the ways a real bus does, and one frame can be held until released. A
// module leaving its bootloader (83) runs the image it received: it reports the version of the
// image's station header (SimulatedFirmwareHeader.h) from then on.
#pragma once

#include "platform/station/usb/SimulatedAmplEeprom.h"
#include "platform/station/usb/SimulatedMemoryNotice.h"
#include "platform/station/usb/SimulatedOneWire.h"

#include <QByteArray>

#include <array>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace velmora::platform::station {

// One plug-in module. Settings: the data of the last command of each code, per sub-channel.
struct TSimAmplModule {
    std::uint8_t ModuleType = 1;
    std::uint32_t Serial = 0;
    std::uint16_t FWVersion = 0x0100;   // major in the high byte
    std::uint32_t HWVersion = 0x01000000; // major in the top byte
    std::uint8_t ActiveSubChannel = 0;
    std::array<std::map<std::uint8_t, QByteArray>, 2> Settings;
    // EEPROM, tables, read-back of the settings, diagnostics and bootloader.
    TSimAmplModuleMemory Memory;
    // The 1-Wire line of each input (sub-channel), behind command 209 (1 reset, 2 write, 3 read,
    // 4 finalize) and the block commands 82, 87 and 208; Plug creates the missing ones.
    std::array<std::shared_ptr<TSimOneWireLine>, 2> TedsLines;

    bool IsTwoChannel() const { return ModuleType == 9 || ModuleType == 13 || ModuleType == 20; }
};

// A frame as it arrived at one address.
struct TSimAmplFrame {
    std::uint8_t Cmd = 0;
    QByteArray Data;
    bool operator==(const TSimAmplFrame& AOther) const { return Cmd == AOther.Cmd && Data == AOther.Data; }
};

enum TSimAmplFaultKind : std::uint8_t {
    safStrayBytes, // Value bytes (default 2) of 0x00 arrive before the reply
    safNoReply,    // the module does not answer
    safWrongStart, // the reply's first byte is 0x5A instead of 0xA5
    safStatus,     // the reply carries status Value (default 3) and no data
    safCutReply,   // only the first Value bytes (default 3) of the reply arrive
    safEndless,    // the address keeps delivering 8 bytes per read until the next frame
    safOversize,   // the next read reports Size 9
    safCorruptData, // the frame's last data byte reaches the module with its lowest bit flipped
};

struct TSimAmplFault {
    TSimAmplFaultKind Kind = safNoReply;
    std::int32_t Address = -1; // -1: any
    std::int32_t Cmd = -1;     // -1: any
    std::int32_t Count = -1;   // occasions (frames) left; -1 until cleared
    std::int32_t Value = 0;
};

// Threads: every call takes the bus's own lock; WaitWhileHeld blocks outside it.
class TSimulatedAmplBus {
public:
    // The FPGA commands of the bus: 19 (Reg1 address, Reg2 word) and 20 (Reg1 address; answers
    // Size, bytes 1-4 and bytes 5-8, the first byte most significant).
    std::array<std::uint32_t, 3> WriteWord(std::uint32_t AAddress, std::uint32_t AWord);
    std::array<std::uint32_t, 3> ReadReply(std::uint32_t AAddress);
    // Command 21's mask: bit i powers slot i (0 to 7), bit 7 also the output module at 8.
    void SetPowerMask(std::uint32_t AMask);

    void Plug(std::int32_t ASlot, const TSimAmplModule& AModule);
    void Unplug(std::int32_t ASlot);
    // Called with the slot after its module was plugged or unplugged and after every frame that
    // changed what the module keeps (EEPROM, serial number, hardware version, CMR trims), on the
    // writer's thread and outside the bus's lock, so that it may ask the bus.
    void SetOnModuleChanged(std::function<void(std::int32_t ASlot)> AHandler);
    // The EEPROM of the module in ASlot takes ABytes at AAddress without a frame, as a failing
    // part changes it; false without a module or past the end.
    bool OverwriteEeprom(std::int32_t ASlot, std::uint8_t AAddress, const QByteArray& ABytes);
    std::optional<TSimAmplModule> Module(std::int32_t ASlot) const;
    // The 1-Wire line of input ASubChannel of the module in ASlot; nullptr without a module.
    std::shared_ptr<TSimOneWireLine> TedsLine(std::int32_t ASlot, std::int32_t ASubChannel = 0) const;

    // What a module remembers (its EEPROM, serial number and hardware version): the restorer
    // gets every module as it is plugged, before it answers, and may put back what the module
    // kept (it runs under the bus's lock and must not call the bus); the listeners hear of the
    // slot once the module is plugged and after every command that changed its memory.
    using TModuleRestorer = std::function<void(std::int32_t ASlot, TSimAmplModule& AModule)>;
    void SetModuleRestorer(TModuleRestorer ARestorer);
    TSimMemoryListeners<std::int32_t>& MemoryListeners() { return FMemoryListeners; }

    void AddFault(const TSimAmplFault& AFault);
    void ClearFaults();

    // The frames that arrived at AAddress (255 for the broadcasts), oldest first.
    std::vector<TSimAmplFrame> Frames(std::int32_t AAddress) const;
    // Every frame of every address in arrival order, with its address.
    std::vector<std::pair<std::int32_t, TSimAmplFrame>> AllFrames() const;
    void ClearFrames();

    // The next frame of command ACmd at AAddress completes, is executed and then holds the FPGA
    // command that completed it until ReleaseHold.
    void HoldFrame(std::int32_t AAddress, std::uint8_t ACmd);
    bool HoldReached() const;
    void ReleaseHold();
    // Called by the FPGA after every command, outside its own lock.
    void WaitWhileHeld();

private:
    struct TAddressState {
        QByteArray Pending; // the frame being assembled
        std::deque<std::uint8_t> Reply;
        bool Endless = false;
        bool Oversize = false;
    };
    bool SlotPowered(std::int32_t ASlot) const;
    // WriteWord under the lock; the slots whose memory the frame changed go to AChanged.
    // One word under the lock: AChanged the slots whose memory the frame changed, AKept those of
    // a command after which a module keeps something, AHandler the change handler to tell them.
    void WriteWordLocked(std::uint32_t AAddress, std::uint32_t AWord, std::vector<std::int32_t>& AChanged,
                         std::vector<std::int32_t>& AKept, std::shared_ptr<const std::function<void(std::int32_t)>>& AHandler);
    void ExecuteFrame(std::int32_t AAddress, const TSimAmplFrame& AFrame);
    // Status and reply data of one module; nullopt for a command the module refuses.
    std::optional<QByteArray> Answer(TSimAmplModule& AModule, const TSimAmplFrame& AFrame);
    std::optional<TSimAmplFault> TakeFault(TSimAmplFaultKind AKind, std::int32_t AAddress, std::uint8_t ACmd);

    mutable std::mutex FLock;
    TModuleRestorer FRestorer;
    TSimMemoryListeners<std::int32_t> FMemoryListeners;
    std::condition_variable FHoldSignal;
    std::map<std::int32_t, TSimAmplModule> FModules;
    std::map<std::int32_t, TAddressState> FAddresses;
    std::vector<TSimAmplFault> FFaults;
    std::shared_ptr<const std::function<void(std::int32_t)>> FOnModuleChanged;
    std::vector<std::pair<std::int32_t, TSimAmplFrame>> FLog;
    std::uint32_t FPowerMask = 0;
    std::optional<std::pair<std::int32_t, std::uint8_t>> FHoldFor;
    bool FHoldArmed = false;   // the held frame arrived; the command waits for release
    bool FHoldReached = false; // the command is waiting
};

} // namespace velmora::platform::station
