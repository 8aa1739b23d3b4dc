// The measurement group of an analog test: the set points with their measured values,
// uncertainties, percent of tolerance and verdicts, and what is calculated on the whole group
// (gain and offset for adjustment, offset compensation with the internal short, MEMS offsets, the
// ISO 17025 uncertainty pass, the worst percent of tolerance). Used on the procedure thread only.
#pragma once

#include "procedure/SingleTestUnit.h"

#include <QString>

#include <cstdint>
#include <vector>

namespace velmora::instruments {
class TFactoryUncertaintyHelper;
class TISO17025UncertaintyHelper;
} // namespace velmora::instruments

namespace velmora::procedure {

enum TZeroMeasurement : std::uint8_t { zmIncludeZero, zmSkipZero, zmZeroOnly };

struct TASingleMeasurement {
    double Reference = 0;         // set point, in the group's unit
    double Uncertainty = 0;       // expanded uncertainty of the point
    double TypeAUncertainty = 0;  // filled by the family before the point is finished
    double MeasuredValue = 0;     // after offset compensation when that was applied
    double PercOfTolerance = 0;
    TTestResult Pass = trNone;    // trPass or trFail once finished
    double TypicalValue = 0;      // expected value in place of the reference (AC tests)
    double RawMeasuredValue = 0;  // before offset compensation
    std::int32_t SamplesCount = 0;
};

class TAnalogMeasGroup {
public:
    TAnalogMeasGroup();
    virtual ~TAnalogMeasGroup();
    // A copy holds the same points, shape and state (a test may write a converted copy).
    TAnalogMeasGroup(const TAnalogMeasGroup&) = default;
    TAnalogMeasGroup& operator=(const TAnalogMeasGroup&) = default;

    // Points +AReference, -AReference, 0.
    void InitStandardMeasGroup(double ARelErr, double AAbsErr, double AReference, const QString& AUnit);
    void InitMEMSMeasGroup(double ARelErr, double AAbsErr, double AReference, TZeroMeasurement AZeroMeasType,
                           const QString& AUnit);
    // Round((AMaxVal - AMinVal) / AStep) + 1 points from AMinVal on, each AStep above the previous.
    void InitLinearityGroup(double ARelErr, double AAbsErr, double AMinVal, double AMaxVal, double AStep,
                            const QString& AUnit);
    void InitEmptyMeasGroup(double ARelErr, double AAbsErr, const QString& AUnit);
    // Standard groups only: 0.9, 0.1 and 0.5 times the supply AReference.
    void ReInitRatiometricMeasGroup(double AReference);
    void AddMeasurement(double AReference);
    void AddMeasurement(double AReference, double ATypicalValue);
    // The group is then judged by its gain within the window.
    void SetExpectedAdjustmentGain(float AGainMin, float AGainMax);

    // A point outside the group raises core::ERangeError.
    void FinishMeasurement(std::int32_t AMeasIdx, double AMeasured,
                           const instruments::TFactoryUncertaintyHelper& AUncertCalcHelper);
    void FinishMeasurement(std::int32_t AMeasIdx, double AMeasValue, double AUncertainty);
    // The tolerance narrowed by the point's uncertainty (guard band).
    void FinishISO17025CalMeasurement(std::int32_t AMeasIdx, double AMeasValue, double AUncertainty);
    // The reference becomes Round(reference - supply / 2), which is then the expected value.
    void FinishRatiometricMeasurement(std::int32_t AMeasIdx, double AMeasValue, double AUncertainty);

    // Every point has a verdict (true for an empty group).
    bool GroupFinished() const;
    double MaxPercOfTolerance() const;
    // Once, on a finished group; false otherwise.
    bool CompensateOffset(double AMeasured);
    bool CompensateOffset(double AMeasured, double ARepeatabilityUncertainty);
    // 0 in adjustment groups.
    double CalculateUncertainty(std::int32_t AMeasIdx, const instruments::TFactoryUncertaintyHelper& AUncertCalcHelper) const;
    // The ISO 17025 pass, once, on a finished group; false otherwise.
    bool CalculateUncertainty(instruments::TISO17025UncertaintyHelper& AUncertCalcHelper);

    // Reference change per measured change; 1 when it cannot be calculated.
    double CalculateGain(bool AIgnoreZeroMeas) const;
    // In thousandths of the group unit; 0 when it cannot be calculated.
    double CalculateOffset() const;
    double CalculateRTD_HSOffset(std::int32_t ARangeIdx) const;
    double GetMemsOffsetScaling(float ARangeMax, std::int32_t ABits) const;
    double CalculateMemsOffset(float ARangeMax, std::int32_t ABits) const;
    double ApproximateMemsOffset(double AOriginalOffset, double ACorrection, float ARangeMax, std::int32_t ABits) const;

    virtual void WriteXML(core::TXMLSetup& AXML, core::TVzNode* ANode);
    virtual void WriteSpecsXML(core::TXMLSetup& AXML, core::TVzNode* ANode);

    // The point with the smallest absolute reference (the first among equals); -1 for none.
    std::int32_t ZeroPointIndex() const;
    std::int32_t NumOfMeasurements() const { return static_cast<std::int32_t>(SingleMeasurements.size()); }

    double OffsetCompensation() const { return FOffsetCompensation; }
    bool Compensated() const { return FCompensated; }
    bool IsStandardGroup() const { return FStandardGroup; }
    bool HasTypicalValues() const { return FHasTypicalValues; }
    bool UncertaintyCalculated() const { return FUncertaintyCalculated; }
    double ShortMeasured() const { return FShortMeasured; }
    double ShortRepeatability() const { return FShortRepeatability; }

    QString AUnit;
    double RelErr = 0; // percent of the expected value
    double AbsErr = 0; // in the group's unit
    std::vector<TASingleMeasurement> SingleMeasurements;
    double Reference = 0;
    bool IsAdjustment = false;
    bool DoAdjustmentGainCheck = false;
    float ExpectedAdjustmentGainMin = 0;
    float ExpectedAdjustmentGainMax = 0;
    bool HasDACOffset = false;

private:
    // Every change of the number of points clears all verdicts.
    void SetNumOfMeasurements(std::size_t ACount);
    TASingleMeasurement& PointAt(std::int32_t AMeasIdx);
    double ExpectedValue(const TASingleMeasurement& APoint) const;
    static void JudgeAnalogPoint(TASingleMeasurement& APoint);
    void FinishPoint(std::int32_t AMeasIdx, double AMeasValue, double AUncertainty, bool AWithUncertainty);

    double FOffsetCompensation = 0;
    bool FCompensated = false;
    bool FStandardGroup = false;
    bool FHasTypicalValues = false;
    bool FUncertaintyCalculated = false;
    double FShortMeasured = 0;
    double FShortRepeatability = 0;
};

} // namespace velmora::procedure
