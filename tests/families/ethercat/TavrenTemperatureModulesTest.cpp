// The thermocouple and RTD modules: the channel layout of an adjustment, the amplitudes by range and
// calibrator, the check's wait times and its noise-floor partners, the fast module's rate groups
// and gain windows, the version rules of the RTD module, and what each writes into its coefficient
// set (gain - 1 against the gain itself, the second cell of range 0, range errors before a write,
// the stored gain kept for a reading that got no samples).
#include "TavrenModuleKit.h"

#include "core/runtime/Exception.h"
#include "ethercat/calibration/RtdCalib.h"
#include "ethercat/calibration/ThermocoupleCalib.h"
#include "families/ethercat/TavrenThermoModules.h"
#include "instruments/generators/FlukeSignalGenerator.h"
#include "procedure/AnalogGroupTestsUnit.h"
#include "procedure/TemperatureTestsUnit.h"
#include "procedure/TestKindsUnit.h"

#include <tuple>

namespace velmora::families::ethercat::ethercattests {
namespace {

using namespace velmora::procedure;
using velmora::ethercat::calibration::TTavrenRTD_HSCalib;
using velmora::ethercat::calibration::TTavrenRTDCalib;
using velmora::ethercat::calibration::TTavrenTH_HSCalib;
using velmora::ethercat::calibration::TTavrenTHCalib;

// Plans thermocouple and RTD modules, inspects the planned tests and checks which coefficients are
// written back. Most tests take the same path: MakePlanned builds a module, PrepareModule plans
// the adjustment or the check, and KindsOf and ReferencesOf read the plan. The write-back tests
// then finish chosen tests with a known gain and offset and call ApplyAdjustment on a coefficient
// set of their own. Finishing has to come before ApplyAdjustment, since a waiting test writes
// nothing. Cells are filled with marker values first where a test must show that they were left
// alone.
class TavrenTemperatureModules : public TavrenModuleKit {};

TEST_F(TavrenTemperatureModules, SixteenAdjustmentInputsOfThreeDaqChannelsEachSpanFortyEightChannels)
{
    TTavrenTHTestModule module(FUnit.get());
    BuildTavrenAIChannels(module, 16, 3);
    ASSERT_EQ(module.ModuleChannels().size(), 16u);
    std::int32_t daqChannels = 0;
    for (std::size_t i = 0; i < module.ModuleChannels().size(); ++i) {
        const TModuleChannel& channel = *module.ModuleChannels()[i];
        // Each input starts three DAQ channels after the one before: 0, 3, 6 and so on to 45. The
        // last covers 45 to 47, which makes 48 in all.
        EXPECT_EQ(channel.ChannelIndex(), static_cast<std::int32_t>(i) * 3);
        // The board channel wraps around when there are more inputs than the board has channels.
        EXPECT_EQ(channel.TestBoardChIdx(), static_cast<std::int32_t>(i) % TModuleChannel::GetTestBoardChannelCount());
        daqChannels += channel.ChannelCount();
    }
    EXPECT_EQ(daqChannels, 48);
    EXPECT_EQ(module.ModuleChannels().back()->ChannelIndex(), 45);
}

TEST_F(TavrenTemperatureModules, ThermocoupleAmplitudesByRangeAndCalibrator)
{
    struct TCase {
        double FullScale;
        double Substitute;
        bool LowCalibrator;
        double Expected;
    };
    // The expected value starts as full scale times 0.98. For the 0.1 V range that is 0.098, which
    // is below the cap and is kept even with a low calibrator, so the substitute of 0.12 does not
    // replace it.
    const TCase cases[] = {
        {1.0, 0.12, false, 0.3},   // 0.98 V capped at the connector's 300 mV
        {1.0, 0.12, true, 0.12},   // adjustment with a 5540
        {1.0, 0.1, true, 0.1},     // check with a 5540
        {0.1, 0.12, true, 0.098},  // the 0.1 V range with any calibrator
        {0.1, 0.12, false, 0.098},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.FullScale << " " << c.LowCalibrator);
        EXPECT_DOUBLE_EQ(TTavrenTHTestModule::THAmplitudeFor(c.FullScale, 0.98, c.Substitute, c.LowCalibrator), c.Expected);
    }
    for (const instruments::TFlukeSubType type : {instruments::fst5540, instruments::fst5530, instruments::fst5550,
                                                  instruments::fst5560})
        EXPECT_TRUE(TavrenCalibratorTakesLowTHAmplitude(type)) << int(type);
    for (const instruments::TFlukeSubType type : {instruments::fst5520, instruments::fst5522, instruments::fst5502,
                                                  instruments::fst5700})
        EXPECT_FALSE(TavrenCalibratorTakesLowTHAmplitude(type)) << int(type);

