// The rack family's class table and the universal and LV-BAN plans, counted against listings
// written by hand from the modules' test procedures (not from the builders): tests per channel and
// kind, the closing tests, the points, tolerances and names that a plan hands to the engine.
#include "families/ethercat/PelmirLvBanModule.h"
#include "families/ethercat/PelmirTestModule.h"
#include "families/ethercat/PelmirUniversalModules.h"

#include "procedure/AnalogGroupTestsUnit.h"
#include "procedure/AnalogMeasurementGroupTestUnit.h"
#include "procedure/BoardStatusTestsUnit.h"
#include "procedure/BridgeTestsUnit.h"
#include "procedure/CMRTestsUnit.h"
#include "procedure/FilterTestsUnit.h"
#include "procedure/MarokinFakes.h"
#include "procedure/TestKindsUnit.h"
#include "procedure/ToleranceBandTestsUnit.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

namespace velmora::families::ethercat::ethercattests {

namespace {

using procedure::TSingleTest;

// A module of class TModule with AChannels channels, as its set would report them.
template <class TModule>
class TPelmirPlanned : public TModule {
public:
    // The channel count is set after TModule's constructor has run, so it takes effect for the
    // Prepare calls that follow and not for anything done during construction. The member belongs
    // to a base that depends on the template parameter, hence the this->.
    TPelmirPlanned(devices::TUnitUnderTest* AUUT, std::int32_t AChannels) : TModule(AUUT) { this->FNumOfChannels = AChannels; }
};

// The tests hand the modules a plain pointer to this unit, so they declare it before the modules;
// locals are destroyed in reverse order and the unit goes last.
std::unique_ptr<procedure::proceduretests::TMarokinFakeUnit> RackUnit()
{
    return devices::TUnitUnderTest::Create<procedure::proceduretests::TMarokinFakeUnit>(devices::ddtPelmir, 1);
}

// Also true for classes derived from TKind. Its signature fits the predicate of TestsOf, so
// IsKind<T> can be passed there by name.
template <class TKind>
bool IsKind(const TSingleTest& ATest)
{
    return dynamic_cast<const TKind*>(&ATest) != nullptr;
}

// Excitation voltage tests without load.
bool IsPlainExcitationVoltage(const TSingleTest& ATest)
{
    // The second cast keeps the load tests out of this group, so that the two can be counted on
    // separate rows.
    return IsKind<procedure::TExcitationVoltageTest>(ATest) && !IsKind<procedure::TExcitationVoltageLoadTest>(ATest);
}

// The tests of AModule that AIs accepts on channel ACh (every channel for -1).
std::vector<TSingleTest*> TestsOf(const procedure::TDeviceModule& AModule, const std::function<bool(const TSingleTest&)>& AIs,
                                  std::int32_t ACh = -1)
{
    // The pointers are borrowed from the module and stay valid as long as it keeps those tests.
    // They stand in plan order, which the checks that pick a test by index, such as bridges[3],
    // rely on.
    std::vector<TSingleTest*> found;
    for (const auto& test : AModule.Tests())
        if (AIs(*test) && (ACh < 0 || test->ModuleChIndex() == ACh))
            found.push_back(test.get());
    return found;
}

// One row of an expected plan: Is selects the tests, PerChannel is how many of them a single
// channel must have, and Kind just names the row in a failure message.
struct TKindCount {
    const char* Kind;
    std::function<bool(const TSingleTest&)> Is;
    std::size_t PerChannel;
};

// Checks each row on the channels from 0 to AChannels - 1. EXPECT_EQ goes on after a mismatch, so
// one run shows all the rows and channels that are off. Tests that no row selects go unnoticed
// here, which is why a caller also compares the total.
void ExpectPerChannel(const procedure::TDeviceModule& AModule, std::int32_t AChannels, const std::vector<TKindCount>& ACounts)
{
    for (const TKindCount& count : ACounts)
        for (std::int32_t ch = 0; ch < AChannels; ++ch)
            EXPECT_EQ(TestsOf(AModule, count.Is, ch).size(), count.PerChannel) << count.Kind << " on channel " << ch;
}

} // namespace

// ---- the class table

TEST(PelmirFactoryTest, DeviceIdAndFrontVersionChooseTheClassAndItsNames)
{
    // Each row is a device id and front version with the class and names they must lead to. For id
    // 231, front 2 gives the high-voltage class while 1 and 0 share the ordinary one. A null
    // ClassName means the function must return no module for that pair.
    struct Case {
        std::int32_t Id;
        std::int32_t Front;
        const char* ClassName; // nullptr: no class here
        const char* Short;
        const char* Long;
    } cases[] = {
        {231, 2, "TPelmirUNI4HVTestModule", "UNI", "4xUNI-HV"},
        {231, 1, "TPelmirUNI4TestModule", "UNI", "4xUNI"},
        {231, 0, "TPelmirUNI4TestModule", "UNI", "4xUNI"},
        {226, 2, "TPelmir4xLVBANTestModule", "LV", "4xLV-BAN"},
        {227, 1, "TPelmirUNI6TestModule", "UNI", "6xUNI"},
        {229, 1, "TPelmirUNI8TestModule", "UNI", "8xUNI"},
        {233, 1, nullptr, "", ""}, // LA16: the factory builds it from its own row
        {244, 1, nullptr, "", ""}, // the bridge generation is the factory's choice: only the slave knows it
        {250, 0, "TPelmirGateTestModule", "G", "Gate"},
        {101, 1, nullptr, "", ""}, // the first family
    };
    auto unit = RackUnit();
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.Id << " front " << c.Front);
        std::unique_ptr<TTavrenTestModule> module = MakePelmirTestModule(unit.get(), c.Id, c.Front);
        if (c.ClassName == nullptr) {
            EXPECT_EQ(module, nullptr);
            continue;
        }
        // An assertion that stops the test, because the lines below dereference the module.
        ASSERT_NE(module, nullptr);
        EXPECT_EQ(module->ClassName(), QString::fromLatin1(c.ClassName));
        EXPECT_EQ(module->ShortIdx(), QString::fromLatin1(c.Short));
        EXPECT_EQ(module->LongIdx(), QString::fromLatin1(c.Long));
    }
    // The four-channel classes share the rack base; the wide ones and the LV-BAN derive from the
    // family base directly.
    EXPECT_NE(dynamic_cast<TPelmirTestModule*>(MakePelmirTestModule(unit.get(), 231, 2).get()), nullptr);
    // The module is a temporary that lives to the end of the full expression, so the cast pointer
    // is compared before the module is destroyed and must not be stored.
    EXPECT_EQ(dynamic_cast<TPelmirTestModule*>(MakePelmirTestModule(unit.get(), 229, 1).get()), nullptr);
    EXPECT_EQ(dynamic_cast<TPelmirTestModule*>(MakePelmirTestModule(unit.get(), 226, 1).get()), nullptr);
}

