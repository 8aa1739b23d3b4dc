// The network-adapter monitor of the EtherCAT transport: polls the computer's adapters every
// 500 ms on a thread of its own and reports each change of an Ethernet adapter's operational
// state as an open (status 5) or close (status 0) event with the adapter's link name, on the main
// thread. The interface tells the monitor when it opened or closed a port by itself
// (UpdatePortStatus) so that the change is not reported again.
// Threads: polls on the monitor thread; events on the main thread (the main-thread event queue);
// UpdatePortStatus on any thread. The adapter list and the externally reported states are guarded
// by one lock; the other record fields are written by the poll only.
#pragma once

#include "core/runtime/Exception.h"
#include "core/threads/WMEventSync.h"

#include <QByteArray>
#include <QString>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace velmora::platform::network {
class TNetworkAdapters;
}

namespace velmora::ethercat::transport {

// An open or close handler: the monitor as sender and the adapter's link name.
using TECATNotEvent = std::function<void(core::TEventSender ASender, const QString& ALinkName)>;

constexpr std::uint32_t ECATNotificationNoExternalStatus = 9999;

// One adapter seen by the monitor.
struct TInterface {
    std::uint32_t AdapterIndex = 0;
    QString AdapterName;
    std::uint32_t Status = 0;
    QByteArray Description;
    std::uint32_t IType = 0;
    bool FirstCheck = true;
    std::uint32_t OldStatus = 0;
    std::uint32_t ExternalStatus = ECATNotificationNoExternalStatus;
};

// Every adapter seen since the monitor was made (never shrinks).
class TInterfaces : public std::vector<std::unique_ptr<TInterface>> {
public:
    // Exact, case-sensitive; nullptr when absent.
    TInterface* FindByName(const QString& AAdapterName) const;
};

// A failed adapter query: "IP Helper API (<function>) error: <text>".
class EMAROECATNotification : public core::Exception {
public:
    EMAROECATNotification(const QString& AFuncName, std::int32_t AErrorCode);
    QString FFuncName;
    std::int32_t FErrorCode;
};

class TKVECATNotification {
public:
    // AAdapters is not owned; nullptr: the process-wide adapters.
    explicit TKVECATNotification(platform::network::TNetworkAdapters* AAdapters = nullptr);
    ~TKVECATNotification();
    TKVECATNotification(const TKVECATNotification&) = delete;
    TKVECATNotification& operator=(const TKVECATNotification&) = delete;

    void StartMonitor();
    void StopMonitor();
    bool MonitorOK() const { return FMonitorOK; }
    bool IsMonitoring() const { return FThread.joinable(); }

    void UpdatePortStatus(const QString& ANIC, bool AConnected);
    void CheckForExternalStatusChange();
    // One poll: the adapter map, the rows, the comparison. Raises EMAROECATNotification when the
    // map cannot be read. The thread's loop calls it; tests call it directly.
    void PollAdapters();

    static QString AdapterNameToLinkName(const QString& AName);
    static QString LinkNameToAdapterName(const QString& AName);

    // A copy of the records (for display and tests).
    std::vector<TInterface> Interfaces() const;

    TECATNotEvent OnOpenEvent;
    TECATNotEvent OnCloseEvent;

private:
    void Run();
    void CheckForExternalStatusChangeLocked();
    void CheckStatusChangesLocked();
    void DoOpenEvent(core::TEventSender ASender, const QString& ALinkName);
    void DoCloseEvent(core::TEventSender ASender, const QString& ALinkName);

    platform::network::TNetworkAdapters* FAdapters;
    TInterfaces FInterfaces;
    std::atomic<bool> FMonitorOK{false};
    std::uint32_t FInterfaceInfoSize = 0;
    mutable std::mutex FTimeSync;
    std::mutex FStopLock;
    std::condition_variable FStopEvent;
    bool FStopping = false;
    std::thread FThread;
    core::TLifeGuard FGuard;
};

} // namespace velmora::ethercat::transport
