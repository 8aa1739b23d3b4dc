// The simulated 1-Wire lines and their chips.
#include "platform/station/usb/SimulatedOneWire.h"

#include <openssl/sha.h>

#include <algorithm>

namespace velmora::platform::station {

namespace {

// Answers a 1-Wire master byte by byte as a state machine. After Reset, Write passes its bytes to
// Feed, which follows the ROM command; StartFunction then sets how many argument bytes the
// function takes, CompleteArgs runs it and FeedData takes the data of functions that write.
// Answers wait in FOut or follow from FReadMemory and FCopied, and Read fetches them through Next.
// ReadBlock, WriteBlock and RomCode reach the chip past this conversation. The line's public
// methods here take FLock and its private helpers expect it held, so a helper must not call a
// public one.
std::uint8_t SimOneWireCrc8(const std::uint8_t* AData, int ACount)
{
    std::uint8_t crc = 0;
    for (int i = 0; i < ACount; ++i) {
        std::uint8_t byte = AData[i];
        for (int bit = 0; bit < 8; ++bit) {
            const bool mix = ((crc ^ byte) & 1) != 0;
            crc = static_cast<std::uint8_t>(crc >> 1);
            if (mix)
                crc ^= 0x8C;
            byte = static_cast<std::uint8_t>(byte >> 1);
        }
    }
    return crc;
}

// Works bit by bit, lowest bit first, from a start value of 0. The result is not inverted: callers
// apply ~ before they send it.
std::uint16_t SimOneWireCrc16(const QByteArray& AData)
{
    std::uint16_t crc = 0;
    for (char c : AData) {
        std::uint8_t byte = static_cast<std::uint8_t>(c);
        for (int bit = 0; bit < 8; ++bit) {
            const bool mix = ((crc ^ byte) & 1) != 0;
            crc = static_cast<std::uint16_t>(crc >> 1);
            if (mix)
                crc ^= 0xA001;
            byte = static_cast<std::uint8_t>(byte >> 1);
        }
    }
    return crc;
}

// Feed compares all eight bytes, the last included, before it lets the adapter's controller
// answer.
const std::array<std::uint8_t, 8> SimAdapterRom = {0xFF, 'K', 'V', 'I', 'A', 'C', 'C', 0x9B};

} // namespace

// The family code picks kind, page count and scratchpad size; what a case leaves alone keeps the
// struct's defaults of 4 pages, 32 bytes a page and an 8-byte scratchpad. Other scratchpad sizes
// must stay powers of two, since the commands mask offsets with size - 1.
TSimOneWireChip MakeSimOneWireChip(std::uint8_t AFamily, const std::array<std::uint8_t, 6>& ASerial)
{
    TSimOneWireChip chip;
    chip.Rom[0] = AFamily;
    std::copy(ASerial.begin(), ASerial.end(), chip.Rom.begin() + 1);
    // The CRC covers the seven bytes before it, so the family code and serial bytes must be in
    // place first.
    chip.Rom[7] = SimOneWireCrc8(chip.Rom.data(), 7);
    int otp = 0;
    switch (AFamily) {
    case 0x01: chip.Kind = TSimOneWireKind::Serial; chip.Pages = 0; break;
    case 0x09: chip.Kind = TSimOneWireKind::Eprom; chip.ScratchpadBytes = 0; otp = 8; break;
    case 0x14: chip.Kind = TSimOneWireKind::Ds2430; chip.Pages = 1; chip.ScratchpadBytes = 32; break;
    case 0x1C: chip.Pages = 16; chip.ScratchpadBytes = 32; break;
    case 0x23: chip.Pages = 16; chip.ScratchpadBytes = 32; break;
    case 0x33: chip.Kind = TSimOneWireKind::Sha1; otp = 32; break;
    case 0x43: chip.Pages = 80; chip.ScratchpadBytes = 32; otp = 64; break;
    default: otp = 8; break; // 0x2D
    }
    // The bytes beyond the data pages lie at the top of the map: family 0x43 gets 80 × 32 + 64 =
    // 2624 bytes, the default family 4 × 32 + 8 = 136.
    chip.Memory = QByteArray(chip.Pages * chip.PageBytes + otp, char(0xFF));
    chip.AppRegister.fill(0xFF);
    return chip;
}

void TSimOneWireLine::SetChip(std::shared_ptr<TSimOneWireChip> AChip)
{
    std::lock_guard<std::mutex> lock(FLock);
    FChip = std::move(AChip);
}

std::shared_ptr<TSimOneWireChip> TSimOneWireLine::Chip() const
{
    std::lock_guard<std::mutex> lock(FLock);
    return FChip;
}

void TSimOneWireLine::SetAdapter(std::shared_ptr<TSimOneWireAdapter> AAdapter)
{
    std::lock_guard<std::mutex> lock(FLock);
    FAdapter = std::move(AAdapter);
    // A new adapter starts closed, so the line shows its own chip until the adapter's init
    // command.
    FAdapterOpen = false;
}

TSimOneWireChip TSimOneWireLine::ChipState() const
{
    std::lock_guard<std::mutex> lock(FLock);
    // The copy is made under the lock, so it cannot mix states from before and after a write.
    // Without a chip the caller gets a default one with empty memory.
    return FChip ? *FChip : TSimOneWireChip{};
}

void TSimOneWireLine::SetFaults(std::uint32_t AMask)
{
    std::lock_guard<std::mutex> lock(FLock);
    FFaults = AMask;
}

std::optional<QByteArray> TSimOneWireLine::ReadBlock(int AAddress, int ACount) const
{
    std::lock_guard<std::mutex> lock(FLock);
    const TSimOneWireChip* chip = ActiveChip();
    if (!chip || (FFaults & sowNoPresence) || chip->Kind == TSimOneWireKind::Serial)
        return std::nullopt;
    // mid clips at the end of the memory: with 136 bytes, a read of 8 at 132 returns 4 bytes, and
    // one at 136 returns an empty array, not nullopt.
    return chip->Memory.mid(AAddress, ACount);
}

bool TSimOneWireLine::WriteBlock(int AAddress, const QByteArray& AData)
{
    {
        std::lock_guard<std::mutex> lock(FLock);
        TSimOneWireChip* chip = ActiveChip();
        // The limit is the data pages, not the whole memory: with 4 pages of 32 bytes, 8 bytes at
        // 120 are taken and 8 at 128 are refused, though the memory goes on.
        if (!chip || (FFaults & (sowNoPresence | sowCopyRefused)) || chip->Kind == TSimOneWireKind::Serial
            || chip->Kind == TSimOneWireKind::Eprom || AAddress < 0
            || AAddress + AData.size() > chip->Pages * chip->PageBytes)
            return false;
        // The listeners follow the line's own chip, so a write to an adapter's sensor chip stays
        // quiet, as does one that changes nothing. Both still count as successful.
        if (chip != FChip.get() || chip->Memory.mid(AAddress, AData.size()) == AData) {
            chip->Memory.replace(AAddress, AData.size(), AData);
            return true;
        }
        chip->Memory.replace(AAddress, AData.size(), AData);
    }
    // The lock is already released here: a listener that calls back into the line would otherwise
    // wait for a mutex its own thread holds.
    FChipListeners.Notify();
    return true;
}

// Gives the ROM of the chip now shown, which is the sensor's while the adapter is open. The
// bad-CRC fault does not touch it; that one acts on Read ROM in Feed.
std::optional<std::array<std::uint8_t, 8>> TSimOneWireLine::RomCode() const
{
    std::lock_guard<std::mutex> lock(FLock);
    const TSimOneWireChip* chip = ActiveChip();
    if (!chip || (FFaults & sowNoPresence))
        return std::nullopt;
    return chip->Rom;
}

std::vector<int> TSimOneWireLine::Log() const
{
    std::lock_guard<std::mutex> lock(FLock);
    return FLog;
}

void TSimOneWireLine::ClearLog()
{
    std::lock_guard<std::mutex> lock(FLock);
    FLog.clear();
}

// Chooses whose chip the conversation and the block calls see. An open adapter hides the line's
// own chip even when it has no sensor chip, and the result is then null. The caller must hold
// FLock, as the pointer does not own the chip.
TSimOneWireChip* TSimOneWireLine::ActiveChip() const
{
    if (FAdapter && FAdapterOpen)
        return FAdapter->SensorChip.get();
    return FChip.get();
}

bool TSimOneWireLine::Reset()
{
    std::lock_guard<std::mutex> lock(FLock);
    // 0x100 lies above any byte value, so a reset cannot be mistaken for a written byte in the
    // log.
    FLog.push_back(0x100);
    // Answers not yet read and half-received arguments end with the reset. FAdapterOpen is left as
    // it is, so the sensor's chip stays visible over resets until the adapter's finalize command.
    FOut.clear();
    FArgs.clear();
    FIn.clear();
    FReadMemory = false;
    FCopied = false;
    FAdapterSelected = false;
    FState = TState::Idle;
    // An adapter gives presence even with no chip to show, since its controller still answers.
    // Without presence the state stays Idle, and bytes written later are logged but have no
    // effect.
    if ((FFaults & sowNoPresence) || (!ActiveChip() && !FAdapter))
        return false;
    FState = TState::Rom;
    return true;
}

void TSimOneWireLine::Write(const QByteArray& AData, bool AStrongPullUp)
{
    bool changed = false;
    {
        std::lock_guard<std::mutex> lock(FLock);
        // Taken before the first byte, so one Write tells the listeners at most once, however many
        // bytes change the chip.
        const TKept before = KeptLocked();
        for (qsizetype i = 0; i < AData.size(); ++i) {
            const auto byte = static_cast<std::uint8_t>(AData[i]);
            FLog.push_back(byte);
            // The pull-up counts for the last byte of a call alone. A Copy Scratchpad must
            // therefore end its Write with the authorisation byte: the same bytes with more behind
            // them copy nothing on a chip that needs the pull-up.
            FLastStrong = AStrongPullUp && i == AData.size() - 1;
            Feed(byte);
        }
        changed = !(KeptLocked() == before);
    }
    if (changed)
        FChipListeners.Notify();
}

// Looks at FChip and not at ActiveChip, so changes to an adapter's sensor chip do not reach the
// listeners. Scratchpad, target address and flags are left out: filling the scratchpad alone is no
// change.
TSimOneWireLine::TKept TSimOneWireLine::KeptLocked() const
{
    if (!FChip)
        return TKept();
    return {FChip->Memory, FChip->AppRegister, FChip->AppLocked, FChip->Secret};
}

void TSimOneWireLine::UpdateChip(const std::function<void(TSimOneWireChip&)>& AChange)
{
    std::lock_guard<std::mutex> lock(FLock);
    if (FChip)
        AChange(*FChip);
}

QByteArray TSimOneWireLine::Read(int ACount)
{
    std::lock_guard<std::mutex> lock(FLock);
    QByteArray result;
    // The bytes held back are not taken from the queue, so the next read starts with them. A
    // request for 2 bytes gives 0, not a negative count.
    const int count = (FFaults & sowShortRead) ? std::max(0, ACount - 3) : ACount;
    for (int i = 0; i < count; ++i)
        result.append(static_cast<char>(Next()));
    return result;
}

// The order of the sources matters: queued bytes go first, so the EPROM's CRC-8 comes before its
// memory bytes, then the running memory read, then the sign of a finished copy.
std::uint8_t TSimOneWireLine::Next()
{
    if (!FOut.isEmpty()) {
        const auto byte = static_cast<std::uint8_t>(FOut.front());
        FOut.remove(0, 1);
        return byte;
    }
    TSimOneWireChip* chip = ActiveChip();
    if (FReadMemory && chip) {
        // The pointer lives on between reads, so two reads of 8 from address 0 give bytes 0 to 7
        // and 8 to 15. Past the end of the memory it keeps counting and the line reads 0xFF.
        const int at = FPointer++;
        return at < chip->Memory.size() ? static_cast<std::uint8_t>(chip->Memory[at]) : 0xFF;
    }
    if (FCopied)
        return 0xAA;
    return 0xFF; // an idle line reads high
}

void TSimOneWireLine::Feed(std::uint8_t AByte)
{
    TSimOneWireChip* chip = ActiveChip();
    switch (FState) {
    case TState::Rom:
        if (AByte == 0x33 && chip) {
            FOut = QByteArray(reinterpret_cast<const char*>(chip->Rom.data()), 8);
            // One flipped bit in the eighth byte is enough to break the CRC-8, and the chip's
            // stored ROM stays intact.
            if (FFaults & sowBadRomCrc)
                FOut[7] = static_cast<char>(FOut[7] ^ 0x01);
            FState = TState::RomRead;
        } else if (AByte == 0xCC && chip) {
            // Skip ROM reaches the chip shown now; the adapter's controller is selected by Match
            // ROM alone.
            FState = TState::Function;
        } else if (AByte == 0x55) {
            // Match ROM is taken without a chip too, because the code that follows may be the
            // adapter's.
            FArgs.clear();
            FState = TState::Match;
        } else {
            FState = TState::Idle;
        }
        return;
    case TState::Match: {
        FArgs.append(static_cast<char>(AByte));
        if (FArgs.size() < 8)
            return;
        const QByteArray adapterRom(reinterpret_cast<const char*>(SimAdapterRom.data()), 8);
        if (FAdapter && FArgs == adapterRom) {
            FAdapterSelected = true;
            FState = TState::Function;
        } else if (chip && FArgs == QByteArray(reinterpret_cast<const char*>(chip->Rom.data()), 8)) {
            FState = TState::Function;
        } else {
            // A code that fits neither leaves the line deaf until the next reset.
            FState = TState::Idle;
        }
        FArgs.clear();
        return;
    }
    case TState::Function:
        FFunction = AByte;
        StartFunction();
        return;
    case TState::Args:
        FArgs.append(static_cast<char>(AByte));
        if (FArgs.size() >= FArgsWanted)
            CompleteArgs();
        return;
    case TState::Data:
        if (chip)
            FeedData(*chip, AByte);
        return;
    default: return; // reads in progress, or a conversation the line does not follow
    }
}

// Runs once on the function byte. For the adapter it queues the answer at once; for a chip it sets
// FArgsWanted, where -1 means the chip does not know the function and 0 that it needs no
// arguments.
void TSimOneWireLine::StartFunction()
{
    FArgs.clear();
    FIn.clear();
    if (FAdapterSelected) {
        FState = TState::Answer;
        switch (FFunction) {
        case 'E':
            // The source is asked at each init, so the chip on the sensor side may differ from one
            // opening to the next.
            if (FAdapter->SensorSource)
                FAdapter->SensorChip = FAdapter->SensorSource();
            FAdapterOpen = true;
            FOut = QByteArray(1, '\0');
            break;
        case 'I': FAdapterOpen = false; FOut = QByteArray(1, '\0'); break;
        case '?':
            FOut = QByteArray(1, static_cast<char>(FAdapter->StatusSource ? FAdapter->StatusSource() : FAdapter->Status));
            break;
        case 'S':
            // High byte first, unlike the chips' addresses and CRCs: 0x1234 is sent as 0x12, 0x34.
            FOut.append(static_cast<char>(FAdapter->BiasVoltage >> 8));
            FOut.append(static_cast<char>(FAdapter->BiasVoltage & 0xFF));
            break;
        default: FState = TState::Idle; break;
        }
        return;
    }
    TSimOneWireChip* chip = ActiveChip();
    const int address = chip->TwoAddressBytes() ? 2 : 1;
    const bool ds2430 = chip->Kind == TSimOneWireKind::Ds2430;
    FArgsWanted = -1;
    switch (chip->Kind) {
    case TSimOneWireKind::Serial: break;
    case TSimOneWireKind::Eprom:
        if (FFunction == 0xF0)
            FArgsWanted = 2;
        break;
    default:
        switch (FFunction) {
        case 0xF0: FArgsWanted = address; break;
        case 0x0F: FArgsWanted = address; break;
        case 0xAA: FArgsWanted = ds2430 ? 1 : 0; break;
        // A chip with a target address wants it back with the E/S byte, which makes 3 bytes on a
        // chip with two address bytes; the DS2430A wants just its validation key.
        case 0x55: FArgsWanted = ds2430 ? 1 : address + 1; break;
        case 0x5A: FArgsWanted = ds2430 ? 1 : (chip->Kind == TSimOneWireKind::Sha1 ? 3 : -1); break;
        case 0x66:
        case 0x99:
        case 0xC3: FArgsWanted = ds2430 ? 1 : -1; break;
        default: break;
        }
    }
    if (FArgsWanted < 0) {
        FState = TState::Idle;
        return;
    }
    FState = TState::Args;
    // With no argument byte to come, Feed would never call CompleteArgs, so it runs here.
    if (FArgsWanted == 0)
        CompleteArgs();
}

void TSimOneWireLine::CompleteArgs()
{
    TSimOneWireChip& chip = *ActiveChip();
    const auto arg = [this](int AIndex) { return static_cast<std::uint8_t>(FArgs[AIndex]); };
    // The low address byte comes first: 0x80, 0x01 gives 0x0180, that is 384.
    const int address = FArgs.isEmpty() ? 0 : (arg(0) | (FArgs.size() > 1 && chip.TwoAddressBytes() ? arg(1) << 8 : 0));
    const bool ds2430 = chip.Kind == TSimOneWireKind::Ds2430;
    const int sp = chip.ScratchpadBytes;
    FState = TState::Answer;
    switch (FFunction) {
    case 0xF0:
        FPointer = chip.Kind == TSimOneWireKind::Eprom ? (arg(0) | (arg(1) << 8)) : address;
        FReadMemory = true;
        if (chip.Kind == TSimOneWireKind::Eprom) {
            const std::uint8_t head[3] = {0xF0, arg(0), arg(1)};
            FOut = QByteArray(1, static_cast<char>(SimOneWireCrc8(head, 3)));
        }
        return;
    case 0x0F:
        chip.TA = ds2430 ? (address & 0x1F) : address;
        chip.AA = false;
        chip.PF = false;
        // The ending offset starts at the target's place in the scratchpad: a target of 0x2B with
        // 8 bytes gives 3. FeedData moves it on with each byte stored.
        chip.ES = static_cast<std::uint8_t>(chip.TA & (sp - 1));
        FIn.clear();
        FState = TState::Data;
        return;
    case 0xAA: {
        if (ds2430) {
            // The DS2430A sends its whole scratchpad from the given address and wraps at 32, with
            // no target address, E/S or CRC.
            for (int i = 0; i < 32; ++i)
                FOut.append(static_cast<char>(chip.Scratch[std::size_t((address + i) & 0x1F)]));
            return;
        }
        QByteArray answer;
        answer.append(static_cast<char>((chip.TA & 0xFF) ^ ((FFaults & sowWrongEcho) ? 0x01 : 0)));
        if (chip.TwoAddressBytes())
            answer.append(static_cast<char>(chip.TA >> 8));
        std::uint8_t es = static_cast<std::uint8_t>(chip.ES - ((FFaults & sowWrongES) ? 1 : 0));
        // Bits 0 to 4 hold the ending offset, bit 7 AA and bit 5 PF: an offset of 7 reads 0x07
        // after the write and 0x87 once copied.
        es = static_cast<std::uint8_t>((es & 0x1F) | (chip.AA ? 0x80 : 0) | (chip.PF ? 0x20 : 0));
        answer.append(static_cast<char>(es));
        // The range comes from the chip's real ending offset, so the wrong-E/S fault changes the
        // byte sent but not the number of data bytes.
        for (int i = chip.TA & (sp - 1); i <= (chip.ES & (sp - 1)); ++i)
            answer.append(static_cast<char>(chip.Scratch[std::size_t(i)]));
        // The CRC covers the command byte and the answer as sent, faults included. A wrong echo or
        // E/S thus arrives with a matching CRC, and the master has to compare the values to notice
        // it.
        std::uint16_t crc = static_cast<std::uint16_t>(~SimOneWireCrc16(QByteArray(1, char(0xAA)) + answer));
        if (FFaults & sowCrcMismatch)
            crc ^= 0x0001;
        FOut = answer;
        FOut.append(static_cast<char>(crc & 0xFF));
        FOut.append(static_cast<char>(crc >> 8));
        return;
    }
    case 0x55: {
        if (ds2430) {
            if (arg(0) == 0xA5 && !(FFaults & sowCopyRefused)) {
                chip.Memory.replace(0, 32, QByteArray(reinterpret_cast<const char*>(chip.Scratch.data()), 32));
                FCopied = true;
            }
            return;
        }
        const int ta = arg(0) | (chip.TwoAddressBytes() ? arg(1) << 8 : 0);
        const std::uint8_t es = arg(FArgsWanted - 1);
        // Built from the real state in the form Read Scratchpad sends. As a copy sets AA,
        // repeating it with the old byte 0x07 fails: the chip now wants 0x87.
        const std::uint8_t wanted = static_cast<std::uint8_t>((chip.ES & 0x1F) | (chip.AA ? 0x80 : 0) | (chip.PF ? 0x20 : 0));
        if (ta != chip.TA || es != wanted)
            return; // no authorisation: the chip does nothing
        if (chip.Kind == TSimOneWireKind::Sha1) {
            FIn.clear();
            FState = TState::Data; // the master's MAC follows
            return;
        }
        // The copy needs the strong pull-up from the authorisation byte on.
        if (!FLastStrong || (FFaults & sowCopyRefused) || chip.Kind == TSimOneWireKind::Eprom)
            return;
        // The copy lands in the scratchpad-sized row that holds the target: target 0x2B and ending
        // offset 7 with an 8-byte scratchpad write 0x2B to 0x2F and leave 0x28 to 0x2A alone.
        const int start = chip.TA & ~(sp - 1);
        for (int i = chip.TA & (sp - 1); i <= (chip.ES & (sp - 1)); ++i)
            if (start + i < chip.Pages * chip.PageBytes)
                chip.Memory[start + i] = static_cast<char>(chip.Scratch[std::size_t(i)]);
        chip.AA = true;
        FCopied = true;
        return;
    }
    case 0x5A:
        if (ds2430) {
            if (arg(0) == 0xA5)
                chip.AppLocked = true;
            return;
        }
        // Load First Secret: the scratchpad must hold the 8 bytes at the secret's address 0x0080.
        if ((arg(0) | (arg(1) << 8)) == 0x80 && chip.TA == 0x80 && arg(2) == ((chip.ES & 0x1F) | (chip.AA ? 0x80 : 0))) {
            std::copy(chip.Scratch.begin(), chip.Scratch.begin() + 8, chip.Secret.begin());
            chip.AA = true;
            FCopied = true;
        }
        return;
    case 0x66:
        // Another address queues nothing, so the read gives the idle line's 0xFF.
        if (arg(0) == 0x00)
            FOut = QByteArray(1, static_cast<char>(chip.AppLocked ? 0xFC : 0xFF));
        return;
    case 0xC3:
        for (int i = 0; i < 8; ++i)
            FOut.append(static_cast<char>(chip.AppRegister[std::size_t((address + i) & 7)]));
        return;
    case 0x99:
        chip.TA = address & 7;
        FIn.clear();
        FState = TState::Data;
        return;
    default: return;
    }
}

// Takes one data byte after the arguments. FIn's length, counted after the append, gives the
// byte's position, so CompleteArgs must clear FIn before it enters the Data state.
void TSimOneWireLine::FeedData(TSimOneWireChip& AChip, std::uint8_t AByte)
{
    FIn.append(static_cast<char>(AByte));
    const int sp = AChip.ScratchpadBytes;
    if (FFunction == 0x99) {
        // A locked register drops the byte. An open one wraps at 8: from address 6 the third byte
        // goes to (6 + 3 - 1) & 7 = 0.
        if (!AChip.AppLocked)
            AChip.AppRegister[std::size_t((AChip.TA + FIn.size() - 1) & 7)] = AByte;
        return;
    }
    if (FFunction == 0x55) { // the SHA-1 EEPROM's MAC
        if (FIn.size() < 20)
            return;
        // Leaving the Data state makes Feed ignore bytes after the twentieth, so the MAC is judged
        // once.
        FState = TState::Answer;
        if (Sha1MacMatches(AChip) && !(FFaults & sowCopyRefused)) {
            const int start = AChip.TA & ~7;
            if (start + 8 <= AChip.Pages * AChip.PageBytes)
                AChip.Memory.replace(start, 8, QByteArray(reinterpret_cast<const char*>(AChip.Scratch.data()), 8));
            AChip.AA = true;
            FCopied = true;
        }
        return;
    }
    if (FFunction != 0x0F || AChip.Kind == TSimOneWireKind::Eprom || AChip.Kind == TSimOneWireKind::Serial)
        return;
    if (AChip.Kind == TSimOneWireKind::Ds2430) {
        AChip.Scratch[std::size_t((AChip.TA + FIn.size() - 1) & 0x1F)] = AByte;
        return;
    }
    // With target 0x2B and an 8-byte scratchpad the first byte goes to offset 3 and the fifth to
    // 7, the end, which queues the CRC. A write that stops earlier gets no CRC.
    const int offset = (AChip.TA & (sp - 1)) + int(FIn.size()) - 1;
    if (offset >= sp)
        return; // past the scratchpad's end
    AChip.Scratch[std::size_t(offset)] = AByte;
    AChip.ES = static_cast<std::uint8_t>(offset);
    if (offset == sp - 1) {
        // Written to the end: the inverted CRC-16 of command, address and data follows.
        QByteArray covered(1, char(0x0F));
        covered.append(static_cast<char>(AChip.TA & 0xFF));
        if (AChip.TwoAddressBytes())
            covered.append(static_cast<char>(AChip.TA >> 8));
        covered += FIn;
        std::uint16_t crc = static_cast<std::uint16_t>(~SimOneWireCrc16(covered));
        if (FFaults & sowCrcMismatch)
            crc ^= 0x0001;
        FOut.append(static_cast<char>(crc & 0xFF));
        FOut.append(static_cast<char>(crc >> 8));
    }
}

// Builds the 55-byte message from the chip's own state and compares the result with FIn, which
// must already hold 20 bytes. Scratchpad and target address have to be as the master last wrote
// them, or the MAC differs.
bool TSimOneWireLine::Sha1MacMatches(const TSimOneWireChip& AChip) const
{
    std::uint8_t m[64] = {};
    const auto& s = AChip.Secret;
    std::copy(s.begin(), s.begin() + 4, m);
    const int page = AChip.TA & 0xE0;
    const auto memoryAt = [&AChip](int AAddr) {
        return AAddr < AChip.Memory.size() ? static_cast<std::uint8_t>(AChip.Memory[AAddr]) : std::uint8_t(0xFF);
    };
    // For the page at 0x80 the first 8 bytes come from Secret, not Memory; 16 memory bytes and
    // four 0xFF complete the same 28 bytes that another page supplies directly.
    if (page == 0x80) {
        std::copy(s.begin(), s.end(), m + 4);
        for (int i = 0; i < 16; ++i)
            m[12 + i] = memoryAt(0x88 + i);
        std::fill(m + 28, m + 32, 0xFF);
    } else {
        for (int i = 0; i < 28; ++i)
            m[4 + i] = memoryAt(page + i);
    }
    std::copy(AChip.Scratch.begin(), AChip.Scratch.begin() + 8, m + 32);
    // The page number: target 0x48 lies in the page at 0x40 and gives 2. The ROM follows without
    // its CRC byte.
    m[40] = static_cast<std::uint8_t>(AChip.TA >> 5);
    std::copy(AChip.Rom.begin(), AChip.Rom.begin() + 7, m + 41);
    std::copy(s.begin() + 4, s.end(), m + 48);
    m[52] = m[53] = m[54] = 0xFF;
    // SHA-1 pads these 55 bytes with exactly the chip's bytes 55 to 63 (0x80, zeros, the length
    // 440 bits), so one block is hashed: the chip's MAC is that state less the initial words.
    std::uint8_t digest[SHA_DIGEST_LENGTH];
    SHA1(m, 55, digest);
    static const std::uint32_t initial[5] = {0x67452301u, 0xEFCDAB89u, 0x98BADCFEu, 0x10325476u, 0xC3D2E1F0u};
    std::uint8_t mac[20];
    for (int w = 0; w < 5; ++w) {
        const int word = 4 - w; // E first
        const std::uint32_t h = (std::uint32_t(digest[4 * word]) << 24) | (std::uint32_t(digest[4 * word + 1]) << 16)
            | (std::uint32_t(digest[4 * word + 2]) << 8) | std::uint32_t(digest[4 * word + 3]);
        // Unsigned subtraction wraps modulo 2^32, which undoes SHA-1's final addition even where h
        // is the smaller number.
        const std::uint32_t state = h - initial[word];
        // The digest holds each word high byte first, the MAC low byte first, so the MAC's first
        // byte is the lowest byte of E.
        for (int k = 0; k < 4; ++k)
            mac[4 * w + k] = static_cast<std::uint8_t>(state >> (8 * k));
    }
    return std::equal(mac, mac + 20, reinterpret_cast<const std::uint8_t*>(FIn.constData()));
}

std::optional<QByteArray> SimAmplTedsAnswer(TSimOneWireLine* ALine, std::uint8_t ACmd, const QByteArray& AData)
{
    if (!ALine)
        return std::nullopt;
    // A missing byte reads as 0, so command 209 without data falls to the default case and is
    // refused.
    const auto at = [&AData](int AIndex) { return AIndex < AData.size() ? static_cast<std::uint8_t>(AData[AIndex]) : 0; };
    switch (ACmd) {
    case 209:
        switch (at(0)) {
        case 1: return ALine->Reset() ? std::optional<QByteArray>(QByteArray()) : std::nullopt;
        // Since the pull-up counts for the last byte written, a Copy Scratchpad sent this way must
        // end the command's data.
        case 2: ALine->Write(AData.mid(1), true); return QByteArray();
        case 3: return AData.size() == 2 ? std::optional<QByteArray>(ALine->Read(at(1))) : std::nullopt;
        case 4: return QByteArray();
        default: return std::nullopt;
        }
    case 82:
        if (AData.size() != 2 || at(1) > 3)
            return std::nullopt;
        // Page 2, block 3 reads from 2 × 32 + 3 × 8 = 88. A block beyond the memory's end gives an
        // empty answer, not a refusal.
        return ALine->ReadBlock(at(0) * 32 + at(1) * 8, 8);
    case 87:
        // WriteBlock stands last in the condition, so a command of the wrong length or with a
        // block above 3 changes nothing.
        if (AData.size() != 10 || at(1) > 3 || !ALine->WriteBlock(at(0) * 32 + at(1) * 8, AData.mid(2)))
            return std::nullopt;
        return QByteArray();
    case 208: {
        const auto rom = ALine->RomCode();
        if (!rom)
            return std::nullopt;
        return QByteArray(reinterpret_cast<const char*>(rom->data()), 8);
    }
    default: return std::nullopt;
    }
}

} // namespace velmora::platform::station
