// The rack's universal-input amplifier (module type 42): two ADC paths per channel, four voltage
// ranges, and sensor supplies of excitation voltage, excitation current (two current ranges) and
// IEPE current; the voltage-only variant has no supply. The module builds the adjustment, check,
// gain-over-sample-rate and ISO 17025 plans, answers its limits, warns about its shunts, runs the
// excitation-current steps of several channels in one step (with the multimeter's integration time
// of the test) and turns the finished adjustment tests into the calibration values of the
// amplifier record.
//
// Threads: the procedure thread only, like every rack module.
#pragma once

#include "families/usb/OrbenCoreModules.h"

#include <QString>
#include <QStringList>

#include <cstdint>

namespace velmora::families::usb {

// Module type 42. The rate and filter lists are the two-path base's.
class TOrbenUNIModule : public TOrbenBivaneModule {
public:
    using TOrbenBivaneModule::TOrbenBivaneModule;

    // The lower and upper excitation-current adjustment points in mA of current range 0 (11, 60)
    // or 1 (1, 9); any other range raises core::Exception "Unsupported excitation current range.".
    double GetExcitationCurrentLow(std::int32_t ACurrentRange) const;
    double GetExcitationCurrentHigh(std::int32_t ACurrentRange) const;
    // The status exists with PCB version 1 and assembly version 8, 9 or 10.
    bool UsesRangeGainWindows() const;
    // The status exists and its sub-module type is 13 or 17: no sensor supply.
    bool IsVoltageOnlyVariant() const;
    // The extra wait of the excitation-voltage tests in ms: 3000 with a firmware number above 276.
    std::int32_t GetExcitationSettleTime() const;
    // True: excitation voltage tests also judge the module's own read-back, and the plans hold
    // the bridge-resistance tests.
    bool HasExcitationInternalCheck() const;

    // ---- Constants

    std::int32_t GetRangeCount() const override;
    // "100V", "10V", "1V", "0.1V"; any other index an empty name.
    QString GetRangeName(std::int32_t ARangeIndex) const override;
    // 100, 10, 1, 0.1 V on the main path, a twentieth of it on the second; 0 for another index.
    double GetCoreRange(std::int32_t ARangeIndex, bool ABivane) const override;
    // "10V".
    QString MainRange() const override;
    void RangeLimit(std::int32_t ARangeIndex, bool ABivane, double& ARelative, double& AAbsolute) const override;
    // Maximum error 3 dB; a range outside 0 .. 3 keeps the typical value 999.
    void GetNoiseFloorLimit(std::int32_t ARangeIndex, bool ABivane, std::int32_t ANoiseFloorRateIndex,
                            double& ATypical, double& AMaxError) const override;
    // 0.05 % and 2 mV.
    void GetExcitationTolerance(double AReference, double& ARelative, double& AAbsolute) const override;
    double GetMaxAIGainDrift() const override;
    // The range's main-path full scale x 10 + 0.8.
    double GetMaxAIOffsetDrift(std::int32_t ARangeIdx) const override;
    bool GetSupportsISO17025Calibration() const override;
    // HasExcitationInternalCheck, whatever the reference.
    bool SupportsInternalExcitationCheck(double AReference) const override;
    // True: the IEPE-current and excitation-status steps set the measurement mode and the
    // excitation of the test.
    bool UsesExcitationForIEPE() const override;
    // With UsesRangeGainWindows analog input tests expect c -+ 0.2 with c = 1.27, 1.15, 1.15, 1.1 by
    // range (core::ERangeError above 3), otherwise 1.0 .. 1.3.
    void InitAdjustmentGainLimits(procedure::TSingleTest& ATest) override;

    // ---- Plans

    void PrepareAdjustment() override;
    void PrepareCheck() override;
    // The linearity sweeps, then the excitation-voltage, excitation-current and IEPE-current sweeps.
    void PrepareSRCheck() override;
    void PrepareISO17025Check() override;
    // The rack's preparation, then input type 0 on the range tests without one and no internal
    // short on range 0's analog input tests.
    void PrepareModule(procedure::TCalibrationStep ACalibrationStep) override;

    // The calibration values of the finished adjustment tests into the status record. A kind whose
    // readings are not all there keeps its stored values (the missing tests are logged).
    void StoreAdjustmentResults() override;
    // The shunt warnings after the inherited ones.
    void GetUserWarnings(QStringList& ALines) const override;
    // The warm-up current of every test of the step that has one.
    void PrepareExcitationCurrentTest() override;
    // Every test of the step in turn: its own board switching, the reference current, the wait of
    // the test and the multimeter at the test's integration time (put back on every path); true
    // when at least one test was measured.
    bool PerformExcitationCurrentTest() override;
    QString ClassName() const override;
};

} // namespace velmora::families::usb
