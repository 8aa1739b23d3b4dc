// Names, verdicts, uncertainties, texts and file elements of the filter test kinds.
#include "procedure/FilterTestsUnit.h"

#include "core/VelmoraUtils.h"
#include "core/options/CalOptionsUnit.h"
#include "core/runtime/Exception.h"
#include "core/runtime/SysUtils.h"
#include "core/xml/XMLSetupUnit.h"
#include "instruments/uncertainty/FactoryUncertaintyHelper.h"
#include "instruments/uncertainty/Measurement.h"
#include "procedure/TestKindTexts.h"

#include <QVariant>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

namespace velmora::procedure {

namespace {

// Magnitudes up to 1e-12 count as zero, so 1e-13 is refused like 0. NaN and infinity fail the
// first test. The helpers below rely on this before they divide.
bool IsFiniteNonZeroFilterValue(double AValue) { return std::isfinite(AValue) && std::fabs(AValue) > 1e-12; }

// 20 log10(AMeasACRMS / AACValue), or NaN when either value is zero or no finite number, when the
// signs differ, or when the logarithm gives no finite number.
double LPFilterAttenuation(double AACValue, double AMeasACRMS)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    if (!IsFiniteNonZeroFilterValue(AACValue) || !IsFiniteNonZeroFilterValue(AMeasACRMS))
        return nan;
    // With a reference of 1 and a measured 0.5 the ratio is 0.5 and the result about -6.02 dB;
    // equal values give 0 dB, and a measured value above the reference gives a positive result.
    const double ratio = AMeasACRMS / AACValue;
    // Written as a negation so that a ratio that shrank to zero is refused together with a
    // negative one, before the logarithm.
    if (!(ratio > 0))
        return nan;
    const double decibels = 20 * std::log10(ratio);
    return std::isfinite(decibels) ? decibels : nan;
}

// The amplitude uncertainty AUncertainty of the reference AACValue in dB; NaN where it cannot be
// computed (no finite reference, an uncertainty that reaches the reference).
double LPFilterAmplitudeUncertaintyDB(double AACValue, double AUncertainty)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    if (!IsFiniteNonZeroFilterValue(AACValue))
        return nan;
    // Compares the reference with the reference reduced by its uncertainty: 1 with 0.01 gives 20
    // log10(1 / 0.99), about 0.087 dB, and no uncertainty gives 0 dB. An uncertainty equal to the
    // reference divides by zero and a larger one makes the quotient negative; neither logarithm is
    // finite, so the check below turns both into NaN.
    const double decibels = 20 * std::log10(AACValue / (AACValue - AUncertainty));
    return std::isfinite(decibels) ? decibels : nan;
}

} // namespace

// This group files the filter tests under the "Filter" element of their channel, see
// TestGroupTypeToXMLName.
TFilterTest::TFilterTest() { FTestGroupType = tgFilters; }

// Adds the filter name to the range description of the base class, set off by a comma, so that
// tests on the same range with different filters can be told apart.
QString TFilterTest::GetDescription() const
{
    QString description = TSRRangeTest::GetDescription();
    // The helper would replace the range description by an empty name.
    if (HasFilterName())
        core::AppendWithSeparator(description, FFilterName, QStringLiteral(", "));
    return description;
}

// The base class writes its part first, then the name is added as an attribute of the same
// element. It is set even when the name is empty. WriteSpecsXML uses the same attribute, so plan
// and result name the filter alike.
void TFilterTest::WriteXML(core::TXMLSetup& AXML, core::TVzNode* ANode)
{
    TSRRangeTest::WriteXML(AXML, ANode);
    AXML.SetAttr(ANode, QStringLiteral("FilterName"), FFilterName);
}

void TFilterTest::WriteSpecsXML(core::TXMLSetup& AXML, core::TVzNode* ANode)
{
    TSRRangeTest::WriteSpecsXML(AXML, ANode);
    AXML.SetAttr(ANode, QStringLiteral("FilterName"), FFilterName);
}

