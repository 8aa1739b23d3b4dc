// The cyclic thread's handling of received process data on hand-built slaves: new, repeated, lost
// and restarted messages, sample counts, the collection of samples into the rings with their
// indexes, full rings, the GPS record and the forced drops of the retransmission test. The test
// calls the routines as the timer thread would.
#include "ethercat/KVDaqECATMasterModule.h"

#include "EthercatTestSupport.h"

#include <chrono>
#include <cstring>
#include <future>

using namespace velmora::ethercat;
using namespace velmora::ethercat::ethercattests;

namespace {

constexpr int CiGroup = 1;

class TCyclicInputTest : public ::testing::Test {
protected:
    TCyclicInputTest() { FMaster.FTimeSync = std::make_unique<std::mutex>(); }

    // A slave of group 1 with active channel entries at the given image offsets.
    TSlave& Add(std::uint32_t AId, std::initializer_list<int> AChannelOffsets = {}, int AGroup = CiGroup)
    {
        auto slave = std::make_unique<TSlave>();
        slave->SlaveId = AId;
        slave->Group = AGroup;
        slave->Index = static_cast<int>(FMaster.FDetectedSlaves.size());
        slave->Name = QStringLiteral("Slave%1").arg(slave->Index);
        slave->StartTime = -1;
        for (int offset : AChannelOffsets) {
            auto pdo = std::make_unique<TPDO>();
            pdo->Active = true;
            pdo->AbsoluteByteOffset = offset;
            slave->FChPDODataList.push_back(pdo.get());
            FChannels.push_back(std::move(pdo));
        }
        FMaster.FDetectedSlaves.push_back(std::move(slave));
        return *FMaster.FDetectedSlaves.back();
    }
    void Size(int ARate = 1000)
    {
        FMaster.InitiateBuffer(std::vector<int>(FMaster.FDetectedSlaves.size(), ARate));
    }
    std::uint8_t* Image(int AGroup = CiGroup) { return FMaster.IOmaps.Group(AGroup); }
    void Put32(int AOffset, std::uint32_t AValue) { std::memcpy(Image() + AOffset, &AValue, 4); }
    std::vector<std::uint8_t> Read(TSoemBuffer& ABuffer)
    {
        std::vector<std::uint8_t> bytes;
        std::vector<std::uint8_t> item(static_cast<std::size_t>(ABuffer.DataSize));
        while (ABuffer.GetReadAvail() > 0) {
            ABuffer.ReadSample(item.data());
            bytes.insert(bytes.end(), item.begin(), item.end());
        }
        return bytes;
    }
    void Collect(bool ASetupMode = false) { FMaster.CollectData(CiGroup, FPacket, ASetupMode); }

    TEthercatLogCapture FLog;
    TEthercatMaster FMaster;
    std::vector<std::unique_ptr<TPDO>> FChannels;
    velmora::platform::soem::TEC_PdoPacketDesc FPacket{};
};

} // namespace

// ---- new, repeated and lost messages ------------------------------------------------------------------