    // Without a 5540-class calibrator: 0.3 V on range 0, 0.098 V on range 1.
    auto module = MakePlanned<TTavrenTHTestModule>(FUnit.get(), 1);
    module->PrepareModule(csAdjustment);
    // One channel gives three tests: the voltage test of range 0, that of range 1, and the PT1000
    // adjustment at the end.
    ASSERT_EQ(module->Tests().size(), 3u);
    // The reference cast throws if the planned test is of another kind, so a changed order fails
    // here. The points run positive, negative, then zero.
    EXPECT_EQ(ReferencesOf(dynamic_cast<TAITest&>(*module->Tests()[0])), (std::vector<double>{0.3, -0.3, 0}));
    EXPECT_EQ(ReferencesOf(dynamic_cast<TAITest&>(*module->Tests()[1])), (std::vector<double>{0.098, -0.098, 0}));
    EXPECT_NE(dynamic_cast<TPT1000AdjustTest*>(module->Tests()[2].get()), nullptr);
    EXPECT_EQ(module->ProcedureVersion(), QStringLiteral("1.1"));
}

TEST_F(TavrenTemperatureModules, EveryThermocoupleCheckTestHasItsNoiseFloorPartnerAndTheRateWait)
{
    auto th = MakePlanned<TTavrenTHTestModule>(FUnit.get(), 2);
    th->PrepareModule(csCheck);
    auto hs = MakePlanned<TTavrenTH_HSTestModule>(FUnit.get(), 2);
    hs->PrepareModule(csCheck);
    // The casts give both pointers one common type, which the braced list needs to be deduced.
    for (TTavrenTestModule* module : {static_cast<TTavrenTestModule*>(th.get()), static_cast<TTavrenTestModule*>(hs.get())}) {
        SCOPED_TRACE(module->ClassName().toStdString());
        const auto ais = KindsOf<TAITest>(*module);
        const auto floors = KindsOf<TNoiseFloorTest>(*module);
        // Without this an empty plan would skip the loop and let the test pass.
        ASSERT_FALSE(ais.empty());
        for (const TAITest* ai : ais) {
            EXPECT_TRUE(ai->UseTHConnector && ai->NeedsAdditionalCompensation);
            // The wait shrinks as the rate grows: at 10 S/s it is 2000 / 10 * 100 = 20000 ms. The
            // cast drops any fraction.
            EXPECT_EQ(ai->TestWaitTime(), static_cast<std::int32_t>(2000.0 / ai->SampleRate() * 100));
            // A partner must agree in channel, rate and range; a noise floor test that shares only
            // two of them does not count.
            const bool partnered = std::any_of(floors.begin(), floors.end(), [&](const TNoiseFloorTest* AFloor) {
                return AFloor->ModuleChIndex() == ai->ModuleChIndex() && AFloor->SampleRate() == ai->SampleRate()
                       && AFloor->RangeIndex() == ai->RangeIndex();
            });
            EXPECT_TRUE(partnered) << ai->ModuleChIndex() << " " << ai->SampleRate() << " " << ai->RangeIndex();
        }
        // The retransmit test has to close the plan, after all measuring tests.
        EXPECT_NE(dynamic_cast<TECATRetransmitTest*>(module->Tests().back().get()), nullptr);
    }
    // TH: 10, 50 and 100 S/s wait 20000, 4000 and 2000 ms.
    std::map<std::int32_t, std::int32_t> waits;
    for (const TAITest* ai : KindsOf<TAITest>(*th))
        waits[ai->SampleRate()] = ai->TestWaitTime();
    // The map holds one wait per rate, so the comparison also proves that no other rates are
    // planned.
    EXPECT_EQ(waits, (std::map<std::int32_t, std::int32_t>{{10, 20000}, {50, 4000}, {100, 2000}}));
    EXPECT_EQ(th->ProcedureVersion(), QStringLiteral("1.7"));
    EXPECT_EQ(hs->ProcedureVersion(), QStringLiteral("1.5"));
}

TEST_F(TavrenTemperatureModules, FastThermocoupleGroupsAndGainWindows)
{
    // The pairs sit on the group borders: 80 still belongs to group 0 and 81 to group 1, 2000 to
    // group 2 and 2001 to group 3. The border between 200 and 2000 is not pinned down.
    const std::pair<std::int32_t, std::int32_t> groups[] = {{80, 0}, {81, 1}, {200, 1}, {2000, 2}, {2001, 3}, {10000, 3}};
    for (const auto& [rate, group] : groups)
        EXPECT_EQ(TTavrenTH_HSTestModule::GetSRGroupIdx(rate), group) << rate;

    auto module = MakePlanned<TTavrenTH_HSTestModule>(FUnit.get(), 1);
    module->PrepareModule(csAdjustment);
    struct TCase {
        std::int32_t Rate;
        std::int32_t Range;
        float Min;
        float Max;
    };
    // Each window is 0.2 wide and only its centre moves: 1.06 for 10000 S/s, 1.025 for 20 S/s and
    // 0.99 for range 0 at 200 S/s.
    const TCase cases[] = {{10000, 1, 0.96f, 1.16f}, {20, 1, 0.925f, 1.125f}, {200, 0, 0.89f, 1.09f}};
    for (const TCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.Rate << " range " << c.Range);
        TAITest* found = nullptr;
        for (TAITest* ai : KindsOf<TAITest>(*module))
            if (ai->SampleRate() == c.Rate && ai->RangeIndex() == c.Range)
                found = ai;
        // The limits are set through this pointer next, so a rate and range missing from the plan
        // must stop the test here.
        ASSERT_NE(found, nullptr);
        module->InitAdjustmentGainLimits(*found);
        EXPECT_FLOAT_EQ(found->MeasGroup().ExpectedAdjustmentGainMin, c.Min);
        EXPECT_FLOAT_EQ(found->MeasGroup().ExpectedAdjustmentGainMax, c.Max);
    }
    // The adjustment runs on its own rates, each with both ranges, a noise floor and the PT1000.
    std::vector<std::int32_t> rates;
    for (const TPT1000AdjustTest* pt : KindsOf<TPT1000AdjustTest>(*module)) {
        rates.push_back(pt->SampleRate());
        EXPECT_EQ(pt->PT1000AdjustTestType, ptaTavrenTHHS);
        EXPECT_EQ(pt->ScalingType, instruments::sstTypeT1C);
    }
    // The vector comparison fixes the order as well as the rates, and with one channel there is
    // exactly one PT1000 test per rate.
    EXPECT_EQ(rates, (std::vector<std::int32_t>{20, 200, 2000, 10000}));
}