// A frequency of zero stands for "no filter frequency". The limit is the one
// TLPFilterTest::PrepareFilterName uses for "LP Off", so change both together.
bool TFilterTest::HasFilterFrequency() const { return std::fabs(FFilterFrequency) > 1e-12; }

// Stores the frequency only; the filter name is not renewed from it. It returns the base type, so
// in a chained call the setters of a derived test have to come before this one.
TFilterTest& TFilterTest::WithFilterFrequency(double AFilterFrequency)
{
    FFilterFrequency = AFilterFrequency;
    return *this;
}

bool TFilterTest::HasFilterName() const { return !FFilterName.isEmpty(); }

TFilterTest& TFilterTest::WithFilterName(const QString& AFilterName)
{
    FFilterName = AFilterName;
    return *this;
}

// ---------------------------------------------------------------------------------------------

void TLPFilterPoint::FinishPoint(double AMeasVal, double AACRMS)
{
    // Stores the reading and judges it against ExpectedValue and MaxErr, so both have to be final
    // before this call. A later change of MaxErr alters neither the percentage nor the verdict.
    MeasuredValue = AMeasVal;
    MeasuredACRMS = AACRMS;
    PercOfTolerance = instruments::TPercentOfToleranceHelper::PercOfErrorFromMinMax(AMeasVal, ExpectedValue - MaxErr,
                                                                                    ExpectedValue + MaxErr);
    // A deviation equal to the limit fails: with -3 expected and a limit of 0.5, a reading of -3.4
    // passes and -3.5 does not. A limit of 0 can therefore never be met.
    Pass = MaxErr > std::fabs(ExpectedValue - AMeasVal); // false for NaN
}

// Writes one point of a finished test: the frequency as attribute, the rest as child elements. The
// limits use the same names as in WriteSpecsXML; a change to one of them belongs in both methods.
void TLPFilterPoint::WriteXML(core::TXMLSetup& AXML, core::TVzNode* ANode) const
{
    AXML.SetAttr(ANode, QStringLiteral("Frequency"), Frequency);
    AXML.WriteDouble(ANode, QStringLiteral("Measured"), MeasuredValue, 0);
    AXML.WriteDouble(ANode, QStringLiteral("ACRMS"), MeasuredACRMS, 0);
    AXML.WriteDouble(ANode, QStringLiteral("Expected"), ExpectedValue, 0);
    AXML.WriteDouble(ANode, QStringLiteral("MaxErr"), MaxErr, 0);
    AXML.WriteDouble(ANode, QStringLiteral("AmplUncertaintyDB"), AmplUncertDB, 0);
    AXML.WriteDouble(ANode, QStringLiteral("FreqUncertaintyPerc"), FreqUncertPerc, 0);
    AXML.WriteBoolean(ANode, QStringLiteral("Pass"), Pass, false);
    AXML.WriteDouble(ANode, QStringLiteral("TypeAUncertainty"), TypeAUncertainty, 0);
    AXML.WriteInteger(ANode, QStringLiteral("SamplesCount"), SamplesCount, 0);
}

// Only what is known before the run: no reading, uncertainty, sample count or verdict.
void TLPFilterPoint::WriteSpecsXML(core::TXMLSetup& AXML, core::TVzNode* ANode) const
{
    AXML.SetAttr(ANode, QStringLiteral("Frequency"), Frequency);
    AXML.WriteDouble(ANode, QStringLiteral("Expected"), ExpectedValue, 0);
    AXML.WriteDouble(ANode, QStringLiteral("MaxErr"), MaxErr, 0);
}

// ---------------------------------------------------------------------------------------------

TLPFilterTest::TLPFilterTest()
{
    // The name of the element that TDeviceModule creates for each test of this kind, in both
    // files.
    FXMLName = QStringLiteral("LPFilter");
    FTestBoardMode = instruments::tbmAI;
}

TLPFilterTest::~TLPFilterTest() = default;

