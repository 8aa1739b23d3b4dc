// The unit under test of a USB data-acquisition device that can carry plug-in amplifier modules:
// one module per amplifier slot (and the analogue-output extension), channel counts from the
// modules, the front-panel preview, whether an adapter calibration can run on a module, and the
// capability flags read from the device's descriptor memory.
#pragma once

#include "devices/uut/KVInterfaceSlaveUnitUnderTestUnit.h"

#include <array>
#include <cstdint>
#include <memory>

namespace velmora::devices {
class TKVDadezMemoryModule;
class TKVDaqUSBInterfaceSlave;
} // namespace velmora::devices

namespace velmora::teds {
class TTeds;
}

namespace velmora::amplifiers {

class TKVAmplModule;
class TKVAmplStatus;
class TKVUSBUnitUnderTest;

// Threads: as the unit (see TKVInterfaceSlaveUnitUnderTest).
class TKVUSBUnitUnderTestProperties : public devices::TUnitUnderTestProperties {
public:
    explicit TKVUSBUnitUnderTestProperties(devices::TUnitUnderTest* AOwner);
    ~TKVUSBUnitUnderTestProperties() override;

    bool HasAOExtension() override;
    std::int64_t VCXOPulseWidth() override;
    bool SupportsVCXOPulseWidth() override;
    bool IsBox() override;
    bool IsVerticalRack() override;
    bool IsHorizontalRack() override;
    bool IsFanless() override;
    bool IsWaterproof() override;
    bool IsMini() override;
    bool IsHD() override;
    bool IsEtherCAT() override;
    bool IsIsolated() override;
    bool IsIsoPower() override;
    bool HasCAN() override;
    bool HasSync() override;
    bool IsMax50kHzSR() override;
    bool IsDemo() override;
    bool HasExternalPPS() override;
    bool IsTavrenCANUSB() override;
    bool IsHS() override;
    bool HasCANFD() override;
    bool HasExtendedWarranty() override;
    bool SupportsBoxFlag() override;
    bool SupportsVerticalRackFlag() override;
    bool SupportsHorizontalRackFlag() override;
    bool SupportsFanlessFlag() override;
    bool SupportsWaterproofFlag() override;
    bool SupportsMiniFlag() override;
    bool SupportsHDFlag() override;
    bool SupportsEtherCATFlag() override;
    bool SupportsIsolatedFlag() override;
    bool SupportsIsoPowerFlag() override;
    bool SupportsCANFlag() override;
    bool SupportsSyncFlag() override;
    bool SupportsMax50kHzSRFlag() override;
    bool SupportsDemoFlag() override;
    bool SupportsExternalPPSFlag() override;
    bool SupportsTavrenCANUSBFlag() override;
    bool SupportsHSFlag() override;
    bool SupportsCANFD() override;
    bool SupportsHasExtendedWarrantyFlag() override;
    void SetOwner(devices::TUnitUnderTest* AValue) override;
    // The owner's descriptor memory and amplifier bus (none without a USB owner).
    void Initialize() override;

    // Every pulse width but 8192.
    bool GetIsValidVCXOPulseWidth(std::int64_t AVCXOPulseWidth) const override;

private:
    // The owner's device id is one of AIds (false without an owner).
    bool DeviceIdIn(std::initializer_list<std::int32_t> AIds);
    template <class TPredicate>
    bool FromMemory(TPredicate APredicate) const
    {
        return FMemoryModule && APredicate(*FMemoryModule);
    }

    TKVUSBUnitUnderTest* FUSBUUT = nullptr;
    devices::TKVDadezMemoryModule* FMemoryModule = nullptr;
    TKVAmplModule* FAmplModule = nullptr;
};

// Threads: as the unit. The status it answers from belongs to the amplifier bus.
class TKVUSBModule : public devices::TKVInterfaceSlaveModule {
public:
    TKVUSBModule(std::int32_t AIndex, devices::TUnitUnderTest* AOwner);
    ~TKVUSBModule() override;

