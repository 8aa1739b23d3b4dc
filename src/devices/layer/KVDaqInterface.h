// The transport-independent device layer: a transport interface, a port per link of it with the
// devices (slaves) found behind it, the enumeration entries, and the process-wide interface list
// that pairs or disables devices seen twice. Also the connect and initiate threads, the named
// port mutexes, the full scan and the connect and disconnect of one link with their events.
#pragma once

#include "devices/KVDaqModule.h"
#include "devices/KVDaqThread.h"
#include "devices/system/SystemDeviceUnit.h"

#include "core/runtime/DateTime.h"
#include "core/threads/WMEventSync.h"

#include <QString>
#include <QUuid>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace velmora::platform {
class TNamedMutex;
}

namespace velmora::core {
class TXMLSetup;
struct TVzNode;
} // namespace velmora::core

namespace velmora::devices {

class TKVDaqInterface;
class TKVDaqInterfacePort;
class TKVDaqInterfaceSlave;
class TKVInterfaceConnectThread;
class TKVDaqFWUpdater;
class TNetworkSettings;
class TWiFiSettings;
class TWiFiAccessPointSettings;
class IEthercatMaster;
class TKVDadezFx2Module;
class TKVDadezFpgaModule;
class TKVDadezMemoryModule;
class TKVTEDSModule;
class TKVAmplBus;
class TET1100Module;

// ---- named mutexes ------------------------------------------------------------------------

// A module lock (IDaqMutex) over a named, process-independent, re-entrant mutex.
class TDaqNamedMutex final : public IDaqMutex {
public:
    explicit TDaqNamedMutex(const QString& AName);
    ~TDaqNamedMutex() override;
    void lock() override;
    void unlock() override;
    QString Name() const;
    // How often the calling thread holds it.
    int HeldByCurrentThread() const;

private:
    std::unique_ptr<platform::TNamedMutex> FMutex;
};

// "TKVDaqInterfacePort_PortSync_" + the link name with every "-", "\", "{" and "}" removed.
QString PortSyncMutexName(const QString& ALinkName);
// The mutex that guards a scan of all transports.
inline const QString ScanSyncMutexName = QStringLiteral("TKVDaqInterfaceListScanSync");
inline const QString ConnectAndInitiateMutexSuffix = QStringLiteral("_ConnectAndInitiate");
inline const QString OnSendDataMutexSuffix = QStringLiteral("_OnSendData");

// ---- events -------------------------------------------------------------------------------

enum TKVDaqInterfaceEventType : std::uint8_t {
    ie_disconnect_port,
    ie_connect_port,
    ie_connecting_slave_thread,
    ie_disconnect_slave,
    ie_connect_slave,
    ie_detect_new_devices,
    ie_start_connecting,
    ie_stop_connecting
};

// The owner's handler: the interface as sender, a slave or nullptr, the kind, and a result that
// the interface sets to 1 before asking ie_detect_new_devices (any other value refuses).
using TKVDaqInterfaceEvent = std::function<void(TKVDaqInterface* ASender, TKVDaqInterfaceSlave* ASlaveInterface,
                                                TKVDaqInterfaceEventType AEventType, std::uint32_t& AEventResult)>;
// Installed by the interface list into every interface; called with a port.
using TKVDaqPortNotifyEvent = std::function<void(TKVDaqInterfacePort* APort)>;

// ---- enumeration --------------------------------------------------------------------------

enum TEnumType : std::uint8_t { etScan, etConnect, etManual };

// Transport data that goes with an enumerated link.
class TEnumContext {
public:
    virtual ~TEnumContext();
};

// One enumerated link.
class TEnumDevice {
public:
    TEnumDevice(const QString& ALinkName, TEnumContext* AContext, bool AOwnsContext);
    // Frees the context when it owns it.
    virtual ~TEnumDevice();
    TEnumDevice(const TEnumDevice&) = delete;
    TEnumDevice& operator=(const TEnumDevice&) = delete;

    virtual bool GetIsValid();
    // Reads or writes the entry's own data (nothing in the base).
    virtual void UpdateXML(core::TXMLSetup& ASetup, core::TVzNode* ANode);

    bool IsValid() { return GetIsValid(); }
    const QString& LinkName() const { return FLinkName; }
    TEnumContext* Context() const { return FContext; }

protected:
    QString FLinkName;
    TEnumContext* FContext = nullptr;
    bool FOwnsContext = false;
};

// Creates an entry of a transport's entry class (link name, no context, owning).
using TEnumDeviceClass = std::function<std::unique_ptr<TEnumDevice>(const QString& ALinkName)>;

// An owning list of entries, in the order of adding. Not thread-safe.
class TEnumList {
public:
    explicit TEnumList(TEnumType AEnumType, bool AOwnsObjects = true);
    ~TEnumList();
    TEnumList(const TEnumList&) = delete;
    TEnumList& operator=(const TEnumList&) = delete;

    TEnumType EnumType() const { return FEnumType; }
    int Count() const { return int(FItems.size()); }
    TEnumDevice* Items(int AIndex) const { return FItems.at(std::size_t(AIndex)); }
    // Appends a new entry and writes "Value LinkName: " + the link name to the developer output.
    TEnumDevice* AddEnumDevice(const QString& ALinkName, TEnumContext* AContext, bool AOwnsContext);
    // Takes the entry (owned when the list owns its objects).
    void Add(std::unique_ptr<TEnumDevice> AItem);
    // Letter case counts.
    TEnumDevice* GetByLinkName(const QString& ALinkName) const;
    bool ContainsLinkName(const QString& ALinkName) const { return GetByLinkName(ALinkName) != nullptr; }
    void Delete(int AIndex);
    void Clear();

private:
    TEnumType FEnumType;
    bool FOwnsObjects;
    std::vector<TEnumDevice*> FItems;
};

class TManualEnumValueList : public TEnumList {
public:
    TManualEnumValueList() : TEnumList(etManual, true) {}
};

// ---- class references ---------------------------------------------------------------------

// A transport's port class: creates a port of that class for the interface, link and context.
// Ports are made only through it (it calls TKVDaqInterfacePort::AfterConstruction).
using TKVDaqInterfacePortClass =
    std::function<std::unique_ptr<TKVDaqInterfacePort>(TKVDaqInterface* AInterface, const QString& ALinkName,
                                                       TEnumContext* AContext)>;

// A transport class: its name, an exact class test and its constructor.
struct TKVDaqInterfaceClass {
    QString ClassName;
    std::function<bool(const TKVDaqInterface& AInterface)> IsClassOf;
    std::function<std::unique_ptr<TKVDaqInterface>()> Create;

    template <class TInterface>
    static TKVDaqInterfaceClass Of(const QString& AClassName)
    {
        // The test is generic so that its typeid is checked where TKVDaqInterface is complete (clang
        // rejects typeid of a class that is still incomplete where the template is defined).
        return {AClassName,
                [](const auto& AInterface) { return typeid(AInterface) == typeid(TInterface); },
                []() -> std::unique_ptr<TKVDaqInterface> {
                    auto created = std::make_unique<TInterface>();
                    return created;
                }};
    }
};

// ---- threads ------------------------------------------------------------------------------

// Connects one port and initiates its devices (work of the connect thread); FOnConnected runs on
// this thread when the work is done. The owner (the interface) sets port, event and the async flag
// before Start; FDoDisconnect is set by the main thread while the thread runs.
class TKVInterfaceConnectThread : public TKVDaqThread {
public:
    TKVInterfaceConnectThread();
    ~TKVInterfaceConnectThread() override;

    TKVDaqInterfacePort* Port() const { return FPort; }
    void SetPort(TKVDaqInterfacePort* AValue) { FPort = AValue; }
    const std::function<void(TKVInterfaceConnectThread* AThread)>& OnConnected() const { return FOnConnected; }
    void SetOnConnected(std::function<void(TKVInterfaceConnectThread* AThread)> AValue)
    {
        FOnConnected = std::move(AValue);
    }
    bool IsAsync() const { return FIsAsync; }
    void SetIsAsync(bool AValue) { FIsAsync = AValue; }
    bool DoDisconnect() const { return FDoDisconnect.load(); }
    void SetDoDisconnect(bool AValue) { FDoDisconnect.store(AValue); }

protected:
    void Execute() override;

private:
    TKVDaqInterfacePort* FPort = nullptr;
    std::function<void(TKVInterfaceConnectThread* AThread)> FOnConnected;
    std::atomic<bool> FDoDisconnect{false};
    bool FIsAsync = false;
};

// Calls one slave's Initiate.
class TKVInterfaceInitiateThread : public TKVDaqThread {
public:
    explicit TKVInterfaceInitiateThread(TKVDaqInterfaceSlave* ASlave);
    ~TKVInterfaceInitiateThread() override;

protected:
    void Execute() override;

private:
    TKVDaqInterfaceSlave* FSlave;
};

// ---- the transport --------------------------------------------------------------------------

// Threads: created, scanned, connected and disconnected on the main thread (the connection
// operations assert it); FConnectingThreadList and FInterfacePorts change only there. The connect
// threads work on their own port; the first half of ConnectThreadDone runs on the connect thread.
// ScanNewPorts (with ScanEnumList and CreatePort) may run on another thread between BeginScan and
// AdoptScannedPorts; its ports are nobody else's until they are adopted.
// FEnumPortsSync guards only the manual list.
class TKVDaqInterface {
public:
    TKVDaqInterface();
    virtual ~TKVDaqInterface();
    TKVDaqInterface(const TKVDaqInterface&) = delete;
    TKVDaqInterface& operator=(const TKVDaqInterface&) = delete;

    // ---- virtual operations, in the order of the base's slots
    // Empties AList; with manual enumeration adds the manual entries (not owned). Transports add
    // the links they find.
    virtual void ScanEnumList(TEnumList& AList);
    // A port of GetInterfacePortClass with FPortNo = current port count; not added.
    virtual std::unique_ptr<TKVDaqInterfacePort> CreatePort(const QString& ALinkName, TEnumContext* AContext);
    virtual std::unique_ptr<TEnumDevice> CreateManualEnumValue();
    virtual void AddPort(std::unique_ptr<TKVDaqInterfacePort> APort);
    virtual void ClearPorts();
    virtual void UpdateManualEnumXML(core::TXMLSetup& ASetup, core::TVzNode* AParentNode);
    // Checks that FID was set (EAssertionFailed otherwise).
    virtual void AfterCreate();
    // Checks the main thread (EAssertionFailed otherwise); transports start their notices here.
    virtual void AfterCreateFromMainThread();
    virtual void StartMonitor();
    virtual void StopMonitor();
    virtual TEnumDeviceClass GetEnumValueClass();
    virtual TKVDaqInterfacePortClass GetInterfacePortClass() = 0;
    // One group per slave of every port (each a list holding that slave alone).
    virtual void GenerateDeviceGroups(std::vector<std::vector<TKVDaqInterfaceSlave*>>& AGroups);
    virtual void Sort();
    virtual void UpdateXML(core::TXMLSetup& ASetup, core::TVzNode* ANode);
    // Letter case ignored; nullptr when none.
    virtual TKVDaqInterfacePort* FindPortByLinkName(const QString& APortLinkName);
    virtual TEnumDevice* AddManualEnumPort(TEnumContext* AContext);
    virtual void RemoveManualEnumPort(const QString& ALinkName);
    virtual bool CanScan();

    // ---- the rest
    // Letter case ignored; nullptr when none.
    TKVDaqInterfaceSlave* FindSlaveBySN(const QString& ASN);
    // The same as the by-link-name forms for the port's link name.
    void ConnectPort(TKVDaqInterfacePort* APort, bool AAsyncConnect);
    TKVInterfaceConnectThread* DisconnectPort(TKVDaqInterfacePort* APort);
    // Fires ie_connect_slave / ie_disconnect_slave (the latter marks a running connect instead).
    void ConnectSlave(TKVDaqInterfacePort* APort, std::int32_t ASlaveNo);
    void DisconnectSlave(TKVDaqInterfacePort* APort, std::int32_t ASlaveNo);
    // The full scan of this transport, on the calling thread: returns when every port was tried;
    // at once when a connect by link name still runs. The same as BeginScan, ScanNewPorts and
    // AdoptScannedPorts in a row.
    void Scan();
    // The scan in three steps, so that the slow middle one runs off the main thread.
    // BeginScan (main thread): false, and nothing changed, while a connect by link name runs;
    // otherwise frees the listed ports (freeing a connected port disconnects it).
    bool BeginScan();
    // Any thread, after a BeginScan that answered true: enumerates the links and connects each in
    // a new port of its own, all in parallel connect threads, and returns when every port was
    // tried. Touches no listed port and no main-thread list.
    std::vector<std::unique_ptr<TKVDaqInterfacePort>> ScanNewPorts();
    // Main thread: lists the ports ScanNewPorts made, in their order, and sorts them.
    void AdoptScannedPorts(std::vector<std::unique_ptr<TKVDaqInterfacePort>> APorts);
    // Connects one link (main thread); refusals go to the developer output.
    void ConnectPortByLinkName(const QString& ALinkName, bool AAsyncConnect);
    // Disconnects one link (main thread); the connect thread told to disconnect, or nullptr.
    TKVInterfaceConnectThread* DisconnectPortByLinkName(const QString& ALinkName);
    TKVInterfaceConnectThread* FindConnectingThread(const QString& ALinkName);
    void CreateAndConnectAfterXMLLoading(TEnumDevice* AEnumValue);

    // ---- properties
    const QUuid& ID() const { return FID; }
    const QString& InterfaceName() const { return FInterfaceName; }
    const QString& ShortInterfaceName() const { return FShortInterfaceName; }
    int PortCount() const { return int(FInterfacePorts.size()); }
    TKVDaqInterfacePort* InterfacePorts(int AIndex) const { return FInterfacePorts.at(std::size_t(AIndex)).get(); }
    int ConnectingThreadCount() const { return int(FConnectingThreadList.size()); }
    const TKVDaqInterfaceEvent& OnInterfaceEvent() const { return FOnInterfaceEvent; }
    void SetOnInterfaceEvent(TKVDaqInterfaceEvent AValue) { FOnInterfaceEvent = std::move(AValue); }
    const TKVDaqPortNotifyEvent& OnAssignSyncInterface() const { return FOnAssignSyncInterface; }
    void SetOnAssignSyncInterface(TKVDaqPortNotifyEvent AValue) { FOnAssignSyncInterface = std::move(AValue); }
    const TKVDaqPortNotifyEvent& OnDisableDoubleInteface() const { return FOnDisableDoubleInteface; }
    void SetOnDisableDoubleInteface(TKVDaqPortNotifyEvent AValue) { FOnDisableDoubleInteface = std::move(AValue); }
    bool DebugMode() const { return FDebugMode; }
    void SetDebugMode(bool AValue) { FDebugMode = AValue; }
    bool AlwaysEnableSystemDriver() const { return FAlwaysEnableSystemDriver; }
    void SetAlwaysEnableSystemDriver(bool AValue) { FAlwaysEnableSystemDriver = AValue; }
    const QString& LibFolder() const { return FLibFolder; }
    void SetLibFolder(const QString& AValue) { FLibFolder = AValue; }
    const QString& LogFolder() const { return FLogFolder; }
    void SetLogFolder(const QString& AValue) { FLogFolder = AValue; }
    const QString& TempFolder() const { return FTempFolder; }
    void SetTempFolder(const QString& AValue) { FTempFolder = AValue; }
    const QString& SysFolder() const { return FSysFolder; }
    void SetSysFolder(const QString& AValue) { FSysFolder = AValue; }
    TSystemDeviceUsbParentIdList& GroupParentIds() { return *FGroupParentIds; }
    bool DisableAutodetection() const { return FDisableAutodetection.load(); }
    // Written by the interface list's setter.
    void SetDisableAutodetection(bool AValue) { FDisableAutodetection.store(AValue); }
    const QString& GeneralDeviceName() const { return FGeneralDeviceName; }
    bool SupportsManualEnumeration() const { return FSupportsManualEnumeration; }
    bool IsHiddenManualEnumPort() const { return FIsHiddenManualEnumPort; }
    // Guarded by ManualEnumSync.
    TManualEnumValueList& ManualEnumList() { return *FManualEnumList; }
    std::recursive_mutex& ManualEnumSync() { return FEnumPortsSync; }

protected:
    // Completion of a connect by link name: off the main thread it fires the slave events and
    // queues itself to the main thread; on the main thread it lists or frees the port.
    void ConnectThreadDone(TKVInterfaceConnectThread* AThread);
    // Fires the event when a handler is set; answers AEventResult.
    std::uint32_t FireEvent(TKVDaqInterfaceSlave* ASlave, TKVDaqInterfaceEventType AEventType,
                            std::uint32_t AEventResult = 0);
    // Removes APort from FInterfacePorts without freeing it (nullptr when not listed).
    std::unique_ptr<TKVDaqInterfacePort> ExtractPort(TKVDaqInterfacePort* APort);
    // Replaces the order of FInterfacePorts with APorts (the same ports, reordered).
    void ReorderPorts(const std::vector<TKVDaqInterfacePort*>& APorts);
    bool IsListedPort(const TKVDaqInterfacePort* APort) const;

    std::vector<std::unique_ptr<TKVDaqInterfacePort>> FInterfacePorts;
    std::vector<std::unique_ptr<TKVInterfaceConnectThread>> FConnectingThreadList;
    bool FDebugMode = false;
    QUuid FID;
    QString FInterfaceName;
    QString FShortInterfaceName;
    QString FLibFolder;
    QString FLogFolder;
    QString FTempFolder;
    QString FSysFolder;
    TKVDaqInterfaceEvent FOnInterfaceEvent;
    TKVDaqPortNotifyEvent FOnAssignSyncInterface;
    TKVDaqPortNotifyEvent FOnDisableDoubleInteface;
    bool FAlwaysEnableSystemDriver = false;
    bool FSupportsManualEnumeration = false;
    bool FIsHiddenManualEnumPort = false;
    std::unique_ptr<TManualEnumValueList> FManualEnumList;
    std::recursive_mutex FEnumPortsSync;
    QString FGeneralDeviceName;
    std::atomic<bool> FDisableAutodetection{false};
    std::unique_ptr<TSystemDeviceUsbParentIdList> FGroupParentIds;

private:
    // A port made for a connect by link name that is not listed yet, kept until completion.
    std::vector<std::unique_ptr<TKVDaqInterfacePort>> FPendingPorts;
    // Drops queued completions once the interface is gone.
    core::TLifeGuard FGuard;
    void QueuedConnectThreadDone(core::TEventSender ASender);
    void FinishConnect(TKVInterfaceConnectThread* AThread);
};

// ---- the port ------------------------------------------------------------------------------

// Threads: created and freed on the main thread; Connect, QuickConnect and Initiate run on the
// connect thread (QuickConnect also on the main thread); the state flags are atomic. The three
// named mutexes keep the port's traffic in order (see EnterInSyncPort for the lock order). A
// transport port that overrides Connected and Disconnect disconnects itself in its destructor.
class TKVDaqInterfacePort {
public:
    TKVDaqInterfacePort(TKVDaqInterface* AInterface, const QString& ALinkName, TEnumContext* AContext);
    virtual ~TKVDaqInterfacePort();
    TKVDaqInterfacePort(const TKVDaqInterfacePort&) = delete;
    TKVDaqInterfacePort& operator=(const TKVDaqInterfacePort&) = delete;

    // Adds the first slave (device id 0, empty serial number, slave number 0); the port class
    // calls it right after construction, so that the transport's CreateSlave is used.
    void AfterConstruction();
    // Makes a port of class TPort and completes it.
    template <class TPort>
    static TKVDaqInterfacePortClass ClassOf()
    {
        return [](TKVDaqInterface* AInterface, const QString& ALinkName,
                  TEnumContext* AContext) -> std::unique_ptr<TKVDaqInterfacePort> {
            std::unique_ptr<TKVDaqInterfacePort> port = std::make_unique<TPort>(AInterface, ALinkName, AContext);
            port->AfterConstruction();
            return port;
        };
    }

    // ---- virtual operations, in the order of the base's slots
    virtual std::unique_ptr<TKVDaqInterfaceSlave> CreateSlave();
    virtual std::uint32_t GetGroupLogicalID();
    virtual void SetContext(TEnumContext* AContext);
    virtual void SetGroupLogicalID(std::uint32_t AValue);
    virtual QString GetPortDisplayName();
    virtual QString GetPortDisplayLocation();
    virtual bool GetEnumDeviceNeedsRecreation();
    virtual bool GetIsRemovableByUser();
    // Network settings step; FQuickConnnected := true; FDisconnecting := false.
    virtual void QuickConnect();
    // Network settings step; FQuickConnnected := false; FDisconnecting := false.
    virtual void Connect();
    // FErrorID := 6 when it is 0; FQuickConnnected := false; FDisconnecting := false.
    virtual void Disconnect();
    // Deletes the slaves from the last down to the second.
    virtual void ClearSlaves();
    virtual bool Connected();
    virtual bool AllSlavesConnected();
    virtual void CheckIsReady();
    virtual std::int32_t GetLastError();
    // Empty for 0; else "Error(" + code + ")" + the device error text.
    virtual QString GetLastErrStr();
    virtual bool HasNetworkSettings();
    virtual bool ApplyNetworkSettings();
    virtual bool SupportUpgradeFromExtDrive();
    virtual bool UpgradeFromExtDrive();
    virtual bool HasSettingsFrame();
    virtual bool IsFrameDevice();
    virtual bool HasCustomRemove();
    virtual void Remove();
    virtual bool IsStandaloneMode();
    virtual bool IsECATSlaveMode();
    virtual bool HasFakeSN(std::int32_t ADeviceId);
    virtual bool HasSNInEEPROM(std::int32_t ADeviceId);

    // ---- the rest
    // Creates a slave with CreateSlave, stores the values directly, installs the report handlers
    // into its modules, appends it.
    TKVDaqInterfaceSlave* AddSlave(std::int32_t ADeviceID, const QString& ASerialNumber, std::int32_t ASlaveNo);
    // std::out_of_range when there is no slave.
    TKVDaqInterfaceSlave* FirstSlave() const;
    IEthercatMaster* ECatModule() const { return FEthercatMaster; }
    bool Connecting() const { return FConnecting.load(); }
    bool IsReady();
    std::int32_t GetSecondarySyncInterfacesCnt() const;
    // A new named mutex, not initially owned.
    std::unique_ptr<TDaqNamedMutex> CreateNamedMutex(const QString& AName) const;
    // Take and give back every lock of the port (module sections, slave command mutexes, port
    // mutex, in that order; given back in reverse).
    void EnterInSyncPort();
    void LeaveInSyncPort();
    // Initiates the slaves: one on the calling thread, several in parallel threads.
    void Initiate();

    // ---- properties
    int SlaveCount() const { return int(FSlaves.size()); }
    TKVDaqInterfaceSlave* Slaves(int AIndex) const { return FSlaves.at(std::size_t(AIndex)).get(); }
    const QString& IconName() const { return FIconName; }
    bool Disabled() const { return FDisabled.load(); }
    bool ManualEnumPort() const { return FManualEnumPort; }
    std::int32_t PortNo() const { return FPortNo; }
    void SetPortNo(std::int32_t AValue) { FPortNo = AValue; }
    const QString& PortName() const { return FPortName; }
    QString PortDisplayName() { return GetPortDisplayName(); }
    QString PortDisplayLocation() { return GetPortDisplayLocation(); }
    const QString& PortLinkName() const { return FPortLinkName; }
    TDaqNamedMutex& SyncPort() const { return *FSyncPort; }
    TDaqNamedMutex& SyncConnectAndInitiate() const { return *FSyncConnectAndInitiate; }
    TDaqNamedMutex& OnSendDataSync() const { return *FOnSendDataSync; }
    const QString& SyncPortMutexName() const { return FSyncPortMutexName; }
    bool SharedPort() const { return FSharedPort; }
    bool QuickConnnected() const { return FQuickConnnected.load(); }
    TKVDaqInterface* AInterface() const { return FInterface; }
    TNetworkSettings* NetworkSettings() const { return FNetworkSettings.get(); }
    TWiFiSettings* WiFiNetworkSettings() const { return FWiFiNetworkSettings.get(); }
    TWiFiAccessPointSettings* WiFiAccessPointSettings() const { return FWiFiAccessPointSettings.get(); }
    const QString& SystemImageVer() const { return FSystemImageVer; }
    bool EnumDeviceNeedsRecreation() { return GetEnumDeviceNeedsRecreation(); }
    bool IsRemovableByUser() { return GetIsRemovableByUser(); }
    std::uint32_t GroupLogicalID() { return GetGroupLogicalID(); }
    bool DebugChs() const { return FDebugChs; }
    void SetDebugChs(bool AValue) { FDebugChs = AValue; }
    bool Disconnecting() const { return FDisconnecting.load(); }
    bool ConnectingAsync() const { return FConnectingAsync.load(); }
    // Set only by the interface list's duplicate check; stays set.
    void SetDisabled(bool AValue) { FDisabled.store(AValue); }
    // Set by the connect thread.
    void SetConnecting(bool AValue) { FConnecting.store(AValue); }
    void SetConnectingAsync(bool AValue) { FConnectingAsync.store(AValue); }

protected:
    // Frees and creates anew the three network settings objects when HasNetworkSettings.
    void NetworkSettingsStep();
    void SlaveReportError(TKVDaqInterfaceSlave* ASlave, const QString& ASource, const QString& AMsg);
    void SlaveReportWarning(TKVDaqInterfaceSlave* ASlave, const QString& ASource, const QString& AMsg);

    bool FDebugChs = false;
    std::atomic<bool> FDisabled{false};
    std::vector<std::unique_ptr<TKVDaqInterfaceSlave>> FSlaves;
    QString FIconName;
    bool FManualEnumPort = false;
    std::int32_t FPortNo = 0;
    QString FPortName;
    QString FPortLinkName;
    QString FPortDisplayLocation;
    std::atomic<std::int32_t> FErrorID{0};
    std::unique_ptr<TDaqNamedMutex> FSyncPort;
    QString FSyncPortMutexName;
    std::unique_ptr<TDaqNamedMutex> FSyncConnectAndInitiate;
    std::atomic<bool> FConnecting{false};
    std::atomic<bool> FDisconnecting{false};
    std::atomic<bool> FConnectingAsync{false};
    std::unique_ptr<TDaqNamedMutex> FOnSendDataSync;
    bool FSharedPort = false;
    IEthercatMaster* FEthercatMaster = nullptr;
    std::atomic<bool> FQuickConnnected{false};
    TKVDaqInterface* FInterface = nullptr;
    std::unique_ptr<TNetworkSettings> FNetworkSettings;
    std::unique_ptr<TWiFiSettings> FWiFiNetworkSettings;
    std::unique_ptr<TWiFiAccessPointSettings> FWiFiAccessPointSettings;
    QString FSystemImageVer;
};

// ---- the slave ------------------------------------------------------------------------------

// One device behind a port. The base creates no modules: a transport slave creates its modules in
// its constructor and wires them; the accessors only look a module up.
// Threads: the identity fields are written by the connect thread while the port is connecting and
// read by the main thread afterwards (the slave lists are rebuilt only after a connect); the data
// paths are called by the modules from any thread and hold the transport's locks.
class TKVDaqInterfaceSlave {
public:
    explicit TKVDaqInterfaceSlave(TKVDaqInterfacePort* AInterfacePort);
    // EAssertionFailed (reported, then the slave is freed) when FInSyncCnt is not 0.
    virtual ~TKVDaqInterfaceSlave();
    TKVDaqInterfaceSlave(const TKVDaqInterfaceSlave&) = delete;
    TKVDaqInterfaceSlave& operator=(const TKVDaqInterfaceSlave&) = delete;

