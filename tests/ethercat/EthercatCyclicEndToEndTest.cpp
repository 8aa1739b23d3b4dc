// The whole acquisition on the simulated chain with the real timer thread: a rack gate (250), a
// 231 and a 226 taken from PreOp to Op by the stage hooks, every generator's samples arriving
// bit-exactly in the rings with running indexes, a frame lost on the wire requested again and
// slotted in, a worn cable's lost frames resent and a failed contact's given-up samples counted,
// a device command answered through the command slots, the way back to PreOp, and a slave taken
// off the ring.
#include "ethercat/KVDaqECATMasterModule.h"

#include "EthercatTestSupport.h"

#include "platform/station/ethercat/SimulatedEthercatCyclic.h"
#include "platform/station/ethercat/SimulatedRackInputs.h"



#include <algorithm>
#include <atomic>
#include <chrono>
#include <initializer_list>
#include <thread>

using namespace velmora::ethercat;
using namespace velmora::ethercat::ethercattests;
using namespace velmora::platform::station;

namespace {

// A generator's 24-bit code of channel AChannel's sample AIndex of the module ADevice.
std::uint32_t E2eCode(std::uint32_t ADevice, int AChannel, std::uint32_t AIndex)
{
    return (ADevice * 0x10101u + static_cast<std::uint32_t>(AChannel) * 0x3F07u + AIndex * 0x9E37u) & 0xFFFFFFu;
}

// Waits (real time) until APredicate holds; false after ATimeoutMs.
template <typename P>
bool E2eWaitFor(P APredicate, int ATimeoutMs = 10000)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ATimeoutMs);
    while (!APredicate()) {
        if (std::chrono::steady_clock::now() > until)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// The master on a simulated chain of the station's modules.
class TSimulatedChainTest : public ::testing::Test {
protected:
    // The modules AIds in chain order, with firmware 2.1.0 and hardware version AHardware, none
    // answering device commands.
    void AddSlaves(std::initializer_list<std::uint32_t> AIds, const char* AHardware)
    {
        for (std::uint32_t id : AIds) {
            TSimulatedEthercatSlave& slave = FChain.AddSlave(MarokinSlaveIdentity(id));
            slave.SetEntryValue(0x100A, 0, QStringLiteral("fw"), CoeTypeVisibleString, QByteArray("2.1.0"));
            slave.SetEntryValue(0x1009, 0, QStringLiteral("hw"), CoeTypeVisibleString, QByteArray(AHardware));
            slave.SetDeviceCommandHandler(TSimulatedEthercatSlave::NotSupportedHandler());
        }
    }
    // The master connected to the chain, its ASlaves modules found.
    void ConnectMaster(std::size_t ASlaves)
    {
        FMaster.Connect(QStringLiteral("sim0"), QString());
        ASSERT_TRUE(FMaster.FConnected);
        ASSERT_EQ(FMaster.InitConnection(), 0);
        ASSERT_EQ(FMaster.FDetectedSlaves.size(), ASlaves);
    }
    void TearDown() override
    {
        FMaster.StopTimer();
        FMaster.Disconnect();
        UnloadSoemLibrary();
    }

    TSimulatedSoemLibrary FLibrary;
    velmora::platform::soem::TScopedSoemLoader FLoader{&FLibrary};
    TSimulatedEthercatChain FChain{QStringLiteral("sim0")};
    TEthercatLogCapture FLog;
    TEthercatMaster FMaster;
};

class TCyclicEndToEndTest : public TSimulatedChainTest {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(InitSoemLibrary(QString()));
        AddSlaves({250, 231, 226}, "3.4.0.1");
        // The 231 answers command 149 with its board temperature.
        FChain.Slave(1).SetDeviceCommandHandler(
            TSimulatedEthercatSlave::CommandTableHandler({{149, QByteArray::fromHex("0000C84100004842")}}));
        for (int position : {1, 2}) {
            const std::uint32_t id = FChain.Slave(position).Identity().DeviceId;
            for (int c = 0; c < 16; ++c)
                FChain.Slave(position).ProcessData().SetSampleSource(
                    c, [id, c](std::uint32_t AIndex, std::int64_t) { return static_cast<std::int64_t>(E2eCode(id, c, AIndex)); });
        }
        FMaster.FCloseDeviceEvent = [this](void*, int ASlave) {
            ++FClosed;
            FClosedSlave = ASlave;
        };
        ConnectMaster(3);
    }
    // Reads one whole sample (every active channel) of the slave's ring; false when none is ready.
    bool ReadOne(int ASlave, std::vector<std::uint32_t>& AValues)
    {
        TSoemBuffer& ring = *FMaster.FDetectedSlaves[static_cast<std::size_t>(ASlave)]->DataBuffer;
        if (ring.GetReadAvail() < ring.SliceSize)
            return false;
        AValues.assign(static_cast<std::size_t>(ring.SliceSize / ring.DataSize), 0);
        for (std::uint32_t& value : AValues)
            ring.ReadSample(&value);
        return true;
    }

    std::atomic<int> FClosed{0};
    std::atomic<int> FClosedSlave{-1};
};

} // namespace

