// The temperature modules of the first EtherCAT family: the 16-channel thermocouple module, its
// fast variant (coefficients per sample-rate group) and the one-channel isolated thermocouple
// module; the 16-channel RTD module and its fast 8-channel variant. Each builds its adjustment,
// check and gain-over-rate plans and writes its coefficient set back whole; the constants are the
// tables of TavrenThermoModules.cpp. Threads: the procedure thread only.
#pragma once

#include "families/ethercat/TavrenTestModule.h"

namespace velmora::ethercat::calibration {
class TTavrenTHCalib;
class TTavrenTH_HSCalib;
class TTavrenTH1_HVCalib;
class TTavrenRTDCalib;
class TTavrenRTD_HSCalib;
} // namespace velmora::ethercat::calibration

namespace velmora::procedure {
class TISO17025AIDCTest;
class TPT1000AdjustTest;
class TResistanceAdjustTest;
class TResistanceTest;
class TTemperatureTest;
} // namespace velmora::procedure

namespace velmora::families::ethercat {

// The 5540, 5530, 5550 and 5560 calibrators: 0.12 V (check 0.1 V) on the 1 V thermocouple range.
bool TavrenCalibratorTakesLowTHAmplitude(instruments::TFlukeSubType ASubType);

class TTavrenTHTestModule : public TTavrenTestModule {
public:
    explicit TTavrenTHTestModule(devices::TUnitUnderTest* AUUT);

    bool GetNeedsMultimeter() const override;
    bool GetNeedsDuvEzi() const override;
    void InitAdjustmentGainLimits(procedure::TSingleTest& ATest) override;
    // k DAQ channels per input: 3 in an adjustment (2 for the fast module), else 1.
    void InitModuleChannels() override;
    void PrepareAdjustment() override;
    void PrepareCheck() override;
    std::int32_t GetMeasurementTypeIndex() const override;
    double GetRange(std::int32_t ARangeIndex) const override;
    std::int32_t GetRangeCount() const override;
    void GetAITolerance(std::int32_t ARangeIndex, std::int32_t ASampleRate, double& ARelative,
                        double& AAbsolute) const override;
    void GetNoiseFloorSpecification(std::int32_t ARangeIndex, std::int32_t ASampleRate, double& ATypical,
                                    double& AMaxError) const override;
    void FillAISampleratesList() override;
    void FillNoiseFloorSampleratesList() override;
    // Range 0 into VoltageGain2, range 1 into VoltageGain32, the PT1000 gain, each as gain - 1.
    void AdjustModule() override;
    void FixCalibrationDate() override;
    bool NeedsChannelSRDiv() const override;
    bool IsThermocoupleModule() const override;
    QString ClassName() const override;

    virtual procedure::TAITest& AddAIAdjustmentTest(std::int32_t ASampleRate, std::int32_t AChannel,
                                                    std::int32_t ARangeIndex, double AFraction);
    virtual procedure::TAITest& AddAICheckTest(std::int32_t ASampleRate, std::int32_t AChannel,
                                               std::int32_t ARangeIndex, double AFraction);
    virtual procedure::TPT1000AdjustTest& AddPT1000AdjustTest(std::int32_t ASampleRate, std::int32_t AChannel);
    virtual procedure::TTemperatureTest& AddTemperatureTest(std::int32_t ASampleRate, std::int32_t AChannel);

    // The finished tests of the plan into the set (range errors before anything is written).
    void ApplyAdjustment(velmora::ethercat::calibration::TTavrenTHCalib& ASet) const;

    // The amplitude of an AI test: full scale x fraction at most 0.3 V, or ASubstitute with a
    // calibrator that takes a low thermocouple amplitude on a range above 0.1 V.
    static double THAmplitudeFor(double AFullScale, double AFraction, double ASubstitute, bool ALowAmplitudeCalibrator);

protected:
    double THAmplitude(std::int32_t ARangeIndex, double AFraction, double ASubstitute) const;
    // The channel count of the set, the limit (0: none) and k per channel.
    void BuildTHChannels(bool AStoredCount, std::int32_t ALimit, std::int32_t AAdjustmentDaqChannels);
};

class TTavrenTH_HSTestModule : public TTavrenTHTestModule {
public:
    explicit TTavrenTH_HSTestModule(devices::TUnitUnderTest* AUUT);

