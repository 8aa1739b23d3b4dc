// The roads' test clock with quick waits: a background thread that sleeps in 20 ms steps (as the
// EtherCAT adapter monitor does) no longer paces a long wait at real time, and cannot make the
// clock jump while another thread is between two of its sleeps (reading an instrument's answer
// against a deadline).
#include "e2e/E2EFixture.h"

#include <QElapsedTimer>

#include <future>
#include <vector>

namespace velmora::e2etests {
namespace {

TEST(E2EClock, QuickWaitsPassALongSleepAtOnceAndHoldTheClockWhileAThreadIsAwake)
{
    TE2EClock clock;
    clock.SetQuickWaits(true);
    std::atomic<bool> stop{false};
    std::thread poller([&] {
        while (!stop)
            clock.SleepMs(20);
    });
    QElapsedTimer real;
    real.start();
    // 1500 of the poller's steps; at a millisecond of real time each they took 1.5 s or more.
    clock.SleepMs(30000);
    EXPECT_LT(real.elapsed(), 20000);
    // Awake after that sleep: the poller's wake-ups do not move the clock meanwhile.
    const std::int64_t woke = clock.NowMs();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(clock.NowMs(), woke);
    // A short sleep (a read's polling step) passes at real time, not faster.
    real.restart();
    for (int i = 0; i < 20; ++i)
        clock.SleepMs(1);
    EXPECT_GE(real.elapsed(), 15);
    stop = true;
    poller.join();
}

// Several threads sleep at once, in steps of their own lengths: each wakes no earlier than its
// wake-up, and every one of them ends its sleeps also after the thread that first looked whether
// the clock may move has ended its own (whoever sleeps on looks in its place).
TEST(E2EClock, EverySleeperWakesAtItsTimeAlsoAfterTheFirstHasGone)
{
    for (const bool quick : {false, true}) {
        SCOPED_TRACE(quick ? "quick waits" : "without quick waits");
        TE2EClock clock;
        clock.SetQuickWaits(quick);
        constexpr int Sleepers = 5;
        constexpr int Steps = 3;
        std::vector<std::future<bool>> sleepers;
        for (int i = 0; i < Sleepers; ++i)
            sleepers.push_back(std::async(std::launch::async, [&clock, i] {
                const std::int64_t step = 10 * (i + 1);
                bool onTime = true;
                for (int k = 0; k < Steps; ++k) {
                    const std::int64_t from = clock.NowMs();
                    clock.SleepMs(step);
                    onTime = onTime && clock.NowMs() >= from + step;
                }
                return onTime;
            }));
        for (std::future<bool>& sleeper : sleepers) {
            ASSERT_EQ(sleeper.wait_for(std::chrono::seconds(20)), std::future_status::ready) << "a sleeper never woke";
            EXPECT_TRUE(sleeper.get());
        }
        EXPECT_GE(clock.Moved(), 10 * Sleepers * Steps);
    }
}

} // namespace
} // namespace velmora::e2etests
