// Temperature scaling against the standards' printed values: the ITS-90 thermocouple tables (NIST
// Monograph 175 / IEC 60584-1) and the PT100 table of IEC 60751, then the conversions, ranges,
// names and error helpers of the scaling object.
#include "instruments/uncertainty/SensorScalingUnit.h"

#include "core/runtime/Exception.h"
#include "instruments/uncertainty/ThermocoupleReference.h"
#include "support/QtPrinters.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace velmora::instruments {
namespace {

using Scaling = TSensorScaling;

// The table entry of a type at a temperature.
double TableValue(TSensorScalingType AType, double ATemperature)
{
    const TSensorScaling scaling(AType, 0);
    const auto index = static_cast<std::size_t>(std::lround((ATemperature - scaling.ScaleMin()) / scaling.ScaleDiff()));
    return scaling.ScaleArr().at(index);
}

TEST(SensorScalingTables, MatchThePublishedThermocoupleTables)
{
    // Printed ITS-90 reference values in mV.
    struct Case { TSensorScalingType type; double temperature; double emf; };
    const Case cases[] = {
        {sstTypeK, -270, -6.458}, {sstTypeK, -200, -5.891}, {sstTypeK, 100, 4.096},
        {sstTypeK, 350, 14.293},  {sstTypeK, 1000, 41.276}, {sstTypeK, 1370, 54.819},
        {sstTypeJ, 350, 19.090},  {sstTypeJ, 500, 27.393},  {sstTypeJ, 1200, 69.553},
        {sstTypeT, -270, -6.258}, {sstTypeT, -200, -5.603}, {sstTypeT, -50, -1.819},
        {sstTypeT, 350, 17.819},  {sstTypeT, 400, 20.872},
        {sstTypeE, 350, 24.964},  {sstTypeE, 1000, 76.373},
        {sstTypeR, 350, 2.896},   {sstTypeS, 350, 2.786},
        {sstTypeN, 350, 11.136},  {sstTypeN, 1300, 47.513},
        {sstTypeB, 350, 0.596},   {sstTypeB, 1820, 13.820},
        {sstTypeK1C, -261, -6.444}, {sstTypeK1C, -207, -5.994}, {sstTypeK1C, 1372, 54.886},
        {sstTypeT1C, -263, -6.242}, {sstTypeT1C, -205, -5.680},
    };
    for (const Case& c : cases)
        EXPECT_DOUBLE_EQ(TableValue(c.type, c.temperature), c.emf)
            << Scaling::GetScalingTypeToName(c.type).toStdString() << " at " << c.temperature;
}

TEST(SensorScalingTables, HaveTheLengthsOfTheirRanges)
{
    struct Case { TSensorScalingType type; std::size_t length; };
    const Case cases[] = {{sstTypeK, 165}, {sstTypeJ, 142}, {sstTypeT, 68},  {sstTypeE, 128},
                          {sstTypeR, 182}, {sstTypeS, 182}, {sstTypeN, 158}, {sstTypeB, 183},
                          {sstTypeL, 91},  {sstTypeC, 232}, {sstTypeU, 81},  {sstPT100, 106},
                          {sstPT2000, 106}, {sstTypeT1C, 671}, {sstTypeK1C, 1643}};
    for (const Case& c : cases)
        EXPECT_EQ(TSensorScaling(c.type, 0).ScaleArr().size(), c.length) << int(c.type);
}

TEST(SensorScalingTables, TypesLAndUFollowDin43710)
{
    // The standard's basic values at every 100 °C, as printed in the DIN 43710 tables of
    // thermoelectric voltages (reference junction 0 °C).
    struct Case { TSensorScalingType type; double temperature; double emf; };
    const Case cases[] = {
        {sstTypeL, 0, 0.00},     {sstTypeL, 100, 5.37},   {sstTypeL, 200, 10.95}, {sstTypeL, 300, 16.56},
        {sstTypeL, 400, 22.16},  {sstTypeL, 500, 27.85},  {sstTypeL, 600, 33.66}, {sstTypeL, 700, 39.72},
        {sstTypeL, 800, 46.22},  {sstTypeL, 900, 53.14},
        {sstTypeU, -200, -5.70}, {sstTypeU, -100, -3.40}, {sstTypeU, 0, 0.00},    {sstTypeU, 100, 4.25},
        {sstTypeU, 200, 9.20},   {sstTypeU, 300, 14.90},  {sstTypeU, 400, 21.00}, {sstTypeU, 500, 27.41},
        {sstTypeU, 600, 34.31},
    };
    for (const Case& c : cases) {
        const std::string where = Scaling::GetScalingTypeToName(c.type).toStdString() + " at " +
                                  std::to_string(c.temperature);
        EXPECT_DOUBLE_EQ(TableValue(c.type, c.temperature), c.emf) << where;
        // The published voltage converts back to its temperature.
        EXPECT_NEAR(TSensorScaling(c.type, 0).GetScaledValue(c.emf), c.temperature, 1e-9) << where;
    }

    // Each table rises through its range, 10 °C a step, with a Seebeck coefficient that stays in the
    // band of its pair (Fe-CuNi about 52 to 71 µV/°C, Cu-CuNi about 17 to 71 µV/°C).
    struct Band { TSensorScalingType type; double low; double high; double minStep; double maxStep; };
    for (const Band& b : {Band{sstTypeL, 0, 53.14, 0.51, 0.72}, Band{sstTypeU, -5.70, 34.31, 0.16, 0.72}}) {
        const TSensorScaling scaling(b.type, 0);
        const std::vector<double>& table = scaling.ScaleArr();
        EXPECT_EQ(Scaling::GetMinInputRange(b.type), b.low);
        EXPECT_EQ(Scaling::GetMaxInputRange(b.type), b.high);
        for (std::size_t i = 1; i < table.size(); ++i) {
            EXPECT_GT(table[i] - table[i - 1], b.minStep) << int(b.type) << " entry " << i;
            EXPECT_LT(table[i] - table[i - 1], b.maxStep) << int(b.type) << " entry " << i;
        }
        // The steepness grows with the temperature above 0 °C (within the table's rounding).
        for (std::size_t i = 2; i < table.size(); ++i)
            if (scaling.ScaleMin() + 10.0 * static_cast<double>(i - 2) >= 0) {
                EXPECT_GT((table[i] - table[i - 1]) - (table[i - 1] - table[i - 2]), -0.0150001)
                    << int(b.type) << " entry " << i;
            }
    }
    EXPECT_NEAR(TSensorScaling(sstTypeL, 0).GetSeebeckCoefficient(5.37, 0.01), 0.055, 0.0005);
}

TEST(SensorScalingTables, TypeCFollowsItsReferenceFunctionContinuously)
{
    // The two pieces of the W-5Re/W-26Re function meet at 630.615 °C.
    EXPECT_NEAR(ThermocoupleEmf(tclC, 630.615), ThermocoupleEmf(tclC, 630.615 + 1e-9), 1e-6);
    EXPECT_NEAR(ThermocoupleEmf(tclC, 2315.0), 37.07, 0.01);
    EXPECT_TRUE(std::isnan(ThermocoupleEmf(tclC, 2316.0)));
}

TEST(SensorScalingTables, Pt100FollowsIec60751)
{
    // Printed IEC 60751 values in Ω.
    struct Case { double temperature; double resistance; };
    const Case cases[] = {{-200, 18.52}, {-100, 60.26}, {0, 100.00},  {100, 138.51},
                          {200, 175.86}, {500, 280.98}, {850, 390.48}};
    for (const Case& c : cases) {
        EXPECT_DOUBLE_EQ(TableValue(sstPT100, c.temperature), c.resistance) << c.temperature;
        EXPECT_NEAR(TableValue(sstPT1000, c.temperature), c.resistance * 10, 1e-9) << c.temperature;
    }
    double low = 0;
    double high = 0;
    Scaling::GetInputRange(sstPT1000, low, high);
    EXPECT_NEAR(low, 185.2, 1e-9);
    EXPECT_NEAR(high, 3904.8, 1e-9);
}

TEST(SensorScaling, TableConversionInterpolatesAndExtrapolates)
{
    struct Case { TSensorScalingType type; double input; double output; double tolerance; };
    const Case cases[] = {
        {sstTypeK, 0.0, 0.0, 1e-9},
        {sstTypeK, 54.819, 1370.0, 1e-9},
        {sstTypeK, 41.276, 1000.0, 1e-9},
        {sstTypeK, (4.096 + 4.509) / 2, 105.0, 1e-9},   // half way between 100 and 110 °C
        {sstTypeK1C, 54.886, 1372.0, 1e-9},
        {sstTypeJ, 27.393, 500.0, 1e-9},
        {sstPT100, 100.0, 0.0, 1e-9},
        {sstPT100, 138.51, 100.0, 1e-9},
        {sstPT1000, 1000.0, 0.0, 1e-9},
        {sstPT200, 277.02, 100.0, 1e-9},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(TSensorScaling(c.type, 0).GetScaledValue(c.input), c.output, c.tolerance)
            << Scaling::GetScalingTypeToName(c.type).toStdString() << " at " << c.input;

    // Beyond the ends the first and the last segment are extended.
    const TSensorScaling typeK(sstTypeK, 0);
    const std::vector<double>& k = typeK.ScaleArr();
    EXPECT_NEAR(typeK.GetScaledValue(k[164] + (k[164] - k[163])), 1380.0, 1e-6);
    EXPECT_NEAR(typeK.GetScaledValue(k[0] - (k[1] - k[0]) / 2), -275.0, 1e-6);
    const TSensorScaling pt100(sstPT100, 0);
    EXPECT_NEAR(pt100.GetScaledValue(18.52 - (22.83 - 18.52)), -210.0, 1e-6);
    EXPECT_TRUE(std::isnan(TSensorScaling(sstNone, 0).GetScaledValue(1.0)));
}

TEST(SensorScaling, PolynomialTypesUseTheReferenceFunctionsAndGiveNaNOutsideThem)
{
    EXPECT_EQ(TSensorScaling(sstTypeKInversePolynomial, 0).GetScaledValue(0.0), 0.0);
    EXPECT_NEAR(TSensorScaling(sstTypeKInversePolynomial, 0).GetScaledValue(1000.0), 41.276, 5e-4);
    EXPECT_NEAR(TSensorScaling(sstTypeJInversePolynomial, 0).GetScaledValue(500.0), 27.393, 5e-4);
    EXPECT_NEAR(TSensorScaling(sstTypeTInversePolynomial, 0).GetScaledValue(-200.0), -5.603, 5e-4);
    // The inverse functions agree with the tables within their stated errors (< 0.06 °C).
    EXPECT_NEAR(TSensorScaling(sstTypeKPolynomial, 0).GetScaledValue(41.276), 1000.0, 0.06);
    EXPECT_NEAR(TSensorScaling(sstTypeKPolynomial, 0).GetScaledValue(-5.8914036), -200.0, 0.06);
    EXPECT_NEAR(TSensorScaling(sstTypeJPolynomial, 0).GetScaledValue(69.553), 1200.0, 0.06);
    EXPECT_NEAR(TSensorScaling(sstTypeJPolynomial, 0).GetScaledValue(42.919), 760.0, 0.06);
    EXPECT_NEAR(TSensorScaling(sstTypeTPolynomial, 0).GetScaledValue(20.872), 400.0, 0.06);

    const double outside[][2] = {{sstTypeKPolynomial, 60.0},         {sstTypeKPolynomial, -5.9},
                                 {sstTypeTPolynomial, 20.9},         {sstTypeJPolynomial, -8.1},
                                 {sstTypeKInversePolynomial, 1373},  {sstTypeTInversePolynomial, -201},
                                 {sstTypeJInversePolynomial, 1201},  {sstTypeJInversePolynomial, -211}};
    for (const auto& c : outside)
        EXPECT_TRUE(std::isnan(TSensorScaling(static_cast<TSensorScalingType>(c[0]), 0).GetScaledValue(c[1])))
            << c[0] << " at " << c[1];
}

TEST(SensorScaling, StepIsTheTypesOwnExceptForAPositiveStepOfAPolynomialType)
{
    EXPECT_EQ(TSensorScaling(sstTypeK, 5).ScaleDiff(), 10);
    EXPECT_EQ(TSensorScaling(sstTypeK1C, 5).ScaleDiff(), 1);
    EXPECT_EQ(TSensorScaling(sstTypeKPolynomial, 5).ScaleDiff(), 5);
    EXPECT_EQ(TSensorScaling(sstTypeKPolynomial, 0).ScaleDiff(), 1);
    EXPECT_EQ(TSensorScaling(sstTypeKPolynomial, 1e-13).ScaleDiff(), 1);
    EXPECT_EQ(TSensorScaling(sstTypeKPolynomial, -2).ScaleDiff(), 1);
    EXPECT_EQ(TSensorScaling(sstTypeKPolynomial, std::nan("")).ScaleDiff(), 1);

    TSensorScaling scaling(sstTypeKPolynomial, 5);
    scaling.SetScalingType(sstTypeJ);
    EXPECT_EQ(scaling.ScaleDiff(), 10);
    EXPECT_EQ(scaling.ScaleArr().size(), 142u);
    EXPECT_NEAR(scaling.GetScaledValue(27.393), 500.0, 1e-9);
    scaling.SetScalingType(sstTypeTPolynomial); // keeps the current step
    EXPECT_EQ(scaling.ScaleDiff(), 10);
    EXPECT_TRUE(scaling.ScaleArr().empty());
}

TEST(SensorScaling, UnknownTypesRaiseAndQuarterBridgeCannotBePrepared)
{
    auto message = [](auto ACall) {
        try {
            ACall();
        } catch (const core::Exception& e) {
            return e.Message();
        }
        return QString();
    };
    const auto unknown = static_cast<TSensorScalingType>(30);
    EXPECT_EQ(message([] { TSensorScaling(sstQuarterBridgeStrain, 0); }), QStringLiteral("Unhandled differential range"));
    EXPECT_EQ(message([&] { Scaling::GetDiffRange(unknown); }), QStringLiteral("Unhandled differential range"));
    EXPECT_EQ(message([&] { Scaling::GetMinInputRange(unknown); }), QStringLiteral("Not supported scaling type"));
    EXPECT_EQ(message([&] { Scaling::GetMaxOutputRange(unknown); }), QStringLiteral("Not supported scaling type"));

    // A failed preparation leaves no table of the previous type behind.
    TSensorScaling scaling(sstTypeK, 0);
    EXPECT_THROW(scaling.SetScalingType(sstQuarterBridgeStrain), core::Exception);
    EXPECT_TRUE(scaling.ScaleArr().empty());
    EXPECT_TRUE(std::isnan(scaling.GetScaledValue(4.096)));
}

TEST(SensorScaling, RangesUnitsAndNames)
{
    double low = 0;
    double high = 0;
    Scaling::GetInputRange(sstTypeK, low, high);
    EXPECT_EQ(low, -6.458);
    EXPECT_EQ(high, 54.819);
    Scaling::GetOutputRange(sstTypeK1C, low, high);
    EXPECT_EQ(low, -270);
    EXPECT_EQ(high, 1372);
    Scaling::GetInputRange(sstTypeKPolynomial, low, high);
    EXPECT_EQ(low, -5.8914036);
    EXPECT_EQ(high, 54.8864);
    Scaling::GetOutputRange(sstTypeJInversePolynomial, low, high);
    EXPECT_EQ(low, -8.09538);
    EXPECT_EQ(high, 69.55318);
    EXPECT_EQ(Scaling::GetMinInputRange(sstTypeTInversePolynomial), -200);
    EXPECT_TRUE(std::isnan(Scaling::GetMaxOutputRange(sstNone)));

    EXPECT_EQ(Scaling::GetInputUnit(sstTypeK), QStringLiteral("mV"));
    EXPECT_EQ(Scaling::GetInputUnit(sstTypeKInversePolynomial), QString::fromUtf8("°C"));
    EXPECT_EQ(Scaling::GetOuputUnit(sstTypeKInversePolynomial), QStringLiteral("mV"));
    EXPECT_EQ(Scaling::GetOuputUnit(sstPT100), QString::fromUtf8("°C"));
    EXPECT_EQ(Scaling::GetInputUnit(sstPT500), QString::fromUtf8("Ω"));
    EXPECT_EQ(Scaling::GetPTFactor(sstPT500), 5);

    EXPECT_EQ(Scaling::GetScalingTypeToName(sstTypeT1C), QString::fromUtf8("Type T (1°C)"));
    EXPECT_EQ(Scaling::GetNameToScalingType(QString::fromUtf8("Type K (1°C)")), sstTypeK1C);
    EXPECT_EQ(Scaling::GetNameToScalingType(QStringLiteral("Type J (Inverse polynomial)")), sstTypeJInversePolynomial);
    EXPECT_EQ(Scaling::GetNameToScalingType(QStringLiteral("Type U")), sstTypeU);
    for (const char* name : {"type k", "PT100", "PT2000", "Quarter bridge strain", "Type Q"})
        EXPECT_EQ(Scaling::GetNameToScalingType(QString::fromLatin1(name)), sstNone) << name;
}

TEST(SensorScaling, SeebeckCoefficientAndTheTemperatureErrors)
{
    const TSensorScaling typeK(sstTypeK, 0);
    // About 41.3 µV/°C at 100 °C.
    EXPECT_NEAR(typeK.GetSeebeckCoefficient(4.096, 0.01), 0.0413, 0.0001);
    // The °C to mV type takes the voltage through the inverse function.
    EXPECT_NEAR(Scaling::GetSeebeckCoefficient(TSensorScaling(sstTypeKInversePolynomial, 0), 4.096, 0.01), 0.0413, 0.0002);
    EXPECT_TRUE(std::isnan(typeK.GetSeebeckCoefficient(4.096, 0.0)));

    EXPECT_DOUBLE_EQ(Scaling::GetTCOffsetError(0.01, 0.04), 0.25);
    EXPECT_DOUBLE_EQ(Scaling::GetGainError(-4.0, 0.1, 0.04), 0.1);
    EXPECT_DOUBLE_EQ(Scaling::GetTotalRelError(0.25, 0.1), 0.85);
}

} // namespace
} // namespace velmora::instruments
