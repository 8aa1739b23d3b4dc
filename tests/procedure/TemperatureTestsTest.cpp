// The temperature kinds: the platinum resistance ratio against IEC 60751 and its inverse, the
// thermocouple conversion against the ITS-90 tables, the calibrator's sensor names, the points
// with their percentage, verdict and uncertainty, the cold-junction gain of every circuit with its
// compensation by the analog input test, the module temperature list, which tests share a step,
// and the elements both files hold.
#include "procedure/TemperatureTestsUnit.h"

#include "core/runtime/Exception.h"
#include "instruments/uncertainty/FactoryUncertaintyHelper.h"
#include "instruments/uncertainty/ThermocoupleReference.h"
#include "procedure/AnalogMeasurementGroupTestUnit.h"
#include "procedure/KindTestHelpers.h"
#include "procedure/ProcedureTestHelpers.h"
#include "procedure/TemperatureCMRGolden.h"
#include "support/QtPrinters.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

namespace velmora::procedure {
namespace {

using proceduretests::ProcedureOptionsFixture;
using proceduretests::TKindScopedLocale;
using proceduretests::TKindXmlFile;

using instruments::TSensorScalingType;

// --- platinum resistance

TEST(PlatinumResistance, RatioFollowsTheIEC60751Table)
{
    // IEC 60751 table of a 100-ohm sensor, resistance rounded to 0.01 ohm.
    struct Case { double temperature; double ohms; };
    // The comparison allows half of the table's last digit, 0.005 ohm, plus a little for
    // floating-point error. The function returns a ratio to the resistance at 0 degC, so it is
    // multiplied by 100 for this sensor.
    const Case table[] = {{-200, 18.52}, {-100, 60.26}, {-50, 80.31},  {0, 100.00},  {50, 119.40},
                          {100, 138.51}, {200, 175.86}, {400, 247.09}, {600, 313.71}, {800, 375.70}};
    for (const Case& c : table)
        EXPECT_NEAR(TPT1000AdjustTest::CalculatePTResistanceFactor(c.temperature) * 100, c.ohms, 0.005 + 1e-9)
            << c.temperature;

    // The values of the standard's Callendar-Van Dusen equation.
    EXPECT_EQ(TPT1000AdjustTest::CalculatePTResistanceFactor(0), 1.0);
    EXPECT_NEAR(TPT1000AdjustTest::CalculatePTResistanceFactor(100), 1.385055, 1e-12);
    // Below zero a further term joins the equation. At -100 degC the quadratic part alone gives
    // 0.603395, and the extra -0.0008366 brings it to 0.6025584.
    EXPECT_NEAR(TPT1000AdjustTest::CalculatePTResistanceFactor(-100), 0.6025584, 1e-12);
    // And the reference function behind the RTD scaling, degree by degree over the whole range.
    for (int t = -200; t < 850; ++t)
        ASSERT_NEAR(TPT1000AdjustTest::CalculatePTResistanceFactor(t) * 100, instruments::Pt100Resistance(t), 1e-10)
            << t;
}

// The valid range includes -200 but excludes 850. NaN is refused as well, so it cannot travel on
// as a ratio.
TEST(PlatinumResistance, TemperatureOutsideTheRangeRaises)
{
    struct Case { double temperature; const char* message; };
    const Case cases[] = {
        {850, "Temperature out of range: 850"},
        {1000.5, "Temperature out of range: 1000.5"},
        {-200.25, "Temperature out of range: -200.25"},
        {std::numeric_limits<double>::quiet_NaN(), "Temperature out of range: NAN"},
    };
    for (const Case& c : cases) {
        // The error is caught by hand because its text is compared as well as its type.
        // ADD_FAILURE reports the case where nothing is raised.
        try {
            TPT1000AdjustTest::CalculatePTResistanceFactor(c.temperature);
            ADD_FAILURE() << "no error at " << c.temperature;
        } catch (const core::ERangeError& error) {
            EXPECT_EQ(error.Message(), QString::fromLatin1(c.message));
        }
    }
    EXPECT_NO_THROW(TPT1000AdjustTest::CalculatePTResistanceFactor(-200));
    EXPECT_NO_THROW(TPT1000AdjustTest::CalculatePTResistanceFactor(849.999));
    // The number in the message follows the locale, so 900.5 now appears with a comma. The locale
    // is changed after the table above has run, because its texts expect a decimal point.
    TKindScopedLocale german(QLocale(QLocale::German, QLocale::Germany));
    EXPECT_THROW(
        {
            try {
                TPT1000AdjustTest::CalculatePTResistanceFactor(900.5);
            } catch (const core::ERangeError& error) {
                EXPECT_EQ(error.Message(), QStringLiteral("Temperature out of range: 900,5"));
                // Raising the error again after the text check lets the surrounding EXPECT_THROW
                // see it and check its type.
                throw;
            }
        },
        core::ERangeError);
}

TEST(PlatinumResistance, TemperatureOfAPT1000InvertsTheRatio)
{
    // The argument is in ohms of a sensor with 1000 ohms at 0 degC, so 1385.055 is the ratio
    // 1.385055 from the test above.
    EXPECT_NEAR(TPT1000AdjustTest::CalculatePTTemperature(1385.055), 100, 1e-9);
    EXPECT_NEAR(TPT1000AdjustTest::CalculatePTTemperature(1000), 0, 1e-9);
    // IEC 60751: 313.71 ohms at 600 degC for a 100-ohm sensor (313.708 unrounded).
    EXPECT_NEAR(TPT1000AdjustTest::CalculatePTTemperature(3137.08), 600, 1e-6);
    // The round trip covers 0 to 847 degC in steps of 7. ASSERT_NEAR stops at the first
    // temperature that does not come back.
    for (int t = 0; t < 850; t += 7)
        ASSERT_NEAR(TPT1000AdjustTest::CalculatePTTemperature(TPT1000AdjustTest::CalculatePTResistanceFactor(t) * 1000),
                    t, 1e-9);
}

TEST(ThermocoupleTemperature, VoltsThroughTheSensorScaling)
{
    // ITS-90 thermocouple tables (reference junction at 0 degC), EMF rounded to 1 uV.
    struct Case { TSensorScalingType type; double volts; double temperature; double tolerance; };
    // Voltages are in volts, so 4.096 mV is written 0.004096. Near 100 degC one microvolt of type
    // K is about 0.024 degC, so a tolerance of 1e-6 holds only if the conversion meets the rounded
    // table entries themselves. The polynomial variant deviates from them and is allowed 0.06.
    const Case cases[] = {
        {instruments::sstTypeK, 0.004096, 100, 1e-6},   {instruments::sstTypeK1C, 0.000798, 20, 1e-6},
        {instruments::sstTypeJ, 0.005269, 100, 1e-6},   {instruments::sstTypeT, 0.004279, 100, 1e-6},
        {instruments::sstTypeT, -0.005603, -200, 1e-6}, {instruments::sstTypeE, 0.006319, 100, 1e-6},
        {instruments::sstTypeKPolynomial, 0.004096, 100, 0.06},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(TPT1000AdjustTest::CalculateTCTemperature(c.volts, c.type), c.temperature, c.tolerance)
            << int(c.type) << " " << c.volts;
    // A strain gauge scaling has no temperature conversion and raises. The gain calculation of the
    // cold-junction test answers the same type with a gain of 1 instead.
    EXPECT_THROW(TPT1000AdjustTest::CalculateTCTemperature(0.001, instruments::sstQuarterBridgeStrain), core::Exception);
}

// --- calibrator names

TEST(TemperatureCalibratorName, ByTheSensorScalingType)
{
    // The types are given as plain numbers, so renumbering the enum would break this table.
    // Several numbers may share one name, as 0, 18 and 19 do for K.
    struct Case { int type; const char* name; };
    const Case cases[] = {{0, "K"},  {18, "K"}, {19, "K"}, {1, "J"},  {23, "J"},      {2, "T"},
                          {17, "T"}, {21, "T"}, {3, "E"},  {4, "R"},  {5, "S"},       {6, "N"},
                          {7, "B"},  {8, "L"},  {9, "C"},  {10, "U"}, {11, "PT385"}, {14, "PT385_1K"}};
    for (const Case& c : cases)
        EXPECT_EQ(TTemperatureTest::GetSigGenTCType(static_cast<TSensorScalingType>(c.type)), QString::fromLatin1(c.name))
            << c.type;
    // Together with the table above, these cover the numbers 0 to 25 once each, plus 255 as a
    // value beyond them.
    for (int type : {12, 13, 15, 16, 20, 22, 24, 25, 255}) {
        try {
            TTemperatureTest::GetSigGenTCType(static_cast<TSensorScalingType>(type));
            ADD_FAILURE() << "no error for " << type;
        } catch (const core::Exception& error) {
            EXPECT_EQ(error.Message(), QStringLiteral("TTemperatureTest.GetSigGenTCType: Unsupported scaling type"));
        }
    }
    TTemperatureTest test;
    // A new temperature test has no usable scaling type, so ScalingType must be set before the
    // name is asked for.
    EXPECT_THROW(test.GetTCTypeName(), core::Exception) << "no scaling type set";
    test.ScalingType = instruments::sstPT1000;
    EXPECT_EQ(test.GetTCTypeName(), QStringLiteral("PT385_1K"));
    // The cold-junction test, unlike the general one, starts with type T and can give its name at
    // once.
    TPT1000AdjustTest coldJunction;
    EXPECT_EQ(coldJunction.ScalingType, instruments::sstTypeT);
    EXPECT_EQ(coldJunction.GetTCTypeName(), QStringLiteral("T"));
}

// --- points and verdict

class TemperatureKind : public ProcedureOptionsFixture {
protected:
    // The warning limit of 70 decides the verdicts in this group: 50 % passes, 75 and 80 % warn,
    // and 100 % fails.
    void SetUp() override
    {
        ProcedureOptionsFixture::SetUp();
        FOptions.SetToleranceWarningLimit(70);
    }
};

TEST_F(TemperatureKind, PointPercentageAroundItsReference)
{
    struct Case { const char* name; double reference; double absErr; double relErr; double measured; double percent; TTestResult pass; };
    // The tolerance is the absolute error plus the relative error in percent of the reference's
    // magnitude. For 400 with 0.5 and 0.125 that is 0.5 + 0.5 = 1, so reading 401 uses 100 %. For
    // -200 with 0.25 it is 0.5, and -199.5 uses it up. A negative tolerance gives 100 even with no
    // deviation, and so does a NaN reading.
    const Case cases[] = {
        {"half the absolute error above", 100, 0.5, 0, 100.25, 50, trPass},
        {"on the reference", 100, 0.5, 0, 100, 0, trPass},
        {"warning band below", -100, 0.5, 0, -100.4, 80, trWarn},
        {"the relative part of a negative reference", -200, 0, 0.25, -199.5, 100, trFail},
        {"relative and absolute", 400, 0.5, 0.125, 401, 100, trFail},
        {"a negative tolerance", 100, -1, 0, 100, 100, trFail},
        {"no reading", 20, 1, 0, std::numeric_limits<double>::quiet_NaN(), 100, trFail},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TTempSinglePoint point(c.reference, c.absErr, c.relErr);
        EXPECT_FALSE(point.IsMeasured());
        // Before a reading the percentage is 0 but the verdict is none, so 0 alone does not mean
        // that the point passed.
        EXPECT_EQ(point.PercOfTolerance(), 0);
        EXPECT_EQ(point.Pass(), trNone);
        point.SetMeasuredValue(c.measured);
        // A NaN reading also marks the point as measured; it is judged and fails instead of being
        // skipped as unmeasured.
        EXPECT_TRUE(point.IsMeasured());
        EXPECT_NEAR(point.PercOfTolerance(), c.percent, 1e-9);
        EXPECT_EQ(point.Pass(), c.pass);
    }
}

TEST_F(TemperatureKind, FinishedWithTheLargestPointPercentage)
{
    TTemperatureTest test;
    test.SetCalibrationStep(csCheck);
    test.AddMeasPoint(100, 0.5, 0).SetMeasuredValue(100.25); // 50 %
    test.AddMeasPoint(-100, 0.5, 0).SetMeasuredValue(-100.4); // 80 % below the reference
    test.AddMeasPoint(0, 0.5, 0).SetMeasuredValue(0.1);       // 20 %
    // This point never gets a reading. If its default output were compared with 400 at a tolerance
    // of 0.001, it would far exceed the other points; instead it stays out of the result.
    TTempSinglePoint& unmeasured = test.AddMeasPoint(400, 0.001, 0);
    test.StartTest();
    test.FinishTemperatureTest();
    EXPECT_EQ(test.TestStatus(), tsDone);
    EXPECT_NEAR(test.PercentOfTolerance(), 80, 1e-9);
    EXPECT_EQ(test.TestResult(), trWarn);
    EXPECT_EQ(unmeasured.Pass(), trNone);
    EXPECT_EQ(unmeasured.PercOfTolerance(), 0);

    // With no points there is no largest percentage; the test finishes with 0 and passes, even
    // without a step or a start. Asking for a point that does not exist raises.
    TTemperatureTest empty;
    empty.FinishTemperatureTest();
    EXPECT_EQ(empty.PercentOfTolerance(), 0);
    EXPECT_EQ(empty.TestResult(), trPass);
    EXPECT_THROW(empty.MeasPoint(0), core::ERangeError);
}

TEST_F(TemperatureKind, AdjustmentRunJudgesOnlyWhenTheKindChecksItself)
{
    for (const bool checks : {false, true}) {
        SCOPED_TRACE(checks);
        TTemperatureAdjustTest test;
        test.AdjustmentCheckSupported = checks;
        test.SetCalibrationStep(csAdjustment);
        // The deviation of 0.5 equals the tolerance, so the point stands at 100 %. Without its own
        // check the kind still stores 0 and passes.
        test.AddMeasPoint(100, 0.5, 0).SetMeasuredValue(100.5);
        test.FinishTemperatureTest();
        EXPECT_EQ(test.GetAdjustmentCheckSupported(), checks);
        EXPECT_EQ(test.PercentOfTolerance(), checks ? 100 : 0);
        EXPECT_EQ(test.TestResult(), checks ? trFail : trPass);
        EXPECT_EQ(test.MeasPoint(0).Uncertainty, 0) << "no uncertainty outside check runs";
    }
}

TEST_F(TemperatureKind, PointUncertaintyOfACheckRun)
{
    struct Case { const char* name; TCalibrationStep step; bool improved; double uncertainty; };
    // In a check run without the improved calculation, the point takes the external devices' 0.3
    // unchanged. With it, the external and type A parts are combined as a root of squares and
    // doubled: 2 x sqrt(0.09 + 0.0016) is about 0.605. Outside a check run the uncertainty stays
    // 0, whatever the option says.
    const Case cases[] = {
        {"the calibrator's uncertainty", csCheck, false, 0.3},
        {"the temperature budget", csCheck, true, 2 * std::sqrt(0.3 * 0.3 + 0.04 * 0.04)},
        {"adjustment", csAdjustment, true, 0},
        {"no step", csNone, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The option is set before the test finishes, because FinishTemperatureTest fills in the
        // uncertainty.
        FOptions.SetImprovedUncertaintyCalculationEnabled(c.improved);
        TTemperatureTest test;
        test.SetCalibrationStep(c.step);
        TTempSinglePoint& point = test.AddMeasPoint(100, 0.5, 0);
        point.SetMeasuredValue(100.1);
        point.TypeAUncertainty = 0.04;
        point.SamplesCount = 500;
        point.ExternalDevicesUncertainty = 0.3;
        test.FinishTemperatureTest();
        EXPECT_NEAR(point.Uncertainty, c.uncertainty, 1e-12);
    }
    // Each point brings its own calibrator uncertainty into the budget.
    FOptions.SetImprovedUncertaintyCalculationEnabled(true);
    TTemperatureTest test;
    test.SetCalibrationStep(csCheck);
    // With no type A part the budget is simply twice the external value, 0.2 and 0.8. Neither
    // point has a reading, so the uncertainty does not depend on one. Two different values show
    // that the first point's figure is not reused for the second.
    test.AddMeasPoint(0, 1, 0).ExternalDevicesUncertainty = 0.1;
    test.AddMeasPoint(400, 1, 0).ExternalDevicesUncertainty = 0.4;
    test.FinishTemperatureTest();
    EXPECT_NEAR(test.MeasPoint(0).Uncertainty, 0.2, 1e-12);
    EXPECT_NEAR(test.MeasPoint(1).Uncertainty, 0.8, 1e-12);
}

TEST_F(TemperatureKind, ResultAndSpecificationElementsOfThePoints)
{
    TTemperatureTest test;
    test.InitSRRangeTest(0, QStringLiteral("Type K"), 10);
    test.ScalingType = instruments::sstTypeK;
    // The tolerance here is 0.5 plus 0.02 % of 100, so 0.52. The deviation of 0.4 is about 77 % of
    // it, a warning, and the file still writes True under Pass.
    TTempSinglePoint& measured = test.AddMeasPoint(-100, 0.5, 0.02);
    measured.SetMeasuredValue(-100.4);
    measured.RawValue = -3.554;
    measured.TypeAUncertainty = 0.01;
    measured.SamplesCount = 10;
    test.AddMeasPoint(1000, 2.5, 0); // never measured: no raw value, no verdict
    test.SetCalibrationStep(csCheck);
    test.FinishTemperatureTest();

    TKindXmlFile file;
    file.Write(test, false);
    const QString first = QStringLiteral("/Velmora/Temperature/SingleMeasurement[1]");
    // The names are compared in document order. Asking for eleven when ten are expected lets an
    // unwanted extra element show up.
    EXPECT_EQ(file.ChildNames(first, 11), (QStringList{"Reference", "Uncertainty", "TypeAUncertainty", "SamplesCount",
                                                       "Output", "RawValue", "RelErr", "AbsErr", "PercOfTolerance",
                                                       "Pass"}));
    EXPECT_EQ(file.Values({first + "/Reference", first + "/SamplesCount", first + "/Output", first + "/RawValue",
                           first + "/RelErr", first + "/AbsErr", first + "/Pass"}),
              (QStringList{"-100", "10", "-100.4", "-3.554", "0.02", "0.5", "True"}));
    const QString second = QStringLiteral("/Velmora/Temperature/SingleMeasurement[2]");
    // For the unmeasured point RawValue is left out entirely, while Output and PercOfTolerance are
    // written as 0 and Pass as False, although the point has no verdict.
    EXPECT_EQ(file.Values({"count(" + second + "/RawValue)", second + "/Output", second + "/PercOfTolerance",
                           second + "/Pass", "count(/Velmora/Temperature/SingleMeasurement)"}),
              (QStringList{"0", "0", "0", "False", "2"}));

    // The same finished test is written again as specifications: the reference and its limits
    // remain, and the readings it holds are left out.
    file.Write(test, true);
    EXPECT_EQ(file.ChildNames(first, 4), (QStringList{"Reference", "RelErr", "AbsErr"}));
    EXPECT_EQ(file.Values({first + "/Reference", second + "/Reference", second + "/AbsErr"}),
              (QStringList{"-100", "1000", "2.5"}));
}

TEST_F(TemperatureKind, AdjustmentResultMatchesItsGoldenFragment)
{
    TTemperatureAdjustTest test;
    test.InitSRRangeTest(0, QStringLiteral("Type T"), 50);
    test.ScalingType = instruments::sstTypeT;
    test.SetCalibrationStep(csAdjustment);
    TTempSinglePoint& cold = test.AddMeasPoint(-200, 1, 0); // 75 %, a warning
    cold.SetMeasuredValue(-199.25);
    cold.RawValue = -5.6;
    cold.TypeAUncertainty = 0.0125;
    cold.SamplesCount = 40;
    // The relative part of a zero reference is zero, so the tolerance is the absolute 1 and the
    // point stands at 50 %.
    test.AddMeasPoint(0, 1, 0.02).SetMeasuredValue(0.5);
    test.AddMeasPoint(400, 1, 0.02); // not measured
    // These two readings belong to the test as a whole, not to a point, and are written as
    // VoltageMeasurement elements beside the points.
    test.VoltageMeasurementMOne = -1.0005;
    test.VoltageMeasurementFive = 5.00125;
    test.StartTest();
    test.FinishTemperatureTest();

    // Keeping just these two element names, and no attributes, leaves the comparison unaffected by
    // what the base writer puts into the element.
    const QByteArray fragment = proceduretests::TempCMRKindFragment(
        test, false, {}, {QStringLiteral("SingleMeasurement"), QStringLiteral("VoltageMeasurement")});
    // The helper returns an empty array when the file cannot be opened, so a missing golden file
    // fails here as a mismatch.
    EXPECT_EQ(fragment, proceduretests::TempCMRGoldenFile(QStringLiteral("TemperatureAdjustResult.xml")));
    // The specifications file holds no voltage readings.
    const QByteArray specs = proceduretests::TempCMRKindFragment(
        test, true, {}, {QStringLiteral("SingleMeasurement"), QStringLiteral("VoltageMeasurement")});
    EXPECT_FALSE(specs.contains("VoltageMeasurement"));
    // The unmeasured point counts too: the specifications list a point whether or not it was read.
    EXPECT_EQ(specs.count("<SingleMeasurement>"), 3);
}

// --- cold-junction sensor

class ColdJunctionKind : public ProcedureOptionsFixture {};

TEST_F(ColdJunctionKind, GainOfEveryCircuit)
{
    // 20 degC: 0.790 mV of type T and 0.798 mV of type K in the ITS-90 tables; a PT1000 has
    // 1077.935 ohms there (IEC 60751).
    const double ratio20 = 1.077935;
    // The sensor forms a divider with 4990 ohms on 3.3 V, which puts about 0.586 V across it at 20
    // degC.
    const double divider20 = 1077.935 * 3.3 / (1077.935 + 4990);
    struct Case {
        const char* name; TPT1000AdjustTestType type; TSensorScalingType scaling;
        double voltage; double sensor; double vref; double gain;
    };
    // The voltage gives the junction temperature. The first two circuits divide sensor by
    // reference voltage and then by the platinum ratio: 2.2 / 2.0 / 1.077935. The divider circuit
    // takes expected voltage over reading, and ptaPelmirTHHV takes temperature over reading, 20 /
    // 25 = 0.8. These last two work with a reference voltage of 0. Where no gain can be formed the
    // result is the neutral 1, also when a conversion would raise: 40 mV of type K lies above the
    // platinum limit of 850 degC.
    const Case cases[] = {
        {"default: reading over the expected ratio", ptaDefault, instruments::sstTypeT, 0.000790, 1.1, 1.0, 1.1 / ratio20},
        {"single-channel HV circuit", ptaTavren1THHV, instruments::sstTypeT, 0.000790, 2.2, 2.0, 1.1 / ratio20},
        {"default with type K", ptaDefault, instruments::sstTypeK, 0.000798, ratio20, 1.0, 1.0},
        {"3.3 V divider", ptaTavrenTHHS, instruments::sstTypeT, 0.000790, divider20 / 1.01, 0, 1.01},
        {"temperature over the reading, always type K", ptaPelmirTHHV, instruments::sstTypeT, 0.000798, 25, 0, 0.8},
        {"0 degC gives 1", ptaPelmirTHHV, instruments::sstTypeT, 0, 25, 0, 1},
        {"no reference voltage", ptaDefault, instruments::sstTypeT, 0.000790, 1.1, 0, 1},
        {"no sensor reading", ptaTavrenTHHS, instruments::sstTypeT, 0.000790, 0, 0, 1},
        {"no sensor reading, temperature over it", ptaPelmirTHHV, instruments::sstTypeT, 0.000798, 0, 0, 1},
        {"temperature out of the platinum range", ptaDefault, instruments::sstTypeK, 0.040, 1.1, 1.0, 1},
        {"a scaling type without conversion", ptaDefault, instruments::sstQuarterBridgeStrain, 0.000790, 1.1, 1.0, 1},
    };
    // All inputs are set directly and the test is never started, so the gain depends on these five
    // fields and not on the test's status.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TPT1000AdjustTest test;
        test.PT1000AdjustTestType = c.type;
        test.ScalingType = c.scaling;
        test.VoltageInput = c.voltage;
        test.PT1000Input = c.sensor;
        test.ResistorVRef = c.vref;
        EXPECT_NEAR(test.CalculatePT1000Gain(), c.gain, 1e-9);
    }
}

TEST_F(ColdJunctionKind, CompensatedByTheAnalogInputTestOfItsChannel)
{
    // An input with gain 1.25 (it reads 0.8 of the applied voltage) and 0.2 mV offset.
    TAITest aiTest;
    aiTest.InitAITest(0, QStringLiteral("80 mV"), 50, 0.1, 0.0001, 0.01, QStringLiteral("V"));
    // The readings belong to +10 mV, -10 mV and 0 V applied. With a factor of 0.8 and 0.2 mV
    // offset they become 8.2, -7.8 and 0.2 mV.
    aiTest.FinishMeasurement(0, 0.0082, 1e-6);
    aiTest.FinishMeasurement(1, -0.0078, 1e-6);
    aiTest.FinishMeasurement(2, 0.0002, 1e-6);
    // The gain is the applied span over the read span, 20 mV / 16 mV = 1.25. The offset is the
    // correction to add, hence negative, and it is in millivolts while the readings are in volts.
    // Both use ASSERT because the numbers below rest on them.
    ASSERT_NEAR(aiTest.MeasGroup().CalculateGain(false), 1.25, 1e-12);
    ASSERT_NEAR(aiTest.MeasGroup().CalculateOffset(), -0.2, 1e-12);

    TPT1000AdjustTest test;
    test.SetCalibrationStep(csAdjustment);
    // This is what the input would show for the wanted 0.790 mV with reversed sign: -0.790 x 0.8 +
    // 0.2 = -0.432 mV.
    test.VoltageInput = -0.000432;
    test.PT1000Input = 1.077935;
    test.ResistorVRef = 1.0;
    // The first call comes before StartTest and must change neither the voltage nor the status.
    test.CompensateAIGainOffset(aiTest);
    EXPECT_EQ(test.VoltageInput, -0.000432) << "only while the test runs";
    EXPECT_EQ(test.TestStatus(), tsWaiting);

    test.StartTest();
    // In a running test the call corrects VoltageInput in place and also finishes the test with a
    // pass, so no separate FinishTest is needed.
    test.CompensateAIGainOffset(aiTest);
    EXPECT_NEAR(test.VoltageInput, 0.000790, 1e-15) << "-((-0.432 mV - 0.2 mV) x 1.25)";
    EXPECT_EQ(test.TestStatus(), tsDone);
    EXPECT_EQ(test.TestResult(), trPass);
    // The corrected voltage means 20 degC, where the platinum ratio is 1.077935. The sensor input
    // was set to the same ratio of the reference voltage, so the gain comes out as 1.
    EXPECT_NEAR(test.CalculatePT1000Gain(), 1.0, 1e-9) << "20 degC of type T";
}

TEST_F(ColdJunctionKind, ResultElements)
{
    TPT1000AdjustTest test;
    test.InitSRRangeTest(0, QString(), 50);
    test.VoltageInput = 0.00079;
    test.PT1000Input = 1.1;
    test.ResistorVRef = 1.0;
    test.StartTest();
    test.FinishTest(true);
    TKindXmlFile file;
    file.Write(test, false);
    const QString e = QStringLiteral("/Velmora/PT1000/");
    // DeltaT holds the thermocouple voltage and InternalT the sensor input, as they were set
    // above. The gain is 1.1 / 1.077935, about 1.0204697; scaling and rounding it in the query
    // avoids comparing a long decimal text.
    EXPECT_EQ(file.Values({e + "DeltaT", e + "InternalT", e + "ResistorVRef", "round(" + e + "PT1000Gain * 1000000)"}),
              (QStringList{"0.00079", "1.1", "1", "1020470"}));
    file.Write(test, true);
    // The specifications carry neither the readings nor the gain calculated from them.
    EXPECT_EQ(file.Values({"count(" + e + "DeltaT)", "count(" + e + "PT1000Gain)"}), (QStringList{"0", "0"}));
}

// --- module temperatures

TEST(ModuleTemperatures, AddOrUpdateReplacesTheRecordOfTheSameTypeAndIndex)
{
    std::vector<TTemperature> list;
    // The function returns -1 when it appends a record and the record's position when it replaces
    // one, so -1 here is not an error.
    EXPECT_EQ(AddOrUpdateTemperature(list, 0, ttAfterCalibration, true, 30.0f), -1);
    EXPECT_EQ(AddOrUpdateTemperature(list, 0, ttAfterCalibration, true, 31.5f), 0);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].Temperature, 31.5f);

