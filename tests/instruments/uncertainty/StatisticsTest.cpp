// The special functions against independent values: the C library and Python's math and statistics
// modules for the error and gamma functions and the normal distribution, closed forms of the t and
// beta distributions, the coverage factors of the GUM's table of Student-t values, and tables of
// mpmath values (StatisticsReferenceValues.inc) over the ranges the uncertainty budgets use.
#include "instruments/uncertainty/StatisticsUnit.h"

#include "instruments/InstrumentTestHelpers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <iomanip>
#include <limits>
#include <numbers>

namespace velmora::instruments {
namespace {

using Stat = TStatisticsFunctions;

double RelativeError(double AActual, double AExpected)
{
    return std::fabs(AActual - AExpected) / std::max(std::fabs(AExpected), 1e-300);
}

enum class StatisticsCall {
    LnGamma, Gamma, LnBeta, Beta, BetaInc, BetaCDF, BetaPDF, BetaIncInv, BetaInv,
    Erf, Erfc, ErfInv, ErfcInv, NormPDF, NormCDF, NormInv, TPDF, TCDF, TInv
};

// One call with up to three arguments, in the order of the function's parameters.
struct StatisticsReferenceCase {
    StatisticsCall call;
    double a;
    double b;
    double c;
    double expected;
};

#include "instruments/uncertainty/StatisticsReferenceValues.inc"

double CallStatistics(const StatisticsReferenceCase& ACase)
{
    const double a = ACase.a, b = ACase.b, c = ACase.c;
    switch (ACase.call) {
    case StatisticsCall::LnGamma: return Stat::LnGamma(a);
    case StatisticsCall::Gamma: return Stat::Gamma(a);
    case StatisticsCall::LnBeta: return Stat::LnBeta(a, b);
    case StatisticsCall::Beta: return Stat::Beta(a, b);
    case StatisticsCall::BetaInc: return Stat::BetaInc(a, b, c);
    case StatisticsCall::BetaCDF: return Stat::BetaCDF(a, b, c);
    case StatisticsCall::BetaPDF: return Stat::BetaPDF(a, b, c);
    case StatisticsCall::BetaIncInv: return Stat::BetaIncInv(a, b, c);
    case StatisticsCall::BetaInv: return Stat::BetaInv(a, b, c);
    case StatisticsCall::Erf: return Stat::Erf(a);
    case StatisticsCall::Erfc: return Stat::Erfc(a);
    case StatisticsCall::ErfInv: return Stat::ErfInv(a);
    case StatisticsCall::ErfcInv: return Stat::ErfcInv(a);
    case StatisticsCall::NormPDF: return Stat::NormPDF(a, b, c);
    case StatisticsCall::NormCDF: return Stat::NormCDF(a, b, c);
    case StatisticsCall::NormInv: return Stat::NormInv(a, b, c);
    case StatisticsCall::TPDF: return Stat::TPDF(a, b);
    case StatisticsCall::TCDF: return Stat::TCDF(a, b);
    case StatisticsCall::TInv: return Stat::TInv(a, b);
    }
    return std::nan("");
}

constexpr const char* StatisticsCallNames[] = {
    "LnGamma", "Gamma", "LnBeta", "Beta", "BetaInc", "BetaCDF", "BetaPDF", "BetaIncInv", "BetaInv",
    "Erf", "Erfc", "ErfInv", "ErfcInv", "NormPDF", "NormCDF", "NormInv", "TPDF", "TCDF", "TInv"};

// Within ATolerance relative (absolute where the reference is 0); infinities must match exactly.
::testing::AssertionResult MatchesReference(double AActual, double AExpected, double ATolerance)
{
    const bool ok = std::isinf(AExpected)
                        ? AActual == AExpected
                        : std::fabs(AActual - AExpected) <= ATolerance * std::max(std::fabs(AExpected), 1e-300) ||
                              (AExpected == 0.0 && std::fabs(AActual) <= ATolerance);
    if (ok)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << std::setprecision(17) << AActual << " against " << AExpected
                                         << " (relative " << RelativeError(AActual, AExpected) << ")";
}

template <std::size_t N>
void ExpectMatchesReferences(const StatisticsReferenceCase (&ACases)[N], double ATolerance)
{
    for (const StatisticsReferenceCase& c : ACases) {
        EXPECT_TRUE(MatchesReference(CallStatistics(c), c.expected, ATolerance))
            << StatisticsCallNames[static_cast<int>(c.call)] << "(" << std::setprecision(17) << c.a << ", " << c.b
            << ", " << c.c << ")";
    }
}

TEST(StatisticsErrorFunctions, ErfcMatchesIndependentValuesOnBothBranches)
{
    // Python math.erfc; 2.49 and 2.5 sit on either side of the series / continued-fraction switch.
    struct Case { double x; double erfc; };
    const Case cases[] = {{0.1, 0.8875370839817152},    {0.5, 0.4795001221869535},
                          {1.0, 0.15729920705028513},   {2.0, 0.004677734981047265},
                          {2.49, 0.000429287867733913}, {2.5, 0.0004069520174449589},
                          {3.0, 2.2090496998585438e-05}, {5.0, 1.5374597944280351e-12},
                          {10.0, 2.088487583762545e-45}, {-1.5, 1.9661051464753108}};
    for (const Case& c : cases) {
        EXPECT_LT(RelativeError(Stat::Erfc(c.x), c.erfc), 1e-11) << c.x;
        EXPECT_NEAR(Stat::Erf(c.x), std::erf(c.x), 1e-14) << c.x;
    }
    EXPECT_EQ(Stat::Erfc(27.0), 0.0);
    EXPECT_EQ(Stat::Erfc(-27.0), 2.0);
    EXPECT_EQ(Stat::Erfc(0.0), 1.0);
    EXPECT_TRUE(std::isnan(Stat::Erfc(std::nan(""))));
}

TEST(StatisticsErrorFunctions, InversesUndoTheFunctionsAndKeepTheirEnds)
{
    for (double y : {-0.999, -0.5, 0.01, 0.3, 0.9, 0.999999}) {
        EXPECT_NEAR(std::erf(Stat::ErfInv(y)), y, 1e-13) << y;
    }
    for (double y : {1e-10, 0.001, 0.5, 1.3, 1.999}) {
        EXPECT_LT(RelativeError(std::erfc(Stat::ErfcInv(y)), y), 1e-10) << y;
    }
    EXPECT_EQ(Stat::ErfInv(1.0), Inf);
    EXPECT_EQ(Stat::ErfInv(-1.0), -Inf);
    EXPECT_EQ(Stat::ErfInv(0.0), 0.0);
    EXPECT_TRUE(std::isnan(Stat::ErfInv(1.5)));
    EXPECT_EQ(Stat::ErfcInv(0.0), Inf);
    EXPECT_EQ(Stat::ErfcInv(2.0), -Inf);
    EXPECT_EQ(Stat::ErfcInv(1.0), 0.0);
    EXPECT_TRUE(std::isnan(Stat::ErfcInv(-0.1)));
}

TEST(StatisticsGamma, LnGammaAndGammaMatchTheCLibrary)
{
    // Python math.lgamma gives the same values as std::lgamma here; 0.1 takes the reflection.
    for (double x : {0.1, 0.5, 1.0, 3.5, 10.0, 100.0}) {
        EXPECT_NEAR(Stat::LnGamma(x), std::lgamma(x), 1e-12 * std::max(1.0, std::fabs(std::lgamma(x)))) << x;
    }
    for (double x : {0.25, 1.5, 5.0, 7.3}) {
        EXPECT_LT(RelativeError(Stat::Gamma(x), std::tgamma(x)), 1e-13) << x;
    }
    EXPECT_NEAR(Stat::Gamma(5.0), 24.0, 1e-11);
    EXPECT_EQ(Stat::LnGamma(0.0), Inf);
    EXPECT_EQ(Stat::Gamma(-1.0), Inf);
    EXPECT_LT(RelativeError(Stat::Beta(2.0, 3.0), 1.0 / 12.0), 1e-13);
    EXPECT_TRUE(std::isnan(Stat::LnBeta(0.0, 0.0)));
    EXPECT_TRUE(std::isnan(Stat::LnBeta(std::nan(""), 1.0)));
}

TEST(StatisticsBeta, IncompleteBetaMatchesClosedFormsAndItsInverse)
{
    // I_x(a, 1) = x^a and I_x(1, b) = 1 - (1 - x)^b.
    for (double x : {0.05, 0.3, 0.7, 0.95}) {
        EXPECT_NEAR(Stat::BetaInc(x, 2.5, 1.0), std::pow(x, 2.5), 1e-13) << x;
        EXPECT_NEAR(Stat::BetaInc(x, 1.0, 4.0), 1.0 - std::pow(1.0 - x, 4.0), 1e-13) << x;
        EXPECT_NEAR(Stat::BetaIncInv(Stat::BetaInc(x, 3.0, 0.5), 3.0, 0.5), x, 1e-10) << x;
    }
    EXPECT_TRUE(std::isnan(Stat::BetaInc(0.0, 2.0, 2.0)));
    EXPECT_TRUE(std::isnan(Stat::BetaInc(1.0, 2.0, 2.0)));
    EXPECT_EQ(Stat::BetaCDF(0.0, 2.0, 2.0), 0.0);
    EXPECT_EQ(Stat::BetaCDF(1.0, 2.0, 2.0), 1.0);
    EXPECT_EQ(Stat::BetaPDF(0.0, 0.5, 2.0), Inf);
    EXPECT_EQ(Stat::BetaPDF(0.0, 1.0, 2.0), 2.0);
    EXPECT_EQ(Stat::BetaPDF(1.0, 2.0, 1.0), 2.0);
    EXPECT_TRUE(std::isnan(Stat::BetaInv(0.5, -1.0, 2.0)));
    EXPECT_EQ(Stat::BetaInv(0.0, 2.0, 2.0), 0.0);
    EXPECT_EQ(Stat::BetaInv(1.0, 2.0, 2.0), 1.0);
}

TEST(StatisticsNormal, DistributionAndQuantileMatchPythonStatistics)
{
    struct Case { double x; double cdf; };
    const Case cases[] = {{-3.0, 0.0013498980316301035}, {-1.0, 0.15865525393145707}, {0.0, 0.5},
                          {1.0, 0.8413447460685429},     {2.0, 0.9772498680518208},
                          {2.5, 0.9937903346742238}};
    for (const Case& c : cases)
        EXPECT_NEAR(Stat::NormCDF(c.x, 0.0, 1.0), c.cdf, 1e-14) << c.x;
    EXPECT_NEAR(2.0 * Stat::NormCDF(2.0, 0.0, 1.0) - 1.0, 0.9545, 5e-5);
    EXPECT_NEAR(Stat::NormCDF(12.0, 10.0, 1.0), 0.9772498680518208, 1e-14);

    struct Quantile { double y; double x; };
    const Quantile quantiles[] = {{0.001, -3.090232306167813}, {0.025, -1.9599639845400538},
                                  {0.3, -0.5244005127080407},  {0.9, 1.2815515655446008}};
    for (const Quantile& q : quantiles)
        EXPECT_NEAR(Stat::NormInv(q.y, 0.0, 1.0), q.x, 1e-9) << q.y;
    EXPECT_NEAR(Stat::NormInv(0.9, 5.0, 2.0), 5.0 + 2.0 * 1.2815515655446008, 1e-9);
    EXPECT_NEAR(Stat::NormPDF(0.0, 0.0, 1.0), 0.3989422804014327, 1e-15);

    EXPECT_EQ(Stat::NormCDF(1.0, 1.0, 0.0), 1.0);
    EXPECT_EQ(Stat::NormCDF(0.9, 1.0, 0.0), 0.0);
    EXPECT_EQ(Stat::NormPDF(1.0, 1.0, 0.0), Inf);
    EXPECT_EQ(Stat::NormInv(0.3, 4.0, 0.0), 4.0);
    EXPECT_EQ(Stat::NormInv(0.0, 0.0, 1.0), -Inf);
    EXPECT_EQ(Stat::NormInv(1.0, 0.0, 1.0), Inf);
    EXPECT_TRUE(std::isnan(Stat::NormCDF(0.0, 0.0, -1.0)));
}

TEST(StatisticsStudentT, DistributionMatchesClosedForms)
{
    // One degree of freedom: Cauchy, 1/2 + atan(x)/pi. Two: 1/2 + x / (2 sqrt(2 + x^2)).
    for (double x : {-4.0, -0.5, 0.3, 2.0, 25.0}) {
        EXPECT_NEAR(Stat::TCDF(x, 1.0), 0.5 + std::atan(x) / std::numbers::pi, 1e-12) << x;
        EXPECT_NEAR(Stat::TCDF(x, 2.0), 0.5 + x / (2.0 * std::sqrt(2.0 + x * x)), 1e-12) << x;
        EXPECT_NEAR(Stat::TPDF(x, 1.0), 1.0 / (std::numbers::pi * (1.0 + x * x)), 1e-13) << x;
    }
    for (double nu : {1.0, 4.5, 30.0})
        EXPECT_EQ(Stat::TCDF(0.0, nu), 0.5) << nu;
    EXPECT_EQ(Stat::TCDF(Inf, 3.0), 1.0);
    EXPECT_EQ(Stat::TCDF(-Inf, 3.0), 0.0);
    EXPECT_TRUE(std::isnan(Stat::TCDF(1.0, 0.0)));
}

TEST(StatisticsStudentT, CoverageFactorsMatchTheGumTable)
{
    // t-values for a coverage probability p (two-sided), so the quantile is at (1 + p) / 2. The
    // 95.45 % and 99 % rows are the GUM's table of Student-t values (two decimals); the 95 % row
    // are the usual five-decimal table values.
    struct Case { double p; double nu; double t; double tolerance; };
    const Case cases[] = {
        {0.9545, 1, 13.97, 0.005}, {0.9545, 2, 4.53, 0.005},  {0.9545, 5, 2.65, 0.005},
        {0.9545, 9, 2.32, 0.005},  {0.9545, 20, 2.13, 0.005}, {0.9545, 50, 2.05, 0.005},
        {0.99, 1, 63.66, 0.005},   {0.99, 10, 3.17, 0.005},   {0.6827, 10, 1.05, 0.005},
        {0.95, 1, 12.70620, 5e-5}, {0.95, 5, 2.57058, 5e-6},  {0.95, 30, 2.04227, 5e-6},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(Stat::TInv((1.0 + c.p) / 2.0, c.nu), c.t, c.tolerance) << c.p << " " << c.nu;
    // Symmetric below the median.
    EXPECT_NEAR(Stat::TInv(0.025, 5.0), -2.57058, 5e-6);
}

TEST(StatisticsStudentT, QuantileBranchesAndEnds)
{
    // From 10000 degrees of freedom on, the normal quantile: 0.97724986805182 gives 2.0.
    EXPECT_NEAR(Stat::TInv(0.97724986805182, 10000.0), 2.0, 1e-9);
    EXPECT_NEAR(Stat::TInv(0.97724986805182, Inf), 2.0, 1e-9);
    // 9999 still takes the t branch, which lies slightly above the normal value.
    const double t9999 = Stat::TInv(0.97724986805182, 9999.0);
    EXPECT_GT(t9999, 2.0 + 1e-5);
    EXPECT_LT(t9999, 2.001);
    for (double nu : {0.0, 1.0, 7.0, 20000.0})
        EXPECT_EQ(Stat::TInv(0.5, nu), 0.0) << nu;
    EXPECT_TRUE(std::isnan(Stat::TInv(0.3, 0.0)));
    EXPECT_TRUE(std::isnan(Stat::TInv(0.3, -1.0)));
    EXPECT_TRUE(std::isnan(Stat::TInv(1.2, 5.0)));
    EXPECT_EQ(Stat::TInv(0.0, 5.0), -Inf);
    EXPECT_EQ(Stat::TInv(1.0, 5.0), Inf);
}

TEST(StatisticsBudgetValues, StudentQuantilesAtTheBudgetLevelMatchMpmath)
{
    // The probability as the ISO 17025 budget computes it.
    EXPECT_NEAR(((2.0 * Stat::NormCDF(2.0, 0.0, 1.0) - 1.0) * 100.0 / 100.0 + 1.0) / 2.0, StatisticsBudgetProbability,
                2e-16);
    for (int nu = 1; nu <= 1000; ++nu) {
        EXPECT_TRUE(MatchesReference(Stat::TInv(StatisticsBudgetProbability, nu),
                                     StatisticsBudgetTQuantiles[nu - 1], 1e-12))
            << nu;
    }
}

TEST(StatisticsBudgetValues, EveryFunctionMatchesMpmathOverTheBudgetRanges)
{
    ExpectMatchesReferences(StatisticsBudgetCases, 1e-12);
}

TEST(StatisticsGamma, GammaStaysFiniteUpToTheEndOfTheDoubleRange)
{
    // The Lanczos approximation itself is 1e-13 off up here.
    ExpectMatchesReferences(StatisticsLargeGammaCases, 1e-12);
    for (double x : {171.7, 172.5, 1000.0, 1e300})
        EXPECT_EQ(Stat::Gamma(x), Inf) << x;
}

TEST(StatisticsBeta, IncompleteBetaMatchesMpmathForSmallAndLargeShapes)
{
    for (const StatisticsBetaCase& c : StatisticsBetaIncCases) {
        EXPECT_TRUE(MatchesReference(Stat::BetaInc(c.x, c.a, c.b), c.expected, c.tolerance))
            << std::setprecision(17) << c.x << " " << c.a << " " << c.b;
    }
}

TEST(StatisticsStudentT, InfiniteDegreesOfFreedomGiveTheNormalDistribution)
{
    ExpectMatchesReferences(StatisticsInfiniteNuCases, 1e-13);
    EXPECT_EQ(Stat::TCDF(Inf, Inf), 1.0);
    EXPECT_EQ(Stat::TPDF(-Inf, Inf), 0.0);
}

TEST(StatisticsErrorFunctions, ErfAndErfInvKeepTheirSlopeAtSmallArguments)
{
    ExpectMatchesReferences(StatisticsSmallErfCases, 1e-15);
    EXPECT_EQ(Stat::Erf(0.0), 0.0);
}

TEST(StatisticsStudentT, QuantileNextToTheMedianIsSmallWithTheSideOfY)
{
    ExpectMatchesReferences(StatisticsNearMedianCases, 1e-13);
    for (const StatisticsReferenceCase& c : StatisticsNearMedianCases)
        EXPECT_EQ(std::signbit(Stat::TInv(c.a, c.b)), c.a < 0.5) << c.a << " " << c.b;
}

} // namespace
} // namespace velmora::instruments
