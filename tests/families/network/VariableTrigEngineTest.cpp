// The variable-trigger engine's calculations: multimeter and DAQ transitions, the offset estimate,
// pairing, median and spread of a synchronisation attempt, the sample point at an edge, the
// counter channel of an input; the adjuster's raw points and setup checks, the checker's test
// names and its mean and limit over the rounds.
#include "families/network/VariableTrigAdjuster.h"

#include "core/options/CalOptionsUnit.h"
#include "core/runtime/Exception.h"
#include "instruments/multimeters/Multimeter.h"
#include "instruments/sets/ExternalDevicesUnit.h"
#include "procedure/TestKindsUnit.h"
#include "support/QtPrinters.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

namespace velmora::families::network {
namespace {

// Runs the callable and gives back the text of a core::Exception. An exception of another type
// passes through and fails the test, and a run without a throw yields a marker text, so a missing
// error shows up as a readable mismatch.
template <class TFunction>
QString MessageOf(TFunction AFunction)
{
    try {
        AFunction();
    } catch (const core::Exception& e) {
        return e.Message();
    }
    return QStringLiteral("(no exception)");
}

TEST(VariableTrigEngine, CounterChannelSkipsEveryFourthIndex)
{
    // The pairs fit input + input / 3 + 1 in integer division: input 3 gives 3 + 1 + 1 = 5 and
    // input 23 gives 23 + 7 + 1 = 31. Three inputs share a group, and the indices 4, 8, 12 and so
    // on stay unused.
    const std::pair<int, int> cases[] = {{0, 1}, {1, 2}, {2, 3}, {3, 5}, {5, 7}, {6, 9}, {23, 31}};
    for (const auto& [input, channel] : cases)
        EXPECT_EQ(VariableTriggerCounterChannelIndex(input), channel) << "input " << input;
}

TEST(VariableTrigEngine, SignChangeIsATransitionHalfWayBetweenSamples)
{
    // A sample is its value, then its time in ms. The sign turns between 1000 and 1010, between
    // 1020 and 1030, and between 1040 and 1050, which gives the midpoints 1005, 1025 and 1045. The
    // rise from -0.2 to -0.1 and the two zeros in a row give no transition.
    const std::vector<TTimeStampedData> samples = {
        {-0.2, 990}, {-0.1, 1000}, {0.3, 1010}, {0.5, 1020}, {0.0, 1030}, {0.0, 1040}, {0.1, 1050}};
    const std::vector<TTransition> transitions = MultimeterTransitions(samples);
    ASSERT_EQ(transitions.size(), 3u);
    EXPECT_EQ(transitions[0].Timestamp, 1005);
    EXPECT_TRUE(transitions[0].IsHigh);
    EXPECT_EQ(transitions[1].Timestamp, 1025) << "0 is not above 0";
    EXPECT_FALSE(transitions[1].IsHigh);
    EXPECT_EQ(transitions[2].Timestamp, 1045);
}

TEST(VariableTrigEngine, DaqEdgesAreDistinctNonZeroValuesLessHalfAnInterval)
{
    // Edge times come in seconds and leave in milliseconds: 2.5 s is 2500 ms, less half of the 2
    // ms interval, so 2499. The leading zeros mean that no edge was seen yet, and a repeated value
    // is the same edge read again.
    const std::vector<TTransition> edges = DaqEdgeTransitions({0, 0, 2.5, 2.5, 2.5, 3.5, 3.5}, 0.002, true);
    ASSERT_EQ(edges.size(), 2u);
    EXPECT_DOUBLE_EQ(edges[0].Timestamp, 2499);
    EXPECT_DOUBLE_EQ(edges[1].Timestamp, 3499);
    EXPECT_TRUE(edges[1].IsHigh);
}

TEST(VariableTrigEngine, OffsetEstimateOfAPollThatSawTheEdge)
{
    // The middle of 10000 and 10050 is 10025; less the edge's 2500 ms that is 7525, and the
    // expected estimate lies another 200 ms below it.
    EXPECT_DOUBLE_EQ(SyncOffsetEstimate(10000, 10050, 2.5), 7325);
}

TEST(VariableTrigEngine, SyncAttemptMedianSpreadAndVerdict)
{
    // The verdict rests on two distances: that of the median from the estimate, and the spread,
    // which is the largest difference less the smallest.
    struct TCase {
        const char* Name;
        std::vector<double> Differences;
        double Estimate;
        bool Accepted;
        double Median;
        double Spread;
    };
    // Sorted, the four pairs are 7310, 7320, 7330 and 7340, so the median is the mean of 7320 and
    // 7330. In the 151 ms case the median is just 50.5 ms from the estimate, so the spread alone
    // causes the refusal. Without a pair the attempt is refused with zeros instead of failing on
    // an empty list.
    const TCase cases[] = {
        {"three pairs", {7330, 7320, 7340}, 7325, true, 7330, 20},
        {"four pairs take the middle two", {7330, 7310, 7340, 7320}, 7325, true, 7325, 30},
        {"251 ms from the estimate", {7576}, 7325, false, 7576, 0},
        {"250 ms is still accepted", {7575}, 7325, true, 7575, 0},
        {"a spread of 151 ms", {7300, 7451}, 7325, false, 7375.5, 151},
        {"no pair", {}, 7325, false, 0, 0},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        const TSyncAttempt attempt = JudgeSyncAttempt(c.Differences, c.Estimate);
        EXPECT_EQ(attempt.Accepted, c.Accepted);
        EXPECT_DOUBLE_EQ(attempt.Median, c.Median);
        EXPECT_DOUBLE_EQ(attempt.Spread, c.Spread);
    }
}

TEST(VariableTrigEngine, PairsNewestMultimeterEdgeWithNearestDaqEdgeOfItsDirection)
{
    // A 1 Hz square: an edge every 500 ms; the multimeter's clock runs 7330 ms ahead.
    std::vector<TTransition> daq;
    std::vector<TTransition> meter;
    for (int i = 0; i < 8; ++i) {
        // Even edges rise and odd ones fall in both records, so an edge has its like 1000 ms away
        // and its opposite 500 ms away.
        daq.push_back({1000.0 + 500 * i, i % 2 == 0});
        // The added 0, 5 or 10 ms makes the differences unequal, so the expected list below also
        // proves which edges were paired and in what order.
        meter.push_back({1000.0 + 500 * i + 7330 + (i % 3) * 5, i % 2 == 0});
    }
    // The last argument caps the number of pairs: of eight possible ones the five newest come
    // back, from edge 7 (7330 + 5) down to edge 3 (7330 + 0).
    const std::vector<double> differences = PairTransitions(meter, daq, 7325, 5);
    EXPECT_EQ(differences, (std::vector<double>{7335, 7330, 7340, 7335, 7330})) << "newest first";
    // The differences are then 185 to 195 ms off the estimate and still pair. With 500 ms added,
    // the nearest edge of the same direction is at least 485 ms off, beyond the 400 ms, and
    // nothing pairs.
    EXPECT_EQ(PairTransitions(meter, daq, 7325 + 200, 5).size(), 5u) << "within 400 ms of the estimate";
    // With an estimate an edge off, the edges of the other direction are never taken.
    EXPECT_TRUE(PairTransitions(meter, daq, 7325 + 500, 5).empty());
    EXPECT_TRUE(PairTransitions({}, daq, 7325, 5).empty());

    std::vector<TTransition> noisy = daq;
    // The extra edge goes between those at 2500 and 3000, which keeps the record in time order and
    // makes the gap from 2500 to 2600 the 100 ms of the message.
    noisy.insert(noisy.begin() + 4, TTransition{2600, true});
    EXPECT_EQ(MessageOf([&] { PairTransitions(meter, noisy, 7325, 5); }),
              QStringLiteral("Signal noise detected: Gap (100.00 ms) is not within allowed interval [400.00,600.00]ms"));
    // The first gap may be short: the record starts anywhere.
    std::vector<TTransition> cut = daq;
    // This gap, from 900 to 1000, is as short as the one refused as noise above; its place at the
    // start of the record is what makes it acceptable.
    cut.insert(cut.begin(), TTransition{900, false});
    EXPECT_NO_THROW(PairTransitions(meter, cut, 7325, 5));
}

TEST(VariableTrigEngine, SampleAroundATargetTime)
{
    const std::vector<TTimeStampedData> samples = {{1.0, 100}, {1.2, 104}, {1.6, 108}};
    // The target 105 lies a quarter of the way from 104 to 108, so the voltage is 1.2 + 0.4 / 4 =
    // 1.3, not the 1.4 of a plain mean.
    const instruments::TVariableTriggerUncertPoint between = FindUncertPointAt(samples, 105);
    EXPECT_EQ(between.FTimeAtMeasure1, 104);
    EXPECT_EQ(between.FTimeAtMeasure2, 108);
    EXPECT_DOUBLE_EQ(between.GetVoltageAtTrigger(), 1.3);
    // On an exact hit both times are the same sample's. The voltage must then be that sample's
    // own, since a slope over 0 ms is undefined.
    const instruments::TVariableTriggerUncertPoint exact = FindUncertPointAt(samples, 104);
    EXPECT_EQ(exact.FTimeAtMeasure1, exact.FTimeAtMeasure2);
    EXPECT_DOUBLE_EQ(exact.GetVoltageAtTrigger(), 1.2);
    EXPECT_DOUBLE_EQ(FindUncertPointAt(samples, 108).GetVoltageAtTrigger(), 1.6) << "the last sample";

    EXPECT_EQ(MessageOf([&] { FindUncertPointAt(samples, 109); }),
              QStringLiteral("Target time 109.00 is outside the data boundaries."));
    EXPECT_EQ(MessageOf([&] { FindUncertPointAt(samples, 99.5); }),
              QStringLiteral("Target time 99.50 is outside the data boundaries."));
    // An empty record has no boundaries to compare with, so it is reported by a message of its
    // own.
    EXPECT_EQ(MessageOf([&] { FindUncertPointAt({}, 100); }), QStringLiteral("Empty data list"));
}

TEST(VariableTrigEngine, SamplingGapAbove500MsIsJitter)
{
    // A gap of exactly 500 ms passes. The total of 1000 ms shows that neighbours are compared, not
    // the distance from the first sample.
    EXPECT_NO_THROW(CheckSamplingJitter({{0, 0}, {0, 500}, {0, 1000}}));
    // The offending gap is the second one, 504.5 - 4 = 500.5, so the search must go on past a good
    // first gap.
    EXPECT_EQ(MessageOf([] { CheckSamplingJitter({{0, 0}, {0, 4}, {0, 504.5}}); }),
              QStringLiteral("Multimeter sampling jitter detected. Gap of 500.50 exceeds the 500 limit."));
}

std::unique_ptr<TVariableTrigAdjustSetup> AdjustSetup(double AReference, std::uint16_t ALow, std::uint16_t AHigh,
                                                      double AAmplitude)
{
    auto setup = std::make_unique<TVariableTrigAdjustSetup>();
    // The calls change the setup in place, so the result of the chain can be dropped. Frequency
    // and sample count keep the defaults of the class.
    setup->WithReferenceVoltage(AReference).WithLowRegisterValue(ALow).WithHighRegisterValue(AHigh).SineWave().WithAmplitude(
        AAmplitude);
    return setup;
}

TEST(VariableTrigAdjuster, RawPointsThroughTheTwoMeasuredRegisters)
{
    const auto setup0 = AdjustSetup(1, 244, 264, 1.3);
    const auto setup1 = AdjustSetup(45, 3552, 3584, 45.3);
    // slope (244 - 3552) / (1.01 - 44.2) = 76.5918: 1 V is register 243.2, 45 V is 3613.3.
    const TVariableTrigRawPoints points = CalculateVariableTrigRawPoints(244, 3552, 1.01, 44.2, *setup0, *setup1);
    // Point 1 is 244 - 0.01 * 76.59 = 243.2 and point 2 is 3552 + 0.8 * 76.59 = 3613.3. Both lie
    // outside the registers measured at, 244 to 264 and 3552 to 3584, so the accepted window has
    // to reach beyond them.
    EXPECT_EQ(points.Point1, 243);
    EXPECT_EQ(points.Point2, 3613);

    struct TCase {
        const char* Name;
        double U0;
        double U1;
        const char* Message;
    };
    // The three cases work out to about 189.5 for point 1, 3709.6 for point 2 and -47.6 for point
    // 1. The last is below the window as well, so its own message shows that the sign is tested
    // before the window.
    const TCase failures[] = {
        {"point 1 below the window", 1.70, 44.2,
         "Variable trigger RawPoint1 value is outside acceptable register levels. Readjust the device!"},
        {"point 2 above the window", 1.01, 43.0,
         "Variable trigger RawPoint2 value is outside acceptable register levels. Readjust the device!"},
        {"negative point 1", 4.5, 44.2, "RawValue1 is negative. This is not correct"},
    };
    for (const TCase& c : failures) {
        SCOPED_TRACE(c.Name);
        EXPECT_EQ(MessageOf([&] { CalculateVariableTrigRawPoints(244, 3552, c.U0, c.U1, *setup0, *setup1); }),
                  QString::fromLatin1(c.Message));
    }
}

TEST(VariableTrigAdjuster, SetupsNeedRegistersAndAnAmplitudeAboveTheReference)
{
    TVariableTrigAdjustSetups setups{AdjustSetup(1, 244, 264, 1.3), AdjustSetup(45, 3552, 3584, 45.3)};
    EXPECT_TRUE(TVariableTrigAdjuster::ValidateSetups(setups));
    // From here on the second setup alone changes, so a refusal can't come from the first. An
    // amplitude equal to the reference is refused: the sine has to go past the level to cross it.
    setups[1] = AdjustSetup(45, 3552, 3584, 45);
    EXPECT_FALSE(TVariableTrigAdjuster::ValidateSetups(setups)) << "amplitude not above the reference";
    setups[1] = AdjustSetup(45, 0, 3584, 45.3);
    EXPECT_FALSE(TVariableTrigAdjuster::ValidateSetups(setups)) << "no low register";
    // An empty slot must be refused, not dereferenced.
    setups[1].reset();
    EXPECT_FALSE(TVariableTrigAdjuster::ValidateSetups(setups));
    setups[1] = std::make_unique<TVariableTrigAdjustSetup>();
    setups[1]->WithReferenceVoltage(45).WithLowRegisterValue(1).WithHighRegisterValue(2);
    EXPECT_FALSE(TVariableTrigAdjuster::ValidateSetups(setups)) << "no amplitude";
}

TEST(VariableTrigChecker, SetupsNeedLevelsBelowTheAmplitudeAndRounds)
{
    TVariableTrigCheckSetups setups;
    // An empty list of setups is refused even with a valid number of rounds.
    EXPECT_FALSE(TVariableTrigChecker::ValidateSetups(setups, 3));
    setups.push_back(std::make_unique<TVariableTrigCheckSetup>());
    setups.back()->WithSetTriggerLow(2.5).WithSetTriggerHigh(3).SineWave().WithAmplitude(3.3);
    EXPECT_TRUE(TVariableTrigChecker::ValidateSetups(setups, 3));
    EXPECT_FALSE(TVariableTrigChecker::ValidateSetups(setups, 0));
    // The high level now equals the amplitude, which is refused as in the adjuster's setups; 3 V
    // under 3.3 V passed above.
    setups.back()->WithSetTriggerHigh(3.3);
    EXPECT_FALSE(TVariableTrigChecker::ValidateSetups(setups, 3));
}

TEST(VariableTrigChecker, TestNameFromTheCounterChannel)
{
    procedure::TVariableTriggerTest split;
    // Taken before the naming, to compare with the names below that can't be split.
    const QString defaultName = split.XMLName();
    // The slash parts channel from pin. Their own fields keep the spaces, while the XML name drops
    // them and joins the parts with dots.
    NameVariableTriggerTest(split, QStringLiteral("CNT 1/DI 2"), QStringLiteral("Low"));
    EXPECT_EQ(split.XMLName(), QStringLiteral("CNT1.DI2.Low"));
    EXPECT_EQ(split.ChannelName, QStringLiteral("CNT 1"));
    EXPECT_EQ(split.PinName, QStringLiteral("DI 2"));
    EXPECT_EQ(split.LevelType, QStringLiteral("Low"));

    // No slash and two slashes are treated alike: the whole text becomes the channel name, the pin
    // stays empty and the XML name is left at its default.
    for (const char* name : {"CNT 1 DI 2", "CNT 1/DI 2/x"}) {
        procedure::TVariableTriggerTest plain;
        NameVariableTriggerTest(plain, QString::fromLatin1(name), QStringLiteral("High"));
        EXPECT_EQ(plain.XMLName(), defaultName) << name;
        EXPECT_EQ(plain.ChannelName, QString::fromLatin1(name));
        EXPECT_TRUE(plain.PinName.isEmpty());
    }
}

// The checker's last step on rounds measured as given, with the instrument set of the program's
// simulation (the uncertainty from the accuracy tables is the station road's to check).
class CheckerRounds : public ::testing::Test {
protected:
    void SetUp() override
    {
        core::SetCalOptions(&FOptions);
        // Simulation has to be on before ApplySettings, which sets the instruments up from the
        // options.
        FOptions.SetSimulationEnabled(true);
        FDevices.ApplySettings();
        instruments::SetStandardExternalDevices(&FDevices);
    }
    void TearDown() override
    {
        // The global pointers lead to members of this fixture and must be cleared before those are
        // destroyed.
        instruments::SetStandardExternalDevices(nullptr);
        core::SetCalOptions(nullptr);
    }
    // Declared ahead of the devices, the options are destroyed after them.
    core::TCalOptions FOptions;
    instruments::TStandardExternalDevices FDevices;
};

TEST_F(CheckerRounds, MeanOfTheRoundsAndTheLimitOfTheMeasuredLevel)
{
    TVariableTrigCheckSetups setups;
    setups.push_back(std::make_unique<TVariableTrigCheckSetup>());
    setups.back()->WithSetTriggerLow(2.5).WithSetTriggerHigh(3).SineWave().WithAmplitude(3.3);
    std::vector<std::unique_ptr<procedure::TVariableTriggerTest>> owned;
    std::vector<procedure::TVariableTriggerTest*> tests;
    // One setup needs 48 tests: 24 inputs with a low and a high level. The checker gets plain
    // pointers, and the owning vector keeps the tests alive.
    for (int i = 0; i < 48; ++i) {
        owned.push_back(std::make_unique<procedure::TVariableTriggerTest>());
        tests.push_back(owned.back().get());
    }
    TVariableTrigChecker checker(QStringLiteral("S1"), tests, setups, 3);
    // The three rounds average to 2.50 although two of them are 10 mV off, so a result taken from
    // a single one of those would be noticed.
    const double lows[] = {2.51, 2.49, 2.50};
    for (int round = 0; round < 3; ++round)
        for (int input = 0; input < VariableTriggerInputCount; ++input) {
            // The same voltage on both sides of the trigger makes the interpolated value equal to
            // it.
            checker.CalculatedVoltage(round, 0, input) = {0, 10, lows[round], lows[round], 0};
            checker.CalculatedVoltage(round, 1, input) = {0, 10, 3.2, 3.2, 0};
        }
    // The engine's range for the 3.3 V sine.
    FDevices.Multimeter()->ConfigureRawVoltageMeasurement(1.1 * 3.3);
    checker.FinishTests(*setups[0]);
    EXPECT_EQ(checker.TestIndex(), 48);
    const procedure::TVariableTriggerTest& low = *tests[0];
    EXPECT_NEAR(low.TriggerAt, 2.50, 1e-12);
    // The limit is 0.06 V plus 0.2 percent of the measured level: 0.06 + 0.002 * 2.5 = 0.065.
    EXPECT_NEAR(low.Limit(), 0.065, 1e-12);
    EXPECT_EQ(low.LevelType, QStringLiteral("Low"));
    EXPECT_EQ(low.SetTrigger, 2.5);
    EXPECT_EQ(low.ReportDescriptionColName(), QStringLiteral("VariableTrigger"));
    EXPECT_EQ(low.TestResult(), procedure::trPass);
    // The 25th test is input 0's high level: 3.2 V for 3 V is beyond 0.06 + 0.0064 V.
    const procedure::TVariableTriggerTest& high = *tests[24];
    EXPECT_EQ(high.LevelType, QStringLiteral("High"));
    EXPECT_EQ(high.SetTrigger, 3);
    EXPECT_EQ(high.TestResult(), procedure::trFail);
    // The first call used up all 48 tests, so a repeat has to fail instead of writing past the end
    // of the list.
    EXPECT_THROW(checker.FinishTests(*setups[0]), core::ERangeError) << "no tests left";
}

} // namespace
} // namespace velmora::families::network
