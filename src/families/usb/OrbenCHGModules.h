// The charge rack modules: the two-path charge amplifier (type 12, two voltage ranges) and the
// high-speed one (type 19, ranges from the status record). Both are calibrated through a charge
// adapter of revision 1; their charge tests feed a known voltage through the adapter's reference
// capacitance. Each class fixes its ranges and limits, the adjustment and check plans and how the
// finished adjustment becomes calibration factors of the status record.
//
// Threads: the procedure thread only, like every rack module.
#pragma once

#include "families/usb/OrbenCoreModules.h"

#include <QString>

#include <cstdint>

namespace velmora::families::usb {

class TOrbenCHGModule : public TOrbenBivaneModule {
public:
    // The unit is not owned.
    explicit TOrbenCHGModule(devices::TUnitUnderTest* AUUT);

    // False when the status reports counters, otherwise whether the device is isolated (false
    // without descriptor memory).
    bool GetNeedsGroundedCalibrator() const override;
    // catRevision1.
    instruments::TChargeAdapterType GetNeedsChargeAdapterType() const override;
    // The engine's limits, then the adjustment gain window 1.1 .. 1.2 for an analog input test.
    void InitAdjustmentGainLimits(procedure::TSingleTest& ATest) override;
    void PrepareAdjustment() override;
    // The special checks (noise-floor sweeps, charge linearity) leave the version unset.
    void PrepareCheck() override;
    void PrepareISO17025Check() override;
    // The rack's preparation; on a device that is not isolated every range test gets stNoGnd.
    void PrepareModule(procedure::TCalibrationStep ACalibrationStep) override;
    bool GetSupportsISO17025Calibration() const override;
    // 30.
    double GetMaxAIGainDrift() const override;
    // 10 x the main-path full scale + 5.
    double GetMaxAIOffsetDrift(std::int32_t ARangeIdx) const override;
    // "10V" for range 0, "0.5V" otherwise.
    QString GetRangeName(std::int32_t ARangeIndex) const override;
    // 2.
    std::int32_t GetRangeCount() const override;
    // The AI factors of range 0 and 1 at 1000 S/s, the rate ratios RSRDif, neutral entries for the
    // other voltage rows and the two negative charge factors. A kind is computed only when all of
    // its readings are there; otherwise its fields keep their values and the missing tests are
    // logged. A charge test on a range above 1 raises core::ERangeError.
    void StoreAdjustmentResults() override;
    // 10 V for range 0 on the main path, 0.5 V otherwise.
    double GetCoreRange(std::int32_t ARangeIndex, bool ABivane) const override;
    // 0.05 % and 5 mV for range 0 on the main path, else 0.05 % and 0.5 mV.
    void RangeLimit(std::int32_t ARangeIndex, bool ABivane, double& ARelative, double& AAbsolute) const override;
    // From the table by range, path and rate position (maximum error 4 dB); a position outside
    // 0 .. 3 raises core::ERangeError.
    void GetNoiseFloorLimit(std::int32_t ARangeIndex, bool ABivane, std::int32_t ANoiseFloorRateIndex,
                            double& ATypical, double& AMaxError) const override;
    QString ClassName() const override;

    // 1000, the reference capacitance of every charge and charge-injection test.
    double GetReferenceCapacitance() const;

private:
    void AddCHGChargeLinearityTests();
};

class TOrbenHSCHGModule : public TOrbenHSModule {
public:
    // The unit is not owned.
    explicit TOrbenHSCHGModule(devices::TUnitUnderTest* AUUT);

    // Whether the device is isolated (false without descriptor memory).
    bool GetNeedsGroundedCalibrator() const override;
    // catRevision1.
    instruments::TChargeAdapterType GetNeedsChargeAdapterType() const override;
    // The engine's limits, then the adjustment gain window -1.1 .. -1.0 for an analog input test.
    void InitAdjustmentGainLimits(procedure::TSingleTest& ATest) override;
    void PrepareAdjustment() override;
    void PrepareCheck() override;
    void PrepareISO17025Check() override;
    // The high-speed preparation; on a device that is not isolated every range test gets stNoGnd.
    void PrepareModule(procedure::TCalibrationStep ACalibrationStep) override;
    bool GetSupportsISO17025Calibration() const override;
    // 30.
    double GetMaxAIGainDrift() const override;
    // 20 x the full scale + 3.
    double GetMaxAIOffsetDrift(std::int32_t ARangeIdx) const override;
    // 0.05 % and 0.0002 x full scale + 0.00005.
    void GetAITolerance(std::int32_t ARangeIndex, std::int32_t ASampleRate, double& ARelative,
                        double& AAbsolute) const override;
    // The AI factors per range, then the negative charge factors behind the voltage ranges. A test
    // whose division fails is skipped.
    void StoreAdjustmentResults() override;
    // From the table by range and LP filter (maximum error 3 dB; 999 for another filter); a range
    // above 6 raises core::ERangeError.
    void GetNoiseFloorLimit(std::int32_t ARangeIndex, std::int32_t ALPFilterIndex, double& ATypical,
                            double& AMaxError) const override;
    QString ClassName() const override;

    // 1000, the reference capacitance of every charge and charge-injection test.
    double GetReferenceCapacitance() const;
};

} // namespace velmora::families::usb
