// Points, verdicts, uncertainties, the platinum and thermocouple conversions, the cold-junction
// gain, the file elements of the temperature kinds and the module temperature list.
#include "procedure/TemperatureTestsUnit.h"

#include "core/options/CalOptionsUnit.h"
#include "core/runtime/Exception.h"
#include "core/xml/XMLSetupUnit.h"
#include "instruments/uncertainty/FactoryUncertaintyHelper.h"
#include "instruments/uncertainty/Measurement.h"
#include "procedure/AnalogMeasurementGroupTestUnit.h"
#include "procedure/TestKindTexts.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace velmora::procedure {

namespace {

// Callendar-Van Dusen coefficients of IEC 60751.
constexpr double PlatinumCoefficientA = 3.9083e-3;
constexpr double PlatinumCoefficientB = -5.775e-7;
// Used for temperatures below 0 only; CalculatePTTemperature works without it.
constexpr double PlatinumCoefficientC = -4.183e-12;

// The calibrator's thermocouple and RTD names by sensor scaling type.
struct TSigGenTCTypeName {
    instruments::TSensorScalingType Type;
    const char* Name;
};
// Several scaling types share one calibrator name, for example the three K variants.
// GetSigGenTCType searches this table and throws for a type that is not in it, so a newly
// supported scaling type needs a row here.
constexpr TSigGenTCTypeName SigGenTCTypeNames[] = {
    {instruments::sstTypeK, "K"},           {instruments::sstTypeK1C, "K"},
    {instruments::sstTypeKPolynomial, "K"}, {instruments::sstTypeJ, "J"},
    {instruments::sstTypeJPolynomial, "J"}, {instruments::sstTypeT, "T"},
    {instruments::sstTypeT1C, "T"},         {instruments::sstTypeTPolynomial, "T"},
    {instruments::sstTypeE, "E"},           {instruments::sstTypeR, "R"},
    {instruments::sstTypeS, "S"},           {instruments::sstTypeN, "N"},
    {instruments::sstTypeB, "B"},           {instruments::sstTypeL, "L"},
    {instruments::sstTypeC, "C"},           {instruments::sstTypeU, "U"},
    {instruments::sstPT100, "PT385"},       {instruments::sstPT1000, "PT385_1K"},
};

} // namespace

TTempSinglePoint::TTempSinglePoint(double AReference, double AAbsErr, double ARelErr)
    : Reference(AReference), AbsErr(AAbsErr), RelErr(ARelErr)
{
}

// The flag tells a measured 0 from a point without a reading. NaN also counts as measured, which
// lets Pass fail the point and HasPointWithoutSamples find it.
void TTempSinglePoint::SetMeasuredValue(double AValue)
{
    FMeasuredValue = AValue;
    FIsMeasured = true;
}

double TTempSinglePoint::PercOfTolerance() const
{
    // An open point reports 0 and so does not raise the worst percentage in FinishTemperatureTest;
    // Pass is what tells it from a perfect reading.
    if (!FIsMeasured)
        return 0;
    return instruments::TPercentOfToleranceHelper::PercOfErrorFromAbsRel(FMeasuredValue, Reference, AbsErr, RelErr);
}

TTestResult TTempSinglePoint::Pass() const
{
    if (!FIsMeasured)
        return trNone;
    // Strict comparisons: NaN fails both and gives a fail.
    const double percent = std::fabs(PercOfTolerance());
    // The same limits as in TSingleTest::GetResultFromPercent. Change both together, or a point
    // and its test could get different verdicts for the same percentage.
    if (percent < core::CalOptions().ToleranceWarningLimit())
        return trPass;
    if (percent < 100)
        return trWarn;
    return trFail;
}

