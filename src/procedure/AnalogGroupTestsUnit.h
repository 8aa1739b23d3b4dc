// The analog test kinds judged on a measurement group: high-voltage, sense and AC inputs (the AC
// result in dBuV), the polarization voltage check, a multimeter as unit under test, resistance,
// internal-shunt and sensor-interface currents, the analog output; and the range tests of the
// offset DAC, the noise floor with a resistor and the overload indication. Used on the procedure
// thread.
#pragma once

#include "instruments/generators/SignalGenerator.h"
#include "instruments/testboard/TestBoardConstsUnit.h"
#include "procedure/AnalogMeasGroupUnit.h"
#include "procedure/AnalogMeasurementGroupTestUnit.h"
#include "procedure/ModuleChannelUnit.h"
#include "procedure/SingleTestUnit.h"
#include "procedure/TestKindsUnit.h"

#include <QString>

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

namespace velmora::procedure {

// An analog input test on the high-voltage inputs.
class TAIHVTest : public TAITest {
public:
    TAIHVTest();

    // More than 1000 in any unit raises "More than 1000 V on HV output is not allowed.".
    void CheckReferenceOutput(double AReference, const QString& AUnit) override;
};

// The excitation sense input.
class TAISenseTest : public TAITest {
public:
    TAISenseTest();

    // In volts, more than 10 raises "More than 10V output is not expected.".
    void CheckReferenceOutput(double AReference, const QString& AUnit) override;
};

// An analog input measured with an AC signal. Stored in volts; a check run's result file shows the
// group in dBuV.
class TAIACTest : public TAITest {
public:
    TAIACTest();

    // The group test's description, then "Frequency: <Hz>" unless the frequency is 0.
    QString GetDescription() const override;
    // In a check run the group is written as DecibelGroup gives it; the test keeps its values.
    // Then Frequency.
    void WriteXML(core::TXMLSetup& AXML, core::TVzNode* ANode) override;
    void WriteSpecsXML(core::TXMLSetup& AXML, core::TVzNode* ANode) override;
    // What the analog input test asks, and both AC tests at the same frequency.
    bool HasACStimulus() const override { return true; }
    bool SharesSetupWith(const TSingleTest& AExample) const override;

    // A copy of the group in dBuV: unit "dBuV", relative error RelErrIndB; each point's reference,
    // measured and typical value in dB re 1 uV, its uncertainty 20 log10((R sqrt2 + U) / (R sqrt2))
    // with R its reference in volts.
    TAnalogMeasGroup DecibelGroup() const;

    std::int32_t Frequency = 0; // Hz
    double RelErrIndB = 0;
};

// The polarization voltage output, read as an AC value.
class TPolarizationVoltageCheckTest : public TAIACTest {
public:
    TPolarizationVoltageCheckTest();

    // Then AdjustFactor.
    void WriteXML(core::TXMLSetup& AXML, core::TVzNode* ANode) override;
    // In the excitation group: two polarization voltage checks at the same sample rate.
    bool SharesSetupWith(const TSingleTest& AExample) const override;

    double AdjustGain = 0;
};

// A multimeter that is itself the unit under test.
class TDMMAITest : public TAnalogMeasurementGroupTest {
public:
    TDMMAITest() = default;

    // In volts, more than 200 raises "More than 200 V on output is not allowed.".
    void CheckReferenceOutput(double AReference, const QString& AUnit) override;

    using TAnalogMeasurementGroupTest::InitAITest;
    // The set-point check, then a standard group of that reference and unit.
    void InitAITest(double ARelErr, double AAbsErr, double AReference, const QString& AUnit);
    // The points -AReference x ARangePercents and +AReference x ARangePercents, in this order.
    void AddDMMMeasurement(double AReference, double ARangePercents);
};

// The same on the high-voltage inputs.
class TDMMAIHVTest : public TDMMAITest {
public:
    TDMMAIHVTest();

