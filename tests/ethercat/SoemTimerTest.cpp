// The cyclic timer: settings frozen while it runs, a second Start refused, a timer without a
// function, the first call one interval after Start, Stop waiting for a running call, and ticks
// that fall due during a long call coalescing into one. Time bounds are generous: the tests run
// under the sanitizers on loaded machines.
#include "ethercat/SoemTimer.h"

#include "core/runtime/Exception.h"
#include "support/QtPrinters.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

using namespace velmora;
using namespace velmora::ethercat;

namespace {

using TSoemTimerSteady = std::chrono::steady_clock;

void ExpectTimerRunning(const std::function<void()>& ACall)
{
    try {
        ACall();
        ADD_FAILURE() << "no exception";
    } catch (const core::Exception& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Timer running"));
    }
}

bool WaitForSoemCalls(const std::atomic<int>& ACalls, int ACount, std::chrono::milliseconds ALimit)
{
    const auto end = TSoemTimerSteady::now() + ALimit;
    while (ACalls.load() < ACount && TSoemTimerSteady::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return ACalls.load() >= ACount;
}

} // namespace

TEST(TSoemTimer, SettingsAndASecondStartAreRefusedWhileRunning)
{
    TSoemTimer timer;
    EXPECT_EQ(timer.Interval(), 100);
    EXPECT_EQ(timer.Priority(), core::tpTimeCritical);
    EXPECT_EQ(timer.Context(), nullptr);
    EXPECT_FALSE(timer.SetupMode());
    std::atomic<int> calls{0};
    timer.SetInterval(5);
    timer.SetTimerFunc([&](void*, bool) { ++calls; });
    timer.Start();
    ExpectTimerRunning([&] { timer.SetInterval(50); });
    ExpectTimerRunning([&] { timer.SetContext(&calls); });
    ExpectTimerRunning([&] { timer.SetSetupMode(true); });
    ExpectTimerRunning([&] { timer.SetPriority(core::tpNormal); });
    ExpectTimerRunning([&] { timer.SetTimerFunc({}); });
    ExpectTimerRunning([&] { timer.Start(); });
    EXPECT_EQ(timer.Interval(), 5);
    EXPECT_TRUE(WaitForSoemCalls(calls, 3, std::chrono::seconds(10)));
    timer.Stop();
    EXPECT_FALSE(timer.Running());
    const int stopped = calls.load();
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_EQ(calls.load(), stopped);
    timer.SetInterval(50); // stopped: settings change again
    EXPECT_EQ(timer.Interval(), 50);
}

TEST(TSoemTimer, WithoutAFunctionTheThreadEndsAtOnceAndStopSucceeds)
{
    TSoemTimer timer;
    timer.Start();
    EXPECT_TRUE(timer.Running());
    ExpectTimerRunning([&] { timer.SetInterval(10); }); // the thread object still exists
    timer.Stop();
    EXPECT_FALSE(timer.Running());
    timer.Stop(); // stopping a stopped timer does nothing
}

TEST(TSoemTimer, TheFirstCallComesOneIntervalAfterStartWithContextAndSetupMode)
{
    TSoemTimer timer;
    int context = 0;
    std::mutex lock;
    std::vector<TSoemTimerSteady::time_point> times;
    std::vector<std::pair<void*, bool>> arguments;
    timer.SetInterval(10);
    timer.SetContext(&context);
    timer.SetSetupMode(true);
    std::atomic<int> calls{0};
    timer.SetTimerFunc([&](void* AContext, bool ASetup) {
        std::lock_guard guard(lock);
        times.push_back(TSoemTimerSteady::now());
        arguments.emplace_back(AContext, ASetup);
        ++calls;
    });
    const TSoemTimerSteady::time_point started = TSoemTimerSteady::now();
    timer.Start();
    EXPECT_TRUE(WaitForSoemCalls(calls, 1, std::chrono::seconds(10)));
    timer.Stop();
    std::lock_guard guard(lock);
    ASSERT_FALSE(times.empty());
    const auto first = std::chrono::duration_cast<std::chrono::microseconds>(times[0] - started).count();
    EXPECT_GE(first, 9500);
    EXPECT_LT(first, 500000);
    EXPECT_EQ(arguments[0].first, &context);
    EXPECT_TRUE(arguments[0].second);
}

TEST(TSoemTimer, StopWaitsForARunningCall)
{
    TSoemTimer timer;
    std::atomic<bool> inside{false};
    std::atomic<bool> finished{false};
    timer.SetInterval(1);
    timer.SetTimerFunc([&](void*, bool) {
        if (finished)
            return;
        inside = true;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        finished = true;
    });
    timer.Start();
    const auto end = TSoemTimerSteady::now() + std::chrono::seconds(10);
    while (!inside && TSoemTimerSteady::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_TRUE(inside);
    timer.Stop();
    EXPECT_TRUE(finished);
}

TEST(TSoemTimer, TicksDueDuringALongCallCoalesceIntoOne)
{
    TSoemTimer timer;
    std::mutex lock;
    std::vector<TSoemTimerSteady::time_point> times;
    std::atomic<int> calls{0};
    timer.SetInterval(10);
    timer.SetTimerFunc([&](void*, bool) {
        {
            std::lock_guard guard(lock);
            times.push_back(TSoemTimerSteady::now());
        }
        if (++calls == 1)
            std::this_thread::sleep_for(std::chrono::milliseconds(55)); // five ticks fall due
    });
    timer.Start();
    EXPECT_TRUE(WaitForSoemCalls(calls, 6, std::chrono::seconds(10)));
    timer.Stop();
    std::lock_guard guard(lock);
    ASSERT_GE(times.size(), 6u);
    // One call at once after the long one, then back on the grid: not the five due calls back to
    // back (four short gaps). A busy machine may wake the timer late once more, so one further
    // short gap is allowed.
    int shortGaps = 0;
    for (std::size_t i = 1; i + 1 < 6; ++i)
        if (std::chrono::duration_cast<std::chrono::microseconds>(times[i + 1] - times[i]).count() < 1000)
            ++shortGaps;
    EXPECT_LE(shortGaps, 2);
}
