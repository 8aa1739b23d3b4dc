// One tick of the cyclic exchange against a stand-in for the library's cyclic calls: the frames
// each pass asks of the used groups, the send rounds of setup mode, the second pass bounded by
// what the fullest module holds, and the retransmit request written into the outputs. The test
// calls the tick as the timer thread would.
#include "ethercat/KVDaqECATMasterModule.h"

#include "EthercatTestSupport.h"

#include <cstring>
#include <deque>

using namespace velmora::ethercat;
using namespace velmora::ethercat::ethercattests;
namespace psoem = velmora::platform::soem;

namespace {

struct TLoopFrame {
    int Group = 0;
    int Samples = 1;
    std::vector<std::pair<int, std::uint32_t>> Words; // offset, 32-bit value
};

// What the stand-in library saw and what it will deliver.
struct TLoopLibrary {
    std::vector<std::array<std::uint32_t, 32>> Sends;       // NumOfSamples at each full send
    std::vector<std::array<std::uint32_t, 32>> SingleSends; // and at each single send
    std::deque<TLoopFrame> Pending;
};
TLoopLibrary* GLoopLibrary = nullptr;

std::array<std::uint32_t, 32> LoopCounts(const psoem::TEC_MarokinMsgInfo* AInfo)
{
    std::array<std::uint32_t, 32> counts{};
    std::memcpy(counts.data(), AInfo->NumOfSamples, sizeof(AInfo->NumOfSamples));
    return counts;
}
std::int32_t LoopSend(psoem::TECX_Context*, psoem::TEC_MarokinMsgInfo* AInfo, psoem::TEC_MarokinMsgOutputInfo*, std::uint32_t*)
{
    GLoopLibrary->Sends.push_back(LoopCounts(AInfo));
    return 1;
}
std::int32_t LoopSendSingle(psoem::TECX_Context*, psoem::TEC_MarokinMsgInfo* AInfo, psoem::TEC_MarokinMsgOutputInfo*)
{
    GLoopLibrary->SingleSends.push_back(LoopCounts(AInfo));
    return 1;
}
std::int32_t LoopReceive(psoem::TECX_Context*, void* ABuffer, psoem::TEC_PdoPacketDesc* ADesc)
{
    if (GLoopLibrary->Pending.empty())
        return 0;
    const TLoopFrame frame = GLoopLibrary->Pending.front();
    GLoopLibrary->Pending.pop_front();
    *ADesc = psoem::TEC_PdoPacketDesc{};
    ADesc->Group = static_cast<std::uint8_t>(frame.Group);
    ADesc->NumOfSamples = frame.Samples;
    ADesc->Length = IOMapGroupBytes;
    auto* bytes = static_cast<std::uint8_t*>(ABuffer);
    std::memset(bytes, 0, IOMapGroupBytes);
    for (const auto& [offset, value] : frame.Words)
        std::memcpy(bytes + offset, &value, 4);
    return 1;
}
std::int32_t LoopCheckError(psoem::TECX_Context*, std::uint32_t* ACode)
{
    *ACode = 0;
    return 0;
}

class TCyclicLoopTest : public ::testing::Test {
protected:
    TCyclicLoopTest()
    {
        GLoopLibrary = &FLibrary;
        soem_send_processdata = &LoopSend;
        soem_send_processdata_single = &LoopSendSingle;
        soem_recv_pdo_packet = &LoopReceive;
        soem_check_error = &LoopCheckError;
        FMaster.FTimeSync = std::make_unique<std::mutex>();
        FMaster.FMsgInfo.TimeRegInfo.Group = NoTimeRegulationGroup;
        FMaster.FMaxAllowedSamples.fill(100);
    }
    ~TCyclicLoopTest() override
    {
        soem_send_processdata = nullptr;
        soem_send_processdata_single = nullptr;
        soem_recv_pdo_packet = nullptr;
        soem_check_error = nullptr;
        GLoopLibrary = nullptr;
    }
    void Use(std::initializer_list<int> AGroups)
    {
        for (int g : AGroups)
            FMaster.FUsedGroups[static_cast<std::size_t>(g)] = true;
    }
    // A data slave of group 1 whose buffer counter lies at 40 and whose toggle at 44.
    TSlave& AddCounting(std::uint32_t AId = 104)
    {
        auto slave = std::make_unique<TSlave>();
        slave->SlaveId = AId;
        slave->Group = 1;
        slave->Index = static_cast<int>(FMaster.FDetectedSlaves.size());
        slave->FControlPDOOffset.BufCount = 40;
        slave->FControlPDOOffset.RToggle = 44;
        FMaster.FDetectedSlaves.push_back(std::move(slave));
        return *FMaster.FDetectedSlaves.back();
    }

    TEthercatLogCapture FLog;
    TLoopLibrary FLibrary;
    TEthercatMaster FMaster;
};

} // namespace

