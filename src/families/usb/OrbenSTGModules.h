// The rack's strain-gauge (bridge) amplifiers of module type 4 and their type-16 successors: two
// ADC paths per channel, four voltage ranges, an excitation voltage and two excitation-current
// ranges, internal shunts. The family builds the adjustment, check, gain-over-sample-rate and ISO
// 17025 plans, answers the module's limits, warns about wrong shunts and turns the finished
// adjustment tests into the calibration values of the amplifier record.
//
// Threads: the procedure thread only, like every rack module.
#pragma once

#include "families/usb/OrbenCoreModules.h"
#include "instruments/testboard/TestBoardConstsUnit.h"

#include <QString>
#include <QStringList>

#include <cstdint>

namespace velmora::families::usb {

// Module type 4. Its low-pass list reads "LP 100kHz", "LP 5kHz".
class TOrbenSTGModule : public TOrbenBivaneModule {
public:
    // The unit is not owned.
    explicit TOrbenSTGModule(devices::TUnitUnderTest* AUUT);

    // ---- What the members refine

    // The lower and upper adjustment points of excitation-current range 0 (high) or 1 (low) in mA;
    // any other range raises core::Exception "Unsupported excitation current range.".
    virtual double GetExcitationCurrentLow(std::int32_t ACurrentRange) const;
    virtual double GetExcitationCurrentHigh(std::int32_t ACurrentRange) const;
    // The four excitation-current tests of the adjustment (no tolerance: readings only).
    virtual void AddExcitationCurrentAdjustTests();
    // The excitation-current tests of the check.
    virtual void AddExcitationCurrentCheckTests();
    // The module carries the 230 kHz low-pass variant. False here.
    virtual bool HasWideBandFilter() const;
    // Excitation voltage tests also judge the module's own read-back, and the plans hold the two
    // bridge-resistance tests. False here.
    virtual bool HasExcitationInternalCheck() const;

    // bstScania for front versions 2 and 6, else (and without status) bstNormal.
    instruments::TBridgeSubType GetBridgeSubType() const;
    // A status whose sub-module type is none of 7, 16, 21, 28.
    bool HasInputTypeSelection() const;

    // ---- Constants

    std::int32_t GetRangeCount() const override;
    // "50V", "10V", "1V", "0.1V"; any other index an empty name.
    QString GetRangeName(std::int32_t ARangeIndex) const override;
    // 50, 10, 1, 0.1 V on the main path, a twentieth of it on the second; 0 for another index.
    double GetCoreRange(std::int32_t ARangeIndex, bool ABivane) const override;
    // "10V".
    QString MainRange() const override;
    void RangeLimit(std::int32_t ARangeIndex, bool ABivane, double& ARelative, double& AAbsolute) const override;
    void GetNoiseFloorLimit(std::int32_t ARangeIndex, bool ABivane, std::int32_t ANoiseFloorRateIndex,
                            double& ATypical, double& AMaxError) const override;
    // 0.05 % and 2 mV.
    void GetExcitationTolerance(double AReference, double& ARelative, double& AAbsolute) const override;
    double GetMaxAIGainDrift() const override;
    // The range's main-path full scale x 10 + 0.8.
    double GetMaxAIOffsetDrift(std::int32_t ARangeIdx) const override;
    bool GetSupportsISO17025Calibration() const override;
    // HasInputTypeSelection.
    bool GetNeedsGroundedCalibrator() const override;
    // HasExcitationInternalCheck, whatever the reference.
    bool SupportsInternalExcitationCheck(double AReference) const override;
    // Analog input tests expect an adjustment gain of 1.0 .. 1.3.
    void InitAdjustmentGainLimits(procedure::TSingleTest& ATest) override;

    // ---- Plans

    void PrepareAdjustment() override;
    void PrepareCheck() override;
    // Linearity sweeps -R .. +R in steps of R / 20 for every AI rate, path and range.
    void PrepareSRCheck() override;
    void PrepareISO17025Check() override;
    // The rack's preparation, then input types on the tests without one and no internal short
    // on range 0's analog input tests.
    void PrepareModule(procedure::TCalibrationStep ACalibrationStep) override;

    // The calibration values of the finished adjustment tests into the status record. A kind whose
    // readings are not all there keeps its stored values (the missing tests are logged).
    void StoreAdjustmentResults() override;
    // The shunt warnings after the inherited ones.
    void GetUserWarnings(QStringList& ALines) const override;
    QString ClassName() const override;
};

// Module type 16 with hardware major version 1: the internal excitation check and the bridge
// resistance tests; the 230 kHz low-pass variant on PCB 11 assembly 3 with filter 23000.
class TOrbenSTG2Module : public TOrbenSTGModule {
public:
    using TOrbenSTGModule::TOrbenSTGModule;

    bool HasExcitationInternalCheck() const override;
    bool HasWideBandFilter() const override;
    QString ClassName() const override;
};

// Module type 16 otherwise: the STG2 plans with the smaller excitation currents.
class TOrbenSTG3Module : public TOrbenSTG2Module {
public:
    using TOrbenSTG2Module::TOrbenSTG2Module;

    double GetExcitationCurrentLow(std::int32_t ACurrentRange) const override;
    double GetExcitationCurrentHigh(std::int32_t ACurrentRange) const override;
    void AddExcitationCurrentAdjustTests() override;
    void AddExcitationCurrentCheckTests() override;
    QString ClassName() const override;
};

} // namespace velmora::families::usb
