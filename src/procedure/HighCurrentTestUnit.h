// The high-current test kind: direct currents of up to 1000 A driven through an H-bridge, the true
// current read from the station's reference transducer, the unit under test's reading judged
// against it point by point, and the gain and offset of the current path for an adjustment. Used
// by the high-current network devices and the current clamps, on the procedure thread only.
#pragma once

#include "procedure/SingleTestUnit.h"

#include <QString>

#include <cstdint>
#include <memory>
#include <vector>

namespace velmora::procedure {

enum TElectricalPolarity : std::uint8_t { epPositive, epNegative };

struct THighCurrentMeasurement {
    double VoltageReference = 0;   // V read from the reference transducer
    double CurrentReference = 0;   // the true current computed from VoltageReference
    double SetCurrentReference = 0; // the nominal current of the point
    double MeasuredValue = 0;      // the current the unit under test indicates
    double TypeAUncertainty = 0;
    double Uncertainty = 0;
    double PercOfTolerance = 0;
    TTestResult Pass = trNone;
    TElectricalPolarity Polarity = epPositive;
    bool IsZeroMeasurement = false;
    double VoltageReferenceAtStart = 0;
    double VoltageReferenceAtEnd = 0;
    double CurrentReferenceAtStart = 0;
    double CurrentReferenceAtEnd = 0;
};

class THighCurrentMeasurementGroup {
public:
    THighCurrentMeasurementGroup() = default;
    virtual ~THighCurrentMeasurementGroup() = default;

    // Four points at AReference: +0, +I, -0, -I.
    void InitStandardMeasGroup(double ARelErr, double AAbsErr, double AReference, const QString& AMeasUnit);
    void InitEmptyMeasGroup(double ARelErr, double AAbsErr, const QString& AMeasUnit);
    void AddMeasurement(double AReference, TElectricalPolarity APolarity, bool AIsZeroMeasurement);
    // The group is then judged by its gain within the window.
    void SetExpectedAdjustmentGain(float AGainMin, float AGainMax);

    // The reading and the transducer voltage of point AMeasIdx; an index outside the list raises
    // core::ERangeError. The true current comes from the registered high-current set's reference
    // transducer.
    virtual void FinishMeasurement(std::int32_t AMeasIdx, double AMeasuredVoltage, double AReferenceVoltage,
                                   double AUncertainty);
    // A reading taken as a voltage across the shunt of a current-transducer adapter: the current is
    // voltage / shunt x ratio (0 without a shunt); the transducer voltage at the end is not used.
    virtual void FinishMeasurement(std::int32_t AMeasIdx, double AMeasuredVoltage, double AReferenceVoltageAtStart,
                                   double AReferenceVoltageAtEnd, double AShunt, double AConversionRatio,
                                   double AUncertainty);

    // Zero points always; others when the true current lies within 10 of the set current.
    bool IsCurrentReferenceValid(std::int32_t AMeasIdx) const;
    // Every point judged (true for no points).
    bool GroupFinished() const;
    bool GroupPassed() const;
    // (ref(+) - ref(-)) / (meas(+) - meas(-)) of the last current points of each polarity; 0 when
    // a point is missing or the quotient is not finite.
    double CalculateGain() const;
    // -(zero(+) + zero(-)) / 2 of the last zero points of each polarity; 0 when one is missing.
    double CalculateOffset() const;
    // The gain within the window when the gain check is on; otherwise the worst point, negative
    // zero points left out.
    double MaxPercOfTolerance() const;
    THighCurrentMeasurement GetSingleMeasurement(std::int32_t AIndex) const;
    std::int32_t NumOfMeasurements() const { return static_cast<std::int32_t>(FSingleMeasurements.size()); }

    void WriteXML(core::TXMLSetup& AXML, core::TVzNode* ANode) const;
    void WriteSpecsXML(core::TXMLSetup& AXML, core::TVzNode* ANode) const;

    // (V - transducer offset) / shunt x ratio of the registered set's transducer; 0 without a shunt.
    static double ReferenceCurrentFromVoltage(double AVoltageReference);

    const QString& AUnit() const { return FUnit; }
    double RelErr() const { return FRelErr; }
    void SetRelErr(double AValue) { FRelErr = AValue; }
    double AbsErr() const { return FAbsErr; }
    void SetAbsErr(double AValue) { FAbsErr = AValue; }
    const std::vector<THighCurrentMeasurement>& SingleMeasurements() const { return FSingleMeasurements; }
    bool DoAdjustmentGainCheck() const { return FDoAdjustmentGainCheck; }
    float ExpectedAdjustmentGainMin() const { return FExpectedAdjustmentGainMin; }
    float ExpectedAdjustmentGainMax() const { return FExpectedAdjustmentGainMax; }

private:
    THighCurrentMeasurement& PointAt(std::int32_t AMeasIdx);
    void JudgePoint(std::int32_t AMeasIdx);

