// The simulated modules' messages frame by frame on a clock the test steps: samples by index from
// the session's start, at most one second held, repeats without a new sample, resends from the
// held second only, and the timing device's counter in steps of 16.
#include "EthercatTestSupport.h"

#include "platform/station/StationChannel.h"
#include "platform/station/ethercat/SimulatedEthercatCyclic.h"

#include <array>
#include <cstring>

using namespace velmora::ethercat::ethercattests;
using namespace velmora::platform::station;

namespace {

// The 231's areas: outputs RTRCount at 1, RTR8count at 2, WritePacketNumber at 4; inputs the
// toggle at 0, SampleCount at 2, BufCounter at 4, ReadPacketNumber at 8, the channels from 12.
struct TSpdMessage {
    std::uint8_t Toggle = 0;
    std::uint8_t Count = 0;
    std::uint32_t Held = 0;
    std::uint32_t First = 0;
    std::uint32_t Channel0 = 0; // the three bytes of the first channel
};

class TSimulatedProcessDataTest : public ::testing::Test {
protected:
    explicit TSimulatedProcessDataTest(std::uint32_t ADeviceId = 231) : FSlave(MarokinSlaveIdentity(ADeviceId), [this] { return FNowNs; })
    {
        FSlave.RequestState(2);
        FSlave.RequestState(4);
        FSlave.ProcessData().Map(FOutputBytes, FInputBytes);
        FSlave.ProcessData().SetSampleSource(0, [](std::uint32_t AIndex, std::int64_t) { return std::int64_t(AIndex) * 3 + 0x100001; });
    }
    TSpdMessage Frame()
    {
        std::array<std::uint8_t, 64> inputs{};
        EXPECT_TRUE(FSlave.ProcessData().Exchange(FOutputs.data(), inputs.data(), false));
        TSpdMessage message;
        message.Toggle = inputs[0];
        message.Count = inputs[2];
        std::memcpy(&message.Held, inputs.data() + 4, 4);
        std::memcpy(&message.First, inputs.data() + 8, 4);
        message.Channel0 = inputs[12] | (inputs[13] << 8) | (inputs[14] << 16);
        return message;
    }
    void Request(std::uint8_t ACounter, std::uint32_t AFirst, std::uint8_t ALength)
    {
        FOutputs[1] = ACounter;
        FOutputs[2] = ALength;
        std::memcpy(FOutputs.data() + 4, &AFirst, 4);
    }
    static std::uint32_t Code(std::uint32_t AIndex) { return (AIndex * 3 + 0x100001) & 0xFFFFFF; }

    std::int64_t FNowNs = 5'000'000'000;
    TSimulatedEthercatSlave FSlave;
    int FOutputBytes = 0;
    int FInputBytes = 0;
    std::array<std::uint8_t, 64> FOutputs{};
};

class TSimulatedJunctionTest : public TSimulatedProcessDataTest {
protected:
    TSimulatedJunctionTest() : TSimulatedProcessDataTest(250) {}
};

} // namespace

TEST_F(TSimulatedProcessDataTest, SamplesAreNumberedFromTheFirstFrameAndAtMostOneSecondIsHeld)
{
    EXPECT_EQ(FOutputBytes, 8);
    EXPECT_EQ(FInputBytes, 12 + 8 * 4);
    const TSpdMessage first = Frame();
    EXPECT_EQ(first.First, 0u);
    EXPECT_EQ(first.Toggle, 4);
    EXPECT_EQ(first.Count, 0); // 2^0 samples
    EXPECT_EQ(first.Channel0, Code(0));
    // No new sample yet: the same message again.
    const TSpdMessage again = Frame();
    EXPECT_EQ(again.Toggle, first.Toggle);
    EXPECT_EQ(again.First, 0u);
    // 2.5 s later samples 1 .. 2500 are due; the module kept the newest second of them.
    FNowNs += 2'500'000'000;
    const TSpdMessage late = Frame();
    EXPECT_EQ(late.First, 1501u);
    EXPECT_EQ(late.Toggle, 0);
    EXPECT_EQ(late.Held, 1000u); // this message and 999 more
    EXPECT_EQ(late.Channel0, Code(1501));
    EXPECT_EQ(Frame().First, 1502u);
}

