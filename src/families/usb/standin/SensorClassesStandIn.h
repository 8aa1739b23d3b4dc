// STAND-IN for the test device and modules of the current-clamp calibration: the current-clamp
// test device, the clamp module base, the reference-transducer clamp model and the clamp model
// list, each reduced to its class identity, the links the USB test-device factory sets and the
// product name of the clamp model. They build no plans: a run on them has no test. The
// current-clamp subsystem replaces this file (it fills the registry of KVUSBSensorClasses.h at
// start-up). The sensor adapters have no stand-in: their entries stay empty until the adapter
// library installs its classes.
#pragma once

#include "families/usb/KVUSBSensorClasses.h"

#include "procedure/DeviceModuleUnit.h"
#include "procedure/MarokinTestDeviceUnit.h"
#include "procedure/MarokinTestModuleUnit.h"

#include <QString>

namespace velmora::families::usb {

// Threads: as every test device, the procedure thread.
class TCurrentClampTestDevice : public procedure::TMarokinInterfaceSlaveTestDevice {
public:
    using procedure::TMarokinInterfaceSlaveTestDevice::TMarokinInterfaceSlaveTestDevice;

    QString GetDefaultProject() const override;
    QString GetDefaultSetup() const override;
};

// The module of one current clamp on one carrier input.
class TCurrentClampTestModule : public procedure::TMarokinInterfaceSlaveTestModule, public IKVUSBClampModule {
public:
    using procedure::TMarokinInterfaceSlaveTestModule::TMarokinInterfaceSlaveTestModule;

    void SetTedsHelper(amplifiers::TTedsHelper* AValue) override { FTedsHelper = AValue; }
    void SetInterfaceSlave(devices::TKVDaqInterfaceSlave* AValue) override
    {
        procedure::TMarokinInterfaceSlaveTestModule::SetInterfaceSlave(AValue);
    }
    amplifiers::TTedsHelper* TedsHelper() const { return FTedsHelper; }
    // False: the stand-in cannot read a clamp's TEDS.
    bool InitiateModule(std::int32_t AChannel) override;
    // Empty: the stand-in reads nothing of the clamp.
    QString GetSerialNumber() const override;
    QString ClassName() const override;

private:
    amplifiers::TTedsHelper* FTedsHelper = nullptr;
};

// The reference current transducer.
class ZEDUDED1000A : public TCurrentClampTestModule {
public:
    using TCurrentClampTestModule::TCurrentClampTestModule;

    // "KV-CT-1000I".
    static QString GetProductName();
    QString ClassName() const override;
};

// The classes above as the registry's entries; the clamp list holds the reference transducer only,
// the adapter entries are empty.
TKVUSBSensorClasses StandInSensorClasses();

} // namespace velmora::families::usb
