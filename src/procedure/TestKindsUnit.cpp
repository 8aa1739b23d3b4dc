// Verdicts, texts and file elements of the noise-floor, min-max, counter, TEDS and MEMS test kinds.
#include "procedure/TestKindsUnit.h"

#include "core/VelmoraUtils.h"
#include "core/options/CalOptionsUnit.h"
#include "core/runtime/SysUtils.h"
#include "core/xml/XMLSetupUnit.h"
#include "instruments/uncertainty/FactoryUncertaintyHelper.h"
#include "instruments/uncertainty/Measurement.h"
#include "procedure/TestKindTexts.h"

#include <QVariant>

#include <cmath>
#include <limits>

namespace velmora::procedure {

namespace {

// 20 log10(AMaxValue / AMeasACRMS), or NaN for an AC RMS value that is zero or no finite number,
// for opposite signs (a zero maximum too) and for a ratio whose logarithm is no finite number.
double NoiseFloorDecibels(double AMaxValue, double AMeasACRMS)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // The finite test rejects NaN, which would slip through the comparison, and the threshold
    // keeps a vanishing RMS value from producing a huge ratio.
    if (!std::isfinite(AMeasACRMS) || std::fabs(AMeasACRMS) <= 1e-12)
        return nan;
    const double ratio = AMaxValue / AMeasACRMS;
    if (!(ratio > 0)) // opposite signs, a zero or a NaN maximum
        return nan;
    // The factor 20 is the one for amplitude ratios: a maximum of 10 against an RMS value of
    // 0.0001 gives the ratio 100000 and so 100 dB. If the division overflowed to infinity, the
    // logarithm is infinite too and becomes NaN in the next line.
    const double decibels = 20 * std::log10(ratio);
    return std::isfinite(decibels) ? decibels : nan;
}

} // namespace

TNoiseFloorTest::TNoiseFloorTest()
{
    FXMLName = QStringLiteral("NoiseFloorTest");
    FTestGroupType = tgNoiseFloor;
    FTestBoardMode = instruments::tbmAI;
}

QString TNoiseFloorTest::GetDetailString() const
{
    QString detail = TSRRangeTest::GetDetailString();
    core::AppendWithSeparator(detail,
                              QStringLiteral("Measured: ") + core::FloatToStrF(MeasuredValue, core::ffFixed, 15, 1) +
                                  QStringLiteral(" dB, expected: ") +
                                  core::FloatToStrF(TypicalNoiseFloor, core::ffGeneral, 5, 0) + QLatin1Char('-') +
                                  core::FloatToStrF(MaxErr, core::ffGeneral, 5, 0) + QStringLiteral(" dB"),
                              QStringLiteral(", "));
    return detail;
}

// The wait in milliseconds covers 500 sample periods, kept between 500 and 10000. At 100 samples
// per second 500000 / 100 gives 5000 ms; at 51200 the result of about 10 is raised to 500, and at
// 40 the result of 12500 is cut to 10000.
std::int32_t TNoiseFloorTest::GetWaitTime() const
{
    // Without a usable sample rate the longest wait applies, which also keeps the division below
    // from a zero divisor.
    if (FSampleRate <= 0)
        return 10000;
    const std::int64_t periods = core::Round(500000.0 / FSampleRate);
    if (periods >= 10000)
        return 10000;
    if (periods > 500)
        return static_cast<std::int32_t>(periods);
    return 500;
}

void TNoiseFloorTest::IncreaseTolerance(double AFactor) { MaxErr *= AFactor; }

// NoiseFloorDecibels reports an impossible calculation as NaN, and this test is how such a result
// is told from a real reading.
bool TNoiseFloorTest::HasMeasuredValue() const { return std::isfinite(MeasuredValue); }