// ---- four-channel universal module

TEST(PelmirUniversalPlanTest, FourChannelCheckHoldsSixtyNineTestsPerChannelThenFilterAndRetransmit)
{
    // The plan is checked from three sides: the count per kind and channel, the total with the
    // order of the closing tests, and the details of chosen tests.
    auto unit = RackUnit();
    TPelmirPlanned<TPelmirUNI4TestModule> module(unit.get(), 4);
    // The list that the checks read is built by this call, so it has to come before them.
    module.PrepareCheck();
    EXPECT_EQ(module.ProcedureVersion(), QStringLiteral("1.6"));
    // The rows add up to 67 per channel, fewer than the 69 in the name of the test, so the total
    // further down also guards tests of kinds without a row.
    ExpectPerChannel(module, 4,
                     {{"AI", IsKind<procedure::TAITest>, 12},
                      {"excitation voltage", IsPlainExcitationVoltage, 11},
                      {"excitation voltage under load", IsKind<procedure::TExcitationVoltageLoadTest>, 2},
                      {"excitation current", IsKind<procedure::TExcitationCurrentTest>, 5},
                      {"noise floor", IsKind<procedure::TNoiseFloorTest>, 13},
                      {"bridge", IsKind<procedure::TBridgeTest>, 4},
                      {"CMR check", IsKind<procedure::TCMRCheckTest>, 9},
                      {"HP filter", IsKind<procedure::THPFilterTest>, 2},
                      {"LP filter", IsKind<procedure::TLPFilterTest>, 1},
                      {"IEPE current", IsKind<procedure::TIEPECurrentTest>, 3},
                      {"monitoring", IsKind<procedure::TExcitationMonitoringTest>, 2},
                      {"TEDS", IsKind<procedure::TTEDSTest>, 2},
                      {"internal shunt", IsKind<procedure::TInternalShuntCurrentTest>, 1}});
    // 69 per channel, then the four LP filter tests and one retransmit test.
    ASSERT_EQ(module.Tests().size(), 4u * 69u + 4u + 1u);
    // Four blocks of 69 fill the indexes 0 to 275, so the LP filter tests must stand at 276 to 279
    // and the retransmit test at 280, the last of 281.
    for (std::size_t i = 4 * 69; i < 4 * 69 + 4; ++i)
        EXPECT_TRUE(IsKind<procedure::TLPFilterTest>(*module.Tests()[i])) << i;
    const auto* retransmit = dynamic_cast<const procedure::TECATRetransmitTest*>(module.Tests().back().get());
    ASSERT_NE(retransmit, nullptr);
    EXPECT_EQ(retransmit->Samplerate, 20000);
    EXPECT_EQ(retransmit->MeasurementTime(), 5000);
    // Together with the check on back(), a count of one means that the retransmit test occurs at
    // the end and nowhere else.
    EXPECT_EQ(TestsOf(module, IsKind<procedure::TECATRetransmitTest>).size(), 1u);

    // The noise floor at 1000 S/s only on range 0.
    for (TSingleTest* single : TestsOf(module, IsKind<procedure::TNoiseFloorTest>, 0)) {
        // A cast to a reference throws when the type does not fit; TestsOf has already selected by
        // this type, so it succeeds.
        const auto& test = dynamic_cast<const procedure::TNoiseFloorTest&>(*single);
        if (test.SampleRate() == 1000) {
            EXPECT_EQ(test.RangeIndex(), 0);
        }
    }
    // Excitation currents: 10 mA and above with the wider errors.
    for (TSingleTest* single : TestsOf(module, IsKind<procedure::TExcitationCurrentTest>, 0)) {
        const auto& test = dynamic_cast<const procedure::TExcitationCurrentTest&>(*single);
        SCOPED_TRACE(test.Reference);
        EXPECT_TRUE(test.UseAutoRange);
        // The limit itself belongs to the upper band: a reference of 10 is not below 10, so it
        // must have 0.5 and 0.000005, while 1 must have 0.1 and 0.000002.
        EXPECT_DOUBLE_EQ(test.RelErr, test.Reference < 10 ? 0.1 : 0.5);
        EXPECT_DOUBLE_EQ(test.AbsErr, test.Reference < 10 ? 0.000002 : 0.000005);
    }
    // The quarter bridges' balanced windows are shifted by single-precision constants.
    const std::vector<TSingleTest*> bridges = TestsOf(module, IsKind<procedure::TBridgeTest>, 1);
    // The Q350 bridge is the fourth bridge test of the channel. BridgeMode is compared first, so a
    // changed order shows up there before the numbers below mislead.
    const auto& q350 = dynamic_cast<const procedure::TBridgeTest&>(*bridges[3]);
    EXPECT_EQ(q350.BridgeMode, instruments::bmQ350);
    // The shift is 1.7 held in single precision and widened to double, which gives a limit of
    // about 2.70000005. Writing 1.7 here would be off by roughly 5e-8, far more than
    // EXPECT_DOUBLE_EQ allows.
    EXPECT_DOUBLE_EQ(q350.BalancedTest().MaxVal, 1.0 + 1.7000000476837158);
    EXPECT_FALSE(q350.MeasureVoltage);
    EXPECT_EQ(q350.BridgeTypeIdx, 5);
    EXPECT_FALSE(dynamic_cast<const procedure::TBridgeTest&>(*bridges[0]).MeasureShorts);
}

