// The rack family's low-current, voltage and high-voltage plans against listings written by hand
// from the modules' test procedures: one channel's lines, the tests per channel and kind, the
// closing filter and retransmit tests, the variants' ranges and the adjustment gain windows by
// hardware version.
#include "PelmirPlanListing.h"
#include "TavrenModuleKit.h"

#include "families/ethercat/PelmirVoltageModules.h"

namespace velmora::families::ethercat::ethercattests {
namespace {

using namespace velmora::procedure;

// A module of class TModule with AChannels channels, built without a coefficient set.
template <class TModule>
class TRackPlanned : public TModule {
public:
    // The channel count is written once the base constructor has run, so it has to be in place
    // before a Prepare call builds the plan. The this-> prefix is required because the member
    // belongs to a base that depends on the template parameter.
    TRackPlanned(devices::TUnitUnderTest* AUUT, std::int32_t AChannels) : TModule(AUUT) { this->FNumOfChannels = AChannels; }
};

// Shared fixture for every plan here. GoogleTest builds a new one for each test, so a front or
// layout version set in one test doesn't reach the next. Within a test the change stays until it
// is overwritten, which makes the order of the statements matter.
class PelmirVoltagePlans : public TavrenModuleKit {
protected:
    // The modules receive this unit as a raw pointer. They are locals of the test bodies and so
    // are destroyed before the fixture releases the unit.
    std::unique_ptr<TRackVersionUnit> FRack = devices::TUnitUnderTest::Create<TRackVersionUnit>();
};

// The expected adjustment window a module gives its first test of kind TKind.
template <class TKind>
std::pair<float, float> WindowOf(TTavrenTestModule& AModule)
{
    // Takes the first test whose dynamic type matches and ignores the later ones. The module works
    // out the limits on each call, so the result follows the unit's versions at that moment and
    // not those at planning time. Any plan with a test of the kind will do, whether it came from a
    // check or an adjustment.
    for (const auto& test : AModule.Tests())
        if (auto* kind = dynamic_cast<TKind*>(test.get())) {
            AModule.InitAdjustmentGainLimits(*kind);
            return {kind->MeasGroup().ExpectedAdjustmentGainMin, kind->MeasGroup().ExpectedAdjustmentGainMax};
        }
    // A pair of zeros is returned when the plan has no such test. A test whose window was left at
    // zero gives the same result, so a caller expecting zeros must show by other means that the
    // test exists.
    return {0.f, 0.f};
}

bool IsFilterOrRetransmit(const TSingleTest& ATest)
{
    // True for a test that is neither a low-pass filter test nor a retransmit test. PlanListing
    // keeps the tests for which its predicate holds, so passing this one leaves a channel's
    // measuring tests and drops the closing ones.
    return dynamic_cast<const TLPFilterTest*>(&ATest) == nullptr && dynamic_cast<const TECATRetransmitTest*>(&ATest) == nullptr;
}

} // namespace

// ---- LA, LA16

TEST_F(PelmirVoltagePlans, LowCurrentPlansListTheShuntPointsByRateAndSkipTheSlowNoiseFloorOfTwoMilliamperes)
{
    TRackPlanned<TPelmirLATestModule> la(FRack.get(), 1);
    la.PrepareCheck();
    EXPECT_EQ(la.ProcedureVersion(), QStringLiteral("1.2"));
    // Nine lines for the one channel, grouped by range. The 20 mA range has noise floors at 1000
    // and 10000 S/s, the 2 mA range only at 10000. The fastest rate gets two extra points at a
    // fifth of the range, such as -4 and 4 for 20 mA.
    const QStringList channel = {
        "Shunt r0 20mA 100 [-20 0 20] 0.05/0.01 mA lp0 w0 Cur",
        "Shunt r0 20mA 1000 [-20 0 20] 0.05/0.01 mA lp0 w0 Cur",
        "Shunt r0 20mA 20000 [-20 -4 0 4 20] 0.05/0.01 mA lp0 w0 Cur",
        "NF r0 20mA 1000 106/3 lp0 w0 Cur",
        "NF r0 20mA 10000 96/3 lp0 w0 Cur",
        "Shunt r1 2mA 100 [-2 0 2] 0.05/0.002 mA lp0 w0 Cur",
        "Shunt r1 2mA 1000 [-2 0 2] 0.05/0.002 mA lp0 w0 Cur",
        "Shunt r1 2mA 20000 [-2 -0.4 0 0.4 2] 0.05/0.002 mA lp0 w0 Cur",
        "NF r1 2mA 10000 92/3 lp0 w0 Cur",
    };
    EXPECT_EQ(PlanListing(la, 0, IsFilterOrRetransmit), channel);
    // The nine measuring tests fill indexes 0 to 8, so the filter test is at 9. A cast to a
    // reference throws std::bad_cast on another type, so a shifted plan fails here instead of
    // reading the wrong object.
    const auto& lp = dynamic_cast<const TLPFilterTest&>(*la.Tests()[9]);
    EXPECT_EQ(lp.Range(), QStringLiteral("20mA"));
    EXPECT_EQ(lp.SampleRate(), 20000);
    EXPECT_EQ(lp.Input, fiCurrent);
    EXPECT_DOUBLE_EQ(lp.InV, 2.8);
    EXPECT_FALSE(lp.UseMultimeter);
    EXPECT_EQ(lp.TestBoardMode(), instruments::tbmAICurrent);
    // Asserted, not just expected, because the next lines read point 2.
    ASSERT_EQ(lp.FilterPointCount(), 3);
    EXPECT_DOUBLE_EQ(lp.FilterPoint(2).Frequency, 9800);
    EXPECT_DOUBLE_EQ(lp.FilterPoint(2).ExpectedValue, -2.5);
    EXPECT_EQ(PlanLine(*la.Tests().back()), QStringLiteral("Retransmit 20000 5000"));

    TRackPlanned<TPelmirLATestModule> eight(FRack.get(), 8);
    eight.PrepareCheck();
    // Nine measuring tests and one filter test per channel, but a single retransmit test for the
    // whole module: 72 + 8 + 1 = 81.
    EXPECT_EQ(eight.Tests().size(), 8u * 9u + 8u + 1u);

    TRackPlanned<TPelmirLATestModule> adjustment(FRack.get(), 2);
    adjustment.PrepareAdjustment();
    EXPECT_EQ(adjustment.ProcedureVersion(), QStringLiteral("1.1"));
    // The 20000 S/s tests first (both ranges), then the 20 mA range at 1000 and 100 S/s.
    EXPECT_EQ(PlanListing(adjustment, 1), (QStringList{"Shunt r0 20mA 20000 [-18 18 0] 0/0 mA lp0 w0 Cur",
                                                       "Shunt r1 2mA 20000 [-1.8 1.8 0] 0/0 mA lp0 w0 Cur",
                                                       "Shunt r0 20mA 1000 [-18 18 0] 0/0 mA lp0 w0 Cur",
                                                       "Shunt r0 20mA 100 [-18 18 0] 0/0 mA lp0 w0 Cur"}));
    // With two channels and two ranges, the 20000 S/s tests take the first four places. If channel
    // 0 ran its whole list first, index 3 would hold its 20 mA test at 100 S/s.
    EXPECT_EQ(PlanLine(*adjustment.Tests()[3]), QStringLiteral("Shunt r1 2mA 20000 [-1.8 1.8 0] 0/0 mA lp0 w0 Cur"));

    TRackPlanned<TPelmirLATestModule> sweep(FRack.get(), 1);
    sweep.PrepareSRCheck();
    // Two ranges at three rates. Index 1 is already the 2 mA range at 100 S/s, so the range
    // changes before the rate does. Its 41 points from -2 to 2 mA are 0.1 mA apart.
    ASSERT_EQ(sweep.Tests().size(), 6u);
    EXPECT_EQ(PlanLine(*sweep.Tests()[1]), QStringLiteral("Shunt r1 2mA 100 [-2 .. 2 n41] 0.05/0.002 mA lp0 w0 Cur"));

    TRackPlanned<TPelmirLA16TestModule> la16(FRack.get(), 1);
    la16.PrepareCheck();
    EXPECT_EQ(la16.ProcedureVersion(), QStringLiteral("1.0"));
    EXPECT_EQ(PlanListing(la16, 0, IsFilterOrRetransmit),
              (QStringList{"Shunt r0 20mA 100 [-20 0 20] 0.05/0.01 mA lp0 w0 Cur", "Shunt r0 20mA 1000 [-20 0 20] 0.05/0.01 mA lp0 w0 Cur",
                           "Shunt r0 20mA 20000 [-20 -4 0 4 20] 0.05/0.01 mA lp0 w0 Cur", "NF r0 20mA 1000 100/3 lp0 w0 Cur",
                           "NF r0 20mA 10000 91/3 lp0 w0 Cur"}));
    // This module has only the 20 mA range and thus five measuring tests per channel, which puts
    // the filter test at index 5.
    const auto& lp16 = dynamic_cast<const TLPFilterTest&>(*la16.Tests()[5]);
    ASSERT_EQ(lp16.FilterPointCount(), 2);
    EXPECT_DOUBLE_EQ(lp16.FilterPoint(1).Frequency, 8660);
    TRackPlanned<TPelmirLA16TestModule> la16Sweep(FRack.get(), 4);
    // Four channels are set so that the empty plan can't be put down to a module without channels.
    la16Sweep.PrepareSRCheck();
    EXPECT_TRUE(la16Sweep.Tests().empty());
    EXPECT_TRUE(la16.IsLowCurrentModule());
}

TEST_F(PelmirVoltagePlans, LowCurrentGainWindowsFollowTheFrontVersion)
{
    // Front version 2 has a positive gain window; 1 and 0 have its mirror image. Mirroring swaps
    // the ends, so that Min stays the smaller number: 0.52 to 0.92 becomes -0.92 to -0.52.
    const struct {
        std::int32_t Front;
        float Min, Max;
    } cases[] = {{2, 0.52f, 0.92f}, {1, -0.92f, -0.52f}, {0, -0.92f, -0.52f}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Front);
        FRack->Front = c.Front;
        TRackPlanned<TPelmirLATestModule> la(FRack.get(), 1);
        la.PrepareAdjustment();
        const auto window = WindowOf<TInternalShuntCurrentTest>(la);
        EXPECT_NEAR(window.first, c.Min, 1e-6);
        EXPECT_NEAR(window.second, c.Max, 1e-6);
        TRackPlanned<TPelmirLA16TestModule> la16(FRack.get(), 1);
        la16.PrepareAdjustment();
        // Checked inside the loop to show that this module's window stays at 0.8 to 1.2 whichever
        // front version is set.
        EXPECT_NEAR(WindowOf<TInternalShuntCurrentTest>(la16).first, 0.8, 1e-6);
        EXPECT_NEAR(WindowOf<TInternalShuntCurrentTest>(la16).second, 1.2, 1e-6);
    }
}

