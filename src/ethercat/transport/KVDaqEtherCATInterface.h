// The EtherCAT transport of the device layer: the interface whose links are the computer's wired
// Ethernet adapters, one port per adapter with its own master, and one slave object per device of
// the chain. The port keeps its slave objects across disconnects and reattaches them by position,
// device id and serial number; the interface turns adapter link changes reported by its adapter
// monitor into port connects and disconnects.
// Threads: the interface and its port list belong to the main thread; a port connects on its
// connect thread under the port's sync section; the master's close and reconnect events arrive on
// the master's threads and hand their work to the main thread through the main-thread event queue.
// A slave's traffic holds its command mutex, a named cross-process mutex named by the slave's
// position in the chain.
#pragma once

#include "devices/layer/KVDaqEtherCATSlave.h"
#include "devices/layer/KVDaqInterface.h"
#include "ethercat/calibration/TavrenCalib.h"

#include "core/threads/WMEventSync.h"

#include <QString>
#include <QStringList>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace velmora::ethercat {
class TEthercatMaster;
class TSlave;
struct TDeviceFlags;
} // namespace velmora::ethercat

namespace velmora::ethercat::transport {

class TKVECATNotification;
class TKVDaqEtherCATInterfacePort;
class TKVDaqEtherCATInterfaceSlave;

// The error id of a failed connect.
constexpr std::int32_t ECATConnectErrorId = 0x10000000;

// A port's slave handler (sender = the slave object) and its port handler (sender = the port).
using TECATSlaveNotifyEvent = std::function<void(TKVDaqEtherCATInterfaceSlave* ASlave)>;
using TECATPortNotifyEvent = std::function<void(TKVDaqEtherCATInterfacePort* APort)>;

class TKVDaqEtherCATInterface : public devices::TKVDaqInterface {
public:
    TKVDaqEtherCATInterface();
    // Stops the monitor, disconnects every connected port, unloads the library when this
    // interface loaded it.
    ~TKVDaqEtherCATInterface() override;

    // The wired Ethernet adapters with a connector as link names; nothing without the library.
    void ScanEnumList(devices::TEnumList& AList) override;
    // Inherited, then the port's three events and library flags.
    std::unique_ptr<devices::TKVDaqInterfacePort> CreatePort(const QString& ALinkName,
                                                             devices::TEnumContext* AContext) override;
    // Loads the library (a library loaded already counts), creates the adapter monitor and starts
    // it when the library is there.
    void AfterCreate() override;
    void StartMonitor() override;
    void StopMonitor() override;
    devices::TKVDaqInterfacePortClass GetInterfacePortClass() override;
    // A group starts at every device that is not a rack module, and at a rack module that heads a
    // distributed rack; the following rack modules join it; a rack module without a group is
    // logged and left out.
    void GenerateDeviceGroups(std::vector<std::vector<devices::TKVDaqInterfaceSlave*>>& AGroups) override;
    // Ports by GroupLogicalID ascending.
    void Sort() override;

    // The adapter monitor's handlers (main thread).
    void OnAdapterOpened(core::TEventSender ASender, const QString& ALinkName);
    void OnAdapterClosed(core::TEventSender ASender, const QString& ALinkName);
    // The port handlers: off the main thread they queue themselves and return.
    void OnCloseSlave(TKVDaqEtherCATInterfaceSlave* ASlave);
    void OnOpenNewSlave(TKVDaqEtherCATInterfaceSlave* ASlave);
    void OnRestartPort(TKVDaqEtherCATInterfacePort* APort);

    bool DllLoaded() const { return FDllLoaded; }
    TKVECATNotification* Notification() const { return FNotification.get(); }

private:
    // The queued forms of the port handlers (sender = the slave or the port).
    void QueuedCloseSlave(core::TEventSender ASender);
    void QueuedOpenNewSlave(core::TEventSender ASender);
    void QueuedRestartPort(core::TEventSender ASender);
    bool IsListedSlave(const TKVDaqEtherCATInterfaceSlave* ASlave) const;

    std::unique_ptr<TKVECATNotification> FNotification;
    bool FDllLoaded = false;
    bool FLoadedLibrary = false;
    core::TLifeGuard FGuard;
};

class TKVDaqEtherCATInterfacePort : public devices::TKVDaqInterfacePort {
public:
    TKVDaqEtherCATInterfacePort(devices::TKVDaqInterface* AInterface, const QString& ALinkName,
                                devices::TEnumContext* AContext);
    // Disconnects when connected, frees the master.
    ~TKVDaqEtherCATInterfacePort() override;

