// The tolerance-band test kinds: the band around the reference, the internal check and names of the
// excitation tests, the polarization adjustment factor, the shunt resistance, and the attributes and
// elements they write.
#include "procedure/ToleranceBandTestsUnit.h"

#include "core/runtime/Exception.h"
#include "instruments/multimeters/Multimeter.h"
#include "instruments/sets/ExternalDevicesUnit.h"
#include "instruments/uncertainty/FactoryUncertaintyHelper.h"
#include "procedure/KindTestHelpers.h"
#include "procedure/ProcedureTestHelpers.h"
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

// An empty fixture: it gives these tests their own suite name, while the options they change come
// from the shared base.
class AbsRelKind : public ProcedureOptionsFixture {};

TEST_F(AbsRelKind, BandAroundTheReference)
{
    struct Case { double reference, rel, abs, measured, percent; TTestResult result; };
    // A value exactly on the limit already fails: 10.15 gives 100 % and trFail. Without a band the
    // percentage cannot be a quotient, so a match counts as 0 % and a deviation as 100 %. A NaN
    // reading is also reported as 100 % and fails, so it cannot slip through a comparison.
    const Case cases[] = {
        {10, 1, 0.05, 10.15, 100, trFail}, {10, 1, 0.05, 10.075, 50, trPass}, {10, 1, 0.05, 9.925, 50, trPass},
        {10, 1, 0.05, 10, 0, trPass},      {10, 1, 0.05, 9.85, 100, trFail},  {10, 1, 0.05, 9.91, 60, trPass},
        // A negative reference takes its absolute value for the relative part: -5.1 .. -4.9.
        {-5, 2, 0, -5.1, 100, trFail},     {-5, 2, 0, -4.95, 50, trPass},     {-5, 2, 0, -5.05, 50, trPass},
        {10, 0, 0, 10, 0, trPass},         {10, 0, 0, 10.001, 100, trFail}, // no band
        {10, 1, 0.05, std::numeric_limits<double>::quiet_NaN(), 100, trFail},
    };
    // The warning limit lies above the largest passing row, 60 %, so that row expects trPass. With
    // a limit below 60 it would turn into trWarn, as the polarization tests further down show.
    FOptions.SetToleranceWarningLimit(70);
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.reference << " " << c.rel << "% " << c.abs << ": " << c.measured);
        TAbsRelTest test;
        test.SetCalibrationStep(csCheck);
        test.InitAbsRelTest(c.reference, c.rel, c.abs);
        // The two parts are kept as given and not merged into one limit, because the files write
        // them separately.
        EXPECT_EQ(test.RelErr, c.rel);
        EXPECT_EQ(test.AbsErr, c.abs);
        test.FinishAbsRelTest(c.measured);
        // The deviation of a decimal such as 10.075 from 10 is not exact in binary, so the
        // percentage is compared with a small margin.
        EXPECT_NEAR(test.PercentOfTolerance(), c.percent, 1e-9);
        EXPECT_EQ(test.TestResult(), c.result);
    }
    TAbsRelTest test;
    test.InitAbsRelTest(10, 1, 0.05);
    // 10 * 1 % + 0.05 = 0.15, the same half width as in the rows above.
    EXPECT_NEAR(test.MaxError(), 0.15, 1e-15);
    // The factor multiplies both parts, 1 to 2 and 0.05 to 0.1, so the band as a whole doubles
    // whatever the reference is.
    test.IncreaseTolerance(2);
    EXPECT_EQ(test.RelErr, 2);
    EXPECT_EQ(test.AbsErr, 0.1);
}