TEST(PelmirUniversalPlanTest, FourChannelAdjustmentHoldsEighteenTestsPerChannelWithTheCoarseTrimScan)
{
    auto unit = RackUnit();
    TPelmirPlanned<TPelmirUNI4TestModule> module(unit.get(), 4);
    module.PrepareAdjustment();
    EXPECT_EQ(module.ProcedureVersion(), QStringLiteral("1.2"));
    // 4 channels with 18 tests make 72; this plan has no closing tests after the channels.
    ASSERT_EQ(module.Tests().size(), 4u * 18u);
    // Selected over all channels, so the loop below also proves that the four trim tests stand in
    // channel order.
    const std::vector<TSingleTest*> trims = TestsOf(module, IsKind<procedure::TCMRPolynomialSetTest>);
    ASSERT_EQ(trims.size(), 4u);
    for (std::int32_t ch = 0; ch < 4; ++ch) {
        const auto& trim = dynamic_cast<const procedure::TCMRPolynomialSetTest&>(*trims[static_cast<std::size_t>(ch)]);
        EXPECT_EQ(trim.ModuleChIndex(), ch);
        EXPECT_EQ(trim.Index(), ch);
        EXPECT_EQ(trim.MeasureTime(), 300);
        EXPECT_EQ(trim.TestWaitTime(), 200);
        std::vector<std::int32_t> settings;
        for (std::int32_t i = 0; i < trim.Measurements().Count(); ++i)
            settings.push_back(trim.Measurements().Item(i).Reference);
        // Nine settings from 0 to 255: the first step is 31 and the others are 32, so 31 + 7 * 32
        // ends exactly on 255. Comparing the vectors checks the count and the order as well.
        EXPECT_EQ(settings, (std::vector<std::int32_t>{0, 31, 63, 95, 127, 159, 191, 223, 255}));
    }
    std::vector<double> currents;
    for (TSingleTest* single : TestsOf(module, IsKind<procedure::TExcitationCurrentTest>, 2))
        currents.push_back(dynamic_cast<const procedure::TExcitationCurrentTest&>(*single).Reference);
    // Exact equality of doubles works because these values are expected to be plain constants with
    // no arithmetic behind them. The order of the currents is part of the check.
    EXPECT_EQ(currents, (std::vector<double>{0.1, 0.8, 2, 18, 28, 92}));
    const std::vector<TSingleTest*> monitoring = TestsOf(module, IsKind<procedure::TExcitationMonitoringTest>, 3);
    ASSERT_EQ(monitoring.size(), 2u);
    const auto& first = dynamic_cast<const procedure::TExcitationMonitoringTest&>(*monitoring[0]);
    EXPECT_EQ(first.Name, QStringLiteral("Excitation sense monitoring (700 \u03A9)"));
    // The window is the 700 of the name plus and minus half: 700 * 0.5 = 350 and 700 * 1.5 = 1050.
    EXPECT_DOUBLE_EQ(first.MinVal, 350);
    EXPECT_DOUBLE_EQ(first.MaxVal, 1050);
    const std::vector<TSingleTest*> shunts = TestsOf(module, IsKind<procedure::TInternalShuntCurrentTest>, 0);
    ASSERT_EQ(shunts.size(), 1u);
    const auto& shunt = dynamic_cast<const procedure::TInternalShuntCurrentTest&>(*shunts[0]);
    EXPECT_EQ(shunt.Range(), QStringLiteral("20mA"));
    // Stops the test on a wrong count, since the next line reads the second measurement.
    ASSERT_EQ(shunt.MeasGroup().NumOfMeasurements(), 2);
    EXPECT_DOUBLE_EQ(shunt.MeasGroup().SingleMeasurements[1].Reference, 18);
}

