// The registry of chains by adapter name, the ring and the journal.
#include "platform/station/ethercat/SimulatedEthercatChain.h"

#include <algorithm>

namespace velmora::platform::station {

namespace {

std::mutex& EthercatChainRegistryLock()
{
    static std::mutex lock;
    return lock;
}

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

TSimulatedEthercatSlave* TSimulatedEthercatChain::AtPosition(int APosition) const
{
    const auto ring = OnRing();
    return APosition >= 0 && APosition < static_cast<int>(ring.size()) ? ring[static_cast<std::size_t>(APosition)]
                                                                      : nullptr;
}

TSimulatedEthercatSlave* TSimulatedEthercatChain::AtAddress(std::uint16_t AAddress) const
{
    if (AAddress == 0)
        return nullptr;
    for (TSimulatedEthercatSlave* slave : OnRing())
        if (slave->ConfiguredAddress() == AAddress)
            return slave;
    return nullptr;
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

} // namespace velmora::platform::station