    std::unique_ptr<devices::TKVDaqInterfaceSlave> CreateSlave() override;
    std::uint32_t GetGroupLogicalID() override;
    void SetGroupLogicalID(std::uint32_t AValue) override;
    void QuickConnect() override;
    void Connect() override;
    void Disconnect() override;
    bool Connected() override;
    bool HasFakeSN(std::int32_t ADeviceId) override;
    bool HasSNInEEPROM(std::int32_t ADeviceId) override;

    // Inside the port's sync section: the master's reconnect of its adapter.
    bool Reconnect();
    // Disconnect, the first slave object back to device id 0, the error id.
    void GoInErrorMode(std::int32_t AErrorId);

    std::int32_t GetSlaveDeviceID(std::int32_t ASlaveRecord);
    QString GetSlaveSerialNumber(std::int32_t ASlaveNo, std::int32_t ADeviceID);
    QString GetSlaveSystemSerialNumber(std::int32_t ASlaveNo);
    QString GetFakeSerialNumber(std::int32_t ASlaveNo) const;

    // The master's events: a lost slave position (cyclic thread) and the positions that came back.
    // The close handler never blocks: it marks the slave not connected at once and hands the rest
    // to the main thread.
    bool OnCloseDevice(void* ASender, std::int32_t ASlave);
    void OnReconnectSlaves(void* ASender, const std::vector<int>& ASlavesToReconnect);
    // 1 same device, 0 different or new, 2 serial number unreadable.
    std::int32_t CheckReconnectedSlave(std::int32_t APosition);
    QString ReadSerialNumber(std::int32_t APosition);

    TEthercatMaster* Master() const { return FMaster.get(); }
    bool DllLoaded() const { return FDllLoaded; }
    void SetDllLoaded(bool AValue) { FDllLoaded = AValue; }
    const QString& DriverPath() const { return FDriverPath; }
    void SetDriverPath(const QString& AValue) { FDriverPath = AValue; }
    TKVDaqEtherCATInterfaceSlave* EtherCATSlave(int AIndex) const;

    TECATSlaveNotifyEvent FOnCloseEventSlave;
    TECATPortNotifyEvent FOnRestartEvent;
    TECATSlaveNotifyEvent FOnOpenEventNewSlave;

private:
    // The close handler's main-thread part.
    void QueuedCloseDevice(core::TEventSender ASender, std::int32_t ASlave);
    // The slave object whose detected-record position is ASlaveNo with an id the master knows,
    // for the logical-id accessors; nullptr when none.
    TKVDaqEtherCATInterfaceSlave* LogicalIdSlave() const;
    QString EEPROMSerialNumberText(std::int32_t ASlaveNo);

    std::unique_ptr<TEthercatMaster> FMaster;
    QString FDriverPath;
    bool FDllLoaded = false;
    core::TLifeGuard FGuard;
};

// Threads: as the base slave; the master calls hold the slave's command mutex, or the port's sync
// section for what touches the information EEPROM. FSlaveConnected is atomic: the master's close
// event clears it from the cyclic thread without a lock.
class TKVDaqEtherCATInterfaceSlave : public devices::TKVDaqInterfaceSlave, public devices::IKVDaqEtherCATSlave {
public:
    explicit TKVDaqEtherCATInterfaceSlave(devices::TKVDaqInterfacePort* AInterfacePort);
    ~TKVDaqEtherCATInterfaceSlave() override;

    bool Connected() override;
    // The name; the bridged devices 102 and 110 through their modules, the other modules their
    // versions, coefficient class and calibration date.
    void Initiate() override;
    devices::TKVDadezMemoryModule* MemoryModule() const override;
    std::int32_t SendCommand(const std::uint8_t* ACommand, std::uint32_t ACommandLength, std::uint8_t* AAnswer,
                             std::uint32_t& AAnswerLength, std::uint32_t ATimeout) override;
    std::int32_t GetData(std::uint8_t* AData, std::int32_t& AMaxDataLen, std::int32_t APipeNo,
                         std::int32_t ATimeout) override;

    QString GetDeviceName(std::int32_t ADeviceID);
    // The EtherCAT firmware updater of this slave.
    std::unique_ptr<devices::TKVDaqFWUpdater> CreateFWUpdater() override;

