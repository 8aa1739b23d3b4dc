// One simulated EtherCAT slave of the station: its identity, ports and place in the chain, the AL
// state machine with status code and error acknowledge, the ESC registers the program reaches
// (AL, EEPROM interface, sync managers, distributed clock, quick serial number, ready code), its
// SII words, its CoE dictionary with entry names, types and bit lengths (with the process-data
// layout of its device id, SimulatedEthercatProcessData.h), its FoE files, the module firmware's
// channel labels and 1-Wire TEDS memories behind its device commands, and the faults a test
// can inject. Threads: every member may be called from any thread (one lock each).
#pragma once

#include "platform/station/usb/SimulatedMemoryNotice.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <utility>
#include <vector>

namespace velmora::platform::station {

class TSimulatedFpga;
class TSimOneWireLine;
class TSimulatedSlaveProcessData;

// Nanoseconds on a monotonic scale; by default the steady clock.
using TNanoTimeSource = std::function<std::int64_t()>;
std::int64_t SteadyNowNs();

// ESC registers the simulated slave gives a meaning to.
constexpr std::uint16_t EscAlControl = 0x0120;
constexpr std::uint16_t EscAlStatus = 0x0130;
constexpr std::uint16_t EscAlStatusCode = 0x0134;
constexpr std::uint16_t EscProcessDataWatchdog = 0x0420; // 2 bytes, 100 µs units
constexpr std::uint16_t EscEepromConfig = 0x0500;
constexpr std::uint16_t EscEepromControl = 0x0502; // bit 15 busy, bits 11-14 errors, bits 8-10 command
constexpr std::uint16_t EscEepromAddress = 0x0504;
constexpr std::uint16_t EscEepromData = 0x0508;
constexpr std::uint16_t EscSyncManager2 = 0x0810;
constexpr std::uint16_t EscDcSystemTime = 0x0910;
constexpr std::uint16_t EscDcSystemTimeOffset = 0x0920;
constexpr std::uint16_t EscDcReceiveTimeLatch = 0x0900;
constexpr std::uint16_t EscDcReceiveTimePU = 0x0918;
constexpr std::uint16_t EscQuickSerialNumber = 0x0F80;
constexpr std::uint16_t EscReadyCode = 0x0FFC;
constexpr int EscRegisterSpace = 0x1000;

// SII word addresses of the identity.
constexpr std::uint16_t SiiVendorId = 0x0008;
constexpr std::uint16_t SiiProductCode = 0x000A;
constexpr std::uint16_t SiiRevision = 0x000C;
constexpr std::uint16_t SiiSerialNumber = 0x000E;
constexpr int SiiWordCount = 1024;

// CoE data types the simulation and its tests use.
constexpr std::uint16_t CoeTypeUnsigned8 = 0x0005;
constexpr std::uint16_t CoeTypeUnsigned16 = 0x0006;
constexpr std::uint16_t CoeTypeUnsigned32 = 0x0007;
constexpr std::uint16_t CoeTypeReal32 = 0x0008;
constexpr std::uint16_t CoeTypeVisibleString = 0x0009;
constexpr std::uint16_t CoeTypeUnsigned64 = 0x001B;

// The write bits of an entry's access word (PreOp, SafeOp, Op); an entry without them refuses a
// write from the master (abort 0x06010002).
constexpr std::uint16_t CoeAccessWrite = 0x0038;
constexpr std::uint16_t CoeAccessReadOnly = 0x0007;

// What a store notice names for a change of the information EEPROM (no CoE object has index 0).
constexpr std::uint16_t SimulatedSiiChanged = 0;

struct TSimulatedCoeEntry {
    QString Name;
    std::uint16_t DataType = 0;
    std::uint16_t BitLength = 0;
    std::uint16_t Access = 0x003F;
    QByteArray Value;
};

struct TSimulatedCoeObject {
    QString Name;
    std::uint16_t DataType = 0;
    std::uint8_t ObjectCode = 9; // record
    std::map<std::uint8_t, TSimulatedCoeEntry> Entries;
};

struct TSimulatedSlaveIdentity {
    std::uint32_t VendorId = 0;
    std::uint32_t DeviceId = 0;  // low 24 bits of the product code
    std::uint32_t SubId = 0;     // high byte of the product code
    std::uint32_t Revision = 0;
    std::uint32_t SerialNumber = 0;
    QString Name;
    std::uint8_t CoEDetails = 0x0F; // SDO, SDO info, PDO assign, PDO config
    bool HasDC = true;
    std::int32_t PropagationDelay = 0; // ns from the master to this slave
    std::uint8_t ActivePorts = 0x03;   // port bits in use (0 and 1: a line)
};

class TSimulatedEthercatSlave {
public:
    explicit TSimulatedEthercatSlave(TSimulatedSlaveIdentity AIdentity, TNanoTimeSource ATime = {});

