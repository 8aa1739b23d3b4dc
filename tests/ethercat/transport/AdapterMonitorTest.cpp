// The adapter monitor over a scripted adapter set: link changes become open and close events on
// the main thread, the first poll and the program's own port changes give none, foreign adapter
// types are never reported, failed queries are raised and the thread survives them; and the link
// names of the transport.
#include "ethercat/transport/EthercatAdapterLinks.h"
#include "ethercat/transport/KVECATNotification.h"

#include "core/threads/MainThreadDispatcher.h"
#include "core/threads/MainThreadServices.h"
#include "platform/network/NetworkAdapters.h"

#include <QStringList>

#include <gtest/gtest.h>

#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace velmora::ethercat::transport::transporttests {

namespace net = platform::network;

namespace {

const QString WiredGuid = QStringLiteral("{7D1B2C55-0000-4A11-9E2F-00000000E0C1}");
// A link name is the adapter GUID behind the \Device\NPF_ prefix. The events and UpdatePortStatus
// use this form, while the simulated adapters are addressed by the bare GUID.
const QString WiredLink = QStringLiteral("\\Device\\NPF_{7D1B2C55-0000-4A11-9E2F-00000000E0C1}");

// Drives the monitor by hand: a poll runs on the test thread, and the manual dispatcher delivers
// the resulting events only when pumped, so each step is repeatable.
class AdapterMonitorTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        FServices = std::make_unique<core::TMainThreadServices>(&FDispatcher);
        FWired = FAdapters.AddAdapter({WiredGuid, "Wired", net::AdapterTypeEthernet});
        FAdapters.AddAdapter({QStringLiteral("{WLAN}"), "Wireless", net::AdapterTypeWireless});
        FMonitor = std::make_unique<TKVECATNotification>(&FAdapters);
        FMonitor->OnOpenEvent = [this](core::TEventSender ASender, const QString& ALink) {
            EXPECT_EQ(ASender, FMonitor.get());
            FEvents << QStringLiteral("open ") + ALink;
        };
        FMonitor->OnCloseEvent = [this](core::TEventSender, const QString& ALink) { FEvents << QStringLiteral("close ") + ALink; };
    }
    // The monitor goes first so that it can queue nothing more. The pump then runs what is still
    // waiting while the services and the event list exist, and only after that are the services
    // released.
    void TearDown() override
    {
        FMonitor.reset();
        FDispatcher.Pump();
        FServices.reset();
    }
    // One poll with the wired link at AStatus (the wireless one follows it too); the events it gave.
    QStringList Poll(std::uint32_t AStatus)
    {
        FAdapters.SetOperStatus(WiredGuid, AStatus);
        // The wireless adapter gets the same status changes, so a missing type filter would show
        // up as a second event in each expected list.
        FAdapters.SetOperStatus(QStringLiteral("{WLAN}"), AStatus);
        FMonitor->PollAdapters();
        // Events are queued for the main thread, so without this pump FEvents would stay empty
        // after the poll.
        FDispatcher.Pump();
        // The list is copied and cleared, so a poll returns only its own events.
        QStringList events = FEvents;
        FEvents.clear();
        return events;
    }

    core::TManualDispatcher FDispatcher;
    std::unique_ptr<core::TMainThreadServices> FServices;
    // Declared before the monitor, which keeps a pointer to it, and therefore destroyed after it.
    net::TSimulatedNetworkAdapters FAdapters;
    std::uint32_t FWired = 0;
    std::unique_ptr<TKVECATNotification> FMonitor;
    QStringList FEvents;
};

} // namespace

// Status 5 opens and 0 closes; 2 and 3 give no event but replace the remembered status. That is
// why 5, 2, 0 still gives a close at the end and 0, 3, 5 an open.
TEST_F(AdapterMonitorTest, LinkChangesOfEthernetAdaptersBecomeEventsAfterTheFirstPoll)
{
    // The first poll only records what it finds, so a link that is already up is not announced.
    EXPECT_TRUE(Poll(5).isEmpty()); // the state found at the start
    EXPECT_EQ(Poll(0), QStringList{QStringLiteral("close ") + WiredLink});
    EXPECT_TRUE(Poll(0).isEmpty());
    EXPECT_EQ(Poll(5), QStringList{QStringLiteral("open ") + WiredLink});
    EXPECT_TRUE(Poll(2).isEmpty()); // disconnected: no event, but remembered
    EXPECT_EQ(Poll(0), QStringList{QStringLiteral("close ") + WiredLink});
    EXPECT_TRUE(Poll(3).isEmpty());
    EXPECT_EQ(Poll(5), QStringList{QStringLiteral("open ") + WiredLink});
}

