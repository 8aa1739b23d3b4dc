// The USB transport of the device layer: the interface that finds the devices of the maker's USB
// driver and follows their arrival and removal, the port (one device handle set, one slave) with
// its connect sequence, and the slave that carries the device's modules and routes their commands
// and data streams to the driver. Also the device names, the hub and box relations, the grouping
// of devices into systems and the fixed order of the ports.
#pragma once

#include "devices/layer/KVDaqInterface.h"
#include "devices/usb/RUVARED.h"

#include <QString>

#include <atomic>
#include <map>
#include <memory>
#include <mutex>

namespace velmora::devices {

class TRUVAREDNotification;
class TKVDaqUSBInterfaceSlave;

using TUsbParentIdDictionary = std::map<QString, TSystemDeviceUsbParentId>;
using TBoxSeriaNumberlDictionary = std::map<QString, QString>;

// The identity {1C931CE3-4BBC-4429-9A33-9841AA7AF94B}.
QUuid USBInterfaceID();

// Threads: as the base interface (main thread); the dictionaries are written by ScanEnumList and
// Sort, ScanEnumList also on a background scan's worker, while the main thread lists no port of
// this interface and refuses arrivals (the device controller's rule).
class TKVDaqUSBInterface : public TKVDaqInterface {
public:
    TKVDaqUSBInterface();
    ~TKVDaqUSBInterface() override;

    void ScanEnumList(TEnumList& AList) override;
    // Starts the arrival and removal notices.
    void AfterCreateFromMainThread() override;
    TKVDaqInterfacePortClass GetInterfacePortClass() override;
    void GenerateDeviceGroups(std::vector<std::vector<TKVDaqInterfaceSlave*>>& AGroups) override;
    void Sort() override;

    TSystemDeviceUsbParentId GetInterfaceSlaveUSBParentID(const QString& ALinkName) const;
    TSystemDeviceUsbParentId GetInterfaceSlaveUSBParentID(const TKVDaqInterfaceSlave* ASlave) const;
    QString GetInterfaceSlaveBoxSerialNumber(const TKVDaqInterfaceSlave* ASlave) const;
    bool IsInterfaceSlaveInBox(const TKVDaqInterfaceSlave* ASlave) const;
    bool HasBoxSerialNumber(const QString& ABoxSerialNumber) const;
    bool IsInterfaceSlaveInHub(const TKVDaqInterfaceSlave* ASlave) const;

    TRUVAREDNotification* USBNotification() const { return FUSBNotification.get(); }
    const TUsbParentIdDictionary& UsbParentIds() const { return FUsbParentIds; }
    // For the station set-up of tests and tools: a parent record for a link.
    void SetUsbParentId(const QString& ALinkName, const TSystemDeviceUsbParentId& AValue);

private:
    void OnDeviceArrived(core::TEventSender ASender, const QString& ALinkName);
    void OnDeviceRemoved(core::TEventSender ASender, const QString& ALinkName);
    bool SameGroup(TKVDaqInterfaceSlave* ASlave, TKVDaqInterfaceSlave* AFirst) const;
    // Orders one list of slaves (a group, or the groups' first slaves) by rack master, serial
    // number and logical id.
    static void OrderSlaves(std::vector<TKVDaqInterfaceSlave*>& ASlaves);
    void OrderBySlot(std::vector<TKVDaqInterfaceSlave*>& ASlaves) const;

    std::unique_ptr<TRUVAREDNotification> FUSBNotification;
    TUsbParentIdDictionary FUsbParentIds;
    TBoxSeriaNumberlDictionary FBoxSerialNumbers;
};

// One USB device: five opens of the same link name. Connected exactly while FHandleCmd is open.
// Threads: Connect on the connect thread, QuickConnect on the main thread, Disconnect on either
// (under EnterInSyncPort); the handles are atomic so that the data paths read them from any thread.
class TKVDaqUSBInterfacePort : public TKVDaqInterfacePort {
public:
    TKVDaqUSBInterfacePort(TKVDaqInterface* AInterface, const QString& ALinkName, TEnumContext* AContext);
    // Disconnects when connected.
    ~TKVDaqUSBInterfacePort() override;

    std::unique_ptr<TKVDaqInterfaceSlave> CreateSlave() override;
    std::uint32_t GetGroupLogicalID() override;
    void SetGroupLogicalID(std::uint32_t AValue) override;
    void QuickConnect() override;
    void Connect() override;
    void Disconnect() override;
    bool Connected() override;
    void CheckIsReady() override;

    // The model name from the descriptor memory (and the FPGA module when given).
    static QString GetUSBDeviceName(TKVDadezMemoryModule* AMemory, TKVDadezFpgaModule* AFpga);

    TDeviceHandle HandleCmd() const { return FHandleCmd.load(); }
    TDeviceHandle HandleP2() const { return FHandleP2.load(); }
    TDeviceHandle HandleP3() const { return FHandleP3.load(); }
    TDeviceHandle HandleP4() const { return FHandleP4.load(); }
    TDeviceHandle HandleP5() const { return FHandleP5.load(); }
    QString SysDriverVer() const;
    TKVDaqUSBInterfaceSlave* USBSlave() const;

private:
    // Disconnects, resets the first slave's device id and stores AError.
    void FailConnect(std::int32_t AError);
    void CloseHandles();

    std::atomic<TDeviceHandle> FHandleCmd{InvalidDeviceHandle};
    std::atomic<TDeviceHandle> FHandleP2{InvalidDeviceHandle};
    std::atomic<TDeviceHandle> FHandleP3{InvalidDeviceHandle};
    std::atomic<TDeviceHandle> FHandleP4{InvalidDeviceHandle};
    std::atomic<TDeviceHandle> FHandleP5{InvalidDeviceHandle};
    mutable std::mutex FVerLock;
    QString FSysDriverVer;
};

// The slave of a USB port: creates bridge chip, descriptor memory, FPGA, TEDS memory and amplifier
// bus, in this order, and wires them. Threads: the data paths are called by the modules from any
// thread: SendCommand holds the port mutex, SetData the port's send mutex, GetData no lock.
class TKVDaqUSBInterfaceSlave : public TKVDaqInterfaceSlave {
public:
    explicit TKVDaqUSBInterfaceSlave(TKVDaqInterfacePort* AInterfacePort);
    ~TKVDaqUSBInterfaceSlave() override;

    std::unique_ptr<TKVDaqFWUpdater> CreateFWUpdater() override;
    // The base step, then the name from the memory and FPGA modules.
    void SetDeviceID(std::int32_t AValue) override;
    std::int32_t SendCommand(const std::uint8_t* ACommand, std::uint32_t ACommandLength, std::uint8_t* AAnswer,
                             std::uint32_t& AAnswerLength, std::uint32_t ATimeout) override;
    std::int32_t GetData(std::uint8_t* AData, std::int32_t& AMaxDataLen, std::int32_t APipeNo,
                         std::int32_t ATimeout) override;
    // Pipe 5 only (EAssertionFailed otherwise).
    std::int32_t SetData(const std::uint8_t* AData, std::int32_t ADataLen, std::int32_t APipeNo,
                         std::int32_t ATimeout) override;
    bool SupportsSecondarySyncInterface() override;
    // 4 or 200 answer 200; 7 or 202 answer 202; else 0.
    std::int32_t GetNewDoubleInterfacesDeviceID() override;

    TKVDaqUSBInterfacePort* USBPort() const;
};

} // namespace velmora::devices
