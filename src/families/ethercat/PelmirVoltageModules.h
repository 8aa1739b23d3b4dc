// The rack family's current, voltage and high-voltage modules: the 8- and 16-channel low-current
// modules (LA, LA16: internal-shunt tests), the 8-channel voltage module (LV8, standard or 10 V
// variant, with a gain correction for two low-rate bands), the 16-channel voltage module (LV16,
// standard, ten times smaller or 10 V only), the 8-channel voltage module with its excitation
// option (LVe8) and the 4-channel high-voltage module (HV4). The constants are the tables of
// PelmirVoltageModules.cpp; each class builds its plans and writes the finished tests into its
// coefficient set through the rack's write-back helper.
//
// Threads: the procedure thread only.
#pragma once

#include "families/ethercat/PelmirTestModule.h"

#include <QStringList>

#include <memory>
#include <vector>

namespace velmora::ethercat::calibration {
class TPelmirLACalib;
class TPelmirLA16Calib;
class TPelmirLV8Calib;
class TPelmirLV16Calib;
class TPelmir8xLVeCalib;
class TPelmir4xHVCalib;
} // namespace velmora::ethercat::calibration
namespace velmora::procedure {
class TLPFilterTest;
}

namespace velmora::families::ethercat {

// The low-current modules share their shunt plans; the class answers ranges and tolerances.
class TPelmirLATestModule : public TPelmirTestModule {
public:
    explicit TPelmirLATestModule(devices::TUnitUnderTest* AUUT);

    void GetUserWarnings(QStringList& ALines) const override;
    void InitAdjustmentGainLimits(procedure::TSingleTest& ATest) override;
    void PrepareAdjustment() override;
    void PrepareCheck() override;
    void PrepareSRCheck() override;
    double GetRange(std::int32_t ARangeIndex) const override;
    // The range current followed by "mA" ("20mA").
    QString GetRangeName(std::int32_t ARangeIndex) const override;
    std::int32_t GetRangeCount() const override;
    void GetNoiseFloorSpecification(std::int32_t ARangeIndex, std::int32_t ASampleRate, double& ATypical,
                                    double& AMaxError) const override;
    double GetInternalShuntCurrent(std::int32_t ARangeIndex) const override;
    void GetInternalShuntCurrentTolerance(std::int32_t ARangeIndex, double& ARelative, double& AAbsolute) const override;
    bool IsLowCurrentModule() const override;
    // From 5000 S/s offset and gain per channel and range; below, the gain correction of the
    // rate's band relative to this run's fast gain of the same channel and range (the band keeps
    // its value when that fast test did not finish).
    void AdjustModule() override;
    void FixCalibrationDate() override;
    QString ClassName() const override;

    bool ApplyAdjustment(velmora::ethercat::calibration::TPelmirLACalib& ASet) const;
    // One LP filter test per channel on the 20 mA range.
    void AddLPFilterTests();

protected:
    // The check's shunt tests of a channel and range at every AI rate.
    void AddShuntCheckTests(std::int32_t AChannel, std::int32_t ARangeIndex, bool AWithRangeAndInput);
    struct TFilterPoint {
        double Frequency;
        double Expected;
    };
    virtual std::vector<TFilterPoint> LPFilterPoints() const;
};

class TPelmirLA16TestModule : public TPelmirLATestModule {
public:
    explicit TPelmirLA16TestModule(devices::TUnitUnderTest* AUUT);

    void InitAdjustmentGainLimits(procedure::TSingleTest& ATest) override;
    void PrepareAdjustment() override;
    void PrepareCheck() override;
    // No gain-over-rate plan.
    void PrepareSRCheck() override;
    std::int32_t GetRangeCount() const override;
    double GetRange(std::int32_t ARangeIndex) const override;
    void GetNoiseFloorSpecification(std::int32_t ARangeIndex, std::int32_t ASampleRate, double& ATypical,
                                    double& AMaxError) const override;
    double GetInternalShuntCurrent(std::int32_t ARangeIndex) const override;
    void GetInternalShuntCurrentTolerance(std::int32_t ARangeIndex, double& ARelative, double& AAbsolute) const override;
    // Gain and offset per channel; gain 1, offset 0 for a gain that cannot be computed.
    void AdjustModule() override;
    QString ClassName() const override;

    bool ApplyAdjustment(velmora::ethercat::calibration::TPelmirLA16Calib& ASet) const;

protected:
    std::vector<TFilterPoint> LPFilterPoints() const override;
};

class TPelmirLV8TestModule : public TPelmirTestModule {
public:
    explicit TPelmirLV8TestModule(devices::TUnitUnderTest* AUUT);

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
    void GetNoiseFloorSpecification(std::int32_t ARangeIndex, std::int32_t ASampleRate, double& ATypical,
                                    double& AMaxError) const override;
    // From 5000 S/s offset and gain; below, the band correction relative to this run's fast gain
    // of the same channel and range (kept when that fast test did not finish).
    void AdjustModule() override;
    void FixCalibrationDate() override;
    QString ClassName() const override;

