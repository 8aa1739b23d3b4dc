// STAND-IN for the test devices and modules of the sensor-adapter calibration: the TEDS-adapter
// test device and the adapter module base with its sixteen adapter classes, each reduced to its
// class identity and the links the USB test-device factory sets. They build no plans: a run on
// them has no test. The sensor-adapter subsystem replaces this file (it fills the registry of
// KVUSBSensorClasses.h at start-up).
#pragma once

#include "families/usb/KVUSBSensorClasses.h"

#include "procedure/DeviceModuleUnit.h"
#include "procedure/MarokinTestDeviceUnit.h"
#include "procedure/MarokinTestModuleUnit.h"

#include <QString>

namespace velmora::families::usb {

// Threads: as every test device, the procedure thread.
class TTEDSTestDevice : public procedure::TMarokinInterfaceSlaveTestDevice, public IKVUSBTedsTestDevice {
public:
    using procedure::TMarokinInterfaceSlaveTestDevice::TMarokinInterfaceSlaveTestDevice;

    void SetTedsHelper(amplifiers::TTedsHelper* AValue) override { FTedsHelper = AValue; }
    amplifiers::TTedsHelper* TedsHelper() const { return FTedsHelper; }
    // No project and no setup: the stand-in cannot prepare a run.
    QString GetDefaultProject() const override;
    QString GetDefaultSetup() const override;

private:
    amplifiers::TTedsHelper* FTedsHelper = nullptr;
};

// The module of one sensor-interface adapter on one carrier input.
class TKVIModule : public procedure::TDeviceModule, public IKVUSBAdapterModule {
public:
    // The unit is the carrier; the factory sets it again with the other links.
    explicit TKVIModule(devices::TUnitUnderTest* AUUT);

    void SetModType(TModType AValue) override { FModType = AValue; }
    void SetTeds(teds::TTeds* AValue) override { FTeds = AValue; }
    void SetTedsHelper(amplifiers::TTedsHelper* AValue) override { FTedsHelper = AValue; }
    void SetInterfaceSlave(devices::TKVDaqInterfaceSlave* AValue) override { FInterfaceSlave = AValue; }
    void SetUnitUnderTest(devices::TUnitUnderTest* AValue) override { FUnitUnderTest = AValue; }
    TModType ModType() const { return FModType; }
    teds::TTeds* Teds() const { return FTeds; }
    amplifiers::TTedsHelper* TedsHelper() const { return FTedsHelper; }
    devices::TKVDaqInterfaceSlave* InterfaceSlave() const { return FInterfaceSlave; }
    devices::TUnitUnderTest* UnitUnderTest() const { return FUnitUnderTest; }

    // Empty: the stand-in reads nothing of the adapter.
    QString GetSerialNumber() const override;
    QString GetReportFolder() const override;
    QString ClassName() const override;

private:
    TModType FModType = mtKVI;
    teds::TTeds* FTeds = nullptr;
    amplifiers::TTedsHelper* FTedsHelper = nullptr;
    devices::TKVDaqInterfaceSlave* FInterfaceSlave = nullptr;
    devices::TUnitUnderTest* FUnitUnderTest = nullptr;
};

#define VELMORA_KVI_STANDIN_CLASS(Name)                                                                         \
    class Name : public TKVIModule {                                                                           \
    public:                                                                                                    \
        using TKVIModule::TKVIModule;                                                                          \
        QString ClassName() const override;                                                                    \
    };
VELMORA_KVI_STANDIN_CLASS(TKVI_V200Module)
VELMORA_KVI_STANDIN_CLASS(TKVI_V20Module)
VELMORA_KVI_STANDIN_CLASS(TKVI_CHG_DC_Module)
VELMORA_KVI_STANDIN_CLASS(TKVI_CHG50)
VELMORA_KVI_STANDIN_CLASS(TKVI_CHG100)
VELMORA_KVI_STANDIN_CLASS(TKVI_CHG_DIFF)
VELMORA_KVI_STANDIN_CLASS(TKVI_NOLVOModule)
VELMORA_KVI_STANDIN_CLASS(TKVI_AccModule)
VELMORA_KVI_STANDIN_CLASS(TKVI_THUModule)
VELMORA_KVI_STANDIN_CLASS(TKVI_THModule)
VELMORA_KVI_STANDIN_CLASS(TKVI_RTDModule)
VELMORA_KVI_STANDIN_CLASS(TKVI_5AModule)
VELMORA_KVI_STANDIN_CLASS(TKVI_10AModule)
VELMORA_KVI_STANDIN_CLASS(TKVI_20AModule)
VELMORA_KVI_STANDIN_CLASS(TKVI_20mAModule)
VELMORA_KVI_STANDIN_CLASS(TChargeCalibrationAdapterModule)
#undef VELMORA_KVI_STANDIN_CLASS

// The classes above as the registry's entries. The clamp entries answer nothing (no clamp device,
// no model, no clamp data): the clamp classes are the sensor-adapter library's own, which it
// installs at start-up.
TKVUSBSensorClasses StandInSensorClasses();

} // namespace velmora::families::usb