void TNoiseFloorTest::WriteXML(core::TXMLSetup& AXML, core::TVzNode* ANode)
{
    TSRRangeTest::WriteXML(AXML, ANode);
    AXML.WriteDouble(ANode, QStringLiteral("Typical"), TypicalNoiseFloor, 0);
    AXML.WriteDouble(ANode, QStringLiteral("MaxErr"), MaxErr, 0);
    AXML.WriteDouble(ANode, QStringLiteral("ACRMSValue"), ACRMSValue, 0);
    AXML.WriteDouble(ANode, QStringLiteral("Measured"), MeasuredValue, 0);
}

void TNoiseFloorTest::WriteSpecsXML(core::TXMLSetup& AXML, core::TVzNode* ANode)
{
    TSRRangeTest::WriteSpecsXML(AXML, ANode);
    AXML.WriteDouble(ANode, QStringLiteral("Typical"), TypicalNoiseFloor, 0);
    AXML.WriteDouble(ANode, QStringLiteral("MaxErr"), MaxErr, 0);
}

// Range and limits are not compared, so tests of different ranges can share a setup as long as the
// sample rate and the short type agree. Another test kind fails the cast and gives false.
bool TNoiseFloorTest::SharesSetupWith(const TSingleTest& AExample) const
{
    const auto* example = dynamic_cast<const TNoiseFloorTest*>(&AExample);
    return example && FSampleRate == example->FSampleRate && FShortType == example->FShortType;
}

void TNoiseFloorTest::InitNoiseFloorTest(std::int32_t ARangeIdx, const QString& ARange, std::int32_t ASampleRate,
                                         double ATypicalNoiseFloor, double AMaxErr)
{
    InitSRRangeTest(ARangeIdx, ARange, ASampleRate);
    TypicalNoiseFloor = ATypicalNoiseFloor;
    MaxErr = AMaxErr;
}

// The order matters: ACRMSValue must be stored before CalculateUncertainty, which reads it from
// the field and not from an argument. The type A uncertainty and the sample count are read from
// fields as well, so they have to be set before this call.
void TNoiseFloorTest::FinishNoiseFloorTest(double AMaxValue, double AMeasACRMS)
{
    ACRMSValue = AMeasACRMS;
    MeasuredValue = NoiseFloorDecibels(AMaxValue, AMeasACRMS);
    FUncertainty = CalculateUncertainty();
    FinishTest(instruments::TPercentOfToleranceHelper::PercOfErrorFromTypical(MeasuredValue, TypicalNoiseFloor, MaxErr));
}

double TNoiseFloorTest::CalculateUncertainty() const
{
    // Outside a check run no uncertainty is worked out and the result is 0, whichever calculation
    // the options select.
    if (FCalibrationStep != csCheck)
        return 0;
    if (!core::CalOptions().ImprovedUncertaintyCalculationEnabled())
        return UncertaintyCalcHelper().ExternalDevicesUncertainty();
    instruments::TMeasurement measurement;
    // The budget is fed with the AC RMS reading, not with the decibel value, because the type A
    // uncertainty and the sample count are passed along as statistics of that reading.
    measurement.WithMeasurement(ACRMSValue, FTypeAUncertainty, FSamplesCount);
    return UncertaintyCalcHelper().CalcNoiseFloorUncertainty(measurement);
}

// ---------------------------------------------------------------------------------------------

TMinMaxTest::TMinMaxTest() { FXMLName = QStringLiteral("MinMaxTest"); }

// Scales the window about its centre, so the centre stays where it is. With limits 4 and 6 and a
// factor of 1.5 the centre is 5 and the half width 1.5, which gives 3.5 and 6.5. The old limits
// are overwritten: a second call scales the already widened window, and both XML writers put out
// the new limits.
void TMinMaxTest::IncreaseTolerance(double AFactor)
{
    const double centre = (MinVal + MaxVal) / 2;
    const double halfWidth = (centre - MinVal) * AFactor;
    MinVal = centre - halfWidth;
    MaxVal = centre + halfWidth;
}

