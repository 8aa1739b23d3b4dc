// The master's acquisition planning on hand-built slave lists: data and command groups, used and
// output groups, the pairing of timing devices, the sample buffers and message plan, the padding
// of lost messages, the data-loss signal and the time-regulation controllers; on the simulated
// chain the sample-rate settings and the alignment of the distributed clocks with the absolute start.
#include "ethercat/KVDaqECATMasterModule.h"

#include "EthercatTestSupport.h"

#include "core/runtime/Clock.h"
#include "core/runtime/DateTime.h"
#include "core/runtime/Exception.h"

#include <atomic>
#include <cstring>

using namespace velmora::ethercat;
using namespace velmora::ethercat::ethercattests;

namespace {

// A master with hand-built slaves; each slave's process data is one active input PDO.
class TEcapPlanningTest : public ::testing::Test {
protected:
    TSlave& Add(std::uint32_t AId, int AProcessDataBytes = 0, bool AHasCmd = false)
    {
        auto slave = std::make_unique<TSlave>();
        slave->SlaveId = AId;
        slave->Index = static_cast<int>(FMaster.FDetectedSlaves.size());
        slave->Name = QStringLiteral("Slave%1").arg(slave->Index);
        for (std::uint8_t io : {std::uint8_t(3), std::uint8_t(4)}) {
            auto manager = std::make_unique<TSyncManager>();
            manager->IO = io;
            if (io == 4 && AProcessDataBytes > 0) {
                auto assign = std::make_unique<TPDOAssign>();
                assign->Active = true;
                auto pdo = std::make_unique<TPDO>();
                pdo->BitLength = AProcessDataBytes * 8;
                pdo->Active = true;
                assign->FPDOList.push_back(std::move(pdo));
                manager->FPDOAssignList.push_back(std::move(assign));
            }
            slave->FSyncManagerList.push_back(std::move(manager));
        }
        FMaster.ec_slave[static_cast<std::size_t>(slave->Index + 1)].hascmd = AHasCmd ? 1 : 0;
        FMaster.ec_slavecount[0] = slave->Index + 1;
        FMaster.FDetectedSlaves.push_back(std::move(slave));
        return *FMaster.FDetectedSlaves.back();
    }
    // Channel entries of the slave's channel list, active as given.
    void Channels(TSlave& ASlave, std::initializer_list<bool> AActive)
    {
        for (bool active : AActive) {
            auto pdo = std::make_unique<TPDO>();
            pdo->Active = active;
            ASlave.FChPDODataList.push_back(pdo.get());
            FChannels.push_back(std::move(pdo));
        }
    }
    std::vector<int> Groups() const
    {
        std::vector<int> groups;
        for (const auto& slave : FMaster.FDetectedSlaves)
            groups.push_back(slave->Group);
        return groups;
    }
    void Plan(const std::vector<int>& ARates)
    {
        FMaster.BuildGroupTypes(ARates);
        FMaster.SetGroups(ARates, false);
    }

    TEthercatLogCapture FLog;
    TEthercatMaster FMaster;
    std::vector<std::unique_ptr<TPDO>> FChannels;
};

} // namespace

// ---- groups ------------------------------------------------------------------------------------------

TEST_F(TEcapPlanningTest, DataGroupsSplitAtTheImageSizeAndEachTypeStartsItsOwnGroup)
{
    // 42 + 3 x 14 = 84, then 684 and 1284 bytes; the third slave reaches 1884 and starts group 2.
    for (int i = 0; i < 3; ++i)
        Add(104, 600);
    Plan({1000, 1000, 1000});
    EXPECT_EQ(Groups(), (std::vector<int>{1, 1, 2}));

    // A second type gets a new number even though the first used only a few bytes.
    FMaster.FDetectedSlaves.clear();
    Add(104, 10);
    Add(104, 10);
    Plan({1000, 2000});
    EXPECT_EQ(Groups(), (std::vector<int>{1, 2}));
    EXPECT_EQ(TEthercatMaster::SlaveProcessDataSize(*FMaster.FDetectedSlaves[0], false), 10);
}

TEST_F(TEcapPlanningTest, GroupsWithTheSlowestMessagesComeFirst)
{
    Add(104, 10); // 320 µs: divider 1
    Add(106, 10); // 640 µs: divider 2
    Add(104, 10);
    Plan({1000, 1000, 1000});
    EXPECT_EQ(Groups(), (std::vector<int>{2, 1, 2}));
}

TEST_F(TEcapPlanningTest, DataGroupsNeverReachTheCommandGroups)
{
    // Every slave fills an image alone, so the n-th slave would need group n + 2.
    for (int i = 0; i < 30; ++i)
        Add(104, 1500);
    Plan(std::vector<int>(30, 1000));
    for (int i = 0; i < 28; ++i) {
        EXPECT_FALSE(FMaster.FDetectedSlaves[static_cast<std::size_t>(i)]->DisableGroup) << i;
        EXPECT_EQ(FMaster.FDetectedSlaves[static_cast<std::size_t>(i)]->Group, i + 1);
    }
    for (int i : {28, 29}) {
        const TSlave& slave = *FMaster.FDetectedSlaves[static_cast<std::size_t>(i)];
        EXPECT_TRUE(slave.DisableGroup) << i;
        EXPECT_EQ(slave.Group, 0) << i;
        EXPECT_EQ(FLog.LinesContaining(QStringLiteral("Slave%1(%1)").arg(i)).filter(QStringLiteral("no data")).size(), 1) << i;
    }
    FMaster.ApplyGroupsToLibrary();
    EXPECT_FALSE(FMaster.FUsedGroups[CmdGroup1]);
    EXPECT_FALSE(FMaster.FUsedGroups[CmdGroup2]);
    EXPECT_TRUE(FMaster.FUsedGroups[28]);
    EXPECT_FALSE(FMaster.FUsedGroups[29]);
}