    // More than 1000 in any unit raises "More than 1000 V on HV output is not allowed.".
    void CheckReferenceOutput(double AReference, const QString& AUnit) override;
};

// A resistance measured against the calibrator's resistance output. With the three-wire check the
// reference of each point is lowered by the lead compensation error before it is judged.
class TResistanceTest : public TAnalogMeasurementGroupTest {
public:
    using TImpendanceCompensationType = instruments::TSignalGenerator::TImpendanceCompensationType;

    TResistanceTest();

    // A negative value raises "Negative resistance is not allowed.".
    void CheckReferenceOutput(double AReference, const QString& AUnit) override;
    // The smaller of AMinVal and AMaxVal is checked.
    void InitLinearityTest(std::int32_t ARangeIdx, const QString& ARange, std::int32_t ASampleRate, double ARelErr,
                           double AAbsErr, double AMinVal, double AMaxVal, double AStep,
                           const QString& AUnit) override;
    // The point is judged with the helper's uncertainty; it keeps AUncertainty when that is above
    // 0, else CalculateUncertainty. The test is finished with the group.
    void FinishMeasurement(std::int32_t AMeasIdx, double AMeasValue, double AUncertainty) override;
    // Then ACExcitationEnabled when AC excitation is supported.
    void WriteXML(core::TXMLSetup& AXML, core::TVzNode* ANode) override;
    void WriteSpecsXML(core::TXMLSetup& AXML, core::TVzNode* ANode) override;
    // In the resistance group: two resistance tests at the same sample rate with the same points.
    bool SharesSetupWith(const TSingleTest& AExample) const override;

    virtual bool HasThreeWireCheck() const;
    // True: compensation error 9 ohm and the element "Resistance3WireCheck"; false: 0 and
    // "ResistanceTest".
    virtual TResistanceTest& WithThreeWireCheck(bool AValue);
    virtual bool HasImpendanceCompensationType() const;
    virtual TResistanceTest& WithImpendanceCompensationType(TImpendanceCompensationType AValue);
    virtual bool HasConnectionTypeIdx() const;
    virtual TResistanceTest& WithConnectionTypeIdx(std::int32_t AValue);
    virtual bool HasACExcitationEnabled() const;
    virtual TResistanceTest& WithACExcitationEnabled(bool AValue);
    virtual bool HasSupportsACExcitation() const;
    virtual TResistanceTest& WithSupportsACExcitation(bool AValue);

    // 0 in an adjustment group; the analog-input budget of the point with the improved
    // calculation, else the instruments' uncertainty.
    double CalculateUncertainty(std::int32_t AMeasIdx,
                                const instruments::TFactoryUncertaintyHelper& AUncertCalcHelper) const;

    bool ThreeWireCheck() const { return FThreeWireCheck; }
    TImpendanceCompensationType ImpendanceCompensationType() const { return FImpendanceCompensationType; }
    std::int32_t ConnectionTypeIdx() const { return FConnectionTypeIdx; }
    std::int32_t CompensationError() const { return FCompensationError; } // ohm
    bool SupportsACExcitation() const { return FSupportsACExcitation; }
    bool ACExcitationEnabled() const { return FACExcitationEnabled; }

private:
    bool FThreeWireCheck = false;
    TImpendanceCompensationType FImpendanceCompensationType = instruments::TSignalGenerator::ct4Wire;
    std::int32_t FConnectionTypeIdx = -1;
    std::int32_t FCompensationError = 0;
    bool FSupportsACExcitation = false;
    bool FACExcitationEnabled = false;
};

// The resistance measurement of an adjustment run.
class TResistanceAdjustTest : public TResistanceTest {
public:
    TResistanceAdjustTest();
};

// A current measured through the module's internal shunt, reported in milliamperes.
class TInternalShuntCurrentTest : public TAnalogMeasurementGroupTest {
public:
    TInternalShuntCurrentTest();