TEST_F(TCyclicInputTest, RunningNumbersTellNewLostAndRestartedMessages)
{
    TSlave& slave = Add(104);
    struct TStep {
        std::uint32_t Last;
        std::uint32_t Samples;
        bool New;
        int Lost;
        int LossLines;
        int RestartLines;
    };
    const TStep steps[] = {
        {10, 4, true, 0, 0, 0},  // first message: 7..10
        {14, 4, true, 0, 0, 0},  // 11..14 follows
        {14, 4, false, 0, 0, 0}, // the same message again
        {22, 4, true, 4, 1, 0},  // 19..22: 15..18 lost
        {26, 4, true, 0, 1, 0},  // 23..26 follows again
        {3, 4, true, 0, 1, 1},   // the device started anew: 0..3, behind 27
        {7, 4, true, 0, 1, 1},   // and goes on from there
    };
    for (const TStep& step : steps) {
        slave.LostMsgs = 0; // the padding of the cyclic routine took the previous loss
        EXPECT_EQ(FMaster.IsDataNew(step.Last, step.Samples, 1, slave), step.New) << step.Last;
        EXPECT_EQ(slave.LostMsgs, step.Lost) << step.Last;
        EXPECT_EQ(FLog.LinesContaining(QStringLiteral("NumOfLostMsgs: ")).size(), step.LossLines) << step.Last;
        EXPECT_EQ(FLog.LinesContaining(QStringLiteral("went back")).size(), step.RestartLines) << step.Last;
    }
    const QStringList loss = FLog.LinesContaining(QStringLiteral("NumOfLostMsgs: "));
    ASSERT_EQ(loss.size(), 1);
    EXPECT_TRUE(loss[0].contains(QStringLiteral("NumOfLostMsgs: 4 Slave: 0 MsgCounter: 19 ExpectedMsgCounter: 15 OldExpectedMsgCounter: 11")))
        << loss[0].toStdString();
    EXPECT_FALSE(FMaster.IsDataNew(0, 0, 1, slave)); // no samples, nothing new
}

TEST_F(TCyclicInputTest, RunningNumbersFollowAcrossTheirWrap)
{
    TSlave& slave = Add(104);
    EXPECT_TRUE(FMaster.IsDataNew(0xFFFFFFFFu, 2, 1, slave));
    EXPECT_TRUE(FMaster.IsDataNew(1, 2, 1, slave)); // 0 and 1 follow 2^32 - 1
    EXPECT_EQ(slave.LostMsgs, 0);
    EXPECT_TRUE(FLog.LinesContaining(QStringLiteral("TEthercatMaster.IsDataNew")).isEmpty());
}

TEST_F(TCyclicInputTest, ARetransmittingSlaveKeepsNoLossButTheLossIsLogged)
{
    TSlave& slave = Add(104);
    slave.Retransmit = true;
    FMaster.IsDataNew(10, 4, 1, slave);
    EXPECT_TRUE(FMaster.IsDataNew(22, 4, 1, slave));
    EXPECT_EQ(slave.LostMsgs, 0);
    EXPECT_EQ(FLog.LinesContaining(QStringLiteral("NumOfLostMsgs: 8")).size(), 1);
    EXPECT_FALSE(FMaster.HasLostMessages());
}

TEST_F(TCyclicInputTest, AThousandAndOneRepeatsWarnOnceForASlaveWithActiveSyncChannels)
{
    // The warning names the slave's serial number, read from the chain.
    velmora::platform::station::TSimulatedSoemLibrary library;
    velmora::platform::soem::TScopedSoemLoader loader{&library};
    ASSERT_TRUE(InitSoemLibrary(QString()));
    {
        TSlave& slave = Add(104, {40});
        slave.FHasSyncChannels = true;
        TSlave& quiet = Add(104); // no active channel: repeats are not counted
        quiet.FHasSyncChannels = true;
        FMaster.IsDataNew(10, 4, 1, slave);
        FMaster.IsDataNew(10, 4, 1, quiet);
        for (int k = 1; k <= 1000; ++k) {
            FMaster.IsDataNew(10, 4, 1, slave);
            FMaster.IsDataNew(10, 4, 1, quiet);
        }
        EXPECT_EQ(slave.WrongSamplesInARow, 1000u);
        EXPECT_TRUE(FLog.LinesContaining(QStringLiteral("Device stopped receiving new samples!")).isEmpty());
        FMaster.IsDataNew(10, 4, 1, slave);
        const QStringList warnings = FLog.LinesContaining(QStringLiteral("Device stopped receiving new samples!"));
        ASSERT_EQ(warnings.size(), 1);
        EXPECT_TRUE(warnings[0].contains(QStringLiteral("Name: Slave0 (")) && warnings[0].endsWith(QStringLiteral("Index: 0")))
            << warnings[0].toStdString();
        EXPECT_EQ(slave.WrongSamplesInARow, 0u);
        EXPECT_EQ(quiet.WrongSamplesInARow, 0u);
    }
    UnloadSoemLibrary();
}

