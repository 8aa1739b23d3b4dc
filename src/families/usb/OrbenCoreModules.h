// The bases of the rack's amplifier module types by their analog-to-digital front end: two-path
// (Bivane) amplifiers, whose every channel is measured on a main path and on a second path whose
// full scale is the range divided by the amplifier's gain ratio; single-path amplifiers, with the
// high-speed and the two-channel high-density kinds below them. Each base fills the rate and
// filter lists of its group (tests refer to filters and rates by their index there), offers the
// test builders the module plans call (ranges, names, tolerances and ADC resolutions from the
// leaf's answers; each builder appends its test to the plan and returns it) and the questions a
// leaf answers with its limits.
//
// Threads: the procedure thread only, like every rack module; the bases keep no state beyond
// their lists.
#pragma once

#include "families/usb/OrbenModule.h"

#include <QString>

#include <cstdint>
#include <functional>

namespace velmora::amplifiers {
class TKVAmplStatus;
} // namespace velmora::amplifiers

namespace velmora::procedure {
class TAIACTest;
class TAITest;
class TAIHVTest;
class TChargeHPFilterTest;
class TChargeInjectionTest;
class TChargeOffsetTest;
class TChargeTest;
class TDACOffsetTest;
class THPFilterTest;
class TISO17025AIDCTest;
class TISO17025AIHVDCTest;
class TLPFilterTest;
class TNoiseFloorTest;
class TPolarizationVoltageAdjustTest;
class TPolarizationVoltageCheckTest;
} // namespace velmora::procedure

namespace velmora::families::usb {

// Two ADC paths per channel. AI rates 2000, 10000, 50000, 100000, 200000; noise-floor rates 2000 ..
// 100000; AO rates 20000, 80000; "LP 100kHz"; "HP Off". ABivane selects the second path.
class TOrbenBivaneModule : public TOrbenModule {
public:
    // The unit is not owned.
    explicit TOrbenBivaneModule(devices::TUnitUnderTest* AUUT);

    // ---- What a two-path leaf answers

    // An AC point on the path: the test, its tolerance and typical value from GetACTolerance and
    // GetACTypicalValue, the ADC resolution of the path's full scale.
    virtual procedure::TAIACTest& AddAIACTest(std::int32_t ARangeIndex, bool ABivane, std::int32_t ASampleRate,
                                              double AFrequency, double AAmplitude);
    // The full scale of the range on the path: the stored range / 10, on the second path divided
    // by the gain ratio; 0 without status; core::ERangeError for an index outside 0 .. 14.
    virtual double GetCoreRange(std::int32_t ARangeIndex, bool ABivane) const;
    // Relative error (percent of the reading) and absolute error (unit of the range).
    virtual void RangeLimit(std::int32_t ARangeIndex, bool ABivane, double& ARelative, double& AAbsolute) const = 0;
    // Typical noise floor and maximum error at the rate's position in the noise-floor list (-1
    // for a rate it does not hold). 999 and 3 here.
    virtual void GetNoiseFloorLimit(std::int32_t ARangeIndex, bool ABivane, std::int32_t ANoiseFloorRateIndex,
                                    double& ATypical, double& AMaxError) const;
    // The typical reading of an AC point. 0 here.
    virtual double GetACTypicalValue(std::int32_t ASampleRate, double AFrequency, double AAmplitude) const;
    // Relative error and relative error in dB of an AC point. 0 and 0 here.
    virtual void GetACTolerance(std::int32_t ASampleRate, double AFrequency, double AAmplitude, double& ARelative,
                                double& ARelativeIndB) const;

    // ---- Rack and engine answers

