// Lateness of the cyclic timer against a bare absolute clock_nanosleep loop in the same run:
// 2000 ticks of 1 ms each, and 100 ticks of 30 ms each doing the work of one cyclic exchange
// (16 rack modules of 8 channels, full frames) in both loops, reporting p50, p99 and the maximum
// of both (µs) and their ratios. It takes real time (about 10 s), so ctest runs it only when
// asked for.
#include "ethercat/CyclicTickFixture.h"
#include "ethercat/SoemTimer.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <chrono>
#include <thread>
#include <time.h>
#include <vector>

namespace {

constexpr int BenchTicks = 2000;
constexpr std::int64_t BenchIntervalNs = 1000000;
constexpr int BenchWorkTicks = 100;
constexpr std::int64_t BenchWorkIntervalNs = 30000000;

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

// One tick: when it ran and when it fell due on its loop's own grid.
struct TBenchTick {
    std::int64_t RanNs = 0;
    std::int64_t DueNs = 0;
};

// Lateness of each tick after the grid point it fell due at, in µs. Both loops coalesce overrun
// ticks into one call due at the newest grid point passed, so a tick that runs more than one
// interval late counts with all of its lateness; each loop's grid starts where that loop starts.
TBenchLateness BenchSummarise(const std::vector<TBenchTick>& ATicks)
{
    std::vector<double> late;
    for (const TBenchTick& tick : ATicks)
        late.push_back(static_cast<double>(tick.RanNs - tick.DueNs) / 1000.0);
    std::sort(late.begin(), late.end());
    if (late.empty())
        return {};
    auto at = [&](double AQuantile) { return late[static_cast<std::size_t>(AQuantile * (late.size() - 1))]; };
    return {at(0.5), at(0.99), late.back()};
}

// AWork runs in every tick after its time is taken.
std::vector<TBenchTick> BenchBareLoop(int ATicks = BenchTicks, std::int64_t AIntervalNs = BenchIntervalNs,
                                      const std::function<void()>& AWork = {})
{
    std::vector<TBenchTick> ticks;
    ticks.reserve(static_cast<std::size_t>(ATicks));
    std::int64_t next = BenchNowNs() + AIntervalNs;
    for (int n = 0; n < ATicks; ++n) {
        timespec until{static_cast<time_t>(next / 1000000000), static_cast<long>(next % 1000000000)};
        while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr) != 0) {
        }
        ticks.push_back({BenchNowNs(), next});
        if (AWork)
            AWork();
        const std::int64_t now = BenchNowNs();
        next += AIntervalNs;
        if (next <= now) // overrun ticks coalesce, as the timer's do
            next += (now - next) / AIntervalNs * AIntervalNs;
    }
    return ticks;
}

std::vector<TBenchTick> BenchTimerLoop(int ATicks = BenchTicks, std::int64_t AIntervalNs = BenchIntervalNs,
                                       const std::function<void()>& AWork = {})
{
    std::vector<TBenchTick> ticks;
    ticks.reserve(static_cast<std::size_t>(ATicks));
    std::atomic<bool> done{false};
    velmora::ethercat::TSoemTimer timer;
    timer.SetInterval(static_cast<int>(AIntervalNs / 1000000));
    timer.SetTimerFunc([&](void*, bool) {
        if (ticks.size() < static_cast<std::size_t>(ATicks)) {
            ticks.push_back({BenchNowNs(), timer.DueNs()});
            if (AWork)
                AWork();
        } else {
            done = true;
        }
    });
    timer.Start();
    while (!done)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    timer.Stop();
    return ticks;
}

void BenchReport(benchmark::State& AState, const TBenchLateness& ABare, const TBenchLateness& ATimer)
{
    AState.counters["bare_p50_us"] = ABare.P50;
    AState.counters["bare_p99_us"] = ABare.P99;
    AState.counters["bare_max_us"] = ABare.Max;
    AState.counters["timer_p50_us"] = ATimer.P50;
    AState.counters["timer_p99_us"] = ATimer.P99;
    AState.counters["timer_max_us"] = ATimer.Max;
    auto ratio = [](double ATimerValue, double ABareValue) { return ABareValue > 0 ? ATimerValue / ABareValue : 0.0; };
    AState.counters["ratio_p50"] = ratio(ATimer.P50, ABare.P50);
    AState.counters["ratio_p99"] = ratio(ATimer.P99, ABare.P99);
    AState.counters["ratio_max"] = ratio(ATimer.Max, ABare.Max);
}

void BM_SoemTimerLatenessAgainstBareSleep(benchmark::State& AState)
{
    TBenchLateness bare;
    TBenchLateness timer;
    for (auto _ : AState) {
        bare = BenchSummarise(BenchBareLoop());
        timer = BenchSummarise(BenchTimerLoop());
    }
    BenchReport(AState, bare, timer);
}

// 30 ms ticks that each run one cyclic exchange of 16 modules, in both loops.
void BM_SoemTimerWithCyclicWorkAgainstBareSleep(benchmark::State& AState)
{
    TBenchLateness bare;
    TBenchLateness timer;
    for (auto _ : AState) {
        {
            // One master at a time: it installs the stand-in library's functions while it lives.
            velmora::ethercat::bench::TTickMaster bareMaster;
            bare = BenchSummarise(BenchBareLoop(BenchWorkTicks, BenchWorkIntervalNs, [&] { bareMaster.Tick(); }));
        }
        velmora::ethercat::bench::TTickMaster timerMaster;
        timer = BenchSummarise(BenchTimerLoop(BenchWorkTicks, BenchWorkIntervalNs, [&] { timerMaster.Tick(); }));
    }
    BenchReport(AState, bare, timer);
}

BENCHMARK(BM_SoemTimerLatenessAgainstBareSleep)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SoemTimerWithCyclicWorkAgainstBareSleep)->Iterations(1)->Unit(benchmark::kMillisecond);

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
