// The rack family's temperature modules: the 8-channel thermocouple module (TH), its fast variant
// with coefficients per sample-rate group (TH_HS), the 4-channel isolated type K module (TH_HV4),
// the 8-channel RTD module, its variant with a third resistance range (RTDp) and the fast RTD
// module (RTD_HS). Each keeps its constants in tables of PelmirThermoModules.cpp, builds its
// adjustment, check and gain-over-rate plans over the first family's builders and writes the
// finished tests into its own coefficient set through the rack's write-back helper.
//
// Threads: the procedure thread only.
#pragma once

#include "families/ethercat/TavrenThermoModules.h"

#include <limits>
#include <memory>

namespace velmora::instruments {
class TSensorScaling;
}
namespace velmora::procedure {
class TACExcitationCheckTest;
}
namespace velmora::ethercat::calibration {
class TPelmirTHCalib;
class TPelmirTH_HSCalib;
class TPelmirTH_HVCalib;
class TPelmirRTDCalib;
class TPelmirRTDpCalib;
class TPelmirRTD_HSCalib;
} // namespace velmora::ethercat::calibration

namespace velmora::families::ethercat {

class TPelmirTHTestModule : public TTavrenTHTestModule {
public:
    explicit TPelmirTHTestModule(devices::TUnitUnderTest* AUUT);

    void PrepareAdjustment() override;
    void PrepareCheck() override;
    // Empty under the uncalibrated special check.
    void PrepareSRCheck() override;
    void GetNoiseFloorSpecification(std::int32_t ARangeIndex, std::int32_t ASampleRate, double& ATypical,
                                    double& AMaxError) const override;
    // Range 0 into VoltageGain2, range 1 into VoltageGain32, the PT1000 gain, each as gain - 1.
    void AdjustModule() override;
    void FixCalibrationDate() override;
    QString ClassName() const override;
    procedure::TTemperatureTest& AddTemperatureTest(std::int32_t ASampleRate, std::int32_t AChannel) override;

    // The finished tests into the set; true when one was stored (range errors before any write).
    bool ApplyAdjustment(velmora::ethercat::calibration::TPelmirTHCalib& ASet) const;
};

class TPelmirTH_HSTestModule : public TTavrenTH_HSTestModule {
public:
    explicit TPelmirTH_HSTestModule(devices::TUnitUnderTest* AUUT);

    void PrepareCheck() override;
    void PrepareSRCheck() override;
    // Gain and offset per channel, sample-rate group and range, the PT1000 gain per group.
    void AdjustModule() override;
    void FixCalibrationDate() override;
    QString ClassName() const override;
    procedure::TTemperatureTest& AddTemperatureTest(std::int32_t ASampleRate, std::int32_t AChannel) override;

    bool ApplyAdjustment(velmora::ethercat::calibration::TPelmirTH_HSCalib& ASet) const;
};

class TPelmirTH_HV4TestModule : public TTavrenTHTestModule {
public:
    explicit TPelmirTH_HV4TestModule(devices::TUnitUnderTest* AUUT);
    ~TPelmirTH_HV4TestModule() override;

    // The step first, so that both rate lists are those of the step when the plan is built.
    void PrepareModule(procedure::TCalibrationStep ACalibrationStep) override;
    void InitAdjustmentGainLimits(procedure::TSingleTest& ATest) override;
    void InitModuleChannels() override;
    void PrepareAdjustment() override;
    void PrepareCheck() override;
    // Type K points every degree with tolerances from the voltage errors; empty when uncalibrated.
    void PrepareSRCheck() override;
    double GetRange(std::int32_t ARangeIndex) const override;
    std::int32_t GetRangeCount() const override;
    // Adjustment: 20, 200, 2000, 20000; otherwise 10, 100, 1000, 10000.
    void FillAISampleratesList() override;
    bool NeedsChannelSRDiv() const override;
    // The gain itself per channel and group; the module keeps one PT1000 gain per channel, that
    // of group 3 (a line in the log says so when other groups finished).
    void AdjustModule() override;
    void FixCalibrationDate() override;
    QString ClassName() const override;
    procedure::TTemperatureTest& AddTemperatureTest(std::int32_t ASampleRate, std::int32_t AChannel) override;

    // The absolute tolerance (°C) of a type K point at ATemperature: offset error / S + 0.5 +
    // |V x gain error % / 100 / S|, V the thermocouple voltage (mV) and S its Seebeck coefficient
    // over AStep (the offset error when AStep is not a number). core::Exception "Invalid
    // temperature test point or voltage offset error is out of range" when S is no number or 0.
    double CalcTCAbsoluteError(double ATemperature, double AVoltageOffsetError, double AVoltageGainError,
                               double AStep = std::numeric_limits<double>::quiet_NaN()) const;
    // Up to 20 S/s 0, up to 200 1, up to 2000 2, above 3.
    static std::int32_t GetSRGroupIdx(std::int32_t ASampleRate);
    // The centre of the adjustment gain window at a rate (1.0 off the adjustment rates).
    static double ExpectedGain(std::int32_t ASampleRate);