TEST(PelmirUniversalPlanTest, GainOverSampleRatePlanNamesRangeThreeZeroVoltsAndSweepsTheCurrentIn109Points)
{
    auto unit = RackUnit();
    // With a single channel the counts below are those of one channel and need no division.
    TPelmirPlanned<TPelmirUNI4TestModule> module(unit.get(), 1);
    module.PrepareSRCheck();
    EXPECT_EQ(module.ProcedureVersion(), QStringLiteral("1.1"));
    const std::vector<TSingleTest*> linearity = TestsOf(module, IsKind<procedure::TAITest>);
    ASSERT_EQ(linearity.size(), 12u);
    const auto& range3 = dynamic_cast<const procedure::TAITest&>(*linearity[3]);
    EXPECT_EQ(range3.RangeIndex(), 3);
    // The plan gives range 3 the name "0V", and the engine receives exactly this string, so the
    // check holds the name as it is.
    EXPECT_EQ(range3.Range(), QStringLiteral("0V"));
    ASSERT_EQ(range3.MeasGroup().NumOfMeasurements(), 21);
    // The distance between two points is a difference of binary fractions and need not be exactly
    // 0.01, hence the small margin.
    EXPECT_NEAR(range3.MeasGroup().SingleMeasurements[1].Reference - range3.MeasGroup().SingleMeasurements[0].Reference,
                0.01, 1e-12);
    // In the current sweep every point is a test of its own, so the tests are counted; the shunt
    // sweep below packs 41 points into one test, so there the measurements are counted.
    EXPECT_EQ(TestsOf(module, IsKind<procedure::TExcitationCurrentTest>).size(), 109u);
    EXPECT_EQ(TestsOf(module, IsPlainExcitationVoltage).size(), 47u + 45u);
    const std::vector<TSingleTest*> shunts = TestsOf(module, IsKind<procedure::TInternalShuntCurrentTest>);
    ASSERT_EQ(shunts.size(), 3u);
    EXPECT_EQ(dynamic_cast<const procedure::TInternalShuntCurrentTest&>(*shunts[0]).MeasGroup().NumOfMeasurements(), 41);
    EXPECT_EQ(TestsOf(module, IsKind<procedure::TCMRPolynomialSetTest>).size(), 5u);
    EXPECT_EQ(TestsOf(module, IsKind<procedure::TExcitationMonitoringTest>).size(), 15u);
}

