// Tests of building a TEDS from initial settings: the template chain chosen for a measurement,
// the excitation, the amplifier and calibration settings, the units and scaling, calibration
// tables and curves, and the partial routines for callers with single values.
#include "teds/AmplProps.h"

#include "TedsViewsFixture.h"

#include "core/measurement/PhysicalQuantitiesUnit.h"

#include "support/QtPrinters.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

using namespace velmora::teds;
using namespace velmora::teds::viewstest;
using velmora::core::TSIUnitListX;

namespace {

// Checks how TAmplProps turns a TInitProps record into a chain of TEDS templates. Most tests take
// a record from InitTestProps, change the fields under test and build a TInitRun, whose
// constructor runs InitKV at once. They then read single templates by chain position, or the
// values of the whole chain through View(). Each TInitRun owns its chain and unit list, so those
// cases do not affect each other; the last test instead keeps one chain through many calls, and
// its steps depend on their order. In the records and in values read back, -9999 marks a number
// that is not given.
constexpr double KInitTestInf = std::numeric_limits<double>::infinity();

// The (manufacturer, template) pairs of the used templates in chain order.
std::vector<std::pair<int, int>> InitTestLayout(TViewsChain& AChain)
{
    std::vector<std::pair<int, int>> layout;
    // Stopping at UsedCount makes an emptied chain give an empty layout, which is what a failed
    // case expects. The order is part of the comparison.
    for (std::int32_t i = 0; i < AChain.UsedCount(); ++i)
        layout.emplace_back(AChain.At(i).ManufacturerID(), AChain.At(i).TemplateID());
    return layout;
}

using TInitTestLayout = std::vector<std::pair<int, int>>;

// Sets four fields on top of ViewsNoneInitProps, so whatever else a test needs, such as
// excitation, scale or curves, has to be assigned by that test before the run.
TInitProps InitTestProps(const char* ACode, const QString& AQuantity, const QString& AUnit, const QString& AAmplUnit)
{
    TInitProps props = ViewsNoneInitProps();
    props.AmplMeasureCode = ACode;
    props.ChMeasuredQuantity = AQuantity;
    props.ChUnit = AUnit;
    props.AmplUnit = AAmplUnit;
    return props;
}

// Callendar-Van Dusen resistance of a Pt100 after IEC 60751 (R0 100 ohm).
double InitTestPt100(double AT)
{
    const double a = 3.9083e-3;
    const double b = -5.775e-7;
    // The cubic term applies below 0 degrees only. At 850 the result is 100 * (1 + 3.322055 -
    // 0.417244) = 390.48 ohm; at -200 the term takes off about 1 ohm and leaves 18.52.
    const double c = AT < 0 ? -4.183e-12 : 0;
    return 100 * (1 + a * AT + b * AT * AT + c * (AT - 100) * AT * AT * AT);
}

// Runs InitKV on a chain of its own and keeps the result code and reason for the test to judge, so
// failures can be expected as well as success. View() makes a new accessor over the same chain on
// each call; it must not outlive the run.
struct TInitRun {
    TViewsChain Chain;
    TSIUnitListX Units;
    QString Reason;
    std::int32_t Result = 0;

    explicit TInitRun(const TInitProps& AProps, bool AWithUnits = true)
    {
        // Without this call the list has no units, which lets a test show what fails when a
        // conversion needs the list.
        if (AWithUnits)
            Units.BuildBasicUnits();
        Result = TAmplProps(&Chain.Chain).InitKV(AProps, Units, Reason);
    }
    TAmplProps View() { return TAmplProps(&Chain.Chain); }
};

} // namespace

// ---------------------------------------------------------------------------------------------
// Template choice and excitation

TEST(TedsAmplPropsInit, TemplateChoiceByMeasurement)
{
    struct TCase {
        const char* Code;
        const char* InType;
        QString Quantity;
        QString Unit;
        QString ExcUnit;
        std::int32_t Result;
        TInitTestLayout Layout;
    };
    // The order of the expected pairs shows a rule that later tests use for indexing. When a
    // template of manufacturer 0 fits, it leads, with 106/6 at position 1 and 106/7 at position 2.
    // When none fits, 106/7 leads and 106/6 follows.
    const std::vector<TCase> cases = {
        // A current excitation has no place in the bridge template: the maker's templates alone.
        {"BRIDGE", "", QStringLiteral("FORCE"), QStringLiteral("N"), QStringLiteral("mA"), 0, {{106, 7}, {106, 6}}},
        {"BRIDGE", "", QStringLiteral("FORCE"), QStringLiteral("N"), QStringLiteral("V"), 0,
         {{0, 33}, {106, 6}, {106, 7}}},
        {"IEPE", "", QStringLiteral("ACCELERATION"), QStringLiteral("m/s2"), {}, 0, {{0, 25}, {106, 6}, {106, 7}}},
        {"IEPE", "", QStringLiteral("SOUND_PRESSURE"), QStringLiteral("Pa"), {}, 0, {{0, 27}, {106, 6}, {106, 7}}},
        {"VOLTAGE", "", QStringLiteral("FORCE"), QStringLiteral("N"), {}, 0, {{0, 30}, {106, 6}, {106, 7}}},
        {"TEMPERATURE", "PT1000", QStringLiteral("TEMPERATURE"), QString::fromUtf8("\u00B0C"), {}, 0,
         {{0, 37}, {106, 6}, {106, 7}}},
        // A platinum type outside the list: no template at all.
        {"TEMPERATURE", "PT50", QStringLiteral("TEMPERATURE"), QString::fromUtf8("\u00B0C"), {}, -1, {}},
        {"TEMPERATURE", "K", QStringLiteral("TEMPERATURE"), QString::fromUtf8("\u00B0C"), {}, 0, {{106, 7}, {106, 6}}},
        {"FREQUENCY", "", QStringLiteral("FREQUENCY"), QStringLiteral("Hz"), {}, 0, {{106, 7}, {106, 6}}},
    };
    for (const TCase& tc : cases) {
        SCOPED_TRACE(QStringLiteral("%1 %2").arg(QLatin1String(tc.Code), QLatin1String(tc.InType)).toStdString());
        TInitProps props = InitTestProps(tc.Code, tc.Quantity, tc.Unit, QStringLiteral("V"));
        props.AmplInType = tc.InType;
        props.AmplExcUnit = tc.ExcUnit;
        // Value and unit go together: a case without an excitation unit also passes no value.
        props.AmplExcVal = tc.ExcUnit.isEmpty() ? -9999 : 5;
        props.TEDS_ForceFullPrec = true;
        TInitRun run(props);
        // EXPECT and not ASSERT, so one wrong case does not hide the others. The PT50 case has to
        // fail with -1 and also leave an empty chain.
        EXPECT_EQ(run.Result, tc.Result);
        EXPECT_EQ(InitTestLayout(run.Chain), tc.Layout);
    }
}