void TTempSinglePoint::WriteXML(core::TXMLSetup& AXML, core::TVzNode* ANode) const
{
    const TTestResult pass = Pass();
    AXML.WriteDouble(ANode, QStringLiteral("Reference"), Reference, 0);
    AXML.WriteDouble(ANode, QStringLiteral("Uncertainty"), Uncertainty, 0);
    AXML.WriteDouble(ANode, QStringLiteral("TypeAUncertainty"), TypeAUncertainty, 0);
    AXML.WriteInteger(ANode, QStringLiteral("SamplesCount"), SamplesCount, 0);
    AXML.WriteDouble(ANode, QStringLiteral("Output"), FMeasuredValue, 0);
    // A raw value of 0 counts as not recorded and gets no element.
    if (RawValue != 0)
        AXML.WriteDouble(ANode, QStringLiteral("RawValue"), RawValue, 0);
    AXML.WriteDouble(ANode, QStringLiteral("RelErr"), RelErr, 0);
    AXML.WriteDouble(ANode, QStringLiteral("AbsErr"), AbsErr, 0);
    AXML.WriteDouble(ANode, QStringLiteral("PercOfTolerance"), PercOfTolerance(), 0);
    // An unmeasured point is written as not passed, although the percentage written beside it is
    // 0.
    AXML.WriteBoolean(ANode, QStringLiteral("Pass"), pass == trPass || pass == trWarn, false);
}

void TTempSinglePoint::WriteSpecsXML(core::TXMLSetup& AXML, core::TVzNode* ANode) const
{
    AXML.WriteDouble(ANode, QStringLiteral("Reference"), Reference, 0);
    AXML.WriteDouble(ANode, QStringLiteral("RelErr"), RelErr, 0);
    AXML.WriteDouble(ANode, QStringLiteral("AbsErr"), AbsErr, 0);
}

// ---------------------------------------------------------------------------------------------

TTemperatureTest::TTemperatureTest()
{
    FXMLName = QStringLiteral("Temperature");
    FTestGroupType = tgTC;
}

TTemperatureTest::~TTemperatureTest() = default;

bool TTemperatureTest::GetAdjustmentCheckSupported() const { return AdjustmentCheckSupported; }

void TTemperatureTest::WriteXML(core::TXMLSetup& AXML, core::TVzNode* ANode)
{
    TSRRangeTest::WriteXML(AXML, ANode);
    for (const std::unique_ptr<TTempSinglePoint>& point : FMeasPoints)
        point->WriteXML(AXML, AXML.CreateNode(ANode, QStringLiteral("SingleMeasurement"), true));
}

void TTemperatureTest::WriteSpecsXML(core::TXMLSetup& AXML, core::TVzNode* ANode)
{
    TSRRangeTest::WriteSpecsXML(AXML, ANode);
    for (const std::unique_ptr<TTempSinglePoint>& point : FMeasPoints)
        point->WriteSpecsXML(AXML, AXML.CreateNode(ANode, QStringLiteral("SingleMeasurement"), true));
}

bool TTemperatureTest::SharesSetupWith(const TSingleTest& AExample) const
{
    // The constructor puts the test in the tgTC group; one that was moved to another group is
    // measured on its own.
    if (FTestGroupType != tgTC)
        return false;
    const auto* example = dynamic_cast<const TTemperatureTest*>(&AExample);
    // The point counts must be compared before std::equal, because its three-iterator form reads
    // as many elements from the second list as the first one has and would run past the end of a
    // shorter one.
    if (!example || FSampleRate != example->FSampleRate || FMeasPoints.size() != example->FMeasPoints.size())
        return false;
    return std::equal(FMeasPoints.begin(), FMeasPoints.end(), example->FMeasPoints.begin(),
                      [](const std::unique_ptr<TTempSinglePoint>& A, const std::unique_ptr<TTempSinglePoint>& B) {
                          // Only the references have to agree, in the same order: 0, 100, 500
                          // matches another 0, 100, 500 but not 100, 0, 500. The error limits may
                          // differ, as they affect the verdict and not the stimulus.
                          return A->Reference == B->Reference;
                      });
}

