// The simulated master library's functions over the chain a context is bound to. Slave numbers
// (1 = first) reach a slave through the station address in the context's slave record; raw
// datagrams by position or station address. Every transfer goes into the chain's journal.
#include "platform/station/ethercat/SimulatedSoemLibrary.h"

#include "platform/station/ethercat/SimulatedEthercatChain.h"
#include "platform/station/ethercat/SimulatedEthercatCyclic.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstring>
#include <deque>
#include <map>
#include <vector>

namespace velmora::platform::station {

namespace {

// Size of a frame's image, and also the stride between buffered output frames.
// sim_soem_recv_pdo_packet copies this many bytes whatever the group's length, so its receive
// buffer must hold 1486 bytes.
constexpr int SimSoemFrameBytes = 1486;
// Places for buffered frames that an output group has in OutputBuffers. Frame n of output group o
// starts at (o * 80 + n) * 1486, so frame 2 of output group 1 is at byte 121852.
constexpr int SimSoemOutputFrames = 80;
// Bytes of one send or reply slot in a command group. Three commanded slaves take 42 bytes of
// sends followed by 42 bytes of replies.
constexpr int SimSoemCmdSlot = 14;

// One frame on its way back to the master: the group's image as it returned and its description.
struct TSimSoemFrame {
    std::array<std::uint8_t, SimSoemFrameBytes> Payload{};
    soem::TEC_PdoPacketDesc Desc{};
    // A lost frame stays in the queue at its place, so the receiver learns of the loss in the
    // order of sending.
    bool Lost = false;
};

// What the context's untyped port pointer refers to. SimSoemPorts owns it from sim_soem_init until
// sim_soem_fini erases it, along with frames nobody has received.
struct TSimulatedSoemPort {
    // Borrowed from TSimulatedEthercatChain::Find; the port does not delete it.
    TSimulatedEthercatChain* Chain = nullptr;
    // The cyclic exchange: frames not yet received, the ring as the last frame saw it (by slave
    // number) and the link changes still to report.
    std::mutex CyclicLock;
    // SimSoemMakeFrame appends at the back, sim_soem_recv_pdo_packet takes from the front and
    // sim_soem_reset_pdo_buffers empties it.
    std::deque<TSimSoemFrame> Frames;
    // 1 for a slave on the ring, 0 for one that is off it; slave number i is at index i - 1.
    std::vector<std::uint8_t> OnRing;
    // Pairs of slave number and low byte of its state word, with state 0 for a slave that has
    // gone. A slave that drops out and returns between reports gives two entries.
    std::deque<std::pair<std::uint8_t, std::uint8_t>> LinkChanges;
};

// Guards the port map. sim_soem_reset_pdo_buffers takes a port's CyclicLock while holding this
// one, so code that holds a CyclicLock must not look up a port.
std::mutex& SimSoemPortLock()
{
    static std::mutex lock;
    return lock;
}

// Ports by their own address. A pointer coming from a context is searched for here before it is
// dereferenced, so one that was not registered or is already closed gives no port instead of a bad
// access.
std::map<TSimulatedSoemPort*, std::unique_ptr<TSimulatedSoemPort>>& SimSoemPorts()
{
    static std::map<TSimulatedSoemPort*, std::unique_ptr<TSimulatedSoemPort>> ports;
    return ports;
}

// The version reported by sim_soem_get_version, 2.0 until SetVersion changes it. The two values
// belong to the process, so they are shared by all TSimulatedSoemLibrary objects.
std::atomic<int> GSimSoemVersionMajor{2};
std::atomic<int> GSimSoemVersionMinor{0};

// Turns a raw port handle into its chain, or null when the handle is null or not registered. The
// raw datagram functions and the buffer reset use it directly because they get a port and no
// context.
TSimulatedEthercatChain* SimSoemChainOfPort(void* APort)
{
    if (APort == nullptr)
        return nullptr;
    std::lock_guard lock(SimSoemPortLock());
    const auto it = SimSoemPorts().find(static_cast<TSimulatedSoemPort*>(APort));
    return it == SimSoemPorts().end() ? nullptr : it->second->Chain;
}

// The pointer is used after the map's lock is released and is valid until sim_soem_fini erases the
// port. A context must therefore not be closed while a cyclic call is running on it.
TSimulatedSoemPort* SimSoemPort(soem::TECX_Context* AContext)
{
    if (AContext == nullptr || AContext->port == nullptr)
        return nullptr;
    std::lock_guard lock(SimSoemPortLock());
    const auto it = SimSoemPorts().find(static_cast<TSimulatedSoemPort*>(AContext->port));
    return it == SimSoemPorts().end() ? nullptr : it->second.get();
}

// Null also when the context is null, so callers that test the result for null have tested the
// context as well.
TSimulatedEthercatChain* SimSoemChain(soem::TECX_Context* AContext)
{
    return AContext == nullptr ? nullptr : SimSoemChainOfPort(AContext->port);
}

// Number 0 stands for the whole ring or the master and gives null here, as does a number at or
// beyond maxslave. The lookup goes through configadr, so slaves are found once sim_ecx_config_init
// has filled the records. AContext must not be null; callers make sure by getting the chain from
// it first.
TSimulatedEthercatSlave* SimSoemSlave(TSimulatedEthercatChain& AChain, soem::TECX_Context* AContext, std::uint16_t ASlave)
{
    if (ASlave == 0 || AContext->slavelist == nullptr || ASlave >= AContext->maxslave)
        return nullptr;
    return AChain.AtAddress(AContext->slavelist[ASlave].configadr);
}

// Makes an own copy of the bytes, so a journal entry does not depend on the caller's buffer. A
// size of zero or less gives an empty array and AData is not read.
QByteArray SimSoemBytes(const void* AData, int ASize)
{
    return ASize > 0 ? QByteArray(static_cast<const char*>(AData), ASize) : QByteArray();
}

// Adds an entry to the context's error ring, from which sim_ecx_poperror takes it. A context
// without a ring drops the error and its error flag stays as it was.
void SimSoemPushError(soem::TECX_Context* AContext, std::uint16_t ASlave, std::uint16_t AIndex, std::uint8_t ASubIndex,
                      std::uint32_t AType, std::int32_t AAbortCode)
{
    if (AContext->elist == nullptr)
        return;
    soem::TEC_ERing& ring = *AContext->elist;
    // One clock reading in microseconds is split into both time fields, so they fit together:
    // 12345678 gives 12 seconds and 345678 microseconds.
    const auto now = std::chrono::duration_cast<std::chrono::microseconds>(
                         std::chrono::system_clock::now().time_since_epoch())
                         .count();
    soem::TEC_Error error{};
    error.TimeSec = static_cast<std::uint32_t>(now / 1000000);
    error.TimeUsec = static_cast<std::uint32_t>(now % 1000000);
    error.Signal = 1;
    error.Slave = ASlave;
    error.Index = AIndex;
    error.SubIdx = ASubIndex;
    error.Etype = AType;
    error.AbortCode = AAbortCode;
    // The double modulo brings a negative or too large index from the caller's memory into range:
    // -1 becomes ErrorRingEntries - 1. A single modulo would leave -1 and index before the array.
    const int head = (ring.head % soem::ErrorRingEntries + soem::ErrorRingEntries) % soem::ErrorRingEntries;
    ring.Error[head] = error;
    // Head is the next free place. Because head equal to tail means empty, the ring holds at most
    // ErrorRingEntries - 1 errors.
    ring.head = static_cast<std::int16_t>((head + 1) % soem::ErrorRingEntries);
    if (ring.head == ring.tail) // full: the oldest entry goes
        ring.tail = static_cast<std::int16_t>((ring.tail + 1) % soem::ErrorRingEntries);
    // Raises the context's error flag; sim_ecx_poperror lowers it again when it takes the last
    // entry.
    if (AContext->ecaterror != nullptr)
        *AContext->ecaterror = 1;
}

// The array reference fixes the size at compile time, so a shorter buffer does not compile.
// Cutting the name to ODNameChars - 1 characters after the zero fill leaves a terminating zero.
void SimSoemCopyName(char (&ADest)[soem::ODNameChars], const QString& AName)
{
    std::memset(ADest, 0, soem::ODNameChars);
    const QByteArray latin = AName.toLatin1().left(soem::ODNameChars - 1);
    std::memcpy(ADest, latin.constData(), static_cast<std::size_t>(latin.size()));
}

// ---- connection -----------------------------------------------------------------------------------

std::int32_t sim_soem_init(soem::TECX_Context* AContext, const char* AIfName, const std::uint8_t*, std::uint8_t,
                           const char16_t*)
{
    // Returns 1 when the context is bound to a chain and 0 for a null argument or an adapter name
    // that no chain has. The remaining arguments have no effect.
    if (AContext == nullptr || AIfName == nullptr)
        return 0;
    // The adapter name picks the chain, so the chain must be findable under this name before the
    // master opens it.
    TSimulatedEthercatChain* chain = TSimulatedEthercatChain::Find(QString::fromLatin1(AIfName));
    if (chain == nullptr)
        return 0;
    auto port = std::make_unique<TSimulatedSoemPort>();
    port->Chain = chain;
    AContext->port = port.get();
    {
        std::lock_guard lock(SimSoemPortLock());
        // The address is taken while port still owns the object; after the move the map is the
        // owner and port is empty.
        TSimulatedSoemPort* key = port.get();
        SimSoemPorts()[key] = std::move(port);
    }
    // The values of a journal entry are the function, slave or position, register or index,
    // sub-index, whether it is a write, the bytes and the working counter. Functions without one
    // of them put 0 or an empty array in its place.
    chain->Record({QStringLiteral("soem_init"), 0, 0, 0, true, QByteArray(AIfName), 1});
    return 1;
}

void sim_soem_fini(soem::TECX_Context* AContext)
{
    // A second call for the same context does nothing, because the first one sets the port pointer
    // to null.
    if (AContext == nullptr || AContext->port == nullptr)
        return;
    std::lock_guard lock(SimSoemPortLock());
    // Erasing the map entry destroys the port and its queue. From here on SimSoemChain gives null
    // for this context and the other calls on it return their failure value.
    SimSoemPorts().erase(static_cast<TSimulatedSoemPort*>(AContext->port));
    AContext->port = nullptr;
}

std::int32_t sim_soem_get_driver(soem::TECX_Context*) { return 0; }

// Both pointers must be valid; they are written without a check.
void sim_soem_get_version(std::uint8_t* AMajor, std::uint8_t* AMinor)
{
    *AMajor = static_cast<std::uint8_t>(GSimSoemVersionMajor.load());
    *AMinor = static_cast<std::uint8_t>(GSimSoemVersionMinor.load());
}

void sim_soem_get_dadirez_version(std::uint8_t* AMajor, std::uint8_t* AMinor)
{
    *AMajor = 0; // no own driver on this machine
    *AMinor = 0;
}

// Guards the two overrides below, which the library object's static-like settings write and
// sim_soem_get_supported_NIC reads.
std::mutex& SimSoemNicLock()
{
    static std::mutex lock;
    return lock;
}

// No value means that the adapter names of the existing chains are reported. A value replaces
// them, and a set but empty list reports no adapter at all.
std::optional<QStringList>& SimSoemSupportedNics()
{
    static std::optional<QStringList> names;
    return names;
}

// Replaces the reported number of adapters independently of the names that are written; without a
// value the number of names written is reported.
std::optional<int>& SimSoemSupportedNicCount()
{
    static std::optional<int> count;
    return count;
}

// Fills the caller's table with zero-terminated UTF-16 names. It returns 0 in every case, so the
// result is in ANames and ACount.
std::int32_t sim_soem_get_supported_NIC(char16_t (*ANames)[soem::SupportedNicNameChars], std::int32_t* ACount)
{
    QStringList names = TSimulatedEthercatChain::AdapterNames();
    std::optional<int> reported;
    {
        std::lock_guard lock(SimSoemNicLock());
        if (SimSoemSupportedNics())
            names = *SimSoemSupportedNics();
        reported = SimSoemSupportedNicCount();
    }
    // The table has room for SupportedNicNames names and further ones are dropped. With two names
    // and a count override of 5, two rows are written and *ACount becomes 5; the rows after the
    // second are left as they were.
    const int count = std::min<int>(names.size(), soem::SupportedNicNames);
    for (int i = 0; i < count; ++i) {
        // The whole row is cleared first and the name cut to one character less than the row, so
        // the text ends with a zero.
        std::fill(ANames[i], ANames[i] + soem::SupportedNicNameChars, u'\0');
        const QString name = names[i].left(soem::SupportedNicNameChars - 1);
        for (int c = 0; c < name.size(); ++c)
            ANames[i][c] = name[c].unicode();
    }
    *ACount = reported.value_or(count);
    return 0;
}

// ---- raw datagrams ----------------------------------------------------------------------------------

enum TSimSoemDatagram { sdBRD, sdBWR, sdAPRD, sdAPWR, sdFPRD, sdFPWR };

// Common body of the six raw datagrams. Broadcasts go to the slaves on the ring, the AP kinds pick
// one by APosition and the FP kinds one by AAddress. Each slave that accepts the access adds one
// to the working counter that is returned.
std::int32_t SimSoemDatagram(TSimSoemDatagram AKind, const char* AName, void* APort, std::uint16_t APosition,
                             std::uint16_t AAddress, std::uint16_t ARegister, std::uint16_t ALength, void* AData)
{
    TSimulatedEthercatChain* chain = SimSoemChainOfPort(APort);
    if (chain == nullptr || AData == nullptr)
        return 0;
    std::lock_guard traffic(chain->Traffic());
    auto* data = static_cast<std::uint8_t*>(AData);
    const bool write = AKind == sdBWR || AKind == sdAPWR || AKind == sdFPWR;
    int wkc = 0;
    // Without a matching slave the list stays empty: the counter is 0, the caller's data is
    // unchanged and the datagram is still recorded.
    std::vector<TSimulatedEthercatSlave*> targets;
    if (AKind == sdBRD || AKind == sdBWR)
        targets = chain->OnRing();
    else if (TSimulatedEthercatSlave* slave = (AKind == sdAPRD || AKind == sdAPWR) ? chain->AtPosition(APosition)
                                                                                  : chain->AtAddress(AAddress))
        targets.push_back(slave);
    // Slaves answer into this separate buffer, so a failed read does not touch the caller's data
    // and a broadcast can combine the answers.
    std::vector<std::uint8_t> answer(ALength);
    for (TSimulatedEthercatSlave* slave : targets) {
        if (write) {
            wkc += slave->WriteRegisters(ARegister, ALength, data) ? 1 : 0;
        } else if (slave->ReadRegisters(ARegister, ALength, answer.data())) {
            ++wkc;
            // A broadcast read ORs the answers into what the caller's buffer already holds: from
            // 0x00, slaves answering 0x02 and 0x08 give 0x0A. The buffer must be zeroed beforehand
            // to get the slaves' bits alone.
            for (std::uint16_t i = 0; i < ALength; ++i)
                data[i] = AKind == sdBRD ? static_cast<std::uint8_t>(data[i] | answer[i]) : answer[i];
        }
    }
    // A read that no slave answered is recorded without bytes, so the journal does not show the
    // caller's old buffer as an answer.
    chain->Record({QString::fromLatin1(AName), APosition, ARegister, 0, write,
                   (write || wkc > 0) ? SimSoemBytes(data, ALength) : QByteArray(), wkc});
    return wkc;
}

// The six functions from here on pass their arguments through and differ in the kind and in the
// name under which the journal shows them. The unnamed last argument has no effect.
std::int32_t sim_ecds_BRD(void* APort, std::uint16_t APosition, std::uint16_t AAddress, std::uint16_t ARegister,
                          std::uint16_t ALength, void* AData, std::int32_t)
{
    return SimSoemDatagram(sdBRD, "ecds_BRD", APort, APosition, AAddress, ARegister, ALength, AData);
}
std::int32_t sim_ecds_BWR(void* APort, std::uint16_t APosition, std::uint16_t AAddress, std::uint16_t ARegister,
                          std::uint16_t ALength, void* AData, std::int32_t)
{
    return SimSoemDatagram(sdBWR, "ecds_BWR", APort, APosition, AAddress, ARegister, ALength, AData);
}
std::int32_t sim_ecds_APRD(void* APort, std::uint16_t APosition, std::uint16_t AAddress, std::uint16_t ARegister,
                           std::uint16_t ALength, void* AData, std::int32_t)
{
    return SimSoemDatagram(sdAPRD, "ecds_APRD", APort, APosition, AAddress, ARegister, ALength, AData);
}
std::int32_t sim_ecds_APWR(void* APort, std::uint16_t APosition, std::uint16_t AAddress, std::uint16_t ARegister,
                           std::uint16_t ALength, void* AData, std::int32_t)
{
    return SimSoemDatagram(sdAPWR, "ecds_APWR", APort, APosition, AAddress, ARegister, ALength, AData);
}
std::int32_t sim_ecds_FPRD(void* APort, std::uint16_t APosition, std::uint16_t AAddress, std::uint16_t ARegister,
                           std::uint16_t ALength, void* AData, std::int32_t)
{
    return SimSoemDatagram(sdFPRD, "ecds_FPRD", APort, APosition, AAddress, ARegister, ALength, AData);
}
std::int32_t sim_ecds_FPWR(void* APort, std::uint16_t APosition, std::uint16_t AAddress, std::uint16_t ARegister,
                           std::uint16_t ALength, void* AData, std::int32_t)
{
    return SimSoemDatagram(sdFPWR, "ecds_FPWR", APort, APosition, AAddress, ARegister, ALength, AData);
}

// ---- states ---------------------------------------------------------------------------------------------

std::uint16_t SimSoemStateWord(const TSimulatedEthercatSlave& ASlave)
{
    // The layout of the AL status register: the state in the low four bits and the error flag in
    // bit 4. State 4 with an error reads 0x14.
    return static_cast<std::uint16_t>(ASlave.State() | (ASlave.ErrorFlag() ? 0x10 : 0));
}

std::int32_t sim_ecx_writestate(soem::TECX_Context* AContext, std::uint16_t ASlave)
{
    TSimulatedEthercatChain* chain = SimSoemChain(AContext);
    if (chain == nullptr || AContext->slavelist == nullptr || ASlave >= AContext->maxslave)
        return 0;
    std::lock_guard traffic(chain->Traffic());
    // The request is taken from the slave's record, so the caller sets state there before the
    // call; for the whole ring it is the state of record 0.
    const std::uint16_t request = AContext->slavelist[ASlave].state;
    std::vector<TSimulatedEthercatSlave*> targets;
    if (ASlave == 0)
        targets = chain->OnRing();
    else if (TSimulatedEthercatSlave* slave = SimSoemSlave(*chain, AContext, ASlave))
        targets.push_back(slave);
    // The counter returned is the number of slaves addressed. It does not tell whether they took
    // the state; sim_ecx_statecheck shows that.
    for (TSimulatedEthercatSlave* slave : targets)
        slave->RequestState(request);
    const int wkc = static_cast<int>(targets.size());
    chain->Record({QStringLiteral("ecx_writestate"), ASlave, EscAlControl, 0, true,
                   QByteArray(reinterpret_cast<const char*>(&request), 2), wkc});
    return wkc;
}

std::uint16_t sim_ecx_statecheck(soem::TECX_Context* AContext, std::uint16_t ASlave, std::uint16_t AState, std::int32_t)
{
    TSimulatedEthercatChain* chain = SimSoemChain(AContext);
    if (chain == nullptr || AContext->slavelist == nullptr || ASlave >= AContext->maxslave)
        return 0;
    // The state is looked at once and returned. The unnamed last argument is not used, so a caller
    // that waits for a state has to call again.
    std::lock_guard traffic(chain->Traffic());
    std::uint16_t result = 0;
    if (ASlave == 0) {
        const auto ring = chain->OnRing();
        if (!ring.empty()) {
            // As a broadcast read sees it: the requested state when every slave is in it, else
            // the lowest state, with the error flag when any slave raises it.
            bool all = true;
            bool error = false;
            // Starts above any four-bit state, so the first slave's state replaces it.
            std::uint16_t lowest = 0xFF;
            for (TSimulatedEthercatSlave* slave : ring) {
                const std::uint16_t word = SimSoemStateWord(*slave);
                // The whole word is compared, so a slave in the requested state but with its error
                // flag up does not count. Asked for 8 with slaves at 0x08 and 0x14, the result is
                // 0x14: lowest state 4 plus the error flag.
                all = all && word == AState;
                error = error || (word & 0x10) != 0;
                lowest = std::min<std::uint16_t>(lowest, word & 0x0F);
            }
            result = all ? AState : static_cast<std::uint16_t>(lowest | (error ? 0x10 : 0));
        }
    } else if (TSimulatedEthercatSlave* slave = SimSoemSlave(*chain, AContext, ASlave)) {
        result = SimSoemStateWord(*slave);
        // The status code is refreshed for a single slave; a check of slave 0 leaves the codes in
        // the records alone.
        AContext->slavelist[ASlave].ALstatuscode = slave->ALStatusCode();
    }
    // The result replaces the record's state even when it is 0 for a slave that cannot be reached.
    // The same field carries the request of sim_ecx_writestate, so the wanted state must be set
    // again before the next write.
    AContext->slavelist[ASlave].state = result;
    chain->Record({QStringLiteral("ecx_statecheck"), ASlave, EscAlStatus, 0, false,
                   QByteArray(reinterpret_cast<const char*>(&result), 2), result != 0 ? 1 : 0});
    return result;
}

// ---- configuration ----------------------------------------------------------------------------------------

std::int32_t sim_ecx_config_init(soem::TECX_Context* AContext, std::uint8_t)
{
    TSimulatedEthercatChain* chain = SimSoemChain(AContext);
    if (chain == nullptr || AContext->slavelist == nullptr || AContext->maxslave < 1)
        return 0;
    std::lock_guard traffic(chain->Traffic());
    const auto ring = chain->OnRing();
    // Record 0 is not a slave, so maxslave 4 leaves room for three; further slaves on the ring are
    // not configured.
    const int count = std::min<int>(static_cast<int>(ring.size()), AContext->maxslave - 1);
    // Clears records 0 to count. Earlier settings in them, such as groups or flags from
    // sim_ecx_sethasdc, are gone and must be made again after this call.
    std::memset(static_cast<void*>(AContext->slavelist), 0, sizeof(soem::TEC_Slave) * static_cast<std::size_t>(count + 1));
    for (int i = 1; i <= count; ++i) {
        TSimulatedEthercatSlave& slave = *ring[static_cast<std::size_t>(i - 1)];
        const TSimulatedSlaveIdentity& id = slave.Identity();
        // Slave 1 gets address 0x1001, slave 2 gets 0x1002. The same value goes into configadr
        // below, and the two must agree because SimSoemSlave finds a slave by it.
        slave.SetConfiguredAddress(static_cast<std::uint16_t>(0x1000 + i));
        slave.RequestState(0x11); // Init with error acknowledge
        // State 2 is PRE-OP. It is requested after Init with the error acknowledge, so a slave
        // left in an error by earlier use starts from Init.
        slave.RequestState(2);
        soem::TEC_Slave& record = AContext->slavelist[i];
        // The state is read back from the slave, so a slave that did not reach PRE-OP shows the
        // state it is really in.
        record.state = SimSoemStateWord(slave);
        record.ALstatuscode = slave.ALStatusCode();
        record.configadr = static_cast<std::uint16_t>(0x1000 + i);
        record.aliasadr = slave.SiiWord(0x0004);
        // The identity as the slave's information EEPROM holds it: a slave-information image
        // written into it names the slave from the next configuration on.
        const auto sii32 = [&slave](std::uint16_t AWord) {
            // A 32-bit value takes two 16-bit words with the low word first: 0x5678 followed by
            // 0x1234 gives 0x12345678.
            return std::uint32_t(slave.SiiWord(AWord)) | std::uint32_t(slave.SiiWord(static_cast<std::uint16_t>(AWord + 1))) << 16;
        };
        record.eep_man = sii32(SiiVendorId);
        record.eep_id = sii32(SiiProductCode);
        record.eep_rev = sii32(SiiRevision);
        record.CoEdetails = id.CoEDetails;
        record.hasdc = id.HasDC ? 1 : 0;
        record.activeports = id.ActivePorts;
        // The number of active ports, counted from the bits: 0x03 gives 2.
        record.topology = static_cast<std::uint8_t>(__builtin_popcount(id.ActivePorts));
        // The chain is described as a straight line: each slave hangs on the one before it, and
        // the first on 0, the master.
        record.parent = static_cast<std::uint16_t>(i - 1);
        record.mbx_l = 128;
        const QByteArray name = id.Name.toLatin1().left(40);
        // The characters are copied without a terminator; the zeros after a shorter name come from
        // the memset above.
        std::memcpy(record.name, name.constData(), static_cast<std::size_t>(name.size()));
    }
    if (AContext->slavecount != nullptr) {
        // Element 0 is the number of configured slaves, which the mapping, clock, cyclic and error
        // check functions use as their upper limit.
        AContext->slavecount[0] = count;
        AContext->slavecount[1] = 0;
    }
    chain->Record({QStringLiteral("ecx_config_init"), 0, 0, 0, false, QByteArray(), count});
    return count;
}

std::int32_t sim_ecx_config_map_group_marokin(soem::TECX_Context* AContext, void* AIOMap, std::uint8_t AGroup,
                                              std::uint8_t AFlag)
{
    TSimulatedEthercatChain* chain = SimSoemChain(AContext);
    // Returns 0 for a failed call; otherwise the result is the number of bytes the group takes in
    // the IO map. A null map is accepted: sizes are worked out and the pointers are null.
    if (chain == nullptr || AContext->grouplist == nullptr || AGroup >= AContext->maxgroup)
        return 0;
    std::lock_guard traffic(chain->Traffic());
    const int count = AContext->slavecount != nullptr ? AContext->slavecount[0] : 0;
    auto* map = static_cast<std::uint8_t*>(AIOMap);
    std::uint32_t outputs = 0;
    std::uint32_t inputs = 0;
    if (AGroup >= 30) {
        // A command group: a send and a reply slot of each commanded slave, the sends first.
        for (int i = 1; i <= count && i < AContext->maxslave; ++i)
            if (AContext->slavelist[i].cmdGroup == AGroup && AContext->slavelist[i].hascmd != 0)
                outputs += SimSoemCmdSlot;
        // Replies take as much room as sends. Three commanded slaves give Obytes 42 and Ibytes 42,
        // inputs start at map + 42 and the result is 84.
        soem::TEC_Group& group = AContext->grouplist[AGroup];
        group.Obytes = outputs;
        group.Ibytes = outputs;
        group.outputs = map;
        group.inputs = map ? map + outputs : nullptr;
        chain->Record({QStringLiteral("ecx_config_map_group_marokin"), 0, AGroup, AFlag, false, QByteArray(), 1});
        return static_cast<std::int32_t>(2 * outputs);
    }
    // Each slave's areas follow from the PDO assignment written into its dictionary.
    for (int i = 1; i <= count && i < AContext->maxslave; ++i) {
        soem::TEC_Slave& record = AContext->slavelist[i];
        if (record.group != AGroup)
            continue;
        int out = 0;
        int in = 0;
        // A slave that cannot be reached keeps sizes 0 and 0, so it takes no room in the map.
        if (TSimulatedEthercatSlave* slave = SimSoemSlave(*chain, AContext, static_cast<std::uint16_t>(i)))
            slave->ProcessData().Map(out, in);
        record.Obytes = static_cast<std::uint32_t>(out);
        record.Ibytes = static_cast<std::uint32_t>(in);
        record.Obits = static_cast<std::uint16_t>(8 * out);
        record.Ibits = static_cast<std::uint16_t>(8 * in);
        outputs += record.Obytes;
        inputs += record.Ibytes;
    }
    // A second pass is needed because the inputs start after the outputs of the whole group, a
    // total known only after the first. With slaves of 4 out, 6 in and 2 out, 8 in, the outputs
    // are at 0 and 4, the inputs at 6 and 12, and 20 is returned.
    std::uint32_t outputAt = 0;
    std::uint32_t inputAt = outputs;
    for (int i = 1; i <= count && i < AContext->maxslave; ++i) {
        soem::TEC_Slave& record = AContext->slavelist[i];
        if (record.group != AGroup)
            continue;
        // A slave without outputs gets a null pointer and not the address of its neighbour's data;
        // SimSoemMakeFrame takes null as having no such area.
        record.outputs = record.Obytes > 0 && map ? map + outputAt : nullptr;
        record.inputs = record.Ibytes > 0 && map ? map + inputAt : nullptr;
        outputAt += record.Obytes;
        inputAt += record.Ibytes;
    }
    // The group's input area directly follows its outputs. SimSoemMakeFrame relies on this when it
    // copies both in one go from the outputs pointer.
    soem::TEC_Group& group = AContext->grouplist[AGroup];
    group.Obytes = outputs;
    group.Ibytes = inputs;
    group.outputs = map;
    group.inputs = map ? map + outputs : nullptr;
    chain->Record({QStringLiteral("ecx_config_map_group_marokin"), 0, AGroup, AFlag, false, QByteArray(), 1});
    return static_cast<std::int32_t>(outputs + inputs);
}

std::uint8_t sim_ecx_configdc(soem::TECX_Context* AContext)
{
    TSimulatedEthercatChain* chain = SimSoemChain(AContext);
    if (chain == nullptr || AContext->slavelist == nullptr)
        return 0;
    std::lock_guard traffic(chain->Traffic());
    const int count = AContext->slavecount != nullptr ? AContext->slavecount[0] : 0;
    bool any = false;
    for (int i = 1; i <= count && i < AContext->maxslave; ++i) {
        // Slaves that are off the ring are passed over and keep the flag and delay their records
        // had.
        TSimulatedEthercatSlave* slave = SimSoemSlave(*chain, AContext, static_cast<std::uint16_t>(i));
        if (slave == nullptr)
            continue;
        // A slave takes part when it has the clock and the master left its flag set (the master
        // clears it with ecx_sethasdc for slaves it runs without distributed clocks).
        const bool dc = slave->Identity().HasDC && AContext->slavelist[i].hasdc != 0;
        // The outcome is written back into the same flag that was tested. A slave switched off
        // stays off in later calls until the flag is set again or the chain is configured anew.
        AContext->slavelist[i].hasdc = dc ? 1 : 0;
        AContext->slavelist[i].pdelay = slave->Identity().PropagationDelay;
        any = any || dc;
    }
    chain->Record({QStringLiteral("ecx_configdc"), 0, 0, 0, false, QByteArray(), any ? 1 : 0});
    return any ? 1 : 0;
}

std::uint8_t sim_ecx_sethasdc(soem::TECX_Context* AContext, std::uint16_t ASlave, std::uint8_t AFlag)
{
    TSimulatedEthercatChain* chain = SimSoemChain(AContext);
    if (chain == nullptr || AContext->slavelist == nullptr || ASlave >= AContext->maxslave)
        return 0;
    // Changes the master's record, not the slave. sim_ecx_config_init overwrites the flag and
    // sim_ecx_configdc evaluates it, so the call belongs between the two.
    AContext->slavelist[ASlave].hasdc = AFlag;
    chain->Record({QStringLiteral("ecx_sethasdc"), ASlave, 0, AFlag, true, QByteArray(), 1});
    // The flag itself is returned, so clearing it gives the same 0 as a failed call.
    return AFlag;
}

// ---- CoE ----------------------------------------------------------------------------------------------------

constexpr std::int32_t SimSoemAbortNoObject = 0x06020000;
constexpr std::int32_t SimSoemAbortNoSubIndex = 0x06090011;
// Reported when a value read from the dictionary is longer than the caller's buffer.
constexpr std::int32_t SimSoemAbortLength = 0x06070010;
constexpr std::int32_t SimSoemAbortReadOnly = 0x06010002; // attempt to write a read-only object

// The bytes of a read: one entry, or with complete access sub-index 0 as 16 bits and then every
// further entry in order.
bool SimSoemSdoValue(const TSimulatedCoeObject& AObject, std::uint8_t ASubIndex, bool ACompleteAccess,
                     QByteArray& AValue, std::int32_t& AAbort)
{
    // The addressed entry must exist for complete access too: starting at sub-index 1 fails when
    // entry 1 is missing, even if later entries are there.
    const auto entry = AObject.Entries.find(ASubIndex);
    if (entry == AObject.Entries.end()) {
        AAbort = SimSoemAbortNoSubIndex;
        return false;
    }
    AValue = entry->second.Value;
    if (!ACompleteAccess)
        return true;
    if (ASubIndex == 1) { // complete access from sub-index 1: the entries 1..count of sub-index 0, no count byte
        const auto head = AObject.Entries.find(0);
        // The count is the first byte of sub-index 0, read as unsigned so that values above 127 do
        // not turn negative; a missing or empty entry counts as 0.
        const int count = head == AObject.Entries.end() || head->second.Value.isEmpty() ? 0 : static_cast<std::uint8_t>(head->second.Value[0]);
        AValue.clear();
        for (int sub = 1; sub <= count; ++sub) {
            const auto e = AObject.Entries.find(static_cast<std::uint8_t>(sub));
            if (e != AObject.Entries.end())
                AValue.append(e->second.Value);
        }
        return true;
    }
    // Sub-index 0 is widened to 16 bits before the others follow. A count of 2 with two-byte
    // entries gives 02 00 and four more bytes.
    AValue = AValue.left(1);
    AValue.append('\0');
    const int count = static_cast<std::uint8_t>(entry->second.Value.isEmpty() ? 0 : entry->second.Value[0]);
    // A sub-index missing within the count is skipped without filler, so the entries behind it
    // move up.
    for (int sub = 1; sub <= count; ++sub) {
        const auto e = AObject.Entries.find(static_cast<std::uint8_t>(sub));
        if (e != AObject.Entries.end())
            AValue.append(e->second.Value);
    }
    return true;
}

std::int32_t sim_ecx_SDOread(soem::TECX_Context* AContext, std::uint16_t ASlave, std::uint16_t AIndex,
                             std::uint8_t ASubIndex, std::uint8_t ACompleteAccess, std::int32_t* ASize, void* AData,
                             std::int32_t)
{
    TSimulatedEthercatChain* chain = SimSoemChain(AContext);
    // ASize goes in as the size of the caller's buffer and comes out as the number of bytes read.
    if (chain == nullptr || ASize == nullptr)
        return 0;
    std::lock_guard traffic(chain->Traffic());
    TSimulatedEthercatSlave* slave = SimSoemSlave(*chain, AContext, ASlave);
    int wkc = 0;
    QByteArray value;
    // This entry is offered to the slave's device commands first; when they do not take it, the
    // ordinary dictionary read below follows. An answer longer than the buffer is cut to fit here,
    // while the journal keeps the whole of it.
    if (slave != nullptr && AIndex == 0x6004 && ASubIndex == 1 && slave->DeviceCommandUpload(value)) {
        const int size = std::min<int>(static_cast<int>(value.size()), *ASize);
        std::memcpy(AData, value.constData(), static_cast<std::size_t>(size));
        *ASize = size;
        chain->Record({QStringLiteral("ecx_SDOread"), ASlave, AIndex, ASubIndex, false, value, 1});
        return 1;
    }
    // A slave that is absent or leaves the entry unanswered gives 0 with no entry in the error
    // ring. A refused read also gives 0 but leaves an abort code there, which is how a caller
    // tells the two apart.
    if (slave != nullptr && !slave->EntryUnanswered(AIndex, ASubIndex)) {
        std::int32_t abort = SimSoemAbortNoObject;
        // The iterator below points into this local copy, so the copy must live as long as object
        // is used.
        const auto dictionary = slave->Dictionary();
        const auto object = dictionary.find(AIndex);
        bool found = object != dictionary.end() && SimSoemSdoValue(object->second, ASubIndex, ACompleteAccess != 0, value, abort);
        // For a single entry a registered reader supplies the value at the moment of the read in
        // place of the stored one. Complete access uses the stored values.
        if (found && ACompleteAccess == 0)
            if (const auto reader = slave->EntryReader(AIndex, ASubIndex))
                value = reader();
        // A value that does not fit is refused as a whole; neither the buffer nor *ASize is
        // changed then.
        if (found && value.size() <= *ASize) {
            std::memcpy(AData, value.constData(), static_cast<std::size_t>(value.size()));
            *ASize = static_cast<std::int32_t>(value.size());
            wkc = 1;
        } else {
            // SimSoemSdoValue replaces the starting code when the sub-index is missing. If the
            // object exists and the code is still the starting one, the length was the reason.
            if (object != dictionary.end() && abort == SimSoemAbortNoObject)
                abort = SimSoemAbortLength;
            SimSoemPushError(AContext, ASlave, AIndex, ASubIndex, soem::EcErrTypeSdoError, abort);
            // A refused read goes into the journal without bytes.
            value.clear();
        }
    }
    chain->Record({QStringLiteral("ecx_SDOread"), ASlave, AIndex, ASubIndex, false, value, wkc});
    return wkc;
}

std::int32_t sim_ecx_SDOwrite(soem::TECX_Context* AContext, std::uint16_t ASlave, std::uint16_t AIndex,
                              std::uint8_t ASubIndex, std::uint8_t ACompleteAccess, std::int32_t ASize,
                              const void* AData, std::int32_t)
{
    TSimulatedEthercatChain* chain = SimSoemChain(AContext);
    if (chain == nullptr)
        return 0;
    std::lock_guard traffic(chain->Traffic());
    // Copied once, so the device command, the dictionary and the journal work with the same bytes.
    const QByteArray bytes = SimSoemBytes(AData, ASize);
    TSimulatedEthercatSlave* slave = SimSoemSlave(*chain, AContext, ASlave);
    int wkc = 0;
    // As in the read, the device commands get the first chance at their entry and the dictionary
    // is used when they do not take it.
    if (slave != nullptr && AIndex == 0x7020 && ASubIndex == 1 && slave->DeviceCommandDownload(bytes)) {
        chain->Record({QStringLiteral("ecx_SDOwrite"), ASlave, AIndex, ASubIndex, true, bytes, 1});
        return 1;
    }
    if (slave != nullptr && !slave->EntryUnanswered(AIndex, ASubIndex)) {
        if (!slave->HasEntry(AIndex, ASubIndex)) {
            // The abort code tells a missing sub-index of a known object from an object that is
            // not there.
            SimSoemPushError(AContext, ASlave, AIndex, ASubIndex, soem::EcErrTypeSdoError,
                             slave->Dictionary().count(AIndex) ? SimSoemAbortNoSubIndex : SimSoemAbortNoObject);
        } else if ((slave->Dictionary().at(AIndex).Entries.at(ASubIndex).Access & CoeAccessWrite) == 0) {
            // The entry exists but lacks the write access bit. Nothing is stored, and for complete
            // access it is the addressed sub-index that decides.
            SimSoemPushError(AContext, ASlave, AIndex, ASubIndex, soem::EcErrTypeSdoError, SimSoemAbortReadOnly);
        } else {
            // A copy of the object as it was before the write, so the entries stored one after
            // another below do not change what is looked up.
            const auto object = slave->Dictionary().at(AIndex);
            auto store = [&](std::uint8_t ASub, const QByteArray& AValue) {
                // An existing entry keeps its type, name and access and gets a new value; one that
                // did not exist starts from the defaults.
                TSimulatedCoeEntry entry = object.Entries.count(ASub) ? object.Entries.at(ASub) : TSimulatedCoeEntry{};
                entry.Value = AValue;
                // The width follows from the value when none was given: 4 bytes make 32 bits. A
                // width already set stays.
                if (entry.BitLength == 0)
                    entry.BitLength = static_cast<std::uint16_t>(AValue.size() * 8);
                slave->SetEntry(AIndex, ASub, entry);
            };
            // Complete access carries the count in byte 0, a filler in byte 1 and then entries
            // taken as equally wide. Ten bytes with count 2 give (10 - 2) / 2 = 4 bytes each, at
            // offsets 2 and 6.
            if (ACompleteAccess != 0 && bytes.size() >= 2) {
                const int count = static_cast<std::uint8_t>(bytes[0]);
                store(0, bytes.left(1));
                const int each = count > 0 ? (static_cast<int>(bytes.size()) - 2) / count : 0;
                // With a count of 0 or no bytes behind the header, the width is 0 and only
                // sub-index 0 is stored.
                for (int sub = 1; sub <= count && each > 0; ++sub)
                    store(static_cast<std::uint8_t>(sub), bytes.mid(2 + (sub - 1) * each, each));
            } else {
                store(ASubIndex, bytes);
            }
            wkc = 1;
        }
    }
    chain->Record({QStringLiteral("ecx_SDOwrite"), ASlave, AIndex, ASubIndex, true, bytes, wkc});
    return wkc;
}

// The slave number comes from the list, where sim_ecx_readODlist put it, so that call must come
// before the description and entry reads.
TSimulatedEthercatSlave* SimSoemOdSlave(TSimulatedEthercatChain& AChain, soem::TECX_Context* AContext, soem::TEC_ODlist* AList)
{
    return AList == nullptr ? nullptr : SimSoemSlave(AChain, AContext, AList->Slave);
}

std::int32_t sim_ecx_readODlist(soem::TECX_Context* AContext, std::uint16_t ASlave, soem::TEC_ODlist* AODList)
{
    TSimulatedEthercatChain* chain = SimSoemChain(AContext);
    if (chain == nullptr || AODList == nullptr)
        return 0;
    std::lock_guard traffic(chain->Traffic());
    // Slave and count are set before the slave is looked up, so after a failure the list is empty
    // and does not show an earlier slave's objects.
    AODList->Slave = ASlave;
    AODList->Entries = 0;
    TSimulatedEthercatSlave* slave = SimSoemSlave(*chain, AContext, ASlave);
    // A slave whose CoE details lack bit 0x02 gives no object list; the result is 0 without an
    // entry in the error ring.
    if (slave == nullptr || (slave->Identity().CoEDetails & 0x02) == 0) {
        chain->Record({QStringLiteral("ecx_readODlist"), ASlave, 0, 0, false, QByteArray(), 0});
        return 0;
    }
    for (const auto& [index, object] : slave->Dictionary()) {
        // Objects beyond the list's capacity are left out and the call still reports success.
        if (AODList->Entries >= soem::ODListItems)
            break;
        AODList->Index[AODList->Entries++] = index;
    }
    chain->Record({QStringLiteral("ecx_readODlist"), ASlave, 0, 0, false, QByteArray(), 1});
    return 1;
}

std::int32_t sim_ecx_readODdescription(soem::TECX_Context* AContext, std::uint16_t AItem, soem::TEC_ODlist* AODList)
{
    TSimulatedEthercatChain* chain = SimSoemChain(AContext);
    // AItem is a position in the list that was read, not an object index; position 0 is the first
    // object found.
    if (chain == nullptr || AODList == nullptr || AItem >= soem::ODListItems)
        return 0;
    std::lock_guard traffic(chain->Traffic());
    TSimulatedEthercatSlave* slave = SimSoemOdSlave(*chain, AContext, AODList);
    int wkc = 0;
    if (slave != nullptr) {
        const auto dictionary = slave->Dictionary();
        const auto object = dictionary.find(AODList->Index[AItem]);
        if (object != dictionary.end()) {
            AODList->DataType[AItem] = object->second.DataType;
            AODList->ObjectCode[AItem] = object->second.ObjectCode;
            // The highest sub-index present, not the number of entries: sub-indexes 0, 1 and 5
            // give 5.
            AODList->MaxSub[AItem] = object->second.Entries.empty() ? 0 : object->second.Entries.rbegin()->first;
            SimSoemCopyName(AODList->Name[AItem], object->second.Name);
            wkc = 1;
        }
    }
    chain->Record({QStringLiteral("ecx_readODdescription"), AODList->Slave, AODList->Index[AItem], 0, false,
                   QByteArray(), wkc});
    return wkc;
}

// The arrays are indexed by the sub-index itself, so gaps in an object stay gaps in the list. ASub
// must be below ODListItems, which both callers check.
void SimSoemFillEntry(soem::TEC_OElist& AList, std::uint8_t ASub, const TSimulatedCoeEntry& AEntry)
{
    AList.ValueInfo[ASub] = 0;
    AList.DataType[ASub] = AEntry.DataType;
    AList.BitLength[ASub] = AEntry.BitLength;
    AList.ObjAccess[ASub] = AEntry.Access;
    SimSoemCopyName(AList.Name[ASub], AEntry.Name);
}

std::int32_t sim_ecx_readOE(soem::TECX_Context* AContext, std::uint16_t AItem, soem::TEC_ODlist* AODList, soem::TEC_OElist* AOEList)
{
    TSimulatedEthercatChain* chain = SimSoemChain(AContext);
    if (chain == nullptr || AODList == nullptr || AOEList == nullptr || AItem >= soem::ODListItems)
        return 0;
    std::lock_guard traffic(chain->Traffic());
    TSimulatedEthercatSlave* slave = SimSoemOdSlave(*chain, AContext, AODList);
    int wkc = 0;
    AOEList->Entries = 0;
    if (slave != nullptr) {
        const std::uint16_t index = AODList->Index[AItem];
        const auto dictionary = slave->Dictionary();
        const auto object = dictionary.find(index);
        if (object != dictionary.end()) {
            for (const auto& [sub, entry] : object->second.Entries) {
                // Entries the slave leaves unanswered are skipped, as are sub-indexes the list has
                // no place for. Their slots keep what the caller had in them.
                if (sub >= soem::ODListItems || slave->EntryUnanswered(index, sub))
                    continue;
                SimSoemFillEntry(*AOEList, sub, entry);
                // Counts the slots filled. With gaps this is less than the highest sub-index plus
                // one, so it is no limit for a loop over the slots.
                ++AOEList->Entries;
            }
            // An object that was found counts as answered even when none of its entries could be
            // filled in.
            wkc = 1;
        }
    }
    chain->Record({QStringLiteral("ecx_readOE"), AODList->Slave, AODList->Index[AItem], 0, false, QByteArray(), wkc});
    return wkc;
}

std::int32_t sim_ecx_readOEsingle(soem::TECX_Context* AContext, std::uint16_t AItem, std::uint8_t ASubIndex,
                                  soem::TEC_ODlist* AODList, soem::TEC_OElist* AOEList)
{
    TSimulatedEthercatChain* chain = SimSoemChain(AContext);
    if (chain == nullptr || AODList == nullptr || AOEList == nullptr || AItem >= soem::ODListItems || ASubIndex >= soem::ODListItems)
        return 0;
    std::lock_guard traffic(chain->Traffic());
    TSimulatedEthercatSlave* slave = SimSoemOdSlave(*chain, AContext, AODList);
    int wkc = 0;
    // Taken before the slave is tested because the journal entry at the end needs it in both
    // cases.
    const std::uint16_t index = AODList->Index[AItem];
    if (slave != nullptr && !slave->EntryUnanswered(index, ASubIndex)) {
        const auto dictionary = slave->Dictionary();
        const auto object = dictionary.find(index);
        if (object != dictionary.end()) {
            const auto entry = object->second.Entries.find(ASubIndex);
            if (entry != object->second.Entries.end()) {
                SimSoemFillEntry(*AOEList, ASubIndex, entry->second);
                // Set on success; after a failure the list is as the caller passed it, unlike in
                // sim_ecx_readOE, which sets the count to 0 first.
                AOEList->Entries = 1;
                wkc = 1;
            }
        }
    }
    chain->Record({QStringLiteral("ecx_readOEsingle"), AODList->Slave, index, ASubIndex, false, QByteArray(), wkc});
    return wkc;
}

// ---- EEPROM -----------------------------------------------------------------------------------------------------

void sim_ecx_readeeprom1(soem::TECX_Context* AContext, std::uint16_t ASlave, std::uint16_t AWordAddress)
{
    TSimulatedEthercatChain* chain = SimSoemChain(AContext);
    if (chain == nullptr)
        return;
    std::lock_guard traffic(chain->Traffic());
    TSimulatedEthercatSlave* slave = SimSoemSlave(*chain, AContext, ASlave);
    // Control word 0x0100, the read command, with the low byte first, followed by the word address
    // as 32 bits. Word 0x0123 gives 00 01 23 01 00 00.
    const std::uint8_t command[6] = {0x00, 0x01, static_cast<std::uint8_t>(AWordAddress),
                                     static_cast<std::uint8_t>(AWordAddress >> 8), 0, 0};
    // This starts the read and returns no data; sim_ecx_readeeprom2 fetches the result, so the two
    // are called as a pair for the same slave.
    const bool answered = slave != nullptr && slave->WriteRegisters(EscEepromControl, 6, command);
    chain->Record({QStringLiteral("ecx_readeeprom1"), ASlave, AWordAddress, 0, true,
                   SimSoemBytes(command, 6), answered ? 1 : 0});
}

// Polls the EEPROM status until it is not busy (bounded); false when the slave does not answer.
bool SimSoemEepromIdle(TSimulatedEthercatSlave& ASlave, std::uint16_t& AStatus)
{
    // The limit keeps a slave that stays busy from blocking the caller, who holds the chain's
    // traffic lock. After 1000 polls the result is false, as for a slave that does not answer.
    for (int poll = 0; poll < 1000; ++poll) {
        std::uint8_t status[2] = {0, 0};
        if (!ASlave.ReadRegisters(EscEepromControl, 2, status))
            return false;
        AStatus = static_cast<std::uint16_t>(status[0] | (status[1] << 8));
        // Bit 15 is the busy flag. AStatus keeps the last word read, in which sim_ecx_writeeeprom
        // looks for error bits.
        if ((AStatus & 0x8000) == 0)
            return true;
    }
    return false;
}

std::uint32_t sim_ecx_readeeprom2(soem::TECX_Context* AContext, std::uint16_t ASlave, std::int32_t, std::uint8_t* AAnswered)
{
    TSimulatedEthercatChain* chain = SimSoemChain(AContext);
    // Cleared before the first return, so the flag is valid in every case. It tells a value of 0
    // read from the EEPROM from no answer.
    if (AAnswered != nullptr)
        *AAnswered = 0;
    if (chain == nullptr)
        return 0;
    std::lock_guard traffic(chain->Traffic());
    TSimulatedEthercatSlave* slave = SimSoemSlave(*chain, AContext, ASlave);
    std::uint8_t data[4] = {0, 0, 0, 0};
    std::uint16_t status = 0;
    // The data register is read after the busy flag has dropped; before that it need not hold the
    // requested words yet.
    const bool answered = slave != nullptr && SimSoemEepromIdle(*slave, status)
                          && slave->ReadRegisters(EscEepromData, 4, data);
    if (AAnswered != nullptr)
        *AAnswered = answered ? 1 : 0;
    // Two EEPROM words, low byte first: 78 56 34 12 becomes 0x12345678.
    const std::uint32_t value = answered ? (std::uint32_t(data[0]) | (std::uint32_t(data[1]) << 8)
                                            | (std::uint32_t(data[2]) << 16) | (std::uint32_t(data[3]) << 24))
                                         : 0;
    chain->Record({QStringLiteral("ecx_readeeprom2"), ASlave, EscEepromData, 0, false,
                   answered ? SimSoemBytes(data, 4) : QByteArray(), answered ? 1 : 0});
    return value;
}

std::int32_t sim_ecx_writeeeprom(soem::TECX_Context* AContext, std::uint16_t ASlave, std::uint16_t AWordAddress,
                                 std::uint16_t AWord, std::int32_t)
{
    TSimulatedEthercatChain* chain = SimSoemChain(AContext);
    if (chain == nullptr)
        return 0;
    std::lock_guard traffic(chain->Traffic());
    TSimulatedEthercatSlave* slave = SimSoemSlave(*chain, AContext, ASlave);
    const std::uint8_t data[2] = {static_cast<std::uint8_t>(AWord), static_cast<std::uint8_t>(AWord >> 8)};
    // Control word 0x0200, the write command, low byte first, and then the word address.
    const std::uint8_t command[6] = {0x00, 0x02, static_cast<std::uint8_t>(AWordAddress),
                                     static_cast<std::uint8_t>(AWordAddress >> 8), 0, 0};
    std::uint16_t status = 0;
    // The order matters: wait until idle, put the word into the data register, then start the
    // write through the control register, which takes the data from there. After the second wait
    // the error bits 11 to 14 must be clear. The first step that fails ends the sequence.
    const bool done = slave != nullptr && SimSoemEepromIdle(*slave, status)
                      && slave->WriteRegisters(EscEepromData, 2, data)
                      && slave->WriteRegisters(EscEepromControl, 6, command) && SimSoemEepromIdle(*slave, status)
                      && (status & 0x7800) == 0;
    chain->Record({QStringLiteral("ecx_writeeeprom"), ASlave, AWordAddress, 0, true, SimSoemBytes(data, 2),
                   done ? 1 : 0});
    return done ? 1 : 0;
}

// ---- file access ---------------------------------------------------------------------------------------------------

constexpr int SimSoemFoePacket = 512;

std::int32_t sim_ecx_FOEdefinehook(soem::TECX_Context* AContext, soem::TEC_FOE_Hook AHook)
{
    if (AContext == nullptr)
        return 0;
    // Kept in the context, so it holds for later transfers on it. A hook without a code pointer
    // switches the progress reports off.
    AContext->FOEhook = AHook;
    return 1;
}

// As the library after each packet: a write reports the bytes still to send, a read the bytes
// received so far; both with the whole size.
void SimSoemFoeProgress(soem::TECX_Context* AContext, std::uint16_t ASlave, int ATotal, bool AWrite)
{
    // Worked on as a copy, so a hook that installs another one does not affect the reports still
    // to come.
    const soem::TEC_FOE_Hook hook = AContext->FOEhook;
    if (hook.Code == nullptr)
        return;
    // Rounded up, and at least one so that an empty file is reported once. 1200 bytes make 3
    // packets: a read reports 512, 1024 and 1200, a write 688, 176 and 0.
    const int packets = std::max(1, (ATotal + SimSoemFoePacket - 1) / SimSoemFoePacket);
    for (int packet = 1; packet <= packets; ++packet) {
        const int moved = std::min(ATotal, packet * SimSoemFoePacket);
        hook.Code(hook.Object, AContext->HookContext, ASlave, static_cast<std::uint32_t>(packet),
                  static_cast<std::uint32_t>(AWrite ? ATotal - moved : moved), static_cast<std::uint32_t>(ATotal));
    }
}

std::int32_t sim_ecx_FOEread(soem::TECX_Context* AContext, std::uint16_t ASlave, const char* AFileName, std::uint32_t,
                             std::int32_t* ASize, void* AData, std::int32_t)
{
    TSimulatedEthercatChain* chain = SimSoemChain(AContext);
    if (chain == nullptr || ASize == nullptr || AFileName == nullptr)
        return 0;
    QByteArray content;
    int wkc = 0;
    {
        std::lock_guard traffic(chain->Traffic());
        TSimulatedEthercatSlave* slave = SimSoemSlave(*chain, AContext, ASlave);
        const QString name = QString::fromLatin1(AFileName);
        // ASize goes in as the room in the buffer. A slave that cannot be reached fits no branch
        // here and gives 0, with *ASize unchanged and no error entry.
        if (slave != nullptr && slave->HasFile(name) && slave->File(name).size() <= *ASize) {
            content = slave->File(name);
            std::memcpy(AData, content.constData(), static_cast<std::size_t>(content.size()));
            *ASize = static_cast<std::int32_t>(content.size());
            wkc = 1;
        } else if (slave != nullptr && slave->HasFile(name)) {
            // As the library: the packets that fit are kept, then the read fails as too long.
            const QByteArray whole = slave->File(name);
            // The whole packets that fit: a buffer of 1300 bytes keeps 2 * 512 = 1024. A negative
            // size counts as 0.
            const int kept = std::max(0, *ASize) / SimSoemFoePacket * SimSoemFoePacket;
            std::memcpy(AData, whole.constData(), static_cast<std::size_t>(kept));
            *ASize = kept;
            // FoE failures return the negated error type, which a caller can tell from the 0 of an
            // absent slave; the same type goes into the error ring.
            wkc = -static_cast<int>(soem::EcErrTypeFoeBufferTooSmall);
            SimSoemPushError(AContext, ASlave, 0, 0, soem::EcErrTypeFoeBufferTooSmall, 0);
        } else if (slave != nullptr) {
            // The module answers an unknown file with an FoE error packet.
            *ASize = 0;
            wkc = -static_cast<int>(soem::EcErrTypeFoeError);
            SimSoemPushError(AContext, ASlave, 0, 0, soem::EcErrTypeFoeError, 0);
        }
        chain->Record({QStringLiteral("ecx_FOEread"), ASlave, 0, 0, false, content, wkc});
    }
    if (wkc > 0) // outside the chain's lock: the hook may call the library again
        SimSoemFoeProgress(AContext, ASlave, static_cast<int>(content.size()), false);
    return wkc;
}

std::int32_t sim_ecx_FOEwrite(soem::TECX_Context* AContext, std::uint16_t ASlave, const char* AFileName, std::uint32_t,
                              std::int32_t ASize, const void* AData, std::int32_t)
{
    TSimulatedEthercatChain* chain = SimSoemChain(AContext);
    if (chain == nullptr || AFileName == nullptr)
        return 0;
    const QByteArray content = SimSoemBytes(AData, ASize);
    int wkc = 0;
    // Declared outside the locked block because the restart after the progress reports needs it.
    TSimulatedEthercatSlave* slave = nullptr;
    {
        std::lock_guard traffic(chain->Traffic());
        slave = SimSoemSlave(*chain, AContext, ASlave);
        const QString name = QString::fromLatin1(AFileName);
        // A missing slave counts as state 0, which none of the file branches accepts, so slave is
        // not null where they use it.
        const std::uint16_t state = slave != nullptr ? slave->State() : 0;
        const bool settings = slave != nullptr && slave->IsSettingsFile(name);
        if (settings && (state == 2 || state == 4 || state == 8)) { // the module's settings, in the mailbox states
            // The slave decides the answer for this file name. Its content is stored when the
            // answer is positive; any other answer is passed back as the result.
            wkc = slave->FoeWriteAnswer(name);
            if (wkc > 0)
                slave->SetFile(name, content);
        } else if (!settings && state == 3) { // firmware images are taken in Bootstrap only
            wkc = slave->FoeWriteAnswer(name);
            if (wkc > 0)
                slave->TakeFirmwareImage(name, content);
        } else if (slave != nullptr) {
            // Reached for a settings file outside states 2, 4 and 8 and for another file outside
            // state 3. Nothing is stored.
            wkc = -5;
            SimSoemPushError(AContext, ASlave, 0, 0, soem::EcErrTypeFoeError, 0);
        }
        // Refused attempts are noted with the slave as well, not just those that stored a file.
        if (slave != nullptr)
            slave->RecordFoeWrite(name);
        chain->Record({QStringLiteral("ecx_FOEwrite"), ASlave, 0, 0, true, content, wkc});
    }
    // The lock is released by now, so the hook may call the library. The restart comes after the
    // last report, so the hook still sees the module before it.
    if (wkc > 0) {
        SimSoemFoeProgress(AContext, ASlave, static_cast<int>(content.size()), true);
        if (!slave->IsSettingsFile(QString::fromLatin1(AFileName)))
            slave->StartRestart(); // a new image restarts the module
    }
    return wkc;
}

// ---- error ring ---------------------------------------------------------------------------------------------------

std::uint8_t sim_ecx_iserror(soem::TECX_Context* AContext)
{
    // Head and tail apart means that an error is waiting; a null context or a missing ring counts
    // as no error.
    return AContext != nullptr && AContext->elist != nullptr && AContext->elist->head != AContext->elist->tail ? 1 : 0;
}

std::uint8_t sim_ecx_poperror(soem::TECX_Context* AContext, soem::TEC_Error* AError)
{
    if (sim_ecx_iserror(AContext) == 0 || AError == nullptr)
        return 0;
    soem::TEC_ERing& ring = *AContext->elist;
    // Brought into range as in SimSoemPushError, so both sides agree on the place.
    const int tail = (ring.tail % soem::ErrorRingEntries + soem::ErrorRingEntries) % soem::ErrorRingEntries;
    *AError = ring.Error[tail];
    ring.tail = static_cast<std::int16_t>((tail + 1) % soem::ErrorRingEntries);
    // The flag drops with the last entry and not with each one, so it stays raised while errors
    // are waiting.
    if (ring.head == ring.tail && AContext->ecaterror != nullptr)
        *AContext->ecaterror = 0;
    return 1;
}

// ---- cyclic data ---------------------------------------------------------------------------------------------------

// The ring as the frames see it: a slave that left it or came back since the last frame is
// reported in the descriptions of the next frames, one change a frame.
void SimSoemWatchRing(TSimulatedSoemPort& APort, TSimulatedEthercatChain& AChain, soem::TECX_Context* AContext, int ACount)
{
    // On the first frame, or when the number of slaves changed, every slave is taken to be
    // present. One that is already missing is then reported as a change at once.
    if (static_cast<int>(APort.OnRing.size()) != ACount)
        APort.OnRing.assign(static_cast<std::size_t>(ACount), 1);
    for (int i = 1; i <= ACount; ++i) {
        TSimulatedEthercatSlave* slave = SimSoemSlave(AChain, AContext, static_cast<std::uint16_t>(i));
        const std::uint8_t now = slave != nullptr ? 1 : 0;
        std::uint8_t& known = APort.OnRing[static_cast<std::size_t>(i - 1)];
        // Only a difference from the last look is queued, so a slave that stays away is reported
        // once.
        if (now != known)
            APort.LinkChanges.emplace_back(static_cast<std::uint8_t>(i), slave != nullptr ? static_cast<std::uint8_t>(SimSoemStateWord(*slave)) : 0);
        known = now;
    }
}

// One frame of group AGroup: the group's image as the master wrote it, each slave of the group
// on the ring taking its outputs and putting its inputs. AOutputFrame is the buffered output frame
// it carries, nullptr for the image's own outputs.
void SimSoemMakeFrame(TSimulatedSoemPort& APort, TSimulatedEthercatChain& AChain, soem::TECX_Context* AContext, int AGroup,
                      const std::uint8_t* AOutputFrame, bool AStartFlag)
{
    const soem::TEC_Group& group = AContext->grouplist[AGroup];
    const int count = AContext->slavecount != nullptr ? std::min(AContext->slavecount[0], AContext->maxslave - 1) : 0;
    // Done before the description is filled in, so a change noticed now can travel with this very
    // frame.
    SimSoemWatchRing(APort, AChain, AContext, count);
    TSimSoemFrame frame;
    // A group longer than a frame is cut at 1486 bytes; slaves beyond that are left out below.
    const int length = std::min<int>(static_cast<int>(group.Obytes + group.Ibytes), SimSoemFrameBytes);
    // Outputs and inputs are copied together, which works because the inputs follow the outputs in
    // the IO map. Inputs of a slave that does not take part thus keep the values in the image.
    if (group.outputs != nullptr && length > 0)
        std::memcpy(frame.Payload.data(), group.outputs, static_cast<std::size_t>(length));
    // A buffered frame replaces the output part; the inputs behind it still come from the image.
    if (AOutputFrame != nullptr)
        std::memcpy(frame.Payload.data(), AOutputFrame, std::min<std::size_t>(group.Obytes, SimSoemFrameBytes));
    int answered = 0;
    int slot = 0;
    // Sends come first, so the reply of a slot lies this many slots further on: of 3, slot 1 sends
    // at byte 14 and is answered at byte 56.
    const int slots = static_cast<int>(group.Obytes) / SimSoemCmdSlot;
    for (int i = 1; i <= count; ++i) {
        TSimulatedEthercatSlave* slave = SimSoemSlave(AChain, AContext, static_cast<std::uint16_t>(i));
        // Counted over the configured slaves on the ring, whatever group they belong to.
        answered += slave != nullptr ? 1 : 0;
        const soem::TEC_Slave& record = AContext->slavelist[i];
        if (AGroup >= 30) {
            if (record.cmdGroup != AGroup || record.hascmd == 0)
                continue;
            // The slot number advances for an absent slave too, so the slaves behind it keep the
            // places they got in sim_ecx_config_map_group_marokin.
            const int at = slot++;
            if (slave != nullptr && (slots + at + 1) * SimSoemCmdSlot <= SimSoemFrameBytes)
                slave->ProcessData().CommandSlot(frame.Payload.data() + at * SimSoemCmdSlot,
                                                 frame.Payload.data() + (slots + at) * SimSoemCmdSlot);
            continue;
        }
        if (record.group != AGroup || slave == nullptr || group.outputs == nullptr)
            continue;
        // Offsets are taken from the group's first output byte, which is byte 0 of the frame, for
        // inputs as well. -1 means that the slave has no such area.
        const std::ptrdiff_t out = record.outputs != nullptr ? record.outputs - group.outputs : -1;
        const std::ptrdiff_t in = record.inputs != nullptr ? record.inputs - group.outputs : -1;
        // A slave whose area would reach past the end of the frame is left out as a whole, without
        // marking the frame as lost.
        const bool fits = (out < 0 || out + record.Obytes <= SimSoemFrameBytes) && (in < 0 || in + record.Ibytes <= SimSoemFrameBytes);
        if (!fits)
            continue;
        // One slave that does not let the frame through makes the whole frame lost. The last
        // argument tells the slave whether the outputs come from a buffered frame.
        const bool arrives = slave->ProcessData().Exchange(out >= 0 ? frame.Payload.data() + out : nullptr,
                                                           in >= 0 ? frame.Payload.data() + in : nullptr, AOutputFrame != nullptr);
        frame.Lost = frame.Lost || !arrives;
    }
    soem::TEC_PdoPacketDesc& desc = frame.Desc;
    TSimulatedEthercatSlave* clock = AChain.SlaveCount() > 0 ? &AChain.Slave(0) : nullptr;
    // The time of the chain's first slave, or the steady clock for a chain without slaves. It is
    // set before the cable check, which is made for this time.
    desc.Time = clock != nullptr ? clock->NowNs() : SteadyNowNs();
    desc.Counter = static_cast<std::uint64_t>(desc.Time);
    desc.NumOfSamples = 1;
    desc.SlavesAnswered = static_cast<std::uint16_t>(answered);
    desc.Length = static_cast<std::uint16_t>(length);
    desc.Group = static_cast<std::uint8_t>(AGroup);
    desc.StartFlag = AStartFlag ? 1 : 0;
    // A damaged cable on the ring corrupts it after the slaves took their part.
    frame.Lost = AChain.CorruptsFrame(desc.Time) || frame.Lost;
    // One change per frame; the rest wait for the following ones. SlavePosition stays 0 in a frame
    // that carries none, which the receiving side uses as a test.
    if (!APort.LinkChanges.empty()) {
        desc.SlavePosition = APort.LinkChanges.front().first;
        desc.SlaveState = APort.LinkChanges.front().second;
        APort.LinkChanges.pop_front();
    }
    APort.Frames.push_back(frame);
}

// The output group of cyclic group AGroup, -1 when it is none.
int SimSoemOutputGroup(const soem::TEC_MarokinMsgOutputInfo* AOutputs, int AGroup)
{
    // The result is a position in the output lists, not a group number: for groups 4 and 7 listed
    // in this order, group 7 gives 1.
    if (AOutputs == nullptr || AOutputs->Group == nullptr)
        return -1;
    for (int o = 0; o < AOutputs->GroupLength; ++o)
        if (AOutputs->Group[o] == AGroup)
            return o;
    return -1;
}

// AFrames frames of every group the plan asks for (ASingle: one of each that asks any).
void SimSoemSend(soem::TECX_Context* AContext, TSimulatedEthercatChain& AChain, const soem::TEC_MarokinMsgInfo* AInfo,
                 soem::TEC_MarokinMsgOutputInfo* AOutputs, bool ASingle)
{
    // Looked up before the other locks are taken, so the port map's lock is not held together with
    // them.
    TSimulatedSoemPort* port = SimSoemPort(AContext);
    if (port == nullptr || AInfo == nullptr || AContext->grouplist == nullptr)
        return;
    // Traffic is taken before CyclicLock. Code that needs both must keep this order, or two
    // threads can block each other.
    std::lock_guard traffic(AChain.Traffic());
    std::lock_guard lock(port->CyclicLock);
    for (int g = 0; g < 32 && g < AContext->maxgroup; ++g) {
        const std::uint32_t asked = AInfo->NumOfSamples[g];
        if (asked == 0)
            continue;
        // At most 1000 frames of a group are made per call, which bounds the work done under the
        // locks.
        const int frames = ASingle ? 1 : static_cast<int>(std::min<std::uint32_t>(asked, 1000));
        const int o = SimSoemOutputGroup(AOutputs, g);
        const std::uint8_t take = AInfo->TakeTimeSample[g];
        for (int f = 0; f < frames; ++f) {
            const std::uint8_t* buffered = nullptr;
            if (o >= 0 && AOutputs->OutputBuffers != nullptr && AOutputs->CurrentSample != nullptr && AOutputs->NumOfSamples != nullptr) {
                // The position is kept in the caller's structure and continues from call to call.
                // When NumOfSamples or the 80 places are used up, frames carry the image's own
                // outputs: with 2 buffered and 3 asked, the third does.
                const std::uint32_t next = AOutputs->CurrentSample[o];
                if (next < AOutputs->NumOfSamples[o] && next < static_cast<std::uint32_t>(SimSoemOutputFrames)) {
                    buffered = AOutputs->OutputBuffers + (std::size_t(o) * SimSoemOutputFrames + next) * SimSoemFrameBytes;
                    AOutputs->CurrentSample[o] = next + 1;
                }
            }
            // The start flag goes to the frame whose number equals TakeTimeSample. A number beyond
            // the frames sent sets it on none, and a single send can match 0 alone.
            SimSoemMakeFrame(*port, AChain, AContext, g, buffered, f == take);
        }
    }
}

std::int32_t sim_soem_send_processdata(soem::TECX_Context* AContext, soem::TEC_MarokinMsgInfo* AInfo, soem::TEC_MarokinMsgOutputInfo* AOutputs,
                                       std::uint32_t* AValue)
{
    TSimulatedEthercatChain* chain = SimSoemChain(AContext);
    // The frames the library can still take in this cycle.
    if (AValue != nullptr)
        *AValue = 2000;
    if (chain == nullptr)
        return 0;
    SimSoemSend(AContext, *chain, AInfo, AOutputs, false);
    // The result is the number of slaves on the ring, not the number of frames sent.
    return static_cast<int>(chain->OnRing().size());
}

std::int32_t sim_soem_send_processdata_single(soem::TECX_Context* AContext, soem::TEC_MarokinMsgInfo* AInfo, soem::TEC_MarokinMsgOutputInfo* AOutputs)
{
    TSimulatedEthercatChain* chain = SimSoemChain(AContext);
    if (chain == nullptr)
        return 0;
    // Sends one frame for each group with a sample count above 0; groups with 0 are skipped as in
    // the full send.
    SimSoemSend(AContext, *chain, AInfo, AOutputs, true);
    return static_cast<int>(chain->OnRing().size());
}

// The frames in the order they were sent: 1 with a frame, 2 for a frame lost on the wire, 0 when
// none is left.
std::int32_t sim_soem_recv_pdo_packet(soem::TECX_Context* AContext, void* ABuffer, soem::TEC_PdoPacketDesc* ADesc)
{
    // Cleared first, so after results 0 and 2 the caller finds an empty description and not that
    // of an earlier frame.
    if (ADesc != nullptr)
        *ADesc = soem::TEC_PdoPacketDesc{};
    TSimulatedSoemPort* port = SimSoemPort(AContext);
    if (port == nullptr)
        return 0;
    std::lock_guard lock(port->CyclicLock);
    if (port->Frames.empty())
        return 0;
    // A reference into the queue, so everything taken from the frame must be copied before
    // pop_front below.
    const TSimSoemFrame& frame = port->Frames.front();
    int result = 2;
    if (!frame.Lost) {
        // The full 1486 bytes are copied, including the zeros behind a shorter group; Desc.Length
        // tells how many belong to it.
        if (ABuffer != nullptr)
            std::memcpy(ABuffer, frame.Payload.data(), SimSoemFrameBytes);
        if (ADesc != nullptr)
            *ADesc = frame.Desc;
        result = 1;
    } else if (frame.Desc.SlavePosition != 0) {
        // The link change it carried goes with the next frame.
        port->LinkChanges.emplace_front(frame.Desc.SlavePosition, frame.Desc.SlaveState);
    }
    port->Frames.pop_front();
    return result;
}

// 0 when every configured slave is still on the ring, else 1 with the first lost slave's number.
std::int32_t sim_soem_check_error(soem::TECX_Context* AContext, std::uint32_t* AErrorCode)
{
    if (AErrorCode != nullptr)
        *AErrorCode = 0;
    TSimulatedEthercatChain* chain = SimSoemChain(AContext);
    if (chain == nullptr || AContext->slavelist == nullptr || AContext->slavecount == nullptr)
        return 0;
    std::lock_guard traffic(chain->Traffic());
    // Stops at the first slave that is off the ring. With slaves 2 and 3 gone, the error code is
    // 2.
    for (int i = 1; i <= AContext->slavecount[0] && i < AContext->maxslave; ++i)
        if (SimSoemSlave(*chain, AContext, static_cast<std::uint16_t>(i)) == nullptr) {
            if (AErrorCode != nullptr)
                *AErrorCode = static_cast<std::uint32_t>(i);
            return 1;
        }
    return 0;
}

// Frames still pending are thrown away and every slave starts its messages afresh.
void sim_soem_reset_pdo_buffers(void* APort)
{
    TSimulatedEthercatChain* chain = SimSoemChainOfPort(APort);
    if (chain == nullptr)
        return;
    {
        // Holding the map's lock keeps the port from being erased while its queue is emptied. Both
        // locks end with this block, before Traffic is taken, because SimSoemSend takes CyclicLock
        // under Traffic. Link changes not yet reported are kept.
        std::lock_guard lock(SimSoemPortLock());
        const auto it = SimSoemPorts().find(static_cast<TSimulatedSoemPort*>(APort));
        if (it != SimSoemPorts().end()) {
            std::lock_guard cyclic(it->second->CyclicLock);
            it->second->Frames.clear();
        }
    }
    std::lock_guard traffic(chain->Traffic());
    for (TSimulatedEthercatSlave* slave : chain->OnRing())
        slave->ProcessData().EndSession();
    chain->Record({QStringLiteral("soem_reset_pdo_buffers"), 0, 0, 0, true, QByteArray(), 1});
}

struct TSimSoemExport {
    const char* Name;
    void* Function;
};

// The type is named in each call, so the compiler checks the simulated function against the
// declared export type before the cast removes it. A changed signature then fails to compile
// instead of failing at the call.
template <typename F>
void* SimSoemAddress(F AFunction)
{
    return reinterpret_cast<void*>(AFunction);
}

// The table behind both Function and ExportNames, built at its first use. A new simulated function
// can be resolved once it is entered here under its export name.
const std::vector<TSimSoemExport>& SimSoemExports()
{
    static const std::vector<TSimSoemExport> exports = {
        {"soem_init", SimSoemAddress<soem::Tsoem_init>(&sim_soem_init)},
        {"soem_fini", SimSoemAddress<soem::Tsoem_fini>(&sim_soem_fini)},
        {"soem_get_driver", SimSoemAddress<soem::Tsoem_get_driver>(&sim_soem_get_driver)},
        {"soem_get_dadirez_version", SimSoemAddress<soem::Tsoem_get_dadirez_version>(&sim_soem_get_dadirez_version)},
        {"soem_get_version", SimSoemAddress<soem::Tsoem_get_version>(&sim_soem_get_version)},
        {"soem_get_supported_NIC", SimSoemAddress<soem::Tsoem_get_supported_NIC>(&sim_soem_get_supported_NIC)},
        {"ecds_BRD", SimSoemAddress<soem::Tecds_datagram>(&sim_ecds_BRD)},
        {"ecds_BWR", SimSoemAddress<soem::Tecds_datagram>(&sim_ecds_BWR)},
        {"ecds_APRD", SimSoemAddress<soem::Tecds_datagram>(&sim_ecds_APRD)},
        {"ecds_APWR", SimSoemAddress<soem::Tecds_datagram>(&sim_ecds_APWR)},
        {"ecds_FPRD", SimSoemAddress<soem::Tecds_datagram>(&sim_ecds_FPRD)},
        {"ecds_FPWR", SimSoemAddress<soem::Tecds_datagram>(&sim_ecds_FPWR)},
        {"ecx_writestate", SimSoemAddress<soem::Tecx_writestate>(&sim_ecx_writestate)},
        {"ecx_statecheck", SimSoemAddress<soem::Tecx_statecheck>(&sim_ecx_statecheck)},
        {"ecx_config_init", SimSoemAddress<soem::Tecx_config_init>(&sim_ecx_config_init)},
        {"ecx_config_map_group_marokin", SimSoemAddress<soem::Tecx_config_map_group_marokin>(&sim_ecx_config_map_group_marokin)},
        {"ecx_configdc", SimSoemAddress<soem::Tecx_configdc>(&sim_ecx_configdc)},
        {"ecx_sethasdc", SimSoemAddress<soem::Tecx_sethasdc>(&sim_ecx_sethasdc)},
        {"ecx_SDOread", SimSoemAddress<soem::Tecx_SDOread>(&sim_ecx_SDOread)},
        {"ecx_SDOwrite", SimSoemAddress<soem::Tecx_SDOwrite>(&sim_ecx_SDOwrite)},
        {"ecx_readODlist", SimSoemAddress<soem::Tecx_readODlist>(&sim_ecx_readODlist)},
        {"ecx_readODdescription", SimSoemAddress<soem::Tecx_readODdescription>(&sim_ecx_readODdescription)},
        {"ecx_readOE", SimSoemAddress<soem::Tecx_readOE>(&sim_ecx_readOE)},
        {"ecx_readOEsingle", SimSoemAddress<soem::Tecx_readOEsingle>(&sim_ecx_readOEsingle)},
        {"ecx_readeeprom1", SimSoemAddress<soem::Tecx_readeeprom1>(&sim_ecx_readeeprom1)},
        {"ecx_readeeprom2", SimSoemAddress<soem::Tecx_readeeprom2>(&sim_ecx_readeeprom2)},
        {"ecx_writeeeprom", SimSoemAddress<soem::Tecx_writeeeprom>(&sim_ecx_writeeeprom)},
        {"ecx_FOEdefinehook", SimSoemAddress<soem::Tecx_FOEdefinehook>(&sim_ecx_FOEdefinehook)},
        {"ecx_FOEread", SimSoemAddress<soem::Tecx_FOEread>(&sim_ecx_FOEread)},
        {"ecx_FOEwrite", SimSoemAddress<soem::Tecx_FOEwrite>(&sim_ecx_FOEwrite)},
        {"ecx_iserror", SimSoemAddress<soem::Tecx_iserror>(&sim_ecx_iserror)},
        {"ecx_poperror", SimSoemAddress<soem::Tecx_poperror>(&sim_ecx_poperror)},
        {"soem_send_processdata", SimSoemAddress<soem::Tsoem_send_processdata>(&sim_soem_send_processdata)},
        {"soem_send_processdata_single",
         SimSoemAddress<soem::Tsoem_send_processdata_single>(&sim_soem_send_processdata_single)},
        {"soem_recv_pdo_packet", SimSoemAddress<soem::Tsoem_recv_pdo_packet>(&sim_soem_recv_pdo_packet)},
        {"soem_check_error", SimSoemAddress<soem::Tsoem_check_error>(&sim_soem_check_error)},
        {"soem_reset_pdo_buffers", SimSoemAddress<soem::Tsoem_reset_pdo_buffers>(&sim_soem_reset_pdo_buffers)},
    };
    return exports;
}

// One opened library. It resolves names through the export table but hides the names set as
// missing, so a master can be tried against a library that lacks them.
class TSimulatedSoemModule : public soem::ISoemModule {
public:
    explicit TSimulatedSoemModule(std::set<QString> AMissing) : FMissing(std::move(AMissing)) {}
    void* Resolve(const char* AName) override
    {
        if (AName == nullptr || FMissing.count(QString::fromLatin1(AName)) != 0)
            return nullptr;
        return TSimulatedSoemLibrary::Function(AName);
    }

private:
    // An own copy, so a later SetMissingExports affects modules opened afterwards and not this
    // one.
    std::set<QString> FMissing;
};

} // namespace

TSimulatedSoemLibrary::TSimulatedSoemLibrary() = default;
TSimulatedSoemLibrary::~TSimulatedSoemLibrary() = default;

std::unique_ptr<soem::ISoemModule> TSimulatedSoemLibrary::Open(const QString& AFileName)
{
    std::lock_guard lock(FLock);
    // Noted before the checks, so OpenAttempts also lists the tries that failed, in their order.
    FAttempts << AFileName;
    const QFileInfo info(AFileName);
    if (info.fileName() != soem::SoemLibraryFileName())
        return nullptr;
    // A bare file name is found when no folder is set; with a folder set it takes an absolute path
    // into that folder. A relative path with a directory part is not found in either case.
    const bool plain = AFileName == info.fileName();
    const bool found = plain ? FFolder.isEmpty()
                             : info.isAbsolute() && !FFolder.isEmpty()
                                   && QDir::cleanPath(info.absolutePath()) == QDir::cleanPath(FFolder);
    if (!found)
        return nullptr;
    // The module gets the missing names as they are now, while the lock is still held.
    return std::make_unique<TSimulatedSoemModule>(FMissing);
}

void TSimulatedSoemLibrary::SetFolder(const QString& AFolder)
{
    std::lock_guard lock(FLock);
    // An empty folder makes the library reachable by its bare name; another value makes it
    // reachable by full path. Modules already open are not affected.
    FFolder = AFolder;
}

void TSimulatedSoemLibrary::SetMissingExports(const std::set<QString>& ANames)
{
    std::lock_guard lock(FLock);
    FMissing = ANames;
}

void TSimulatedSoemLibrary::SetVersion(std::uint8_t AMajor, std::uint8_t AMinor)
{
    // Written to the process-wide values, so modules that are already open report the new version
    // too.
    GSimSoemVersionMajor = AMajor;
    GSimSoemVersionMinor = AMinor;
}

QStringList TSimulatedSoemLibrary::OpenAttempts() const
{
    std::lock_guard lock(FLock);
    return FAttempts;
}

QStringList TSimulatedSoemLibrary::ExportNames()
{
    QStringList names;
    for (const TSimSoemExport& e : SimSoemExports())
        names << QString::fromLatin1(e.Name);
    return names;
}

void* TSimulatedSoemLibrary::Function(const char* AName)
{
    // Compares exact names and returns null for an unknown one. AName must not be null, which
    // TSimulatedSoemModule::Resolve checks beforehand; names set as missing are not hidden here.
    for (const TSimSoemExport& e : SimSoemExports())
        if (std::strcmp(e.Name, AName) == 0)
            return e.Function;
    return nullptr;
}

void TSimulatedSoemLibrary::SetSupportedNics(std::optional<QStringList> ANames)
{
    std::lock_guard lock(SimSoemNicLock());
    // Passing no value brings back the adapter names of the chains.
    SimSoemSupportedNics() = std::move(ANames);
}

void TSimulatedSoemLibrary::SetSupportedNicCount(std::optional<int> ACount)
{
    std::lock_guard lock(SimSoemNicLock());
    // Passing no value makes the reported count follow the names again.
    SimSoemSupportedNicCount() = ACount;
}

} // namespace velmora::platform::station
