// The rack's two-path voltage amplifiers: the low-voltage module with its connector variants
// (type 18), the older low-voltage module (type 6) and the high-voltage module (type 3). Each fixes
// its ranges and limits, the plans of adjustment, check, noise-floor problem check and ISO 17025
// check, and how finished adjustment tests become calibration values of the amplifier's status
// record. LP filter 0 is "LP 100kHz", 1 "LP 5kHz".
//
// Threads: the procedure thread only, like every rack module.
#pragma once

#include "families/usb/OrbenCoreModules.h"

#include <QString>

#include <cstdint>

namespace velmora::families::usb {

// Type 18: ranges and names from the status record; the connector variant (sub-module type)
// decides about the common-mode trim, the sensor-supply tests and the TEDS test.
class TOrbenLV2Module : public TOrbenBivaneModule {
public:
    // The unit is not owned.
    explicit TOrbenLV2Module(devices::TUnitUnderTest* AUUT);

    // The status exists and the sub-module type is 13, 17, 18, 19 or 23 (BNC and banana sockets,
    // no sensor supply).
    bool IsNoSupplyVariant() const;
    // The status exists, no no-supply variant, and the sub-module type is not 7, 16 or 21.
    bool IsIsolatedCMRVariant() const;
    // An interface slave, and a device that is not isolated or an isolated-CMR variant.
    bool NeedsCMRAdjustment() const;

    // A no-supply variant: false with counters, else whether the device is isolated; every other
    // variant true.
    bool GetNeedsGroundedCalibrator() const override;
    // Analog input tests expect -1.18 .. -1.14 on the second path, 1.14 .. 1.18 on the main path.
    void InitAdjustmentGainLimits(procedure::TSingleTest& ATest) override;
    void PrepareAdjustment() override;
    void PrepareCheck() override;
    void PrepareISO17025Check() override;
    // The rack's preparation, then: range tests without an input type get 0 (isolated-CMR
    // variant) or 1; analog input and ISO 17025 DC tests on range 0 skip the internal short.
    void PrepareModule(procedure::TCalibrationStep ACalibrationStep) override;
    bool GetSupportsISO17025Calibration() const override;
    double GetMaxAIGainDrift() const override;
    // 10 x the main-path full scale + 2.
    double GetMaxAIOffsetDrift(std::int32_t ARangeIdx) const override;
    // 0.1 % and 5 mV.
    void GetExcitationTolerance(double AReference, double& ARelative, double& AAbsolute) const override;
    // The name of range 1.
    QString MainRange() const override;
    // Gains and offsets of the 1000 S/s tests into RFactor / ROffset (untested entries 1 and 0),
    // the range-0 rate gains into RSRDif, the excitation readings into the excitation factors;
    // a kind whose readings are not all there keeps its stored fields (logged). Without CMR
    // adjustment the neutral trim 127 is stored in the amplifier; a refused write raises
    // core::Exception.
    void StoreAdjustmentResults() override;
    // 0.05 % and the range's absolute error (ranges above 3 take range 3's).
    void RangeLimit(std::int32_t ARangeIndex, bool ABivane, double& ARelative, double& AAbsolute) const override;
    // core::ERangeError for a rate position outside 0 .. 3.
    void GetNoiseFloorLimit(std::int32_t ARangeIndex, bool ABivane, std::int32_t ANoiseFloorRateIndex,
                            double& ATypical, double& AMaxError) const override;
    QString ClassName() const override;
};

// Type 6: "50V" and "5V".
class TOrbenLVModule : public TOrbenBivaneModule {
public:
    // The unit is not owned.
    explicit TOrbenLVModule(devices::TUnitUnderTest* AUUT);

    // Range 0 expects 2.2 .. 2.5, the others 1.1 .. 1.3.
    void InitAdjustmentGainLimits(procedure::TSingleTest& ATest) override;
    void PrepareAdjustment() override;
    void PrepareCheck() override;
    void PrepareISO17025Check() override;
    bool GetSupportsISO17025Calibration() const override;
    double GetMaxAIGainDrift() const override;
    double GetMaxAIOffsetDrift(std::int32_t ARangeIdx) const override;
    QString GetRangeName(std::int32_t ARangeIndex) const override;
    std::int32_t GetRangeCount() const override;
    // Each finished analog input test's gain and offset into the slow (below 5000 S/s) or fast
    // entry, 1 for range 0 and 0 for range 1; entries without a finished test stay.
    void StoreAdjustmentResults() override;
    // 50 V on range 0's main path, else 5 V.
    double GetCoreRange(std::int32_t ARangeIndex, bool ABivane) const override;
    void RangeLimit(std::int32_t ARangeIndex, bool ABivane, double& ARelative, double& AAbsolute) const override;
    void GetNoiseFloorLimit(std::int32_t ARangeIndex, bool ABivane, std::int32_t ANoiseFloorRateIndex,
                            double& ATypical, double& AMaxError) const override;
    QString ClassName() const override;

protected:
    // The shared shapes of the LV and HV plans (AHV: the high-voltage builders).
    void AddLVAdjustmentPlan(bool AHV);
    void AddLVCheckAIPlan(bool AHV);
    void AddLVNoiseFloorPlan();
    void AddLVISO17025Plan(bool AHV);
    // Slow/fast factors of the finished tests of AGroup.
    void StoreLVSlowFastResults(procedure::TTestGroupType AGroup);
};

// Type 3: the analog input tests are high-voltage tests; range names are the whole volts of the
// main-path full scale.
class TOrbenHVModule : public TOrbenLVModule {
public:
    // The unit is not owned.
    explicit TOrbenHVModule(devices::TUnitUnderTest* AUUT);

    // PCB 7 assembly 10: range 1 2.76 .. 2.96, else 2.77 .. 2.97; other hardware: range 1
    // 1.35 .. 1.5, else 1.3 .. 1.5 with a 1000 V range 0, 1.15 .. 1.25 otherwise.
    void InitAdjustmentGainLimits(procedure::TSingleTest& ATest) override;
    void PrepareAdjustment() override;
    void PrepareCheck() override;
    void PrepareISO17025Check() override;
    // The inherited preparation; for the noise-floor group the test board's channel of the first
    // module channel is disabled.
    void PrepareTestGroup(procedure::TTestGroupType AGroup) override;
    bool GetSupportsISO17025Calibration() const override;
    // 5 x the main-path full scale + 2000.
    double GetMaxAIOffsetDrift(std::int32_t ARangeIdx) const override;
    QString GetRangeName(std::int32_t ARangeIndex) const override;
    void StoreAdjustmentResults() override;
    // 0 without status; range 0 main: Ranges[0] / 10; otherwise that divided by the gain ratio.
    double GetCoreRange(std::int32_t ARangeIndex, bool ABivane) const override;
    void RangeLimit(std::int32_t ARangeIndex, bool ABivane, double& ARelative, double& AAbsolute) const override;
    // PCB 7 assembly 10: every typical value 5 dB lower.
    void GetNoiseFloorLimit(std::int32_t ARangeIndex, bool ABivane, std::int32_t ANoiseFloorRateIndex,
                            double& ATypical, double& AMaxError) const override;
    QString ClassName() const override;

private:
    bool IsHVPCB7Assembly10() const;
};

} // namespace velmora::families::usb
