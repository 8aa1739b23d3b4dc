// The temperature modules of the first EtherCAT family: the 16-channel thermocouple module, its
// fast variant (coefficients per sample-rate group) and the one-channel isolated thermocouple
// module; the 16-channel RTD module and its fast 8-channel variant. Each builds its adjustment,
// check and gain-over-rate plans and writes its coefficient set back whole; the constants are the
// tables of TavrenThermoModules.cpp. The rack family's classes derive from these and plan and
// store through the same steps (the fast RTD module's answers: TFastRTDModule over either
// family's RTD class). Threads: the procedure thread only.
#pragma once

#include "families/ethercat/TavrenTestModule.h"

#include <optional>
#include <span>

namespace velmora::ethercat::calibration {
class TTavrenTHCalib;
class TTavrenTH_HSCalib;
class TTavrenTH1_HVCalib;
class TTavrenRTDCalib;
class TTavrenRTD_HSCalib;
class TPelmirRTD_HSCalib;
} // namespace velmora::ethercat::calibration

namespace velmora::procedure {
class TISO17025AIDCTest;
class TPT1000AdjustTest;
class TResistanceAdjustTest;
class TResistanceTest;
class TTemperatureTest;
} // namespace velmora::procedure

namespace velmora::families::ethercat {

// A plan's figure at a sample rate (dB).
struct TTavrenRatePoint {
    std::int32_t SampleRate;
    double Typical;
};
// The figure of ASampleRate in ARows; 999 for a rate the rows do not list.
double TavrenTypicalAt(std::span<const TTavrenRatePoint> ARows, std::int32_t ASampleRate);

// A temperature point of a plan: the reference (°C) and its absolute error (K).
struct TTavrenTemperaturePoint {
    double Reference;
    double AbsErr;
};
// Adds the points to ATest in order, each with the relative error ARelErr.
void AddTavrenTemperaturePoints(procedure::TTemperatureTest& ATest, std::span<const TTavrenTemperaturePoint> APoints,
                                double ARelErr);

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
    // The type T temperature test at ASampleRate, its rate's standard wait, the points with no
    // relative error; the ADC resolution of the AI range AResolutionRange (V) when given.
    procedure::TTemperatureTest& AddTypeTTemperatureTest(std::int32_t ASampleRate, std::int32_t AChannel,
                                                         std::span<const TTavrenTemperaturePoint> APoints,
                                                         std::optional<double> AResolutionRange);
    // The adjustment plan under AVersion: per channel the AI adjustment tests of every range and
    // the PT1000 test, all at ARate.
    void AddTHAdjustmentPlan(const QString& AVersion, std::int32_t ARate);
    // The finished AI and PT1000 tests into a set of either family (its VoltageGain2,
    // VoltageGain32 and Pt1000Gain cells, each as gain - 1); true when one was stored.
    template <class TSet>
    bool StoreTHAdjustment(TSet& ASet) const;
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

protected:
    // The check plan under AVersion, in the rates of the step: per channel and rate the
    // temperature test and the AI tests of every range, then the noise-floor tests; the
    // retransmit test at the highest rate.
    void AddTH_HSCheckPlan(const QString& AVersion);
    // The finished AI and PT1000 tests into a set of either family (gain and offset per channel,
    // rate group and range; the PT1000 gain per channel and group); true when one was stored.
    template <class TSet>
    bool StoreTH_HSAdjustment(TSet& ASet) const;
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
    // A 3-wire test: 2 ohm; otherwise 0.02 % and AFactor x the resistance range.
    void GetRTDResistanceTolerance(std::int32_t ARangeIndex, bool AThreeWire, double AFactor, double& ARelative,
                                   double& AAbsolute) const;
    // The PT100 (range index 0) or PT1000 (range index 3) temperature test: -100, 0, 100 and 800 °C
    // (PT1000: 600), 0.2 K each and ARelErr but at 0 °C; a wait of AWait ms unless it is negative,
    // the AI range's ADC resolution when AWithResolution.
    procedure::TTemperatureTest& AddPTTemperatureTest(std::int32_t ASampleRate, std::int32_t AChannel,
                                                      std::int32_t ARangeIndex, double ARelErr,
                                                      std::int32_t ALPFilter, std::int32_t AWait,
                                                      bool AWithResolution);
    // The gain-over-rate temperature test of a range, PT100 on range 0 (-100 .. 800 °C), PT1000
    // otherwise (-100 .. 600 °C), points AStep apart at 0.25 K.
    void AddSweepTemperatureTest(std::int32_t ASampleRate, std::int32_t AChannel, std::int32_t ARangeIndex,
                                 double AStep, std::int32_t ALPFilter);
    // The gain-over-rate resistance test of a range: 0 .. R in steps of R / 20, 4-wire.
    procedure::TResistanceTest& AddSweepResistanceTest(std::int32_t ASampleRate, std::int32_t AChannel,
                                                       std::int32_t ARangeIndex, std::int32_t ALPFilter);

    // ---- The fast RTD module (RTD_HS): the same hardware in both families, whose classes answer
    // and plan through these; what differs between them comes in as arguments.

