// The configurator of a device that the device layer reaches as a slave of a device interface:
// binds the slave behind the unit, holds the items both transports keep and answers the HD and
// HS flags derived from the device type.
#pragma once

#include "configurators/DeviceConfiguratorUnit.h"

namespace velmora::devices {
class TKVDaqInterfaceSlave;
}

namespace velmora::configurators {

// Threads: user-interface thread only. Holds the slave by reference: must not outlive the unit.
class TKVInterfaceSlaveConfigurator : public TDeviceConfigurator {
public:
    QString GetHWVersion() const override { return FHWVersion; }
    QString GetSerialNumber() const override { return FSerialNumber; }
    QString GetSystemSerialNumber() const override { return FSystemSerialNumber; }
    core::TDateTime GetCalDate() const override { return FCalDate; }
    std::uint8_t GetNumberOfModules() const override { return FNumberOfModules; }
    // Device id 7.
    bool GetIsHSDevice() const override;
    // Device id 4 or 200 and some amplifier of the device has more than one channel.
    bool GetIsHDDevice() const override;
    bool Initialize(devices::TUnitUnderTest* AUUT) override;

    // The slave behind an interface-slave unit, else nullptr.
    static devices::TKVDaqInterfaceSlave* GetUUTInterfaceSlave(devices::TUnitUnderTest* AUUT);
    // The device id of the slave that GetUUTInterfaceSlave answers; 0 without one.
    static std::int32_t GetUUTDeviceID(devices::TUnitUnderTest* AUUT);

    devices::TKVDaqInterfaceSlave* Slave() const { return FSlave; }

protected:
    devices::TKVDaqInterfaceSlave* FSlave = nullptr;
    QString FHWVersion;
    QString FSerialNumber;
    QString FSystemSerialNumber;
    core::TDateTime FCalDate = 0;
    std::uint8_t FNumberOfModules = 0;
};

} // namespace velmora::configurators
