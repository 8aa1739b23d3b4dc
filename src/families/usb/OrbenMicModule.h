// The rack's measurement-microphone amplifier (type 38): a two-path input with a 200 V
// polarization voltage, adjusted and checked with sine signals given in dB re 1 uV. It states its
// limits, builds its adjustment, check and gain-over-sample-rate plans and copies the finished
// adjustment into the amplifier's status record.
//
// Threads: the procedure thread only, like every rack module.
#pragma once

#include "families/usb/OrbenCoreModules.h"

#include <QString>

#include <cstdint>
#include <vector>

namespace velmora::families::usb {

class TOrbenZED200Module : public TOrbenBivaneModule {
public:
    using TOrbenBivaneModule::TOrbenBivaneModule;

    // An analog input test (the AC ones included) expects the gain 1.05 .. 1.25, the
    // polarization-voltage adjustment 0.995 .. 1.005.
    void InitAdjustmentGainLimits(procedure::TSingleTest& ATest) override;
    void PrepareAdjustment() override;
    void PrepareCheck() override;
    // 1000 Hz on both paths at every AI rate of at least 3000 S/s (101 points from 0 to the full
    // scale), then the filter comparison at 100 .. 900 and 1000 .. 50000 Hz on both paths.
    void PrepareSRCheck() override;
    // The second generation of the test board only.
    void GetSupportedDuvEziTypes(std::vector<instruments::TDuvEziType>& AList) const override;
    // Whether the gain drift is known.
    bool GetISO17025CalibrationValid() const override;
    bool GetSupportsISO17025Calibration() const override;
    double GetMaxAIGainDrift() const override;
    // The full scale of the range (on the second path for range 1) followed by "V": "10V", "0.5V".
    QString GetRangeName(std::int32_t ARangeIndex) const override;
    // 2.5 V.
    void GetExcitationTolerance(double AReference, double& ARelative, double& AAbsolute) const override;
    // Slow or fast factor and offset of each path from the finished analog input tests, the
    // polarization gain (1.0 when it cannot be computed) into ExcVFactor.
    void StoreAdjustmentResults() override;
    // The two-path builder on test-board mode tbmAI, allowed to share a step.
    procedure::TAIACTest& AddAIACTest(std::int32_t ARangeIndex, bool ABivane, std::int32_t ASampleRate,
                                      double AFrequency, double AAmplitude) override;
    // 10 V on the main path, 0.5 V on the second, whatever the range.
    double GetCoreRange(std::int32_t ARangeIndex, bool ABivane) const override;
    // The module has no DC tolerance: 0 and 0 (the high-pass test's error specifications).
    void RangeLimit(std::int32_t ARangeIndex, bool ABivane, double& ARelative, double& AAbsolute) const override;
    // Maximum error 4 dB; the typical noise floor by path and rate position 0 .. 3 (any other
    // position raises core::ERangeError).
    void GetNoiseFloorLimit(std::int32_t ARangeIndex, bool ABivane, std::int32_t ANoiseFloorRateIndex,
                            double& ATypical, double& AMaxError) const override;
    // The high-frequency points of the 135 dB amplitude at 200000 S/s expect the filter's roll-off.
    double GetACTypicalValue(std::int32_t ASampleRate, double AFrequency, double AAmplitude) const override;
    // 0.1 dB for the 40000 Hz point of the 135 dB amplitude at 200000 S/s, else 0.02 dB; the
    // relative tolerance in percent is (10^(dB / 20) - 1) x 100.
    void GetACTolerance(std::int32_t ASampleRate, double AFrequency, double AAmplitude, double& ARelative,
                        double& ARelativeIndB) const override;
    QString ClassName() const override;
};

} // namespace velmora::families::usb