TEST_F(TCyclicInputTest, GroupValidationUsesEachSlavesControlEntries)
{
    TSlave& counted = Add(110); // packet number and message counter
    counted.FControlPDOOffset.ReadPacketNumber = 0;
    counted.FControlPDOOffset.MsgCounter = 4;
    counted.FControlPDOOffset.SampleCount = 4;
    TSlave& toggled = Add(104); // toggle only
    toggled.FControlPDOOffset.RToggle = 8;
    TSlave& bare = Add(104); // neither entry
    TSlave& other = Add(104, {}, 2);
    other.ValidData = true;

    Image()[4] = 3 << 4; // three in bits 4-7: 2^3 samples
    EXPECT_EQ(FMaster.GetExpectedSampleCount(0, Image()), 8);
    Put32(0, 7); // samples 0..7
    Image()[8] = 0;
    FMaster.ValidateGroupData(Image(), CiGroup);
    EXPECT_TRUE(counted.ValidData);
    EXPECT_TRUE(toggled.ValidData);
    EXPECT_FALSE(bare.ValidData);
    EXPECT_FALSE(other.ValidData);
    EXPECT_EQ(counted.FExpectedMsgCounter, 8u);

    // The toggle did not change and the packet number did not move: nothing new.
    FMaster.ValidateGroupData(Image(), CiGroup);
    EXPECT_FALSE(counted.ValidData);
    EXPECT_FALSE(toggled.ValidData);
    Image()[8] = 4; // bit 2
    Put32(0, 15);
    FMaster.ValidateGroupData(Image(), CiGroup);
    EXPECT_TRUE(counted.ValidData);
    EXPECT_TRUE(toggled.ValidData);
}

TEST(TCyclicSampleCounts, CountsDecodeByDeviceKind)
{
    TEthercatMaster master;
    auto slave = std::make_unique<TSlave>();
    slave->FControlPDOOffset.SampleCount = 0;
    master.FDetectedSlaves.push_back(std::move(slave));
    std::uint8_t image[IOMapGroupBytes] = {0x2B}; // bits 3-7 read 5, bits 4-7 read 2
    struct TCase {
        std::uint32_t Id;
        int Expected;
    };
    for (const TCase& c : {TCase{105, 5}, {251, 5}, {104, 2}, {110, 4}, {231, 4}, {247, 0}, {100, 1}}) {
        master.FDetectedSlaves[0]->SlaveId = c.Id;
        EXPECT_EQ(master.GetExpectedSampleCount(0, image), c.Expected) << c.Id;
    }
}

// ---- collection ----------------------------------------------------------------------------------------

TEST_F(TCyclicInputTest, TwentyFourBitSamplesTakeTheirIndexesAcrossTheWrap)
{
    TSlave& slave = Add(104, {20, 30});
    slave.FControlPDOOffset.SampleCount = 2;
    slave.FControlPDOOffset.ReadPacketNumber = 4;
    slave.ValidData = true;
    Size();
    Image()[2] = 2 << 4;
    Put32(4, 0xFFFFFFFFu);
    const std::uint8_t first[6] = {0x56, 0x34, 0x12, 0x01, 0x02, 0x03};
    const std::uint8_t second[6] = {0xAA, 0xBB, 0xCC, 0x04, 0x05, 0x06};
    std::memcpy(Image() + 20, first, 6);
    std::memcpy(Image() + 30, second, 6);
    Collect();
    EXPECT_TRUE(slave.DataReceived);
    EXPECT_EQ(slave.DataBuffer->WriteIdx, 0); // 2^32 - 1, then 0
    const std::vector<std::uint8_t> expected = {0, 0x56, 0x34, 0x12, 0, 0xAA, 0xBB, 0xCC, 0, 0x01, 0x02, 0x03, 0, 0x04, 0x05, 0x06};
    EXPECT_EQ(Read(*slave.DataBuffer), expected);
    EXPECT_FALSE(slave.MissingSamples);
}