    // More than 200 in "mA" or 0.2 in "A" raises "More than 200 mA on low current output is not
    // allowed."; negative values are not compared.
    void CheckReferenceOutput(double AReference, const QString& AUnit) override;
    // The helper's uncertainty (AUncertainty is not used), in milliamperes; the test is finished
    // with the group.
    void FinishMeasurement(std::int32_t AMeasIdx, double AMeasValue, double AUncertainty) override;
    // In the analog input groups: two internal-shunt tests with the same range index, sample rate
    // and the same references.
    bool SharesSetupWith(const TSingleTest& AExample) const override;

    // The range-test values and an empty group.
    void InitInternalShuntTest(std::int32_t ARangeIdx, const QString& ARange, std::int32_t ASampleRate,
                               double ARelErr, double AAbsErr, const QString& AUnit);
};

// The DC current of a sensor-interface adapter, measured with NumberOfTurns turns of the wire
// through the adapter's current sensor.
class TKVIDCCurrentTest : public TAnalogMeasurementGroupTest {
public:
    TKVIDCCurrentTest();

    // Fewer than one turn raises "Number of turns less than 1 is not allowed."; more than 20
    // raises "More than 20 A on current output is not allowed.".
    void CheckReferenceOutput(double AReference, const QString& AUnit) override;
    // The group test's description, then "turns: <n>" for more than one turn.
    QString GetDescription() const override;
    // Then attribute Range, RangeIdx 0, NumberOfTurns and attribute DescriptionColName "Frequency".
    void WriteXML(core::TXMLSetup& AXML, core::TVzNode* ANode) override;
    void WriteSpecsXML(core::TXMLSetup& AXML, core::TVzNode* ANode) override;

    // An empty group at the test's range and sample rate.
    TKVIDCCurrentTest& InitKVIDCCurrentTest(double ARelErr, double AAbsErr, std::int32_t ATurns, const QString& AUnit);
    // The current per turn is checked, then the linearity group from AMinA to AMaxA checks the
    // larger end value itself.
    TKVIDCCurrentTest& InitKVIDCCurrentLinearityTest(double ARelErr, double AAbsErr, double AMinA, double AMaxA,
                                                     double AStepA, std::int32_t ATurns, const QString& AUnit);
    bool NeedsWarmup() const { return WarmupSeconds > 0; }

    std::int32_t WarmupSeconds = 0;
    std::int32_t NumberOfTurns = 1;

protected:
    // Refuses fewer than one turn, then stores the turns.
    void SetKVITurns(std::int32_t ATurns);
    void WriteKVIElements(core::TXMLSetup& AXML, core::TVzNode* ANode);
};

// The AC current of a sensor-interface adapter at a frequency.
class TKVIACCurrentTest : public TKVIDCCurrentTest {
public:
    TKVIACCurrentTest() = default;

    // Then RangeIdx 1, attribute and element Frequency.
    void WriteXML(core::TXMLSetup& AXML, core::TVzNode* ANode) override;
    void WriteSpecsXML(core::TXMLSetup& AXML, core::TVzNode* ANode) override;

    // Frequency and the range name "<frequency, one decimal> Hz", then as the DC forms.
    TKVIACCurrentTest& InitKVIACCurrentTest(double ARelErr, double AAbsErr, double AFreq, std::int32_t ATurns,
                                            const QString& AUnit);
    TKVIACCurrentTest& InitKVIACCurrentLinearityTest(double ARelErr, double AAbsErr, double AFreq, double AMinA,
                                                     double AMaxA, double AStepA, std::int32_t ATurns,
                                                     const QString& AUnit);

    double Frequency = 0; // Hz
    bool LoadCompensation = false;

private:
    void SetKVIFrequency(double AFreq);
    void WriteKVIACElements(core::TXMLSetup& AXML, core::TVzNode* ANode);
};

// An analog output, read by the multimeter; it owns its group without being a group test.
class TAOTest : public TSingleTest {
public:
    TAOTest();
    ~TAOTest() override;

