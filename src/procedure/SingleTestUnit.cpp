// The result rule and the range-test bookkeeping of every test kind.
#include "procedure/SingleTestUnit.h"

#include "core/VelmoraUtils.h"
#include "core/logs/LogUtilsUnit.h"
#include "core/options/CalOptionsUnit.h"
#include "core/runtime/SysUtils.h"
#include "core/xml/XMLSetupUnit.h"
#include "instruments/uncertainty/FactoryUncertaintyHelper.h"

#include <cmath>
#include <limits>

namespace velmora::procedure {

// Takes a test from waiting through working to done and turns its outcome into a verdict.
// StartTest stamps the time; a FinishTest form, FinishTestFailed or FailWithReason then sets
// status, percentage and verdict before it calls the finished handler, so the handler sees the
// final state. The calibration step must be set before the finish, because it decides whether an
// adjustment is judged at all. The writers later turn the same fields into XML, and the range test
// adds its acquisition settings as attributes to what the base wrote.
TSingleTest::TSingleTest()
    : FUncertaintyCalcHelper(std::make_unique<instruments::TFactoryUncertaintyHelper>())
{
}

TSingleTest::~TSingleTest() = default;

QString TSingleTest::GetDescription() const { return QString(); }

QString TSingleTest::GetDetailString() const { return FFailureReason; }

bool TSingleTest::GetAdjustmentCheckSupported() const { return false; }

double TSingleTest::GetPercentOfTolerance() const { return FPercentOfTolerance; }

void TSingleTest::SetCalibrationStep(TCalibrationStep AValue) { FCalibrationStep = AValue; }

void TSingleTest::WriteXML(core::TXMLSetup& AXML, core::TVzNode* ANode)
{
    if (!FReportDescriptionColName.isEmpty())
        AXML.WriteString(ANode, QStringLiteral("DescriptionColName"), FReportDescriptionColName, QString());
    if (!FReportDescription.isEmpty())
        AXML.WriteString(ANode, QStringLiteral("Description"), FReportDescription, QString());
    // A time of 0 is the start value, so a test that was never started gets no Time element.
    if (FTestTime != 0)
        AXML.WriteDouble(ANode, QStringLiteral("Time"), FTestTime, 0);
    // Only the flag counts here, not HasPercentOfTolerance(): after FinishTest(bool) or
    // FinishTestFailed the stored 0 or 100 is a fixed value, and the file then shows the verdict
    // alone.
    if (FHasPercentOfTolerance)
        AXML.WriteDouble(ANode, QStringLiteral("PercOfTolerance"), PercentOfTolerance(), -1.0);
    // A warning is a pass on the certificate; an unfinished test is not.
    AXML.WriteBoolean(ANode, QStringLiteral("Pass"), FTestResult == trPass || FTestResult == trWarn, false);
    // An uncertainty within 1e-12 of zero, or NaN, counts as not calculated; the type A part and
    // the sample count are then left out too, even when they are set.
    if (std::fabs(FUncertainty) > 1e-12) {
        AXML.WriteDouble(ANode, QStringLiteral("Uncertainty"), FUncertainty, 0);
        AXML.WriteDouble(ANode, QStringLiteral("TypeAUncertainty"), FTypeAUncertainty, 0);
        AXML.WriteDouble(ANode, QStringLiteral("SamplesCount"), FSamplesCount, 0);
    }
}

void TSingleTest::WriteSpecsXML(core::TXMLSetup& AXML, core::TVzNode* ANode)
{
    if (!FReportDescription.isEmpty())
        AXML.WriteString(ANode, QStringLiteral("Description"), FReportDescription, QString());
}

void TSingleTest::IncreaseTolerance(double /*AFactor*/) {}

bool TSingleTest::SharesSetupWith(const TSingleTest& /*AExample*/) const { return false; }

void TSingleTest::StartTest()
{
    FTestTime = core::Now();
    FTestStatus = tsWorking;
}

bool TSingleTest::IsUncheckedAdjustment() const
{
    return FCalibrationStep == csAdjustment && !GetAdjustmentCheckSupported();
}

void TSingleTest::FinishTest(bool APassed)
{
    FTestStatus = tsDone;
    // Keeps the fixed 0 or 100 below out of the result file. HasPercentOfTolerance() still answers
    // true afterwards, because the stored value is not negative.
    FHasPercentOfTolerance = false;
    if (IsUncheckedAdjustment() || APassed) {
        FPercentOfTolerance = 0;
        FTestResult = trPass;
    } else {
        FPercentOfTolerance = 100;
        FTestResult = trFail;
    }
    // Calling an empty std::function would throw, so a test without a handler skips this step.
    if (FOnTestFinished)
        FOnTestFinished(this);
}

void TSingleTest::FinishTest(double APercentOfTolerance)
{
    // A negative sample count alone does not fail the test: with -1 samples, a percentage of 40
    // and a measured value it is judged as usual, while NaN or a missing value leads in here. A
    // point without samples fails the test whatever the overall count and percentage are.
    if ((FSamplesCount < 0 && (!std::isfinite(APercentOfTolerance) || !HasMeasuredValue())) ||
        HasPointWithoutSamples()) {
        // Set before FinishTestFailed, so that a finished handler that asks for ResultDetail
        // already gets the no-samples text.
        FNoSamples = true;
        const core::TExtendedLogData log =
            core::TExtendedLogData::Create(QStringLiteral("SingleTestUnit"), QStringLiteral("TSingleTest"), QStringLiteral("FinishTest"));
        const std::int32_t wait = ReadingWaitMs();
        const QString waited = wait >= 0 ? QStringLiteral(" WaitTime=%1ms").arg(wait) : QString();
        // The channel index counts from 0 and is logged from 1. The wait time appears only when
        // the kind reports one, that is, not below 0.
        core::LogProcedureError(log, core::Format(QStringLiteral("Test=%s Channel=%d ChannelName=%s%s : No samples received, "
                                                                 "the test fails without a measured value!"),
                                                  {FXMLName, FModuleChIndex + 1, FModuleChName, waited}));
        FinishTestFailed();
        return;
    }
    // Removes the mark that an earlier finish of the same test object may have left.
    FNoSamples = false;
    FTestStatus = tsDone;
    // The flag and the percentage must both be set before the verdict, since GetResultFromPercent
    // reads them. With the flag set, a negative percentage such as -50 is judged by its magnitude
    // and not taken for "no percentage".
    FHasPercentOfTolerance = true;
    FPercentOfTolerance = IsUncheckedAdjustment() ? 0.0 : APercentOfTolerance;
    // Judging goes through the virtual GetPercentOfTolerance, so a kind that overrides it is
    // judged by its own value instead of the one stored above.
    FTestResult = GetResultFromPercent();
    if (FOnTestFinished)
        FOnTestFinished(this);
}

void TSingleTest::FinishTestFailed()
{
    FTestStatus = tsDone;
    FHasPercentOfTolerance = false;
    FPercentOfTolerance = 100;
    FTestResult = trFail;
    if (FOnTestFinished)
        FOnTestFinished(this);
}

QString TSingleTest::ResultDetail() const
{
    // FNoSamples is set in both cases, so the narrower one must be asked first; otherwise its text
    // would never be returned.
    if (FNoSamples && HasPointWithoutSamples())
        return QStringLiteral("No samples received from the channel at a point of the test: it has no measured value");
    if (FNoSamples)
        return QStringLiteral("No samples received from the channel: nothing was measured");
    return GetDetailString();
}

void TSingleTest::FailWithReason(const QString& AReason)
{
    // Stored before the finish, because the finished handler runs inside FinishTestFailed and may
    // read the reason.
    FFailureReason = AReason;
    FinishTestFailed();
}

TTestResult TSingleTest::GetResultFromPercent() const
{
    if (!HasPercentOfTolerance())
        return trNone;
    // Strict comparisons: NaN fails both and gives a fail.
    const double percent = std::fabs(PercentOfTolerance());
    if (percent < core::CalOptions().ToleranceWarningLimit())
        return trPass;
    // The limit itself is outside: 99.9 can still be a warning, exactly 100 is a fail.
    if (percent < 100)
        return trWarn;
    return trFail;
}

// ---------------------------------------------------------------------------------------------

TSRRangeTest::TSRRangeTest() = default;

QString TSRRangeTest::GetDescription() const
{
    QString description = TSingleTest::GetDescription();
    const QString separator = QStringLiteral(", ");
    if (HasSampleRate())
        core::AppendWithSeparator(description, QStringLiteral("SR: ") + QString::number(FSampleRate), separator);
    if (HasRange())
        core::AppendWithSeparator(description, QStringLiteral("Range: ") + FRange, separator);
    // HasBivane tells whether the setting exists, FBivane whether it is on. The description names
    // it only when it is on; the XML attribute also records "Disabled".
    if (HasBivane() && FBivane)
        core::AppendWithSeparator(description, QStringLiteral("Bivane"), separator);
    return description;
}

namespace {

// The acquisition attributes of a range test's element, each when its presence test holds: the
// same in the result and the specifications files.
void WriteSRRangeTestAttributes(const TSRRangeTest& ATest, core::TXMLSetup& AXML, core::TVzNode* ANode)
{
    if (ATest.HasRange())
        AXML.SetAttr(ANode, QStringLiteral("Range"), ATest.Range());
    if (ATest.HasSampleRate())
        AXML.SetAttr(ANode, QStringLiteral("Samplerate"), ATest.SampleRate());
    if (ATest.HasMeasurementType())
        AXML.SetAttr(ANode, QStringLiteral("MeasurementIdx"), ATest.MeasurementTypeIndex());
    if (ATest.HasLPFilter())
        AXML.SetAttr(ANode, QStringLiteral("LPFilterIndex"), ATest.LPFilterIndex());
    if (ATest.HasHPFilter())
        AXML.SetAttr(ANode, QStringLiteral("HPFilterIndex"), ATest.HPFilterIndex());
    if (ATest.HasInputType())
        AXML.SetAttr(ANode, QStringLiteral("InputTypeIdx"), ATest.InputTypeIndex());
    if (ATest.HasBivane())
        AXML.SetAttr(ANode, QStringLiteral("Bivane"),
                     ATest.Bivane() ? QStringLiteral("Enabled") : QStringLiteral("Disabled"));
}

} // namespace

void TSRRangeTest::WriteXML(core::TXMLSetup& AXML, core::TVzNode* ANode)
{
    TSingleTest::WriteXML(AXML, ANode);
    WriteSRRangeTestAttributes(*this, AXML, ANode);
    // Tied to the range name, not to HasRangeIndex(): the index starts at 0, so it looks present
    // even in a test that was given no range.
    if (HasRange())
        AXML.WriteInteger(ANode, QStringLiteral("RangeIdx"), FRangeIndex, 0);
}

void TSRRangeTest::WriteSpecsXML(core::TXMLSetup& AXML, core::TVzNode* ANode)
{
    TSingleTest::WriteSpecsXML(AXML, ANode);
    WriteSRRangeTestAttributes(*this, AXML, ANode);
}

bool TSRRangeTest::HasRange() const { return !FRange.isEmpty(); }
bool TSRRangeTest::HasRangeIndex() const { return FRangeIndex >= 0; }
bool TSRRangeTest::HasSampleRate() const { return FSampleRate > 0; }
// Index 0 is a valid choice and also the start value, so the measurement type counts as present
// until -1 is set. The input type starts at -1 and is absent until a builder sets it.
bool TSRRangeTest::HasMeasurementType() const { return FMeasurementTypeIndex >= 0; }
bool TSRRangeTest::HasLPFilter() const { return FLPFilterIndex >= 0; }
bool TSRRangeTest::HasHPFilter() const { return FHPFilterIndex >= 0; }
bool TSRRangeTest::HasInputType() const { return FInputTypeIndex >= 0; }
bool TSRRangeTest::HasBivane() const { return FHasBivane; }
bool TSRRangeTest::HasDCOffset() const { return std::fabs(FDCOffset) > 1e-12; }

std::int32_t TSRRangeTest::GetWaitTime() const
{
    // Twenty periods in milliseconds are 20 * 1000 / rate: a rate of 10 gives 2000, 50 gives 400
    // and is raised to 500, 1 gives 20000 and is cut to 10000. Without a rate the largest int32
    // avoids the division by zero and ends at the upper bound.
    const std::int64_t periods = FSampleRate > 0 ? core::Round(20000.0 / FSampleRate)
                                                 : std::numeric_limits<std::int32_t>::max();
    if (periods >= 10000)
        return 10000;
    if (periods > 500)
        return static_cast<std::int32_t>(periods);
    return 500;
}

TSRRangeTest& TSRRangeTest::InitSRRangeTest(std::int32_t ARangeIdx, const QString& ARange, std::int32_t ASampleRate)
{
    FRangeIndex = ARangeIdx;
    FRange = ARange;
    FSampleRate = ASampleRate;
    return *this;
}

TSRRangeTest& TSRRangeTest::WithRange(const QString& ARange) { FRange = ARange; return *this; }
TSRRangeTest& TSRRangeTest::WithRangeIndex(std::int32_t ARangeIndex) { FRangeIndex = ARangeIndex; return *this; }
TSRRangeTest& TSRRangeTest::WithSampleRate(std::int32_t ASampleRate) { FSampleRate = ASampleRate; return *this; }

TSRRangeTest& TSRRangeTest::WithMeasurementType(std::int32_t AMeasurementTypeIndex)
{
    FMeasurementTypeIndex = AMeasurementTypeIndex;
    return *this;
}

TSRRangeTest& TSRRangeTest::WithLPFilter(std::int32_t ALPFilterIndex) { FLPFilterIndex = ALPFilterIndex; return *this; }
TSRRangeTest& TSRRangeTest::WithHPFilter(std::int32_t AHPFilterIndex) { FHPFilterIndex = AHPFilterIndex; return *this; }
TSRRangeTest& TSRRangeTest::WithInputType(std::int32_t AInputTypeIndex) { FInputTypeIndex = AInputTypeIndex; return *this; }

TSRRangeTest& TSRRangeTest::WithBivane(bool AHasBivane, bool ABivane)
{
    FHasBivane = AHasBivane;
    FBivane = ABivane;
    return *this;
}

TSRRangeTest& TSRRangeTest::WithTestWaitTime(std::int32_t ATestWaitTime) { FTestWaitTime = ATestWaitTime; return *this; }

TSRRangeTest& TSRRangeTest::WithTestBoardMode(instruments::TTestBoardMode ATestBoardMode)
{
    FTestBoardMode = ATestBoardMode;
    return *this;
}

TSRRangeTest& TSRRangeTest::WithDCOffset(double ADCOffset) { FDCOffset = ADCOffset; return *this; }
TSRRangeTest& TSRRangeTest::WithShortType(instruments::TShortType AShortType) { FShortType = AShortType; return *this; }
TSRRangeTest& TSRRangeTest::WithMeasureTime(std::int32_t AMeasureTime) { FMeasureTime = AMeasureTime; return *this; }

void TSRRangeTest::GetFactorIdxs(std::int32_t& ARIdx0, std::int32_t& ARIdx1) const
{
    // With a bivane setting, the first index is the range and the second is 0 for bivane on and 1
    // for off: range 3 with bivane off gives (3, 1).
    if (HasBivane()) {
        ARIdx0 = FRangeIndex;
        ARIdx1 = FBivane ? 0 : 1;
        // The two-path ranges 4 and 5 share the third column of the tables.
        if (ARIdx0 >= 0 && ARIdx0 <= 5 && ARIdx1 >= 0 && ARIdx1 <= 1) {
            // Range 4 becomes (0, 2) with bivane and (1, 2) without, range 5 becomes (2, 2) and
            // (3, 2). The bivane index must move into ARIdx0 before ARIdx1 is overwritten with 2.
            if (ARIdx0 == 4) {
                ARIdx0 = ARIdx1;
                ARIdx1 = 2;
            } else if (ARIdx0 == 5) {
                ARIdx0 = ARIdx1 + 2;
                ARIdx1 = 2;
            }
        }
        return;
    }
    // C++ division truncates and keeps the dividend's sign in the remainder, as the tables expect.
    ARIdx0 = FRangeIndex % 4;
    // Range 6 gives (2, 1). A range index of -1 gives (-1, 0), so the range index must be valid
    // before the pair is used on a table.
    ARIdx1 = FRangeIndex / 4;
}

std::int32_t TSRRangeTest::RFactorIdx0() const
{
    // Both single-index getters go through GetFactorIdxs, so that the two together address one
    // table cell.
    std::int32_t idx0 = 0;
    std::int32_t idx1 = 0;
    GetFactorIdxs(idx0, idx1);
    return idx0;
}

std::int32_t TSRRangeTest::RFactorIdx1() const
{
    std::int32_t idx0 = 0;
    std::int32_t idx1 = 0;
    GetFactorIdxs(idx0, idx1);
    return idx1;
}

} // namespace velmora::procedure