TEST_F(AdapterMonitorTest, ThePortsOwnChangesAreNotReportedAgain)
{
    // The record starts as down. UpdatePortStatus then sets it to open, so the poll that finds
    // status 5 sees no change and reports nothing.
    EXPECT_TRUE(Poll(0).isEmpty());
    // The link comes up and the interface opens the port itself before the monitor looks.
    FMonitor->UpdatePortStatus(WiredLink, true);
    EXPECT_TRUE(Poll(5).isEmpty());
    // The interface closes the port while the link stays up: the next poll reopens it.
    FMonitor->UpdatePortStatus(WiredLink, false);
    // The status was 5 before and still is. The open event comes only from the record having been
    // set to closed, so UpdatePortStatus has to be called for each port change the program makes
    // itself.
    EXPECT_EQ(Poll(5), QStringList{QStringLiteral("open ") + WiredLink});
    // A link name the monitor does not know changes nothing.
    FMonitor->UpdatePortStatus(QStringLiteral("\\Device\\NPF_{other}"), false);
    EXPECT_TRUE(Poll(5).isEmpty());
}

TEST_F(AdapterMonitorTest, AFailedMapIsRaisedAndAnUnreadableRowKeepsItsRecord)
{
    EXPECT_TRUE(Poll(5).isEmpty());
    FAdapters.SetRowUnanswered(WiredGuid);
    // The link is down by now, but its row cannot be read, so the record stays at 5. Once the row
    // answers again, the same 0 counts as a change and the close arrives late instead of being
    // lost.
    EXPECT_TRUE(Poll(0).isEmpty());
    FAdapters.SetRowUnanswered(WiredGuid, false);
    EXPECT_EQ(Poll(0), QStringList{QStringLiteral("close ") + WiredLink});

    FAdapters.SetMapError(net::AdapterErrorNotSupported);
    // PollAdapters lets the failure of the map out as an exception when called directly; the
    // polling thread handles it itself.
    try {
        FMonitor->PollAdapters();
        ADD_FAILURE() << "no exception";
    } catch (const EMAROECATNotification& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("IP Helper API (GetInterfaceInfo) error: The request is not supported."));
        EXPECT_EQ(e.FErrorCode, 50);
    }
    // The records stay, adapters gone from the map included.
    FAdapters.SetMapError(0);
    FAdapters.RemoveAdapter(WiredGuid);
    EXPECT_TRUE(Poll(5).isEmpty());
    // Both records are still there after the wired adapter left the map, and its absence gave no
    // close event.
    EXPECT_EQ(FMonitor->Interfaces().size(), 2u);
}

TEST_F(AdapterMonitorTest, TheMapBufferGrowsToWhatTheSystemAsksFor)
{
    for (int i = 0; i < 60; ++i)
        FAdapters.AddAdapter({QStringLiteral("{extra-%1}").arg(i), "Extra", net::AdapterTypeEthernet});
    FMonitor->PollAdapters();
    // Sixty added adapters plus the wired and the wireless one of the fixture.
    EXPECT_EQ(FMonitor->Interfaces().size(), 62u);
}

