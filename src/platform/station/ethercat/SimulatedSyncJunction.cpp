/*
 * Models a timing junction by keeping its registers in a slave's dictionary and computing three of
 * them at read time: the flywheel answer and the two latched times. Install writes the entries,
 * hooks the readers and registers the model by slave address, so that Of can find it later.
 * Setters and getters mostly go straight to the dictionary; the current flywheel value, the
 * command log, the time reference and the last latched tick live in the object under its own lock.
 * The status bits link the two halves, because an adjust is stored only while they show a locked
 * junction without warning or error.
 */
#include "platform/station/ethercat/SimulatedSyncJunction.h"

#include "platform/station/ethercat/SimulatedEthercatSlave.h"

#include <chrono>
#include <map>
#include <optional>

namespace velmora::platform::station {

namespace {

constexpr std::uint16_t SsjSettings = 0x8020;
constexpr std::uint16_t SsjStatus = 0x6000;
constexpr std::uint16_t SsjOutputs = 0x7010;
constexpr std::uint16_t SsjTypeInteger16 = 0x0003;
constexpr std::uint16_t SsjTypeReal64 = 0x0011;
// Where the junction keeps the value of its last adjust, so that it outlives a power cycle.
constexpr std::uint8_t SsjAdjustedSub = 0x11;
// The status inputs of the time reference and the extra start delay (10 ms units).
constexpr std::uint8_t SsjStatusFlagSub = 2;
constexpr std::uint8_t SsjExtraDelaySub = 6;
constexpr std::int64_t SsjSecondNs = 1000000000;
// 1970-01-01 to 2000-01-01, the epoch of the distributed clocks.
constexpr std::int64_t SsjEpoch2000Seconds = 946684800;

// Lowest byte first, cut to ABytes: 0x1234 in 2 bytes gives 34 12. ABytes must not exceed 8, since
// a shift by 64 or more is undefined.
QByteArray SsjLittle(std::uint64_t AValue, int ABytes)
{
    QByteArray bytes(ABytes, '\0');
    for (int i = 0; i < ABytes; ++i)
        bytes[i] = static_cast<char>(AValue >> (8 * i));
    return bytes;
}

// The inverse of SsjLittle. An empty array gives 0 and bytes past the eighth are ignored. Nothing
// is sign-extended: FE FF gives 65534, which AdjustedFlywheel has to cast to 16 bits signed to get
// -2.
std::uint64_t SsjValue(const QByteArray& ABytes)
{
    std::uint64_t value = 0;
    for (int i = 0; i < ABytes.size() && i < 8; ++i)
        value |= std::uint64_t(static_cast<std::uint8_t>(ABytes[i])) << (8 * i);
    return value;
}

// An entry with the junction's value: a new one named and typed, an existing one keeps its description.
void SsjPut(TSimulatedEthercatSlave& ASlave, std::uint16_t AIndex, std::uint8_t ASubIndex, const char* AName, std::uint16_t AType,
            const QByteArray& AValue)
{
    const auto dictionary = ASlave.Dictionary();
    const auto object = dictionary.find(AIndex);
    if (object != dictionary.end()) {
        const auto entry = object->second.Entries.find(ASubIndex);
        if (entry != object->second.Entries.end()) {
            TSimulatedCoeEntry kept = entry->second;
            // Only the value changes here; AName and AType count for new entries alone.
            kept.Value = AValue;
            ASlave.SetEntry(AIndex, ASubIndex, kept);
            return;
        }
    }
    ASlave.SetEntryValue(AIndex, ASubIndex, QString::fromLatin1(AName), AType, AValue);
}

// The models by their slave; a model lives as long as its slave keeps its reader.
std::mutex SsjModelsLock;
// Weak pointers, so that this map does not keep a model alive after its slave has dropped the
// readers that own it.
std::map<const TSimulatedEthercatSlave*, std::weak_ptr<TSimulatedSyncJunction>> SsjModels;

} // namespace

TSimulatedSyncJunction::TSimulatedSyncJunction(TSimulatedEthercatSlave& ASlave) : FSlave(ASlave) {}

std::shared_ptr<TSimulatedSyncJunction> TSimulatedSyncJunction::Install(TSimulatedEthercatSlave& ASlave)
{
    auto junction = std::make_shared<TSimulatedSyncJunction>(ASlave);
    SsjPut(ASlave, SsjSettings, 1, "Clock mode", CoeTypeUnsigned16, SsjLittle(0, 2));
    SsjPut(ASlave, SsjSettings, 7, "Flywheel calibration", SsjTypeInteger16, SsjLittle(0, 2));
    // The dates and the adjusted value are created only when absent, so values the slave already
    // holds survive an install. The clock mode and the flywheel command above are set to 0 each
    // time.
    if (!ASlave.HasEntry(SsjSettings, 9))
        SsjPut(ASlave, SsjSettings, 9, "Adjust date", SsjTypeReal64, SsjLittle(0, 8));
    if (!ASlave.HasEntry(SsjSettings, 10))
        SsjPut(ASlave, SsjSettings, 10, "Calibration date", SsjTypeReal64, SsjLittle(0, 8));
    if (!ASlave.HasEntry(SsjSettings, SsjAdjustedSub))
        SsjPut(ASlave, SsjSettings, SsjAdjustedSub, "Flywheel adjusted value", SsjTypeInteger16, SsjLittle(0, 2));
    SsjPut(ASlave, SsjStatus, 1, "Locked", CoeTypeUnsigned8, SsjLittle(0, 1));
    SsjPut(ASlave, SsjStatus, 2, "Warning", CoeTypeUnsigned8, SsjLittle(0, 1));
    SsjPut(ASlave, SsjStatus, 4, "Error", CoeTypeUnsigned8, SsjLittle(0, 1));
    SsjPut(ASlave, SsjStatus, 7, "DI status", CoeTypeUnsigned32, SsjLittle(0, 4));
    SsjPut(ASlave, SsjOutputs, 6, "DO status", CoeTypeUnsigned8, SsjLittle(0, 1));
    // The reader's copy of the pointer is what keeps the model alive. The model in turn holds a
    // plain reference to the slave, so it must not be used after the slave is gone.
    ASlave.SetEntryReader(SsjSettings, 7, [junction] { return SsjLittle(static_cast<std::uint16_t>(junction->AnswerFlywheel()), 2); });
    // The gate answers its latched times at sub-indices 10 and 11, the other junctions at 8 and 9.
    const bool gate = ASlave.Identity().DeviceId == 250;
    const std::uint8_t internalSub = gate ? 10 : 8;
    SsjPut(ASlave, SsjStatus, SsjExtraDelaySub, "Extra start delay", CoeTypeUnsigned8, SsjLittle(0, 1));
    SsjPut(ASlave, SsjStatus, internalSub, "Internal time", CoeTypeUnsigned64, SsjLittle(0, 8));
    SsjPut(ASlave, SsjStatus, internalSub + 1, "External time", CoeTypeUnsigned64, SsjLittle(0, 8));
    for (const bool external : {false, true})
        ASlave.SetEntryReader(SsjStatus, static_cast<std::uint8_t>(internalSub + (external ? 1 : 0)), [junction, external] {
            return SsjLittle(static_cast<std::uint64_t>(junction->LatchedTime(external)), 8);
        });
    std::lock_guard lock(SsjModelsLock);
    // Drops the entries of models that no longer exist. The assignment below replaces an older
    // model registered for the same slave.
    for (auto it = SsjModels.begin(); it != SsjModels.end();)
        it = it->second.expired() ? SsjModels.erase(it) : std::next(it);
    SsjModels[&ASlave] = junction;
    return junction;
}

// Gives nullptr both for a slave never installed and for one whose model has expired. The pointer
// returned prolongs the model's life, not the slave's.
std::shared_ptr<TSimulatedSyncJunction> TSimulatedSyncJunction::Of(const TSimulatedEthercatSlave& ASlave)
{
    std::lock_guard lock(SsjModelsLock);
    const auto it = SsjModels.find(&ASlave);
    return it != SsjModels.end() ? it->second.lock() : nullptr;
}

std::int16_t TSimulatedSyncJunction::AnswerFlywheel()
{
    const auto command = static_cast<std::uint16_t>(SsjValue(FSlave.EntryValue(SsjSettings, 7)));
    const bool status = StatusBit(1) && !StatusBit(2) && !StatusBit(4);
    // Empty means store nothing, which a plain number could not tell from the 0 that a reset
    // stores.
    std::optional<std::int16_t> adjusted;
    std::int16_t answer = 0;
    {
        std::lock_guard lock(FLock);
        // Logged on each read, unknown commands included. Reading does not clear the command, so
        // reading twice logs it twice.
        FCommands.push_back(command);
        switch (command) {
        case 0:
            adjusted = 0;
            break;
        // With a current value of 37 and good status, 37 is stored and answered. With the warning
        // up, nothing is stored and the previous adjusted value is answered, so a refused adjust
        // shows only by its value.
        case 1:
            if (status)
                adjusted = FCurrent;
            answer = adjusted ? *adjusted : AdjustedFlywheel();
            break;
        case 2:
            answer = FCurrent;
            break;
        case 3:
            answer = AdjustedFlywheel();
            break;
        default:
            break;
        }
    }
    // The dictionary is written only after FLock has been released.
    if (adjusted)
        SetAdjustedFlywheel(*adjusted);
    return answer;
}

// Replaces the whole byte with 0 or 1, whereas StatusBit looks at bit 0 alone.
void TSimulatedSyncJunction::SetStatusBit(std::uint8_t ASubIndex, bool AValue)
{
    SsjPut(FSlave, SsjStatus, ASubIndex, "", CoeTypeUnsigned8, SsjLittle(AValue ? 1 : 0, 1));
}

bool TSimulatedSyncJunction::StatusBit(std::uint8_t ASubIndex) const { return (SsjValue(FSlave.EntryValue(SsjStatus, ASubIndex)) & 1) != 0; }

void TSimulatedSyncJunction::SetLocked(bool ALocked) { SetStatusBit(1, ALocked); }
void TSimulatedSyncJunction::SetWarning(bool AWarning) { SetStatusBit(2, AWarning); }
void TSimulatedSyncJunction::SetError(bool AError) { SetStatusBit(4, AError); }

void TSimulatedSyncJunction::SetCurrentFlywheel(std::int16_t AValue)
{
    std::lock_guard lock(FLock);
    FCurrent = AValue;
}

std::int16_t TSimulatedSyncJunction::CurrentFlywheel() const
{
    std::lock_guard lock(FLock);
    return FCurrent;
}

void TSimulatedSyncJunction::SetAdjustedFlywheel(std::int16_t AValue)
{
    SsjPut(FSlave, SsjSettings, SsjAdjustedSub, "Flywheel adjusted value", SsjTypeInteger16,
           SsjLittle(static_cast<std::uint16_t>(AValue), 2));
}

std::int16_t TSimulatedSyncJunction::AdjustedFlywheel() const
{
    return static_cast<std::int16_t>(static_cast<std::uint16_t>(SsjValue(FSlave.EntryValue(SsjSettings, SsjAdjustedSub))));
}

std::uint16_t TSimulatedSyncJunction::ClockMode() const { return static_cast<std::uint16_t>(SsjValue(FSlave.EntryValue(SsjSettings, 1))); }

std::uint8_t TSimulatedSyncJunction::DOStatus() const { return static_cast<std::uint8_t>(SsjValue(FSlave.EntryValue(SsjOutputs, 6))); }

void TSimulatedSyncJunction::SetDIStatus(std::uint32_t AStatus) { SsjPut(FSlave, SsjStatus, 7, "DI status", CoeTypeUnsigned32, SsjLittle(AStatus, 4)); }

// Shares its status entry with SetWarning: connecting a reference also clears a warning set by
// hand, and taking it away blocks the flywheel adjust.
void TSimulatedSyncJunction::SetTimeReference(std::function<std::int64_t()> AUtcNs)
{
    // Tested before the move below, which leaves AUtcNs in an unspecified state.
    const bool connected = static_cast<bool>(AUtcNs);
    {
        std::lock_guard lock(FLock);
        FReference = std::move(AUtcNs);
        // Ticks are whole multiples of a second, so -1 matches none and the next read latches
        // afresh, even within the second already latched from the old reference.
        FTick = -1;
    }
    // The junction raises its status flag (its warning) while it has no valid time.
    SetStatusBit(SsjStatusFlagSub, !connected);
}

std::int64_t TSimulatedSyncJunction::UtcNowNs()
{
    const auto since1970 =
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch()).count();
    return since1970 - SsjEpoch2000Seconds * SsjSecondNs;
}