// The detail text is there for a passing test too. It shows the combined half width 0.15, not the
// relative and absolute parts.
TEST_F(AbsRelKind, DetailInTheRegionalFormatWhateverTheVerdict)
{
    TAbsRelTest test;
    test.AUnit = QStringLiteral("V");
    test.InitAbsRelTest(10, 1, 0.05);
    test.SetCalibrationStep(csCheck);
    test.FinishAbsRelTest(10.075);
    EXPECT_EQ(test.TestResult(), trPass);
    EXPECT_EQ(test.GetDetailString(), QStringLiteral("Measured: 10.075, expected: 10+-0.15 V"));
    // The locale changes after the test was finished, and the next call already gives decimal
    // commas. The text is therefore built on request and not stored with the verdict.
    TKindScopedLocale german(QLocale(QLocale::German, QLocale::Germany));
    EXPECT_EQ(test.GetDetailString(), QStringLiteral("Measured: 10,075, expected: 10+-0,15 V"));
}

TEST_F(AbsRelKind, FilesInTheInvariantFormat)
{
    // With German as the current locale a number formatted regionally would come out as -2,5; the
    // points expected below prove that the file does not follow the locale.
    TKindScopedLocale german(QLocale(QLocale::German, QLocale::Germany));
    TAbsRelTest test;
    test.InitAbsRelTest(-2.5, 1, 0.05);
    test.FinishAbsRelTest(-2.51);
    TKindXmlFile file;
    // The second argument selects the kind of file: false writes the results, true the
    // specifications, which leave out the measured value.
    file.Write(test, false);
    const QString e = QStringLiteral("/Velmora/AbsRelTest/");
    // No unit was set, so the attribute is missing altogether instead of being written empty;
    // count() tells the two apart.
    EXPECT_EQ(file.Values({e + "@Reference", "count(" + e + "@Unit)", e + "AbsErr", e + "RelErr", e + "Measured"}),
              (QStringList{"-2.5", "0", "0.05", "1", "-2.51"}));
    // The 4 is one more than the three names expected, so that an additional element would show up
    // in the comparison. The other calls of ChildNames follow the same pattern.
    EXPECT_EQ(file.ChildNames(QStringLiteral("/Velmora/AbsRelTest"), 4), (QStringList{"AbsErr", "RelErr", "Measured"}));
    test.AUnit = QStringLiteral("mA");
    file.Write(test, true);
    EXPECT_EQ(file.Value(e + "@Unit"), QStringLiteral("mA"));
    EXPECT_EQ(file.ChildNames(QStringLiteral("/Velmora/AbsRelTest"), 3), (QStringList{"AbsErr", "RelErr"}));
}

// --- the excitation family

class ExcitationKind : public ProcedureOptionsFixture {};

// The internal check is a tolerance test of its own inside the excitation test. It shares the
// reference 10 but has its own band, verdict and measured value.
TEST_F(ExcitationKind, InternalCheckAroundTheTestsReference)
{
    TExcitationVoltageTest test;
    test.InitAbsRelTest(10, 0.5, 0.01);
    // The order of the arguments is absolute, then relative, the reverse of InitAbsRelTest above:
    // 0.1 becomes AbsErr and 1 becomes RelErr.
    test.InitInternalCheck(0.1, 1);
    EXPECT_TRUE(test.InternalCheckEnabled);
    // Bound as a reference, so the later calls on the test, a second finish and the wider
    // tolerance, are visible through this same object.
    TAbsRelTest& check = test.InternalCheck();
    EXPECT_EQ(check.Reference, 10);
    EXPECT_EQ(check.AbsErr, 0.1);
    EXPECT_EQ(check.RelErr, 1);
    EXPECT_EQ(check.AUnit, QStringLiteral("V"));
    // The check carries its own calibration step, which is set here separately from that of the
    // surrounding test.
    check.SetCalibrationStep(csCheck);
    test.FinishInternalCheck(10.2); // the band is 9.8 .. 10.2
    EXPECT_NEAR(check.PercentOfTolerance(), 100, 1e-9);
    EXPECT_EQ(check.TestResult(), trFail);
    EXPECT_EQ(test.TestStatus(), tsWaiting) << "the test itself is finished by the perform step";
    // Finishing again replaces the earlier outcome: 0.15 off a half width of 0.2 is 75 %.
    test.FinishInternalCheck(9.85);
    EXPECT_NEAR(check.PercentOfTolerance(), 75, 1e-9);

    // One call widens both bands: 0.5 and 0.01 of the test become 1 and 0.02, while 1 and 0.1 of
    // the check become 2 and 0.2.
    test.IncreaseTolerance(2);
    EXPECT_EQ(test.RelErr, 1);
    EXPECT_EQ(test.AbsErr, 0.02);
    EXPECT_EQ(check.RelErr, 2);
    EXPECT_EQ(check.AbsErr, 0.2);
}

