// The rack family's bridge modules: the six-channel strain-gauge module (four or five voltage
// ranges, unipolar and bipolar excitation, excitation current, an internal shunt for current
// measurement), the eight-channel bridge module in its first generation and with four-wire
// excitation-current sensing, and the four-channel CFB module with its sense input, whose sense
// and bridge steps are the module's own. Each adjustment stores gains and offsets of the finished
// tests; a two-point pair (excitation voltage, current, current sense) is stored only from both
// points of its own channel with a usable result, otherwise the values read stay and the missing
// tests are logged.
//
// Threads: the procedure thread only.
#pragma once

#include "families/ethercat/PelmirTestModule.h"

#include <QStringList>

#include <cstdint>
#include <vector>

namespace velmora::ethercat {
class TEthercatMaster;
}
namespace velmora::procedure {
class TAISenseTest;
}

namespace velmora::families::ethercat {

// ---- six-channel strain gauge

class TPelmirSTGTestModule : public TPelmirTestModule {
public:
    explicit TPelmirSTGTestModule(devices::TUnitUnderTest* AUUT);

    // False: a floating calibrator output.
    bool GetNeedsGroundedCalibrator() const override;
    // The base's, then the warning about calibrator models that cannot drive the shunt tests.
    void GetUserWarnings(QStringList& ALines) const override;
    void InitAdjustmentGainLimits(procedure::TSingleTest& ATest) override;
    void PrepareAdjustment() override;
    void PrepareCheck() override;
    void PrepareSRCheck() override;
    void PrepareISO17025Check() override;
    // The 3 V range and the modified excitation as the module's set reports them, then the base.
    void PrepareModule(procedure::TCalibrationStep ACalibrationStep) override;
    // The 3 V range upgrade offer: a module that can have the range but does not report it yet.
    bool GetHWVersionChangeNeeded(QString& AText, bool ADoChange) override;
    bool GetSupportsISO17025Calibration() const override;
    double GetMaxAIGainDrift() const override;
    double GetMaxAIOffsetDrift(std::int32_t ARangeIdx) const override;
    double GetRange(std::int32_t ARangeIndex) const override;
    std::int32_t GetRangeCount() const override;
    void GetAITolerance(std::int32_t ARangeIndex, std::int32_t ASampleRate, double& ARelative,
                        double& AAbsolute) const override;
    void GetExcitationTolerance(double AReference, double& ARelative, double& AAbsolute) const override;
    // The given errors are replaced by GetExcCurrentTolerance's; auto range with the modified
    // excitation.
    procedure::TExcitationCurrentTest& AddExcitationCurrentTest(double AReference, double ARelError, double AAbsError,
                                                                std::int32_t AChIndex) override;
    void GetNoiseFloorSpecification(std::int32_t ARangeIndex, std::int32_t ASampleRate, double& ATypical,
                                    double& AMaxError) const override;
    double GetInternalShuntCurrent(std::int32_t ARangeIndex) const override;
    void GetInternalShuntCurrentTolerance(std::int32_t ARangeIndex, double& ARelative, double& AAbsolute) const override;
    void FillAISampleratesList() override;
    void FillNoiseFloorSampleratesList() override;
    void AdjustModule() override;
    void FixCalibrationDate() override;
    QString ClassName() const override;

    void GetExcCurrentTolerance(double AReference, double& ARelative, double& AAbsolute) const;
    bool Has3VRange() const { return FHas3VRange; }
    bool HasModifiedExcitation() const { return FHasModifiedExcitation; }

protected:
    bool FHas3VRange = false;
    bool FHasModifiedExcitation = false;

private:
    void AddShuntTest(std::int32_t AChannel, std::int32_t AShunt, bool ACheck);
    void AddLPFilterTests();
};

// ---- eight-channel bridge

class TPelmirSTGSTestModule : public TPelmirTestModule {
public:
    explicit TPelmirSTGSTestModule(devices::TUnitUnderTest* AUUT);

    // Sub-module 0's hardware at least 1.5.0.0.
    static bool GetSupports4Wire(velmora::ethercat::TEthercatMaster* AMaster, std::int32_t ASlaveNo);