    bool ApplyAdjustment(velmora::ethercat::calibration::TPelmirTH_HVCalib& ASet) const;

private:
    std::unique_ptr<instruments::TSensorScaling> FScaling;
};

class TPelmirRTDTestModule : public TTavrenRTDTestModule {
public:
    explicit TPelmirRTDTestModule(devices::TUnitUnderTest* AUUT);

    void PrepareAdjustment() override;
    void PrepareCheck() override;
    void PrepareSRCheck() override;
    void PrepareISO17025Check() override;
    void GetSupportedFlukeSubTypes(std::vector<instruments::TFlukeSubType>& AList) const override;
    void GetNoiseFloorSpecification(std::int32_t ARangeIndex, std::int32_t ASampleRate, double& ATypical,
                                    double& AMaxError) const override;
    void FillAISampleratesList() override;
    // The calibrator sources a 3-wire resistance and the internal mode is on.
    bool SupportsThreeWireCheck() const override;
    bool SupportsLPFilter() const override;
    // Voltage gain (the 1 V range in the second cell) and resistance gain by range.
    void AdjustModule() override;
    void FixCalibrationDate() override;
    QString ClassName() const override;

    bool ApplyAdjustment(velmora::ethercat::calibration::TPelmirRTDCalib& ASet) const;
};

class TPelmirRTDpTestModule : public TPelmirRTDTestModule {
public:
    explicit TPelmirRTDpTestModule(devices::TUnitUnderTest* AUUT);

    void PrepareAdjustment() override;
    void PrepareCheck() override;
    void PrepareSRCheck() override;
    void GetSupportedFlukeSubTypes(std::vector<instruments::TFlukeSubType>& AList) const override;
    void GetAITolerance(std::int32_t ARangeIndex, std::int32_t ASampleRate, double& ARelative,
                        double& AAbsolute) const override;
    void GetNoiseFloorSpecification(std::int32_t ARangeIndex, std::int32_t ASampleRate, double& ATypical,
                                    double& AMaxError) const override;
    void FillAISampleratesList() override;
    void FillNoiseFloorSampleratesList() override;
    bool SupportsLPFilter() const override;
    // 2 on ranges 0 and 1, 8 on range 2; "Undefined ADC gain range" otherwise.
    double GetADCGain(std::int32_t ARangeIndex) const override;
    // 2 mA on ranges 0 and 1, 4 mA on range 2; "Undefined excitation current range" otherwise.
    double GetExcitationCurrent(std::int32_t ARangeIndex) const override;
    void GetResistanceTolerance(std::int32_t ARangeIndex, bool AThreeWire, double& ARelative,
                                double& AAbsolute) const override;
    // 100, 1000, 10000 ohm.
    double GetResistanceRange(std::int32_t ARangeIndex) const override;
    std::int32_t GetResistanceRangeCount() const;
    void AdjustModule() override;
    QString ClassName() const override;

    procedure::TACExcitationCheckTest& AddACExcitationCheckTest(std::int32_t AChannel);
    procedure::TResistanceTest& AddRTDpResistanceTest(std::int32_t ASampleRate, std::int32_t AChannel,
                                                      std::int32_t ARangeIndex, std::int32_t AConnection,
                                                      const std::vector<double>& APoints);

    bool ApplyAdjustment(velmora::ethercat::calibration::TPelmirRTDpCalib& ASet) const;
};

class TPelmirRTD_HSTestModule : public TFastRTDModule<TPelmirRTDTestModule> {
public:
    explicit TPelmirRTD_HSTestModule(devices::TUnitUnderTest* AUUT);

    void PrepareAdjustment() override;
    void PrepareCheck() override;
    void GetSupportedFlukeSubTypes(std::vector<instruments::TFlukeSubType>& AList) const override;
    void AdjustModule() override;
    QString ClassName() const override;

    procedure::TResistanceAdjustTest& AddResistanceAdjustTest(std::int32_t ASampleRate, std::int32_t AChannel,
                                                              std::int32_t ARangeIndex, std::int32_t AConnection,
                                                              double AMinimum, double AMaximum, double AStep);
    procedure::TTemperatureTest& AddRTD_HSTemperatureTest(std::int32_t ASampleRate, std::int32_t AChannel,
                                                          std::int32_t ARangeIndex);

    bool ApplyAdjustment(velmora::ethercat::calibration::TPelmirRTD_HSCalib& ASet) const;
};

} // namespace velmora::families::ethercat
