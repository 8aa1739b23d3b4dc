// The firmware upgrade engine: the upgrade list built from the devices the device layer knows and
// their amplifier modules, each item bound to the entries of a firmware package with its state
// (upgrade, downgrade, up to date, ...), the user's selection, and the run of the selected items,
// one thread per item, an item waiting for every selected item of a higher priority (amplifier
// modules before devices).
//
// Threads: building, binding and selecting run on the owner's thread (the user-interface thread
// in the dialog, the automation thread in the automated upgrade) while no upgrade runs. During a
// run each started item has a thread of its own, which writes the item's progress fields and the
// pending action; they are atomics, read by the watcher without a lock. The watcher answers an
// action by storing the answer first and then clearing the pending flag.
#pragma once

#include "core/threads/ThreadEx.h"
#include "devices/KVDaqFWUpdater.h"

#include <QString>
#include <QStringList>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace velmora::devices {
class TKVDaqController;
class TKVDaqInterfacePort;
class TKVDaqInterfaceSlave;
} // namespace velmora::devices

namespace velmora::firmware {

class TFirmwarePackage;
class TFirmwareUpgrade;
class TFWDevice;
class TFWUpgradeDevice;

enum TFWUpgradeStatus : std::uint8_t {
    usUnknown,       // the package has no entry for the item's firmware type
    usProcessing,    // the item's upgrade has been started
    usUpgrade,       // the package version is newer than the device's
    usDowngrade,     // the package version is older than the device's
    usUpToDate,      // versions (and revisions) are equal
    usNotProgrammed, // the device reports no firmware version
    usNotSupported,  // the device's updater supports no firmware upgrade
};

// One item's upgrade thread: waits for each child thread to end, in order, then runs the body.
class TFWUpgradeThread : public core::TThreadEx {
public:
    using TExecuteEvent = std::function<void(TFWUpgradeDevice* ASender)>;
    TFWUpgradeThread(TExecuteEvent AOnExecute, TFWUpgradeDevice* ASender);
    ~TFWUpgradeThread() override;

    // Before Start only.
    void AddChildThread(TFWUpgradeThread* AThread) { FChildThreads.push_back(AThread); }
    const std::vector<TFWUpgradeThread*>& ChildThreads() const { return FChildThreads; }

protected:
    void Execute() override;

private:
    TExecuteEvent FOnExecute;
    TFWUpgradeDevice* FSender;
    std::vector<TFWUpgradeThread*> FChildThreads;
};

// One item of the upgrade list: a device or a plug-in module, identified by its updater.
class TFWUpgradeDevice {
public:
    TFWUpgradeDevice(TFirmwareUpgrade* AOwner);
    virtual ~TFWUpgradeDevice();
    TFWUpgradeDevice(const TFWUpgradeDevice&) = delete;
    TFWUpgradeDevice& operator=(const TFWUpgradeDevice&) = delete;

    // ---- virtual operations
    // The setter of Selected: a read-only item stays unselected, a dependent selects its group.
    virtual void SetSelected(bool AValue);
    // The state is upgrade, downgrade, up to date or not programmed.
    virtual bool HasUpgradableStatus() const;

    // ---- texts and state
    const QString& Name() const { return FName; }
    const QString& SerialNumber() const { return FSerialNumber; }
    const QString& FWVersion() const { return FFWVersion; }
    const QString& RevisionNumber() const { return FRevisionNumber; }
    // FName, and " (" + serial + ")" when there is a serial number.
    QString LongName() const;
    TFWUpgradeStatus UpgradeDeviceStatus() const { return FUpgradeDeviceStatus.load(); }
    devices::TKVDaqFWUpdater* FWUpdater() const { return FFWUpdater; }
    const QString& DefaultXMLDeviceType() const { return FDefaultXMLDeviceType; }
    const QString& XMLDeviceType() const { return FXMLDeviceType; }
    // Chooses another firmware type and binds again.
    void SetXMLDeviceType(const QString& AValue);
    const QStringList& XMLSupportsDeviceTypes() const { return FXMLSupportsDeviceTypes; }
    TFWDevice* DevicePackage() const { return FDevicePackage; }
    // Chooses one of DevicePackages (another version) and binds again.
    void SetDevicePackage(TFWDevice* AValue);
    const std::vector<TFWDevice*>& DevicePackages() const { return FDevicePackages; }
    // The bound entry's version; empty when none.
    QString FWPackageVersion() const;
    // The revision cached at binding (see InitPackageRevisionNumber).
    const QString& PackageRevisionNumber() const { return FPackageRevisionNumber; }
    // Reads the revision of the bound entry's slave-information file again: empty unless the
    // updater has an EtherCAT slave record and exactly one ".sii" file of the entry matches it.
    void InitPackageRevisionNumber();
    bool Supported() const { return FSupported; }
    bool IsGridGroup() const { return FIsGridGroup; }
    bool IsDevice() const { return FIsDevice; }
    bool NeedsRestart() const { return FNeedsRestart; }
    std::int32_t UpgradingPriority() const { return FUpgradingPriority; }
    TFWUpgradeDevice* GroupParent() const { return FGroupParent; }
    bool Bus2Upgrade() const { return FBus2Upgrade; }
    void SetBus2Upgrade(bool AValue) { FBus2Upgrade = AValue; }