TEST_F(TEcapPlanningTest, CommandSlavesBeyondFiftyOneGoToTheSecondCommandGroup)
{
    for (const int count : {51, 52, 103}) {
        FMaster.FDetectedSlaves.clear();
        FMaster.ec_slave = {};
        TEthercatLogCapture log;
        for (int i = 0; i < count; ++i)
            Add(104, 0, true);
        Plan(std::vector<int>(static_cast<std::size_t>(count), 1000));
        EXPECT_EQ(FMaster.FDetectedSlaves[50]->CmdGroup, CmdGroup1) << count;
        EXPECT_EQ(FMaster.FDetectedSlaves.back()->CmdGroup, count > 51 ? CmdGroup2 : CmdGroup1) << count;
        EXPECT_EQ(log.LinesContaining(QStringLiteral("ECAT CMD Group size exceeded both cmd groups size!")).size(), count > 102 ? 1 : 0);
        FMaster.ApplyGroupsToLibrary();
        EXPECT_TRUE(FMaster.FUsedGroups[CmdGroup1]);
        EXPECT_EQ(FMaster.FUsedGroups[CmdGroup2], count > 51) << count;
        EXPECT_EQ(FMaster.ec_slave[static_cast<std::size_t>(count)].cmdGroup, count > 51 ? CmdGroup2 : CmdGroup1);
        EXPECT_EQ(FMaster.ec_slave[1].group, 1);
    }
}

TEST_F(TEcapPlanningTest, AGroupIsUsedWhileAnyOfItsSlavesIsOnline)
{
    Add(104, 10);
    Add(104, 10).Offline = true; // last of group 1
    Add(104, 10).Offline = true;
    Add(104, 10).Offline = true; // group 2, all offline
    Plan({1000, 1000, 2000, 2000});
    ASSERT_EQ(Groups(), (std::vector<int>{1, 1, 2, 2}));
    FMaster.FUsedGroups[0] = true;
    FMaster.ApplyGroupsToLibrary();
    EXPECT_TRUE(FMaster.FUsedGroups[1]);
    EXPECT_FALSE(FMaster.FUsedGroups[2]);
    EXPECT_FALSE(FMaster.FUsedGroups[0]);
    EXPECT_FALSE(FMaster.FUsedGroups[CmdGroup1]);
}

TEST_F(TEcapPlanningTest, CommandSupportBufferLevelsAndOutputBuffersByDevice)
{
    Add(170);
    Add(150);
    Add(150, 0, true);
    Add(153);
    EXPECT_TRUE(FMaster.SupportsDeviceCommands(0));
    EXPECT_FALSE(FMaster.SupportsDeviceCommands(1));
    EXPECT_TRUE(FMaster.SupportsDeviceCommands(2));
    EXPECT_FALSE(FMaster.SupportsDeviceCommands(4));
    EXPECT_FALSE(FMaster.SlaveHasCmd(0));
    EXPECT_TRUE(FMaster.SlaveHasCmd(2));
    EXPECT_TRUE(FMaster.HasCmdSlaves());
    EXPECT_TRUE(FMaster.ReportsBufferLevel(0));
    EXPECT_FALSE(FMaster.ReportsBufferLevel(3));
}

TEST_F(TEcapPlanningTest, AGroupOfOutputBufferingSlavesBecomesAnOutputGroup)
{
    Add(153, 10);
    Add(236, 10);
    for (const bool withOther : {false, true}) {
        if (withOther)
            Add(160, 10);
        for (auto& slave : FMaster.FDetectedSlaves) {
            slave->Group = 3;
            slave->OutputBufferToggle = 1;
            slave->OutputBufferWriteIdx = 7;
        }
        FMaster.FUsedGroups = {};
        FMaster.FUsedGroups[3] = true;
        FMaster.InitOutputGroups();
        if (!withOther) {
            ASSERT_EQ(FMaster.FMsgOutputInfo.GroupLength, 1);
            EXPECT_EQ(FMaster.FIOMapOutputGroups, (std::vector<std::uint8_t>{3}));
            // The library's record is packed: its pointers are read by value.
            const std::uint8_t* group = FMaster.FMsgOutputInfo.Group;
            const std::uint8_t* buffers = FMaster.FMsgOutputInfo.OutputBuffers;
            const std::uint32_t* samples = FMaster.FMsgOutputInfo.NumOfSamples;
            EXPECT_EQ(group, FMaster.FIOMapOutputGroups.data());
            EXPECT_EQ(buffers, FMaster.FIOMapOutputBuffers[0].data());
            EXPECT_EQ(samples, FMaster.FOutputNumOfSamples.data());
            EXPECT_EQ(FMaster.FIOMapOutputBuffers[0].size(), 80u * 1486u);
        } else {
            EXPECT_EQ(FMaster.FMsgOutputInfo.GroupLength, 0);
            EXPECT_TRUE(FMaster.FIOMapOutputGroups.empty());
            const std::uint8_t* buffers = FMaster.FMsgOutputInfo.OutputBuffers;
            EXPECT_EQ(buffers, nullptr);
        }
        EXPECT_EQ(FMaster.FDetectedSlaves[0]->OutputBufferToggle, 0);
        EXPECT_EQ(FMaster.FDetectedSlaves[0]->OutputBufferWriteIdx, 0u);
    }
}

// ---- timing devices ----------------------------------------------------------------------------------

