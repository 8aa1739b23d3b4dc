// The sample series of the decay measurements: crossings, interpolation, decay frequency against
// exponentials built here from a known time constant, generators, file loading and the table.
#include "core/measurement/MeasurementListUnit.h"

#include "core/CoreTestHelpers.h"
#include "core/runtime/Exception.h"
#include "core/runtime/SysUtils.h"
#include "support/QtPrinters.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <initializer_list>
#include <limits>
#include <numbers>

using namespace velmora::core;

namespace {

// Sample i belongs to the time i * AInterval, so the order of AValues is the time axis. KNaN in
// the list stands for a missing sample and still takes up its time step.
TMeasurementList Series(double AInterval, std::initializer_list<double> AValues)
{
    TMeasurementList list(AInterval);
    for (double value : AValues)
        list.Add(value);
    return list;
}

// y = AAmplitude e^(-t / ATau), sampled every AInterval seconds from t = 0.
TMeasurementList Exponential(double AAmplitude, double ATau, double AInterval, int ASamples)
{
    TMeasurementList list(AInterval);
    for (int i = 0; i < ASamples; ++i)
        list.Add(AAmplitude * std::exp(-(i * AInterval) / ATau));
    return list;
}

// The corner frequency 1 / (2 pi ATau) of a first-order decay, worked out from the time constant
// alone so that the expectation owes nothing to the list's own code. ATau = 0.05 s gives about
// 3.18 Hz.
double CornerFrequency(double ATau)
{
    return 1.0 / (2.0 * std::numbers::pi * ATau);
}

} // namespace

TEST(TMeasurementList, CrossingsTimesAndInterpolationOnARisingSeries)
{
    // The samples lie at 0, 0.5 and 1.0 s. The value 15 is halfway between samples 1 and 2, so its
    // index is 1.5 and its time 1.5 * 0.5 = 0.75 s.
    const TMeasurementList list = Series(0.5, {0, 10, 20});
    EXPECT_DOUBLE_EQ(list.FindValue(15), 1.5);
    EXPECT_DOUBLE_EQ(list.TimeAtValue(15), 0.75);
    EXPECT_DOUBLE_EQ(list.ValueAt(1.5), 15);
    // Total time counts the steps between samples, not the samples: three samples give 2 * 0.5 s.
    // An empty list gives 0 and not a negative step.
    EXPECT_DOUBLE_EQ(list.TotalTime(), 1.0);
    EXPECT_DOUBLE_EQ(list.FindValue(0), 0.0);
    EXPECT_DOUBLE_EQ(list.FindValue(20), 2.0);
    // A value outside the range of the samples has no crossing; the search does not extrapolate.
    EXPECT_TRUE(std::isnan(list.FindValue(20.5)));
    EXPECT_TRUE(std::isnan(list.TimeAtValue(-1)));
    EXPECT_TRUE(std::isnan(list.FindValue(KNaN)));
    EXPECT_DOUBLE_EQ(TMeasurementList(0.5).TotalTime(), 0.0);
}

TEST(TMeasurementList, ValueAtFractionalIndexesAndTheEnds)
{
    const TMeasurementList list = Series(1, {0, 10, 20});
    struct {
        double Index;
        double Expected; // NaN: no value
    } const cases[] = {
        {0.0, 0},   {0.25, 2.5}, {1.5, 15},  {2.0, 20}, // the last index gives the last sample
        {2.5, 20},  {-0.5, -5},                         // -0.5 truncates to 0: extrapolated
        {3.0, KNaN}, {-1.5, KNaN}, {KNaN, KNaN}, {1e300, KNaN},
        {std::numeric_limits<double>::infinity(), KNaN},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Index);
        // NaN compares unequal to itself, so the cases without a value need isnan instead of a
        // comparison.
        if (std::isnan(c.Expected))
            EXPECT_TRUE(std::isnan(list.ValueAt(c.Index)));
        else
            EXPECT_DOUBLE_EQ(list.ValueAt(c.Index), c.Expected);
    }
    EXPECT_TRUE(std::isnan(list.ValueAt(3)));
    EXPECT_TRUE(std::isnan(list.ValueAt(-1)));
    EXPECT_DOUBLE_EQ(list.ValueAt(2), 20);
    EXPECT_TRUE(std::isnan(TMeasurementList(1).ValueAt(0.0)));
    // This check is stricter than ValueAt: 2.0001 is already invalid here, while ValueAt(2.5)
    // above still gives the last sample.
    EXPECT_TRUE(list.IsInvalidIndex(2.0001));
    EXPECT_FALSE(list.IsInvalidIndex(2.0));
    EXPECT_TRUE(list.IsInvalidIndex(KNaN));
    // TimeAtIndex takes no negative index at all, unlike ValueAt, which extrapolates for -0.5.
    EXPECT_TRUE(std::isnan(list.TimeAtIndex(-0.1)));
    EXPECT_DOUBLE_EQ(list.TimeAtIndex(1.25), 1.25);
}