TTempSinglePoint& TTemperatureTest::AddMeasPoint(double AReference, double AAbsErr, double ARelErr)
{
    FMeasPoints.push_back(std::make_unique<TTempSinglePoint>(AReference, AAbsErr, ARelErr));
    // The list holds pointers, so this reference stays valid when later points make the vector
    // grow.
    return *FMeasPoints.back();
}

TTempSinglePoint& TTemperatureTest::MeasPoint(std::int32_t AIndex) const
{
    // operator[] does not check its index, so a bad one is turned into an exception here.
    if (AIndex < 0 || AIndex >= MeasPointCount())
        throw core::ERangeError(QStringLiteral("Range check error"));
    return *FMeasPoints[static_cast<std::size_t>(AIndex)];
}

void TTemperatureTest::FinishTemperatureTest()
{
    double percent = 0;
    for (const std::unique_ptr<TTempSinglePoint>& point : FMeasPoints) {
        // The worst point decides: 20, -85 and 40 give 85. The running value must stay the first
        // argument, because std::max then keeps it when the new percentage is NaN; FinishTest
        // relies on HasPointWithoutSamples to fail a point whose reading gave no samples.
        percent = std::max(percent, std::fabs(point->PercOfTolerance()));
        // Filled in before FinishTest, so that the finished handler finds every point complete.
        point->Uncertainty = CalculateUncertainty(point->Reference, point->TypeAUncertainty, point->SamplesCount,
                                                  point->ExternalDevicesUncertainty);
    }
    FinishTest(percent);
}

bool TTemperatureTest::HasPointWithoutSamples() const
{
    return std::any_of(FMeasPoints.begin(), FMeasPoints.end(), [](const std::unique_ptr<TTempSinglePoint>& APoint) {
        // A negative count alone is not enough: the point must also have been given a value, and
        // that value must be NaN or infinite. A point that was never measured does not count here.
        return APoint->IsMeasured() && APoint->SamplesCount < 0 && !std::isfinite(APoint->MeasuredValue());
    });
}

double TTemperatureTest::CalculateUncertainty(double AReference, double ATypeAUncertainty,
                                              std::int32_t ASamplesCount, double AExternalDevicesUncertainty) const
{
    // Outside the check step the points get an uncertainty of 0.
    if (FCalibrationStep != csCheck)
        return 0;
    // Without the improved calculation the external devices' part is the whole result; the
    // standard deviation and the sample count are not used.
    if (!core::CalOptions().ImprovedUncertaintyCalculationEnabled())
        return AExternalDevicesUncertainty;
    // One helper serves all points of the test, so this point's external part has to be set right
    // before the calculation, or that of the previous point would be used.
    UncertaintyCalcHelper().SetExternalDevicesUncertainty(AExternalDevicesUncertainty);
    instruments::TMeasurement measurement(AReference);
    measurement.WithStandardDeviation(ATypeAUncertainty).WithSamplesCount(ASamplesCount);
    return UncertaintyCalcHelper().CalcTemperatureUncertainty(measurement);
}

QString TTemperatureTest::GetSigGenTCType(instruments::TSensorScalingType AScalingType)
{
    for (const TSigGenTCTypeName& entry : SigGenTCTypeNames)
        if (entry.Type == AScalingType)
            return QString::fromLatin1(entry.Name);
    throw core::Exception(QStringLiteral("TTemperatureTest.GetSigGenTCType: Unsupported scaling type"));
}

QString TTemperatureTest::GetTCTypeName() const { return GetSigGenTCType(ScalingType); }

// ---------------------------------------------------------------------------------------------

