// The configurator of the maker's USB devices: the device items kept in the descriptor memory
// (device ID, hardware version, serial numbers, logical index, case and option flags, module and
// CAN-port counts, EtherCAT revision, calibration date with the VCXO pulse width).
#pragma once

#include "configurators/KVInterfaceSlaveConfiguratorUnit.h"

#include <array>
#include <vector>

namespace velmora::amplifiers {
class TKVAmplStatus;
}

namespace velmora::devices {
class TKVDaqUSBInterfaceSlave;
struct TRUVARED_Description;
} // namespace velmora::devices

namespace velmora::configurators {

// Threads: user-interface thread only.
class TRuvaREDDeviceConfigurator : public TKVInterfaceSlaveConfigurator {
public:
    // Device change marks.
    enum : int {
        dcSerialNumber,
        dcSystemSerialNumber,
        dcBoxSerialNumber,
        dcDeviceIndex,
        dcVCXO,
        dcCalDate,
        dcHWVersion,
        dcDeviceID,
        dcNumberOfModules,
        dcNumberOfCANPorts,
        dcEtherCATRevision,
        dcFlags,
        dcCount
    };

    std::int32_t GetMaxNumberOfModules() const override;
    std::int32_t GetHWVersionPartCount() const override { return 2; }
    // Refuses an invalid text and a part outside 0..255 (each part is one byte of the record).
    void SetHWVersion(const QString& AValue) override;
    void SetSerialNumber(const QString& AValue) override;
    void SetSystemSerialNumber(const QString& AValue) override;
    QString GetBoxSerialNumber() const override { return FBoxSerialNumber; }
    void SetBoxSerialNumber(const QString& AValue) override;
    void SetCalDate(core::TDateTime AValue) override;
    void SetNumberOfModules(std::uint8_t AValue) override;
    std::uint64_t GetVCXO() const override { return FVCXO; }
    // Refuses a value above 16 bits.
    void SetVCXO(std::uint64_t AValue) override;
    bool GetIsFanless() const override { return FIsFanless; }
    void SetIsFanless(bool AValue) override;
    bool GetIsWaterproof() const override { return FIsWaterproof; }
    void SetIsWaterproof(bool AValue) override;
    bool GetIsMini() const override { return FIsMini; }
    void SetIsMini(bool AValue) override;
    bool GetIsEtherCAT() const override { return FIsEtherCAT; }
    void SetIsEtherCAT(bool AValue) override;
    bool GetIsIsolatedEnabled() const override;
    bool GetIsIsolated() const override { return FIsIsolated; }
    void SetIsIsolated(bool AValue) override;
    bool GetIsDemo() const override { return FIsDemo; }
    void SetIsDemo(bool AValue) override;
    bool GetHasExternalPPS() const override { return FHasExternalPPS; }
    void SetHasExternalPPS(bool AValue) override;
    bool GetHasExtendedWarranty() const override { return FHasExtendedWarranty; }
    void SetHasExtendedWarranty(bool AValue) override;
    QString GetDeviceID() const override { return FDeviceID; }
    void SetDeviceID(const QString& AValue) override;
    std::int32_t GetDeviceIndex() const override { return FDeviceIndex; }
    void SetDeviceIndex(std::int32_t AValue) override;
    std::uint8_t GetNumberOfCANPorts() const override { return FNumberOfCANPorts; }
    void SetNumberOfCANPorts(std::uint8_t AValue) override;
    std::int32_t GetSlotID() const override;
    std::uint32_t GetEtherCATRevision() const override { return FEtherCATRevision; }
    void SetEtherCATRevision(std::uint32_t AValue) override;
    bool GetIsBox() const override { return FIsBox; }
    void SetIsBox(bool AValue) override;
    bool GetIsRack() const override { return FIsRack; }
    void SetIsRack(bool AValue) override;
    bool GetIsHorizontalRack() const override { return FIsHorizontalRack; }
    void SetIsHorizontalRack(bool AValue) override;
    bool GetIsHD() const override { return FIsHD; }
    void SetIsHD(bool AValue) override;
    bool GetIsIsoPower() const override { return FIsIsoPower; }
    void SetIsIsoPower(bool AValue) override;
    bool GetHasCAN() const override { return FHasCAN; }
    void SetHasCAN(bool AValue) override;
    bool GetHasSync() const override { return FHasSync; }
    void SetHasSync(bool AValue) override;
    bool GetMax50kHzSR() const override { return FMax50kHzSR; }
    void SetMax50kHzSR(bool AValue) override;
    bool GetIsTavrenCANUSB() const override { return FIsTavrenCANUSB; }
    void SetIsTavrenCANUSB(bool AValue) override;
    bool GetHasCANFD() const override { return FHasCANFD; }
    void SetHasCANFD(bool AValue) override;

