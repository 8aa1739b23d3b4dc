// A network device running the device runtime as unit under test: reached by its IP address,
// connected through its Linux client (the description "system.xml", the tools' versions), its
// modules named by the device's module definitions, its channel counts summed from the modules and
// its option flags read through the device-information tool.
// Threads: the user-interface thread (device list, configurator) or the procedure thread, never
// two at once; device traffic passes the SSH client's process-wide lock.
#pragma once

#include "devices/uut/UnitUnderTestUnit.h"

#include <QString>

#include <cstdint>
#include <memory>

namespace velmora::network {

class TKVRTAmplifierProperties;
class TKVRTLinuxClient;
class TKVRTSystemProperties;
class TModuleDefinition;
class TModuleDefinitionHelper;

enum TKVRTUnitUnderTestFlagsType : std::uint8_t { ftUnknown, ftGrenwit, ftOrbenX, ftPelmirX, ftTavrenX };

// The device's 64-bit option mask ("flagsmask") with its bit layout per device line. A flag the
// type has no bit for reads false and its setter changes nothing.
class TKVRTUnitUnderTestFlagsMask {
public:
    // Bit 0 is cleared for the OrbenX, PelmirX and TavrenX lines (their bit 0 has no meaning).
    TKVRTUnitUnderTestFlagsMask(TKVRTUnitUnderTestFlagsType AType, std::uint64_t AMask);

    void Clear() { FMask = 0; }

    bool IsWaterproof() const;
    void SetIsWaterproof(bool AValue);
    bool IsRugged() const;
    void SetIsRugged(bool AValue);
    // Fanless is bit 2 clear (the bit says "has a fan").
    bool IsFanless() const;
    void SetIsFanless(bool AValue);
    bool IsRack() const;
    void SetIsRack(bool AValue);
    bool HasGPS() const;
    void SetHasGPS(bool AValue);
    bool IsDemo() const;
    void SetIsDemo(bool AValue);
    bool HasExtendedWarranty() const;
    void SetHasExtendedWarranty(bool AValue);
    bool IsIsolated() const;
    void SetIsIsolated(bool AValue);
    bool IsHighIsolated() const;
    void SetIsHighIsolated(bool AValue);
    bool IsExplosionProof() const;
    void SetIsExplosionProof(bool AValue);

    TKVRTUnitUnderTestFlagsType FType;
    std::uint64_t FMask;

private:
    enum TFlag { flWaterproof, flRugged, flHasFan, flRack, flGPS, flDemo, flWarranty, flIsolated, flHighIsolated, flExplosionProof };
    // The bit of AFlag for the type, -1 when it has none.
    int Bit(TFlag AFlag) const;
    bool Get(TFlag AFlag) const;
    void Set(TFlag AFlag, bool AValue);
};

class TKVRTUnitUnderTest;

// "a.b.c.d" of four integers into AParts; false (AParts zero) otherwise.
bool ParseKVRTHardwareVersion(const QString& AText, std::int32_t (&AParts)[4]);

class TKVRTUnitUnderTestModule : public devices::TUnitUnderTestModule {
public:
    TKVRTUnitUnderTestModule(std::int32_t AIndex, devices::TUnitUnderTest* AOwner);
    ~TKVRTUnitUnderTestModule() override;

    bool IsValid() override;
    QString ModuleId() override;
    std::int32_t ModuleType() override;
    // The definition's name, else the id, "Unknown" without a device entry.
    QString ModuleName() override;
    QString SerialNumber() override;
    QString HWVersion() override;
    QString FWVersion() override;
    core::TDateTime CalDate() override;
    std::int32_t HWCapabilities() override;
    std::int32_t FWCapabilities() override;
    std::int32_t ConnectorType() override;
    QString ConnectorName() override;
    std::int32_t HWMajorVersion() override;
    std::int32_t PCBVersion() override;
    std::int32_t HWAssemblyVersion() override;
    std::int32_t HWFrontVersion() override;
    void SetOwner(devices::TUnitUnderTest* AValue) override;
    // Takes the owner's amplifier entry at the index (core::ERangeError out of range) and its
    // definition.
    void Initialize() override;
    bool ListCalibrationData(QStringList& AList) override;
    bool EnterCalibrationDataManually() override;
    void GetChannelsCount(devices::TUnitUnderTestChannelsCount& AChannelsCount, bool ARawMode) override;
    // Module index or channel of 65536 or more, or an index of 256 or more: core::ERangeError.
    bool GetCmrSetting(std::int32_t AChannel, std::int32_t AIndex, bool AVolatile, std::uint16_t& AValue) override;
    bool SetCmrSetting(std::int32_t AChannel, std::int32_t AIndex, bool AVolatile, std::uint16_t AValue) override;

    TKVRTUnitUnderTest* RTOwner() const { return FRTOwner; }
    const TKVRTAmplifierProperties* AmplifierProperties() const { return FProperties; }
    const TModuleDefinition* ModuleDefinition() const { return FModuleDefinition; }

private:
    std::int32_t HWVersionPart(int APart);
    void CheckCmrArguments(std::int32_t AChannel, std::int32_t AIndex) const;