    bool IsValid() override;
    // "type.subtype".
    QString ModuleId() override;
    std::int32_t ModuleType() override;
    QString ModuleName() override;
    QString SerialNumber() override;
    QString HWVersion() override;
    QString FWVersion() override;
    core::TDateTime CalDate() override;
    std::int32_t HWCapabilities() override;
    std::int32_t FWCapabilities() override;
    std::int32_t ConnectorType() override;
    QString ConnectorName() override;
    // The four numbers of a hardware version text "major.pcb.assembly.front"; 0 each for any
    // other text.
    std::int32_t HWMajorVersion() override;
    std::int32_t PCBVersion() override;
    std::int32_t HWAssemblyVersion() override;
    std::int32_t HWFrontVersion() override;
    std::int32_t InternalShuntCount() override;
    float GetInternalShunt(std::int32_t AIndex) override;
    bool NewFwNeeded() override;
    void SetOwner(devices::TUnitUnderTest* AValue) override;
    // Takes the slot's status from the owner.
    void Initialize() override;
    bool ListCalibrationData(QStringList& AList) override;
    // AI, AO and counters of the module; an empty slot counts 1 input (2 on an HD device).
    void GetChannelsCount(devices::TUnitUnderTestChannelsCount& AChannelsCount, bool ARawMode) override;
    // AIndex 1 on an HD bus reaches the slot's second sub-channel. ERangeError for AValue above 255.
    bool SetCmrSetting(std::int32_t AChannel, std::int32_t AIndex, bool AVolatile, std::uint16_t AValue) override;

    TKVAmplStatus* AmplStatus() const { return FAmplStatus; }
    // The four numbers of "major.pcb.assembly.front" split at every "." (blanks stay in the
    // parts); false, all 0, for another number of parts or a part that is not an integer.
    static bool SplitHWVersion(const QString& AHWVersion, std::array<std::int32_t, 4>& AParts);

private:
    bool HWVersionPart(std::int32_t APart, std::int32_t& AValue);

    TKVUSBUnitUnderTest* FKVUSBUUT = nullptr;
    TKVAmplStatus* FAmplStatus = nullptr;
};

class TKVUSBUnitUnderTest : public devices::TKVInterfaceSlaveUnitUnderTest {
public:
    TKVUSBUnitUnderTest();
    ~TKVUSBUnitUnderTest() override;

    core::TDateTime AdjustmentDate() override;
    // 0 without amplifiers, 8 in TEDS mode, else 9.
    std::int32_t MaxModulesCount() override;
    devices::TUnitUnderTestPropertiesClass GetPropertiesClass() const override;
    // Builds the module list anew.
    void UpdateModules() override;
    // The sum of the modules' counts; the single box (no modules) counts its eight analog inputs.
    void GetChannelsCount(devices::TUnitUnderTestChannelsCount& AChannelsCount, bool ARawMode) override;
    bool ListCalibrationData(QStringList& AList) override;
    bool IsReady() override;
    devices::TDevicePreviewRequest DevicePreviewRequest() override;
    // Device id 4 or 200.
    bool SupportsKVICalibration() override;
    void SetInterfaceSlave(devices::TKVDaqInterfaceSlave* AValue) override;

    // Whether the TEDS found on the input of module AModuleIndex of AUnitUnderTest allows an
    // adapter calibration there (ERangeError for a module index outside the list). A question of
    // the class: it reads nothing of this unit.
    bool SupportsKVICalibration(devices::TUnitUnderTest* AUnitUnderTest, std::int32_t AModuleIndex,
                                const teds::TTeds* ATeds) override;

    // The status of slot AIndex (0 to 7; ERangeError outside the bus's list), the analogue-output
    // extension for 8 and above; nullptr without amplifiers.
    TKVAmplStatus* GetAmplStatus(std::int32_t AIndex);
    devices::TKVDaqUSBInterfaceSlave* USBInterfaceSlave() const { return FUSBInterfaceSlave; }
    TKVAmplModule* AmplBus() const;

private:
    devices::TKVDaqUSBInterfaceSlave* FUSBInterfaceSlave = nullptr;
};

} // namespace velmora::amplifiers