std::int64_t TSimulatedSyncJunction::LatchedTime(bool AExternal)
{
    // Works on a copy so that the reference runs without FLock; the mutex is not recursive, and a
    // reference that called back into this model would otherwise deadlock.
    std::function<std::int64_t()> reference;
    {
        std::lock_guard lock(FLock);
        reference = FReference;
    }
    if (!reference)
        return AExternal ? 0 : FSlave.SystemTime();
    const std::int64_t now = reference();
    // Rounds down for negative times too. 5.3 s gives 5 s; -0.3 s has the remainder 0.7 s and
    // gives -1 s, where a plain remainder would give 0.
    const std::int64_t tick = now - ((now % SsjSecondNs) + SsjSecondNs) % SsjSecondNs;
    {
        std::lock_guard lock(FLock);
        // Already latched: both times come from the same tick, whichever is read first.
        if (tick == FTick)
            return AExternal ? FTick : FInternalAtTick;
    }
    // The first read after a tick: what the clock read at the tick.
    const std::int64_t internal = FSlave.SystemTime() - (now - tick);
    std::lock_guard lock(FLock);
    // Checked again because another thread may have latched this tick while the lock was free; its
    // internal time then stands, so both readers answer one pair. For example, a system time of
    // 7.31 s read 0.3 s after the tick latches 7.01 s.
    if (tick != FTick) {
        FTick = tick;
        FInternalAtTick = internal;
    }
    return AExternal ? FTick : FInternalAtTick;
}

std::vector<std::uint16_t> TSimulatedSyncJunction::FlywheelCommands() const
{
    std::lock_guard lock(FLock);
    return FCommands;
}

} // namespace velmora::platform::station
