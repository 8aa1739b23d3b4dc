// The roads' test clock with quick waits: a background thread that sleeps in 20 ms steps (as the
// EtherCAT adapter monitor does) no longer paces a long wait at real time, and cannot make the
// clock jump while another thread is between two of its sleeps (reading an instrument's answer
// against a deadline).
#include "e2e/E2EFixture.h"

#include <QElapsedTimer>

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

} // namespace
} // namespace velmora::e2etests
