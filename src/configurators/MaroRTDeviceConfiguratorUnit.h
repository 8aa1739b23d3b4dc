// The configurator of network devices running the device runtime: the identity items loaded from
// the network unit under test, written through the device-side information tool, after which the
// device regenerates its description file.
#pragma once

#include "configurators/DeviceConfiguratorUnit.h"

#include <array>
#include <vector>

namespace velmora::network {
// The class uses these two types through pointers alone, so declarations are enough here; code
// that calls into them needs their full headers.
class TKVRTUnitUnderTest;
class TKVRTUnitUnderTestModule;
} // namespace velmora::network

namespace velmora::configurators {

// Threads: user-interface thread only.
class TMaroRTDeviceConfigurator : public TDeviceConfigurator {
public:
    // Item numbers of the device change marks. FDeviceChanges is sized by rdCount and indexed by
    // them, so a new item belongs before rdCount, which is 11 as the list stands. The flags share
    // the single item rdFlags: DeviceChange can tell that some flag is marked, but not which one.
    enum : int {
        rdSerialNumber,
        rdSystemSerialNumber,
        rdHWVersion,
        rdNumberOfModules,
        rdSubType,
        rdVCXO,
        rdAdjDate,
        rdCalDate,
        rdStructKey,
        rdStructVersion,
        rdFlags,
        rdCount
    };
    // First index into FModuleChanges; the second is the module index. These numbers start at 0
    // again, so rmSerialNumber and rdHWVersion are both 2, and since both lists convert to int the
    // compiler does not notice an item passed to the wrong change method.
    enum : int { rmConnector, rmId, rmSerialNumber, rmCalDate, rmHWVersion, rmHWCapabilities, rmCount };

    std::int32_t GetMaxNumberOfModules() const override;
    // The inline getters answer from the members below without touching the unit, so they return
    // an edited value before it is committed.
    QString GetHWVersion() const override { return FHWVersion; }
    void SetHWVersion(const QString& AValue) override;
    QString GetSerialNumber() const override { return FSerialNumber; }
    void SetSerialNumber(const QString& AValue) override;
    QString GetSystemSerialNumber() const override { return FSystemSerialNumber; }
    void SetSystemSerialNumber(const QString& AValue) override;
    core::TDateTime GetAdjDate() const override { return FAdjDate; }
    void SetAdjDate(core::TDateTime AValue) override;
    core::TDateTime GetCalDate() const override { return FCalDate; }
    void SetCalDate(core::TDateTime AValue) override;
    std::uint8_t GetNumberOfModules() const override { return FNumberOfModules; }
    void SetNumberOfModules(std::uint8_t AValue) override;
    std::uint64_t GetVCXO() const override { return FVCXO; }
    // Refuses a value above 32 bits.
    void SetVCXO(std::uint64_t AValue) override;
    // The flag getters read one position of FFlags, picked by TFlag; there is no separate member
    // per flag.
    bool GetIsFanless() const override { return FFlags[fgFanless]; }
    void SetIsFanless(bool AValue) override;
    bool GetIsWaterproof() const override { return FFlags[fgWaterproof]; }
    // True also sets rugged.
    void SetIsWaterproof(bool AValue) override;
    bool GetIsIsolated() const override { return FFlags[fgIsolated]; }
    // False also clears high isolated.
    void SetIsIsolated(bool AValue) override;
    bool GetIsHighIsolated() const override { return FFlags[fgHighIsolated]; }
    // True also sets isolated.
    void SetIsHighIsolated(bool AValue) override;
    bool GetIsExplosionProof() const override { return FFlags[fgExplosionProof]; }
    void SetIsExplosionProof(bool AValue) override;
    bool GetIsDemo() const override { return FFlags[fgDemo]; }
    void SetIsDemo(bool AValue) override;
    bool GetHasExtendedWarranty() const override { return FFlags[fgWarranty]; }
    void SetHasExtendedWarranty(bool AValue) override;
    bool GetIsRugged() const override { return FFlags[fgRugged]; }
    void SetIsRugged(bool AValue) override;
    bool GetIsRack() const override { return FFlags[fgRack]; }
    void SetIsRack(bool AValue) override;
    bool GetHasGPS() const override { return FFlags[fgGPS]; }
    void SetHasGPS(bool AValue) override;
    std::uint32_t GetStructKey() const override { return FStructKey; }
    void SetStructKey(std::uint32_t AValue) override;
    std::uint32_t GetStructVersion() const override { return FStructVersion; }
    void SetStructVersion(std::uint32_t AValue) override;
    // The rd items have no entry for the sample rate, so DeviceChange has no mark to report for
    // it.
    std::uint64_t GetMaxSampleRate() const override { return FMaxSampleRate; }
    void SetMaxSampleRate(std::uint64_t AValue) override;
    // The interface is 16 bits wide but FSubType holds 8, so the result lies in 0..255.
    std::uint16_t GetSubType() const override { return FSubType; }
    // Refuses a value above 8 bits.
    void SetSubType(std::uint16_t AValue) override;