TEST_F(ExcitationKind, TypeAndSenseNames)
{
    struct TypeCase { TExcitationType type; const char* name; const char* friendly; };
    // The upper-case names go into the file attributes, the friendly ones into the description and
    // the range text. The default value has an empty name in both forms.
    const TypeCase types[] = {{etDefault, "", ""},
                              {etUnipolar, "UNIPOLAR", "Unipolar"},
                              {etBipolar, "BIPOLAR", "Bipolar"},
                              {etDC, "DC", "DC"},
                              {etAC, "AC", "AC"}};
    for (const TypeCase& c : types) {
        EXPECT_EQ(TExcitationVoltageTest::ExcitationTypeToName(c.type), QString::fromLatin1(c.name));
        EXPECT_EQ(TExcitationVoltageTest::ExcitationTypeToFriendlyName(c.type), QString::fromLatin1(c.friendly));
    }
    struct SenseCase { TExcitationSense sense; const char* name; const char* friendly; };
    const SenseCase senses[] = {{esDefault, "", ""}, {esInternal, "INTERNAL", "Internal"}, {esExternal, "EXTERNAL", "External"}};
    for (const SenseCase& c : senses) {
        EXPECT_EQ(TExcitationVoltageTest::ExcitationSenseToName(c.sense), QString::fromLatin1(c.name));
        EXPECT_EQ(TExcitationVoltageTest::ExcitationSenseToFriendlyName(c.sense), QString::fromLatin1(c.friendly));
    }
    // The tables above list five types and three senses; 5 and 3 are values outside them.
    const auto badType = static_cast<TExcitationType>(5);
    const auto badSense = static_cast<TExcitationSense>(3);
    // The two lambdas have different types, so they are wrapped in std::function to fit into one
    // list.
    for (const auto& call : {std::function<void()>([&] { TExcitationVoltageTest::ExcitationTypeToName(badType); }),
                             std::function<void()>([&] { TExcitationVoltageTest::ExcitationSenseToName(badSense); })}) {
        try {
            call();
            // Reached when the call returns normally. ADD_FAILURE throws nothing by default, so
            // the handler below does not swallow it.
            ADD_FAILURE() << "no exception";
        } catch (const core::Exception& e) {
            // Both conversions use the same message, so a bad sense is reported with the wording
            // for the type as well.
            EXPECT_EQ(e.Message(), QStringLiteral("Unsupported excitation type"));
        }
    }
    // Unlike the file names, the friendly names do not throw for an unknown value but give an
    // empty string.
    EXPECT_EQ(TExcitationVoltageTest::ExcitationTypeToFriendlyName(badType), QString());
    EXPECT_EQ(TExcitationVoltageTest::ExcitationSenseToFriendlyName(badSense), QString());

    TExcitationVoltageTest test;
    // The default type has no friendly name, and the description then stays empty instead of
    // showing a bare "Type:" label.
    EXPECT_EQ(test.GetDescription(), QString());
    test.ExcitationType = etBipolar;
    EXPECT_EQ(test.GetDescription(), QStringLiteral("Type: Bipolar"));
}