    // Type and index together form the key. The same index with another type, or the same type
    // with another index, becomes a record of its own.
    EXPECT_EQ(AddOrUpdateTemperature(list, 0, ttBeforeCalibration, true, 29.0f), -1);
    EXPECT_EQ(AddOrUpdateTemperature(list, 1, ttAfterCalibration, false, 0.0f), -1);
    ASSERT_EQ(list.size(), 3u);
    // A record stored as invalid still holds its place: the later valid reading replaces it at
    // position 2, setting both the flag and the value, and leaves its neighbours alone.
    EXPECT_EQ(AddOrUpdateTemperature(list, 1, ttAfterCalibration, true, 33.25f), 2);
    EXPECT_TRUE(list[2].Valid);
    EXPECT_EQ(list[2].Temperature, 33.25f);
    EXPECT_EQ(list[1].Type, ttBeforeCalibration);

    EXPECT_EQ(TemperatureIndexOf(list, ttBeforeCalibration, 0), 1);
    // For the look-up, -1 means not found. Both parts of the key must match: the type exists with
    // index 0 but not with 1.
    EXPECT_EQ(TemperatureIndexOf(list, ttBeforeCalibration, 1), -1);
    EXPECT_EQ(TemperatureIndexOf(list, ttUnknown, 0), -1);
    EXPECT_EQ(TemperatureIndexOf({}, ttAfterCalibration, 0), -1);
}

// --- shared steps

TEST(TemperatureSharedStep, SameRateAndReferencesInTheTemperatureGroup)
{
    // Builds a temperature test with one point for each reference, all with the same limits, so
    // that a case differs just in what it changes afterwards.
    auto temperature = [](std::int32_t ARate, std::vector<double> AReferences) {
        auto test = std::make_unique<TTemperatureTest>();
        test->InitSRRangeTest(0, QStringLiteral("Type K"), ARate);
        for (double reference : AReferences)
            test->AddMeasPoint(reference, 1, 0);
        return test;
    };
    struct Case { const char* name; std::unique_ptr<TSingleTest> test; std::unique_ptr<TSingleTest> example; bool shares; };
    // The cases own their tests through unique_ptr and cannot be copied, which rules out filling
    // the vector from a braced list; they are moved in one by one.
    std::vector<Case> cases;
    cases.push_back({"same rate and references", temperature(50, {-100, 0, 100}), temperature(50, {-100, 0, 100}), true});
    {
        auto other = temperature(50, {-100, 0, 100});
        // A different limit and sensor type leave the answer unchanged, since the rate and the
        // reference temperatures decide.
        other->MeasPoint(1).AbsErr = 2;
        other->ScalingType = instruments::sstTypeJ;
        cases.push_back({"limits and type do not matter", temperature(50, {-100, 0, 100}), std::move(other), true});
    }
    cases.push_back({"other rate", temperature(50, {-100, 0, 100}), temperature(10, {-100, 0, 100}), false});
    cases.push_back({"one point less", temperature(50, {-100, 0, 100}), temperature(50, {-100, 0}), false});
    // A difference of 0.0001 degC in one reference is already enough to keep the tests apart.
    cases.push_back({"other reference", temperature(50, {-100, 0, 100}), temperature(50, {-100, 0, 100.0001}), false});
    {
        auto adjust = std::make_unique<TTemperatureAdjustTest>();
        adjust->InitSRRangeTest(0, QString(), 50);
        adjust->AddMeasPoint(20, 1, 0);
        cases.push_back({"the adjustment variant is a temperature test", temperature(50, {20}), std::move(adjust), true});
    }
    {
        auto outside = temperature(50, {20});
        // Rate and reference match here, so the changed group of the asking test is the sole
        // reason for the refusal.
        outside->SetTestGroupType(tgAI);
        cases.push_back({"outside the temperature group", std::move(outside), temperature(50, {20}), false});
    }
    auto coldJunction = [](std::int32_t ARate) {
        auto test = std::make_unique<TPT1000AdjustTest>();
        test->WithSampleRate(ARate);
        return test;
    };
    // The temperature test has no points, so no reference can differ; the kind of the example
    // alone prevents sharing. The reverse pairing further down is refused as well.
    cases.push_back({"a cold-junction example", temperature(50, {}), coldJunction(50), false});
    cases.push_back({"cold junction at the same rate", coldJunction(50), coldJunction(50), true});
    {
        auto other = coldJunction(50);
        // Neither the circuit nor the range index counts between two cold-junction tests; the
        // sample rate does, as the next case shows.
        other->PT1000AdjustTestType = ptaPelmirTHHV;
        other->WithRangeIndex(3);
        cases.push_back({"cold junction whatever the circuit", coldJunction(50), std::move(other), true});
    }
    cases.push_back({"cold junction at another rate", coldJunction(50), coldJunction(100), false});
    cases.push_back({"a temperature example", coldJunction(50), temperature(50, {}), false});
    {
        auto outside = coldJunction(50);
        outside->SetTestGroupType(tgPrepare);
        cases.push_back({"cold junction outside the temperature group", std::move(outside), coldJunction(50), false});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The question is put to the first test with the second as its argument, so the cases with
        // a changed group check the group of the asking side.
        EXPECT_EQ(c.test->SharesSetupWith(*c.example), c.shares);
    }
}

} // namespace
} // namespace velmora::procedure