TEST_F(TCyclicInputTest, SamplesWithoutAPacketNumberHaveNoIndex)
{
    TSlave& slave = Add(100, {20});
    slave.ValidData = true;
    Size();
    Put32(20, 0x11223344);
    Collect();
    Collect();
    EXPECT_EQ(slave.DataBuffer->WriteIdx, -1);
    EXPECT_EQ(Read(*slave.DataBuffer), (std::vector<std::uint8_t>{0x44, 0x33, 0x22, 0x11, 0x44, 0x33, 0x22, 0x11}));
}

TEST_F(TCyclicInputTest, ATwoByteDeviceStoresItsFirstChannelOnly)
{
    TSlave& slave = Add(105, {20, 40, 60});
    slave.FControlPDOOffset.SampleCount = 2;
    slave.ValidData = true;
    Size();
    ASSERT_EQ(slave.DataBuffer->DataSize, 2);
    Image()[2] = 3 << 3; // three samples in bits 3-7
    const std::uint8_t values[6] = {1, 2, 3, 4, 5, 6};
    std::memcpy(Image() + 20, values, 6);
    std::memset(Image() + 40, 0xEE, 30);
    Collect();
    EXPECT_EQ(Read(*slave.DataBuffer), (std::vector<std::uint8_t>{1, 2, 3, 4, 5, 6}));
}

TEST_F(TCyclicInputTest, OnlyValidSlavesOfTheGroupAreCollected)
{
    TSlave& stale = Add(100, {20});
    TSlave& other = Add(100, {20}, 2);
    other.ValidData = true;
    Size();
    Collect();
    EXPECT_EQ(stale.DataBuffer->GetReadAvail(), 0);
    EXPECT_EQ(other.DataBuffer->GetReadAvail(), 0);
    EXPECT_FALSE(other.DataReceived);
}

TEST_F(TCyclicInputTest, StoppingAcquisitionChangesNothingAndTakesNoLock)
{
    TSlave& slave = Add(100, {20});
    slave.ValidData = true;
    Size();
    FMaster.FAcqStopping = true;
    std::lock_guard held(*FMaster.FTimeSync);
    auto done = std::async(std::launch::async, [this] { Collect(); });
    ASSERT_EQ(done.wait_for(std::chrono::seconds(2)), std::future_status::ready);
    EXPECT_EQ(slave.DataBuffer->GetReadAvail(), 0);
    EXPECT_FALSE(slave.DataReceived);
}

TEST_F(TCyclicInputTest, AFullRingDropsTheValueAndKeepsItsUnreadData)
{
    TSlave& slave = Add(100, {20});
    slave.ValidData = true;
    TSoemBuffer& ring = *slave.DataBuffer;
    ring.ReserveMem(16);
    ring.DataSize = 4;
    ring.SliceSize = 4;
    ring.SampleRate = 1000;
    ring.Reset();
    for (std::uint32_t v = 1; v <= 5; ++v) {
        Put32(20, v);
        Collect();
    }
    EXPECT_EQ(Read(ring), (std::vector<std::uint8_t>{1, 0, 0, 0, 2, 0, 0, 0, 3, 0, 0, 0}));
    EXPECT_TRUE(slave.MissingSamples);
    EXPECT_EQ(FLog.LinesContaining(QStringLiteral("Data Lost, NIC:")).size(), 2); // the fourth and the fifth value
}

