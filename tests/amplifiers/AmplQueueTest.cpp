// The queue thread of the bus: waiting commands for the same entry and code merge, the queue's
// limit, failed sends reported once without stopping the rest, and entries freed while commands
// are queued or on their way.
#include "AmplifierStation.h"

#include "core/runtime/Exception.h"

#include "support/QtPrinters.h"

#include <gtest/gtest.h>

#include <thread>

namespace velmora::amplifiers {
namespace {

using namespace ampltests;
using station::TSimAmplFrame;
using TFrames = std::vector<TSimAmplFrame>;

const QString SourceQueue = QStringLiteral("TAsyncAmplSendThread.Execute");

// A bus with a one-channel module in every slot.
class TAmplQueue : public ::testing::Test {
protected:
    void SetUp() override
    {
        for (int slot = 0; slot < 8; ++slot)
            Station.Plug(slot, 1);
        Station.Init();
    }
    TKVAmplStatus& Entry(int AIndex) { return *Station.Bus.AmplList()[static_cast<std::size_t>(AIndex)]; }
    TAsyncAmplSendThread& Queue() { return Station.Bus.AsyncAmplSendThread(); }
    std::size_t SentCount() { return Station.Sim().AllFrames().size(); }

    TAmplBusStation Station;
};

TEST_F(TAmplQueue, WaitingCommandsForTheSameEntryAndCodeMerge)
{
    {
        // The worker waits for the bus lock: everything below is queued before it runs.
        std::lock_guard<std::recursive_mutex> hold(Station.Bus.AmplSync());
        EXPECT_EQ(Entry(0).SetAlarm(1, false), 0);
        EXPECT_EQ(Entry(0).SetAlarm(0, false), 0);
        EXPECT_EQ(Entry(1).SetAlarm(1, false), 0);
        EXPECT_EQ(Station.Bus.SendAsyncBroadcastCmd(181, 1), 0);
        EXPECT_EQ(Station.Bus.SendAsyncBroadcastCmd(181, 0), 0);
        EXPECT_EQ(Queue().QueuedCount(), 3);
    }
    ASSERT_TRUE(WaitUntil([&] { return SentCount() == 3; }));
    const std::vector<std::pair<std::int32_t, TSimAmplFrame>> expected = {
        {0, Frame(199, {0})}, {1, Frame(199, {1})}, {255, Frame(181, {0})}};
    EXPECT_EQ(Station.Sim().AllFrames(), expected);
}

TEST_F(TAmplQueue, TheTwentyFirstCommandIsRefusedAndTheTwentyAreSent)
{
    {
        std::lock_guard<std::recursive_mutex> hold(Station.Bus.AmplSync());
        for (int i = 0; i < 8; ++i) {
            Entry(i).SetAlarm(1, false);
            Entry(i).SetLED(1);
        }
        for (int i = 0; i < 4; ++i)
            Entry(i).SetCHGReset();
        ASSERT_EQ(Queue().QueuedCount(), 20);
        EXPECT_THROW(Entry(4).SetCHGReset(), core::EAssertionFailed);
        // A command that only replaces a waiting one still finds its place.
        EXPECT_NO_THROW(Entry(0).SetLED(2));
        EXPECT_EQ(Queue().QueuedCount(), 20);
    }
    ASSERT_TRUE(WaitUntil([&] { return SentCount() == 20; }));
    EXPECT_EQ(Station.Sim().Frames(0), (TFrames{Frame(199, {1}), Frame(242, {2}), Frame(214)}));
    EXPECT_EQ(Station.Sim().Frames(4), (TFrames{Frame(199, {1}), Frame(242, {1})}));
    EXPECT_TRUE(Station.Messages(SourceQueue).empty());
}

TEST_F(TAmplQueue, AFailedCommandIsReportedOnceAndTheRestIsSent)
{
    Station.Sim().AddFault({station::safStatus, 2, 242});
    {
        std::lock_guard<std::recursive_mutex> hold(Station.Bus.AmplSync());
        Entry(2).SetLED(1);
        Entry(0).SetAlarm(1, false);
    }
    ASSERT_TRUE(WaitUntil([&] { return !Station.Sim().Frames(0).empty(); }));
    EXPECT_EQ(Station.Messages(SourceQueue), (std::vector<QString>{QStringLiteral("ChInd=2, Cmd=$F2")}));
    EXPECT_EQ(Station.Sim().Frames(2), (TFrames{Frame(242, {1})})) << "not retried";

    // A broadcast that cannot be written names channel 255.
    Station.Slave.Device->InjectFault({station::sfFpgaSilent, -1, 19, 1});
    Station.Bus.SendAsyncBroadcast_DoChargeReset();
    ASSERT_TRUE(WaitUntil([&] { return Station.Messages(SourceQueue).size() == 2; }));
    EXPECT_EQ(Station.Messages(SourceQueue).back(), QStringLiteral("ChInd=255, Cmd=$D6"));
}

TEST_F(TAmplQueue, RebuildingTheBusWaitsForTheCommandInFlightAndDropsTheQueue)
{
    // The queued LED command for slot 1 is held on the bus; a second command for the same entry
    // waits behind it while the bus is rebuilt on another thread. Freed under either of them, the
    // entry would be used after it is gone.
    Station.Sim().HoldFrame(1, 242);
    Entry(1).SetLED(1);
    ASSERT_TRUE(WaitUntil([&] { return Station.Sim().HoldReached(); }));
    Entry(1).SetAlarm(5, true);
    std::thread rebuild([&] { Station.Bus.InitConnection(); });
    // The entries must not go while the command is on its way.
    EXPECT_FALSE(WaitUntil([&] { return Station.Bus.AmplList().empty(); }, 300));
    Station.Sim().ReleaseHold();
    rebuild.join();

    ASSERT_EQ(Station.Bus.AmplList().size(), 8u);
    EXPECT_EQ(Queue().QueuedCount(), 0);
    Entry(1).SetLED(3);
    ASSERT_TRUE(WaitUntil([&] { return Station.Sim().Frames(1).back() == Frame(242, {3}); }));
}

TEST_F(TAmplQueue, TrimmingTheListsDropsTheQueue)
{
    {
        std::lock_guard<std::recursive_mutex> hold(Station.Bus.AmplSync());
        Entry(6).SetLED(1);
        Entry(7).SetLED(1);
        Station.Bus.SetMaxAmplCnt(6);
        EXPECT_EQ(Queue().QueuedCount(), 0);
    }
    Entry(0).SetLED(1);
    ASSERT_TRUE(WaitUntil([&] { return SentCount() == 1; }));
    EXPECT_EQ(Station.Sim().Frames(0), (TFrames{Frame(242, {1})}));
}

} // namespace
} // namespace velmora::amplifiers