    // ---- module items (the amplifier modules' EEPROM images; indexes from 8 up: the output extension)
    enum : int { mcSerialNumber, mcCalDate, mcHWVersion, mcShunt, mcBridgeResistance, mcHPFilter, mcCount };
    bool GetModuleDetected(std::int32_t AIndex) const override;
    QString GetModuleName(std::int32_t AIndex) const override;
    QString GetModuleConnector(std::int32_t AIndex) const override;
    // A text of the module's connector dictionary: its front version replaces the hardware
    // version's fourth part.
    void SetModuleConnector(std::int32_t AIndex, const QString& AConnector) override;
    QString GetModuleSerialNumber(std::int32_t AIndex) const override;
    void SetModuleSerialNumber(std::int32_t AIndex, const QString& ASerialNumber) override;
    core::TDateTime GetModuleCalDate(std::int32_t AIndex) const override;
    void SetModuleCalDate(std::int32_t AIndex, core::TDateTime ACalDate) override;
    QString GetModuleHWVersion(std::int32_t AIndex) const override;
    // Refuses an invalid text and a part outside 0..255 (each part is one byte of the module).
    void SetModuleHWVersion(std::int32_t AIndex, const QString& AHWVersion) override;
    QString GetModuleFWVersion(std::int32_t AIndex) const override;
    bool GetModuleSupportsShunts(std::int32_t AIndex) const override;
    QString GetModuleShunt(std::int32_t AIndex) const override;
    void SetModuleShunt(std::int32_t AIndex, const QString& AShunt) override;
    bool GetModuleSupportsBridgeResistance(std::int32_t AIndex) const override;
    QString GetModuleBridgeResistance(std::int32_t AIndex) const override;
    // Refuses a value outside -32768..32767 (the record holds 16 bits).
    void SetModuleBridgeResistance(std::int32_t AIndex, const QString& ABridgeResistance) override;
    bool GetModuleSupportsHPFilter(std::int32_t AIndex) const override;
    QString GetModuleHPFilter(std::int32_t AIndex) const override;
    // Refuses a value whose thousandfold does not fit 32 bits.
    void SetModuleHPFilter(std::int32_t AIndex, const QString& AHPFilter) override;
    TCodeNameDict CreateModuleConnectorsDict(std::int32_t AIndex) const override;
    bool ValidateModuleHWVersion(const QString& AHWVersion) const override;
    bool ValidateModuleShunt(const QString& AShunt) const override;
    bool ValidateModuleBridgeResistance(const QString& ABridgeResistance) const override;
    bool ValidateModuleHPFilter(const QString& AHPFilter) const override;
    // The module at AIndex, or nullptr.
    amplifiers::TKVAmplStatus* AmplStatus(std::int32_t AIndex) const;
    bool ModuleChange(int AItem, std::int32_t AIndex) const;

    bool Initialize(devices::TUnitUnderTest* AUUT) override;
    void DiscardChanges() override;
    void CommitChanges(QStringList& AList) override;
    using TDeviceConfigurator::CommitChanges;
    QString GetCaseString() const override;
    QString GetFlagsString() const override;

    static bool Supports(devices::TUnitUnderTest* AUUT);
    static TDeviceFrameClass GetDeviceFrameClass();
    bool ClassSupports(devices::TUnitUnderTest* AUUT) const override { return Supports(AUUT); }
    TDeviceFrameClass DeviceFrameClass() const override { return GetDeviceFrameClass(); }

