// The voltage input modules of the OrbenVOV system: the LV module (type 35, sensor excitation),
// the HV module (type 36) and the powered HV module (type 36 on units of sub type 1). Ranges,
// tolerances, gain windows and noise-floor figures are the constant tables of
// OrbenVovVoltageModules.cpp; each writes its finished adjustment into the module's record.
//
// Threads: the procedure thread only.
#pragma once

#include "families/network/OrbenVovTestDevice.h"

namespace velmora::families::network {

// The gain and offset of a finished analog-input test's fit, as stored (single precision); false
// when the fit gives no finite values (the record's values stay).
bool VovAIGainOffset(const procedure::TAITest& ATest, float& AGain, float& AOffset);

class TOrbenVovLVModule : public TOrbenVovTestModule {
public:
    explicit TOrbenVovLVModule(devices::TUnitUnderTest* AUUT);

    bool GetNeedsTerminationForNoiseFloorTests() const override;
    void InitAdjustmentGainLimits(procedure::TSingleTest& ATest) override;
    void PrepareAdjustment() override;
    void PrepareCheck() override;
    void PrepareSRCheck() override;
    void PrepareISO17025Check() override;
    void PrepareModule(procedure::TCalibrationStep ACalibrationStep) override;
    bool GetSupportsISO17025Calibration() const override;
    double GetMaxAIGainDrift() const override;
    double GetMaxAIOffsetDrift(std::int32_t ARangeIdx) const override;
    double GetRange(std::int32_t ARangeIndex) const override;
    std::int32_t GetRangeCount() const override;
    void GetAITolerance(std::int32_t ARangeIndex, std::int32_t ASampleRate, double& ARelative,
                        double& AAbsolute) const override;
    void GetExcitationTolerance(double AReference, double& ARelative, double& AAbsolute) const override;
    bool SupportsInternalShort() const override;
    bool Supports2MHzFilter() const override;
    void GetNoiseFloorSpec(std::int32_t ARangeIndex, std::int32_t ASampleRateIndex, double& ATypical,
                           double& AMaxError) const override;
    void AdjustModule() override;
    QString ClassName() const override;

    // Unit-module connector type 1 -> 2, 2 -> 4, else 0.
    std::int32_t GetISO17025ConnectionKind() const;
    bool HasConnectorType1Or2() const;
};

class TOrbenVovHVModule : public TOrbenVovTestModule {
public:
    explicit TOrbenVovHVModule(devices::TUnitUnderTest* AUUT);

    void InitAdjustmentGainLimits(procedure::TSingleTest& ATest) override;
    void PrepareAdjustment() override;
    void PrepareCheck() override;
    void PrepareSRCheck() override;
    void PrepareISO17025Check() override;
    bool GetSupportsISO17025Calibration() const override;
    double GetMaxAIGainDrift() const override;
    double GetMaxAIOffsetDrift(std::int32_t ARangeIdx) const override;
    double GetRange(std::int32_t ARangeIndex) const override;
    std::int32_t GetRangeCount() const override;
    void GetAITolerance(std::int32_t ARangeIndex, std::int32_t ASampleRate, double& ARelative,
                        double& AAbsolute) const override;
    bool Supports2MHzFilter() const override;
    void GetNoiseFloorSpec(std::int32_t ARangeIndex, std::int32_t ASampleRateIndex, double& ATypical,
                           double& AMaxError) const override;
    void AdjustModule() override;
    QString ClassName() const override;

protected:
    // The check plan's LP filter and CMR parts, in the class's order.
    virtual void AddCheckFilterAndCMRTests();
    void AddHVLPFilterTests();
    void AddHVCMRTests(const double (&ATypical)[3], const double (&AMaxErr)[3]);
};

class TOrbenVovPwrHVModule : public TOrbenVovHVModule {
public:
    explicit TOrbenVovPwrHVModule(devices::TUnitUnderTest* AUUT);

    bool GetNeedsTerminationForFilterTests() const override;
    void InitAdjustmentGainLimits(procedure::TSingleTest& ATest) override;
    void PrepareCheck() override;
    void PrepareISO17025Check() override;
    bool GetSupportsISO17025Calibration() const override;
    double GetMaxAIGainDrift() const override;
    double GetMaxAIOffsetDrift(std::int32_t ARangeIdx) const override;
    bool Supports2MHzFilter() const override;
    void GetNoiseFloorSpec(std::int32_t ARangeIndex, std::int32_t ASampleRateIndex, double& ATypical,
                           double& AMaxError) const override;
    bool IsSampleRateEnabled(std::int32_t ASampleRate) const override;
    QString ClassName() const override;

protected:
    void AddCheckFilterAndCMRTests() override;
};

} // namespace velmora::families::network