TEST_F(TEcapPlanningTest, TimingDevicesPairWithTheFirstOnlineDataSlave)
{
    TSlave& junction = Add(245);
    TSlave& first = Add(104);
    Add(104);
    FMaster.BuildGroupTypes({1000, 10000, 20000});
    FMaster.FTimerMs = 10;
    FMaster.FTimeDeviceInfo.TimeRegulationValues.Inputs.Diff = 5;
    FMaster.FTimeDeviceInfo.TimeRegulationValues.NTPCnt = 7;
    FMaster.FLimitCnt = 150;
    FMaster.AssignSyncJunctionDataSlaves();
    EXPECT_EQ(FMaster.FLimitCnt, 0);
    EXPECT_EQ(junction.SyncJunctionDataSlave, 1);
    EXPECT_FLOAT_EQ(junction.SyncJunctionDataMultiplier, 0.1f);
    EXPECT_EQ(FMaster.FTimeDeviceInfo.TimeRegulationValues.Outputs.ControlValues.size(), 100u);
    EXPECT_EQ(FMaster.FTimeDeviceInfo.TimeRegulationValues.Inputs.Diff, 0);
    EXPECT_EQ(FMaster.FTimeDeviceInfo.TimeRegulationValues.NTPCnt, 0);

    first.Offline = true;
    FMaster.FTimerMs = 30;
    FMaster.AssignSyncJunctionDataSlaves();
    EXPECT_EQ(junction.SyncJunctionDataSlave, 2);
    EXPECT_FLOAT_EQ(junction.SyncJunctionDataMultiplier, 0.05f);
    EXPECT_EQ(FMaster.FTimeDeviceInfo.TimeRegulationValues.Outputs.ControlValues.size(), 34u);

    FMaster.FDetectedSlaves[2]->SlaveId = 250; // no data slave left
    FMaster.AssignSyncJunctionDataSlaves();
    EXPECT_EQ(junction.SyncJunctionDataSlave, -1);
}

TEST_F(TEcapPlanningTest, TheTimeRegulationSlaveIsATimingDeviceWithDistributedClocks)
{
    Add(104);
    Add(245); // no distributed clocks
    Add(250);
    FMaster.ec_slave[1].hasdc = 1;
    FMaster.ec_slave[3].hasdc = 1;
    FMaster.FindTimeRegulationSlave(FMaster.FDetectedSlaves);
    EXPECT_EQ(FMaster.FTimeRegulationDevicePosition, 2);
    EXPECT_TRUE(FMaster.FDetectedSlaves[2]->TimeRegulationSlave);
    EXPECT_FALSE(FMaster.FDetectedSlaves[1]->TimeRegulationSlave);

    FMaster.FSyncJunctionDevicePosition = 1; // a junction before the chosen slave
    FMaster.FindTimeRegulationSlave(FMaster.FDetectedSlaves);
    EXPECT_EQ(FMaster.FTimeRegulationDevicePosition, 1);

    FMaster.FSyncJunctionDevicePosition = -1;
    FMaster.FActivateNTP = true; // any slave with distributed clocks
    FMaster.FindTimeRegulationSlave(FMaster.FDetectedSlaves);
    EXPECT_EQ(FMaster.FTimeRegulationDevicePosition, 0);
    EXPECT_FALSE(FMaster.FDetectedSlaves[2]->TimeRegulationSlave);

    FMaster.ec_slave[1].hasdc = 0;
    FMaster.ec_slave[3].hasdc = 0;
    FMaster.FindTimeRegulationSlave(FMaster.FDetectedSlaves);
    EXPECT_EQ(FMaster.FTimeRegulationDevicePosition, -1);
}

// ---- buffers, message plan and counters ----------------------------------------------------------------

TEST_F(TEcapPlanningTest, SampleBuffersHoldTwentySecondsOrTheDevicesFixedSize)
{
    TSlave& slow = Add(104);
    Channels(slow, {true, false, true});
    TSlave& can = Add(154);
    Channels(can, {true});
    TSlave& junction = Add(245);
    TSlave& frames = Add(236);
    FMaster.InitiateBuffer({5, 100, 1000, 1000});

    EXPECT_EQ(slow.DataBuffer->Size, 10 * 2 * 4 * 20); // sized for 10 S/s
    EXPECT_EQ(slow.DataBuffer->SampleRate, 5);
    EXPECT_EQ(slow.DataBuffer->SliceSize, 8);
    EXPECT_EQ(slow.CNTBuffer->SliceSize, 0);
    EXPECT_EQ(slow.CNTBuffer->Size, 0);
    EXPECT_EQ(slow.DataBuffer->RetransmitRefreshRate, 4);

    EXPECT_EQ(can.DataBuffer->Size, 1 * 10000 * 22 * 20); // 10000 S/s whatever its rate
    EXPECT_EQ(can.DataBuffer->DataSize, 22);
    EXPECT_EQ(can.TransmitCanDataBuffer->DataSize, 14);
    EXPECT_EQ(can.TransmitCanDataBuffer->Size, 100 * 14 * 20);

    EXPECT_EQ(junction.DataBuffer->Size, 320000);
    EXPECT_EQ(junction.DataBuffer->SliceSize, 160);

    EXPECT_EQ(frames.DataBuffer->Size, 165600000);
    EXPECT_EQ(frames.TransmitCanDataBuffer->SliceSize, 296);
    EXPECT_EQ(frames.TransmitCanDataBuffer->Size, 296 * 10000 * 20); // transmitted frames have room too
}