// ---- LV8

TEST_F(PelmirVoltagePlans, EightChannelVoltageListsItsBandsAndWindowsByVariantAndFront)
{
    TRackPlanned<TPelmirLV8TestModule> lv8(FRack.get(), 1);
    lv8.PrepareAdjustment();
    EXPECT_EQ(PlanListing(lv8), (QStringList{"AI r0 100V 20000 [90 -90 0] 0.03/0.05 V lp0 w0 AI",
                                             "AI r1 10V 20000 [9 -9 0] 0.03/0.005 V lp0 w0 AI",
                                             "AI r0 100V 1000 [90 -90 0] 0.03/0.05 V lp0 w0 AI",
                                             "AI r0 100V 100 [90 -90 0] 0.03/0.05 V lp0 w0 AI"}));
    EXPECT_NEAR(WindowOf<TAITest>(lv8).first, -1.9, 1e-6);
    // The version changes after the plan was built, and the same module then reports the other
    // window. The limits are therefore read from the unit when they are asked for, not stored with
    // the plan.
    FRack->Front = 2;
    EXPECT_NEAR(WindowOf<TAITest>(lv8).first, 1.5, 1e-6);
    EXPECT_NEAR(WindowOf<TAITest>(lv8).second, 1.9, 1e-6);

    TRackPlanned<TPelmirLV8TestModule> ten(FRack.get(), 1);
    // The variant has to be chosen before the plan is built, since it decides the ranges. Range 1
    // becomes 1 V instead of 10 V, while its tolerance stays 0.03/0.005.
    ten.SetHas10VRange(true);
    ten.PrepareAdjustment();
    EXPECT_EQ(PlanLine(*ten.Tests()[1]), QStringLiteral("AI r1 1V 20000 [0.9 -0.9 0] 0.03/0.005 V lp0 w0 AI"));
    const auto window = WindowOf<TAITest>(ten);
    // The front version is still 2 here, which gives the plain variant 1.5 to 1.9, so the zero
    // comes from the variant. The plan line above and the cast below show that an input test is
    // present.
    EXPECT_EQ(window.first, 0.f) << "the 10 V variant sets no window";
    EXPECT_FALSE(dynamic_cast<const TAITest&>(*ten.Tests()[0]).MeasGroup().DoAdjustmentGainCheck);
    // The drift limit doesn't simply scale with the range: 160 for this variant against 1000 for
    // the plain one.
    EXPECT_DOUBLE_EQ(ten.GetMaxAIOffsetDrift(0), 10 * 15 + 10);
    EXPECT_DOUBLE_EQ(lv8.GetMaxAIOffsetDrift(0), 100 * 10);

    TRackPlanned<TPelmirLV8TestModule> check(FRack.get(), 8);
    check.PrepareCheck();
    EXPECT_EQ(check.ProcedureVersion(), QStringLiteral("1.1"));
    for (std::int32_t ch = 0; ch < 8; ++ch) {
        EXPECT_EQ(CountOf<TAITest>(check, ch), 6u) << ch;
        EXPECT_EQ(CountOf<TNoiseFloorTest>(check, ch), 3u) << ch;
        EXPECT_EQ(CountOf<TLPFilterTest>(check, ch), 1u) << ch;
    }
    EXPECT_EQ(check.Tests().size(), 8u * 9u + 8u + 1u);
    // Skips the three 100 V input tests and takes the next three entries. They show that a range's
    // noise floors directly follow its inputs, before the next range begins. The check goes to 9.8
    // V on the 10 V range, where the adjustment stops at 9 V.
    EXPECT_EQ(PlanListing(check, 0, IsFilterOrRetransmit).mid(3, 3),
              (QStringList{"NF r0 100V 1000 115/3 lp0 w0 AI", "NF r0 100V 10000 105/3 lp0 w0 AI", "AI r1 10V 100 [9.8 -9.8 0] 0.03/0.005 V lp0 w0 AI"}));
    // The eight channels' nine tests fill indexes 0 to 71, so 72 is the first filter test.
    const auto& lp = dynamic_cast<const TLPFilterTest&>(*check.Tests()[72]);
    EXPECT_EQ(lp.Range(), QStringLiteral("100V"));
    EXPECT_DOUBLE_EQ(lp.InV, 7.0);
    EXPECT_EQ(lp.FilterPointCount(), 3);
    EXPECT_EQ(PlanLine(*check.Tests().back()), QStringLiteral("Retransmit 20000 5000"));

    TRackPlanned<TPelmirLV8TestModule> sweep(FRack.get(), 1);
    sweep.PrepareSRCheck();
    ASSERT_EQ(sweep.Tests().size(), 3u * 2u * 3u);
    EXPECT_EQ(PlanLine(*sweep.Tests()[2]), QStringLiteral("AI r0 100V 100 [-100 .. 100 n41] 0.03/0.05 V lp0 w0 AI"));
    TRackPlanned<TPelmirLV8TestModule> iso(FRack.get(), 1);
    iso.PrepareISO17025Check();
    EXPECT_EQ(CountOf<TISO17025AIDCTest>(iso), 6u);
}