    void InitAdjustmentGainLimits(procedure::TSingleTest& ATest) override;
    void InitModuleChannels() override;
    void PrepareAdjustment() override;
    void PrepareCheck() override;
    void PrepareSRCheck() override;
    void GetAITolerance(std::int32_t ARangeIndex, std::int32_t ASampleRate, double& ARelative,
                        double& AAbsolute) const override;
    void GetNoiseFloorSpecification(std::int32_t ARangeIndex, std::int32_t ASampleRate, double& ATypical,
                                    double& AMaxError) const override;
    // Adjustment: 20, 200, 2000, 10000; otherwise 10, 100, 1000, 10000.
    void FillAISampleratesList() override;
    void FillNoiseFloorSampleratesList() override;
    // Gain and offset per channel, sample-rate group and range, the PT1000 gain per group.
    void AdjustModule() override;
    bool IsFastThermocoupleModule() const override;
    QString ClassName() const override;
    procedure::TTemperatureTest& AddTemperatureTest(std::int32_t ASampleRate, std::int32_t AChannel) override;

    void ApplyAdjustment(velmora::ethercat::calibration::TTavrenTH_HSCalib& ASet) const;
    // Up to 80 S/s 0, up to 200 1, up to 2000 2, above 3.
    static std::int32_t GetSRGroupIdx(std::int32_t ASampleRate);
    // The window of the adjustment gain at a range and rate.
    static void GainWindow(std::int32_t ARangeIndex, std::int32_t ASampleRate, double& AMin, double& AMax);
};

class TTavrenTH1_HVTestModule : public TTavrenTestModule {
public:
    explicit TTavrenTH1_HVTestModule(devices::TUnitUnderTest* AUUT);

    bool GetNeedsMultimeter() const override;
    bool GetNeedsDuvEzi() const override;
    void InitAdjustmentGainLimits(procedure::TSingleTest& ATest) override;
    void InitModuleChannels() override;
    void PrepareAdjustment() override;
    void PrepareCheck() override;
    void PrepareSRCheck() override;
    double GetRange(std::int32_t ARangeIndex) const override;
    void FillAISampleratesList() override;
    void AdjustModule() override;
    void FixCalibrationDate() override;
    bool NeedsChannelSRDiv() const override;
    bool IsThermocoupleModule() const override;
    QString ClassName() const override;

    void AddAIAdjustmentTests(std::int32_t ASampleRate, std::int32_t ARangeIndex, double AFraction);
    void AddPT1000AdjustTests();
    void AddTemperatureTests();

    void ApplyAdjustment(velmora::ethercat::calibration::TTavrenTH1_HVCalib& ASet) const;
};

class TTavrenRTDTestModule : public TTavrenTestModule {
public:
    explicit TTavrenRTDTestModule(devices::TUnitUnderTest* AUUT);

    bool GetNeedsGroundedCalibrator() const override;
    void InitAdjustmentGainLimits(procedure::TSingleTest& ATest) override;
    void InitModuleChannels() override;
    void PrepareAdjustment() override;
    void PrepareCheck() override;
    void PrepareSRCheck() override;
    void PrepareISO17025Check() override;
    void GetSupportedFlukeSubTypes(std::vector<instruments::TFlukeSubType>& AList) const override;
    bool GetSupportsISO17025Calibration() const override;
    double GetMaxAIGainDrift() const override;
    double GetMaxAIOffsetDrift(std::int32_t ARangeIdx) const override;
    std::int32_t GetMeasurementTypeIndex() const override;
    double GetRange(std::int32_t ARangeIndex) const override;
    std::int32_t GetRangeCount() const override;
    void GetAITolerance(std::int32_t ARangeIndex, std::int32_t ASampleRate, double& ARelative,
                        double& AAbsolute) const override;
    void GetNoiseFloorSpecification(std::int32_t ARangeIndex, std::int32_t ASampleRate, double& ATypical,
                                    double& AMaxError) const override;
    void FillAISampleratesList() override;
    void FillNoiseFloorSampleratesList() override;
    bool UsesMarokinShort() const override;
    // Voltage gain (second index 1 for range 0, 0 for range 1) and resistance gain by range.
    void AdjustModule() override;
    void FixCalibrationDate() override;
    bool NeedsChannelSRDiv() const override;
    QString ClassName() const override;

    virtual double GetADCReferenceVoltage() const;
    // 8 (range 0), 2 (range 1); core::Exception "Undefined ADC gain range" otherwise.
    virtual double GetADCGain(std::int32_t ARangeIndex) const;
    // A: 440e-6 and 244e-6; core::Exception "Undefined excitation current range" otherwise.
    virtual double GetExcitationCurrent(std::int32_t ARangeIndex) const;
    virtual bool SupportsThreeWireCheck() const;
    virtual bool SupportsLPFilter() const;
    virtual std::int32_t GetTestWaitTime(std::int32_t ASampleRate) const;
    virtual void GetResistanceTolerance(std::int32_t ARangeIndex, bool AThreeWire, double& ARelative,
                                        double& AAbsolute) const;
    virtual double GetResistanceRange(std::int32_t ARangeIndex) const;