TEST_F(TEcapPlanningTest, OutputBuffersHoldTenSeconds)
{
    TSlave& ao = Add(153);
    Channels(ao, {true, true});
    FMaster.InitiateAOBuffer(0, 2);
    EXPECT_EQ(ao.DataOutputBuffer->SliceSize, 8);
    EXPECT_EQ(ao.DataOutputBuffer->Size, 10 * 8 * 10);
    FMaster.InitiateCANOutputBuffer(0, 1000, 296);
    EXPECT_EQ(ao.DataOutputBuffer->Size, 1000 * 296 * 10);
    EXPECT_THROW(FMaster.InitiateAOBuffer(1, 1000), velmora::core::ERangeError);
}

TEST_F(TEcapPlanningTest, TheMessagePlanFollowsTheGroupsMessageDelays)
{
    FMaster.FTimerMs = 10;
    FMaster.BuildMsgInfo(false, {});
    EXPECT_EQ(+FMaster.FMsgInfo.MinMsgDelay, 0u);
    EXPECT_EQ(+FMaster.FMsgInfo.NumOfEmptyMsgs, 1);
    EXPECT_EQ(+FMaster.FMsgInfo.EmptyMsgSize, 0);
    EXPECT_EQ(+FMaster.FMsgInfo.MsgDelay[5], 2000u);
    EXPECT_EQ(FMaster.FMsgInfo.TimeRegInfo.Group, 250);

    Add(104).Group = 1; // 320 µs
    Add(106).Group = 2; // 640 µs
    TSlave& junction = Add(250);
    junction.Group = 3; // 500 µs
    junction.TimeRegulationSlave = true;
    FMaster.FUsedGroups = {};
    FMaster.FUsedGroups[1] = FMaster.FUsedGroups[2] = FMaster.FUsedGroups[3] = true;
    FMaster.BuildMsgInfo(false, {1000, 1000, 1000});
    // The library's record is packed: its fields are read by value.
    const TEC_MarokinMsgInfo& info = FMaster.FMsgInfo;
    EXPECT_EQ(+info.MinMsgDelay, 320u);
    EXPECT_EQ((std::vector<std::uint32_t>{info.MsgDivider[1], info.MsgDivider[2], info.MsgDivider[3], info.MsgDivider[4]}),
              (std::vector<std::uint32_t>{1, 2, 2, 0}));
    // 6000 µs of the 10 ms tick: 18.75, 9.375 and 9.375 messages.
    EXPECT_EQ(FMaster.FMaxAllowedSamples[1], 19);
    EXPECT_EQ(FMaster.FMaxAllowedSamples[2], 9);
    EXPECT_EQ(FMaster.FMaxAllowedSamples[4], 0);
    EXPECT_EQ(info.ActiveGroups[3], 1);
    EXPECT_EQ(info.ActiveGroups[4], 0);
    EXPECT_EQ(+info.EmptyMsgSize, 4000); // 320 µs at 100 Mbit/s
    EXPECT_EQ(+info.NumOfEmptyMsgs, 5);
    EXPECT_EQ(info.TimeRegInfo.Group, 3);
}

TEST_F(TEcapPlanningTest, ResettingTheCountersPreparesEverySlaveForANewExchange)
{
    TSlave& slave = Add(107);
    slave.LostMsgs = 4;
    slave.StartTime = 9;
    slave.FExpectedToggle = 0;
    slave.MissingSamples = true;
    FMaster.FSamplesLeft[3] = 7;
    FMaster.ResetSlaveCounters(FMaster.FDetectedSlaves, false);
    EXPECT_EQ(slave.LostMsgs, 0);
    EXPECT_EQ(slave.StartTime, -1);
    EXPECT_EQ(slave.FExpectedToggle, 1);
    EXPECT_EQ(slave.FExpectedMsgCounter, 1u);
    EXPECT_EQ(slave.RetransmitCnt, 1);
    EXPECT_FALSE(slave.MissingSamples);
    EXPECT_TRUE(slave.Retransmit);
    EXPECT_EQ(FMaster.FSamplesLeft[3], 0);

    FMaster.FTestProcedures.DisableRetransmit = true;
    FMaster.ResetSlaveCounters(FMaster.FDetectedSlaves, false);
    EXPECT_FALSE(slave.Retransmit);
}

TEST_F(TEcapPlanningTest, TheTimerCallsTheCyclicRoutineWithItsSetupFlag)
{
    std::vector<bool> calls;
    FMaster.FOnTimerTick = [&calls](bool ASetupMode) { calls.push_back(ASetupMode); };
    FMaster.InitiateTimer(10);
    ASSERT_TRUE(FMaster.FSoemTimer);
    EXPECT_EQ(FMaster.FSoemTimer->Interval(), 10);
    FMaster.FSoemTimer->TimerFunc()(nullptr, true);
    EXPECT_EQ(calls, (std::vector<bool>{true}));
}

// ---- lost samples and the data-loss signal ---------------------------------------------------------------

TEST_F(TEcapPlanningTest, EveryLostMessageBecomesOneZeroSampleOfTheActiveChannels)
{
    FMaster.FTimeSync = std::make_unique<std::mutex>();
    TSlave& slave = Add(104);
    Channels(slave, {true, false, true, true});
    slave.DataBuffer->DataSize = 4;
    slave.DataBuffer->SliceSize = 12;
    slave.DataBuffer->ReserveMem(1200);
    std::memset(slave.DataBuffer->Mem.get(), 0xAA, 1200); // no zero there before the fill
    slave.DataBuffer->Reset();
    slave.LostMsgs = 2;
    TSlave& resending = Add(104);
    resending.Retransmit = true;
    TSlave& quiet = Add(104);

    FMaster.FillLostSamples(FMaster.FDetectedSlaves);
    EXPECT_EQ(slave.LostMsgs, 0);
    EXPECT_TRUE(slave.MissingSamples);
    ASSERT_EQ(slave.DataBuffer->GetReadAvail(), 24); // two complete slices of three values
    for (int k = 0; k < 6; ++k) {
        std::array<std::uint8_t, 4> value{};
        value.fill(0x55);
        slave.DataBuffer->ReadSample(value.data());
        EXPECT_EQ(value, (std::array<std::uint8_t, 4>{})) << k;
    }
    EXPECT_FALSE(resending.MissingSamples);
    EXPECT_TRUE(quiet.MissingSamples); // nothing lost, but it does not resend
}