// Builds the name from the frequency without storing it. The frequency is in Hz and is rounded to
// whole kHz: 10000 gives "LP 10kHz" and 7812 gives "LP 8kHz", so two filters that round to the
// same kHz get the same name. A frequency of zero means that the filter is switched off.
QString TLPFilterTest::PrepareFilterName() const
{
    if (std::fabs(FFilterFrequency) <= 1e-12)
        return QStringLiteral("LP Off");
    return QStringLiteral("LP ") + QString::number(core::Round(FFilterFrequency / 1000)) + QStringLiteral("kHz");
}

// Adds the points that did not pass to the base text, each with its frequency, reading and limits.
// The points are separated by semicolons and the whole list is set off from the base text by a
// comma. When all points pass, the base text is returned unchanged.
QString TLPFilterTest::GetDetailString() const
{
    QString detail = TFilterTest::GetDetailString();
    QString failedPoints;
    for (const std::unique_ptr<TLPFilterPoint>& point : FFilterPoints) {
        if (point->Pass)
            continue;
        core::AppendWithSeparator(failedPoints,
                                  KindTextGeneral15(point->Frequency) + QStringLiteral(" Hz, measured: ") +
                                      KindTextFixed2(point->MeasuredValue) + QStringLiteral(", expected: ") +
                                      KindTextGeneral6(point->ExpectedValue) + QStringLiteral("+-") +
                                      KindTextFixed2(point->MaxErr),
                                  QStringLiteral("; "));
    }
    // Guarded like the name in GetDescription, so that the helper is not handed an empty text to
    // append.
    if (!failedPoints.isEmpty())
        core::AppendWithSeparator(detail, failedPoints, QStringLiteral(", "));
    return detail;
}

// Scales the limits in place, so repeated calls multiply: 0.5 with a factor of 2 becomes 1.0, then
// 2.0. Points already finished keep their old percentage and verdict, so call this before
// measuring. Both files show the widened limits when written afterwards.
void TLPFilterTest::IncreaseTolerance(double AFactor)
{
    for (const std::unique_ptr<TLPFilterPoint>& point : FFilterPoints)
        point->MaxErr *= AFactor;
}

void TLPFilterTest::WriteXML(core::TXMLSetup& AXML, core::TVzNode* ANode)
{
    TFilterTest::WriteXML(AXML, ANode);
    AXML.WriteDouble(ANode, QStringLiteral("InputVoltage"), InV, 0);
    // The points follow in the order they were added, each in an element of its own.
    for (const std::unique_ptr<TLPFilterPoint>& point : FFilterPoints)
        point->WriteXML(AXML, AXML.CreateNode(ANode, QStringLiteral("FilterPoint"), true));
}

void TLPFilterTest::WriteSpecsXML(core::TXMLSetup& AXML, core::TVzNode* ANode)
{
    TFilterTest::WriteSpecsXML(AXML, ANode);
    AXML.WriteDouble(ANode, QStringLiteral("InputVoltage"), InV, 0);
    for (const std::unique_ptr<TLPFilterPoint>& point : FFilterPoints)
        point->WriteSpecsXML(AXML, AXML.CreateNode(ANode, QStringLiteral("FilterPoint"), true));
}

// Tells whether this test and AExample can use the same setup. Both must use the multimeter and a
// voltage input, with the same input voltage, sample rate and point frequencies in the same order.
// Filter frequency, expected values and limits are not compared, so tests of different filters can
// match. The numbers are compared exactly, without a tolerance.
bool TLPFilterTest::SharesSetupWith(const TSingleTest& AExample) const
{
    // A test of another kind gives null here and so never matches.
    const auto* example = dynamic_cast<const TLPFilterTest*>(&AExample);
    if (!example || !UseMultimeter || !example->UseMultimeter)
        return false;
    if (Input != fiVoltage || example->Input != fiVoltage)
        return false;
    // The size check has to come before std::equal, which takes only the start of the second list
    // and would read past its end if that list were shorter.
    if (InV != example->InV || FSampleRate != example->FSampleRate ||
        FFilterPoints.size() != example->FFilterPoints.size())
        return false;
    return std::equal(FFilterPoints.begin(), FFilterPoints.end(), example->FFilterPoints.begin(),
                      [](const std::unique_ptr<TLPFilterPoint>& A, const std::unique_ptr<TLPFilterPoint>& B) {
                          return A->Frequency == B->Frequency;
                      });
}

