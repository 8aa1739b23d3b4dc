// The rack's multi-function strain-gauge (bridge) amplifiers of module types 2, 8 and 21: two ADC
// paths per channel, four voltage ranges, an excitation voltage with its current check, one
// internal shunt, and on type 2 an analogue output. The family builds the adjustment, check and
// ISO 17025 plans (the gain-over-sample-rate check is the two-path base's), answers the module's
// limits, warns about the shunt and the output, measures the excitation current and turns the
// finished adjustment tests into the calibration values of the amplifier record.
//
// Threads: the procedure thread only, like every rack module.
#pragma once

#include "families/usb/OrbenCoreModules.h"
#include "instruments/testboard/TestBoardConstsUnit.h"

#include <QString>
#include <QStringList>

#include <cstdint>

namespace velmora::families::usb {

// Module type 2. Its low-pass list reads "LP 100kHz", "LP 5kHz".
class TOrbenSTGMModule : public TOrbenBivaneModule {
public:
    // The unit is not owned.
    explicit TOrbenSTGMModule(devices::TUnitUnderTest* AUUT);

    // ---- What the members refine

    // Reference current and absolute tolerance in mA of the excitation-current check test.
    virtual void GetExcitationCurrentReference(double& AReference, double& AAbsError) const;
    // Excitation voltage tests also judge the module's own read-back, and the plans hold the two
    // bridge-resistance tests. False here.
    virtual bool HasExcitationInternalCheck() const;

    // bstGM for hardware major 2 on PCB 6, 7 or 8, else (and without status) bstNormal.
    instruments::TBridgeSubType GetBridgeSubType() const;
    // The excitation-current check test on channel 0 (relative error 0).
    void AddExcitationCurrentCheckTest();

    // The rack has the separate analogue-output extension module: the module's own output is then
    // neither adjusted nor checked. Set by the factory.
    bool HasAOExtension() const { return FHasAOExtension; }
    void SetHasAOExtension(bool AValue) { FHasAOExtension = AValue; }
    // The rate of the low-rate analog input adjustment tests, set by the adjustment plan.
    std::int32_t LowAICalSamplerate() const { return FLowAICalSamplerate; }

    // ---- Constants

    std::int32_t GetRangeCount() const override;
    // "10V", "1V", "0.1V", "0.05V"; any other index an empty name.
    QString GetRangeName(std::int32_t ARangeIndex) const override;
    // 10, 1, 0.1, 0.05 V on the main path, a twentieth of it on the second; 0 for another index.
    double GetCoreRange(std::int32_t ARangeIndex, bool ABivane) const override;
    void RangeLimit(std::int32_t ARangeIndex, bool ABivane, double& ARelative, double& AAbsolute) const override;
    // Maximum error 4 dB; a range outside 0 .. 3 keeps the typical value 999.
    void GetNoiseFloorLimit(std::int32_t ARangeIndex, bool ABivane, std::int32_t ANoiseFloorRateIndex,
                            double& ATypical, double& AMaxError) const override;
    // 0.1 % and 10 mV.
    void GetExcitationTolerance(double AReference, double& ARelative, double& AAbsolute) const override;
    double GetMaxAIGainDrift() const override;
    // The range's main-path full scale x 10 + 2.
    double GetMaxAIOffsetDrift(std::int32_t ARangeIdx) const override;
    bool GetSupportsISO17025Calibration() const override;
    // HasExcitationInternalCheck, whatever the reference.
    bool SupportsInternalExcitationCheck(double AReference) const override;
    // Analog input tests expect -1.6 .. -1.4 on the second path, -1.4 .. -1.2 on the main path.
    void InitAdjustmentGainLimits(procedure::TSingleTest& ATest) override;

    // ---- Plans

    void PrepareAdjustment() override;
    void PrepareCheck() override;
    void PrepareISO17025Check() override;