TEST_F(TEcapPlanningTest, ALostRecordOfATimingDeviceIsZeroedWhole)
{
    TSlave& junction = Add(245);
    Channels(junction, {true});
    FMaster.InitiateBuffer({1000}); // one 160-byte record per sample
    ASSERT_EQ(junction.DataBuffer->DataSize, 160);
    std::memset(junction.DataBuffer->Mem.get(), 0xAA, static_cast<std::size_t>(junction.DataBuffer->Size));
    junction.LostMsgs = 1;
    FMaster.FillLostSamples(FMaster.FDetectedSlaves);
    ASSERT_EQ(junction.DataBuffer->GetReadAvail(), 160);
    std::array<std::uint8_t, 160> record{};
    record.fill(0x55);
    junction.DataBuffer->ReadSample(record.data());
    EXPECT_EQ(record, (std::array<std::uint8_t, 160>{}));
}

TEST(TEcapActiveChannels, ChannelNumbersMapToTheirPlaceAmongTheActiveChannels)
{
    TPDO a, b, c;
    a.Active = true;
    c.Active = true;
    const TPDOList list{&a, &b, &c};
    for (const auto& [channel, index] : {std::pair{1, 0}, {2, 0}, {3, 1}, {4, -1}, {0, -1}})
        EXPECT_EQ(TEthercatMaster::ActiveChannelIndex(list, channel), index) << channel;
    a.Active = false;
    EXPECT_EQ(TEthercatMaster::ActiveChannelIndex(list, 1), -1);
}

TEST_F(TEcapPlanningTest, TheDataLossSignalFiresOnceUntilCleared)
{
    TSlave& slave = Add(104);
    int fired = 0;
    void* sender = nullptr;
    slave.OnHWDataLost = [&](void* ASender) {
        ++fired;
        sender = ASender;
    };
    FMaster.TriggerHWDataLoss(slave);
    FMaster.TriggerHWDataLoss(slave);
    EXPECT_EQ(fired, 1);
    EXPECT_EQ(sender, static_cast<void*>(&FMaster));
    FMaster.FIsHwDataLossTriggered = false;
    FMaster.TriggerHWDataLoss(slave);
    EXPECT_EQ(fired, 2);
    FMaster.FIsHwDataLossTriggered = false;
    FMaster.OnStartDisconnect();
    FMaster.TriggerHWDataLoss(slave);
    EXPECT_EQ(fired, 2);
    EXPECT_FALSE(FMaster.FIsHwDataLossTriggered);
}

// ---- time regulation ---------------------------------------------------------------------------------------

TEST_F(TEcapPlanningTest, ReferenceMeasurementsGiveTheIntervalsDeviationFromOneSecond)
{
    FMaster.AssignSyncJunctionDataSlaves();
    TTimeRegulationValues& values = FMaster.FTimeDeviceInfo.TimeRegulationValues;
    FMaster.UpdateTimeRegulation({5000000000ull, 5000000000ull - 2000}, false);
    EXPECT_EQ(values.Inputs.RefTimeDiff, 0); // the first measurement
    EXPECT_EQ(values.Inputs.Diff, 2);
    values.ControlPosition = 9;
    FMaster.UpdateTimeRegulation({5000000000ull, 0}, false); // the same measurement again
    EXPECT_EQ(values.ControlPosition, 9);
    EXPECT_EQ(values.Inputs.Diff, 2);
    FMaster.UpdateTimeRegulation({6000000500ull, 6000003000ull}, false);
    EXPECT_EQ(values.Inputs.RefTimeDiff, 500);
    EXPECT_EQ(values.Inputs.OldRefTimeDiff, 500);
    EXPECT_EQ(values.Inputs.Diff, -2.5); // measured earlier than wanted
    EXPECT_EQ(values.ControlPosition, 0);
    EXPECT_EQ(values.OldMeasuredTime, 6000000500ull);
}

TEST(TEcapNtpFilter, ValuesWeighOneTwentiethFromTheTwentiethAndTheDriftComesEveryThirtyCalls)
{
    TTimeRegulationValues values;
    values.Inputs.Diff = 40;
    TEthercatMaster::FilterNTPTimeDiff(values);
    EXPECT_EQ(values.Inputs.Diff, 40); // the first value passes unchanged
    EXPECT_EQ(values.NTPFilterCnt, 1);
    for (int call = 2; call <= 19; ++call) {
        values.Inputs.Diff = 40;
        TEthercatMaster::FilterNTPTimeDiff(values);
    }
    values.Inputs.Diff = 60; // the 20th value weighs 1/20
    TEthercatMaster::FilterNTPTimeDiff(values);
    EXPECT_EQ(values.NTPFilterCnt, 20);
    EXPECT_DOUBLE_EQ(values.Inputs.Diff, 41);
    values.Inputs.Diff = 61; // and so does every later one
    TEthercatMaster::FilterNTPTimeDiff(values);
    EXPECT_EQ(values.NTPFilterCnt, 20);
    EXPECT_DOUBLE_EQ(values.Inputs.Diff, 42);
    values.Inputs.RefTimeDiff = 7;
    for (int call = 22; call <= 30; ++call) {
        values.Inputs.Diff = 42;
        TEthercatMaster::FilterNTPTimeDiff(values);
        if (call < 30) {
            EXPECT_EQ(values.Inputs.RefTimeDiff, 7) << call;
        }
    }
    EXPECT_EQ(values.Inputs.RefTimeDiff, 0); // the first drift: no earlier value
    const double at30 = values.Inputs.Diff;
    for (int call = 31; call <= 60; ++call) {
        values.Inputs.Diff = 81;
        TEthercatMaster::FilterNTPTimeDiff(values);
    }
    EXPECT_DOUBLE_EQ(values.Inputs.RefTimeDiff, values.Inputs.Diff - at30);
    EXPECT_GT(values.Inputs.RefTimeDiff, 0);
}