// Adds a point with its limit. A negative AMaxErr asks for a default chosen by the ratio of the
// point to the filter frequency. With a 10000 Hz filter, 1000 Hz (0.1) gets 0.5, 2000 Hz (0.2)
// gets 1.0 and 20000 Hz (2) gets 1.5. The ratio is taken at once, so set the filter frequency
// before adding points; a later change does not adjust the limits.
TLPFilterPoint& TLPFilterTest::AddFilterPoint(double AFrequency, double AExpectedValue, double AMaxErr)
{
    auto point = std::make_unique<TLPFilterPoint>();
    point->Frequency = AFrequency;
    point->ExpectedValue = AExpectedValue;
    // An explicit 0 is kept as it is and does not select a default.
    if (AMaxErr >= 0)
        point->MaxErr = AMaxErr;
    else if (FFilterFrequency <= 0 || AFrequency / FFilterFrequency < 0.2)
        point->MaxErr = 0.5;
    else if (AFrequency / FFilterFrequency < 2)
        point->MaxErr = 1.0;
    else
        point->MaxErr = 1.5;
    FFilterPoints.push_back(std::move(point));
    // The list holds pointers, so the returned reference stays valid when further points are added
    // and the list grows.
    return *FFilterPoints.back();
}

// Returns a point that can be changed, even through a const test, since the list owns it by
// pointer. An index outside the list throws ERangeError before anything is read, and the
// FinishFilterPoint methods inherit that check.
TLPFilterPoint& TLPFilterTest::FilterPoint(std::int32_t APointIdx) const
{
    if (APointIdx < 0 || APointIdx >= FilterPointCount())
        throw core::ERangeError(QStringLiteral("Range check error"));
    return *FFilterPoints[static_cast<std::size_t>(APointIdx)];
}

// For a reading that is already in the unit of the expected value. It is judged as given, the AC
// RMS is recorded as 0 and the amplitude uncertainty of the point is left as it was.
void TLPFilterTest::FinishFilterPoint(std::int32_t APointIdx, double AMeasuredValue)
{
    FilterPoint(APointIdx).FinishPoint(AMeasuredValue, 0);
    FinishPointAt(APointIdx);
}

// For a raw AC reading: it is turned into dB against AACValue and then judged. TypeAUncertainty
// and SamplesCount have to be set on the point beforehand, as the uncertainty is calculated from
// them here. If no attenuation can be computed, the reading becomes NaN and the point fails.
void TLPFilterTest::FinishFilterPoint(std::int32_t APointIdx, double AACValue, double AMeasACRMS)
{
    TLPFilterPoint& point = FilterPoint(APointIdx);
    const double attenuation = LPFilterAttenuation(AACValue, AMeasACRMS);
    // The uncertainty is calculated with InV as reference, while its conversion to dB uses
    // AACValue. Outside the csCheck step it is 0, which the conversion turns into 0 dB for a
    // usable reference.
    const double uncertainty = CalculateUncertainty(InV, AMeasACRMS, point.TypeAUncertainty, point.SamplesCount);
    point.AmplUncertDB = LPFilterAmplitudeUncertaintyDB(AACValue, uncertainty);
    point.FinishPoint(attenuation, AMeasACRMS);
    // Has to come last: for the final point it judges the test and needs this point's percentage.
    FinishPointAt(APointIdx);
}

