// The configurator of EtherCAT slaves: the identity items a module keeps in its information
// EEPROM (channel count, flags, sub type), in its objects (serial numbers, hardware version,
// sub-module versions, internal shunts) and in its calibration coefficient set (the dates).
#pragma once

#include "configurators/KVInterfaceSlaveConfiguratorUnit.h"
#include "ethercat/SlaveLibraryUnit.h"

#include <array>
#include <memory>
#include <vector>

namespace velmora::ethercat {
class TEthercatMaster;
namespace calibration {
class TTavrenCalib;
}
namespace transport {
class TKVDaqEtherCATInterfaceSlave;
}
} // namespace velmora::ethercat

namespace velmora::configurators {

// Threads: user-interface thread only. Holds the slave by reference: must not outlive the unit.
// The device layer's writes answer nothing: a commit reads every written item back and reports
// each one the device does not hold as written.
class TMaroECATDeviceConfigurator : public TKVInterfaceSlaveConfigurator {
public:
    // Device change marks.
    enum : int {
        dcSerialNumber,
        dcSystemSerialNumber,
        dcCalDate,
        dcAdjDate,
        dcHWVersion,
        dcNumberOfModules,
        dcFlags,
        dcSubType,
        dcCount
    };
    // Module change marks.
    enum : int { mcHWVersion, mcShunt, mcCount };

    TMaroECATDeviceConfigurator();
    ~TMaroECATDeviceConfigurator() override;

    // 1 for the single-module devices; else the coefficient set's channel count (0 without one).
    std::int32_t GetMaxNumberOfModules() const override;
    // 6 for the six-part devices, else 4.
    std::int32_t GetHWVersionPartCount() const override;
    void SetHWVersion(const QString& AValue) override;
    void SetSerialNumber(const QString& AValue) override;
    void SetSystemSerialNumber(const QString& AValue) override;
    core::TDateTime GetAdjDate() const override { return FAdjDate; }
    void SetAdjDate(core::TDateTime AValue) override;
    void SetCalDate(core::TDateTime AValue) override;
    void SetNumberOfModules(std::uint8_t AValue) override;
    bool GetIsFanless() const override { return FIsFanless; }
    void SetIsFanless(bool AValue) override;
    bool GetIsWaterproof() const override { return FIsWaterproof; }
    void SetIsWaterproof(bool AValue) override;
    bool GetIsMini() const override { return FIsMini; }
    void SetIsMini(bool AValue) override;
    bool GetIsEtherCAT() const override { return FIsEtherCAT; }
    void SetIsEtherCAT(bool AValue) override;
    bool GetIsIsolated() const override { return FIsIsolated; }
    void SetIsIsolated(bool AValue) override;
    bool GetIsDemo() const override { return FIsDemo; }
    void SetIsDemo(bool AValue) override;
    bool GetHasExternalPPS() const override { return FHasExternalPPS; }
    void SetHasExternalPPS(bool AValue) override;
    bool GetHasExtendedWarranty() const override { return FHasExtendedWarranty; }
    void SetHasExtendedWarranty(bool AValue) override;
    // The device's own rugged flag as loaded; the configurator never writes it.
    bool GetIsRugged() const override { return FDeviceFlags.IsRugged; }

    QString GetModuleHWVersion(std::int32_t AIndex) const override;
    void SetModuleHWVersion(std::int32_t AIndex, const QString& AHWVersion) override;
    QString GetModuleFWVersion(std::int32_t AIndex) const override;
    bool GetModuleSupportsShunts(std::int32_t AIndex) const override;
    QString GetModuleShunt(std::int32_t AIndex) const override;
    void SetModuleShunt(std::int32_t AIndex, const QString& AShunt) override;
    std::uint16_t GetSubType() const override { return FSubType; }
    void SetSubType(std::uint16_t AValue) override;
    bool GetHasGPS() const override { return FHasGPS; }
    void SetHasGPS(bool AValue) override;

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
    bool SupportsSubType(devices::TUnitUnderTest* AUUT) const override;
    void GetDeviceSubTypes(devices::TUnitUnderTest* AUUT, TCodeNameDict& ADict) const override;
    bool SupportsSelfTests() const override;
    // GetHWVersionPartCount parts cut at ".", each a hexadecimal 32-bit number.
    bool ValidateHWVersion(const QString& AInHWVersion) const override;
    bool SupportsHasGPS(devices::TUnitUnderTest* AUUT) const override;
    bool SupportsHasExternalPPS(devices::TUnitUnderTest* AUUT) const override;
    bool ValidateModuleHWVersion(const QString& AHWVersion) const override;
    // Empty, or at most the module's shunt count of decimal 32-bit values joined by ":".
    bool ValidateModuleShunt(const QString& AShunt) const override;

    // The EtherCAT slave behind an interface-slave unit; nullptr for every other transport.
    static ethercat::transport::TKVDaqEtherCATInterfaceSlave* GetUUTInterfaceSlave(devices::TUnitUnderTest* AUUT);
    static std::int32_t GetUUTDeviceID(devices::TUnitUnderTest* AUUT);
    // Rewrites the ESC configuration words of the slave's EEPROM; false unbound, not written or not
    // read back as written.
    bool FixDeviceDescription();
    // Four decimal parts of 0..255, the first the most significant byte.
    static bool ParseModuleHWVersion(const QString& AText, std::uint32_t& AValue);

    bool DeviceChange(int AItem) const { return FDeviceChanges[std::size_t(AItem)]; }
    bool ModuleChange(int AItem, std::int32_t AIndex) const;
    // Whether the last load read the coefficient set (dates and channel count).
    bool CalibLoaded() const { return FCalibLoaded; }

private:
    void SetDeviceChange(int AItem, bool AValue);
    void SetModuleChange(int AItem, std::int32_t AIndex, bool AValue);
    bool HasSixPartHWVersion() const;
    std::int32_t DeviceId() const;
    ethercat::TEthercatMaster* Master() const;
    ethercat::TSlave* DetectedRecord() const;
    // The flags as the device's EEPROM and warranty word hold them now.
    bool ReadDeviceFlags(ethercat::TDeviceFlags& AFlags) const;
    void CommitDevice(QStringList& AList);
    void CommitModules(QStringList& AList);

    ethercat::transport::TKVDaqEtherCATInterfaceSlave* FInterfaceSlave = nullptr;
    std::array<bool, dcCount> FDeviceChanges{};
    std::array<std::vector<bool>, mcCount> FModuleChanges;
    std::unique_ptr<ethercat::calibration::TTavrenCalib> FTavrenCalib;
    bool FCalibLoaded = false;
    ethercat::TDeviceFlags FDeviceFlags;
    bool FIsFanless = false, FIsWaterproof = false, FIsMini = false, FIsEtherCAT = false, FIsIsolated = false,
         FIsDemo = false, FHasExternalPPS = false, FHasExtendedWarranty = false, FHasGPS = false;
    core::TDateTime FAdjDate = 0;
    std::uint16_t FSubType = 0;
    std::vector<QString> FModuleHWVersion;
    std::vector<QString> FModuleFWVersion;
    std::vector<QString> FModuleShunt;
};

} // namespace velmora::configurators