    QString FUnit;
    double FRelErr = 0;
    double FAbsErr = 0;
    bool FUncertaintyCalculated = false;
    std::vector<THighCurrentMeasurement> FSingleMeasurements;
    bool FIsAdjustment = false;
    bool FDoAdjustmentGainCheck = false;
    float FExpectedAdjustmentGainMin = 0;
    float FExpectedAdjustmentGainMax = 0;
};

// The test step: a range test of group tgHC named "HighCurrentTest" that owns one group.
class THighCurrentMeasurementGroupTest : public TSRRangeTest {
public:
    THighCurrentMeasurementGroupTest();
    ~THighCurrentMeasurementGroupTest() override;

    // The range description, then "Adjustment factor differs from standard value!" when the gain
    // is checked and the test did not pass.
    QString GetDescription() const override;
    bool GetAdjustmentCheckSupported() const override;
    void WriteXML(core::TXMLSetup& AXML, core::TVzNode* ANode) override;
    void WriteSpecsXML(core::TXMLSetup& AXML, core::TVzNode* ANode) override;
    void IncreaseTolerance(double AFactor) override;

    // Raises when the source must not drive AReference in AUnit.
    virtual void CheckReference(double AReference, const QString& AUnit) = 0;
    virtual void AddMeasurement(double AReference, TElectricalPolarity APolarity, bool AIsZeroMeasurement);
    virtual void FinishMeasurement(std::int32_t AMeasIdx, double AMeasuredCurrent, double AMeasuredVoltage,
                                   double AUncertainty);
    virtual void FinishMeasurement(std::int32_t AMeasIdx, double AMeasuredVoltage, double AReferenceVoltageAtStart,
                                   double AReferenceVoltageAtEnd, double AShunt, double AConversionRatio,
                                   double AUncertainty);

    // The check list +0, +I, -0, -I, -0 at sample rate 0.
    void InitHCTest(std::int32_t ARangeIdx, const QString& ARange, double ARelErr, double AAbsErr, double AReference,
                    const QString& AUnit);
    // The same at ASampleRate; an adjustment (AIsCheck false) leaves out the last negative zero.
    void InitHCTest(std::int32_t ARangeIdx, const QString& ARange, std::int32_t ASampleRate, double ARelErr,
                    double AAbsErr, double AReference, bool AIsCheck, const QString& AUnit);
    void SetExpectedAdjustmentGain(float AGainMin, float AGainMax);

    THighCurrentMeasurementGroup& MeasurementGroup() const { return *FMeasurementGroup; }

private:
    std::unique_ptr<THighCurrentMeasurementGroup> FMeasurementGroup;
};

// The DC test of a high-current device: at most 1000 A. The test says which instruments of the
// high-current set its run uses; the stored settings of the set are never changed by it.
class THighCurrentDCTest : public THighCurrentMeasurementGroupTest {
public:
    THighCurrentDCTest();

    // Unit "A" (case and blanks ignored) above 1000 raises "More than 1000 A is not allowed.".
    void CheckReference(double AReference, const QString& AUnit) override;
    // A DC run uses neither the AC current source nor the unit's multimeter.
    virtual void DisableUnusedInstruments();

    bool UsesACCurrentSource() const { return FUsesACCurrentSource; }
    bool UsesUUTMultimeter() const { return FUsesUUTMultimeter; }

protected:
    bool FUsesACCurrentSource = true;
    bool FUsesUUTMultimeter = true;
};

// The DC test of a current clamp, possibly read through a current-transducer adapter (its ratio
// and shunt set by the clamp test device). The clamp is read by the unit's multimeter.
class TCurrentClampDCTest : public THighCurrentDCTest {
public:
    TCurrentClampDCTest();

    void DisableUnusedInstruments() override;

    bool HasNOLVO() const { return FHasNOLVO; }
    void SetHasNOLVO(bool AValue) { FHasNOLVO = AValue; }
    double NOLVOTransducerConversionRatio() const { return FNOLVOTransducerConversionRatio; }
    void SetNOLVOTransducerConversionRatio(double AValue) { FNOLVOTransducerConversionRatio = AValue; }
    double NOLVOShuntResistance() const { return FNOLVOShuntResistance; }
    void SetNOLVOShuntResistance(double AValue) { FNOLVOShuntResistance = AValue; }

private:
    bool FHasNOLVO = false;
    double FNOLVOTransducerConversionRatio = 0;
    double FNOLVOShuntResistance = 0;
};

} // namespace velmora::procedure