TEST_F(ExcitationKind, VoltageFilesWithRangeTypeSenseAndInternalCheck)
{
    TKindScopedLocale german(QLocale(QLocale::German, QLocale::Germany));
    TExcitationVoltageTest test;
    test.InitAbsRelTest(10, 0.5, 0.01);
    test.FinishAbsRelTest(10.01);
    TKindXmlFile file;
    file.Write(test, false);
    const QString e = QStringLiteral("/Velmora/ExcVoltage/");
    // Range, type and sense are left out while they have their defaults. The input type index and
    // the multimeter flag are written even then, as -1 and False.
    EXPECT_EQ(file.Values({"count(" + e + "@Range)", "count(" + e + "@ExcitationType)", "count(" + e + "@ExcitationSense)",
                           e + "@InputTypeIndex", e + "@HasMultimeterReference", "count(" + e + "InternalCheck)"}),
              (QStringList{"0", "0", "0", "-1", "False", "0"}));

    // The test is not initialized or finished again, so the reference 10 and the measured 10.01
    // from above must still appear in the next file.
    test.Range = 2.5;
    test.ExcitationType = etBipolar;
    test.ExcitationSense = esExternal;
    test.InputTypeIndex = 2;
    test.HasMultimeterReference = true;
    test.InitInternalCheck(0.1, 1);
    // 10.05 belongs to the check and lands in its own Measured element; the 10.01 of the test
    // stays as it was.
    test.FinishInternalCheck(10.05);
    file.Write(test, false);
    EXPECT_EQ(file.Values({e + "@Range", e + "@ExcitationType", e + "@ExcitationSense", e + "@InputTypeIndex",
                           e + "@HasMultimeterReference", e + "@Reference", e + "Measured",
                           e + "InternalCheck/@Reference", e + "InternalCheck/@Unit", e + "InternalCheck/AbsErr",
                           e + "InternalCheck/RelErr", e + "InternalCheck/Measured"}),
              (QStringList{"2.5V", "BIPOLAR", "EXTERNAL", "2", "True", "10", "10.01", "10", "V", "0.1", "1", "10.05"}));
    // The specifications keep the attributes and the band of the check but drop both measured
    // values.
    file.Write(test, true);
    EXPECT_EQ(file.Values({e + "@Range", e + "@ExcitationType", "count(" + e + "Measured)",
                           e + "InternalCheck/AbsErr", "count(" + e + "InternalCheck/Measured)"}),
              (QStringList{"2.5V", "BIPOLAR", "0", "0.1", "0"}));
}

// This kind appends the friendly type name to the range, "5V Bipolar", where the voltage test
// writes the type as a separate attribute.
TEST_F(ExcitationKind, ReferenceTestNamesTheTypeInItsRange)
{
    TExcitationReferenceTest test;
    test.InitAbsRelTest(5, 0.1, 0);
    TKindXmlFile file;
    file.Write(test, true);
    // A range that was never set produces no attribute, so no "0V" can appear.
    EXPECT_EQ(file.Value(QStringLiteral("count(/Velmora/ExcitationReferenceTest/@Range)")), QStringLiteral("0"));
    test.Range = 5;
    // The type still has its default here, so nothing follows "5V", not even a blank.
    file.Write(test, false);
    EXPECT_EQ(file.Value(QStringLiteral("/Velmora/ExcitationReferenceTest/@Range")), QStringLiteral("5V"));
    test.ExcitationType = etBipolar;
    for (bool specs : {false, true}) {
        file.Write(test, specs);
        EXPECT_EQ(file.Value(QStringLiteral("/Velmora/ExcitationReferenceTest/@Range")), QStringLiteral("5V Bipolar"));
    }
}

TEST_F(ExcitationKind, CurrentWarmUp)
{
    TExcitationCurrentTest test;
    EXPECT_FALSE(test.HasWarmUp());
    // This form takes the warm-up time and the current. The three-value form below puts the wait
    // time in front, so the first argument means something different there.
    test.InitWarmUp(3000, 1.5f);
    EXPECT_EQ(test.WaitTime, 1000) << "the two-value form leaves the wait time";
    EXPECT_EQ(test.WarmUpTime, 3000);
    EXPECT_EQ(test.WarmUpCurrent, 1.5f);
    EXPECT_TRUE(test.HasWarmUp());
    test.InitWarmUp(500, 0, 0.0f);
    EXPECT_EQ(test.WaitTime, 500);
    // With time and current at zero there is no warm-up, even though a wait time of 500 is set.
    EXPECT_FALSE(test.HasWarmUp());
    EXPECT_FALSE(test.WithEnableResistanceMode(false).EnableResistanceMode);
}

