// The EtherCAT interface and its ports: enumeration of the adapters, connect and reattachment of
// the slave objects, the master's close and reconnect events, device groups and port order.
#include "ethercat/transport/KVDaqEtherCATInterface.h"

#include "ethercat/KVDaqECATMasterModule.h"
#include "ethercat/soem.h"
#include "ethercat/transport/EthercatAcquisitionLink.h"
#include "ethercat/transport/EthercatAdapterLinks.h"
#include "ethercat/transport/KVECATNotification.h"

#include "core/logs/MKDebugUnit.h"
#include "core/runtime/Clock.h"
#include "core/runtime/Exception.h"
#include "core/threads/ThreadEx.h"
#include "devices/KVDaqConst.h"
#include "devices/SerialNumberUtils.h"
#include "platform/network/NetworkAdapters.h"

#include <algorithm>
#include <limits>

namespace velmora::ethercat::transport {

namespace {

bool EtiIdIn(std::int32_t AId, std::initializer_list<std::int32_t> AIds)
{
    return std::find(AIds.begin(), AIds.end(), AId) != AIds.end();
}

// The serial number text of a 64-bit value: the high half in hex (at least one digit), the low
// half as 8 hex digits.
QString EtiSerialText(std::uint64_t AValue)
{
    // Nine to sixteen digits come out. The low half is padded because its leading zeros carry
    // place value: 0x100000002 gives "1" and "00000002", so "100000002"; without the padding it
    // would read "12" and clash with other values.
    return QString::number(static_cast<std::uint32_t>(AValue >> 32), 16).toUpper()
           + QString::number(static_cast<std::uint32_t>(AValue), 16).toUpper().rightJustified(8, QLatin1Char('0'));
}

// A text that reads as the decimal number 0 (a text that is no decimal number is not 0).
bool EtiReadsAsZero(const QString& AText)
{
    // An empty text or one with hex letters fails the conversion and so does not count as zero,
    // while "0" and "000000000" both do. CheckReconnectedSlave relies on this to tell a serial
    // number not yet available from a real one.
    bool ok = false;
    const qlonglong value = AText.trimmed().toLongLong(&ok);
    return ok && value == 0;
}

// A text that parses as a serial number with a device type.
bool EtiIsValidSerial(const QString& AText)
{
    // A text the parser rejects by throwing and one that parses to a negative device type get the
    // same answer, so callers need no exception handling of their own.
    try {
        const devices::TSerialNumber serial(AText);
        return serial.DeviceType() >= 0;
    } catch (const std::exception&) {
        return false;
    }
}

} // namespace

// ---- the interface ------------------------------------------------------------------------------

TKVDaqEtherCATInterface::TKVDaqEtherCATInterface()
{
    FID = QUuid(QStringLiteral("{E3980EAB-ACAF-4796-9B5E-A8542A1542AF}"));
    FInterfaceName = QStringLiteral("EtherCAT Interface");
    FShortInterfaceName = QStringLiteral("ECAT");
}

TKVDaqEtherCATInterface::~TKVDaqEtherCATInterface()
{
    // The monitor goes first: its handlers hold a pointer to this object and connect or disconnect
    // ports, which must not happen while the ports are being taken down.
    if (FNotification) {
        FNotification->StopMonitor();
        FNotification.reset();
    }
    for (const auto& port : FInterfacePorts)
        if (port->Connected())
            port->Disconnect();
    // The ports and their masters go before the library that they call.
    FConnectingThreadList.clear();
    FInterfacePorts.clear();
    // Set only when this object's own InitSoemLibrary call succeeded. A library found already
    // loaded belongs to another owner and stays loaded.
    if (FLoadedLibrary)
        UnloadSoemLibrary();
}

void TKVDaqEtherCATInterface::AfterCreate()
{
    TKVDaqInterface::AfterCreate();
    // The library is one per process: a library another owner loaded counts as loaded.
    if (SoemLibraryLoaded()) {
        FDllLoaded = true;
    } else {
        FDllLoaded = InitSoemLibrary(FLibFolder);
        FLoadedLibrary = FDllLoaded;
    }
    // Both handlers are in place before the monitor starts, so its first event already finds them.
    // Without the library the object still exists but stays idle, as no port could connect.
    FNotification = std::make_unique<TKVECATNotification>();
    FNotification->OnOpenEvent = [this](core::TEventSender ASender, const QString& ALinkName) {
        OnAdapterOpened(ASender, ALinkName);
    };
    FNotification->OnCloseEvent = [this](core::TEventSender ASender, const QString& ALinkName) {
        OnAdapterClosed(ASender, ALinkName);
    };
    if (FDllLoaded)
        FNotification->StartMonitor();
}

void TKVDaqEtherCATInterface::StartMonitor()
{
    // Has no effect before AfterCreate has made the notification object, or when the library did
    // not load.
    if (FDllLoaded && FNotification)
        FNotification->StartMonitor();
}

void TKVDaqEtherCATInterface::StopMonitor()
{
    if (FNotification)
        FNotification->StopMonitor();
}

void TKVDaqEtherCATInterface::ScanEnumList(devices::TEnumList& AList)
{
    // Cleared before the library check, so that without the library the caller gets an empty list
    // and not the entries of an earlier scan.
    AList.Clear();
    if (!FDllLoaded)
        return;
    for (const QString& link : GetAdapterLinkNames(platform::network::NetworkAdapters()))
        AList.AddEnumDevice(link, nullptr, false);
}

devices::TKVDaqInterfacePortClass TKVDaqEtherCATInterface::GetInterfacePortClass()
{
    return devices::TKVDaqInterfacePort::ClassOf<TKVDaqEtherCATInterfacePort>();
}

std::unique_ptr<devices::TKVDaqInterfacePort> TKVDaqEtherCATInterface::CreatePort(const QString& ALinkName,
                                                                                  devices::TEnumContext* AContext)
{
    // The callbacks set below capture this interface by plain pointer, so a port must not outlive
    // it; the destructor clears the port list for that reason. The load result and library folder
    // are copied into the port here, and its Connect and QuickConnect work from those copies.
    std::unique_ptr<devices::TKVDaqInterfacePort> port = TKVDaqInterface::CreatePort(ALinkName, AContext);
    if (auto* ecat = dynamic_cast<TKVDaqEtherCATInterfacePort*>(port.get())) {
        ecat->SetDllLoaded(FDllLoaded);
        ecat->FOnCloseEventSlave = [this](TKVDaqEtherCATInterfaceSlave* ASlave) { OnCloseSlave(ASlave); };
        ecat->FOnRestartEvent = [this](TKVDaqEtherCATInterfacePort* APort) { OnRestartPort(APort); };
        ecat->FOnOpenEventNewSlave = [this](TKVDaqEtherCATInterfaceSlave* ASlave) { OnOpenNewSlave(ASlave); };
        ecat->SetDriverPath(FLibFolder);
    }
    return port;
}

void TKVDaqEtherCATInterface::OnAdapterOpened(core::TEventSender, const QString& ALinkName)
{
    // With autodetection disabled the event is dropped whole: the port is not connected and the
    // monitor's record of the link is not updated either.
    if (DisableAutodetection())
        return;
    ConnectPortByLinkName(ALinkName, true);
    if (FNotification)
        FNotification->UpdatePortStatus(ALinkName, true);
}

// Also the common road for a lost chain: QueuedCloseSlave and OnRestartPort call it with a null
// sender. Disabling autodetection therefore silences those two as well as the adapter events.
void TKVDaqEtherCATInterface::OnAdapterClosed(core::TEventSender, const QString& ALinkName)
{
    if (DisableAutodetection())
        return;
    DisconnectPortByLinkName(ALinkName);
    if (FNotification)
        FNotification->UpdatePortStatus(ALinkName, false);
}

// Compares addresses only and does not dereference the argument, so a queued handler can ask about
// a slave that may be gone by now.
bool TKVDaqEtherCATInterface::IsListedSlave(const TKVDaqEtherCATInterfaceSlave* ASlave) const
{
    for (const auto& port : FInterfacePorts)
        for (int i = 0; i < port->SlaveCount(); ++i)
            if (port->Slaves(i) == ASlave)
                return true;
    return false;
}

// Passes a lost device on to the main thread, where ports are closed and interface events fire.
// Called on the main thread it handles the loss directly; from another thread it queues the slave
// pointer, and without a queue the report is dropped.
void TKVDaqEtherCATInterface::OnCloseSlave(TKVDaqEtherCATInterfaceSlave* ASlave)
{
    if (ASlave == nullptr)
        return;
    if (!core::IsMainThread()) {
        // The first device of the chain: the whole port counts as gone, its master stops taking
        // commands at once.
        if (ASlave->SlaveNo() == 0)
            if (TEthercatMaster* master = ASlave->Master())
                master->OnStartDisconnect();
        if (core::TWMEventSync* queue = core::WMEventSyncInstance())
            queue->AddEvent(core::TNotifyEvent(this, &TKVDaqEtherCATInterface::QueuedCloseSlave, FGuard), ASlave);
        return;
    }
    QueuedCloseSlave(ASlave);
}

void TKVDaqEtherCATInterface::QueuedCloseSlave(core::TEventSender ASender)
{
    auto* slave = static_cast<TKVDaqEtherCATInterfaceSlave*>(ASender);
    // A slave freed since the event was queued is not touched.
    if (!IsListedSlave(slave))
        return;
    // Position 0 is the device nearest the master, so its loss cuts off the rest of the chain: the
    // port is closed and no event for the single slave fires. A loss at position 3, say, only
    // fires ie_disconnect_slave for that slave.
    if (slave->SlaveNo() == 0) {
        OnAdapterClosed(nullptr, slave->InterfacePort()->PortLinkName());
        return;
    }
    if (FOnInterfaceEvent)
        FireEvent(slave, devices::ie_disconnect_slave);
}

void TKVDaqEtherCATInterface::OnOpenNewSlave(TKVDaqEtherCATInterfaceSlave* ASlave)
{
    if (!core::IsMainThread()) {
        if (core::TWMEventSync* queue = core::WMEventSyncInstance())
            queue->AddEvent(core::TNotifyEvent(this, &TKVDaqEtherCATInterface::QueuedOpenNewSlave, FGuard), ASlave);
        return;
    }
    QueuedOpenNewSlave(ASlave);
}

void TKVDaqEtherCATInterface::QueuedOpenNewSlave(core::TEventSender ASender)
{
    auto* slave = static_cast<TKVDaqEtherCATInterfaceSlave*>(ASender);
    // The slave may have been removed while the event waited in the queue, so it is looked up
    // again before it is handed to listeners.
    if (IsListedSlave(slave) && FOnInterfaceEvent)
        FireEvent(slave, devices::ie_connect_slave);
}

void TKVDaqEtherCATInterface::OnRestartPort(TKVDaqEtherCATInterfacePort* APort)
{
    if (APort == nullptr)
        return;
    // The port is closed only on the main thread and only while no connecting thread works on its
    // link. Otherwise the request goes to the queue, and QueuedRestartPort calls back in here;
    // while the connecting thread lasts, the request is queued anew on each pass.
    if (core::IsMainThread() && FindConnectingThread(APort->PortLinkName()) == nullptr) {
        OnAdapterClosed(nullptr, APort->PortLinkName());
        return;
    }
    core::TWMEventSync* queue = core::WMEventSyncInstance();
    if (queue == nullptr)
        return;
    const core::TNotifyEvent handler(this, &TKVDaqEtherCATInterface::QueuedRestartPort, FGuard);
    // A lost chain can report several times in a row; the check keeps these requests from piling
    // up in the queue.
    if (!queue->EventExists(handler))
        queue->AddEvent(handler, APort);
}

void TKVDaqEtherCATInterface::QueuedRestartPort(core::TEventSender ASender)
{
    auto* port = static_cast<TKVDaqEtherCATInterfacePort*>(ASender);
    // Only the address is compared until the port is known to be listed, because it may have been
    // freed while the event waited.
    const bool listed = std::any_of(FInterfacePorts.begin(), FInterfacePorts.end(),
                                    [port](const auto& AItem) { return AItem.get() == port; });
    if (listed)
        OnRestartPort(port);
}

// Splits each port's chain into groups in slave order. A slave that is no Pelmir device opens a
// group, and the plain Pelmir devices after it join that group. With X for the former and P for
// the latter, the chain X P P X P gives two groups, X P P and X P. A group does not reach across
// ports, since the current group is reset for each one.
void TKVDaqEtherCATInterface::GenerateDeviceGroups(std::vector<std::vector<devices::TKVDaqInterfaceSlave*>>& AGroups)
{
    AGroups.clear();
    for (const auto& port : FInterfacePorts) {
        auto* ecat = dynamic_cast<TKVDaqEtherCATInterfacePort*>(port.get());
        TEthercatMaster* master = ecat ? ecat->Master() : nullptr;
        std::vector<devices::TKVDaqInterfaceSlave*>* current = nullptr;
        for (int i = 0; i < port->SlaveCount(); ++i) {
            devices::TKVDaqInterfaceSlave* slave = port->Slaves(i);
            bool starts = !TEthercatMaster::IsPelmirDevice(slave->DeviceID());
            // The device id alone does not settle it for a Pelmir device: its detected record can
            // still make it open a group of its own. The range check matters because slave objects
            // can exist without a detected record, for example before a connect; then only the id
            // decides.
            if (!starts && master && slave->SlaveNo() >= 0
                && slave->SlaveNo() < static_cast<int>(master->FDetectedSlaves.size())) {
                const TSlave& record = *master->FDetectedSlaves[static_cast<std::size_t>(slave->SlaveNo())];
                starts = record.PELMIRd || TEthercatMaster::IsPelmirDistributedDevice(record);
            }
            if (starts) {
                AGroups.emplace_back();
                // Taken anew after every emplace_back, since growing the outer vector may move the
                // groups and leave the former pointer dangling.
                current = &AGroups.back();
                current->push_back(slave);
            } else if (current) {
                // Reached by a Pelmir device that follows a group opener on the same port. One
                // that stands before any opener has no group to join; it is logged below and left
                // out of the result.
                current->push_back(slave);
            } else {
                core::EventLogInfo(core::eg_ECAT, QStringLiteral("TKVDaqEtherCATInterface.GenerateDeviceGroups"),
                                   QStringLiteral(" Could not add device (no group assigned): ") + slave->DeviceLongName());
            }
        }
    }
}

void TKVDaqEtherCATInterface::Sort()
{
    std::vector<devices::TKVDaqInterfacePort*> ports;
    for (const auto& port : FInterfacePorts)
        ports.push_back(port.get());
    // Exchange sort to ascending ids: 3, 1, 2 becomes 1, 3, 2 after the first pass and 1, 2, 3
    // after the second. Ports with equal ids may change places: with 2a, 2b, 1 the result is 1,
    // 2b, 2a. Only plain pointers are moved here; FInterfacePorts keeps the ownership.
    for (std::size_t i = 0; i < ports.size(); ++i)
        for (std::size_t j = i + 1; j < ports.size(); ++j)
            if (ports[j]->GroupLogicalID() < ports[i]->GroupLogicalID())
                std::swap(ports[i], ports[j]);
    ReorderPorts(ports);
}

// ---- the port -----------------------------------------------------------------------------------

TKVDaqEtherCATInterfacePort::TKVDaqEtherCATInterfacePort(devices::TKVDaqInterface* AInterface, const QString& ALinkName,
                                                         devices::TEnumContext* AContext)
    : devices::TKVDaqInterfacePort(AInterface, ALinkName, AContext), FMaster(std::make_unique<TEthercatMaster>())
{
    // A second, non-owning pointer to the same master. The destructor clears it before it frees
    // the master, so the two must be changed together.
    FEthercatMaster = FMaster.get();
    FPortName = QStringLiteral("EtherCAT");
    FSharedPort = true;
}

TKVDaqEtherCATInterfacePort::~TKVDaqEtherCATInterfacePort()
{
    if (Connected())
        Disconnect();
    // The slaves go first: their modules point into the master.
    while (!FSlaves.empty())
        FSlaves.pop_back();
    // Disconnect does this too, but it runs above only for a connected port; the master must be
    // out of the registration in either case before it is freed.
    UnregisterAcquisitionMaster(FMaster.get());
    FEthercatMaster = nullptr;
    FMaster.reset();
}

std::unique_ptr<devices::TKVDaqInterfaceSlave> TKVDaqEtherCATInterfacePort::CreateSlave()
{
    return std::make_unique<TKVDaqEtherCATInterfaceSlave>(this);
}

TKVDaqEtherCATInterfaceSlave* TKVDaqEtherCATInterfacePort::EtherCATSlave(int AIndex) const
{
    return static_cast<TKVDaqEtherCATInterfaceSlave*>(Slaves(AIndex));
}

bool TKVDaqEtherCATInterfacePort::Connected()
{
    // Reads only the master's flag and takes no port lock, so it can be asked while another thread
    // holds the lock for a command.
    return FMaster && FMaster->FConnected.load();
}

bool TKVDaqEtherCATInterfacePort::HasFakeSN(std::int32_t ADeviceId)
{
    // Devices with these ids are not asked for a serial number; GetFakeSerialNumber makes one up
    // from the port number and the position.
    return EtiIdIn(ADeviceId, {99, 111, 228});
}

bool TKVDaqEtherCATInterfacePort::HasSNInEEPROM(std::int32_t ADeviceId)
{
    return EtiIdIn(ADeviceId, {208, 209});
}

void TKVDaqEtherCATInterfacePort::GoInErrorMode(std::int32_t AErrorId)
{
    // Leaves the port disconnected with its first slave turned back into a placeholder of device
    // id 0. If that is the port's only slave, the next Connect fills it in place instead of adding
    // another. The port must have at least one slave when this is called.
    Disconnect();
    FirstSlave()->SetDeviceID(0);
    FErrorID = AErrorId;
}

bool TKVDaqEtherCATInterfacePort::Reconnect()
{
    // The sync lock is taken and released by hand, so each method using it follows this pattern:
    // release and rethrow on an exception, release on the normal road. A return inside the try
    // block would leave the port locked.
    EnterInSyncPort();
    bool result = false;
    try {
        result = FMaster->ReconnectNIC();
    } catch (...) {
        LeaveInSyncPort();
        throw;
    }
    LeaveInSyncPort();
    return result;
}

std::int32_t TKVDaqEtherCATInterfacePort::GetSlaveDeviceID(std::int32_t ASlaveRecord)
{
    // The record number counts from 1, because SOEM keeps entry 0 of ec_slave for the master
    // itself. The slave at position 0 is thus record 1, and callers pass their position plus one;
    // the other methods here take the position counted from 0.
    const std::int32_t id = GetDeviceID(FMaster->ec_slave[static_cast<std::size_t>(ASlaveRecord)]);
    if (TEthercatMaster::IsECATSlave(id) || EtiIdIn(id, {103, 111, 208, 209, 228, 245, 250}))
        return id;
    return UnknownDeviceId;
}

QString TKVDaqEtherCATInterfacePort::GetFakeSerialNumber(std::int32_t ASlaveNo) const
{
    // Slave 5 on port 2 gets "2005". The number belongs to the place and not to the device: after
    // a move to another position or port the same device has another number.
    return QString::number(FPortNo * 1000 + ASlaveNo);
}

QString TKVDaqEtherCATInterfacePort::EEPROMSerialNumberText(std::int32_t ASlaveNo)
{
    std::uint16_t index = 0;
    const std::uint64_t value = FMaster->ReadEEPROMSerialNumber(ASlaveNo, index);
    // Only 40 bits of the value are used, the low byte of the high half and the whole low half.
    // The value 0x120000ABCD with index 2 gives "120000ABCD-2"; with index 0 the suffix is left
    // out.
    QString text = QString::number(static_cast<std::uint32_t>((value >> 32) & 0xFF), 16).toUpper()
                   + QString::number(static_cast<std::uint32_t>(value), 16).toUpper().rightJustified(8, QLatin1Char('0'));
    if (index != 0)
        text += QStringLiteral("-") + QString::number(index);
    return text;
}

QString TKVDaqEtherCATInterfacePort::GetSlaveSerialNumber(std::int32_t ASlaveNo, std::int32_t ADeviceID)
{
    QString text;
    EnterInSyncPort();
    try {
        // The device id picks the source: a made-up number, the EEPROM or an SDO read. When the
        // SDO read reports no success the text stays empty, and the caller gets that empty text
        // and no exception.
        if (HasFakeSN(ADeviceID)) {
            text = GetFakeSerialNumber(ASlaveNo);
        } else if (HasSNInEEPROM(ADeviceID)) {
            text = EEPROMSerialNumberText(ASlaveNo);
        } else {
            std::uint64_t serial = 0;
            if (ReadSDOSerialNumber(&FMaster->ecx_context, ASlaveNo, ADeviceID, serial) > 0)
                text = EtiSerialText(serial);
        }
    } catch (...) {
        LeaveInSyncPort();
        throw;
    }
    LeaveInSyncPort();
    return text;
}

QString TKVDaqEtherCATInterfacePort::GetSlaveSystemSerialNumber(std::int32_t ASlaveNo)
{
    EnterInSyncPort();
    QString text;
    try {
        text = FMaster->ReadSystemSerialNumber(ASlaveNo);
    } catch (...) {
        LeaveInSyncPort();
        throw;
    }
    LeaveInSyncPort();
    return text;
}

// Opens the adapter, lets the master detect the chain and matches each detected device with a
// slave object by position, device id and serial number. An adapter that does not open leaves the
// port merely unconnected; a missing library, a failed initialisation or an empty chain also sets
// the error id.
void TKVDaqEtherCATInterfacePort::Connect()
{
    // The connect rebuilds the master's slave list: no acquisition may read it meanwhile.
    UnregisterAcquisitionMaster(FMaster.get());
    devices::TKVDaqInterfacePort::Connect();
    if (!FDllLoaded) {
        GoInErrorMode(ECATConnectErrorId);
        return;
    }
    for (const auto& slave : FSlaves)
        static_cast<TKVDaqEtherCATInterfaceSlave*>(slave.get())->SetHasMemoryModule(true);
    FMaster->Connect(FPortLinkName, FDriverPath);
    if (!Connected())
        return;
    // The handlers are set before InitConnection, so a device lost or found again from then on
    // reaches this port. They hold a plain pointer to the port, which owns the master.
    FMaster->FReconnectSlavesEvent = [this](void* ASender, const std::vector<int>& ASlaves) {
        OnReconnectSlaves(ASender, ASlaves);
    };
    FMaster->FCloseDeviceEvent = [this](void* ASender, int ASlave) { OnCloseDevice(ASender, ASlave); };
    FMaster->FDebugChs = FDebugChs;
    FMaster->FPortNo = FPortNo;
    FMaster->FPortLinkName = FPortLinkName;
    if (FMaster->InitConnection() != 0 || FMaster->FDetectedSlaves.empty()) {
        GoInErrorMode(ECATConnectErrorId);
        return;
    }
    const int detected = static_cast<int>(FMaster->FDetectedSlaves.size());
    QStringList serials;
    for (int i = 0; i < detected; ++i) {
        const std::int32_t id = GetSlaveDeviceID(i + 1);
        const QString sn = GetSlaveSerialNumber(i, id);
        // Added before the id check, so that entry i of the list stands for position i even when
        // the device there is skipped.
        serials << sn;
        if (id == 0)
            continue;
        TKVDaqEtherCATInterfaceSlave* chosen = nullptr;
        // A lone placeholder takes over the first usable device; its id is then no longer 0, so
        // later devices go to the other two cases. With one placeholder and three known devices,
        // the first fills it and the other two are added as new slaves.
        if (FSlaves.size() == 1 && FSlaves.front()->DeviceID() == 0) {
            chosen = EtherCATSlave(0);
            chosen->SetDeviceID(id);
            chosen->SetDeviceSerialNumber(sn);
        } else if (i < static_cast<int>(FSlaves.size())) {
            // An object already at this position is reused only if both id and serial number still
            // match. A different device leaves the object unchanged and not connected.
            TKVDaqEtherCATInterfaceSlave* existing = EtherCATSlave(i);
            if (existing->DeviceID() == id && existing->DeviceSerialNumber() == sn)
                chosen = existing;
        } else {
            // Past the end of the list a device is added only if its serial number is not yet
            // listed, so one already known at another position does not get a second object.
            const bool known = std::any_of(FSlaves.begin(), FSlaves.end(),
                                           [&sn](const auto& ASlave) { return ASlave->DeviceSerialNumber() == sn; });
            if (!known) {
                chosen = static_cast<TKVDaqEtherCATInterfaceSlave*>(AddSlave(id, sn, i));
                chosen->SetSlaveNo(i);
            }
        }
        if (chosen == nullptr)
            continue;
        if (id == 245 || id == 250)
            chosen->SetDeviceSysSerialNumber(GetSlaveSystemSerialNumber(i));
        chosen->SetSlaveConnected(true);
    }
    // The DAQ application's external acquisition finds the modules of this chain by serial number.
    RegisterAcquisitionMaster(FMaster.get(), serials);
    // Reached only after a complete connect, so an error id left by an earlier failed attempt is
    // replaced here.
    FErrorID = devices::DaqResultOk;
}

// Connects again to a chain taken to be unchanged: devices are matched with the existing slave
// objects by position alone, their ids are refreshed, and no serial number is read from the
// devices. The acquisition is given the serial numbers the objects already hold. Unlike Connect, a
// failure just disconnects and sets no error id.
void TKVDaqEtherCATInterfacePort::QuickConnect()
{
    UnregisterAcquisitionMaster(FMaster.get());
    devices::TKVDaqInterfacePort::QuickConnect();
    if (!FDllLoaded)
        return;
    FMaster->Connect(FPortLinkName, FDriverPath);
    if (!Connected())
        return;
    if (FMaster->InitConnection() != 0 || FMaster->FDetectedSlaves.empty()) {
        Disconnect();
        return;
    }
    const int detected = static_cast<int>(FMaster->FDetectedSlaves.size());
    for (int i = 0; i < detected; ++i) {
        // More devices than slave objects, or than the master's own slave count, means the chain
        // is not the one known before, so the port is closed again. With fewer devices the surplus
        // slave objects just stay unconnected.
        if (i + 1 > FMaster->ec_slavecount[0] || i >= static_cast<int>(FSlaves.size())) {
            Disconnect();
            return;
        }
        TKVDaqEtherCATInterfaceSlave* slave = EtherCATSlave(i);
        slave->SetDeviceID(GetSlaveDeviceID(i + 1));
        slave->SetSlaveConnected(true);
    }
    QStringList serials;
    for (int i = 0; i < detected; ++i)
        serials << EtherCATSlave(i)->DeviceSerialNumber();
    RegisterAcquisitionMaster(FMaster.get(), serials);
}

void TKVDaqEtherCATInterfacePort::Disconnect()
{
    // No acquisition uses the master from here on.
    UnregisterAcquisitionMaster(FMaster.get());
    // Raised before the sync lock is requested, so the master already takes no new commands while
    // this call waits for the present holder of the lock.
    if (FMaster)
        FMaster->OnStartDisconnect();
    devices::TKVDaqInterfacePort::Disconnect();
    EnterInSyncPort();
    try {
        for (const auto& slave : FSlaves)
            static_cast<TKVDaqEtherCATInterfaceSlave*>(slave.get())->SetSlaveConnected(false);
        // Asked again under the lock, since the connection may have been closed while this call
        // waited; the master is then not disconnected a second time.
        if (FMaster && FMaster->FConnected.load())
            FMaster->Disconnect();
    } catch (...) {
        LeaveInSyncPort();
        throw;
    }
    LeaveInSyncPort();
}

bool TKVDaqEtherCATInterfacePort::OnCloseDevice(void*, std::int32_t ASlave)
{
    // Without a listener nothing happens at all: the slave is not even marked as disconnected.
    if (!FOnCloseEventSlave)
        return false;
    // The cyclic thread calls this while a command holder may wait for the replies that this
    // very thread delivers: it takes no lock. The slave is marked not connected at once; the
    // report runs on the main thread.
    if (ASlave >= 0 && ASlave < static_cast<int>(FSlaves.size()))
        EtherCATSlave(ASlave)->SetSlaveConnected(false);
    // The first device of the chain takes the whole port with it: the master stops taking new
    // commands at once (a flag, no lock).
    if (ASlave == 0 && !core::IsMainThread())
        FMaster->OnStartDisconnect();
    if (core::IsMainThread()) {
        QueuedCloseDevice(nullptr, ASlave);
    } else if (core::TWMEventSync* queue = core::WMEventSyncInstance()) {
        // The event carries the position and not a slave pointer, so the handler can check it
        // against the slave list as it stands when the event runs.
        queue->AddEvent(core::TNotifyIntEvent(this, &TKVDaqEtherCATInterfacePort::QueuedCloseDevice, FGuard), this,
                        ASlave);
    }
    return false;
}

void TKVDaqEtherCATInterfacePort::QueuedCloseDevice(core::TEventSender, std::int32_t ASlave)
{
    if (!FOnCloseEventSlave || ASlave < 0 || ASlave >= static_cast<int>(FSlaves.size()))
        return;
    TKVDaqEtherCATInterfaceSlave* slave = EtherCATSlave(ASlave);
    // Reported only while the device is still gone.
    if (!slave->SlaveConnected())
        FOnCloseEventSlave(slave);
}

void TKVDaqEtherCATInterfacePort::OnReconnectSlaves(void*, const std::vector<int>& ASlavesToReconnect)
{
    bool restart = false;
    // Each position is sorted by the answer of CheckReconnectedSlave: 1 is the same device back
    // again and asks for a restart, 0 is another device or a position past the list and gets a new
    // slave object, 2 is an unreadable serial number and is ignored.
    for (const int position : ASlavesToReconnect) {
        switch (CheckReconnectedSlave(position)) {
        case 1:
            restart = true;
            break;
        case 0: {
            auto* slave = static_cast<TKVDaqEtherCATInterfaceSlave*>(AddSlave(0, QString(), position));
            slave->SetSlaveNo(position);
            if (FOnOpenEventNewSlave)
                FOnOpenEventNewSlave(slave);
            break;
        }
        default:
            break;
        }
    }
    // Done once after the loop, however many devices came back. A restart can close the port at
    // once, which must not happen while the loop still looks up and adds slaves.
    if (restart && FOnRestartEvent)
        FOnRestartEvent(this);
}

QString TKVDaqEtherCATInterfacePort::ReadSerialNumber(std::int32_t APosition)
{
    TKVDaqEtherCATInterfaceSlave* slave = EtherCATSlave(APosition);
    // Holds only this slave's command lock, not the port's sync lock, so the other slaves are not
    // held up by the read.
    std::lock_guard<devices::IDaqMutex> lock(*slave->SyncCmd());
    const std::int32_t id = slave->DeviceID();
    if (HasFakeSN(id))
        return GetFakeSerialNumber(APosition);
    if (HasSNInEEPROM(id))
        return EEPROMSerialNumberText(APosition);
    return FMaster->GetQuickSerialNumber(APosition);
}

std::int32_t TKVDaqEtherCATInterfacePort::CheckReconnectedSlave(std::int32_t APosition)
{
    if (APosition < 0 || APosition >= static_cast<int>(FSlaves.size()))
        return 0;
    TKVDaqEtherCATInterfaceSlave* slave = EtherCATSlave(APosition);
    // Devices with these ids may need time after power returns before they give a usable serial
    // number, so the read is repeated. A text of 12 or more characters or one that reads as 0 is
    // tried again; a nine-digit one ends the loop. With 51 reads and 50 pauses of 100 ms the
    // pauses come to 5 seconds at most. The last text read is compared even if no attempt was
    // good, so this branch answers 1 or 0 and not 2.
    if (EtiIdIn(slave->DeviceID(), {102, 110, 200, 202})) {
        QString text;
        for (int attempt = 0; attempt < 51; ++attempt) {
            if (attempt > 0)
                core::SleepMs(100);
            text = ReadSerialNumber(APosition);
            if (text.size() < 12 && !EtiReadsAsZero(text))
                break;
        }
        return text == slave->DeviceSerialNumber() ? 1 : 0;
    }
    const QString text = ReadSerialNumber(APosition);
    if (!EtiIsValidSerial(text))
        return 2;
    return text == slave->DeviceSerialNumber() ? 1 : 0;
}

TKVDaqEtherCATInterfaceSlave* TKVDaqEtherCATInterfacePort::LogicalIdSlave() const
{
    if (!FMaster || !FMaster->FConnected.load())
        return nullptr;
    // Takes the first slave in list order that has a detected record and is an EtherCAT slave by
    // its id. The logical id of the whole group is read from and written to this one device, so
    // getter and setter must choose it the same way.
    for (const auto& slave : FSlaves)
        if (slave && slave->SlaveNo() < static_cast<int>(FMaster->FDetectedSlaves.size())
            && TEthercatMaster::IsECATSlave(slave->DeviceID()))
            return static_cast<TKVDaqEtherCATInterfaceSlave*>(slave.get());
    return nullptr;
}

std::uint32_t TKVDaqEtherCATInterfacePort::GetGroupLogicalID()
{
    TKVDaqEtherCATInterfaceSlave* slave = LogicalIdSlave();
    // No connection or no suitable slave reads as id 0, so a caller cannot tell this apart from a
    // stored 0.
    if (slave == nullptr)
        return 0;
    EnterInSyncPort();
    std::uint32_t id = 0;
    try {
        id = FMaster->ReadEEPROMDeviceLogicalID(slave->SlaveNo());
    } catch (...) {
        LeaveInSyncPort();
        throw;
    }
    LeaveInSyncPort();
    return id;
}

void TKVDaqEtherCATInterfacePort::SetGroupLogicalID(std::uint32_t AValue)
{
    // The id is stored in 16 bits: 65535 passes and 65536 throws. The check stands before the
    // slave lookup, so a value out of range throws even on an unconnected port, and the narrowing
    // cast below loses nothing.
    if (AValue > std::numeric_limits<std::uint16_t>::max())
        throw core::ERangeError(QStringLiteral("Range check error"));
    TKVDaqEtherCATInterfaceSlave* slave = LogicalIdSlave();
    if (slave == nullptr)
        return;
    EnterInSyncPort();
    try {
        FMaster->WriteEEPROMDeviceLogicalID(slave->SlaveNo(), static_cast<std::uint16_t>(AValue));
    } catch (...) {
        LeaveInSyncPort();
        throw;
    }
    LeaveInSyncPort();
}

} // namespace velmora::ethercat::transport
