// The range test that owns one analog measurement group, with the builders and measurement entry
// points the module families call, and the standard analog input test that refuses set points its
// source must not output. Used on the procedure thread.
#pragma once

#include "procedure/AnalogMeasGroupUnit.h"
#include "procedure/SingleTestUnit.h"

#include <QString>

#include <cstdint>
#include <memory>
#include <vector>

namespace velmora::procedure {

class TAnalogMeasurementGroupTest : public TSRRangeTest {
public:
    TAnalogMeasurementGroupTest();
    ~TAnalogMeasurementGroupTest() override;

    // The range description, then "Adjustment factor differs from standard value!" when the kind
    // checks its adjustment gain and did not pass.
    QString GetDescription() const override;
    bool GetAdjustmentCheckSupported() const override;
    // Also marks the group as an adjustment group.
    void SetCalibrationStep(TCalibrationStep AValue) override;
    void IncreaseTolerance(double AFactor) override;
    void WriteXML(core::TXMLSetup& AXML, core::TVzNode* ANode) override;
    void WriteSpecsXML(core::TXMLSetup& AXML, core::TVzNode* ANode) override;

    // Raises when the source must not output the set point.
    virtual void CheckReferenceOutput(double AReference, const QString& AUnit) = 0;
    virtual void InitAITest(std::int32_t ARangeIdx, const QString& ARange, std::int32_t ASampleRate, double ARelErr,
                            double AAbsErr, double AReference, const QString& AUnit);
    virtual void InitAIACTest(std::int32_t ARangeIdx, const QString& ARange, std::int32_t ASampleRate, double ARelErr,
                              double AAbsErr, double AReference, double ATypicalValue, const QString& AUnit);
    // The larger of |AMinVal| and |AMaxVal| is checked.
    virtual void InitLinearityTest(std::int32_t ARangeIdx, const QString& ARange, std::int32_t ASampleRate,
                                   double ARelErr, double AAbsErr, double AMinVal, double AMaxVal, double AStep,
                                   const QString& AUnit);
    virtual void InitEmptyAITest(std::int32_t ARangeIdx, const QString& ARange, std::int32_t ASampleRate,
                                 double ARelErr, double AAbsErr, const QString& AUnit);
    // No set-point check.
    virtual void InitMEMSTest(std::int32_t ARangeIdx, const QString& ARange, std::int32_t ASampleRate, double ARelErr,
                              double AAbsErr, double AReference, TZeroMeasurement AZeroMeasType, const QString& AUnit);
    virtual void AddMeasurement(double AReference);
    virtual void AddMeasurements(const std::vector<double>& AReferences);
    // ISO 17025 runs judge with the guard band; otherwise a given uncertainty (> 0) is taken, else
    // the test's own uncertainty helper computes it.
    virtual void FinishMeasurement(std::int32_t AMeasIdx, double AMeasValue, double AUncertainty);
    virtual void FinishRatiometricMeasurement(std::int32_t AMeasIdx, double AMeasValue, double AUncertainty);

    // Checks AReference in AUnit, then adds the points -AReference and +AReference.
    void AddLowGainTestMeasurements(double AReference, const QString& AUnit);
    // Compensates the group with the internal short and finishes the test from the group.
    void CompensateOffset(double AInternalShortValue);
    void CompensateOffset(double AInternalShortValue, double ATypeAUncert,
                          instruments::TISO17025UncertaintyHelper& ATypeBUncertCalcHelper);
    void SetExpectedAdjustmentGain(float AGainMin, float AGainMax);

    TAnalogMeasGroup& MeasGroup() const { return *FMeasGroup; }

protected:
    // A point whose reading found no samples (count below 0) and gave no number.
    bool HasPointWithoutSamples() const override;

private:
    std::unique_ptr<TAnalogMeasGroup> FMeasGroup;
};

// The standard analog input test.
class TAITest : public TAnalogMeasurementGroupTest {
public:
    TAITest() = default;

    // In volts: more than 200 raises "More than 200 V on LV output is not allowed."; from the
    // thermocouple connector more than 0.3 raises "More than 300 mV on thermocouple output is not
    // allowed.". Other units are not checked.
    void CheckReferenceOutput(double AReference, const QString& AUnit) override;
    // Named "LinearityTest" in the files.
    void InitLinearityTest(std::int32_t ARangeIdx, const QString& ARange, std::int32_t ASampleRate, double ARelErr,
                           double AAbsErr, double AMinVal, double AMaxVal, double AStep,
                           const QString& AUnit) override;
    // In the analog input groups, with another analog input test: the same sample rate, short
    // type, number of points, group shape, first reference (within 1e-4) and multimeter reference,
    // both allowing shared steps.
    bool SharesSetupWith(const TSingleTest& AExample) const override;
    // The source outputs an AC signal; a DC test never shares the step of an AC test.
    virtual bool HasACStimulus() const { return false; }

    bool UseTHConnector = false; // the source is the thermocouple connector
    bool NeedsAdditionalCompensation = false;
    bool HasMultimeterReference = false; // the reference is read from the multimeter
    bool SkipInternalShort = false;
    bool AllowGroupTests = true; // false keeps the test out of shared steps
};

} // namespace velmora::procedure