TEST(TedsAmplPropsInit, BridgeWithCurrentExcitationPutsTheExcitationIntoTheAmplifierTemplate)
{
    TInitProps props = InitTestProps("BRIDGE", QStringLiteral("FORCE"), QStringLiteral("N"), QStringLiteral("mV/V"));
    props.AmplExcUnit = QStringLiteral("mA");
    props.AmplExcVal = 5;
    props.ChScale = 2;
    TInitRun run(props);
    ASSERT_EQ(run.Result, 0);
    // No template of manufacturer 0 is in this chain, so the amplifier template is at position 1
    // and the sensor template at 0, not at 2.
    TTemplate& ampl = run.Chain.At(1);
    EXPECT_EQ(ampl.ExcitationUnit(), QStringLiteral("mA"));
    EXPECT_NEAR(ampl.Excitation(), 5, 1e-9);
    EXPECT_EQ(ampl.Measurement(), AnsiString("BRIDGE"));
    // The sensor template leads and holds the scale, brought from mV/V to V/V.
    TTemplate& sensor = run.Chain.At(0);
    EXPECT_EQ(sensor.ScalingType(), 5);
    // 2 N per mV/V is 2 / 0.001 = 2000 N per V/V.
    EXPECT_NEAR(sensor.Scaling(), 2000, 1e-3);
    EXPECT_EQ(sensor.PhysUnit(), QStringLiteral("N"));
}

TEST(TedsAmplPropsInit, PlatinumSensorsGetTheResistanceRangeOfTheirType)
{
    // The Pt100 table values against the Callendar-Van Dusen equation.
    double rMin = 0;
    double rMax = 0;
    ASSERT_TRUE(TAmplProps::PlatinumResistanceRange("PT100", rMin, rMax));
    EXPECT_NEAR(rMin, InitTestPt100(-200), 0.01);
    EXPECT_NEAR(rMax, InitTestPt100(850), 0.01);
    // The same type that gives no template in TemplateChoiceByMeasurement is refused here too.
    EXPECT_FALSE(TAmplProps::PlatinumResistanceRange("PT50", rMin, rMax));

    struct TCase {
        const char* InType;
        double Factor;
    };
    for (const TCase& tc : {TCase{"PT100", 1}, TCase{"PT200", 2}, TCase{"PT500", 5}, TCase{"PT1000", 10},
                            TCase{"PT2000", 20}}) {
        SCOPED_TRACE(tc.InType);
        ASSERT_TRUE(TAmplProps::PlatinumResistanceRange(tc.InType, rMin, rMax));
        // The comparison is exact, so the expected value must start from the float constant
        // widened to double. A plain 18.52 differs in the late digits and would fail.
        EXPECT_EQ(rMin, tc.Factor * static_cast<double>(18.52f));
        EXPECT_EQ(rMax, tc.Factor * static_cast<double>(390.48f));

        TInitProps props = InitTestProps("TEMPERATURE", QStringLiteral("TEMPERATURE"), QString::fromUtf8("\u00B0C"),
                                         QStringLiteral("Ohm"));
        props.AmplInType = tc.InType;
        TInitRun run(props);
        // Has to stop the test on failure: a failed run can leave an empty chain, and At(0) is
        // read next.
        ASSERT_EQ(run.Result, 0);
        TTemplate& rtd = run.Chain.At(0);
        ASSERT_EQ(rtd.TemplateID(), 37);
        // The template holds whole ohms and degrees.
        EXPECT_NEAR(rtd.ElecValMin(), rMin, 0.5);
        // The tightest case is PT100: 390.48 ohm held as 390 is 0.48 off, just inside the
        // tolerance.
        EXPECT_NEAR(rtd.ElecValMax(), rMax, 0.5);
        EXPECT_EQ(rtd.PhysValMin(), -200);
        EXPECT_EQ(rtd.PhysValMax(), 850);
        // The type is read back from the chain, so the five resistance ranges must stay
        // distinguishable after rounding.
        EXPECT_EQ(run.View().InputType(), AnsiString(tc.InType));
    }
}

