// The station's EtherCAT chain behind one network adapter: its slaves in ring order and a journal
// of every transfer's bytes. A chain registers itself under its adapter name for as long as it
// lives, so that the simulated master library binds a context to it by that name. Its cables can
// be damaged: a cyclic frame that crosses a damaged cable may come back with bit errors, which the
// adapter drops at its checksum; the modules it passed have taken their messages all the same.
// Threads: every member may be called from any thread; one lock serialises the chain's traffic.
#pragma once

#include "platform/station/ethercat/SimulatedEthercatSlave.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace velmora::platform::station {

// One transfer as the chain saw it.
struct TSimulatedEthercatTransfer {
    QString Function;        // the library function ("ecds_APRD", "ecx_SDOwrite", ...)
    std::uint16_t Slave = 0; // 0-based position for raw datagrams, else the library's slave number
    std::uint16_t Address = 0; // register, object index or EEPROM word
    std::uint8_t SubIndex = 0;
    bool Write = false;
    QByteArray Bytes;        // what travelled (read: what the slave answered)
    int Wkc = 0;
};

// What a damaged cable does to the frames that cross it.
struct TSimulatedCableFault {
    // The share of frames it corrupts (0 to 1), each frame on its own: a worn cable or connector.
    double FrameLoss = 0;
    // A contact that fails for a while: every frame crossing it is corrupted until then (ns on
    // the time source of the chain's first slave); the link stays up.
    std::int64_t BrokenUntilNs = 0;
};

class TSimulatedEthercatChain {
public:
    explicit TSimulatedEthercatChain(const QString& AAdapterName);
    ~TSimulatedEthercatChain();
    TSimulatedEthercatChain(const TSimulatedEthercatChain&) = delete;
    TSimulatedEthercatChain& operator=(const TSimulatedEthercatChain&) = delete;

    const QString& AdapterName() const { return FAdapterName; }

    // Appends a slave at the end of the ring; returns it.
    TSimulatedEthercatSlave& AddSlave(const TSimulatedSlaveIdentity& AIdentity, TNanoTimeSource ATime = {});
    int SlaveCount() const;
    // The slave at 0-based ring position APosition (off-ring slaves included).
    TSimulatedEthercatSlave& Slave(int APosition);

    // The slaves on the ring, in order; the one at 0-based position APosition or nullptr.
    std::vector<TSimulatedEthercatSlave*> OnRing() const;
    TSimulatedEthercatSlave* AtPosition(int APosition) const;
    // The on-ring slave with the station address, nullptr when none.
    TSimulatedEthercatSlave* AtAddress(std::uint16_t AAddress) const;

    void Record(TSimulatedEthercatTransfer ATransfer);
    std::vector<TSimulatedEthercatTransfer> Journal() const;
    // The journal entries of one function.
    std::vector<TSimulatedEthercatTransfer> Journal(const QString& AFunction) const;
    void ClearJournal();

    // The cable into the slave at ring position APosition (0: the adapter's own cable) corrupts
    // frames so (a default fault: a sound cable again). Every cyclic frame runs through the whole
    // ring and back, so it crosses each cable before the last slave on the ring.
    void SetCableFault(int APosition, const TSimulatedCableFault& AFault);
    // Whether a cyclic frame sent at ANowNs comes back corrupted; the draws follow a fixed
    // sequence, so that a run loses the same frames again. Counts the frames it corrupts.
    bool CorruptsFrame(std::int64_t ANowNs);
    std::uint64_t CorruptedFrames() const;

    // Serialises a whole library call.
    std::recursive_mutex& Traffic() { return FTraffic; }

    // The registered chain of an adapter, nullptr when none; the adapters in registration order.
    static TSimulatedEthercatChain* Find(const QString& AAdapterName);
    static QStringList AdapterNames();

private:
    QString FAdapterName;
    mutable std::recursive_mutex FTraffic;
    mutable std::mutex FJournalLock;
    std::vector<std::unique_ptr<TSimulatedEthercatSlave>> FSlaves;
    std::vector<TSimulatedEthercatTransfer> FJournal;
    mutable std::mutex FFaultLock;
    std::vector<std::pair<int, TSimulatedCableFault>> FFaults; // by position
    std::uint64_t FDraw = 0x9E3779B97F4A7C15ULL;
    std::uint64_t FCorrupted = 0;
};

} // namespace velmora::platform::station
