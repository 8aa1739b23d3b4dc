// Pieces for the tests of the first EtherCAT family's modules: a slave on an EtherCAT port without
// a connected master, whose calibration record the station's simulated slave keeps (found by the slave's serial),
// a unit under test with a connector type, and a module of a class under test wired to both.
#pragma once

#include "ethercat/transport/KVDaqEtherCATInterface.h"
#include "families/ethercat/TavrenTestModule.h"
#include "platform/station/ethercat/SimulatedSlaveCalibration.h"
#include "procedure/MarokinFakes.h"

#include <memory>

namespace velmora::families::ethercat::ethercattests {

// A unit of the family: ddtTavren, connector type and hardware version as the test sets them.
class TTavrenFakeUnit : public procedure::proceduretests::TMarokinFakeUnit {
public:
    TTavrenFakeUnit() : TMarokinFakeUnit(devices::ddtTavren, 1) {}
    std::int32_t ConnectorType() override { return Connector; }
    QString HWVersion() override { return Version; }
    QString FWVersion() override { return Firmware; }
    std::int32_t DeviceId() override { return Id; }
    core::TDateTime AdjustmentDate() override { return Adjusted; }
    core::TDateTime CalibrationDate() override { return Calibrated; }
    std::int32_t Connector = 0;
    QString Version = QStringLiteral("1.0.0.0");
    QString Firmware;
    std::int32_t Id = 101;
    core::TDateTime Adjusted = 0;
    core::TDateTime Calibrated = 0;
};

// One slave of device id ADeviceId with serial ASerial; its record starts as ARecord.
class TTavrenSlave {
public:
    TTavrenSlave(std::int32_t ADeviceId, const QString& ASerial,
                 platform::station::TSimulatedCalibrationRecord ARecord = {})
        : FSerial(ASerial)
    {
        FPort = FInterface.CreatePort(QStringLiteral("eth-") + ASerial, nullptr);
        Slave = static_cast<velmora::ethercat::transport::TKVDaqEtherCATInterfaceSlave*>(FPort->AddSlave(ADeviceId, ASerial, 0));
        Record = std::make_shared<platform::station::TSimulatedSlaveCalibration>(std::move(ARecord));
        platform::station::SetSimulatedSlaveCalibration(ASerial, Record);
    }
    ~TTavrenSlave() { platform::station::SetSimulatedSlaveCalibration(FSerial, nullptr); }
    TTavrenSlave(const TTavrenSlave&) = delete;
    TTavrenSlave& operator=(const TTavrenSlave&) = delete;

    velmora::ethercat::transport::TKVDaqEtherCATInterfaceSlave* Slave = nullptr;
    std::shared_ptr<platform::station::TSimulatedSlaveCalibration> Record;

private:
    QString FSerial;
    velmora::ethercat::transport::TKVDaqEtherCATInterface FInterface;
    std::unique_ptr<devices::TKVDaqInterfacePort> FPort;
};

inline std::unique_ptr<TTavrenFakeUnit> MakeTavrenUnit()
{
    return devices::TUnitUnderTest::Create<TTavrenFakeUnit>();
}

template <class TModule>
std::unique_ptr<TModule> MakeTavrenModule(devices::TUnitUnderTest* AUnit, TTavrenSlave* ASlave)
{
    auto module = std::make_unique<TModule>(AUnit);
    if (ASlave != nullptr)
        module->SetInterfaceSlave(ASlave->Slave);
    module->SetModuleName(QStringLiteral("M"));
    return module;
}

// A record that reports AChannels analog-input channels.
inline platform::station::TSimulatedCalibrationRecord TavrenRecordWithChannels(std::int32_t AChannels)
{
    platform::station::TSimulatedCalibrationRecord record;
    record.ChannelCount = AChannels;
    return record;
}

} // namespace velmora::families::ethercat::ethercattests
