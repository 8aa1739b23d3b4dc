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

// The master maps the group again (a restart of the loop): the request and the message fields
// are found in the areas of the new mapping, the session starts afresh.
TEST_F(TSimulatedProcessDataTest, AfterAMappingAgainTheMessagesAndRequestsUseTheNewAreas)
{
    for (int frame = 0; frame < 3; ++frame) {
        Frame();
        FNowNs += 1'000'000;
    }
    FSlave.ProcessData().Map(FOutputBytes, FInputBytes);
    for (std::uint32_t index = 0; index <= 3; ++index) {
        ASSERT_EQ(Frame().First, index);
        FNowNs += 1'000'000;
    }
    Request(0x10, 2, 1);
    const TSpdMessage resent = Frame();
    EXPECT_EQ(resent.First, 2u);
    EXPECT_EQ(resent.Channel0, Code(2));
    EXPECT_EQ(FSlave.ProcessData().OutputEntry(QStringLiteral("RTRCount")), QByteArray(1, '\x10'));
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

// A first-family voltage module without a rate setting of its own samples on its SYNC0 pulses
// (register 0x09A0, ns): 16 of them a sample, 8 with hardware major version 1; a rate code
// written to 0x8020:1 wins, and without either the module runs at 1000 Hz.
TEST(TSimulatedVoltageModuleRate, AModuleWithoutARateSettingFollowsItsSync0Cycle)
{
    struct TCase {
        const char* Hardware;
        std::uint32_t Sync0Ns;
        std::uint16_t RateCode; // 0: none written
        int Rate;
    };
    const TCase cases[] = {
        {"2.0.0.0", 12500, 0, 5000}, {"2.0.0.0", 3125, 0, 20000}, {"1.0.0.0", 6250, 0, 20000},
        {"2.0.0.0", 1563, 0, 40000}, // the cycle is rounded to the ns: the nearest rate
        {"2.0.0.0", 0, 0, 1000},     {"2.0.0.0", 12500, 12, 1000},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.Hardware << " " << c.Sync0Ns << " " << c.RateCode);
        std::int64_t now = 5'000'000'000;
        TSimulatedEthercatSlave slave(MarokinSlaveIdentity(101), [&now] { return now; });
        slave.SetEntryValue(0x1009, 0, QStringLiteral("Manufacturer hardware version"), 0x0009, QByteArray(c.Hardware));
        QByteArray cycle(4, '\0');
        std::memcpy(cycle.data(), &c.Sync0Ns, 4);
        slave.SetRegisters(0x09A0, cycle);
        if (c.RateCode != 0)
            slave.SetEntryValue(0x8020, 1, QStringLiteral("Sample Rate"), 0x0006, QByteArray(reinterpret_cast<const char*>(&c.RateCode), 2));
        slave.RequestState(2);
        slave.RequestState(4);
        int outputs = 0;
        int inputs = 0;
        slave.ProcessData().Map(outputs, inputs);
        std::vector<std::uint8_t> out(std::size_t(outputs) + 1), in(std::size_t(inputs) + 1);
        slave.ProcessData().Exchange(out.data(), in.data(), false);
        EXPECT_EQ(slave.ProcessData().SampleRate(), c.Rate);
    }
}
