#include "ethercat/transport/KVECATNotification.h"

#include "core/runtime/Clock.h"
#include "platform/network/NetworkAdapters.h"

#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>

namespace velmora::ethercat::transport {

namespace {

constexpr std::int64_t ECATNotificationPollMs = 500;
// The monitor waits in short steps of the installed clock so that a stop is seen at once.
constexpr std::int64_t ECATNotificationWaitStepMs = 20;

// The calling thread in the idle scheduling class, so that polling never takes time from work;
// where the system refuses the class, the thread gets the lowest priority of the normal one.
void RunThisThreadAtIdlePriority()
{
    sched_param param{};
    param.sched_priority = 0;
    if (pthread_setschedparam(pthread_self(), SCHED_IDLE, &param) != 0)
        ::setpriority(PRIO_PROCESS, static_cast<id_t>(::syscall(SYS_gettid)), 19);
}

} // namespace

TInterface* TInterfaces::FindByName(const QString& AAdapterName) const
{
    const auto found = std::find_if(begin(), end(), [&](const std::unique_ptr<TInterface>& AItem) { return AItem->AdapterName == AAdapterName; });
    return found == end() ? nullptr : found->get();
}

EMAROECATNotification::EMAROECATNotification(const QString& AFuncName, std::int32_t AErrorCode)
    : core::Exception(QStringLiteral("IP Helper API (%1) error: %2")
                          .arg(AFuncName, platform::network::NetworkAdapterErrorText(static_cast<std::uint32_t>(AErrorCode)))),
      FFuncName(AFuncName),
      FErrorCode(AErrorCode)
{
}

TKVECATNotification::TKVECATNotification(platform::network::TNetworkAdapters* AAdapters) : FAdapters(AAdapters) {}

TKVECATNotification::~TKVECATNotification() { StopMonitor(); }

QString TKVECATNotification::AdapterNameToLinkName(const QString& AName)
{
    return QString(AName).replace(QStringLiteral("TCPIP"), QStringLiteral("NPF"), Qt::CaseSensitive);
}

QString TKVECATNotification::LinkNameToAdapterName(const QString& AName)
{
    return QString(AName).replace(QStringLiteral("NPF"), QStringLiteral("TCPIP"), Qt::CaseSensitive);
}

void TKVECATNotification::StartMonitor()
{
    if (FThread.joinable())
        return;
    {
        const std::lock_guard<std::mutex> lock(FStopLock);
        FStopping = false;
    }
    FThread = std::thread([this] { Run(); });
}

void TKVECATNotification::StopMonitor()
{
    if (!FThread.joinable())
        return;
    {
        const std::lock_guard<std::mutex> lock(FStopLock);
        FStopping = true;
    }
    FStopEvent.notify_all();
    FThread.join();
    FMonitorOK = false;
    FInterfaceInfoSize = 0;
}

void TKVECATNotification::Run()
{
    RunThisThreadAtIdlePriority();
    for (;;) {
        try {
            PollAdapters();
            FMonitorOK = true;
        } catch (...) {
            FMonitorOK = false;
        }
        const std::int64_t until = core::NowMs() + ECATNotificationPollMs;
        std::unique_lock<std::mutex> lock(FStopLock);
        while (!FStopping && core::NowMs() < until) {
            lock.unlock();
            core::SleepMs(std::min<std::int64_t>(ECATNotificationWaitStepMs, until - core::NowMs()));
            lock.lock();
        }
        if (FStopping)
            return;
    }
}

void TKVECATNotification::PollAdapters()
{
    platform::network::TNetworkAdapters& adapters = FAdapters != nullptr ? *FAdapters : platform::network::NetworkAdapters();
    // 1. the adapter map, its buffer grown once when the system asks for more
    FInterfaceInfoSize = std::max(FInterfaceInfoSize, platform::network::AdapterMapDefaultSize);
    std::vector<platform::network::TNetworkAdapterMapEntry> entries;
    std::uint32_t result = adapters.GetInterfaceInfo(FInterfaceInfoSize, entries);
    if (result == platform::network::AdapterErrorInsufficientBuffer)
        result = adapters.GetInterfaceInfo(FInterfaceInfoSize, entries);
    if (result != platform::network::AdapterErrorNone)
        throw EMAROECATNotification(QStringLiteral("GetInterfaceInfo"), static_cast<std::int32_t>(result));

    // 2. a record per map entry
    {
        const std::lock_guard<std::mutex> lock(FTimeSync);
        for (const platform::network::TNetworkAdapterMapEntry& entry : entries) {
            TInterface* record = FInterfaces.FindByName(entry.Name);
            if (record == nullptr) {
                FInterfaces.push_back(std::make_unique<TInterface>());
                record = FInterfaces.back().get();
                record->AdapterName = entry.Name;
            }
            record->AdapterIndex = entry.Index;
        }
    }
    // 3. the rows (asked outside the lock); a record whose row cannot be read keeps its values
    std::vector<std::pair<std::uint32_t, TInterface*>> records;
    {
        const std::lock_guard<std::mutex> lock(FTimeSync);
        for (const auto& item : FInterfaces)
            records.emplace_back(item->AdapterIndex, item.get());
    }
    std::vector<std::pair<TInterface*, platform::network::TNetworkAdapterRow>> rows;
    for (const auto& [index, record] : records) {
        platform::network::TNetworkAdapterRow row;
        if (adapters.GetIfEntry(index, row) == platform::network::AdapterErrorNone)
            rows.emplace_back(record, row);
    }
    const std::lock_guard<std::mutex> lock(FTimeSync);
    for (const auto& [record, row] : rows) {
        record->Status = row.OperStatus;
        if (record->Description != row.Description)
            record->Description = row.Description;
        record->IType = row.Type;
    }
    // 4. the comparison
    CheckStatusChangesLocked();
}

void TKVECATNotification::CheckForExternalStatusChange()
{
    const std::lock_guard<std::mutex> lock(FTimeSync);
    CheckForExternalStatusChangeLocked();
}

void TKVECATNotification::CheckForExternalStatusChangeLocked()
{
    for (const auto& record : FInterfaces)
        if (record->ExternalStatus != ECATNotificationNoExternalStatus) {
            record->OldStatus = record->ExternalStatus;
            record->ExternalStatus = ECATNotificationNoExternalStatus;
        }
}

void TKVECATNotification::CheckStatusChangesLocked()
{
    CheckForExternalStatusChangeLocked();
    core::TWMEventSync* queue = core::WMEventSyncInstance();
    for (const auto& item : FInterfaces) {
        TInterface* record = item.get();
        if (record->IType != platform::network::AdapterTypeEthernet)
            continue;
        if (record->FirstCheck) {
            record->OldStatus = record->Status;
            record->FirstCheck = false;
            continue;
        }
        if (record->Status == record->OldStatus)
            continue;
        const QString link = AdapterNameToLinkName(record->AdapterName);
        if (queue != nullptr) {
            if (record->Status == platform::network::AdapterStatusOperational)
                queue->AddEvent(core::TNotifyStrEvent(this, &TKVECATNotification::DoOpenEvent, FGuard), record, link);
            else if (record->Status == platform::network::AdapterStatusNonOperational)
                queue->AddEvent(core::TNotifyStrEvent(this, &TKVECATNotification::DoCloseEvent, FGuard), record, link);
        }
        record->OldStatus = record->Status;
    }
}

void TKVECATNotification::UpdatePortStatus(const QString& ANIC, bool AConnected)
{
    const std::lock_guard<std::mutex> lock(FTimeSync);
    if (TInterface* record = FInterfaces.FindByName(LinkNameToAdapterName(ANIC)))
        record->ExternalStatus = AConnected ? platform::network::AdapterStatusOperational : platform::network::AdapterStatusNonOperational;
}

std::vector<TInterface> TKVECATNotification::Interfaces() const
{
    const std::lock_guard<std::mutex> lock(FTimeSync);
    std::vector<TInterface> copy;
    for (const auto& record : FInterfaces)
        copy.push_back(*record);
    return copy;
}

void TKVECATNotification::DoOpenEvent(core::TEventSender, const QString& ALinkName)
{
    if (OnOpenEvent)
        OnOpenEvent(this, ALinkName);
}

void TKVECATNotification::DoCloseEvent(core::TEventSender, const QString& ALinkName)
{
    if (OnCloseEvent)
        OnCloseEvent(this, ALinkName);
}

} // namespace velmora::ethercat::transport
