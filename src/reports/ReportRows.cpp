// The row kinds' columns, their number texts and the row order. Numbers print in fixed form with
// precision 8 and the user's decimal separator; the decimals follow the leading zeros of the row's
// uncertainty, so a value is never printed finer than it is known.
#include "reports/ReportRows.h"

#include "core/logs/LogUtilsUnit.h"
#include "core/options/CalOptionsUnit.h"
#include "core/runtime/SysUtils.h"
#include "instruments/uncertainty/ISO17025UncertaintyHelper.h"
#include "procedure/ISOCalibrationDescriptionsUnit.h"

#include <algorithm>
#include <cmath>

namespace velmora::reports {
namespace {

// Never "NAN" or "INF" in a certificate or workbook cell.
const QString RowUnknownValue = QStringLiteral("n/a");

// Every table number except the sample rates, integer frequencies and exponent texts passes
// through here, so this one test keeps non-finite values out of the cells. ADecimals is the number
// of digits after the separator, which most callers derive with RowDigits.
QString RowFixed(double AValue, int ADecimals)
{
    if (!std::isfinite(AValue))
        return RowUnknownValue;
    return core::FloatToStrF(AValue, core::ffFixed, 8, ADecimals, core::FormatSettings());
}

QString RowExp(double AValue)
{
    // The exponent form does not depend on the row's decimal count. It needs its own test for
    // non-finite values because it does not go through RowFixed.
    if (!std::isfinite(AValue))
        return RowUnknownValue;
    return core::FloatToStrF(AValue, core::ffExponent, 2, 2, core::FormatSettings());
}

QString RowInt(std::int32_t AValue) { return QString::number(AValue); }

// The display digit count: leading zeros of the value plus one.
int RowDigits(double AValue) { return instruments::TUncertaintyHelper::GetLeadingZeroCount(AValue, 0) + 1; }

// The display digit count of a row from its uncertainty; when that is not known (NaN or infinite:
// one digit would print a tolerance of 0.0098 V as "0.0"), from the finest positive tolerance.
int RowDigits(double AUncertainty, std::initializer_list<double> ATolerances)
{
    // A zero or negative uncertainty is finite too, so it is used here and the tolerances are not
    // looked at.
    if (std::isfinite(AUncertainty))
        return RowDigits(AUncertainty);
    // The search starts from the non-finite uncertainty itself, which the first positive finite
    // tolerance replaces and smaller ones then undercut. With NaN and tolerances 0.05 and 0.0098,
    // finest becomes 0.05 and then 0.0098. If no tolerance is positive and finite, the NaN or
    // infinity goes on to the digit count unchanged.
    double finest = AUncertainty;
    for (const double tolerance : ATolerances)
        if (std::isfinite(tolerance) && tolerance > 0 && !(std::isfinite(finest) && finest <= tolerance))
            finest = tolerance;
    return RowDigits(finest);
}

// The option is read again at each call, so whether the optional uncertainty columns exist depends
// on its value when the row is printed, not when the row was made.
bool RowImproved() { return core::CalOptions().ImprovedUncertaintyCalculationEnabled(); }

// ISO 17025 rows take their captions from the shared parameter descriptions, while the other
// layouts use the literals written in their Column functions.
QString RowParameterName(procedure::TISO17025CalParameterType AType)
{
    return procedure::TISO17025Descriptions::GetCalParameterName(AType);
}

TTestColumn RowColumn(const QString& AHeader, const QString& AData, const QString& AUnit = QString())
{
    // Columns without a unit, such as names and "% of tol", leave AUnit at its empty default.
    return TTestColumn{AHeader, AData, AUnit};
}

// Comparing instead of subtracting cannot overflow, whatever the indexes are. The result is
// exactly -1, 0 or 1; booleans arrive here as 0 and 1.
int RowCompareInt(std::int64_t ALeft, std::int64_t ARight) { return ALeft < ARight ? -1 : (ALeft > ARight ? 1 : 0); }

// True first.
int RowCompareBivane(bool ALeft, bool ARight) { return RowCompareInt(ARight, ALeft); }

int RowCompareNumber(double ALeft, double ARight)
{
    // The tolerance is relative to the smaller magnitude but at least 1e-12, so that values around
    // zero can still match. For 1000 and 1000.0000000005 it is 1e-9 and the difference 5e-10, so
    // the two are equal. Without it, rounding noise in a reference value would decide the order
    // before the later keys are looked at.
    const double tolerance = std::max(std::min(std::fabs(ALeft), std::fabs(ARight)) * 1e-12, 1e-12);
    if (std::fabs(ALeft - ARight) <= tolerance)
        return 0;
    return ALeft < ARight ? -1 : 1;
}

int RowCompareText(const QString& ALeft, const QString& ARight)
{
    // QString compares by character code, not by language rules or numeric value: "10 V" comes
    // before "2 V", and "Z" before "a".
    const int result = ALeft.compare(ARight, Qt::CaseSensitive);
    // QString promises only the sign of its result, so it is reduced to -1, 0 or 1 like the other
    // key comparisons.
    return result < 0 ? -1 : (result > 0 ? 1 : 0);
}

// The first key that differs decides.
int RowFirstDifference(std::initializer_list<int> AResults)
{
    // The keys are already computed when the list arrives, so nothing is skipped for speed. A key
    // that applies only to some rows must be passed as 0 by the caller when it does not apply.
    for (int result : AResults)
        if (result != 0)
            return result;
    return 0;
}

} // namespace

// --- base

TTestData::TTestData() : DescriptionColumnName(QStringLiteral("Range")) {}

TTestData::~TTestData() = default;

QString TTestData::PassString() const { return Pass ? QStringLiteral("PASS") : QStringLiteral("FAIL"); }

// This test decides in all three GetReal functions whether the printed indexes are shifted by one.
bool TTestData::HasDescription() const { return !Description.isEmpty(); }

QString TTestData::GetRealHeaderString(int AIndex) const
{
    if (!HasDescription())
        return GetHeaderString(AIndex);
    // With a description, printed index 0 is the description and printed index 1 is the kind's own
    // column 0. An empty caption from the kind passes through, so the end of the columns is still
    // recognisable, only one index later.
    return AIndex == 0 ? DescriptionColumnName : GetHeaderString(AIndex - 1);
}

QString TTestData::GetRealDataString(int AIndex) const
{
    if (!HasDescription())
        return GetDataString(AIndex);
    // The shift must stay the same as in the caption and unit functions, or a value would appear
    // under its neighbour's caption.
    return AIndex == 0 ? Description : GetDataString(AIndex - 1);
}

QString TTestData::GetRealUnitString(int AIndex) const
{
    if (!HasDescription())
        return GetUnitString(AIndex);
    // The description column is plain text and has no unit.
    return AIndex == 0 ? QString() : GetUnitString(AIndex - 1);
}

double TTestData::RoundUncertainty(double AValue) const
{
    // A kind builds caption, value and unit together in Column, so asking for the three texts of
    // one uncertainty cell rounds three times and can log the same warning three times.
    const core::TExtendedLogData log =
        core::TExtendedLogData::Create(QStringLiteral("ReportRows"), RowClassName(), QStringLiteral("RoundUncertainty"));
    // NaN has to be caught first: it fails every comparison below and would otherwise reach the
    // rounding.
    if (std::isnan(AValue) || std::isinf(AValue)) {
        core::LogProcedureWarn(log, core::Format(QStringLiteral("Uncertainty=%e : Uncertainty is not valid!"), {AValue}));
        return AValue;
    }
    // The absolute value is tested before the sign, so a tiny negative such as -1e-13 is logged as
    // zero and not as negative.
    if (std::fabs(AValue) <= 1e-12) {
        core::LogProcedureWarn(log, core::Format(QStringLiteral("Uncertainty=%e : Uncertainty is zero!"), {AValue}));
        return AValue;
    }
    if (AValue < 0) {
        core::LogProcedureWarn(log, core::Format(QStringLiteral("Uncertainty=%e : Uncertainty is negative!"), {AValue}));
        return AValue;
    }
    // From here the value is finite and above 1e-12. Two significant digits turn 0.01234 into
    // 0.012.
    const double rounded = instruments::TUncertaintyHelper::RoundSignificantDigits(AValue, 2);
    // The rounded result is checked as well. A non-finite one is returned as it is and appears in
    // the cell as "n/a".
    if (std::isnan(rounded) || std::isinf(rounded)) {
        core::LogProcedureWarn(log, core::Format(QStringLiteral("Uncertainty=%e RoundedUncertainty=%e : Rounded "
                                                                "uncertainty is not valid!"),
                                                 {AValue, rounded}));
        return rounded;
    }
    if (rounded == 0) {
        core::LogProcedureWarn(log, core::Format(QStringLiteral("Uncertainty=%e RoundedUncertainty=%e : Rounded "
                                                                "uncertainty is zero!"),
                                                 {AValue, rounded}));
        return rounded;
    }
    // Unlike the two cases above, a result with the wrong sign is dropped and the unrounded input
    // returned.
    if (rounded < 0) {
        core::LogProcedureWarn(log, core::Format(QStringLiteral("Uncertainty=%e RoundedUncertainty=%e : Rounded "
                                                                "uncertainty is negative!"),
                                                 {AValue, rounded}));
        return AValue;
    }
    return rounded;
}

// --- kinds

TTestColumn TAnalogTestData::Column(int AIndex) const
{
    // A sample rate of 0 hides the SR column by moving every index up one: index 0 then gives
    // "Reference". The indexes stay without gaps, and the last column simply comes one index
    // earlier. This applies to both layouts below.
    const int k = SR == 0 ? AIndex + 1 : AIndex;
    // AIAC rows leave AbsTol out of the digit count because their layout prints a frequency where
    // the other rows print the absolute tolerance.
    const int d = IsAIACTest ? RowDigits(Uncertainty, {MaxTol}) : RowDigits(Uncertainty, {AbsTol, MaxTol});
    // This test comes first, so a row with both flags set gets the ISO 17025 columns. That layout
    // shows the absolute measurement error and leaves out the absolute and relative tolerances.
    if (IsISO17025AITest) {
        switch (k) {
        case 0: return RowColumn(RowParameterName(procedure::ptSR), RowInt(SR), QStringLiteral("Hz"));
        case 1: return RowColumn(RowParameterName(procedure::ptReference), RowFixed(Reference, d), UnitStr);
        case 2: return RowColumn(RowParameterName(procedure::ptMaxTol), RowFixed(MaxTol, d), UnitStr);
        case 3: return RowColumn(RowParameterName(procedure::ptMeasured), RowFixed(Measured, d), UnitStr);
        case 4: return RowColumn(RowParameterName(procedure::ptAbsMeasError), RowFixed(AbsMeasurementError, d), UnitStr);
        // Percentages of tolerance print with two decimals in all kinds, independent of the row's
        // uncertainty.
        case 5: return RowColumn(RowParameterName(procedure::ptPercOfTol), RowFixed(PercOfTol, 2));
        case 6:
            return RowColumn(RowParameterName(procedure::ptUncertainty), RowFixed(RoundUncertainty(Uncertainty), d),
                             UnitStr);
        default: return {};
        }
    }
    const QString dB = QStringLiteral("dB");
    switch (k) {
    case 0: return RowColumn(QStringLiteral("SR"), RowInt(SR), QStringLiteral("Hz"));
    case 1: return RowColumn(QStringLiteral("Reference"), RowFixed(Reference, d), UnitStr);
    // AIAC rows use positions 2 and 3 for frequency and typical value, the others for absolute and
    // relative tolerance. Both variants keep the same number of columns, so the cases after them
    // can be shared.
    case 2:
        return IsAIACTest ? RowColumn(QStringLiteral("Frequency"), RowInt(Frequency), QStringLiteral("Hz"))
                          : RowColumn(QStringLiteral("Abs tol."), RowFixed(AbsTol, d), UnitStr);
    case 3:
        return IsAIACTest ? RowColumn(QStringLiteral("Typical"), RowFixed(TypicalValue, d), UnitStr)
                          : RowColumn(QStringLiteral("Rel tol."), RowFixed(RelTol, d), QStringLiteral("%"));
    // For AIAC rows the tolerance and the uncertainty are in dB, while typical and measured value
    // keep the row's own unit.
    case 4: return RowColumn(QStringLiteral("Max tol."), RowFixed(MaxTol, d), IsAIACTest ? dB : UnitStr);
    case 5: return RowColumn(QStringLiteral("Measured"), RowFixed(Measured, d), UnitStr);
    case 6: return RowColumn(QStringLiteral("% of tol"), RowFixed(PercOfTol, 2));
    // Exponent form here, where the ISO 17025 layout prints the same rounded uncertainty with the
    // row's fixed decimals.
    case 7: return RowColumn(QStringLiteral("Uncert."), RowExp(RoundUncertainty(Uncertainty)), IsAIACTest ? dB : UnitStr);
    // The empty caption tells the generator that the column does not exist. With the SR column
    // hidden, index 7 becomes 8 and already ends up here.
    default: return {};
    }
}

TTestColumn THighCurrentTestData::Column(int AIndex) const
{
    // The same shift as for analog rows: without a sample rate, index 0 is "Reference".
    const int k = SampleRate == 0 ? AIndex + 1 : AIndex;
    switch (k) {
    case 0: return RowColumn(QStringLiteral("SR"), RowInt(SampleRate), QStringLiteral("Hz"));
    // This kind carries no uncertainty to derive decimals from, so its values use a fixed four.
    case 1: return RowColumn(QStringLiteral("Reference"), RowFixed(Reference, 4), UnitStr);
    case 2: return RowColumn(QStringLiteral("Abs tol."), RowFixed(AbsTol, 4), UnitStr);
    case 3: return RowColumn(QStringLiteral("Rel tol."), RowFixed(RelTol, 4), QStringLiteral("%"));
    case 4: return RowColumn(QStringLiteral("Max tol."), RowFixed(MaxTol, 4), UnitStr);
    case 5: return RowColumn(QStringLiteral("Measured"), RowFixed(Measured, 4), UnitStr);
    case 6: return RowColumn(QStringLiteral("% of tol."), RowFixed(PercOfTol, 2));
    default: return {};
    }
}

TTestColumn TNoiseFloorTestData::Column(int AIndex) const
{
    // MaxTol is the only tolerance of this kind and stands in when the uncertainty is not finite.
    const int d = RowDigits(Uncertainty, {MaxTol});
    const QString dB = QStringLiteral("dB");
    switch (AIndex) {
    case 0: return RowColumn(QStringLiteral("Range"), Range);
    case 1: return RowColumn(QStringLiteral("SR"), RowInt(SR), QStringLiteral("Hz"));
    case 2: return RowColumn(QStringLiteral("Typical"), RowFixed(Typical, d), dB);
    case 3: return RowColumn(QStringLiteral("Max tol."), RowFixed(MaxTol, d), dB);
    case 4: return RowColumn(QStringLiteral("Measured"), RowFixed(Measured, d), dB);
    case 5: return RowColumn(QStringLiteral("% of tol"), RowFixed(PercOfTol, 2));
    // The optional column is the last one, so leaving it out does not move the index of any other
    // column. A new column placed after it would break that.
    case 6:
        if (!RowImproved())
            return {};
        return RowColumn(QStringLiteral("Uncert."), RowFixed(RoundUncertainty(Uncertainty), d), dB);
    default: return {};
    }
}

TTestColumn TCMRTestData::Column(int AIndex) const
{
    // Hides the range column when the range is empty, then the SR column when the rate is 0. With
    // both missing, index 0 becomes 1 and then 2, "Frequency". With only the rate missing, index 0
    // stays the range and index 1 becomes 2. The range shift must come first, because the second
    // test works on the shifted index.
    int k = Range.isEmpty() ? AIndex + 1 : AIndex;
    if (SR == 0 && k > 0)
        ++k;
    const int d = RowDigits(Uncertainty, {MaxTol});
    const QString dB = QStringLiteral("dB");
    switch (k) {
    case 0: return RowColumn(QStringLiteral("Range"), Range);
    case 1: return RowColumn(QStringLiteral("SR"), RowInt(SR), QStringLiteral("Hz"));
    case 2: return RowColumn(QStringLiteral("Frequency"), RowFixed(Frequency, d), QStringLiteral("Hz"));
    case 3: return RowColumn(QStringLiteral("Typical"), RowFixed(Typical, d), dB);
    case 4: return RowColumn(QStringLiteral("Max tol."), RowFixed(MaxTol, d), dB);
    // A reading above MaxCMR is printed as a bound instead of a number: 130 measured with a MaxCMR
    // of 120 prints as "> " and the 120. A MaxCMR of 0 or less means no bound, and the reading
    // prints as it is.
    case 5:
        if (Measured > MaxCMR && MaxCMR > 0)
            return RowColumn(QStringLiteral("Measured"), QStringLiteral("> ") + RowFixed(MaxCMR, d), dB);
        return RowColumn(QStringLiteral("Measured"), RowFixed(Measured, d), dB);
    case 6: return RowColumn(QStringLiteral("% of tol"), RowFixed(PercOfTol, 2));
    // Printed whatever the improved uncertainty option says, unlike in the noise floor kind this
    // one derives from.
    case 7: return RowColumn(QStringLiteral("Uncert."), RowFixed(RoundUncertainty(Uncertainty), d), dB);
    default: return {};
    }
}

namespace {

// The filter kinds hide the range column when the range is empty, then the SR column when the
// sample rate is 0; the name column always stays.
int RowFilterColumn(int AIndex, const QString& ARange, std::int32_t ASR)
{
    // With an empty range and a rate of 0, index 1 becomes 2 and then 3, the first column after
    // SR. With a range but no rate, index 1 stays the range and index 2 becomes 3. The callers
    // must therefore keep name, range and SR as columns 0, 1 and 2.
    int k = AIndex;
    if (ARange.isEmpty() && k > 0)
        ++k;
    // Tests the index after the range shift; run before it, index 1 of a row lacking both would
    // stop at the hidden SR column.
    if (ASR == 0 && k >= 2)
        ++k;
    return k;
}

} // namespace

TTestColumn TLPFilterTestData::Column(int AIndex) const
{
    const int k = RowFilterColumn(AIndex, Range, SR);
    // The decimals come from the amplitude uncertainty and apply to the frequency column as well,
    // although the frequency is a whole number.
    const int d = RowDigits(AmplUncertainty, {MaxTol});
    const QString dB = QStringLiteral("dB");
    switch (k) {
    case 0: return RowColumn(QStringLiteral("Name"), FilterName);
    case 1: return RowColumn(QStringLiteral("Range"), Range);
    case 2: return RowColumn(QStringLiteral("SR"), RowInt(SR), QStringLiteral("Hz"));
    case 3: return RowColumn(QStringLiteral("Frequency"), RowFixed(Freq, d), QStringLiteral("Hz"));
    case 4: return RowColumn(QStringLiteral("Typical"), RowFixed(Typical, d), dB);
    case 5: return RowColumn(QStringLiteral("Max tol."), RowFixed(MaxTol, d), dB);
    case 6: return RowColumn(QStringLiteral("Measured"), RowFixed(Measured, d), dB);
    case 7: return RowColumn(QStringLiteral("% of tol"), RowFixed(PercOfTol, 2));
    case 8: return RowColumn(QStringLiteral("Uncert."), RowFixed(RoundUncertainty(AmplUncertainty), d), dB);
    default: return {};
    }
}

TTestColumn THPFilterTestData::Column(int AIndex) const
{
    const int k = RowFilterColumn(AIndex, Range, SR);
    const bool improved = RowImproved();
    // Without the option the uncertainty is not printed and does not set the decimals either; they
    // then follow the typical frequency, with two more digits than its own count.
    const int d = improved ? RowDigits(Uncertainty, {MaxTol}) : RowDigits(Typical) + 2;
    const QString hz = QStringLiteral("Hz");
    switch (k) {
    case 0: return RowColumn(QStringLiteral("Name"), FilterName);
    case 1: return RowColumn(QStringLiteral("Range"), Range);
    case 2: return RowColumn(QStringLiteral("SR"), RowInt(SR), hz);
    case 3: return RowColumn(QStringLiteral("Typical"), RowFixed(Typical, d), hz);
    case 4: return RowColumn(QStringLiteral("Max tol."), RowFixed(MaxTol, d), hz);
    case 5: return RowColumn(QStringLiteral("Measured"), RowFixed(Measured, d), hz);
    case 6: return RowColumn(QStringLiteral("% of tol"), RowFixed(PercOfTol, 2));
    // As the last column it can be left out without moving the others.
    case 7:
        if (!improved)
            return {};
        return RowColumn(QStringLiteral("Uncert."), RowFixed(RoundUncertainty(Uncertainty), d), hz);
    default: return {};
    }
}

TTestColumn TChargeTestData::Column(int AIndex) const
{
    // The range column always stays, even when empty. Only SR is hidden at a rate of 0, so that
    // index 1 becomes 2, "Reference".
    int k = AIndex;
    if (SR == 0 && k > 0)
        ++k;
    const int d = RowDigits(Uncertainty, {AbsTol, MaxTol});
    switch (k) {
    case 0: return RowColumn(QStringLiteral("Range"), Range);
    case 1: return RowColumn(QStringLiteral("SR"), RowInt(SR), QStringLiteral("Hz"));
    case 2: return RowColumn(QStringLiteral("Reference"), RowFixed(Reference, d), UnitStr);
    case 3: return RowColumn(QStringLiteral("Abs tol."), RowFixed(AbsTol, d), UnitStr);
    case 4: return RowColumn(QStringLiteral("Rel tol."), RowFixed(RelTol, d), QStringLiteral("%"));
    case 5: return RowColumn(QStringLiteral("Max tol."), RowFixed(MaxTol, d), UnitStr);
    case 6: return RowColumn(QStringLiteral("Measured"), RowFixed(Measured, d), UnitStr);
    case 7: return RowColumn(QStringLiteral("% of tol"), RowFixed(PercOfTol, 2));
    // The column needs the option and an uncertainty that is not zero, so it can differ from row
    // to row. A NaN fails the zero test: its column stays and shows "n/a". Leaving zero out here
    // also avoids the zero warning of RoundUncertainty.
    case 8:
        if (!RowImproved() || std::fabs(Uncertainty) <= 1e-12)
            return {};
        return RowColumn(QStringLiteral("Uncert."), RowFixed(RoundUncertainty(Uncertainty), d), UnitStr);
    default: return {};
    }
}

TTestColumn TFreqAccuracyTestData::Column(int AIndex) const
{
    const int d = RowDigits(Uncertainty, {MaxTol});
    const QString ppm = QStringLiteral("PPM");
    switch (AIndex) {
    case 0: return RowColumn(QStringLiteral("Max tol."), RowFixed(MaxTol, d), ppm);
    case 1: return RowColumn(QStringLiteral("Measured"), RowFixed(FreqError, d), ppm);
    case 2: return RowColumn(QStringLiteral("% of tol"), RowFixed(PercOfTol, 2));
    // Depends on the option alone; a zero uncertainty is still printed, unlike in charge rows.
    case 3:
        if (!RowImproved())
            return {};
        return RowColumn(QStringLiteral("Uncert."), RowFixed(RoundUncertainty(Uncertainty), d), ppm);
    default: return {};
    }
}

// The base constructor has already set "Range"; this replaces the caption shown above the
// description of a trigger row.
TVariableTrigTestData::TVariableTrigTestData() { DescriptionColumnName = QStringLiteral("Counter name"); }

TTestColumn TVariableTrigTestData::Column(int AIndex) const
{
    // The limit is the only tolerance of this kind and takes over when the uncertainty is not
    // finite.
    const int d = RowDigits(FUncertainty, {FLimit});
    switch (AIndex) {
    case 0: return RowColumn(QStringLiteral("Channel"), FChannelName);
    case 1: return RowColumn(QStringLiteral("Pin"), FPinName);
    case 2: return RowColumn(QStringLiteral("High/Low"), FLevelType);
    case 3: return RowColumn(QStringLiteral("Measured"), RowFixed(FTriggerAt, d), FUnit);
    case 4: return RowColumn(QStringLiteral("Reference"), RowFixed(FSetTrigger, d), FUnit);
    case 5: return RowColumn(QStringLiteral("Error"), RowFixed(FError, d), FUnit);
    case 6: return RowColumn(QStringLiteral("Limit"), RowFixed(FLimit, d), FUnit);
    case 7: return RowColumn(QStringLiteral("% of tol"), RowFixed(FPercOfTol, 2));
    case 8: return RowColumn(QStringLiteral("Uncertainty"), RowFixed(RoundUncertainty(FUncertainty), d), FUnit);
    default: return {};
    }
}

TTestColumn TFuncTestData::Column(int AIndex) const
{
    // A function test has no numbers, just its text; every other index reports a column that does
    // not exist.
    return AIndex == 0 ? RowColumn(QStringLiteral("Description"), Name) : TTestColumn{};
}

// The printed sub-results start as "-", so a test that never ran shows as not tested instead of as
// an empty cell.
TBridgeTestData::TBridgeTestData()
    : VoltageTest(QStringLiteral("-")), BalancedTest(QStringLiteral("-")), DebalancedTest(QStringLiteral("-")),
      ShuntsTest(QStringLiteral("-"))
{
}

TTestColumn TBridgeTestData::Column(int AIndex) const
{
    switch (AIndex) {
    case 0: return RowColumn(QStringLiteral("Bridge mode"), BridgeMode);
    case 1: return RowColumn(QStringLiteral("Voltage"), VoltageTest);
    case 2: return RowColumn(QStringLiteral("Balanced"), BalancedTest);
    case 3: return RowColumn(QStringLiteral("Debalanced"), DebalancedTest);
    case 4: return RowColumn(QStringLiteral("Shunts"), ShuntsTest);
    default: return {};
    }
}

// --- order

int TTestComparer::Compare(const TTestData& ALeft, const TTestData& ARight) const
{
    // The left row's kind selects the branch, and a right row of another kind gives 0. Such a row
    // ties with all rows of the first kind, even those that differ among themselves, so a sort has
    // a well-defined order only within a group of one kind.
    if (const auto* l = dynamic_cast<const TAnalogTestData*>(&ALeft)) {
        const auto* r = dynamic_cast<const TAnalogTestData*>(&ARight);
        if (!r)
            return 0;
        // The custom index overrides everything else. Frequency counts only between two AIAC rows,
        // and the description separates rows that agree in all measured settings.
        return RowFirstDifference({RowCompareInt(l->CustomSortIdx, r->CustomSortIdx),
                                   RowCompareInt(l->MeasurementIdx, r->MeasurementIdx),
                                   RowCompareInt(l->RangeIdx, r->RangeIdx), RowCompareBivane(l->Bivane, r->Bivane),
                                   RowCompareNumber(l->Reference, r->Reference), RowCompareInt(l->SR, r->SR),
                                   l->IsAIACTest && r->IsAIACTest ? RowCompareInt(l->Frequency, r->Frequency) : 0,
                                   RowCompareText(l->Description, r->Description)});
    }
    // CMR rows derive from the noise floor kind, so this cast accepts them too and they need no
    // branch of their own.
    if (const auto* l = dynamic_cast<const TNoiseFloorTestData*>(&ALeft)) {
        const auto* r = dynamic_cast<const TNoiseFloorTestData*>(&ARight);
        if (!r)
            return 0;
        // Both casts give null for plain noise floor rows. The frequency key is then 0, and a
        // mixed pair is ordered by the shared keys alone.
        const auto* lc = dynamic_cast<const TCMRTestData*>(l);
        const auto* rc = dynamic_cast<const TCMRTestData*>(r);
        return RowFirstDifference({RowCompareInt(l->LPFilterIdx, r->LPFilterIdx),
                                   RowCompareInt(l->RangeIdx, r->RangeIdx), RowCompareBivane(l->Bivane, r->Bivane),
                                   RowCompareInt(l->SR, r->SR),
                                   lc && rc ? RowCompareNumber(lc->Frequency, rc->Frequency) : 0});
    }
    if (const auto* l = dynamic_cast<const TChargeTestData*>(&ALeft)) {
        const auto* r = dynamic_cast<const TChargeTestData*>(&ARight);
        if (!r)
            return 0;
        // Here the high-pass filter ranks below the range, whereas noise floor rows put their
        // low-pass filter above it.
        return RowFirstDifference({RowCompareInt(l->RangeIdx, r->RangeIdx),
                                   RowCompareInt(l->HPFilterIdx, r->HPFilterIdx),
                                   RowCompareBivane(l->Bivane, r->Bivane), RowCompareInt(l->SR, r->SR)});
    }
    if (const auto* l = dynamic_cast<const TFuncTestData*>(&ALeft)) {
        const auto* r = dynamic_cast<const TFuncTestData*>(&ARight);
        return r ? RowCompareText(l->Name, r->Name) : 0;
    }
    if (const auto* l = dynamic_cast<const TBridgeTestData*>(&ALeft)) {
        const auto* r = dynamic_cast<const TBridgeTestData*>(&ARight);
        return r ? RowCompareText(l->BridgeMode, r->BridgeMode) : 0;
    }
    if (const auto* l = dynamic_cast<const TLPFilterTestData*>(&ALeft)) {
        const auto* r = dynamic_cast<const TLPFilterTestData*>(&ARight);
        if (!r)
            return 0;
        // Filters are grouped by the text of their name, not by an index. Within one filter, range
        // and rate, the rows run by rising frequency.
        return RowFirstDifference({RowCompareText(l->FilterName, r->FilterName),
                                   RowCompareInt(l->RangeIdx, r->RangeIdx), RowCompareBivane(l->Bivane, r->Bivane),
                                   RowCompareInt(l->SR, r->SR), RowCompareInt(l->Freq, r->Freq)});
    }
    if (const auto* l = dynamic_cast<const THPFilterTestData*>(&ALeft)) {
        const auto* r = dynamic_cast<const THPFilterTestData*>(&ARight);
        if (!r)
            return 0;
        // The keys of the low-pass rows without the frequency, which this kind does not have.
        return RowFirstDifference({RowCompareText(l->FilterName, r->FilterName),
                                   RowCompareInt(l->RangeIdx, r->RangeIdx), RowCompareBivane(l->Bivane, r->Bivane),
                                   RowCompareInt(l->SR, r->SR)});
    }
    if (const auto* l = dynamic_cast<const THighCurrentTestData*>(&ALeft)) {
        const auto* r = dynamic_cast<const THighCurrentTestData*>(&ARight);
        if (!r)
            return 0;
        // Like the analog order, but without the Bivane, frequency and description keys.
        return RowFirstDifference({RowCompareInt(l->CustomSortIdx, r->CustomSortIdx),
                                   RowCompareInt(l->MeasurementIdx, r->MeasurementIdx),
                                   RowCompareInt(l->RangeIdx, r->RangeIdx),
                                   RowCompareNumber(l->Reference, r->Reference),
                                   RowCompareInt(l->SampleRate, r->SampleRate)});
    }
    if (const auto* l = dynamic_cast<const TVariableTrigTestData*>(&ALeft)) {
        const auto* r = dynamic_cast<const TVariableTrigTestData*>(&ARight);
        if (!r)
            return 0;
        // Rising set trigger first. The minus sign reverses the text order of the level, so "Low"
        // would come before "High"; this works because RowCompareText returns only -1, 0 or 1.
        return RowFirstDifference({RowCompareNumber(l->SetTrigger(), r->SetTrigger()),
                                   -RowCompareText(l->LevelType(), r->LevelType()),
                                   RowCompareText(l->ChannelName(), r->ChannelName()),
                                   RowCompareText(l->PinName(), r->PinName())});
    }
    // A caller that wants such rows to keep their reading order needs a stable sort, since
    // std::sort may reorder rows that compare equal.
    return 0;
}

} // namespace velmora::reports