TEST_F(TCyclicLoopTest, TheFirstPassAsksTwoFramesOfEveryUsedGroupAndCommandsOnlyThere)
{
    Use({1, 2, 3, CmdGroup1});
    FMaster.SoemTimerFunc(nullptr, false);
    ASSERT_EQ(FLibrary.Sends.size(), 2u);
    for (int g = 0; g < 32; ++g) {
        const bool used = g == 1 || g == 2 || g == 3 || g == CmdGroup1;
        EXPECT_EQ(FLibrary.Sends[0][static_cast<std::size_t>(g)], used ? 2u : 0u) << g;
        EXPECT_EQ(FLibrary.Sends[1][static_cast<std::size_t>(g)], 0u) << g; // nothing left in any module
    }
    EXPECT_TRUE(FLibrary.SingleSends.empty());
}

TEST_F(TCyclicLoopTest, SetupModeSendsFrameByFrame)
{
    Use({1, 2, 3});
    FMaster.SoemTimerFunc(nullptr, true);
    EXPECT_TRUE(FLibrary.Sends.empty());
    ASSERT_EQ(FLibrary.SingleSends.size(), 2u); // two rounds of one frame per group
    EXPECT_EQ(FLibrary.SingleSends[0][1], 2u);
    EXPECT_EQ(FLibrary.SingleSends[1][1], 1u);
}

TEST_F(TCyclicLoopTest, TheSecondPassFetchesWhatTheFullestModuleHolds)
{
    struct TCase {
        int MaxAllowed;
        bool Ignore;
        int Expected;
    };
    for (const TCase& c : {TCase{100, false, 4}, {3, false, 3}, {100, true, 0}}) {
        FLibrary = {};
        FMaster.FDetectedSlaves.clear();
        Use({1});
        FMaster.FMaxAllowedSamples[1] = c.MaxAllowed;
        TSlave& slave = AddCounting();
        slave.IgnoreNumOfSamplesOnDevice = c.Ignore;
        slave.FExpectedToggle = 0;
        FLibrary.Pending.push_back({1, 1, {{40, 5}, {44, 0}}}); // counter 5, toggle as expected
        FMaster.SoemTimerFunc(nullptr, false);
        EXPECT_EQ(FMaster.FSamplesLeft[1], 4) << c.MaxAllowed;
        ASSERT_EQ(FLibrary.Sends.size(), 2u);
        EXPECT_EQ(FLibrary.Sends[1][1], static_cast<std::uint32_t>(c.Expected)) << c.MaxAllowed << c.Ignore;
    }
}

TEST_F(TCyclicLoopTest, ARetransmitRequestIsLoggedOnceAndWrittenEveryTick)
{
    Use({1});
    FMaster.ec_group[1].Obytes = 64; // the outputs are rebuilt before every send
    TSlave& slave = AddCounting();
    slave.Name = QStringLiteral("Amp");
    slave.Retransmit = true;
    slave.FControlPDOOffset.WritePacketNumber = 8;
    slave.FControlPDOOffset.RestransmitSize = 12;
    slave.FControlPDOOffset.RetransmitCnt = 13;
    TSoemBuffer& ring = *slave.DataBuffer;
    ring.ReserveMem(4000);
    ring.DataSize = 4;
    ring.SliceSize = 4;
    ring.SampleRate = 1000;
    ring.Reset();
    const std::uint32_t value = 1;
    bool lost = false;
    ring.WriteSample(&value, 0, lost, 0);
    ring.WriteSample(&value, 0, lost, 6); // 1..5 missing
    for (int tick = 0; tick < 3; ++tick) {
        FMaster.SoemTimerFunc(nullptr, false);
        std::uint32_t idx = 0;
        std::memcpy(&idx, FMaster.IOmaps.Group(1) + 8, 4);
        EXPECT_EQ(idx, 1u) << tick;
        EXPECT_EQ(FMaster.IOmaps.Group(1)[12], slave.LastRetransmitPackage.Len) << tick;
        EXPECT_EQ(FMaster.IOmaps.Group(1)[13], 16) << tick; // the request counter, in the upper nibble
    }
    EXPECT_GT(slave.LastRetransmitPackage.Len, 0);
    EXPECT_EQ(FLog.LinesContaining(QStringLiteral("Amp(0) Retransmit idx: 1 Len: ")).size(), 1);
    EXPECT_EQ(FMaster.FRetransmittedSamples, slave.LastRetransmitPackage.Len);
}

TEST_F(TCyclicLoopTest, ASyncJunctionCountsAMessageCounterThatIsNeitherTheLastNorTheNext)
{
    Use({2});
    FMaster.FMsgInfo.TimeRegInfo.Group = 2;
    auto junction = std::make_unique<TSlave>();
    junction->SlaveId = 250;
    junction->Group = 2;
    junction->FControlPDOOffset.ReadPacketNumber = 40;
    junction->FExpectedMsgCounter = 1; // as the counters are reset at the start
    junction->FOldExpectedMsgCounter = 0;
    FMaster.FDetectedSlaves.push_back(std::move(junction));
    // 0 and 16 follow on, a repeat is no loss, bit 31 is not part of the counter; 80 skips 48 and 64.
    for (std::uint32_t counter : {0u, 16u, 16u, 0x80000000u | 32u, 80u})
        FLibrary.Pending.push_back({2, 1, {{40, counter}}});
    FMaster.SoemTimerFunc(nullptr, false);
    EXPECT_EQ(FMaster.FDetectedSlaves[0]->SyncJunctionLostSamples, 1);
}