    bool Selected() const;
    // The updater's IsReadOnly when the item was listed.
    bool IsReadOnly() const;
    bool IsUpgradable() const;

    // ---- the run (written by the item's thread)
    std::int32_t UpgradingPercent() const { return FUpgradingPercent.load(); }
    std::int32_t UpgradingStatus() const { return FUpgradingStatus.load(); }
    bool DoUpgradingAction() const { return FDoUpgradingAction.load(); }
    void SetDoUpgradingAction(bool AValue) { FDoUpgradingAction.store(AValue); }
    devices::TKVDaqFWUpdaterAction UpgradingAction() const { return FUpgradingAction.load(); }
    bool UpgradingActionResult() const { return FUpgradingActionResult.load(); }
    void SetUpgradingActionResult(bool AValue) { FUpgradingActionResult.store(AValue); }
    // Answers a pending action: the answer first, then the pending flag cleared.
    void AnswerUpgradingAction(bool AResult);
    std::int32_t UpgradingResult() const { return FUpgradingResult.load(); }
    QString UpgradingResultDescription() const;
    bool NeedsPowerCycle() const { return FNeedsPowerCycle.load(); }
    // The item has a thread that has not finished.
    bool IsUpgrading() const;
    // The item was selected but not started (no bound entry): result 3.
    bool NotStarted() const { return FNotStarted; }

    // The item's run on its upgrade thread.
    void OnUpgrade();

protected:
    friend class TFirmwareUpgrade;
    friend class TFWUpgradeDeviceGroup;

    void OnUpdateStatus(devices::TKVDaqFWUpdater* ASender, std::int32_t AStatus, std::int32_t APercent);
    bool OnUpdateAction(devices::TKVDaqFWUpdater* ASender, devices::TKVDaqFWUpdaterAction AAction);

    TFirmwareUpgrade* FOwner;
    QString FName;
    QString FSerialNumber;
    QString FFWVersion;
    QString FRevisionNumber;
    std::atomic<TFWUpgradeStatus> FUpgradeDeviceStatus{usUnknown};
    // Asked of the updater only while the list is built: during a run a module's updater goes
    // with its entry once the device's own upgrade reconnects it and rebuilds its module list.
    devices::TKVDaqFWUpdater* FFWUpdater = nullptr;
    QString FPackageRevisionNumber;
    QString FDefaultXMLDeviceType;
    QString FXMLDeviceType;
    QStringList FXMLSupportsDeviceTypes;
    TFWDevice* FDevicePackage = nullptr;
    std::vector<TFWDevice*> FDevicePackages;
    bool FSupported = false;
    bool FIsGridGroup = false;
    bool FIsDevice = false;
    bool FSelected = false;
    bool FNeedsRestart = false;
    core::TThreadExPtr<TFWUpgradeThread> FUpgradingThread;
    std::int32_t FUpgradingPriority = 0;
    std::atomic<std::int32_t> FUpgradingPercent{0};
    std::atomic<std::int32_t> FUpgradingStatus{0};
    std::atomic<bool> FDoUpgradingAction{false};
    std::atomic<devices::TKVDaqFWUpdaterAction> FUpgradingAction{devices::ua_ReconnectManually};
    std::atomic<bool> FUpgradingActionResult{false};
    std::atomic<std::int32_t> FUpgradingResult{0};
    std::atomic<bool> FNeedsPowerCycle{false};
    TFWUpgradeDevice* FGroupParent = nullptr;
    bool FBus2Upgrade = false;
    bool FNotStarted = false;
    // The updater's answer when the item was listed: a module's updater may be gone once its
    // device has reconnected during the run, while the run still asks for the selection.
    bool FIsReadOnly = false;
};

// An item that heads a group: its dependents (also members of the list) are upgraded with it.
class TFWUpgradeDeviceGroup : public TFWUpgradeDevice {
public:
    explicit TFWUpgradeDeviceGroup(TFirmwareUpgrade* AOwner);
    ~TFWUpgradeDeviceGroup() override;

    // A true value stays only when every dependent is upgradable.
    void SetSelected(bool AValue) override;
    // Its own state qualifies and every dependent's does.
    bool HasUpgradableStatus() const override;