TEST(TedsAmplPropsInit, CurrentInAmpereTakesTheFullRange)
{
    TInitProps props = InitTestProps("CURRENT", QStringLiteral("FORCE"), QStringLiteral("N"), QStringLiteral("A"));
    TInitRun run(props);
    ASSERT_EQ(run.Result, 0);
    TTemplate& loop = run.Chain.At(0);
    ASSERT_EQ(loop.TemplateID(), 31);
    // The test sets no electrical points, and the template then covers -1 to 1 A at precision
    // setting 1.
    EXPECT_EQ(loop.FullScalePrec(), 1);
    EXPECT_NEAR(loop.ElecValMin(), -1, 1e-6);
    EXPECT_NEAR(loop.ElecValMax(), 1, 1e-6);
}

TEST(TedsAmplPropsInit, ExcitationIntoATemplateThatHoldsOnlyARange)
{
    struct TCase {
        double Value;
        double Min;
        double Max;
        double ExpectedMin;
        double ExpectedMax;
    };
    // Without limits a range is made around the value: 10 V gives 9 to 11, one volt either way,
    // while 1 V gives 0.5 to 2, half to double, so the lower end stays above zero. Limits that are
    // given, 8 and 12, are taken as they are.
    for (const TCase& tc : {TCase{10, -9999, -9999, 9, 11}, TCase{1, -9999, -9999, 0.5, 2}, TCase{10, 8, 12, 8, 12}}) {
        SCOPED_TRACE(tc.Value);
        // A loop-powered template keeps a supply range in volt, no nominal value.
        TInitProps props = InitTestProps("CURRENT", QStringLiteral("FORCE"), QStringLiteral("N"), QStringLiteral("mA"));
        props.AmplInType = "CURRSHUNTLOOP";
        props.AmplExcUnit = QStringLiteral("V");
        props.AmplExcVal = tc.Value;
        props.AmplExcMin = tc.Min;
        props.AmplExcMax = tc.Max;
        TInitRun run(props);
        ASSERT_EQ(run.Result, 0);
        TTemplate& loop = run.Chain.At(0);
        ASSERT_EQ(loop.TemplateID(), 31);
        // The loop template reports no nominal excitation, so the exact value can only be found in
        // the amplifier template checked below.
        EXPECT_EQ(loop.Excitation(), -9999);
        EXPECT_NEAR(loop.ExcitationMin(), tc.ExpectedMin, 1e-6);
        EXPECT_NEAR(loop.ExcitationMax(), tc.ExpectedMax, 1e-6);
        // The exact value goes to the amplifier template; its range only where the chain differs.
        TTemplate& ampl = run.Chain.At(1);
        EXPECT_EQ(ampl.ExcitationUnit(), QStringLiteral("V"));
        EXPECT_NEAR(ampl.Excitation(), tc.Value, 1e-9);
        EXPECT_EQ(ampl.ExcitationMin(), -9999);
        EXPECT_EQ(ampl.ExcitationMax(), -9999);
    }
}

// ---------------------------------------------------------------------------------------------
// Amplifier settings, calibration data and failures

TEST(TedsAmplPropsInit, FilterAndTwoPathModeAreWrittenOnlyWhenGiven)
{
    struct TCase {
        double Filter;
        const char* Type;
        const char* ExpectedType;
        double ExpectedVal;
    };
    // With filter -9999 the type "BU" is dropped and the view reports UNKNOWN and 0. The value
    // -9997 is kept but reads back with an empty type. A frequency of 1000 without a type is
    // stored as UNKNOWN, and with "BE" both parts survive.
    for (const TCase& tc : {TCase{-9999, "BU", "UNKNOWN", 0}, TCase{-9997, "BU", "", -9997},
                            TCase{1000, "", "UNKNOWN", 1000}, TCase{1000, "BE", "BE", 1000}}) {
        SCOPED_TRACE(tc.Filter);
        TInitProps props = InitTestProps("VOLTAGE", QStringLiteral("FORCE"), QStringLiteral("N"), QStringLiteral("V"));
        props.AmplFilter = tc.Filter;
        props.AmplFilterType = tc.Type;
        TInitRun run(props);
        ASSERT_EQ(run.Result, 0);
        EXPECT_EQ(run.View().LPFilterType(), AnsiString(tc.ExpectedType));
        EXPECT_NEAR(run.View().LPFilterVal(), tc.ExpectedVal, 1e-6);
    }
    struct TBivaneCase {
        std::int8_t Given;
        bool Expected;
    };
    // The two-path record comes with the wanted range and starts at 0 (off).
    for (const TBivaneCase& tc : {TBivaneCase{-1, false}, TBivaneCase{1, true}, TBivaneCase{0, false}}) {
        // The cast prints a number; an std::int8_t would go into the trace as a character.
        SCOPED_TRACE(int(tc.Given));
        TInitProps props = InitTestProps("VOLTAGE", QStringLiteral("FORCE"), QStringLiteral("N"), QStringLiteral("V"));
        props.AmplRangeStr = QStringLiteral("10 V");
        props.AmplBivane = tc.Given;
        TInitRun run(props);
        ASSERT_EQ(run.Result, 0);
        // The range text is checked first because the two-path flag comes with that record. Only
        // then does a false flag mean "off" and not "no record".
        ASSERT_EQ(run.View().WantedRangeStr(), QStringLiteral("10 V"));
        EXPECT_EQ(run.View().Bivane(), tc.Expected);
    }
}