// Finishing the last point judges the test.
void TLPFilterTest::FinishPointAt(std::int32_t APointIdx)
{
    // Only the index is looked at, not whether the earlier points were finished. Measure the last
    // point last, or the test is judged on points without a reading.
    if (APointIdx != FilterPointCount() - 1)
        return;
    double percent = 0;
    // The worst point decides: percentages of 20, 85 and 40 finish the test with 85. The Pass
    // flags of the points are not consulted.
    for (const std::unique_ptr<TLPFilterPoint>& point : FFilterPoints)
        percent = std::max(percent, point->PercOfTolerance);
    FinishTest(percent);
}

// Gives an uncertainty only in the csCheck step and 0 in the others. With the improved calculation
// enabled, the reading, its type A uncertainty and the sample count all enter the result;
// otherwise only the uncertainty of the external devices is returned and the arguments have no
// influence.
double TLPFilterTest::CalculateUncertainty(double AReference, double AMeasuredACRMS, double ATypeAUncertainty,
                                           std::int32_t ASamplesCount) const
{
    if (FCalibrationStep != csCheck)
        return 0;
    instruments::TMeasurement measurement(AReference);
    measurement.WithMeasurement(AMeasuredACRMS, ATypeAUncertainty, ASamplesCount);
    if (core::CalOptions().ImprovedUncertaintyCalculationEnabled())
        return UncertaintyCalcHelper().CalcFilterUncertainty(measurement);
    return UncertaintyCalcHelper().ExternalDevicesUncertainty();
}

// ---------------------------------------------------------------------------------------------

TChgLPFilterTest::TChgLPFilterTest() = default;

// Keeps the product of voltage and capacitance, that is the charge, unchanged when the capacitor
// changes: 2 V with a value of 1000 becomes 4 V with 500. ANewValue must not be zero, as it is the
// divisor.
void TChgLPFilterTest::ChangeCapacitorValue(double ANewValue)
{
    // Needs the old capacitor value, so it has to run before the next line replaces it.
    InV = InV * Capacitor / ANewValue;
    Capacitor = ANewValue;
}

// ---------------------------------------------------------------------------------------------

THPFilterTest::THPFilterTest() { FXMLName = QStringLiteral("HPFilter"); }

// Unlike the low pass name, the frequency stays in Hz without rounding to kHz, and there is no
// name for a filter that is off.
QString THPFilterTest::PrepareFilterName() const
{
    return QStringLiteral("HP ") + KindTextGeneral15(FFilterFrequency) + QStringLiteral("Hz");
}

// Adds the reading and its limits whether the test passed or not, while the low pass test lists
// failed points only.
QString THPFilterTest::GetDetailString() const
{
    QString detail = TFilterTest::GetDetailString();
    core::AppendWithSeparator(detail,
                              QStringLiteral("Measured: ") + KindTextGeneral6(FMeasuredFrequency) +
                                  QStringLiteral(", expected: ") + KindTextFixed2(FExpectedFrequency) +
                                  QStringLiteral("+-") + KindTextFixed2(FMaxError),
                              QStringLiteral(", "));
    return detail;
}

// Works on the stored limit, so it has to run before FinishFilterTest, which reads the limit when
// it judges the reading.
void THPFilterTest::IncreaseTolerance(double AFactor) { FMaxError *= AFactor; }

void THPFilterTest::WriteXML(core::TXMLSetup& AXML, core::TVzNode* ANode)
{
    TFilterTest::WriteXML(AXML, ANode);
    AXML.WriteDouble(ANode, QStringLiteral("InputVoltage"), FInputVoltage, 0);
    AXML.WriteDouble(ANode, QStringLiteral("Measured"), FMeasuredFrequency, 0);
    AXML.WriteDouble(ANode, QStringLiteral("Expected"), FExpectedFrequency, 0);
    AXML.WriteDouble(ANode, QStringLiteral("MaxErr"), FMaxError, 0);
}

