// Special functions and distributions for the uncertainty budgets. Every loop is bounded by its
// round limit or ends on convergence of a series that always converges for the arguments it gets.
#include "instruments/uncertainty/StatisticsUnit.h"

#include "instruments/InstrumentHelpers.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numbers>

namespace velmora::instruments {

namespace {

constexpr double Inf = std::numeric_limits<double>::infinity();
constexpr double Pi = std::numbers::pi;
constexpr double TwoOverSqrtPi = std::numbers::inv_sqrtpi * 2.0;

// Lanczos approximation, g = 7.
constexpr std::array<double, 9> LanczosCoefficients = {
    0.99999999999980993,  676.5203681218851,     -1259.1392167224028,
    771.32342877765313,   -176.61502916214059,   12.507343278686905,
    -0.13857109526572012, 9.9843695780195716e-6, 1.5056327351493116e-7};
// Constant of the closed-form first estimate of the inverse error function.
constexpr double ErfInvEstimateA = 0.147;
constexpr double Tiny = 1e-30;
// Upper round limit of the continued fraction, reached at shapes of 1e10.
constexpr double StatisticsMaxBetaRounds = 1e6;
// From this larger shape on, the prefactor of the incomplete beta function is taken from deviances
// (below it the direct sum of logarithms is as accurate and the values stay as they were).
constexpr double StatisticsLargeBetaShape = 10.0;

double LanczosSum(double z)
{
    double sum = LanczosCoefficients[0];
    for (int i = 1; i < 9; ++i)
        sum += LanczosCoefficients[static_cast<std::size_t>(i)] / (z + i);
    return sum;
}

double NotTiny(double AValue)
{
    return std::fabs(AValue) < Tiny ? Tiny : AValue;
}

// Continued fraction of the incomplete beta function, modified Lentz method. Near the switch point
// between the two branches the rounds it needs grow with the larger shape (about 50 at 5000, 112 at
// 1e4, 523 at 1e6, 1106 at 1e7), so the limit is 99 or ten times the shape's square root.
double BetaContinuedFraction(double x, double a, double b)
{
    const double qab = a + b;
    const double qap = a + 1.0;
    const double qam = a - 1.0;
    const int rounds =
        static_cast<int>(std::clamp(10.0 * std::sqrt(std::max(a, b)), 99.0, StatisticsMaxBetaRounds));
    double c = 1.0;
    double d = 1.0 / NotTiny(1.0 - qab * x / qap);
    double h = d;
    for (int m = 1; m <= rounds; ++m) {
        const double m2 = 2.0 * m;
        double aa = m * (b - m) * x / ((qam + m2) * (a + m2));
        d = 1.0 / NotTiny(1.0 + aa * d);
        c = NotTiny(1.0 + aa / c);
        h *= d * c;
        aa = -(a + m) * (qab + m) * x / ((a + m2) * (qap + m2));
        d = 1.0 / NotTiny(1.0 + aa * d);
        c = NotTiny(1.0 + aa / c);
        const double del = d * c;
        h *= del;
        if (std::fabs(del - 1.0) < 1e-14)
            break;
    }
    return h;
}

// Stirling's error ln Γ(z) − ((z − 1/2)·ln z − z + ln √(2π)); from 10 on by its asymptotic series,
// whose first omitted term is below 2e-18 there.
double StatisticsStirlingError(double z)
{
    if (z < 10.0)
        return TStatisticsFunctions::LnGamma(z) - (z - 0.5) * std::log(z) + z - std::log(std::sqrt(2.0 * Pi));
    const double r = 1.0 / (z * z);
    return (1.0 / 12.0 -
            r * (1.0 / 360.0 -
                 r * (1.0 / 1260.0 -
                      r * (1.0 / 1680.0 -
                           r * (1.0 / 1188.0 - r * (691.0 / 360360.0 - r * (1.0 / 156.0 - r * 3617.0 / 122400.0))))))) /
           z;
}

// The deviance k·ln(k/m) + m − k, by its series in v = (k − m)/(k + m) when k and m are close, where
// the closed form would cancel; v² < 0.01 there, so each round gains two digits.
double StatisticsDeviance(double k, double m)
{
    if (std::fabs(k - m) < 0.1 * (k + m)) {
        double v = (k - m) / (k + m);
        double s = (k - m) * v;
        double ej = 2.0 * k * v;
        v *= v;
        for (int j = 1; j < 40; ++j) {
            ej *= v;
            const double next = s + ej / (2 * j + 1);
            if (next == s)
                break;
            s = next;
        }
        return s;
    }
    return k * std::log(k / m) + m - k;
}

// ln(x^a·(1 − x)^b / B(a, b)) for large shapes. With Stirling's formula for the three gamma functions
// the large terms cancel analytically and leave two deviances, which stay accurate even where a·ln x
// and ln B(a, b) are huge and nearly opposite (their direct sum loses about a·1e-16).
double StatisticsLogBetaFront(double x, double a, double b)
{
    const double n = a + b;
    return -StatisticsDeviance(a, n * x) - StatisticsDeviance(b, n * (1.0 - x)) +
           0.5 * (std::log(a) + std::log(b) - std::log(n)) - std::log(std::sqrt(2.0 * Pi)) +
           StatisticsStirlingError(n) - StatisticsStirlingError(a) - StatisticsStirlingError(b);
}

// The power series of erf, shared by Erf and Erfc below 2.5. The terms shrink below the sum's last
// digit long before the counter could overflow (a few dozen rounds at x = 2.5).
double StatisticsErfSeries(double x)
{
    double s = x;
    double term = x;
    for (std::int32_t n = 1;; ++n) {
        term = -term * x * x / n;
        const double next = s + term / (2.0 * n + 1.0);
        if (next == s)
            break;
        s = next;
    }
    return s;
}

bool BetaShapeInvalid(double a, double b)
{
    // Also true for NaN shapes, which must not pass the "> 0" tests below.
    return !(a > 0.0) || !(b > 0.0);
}

// Three Newton steps shared by both inverse error functions.
double ErfInvEstimate(double L)
{
    const double e = 2.0 / (Pi * ErfInvEstimateA) + L / 2.0;
    return std::sqrt(std::sqrt(e * e - L / ErfInvEstimateA) - e);
}

} // namespace

double TStatisticsFunctions::LnGamma(double x)
{
    if (x <= 0.0)
        return Inf;
    if (x < 0.5)
        return std::log(Pi) - std::log(std::sin(Pi * x)) - LnGamma(1.0 - x);
    const double z = x - 1.0;
    const double t = z + 7.5;
    return std::log(std::sqrt(2.0 * Pi)) + (z + 0.5) * std::log(t) - t + std::log(LanczosSum(z));
}

double TStatisticsFunctions::Gamma(double x)
{
    if (x <= 0.0)
        return Inf;
    if (x < 0.5)
        return Pi / (std::sin(Pi * x) * Gamma(1.0 - x));
    // Γ(x) leaves the double range just above 171.62 (the product below turns +Inf by itself up to
    // 172; further out e^(-t) underflows and would make it 0·Inf).
    if (x > 172.0)
        return Inf;
    const double z = x - 1.0;
    const double t = z + 7.5;
    if (x <= 140.0)
        return std::sqrt(2.0 * Pi) * std::pow(t, z + 0.5) * std::exp(-t) * LanczosSum(z);
    // t^(z + 0.5) alone overflows from x = 142.2 on; its two square-root halves around e^(-t) do not.
    const double half = std::pow(t, (z + 0.5) / 2.0);
    return std::sqrt(2.0 * Pi) * half * (std::exp(-t) * half) * LanczosSum(z);
}

double TStatisticsFunctions::LnBeta(double a, double b)
{
    if (std::isnan(a) || std::isnan(b))
        return NaN;
    if (std::fabs(a) <= 1e-12 && std::fabs(b) <= 1e-12)
        return NaN;
    const double la = LnGamma(a);
    if (std::isinf(la))
        return la;
    const double lb = LnGamma(b);
    if (std::isinf(lb))
        return lb;
    const double lab = LnGamma(a + b);
    if (std::isinf(lab))
        return lab;
    return la + lb - lab;
}

double TStatisticsFunctions::Beta(double a, double b)
{
    const double l = LnBeta(a, b);
    if (std::isinf(l) || std::isnan(l))
        return l;
    return std::exp(l);
}

double TStatisticsFunctions::BetaInc(double x, double a, double b)
{
    if (BetaShapeInvalid(a, b) || std::isnan(x) || x <= 0.0 || x >= 1.0)
        return NaN;
    const double front = std::max(a, b) < StatisticsLargeBetaShape
                             ? std::exp(a * std::log(x) + b * std::log(1.0 - x) - LnBeta(a, b))
                             : std::exp(StatisticsLogBetaFront(x, a, b));
    if (x < (a + 1.0) / (a + b + 2.0))
        return front * BetaContinuedFraction(x, a, b) / a;
    return 1.0 - front * BetaContinuedFraction(1.0 - x, b, a) / b;
}

double TStatisticsFunctions::BetaCDF(double x, double a, double b)
{
    if (std::isnan(x))
        return NaN;
    if (x <= 0.0)
        return 0.0;
    if (x >= 1.0)
        return 1.0;
    return BetaInc(x, a, b);
}

double TStatisticsFunctions::BetaPDF(double x, double a, double b)
{
    if (BetaShapeInvalid(a, b) || std::isnan(x))
        return NaN;
    if (x < 0.0 || x > 1.0)
        return 0.0;
    if (x == 0.0) {
        if (a < 1.0)
            return Inf;
        return a == 1.0 ? b : 0.0;
    }
    if (x == 1.0) {
        if (b < 1.0)
            return Inf;
        return b == 1.0 ? a : 0.0;
    }
    return std::exp((a - 1.0) * std::log(x) + (b - 1.0) * std::log(1.0 - x) - LnBeta(a, b));
}

double TStatisticsFunctions::BetaIncInv(double y, double a, double b)
{
    if (BetaShapeInvalid(a, b) || std::isnan(y) || y < 0.0 || y > 1.0)
        return NaN;
    if (y == 0.0)
        return 0.0;
    if (y == 1.0)
        return 1.0;
    double x = std::clamp(a / (a + b), 1e-15, 0.999999999999999);
    double f = BetaCDF(x, a, b) - y;
    for (int round = 0; round < 200; ++round) {
        double p = BetaPDF(x, a, b);
        if (p == 0.0)
            p = Tiny;
        const double step = f / p;
        double next = std::clamp(x - step, x / 10.0, 1.0 - (1.0 - x) / 10.0);
        if (next * 1e-15 >= std::fabs(step))
            return next;
        double nextF = BetaCDF(next, a, b) - y;
        for (int halving = 0; halving < 25 && std::fabs(nextF) > std::fabs(f); ++halving) {
            next = (x + next) / 2.0;
            nextF = BetaCDF(next, a, b) - y;
        }
        x = next;
        f = nextF;
    }
    return x;
}

double TStatisticsFunctions::BetaInv(double y, double a, double b)
{
    if (BetaShapeInvalid(a, b) || std::isnan(y) || y < 0.0 || y > 1.0)
        return NaN;
    if (y == 0.0)
        return 0.0;
    if (y == 1.0)
        return 1.0;
    return BetaIncInv(y, a, b);
}

double TStatisticsFunctions::Erfc(double x)
{
    if (std::isnan(x))
        return NaN;
    if (x < 0.0)
        return 2.0 - Erfc(-x);
    if (x == 0.0)
        return 1.0;
    if (x > 26.5)
        return 0.0;
    if (x < 2.5)
        return 1.0 - TwoOverSqrtPi * StatisticsErfSeries(x);
    double f = x;
    double C = f;
    double D = 0.0;
    for (int n = 1;; ++n) {
        const double a = n / 2.0;
        D = x + a * D;
        if (D == 0.0)
            D = Tiny;
        C = x + a / C;
        if (C == 0.0)
            C = Tiny;
        D = 1.0 / D;
        const double delta = C * D;
        f *= delta;
        if (std::fabs(delta - 1.0) < 1e-16)
            break;
    }
    return std::exp(-x * x) / (f * std::sqrt(Pi));
}

double TStatisticsFunctions::Erf(double x)
{
    // Below 2.5 the series value itself: 1 − Erfc(x) would lose the digits of small arguments (and
    // give 0 below 5.6e-17). For 0.48 <= x < 2.5 both forms give the same double.
    if (std::fabs(x) < 2.5)
        return TwoOverSqrtPi * StatisticsErfSeries(x);
    return 1.0 - Erfc(x);
}

double TStatisticsFunctions::ErfInv(double y)
{
    if (std::isnan(y) || y < -1.0 || y > 1.0)
        return NaN;
    if (y == -1.0)
        return -Inf;
    if (y == 1.0)
        return Inf;
    if (y == 0.0)
        return 0.0;
    double x = std::copysign(ErfInvEstimate(std::log(1.0 - y * y)), y);
    for (int i = 0; i < 3; ++i)
        x -= (Erf(x) - y) / (TwoOverSqrtPi * std::exp(-x * x));
    return x;
}

double TStatisticsFunctions::ErfcInv(double y)
{
    if (std::isnan(y) || y < 0.0 || y > 2.0)
        return NaN;
    if (y == 0.0)
        return Inf;
    if (y == 2.0)
        return -Inf;
    if (y == 1.0)
        return 0.0;
    const double folded = y > 1.0 ? 2.0 - y : y;
    double x = ErfInvEstimate(std::log(folded * (2.0 - folded)));
    for (int i = 0; i < 3; ++i)
        x -= (Erfc(x) - folded) / (-TwoOverSqrtPi * std::exp(-x * x));
    return y > 1.0 ? -x : x;
}

double TStatisticsFunctions::NormPDF(double x, double mu, double sigma)
{
    if (std::isnan(x) || std::isnan(mu) || std::isnan(sigma) || sigma < 0.0)
        return NaN;
    if (sigma == 0.0)
        return x == mu ? Inf : 0.0;
    if (std::isinf(x))
        return 0.0;
    const double z = (x - mu) / sigma;
    return std::exp(-z * z / 2.0) / (std::sqrt(2.0 * Pi) * sigma);
}

double TStatisticsFunctions::NormCDF(double x, double mu, double sigma)
{
    if (std::isnan(x) || std::isnan(mu) || std::isnan(sigma) || sigma < 0.0)
        return NaN;
    if (sigma == 0.0)
        return x >= mu ? 1.0 : 0.0;
    if (x == Inf)
        return 1.0;
    if (x == -Inf)
        return 0.0;
    return 0.5 * Erfc((mu - x) / (sigma * std::numbers::sqrt2));
}

double TStatisticsFunctions::NormInv(double y, double mu, double sigma)
{
    if (std::isnan(y) || std::isnan(mu) || std::isnan(sigma) || sigma < 0.0)
        return NaN;
    if (sigma == 0.0)
        return mu;
    if (y <= 0.0)
        return -Inf;
    if (y >= 1.0)
        return Inf;
    return mu - sigma * std::numbers::sqrt2 * ErfcInv(2.0 * y);
}

double TStatisticsFunctions::TPDF(double x, double ANu)
{
    if (std::isnan(x) || std::isnan(ANu) || ANu <= 0.0)
        return NaN;
    if (std::isinf(x))
        return 0.0;
    // Infinitely many degrees of freedom: the limit, the normal density.
    if (std::isinf(ANu))
        return NormPDF(x, 0.0, 1.0);
    return std::exp(LnGamma((ANu + 1.0) / 2.0) - LnGamma(ANu / 2.0)) /
           (std::sqrt(ANu * Pi) * std::pow(1.0 + x * x / ANu, (ANu + 1.0) / 2.0));
}

double TStatisticsFunctions::TCDF(double x, double ANu)
{
    if (std::isnan(x) || std::isnan(ANu) || ANu <= 0.0)
        return NaN;
    if (x == Inf)
        return 1.0;
    if (x == -Inf)
        return 0.0;
    if (std::isinf(ANu))
        return NormCDF(x, 0.0, 1.0);
    const double i = BetaCDF(ANu / (ANu + x * x), ANu / 2.0, 0.5);
    return x > 0.0 ? 1.0 - i / 2.0 : i / 2.0;
}

double TStatisticsFunctions::TInv(double y, double ANu)
{
    if (std::isnan(y) || y < 0.0 || y > 1.0 || std::isnan(ANu) || ANu < 0.0)
        return NaN;
    if (y == 0.0)
        return -Inf;
    if (y == 1.0)
        return Inf;
    if (y == 0.5)
        return 0.0;
    if (std::isinf(ANu) || ANu >= 10000.0)
        return NormInv(y, 0.0, 1.0);
    if (std::fabs(2.0 * y - 1.0) < 0.5) {
        // Near the median x = ν/(ν + t²) below rounds to 1 and loses t (it gave exactly 0 within
        // 1e-9 of 1/2); there w = t²/(ν + t²) is found instead, from I_w(1/2, ν/2) = |2y − 1|, which
        // is exact for y in [1/4, 3/4].
        const double w = BetaInv(std::fabs(2.0 * y - 1.0), 0.5, ANu / 2.0);
        const double t = std::sqrt(ANu * w / (1.0 - w));
        return y < 0.5 ? -t : t;
    }
    const double x = BetaInv(2.0 * std::min(y, 1.0 - y), ANu / 2.0, 0.5);
    // x is NaN when the degrees of freedom are 0; the comparison keeps it so.
    const double t = x <= 0.0 ? Inf : std::sqrt(ANu * (1.0 / x - 1.0));
    return y < 0.5 ? -t : t;
}

} // namespace velmora::instruments