TEST_F(ExcitationKind, VoltageUncertaintyOnlyInCheckRuns)
{
    TExcitationVoltageTest test;
    test.InitAbsRelTest(10, 0.5, 0.01);
    // The inputs of the calculation: 20 uV from the instruments, a resolution of 3 uV and a type A
    // part of 4 uV. Which of them count depends on the step and on the option set below.
    test.UncertaintyCalcHelper().SetExternalDevicesUncertainty(2e-5);
    test.UncertaintyCalcHelper().SetUncertProperties(3.0); // uV
    test.SetTypeAUncertainty(4e-6);
    test.SetCalibrationStep(csAdjustment);
    EXPECT_EQ(test.CalculateUncertainty(), 0);
    test.SetCalibrationStep(csCheck);
    // Without the improved calculation the result is the value of the external devices alone; the
    // resolution and the type A part have no influence.
    EXPECT_EQ(test.CalculateUncertainty(), 2e-5);
    // The same test object is used on, so the option takes effect at the next calculation and not
    // when the test is set up. The result is then 2 * sqrt(400 + 16 + 0.75), about 40.8 uV.
    FOptions.SetImprovedUncertaintyCalculationEnabled(true);
    // k = 2 over the instruments, the deviation and the resolution's rectangular part, in uV.
    const double resolution = 3.0 / 2 / std::sqrt(3.0);
    EXPECT_NEAR(test.CalculateUncertainty(), 2e-6 * std::sqrt(20 * 20 + 4 * 4 + resolution * resolution), 1e-15);
}

// --- polarization voltage adjustment, against the simulated standard set

class PolarizationAdjustKind : public ProcedureOptionsFixture {
protected:
    void SetUp() override
    {
        // The base comes first, because the options used next belong to it.
        ProcedureOptionsFixture::SetUp();
        // Simulation has to be switched on before ApplySettings, which is called to bring the
        // device set in line with the settings.
        FOptions.SetSimulationEnabled(true);
        FDevices.ApplySettings();
        // A fatal assertion, since the next line dereferences the pointer.
        ASSERT_NE(FDevices.Multimeter(), nullptr);
        // The expected values of the impedance test hold for an input impedance of 0; another
        // value would change the corrected voltage.
        ASSERT_EQ(FDevices.Multimeter()->VoltageInputImpedanceValue(), 0) << "the simulated multimeter";
        instruments::SetStandardExternalDevices(&FDevices);
    }
    void TearDown() override
    {
        // The registered pointer refers to a member of this fixture, so it is withdrawn before the
        // member is destroyed; otherwise it would dangle into the next test.
        instruments::SetStandardExternalDevices(nullptr);
        ProcedureOptionsFixture::TearDown();
    }
    instruments::TStandardExternalDevices FDevices;
};