TEST(TedsAmplPropsInit, BridgeSettingsReachTheTemplatesThatHoldThem)
{
    struct TCase {
        double ShuntOhm;
        const char* Direction;
    };
    // The sign of the shunt value selects the direction: -100000 is expected as SENSEMINUS_INMINUS
    // and 100000 as SENSEPLUS_INPLUS. The resistance itself reads back as 100000 in both cases.
    for (const TCase& tc : {TCase{-100000, "SENSEMINUS_INMINUS"}, TCase{100000, "SENSEPLUS_INPLUS"}}) {
        SCOPED_TRACE(tc.ShuntOhm);
        TInitProps props =
            InitTestProps("BRIDGE", QStringLiteral("STRAIN"), QStringLiteral("um/m"), QStringLiteral("mV/V"));
        props.AmplExcUnit = QStringLiteral("V");
        props.AmplExcVal = 5;
        props.AmplInType = "BRFULL";
        props.AmplBrResistance = 350;
        props.AmplBrShuntOhm = tc.ShuntOhm;
        props.AmplBrShuntType = "INTERNAL";
        props.ChKFactor = 2.05;
        props.ChBridgeFactor = 1;
        props.ChShuntCalTarget = 500;
        // Equal in size to the amplifier shunt but a separate setting: it has no sign to interpret
        // and is read back through BridgeShuntCalRes, not BridgeShuntVal.
        props.ChShuntCalResistor = 100000;
        TInitRun run(props);
        ASSERT_EQ(run.Result, 0);
        TAmplProps view = run.View();
        EXPECT_EQ(view.InputType(), AnsiString("BRFULL"));
        EXPECT_NEAR(view.BridgeResistance(), 350, 1e-6);
        EXPECT_EQ(view.BridgeShuntType(), AnsiString("INTERNAL"));
        EXPECT_EQ(view.BridgeShuntDirection(), AnsiString(tc.Direction));
        EXPECT_NEAR(view.BridgeShuntVal(), 100000, 1e-6);
        EXPECT_NEAR(view.BridgeK_Factor(), 2.05, 1e-6);
        EXPECT_NEAR(view.BridgeFactor(), 1, 1e-6);
        EXPECT_NEAR(view.BridgeShuntCalRes(), 100000, 1e-6);
        // Held by the sensor template: not scaled.
        EXPECT_NEAR(view.BridgeShuntCalTarget(), 500, 1e-6);
    }
}

TEST(TedsAmplPropsInit, CalibrationInitialsThatTheCodingCannotHold)
{
    TInitProps props = InitTestProps("VOLTAGE", QStringLiteral("FORCE"), QStringLiteral("N"), QStringLiteral("V"));
    props.SensorNewCalInitials = QStringLiteral("ab1");
    TInitRun run(props);
    // Result 1 is neither success nor a failure that clears the chain: all three templates are in
    // place, and just the initials were not taken over.
    EXPECT_EQ(run.Result, 1);
    EXPECT_EQ(run.Chain.UsedCount(), 3);
    EXPECT_NE(run.View().CalInitials(), AnsiString("ab1"));

    TAmplProps view = run.View();
    // The single routine reports the same refusal as false. The view stays usable, as the next
    // call with "XY" on the same chain succeeds.
    EXPECT_FALSE(view.InitKVCalProps(45000, 30, QStringLiteral("ab1")));
    EXPECT_TRUE(view.InitKVCalProps(45000, 30, QStringLiteral("XY")));
    EXPECT_EQ(view.CalPeriod(), 30);
}