// ---- LV16

TEST_F(PelmirVoltagePlans, SixteenChannelVariantsDecideRangesNoiseFloorsAndCommonModeChecks)
{
    TRackPlanned<TPelmirLV16TestModule> standard(FRack.get(), 1);
    standard.PrepareCheck();
    EXPECT_EQ(standard.ProcedureVersion(), QStringLiteral("1.7"));
    EXPECT_EQ(CountOf<TAITest>(standard), 6u);
    EXPECT_EQ(CountOf<TNoiseFloorTest>(standard), 3u);
    // Both ranges are checked at 400 and 1000 Hz. The 50 Hz check appears only in the 10 V-only
    // variant below.
    EXPECT_EQ(PlanListing(standard, 0, [](const TSingleTest& ATest) { return dynamic_cast<const TCMRCheckTest*>(&ATest) != nullptr; }),
              (QStringList{"CMR r0 200V 20000 7V 400Hz 88/3 lp0 w0 CMR", "CMR r0 200V 20000 7V 1000Hz 87/3 lp0 w0 CMR",
                           "CMR r1 10V 20000 7V 400Hz 82/3 lp0 w0 CMR", "CMR r1 10V 20000 7V 1000Hz 80/3 lp0 w0 CMR"}));

    TRackPlanned<TPelmirLV16TestModule> tenOnly(FRack.get(), 1);
    // With one range left, 10 V moves from range index 1 to 0, and the input tests halve from six
    // to three.
    tenOnly.SetHas10VRangeOnly(true);
    tenOnly.PrepareCheck();
    EXPECT_EQ(tenOnly.GetRangeCount(), 1);
    EXPECT_EQ(CountOf<TAITest>(tenOnly), 3u);
    EXPECT_EQ(PlanListing(tenOnly, 0, [](const TSingleTest& ATest) { return dynamic_cast<const TNoiseFloorTest*>(&ATest) != nullptr; }),
              (QStringList{"NF r0 10V 100 116/3 lp0 w0 AI", "NF r0 10V 1000 106/3 lp0 w0 AI", "NF r0 10V 10000 97/3 lp0 w0 AI",
                           "NF r0 10V 20000 94/3 lp0 w0 AI"}));
    EXPECT_EQ(CountOf<TCMRCheckTest>(tenOnly), 3u);
    // Three input tests and four noise floors come first, so index 7 is the first common mode
    // check.
    EXPECT_EQ(PlanLine(*tenOnly.Tests()[7]), QStringLiteral("CMR r0 10V 20000 7V 50Hz 92/3 lp0 w0 CMR"));

    // The ranges ten times smaller and their tolerances.
    TRackPlanned<TPelmirLV16TestModule> divided(FRack.get(), 1);
    divided.SetHas20VRange(true);
    divided.PrepareAdjustment();
    EXPECT_EQ(PlanListing(divided), (QStringList{"AI r0 20V 5000 [18 -18 0] 0.03/0.004 V lp0 w0 AI",
                                                 "AI r1 1V 5000 [0.9 -0.9 0] 0.03/0.0002 V lp0 w0 AI"}));
    EXPECT_DOUBLE_EQ(divided.GetMaxAIOffsetDrift(0), 100);

    // The adjustment fraction 0.8 and the lower gain only on a unit of layout 1 (or the 10 V-only
    // variant); without a unit the fraction is 0.9.
    FRack->Layout = 1;
    TRackPlanned<TPelmirLV16TestModule> layout(FRack.get(), 1);
    layout.PrepareAdjustment();
    // 0.8 of 200 V gives 160 V; the divided variant above, planned before the layout was set, used
    // 0.9 of 20 V, which is 18 V.
    EXPECT_EQ(PlanLine(*layout.Tests()[0]), QStringLiteral("AI r0 200V 5000 [160 -160 0] 0.03/0.04 V lp0 w0 AI"));
    EXPECT_NEAR(WindowOf<TAITest>(layout).first, 0.80, 1e-6);
    // The null unit requires planning to work with no layout to read. It also shows that the 10
    // V-only variant alone doesn't bring the fraction 0.8 when there is no unit: 0.9 of 10 V is 9
    // V.
    TRackPlanned<TPelmirLV16TestModule> noUnit(nullptr, 1);
    noUnit.SetHas10VRangeOnly(true);
    noUnit.PrepareAdjustment();
    EXPECT_EQ(PlanLine(*noUnit.Tests()[0]), QStringLiteral("AI r0 10V 5000 [9 -9 0] 0.03/0.002 V lp0 w0 AI"));
    // The layout is put back before the window is read, because the limits follow the unit's
    // current state. The module used here was planned at the top of the test.
    FRack->Layout = 0;
    EXPECT_NEAR(WindowOf<TAITest>(standard).second, 1.02, 1e-6);
}