TEST(TEcapToggle, TheToggleFlipsBetweenZeroAndOne)
{
    EXPECT_EQ(TEthercatMaster::InvertToggle(0), 1);
    EXPECT_EQ(TEthercatMaster::InvertToggle(1), 0);
    EXPECT_EQ(TEthercatMaster::InvertToggle(2), 0);
}

TEST(TEcapRegulateTime, TheStepFollowsTheOffsetWithinTheLimit)
{
    struct TCase {
        double Diff, Ref, OldRef;
        std::int64_t Limit;
        int Count;
        std::int64_t LimitAfter;
        int Value;
    };
    const TCase cases[] = {
        {0.4, 0, 0, 50, 0, 0, -1},       // c below 0.5: nothing, the limit restarts
        {60, 0, 0, 190, 10, 200, -1},    // 30 cut to what the limit leaves
        {60, 0, 0, 0, 30, 30, -1},       //
        {-60, 0, 0, 0, 30, -30, 1},      // a late chain gains samples
        {8, 0, 0, 0, 5, 5, -1},          //
        {8, 0, 30, 0, 1, 1, -1},         // a jumpy reference quarters a small offset: c = 2
        {8, 0, 15, 0, 2, 2, -1},         // and halves it: c = 4
        {0, 1000, 1000, 0, 2, 2, -1},    // the drift counts 5/1000: c = 5
    };
    for (const TCase& test : cases) {
        TTimeRegulationOutputs outputs;
        outputs.ControlValues.assign(4, 0);
        std::int64_t limit = test.Limit;
        TEthercatMaster::RegulateTime({test.Ref, test.OldRef, test.Diff}, outputs, limit);
        EXPECT_EQ(outputs.BurstSamplesCnt, test.Count) << test.Diff << " " << test.OldRef;
        EXPECT_EQ(limit, test.LimitAfter) << test.Diff;
        EXPECT_EQ(outputs.ControlValues, std::vector<int>(4, test.Value)) << test.Diff;
    }
}

TEST_F(TEcapPlanningTest, NtpRegulationSendsFixedBurstsWithinItsLimit)
{
    TTimeRegulationOutputs outputs;
    outputs.ControlValues.assign(5, 9);
    FMaster.FLimitCnt = 2000;
    FMaster.RegulateTimeNTP({5, 0, 20000}, outputs, false);
    EXPECT_EQ(outputs.BurstSamplesCnt, 0);
    EXPECT_EQ(outputs.ControlValues, std::vector<int>(5, 0));
    EXPECT_EQ(FMaster.FLimitCnt, 1500);

    FMaster.RegulateTimeNTP({5, 0, 20000}, outputs, false);
    EXPECT_EQ(outputs.BurstSamplesCnt, 3);
    EXPECT_EQ(outputs.ControlValues, (std::vector<int>{-1, 1, -1, 0, 0}));
    EXPECT_EQ(FMaster.FLimitCnt, 1501);

    FMaster.RegulateTimeNTP({-5, 0, -20}, outputs, false);
    EXPECT_EQ(outputs.ControlValues, (std::vector<int>{1, -1, 1, 0, 0}));
    EXPECT_EQ(FMaster.FLimitCnt, 0); // small offset and drift: the limit restarts

    FMaster.FLimitCnt = 12;
    FMaster.RegulateTimeNTP({5, 0, 20000}, outputs, true);
    EXPECT_EQ(outputs.BurstSamplesCnt, 0);
    EXPECT_EQ(outputs.ControlValues, std::vector<int>(5, 0));
    EXPECT_EQ(FMaster.FLimitCnt, 12);
}

TEST_F(TEcapPlanningTest, EveryGroupTakesItsTimeInTheSameSample)
{
    FMaster.FMsgInfo.TakeTime[4] = 1;
    FMaster.SetTakeTimeSample(3);
    for (int g = 0; g < 32; ++g) {
        EXPECT_EQ(FMaster.FMsgInfo.TakeTimeSample[g], 3) << g;
        EXPECT_EQ(FMaster.FMsgInfo.TakeTime[g], 0) << g;
    }
}

// ---- on the simulated chain ----------------------------------------------------------------------------------

