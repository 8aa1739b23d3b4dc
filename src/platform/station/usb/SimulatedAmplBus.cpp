// The simulated amplifier bus: frame assembly per address, the modules' answers, the faults.
#include "platform/station/usb/SimulatedAmplBus.h"

#include "platform/station/usb/SimulatedFirmwareHeader.h"

#include <algorithm>
#include <tuple>

namespace velmora::platform::station {

namespace {

constexpr std::int32_t SimAmplBroadcast = 255;
constexpr std::uint8_t SimAmplStart = 0xA5;
constexpr std::uint8_t SimAmplEnd = 0x5A;

// The settings commands a module takes and keeps (data of the last one per sub-channel).
bool IsSimAmplSettingCmd(std::uint8_t ACmd)
{
    static constexpr std::uint8_t settings[] = {128, 177, 179, 181, 183, 185, 188, 190, 193, 195, 197, 198, 199,
                                                200, 201, 205, 207, 210, 212, 214, 216, 218, 224, 227, 233, 234,
                                                236, 242, 243, 245};
    return std::find(std::begin(settings), std::end(settings), ACmd) != std::end(settings);
}

// The commands after which a module keeps something else: EEPROM writes, serial number, hardware
// version, volatile and permanent CMR trims, the start of newly received firmware.
bool IsSimAmplKeepingCmd(std::uint8_t ACmd)
{
    return ACmd == 153 || ACmd == 161 || ACmd == 164 || ACmd == 234 || ACmd == 236 || ACmd == 83;
}

// Where the bootloader of a hardware variant puts the application: past its own 1536 bytes, or
// 2048 for variant 3.
std::size_t SimAmplApplicationStart(std::uint8_t AVariant)
{
    return AVariant == 3 ? 2048 : 1536;
}

QByteArray SimAmplBigEndian(std::uint32_t AValue, int ABytes)
{
    QByteArray result;
    for (int i = ABytes - 1; i >= 0; --i)
        result.append(static_cast<char>(AValue >> (8 * i)));
    return result;
}

} // namespace

std::array<std::uint32_t, 3> TSimulatedAmplBus::WriteWord(std::uint32_t AAddress, std::uint32_t AWord)
{
    std::vector<std::int32_t> changed;
    std::vector<std::int32_t> kept;
    std::shared_ptr<const std::function<void(std::int32_t)>> handler;
    WriteWordLocked(AAddress, AWord, changed, kept, handler);
    for (const std::int32_t slot : changed)
        FMemoryListeners.Notify(slot);
    if (handler)
        for (const std::int32_t slot : kept)
            (*handler)(slot);
    return {0, 0, 0};
}

void TSimulatedAmplBus::WriteWordLocked(std::uint32_t AAddress, std::uint32_t AWord, std::vector<std::int32_t>& AChanged,
                                        std::vector<std::int32_t>& AKept,
                                        std::shared_ptr<const std::function<void(std::int32_t)>>& AHandler)
{
    std::lock_guard<std::mutex> lock(FLock);
    const auto address = static_cast<std::int32_t>(AAddress);
    TAddressState& state = FAddresses[address];
    if (state.Pending.isEmpty()) {
        if ((AWord >> 24) != SimAmplStart)
            return; // not the start of a frame: ignored
        // A new frame: whatever the previous one left unread is gone.
        state.Reply.clear();
        state.Endless = false;
        state.Oversize = false;
    }
    state.Pending.append(SimAmplBigEndian(AWord, 4));
    const int total = static_cast<std::uint8_t>(state.Pending[1]) + 3; // start, length, command, data, end
    const int words = (total + 3) / 4;
    if (state.Pending.size() < words * 4)
        return;
    TSimAmplFrame frame;
    frame.Cmd = static_cast<std::uint8_t>(state.Pending[2]);
    frame.Data = state.Pending.mid(3, total - 4);
    state.Pending.clear();
    FLog.emplace_back(address, frame);
    // What each module remembers before the frame, to tell the listeners what it changed.
    std::map<std::int32_t, std::tuple<std::array<std::uint8_t, 256>, std::uint32_t, std::uint32_t, std::uint16_t>>
        before;
    for (const auto& [slot, module] : FModules)
        if (address == SimAmplBroadcast || slot == address)
            before.emplace(slot, std::make_tuple(module.Memory.Eeprom, module.Serial, module.HWVersion, module.FWVersion));
    ExecuteFrame(address, frame);
    for (const auto& [slot, memory] : before) {
        const auto it = FModules.find(slot);
        if (it != FModules.end()
            && memory
                   != std::make_tuple(it->second.Memory.Eeprom, it->second.Serial, it->second.HWVersion,
                                      it->second.FWVersion))
            AChanged.push_back(slot);
    }
    if (FHoldFor && FHoldFor->first == address && FHoldFor->second == frame.Cmd) {
        FHoldFor.reset();
        FHoldArmed = true;
    }
    // The module's change handler hears of every command after which a module keeps something
    // (its CMR trims too, which are no part of its memory file).
    if (IsSimAmplKeepingCmd(frame.Cmd)) {
        AHandler = FOnModuleChanged;
        if (address != SimAmplBroadcast) {
            AKept.push_back(address);
        } else {
            for (std::int32_t slot = 0; slot <= 8; ++slot)
                AKept.push_back(slot);
        }
    }
}

std::array<std::uint32_t, 3> TSimulatedAmplBus::ReadReply(std::uint32_t AAddress)
{
    std::lock_guard<std::mutex> lock(FLock);
    TAddressState& state = FAddresses[static_cast<std::int32_t>(AAddress)];
    if (state.Oversize) {
        state.Oversize = false;
        return {9, 0, 0};
    }
    std::array<std::uint8_t, 8> bytes{};
    std::uint32_t size = 0;
    if (state.Endless) {
        size = 8;
    } else {
        while (size < 8 && !state.Reply.empty()) {
            bytes[size++] = state.Reply.front();
            state.Reply.pop_front();
        }
    }
    std::uint32_t v1 = 0, v2 = 0;
    for (int i = 0; i < 4; ++i) {
        v1 = (v1 << 8) | bytes[i];
        v2 = (v2 << 8) | bytes[4 + i];
    }
    return {size, v1, v2};
}

void TSimulatedAmplBus::SetPowerMask(std::uint32_t AMask)
{
    std::lock_guard<std::mutex> lock(FLock);
    FPowerMask = AMask;
}

bool TSimulatedAmplBus::SlotPowered(std::int32_t ASlot) const
{
    if (ASlot >= 0 && ASlot <= 7)
        return (FPowerMask >> ASlot) & 1u;
    if (ASlot == 8)
        return (FPowerMask >> 7) & 1u;
    return false;
}

void TSimulatedAmplBus::ExecuteFrame(std::int32_t AAddress, const TSimAmplFrame& AFrame)
{
    if (AAddress == SimAmplBroadcast) {
        for (auto& [slot, module] : FModules)
            if (SlotPowered(slot))
                Answer(module, AFrame);
        return;
    }
    const auto it = FModules.find(AAddress);
    if (it == FModules.end() || !SlotPowered(AAddress))
        return;
    TSimAmplFrame received = AFrame;
    if (!received.Data.isEmpty() && TakeFault(safCorruptData, AAddress, AFrame.Cmd))
        received.Data.back() = static_cast<char>(received.Data.back() ^ 1);
    const std::optional<QByteArray> data = Answer(it->second, received);
    TAddressState& state = FAddresses[AAddress];
    if (TakeFault(safNoReply, AAddress, AFrame.Cmd))
        return;
    QByteArray reply;
    reply.append(static_cast<char>(SimAmplStart));
    if (const auto status = TakeFault(safStatus, AAddress, AFrame.Cmd)) {
        reply.append(char(1));
        reply.append(static_cast<char>(status->Value ? status->Value : 3));
    } else if (!data) {
        reply.append(char(1));
        reply.append(char(1)); // refused
    } else {
        reply.append(static_cast<char>(data->size() + 1));
        reply.append(char(0));
        reply.append(*data);
    }
    reply.append(static_cast<char>(SimAmplEnd));
    if (TakeFault(safWrongStart, AAddress, AFrame.Cmd))
        reply[0] = static_cast<char>(SimAmplEnd);
    if (const auto cut = TakeFault(safCutReply, AAddress, AFrame.Cmd))
        reply.truncate(cut->Value ? cut->Value : 3);
    if (const auto stray = TakeFault(safStrayBytes, AAddress, AFrame.Cmd))
        reply.prepend(QByteArray(stray->Value ? stray->Value : 2, '\0'));
    if (TakeFault(safEndless, AAddress, AFrame.Cmd))
        state.Endless = true;
    if (TakeFault(safOversize, AAddress, AFrame.Cmd))
        state.Oversize = true;
    for (char c : reply)
        state.Reply.push_back(static_cast<std::uint8_t>(c));
}

std::optional<QByteArray> TSimulatedAmplBus::Answer(TSimAmplModule& AModule, const TSimAmplFrame& AFrame)
{
    const std::uint8_t sub = AModule.IsTwoChannel() ? AModule.ActiveSubChannel : 0;
    const bool inBootloader = AModule.Memory.InBootloader;
    if (auto memory = AnswerSimAmplMemory(AModule.Memory, AModule.ModuleType, AModule.Serial, AModule.HWVersion,
                                          AModule.Settings[sub], AFrame.Cmd, AFrame.Data)) {
        // Leaving the bootloader starts the received firmware: the module reports the version of
        // its station header from now on (major, minor).
        if (inBootloader && !AModule.Memory.InBootloader) {
            const std::vector<std::uint8_t>& flash = AModule.Memory.Flash;
            const std::size_t start = std::min(SimAmplApplicationStart(AModule.Memory.HardwareVariant), flash.size());
            const QByteArray image(reinterpret_cast<const char*>(flash.data() + start),
                                   static_cast<qsizetype>(flash.size() - start));
            if (const auto version = FindSimFirmwareVersion(image); version && version->size() == 2)
                AModule.FWVersion = static_cast<std::uint16_t>(((*version)[0] << 8) | (*version)[1]);
        }
        return *memory;
    }
    switch (AFrame.Cmd) {
    case 167: return QByteArray(1, static_cast<char>(AModule.ModuleType));
    case 163: return SimAmplBigEndian(AModule.Serial, 4);
    case 170: return SimAmplBigEndian(AModule.FWVersion, 2);
    case 166: return SimAmplBigEndian(AModule.HWVersion, 4);
    case 229:
        // Every module takes sub-channel 0; only the two-channel ones have a sub-channel 1.
        if (AFrame.Data.size() != 1 || static_cast<std::uint8_t>(AFrame.Data[0]) > (AModule.IsTwoChannel() ? 1 : 0))
            return std::nullopt;
        AModule.ActiveSubChannel = static_cast<std::uint8_t>(AFrame.Data[0]);
        return QByteArray();
    case 230:
        if (!AModule.IsTwoChannel())
            return std::nullopt;
        return QByteArray(1, static_cast<char>(AModule.ActiveSubChannel));
    case 189: {
        const auto it = AModule.Settings[sub].find(188);
        return it != AModule.Settings[sub].end() ? it->second.left(1) : QByteArray(1, '\0');
    }
    case 209:
    case 82:
    case 87:
    case 208: return SimAmplTedsAnswer(AModule.TedsLines[sub].get(), AFrame.Cmd, AFrame.Data);
    default: break;
    }
    if (!IsSimAmplSettingCmd(AFrame.Cmd))
        return std::nullopt;
    AModule.Settings[sub][AFrame.Cmd] = AFrame.Data;
    return QByteArray();
}

std::optional<TSimAmplFault> TSimulatedAmplBus::TakeFault(TSimAmplFaultKind AKind, std::int32_t AAddress,
                                                          std::uint8_t ACmd)
{
    for (auto it = FFaults.begin(); it != FFaults.end(); ++it) {
        if (it->Kind != AKind || (it->Address != -1 && it->Address != AAddress)
            || (it->Cmd != -1 && it->Cmd != ACmd))
            continue;
        const TSimAmplFault fault = *it;
        if (it->Count > 0 && --it->Count == 0)
            FFaults.erase(it);
        return fault;
    }
    return std::nullopt;
}

void TSimulatedAmplBus::Plug(std::int32_t ASlot, const TSimAmplModule& AModule)
{
    std::shared_ptr<const std::function<void(std::int32_t)>> handler;
    {
        std::lock_guard<std::mutex> lock(FLock);
        TSimAmplModule& module = FModules[ASlot] = AModule;
        for (auto& line : module.TedsLines)
            if (!line)
                line = std::make_shared<TSimOneWireLine>();
        if (FRestorer)
            FRestorer(ASlot, module);
        handler = FOnModuleChanged;
    }
    FMemoryListeners.Notify(ASlot);
    if (handler)
        (*handler)(ASlot);
}

void TSimulatedAmplBus::SetModuleRestorer(TModuleRestorer ARestorer)
{
    std::lock_guard<std::mutex> lock(FLock);
    FRestorer = std::move(ARestorer);
}

void TSimulatedAmplBus::SetOnModuleChanged(std::function<void(std::int32_t ASlot)> AHandler)
{
    std::lock_guard<std::mutex> lock(FLock);
    FOnModuleChanged = AHandler ? std::make_shared<const std::function<void(std::int32_t)>>(std::move(AHandler))
                                : nullptr;
}

bool TSimulatedAmplBus::OverwriteEeprom(std::int32_t ASlot, std::uint8_t AAddress, const QByteArray& ABytes)
{
    std::unique_lock<std::mutex> lock(FLock);
    const auto it = FModules.find(ASlot);
    if (it == FModules.end() || std::size_t(AAddress) + std::size_t(ABytes.size()) > it->second.Memory.Eeprom.size())
        return false;
    for (qsizetype i = 0; i < ABytes.size(); ++i)
        it->second.Memory.Eeprom[std::size_t(AAddress) + std::size_t(i)] = static_cast<std::uint8_t>(ABytes[i]);
    const auto handler = FOnModuleChanged;
    lock.unlock();
    // A spoilt cell is kept like any other change.
    FMemoryListeners.Notify(ASlot);
    if (handler)
        (*handler)(ASlot);
    return true;
}

std::shared_ptr<TSimOneWireLine> TSimulatedAmplBus::TedsLine(std::int32_t ASlot, std::int32_t ASubChannel) const
{
    std::lock_guard<std::mutex> lock(FLock);
    const auto it = FModules.find(ASlot);
    if (it == FModules.end() || ASubChannel < 0 || ASubChannel > 1)
        return nullptr;
    return it->second.TedsLines[std::size_t(ASubChannel)];
}

void TSimulatedAmplBus::Unplug(std::int32_t ASlot)
{
    std::unique_lock<std::mutex> lock(FLock);
    FModules.erase(ASlot);
    const auto handler = FOnModuleChanged;
    lock.unlock();
    if (handler)
        (*handler)(ASlot);
}

std::optional<TSimAmplModule> TSimulatedAmplBus::Module(std::int32_t ASlot) const
{
    std::lock_guard<std::mutex> lock(FLock);
    const auto it = FModules.find(ASlot);
    if (it == FModules.end())
        return std::nullopt;
    return it->second;
}

void TSimulatedAmplBus::AddFault(const TSimAmplFault& AFault)
{
    std::lock_guard<std::mutex> lock(FLock);
    FFaults.push_back(AFault);
}

void TSimulatedAmplBus::ClearFaults()
{
    std::lock_guard<std::mutex> lock(FLock);
    FFaults.clear();
}

std::vector<TSimAmplFrame> TSimulatedAmplBus::Frames(std::int32_t AAddress) const
{
    std::lock_guard<std::mutex> lock(FLock);
    std::vector<TSimAmplFrame> result;
    for (const auto& [address, frame] : FLog)
        if (address == AAddress)
            result.push_back(frame);
    return result;
}

std::vector<std::pair<std::int32_t, TSimAmplFrame>> TSimulatedAmplBus::AllFrames() const
{
    std::lock_guard<std::mutex> lock(FLock);
    return FLog;
}

void TSimulatedAmplBus::ClearFrames()
{
    std::lock_guard<std::mutex> lock(FLock);
    FLog.clear();
}

void TSimulatedAmplBus::HoldFrame(std::int32_t AAddress, std::uint8_t ACmd)
{
    std::lock_guard<std::mutex> lock(FLock);
    FHoldFor = std::make_pair(AAddress, ACmd);
}

bool TSimulatedAmplBus::HoldReached() const
{
    std::lock_guard<std::mutex> lock(FLock);
    return FHoldReached;
}

void TSimulatedAmplBus::ReleaseHold()
{
    std::lock_guard<std::mutex> lock(FLock);
    FHoldFor.reset();
    FHoldArmed = false;
    FHoldSignal.notify_all();
}

void TSimulatedAmplBus::WaitWhileHeld()
{
    std::unique_lock<std::mutex> lock(FLock);
    if (!FHoldArmed)
        return;
    FHoldReached = true;
    FHoldSignal.wait(lock, [this] { return !FHoldArmed; });
    FHoldReached = false;
}

} // namespace velmora::platform::station