void TMinMaxTest::WriteXML(core::TXMLSetup& AXML, core::TVzNode* ANode)
{
    TSingleTest::WriteXML(AXML, ANode);
    // The attribute is left out for a test without a unit, whereas WriteSpecsXML sets it in either
    // case.
    if (!AUnit.isEmpty())
        AXML.SetAttr(ANode, QStringLiteral("Unit"), AUnit);
    AXML.WriteDouble(ANode, QStringLiteral("Min"), MinVal, 0);
    AXML.WriteDouble(ANode, QStringLiteral("Max"), MaxVal, 0);
    AXML.WriteDouble(ANode, QStringLiteral("Measured"), MeasuredValue, 0);
}

void TMinMaxTest::WriteSpecsXML(core::TXMLSetup& AXML, core::TVzNode* ANode)
{
    TSingleTest::WriteSpecsXML(AXML, ANode);
    AXML.SetAttr(ANode, QStringLiteral("Unit"), AUnit);
    AXML.WriteDouble(ANode, QStringLiteral("Min"), MinVal, 0);
    AXML.WriteDouble(ANode, QStringLiteral("Max"), MaxVal, 0);
}

void TMinMaxTest::InitMinMaxTest(double AMin, double AMax)
{
    MinVal = AMin;
    MaxVal = AMax;
}

// The percentage is taken from the limits as they stand now, so InitMinMaxTest and a call of
// IncreaseTolerance must come before this one to have an effect on the verdict.
void TMinMaxTest::FinishMinMaxTest(double AMeasValue)
{
    MeasuredValue = AMeasValue;
    FinishTest(instruments::TPercentOfToleranceHelper::PercOfErrorFromMinMax(AMeasValue, MinVal, MaxVal));
}

// ---------------------------------------------------------------------------------------------

TVariableTriggerTest::TVariableTriggerTest()
{
    FTestGroupType = tgCounters;
    FParentXMLName = QStringLiteral("VariableTriggerCounterTest");
}

void TVariableTriggerTest::WriteXML(core::TXMLSetup& AXML, core::TVzNode* ANode)
{
    TSingleTest::WriteXML(AXML, ANode);
    AXML.WriteString(ANode, QStringLiteral("ChannelName"), ChannelName, QString());
    AXML.WriteString(ANode, QStringLiteral("PinName"), PinName, QString());
    AXML.WriteString(ANode, QStringLiteral("LevelType"), LevelType, QString());
    AXML.WriteString(ANode, QStringLiteral("Unit"), AUnit, QString());
    AXML.WriteDouble(ANode, QStringLiteral("Measured"), TriggerAt, 0);
    AXML.WriteDouble(ANode, QStringLiteral("Reference"), SetTrigger, 0);
    // The limit is worked out at the time of writing and not stored, so it follows the TriggerAt
    // value written above.
    AXML.WriteDouble(ANode, QStringLiteral("ToleranceLimit"), GetLimit(), 0);
    AXML.WriteDouble(ANode, QStringLiteral("Uncertainty"), FTriggerUncertainty, 0);
}

void TVariableTriggerTest::WriteSpecsXML(core::TXMLSetup& AXML, core::TVzNode* ANode)
{
    TSingleTest::WriteSpecsXML(AXML, ANode);
    if (!AUnit.isEmpty())
        AXML.SetAttr(ANode, QStringLiteral("Unit"), AUnit);
    AXML.WriteInteger(ANode, QStringLiteral("AbsolutePinIndex"), AbsolutePinIndex, 0);
}

double TVariableTriggerTest::GetLimit() const { return FLimit + std::fabs(TriggerAt) * 0.002; }

// The window is symmetrical about AExpectedValue, but its width comes from the TriggerAt field and
// not from AActualValue. TriggerAt must therefore be set before the call. With a limit of 0.11 and
// an expected level of 5 the window runs from 4.89 to 5.11.
double TVariableTriggerTest::GetPercentageOfTolerance(double AActualValue, double AExpectedValue) const
{
    const double limit = GetLimit();
    return instruments::TPercentOfToleranceHelper::PercOfErrorFromMinMax(AActualValue, AExpectedValue - limit,
                                                                         AExpectedValue + limit);
}