namespace {

using velmora::platform::station::TSimulatedEthercatSlave;

class TEcapChainTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(InitSoemLibrary(QString())); }
    void TearDown() override
    {
        FMaster.reset();
        UnloadSoemLibrary();
    }
    TEthercatMaster& Connected(std::initializer_list<std::uint32_t> AIds)
    {
        for (std::uint32_t id : AIds)
            FChain.AddSlave(MarokinSlaveIdentity(id), [this] { return FNowNs.load(); });
        FMaster = std::make_unique<TEthercatMaster>();
        FMaster->SetClock([this] { return FNowNs.load(); }, [this](int AMs) { FNowNs += std::int64_t(AMs) * 1000000; });
        FMaster->Connect(QStringLiteral("sim0"), QString());
        EXPECT_TRUE(FMaster->FConnected);
        EXPECT_EQ(FMaster->InitConnection(), 0);
        EXPECT_EQ(FMaster->FDetectedSlaves.size(), AIds.size());
        FChain.ClearJournal();
        return *FMaster;
    }
    // The sample-rate writes (object 0x8020:1) by library slave number.
    std::vector<std::pair<int, QByteArray>> RateWrites() const
    {
        std::vector<std::pair<int, QByteArray>> writes;
        for (const auto& t : FChain.Journal(QStringLiteral("ecx_SDOwrite")))
            if (t.Address == 0x8020 && t.SubIndex == 1)
                writes.emplace_back(t.Slave, t.Bytes.toHex(' ').toUpper());
        return writes;
    }
    std::vector<velmora::platform::station::TSimulatedEthercatTransfer> Datagrams(const char* AFunction, std::uint16_t ARegister) const
    {
        std::vector<velmora::platform::station::TSimulatedEthercatTransfer> result;
        for (const auto& t : FChain.Journal(QString::fromLatin1(AFunction)))
            if (t.Address == ARegister)
                result.push_back(t);
        return result;
    }

    velmora::platform::station::TSimulatedSoemLibrary FLibrary;
    velmora::platform::soem::TScopedSoemLoader FLoader{&FLibrary};
    velmora::platform::station::TSimulatedEthercatChain FChain{QStringLiteral("sim0")};
    TEthercatLogCapture FLog;
    std::atomic<std::int64_t> FNowNs{0};
    std::unique_ptr<TEthercatMaster> FMaster;
};

using TRateWrites = std::vector<std::pair<int, QByteArray>>;

} // namespace

TEST_F(TEcapChainTest, EveryModuleFamilyGetsItsRateInItsOwnCoding)
{
    TEthercatMaster& master = Connected({100, 100, 101, 101, 152, 107, 108, 169});
    master.FDetectedSlaves[3]->FilterOn = true;
    master.FDetectedSlaves[4]->SupportsFactorRead = true;
    master.WriteSampleRateSettings({10, 3, 1000, 1000, 20000, 10000, 10000, 1000}, false);
    EXPECT_EQ(RateWrites(), (TRateWrites{{1, "05 00"}, {2, "00 00"}, {4, "0C 00"}, {5, "20 4E 00 00"}, {6, "10 27"}, {7, "06 00"}, {8, "0C 00"}}));

    // The early pass: only the devices that need their rate before the initiation.
    FChain.ClearJournal();
    master.WriteSampleRateSettings({10, 3, 1000, 1000, 20000, 10000, 10000, 1000}, true);
    EXPECT_EQ(RateWrites(), (TRateWrites{{4, "0C 00"}, {8, "0C 00"}}));

    // Offline slaves get nothing in either pass.
    FChain.ClearJournal();
    master.FDetectedSlaves[3]->Offline = true;
    master.FDetectedSlaves[7]->Offline = true;
    master.WriteSampleRateSettings({10, 3, 1000, 1000, 20000, 10000, 10000, 1000}, true);
    EXPECT_TRUE(RateWrites().empty());
}

TEST_F(TEcapChainTest, OnlyTheAnalogueOutputModuleSwitchesToBufferedOutput)
{
    TEthercatMaster& master = Connected({153, 104});
    master.EnableAOBufferedMode(1);
    master.EnableAOBufferedMode(2);
    EXPECT_TRUE(FChain.Journal(QStringLiteral("ecx_SDOwrite")).empty());
    master.EnableAOBufferedMode(0);
    const auto writes = FChain.Journal(QStringLiteral("ecx_SDOwrite"));
    ASSERT_EQ(writes.size(), 1u);
    EXPECT_EQ(writes[0].Slave, 1);
    EXPECT_EQ(writes[0].Address, 0x8020);
    EXPECT_EQ(writes[0].SubIndex, 2);
    EXPECT_EQ(writes[0].Bytes, QByteArray(1, '\0'));
}

TEST_F(TEcapChainTest, TheConnectionBindsATenMillisecondTimerToTheCyclicRoutine)
{
    TEthercatMaster& master = Connected({104});
    int calls = 0;
    master.FOnTimerTick = [&calls](bool) { ++calls; };
    ASSERT_TRUE(master.FSoemTimer);
    EXPECT_EQ(master.FSoemTimer->Interval(), 10);
    ASSERT_TRUE(master.FSoemTimer->TimerFunc());
    master.FSoemTimer->TimerFunc()(nullptr, false);
    EXPECT_EQ(calls, 1);
}

TEST_F(TEcapChainTest, ARateOutsideSixteenBitsWritesNothingAtAll)
{
    TEthercatMaster& master = Connected({100, 107});
    EXPECT_THROW(master.WriteSampleRateSettings({10, 70000}, false), velmora::core::ERangeError);
    EXPECT_THROW(master.WriteSampleRateSettings({-1, 1000}, false), velmora::core::ERangeError);
    EXPECT_TRUE(RateWrites().empty());
    EXPECT_EQ(TEthercatMaster::SampleRateCode(40000), 1);
    EXPECT_EQ(TEthercatMaster::SampleRateCode(100), 15);
    EXPECT_EQ(TEthercatMaster::SampleRateCode(65535), 0);
    EXPECT_EQ(TEthercatMaster::SampleRateDividerCode(80), 1);
    EXPECT_THROW(TEthercatMaster::SampleRateDividerCode(65536), velmora::core::ERangeError);
}