void TTemperatureAdjustTest::WriteXML(core::TXMLSetup& AXML, core::TVzNode* ANode)
{
    TTemperatureTest::WriteXML(AXML, ANode);
    // Pairs each fixed reference, -1 and 5 mV, with the member that holds its reading; the loop
    // below writes one VoltageMeasurement node for each pair.
    const struct {
        double Reference;
        double Output;
    } readings[] = {{-1, VoltageMeasurementMOne}, {5, VoltageMeasurementFive}};
    for (const auto& reading : readings) {
        core::TVzNode* node = AXML.CreateNode(ANode, QStringLiteral("VoltageMeasurement"), true);
        AXML.WriteDouble(node, QStringLiteral("Reference"), reading.Reference, 0);
        AXML.WriteDouble(node, QStringLiteral("Output"), reading.Output, 0);
        AXML.WriteString(node, QStringLiteral("Unit"), QStringLiteral("mV"), QString());
    }
}

// ---------------------------------------------------------------------------------------------

TPT1000AdjustTest::TPT1000AdjustTest()
{
    FXMLName = QStringLiteral("PT1000");
    FTestGroupType = tgTC;
}

void TPT1000AdjustTest::WriteXML(core::TXMLSetup& AXML, core::TVzNode* ANode)
{
    TSRRangeTest::WriteXML(AXML, ANode);
    // DeltaT and InternalT carry the two inputs as they are stored, not converted to temperatures.
    AXML.WriteDouble(ANode, QStringLiteral("DeltaT"), VoltageInput, 0);
    AXML.WriteDouble(ANode, QStringLiteral("InternalT"), PT1000Input, 0);
    AXML.WriteDouble(ANode, QStringLiteral("ResistorVRef"), ResistorVRef, 0);
    // The gain is not stored but calculated from the current inputs, so CompensateAIGainOffset
    // must have run before if the file is to show the compensated gain.
    AXML.WriteDouble(ANode, QStringLiteral("PT1000Gain"), CalculatePT1000Gain(), 0);
}

bool TPT1000AdjustTest::SharesSetupWith(const TSingleTest& AExample) const
{
    if (FTestGroupType != tgTC)
        return false;
    const auto* example = dynamic_cast<const TPT1000AdjustTest*>(&AExample);
    // Tests with different scaling or adjustment types can share a step; only the kind, the group
    // and the sample rate matter.
    return example && FSampleRate == example->FSampleRate;
}

double TPT1000AdjustTest::CalculatePT1000Gain() const
{
    try {
        double gain = 1;
        if (PT1000AdjustTestType == ptaPelmirTHHV) {
            const double temperature = CalculateTCTemperature(VoltageInput, instruments::sstTypeK1C);
            // NaN or a temperature of practically zero gives no usable ratio, so the neutral gain
            // 1 is returned.
            if (std::isnan(temperature) || std::fabs(temperature) <= 1e-12)
                return 1;
            gain = temperature / PT1000Input;
        } else {
            // Converts the voltage to a temperature and that to the resistance ratio a platinum
            // sensor has there: 100 degrees give 1.385055. A temperature outside -200 to 850
            // throws and ends in the handler below.
            const double factor = CalculatePTResistanceFactor(CalculateTCTemperature(VoltageInput, ScalingType));
            // Here the gain is the expected value over the reading: factor 1 gives 3300 / 5990 =
            // 0.5509, so a PT1000Input of 0.55 gives about 1.0017. The remaining types divide the
            // other way round, the reading by ResistorVRef times the factor.
            if (PT1000AdjustTestType == ptaTavrenTHHS)
                gain = factor * 1000 * 3.3 / (factor * 1000 + 4990) / PT1000Input;
            else
                gain = PT1000Input / (ResistorVRef * factor);
        }
        // A division by zero or an overflow is a failed calculation.
        return std::isfinite(gain) ? gain : 1.0;
    } catch (const std::exception&) {
        // A failed conversion becomes the neutral gain 1, so WriteXML can still complete its
        // element. A caller cannot tell this from a calculated gain of exactly 1.
        return 1;
    }
}

