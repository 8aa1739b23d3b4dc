// Set-point checks, point finishing, texts and file elements of the analog measurement-group test
// kinds and the offset DAC, resistor noise-floor and overload indication range tests.
#include "procedure/AnalogGroupTestsUnit.h"

#include "core/VelmoraUtils.h"
#include "core/runtime/Exception.h"
#include "core/runtime/SysUtils.h"
#include "core/xml/XMLSetupUnit.h"
#include "instruments/uncertainty/FactoryUncertaintyHelper.h"
#include "procedure/TestKindTexts.h"

#include <QVariant>

#include <algorithm>
#include <cmath>
#include <limits>

namespace velmora::procedure {

namespace {

// Spaces and letter case are ignored, so " v" counts as volts. "mV" turns into "MV" and answers
// false, so a limit guarded by this test applies to plain volts alone.
bool IsVoltUnitOfAnalogGroupKind(const QString& AUnit) { return AUnit.trimmed().toUpper() == QStringLiteral("V"); }

// The groups in which the analog input kinds share steps.
bool IsAnalogInputGroupOfKind(TTestGroupType AGroup) { return AGroup == tgAI || AGroup == tgAIHV; }

// The number is compared as it comes, since no unit is passed in. The absolute value covers both
// polarities: -1000 and 1000 pass, -1000.5 throws.
void CheckHighVoltageOutputOfKind(double AReference)
{
    if (std::fabs(AReference) > 1000)
        throw core::Exception(QStringLiteral("More than 1000 V on HV output is not allowed."));
}

// The same number of points with exactly the same references.
bool SameAnalogGroupReferences(const TAnalogMeasGroup& AGroup, const TAnalogMeasGroup& AExample)
{
    // The counts are compared first because the loop below uses one index for both groups. Two
    // groups without points count as equal.
    if (AGroup.NumOfMeasurements() != AExample.NumOfMeasurements())
        return false;
    // The comparison is exact, without a tolerance. References reached by different arithmetic,
    // such as 0.1 + 0.2 against 0.3, count as different.
    for (std::size_t i = 0; i < AGroup.SingleMeasurements.size(); ++i)
        if (AGroup.SingleMeasurements[i].Reference != AExample.SingleMeasurements[i].Reference)
            return false;
    return true;
}

// Answers a reference into the group's own list, so changes reach the group. It must not be kept
// while points are added or removed, which may move the list's storage.
TASingleMeasurement& AnalogGroupKindPoint(TAnalogMeasGroup& AGroup, std::int32_t AMeasIdx)
{
    // Both ends are checked before the cast to an unsigned index, where -1 would become a huge
    // number. With three points the indexes 0 to 2 pass and 3 throws.
    if (AMeasIdx < 0 || AMeasIdx >= AGroup.NumOfMeasurements())
        throw core::ERangeError(QStringLiteral("Range check error"));
    return AGroup.SingleMeasurements[static_cast<std::size_t>(AMeasIdx)];
}

} // namespace

// ---------------------------------------------------------------------------------------------

TAIHVTest::TAIHVTest()
{
    // The base constructor has already run, so these assignments replace whatever group and board
    // mode it chose.
    FTestGroupType = tgAIHV;
    FTestBoardMode = instruments::tbmAIHV;
}

// The unit is ignored, so the limit of 1000 holds for the bare number whatever unit the caller
// names.
void TAIHVTest::CheckReferenceOutput(double AReference, const QString& /*AUnit*/)
{
    CheckHighVoltageOutputOfKind(AReference);
}

// ---------------------------------------------------------------------------------------------

TAISenseTest::TAISenseTest()
{
    FXMLName = QStringLiteral("AISenseTest");
    FTestGroupType = tgAI;
    FTestBoardMode = instruments::tbmExcSense;
}

void TAISenseTest::CheckReferenceOutput(double AReference, const QString& AUnit)
{
    // The limit is tied to volts. A reference of -10 V passes and -10.5 V throws, while a
    // reference in another unit is not limited here.
    if (IsVoltUnitOfAnalogGroupKind(AUnit) && std::fabs(AReference) > 10)
        throw core::Exception(QStringLiteral("More than 10V output is not expected."));
}

// ---------------------------------------------------------------------------------------------

TAIACTest::TAIACTest() { FXMLName = QStringLiteral("AIACTest"); }

QString TAIACTest::GetDescription() const
{
    // A frequency of 0 stands for "none" and leaves the inherited text as it is; otherwise the
    // frequency is appended to it after a comma.
    QString description = TAITest::GetDescription();
    if (Frequency != 0)
        core::AppendWithSeparator(description, QStringLiteral("Frequency: ") + QString::number(Frequency),
                                  QStringLiteral(", "));
    return description;
}

// Works on a copy of the group and answers it by value, so the stored points keep their volts. The
// relative tolerance is replaced by the one held for dB. The uncertainty formula divides by the
// reference's peak, so it needs references above 0.
TAnalogMeasGroup TAIACTest::DecibelGroup() const
{
    TAnalogMeasGroup group = MeasGroup();
    group.AUnit = QStringLiteral("dBuV");
    group.RelErr = RelErrIndB;
    for (TASingleMeasurement& point : group.SingleMeasurements) {
        // The reference is taken as the RMS value of a sine, whose peak is the square root of 2
        // times larger.
        const double peak = point.Reference * std::sqrt(2.0);
        // The uncertainty becomes the dB distance between the peak and the peak raised by it. For
        // 1 V and 0.01 V this is 20 * log10(1.42421 / 1.41421), about 0.061 dB. It has to be
        // worked out before the next line turns the reference into dB.
        point.Uncertainty = 20 * std::log10((peak + point.Uncertainty) / peak);
        point.Reference = core::ToDecibelMicro(point.Reference);
        point.MeasuredValue = core::ToDecibelMicro(point.MeasuredValue);
        point.TypicalValue = core::ToDecibelMicro(point.TypicalValue);
    }
    return group;
}

// In the check step TAITest's own part is passed over and its place is taken by the range test's
// part and the converted group. The frequency follows in either case.
void TAIACTest::WriteXML(core::TXMLSetup& AXML, core::TVzNode* ANode)
{
    if (FCalibrationStep == csCheck) {
        // The range test's part, then the group in dB from a copy: the test itself stays in volts,
        // so that writing it again, and every later reader, sees the measured values.
        TSRRangeTest::WriteXML(AXML, ANode);
        DecibelGroup().WriteXML(AXML, ANode);
    } else {
        TAITest::WriteXML(AXML, ANode);
    }
    AXML.WriteInteger(ANode, QStringLiteral("Frequency"), Frequency, 0);
}

void TAIACTest::WriteSpecsXML(core::TXMLSetup& AXML, core::TVzNode* ANode)
{
    // The specifications take TAITest's way in every step; the conversion to dB belongs to the
    // results alone.
    TAITest::WriteSpecsXML(AXML, ANode);
    AXML.WriteInteger(ANode, QStringLiteral("Frequency"), Frequency, 0);
}

bool TAIACTest::SharesSetupWith(const TSingleTest& AExample) const
{
    const auto* example = dynamic_cast<const TAIACTest*>(&AExample);
    // The cast gives null for a test of another kind, and the && then stops before the frequency
    // is read. Kinds derived from this one pass the cast too, so the inherited rule has the last
    // word.
    return example && Frequency == example->Frequency && TAITest::SharesSetupWith(AExample);
}

// ---------------------------------------------------------------------------------------------

TPolarizationVoltageCheckTest::TPolarizationVoltageCheckTest()
{
    // Replaces the name "AIACTest" set by the base constructor. The sample rate set here is also
    // what SharesSetupWith compares in the excitation group.
    FXMLName = QStringLiteral("PolarizationVoltage");
    FTestGroupType = tgExcitation;
    FSampleRate = 1000;
}

void TPolarizationVoltageCheckTest::WriteXML(core::TXMLSetup& AXML, core::TVzNode* ANode)
{
    TAIACTest::WriteXML(AXML, ANode);
    AXML.WriteDouble(ANode, QStringLiteral("AdjustFactor"), AdjustGain, 0);
}

bool TPolarizationVoltageCheckTest::SharesSetupWith(const TSingleTest& AExample) const
{
    // In the excitation group the same kind and sample rate are enough; frequency and references
    // are not compared. A test moved to another group falls back to the stricter inherited rule.
    if (FTestGroupType != tgExcitation)
        return TAIACTest::SharesSetupWith(AExample);
    const auto* example = dynamic_cast<const TPolarizationVoltageCheckTest*>(&AExample);
    return example && FSampleRate == example->SampleRate();
}

// ---------------------------------------------------------------------------------------------

void TDMMAITest::CheckReferenceOutput(double AReference, const QString& AUnit)
{
    // Both polarities are limited, but for volts alone: 200 V passes, -201 V throws, and a
    // reference in another unit is not limited here.
    if (IsVoltUnitOfAnalogGroupKind(AUnit) && std::fabs(AReference) > 200)
        throw core::Exception(QStringLiteral("More than 200 V on output is not allowed."));
}

void TDMMAITest::InitAITest(double ARelErr, double AAbsErr, double AReference, const QString& AUnit)
{
    // The check comes first, so a reference that is refused leaves the measurement group as it
    // was.
    CheckReferenceOutput(AReference, AUnit);
    MeasGroup().InitStandardMeasGroup(ARelErr, AAbsErr, AReference, AUnit);
}

// Adds a pair of points symmetric about zero, the negative one first. ARangePercents is used as a
// plain factor: a reference of 10 with 0.9 gives -9 and 9, while 90 would give -900 and 900.
void TDMMAITest::AddDMMMeasurement(double AReference, double ARangePercents)
{
    AddMeasurement(-AReference * ARangePercents);
    AddMeasurement(AReference * ARangePercents);
}

TDMMAIHVTest::TDMMAIHVTest()
{
    FTestGroupType = tgAIHV;
    FTestBoardMode = instruments::tbmAIHV;
}

void TDMMAIHVTest::CheckReferenceOutput(double AReference, const QString& /*AUnit*/)
{
    CheckHighVoltageOutputOfKind(AReference);
}

// ---------------------------------------------------------------------------------------------

TResistanceTest::TResistanceTest()
{
    FXMLName = QStringLiteral("ResistanceTest");
    FTestGroupType = tgResistance;
    FTestBoardMode = instruments::tbmResistance4Wire;
}

void TResistanceTest::CheckReferenceOutput(double AReference, const QString& /*AUnit*/)
{
    // Zero is accepted, so a short circuit can be a reference point. The unit plays no part, as
    // the sign is the same in each.
    if (AReference < 0)
        throw core::Exception(QStringLiteral("Negative resistance is not allowed."));
}

void TResistanceTest::InitLinearityTest(std::int32_t ARangeIdx, const QString& ARange, std::int32_t ASampleRate,
                                        double ARelErr, double AAbsErr, double AMinVal, double AMaxVal, double AStep,
                                        const QString& AUnit)
{
    // The smaller end is checked whichever way the sweep runs: from 100 down to -5 the check sees
    // -5 and throws. It stands before both initialisations, so a refused sweep leaves the test
    // unchanged.
    CheckReferenceOutput(std::min(AMinVal, AMaxVal), AUnit);
    InitSRRangeTest(ARangeIdx, ARange, ASampleRate);
    MeasGroup().InitLinearityGroup(ARelErr, AAbsErr, AMinVal, AMaxVal, AStep, AUnit);
}

void TResistanceTest::FinishMeasurement(std::int32_t AMeasIdx, double AMeasValue, double AUncertainty)
{
    TAnalogMeasGroup& group = MeasGroup();
    // Fetching the point first also checks the index, so an invalid one throws before the
    // reference or the group is touched.
    TASingleMeasurement& point = AnalogGroupKindPoint(group, AMeasIdx);
    // The reference has to be lowered before the group evaluates the value against it. With the
    // compensation error of 9 set by WithThreeWireCheck, a reference of 100 is judged as 91.
    if (FThreeWireCheck)
        point.Reference -= FCompensationError;
    group.FinishMeasurement(AMeasIdx, AMeasValue, UncertaintyCalcHelper());
    // An uncertainty above 0 from the caller wins; 0 or a negative value means "calculate it".
    // This stands after the group's FinishMeasurement so that the value chosen here is the one
    // that remains.
    point.Uncertainty = AUncertainty > 0 ? AUncertainty : CalculateUncertainty(AMeasIdx, UncertaintyCalcHelper());
    // The test gets its result once the group reports that it is finished, judged by the point
    // that uses the largest share of its tolerance.
    if (group.GroupFinished())
        FinishTest(group.MaxPercOfTolerance());
}

void TResistanceTest::WriteXML(core::TXMLSetup& AXML, core::TVzNode* ANode)
{
    TAnalogMeasurementGroupTest::WriteXML(AXML, ANode);
    // The element depends on the support flag, not on the setting. A test with
    // WithACExcitationEnabled but without WithSupportsACExcitation writes nothing about it, here
    // and in WriteSpecsXML.
    if (FSupportsACExcitation)
        AXML.WriteBoolean(ANode, QStringLiteral("ACExcitationEnabled"), FACExcitationEnabled, false);
}

void TResistanceTest::WriteSpecsXML(core::TXMLSetup& AXML, core::TVzNode* ANode)
{
    TAnalogMeasurementGroupTest::WriteSpecsXML(AXML, ANode);
    if (FSupportsACExcitation)
        AXML.WriteBoolean(ANode, QStringLiteral("ACExcitationEnabled"), FACExcitationEnabled, false);
}

bool TResistanceTest::SharesSetupWith(const TSingleTest& AExample) const
{
    // Outside the resistance group the answer is false at once; there is no inherited rule to fall
    // back on.
    if (FTestGroupType != tgResistance)
        return false;
    const auto* example = dynamic_cast<const TResistanceTest*>(&AExample);
    // The references must agree point by point, in the same order, besides the sample rate. The
    // range is not part of the comparison.
    return example && FSampleRate == example->SampleRate()
           && SameAnalogGroupReferences(MeasGroup(), example->MeasGroup());
}

bool TResistanceTest::HasThreeWireCheck() const { return FThreeWireCheck; }

// Flag, compensation error and file name change together, and false restores the plain values of
// all three. The name is set in either case, so a call on a derived kind replaces the name its
// constructor gave it.
TResistanceTest& TResistanceTest::WithThreeWireCheck(bool AValue)
{
    FThreeWireCheck = AValue;
    FCompensationError = AValue ? 9 : 0;
    FXMLName = AValue ? QStringLiteral("Resistance3WireCheck") : QStringLiteral("ResistanceTest");
    return *this;
}

bool TResistanceTest::HasImpendanceCompensationType() const
{
    // ctUndefined is the mark for "not set", so setting that value again withdraws an earlier
    // choice.
    return FImpendanceCompensationType != instruments::TSignalGenerator::ctUndefined;
}

TResistanceTest& TResistanceTest::WithImpendanceCompensationType(TImpendanceCompensationType AValue)
{
    FImpendanceCompensationType = AValue;
    return *this;
}

// Index 0 is a real connection type; a negative index means that none is set.
bool TResistanceTest::HasConnectionTypeIdx() const { return FConnectionTypeIdx >= 0; }

TResistanceTest& TResistanceTest::WithConnectionTypeIdx(std::int32_t AValue)
{
    FConnectionTypeIdx = AValue;
    return *this;
}

// Answers the setting itself, not whether one was made: after WithACExcitationEnabled(false) the
// answer is false.
bool TResistanceTest::HasACExcitationEnabled() const { return FACExcitationEnabled; }

TResistanceTest& TResistanceTest::WithACExcitationEnabled(bool AValue)
{
    FACExcitationEnabled = AValue;
    return *this;
}

bool TResistanceTest::HasSupportsACExcitation() const { return FSupportsACExcitation; }

TResistanceTest& TResistanceTest::WithSupportsACExcitation(bool AValue)
{
    FSupportsACExcitation = AValue;
    return *this;
}

double TResistanceTest::CalculateUncertainty(std::int32_t AMeasIdx,
                                             const instruments::TFactoryUncertaintyHelper& AUncertCalcHelper) const
{
    return MeasGroup().CalculateUncertainty(AMeasIdx, AUncertCalcHelper);
}

TResistanceAdjustTest::TResistanceAdjustTest() { FXMLName = QStringLiteral("ResistanceAdjustTest"); }

// ---------------------------------------------------------------------------------------------

TInternalShuntCurrentTest::TInternalShuntCurrentTest() { FTestBoardMode = instruments::tbmAICurrent; }

void TInternalShuntCurrentTest::CheckReferenceOutput(double AReference, const QString& AUnit)
{
    // Upper case makes "mA" and "ma" equal to "MA". The two conditions state one limit in two
    // units, 200 mA and 0.2 A, and the limit itself passes. References in other units are not
    // limited here.
    const QString unit = AUnit.trimmed().toUpper();
    if ((unit == QStringLiteral("MA") && AReference > 200) || (unit == QStringLiteral("A") && AReference > 0.2))
        throw core::Exception(QStringLiteral("More than 200 mA on low current output is not allowed."));
}

// The caller's uncertainty is ignored; the group works it out with the uncertainty helper.
void TInternalShuntCurrentTest::FinishMeasurement(std::int32_t AMeasIdx, double AMeasValue, double /*AUncertainty*/)
{
    TAnalogMeasGroup& group = MeasGroup();
    group.FinishMeasurement(AMeasIdx, AMeasValue, UncertaintyCalcHelper());
    // Must follow the group's FinishMeasurement, which leaves the uncertainty in amperes, and must
    // run once per finished value. An uncertainty of 0.00002 A becomes 0.02 mA.
    AnalogGroupKindPoint(group, AMeasIdx).Uncertainty *= 1000; // A to mA
    if (group.GroupFinished())
        FinishTest(group.MaxPercOfTolerance());
}

bool TInternalShuntCurrentTest::SharesSetupWith(const TSingleTest& AExample) const
{
    if (!IsAnalogInputGroupOfKind(FTestGroupType))
        return false;
    const auto* example = dynamic_cast<const TInternalShuntCurrentTest*>(&AExample);
    // Here the range index has to agree as well, besides the sample rate and the exact references.
    return example && FRangeIndex == example->RangeIndex() && FSampleRate == example->SampleRate()
           && SameAnalogGroupReferences(MeasGroup(), example->MeasGroup());
}

void TInternalShuntCurrentTest::InitInternalShuntTest(std::int32_t ARangeIdx, const QString& ARange,
                                                      std::int32_t ASampleRate, double ARelErr, double AAbsErr,
                                                      const QString& AUnit)
{
    InitEmptyAITest(ARangeIdx, ARange, ASampleRate, ARelErr, AAbsErr, AUnit);
}

// ---------------------------------------------------------------------------------------------

TKVIDCCurrentTest::TKVIDCCurrentTest()
{
    // These fixed values stand in for range arguments: the initialisers below pass them on
    // unchanged. The AC kind replaces the range text with its frequency.
    FRangeIndex = 0;
    FRange = QStringLiteral("DC");
    FSampleRate = 0;
    FTestBoardMode = instruments::tbmExcVoltage;
}

void TKVIDCCurrentTest::CheckReferenceOutput(double AReference, const QString& /*AUnit*/)
{
    // The turns must be set before a reference is checked. The limit of 20 A applies to the number
    // passed in, which the linearity initialiser has already divided by the turns.
    if (NumberOfTurns < 1)
        throw core::Exception(QStringLiteral("Number of turns less than 1 is not allowed."));
    if (AReference > 20)
        throw core::Exception(QStringLiteral("More than 20 A on current output is not allowed."));
}

QString TKVIDCCurrentTest::GetDescription() const
{
    QString description = TAnalogMeasurementGroupTest::GetDescription();
    // A single turn is the plain case and is not mentioned.
    if (NumberOfTurns > 1)
        core::AppendWithSeparator(description, QStringLiteral("turns: ") + QString::number(NumberOfTurns),
                                  QStringLiteral(", "));
    return description;
}

// Shared by the results and the specifications, so both carry the same elements. The AC kind calls
// it through the base methods and then writes RangeIdx once more with 1.
void TKVIDCCurrentTest::WriteKVIElements(core::TXMLSetup& AXML, core::TVzNode* ANode)
{
    AXML.SetAttr(ANode, QStringLiteral("Range"), FRange);
    AXML.WriteInteger(ANode, QStringLiteral("RangeIdx"), 0, 0);
    AXML.WriteInteger(ANode, QStringLiteral("NumberOfTurns"), NumberOfTurns, 0);
    AXML.SetAttr(ANode, QStringLiteral("DescriptionColName"), QStringLiteral("Frequency"));
}

void TKVIDCCurrentTest::WriteXML(core::TXMLSetup& AXML, core::TVzNode* ANode)
{
    TAnalogMeasurementGroupTest::WriteXML(AXML, ANode);
    WriteKVIElements(AXML, ANode);
}

void TKVIDCCurrentTest::WriteSpecsXML(core::TXMLSetup& AXML, core::TVzNode* ANode)
{
    TAnalogMeasurementGroupTest::WriteSpecsXML(AXML, ANode);
    WriteKVIElements(AXML, ANode);
}

void TKVIDCCurrentTest::SetKVITurns(std::int32_t ATurns)
{
    // Throws before the assignment, so the earlier number of turns stays. The linearity
    // initialiser relies on this check when it divides by the turns.
    if (ATurns < 1)
        throw core::Exception(QStringLiteral("Number of turns less than 1 is not allowed."));
    NumberOfTurns = ATurns;
}

TKVIDCCurrentTest& TKVIDCCurrentTest::InitKVIDCCurrentTest(double ARelErr, double AAbsErr, std::int32_t ATurns,
                                                           const QString& AUnit)
{
    SetKVITurns(ATurns);
    InitEmptyAITest(FRangeIndex, FRange, FSampleRate, ARelErr, AAbsErr, AUnit);
    return *this;
}

TKVIDCCurrentTest& TKVIDCCurrentTest::InitKVIDCCurrentLinearityTest(double ARelErr, double AAbsErr, double AMinA,
                                                                    double AMaxA, double AStepA,
                                                                    std::int32_t ATurns, const QString& AUnit)
{
    SetKVITurns(ATurns);
    // The current in the conductor is the total divided by the turns, and the larger absolute end
    // decides. From -50 A to 100 A with 10 turns the check sees 10 A and passes; 300 A with 10
    // turns gives 30 A and throws. The group below still gets the undivided totals.
    CheckReferenceOutput(std::max(std::fabs(AMinA / ATurns), std::fabs(AMaxA / ATurns)), AUnit);
    InitLinearityTest(FRangeIndex, FRange, FSampleRate, ARelErr, AAbsErr, AMinA, AMaxA, AStepA, AUnit);
    return *this;
}

// ---------------------------------------------------------------------------------------------

void TKVIACCurrentTest::SetKVIFrequency(double AFreq)
{
    // The range text keeps one decimal, so 49.96 Hz reads as 50.0 Hz there; the full value stays
    // in Frequency, which is the one written to the file.
    Frequency = AFreq;
    FRange = core::FloatToStrF(AFreq, core::ffFixed, 15, 1) + QStringLiteral(" Hz");
}

TKVIACCurrentTest& TKVIACCurrentTest::InitKVIACCurrentTest(double ARelErr, double AAbsErr, double AFreq,
                                                           std::int32_t ATurns, const QString& AUnit)
{
    // The frequency goes first because the DC initialiser passes the range text on, and that text
    // is built from the frequency.
    SetKVIFrequency(AFreq);
    InitKVIDCCurrentTest(ARelErr, AAbsErr, ATurns, AUnit);
    return *this;
}

TKVIACCurrentTest& TKVIACCurrentTest::InitKVIACCurrentLinearityTest(double ARelErr, double AAbsErr, double AFreq,
                                                                    double AMinA, double AMaxA, double AStepA,
                                                                    std::int32_t ATurns, const QString& AUnit)
{
    SetKVIFrequency(AFreq);
    InitKVIDCCurrentLinearityTest(ARelErr, AAbsErr, AMinA, AMaxA, AStepA, ATurns, AUnit);
    return *this;
}

void TKVIACCurrentTest::WriteKVIACElements(core::TXMLSetup& AXML, core::TVzNode* ANode)
{
    // Follows the DC part, which has written RangeIdx with 0, so this order makes 1 the last value
    // written. The frequency is then given both as an attribute text and as a number.
    AXML.WriteInteger(ANode, QStringLiteral("RangeIdx"), 1, 0);
    AXML.SetAttr(ANode, QStringLiteral("Frequency"), KindTextGeneral15(Frequency));
    AXML.WriteDouble(ANode, QStringLiteral("Frequency"), Frequency, 0);
}

void TKVIACCurrentTest::WriteXML(core::TXMLSetup& AXML, core::TVzNode* ANode)
{
    TKVIDCCurrentTest::WriteXML(AXML, ANode);
    WriteKVIACElements(AXML, ANode);
}

void TKVIACCurrentTest::WriteSpecsXML(core::TXMLSetup& AXML, core::TVzNode* ANode)
{
    TKVIDCCurrentTest::WriteSpecsXML(AXML, ANode);
    WriteKVIACElements(AXML, ANode);
}

// ---------------------------------------------------------------------------------------------

TAOTest::TAOTest() : FMeasGroup(std::make_unique<TAnalogMeasGroup>())
{
    FXMLName = QStringLiteral("AOTest");
    FTestGroupType = tgAO;
}

TAOTest::~TAOTest() = default;

QString TAOTest::GetDescription() const
{
    QString description = TSingleTest::GetDescription();
    const QString separator = QStringLiteral(", ");
    core::AppendWithSeparator(description, QStringLiteral("SR: ") + QString::number(Samplerate), separator);
    // The remark needs both the gain check and a failed or warned result; a passed test keeps the
    // short text.
    if (FMeasGroup->DoAdjustmentGainCheck && (FTestResult == trFail || FTestResult == trWarn))
        core::AppendWithSeparator(description, QStringLiteral("Adjustment factor differs from standard value!"),
                                  separator);
    return description;
}

bool TAOTest::GetAdjustmentCheckSupported() const { return FMeasGroup->DoAdjustmentGainCheck; }

void TAOTest::IncreaseTolerance(double AFactor)
{
    // Both parts of the tolerance grow by the same factor. Repeated calls multiply: a factor of 2
    // used twice gives four times the tolerance. Results already reached are not judged again
    // here.
    FMeasGroup->RelErr *= AFactor;
    FMeasGroup->AbsErr *= AFactor;
}

void TAOTest::WriteXML(core::TXMLSetup& AXML, core::TVzNode* ANode)
{
    TSingleTest::WriteXML(AXML, ANode);
    AXML.SetAttr(ANode, QStringLiteral("Samplerate"), Samplerate);
    FMeasGroup->WriteXML(AXML, ANode);
}

void TAOTest::WriteSpecsXML(core::TXMLSetup& AXML, core::TVzNode* ANode)
{
    // Unlike in WriteXML, the sample rate is not added as an attribute here.
    TSingleTest::WriteSpecsXML(AXML, ANode);
    FMeasGroup->WriteSpecsXML(AXML, ANode);
}

void TAOTest::InitAOTest(std::int32_t ASampleRate, double ARelErr, double AAbsErr, double AReference)
{
    Samplerate = ASampleRate;
    FMeasGroup->InitStandardMeasGroup(ARelErr, AAbsErr, AReference, QStringLiteral("V"));
}

void TAOTest::FinishAOTest(std::int32_t AMeasIdx, double AMeasValue, double AUncertainty)
{
    // The caller's uncertainty goes straight into the group; no helper calculates one, as the
    // resistance and shunt kinds do.
    FMeasGroup->FinishMeasurement(AMeasIdx, AMeasValue, AUncertainty);
    if (FMeasGroup->GroupFinished())
        FinishTest(FMeasGroup->MaxPercOfTolerance());
}

// ---------------------------------------------------------------------------------------------

TDACOffsetTest::TDACOffsetTest()
{
    FXMLName = QStringLiteral("DACOffsetTest");
    FTestGroupType = tgAI;
}

void TDACOffsetTest::WriteXML(core::TXMLSetup& AXML, core::TVzNode* ANode)
{
    TSRRangeTest::WriteXML(AXML, ANode);
    // The factor is worked out at the moment of writing, so both outputs have to be entered
    // through FinishDACOffsetTest beforehand.
    AXML.WriteSingle(ANode, QStringLiteral("Factor"), CalculateGain(), 0);
    for (const TDACOffsetMeasurement& measurement : DACOffsetMeasurements) {
        core::TVzNode* node = AXML.CreateNode(ANode, QStringLiteral("DACMeasurement"), true);
        AXML.WriteWord(node, QStringLiteral("RAWDAC"), measurement.RAWDAC, 0);
        AXML.WriteDouble(node, QStringLiteral("Output_V"), measurement.Output, 0);
    }
}

bool TDACOffsetTest::SharesSetupWith(const TSingleTest& AExample) const
{
    if (!IsAnalogInputGroupOfKind(FTestGroupType))
        return false;
    const auto* example = dynamic_cast<const TDACOffsetTest*>(&AExample);
    // The same sample rate is enough to share the steps; the range and the raw codes may differ.
    return example && FSampleRate == example->SampleRate();
}

TDACOffsetTest& TDACOffsetTest::InitDACOffsetTest(std::int32_t ARangeIdx, const QString& ARange, double ARangeMax,
                                                  std::int32_t ASampleRate, std::int32_t AMinRawDACValue,
                                                  std::int32_t AMaxRawDACValue)
{
    InitSRRangeTest(ARangeIdx, ARange, ASampleRate);
    RangeMax = ARangeMax;
    // Codes are kept in 16 bits without a sign. Values from 0 to 65535 arrive unchanged, while -1
    // would be stored as 65535. The lower code takes index 0 and the upper one index 1, which
    // FinishDACOffsetTest uses as well.
    DACOffsetMeasurements[0].RAWDAC = static_cast<std::uint16_t>(AMinRawDACValue);
    DACOffsetMeasurements[1].RAWDAC = static_cast<std::uint16_t>(AMaxRawDACValue);
    return *this;
}

void TDACOffsetTest::FinishDACOffsetTest(std::int32_t AMeasIdx, double AMeasValue)
{
    if (AMeasIdx < 0 || AMeasIdx > 1)
        throw core::ERangeError(QStringLiteral("Range check error"));
    // Just stores the output voltage measured for the code of that index. No test result is set
    // here, even after the second point.
    DACOffsetMeasurements[static_cast<std::size_t>(AMeasIdx)].Output = AMeasValue;
}

// Gain of the converter from two points, scaled to half of the 16-bit code range. Codes 16384 and
// 49152 with outputs -5 V and 5 V give 3276.8 codes per volt; divided by 32768 and multiplied by a
// range of 10 this is 1. Outputs that fall while the codes rise give a negative gain.
float TDACOffsetTest::CalculateGain() const
{
    const TDACOffsetMeasurement& first = DACOffsetMeasurements[0];
    const TDACOffsetMeasurement& second = DACOffsetMeasurements[1];
    const double voltageStep = second.Output - first.Output;
    if (voltageStep == 0) // a division by zero
        return 1;
    const double codesPerVolt = (static_cast<double>(second.RAWDAC) - first.RAWDAC) / voltageStep;
    const double gain = codesPerVolt / 32768.0 * RangeMax;
    // Checked before the cast, because converting a double outside the range of float is undefined
    // behaviour. The neutral gain of 1 is answered instead, as for equal outputs.
    if (std::fabs(gain) > std::numeric_limits<float>::max()) // an overflow of the single
        return 1;
    return static_cast<float>(gain);
}

// ---------------------------------------------------------------------------------------------

void TNoiseFloorResistanceTest::WriteXML(core::TXMLSetup& AXML, core::TVzNode* ANode)
{
    TNoiseFloorTest::WriteXML(AXML, ANode);
    // The leading F belongs to the element names in the file; changing it changes the file format.
    AXML.WriteDouble(ANode, QStringLiteral("FRangeMax"), RangeMax, 0);
    AXML.WriteDouble(ANode, QStringLiteral("FReference"), Reference, 0);
}

// ---------------------------------------------------------------------------------------------

TOverloadIndicationTest::TOverloadIndicationTest()
{
    FXMLName = QStringLiteral("OverloadIndication");
    FTestGroupType = tgAI;
}

QString TOverloadIndicationTest::GetDetailString() const
{
    QString detail = TSRRangeTest::GetDetailString();
    if (FTestResult == trFail)
        core::AppendWithSeparator(detail, QStringLiteral("Overload indication failed"), QStringLiteral(", "));
    return detail;
}

void TOverloadIndicationTest::WriteXML(core::TXMLSetup& AXML, core::TVzNode* ANode)
{
    TSRRangeTest::WriteXML(AXML, ANode);
    for (const TOverloadIndicationPoint& point : FPoints) {
        // Each point gets its own node in the order of adding, with the expected and the measured
        // state side by side, so the file shows which point caused a failure.
        core::TVzNode* node = AXML.CreateNode(ANode, QStringLiteral("OVLPoint"), true);
        AXML.SetAttr(node, QStringLiteral("Voltage"), KindTextGeneral15(point.Voltage));
        AXML.WriteBoolean(node, QStringLiteral("Expected"), point.ShouldOverload, false);
        AXML.WriteBoolean(node, QStringLiteral("Measured"), point.OverloadDetected, false);
    }
}

bool TOverloadIndicationTest::SharesSetupWith(const TSingleTest& AExample) const
{
    if (!IsAnalogInputGroupOfKind(FTestGroupType))
        return false;
    const auto* example = dynamic_cast<const TOverloadIndicationTest*>(&AExample);
    // The sample rate and the range are not compared here; the lists of points decide.
    return example && CompareTest(*example);
}

// The detected state keeps its initial value until the measurement. The order of the calls
// matters, as CompareTest compares the points by position.
void TOverloadIndicationTest::AddPoint(double AVoltage, bool AShouldOverload)
{
    TOverloadIndicationPoint point;
    point.Voltage = AVoltage;
    point.ShouldOverload = AShouldOverload;
    FPoints.push_back(point);
}

bool TOverloadIndicationTest::GetOverloadIndicationResult() const
{
    // Both kinds of mismatch count: an overload that was missed and one shown where none was
    // expected. Without points the answer is true.
    return std::all_of(FPoints.begin(), FPoints.end(), [](const TOverloadIndicationPoint& APoint) {
        return APoint.OverloadDetected == APoint.ShouldOverload;
    });
}

bool TOverloadIndicationTest::CompareTest(const TOverloadIndicationTest& ATest) const
{
    // The sizes are compared first, so the index below is valid in both lists. Two tests without
    // points compare as equal.
    if (FPoints.size() != ATest.FPoints.size())
        return false;
    for (std::size_t i = 0; i < FPoints.size(); ++i)
        if (!FPoints[i].ComparePoint(ATest.FPoints[i]))
            return false;
    return true;
}

} // namespace velmora::procedure