TEST(TedsAmplPropsInit, FailuresAndTheChainTheyLeave)
{
    struct TCase {
        const char* Name;
        QString Quantity;
        QString Unit;
        std::int32_t Result;
        const char* Reason;
        // Tells whether the template that was in the chain before the call is still there
        // afterwards.
        bool ChainKept;
    };
    // A missing quantity or unit is refused with a reason and leaves the old chain alone. The
    // unknown unit "kp2" ends with -2, an emptied chain and the reason text untouched.
    const std::vector<TCase> cases = {
        {"no quantity", QString(), QStringLiteral("N"), -1, "Measurement quantity not defined", true},
        {"no unit", QStringLiteral("FORCE"), QString(), -1, "Unit not defined", true},
        // No unit of the quantity fits and the unit list has none either.
        {"unit", QStringLiteral("FORCE"), QStringLiteral("kp2"), -2, "before", false},
    };
    for (const TCase& tc : cases) {
        SCOPED_TRACE(tc.Name);
        TViewsChain c;
        // Puts one template in before the call, so that a kept chain (count 1) differs from a
        // cleared one (count 0). TInitRun cannot be used here because it starts InitKV in its
        // constructor.
        c.Add(30);
        TSIUnitListX units;
        units.BuildBasicUnits();
        // A preset text shows whether InitKV wrote a reason at all.
        QString reason = QStringLiteral("before");
        TInitProps props = InitTestProps("VOLTAGE", tc.Quantity, tc.Unit, QStringLiteral("V"));
        EXPECT_EQ(TAmplProps(&c.Chain).InitKV(props, units, reason), tc.Result);
        EXPECT_EQ(reason, QString::fromLatin1(tc.Reason));
        EXPECT_EQ(c.UsedCount(), tc.ChainKept ? 1 : 0);
    }
    {
        // A polynomial or a frequency response for a sensitivity-scaled template has no place.
        TInitProps props =
            InitTestProps("IEPE", QStringLiteral("ACCELERATION"), QStringLiteral("m/s2"), QStringLiteral("V"));
        props.SensorScaleType = stPolynome;
        props.SensorScaleCoeffLen = 2;
        props.SensorScaleCoeffVal = {0, 1};
        TInitRun curve(props);
        EXPECT_EQ(curve.Result, -3);
        EXPECT_EQ(curve.Chain.UsedCount(), 0);
        // Back to linear scaling, or the second run would stop at the polynomial with -3 again and
        // never reach the frequency response. The coefficients left in the record do not matter
        // then.
        props.SensorScaleType = stLinear;
        props.TransferCurve = 1;
        props.TransferCurveLen = 1;
        props.TransferCurveFreq = {100};
        props.TransferCurveAmplDB = {0};
        props.TransferCurvePhase = {0};
        TInitRun response(props);
        EXPECT_EQ(response.Result, -4);
        EXPECT_EQ(response.Chain.UsedCount(), 0);
    }
}

// ---------------------------------------------------------------------------------------------
// Units, scaling and curves

TEST(TedsAmplPropsInit, ElectricalUnitIsBroughtToTheTemplateUnit)
{
    struct TCase {
        const char* Code;
        QString AmplUnit;
        double ElecMax;
        double PhysMax;
    };
    // Scale 2 per amplifier unit, electrical points 0 and 2: only bridge and potentiometer turn
    // mV/V into V/V, and mV becomes V for the others.
    for (const TCase& tc : {TCase{"BRIDGE", QStringLiteral("mV/V"), 0.002, 4}, TCase{"VOLTAGE", QStringLiteral("mV/V"), 2, 4},
                            TCase{"VOLTAGE", QStringLiteral("mV"), 0.002, 4}}) {
        SCOPED_TRACE((QLatin1String(tc.Code) + tc.AmplUnit).toStdString());
        TInitProps props = InitTestProps(tc.Code, QStringLiteral("FORCE"), QStringLiteral("N"), tc.AmplUnit);
        // The bridge case needs a voltage excitation: with a current one the chain would start
        // with 106/7 and not with the bridge template.
        props.AmplExcUnit = QStringLiteral("V");
        props.AmplExcVal = 5;
        props.ChScale = 2;
        props.ElecX1 = 0;
        props.ElecX2 = 2;
        TInitRun run(props);
        ASSERT_EQ(run.Result, 0);
        TTemplate& t0 = run.Chain.At(0);
        ASSERT_EQ(t0.ScalingType(), 3);
        EXPECT_NEAR(t0.ElecValMin(), 0, 1e-9);
        // The tolerance follows the size of the value, as a fixed one that suits 2 V would say
        // little about 0.002 V.
        EXPECT_NEAR(t0.ElecValMax(), tc.ElecMax, tc.ElecMax * 1e-6);
        EXPECT_NEAR(t0.PhysValMax(), tc.PhysMax, 1e-4);
        // The slope shows the unit change that the physical maximum hides: 4 / 0.002 = 2000 for
        // the converted cases and 4 / 2 = 2 for VOLTAGE with mV/V.
        EXPECT_NEAR(run.View().Scaling(), tc.PhysMax / tc.ElecMax, 1e-2);
    }
}