    // The first index whose main-path full scale is AValue; 0 without status; "Range does not
    // exist: " + the value otherwise.
    std::int32_t GetRangeIndex(double AValue) const override;
    // The main path's full scale of the range (GetCoreRange), which the range table need not hold
    // (the high-voltage module keeps its first range and the gain its second range follows).
    double GetNoiseFloorFullScale(std::int32_t ARangeIndex) const override;
    // Full scale x 2200000 / 2^GetAIADCBitCount.
    double GetAIADCResolution(double ARangeMax) const override;
    // Range 0, main path, 0.98 of the range at 100 .. 900 (step 100), 1000 .. 9000 (step 1000) and
    // 10000 .. 200000 S/s (step 10000): 38 tests.
    void PrepareSRCheck() override;
    // The engine's test with the main path's noise floor (rate position 1), time accuracy 20, range
    // and errors, reset filter 0, the decay delay and, outside decay mode, the ADC resolution.
    procedure::THPFilterTest& AddHPFilterTest(double ACutOffFrequency, std::int32_t ARangeIndex,
                                              std::int32_t ASampleRate, std::int32_t AHPFilterIndex,
                                              double AInputVoltage, double AMaxErrorFactor,
                                              std::int32_t AChIndex) override;
    QString ClassName() const override;

    // ---- Builders (every test is marked as a two-path test on the path ABivane)

    // AFraction of the path's full scale with the path's limits; in a check on the second path
    // also the low-gain points -+ AFraction of the main path's full scale.
    procedure::TAITest& AddAITest(std::int32_t ARangeIndex, bool ABivane, std::int32_t ASampleRate, double AFraction);
    // The same with reference and low-gain reference at most 1000 V.
    procedure::TAIHVTest& AddAIHVTest(std::int32_t ARangeIndex, bool ABivane, std::int32_t ASampleRate,
                                      double AFraction);
    // Like AddAITest, with the ISO 17025 budget of the low-voltage output.
    procedure::TISO17025AIDCTest& AddISO17025AIDCTest(std::int32_t ARangeIndex, bool ABivane, std::int32_t ASampleRate,
                                                      double AFraction);
    // The same on the high-voltage output, references at most 1000 V.
    procedure::TISO17025AIHVDCTest& AddISO17025AIHVDCTest(std::int32_t ARangeIndex, bool ABivane,
                                                          std::int32_t ASampleRate, double AFraction);
    // Input 7 V, HP filter 0; the caller adds the points.
    procedure::TLPFilterTest& AddLPFilterTest(double ACutOff, std::int32_t ASampleRate, std::int32_t ARangeIndex,
                                              bool ABivane, std::int32_t ALPFilterIndex);
    procedure::TNoiseFloorTest& AddNoiseFloorTest(std::int32_t ARangeIndex, bool ABivane, std::int32_t ASampleRate);
    // Typical 100 dB, maximum error 4 dB at every rate from 100 to 200000 S/s in steps of 10
    // (19991 tests).
    void AddNoiseFloorSweep(std::int32_t ARangeIndex, bool ABivane);
    procedure::TChargeTest& AddChargeTest(std::int32_t ARangeIndex, const QString& ARange, bool ABivane,
                                          double AReferenceVoltage, double AFrequency);
    procedure::TChargeInjectionTest& AddChargeInjectionTest(std::int32_t ARangeIndex, const QString& ARange,
                                                            bool ABivane);
    // Rise time 1000 / the HP filter's cut-off in whole ms; described "HP <cut-off>Hz".
    procedure::TChargeOffsetTest& AddChargeOffsetTest(std::int32_t ARangeIndex, const QString& ARange, bool ABivane,
                                                      std::int32_t ALPFilterIndex, std::int32_t AHPFilterIndex,
                                                      double AAbsError);
    // LP filter 0, the charge filter of that cut-off, input 7 V, maximum error cut-off x factor.
    procedure::TChargeHPFilterTest& AddChargeHPFilterTest(double ACutOffFrequency, std::int32_t ASampleRate,
                                                          std::int32_t ARangeIndex, const QString& ARange,
                                                          bool ABivane, double AMaxErrorFactor);
    // Relative error 1 %, absolute 0.
    procedure::TPolarizationVoltageAdjustTest& AddPolarizationVoltageAdjustTest(double AReference,
                                                                                std::int32_t AChIndex);
    // Like AddAIACTest, with both tolerance values as relative and absolute error.
    procedure::TPolarizationVoltageCheckTest& AddPolarizationVoltageCheckTest(std::int32_t ARangeIndex, bool ABivane,
                                                                              std::int32_t ASampleRate,
                                                                              double AFrequency, double AAmplitude);
protected:
    // ---- Plan parts several leaves share

