// The transport-independent device layer with a small in-memory transport: ports and slaves, the
// look-ups, the named mutexes and the lock order, parallel initiation, duplicates, and the connect
// of one link with its events and main-thread rule.
#include "devices/layer/KVDaqInterface.h"

#include "core/runtime/Exception.h"
#include "devices/KVDaqConst.h"
#include "core/xml/XMLSetupUnit.h"
#include "devices/layer/DeviceLayerStation.h"
#include "support/QtPrinters.h"

#include <gtest/gtest.h>

#include <set>

namespace velmora::devices {
namespace {

// Initiates by waiting until every slave of the port has started (bounded), so that a serial
// initiation shows as a wait.
struct TInitiateLog {
    // Guards the fields below, which the initiating threads change at the same time.
    std::mutex Lock;
    std::condition_variable Changed;
    int Started = 0;
    // The number of slaves that must have started before any of them may go on; the test sets it
    // to the number of slaves it initiates.
    int Expected = 0;
    int MaxRunning = 0;
    std::set<std::thread::id> Threads;
};

class TTestSlave : public TKVDaqInterfaceSlave {
public:
    using TKVDaqInterfaceSlave::TKVDaqInterfaceSlave;
    // Reports its start and then waits for the others. With Expected at 3, the first two slaves to
    // arrive are held until the third has started, which can happen in time only if each has a
    // thread of its own.
    void Initiate() override
    {
        // Without a log the slave returns at once, so the other tests are not slowed down.
        if (!Log)
            return;
        std::unique_lock<std::mutex> lock(Log->Lock);
        Log->Threads.insert(std::this_thread::get_id());
        Log->MaxRunning = std::max(Log->MaxRunning, ++Log->Started);
        Log->Changed.notify_all();
        // The wait gives up the lock, which lets the other slaves enter and count themselves. The
        // limit of 5 seconds keeps a serial initiation from hanging for good.
        Log->Changed.wait_for(lock, std::chrono::seconds(5), [this]() { return Log->Started >= Log->Expected; });
    }
    // Not owned. The log lives in the test and has to outlast each Initiate that uses it.
    TInitiateLog* Log = nullptr;
};

class TTestPort : public TKVDaqInterfacePort {
public:
    using TKVDaqInterfacePort::TKVDaqInterfacePort;
    // Each slave of this port is a TTestSlave, and the tests rely on that when they cast without a
    // check.
    std::unique_ptr<TKVDaqInterfaceSlave> CreateSlave() override { return std::make_unique<TTestSlave>(this); }
    // The base class does its part first; after that the port is marked open and its error code is
    // cleared, which the ready check and the empty error text later build on.
    void Connect() override
    {
        TKVDaqInterfacePort::Connect();
        FOpen = true;
        FErrorID = DaqResultOk;
    }
    // Only the open flag is reset here. The test below still reads the not-connected code after a
    // disconnect.
    void Disconnect() override
    {
        TKVDaqInterfacePort::Disconnect();
        FOpen = false;
    }
    bool Connected() override { return FOpen.load(); }
    ~TTestPort() override { FOpen = false; }

private:
    // Atomic, so that Connected can be asked on one thread while another opens or closes the port.
    std::atomic<bool> FOpen{false};
};

class TTestInterface : public TKVDaqInterface {
public:
    // The id is fixed, so two objects of this class have the same one. The settings test needs
    // that to find the interface again when it reads.
    TTestInterface() { FID = QUuid(QStringLiteral("{11111111-2222-3333-4444-555555555555}")); }
    TKVDaqInterfacePortClass GetInterfacePortClass() override { return TKVDaqInterfacePort::ClassOf<TTestPort>(); }
    // Presents Links as the result of an enumeration. The list is cleared first, so repeated scans
    // do not pile up entries.
    void ScanEnumList(TEnumList& AList) override
    {
        AList.Clear();
        for (const QString& link : Links)
            AList.AddEnumDevice(link, nullptr, false);
    }
    QStringList Links;
};

class DeviceLayerTest : public ::testing::Test {
protected:
    // The raw pointer is taken before the move, because the unique pointer is null afterwards. The
    // interface owns the port from then on.
    TKVDaqInterfacePort* AddPort(TTestInterface& AInterface, const QString& ALinkName)
    {
        auto port = AInterface.CreatePort(ALinkName, nullptr);
        TKVDaqInterfacePort* raw = port.get();
        AInterface.AddPort(std::move(port));
        return raw;
    }