    bool SupportsModules(devices::TUnitUnderTest* AUUT) const override;
    bool SupportsSystemSerialNumber(devices::TUnitUnderTest* AUUT) const override;
    bool SupportsBoxSerialNumber(devices::TUnitUnderTest* AUUT) const override;
    bool SupportsNumberOfModules(devices::TUnitUnderTest* AUUT) const override;
    bool SupportsVCXOAndCalDate(devices::TUnitUnderTest* AUUT) const override;
    bool ValidateHWVersion(const QString& AInHWVersion) const override;
    bool SupportsDeviceIndex(devices::TUnitUnderTest* AUUT) const override;
    bool SupportsNumberOfCANPorts(devices::TUnitUnderTest* AUUT) const override;
    bool SupportsSlotID(devices::TUnitUnderTest* AUUT) const override;
    // Also only while the IsEtherCAT item is set.
    bool SupportsEtherCATRevision(devices::TUnitUnderTest* AUUT) const override;
    bool ValidateDeviceID(const QString& ADeviceID) const override;

    // The USB slave behind an interface-slave unit only; nullptr for every other transport.
    static devices::TKVDaqInterfaceSlave* GetUUTInterfaceSlave(devices::TUnitUnderTest* AUUT);
    static std::int32_t GetUUTDeviceID(devices::TUnitUnderTest* AUUT);

    bool DeviceChange(int AItem) const { return FDeviceChanges[std::size_t(AItem)]; }

    // The device ID text into the record: false when AText is empty or the record already holds it.
    static bool EncodeDeviceID(devices::TRUVARED_Description& ADescription, const QString& AText);
    // A two-part version into the high and low byte: false unless two integer parts of 0..255.
    static bool EncodeHWVersion(devices::TRUVARED_Description& ADescription, const QString& AText);
    static std::uint32_t ReverseBytes(std::uint32_t AValue);

private:
    void SetDeviceChange(int AItem, bool AValue);
    bool ReadVCXO(devices::TUnitUnderTest* AUUT, std::uint16_t& AValue) const;
    bool WriteCalDateAndVCXO(devices::TUnitUnderTest* AUUT, core::TDateTime ACalDate, std::uint16_t AVCXO) const;
    void ClearItems();
    void SetModuleChange(int AItem, std::int32_t AIndex, bool AValue);
    // The module item's value into the status record as its write accessor puts it.
    void ApplyModuleItem(amplifiers::TKVAmplStatus& AStatus, int AItem, std::size_t AIndex);
    void CommitModules(QStringList& AList);
    void RestoreModules();
    void LoadModules();

    devices::TKVDaqUSBInterfaceSlave* FInterfaceSlave = nullptr;
    std::array<bool, dcCount> FDeviceChanges{};
    bool FIsFanless = false, FIsWaterproof = false, FIsMini = false, FIsEtherCAT = false, FIsIsolated = false,
         FIsDemo = false, FHasExternalPPS = false, FHasExtendedWarranty = false;
    QString FBoxSerialNumber;
    QString FDeviceID;
    std::int32_t FDeviceIndex = 0;
    std::uint16_t FVCXO = 0;
    std::uint8_t FNumberOfCANPorts = 0;
    std::uint32_t FEtherCATRevision = 0;
    bool FIsBox = false, FIsRack = false, FIsHorizontalRack = false, FIsHD = false, FIsIsoPower = false,
         FHasCAN = false, FHasSync = false, FMax50kHzSR = false, FIsTavrenCANUSB = false, FHasCANFD = false;
    std::array<std::vector<bool>, mcCount> FModuleChanges;
    std::vector<QString> FModuleSerialNumber;
    std::vector<core::TDateTime> FModuleCalDate;
    std::vector<QString> FModuleHWVersion;
    std::vector<QString> FModuleShunt;
    std::vector<QString> FModuleBridgeResistance;
    std::vector<QString> FModuleHPFilter;
};

} // namespace velmora::configurators
