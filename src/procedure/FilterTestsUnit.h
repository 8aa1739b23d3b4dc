// The filter test kinds of an analog input: the common base with the filter's frequency and name,
// the low-pass test that compares the attenuation at a list of frequencies with the expected
// response in dB (also for charge inputs), and the high-pass test that judges the cut-off
// frequency, measured from the amplitude or, below 10 Hz, from the decay of a step. Used on the
// procedure thread.
#pragma once

#include "procedure/SingleTestUnit.h"

#include <QString>

#include <cstdint>
#include <memory>
#include <vector>

namespace velmora::procedure {

// The base of the filter kinds; each kind builds its own name.
class TFilterTest : public TSRRangeTest {
public:
    TFilterTest();

    // The range description, then the filter name.
    QString GetDescription() const override;
    // Attribute FilterName, also when empty.
    void WriteXML(core::TXMLSetup& AXML, core::TVzNode* ANode) override;
    void WriteSpecsXML(core::TXMLSetup& AXML, core::TVzNode* ANode) override;

    // The name the builders give the test, from its filter frequency.
    virtual QString PrepareFilterName() const = 0;
    virtual bool HasFilterFrequency() const;
    virtual TFilterTest& WithFilterFrequency(double AFilterFrequency);
    virtual bool HasFilterName() const;
    virtual TFilterTest& WithFilterName(const QString& AFilterName);

    double FilterFrequency() const { return FFilterFrequency; } // Hz
    const QString& FilterName() const { return FFilterName; }

protected:
    double FFilterFrequency = 0;
    QString FFilterName;
};

enum TFilterInput : std::uint8_t { fiVoltage, fiCurrent };

// One frequency of a low-pass test. The perform step fills the statistics before finishing it.
class TLPFilterPoint {
public:
    // Stores the values; passes when |expected - measured| is strictly below MaxErr.
    void FinishPoint(double AMeasVal, double AACRMS);
    // Attribute Frequency and the point's elements in the result and the specifications file.
    void WriteXML(core::TXMLSetup& AXML, core::TVzNode* ANode) const;
    void WriteSpecsXML(core::TXMLSetup& AXML, core::TVzNode* ANode) const;

    double MeasuredValue = 0; // dB relative to the reference amplitude
    bool Pass = false;
    double MeasuredACRMS = 0;
    double TypeAUncertainty = 0;
    std::int32_t SamplesCount = 0;
    double ExpectedValue = 0; // dB
    double MaxErr = 0;        // dB
    double Frequency = 0;     // Hz
    double MultimeterInV = 0; // reserved
    double AmplUncertDB = 0;
    double FreqUncertPerc = 0; // of the source, percent
    double PercOfTolerance = 0;
};

class TLPFilterTest : public TFilterTest {
public:
    TLPFilterTest();
    ~TLPFilterTest() override;

    // "LP Off" without a frequency, else "LP <kHz rounded, ties to even>kHz".
    QString PrepareFilterName() const override;
    // "<f> Hz, measured: <m>, expected: <e>+-<max>" for every point that did not pass, joined by "; ".
    QString GetDetailString() const override;
    void IncreaseTolerance(double AFactor) override;
    void WriteXML(core::TXMLSetup& AXML, core::TVzNode* ANode) override;
    void WriteSpecsXML(core::TXMLSetup& AXML, core::TVzNode* ANode) override;
    // Two low-pass tests measured with the multimeter on the voltage input, with the same input
    // voltage, sample rate and point frequencies.
    bool SharesSetupWith(const TSingleTest& AExample) const override;

    // Appends a point; a negative AMaxErr takes the default of the frequency (0.5 dB well below the
    // filter frequency, 1.0 dB up to twice it, 1.5 dB beyond).
    TLPFilterPoint& AddFilterPoint(double AFrequency, double AExpectedValue, double AMaxErr);
    // Finishing the last point finishes the test with the largest percentage of its points, so the
    // points are finished in list order. A point outside the list raises core::ERangeError.
    void FinishFilterPoint(std::int32_t APointIdx, double AMeasuredValue);
    // The attenuation 20 log10(AMeasACRMS / AACValue) and its amplitude uncertainty in dB.
    void FinishFilterPoint(std::int32_t APointIdx, double AACValue, double AMeasACRMS);
    // 0 outside check runs; the filter budget with the improved calculation, else the
    // instruments' uncertainty.
    double CalculateUncertainty(double AReference, double AMeasuredACRMS, double ATypeAUncertainty,
                                std::int32_t ASamplesCount) const;

    std::int32_t FilterPointCount() const { return static_cast<std::int32_t>(FFilterPoints.size()); }
    // Raises core::ERangeError outside the list.
    TLPFilterPoint& FilterPoint(std::int32_t APointIdx) const;

    double InV = 0; // the calibrator's nominal amplitude
    TFilterInput Input = fiVoltage;
    bool UseMultimeter = true; // the reference amplitude is read by the multimeter, not taken from InV

private:
    void FinishPointAt(std::int32_t APointIdx);

    std::vector<std::unique_ptr<TLPFilterPoint>> FFilterPoints;
};

// The low-pass test of a charge input, driven through a series capacitor.
class TChgLPFilterTest : public TLPFilterTest {
public:
    TChgLPFilterTest();