TEST_F(TavrenTemperatureModules, TheSlowModuleStoresGainMinusOneTheFastOneTheGainItself)
{
    auto th = MakePlanned<TTavrenTHTestModule>(FUnit.get(), 1);
    th->PrepareModule(csAdjustment);
    FinishThrough(dynamic_cast<TAITest&>(*th->Tests()[0]), 1.002, 0);
    TTavrenTHCalib thSet(nullptr);
    // A marker in the range 1 cell: any write to it, even of zero, would be noticed.
    thSet.VoltageGain32[0] = 0.5f;
    th->ApplyAdjustment(thSet);
    // The slow module stores 1.002 - 1 = 0.002. Taking 1 away leaves rounding that is large next
    // to so small a result, hence a fixed tolerance instead of a float comparison.
    EXPECT_NEAR(thSet.VoltageGain2[0], 0.002f, 1e-6);
    EXPECT_EQ(thSet.VoltageGain32[0], 0.5f) << "the waiting range-1 test writes nothing";
    // A finished test writes whatever its verdict.
    auto& range1 = dynamic_cast<TAITest&>(*th->Tests()[1]);
    FinishThrough(range1, 0.999, 0);
    // Ends the test with a failed verdict after its reading is in place, to show that the gain
    // 0.999 is still stored, as -0.001.
    range1.FinishTest(false);
    th->ApplyAdjustment(thSet);
    EXPECT_NEAR(thSet.VoltageGain32[0], -0.001f, 1e-6);

    auto hs = MakePlanned<TTavrenTH_HSTestModule>(FUnit.get(), 1);
    hs->PrepareModule(csAdjustment);
    auto& first = dynamic_cast<TAITest&>(*hs->Tests()[0]);
    // These two checks tie the test to the first rate group and range 0, which is why cell
    // [0][0][0] is read below.
    ASSERT_EQ(first.SampleRate(), 20);
    ASSERT_EQ(first.RangeIndex(), 0);
    FinishThrough(first, 1.002, 0.0005);
    TTavrenTH_HSCalib hsSet(nullptr);
    hs->ApplyAdjustment(hsSet);
    EXPECT_FLOAT_EQ(hsSet.VoltageGain[0][0][0], 1.002f);
    // The offset is stored with its sign turned and multiplied by 1000: 0.0005 becomes -0.5.
    EXPECT_FLOAT_EQ(hsSet.VoltageOffset[0][0][0], -0.5f);

    // A finished test of a channel the set does not have stops the write-back.
    FinishThrough(th->AddAIAdjustmentTest(50, 16, 0, 0.98), 1.0, 0);
    // The error has to reach the caller of ApplyAdjustment; quietly skipping channel index 16
    // would fail this line.
    EXPECT_THROW(th->ApplyAdjustment(thSet), core::ERangeError);
}

