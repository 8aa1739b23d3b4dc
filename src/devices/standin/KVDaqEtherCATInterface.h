// The EtherCAT transport of the device layer, reduced to its place in it: its identity for the
// device-id register, its port and slave classes with the slave's modules and command mutex, and
// the master calls the device controller asks. A placeholder that the EtherCAT subsystem replaces
// with the master binding; on this machine it finds no links.
#pragma once

#include "devices/layer/KVDaqEthercatMaster.h"
#include "devices/layer/KVDaqInterface.h"

#include <cstdint>
#include <memory>

namespace velmora::devices {

class TKVDaqEtherCATInterface : public TKVDaqInterface {
public:
    TKVDaqEtherCATInterface();
    ~TKVDaqEtherCATInterface() override;
    TKVDaqInterfacePortClass GetInterfacePortClass() override;
};

// A network adapter with its ring. The placeholder is connected while a master is set.
class TKVDaqEtherCATInterfacePort : public TKVDaqInterfacePort {
public:
    TKVDaqEtherCATInterfacePort(TKVDaqInterface* AInterface, const QString& ALinkName, TEnumContext* AContext);
    ~TKVDaqEtherCATInterfacePort() override;

    std::unique_ptr<TKVDaqInterfaceSlave> CreateSlave() override;
    bool Connected() override;
    void Disconnect() override;
    // Sets the master (not owned) and clears the error; nullptr disconnects.
    void SetEthercatMaster(IEthercatMaster* AMaster);
};

// Threads: as the base slave; the master calls hold the slave's own command mutex.
class TKVDaqEtherCATInterfaceSlave : public TKVDaqInterfaceSlave {
public:
    explicit TKVDaqEtherCATInterfaceSlave(TKVDaqInterfacePort* AInterfacePort);
    ~TKVDaqEtherCATInterfaceSlave() override;

    bool Connected() override;
    std::int32_t SendCommand(const std::uint8_t* ACommand, std::uint32_t ACommandLength, std::uint8_t* AAnswer,
                             std::uint32_t& AAnswerLength, std::uint32_t ATimeout) override;
    // Nothing for device id 163.
    void WriteOutputRaw(bool ARaw);
    bool ReadTemperature(std::int32_t AIndex, float& ATemperature);

private:
    std::unique_ptr<TDaqNamedMutex> FOwnSyncCmd;
};

// The sync junction's clock (flywheel) calibration of one slave: clock mode, lock status and the
// flywheel commands. A placeholder that the EtherCAT calibration subsystem replaces: mode 0,
// never locked, every command fails. Members are virtual so that callers' tests can stand in a
// junction.
class TFlywheelCalibration {
public:
    TFlywheelCalibration();
    virtual ~TFlywheelCalibration();

    std::int32_t SlaveNo() const { return FSlaveNo; }
    void SetSlaveNo(std::int32_t AValue) { FSlaveNo = AValue; }
    virtual std::uint16_t ClockMode();
    virtual void SetClockMode(std::uint16_t AValue);
    virtual void GetAdvancedStatus(bool& ALocked, bool& AWarning, bool& AError);
    virtual void Reset();
    // Adjusts when locked without warning or error.
    virtual bool Adjust();
    virtual bool Check(std::int16_t& AFlywheelValue, double& ADiffInPPM);
    virtual std::int16_t GetAdjustedFlywheelValue();

private:
    std::int32_t FSlaveNo = 0;
};

// The sync-junction calibration class of a slave's module type over the port's master (not
// owned). The placeholder supports no slave.
class TSyncJunctionCalib {
public:
    explicit TSyncJunctionCalib(IEthercatMaster* AMaster);
    virtual ~TSyncJunctionCalib();
    TSyncJunctionCalib(const TSyncJunctionCalib&) = delete;
    TSyncJunctionCalib& operator=(const TSyncJunctionCalib&) = delete;

    virtual bool SupportsFlywheelCalibration(std::int32_t ASlaveNo);
    TFlywheelCalibration& FlywheelCalibration() { return *FFlywheelCalibration; }
    IEthercatMaster* Master() const { return FMaster; }

protected:
    IEthercatMaster* FMaster;
    std::unique_ptr<TFlywheelCalibration> FFlywheelCalibration;
};

} // namespace velmora::devices