    // Keeps the injected charge: InV scales with the old over the new capacitance.
    void ChangeCapacitorValue(double ANewValue);

    double Capacitor = 1000.0;
};

class THPFilterTest : public TFilterTest {
public:
    THPFilterTest();

    // "HP <f>Hz".
    QString PrepareFilterName() const override;
    // "Measured: <f>, expected: <e>+-<max>", whatever the verdict.
    QString GetDetailString() const override;
    void IncreaseTolerance(double AFactor) override;
    void WriteXML(core::TXMLSetup& AXML, core::TVzNode* ANode) override;
    void WriteSpecsXML(core::TXMLSetup& AXML, core::TVzNode* ANode) override;
    // Two high-pass tests with the same input voltage and filter frequency.
    bool SharesSetupWith(const TSingleTest& AExample) const override;

    virtual THPFilterTest& WithInputVoltage(double AValue);
    virtual THPFilterTest& WithExpectedFrequency(double AValue);
    virtual THPFilterTest& WithMeasuredFrequency(double AValue);
    virtual THPFilterTest& WithMaxError(double AValue);
    virtual THPFilterTest& WithNoiseFloorSpecificationTypical(double AValue);
    virtual THPFilterTest& WithTimeAccuracySpecificationTypical(double AValue);
    virtual THPFilterTest& WithAIRangeSpecification(double AValue);
    virtual THPFilterTest& WithAbsoluteAIErrorSpecification(double AValue);
    virtual THPFilterTest& WithRelativeAIErrorSpecification(double AValue);
    virtual THPFilterTest& WithDecayStartPoint(double AValue);
    virtual THPFilterTest& WithDecayStopPoint(double AValue);
    virtual THPFilterTest& WithCustomCompensation(bool ANeeds, double AGain, double AExponent);
    virtual THPFilterTest& WithImpedanceCorrection(bool ANeeds);
    virtual bool HasResetHPFilterIndex() const;
    virtual THPFilterTest& WithResetHPFilterIndex(std::int32_t AValue);
    virtual THPFilterTest& WithDecayDelayTime(std::int32_t AValue);

    // Below 10 Hz the cut-off comes from the decay time of a step.
    bool DecayMode() const;
    // The time constant 1 / (2 pi f) of a first-order filter at the filter frequency.
    double GetDecayRateConstant() const;
    static double GetDecayRateConstant(double AFrequency);
    // Judges the cut-off inside ExpectedFrequency +- MaxError, after the uncertainty when asked.
    void FinishFilterTest(double AMeasuredFrequency, bool ADoCalculateUncertainty);
    // 0 outside check runs; without the improved calculation the instruments' uncertainty; in decay
    // mode the decay budget, else the analog-input budget of a zero reading.
    double CalculateUncertainty() const;

    double InputVoltage() const { return FInputVoltage; }
    double ExpectedFrequency() const { return FExpectedFrequency; }
    double MeasuredFrequency() const { return FMeasuredFrequency; }
    double MaxError() const { return FMaxError; }
    double NoiseFloorSpecificationTypical() const { return FNoiseFloorSpecificationTypical; } // dB
    double TimeAccuracySpecificationTypical() const { return FTimeAccuracySpecificationTypical; } // ppm
    double AIRangeSpecification() const { return FAIRangeSpecification; }
    double AbsoluteAIErrorSpecification() const { return FAbsoluteAIErrorSpecification; }
    double RelativeAIErrorSpecification() const { return FRelativeAIErrorSpecification; } // percent
    double DecayStartPoint() const { return FDecayStartPoint; }
    double DecayStopPoint() const { return FDecayStopPoint; }
    bool NeedsCustomCompensation() const { return FNeedsCustomCompensation; }
    double CustomCompensationGain() const { return FCustomCompensationGain; }
    double CustomCompensationExponent() const { return FCustomCompensationExponent; }
    bool NeedsImpedanceCorrection() const { return FNeedsImpedanceCorrection; }
    std::int32_t ResetHPFilterIndex() const { return FResetHPFilterIndex; }
    std::int32_t DecayDelayTime() const { return FDecayDelayTime; } // ms

private:
    double FInputVoltage = 0;
    double FExpectedFrequency = 0;
    double FMeasuredFrequency = 0;
    double FMaxError = 0;
    double FNoiseFloorSpecificationTypical = 0;
    double FTimeAccuracySpecificationTypical = 0;
    double FAIRangeSpecification = 0;
    double FAbsoluteAIErrorSpecification = 0;
    double FRelativeAIErrorSpecification = 0;
    double FDecayStartPoint = 0;
    double FDecayStopPoint = 0;
    bool FNeedsCustomCompensation = false;
    double FCustomCompensationGain = 1.0;
    double FCustomCompensationExponent = 0;
    bool FNeedsImpedanceCorrection = false;
    std::int32_t FResetHPFilterIndex = -1; // -1: none
    std::int32_t FDecayDelayTime = 0;
};

// The high-pass test of a charge input.
class TChargeHPFilterTest : public THPFilterTest {
public:
    TChargeHPFilterTest() = default;

    // "Charge HP <f>Hz".
    QString PrepareFilterName() const override;
};

} // namespace velmora::procedure