// ---- the variants

TEST(PelmirUniversalPlanTest, WideModulesPutTheLowestAndHighestCurrentsInTheLastBandAndTestTenShuntPoints)
{
    auto unit = RackUnit();
    for (const std::int32_t channels : {6, 8}) {
        SCOPED_TRACE(channels);
        // The two planned classes are different template instances, so the shared base pointer
        // lets one body check both.
        std::unique_ptr<TTavrenTestModule> module;
        if (channels == 6)
            module = std::make_unique<TPelmirPlanned<TPelmirUNI6TestModule>>(unit.get(), 6);
        else
            module = std::make_unique<TPelmirPlanned<TPelmirUNI8TestModule>>(unit.get(), 8);
        module->PrepareCheck();
        EXPECT_EQ(module->ProcedureVersion(), channels == 6 ? QStringLiteral("1.1") : QStringLiteral("1.4"));
        // The 0.1 row has the same errors as 50 and 100, not those of its neighbour 1: the lowest
        // current falls into the last band. The rows stand in plan order because they are matched
        // by index.
        struct Band {
            double Current;
            double Relative;
            double Absolute;
        } bands[] = {{0.1, 0.01, 0.04}, {1, 0.2, 0.0005}, {10, 0.15, 0.002}, {50, 0.01, 0.04}, {100, 0.01, 0.04}};
        // Looks at the last channel, 5 or 7, which is there only if the plan was built for the
        // full width of the module.
        const std::vector<TSingleTest*> currents = TestsOf(*module, IsKind<procedure::TExcitationCurrentTest>, channels - 1);
        // Also keeps bands[i] below within the table.
        ASSERT_EQ(currents.size(), std::size(bands));
        for (std::size_t i = 0; i < currents.size(); ++i) {
            const auto& test = dynamic_cast<const procedure::TExcitationCurrentTest&>(*currents[i]);
            EXPECT_DOUBLE_EQ(test.Reference, bands[i].Current);
            EXPECT_DOUBLE_EQ(test.RelErr, bands[i].Relative) << bands[i].Current;
            EXPECT_DOUBLE_EQ(test.AbsErr, bands[i].Absolute) << bands[i].Current;
        }
        for (std::int32_t ch = 0; ch < channels; ++ch) {
            std::int32_t points = 0;
            // Adds up the points of all the channel's shunt tests, so it does not matter how the
            // ten are divided among tests.
            for (TSingleTest* single : TestsOf(*module, IsKind<procedure::TInternalShuntCurrentTest>, ch))
                points += dynamic_cast<const procedure::TInternalShuntCurrentTest&>(*single).MeasGroup().NumOfMeasurements();
            EXPECT_EQ(points, 10) << ch;
        }
        const auto* lp = dynamic_cast<const procedure::TLPFilterTest*>(TestsOf(*module, IsKind<procedure::TLPFilterTest>)[0]);
        ASSERT_NE(lp, nullptr);
        // The two widths differ by 1 at this point, 15624 for six channels and 15625 for eight, so
        // the values must not be merged into one.
        EXPECT_DOUBLE_EQ(lp->FilterPoint(1).Frequency, channels == 6 ? 15624 : 15625);
        EXPECT_DOUBLE_EQ(lp->FilterPoint(2).Frequency, 17320);
        // No shift of the quarter bridges' balanced windows.
        const auto& q120 = dynamic_cast<const procedure::TBridgeTest&>(*TestsOf(*module, IsKind<procedure::TBridgeTest>, 0)[2]);
        // The upper limit stays at 1.0 exactly, where the four-channel module's Q350 bridge has
        // its limit raised to about 2.7.
        EXPECT_DOUBLE_EQ(q120.BalancedTest().MaxVal, 1.0);
    }
    TPelmirPlanned<TPelmirUNI8TestModule> sweep(unit.get(), 1);
    sweep.PrepareSRCheck();
    EXPECT_EQ(TestsOf(sweep, IsKind<procedure::TInternalShuntCurrentTest>).size(), 6u);
    // 94 tests for one channel, two more than the 92 of the four-channel module's sweep.
    EXPECT_EQ(TestsOf(sweep, IsPlainExcitationVoltage).size(), 47u + 47u);
}