// The elements of WriteXML except "Measured", which does not exist before the run.
void THPFilterTest::WriteSpecsXML(core::TXMLSetup& AXML, core::TVzNode* ANode)
{
    TFilterTest::WriteSpecsXML(AXML, ANode);
    AXML.WriteDouble(ANode, QStringLiteral("InputVoltage"), FInputVoltage, 0);
    AXML.WriteDouble(ANode, QStringLiteral("Expected"), FExpectedFrequency, 0);
    AXML.WriteDouble(ANode, QStringLiteral("MaxErr"), FMaxError, 0);
}

// Here the input voltage and the filter frequency decide, both compared exactly. Unlike for the
// low pass test, the use of a multimeter plays no part.
bool THPFilterTest::SharesSetupWith(const TSingleTest& AExample) const
{
    const auto* example = dynamic_cast<const THPFilterTest*>(&AExample);
    return example && FInputVoltage == example->FInputVoltage && FFilterFrequency == example->FFilterFrequency;
}

THPFilterTest& THPFilterTest::WithInputVoltage(double AValue) { FInputVoltage = AValue; return *this; }
THPFilterTest& THPFilterTest::WithExpectedFrequency(double AValue) { FExpectedFrequency = AValue; return *this; }
THPFilterTest& THPFilterTest::WithMeasuredFrequency(double AValue) { FMeasuredFrequency = AValue; return *this; }
THPFilterTest& THPFilterTest::WithMaxError(double AValue) { FMaxError = AValue; return *this; }

// In dB relative to the range. The sign does not matter: CalculateUncertainty takes the absolute
// value, so 100 and -100 mean the same.
THPFilterTest& THPFilterTest::WithNoiseFloorSpecificationTypical(double AValue)
{
    FNoiseFloorSpecificationTypical = AValue;
    return *this;
}

// In parts per million; CalculateUncertainty multiplies it by 1e-6.
THPFilterTest& THPFilterTest::WithTimeAccuracySpecificationTypical(double AValue)
{
    FTimeAccuracySpecificationTypical = AValue;
    return *this;
}

THPFilterTest& THPFilterTest::WithAIRangeSpecification(double AValue) { FAIRangeSpecification = AValue; return *this; }

// A fixed amount in the unit of the decay points, added to the relative part without scaling.
THPFilterTest& THPFilterTest::WithAbsoluteAIErrorSpecification(double AValue)
{
    FAbsoluteAIErrorSpecification = AValue;
    return *this;
}

// In percent; CalculateUncertainty divides it by 100 before applying it to the decay points.
THPFilterTest& THPFilterTest::WithRelativeAIErrorSpecification(double AValue)
{
    FRelativeAIErrorSpecification = AValue;
    return *this;
}

THPFilterTest& THPFilterTest::WithDecayStartPoint(double AValue) { FDecayStartPoint = AValue; return *this; }
THPFilterTest& THPFilterTest::WithDecayStopPoint(double AValue) { FDecayStopPoint = AValue; return *this; }

// Gain and exponent are stored even when ANeeds is false, so the flag has to be checked before
// they are used.
THPFilterTest& THPFilterTest::WithCustomCompensation(bool ANeeds, double AGain, double AExponent)
{
    FNeedsCustomCompensation = ANeeds;
    FCustomCompensationGain = AGain;
    FCustomCompensationExponent = AExponent;
    return *this;
}

THPFilterTest& THPFilterTest::WithImpedanceCorrection(bool ANeeds) { FNeedsImpedanceCorrection = ANeeds; return *this; }

// A negative index means that there is none; 0 is a valid index.
bool THPFilterTest::HasResetHPFilterIndex() const { return FResetHPFilterIndex >= 0; }

THPFilterTest& THPFilterTest::WithResetHPFilterIndex(std::int32_t AValue) { FResetHPFilterIndex = AValue; return *this; }
THPFilterTest& THPFilterTest::WithDecayDelayTime(std::int32_t AValue) { FDecayDelayTime = AValue; return *this; }

