// Builders, measurement entry points and set-point checks of the analog measurement-group tests.
#include "procedure/AnalogMeasurementGroupTestUnit.h"

#include "core/VelmoraUtils.h"
#include "core/options/CalOptionsUnit.h"
#include "core/runtime/Exception.h"

#include <algorithm>
#include <cmath>

namespace velmora::procedure {

// Ties a range test to the one measurement group it owns. A builder sets up the range and shapes
// the group, the finish calls pass each reading on to be judged, and CompensateOffset corrects the
// group and ends the test with its worst percent of tolerance. A builder has to come before
// AddMeasurement, which takes the unit from the group. Whether a set point may be output is left
// to the derived class; TAITest answers it with voltage limits and also decides which tests can
// share a setup. The group is created here and lives as long as the test, so no method checks it
// for null.
TAnalogMeasurementGroupTest::TAnalogMeasurementGroupTest() : FMeasGroup(std::make_unique<TAnalogMeasGroup>())
{
    FXMLName = QStringLiteral("AITest");
    FTestGroupType = tgAI;
    FTestBoardMode = instruments::tbmAI;
}

TAnalogMeasurementGroupTest::~TAnalogMeasurementGroupTest() = default;

// The adjustment text is added for a warning as well as a failure; a test without a verdict keeps
// the plain range description.
QString TAnalogMeasurementGroupTest::GetDescription() const
{
    QString description = TSRRangeTest::GetDescription();
    if (GetAdjustmentCheckSupported() && (FTestResult == trFail || FTestResult == trWarn))
        core::AppendWithSeparator(description, QStringLiteral("Adjustment factor differs from standard value!"),
                                  QStringLiteral(", "));
    return description;
}

bool TAnalogMeasurementGroupTest::GetAdjustmentCheckSupported() const { return FMeasGroup->DoAdjustmentGainCheck; }

void TAnalogMeasurementGroupTest::SetCalibrationStep(TCalibrationStep AValue)
{
    TSRRangeTest::SetCalibrationStep(AValue);
    // Every step other than csAdjustment clears the flag, so a test moved on to a check is no
    // longer treated as an adjustment.
    FMeasGroup->IsAdjustment = AValue == csAdjustment;
}

// Scales both tolerance terms, so 0.1 percent and 0.002 with a factor of 2 become 0.2 percent and
// 0.004. Calls multiply: a second one with 2 gives four times the start values. Points already
// finished are not judged again here.
void TAnalogMeasurementGroupTest::IncreaseTolerance(double AFactor)
{
    FMeasGroup->RelErr *= AFactor;
    FMeasGroup->AbsErr *= AFactor;
}

void TAnalogMeasurementGroupTest::WriteXML(core::TXMLSetup& AXML, core::TVzNode* ANode)
{
    TSRRangeTest::WriteXML(AXML, ANode);
    FMeasGroup->WriteXML(AXML, ANode);
}

void TAnalogMeasurementGroupTest::WriteSpecsXML(core::TXMLSetup& AXML, core::TVzNode* ANode)
{
    TSRRangeTest::WriteSpecsXML(AXML, ANode);
    FMeasGroup->WriteSpecsXML(AXML, ANode);
}

void TAnalogMeasurementGroupTest::InitAITest(std::int32_t ARangeIdx, const QString& ARange, std::int32_t ASampleRate,
                                             double ARelErr, double AAbsErr, double AReference, const QString& AUnit)
{
    // Checked before anything is changed, so a refused set point leaves range and group as they
    // were.
    CheckReferenceOutput(AReference, AUnit);
    InitSRRangeTest(ARangeIdx, ARange, ASampleRate);
    FMeasGroup->InitStandardMeasGroup(ARelErr, AAbsErr, AReference, AUnit);
}

void TAnalogMeasurementGroupTest::InitAIACTest(std::int32_t ARangeIdx, const QString& ARange, std::int32_t ASampleRate,
                                               double ARelErr, double AAbsErr, double AReference,
                                               double ATypicalValue, const QString& AUnit)
{
    // Only the reference is checked, because it is what the source outputs; ATypicalValue is the
    // expected reading.
    CheckReferenceOutput(AReference, AUnit);
    InitSRRangeTest(ARangeIdx, ARange, ASampleRate);
    FMeasGroup->InitEmptyMeasGroup(ARelErr, AAbsErr, AUnit);
    FMeasGroup->AddMeasurement(AReference, ATypicalValue);
}

void TAnalogMeasurementGroupTest::InitLinearityTest(std::int32_t ARangeIdx, const QString& ARange,
                                                    std::int32_t ASampleRate, double ARelErr, double AAbsErr,
                                                    double AMinVal, double AMaxVal, double AStep, const QString& AUnit)
{
    // The end farther from zero stands for the whole sweep: from -10 to 5 the value checked is 10.
    CheckReferenceOutput(std::max(std::fabs(AMinVal), std::fabs(AMaxVal)), AUnit);
    InitSRRangeTest(ARangeIdx, ARange, ASampleRate);
    FMeasGroup->InitLinearityGroup(ARelErr, AAbsErr, AMinVal, AMaxVal, AStep, AUnit);
}

void TAnalogMeasurementGroupTest::InitEmptyAITest(std::int32_t ARangeIdx, const QString& ARange,
                                                  std::int32_t ASampleRate, double ARelErr, double AAbsErr,
                                                  const QString& AUnit)
{
    // There is no set point to check yet. Each one is checked when AddMeasurement brings it in,
    // against the unit stored here.
    InitSRRangeTest(ARangeIdx, ARange, ASampleRate);
    FMeasGroup->InitEmptyMeasGroup(ARelErr, AAbsErr, AUnit);
}

void TAnalogMeasurementGroupTest::InitMEMSTest(std::int32_t ARangeIdx, const QString& ARange, std::int32_t ASampleRate,
                                               double ARelErr, double AAbsErr, double AReference,
                                               TZeroMeasurement AZeroMeasType, const QString& AUnit)
{
    InitSRRangeTest(ARangeIdx, ARange, ASampleRate);
    FMeasGroup->InitMEMSMeasGroup(ARelErr, AAbsErr, AReference, AZeroMeasType, AUnit);
}

void TAnalogMeasurementGroupTest::AddMeasurement(double AReference)
{
    CheckReferenceOutput(AReference, FMeasGroup->AUnit);
    FMeasGroup->AddMeasurement(AReference);
}

void TAnalogMeasurementGroupTest::AddMeasurements(const std::vector<double>& AReferences)
{
    // Goes through the virtual AddMeasurement, so each value is checked by itself. If one is
    // refused, the exception ends the loop and the points added before it stay in the group.
    for (double reference : AReferences)
        AddMeasurement(reference);
}

void TAnalogMeasurementGroupTest::FinishMeasurement(std::int32_t AMeasIdx, double AMeasValue, double AUncertainty)
{
    // The ISO 17025 setting comes first and passes AUncertainty on even when it is 0. Without it,
    // 0 or a negative value means that none was given and the helper has to compute it.
    if (core::CalOptions().ISO17025Calibration().Enabled)
        FMeasGroup->FinishISO17025CalMeasurement(AMeasIdx, AMeasValue, AUncertainty);
    else if (AUncertainty > 0)
        FMeasGroup->FinishMeasurement(AMeasIdx, AMeasValue, AUncertainty);
    else
        FMeasGroup->FinishMeasurement(AMeasIdx, AMeasValue, UncertaintyCalcHelper());
}

void TAnalogMeasurementGroupTest::FinishRatiometricMeasurement(std::int32_t AMeasIdx, double AMeasValue,
                                                               double AUncertainty)
{
    // Unlike FinishMeasurement, this neither looks at the ISO 17025 setting nor falls back to the
    // helper; the uncertainty is used as given.
    FMeasGroup->FinishRatiometricMeasurement(AMeasIdx, AMeasValue, AUncertainty);
}

void TAnalogMeasurementGroupTest::AddLowGainTestMeasurements(double AReference, const QString& AUnit)
{
    // One check serves both signs, which relies on the check using the absolute value, as in
    // TAITest. AUnit is used for this check only and is not stored in the group.
    CheckReferenceOutput(AReference, AUnit);
    FMeasGroup->AddMeasurement(-AReference);
    FMeasGroup->AddMeasurement(AReference);
}

void TAnalogMeasurementGroupTest::CompensateOffset(double AInternalShortValue)
{
    // The group refuses when it is unfinished or already compensated. The result is not looked at,
    // so the test is then finished from the group as it stands.
    FMeasGroup->CompensateOffset(AInternalShortValue);
    FinishTest(FMeasGroup->MaxPercOfTolerance());
}

void TAnalogMeasurementGroupTest::CompensateOffset(double AInternalShortValue, double ATypeAUncert,
                                                   instruments::TISO17025UncertaintyHelper& ATypeBUncertCalcHelper)
{
    // The order matters: the offset changes the measured values, the uncertainty pass follows on
    // the corrected group, and the worst percent is read last so that it reflects both.
    FMeasGroup->CompensateOffset(AInternalShortValue, ATypeAUncert);
    FMeasGroup->CalculateUncertainty(ATypeBUncertCalcHelper);
    FinishTest(FMeasGroup->MaxPercOfTolerance());
}

bool TAnalogMeasurementGroupTest::HasPointWithoutSamples() const
{
    return std::any_of(FMeasGroup->SingleMeasurements.begin(), FMeasGroup->SingleMeasurements.end(),
                       [](const TASingleMeasurement& APoint) {
                           // Both conditions are needed. A fresh point has count 0 and value 0 and
                           // is not reported, nor is a negative count with a usable number.
                           return APoint.SamplesCount < 0 && !std::isfinite(APoint.MeasuredValue);
                       });
}

void TAnalogMeasurementGroupTest::SetExpectedAdjustmentGain(float AGainMin, float AGainMax)
{
    FMeasGroup->SetExpectedAdjustmentGain(AGainMin, AGainMax);
}

// ---------------------------------------------------------------------------------------------

void TAITest::CheckReferenceOutput(double AReference, const QString& AUnit)
{
    // Trimming and upper case make " v " count as volts.
    if (AUnit.trimmed().toUpper() != QStringLiteral("V"))
        return;
    // The limit itself is allowed: 200 and -200 pass, 200.5 and -250 raise.
    if (std::fabs(AReference) > 200)
        throw core::Exception(QStringLiteral("More than 200 V on LV output is not allowed."));
    // Comes on top of the 200 V limit: with the thermocouple connector 0.25 passes and 0.5 raises.
    if (UseTHConnector && std::fabs(AReference) > 0.3)
        throw core::Exception(QStringLiteral("More than 300 mV on thermocouple output is not allowed."));
}

void TAITest::InitLinearityTest(std::int32_t ARangeIdx, const QString& ARange, std::int32_t ASampleRate,
                                double ARelErr, double AAbsErr, double AMinVal, double AMaxVal, double AStep,
                                const QString& AUnit)
{
    FXMLName = QStringLiteral("LinearityTest");
    TAnalogMeasurementGroupTest::InitLinearityTest(ARangeIdx, ARange, ASampleRate, ARelErr, AAbsErr, AMinVal, AMaxVal,
                                                   AStep, AUnit);
}

bool TAITest::SharesSetupWith(const TSingleTest& AExample) const
{
    if (FTestGroupType != tgAI && FTestGroupType != tgAIHV)
        return false;
    // The cast gives null for a test of another kind, which then shares nothing.
    const auto* example = dynamic_cast<const TAITest*>(&AExample);
    if (example == nullptr || !AllowGroupTests || !example->AllowGroupTests
        || HasACStimulus() != example->HasACStimulus())
        return false;
    const TAnalogMeasGroup& group = MeasGroup();
    const TAnalogMeasGroup& exampleGroup = example->MeasGroup();
    if (FSampleRate != example->SampleRate() || FShortType != example->ShortType()
        || group.NumOfMeasurements() != exampleGroup.NumOfMeasurements()
        || group.IsStandardGroup() != exampleGroup.IsStandardGroup()
        || HasMultimeterReference != example->HasMultimeterReference)
        return false;
    // The point counts are equal by now, so one empty group means both are, and front() is reached
    // only when both have a point. References of 10 and 10.00005 match, 10 and 10.001 do not.
    // Later points are not compared.
    return group.SingleMeasurements.empty()
           || std::abs(group.SingleMeasurements.front().Reference - exampleGroup.SingleMeasurements.front().Reference)
                  <= 1e-4;
}

} // namespace velmora::procedure