    // The coefficient class of the module type; unassigned until Initiate chose one.
    const calibration::TTavrenCalibClass& TavrenCalibType() const { return FTavrenCalibType; }
    // The class the module type names (its set may not be built yet: the type then takes the
    // base); empty until Initiate chose one.
    const QString& TavrenCalibClassName() const { return FTavrenCalibClassName; }
    // A new set of the slave's class on the port's master; nullptr without a class or master.
    std::unique_ptr<calibration::TTavrenCalib> CreateTavrenCalib() const;
    // Under the command mutex: whether every transfer was answered.
    bool ReadCalibData(calibration::TTavrenCalib& ATavrenCalib);
    // The set the scan read when it found the module, once: the first unit made for the slave
    // takes it instead of reading the module again on the main thread. nullptr when it was taken,
    // was not read whole, or a transfer of a set came after it.
    std::unique_ptr<calibration::TTavrenCalib> TakeScannedCalibData();
    // Under the command mutex; core::Exception "Writing calibration data failed: " with the first
    // transfer that was not answered.
    void WriteCalibData(calibration::TTavrenCalib& ATavrenCalib);

    void WriteDeviceSerialNumber(std::uint64_t ASerialNumber, std::uint16_t AIndex = 0);
    void WriteDeviceSystemSerialNumber(std::uint64_t ASerialNumber);
    void WriteHWVersion(const QString& AHWVersion);
    void WriteOutputRaw(bool AOutputRaw) override;
    void WriteChCount(std::int32_t AChCount);
    void WriteDeviceFlags(const TDeviceFlags& ADeviceFlags);
    void WriteDeviceSubType(std::uint16_t ADeviceSubType);
    void WriteExtendedWarranty(bool AExtendedWarranty);
    // Words 0-1 of the information EEPROM with word 7's checksum; false when not written.
    bool FixEEPROMsettings();

    bool ReadTemperature(std::int32_t AIndex, float& ATemperature) override;
    std::int32_t GetInternalShuntCount();
    std::int32_t ReadInternalShunt(std::int32_t AChIdx, std::int32_t AShuntIndex);
    void WriteInternalShunt(std::int32_t AChIdx, std::int32_t AShuntIndex, std::int32_t AShuntValue);

    void WriteSensorInformation(std::int32_t AChIdx, std::int32_t ASensorType, const QString& AHWVersion,
                                std::uint64_t ASerialNumber);
    void ReadSensorInformation(std::int32_t AChIdx, std::int32_t& ASensorType, QString& AHWVersion,
                               std::uint64_t& ASerialNumber);
    void WriteSensorCalibData(std::int32_t AChIdx, float ASensitivity, float AOffset, core::TDateTime ACalDate,
                              core::TDateTime ARecalDate);
    void ReadSensorCalibData(std::int32_t AChIdx, float& ASensitivity, float& AOffset, core::TDateTime& ACalDate,
                             core::TDateTime& ARecalDate);

    // The port's master, nullptr without one; the detected record of this position, nullptr when
    // the position lies outside the detected list.
    TEthercatMaster* Master() const;
    TSlave* DetectedRecord() const;
    // The command mutex's name (the port's mutex name and the position in the chain).
    QString SyncCmdName() const;
    bool SlaveConnected() const { return FSlaveConnected.load(); }
    void SetSlaveConnected(bool AValue) { FSlaveConnected.store(AValue); }
    void SetHasMemoryModule(bool AValue) { FHasMemoryModule.store(AValue); }
    void SetSlaveNo(std::int32_t ASlaveNo);

private:
    friend class TKVDaqEtherCATInterfacePort;
    void InitiateFPGADevice();
    void InitiateModule();
    TKVDaqEtherCATInterfacePort* EtherCATPort() const;

    calibration::TTavrenCalibClass FTavrenCalibType;
    QString FTavrenCalibClassName;
    std::unique_ptr<calibration::TTavrenCalib> FScannedCalib;
    std::atomic<bool> FHasMemoryModule{true};
    std::atomic<bool> FSlaveConnected{true};
    std::unique_ptr<devices::TDaqNamedMutex> FOwnSyncCmd;
};

// The coefficient class of a device id on a master position; core::EAssertionFailed "Unknown
// EtherCAT type" for an id without one.
calibration::TTavrenCalibClass TavrenCalibTypeOf(TEthercatMaster& AMaster, std::int32_t ASlaveNo,
                                                 std::int32_t ADeviceID);

} // namespace velmora::ethercat::transport