    // For every AI rate and, within it, the main path then the second: AddAITest on range
    // AMainRangeIndex at AFraction; at 10000 S/s directly after it also every range whose name is
    // not MainRange, in range order.
    void AddAIRateTests(std::int32_t AMainRangeIndex, double AFraction);
    // For every noise-floor rate, the main path then the second, every range: AddNoiseFloorTest.
    void AddNoiseFloorTests();
    // For every AI rate, path (main first) and range a linearity test from -R to +R in steps of
    // R / 20 with the range's limits, R the path's full scale, labelled with R in volts and its
    // decimals ("0.1V", "0.005V").
    void AddLinearitySweeps();
};

// One ADC path. Fills no list; every test of its builders is marked single-path, and takes the
// module channel of two-channel modules.
class TOrbenSingleCoreModule : public TOrbenModule {
public:
    // The unit is not owned.
    explicit TOrbenSingleCoreModule(devices::TUnitUnderTest* AUUT);

    // The engine's charge tests, marked single-path.
    procedure::TChargeHPFilterTest& AddChargeHPFilterTest(double ACutOffFrequency, std::int32_t ASampleRate,
                                                          std::int32_t ARangeIndex, const QString& ARange) override;
    procedure::TChargeTest& AddChargeTest(std::int32_t ARangeIndex, const QString& ARange, double AReferenceVoltage,
                                          double AFrequency) override;
    procedure::TChargeOffsetTest& AddChargeOffsetTest(std::int32_t ARangeIndex, const QString& ARange,
                                                      std::int32_t ALPFilterIndex, std::int32_t AHPFilterIndex,
                                                      double AAbsError) override;
    procedure::TChargeInjectionTest& AddChargeInjectionTest(std::int32_t ARangeIndex, const QString& ARange) override;
    QString ClassName() const override;

    // ---- Builders

    // AFraction of the range, at most 990 V, with GetAITolerance.
    procedure::TAITest& AddAITest(std::int32_t ARangeIndex, std::int32_t ASampleRate, double AFraction,
                                  std::int32_t AChIndex);
    procedure::TAIHVTest& AddAIHVTest(std::int32_t ARangeIndex, std::int32_t ASampleRate, double AFraction,
                                      std::int32_t AChIndex);
    // No cap; the ISO 17025 budget of the low-voltage output.
    procedure::TISO17025AIDCTest& AddISO17025AIDCTest(std::int32_t ARangeIndex, std::int32_t ASampleRate,
                                                      double AFraction, std::int32_t AChIndex);
    // At most 1000 V; the budget of the high-voltage output.
    procedure::TISO17025AIHVDCTest& AddISO17025AIHVDCTest(std::int32_t ARangeIndex, std::int32_t ASampleRate,
                                                          double AFraction, std::int32_t AChIndex);
    procedure::TLPFilterTest& AddLPFilterTest(double ACutOff, std::int32_t ASampleRate, std::int32_t ARangeIndex,
                                              std::int32_t ALPFilterIndex, double AInputVoltage);
    procedure::TDACOffsetTest& AddDACOffsetTest(std::int32_t ARangeIndex, std::int32_t ASampleRate,
                                                std::int32_t AMinRawDACValue, std::int32_t AMaxRawDACValue);
protected:
    // Typical 100 dB, maximum error 4 dB at every rate from 100 to 20000 S/s in steps of 10, every
    // test handed to AEach once it is initialised.
    void AddSingleNoiseFloorSweep(std::int32_t ARangeIndex,
                                  const std::function<void(procedure::TNoiseFloorTest&)>& AEach);
};

// Single-path high-speed amplifiers, 16-bit: AI rates 600000, 1000000; noise-floor rate 1000000;
// no AO rate; "LP Off", "LP 100kHz"; "HP Off".
class TOrbenHSModule : public TOrbenSingleCoreModule {
public:
    // The unit is not owned.
    explicit TOrbenHSModule(devices::TUnitUnderTest* AUUT);

