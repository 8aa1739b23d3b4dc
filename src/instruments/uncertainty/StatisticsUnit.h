// Special functions and distributions behind the uncertainty budgets: gamma and beta functions, the
// regularised incomplete beta function and its inverse, the error-function family, and the normal
// and Student-t distributions. Pure functions of their arguments, safe on any thread; bad arguments
// never raise but give NaN or an infinity.
#pragma once

namespace velmora::instruments {

class TStatisticsFunctions {
public:
    TStatisticsFunctions() = delete;

    // ln Γ(x) and Γ(x) by the Lanczos approximation (g = 7, nine coefficients); +Inf for x <= 0, and
    // Γ(x) is +Inf where it leaves the double range (above 171.62).
    static double LnGamma(double x);
    static double Gamma(double x);
    // ln B(a, b) and B(a, b); NaN for NaN arguments and when both are zero.
    static double LnBeta(double a, double b);
    static double Beta(double a, double b);

    // Regularised incomplete beta I_x(a, b) on the open interval 0 < x < 1 only (NaN elsewhere).
    static double BetaInc(double x, double a, double b);
    // Distribution function and density of the beta distribution.
    static double BetaCDF(double x, double a, double b);
    static double BetaPDF(double x, double a, double b);
    // x with I_x(a, b) = y, by a bounded Newton iteration with halving.
    static double BetaIncInv(double y, double a, double b);
    static double BetaInv(double y, double a, double b);

    static double Erf(double x);
    static double Erfc(double x);
    static double ErfInv(double y);
    static double ErfcInv(double y);

    static double NormPDF(double x, double mu, double sigma);
    static double NormCDF(double x, double mu, double sigma);
    static double NormInv(double y, double mu, double sigma);

    // Student's t with ANu degrees of freedom; infinitely many give the standard normal distribution.
    static double TPDF(double x, double ANu);
    static double TCDF(double x, double ANu);
    static double TInv(double y, double ANu);
};

} // namespace velmora::instruments
