// The pieces of the acquisition start that need no chain: the rates per slave, the start offset
// of Op, and the wait for the first data slave's clock, read through a stand-in datagram; on the
// simulated chain the working counters SafeOp expects.
#include "ethercat/KVDaqECATMasterModule.h"

#include "EthercatMasterFixture.h"
#include "EthercatTestSupport.h"

#include <climits>
#include <cstring>
#include <vector>

using namespace velmora::ethercat;
using namespace velmora::ethercat::ethercattests;

namespace {

int GStageReads = 0;
std::int64_t GStageSlaveTime = 0;

// Counts every call but fills AData only for an eight-byte read of register 0x0910, the slave's
// system time. The time stands still between reads, so a wait can only end by the master's own
// clock. The returned 1 is the working counter of a datagram one slave answered.
std::int32_t StageReadClock(void*, std::uint16_t, std::uint16_t, std::uint16_t ARegister, std::uint16_t ALength, void* AData, std::int32_t)
{
    ++GStageReads;
    if (ARegister == 0x0910 && ALength == 8)
        std::memcpy(AData, &GStageSlaveTime, 8);
    return 1;
}

class TAcquisitionStagesTest : public ::testing::Test {
protected:
    TAcquisitionStagesTest()
    {
        GStageReads = 0;
        ecds_FPRD = &StageReadClock;
        // Each look at the clock costs 0.1 ms and each sleep its full length, so a spinning loop
        // reaches its end without real time passing.
        FMaster.SetClock([this] { return FNowNs += 100000; }, [this](int AMs) { FNowNs += std::int64_t(AMs) * 1000000; });
    }
    ~TAcquisitionStagesTest() override { ecds_FPRD = nullptr; }
    // Indexes start at 0 on every call, so a second call in one test would repeat them.
    void Slaves(int ACount)
    {
        for (int k = 0; k < ACount; ++k) {
            auto slave = std::make_unique<TSlave>();
            slave->Index = k;
            FMaster.FDetectedSlaves.push_back(std::move(slave));
        }
    }

    TEthercatLogCapture FLog;
    TEthercatMaster FMaster;
    std::int64_t FNowNs = 0;
};

} // namespace

