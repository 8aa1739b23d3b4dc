// The rack's single-path strain-gauge (bridge) amplifiers: the high-speed module type 14
// (TOrbenHSSTGModule, eleven ranges, one channel) and the high-density module type 9
// (TOrbenHDSTGSModule, four ranges, two channels per slot). Their plans have the shapes of the
// two-path strain-gauge plans with their own numbers: AI accuracy, noise floor, low-pass
// filters, excitation voltage and current, bridge and bridge-resistance tests; each warns about
// wrong shunts and turns the finished adjustment tests into the calibration values of the
// amplifier record.
//
// Threads: the procedure thread only, like every rack module.
#pragma once

#include "families/usb/OrbenCoreModules.h"

#include <QString>
#include <QStringList>

#include <array>
#include <cstdint>

namespace velmora::families::usb {

// Module type 14: AI rates 600000, 1000000; noise-floor rate 1000000; "LP Off", "LP 100kHz".
class TOrbenHSSTGModule : public TOrbenHSModule {
public:
    // The unit is not owned.
    explicit TOrbenHSSTGModule(devices::TUnitUnderTest* AUUT);

    // True: the excitation voltage tests judge the module's read-back and the plans hold the
    // bridge-resistance tests.
    bool HasExcitationInternalCheck() const;

    // ---- Constants

    // 11.
    std::int32_t GetRangeCount() const override;
    // 50, 20, 10, 5, 2, 1, 0.4, 0.2, 0.1, 0.04, 0.02 V; 0 for another index.
    double GetRange(std::int32_t ARangeIndex) const override;
    // "50V" .. "0.02V"; an empty name for another index.
    QString GetRangeName(std::int32_t ARangeIndex) const override;
    // Above range 2: 0.03 % and R x 0.0004 + 0.00001 V; else 0.05 % and R x 0.0001 + 0.005 V.
    void GetAITolerance(std::int32_t ARangeIndex, std::int32_t ASampleRate, double& ARelative,
                        double& AAbsolute) const override;
    // Maximum error 3 dB; typical 999 but for ranges 0, 3, 5, 8 by LP filter.
    void GetNoiseFloorLimit(std::int32_t ARangeIndex, std::int32_t ALPFilterIndex, double& ATypical,
                            double& AMaxError) const override;
    // 0.05 % and 2 mV.
    void GetExcitationTolerance(double AReference, double& ARelative, double& AAbsolute) const override;
    double GetMaxAIGainDrift() const override;
    // GetRange x 40 + 2.
    double GetMaxAIOffsetDrift(std::int32_t ARangeIdx) const override;
    bool GetSupportsISO17025Calibration() const override;
    // The rack's descriptor memory reports isolated inputs.
    bool GetNeedsGroundedCalibrator() const override;
    // HasExcitationInternalCheck, whatever the reference.
    bool SupportsInternalExcitationCheck(double AReference) const override;
    // The rack's limits, then an analog input test expects the gain -1.15 .. -1.05.
    void InitAdjustmentGainLimits(procedure::TSingleTest& ATest) override;

    // ---- Plans

    void PrepareAdjustment() override;
    void PrepareCheck() override;
    void PrepareISO17025Check() override;
    // The high-speed preparation, then input types on the tests without one (0 on an isolated
    // rack, else 1), on a grounded rack the short without ground for the tests without a short
    // type, and no internal short on the analog input tests of ranges 0 to 2.
    void PrepareModule(procedure::TCalibrationStep ACalibrationStep) override;

    // The calibration values of the finished adjustment tests into the status record. A value
    // whose readings are not all there keeps its stored value (the missing tests are logged).
    void StoreAdjustmentResults() override;
    // The shunt warnings after the inherited ones: two shunts of 59880 and 175000 Ohm.
    void GetUserWarnings(QStringList& ALines) const override;
    QString ClassName() const override;

    // The lower and upper excitation-current adjustment points in mA by current range (0 high,
    // 1 low); set by PrepareAdjustment, read by StoreAdjustmentResults.
    std::array<std::int32_t, 2> LowA{};
    std::array<std::int32_t, 2> HighA{};
};

// Module type 9: ranges 10, 1, 0.1, 0.01 V; two channels per slot, every plan on channel 0, then
// channel 1.
class TOrbenHDSTGSModule : public TOrbenHDModule {
public:
    // The unit is not owned.
    explicit TOrbenHDSTGSModule(devices::TUnitUnderTest* AUUT);

    // The variant without internal shunt: a status of sub-module type 32.
    bool IsShuntlessVariant() const;
    // A status whose calibration version is above 1.
    bool HasExcitationInternalCheck() const;

    // ---- Constants

    // 4.
    std::int32_t GetRangeCount() const override;
    // 10, 1, 0.1, 0.01 V; 0 for another index.
    double GetRange(std::int32_t ARangeIndex) const override;
    // "10V", "1V", "0.1V", "0.01V"; an empty name for another index.
    QString GetRangeName(std::int32_t ARangeIndex) const override;
    // 0.05 % and 2, 0.2, 0.1, 0.1 mV by range.
    void GetAITolerance(std::int32_t ARangeIndex, std::int32_t ASampleRate, double& ARelative,
                        double& AAbsolute) const override;
    // Maximum error 4 dB; the typical noise floor by range and rate position, 999 outside.
    void GetNoiseFloorLimit(std::int32_t ARangeIndex, std::int32_t ANoiseFloorRateIndex, double& ATypical,
                            double& AMaxError) const override;
    // 0.05 % and 2 mV.
    void GetExcitationTolerance(double AReference, double& ARelative, double& AAbsolute) const override;
    double GetMaxAIGainDrift() const override;
    // GetRange x 10 + 2.
    double GetMaxAIOffsetDrift(std::int32_t ARangeIdx) const override;
    bool GetSupportsISO17025Calibration() const override;
    // HasExcitationInternalCheck, whatever the reference.
    bool SupportsInternalExcitationCheck(double AReference) const override;
    // The rack's limits; from calibration version 2 on an analog input test of channel 0 expects
    // the gain 1.1 .. 1.2, one of another channel -1.2 .. -1.1.
    void InitAdjustmentGainLimits(procedure::TSingleTest& ATest) override;

    // ---- Plans

    void PrepareAdjustment() override;
    void PrepareCheck() override;
    void PrepareISO17025Check() override;

    // The calibration values of the finished adjustment tests into the status record. A value
    // whose readings are not all there keeps its stored value (the missing tests are logged).
    void StoreAdjustmentResults() override;
    // The shunt warnings after the inherited ones: no shunt for the shuntless variant, else one
    // of 100000 Ohm.
    void GetUserWarnings(QStringList& ALines) const override;
    // From PCB version 2 on the major hardware version must be 3 or more before an adjustment:
    // AText names the change, the answer is whether it is needed; with ADoChange the new version
    // is written and the module read again ("Error reading module status after adjusting HW
    // version" when that fails). PCB versions 0 and 1 answer false and leave AText.
    bool GetHWVersionChangeNeeded(QString& AText, bool ADoChange) override;
    QString ClassName() const override;

    // The sample rate of the low-rate analog input adjustment tests; set by PrepareAdjustment,
    // read by StoreAdjustmentResults.
    std::int32_t FLowAICalSamplerate = 0;
};

} // namespace velmora::families::usb