// The value goes on unchanged to FinishTest, which the other kinds here call with a percentage of
// tolerance. The caller has to pass such a percentage, not a voltage.
void TVariableTriggerTest::FinishVariableCounterTest(double AMeasuredValue) { FinishTest(AMeasuredValue); }

double TVariableTriggerTest::CalculateUncertainty(
    const std::vector<instruments::TVariableTriggerUncertPoint>& AMeasurementsData, double ASineAmplitude) const
{
    // The helper gets the RMS value of the sine, which is the amplitude divided by the square root
    // of 2: an amplitude of 10 becomes about 7.07. Unlike the noise floor test, this one does not
    // look at the calibration step.
    return UncertaintyCalcHelper().CalcVariableCntUncertainty(AMeasurementsData, ASineAmplitude / std::sqrt(2.0));
}

// ---------------------------------------------------------------------------------------------

TCounterExcTest::TCounterExcTest()
{
    AUnit = QStringLiteral("V");
    FXMLName = QStringLiteral("CounterExc");
    FTestGroupType = tgCounters;
}

// ---------------------------------------------------------------------------------------------

TCounterTest::TCounterTest()
{
    FXMLName = QStringLiteral("CounterTest");
    FTestGroupType = tgCounters;
}

QString TCounterTest::GetDetailString() const
{
    QString detail = TSingleTest::GetDetailString();
    QString failed;
    const QString separator = QStringLiteral(", ");
    // The failed parts are found from the stored counts and the encoder flag, not from the
    // verdict. A count of 999 or 1001 on line B adds "Line B failed"; several parts are joined
    // first and share one "failed" at the end.
    if (CountA != 1000)
        core::AppendWithSeparator(failed, QStringLiteral("Line A"), separator);
    if (!SingleLineCounter) {
        if (CountB != 1000)
            core::AppendWithSeparator(failed, QStringLiteral("Line B"), separator);
        if (!EncoderPass)
            core::AppendWithSeparator(failed, QStringLiteral("Encoder test"), separator);
    }
    if (!failed.isEmpty())
        core::AppendWithSeparator(detail, failed + QStringLiteral(" failed"), separator);
    return detail;
}

void TCounterTest::WriteXML(core::TXMLSetup& AXML, core::TVzNode* ANode)
{
    TSingleTest::WriteXML(AXML, ANode);
    AXML.WriteInteger(ANode, QStringLiteral("CountA"), CountA, 0);
    if (!SingleLineCounter)
        AXML.WriteInteger(ANode, QStringLiteral("CountB"), CountB, 0);
    AXML.WriteBoolean(ANode, QStringLiteral("CounterPass"), CounterPass(), false);
    if (!SingleLineCounter)
        AXML.WriteBoolean(ANode, QStringLiteral("EncoderPass"), EncoderPass, false);
}

bool TCounterTest::SharesSetupWith(const TSingleTest& AExample) const
{
    const auto* example = dynamic_cast<const TCounterTest*>(&AExample);
    return example && SingleLineCounter == example->SingleLineCounter;
}

// With two lines this only stores the count, and the counter part stays open until
// FinishCounterBTest. Line A must be reported first, because the judgement may follow directly
// from line B.
void TCounterTest::FinishCounterATest(std::int32_t ACntA)
{
    CountA = ACntA;
    if (SingleLineCounter) {
        FCounterFinished = true;
        JudgeCounts();
    }
}

void TCounterTest::FinishCounterBTest(std::int32_t ACntB)
{
    CountB = ACntB;
    FCounterFinished = true;
    JudgeCounts();
}

// May come before or after the two counts: whichever part arrives last finds both flags set in
// JudgeCounts and finishes the test.
void TCounterTest::FinishEncoderTest(bool AEncPass)
{
    EncoderPass = AEncPass;
    FEncoderFinished = true;
    JudgeCounts();
}

