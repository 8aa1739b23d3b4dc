// Shapes, point verdicts and whole-group calculations of the analog measurement group.
#include "procedure/AnalogMeasGroupUnit.h"

#include "core/options/CalOptionsUnit.h"
#include "core/runtime/Exception.h"
#include "core/runtime/SysUtils.h"
#include "core/xml/XMLSetupUnit.h"
#include "instruments/uncertainty/FactoryUncertaintyHelper.h"
#include "instruments/uncertainty/ISO17025UncertaintyHelper.h"
#include "instruments/uncertainty/Measurement.h"

#include <cmath>
#include <exception>
#include <limits>

namespace velmora::procedure {

// Holds the points of one analog measurement, turns each reading into a verdict and derives gain
// and offset corrections from the whole set. An Init method sets the limits, unit and references;
// the Finish methods then store readings by index and judge them. Changing the number of points
// clears the verdicts, so the shape must be complete before measuring starts. Once every point has
// a verdict, offset compensation and then the ISO 17025 uncertainty pass rewrite and rejudge the
// points, each guarded by a flag against a second run. Gain and offset are not stored but
// calculated from the current readings when asked for.
TAnalogMeasGroup::TAnalogMeasGroup() : SingleMeasurements(3) {}

TAnalogMeasGroup::~TAnalogMeasGroup() = default;

// Points that survive the resize keep their references and readings, but all verdicts are cleared,
// so a group with points counts as unfinished again.
void TAnalogMeasGroup::SetNumOfMeasurements(std::size_t ACount)
{
    SingleMeasurements.resize(ACount);
    for (TASingleMeasurement& point : SingleMeasurements)
        point.Pass = trNone;
}

// Raises ERangeError for a negative or too large index. The check is made on the signed value,
// before the cast could turn -1 into a huge index.
TASingleMeasurement& TAnalogMeasGroup::PointAt(std::int32_t AMeasIdx)
{
    if (AMeasIdx < 0 || AMeasIdx >= NumOfMeasurements())
        throw core::ERangeError(QStringLiteral("Range check error"));
    return SingleMeasurements[static_cast<std::size_t>(AMeasIdx)];
}

// The order matters: CalculateGain takes points 0 and 1 as the two ends of a standard group, and
// the XML order relies on the same positions.
void TAnalogMeasGroup::InitStandardMeasGroup(double ARelErr, double AAbsErr, double AReference, const QString& AUnit)
{
    this->AUnit = AUnit;
    RelErr = ARelErr;
    AbsErr = AAbsErr;
    Reference = AReference;
    FStandardGroup = true;
    SetNumOfMeasurements(3);
    SingleMeasurements[0].Reference = AReference;
    SingleMeasurements[1].Reference = -AReference;
    SingleMeasurements[2].Reference = 0;
}

// Not a standard group, so the gain comes from neighbouring points and the XML keeps the stored
// order. When both polarities are measured they must stay at indices 0 and 1, because
// CalculateMemsOffset takes the middle between those two.
void TAnalogMeasGroup::InitMEMSMeasGroup(double ARelErr, double AAbsErr, double AReference,
                                         TZeroMeasurement AZeroMeasType, const QString& AUnit)
{
    this->AUnit = AUnit;
    RelErr = ARelErr;
    AbsErr = AAbsErr;
    Reference = AReference;
    FStandardGroup = false;
    switch (AZeroMeasType) {
    case zmSkipZero:
        SetNumOfMeasurements(2);
        SingleMeasurements[0].Reference = AReference;
        SingleMeasurements[1].Reference = -AReference;
        break;
    case zmZeroOnly:
        SetNumOfMeasurements(1);
        SingleMeasurements[0].Reference = 0;
        break;
    case zmIncludeZero:
        SetNumOfMeasurements(3);
        SingleMeasurements[0].Reference = AReference;
        SingleMeasurements[1].Reference = -AReference;
        SingleMeasurements[2].Reference = 0;
        break;
    }
}

void TAnalogMeasGroup::InitLinearityGroup(double ARelErr, double AAbsErr, double AMinVal, double AMaxVal,
                                          double AStep, const QString& AUnit)
{
    this->AUnit = AUnit;
    RelErr = ARelErr;
    AbsErr = AAbsErr;
    Reference = 0;
    FStandardGroup = false;
    // Rounding keeps a quotient such as 3.9999999 from losing the last point. From -10 to 10 in
    // steps of 5 the quotient is 4, which gives 5 points: -10, -5, 0, 5, 10. A negative count,
    // from a step that points away from AMaxVal, gives an empty group.
    const std::int64_t count = core::Round((AMaxVal - AMinVal) / AStep) + 1;
    SetNumOfMeasurements(count > 0 ? static_cast<std::size_t>(count) : 0);
    // The references are summed up step by step, so one meant to be 0 may carry a tiny rounding
    // residue. The calculations therefore accept up to 1e-12 as zero instead of comparing exactly.
    double reference = AMinVal;
    for (TASingleMeasurement& point : SingleMeasurements) {
        point.Reference = reference;
        reference += AStep;
    }
}

// Starting point for groups filled through AddMeasurement. With no points yet, GroupFinished
// already answers true, so points have to be added before that answer means anything.
void TAnalogMeasGroup::InitEmptyMeasGroup(double ARelErr, double AAbsErr, const QString& AUnit)
{
    this->AUnit = AUnit;
    RelErr = ARelErr;
    AbsErr = AAbsErr;
    FStandardGroup = false;
    SetNumOfMeasurements(0);
}

// Sets the points to 90, 10 and 50 percent of the supply reference; for 5 these are 4.5, 0.5 and
// 2.5. FinishRatiometricMeasurement later takes off half the reference, which turns them into 2,
// -2 and 0. Other groups are left alone, since only a standard group is known to have these three
// points.
void TAnalogMeasGroup::ReInitRatiometricMeasGroup(double AReference)
{
    if (!FStandardGroup)
        return;
    Reference = AReference;
    SingleMeasurements[0].Reference = 0.9 * AReference;
    SingleMeasurements[1].Reference = 0.1 * AReference;
    SingleMeasurements[2].Reference = 0.5 * AReference;
}

// Growing the group clears the verdicts of the points already there, so add all points before
// finishing the first. A standard group stays marked as standard.
void TAnalogMeasGroup::AddMeasurement(double AReference)
{
    SetNumOfMeasurements(SingleMeasurements.size() + 1);
    SingleMeasurements.back().Reference = AReference;
}

void TAnalogMeasGroup::AddMeasurement(double AReference, double ATypicalValue)
{
    SetNumOfMeasurements(SingleMeasurements.size() + 1);
    SingleMeasurements.back().Reference = AReference;
    SingleMeasurements.back().TypicalValue = ATypicalValue;
    // The flag holds for the whole group: from here on ExpectedValue answers TypicalValue for
    // every point, also for those added without one.
    FHasTypicalValues = true;
}

// Moves the judgement from the single points to the gain: points finished afterwards get 0 percent
// and pass, and MaxPercOfTolerance rates the calculated gain against these two limits instead.
void TAnalogMeasGroup::SetExpectedAdjustmentGain(float AGainMin, float AGainMax)
{
    DoAdjustmentGainCheck = true;
    ExpectedAdjustmentGainMin = AGainMin;
    ExpectedAdjustmentGainMax = AGainMax;
}

double TAnalogMeasGroup::ExpectedValue(const TASingleMeasurement& APoint) const
{
    return FHasTypicalValues ? APoint.TypicalValue : APoint.Reference;
}

// The limit is exclusive and the sign does not count: 99.9 and -99.9 pass, exactly 100 fails.
void TAnalogMeasGroup::JudgeAnalogPoint(TASingleMeasurement& APoint)
{
    // NaN fails the comparison.
    APoint.Pass = std::fabs(APoint.PercOfTolerance) < 100 ? trPass : trFail;
}

void TAnalogMeasGroup::FinishMeasurement(std::int32_t AMeasIdx, double AMeasured,
                                         const instruments::TFactoryUncertaintyHelper& AUncertCalcHelper)
{
    // Checks the index up front, because CalculateUncertainty answers 0 for an adjustment group
    // without looking at it.
    PointAt(AMeasIdx);
    FinishMeasurement(AMeasIdx, AMeasured, CalculateUncertainty(AMeasIdx, AUncertCalcHelper));
}

void TAnalogMeasGroup::FinishMeasurement(std::int32_t AMeasIdx, double AMeasValue, double AUncertainty)
{
    FinishPoint(AMeasIdx, AMeasValue, AUncertainty, false);
}

void TAnalogMeasGroup::FinishISO17025CalMeasurement(std::int32_t AMeasIdx, double AMeasValue, double AUncertainty)
{
    FinishPoint(AMeasIdx, AMeasValue, AUncertainty, true);
}

// The ISO 17025 judgement widens the tolerance by the point's uncertainty; the plain one does not.
void TAnalogMeasGroup::FinishPoint(std::int32_t AMeasIdx, double AMeasValue, double AUncertainty,
                                   bool AWithUncertainty)
{
    // Raises on a bad index before anything is stored.
    TASingleMeasurement& point = PointAt(AMeasIdx);
    point.MeasuredValue = AMeasValue;
    point.Uncertainty = AUncertainty;
    if (DoAdjustmentGainCheck)
        point.PercOfTolerance = 0.0;
    else if (AWithUncertainty)
        point.PercOfTolerance = instruments::TPercentOfToleranceHelper::PercOfErrorFromAbsRel(
            AMeasValue, ExpectedValue(point), AbsErr, RelErr, AUncertainty);
    else
        point.PercOfTolerance = instruments::TPercentOfToleranceHelper::PercOfErrorFromAbsRel(
            AMeasValue, ExpectedValue(point), AbsErr, RelErr);
    JudgeAnalogPoint(point);
}

void TAnalogMeasGroup::FinishRatiometricMeasurement(std::int32_t AMeasIdx, double AMeasValue, double AUncertainty)
{
    TASingleMeasurement& point = PointAt(AMeasIdx);
    point.MeasuredValue = AMeasValue;
    point.Uncertainty = AUncertainty;
    // Moves the reference from the supply scale to one centred on zero: with Reference 5, a point
    // at 4.5 becomes 2. The result replaces the stored reference, so a second call for the same
    // point would shift it again; run ReInitRatiometricMeasGroup before measuring anew. The
    // judgement uses this new reference and never the typical value.
    point.Reference = static_cast<double>(core::Round(point.Reference - Reference / 2));
    point.PercOfTolerance = DoAdjustmentGainCheck
                                ? 0.0
                                : instruments::TPercentOfToleranceHelper::PercOfErrorFromAbsRel(AMeasValue, point.Reference,
                                                                                   AbsErr, RelErr);
    JudgeAnalogPoint(point);
}

// A failed point counts as finished too; only a missing verdict holds the group back. An empty
// group is finished.
bool TAnalogMeasGroup::GroupFinished() const
{
    for (const TASingleMeasurement& point : SingleMeasurements)
        if (point.Pass == trNone)
            return false;
    return true;
}

// With the gain check on, the percentage tells where the calculated gain lies between the expected
// limits, as the points themselves carry 0. Otherwise the largest point percentage is taken,
// starting from 0, which is also the answer for an empty group.
double TAnalogMeasGroup::MaxPercOfTolerance() const
{
    if (DoAdjustmentGainCheck)
        return instruments::TPercentOfToleranceHelper::PercOfErrorFromMinMax(CalculateGain(false), ExpectedAdjustmentGainMin,
                                                                ExpectedAdjustmentGainMax);
    double result = 0;
    for (const TASingleMeasurement& point : SingleMeasurements)
        if (point.PercOfTolerance > result)
            result = point.PercOfTolerance;
    return result;
}

// Shifts all readings by one amount so that the point nearest zero then reads AMeasured. If that
// point read 0.002 and AMeasured is 0.0005, the shift is -0.0015 and a reading of 10.003 becomes
// 10.0015. Refused with false while a verdict is missing or after an earlier compensation, which
// would otherwise be applied twice.
bool TAnalogMeasGroup::CompensateOffset(double AMeasured)
{
    if (!GroupFinished() || FCompensated)
        return false;
    const std::int32_t zero = ZeroPointIndex();
    FShortMeasured = AMeasured;
    // NaN marks that no repeatability was given; CalculateUncertainty hands it on as the deviation
    // of the short measurement.
    FShortRepeatability = std::numeric_limits<double>::quiet_NaN();
    // Must be taken before the loop, which overwrites the zero point's reading along with the
    // others.
    FOffsetCompensation = zero >= 0 ? AMeasured - SingleMeasurements[static_cast<std::size_t>(zero)].MeasuredValue : AMeasured;
    for (std::int32_t i = 0; i < NumOfMeasurements(); ++i) {
        TASingleMeasurement& point = SingleMeasurements[static_cast<std::size_t>(i)];
        point.RawMeasuredValue = point.MeasuredValue;
        FinishMeasurement(i, point.MeasuredValue + FOffsetCompensation, point.Uncertainty);
    }
    FCompensated = true;
    return true;
}

// The same shift for the ISO 17025 path, keeping the repeatability for the uncertainty budget.
// Call it before CalculateUncertainty.
bool TAnalogMeasGroup::CompensateOffset(double AMeasured, double ARepeatabilityUncertainty)
{
    if (!GroupFinished() || FCompensated)
        return false;
    const std::int32_t zero = ZeroPointIndex();
    FShortMeasured = AMeasured;
    FShortRepeatability = ARepeatabilityUncertainty;
    FOffsetCompensation = zero >= 0 ? AMeasured - SingleMeasurements[static_cast<std::size_t>(zero)].MeasuredValue : AMeasured;
    for (std::int32_t i = 0; i < NumOfMeasurements(); ++i) {
        TASingleMeasurement& point = SingleMeasurements[static_cast<std::size_t>(i)];
        point.RawMeasuredValue = point.MeasuredValue;
        // The uncertainty is set to 0 until CalculateUncertainty fills it in. If that had already
        // run, its flag would block a second pass and the points would stay at 0.
        FinishISO17025CalMeasurement(i, point.MeasuredValue + FOffsetCompensation, 0);
    }
    FCompensated = true;
    return true;
}

// An adjustment group answers 0 before the index is checked. Otherwise the options decide between
// the uncertainty of the external devices alone and a budget built from the point's reference,
// type A uncertainty and sample count.
double TAnalogMeasGroup::CalculateUncertainty(std::int32_t AMeasIdx,
                                              const instruments::TFactoryUncertaintyHelper& AUncertCalcHelper) const
{
    if (IsAdjustment)
        return 0;
    if (AMeasIdx < 0 || AMeasIdx >= NumOfMeasurements())
        throw core::ERangeError(QStringLiteral("Range check error"));
    const TASingleMeasurement& point = SingleMeasurements[static_cast<std::size_t>(AMeasIdx)];
    if (!core::CalOptions().ImprovedUncertaintyCalculationEnabled())
        return AUncertCalcHelper.ExternalDevicesUncertainty();
    instruments::TMeasurement measurement(point.Reference);
    measurement.WithStandardDeviation(point.TypeAUncertainty).WithSamplesCount(point.SamplesCount);
    return AUncertCalcHelper.CalcAIUncertainty(measurement);
}

// Rejudges each point with its reading unchanged but the tolerance now widened by its own
// uncertainty, so a verdict can change here. Runs once, and only on a finished group; false means
// nothing was touched.
bool TAnalogMeasGroup::CalculateUncertainty(instruments::TISO17025UncertaintyHelper& AUncertCalcHelper)
{
    if (!GroupFinished() || FUncertaintyCalculated)
        return false;
    const std::int32_t zeroIdx = ZeroPointIndex();
    const TASingleMeasurement zero = zeroIdx >= 0 ? SingleMeasurements[static_cast<std::size_t>(zeroIdx)]
                                                  : TASingleMeasurement();
    for (std::int32_t i = 0; i < NumOfMeasurements(); ++i) {
        const TASingleMeasurement point = SingleMeasurements[static_cast<std::size_t>(i)];
        instruments::TMeasurement measurement(point.Reference);
        measurement.WithMeasurement(point.MeasuredValue, point.TypeAUncertainty, point.SamplesCount)
            .WithStandardDeviationOfZeroMeasurement(zero.TypeAUncertainty)
            .WithStandardDeviationOfShortMeasurement(FShortRepeatability);
        // References within 1e-12 of zero take the separate zero calculation, which also catches
        // the rounding residue of linearity groups.
        const double uncertainty = std::fabs(point.Reference) <= 1e-12
                                       ? AUncertCalcHelper.CalcZeroVUncertainty(measurement)
                                       : AUncertCalcHelper.CalcUncertainty(measurement);
        FinishISO17025CalMeasurement(i, point.MeasuredValue, uncertainty);
    }
    FUncertaintyCalculated = true;
    return true;
}

// Answers the mean of reference change over reading change, the factor that corrects a reading.
// References 10, -10 and 0 read as 8, -8 and 0 give 10/8 on both sides, so 1.25. Equal readings
// would divide by zero and answer the neutral 1.
double TAnalogMeasGroup::CalculateGain(bool AIgnoreZeroMeas) const
{
    try {
        double sum = 0;
        if (FStandardGroup) {
            const std::int32_t zero = ZeroPointIndex();
            // In an empty group the index is -1 and its cast is out of range, so at() throws and
            // the handler below answers 1.
            const TASingleMeasurement& z = SingleMeasurements.at(static_cast<std::size_t>(zero));
            for (std::size_t i = 0; i < 2; ++i) {
                const TASingleMeasurement& p = SingleMeasurements.at(i);
                if (p.MeasuredValue == z.MeasuredValue)
                    return 1;
                sum += (p.Reference - z.Reference) / (p.MeasuredValue - z.MeasuredValue);
            }
            return sum / 2;
        }
        std::int32_t added = 0;
        // Other groups average the slopes between neighbours. With AIgnoreZeroMeas, each step that
        // touches a zero reference is left out: of -10, -5, 0, 5, 10 only the first and last steps
        // count. Two equal neighbouring readings answer 1 even on a step that would be skipped,
        // since that test comes first.
        for (std::size_t j = 1; j < SingleMeasurements.size(); ++j) {
            const TASingleMeasurement& p = SingleMeasurements[j];
            const TASingleMeasurement& previous = SingleMeasurements[j - 1];
            if (p.MeasuredValue == previous.MeasuredValue)
                return 1;
            if (AIgnoreZeroMeas && (std::fabs(p.Reference) <= 1e-12 || std::fabs(previous.Reference) <= 1e-12))
                continue;
            sum += (p.Reference - previous.Reference) / (p.MeasuredValue - previous.MeasuredValue);
            ++added;
        }
        return added > 0 ? sum / added : 1.0;
    } catch (const std::exception&) {
        return 1;
    }
}

double TAnalogMeasGroup::CalculateOffset() const
{
    const std::int32_t zero = ZeroPointIndex();
    const double gain = CalculateGain(false);
    if (zero < 0 || gain == 0) // a division by zero answers the neutral offset
        return 0;
    const TASingleMeasurement& z = SingleMeasurements[static_cast<std::size_t>(zero)];
    // The amount to add to a reading before the gain is applied, in thousandths of the reading's
    // unit. A zero point that reads 0.002 at gain 1 gives -2.
    const double offset = (z.Reference / gain - z.MeasuredValue) * 1000;
    return std::isfinite(offset) ? offset : 0.0;
}

// Scales the reading of the point nearest zero and reverses its sign. Range index 0 has its own
// factor, every other index shares the second one.
double TAnalogMeasGroup::CalculateRTD_HSOffset(std::int32_t ARangeIdx) const
{
    const std::int32_t zero = ZeroPointIndex();
    if (zero < 0)
        return 0;
    const double factor = ARangeIdx == 0 ? 3.996e-4 : 1.499e-4;
    return -(SingleMeasurements[static_cast<std::size_t>(zero)].MeasuredValue * factor);
}

// Steps per unit when 2^ABits steps span -ARangeMax to +ARangeMax. For a range of 10 and 16 bits
// one step is 20/65536, so the answer is 3276.8.
double TAnalogMeasGroup::GetMemsOffsetScaling(float ARangeMax, std::int32_t ABits) const
{
    const float steps = std::ldexp(1.0f, ABits); // 2^Bits in single precision
    return 1.0 / (ARangeMax / steps * 2);
}

double TAnalogMeasGroup::CalculateMemsOffset(float ARangeMax, std::int32_t ABits) const
{
    if (SingleMeasurements.size() < 2)
        return 0;
    const double offset = -(SingleMeasurements[0].MeasuredValue + SingleMeasurements[1].MeasuredValue) / 2 *
                          GetMemsOffsetScaling(ARangeMax, ABits);
    return std::isfinite(offset) ? offset : 0.0;
}

// Converts a correction in the measured unit to steps and adds it to an offset already in steps:
// 100 and 0.01 at 3276.8 steps per unit give about 132.77. A result that is not finite answers 0,
// not the original offset. The group's points play no part.
double TAnalogMeasGroup::ApproximateMemsOffset(double AOriginalOffset, double ACorrection, float ARangeMax,
                                               std::int32_t ABits) const
{
    const double offset = AOriginalOffset + ACorrection * GetMemsOffsetScaling(ARangeMax, ABits);
    return std::isfinite(offset) ? offset : 0.0;
}

namespace {

// The order in which the files list the points: a standard group of three (or five) points from
// -reference over 0 to +reference (index 3, 1, 2, 0, 4), every other group as stored.
std::vector<std::size_t> AnalogGroupXMLPointOrder(bool AStandardGroup, std::size_t ACount)
{
    if (AStandardGroup && ACount == 3)
        return {1, 2, 0};
    // Five points arise when two are added to a standard group. The file order is rising only if
    // the lower outer point was added first, at index 3, and the upper one second, at index 4.
    if (AStandardGroup && ACount == 5)
        return {3, 1, 2, 0, 4};
    std::vector<std::size_t> order(ACount);
    for (std::size_t i = 0; i < ACount; ++i)
        order[i] = i;
    return order;
}

} // namespace

void TAnalogMeasGroup::WriteXML(core::TXMLSetup& AXML, core::TVzNode* ANode)
{
    // The shift, and below it each raw reading, is written only after a compensation, because
    // RawMeasuredValue is filled in there.
    if (FCompensated)
        AXML.WriteDouble(ANode, QStringLiteral("OffsetCompensation"), FOffsetCompensation, 0);
    AXML.WriteDouble(ANode, QStringLiteral("RelErr"), RelErr, 0);
    AXML.WriteDouble(ANode, QStringLiteral("AbsErr"), AbsErr, 0);
    if (!AUnit.isEmpty())
        AXML.WriteString(ANode, QStringLiteral("Unit"), AUnit, QString());
    AXML.WriteSingle(ANode, QStringLiteral("Factor"), static_cast<float>(CalculateGain(false)), 1);
    AXML.WriteSingle(ANode, QStringLiteral("Offset"), static_cast<float>(CalculateOffset()), 0);
    if (DoAdjustmentGainCheck) {
        AXML.WriteDouble(ANode, QStringLiteral("ExpectedFactorMin"), ExpectedAdjustmentGainMin, 0);
        AXML.WriteDouble(ANode, QStringLiteral("ExpectedFactorMax"), ExpectedAdjustmentGainMax, 0);
    }
    for (const std::size_t i : AnalogGroupXMLPointOrder(FStandardGroup, SingleMeasurements.size())) {
        const TASingleMeasurement& point = SingleMeasurements[i];
        core::TVzNode* node = AXML.CreateNode(ANode, QStringLiteral("SingleMeasurement"), true);
        AXML.WriteDouble(node, QStringLiteral("Reference"), point.Reference, 0);
        if (FHasTypicalValues)
            AXML.WriteDouble(node, QStringLiteral("TypicalValue"), point.TypicalValue, 0);
        AXML.WriteDouble(node, QStringLiteral("Uncertainty"), point.Uncertainty, 0);
        if (FCompensated)
            AXML.WriteDouble(node, QStringLiteral("RawValue"), point.RawMeasuredValue, 0);
        AXML.WriteDouble(node, QStringLiteral("Output"), point.MeasuredValue, 0);
        // A point without a verdict is written as false, just like a failed one.
        AXML.WriteBoolean(node, QStringLiteral("Pass"), point.Pass == trPass, false);
        AXML.WriteDouble(node, QStringLiteral("TypeAUncertainty"), point.TypeAUncertainty, 0);
        AXML.WriteInteger(node, QStringLiteral("SamplesCount"), point.SamplesCount, 0);
    }
}

// Writes only what is known before measuring, the limits, unit and references, in the same point
// order as WriteXML.
void TAnalogMeasGroup::WriteSpecsXML(core::TXMLSetup& AXML, core::TVzNode* ANode)
{
    AXML.WriteDouble(ANode, QStringLiteral("RelErr"), RelErr, 0);
    AXML.WriteDouble(ANode, QStringLiteral("AbsErr"), AbsErr, 0);
    if (!AUnit.isEmpty())
        AXML.WriteString(ANode, QStringLiteral("Unit"), AUnit, QString());
    for (const std::size_t i : AnalogGroupXMLPointOrder(FStandardGroup, SingleMeasurements.size())) {
        core::TVzNode* node = AXML.CreateNode(ANode, QStringLiteral("SingleMeasurement"), true);
        AXML.WriteDouble(node, QStringLiteral("Reference"), SingleMeasurements[i].Reference, 0);
    }
}

// Finds the reference nearest zero, which need not be zero itself: 4.5, 0.5 and 2.5 give index 1.
// On a tie the first point wins. Only an empty group gives -1, so callers must test for it before
// using the index.
std::int32_t TAnalogMeasGroup::ZeroPointIndex() const
{
    std::int32_t result = -1;
    for (std::int32_t i = 0; i < NumOfMeasurements(); ++i)
        if (result < 0 || std::fabs(SingleMeasurements[static_cast<std::size_t>(i)].Reference) <
                              std::fabs(SingleMeasurements[static_cast<std::size_t>(result)].Reference))
            result = i;
    return result;
}

} // namespace velmora::procedure