TEST_F(TCyclicInputTest, StartAndSampleTimesComeFromFlaggedPackets)
{
    TSlave& slave = Add(104, {20});
    slave.ValidData = true;
    Size();
    FPacket.Time = 7'250'000'000;
    FPacket.Counter = 99;
    Collect(); // not flagged
    EXPECT_EQ(slave.StartTime, -1);
    FPacket.StartFlag = 1;
    Collect();
    EXPECT_EQ(slave.StartTime, 7'000'000'000);
    EXPECT_DOUBLE_EQ(slave.Timer.Time, 0.25);
    EXPECT_EQ(slave.Timer.QPCOfSample, 99);
    EXPECT_TRUE(slave.Timer.AcqStarted);
}

// ---- GPS record ------------------------------------------------------------------------------------------

TEST_F(TCyclicInputTest, TheGPSRecordIsStoredAndAnOversizeLengthRefused)
{
    TSlave& junction = Add(245, {100});
    junction.FControlPDOOffset.JBGPSLength = 1400;
    junction.FControlPDOOffset.JBGPSData = 1402;
    Size();
    const std::uint8_t record[] = {5, 0, 'G', 'P', 'R', 'M', 'C'};
    std::memcpy(Image() + 1400, record, sizeof(record));
    FMaster.CollectGPSData(CiGroup, FPacket);
    std::vector<std::uint8_t> stored = Read(*junction.DataBuffer);
    ASSERT_EQ(stored.size(), 160u);
    double time = 0;
    std::memcpy(&time, stored.data(), 8);
    EXPECT_EQ(time, -1.0);
    EXPECT_TRUE(std::equal(std::begin(record), std::end(record), stored.begin() + 8));

    // 1400 + 2 + 85 runs past the 1486 bytes of the image.
    const std::uint8_t tooLong[] = {85, 0};
    std::memcpy(Image() + 1400, tooLong, 2);
    FMaster.CollectGPSData(CiGroup, FPacket);
    EXPECT_EQ(junction.DataBuffer->GetReadAvail(), 0);
    EXPECT_EQ(FLog.LinesContaining(QStringLiteral("does not fit")).size(), 1);
}

// ---- retransmission test -------------------------------------------------------------------------------

TEST_F(TCyclicInputTest, ForcedDropsGrowPeriodByPeriodAndStartAgain)
{
    TSlave& slave = Add(104, {20});
    slave.FControlPDOOffset.SampleCount = 2;
    Image()[2] = 1 << 4; // one sample per message
    Size(1000);
    FMaster.FTestProcedures.ActivateDataLost = true;
    FMaster.FTestProcedures.MaxForceDataLostCnt = 3;
    FMaster.FTestProcedures.ForceDataLostRateMs = 20; // a period of 20 samples
    TSoemBuffer& ring = *slave.DataBuffer;
    std::vector<int> drops;
    for (std::uint32_t period = 0; period < 7; ++period) {
        int dropped = 0;
        for (std::uint32_t f = 0; f < 20; ++f) {
            const std::uint32_t idx = period * 20 + f;
            if (FMaster.RetransmitTest(slave, idx))
                ++dropped;
            else
                ring.WriteIdx = idx; // taken
        }
        drops.push_back(dropped);
    }
    EXPECT_EQ(drops, (std::vector<int>{1, 2, 3, 4, 5, 2, 3}));
}

TEST_F(TCyclicInputTest, ForcedDropsNeedAPeriodOfOneSampleOrMore)
{
    TSlave& slave = Add(104, {20});
    Size(10);
    FMaster.FTestProcedures.ForceDataLostRateMs = 50; // 50 ms at 10 Hz: half a sample
    for (std::uint32_t idx = 0; idx < 100; ++idx)
        EXPECT_FALSE(FMaster.RetransmitTest(slave, idx)) << idx;
    FMaster.FTestProcedures.ForceDataLostRateMs = 0;
    for (std::uint32_t idx = 0; idx < 100; ++idx)
        EXPECT_FALSE(FMaster.RetransmitTest(slave, idx)) << idx;
}
