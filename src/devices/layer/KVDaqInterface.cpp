// The device layer's interfaces, ports, slaves and interface list: the class rules, the lock
// order of a port, the connect and initiate threads, the full scan, the connect and disconnect of
// one link with its completion on the main thread, and the pairing and duplicate checks.
#include "devices/layer/KVDaqInterface.h"
#include "devices/layer/KVDaqEtherCATSlave.h"
#include "devices/layer/KVDaqEthercatMaster.h"

#include "core/ProgramFolder.h"
#include "core/runtime/Exception.h"
#include "core/threads/ThreadEx.h"
#include "core/xml/XMLSetupUnit.h"
#include "devices/ET1100Module.h"
#include "devices/KVDadezFpgaModule.h"
#include "devices/KVDadezFx2Module.h"
#include "devices/KVDadezMemoryModule.h"
#include "devices/KVDaqConst.h"
#include "devices/KVDaqUtils.h"
#include "devices/KVAmplBus.h"
#include "devices/layer/KVAmplModule.h"
#include "devices/KVDaqFWUpdater.h"
#include "devices/NetworkSettings.h"
#include "platform/system/NamedMutex.h"

#include <QDir>
#include <QVariant>

#include <algorithm>
#include <typeinfo>

namespace velmora::devices {

// Device links are opened in two ways that share the same port and thread classes. A full scan
// goes through the interface list: BeginScan frees the old ports, ScanPorts enumerates links and
// connects a new port for each on its own thread, and FinishScan lists them and then pairs slaves
// by serial number. A single link goes through ConnectPortByLinkName, whose thread and new port
// wait in FConnectingThreadList and FPendingPorts until FinishConnect lists or frees the port on
// the main thread. Ownership runs from list to interface to port to slave to module, while slaves
// borrow the mutexes of their port.
IEthercatMaster::~IEthercatMaster() = default;

IKVDaqEtherCATSlave::~IKVDaqEtherCATSlave() = default;

IKVDaqEtherCATSlave* AsEtherCATSlave(TKVDaqInterfaceSlave* ASlave)
{
    // The two classes are unrelated by inheritance, so only a run-time cross-cast can reach the
    // interface part of a slave object. The result points into that same slave and is valid only
    // as long as the slave; nobody frees it through this pointer.
    return dynamic_cast<IKVDaqEtherCATSlave*>(ASlave);
}

const IKVDaqEtherCATSlave* AsEtherCATSlave(const TKVDaqInterfaceSlave* ASlave)
{
    return dynamic_cast<const IKVDaqEtherCATSlave*>(ASlave);
}

std::uint16_t IEthercatMaster::ReadEEPROMDeviceSubType(std::int32_t) { return 0; }

void IEthercatMaster::WriteFanControlSettings(std::int32_t, std::uint8_t, std::int32_t) {}

std::int32_t IEthercatMaster::EthercatSendCommand(std::int32_t, const std::uint8_t*, std::int32_t, std::uint8_t*,
                                                  std::uint32_t& AMaxReplySize, std::int32_t)
{
    // AMaxReplySize enters as the buffer's capacity. It is cleared so that a caller does not take
    // the capacity for the number of bytes received.
    AMaxReplySize = 0;
    return DaqResultNotConnected;
}

bool IEthercatMaster::FConnected() const
{
    return false;
}

namespace {

QString InterfaceFolderWithDelimiter(const QString& AFolder)
{
    if (AFolder.endsWith(QLatin1Char('/')) || AFolder.endsWith(QDir::separator()))
        return AFolder;
    return AFolder + QLatin1Char('/');
}

} // namespace

// ---- named mutexes ------------------------------------------------------------------------

TDaqNamedMutex::TDaqNamedMutex(const QString& AName) : FMutex(std::make_unique<platform::TNamedMutex>(AName)) {}

TDaqNamedMutex::~TDaqNamedMutex() = default;

// The lower-case names let std::lock_guard work with this class, which is how the interface list
// holds its scan mutex.
void TDaqNamedMutex::lock()
{
    FMutex->Lock();
}

void TDaqNamedMutex::unlock()
{
    FMutex->Unlock();
}

QString TDaqNamedMutex::Name() const
{
    return FMutex->Name();
}

int TDaqNamedMutex::HeldByCurrentThread() const
{
    return FMutex->HeldByCurrentThread();
}

// Derives the common stem of a port's three mutex names. A link name "{1A-2B}" gives
// "TKVDaqInterfacePort_PortSync_1A2B". Link names that differ only in the removed characters
// therefore share their mutexes, and a change to the format stops programs with the old and the
// new format from excluding each other.
QString PortSyncMutexName(const QString& ALinkName)
{
    QString name = ALinkName;
    for (const QChar removed : {QLatin1Char('-'), QLatin1Char('\\'), QLatin1Char('{'), QLatin1Char('}')})
        name.remove(removed);
    return QStringLiteral("TKVDaqInterfacePort_PortSync_") + name;
}

// ---- enumeration --------------------------------------------------------------------------

TEnumContext::~TEnumContext() = default;

TEnumDevice::TEnumDevice(const QString& ALinkName, TEnumContext* AContext, bool AOwnsContext)
    : FLinkName(ALinkName), FContext(AContext), FOwnsContext(AOwnsContext)
{
}

TEnumDevice::~TEnumDevice()
{
    // The context is held as a raw pointer because entries may only borrow it. An owning entry
    // frees it here through a temporary unique_ptr, which also accepts a null context.
    if (FOwnsContext)
        std::unique_ptr<TEnumContext> owned(FContext);
}

bool TEnumDevice::GetIsValid()
{
    return true;
}

void TEnumDevice::UpdateXML(core::TXMLSetup&, core::TVzNode*) {}

TEnumList::TEnumList(TEnumType AEnumType, bool AOwnsObjects) : FEnumType(AEnumType), FOwnsObjects(AOwnsObjects) {}

TEnumList::~TEnumList()
{
    Clear();
}

// The pointer is taken before ownership moves into the list, so the caller receives an entry that
// it must not free if the list owns its objects.
TEnumDevice* TEnumList::AddEnumDevice(const QString& ALinkName, TEnumContext* AContext, bool AOwnsContext)
{
    auto entry = std::make_unique<TEnumDevice>(ALinkName, AContext, AOwnsContext);
    TEnumDevice* result = entry.get();
    Add(std::move(entry));
    OutputDebugText(QStringLiteral("Value LinkName: ") + ALinkName);
    return result;
}

void TEnumList::Add(std::unique_ptr<TEnumDevice> AItem)
{
    // The list stores raw pointers so that one container serves both modes. After release() only
    // Delete frees the entry, and only when FOwnsObjects is set.
    FItems.push_back(AItem.release());
}

TEnumDevice* TEnumList::GetByLinkName(const QString& ALinkName) const
{
    for (TEnumDevice* item : FItems)
        if (item->LinkName() == ALinkName)
            return item;
    return nullptr;
}

// An index outside the list makes at() throw before anything is changed. The entry leaves the list
// before it is freed, so the list holds no dangling pointer while the entry's destructor runs.
void TEnumList::Delete(int AIndex)
{
    TEnumDevice* item = FItems.at(std::size_t(AIndex));
    FItems.erase(FItems.begin() + AIndex);
    if (FOwnsObjects)
        std::unique_ptr<TEnumDevice> owned(item);
}

void TEnumList::Clear()
{
    while (!FItems.empty())
        Delete(Count() - 1);
}

// ---- threads ------------------------------------------------------------------------------

TKVInterfaceConnectThread::TKVInterfaceConnectThread() = default;

TKVInterfaceConnectThread::~TKVInterfaceConnectThread()
{
    // The thread works on this object's fields and on the port, so the destructor must not return
    // before Execute has ended. The scan and the destructor of the interface rely on this when
    // they simply clear their thread lists.
    WaitFor();
}

// Runs one connect in fixed steps: mark the port as connecting, connect under the full port lock,
// initiate the slaves, report completion, clear the marks. A std::exception from Connect or
// Initiate ends in the debug log, so the last two steps are reached after a failed connect too.
void TKVInterfaceConnectThread::Execute()
{
    TKVDaqInterfacePort* port = FPort;
    if (!port)
        return;
    port->SetConnecting(true);
    port->SetConnectingAsync(FIsAsync);
    // Held over both Connect and Initiate, so another holder of this mutex cannot get in between
    // the two steps, although the port lock itself is released there.
    port->SyncConnectAndInitiate().lock();
    try {
        port->EnterInSyncPort();
        try {
            port->Connect();
        } catch (...) {
            // The locks must be given back before the exception leaves this block, otherwise the
            // port would stay locked by a thread that is about to end.
            port->LeaveInSyncPort();
            throw;
        }
        port->LeaveInSyncPort();
        // Initiate runs after the port lock is released. With several slaves it starts one thread
        // per connected slave and waits for them; a slave thread that needed the port lock would
        // wait for this thread for ever if it were still held.
        port->Initiate();
    } catch (const std::exception& error) {
        // The port keeps its error code; the completion step still runs.
        OutputDebugText(QStringLiteral("Connect of %1 failed: %2").arg(port->PortLinkName(), QString::fromUtf8(error.what())));
    }
    port->SyncConnectAndInitiate().unlock();
    // For an asynchronous connect this call only queues the completion, so FinishConnect may start
    // on the main thread while the two marks below are still set. It therefore waits for this
    // thread before it may free the port.
    if (FOnConnected)
        FOnConnected(this);
    port->SetConnectingAsync(false);
    port->SetConnecting(false);
}

TKVInterfaceInitiateThread::TKVInterfaceInitiateThread(TKVDaqInterfaceSlave* ASlave) : FSlave(ASlave) {}

TKVInterfaceInitiateThread::~TKVInterfaceInitiateThread()
{
    WaitFor();
}

void TKVInterfaceInitiateThread::Execute()
{
    if (FSlave)
        FSlave->Initiate();
}

// ---- the transport --------------------------------------------------------------------------

TKVDaqInterface::TKVDaqInterface()
    : FManualEnumList(std::make_unique<TManualEnumValueList>()),
      FGroupParentIds(std::make_unique<TSystemDeviceUsbParentIdList>())
{
    const QString folder = InterfaceFolderWithDelimiter(core::ProgramFolder());
    FLibFolder = folder;
    FLogFolder = folder;
    FTempFolder = folder;
    // The id starts as null and AfterCreate asserts that it no longer is, so a transport must set
    // its own id in between. The id also selects the transport's node in the settings XML.
    FID = QUuid();
    FSupportsManualEnumeration = false;
}

TKVDaqInterface::~TKVDaqInterface()
{
    // Order matters: the connect threads use the ports and this object until they have ended.
    FConnectingThreadList.clear();
    FPendingPorts.clear();
    FInterfacePorts.clear();
    FGroupParentIds.reset();
    std::lock_guard<std::recursive_mutex> lock(FEnumPortsSync);
    FManualEnumList.reset();
}

// The base enumeration offers just the manually added links, and none for a transport without
// manual enumeration. The list is emptied first in either case, so results of an earlier call do
// not remain.
void TKVDaqInterface::ScanEnumList(TEnumList& AList)
{
    AList.Clear();
    if (!FSupportsManualEnumeration)
        return;
    std::lock_guard<std::recursive_mutex> lock(FEnumPortsSync);
    for (int i = 0; i < FManualEnumList->Count(); ++i) {
        TEnumDevice* entry = FManualEnumList->Items(i);
        // The false leaves the context with the manual entry. The copy in AList only borrows it,
        // so the manual entry has to outlive its use through AList; owning it twice would free it
        // twice.
        AList.AddEnumDevice(entry->LinkName(), entry->Context(), false);
    }
}

// Makes a port through the transport's own factory without listing it. The number is the current
// port count, which equals its later index only if the port is listed next; with two ports listed
// the new one gets 2.
std::unique_ptr<TKVDaqInterfacePort> TKVDaqInterface::CreatePort(const QString& ALinkName, TEnumContext* AContext)
{
    std::unique_ptr<TKVDaqInterfacePort> port = GetInterfacePortClass()(this, ALinkName, AContext);
    port->SetPortNo(PortCount());
    return port;
}

std::unique_ptr<TEnumDevice> TKVDaqInterface::CreateManualEnumValue()
{
    // A manual link has no name from the hardware, so a fresh GUID in braces and upper case
    // identifies it. The same text is later written as the ID attribute and read back from it.
    return GetEnumValueClass()(QUuid::createUuid().toString(QUuid::WithBraces).toUpper());
}

void TKVDaqInterface::AddPort(std::unique_ptr<TKVDaqInterfacePort> APort)
{
    FInterfacePorts.push_back(std::move(APort));
}

void TKVDaqInterface::ClearPorts()
{
    FInterfacePorts.clear();
}

// One method serves both directions. Writing updates one child node per manual entry, keyed by
// link name; reading replaces the whole manual list by the children found. The enumeration lock is
// held throughout, so no scan sees a half-loaded list.
void TKVDaqInterface::UpdateManualEnumXML(core::TXMLSetup& ASetup, core::TVzNode* AParentNode)
{
    std::lock_guard<std::recursive_mutex> lock(FEnumPortsSync);
    core::PVzNode node = ASetup.UpdateNode(AParentNode, QStringLiteral("InterfacePorts"));
    if (!node)
        return;
    if (ASetup.Write()) {
        for (int i = 0; i < FManualEnumList->Count(); ++i) {
            TEnumDevice* entry = FManualEnumList->Items(i);
            core::PVzNode child =
                ASetup.UpdateIndexNode(node, QStringLiteral("InterfacePort"), QStringLiteral("ID"), entry->LinkName());
            entry->UpdateXML(ASetup, child);
        }
        return;
    }
    // Autodetection is off while the list is rebuilt. The former value is kept and put back on
    // both the normal and the exception path, so a setting that was already true stays true after
    // loading.
    const bool oldDisable = FDisableAutodetection.exchange(true);
    try {
        FManualEnumList->Clear();
        for (int i = 0; i < ASetup.GetChildCount(node); ++i) {
            core::PVzNode child = ASetup.GetChild(node, i);
            const QVariant id = ASetup.GetAttr(child, QStringLiteral("ID"));
            // A child without an ID attribute has no link name to connect to and is skipped; the
            // remaining children are still read.
            if (id.isNull())
                continue;
            std::unique_ptr<TEnumDevice> entry = GetEnumValueClass()(id.toString());
            entry->UpdateXML(ASetup, child);
            // The check comes after UpdateXML because a derived entry may judge itself by the
            // values just read. An entry that is not valid is freed here with its context if it
            // owns one.
            if (entry->IsValid())
                FManualEnumList->Add(std::move(entry));
        }
    } catch (...) {
        FDisableAutodetection.store(oldDisable);
        throw;
    }
    FDisableAutodetection.store(oldDisable);
}

void TKVDaqInterface::AfterCreate()
{
    VELMORA_ASSERT(!FID.isNull());
}

void TKVDaqInterface::AfterCreateFromMainThread()
{
    VELMORA_ASSERT(core::IsMainThread());
}

void TKVDaqInterface::StartMonitor() {}

void TKVDaqInterface::StopMonitor() {}

// Returns a factory instead of an object, so that CreateManualEnumValue and the XML loader both
// build the entry type of the transport. Here it is a plain entry without a context.
TEnumDeviceClass TKVDaqInterface::GetEnumValueClass()
{
    return [](const QString& ALinkName) { return std::make_unique<TEnumDevice>(ALinkName, nullptr, true); };
}

// By default each slave forms a group of its own: two ports with one and three slaves give four
// groups. The groups hold plain pointers, which end with the next ClearPorts.
void TKVDaqInterface::GenerateDeviceGroups(std::vector<std::vector<TKVDaqInterfaceSlave*>>& AGroups)
{
    AGroups.clear();
    for (const auto& port : FInterfacePorts)
        for (int i = 0; i < port->SlaveCount(); ++i)
            AGroups.push_back({port->Slaves(i)});
}

void TKVDaqInterface::Sort() {}

void TKVDaqInterface::UpdateXML(core::TXMLSetup& ASetup, core::TVzNode* ANode)
{
    UpdateManualEnumXML(ASetup, ANode);
}

TKVDaqInterfacePort* TKVDaqInterface::FindPortByLinkName(const QString& APortLinkName)
{
    for (const auto& port : FInterfacePorts)
        if (port->PortLinkName().compare(APortLinkName, Qt::CaseInsensitive) == 0)
            return port.get();
    return nullptr;
}

TEnumDevice* TKVDaqInterface::AddManualEnumPort(TEnumContext* AContext)
{
    VELMORA_ASSERT(FSupportsManualEnumeration);
    std::unique_ptr<TEnumDevice> entry = CreateManualEnumValue();
    TEnumDevice* result = entry.get();
    // The lock covers only the insertion, since the new entry is unknown to other threads until
    // then. The returned pointer stays owned by the manual list.
    std::lock_guard<std::recursive_mutex> lock(FEnumPortsSync);
    FManualEnumList->Add(std::move(entry));
    return result;
}

void TKVDaqInterface::RemoveManualEnumPort(const QString& ALinkName)
{
    VELMORA_ASSERT(FSupportsManualEnumeration);
    std::lock_guard<std::recursive_mutex> lock(FEnumPortsSync);
    // Running from the end keeps the indexes still to be visited valid after a Delete, and removes
    // every entry with this name, not just the first. The comparison is case-sensitive, unlike the
    // port search.
    for (int i = FManualEnumList->Count() - 1; i >= 0; --i)
        if (FManualEnumList->Items(i)->LinkName() == ALinkName)
            FManualEnumList->Delete(i);
}

bool TKVDaqInterface::CanScan()
{
    return true;
}

// Returns the first match in port and slave order, ignoring case. An empty serial number matches a
// slave that has none, so callers must rule out an empty text themselves, as AssignSyncInterface
// does.
TKVDaqInterfaceSlave* TKVDaqInterface::FindSlaveBySN(const QString& ASN)
{
    for (const auto& port : FInterfacePorts)
        for (int i = 0; i < port->SlaveCount(); ++i)
            if (port->Slaves(i)->DeviceSerialNumber().compare(ASN, Qt::CaseInsensitive) == 0)
                return port->Slaves(i);
    return nullptr;
}

void TKVDaqInterface::ConnectPort(TKVDaqInterfacePort* APort, bool AAsyncConnect)
{
    if (APort)
        ConnectPortByLinkName(APort->PortLinkName(), AAsyncConnect);
}

TKVInterfaceConnectThread* TKVDaqInterface::DisconnectPort(TKVDaqInterfacePort* APort)
{
    return APort ? DisconnectPortByLinkName(APort->PortLinkName()) : nullptr;
}

// Opens nothing itself: it only tells the handler which slave is meant. A null port, a number
// outside 0 ... SlaveCount() - 1 or a missing handler makes it a no-op.
void TKVDaqInterface::ConnectSlave(TKVDaqInterfacePort* APort, std::int32_t ASlaveNo)
{
    VELMORA_ASSERT(core::IsMainThread());
    if (APort && ASlaveNo >= 0 && ASlaveNo < APort->SlaveCount() && FOnInterfaceEvent)
        FireEvent(APort->Slaves(ASlaveNo), ie_connect_slave);
}

void TKVDaqInterface::DisconnectSlave(TKVDaqInterfacePort* APort, std::int32_t ASlaveNo)
{
    VELMORA_ASSERT(core::IsMainThread());
    if (!APort)
        return;
    for (const auto& thread : FConnectingThreadList)
        if (thread->Port() == APort) {
            // The port belongs to its connect thread for now, so the request is only noted.
            // FinishConnect then disconnects the whole port, and no ie_disconnect_slave is sent
            // for this call.
            thread->SetDoDisconnect(true);
            return;
        }
    if (ASlaveNo >= 0 && ASlaveNo < APort->SlaveCount() && FOnInterfaceEvent)
        FireEvent(APort->Slaves(ASlaveNo), ie_disconnect_slave);
}

void TKVDaqInterface::Scan()
{
    if (!BeginScan())
        return;
    AdoptScannedPorts(ScanNewPorts());
}

// The part of a scan that frees listed ports, separated so that it can run on the main thread
// before ScanNewPorts works elsewhere. While a single connect is in progress it refuses, because
// that connect thread may be using one of the ports.
bool TKVDaqInterface::BeginScan()
{
    if (!FConnectingThreadList.empty())
        return false;
    if (!FInterfacePorts.empty())
        ClearPorts();
    return true;
}

// Connects all found links in parallel, so the wait is roughly that of the slowest device and not
// the sum. Nothing is listed and no interface event is fired: the ports stay private to this call
// until AdoptScannedPorts. A port whose connect failed is returned as well.
std::vector<std::unique_ptr<TKVDaqInterfacePort>> TKVDaqInterface::ScanNewPorts()
{
    std::vector<std::unique_ptr<TKVDaqInterfacePort>> ports;
    TEnumList list(etScan);
    ScanEnumList(list);
    std::vector<std::unique_ptr<TKVInterfaceConnectThread>> threads;
    for (int i = 0; i < list.Count(); ++i) {
        // BeginScan has emptied the port list, so CreatePort would number each of these ports 0.
        // Three links get 0, 1 and 2 from the loop index instead.
        std::unique_ptr<TKVDaqInterfacePort> port = CreatePort(list.Items(i)->LinkName(), list.Items(i)->Context());
        // Numbered as if each were listed right after it was made.
        port->SetPortNo(i);
        port->SetDebugChs(FDebugMode);
        auto thread = std::make_unique<TKVInterfaceConnectThread>();
        thread->SetPort(port.get());
        thread->Start();
        ports.push_back(std::move(port));
        threads.push_back(std::move(thread));
    }
    // Freeing the threads waits for each of them; the entries (and their contexts) outlive them.
    threads.clear();
    list.Clear();
    return ports;
}

// Lists the ports in enumeration order, the order in which they were numbered, and then lets the
// transport sort them. Failed ports are listed too, unlike those of a failed single connect, which
// FinishConnect frees.
void TKVDaqInterface::AdoptScannedPorts(std::vector<std::unique_ptr<TKVDaqInterfacePort>> APorts)
{
    for (auto& port : APorts)
        AddPort(std::move(port));
    Sort();
}

// Connects one link, provided that it is still enumerated, not disabled and neither open nor being
// opened. A listed port is reused; otherwise a new one is made and stays unlisted until the
// connect has succeeded. Both the blocking and the asynchronous form end in FinishConnect.
void TKVDaqInterface::ConnectPortByLinkName(const QString& ALinkName, bool AAsyncConnect)
{
    VELMORA_ASSERT(core::IsMainThread());
    // The 1 is the answer if no handler is installed, so connecting is allowed by default. A
    // handler forbids it by setting the result to anything else, for example 0 during a background
    // rescan.
    if (FireEvent(nullptr, ie_detect_new_devices, 1) != 1)
        return;
    if (FindConnectingThread(ALinkName)) {
        OutputDebugText(QStringLiteral("Port %1 is already connecting! [1]").arg(ALinkName));
        return;
    }
    TEnumList list(etConnect);
    ScanEnumList(list);
    TEnumDevice* entry = nullptr;
    // The link is enumerated anew because a port needs a current context; a name that the
    // enumeration does not report is dropped without an event.
    for (int i = 0; i < list.Count() && !entry; ++i)
        if (list.Items(i)->LinkName().compare(ALinkName, Qt::CaseInsensitive) == 0)
            entry = list.Items(i);
    if (!entry)
        return;

    std::unique_ptr<TKVDaqInterfacePort> newPort;
    TKVDaqInterfacePort* port = FindPortByLinkName(ALinkName);
    if (!port) {
        newPort = CreatePort(entry->LinkName(), entry->Context());
        port = newPort.get();
    }
    port->SetContext(entry->Context());
    if (port->Disabled()) {
        OutputDebugText(QStringLiteral("Port is disabled!"));
        return;
    }
    const bool connected = port->Connected();
    const bool connecting = port->Connecting();
    if (connected || connecting) {
        if (connected)
            OutputDebugText(QStringLiteral("Port is already opened!"));
        if (connecting)
            OutputDebugText(QStringLiteral("Port is already connecting! [2]"));
        return;
    }
    // Fired only after all the early returns, so a refused request leaves no start without the
    // ie_stop_connecting that FinishConnect sends.
    FireEvent(nullptr, ie_start_connecting);

    auto thread = std::make_unique<TKVInterfaceConnectThread>();
    TKVInterfaceConnectThread* raw = thread.get();
    // The thread is listed and the new port stored before Start. FinishConnect ignores a thread
    // that is not in the list, and FPendingPorts is what keeps the new port alive while the thread
    // works on it.
    FConnectingThreadList.push_back(std::move(thread));
    raw->SetPort(port);
    raw->SetIsAsync(AAsyncConnect);
    if (newPort)
        FPendingPorts.push_back(std::move(newPort));
    if (AAsyncConnect) {
        // std::thread offers no portable priority; the connect thread runs at the default one.
        raw->SetOnConnected([this](TKVInterfaceConnectThread* AThread) { ConnectThreadDone(AThread); });
        raw->Start();
        return;
    }
    raw->Start();
    raw->WaitFor();
    // The wait has ended on the main thread, so this call goes straight to FinishConnect. No
    // completion handler was set, which keeps the thread itself from reporting a second time.
    ConnectThreadDone(raw);
}

// Called on the connect thread for an asynchronous connect and on the main thread for a blocking
// one. The port lists belong to the main thread, so the former only announces its connected slaves
// and queues the rest.
void TKVDaqInterface::ConnectThreadDone(TKVInterfaceConnectThread* AThread)
{
    if (!core::IsMainThread()) {
        TKVDaqInterfacePort* port = AThread->Port();
        if (FOnInterfaceEvent && port && port->Connected())
            for (int i = 0; i < port->SlaveCount(); ++i)
                if (port->Slaves(i)->Connected())
                    FireEvent(port->Slaves(i), ie_connecting_slave_thread);
        if (core::TWMEventSync* queue = core::WMEventSyncInstance())
            queue->AddEvent(core::TNotifyEvent(this, &TKVDaqInterface::QueuedConnectThreadDone, FGuard), AThread);
        return;
    }
    FinishConnect(AThread);
}

void TKVDaqInterface::QueuedConnectThreadDone(core::TEventSender ASender)
{
    FinishConnect(static_cast<TKVInterfaceConnectThread*>(ASender));
}

// Ends one connect on the main thread: check for duplicates, carry out a postponed disconnect,
// wait for the thread, list or free a new port, announce it, and drop the thread. The order
// matters, since a port found to be a duplicate must be closed before the test that decides
// whether it is listed.
void TKVDaqInterface::FinishConnect(TKVInterfaceConnectThread* AThread)
{
    auto listed = std::find_if(FConnectingThreadList.begin(), FConnectingThreadList.end(),
                               [AThread](const auto& AItem) { return AItem.get() == AThread; });
    // A completion for a thread that is no longer listed touches nothing of it.
    if (listed != FConnectingThreadList.end()) {
        TKVDaqInterfacePort* port = AThread->Port();
        if (FOnDisableDoubleInteface) {
            FOnDisableDoubleInteface(port);
            if (port->Disabled()) {
                OutputDebugText(QStringLiteral("Port is disabled!"));
                // A duplicate takes the same path as a user's disconnect request: it is closed
                // below, then fails the Connected test, so a new port is freed and no
                // ie_connect_port is sent.
                AThread->SetDoDisconnect(true);
            }
        }
        if (AThread->DoDisconnect())
            port->Disconnect();
        // The thread may still be finishing its last step on the port: wait before freeing it.
        AThread->WaitFor();
        // A reconnected port is already listed and stays so even if the connect failed. Only a new
        // port is looked up among the pending ones; it moves to the list when connected and is
        // freed otherwise, with the pointer cleared so that the event below does not touch it.
        if (!IsListedPort(port)) {
            auto pending = std::find_if(FPendingPorts.begin(), FPendingPorts.end(),
                                        [port](const auto& AItem) { return AItem.get() == port; });
            std::unique_ptr<TKVDaqInterfacePort> owned;
            if (pending != FPendingPorts.end()) {
                owned = std::move(*pending);
                FPendingPorts.erase(pending);
            }
            if (owned && port->Connected()) {
                AddPort(std::move(owned));
                Sort();
            } else {
                owned.reset();
                port = nullptr;
            }
        }
        // By now the thread has ended and cleared the connecting mark, so a handler that asks
        // IsReady is not refused because of it.
        if (FOnInterfaceEvent && port && port->Connected())
            FireEvent(port->FirstSlave(), ie_connect_port);
        // The list may have changed inside the handlers: look the thread up again.
        listed = std::find_if(FConnectingThreadList.begin(), FConnectingThreadList.end(),
                              [AThread](const auto& AItem) { return AItem.get() == AThread; });
        if (listed != FConnectingThreadList.end())
            FConnectingThreadList.erase(listed);
    }
    // Sent even when the connect failed or the thread was no longer listed, so that whoever
    // reacted to ie_start_connecting hears of an end.
    FireEvent(nullptr, ie_stop_connecting);
}

// The result tells when the disconnect happens. A thread means that the link is still connecting
// and will be closed by FinishConnect; nullptr means that it was closed at once or that no such
// port exists. A closed port stays listed and can be reconnected.
TKVInterfaceConnectThread* TKVDaqInterface::DisconnectPortByLinkName(const QString& ALinkName)
{
    VELMORA_ASSERT(core::IsMainThread());
    if (TKVInterfaceConnectThread* thread = FindConnectingThread(ALinkName)) {
        thread->SetDoDisconnect(true);
        return thread;
    }
    if (TKVDaqInterfacePort* port = FindPortByLinkName(ALinkName)) {
        port->Disconnect();
        if (FOnInterfaceEvent)
            FireEvent(port->FirstSlave(), ie_disconnect_port);
        return nullptr;
    }
    OutputDebugText(QStringLiteral("Port not assigned"));
    return nullptr;
}

TKVInterfaceConnectThread* TKVDaqInterface::FindConnectingThread(const QString& ALinkName)
{
    for (const auto& thread : FConnectingThreadList)
        if (thread->Port() && thread->Port()->PortLinkName().compare(ALinkName, Qt::CaseInsensitive) == 0)
            return thread.get();
    return nullptr;
}

// Opens a link read from the settings and blocks until that is done. The port is listed before the
// connect and remains so if it fails. It passes through neither the duplicate check nor the
// connect events, so a caller has to refresh what depends on the port list.
void TKVDaqInterface::CreateAndConnectAfterXMLLoading(TEnumDevice* AEnumValue)
{
    VELMORA_ASSERT(core::IsMainThread());
    VELMORA_ASSERT(FSupportsManualEnumeration);
    if (!AEnumValue)
        return;
    std::unique_ptr<TKVDaqInterfacePort> port = CreatePort(AEnumValue->LinkName(), AEnumValue->Context());
    port->SetDebugChs(FDebugMode);
    TKVDaqInterfacePort* raw = port.get();
    AddPort(std::move(port));
    TKVInterfaceConnectThread thread;
    thread.SetPort(raw);
    thread.Start();
    thread.WaitFor();
    Sort();
}

// The result travels by value into the call and by reference into the handler, so the caller gets
// back either the handler's answer or, without a handler, the value it passed in.
std::uint32_t TKVDaqInterface::FireEvent(TKVDaqInterfaceSlave* ASlave, TKVDaqInterfaceEventType AEventType,
                                         std::uint32_t AEventResult)
{
    if (FOnInterfaceEvent)
        FOnInterfaceEvent(this, ASlave, AEventType, AEventResult);
    return AEventResult;
}

// Takes a port out of the list without freeing it. A port that is not listed, or was already
// taken, gives nullptr, which ReorderPorts uses to skip unknown and repeated names.
std::unique_ptr<TKVDaqInterfacePort> TKVDaqInterface::ExtractPort(TKVDaqInterfacePort* APort)
{
    for (auto it = FInterfacePorts.begin(); it != FInterfacePorts.end(); ++it)
        if (it->get() == APort) {
            std::unique_ptr<TKVDaqInterfacePort> result = std::move(*it);
            FInterfacePorts.erase(it);
            return result;
        }
    return nullptr;
}

// Ownership moves port by port into the new order. With A, B, C listed and C, A requested, the
// result is C, A, B. No port is freed or copied, so pointers to them stay valid; the port numbers
// are not changed.
void TKVDaqInterface::ReorderPorts(const std::vector<TKVDaqInterfacePort*>& APorts)
{
    std::vector<std::unique_ptr<TKVDaqInterfacePort>> ordered;
    ordered.reserve(FInterfacePorts.size());
    for (TKVDaqInterfacePort* port : APorts)
        if (std::unique_ptr<TKVDaqInterfacePort> taken = ExtractPort(port))
            ordered.push_back(std::move(taken));
    // Ports the new order did not name keep their place at the end (none when it is complete).
    for (auto& rest : FInterfacePorts)
        ordered.push_back(std::move(rest));
    FInterfacePorts = std::move(ordered);
}

bool TKVDaqInterface::IsListedPort(const TKVDaqInterfacePort* APort) const
{
    return std::any_of(FInterfacePorts.begin(), FInterfacePorts.end(),
                       [APort](const auto& AItem) { return AItem.get() == APort; });
}

// ---- the port ------------------------------------------------------------------------------

TKVDaqInterfacePort::TKVDaqInterfacePort(TKVDaqInterface* AInterface, const QString& ALinkName, TEnumContext*)
    : FPortLinkName(ALinkName), FInterface(AInterface)
{
    if (AInterface) {
        // The manual list may be edited on another thread, so it is read under the interface's own
        // lock. The answer is kept for the life of the port and decides whether the user may
        // remove it.
        std::lock_guard<std::recursive_mutex> lock(AInterface->ManualEnumSync());
        FManualEnumPort = AInterface->ManualEnumList().ContainsLinkName(ALinkName);
    }
    FSyncPortMutexName = PortSyncMutexName(ALinkName);
    FSyncPort = CreateNamedMutex(FSyncPortMutexName);
    FSyncConnectAndInitiate = CreateNamedMutex(FSyncPortMutexName + ConnectAndInitiateMutexSuffix);
    FOnSendDataSync = CreateNamedMutex(FSyncPortMutexName + OnSendDataMutexSuffix);
    // A new port counts as not connected, so IsReady and GetLastError give a sensible answer
    // before the first connect.
    FErrorID = DaqResultNotConnected;
}

TKVDaqInterfacePort::~TKVDaqInterfacePort()
{
    // The class-qualified calls reach the base versions only, and the base Connected answers
    // false. A transport that holds a link open must therefore close it in its own destructor,
    // while its overrides still exist.
    if (TKVDaqInterfacePort::Connected())
        TKVDaqInterfacePort::Disconnect();
    FNetworkSettings.reset();
    FWiFiNetworkSettings.reset();
    FWiFiAccessPointSettings.reset();
    // The slaves' modules use the port's mutexes until they are gone.
    while (!FSlaves.empty())
        FSlaves.pop_back();
}

// Gives the port one slave with id 0 and no serial number if it has none yet, so FirstSlave works
// before the first connect. ClearSlaves keeps that first slave for the same reason.
void TKVDaqInterfacePort::AfterConstruction()
{
    if (FSlaves.empty())
        AddSlave(0, QString(), 0);
}

std::unique_ptr<TKVDaqInterfaceSlave> TKVDaqInterfacePort::CreateSlave()
{
    return std::make_unique<TKVDaqInterfaceSlave>(this);
}

std::uint32_t TKVDaqInterfacePort::GetGroupLogicalID()
{
    return 0;
}

void TKVDaqInterfacePort::SetContext(TEnumContext*) {}

void TKVDaqInterfacePort::SetGroupLogicalID(std::uint32_t) {}

QString TKVDaqInterfacePort::GetPortDisplayName()
{
    return FPortName;
}

QString TKVDaqInterfacePort::GetPortDisplayLocation()
{
    return FPortDisplayLocation;
}

bool TKVDaqInterfacePort::GetEnumDeviceNeedsRecreation()
{
    return false;
}

bool TKVDaqInterfacePort::GetIsRemovableByUser()
{
    return FManualEnumPort;
}

// Each connect replaces the three settings objects by fresh ones, so nothing of an earlier connect
// is carried over. Pointers to the old objects do not survive a connect.
void TKVDaqInterfacePort::NetworkSettingsStep()
{
    if (!HasNetworkSettings())
        return;
    FNetworkSettings = std::make_unique<TNetworkSettings>();
    FWiFiNetworkSettings = std::make_unique<TWiFiSettings>();
    FWiFiAccessPointSettings = std::make_unique<TWiFiAccessPointSettings>();
}

// The bookkeeping shared by the transports; the base opens no link. It differs from Connect only
// in the quick-connected mark, which makes IsUpgradeGroup answer false.
void TKVDaqInterfacePort::QuickConnect()
{
    NetworkSettingsStep();
    FQuickConnnected = true;
    FDisconnecting = false;
}

void TKVDaqInterfacePort::Connect()
{
    NetworkSettingsStep();
    FQuickConnnected = false;
    FDisconnecting = false;
}

void TKVDaqInterfacePort::Disconnect()
{
    std::int32_t expected = DaqResultOk;
    // Replaces the code only if it says success. DaqResultOk becomes DaqResultNotConnected, while
    // a time-out such as 1460 stays 1460, so the reason of a failure can still be shown after the
    // port is closed. The atomic exchange keeps an error that another thread stores at the same
    // moment.
    FErrorID.compare_exchange_strong(expected, DaqResultNotConnected);
    FQuickConnnected = false;
    FDisconnecting = false;
}

void TKVDaqInterfacePort::ClearSlaves()
{
    while (FSlaves.size() > 1)
        FSlaves.pop_back();
}

bool TKVDaqInterfacePort::Connected()
{
    return false;
}

bool TKVDaqInterfacePort::AllSlavesConnected()
{
    // True for a port without slaves, as nothing contradicts it.
    return std::all_of(FSlaves.begin(), FSlaves.end(), [](const auto& ASlave) { return ASlave->Connected(); });
}

void TKVDaqInterfacePort::CheckIsReady() {}

std::int32_t TKVDaqInterfacePort::GetLastError()
{
    return FErrorID.load();
}

QString TKVDaqInterfacePort::GetLastErrStr()
{
    const std::int32_t code = GetLastError();
    if (code == 0)
        return QString();
    // Without an error the text is empty. Code 6 gives "Error(6)" followed directly by its
    // description, with no space between them.
    return QStringLiteral("Error(") + QString::number(code) + QStringLiteral(")") + GetDeviceErrorText(code);
}

bool TKVDaqInterfacePort::HasNetworkSettings()
{
    return false;
}

bool TKVDaqInterfacePort::ApplyNetworkSettings()
{
    return false;
}

bool TKVDaqInterfacePort::SupportUpgradeFromExtDrive()
{
    return false;
}

bool TKVDaqInterfacePort::UpgradeFromExtDrive()
{
    return false;
}

bool TKVDaqInterfacePort::HasSettingsFrame()
{
    return false;
}

bool TKVDaqInterfacePort::IsFrameDevice()
{
    return false;
}

bool TKVDaqInterfacePort::HasCustomRemove()
{
    return false;
}

void TKVDaqInterfacePort::Remove()
{
    // The base has nothing to remove, and its HasCustomRemove answers false. A transport that
    // offers removal overrides both methods; calling this one without that is a programming error.
    VELMORA_ASSERT(HasCustomRemove());
}

bool TKVDaqInterfacePort::IsStandaloneMode()
{
    return false;
}

bool TKVDaqInterfacePort::IsECATSlaveMode()
{
    return false;
}

bool TKVDaqInterfacePort::HasFakeSN(std::int32_t)
{
    return false;
}

bool TKVDaqInterfacePort::HasSNInEEPROM(std::int32_t)
{
    return false;
}

// Builds a slave through the transport's factory, gives it its identity and connects its modules'
// reports to this port. The slave is listed last, so it is complete once it can be found. Only
// modules that exist at this point get the report handlers.
TKVDaqInterfaceSlave* TKVDaqInterfacePort::AddSlave(std::int32_t ADeviceID, const QString& ASerialNumber,
                                                    std::int32_t ASlaveNo)
{
    std::unique_ptr<TKVDaqInterfaceSlave> slave = CreateSlave();
    slave->AfterConstruction();
    slave->FDeviceID = ADeviceID;
    {
        std::lock_guard<std::mutex> lock(slave->FIdentityLock);
        slave->FDeviceSerialNumber = ASerialNumber;
    }
    slave->FSlaveNo = ASlaveNo;
    TKVDaqInterfaceSlave* raw = slave.get();
    for (const auto& module : slave->FKVDaqModules) {
        // The handlers keep plain pointers to the port and the slave. That holds because the slave
        // owns the module and the port owns the slave, so a module is gone before either of them.
        module->SetOnReportError([this, raw](const QString& ASource, const QString& AMsg) {
            SlaveReportError(raw, ASource, AMsg);
        });
        module->SetOnReportWarning([this, raw](const QString& ASource, const QString& AMsg) {
            SlaveReportWarning(raw, ASource, AMsg);
        });
        // Developer reports get an empty handler and are dropped.
        module->SetOnReportDeveloper([](const QString&, const QString&) {});
    }
    FSlaves.push_back(std::move(slave));
    return raw;
}

// DeviceLongName takes the slave's identity lock, which is not recursive. A module must therefore
// not report while the same thread holds that lock, or it blocks itself. The same holds for
// warnings.
void TKVDaqInterfacePort::SlaveReportError(TKVDaqInterfaceSlave* ASlave, const QString& ASource, const QString& AMsg)
{
    OutputDebugText(QStringLiteral("ReportError: ") + ASource + QStringLiteral("; ") + QStringLiteral("Device=")
                    + ASlave->DeviceLongName() + QStringLiteral("; ") + AMsg);
}

void TKVDaqInterfacePort::SlaveReportWarning(TKVDaqInterfaceSlave* ASlave, const QString& ASource,
                                             const QString& AMsg)
{
    OutputDebugText(QStringLiteral("ReportWarning: ") + ASource + QStringLiteral("; ") + QStringLiteral("Device=")
                    + ASlave->DeviceLongName() + QStringLiteral("; ") + AMsg);
}

TKVDaqInterfaceSlave* TKVDaqInterfacePort::FirstSlave() const
{
    if (FSlaves.empty())
        throw core::ERangeError(QStringLiteral("Argument out of range"));
    return FSlaves.front().get();
}

bool TKVDaqInterfacePort::IsReady()
{
    // Being connected is not enough: the link must also have finished connecting, carry no error
    // code and not be closing. After a transport error the port can still be connected and yet not
    // ready.
    return Connected() && !FConnecting.load() && GetLastError() == 0 && !FDisconnecting.load();
}

std::int32_t TKVDaqInterfacePort::GetSecondarySyncInterfacesCnt() const
{
    return std::int32_t(std::count_if(FSlaves.begin(), FSlaves.end(),
                                      [](const auto& ASlave) { return ASlave->IsSecondarySyncInterface(); }));
}

std::unique_ptr<TDaqNamedMutex> TKVDaqInterfacePort::CreateNamedMutex(const QString& AName) const
{
    return std::make_unique<TDaqNamedMutex>(AName);
}

// Takes everything that a command on this port could need, in one fixed order: module locks from
// the last module to the first, then the command mutex of each slave, then the port mutex. Code
// that takes several of these must keep this order, otherwise two threads can wait for each other.
void TKVDaqInterfacePort::EnterInSyncPort()
{
    for (const auto& slave : FSlaves)
        for (auto module = slave->FKVDaqModules.rbegin(); module != slave->FKVDaqModules.rend(); ++module)
            (*module)->SyncModule().lock();
    for (const auto& slave : FSlaves)
        if (slave->FSyncCmd)
            slave->FSyncCmd->lock();
    for (const auto& slave : FSlaves)
        ++slave->FInSyncCnt;
    FSyncPort->lock();
}

// Releases in the opposite order of EnterInSyncPort. It must run on the same thread as the enter,
// once for each enter.
void TKVDaqInterfacePort::LeaveInSyncPort()
{
    FSyncPort->unlock();
    std::vector<std::int32_t> counts;
    counts.reserve(FSlaves.size());
    // A slave added since the enter has count 0 and was never locked. With one slave at the enter
    // and three now, the counts are 1, 0, 0 and only the first is unlocked. They are copied first
    // because the next loop lowers the counters that the later loops would otherwise test.
    for (const auto& slave : FSlaves)
        counts.push_back(slave->FInSyncCnt.load());
    for (std::size_t i = 0; i < FSlaves.size(); ++i)
        if (counts[i] > 0)
            --FSlaves[i]->FInSyncCnt;
    for (std::size_t i = 0; i < FSlaves.size(); ++i)
        if (counts[i] > 0 && FSlaves[i]->FSyncCmd)
            FSlaves[i]->FSyncCmd->unlock();
    for (std::size_t i = 0; i < FSlaves.size(); ++i)
        if (counts[i] > 0)
            for (const auto& module : FSlaves[i]->FKVDaqModules)
                module->SyncModule().unlock();
}

// A single slave is initiated on the calling thread. Several are initiated in parallel, one thread
// for each connected slave, and the method returns when all have ended. A slave that is not
// connected is left out.
void TKVDaqInterfacePort::Initiate()
{
    if (FSlaves.size() == 1 && FSlaves.front()->Connected()) {
        FSlaves.front()->Initiate();
        return;
    }
    if (FSlaves.size() < 2)
        return;
    std::vector<std::unique_ptr<TKVInterfaceInitiateThread>> threads;
    for (const auto& slave : FSlaves)
        if (slave->Connected()) {
            threads.push_back(std::make_unique<TKVInterfaceInitiateThread>(slave.get()));
            threads.back()->Start();
        }
    // Freeing the threads waits for each of them.
    threads.clear();
}

// ---- the slave ------------------------------------------------------------------------------

TKVDaqInterfaceSlave::TKVDaqInterfaceSlave(TKVDaqInterfacePort* AInterfacePort) : FInterfacePort(AInterfacePort)
{
    // By default a slave's command mutex is the port mutex itself. EnterInSyncPort then locks the
    // same mutex once for each slave and once more for the port, four times with three slaves, so
    // it must be re-enterable by its holder.
    FSyncCmd = AInterfacePort ? &AInterfacePort->SyncPort() : nullptr;
}

TKVDaqInterfaceSlave::~TKVDaqInterfaceSlave()
{
    // A destructor cannot raise: the broken rule is reported, and the slave is freed.
    if (FInSyncCnt.load() != 0)
        qCritical("Assertion failed: FInSyncCnt = 0 (a slave freed while a port lock holds it), %s", __FILE__);
    // A paired partner must not keep a pointer to a freed slave.
    if (FBaseInterfaceSlave && FBaseInterfaceSlave->FSecondarySyncInterfaceSlave == this)
        FBaseInterfaceSlave->FSecondarySyncInterfaceSlave = nullptr;
    if (FSecondarySyncInterfaceSlave && FSecondarySyncInterfaceSlave->FBaseInterfaceSlave == this)
        FSecondarySyncInterfaceSlave->FBaseInterfaceSlave = nullptr;
    // The updater goes before the modules, so it never outlives a module it might work with.
    FKVDaqFWUpdater.reset();
    // Last module first: the channel modules (bridge chip, FPGA) outlive the modules that use them.
    while (!FKVDaqModules.empty())
        FKVDaqModules.pop_back();
}

// Separate from the constructor because a virtual call there would not reach an override in a
// derived slave. AddSlave calls it; an updater that exists already is kept.
void TKVDaqInterfaceSlave::AfterConstruction()
{
    if (!FKVDaqFWUpdater)
        FKVDaqFWUpdater = CreateFWUpdater();
}

std::unique_ptr<TKVDaqFWUpdater> TKVDaqInterfaceSlave::CreateFWUpdater()
{
    return std::make_unique<TKVDaqFWUpdater>();
}

// The modules keep the id too, so it has to change in all of them together. AssignSyncInterface
// relies on this when it gives a pair its common id.
void TKVDaqInterfaceSlave::SetDeviceID(std::int32_t AValue)
{
    FDeviceID = AValue;
    for (const auto& module : FKVDaqModules)
        module->SetDeviceID(AValue);
}

bool TKVDaqInterfaceSlave::Connected()
{
    return FInterfacePort && FInterfacePort->Connected();
}

void TKVDaqInterfaceSlave::Initiate() {}

TKVDadezMemoryModule* TKVDaqInterfaceSlave::MemoryModule() const
{
    return FindModule<TKVDadezMemoryModule>();
}

QString TKVDaqInterfaceSlave::GetSysFWVersion() const
{
    std::lock_guard<std::mutex> lock(FIdentityLock);
    // A device without a system firmware version of its own reports its normal firmware version.
    // Both are read under one lock, so the choice and the returned text belong together.
    return FSysFWVersion.isEmpty() ? FFWVersion : FSysFWVersion;
}

std::int32_t TKVDaqInterfaceSlave::SendCommand(const std::uint8_t*, std::uint32_t, std::uint8_t*, std::uint32_t&,
                                               std::uint32_t)
{
    // A bare slave has no channel to a device. The three transfer methods report this as a result
    // code and leave the buffers and sizes as they were, so a caller must test the result before
    // it uses them.
    return DaqResultNoTransport;
}

std::int32_t TKVDaqInterfaceSlave::GetData(std::uint8_t*, std::int32_t&, std::int32_t, std::int32_t)
{
    return DaqResultNoTransport;
}

std::int32_t TKVDaqInterfaceSlave::SetData(const std::uint8_t*, std::int32_t, std::int32_t, std::int32_t)
{
    return DaqResultNoTransport;
}

bool TKVDaqInterfaceSlave::SupportsSecondarySyncInterface()
{
    return false;
}

std::int32_t TKVDaqInterfaceSlave::GetNewDoubleInterfacesDeviceID()
{
    return 0;
}

bool TKVDaqInterfaceSlave::IsSliceDevice()
{
    return false;
}

bool TKVDaqInterfaceSlave::IsUpgradeGroup()
{
    // A quick-connected port answers false whatever its amplifier list holds; on a fully connected
    // one, at least one amplifier entry is needed.
    if (FInterfacePort && FInterfacePort->QuickConnnected())
        return false;
    return HasAmplifiers();
}

TKVDadezFx2Module* TKVDaqInterfaceSlave::Fx2Module() const
{
    return FindModule<TKVDadezFx2Module>();
}

TKVDadezFpgaModule* TKVDaqInterfaceSlave::FPGAModule() const
{
    return FindModule<TKVDadezFpgaModule>();
}

TKVTEDSModule* TKVDaqInterfaceSlave::TEDSModule() const
{
    return FindModule<TKVTEDSModule>();
}

TKVAmplBus* TKVDaqInterfaceSlave::AmplModule() const
{
    return FindModule<TKVAmplBus>();
}

TET1100Module* TKVDaqInterfaceSlave::ET1100Module() const
{
    return FindModule<TET1100Module>();
}

bool TKVDaqInterfaceSlave::IsReady()
{
    return FInterfacePort && FInterfacePort->IsReady() && Connected();
}

bool TKVDaqInterfaceSlave::HasAmplifiers() const
{
    TKVAmplBus* ampl = AmplModule();
    return ampl && ampl->AmplifierEntryCount() > 0;
}

// The best text available: without a name "ID(12)" for device id 12, without a serial number the
// name alone, otherwise the name with the serial number in parentheses. It locks the identity
// itself, so it must not be called with that lock held.
QString TKVDaqInterfaceSlave::DeviceLongName() const
{
    std::lock_guard<std::mutex> lock(FIdentityLock);
    if (FDeviceName.isEmpty())
        return QStringLiteral("ID(") + QString::number(FDeviceID.load()) + QStringLiteral(")");
    if (FDeviceSerialNumber.isEmpty())
        return FDeviceName;
    return FDeviceName + QStringLiteral("(") + FDeviceSerialNumber + QStringLiteral(")");
}

QString TKVDaqInterfaceSlave::SlaveLinkName() const
{
    return (FInterfacePort ? FInterfacePort->PortLinkName() : QString()) + QStringLiteral("_")
        + QString::number(FSlaveNo);
}

// An unpaired slave answers with itself, so callers need no null check. The same applies to
// SyncInterfaceSlave, which goes the opposite way, from the base slave to its partner.
TKVDaqInterfaceSlave* TKVDaqInterfaceSlave::BaseInterfaceSlave()
{
    return FBaseInterfaceSlave ? FBaseInterfaceSlave : this;
}

TKVDaqInterfaceSlave* TKVDaqInterfaceSlave::SyncInterfaceSlave()
{
    return FSecondarySyncInterfaceSlave ? FSecondarySyncInterfaceSlave : this;
}

bool TKVDaqInterfaceSlave::Visible() const
{
    // Of a pair, only the base slave is shown, so one device does not appear twice. Slaves of a
    // port disabled as a duplicate are hidden as well.
    return !(FInterfacePort && FInterfacePort->Disabled()) && !IsSecondarySyncInterface();
}

// Generates the getter and setter of a text field. The getter returns a copy made under the lock,
// because connect threads may set these texts while another thread reads them. Two calls in a row
// are two separate locks, so name and serial number read this way need not come from the same
// moment.
#define VELMORA_SLAVE_TEXT(Name, Field)                                   \
    QString TKVDaqInterfaceSlave::Name() const                            \
    {                                                                     \
        std::lock_guard<std::mutex> lock(FIdentityLock);                  \
        return Field;                                                     \
    }                                                                     \
    void TKVDaqInterfaceSlave::Set##Name(const QString& AValue)           \
    {                                                                     \
        std::lock_guard<std::mutex> lock(FIdentityLock);                  \
        Field = AValue;                                                   \
    }

VELMORA_SLAVE_TEXT(DeviceName, FDeviceName)
VELMORA_SLAVE_TEXT(DeviceSerialNumber, FDeviceSerialNumber)
VELMORA_SLAVE_TEXT(DeviceSysSerialNumber, FDeviceSysSerialNumber)
VELMORA_SLAVE_TEXT(HWVersion, FHWVersion)
VELMORA_SLAVE_TEXT(FWVersion, FFWVersion)
VELMORA_SLAVE_TEXT(SWVersion, FSWVersion)
#undef VELMORA_SLAVE_TEXT

void TKVDaqInterfaceSlave::SetSysFWVersion(const QString& AValue)
{
    std::lock_guard<std::mutex> lock(FIdentityLock);
    FSysFWVersion = AValue;
}

core::TDateTime TKVDaqInterfaceSlave::CalDate() const
{
    std::lock_guard<std::mutex> lock(FIdentityLock);
    return FCalDate;
}

void TKVDaqInterfaceSlave::SetCalDate(core::TDateTime AValue)
{
    std::lock_guard<std::mutex> lock(FIdentityLock);
    FCalDate = AValue;
}

// ---- the interface list ----------------------------------------------------------------------

TKVDaqInterfaceList::TKVDaqInterfaceList() : FSyncScan(std::make_unique<TDaqNamedMutex>(ScanSyncMutexName)) {}

TKVDaqInterfaceList::~TKVDaqInterfaceList()
{
    FSyncScan.reset();
    Clear();
}

void TKVDaqInterfaceList::AddKVDaqInterface(std::unique_ptr<TKVDaqInterface> ADaqInterface)
{
    // Both handlers refer to this list, because pairing and duplicate checks have to look at the
    // ports of every transport. The list owns the interface, so the captured pointer lasts as long
    // as the interface stays in it.
    ADaqInterface->SetOnAssignSyncInterface([this](TKVDaqInterfacePort* APort) { AssignSyncInterface(APort); });
    ADaqInterface->SetOnDisableDoubleInteface([this](TKVDaqInterfacePort* APort) { DisableDoubleInterface(APort); });
    FItems.push_back(std::move(ADaqInterface));
}

void TKVDaqInterfaceList::Clear()
{
    // Last first, as an owning list frees its items.
    while (!FItems.empty())
        FItems.pop_back();
}

void TKVDaqInterfaceList::Scan()
{
    // Scan holds the scan mutex over all three steps, and ScanPorts takes it again on the same
    // thread. The mutex therefore has to allow re-entry; the lock in ScanPorts is for callers that
    // run that step on its own.
    std::lock_guard<TDaqNamedMutex> lock(*FSyncScan);
    const std::vector<TKVDaqInterface*> interfaces = BeginScan();
    std::vector<std::vector<std::unique_ptr<TKVDaqInterfacePort>>> ports;
    ScanPorts(interfaces, ports);
    FinishScan(interfaces, std::move(ports));
}

std::vector<TKVDaqInterface*> TKVDaqInterfaceList::BeginScan()
{
    std::vector<TKVDaqInterface*> interfaces;
    // Returns only the transports whose old ports are gone. One that cannot scan or is just
    // connecting a port is left out and keeps its ports unchanged.
    for (const auto& item : FItems)
        if (item->CanScan() && item->BeginScan())
            interfaces.push_back(item.get());
    return interfaces;
}

void TKVDaqInterfaceList::ScanPorts(const std::vector<TKVDaqInterface*>& AInterfaces,
                                    std::vector<std::vector<std::unique_ptr<TKVDaqInterfacePort>>>& APorts)
{
    // A second scan, here or in another process, waits here.
    std::lock_guard<TDaqNamedMutex> lock(*FSyncScan);
    APorts.clear();
    // The results keep the order of AInterfaces, one element for each, even if it is empty.
    // FinishScan matches the two lists by index.
    for (TKVDaqInterface* item : AInterfaces)
        APorts.push_back(item->ScanNewPorts());
}

void TKVDaqInterfaceList::FinishScan(const std::vector<TKVDaqInterface*>& AInterfaces,
                                     std::vector<std::vector<std::unique_ptr<TKVDaqInterfacePort>>> APorts)
{
    // Every transport lists its new ports before any pairing starts. Pairing inside this loop
    // would miss a partner whose transport comes later in the list.
    for (std::size_t i = 0; i < AInterfaces.size() && i < APorts.size(); ++i)
        AInterfaces[i]->AdoptScannedPorts(std::move(APorts[i]));
    for (const auto& item : FItems)
        if (item->OnAssignSyncInterface())
            for (int i = 0; i < item->PortCount(); ++i)
                item->OnAssignSyncInterface()(item->InterfacePorts(i));
}

void TKVDaqInterfaceList::UpdateXML(core::TXMLSetup& ASetup, core::TVzNode* ANode)
{
    for (const auto& item : FItems) {
        // The transport's id selects its node, so the settings do not depend on the order in which
        // the transports were added.
        core::PVzNode node = ASetup.UpdateIndexNode(ANode, QStringLiteral("Interface"), QStringLiteral("ID"),
                                                    item->ID().toString(QUuid::WithBraces).toUpper());
        item->UpdateXML(ASetup, node);
    }
}

// Joins two slaves that are the same physical device reached through two transports. For each
// slave of APort it looks through every interface for one with the same serial number; the slave
// of APort becomes the base and the other its secondary. At most one partner is taken for each
// slave.
void TKVDaqInterfaceList::AssignSyncInterface(TKVDaqInterfacePort* APort)
{
    if (!APort)
        return;
    for (int p = 0; p < APort->SlaveCount(); ++p) {
        TKVDaqInterfaceSlave* slave = APort->Slaves(p);
        const QString serial = slave->DeviceSerialNumber();
        for (const auto& item : FItems) {
            TKVDaqInterfaceSlave* other = item->FindSlaveBySN(serial);
            // The null test must stand before typeid, which would throw on a null pointer. Equal
            // types mean the same kind of link, and this includes the slave finding itself. Empty
            // serial numbers identify nothing, and a slave already joined as secondary is not made
            // a base.
            if (slave->IsSecondarySyncInterface() || !other || typeid(*other) == typeid(*slave) || serial.isEmpty()
                || APort->IsECATSlaveMode())
                continue;
            // The common id is fetched once, before either id changes, so both partners receive
            // the same value. The base class answers 0, which the assertion below rejects; a slave
            // type that can be paired must supply its own id.
            const std::int32_t pairedId = slave->GetNewDoubleInterfacesDeviceID();
            slave->SetSecondarySyncInterfaceSlave(other);
            slave->SetDeviceID(pairedId);
            VELMORA_ASSERT(slave->DeviceID() != 0);
            other->SetBaseInterfaceSlave(slave);
            other->SetDeviceID(pairedId);
            break;
        }
    }
}

// Marks a port as disabled if one of its slaves has the serial number of a slave on a listed port.
// FinishConnect calls it before a new port is listed and then closes the port. Ports in EtherCAT
// slave mode are left out on both sides.
void TKVDaqInterfaceList::DisableDoubleInterface(TKVDaqInterfacePort* APort)
{
    if (!APort)
        return;
    for (const auto& item : FItems)
        for (int q = 0; q < item->PortCount(); ++q) {
            TKVDaqInterfacePort* other = item->InterfacePorts(q);
            if (APort->IsECATSlaveMode() || other->IsECATSlaveMode())
                continue;
            for (int s = 0; s < other->SlaveCount(); ++s)
                for (int r = 0; r < APort->SlaveCount(); ++r) {
                    TKVDaqInterfaceSlave* theirs = other->Slaves(s);
                    TKVDaqInterfaceSlave* ours = APort->Slaves(r);
                    const QString serial = ours->DeviceSerialNumber();
                    // A port that is being reconnected is already listed and meets its own slaves
                    // here; the pointer test keeps it from being its own duplicate. One match is
                    // enough, so the search ends there.
                    if (theirs != ours && !serial.isEmpty() && theirs->DeviceSerialNumber() == serial) {
                        APort->SetDisabled(true);
                        return;
                    }
                }
        }
}

// The setter stores the value and passes it to the interfaces that are in the list at that moment.
// One added later is not told, so set a flag again after adding an interface.
#define VELMORA_LIST_FLAG(Name)                                 \
    void TKVDaqInterfaceList::Set##Name(bool AValue)            \
    {                                                           \
        F##Name = AValue;                                       \
        for (const auto& item : FItems)                         \
            item->Set##Name(AValue);                            \
    }

VELMORA_LIST_FLAG(DebugMode)
VELMORA_LIST_FLAG(AlwaysEnableSystemDriver)
VELMORA_LIST_FLAG(DisableAutodetection)
#undef VELMORA_LIST_FLAG

} // namespace velmora::devices
