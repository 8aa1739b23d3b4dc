// The amplifier bus: which devices carry amplifiers, the build of the entry lists at connect with
// its shared retry budget, two-channel modules, trimming the lists, the ADC mode and the
// broadcasts, synchronous and queued.
#include "AmplifierStation.h"

#include "amplifiers/AmplifierBusInstall.h"

#include "core/runtime/Exception.h"
#include "devices/KVDaqConst.h"

#include "support/QtPrinters.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace velmora::amplifiers {
namespace {

using namespace ampltests;

// The factory hook is process-wide state. The first check needs it empty, and the test empties it
// again at the end, so other tests in the same process start without a bus factory. A dynamic_cast
// of a null pointer gives null, so the two negative checks hold whether the default is no bus or a
// plain one.
TEST(AmplBus, SlavesCreateTheBusThroughTheInstalledHook)
{
    EXPECT_EQ(dynamic_cast<TKVAmplModule*>(devices::CreateAmplBus().get()), nullptr);
    InstallAmplifierBus();
    const std::unique_ptr<devices::TKVAmplBus> bus = devices::CreateAmplBus();
    EXPECT_NE(dynamic_cast<TKVAmplModule*>(bus.get()), nullptr);
    devices::SetAmplBusFactory({});
    EXPECT_EQ(dynamic_cast<TKVAmplModule*>(devices::CreateAmplBus().get()), nullptr);
}

TEST(AmplBus, DevicesWithAmplifiersAndAnOutputModule)
{
    const struct {
        std::int32_t DeviceId;
        const char* FpgaVersion;
        bool Amplifiers;
        bool OutputModule;
    } cases[] = {
        {3, "6.6.4.75", false, false}, {200, "6.6.4.75", true, false}, {7, "6.6.4.74", true, false},
        {7, "6.6.4.75", true, true},   {110, "7.0.0.0", true, true},   {4, "1.0.0.0", true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.DeviceId);
        TAmplBusStation station(c.DeviceId);
        // The version is set after the station has built its bus, so both queries have to go by
        // the slave's present version and not by one noted at construction.
        station.Slave.Fpga.SetFWVersion(QString::fromLatin1(c.FpgaVersion));
        EXPECT_EQ(station.Bus.SupportsAmplifiers(), c.Amplifiers);
        EXPECT_EQ(station.Bus.SupportsAOAmplifiers(), c.OutputModule);
    }
}

// Slots 0 and 2 are filled and six are empty. The empty ones draw on one common allowance of 15
// waits of 200 ms, 3000 ms in all; a separate allowance per slot would give 6 x 15 = 90 waits and
// make connecting far slower.
TEST(AmplBus, EmptySlotsShareOneRetryBudget)
{
    TAmplBusStation station;
    station.Plug(0, 1);
    station.Plug(2, 12);
    station.Clock->ClearSleeps();
    ASSERT_EQ(station.Bus.InitConnection(), 0);

    ASSERT_EQ(station.Bus.AmplList().size(), 8u);
    EXPECT_EQ(station.Bus.MasterAmplList().size(), 8u);
    std::vector<int> types;
    for (const auto& entry : station.Bus.AmplList())
        types.push_back(entry->ModuleType());
    EXPECT_EQ(types, (std::vector<int>{1, 0, 12, 0, 0, 0, 0, 0}));
    EXPECT_EQ(station.Bus.AmplifierEntryCount(), 9) << "the cleared output entry counts too";
    EXPECT_EQ(station.Bus.AOExt(), nullptr);
    EXPECT_TRUE(station.Bus.PowerDetectedOnInitiate());
    EXPECT_FALSE(station.Bus.Reinit());

    std::vector<QString> expected;
    // One message is expected per empty slot, in slot order, so the running out of the shared
    // budget must not cut the later slots' messages short.
    for (int slot : {1, 3, 4, 5, 6, 7})
        expected.push_back(QStringLiteral("Module %1 cannot be found").arg(slot));
    EXPECT_EQ(station.Messages(QStringLiteral("TKVAmplModule.BuildAmplList")), expected);
    const auto sleeps = station.Clock->Sleeps();
    // This single 3000 ms wait is separate from the retries, which add up to the same time in
    // steps of 200 ms.
    EXPECT_EQ(std::count(sleeps.begin(), sleeps.end(), 3000), 1);
    EXPECT_EQ(std::count(sleeps.begin(), sleeps.end(), 200), 15) << "3000 ms of retries for all slots";
}

// One two-channel module is enough to double the whole list: slot 0 holds a one-channel module and
// the other slots but 3 are empty, yet each of the 8 slots gets two entries. The master list and
// the module count stay at 8 because they go by slot.
TEST(AmplBus, ATwoChannelModuleGivesEverySlotASecondEntry)
{
    TAmplBusStation station;
    station.Plug(0, 1);
    station.Plug(3, 9);
    station.Init();
    const auto& list = station.Bus.AmplList();
    ASSERT_EQ(list.size(), 16u);
    EXPECT_EQ(station.Bus.MasterAmplList().size(), 8u);
    EXPECT_TRUE(station.Bus.IsHD());
    EXPECT_EQ(station.Bus.NoOfModules(), 8);
    for (std::size_t i = 0; i < list.size(); ++i) {
        // Entries lie in pairs by slot. Entry 7 is slot 7 / 2 = 3, sub-channel 7 % 2 = 1, and its
        // master is entry 6.
        EXPECT_EQ(list[i]->ChannelIndex(), static_cast<int>(i / 2));
        EXPECT_EQ(list[i]->SubChannelIndex(), static_cast<int>(i % 2));
    }
    EXPECT_EQ(station.Bus.FindAmplStatus(3, 1), list[7].get());
    // Slots run from 0 to 7, so 8 is the first one past the end, and the lookup answers null for
    // it.
    EXPECT_EQ(station.Bus.FindAmplStatus(8, 0), nullptr);
    EXPECT_EQ(list[7]->MasterAmplStat(), list[6].get());
    EXPECT_EQ(list[7]->ModuleType(), 9) << "the second channel starts from its master's record";
    for (TKVAmplStatus* master : station.Bus.MasterAmplList())
        EXPECT_EQ(master->SubChannelIndex(), 0);
}

// The limit counts entries, not slots. On the two-channel bus a limit of 8 therefore leaves 4
// slots with two entries each, and the module limit becomes 4.
TEST(AmplBus, SetMaxAmplCntKeepsTheFirstSlotsInBothLists)
{
    const struct {
        const char* Name;
        std::uint8_t Slot0Type;
        std::int32_t Max;
        std::size_t Entries;
        std::size_t Masters;
        int MaxAIModules;
    } cases[] = {
        {"one-channel bus", 1, 4, 4, 4, 4},
        {"two-channel bus", 9, 8, 8, 4, 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        TAmplBusStation station;
        station.Plug(0, c.Slot0Type);
        station.Init();
        station.Bus.SetMaxAmplCnt(c.Max);
        EXPECT_EQ(station.Bus.AmplList().size(), c.Entries);
        ASSERT_EQ(station.Bus.MasterAmplList().size(), c.Masters);
        for (std::size_t i = 0; i < c.Masters; ++i) {
            TKVAmplStatus* master = station.Bus.MasterAmplList()[i];
            EXPECT_EQ(master->ChannelIndex(), static_cast<int>(i));
            // The master list holds plain pointers to entries that the other list holds through
            // smart pointers. Looking each master up again shows that trimming kept the two lists
            // in step.
            EXPECT_EQ(station.Bus.FindAmplStatus(master->ChannelIndex(), 0), master);
        }
        EXPECT_EQ(station.Bus.MaxAIModules(), c.MaxAIModules);
    }
}

// The rates sit on both sides of each limit: 51200 is the first rate of mode 2 and 102400 the
// first of mode 3.
TEST(AmplBus, ADCModeBySampleRate)
{
    const struct {
        std::int32_t SR;
        int Mode;
    } cases[] = {{51199, 1}, {51200, 2}, {102399, 2}, {102400, 3}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.SR);
        TAmplBusStation station;
        station.Plug(1, 1);
        station.Init();
        EXPECT_EQ(station.Bus.SetADCMode(c.SR, true), 0);
        EXPECT_EQ(station.Sim().Frames(255), (std::vector<station::TSimAmplFrame>{Frame(197, {c.Mode})}));
        // The broadcast is one frame to address 255. Nothing goes to module 1 by itself until the
        // module-by-module call below, whose overall result of 29 does not stop slot 1 from
        // getting its frame.
        EXPECT_TRUE(station.Sim().Frames(1).empty());
        // Module by module, the last module's result: slot 7 is empty.
        EXPECT_EQ(station.Bus.SetADCMode(c.SR, false), 29);
        EXPECT_EQ(station.Sim().Frames(1), (std::vector<station::TSimAmplFrame>{Frame(197, {c.Mode})}));
    }
}

TEST(AmplBus, QueuedShuntBroadcastSetsBothRecordsOfEveryEntry)
{
    TAmplBusStation station;
    station.Plug(0, 8);
    station.Plug(1, 4);
    station.Init();
    // The value has to fit a byte. Both refusals come before anything is queued or noted, as the
    // empty queue and the unchanged entries show.
    EXPECT_THROW(station.Bus.SendAsyncBroadcast_SetShuntAll(256), core::ERangeError);
    EXPECT_THROW(station.Bus.SendAsyncBroadcast_SetShuntAll(-1), core::ERangeError);
    EXPECT_EQ(station.Bus.AsyncAmplSendThread().QueuedCount(), 0);
    for (const auto& entry : station.Bus.AmplList())
        EXPECT_EQ(entry->BridgeShunt(), 0);

    EXPECT_EQ(station.Bus.SendAsyncBroadcast_SetShuntAll(1), 0);
    // Both records are checked before the wait for the frame, so the call itself must set them and
    // not leave it to the sending thread.
    for (const auto& entry : station.Bus.AmplList()) {
        EXPECT_EQ(entry->BridgeShunt(), 1);
        EXPECT_EQ(entry->AmplStrucOnModule().BridgeShunt, 1);
    }
    // The frame leaves on another thread, so the simulated modules may be examined only once it
    // has arrived.
    ASSERT_TRUE(WaitUntil([&] { return !station.Sim().Frames(255).empty(); }));
    EXPECT_EQ(station.Sim().Frames(255), (std::vector<station::TSimAmplFrame>{Frame(181, {1})}));
    EXPECT_EQ(station.Sim().Module(0)->Settings[0].at(181), AmplBytes({1}));
    EXPECT_EQ(station.Sim().Module(1)->Settings[0].at(181), AmplBytes({1}));

    // No module knows the external calibration reference: nothing is queued.
    EXPECT_EQ(station.Bus.SendAsyncBroadcast_SetExtCalRef(true), 0);
    EXPECT_EQ(station.Bus.AsyncAmplSendThread().QueuedCount(), 0);
}

TEST(AmplBus, BroadcastOnATwoChannelBusGoesToBothSubChannels)
{
    TAmplBusStation station;
    station.Plug(2, 9);
    station.Init();
    station.Clock->ClearSleeps();
    // The last argument is a wait of 5 ms, to which 10 ms are added, so each of the four frames is
    // followed by 15 ms, the two selections included.
    EXPECT_EQ(station.Bus.SendBroadcastCmd(183, 1, 5), 0);
    EXPECT_EQ(station.Sim().Frames(255), (std::vector<station::TSimAmplFrame>{Frame(229, {0}), Frame(183, {1}),
                                                                            Frame(229, {1}), Frame(183, {1})}));
    EXPECT_EQ(station.Clock->Sleeps(), (std::vector<std::int64_t>(4, 15))) << "each send waits 10 ms more";
    const auto module = station.Sim().Module(2);
    EXPECT_EQ(module->Settings[0].at(183), AmplBytes({1}));
    EXPECT_EQ(module->Settings[1].at(183), AmplBytes({1}));
    for (const auto& entry : station.Bus.AmplList())
        EXPECT_EQ(entry->ActiveSubChannel(), 1);
}

} // namespace
} // namespace velmora::amplifiers
