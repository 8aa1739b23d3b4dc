#include "platform/network/NetworkAdapters.h"

#include <algorithm>
#include <atomic>

namespace velmora::platform::network {

TNetworkAdapters::~TNetworkAdapters() = default;

QString NetworkAdapterErrorText(std::uint32_t ACode)
{
    switch (ACode) {
    case AdapterErrorNone: return QStringLiteral("The operation completed successfully.");
    case AdapterErrorNotSupported: return QStringLiteral("The request is not supported.");
    case AdapterErrorInvalidParameter: return QStringLiteral("The parameter is incorrect.");
    case AdapterErrorInsufficientBuffer: return QStringLiteral("The data area passed to a system call is too small.");
    case AdapterErrorNotFound: return QStringLiteral("Element not found.");
    default: return QString::number(ACode);
    }
}

QString TSimulatedNetworkAdapters::AdapterName(const QString& AGuid) { return QStringLiteral("\\Device\\TCPIP_") + AGuid; }

QString TSimulatedNetworkAdapters::LinkName(const QString& AGuid) { return QStringLiteral("\\Device\\NPF_") + AGuid; }

TSimulatedNetworkAdapters::TEntry* TSimulatedNetworkAdapters::FindLocked(const QString& AGuid)
{
    const auto found = std::find_if(FAdapters.begin(), FAdapters.end(), [&](const TEntry& AEntry) { return AEntry.Adapter.Guid == AGuid; });
    return found == FAdapters.end() ? nullptr : &*found;
}

std::uint32_t TSimulatedNetworkAdapters::AddAdapter(const TSimulatedNetworkAdapter& AAdapter)
{
    const std::lock_guard<std::mutex> lock(FLock);
    if (TEntry* existing = FindLocked(AAdapter.Guid)) {
        existing->Adapter = AAdapter;
        return existing->Index;
    }
    FAdapters.push_back({FNextIndex, AAdapter});
    return FNextIndex++;
}

void TSimulatedNetworkAdapters::RemoveAdapter(const QString& AGuid)
{
    const std::lock_guard<std::mutex> lock(FLock);
    FAdapters.erase(std::remove_if(FAdapters.begin(), FAdapters.end(), [&](const TEntry& AEntry) { return AEntry.Adapter.Guid == AGuid; }),
                    FAdapters.end());
}

void TSimulatedNetworkAdapters::Clear()
{
    const std::lock_guard<std::mutex> lock(FLock);
    FAdapters.clear();
    FMapError = 0;
}

bool TSimulatedNetworkAdapters::SetOperStatus(const QString& AGuid, std::uint32_t AStatus)
{
    const std::lock_guard<std::mutex> lock(FLock);
    TEntry* entry = FindLocked(AGuid);
    if (entry == nullptr)
        return false;
    entry->Adapter.OperStatus = AStatus;
    return true;
}

void TSimulatedNetworkAdapters::SetMapError(std::uint32_t ACode)
{
    const std::lock_guard<std::mutex> lock(FLock);
    FMapError = ACode;
}

void TSimulatedNetworkAdapters::SetRowUnanswered(const QString& AGuid, bool AUnanswered)
{
    const std::lock_guard<std::mutex> lock(FLock);
    if (TEntry* entry = FindLocked(AGuid))
        entry->RowUnanswered = AUnanswered;
}

std::uint32_t TSimulatedNetworkAdapters::GetInterfaceInfo(std::uint32_t& ABufferSize, std::vector<TNetworkAdapterMapEntry>& AEntries)
{
    const std::lock_guard<std::mutex> lock(FLock);
    if (FMapError != 0)
        return FMapError;
    const std::uint32_t needed = AdapterMapHeaderSize + static_cast<std::uint32_t>(FAdapters.size()) * AdapterMapEntrySize;
    if (ABufferSize < needed) {
        ABufferSize = needed;
        return AdapterErrorInsufficientBuffer;
    }
    AEntries.clear();
    for (const TEntry& entry : FAdapters)
        AEntries.push_back({entry.Index, AdapterName(entry.Adapter.Guid).left(static_cast<int>(AdapterMapNameLength))});
    return AdapterErrorNone;
}

std::uint32_t TSimulatedNetworkAdapters::GetIfEntry(std::uint32_t AIndex, TNetworkAdapterRow& ARow)
{
    const std::lock_guard<std::mutex> lock(FLock);
    const auto found = std::find_if(FAdapters.begin(), FAdapters.end(), [&](const TEntry& AEntry) { return AEntry.Index == AIndex; });
    if (found == FAdapters.end() || found->RowUnanswered)
        return AdapterErrorNotFound;
    ARow.Index = found->Index;
    ARow.Type = found->Adapter.Type;
    ARow.PhysicalMedium = found->Adapter.PhysicalMedium;
    ARow.ConnectorPresent = found->Adapter.ConnectorPresent;
    ARow.OperStatus = found->Adapter.OperStatus;
    ARow.Description = found->Adapter.Description.left(256);
    return AdapterErrorNone;
}

namespace {

std::atomic<TNetworkAdapters*> GReplacedAdapters{nullptr};

} // namespace

TSimulatedNetworkAdapters& StationNetworkAdapters()
{
    static TSimulatedNetworkAdapters adapters;
    return adapters;
}

TNetworkAdapters& NetworkAdapters()
{
    if (TNetworkAdapters* replaced = GReplacedAdapters.load())
        return *replaced;
    return StationNetworkAdapters();
}

void SetNetworkAdapters(TNetworkAdapters* AAdapters) { GReplacedAdapters.store(AAdapters); }

TScopedNetworkAdapters::TScopedNetworkAdapters(TNetworkAdapters& AAdapters) : FPrevious(GReplacedAdapters.exchange(&AAdapters)) {}

TScopedNetworkAdapters::~TScopedNetworkAdapters() { GReplacedAdapters.store(FPrevious); }

} // namespace velmora::platform::network