TEST(TMeasurementList, MissingSamplesAreSkipped)
{
    const TMeasurementList list = Series(1, {10, KNaN, 30});
    EXPECT_TRUE(std::isnan(list.FindValue(20))); // both segments touch the missing sample
    // Index 1 is the missing sample, so the search moves on from it: forwards to 2, backwards to
    // 0.
    EXPECT_EQ(list.FindFirstValidIndex(1, FromBeginning), 2);
    EXPECT_EQ(list.FindFirstValidIndex(1, FromEnd), 0);
    EXPECT_EQ(list.FindFirstValidIndex(0, FromBeginning), 0);
    // A start index past the end finds nothing here. FindValue treats such a start differently and
    // falls back to an end of the list.
    EXPECT_EQ(list.FindFirstValidIndex(3, FromBeginning), -1);
    EXPECT_EQ(Series(1, {KNaN, KNaN}).FindFirstValidIndex(1, FromEnd), -1);
    // Interpolating between 10 and a missing sample gives a missing value, not the nearer valid
    // one.
    EXPECT_TRUE(std::isnan(list.ValueAt(0.5)));
    EXPECT_TRUE(std::isnan(list.ValueAt(1)));
}

TEST(TMeasurementList, SearchDirectionsAndStartIndexes)
{
    // The series rises and falls again, so 5 is crossed twice, at 0.5 and at 1.5. Start index and
    // direction decide which crossing is returned.
    const TMeasurementList list = Series(1, {0, 10, 0});
    EXPECT_DOUBLE_EQ(list.FindValue(5), 0.5);
    EXPECT_DOUBLE_EQ(list.FindValue(5, 2, FromEnd), 1.5);
    // Starting on the peak, the forward search sees only the segment from 1 to 2 and the backward
    // search only the one from 0 to 1.
    EXPECT_DOUBLE_EQ(list.FindValue(5, 1, FromBeginning), 1.5);
    EXPECT_DOUBLE_EQ(list.FindValue(5, 1, FromEnd), 0.5);
    // An invalid start index starts at the first or the last sample.
    EXPECT_DOUBLE_EQ(list.FindValue(5, -7, FromEnd), 1.5);
    EXPECT_DOUBLE_EQ(list.FindValue(5, 99, FromBeginning), 0.5);
    EXPECT_TRUE(std::isnan(TMeasurementList(1).FindValue(5, 0, FromEnd)));

    const auto undefined = static_cast<TDirection>(7);
    // EXPECT_THROW checks only the type, so the message text needs a catch; FAIL reports the case
    // in which nothing is thrown.
    try {
        list.FindValue(5, 0, undefined);
        FAIL() << "no exception";
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Undefined direction."));
    }
    EXPECT_THROW(list.FindValue(5, -1, undefined), Exception);
    EXPECT_THROW(list.FindFirstValidIndex(0, undefined), Exception);
    EXPECT_TRUE(std::isnan(TMeasurementList(1).FindValue(5, -1, undefined))); // empty: nothing to search
}

