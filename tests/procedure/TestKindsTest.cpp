// The noise-floor, min-max, variable-trigger, counter and TEDS test kinds: their verdicts, texts and
// the elements they add to the result and specifications files.
#include "procedure/TestKindsUnit.h"

#include "instruments/uncertainty/FactoryUncertaintyHelper.h"
#include "procedure/KindTestHelpers.h"
#include "procedure/ProcedureTestHelpers.h"
#include "support/QtPrinters.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace velmora::procedure {
namespace {

using proceduretests::ProcedureOptionsFixture;
using proceduretests::TKindScopedLocale;
using proceduretests::TKindXmlFile;

// Serves as an input and as the mark for an expected NaN. NaN is unequal to itself, so such
// expectations have to go through std::isnan.
const double KindNaN = std::numeric_limits<double>::quiet_NaN();

// Gives each test a noise-floor test with a typical value of 110 dB and a permitted drop of 10 dB,
// set to a check run. GoogleTest builds a new fixture per test, so changes to FTest do not carry
// over.
class NoiseFloorKind : public ProcedureOptionsFixture {
protected:
    void SetUp() override
    {
        // The base part goes first because FOptions, changed in the next line, is inherited from
        // it.
        ProcedureOptionsFixture::SetUp();
        // With the limit at 40, a result at 50 percent of the tolerance becomes a warning. The
        // min-max tests below leave the limit alone, and there 50 percent still passes.
        FOptions.SetToleranceWarningLimit(40);
        FTest.InitNoiseFloorTest(2, QStringLiteral("10 V"), 1000, 110, 10);
        FTest.SetCalibrationStep(csCheck);
    }
    TNoiseFloorTest FTest;
};

TEST_F(NoiseFloorKind, DecibelsOfTheFullScaleSineOverTheNoise)
{
    // 10 V over 10 uV is 10^6, 120 dB; 10^5.25 is 105 dB, 5 dB below the typical value of 110 dB.
    struct Case { const char* name; double maxValue; double acRms; double decibels; double percent; TTestResult result; };
    // The percentage is the drop below the typical value divided by the permitted drop: (110 -
    // 105) / 10 gives 50. Values above the typical one count as 0, and reaching 100 already fails.
    // Where no ratio can be formed, the result is NaN with 100 percent, so an unusable measurement
    // fails instead of passing.
    const Case cases[] = {
        {"120 dB", 10, 10e-6, 120, 0, trPass},
        {"both negative", -10, -10e-6, 120, 0, trPass},
        {"at the typical value", 10, 10 / std::pow(10.0, 5.5), 110, 0, trPass},
        {"5 dB below", 10, 10 / std::pow(10.0, 5.25), 105, 50, trWarn},
        {"10 dB below", 10, 1e-4, 100, 100, trFail},
        {"no noise", 10, 0, KindNaN, 100, trFail},
        {"noise at the zero limit", 10, 1e-12, KindNaN, 100, trFail},
        {"opposite signs", 10, -10e-6, KindNaN, 100, trFail},
        {"zero maximum", 0, 10e-6, KindNaN, 100, trFail},
        {"NaN noise", 10, KindNaN, KindNaN, 100, trFail},
        {"infinite noise", 10, std::numeric_limits<double>::infinity(), KindNaN, 100, trFail},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A test of its own per row keeps verdicts apart. The warning limit from SetUp still
        // applies to it, as the row with 5 dB shows.
        TNoiseFloorTest test;
        test.InitNoiseFloorTest(2, QStringLiteral("10 V"), 1000, 110, 10);
        test.SetCalibrationStep(csCheck);
        test.FinishNoiseFloorTest(c.maxValue, c.acRms);
        if (std::isnan(c.decibels)) {
            EXPECT_TRUE(std::isnan(test.MeasuredValue)) << test.MeasuredValue;
        } else {
            EXPECT_NEAR(test.MeasuredValue, c.decibels, 1e-9);
        }
        EXPECT_NEAR(test.PercentOfTolerance(), c.percent, 1e-6);
        EXPECT_EQ(test.TestResult(), c.result);
        EXPECT_EQ(test.TestStatus(), tsDone);
        // The noise value is kept as it was passed in, even if it was rejected for the
        // calculation. Infinity equals itself and can take the plain comparison; NaN cannot.
        if (std::isnan(c.acRms)) {
            EXPECT_TRUE(std::isnan(test.ACRMSValue));
        } else {
            EXPECT_EQ(test.ACRMSValue, c.acRms);
        }
    }
}

TEST_F(NoiseFloorKind, WaitsFiveHundredSamplePeriods)
{
    struct Case { std::int32_t sampleRate; std::int32_t waitMs; };
    const Case cases[] = {{100000, 500}, {1000, 500}, {999, 501}, {100, 5000}, {51, 9804}, {50, 10000}, {10, 10000},
                          {0, 10000}, {-1, 10000}};
    for (const Case& c : cases) {
        FTest.WithSampleRate(c.sampleRate);
        EXPECT_EQ(FTest.GetWaitTime(), c.waitMs) << c.sampleRate;
    }
}

// Goes through three states with the same noise value: check run with the instruments' value,
// check run with the improved calculation, and adjustment. The test is finished again after each
// change before the uncertainty is read.
TEST_F(NoiseFloorKind, UncertaintyOnlyInCheckRuns)
{
    FTest.UncertaintyCalcHelper().SetExternalDevicesUncertainty(0.3);
    FTest.SetTypeAUncertainty(2e-6);
    FTest.SetSamplesCount(1000);
    FTest.FinishNoiseFloorTest(10, 10e-6);
    EXPECT_EQ(FTest.Uncertainty(), 0.3) << "the instruments' value without the improved calculation";

    FOptions.SetImprovedUncertaintyCalculationEnabled(true);
    // The expected value is 2 * 2e-6 * 20 / 10e-6 = 8. The 0.3 set above must not be mixed in:
    // even added as a root of squares it would exceed the tolerance of 1e-9.
    FTest.FinishNoiseFloorTest(10, 10e-6);
    // Twice the relative deviation of the AC RMS value, in dB per unit of 20 / x.
    EXPECT_NEAR(FTest.Uncertainty(), 2 * 2e-6 * 20 / 10e-6, 1e-9);

    // The improved calculation is still switched on and its inputs are still set, so the 0 comes
    // from the calibration step alone.
    FTest.SetCalibrationStep(csAdjustment);
    FTest.FinishNoiseFloorTest(10, 10e-6);
    EXPECT_EQ(FTest.Uncertainty(), 0);
}

TEST_F(NoiseFloorKind, DetailToleranceAndFiles)
{
    // A typical value with a fraction is needed to make the decimal separator of both numbers
    // visible in the detail text.
    FTest.InitNoiseFloorTest(2, QStringLiteral("10 V"), 1000, 110.5, 10);
    FTest.FinishNoiseFloorTest(10, 10 / std::pow(10.0, 5.25));
    EXPECT_EQ(FTest.GetDetailString(), QStringLiteral("Measured: 105.0 dB, expected: 110.5-10 dB"));
    {
        // The inner block limits the German locale to this one check; the file values further down
        // are expected with a decimal point.
        TKindScopedLocale german(QLocale(QLocale::German, QLocale::Germany));
        EXPECT_EQ(FTest.GetDetailString(), QStringLiteral("Measured: 105,0 dB, expected: 110,5-10 dB"));
    }
    // The factor applies to the permitted drop, 10 * 1.5 = 15, while the typical value stays at
    // 110.5, as the file shows.
    FTest.IncreaseTolerance(1.5);
    EXPECT_EQ(FTest.MaxErr, 15);

    TKindXmlFile file;
    // With false the measured elements are written along with the limits; with true, used at the
    // end of this test, only the limits appear.
    file.Write(FTest, false);
    EXPECT_EQ(file.ChildNames(QStringLiteral("/Velmora/NoiseFloorTest"), 6),
              (QStringList{"Typical", "MaxErr", "ACRMSValue", "Measured"}));
    const QStringList values = file.Values({"/Velmora/NoiseFloorTest/Typical", "/Velmora/NoiseFloorTest/MaxErr",
                                            "/Velmora/NoiseFloorTest/ACRMSValue", "/Velmora/NoiseFloorTest/Measured"});
    // Stops the test if a value is missing, because the lines below index the list.
    ASSERT_EQ(values.size(), 4);
    EXPECT_EQ(values[0], QStringLiteral("110.5"));
    EXPECT_EQ(values[1], QStringLiteral("15"));
    // Compared as a number and not as text, since the value is a long fraction of about 5.6e-5.
    EXPECT_NEAR(values[2].toDouble(), 10 / std::pow(10.0, 5.25), 1e-18);
    EXPECT_NEAR(values[3].toDouble(), 105, 1e-12);
    // Zero noise leads to a NaN result, which must appear in the file as the text NAN and not as
    // an empty element.
    FTest.FinishNoiseFloorTest(10, 0);
    file.Write(FTest, false);
    EXPECT_EQ(file.Value(QStringLiteral("/Velmora/NoiseFloorTest/Measured")), QStringLiteral("NAN"));
    file.Write(FTest, true);
    EXPECT_EQ(file.ChildNames(QStringLiteral("/Velmora/NoiseFloorTest"), 4), (QStringList{"Typical", "MaxErr"}));
}

// --- min-max

class MinMaxKind : public ProcedureOptionsFixture {};

TEST_F(MinMaxKind, BandPercentageAndWidening)
{
    struct Case { double measured; double percent; TTestResult result; };
    // The percentage is the distance from the centre of the band over half its width. For 4 to 6
    // the centre is 5 and the half width 1, so 4.5 gives 50 and 6.5 gives 150; it is not capped at
    // 100. The limit itself already fails, and NaN counts as 100.
    const Case cases[] = {{5, 0, trPass}, {4.5, 50, trPass}, {6, 100, trFail}, {6.5, 150, trFail}, {KindNaN, 100, trFail}};
    for (const Case& c : cases) {
        TMinMaxTest test;
        test.SetCalibrationStep(csCheck);
        test.InitMinMaxTest(4, 6);
        test.FinishMinMaxTest(c.measured);
        EXPECT_NEAR(test.PercentOfTolerance(), c.percent, 1e-9) << c.measured;
        EXPECT_EQ(test.TestResult(), c.result) << c.measured;
    }
    TMinMaxTest test;
    test.InitMinMaxTest(4, 6);
    // The band is scaled about its centre: the half width 1 becomes 2, giving 3 to 7. With
    // negative limits, -10 to -2 has centre -6 and half width 4, which a factor of 0.5 reduces to
    // 2, giving -8 to -4.
    test.IncreaseTolerance(2);
    EXPECT_EQ(test.MinVal, 3);
    EXPECT_EQ(test.MaxVal, 7);
    test.InitMinMaxTest(-10, -2);
    test.IncreaseTolerance(0.5);
    EXPECT_EQ(test.MinVal, -8);
    EXPECT_EQ(test.MaxVal, -4);
}

TEST_F(MinMaxKind, Files)
{
    TMinMaxTest test;
    test.InitMinMaxTest(4, 6);
    test.FinishMinMaxTest(6.5);
    TKindXmlFile file;
    file.Write(test, false);
    // Counting the attribute tells a missing one from an empty one; without a unit it must not be
    // written at all.
    EXPECT_EQ(file.Value(QStringLiteral("count(/Velmora/MinMaxTest/@Unit)")), QStringLiteral("0"));
    EXPECT_EQ(file.ChildNames(QStringLiteral("/Velmora/MinMaxTest"), 4), (QStringList{"Min", "Max", "Measured"}));
    EXPECT_EQ(file.Values({"/Velmora/MinMaxTest/Min", "/Velmora/MinMaxTest/Max", "/Velmora/MinMaxTest/Measured"}),
              (QStringList{"4", "6", "6.5"}));
    test.AUnit = QStringLiteral("mA");
    file.Write(test, false);
    EXPECT_EQ(file.Value(QStringLiteral("/Velmora/MinMaxTest/@Unit")), QStringLiteral("mA"));
    file.Write(test, true);
    // The unit belongs to the limits as well, so it is also present when only those are written.
    EXPECT_EQ(file.Value(QStringLiteral("/Velmora/MinMaxTest/@Unit")), QStringLiteral("mA"));
    EXPECT_EQ(file.ChildNames(QStringLiteral("/Velmora/MinMaxTest"), 3), (QStringList{"Min", "Max"}));
}

// --- variable trigger

class VariableTriggerKind : public ProcedureOptionsFixture {};

TEST_F(VariableTriggerKind, LimitGrowsWithTheMeasuredLevel)
{
    TVariableTriggerTest test;
    EXPECT_EQ(test.TriggerResolution(), 0.013);
    EXPECT_EQ(test.AbsolutePinIndex, -1);
    // The base limit grows by 0.002 of the magnitude of the trigger level: 0.05 + 5 * 0.002 =
    // 0.06. The level is negative on purpose here, since a signed term would shrink the limit to
    // 0.04.
    test.SetLimit(0.05);
    test.TriggerAt = -5;
    EXPECT_NEAR(test.GetLimit(), 0.06, 1e-15);
    EXPECT_NEAR(test.Limit(), 0.06, 1e-15);
    // Measured against the grown limit: 0.03 / 0.06 is 50 percent. With the base limit of 0.05 it
    // would be 60.
    EXPECT_NEAR(test.GetPercentageOfTolerance(5.03, 5.0), 50, 1e-9);
    EXPECT_NEAR(test.GetPercentageOfTolerance(4.94, 5.0), 100, 1e-9);

    test.SetCalibrationStep(csCheck);
    // Takes the percentage ready-made and stores it unchanged.
    test.FinishVariableCounterTest(50);
    EXPECT_EQ(test.PercentOfTolerance(), 50);
    EXPECT_EQ(test.TestStatus(), tsDone);
    EXPECT_TRUE(std::isnan(test.CalculateUncertainty({}, 1.0))) << "no trigger points";
}

TEST_F(VariableTriggerKind, FilesCarryItsOwnUncertainty)
{
    TVariableTriggerTest test;
    test.ChannelName = QStringLiteral("CNT 1");
    test.PinName = QStringLiteral("A");
    test.LevelType = QStringLiteral("Rising");
    test.TriggerAt = 2.51;
    test.SetTrigger = 2.5;
    test.SetLimit(0.05);
    test.SetUncertainty(0.004);
    // The qualified call reads the value of the base class, which SetUncertainty of this kind
    // leaves at 0. The file below must carry 0.004, the kind's own value.
    EXPECT_EQ(test.TSingleTest::Uncertainty(), 0) << "the base's value stays apart";
    TKindXmlFile file;
    file.Write(test, false);
    const QString e = QStringLiteral("/Velmora/NotDefined/");
    // TriggerAt is written as Measured and SetTrigger as Reference. The limit in the file is the
    // grown one, 0.05 + 0.00502 = 0.05502. The unit is a child element here but an attribute when
    // only the specifications are written.
    EXPECT_EQ(file.Values({e + "ChannelName", e + "PinName", e + "LevelType", e + "Unit", e + "Measured",
                           e + "Reference", e + "ToleranceLimit", e + "Uncertainty"}),
              (QStringList{"CNT 1", "A", "Rising", "V", "2.51", "2.5", QString::number(0.05 + 2.51 * 0.002, 'g', 15),
                           "0.004"}));
    test.AbsolutePinIndex = 7;
    file.Write(test, true);
    EXPECT_EQ(file.Values({"/Velmora/NotDefined/@Unit", "/Velmora/NotDefined/AbsolutePinIndex"}),
              (QStringList{"V", "7"}));
    // The unit is V from the start, so it has to be cleared to see that the attribute is left out
    // without one.
    test.AUnit.clear();
    file.Write(test, true);
    EXPECT_EQ(file.Value(QStringLiteral("count(/Velmora/NotDefined/@Unit)")), QStringLiteral("0"));
}

// --- counters

class CounterKind : public ProcedureOptionsFixture {};

TEST_F(CounterKind, SingleLineJudgedWithLineA)
{
    TCounterTest test;
    // Set before the count arrives, because finishing line A completes the test only for a
    // single-line counter.
    test.SingleLineCounter = true;
    test.SetCalibrationStep(csCheck);
    test.FinishCounterATest(1000);
    EXPECT_EQ(test.TestStatus(), tsDone);
    EXPECT_EQ(test.TestResult(), trPass);
    EXPECT_EQ(test.GetDetailString(), QString()) << "line B and the encoder are not looked at";

    TCounterTest failing;
    failing.SingleLineCounter = true;
    failing.SetCalibrationStep(csCheck);
    // A line passes only with a count of exactly 1000; one pulse less is a failure.
    failing.FinishCounterATest(999);
    EXPECT_EQ(failing.TestResult(), trFail);
    EXPECT_EQ(failing.GetDetailString(), QStringLiteral("Line A failed"));
}

TEST_F(CounterKind, TwoLinesWaitForLineBAndTheEncoder)
{
    TCounterTest test;
    test.SetCalibrationStep(csCheck);
    // With two lines the test stays waiting until both counts and the encoder result are in, even
    // if a line has already failed.
    test.FinishCounterATest(1000);
    test.FinishCounterBTest(999);
    EXPECT_EQ(test.TestStatus(), tsWaiting) << "the encoder is missing";
    test.FinishEncoderTest(true);
    EXPECT_EQ(test.TestStatus(), tsDone);
    EXPECT_EQ(test.TestResult(), trFail);
    EXPECT_EQ(test.GetDetailString(), QStringLiteral("Line B failed"));

    TCounterTest encoderFirst;
    encoderFirst.SetCalibrationStep(csCheck);
    // The reverse order must end the same way: the encoder result is kept until both lines have
    // arrived.
    encoderFirst.FinishEncoderTest(false);
    encoderFirst.FinishCounterATest(1000);
    EXPECT_EQ(encoderFirst.TestStatus(), tsWaiting) << "line A alone does not finish the counter part";
    encoderFirst.FinishCounterBTest(1000);
    EXPECT_EQ(encoderFirst.TestResult(), trFail);
    // Covers the two lines only, so it is true although the test as a whole failed on the encoder.
    EXPECT_TRUE(encoderFirst.CounterPass());
    EXPECT_EQ(encoderFirst.GetDetailString(), QStringLiteral("Encoder test failed"));

    // The counts are changed without finishing again, which shows that the detail text is put
    // together from the current fields on each call. A count of 1001 fails just as one that is too
    // low.
    encoderFirst.CountA = 0;
    encoderFirst.CountB = 1001;
    EXPECT_EQ(encoderFirst.GetDetailString(), QStringLiteral("Line A, Line B, Encoder test failed"));
}

TEST_F(CounterKind, FilesNameLineBAndTheEncoderOnlyForTwoLines)
{
    TCounterTest test;
    test.FinishCounterATest(1000);
    test.FinishCounterBTest(1000);
    test.FinishEncoderTest(true);
    TKindXmlFile file;
    file.Write(test, false);
    EXPECT_EQ(file.ChildNames(QStringLiteral("/Velmora/CounterTest"), 5),
              (QStringList{"CountA", "CountB", "CounterPass", "EncoderPass"}));
    EXPECT_EQ(file.Values({"/Velmora/CounterTest/CountA", "/Velmora/CounterTest/CounterPass",
                           "/Velmora/CounterTest/EncoderPass"}),
              (QStringList{"1000", "True", "True"}));
    // The values of line B and the encoder are still stored, but switching to a single line keeps
    // them out of the file. CounterPass follows the new count of 12 and turns to False.
    test.SingleLineCounter = true;
    test.CountA = 12;
    file.Write(test, false);
    EXPECT_EQ(file.ChildNames(QStringLiteral("/Velmora/CounterTest"), 5), (QStringList{"CountA", "CounterPass"}));
    EXPECT_EQ(file.Value(QStringLiteral("/Velmora/CounterTest/CounterPass")), QStringLiteral("False"));
}

// --- TEDS

class TedsKind : public ProcedureOptionsFixture {};

TEST_F(TedsKind, TypeFromTheBoardModeAndTheFailureDetail)
{
    struct Case { instruments::TTestBoardMode mode; TTEDSTestType type; const char* attr; };
    // The type is derived from the board mode, and a mode that has nothing to do with TEDS, such
    // as tbmAI, falls back to tttNormal. The number is expected both in results and in
    // specifications.
    const Case cases[] = {{instruments::tbmTeds, tttNormal, "0"},
                          {instruments::tbmTedsIEPE, tttIEPE, "1"},
                          {instruments::tbmTEDSInverse, tttTEDSInverse, "2"},
                          {instruments::tbmAI, tttNormal, "0"}};
    for (const Case& c : cases) {
        TTEDSTest test;
        test.TestBoardMode = c.mode;
        EXPECT_EQ(test.GetTestType(), c.type) << c.attr;
        TKindXmlFile file;
        file.Write(test, false);
        EXPECT_EQ(file.Value(QStringLiteral("/Velmora/TEDS/@Type")), QString::fromLatin1(c.attr));
        file.Write(test, true);
        EXPECT_EQ(file.Value(QStringLiteral("/Velmora/TEDS/@Type")), QString::fromLatin1(c.attr));
    }

    TTEDSTest test;
    test.SetCalibrationStep(csCheck);
    // The description is set before there is a verdict and must not show up until the test has
    // failed.
    test.SetReportDescription(QStringLiteral("Checksum"));
    EXPECT_EQ(test.GetDetailString(), QString());
    test.FinishTest(false);
    EXPECT_EQ(test.GetDetailString(), QStringLiteral("TEDS read failed, Checksum"));
    // Without a description the separating comma has to go as well.
    test.SetReportDescription(QString());
    EXPECT_EQ(test.GetDetailString(), QStringLiteral("TEDS read failed"));
    // Finishing again replaces the failed verdict, and a passed test has no detail text.
    test.FinishTest(true);
    EXPECT_EQ(test.GetDetailString(), QString());
}

} // namespace
} // namespace velmora::procedure