// ---- LVe8

TEST_F(PelmirVoltagePlans, VoltageModuleWithoutItsExcitationOptionPlansOnlyTheInputs)
{
    TRackPlanned<TPelmirLVe8TestModule> adjustment(FRack.get(), 2);
    EXPECT_FALSE(adjustment.HasExcitationOption()) << "no slave";
    adjustment.PrepareAdjustment();
    EXPECT_EQ(PlanListing(adjustment, 1), (QStringList{"AI r0 100V 5000 [90 -90 0] 0.03/0.02 V lp0 w0 AI",
                                                       "AI r1 5V 5000 [4.5 -4.5 0] 0.03/0.001 V lp0 w0 AI"}));
    TRackPlanned<TPelmirLVe8TestModule> check(FRack.get(), 1);
    check.PrepareCheck();
    EXPECT_EQ(check.ProcedureVersion(), QStringLiteral("1.3"));
    const QStringList tail = {"NF r0 100V 1000 121/3 lp0 w0 AI", "NF r1 5V 1000 109/3 lp0 w0 AI", "NF r0 100V 10000 114/3 lp0 w0 AI",
                              "NF r1 5V 10000 99/3 lp0 w0 AI",   "CMR r1 5V 20000 10V 400Hz 88/3 lp0 w0 CMR",
                              "CMR r1 5V 20000 10V 1000Hz 88/3 lp0 w0 CMR", "CMR r0 100V 20000 10V 400Hz 85/3 lp0 w0 CMR",
                              "CMR r0 100V 20000 10V 1000Hz 85/3 lp0 w0 CMR", "TEDS 100 TEDS"};
    // Drops the first six entries and compares the remaining nine, which makes 15 per channel.
    // Noise floors go by rate and then range, while the common mode checks start with range 1.
    EXPECT_EQ(PlanListing(check, 0, IsFilterOrRetransmit).mid(6), tail);
    // The filter tests follow the 15 channel tests. Their -3 point moves with the sample rate:
    // 8660 Hz at 20000 S/s and half of that, 4330 Hz, at 10000 S/s.
    EXPECT_EQ(PlanLine(*check.Tests()[15]), QStringLiteral("LP r0 100V 20000 InV7 [1000:0:0.5 8660:-3:0.5] lp0 w0 AI"));
    EXPECT_EQ(PlanLine(*check.Tests()[16]), QStringLiteral("LP r0 100V 10000 InV7 [4330:-3:0.5] lp0 w0 AI"));
    EXPECT_EQ(check.Tests().size(), 15u + 2u + 1u);
    TRackPlanned<TPelmirLVe8TestModule> sweep(FRack.get(), 1);
    sweep.PrepareSRCheck();
    EXPECT_EQ(PlanLine(*sweep.Tests()[1]), QStringLiteral("AI r1 5V 100 [-5 .. 5 n21] 0.03/0.001 V lp0 w0 AI"));
}

