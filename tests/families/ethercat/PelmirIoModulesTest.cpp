// The rack's analog-output, counter, CAN-FD and IEPE modules on the simulated rack: channels from
// the module's own set, plan listings written by hand from the modules' test procedures, the
// windows the plans hand to the engine (judged by the engine's own groups), and the write-back of
// the adjusted modules read back from the simulated module's entries.
#include "PelmirFixtures.h"

#include "families/ethercat/PelmirBridgeModules.h"
#include "families/ethercat/PelmirIoModules.h"

#include "core/runtime/DateTime.h"
#include "core/runtime/Exception.h"
#include "procedure/AnalogGroupTestsUnit.h"
#include "procedure/AnalogMeasurementGroupTestUnit.h"
#include "procedure/CMRTestsUnit.h"
#include "procedure/FilterTestsUnit.h"
#include "procedure/ISO17025TestsUnit.h"
#include "procedure/TestKindsUnit.h"
#include "procedure/ToleranceBandTestsUnit.h"

#include <functional>

namespace velmora::families::ethercat::ethercattests {

namespace {

using procedure::TSingleTest;

// Collects the tests of one kind in plan order, for one channel or, with a negative index, for
// all. The cast also accepts classes derived from TKind. The pointers are borrowed: the module
// owns the tests and must outlive the list.
template <class TKind>
std::vector<TKind*> IoKinds(const procedure::TDeviceModule& AModule, std::int32_t ACh = -1)
{
    std::vector<TKind*> found;
    for (const auto& test : AModule.Tests())
        if (auto* kind = dynamic_cast<TKind*>(test.get()); kind != nullptr && (ACh < 0 || kind->ModuleChIndex() == ACh))
            found.push_back(kind);
    return found;
}

// Every point of the output test measured as reference / gain - offset.
void IoFinishAO(procedure::TAOTest& ATest, double AGain, double AOffset)
{
    // Inverts the correction (measured + offset) x gain = reference. For a 9 V point with gain
    // 1.02 and offset 0.003 V the measured value is 9 / 1.02 - 0.003 = 8.8205 V, from which the
    // adjustment should get back 1.02 and 3 mV.
    const auto& points = ATest.MeasGroup().SingleMeasurements;
    for (std::size_t i = 0; i < points.size(); ++i)
        ATest.FinishAOTest(static_cast<std::int32_t>(i), points[i].Reference / AGain - AOffset, 0);
}

void IoFinishAI(procedure::TAnalogMeasurementGroupTest& ATest, double AGain, double AOffset)
{
    // Uses the same formula as the output tests, but the points are filled in directly and the
    // test is closed once afterwards.
    for (procedure::TASingleMeasurement& point : ATest.MeasGroup().SingleMeasurements)
        point.MeasuredValue = point.Reference / AGain - AOffset;
    // Ends the test with the points as they stand. Despite the name, the values remain usable: the
    // IEPE adjustment below stores its gain and offset from a test closed this way.
    ATest.FinishTestFailed();
}

} // namespace

using PelmirIoModules = PelmirRackWithOptions;

TEST_F(PelmirIoModules, SixteenOutputsGiveSixteenTestsPerPlanOnBoardChannelsZeroToSevenTwice)
{
    // The slave has to be in the chain before the first Module call, because that call connects
    // and initiates the port, and this happens once per test.
    AddRackModule(247, 0x0F70000201ULL, 16);
    auto module = Module<TPelmirAO16TestModule>(0);
    ASSERT_EQ(module->NumOfChannels(), 16);
    ASSERT_EQ(module->ModuleChannels().size(), 16u);
    for (std::size_t ch = 0; ch < 16; ++ch) {
        EXPECT_EQ(module->ModuleChannels()[ch]->ChannelType(), procedure::mctAO);
        // Outputs 8 to 15 reuse the board's channels: output 8 is on channel 0 again and output 15
        // on channel 7.
        EXPECT_EQ(module->ModuleChannels()[ch]->TestBoardChIdx(), static_cast<std::int32_t>(ch % 8)) << ch;
    }

    module->PrepareAdjustment();
    const auto adjustment = IoKinds<procedure::TAOTest>(*module);
    ASSERT_EQ(adjustment.size(), 16u);
    // The same count as the output tests alone, so the adjustment plan holds nothing else.
    ASSERT_EQ(module->Tests().size(), 16u);
    EXPECT_EQ(adjustment[15]->ModuleChIndex(), 15);
    EXPECT_EQ(adjustment[0]->Samplerate, 1000);
    // The adjustment starts at 9 V, whereas the check further down starts at 10 V.
    EXPECT_EQ(adjustment[0]->MeasGroup().SingleMeasurements[0].Reference, 9);

    // The expected adjustment gain 0.8 .. 1.2, judged by the engine's group.
    const struct {
        double Gain;
        bool Passes;
    } gains[] = {{1.0, true}, {1.19, true}, {0.81, true}, {1.21, false}, {0.79, false}};
    for (const auto& g : gains) {
        SCOPED_TRACE(g.Gain);
        // Each gain gets a module of its own, so no verdict or measured point carries over from
        // the case before.
        auto fresh = Module<TPelmirAO16TestModule>(0);
        fresh->PrepareAdjustment();
        // The list is a temporary, but the test belongs to the module, so the reference stays
        // valid after this line.
        procedure::TAOTest& test = *IoKinds<procedure::TAOTest>(*fresh)[3];
        // The limits go in before the points are finished, because the verdict is read straight
        // after the last point with no further call.
        fresh->InitAdjustmentGainLimits(test);
        IoFinishAO(test, g.Gain, 0.001);
        // A gain outside the window still completes the test; the result is what changes.
        EXPECT_EQ(test.TestStatus(), procedure::tsDone);
        EXPECT_EQ(test.TestResult() != procedure::trFail, g.Passes);
    }

    // The check at 10 V: 10 V x 0.05 % + 1.5 mV = 6.5 mV per point.
    const struct {
        double Deviation;
        bool Passes;
    } deviations[] = {{0.0064, true}, {-0.0064, true}, {0.0066, false}, {-0.0066, false}};
    for (const auto& d : deviations) {
        SCOPED_TRACE(d.Deviation);
        auto check = Module<TPelmirAO16TestModule>(0);
        check->PrepareCheck();
        const auto tests = IoKinds<procedure::TAOTest>(*check);
        ASSERT_EQ(tests.size(), 16u);
        EXPECT_EQ(check->Tests().size(), 16u) << "no closing retransmit test";
        // Output 9, one of those in the second round over the board's channels.
        procedure::TAOTest& test = *tests[9];
        EXPECT_EQ(test.Samplerate, 10000);
        ASSERT_EQ(test.MeasGroup().NumOfMeasurements(), 3);
        EXPECT_EQ(test.MeasGroup().SingleMeasurements[0].Reference, 10);
        EXPECT_EQ(test.MeasGroup().SingleMeasurements[1].Reference, -10);
        EXPECT_EQ(test.MeasGroup().SingleMeasurements[2].Reference, 0);
        test.FinishAOTest(0, 10 + d.Deviation, 0);
        // The other two points are exact, so the deviation at 10 V alone decides the verdict.
        test.FinishAOTest(1, -10, 0);
        test.FinishAOTest(2, 0, 0);
        EXPECT_EQ(test.TestResult() != procedure::trFail, d.Passes);
    }
}

TEST_F(PelmirIoModules, OutputAdjustmentStoresOffsetThenGainPerChannelAndNothingWithoutAFinishedTest)
{
    AddRackModule(247, 0x0F70000201ULL, 16);
    // A plan whose tests were never measured must leave the module untouched, its adjustment date
    // included. The write count starts from zero because Module clears the journal last.
    auto idle = Module<TPelmirAO16TestModule>(0);
    idle->PrepareAdjustment();
    idle->AdjustModule();
    EXPECT_EQ(SdoWrites(), 0u);
    EXPECT_DOUBLE_EQ(Date(0, 5), StoredAdjustDate);

    auto module = Module<TPelmirAO16TestModule>(0);
    module->PrepareAdjustment();
    // Output 12 reads 1.02 V too little per volt and 3 mV low.
    IoFinishAO(*IoKinds<procedure::TAOTest>(*module)[12], 1.02, 0.003);
    module->AdjustModule();
    // Sub-index 4 holds the gain and sub-index 3 the offset. The gain is stored as it is, while
    // the offset of 0.003 V arrives as 3.0 because it is kept in millivolts.
    EXPECT_FLOAT_EQ(Float(0, 12, 4), 1.02f);
    EXPECT_NEAR(Float(0, 12, 3), 3.0, 1e-4) << "the offset as CalculateOffset gives it (mV)";
    // The neighbouring output keeps its fixture value, 11 x 100 + 4 + 0.5 = 1104.5, so the write
    // reached no channel but its own.
    EXPECT_EQ(Float(0, 11, 4), StoredValue(11, 4));
    EXPECT_GT(Date(0, 5), StoredAdjustDate);

    auto beyond = Module<TPelmirAO16TestModule>(0);
    beyond->PrepareAdjustment();
    auto& test = *IoKinds<procedure::TAOTest>(*beyond)[0];
    // One past the last channel, as the sixteen outputs run from 0 to 15.
    test.SetModuleChIndex(16);
    IoFinishAO(test, 1.0, 0);
    // Cleared again right before the call, so that the count covers AdjustModule alone.
    FChain.ClearJournal();
    EXPECT_THROW(beyond->AdjustModule(), core::ERangeError);
    // The index is rejected before the first write, so a bad channel leaves no half-stored
    // adjustment behind.
    EXPECT_EQ(SdoWrites(), 0u);
}

TEST_F(PelmirIoModules, CounterAndCANModulesAreOnlyCheckedTheirSuppliesInsideTheirWindows)
{
    // Both slaves are added before either module is made, since the port is initiated once. Their
    // order gives the positions: the counter is 0, the CAN-FD module 1.
    AddRackModule(246, 0x0F60000301ULL, 4);
    AddRackModule(236, 0x0EC0000302ULL, 4);
    auto counter = Module<TPelmirCNT4TestModule>(0);
    auto can = Module<TPelmirCANFD4TestModule>(1);
    ASSERT_EQ(counter->NumOfChannels(), 4);
    ASSERT_EQ(can->NumOfChannels(), 4);
    EXPECT_EQ(counter->ModuleChannels()[3]->ChannelType(), procedure::mctCNT);
    EXPECT_EQ(can->ModuleChannels()[3]->ChannelType(), procedure::mctCAN);

    // Both are cast to their common base, because a braced list needs elements of one type.
    for (TTavrenTestModule* module : {static_cast<TTavrenTestModule*>(counter.get()), static_cast<TTavrenTestModule*>(can.get())}) {
        SCOPED_TRACE(module->ClassName().toStdString());
        module->PrepareAdjustment();
        EXPECT_TRUE(module->Tests().empty());
        FChain.ClearJournal();
        module->AdjustModule();
        EXPECT_EQ(SdoWrites(), 0u) << "not even the adjustment date";
    }

    counter->PrepareCheck();
    EXPECT_EQ(counter->ProcedureVersion(), QStringLiteral("1.2"));
    // Four channels with three tests each; test n belongs to channel n / 3.
    ASSERT_EQ(counter->Tests().size(), 12u);
    // Per channel: the two supplies, then the counter itself.
    for (std::int32_t ch = 0; ch < 4; ++ch) {
        const auto* first = dynamic_cast<procedure::TCounterExcTest*>(counter->Tests()[std::size_t(ch * 3)].get());
        const auto* second = dynamic_cast<procedure::TCounterExcTest*>(counter->Tests()[std::size_t(ch * 3 + 1)].get());
        const auto* count = dynamic_cast<procedure::TCounterTest*>(counter->Tests()[std::size_t(ch * 3 + 2)].get());
        // A null pointer here means that the plan has another kind of test at that place, so this
        // checks the order as well as the kinds.
        ASSERT_TRUE(first && second && count) << ch;
        EXPECT_EQ(first->ModuleChIndex(), ch);
        EXPECT_FALSE(count->SingleLineCounter);
    }
    can->PrepareCheck();
    EXPECT_EQ(can->ProcedureVersion(), QStringLiteral("1.0"));
    // Two supplies per channel and no test of the bus itself. Even places are the 5.3 V supply,
    // odd places the 12 V one.
    ASSERT_EQ(can->Tests().size(), 8u);

    struct TCase {
        const char* Name;
        std::function<procedure::TAbsRelTest&()> Test;
        double Measured;
        bool Passes;
    };
    // Casting to a reference throws when the test is of another kind, so a changed plan ends the
    // test instead of judging the wrong entry.
    const auto cnt = [&](std::size_t AIndex) -> procedure::TAbsRelTest& {
        return dynamic_cast<procedure::TAbsRelTest&>(*counter->Tests()[AIndex]);
    };
    const auto canTest = [&](std::size_t AIndex) -> procedure::TAbsRelTest& {
        return dynamic_cast<procedure::TAbsRelTest&>(*can->Tests()[AIndex]);
    };
    // Every case finishes a test of its own, so no verdict is overwritten: counter tests 0, 3, 6
    // and 9 are the first supply of channels 0 to 3, and 1, 4, 7 and 10 the second. The values
    // straddle the edges: 5.1 V with 10 % gives 4.59 to 5.61 V, and 12.1 V with 5 % gives 11.495
    // to 12.705 V.
    const TCase cases[] = {
        {"5.1 V supply low edge", [&]() -> procedure::TAbsRelTest& { return cnt(0); }, 4.595, true},
        {"5.1 V supply below", [&]() -> procedure::TAbsRelTest& { return cnt(3); }, 4.585, false},
        {"5.1 V supply high edge", [&]() -> procedure::TAbsRelTest& { return cnt(6); }, 5.605, true},
        {"5.1 V supply above", [&]() -> procedure::TAbsRelTest& { return cnt(9); }, 5.615, false},
        {"12.1 V supply low edge", [&]() -> procedure::TAbsRelTest& { return cnt(1); }, 11.5, true},
        {"12.1 V supply below", [&]() -> procedure::TAbsRelTest& { return cnt(4); }, 11.49, false},
        {"12.1 V supply high edge", [&]() -> procedure::TAbsRelTest& { return cnt(7); }, 12.70, true},
        {"12.1 V supply above", [&]() -> procedure::TAbsRelTest& { return cnt(10); }, 12.71, false},
        {"CAN 5.3 V inside", [&]() -> procedure::TAbsRelTest& { return canTest(0); }, 5.3 * 1.049, true},
        {"CAN 5.3 V outside", [&]() -> procedure::TAbsRelTest& { return canTest(2); }, 5.3 * 0.949, false},
        {"CAN 12 V inside", [&]() -> procedure::TAbsRelTest& { return canTest(1); }, 12.0 * 0.951, true},
        {"CAN 12 V outside", [&]() -> procedure::TAbsRelTest& { return canTest(3); }, 12.0 * 1.051, false},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        procedure::TAbsRelTest& test = c.Test();
        test.FinishAbsRelTest(c.Measured);
        EXPECT_EQ(test.TestResult() != procedure::trFail, c.Passes) << test.MeasuredValue << " of " << test.Reference;
    }
    // Place 1 is the second supply of channel 0, which has to switch the board to its 12 V mode.
    const auto* supply = dynamic_cast<const procedure::TCANExcitationModuleTest*>(can->Tests()[1].get());
    ASSERT_NE(supply, nullptr);
    EXPECT_EQ(supply->CANExcitationMode, instruments::tbcsBoardChannels_12V);

    // The single-test builder's table: 4 .. 6 V absolute, 11 .. 13 V relative, nothing elsewhere.
    const struct {
        // The ends count as inside: 4 and 13 get a tolerance, 3.9 gets none. This table is
        // separate from the plan's windows, since it allows 0.2 V at 5.3 V while the plan above
        // accepts 5.3 x 1.049 = 5.56 V.
        double Reference, Relative, Absolute;
    } tolerances[] = {{5.3, 0, 0.2}, {4, 0, 0.2}, {12, 10, 0}, {13, 10, 0}, {8, 0, 0}, {3.9, 0, 0}};
    for (const auto& t : tolerances) {
        // Starts at -1, a value the table never gives, so the expected zeros must really have been
        // written by the call.
        double relative = -1;
        double absolute = -1;
        can->GetCANExcitationTolerance(t.Reference, relative, absolute);
        EXPECT_EQ(relative, t.Relative) << t.Reference;
        EXPECT_EQ(absolute, t.Absolute) << t.Reference;
    }
}

TEST_F(PelmirIoModules, IEPECheckListsItsTestsPerChannelAndNeverGroupsTheSmallestRange)
{
    AddRackModule(241, 0x0E10000401ULL, 8);
    auto module = Module<TPelmirACC8TestModule>(0);
    ASSERT_EQ(module->NumOfChannels(), 8);
    EXPECT_TRUE(module->GetNeedsGroundedCalibrator());
    module->PrepareCheck();
    EXPECT_EQ(module->ProcedureVersion(), QStringLiteral("1.2"));
    for (std::int32_t ch = 0; ch < 8; ++ch) {
        SCOPED_TRACE(ch);
        EXPECT_EQ(IoKinds<procedure::TAITest>(*module, ch).size(), 12u);
        EXPECT_EQ(IoKinds<procedure::TNoiseFloorTest>(*module, ch).size(), 7u);
        EXPECT_EQ(IoKinds<procedure::TTEDSTest>(*module, ch).size(), 1u);
        EXPECT_EQ(IoKinds<procedure::THPFilterTest>(*module, ch).size(), 2u);
        EXPECT_EQ(IoKinds<procedure::TIEPECurrentTest>(*module, ch).size(), 3u);
        EXPECT_EQ(IoKinds<procedure::TCMRCheckTest>(*module, ch).size(), 3u);
    }
    // 28 per channel, then 16 LP filter tests and the retransmit test.
    ASSERT_EQ(module->Tests().size(), 8u * 28u + 16u + 1u);
    // The filter tests follow after all the channels' own blocks, so they start at place 224 and
    // not inside a channel's 28.
    for (std::size_t i = 8 * 28; i < 8 * 28 + 16; ++i)
        EXPECT_NE(dynamic_cast<procedure::TLPFilterTest*>(module->Tests()[i].get()), nullptr) << i;
    const auto* retransmit = dynamic_cast<const procedure::TECATRetransmitTest*>(module->Tests().back().get());
    ASSERT_NE(retransmit, nullptr);
    EXPECT_EQ(retransmit->Samplerate, 40000);

    // Range 0 at every noise-floor rate, the others at 10000 S/s only; the figures of the table.
    std::vector<std::pair<std::int32_t, std::int32_t>> noise;
    std::vector<double> typical;
    // Rate and figure are gathered in the same pass, so the two lists match by position: the third
    // entry is range 0 at 10000 S/s with a figure of 116.
    for (const procedure::TNoiseFloorTest* test : IoKinds<procedure::TNoiseFloorTest>(*module, 5)) {
        noise.emplace_back(test->RangeIndex(), test->SampleRate());
        typical.push_back(test->TypicalNoiseFloor);
    }
    EXPECT_EQ(noise, (std::vector<std::pair<std::int32_t, std::int32_t>>{
                         {0, 100}, {0, 1000}, {0, 10000}, {0, 40000}, {1, 10000}, {2, 10000}, {3, 10000}}));
    EXPECT_EQ(typical, (std::vector<double>{129, 124, 116, 110, 116, 114, 105}));

    // Range index 3 is the smallest range, and its tests must stay out of group measurements on
    // all channels.
    for (const procedure::TAITest* test : IoKinds<procedure::TAITest>(*module))
        EXPECT_EQ(test->AllowGroupTests, test->RangeIndex() != 3) << test->RangeIndex();
    for (const procedure::THPFilterTest* test : IoKinds<procedure::THPFilterTest>(*module))
        EXPECT_LE(test->DecayDelayTime(), 15000);
    const auto cmr = IoKinds<procedure::TCMRCheckTest>(*module, 2);
    EXPECT_EQ(cmr[0]->SampleRate(), 40000);
    EXPECT_DOUBLE_EQ(cmr[1]->TypicalCMR, 112);
    const auto iepe = IoKinds<procedure::TIEPECurrentTest>(*module, 2);
    EXPECT_DOUBLE_EQ(iepe[2]->Reference, 6.0);
    const auto lp = IoKinds<procedure::TLPFilterTest>(*module, 7);
    ASSERT_EQ(lp.size(), 2u);
    EXPECT_EQ(lp[0]->SampleRate(), 40000);
    // Both frequencies are the same share of their sample rate: 0.433 x 40000 = 17320 and 0.433 x
    // 10000 = 4330. They sit at different point numbers in the two tests.
    EXPECT_DOUBLE_EQ(lp[0]->FilterPoint(1).Frequency, 17320);
    EXPECT_EQ(lp[1]->SampleRate(), 10000);
    EXPECT_DOUBLE_EQ(lp[1]->FilterPoint(0).Frequency, 4330);

    // ISO 17025: the smallest range never grouped either.
    auto iso = Module<TPelmirACC8TestModule>(0);
    iso->PrepareISO17025Check();
    EXPECT_EQ(iso->ProcedureVersion(), QStringLiteral("1.1"));
    const auto isoTests = IoKinds<procedure::TISO17025AIDCTest>(*iso);
    // Eight channels with four ranges each and three tests per range, 96 in all.
    ASSERT_EQ(isoTests.size(), 8u * 4u * 3u);
    for (const procedure::TISO17025AIDCTest* test : isoTests)
        EXPECT_EQ(test->AllowGroupTests, test->RangeIndex() != 3);

    // Gain over sample rate: every range at every AI rate, noise floors of other ranges than 10 V
    // with no figure below 10000 S/s.
    auto sweep = Module<TPelmirACC8TestModule>(0);
    sweep->PrepareSRCheck();
    EXPECT_EQ(IoKinds<procedure::TNoiseFloorTest>(*sweep, 0).size(), 12u);
    EXPECT_EQ(IoKinds<procedure::TAITest>(*sweep, 0).size(), 24u);
    for (const procedure::TNoiseFloorTest* test : IoKinds<procedure::TNoiseFloorTest>(*sweep, 0))
        if (test->RangeIndex() == 1 && test->SampleRate() == 100) {
            // 999 is what the plan carries where it has no typical figure, as for range 1 at 100
            // S/s.
            EXPECT_EQ(test->TypicalNoiseFloor, 999);
        }
    const auto linearity = IoKinds<procedure::TAITest>(*sweep, 0);
    EXPECT_EQ(linearity[1]->MeasGroup().NumOfMeasurements(), 21);
    EXPECT_EQ(linearity[7]->Range(), QStringLiteral("0.2V"));
}

TEST_F(PelmirIoModules, IEPEAdjustmentStoresEachRangeAndChecksTheGainWindow)
{
    AddRackModule(241, 0x0E10000401ULL, 8);
    auto module = Module<TPelmirACC8TestModule>(0);
    module->PrepareAdjustment();
    EXPECT_EQ(module->ProcedureVersion(), QStringLiteral("1.1"));
    const auto tests = IoKinds<procedure::TAITest>(*module);
    // Four ranges on each of eight channels, listed channel by channel. Test 6 is channel 1, range
    // 2, because 1 x 4 + 2 = 6, and test 7 is the smallest range of that channel, which is not
    // grouped.
    ASSERT_EQ(tests.size(), 32u);
    EXPECT_FALSE(tests[7]->AllowGroupTests);
    EXPECT_TRUE(tests[6]->AllowGroupTests);
    module->InitAdjustmentGainLimits(*tests[6]);
    // Much narrower than the 0.8 to 1.2 allowed for the analog outputs, and still wide enough for
    // the 1.01 used below.
    EXPECT_FLOAT_EQ(tests[6]->MeasGroup().ExpectedAdjustmentGainMin, 0.98f);
    EXPECT_FLOAT_EQ(tests[6]->MeasGroup().ExpectedAdjustmentGainMax, 1.02f);
    // Channel 1, range 2 (1 V).
    IoFinishAI(*tests[6], 1.01, 0.0002);
    // One test of the 32 has been measured, so the adjustment has a single range to store.
    module->AdjustModule();
    // Each range takes two sub-indices from 6 on, offset first: range 2 has its offset at 6 + 2 x
    // 2 = 10 and its gain at 11. The offset of 0.0002 V is stored as 0.2 mV.
    EXPECT_FLOAT_EQ(Float(0, 1, 11), 1.01f);
    EXPECT_NEAR(Float(0, 1, 10), 0.2, 1e-5);
    // Range 3 of the same channel still holds 113.5, and below range 2 of channel 0 still holds
    // 11.5. The write thus spilled neither into the next range nor into the next channel.
    EXPECT_EQ(Float(0, 1, 13), StoredValue(1, 13));
    EXPECT_EQ(Float(0, 0, 11), StoredValue(0, 11));

    // Taken before the call, so that the stored calibration date can be compared with a real time
    // and not just with the fixture's old date.
    const double before = core::Now();
    module->FixCalibrationDate();
    EXPECT_GE(Date(0, 6), before - 1e-6);
    // Setting the calibration date leaves the gain stored a moment ago as it was.
    EXPECT_FLOAT_EQ(Float(0, 1, 11), 1.01f);
}

} // namespace velmora::families::ethercat::ethercattests