    // Detection, name and firmware version have neither a setter nor a member that stores them,
    // unlike the editable module items that follow.
    bool GetModuleDetected(std::int32_t AIndex) const override;
    QString GetModuleName(std::int32_t AIndex) const override;
    QString GetModuleFWVersion(std::int32_t AIndex) const override;
    QString GetModuleConnector(std::int32_t AIndex) const override;
    void SetModuleConnector(std::int32_t AIndex, const QString& AConnector) override;
    QString GetModuleSerialNumber(std::int32_t AIndex) const override;
    void SetModuleSerialNumber(std::int32_t AIndex, const QString& ASerialNumber) override;
    core::TDateTime GetModuleCalDate(std::int32_t AIndex) const override;
    void SetModuleCalDate(std::int32_t AIndex, core::TDateTime ACalDate) override;
    QString GetModuleId(std::int32_t AIndex) const override;
    void SetModuleId(std::int32_t AIndex, const QString& AModuleId) override;
    QString GetModuleHWVersion(std::int32_t AIndex) const override;
    void SetModuleHWVersion(std::int32_t AIndex, const QString& AHWVersion) override;
    QString GetModuleHWCapabilities(std::int32_t AIndex) const override;
    void SetModuleHWCapabilities(std::int32_t AIndex, const QString& AHWCapabilities) override;

    bool Initialize(devices::TUnitUnderTest* AUUT) override;
    void DiscardChanges() override;
    // Overriding this overload hides the base class's others of the same name; the
    // using-declaration below makes them callable again on this class.
    void CommitChanges(QStringList& AList) override;
    using TDeviceConfigurator::CommitChanges;
    QString GetCaseString() const override;
    QString GetFlagsString() const override;

    // Static, so a unit can be tested before a configurator object exists. ClassSupports gives the
    // same answer through a virtual call, for callers that hold just a base pointer.
    static bool Supports(devices::TUnitUnderTest* AUUT);
    static TDeviceFrameClass GetDeviceFrameClass();
    bool ClassSupports(devices::TUnitUnderTest* AUUT) const override { return Supports(AUUT); }
    TDeviceFrameClass DeviceFrameClass() const override { return GetDeviceFrameClass(); }

    bool SupportsModules(devices::TUnitUnderTest* AUUT) const override;
    bool SupportsSystemSerialNumber(devices::TUnitUnderTest* AUUT) const override;
    bool SupportsNumberOfModules(devices::TUnitUnderTest* AUUT) const override;
    bool SupportsSubType(devices::TUnitUnderTest* AUUT) const override;
    void GetDeviceSubTypes(devices::TUnitUnderTest* AUUT, TCodeNameDict& ADict) const override;
    bool SupportsVCXOAndCalDate(devices::TUnitUnderTest* AUUT) const override;
    bool ValidateHWVersion(const QString& AInHWVersion) const override;
    bool SupportsMaxSampleRate(devices::TUnitUnderTest* AUUT) const override;
    TCodeNameDict CreateModuleConnectorsDict(std::int32_t AIndex) const override;
    TCodeNameDict CreateModuleHWCapabilitiesDict(std::int32_t AIndex) const override;
    bool ValidateModuleHWVersion(const QString& AHWVersion) const override;

    // AItem is not range-checked: it has to be 0..rdCount - 1, and a negative one would turn into
    // a huge index.
    bool DeviceChange(int AItem) const { return FDeviceChanges[std::size_t(AItem)]; }
    bool ModuleChange(int AItem, std::int32_t AIndex) const;

private:
    // Positions in FFlags and FLoadedFlags, both sized by fgCount. A new flag goes before fgCount,
    // otherwise its position lies outside both arrays.
    enum TFlag : int {
        fgWaterproof,
        fgRugged,
        fgFanless,
        fgRack,
        fgGPS,
        fgDemo,
        fgWarranty,
        fgIsolated,
        fgHighIsolated,
        fgExplosionProof,
        fgCount
    };
    void SetDeviceChange(int AItem, bool AValue);
    void SetModuleChange(int AItem, std::int32_t AIndex, bool AValue);
    // Takes a TFlag instead of an int, so passing an rd or rm item by mistake does not compile.
    void SetFlag(TFlag AFlag, bool AValue);
    // The unit's module at a valid index, else nullptr.
    network::TKVRTUnitUnderTestModule* UnitModule(std::int32_t AIndex) const;

    // Null until a unit is set, so code that uses it has to allow for null.
    network::TKVRTUnitUnderTest* FRTUUT = nullptr;
    // The braces start the marks as false; without them the array would hold indeterminate values.
    std::array<bool, rdCount> FDeviceChanges{};
    // One list of marks per rm item. The inner vectors start empty and must be sized to the module
    // count before a module index is used on them.
    std::array<std::vector<bool>, rmCount> FModuleChanges;
    QString FHWVersion, FSerialNumber, FSystemSerialNumber;
    core::TDateTime FAdjDate = 0, FCalDate = 0;
    std::uint8_t FNumberOfModules = 0;
    std::uint8_t FSubType = 0;
    // Half as wide as the 64-bit value of GetVCXO and SetVCXO, which is why the setter has a
    // limit.
    std::uint32_t FVCXO = 0;
    std::array<bool, fgCount> FFlags{};
    // Uses the same positions as FFlags, so the two arrays can be compared flag by flag.
    std::array<bool, fgCount> FLoadedFlags{};
    std::uint64_t FFlagsMask = 0;
    std::uint32_t FStructVersion = 0, FStructKey = 0;
    std::uint64_t FMaxSampleRate = 0;
    // Kept as a number while the accessors exchange text, so both directions need a translation.
    // FModuleHWCapabilities works the same way.
    std::vector<std::int32_t> FModuleConnectorType;
    std::vector<QString> FModuleId;
    std::vector<QString> FModuleSerialNumber;
    std::vector<core::TDateTime> FModuleCalDate;
    std::vector<QString> FModuleHWVersion;
    std::vector<std::int32_t> FModuleHWCapabilities;
};

} // namespace velmora::configurators
