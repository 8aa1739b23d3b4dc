// The report rows: printed columns of each kind with the columns they hide, number texts under two
// locales, the uncertainty rounding with its log warnings, and the row order of a group.
#include "reports/ReportRows.h"

#include "core/ProgramFolder.h"
#include "core/logs/LogUtilsUnit.h"
#include "core/logs/LoggingUnit.h"
#include "reports/ReportsTestHelpers.h"
#include "support/QtPrinters.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <limits>
#include <memory>
#include <vector>

namespace velmora::reports {
namespace {

using reportstests::ReportsOptionsFixture;
using reportstests::ReportsRowColumns;
using reportstests::TReportsScopedLocale;

// Builds the expected side of the comparisons. Comparing whole lists checks the number of columns
// and their order as well as each text, so a column that appears or vanishes fails the test even
// when the others are right.
QStringList RowsList(std::initializer_list<const char*> ATexts)
{
    QStringList result;
    for (const char* text : ATexts)
        result << QString::fromUtf8(text);
    return result;
}

// The analog row of a 10 V check point.
std::unique_ptr<TAnalogTestData> AnalogExampleRow()
{
    auto row = std::make_unique<TAnalogTestData>();
    row->UnitStr = QStringLiteral("V");
    row->Reference = 10;
    row->AbsTol = 0.002;
    row->RelTol = 0.01;
    row->MaxTol = 0.003;
    row->Measured = 10.0012;
    row->PercOfTol = 40;
    // The uncertainty sets the decimals of the value columns: two significant digits of 0.0012
    // need four places, so the reference 10 prints as 10.0000 and the absolute tolerance 0.002 as
    // 0.0020. The percentage keeps two places regardless.
    row->Uncertainty = 0.0012;
    return row;
}

class ReportRows : public ReportsOptionsFixture {};

TEST_F(ReportRows, AnalogRowPrintsItsColumnsWithTheUsersDecimalSeparator)
{
    auto row = AnalogExampleRow();
    EXPECT_EQ(ReportsRowColumns(*row),
              RowsList({"Reference [V]=10.0000", "Abs tol. [V]=0.0020", "Rel tol. [%]=0.0100", "Max tol. [V]=0.0030",
                        "Measured [V]=10.0012", "% of tol=40.00", "Uncert. [V]=1.2E-03"}));
    // The row has seven columns, 0 to 6, so 7 is the first index past the end. Header and data
    // must both answer it with an empty string.
    EXPECT_EQ(row->GetRealHeaderString(7), QString()) << "beyond the last column";
    EXPECT_EQ(row->GetRealDataString(7), QString());

    // The same row is printed again without being refilled, so the separator has to be applied
    // when the text is made. It also changes inside the scientific form: 1.2E-03 becomes 1,2E-03.
    TReportsScopedLocale german(QLocale(QLocale::German, QLocale::Germany));
    EXPECT_EQ(ReportsRowColumns(*row),
              RowsList({"Reference [V]=10,0000", "Abs tol. [V]=0,0020", "Rel tol. [%]=0,0100", "Max tol. [V]=0,0030",
                        "Measured [V]=10,0012", "% of tol=40,00", "Uncert. [V]=1,2E-03"}));
}

TEST_F(ReportRows, SampleRateAndDescriptionColumnsComeFirst)
{
    auto row = AnalogExampleRow();
    // A sample rate other than zero adds one column in front of the seven, which moves the others
    // up by one index. It prints as a whole number, untouched by the four decimals of the values.
    row->SR = 20000;
    QStringList columns = ReportsRowColumns(*row);
    // ASSERT rather than EXPECT, because the lines below index into the list and must not run on
    // one that is too short.
    ASSERT_EQ(columns.size(), 8);
    EXPECT_EQ(columns.first(), QStringLiteral("SR [Hz]=20000"));

    // The description takes index 0 ahead of the sample rate and prints under the heading "Range"
    // in an analog row.
    row->Description = QStringLiteral("\u00B110 V");
    columns = ReportsRowColumns(*row);
    ASSERT_EQ(columns.size(), 9);
    EXPECT_EQ(columns.at(0), QStringLiteral("Range=\u00B110 V"));
    EXPECT_EQ(columns.at(1), QStringLiteral("SR [Hz]=20000"));
    // Index 0 is now the description, a text column, so it has no unit.
    EXPECT_EQ(row->GetRealUnitString(0), QString());
}

TEST_F(ReportRows, AcAnalogRowPrintsFrequencyTypicalAndDecibels)
{
    auto row = AnalogExampleRow();
    // The AC flag replaces the absolute and relative tolerance with frequency and typical value,
    // so the count stays at seven although both tolerances are still set in the row. Maximum
    // tolerance and uncertainty change to dB, while reference, typical and measured value keep the
    // row's own unit.
    row->IsAIACTest = true;
    row->Frequency = 1000;
    row->TypicalValue = 9.9990;
    EXPECT_EQ(ReportsRowColumns(*row),
              RowsList({"Reference [V]=10.0000", "Frequency [Hz]=1000", "Typical [V]=9.9990", "Max tol. [dB]=0.0030",
                        "Measured [V]=10.0012", "% of tol=40.00", "Uncert. [dB]=1.2E-03"}));
}

TEST_F(ReportRows, IsoAnalogRowUsesTheParameterNames)
{
    auto row = AnalogExampleRow();
    // The ISO form drops both partial tolerances, adds the error after the measured value and
    // renames the limit columns. It also prints the uncertainty as a plain decimal, 0.0012, where
    // the normal row gives 1.2E-03.
    row->IsISO17025AITest = true;
    row->AbsMeasurementError = 0.0012;
    EXPECT_EQ(ReportsRowColumns(*row),
              RowsList({"Reference [V]=10.0000", "Max lim. [V]=0.0030", "Measured [V]=10.0012", "Error [V]=0.0012",
                        "% of lim.=40.00", "Uncert. [V]=0.0012"}));
}

TEST_F(ReportRows, CommonModeRowsCapTheMeasuredValueAndHideEmptyColumns)
{
    TCMRTestData row;
    row.Range = QStringLiteral("10 V");
    row.SR = 1000;
    row.Frequency = 50;
    row.Typical = 100;
    row.MaxTol = 20;
    // 130 lies above the maximum of 120 set below, so the column shows the cap as "> 120.00"
    // instead of the reading. The percentage is left unset and still prints, as 0.00.
    row.Measured = 130;
    row.MaxCMR = 120;
    row.Uncertainty = 0.5; // two decimals
    EXPECT_EQ(ReportsRowColumns(row),
              RowsList({"Range=10 V", "SR [Hz]=1000", "Frequency [Hz]=50.00", "Typical [dB]=100.00",
                        "Max tol. [dB]=20.00", "Measured [dB]=> 120.00", "% of tol=0.00", "Uncert. [dB]=0.50"}));
    // Zero means that no maximum is known, so the reading prints as it is. Index 5 is the measured
    // value only while range and sample rate are both shown, so this check has to come before they
    // are cleared.
    row.MaxCMR = 0;
    EXPECT_EQ(row.GetRealDataString(5), QStringLiteral("130.00")) << "no cap without a maximum";

    // An empty range and a zero sample rate each hide their column: eight columns become six and
    // the frequency moves to the front.
    row.Range.clear();
    row.SR = 0;
    EXPECT_EQ(ReportsRowColumns(row).first(), QStringLiteral("Frequency [Hz]=50.00"));
    EXPECT_EQ(ReportsRowColumns(row).size(), 6);
}

// An uncertainty that could not be computed (no accuracy-table row: NaN, or infinite) prints as
// "n/a", and the row's decimals follow its finest tolerance instead of the one digit an unknown
// uncertainty gives, which printed a 9.8 V point's tolerances as "0.0".
TEST_F(ReportRows, AnUnknownUncertaintyPrintsNotAvailableAndTheTolerancesKeepTheirDigits)
{
    for (const double unknown : {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity()}) {
        // Adds the current value to failure messages, so that the NaN pass can be told from the
        // infinity pass.
        SCOPED_TRACE(unknown);
        TAnalogTestData analog;
        analog.UnitStr = QStringLiteral("V");
        analog.Reference = -9.8;
        // The finest tolerance of this row. Two significant digits of 0.0005 need five decimals,
        // so it prints as 0.00050 and the reference as -9.80000.
        analog.AbsTol = 0.0005;
        analog.RelTol = 0.1;
        analog.MaxTol = 0.0103;
        analog.Measured = -9.8012;
        analog.PercOfTol = 11.65;
        analog.Uncertainty = unknown;
        EXPECT_EQ(ReportsRowColumns(analog),
                  RowsList({"Reference [V]=-9.80000", "Abs tol. [V]=0.00050", "Rel tol. [%]=0.10000",
                            "Max tol. [V]=0.01030", "Measured [V]=-9.80120", "% of tol=11.65", "Uncert. [V]=n/a"}));

        TLPFilterTestData lowPass;
        lowPass.FilterName = QStringLiteral("LP 100kHz");
        lowPass.Freq = 95000;
        lowPass.Typical = -9.2;
        // The same rule on a coarse tolerance: two digits of 2 need one decimal, which gives 2.0
        // and, for the frequency, 95000.0.
        lowPass.MaxTol = 2;
        lowPass.Measured = -9.3;
        lowPass.PercOfTol = 3.05;
        lowPass.AmplUncertainty = unknown;
        EXPECT_EQ(ReportsRowColumns(lowPass),
                  RowsList({"Name=LP 100kHz", "Frequency [Hz]=95000.0", "Typical [dB]=-9.2", "Max tol. [dB]=2.0",
                            "Measured [dB]=-9.3", "% of tol=3.05", "Uncert. [dB]=n/a"}));
    }
    // A measured value that is not known either.
    TAnalogTestData unmeasured;
    unmeasured.UnitStr = QStringLiteral("V");
    unmeasured.MaxTol = 0.003;
    // The reverse case: the uncertainty is known and the reading is not. Without description and
    // sample rate the measured value is at index 4.
    unmeasured.Measured = std::numeric_limits<double>::quiet_NaN();
    unmeasured.Uncertainty = 0.0012;
    EXPECT_EQ(ReportsRowColumns(unmeasured).at(4), QStringLiteral("Measured [V]=n/a"));
}

TEST_F(ReportRows, FilterRowsHideRangeAndSampleRateButKeepTheName)
{
    TLPFilterTestData lowPass;
    lowPass.FilterName = QStringLiteral("LP 1kHz");
    lowPass.Freq = 12;
    lowPass.Typical = -3;
    lowPass.MaxTol = 1;
    lowPass.Measured = -3.5;
    lowPass.PercOfTol = 50;
    lowPass.AmplUncertainty = 0.02; // three decimals
    EXPECT_EQ(ReportsRowColumns(lowPass),
              RowsList({"Name=LP 1kHz", "Frequency [Hz]=12.000", "Typical [dB]=-3.000", "Max tol. [dB]=1.000",
                        "Measured [dB]=-3.500", "% of tol=50.00", "Uncert. [dB]=0.020"}));
    // Once set, range and sample rate appear between the name and the frequency, not in front of
    // the name.
    lowPass.Range = QStringLiteral("10 V");
    lowPass.SR = 20000;
    EXPECT_EQ(ReportsRowColumns(lowPass).mid(0, 3), RowsList({"Name=LP 1kHz", "Range=10 V", "SR [Hz]=20000"}));

    // Without the improved calculation a high-pass row has no uncertainty and takes its decimals
    // from the typical value: 0.5 Hz has one leading zero, so four decimals.
    THPFilterTestData highPass;
    highPass.FilterName = QStringLiteral("HP 0.5Hz");
    highPass.Typical = 0.5;
    highPass.MaxTol = 0.1;
    highPass.Measured = 0.52;
    // Set from the start, yet it neither prints nor affects the decimals until the improved
    // calculation is switched on below.
    highPass.Uncertainty = 0.01;
    EXPECT_EQ(ReportsRowColumns(highPass),
              RowsList({"Name=HP 0.5Hz", "Typical [Hz]=0.5000", "Max tol. [Hz]=0.1000", "Measured [Hz]=0.5200",
                        "% of tol=0.00"}));
    // The same row now shows its uncertainty and takes its decimals from it: two digits of 0.01
    // need three places, so 0.5 changes from 0.5000 to 0.500.
    FOptions.SetImprovedUncertaintyCalculationEnabled(true);
    EXPECT_EQ(ReportsRowColumns(highPass),
              RowsList({"Name=HP 0.5Hz", "Typical [Hz]=0.500", "Max tol. [Hz]=0.100", "Measured [Hz]=0.520",
                        "% of tol=0.00", "Uncert. [Hz]=0.010"}));
}

TEST_F(ReportRows, UncertaintyColumnsFollowTheImprovedCalculation)
{
    TNoiseFloorTestData noise;
    noise.Uncertainty = 0.5;
    TFreqAccuracyTestData frequency;
    frequency.Uncertainty = 0.5;
    TChargeTestData charge;
    charge.Uncertainty = 0.5;
    // The uncertainty stays at its default here, so the column must remain hidden even with the
    // improved calculation on.
    TChargeTestData chargeWithout;
    struct Case {
        const char* name;
        const TTestData* row;
        // Expected number of columns with the improved calculation off, and below it with the
        // calculation on. Equal numbers mean that the row never shows an uncertainty.
        int offImproved;
        int onImproved;
    };
    const Case cases[] = {
        {"noise floor", &noise, 6, 7},
        {"frequency accuracy", &frequency, 3, 4},
        {"charge", &charge, 7, 8},
        {"charge without uncertainty", &chargeWithout, 7, 7},
    };
    for (const bool improved : {false, true}) {
        FOptions.SetImprovedUncertaintyCalculationEnabled(improved);
        for (const Case& c : cases) {
            const QStringList columns = ReportsRowColumns(*c.row);
            EXPECT_EQ(columns.size(), improved ? c.onImproved : c.offImproved) << c.name << " improved=" << improved;
            // Derived from the two counts: the charge row goes from 7 to 8 and must end with the
            // uncertainty, while the one without stays at 7 and must end with another column.
            const bool shown = improved && c.onImproved != c.offImproved;
            EXPECT_EQ(columns.last().startsWith(QStringLiteral("Uncert.")), shown) << c.name;
        }
    }
}

TEST_F(ReportRows, OtherKindsPrintTheirFixedColumns)
{
    // A high-current row has no uncertainty column, and its percentage heading ends with a full
    // stop, "% of tol.", unlike the analog row's.
    THighCurrentTestData current;
    current.UnitStr = QStringLiteral("A");
    current.Reference = 100;
    current.AbsTol = 0.05;
    current.RelTol = 0.1;
    current.MaxTol = 0.15;
    current.Measured = 100.03;
    current.PercOfTol = 20;
    EXPECT_EQ(ReportsRowColumns(current),
              RowsList({"Reference [A]=100.0000", "Abs tol. [A]=0.0500", "Rel tol. [%]=0.1000", "Max tol. [A]=0.1500",
                        "Measured [A]=100.0300", "% of tol.=20.00"}));

    // Results that were not filled in print as "-" and their columns stay, so a bridge row keeps
    // its five columns.
    TBridgeTestData bridge;
    bridge.BridgeMode = QStringLiteral("Full bridge 350Ohm");
    bridge.ShortTest = QStringLiteral("FAIL");
    EXPECT_EQ(ReportsRowColumns(bridge), RowsList({"Bridge mode=Full bridge 350Ohm", "Voltage=-", "Balanced=-",
                                                   "Debalanced=-", "Shunts=-"}))
        << "the short result is kept but not printed";

    // The verdict of a function row is not among its columns. It is read separately through
    // PassString.
    TFuncTestData function;
    function.Name = QStringLiteral("Sync connector(s) in/out");
    function.Pass = true;
    EXPECT_EQ(ReportsRowColumns(function), RowsList({"Description=Sync connector(s) in/out"}));
    EXPECT_EQ(function.PassString(), QStringLiteral("PASS"));
    EXPECT_EQ(bridge.PassString(), QStringLiteral("FAIL"));

    // This kind puts its own heading, "Counter name", over the description. The uncertainty 0.012
    // gives the voltages three decimals, so 2.53 prints as 2.530, and it is itself printed as a
    // plain decimal.
    TVariableTrigTestData trigger;
    EXPECT_EQ(trigger.DescriptionColumnName, QStringLiteral("Counter name"));
    trigger.Description = QStringLiteral("CNT 1");
    trigger.SetChannelName(QStringLiteral("Ch 1"));
    trigger.SetPinName(QStringLiteral("A"));
    trigger.SetLevelType(QStringLiteral("High"));
    trigger.SetUnitVoltage(QStringLiteral("V"));
    trigger.SetTriggerAt(2.53);
    trigger.SetSetTrigger(2.5);
    trigger.SetError(0.03);
    trigger.SetLimit(0.1);
    trigger.SetPercOfTol(30);
    trigger.SetUncertainty(0.012);
    EXPECT_EQ(ReportsRowColumns(trigger),
              RowsList({"Counter name=CNT 1", "Channel=Ch 1", "Pin=A", "High/Low=High", "Measured [V]=2.530",
                        "Reference [V]=2.500", "Error [V]=0.030", "Limit [V]=0.100", "% of tol=30.00",
                        "Uncertainty [V]=0.012"}));
}

// The calibration-procedure log of a scratch program folder.
class ReportRowsLog : public ReportsOptionsFixture {
protected:
    // The program folder is set before the logging object is created, and the log is enabled
    // before it is started. If the assertion fails, GoogleTest skips the test body but still calls
    // TearDown, which copes with the pointers still being null.
    void SetUp() override
    {
        ReportsOptionsFixture::SetUp();
        ASSERT_TRUE(FDir.isValid());
        FFolder = std::make_unique<core::TScopedProgramFolder>(FDir.path());
        FLogging = std::make_unique<core::TVelmoraLogging>();
        // Registers a plain pointer; FLogging remains the owner.
        core::SetLogging(FLogging.get());
        FLogging->ProcedureLog().SetEnabled(true);
        FLogging->ProcedureLog().StartLog(QStringLiteral("Procedure"));
    }
    // Undoes SetUp in reverse. The global pointer is cleared before the logging object is
    // destroyed, so it never points at a dead object.
    void TearDown() override
    {
        core::SetLogging(nullptr);
        FLogging.reset();
        FFolder.reset();
        ReportsOptionsFixture::TearDown();
    }
    // Reads the whole file anew on each call, so two calls can be compared to find what was logged
    // in between. A file that cannot be opened gives an empty string.
    QString LogText() const
    {
        QFile file(FLogging->ProcedureLog().FileName());
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }
    // Declared first and therefore destroyed last: the directory is deleted after the objects that
    // use it are gone.
    QTemporaryDir FDir;
    std::unique_ptr<core::TScopedProgramFolder> FFolder;
    std::unique_ptr<core::TVelmoraLogging> FLogging;
};

TEST_F(ReportRowsLog, RoundUncertaintyKeepsTwoDigitsAndWarnsOfAbnormalValues)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        double value;
        double expected;
        const char* warning; // empty: none
    };
    // Worked through: 0.0001234 is 12.34 in units of its second digit, and the rest of 0.34
    // reaches 0.05, so it goes up to 13. 0.0001203 is 12.03, its rest of 0.03 stays below, and it
    // remains 12. The abnormal values come back unchanged with a warning, and 1e-13 already counts
    // as zero.
    const Case cases[] = {
        // Two significant digits, away from zero once the rest reaches 0.05 of the last digit.
        {0.0001234, 0.00013, ""},
        {0.0001203, 0.00012, ""},
        {0.0012, 0.0012, ""},
        {-0.1, -0.1, " : Uncertainty is negative!"},
        {0, 0, " : Uncertainty is zero!"},
        {1e-13, 1e-13, " : Uncertainty is zero!"},
        {inf, inf, " : Uncertainty is not valid!"},
    };
    TAnalogTestData row;
    for (const Case& c : cases) {
        // The log grows from case to case, so its length before the call is remembered and only
        // the text added after it is examined.
        const QString before = LogText();
        EXPECT_DOUBLE_EQ(row.RoundUncertainty(c.value), c.expected) << c.value;
        const QString added = LogText().mid(before.size());
        if (*c.warning == 0) {
            EXPECT_TRUE(added.isEmpty()) << c.value << ": " << added.toStdString();
        } else {
            EXPECT_TRUE(added.contains(QStringLiteral("RoundUncertainty"))) << added.toStdString();
            // The expected number goes through the program's own "%e" formatting, so this check
            // follows whatever form that produces. The literal text after the loop is what pins
            // the form down.
            EXPECT_TRUE(added.contains(QStringLiteral("Uncertainty=") + core::Format(QStringLiteral("%e"), {c.value})
                                       + QString::fromLatin1(c.warning)))
                << added.toStdString();
        }
    }
    // NaN is unequal to itself, so it cannot be a case in the table, where the result is compared
    // for equality.
    EXPECT_TRUE(std::isnan(row.RoundUncertainty(nan)));
    // This is the entry for -0.1 from the loop above, with fourteen decimals and a three-digit
    // exponent. The whole log is searched, so the check has to follow the loop.
    EXPECT_TRUE(LogText().contains(QStringLiteral("-1.00000000000000E-001 : Uncertainty is negative!")))
        << "the platform's scientific form: " << LogText().toStdString();
}

