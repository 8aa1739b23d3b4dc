// The sync junction's clock calibration. TFlywheelCalibration drives the flywheel value of one
// slave (the junction's signed 16-bit clock correction): while the junction is locked to its
// reference without warning or error it stores its current value as the adjusted one on command,
// and it reports the adjusted and the current value so that the drift can be checked in ppm; it
// also reads and sets the clock mode and the digital input and output. TSyncJunctionCalib is the
// coefficient set of the sync junctions (the adjusted flywheel value and the two dates, at 0x8020
// sub 9 and 10) with the firmware tests of its features; TPelmirGateCalib and TPelmirGateLXCalib
// are the sets of the rack family's gate modules, sync junctions with other firmware limits.
// Every operation is a sequence of blocking SDO exchanges (500 ms each).
// Threads: no lock of its own; used from the thread of the procedure or window that owns it,
// which holds the port or slave lock.
#pragma once

#include "ethercat/calibration/TavrenCalib.h"

#include <cstdint>
#include <memory>

namespace velmora::ethercat::calibration {

// Members are virtual so that a window's tests can stand in a junction.
class TFlywheelCalibration {
public:
    explicit TFlywheelCalibration(TEthercatMaster* AECATMaster);
    virtual ~TFlywheelCalibration();
    TFlywheelCalibration(const TFlywheelCalibration&) = delete;
    TFlywheelCalibration& operator=(const TFlywheelCalibration&) = delete;

    std::int32_t SlaveNo() const { return FSlaveNo; }
    void SetSlaveNo(std::int32_t AValue) { FSlaveNo = AValue; }
    // 0x8020:1; 0 when the read fails.
    virtual std::uint16_t ClockMode();
    virtual void SetClockMode(std::uint16_t AValue);
    // Locked, and neither a warning nor an error.
    bool Status();
    // The three status bits; a failed read counts as not locked, warning and error.
    virtual void GetAdvancedStatus(bool& ALocked, bool& AWarning, bool& AError);
    virtual void Reset();
    // Stores the current value as the adjusted one, only when Status holds; returns Status.
    virtual bool Adjust();
    // The current value and its difference to the adjusted one in ppm ((current - adjusted) / 8e7 *
    // 1e6); false with both 0 unless Status holds.
    virtual bool Check(std::int16_t& AFlywheelValue, double& ADiffInPPM);
    // The value the junction returns after the command (0 after a failed transfer).
    virtual std::int16_t GetAdjustedFlywheelValue();
    virtual std::int16_t GetCurrentFlywheelValue();
    // Switches the digital output, only in clock mode 19.
    virtual void SetDOStatus(std::uint8_t AStatus);
    virtual std::uint8_t GetDIStatus();

private:
    std::int16_t SendCommand(std::uint8_t ACommand);

    TEthercatMaster* FECATMaster;
    std::int32_t FSlaveNo = 0;
};

class TSyncJunctionCalib : public TTavrenCalib {
public:
    explicit TSyncJunctionCalib(TEthercatMaster* AECATmodule);
    ~TSyncJunctionCalib() override;

    static TTavrenCalibClass Class();

    TFlywheelCalibration& FlywheelCalibration() { return *FFlywheelCalibration; }

    // Dates from sub-id-dependent firmware on; no dates for a slave that is not usable.
    bool SupportsCalibDates(std::int32_t ASlaveNo) override;
    virtual bool SupportsFlywheelCalibration(std::int32_t ASlaveNo);
    virtual bool SupportsPinCheck(std::int32_t ASlaveNo);

    // The adjusted flywheel value (0 without flywheel calibration) and the dates at 0x8020:9 and
    // :10 taken as read. True when the slave was usable, the master connected and every transfer
    // answered; a failed transfer leaves 0.
    bool ReadCalibDataAll(std::int32_t ASlaveNo) override;
    // The two dates as they are (the flywheel value is the junction's own, set by Adjust).
    bool WriteCalibDataAll(std::int32_t ASlaveNo) override;
    // "FlywheelValue := %d;" without a channel header.
    void PrintCalibDataAll(std::int32_t ASlaveNo, QStringList& AList) override;

    std::int16_t FlywheelValue = 0;

protected:
    // The slave's firmware is at least AVersion (false for a slave that is not usable).
    bool FirmwareAtLeast(std::int32_t ASlaveNo, const char* AVersion) const;
    std::uint8_t SlaveSubId(std::int32_t ASlaveNo) const;

    std::unique_ptr<TFlywheelCalibration> FFlywheelCalibration;
};

class TPelmirGateCalib : public TSyncJunctionCalib {
public:
    using TSyncJunctionCalib::TSyncJunctionCalib;
    static TTavrenCalibClass Class();
    bool SupportsCalibDates(std::int32_t ASlaveNo) override;
    bool SupportsFlywheelCalibration(std::int32_t ASlaveNo) override;
    bool SupportsPinCheck(std::int32_t ASlaveNo) override;
};

class TPelmirGateLXCalib : public TPelmirGateCalib {
public:
    using TPelmirGateCalib::TPelmirGateCalib;
    static TTavrenCalibClass Class();
    bool SupportsCalibDates(std::int32_t ASlaveNo) override;
    bool SupportsFlywheelCalibration(std::int32_t ASlaveNo) override;
    bool SupportsPinCheck(std::int32_t ASlaveNo) override;
};

} // namespace velmora::ethercat::calibration
