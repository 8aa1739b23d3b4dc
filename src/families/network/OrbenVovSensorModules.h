// The sensor input modules of the OrbenVOV system: the ACC module (type 39, IEPE), the UNI module
// (type 41, universal input with excitation, bridge and sense monitoring) and the CHG module (type
// 43, charge input through the test board's charge adapter). Tables in OrbenVovSensorModules.cpp.
//
// Threads: the procedure thread only.
#pragma once

#include "families/network/OrbenVovTestDevice.h"

namespace velmora::families::network {

// Fits three kinds of input module to one common test module, so a procedure holding the base type
// can prepare, check and adjust any of them through the same virtual calls. Each class supplies
// its own ranges, tolerances and noise limits as query methods, and its own Prepare and
// AdjustModule steps. None of the classes declares a data field, so whatever must last between
// calls is kept in the base or the objects it reaches. The second and third classes also have
// non-virtual helpers that derive a choice from the sample rate, the current range or the
// hardware.
class TOrbenVovACCModule : public TOrbenVovTestModule {
public:
    explicit TOrbenVovACCModule(devices::TUnitUnderTest* AUUT);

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
    // Takes the sample rate itself, while GetNoiseFloorSpec takes an index in the same position.
    // Both are std::int32_t, so the compiler accepts one in place of the other. The two results
    // come back through the reference parameters.
    void GetAITolerance(std::int32_t ARangeIndex, std::int32_t ASampleRate, double& ARelative,
                        double& AAbsolute) const override;
    void GetNoiseFloorSpec(std::int32_t ARangeIndex, std::int32_t ASampleRateIndex, double& ATypical,
                           double& AMaxError) const override;
    // The record keeps the version it was read with.
    void AdjustModule() override;
    QString ClassName() const override;
};

class TOrbenVovUNIModule : public TOrbenVovTestModule {
public:
    explicit TOrbenVovUNIModule(devices::TUnitUnderTest* AUUT);

    bool GetNeedsGroundedCalibrator() const override;
    bool GetNeedsTerminationForNoiseFloorTests() const override;
    void InitAdjustmentGainLimits(procedure::TSingleTest& ATest) override;
    void PrepareAdjustment() override;
    void PrepareCheck() override;
    void PrepareSRCheck() override;
    void PrepareISO17025Check() override;
    bool GetSupportsISO17025Calibration() const override;
    double GetMaxAIGainDrift() const override;
    double GetMaxAIOffsetDrift(std::int32_t ARangeIdx) const override;
    bool UsesExcitationForIEPE() const override;
    double GetRange(std::int32_t ARangeIndex) const override;
    std::int32_t GetRangeCount() const override;
    void GetAITolerance(std::int32_t ARangeIndex, std::int32_t ASampleRate, double& ARelative,
                        double& AAbsolute) const override;
    void GetExcitationTolerance(double AReference, double& ARelative, double& AAbsolute) const override;
    // The reference and the two error limits are adjacent doubles, so their order matters: a
    // swapped relative and absolute limit still compiles.
    procedure::TExcitationCurrentTest& AddExcitationCurrentTest(double AReference, double ARelError, double AAbsError,
                                                                std::int32_t AChIndex) override;
    // Takes no error limits from the caller, unlike the two current tests declared around it.
    procedure::TExcitationVoltageTest& AddTypedExcitationVoltageTest(double AReference,
                                                                     procedure::TExcitationType AExcitationType,
                                                                     std::int32_t AChIndex) override;
    // The measurement index comes before the channel index, and both have the same type.
    procedure::TIEPECurrentTest& AddIEPECurrentMeasurementTest(double AReference, double ARelError, double AAbsError,
                                                               std::int32_t AMeasurementIndex,
                                                               std::int32_t AChIndex) override;
    bool Supports2MHzFilter() const override;
    void GetNoiseFloorSpec(std::int32_t ARangeIndex, std::int32_t ASampleRateIndex, double& ATypical,
                           double& AMaxError) const override;
    std::int32_t GetBridgeShuntCount() const override;
    double GetBridgeShuntResistance(std::int32_t AIndex) const override;
    void AdjustModule() override;
    QString ClassName() const override;

    // 15000000 divides by the rate and 10000000 does not.
    static bool IsHighClockSampleRate(std::int32_t ASampleRate);
    // Current range 0, 1, 2: 26 / 95, 2 / 18, 0.015 / 0.95 mA; another raises core::Exception.
    static double GetExcitationCurrentLowPoint(std::int32_t ARange);
    static double GetExcitationCurrentHighPoint(std::int32_t ARange);
    bool HasExtendedCapabilities() const;

private:
    // LP (new FW ? 2 : 1) up to 1000000 S/s, else 0.
    std::int32_t LPRule(std::int32_t ASampleRate) const;
};

// Does not override the SR check, the ISO 17025 methods or the drift limits, so for these the base
// class behaviour applies, unlike in the other two modules.
class TOrbenVovCHGModule : public TOrbenVovTestModule {
public:
    explicit TOrbenVovCHGModule(devices::TUnitUnderTest* AUUT);

    bool GetNeedsGroundedCalibrator() const override;
    bool GetNeedsTerminationForNoiseFloorTests() const override;
    instruments::TChargeAdapterType GetNeedsChargeAdapterType() const override;
    void InitAdjustmentGainLimits(procedure::TSingleTest& ATest) override;
    void PrepareAdjustment() override;
    void PrepareCheck() override;
    // The count is per range, so a filter index is meaningful only together with the range it was
    // counted for.
    std::int32_t GetChargeHPFilterCount(std::int32_t ARangeIndex) const override;
    double GetChargeHPFilter(std::int32_t ARangeIndex, std::int32_t AFilterIndex) const override;
    double GetRange(std::int32_t ARangeIndex) const override;
    std::int32_t GetRangeCount() const override;
    void GetAITolerance(std::int32_t ARangeIndex, std::int32_t ASampleRate, double& ARelative,
                        double& AAbsolute) const override;
    void GetNoiseFloorSpec(std::int32_t ARangeIndex, std::int32_t ASampleRateIndex, double& ATypical,
                           double& AMaxError) const override;
    void AdjustModule() override;
    QString ClassName() const override;

    // 5 without a unit module or with HWCapabilities other than 0, else 4.
    std::int32_t GetChargeGeneration() const;

private:
    void AddChargeTests();
};

} // namespace velmora::families::network
