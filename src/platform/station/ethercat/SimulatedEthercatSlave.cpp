// The simulated slave: register space with the AL, EEPROM and DC registers computed or acted on,
// SII words seeded from the identity, and the CoE dictionary.
#include "platform/station/ethercat/SimulatedEthercatSlave.h"

#include "platform/station/ethercat/SimulatedEthercatCyclic.h"
#include "platform/station/ethercat/SimulatedEthercatProcessData.h"
#include "platform/station/usb/SimulatedFirmwareHeader.h"
#include "platform/station/usb/SimulatedFpga.h"
#include "platform/station/usb/SimulatedOneWire.h"

#include <algorithm>
#include <chrono>
#include <cstring>

namespace velmora::platform::station {

namespace {

// Writes the low ABytes bytes of the value, lowest first, whatever the byte order of the host.
// 0x1234 in 2 bytes becomes 34 12, and higher bits are dropped. The destination must have room for
// ABytes, and 8 is the most a 64-bit value can supply.
void PutEscLittle(std::uint8_t* ADest, std::uint64_t AValue, int ABytes)
{
    for (int i = 0; i < ABytes; ++i)
        ADest[i] = static_cast<std::uint8_t>(AValue >> (8 * i));
}

// Each byte is widened to 64 bits before the shift, because an int could not hold a shift of 32 or
// more. The result is unsigned, so callers that read a signed quantity cast it, as the system time
// offset does.
std::uint64_t GetEscLittle(const std::uint8_t* ASource, int ABytes)
{
    std::uint64_t value = 0;
    for (int i = 0; i < ABytes; ++i)
        value |= std::uint64_t(ASource[i]) << (8 * i);
    return value;
}

// The reply of a command the module does not take.
QByteArray EscNotSupported(const QByteArray& ARecord) { return ARecord.left(4) + QByteArray::fromHex("FFFFFF7FFFFFFF7F"); }

constexpr std::uint8_t EscLabelCommand = 144;
constexpr std::uint16_t EscLabelObject = 0x9030;
constexpr std::uint8_t EscShuntReadCommand = 174;
constexpr std::uint8_t EscShuntWriteCommand = 175;
// Turns a page number into a byte offset in the TEDS memory: page 2 starts at byte 64.
constexpr int EscTedsPageBytes = 32;
constexpr char EscTedsLockByte = 0x5A;

// Compares half-open ranges, so ranges that only touch do not overlap: start 4 with length 2
// covers 4 and 5, which meets register 5 but not register 6. The sums are computed as int and
// cannot wrap at 65536.
bool EscRangesOverlap(std::uint16_t AStart, std::uint16_t ALength, std::uint16_t ARegister, std::uint16_t ASize)
{
    return AStart < ARegister + ASize && ARegister < AStart + ALength;
}

} // namespace

// The steady clock does not jump when the wall clock is set. Its zero point is arbitrary, so the
// slave uses differences from FPowerUpNs and not the absolute value.
std::int64_t SteadyNowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

TSimulatedEthercatSlave::TSimulatedEthercatSlave(TSimulatedSlaveIdentity AIdentity, TNanoTimeSource ATime)
    : FIdentity(std::move(AIdentity)), FTime(ATime ? std::move(ATime) : TNanoTimeSource(&SteadyNowNs))
{
    // Taken first, since the local time the DC registers report counts from this moment.
    FPowerUpNs = FTime();
    FProcessData = std::make_shared<TSimulatedSlaveProcessData>(*this);
    const std::uint32_t product = ProductCode();
    // Pairs of SII word address and 32-bit value. The loop stores the low half at the address and
    // the high half one word above, the same order in which the EEPROM read joins two words again.
    const std::uint32_t words[4][2] = {{SiiVendorId, FIdentity.VendorId},
                                       {SiiProductCode, product},
                                       {SiiRevision, FIdentity.Revision},
                                       {SiiSerialNumber, FIdentity.SerialNumber}};
    for (const auto& w : words) {
        FSii[w[0]] = static_cast<std::uint16_t>(w[1]);
        FSii[w[0] + 1] = static_cast<std::uint16_t>(w[1] >> 16);
    }
    // The serial number fills the lower four bytes and the product code the upper four, so the
    // serial number comes first in the register space.
    PutEscLittle(&FRegs[EscQuickSerialNumber], (std::uint64_t(product) << 32) | FIdentity.SerialNumber, 8);
    SetStateLocked(1, false, 0);
    // A device id without a layout is not an error: the slave then starts with no process-data
    // objects, and the caller may still install a layout or add objects itself.
    TSimulatedProcessDataLayout layout;
    if (SimulatedProcessDataLayout(FIdentity.DeviceId, layout))
        InstallProcessData(*this, layout);
}

// The device id keeps the low 24 bits and the sub id moves into the top byte: device 0x123456 with
// sub id 2 gives 0x02123456. The SII words and the quick serial number register both take this
// combined value.
std::uint32_t TSimulatedEthercatSlave::ProductCode() const
{
    return (FIdentity.DeviceId & 0xFFFFFF) + (FIdentity.SubId << 24);
}

std::uint16_t TSimulatedEthercatSlave::State() const
{
    std::lock_guard lock(FLock);
    return FState;
}

std::uint16_t TSimulatedEthercatSlave::ALStatusCode() const
{
    std::lock_guard lock(FLock);
    return FALCode;
}

bool TSimulatedEthercatSlave::ErrorFlag() const
{
    std::lock_guard lock(FLock);
    return FError;
}

// Changes the state, the error flag and the code together with the registers that show them, so a
// master polling the registers sees what State() returns. The caller holds FLock. State 2 with an
// error reads as 0x12.
void TSimulatedEthercatSlave::SetStateLocked(std::uint16_t AState, bool AError, std::uint16_t ACode)
{
    FState = AState;
    FError = AError;
    FALCode = ACode;
    PutEscLittle(&FRegs[EscAlStatus], FState | (FError ? 0x10 : 0), 2);
    PutEscLittle(&FRegs[EscAlStatusCode], FALCode, 2);
}

// Every request is logged before it is judged, refused ones too. Bit 0x10 acknowledges an error
// and the low four bits name the target. In state 2 with an error, 0x04 leaves the slave at 2,
// while 0x14 clears the error and moves it to 4. Intermediate states are not demanded, so 8 may
// follow 1 directly.
void TSimulatedEthercatSlave::RequestState(std::uint16_t ARequest)
{
    std::lock_guard lock(FLock);
    FStateRequests.push_back(ARequest);
    PutEscLittle(&FRegs[EscAlControl], ARequest, 2);
    const std::uint16_t target = ARequest & 0x0F;
    bool error = FError;
    std::uint16_t code = FALCode;
    if (ARequest & 0x10) {
        error = false;
        code = 0;
    }
    if (target != 1 && target != 2 && target != 3 && target != 4 && target != 8) {
        SetStateLocked(FState, true, 0x0011); // invalid requested state change
        return;
    }
    // The slave stays where it is without raising a new error, so the master sees a state that
    // just does not arrive. An acknowledge in the same request still counts.
    if (target == FNeverReached) {
        SetStateLocked(FState, error, code);
        return;
    }
    // The fault returns even when the request acknowledges the error. State 1 is exempt, so the
    // master can still bring the slave back to its initial state.
    if (FALCodeFault != 0 && target > 1) {
        SetStateLocked(FState, true, FALCodeFault);
        return;
    }
    if (error && target > FState) { // an unacknowledged error holds the slave below
        SetStateLocked(FState, error, code);
        return;
    }
    SetStateLocked(target, error, code);
}

std::vector<std::uint16_t> TSimulatedEthercatSlave::StateRequests() const
{
    std::lock_guard lock(FLock);
    return FStateRequests;
}

// The address lives in the register bytes themselves, so a master's write to register 0x0010 and
// SetConfiguredAddress change the same value.
std::uint16_t TSimulatedEthercatSlave::ConfiguredAddress() const
{
    std::lock_guard lock(FLock);
    return static_cast<std::uint16_t>(GetEscLittle(&FRegs[0x0010], 2));
}

void TSimulatedEthercatSlave::SetConfiguredAddress(std::uint16_t AAddress)
{
    std::lock_guard lock(FLock);
    PutEscLittle(&FRegs[0x0010], AAddress, 2);
}

// One silent register makes the whole access fail, even if the rest of its range would answer. The
// caller holds FLock.
bool TSimulatedEthercatSlave::RegisterUnansweredLocked(std::uint16_t ARegister, std::uint16_t ALength) const
{
    if (FOffRing)
        return true;
    for (std::uint16_t r : FUnansweredRegisters)
        if (EscRangesOverlap(ARegister, ALength, r, 1))
            return true;
    // After a read of an unanswered EEPROM word just the data bytes fall silent. The control
    // register still answers, so the master can finish its busy polling before it meets the
    // failure.
    if (FEepromPendingUnanswered && EscRangesOverlap(ARegister, ALength, EscEepromData, 4))
        return true;
    return false;
}

bool TSimulatedEthercatSlave::ReadRegisters(std::uint16_t ARegister, std::uint16_t ALength, std::uint8_t* AData)
{
    std::lock_guard lock(FLock);
    if (ARegister + ALength > EscRegisterSpace || RegisterUnansweredLocked(ARegister, ALength))
        return false;
    // The system time is computed when it is read: local time since power-up plus the offset the
    // master wrote. All 8 bytes are refreshed even if the read covers part of them, and the offset
    // is signed so it can move the time back.
    if (EscRangesOverlap(ARegister, ALength, EscDcSystemTime, 8)) {
        const auto offset = static_cast<std::int64_t>(GetEscLittle(&FRegs[EscDcSystemTimeOffset], 8));
        PutEscLittle(&FRegs[EscDcSystemTime], static_cast<std::uint64_t>(FTime() - FPowerUpNs + offset), 8);
    }
    std::memcpy(AData, &FRegs[ARegister], ALength);
    // The count drops after the copy, so this read still shows the busy bit. With a count of 2,
    // the first and second reads return busy and the third returns clear.
    if (EscRangesOverlap(ARegister, ALength, EscEepromControl, 2) && FEepromBusyLeft > 0) {
        --FEepromBusyLeft;
        if (FEepromBusyLeft == 0)
            FRegs[EscEepromControl + 1] &= 0x7F;
    }
    return true;
}

// Copies the bytes first and then acts on the registers the range touched, so one frame can carry
// both a command and its parameters. Skipped bytes are ignored without an error: the rest is
// stored and the result is still true. Listeners are told after this method's lock scope has
// ended.
bool TSimulatedEthercatSlave::WriteRegisters(std::uint16_t ARegister, std::uint16_t ALength, const std::uint8_t* AData)
{
    bool siiWritten = false;
    {
        std::lock_guard lock(FLock);
        if (ARegister + ALength > EscRegisterSpace || RegisterUnansweredLocked(ARegister, ALength))
            return false;
        // Sampled before the copy, because the bytes written may themselves change bit 15 of the
        // control word.
        const bool busy = (FRegs[EscEepromControl + 1] & 0x80) != 0;
        for (std::uint16_t i = 0; i < ALength; ++i) {
            const std::uint16_t reg = ARegister + i;
            if (reg == EscAlStatus || reg == EscAlStatus + 1 || reg == EscDcSystemTime + 0
                || (reg > EscDcSystemTime && reg < EscDcSystemTime + 8))
                continue; // read-only for the master (system time writes feed the drift filter only)
            if (busy && reg >= EscEepromControl && reg < EscEepromData + 8)
                continue; // the EEPROM interface ignores writes while busy
            FRegs[reg] = AData[i];
    }
    // A write of the receive-time latch takes the local time of the frame's arrival at the
    // processing unit.
    if (EscRangesOverlap(ARegister, ALength, EscDcReceiveTimeLatch, 4))
        PutEscLittle(&FRegs[EscDcReceiveTimePU], static_cast<std::uint64_t>(FTime() - FPowerUpNs), 8);
    // A write of either byte counts, and the request is the whole word as it now stands.
    // RequestState takes FLock again, so the lock must be recursive.
    if (EscRangesOverlap(ARegister, ALength, EscAlControl, 2))
        RequestState(static_cast<std::uint16_t>(GetEscLittle(&FRegs[EscAlControl], 2)));
    // Runs after the copy loop, so an address and data sent in the same frame as the control word
    // are already in place.
    if (!busy && EscRangesOverlap(ARegister, ALength, EscEepromControl, 2))
        siiWritten = StartEepromCommandLocked();
    }
    if (siiWritten)
        FStoreListeners.Notify(SimulatedSiiChanged);
    return true;
}

// Carries out the command in bits 8 to 10 of the control word at once; the busy bit just delays
// when the master sees it finished. Returns true when an SII word was stored, which tells
// WriteRegisters to notify the listeners. The caller holds FLock.
bool TSimulatedEthercatSlave::StartEepromCommandLocked()
{
    bool written = false;
    std::uint16_t control = static_cast<std::uint16_t>(GetEscLittle(&FRegs[EscEepromControl], 2));
    const std::uint16_t command = control & 0x0700;
    const auto address = static_cast<std::uint16_t>(GetEscLittle(&FRegs[EscEepromAddress], 2));
    control &= 0x00FF; // a write of the control word clears the error bits
    // A new command ends the silence left by an earlier read of an unanswered word.
    FEepromPendingUnanswered = false;
    if (command == 0x0100) { // read two words
        if (FUnansweredEepromWords.count(address) != 0) {
            FEepromPendingUnanswered = true;
        } else {
            // The addressed word goes to the low half and the next one to the high half. Addresses
            // past the end read as 0, so a read of the last word gives that word with a zero high
            // half.
            const std::uint32_t value = (address + 1u < SiiWordCount ? std::uint32_t(FSii[address + 1]) << 16 : 0u)
                                        | (address < SiiWordCount ? FSii[address] : 0u);
            PutEscLittle(&FRegs[EscEepromData], value, 4);
        }
    } else if (command == 0x0200) { // write one word
        // An address past the end gets the same missing acknowledge as a word set to be
        // unanswered, and nothing is stored.
        if (address < SiiWordCount && FUnansweredEepromWords.count(address) == 0) {
            FSii[address] = static_cast<std::uint16_t>(GetEscLittle(&FRegs[EscEepromData], 2));
            written = true;
        } else
            control |= 0x2000; // missing acknowledge
    }
    // The busy phase follows failed commands too. A poll count of 0 skips it, and the first read
    // of the control word then shows the outcome.
    if (command != 0 && FEepromBusyPolls > 0) {
        control |= 0x8000;
        FEepromBusyLeft = FEepromBusyPolls;
    }
    PutEscLittle(&FRegs[EscEepromControl], control | command, 2);
    return written;
}

// Looks at the registers from the simulation's side, past the faults meant for the master. The
// faults and the busy count are set aside, ReadRegisters does the work so the system time is
// current, and everything is put back. FLock is held throughout, so no other thread sees the
// faults lifted. A range beyond the register space returns zeros.
QByteArray TSimulatedEthercatSlave::Registers(std::uint16_t ARegister, std::uint16_t ALength)
{
    std::lock_guard lock(FLock);
    QByteArray result(ALength, '\0');
    const bool offRing = FOffRing;
    const auto unanswered = std::move(FUnansweredRegisters);
    const bool pending = FEepromPendingUnanswered;
    FOffRing = false;
    // A moved-from set has no guaranteed content, so it is emptied explicitly.
    FUnansweredRegisters.clear();
    FEepromPendingUnanswered = false;
    const int busyLeft = FEepromBusyLeft;
    // With the count at 0 this look does not use up one of the master's busy polls.
    FEepromBusyLeft = 0;
    ReadRegisters(ARegister, ALength, reinterpret_cast<std::uint8_t*>(result.data()));
    FEepromBusyLeft = busyLeft;
    FOffRing = offRing;
    FUnansweredRegisters = unanswered;
    FEepromPendingUnanswered = pending;
    return result;
}

// Stores bytes without the effects of a master's write: no state request, no EEPROM command and no
// receive-time latch. Bytes past the end of the register space are cut off, so 4 bytes written 2
// below the end store 2.
void TSimulatedEthercatSlave::SetRegisters(std::uint16_t ARegister, const QByteArray& ABytes)
{
    std::lock_guard lock(FLock);
    const int n = std::min<int>(ABytes.size(), EscRegisterSpace - ARegister);
    std::memcpy(&FRegs[ARegister], ABytes.constData(), std::max(0, n));
}

// Goes through Registers, so the time can be read even while the slave is off the ring or the
// register is set to be unanswered.
std::int64_t TSimulatedEthercatSlave::SystemTime()
{
    const QByteArray b = Registers(EscDcSystemTime, 8);
    return static_cast<std::int64_t>(GetEscLittle(reinterpret_cast<const std::uint8_t*>(b.constData()), 8));
}

std::int64_t TSimulatedEthercatSlave::SystemTimeOffset()
{
    const QByteArray b = Registers(EscDcSystemTimeOffset, 8);
    return static_cast<std::int64_t>(GetEscLittle(reinterpret_cast<const std::uint8_t*>(b.constData()), 8));
}

std::uint16_t TSimulatedEthercatSlave::SiiWord(std::uint16_t AAddress) const
{
    std::lock_guard lock(FLock);
    return AAddress < SiiWordCount ? FSii[AAddress] : 0;
}

// The change is announced even when the word keeps its value. An address past the end is ignored
// without a notification.
void TSimulatedEthercatSlave::SetSiiWord(std::uint16_t AAddress, std::uint16_t AWord)
{
    if (AAddress >= SiiWordCount)
        return;
    {
        std::lock_guard lock(FLock);
        FSii[AAddress] = AWord;
    }
    FStoreListeners.Notify(SimulatedSiiChanged);
}

// Reads two words without the EEPROM registers, so no busy phase applies. As in the register path,
// the first word's address decides whether the read goes unanswered.
bool TSimulatedEthercatSlave::ReadSii32(std::uint16_t AAddress, std::uint32_t& AValue) const
{
    std::lock_guard lock(FLock);
    if (FOffRing || FUnansweredEepromWords.count(AAddress) != 0)
        return false;
    AValue = (AAddress + 1u < SiiWordCount ? std::uint32_t(FSii[AAddress + 1]) << 16 : 0u)
             | (AAddress < SiiWordCount ? FSii[AAddress] : 0u);
    return true;
}

// An object that already exists keeps its entries and its data type; the name and object code are
// replaced.
void TSimulatedEthercatSlave::AddObject(std::uint16_t AIndex, const QString& AName, std::uint8_t AObjectCode)
{
    std::lock_guard lock(FLock);
    TSimulatedCoeObject& object = FDictionary[AIndex];
    object.Name = AName;
    object.ObjectCode = AObjectCode;
}

// Creates the object if it is missing and replaces the whole entry. The first entry with a nonzero
// type sets the object's type, and later entries leave it alone. The notification follows this
// method's own lock scope, but a caller that already holds FLock, such as FirmwareServiceLocked,
// still holds it while the listeners run.
void TSimulatedEthercatSlave::SetEntry(std::uint16_t AIndex, std::uint8_t ASubIndex, const TSimulatedCoeEntry& AEntry)
{
    {
        std::lock_guard lock(FLock);
        TSimulatedCoeObject& object = FDictionary[AIndex];
        object.Entries[ASubIndex] = AEntry;
        if (object.DataType == 0)
            object.DataType = AEntry.DataType;
    }
    FStoreListeners.Notify(AIndex);
}

// Replaces all access bits of the entry. A missing object or entry is ignored, so the entry must
// exist first.
void TSimulatedEthercatSlave::SetEntryReadOnly(std::uint16_t AIndex, std::uint8_t ASubIndex, bool AReadOnly)
{
    std::lock_guard lock(FLock);
    const auto object = FDictionary.find(AIndex);
    if (object == FDictionary.end())
        return;
    const auto entry = object->second.Entries.find(ASubIndex);
    if (entry != object->second.Entries.end())
        entry->second.Access = AReadOnly ? CoeAccessReadOnly : std::uint16_t(CoeAccessReadOnly | CoeAccessWrite);
}

// Builds a fresh entry, so access set earlier by SetEntryReadOnly falls back to the default and
// must be set again afterwards. The bit length follows from the value: 12 bytes give 96 bits.
void TSimulatedEthercatSlave::SetEntryValue(std::uint16_t AIndex, std::uint8_t ASubIndex, const QString& AName,
                                            std::uint16_t ADataType, const QByteArray& AValue)
{
    TSimulatedCoeEntry entry;
    entry.Name = AName;
    entry.DataType = ADataType;
    entry.BitLength = static_cast<std::uint16_t>(AValue.size() * 8);
    entry.Value = AValue;
    SetEntry(AIndex, ASubIndex, entry);
}

bool TSimulatedEthercatSlave::HasEntry(std::uint16_t AIndex, std::uint8_t ASubIndex) const
{
    std::lock_guard lock(FLock);
    const auto object = FDictionary.find(AIndex);
    return object != FDictionary.end() && object->second.Entries.count(ASubIndex) != 0;
}

// Returns the stored value and does not call a reader set by SetEntryReader. An empty result can
// mean a missing entry or an empty value; HasEntry tells them apart.
QByteArray TSimulatedEthercatSlave::EntryValue(std::uint16_t AIndex, std::uint8_t ASubIndex) const
{
    std::lock_guard lock(FLock);
    const auto object = FDictionary.find(AIndex);
    if (object == FDictionary.end())
        return {};
    const auto entry = object->second.Entries.find(ASubIndex);
    return entry == object->second.Entries.end() ? QByteArray() : entry->second.Value;
}

std::map<std::uint16_t, TSimulatedCoeObject> TSimulatedEthercatSlave::Dictionary() const
{
    std::lock_guard lock(FLock);
    return FDictionary;
}

void TSimulatedEthercatSlave::SetEntryReader(std::uint16_t AIndex, std::uint8_t ASubIndex,
                                             std::function<QByteArray()> AReader)
{
    std::lock_guard lock(FLock);
    if (AReader)
        FEntryReaders[{AIndex, ASubIndex}] = std::move(AReader);
    else
        FEntryReaders.erase({AIndex, ASubIndex});
}

// Returns a copy of the function, so the caller can run it after the lock is released. It is empty
// when the entry has no reader.
std::function<QByteArray()> TSimulatedEthercatSlave::EntryReader(std::uint16_t AIndex, std::uint8_t ASubIndex) const
{
    std::lock_guard lock(FLock);
    const auto it = FEntryReaders.find({AIndex, ASubIndex});
    return it == FEntryReaders.end() ? std::function<QByteArray()>() : it->second;
}

void TSimulatedEthercatSlave::SetFile(const QString& AName, const QByteArray& AContent)
{
    std::lock_guard lock(FLock);
    FFiles[AName] = AContent;
}

QByteArray TSimulatedEthercatSlave::File(const QString& AName) const
{
    std::lock_guard lock(FLock);
    const auto it = FFiles.find(AName);
    return it == FFiles.end() ? QByteArray() : it->second;
}

bool TSimulatedEthercatSlave::HasFile(const QString& AName) const
{
    std::lock_guard lock(FLock);
    return FFiles.count(AName) != 0;
}

// The mark belongs to the name and outlasts the content: a later SetFile under the same name keeps
// it a settings file.
void TSimulatedEthercatSlave::SetSettingsFile(const QString& AName, const QByteArray& AContent)
{
    std::lock_guard lock(FLock);
    FSettingsFiles.insert(AName);
    FFiles[AName] = AContent;
}

bool TSimulatedEthercatSlave::IsSettingsFile(const QString& AName) const
{
    std::lock_guard lock(FLock);
    return FSettingsFiles.count(AName) != 0;
}

// ---- the module firmware's labels and TEDS memories -------------------------------------------------------

void TSimulatedEthercatSlave::AddChannelLabels(int AChannels)
{
    // One object a channel, counted from 0: channel 0 is 0x9030 and channel 7 is 0x9037. The label
    // command looks for sub-index 3 to learn whether a channel has labels, so that entry must
    // stay.
    for (int ch = 0; ch < AChannels; ++ch) {
        const auto object = static_cast<std::uint16_t>(EscLabelObject + ch);
        AddObject(object, QStringLiteral("Label Ch%1").arg(ch + 1));
        SetEntryValue(object, 1, QStringLiteral("MinP"), CoeTypeReal32, QByteArray(4, '\0'));
        SetEntryValue(object, 2, QStringLiteral("MaxP"), CoeTypeReal32, QByteArray(4, '\0'));
        SetEntryValue(object, 3, QStringLiteral("RawName"), CoeTypeVisibleString, QByteArray(12, '\0'));
        SetEntryValue(object, 4, QStringLiteral("RawUnit"), CoeTypeUnsigned32, QByteArray(4, '\0'));
    }
}

// Replaces the shunts of all channels. Given an empty list none remain, and commands 174 and 175
// then go on to the command handler.
void TSimulatedEthercatSlave::SetInternalShunts(int AChannels, const std::vector<std::uint32_t>& AValues)
{
    std::lock_guard lock(FLock);
    FInternalShunts.clear();
    if (AValues.empty())
        return;
    for (int ch = 0; ch < AChannels; ++ch)
        FInternalShunts[ch] = AValues;
}

void TSimulatedEthercatSlave::SetChannelInternalShunts(int AChannel, const std::vector<std::uint32_t>& AValues)
{
    std::lock_guard lock(FLock);
    if (AValues.empty())
        FInternalShunts.erase(AChannel);
    else
        FInternalShunts[AChannel] = AValues;
}

// When set, a write is acknowledged as usual but the old value stays, which the master can find
// out by reading the value back.
void TSimulatedEthercatSlave::SetInternalShuntWritesLost(bool ALost)
{
    std::lock_guard lock(FLock);
    FInternalShuntWritesLost = ALost;
}

std::vector<std::uint32_t> TSimulatedEthercatSlave::InternalShunts(int AChannel) const
{
    std::lock_guard lock(FLock);
    const auto it = FInternalShunts.find(AChannel);
    return it == FInternalShunts.end() ? std::vector<std::uint32_t>{} : it->second;
}

// The slave shares ownership of the line, so it lives at least as long as it is set here. A null
// line removes the channel's memory.
void TSimulatedEthercatSlave::SetTedsLine(int AChannel, std::shared_ptr<TSimOneWireLine> ALine)
{
    std::lock_guard lock(FLock);
    if (ALine)
        FTedsLines[AChannel] = std::move(ALine);
    else
        FTedsLines.erase(AChannel);
}

std::shared_ptr<TSimOneWireLine> TSimulatedEthercatSlave::TedsLine(int AChannel) const
{
    std::lock_guard lock(FLock);
    const auto it = FTedsLines.find(AChannel);
    return it == FTedsLines.end() ? nullptr : it->second;
}

// Answers the commands the slave models itself; no value means the command handler decides. Byte 0
// is a parameter, byte 1 the sub-command, byte 2 the code, byte 3 the channel, and the data
// follows from byte 4. The record must have 12 bytes, which DeviceCommandDownload checks. The
// caller holds FLock.
std::optional<QByteArray> TSimulatedEthercatSlave::FirmwareServiceLocked(const QByteArray& ARecord)
{
    const auto code = static_cast<std::uint8_t>(ARecord[2]);
    const int channel = static_cast<std::uint8_t>(ARecord[3]);
    const auto sub = static_cast<std::uint8_t>(ARecord[1]);
    const auto param4 = static_cast<std::uint8_t>(ARecord[0]);
    std::uint32_t argument = 0;
    std::memcpy(&argument, ARecord.constData() + 4, 4); // this machine is little-endian
    const QByteArray ack = ARecord.left(4) + QByteArray(8, '\0');

    if ((code == EscShuntReadCommand || code == EscShuntWriteCommand) && !FInternalShunts.empty()) {
        // Internal shunts: the shunt index in the fourth byte; 174 answers the value and the
        // highest shunt index, 175 stores the value.
        const auto it = FInternalShunts.find(channel);
        // Once one channel has shunts, a channel without them is refused here and does not reach
        // the command handler.
        if (it == FInternalShunts.end() || param4 >= it->second.size())
            return EscNotSupported(ARecord);
        if (code == EscShuntWriteCommand) {
            if (!FInternalShuntWritesLost)
                it->second[param4] = argument;
            return ack;
        }
        QByteArray reply = ack;
        const std::uint32_t value = it->second[param4];
        // An index, not a count: three shunts answer 2.
        const auto highest = static_cast<std::int32_t>(it->second.size()) - 1;
        std::memcpy(reply.data() + 4, &value, 4);
        std::memcpy(reply.data() + 8, &highest, 4);
        return reply;
    }

    if (code == EscLabelCommand) {
        const auto object = static_cast<std::uint16_t>(EscLabelObject + channel);
        if (!HasEntry(object, 3))
            return std::nullopt;
        switch (sub) {
        case 0:
        case 1:
            SetEntryValue(object, static_cast<std::uint8_t>(sub + 1), sub == 0 ? QStringLiteral("MinP") : QStringLiteral("MaxP"),
                          CoeTypeReal32, ARecord.mid(4, 4));
            return ack;
        case 2: {
            // The name is brought to exactly 12 bytes first, so each part lands at its fixed
            // place. It arrives in two commands: parameter 0 replaces bytes 0 to 7 and parameter 1
            // bytes 8 to 11, each leaving the other part as it was.
            QByteArray name = EntryValue(object, 3).leftJustified(12, '\0', true);
            if (param4 == 0)
                name.replace(0, 8, ARecord.mid(4, 8));
            else if (param4 == 1)
                name.replace(8, 4, ARecord.mid(4, 4));
            else
                return EscNotSupported(ARecord);
            SetEntryValue(object, 3, QStringLiteral("RawName"), CoeTypeVisibleString, name);
            return ack;
        }
        case 3:
            SetEntryValue(object, 4, QStringLiteral("RawUnit"), CoeTypeUnsigned32, ARecord.mid(4, 4));
            return ack;
        default:
            return EscNotSupported(ARecord);
        }
    }

    if (code != 208 && code != 82 && code != 83 && code != 87)
        return std::nullopt;
    const auto it = FTedsLines.find(channel);
    if (it == FTedsLines.end())
        return std::nullopt; // no memory: the command table decides (not supported by default)
    TSimOneWireLine& line = *it->second;
    switch (code) {
    case 208: {
        const auto rom = line.RomCode();
        if (!rom)
            return EscNotSupported(ARecord);
        return ARecord.left(4) + QByteArray(reinterpret_cast<const char*>(rom->data()), 8);
    }
    case 82: {
        // Pages of the chip's data memory only; what follows them is the chip's own control area.
        if (argument >= static_cast<std::uint32_t>(std::max(0, line.ChipState().Pages)))
            return EscNotSupported(ARecord);
        const auto bytes = line.ReadBlock(static_cast<int>(argument) * EscTedsPageBytes, 8);
        if (!bytes || bytes->size() != 8)
            return EscNotSupported(ARecord);
        // Command 83 carries no page number, so it reads from the page remembered here. A failed
        // read leaves the earlier page in force.
        FTedsPages[channel] = static_cast<int>(argument);
        return ARecord.left(4) + *bytes;
    }
    case 83: {
        // The argument is an offset within the page, and 20 is the last one whose 12 bytes still
        // end at byte 32. Command 82 gives bytes 0 to 7, and offsets 8 and 20 give the rest. With
        // page 1, offset 8 reads from byte 40.
        const auto bytes = argument <= 20 ? line.ReadBlock(FTedsPages[channel] * EscTedsPageBytes + static_cast<int>(argument), 12)
                                          : std::nullopt;
        if (!bytes || bytes->size() != 12)
            return EscNotSupported(ARecord);
        // All 12 bytes are data, so unlike the other replies this one does not echo the first four
        // bytes of the command.
        return *bytes;
    }
    default: { // 87
        // The sub-command is the page and the parameter one of its four 8-byte blocks: page 2,
        // block 3 writes at byte 88.
        if (param4 > 3)
            return EscNotSupported(ARecord);
        // Blocks 0 and 1 of page 0 are bytes 0 to 15, and the lock byte is byte 8. It is read
        // before the write, so the write that sets it still goes through and later ones are
        // refused.
        if (sub == 0 && param4 <= 1) {
            // The OTP data and its lock byte stay as they are once the lock byte is set.
            const auto lockByte = line.ReadBlock(8, 1);
            if (lockByte && lockByte->size() == 1 && (*lockByte)[0] == EscTedsLockByte)
                return EscNotSupported(ARecord);
        }
        if (!line.WriteBlock(sub * EscTedsPageBytes + param4 * 8, ARecord.mid(4, 8)))
            return EscNotSupported(ARecord);
        return ack;
    }
    }
}

// Compared with the target of each later request. A value that is no valid target, such as 0,
// turns the fault off.
void TSimulatedEthercatSlave::SetStateNeverReached(std::uint16_t AState)
{
    std::lock_guard lock(FLock);
    FNeverReached = AState;
}

// Takes effect at the next request above state 1; the current state and code stay as they are. 0
// turns it off.
void TSimulatedEthercatSlave::SetALStatusCodeFault(std::uint16_t ACode)
{
    std::lock_guard lock(FLock);
    FALCodeFault = ACode;
}

void TSimulatedEthercatSlave::SetRegisterUnanswered(std::uint16_t ARegister, bool AUnanswered)
{
    std::lock_guard lock(FLock);
    if (AUnanswered)
        FUnansweredRegisters.insert(ARegister);
    else
        FUnansweredRegisters.erase(ARegister);
}

void TSimulatedEthercatSlave::SetEntryUnanswered(std::uint16_t AIndex, std::uint8_t ASubIndex, bool AUnanswered)
{
    std::lock_guard lock(FLock);
    if (AUnanswered)
        FUnansweredEntries.insert({AIndex, ASubIndex});
    else
        FUnansweredEntries.erase({AIndex, ASubIndex});
}

bool TSimulatedEthercatSlave::EntryUnanswered(std::uint16_t AIndex, std::uint8_t ASubIndex) const
{
    std::lock_guard lock(FLock);
    return FOffRing || FUnansweredEntries.count({AIndex, ASubIndex}) != 0;
}

// Shows up in three ways: a register read leaves the data bytes silent, a register write ends with
// a missing acknowledge, and ReadSii32 fails.
void TSimulatedEthercatSlave::SetEepromWordUnanswered(std::uint16_t AAddress, bool AUnanswered)
{
    std::lock_guard lock(FLock);
    if (AUnanswered)
        FUnansweredEepromWords.insert(AAddress);
    else
        FUnansweredEepromWords.erase(AAddress);
}

void TSimulatedEthercatSlave::SetEepromBusyPolls(int APolls)
{
    std::lock_guard lock(FLock);
    FEepromBusyPolls = std::max(0, APolls);
}

void TSimulatedEthercatSlave::SetOffRing(bool AOffRing)
{
    std::lock_guard lock(FLock);
    FOffRing = AOffRing;
}

// Not a plain getter: while a restart runs, each call counts as one poll. With 3 polls the first
// two calls return true; the third puts the slave back in state 1, publishes a pending firmware
// version and returns false.
bool TSimulatedEthercatSlave::OffRing() const
{
    std::lock_guard lock(FLock);
    if (FRestartLeft > 0 && --FRestartLeft == 0) {
        auto* self = const_cast<TSimulatedEthercatSlave*>(this);
        self->FOffRing = false;
        self->SetStateLocked(1, false, 0);
        self->RestartedLocked();
    }
    return FOffRing;
}

// ---- firmware upload and command tables ---------------------------------------------------------------

void TSimulatedEthercatSlave::SetFoeWriteAnswer(const QString& AName, std::int32_t AAnswer)
{
    std::lock_guard lock(FLock);
    FFoeWriteAnswers[AName] = AAnswer;
}

// A file name without an answer of its own gets 1.
std::int32_t TSimulatedEthercatSlave::FoeWriteAnswer(const QString& AName) const
{
    std::lock_guard lock(FLock);
    const auto it = FFoeWriteAnswers.find(AName);
    return it == FFoeWriteAnswers.end() ? 1 : it->second;
}

void TSimulatedEthercatSlave::SetRestartPolls(int APolls)
{
    std::lock_guard lock(FLock);
    FRestartPolls = std::max(0, APolls);
}

// With polls set, the slave leaves the ring until enough calls of OffRing have counted the restart
// down. Starting again while one runs begins the count anew.
void TSimulatedEthercatSlave::StartRestart()
{
    std::lock_guard lock(FLock);
    if (FRestartPolls == 0) {
        RestartedLocked(); // the module is back at once
        return;
    }
    FOffRing = true;
    FRestartLeft = FRestartPolls;
}

// Publishes the version of an uploaded image, which thus stays hidden until the module has
// restarted. Without a pending version nothing changes. The caller holds FLock.
void TSimulatedEthercatSlave::RestartedLocked()
{
    if (FPendingFirmwareVersion.isEmpty())
        return;
    const auto it = FDictionary.find(0x100A);
    // SetEntryValue replaces the whole entry, so its present name is looked up and passed on.
    const QString name = it != FDictionary.end() && it->second.Entries.count(0) != 0 ? it->second.Entries.at(0).Name
                                                                                      : QStringLiteral("Manufacturer software version");
    SetEntryValue(0x100A, 0, name, CoeTypeVisibleString, FPendingFirmwareVersion);
    FPendingFirmwareVersion.clear();
}

// The file is stored in every case. The version found in it waits for the restart, so the parts 2,
// 14 and 3 become "2.14.3". An image without a version leaves an earlier pending one in place.
void TSimulatedEthercatSlave::TakeFirmwareImage(const QString& AName, const QByteArray& AContent)
{
    std::lock_guard lock(FLock);
    SetFile(AName, AContent);
    if (AName.endsWith(QLatin1String("uFW.fwu"), Qt::CaseInsensitive))
        return;
    const std::optional<std::vector<std::uint8_t>> version = FindSimFirmwareVersion(AContent);
    if (!version)
        return;
    QStringList parts;
    for (std::uint8_t part : *version)
        parts << QString::number(part);
    FPendingFirmwareVersion = parts.join(QLatin1Char('.')).toLatin1();
}

void TSimulatedEthercatSlave::RecordFoeWrite(const QString& AName)
{
    std::lock_guard lock(FLock);
    FFoeWrites.append(AName);
}

QStringList TSimulatedEthercatSlave::FoeWrites() const
{
    std::lock_guard lock(FLock);
    return FFoeWrites;
}

// The handler owns its copy of the table. Answers are cut or zero-filled to 8 bytes behind the
// echoed first four, so a 4-byte answer gets four zero bytes after it.
TSimulatedEthercatSlave::TDeviceCommandHandler TSimulatedEthercatSlave::CommandTableHandler(std::map<std::uint8_t, QByteArray> ATable)
{
    return [table = std::move(ATable)](const QByteArray& ARecord) -> std::optional<QByteArray> {
        const auto it = table.find(static_cast<std::uint8_t>(ARecord[2]));
        if (it == table.end())
            return ARecord.left(4) + QByteArray::fromHex("FFFFFF7FFFFFFF7F");
        return ARecord.left(4) + it->second.leftJustified(8, '\0', true);
    };
}

// Without a handler, DeviceCommandDownload and DeviceCommandUpload both fail, also for the
// commands the slave answers itself.
void TSimulatedEthercatSlave::SetDeviceCommandHandler(TDeviceCommandHandler AHandler)
{
    std::lock_guard lock(FLock);
    FCommandHandler = std::move(AHandler);
}

TSimulatedEthercatSlave::TDeviceCommandHandler TSimulatedEthercatSlave::ZeroDataHandler()
{
    return [](const QByteArray& ARecord) -> std::optional<QByteArray> { return ARecord.left(4) + QByteArray(8, '\0'); };
}

// Holds a reference, so the FPGA must outlive every copy of the handler. A command it does not
// execute gives no reply at all, which differs from a "not supported" reply.
TSimulatedEthercatSlave::TDeviceCommandHandler TSimulatedEthercatSlave::FpgaHandler(TSimulatedFpga& AFpga)
{
    return [&AFpga](const QByteArray& ARecord) -> std::optional<QByteArray> {
        TFpgaWords command{};
        std::memcpy(command.data(), ARecord.constData(), 12); // this machine is little-endian
        TFpgaWords answer{};
        if (!AFpga.Execute(command, answer))
            return std::nullopt;
        return QByteArray(reinterpret_cast<const char*>(answer.data()), 12);
    };
}

// Counts uploads until a reply shows; it applies from the next download. With 2 the first upload
// still returns the old slot and the second the new one. 0 shows the reply at once, and a negative
// count keeps it from appearing.
void TSimulatedEthercatSlave::SetDeviceCommandEchoDelay(int AUploads)
{
    std::lock_guard lock(FLock);
    FEchoDelay = AUploads;
}

// Sets both the lasting fault, which refuses later requests above state 1, and the present error.
// The state itself does not change.
void TSimulatedEthercatSlave::SetAccessLocked(bool ALocked)
{
    std::lock_guard lock(FLock);
    FAccessLocked = ALocked;
    SetALStatusCodeFault(ALocked ? 0x8004 : 0);
    // Locked, the device has refused its start since power-up; opened, it starts clean.
    SetStateLocked(FState, ALocked, ALocked ? 0x8004 : 0);
}

// The slot is a 2-byte head and a 12-byte record. Commands 33 and 32 come first, then the slave's
// own services, then the handler. Each accepted record is logged before it is answered, and true
// means the download was taken, not that the command succeeded.
bool TSimulatedEthercatSlave::DeviceCommandDownload(const QByteArray& ASlot)
{
    std::lock_guard lock(FLock);
    if (!FCommandHandler || ASlot.size() != 14)
        return false;
    const QByteArray record = ASlot.mid(2, 12);
    FCommands.push_back(record);
    std::optional<QByteArray> reply;
    if (static_cast<std::uint8_t>(record[2]) == 33) {
        reply = record.left(4) + QByteArray(8, '\0');
        // Byte 7 is the top byte of the little-endian data word, so this sets bit 31, the same bit
        // command 32 uses for the lock.
        if (FAccessLocked)
            (*reply)[7] = static_cast<char>(0x80);
    } else if (static_cast<std::uint8_t>(record[2]) == 32) {
        std::uint32_t word = 0;
        std::memcpy(&word, record.constData() + 4, 4); // this machine is little-endian
        // The low 31 bits are the password and the top bit the wanted lock state: with password
        // 0x1234, 0x80001234 locks and 0x00001234 opens. A wrong password gets the same reply, so
        // the outcome shows through command 33.
        if ((word & 0x7FFFFFFFu) == FAccessPassword)
            SetAccessLocked((word & 0x80000000u) != 0);
        reply = record.left(4) + QByteArray(8, '\0');
    } else if (auto own = FirmwareServiceLocked(record)) {
        reply = std::move(own);
    } else {
        reply = FCommandHandler(record);
    }
    // Drops a reply that was still waiting. A command without a reply leaves FEchoSlot alone, so
    // uploads go on returning the previous one.
    FPendingEcho.clear();
    if (reply) {
        // The head of the request comes back in front of the reply, so the master can tell which
        // command it belongs to.
        FPendingEcho = ASlot.left(2) + reply->leftJustified(12, '\0', true);
        FEchoDelayLeft = FEchoDelay;
        if (FEchoDelayLeft == 0)
            FEchoSlot = FPendingEcho;
    }
    return true;
}

bool TSimulatedEthercatSlave::DeviceCommandUpload(QByteArray& ASlot)
{
    std::lock_guard lock(FLock);
    if (!FCommandHandler)
        return false;
    // The count drops before the slot is returned, so the upload that ends the delay already
    // carries the new reply.
    if (!FPendingEcho.isEmpty() && FEchoDelayLeft > 0 && --FEchoDelayLeft == 0)
        FEchoSlot = FPendingEcho;
    ASlot = FEchoSlot;
    return true;
}

std::vector<QByteArray> TSimulatedEthercatSlave::DeviceCommands() const
{
    std::lock_guard lock(FLock);
    return FCommands;
}

// The top bit is masked off because command 32 uses it for the lock state, and a password
// containing it could not match.
void TSimulatedEthercatSlave::SetAccessPassword(std::uint32_t APassword)
{
    std::lock_guard lock(FLock);
    FAccessPassword = APassword & 0x7FFFFFFFu;
}

} // namespace velmora::platform::station
