// Tests of the number and Boolean texts, float and integer parsing, picture formatting and the
// rounding and integer arithmetic helpers. Expected texts come from the runtime library's own
// documented examples where there are some, and from C's printf for correctly rounded digits.
#include "core/runtime/SysUtils.h"

#include "core/CoreTestHelpers.h"
#include "support/QtPrinters.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <locale.h>
#include <random>
#include <string>

using namespace velmora::core;

namespace {

TFormatSettings DotSettings()
{
    TFormatSettings fs = TFormatSettings::Invariant();
    fs.CurrencyString = QStringLiteral("$");
    return fs;
}

TFormatSettings CommaSettings()
{
    TFormatSettings fs = DotSettings();
    fs.DecimalSeparator = QLatin1Char(',');
    fs.ThousandSeparator = QLatin1Char('.');
    return fs;
}

template <typename E, typename F>
QString MessageOf(F AAction)
{
    try {
        AAction();
    } catch (const E& e) {
        return e.Message();
    }
    return QStringLiteral("<nothing raised>");
}

// strtod in the C locale: an independent reading of a number text.
double CRead(const std::string& AText)
{
    const locale_t c = newlocale(LC_NUMERIC_MASK, "C", static_cast<locale_t>(nullptr));
    const locale_t old = uselocale(c);
    const double value = std::strtod(AText.c_str(), nullptr);
    uselocale(old);
    freelocale(c);
    return value;
}

std::string CPrintE(double AValue, int ADecimals)
{
    const locale_t c = newlocale(LC_NUMERIC_MASK, "C", static_cast<locale_t>(nullptr));
    const locale_t old = uselocale(c);
    char text[64];
    std::snprintf(text, sizeof(text), "%.*e", ADecimals, AValue);
    uselocale(old);
    freelocale(c);
    return text;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// FloatToStr

TEST(FloatToStr, FifteenSignificantDigitsPlainOrScientificByExponent)
{
    struct TCase {
        double Value;
        const char* Expected;
    };
    const TCase cases[] = {
        {0.0, "0"},
        {-0.0, "0"},
        {1.0, "1"},
        {-0.5, "-0.5"},
        {100.0, "100"},
        {-1234.5678, "-1234.5678"},
        {static_cast<double>(0.1f), "0.100000001490116"},
        {0.1 + 0.2, "0.3"},
        {1.0 / 3.0, "0.333333333333333"},
        {2.0 / 3.0, "0.666666666666667"},
        {1e15, "1E15"},
        {1e14, "100000000000000"},
        {123456789012345.0, "123456789012345"},
        {999999999999999.9, "1E15"}, // rounds up to 16 integer digits
        {123456789012345678.0, "1.23456789012346E17"},
        {0.001, "0.001"},
        {0.0001, "0.0001"},
        {0.00012345, "0.00012345"},
        {1e-5, "1E-5"},
        {-1.5e-5, "-1.5E-5"},
        {1e-300, "1E-300"},
        {5e-324, "4.94065645841247E-324"},
        {DBL_MAX, "1.79769313486232E308"},
        {-DBL_MAX, "-1.79769313486232E308"},
        {KNaN, "NAN"},
        {KInf, "INF"},
        {-KInf, "-INF"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Expected);
        EXPECT_EQ(FloatToStr(c.Value, DotSettings()), QString::fromLatin1(c.Expected));
    }
}

TEST(FloatToStr, UsesTheSettingsDecimalSeparatorAndTheProcessSettingsByDefault)
{
    EXPECT_EQ(FloatToStr(1.5, CommaSettings()), QStringLiteral("1,5"));
    EXPECT_EQ(FloatToStr(-1.25e20, CommaSettings()), QStringLiteral("-1,25E20"));
    EXPECT_EQ(FloatToStr(1e-5, CommaSettings()), QStringLiteral("1E-5"));
    EXPECT_EQ(FloatToStr(2.5), QStringLiteral("2.5")); // the tests pin en_US
}

TEST(FloatToStr, DigitsAreTheCorrectlyRoundedFifteenOfPrintf)
{
    std::mt19937_64 rng(20240611);
    std::uniform_real_distribution<double> mantissa(-10.0, 10.0);
    std::uniform_int_distribution<int> exponent(-320, 300);
    for (int i = 0; i < 3000; ++i) {
        const double value = mantissa(rng) * std::pow(10.0, exponent(rng));
        const std::string expected = CPrintE(value, 14);
        const QString text = FloatToStr(value, DotSettings());
        SCOPED_TRACE(expected + " / " + text.toStdString());
        EXPECT_EQ(CRead(text.toStdString()), CRead(expected));
    }
}

// ---------------------------------------------------------------------------------------------
// FloatToStrF

TEST(FloatToStrF, GeneralExponentFixedAndNumberForms)
{
    struct TCase {
        double Value;
        TFloatFormat Format;
        int Precision;
        int Digits;
        const char* Expected;
    };
    const TCase cases[] = {
        // The runtime library's own test values.
        {1234567890123.4, ffExponent, 15, 1, "1.23456789012340E+12"},
        {12345.12345, ffExponent, 11, 0, "1.2345123450E+4"},
        {static_cast<double>(12345.12f), ffExponent, 8, 0, "1.2345120E+4"},
        {static_cast<double>(12345.12f), ffExponent, 8, 7, "1.2345120E+0004"}, // at most four digits
        {1234567890123.4, ffExponent, 8, 3, "1.2345679E+012"},
        {-12345.12345, ffExponent, 11, 0, "-1.2345123450E+4"},
        {-0.00000123, ffGeneral, 15, 0, "-1.23E-6"},
        {-12345.12345, ffGeneral, 7, 0, "-12345.12"},
        // Documented example: five significant digits, three decimals.
        {345.6789, ffFixed, 5, 3, "345.680"},
        {345.6789, ffNumber, 5, 3, "345.680"},
        {1.0, ffExponent, 15, 3, "1.00000000000000E+000"},
        {0.0, ffExponent, 15, 3, "0.00000000000000E+000"},
        {-0.000123, ffExponent, 3, 2, "-1.23E-04"},
        {9.99, ffExponent, 2, 2, "1.0E+01"},
        {1.5, ffGeneral, 15, 3, "1.5"},
        {1e20, ffGeneral, 15, 3, "1E020"},
        {1e-10, ffGeneral, 15, 3, "1E-010"},
        {123456.0, ffGeneral, 3, 0, "1.23E5"},
        {0.1, ffGeneral, 17, 0, "0.10000000000000001"},
        {0.1, ffGeneral, 30, 0, "0.100000000000000006"}, // at most 18 digits
        {999999999999999.0, ffFixed, 15, 2, "999999999999999.00"},
        {1e15, ffFixed, 15, 2, "1E15"}, // more integer digits than the precision
        {2.5, ffFixed, 15, 0, "3"},
        {-2.5, ffFixed, 15, 0, "-3"},
        {0.125, ffFixed, 15, 2, "0.13"},
        {1.005, ffFixed, 15, 2, "1.00"}, // 1.00499999999999989...
        {-0.001, ffFixed, 15, 2, "0.00"},
        {0.006, ffFixed, 15, 2, "0.01"},
        {12.5, ffFixed, 15, -1, "12.50"},
        {1.0, ffFixed, 15, 25, "1.000000000000000000"},
        {1234567.891, ffNumber, 15, 2, "1,234,567.89"},
        {-1234567.891, ffNumber, 15, 2, "-1,234,567.89"},
        {999.999, ffNumber, 15, 2, "1,000.00"},
        {123.0, ffNumber, 15, 0, "123"},
        {-100000.0, ffNumber, 15, 0, "-100,000"},
        {KNaN, ffFixed, 15, 2, "NAN"},
        {KNaN, ffExponent, 15, 3, "NAN"},
        {-KInf, ffNumber, 15, 2, "-INF"},
        {KInf, ffCurrency, 15, 2, "INF"},
        {KInf, ffGeneral, 15, 0, "INF"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Expected);
        EXPECT_EQ(FloatToStrF(c.Value, c.Format, c.Precision, c.Digits, DotSettings()),
                  QString::fromLatin1(c.Expected));
    }
    EXPECT_EQ(FloatToStrF(1234.5, ffNumber, 15, 2, CommaSettings()), QStringLiteral("1.234,50"));
    EXPECT_EQ(FloatToStrF(-1.5e-7, ffExponent, 4, 2, CommaSettings()), QStringLiteral("-1,500E-07"));
}

// The forms the certificates and workbooks print (fixed with precision 8, exponent with two digits,
// the general form) over values that sit at or near a rounding half-way point, carry into the next
// power of ten or lie at the ends of the range. The texts are those the formatter printed when it
// still expanded every value to all of its exact digits; the fixed rows within their precision
// agree with exact decimal arithmetic rounding half away from zero.
TEST(FloatToStrF, TextsStayThoseOfTheExactExpansion)
{
    struct TCase {
        double Value;
        TFloatFormat Format;
        int Precision;
        int Digits;
        const char* Expected;
    };
    const TCase cases[] = {
        {0, ffGeneral, 15, 0, "0"},
        {0, ffFixed, 8, 2, "0.00"},
        {0, ffFixed, 8, 5, "0.00000"},
        {0, ffExponent, 2, 2, "0.0E+00"},
        {0, ffNumber, 15, 3, "0.000"},
        {0, ffGeneral, 18, 0, "0"},
        {0, ffFixed, 15, 1, "0.0"},
        {1, ffGeneral, 15, 0, "1"},
        {1, ffFixed, 8, 2, "1.00"},
        {1, ffFixed, 8, 5, "1.00000"},
        {1, ffExponent, 2, 2, "1.0E+00"},
        {1, ffNumber, 15, 3, "1.000"},
        {1, ffGeneral, 18, 0, "1"},
        {1, ffFixed, 15, 1, "1.0"},
        {-1, ffGeneral, 15, 0, "-1"},
        {-1, ffFixed, 8, 2, "-1.00"},
        {-1, ffFixed, 8, 5, "-1.00000"},
        {-1, ffExponent, 2, 2, "-1.0E+00"},
        {-1, ffNumber, 15, 3, "-1.000"},
        {-1, ffGeneral, 18, 0, "-1"},
        {-1, ffFixed, 15, 1, "-1.0"},
        {10, ffGeneral, 15, 0, "10"},
        {10, ffFixed, 8, 2, "10.00"},
        {10, ffFixed, 8, 5, "10.00000"},
        {10, ffExponent, 2, 2, "1.0E+01"},
        {10, ffNumber, 15, 3, "10.000"},
        {10, ffGeneral, 18, 0, "10"},
        {10, ffFixed, 15, 1, "10.0"},
        {100, ffGeneral, 15, 0, "100"},
        {100, ffFixed, 8, 2, "100.00"},
        {100, ffFixed, 8, 5, "100.00000"},
        {100, ffExponent, 2, 2, "1.0E+02"},
        {100, ffNumber, 15, 3, "100.000"},
        {100, ffGeneral, 18, 0, "100"},
        {100, ffFixed, 15, 1, "100.0"},
        {1000, ffGeneral, 15, 0, "1000"},
        {1000, ffFixed, 8, 2, "1000.00"},
        {1000, ffFixed, 8, 5, "1000.00000"},
        {1000, ffExponent, 2, 2, "1.0E+03"},
        {1000, ffNumber, 15, 3, "1,000.000"},
        {1000, ffGeneral, 18, 0, "1000"},
        {1000, ffFixed, 15, 1, "1000.0"},
        {1000000, ffGeneral, 15, 0, "1000000"},
        {1000000, ffFixed, 8, 2, "1000000.00"},
        {1000000, ffFixed, 8, 5, "1000000.00000"},
        {1000000, ffExponent, 2, 2, "1.0E+06"},
        {1000000, ffNumber, 15, 3, "1,000,000.000"},
        {1000000, ffGeneral, 18, 0, "1000000"},
        {1000000, ffFixed, 15, 1, "1000000.0"},
        {0.5, ffGeneral, 15, 0, "0.5"},
        {0.5, ffFixed, 8, 2, "0.50"},
        {0.5, ffFixed, 8, 5, "0.50000"},
        {0.5, ffExponent, 2, 2, "5.0E-01"},
        {0.5, ffNumber, 15, 3, "0.500"},
        {0.5, ffGeneral, 18, 0, "0.5"},
        {0.5, ffFixed, 15, 1, "0.5"},
        {2.5, ffGeneral, 15, 0, "2.5"},
        {2.5, ffFixed, 8, 2, "2.50"},
        {2.5, ffFixed, 8, 5, "2.50000"},
        {2.5, ffExponent, 2, 2, "2.5E+00"},
        {2.5, ffNumber, 15, 3, "2.500"},
        {2.5, ffGeneral, 18, 0, "2.5"},
        {2.5, ffFixed, 15, 1, "2.5"},
        {-2.5, ffGeneral, 15, 0, "-2.5"},
        {-2.5, ffFixed, 8, 2, "-2.50"},
        {-2.5, ffFixed, 8, 5, "-2.50000"},
        {-2.5, ffExponent, 2, 2, "-2.5E+00"},
        {-2.5, ffNumber, 15, 3, "-2.500"},
        {-2.5, ffGeneral, 18, 0, "-2.5"},
        {-2.5, ffFixed, 15, 1, "-2.5"},
        {0.125, ffGeneral, 15, 0, "0.125"},
        {0.125, ffFixed, 8, 2, "0.13"},
        {0.125, ffFixed, 8, 5, "0.12500"},
        {0.125, ffExponent, 2, 2, "1.3E-01"},
        {0.125, ffNumber, 15, 3, "0.125"},
        {0.125, ffGeneral, 18, 0, "0.125"},
        {0.125, ffFixed, 15, 1, "0.1"},
        {0.375, ffGeneral, 15, 0, "0.375"},
        {0.375, ffFixed, 8, 2, "0.38"},
        {0.375, ffFixed, 8, 5, "0.37500"},
        {0.375, ffExponent, 2, 2, "3.8E-01"},
        {0.375, ffNumber, 15, 3, "0.375"},
        {0.375, ffGeneral, 18, 0, "0.375"},
        {0.375, ffFixed, 15, 1, "0.4"},
        {0.0015, ffGeneral, 15, 0, "0.0015"},
        {0.0015, ffFixed, 8, 2, "0.00"},
        {0.0015, ffFixed, 8, 5, "0.00150"},
        {0.0015, ffExponent, 2, 2, "1.5E-03"},
        {0.0015, ffNumber, 15, 3, "0.002"},
        {0.0015, ffGeneral, 18, 0, "0.00150000000000000003"},
        {0.0015, ffFixed, 15, 1, "0.0"},
        {0.14999999999999999, ffGeneral, 15, 0, "0.15"},
        {0.14999999999999999, ffFixed, 8, 2, "0.15"},
        {0.14999999999999999, ffFixed, 8, 5, "0.15000"},
        {0.14999999999999999, ffExponent, 2, 2, "1.5E-01"},
        {0.14999999999999999, ffNumber, 15, 3, "0.150"},
        {0.14999999999999999, ffGeneral, 18, 0, "0.149999999999999994"},
        {0.14999999999999999, ffFixed, 15, 1, "0.1"},
        {0.25, ffGeneral, 15, 0, "0.25"},
        {0.25, ffFixed, 8, 2, "0.25"},
        {0.25, ffFixed, 8, 5, "0.25000"},
        {0.25, ffExponent, 2, 2, "2.5E-01"},
        {0.25, ffNumber, 15, 3, "0.250"},
        {0.25, ffGeneral, 18, 0, "0.25"},
        {0.25, ffFixed, 15, 1, "0.3"},
        {1.0049999999999999, ffGeneral, 15, 0, "1.005"},
        {1.0049999999999999, ffFixed, 8, 2, "1.00"},
        {1.0049999999999999, ffFixed, 8, 5, "1.00500"},
        {1.0049999999999999, ffExponent, 2, 2, "1.0E+00"},
        {1.0049999999999999, ffNumber, 15, 3, "1.005"},
        {1.0049999999999999, ffGeneral, 18, 0, "1.00499999999999989"},
        {1.0049999999999999, ffFixed, 15, 1, "1.0"},
        {2.6749999999999998, ffGeneral, 15, 0, "2.675"},
        {2.6749999999999998, ffFixed, 8, 2, "2.67"},
        {2.6749999999999998, ffFixed, 8, 5, "2.67500"},
        {2.6749999999999998, ffExponent, 2, 2, "2.7E+00"},
        {2.6749999999999998, ffNumber, 15, 3, "2.675"},
        {2.6749999999999998, ffGeneral, 18, 0, "2.67499999999999982"},
        {2.6749999999999998, ffFixed, 15, 1, "2.7"},
        {-10, ffGeneral, 15, 0, "-10"},
        {-10, ffFixed, 8, 2, "-10.00"},
        {-10, ffFixed, 8, 5, "-10.00000"},
        {-10, ffExponent, 2, 2, "-1.0E+01"},
        {-10, ffNumber, 15, 3, "-10.000"},
        {-10, ffGeneral, 18, 0, "-10"},
        {-10, ffFixed, 15, 1, "-10.0"},
        {-8.0000999999999998, ffGeneral, 15, 0, "-8.0001"},
        {-8.0000999999999998, ffFixed, 8, 2, "-8.00"},
        {-8.0000999999999998, ffFixed, 8, 5, "-8.00010"},
        {-8.0000999999999998, ffExponent, 2, 2, "-8.0E+00"},
        {-8.0000999999999998, ffNumber, 15, 3, "-8.000"},
        {-8.0000999999999998, ffGeneral, 18, 0, "-8.00009999999999977"},
        {-8.0000999999999998, ffFixed, 15, 1, "-8.0"},
        {9.9999000000000002, ffGeneral, 15, 0, "9.9999"},
        {9.9999000000000002, ffFixed, 8, 2, "10.00"},
        {9.9999000000000002, ffFixed, 8, 5, "9.99990"},
        {9.9999000000000002, ffExponent, 2, 2, "1.0E+01"},
        {9.9999000000000002, ffNumber, 15, 3, "10.000"},
        {9.9999000000000002, ffGeneral, 18, 0, "9.99990000000000023"},
        {9.9999000000000002, ffFixed, 15, 1, "10.0"},
        {0.0011999999999999999, ffGeneral, 15, 0, "0.0012"},
        {0.0011999999999999999, ffFixed, 8, 2, "0.00"},
        {0.0011999999999999999, ffFixed, 8, 5, "0.00120"},
        {0.0011999999999999999, ffExponent, 2, 2, "1.2E-03"},
        {0.0011999999999999999, ffNumber, 15, 3, "0.001"},
        {0.0011999999999999999, ffGeneral, 18, 0, "0.00119999999999999989"},
        {0.0011999999999999999, ffFixed, 15, 1, "0.0"},
        {0.002, ffGeneral, 15, 0, "0.002"},
        {0.002, ffFixed, 8, 2, "0.00"},
        {0.002, ffFixed, 8, 5, "0.00200"},
        {0.002, ffExponent, 2, 2, "2.0E-03"},
        {0.002, ffNumber, 15, 3, "0.002"},
        {0.002, ffGeneral, 18, 0, "0.00200000000000000004"},
        {0.002, ffFixed, 15, 1, "0.0"},
        {0.01, ffGeneral, 15, 0, "0.01"},
        {0.01, ffFixed, 8, 2, "0.01"},
        {0.01, ffFixed, 8, 5, "0.01000"},
        {0.01, ffExponent, 2, 2, "1.0E-02"},
        {0.01, ffNumber, 15, 3, "0.010"},
        {0.01, ffGeneral, 18, 0, "0.0100000000000000002"},
        {0.01, ffFixed, 15, 1, "0.0"},
        {0.10000000000000001, ffGeneral, 15, 0, "0.1"},
        {0.10000000000000001, ffFixed, 8, 2, "0.10"},
        {0.10000000000000001, ffFixed, 8, 5, "0.10000"},
        {0.10000000000000001, ffExponent, 2, 2, "1.0E-01"},
        {0.10000000000000001, ffNumber, 15, 3, "0.100"},
        {0.10000000000000001, ffGeneral, 18, 0, "0.100000000000000006"},
        {0.10000000000000001, ffFixed, 15, 1, "0.1"},
        {0.29999999999999999, ffGeneral, 15, 0, "0.3"},
        {0.29999999999999999, ffFixed, 8, 2, "0.30"},
        {0.29999999999999999, ffFixed, 8, 5, "0.30000"},
        {0.29999999999999999, ffExponent, 2, 2, "3.0E-01"},
        {0.29999999999999999, ffNumber, 15, 3, "0.300"},
        {0.29999999999999999, ffGeneral, 18, 0, "0.299999999999999989"},
        {0.29999999999999999, ffFixed, 15, 1, "0.3"},
        {0.30000000000000004, ffGeneral, 15, 0, "0.3"},
        {0.30000000000000004, ffFixed, 8, 2, "0.30"},
        {0.30000000000000004, ffFixed, 8, 5, "0.30000"},
        {0.30000000000000004, ffExponent, 2, 2, "3.0E-01"},
        {0.30000000000000004, ffNumber, 15, 3, "0.300"},
        {0.30000000000000004, ffGeneral, 18, 0, "0.300000000000000044"},
        {0.30000000000000004, ffFixed, 15, 1, "0.3"},
        {0.33333333333333331, ffGeneral, 15, 0, "0.333333333333333"},
        {0.33333333333333331, ffFixed, 8, 2, "0.33"},
        {0.33333333333333331, ffFixed, 8, 5, "0.33333"},
        {0.33333333333333331, ffExponent, 2, 2, "3.3E-01"},
        {0.33333333333333331, ffNumber, 15, 3, "0.333"},
        {0.33333333333333331, ffGeneral, 18, 0, "0.333333333333333315"},
        {0.33333333333333331, ffFixed, 15, 1, "0.3"},
        {0.66666666666666663, ffGeneral, 15, 0, "0.666666666666667"},
        {0.66666666666666663, ffFixed, 8, 2, "0.67"},
        {0.66666666666666663, ffFixed, 8, 5, "0.66667"},
        {0.66666666666666663, ffExponent, 2, 2, "6.7E-01"},
        {0.66666666666666663, ffNumber, 15, 3, "0.667"},
        {0.66666666666666663, ffGeneral, 18, 0, "0.66666666666666663"},
        {0.66666666666666663, ffFixed, 15, 1, "0.7"},
        {9.9999999995, ffGeneral, 15, 0, "9.9999999995"},
        {9.9999999995, ffFixed, 8, 2, "10.00"},
        {9.9999999995, ffFixed, 8, 5, "10.00000"},
        {9.9999999995, ffExponent, 2, 2, "1.0E+01"},
        {9.9999999995, ffNumber, 15, 3, "10.000"},
        {9.9999999995, ffGeneral, 18, 0, "9.99999999949999996"},
        {9.9999999995, ffFixed, 15, 1, "10.0"},
        {99.995000000000005, ffGeneral, 15, 0, "99.995"},
        {99.995000000000005, ffFixed, 8, 2, "100.00"},
        {99.995000000000005, ffFixed, 8, 5, "99.99500"},
        {99.995000000000005, ffExponent, 2, 2, "1.0E+02"},
        {99.995000000000005, ffNumber, 15, 3, "99.995"},
        {99.995000000000005, ffGeneral, 18, 0, "99.9950000000000045"},
        {99.995000000000005, ffFixed, 15, 1, "100.0"},
        {999999.995, ffGeneral, 15, 0, "999999.995"},
        {999999.995, ffFixed, 8, 2, "999999.99"},
        {999999.995, ffFixed, 8, 5, "999999.99000"},
        {999999.995, ffExponent, 2, 2, "1.0E+06"},
        {999999.995, ffNumber, 15, 3, "999,999.995"},
        {999999.995, ffGeneral, 18, 0, "999999.994999999995"},
        {999999.995, ffFixed, 15, 1, "1000000.0"},
        {0.00049999999998999998, ffGeneral, 15, 0, "0.00049999999999"},
        {0.00049999999998999998, ffFixed, 8, 2, "0.00"},
        {0.00049999999998999998, ffFixed, 8, 5, "0.00050"},
        {0.00049999999998999998, ffExponent, 2, 2, "5.0E-04"},
        {0.00049999999998999998, ffNumber, 15, 3, "0.000"},
        {0.00049999999998999998, ffGeneral, 18, 0, "0.00049999999998999998"},
        {0.00049999999998999998, ffFixed, 15, 1, "0.0"},
        {0.00050000000000000001, ffGeneral, 15, 0, "0.0005"},
        {0.00050000000000000001, ffFixed, 8, 2, "0.00"},
        {0.00050000000000000001, ffFixed, 8, 5, "0.00050"},
        {0.00050000000000000001, ffExponent, 2, 2, "5.0E-04"},
        {0.00050000000000000001, ffNumber, 15, 3, "0.001"},
        {0.00050000000000000001, ffGeneral, 18, 0, "0.00050000000000000001"},
        {0.00050000000000000001, ffFixed, 15, 1, "0.0"},
        {4.3499999999999996, ffGeneral, 15, 0, "4.35"},
        {4.3499999999999996, ffFixed, 8, 2, "4.35"},
        {4.3499999999999996, ffFixed, 8, 5, "4.35000"},
        {4.3499999999999996, ffExponent, 2, 2, "4.3E+00"},
        {4.3499999999999996, ffNumber, 15, 3, "4.350"},
        {4.3499999999999996, ffGeneral, 18, 0, "4.34999999999999964"},
        {4.3499999999999996, ffFixed, 15, 1, "4.3"},
        {9.9999999999999995e-08, ffGeneral, 15, 0, "1E-7"},
        {9.9999999999999995e-08, ffFixed, 8, 2, "0.00"},
        {9.9999999999999995e-08, ffFixed, 8, 5, "0.00000"},
        {9.9999999999999995e-08, ffExponent, 2, 2, "1.0E-07"},
        {9.9999999999999995e-08, ffNumber, 15, 3, "0.000"},
        {9.9999999999999995e-08, ffGeneral, 18, 0, "9.99999999999999955E-8"},
        {9.9999999999999995e-08, ffFixed, 15, 1, "0.0"},
        {1.2499999999999999e-07, ffGeneral, 15, 0, "1.25E-7"},
        {1.2499999999999999e-07, ffFixed, 8, 2, "0.00"},
        {1.2499999999999999e-07, ffFixed, 8, 5, "0.00000"},
        {1.2499999999999999e-07, ffExponent, 2, 2, "1.2E-07"},
        {1.2499999999999999e-07, ffNumber, 15, 3, "0.000"},
        {1.2499999999999999e-07, ffGeneral, 18, 0, "1.24999999999999994E-7"},
        {1.2499999999999999e-07, ffFixed, 15, 1, "0.0"},
        {1000000000000000, ffGeneral, 15, 0, "1E15"},
        {1000000000000000, ffFixed, 8, 2, "1E15"},
        {1000000000000000, ffFixed, 8, 5, "1E15"},
        {1000000000000000, ffExponent, 2, 2, "1.0E+15"},
        {1000000000000000, ffNumber, 15, 3, "1E15"},
        {1000000000000000, ffGeneral, 18, 0, "1000000000000000"},
        {1000000000000000, ffFixed, 15, 1, "1E15"},
        {999999999999999.88, ffGeneral, 15, 0, "1E15"},
        {999999999999999.88, ffFixed, 8, 2, "1E15"},
        {999999999999999.88, ffFixed, 8, 5, "1E15"},
        {999999999999999.88, ffExponent, 2, 2, "1.0E+15"},
        {999999999999999.88, ffNumber, 15, 3, "1E15"},
        {999999999999999.88, ffGeneral, 18, 0, "999999999999999.875"},
        {999999999999999.88, ffFixed, 15, 1, "1E15"},
        {1e+22, ffGeneral, 15, 0, "1E22"},
        {1e+22, ffFixed, 8, 2, "1E22"},
        {1e+22, ffFixed, 8, 5, "1E22"},
        {1e+22, ffExponent, 2, 2, "1.0E+22"},
        {1e+22, ffNumber, 15, 3, "1E22"},
        {1e+22, ffGeneral, 18, 0, "1E22"},
        {1e+22, ffFixed, 15, 1, "1E22"},
        {9.9999999999999992e+22, ffGeneral, 15, 0, "1E23"},
        {9.9999999999999992e+22, ffFixed, 8, 2, "1E23"},
        {9.9999999999999992e+22, ffFixed, 8, 5, "1E23"},
        {9.9999999999999992e+22, ffExponent, 2, 2, "1.0E+23"},
        {9.9999999999999992e+22, ffNumber, 15, 3, "1E23"},
        {9.9999999999999992e+22, ffGeneral, 18, 0, "9.99999999999999916E22"},
        {9.9999999999999992e+22, ffFixed, 15, 1, "1E23"},
        {123456.789, ffGeneral, 15, 0, "123456.789"},
        {123456.789, ffFixed, 8, 2, "123456.79"},
        {123456.789, ffFixed, 8, 5, "123456.79000"},
        {123456.789, ffExponent, 2, 2, "1.2E+05"},
        {123456.789, ffNumber, 15, 3, "123,456.789"},
        {123456.789, ffGeneral, 18, 0, "123456.789000000004"},
        {123456.789, ffFixed, 15, 1, "123456.8"},
        {-0.00012345600000000001, ffGeneral, 15, 0, "-0.000123456"},
        {-0.00012345600000000001, ffFixed, 8, 2, "0.00"},
        {-0.00012345600000000001, ffFixed, 8, 5, "-0.00012"},
        {-0.00012345600000000001, ffExponent, 2, 2, "-1.2E-04"},
        {-0.00012345600000000001, ffNumber, 15, 3, "0.000"},
        {-0.00012345600000000001, ffGeneral, 18, 0, "-0.000123456000000000005"},
        {-0.00012345600000000001, ffFixed, 15, 1, "0.0"},
        {4.9406564584124654e-324, ffGeneral, 15, 0, "4.94065645841247E-324"},
        {4.9406564584124654e-324, ffFixed, 8, 2, "0.00"},
        {4.9406564584124654e-324, ffFixed, 8, 5, "0.00000"},
        {4.9406564584124654e-324, ffExponent, 2, 2, "4.9E-324"},
        {4.9406564584124654e-324, ffNumber, 15, 3, "0.000"},
        {4.9406564584124654e-324, ffGeneral, 18, 0, "4.94065645841246544E-324"},
        {4.9406564584124654e-324, ffFixed, 15, 1, "0.0"},
        {2.2250738585072014e-308, ffGeneral, 15, 0, "2.2250738585072E-308"},
        {2.2250738585072014e-308, ffFixed, 8, 2, "0.00"},
        {2.2250738585072014e-308, ffFixed, 8, 5, "0.00000"},
        {2.2250738585072014e-308, ffExponent, 2, 2, "2.2E-308"},
        {2.2250738585072014e-308, ffNumber, 15, 3, "0.000"},
        {2.2250738585072014e-308, ffGeneral, 18, 0, "2.22507385850720138E-308"},
        {2.2250738585072014e-308, ffFixed, 15, 1, "0.0"},
        {1.7976931348623157e+308, ffGeneral, 15, 0, "1.79769313486232E308"},
        {1.7976931348623157e+308, ffFixed, 8, 2, "1.7976931E308"},
        {1.7976931348623157e+308, ffFixed, 8, 5, "1.7976931E308"},
        {1.7976931348623157e+308, ffExponent, 2, 2, "1.8E+308"},
        {1.7976931348623157e+308, ffNumber, 15, 3, "1.79769313486232E308"},
        {1.7976931348623157e+308, ffGeneral, 18, 0, "1.79769313486231571E308"},
        {1.7976931348623157e+308, ffFixed, 15, 1, "1.79769313486232E308"},
        {-1.7976931348623157e+308, ffGeneral, 15, 0, "-1.79769313486232E308"},
        {-1.7976931348623157e+308, ffFixed, 8, 2, "-1.7976931E308"},
        {-1.7976931348623157e+308, ffFixed, 8, 5, "-1.7976931E308"},
        {-1.7976931348623157e+308, ffExponent, 2, 2, "-1.8E+308"},
        {-1.7976931348623157e+308, ffNumber, 15, 3, "-1.79769313486232E308"},
        {-1.7976931348623157e+308, ffGeneral, 18, 0, "-1.79769313486231571E308"},
        {-1.7976931348623157e+308, ffFixed, 15, 1, "-1.79769313486232E308"},
        {0.94999999999999996, ffGeneral, 15, 0, "0.95"},
        {0.94999999999999996, ffFixed, 8, 2, "0.95"},
        {0.94999999999999996, ffFixed, 8, 5, "0.95000"},
        {0.94999999999999996, ffExponent, 2, 2, "9.5E-01"},
        {0.94999999999999996, ffNumber, 15, 3, "0.950"},
        {0.94999999999999996, ffGeneral, 18, 0, "0.949999999999999956"},
        {0.94999999999999996, ffFixed, 15, 1, "0.9"},
        {0.995, ffGeneral, 15, 0, "0.995"},
        {0.995, ffFixed, 8, 2, "0.99"},
        {0.995, ffFixed, 8, 5, "0.99500"},
        {0.995, ffExponent, 2, 2, "9.9E-01"},
        {0.995, ffNumber, 15, 3, "0.995"},
        {0.995, ffGeneral, 18, 0, "0.994999999999999996"},
        {0.995, ffFixed, 15, 1, "1.0"},
        {0.99999999999999989, ffGeneral, 15, 0, "1"},
        {0.99999999999999989, ffFixed, 8, 2, "1.00"},
        {0.99999999999999989, ffFixed, 8, 5, "1.00000"},
        {0.99999999999999989, ffExponent, 2, 2, "1.0E+00"},
        {0.99999999999999989, ffNumber, 15, 3, "1.000"},
        {0.99999999999999989, ffGeneral, 18, 0, "0.999999999999999889"},
        {0.99999999999999989, ffFixed, 15, 1, "1.0"},
        {0.001, ffGeneral, 15, 0, "0.001"},
        {0.001, ffFixed, 8, 2, "0.00"},
        {0.001, ffFixed, 8, 5, "0.00100"},
        {0.001, ffExponent, 2, 2, "1.0E-03"},
        {0.001, ffNumber, 15, 3, "0.001"},
        {0.001, ffGeneral, 18, 0, "0.00100000000000000002"},
        {0.001, ffFixed, 15, 1, "0.0"},
        {0.0001, ffGeneral, 15, 0, "0.0001"},
        {0.0001, ffFixed, 8, 2, "0.00"},
        {0.0001, ffFixed, 8, 5, "0.00010"},
        {0.0001, ffExponent, 2, 2, "1.0E-04"},
        {0.0001, ffNumber, 15, 3, "0.000"},
        {0.0001, ffGeneral, 18, 0, "0.000100000000000000005"},
        {0.0001, ffFixed, 15, 1, "0.0"},
        {0.0070000000000000001, ffGeneral, 15, 0, "0.007"},
        {0.0070000000000000001, ffFixed, 8, 2, "0.01"},
        {0.0070000000000000001, ffFixed, 8, 5, "0.00700"},
        {0.0070000000000000001, ffExponent, 2, 2, "7.0E-03"},
        {0.0070000000000000001, ffNumber, 15, 3, "0.007"},
        {0.0070000000000000001, ffGeneral, 18, 0, "0.00700000000000000015"},
        {0.0070000000000000001, ffFixed, 15, 1, "0.0"},
        {3.14159265358979, ffGeneral, 15, 0, "3.14159265358979"},
        {3.14159265358979, ffFixed, 8, 2, "3.14"},
        {3.14159265358979, ffFixed, 8, 5, "3.14159"},
        {3.14159265358979, ffExponent, 2, 2, "3.1E+00"},
        {3.14159265358979, ffNumber, 15, 3, "3.142"},
        {3.14159265358979, ffGeneral, 18, 0, "3.14159265358979001"},
        {3.14159265358979, ffFixed, 15, 1, "3.1"},
        {1.0000000000000002, ffGeneral, 15, 0, "1"},
        {1.0000000000000002, ffFixed, 8, 2, "1.00"},
        {1.0000000000000002, ffFixed, 8, 5, "1.00000"},
        {1.0000000000000002, ffExponent, 2, 2, "1.0E+00"},
        {1.0000000000000002, ffNumber, 15, 3, "1.000"},
        {1.0000000000000002, ffGeneral, 18, 0, "1.00000000000000022"},
        {1.0000000000000002, ffFixed, 15, 1, "1.0"},
        {0.30000000000000004, ffGeneral, 15, 0, "0.3"},
        {0.30000000000000004, ffFixed, 8, 2, "0.30"},
        {0.30000000000000004, ffFixed, 8, 5, "0.30000"},
        {0.30000000000000004, ffExponent, 2, 2, "3.0E-01"},
        {0.30000000000000004, ffNumber, 15, 3, "0.300"},
        {0.30000000000000004, ffGeneral, 18, 0, "0.300000000000000044"},
        {0.30000000000000004, ffFixed, 15, 1, "0.3"},
        {12.345000000000001, ffGeneral, 15, 0, "12.345"},
        {12.345000000000001, ffFixed, 8, 2, "12.35"},
        {12.345000000000001, ffFixed, 8, 5, "12.34500"},
        {12.345000000000001, ffExponent, 2, 2, "1.2E+01"},
        {12.345000000000001, ffNumber, 15, 3, "12.345"},
        {12.345000000000001, ffGeneral, 18, 0, "12.3450000000000006"},
        {12.345000000000001, ffFixed, 15, 1, "12.3"},
        {1.45, ffGeneral, 15, 0, "1.45"},
        {1.45, ffFixed, 8, 2, "1.45"},
        {1.45, ffFixed, 8, 5, "1.45000"},
        {1.45, ffExponent, 2, 2, "1.4E+00"},
        {1.45, ffNumber, 15, 3, "1.450"},
        {1.45, ffGeneral, 18, 0, "1.44999999999999996"},
        {1.45, ffFixed, 15, 1, "1.4"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(std::string(c.Expected) + " " + std::to_string(c.Format) + " " + std::to_string(c.Precision)
                     + " " + std::to_string(c.Digits));
        EXPECT_EQ(FloatToStrF(c.Value, c.Format, c.Precision, c.Digits, DotSettings()),
                  QString::fromLatin1(c.Expected));
    }
}

// Values next to a power of ten and exact half-way points, checked by hand against their exact
// expansions (the double below 1e-5 is 9.99999999999999912396...E-6, the one below 100
// 99.99999999999998578914..., 0.000125 is 0.000125000000000000002602...).
TEST(FloatToStrF, RoundsByTheExactValueBehindTheShownDigits)
{
    EXPECT_EQ(FloatToStrF(std::nextafter(1.0, 0.0), ffFixed, 15, 2, DotSettings()), QStringLiteral("1.00"));
    EXPECT_EQ(FloatToStrF(std::nextafter(1e-5, 0.0), ffGeneral, 15, 0, DotSettings()), QStringLiteral("1E-5"));
    EXPECT_EQ(FloatToStrF(std::nextafter(1e-5, 0.0), ffGeneral, 18, 0, DotSettings()),
              QStringLiteral("9.99999999999999912E-6"));
    EXPECT_EQ(FloatToStrF(std::nextafter(100.0, 0.0), ffExponent, 18, 2, DotSettings()),
              QStringLiteral("9.99999999999999858E+01"));
    EXPECT_EQ(FloatToStrF(0.5, ffFixed, 15, 0, DotSettings()), QStringLiteral("1"));
    EXPECT_EQ(FloatToStrF(std::nextafter(0.5, 0.0), ffFixed, 15, 0, DotSettings()), QStringLiteral("0"));
    EXPECT_EQ(FloatToStrF(-0.000125, ffExponent, 2, 2, DotSettings()), QStringLiteral("-1.3E-04"));
}

// Half-way points and their neighbours half an ulp either side, negative zero, the smallest
// subnormal, the ends of the normal range, a value whose shortest text is a power of ten it lies
// below, and values whose shortest text has fewer, as many or more digits than are kept (up to 15
// kept digits the shortest text decides, at 16 and more it no longer may). The texts are those of
// exact decimal arithmetic on the double's value (Python's decimal module), rounded half away from
// zero.
TEST(FloatToStrF, TextsAtHalfWayPointsAndTheEndsOfTheRangeFollowTheExactValue)
{
    struct TCase {
        double Value;
        TFloatFormat Format;
        int Precision;
        int Digits;
        const char* Expected;
    };
    const TCase cases[] = {
        {0.125, ffFixed, 8, 2, "0.13"},
        {0.125, ffFixed, 8, 5, "0.12500"},
        {0.125, ffExponent, 2, 2, "1.3E-01"},
        {0.125, ffGeneral, 15, 0, "0.125"},
        {0.125, ffGeneral, 16, 0, "0.125"},
        {0.125, ffGeneral, 17, 0, "0.125"},
        {0.125, ffGeneral, 18, 0, "0.125"},
        {0.125, ffExponent, 15, 2, "1.25000000000000E-01"},
        {std::nextafter(0.125, 0.0), ffFixed, 8, 2, "0.12"},
        {std::nextafter(0.125, 0.0), ffFixed, 8, 5, "0.12500"},
        {std::nextafter(0.125, 0.0), ffExponent, 2, 2, "1.2E-01"},
        {std::nextafter(0.125, 0.0), ffGeneral, 15, 0, "0.125"},
        {std::nextafter(0.125, 0.0), ffGeneral, 16, 0, "0.125"},
        {std::nextafter(0.125, 0.0), ffGeneral, 17, 0, "0.12499999999999999"},
        {std::nextafter(0.125, 0.0), ffGeneral, 18, 0, "0.124999999999999986"},
        {std::nextafter(0.125, 0.0), ffExponent, 15, 2, "1.25000000000000E-01"},
        {std::nextafter(0.125, 1.0), ffFixed, 8, 2, "0.13"},
        {std::nextafter(0.125, 1.0), ffFixed, 8, 5, "0.12500"},
        {std::nextafter(0.125, 1.0), ffExponent, 2, 2, "1.3E-01"},
        {std::nextafter(0.125, 1.0), ffGeneral, 15, 0, "0.125"},
        {std::nextafter(0.125, 1.0), ffGeneral, 16, 0, "0.125"},
        {std::nextafter(0.125, 1.0), ffGeneral, 17, 0, "0.12500000000000003"},
        {std::nextafter(0.125, 1.0), ffGeneral, 18, 0, "0.125000000000000028"},
        {std::nextafter(0.125, 1.0), ffExponent, 15, 2, "1.25000000000000E-01"},
        {2.675, ffFixed, 8, 2, "2.67"},
        {2.675, ffFixed, 8, 5, "2.67500"},
        {2.675, ffExponent, 2, 2, "2.7E+00"},
        {2.675, ffGeneral, 15, 0, "2.675"},
        {2.675, ffGeneral, 16, 0, "2.675"},
        {2.675, ffGeneral, 17, 0, "2.6749999999999998"},
        {2.675, ffGeneral, 18, 0, "2.67499999999999982"},
        {2.675, ffExponent, 15, 2, "2.67500000000000E+00"},
        {1.005, ffFixed, 8, 2, "1.00"},
        {1.005, ffFixed, 8, 5, "1.00500"},
        {1.005, ffExponent, 2, 2, "1.0E+00"},
        {1.005, ffGeneral, 15, 0, "1.005"},
        {1.005, ffGeneral, 16, 0, "1.005"},
        {1.005, ffGeneral, 17, 0, "1.0049999999999999"},
        {1.005, ffGeneral, 18, 0, "1.00499999999999989"},
        {1.005, ffExponent, 15, 2, "1.00500000000000E+00"},
        {-2.5, ffFixed, 8, 2, "-2.50"},
        {-2.5, ffFixed, 8, 5, "-2.50000"},
        {-2.5, ffExponent, 2, 2, "-2.5E+00"},
        {-2.5, ffGeneral, 15, 0, "-2.5"},
        {-2.5, ffGeneral, 16, 0, "-2.5"},
        {-2.5, ffGeneral, 17, 0, "-2.5"},
        {-2.5, ffGeneral, 18, 0, "-2.5"},
        {-2.5, ffExponent, 15, 2, "-2.50000000000000E+00"},
        {0.35, ffFixed, 8, 2, "0.35"},
        {0.35, ffFixed, 8, 5, "0.35000"},
        {0.35, ffExponent, 2, 2, "3.5E-01"},
        {0.35, ffGeneral, 15, 0, "0.35"},
        {0.35, ffGeneral, 16, 0, "0.35"},
        {0.35, ffGeneral, 17, 0, "0.34999999999999998"},
        {0.35, ffGeneral, 18, 0, "0.349999999999999978"},
        {0.35, ffExponent, 15, 2, "3.50000000000000E-01"},
        {-0.0, ffFixed, 8, 2, "0.00"},
        {-0.0, ffFixed, 8, 5, "0.00000"},
        {-0.0, ffExponent, 2, 2, "0.0E+00"},
        {-0.0, ffGeneral, 15, 0, "0"},
        {-0.0, ffGeneral, 16, 0, "0"},
        {-0.0, ffGeneral, 17, 0, "0"},
        {-0.0, ffGeneral, 18, 0, "0"},
        {-0.0, ffExponent, 15, 2, "0.00000000000000E+00"},
        {0.1, ffFixed, 8, 2, "0.10"},
        {0.1, ffFixed, 8, 5, "0.10000"},
        {0.1, ffExponent, 2, 2, "1.0E-01"},
        {0.1, ffGeneral, 15, 0, "0.1"},
        {0.1, ffGeneral, 16, 0, "0.1"},
        {0.1, ffGeneral, 17, 0, "0.10000000000000001"},
        {0.1, ffGeneral, 18, 0, "0.100000000000000006"},
        {0.1, ffExponent, 15, 2, "1.00000000000000E-01"},
        {1e23, ffFixed, 8, 2, "1E23"},
        {1e23, ffFixed, 8, 5, "1E23"},
        {1e23, ffExponent, 2, 2, "1.0E+23"},
        {1e23, ffGeneral, 15, 0, "1E23"},
        {1e23, ffGeneral, 16, 0, "9.999999999999999E22"},
        {1e23, ffGeneral, 17, 0, "9.9999999999999992E22"},
        {1e23, ffGeneral, 18, 0, "9.99999999999999916E22"},
        {1e23, ffExponent, 15, 2, "1.00000000000000E+23"},
        {9.5e-5, ffFixed, 8, 2, "0.00"},
        {9.5e-5, ffFixed, 8, 5, "0.00010"},
        {9.5e-5, ffExponent, 2, 2, "9.5E-05"},
        {9.5e-5, ffGeneral, 15, 0, "9.5E-5"},
        {9.5e-5, ffGeneral, 16, 0, "9.500000000000001E-5"},
        {9.5e-5, ffGeneral, 17, 0, "9.5000000000000005E-5"},
        {9.5e-5, ffGeneral, 18, 0, "9.50000000000000052E-5"},
        {9.5e-5, ffExponent, 15, 2, "9.50000000000000E-05"},
        {std::nextafter(1.0, 0.0), ffFixed, 8, 2, "1.00"},
        {std::nextafter(1.0, 0.0), ffFixed, 8, 5, "1.00000"},
        {std::nextafter(1.0, 0.0), ffExponent, 2, 2, "1.0E+00"},
        {std::nextafter(1.0, 0.0), ffGeneral, 15, 0, "1"},
        {std::nextafter(1.0, 0.0), ffGeneral, 16, 0, "0.9999999999999999"},
        {std::nextafter(1.0, 0.0), ffGeneral, 17, 0, "0.99999999999999989"},
        {std::nextafter(1.0, 0.0), ffGeneral, 18, 0, "0.999999999999999889"},
        {std::nextafter(1.0, 0.0), ffExponent, 15, 2, "1.00000000000000E+00"},
        {1234567.125, ffFixed, 8, 2, "1234567.10"},
        {1234567.125, ffFixed, 8, 5, "1234567.10000"},
        {1234567.125, ffExponent, 2, 2, "1.2E+06"},
        {1234567.125, ffGeneral, 15, 0, "1234567.125"},
        {1234567.125, ffGeneral, 16, 0, "1234567.125"},
        {1234567.125, ffGeneral, 17, 0, "1234567.125"},
        {1234567.125, ffGeneral, 18, 0, "1234567.125"},
        {1234567.125, ffExponent, 15, 2, "1.23456712500000E+06"},
        {123456789.5, ffFixed, 8, 2, "1.2345679E8"},
        {123456789.5, ffFixed, 8, 5, "1.2345679E8"},
        {123456789.5, ffExponent, 2, 2, "1.2E+08"},
        {123456789.5, ffGeneral, 15, 0, "123456789.5"},
        {123456789.5, ffGeneral, 16, 0, "123456789.5"},
        {123456789.5, ffGeneral, 17, 0, "123456789.5"},
        {123456789.5, ffGeneral, 18, 0, "123456789.5"},
        {123456789.5, ffExponent, 15, 2, "1.23456789500000E+08"},
        {99999.995, ffFixed, 8, 2, "99999.99"},
        {99999.995, ffFixed, 8, 5, "99999.99500"},
        {99999.995, ffExponent, 2, 2, "1.0E+05"},
        {99999.995, ffGeneral, 15, 0, "99999.995"},
        {99999.995, ffGeneral, 16, 0, "99999.995"},
        {99999.995, ffGeneral, 17, 0, "99999.994999999995"},
        {99999.995, ffGeneral, 18, 0, "99999.9949999999953"},
        {99999.995, ffExponent, 15, 2, "9.99999950000000E+04"},
        {999999995.0, ffFixed, 8, 2, "1E9"},
        {999999995.0, ffFixed, 8, 5, "1E9"},
        {999999995.0, ffExponent, 2, 2, "1.0E+09"},
        {999999995.0, ffGeneral, 15, 0, "999999995"},
        {999999995.0, ffGeneral, 16, 0, "999999995"},
        {999999995.0, ffGeneral, 17, 0, "999999995"},
        {999999995.0, ffGeneral, 18, 0, "999999995"},
        {999999995.0, ffExponent, 15, 2, "9.99999995000000E+08"},
        {5e-324, ffFixed, 8, 2, "0.00"},
        {5e-324, ffFixed, 8, 5, "0.00000"},
        {5e-324, ffExponent, 2, 2, "4.9E-324"},
        {5e-324, ffGeneral, 15, 0, "4.94065645841247E-324"},
        {5e-324, ffGeneral, 16, 0, "4.940656458412465E-324"},
        {5e-324, ffGeneral, 17, 0, "4.9406564584124654E-324"},
        {5e-324, ffGeneral, 18, 0, "4.94065645841246544E-324"},
        {5e-324, ffExponent, 15, 2, "4.94065645841247E-324"},
        {2.2250738585072014e-308, ffFixed, 8, 2, "0.00"},
        {2.2250738585072014e-308, ffFixed, 8, 5, "0.00000"},
        {2.2250738585072014e-308, ffExponent, 2, 2, "2.2E-308"},
        {2.2250738585072014e-308, ffGeneral, 15, 0, "2.2250738585072E-308"},
        {2.2250738585072014e-308, ffGeneral, 16, 0, "2.225073858507201E-308"},
        {2.2250738585072014e-308, ffGeneral, 17, 0, "2.2250738585072014E-308"},
        {2.2250738585072014e-308, ffGeneral, 18, 0, "2.22507385850720138E-308"},
        {2.2250738585072014e-308, ffExponent, 15, 2, "2.22507385850720E-308"},
        {1.7976931348623157e308, ffFixed, 8, 2, "1.7976931E308"},
        {1.7976931348623157e308, ffFixed, 8, 5, "1.7976931E308"},
        {1.7976931348623157e308, ffExponent, 2, 2, "1.8E+308"},
        {1.7976931348623157e308, ffGeneral, 15, 0, "1.79769313486232E308"},
        {1.7976931348623157e308, ffGeneral, 16, 0, "1.797693134862316E308"},
        {1.7976931348623157e308, ffGeneral, 17, 0, "1.7976931348623157E308"},
        {1.7976931348623157e308, ffGeneral, 18, 0, "1.79769313486231571E308"},
        {1.7976931348623157e308, ffExponent, 15, 2, "1.79769313486232E+308"},
        {0.30000000000000004, ffFixed, 8, 2, "0.30"},
        {0.30000000000000004, ffFixed, 8, 5, "0.30000"},
        {0.30000000000000004, ffExponent, 2, 2, "3.0E-01"},
        {0.30000000000000004, ffGeneral, 15, 0, "0.3"},
        {0.30000000000000004, ffGeneral, 16, 0, "0.3"},
        {0.30000000000000004, ffGeneral, 17, 0, "0.30000000000000004"},
        {0.30000000000000004, ffGeneral, 18, 0, "0.300000000000000044"},
        {0.30000000000000004, ffExponent, 15, 2, "3.00000000000000E-01"},
        {1e-7, ffFixed, 8, 2, "0.00"},
        {1e-7, ffFixed, 8, 5, "0.00000"},
        {1e-7, ffExponent, 2, 2, "1.0E-07"},
        {1e-7, ffGeneral, 15, 0, "1E-7"},
        {1e-7, ffGeneral, 16, 0, "1E-7"},
        {1e-7, ffGeneral, 17, 0, "9.9999999999999995E-8"},
        {1e-7, ffGeneral, 18, 0, "9.99999999999999955E-8"},
        {1e-7, ffExponent, 15, 2, "1.00000000000000E-07"},
        {-123.456789012345678, ffFixed, 8, 2, "-123.46"},
        {-123.456789012345678, ffFixed, 8, 5, "-123.45679"},
        {-123.456789012345678, ffExponent, 2, 2, "-1.2E+02"},
        {-123.456789012345678, ffGeneral, 15, 0, "-123.456789012346"},
        {-123.456789012345678, ffGeneral, 16, 0, "-123.4567890123457"},
        {-123.456789012345678, ffGeneral, 17, 0, "-123.45678901234568"},
        {-123.456789012345678, ffGeneral, 18, 0, "-123.456789012345681"},
        {-123.456789012345678, ffExponent, 15, 2, "-1.23456789012346E+02"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hexfloat << c.Value << " " << c.Format << " " << c.Precision << " "
                                        << c.Digits);
        EXPECT_EQ(FloatToStrF(c.Value, c.Format, c.Precision, c.Digits, DotSettings()), QString::fromLatin1(c.Expected));
    }
}

TEST(FloatToStrF, CurrencyPlacesTheSymbolByTheFourPositiveAndSixteenNegativeForms)
{
    const char* const positive[] = {"$1,234.50", "1,234.50$", "$ 1,234.50", "1,234.50 $"};
    const char* const negative[] = {"($1,234.50)", "-$1,234.50",  "$-1,234.50",  "$1,234.50-",
                                    "(1,234.50$)", "-1,234.50$",  "1,234.50-$",  "1,234.50$-",
                                    "-1,234.50 $", "-$ 1,234.50", "1,234.50 $-", "$ 1,234.50-",
                                    "$ -1,234.50", "1,234.50- $", "($ 1,234.50)", "(1,234.50 $)"};
    TFormatSettings fs = DotSettings();
    for (int i = 0; i < 4; ++i) {
        fs.CurrencyFormat = static_cast<std::uint8_t>(i);
        EXPECT_EQ(FloatToStrF(1234.5, ffCurrency, 15, 2, fs), QString::fromLatin1(positive[i])) << i;
    }
    for (int i = 0; i < 16; ++i) {
        fs.NegCurrFormat = static_cast<std::uint8_t>(i);
        EXPECT_EQ(FloatToStrF(-1234.5, ffCurrency, 15, 2, fs), QString::fromLatin1(negative[i])) << i;
    }
    // The runtime library's own test: form 8 with four decimals.
    fs.NegCurrFormat = 8;
    EXPECT_EQ(FloatToStrF(-12345.1234, ffCurrency, 19, 4, fs), QStringLiteral("-12,345.1234 $"));
    // A negative value that rounds to zero takes the positive form; no digits given: CurrencyDecimals.
    fs.CurrencyFormat = 0;
    fs.CurrencyDecimals = 3;
    EXPECT_EQ(FloatToStrF(-0.0001, ffCurrency, 15, -1, fs), QStringLiteral("$0.000"));
}

TEST(FloatToText, WritesAtMostTheCapacityAndReportsTheWholeLength)
{
    char16_t buffer[8] = {};
    const std::size_t length = FloatToText(buffer, 4, 1234.5678, ffFixed, 15, 2, DotSettings());
    EXPECT_EQ(length, 7u);
    EXPECT_EQ(QString(reinterpret_cast<const QChar*>(buffer), 4), QStringLiteral("1234"));
    EXPECT_EQ(buffer[4], u'\0');
    EXPECT_EQ(FloatToText(nullptr, 0, -KInf, ffGeneral, 15, 0, DotSettings()), 4u);
}

// ---------------------------------------------------------------------------------------------
// FormatFloat

TEST(FormatFloat, DocumentedPictureTable)
{
    // The classic table of pictures against 1234, -1234, 0.5 and 0.
    struct TRow {
        const char* Picture;
        const char* Texts[4];
    };
    const TRow rows[] = {
        {"", {"1234", "-1234", "0.5", "0"}},
        {"0", {"1234", "-1234", "1", "0"}},
        {"0.00", {"1234.00", "-1234.00", "0.50", "0.00"}},
        {"#.##", {"1234", "-1234", ".5", ""}},
        {"#,##0.00", {"1,234.00", "-1,234.00", "0.50", "0.00"}},
        {"#,##0.00;(#,##0.00)", {"1,234.00", "(1,234.00)", "0.50", "0.00"}},
        {"#,##0.00;;Zero", {"1,234.00", "-1,234.00", "0.50", "Zero"}},
        {"0.000E+00", {"1.234E+03", "-1.234E+03", "5.000E-01", "0.000E+00"}},
        {"#.###E-0", {"1.234E3", "-1.234E3", "5E-1", "0E0"}},
    };
    const double values[4] = {1234.0, -1234.0, 0.5, 0.0};
    for (const TRow& row : rows)
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(FormatFloat(QString::fromLatin1(row.Picture), values[i], DotSettings()),
                      QString::fromLatin1(row.Texts[i]))
                << row.Picture << " " << values[i];
}

TEST(FormatFloat, PlaceholdersLiteralsRoundingAndFallbacks)
{
    struct TCase {
        const char* Picture;
        double Value;
        const char* Expected;
    };
    const TCase cases[] = {
        {"0.00", 3.14159, "3.14"},
        {"\"Value: \"0.00", 3.14159, "Value: 3.14"},
        {"'#'0 'pcs'", 5.0, "#5 pcs"},
        {"000", 5.0, "005"},
        {"00", 12345.0, "12345"},
        {"00-00", 1234.0, "12-34"},
        {"#,##0", 1234567.0, "1,234,567"},
        {"#,##0.00", 1234567.891, "1,234,567.89"},
        {"0.0", 0.25, "0.3"}, // exact tie: away from zero
        {"0", 2.5, "3"},
        {"0", -2.5, "-3"},
        {"0.00", -0.001, "0.00"},
        {"0.00;-0.00;\"zero\"", 0.001, "zero"}, // rounds to zero: the zero section
        {"0.0#", 1.5, "1.5"},
        {"0.0#", 1.257, "1.26"},
        {".00", 12.345, "12.35"}, // 12.3450000000000006...
        {"0.00E+00", 12345.6789, "1.23E+04"},
        {"0.0E-0", 0.000123, "1.2E-4"},
        {"0.0e+000", 1.5e100, "1.5e+100"},
        {"00.0E+0", 0.000123, "12.3E-5"},
        {"0E", 5.0, "5E"}, // "E" without a sign is literal
        {"0", 1e20, "1E20"},
        {"0.00", KNaN, "NAN"},
        {"0.00", -KInf, "-INF"},
        {";(0)", 5.0, "5"}, // an empty section: the general form
        {";(0)", -5.0, "(5)"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Picture);
        EXPECT_EQ(FormatFloat(QString::fromLatin1(c.Picture), c.Value, DotSettings()),
                  QString::fromLatin1(c.Expected));
    }
    EXPECT_EQ(FormatFloat(QStringLiteral("#,##0.00"), 1234.5, CommaSettings()), QStringLiteral("1.234,50"));
    EXPECT_EQ(FormatFloat(QStringLiteral("0.00"), 2.0), QStringLiteral("2.00"));
}

// ---------------------------------------------------------------------------------------------
// Float parsing

TEST(StrToFloat, AcceptsSignsBlanksExponentsAndSpecialWords)
{
    struct TCase {
        const char* Text;
        bool Comma;
        double Expected;
    };
    const TCase good[] = {
        {"1.5", false, 1.5},
        {" 1.5 ", false, 1.5},
        {"\t2\t", false, 2.0},
        {"-1.5", false, -1.5},
        {"+1.5", false, 1.5},
        {"1e3", false, 1000.0},
        {"1E-3", false, 0.001},
        {"1.5e+2", false, 150.0},
        {".5", false, 0.5},
        {"5.", false, 5.0},
        {"007", false, 7.0},
        {"0.100000001490116", false, 0.100000001490116},
        {"4.94065645841247E-324", false, 5e-324},
        {"1.7976931348623157E308", false, DBL_MAX},
        {"1e-400", false, 0.0}, // underflow gives zero
        {"INF", false, KInf},
        {"+inf", false, KInf},
        {"-Inf", false, -KInf},
        {"1,5", true, 1.5},
        {"-0,25e1", true, -2.5},
        {"-INF", true, -KInf},
    };
    for (const TCase& c : good) {
        SCOPED_TRACE(c.Text);
        double value = -99.0;
        ASSERT_TRUE(TryStrToFloat(QString::fromLatin1(c.Text), value, c.Comma ? CommaSettings() : DotSettings()));
        EXPECT_EQ(value, c.Expected);
    }
    double value = 0.0;
    EXPECT_TRUE(TryStrToFloat(QStringLiteral("nan"), value, DotSettings()));
    EXPECT_TRUE(std::isnan(value));
    EXPECT_TRUE(TryStrToFloat(QStringLiteral("NaN"), value, CommaSettings()));
    EXPECT_TRUE(std::isnan(value));
}

TEST(StrToFloat, RejectsSeparatorsOfTheOtherKindAndMalformedTexts)
{
    struct TCase {
        const char* Text;
        bool Comma;
    };
    const TCase bad[] = {
        {"", false},      {"   ", false},     {"1,5", false},   {"1,000.5", false}, {"1.2.3", false},
        {"e5", false},    {".", false},       {"1e", false},    {"1e+", false},     {"--1", false},
        {"+-1", false},   {"1 000", false},   {"0x10", false},  {"1.5x", false},    {"-NAN", false},
        {"INF1", false},  {"1e400", false},   {"-1e400", false}, {"1.5", true},     {"1.000,5", true},
        {"1,5,0", true},
        {"1.79769313486232E308", false}, // DBL_MAX's 15-digit text lies beyond the range
    };
    for (const TCase& c : bad) {
        SCOPED_TRACE(c.Text);
        double value = 42.0;
        EXPECT_FALSE(TryStrToFloat(QString::fromLatin1(c.Text), value, c.Comma ? CommaSettings() : DotSettings()));
    }
    EXPECT_EQ(MessageOf<EConvertError>([] { StrToFloat(QStringLiteral("1,5x"), DotSettings()); }),
              QStringLiteral("'1,5x' is not a valid floating point value"));
    EXPECT_EQ(StrToFloat(QStringLiteral("2.25")), 2.25);
    EXPECT_EQ(StrToFloatDef(QStringLiteral("abc"), -1.0), -1.0);
    EXPECT_EQ(StrToFloatDef(QStringLiteral("0,5"), -1.0, CommaSettings()), 0.5);
}

TEST(StrToFloat, ReadsBackWhatFloatToStrWroteUnderEitherSeparator)
{
    const double values[] = {0.1, -1234.5678, 1e-5, 1.23456789012346e17, 5e-324, -1.7976931348623e308};
    for (const TFormatSettings& fs : {DotSettings(), CommaSettings()})
        for (const double v : values) {
            const QString text = FloatToStr(v, fs);
            EXPECT_EQ(StrToFloat(text, fs), CRead(FloatToStr(v, DotSettings()).toStdString())) << text.toStdString();
        }
}

// ---------------------------------------------------------------------------------------------
// Integer texts

TEST(StrToInt, DecimalAndHexadecimalTextsWithinTheTypesRange)
{
    struct TCase {
        const char* Text;
        bool Ok;
        std::int32_t Value;
    };
    const TCase cases[] = {
        {"0", true, 0},
        {"123", true, 123},
        {"-123", true, -123},
        {"+7", true, 7},
        {"  42", true, 42},
        {"007", true, 7},
        {"$FF", true, 255},
        {"0x1f", true, 31},
        {"0X1F", true, 31},
        {"x10", true, 16},
        {"X10", true, 16},
        {"$FFFFFFFF", true, -1},
        {"$80000000", true, std::numeric_limits<std::int32_t>::min()},
        {"-$1", true, -1},
        {"2147483647", true, 2147483647},
        {"-2147483648", true, std::numeric_limits<std::int32_t>::min()},
        {"", false, 0},
        {" ", false, 0},
        {"-", false, 0},
        {"$", false, 0},
        {"0x", false, 0},
        {"12a", false, 0},
        {"1 ", false, 0},
        {"1.0", false, 0},
        {"1e3", false, 0},
        {"--1", false, 0},
        {"2147483648", false, 0},
        {"-2147483649", false, 0},
        {"$100000000", false, 0},
        {"99999999999999999999999", false, 0},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Text);
        std::int32_t value = 77;
        EXPECT_EQ(TryStrToInt(QString::fromLatin1(c.Text), value), c.Ok);
        if (c.Ok) {
            EXPECT_EQ(value, c.Value);
        }
    }
}

TEST(StrToInt, SixtyFourBitAndUnsignedRanges)
{
    std::int64_t i64 = 0;
    EXPECT_TRUE(TryStrToInt64(QStringLiteral("9223372036854775807"), i64));
    EXPECT_EQ(i64, std::numeric_limits<std::int64_t>::max());
    EXPECT_TRUE(TryStrToInt64(QStringLiteral("-9223372036854775808"), i64));
    EXPECT_EQ(i64, std::numeric_limits<std::int64_t>::min());
    EXPECT_TRUE(TryStrToInt64(QStringLiteral("$FFFFFFFFFFFFFFFF"), i64));
    EXPECT_EQ(i64, -1);
    EXPECT_TRUE(TryStrToInt64(QStringLiteral("0x100000000"), i64));
    EXPECT_EQ(i64, 4294967296);
    EXPECT_FALSE(TryStrToInt64(QStringLiteral("9223372036854775808"), i64));
    EXPECT_FALSE(TryStrToInt64(QStringLiteral("$10000000000000000"), i64));

    std::uint32_t u32 = 0;
    EXPECT_TRUE(TryStrToUInt(QStringLiteral("4294967295"), u32));
    EXPECT_EQ(u32, 4294967295u);
    EXPECT_TRUE(TryStrToUInt(QStringLiteral("$FFFFFFFF"), u32));
    EXPECT_EQ(u32, 4294967295u);
    EXPECT_TRUE(TryStrToUInt(QStringLiteral("-0"), u32));
    EXPECT_EQ(u32, 0u);
    EXPECT_FALSE(TryStrToUInt(QStringLiteral("4294967296"), u32));
    EXPECT_FALSE(TryStrToUInt(QStringLiteral("-1"), u32));

    std::uint64_t u64 = 0;
    EXPECT_TRUE(TryStrToUInt64(QStringLiteral("18446744073709551615"), u64));
    EXPECT_EQ(u64, std::numeric_limits<std::uint64_t>::max());
    EXPECT_FALSE(TryStrToUInt64(QStringLiteral("18446744073709551616"), u64));
    EXPECT_FALSE(TryStrToUInt64(QStringLiteral("-5"), u64));
}

TEST(StrToInt, RaisesOrGivesTheDefaultForBadTexts)
{
    EXPECT_EQ(MessageOf<EConvertError>([] { StrToInt(QStringLiteral("12a")); }),
              QStringLiteral("'12a' is not a valid integer value"));
    EXPECT_EQ(MessageOf<EConvertError>([] { StrToInt64(QStringLiteral("9223372036854775808")); }),
              QStringLiteral("'9223372036854775808' is not a valid integer value"));
    EXPECT_EQ(StrToInt(QStringLiteral(" -17")), -17);
    EXPECT_EQ(StrToInt64(QStringLiteral("$7FFFFFFFFFFFFFFF")), std::numeric_limits<std::int64_t>::max());
    EXPECT_EQ(StrToIntDef(QStringLiteral("x"), 5), 5);
    EXPECT_EQ(StrToIntDef(QStringLiteral("6"), 5), 6);
    EXPECT_EQ(StrToInt64Def(QString(), -5), -5);
}

TEST(IntToStr, DecimalAndUpperCaseHexadecimalTexts)
{
    EXPECT_EQ(IntToStr(std::numeric_limits<std::int64_t>::min()), QStringLiteral("-9223372036854775808"));
    EXPECT_EQ(IntToStr(0), QStringLiteral("0"));
    EXPECT_EQ(UIntToStr(std::numeric_limits<std::uint64_t>::max()), QStringLiteral("18446744073709551615"));
    EXPECT_EQ(IntToHex(255, 4), QStringLiteral("00FF"));
    EXPECT_EQ(IntToHex(0, 0), QStringLiteral("0"));
    EXPECT_EQ(IntToHex(0xDEADBEEF, 2), QStringLiteral("DEADBEEF"));
    EXPECT_EQ(IntToHex(static_cast<std::uint64_t>(-1), 1), QStringLiteral("FFFFFFFFFFFFFFFF"));
}

// ---------------------------------------------------------------------------------------------
// Boolean texts

TEST(BoolToStr, NumbersOrWordsAndTheirReading)
{
    EXPECT_EQ(BoolToStr(true), QStringLiteral("-1"));
    EXPECT_EQ(BoolToStr(false), QStringLiteral("0"));
    EXPECT_EQ(BoolToStr(true, true), QStringLiteral("True"));
    EXPECT_EQ(BoolToStr(false, true), QStringLiteral("False"));

    struct TCase {
        const char* Text;
        bool Ok;
        bool Value;
    };
    const TCase cases[] = {
        {"True", true, true}, {"FALSE", true, false}, {"true", true, true},  {"-1", true, true},
        {"0", true, false},   {"2", true, true},      {"0.0", true, false},  {"0.5", true, true},
        {"1e3", true, true},  {"$0", true, false},    {"", false, false},    {"yes", false, false},
        {"T", false, false},  {"Truex", false, false}, {"NAN", false, false}, {" True", false, false},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Text);
        bool value = !c.Value;
        EXPECT_EQ(TryStrToBool(QString::fromLatin1(c.Text), value), c.Ok);
        if (c.Ok) {
            EXPECT_EQ(value, c.Value);
        }
    }
    EXPECT_EQ(MessageOf<EConvertError>([] { StrToBool(QStringLiteral("yes")); }),
              QStringLiteral("'yes' is not a valid boolean value"));
    EXPECT_TRUE(StrToBool(QStringLiteral("-1")));
    EXPECT_TRUE(StrToBoolDef(QStringLiteral("maybe"), true));
    EXPECT_FALSE(StrToBoolDef(QStringLiteral("false"), true));
}

// ---------------------------------------------------------------------------------------------
// Rounding

TEST(Round, TiesToEvenAndInvalidOperationOutsideTheRange)
{
    struct TCase {
        double Value;
        std::int64_t Rounded;
        std::int64_t Truncated;
    };
    const TCase cases[] = {
        {2.5, 2, 2},
        {3.5, 4, 3},
        {-2.5, -2, -2},
        {-3.5, -4, -3},
        {0.5, 0, 0},
        {1.5, 2, 1},
        {0.49999999999999994, 0, 0},
        {2.6, 3, 2},
        {-2.6, -3, -2},
        {-0.4, 0, 0},
        {4503599627370497.0, 4503599627370497, 4503599627370497},
        {9.2e18, 9200000000000000000, 9200000000000000000},
        {-9223372036854775808.0, std::numeric_limits<std::int64_t>::min(), std::numeric_limits<std::int64_t>::min()},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Value);
        EXPECT_EQ(Round(c.Value), c.Rounded);
        EXPECT_EQ(Trunc(c.Value), c.Truncated);
    }
    for (const double bad : {KNaN, KInf, -KInf, 9.3e18, -9.3e18, 9223372036854775808.0}) {
        SCOPED_TRACE(bad);
        EXPECT_EQ(MessageOf<EInvalidOp>([bad] { Round(bad); }), QStringLiteral("Invalid floating point operation"));
        EXPECT_EQ(MessageOf<EInvalidOp>([bad] { Trunc(bad); }), QStringLiteral("Invalid floating point operation"));
    }
    EXPECT_EQ(Frac(2.75), 0.75);
    EXPECT_EQ(Frac(-2.75), -0.75);
    EXPECT_EQ(Int(-2.75), -2.0);
    EXPECT_EQ(Int(2.75), 2.0);
}