    void AddDependent(TFWUpgradeDevice* ADevice);
    const std::vector<TFWUpgradeDevice*>& DependentUpgrades() const { return FDependentUpgrades; }

private:
    std::vector<TFWUpgradeDevice*> FDependentUpgrades;
};

class TFWUpgradeDeviceList {
public:
    int Count() const { return int(FItems.size()); }
    TFWUpgradeDevice* Items(int AIndex) const { return FItems.at(std::size_t(AIndex)).get(); }
    TFWUpgradeDevice* Add(std::unique_ptr<TFWUpgradeDevice> AItem);
    void Clear() { FItems.clear(); }
    // The first item of that updater, or nullptr.
    TFWUpgradeDevice* FindItemByUpdater(const devices::TKVDaqFWUpdater* AUpdater) const;

private:
    std::vector<std::unique_ptr<TFWUpgradeDevice>> FItems;
};

class TFirmwareUpgrade {
public:
    // The working folder of the core services (FirmwareWorkingFolder) as the extraction folder.
    TFirmwareUpgrade();
    // Creates a missing AExtractionDir owner-only (CreatePrivateFirmwareFolder) and makes it the
    // process-wide extraction folder, which a package load refuses unless it is private;
    // reads the last package from "GlobalSettings.xml" ("Update/Firmware", "FWPackFileName").
    explicit TFirmwareUpgrade(const QString& AExtractionDir);
    // Writes the last package back; the list's threads must have been stopped.
    ~TFirmwareUpgrade();
    TFirmwareUpgrade(const TFirmwareUpgrade&) = delete;
    TFirmwareUpgrade& operator=(const TFirmwareUpgrade&) = delete;

    devices::TKVDaqController* KVDaqController() const { return FKVDaqController; }
    void SetKVDaqController(devices::TKVDaqController* AValue) { FKVDaqController = AValue; }
    TFWUpgradeDeviceList& UpgradeList() { return FUpgradeList; }
    TFirmwarePackage& FirmwarePackage() { return *FFirmwarePackage; }
    const QString& SelectedFWPackageName() const { return FSelectedFWPackageName; }
    const QString& ExtractionDir() const { return FExtractionDir; }

    // Rebuilds the list from the controller's ports (selections are lost), then binds.
    void BuildUpgradeList();
    void BindFirmwarePackage();
    // Loads the package and binds in every case; true when the load succeeded.
    bool LoadFirmwarePackage(const QString& AFileName);
    // The two halves of LoadFirmwarePackage. ReadFirmwarePackage reads and extracts the package
    // into an object of its own and touches nothing the engine holds, so it may run on a worker
    // thread while the list is shown; UseFirmwarePackage, on the list's thread, makes it the
    // engine's package (the previous one lives until the list is bound anew) and binds.
    struct TPackageRead {
        std::unique_ptr<TFirmwarePackage> Package;
        bool Loaded = false;
    };
    static TPackageRead ReadFirmwarePackage(const QString& AFileName);
    bool UseFirmwarePackage(TPackageRead ARead, const QString& AFileName);
    // The message for a package that did not load: the old-format text with the download
    // address (when one is set), else "Invalid firmware package file." and the reason.
    QString PackageLoadFailedMessage() const;

    // Starts one thread per selected item with a bound entry; a selected item without one is not
    // started (result 3, logged).
    void StartUpgradeDevices();
    // Waits for and frees every thread; true when every started item ended with result 0 and no
    // selected item was left unstarted.
    bool StopUpgradeDevices();
    bool IsUpgrading() const;

    std::int32_t NoOfItemsSelected() const;
    bool IsAnyItemSelected() const { return NoOfItemsSelected() > 0; }
    bool HasAnyUnassignedType() const;
    bool IsEEPROMUpgradePossible() const;
    bool IsAnyItemNotProgrammed() const;
    bool AnyItemNeedsRestart() const;

private:
    void ScanPort(devices::TKVDaqInterfacePort* APort);
    void AddSlave(devices::TKVDaqInterfaceSlave* ASlave, TFWUpgradeDevice*& ACurrentGroup);
    TFWUpgradeDevice* AddUpdaterItem(devices::TKVDaqFWUpdater* AUpdater, const QString& APrefix, bool AGroup,
                                     bool AIsDevice);
    void BindItem(TFWUpgradeDevice* AItem);

    devices::TKVDaqController* FKVDaqController = nullptr;
    TFWUpgradeDeviceList FUpgradeList;
    std::unique_ptr<TFirmwarePackage> FFirmwarePackage;
    QString FSelectedFWPackageName;
    QString FExtractionDir;
};

} // namespace velmora::firmware