    // The calibration values of the finished adjustment tests into the status record. A kind whose
    // readings are not all there keeps its stored values (the missing tests are logged).
    void StoreAdjustmentResults() override;
    // The shunt and output warnings after the inherited ones.
    void GetUserWarnings(QStringList& ALines) const override;
    // Board in current mode on the test's channel, 10 V excitation, the multimeter's current, the
    // excitation back to 0 V; true.
    bool PerformExcitationCurrentTest() override;
    QString ClassName() const override;

protected:
    // The gain windows of the low-rate analog input tests, second path and main path.
    struct TSTGMGainWindows {
        float SecondMin, SecondMax, MainMin, MainMax;
    };
    // The parts of the check plan in which the members differ.
    struct TSTGMCheckShape {
        const char* Version;
        bool CounterSingleLine;
        bool AOTests;
        bool ExcitationCurrentTest;
        double BalancedLimit;
        instruments::TBridgeSubType SubType;
        bool QuarterDebalanced;
        // Cut-off 100 kHz, LP 0: the dB at 50 kHz and 95 kHz; cut-off 5 kHz, LP 1: at 5 kHz and 50 kHz.
        double LP100At50k, LP100At95k, LP5At5k, LP5At50k;
        bool BridgeResistanceTests;
    };
    // The AI tests of the adjustment at the low rate (range 0 also at ASecondRate).
    void AddSTGMAdjustmentAITests(std::int32_t ALowRate, std::int32_t ASecondRate);
    void AddSTGMCheckPlan(const TSTGMCheckShape& AShape);
    void AddSTGMBridgeResistanceTests();
    // The windows InitAdjustmentGainLimits sets. The type 2 windows here.
    virtual TSTGMGainWindows GetAdjustmentGainWindows() const;

    bool FHasAOExtension = false;
    std::int32_t FLowAICalSamplerate = 1000;
};

// Module type 8: the other ranges and limits, the calibration-version rates and gain windows, the
// internal excitation check unless the hardware is "1.1.0.0", and the hardware-version change.
class TOrbenSTGM2Module : public TOrbenSTGMModule {
public:
    using TOrbenSTGMModule::TOrbenSTGMModule;

    // ---- What the members refine

    // The check plan measures the excitation current; otherwise it tests 14 V excitation. True here.
    virtual bool HasExcitationCurrentTest() const;
    // The status exists and its calibration version is 1.
    virtual bool HasCalibrationVersion1() const;

    // bstScania for front version 1, else (and without status) bstNormal.
    instruments::TBridgeSubType GetBridgeSubType() const;

    // ---- Constants

    // 46 mA and 4 mA.
    void GetExcitationCurrentReference(double& AReference, double& AAbsError) const override;
    // The status exists and its hardware version text is not "1.1.0.0".
    bool HasExcitationInternalCheck() const override;
    // "10V", "1V", "0.1V", "0.01V".
    QString GetRangeName(std::int32_t ARangeIndex) const override;
    // 10, 1, 0.1, 0.01 V on the main path, a twentieth of it on the second.
    double GetCoreRange(std::int32_t ARangeIndex, bool ABivane) const override;
    void RangeLimit(std::int32_t ARangeIndex, bool ABivane, double& ARelative, double& AAbsolute) const override;
    void GetNoiseFloorLimit(std::int32_t ARangeIndex, bool ABivane, std::int32_t ANoiseFloorRateIndex,
                            double& ATypical, double& AMaxError) const override;
    // 0.05 % and 2 mV.
    void GetExcitationTolerance(double AReference, double& ARelative, double& AAbsolute) const override;

    // ---- Plans

    void PrepareAdjustment() override;
    void PrepareCheck() override;
    void PrepareISO17025Check() override;
    // On a PCB version above 1 the text asks for the major version change, and the answer is
    // whether the major version is below 3; with ADoChange the major version becomes 3, is written
    // and the module read again (core::Exception "Error reading module status adjusting HW
    // version" when that read fails).
    bool GetHWVersionChangeNeeded(QString& AText, bool ADoChange) override;
    QString ClassName() const override;

protected:
    TSTGMGainWindows GetAdjustmentGainWindows() const override;
};

// Module type 21: the STGM2 plans without the excitation-current test (a 14 V excitation test
// instead) and with the input-type test of range 0 at the end of the check.
class TOrbenSTGM3Module : public TOrbenSTGM2Module {
public:
    using TOrbenSTGM2Module::TOrbenSTGM2Module;

    // False.
    bool HasExcitationCurrentTest() const override;
    // False.
    bool HasCalibrationVersion1() const override;
    // True.
    bool HasExcitationInternalCheck() const override;
    void RangeLimit(std::int32_t ARangeIndex, bool ABivane, double& ARelative, double& AAbsolute) const override;
    // The STGM2 check, then the input-type test of range 0.
    void PrepareCheck() override;
    // The rack's preparation, then input type 0 on every range test without one.
    void PrepareModule(procedure::TCalibrationStep ACalibrationStep) override;
    // Clears the text; false.
    bool GetHWVersionChangeNeeded(QString& AText, bool ADoChange) override;
    QString ClassName() const override;
};

} // namespace velmora::families::usb