TEST(TAcquisitionStartWait, TheWaitIsBoundedAndNeverNegative)
{
    struct TCase {
        std::int64_t Target;
        std::int64_t SlaveTime;
        std::int64_t WaitUs;
    };
    // Targets and slave times are in ns, the result in µs: 1,000,000 ns ahead gives 1000. Exactly
    // 3.5 s is still waited for.
    const TCase cases[] = {
        {1'000'000, 0, 1000},
        {3'500'000'000, 0, 3'500'000},
        {4'000'000'000, 0, 0}, // more than 3.5 s ahead
        {0, 5000, 0},          // already past
        {LLONG_MAX, -1, 0},    // the subtraction overflows
    };
    for (const TCase& c : cases)
        EXPECT_EQ(TEthercatMaster::SlaveStartWaitUs(c.Target, c.SlaveTime), c.WaitUs) << c.Target;
}

TEST_F(TAcquisitionStagesTest, TheStartWaitNeedsADataSlaveInTheLibrarysRange)
{
    // With 201 slaves, positions 199 and 200 exist, so they are turned down for their number and
    // not for a missing slave.
    Slaves(201);
    for (int first : {-1, 199, 200}) {
        FMaster.FFirstECATDataSlave = first;
        FMaster.WaitForSlaveStart(1'000'000);
        EXPECT_EQ(GStageReads, 0) << first;
    }
    // 198 is the highest position accepted.
    FMaster.FFirstECATDataSlave = 198;
    GStageSlaveTime = 10'000'000;
    const std::int64_t before = FNowNs;
    FMaster.WaitForSlaveStart(12'000'000); // 2 ms ahead of the slave's clock
    EXPECT_EQ(GStageReads, 1);
    EXPECT_GE(FNowNs - before, 2'000'000);
    // The 0.5 ms of slack allows for a few clock readings of 0.1 ms around the wait.
    EXPECT_LT(FNowNs - before, 2'500'000);
}

TEST_F(TAcquisitionStagesTest, ALongStartWaitSleepsAndSpinsOnlyItsLastMilliseconds)
{
    Slaves(2);
    FMaster.FFirstECATDataSlave = 0;
    GStageSlaveTime = 0;
    std::vector<int> sleeps;
    std::int64_t spunNs = 0;
    // A sleeper whose time runs ahead of the counter (a test's hurried clock): the spin after it
    // lasts only what the sleep left, not the whole wait.
    FMaster.SetClock([&] { spunNs += 100000; return FNowNs += 100000; }, [&](int AMs) { sleeps.push_back(AMs); });
    FMaster.WaitForSlaveStart(2'500'000'000);
    ASSERT_EQ(sleeps.size(), 1u);
    // 2500 ms less the 5 ms kept for spinning.
    EXPECT_EQ(sleeps[0], 2495);
    EXPECT_GE(spunNs, 5'000'000);
    // A spin that still aimed at the original end would count about 2.5 s here, as this sleeper
    // leaves FNowNs alone.
    EXPECT_LT(spunNs, 6'000'000);

    // A sleeper on the counter's time: the whole wait passes and the spin meets its end.
    sleeps.clear();
    const std::int64_t before = FNowNs;
    FMaster.SetClock([this] { return FNowNs += 100000; }, [&](int AMs) {
        sleeps.push_back(AMs);
        FNowNs += std::int64_t(AMs) * 1000000;
    });
    FMaster.WaitForSlaveStart(1'000'000'000);
    EXPECT_EQ(sleeps, std::vector<int>{995});
    EXPECT_GE(FNowNs - before, 1'000'000'000);
    EXPECT_LT(FNowNs - before, 1'000'500'000);
}

TEST_F(TAcquisitionStagesTest, OpStartsAtTheLargestSlaveOffset)
{
    Slaves(3);
    EXPECT_EQ(FMaster.OPStartOffsetNs(), 0);
    FMaster.FDetectedSlaves[0]->OPStartOffset = 0.25;
    FMaster.FDetectedSlaves[1]->OPStartOffset = 0.5;
    FMaster.FDetectedSlaves[2]->OPStartOffset = -1;
    // The largest offset counts, not the sum, and the negative one has no effect: 0.5 s is
    // 500,000,000 ns.
    EXPECT_EQ(FMaster.OPStartOffsetNs(), 500'000'000);
}

TEST_F(TAcquisitionStagesTest, RatesGoToTheirSlavesAndLaterEntriesWin)
{
    Slaves(5);
    const std::vector<TEthercatMaster::TSampleRateInfo> info = {{1, 1000}, {7, 500}, {3, 200}, {1, 2000}, {-1, 10}};
    // Slave 1 keeps its second rate, 2000; entries 7 and -1 name no slave of the five and are
    // skipped; slaves without an entry stay at 0.
    EXPECT_EQ(FMaster.BuildSampleRateArray(info), (std::vector<int>{0, 2000, 0, 200, 0}));
}

// ---- on the simulated chain ------------------------------------------------------------------------------

TEST_F(TEthercatMasterChainTest, SafeOpCountsTheWorkingCounterOfDataGroupsOnly)
{
    Bring(104);
    TSlave& slave = *FMaster->FDetectedSlaves[0];
    slave.Group = 5;
    // The library numbers slaves from 1, so this is the same module as FDetectedSlaves[0].
    FMaster->ec_slave[1].hascmd = 1;
    // Both groups get equal counters, so only the kind of group can make the expected values
    // differ.
    for (int g : {5, CmdGroup1}) {
        FMaster->ec_group[static_cast<std::size_t>(g)].outputsWKC = 1;
        FMaster->ec_group[static_cast<std::size_t>(g)].inputsWKC = 1;
    }
    std::vector<int> rates{1000};
    std::int64_t start = 0;
    FMaster->SafeOP(true, rates, 0, start);
    ASSERT_EQ(FMaster->FSlavesState, 4);
    EXPECT_TRUE(FMaster->FUsedGroups[5]);
    EXPECT_TRUE(FMaster->FUsedGroups[CmdGroup1]);
    // Outputs count twice and inputs once: 1 * 2 + 1 = 3.
    EXPECT_EQ(FMaster->expectedWKC[5], 3);
    EXPECT_EQ(FMaster->expectedWKC[CmdGroup1], 0);
}

TEST_F(TEthercatMasterChainTest, ATimingDeviceGetsEveryAssignmentWrittenOthersTheirActiveOnes)
{
    Bring(231);
    TSlave& slave = *FMaster->FDetectedSlaves[0];
    ASSERT_EQ(slave.FSyncManagerList.size(), 4u);
    TSyncManager& inputs = *slave.FSyncManagerList[1];
    ASSERT_EQ(inputs.Index, 0x1C13);
    std::vector<std::uint16_t> all;
    for (const auto& assign : inputs.FPDOAssignList) {
        all.push_back(assign->Index);
        assign->Active = false;
    }
    // One active assignment out of nine tells writing the active ones apart from writing all.
    inputs.FPDOAssignList[0]->Active = true;
    ASSERT_EQ(all.size(), 9u);
    for (const std::uint32_t id : {231u, 245u}) {
        SCOPED_TRACE(id);
        // Only the master's view of the id changes; the simulated module and its assignment list
        // stay the same for both passes.
        slave.SlaveId = id;
        // Without this the second pass would also collect the first pass's writes.
        FChain.ClearJournal();
        FMaster->ActivateConfiguration(false);
        std::vector<std::uint16_t> written;
        // Subindex 0 holds the number of entries, so only the others carry assigned indexes. Each
        // is put together low byte first, through unsigned bytes so that a high bit isn't
        // sign-extended.
        for (const auto& t : Sdo("ecx_SDOwrite"))
            if (t.Address == 0x1C13 && t.SubIndex != 0)
                written.push_back(static_cast<std::uint16_t>(static_cast<std::uint8_t>(t.Bytes[0]) | (static_cast<std::uint8_t>(t.Bytes[1]) << 8)));
        EXPECT_EQ(written, id == 245 ? all : std::vector<std::uint16_t>{all[0]});
        EXPECT_EQ(Sim().EntryValue(0x1C13, 0), LittleBytes<std::uint16_t>(static_cast<std::uint16_t>(written.size())));
    }
}

TEST_F(TEthercatMasterChainTest, OpWaitsOnTheFirstDataSlavesClockForTheStartLessTheLargestOffset)
{
    Bring(231);
    ASSERT_EQ(FMaster->FFirstECATDataSlave, 0);
    FMaster->FDetectedSlaves[0]->OPStartOffset = 0.5;
    // Every look at the master's clock moves the station's time on by 10 µs.
    FMaster->SetClock([this] { return FNowNs += 10000; }, [this](int AMs) { FNowNs += std::int64_t(AMs) * 1000000; });
    // 1.5 s less the 0.5 s offset leaves 1 s to wait, well within the 3.5 s bound above which the
    // wait would drop to 0.
    const std::int64_t start = Sim().SystemTime() + 1'500'000'000;
    const std::int64_t before = FNowNs;
    FMaster->OP(start);
    const std::int64_t waited = FNowNs - before;
    EXPECT_GE(waited, 1'000'000'000); // until 0.5 s before the start
    // The measured span covers the whole OP call, so the 10 ms of slack also takes in its other
    // clock readings.
    EXPECT_LT(waited, 1'010'000'000);
}
