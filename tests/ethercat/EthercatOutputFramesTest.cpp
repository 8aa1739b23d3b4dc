// The output frames of one cycle on hand-built output groups: CAN messages packed into frames of
// 296 bytes, at most 80 frames, and analog-output values spread over frames with their toggle,
// packet number and value count.
#include "ethercat/KVDaqECATMasterModule.h"

#include "EthercatTestSupport.h"

#include <cstring>
#include <numeric>

using namespace velmora::ethercat;
using namespace velmora::ethercat::ethercattests;

namespace {

class TOutputFramesTest : public ::testing::Test {
protected:
    // One output slave in group AGroup whose first (transmit or channel) entry lies at AEntry.
    TSlave& Add(std::uint32_t AId, int AGroup, int AEntry)
    {
        auto slave = std::make_unique<TSlave>();
        slave->SlaveId = AId;
        slave->Group = AGroup;
        slave->Index = static_cast<int>(FMaster.FDetectedSlaves.size());
        auto pdo = std::make_unique<TPDO>();
        pdo->Active = true;
        pdo->AbsoluteByteOffset = AEntry;
        (AId == 236 ? slave->FChPDOTxDataList : slave->FChPDODataList).push_back(pdo.get());
        FEntries.push_back(std::move(pdo));
        slave->DataOutputBuffer->ReserveMem(1 << 20);
        slave->DataOutputBuffer->SliceSize = 4;
        FMaster.FUsedGroups[static_cast<std::size_t>(AGroup)] = true;
        FMaster.FDetectedSlaves.push_back(std::move(slave));
        FMaster.InitOutputGroups();
        return *FMaster.FDetectedSlaves.back();
    }
    const std::uint8_t* Frame(int AOutputGroup, int AFrame)
    {
        return FMaster.FIOMapOutputBuffers[static_cast<std::size_t>(AOutputGroup)].data() + AFrame * IOMapGroupBytes;
    }

    TEthercatLogCapture FLog;
    TEthercatMaster FMaster;
    std::vector<std::unique_ptr<TPDO>> FEntries;
};

} // namespace

TEST_F(TOutputFramesTest, CanMessagesArePackedIntoFramesOf296Bytes)
{
    struct TCase {
        std::vector<int> Sizes;
        std::vector<int> FrameOfMessage;
    };
    const TCase cases[] = {
        {{200, 200, 200}, {0, 1, 2}}, // 200 + 200 exceeds 296
        {{296}, {0}},                 // exactly one frame
        {{100, 196, 1}, {0, 0, 1}},
    };
    for (const TCase& c : cases) {
        FMaster.FDetectedSlaves.clear();
        TSlave& slave = Add(236, 2, 10);
        std::uint8_t fill = 1;
        for (int size : c.Sizes) {
            std::vector<std::uint8_t> message(static_cast<std::size_t>(size), fill++);
            slave.DataOutputBuffer->WriteSlice(message.data(), size);
        }
        FMaster.PrepareCANOutputBuffers();
        ASSERT_EQ(FMaster.FIOMapOutputGroups, (std::vector<std::uint8_t>{2}));
        EXPECT_EQ(FMaster.FOutputNumOfSamples[0], static_cast<std::uint32_t>(c.FrameOfMessage.back() + 1)) << c.Sizes.size();
        EXPECT_EQ(FMaster.FMsgInfo.ActiveGroups[2], 1);
        int position = 0;
        for (std::size_t k = 0; k < c.Sizes.size(); ++k) {
            if (k > 0 && c.FrameOfMessage[k] != c.FrameOfMessage[k - 1])
                position = 0;
            const std::uint8_t* at = Frame(0, c.FrameOfMessage[k]) + 10 + position;
            EXPECT_EQ(at[0], k + 1) << k;
            EXPECT_EQ(at[c.Sizes[k] - 1], k + 1) << k;
            position += c.Sizes[k];
        }
        EXPECT_EQ(slave.DataOutputBuffer->Count(), 0);
    }
}