TEST_F(PolarizationAdjustKind, FactorJudgedAlsoInAnAdjustment)
{
    // Gain 200 / 198 = 1.010101 in the window 0.99 .. 1.02 (centre 1.005, half width 0.015): 34 %.
    const double expectedPercent = (200.0 / 198.0 - 1.005) / 0.015 * 100;
    // 34 % lies above this limit and below 100 %, which makes the verdict a warning.
    FOptions.SetToleranceWarningLimit(30);
    // The verdict has to be the same in both steps.
    for (TCalibrationStep step : {csAdjustment, csCheck}) {
        SCOPED_TRACE(step == csAdjustment ? "adjustment" : "check");
        TPolarizationVoltageAdjustTest test;
        test.SetCalibrationStep(step);
        test.InitAbsRelTest(200, 1, 0);
        // The window is passed as float, so its bounds are slightly off the decimal values; the
        // comparison with the double calculation below allows for that.
        test.SetExpectedAdjustmentGain(0.99f, 1.02f);
        test.FinishAdjustmentTest(198);
        EXPECT_EQ(test.MeasuredValue, 198);
        // Without a module impedance the correction leaves the reading unchanged.
        EXPECT_EQ(test.CorrectedMeasuredValue, 198);
        EXPECT_NEAR(test.CalculateGain(), 1.0101, 1e-4);
        EXPECT_NEAR(test.PercentOfTolerance(), expectedPercent, 1e-3);
        EXPECT_NEAR(test.PercentOfTolerance(), 34, 0.01);
        // The verdict follows the factor, not the voltage: 198 lies exactly on the limit of 200+-2
        // V, which the plain band test above would fail.
        EXPECT_EQ(test.TestResult(), trWarn);
        EXPECT_EQ(test.GetDetailString(), QStringLiteral("Measured: 198, expected: 200+-2 V, "
                                                         "Adjustment factor differs from standard value!"));
    }

    TPolarizationVoltageAdjustTest passing;
    passing.SetCalibrationStep(csAdjustment);
    passing.InitAbsRelTest(200, 1, 0);
    passing.SetExpectedAdjustmentGain(0.99f, 1.02f);
    // 200 / 199 = 1.005025 is almost the centre of the window, about 0.2 % of the half width. The
    // test passes and the sentence about the factor disappears.
    passing.FinishAdjustmentTest(199);
    EXPECT_EQ(passing.TestResult(), trPass);
    EXPECT_EQ(passing.GetDetailString(), QStringLiteral("Measured: 199, expected: 200+-2 V"));
}

TEST_F(PolarizationAdjustKind, ModuleImpedanceDividesWithTheMultimeterInput)
{
    TPolarizationVoltageAdjustTest test;
    test.SetCalibrationStep(csAdjustment);
    test.InitAbsRelTest(200, 1, 0);
    test.SetExpectedAdjustmentGain(0.99f, 1.02f);
    test.ModuleImpedance = 1e6;
    test.FinishAdjustmentTest(100); // against 0 ohm the whole module impedance adds: 100 + 100 * 1
    EXPECT_EQ(test.CorrectedMeasuredValue, 200);
    // The gain uses the corrected value, 200 / 200 = 1. The raw reading would give 200 / 100 = 2,
    // far outside the window.
    EXPECT_EQ(test.CalculateGain(), 1);

    TKindXmlFile file;
    file.Write(test, false);
    const QString e = QStringLiteral("/Velmora/ExcVoltage/");
    // The additional elements follow those of the plain band test, under the same element name as
    // the excitation voltage test.
    EXPECT_EQ(file.ChildNames(QStringLiteral("/Velmora/ExcVoltage"), 8),
              (QStringList{"AbsErr", "RelErr", "Measured", "ExpectedFactorMin", "ExpectedFactorMax", "Factor",
                           "CorrectedMeasuredValue"}));
    EXPECT_EQ(file.Values({e + "Measured", e + "Factor", e + "CorrectedMeasuredValue"}),
              (QStringList{"100", "1", "200"}));
    // The bounds were given as float, so the written numbers match the decimals only to float
    // precision.
    EXPECT_NEAR(file.Value(e + "ExpectedFactorMin").toDouble(), 0.99, 1e-7);
    EXPECT_NEAR(file.Value(e + "ExpectedFactorMax").toDouble(), 1.02, 1e-7);
}

