// The rack's IEPE (accelerometer) amplifiers on two ADC paths: type 1 (TOrbenAccModule), type 5,
// the same amplifier with counter inputs (TOrbenAccPlusModule), and types 22 and 23
// (TOrbenAcc2Module). Each states its ranges and limits, builds its adjustment, check and ISO 17025
// check plans and copies the finished adjustment tests into the amplifier's status record.
//
// Threads: the procedure thread only, like every rack module.
#pragma once

#include "families/usb/OrbenCoreModules.h"

#include <QString>

#include <cstdint>

namespace velmora::families::usb {

// Type 1: ranges "10V" (10 V on the main path, 0.5 V on the second) and "0.5V"; HP filters
// "HP Off", "HP 1Hz".
class TOrbenAccModule : public TOrbenBivaneModule {
public:
    // The unit is not owned.
    explicit TOrbenAccModule(devices::TUnitUnderTest* AUUT);

    // The rack's descriptor memory reports isolated inputs.
    bool GetNeedsGroundedCalibrator() const override;
    // The rack's limits, then an analog input test of range 0 expects the gain 1.25 .. 1.45, one
    // of range 1 the gain 1.1 .. 1.3.
    void InitAdjustmentGainLimits(procedure::TSingleTest& ATest) override;
    void PrepareAdjustment() override;
    void PrepareCheck() override;
    void PrepareISO17025Check() override;
    // The rack's preparation; unless the inputs are isolated every range test is shorted without
    // ground (stNoGnd).
    void PrepareModule(procedure::TCalibrationStep ACalibrationStep) override;
    bool GetSupportsISO17025Calibration() const override;
    double GetMaxAIGainDrift() const override;
    // The main path's full scale of the range x 10 + 2.
    double GetMaxAIOffsetDrift(std::int32_t ARangeIdx) const override;
    QString GetRangeName(std::int32_t ARangeIndex) const override;
    std::int32_t GetRangeCount() const override;
    // RFactor and ROffset [rate class][column] from every finished analog input test: rate class
    // 0 for 100 S/s, 1 for 2000 S/s, 2 for any other; column 1 for range 0, 0 for range 1.
    void StoreAdjustmentResults() override;
    // 10 V for range 0 on the main path, 0.5 V otherwise.
    double GetCoreRange(std::int32_t ARangeIndex, bool ABivane) const override;
    // 0.1 % of the reading plus 0.01 V (range 0, main path) or 0.001 V.
    void RangeLimit(std::int32_t ARangeIndex, bool ABivane, double& ARelative, double& AAbsolute) const override;
    // Maximum error 4 dB; the typical noise floor by range, path and rate position 0 .. 3 (any other
    // position raises core::ERangeError).
    void GetNoiseFloorLimit(std::int32_t ARangeIndex, bool ABivane, std::int32_t ANoiseFloorRateIndex,
                            double& ATypical, double& AMaxError) const override;
    QString ClassName() const override;

protected:
    // The check plan of type 1 without the special-check branch (procedure version "4.7").
    void PrepareAccCheck();
    // The AI and noise-floor grid of the check: range 0 on both paths at every AI rate, range 1 on
    // the main path at the second rate; range 0 on both paths and range 1 on the main path at every
    // noise-floor rate.
    void AddAccCheckGrid();
    // Range 0 on both paths at every AI rate, range 1 on the main path at 10000 S/s.
    void AddAccISO17025Grid();
    // Whether the rack's descriptor memory reports isolated inputs (false without a unit).
    bool AccRackIsIsolated() const;
};

// Type 5: type 1 with counter inputs; the counter tests follow the check plan.
class TOrbenAccPlusModule : public TOrbenAccModule {
public:
    using TOrbenAccModule::TOrbenAccModule;

    // False.
    bool GetNeedsGroundedCalibrator() const override;
    // True.
    bool HasLemoCounters() const override;
    void PrepareCheck() override;
    QString ClassName() const override;
};

// Types 22 and 23: HP filters "HP Off" only; 0.01 V on range 0 on both paths.
class TOrbenAcc2Module : public TOrbenAccModule {
public:
    // The unit is not owned.
    explicit TOrbenAcc2Module(devices::TUnitUnderTest* AUUT);

    // False when the amplifier reports counter inputs, else the rack's isolation (false without a
    // status).
    bool GetNeedsGroundedCalibrator() const override;
    // The rack's limits only.
    void InitAdjustmentGainLimits(procedure::TSingleTest& ATest) override;
    void PrepareAdjustment() override;
    void PrepareCheck() override;
    void PrepareISO17025Check() override;
    // Column 1 the main path, 0 the second path: RFactor[0] and ROffset[0] from the 1000 S/s test,
    // RSRDif the gain at 18000 S/s over the gain at 1000 S/s. A column whose tests did not finish
    // keeps its stored values (the missing ones are logged).
    void StoreAdjustmentResults() override;
    void RangeLimit(std::int32_t ARangeIndex, bool ABivane, double& ARelative, double& AAbsolute) const override;
    QString ClassName() const override;
};

} // namespace velmora::families::usb