    bool ApplyAdjustment(velmora::ethercat::calibration::TPelmirLV8Calib& ASet) const;

    // The 10 V variant (10 V and 1 V); set by the factory.
    bool Has10VRange() const { return FHas10VRange; }
    void SetHas10VRange(bool AValue) { FHas10VRange = AValue; }

private:
    bool FHas10VRange = false;
};

class TPelmirLV16TestModule : public TPelmirTestModule {
public:
    explicit TPelmirLV16TestModule(devices::TUnitUnderTest* AUUT);

    // Learns from the module's set whether it has the 10 V range only, then the base.
    void PrepareModule(procedure::TCalibrationStep ACalibrationStep) override;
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
    void GetNoiseFloorSpecification(std::int32_t ARangeIndex, std::int32_t ASampleRate, double& ATypical,
                                    double& AMaxError) const override;
    // 100, 1000, 10000, 20000 in the 10 V-only variant, else 1000, 10000.
    void FillNoiseFloorSampleratesList() override;
    // Offset and gain per channel and range; offset 0, gain 1 when the gain cannot be computed.
    void AdjustModule() override;
    void FixCalibrationDate() override;
    QString ClassName() const override;

    bool ApplyAdjustment(velmora::ethercat::calibration::TPelmirLV16Calib& ASet) const;

    bool Has20VRange() const { return FHas20VRange; }
    void SetHas20VRange(bool AValue) { FHas20VRange = AValue; }
    bool Has10VRangeOnly() const { return FHas10VRangeOnly; }
    void SetHas10VRangeOnly(bool AValue) { FHas10VRangeOnly = AValue; }

private:
    // The unit's layout or the variant asks for the lower gain (and the smaller fraction).
    bool LowGainLayout() const;

    bool FHas20VRange = false;
    bool FHas10VRangeOnly = false;
};

class TPelmirLVe8TestModule : public TPelmirTestModule {
public:
    explicit TPelmirLVe8TestModule(devices::TUnitUnderTest* AUUT);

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
    void GetExcitationTolerance(double AReference, double& ARelative, double& AAbsolute) const override;
    void GetNoiseFloorSpecification(std::int32_t ARangeIndex, std::int32_t ASampleRate, double& ATypical,
                                    double& AMaxError) const override;
    // AI gain and offset (in output units); the excitation pair and the two monitor pairs of each
    // channel from both of that channel's points, the monitors through this run's excitation pair.
    void AdjustModule() override;
    void FixCalibrationDate() override;
    QString ClassName() const override;

    bool ApplyAdjustment(velmora::ethercat::calibration::TPelmir8xLVeCalib& ASet) const;
    // The module's master counts two modules at its position (false without a slave).
    bool HasExcitationOption() const;

private:
    procedure::TLPFilterTest& AddLPFilterTest(std::int32_t ARangeIndex, std::int32_t AChannel, std::int32_t ASampleRate);
};

class TPelmirHV4TestModule : public TPelmirTestModule {
public:
    explicit TPelmirHV4TestModule(devices::TUnitUnderTest* AUUT);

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
    void GetNoiseFloorSpecification(std::int32_t ARangeIndex, std::int32_t ASampleRate, double& ATypical,
                                    double& AMaxError) const override;
    // 100, 1000, 40000 and noise floor 100, 1000, 10000.
    void FillAISampleratesList() override;
    void FillNoiseFloorSampleratesList() override;
    // Offset and gain of the finished high-voltage tests per channel and range.
    void AdjustModule() override;
    void FixCalibrationDate() override;
    QString ClassName() const override;

    bool ApplyAdjustment(velmora::ethercat::calibration::TPelmir4xHVCalib& ASet) const;

private:
    procedure::TLPFilterTest& AddLPFilterTest(std::int32_t ARangeIndex, std::int32_t AChannel, std::int32_t ASampleRate);
};

// The LV8 class for a slave of the 8-channel voltage id: the 10 V variant on hardware major 2.
std::unique_ptr<TTavrenTestModule> MakePelmirLV8TestModule(devices::TUnitUnderTest* AUUT);
// The LV16 class as the factory builds it (Has20VRange cleared).
std::unique_ptr<TTavrenTestModule> MakePelmirLV16TestModule(devices::TUnitUnderTest* AUUT);

} // namespace velmora::families::ethercat