    const TSimulatedSlaveIdentity& Identity() const { return FIdentity; }
    // Device id + sub id × 2^24.
    std::uint32_t ProductCode() const;

    // AL state (1, 2, 3, 4 or 8) and status code; the error flag is set after a refused request.
    std::uint16_t State() const;
    std::uint16_t ALStatusCode() const;
    bool ErrorFlag() const;
    // A state request as AL control carries it: the state, plus 0x10 to acknowledge an error.
    void RequestState(std::uint16_t ARequest);
    std::vector<std::uint16_t> StateRequests() const;

    // Station address given by the configuration (0 before it).
    std::uint16_t ConfiguredAddress() const;
    void SetConfiguredAddress(std::uint16_t AAddress);

    // Register access as a datagram sees it; false when the slave does not answer.
    bool ReadRegisters(std::uint16_t ARegister, std::uint16_t ALength, std::uint8_t* AData);
    bool WriteRegisters(std::uint16_t ARegister, std::uint16_t ALength, const std::uint8_t* AData);
    // Register bytes as stored (0x0910 as it reads now).
    QByteArray Registers(std::uint16_t ARegister, std::uint16_t ALength);
    void SetRegisters(std::uint16_t ARegister, const QByteArray& ABytes);
    std::int64_t SystemTime();
    std::int64_t SystemTimeOffset();

    std::uint16_t SiiWord(std::uint16_t AAddress) const;
    void SetSiiWord(std::uint16_t AAddress, std::uint16_t AWord);
    // The SII read through the EEPROM interface: two words from AAddress; false when unanswered.
    bool ReadSii32(std::uint16_t AAddress, std::uint32_t& AValue) const;

    // CoE dictionary.
    void AddObject(std::uint16_t AIndex, const QString& AName, std::uint8_t AObjectCode = 9);
    void SetEntry(std::uint16_t AIndex, std::uint8_t ASubIndex, const TSimulatedCoeEntry& AEntry);
    // An entry with its value; the type's bit length is taken from the bytes.
    void SetEntryValue(std::uint16_t AIndex, std::uint8_t ASubIndex, const QString& AName, std::uint16_t ADataType,
                       const QByteArray& AValue);
    bool HasEntry(std::uint16_t AIndex, std::uint8_t ASubIndex) const;
    QByteArray EntryValue(std::uint16_t AIndex, std::uint8_t ASubIndex) const;
    std::map<std::uint16_t, TSimulatedCoeObject> Dictionary() const;
    // An entry keeps answering reads but refuses the master's writes from now on (false: takes
    // them again).
    void SetEntryReadOnly(std::uint16_t AIndex, std::uint8_t ASubIndex, bool AReadOnly = true);

    // Who hears of a change of what the slave stores: the object index of every entry set (by the
    // master's write or anyone else), SimulatedSiiChanged for every SII word written. Told after
    // the change, outside the slave's lock, on the writer's thread.
    TSimMemoryListeners<std::uint16_t>& StoreListeners() { return FStoreListeners; }
    // An entry whose value is made at every plain (not complete-access) read, such as a clock;
    // the entry itself must exist. An empty function removes the reader.
    void SetEntryReader(std::uint16_t AIndex, std::uint8_t ASubIndex, std::function<QByteArray()> AReader);
    std::function<QByteArray()> EntryReader(std::uint16_t AIndex, std::uint8_t ASubIndex) const;

    // FoE files.
    void SetFile(const QString& AName, const QByteArray& AContent);
    QByteArray File(const QString& AName) const;
    bool HasFile(const QString& AName) const;
    // A file of the module's own settings (such as the power-on defaults "SPoDSettings"): read and
    // written over FoE in PreOp, SafeOp and Op, where firmware images are taken in Bootstrap only.
    void SetSettingsFile(const QString& AName, const QByteArray& AContent = {});
    bool IsSettingsFile(const QString& AName) const;