    bool GetNeedsGroundedCalibrator() const override;
    void InitAdjustmentGainLimits(procedure::TSingleTest& ATest) override;
    void PrepareAdjustment() override;
    void PrepareCheck() override;
    void PrepareSRCheck() override;
    void PrepareISO17025Check() override;
    // The base, then input type 0 on every range test without one and short type stNoGndMidExc on
    // all of them.
    void PrepareModule(procedure::TCalibrationStep ACalibrationStep) override;
    bool GetSupportsISO17025Calibration() const override;
    double GetMaxAIGainDrift() const override;
    double GetMaxAIOffsetDrift(std::int32_t ARangeIdx) const override;
    double GetRange(std::int32_t ARangeIndex) const override;
    std::int32_t GetRangeCount() const override;
    void GetAITolerance(std::int32_t ARangeIndex, std::int32_t ASampleRate, double& ARelative,
                        double& AAbsolute) const override;
    void GetExcitationTolerance(double AReference, double& ARelative, double& AAbsolute) const override;
    std::int32_t GetBridgeTypeIndex(instruments::TBridgeMode ABridgeMode) const override;
    bool SupportsInternalShort() const override;
    void GetNoiseFloorSpecification(std::int32_t ARangeIndex, std::int32_t ASampleRate, double& ATypical,
                                    double& AMaxError) const override;
    void AdjustModule() override;
    void FixCalibrationDate() override;
    QString ClassName() const override;

protected:
    // The check's per-channel steps; AMonitoring adds the four-wire monitoring tests after the
    // excitation tests.
    void BuildCheck(const char* AVersion, double ACMRInputVoltage, bool AMonitoring);
    void BuildAdjustment();
    void AddMonitoringTest(std::int32_t AChannel, double AExcitation, double ATolerance, double AResistance, bool AMode240);
    // The voltage and excitation coefficients; with AMonitoring also the current sense.
    void StoreAdjustment(bool AMonitoring);
};

class TPelmirSTGSv2TestModule : public TPelmirSTGSTestModule {
public:
    using TPelmirSTGSTestModule::TPelmirSTGSTestModule;

    void PrepareAdjustment() override;
    void PrepareCheck() override;
    void AdjustModule() override;
    QString ClassName() const override;
};

// ---- CFB

class TPelmirCFB4TestModule : public TPelmirTestModule {
public:
    explicit TPelmirCFB4TestModule(devices::TUnitUnderTest* AUUT);

    bool GetNeedsGroundedCalibrator() const override;
    void InitAdjustmentGainLimits(procedure::TSingleTest& ATest) override;
    void PrepareAdjustment() override;
    void PrepareCheck() override;
    double GetRange(std::int32_t ARangeIndex) const override;
    std::int32_t GetRangeCount() const override;
    void GetAITolerance(std::int32_t ARangeIndex, std::int32_t ASampleRate, double& ARelative,
                        double& AAbsolute) const override;
    void PrepareAISenseTest() override;
    bool PerformAISenseTest() override;
    bool PerformBridgeTest() override;
    void GetNoiseFloorSpecification(std::int32_t ARangeIndex, std::int32_t ASampleRate, double& ATypical,
                                    double& AMaxError) const override;
    void FillAISampleratesList() override;
    void FillNoiseFloorSampleratesList() override;
    // Sense and voltage gains and offsets of the finished tests; a pair whose arithmetic fails is
    // stored as gain 1 and offset 0.
    void AdjustModule() override;
    void FixCalibrationDate() override;
    QString ClassName() const override;

    // The sense input's ranges: 1, 2, 5 and 10 V; NaN outside them.
    virtual std::int32_t GetSenseRangeCount() const;
    virtual double GetSenseRange(std::int32_t ARangeIndex) const;
    // +s x AFactor, -s x AFactor and 0 of sense range j; none outside the count; core::Exception
    // "Invalid range" for an index the count admits without a full scale.
    virtual std::vector<double> GetSenseMeasurementPoints(std::int32_t ARangeIndex, double AFactor) const;
    virtual void GetSenseTolerance(std::int32_t ARangeIndex, double& ARelative, double& AAbsolute) const;

private:
    procedure::TAISenseTest& AddAISenseTest(std::int32_t ARangeIndex, std::int32_t ASampleRate, std::int32_t AChannel,
                                            double AFactor);
    void AddExcitationReferenceTests();
    void AddLPFilterTests();
};

} // namespace velmora::families::ethercat
