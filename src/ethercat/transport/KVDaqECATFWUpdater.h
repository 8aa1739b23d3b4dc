// The firmware updater of one EtherCAT slave: which firmware types of a package the slave takes
// (the catalogue of module product names and their firmware types, rules by device id), and the
// upgrade itself. Amplifier racks reached through their EtherCAT interface get their bitstream by
// file transfer and are reconnected and flagged for a power cycle; every other slave gets the
// package files through the master's firmware write (images over file transfer, the slave
// information file into the EEPROM).
#pragma once

#include "devices/KVDaqFWUpdater.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

namespace velmora::devices {
class TKVDadezFpgaModule;
class TKVDaqInterfaceSlave;
} // namespace velmora::devices

namespace velmora::ethercat {
class TEthercatMaster;
class TSlave;
struct TFirmwareUploadStatus;
} // namespace velmora::ethercat

namespace velmora::ethercat::transport {

enum TDeviceFWUFamily : std::uint8_t { famTavrenHS = 0, famPelmir = 1, famTavren1 = 2, famTavrenLS = 3 };

// What the catalogue knows of one product name.
struct TDeviceFWUInfo {
    QString GenericName; // the firmware type name packages use
    TDeviceFWUFamily FWDeviceFamily = famTavrenHS;
    std::int32_t DeviceId = 0;

    // Fills the record and returns a copy of it.
    TDeviceFWUInfo Init(const QString& AGenericName, TDeviceFWUFamily AFamily, std::int32_t ADeviceId);
};

// One row of the catalogue: a firmware type, its family and device id, the product names.
struct TECATFWUCatalogueRow {
    const char* GenericName;
    TDeviceFWUFamily Family;
    std::int32_t DeviceId;
    std::vector<const char*> ProductNames;
};

// The catalogue, in its order (48 firmware types, 89 product names).
const std::vector<TECATFWUCatalogueRow>& ECATFWUCatalogue();

// The firmware type of device id 162 when it carries the first partner firm's label.
inline const QString PartnerMemsFirmwareType = QStringLiteral("PARTNER-MEMS");

// What the updater needs of the EtherCAT interface slave that owns it. The device-layer slave
// answers it through TECATFWUpdaterSlaveLink; a slave class with its own answers may implement it.
class IECATFWUpdaterSlave {
public:
    virtual ~IECATFWUpdaterSlave();
    // The port's master; nullptr when the port has none.
    virtual TEthercatMaster* EthercatMaster() = 0;
    // The slave's position in the master's detected list.
    virtual std::int32_t SlaveNo() = 0;
    virtual bool Connected() = 0;
    virtual QString DeviceName() = 0;
    virtual QString DeviceSerialNumber() = 0;
    // The product name the slave composes for the detected slave and a device id.
    virtual QString ComposeDeviceName(std::int32_t ADeviceId) = 0;
    // The FPGA module of an amplifier rack; nullptr for modules without one.
    virtual devices::TKVDadezFpgaModule* FPGAModule() = 0;
    // The port: its sync lock (every slave's command lock, then the port mutex) and its link.
    virtual void EnterInSyncPort() = 0;
    virtual void LeaveInSyncPort() = 0;
    virtual void DisconnectPort() = 0;
    virtual void ConnectPort() = 0;
    virtual void QuickConnectPort() = 0;
    virtual bool PortConnected() = 0;
};

// The link over a device-layer slave; the master is the port's EtherCAT module.
class TECATFWUpdaterSlaveLink final : public IECATFWUpdaterSlave {
public:
    explicit TECATFWUpdaterSlaveLink(devices::TKVDaqInterfaceSlave* ASlave);

