// Lateness of the cyclic timer against a bare absolute clock_nanosleep loop in the same run:
// 2000 ticks of 1 ms each, reporting p50, p99 and the maximum of both (µs) and their ratios.
// It takes real time (about 4 s), so ctest runs it only when asked for.
#include "ethercat/SoemTimer.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <time.h>
#include <vector>

namespace {

constexpr int BenchTicks = 2000;
constexpr std::int64_t BenchIntervalNs = 1000000;

std::int64_t BenchNowNs()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return std::int64_t(now.tv_sec) * 1000000000 + now.tv_nsec;
}

struct TBenchLateness {
    double P50 = 0;
    double P99 = 0;
    double Max = 0;
};

// Lateness of each tick after the newest grid point start + k × interval at or before it, in µs.
// Both loops coalesce overrun ticks, so a tick is never more than one interval after its point.
// The timer's thread sets its own grid a little after the start taken here, so its figures
// include the thread's start-up delay: they err on the timer's side.
TBenchLateness BenchSummarise(const std::vector<std::int64_t>& ATicks, std::int64_t AStart)
{
    std::vector<double> late;
    for (const std::int64_t tick : ATicks)
        late.push_back(static_cast<double>((tick - AStart) % BenchIntervalNs) / 1000.0);
    std::sort(late.begin(), late.end());
    if (late.empty())
        return {};
    auto at = [&](double AQuantile) { return late[static_cast<std::size_t>(AQuantile * (late.size() - 1))]; };
    return {at(0.5), at(0.99), late.back()};
}

std::vector<std::int64_t> BenchBareLoop(std::int64_t& AStart)
{
    std::vector<std::int64_t> ticks;
    ticks.reserve(BenchTicks);
    AStart = BenchNowNs();
    std::int64_t next = AStart + BenchIntervalNs;
    for (int n = 0; n < BenchTicks; ++n) {
        timespec until{static_cast<time_t>(next / 1000000000), static_cast<long>(next % 1000000000)};
        while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr) != 0) {
        }
        const std::int64_t now = BenchNowNs();
        ticks.push_back(now);
        next += BenchIntervalNs;
        if (next <= now) // overrun ticks coalesce, as the timer's do
            next += (now - next) / BenchIntervalNs * BenchIntervalNs;
    }
    return ticks;
}

std::vector<std::int64_t> BenchTimerLoop(std::int64_t& AStart)
{
    std::vector<std::int64_t> ticks;
    ticks.reserve(BenchTicks);
    std::atomic<bool> done{false};
    velmora::ethercat::TSoemTimer timer;
    timer.SetInterval(1);
    timer.SetTimerFunc([&](void*, bool) {
        if (ticks.size() < static_cast<std::size_t>(BenchTicks))
            ticks.push_back(BenchNowNs());
        else
            done = true;
    });
    AStart = BenchNowNs();
    timer.Start();
    while (!done)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    timer.Stop();
    return ticks;
}

void BM_SoemTimerLatenessAgainstBareSleep(benchmark::State& AState)
{
    TBenchLateness bare;
    TBenchLateness timer;
    for (auto _ : AState) {
        std::int64_t bareStart = 0;
        const std::vector<std::int64_t> bareTicks = BenchBareLoop(bareStart);
        bare = BenchSummarise(bareTicks, bareStart);
        std::int64_t timerStart = 0;
        const std::vector<std::int64_t> timerTicks = BenchTimerLoop(timerStart);
        timer = BenchSummarise(timerTicks, timerStart);
    }
    AState.counters["bare_p50_us"] = bare.P50;
    AState.counters["bare_p99_us"] = bare.P99;
    AState.counters["bare_max_us"] = bare.Max;
    AState.counters["timer_p50_us"] = timer.P50;
    AState.counters["timer_p99_us"] = timer.P99;
    AState.counters["timer_max_us"] = timer.Max;
    auto ratio = [](double ATimer, double ABare) { return ABare > 0 ? ATimer / ABare : 0.0; };
    AState.counters["ratio_p50"] = ratio(timer.P50, bare.P50);
    AState.counters["ratio_p99"] = ratio(timer.P99, bare.P99);
    AState.counters["ratio_max"] = ratio(timer.Max, bare.Max);
}

BENCHMARK(BM_SoemTimerLatenessAgainstBareSleep)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
