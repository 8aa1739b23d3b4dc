// The factory uncertainty formulas: the spot values of the formulas, the zero-divisor stand-in, the
// time-base formula that gives the same answer on every call, the variable trigger levels with their
// level table, and the look-ups of the standard set's accuracy tables at 99 % input confidence.
#include "instruments/uncertainty/FactoryUncertaintyHelper.h"

#include "core/options/CalOptionsUnit.h"
#include "instruments/generators/SignalGenerator.h"
#include "instruments/InstrumentTestHelpers.h"
#include "instruments/multimeters/Multimeter.h"
#include "instruments/sets/ExternalDevicesUnit.h"
#include "instruments/uncertainty/Measurement.h"
#include "instruments/uncertainty/VariableTriggerUncertPoint.h"
#include "support/QtPrinters.h"

#include <gtest/gtest.h>

#include <cmath>

namespace velmora::instruments {
namespace {

// The coverage factor of 99 % of the normal distribution.
constexpr double K99 = 2.5758293035489;

TMeasurement WithDeviation(double AReference, double AMeasured, double AStandardDeviation)
{
    TMeasurement measurement(AReference);
    measurement.WithMeasured(AMeasured).WithStandardDeviation(AStandardDeviation);
    return measurement;
}

TEST(FactoryUncertainty, SpotValuesOfTheFormulas)
{
    TFactoryUncertaintyHelper helper;
    helper.SetExternalDevicesUncertainty(0.3);
    EXPECT_DOUBLE_EQ(helper.CalcTemperatureUncertainty(WithDeviation(20, 20, 0.4)), 1.0);
    EXPECT_DOUBLE_EQ(helper.CalcChargeOffsetUncertainty(WithDeviation(0, 0, -2e-6)), 4e-6);

    // Filter: a = -20/reference, b = 20/measured; a zero reference stands in 1e30.
    helper.SetExternalDevicesUncertainty(0.01);
    EXPECT_DOUBLE_EQ(helper.CalcFilterUncertainty(WithDeviation(2, 4, 0.1)), 2 * std::hypot(0.01 * 10, 0.1 * 5));
    EXPECT_DOUBLE_EQ(helper.CalcFilterUncertainty(WithDeviation(0, 4, 0)), 2 * 0.01 * 1e30);
    EXPECT_DOUBLE_EQ(helper.CalcNoiseFloorUncertainty(WithDeviation(0, 0, 1e-3)), 2 * 1e-3 * 1e30);

    // Analog input: 1 uV from the instruments, 2 uV of noise, 2 uV resolution (r = 1/sqrt(3) uV).
    helper.SetExternalDevicesUncertainty(1e-6);
    helper.SetUncertProperties(2.0);
    EXPECT_NEAR(helper.CalcAIUncertainty(WithDeviation(1, 1, 2e-6)), 2e-6 * std::sqrt(1 + 4 + 1.0 / 3), 1e-18);

    // Charge: C = 10 pF-scale sensitivity, 1 % adapter uncertainty at a reference of 1e-12 C.
    EXPECT_NEAR(helper.CalcChargeAccuracyUncertainty(WithDeviation(1e-12, 1e-12, 0.5), 2.0, 0.01),
                2 * std::sqrt(std::pow(1e-6 * 2, 2) + 0.25 + std::pow(0.01 / Sqrt3, 2)), 1e-15);
}

TEST(FactoryUncertainty, AnalogInputWithoutResolutionRaises)
{
    TFactoryUncertaintyHelper helper;
    try {
        helper.CalcAIUncertainty(WithDeviation(1, 1, 1e-6));
        FAIL() << "no exception";
    } catch (const core::Exception& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Resolution of ADC not defined. Uncertainty will not be calculated correctly!"));
    }
}

TEST(FactoryUncertainty, TimeBaseUncertaintyIsTheSameOnEveryCall)
{
    TFactoryUncertaintyHelper helper;
    helper.SetExternalDevicesUncertainty(3e-6);
    const TMeasurement point = WithDeviation(0, 0, 1e-6);
    // T = 1e6: q = 5e-7, u_T = 0.5/sqrt(3); u_s = 1; u_e = -3/sqrt(3) (in ppm).
    const double expected = 2 * std::sqrt(0.25 / 3 + 1 + 3);
    EXPECT_NEAR(helper.CalcVCXOUncertainty(point, 1e6), expected, 1e-12);
    EXPECT_NEAR(helper.CalcVCXOUncertainty(point, 1e6), expected, 1e-12) << "the second call";
    EXPECT_DOUBLE_EQ(helper.ExternalDevicesUncertainty(), 3e-6);
    EXPECT_NEAR(helper.CalcVCXOUncertainty(point, 0), 2 * 1e30 / Sqrt3 * 1e6, 1e22);
}

TEST(FactoryUncertainty, HighPassFilterDecay)
{
    TFactoryUncertaintyHelper helper;
    THPFilterDecayMeasurement decay;
    decay.WithReferenceStart(1).WithReferenceStop(std::exp(-1.0)).WithMeasureTime(1.0 / (2 * M_PI))
        .WithAccuracyStart(Sqrt3).WithAccuracyStop(0).WithNoiseFloor(0).WithTimeAccuracy(std::sqrt(6.0));
    decay.WithStandardDeviation(0);
    // c0 = 1/(2 pi V0 t) = 1, u1 = 1; u3 = ln(e) / (2 pi t^2) = 2 pi.
    EXPECT_NEAR(helper.CalcHPFilterUncertainty(decay), 2 * std::sqrt(1 + 4 * M_PI * M_PI), 1e-12);
}

TEST(VariableTriggerPoint, InterpolationAndCoefficients)
{
    const TVariableTriggerUncertPoint point{0, 10, 2.0, 3.0, 5};
    EXPECT_DOUBLE_EQ(point.GetVoltageAtTrigger(), 2.5);
    EXPECT_DOUBLE_EQ(point.GetSecondMeasurementSensCoefficient(2), 0.25);
    EXPECT_DOUBLE_EQ(point.GetFirstMeasurementSensCoefficient(2), 0.25);
    EXPECT_DOUBLE_EQ(point.GetTimeDelaySensCoefficient(2), 50);
    const TVariableTriggerUncertPoint sameTime{4, 4, 2.0, 3.0, 5};
    EXPECT_DOUBLE_EQ(sameTime.GetVoltageAtTrigger(), 2.0);
    // A trigger on a reading's own time stamp: that reading carries the whole weight, no NaN.
    const TVariableTriggerUncertPoint onReading{4, 4, 2.0, 2.0, 4};
    EXPECT_EQ(onReading.GetSecondMeasurementSensCoefficient(3), 0);
    EXPECT_DOUBLE_EQ(onReading.GetFirstMeasurementSensCoefficient(3), 1.0 / 3);
    EXPECT_EQ(onReading.GetTimeDelaySensCoefficient(3), 0);
}

// A simulated standard set with one accuracy row per table.
class FactoryLookUps : public ::testing::Test {
protected:
    void SetUp() override
    {
        FOptions.SetSimulationEnabled(true);
        core::SetCalOptions(&FOptions);
        FDevices.ApplySettings();
        ASSERT_NE(FDevices.SigGen(), nullptr);
        ASSERT_NE(FDevices.Multimeter(), nullptr);
        TSignalGeneratorUncertainties& calibrator = FDevices.SigGen()->Uncertainties();
        calibrator.SetNumOfDCVoltageUncert(1);
        calibrator.DCVoltageUncert()[0]->MaxRange = 1100;
        calibrator.DCVoltageUncert()[0]->AbsUncert = 1e-5;
        TDMMUncertainties& multimeter = FDevices.Multimeter()->Uncertainties();
        multimeter.SetInputConfidenceLevel(clStandard);
        multimeter.SetOutputConfidenceLevel(clStandard);
        multimeter.SetNumOfDCVoltageUncert(1);
        multimeter.DCVoltageUncert()[0]->MaxRange = 10;
        multimeter.DCVoltageUncert()[0]->RelUncert = 0.01; // percent of reading
        SetStandardExternalDevices(&FDevices);
    }
    void TearDown() override
    {
        SetStandardExternalDevices(nullptr);
        core::SetCalOptions(nullptr);
    }
    core::TCalOptions FOptions;
    TStandardExternalDevices FDevices;
};

TEST_F(FactoryLookUps, InstrumentTablesAtNinetyNinePercentInput)
{
    EXPECT_NEAR(TFactoryUncertaintyHelper::CalcSigGenDCVoltageUncert(5), 1e-5 / K99, 1e-18);
    EXPECT_NEAR(TFactoryUncertaintyHelper::CalcDMMDCVoltageUncert(10, 2), 2 * 0.01 / 100 / K99, 1e-18);
    EXPECT_TRUE(std::isnan(TFactoryUncertaintyHelper::CalcSigGenDCCurrentUncert(1))) << "no row";
}

TEST_F(FactoryLookUps, VariableTriggerLevels)
{
    TFactoryUncertaintyHelper helper;
    EXPECT_TRUE(std::isnan(helper.CalcVariableCntUncertainty({}, 1.0)));

    // One point crossing at 2.5 V: readings 2 V and 3 V (0.01 % of reading), coefficients 0.5 and
    // 0.5, time delay 100 V/s; the 2.5 V row; no spread.
    const std::vector<TVariableTriggerUncertPoint> one = {{0, 10, 2.0, 3.0, 5}};
    const double a = 2e-4 / Sqrt3 * 0.5;
    const double b = 3e-4 / Sqrt3 * 0.5;
    const double c = 0.005 / Sqrt3 * 100;
    const double sine = (0.0015 * 1.0 + 0.002) / 2;
    const double expected = std::sqrt(a * a + b * b + c * c + sine * sine + 0.007 * 0.007 + 0.0024 * 0.0024) *
                            2.00000069901533;
    EXPECT_NEAR(helper.CalcVariableCntUncertainty(one, 1.0), expected, 1e-12);

    // The nominal level nearest the mean picks the level terms: 13.75 V lies midway between 3.0 V
    // and 24.5 V (the first row wins), 13.76 V is nearer to 24.5 V.
    auto flat = [](double AVoltage) {
        return std::vector<TVariableTriggerUncertPoint>{{0, 10, AVoltage, AVoltage, 5}};
    };
    auto levelTerm = [&](double AVoltage) {
        const double total = helper.CalcVariableCntUncertainty(flat(AVoltage), 0) / 2.00000069901533;
        const double readings = 2 * std::pow(AVoltage * 1e-4 / Sqrt3 * 0.5, 2);
        return std::sqrt(total * total - readings - 0.001 * 0.001 - 0.0024 * 0.0024) * 2;
    };
    EXPECT_NEAR(levelTerm(13.75), 0.014, 1e-9);
    EXPECT_NEAR(levelTerm(13.76), 0.022, 1e-9);
    EXPECT_NEAR(levelTerm(2.75), 0.014, 1e-9);
}

} // namespace
} // namespace velmora::instruments