    TEthercatMaster* EthercatMaster() override;
    std::int32_t SlaveNo() override;
    bool Connected() override;
    QString DeviceName() override;
    QString DeviceSerialNumber() override;
    QString ComposeDeviceName(std::int32_t ADeviceId) override;
    devices::TKVDadezFpgaModule* FPGAModule() override;
    void EnterInSyncPort() override;
    void LeaveInSyncPort() override;
    void DisconnectPort() override;
    void ConnectPort() override;
    void QuickConnectPort() override;
    bool PortConnected() override;

private:
    devices::TKVDaqInterfaceSlave* FSlave;
};

// Threads: the queries run on the thread that owns the upgrade list; UpgradeFirmware and the
// progress handler run on the item's upgrade thread, which holds the port's sync lock for the
// whole upgrade. The catalogue is built in the constructor and only read afterwards. Every wait
// goes through the core clock.
class TKVDaqECATFWUpdater : public devices::TKVDaqFWUpdater {
public:
    static constexpr std::int64_t ReconnectWaitMs = 4000;
    static constexpr int ReconnectAttempts = 11;

    // AInterfaceSlave: the device-layer slave that owns the updater (not owned).
    explicit TKVDaqECATFWUpdater(devices::TKVDaqInterfaceSlave* AInterfaceSlave);
    explicit TKVDaqECATFWUpdater(std::unique_ptr<IECATFWUpdaterSlave> ASlave);
    ~TKVDaqECATFWUpdater() override;

    QString GetDeviceName() override;
    QString GetDeviceSN() override;
    QString GetFWVersion() override;
    QString GetRevisionNumber() override;
    QStringList SupportsDeviceTypes() override;
    QString GetFirmwareDeviceType() override;
    bool GetNeedsPowerCycle() override;
    // True only for "ORBEN-CDI".
    bool GetNeedsSwappedBits(const QString& ADeviceType) override;
    // The amplifier racks (device ids 102 and 110).
    bool ShowPowerCycleWarning() override;
    // The rack road for "ORBEN", "ORBEN-CD", "ORBEN-CDI" and "ORBEN-HS", else the module road.
    // 0; 2 the module road's write failed; 3 no files (module road) or not exactly two (rack road);
    // 9 not connected or no reconnection; 15 the rack road's transfer failed.
    std::int32_t UpgradeFirmware(const QString& ADeviceType, const QStringList& AFileList,
                                 const QString& APackageVersion, devices::TKVDaqFWUpdaterStatusEvent AOnUpdateStatus,
                                 devices::TKVDaqFWUpdaterActionEvent AOnUpdateAction, bool AIsConnectedToBus2) override;
    // The slave is reached on its device's second bus (the master does not count it compatible).
    bool IsConnectedToSecondaryBus() override;
    ethercat::TSlave* GetSlave() override;
    QString GetSlaveFullName() override;
    // The firmware type of a product name; a name outside the catalogue comes back unchanged.
    QString GetGeneralDeviceName(const QString& ASpecificName) override;

    // On the primary bus with a second slave-information file in the package: the warning
    // "BUS2 update..." and true; otherwise false without a message.
    bool NotifyUserForSecondaryBusUpdate(const QStringList& AFileList);

    // The product names of a family, sorted by ordinal comparison.
    QStringList GetGenericDeviceNamesArray(TDeviceFWUFamily AFamily) const;
    const std::map<QString, TDeviceFWUInfo>& DeviceNameMap() const { return FDeviceNameMap; }
    IECATFWUpdaterSlave& InterfaceSlave() const { return *FInterfaceSlave; }

private:
    std::int32_t UpgradeRack(const QString& ADeviceType, QStringList AFileList);
    std::int32_t UpgradeModule(const QString& ADeviceType, const QStringList& AFileList, const QString& APackageVersion,
                               bool AIsConnectedToBus2);
    // The master's write with this updater's callbacks and progress handler.
    bool WriteFirmware(TSlave& ASlave, const QStringList& AFileList, bool ASwapBits, bool AIsConnectedToBus2,
                       const QString& ADeviceType, const QString& ASlaveFullName);
    void OnFirmwareStatusUpdate(std::unique_ptr<TFirmwareUploadStatus> AStatus);
    // The catalogue type of a device id: the first row of that id; empty when none.
    QString CatalogueTypeOf(std::int32_t ADeviceId) const;

    std::unique_ptr<IECATFWUpdaterSlave> FInterfaceSlave;
    std::map<QString, TDeviceFWUInfo> FDeviceNameMap;
    bool FNeedsPowerCycle = false;
};

} // namespace velmora::ethercat::transport