// A plain TEST without the fixture, so no device set is registered. The status shows that the
// exception leaves the test unfinished.
TEST(PolarizationAdjustKindWithoutSet, NeedsTheStandardSet)
{
    core::TCalOptions options;
    // The options object is local, so its registration is taken back at the end. The checks in
    // between are EXPECTs, which continue after a failure and let that line run.
    core::SetCalOptions(&options);
    TPolarizationVoltageAdjustTest test;
    EXPECT_ANY_THROW(test.FinishAdjustmentTest(198));
    EXPECT_EQ(test.TestStatus(), tsWaiting);
    core::SetCalOptions(nullptr);
}

// --- supply kinds

class SupplyKind : public ProcedureOptionsFixture {};

TEST_F(SupplyKind, ShuntResistanceFromBothPolarities)
{
    TShuntResistorTest test;
    test.SetCalibrationStep(csCheck);
    test.InitAbsRelTest(100, 0.1, 0);
    // The current has to be there before the finish, which divides by it: 1.0 / 0.01 = 100 for
    // either polarity.
    test.IMeas = 0.01;
    test.FinishShuntResTest(1.0, -1.0);
    EXPECT_EQ(test.MeasuredValue, 100);
    EXPECT_EQ(test.TestResult(), trPass);
    TKindXmlFile file;
    file.Write(test, false);
    // The two voltages are written with their signs in addition to the resistance, and the unit
    // Ohm appears without being set here.
    EXPECT_EQ(file.ChildNames(QStringLiteral("/Velmora/ShuntResistance"), 6),
              (QStringList{"AbsErr", "RelErr", "Measured", "UPos", "UNeg"}));
    EXPECT_EQ(file.Values({"/Velmora/ShuntResistance/@Unit", "/Velmora/ShuntResistance/UPos",
                           "/Velmora/ShuntResistance/UNeg"}),
              (QStringList{"Ohm", "1", "-1"}));
}

TEST_F(SupplyKind, CanPortIndexByMode)
{
    // An empty port means that the attribute must be missing.
    struct Case { instruments::TTestBoardCANSupply mode; const char* port; };
    const Case cases[] = {{instruments::tbcsNone, "1"},          {instruments::tbcsCAN1_5V, "1"},
                          {instruments::tbcsCAN1_12V, "1"},      {instruments::tbcsCAN2_5V, "2"},
                          {instruments::tbcsCAN2_12V, "2"},      {instruments::tbcsBoardChannels_5V, ""},
                          {instruments::tbcsBoardChannels_12V, ""}};
    for (const Case& c : cases) {
        TCANExcitationModuleTest test;
        test.CANExcitationMode = c.mode;
        TKindXmlFile file;
        file.Write(test, false);
        const QStringList values = file.Values({"count(/Velmora/CANExcitation/@PortIndex)", "/Velmora/CANExcitation/@PortIndex"});
        // The first character of the port is zero for an empty string, so the expected count
        // becomes 0. A missing attribute reads as an empty string, which matches the empty port.
        EXPECT_EQ(values, (QStringList{*c.port ? "1" : "0", c.port})) << c.mode;
        file.Write(test, true);
        EXPECT_EQ(file.Value(QStringLiteral("count(/Velmora/CANExcitation/@PortIndex)")), QStringLiteral("0"))
            << "not in the specifications";
    }
}

TEST_F(SupplyKind, IepeExcitationIndexInBothFiles)
{
    TIEPECurrentTest test;
    // The measurement index starts at 1 without any call.
    EXPECT_EQ(test.MeasurementIndex, 1);
    test.ExcitationIndex = 3;
    TKindXmlFile file;
    // Unlike the CAN port index, the excitation index is part of the specifications too, and so is
    // the unit, which the kind sets itself.
    for (bool specs : {false, true}) {
        file.Write(test, specs);
        EXPECT_EQ(file.Value(QStringLiteral("/Velmora/IEPECurrent/@ExcitationIndex")), QStringLiteral("3"));
        EXPECT_EQ(file.Value(QStringLiteral("/Velmora/IEPECurrent/@Unit")), QStringLiteral("mA"));
    }
}

} // namespace
} // namespace velmora::procedure
