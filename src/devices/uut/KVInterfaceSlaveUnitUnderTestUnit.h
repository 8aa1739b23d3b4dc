// The unit under test of a device found by the device layer: it stands for one device slave and
// answers identity, version and ability questions from the slave or from the process-wide device
// controller. Common base of the USB and EtherCAT units; also carries the calibration mode, the
// TEDS helper and the current-clamp fields that a calibration of sensors on the device needs.
#pragma once

#include "devices/uut/UnitTedsHelper.h"
#include "devices/uut/UnitUnderTestUnit.h"

#include <QString>

#include <cstdint>
#include <memory>

namespace velmora::devices {

class TKVDaqInterfaceSlave;
class TKVInterfaceSlaveUnitUnderTest;

// The fields of a hardware version text "major.pcb.assembly.front[.motherboard[.module]]".
struct THWVersionFields {
    std::int32_t Major = 0;
    std::int32_t PCB = 0;
    std::int32_t Assembly = 0;
    std::int32_t Front = 0;
    std::int32_t MotherboardLayout = 0;
    std::int32_t ModuleLayout = 0;
};

// Splits AHWVersion at every "." (no trimming, empty fields kept) and reads four to six integer
// fields (decimal, or hexadecimal after "$" or "0x"; the PCB field falls back to hexadecimal
// without a prefix). Fields after the sixth are ignored. False, with all fields 0, when the text
// does not parse.
bool ParseHWVersion(const QString& AHWVersion, THWVersionFields& AFields);

// A module of a unit that knows its owner as an interface-slave unit (nullptr for other units).
class TKVInterfaceSlaveModule : public TUnitUnderTestModule {
public:
    TKVInterfaceSlaveModule(std::int32_t AIndex, TUnitUnderTest* AOwner);
    ~TKVInterfaceSlaveModule() override;

    void SetOwner(TUnitUnderTest* AValue) override;
    TKVInterfaceSlaveUnitUnderTest* InterfaceSlaveUUT() const { return FInterfaceSlaveUUT; }

protected:
    TKVInterfaceSlaveUnitUnderTest* FInterfaceSlaveUUT = nullptr;
};

// Threads: main thread, like the device controller it asks. The slave is not owned (the device
// layer owns it); the unit-under-test controller frees every unit before the device controller
// rebuilds its slave lists, so the slave outlives the unit. Identity questions never raise for a
// missing slave: they answer the defaults ("Undefined", 0, empty). The ability operations go to
// the process-wide device controller; without a registered controller the actions do nothing and
// the sync-junction slave is none.
class TKVInterfaceSlaveUnitUnderTest : public TUnitUnderTest {
public:
    // Creates the TEDS helper from the installed factory (see TUnitUnderTest::Create for how units
    // are made).
    TKVInterfaceSlaveUnitUnderTest();
    // Disconnect (this class's), then the TEDS helper is freed, then the base.
    ~TKVInterfaceSlaveUnitUnderTest() override;

    // Base step (DeviceIndex -1), then ClampChannelIndex 0 and empty ClampName and ClampSerial.
    // CalDeviceMode and the slave stay.
    void Initialize() override;
    QString DeviceName() override;
    std::int32_t DeviceId() override;
    QString SerialNumber() override;
    QString SystemSerialNumber() override;
    QString HWVersion() override;
    QString FWVersion() override;
    core::TDateTime CalibrationDate() override;
    // The factory's family of the slave; ddtNone without one.
    TUnitUnderTestType UnitUnderTestType() override;
    // The hardware version fields: 0 unless IsReady and the whole text parses.
    std::int32_t HWMajorVersion() override;
    std::int32_t HWPCBVersion() override;
    std::int32_t HWAssemblyVersion() override;
    std::int32_t HWFrontVersion() override;
    std::int32_t HWMotherboardLayoutVersion() override;
    std::int32_t HWModuleLayoutVersion() override;
    // The front version.
    std::int32_t ConnectorType() override;
    std::int32_t SubType() override;
    std::int32_t DeviceInterface() override;
    // Takes the sync-junction slave, reads the options, rebuilds the modules and the channel
    // counts (not raw) and answers IsReady.
    bool Connect() override;
    // Drops the sync-junction slave, then the base step (Initialize).
    void Disconnect() override;
    bool SupportsAmplifiers() override;
    bool SupportsSystemSerialNumber() override;
    bool SupportsSetRawMode() override;
    bool SupportsTemperatureReadout() override;
    bool SupportsSetFanSpeed() override;
    bool SupportsSetClockMode() override;
    bool SupportsSetLed() override;
    void SetRawMode(bool ARawMode) override;
    bool GetTemperatureReadout(float& ATemperature) override;
    bool GetTemperatureReadout(std::int32_t AIndex, float& ATemperature) override;
    std::int32_t GetTemperatureReadoutCount() override;
    void SetFanSpeed(float APercent) override;
    void SetClockMode(std::int32_t AClockMode) override;
    void SetLed(std::uint8_t AState) override;
    // Stores the slave.
    virtual void SetInterfaceSlave(TKVDaqInterfaceSlave* AValue);

    // With a ready slave of device id 2, 4 or 200: reads the TEDS memories of up to 8 inputs
    // (MaxModulesCount, at most 8) into the TEDS helper; otherwise clears the helper's images.
    void ReadTEDS();

    TKVDaqInterfaceSlave* InterfaceSlave() const { return FInterfaceSlave; }
    TKVDaqInterfaceSlave* SyncJunctionSlave() const { return FSyncJunctionSlave; }
    void SetSyncJunctionSlave(TKVDaqInterfaceSlave* AValue) { FSyncJunctionSlave = AValue; }
    IUnitTedsHelper& TedsHelper() const { return *FTedsHelper; }
    TCalDeviceMode CalDeviceMode() const { return FCalDeviceMode; }
    void SetCalDeviceMode(TCalDeviceMode AValue) { FCalDeviceMode = AValue; }

    std::int32_t ClampChannelIndex = 0;
    QString ClampName;
    QString ClampSerial;

protected:
    // The parsed hardware version when the unit is ready and the text parses.
    bool ReadyHWVersion(THWVersionFields& AFields);

    TKVDaqInterfaceSlave* FInterfaceSlave = nullptr;
    TKVDaqInterfaceSlave* FSyncJunctionSlave = nullptr;
    TCalDeviceMode FCalDeviceMode = cdmNormal;
    std::unique_ptr<IUnitTedsHelper> FTedsHelper;
};

} // namespace velmora::devices