TEST_F(TOutputFramesTest, MoreCanMessagesThanEightyFramesWaitForTheNextCycle)
{
    TSlave& slave = Add(236, 2, 10);
    std::vector<std::uint8_t> message(296, 7);
    for (int k = 0; k < 81; ++k)
        slave.DataOutputBuffer->WriteSlice(message.data(), 296);
    FMaster.PrepareCANOutputBuffers();
    EXPECT_EQ(FMaster.FOutputNumOfSamples[0], 80u);
    EXPECT_EQ(slave.DataOutputBuffer->Count(), 1);
    FMaster.PrepareCANOutputBuffers(); // the frames are cleared and the last message goes
    EXPECT_EQ(FMaster.FOutputNumOfSamples[0], 1u);
    EXPECT_EQ(Frame(0, 0)[10], 7);
    EXPECT_EQ(Frame(0, 1)[10], 0);
}

TEST_F(TOutputFramesTest, AnalogOutputsFillWholeFramesAndKeepTheRest)
{
    TSlave& slave = Add(153, 3, 100);
    slave.FControlPDOOffset.OutputWritePacketLength = 20;
    slave.FControlPDOOffset.OutputWriteToggle = 21;
    slave.FControlPDOOffset.OutputWritePacketNumber = 22;
    FMaster.FMaxAllowedSamples[3] = 4;
    for (std::int32_t v = 0; v < 45; ++v)
        slave.DataOutputBuffer->WriteSlice(&v);
    FMaster.PrepareAOOutputBuffers();
    EXPECT_EQ(FMaster.FOutputNumOfSamples[0], 2u);
    for (int f = 0; f < 2; ++f) {
        const std::uint8_t* frame = Frame(0, f);
        EXPECT_EQ(frame[20], 20) << f;
        EXPECT_EQ(frame[21], f == 0 ? 1 : 0) << f;
        std::uint32_t packet = 0;
        std::memcpy(&packet, frame + 22, 4);
        EXPECT_EQ(packet, static_cast<std::uint32_t>(20 * f)) << f;
        for (int k = 0; k < 20; ++k) {
            std::int32_t value = -1;
            std::memcpy(&value, frame + 100 + 4 * k, 4);
            EXPECT_EQ(value, 20 * f + k) << f << " " << k;
        }
    }
    EXPECT_EQ(slave.DataOutputBuffer->GetReadAvail(), 5 * 4);
    EXPECT_EQ(slave.OutputBufferWriteIdx, 40u);
    FMaster.PrepareAOOutputBuffers(); // five values make no whole frame
    EXPECT_EQ(FMaster.FOutputNumOfSamples[0], 0u);
    EXPECT_EQ(slave.DataOutputBuffer->GetReadAvail(), 5 * 4);
}

TEST_F(TOutputFramesTest, AnalogOutputsTakeAtMostEightyFrames)
{
    TSlave& slave = Add(153, 3, 100);
    FMaster.FMaxAllowedSamples[3] = 100;
    for (std::int32_t v = 0; v < 2000; ++v)
        slave.DataOutputBuffer->WriteSlice(&v);
    FMaster.PrepareAOOutputBuffers();
    EXPECT_EQ(FMaster.FOutputNumOfSamples[0], 80u);
    EXPECT_EQ(slave.DataOutputBuffer->GetReadAvail(), 400 * 4);
}

TEST_F(TOutputFramesTest, AnOutputDeviceWithoutFrameLayoutIsSkippedWithOneLine)
{
    TSlave& slave = Add(247, 3, 100);
    FMaster.FMaxAllowedSamples[3] = 4;
    for (std::int32_t v = 0; v < 45; ++v)
        slave.DataOutputBuffer->WriteSlice(&v);
    FMaster.FIOMapOutputGroups = {3}; // even as an output group it has nothing to send
    FMaster.FIOMapOutputBuffers.assign(1, {});
    FMaster.FOutputNumOfSamples.assign(1, 0);
    FMaster.FOutputCurrentSample.assign(1, 0);
    FMaster.PrepareAOOutputBuffers();
    FMaster.PrepareAOOutputBuffers();
    EXPECT_EQ(FMaster.FOutputNumOfSamples[0], 0u);
    EXPECT_EQ(slave.DataOutputBuffer->GetReadAvail(), 45 * 4);
    EXPECT_EQ(FLog.LinesContaining(QStringLiteral("has no output frame layout")).size(), 1);
}
