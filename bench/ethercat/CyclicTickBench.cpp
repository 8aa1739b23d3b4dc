// One tick of the cyclic exchange (16 rack modules of 8 channels, 30 full frames) against a bare
// copy of the same payload bytes into rings, in one run: the time of each per tick and the ratio.
#include "ethercat/CyclicTickFixture.h"

#include <benchmark/benchmark.h>

#include <chrono>

namespace {

using namespace velmora::ethercat::bench;

constexpr int BenchTickRounds = 300;

double BenchMicrosecondsPerRound(const std::function<void()>& ARound)
{
    const auto start = std::chrono::steady_clock::now();
    for (int n = 0; n < BenchTickRounds; ++n)
        ARound();
    const auto end = std::chrono::steady_clock::now();
    return std::chrono::duration<double, std::micro>(end - start).count() / BenchTickRounds;
}

void BM_SoemTimerFuncTickAgainstBareCopy(benchmark::State& AState)
{
    double tick = 0;
    double bare = 0;
    std::int64_t samples = 0;
    for (auto _ : AState) {
        TTickMaster master;
        master.Tick(); // warm: rings and images touched once
        tick = BenchMicrosecondsPerRound([&] { master.Tick(); });
        samples = master.Samples();
        TBareCopy copy;
        const std::array<std::uint8_t, velmora::ethercat::IOMapGroupBytes> frame = master.FLibrary.Frame;
        bare = BenchMicrosecondsPerRound([&] {
            copy.Tick(frame.data());
            benchmark::DoNotOptimize(copy.FRings.front().data());
        });
    }
    // Every frame brings a new sample of every module.
    const std::int64_t expected = std::int64_t(BenchTickRounds + 1) * TickFramesPerTick * TickModules * TickChannels;
    if (samples != expected)
        AState.SkipWithError("the rings did not take every sample");
    AState.counters["tick_us"] = tick;
    AState.counters["bare_copy_us"] = bare;
    AState.counters["ratio"] = bare > 0 ? tick / bare : 0.0;
}

BENCHMARK(BM_SoemTimerFuncTickAgainstBareCopy)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace
