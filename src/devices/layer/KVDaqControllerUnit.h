// The single owner of the device layer in the process: the device-id register, the transport
// interfaces, rescans, the two slave lists (every slave, and those that can be a unit under test),
// the reaction to device arrival and removal, and the per-device capability questions and actions.
#pragma once

#include "devices/layer/KVDaqInterface.h"

#include <QString>

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace velmora::devices {

class TKVDaqRegister;
class TKVDaqController;

// Called with the controller before and after the update that follows an arrival or removal.
using TKVDaqControllerNotifyEvent = std::function<void(TKVDaqController* ASender)>;
// Whether a device id can be a unit under test.
using TSupportedUUTPredicate = std::function<bool(std::int32_t ADeviceID)>;

// Threads: every operation on the main thread. The slave lists are snapshots rebuilt by Update;
// a rescan frees ports and slaves, so every Rescan is followed by Update before the lists are used.
// A background rescan (StartRescan) frees the old ports and lists the new ones on the main thread;
// only the enumeration and the connects run on its worker thread, on ports nobody else sees yet.
// Capability questions and actions never raise for a device that does not qualify.
class TKVDaqController {
public:
    // Creates register and interface list, then InitMarokinFolder with the executable's folder.
    TKVDaqController();
    ~TKVDaqController();
    TKVDaqController(const TKVDaqController&) = delete;
    TKVDaqController& operator=(const TKVDaqController&) = delete;

    // Rebuilds the interfaces from the register unless AFolder is the folder already set.
    void InitMarokinFolder(const QString& AFolder);
    // The interface list's Scan; does not touch the slave lists. A background rescan that runs is
    // finished first.
    void Rescan();
    // The same scan with its slow part (enumeration, connects and the waits of the devices) on a
    // worker thread, so that the main thread keeps serving. At once: both slave lists are emptied
    // and the listed ports freed; later, on the main thread, the new ports are listed and paired,
    // then AOnDone runs (callers follow it with Update). A request while one runs is served by a
    // second scan after it. Without background scans (SetScanInBackground) or without a main-thread
    // dispatcher it is Rescan followed by AOnDone. True when the scan runs in the background
    // (AOnDone comes later), false when it ran at once (AOnDone has been called).
    bool StartRescan(std::function<void()> AOnDone);
    // True from StartRescan until its new ports are listed.
    bool Rescanning() const { return FScan != nullptr; }
    // Main thread: blocks until a background rescan that runs has listed its ports (its AOnDone
    // called). For the end of the program and for work that replaces the interfaces.
    void WaitForRescan();
    // Any thread but the main one (which ends the scan): blocks while a background rescan runs,
    // until its new ports are listed and its callers have heard of it, at most ATimeoutMs. True
    // when no rescan runs at the end. The remote-control server's connection threads use it.
    bool WaitWhileRescanning(int ATimeoutMs) const;
    bool ScanInBackground() const { return FScanInBackground; }
    void SetScanInBackground(bool AValue) { FScanInBackground = AValue; }
    // Rebuilds both slave lists (quick-connecting ports that are not connected).
    void Update();
    // The handler installed into every interface: ie_connect_port and ie_disconnect_port while
    // AutoScanEnabled run before-handler, Update, after-handler; everything else is ignored. While
    // a background rescan runs, a device's arrival is refused (ie_detect_new_devices answered 0)
    // and arrivals and removals are served by one more rescan after it.
    void DoInterfaceEvent(TKVDaqInterface* ASender, TKVDaqInterfaceSlave* ASlaveInterface,
                          TKVDaqInterfaceEventType AEventType, std::uint32_t& AEventResult);

    // ---- device-id questions
    static bool IsSupportedUUT(std::int32_t ADeviceID);
    static bool GetDefaultSupportedUUT(std::int32_t ADeviceID);
    // The process-wide predicate (GetDefaultSupportedUUT unless replaced).
    static void SetSupportedUUTPredicate(TSupportedUUTPredicate APredicate);

    // ---- capability questions (nullptr answers false / 0)
    static bool SupportSetClockMode(TKVDaqInterfaceSlave* ASlave);
    static bool SupportsSetRawMode(TKVDaqInterfaceSlave* ASlave);
    static bool SupportsSystemSerialNumber(TKVDaqInterfaceSlave* ASlave);
    static bool SupportsToggleBoxRackProperty(TKVDaqInterfaceSlave* ASlave);
    static bool SupportsSetFanSpeed(TKVDaqInterfaceSlave* ASlave);
    static bool SupportsSetLed(TKVDaqInterfaceSlave* ASlave);
    static bool SupportsTemperatureReadout(TKVDaqInterfaceSlave* ASlave);
    static std::int32_t GetTemperatureReadoutCount(TKVDaqInterfaceSlave* ASlave);
    static std::int32_t GetSlaveInterface(TKVDaqInterfaceSlave* ASlave);
    static std::uint16_t GetSlaveSubType(TKVDaqInterfaceSlave* ASlave);
    static bool IsUSBSlave(const TKVDaqInterfaceSlave* ASlave);
    static bool IsEtherCATSlave(const TKVDaqInterfaceSlave* ASlave);

    // ---- questions on the current lists
    TKVDaqInterfaceSlave* GetSyncJunctionSlave() const;
    bool IsTopSlave(TKVDaqInterfaceSlave* ASlave) const;
    bool IsBottomSlave(TKVDaqInterfaceSlave* ASlave) const;
    // One sensor: false (temperature 0) for an index outside 0 ... count - 1 or a failed read.
    bool GetTemperatureReadout(TKVDaqInterfaceSlave* ASlave, std::int32_t AIndex, float& ATemperature) const;
    // The mean of the sensors that could be read; false (0) when none could.
    bool GetTemperatureReadout(TKVDaqInterfaceSlave* ASlave, float& ATemperature) const;

    // ---- actions: nothing unless ASlave is in AllSlaves and the capability holds
    void SetRawMode(TKVDaqInterfaceSlave* ASlave, bool ARawMode);
    void SetClockMode(TKVDaqInterfaceSlave* ASlave, std::int32_t AClockMode);
    void SetLed(TKVDaqInterfaceSlave* ASlave, std::uint8_t AState);
    // APercent 0 ... 100: USB FPGA command 22 with 1250000 and APercent x 12500 (ties to even);
    // EtherCAT the master's fan settings with mode 255.
    void SetFanSpeed(TKVDaqInterfaceSlave* ASlave, float APercent);

    // ---- properties
    TKVDaqInterfaceList& DaqInterfaces() const { return *FDaqInterfaces; }
    const std::vector<TKVDaqInterfaceSlave*>& AllSlaves() const { return FAllSlaves; }
    const std::vector<TKVDaqInterfaceSlave*>& Slaves() const { return FSlaves; }
    bool AutoScanEnabled() const { return FAutoScanEnabled; }
    void SetAutoScanEnabled(bool AValue) { FAutoScanEnabled = AValue; }
    bool AllowSyncInterfaceSlaves() const { return FAllowSyncInterfaceSlaves; }
    void SetAllowSyncInterfaceSlaves(bool AValue) { FAllowSyncInterfaceSlaves = AValue; }
    const QString& MarokinFolder() const { return FMarokinFolder; }
    const TKVDaqControllerNotifyEvent& OnBeforeHWChanged() const { return FOnBeforeHWChanged; }
    void SetOnBeforeHWChanged(TKVDaqControllerNotifyEvent AValue) { FOnBeforeHWChanged = std::move(AValue); }
    const TKVDaqControllerNotifyEvent& OnAfterHWChanged() const { return FOnAfterHWChanged; }
    void SetOnAfterHWChanged(TKVDaqControllerNotifyEvent AValue) { FOnAfterHWChanged = std::move(AValue); }
    const TKVDaqRegister& KVDaqRegister() const { return *FKVDaqRegister; }
    // Further work of a background rescan, run on its worker thread after the ports are scanned
    // (the unit controller finds the network devices there, whose sessions take seconds).
    void SetBackgroundScanWork(std::function<void()> AWork) { FBackgroundScanWork = std::move(AWork); }

private:
    struct TScanJob;
    std::function<void()> FBackgroundScanWork;
    void RunScanJob(std::vector<std::function<void()>> AOnDone);
    // Main thread: lists the ports of the finished job, calls its AOnDone, starts the next.
    void FinishScanJob();
    bool InAllSlaves(const TKVDaqInterfaceSlave* ASlave) const;
    // The slave just before (-1) or after (+1) ASlave in AllSlaves; true when ASlave starts or
    // ends its stack there.
    bool IsStackEnd(TKVDaqInterfaceSlave* ASlave, int AStep) const;

    std::unique_ptr<TKVDaqRegister> FKVDaqRegister;
    std::unique_ptr<TKVDaqInterfaceList> FDaqInterfaces;
    std::vector<TKVDaqInterfaceSlave*> FAllSlaves;
    std::vector<TKVDaqInterfaceSlave*> FSlaves;
    bool FAutoScanEnabled = true;
    bool FAllowSyncInterfaceSlaves = false;
    QString FMarokinFolder;
    TKVDaqControllerNotifyEvent FOnBeforeHWChanged;
    TKVDaqControllerNotifyEvent FOnAfterHWChanged;
    bool FScanInBackground = false;
    // The background rescan that runs (nullptr when none), the callers waiting for the next one,
    // and whether a device came or went while it ran.
    std::unique_ptr<TScanJob> FScan;
    std::vector<std::function<void()>> FNextScanDone;
    bool FRescanAgain = false;
    bool FHardwareChangedDuringScan = false;
    // Whether a background rescan runs, for other threads (FScan is the main thread's).
    mutable std::mutex FScanStateLock;
    mutable std::condition_variable FScanStateChanged;
    bool FScanBusy = false;
    void SetScanBusy(bool AValue);
};

// The process-wide device controller: registered by its owner (the unit-under-test controller's
// module) after creation and unregistered (nullptr) before it is freed. The accessor stops with
// EAssertionFailed "KVDaqController object is not assigned." when none is registered.
TKVDaqController& KVDaqController();
TKVDaqController* KVDaqControllerOrNull();
void SetKVDaqController(TKVDaqController* AController);

} // namespace velmora::devices