// The counts must match exactly, with no tolerance. On a single-line counter CountB is ignored, so
// its value cannot spoil the verdict.
bool TCounterTest::CounterPass() const
{
    if (SingleLineCounter)
        return CountA == 1000;
    return CountA == 1000 && CountB == 1000;
}

void TCounterTest::JudgeCounts()
{
    if (SingleLineCounter) {
        if (FCounterFinished)
            FinishTest(CounterPass());
    } else if (FCounterFinished && FEncoderFinished) {
        // One failing part fails the whole test: 1000 and 999 counts give a fail even when the
        // encoder passed. While one part is still open nothing happens, so the test stays
        // unfinished.
        FinishTest(CounterPass() && EncoderPass);
    }
}

// ---------------------------------------------------------------------------------------------

TTEDSTest::TTEDSTest()
{
    FXMLName = QStringLiteral("TEDS");
    FTestGroupType = tgTEDS;
}

QString TTEDSTest::GetDetailString() const
{
    QString detail = TSingleTest::GetDetailString();
    if (FTestResult == trFail) {
        const QString separator = QStringLiteral(", ");
        core::AppendWithSeparator(detail, QStringLiteral("TEDS read failed"), separator);
        if (!FReportDescription.isEmpty())
            core::AppendWithSeparator(detail, FReportDescription, separator);
    }
    return detail;
}

void TTEDSTest::WriteXML(core::TXMLSetup& AXML, core::TVzNode* ANode)
{
    TSingleTest::WriteXML(AXML, ANode);
    // The number of the enumerator goes into the file, so reordering TTEDSTestType would change
    // the meaning of the written values.
    AXML.SetAttr(ANode, QStringLiteral("Type"), static_cast<int>(GetTestType()));
}

void TTEDSTest::WriteSpecsXML(core::TXMLSetup& AXML, core::TVzNode* ANode)
{
    TSingleTest::WriteSpecsXML(AXML, ANode);
    AXML.SetAttr(ANode, QStringLiteral("Type"), static_cast<int>(GetTestType()));
}

bool TTEDSTest::SharesSetupWith(const TSingleTest& AExample) const
{
    const auto* example = dynamic_cast<const TTEDSTest*>(&AExample);
    return example && MeasurementMode == example->MeasurementMode && SampleRate == example->SampleRate &&
           TestBoardMode == example->TestBoardMode;
}

// The type is derived from the test board mode at each call and not stored, so the mode must be
// set before the XML is written. A mode other than the two named here counts as normal.
TTEDSTestType TTEDSTest::GetTestType() const
{
    if (TestBoardMode == instruments::tbmTedsIEPE)
        return tttIEPE;
    if (TestBoardMode == instruments::tbmTEDSInverse)
        return tttTEDSInverse;
    return tttNormal;
}

// ---------------------------------------------------------------------------------------------

TMEMSTest::TMEMSTest()
{
    FXMLName = QStringLiteral("MemsAcc");
    FTestGroupType = tgMEMS;
}

bool TMEMSTest::SharesSetupWith(const TSingleTest& AExample) const
{
    // A test that has been moved to another group is compared by the rule of the analog input
    // tests.
    if (FTestGroupType != tgMEMS && FTestGroupType != tgMEMSAngle)
        return TAITest::SharesSetupWith(AExample);
    const auto* example = dynamic_cast<const TMEMSTest*>(&AExample);
    if (!example)
        return false;
    // The angle test can run this same method, so the real class of both objects is looked up. Two
    // angle tests match and two plain ones match, but a mixed pair does not; sample rate and range
    // play no part.
    const bool angle = dynamic_cast<const TMEMSAngleTest*>(this) != nullptr;
    return angle == (dynamic_cast<const TMEMSAngleTest*>(example) != nullptr);
}

TMEMSAngleTest::TMEMSAngleTest()
{
    // The base constructor has already set its own name and group by now, and these two
    // assignments replace them.
    FXMLName = QStringLiteral("MemsInclination");
    FTestGroupType = tgMEMSAngle;
}

} // namespace velmora::procedure