    TKVRTUnitUnderTest* FRTOwner = nullptr;
    const TKVRTAmplifierProperties* FProperties = nullptr;
    const TModuleDefinition* FModuleDefinition = nullptr;
};

class TKVRTUnitUnderTestProperties : public devices::TUnitUnderTestProperties {
public:
    explicit TKVRTUnitUnderTestProperties(devices::TUnitUnderTest* AOwner);
    ~TKVRTUnitUnderTestProperties() override;

    // core::ERangeError for a value of 2^63 or more.
    std::int64_t VCXOPulseWidth() override;
    QString IsolationText() override;
    bool IsTarvik() override { return FIsTarvik; }
    std::uint64_t MaxSampleRate() override { return FMaxSampleRate; }
    bool HasVariableTriggers() override { return FHasVariableTriggers; }
    bool SupportsVCXOPulseWidth() override;
    bool SupportsAutodetect() override;
    bool SupportsMaxSampleRate() override;
    bool SupportsVariableTriggers() override;
    bool IsVerticalRack() override;
    bool IsFanless() override;
    bool IsWaterproof() override;
    bool IsExplosionProof() override;
    bool IsIsolated() override;
    bool IsHighIsolated() override;
    bool HasSync() override { return FHasSyncConnector; }
    bool IsDemo() override;
    bool HasExtendedWarranty() override;
    bool IsRugged() override;
    bool HasGPS() override;
    bool HasCalRef() override;
    bool SupportsVerticalRackFlag() override;
    bool SupportsFanlessFlag() override;
    bool SupportsWaterproofFlag() override;
    bool SupportsIsolatedFlag() override;
    bool SupportsHighIsolatedFlag() override;
    bool SupportsExplosionProofFlag() override;
    bool SupportsSyncFlag() override;
    bool SupportsDemoFlag() override;
    bool SupportsHasExtendedWarrantyFlag() override;
    bool SupportsRuggedFlag() override;
    bool SupportsHasGPSFlag() override;
    bool SupportsCalRefFlag() override;
    void SetOwner(devices::TUnitUnderTest* AValue) override;
    // Reads the flags and options from a ready owner; tool failures leave them 0 and false.
    void Initialize() override;
    // False for 0, 3355442 and 4294967295.
    bool GetIsValidVCXOPulseWidth(std::int64_t AVCXOPulseWidth) const override;

    TKVRTUnitUnderTestFlagsMask& Flags() { return FFlags; }

private:
    devices::TUnitUnderTestType OwnerType() const;

    TKVRTUnitUnderTest* FRTOwner = nullptr;
    TKVRTUnitUnderTestFlagsMask FFlags{ftUnknown, 0};
    bool FIsTarvik = false;
    bool FHasSyncConnector = false;
    std::uint64_t FMaxSampleRate = 0;
    bool FHasVariableTriggers = false;
};

class TKVRTUnitUnderTest : public devices::TUnitUnderTest {
public:
    // Always 300.
    static constexpr std::int32_t NetworkDeviceId = 300;

    TKVRTUnitUnderTest();
    ~TKVRTUnitUnderTest() override;

    QString IPAddress() const;
    void SetIPAddress(const QString& AValue);
    TKVRTLinuxClient& RTLinux() const { return *FRTLinux; }
    TModuleDefinitionHelper& ModuleDefinitions() const { return *FModuleDefinitions; }
    const TKVRTSystemProperties& SystemProperties() const;

    // The unit-under-test type and flag type of a device sub type.
    static devices::TUnitUnderTestType UnitUnderTestTypeOfSubType(std::int32_t ASubType);
    static TKVRTUnitUnderTestFlagsType FlagsTypeOfSubType(std::int32_t ASubType);

    QString DeviceName() override;
    std::int32_t DeviceId() override { return NetworkDeviceId; }
    QString SerialNumber() override;
    QString SystemSerialNumber() override;
    QString HWVersion() override;
    QString FWVersion() override;
    core::TDateTime AdjustmentDate() override;
    core::TDateTime CalibrationDate() override;
    // ddtRT while not connected.
    devices::TUnitUnderTestType UnitUnderTestType() override;
    std::int32_t MaxModulesCount() override;
    std::int32_t HWMajorVersion() override { return HWVersionPart(0); }
    std::int32_t HWPCBVersion() override { return HWVersionPart(1); }
    std::int32_t HWAssemblyVersion() override { return HWVersionPart(2); }
    std::int32_t HWFrontVersion() override { return HWVersionPart(3); }
    std::int32_t SubType() override;
    std::uint32_t StructKey() override;
    std::uint32_t StructVersion() override;
    devices::TUnitUnderTestPropertiesClass GetPropertiesClass() const override;
    bool Connect() override;
    void Disconnect() override;
    void UpdateModules() override;
    void GetChannelsCount(devices::TUnitUnderTestChannelsCount& AChannelsCount, bool ARawMode) override;
    // Listing is per module.
    bool ListCalibrationData(QStringList& AList) override;
    bool IsReady() override;
    // Its SSH peer let a command of this unit's bring-up run into its time-out.
    bool Unreachable() override;
    // Not for an unreachable device.
    bool SupportsProperties() override;
    bool SupportsAmplifiers() override;
    bool SupportsSystemSerialNumber() override { return true; }
    void SetRawMode(bool ARawMode) override;

private:
    std::int32_t HWVersionPart(int APart);

    std::unique_ptr<TKVRTLinuxClient> FRTLinux;
    std::unique_ptr<TModuleDefinitionHelper> FModuleDefinitions;
};

} // namespace velmora::network