// --- order

TEST_F(ReportRows, ComparerOrdersTheRowsOfEachKind)
{
    // A negative result puts the first argument before the second, a positive one after it, and
    // zero leaves the order open.
    const TTestComparer comparer;
    TAnalogTestData plain;
    TAnalogTestData bivane;
    bivane.Bivane = true;
    EXPECT_LT(comparer.Compare(bivane, plain), 0) << "the Bivane row first";
    EXPECT_GT(comparer.Compare(plain, bivane), 0);

    // Keys in order: the first that differs decides.
    TAnalogTestData lowReference;
    lowReference.Reference = -10;
    // The row with the lower reference has the higher sample rate and still comes first, so the
    // reference is compared before the sample rate.
    lowReference.SR = 20000;
    TAnalogTestData highReference;
    highReference.Reference = 10;
    EXPECT_LT(comparer.Compare(lowReference, highReference), 0);
    highReference.RangeIdx = -1;
    EXPECT_GT(comparer.Compare(lowReference, highReference), 0) << "range index before reference";
    TAnalogTestData nearly;
    nearly.Reference = 10 * (1 + 1e-13);
    nearly.Description = QStringLiteral("b");
    TAnalogTestData exact;
    exact.Reference = 10;
    exact.Description = QStringLiteral("a");
    EXPECT_GT(comparer.Compare(nearly, exact), 0) << "references within 1e-12 are equal; the description decides";
    TAnalogTestData ac1;
    ac1.IsAIACTest = true;
    ac1.Frequency = 1000;
    TAnalogTestData ac2;
    ac2.IsAIACTest = true;
    ac2.Frequency = 50;
    EXPECT_GT(comparer.Compare(ac1, ac2), 0);
    // The frequencies still differ, 1000 against 50, yet the result is zero. The AC flag itself is
    // therefore not a key either.
    ac2.IsAIACTest = false;
    EXPECT_EQ(comparer.Compare(ac1, ac2), 0) << "the frequency counts only between two AC rows";

    TLPFilterTestData lpA;
    lpA.FilterName = QStringLiteral("LP 1kHz");
    lpA.SR = 1000;
    lpA.Freq = 500;
    TLPFilterTestData lpB;
    lpB.FilterName = QStringLiteral("LP 1kHz");
    lpB.SR = 1000;
    lpB.Freq = 100;
    TLPFilterTestData lpBivane;
    lpBivane.FilterName = QStringLiteral("LP 1kHz");
    // A higher sample rate than lpA's 1000, and the row still comes first: the Bivane flag
    // outranks the sample rate. Between lpA and lpB name and rate are equal, so the frequencies
    // 500 and 100 decide.
    lpBivane.SR = 20000;
    lpBivane.Bivane = true;
    EXPECT_LT(comparer.Compare(lpBivane, lpA), 0);
    EXPECT_GT(comparer.Compare(lpA, lpB), 0);

    TCMRTestData cmr50;
    cmr50.Frequency = 50;
    TCMRTestData cmr60;
    cmr60.Frequency = 60;
    EXPECT_LT(comparer.Compare(cmr50, cmr60), 0);
    TNoiseFloorTestData noise1;
    noise1.LPFilterIdx = 1;
    TNoiseFloorTestData noise0;
    // The higher sample rate would put this row last if it were compared before the filter index.
    noise0.SR = 50000;
    EXPECT_GT(comparer.Compare(noise1, noise0), 0) << "the low-pass index first";

    // Both rows have the same set trigger, so the level type decides, and "Low" comes before
    // "High".
    TVariableTrigTestData high;
    high.SetSetTrigger(2.5);
    high.SetLevelType(QStringLiteral("High"));
    TVariableTrigTestData low;
    low.SetSetTrigger(2.5);
    low.SetLevelType(QStringLiteral("Low"));
    EXPECT_LT(comparer.Compare(low, high), 0) << "level types descending";

    // The tolerances differ and the result is still zero, so zero does not mean that two rows have
    // the same content.
    TFreqAccuracyTestData f1;
    f1.MaxTol = 1;
    TFreqAccuracyTestData f2;
    f2.MaxTol = 2;
    EXPECT_EQ(comparer.Compare(f1, f2), 0);
    EXPECT_EQ(comparer.Compare(plain, f1), 0) << "rows of another kind are equal";

    TChargeTestData chargeHP;
    chargeHP.HPFilterIdx = 2;
    TChargeTestData chargeRange;
    chargeRange.RangeIdx = 1;
    EXPECT_GT(comparer.Compare(chargeRange, chargeHP), 0) << "the range index before the high-pass index";

    TFuncTestData funcA;
    funcA.Name = QStringLiteral("TEDS");
    TFuncTestData funcB;
    funcB.Name = QStringLiteral("Sync connector(s) in/out");
    EXPECT_GT(comparer.Compare(funcA, funcB), 0);
    // The same letters in lower case: "T" has code 84 and "t" 116, so "TEDS" comes first. A
    // comparison that ignored case would return zero.
    funcB.Name = QStringLiteral("teds");
    EXPECT_LT(comparer.Compare(funcA, funcB), 0) << "by character code, upper case first";
}

} // namespace
} // namespace velmora::reports
