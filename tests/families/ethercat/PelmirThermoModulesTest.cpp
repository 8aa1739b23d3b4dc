// The rack family's thermocouple and RTD modules: plan listings written by hand from the modules'
// test procedures (a line per test), the counts and rate rules of the plans, the isolated
// module's type K tolerances against the NIST ITS-90 type K functions (evaluated here from the
// published coefficients) and the RTD scaling types against IEC 60751 (Callendar-Van Dusen).
#include "PelmirPlanListing.h"
#include "TavrenModuleKit.h"

#include "core/runtime/Exception.h"
#include "families/ethercat/PelmirThermoModules.h"
#include "instruments/generators/FlukeSignalGenerator.h"
#include "instruments/uncertainty/SensorScalingUnit.h"

#include <cmath>

namespace velmora::families::ethercat::ethercattests {
namespace {

using namespace velmora::procedure;

// Fixture for reading module plans without running them. A test sets FOptions if it needs a
// special check, builds a module for a step, and compares the resulting tests as text lines,
// counts or single fields. The module belongs to the test through a unique_ptr, while the unit it
// is built on is the fixture's FUnit.
class PelmirThermoPlans : public TavrenModuleKit {
protected:
    // Builds and prepares in one go, so an option that shapes the plan has to be set before this
    // call. The gain over rate tests below rely on that order: they set the special check first
    // and then ask for the plan.
    template <class TModule>
    std::unique_ptr<TPlanned<TModule>> Planned(std::int32_t AChannels, TCalibrationStep AStep)
    {
        auto module = MakePlanned<TModule>(FUnit.get(), AChannels);
        module->PrepareModule(AStep);
        return module;
    }
};

// NIST ITS-90 type K: temperature (°C) to EMF (mV) and the inverse, from the published
// coefficients (NIST Monograph 175).
double NistTypeKEmf(double AT)
{
    // Coefficients c0 to c10 for temperatures below 0 °C, lowest power first. c0 is 0, so this
    // branch approaches 0 mV at 0 °C.
    static const double below[] = {0.0,
                                   0.394501280250e-01,
                                   0.236223735980e-04,
                                   -0.328589067840e-06,
                                   -0.499048287770e-08,
                                   -0.675090591730e-10,
                                   -0.574103274280e-12,
                                   -0.310888728940e-14,
                                   -0.104516093650e-16,
                                   -0.198892668780e-19,
                                   -0.163226974860e-22};
    // Coefficients c0 to c9 from 0 °C upwards. They are not complete alone: c0 is -0.0176 mV and
    // is balanced at 0 °C by the exponential term added after the loop.
    static const double above[] = {-0.176004136860e-01, 0.389212049750e-01,  0.185587700320e-04,  -0.994575928740e-07,
                                   0.318409457190e-09,  -0.560728448890e-12, 0.560750590590e-15,  -0.320207200030e-18,
                                   0.971511471520e-22,  -0.121047212750e-25};
    const double* c = AT < 0 ? below : above;
    // The term count has to match the chosen table, 11 below zero and 10 above. A larger count
    // would read past the end of the array, a smaller one would silently drop the highest powers.
    const int n = AT < 0 ? 11 : 10;
    double e = 0;
    // Horner's scheme: starting from the highest power, each pass multiplies the sum by the
    // temperature and adds the next lower coefficient, so no powers are computed separately.
    for (int i = n - 1; i >= 0; --i)
        e = e * AT + c[i];
    // Type K has this extra bell-shaped term from 0 °C upwards, centred near 127 °C. At 0 °C it is
    // 0.1186 x exp(-1.908), about 0.0176 mV, which cancels c0 so that the two branches meet at 0
    // mV.
    if (AT >= 0)
        e += 0.118597600000e+00 * std::exp(-0.118343200000e-03 * (AT - 0.126968600000e+03) * (AT - 0.126968600000e+03));
    return e;
}

// Turns millivolts back into °C with one of three polynomials, split at 0 mV and at 20.644 mV,
// which is about 500 °C. These are fitted approximations and not an exact inverse of the function
// above, so a round trip may miss by some hundredths of a degree.
double NistTypeKTemperature(double AE)
{
    static const double low[] = {0.0,         2.5173462e+01, -1.1662878e+00, -1.0833638e+00, -8.9773540e-01,
                                 -3.7342377e-01, -8.6632643e-02, -1.0450598e-02, -5.1920577e-04};
    static const double mid[] = {0.0,          2.508355e+01, 7.860106e-02,  -2.503131e-01, 8.315270e-02,
                                 -1.228034e-02, 9.804036e-04, -4.413030e-05, 1.057734e-06,  -1.052755e-08};
    static const double high[] = {-1.318058e+02, 4.830222e+01, -1.646031e+00, 5.464731e-02,
                                  -9.650715e-04, 8.802193e-06, -3.110810e-08};
    const double* d = AE < 0 ? low : AE < 20.644 ? mid : high;
    // Term counts of the three tables in the same order as the choice of d: 9, 10 and 7. Both
    // conditions must stay alike, or a table would be summed with another one's length.
    const int n = AE < 0 ? 9 : AE < 20.644 ? 10 : 7;
    double t = 0;
    for (int i = n - 1; i >= 0; --i)
        t = t * AE + d[i];
    return t;
}

// Offset error / S + 0.5 + |V x gain % / 100 / S| with S the Seebeck coefficient over AStep.
double NistTolerance(double AT, double AOffset, double AGain, double AStep)
{
    // The reference EMF is in mV, so AOffset and AStep have to be in mV as well, while AGain is a
    // percentage of the EMF.
    const double v = NistTypeKEmf(AT);
    // Central difference: the voltage span 2 x AStep divided by the temperature span it covers
    // gives mV per °C. At 0 °C with a step of 0.007 the span is 0.014 mV over about 0.352 °C, so s
    // is about 0.0398. A step of 0 would give 0 / 0.
    const double s = 2 * AStep / (NistTypeKTemperature(v + AStep) - NistTypeKTemperature(v - AStep));
    // Dividing by s turns millivolts into degrees. At 0 °C the EMF is 0 and the gain part
    // vanishes, leaving 0.007 / 0.0398 + 0.5, about 0.676 °C. The absolute value keeps the gain
    // part positive below zero, where the EMF is negative.
    return AOffset / s + 0.5 + std::fabs(v * AGain / 100 / s);
}

} // namespace

// ---- TH

TEST_F(PelmirThermoPlans, ThermocoupleCheckAndAdjustmentListOneChannelAsTheProcedureWrites)
{
    auto check = Planned<TPelmirTHTestModule>(1, csCheck);
    EXPECT_EQ(check->ProcedureVersion(), QStringLiteral("1.6"));
    // The AI and temperature waits follow 200000 / rate: 20000 ms at 10 S/s, 4000 at 50 and 2000
    // at 100. The noise floor tests wait 0. The whole list is compared, so a changed order, an
    // extra test or a different limit fails here.
    const QStringList expected = {
        "AI r0 1V 10 [0.3 -0.3 0] 0.02/0.0001 V lp0 w20000 AI",
        "AI r0 1V 50 [0.3 -0.3 0] 0.02/0.0001 V lp0 w4000 AI",
        "AI r0 1V 100 [0.3 -0.3 0] 0.02/0.0001 V lp0 w2000 AI",
        "NF r0 1V 10 115/6 lp0 w0 AI",
        "NF r0 1V 50 106/6 lp0 w0 AI",
        "NF r0 1V 100 106/6 lp0 w0 AI",
        "AI r1 0.1V 10 [0.098 -0.098 0] 0.02/1e-05 V lp0 w20000 AI",
        "AI r1 0.1V 50 [0.098 -0.098 0] 0.02/1e-05 V lp0 w4000 AI",
        "AI r1 0.1V 100 [0.098 -0.098 0] 0.02/1e-05 V lp0 w2000 AI",
        "NF r1 0.1V 10 110/6 lp0 w0 AI",
        "NF r1 0.1V 50 100/6 lp0 w0 AI",
        "NF r1 0.1V 100 100/6 lp0 w0 AI",
        "Temp s2 r0 Type T 100 [-150:0.986 0:0.758 100:0.732 390:0.728] lp0 w2000 -",
        "Retransmit 100 5000",
    };
    EXPECT_EQ(PlanListing(*check), expected);

    auto adjustment = Planned<TPelmirTHTestModule>(1, csAdjustment);
    EXPECT_EQ(adjustment->ProcedureVersion(), QStringLiteral("1.1"));
    EXPECT_EQ(PlanListing(*adjustment), (QStringList{"AI r0 1V 50 [0.3 -0.3 0] 0.02/0.0001 V lp0 w0 AI",
                                                     "AI r1 0.1V 50 [0.098 -0.098 0] 0.02/1e-05 V lp0 w0 AI",
                                                     "PT1000 50 t0 s2"}));
    // The adjustment's AI tests expect a gain near 1.
    auto& ai = dynamic_cast<TAITest&>(*adjustment->Tests()[0]);
    // The window is written into the test by this call, so it has to come before the two
    // expectations. The reference cast above throws std::bad_cast if the plan no longer starts
    // with an AI test.
    adjustment->InitAdjustmentGainLimits(ai);
    EXPECT_FLOAT_EQ(ai.MeasGroup().ExpectedAdjustmentGainMin, 0.99f);
    EXPECT_FLOAT_EQ(ai.MeasGroup().ExpectedAdjustmentGainMax, 1.01f);

    // Eight channels: 8 x (2 x (3 + 3) + 1) + 1 and 8 x 3.
    EXPECT_EQ(Planned<TPelmirTHTestModule>(8, csCheck)->Tests().size(), 105u);
    EXPECT_EQ(Planned<TPelmirTHTestModule>(8, csAdjustment)->Tests().size(), 24u);
    // A rate off the lists cannot pass its noise floor.
    double typical = 0;
    double shortfall = 0;
    check->GetNoiseFloorSpecification(0, 20, typical, shortfall);
    EXPECT_EQ(typical, 999);
}

TEST_F(PelmirThermoPlans, ThermocoupleGainOverRatePlanIsEmptyUncalibratedAndSweepsOtherwise)
{
    // This option empties the plans of these three modules even though the step is still csCheck.
    FOptions.SetSpecialCheck(core::scGainOverSamplerateUncalibrated);
    EXPECT_TRUE(Planned<TPelmirTHTestModule>(2, csCheck)->Tests().empty());
    EXPECT_TRUE(Planned<TPelmirTH_HSTestModule>(2, csCheck)->Tests().empty());
    EXPECT_TRUE(Planned<TPelmirTH_HV4TestModule>(2, csCheck)->Tests().empty());

    FOptions.SetSpecialCheck(core::scGainOverSamplerate);
    auto th = Planned<TPelmirTHTestModule>(1, csCheck);
    // Three rates by two ranges of AI sweeps, then one temperature sweep per rate, nine tests in
    // all. The ranges alternate within a rate, so index 1 is range 1 at the same 10 S/s and index
    // 6 is the first temperature sweep.
    ASSERT_EQ(th->Tests().size(), 3u * 2u + 3u);
    EXPECT_EQ(PlanLine(*th->Tests()[0]), QStringLiteral("AI r0 1V 10 [-0.3 .. 0.3 n21] 0.02/0.0001 V lp0 w20000 AI"));
    EXPECT_EQ(PlanLine(*th->Tests()[1]), QStringLiteral("AI r1 0.1V 10 [-0.1 .. 0.1 n21] 0.02/1e-05 V lp0 w20000 AI"));
    // From -200 to 400 °C in steps of 1 °C makes 601 points, both ends included. The AI sweep over
    // 0.6 V in 21 points likewise steps by 0.03 V.
    EXPECT_EQ(PlanLine(*th->Tests()[6]), QStringLiteral("Temp s2 r0 Type T 10 [-200:1 .. 400:1 n601] lp0 w20000 -"));

    auto hs = Planned<TPelmirTH_HSTestModule>(1, csCheck);
    // round(200000 / 10 / 3) = 6667 ms; 41 points; temperatures every 10 °C.
    EXPECT_EQ(PlanLine(*hs->Tests()[0]), QStringLiteral("AI r0 1V 10 [-0.3 .. 0.3 n41] 0.02/5e-05 V lp0 w6667 AI"));
    // The same wait rule at the highest rate: 200000 / 10000 / 3 is 6.67, rounded to 7 ms. Steps
    // of 10 °C over 600 °C give 61 points.
    EXPECT_EQ(PlanLine(*hs->Tests().back()), QStringLiteral("Temp s2 r0 Type T 10000 [-200:1 .. 400:1 n61] lp0 w7 -"));
}

// ---- TH_HS

TEST_F(PelmirThermoPlans, FastThermocoupleGroupsRatesAndGainWindowsFollowTheStep)
{
    // Rates on both sides of two group limits. 80 and 2000 S/s still belong to the lower group,
    // and one sample per second more moves to the next.
    const std::pair<std::int32_t, std::int32_t> groups[] = {{80, 0}, {81, 1}, {2000, 2}, {2001, 3}};
    for (const auto& [rate, group] : groups)
        EXPECT_EQ(TPelmirTH_HSTestModule::GetSRGroupIdx(rate), group) << rate;

    auto adjustment = Planned<TPelmirTH_HSTestModule>(1, csAdjustment);
    EXPECT_EQ(adjustment->ProcedureVersion(), QStringLiteral("1.3"));
    // One rate contributes five tests: an AI and a noise floor test for each of two ranges, then
    // the PT1000 test. With four rates and eight channels this gives the 160 tests expected
    // further down.
    const QStringList firstRate = {
        "AI r0 1V 20 [0.3 -0.3 0] 0.02/5e-05 V lp0 w2000 AI", "NF r0 1V 20 999/4 lp0 w0 AI",
        "AI r1 0.1V 20 [0.098 -0.098 0] 0.02/7e-06 V lp0 w2000 AI", "NF r1 0.1V 20 999/4 lp0 w0 AI", "PT1000 20 t1 s17"};
    EXPECT_EQ(PlanListing(*adjustment).mid(0, 5), firstRate);
    std::vector<std::int32_t> rates;
    for (TAITest* ai : KindsOf<TAITest>(*adjustment))
        if (ai->RangeIndex() == 1) {
            // Taking range 1 alone lists each rate once. The same pass also fills in the gain
            // windows, and the check after the loop depends on it: the last AI test is range 1 at
            // 10000 S/s.
            rates.push_back(ai->SampleRate());
            adjustment->InitAdjustmentGainLimits(*ai);
        }
    EXPECT_EQ(rates, (std::vector<std::int32_t>{20, 200, 2000, 10000}));
    // Range 1 at 10000 S/s: 1.06 +- 0.1.
    const TAITest& fastest = *KindsOf<TAITest>(*adjustment).back();
    EXPECT_NEAR(fastest.MeasGroup().ExpectedAdjustmentGainMin, 0.96, 1e-6);
    EXPECT_NEAR(fastest.MeasGroup().ExpectedAdjustmentGainMax, 1.16, 1e-6);
    EXPECT_EQ(Planned<TPelmirTH_HSTestModule>(8, csAdjustment)->Tests().size(), 160u);

    auto check = Planned<TPelmirTH_HSTestModule>(1, csCheck);
    EXPECT_EQ(check->ProcedureVersion(), QStringLiteral("1.4"));
    const QStringList checkHead = {"Temp s2 r0 Type T 10 [-150:0.8526 0:0.679 100:0.659 390:0.644] lp0 w20000 -",
                                   "AI r0 1V 10 [0.3 -0.3 0] 0.02/5e-05 V lp0 w20000 AI",
                                   "AI r1 0.1V 10 [0.098 -0.098 0] 0.02/7e-06 V lp0 w20000 AI"};
    EXPECT_EQ(PlanListing(*check).mid(0, 3), checkHead);
    // The vector still holds the adjustment's rates and is reused for the check, whose rates
    // differ: 10, 100, 1000 and 10000.
    rates.clear();
    for (const TTemperatureTest* temperature : KindsOf<TTemperatureTest>(*check))
        rates.push_back(temperature->SampleRate());
    EXPECT_EQ(rates, (std::vector<std::int32_t>{10, 100, 1000, 10000}));
    // 4 x 3 then 8 noise floors with the rate's wait, then the retransmit at the last rate.
    ASSERT_EQ(check->Tests().size(), 12u + 8u + 1u);
    // The first 12 entries are three tests for each of four rates, so the noise floors take
    // indices 12 to 19 and this is the last of them. Its wait is 200000 / 10000 = 20 ms.
    EXPECT_EQ(PlanLine(*check->Tests()[19]), QStringLiteral("NF r1 0.1V 10000 90/4 lp0 w20 AI"));
    EXPECT_EQ(PlanLine(*check->Tests()[20]), QStringLiteral("Retransmit 10000 5000"));
}

// ---- TH_HV4

TEST_F(PelmirThermoPlans, IsolatedThermocoupleChecksTemperatureOnlyWithGroupsOfItsOwn)
{
    // The first group ends at 20 S/s here and at 80 S/s in the fast module, so the two grouping
    // functions cannot stand in for each other.
    EXPECT_EQ(TPelmirTH_HV4TestModule::GetSRGroupIdx(20), 0);
    EXPECT_EQ(TPelmirTH_HV4TestModule::GetSRGroupIdx(21), 1);
    EXPECT_EQ(TPelmirTH_HV4TestModule::GetSRGroupIdx(20000), 3);
    auto adjustment = Planned<TPelmirTH_HV4TestModule>(1, csAdjustment);
    EXPECT_EQ(adjustment->ProcedureVersion(), QStringLiteral("1.0"));
    EXPECT_EQ(PlanListing(*adjustment).mid(0, 2),
              (QStringList{"AI r0 0.1V 20 [0.098 -0.098 0] 0.02/1e-05 V lp0 w0 AI", "PT1000 20 t3 s18"}));
    EXPECT_EQ(adjustment->Tests().size(), 8u);
    // Each window is a centre of its own +- 0.1: 1.025, 1.034, 1.045 and 1.06 for the four
    // adjustment rates. 1000 S/s is not one of them and gets the window around 1.
    struct {
        std::int32_t Rate;
        double Min, Max;
    } windows[] = {{20, 0.925, 1.125}, {200, 0.934, 1.134}, {2000, 0.945, 1.145}, {20000, 0.96, 1.16}, {1000, 0.9, 1.1}};
    for (const auto& w : windows) {
        // A new test for each rate, so that no window from the previous pass can remain. Setting
        // the rate is enough to get the expected window.
        TAITest test;
        test.WithSampleRate(w.Rate);
        adjustment->InitAdjustmentGainLimits(test);
        EXPECT_NEAR(test.MeasGroup().ExpectedAdjustmentGainMin, w.Min, 1e-6) << w.Rate;
        EXPECT_NEAR(test.MeasGroup().ExpectedAdjustmentGainMax, w.Max, 1e-6) << w.Rate;
    }

    auto check = Planned<TPelmirTH_HV4TestModule>(4, csCheck);
    EXPECT_EQ(check->ProcedureVersion(), QStringLiteral("1.1"));
    // Four temperature tests for each of four channels, plus one retransmit test at the end.
    ASSERT_EQ(check->Tests().size(), 17u);
    EXPECT_EQ(PlanLine(*check->Tests()[1]),
              QStringLiteral("Temp s18 r0 Type K 100 [-150:0.8375 0:0.6774 100:0.68911 400:0.7433 700:0.8061 1300:1.0284] "
                             "lp0 w0 -"));
    EXPECT_EQ(PlanLine(*check->Tests().back()), QStringLiteral("Retransmit 10000 5000"));
    EXPECT_FALSE(check->NeedsChannelSRDiv());
}

TEST_F(PelmirThermoPlans, IsolatedThermocoupleTolerancesFollowTheNistTypeKCharacteristic)
{
    // The reference functions themselves against the published table values.
    EXPECT_NEAR(NistTypeKEmf(100), 4.096, 0.0005);
    EXPECT_NEAR(NistTypeKEmf(1000), 41.276, 0.0005);
    EXPECT_NEAR(NistTypeKEmf(-200), -5.891, 0.0005);
    EXPECT_NEAR(NistTypeKTemperature(4.096), 100, 0.05);

    // The module is left without a plan at first, since the tolerance calculation works without
    // one. The plan is built further down, after the special check has been set.
    auto module = MakePlanned<TPelmirTH_HV4TestModule>(FUnit.get(), 1);
    // The points reach all three segments of the inverse polynomial: negative EMF, up to 20.644
    // mV, and above it at 700 and 1300 °C.
    for (const double t : {-150.0, -50.0, 0.0, 100.0, 400.0, 700.0, 1300.0}) {
        SCOPED_TRACE(t);
        // The offset error is also passed as the step, because the module uses it as the step when
        // its fourth argument is left out.
        const double expected = NistTolerance(t, 0.007, 0.02, 0.007);
        EXPECT_NEAR(module->CalcTCAbsoluteError(t, 0.007, 0.02), expected, 2e-4);
    }
    // The optional step replaces the offset error only in the Seebeck coefficient.
    EXPECT_NEAR(module->CalcTCAbsoluteError(200, 0.007, 0.02, 0.001), NistTolerance(200, 0.007, 0.02, 0.001), 2e-4);
    // A zero step gives no Seebeck coefficient.
    try {
        // With no fourth argument the offset error of 0 becomes the step. The call must raise
        // instead of returning a tolerance that is not a number, and the message is compared,
        // which is why a plain throw check is not used.
        module->CalcTCAbsoluteError(100, 0, 0.02);
        ADD_FAILURE() << "no exception";
    } catch (const core::Exception& AError) {
        EXPECT_EQ(AError.Message(), QStringLiteral("Invalid temperature test point or voltage offset error is out of range"));
    }

    FOptions.SetSpecialCheck(core::scGainOverSamplerate);
    module->PrepareModule(csCheck);
    ASSERT_EQ(module->Tests().size(), 4u);
    const auto& sweep = dynamic_cast<const TTemperatureTest&>(*module->Tests()[0]);
    // Steps of 1 °C from -200 to 1300 °C, both ends included. Point i is therefore at i - 200 °C,
    // which makes index 300 the 100 °C point and index 1500 the last one.
    ASSERT_EQ(sweep.MeasPointCount(), 1501);
    EXPECT_EQ(sweep.TestWaitTime(), 20000);
    EXPECT_EQ(sweep.ScalingType, instruments::sstTypeK1C);
    // -200 °C with the tiny step, the others with the offset error as step.
    EXPECT_DOUBLE_EQ(sweep.MeasPoint(0).AbsErr, module->CalcTCAbsoluteError(-200, 0.007, 0.02, 1e-9));
    // A step of 0.007 mV here would reach below the EMF of -200 °C, the start of the sweep. The
    // comparison with the reference is ten times looser at this point than at the others.
    EXPECT_NEAR(sweep.MeasPoint(0).AbsErr, NistTolerance(-200, 0.007, 0.02, 1e-9), 2e-3);
    EXPECT_DOUBLE_EQ(sweep.MeasPoint(300).Reference, 100);
    EXPECT_NEAR(sweep.MeasPoint(300).AbsErr, NistTolerance(100, 0.007, 0.02, 0.007), 2e-4);
    EXPECT_EQ(sweep.MeasPoint(1500).Reference, 1300);
}

// ---- RTD

TEST_F(PelmirThermoPlans, RtdPlansListTheCrossedRangeWaitsAndTheResistancePoints)
{
    // The adjustment measures at 10 % and 90 % of each resistance range, while the check below
    // covers 0, half and full range.
    auto adjustment = Planned<TPelmirRTDTestModule>(1, csAdjustment);
    EXPECT_EQ(adjustment->ProcedureVersion(), QStringLiteral("1.1"));
    EXPECT_EQ(PlanListing(*adjustment), (QStringList{"AI r0 1V 100 [0.9 -0.9 0] 0.02/0.00011 V lp0 w2000 RTD",
                                                     "AI r1 0.1V 100 [0.09 -0.09 0] 0.02/2e-05 V lp1 w0 RTD",
                                                     "Res r0 1000 Ohm 40 [100 900] 0.02/0.1 Ohm lp1 w0 R4W",
                                                     "Res r1 10000 Ohm 40 [1000 9000] 0.02/1 Ohm lp1 w0 R4W"}));

    auto check = Planned<TPelmirRTDTestModule>(1, csCheck);
    EXPECT_EQ(check->ProcedureVersion(), QStringLiteral("1.3"));
    // Range 0 AI tests wait 200000 / rate and carry lp0. The range 1 AI tests, the resistance
    // tests and the temperature tests carry lp1 with no wait, so exchanging the ranges would
    // change both columns.
    const QStringList expected = {
        "AI r0 1V 10 [0.98 -0.98 0] 0.02/0.00011 V lp0 w20000 RTD",
        "AI r0 1V 50 [0.98 -0.98 0] 0.02/0.00011 V lp0 w4000 RTD",
        "AI r0 1V 100 [0.98 -0.98 0] 0.02/0.00011 V lp0 w2000 RTD",
        "NF r0 1V 100 107/3 lp0 w0 RTD",
        "AI r1 0.1V 10 [0.098 -0.098 0] 0.02/2e-05 V lp1 w0 RTD",
        "AI r1 0.1V 50 [0.098 -0.098 0] 0.02/2e-05 V lp1 w0 RTD",
        "AI r1 0.1V 100 [0.098 -0.098 0] 0.02/2e-05 V lp1 w0 RTD",
        "NF r1 0.1V 100 101/3 lp0 w0 RTD",
        "Res r0 1000 Ohm 10 [0 500 1000] 0.02/0.1 Ohm lp1 w0 R4W",
        "Res r1 10000 Ohm 10 [0 5000 10000] 0.02/1 Ohm lp1 w0 R4W",
        "Res r0 1000 Ohm 50 [0 500 1000] 0.02/0.1 Ohm lp1 w0 R4W",
        "Res r1 10000 Ohm 50 [0 5000 10000] 0.02/1 Ohm lp1 w0 R4W",
        "Res r0 1000 Ohm 100 [0 500 1000] 0.02/0.1 Ohm lp1 w0 R4W",
        "Res r1 10000 Ohm 100 [0 5000 10000] 0.02/1 Ohm lp1 w0 R4W",
        "Temp s11 r0 PT100 40 [-100:0.2 0:0.2 100:0.2 800:0.2] lp1 w0 R4W",
        "Temp s14 r3 PT1000 40 [-100:0.2 0:0.2 100:0.2 600:0.2] lp1 w0 R4W",
        "Retransmit 100 5000",
    };
    EXPECT_EQ(PlanListing(*check), expected);
    // No calibrator: no 3-wire test even with the internal mode on.
    FOptions.SetInternalModeEnabled(true);
    EXPECT_FALSE(check->SupportsThreeWireCheck());
    std::vector<instruments::TFlukeSubType> calibrators;
    check->GetSupportedFlukeSubTypes(calibrators);
    EXPECT_EQ(calibrators, (std::vector<instruments::TFlukeSubType>{instruments::fst5502}));
}

namespace {
// An RTD module whose calibrator and options allow the 3-wire check.
template <class TModule>
class TThreeWireModule : public TPlanned<TModule> {
public:
    explicit TThreeWireModule(devices::TUnitUnderTest* AUUT) : TPlanned<TModule>(AUUT) {}
    // Overriding the hook puts the 3-wire tests into the plan without an instrument that offers
    // them. PrepareModule must run after construction, because a base class constructor would not
    // yet reach this override.
    bool SupportsThreeWireCheck() const override { return true; }
};
} // namespace

TEST_F(PelmirThermoPlans, ThreeWireChecksAreJudgedAgainstTwoOhmsAndAddTwoFastTestsPerRate)
{
    TThreeWireModule<TPelmirRTDTestModule> rtd(FUnit.get());
    rtd.PrepareModule(csCheck);
    // The pointer form of the cast gives null for other kinds of test, so they are filtered out
    // instead of raising.
    const QStringList threeWire = PlanListing(rtd, -1, [](const TSingleTest& ATest) {
        const auto* resistance = dynamic_cast<const TResistanceTest*>(&ATest);
        return resistance != nullptr && resistance->ThreeWireCheck();
    });
    EXPECT_EQ(threeWire, (QStringList{"Res3W r0 1000 Ohm 100 [1000] 0/2 Ohm lp1 w0 R4W"}));

    TThreeWireModule<TPelmirRTD_HSTestModule> fast(FUnit.get());
    fast.PrepareModule(csCheck);
    std::size_t threeWireTests = 0;
    for (const TResistanceTest* test : KindsOf<TResistanceTest>(fast))
        threeWireTests += test->ThreeWireCheck() ? 1 : 0;
    EXPECT_EQ(threeWireTests, 2u * 4u);
    auto plain = Planned<TPelmirRTD_HSTestModule>(1, csCheck);
    // Comparing with the ordinary module shows that the eight 3-wire tests come on top of the plan
    // and replace nothing in it.
    EXPECT_EQ(fast.Tests().size(), plain->Tests().size() + 8u);
}

TEST_F(PelmirThermoPlans, RtdScalingTypesAreThePlatinumCurvesOfIec60751)
{
    // Callendar-Van Dusen above 0 °C: R = R0 (1 + A t + B t^2).
    const auto resistance = [](double AR0, double AT) { return AR0 * (1 + 3.9083e-3 * AT - 5.775e-7 * AT * AT); };
    // Checks the formula before it is used as a reference: 100 x (1 + 0.39083 - 0.005775) =
    // 138.5055 ohm. The formula has no term for temperatures below zero, so the points that follow
    // stay above it.
    EXPECT_NEAR(resistance(100, 100), 138.5055, 1e-9);
    auto module = Planned<TPelmirRTDTestModule>(1, csCheck);
    const auto temperatures = KindsOf<TTemperatureTest>(*module);
    ASSERT_EQ(temperatures.size(), 2u);
    // The order has to match the plan, where the PT100 test comes before the PT1000 test.
    // Exchanged, each scaling would be fed resistances ten times too large or too small.
    const double r0[] = {100, 1000};
    for (std::size_t i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        instruments::TSensorScaling scaling(temperatures[i]->ScalingType, std::numeric_limits<double>::quiet_NaN());
        for (const double t : {100.0, 600.0})
            EXPECT_NEAR(scaling.GetScaledValue(resistance(r0[i], t)), t, 0.05) << t;
    }
}

// ---- RTDp

TEST_F(PelmirThermoPlans, RtdpChecksWithoutAcExcitationAt100AndWaitsByRate)
{
    // Waits here depend on the kind of test. AI tests follow 400000 / rate, so 10000 ms at 40 S/s,
    // and resistance tests 500000 / rate, so 12500 ms.
    auto adjustment = Planned<TPelmirRTDpTestModule>(1, csAdjustment);
    EXPECT_EQ(PlanListing(*adjustment), (QStringList{"AI r0 1V 40 [0.9 -0.9 0] 0.02/0.00011 V lp0 w10000 RTD",
                                                     "AI r1 0.1V 40 [0.09 -0.09 0] 0.02/2e-05 V lp0 w10000 RTD",
                                                     "Res r0 100 Ohm 40 [1 80] 0.02/0.01 Ohm lp0 w12500 R4W",
                                                     "Res r1 1000 Ohm 40 [10 800] 0.02/0.1 Ohm lp0 w12500 R4W",
                                                     "Res r2 10000 Ohm 40 [100 8000] 0.02/1 Ohm lp0 w12500 R4W"}));

    auto check = Planned<TPelmirRTDpTestModule>(1, csCheck);
    const auto at = [&](std::int32_t ARate) {
        return PlanListing(*check, -1, [ARate](const TSingleTest& ATest) {
            const auto* resistance = dynamic_cast<const TResistanceTest*>(&ATest);
            return resistance != nullptr && resistance->SampleRate() == ARate;
        });
    };
    // At 100 S/s the AC excitation tests are absent, and range 2 is checked at 2500 and 4000 ohm
    // where the slower rate uses 5000 and 8000. The wait is 500000 / 100 = 5000 ms.
    EXPECT_EQ(at(100), (QStringList{"Res r0 100 Ohm 100 [1 50 80] 0.02/0.01 Ohm lp0 w5000 R4W",
                                    "Res r1 1000 Ohm 100 [10 500 800] 0.02/0.1 Ohm lp0 w5000 R4W",
                                    "Res r2 10000 Ohm 100 [100 2500 4000] 0.02/1 Ohm lp0 w5000 R4W"}));
    EXPECT_EQ(at(10), (QStringList{"Res r0 100 Ohm 10 [1 50 80] 0.02/0.01 Ohm lp0 w50000 R4W",
                                   "Res r1 1000 Ohm 10 [10 500 800] 0.02/0.1 Ohm lp0 w50000 R4W",
                                   "Res r2 10000 Ohm 10 [100 5000 8000] 0.02/1 Ohm lp0 w50000 R4W",
                                   "ResAC r0 100 Ohm 10 [1 50 80] 0.02/0.01 Ohm lp0 w50000 R4W",
                                   "ResAC r1 1000 Ohm 10 [10 500 800] 0.02/0.1 Ohm lp0 w50000 R4W",
                                   "ResAC r2 10000 Ohm 10 [100 5000 8000] 0.02/1 Ohm lp0 w50000 R4W"}));
    for (const TResistanceTest* test : KindsOf<TResistanceTest>(*check))
        EXPECT_EQ(test->SupportsACExcitation(), test->ACExcitationEnabled()) << "the check's AC tests write their flag";
    // AI and noise floors at 10 S/s wait 2 x 20000 ms.
    EXPECT_EQ(PlanListing(*check).mid(0, 2), (QStringList{"NF r0 1V 20 113/3 lp0 w20000 RTD", "NF r0 1V 100 107/3 lp0 w4000 RTD"}));
    EXPECT_EQ(PlanLine(*KindsOf<TAITest>(*check)[0]), QStringLiteral("AI r0 1V 10 [0.98 -0.98 0] 0.02/0.00011 V lp0 w40000 RTD"));
    EXPECT_EQ(PlanLine(*check->Tests()[check->Tests().size() - 2]), QStringLiteral("ACExc 5.2 5 m1"));
    EXPECT_EQ(CountOf<TTemperatureTest>(*check), 2u);

    // The resistance ranges end at index 2.
    try {
        // Three ranges exist, with indices 0 to 2, so 3 is the first index that must raise.
        check->GetResistanceADCResolution(3);
        ADD_FAILURE() << "no exception";
    } catch (const core::Exception& AError) {
        EXPECT_EQ(AError.Message(), QStringLiteral("Undefined ADC gain range"));
    }
    FOptions.SetSpecialCheck(core::scGainOverSamplerate);
    auto sweep = Planned<TPelmirRTDpTestModule>(1, csCheck);
    // 5 rates x 2 ranges x 3, then 5 rates x 3 ranges x AC off and on.
    ASSERT_EQ(sweep->Tests().size(), 30u + 30u);
    // The first 30 tests are the AI part. Index 30 is then range 0 at 10 S/s with AC excitation
    // off and index 31 the same test with it on. Here SupportsACExcitation stays false although AC
    // is on, unlike in the check, where the two flags agree.
    EXPECT_EQ(PlanLine(*sweep->Tests()[31]), QStringLiteral("ResAC r0 100 Ohm 10 [0 .. 100 n21] 0.02/0.01 Ohm lp0 w0 R4W"));
    EXPECT_FALSE(dynamic_cast<const TResistanceTest&>(*sweep->Tests()[31]).SupportsACExcitation());
}

// ---- RTD_HS

TEST_F(PelmirThermoPlans, FastRtdWaitsHalveBelow1000AndItsAdjustmentAddsTheZeroPoint)
{
    auto module = Planned<TPelmirRTD_HSTestModule>(1, csAdjustment);
    // Up to 100 S/s the wait is 100000 / rate, and from 1000 S/s it is 200000 / rate. That is why
    // 1000 S/s waits 200 ms and not 100. The check plan shows the same 10000 ms at 10 S/s.
    const std::pair<std::int32_t, std::int32_t> waits[] = {{10, 10000}, {100, 1000}, {1000, 200}, {10000, 20}};
    for (const auto& [rate, wait] : waits)
        EXPECT_EQ(module->GetTestWaitTime(rate), wait) << rate;
    EXPECT_EQ(module->ProcedureVersion(), QStringLiteral("1.2"));
    // The zero point comes last, at index 2. The write-back test of this module relies on that
    // position when it changes the zero reading without touching the two points that give the
    // gain.
    EXPECT_EQ(PlanListing(*module).mid(0, 4), (QStringList{"AI r0 1V 20 [0.9 -0.9 0] 0.02/0.0001 V lp0 w2000 RTD",
                                                         "AI r1 0.1V 20 [0.09 -0.09 0] 0.02/2e-05 V lp0 w2000 RTD",
                                                         "ResAdj r0 1000 Ohm 20 [100 900 0] 0.02/0.08 Ohm lp0 w2000 R4W",
                                                         "ResAdj r1 10000 Ohm 20 [1000 9000 0] 0.02/0.8 Ohm lp0 w2000 R4W"}));
    EXPECT_EQ(module->Tests().size(), 16u);

    auto check = Planned<TPelmirRTD_HSTestModule>(1, csCheck);
    EXPECT_EQ(check->ProcedureVersion(), QStringLiteral("1.3"));
    EXPECT_EQ(PlanListing(*check).mid(0, 6),
              (QStringList{"AI r0 1V 10 [0.98 -0.98 0] 0.02/0.0001 V lp0 w10000 RTD",
                           "AI r1 0.1V 10 [0.098 -0.098 0] 0.02/2e-05 V lp0 w10000 RTD",
                           "Res r0 1000 Ohm 10 [0 200 400 600 800 1000] 0.02/0.08 Ohm lp0 w10000 R4W",
                           "Res r1 10000 Ohm 10 [0 2000 4000 6000 8000 10000] 0.02/0.8 Ohm lp0 w10000 R4W",
                           "Temp s11 r0 PT100 10 [-100:0.2 0:0.2 100:0.2 800:0.2] lp0 w10000 R4W",
                           "Temp s14 r3 PT1000 10 [-100:0.2 0:0.2 100:0.2 600:0.2] lp0 w10000 R4W"}));
    // The noise floors of range 0 keep the typical values of every range other than 1.
    double typical = 0;
    double shortfall = 0;
    // Range 2 stands for any index other than 1 here and gets the values of range 0.
    check->GetNoiseFloorSpecification(2, 100, typical, shortfall);
    EXPECT_EQ(typical, 119);
    EXPECT_EQ(shortfall, 4);
    EXPECT_EQ(PlanLine(*check->Tests().back()), QStringLiteral("Retransmit 10000 5000"));
    // Four rates with six tests each, eight noise floors and the final retransmit test: 33 in
    // total.
    EXPECT_EQ(check->Tests().size(), 4u * 6u + 8u + 1u);
}

} // namespace velmora::families::ethercat::ethercattests