TEST(RoundTo, BankersAndSimpleRoundingAtAPowerOfTen)
{
    struct TCase {
        double Value;
        int Digit;
        double Bankers;
        double Simple;
    };
    const TCase cases[] = {
        {1234567.0, 3, 1235000.0, 1235000.0}, // documented examples
        {1.234, -2, 1.23, 1.23},
        {1.235, -2, 1.24, 1.24},
        {1.245, -2, 1.24, 1.25},
        {2.5, 0, 2.0, 3.0},
        {3.5, 0, 4.0, 4.0},
        {-1.5, 0, -2.0, -2.0},
        {-2.5, 0, -2.0, -3.0},
        {-1.235, -2, -1.24, -1.24},
        {0.0049, -2, 0.0, 0.0},
        {0.005, -2, 0.0, 0.01},
        {999.5, 0, 1000.0, 1000.0},
        {1500.0, 3, 2000.0, 2000.0},
        {2500.0, 3, 2000.0, 3000.0},
        {0.1, -5, 0.1, 0.1},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.Value << " at " << c.Digit);
        EXPECT_EQ(RoundTo(c.Value, c.Digit), c.Bankers);
        EXPECT_EQ(SimpleRoundTo(c.Value, c.Digit), c.Simple);
    }
    EXPECT_EQ(SimpleRoundTo(3.14159), 3.14);
    EXPECT_TRUE(std::isnan(RoundTo(KNaN, -2)));
    EXPECT_EQ(SimpleRoundTo(-KInf, 0), -KInf);
}