TEST(TMeasurementList, FlatSegmentOnTheValueGivesItsFirstIndex)
{
    EXPECT_DOUBLE_EQ(Series(1, {5, 5, 3}).FindValue(5), 0.0);
    // Searching backwards, the first segment met is 1 to 2, flat on 3, and its lower index counts
    // even though the search began at 2. In the next line segment 2 to 3 is met first, so the
    // result is 2 and not 1.
    EXPECT_DOUBLE_EQ(Series(1, {1, 3, 3}).FindValue(3, 2, FromEnd), 1.0);
    EXPECT_DOUBLE_EQ(Series(1, {7, 4, 4, 4}).FindValue(4, 3, FromEnd), 2.0);
    // A decay that settles exactly on the stop value: 8, 4, 2 halves every second, so
    // f = ln 2 / (2 pi) whatever the settled tail.
    const TMeasurementList settled = Series(1, {8, 4, 2, 2});
    // From 8 to 2 takes 2 s, so f = ln(8 / 2) / (2 pi * 2) = ln 2 / (2 pi). Taking the stop at
    // index 3 would stretch the time to 3 s and lower the result.
    EXPECT_NEAR(settled.CalculateDecayFrequency(8, 2), std::numbers::ln2 / (2 * std::numbers::pi), 1e-15);
}