TEST_F(AdapterMonitorTest, TheThreadPollsUntilStoppedAndSurvivesFailedPolls)
{
    // The link must be up before the thread starts, because its first poll takes the status as the
    // starting point.
    FAdapters.SetLinkUp(WiredGuid, true);
    FMonitor->StartMonitor();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // The link may drop only after a poll has succeeded. If the first poll already found it down,
    // that would be the starting state and no close event would follow. The one deadline of ten
    // seconds bounds all the waits of this test together.
    while (!FMonitor->MonitorOK() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_TRUE(FMonitor->MonitorOK());
    FAdapters.SetLinkUp(WiredGuid, false);
    // The event is queued by the polling thread and runs here, on the test thread, so FEvents
    // needs no lock. The deadline in the condition keeps a missing event from blocking the test.
    FDispatcher.ServeUntil([&] { return !FEvents.isEmpty() || std::chrono::steady_clock::now() > deadline; });
    EXPECT_EQ(FEvents, QStringList{QStringLiteral("close ") + WiredLink});

    // A failed poll turns MonitorOK off without ending the thread. That it comes back on after the
    // error is cleared, with no new StartMonitor, shows the thread kept polling.
    FAdapters.SetMapError(net::AdapterErrorInvalidParameter);
    while (FMonitor->MonitorOK() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_FALSE(FMonitor->MonitorOK());
    FAdapters.SetMapError(0);
    while (!FMonitor->MonitorOK() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_TRUE(FMonitor->MonitorOK());
    FMonitor->StopMonitor();
    EXPECT_FALSE(FMonitor->IsMonitoring());
    EXPECT_FALSE(FMonitor->MonitorOK());
}

// The adapters as the polling thread sees them: the scheduling of the thread that asks for the map.
class SchedulingAdapters : public net::TNetworkAdapters {
public:
    std::uint32_t GetInterfaceInfo(std::uint32_t& ABufferSize, std::vector<net::TNetworkAdapterMapEntry>& AEntries) override
    {
        // Only the first request is recorded. Seen is set last, so a test that finds it true also
        // finds the policy and the nice value filled in.
        if (!Seen) {
            Policy = sched_getscheduler(0);
            // On Linux the nice value belongs to the thread, so the thread id is passed to ask for
            // the calling thread and not for the main one.
            Nice = getpriority(PRIO_PROCESS, static_cast<id_t>(::syscall(SYS_gettid)));
            Seen = true;
        }
        return Adapters.GetInterfaceInfo(ABufferSize, AEntries);
    }
    std::uint32_t GetIfEntry(std::uint32_t AIndex, net::TNetworkAdapterRow& ARow) override
    {
        return Adapters.GetIfEntry(AIndex, ARow);
    }
    net::TSimulatedNetworkAdapters Adapters;
    // Written on the polling thread and read on the test thread, hence atomic.
    std::atomic<bool> Seen{false};
    std::atomic<int> Policy{-1};
    std::atomic<int> Nice{0};
};

TEST(AdapterMonitorThread, PollsAtIdlePriorityAndLeavesTheStartingThreadAsItWas)
{
    core::TManualDispatcher dispatcher;
    core::TMainThreadServices services(&dispatcher);
    // No adapter is added: the request for the map alone is enough to record the scheduling.
    SchedulingAdapters adapters;
    const int ownPolicy = sched_getscheduler(0);
    {
        // The inner scope destroys the monitor before the dispatcher is pumped, while the adapters
        // it points to are still alive.
        TKVECATNotification monitor(&adapters);
        monitor.StartMonitor();
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!adapters.Seen && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        monitor.StopMonitor();
    }
    dispatcher.Pump();
    ASSERT_TRUE(adapters.Seen);
    // The idle class where the system grants it, else the lowest priority of the normal class.
    EXPECT_TRUE(adapters.Policy == SCHED_IDLE || adapters.Nice == 19) << adapters.Policy << " " << adapters.Nice;
    // The lowered priority has to be set for the polling thread alone; otherwise the thread that
    // called StartMonitor would have changed its policy too.
    EXPECT_EQ(sched_getscheduler(0), ownPolicy);
}

// Each rejected adapter fails on one property: no connector, the wireless type, or a physical
// medium of 8. An unspecified medium is accepted, as the USB adapter shows, and the names keep the
// order of the adapters.
TEST(EthercatAdapterLinks, OnlyWiredAdaptersWithAConnectorAreLinks)
{
    net::TSimulatedNetworkAdapters adapters;
    adapters.AddAdapter({WiredGuid, "Wired", net::AdapterTypeEthernet});
    net::TSimulatedNetworkAdapter virtualOne{QStringLiteral("{VIRT}"), "Virtual", net::AdapterTypeEthernet};
    virtualOne.ConnectorPresent = false;
    adapters.AddAdapter(virtualOne);
    adapters.AddAdapter({QStringLiteral("{WLAN}"), "Wireless", net::AdapterTypeWireless});
    net::TSimulatedNetworkAdapter otherMedium{QStringLiteral("{WWAN}"), "Mobile", net::AdapterTypeEthernet};
    otherMedium.PhysicalMedium = 8;
    adapters.AddAdapter(otherMedium);
    net::TSimulatedNetworkAdapter unspecified{QStringLiteral("{USB}"), "USB Ethernet", net::AdapterTypeEthernet};
    unspecified.PhysicalMedium = net::AdapterMediumUnspecified;
    adapters.AddAdapter(unspecified);
    EXPECT_EQ(GetAdapterLinkNames(adapters), (QStringList{WiredLink, QStringLiteral("\\Device\\NPF_{USB}")}));

    // An unreadable row drops only its own adapter. A failed map gives an empty list here, where
    // PollAdapters throws.
    adapters.SetRowUnanswered(WiredGuid);
    EXPECT_EQ(GetAdapterLinkNames(adapters), QStringList{QStringLiteral("\\Device\\NPF_{USB}")});
    adapters.SetMapError(net::AdapterErrorNotSupported);
    EXPECT_TRUE(GetAdapterLinkNames(adapters).isEmpty());
}

TEST(EthercatAdapterLinks, LinkAndAdapterNamesSwapTheDriverWordCaseSensitively)
{
    EXPECT_EQ(TKVECATNotification::AdapterNameToLinkName(QStringLiteral("\\Device\\TCPIP_{X}")), QStringLiteral("\\Device\\NPF_{X}"));
    EXPECT_EQ(TKVECATNotification::LinkNameToAdapterName(QStringLiteral("\\Device\\NPF_{X}")), QStringLiteral("\\Device\\TCPIP_{X}"));
    // The lower-case word is not recognised, so the name comes back unchanged and without an
    // error.
    EXPECT_EQ(TKVECATNotification::AdapterNameToLinkName(QStringLiteral("\\Device\\tcpip_{X}")), QStringLiteral("\\Device\\tcpip_{X}"));
}

} // namespace velmora::ethercat::transport::transporttests
