// The registry of chains by adapter name, the ring and the journal.
#include "platform/station/ethercat/SimulatedEthercatChain.h"

#include <algorithm>

namespace velmora::platform::station {

namespace {

// Keeps the simulated slaves of one adapter in ring order, looks them up for datagrams, journals
// transfers and decides which cyclic frames a damaged cable spoils. Constructor and destructor
// enter and remove the chain in a process-wide registry, through which Find reaches it by adapter
// name. Registry, slaves, journal and faults each have their own lock; the one for the slaves is
// recursive, so a caller holding Traffic() can still use the look-ups.
std::mutex& EthercatChainRegistryLock()
{
    static std::mutex lock;
    return lock;
}

// The caller must hold EthercatChainRegistryLock while it uses the returned list. As a
// function-local static the list is built on first use.
std::vector<TSimulatedEthercatChain*>& EthercatChainRegistry()
{
    static std::vector<TSimulatedEthercatChain*> chains;
    return chains;
}

} // namespace

TSimulatedEthercatChain::TSimulatedEthercatChain(const QString& AAdapterName) : FAdapterName(AAdapterName)
{
    std::lock_guard lock(EthercatChainRegistryLock());
    EthercatChainRegistry().push_back(this);
}

TSimulatedEthercatChain::~TSimulatedEthercatChain()
{
    std::lock_guard lock(EthercatChainRegistryLock());
    auto& chains = EthercatChainRegistry();
    chains.erase(std::remove(chains.begin(), chains.end(), this), chains.end());
}

TSimulatedEthercatSlave& TSimulatedEthercatChain::AddSlave(const TSimulatedSlaveIdentity& AIdentity, TNanoTimeSource ATime)
{
    std::lock_guard lock(FTraffic);
    FSlaves.push_back(std::make_unique<TSimulatedEthercatSlave>(AIdentity, std::move(ATime)));
    // The reference survives later additions: the vector may move its pointers, but the slave
    // itself stays where it was allocated.
    return *FSlaves.back();
}

int TSimulatedEthercatChain::SlaveCount() const
{
    std::lock_guard lock(FTraffic);
    return static_cast<int>(FSlaves.size());
}

TSimulatedEthercatSlave& TSimulatedEthercatChain::Slave(int APosition)
{
    std::lock_guard lock(FTraffic);
    // An APosition outside the list, negative ones included, makes at() throw std::out_of_range.
    return *FSlaves.at(static_cast<std::size_t>(APosition));
}

std::vector<TSimulatedEthercatSlave*> TSimulatedEthercatChain::OnRing() const
{
    std::lock_guard lock(FTraffic);
    std::vector<TSimulatedEthercatSlave*> result;
    for (const auto& slave : FSlaves)
        if (!slave->OffRing())
            result.push_back(slave.get());
    return result;
}

// The look-ups of a datagram ask every slave whether it is on the ring, as OnRing does (a
// restarting slave counts the looks), without building the list: the loop asks for each of its
// frames.
TSimulatedEthercatSlave* TSimulatedEthercatChain::AtPosition(int APosition) const
{
    std::lock_guard lock(FTraffic);
    TSimulatedEthercatSlave* found = nullptr;
    int position = 0;
    // The position advances only for slaves on the ring: with the second of three off the ring,
    // position 1 is the third. The loop runs on after a match so that every slave is asked once.
    for (const auto& slave : FSlaves)
        if (!slave->OffRing() && position++ == APosition)
            found = slave.get();
    return found;
}

TSimulatedEthercatSlave* TSimulatedEthercatChain::AtAddress(std::uint16_t AAddress) const
{
    // Address 0 finds nothing, even if a slave's configured address is 0, and the slaves are not
    // asked.
    if (AAddress == 0)
        return nullptr;
    std::lock_guard lock(FTraffic);
    TSimulatedEthercatSlave* found = nullptr;
    for (const auto& slave : FSlaves)
        if (!slave->OffRing() && found == nullptr && slave->ConfiguredAddress() == AAddress)
            found = slave.get();
    return found;
}

void TSimulatedEthercatChain::Record(TSimulatedEthercatTransfer ATransfer)
{
    std::lock_guard lock(FJournalLock);
    FJournal.push_back(std::move(ATransfer));
}

std::vector<TSimulatedEthercatTransfer> TSimulatedEthercatChain::Journal() const
{
    std::lock_guard lock(FJournalLock);
    return FJournal;
}

std::vector<TSimulatedEthercatTransfer> TSimulatedEthercatChain::Journal(const QString& AFunction) const
{
    std::lock_guard lock(FJournalLock);
    std::vector<TSimulatedEthercatTransfer> result;
    std::copy_if(FJournal.begin(), FJournal.end(), std::back_inserter(result),
                 [&](const TSimulatedEthercatTransfer& t) { return t.Function == AFunction; });
    return result;
}

void TSimulatedEthercatChain::ClearJournal()
{
    std::lock_guard lock(FJournalLock);
    FJournal.clear();
}

TSimulatedEthercatChain* TSimulatedEthercatChain::Find(const QString& AAdapterName)
{
    std::lock_guard lock(EthercatChainRegistryLock());
    // With two chains of one name the earlier registered one wins. The lock ends with the call, so
    // the caller must see to it that the chain outlives its use of the pointer.
    for (TSimulatedEthercatChain* chain : EthercatChainRegistry())
        if (chain->FAdapterName == AAdapterName)
            return chain;
    return nullptr;
}

QStringList TSimulatedEthercatChain::AdapterNames()
{
    std::lock_guard lock(EthercatChainRegistryLock());
    QStringList names;
    for (TSimulatedEthercatChain* chain : EthercatChainRegistry())
        names << chain->FAdapterName;
    return names;
}

void TSimulatedEthercatChain::SetCableFault(int APosition, const TSimulatedCableFault& AFault)
{
    std::lock_guard lock(FFaultLock);
    // The old entry goes first, so a position has at most one fault and a default fault simply
    // removes it.
    FFaults.erase(std::remove_if(FFaults.begin(), FFaults.end(), [APosition](const auto& AEntry) { return AEntry.first == APosition; }),
                  FFaults.end());
    if (AFault.FrameLoss > 0 || AFault.BrokenUntilNs > 0)
        FFaults.emplace_back(APosition, AFault);
}

bool TSimulatedEthercatChain::CorruptsFrame(std::int64_t ANowNs)
{
    {
        std::lock_guard lock(FFaultLock);
        if (FFaults.empty())
            return false;
    }
    // A cable carries frames while a slave behind it is on the ring.
    const int onRing = static_cast<int>(OnRing().size());
    // The fault lock was released while OnRing took the traffic lock, so this function does not
    // hold both at once.
    std::lock_guard lock(FFaultLock);
    bool corrupted = false;
    for (const auto& [position, fault] : FFaults) {
        if (position >= onRing)
            continue;
        // One draw (splitmix64) for each damaged cable the frame crosses.
        std::uint64_t z = (FDraw += 0x9E3779B97F4A7C15ULL);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
        z ^= z >> 31;
        // The top 53 bits over 2^53 give a number from 0 to just below 1, so a FrameLoss of 1 hits
        // every frame and 0 none.
        const double draw = static_cast<double>(z >> 11) / 9007199254740992.0;
        corrupted = corrupted || ANowNs < fault.BrokenUntilNs || draw < fault.FrameLoss;
    }
    // A frame spoiled by several cables counts once.
    FCorrupted += corrupted ? 1 : 0;
    return corrupted;
}

std::uint64_t TSimulatedEthercatChain::CorruptedFrames() const
{
    std::lock_guard lock(FFaultLock);
    return FCorrupted;
}

} // namespace velmora::platform::station