    // Typical noise floor and maximum error with the LP filter. 999 and 3 here.
    virtual void GetNoiseFloorLimit(std::int32_t ARangeIndex, std::int32_t ALPFilterIndex, double& ATypical,
                                    double& AMaxError) const;

    std::int32_t GetAIADCBitCount() const override;
    // True: the counter connectors are plugged for the counter tests, the bridge tests use LP
    // filter 1.
    bool IsRackHSModule() const override;
    // The rack's preparation, then every analog input test (ISO 17025 ones included) on "LP 100kHz"
    // (filter 1) and HP filter 0, whatever the plan set.
    void PrepareModule(procedure::TCalibrationStep ACalibrationStep) override;
    // The engine's test with the noise floor of LP filter 1, time accuracy 20, the range and the AI
    // tolerance, reset filter 0 and the decay delay.
    procedure::THPFilterTest& AddHPFilterTest(double ACutOffFrequency, std::int32_t ARangeIndex,
                                              std::int32_t ASampleRate, std::int32_t AHPFilterIndex,
                                              double AInputVoltage, double AMaxErrorFactor,
                                              std::int32_t AChIndex) override;
    QString ClassName() const override;

    // Described by the LP filter's name ("Unknown" outside the list) in the column "Filter".
    procedure::TNoiseFloorTest& AddNoiseFloorTest(std::int32_t ARangeIndex, std::int32_t ASampleRate,
                                                  std::int32_t AHPFilterIndex, std::int32_t ALPFilterIndex);
    // Typical 100 dB, maximum error 4 dB with the LP filter at every rate from 100 to 20000 S/s in
    // steps of 10.
    void AddNoiseFloorSweep(std::int32_t ARangeIndex, std::int32_t ALPFilterIndex);
};

// Single-path high-density amplifiers with two channels per slot: AI rates 2000 .. 200000;
// noise-floor rates 2000 .. 100000; AO rates 20000, 80000; "LP 100kHz", "LP 5kHz"; "HP Off".
class TOrbenHDModule : public TOrbenSingleCoreModule {
public:
    // The unit is not owned.
    explicit TOrbenHDModule(devices::TUnitUnderTest* AUUT);

    // Typical noise floor and maximum error at the rate's position in the noise-floor list (-1 for
    // a rate it does not hold). 999 and 3 here.
    virtual void GetNoiseFloorLimit(std::int32_t ARangeIndex, std::int32_t ANoiseFloorRateIndex, double& ATypical,
                                    double& AMaxError) const;

    // Channels 0 and 1 on board channels (2 x slot + channel) mod 8, both on the slot's amplifier.
    void InitModuleChannels() override;
    // For channel 0, then channel 1, the Bivane base's 38 rates on range 0 at 0.98: 76 tests.
    void PrepareSRCheck() override;
    // As the high-speed base's, with the noise floor of rate position 1.
    procedure::THPFilterTest& AddHPFilterTest(double ACutOffFrequency, std::int32_t ARangeIndex,
                                              std::int32_t ASampleRate, std::int32_t AHPFilterIndex,
                                              double AInputVoltage, double AMaxErrorFactor,
                                              std::int32_t AChIndex) override;
    QString ClassName() const override;

    procedure::TNoiseFloorTest& AddNoiseFloorTest(std::int32_t ARangeIndex, std::int32_t ASampleRate);
    // Typical 100 dB, maximum error 4 dB on the channel at every rate from 100 to 20000 S/s in steps
    // of 10.
    void AddNoiseFloorSweep(std::int32_t ARangeIndex, std::int32_t AChIndex);
    // The status of the slot's second channel: amplifier entry 2 x slot + 1 (the first output
    // amplifier for a slot above 7, nullptr when there is none); nullptr without an amplifier bus;
    // core::ERangeError when the list has no such entry.
    amplifiers::TKVAmplStatus* GetHDAmplStatus() const;
};

} // namespace velmora::families::usb