    // ---- the module firmware's services behind device commands ---------------------------------------
    // Channel labels: objects 0x9030 + n (sub 1 MinP float32, 2 MaxP float32, 3 the 12 name bytes,
    // 4 the unit code uint32), all zero at first, for channels 0 .. AChannels - 1. Command 144 on a
    // channel with a label writes its part: sub 0 MinP, 1 MaxP, 2 the name bytes 0-7 (fourth byte 0) or
    // 8-11 (fourth byte 1), 3 the unit code.
    void AddChannelLabels(int AChannels);
    // The 1-Wire TEDS memory on a channel's connector (nullptr: none); on a channel with a line the
    // firmware answers 208 with the ROM code in bytes 4-11, 82 (page) with the page's first 8 bytes in
    // bytes 4-11, 83 (offset) with 12 bytes of the page last named by 82 from that offset in bytes
    // 0-11, and 87 (sub-index the page, fourth byte the chunk 0-3) by writing the 8 data bytes. Page 0
    // is the OTP page: 8 data bytes, then the lock byte; with the lock byte 0x5A its first two chunks
    // take no write. A refused command (no memory, a page beyond the chip, a locked chunk) answers
    // "not supported".
    void SetTedsLine(int AChannel, std::shared_ptr<TSimOneWireLine> ALine);
    // The internal shunts of the channels 0 .. AChannels - 1, each starting with AValues (empty:
    // none). Command 174 (channel, shunt index in the fourth byte) answers the value in bytes 4-7
    // and the highest shunt index in bytes 8-11; 175 stores bytes 4-7; an index beyond the
    // channel's shunts answers "not supported".
    void SetInternalShunts(int AChannels, const std::vector<std::uint32_t>& AValues);
    // The internal shunts of channel AChannel alone (empty: none).
    void SetChannelInternalShunts(int AChannel, const std::vector<std::uint32_t>& AValues);
    std::vector<std::uint32_t> InternalShunts(int AChannel) const;
    // A fault of the module: command 175 is acknowledged but the shunt keeps its value.
    void SetInternalShuntWritesLost(bool ALost);
    std::shared_ptr<TSimOneWireLine> TedsLine(int AChannel) const;

    // Device commands of the PreOp transport. A 14-byte slot (16-bit id, 12-byte record)
    // downloaded to 0x7020:1 goes to the handler; its 12-byte reply comes back with the id in
    // 0x6004:1 (after AUploads uploads that still show the previous slot); nullopt is silence.
    // Without a handler the slave has no such objects. With the access lock closed command 33
    // answers 0x80000000 in bytes 4-7 and every state request above Init fails with 0x8004.
    using TDeviceCommandHandler = std::function<std::optional<QByteArray>(const QByteArray& ARecord)>;
    void SetDeviceCommandHandler(TDeviceCommandHandler AHandler);
    // A handler that answers every command with its own first four bytes and zero data.
    static TDeviceCommandHandler ZeroDataHandler();
    // The handler of devices 102 and 110: the record is three little-endian words for the FPGA
    // (not owned; it outlives the slave), its answer comes back the same way.
    static TDeviceCommandHandler FpgaHandler(TSimulatedFpga& AFpga);
    void SetDeviceCommandEchoDelay(int AUploads);
    void SetAccessLocked(bool ALocked);
    // The library's side: false when the slave has no device commands.
    bool DeviceCommandDownload(const QByteArray& ASlot);
    bool DeviceCommandUpload(QByteArray& ASlot);
    // The records received, in order.
    std::vector<QByteArray> DeviceCommands() const;

    // ---- the access lock's password ----------------------------------------------------------------
    // Command 32 carries the password word (bytes 4-7): with bit 31 set it closes the lock, with
    // bit 31 clear it opens it; a word whose low 31 bits are not the password changes nothing.
    void SetAccessPassword(std::uint32_t APassword);

    // Faults.
    void SetStateNeverReached(std::uint16_t AState);     // 0 clears
    void SetALStatusCodeFault(std::uint16_t ACode);      // refuses every request above Init; 0 clears
    void SetRegisterUnanswered(std::uint16_t ARegister, bool AUnanswered = true);
    void SetEntryUnanswered(std::uint16_t AIndex, std::uint8_t ASubIndex, bool AUnanswered = true);
    void SetEepromWordUnanswered(std::uint16_t AAddress, bool AUnanswered = true);
    void SetEepromBusyPolls(int APolls); // status reads that still show busy after each command
    void SetOffRing(bool AOffRing);
    bool OffRing() const;
    bool EntryUnanswered(std::uint16_t AIndex, std::uint8_t ASubIndex) const;