TEST(PelmirUniversalPlanTest, HighVoltageFrontInvertsFullAndHalfBridgesOnLegOneAndSensesItsSweeps)
{
    auto unit = RackUnit();
    TPelmirPlanned<TPelmirUNI4HVTestModule> module(unit.get(), 1);
    module.PrepareCheck();
    EXPECT_EQ(module.ProcedureVersion(), QStringLiteral("1.1"));
    const std::vector<TSingleTest*> bridges = TestsOf(module, IsKind<procedure::TBridgeTest>);
    ASSERT_EQ(bridges.size(), 4u);
    // Expected subtypes in plan order: the first two bridges are inverted, the last two are
    // quarter bridges.
    const instruments::TBridgeSubType subTypes[] = {instruments::bstInverted, instruments::bstInverted,
                                                    instruments::bstQuarterBridgeInMinusToR,
                                                    instruments::bstQuarterBridgeInMinusToR};
    for (std::size_t i = 0; i < 4; ++i) {
        const auto& bridge = dynamic_cast<const procedure::TBridgeTest&>(*bridges[i]);
        EXPECT_EQ(bridge.BridgeSubType, subTypes[i]) << i;
        // The inverted bridges, indexes 0 and 1, name leg 1; the quarter bridges must carry -1.
        EXPECT_EQ(bridge.BridgeLegPosition, i < 2 ? 1 : -1) << i;
    }
    // A second module keeps the sweep's tests apart from those of the check above, whose bridge
    // pointers also stay untouched.
    TPelmirPlanned<TPelmirUNI4HVTestModule> sweep(unit.get(), 1);
    sweep.PrepareSRCheck();
    for (TSingleTest* single : TestsOf(sweep, IsPlainExcitationVoltage))
        EXPECT_EQ(dynamic_cast<const procedure::TExcitationVoltageTest&>(*single).ExcitationSense, procedure::esExternal);
}