    // Creates the firmware updater with CreateFWUpdater; called by AddSlave right after
    // construction, so that the transport's updater class is used.
    void AfterConstruction();

    // ---- virtual operations, in the order of the base's slots
    virtual std::unique_ptr<TKVDaqFWUpdater> CreateFWUpdater();
    // FDeviceID := AValue and the same into every module.
    virtual void SetDeviceID(std::int32_t AValue);
    // The port's Connected.
    virtual bool Connected();
    virtual void Initiate();
    virtual TKVDadezMemoryModule* MemoryModule() const;
    virtual QString GetSysFWVersion() const;
    // 1 in the base.
    virtual std::int32_t SendCommand(const std::uint8_t* ACommand, std::uint32_t ACommandLength, std::uint8_t* AAnswer,
                                     std::uint32_t& AAnswerLength, std::uint32_t ATimeout);
    virtual std::int32_t GetData(std::uint8_t* AData, std::int32_t& AMaxDataLen, std::int32_t APipeNo,
                                 std::int32_t ATimeout);
    virtual std::int32_t SetData(const std::uint8_t* AData, std::int32_t ADataLen, std::int32_t APipeNo,
                                 std::int32_t ATimeout);
    virtual bool SupportsSecondarySyncInterface();
    virtual std::int32_t GetNewDoubleInterfacesDeviceID();
    virtual bool IsSliceDevice();
    // False when the port was opened by QuickConnect; otherwise HasAmplifiers.
    virtual bool IsUpgradeGroup();

    // ---- module accessors: the first module of that class, or nullptr
    TKVDadezFx2Module* Fx2Module() const;
    TKVDadezFpgaModule* FPGAModule() const;
    TKVTEDSModule* TEDSModule() const;
    TKVAmplBus* AmplModule() const;
    TET1100Module* ET1100Module() const;

    // ---- the rest
    bool IsReady();
    bool HasAmplifiers() const;
    bool IsSecondarySyncInterface() const { return FBaseInterfaceSlave != nullptr; }
    bool HasSecondarySyncInterface() const { return FSecondarySyncInterfaceSlave != nullptr; }

    // ---- properties
    int ModuleCount() const { return int(FKVDaqModules.size()); }
    TKVDaqModule* KVDaqModules(int AIndex) const { return FKVDaqModules.at(std::size_t(AIndex)).get(); }
    std::int32_t SlaveNo() const { return FSlaveNo; }
    TKVDaqInterfacePort* InterfacePort() const { return FInterfacePort; }
    // Name(serial), the name alone without a serial number, "ID(" + id + ")" without a name.
    QString DeviceLongName() const;
    TKVDaqFWUpdater* FWUpdater() const { return FKVDaqFWUpdater.get(); }
    QString SysFWVersion() const { return GetSysFWVersion(); }
    IDaqMutex* SyncCmd() const { return FSyncCmd; }
    // The port's link name + "_" + the slave number.
    QString SlaveLinkName() const;
    // The base of a secondary, else the slave itself.
    TKVDaqInterfaceSlave* BaseInterfaceSlave();
    // The secondary of a base, else the slave itself.
    TKVDaqInterfaceSlave* SyncInterfaceSlave();
    bool Visible() const;
    std::int32_t DeviceID() const { return FDeviceID.load(); }
    QString DeviceName() const;
    void SetDeviceName(const QString& AValue);
    QString DeviceSerialNumber() const;
    void SetDeviceSerialNumber(const QString& AValue);
    QString DeviceSysSerialNumber() const;
    void SetDeviceSysSerialNumber(const QString& AValue);
    QString HWVersion() const;
    void SetHWVersion(const QString& AValue);
    QString FWVersion() const;
    void SetFWVersion(const QString& AValue);
    QString SWVersion() const;
    void SetSWVersion(const QString& AValue);
    core::TDateTime CalDate() const;
    void SetCalDate(core::TDateTime AValue);
    void SetSysFWVersion(const QString& AValue);
    std::int32_t InSyncCnt() const { return FInSyncCnt.load(); }