    procedure::TAITest& AddRTDAITest(std::int32_t ASampleRate, std::int32_t AChannel, std::int32_t ARangeIndex,
                                     double AFraction, bool ASettle, bool AAllowGroup);
    procedure::TISO17025AIDCTest& AddRTDISO17025AIDCTest(std::int32_t ASampleRate, std::int32_t AChannel,
                                                         std::int32_t ARangeIndex, double AFraction, bool ASettle,
                                                         bool AAllowGroup);
    procedure::TResistanceTest& AddResistanceTest(std::int32_t ASampleRate, std::int32_t AChannel,
                                                  std::int32_t ARangeIndex, std::int32_t AConnection, double AMinimum,
                                                  double AMaximum, double AStep);
    procedure::TTemperatureTest& AddRTDTemperatureTest(std::int32_t ASampleRate, std::int32_t AChannel,
                                                       std::int32_t ARangeIndex);
    double GetResistanceADCResolution(std::int32_t ARangeIndex) const;

    void ApplyAdjustment(velmora::ethercat::calibration::TTavrenRTDCalib& ASet) const;

    // The firmware text allows the low-pass filter rule: two parts at ".", the first not below "1"
    // and the second not below "01" (text comparison).
    static bool FirmwareAllowsLPFilter(const QString& AFirmware);
    // The hardware text allows the three-wire check: at least three parts, the third not "1".
    static bool HardwareAllowsThreeWireCheck(const QString& AHardware);

protected:
    void FillResistanceTest(procedure::TResistanceTest& ATest, std::int32_t ASampleRate, std::int32_t AChannel,
                            std::int32_t ARangeIndex, std::int32_t AConnection, double AMinimum, double AMaximum,
                            double AStep, bool AWithResolution);
    // The gain-over-rate linearity test of a range (-R .. R in steps of R / 20).
    procedure::TAITest& AddRTDLinearityTest(std::int32_t ASampleRate, std::int32_t AChannel, std::int32_t ARangeIndex);
};

class TTavrenRTD_HSTestModule : public TTavrenRTDTestModule {
public:
    explicit TTavrenRTD_HSTestModule(devices::TUnitUnderTest* AUUT);

    bool GetNeedsMultimeter() const override;
    bool GetNeedsTerminationForNoiseFloorTests() const override;
    void InitAdjustmentGainLimits(procedure::TSingleTest& ATest) override;
    void InitModuleChannels() override;
    void PrepareAdjustment() override;
    void PrepareCheck() override;
    void PrepareSRCheck() override;
    double GetMaxAIGainDrift() const override;
    double GetMaxAIOffsetDrift(std::int32_t ARangeIdx) const override;
    void GetAITolerance(std::int32_t ARangeIndex, std::int32_t ASampleRate, double& ARelative,
                        double& AAbsolute) const override;
    bool SupportsInternalShort() const override;
    void GetNoiseFloorSpecification(std::int32_t ARangeIndex, std::int32_t ASampleRate, double& ATypical,
                                    double& AMaxError) const override;
    void FillAISampleratesList() override;
    void FillNoiseFloorSampleratesList() override;
    void AdjustModule() override;
    QString ClassName() const override;

    double GetADCReferenceVoltage() const override;
    double GetExcitationCurrent(std::int32_t ARangeIndex) const override;
    bool SupportsLPFilter() const override;
    std::int32_t GetTestWaitTime(std::int32_t ASampleRate) const override;
    void GetResistanceTolerance(std::int32_t ARangeIndex, bool AThreeWire, double& ARelative,
                                double& AAbsolute) const override;

    procedure::TResistanceAdjustTest& AddResistanceAdjustTest(std::int32_t ASampleRate, std::int32_t AChannel,
                                                              std::int32_t ARangeIndex, std::int32_t AConnection,
                                                              double AMinimum, double AMaximum, double AStep);
    procedure::TTemperatureTest& AddRTDTemperatureTest(std::int32_t ASampleRate, std::int32_t AChannel,
                                                       std::int32_t ARangeIndex);

    void ApplyAdjustment(velmora::ethercat::calibration::TTavrenRTD_HSCalib& ASet) const;
};

} // namespace velmora::families::ethercat
