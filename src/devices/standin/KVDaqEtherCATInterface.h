// STAND-IN for the sync junction's clock calibration as the diagnostics form uses it, over the
// device layer's view of the master. The EtherCAT calibration subsystem replaces it.
#pragma once

#include "devices/layer/KVDaqEthercatMaster.h"

#include <cstdint>
#include <memory>

namespace velmora::devices {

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