TEST(TMeasurementList, DecayFrequencyOfAnExponentialWithKnownTimeConstant)
{
    struct {
        const char* Name;
        double Tau;
        double Interval;
        int Samples;
        // The error comes from straight lines drawn between points of a curve, so it grows with
        // the step relative to tau. The coarse case has a step of a third of tau and needs the
        // wider limit.
        double Tolerance; // relative
    } const cases[] = {
        {"tau 50 ms, 1 ms steps", 0.05, 0.001, 200, 1e-4},
        {"tau 1 s, 10 ms steps", 1.0, 0.01, 300, 1e-4},
        {"coarse: tau 30 ms, 10 ms steps", 0.03, 0.01, 20, 2e-2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        const TMeasurementList list = Exponential(2.5, c.Tau, c.Interval, c.Samples);
        const double expected = CornerFrequency(c.Tau);
        EXPECT_NEAR(list.CalculateDecayFrequency(), expected, expected * c.Tolerance);
        // Any two levels of one exponential give the same time constant: 2.0 to 0.5 takes ln 4,
        // about 1.39 tau, and the start amplitude 2.5 cancels out.
        EXPECT_NEAR(list.CalculateDecayFrequency(2.0, 0.5), expected, expected * c.Tolerance);
    }
}

TEST(TMeasurementList, DecayThatNeverReachesOneOverEUsesTheLastValidSample)
{
    // 0.4 time constants only; the last valid sample is exact, so no interpolation error.
    TMeasurementList list = Exponential(1.0, 0.1, 0.001, 41);
    // The search for the end has to step back over this sample to index 40, where the ratio is
    // e^0.4 after 0.04 s. That is a rate of 10 per second, or about 1.59 Hz.
    list.Add(KNaN);
    EXPECT_NEAR(list.CalculateDecayFrequency(), CornerFrequency(0.1), 1e-9);

    // Leading missing samples move the start.
    TMeasurementList late(0.001);
    late.Add(KNaN);
    late.Add(KNaN);
    const TMeasurementList decay = Exponential(1.0, 0.02, 0.001, 100);
    for (double v : decay)
        late.Add(v);
    // The time must run from the first valid sample, index 2. Counted from index 0, the 20 ms to
    // 1/e would become 22 ms and the frequency about 9 % too low, far outside the tolerance.
    EXPECT_NEAR(late.CalculateDecayFrequency(), CornerFrequency(0.02), CornerFrequency(0.02) * 1e-3);
}

TEST(TMeasurementList, DecayFrequencyIsNaNWhenItCannotBeComputed)
{
    struct {
        const char* Name;
        TMeasurementList List;
    } const cases[] = {
        {"empty", TMeasurementList(0.01)},
        {"only missing samples", Series(0.01, {KNaN, KNaN})},
        {"one sample: no time", Series(0.01, {1.0})},
        {"starts at zero: 0 / 0", Series(0.01, {0.0, 1.0, 2.0})},
        {"1/e not reached across a gap; the last sample gives a negative ratio", Series(0.01, {1.0, KNaN, -1.0})},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        EXPECT_TRUE(std::isnan(c.List.CalculateDecayFrequency())) << c.List.CalculateDecayFrequency();
    }
    const TMeasurementList list = Series(1, {8, 4, 2, 1});
    EXPECT_TRUE(std::isnan(list.CalculateDecayFrequency(9, 2)));   // start never reached
    EXPECT_TRUE(std::isnan(list.CalculateDecayFrequency(8, 0.5))); // stop never reached
    EXPECT_TRUE(std::isnan(list.CalculateDecayFrequency(2, 2)));   // no time between
    // The stop value 0 is reached after 1 s, but the ratio 1 / 0 is infinite; the result is
    // reported as NaN, not as infinity.
    EXPECT_TRUE(std::isnan(Series(1, {1, 0}).CalculateDecayFrequency(1, 0))); // ln of infinity
}

TEST(TMeasurementList, GeneratedDecayGivesItsFrequencyBack)
{
    TMeasurementList list(0.0005);
    // 400 samples of 0.5 ms cover about 200 ms. The time constant at 7 Hz is about 22.7 ms, so the
    // series falls well below 1/e.
    list.GenerateDecay(1.0, 7.0, 400);
    ASSERT_EQ(list.Count(), 400);
    EXPECT_DOUBLE_EQ(list.Items(0), 1.0);
    // Independent of the generator's formula: one time constant after t = 0 the series is at 1/e.
    const double tau = 1.0 / (2 * std::numbers::pi * 7.0);
    // The index is about 45.5, between two samples, so the tolerance has to allow for linear
    // interpolation.
    EXPECT_NEAR(list.ValueAt(tau / 0.0005), std::exp(-1.0), 1e-4);
    EXPECT_NEAR(list.CalculateDecayFrequency(), 7.0, 7.0 * 1e-4);

    // Generating again replaces the previous series: item 0 is now 0, and the curve climbs towards
    // 2.0. The tolerance below doubles with the amplitude.
    list.GenerateInverseDecay(2.0, 7.0, 400);
    EXPECT_DOUBLE_EQ(list.Items(0), 0.0);
    EXPECT_NEAR(list.ValueAt(tau / 0.0005), 2.0 * (1 - std::exp(-1.0)), 2e-4);
}

TEST(TMeasurementList, GeneratorsCheckTheirArgumentsAndLeaveTheListOnFailure)
{
    TMeasurementList list = Series(1, {42});
    // Returns the exception's message, or a fixed text when nothing is thrown, so that a missing
    // check shows up as a readable difference.
    const auto message = [&](auto AGenerate) {
        try {
            AGenerate();
        } catch (const Exception& e) {
            return e.Message();
        }
        return QStringLiteral("no exception");
    };
    const QString samples = QStringLiteral("Number of samples must not be zero or negative.");
    const QString frequency = QStringLiteral("Frequency must not be zero or negative.");
    EXPECT_EQ(message([&] { list.GenerateLinear(0, 1, 0); }), samples);
    EXPECT_EQ(message([&] { list.GenerateDecay(1, 1, -1); }), samples);
    EXPECT_EQ(message([&] { list.GenerateDecay(1, 0, 0); }), frequency); // frequency checked first
    // A positive frequency can be refused too: 9e-8 already counts as zero.
    EXPECT_EQ(message([&] { list.GenerateInverseDecay(1, 9e-8, 10); }), frequency);
    EXPECT_EQ(message([&] { list.GenerateDecay(1, KNaN, 10); }), frequency);
    // The arguments are checked before the old samples are dropped, so 42 survives all five failed
    // calls.
    ASSERT_EQ(list.Count(), 1);
    EXPECT_EQ(list.Items(0), 42);
}

TEST(TMeasurementList, LinearSeriesAddsTheStepRepeatedly)
{
    TMeasurementList list(1);
    list.GenerateLinear(1.0, 0.1, 4);
    ASSERT_EQ(list.Count(), 4);
    double expected = 1.0;
    for (int i = 0; i < 4; ++i) {
        // Exact equality is intended: the same additions in the same order round the same way.
        EXPECT_EQ(list.Items(i), expected) << i;
        expected += 0.1;
    }
    EXPECT_EQ(list.Items(3), 1.0 + 0.1 + 0.1 + 0.1);
    EXPECT_NE(list.Items(3), 1.0 + 3 * 0.1); // not the multiplied value
}

TEST(TMeasurementList, FileGivesOneSamplePerLine)
{
    QTemporaryDir dir;
    const QString name = dir.filePath(QStringLiteral("samples.txt"));
    {
        // The inner block closes the file, so its contents are written out before the list reads
        // them.
        QFile file(name);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // The byte order mark must not spoil the first number; the literal is split after it
        // because the hex escape would otherwise swallow the following 1. Unreadable, empty and
        // too large lines still yield a missing sample, so later lines keep their time. 2e19 is
        // too large, -1e18 is accepted, and the last line counts without a line end.
        file.write("\xEF\xBB\xBF" "1.5\r\nabc\r\n2e19\r\n -1e18 \r\n\r\n1,5\r\nNAN\r\n-0.25");
    }
    TMeasurementList list = Series(1, {99});
    list.GenerateFromFile(name);
    const double expected[] = {1.5, KNaN, KNaN, -1e18, KNaN, KNaN, KNaN, -0.25};
    ASSERT_EQ(list.Count(), 8);
    for (int i = 0; i < 8; ++i) {
        if (std::isnan(expected[i]))
            EXPECT_TRUE(std::isnan(list.Items(i))) << i;
        else
            EXPECT_EQ(list.Items(i), expected[i]) << i;
    }

    // Decimal point whatever the user's locale.
    TScopedUserLocale german(QLocale(QLocale::German, QLocale::Germany));
    // Under a German locale 1,5 would be a number and 1.5 would not, yet both lines must read as
    // before.
    list.GenerateFromFile(name);
    EXPECT_EQ(list.Items(0), 1.5);
    EXPECT_TRUE(std::isnan(list.Items(5)));

    EXPECT_THROW(list.GenerateFromFile(dir.filePath(QStringLiteral("missing.txt"))), EStreamError);
    // A file that cannot be opened leaves the earlier samples in place.
    EXPECT_EQ(list.Count(), 8);
}

TEST(TMeasurementList, PrintedTableUsesTheUserNumberFormat)
{
    EXPECT_EQ(TMeasurementList(0.1).PrintMeasurements(), QString());
    TMeasurementList list = Series(0.1, {2.5});
    EXPECT_EQ(list.PrintMeasurements(), QStringLiteral("0\t2.5\r\n"));
    {
        TScopedUserLocale german(QLocale(QLocale::German, QLocale::Germany));
        EXPECT_EQ(list.PrintMeasurements(), QStringLiteral("0\t2,5\r\n"));
    }
    list.Add(KNaN);
    list.Add(-1e-5);
    // The first column is index * interval. A missing sample keeps its row, so the third one is
    // still at 0.2.
    EXPECT_EQ(list.PrintMeasurements(), QStringLiteral("0\t2.5\r\n0.1\tNAN\r\n0.2\t-1E-5\r\n"));
}

TEST(TMeasurementList, ListOperationsCheckTheirIndexes)
{
    TMeasurementList list(0.25);
    EXPECT_EQ(list.Add(1), 0);
    EXPECT_EQ(list.Add(3), 1);
    // Inserting before index 1 moves the 3 to index 2, where the next line overwrites it with 4.
    list.Insert(1, 2);
    list.SetItems(2, 4);
    EXPECT_EQ(list.List(), (std::vector<double>{1, 2, 4}));
    list.Delete(0);
    EXPECT_EQ(list[0], 2);
    EXPECT_THROW(list.Items(2), ERangeError);
    EXPECT_THROW(list.SetItems(-1, 0), ERangeError);
    // Two items are left, so index 3 lies beyond even the end position.
    EXPECT_THROW(list.Insert(3, 0), ERangeError);
    EXPECT_THROW(list.Delete(2), ERangeError);
    list.SetCapacity(100);
    EXPECT_GE(list.Capacity(), 100);
    list.SetInterval(2);
    EXPECT_EQ(list.Interval(), 2);
    list.Clear();
    EXPECT_EQ(list.Count(), 0);
}
