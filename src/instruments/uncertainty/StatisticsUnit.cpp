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

// Continued fraction of the incomplete beta function, modified Lentz method, at most 99 rounds.
double BetaContinuedFraction(double x, double a, double b)
{
    const double qab = a + b;
    const double qap = a + 1.0;
    const double qam = a - 1.0;
    double c = 1.0;
    double d = 1.0 / NotTiny(1.0 - qab * x / qap);
    double h = d;
    for (int m = 1; m <= 99; ++m) {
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
    const double z = x - 1.0;
    const double t = z + 7.5;
    return std::sqrt(2.0 * Pi) * std::pow(t, z + 0.5) * std::exp(-t) * LanczosSum(z);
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
    const double front = std::exp(a * std::log(x) + b * std::log(1.0 - x) - LnBeta(a, b));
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
    if (x < 2.5) {
        // Power series of erf; the terms shrink below the sum's last digit long before the
        // counter could overflow (a few dozen rounds at x = 2.5).
        double s = x;
        double term = x;
        for (std::int32_t n = 1;; ++n) {
            term = -term * x * x / n;
            const double next = s + term / (2.0 * n + 1.0);
            if (next == s)
                break;
            s = next;
        }
        return 1.0 - TwoOverSqrtPi * s;
    }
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
    const double x = BetaInv(2.0 * std::min(y, 1.0 - y), ANu / 2.0, 0.5);
    // x is NaN when the degrees of freedom are 0; the comparison keeps it so.
    const double t = x <= 0.0 ? Inf : std::sqrt(ANu * (1.0 / x - 1.0));
    return y < 0.5 ? -t : t;
}

} // namespace velmora::instruments