TEST_F(TavrenTemperatureModules, AFinishedTestWhoseReadingGotNoSamplesKeepsTheStoredGain)
{
    auto th = MakePlanned<TTavrenTHTestModule>(FUnit.get(), 2);
    th->PrepareModule(csAdjustment);
    std::vector<TAITest*> ai = KindsOf<TAITest>(*th);
    // Two channels with two ranges each make four tests, ordered by channel and then range, so
    // index 2 is channel 1 on range 0.
    ASSERT_EQ(ai.size(), 4u);
    ASSERT_EQ(ai[0]->ModuleChIndex(), 0);
    ASSERT_EQ(ai[2]->ModuleChIndex(), 1);
    ASSERT_EQ(ai[2]->RangeIndex(), 0);
    // The gain of 1.002 is given here too, so a write in spite of the missing samples would show
    // as 0.002 in the cell.
    FinishWithoutSamples(*ai[0], 1.002, 0);
    FinishThrough(*ai[2], 1.002, 0);
    TTavrenTHCalib thSet(nullptr);
    // Both cells start alike, so the difference at the end comes only from whether the reading had
    // samples.
    thSet.VoltageGain2[0] = thSet.VoltageGain2[1] = 0.5f;
    th->ApplyAdjustment(thSet);
    EXPECT_EQ(thSet.VoltageGain2[0], 0.5f);
    EXPECT_NEAR(thSet.VoltageGain2[1], 0.002f, 1e-6);

    auto hs = MakePlanned<TTavrenTH_HSTestModule>(FUnit.get(), 1);
    hs->PrepareModule(csAdjustment);
    auto& first = dynamic_cast<TAITest&>(*hs->Tests()[0]);
    ASSERT_EQ(first.SampleRate(), 20);
    ASSERT_EQ(first.RangeIndex(), 0);
    // An offset of 1 would be stored as -1000, far from the 0.25 put into the cell, so a stray
    // write cannot be missed.
    FinishWithoutSamples(first, 1.002, 1);
    TTavrenTH_HSCalib hsSet(nullptr);
    hsSet.VoltageGain[0][0][0] = 1.5f;
    hsSet.VoltageOffset[0][0][0] = 0.25f;
    hs->ApplyAdjustment(hsSet);
    EXPECT_EQ(hsSet.VoltageGain[0][0][0], 1.5f);
    EXPECT_EQ(hsSet.VoltageOffset[0][0][0], 0.25f);
}