double TPT1000AdjustTest::CalculatePTResistanceFactor(double ATemperature)
{
    const double t = ATemperature;
    // The extra term with C applies below 0 only: -100 gives about 0.60256. Both forms give 1 at
    // 0, so the curve has no step there. NaN matches neither range and reaches the throw, as does
    // exactly 850.
    if (t >= -200 && t < 0)
        return 1 + PlatinumCoefficientA * t + PlatinumCoefficientB * t * t +
               PlatinumCoefficientC * (t - 100) * t * t * t;
    if (t >= 0 && t < 850)
        return 1 + PlatinumCoefficientA * t + PlatinumCoefficientB * t * t;
    throw core::ERangeError(QStringLiteral("Temperature out of range: ") + KindTextGeneral15(t));
}

double TPT1000AdjustTest::CalculatePTTemperature(double AResistance)
{
    constexpr double r0 = 1000;
    constexpr double a = PlatinumCoefficientA;
    constexpr double b = PlatinumCoefficientB;
    // Solves R = r0 * (1 + a*t + b*t*t) for t: 1000 ohms give 0 and 1385.055 ohms give 100.
    // Without the C term this inverts CalculatePTResistanceFactor from 0 upwards and only
    // approximates it below. A resistance too high for the curve makes the root's argument
    // negative and gives NaN, not an exception.
    return (-r0 * a + std::sqrt(r0 * r0 * a * a - 4 * r0 * b * (r0 - AResistance))) / (2 * r0 * b);
}

double TPT1000AdjustTest::CalculateTCTemperature(double AVoltage, instruments::TSensorScalingType AScalingType)
{
    const instruments::TSensorScaling scaling(AScalingType, std::numeric_limits<double>::quiet_NaN());
    // An AVoltage of 0.004 reaches the scaling as 4; CompensateAIGainOffset uses the same factor
    // of 1000 when it brings the offset to the unit of VoltageInput.
    return scaling.GetScaledValue(AVoltage * 1000);
}

void TPT1000AdjustTest::CompensateAIGainOffset(const TAITest& AAITest)
{
    // Needs StartTest first. Since FinishTest below sets the status to done, a second call changes
    // nothing and the correction is not applied twice.
    if (FTestStatus != tsWorking)
        return;
    const double gain = AAITest.MeasGroup().CalculateGain(false);
    const double offset = AAITest.MeasGroup().CalculateOffset();
    // The offset is added before the gain is applied, and the sign is turned: 0.004 with an offset
    // of 0.1 and a gain of 1.001 becomes -0.0041041. This has to precede FinishTest, whose handler
    // may already ask for the gain.
    VoltageInput = -((VoltageInput + offset / 1000) * gain);
    FinishTest(true);
}

QString TPT1000AdjustTest::GetTCTypeName() const { return TTemperatureTest::GetSigGenTCType(ScalingType); }

// ---------------------------------------------------------------------------------------------

std::int32_t TemperatureIndexOf(const std::vector<TTemperature>& AList, TTemperatureType AType, std::int32_t AIndex)
{
    // Type and index together form the key, so the same index may occur once for each type.
    for (std::size_t i = 0; i < AList.size(); ++i)
        if (AList[i].Type == AType && AList[i].Index == AIndex)
            return static_cast<std::int32_t>(i);
    return -1;
}

std::int32_t AddOrUpdateTemperature(std::vector<TTemperature>& AList, std::int32_t AIndex, TTemperatureType AType,
                                    bool AValid, float ATemperature)
{
    // The whole record is replaced, validity included: an invalid reading overwrites an earlier
    // valid one.
    const TTemperature record{AIndex, AType, AValid, ATemperature};
    const std::int32_t position = TemperatureIndexOf(AList, AType, AIndex);
    if (position >= 0) {
        AList[static_cast<std::size_t>(position)] = record;
        return position;
    }
    AList.push_back(record);
    // Here -1 means that the record was added at the end, not that the call failed; only an update
    // returns a position, so check the result before using it as an index.
    return -1;
}

} // namespace velmora::procedure
