// The rack's single-path voltage amplifiers: the two-channel high-density low-voltage module
// (type 13), the high-speed low-voltage module (type 17) and the high-speed high-voltage module
// (type 15). Each fixes its ranges and limits, the plans of adjustment, check, noise-floor problem
// check and ISO 17025 check, and how finished adjustment tests become calibration values of the
// status record of the slot's first channel. The gain-over-sample-rate check is the base's.
//
// Threads: the procedure thread only, like every rack module.
#pragma once

#include "families/usb/OrbenCoreModules.h"

#include <QString>
#include <QStringList>

#include <cstdint>

namespace velmora::families::usb {

// Type 13: two channels per slot, ranges "100V", "10V", "1V", "0.1V". Both channels keep their
// factors in the status record of the slot's first channel: column / entry c is channel c.
class TOrbenHDLVModule : public TOrbenHDModule {
public:
    // The unit is not owned.
    explicit TOrbenHDLVModule(devices::TUnitUnderTest* AUUT);

    // The status exists and the sub-module type is 13, 17 or 23 (no sensor supply).
    bool IsNoSupplyVariant() const;
    // An interface slave, and not both an isolated device and a no-supply variant.
    bool NeedsCMRAdjustment() const;
    // The status exists and the PCB version is below 2, or 2 with an assembly version below 3.
    bool IsEarlyHardware() const;

    // The base's warnings, then "Check hardware version of the module." in internal mode on early
    // hardware.
    void GetUserWarnings(QStringList& ALines) const override;
    // The engine's limits, then for an analog input test: assembly version 0 expects 1.3 .. 1.5
    // on channel 0 and -1.5 .. -1.3 on channel 1; any other 1.05 .. 1.25 and -1.25 .. -1.05.
    void InitAdjustmentGainLimits(procedure::TSingleTest& ATest) override;
    void PrepareAdjustment() override;
    void PrepareCheck() override;
    void PrepareISO17025Check() override;
    bool GetSupportsISO17025Calibration() const override;
    // 40.
    double GetMaxAIGainDrift() const override;
    // 10 x the full scale + 2.
    double GetMaxAIOffsetDrift(std::int32_t ARangeIdx) const override;
    // 100, 10, 1, 0.1 V for ranges 0 .. 3, else 0.
    double GetRange(std::int32_t ARangeIndex) const override;
    QString GetRangeName(std::int32_t ARangeIndex) const override;
    // 4.
    std::int32_t GetRangeCount() const override;
    // 0.05 % and the range's absolute error (0.02, 0.002, 0.0002, 0.0001; 0 for other ranges).
    void GetAITolerance(std::int32_t ARangeIndex, std::int32_t ASampleRate, double& ARelative,
                        double& AAbsolute) const override;
    // 0.1 % and 5 mV.
    void GetExcitationTolerance(double AReference, double& ARelative, double& AAbsolute) const override;
    // The 100 S/s gains and offsets per range and channel into RFactor / ROffset, the range-0 rate
    // gains into RSRDif, the excitation readings into the excitation factors of each channel; a
    // kind whose readings are not all there keeps its stored fields (logged). Without CMR
    // adjustment the neutral trim 127 is stored for both channels; a refused write raises
    // core::Exception.
    void StoreAdjustmentResults() override;
    // From the table by range and rate position, maximum error 4 dB; 999 above range 3; a
    // position outside 0 .. 3 raises core::ERangeError.
    void GetNoiseFloorLimit(std::int32_t ARangeIndex, std::int32_t ANoiseFloorRateIndex, double& ATypical,
                            double& AMaxError) const override;
    QString ClassName() const override;
};

// Type 17: one channel, ranges and names from the status record.
class TOrbenHSLVModule : public TOrbenHSModule {
public:
    // The unit is not owned.
    explicit TOrbenHSLVModule(devices::TUnitUnderTest* AUUT);

    // The status exists and the sub-module type is 13, 17, 18, 19 or 23 (no sensor supply).
    bool IsNoSupplyVariant() const;
    // An interface slave, and not both an isolated device and a no-supply variant.
    bool NeedsCMRAdjustment() const;
    // The status exists and its assembly version is exactly 3.
    bool IsAssemblyVariant() const;

    // The engine's limits, then 1.0 .. 1.5 for an analog input test.
    void InitAdjustmentGainLimits(procedure::TSingleTest& ATest) override;
    void PrepareAdjustment() override;
    void PrepareCheck() override;
    void PrepareISO17025Check() override;
    bool GetSupportsISO17025Calibration() const override;
    // 30.
    double GetMaxAIGainDrift() const override;
    // 10 x the full scale + 2.
    double GetMaxAIOffsetDrift(std::int32_t ARangeIdx) const override;
    // 0.03 % on PCB version 6, else 0.05 %; 0.0002 x full scale + 0.002 from 10 V up, else
    // + 0.0001; 0 and 0 without status.
    void GetAITolerance(std::int32_t ARangeIndex, std::int32_t ASampleRate, double& ARelative,
                        double& AAbsolute) const override;
    // 0.1 % and 5 mV.
    void GetExcitationTolerance(double AReference, double& ARelative, double& AAbsolute) const override;
    // Gain and offset of each finished analog input test into entry 3 x (r mod 4) + r div 4, the
    // excitation readings into the excitation factors (kept and logged unless all four are
    // there). Without CMR adjustment the neutral trim 127 is stored; a refused write raises
    // core::Exception.
    void StoreAdjustmentResults() override;
    // From the table by LP filter and range, maximum error 6 dB; 999 for another filter; a range
    // outside 0 .. 10 raises core::ERangeError.
    void GetNoiseFloorLimit(std::int32_t ARangeIndex, std::int32_t ALPFilterIndex, double& ATypical,
                            double& AMaxError) const override;
    QString ClassName() const override;
};

// Type 15: one channel, ranges from the status record named by their whole volts.
class TOrbenHSHVModule : public TOrbenHSModule {
public:
    // The unit is not owned.
    explicit TOrbenHSHVModule(devices::TUnitUnderTest* AUUT);

    // The engine's limits, then -1.1 .. -1.0 for an analog input test.
    void InitAdjustmentGainLimits(procedure::TSingleTest& ATest) override;
    void PrepareAdjustment() override;
    void PrepareCheck() override;
    void PrepareISO17025Check() override;
    bool GetSupportsISO17025Calibration() const override;
    // 40.
    double GetMaxAIGainDrift() const override;
    // 5 x the full scale + 2000.
    double GetMaxAIOffsetDrift(std::int32_t ARangeIdx) const override;
    // The full scale (the rack's Ranges[r] / 10) in whole volts followed by "V".
    QString GetRangeName(std::int32_t ARangeIndex) const override;
    // PCB version below 2: 0.05 % and a fixed error by range; from 2 up: 0.03 % and 0.0002 x full
    // scale + 0.04.
    void GetAITolerance(std::int32_t ARangeIndex, std::int32_t ASampleRate, double& ARelative,
                        double& AAbsolute) const override;
    // Gain and offset of each finished high-voltage input test into entry 3 x (r mod 4) + r div 4.
    void StoreAdjustmentResults() override;
    // Ranges 0, 2 and 4 with LP filter 0 or 1 from the table, maximum error 3 dB; 999 otherwise.
    void GetNoiseFloorLimit(std::int32_t ARangeIndex, std::int32_t ALPFilterIndex, double& ATypical,
                            double& AMaxError) const override;
    QString ClassName() const override;
};

} // namespace velmora::families::usb
