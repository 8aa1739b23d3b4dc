// The result rule shared by every test kind, the wait time and range-factor look-up of range
// tests, and the description built from the acquisition parameters.
#include "procedure/SingleTestUnit.h"

#include "procedure/ProcedureTestHelpers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace velmora::procedure {
namespace {

using proceduretests::ProcedureOptionsFixture;

// A kind that may or may not judge itself during an adjustment run.
class TSingleTestFakeKind : public TSRRangeTest {
public:
    // The constructor argument fixes the answer that GetAdjustmentCheckSupported gives, so one
    // class can stand for both sorts of kind in the result rule.
    explicit TSingleTestFakeKind(bool AAdjustmentCheck) : FAdjustmentCheck(AAdjustmentCheck) {}
    bool GetAdjustmentCheckSupported() const override { return FAdjustmentCheck; }

private:
    bool FAdjustmentCheck;
};

class SingleTestResultRule : public ProcedureOptionsFixture {};

// The verdict goes by the magnitude of the percentage: below the warning limit it passes, from the
// limit up to but not including 100 it warns, and from 100 on it fails. Thus -42 passes and -120
// fails at a limit of 50. NaN and infinity fail too, so an unusable number cannot end as a pass.
TEST_F(SingleTestResultRule, PercentageAgainstWarningLimitAndHundred)
{
    struct Case { double warningLimit; double percent; TTestResult result; };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // The first two rows finish with the same 42 and differ in the limit alone, which turns the
    // pass into a warning.
    const Case cases[] = {
        {50, 42, trPass},  {30, 42, trWarn},   {50, 50, trWarn}, // exactly the limit warns
        {50, 100, trFail}, {50, 99.9, trWarn}, {50, -120, trFail},
        {50, -42, trPass}, {50, nan, trFail},  {50, std::numeric_limits<double>::infinity(), trFail},
    };
    for (const Case& c : cases) {
        FOptions.SetToleranceWarningLimit(c.warningLimit);
        TSingleTestFakeKind test(false);
        // In a check run the percentage counts although this kind declares no adjustment check.
        test.SetCalibrationStep(csCheck);
        test.FinishTest(c.percent);
        EXPECT_EQ(test.TestResult(), c.result) << c.percent << " at " << c.warningLimit;
        EXPECT_EQ(test.TestStatus(), tsDone);
        EXPECT_TRUE(test.HasPercentOfTolerance());
        // NaN compares unequal even to itself, so an equality check on the stored value could not
        // succeed for that row.
        if (!std::isnan(c.percent)) {
            EXPECT_EQ(test.PercentOfTolerance(), c.percent) << "the percentage is stored as given";
        }
    }
}

// Both halves finish with the same 73 at a limit of 50. Without the kind's own check the 73 is
// dropped and 0 is stored, which passes; with it 73 is kept and lies in the warning band.
TEST_F(SingleTestResultRule, AdjustmentStoresZeroUnlessTheKindChecksItself)
{
    FOptions.SetToleranceWarningLimit(50);
    TSingleTestFakeKind unchecked(false);
    unchecked.SetCalibrationStep(csAdjustment);
    unchecked.FinishTest(73.0);
    EXPECT_EQ(unchecked.PercentOfTolerance(), 0);
    EXPECT_EQ(unchecked.TestResult(), trPass);

    TSingleTestFakeKind checked(true);
    checked.SetCalibrationStep(csAdjustment);
    checked.FinishTest(73.0);
    EXPECT_EQ(checked.PercentOfTolerance(), 73);
    EXPECT_EQ(checked.TestResult(), trWarn);
}

TEST_F(SingleTestResultRule, PassFailOutcome)
{
    TSingleTestFakeKind adjustment(false);
    adjustment.SetCalibrationStep(csAdjustment);
    // A bool argument is an outcome, not a percentage: in a check run false is stored as 100 and
    // true as 0. In this adjustment run the failure is stored as 0 and passes, because the kind
    // does not check itself.
    adjustment.FinishTest(false);
    EXPECT_EQ(adjustment.TestResult(), trPass);
    EXPECT_EQ(adjustment.PercentOfTolerance(), 0);

    TSingleTestFakeKind check(false);
    check.SetCalibrationStep(csCheck);
    int finished = 0;
    // The handler has to be set before FinishTest, which calls it. It captures the test and the
    // counter by reference, and both live until the end of this test body.
    check.SetOnTestFinished([&](TSingleTest* ASender) {
        EXPECT_EQ(ASender, &check);
        ++finished;
    });
    check.FinishTest(false);
    EXPECT_EQ(check.TestResult(), trFail);
    EXPECT_EQ(check.PercentOfTolerance(), 100);
    EXPECT_EQ(check.TestStatus(), tsDone);
    // The flag is cleared, but the stored 100 counts as a percentage.
    EXPECT_TRUE(check.HasPercentOfTolerance());
    // One finish gives exactly one notification; a second call would raise the counter to 2.
    EXPECT_EQ(finished, 1);

    TSingleTestFakeKind passed(true);
    passed.SetCalibrationStep(csCheck);
    passed.FinishTest(true);
    EXPECT_EQ(passed.TestResult(), trPass);
    EXPECT_EQ(passed.PercentOfTolerance(), 0);
}

TEST_F(SingleTestResultRule, FreshTestHasNoVerdict)
{
    TSingleTestFakeKind test(false);
    EXPECT_FALSE(test.HasPercentOfTolerance());
    // -1 stands for no percentage yet. It is told apart from a stored 0, which would count as a
    // pass.
    EXPECT_EQ(test.PercentOfTolerance(), -1.0);
    EXPECT_EQ(test.GetResultFromPercent(), trNone);
    EXPECT_EQ(test.TestResult(), trNone);
    EXPECT_EQ(test.TestStatus(), tsWaiting);
    EXPECT_EQ(test.XMLName(), QStringLiteral("NotDefined"));
    // Starting moves the status from waiting to working and sets a positive test time.
    test.StartTest();
    EXPECT_EQ(test.TestStatus(), tsWorking);
    EXPECT_GT(test.TestTime(), 0);
}

TEST(SingleTestRange, WaitTimeIsTwentyPeriodsClamped)
{
    struct Case { std::int32_t sampleRate; std::int32_t waitMs; };
    // Twenty periods last 20000 / rate milliseconds, kept between 500 and 10000. A rate of 40
    // gives exactly 500, 39 gives 512.8 and so 513, and 1 would give 20000 but is cut to 10000.
    // Zero and negative rates have no period and get the upper bound.
    const Case cases[] = {{100000, 500}, {20000, 500}, {40, 500}, {39, 513}, {10, 2000},
                          {2, 10000}, {1, 10000}, {0, 10000}, {-5, 10000}};
    for (const Case& c : cases) {
        TSRRangeTest test;
        test.WithSampleRate(c.sampleRate);
        EXPECT_EQ(test.GetWaitTime(), c.waitMs) << c.sampleRate;
    }
}

TEST(SingleTestRange, FactorIndexes)
{
    struct Case { std::int32_t range; bool hasBivane; bool bivane; std::int32_t idx0, idx1; };
    // Without the two-path mode the range is split by four: 6 gives remainder 2 and quotient 1.
    // With the mode, twice the range is split, plus one when bivane is off: 5 off gives 11, hence
    // 3 and 2. Ranges 3 and 7 with bivane on stand apart and give the range itself and 0.
    const Case cases[] = {
        {6, false, false, 2, 1}, {4, true, true, 0, 2},  {5, true, true, 2, 2},
        {5, true, false, 3, 2},  {3, true, false, 3, 1}, {4, true, false, 1, 2},
        {3, true, true, 3, 0},   {7, true, true, 7, 0},  {0, false, false, 0, 0},
        {-5, false, false, -1, -1}, // truncating division, remainder with the dividend's sign
    };
    for (const Case& c : cases) {
        TSRRangeTest test;
        test.WithRangeIndex(c.range).WithBivane(c.hasBivane, c.bivane);
        // No row expects -99, so an index that GetFactorIdxs leaves unwritten shows up.
        std::int32_t idx0 = -99;
        std::int32_t idx1 = -99;
        test.GetFactorIdxs(idx0, idx1);
        EXPECT_EQ(idx0, c.idx0) << c.range << " " << c.hasBivane << c.bivane;
        EXPECT_EQ(idx1, c.idx1) << c.range << " " << c.hasBivane << c.bivane;
        EXPECT_EQ(test.RFactorIdx0(), c.idx0);
        EXPECT_EQ(test.RFactorIdx1(), c.idx1);
    }
}

TEST(SingleTestRange, DescriptionAndPresenceTests)
{
    TSRRangeTest empty;
    EXPECT_EQ(empty.GetDescription(), QString());
    EXPECT_FALSE(empty.HasSampleRate());
    EXPECT_FALSE(empty.HasRange());
    // A fresh test already counts as having a range index and both filters, while the sample rate,
    // range text, input type, offset and board mode count as absent.
    EXPECT_TRUE(empty.HasRangeIndex());
    EXPECT_TRUE(empty.HasLPFilter());
    EXPECT_TRUE(empty.HasHPFilter());
    EXPECT_FALSE(empty.HasInputType());
    EXPECT_FALSE(empty.HasDCOffset());
    EXPECT_FALSE(empty.HasTestBoardMode());

    TSRRangeTest test;
    // An offset as small as 1e-11 still counts as present, but it adds nothing to the description.
    test.InitSRRangeTest(2, QStringLiteral("10 V"), 1000).WithBivane(true, true).WithDCOffset(1e-11);
    EXPECT_EQ(test.Description(), QStringLiteral("SR: 1000, Range: 10 V, Bivane"));
    EXPECT_TRUE(test.HasDCOffset());
    // A zero rate and a bivane that is off both drop out of the text together with their
    // separators.
    test.WithBivane(true, false).WithSampleRate(0);
    EXPECT_EQ(test.Description(), QStringLiteral("Range: 10 V"));
    test.WithRange(QString()).WithBivane(false, true);
    EXPECT_EQ(test.Description(), QString()) << "Bivane needs the two-path mode present";
}

} // namespace
} // namespace velmora::procedure