TEST(TedsAmplPropsInit, ChannelUnitIsMatchedOrConvertedThroughTheUnitList)
{
    // 1 g = 9.80665 m/s2 (standard gravity).
    const double gPerMs2 = 1 / 9.80665;
    struct TCase {
        const char* Name;
        const char* Code;
        QString Quantity;
        QString Unit;
        bool WithUnits;
        std::int32_t Result;
        QString StdUnit;      // template 0's unit afterwards
        std::uint8_t SensorType; // the sensor template's user scale
        double SensorScale;
    };
    // A template unit that is only spelled differently ("ga" for g, the degree sign for DEGC) gets
    // a sensor scale of 1 that restores the user's spelling. A real conversion gets its factor, 1
    // / 9.80665 = 0.10197 for g over m/s2. An identical unit needs no sensor scale, hence type 0.
    const std::vector<TCase> cases = {
        {"g as ga", "VOLTAGE", QStringLiteral("ACCELERATION"), QStringLiteral("g"), true, 0, QStringLiteral("ga"), 4, 1},
        {"g through the list", "IEPE", QStringLiteral("ACCELERATION"), QStringLiteral("g"), true, 0,
         QStringLiteral("m/s2"), 4, gPerMs2},
        {"g without the list", "IEPE", QStringLiteral("ACCELERATION"), QStringLiteral("g"), false, -2, {}, 0, 0},
        {"same unit", "IEPE", QStringLiteral("ACCELERATION"), QStringLiteral("m/s2"), true, 0, QStringLiteral("m/s2"),
         0, 0},
        {"DEGC", "VOLTAGE", QStringLiteral("CUSTOM"), QStringLiteral("DEGC"), true, 0, QString::fromUtf8("\u00B0C"), 4,
         1},
    };
    for (const TCase& tc : cases) {
        SCOPED_TRACE(tc.Name);
        TInitRun run(InitTestProps(tc.Code, tc.Quantity, tc.Unit, QStringLiteral("V")), tc.WithUnits);
        ASSERT_EQ(run.Result, tc.Result);
        // A failed case has no chain to look at, so its result code is the whole check.
        if (tc.Result != 0)
            continue;
        EXPECT_EQ(run.Chain.At(0).PhysUnit(), tc.StdUnit);
        // Position 2 holds the sensor template because these chains start with a template of
        // manufacturer 0; the ID check below guards that assumption.
        TTemplate& sensor = run.Chain.At(2);
        ASSERT_EQ(sensor.TemplateID(), 7);
        EXPECT_EQ(sensor.ScalingType(), tc.SensorType);
        if (tc.SensorType != 0) {
            EXPECT_NEAR(sensor.Scaling(), tc.SensorScale, 1e-6);
            EXPECT_EQ(sensor.PhysUnit(), tc.Unit);
            EXPECT_EQ(run.View().PhysUnit(), tc.Unit);
        }
    }
    // The two comparisons accept different pairs, and neither includes the other. UnitMatches
    // takes the degree sign for DEGC and the micro sign for u but rejects "ga" for "g";
    // UnitMatchesExact does the reverse for the first and the last of these.
    EXPECT_TRUE(TAmplProps::UnitMatches(QString::fromUtf8("\u00B0C"), QStringLiteral("DEGC")));
    EXPECT_FALSE(TAmplProps::UnitMatchesExact(QString::fromUtf8("\u00B0C"), QStringLiteral("DEGC")));
    EXPECT_TRUE(TAmplProps::UnitMatchesExact(QStringLiteral("ga"), QStringLiteral("g")));
    EXPECT_FALSE(TAmplProps::UnitMatches(QStringLiteral("ga"), QStringLiteral("g")));
    EXPECT_TRUE(TAmplProps::UnitMatches(QStringLiteral("um/m"), QString::fromUtf8("\u00B5m/m")));
}

TEST(TedsAmplPropsInit, SensorLimitsAreSwitchedOnWithOneLimitGiven)
{
    TInitProps props = InitTestProps("VOLTAGE", QStringLiteral("FORCE"), QStringLiteral("N"), QStringLiteral("V"));
    props.ChSensorMaxLimit = 100;
    TInitRun run(props);
    ASSERT_EQ(run.Result, 0);
    TTemplate& sensor = run.Chain.At(2);
    EXPECT_TRUE(sensor.UseSensorLimits());
    // The limit that was not given reads as minus infinity, an open end, and not as -9999.
    EXPECT_EQ(sensor.SensorMinLimit(), -KInitTestInf);
    EXPECT_NEAR(sensor.SensorMaxLimit(), 100, 1e-9);

    TInitRun none(InitTestProps("VOLTAGE", QStringLiteral("FORCE"), QStringLiteral("N"), QStringLiteral("V")));
    EXPECT_FALSE(none.Chain.At(2).UseSensorLimits());
}

TEST(TedsAmplPropsInit, CalibrationTableIsThinnedToTheTemplateSize)
{
    struct TCase {
        std::int32_t Points;
        std::int32_t Written;
    };
    // 300 points fill the 100 places exactly at every third point, 301 leave one candidate too
    // many, and 100 fit without thinning.
    for (const TCase& tc : {TCase{300, 100}, TCase{301, 100}, TCase{100, 100}}) {
        SCOPED_TRACE(tc.Points);
        TInitProps props = InitTestProps("VOLTAGE", QStringLiteral("FORCE"), QStringLiteral("N"), QStringLiteral("V"));
        props.ElecX1 = 0;
        props.ElecX2 = 3;
        props.PhysY1 = 0;
        props.PhysY2 = 300;
        props.SensorScaleType = stTable;
        props.SensorScaleTableLen = tc.Points;
        // X runs over the electrical span in steps of 3 / (points - 1) .. here 0.01 for 301 points;
        // Y lies 1 above the straight line, 1/3 % of the physical span.
        const double step = 3.0 / 300;
        for (std::int32_t i = 0; i < tc.Points; ++i) {
            props.SensorScaleTableX.push_back(i * step);
            props.SensorScaleTableY.push_back(i * step * 100 + 1);
        }
        TInitRun run(props);
        ASSERT_EQ(run.Result, 0);
        // The table template 40 goes directly behind the template it refines and moves the
        // amplifier and sensor templates back by one.
        ASSERT_EQ(InitTestLayout(run.Chain), (TInitTestLayout{{0, 30}, {0, 40}, {106, 6}, {106, 7}}));
        TTemplate& table = run.Chain.At(1);
        ASSERT_EQ(table.TableScaleItemCnt(), tc.Written);
        // Integer division gives a step of 3 for 300 and for 301 points, and 1 for 100. With step
        // 3 the last point written is 99 * 3 = 297, so the points after it are left out. Point 50
        // is then source point 150 at X = 1.5, which is 50 % of the span.
        const std::int32_t k = tc.Points / tc.Written;
        // Checks the start, the first step, the middle and the last place, so a wrong step or an
        // offset by one shows up.
        for (const std::int32_t n : {0, 1, 50, tc.Written - 1}) {
            SCOPED_TRACE(n);
            // Point n is table point k x n: per cent of the span 3.
            EXPECT_NEAR(table.TableScaleDomain(n), 100 * (k * n * step) / 3, 1e-3);
            EXPECT_NEAR(table.TableScaleRange(n), 100.0 / 300, 1e-3);
        }
    }
}

