// The roads' test clock with quick waits: a background thread that sleeps in 20 ms steps (as the
// EtherCAT adapter monitor does) no longer paces a long wait at real time, and cannot make the
// clock jump while another thread is between two of its sleeps (reading an instrument's answer
// against a deadline). In either mode a thread woken but not yet run holds the clock.
#include "e2e/E2EFixture.h"

#include "platform/station/instruments/InstrumentHost.h"

#include <QElapsedTimer>

#include <csignal>
#include <future>
#include <vector>

#include <fcntl.h>
#include <pthread.h>
#include <sched.h>
#include <unistd.h>

namespace velmora::e2etests {
namespace {

// A thread the machine is too busy to run: the signal holds it in its handler until released.
std::atomic<bool> GHeld{false};
std::atomic<bool> GReleased{false};

void HoldThread(int)
{
    GHeld = true;
    while (!GReleased)
        sched_yield();
}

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

// A thread whose wake-up came while the machine could not run it holds the clock until it has left
// its sleep: the wake-ups of other threads' long sleeps do not pass meanwhile, or a thread reading
// an instrument's answer in short sleeps finds its time-out over before it could read.
TEST(E2EClock, ADueSleeperThatHasNotRunYetHoldsTheClock)
{
    TE2EClock clock;
    // An instrument busy with its answer holds the clock while the sleeper goes to sleep and is
    // stopped inside its sleep, before its wake-up can come.
    std::atomic<bool> answer{false};
    platform::station::TPtyInstrumentEndpoint instrument;
    instrument.SetAnswerFunction([&](const QByteArray&) {
        while (!answer)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return platform::station::TInstrumentReply{};
    });
    ASSERT_TRUE(instrument.Start());
    const int line = ::open(instrument.PortName().toLocal8Bit().constData(), O_RDWR | O_NOCTTY);
    ASSERT_GE(line, 0);
    ASSERT_EQ(::write(line, "Q\n", 2), 2);
    ASSERT_TRUE(instrument.WaitForReceived(1, 5000));

    struct sigaction hold {};
    struct sigaction previous {};
    hold.sa_handler = HoldThread;
    ASSERT_EQ(::sigaction(SIGUSR2, &hold, &previous), 0);
    GHeld = false;
    GReleased = false;
    // The long sleeper goes to sleep first, so that it is the one that looks whether the clock may
    // move while the other is held.
    std::atomic<bool> longWoke{false};
    std::thread longSleeper([&] {
        clock.SleepMs(5000);
        longWoke = true;
    });
    while (clock.SleptByThread()[longSleeper.get_id()] == 0) // recorded as it registers its wake-up
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    std::thread sleeper([&] { clock.SleepMs(100); });
    while (clock.SleptByThread()[sleeper.get_id()] == 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ::pthread_kill(sleeper.native_handle(), SIGUSR2);
    while (!GHeld)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(clock.NowMs(), 1000);

    answer = true;
    QElapsedTimer real;
    real.start();
    while (clock.NowMs() < 1100 && real.elapsed() < 5000)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_EQ(clock.NowMs(), 1100) << "the clock passed the held sleeper's wake-up";
    EXPECT_FALSE(longWoke);

    GReleased = true;
    sleeper.join();
    longSleeper.join();
    EXPECT_EQ(clock.NowMs(), 6000);
    ::sigaction(SIGUSR2, &previous, nullptr);
    ::close(line);
}

} // namespace
} // namespace velmora::e2etests
