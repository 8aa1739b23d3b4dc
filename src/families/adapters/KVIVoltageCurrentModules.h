// The voltage-divider adapters (200 V, 20 V), the shunt adapters (5 A, 10 A, 20 A, 20 mA loop) and
// the current-transducer adapter with its external shunt: their adjustment and check plans and the
// adjustment that turns finished tests into the adapter's electrical range (or, for the transducer
// adapter, its measured shunt resistance) in the TEDS model. Threads: as TKVIModule.
#pragma once

#include "families/adapters/KVIModuleUnit.h"

namespace velmora::families::adapters {

// The electrical range that undoes a measured gain and offset (V) for the physical range
// APhysMin..APhysMax: (phys - gain x offset) / gain. A zero gain or a result that is not finite
// gives the physical range itself.
void KVIGainOffsetRange(double APhysMin, double APhysMax, double AGain, double AOffset, double& AElecMin,
                        double& AElecMax);

class TKVI_V200Module : public TKVIModule {
public:
    using TKVIModule::TKVIModule;
    bool GetNeedsGroundedCalibrator() const override { return false; }
    void PrepareAdjustment() override;
    void PrepareCheck() override;
    instruments::TTestBoardMode TestBoardVoltageMode() const override { return instruments::tbmKVI_HV; }
    void AdjustModule() override;
    QString ClassName() const override;
};

class TKVI_V20Module : public TKVIModule {
public:
    using TKVIModule::TKVIModule;
    bool GetNeedsGroundedCalibrator() const override { return false; }
    void PrepareAdjustment() override;
    void PrepareCheck() override;
    instruments::TTestBoardMode TestBoardVoltageMode() const override { return instruments::tbmKVI_HV; }
    void AdjustModule() override;
    QString ClassName() const override;
};

class TKVI_NOLVOModule : public TKVIModule {
public:
    using TKVIModule::TKVIModule;
    bool GetNeedsDuvEzi() const override { return false; }
    void PrepareAdjustment() override;
    void PrepareCheck() override;
    // Nominal shunt resistance and power from the TEDS (power outside 0.01..3 W counts as 1 W).
    void PrepareAdapter() override;
    void AdjustModule() override;
    QString ClassName() const override;

    double ShuntResistance() const { return FShuntResistance; }
    void SetShuntResistance(double AValue) { FShuntResistance = AValue; }
    double ShuntPower() const { return FShuntPower; }
    void SetShuntPower(double AValue) { FShuntPower = AValue; }
    // The current that dissipates a tenth of the rated power in the shunt, at most 0.3 A; 0 for
    // a zero shunt.
    double MeasurementCurrent() const;

private:
    double FShuntResistance = 0;
    double FShuntPower = 1;
};

class TKVI_5AModule : public TKVIModule {
public:
    using TKVIModule::TKVIModule;
    void PrepareAdjustment() override;
    void PrepareCheck() override;
    void AdjustModule() override;
    QString ClassName() const override;
};

class TKVI_10AModule : public TKVIModule {
public:
    using TKVIModule::TKVIModule;
    void InitAdjustmentGainLimits(procedure::TSingleTest& ATest) override;
    void PrepareAdjustment() override;
    void PrepareCheck() override;
    void PrepareSRCheck() override;
    void AdjustModule() override;
    QString ClassName() const override;
};

class TKVI_20AModule : public TKVI_10AModule {
public:
    using TKVI_10AModule::TKVI_10AModule;
    void InitAdjustmentGainLimits(procedure::TSingleTest& ATest) override;
    void PrepareAdjustment() override;
    void PrepareCheck() override;
    void PrepareSRCheck() override;
    QString ClassName() const override;
};

class TKVI_20mAModule : public TKVIModule {
public:
    using TKVIModule::TKVIModule;
    void InitAdjustmentGainLimits(procedure::TSingleTest& ATest) override;
    void PrepareAdjustment() override;
    void PrepareCheck() override;
    void AdjustModule() override;
    QString ClassName() const override;
};

} // namespace velmora::families::adapters