TEST(SameValue, ClassicEpsilonScaledToTheSmallerMagnitude)
{
    EXPECT_TRUE(SameValue(1.0, 1.0 + 1e-13));
    EXPECT_FALSE(SameValue(1.0, 1.0 + 1e-11));
    EXPECT_TRUE(SameValue(1e6, 1e6 + 1e-7));
    EXPECT_FALSE(SameValue(1e6, 1e6 + 1e-5));
    EXPECT_TRUE(SameValue(0.0, 1e-13));
    EXPECT_FALSE(SameValue(0.0, 1e-11));
    EXPECT_TRUE(SameValue(1.0, 1.05, 0.1));
    EXPECT_FALSE(SameValue(1.2, 1.0, 0.1));
    EXPECT_FALSE(SameValue(KNaN, KNaN));
    EXPECT_TRUE(SameValue(KInf, KInf));
    EXPECT_FALSE(SameValue(KInf, -KInf));
}

// ---------------------------------------------------------------------------------------------
// Integer arithmetic

TEST(DivMod, TruncateTowardZeroAndRaiseOnZeroDivisor)
{
    EXPECT_EQ(Div(7, 2), 3);
    EXPECT_EQ(Mod(7, 2), 1);
    EXPECT_EQ(Div(-7, 2), -3);
    EXPECT_EQ(Mod(-7, 2), -1);
    EXPECT_EQ(Div(7, -2), -3);
    EXPECT_EQ(Mod(7, -2), 1);
    EXPECT_EQ(MessageOf<EDivByZero>([] { Div(1, 0); }), QStringLiteral("Division by zero"));
    EXPECT_EQ(MessageOf<EDivByZero>([] { Mod(1, 0); }), QStringLiteral("Division by zero"));
    // The one quotient that does not fit.
    EXPECT_THROW(Div(std::numeric_limits<std::int64_t>::min(), -1), ERangeError);
    EXPECT_EQ(Mod(std::numeric_limits<std::int64_t>::min(), -1), 0);
}

TEST(MulDiv, RoundsHalfAwayFromZeroAndGivesMinusOneWhenItCannot)
{
    constexpr std::int32_t max = std::numeric_limits<std::int32_t>::max();
    constexpr std::int32_t min = std::numeric_limits<std::int32_t>::min();
    struct TCase {
        std::int32_t A, B, C, Expected;
    };
    const TCase cases[] = {
        {1, 3, 2, 2},       {-1, 3, 2, -2},     {5, 5, 0, -1},       {10, 10, 3, 33}, {2, 1, 3, 1},
        {1, 1, 3, 0},       {-5, 1, 2, -3},     {5, 1, -2, -3},      {-5, 1, -2, 3},  {0, 7, 3, 0},
        {max, 2, 1, -1},    {max, max, max, max}, {min, 1, 1, min}, {min, -1, 1, -1}, {100000, 100000, 1, -1},
        {100000, 100000, 10000, 1000000},
    };
    for (const TCase& c : cases)
        EXPECT_EQ(MulDiv(c.A, c.B, c.C), c.Expected) << c.A << " * " << c.B << " / " << c.C;
}
