// The high-current test kind: point list, judgement against the reference transducer, gain and
// offset, and the result and specification elements.
#include "procedure/HighCurrentTestUnit.h"

#include "core/VelmoraUtils.h"
#include "core/runtime/Exception.h"
#include "core/xml/XMLSetupUnit.h"
#include "instruments/sets/ExternalDevicesUnit.h"
#include "instruments/uncertainty/Measurement.h"

#include <cmath>

namespace velmora::procedure {

namespace {

// A set current may be this far (in the group's unit) from the true current before the point is
// taken as wrongly driven.
constexpr double KCurrentReferenceWindow = 10;

} // namespace

// Replaces the list with four points whose positions are the indices for FinishMeasurement: 0
// positive zero, 1 positive driven, 2 negative zero, 3 negative driven. The zero points carry
// AReference too, although no current flows for them, so IsCurrentReferenceValid has to exempt
// them.
void THighCurrentMeasurementGroup::InitStandardMeasGroup(double ARelErr, double AAbsErr, double AReference,
                                                         const QString& AMeasUnit)
{
    InitEmptyMeasGroup(ARelErr, AAbsErr, AMeasUnit);
    AddMeasurement(AReference, epPositive, true);
    AddMeasurement(AReference, epPositive, false);
    AddMeasurement(AReference, epNegative, true);
    AddMeasurement(AReference, epNegative, false);
}

// Drops all points with their results and sets new tolerances. A gain range given earlier with
// SetExpectedAdjustmentGain stays in force, since the flag and limits are not touched here.
void THighCurrentMeasurementGroup::InitEmptyMeasGroup(double ARelErr, double AAbsErr, const QString& AMeasUnit)
{
    FUnit = AMeasUnit;
    FRelErr = ARelErr;
    FAbsErr = AAbsErr;
    FSingleMeasurements.clear();
}

// The new point goes to the end, so its index is the count before the call. Growing the vector can
// move the points, so a reference from PointAt must not be held across this call.
void THighCurrentMeasurementGroup::AddMeasurement(double AReference, TElectricalPolarity APolarity,
                                                  bool AIsZeroMeasurement)
{
    THighCurrentMeasurement point;
    point.SetCurrentReference = AReference;
    point.Polarity = APolarity;
    point.IsZeroMeasurement = AIsZeroMeasurement;
    FSingleMeasurements.push_back(point);
}

// Switches the group from judging each point to judging the gain over all of them. JudgePoint
// reads the flag when a point is finished, so this has to be called before the first
// FinishMeasurement.
void THighCurrentMeasurementGroup::SetExpectedAdjustmentGain(float AGainMin, float AGainMax)
{
    FDoAdjustmentGainCheck = true;
    FExpectedAdjustmentGainMin = AGainMin;
    FExpectedAdjustmentGainMax = AGainMax;
}

// Range-checked access for the methods that change a point; an empty list raises for every index.
// The reference stays valid only until points are added or cleared.
THighCurrentMeasurement& THighCurrentMeasurementGroup::PointAt(std::int32_t AMeasIdx)
{
    if (AMeasIdx < 0 || AMeasIdx >= NumOfMeasurements())
        throw core::ERangeError(QStringLiteral("Range check error"));
    return FSingleMeasurements[static_cast<std::size_t>(AMeasIdx)];
}

// Turns the transducer's output voltage into the true current: take off the offset, divide by the
// shunt for the current through it, then scale by the ratio. With offset 0.001, shunt 0.5 and
// ratio 1000, a reading of 0.101 gives 0.1 / 0.5 * 1000 = 200.
double THighCurrentMeasurementGroup::ReferenceCurrentFromVoltage(double AVoltageReference)
{
    const instruments::TReferenceNolvo& transducer = instruments::HighCurrentExternalDevices().ReferenceNolvo();
    // Avoids a division by zero. The resulting current of 0 lies outside the window of a driven
    // point set to more than 10, so a point set to 100 is then judged 100 percent and fails.
    if (transducer.Shunt() == 0)
        return 0;
    return (AVoltageReference - transducer.Offset()) / transducer.Shunt() * transducer.TransformerRation();
}

// Last step of both FinishMeasurement overloads; it reads the measured value, the reference
// current and the uncertainty, so these must be stored first. The uncertainty narrows the absolute
// tolerance: 0.5 with an uncertainty of 0.1 leaves 0.4. Exactly 100 percent is a failure.
void THighCurrentMeasurementGroup::JudgePoint(std::int32_t AMeasIdx)
{
    THighCurrentMeasurement& point = PointAt(AMeasIdx);
    // With a gain check a single reading may be off, because the adjustment is what is being
    // determined. The 0 lets the point pass, and GroupPassed decides from the gain.
    if (FDoAdjustmentGainCheck)
        point.PercOfTolerance = 0;
    else if (IsCurrentReferenceValid(AMeasIdx))
        // A negative tolerance (the uncertainty is larger) gives 100.
        point.PercOfTolerance = instruments::TPercentOfToleranceHelper::PercOfErrorFromAbsRel(
            point.MeasuredValue, point.CurrentReference, FAbsErr - point.Uncertainty, FRelErr);
    else
        point.PercOfTolerance = 100;
    // NaN fails the comparison.
    point.Pass = std::fabs(point.PercOfTolerance) < 100 ? trPass : trFail;
}

// For a reading that is already in the unit of the reference current: it is stored unscaled, and
// only the reference voltage is converted. Finishing the same index again overwrites the values
// and the verdict.
void THighCurrentMeasurementGroup::FinishMeasurement(std::int32_t AMeasIdx, double AMeasuredVoltage,
                                                     double AReferenceVoltage, double AUncertainty)
{
    THighCurrentMeasurement& point = PointAt(AMeasIdx);
    point.MeasuredValue = AMeasuredVoltage;
    point.VoltageReference = AReferenceVoltage;
    point.CurrentReference = ReferenceCurrentFromVoltage(AReferenceVoltage);
    point.Uncertainty = AUncertainty;
    JudgePoint(AMeasIdx);
}

// For a reading taken as a voltage over a shunt, converted here before it is compared: 2 V over a
// shunt of 10 with ratio 500 gives 100. The reference current comes from the reading at the start.
void THighCurrentMeasurementGroup::FinishMeasurement(std::int32_t AMeasIdx, double AMeasuredVoltage,
                                                     double AReferenceVoltageAtStart, double /*AReferenceVoltageAtEnd*/,
                                                     double AShunt, double AConversionRatio, double AUncertainty)
{
    THighCurrentMeasurement& point = PointAt(AMeasIdx);
    // A zero shunt yields 0 instead of an infinite or NaN value.
    point.MeasuredValue = AShunt == 0 ? 0 : AMeasuredVoltage / AShunt * AConversionRatio;
    point.VoltageReference = AReferenceVoltageAtStart;
    point.CurrentReference = ReferenceCurrentFromVoltage(AReferenceVoltageAtStart);
    point.Uncertainty = AUncertainty;
    JudgePoint(AMeasIdx);
}

// Tells whether the source really drove the requested current, so that a good reading at a wrong
// current does not pass. Magnitudes are compared, bounds included: a point set to 100 accepts 90
// to 110 and equally -90 to -110. Set currents are therefore given as positive values, with the
// direction in Polarity.
bool THighCurrentMeasurementGroup::IsCurrentReferenceValid(std::int32_t AMeasIdx) const
{
    const THighCurrentMeasurement& point = FSingleMeasurements.at(static_cast<std::size_t>(AMeasIdx));
    // A zero point keeps the nominal current of its group as set value, so the window would reject
    // its true current near 0.
    if (point.IsZeroMeasurement)
        return true;
    const double current = std::fabs(point.CurrentReference);
    return point.SetCurrentReference - KCurrentReferenceWindow <= current &&
           current <= point.SetCurrentReference + KCurrentReferenceWindow;
}

// A point counts as finished once JudgePoint has replaced trNone, whether it passed or failed. An
// empty list counts as finished.
bool THighCurrentMeasurementGroup::GroupFinished() const
{
    for (const THighCurrentMeasurement& point : FSingleMeasurements)
        if (point.Pass == trNone)
            return false;
    return true;
}

// Stays false until the last point is finished. Without a gain check one failed point fails the
// group, and an empty list passes.
bool THighCurrentMeasurementGroup::GroupPassed() const
{
    if (!GroupFinished())
        return false;
    // The point verdicts say nothing in this mode, so only the gain counts, limits included.
    // CalculateGain gives 0 when a driven point is missing or the quotient is not finite, which
    // fails any range that excludes 0.
    if (FDoAdjustmentGainCheck) {
        const double gain = CalculateGain();
        return FExpectedAdjustmentGainMin <= gain && gain <= FExpectedAdjustmentGainMax;
    }
    for (const THighCurrentMeasurement& point : FSingleMeasurements)
        if (point.Pass != trPass)
            return false;
    return true;
}

namespace {

// The last point of APolarity that is (AZero) or is not a zero point; nullptr when there is none.
const THighCurrentMeasurement* LastPoint(const std::vector<THighCurrentMeasurement>& APoints,
                                         TElectricalPolarity APolarity, bool AZero)
{
    // The scan runs to the end on purpose, so a later point replaces an earlier one of the same
    // kind. In a check run the fifth point, index 4, is thereby taken as the negative zero instead
    // of index 2. The pointer refers into the list and is valid only while the list is unchanged.
    const THighCurrentMeasurement* found = nullptr;
    for (const THighCurrentMeasurement& point : APoints)
        if (point.Polarity == APolarity && point.IsZeroMeasurement == AZero)
            found = &point;
    return found;
}

} // namespace

// The slope of true over measured current between the two driven points. True values of 100 and
// -100 with readings of 98 and -98 give -200 / -196, about 1.0204. A constant offset cancels out:
// readings of 99 and -97 give the same gain.
double THighCurrentMeasurementGroup::CalculateGain() const
{
    const THighCurrentMeasurement* positive = LastPoint(FSingleMeasurements, epPositive, false);
    const THighCurrentMeasurement* negative = LastPoint(FSingleMeasurements, epNegative, false);
    if (positive == nullptr || negative == nullptr)
        return 0;
    // Equal readings make the divisor 0 and the quotient infinite or NaN; the check below turns
    // both into 0.
    const double gain = (negative->CurrentReference - positive->CurrentReference) /
                        (negative->MeasuredValue - positive->MeasuredValue);
    return std::isfinite(gain) ? gain : 0;
}

// The correction to add to a reading, hence the minus sign: zero readings of 0.3 and 0.1 give
// -0.2. Averaging the zero points of both polarities balances what each current direction leaves
// behind.
double THighCurrentMeasurementGroup::CalculateOffset() const
{
    const THighCurrentMeasurement* positive = LastPoint(FSingleMeasurements, epPositive, true);
    const THighCurrentMeasurement* negative = LastPoint(FSingleMeasurements, epNegative, true);
    if (positive == nullptr || negative == nullptr)
        return 0;
    const double offset = -(positive->MeasuredValue + negative->MeasuredValue) / 2;
    return std::isfinite(offset) ? offset : 0;
}

// The worst percentage of the group, or with a gain check the position of the gain between its
// limits. An empty list gives 0.
double THighCurrentMeasurementGroup::MaxPercOfTolerance() const
{
    if (FDoAdjustmentGainCheck)
        return instruments::TPercentOfToleranceHelper::PercOfErrorFromMinMax(CalculateGain(), FExpectedAdjustmentGainMin,
                                                                             FExpectedAdjustmentGainMax);
    double result = 0;
    for (const THighCurrentMeasurement& point : FSingleMeasurements) {
        // The negative zero points follow a reversal of the bridge; they do not judge the test.
        if (point.IsZeroMeasurement && point.Polarity == epNegative)
            continue;
        // A NaN is taken over and then stays, because no number compares greater than NaN. Without
        // the second condition an invalid point would vanish from the result.
        if (point.PercOfTolerance > result || std::isnan(point.PercOfTolerance))
            result = point.PercOfTolerance;
    }
    return result;
}

// Returns a copy, so changing it does not alter the group.
THighCurrentMeasurement THighCurrentMeasurementGroup::GetSingleMeasurement(std::int32_t AIndex) const
{
    if (AIndex < 0 || AIndex >= NumOfMeasurements())
        throw core::ERangeError(QStringLiteral("Range check error"));
    return FSingleMeasurements[static_cast<std::size_t>(AIndex)];
}

// Writes the group's values as attributes of ANode and one child node per point, in list order.
void THighCurrentMeasurementGroup::WriteXML(core::TXMLSetup& AXML, core::TVzNode* ANode) const
{
    // The writer's setting is shared with the caller, so it is saved here and put back at the end.
    // In between it is on, so that values equal to their default of 0 appear in the file as well.
    const bool writeDefault = AXML.WriteDefault();
    AXML.SetWriteDefault(true);
    AXML.WriteDouble(ANode, QStringLiteral("RelErr"), FRelErr, 0);
    AXML.WriteDouble(ANode, QStringLiteral("AbsErr"), FAbsErr, 0);
    // Tested separately because, with defaults being written, an empty unit would otherwise leave
    // an empty attribute.
    if (!FUnit.isEmpty())
        AXML.WriteString(ANode, QStringLiteral("Unit"), FUnit, QString());
    // Gain and offset are not stored in the group; they are worked out from the points at each
    // call and narrowed to float for the file.
    AXML.WriteSingle(ANode, QStringLiteral("Factor"), static_cast<float>(CalculateGain()), 0);
    AXML.WriteSingle(ANode, QStringLiteral("Offset"), static_cast<float>(CalculateOffset()), 0);
    if (FDoAdjustmentGainCheck) {
        AXML.WriteDouble(ANode, QStringLiteral("ExpectedFactorMin"), FExpectedAdjustmentGainMin, 0);
        AXML.WriteDouble(ANode, QStringLiteral("ExpectedFactorMax"), FExpectedAdjustmentGainMax, 0);
    }
    for (const THighCurrentMeasurement& point : FSingleMeasurements) {
        core::TVzNode* node = AXML.CreateNode(ANode, QStringLiteral("SingleMeasurement"), true);
        AXML.WriteDouble(node, QStringLiteral("SetCurrentReference"), point.SetCurrentReference, 0);
        AXML.WriteDouble(node, QStringLiteral("CurrentReference"), point.CurrentReference, 0);
        AXML.WriteDouble(node, QStringLiteral("VoltageReference"), point.VoltageReference, 0);
        // The start and end readings appear only where a performer took them.
        AXML.SetWriteDefault(false);
        AXML.WriteDouble(node, QStringLiteral("CurrentReferenceAtStart"), point.CurrentReferenceAtStart, 0);
        AXML.WriteDouble(node, QStringLiteral("CurrentReferenceAtEnd"), point.CurrentReferenceAtEnd, 0);
        AXML.WriteDouble(node, QStringLiteral("VoltageReferenceAtStart"), point.VoltageReferenceAtStart, 0);
        AXML.WriteDouble(node, QStringLiteral("VoltageReferenceAtEnd"), point.VoltageReferenceAtEnd, 0);
        // Switched on again inside the loop, since the remaining attributes of this point and the
        // next point's first ones must appear even when 0.
        AXML.SetWriteDefault(true);
        AXML.WriteDouble(node, QStringLiteral("Uncertainty"), point.Uncertainty, 0);
        AXML.WriteDouble(node, QStringLiteral("Output"), point.MeasuredValue, 0);
        AXML.WriteInteger(node, QStringLiteral("Polarity"), point.Polarity == epPositive ? 1 : -1, 0);
        AXML.WriteBoolean(node, QStringLiteral("IsZeroMeasurement"), point.IsZeroMeasurement, false);
        // A point that was not finished is written as false, the same as a failed one.
        AXML.WriteBoolean(node, QStringLiteral("Pass"), point.Pass == trPass, false);
    }
    AXML.SetWriteDefault(writeDefault);
}

// Writes only what is known before measuring: tolerances, unit and the set current of each point.
// The set current is called Reference here but SetCurrentReference in the result file.
void THighCurrentMeasurementGroup::WriteSpecsXML(core::TXMLSetup& AXML, core::TVzNode* ANode) const
{
    const bool writeDefault = AXML.WriteDefault();
    AXML.SetWriteDefault(true);
    AXML.WriteDouble(ANode, QStringLiteral("RelErr"), FRelErr, 0);
    AXML.WriteDouble(ANode, QStringLiteral("AbsErr"), FAbsErr, 0);
    if (!FUnit.isEmpty())
        AXML.WriteString(ANode, QStringLiteral("Unit"), FUnit, QString());
    for (const THighCurrentMeasurement& point : FSingleMeasurements) {
        core::TVzNode* node = AXML.CreateNode(ANode, QStringLiteral("SingleMeasurement"), true);
        AXML.WriteDouble(node, QStringLiteral("Reference"), point.SetCurrentReference, 0);
    }
    AXML.SetWriteDefault(writeDefault);
}

// ---------------------------------------------------------------------------------------------

THighCurrentMeasurementGroupTest::THighCurrentMeasurementGroupTest()
    : FMeasurementGroup(std::make_unique<THighCurrentMeasurementGroup>())
{
    // The group is created with the test, so the methods below use it without a null check.
    FXMLName = QStringLiteral("HighCurrentTest");
    FTestGroupType = tgHC;
}

THighCurrentMeasurementGroupTest::~THighCurrentMeasurementGroupTest() = default;

// Adds the hint only when a gain range was set and the test failed or warned; otherwise the range
// description stands alone.
QString THighCurrentMeasurementGroupTest::GetDescription() const
{
    QString description = TSRRangeTest::GetDescription();
    if (FMeasurementGroup->DoAdjustmentGainCheck() && (FTestResult == trFail || FTestResult == trWarn))
        core::AppendWithSeparator(description, QStringLiteral("Adjustment factor differs from standard value!"),
                                  QStringLiteral(", "));
    return description;
}

bool THighCurrentMeasurementGroupTest::GetAdjustmentCheckSupported() const
{
    return FMeasurementGroup->DoAdjustmentGainCheck();
}

void THighCurrentMeasurementGroupTest::WriteXML(core::TXMLSetup& AXML, core::TVzNode* ANode)
{
    TSRRangeTest::WriteXML(AXML, ANode);
    FMeasurementGroup->WriteXML(AXML, ANode);
}

void THighCurrentMeasurementGroupTest::WriteSpecsXML(core::TXMLSetup& AXML, core::TVzNode* ANode)
{
    TSRRangeTest::WriteSpecsXML(AXML, ANode);
    FMeasurementGroup->WriteSpecsXML(AXML, ANode);
}

// Scales both parts of the tolerance: a factor of 1.5 turns an absolute error of 0.2 into 0.3.
// Points already finished keep their verdict, because JudgePoint reads the tolerances only when a
// point is finished. The limits of a gain check keep their values.
void THighCurrentMeasurementGroupTest::IncreaseTolerance(double AFactor)
{
    TSRRangeTest::IncreaseTolerance(AFactor);
    FMeasurementGroup->SetRelErr(FMeasurementGroup->RelErr() * AFactor);
    FMeasurementGroup->SetAbsErr(FMeasurementGroup->AbsErr() * AFactor);
}

void THighCurrentMeasurementGroupTest::AddMeasurement(double AReference, TElectricalPolarity APolarity,
                                                      bool AIsZeroMeasurement)
{
    // Runs before the point is added, so a rejected reference leaves the list as it was. The check
    // uses the group's unit, which therefore has to be set by an Init call first.
    CheckReference(AReference, FMeasurementGroup->AUnit());
    FMeasurementGroup->AddMeasurement(AReference, APolarity, AIsZeroMeasurement);
}

// Judges the single point in the group; the test's own result is not set here.
void THighCurrentMeasurementGroupTest::FinishMeasurement(std::int32_t AMeasIdx, double AMeasuredCurrent,
                                                         double AMeasuredVoltage, double AUncertainty)
{
    FMeasurementGroup->FinishMeasurement(AMeasIdx, AMeasuredCurrent, AMeasuredVoltage, AUncertainty);
}

void THighCurrentMeasurementGroupTest::FinishMeasurement(std::int32_t AMeasIdx, double AMeasuredVoltage,
                                                         double AReferenceVoltageAtStart,
                                                         double AReferenceVoltageAtEnd, double AShunt,
                                                         double AConversionRatio, double AUncertainty)
{
    FMeasurementGroup->FinishMeasurement(AMeasIdx, AMeasuredVoltage, AReferenceVoltageAtStart, AReferenceVoltageAtEnd,
                                         AShunt, AConversionRatio, AUncertainty);
}

// The short form is a check run with sample rate 0, so it builds five points, the last a second
// negative zero.
void THighCurrentMeasurementGroupTest::InitHCTest(std::int32_t ARangeIdx, const QString& ARange, double ARelErr,
                                                  double AAbsErr, double AReference, const QString& AUnit)
{
    InitHCTest(ARangeIdx, ARange, 0, ARelErr, AAbsErr, AReference, true, AUnit);
}

void THighCurrentMeasurementGroupTest::InitHCTest(std::int32_t ARangeIdx, const QString& ARange,
                                                  std::int32_t ASampleRate, double ARelErr, double AAbsErr,
                                                  double AReference, bool AIsCheck, const QString& AUnit)
{
    // Comes before anything is changed, so a reference that raises leaves the earlier range and
    // points intact.
    CheckReference(AReference, AUnit);
    InitSRRangeTest(ARangeIdx, ARange, ASampleRate);
    // Clears the list, so the extra point of a check has to be added after it to end up at index
    // 4.
    FMeasurementGroup->InitStandardMeasGroup(ARelErr, AAbsErr, AReference, AUnit);
    // A check ends with the current off after the negative point, so the offset is taken after
    // the bridge has carried both directions.
    if (AIsCheck)
        AddMeasurement(AReference, epNegative, true);
}

void THighCurrentMeasurementGroupTest::SetExpectedAdjustmentGain(float AGainMin, float AGainMax)
{
    FMeasurementGroup->SetExpectedAdjustmentGain(AGainMin, AGainMax);
}

// ---------------------------------------------------------------------------------------------

THighCurrentDCTest::THighCurrentDCTest() { THighCurrentDCTest::DisableUnusedInstruments(); }

// Limits references given in amperes, in either direction; case and surrounding blanks of the unit
// do not matter. Exactly 1000 is accepted, while -1000.5 raises.
void THighCurrentDCTest::CheckReference(double AReference, const QString& AUnit)
{
    if (AUnit.trimmed().toUpper() == QStringLiteral("A") && std::fabs(AReference) > 1000)
        throw core::Exception(QStringLiteral("More than 1000 A is not allowed."));
}

// The constructor calls this by its qualified name, so exactly this version runs while the object
// is being built.
void THighCurrentDCTest::DisableUnusedInstruments()
{
    FUsesACCurrentSource = false;
    FUsesUUTMultimeter = false;
}

// ---------------------------------------------------------------------------------------------

TCurrentClampDCTest::TCurrentClampDCTest()
{
    // Both flags are switched on first, then the call below takes the AC source back, leaving only
    // the multimeter in use.
    FUsesACCurrentSource = true;
    FUsesUUTMultimeter = true;
    TCurrentClampDCTest::DisableUnusedInstruments();
}

// Unlike THighCurrentDCTest, this leaves FUsesUUTMultimeter alone, so the multimeter stays enabled
// for the clamp.
void TCurrentClampDCTest::DisableUnusedInstruments() { FUsesACCurrentSource = false; }

} // namespace velmora::procedure
