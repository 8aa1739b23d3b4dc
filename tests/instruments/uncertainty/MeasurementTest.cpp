// The measurement record (fluent setters through the virtual slots, Clear of the decay variant, the
// log text) and the percent-of-tolerance figures at their edges.
#include "instruments/uncertainty/Measurement.h"

#include "instruments/InstrumentTestHelpers.h"
#include "support/QtPrinters.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>

namespace velmora::instruments {
namespace {

using P = TPercentOfToleranceHelper;

TEST(Measurement, NotSetIsTheNegativeQuietNaN)
{
    EXPECT_EQ(std::bit_cast<std::uint64_t>(NotSetValue), 0xFFF8000000000000ULL);
    const TMeasurement record(1.5);
    EXPECT_EQ(record.Reference(), 1.5);
    EXPECT_TRUE(std::isnan(record.Measured()));
    EXPECT_EQ(record.SamplesCount(), -1);
}

TEST(Measurement, FreshRecordLogsMinusOneSamplesAndNoOptionalLines)
{
    const TMeasurement record;
    const QString text = record.GetLogEntryString();
    EXPECT_TRUE(text.startsWith(QStringLiteral("\r\n  Reference="))) << text.toStdString();
    EXPECT_TRUE(text.endsWith(QStringLiteral("  SamplesCount=-1\r\n"))) << text.toStdString();
    EXPECT_FALSE(text.contains(QStringLiteral("ZeroMeasurement")));
    EXPECT_FALSE(text.contains(QStringLiteral("ShortMeasurement")));
    EXPECT_FALSE(text.contains(QStringLiteral("OffsetCompensation")));
}

TEST(Measurement, LogTextWritesEachValueInExponentAndFixedFormAndTheSetOptionalLines)
{
    TMeasurement record;
    record.WithReference(1.5).WithMeasurement(1.25, 0.5, 10).WithOffsetCompensationUncertainty(2e-6);
    // %e: 15 significant digits and a three-digit exponent; %f: two decimals.
    const QString expected = QStringLiteral(
        "\r\n  Reference=1.50000000000000E+000 (1.50) \r\n"
        "  Measured=1.25000000000000E+000 (1.25)\r\n"
        "  StandardDeviation=5.00000000000000E-001 (0.50)\r\n"
        "  SamplesCount=10\r\n"
        "  OffsetCompensationUncertainty=2.00000000000000E-006\r\n");
    EXPECT_EQ(record.GetLogEntryString(), expected);
}

// A record whose setters are overridden sees WithMeasurement go through the virtual slots.
class TCountingMeasurement : public TMeasurement {
public:
    int Calls = 0;
    TMeasurement& WithMeasured(double AValue) override
    {
        ++Calls;
        return TMeasurement::WithMeasured(AValue * 2);
    }
    TMeasurement& WithSamplesCount(std::int32_t AValue) override
    {
        ++Calls;
        return TMeasurement::WithSamplesCount(AValue + 1);
    }
};

TEST(Measurement, WithMeasurementCallsTheVirtualSetters)
{
    TCountingMeasurement record;
    TMeasurement& result = record.WithMeasurement(3.0, 0.1, 4);
    EXPECT_EQ(&result, &record);
    EXPECT_EQ(record.Calls, 2);
    EXPECT_EQ(record.Measured(), 6.0);
    EXPECT_EQ(record.StandardDeviation(), 0.1);
    EXPECT_EQ(record.SamplesCount(), 5);
}

TEST(HPFilterDecayMeasurement, ClearResetsBothLevelsAndTheLogAppendsTheSetFieldsInOrder)
{
    THPFilterDecayMeasurement record(2.0);
    record.WithReferenceStart(1.0).WithNoiseFloor(0.25).WithTimeAccuracy(1e-3);
    record.WithStandardDeviationOfZeroMeasurement(3e-6);
    const QString text = record.GetLogEntryString();
    const qsizetype zero = text.indexOf(QStringLiteral("  StandardDeviationOfZeroMeasurement=3.00000000000000E-006\r\n"));
    const qsizetype start = text.indexOf(QStringLiteral("  ReferenceStart=1.00000000000000E+000\r\n"));
    const qsizetype noise = text.indexOf(QStringLiteral("  NoiseFloor=2.50000000000000E-001\r\n"));
    const qsizetype time = text.indexOf(QStringLiteral("  TimeAccuracy=1.00000000000000E-003\r\n"));
    EXPECT_TRUE(zero > 0 && zero < start && start < noise && noise < time) << text.toStdString();
    EXPECT_FALSE(text.contains(QStringLiteral("ReferenceStop")));
    EXPECT_FALSE(text.contains(QStringLiteral("MeasureTime")));

    TMeasurement& base = record;
    base.Clear();
    EXPECT_TRUE(std::isnan(record.Reference()));
    EXPECT_TRUE(std::isnan(record.ReferenceStart()));
    EXPECT_TRUE(std::isnan(record.NoiseFloor()));
    EXPECT_TRUE(std::isnan(record.StandardDeviationOfZeroMeasurement()));
    EXPECT_FALSE(record.GetLogEntryString().contains(QStringLiteral("ReferenceStart")));
}

TEST(TolerantCompare, UsesTheScaledEpsilonWithItsFloor)
{
    EXPECT_TRUE(NumSameValue(1e6, 1e6 + 1e-7));    // 1e-6 allowed at this size
    EXPECT_FALSE(NumSameValue(1e6, 1e6 + 1e-5));
    EXPECT_TRUE(NumSameValue(0.0, 1e-12));          // the floor
    EXPECT_FALSE(NumSameValue(0.0, 2e-12));
    EXPECT_TRUE(NumIsZero(-1e-12));
    EXPECT_FALSE(NumIsZero(1.1e-12));
    EXPECT_EQ(NumCompareValue(1.0, 1.0 + 1e-13), 0);
    EXPECT_EQ(NumCompareValue(1.0, 2.0), -1);
    EXPECT_EQ(NumCompareValue(2.0, 1.0), 1);
}

TEST(PercentOfTolerance, FromMinMaxFollowsItsAlgorithm)
{
    struct Case { double measured, min, max, expected; };
    const Case cases[] = {
        {5.5, 4, 6, 50},     // half a half width off the mid point
        {5, 4, 6, 0},        // the mid point itself
        {4.5, 4, 6, 50},     // the sign of the deviation is not kept
        {6, 4, 6, 100},      // on the limit
        {7, 4, 6, 200},      // beyond the limit, still computed
        {5, 5, 5, 0},        // same-value test before the zero half-width test
        {7, 5, 5, 100},      // zero half width
        {5 + 1000.5, 4, 6, 100}, // more than a thousand half widths: exactly 100
        {5 + 999, 4, 6, 99900},
    };
    for (const Case& c : cases)
        EXPECT_DOUBLE_EQ(P::PercOfErrorFromMinMax(c.measured, c.min, c.max), c.expected)
            << c.measured << " in [" << c.min << ", " << c.max << "]";
    EXPECT_EQ(P::PercOfErrorFromMinMax(std::nan(""), 4, 6), 100);
    EXPECT_EQ(P::PercOfErrorFromMinMax(Inf, 4, 6), 100);
    EXPECT_EQ(P::PercOfErrorFromMinMax(-Inf, 4, 6), 100);
}

TEST(PercentOfTolerance, FromAbsRelBuildsTheLimitsFromTheTolerance)
{
    // 10 +- (|10 * 1 %| + 0.1) = 10 +- 0.2.
    EXPECT_DOUBLE_EQ(P::CalcMaxTolerance(10, 0.1, 1), 0.2);
    EXPECT_DOUBLE_EQ(P::CalcMaxTolerance(-10, 0.1, 1), 0.2);
    EXPECT_NEAR(P::PercOfErrorFromAbsRel(10.1, 10, 0.1, 1), 50, 1e-9);
    EXPECT_NEAR(P::PercOfErrorFromAbsRel(9.8, 10, 0.1, 1), 100, 1e-9);
    // A negative absolute tolerance that makes the tolerance negative.
    EXPECT_EQ(P::PercOfErrorFromAbsRel(10, 10, -0.5, 1), 100);

    // Narrowed by the uncertainty: 0.2 - 0.1 = 0.1.
    EXPECT_DOUBLE_EQ(P::CalcMaxTolerance(10, 0.1, 1, 0.1), 0.1);
    EXPECT_NEAR(P::PercOfErrorFromAbsRel(10.05, 10, 0.1, 1, 0.1), 50, 1e-9);
    // An uncertainty larger than the tolerance swaps the limits (t = -0.2): the absolute half
    // width is used, no 100 for the sign.
    EXPECT_NEAR(P::PercOfErrorFromAbsRel(10.1, 10, 0.1, 1, 0.4), 50, 1e-9);
}

TEST(PercentOfTolerance, FromTypicalIsOneSided)
{
    EXPECT_EQ(P::PercOfErrorFromTypical(12, 10, 4), 0);  // above typical
    EXPECT_EQ(P::PercOfErrorFromTypical(10, 10, 4), 0);  // reaches it
    EXPECT_EQ(P::PercOfErrorFromTypical(10 - 1e-13, 10, 4), 0); // within the tolerant test
    EXPECT_DOUBLE_EQ(P::PercOfErrorFromTypical(8, 10, 4), 50);
    EXPECT_EQ(P::PercOfErrorFromTypical(8, 10, 0), 100);
    EXPECT_EQ(P::PercOfErrorFromTypical(std::nan(""), 10, 4), 100);
}

TEST(PercentOfTolerance, FromTypicalIndBComparesAmplitudeRatios)
{
    EXPECT_DOUBLE_EQ(P::PercOfErrorFromTypicalIndB(-1, 0, 1), 100);
    EXPECT_EQ(P::PercOfErrorFromTypicalIndB(0, 0, 1), 0);
    // -0.5 dB of an allowed 1 dB: (10^-0.025 - 1) / (10^-0.05 - 1) = 0.5144...
    EXPECT_NEAR(P::PercOfErrorFromTypicalIndB(-0.5, 0, 1), 51.4387, 1e-3);
    // +1 dB is further off than -1 dB in amplitude.
    EXPECT_NEAR(P::PercOfErrorFromTypicalIndB(1, 0, 1), 112.2018, 1e-3);
    EXPECT_EQ(P::PercOfErrorFromTypicalIndB(-1, 0, 0), 100);
    EXPECT_TRUE(std::isnan(P::PercOfErrorFromTypicalIndB(std::nan(""), 0, 1)));
}

} // namespace
} // namespace velmora::instruments