TEST_F(TEcapChainTest, TheAbsoluteStartRestartsTheClocksOnlyBeyondTheAllowedDeviation)
{
    // 2026-12-17 00:00:00 is 850780800 s after the clocks' epoch.
    const std::int64_t start = 850780800LL * 1000000000LL;
    const auto fake = std::make_shared<velmora::core::TFakeClock>();
    velmora::core::TScopedClock clock(fake);
    TEthercatMaster& master = Connected({250, 104, 107});
    EXPECT_EQ(master.FTimeRegulationDevicePosition, 0); // chosen when the chain was enumerated
    EXPECT_TRUE(master.FDetectedSlaves[0]->TimeRegulationSlave);
    master.FSyncJunctionDevicePosition = 0;
    master.FDetectedSlaves[0]->JBMode = 4;
    master.FOnGetStartAbsClock = [](void*, velmora::core::TDateTime& AStart) { AStart = velmora::core::EncodeDateTime(2026, 12, 17, 0, 0, 0, 0); };
    master.InitiateSyncJunction(0);
    EXPECT_TRUE(FChain.Journal().empty()); // mode 4 takes no absolute start

    master.FDetectedSlaves[0]->JBMode = 2;
    for (const std::int64_t behind : {std::int64_t(1000000000), std::int64_t(1000001000)}) {
        FChain.ClearJournal();
        for (int p = 0; p < 3; ++p) {
            TSimulatedEthercatSlave& slave = FChain.Slave(p);
            const std::int64_t offset = slave.SystemTimeOffset() + (start - behind) - slave.SystemTime();
            slave.SetRegisters(0x0920, LittleBytes<std::int64_t>(offset));
        }
        ASSERT_EQ(FChain.Slave(0).SystemTime(), start - behind);
        const std::int64_t slept = fake->Slept();
        master.InitiateSyncJunction(0);
        const std::int64_t waited = fake->Slept() - slept;
        ASSERT_EQ(Datagrams("ecds_BWR", 0x0900).size(), 1u);
        const auto offsets = Datagrams("ecds_FPWR", 0x0920);
        if (behind == 1000000000) {
            EXPECT_TRUE(offsets.empty()); // exactly one second: no restart
            EXPECT_EQ(waited, 0);
            continue;
        }
        const auto delays = FChain.Journal(QStringLiteral("ecx_SDOread"));
        ASSERT_EQ(delays.size(), 1u); // the junction's extra delay, answered
        EXPECT_EQ(delays[0].Address, 0x6000);
        EXPECT_EQ(delays[0].SubIndex, 6);
        EXPECT_GT(delays[0].Wkc, 0);
        ASSERT_EQ(offsets.size(), 3u);
        EXPECT_EQ(waited, 3000); // the clocks settle
        for (int p = 0; p < 3; ++p) {
            EXPECT_EQ(offsets[static_cast<std::size_t>(p)].Slave, p);
            EXPECT_EQ(FChain.Slave(p).SystemTime(), start) << p;
        }
    }

    // Without an absolute start nothing is written.
    FChain.ClearJournal();
    master.FOnGetStartAbsClock = nullptr;
    master.FNeedAbsClockRestart = true;
    master.InitiateSyncJunction(0);
    EXPECT_TRUE(Datagrams("ecds_FPWR", 0x0920).empty());
    EXPECT_FALSE(master.FNeedAbsClockRestart);
    EXPECT_EQ(FLog.LinesContaining(QStringLiteral("No absolute start time")).size(), 1);

    // A start that lies before the slaves' own time cannot be written as an offset.
    FChain.ClearJournal();
    FNowNs += 5000000000LL;
    master.FOnGetStartAbsClock = [](void*, velmora::core::TDateTime& AStart) { AStart = velmora::core::EncodeDateTime(2000, 1, 1, 0, 0, 1, 0); };
    master.FNeedAbsClockRestart = true;
    master.InitiateSyncJunction(0);
    EXPECT_EQ(Datagrams("ecds_FPRD", 0x0918).size(), 3u);
    EXPECT_TRUE(Datagrams("ecds_FPWR", 0x0920).empty());
    EXPECT_EQ(FLog.LinesContaining(QStringLiteral("runs ahead of the absolute start")).size(), 3);
}

TEST_F(TEcapChainTest, TheJunctionsExtraDelayAndModeTwentyFourShiftTheStart)
{
    const std::int64_t start = 850780800250LL * 1000000LL; // a quarter second after the full second
    velmora::core::TScopedClock clock(std::make_shared<velmora::core::TFakeClock>());
    TEthercatMaster& master = Connected({250, 104});
    master.FSyncJunctionDevicePosition = 0;
    master.FOnGetStartAbsClock = [](void*, velmora::core::TDateTime& AStart) { AStart = velmora::core::EncodeDateTime(2026, 12, 17, 0, 0, 0, 250); };
    FChain.Slave(0).SetEntryValue(0x6000, 6, QStringLiteral("Extra delay"), 0x0005, QByteArray(1, 3));

    master.FDetectedSlaves[0]->JBMode = 2; // whole seconds, plus 3 x 10 ms
    master.FNeedAbsClockRestart = true;
    master.InitiateSyncJunction(0);
    EXPECT_EQ(FChain.Slave(1).SystemTime(), start - 250000000 + 30000000);

    master.FDetectedSlaves[0]->JBMode = 24; // whole milliseconds, no extra delay
    master.FNeedAbsClockRestart = true;
    master.InitiateSyncJunction(0);
    EXPECT_EQ(FChain.Slave(1).SystemTime(), start);
    EXPECT_TRUE(master.SyncJunctionInMode24());
}