    // Pairing (the interface list sets them).
    void SetBaseInterfaceSlave(TKVDaqInterfaceSlave* AValue) { FBaseInterfaceSlave = AValue; }
    void SetSecondarySyncInterfaceSlave(TKVDaqInterfaceSlave* AValue) { FSecondarySyncInterfaceSlave = AValue; }

protected:
    friend class TKVDaqInterfacePort;
    // Appends a module (owned); transports call it in their constructor.
    template <class TModule>
    TModule* AddModule()
    {
        auto module = std::make_unique<TModule>();
        TModule* result = module.get();
        FKVDaqModules.push_back(std::move(module));
        return result;
    }
    // Appends a module made elsewhere (owned).
    template <class TModule>
    TModule* AddModule(std::unique_ptr<TModule> AModule)
    {
        TModule* result = AModule.get();
        FKVDaqModules.push_back(std::move(AModule));
        return result;
    }
    template <class TModule>
    TModule* FindModule() const
    {
        for (const auto& module : FKVDaqModules)
            if (auto* found = dynamic_cast<TModule*>(module.get()))
                return found;
        return nullptr;
    }

    TKVDaqInterfaceSlave* FBaseInterfaceSlave = nullptr;
    TKVDaqInterfaceSlave* FSecondarySyncInterfaceSlave = nullptr;
    std::vector<std::unique_ptr<TKVDaqModule>> FKVDaqModules;
    IDaqMutex* FSyncCmd = nullptr;
    std::int32_t FSlaveNo = 0;
    TKVDaqInterfacePort* FInterfacePort = nullptr;
    std::atomic<std::int32_t> FDeviceID{0};
    mutable std::mutex FIdentityLock; // guards the texts and the date below
    QString FDeviceName;
    QString FDeviceSerialNumber;
    QString FDeviceSysSerialNumber;
    QString FSysFWVersion;
    QString FFWVersion;
    QString FHWVersion;
    QString FSWVersion;
    core::TDateTime FCalDate = 0.0;
    std::atomic<std::int32_t> FInSyncCnt{0};
    std::unique_ptr<TKVDaqFWUpdater> FKVDaqFWUpdater;
};

// ---- the interface list ----------------------------------------------------------------------

// Owns the transports of the process. Threads: main thread; Scan takes the process-independent
// scan mutex first, so a second scan (here or in another process) waits.
class TKVDaqInterfaceList {
public:
    // Owns its interfaces.
    TKVDaqInterfaceList();
    ~TKVDaqInterfaceList();
    TKVDaqInterfaceList(const TKVDaqInterfaceList&) = delete;
    TKVDaqInterfaceList& operator=(const TKVDaqInterfaceList&) = delete;

    int Count() const { return int(FItems.size()); }
    TKVDaqInterface* Items(int AIndex) const { return FItems.at(std::size_t(AIndex)).get(); }
    // Installs the pairing and duplicate handlers, then appends (owned).
    void AddKVDaqInterface(std::unique_ptr<TKVDaqInterface> ADaqInterface);
    void Clear();

    // Scans every transport that can scan, then pairs the devices of every port. The same as
    // BeginScan, ScanPorts and FinishScan in a row, all under the scan mutex.
    void Scan();
    // The scan in three steps. BeginScan (main thread): the transports that can scan and whose
    // scan may begin now, their listed ports freed. ScanPorts (any thread; takes the scan mutex
    // for its run): the new ports of each of them, in the same order. FinishScan (main thread):
    // lists the new ports, then pairs the devices of every port.
    std::vector<TKVDaqInterface*> BeginScan();
    void ScanPorts(const std::vector<TKVDaqInterface*>& AInterfaces,
                   std::vector<std::vector<std::unique_ptr<TKVDaqInterfacePort>>>& APorts);
    void FinishScan(const std::vector<TKVDaqInterface*>& AInterfaces,
                    std::vector<std::vector<std::unique_ptr<TKVDaqInterfacePort>>> APorts);
    void UpdateXML(core::TXMLSetup& ASetup, core::TVzNode* ANode);

    // Pairs the slaves of APort with slaves of another transport class (same serial number).
    void AssignSyncInterface(TKVDaqInterfacePort* APort);
    // Disables APort when one of its slaves has the serial number of a slave of another port.
    void DisableDoubleInterface(TKVDaqInterfacePort* APort);

    bool DebugMode() const { return FDebugMode; }
    void SetDebugMode(bool AValue);
    bool AlwaysEnableSystemDriver() const { return FAlwaysEnableSystemDriver; }
    void SetAlwaysEnableSystemDriver(bool AValue);
    bool DisableAutodetection() const { return FDisableAutodetection; }
    void SetDisableAutodetection(bool AValue);
    TDaqNamedMutex& SyncScan() const { return *FSyncScan; }

private:
    std::vector<std::unique_ptr<TKVDaqInterface>> FItems;
    bool FDebugMode = false;
    bool FAlwaysEnableSystemDriver = false;
    bool FDisableAutodetection = false;
    std::unique_ptr<TDaqNamedMutex> FSyncScan;
};

} // namespace velmora::devices
