// The factory chain's EtherCAT family: it takes every EtherCAT slave as unit under test and builds
// the test device of its module family with the one module object that stands for the slave,
// chosen by the slave's device id from one ordered table per family (KVECATTestDeviceFactory.cpp).
// It only chooses classes and fills identity fields; the modules build their plans later.
//
// Threads: the thread that builds the test device (the user-interface thread); one build per
// factory object.
#pragma once

#include "procedure/TestDeviceFactoryUnit.h"

#include <QString>

#include <cstdint>
#include <memory>

namespace velmora::devices {
class TUnitUnderTest;
}
namespace velmora::ethercat::transport {
class TKVDaqEtherCATInterfaceSlave;
class TKVECATUnitUnderTest;
} // namespace velmora::ethercat::transport

namespace velmora::families::ethercat {

class TTavrenTestModule;

class TKVECATTestDeviceFactory : public procedure::TTestDeviceFactory {
public:
    // A TKVECATUnitUnderTest (or a descendant).
    static bool CanBuild(devices::TUnitUnderTest& AUUT);

    // The inherited attach and CanBuild: the unit and its EtherCAT slave kept, true; else both
    // cleared, false.
    bool AttachUnitUnderTest(devices::TUnitUnderTest* AUUT) override;
    // In normal calibration mode the family's test device by unit type. core::Exception "Device
    // not present." without a unit or slave, "Device not supported." for any other mode or type.
    std::unique_ptr<procedure::TTestDevice> CreateTestDevice(devices::TUnitUnderTest* AUUT) override;
    // The module of the device id from the family's table: dbsValid, dbsDeviceNotSupported for an
    // id without a class, dbsDeviceNotPresent without a unit or slave; then the ISO 17025 rule.
    // The device receives the slave and the unit's analog-input count either way.
    procedure::TTestDeviceBuildStatus BuildModules(procedure::TTestDevice& ADevice) override;

    velmora::ethercat::transport::TKVECATUnitUnderTest* ECATUUT() const { return FECATUUT; }
    velmora::ethercat::transport::TKVDaqEtherCATInterfaceSlave* ECATInterfaceSlave() const { return FECATInterfaceSlave; }

private:
    velmora::ethercat::transport::TKVECATUnitUnderTest* FECATUUT = nullptr;
    velmora::ethercat::transport::TKVDaqEtherCATInterfaceSlave* FECATInterfaceSlave = nullptr;
};

// The module class of a slave as the tables choose it, with the table's names; nullptr (names
// empty) for a device id without a built class. ARackFamily selects the second family's table.
std::unique_ptr<TTavrenTestModule> CreateECATModule(bool ARackFamily, devices::TUnitUnderTest& AUUT,
                                                    velmora::ethercat::transport::TKVDaqEtherCATInterfaceSlave& ASlave,
                                                    QString& AShortName, QString& ALongName);

// Installs the factory into the chain's EtherCAT slot.
void InstallKVECATTestDeviceFactory();

} // namespace velmora::families::ethercat