TEST_F(TSimulatedProcessDataTest, ARetransmissionIsResentFromTheHeldSecondOnly)
{
    Frame();
    FNowNs += 2'500'000'000; // samples 1 .. 1500 were never taken
    for (std::uint32_t index = 1501; index <= 1505; ++index)
        ASSERT_EQ(Frame().First, index);
    Request(0x10, 1502, 2);
    const TSpdMessage resent = Frame();
    EXPECT_EQ(resent.First, 1502u);
    EXPECT_EQ(resent.Channel0, Code(1502));
    EXPECT_EQ(Frame().First, 1503u);
    EXPECT_EQ(Frame().First, 1506u);
    // The same request again (its counter unchanged) is not a new one; samples never made are
    // not sent, nor is a request of length 0.
    EXPECT_EQ(Frame().First, 1507u);
    Request(0x20, 1000, 3);
    EXPECT_EQ(Frame().First, 1508u);
    Request(0x30, 1504, 0);
    EXPECT_EQ(Frame().First, 1509u);
    EXPECT_EQ(FSlave.ProcessData().ResentSamples(), 2u);
    const std::vector<std::pair<std::uint32_t, int>> requests{{1502, 2}, {1000, 3}};
    EXPECT_EQ(FSlave.ProcessData().RetransmitRequests(), requests);
}

TEST_F(TSimulatedProcessDataTest, ADroppedFrameIsReportedAndAPreOpSessionMakesNothing)
{
    FSlave.ProcessData().DropFrameWithSample(2);
    std::array<std::uint8_t, 64> inputs{};
    std::vector<bool> arrived;
    for (int frame = 0; frame < 4; ++frame) {
        arrived.push_back(FSlave.ProcessData().Exchange(FOutputs.data(), inputs.data(), false));
        FNowNs += 1'000'000;
    }
    EXPECT_EQ(arrived, (std::vector<bool>{true, true, false, true}));
    FSlave.RequestState(2);
    EXPECT_TRUE(FSlave.ProcessData().Exchange(FOutputs.data(), inputs.data(), false));
    EXPECT_EQ(FSlave.ProcessData().SamplesMade(), 4u);
}

TEST_F(TSimulatedJunctionTest, TheJunctionSendsAMessageEveryTenMillisecondsCountingInSixteens)
{
    EXPECT_EQ(Frame().First, 0u);
    FNowNs += 5'000'000;
    EXPECT_EQ(Frame().First, 0u);
    FNowNs += 5'000'000;
    EXPECT_EQ(Frame().First, 16u);
    FNowNs += 30'000'000; // three more are due, one a frame
    EXPECT_EQ(Frame().First, 32u);
    EXPECT_EQ(Frame().First, 48u);
    EXPECT_EQ(Frame().First, 64u);
    EXPECT_EQ(Frame().First, 64u);
}

TEST(TStationInputSampleSource, AStationInputReadsAsConverterCodesClampedToTheRange)
{
    std::recursive_mutex lock;
    TStationChannel channel(lock, [] { return std::int64_t(0); }, 1);
    TStationChannelInput input;
    input.Kind = sikCalibrator;
    input.Bus.Dc = 2.5;
    channel.SetInput(input);
    const TSimulatedSampleSource source = StationInputSampleSource(channel, 10.0);
    EXPECT_EQ(source(0, 0), 2097152); // 0.25 x (2^23 - 1), rounded
    input.Bus.Dc = -12;
    channel.SetInput(input);
    EXPECT_EQ(source(1, 1'000'000'000), -8388608);
}
