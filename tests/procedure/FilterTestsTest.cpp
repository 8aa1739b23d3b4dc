// The filter test kinds: names and descriptions, the low-pass points with their default limits,
// attenuation, amplitude uncertainty and the verdict of the last point, the high-pass cut-off with
// its decay mode and uncertainty, and the elements both write.
#include "procedure/FilterTestsUnit.h"

#include "core/runtime/Exception.h"
#include "instruments/uncertainty/FactoryUncertaintyHelper.h"
#include "instruments/uncertainty/Measurement.h"
#include "procedure/KindTestHelpers.h"
#include "procedure/ProcedureTestHelpers.h"
#include "support/QtPrinters.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace velmora::procedure {
namespace {

using proceduretests::ProcedureOptionsFixture;
using proceduretests::TKindScopedLocale;
using proceduretests::TKindXmlFile;

TEST(FilterKind, NamesFromTheFilterFrequency)
{
    // The low-pass name rounds to whole kilohertz, while both high-pass names print the frequency
    // in hertz unrounded. So 3500 gives "LP 4kHz" beside "HP 3500Hz", and 0.5 gives "LP 0kHz"
    // beside "HP 0.5Hz". Just the low-pass kind has a word for zero, "LP Off".
    struct Case { double frequency; const char* lowPass; const char* highPass; const char* chargeHighPass; };
    const Case cases[] = {
        {2000, "LP 2kHz", "HP 2000Hz", "Charge HP 2000Hz"},
        {2500, "LP 2kHz", "HP 2500Hz", "Charge HP 2500Hz"}, // ties to even
        {3500, "LP 4kHz", "HP 3500Hz", "Charge HP 3500Hz"},
        {10000, "LP 10kHz", "HP 10000Hz", "Charge HP 10000Hz"},
        {0.5, "LP 0kHz", "HP 0.5Hz", "Charge HP 0.5Hz"},
        {1, "LP 0kHz", "HP 1Hz", "Charge HP 1Hz"},
        {0, "LP Off", "HP 0Hz", "Charge HP 0Hz"},
    };
    for (const Case& c : cases) {
        TLPFilterTest lowPass;
        THPFilterTest highPass;
        TChargeHPFilterTest chargeHighPass;
        lowPass.WithFilterFrequency(c.frequency);
        highPass.WithFilterFrequency(c.frequency);
        chargeHighPass.WithFilterFrequency(c.frequency);
        EXPECT_EQ(lowPass.PrepareFilterName(), QString::fromLatin1(c.lowPass)) << c.frequency;
        EXPECT_EQ(highPass.PrepareFilterName(), QString::fromLatin1(c.highPass)) << c.frequency;
        EXPECT_EQ(chargeHighPass.PrepareFilterName(), QString::fromLatin1(c.chargeHighPass)) << c.frequency;
    }
    // The charge low-pass name has no "Charge" in front, unlike the charge high-pass name.
    TChgLPFilterTest chargeLowPass;
    chargeLowPass.WithFilterFrequency(1000);
    EXPECT_EQ(chargeLowPass.PrepareFilterName(), QStringLiteral("LP 1kHz"));
    // The high-pass name takes the regional number format.
    TKindScopedLocale german(QLocale(QLocale::German, QLocale::Germany));
    // Created after the locale switch, so the decimal comma must come from the locale in force
    // when the name is prepared.
    THPFilterTest highPass;
    highPass.WithFilterFrequency(0.5);
    EXPECT_EQ(highPass.PrepareFilterName(), QStringLiteral("HP 0,5Hz"));
}

TEST(FilterKind, DescriptionAppendsTheFilterName)
{
    TLPFilterTest test;
    // Builds the range description from the rate and the range label; the filter name is appended
    // to it with a comma once it is set.
    test.InitSRRangeTest(0, QStringLiteral("10 V"), 20000);
    EXPECT_FALSE(test.HasFilterName());
    EXPECT_EQ(test.GetDescription(), QStringLiteral("SR: 20000, Range: 10 V")) << "no name, the range description stays";
    test.WithFilterName(QStringLiteral("LP 10kHz"));
    EXPECT_TRUE(test.HasFilterName());
    EXPECT_EQ(test.GetDescription(), QStringLiteral("SR: 20000, Range: 10 V, LP 10kHz"));
    EXPECT_FALSE(test.HasFilterFrequency());
    // A magnitude of 1e-12 still counts as no frequency, while -2e-12 counts as one. The check
    // therefore looks at the size and not the sign, and tolerates rounding noise around zero.
    test.WithFilterFrequency(1e-12);
    EXPECT_FALSE(test.HasFilterFrequency());
    test.WithFilterFrequency(-2e-12);
    EXPECT_TRUE(test.HasFilterFrequency());
}

// --- low-pass

class LowPassKind : public ProcedureOptionsFixture {
protected:
    void SetUp() override
    {
        ProcedureOptionsFixture::SetUp();
        // Results above 70 % of the tolerance but inside it become warnings; the 80 % point of
        // FinishedByItsLastPoint depends on this value.
        FOptions.SetToleranceWarningLimit(70);
        FTest.InitSRRangeTest(0, QStringLiteral("10 V"), 20000);
        FTest.WithFilterFrequency(10000);
        FTest.InV = 1.0;
        // The uncertainty is worked out for a check and stays zero in an adjustment, so the step
        // has to be set before points are finished.
        FTest.SetCalibrationStep(csCheck);
    }
    TLPFilterTest FTest;
};

TEST_F(LowPassKind, DefaultMaxErrorByFrequencyRatio)
{
    // The default limit follows the ratio of point frequency to filter frequency: 0.5 dB below
    // 0.2, 1.0 dB from 0.2 to below 2, and 1.5 dB from 2 on. With a 10 kHz filter the steps lie at
    // 2000 and 20000 Hz, and both edges belong to the higher limit. A filter frequency of 0 or -10
    // gives 0.5 dB at the frequencies tried.
    struct Case { double filterFrequency; double frequency; double maxErr; };
    const Case cases[] = {{10000, 1000, 0.5}, {10000, 1999, 0.5}, {10000, 2000, 1.0},  {10000, 5000, 1.0},
                          {10000, 19999, 1.0}, {10000, 20000, 1.5}, {0, 1000, 0.5},      {0, 100000, 0.5},
                          {-10, 1000, 0.5}};
    for (const Case& c : cases) {
        TLPFilterTest test;
        test.WithFilterFrequency(c.filterFrequency);
        // The limit of -1 asks for the default; the expected value of -3 has no influence on it.
        const TLPFilterPoint& point = test.AddFilterPoint(c.frequency, -3, -1);
        EXPECT_EQ(point.MaxErr, c.maxErr) << c.filterFrequency << " " << c.frequency;
        EXPECT_EQ(point.Frequency, c.frequency);
        EXPECT_EQ(point.ExpectedValue, -3);
    }
    TLPFilterTest test;
    test.WithFilterFrequency(10000);
    // Zero is a real limit. Without a given limit this point would get 1.5, since 20000 / 10000 is
    // 2.
    EXPECT_EQ(test.AddFilterPoint(20000, -3, 0).MaxErr, 0) << "a given zero is kept";
}

TEST_F(LowPassKind, AttenuationOfAPointFromTheAmplitudes)
{
    // Attenuation is 20 x log10(RMS / reference), so half the amplitude lies 0.0206 dB below the
    // expected -6 dB. Against a limit of 0.5 dB that is about 4.1 % of the tolerance.
    const double halfAmplitude = 20 * std::log10(0.5); // -6.0206 dB
    ASSERT_NEAR(halfAmplitude, -6.0206, 1e-4);
    struct Case { const char* name; double acValue; double acRms; double decibels; bool pass; double percent; };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // The ratio of RMS value to reference must be positive and finite. Two negative amplitudes
    // still give 0.5 and pass, whereas a zero, an opposite sign, a NaN or an infinity gives a NaN
    // attenuation, which is failed at a fixed 100 %.
    const Case cases[] = {
        {"half the amplitude", 1.0, 0.5, halfAmplitude, true, (halfAmplitude + 6) / -0.5 * 100},
        {"no signal", 1.0, 0, nan, false, 100},
        {"opposite sign", 1.0, -0.5, nan, false, 100},
        {"both negative", -1.0, -0.5, halfAmplitude, true, (halfAmplitude + 6) / -0.5 * 100},
        {"no reference", 0, 0.5, nan, false, 100},
        {"NaN reference", nan, 0.5, nan, false, 100},
        {"infinite signal", 1.0, std::numeric_limits<double>::infinity(), nan, false, 100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TLPFilterTest test;
        test.SetCalibrationStep(csCheck);
        test.AddFilterPoint(1000, -6, 0.5);
        // This overload takes the reference amplitude and the RMS value and works out the decibels
        // itself. The one with two arguments takes the decibels directly.
        test.FinishFilterPoint(0, c.acValue, c.acRms);
        const TLPFilterPoint& point = test.FilterPoint(0);
        // NaN compares unequal to everything, itself included, so it needs a branch of its own.
        if (std::isnan(c.decibels)) {
            EXPECT_TRUE(std::isnan(point.MeasuredValue)) << point.MeasuredValue;
        } else {
            EXPECT_NEAR(point.MeasuredValue, c.decibels, 1e-12);
        }
        EXPECT_EQ(point.Pass, c.pass);
        EXPECT_NEAR(point.PercOfTolerance, c.percent, 1e-9);
        // Point 0 is also the last point here, so finishing it closes the test and hands its
        // percentage on as the test's result.
        EXPECT_EQ(test.TestStatus(), tsDone) << "its only point";
        EXPECT_NEAR(test.PercentOfTolerance(), c.percent, 1e-9);
    }

    TLPFilterTest edge;
    edge.AddFilterPoint(1000, -6, 0.5);
    // The deviation of 0.5 dB equals the limit. These values are exact in binary, so the
    // comparison really hits the edge, and passing needs a deviation strictly below the limit.
    edge.FinishFilterPoint(0, -6.5);
    EXPECT_FALSE(edge.FilterPoint(0).Pass) << "exactly at the limit does not pass";
    // Finishing with decibels supplies no amplitudes, so the RMS value keeps its zero.
    EXPECT_EQ(edge.FilterPoint(0).MeasuredACRMS, 0);
    // With one point the valid index is 0. Both overloads check the range, one tried above it and
    // one below.
    EXPECT_THROW(edge.FinishFilterPoint(1, -6.0), core::ERangeError);
    EXPECT_THROW(edge.FinishFilterPoint(-1, 1.0, 0.5), core::ERangeError);
}

TEST_F(LowPassKind, FinishedByItsLastPoint)
{
    FTest.AddFilterPoint(1000, 0, 0.5);
    FTest.AddFilterPoint(5000, -1, 1.0);
    FTest.AddFilterPoint(10000, -3, 1.0);
    // Puts the test into the working state, which must last until the point with the highest index
    // is finished.
    FTest.StartTest();
    FTest.FinishFilterPoint(0, 0.25);  // 50 %
    FTest.FinishFilterPoint(1, -1.8);  // 80 %
    EXPECT_EQ(FTest.TestStatus(), tsWorking);
    EXPECT_EQ(FTest.TestResult(), trNone);
    // Finishing the last index gives the verdict from the worst point, not from this one: 80 % of
    // point 1 wins over 50 % and 10 %, and lies above the warning limit of 70.
    FTest.FinishFilterPoint(2, -2.9);  // 10 %
    EXPECT_EQ(FTest.TestStatus(), tsDone);
    EXPECT_NEAR(FTest.PercentOfTolerance(), 80, 1e-9);
    EXPECT_EQ(FTest.TestResult(), trWarn);
    // The point itself is judged anew, from 50 % to 0 %, but the test's result is formed just when
    // the last index is finished.
    FTest.FinishFilterPoint(0, 0.0);
    EXPECT_NEAR(FTest.PercentOfTolerance(), 80, 1e-9) << "an earlier point again leaves the verdict";
    EXPECT_EQ(FTest.FilterPoint(0).PercOfTolerance, 0);

    EXPECT_EQ(FTest.GetDetailString(), QString()) << "every point passed";
    // The deviation of 1.123 dB exceeds the limit of 1.0. The next line puts the last point
    // exactly at its limit, 1.0 dB off, which also fails, so the detail text names both points and
    // leaves out point 0.
    FTest.FinishFilterPoint(1, -2.123);
    FTest.FinishFilterPoint(2, -4.0);
    EXPECT_EQ(FTest.GetDetailString(),
              QStringLiteral("5000 Hz, measured: -2.12, expected: -1+-1.00; 10000 Hz, measured: -4.00, expected: -3+-1.00"));
    // The factor multiplies the limit of a point whatever its state: 0.5 becomes 1, and 1.0
    // becomes 2.
    FTest.IncreaseTolerance(2);
    EXPECT_EQ(FTest.FilterPoint(0).MaxErr, 1);
    EXPECT_EQ(FTest.FilterPoint(2).MaxErr, 2);
}

TEST_F(LowPassKind, AmplitudeUncertaintyInDecibels)
{
    // The voltage uncertainty u turns into decibels as 20 x log10(ac / (ac - u)). With ac = 1 and
    // u = 0.002 this is about 0.0174 dB. The improved budget gives u = 2 x sqrt(0.04² + 0.004²),
    // about 0.0804, and so a larger figure.
    struct Case { const char* name; TCalibrationStep step; bool improved; double acValue; double uncertainty; };
    // Improved: the filter budget of reference InV (1.0) and the AC RMS value 0.5 with deviation 1e-4.
    const double filterBudget = 2 * std::sqrt(std::pow(0.002 * -20 / 1.0, 2) + std::pow(1e-4 * 20 / 0.5, 2));
    // In an adjustment u is 0 with either setting, so the ratio is 1 and the result 0 dB.
    const Case cases[] = {
        {"check, instruments' value", csCheck, false, 1.0, 0.002},
        {"check, improved", csCheck, true, 1.0, filterBudget},
        {"adjustment", csAdjustment, false, 1.0, 0},
        {"adjustment, improved", csAdjustment, true, 1.0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FOptions.SetImprovedUncertaintyCalculationEnabled(c.improved);
        TLPFilterTest test;
        test.InV = 1.0;
        test.SetCalibrationStep(c.step);
        test.UncertaintyCalcHelper().SetExternalDevicesUncertainty(0.002);
        TLPFilterPoint& point = test.AddFilterPoint(1000, -6, 0.5);
        // The deviation and the sample count have to be in the point before it is finished,
        // because finishing computes the uncertainty from them.
        point.TypeAUncertainty = 1e-4;
        point.SamplesCount = 1000;
        test.FinishFilterPoint(0, c.acValue, 0.5);
        EXPECT_NEAR(point.AmplUncertDB, 20 * std::log10(c.acValue / (c.acValue - c.uncertainty)), 1e-12);
    }
    // With the improved budget off, the instruments' value is used directly, which lets the next
    // lines choose u exactly.
    FOptions.SetImprovedUncertaintyCalculationEnabled(false);
    TLPFilterTest test;
    test.SetCalibrationStep(csCheck);
    test.UncertaintyCalcHelper().SetExternalDevicesUncertainty(1.0);
    test.AddFilterPoint(1000, -6, 0.5);
    // A reference of 0 leaves no ratio to take. In the second call u equals the reference, so the
    // denominator 1.0 - 1.0 is zero. Both must end as NaN and not as an infinite figure.
    test.FinishFilterPoint(0, 0.0, 0.5);
    EXPECT_TRUE(std::isnan(test.FilterPoint(0).AmplUncertDB)) << "no reference amplitude";
    test.FinishFilterPoint(0, 1.0, 0.5);
    EXPECT_TRUE(std::isnan(test.FilterPoint(0).AmplUncertDB)) << "an uncertainty as large as the reference";
}

TEST_F(LowPassKind, Files)
{
    FTest.WithFilterName(QStringLiteral("LP 10kHz"));
    // The limit of -1 resolves to 0.5, as 1000 / 10000 lies below 0.2; the file must show the
    // resolved value. The fields behind this reference are filled before the next point is added,
    // so nothing relies on it staying valid after that.
    TLPFilterPoint& first = FTest.AddFilterPoint(1000, 0, -1);
    first.TypeAUncertainty = 2e-4;
    first.SamplesCount = 4000;
    first.FreqUncertPerc = 0.01;
    FTest.AddFilterPoint(10000, -6, 1.0);
    // Equal amplitudes give 0 dB, and half the amplitude in the next line gives about -6.02 dB,
    // inside the 1.0 dB limit.
    FTest.FinishFilterPoint(0, 1.0, 1.0);
    FTest.FinishFilterPoint(1, 1.0, 0.5);

    TKindXmlFile file;
    file.Write(FTest, false);
    const QString e = QStringLiteral("/Velmora/LPFilter");
    EXPECT_EQ(file.ChildNames(e, 4), (QStringList{"InputVoltage", "FilterPoint", "FilterPoint"}));
    EXPECT_EQ(file.ChildNames(e + "/FilterPoint[1]", 12),
              (QStringList{"Measured", "ACRMS", "Expected", "MaxErr", "AmplUncertaintyDB", "FreqUncertaintyPerc", "Pass",
                           "TypeAUncertainty", "SamplesCount"}));
    // XPath counts from 1, so FilterPoint[1] is point 0 of the test.
    EXPECT_EQ(file.Values({e + "/@FilterName", e + "/InputVoltage", e + "/FilterPoint[1]/@Frequency",
                           e + "/FilterPoint[1]/Measured", e + "/FilterPoint[1]/MaxErr", e + "/FilterPoint[1]/Pass",
                           e + "/FilterPoint[1]/TypeAUncertainty", e + "/FilterPoint[1]/SamplesCount",
                           e + "/FilterPoint[1]/FreqUncertaintyPerc", e + "/FilterPoint[2]/@Frequency",
                           e + "/FilterPoint[2]/Measured", e + "/FilterPoint[2]/ACRMS", e + "/FilterPoint[2]/Expected"}),
              (QStringList{"LP 10kHz", "1", "1000", "0", "0.5", "True", "0.0002", "4000", "0.01", "10000",
                           QString::number(20 * std::log10(0.5), 'g', 15), "0.5", "-6"}));

    // The second argument switches from results to the specification, which keeps the expected
    // value and the limit of a point and drops everything measured.
    file.Write(FTest, true);
    EXPECT_EQ(file.ChildNames(e, 4), (QStringList{"InputVoltage", "FilterPoint", "FilterPoint"}));
    EXPECT_EQ(file.ChildNames(e + "/FilterPoint[2]", 4), (QStringList{"Expected", "MaxErr"}));
    EXPECT_EQ(file.Values({e + "/FilterPoint[2]/@Frequency", e + "/FilterPoint[2]/MaxErr"}),
              (QStringList{"10000", "1"}));

    TLPFilterTest unnamed;
    file.Write(unnamed, true);
    // Counting the attribute tells an empty one from an absent one, which comparing its text could
    // not.
    EXPECT_EQ(file.Value("count(" + e + "/@FilterName)"), QStringLiteral("1")) << "also when empty";
}

TEST(FilterKind, ChargeCapacitorChangeKeepsTheCharge)
{
    TChgLPFilterTest test;
    EXPECT_EQ(test.Capacitor, 1000);
    test.InV = 1.0;
    // The charge is voltage times capacitor, and 1.0 x 1000 equals 0.5 x 2000, so doubling the
    // capacitor halves the voltage.
    test.ChangeCapacitorValue(2000);
    EXPECT_EQ(test.InV, 0.5);
    EXPECT_EQ(test.Capacitor, 2000);
}

// --- high-pass

class HighPassKind : public ProcedureOptionsFixture {
protected:
    void SetUp() override
    {
        ProcedureOptionsFixture::SetUp();
        FOptions.SetToleranceWarningLimit(70);
        FTest.InitSRRangeTest(0, QStringLiteral("10 V"), 1000);
        FTest.WithFilterFrequency(1.0);
        // Expecting 1.0 with an error of 0.1 sets the band from 0.9 to 1.1 used by the cut-off
        // tests. The filter frequency of 1 Hz also puts the test in decay mode.
        FTest.WithInputVoltage(5).WithExpectedFrequency(1.0).WithMaxError(0.1);
        FTest.SetCalibrationStep(csCheck);
    }
    THPFilterTest FTest;
};

TEST_F(HighPassKind, DecayModeBelowTenHertz)
{
    struct Case { double frequency; bool decay; };
    // The limit of 10 Hz is exclusive: 9.99 still uses the decay, 10.0 does not.
    const Case cases[] = {{9.99, true}, {10.0, false}, {0.5, true}, {100, false}};
    for (const Case& c : cases) {
        FTest.WithFilterFrequency(c.frequency);
        EXPECT_EQ(FTest.DecayMode(), c.decay) << c.frequency;
    }
    // 1 / (2 pi) = 0.159154943091895...
    EXPECT_NEAR(THPFilterTest::GetDecayRateConstant(1.0), 0.15915494309189535, 1e-16);
    // Without an argument the function uses the test's own filter frequency: 1 / (2 pi x 0.5) is
    // twice the value at 1 Hz.
    FTest.WithFilterFrequency(0.5);
    EXPECT_NEAR(FTest.GetDecayRateConstant(), 0.3183098861837907, 1e-15);
}

TEST_F(HighPassKind, CutOffInsideTheExpectedBand)
{
    FTest.UncertaintyCalcHelper().SetExternalDevicesUncertainty(0.02);
    // The deviation of 0.05 over the allowed 0.1 is 50 %. The false says that no uncertainty is
    // wanted, so it stays 0 although the instruments have one.
    FTest.FinishFilterTest(1.05, false);
    EXPECT_EQ(FTest.MeasuredFrequency(), 1.05);
    EXPECT_NEAR(FTest.PercentOfTolerance(), 50, 1e-9);
    EXPECT_EQ(FTest.TestResult(), trPass);
    EXPECT_EQ(FTest.Uncertainty(), 0) << "not asked for";
    // The value lies 0.12 below the expected one, which is 120 % of the limit and fails. This time
    // the uncertainty is asked for and equals the instruments' 0.02.
    FTest.FinishFilterTest(0.88, true);
    EXPECT_NEAR(FTest.PercentOfTolerance(), 120, 1e-9);
    EXPECT_EQ(FTest.TestResult(), trFail);
    EXPECT_EQ(FTest.Uncertainty(), 0.02);
    EXPECT_EQ(FTest.GetDetailString(), QStringLiteral("Measured: 0.88, expected: 1.00+-0.10"));
    // The high-pass text is given for a passed test too, unlike the low-pass one that lists failed
    // points. The measured value is printed as short as it goes, the other two with two decimals.
    FTest.FinishFilterTest(1.0, true);
    EXPECT_EQ(FTest.GetDetailString(), QStringLiteral("Measured: 1, expected: 1.00+-0.10")) << "whatever the verdict";
    FTest.IncreaseTolerance(3);
    EXPECT_NEAR(FTest.MaxError(), 0.3, 1e-15);
}

TEST_F(HighPassKind, ImprovedUncertaintyFromTheDecayOrTheAmplitude)
{
    FOptions.SetImprovedUncertaintyCalculationEnabled(true);
    FTest.SetTypeAUncertainty(1e-3);
    FTest.SetSamplesCount(500);
    // Each input differs from the others so that two swapped quantities would change the result.
    // The filter is still at 1 Hz here, so the decay branch is the one computed.
    FTest.WithNoiseFloorSpecificationTypical(-100)
        .WithTimeAccuracySpecificationTypical(50)
        .WithAIRangeSpecification(10)
        .WithAbsoluteAIErrorSpecification(2e-3)
        .WithRelativeAIErrorSpecification(0.05)
        .WithDecayStartPoint(4)
        .WithDecayStopPoint(1.5)
        .WithMeasuredFrequency(0.16);
    // The decay record as the budget expects it, every quantity distinct.
    instruments::THPFilterDecayMeasurement decay;
    decay.WithStandardDeviation(1e-3).WithSamplesCount(500);
    // Worked out by hand: the accuracy is 0.05 % of the reading plus 2e-3, so 0.004 at the start
    // point 4 and 0.00275 at the stop point 1.5. A noise floor of -100 dB is a ratio of 1e-5,
    // which on the 10 V range and doubled gives 2e-4. The time accuracy is 50 millionths of 0.16.
    decay.WithReferenceStart(4)
        .WithReferenceStop(1.5)
        .WithAccuracyStart(0.05 / 100 * 4 + 2e-3)
        .WithAccuracyStop(0.05 / 100 * 1.5 + 2e-3)
        .WithNoiseFloor(1e-5 * 10 * 2)
        .WithMeasureTime(0.16)
        .WithTimeAccuracy(0.16 * 50 * 1e-6);
    // Feeding the same helper checks how the test fills the decay record, not the budget formula
    // itself.
    const double expected = FTest.UncertaintyCalcHelper().CalcHPFilterUncertainty(decay);
    EXPECT_DOUBLE_EQ(FTest.CalculateUncertainty(), expected);

    // At 10 Hz and above the analog-input budget of a zero reading, in uV inside.
    FTest.WithFilterFrequency(100);
    FTest.UncertaintyCalcHelper().SetExternalDevicesUncertainty(1e-4);
    FTest.UncertaintyCalcHelper().SetUncertProperties(2.0);
    // Half of the 2.0 given above, divided by the root of 3 for a rectangular distribution. In
    // microvolts the parts are 100 from the instruments, 1000 from the standard deviation and
    // about 0.58 from this, and the factor 2e-6 doubles the sum and returns to volts, about
    // 0.00201.
    const double resolution = 2.0 / 2 / std::sqrt(3.0);
    EXPECT_NEAR(FTest.CalculateUncertainty(), 2e-6 * std::sqrt(100 * 100 + 1000 * 1000 + resolution * resolution),
                1e-12);
    // An adjustment has no uncertainty, even with the improved calculation on and all inputs
    // present.
    FTest.SetCalibrationStep(csAdjustment);
    EXPECT_EQ(FTest.CalculateUncertainty(), 0);
}

TEST_F(HighPassKind, SettersAndFiles)
{
    EXPECT_FALSE(FTest.HasResetHPFilterIndex());
    EXPECT_EQ(FTest.CustomCompensationGain(), 1.0);
    // Index 0 must count as set, so the state before it cannot be stored as 0.
    FTest.WithResetHPFilterIndex(0).WithDecayDelayTime(2500).WithCustomCompensation(true, 0.8, -1.02).WithImpedanceCorrection(true);
    EXPECT_TRUE(FTest.HasResetHPFilterIndex());
    EXPECT_EQ(FTest.DecayDelayTime(), 2500);
    EXPECT_TRUE(FTest.NeedsCustomCompensation());
    EXPECT_EQ(FTest.CustomCompensationGain(), 0.8);
    EXPECT_EQ(FTest.CustomCompensationExponent(), -1.02);
    EXPECT_TRUE(FTest.NeedsImpedanceCorrection());

    // Preparing a name does not store it; the attribute in the file depends on this explicit call.
    FTest.WithFilterName(FTest.PrepareFilterName());
    FTest.FinishFilterTest(1.05, false);
    TKindXmlFile file;
    file.Write(FTest, false);
    const QString e = QStringLiteral("/Velmora/HPFilter");
    EXPECT_EQ(file.ChildNames(e, 5), (QStringList{"InputVoltage", "Measured", "Expected", "MaxErr"}));
    EXPECT_EQ(file.Values({e + "/@FilterName", e + "/InputVoltage", e + "/Measured", e + "/Expected", e + "/MaxErr"}),
              (QStringList{"HP 1Hz", "5", "1.05", "1", "0.1"}));
    // The specification differs from the results by the missing Measured element, although the
    // test is finished.
    file.Write(FTest, true);
    EXPECT_EQ(file.ChildNames(e, 4), (QStringList{"InputVoltage", "Expected", "MaxErr"}));
    EXPECT_EQ(file.Value(e + "/@FilterName"), QStringLiteral("HP 1Hz"));
}

} // namespace
} // namespace velmora::procedure