TEST_F(TavrenTemperatureModules, RTDVersionRules)
{
    // The rule is more than a minimum: 2.00 is refused although it is higher than 1.10, and the
    // three-part 1.01.2 is refused although it begins with an accepted version.
    const std::pair<const char*, bool> firmware[] = {{"1.01", true}, {"1.10", true}, {"2.00", false},
                                                     {"1.0", false}, {"0.99", false}, {"1.01.2", false}};
    for (const auto& [text, allowed] : firmware)
        EXPECT_EQ(TTavrenRTDTestModule::FirmwareAllowsLPFilter(QString::fromLatin1(text)), allowed) << text;
    // Only 1.2.1 is refused among the three-part versions tried, with 1.2.0 and 1.2.3 on either
    // side accepted; a plain "at least" comparison would not do. A version of two parts is refused
    // as well.
    const std::pair<const char*, bool> hardware[] = {{"1.2.1", false}, {"1.2.0", true}, {"1.2.3", true}, {"1.2", false}};
    for (const auto& [text, allowed] : hardware)
        EXPECT_EQ(TTavrenRTDTestModule::HardwareAllowsThreeWireCheck(QString::fromLatin1(text)), allowed) << text;

    TTavrenSlave slave(106, QStringLiteral("RTD-V"));
    slave.Slave->SetFWVersion(QStringLiteral("1.10"));
    auto module = MakePlanned<TTavrenRTDTestModule>(FUnit.get(), 1, &slave);
    EXPECT_TRUE(module->SupportsLPFilter());
    EXPECT_FALSE(module->SupportsThreeWireCheck()) << "no calibrator with a three-wire output";
    // With no slave there is no firmware version to judge, so the filter counts as unsupported and
    // no exception is raised.
    auto noSlave = MakePlanned<TTavrenRTDTestModule>(FUnit.get(), 1);
    EXPECT_FALSE(noSlave->SupportsLPFilter());

    // An index just past range 1 and a negative one must raise an error instead of returning some
    // default gain or current.
    EXPECT_THROW(module->GetADCGain(2), core::Exception);
    EXPECT_THROW(module->GetExcitationCurrent(-1), core::Exception);
}