    // 400 uA (range 0) and 150 uA (range 1); core::Exception "Undefined excitation current range"
    // otherwise.
    static double FastRTDExcitationCurrent(std::int32_t ARangeIndex);
    // The standard wait of the rate, halved (rounded again) below 1000 S/s.
    static std::int32_t FastRTDTestWaitTime(std::int32_t ASampleRate);
    void GetFastRTDAITolerance(std::int32_t ARangeIndex, double& ARelative, double& AAbsolute) const;
    static void GetFastRTDNoiseFloorSpecification(std::int32_t ARangeIndex, std::int32_t ASampleRate,
                                                  double& ATypical, double& AMaxError);
    // The AI rates of the step (adjustment: 20, 200, 2000, 10000; otherwise 10, 100, 1000, 10000)
    // and the noise-floor rates (the check rates).
    void FillFastRTDAIRates();
    void FillFastRTDNoiseFloorRates();
    // The adjustment window 0.7 .. 1.3 of the AI and resistance tests.
    static void SetFastRTDAdjustmentGain(procedure::TSingleTest& ATest);
    procedure::TResistanceAdjustTest& AddFastRTDResistanceAdjustTest(std::int32_t ASampleRate, std::int32_t AChannel,
                                                                     std::int32_t ARangeIndex, std::int32_t AConnection,
                                                                     double AMinimum, double AMaximum, double AStep,
                                                                     bool AWithResolution);
    // The plans under AVersion: the adjustment (resistance tests with the ADC resolution when
    // AResistanceResolution), the check (temperature tests of ATemperatureLPFilter, with the ADC
    // resolution when ATemperatureResolution) and the gain-over-rate check.
    void AddFastRTDAdjustmentPlan(const QString& AVersion, bool AResistanceResolution);
    void AddFastRTDCheckPlan(const QString& AVersion, std::int32_t ATemperatureLPFilter, bool ATemperatureResolution);
    void AddFastRTDSRCheckPlan();
    // The finished AI and resistance-adjustment tests into the set's cells of their channel, rate
    // group and range; true when one was stored (range errors before any write).
    bool ApplyFastRTDAdjustment(velmora::ethercat::calibration::TPelmirRTD_HSCalib& ASet) const;
};

// What the fast RTD module (RTD_HS) answers in both families, over the family's RTD class: the same
// hardware, so one set of answers, the rate lists and the gain-over-rate plan.
template <class TRTDBase>
class TFastRTDModule : public TRTDBase {
public:
    using TRTDBase::TRTDBase;

    bool GetNeedsMultimeter() const override { return false; }
    bool GetNeedsTerminationForNoiseFloorTests() const override { return true; }
    bool SupportsInternalShort() const override { return false; }
    bool SupportsLPFilter() const override { return false; }
    double GetADCReferenceVoltage() const override { return 3.3; }
    double GetExcitationCurrent(std::int32_t ARangeIndex) const override
    {
        return TTavrenRTDTestModule::FastRTDExcitationCurrent(ARangeIndex);
    }
    // round(200000 / rate) ms, halved (rounded again) below 1000 S/s.
    std::int32_t GetTestWaitTime(std::int32_t ASampleRate) const override
    {
        return TTavrenRTDTestModule::FastRTDTestWaitTime(ASampleRate);
    }
    void GetResistanceTolerance(std::int32_t ARangeIndex, bool AThreeWire, double& ARelative,
                                double& AAbsolute) const override
    {
        this->GetRTDResistanceTolerance(ARangeIndex, AThreeWire, 8e-5, ARelative, AAbsolute);
    }
    void GetAITolerance(std::int32_t ARangeIndex, std::int32_t, double& ARelative, double& AAbsolute) const override
    {
        this->GetFastRTDAITolerance(ARangeIndex, ARelative, AAbsolute);
    }
    void GetNoiseFloorSpecification(std::int32_t ARangeIndex, std::int32_t ASampleRate, double& ATypical,
                                    double& AMaxError) const override
    {
        TTavrenRTDTestModule::GetFastRTDNoiseFloorSpecification(ARangeIndex, ASampleRate, ATypical, AMaxError);
    }
    // Adjustment: 20, 200, 2000, 10000; otherwise 10, 100, 1000, 10000 (after the family's lists).
    void FillAISampleratesList() override
    {
        TRTDBase::FillAISampleratesList();
        this->FillFastRTDAIRates();
    }
    void FillNoiseFloorSampleratesList() override
    {
        TRTDBase::FillNoiseFloorSampleratesList();
        this->FillFastRTDNoiseFloorRates();
    }
    void InitAdjustmentGainLimits(procedure::TSingleTest& ATest) override
    {
        TRTDBase::InitAdjustmentGainLimits(ATest);
        TTavrenRTDTestModule::SetFastRTDAdjustmentGain(ATest);
    }
    void PrepareSRCheck() override { this->AddFastRTDSRCheckPlan(); }
};

class TTavrenRTD_HSTestModule : public TFastRTDModule<TTavrenRTDTestModule> {
public:
    explicit TTavrenRTD_HSTestModule(devices::TUnitUnderTest* AUUT);

    void InitModuleChannels() override;
    void PrepareAdjustment() override;
    void PrepareCheck() override;
    double GetMaxAIGainDrift() const override;
    double GetMaxAIOffsetDrift(std::int32_t ARangeIdx) const override;
    void AdjustModule() override;
    QString ClassName() const override;

    procedure::TResistanceAdjustTest& AddResistanceAdjustTest(std::int32_t ASampleRate, std::int32_t AChannel,
                                                              std::int32_t ARangeIndex, std::int32_t AConnection,
                                                              double AMinimum, double AMaximum, double AStep);
    procedure::TTemperatureTest& AddRTDTemperatureTest(std::int32_t ASampleRate, std::int32_t AChannel,
                                                       std::int32_t ARangeIndex);

    void ApplyAdjustment(velmora::ethercat::calibration::TTavrenRTD_HSCalib& ASet) const;
};

} // namespace velmora::families::ethercat