TEST(TedsAmplPropsInit, CurvesFollowTheElectricalScaleAndTheUnitConversion)
{
    {
        TInitProps props;
        props.ElecX1 = 2;
        // A value that is not given must stay -9999; multiplied by 0.001 it would look like a real
        // point.
        props.ElecX2 = -9999;
        props.SensorScaleCoeffLen = 3;
        props.SensorScaleCoeffVal = {1, 2, 3};
        props.SensorScaleTableLen = 1;
        props.SensorScaleTableX = {5};
        // X shrinks by 0.001, so coefficient n must grow by 1000 to the power n to give the same
        // Y: 1 stays, 2 becomes 2000 and 3 becomes 3000000. Table X values are scaled directly.
        TAmplProps::ScaleElectricalSide(props, 0.001);
        EXPECT_NEAR(props.ElecX1, 0.002, 1e-15);
        EXPECT_EQ(props.ElecX2, -9999);
        EXPECT_NEAR(props.SensorScaleTableX[0], 0.005, 1e-15);
        EXPECT_NEAR(props.SensorScaleCoeffVal[0], 1, 1e-9);
        EXPECT_NEAR(props.SensorScaleCoeffVal[1], 2000, 1e-9);
        EXPECT_NEAR(props.SensorScaleCoeffVal[2], 3000000, 1e-6);
    }
    {
        // channel value = 2 x template value + 10.
        TInitProps props;
        props.PhysY1 = 30;
        props.PhysY2 = -9999;
        props.SensorScaleTableLen = 1;
        props.SensorScaleTableY = {30};
        props.SensorScaleCoeffLen = 2;
        props.SensorScaleCoeffVal = {30, 4};
        // The conversion runs backwards, from channel to template: (30 - 10) / 2 = 10 for points
        // and table values. In the polynomial the offset affects the constant term alone, (30 -
        // 10) / 2 = 10, while the slope is just divided, 4 / 2 = 2.
        TAmplProps::ConvertPhysicalSide(props, 2, 10);
        EXPECT_EQ(props.PhysY1, 10);
        EXPECT_EQ(props.PhysY2, -9999);
        EXPECT_EQ(props.SensorScaleTableY[0], 10);
        EXPECT_EQ(props.SensorScaleCoeffVal[0], 10);
        EXPECT_EQ(props.SensorScaleCoeffVal[1], 2);
    }
    {
        // Through the steps: a polynomial over millivolts lands in template 41 over volts.
        TInitProps props = InitTestProps("VOLTAGE", QStringLiteral("FORCE"), QStringLiteral("N"), QStringLiteral("mV"));
        props.ElecX1 = 0;
        props.ElecX2 = 10;
        props.PhysY1 = 0;
        props.PhysY2 = 20;
        props.SensorScaleType = stPolynome;
        props.SensorScaleCoeffLen = 3;
        props.SensorScaleCoeffVal = {1, 2, 3};
        TInitRun run(props);
        ASSERT_EQ(run.Result, 0);
        // The polynomial takes the place that the table has in the thinning test, behind template
        // 30.
        ASSERT_EQ(InitTestLayout(run.Chain), (TInitTestLayout{{0, 30}, {0, 41}, {106, 6}, {106, 7}}));
        TTemplate& curve = run.Chain.At(1);
        ASSERT_EQ(curve.PolyScaleItemCnt(0), 3);
        EXPECT_NEAR(curve.PolyScaleCoeff(0, 0), 1, 1e-6);
        EXPECT_NEAR(curve.PolyScaleCoeff(0, 1), 2000, 1e-3);
        // The allowed error of 1 is small against 3000000, about 3 parts in ten million.
        EXPECT_NEAR(curve.PolyScaleCoeff(0, 2), 3000000, 1);
        EXPECT_EQ(curve.PolyScaleDomainPower(0, 2), 2);
    }
}

TEST(TedsAmplPropsInit, FrequencyResponseIsThinnedLikeTheTable)
{
    TInitProps props = InitTestProps("VOLTAGE", QStringLiteral("FORCE"), QStringLiteral("N"), QStringLiteral("V"));
    props.ElecX1 = 0;
    props.ElecX2 = 10;
    props.TransferCurve = 2;
    props.TransferCurveLen = 300;
    for (int i = 0; i < 300; ++i) {
        // The frequencies run from 10 to 309 and differ at each point, while amplitude and phase
        // are constant, so the frequency tells which source point was written.
        props.TransferCurveFreq.push_back(10 + i);
        props.TransferCurveAmplDB.push_back(0);
        props.TransferCurvePhase.push_back(0);
    }
    TInitRun run(props);
    ASSERT_EQ(run.Result, 0);
    ASSERT_EQ(InitTestLayout(run.Chain), (TInitTestLayout{{0, 30}, {106, 2}, {106, 6}, {106, 7}}));
    TTemplate& response = run.Chain.At(1);
    // At most 127 points: every third of 300.
    ASSERT_EQ(response.TransferCurveItemCntMax(), 127);
    // Every second point would still give 150, above the limit of 127, so the step has to be 3,
    // which gives 100.
    ASSERT_EQ(response.TransferCurveItemCnt(), 100);
    const std::int32_t k = 3;
    // Place 1 must hold source point 3, at 13. The tolerance is relative, 0.1 %, far less than the
    // distance to the neighbouring frequencies 12 and 14.
    EXPECT_NEAR(response.TransferCurveFreq(1), 10 + k, (10 + k) * 1e-3);
}