TEST(PelmirLvBanPlanTest, CheckHoldsAIAndNoiseFloorPerRangeTheSlowHighPassAt2000AndOneRetransmit)
{
    auto unit = RackUnit();
    TPelmirPlanned<TPelmir4xLVBANTestModule> module(unit.get(), 4);
    // Asked before any plan is prepared, so the answer must not depend on one.
    EXPECT_TRUE(module.GetNeedsGroundedCalibrator());
    module.PrepareCheck();
    EXPECT_EQ(module.ProcedureVersion(), QStringLiteral("1.1"));
    EXPECT_EQ(TestsOf(module, IsKind<procedure::TAITest>).size(), 48u);
    EXPECT_EQ(TestsOf(module, IsKind<procedure::TNoiseFloorTest>).size(), 40u);
    EXPECT_EQ(TestsOf(module, IsKind<procedure::THPFilterTest>).size(), 8u);
    EXPECT_EQ(TestsOf(module, IsKind<procedure::TLPFilterTest>).size(), 4u);
    EXPECT_EQ(TestsOf(module, IsKind<procedure::TECATRetransmitTest>).size(), 1u);
    // The sum is 101. As long as no test passes two of the casts above, this leaves no room for a
    // test of another kind.
    EXPECT_EQ(module.Tests().size(), 48u + 40u + 8u + 4u + 1u);
    for (TSingleTest* single : TestsOf(module, IsKind<procedure::TNoiseFloorTest>)) {
        const auto& test = dynamic_cast<const procedure::TNoiseFloorTest&>(*single);
        // At these two rates the noise floor is expected on range 0 alone; the other rates are not
        // restricted here.
        if (test.SampleRate() == 1000 || test.SampleRate() == 40000) {
            EXPECT_EQ(test.RangeIndex(), 0) << test.SampleRate();
        }
    }
    // The slow filter must be the first high-pass test of its channel. The vector from TestsOf is
    // gone after this line, but the reference stays good because the module owns the test.
    const auto& slow = dynamic_cast<const procedure::THPFilterTest&>(*TestsOf(module, IsKind<procedure::THPFilterTest>, 2)[0]);
    EXPECT_DOUBLE_EQ(slow.ExpectedFrequency(), 0.015);
    EXPECT_EQ(slow.SampleRate(), 2000);
    EXPECT_EQ(slow.Range(), QStringLiteral("100V"));

    TPelmirPlanned<TPelmir4xLVBANTestModule> adjustment(unit.get(), 4);
    adjustment.PrepareAdjustment();
    // 16 tests for four channels, an average of four each.
    EXPECT_EQ(adjustment.Tests().size(), 16u);
    TPelmirPlanned<TPelmir4xLVBANTestModule> sweep(unit.get(), 4);
    sweep.PrepareSRCheck();
    ASSERT_EQ(sweep.Tests().size(), 48u);
    // The reference cast throws if the plan does not start with an AI test, so this line checks
    // the kind of the first test as well as its 21 points.
    EXPECT_EQ(dynamic_cast<const procedure::TAITest&>(*sweep.Tests()[0]).MeasGroup().NumOfMeasurements(), 21);
}

} // namespace velmora::families::ethercat::ethercattests
