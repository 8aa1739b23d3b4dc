// The unit under test of one EtherCAT slave: the interface-slave unit with the module's
// coefficient set (read at connect), channel counts taken from it, the front-panel picture of the
// module type, the common-mode-rejection setting of the universal rack modules, and options with
// the device flags of the module's EEPROM and the firmware self-tests of the generic devices.
// Threads: main thread, like its base; the coefficient reads hold the slave's command mutex.
#pragma once

#include "devices/uut/KVInterfaceSlaveUnitUnderTestUnit.h"
#include "ethercat/SlaveLibraryUnit.h"

#include <cstdint>
#include <memory>

namespace velmora::ethercat::calibration {
class TTavrenCalib;
}

namespace velmora::ethercat::transport {

class TKVDaqEtherCATInterfaceSlave;

class TKVECATUnitUnderTest : public devices::TKVInterfaceSlaveUnitUnderTest {
public:
    TKVECATUnitUnderTest();
    ~TKVECATUnitUnderTest() override;

    core::TDateTime AdjustmentDate() override;
    std::int32_t MaxModulesCount() override { return 0; }
    devices::TUnitUnderTestPropertiesClass GetPropertiesClass() const override;
    // Reads the coefficient set of the slave's class, then the base's connect.
    bool Connect() override;
    // The base's disconnect, then the set is freed.
    void Disconnect() override;
    // The set's channel counts; in raw mode the thermocouple modules count their analog inputs
    // three times (100, 160, 253) or twice (112, 243).
    void GetChannelsCount(devices::TUnitUnderTestChannelsCount& AChannelsCount, bool ARawMode) override;
    // A temporary set of the slave's class read and listed under the slave's command mutex; false
    // without a class.
    bool ListCalibrationData(QStringList& AList) override;
    bool IsReady() override;
    std::unique_ptr<devices::TDevicePreview> CreateDevicePreview() override;
    bool SupportsProperties() override;
    // The universal rack modules (227, 229, 231) of a rack-family unit; false for anything else.
    bool SetCmrSetting(std::int32_t AChannel, std::int32_t AIndex, bool AVolatile, std::uint16_t AValue) override;
    void SetInterfaceSlave(devices::TKVDaqInterfaceSlave* AValue) override;

    TKVDaqEtherCATInterfaceSlave* ECATInterfaceSlave() const { return FECATInterfaceSlave; }
    calibration::TTavrenCalib* TavrenCalib() const { return FTavrenCalib.get(); }

private:
    TKVDaqEtherCATInterfaceSlave* FECATInterfaceSlave = nullptr;
    std::unique_ptr<calibration::TTavrenCalib> FTavrenCalib;
};

// The self-test bit of AId in the tested and result words of device ADeviceId; 0 when the device
// has none for it.
std::uint64_t GetSelfTestBitMask(std::int32_t ADeviceId, std::int32_t AId);
// "SDO 0x8010:2, bit mask 0x80".
QString FormatSelfTestRegister(std::uint16_t AIndex, std::uint8_t ASubIndex, std::uint64_t AMask);

class TKVECATUnitUnderTestProperties : public devices::TUnitUnderTestProperties {
public:
    explicit TKVECATUnitUnderTestProperties(devices::TUnitUnderTest* AOwner);
    ~TKVECATUnitUnderTestProperties() override;

    bool IsPelmirDevice() override;
    std::int32_t SyncJunctionSubType() override;
    bool IsFanless() override { return FDeviceFlags.IsFanless; }
    bool IsWaterproof() override { return FDeviceFlags.IsWaterproof; }
    bool IsMini() override { return FDeviceFlags.IsMini; }
    bool IsEtherCAT() override { return FDeviceFlags.IsEtherCAT; }
    bool IsIsolated() override { return FDeviceFlags.IsIsolated; }
    bool IsDemo() override { return FDeviceFlags.IsDemo; }
    bool HasExternalPPS() override { return FDeviceFlags.ExternalPPS; }
    bool HasExtendedWarranty() override { return FDeviceFlags.HasExtendedWarranty; }
    bool SupportsFanlessFlag() override { return false; }
    bool SupportsWaterproofFlag() override;
    bool SupportsMiniFlag() override { return false; }
    bool SupportsEtherCATFlag() override { return false; }
    bool SupportsIsolatedFlag() override { return true; }
    bool SupportsDemoFlag() override { return true; }
    bool SupportsExternalPPSFlag() override { return true; }
    bool SupportsHasExtendedWarrantyFlag() override { return true; }
    void SetOwner(devices::TUnitUnderTest* AValue) override;
    // The device flags of the detected record, the self-test list.
    void Initialize() override;

    const TDeviceFlags& DeviceFlags() const { return FDeviceFlags; }
    // The owner unit's coefficient set, as its connect read it.
    calibration::TTavrenCalib* TavrenCalib() const;

    // The list for devices 98 and 238 (entries by firmware), none for the others; then the
    // states read from the module.
    void BuildSelfTestList();
    void UpdateSelfTestStatus();

private:
    TKVDaqEtherCATInterfaceSlave* Slave() const;

    TKVECATUnitUnderTest* FECATUUT = nullptr;
    TDeviceFlags FDeviceFlags;
};

} // namespace velmora::ethercat::transport