TEST_F(TCyclicEndToEndTest, AnAcquisitionRunsFromPreOpToOpAndBackWithEverySampleInPlace)
{
    const std::vector<TEthercatMaster::TSampleRateInfo> rates = {{0, 100}, {1, 1000}, {2, 2000}};
    // The frame that carries sample 100 of the 231 is lost on the wire.
    FChain.Slave(1).ProcessData().DropFrameWithSample(100);
    FMaster.OnBeforeInitiate(false, rates);
    FMaster.OnPreInitiate(false, rates);
    FMaster.OnInitiate(false, rates);
    ASSERT_EQ(FMaster.FSlavesState, 8);
    for (int position = 0; position < 3; ++position)
        EXPECT_EQ(FChain.Slave(position).State(), 8) << position;

    // Every sample of both modules in order, each channel its generator's code in the upper
    // three bytes, across the lost frame.
    for (int s : {1, 2}) {
        SCOPED_TRACE(s);
        const std::uint32_t id = FMaster.FDetectedSlaves[static_cast<std::size_t>(s)]->SlaveId;
        const std::size_t channels = id == 231 ? 8 : 16;
        std::vector<std::uint32_t> values;
        for (std::uint32_t index = 0; index < 300; ++index) {
            ASSERT_TRUE(E2eWaitFor([&] { return ReadOne(s, values); })) << "sample " << index;
            ASSERT_EQ(values.size(), channels);
            for (std::size_t c = 0; c < channels; ++c)
                ASSERT_EQ(values[c], E2eCode(id, static_cast<int>(c), index) << 8) << "sample " << index << " channel " << c;
        }
    }
    // The modules run at the rates the master set.
    EXPECT_EQ(FChain.Slave(1).ProcessData().SampleRate(), 1000);
    EXPECT_EQ(FChain.Slave(2).ProcessData().SampleRate(), 2000);
    const auto requests = FChain.Slave(1).ProcessData().RetransmitRequests();
    ASSERT_FALSE(requests.empty());
    EXPECT_EQ(requests.front().first, 100u);
    EXPECT_GE(FChain.Slave(1).ProcessData().ResentSamples(), 1u);
    EXPECT_EQ(FMaster.FDetectedSlaves[1]->LostMsgs, 0);
    EXPECT_TRUE(FChain.Slave(2).ProcessData().RetransmitRequests().empty());
    EXPECT_EQ(FMaster.FDetectedSlaves[0]->SyncJunctionLostSamples, 0);

    // A device command in Op goes through the command slots.
    std::uint8_t command[12] = {0, 16, 149, 0};
    std::uint8_t reply[12] = {};
    std::uint32_t size = sizeof(reply);
    ASSERT_EQ(FMaster.EthercatSendCommand(1, command, 12, reply, size, 1000), 0);
    EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(reply) + 4, 8), QByteArray::fromHex("0000C84100004842"));
    EXPECT_EQ(FChain.Slave(1).DeviceCommands().back().left(4), QByteArray(reinterpret_cast<const char*>(command), 4));

    // The 226 leaves the ring: it goes offline and its owner hears of it once.
    FChain.Slave(2).SetOffRing(true);
    ASSERT_TRUE(E2eWaitFor([&] { return FMaster.FDetectedSlaves[2]->Offline; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(FClosed.load(), 1);
    EXPECT_EQ(FClosedSlave.load(), 2);

    FMaster.OnStopTransfer();
    FMaster.OnClear(false, rates);
    EXPECT_EQ(FMaster.FSlavesState, 2);
    EXPECT_EQ(FChain.Slave(0).State(), 2);
    EXPECT_EQ(FChain.Slave(1).State(), 2);
    EXPECT_EQ(FClosed.load(), 1);
}

// A worn cable into the 231 corrupts one cyclic frame in fifty: the master asks for every lost
// message again and every sample of both modules is in place, none given up. Then the cable's
// contact fails for 1.5 s, longer than the second of samples a module keeps: the samples it
// could not send again are given up by the ring, read 0 and count as lost, the slave is marked
// as missing samples, and every other sample is in place.
TEST_F(TCyclicEndToEndTest, AWornCablesLostFramesAreResentAndAFailedContactLosesWhatTheRingGaveUp)
{
    const std::vector<TEthercatMaster::TSampleRateInfo> rates = {{0, 100}, {1, 1000}, {2, 1000}};
    FChain.SetCableFault(1, {.FrameLoss = 0.02});
    FMaster.OnBeforeInitiate(false, rates);
    FMaster.OnPreInitiate(false, rates);
    FMaster.OnInitiate(false, rates);
    ASSERT_EQ(FMaster.FSlavesState, 8);
    // Reads sample AIndex of both modules; the number of them that were given up (all zero).
    auto readBoth = [&](std::uint32_t AIndex, int& AGivenUp) {
        for (int s : {1, 2}) {
            const std::uint32_t id = FMaster.FDetectedSlaves[static_cast<std::size_t>(s)]->SlaveId;
            std::vector<std::uint32_t> values;
            if (!E2eWaitFor([&] { return ReadOne(s, values); })) {
                ADD_FAILURE() << "no sample " << AIndex << " of slave " << s;
                return false;
            }
            if (std::all_of(values.begin(), values.end(), [](std::uint32_t AValue) { return AValue == 0; })) {
                ++AGivenUp;
                continue;
            }
            for (std::size_t c = 0; c < values.size(); ++c)
                if (values[c] != E2eCode(id, static_cast<int>(c), AIndex) << 8) {
                    ADD_FAILURE() << "sample " << AIndex << " channel " << c << " of slave " << s;
                    return false;
                }
        }
        return true;
    };
    auto lost = [&](int ASlave) {
        std::int64_t total = 0;
        std::int64_t given = 0;
        FMaster.FDetectedSlaves[static_cast<std::size_t>(ASlave)]->DataBuffer->GetStats(total, given);
        return given;
    };
    int givenUp = 0;
    std::uint32_t index = 0;
    for (; index < 400; ++index)
        ASSERT_TRUE(readBoth(index, givenUp));
    EXPECT_EQ(givenUp, 0);
    EXPECT_GT(FChain.CorruptedFrames(), 10u);
    for (int s : {1, 2}) {
        SCOPED_TRACE(s);
        EXPECT_FALSE(FChain.Slave(s).ProcessData().RetransmitRequests().empty());
        EXPECT_GT(FMaster.FDetectedSlaves[static_cast<std::size_t>(s)]->DataBuffer->FRetransmittedSamples.load(), 0);
        EXPECT_EQ(lost(s), 0);
        EXPECT_FALSE(FMaster.FDetectedSlaves[static_cast<std::size_t>(s)]->MissingSamples);
    }

    FChain.SetCableFault(1, {.BrokenUntilNs = FChain.Slave(0).NowNs() + 1500000000});
    for (; index < 2400; ++index)
        ASSERT_TRUE(readBoth(index, givenUp));
    EXPECT_EQ(givenUp, lost(1) + lost(2));
    for (int s : {1, 2}) {
        SCOPED_TRACE(s);
        EXPECT_GT(lost(s), 0);
        EXPECT_LT(lost(s), 1500);
        EXPECT_TRUE(FMaster.FDetectedSlaves[static_cast<std::size_t>(s)]->MissingSamples);
    }
    FMaster.OnStopTransfer();
    FMaster.OnClear(false, rates);
    EXPECT_EQ(FMaster.FSlavesState, 2);
}

TEST_F(TCyclicEndToEndTest, InSetupModeTheChainStaysInSafeOpAndTheSamplesComeFrameByFrame)
{
    const std::vector<TEthercatMaster::TSampleRateInfo> rates = {{0, 100}, {1, 1000}, {2, 1000}};
    FMaster.OnPreInitiate(true, rates);
    FMaster.OnInitiate(true, rates);
    ASSERT_EQ(FMaster.FSlavesState, 4);
    EXPECT_EQ(FChain.Slave(1).State(), 4);
    std::vector<std::uint32_t> values;
    for (std::uint32_t index = 0; index < 100; ++index) {
        ASSERT_TRUE(E2eWaitFor([&] { return ReadOne(1, values); })) << "sample " << index;
        ASSERT_EQ(values.size(), 8u);
        for (int c = 0; c < 8; ++c)
            ASSERT_EQ(values[static_cast<std::size_t>(c)], E2eCode(231, c, index) << 8) << "sample " << index << " channel " << c;
    }
    EXPECT_GT(FMaster.FLoopSendRounds, 0);
    FMaster.OnStopTransfer();
    FMaster.OnClear(true, rates);
    EXPECT_EQ(FMaster.FSlavesState, 2);
    EXPECT_EQ(FChain.Slave(1).State(), 2);
    EXPECT_EQ(FClosed.load(), 0);
}

namespace {

// A single-channel strain-gauge module (158) of the station's rack at 40000 S/s, sixteen samples
// a message, beside the rack's gate. Its commands go through a command area of its own in its
// process data.
class TOwnCommandAreaEndToEndTest : public TSimulatedChainTest {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(InitSoemLibrary(QString()));
        AddSlaves({250, 158}, "3.4.0.1");
        WidenRackModuleMessages(FChain.Slave(1));
        FChain.Slave(1).SetDeviceCommandHandler(
            TSimulatedEthercatSlave::CommandTableHandler({{149, QByteArray::fromHex("0000C84100004842")}}));
        FChain.Slave(1).ProcessData().SetSampleSource(0, [this](std::uint32_t AIndex, std::int64_t) {
            // The loop loses the processor for 300 ms once, as on a busy machine.
            if (AIndex == 20000 && !FStalled.exchange(true))
                std::this_thread::sleep_for(std::chrono::milliseconds(300));
            return static_cast<std::int64_t>(E2eCode(158, 0, AIndex));
        });
        ConnectMaster(2);
    }

    std::atomic<bool> FStalled{false};
};

} // namespace

// Commands answered through the module's own command area while it sends 40000 S/s leave every
// sample in place: no message is asked for again, also after the loop fell 300 ms behind. (A
// command slot the master looked for where the module's status lies made it take the status as
// a reply and clear it, and a message read as one sample left holes of fifteen.)
TEST_F(TOwnCommandAreaEndToEndTest, CommandsInOpLeaveEveryFastSampleInPlace)
{
    const std::vector<TEthercatMaster::TSampleRateInfo> rates = {{0, 100}, {1, 40000}};
    FMaster.OnBeforeInitiate(false, rates);
    FMaster.OnPreInitiate(false, rates);
    FMaster.OnInitiate(false, rates);
    ASSERT_EQ(FMaster.FSlavesState, 8);
    const TControlPDOOffset& offsets = FMaster.FDetectedSlaves[1]->FControlPDOOffset;
    EXPECT_GT(offsets.ReceiveCommand, offsets.ReadPacketNumber) << "the reply slot lies behind the module's status";

    std::atomic<bool> done{false};
    std::atomic<int> answered{0};
    std::atomic<int> commands{0};
    std::thread commander([&] {
        while (!done) {
            std::uint8_t command[12] = {0, 16, 149, 0};
            std::uint8_t reply[12] = {};
            std::uint32_t size = sizeof(reply);
            ++commands;
            if (FMaster.EthercatSendCommand(1, command, 12, reply, size, 1000) == 0
                && QByteArray(reinterpret_cast<const char*>(reply) + 4, 8) == QByteArray::fromHex("0000C84100004842"))
                ++answered;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    });
    TSoemBuffer& ring = *FMaster.FDetectedSlaves[1]->DataBuffer;
    for (std::uint32_t index = 0; index < 80000; ++index) {
        if (!E2eWaitFor([&] { return ring.GetReadAvail() >= ring.SliceSize; })) {
            ADD_FAILURE() << "no sample " << index;
            break;
        }
        std::uint32_t value = 0;
        ring.ReadSample(&value);
        if (value != E2eCode(158, 0, index) << 8) {
            ADD_FAILURE() << "sample " << index;
            break;
        }
    }
    done = true;
    commander.join();
    EXPECT_TRUE(FStalled.load());
    EXPECT_TRUE(FChain.Slave(1).ProcessData().RetransmitRequests().empty());
    EXPECT_GT(commands.load(), 20);
    EXPECT_EQ(answered.load(), commands.load());
    FMaster.OnStopTransfer();
    FMaster.OnClear(false, rates);
}

namespace {

// A counter's 64-bit value of channel AChannel's sample AIndex: above 32 bits, so that a value
// cut to its low half shows.
std::uint64_t E2eCount(int AChannel, std::uint32_t AIndex)
{
    return (std::uint64_t(AChannel + 1) << 40) + std::uint64_t(AIndex) * 3 + std::uint64_t(AChannel);
}

class TCounterModuleEndToEndTest : public TSimulatedChainTest {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(InitSoemLibrary(QString()));
        AddSlaves({250, 246}, "1.0.0.1");
        for (int c = 0; c < 4; ++c)
            FChain.Slave(1).ProcessData().SetSampleSource(
                c, [c](std::uint32_t AIndex, std::int64_t) { return static_cast<std::int64_t>(E2eCount(c, AIndex)); });
        ConnectMaster(2);
    }
};

} // namespace

// The counter module's four counters reach the master's counter ring whole: every sample of each,
// all 64 bits, in order.
TEST_F(TCounterModuleEndToEndTest, EveryCounterValueReachesTheCounterRingWhole)
{
    const std::vector<TEthercatMaster::TSampleRateInfo> rates = {{0, 100}, {1, 1000}};
    FMaster.OnBeforeInitiate(false, rates);
    FMaster.OnPreInitiate(false, rates);
    FMaster.OnInitiate(false, rates);
    ASSERT_EQ(FMaster.FSlavesState, 8);
    TSlave& slave = *FMaster.FDetectedSlaves[1];
    ASSERT_EQ(slave.GetNoOfActiveCntChannels(), 4);
    TSoemBuffer& ring = *slave.CNTBuffer;
    ASSERT_EQ(ring.SliceSize, 4 * 8);
    for (std::uint32_t index = 0; index < 300; ++index) {
        ASSERT_TRUE(E2eWaitFor([&] { return ring.GetReadAvail() >= ring.SliceSize; })) << "sample " << index;
        for (int c = 0; c < 4; ++c) {
            std::uint64_t value = 0;
            ring.ReadSample(&value);
            ASSERT_EQ(value, E2eCount(c, index)) << "sample " << index << " counter " << c;
        }
    }
    EXPECT_TRUE(FChain.Slave(1).ProcessData().RetransmitRequests().empty());
    FMaster.OnStopTransfer();
    FMaster.OnClear(false, rates);
    EXPECT_EQ(FMaster.FSlavesState, 2);
}