    // ---- firmware upload and command tables ---------------------------------------------------------
    // The answer of an FoE write of the file name, taken only in Bootstrap: above 0 accepted (the
    // default, 1), -116 declined, 0 timed out, another negative value a failure. An accepted image
    // is stored and, with SetRestartPolls above 0, restarts the slave: it stays off the ring for the
    // next APolls looks at the ring, then comes back in Init.
    void SetFoeWriteAnswer(const QString& AName, std::int32_t AAnswer);
    std::int32_t FoeWriteAnswer(const QString& AName) const;
    void SetRestartPolls(int APolls);
    void StartRestart();
    // An accepted firmware image: stored as the file; the station header's version (see
    // SimulatedFirmwareHeader.h) becomes the module's software version (object 0x100A) when the
    // restart that follows the image is over. Sub-module images (names ending "uFW.fwu") and
    // images without the header leave the version as it was.
    void TakeFirmwareImage(const QString& AName, const QByteArray& AContent);
    // The file names of the FoE writes, in order, answered or not.
    void RecordFoeWrite(const QString& AName);
    QStringList FoeWrites() const;
    // A device-command handler that answers each command code from the table with the record's
    // first four bytes and the 8 data bytes of the table; a code not in the table answers "not
    // supported".
    static TDeviceCommandHandler CommandTableHandler(std::map<std::uint8_t, QByteArray> ATable);
    // A handler that answers "not supported" to every command.
    static TDeviceCommandHandler NotSupportedHandler() { return CommandTableHandler({}); }

    // ---- cyclic process data (SimulatedEthercatCyclic.h) ----------------------------------------------
    // The slave's side of the process-data exchange: its sample sources and what the master sent.
    TSimulatedSlaveProcessData& ProcessData() const { return *FProcessData; }
    // Now on the slave's time source (ns).
    std::int64_t NowNs() const { return FTime(); }

private:
    void SetStateLocked(std::uint16_t AState, bool AError, std::uint16_t ACode);
    // The end of a restart: a received firmware version takes effect.
    void RestartedLocked();
    // The firmware's own answer to a label or TEDS command; nullopt when the record is not one of them.
    std::optional<QByteArray> FirmwareServiceLocked(const QByteArray& ARecord);
    // True when the command wrote an SII word.
    bool StartEepromCommandLocked();
    bool RegisterUnansweredLocked(std::uint16_t ARegister, std::uint16_t ALength) const;

    mutable std::recursive_mutex FLock;
    TSimulatedSlaveIdentity FIdentity;
    TNanoTimeSource FTime;
    std::int64_t FPowerUpNs = 0;
    std::array<std::uint8_t, EscRegisterSpace> FRegs{};
    std::array<std::uint16_t, SiiWordCount> FSii{};
    std::map<std::uint16_t, TSimulatedCoeObject> FDictionary;
    std::map<QString, QByteArray> FFiles;
    std::set<QString> FSettingsFiles;
    std::map<int, std::shared_ptr<TSimOneWireLine>> FTedsLines;
    std::map<int, int> FTedsPages; // the page each channel's last 82 named
    std::map<int, std::vector<std::uint32_t>> FInternalShunts;
    bool FInternalShuntWritesLost = false;
    std::map<std::pair<std::uint16_t, std::uint8_t>, std::function<QByteArray()>> FEntryReaders;
    std::vector<std::uint16_t> FStateRequests;
    std::uint16_t FState = 1;
    bool FError = false;
    std::uint16_t FALCode = 0;
    std::uint16_t FNeverReached = 0;
    std::uint16_t FALCodeFault = 0;
    std::set<std::uint16_t> FUnansweredRegisters;
    std::set<std::pair<std::uint16_t, std::uint8_t>> FUnansweredEntries;
    std::set<std::uint16_t> FUnansweredEepromWords;
    int FEepromBusyPolls = 0;
    int FEepromBusyLeft = 0;
    bool FEepromPendingUnanswered = false;
    bool FOffRing = false;
    TDeviceCommandHandler FCommandHandler;
    QByteArray FEchoSlot = QByteArray(14, '\0');
    QByteArray FPendingEcho;
    int FEchoDelay = 0;
    int FEchoDelayLeft = 0;
    bool FAccessLocked = false;
    std::vector<QByteArray> FCommands;
    std::uint32_t FAccessPassword = 0;
    std::map<QString, std::int32_t> FFoeWriteAnswers;
    QStringList FFoeWrites;
    int FRestartPolls = 0;
    mutable int FRestartLeft = 0;
    QByteArray FPendingFirmwareVersion;
    // Cyclic process data.
    std::shared_ptr<TSimulatedSlaveProcessData> FProcessData;
    TSimMemoryListeners<std::uint16_t> FStoreListeners;
};

} // namespace velmora::platform::station
