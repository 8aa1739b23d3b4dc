// The rack's single-path IEPE (accelerometer) amplifiers: type 10 (TOrbenHSAccModule) and type 11,
// the same amplifier with counter inputs (TOrbenHSAccPlusModule), on the high-speed base; type 20
// (TOrbenHDAccModule), two channels per slot, on the high-density base. Each states its ranges and
// limits, builds its adjustment, check and ISO 17025 check plans and copies the finished
// adjustment tests into the amplifier's status record.
//
// Threads: the procedure thread only, like every rack module.
#pragma once

#include "families/usb/OrbenCoreModules.h"

#include <QString>

#include <cstdint>

namespace velmora::families::usb {

// Type 10: ranges "10V", "5V", "1V", "0.2V"; HP filters "HP Off", "HP 1Hz".
class TOrbenHSAccModule : public TOrbenHSModule {
public:
    // The unit is not owned.
    explicit TOrbenHSAccModule(devices::TUnitUnderTest* AUUT);

    // False.
    bool GetNeedsGroundedCalibrator() const override;
    // The rack's limits, then an analog input test expects the gain -1.2 .. -1.0.
    void InitAdjustmentGainLimits(procedure::TSingleTest& ATest) override;
    void PrepareAdjustment() override;
    void PrepareCheck() override;
    void PrepareISO17025Check() override;
    // The high-speed preparation; unless the rack's inputs are isolated the module needs a
    // connection of its own and every range test is shorted without ground (stNoGnd).
    void PrepareModule(procedure::TCalibrationStep ACalibrationStep) override;
    bool GetSupportsISO17025Calibration() const override;
    double GetMaxAIGainDrift() const override;
    // GetRange x 20 + 3.
    double GetMaxAIOffsetDrift(std::int32_t ARangeIdx) const override;
    // 10, 5, 1, 0.2 V; 0 for another index.
    double GetRange(std::int32_t ARangeIndex) const override;
    // An empty name for another index.
    QString GetRangeName(std::int32_t ARangeIndex) const override;
    std::int32_t GetRangeCount() const override;
    // 0.05 % and 2, 1, 0.2, 0.1 mV by range (absolute 0 for another index).
    void GetAITolerance(std::int32_t ARangeIndex, std::int32_t ASampleRate, double& ARelative,
                        double& AAbsolute) const override;
    // RFactor and ROffset [range][0] from every finished analog input test; a range index above
    // 3 raises core::ERangeError.
    void StoreAdjustmentResults() override;
    // Maximum error 4 dB; the typical noise floor by range and LP filter, 999 outside the table.
    void GetNoiseFloorLimit(std::int32_t ARangeIndex, std::int32_t ALPFilterIndex, double& ATypical,
                            double& AMaxError) const override;
    QString ClassName() const override;

protected:
    // Whether the rack's descriptor memory reports isolated inputs (false without a unit).
    bool HSAccRackIsIsolated() const;
};

// Type 11: type 10 with counter inputs; the counter tests follow every check plan.
class TOrbenHSAccPlusModule : public TOrbenHSAccModule {
public:
    using TOrbenHSAccModule::TOrbenHSAccModule;

    void PrepareCheck() override;
    // True.
    bool HasLemoCounters() const override;
    QString ClassName() const override;
};

// Type 20: ranges from the amplifier status, two channels per slot; every plan runs on channel 0,
// then channel 1.
class TOrbenHDAccModule : public TOrbenHDModule {
public:
    // The unit is not owned.
    explicit TOrbenHDAccModule(devices::TUnitUnderTest* AUUT);

    // The rack's descriptor memory reports isolated inputs.
    bool GetNeedsGroundedCalibrator() const override;
    // The rack's limits, then an analog input test of channel 0 expects the gain 1.14 .. 1.18, one
    // of channel 1 the gain -1.18 .. -1.14.
    void InitAdjustmentGainLimits(procedure::TSingleTest& ATest) override;
    void PrepareAdjustment() override;
    void PrepareCheck() override;
    void PrepareISO17025Check() override;
    // The rack's preparation; unless the inputs are isolated every range test is shorted without
    // ground (stNoGnd).
    void PrepareModule(procedure::TCalibrationStep ACalibrationStep) override;
    bool GetSupportsISO17025Calibration() const override;
    double GetMaxAIGainDrift() const override;
    // GetRange x 10 + 2.
    double GetMaxAIOffsetDrift(std::int32_t ARangeIdx) const override;
    // As type 10.
    void GetAITolerance(std::int32_t ARangeIndex, std::int32_t ASampleRate, double& ARelative,
                        double& AAbsolute) const override;
    // RFactor and ROffset [range][channel] from the finished 1000 S/s tests, RSRDif[channel] the
    // gain of range 0 at the other rate over the gain at 1000 S/s. A value whose tests did not
    // finish keeps its stored value (the missing ones are logged); a range index above 3 raises
    // core::ERangeError.
    void StoreAdjustmentResults() override;
    // Maximum error 3 dB; the typical noise floor by range and rate position; 999 for a range
    // above 3; a rate position outside 0 .. 3 raises core::ERangeError.
    void GetNoiseFloorLimit(std::int32_t ARangeIndex, std::int32_t ANoiseFloorRateIndex, double& ATypical,
                            double& AMaxError) const override;
    QString ClassName() const override;
};

} // namespace velmora::families::usb