// ---- HV4

TEST_F(PelmirVoltagePlans, HighVoltageCheckHoldsTwelveInputsSixNoiseFloorsThreeCommonModeChecksPerChannel)
{
    TRackPlanned<TPelmirHV4TestModule> check(FRack.get(), 4);
    check.PrepareCheck();
    EXPECT_EQ(check.ProcedureVersion(), QStringLiteral("1.1"));
    for (std::int32_t ch = 0; ch < 4; ++ch) {
        // Four ranges at three rates give the twelve inputs. With six noise floors and three
        // common mode checks, a channel has 21 tests ahead of the filter tests.
        EXPECT_EQ(CountOf<TAIHVTest>(check, ch), 12u) << ch;
        EXPECT_EQ(CountOf<TNoiseFloorTest>(check, ch), 6u) << ch;
        EXPECT_EQ(CountOf<TCMRCheckTest>(check, ch), 3u) << ch;
        EXPECT_EQ(CountOf<TLPFilterTest>(check, ch), 3u) << ch;
    }
    // 84 channel tests, three filter tests for each of four channels and one retransmit test make
    // 97. Asserted because the filter loop below reads fixed indexes.
    ASSERT_EQ(check.Tests().size(), 4u * 21u + 12u + 1u);
    EXPECT_EQ(PlanListing(check, 0, IsFilterOrRetransmit).mid(0, 6),
              (QStringList{"AIHV r0 2000V 100 [1000 -1000 0] 0.03/0.4 V lp0 w0 AIHV", "AIHV r0 2000V 1000 [1000 -1000 0] 0.03/0.4 V lp0 w0 AIHV",
                           "AIHV r0 2000V 40000 [1000 -1000 0] 0.03/0.4 V lp0 w0 AIHV", "NF r0 2000V 100 125/3 lp0 w0 AI",
                           "NF r0 2000V 1000 122/3 lp0 w0 AI", "NF r0 2000V 10000 113/3 lp0 w0 AI"}));
    // Twelve inputs and six noise floors precede these, so the list from index 18 on is just the
    // common mode checks, all on the 200 V range.
    EXPECT_EQ(PlanListing(check, 0, IsFilterOrRetransmit).mid(18),
              (QStringList{"CMR r3 200V 40000 200V 50Hz 80/3 lp0 w0 CMR", "CMR r3 200V 40000 200V 400Hz 64/3 lp0 w0 CMR",
                           "CMR r3 200V 40000 200V 1000Hz 56/3 lp0 w0 CMR"}));
    // The filter tests of channel 0: range 0 at 40000 and 10000 S/s, range 3 at 40000 S/s.
    const struct {
        std::int32_t Range;
        std::int32_t Rate;
        std::vector<double> Frequencies;
    } filters[] = {{0, 40000, {1000, 17320}}, {0, 10000, {4330}}, {3, 40000, {17320}}};
    for (std::size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        // Index 84 is 4 times 21, the first place after all channel tests; channel 0's three
        // filter tests sit next to each other there.
        const auto& lp = dynamic_cast<const TLPFilterTest&>(*check.Tests()[84 + i]);
        EXPECT_EQ(lp.ModuleChIndex(), 0);
        EXPECT_EQ(lp.RangeIndex(), filters[i].Range);
        EXPECT_EQ(lp.Range(), filters[i].Range == 0 ? QStringLiteral("2000V") : QStringLiteral("200V"));
        EXPECT_EQ(lp.SampleRate(), filters[i].Rate);
        // Collecting the frequencies first lets one comparison cover both their number and their
        // values.
        std::vector<double> frequencies;
        for (std::int32_t k = 0; k < lp.FilterPointCount(); ++k)
            frequencies.push_back(lp.FilterPoint(k).Frequency);
        EXPECT_EQ(frequencies, filters[i].Frequencies);
        EXPECT_DOUBLE_EQ(lp.FilterPoint(lp.FilterPointCount() - 1).ExpectedValue, -3);
    }
    EXPECT_EQ(PlanLine(*check.Tests().back()), QStringLiteral("Retransmit 40000 5000"));
    // A noise floor of the 1000 V range at 100 S/s would not pass; the plan never builds one.
    double typical = 0;
    double shortfall = 0;
    check.GetNoiseFloorSpecification(1, 100, typical, shortfall);
    EXPECT_EQ(typical, 999);

    TRackPlanned<TPelmirHV4TestModule> adjustment(FRack.get(), 1);
    adjustment.PrepareAdjustment();
    // The 2000 V range is driven only to half its span, 1000 V, whereas the others go to 0.9 of
    // theirs: 900, 360 and 180 V.
    EXPECT_EQ(PlanListing(adjustment), (QStringList{"AIHV r0 2000V 5000 [1000 -1000 0] 0.03/0.4 V lp0 w0 AIHV",
                                                    "AIHV r1 1000V 5000 [900 -900 0] 0.03/0.2 V lp0 w0 AIHV",
                                                    "AIHV r2 400V 5000 [360 -360 0] 0.03/0.08 V lp0 w0 AIHV",
                                                    "AIHV r3 200V 5000 [180 -180 0] 0.03/0.04 V lp0 w0 AIHV"}));
    EXPECT_NEAR(WindowOf<TAIHVTest>(adjustment).first, 0.98, 1e-6);

    TRackPlanned<TPelmirHV4TestModule> sweep(FRack.get(), 1);
    sweep.PrepareSRCheck();
    ASSERT_EQ(sweep.Tests().size(), 12u);
    const auto& full = dynamic_cast<const TAIHVTest&>(*sweep.Tests()[0]);
    // A listing line shortens a sweep to its ends and point count, so the references are checked
    // one by one here: index 0 is -1000 V, 10 is 0 V and 20 is 1000 V.
    ASSERT_EQ(full.MeasGroup().NumOfMeasurements(), 21);
    for (std::int32_t i = 0; i < 21; ++i)
        EXPECT_NEAR(full.MeasGroup().SingleMeasurements[static_cast<std::size_t>(i)].Reference, -1000 + 100 * i, 1e-9) << i;
    // Index 3 is range 3 at the first rate, so the sweep goes through all four ranges before
    // changing the rate.
    EXPECT_EQ(PlanLine(*sweep.Tests()[3]), QStringLiteral("AIHV r3 200V 100 [-200 .. 200 n21] 0.03/0.04 V lp0 w0 AIHV"));
}

} // namespace velmora::families::ethercat::ethercattests