    // The dispatcher is declared before the services that point to it, so it is created first and
    // destroyed last.
    core::TManualDispatcher FDispatcher;
    core::TMainThreadServices FServices{&FDispatcher};
};

TEST_F(DeviceLayerTest, ANewPortHasOneSlaveAndIsNotConnected)
{
    TTestInterface transport;
    TKVDaqInterfacePort* port = AddPort(transport, QStringLiteral("link"));
    ASSERT_EQ(port->SlaveCount(), 1);
    EXPECT_EQ(port->FirstSlave()->DeviceID(), 0);
    EXPECT_TRUE(port->FirstSlave()->DeviceSerialNumber().isEmpty());
    EXPECT_NE(port->FirstSlave()->FWUpdater(), nullptr);
    EXPECT_EQ(port->GetLastError(), DaqResultNotConnected);
    // The text is built from the error code, here 6, with a general wording behind it. Once the
    // port is connected the text is empty.
    EXPECT_EQ(port->GetLastErrStr(), QStringLiteral("Error(6)Unknown Error"));
    EXPECT_FALSE(port->IsReady());
    // The name joins the link name and the slave's index, so the first slave of "link" is
    // "link_0".
    EXPECT_EQ(port->FirstSlave()->SlaveLinkName(), QStringLiteral("link_0"));

    port->AddSlave(5, QStringLiteral("S1"), 1);
    port->AddSlave(6, QStringLiteral("S2"), 2);
    // Three slaves are present at this point. Clearing leaves one and not none, so FirstSlave can
    // be used afterwards.
    port->ClearSlaves();
    EXPECT_EQ(port->SlaveCount(), 1);

    // Connected and back: the error code follows.
    port->Connect();
    EXPECT_TRUE(port->IsReady());
    EXPECT_EQ(port->GetLastErrStr(), QString());
    port->Disconnect();
    EXPECT_EQ(port->GetLastError(), DaqResultNotConnected);
}

TEST_F(DeviceLayerTest, PortAndSerialLookUpsIgnoreCaseTheEnumerationListDoesNot)
{
    TTestInterface transport;
    AddPort(transport, QStringLiteral("Link-A"));
    TKVDaqInterfacePort* second = AddPort(transport, QStringLiteral("Link-B"));
    // Port numbers count from 0 in the order of adding.
    EXPECT_EQ(second->PortNo(), 1);
    // The letter case differs from the search text below on purpose. A search that finds nothing
    // returns null, for links and for serial numbers alike.
    second->FirstSlave()->SetDeviceSerialNumber(QStringLiteral("D00ab"));
    EXPECT_EQ(transport.FindPortByLinkName(QStringLiteral("link-b")), second);
    EXPECT_EQ(transport.FindPortByLinkName(QStringLiteral("Link-C")), nullptr);
    EXPECT_EQ(transport.FindSlaveBySN(QStringLiteral("D00AB")), second->FirstSlave());
    EXPECT_EQ(transport.FindSlaveBySN(QStringLiteral("D00AC")), nullptr);

    // The same link name in another letter case is a different entry here, unlike in the port
    // look-up above.
    TEnumList list(etScan);
    list.AddEnumDevice(QStringLiteral("Link-A"), nullptr, false);
    EXPECT_TRUE(list.ContainsLinkName(QStringLiteral("Link-A")));
    EXPECT_FALSE(list.ContainsLinkName(QStringLiteral("link-a")));
}

TEST_F(DeviceLayerTest, LongNamesAndVisibility)
{
    TTestInterface transport;
    TKVDaqInterfacePort* port = AddPort(transport, QStringLiteral("link"));
    TKVDaqInterfaceSlave* slave = port->FirstSlave();
    struct TCase {
        const char* Name;
        const char* Serial;
        std::int32_t Id;
        const char* Expected;
    };
    // The name decides first. Without one, the id is shown and the serial number is ignored; with
    // a name, the serial number follows in brackets unless it is empty.
    const TCase cases[] = {
        {"Device", "123", 7, "Device(123)"},
        {"Device", "", 7, "Device"},
        {"", "123", 7, "ID(7)"},
    };
    for (const TCase& c : cases) {
        slave->SetDeviceName(QString::fromLatin1(c.Name));
        slave->SetDeviceSerialNumber(QString::fromLatin1(c.Serial));
        slave->SetDeviceID(c.Id);
        EXPECT_EQ(slave->DeviceLongName(), QString::fromLatin1(c.Expected));
    }

    TKVDaqInterfaceSlave* secondary = port->AddSlave(9, QStringLiteral("X"), 1);
    EXPECT_TRUE(slave->Visible());
    secondary->SetBaseInterfaceSlave(slave);
    // A secondary is hidden because its base already stands for the device. A slave without a base
    // set gives itself as base, so callers never have to handle null.
    EXPECT_FALSE(secondary->Visible());
    EXPECT_EQ(secondary->BaseInterfaceSlave(), slave);
    EXPECT_EQ(slave->BaseInterfaceSlave(), slave);
    // The pairing is undone first. Otherwise the secondary would be hidden anyway and would say
    // nothing about the disabled port.
    secondary->SetBaseInterfaceSlave(nullptr);
    port->SetDisabled(true);
    EXPECT_FALSE(slave->Visible());
    EXPECT_FALSE(secondary->Visible());
}

TEST_F(DeviceLayerTest, PortMutexNamesDropDashesBackslashesAndBraces)
{
    // The literal stands for a path starting with two backslashes, a question mark and another
    // backslash. Of that start only the question mark is left, "a-b" becomes "ab", and the braces
    // and dashes around the last part go, while # and & stay.
    const QString link = QStringLiteral("\\\\?\\usb#vid_1234&pid_1002#a-b#{9fc19cc8-c7ba-4faf}");
    const QString expected = QStringLiteral("TKVDaqInterfacePort_PortSync_?usb#vid_1234&pid_1002#ab#9fc19cc8c7ba4faf");
    EXPECT_EQ(PortSyncMutexName(link), expected);
    TTestInterface transport;
    TKVDaqInterfacePort* port = AddPort(transport, link);
    EXPECT_EQ(port->SyncPort().Name(), expected);
    // The port's mutexes share one stem and differ in the ending. Without the ending they would be
    // one and the same named mutex.
    EXPECT_EQ(port->SyncConnectAndInitiate().Name(), expected + QStringLiteral("_ConnectAndInitiate"));
    EXPECT_EQ(port->OnSendDataSync().Name(), expected + QStringLiteral("_OnSendData"));
    TKVDaqInterfaceList list;
    EXPECT_EQ(list.SyncScan().Name(), QStringLiteral("TKVDaqInterfaceListScanSync"));
}

TEST_F(DeviceLayerTest, EnterAndLeaveInSyncPortGiveBackEveryLockTheyTook)
{
    TTestInterface transport;
    TKVDaqInterfacePort* port = AddPort(transport, QStringLiteral("link"));
    port->AddSlave(1, QStringLiteral("A"), 1);
    // Takes the port mutex three times on this thread: once for each of the two slaves and once
    // for the port itself.
    port->EnterInSyncPort();
    // The base slaves' command mutex is the port mutex: once per slave and once for the port.
    EXPECT_EQ(port->SyncPort().HeldByCurrentThread(), 3);
    EXPECT_EQ(port->Slaves(1)->InSyncCnt(), 1);
    // A slave added while the port is held is skipped when it is given back.
    port->AddSlave(2, QStringLiteral("B"), 2);
    port->LeaveInSyncPort();
    EXPECT_EQ(port->SyncPort().HeldByCurrentThread(), 0);
    for (int i = 0; i < port->SlaveCount(); ++i)
        EXPECT_EQ(port->Slaves(i)->InSyncCnt(), 0);
    // Another thread can take the port now.
    std::thread other([port]() {
        port->SyncPort().lock();
        port->SyncPort().unlock();
    });
    other.join();
}

TEST_F(DeviceLayerTest, SeveralSlavesInitiateInParallelOneOnTheCallingThread)
{
    TTestInterface transport;
    TKVDaqInterfacePort* port = AddPort(transport, QStringLiteral("link"));
    port->Connect();
    TInitiateLog single;
    // With a single slave expected the wait ends at once, and the work is done on the calling
    // thread without starting another.
    single.Expected = 1;
    static_cast<TTestSlave*>(port->FirstSlave())->Log = &single;
    port->Initiate();
    EXPECT_EQ(single.Threads, std::set<std::thread::id>{std::this_thread::get_id()});

    TInitiateLog three;
    three.Expected = 3;
    for (int i = 0; i < 3; ++i) {
        if (i > 0)
            port->AddSlave(i, QString(), i);
        // Every slave gets the new log, including the first, which still points to the one used
        // before.
        static_cast<TTestSlave*>(port->Slaves(i))->Log = &three;
    }
    port->Initiate();
    // The log is read without its lock, which is fine only because the initiating threads have
    // finished when Initiate returns.
    EXPECT_EQ(three.Started, 3);
    EXPECT_EQ(three.MaxRunning, 3);
    EXPECT_EQ(three.Threads.size(), 3u);
    // With several slaves the calling thread initiates none itself, so three slaves mean three
    // other threads.
    EXPECT_EQ(three.Threads.count(std::this_thread::get_id()), 0u);
}

TEST_F(DeviceLayerTest, APortWithASerialNumberAlreadyListedIsDisabled)
{
    TKVDaqInterfaceList list;
    auto owned = std::make_unique<TTestInterface>();
    // The reference is taken before ownership moves to the list. The object stays where it is, so
    // the reference remains good as long as the list lives.
    TTestInterface& transport = *owned;
    list.AddKVDaqInterface(std::move(owned));
    TKVDaqInterfacePort* listed = AddPort(transport, QStringLiteral("a"));
    listed->FirstSlave()->SetDeviceSerialNumber(QStringLiteral("SN1"));
    TKVDaqInterfacePort* empty = AddPort(transport, QStringLiteral("b"));

    // The new port is compared while it is not yet part of the interface, and only the new one is
    // disabled; the port listed first keeps working.
    auto fresh = transport.CreatePort(QStringLiteral("c"), nullptr);
    fresh->FirstSlave()->SetDeviceSerialNumber(QStringLiteral("sn1"));
    list.DisableDoubleInterface(fresh.get()); // letter case counts here
    EXPECT_FALSE(fresh->Disabled());
    fresh->FirstSlave()->SetDeviceSerialNumber(QStringLiteral("SN1"));
    list.DisableDoubleInterface(fresh.get());
    EXPECT_TRUE(fresh->Disabled());
    // Empty serial numbers are never duplicates; a port is no duplicate of itself.
    auto blank = transport.CreatePort(QStringLiteral("d"), nullptr);
    list.DisableDoubleInterface(blank.get());
    list.DisableDoubleInterface(listed);
    EXPECT_FALSE(blank->Disabled());
    EXPECT_FALSE(listed->Disabled());
    EXPECT_FALSE(empty->Disabled());
}

TEST_F(DeviceLayerTest, ASynchronousConnectByLinkNameFiresItsEventsInOrder)
{
    TTestInterface transport;
    transport.Links = QStringList({QStringLiteral("Dev-1")});
    std::vector<TKVDaqInterfaceEventType> events;
    transport.SetOnInterfaceEvent([&](TKVDaqInterface*, TKVDaqInterfaceSlave*, TKVDaqInterfaceEventType AType,
                                      std::uint32_t&) { events.push_back(AType); });
    // The link is enumerated as "Dev-1" and asked for as "dev-1", so letter case does not matter
    // here. The call returns only when the port is connected.
    transport.ConnectPortByLinkName(QStringLiteral("dev-1"), false);
    EXPECT_EQ(events, std::vector<TKVDaqInterfaceEventType>(
                          {ie_detect_new_devices, ie_start_connecting, ie_connect_port, ie_stop_connecting}));
    ASSERT_EQ(transport.PortCount(), 1);
    EXPECT_TRUE(transport.InterfacePorts(0)->IsReady());
    // Nothing may be left running after a connect that was not made in the background.
    EXPECT_EQ(transport.ConnectingThreadCount(), 0);

    // A link the enumeration no longer has connects nothing.
    events.clear();
    // The enumeration still runs and reports itself, but without a match the connecting events
    // stay away altogether, the start and stop events included.
    transport.ConnectPortByLinkName(QStringLiteral("Dev-2"), false);
    EXPECT_EQ(events, std::vector<TKVDaqInterfaceEventType>({ie_detect_new_devices}));

    events.clear();
    // Null is returned although a port was found and disconnected, so the result cannot be used to
    // tell whether the link existed. The port stays listed and is merely closed.
    EXPECT_EQ(transport.DisconnectPortByLinkName(QStringLiteral("DEV-1")), nullptr);
    EXPECT_EQ(events, std::vector<TKVDaqInterfaceEventType>({ie_disconnect_port}));
    EXPECT_EQ(transport.PortCount(), 1);
    EXPECT_FALSE(transport.InterfacePorts(0)->Connected());

    // The connection operations belong to the main thread.
    bool refused = false;
    std::thread worker([&]() {
        // The exception has to be caught inside the thread, since one that leaves a thread
        // function ends the whole program. The flag is read after the join, so it needs no lock.
        try {
            transport.ConnectPortByLinkName(QStringLiteral("Dev-1"), false);
        } catch (const core::EAssertionFailed&) {
            refused = true;
        }
    });
    worker.join();
    EXPECT_TRUE(refused);
}

TEST_F(DeviceLayerTest, AScanConnectsEveryLinkAndTheListPairsNothingWithoutSerialNumbers)
{
    TKVDaqInterfaceList list;
    auto owned = std::make_unique<TTestInterface>();
    TTestInterface& transport = *owned;
    transport.Links = QStringList({QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")});
    list.AddKVDaqInterface(std::move(owned));
    // When Scan returns, each of the three links has a port that is connected and no longer
    // connecting.
    list.Scan();
    ASSERT_EQ(transport.PortCount(), 3);
    for (int i = 0; i < 3; ++i) {
        EXPECT_TRUE(transport.InterfacePorts(i)->Connected());
        EXPECT_FALSE(transport.InterfacePorts(i)->Connecting());
        // All three serial numbers are empty. If empty numbers counted as equal, these ports would
        // be paired with each other.
        EXPECT_FALSE(transport.InterfacePorts(i)->FirstSlave()->HasSecondarySyncInterface());
    }
    // Set on the list, the switch is passed on to the interface it holds.
    list.SetDisableAutodetection(true);
    EXPECT_TRUE(transport.DisableAutodetection());
}

// A transport that takes ports by hand: each manual entry carries a note of its own in the
// settings, and an entry whose note says "broken" is not valid.
class TManualEntry : public TEnumDevice {
public:
    explicit TManualEntry(const QString& ALinkName) : TEnumDevice(ALinkName, nullptr, true) {}
    // Validity depends on the note, so it is known only after the note has been read from the
    // settings.
    bool GetIsValid() override { return Note != QStringLiteral("broken"); }
    // One method serves both directions: whether Note is stored or filled depends on the write
    // mode of ASetup. A missing value reads as an empty string.
    void UpdateXML(core::TXMLSetup& ASetup, core::TVzNode* ANode) override
    {
        ASetup.UpdateString(ANode, QStringLiteral("Note"), Note, QString());
    }
    QString Note;
};

class TManualInterface : public TTestInterface {
public:
    TManualInterface() { FSupportsManualEnumeration = true; }
    // The returned function captures this object and must not be used after the interface is gone.
    TEnumDeviceClass GetEnumValueClass() override
    {
        return [this](const QString& ALinkName) {
            auto entry = std::make_unique<TManualEntry>(ALinkName);
            // reading happens with the autodetection held off
            AutodetectionOffWhileReading = DisableAutodetection();
            return entry;
        };
    }
    // Goes past the Links of the parent class to the base implementation, which lists the manual
    // entries.
    void ScanEnumList(TEnumList& AList) override { TKVDaqInterface::ScanEnumList(AList); }
    bool AutodetectionOffWhileReading = false;
};

TEST_F(DeviceLayerTest, ManualPortsGoThroughTheSettingsOfTheInterfaceListAndBack)
{
    TKVDaqInterfaceList interfaces;
    interfaces.AddKVDaqInterface(std::make_unique<TManualInterface>());
    auto& manual = static_cast<TManualInterface&>(*interfaces.Items(0));
    for (const char* note : {"bench A", "broken", "bench C"})
        static_cast<TManualEntry*>(manual.AddManualEnumPort(nullptr))->Note = QString::fromLatin1(note);
    ASSERT_EQ(manual.ManualEnumList().Count(), 3);
    TEnumList scanned(etManual);
    manual.ScanEnumList(scanned);
    // The scan does not ask for validity, so the broken entry is listed as well.
    ASSERT_EQ(scanned.Count(), 3) << "a scan lists the manual ports";

    core::TXMLSetup writer;
    writer.CreateXmlDocument(QStringLiteral("Settings"), 1);
    writer.SetWrite(true);
    interfaces.UpdateXML(writer, writer.StartNode());
    QString xml;
    writer.SaveToString(xml, false);
    const QString interfaceId = manual.ID().toString(QUuid::WithBraces).toUpper();
    EXPECT_TRUE(xml.contains(QStringLiteral("<Interface ID=\"%1\">").arg(interfaceId))) << xml.toStdString();
    // Writing keeps the broken entry too; it is dropped only on reading.
    EXPECT_EQ(xml.count(QStringLiteral("<InterfacePort ID=")), 3) << xml.toStdString();
    EXPECT_TRUE(xml.contains(QStringLiteral("bench C"))) << xml.toStdString();

    // Read into a fresh list, with a port node without an ID among them: the broken entry and the
    // node without an ID are dropped, the others come back in order with their link names.
    xml.replace(QStringLiteral("</InterfacePorts>"), QStringLiteral("<InterfacePort><Note>x</Note></InterfacePort></InterfacePorts>"));
    TKVDaqInterfaceList again;
    again.AddKVDaqInterface(std::make_unique<TManualInterface>());
    auto& restored = static_cast<TManualInterface&>(*again.Items(0));
    // The saved interface node can be matched only if both objects have the same id.
    ASSERT_EQ(restored.ID(), manual.ID());
    core::TXMLSetup reader;
    ASSERT_TRUE(reader.LoadFromString(xml, false));
    reader.SetWrite(false);
    again.UpdateXML(reader, reader.StartNode());
    ASSERT_EQ(restored.ManualEnumList().Count(), 2);
    EXPECT_EQ(restored.ManualEnumList().Items(0)->LinkName(), manual.ManualEnumList().Items(0)->LinkName());
    EXPECT_EQ(static_cast<TManualEntry*>(restored.ManualEnumList().Items(0))->Note, QStringLiteral("bench A"));
    // The third entry moves up to index 1, because the broken one before it is dropped and leaves
    // no gap.
    EXPECT_EQ(restored.ManualEnumList().Items(1)->LinkName(), manual.ManualEnumList().Items(2)->LinkName());
    // The flag was recorded when an entry was created during reading; the check after it shows
    // that the switch was put back.
    EXPECT_TRUE(restored.AutodetectionOffWhileReading);
    EXPECT_FALSE(restored.DisableAutodetection()) << "restored after reading";
}

} // namespace
} // namespace velmora::devices