    // "SR: <rate>", then "Adjustment factor differs from standard value!" when the gain is checked
    // and the test did not pass.
    QString GetDescription() const override;
    bool GetAdjustmentCheckSupported() const override;
    void IncreaseTolerance(double AFactor) override;
    // The base elements, attribute Samplerate, the group.
    void WriteXML(core::TXMLSetup& AXML, core::TVzNode* ANode) override;
    void WriteSpecsXML(core::TXMLSetup& AXML, core::TVzNode* ANode) override;

    // A standard group in volts.
    void InitAOTest(std::int32_t ASampleRate, double ARelErr, double AAbsErr, double AReference);
    // The test is finished with the group.
    void FinishAOTest(std::int32_t AMeasIdx, double AMeasValue, double AUncertainty);

    TAnalogMeasGroup& MeasGroup() const { return *FMeasGroup; }

    instruments::TTestBoardMode TestBoardMode = instruments::tbmAO;
    std::int32_t Samplerate = 0;

private:
    std::unique_ptr<TAnalogMeasGroup> FMeasGroup;
};

// The gain of the offset DAC from its output voltage at two codes.
class TDACOffsetTest : public TSRRangeTest {
public:
    struct TDACOffsetMeasurement {
        std::uint16_t RAWDAC = 0; // the DAC code
        double Output = 0;        // V
    };

    TDACOffsetTest();

    // The range-test elements, Factor, then one DACMeasurement per record.
    void WriteXML(core::TXMLSetup& AXML, core::TVzNode* ANode) override;
    // In the analog input groups: two DAC offset tests at the same sample rate.
    bool SharesSetupWith(const TSingleTest& AExample) const override;

    TDACOffsetTest& InitDACOffsetTest(std::int32_t ARangeIdx, const QString& ARange, double ARangeMax,
                                      std::int32_t ASampleRate, std::int32_t AMinRawDACValue,
                                      std::int32_t AMaxRawDACValue);
    // AMeasIdx 0 or 1; any other raises core::ERangeError and stores nothing.
    void FinishDACOffsetTest(std::int32_t AMeasIdx, double AMeasValue);
    // (code1 - code0) / (U1 - U0) / 2^15 x RangeMax in single precision; 1 when it cannot be
    // calculated.
    float CalculateGain() const;

    double RangeMax = 0;
    std::array<TDACOffsetMeasurement, 2> DACOffsetMeasurements{};
};

// The noise floor with a resistor terminating the input.
class TNoiseFloorResistanceTest : public TNoiseFloorTest {
public:
    TNoiseFloorResistanceTest() = default;

    // Then FRangeMax and FReference.
    void WriteXML(core::TXMLSetup& AXML, core::TVzNode* ANode) override;

    double Reference = 0;
};

// Whether the overload flag rises exactly at the input voltages where it should.
class TOverloadIndicationTest : public TSRRangeTest {
public:
    TOverloadIndicationTest();

    // "Overload indication failed" on a fail.
    QString GetDetailString() const override;
    // The range-test elements, then one OVLPoint per point.
    void WriteXML(core::TXMLSetup& AXML, core::TVzNode* ANode) override;
    // In the analog input groups: CompareTest with another overload test.
    bool SharesSetupWith(const TSingleTest& AExample) const override;

    void AddPoint(double AVoltage, bool AShouldOverload);
    // Every point detected what it expected (true for no points).
    bool GetOverloadIndicationResult() const;
    // The same number of points, pairwise at the same voltage with the same expectation.
    bool CompareTest(const TOverloadIndicationTest& ATest) const;

    std::vector<TOverloadIndicationPoint>& Points() { return FPoints; }
    const std::vector<TOverloadIndicationPoint>& Points() const { return FPoints; }

private:
    std::vector<TOverloadIndicationPoint> FPoints;
};

} // namespace velmora::procedure