TEST_F(TavrenTemperatureModules, RTDResistancePointsAndFastWaits)
{
    auto module = MakePlanned<TTavrenRTDTestModule>(FUnit.get(), 1);
    module->PrepareModule(csCheck);
    std::vector<std::vector<double>> points;
    // Keeps one rate only, so each range contributes one list: zero, half and full scale, up to
    // 1000 for the first and 10000 for the second.
    for (const TResistanceTest* test : KindsOf<TResistanceTest>(*module))
        if (test->SampleRate() == 10)
            points.push_back(ReferencesOf(*test));
    EXPECT_EQ(points, (std::vector<std::vector<double>>{{0, 500, 1000}, {0, 5000, 10000}}));

    TResistanceTest& threeWire = module->AddResistanceTest(100, 0, 0, 1, 1000, 1000, 500);
    EXPECT_EQ(ReferencesOf(threeWire), std::vector<double>{1000});
    EXPECT_TRUE(threeWire.ThreeWireCheck());
    // The three-wire check is judged by a fixed error alone, as its relative part is 0.
    EXPECT_DOUBLE_EQ(threeWire.MeasGroup().AbsErr, 2.0);
    EXPECT_DOUBLE_EQ(threeWire.MeasGroup().RelErr, 0);

    TTavrenRTD_HSTestModule fast(FUnit.get());
    // The wait spans about 100 samples below 1000 S/s and 200 from there on: 100 / 10 S/s = 10 s,
    // and 200 / 1000 S/s = 200 ms. At 999 S/s the quotient of 100.1 ms is cut to 100.
    const std::pair<std::int32_t, std::int32_t> waits[] = {{10, 10000}, {100, 1000}, {999, 100}, {1000, 200}, {10000, 20}};
    for (const auto& [rate, wait] : waits)
        EXPECT_EQ(fast.GetTestWaitTime(rate), wait) << rate;
}

TEST_F(TavrenTemperatureModules, RTDWriteBackByCell)
{
    auto module = MakePlanned<TTavrenRTDTestModule>(FUnit.get(), 3);
    module->PrepareModule(csAdjustment);
    TAITest* range0 = nullptr;
    TResistanceTest* ohms1 = nullptr;
    // Channel 2, the last of three, is used so that a write that ignored the channel index would
    // land in a different row.
    for (TAITest* ai : KindsOf<TAITest>(*module))
        if (ai->ModuleChIndex() == 2 && ai->RangeIndex() == 0)
            range0 = ai;
    for (TResistanceTest* r : KindsOf<TResistanceTest>(*module))
        if (r->ModuleChIndex() == 2 && r->RangeIndex() == 1)
            ohms1 = r;
    ASSERT_NE(range0, nullptr);
    ASSERT_NE(ohms1, nullptr);
    // The two gains differ from each other, so a swap of the voltage and resistance cells would be
    // seen.
    FinishThrough(*range0, 1.01, 0);
    FinishThrough(*ohms1, 0.995, 0);
    TTavrenRTDCalib set(nullptr);
    module->ApplyAdjustment(set);
    EXPECT_FLOAT_EQ(set.VoltageGain[2][1], 1.01f) << "range 0 lands in the second cell";
    // The first cell keeps its initial zero, so the range 0 gain was moved and not copied into
    // both.
    EXPECT_EQ(set.VoltageGain[2][0], 0.0f);
    // Resistance cells are not shifted: range 1 lands in cell 1. The gain is stored as it is,
    // without taking 1 away as the slow thermocouple module does.
    EXPECT_FLOAT_EQ(set.ResistanceGain[2][1], 0.995f);

    // The fast module keeps gain, offset and the resistance pair per rate group.
    auto fast = MakePlanned<TTavrenRTD_HSTestModule>(FUnit.get(), 1);
    fast->PrepareModule(csAdjustment);
    // The pointer stays valid after the temporary list is gone because the module owns the test.
    // An empty list makes at() throw instead of handing out a bad pointer.
    auto* adjust = KindsOf<TResistanceAdjustTest>(*fast).at(0);
    ASSERT_EQ(adjust->SampleRate(), 20);
    EXPECT_EQ(ReferencesOf(*adjust), (std::vector<double>{100, 900, 0}));
    FinishThrough(*adjust, 1.02, 0);
    TTavrenRTD_HSCalib fastSet(nullptr);
    fast->ApplyAdjustment(fastSet);
    // The test at 20 S/s on the first channel goes to the first cell, again with the gain itself
    // and not its distance from 1.
    EXPECT_FLOAT_EQ(fastSet.ResistanceGain[0][0][0], 1.02f);
}

} // namespace
} // namespace velmora::families::ethercat::ethercattests