// The limit itself is excluded: a 9.9 Hz filter is in decay mode, a 10 Hz filter is not. The
// answer also selects the formula in CalculateUncertainty.
bool THPFilterTest::DecayMode() const { return FFilterFrequency < 10; }

double THPFilterTest::GetDecayRateConstant() const { return GetDecayRateConstant(FFilterFrequency); }

// Returns the time constant of a first-order filter in seconds: 1 Hz gives about 0.159 and 0.5 Hz
// about 0.318. AFrequency must not be zero.
double THPFilterTest::GetDecayRateConstant(double AFrequency) { return 1 / (2 * std::numbers::pi * AFrequency); }

// Stores the reading, optionally calculates its uncertainty and judges the test. The order
// matters, because in decay mode CalculateUncertainty reads FMeasuredFrequency. When
// ADoCalculateUncertainty is false, FUncertainty keeps the value it had.
void THPFilterTest::FinishFilterTest(double AMeasuredFrequency, bool ADoCalculateUncertainty)
{
    FMeasuredFrequency = AMeasuredFrequency;
    if (ADoCalculateUncertainty)
        FUncertainty = CalculateUncertainty();
    FinishTest(instruments::TPercentOfToleranceHelper::PercOfErrorFromMinMax(
        FMeasuredFrequency, FExpectedFrequency - FMaxError, FExpectedFrequency + FMaxError));
}

// Outside csCheck the result is 0. Without the improved calculation it is the uncertainty of the
// external devices alone. Otherwise the decay mode decides between a model of the decay between
// two points and the general analog input uncertainty. The type A uncertainty and sample count
// have to be set before the call.
double THPFilterTest::CalculateUncertainty() const
{
    if (FCalibrationStep != csCheck)
        return 0;
    if (!core::CalOptions().ImprovedUncertaintyCalculationEnabled())
        return UncertaintyCalcHelper().ExternalDevicesUncertainty();
    if (DecayMode()) {
        instruments::THPFilterDecayMeasurement decay;
        decay.WithStandardDeviation(FTypeAUncertainty).WithSamplesCount(FSamplesCount);
        // Each decay point gets its own accuracy, a relative plus a fixed part: 0.05 percent at a
        // start point of 5 with a fixed error of 0.001 gives 0.0025 + 0.001 = 0.0035. The noise
        // floor is converted from dB to the full span, twice the range: -100 dB on a range of 10
        // gives 0.00001 * 10 * 2 = 0.0002.
        decay.WithReferenceStart(FDecayStartPoint)
            .WithReferenceStop(FDecayStopPoint)
            .WithAccuracyStart(FRelativeAIErrorSpecification / 100 * FDecayStartPoint + FAbsoluteAIErrorSpecification)
            .WithAccuracyStop(FRelativeAIErrorSpecification / 100 * FDecayStopPoint + FAbsoluteAIErrorSpecification)
            .WithNoiseFloor(std::pow(10.0, -std::fabs(FNoiseFloorSpecificationTypical) / 20) * FAIRangeSpecification * 2)
            .WithMeasureTime(FMeasuredFrequency)
            .WithTimeAccuracy(FMeasuredFrequency * FTimeAccuracySpecificationTypical * 1e-6);
        return UncertaintyCalcHelper().CalcHPFilterUncertainty(decay);
    }
    // The reference is 0 here, so only the spread of the readings and the sample count are handed
    // over.
    instruments::TMeasurement measurement(0);
    measurement.WithStandardDeviation(FTypeAUncertainty).WithSamplesCount(FSamplesCount);
    return UncertaintyCalcHelper().CalcAIUncertainty(measurement);
}

// ---------------------------------------------------------------------------------------------

QString TChargeHPFilterTest::PrepareFilterName() const
{
    // Puts "Charge " before the high pass name, so 0.5 Hz reads "Charge HP 0.5Hz" and differs from
    // the voltage filter of the same frequency.
    return QStringLiteral("Charge ") + THPFilterTest::PrepareFilterName();
}

} // namespace velmora::procedure