// ---------------------------------------------------------------------------------------------
// The routines for callers with single values

TEST(TedsAmplPropsInit, TemplateExcitationAndScaleOneByOne)
{
    TViewsChain c;
    TAmplProps view(&c.Chain);
    EXPECT_TRUE(view.InitKVTemplate("IEPE", "", QStringLiteral("FORCE")));
    EXPECT_EQ(InitTestLayout(c), (TInitTestLayout{{0, 25}, {106, 6}, {106, 7}}));
    EXPECT_EQ(c.At(0).PhysUnit(), QStringLiteral("N"));
    // Called on the chain that the IEPE call filled: the old templates are replaced, not added to.
    // Bridge with STRESS finds no template of manufacturer 0, so 106/7 leads.
    EXPECT_TRUE(view.InitKVTemplate("BRIDGE", "", QStringLiteral("STRESS")));
    EXPECT_EQ(InitTestLayout(c), (TInitTestLayout{{106, 7}, {106, 6}}));
    // A refused combination also empties the chain, so the layout of the call before is lost and a
    // new InitKVTemplate is needed before any further step.
    EXPECT_FALSE(view.InitKVTemplate("IEPE", "", QStringLiteral("TEMPERATURE")));
    EXPECT_EQ(c.UsedCount(), 0);

    // A loop template: a range around the value, the exact value in the amplifier template.
    ASSERT_TRUE(view.InitKVTemplate("CURRENT", "CURRSHUNTLOOP", QStringLiteral("FORCE")));
    // The range follows the rule of the full initialisation: 24 V without limits becomes 23 to 25,
    // one volt either way.
    EXPECT_TRUE(view.InitKVExc(true, 24, QStringLiteral("V"), AnsiString()));
    EXPECT_NEAR(c.At(0).ExcitationMin(), 23, 1e-6);
    EXPECT_NEAR(c.At(0).ExcitationMax(), 25, 1e-6);
    EXPECT_NEAR(c.At(1).Excitation(), 24, 1e-9);

    // Scale: a unit of the template's list, none and one the list cannot convert.
    TSIUnitListX units;
    units.BuildBasicUnits();
    // The chain still holds the loop template, so the scale part has to start from a newly chosen
    // one.
    ASSERT_TRUE(view.InitKVTemplate("IEPE", "", QStringLiteral("FORCE")));
    ASSERT_EQ(c.At(0).ScalingType(), 1);
    EXPECT_TRUE(view.InitKVScale(50, 0, QStringLiteral("kgf"), QStringLiteral("mV"), -9999, -9999, -9999, units,
                                 QStringLiteral("FORCE")));
    // The template keeps newton; the sensor template converts to kilogram-force (1 kgf =
    // 9.80665 N), and the chain gives 50 kgf per mV, 50000 per V.
    EXPECT_EQ(c.At(0).PhysUnit(), QStringLiteral("N"));
    EXPECT_EQ(c.At(2).ScalingType(), 4);
    // 50 kgf per mV is about 490332.5 N per V in the first template; times 0.10197 this gives the
    // 50000 kgf per V expected from the view.
    EXPECT_NEAR(c.At(2).Scaling(), 1 / 9.80665, 1e-7);
    EXPECT_EQ(c.At(2).PhysUnit(), QStringLiteral("kgf"));
    // The sensitivity record holds relative steps of 3e-4 (an error of at most 1.5e-4).
    EXPECT_NEAR(view.Scaling(), 50000, 50000 * 2e-4);
    // The view reports the user's unit from the sensor template, although the first template still
    // says newton.
    EXPECT_EQ(view.PhysUnit(), QStringLiteral("kgf"));

    ASSERT_TRUE(view.InitKVTemplate("VOLTAGE", "", QStringLiteral("FORCE")));
    // An unknown unit is no failure here, unlike InitKV, which ends with -2 for "kp2": the call
    // returns true and the scale is kept.
    EXPECT_TRUE(view.InitKVScale(3, 1, QStringLiteral("thing"), QStringLiteral("V"), -9999, -9999, -9999, units,
                                 QStringLiteral("FORCE")));
    // No user unit "thing" of the quantity: the unconverted scale stays in the sensor template.
    EXPECT_EQ(c.At(0).PhysUnit(), QStringLiteral("%"));
    // Type 5 holds the complete scale from the electrical value, here 3 with offset 1. Type 4 in
    // the kgf case holds just the conversion on top of the first template's own scale.
    EXPECT_EQ(c.At(2).ScalingType(), 5);
    EXPECT_NEAR(c.At(2).Scaling(), 3, 1e-6);
    EXPECT_NEAR(c.At(2).Offset(), 1, 1e-6);
    EXPECT_EQ(c.At(2).PhysUnit(), QStringLiteral("thing"));
}
