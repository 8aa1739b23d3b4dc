// The evaluation of one variable-trigger setup as the engine does it (the sampling check of 27000
// multimeter samples and the voltage at each of the 48 edges of a round, found by search and
// interpolated through the uncertainty point) against a bare linear interpolation of the same
// samples at the same target times, in the same run: "evaluate_us" and "bare_us" are the two
// times of one iteration, "ratio_to_bare" what the engine's evaluation costs in bare ones.
#include "families/network/VariableTrigCalibrator.h"

#include <QCoreApplication>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <vector>

namespace {

namespace network = velmora::families::network;

constexpr int KBenchSamples = 27000;
constexpr int KBenchEdges = 48;

// A 1.3 V, 0.01 Hz sine read every 4 ms, and the edge times of 24 inputs in both directions.
std::vector<network::TTimeStampedData> BenchSamples()
{
    std::vector<network::TTimeStampedData> samples;
    samples.reserve(KBenchSamples);
    for (int i = 0; i < KBenchSamples; ++i) {
        const double t = 1000.0 + 4.0 * i + (i % 7) * 0.25;
        samples.push_back({1.3 * std::sin(2 * 3.14159265358979 * 0.01 * t / 1000), t});
    }
    return samples;
}

std::vector<double> BenchTargets(const std::vector<network::TTimeStampedData>& ASamples)
{
    std::vector<double> targets;
    const double span = ASamples.back().Timestamp - ASamples.front().Timestamp;
    for (int e = 0; e < KBenchEdges; ++e)
        targets.push_back(ASamples.front().Timestamp + span * (e + 0.5) / KBenchEdges + 0.1);
    return targets;
}

double BareInterpolation(const std::vector<network::TTimeStampedData>& ASamples, double ATime)
{
    const auto after = std::lower_bound(ASamples.begin(), ASamples.end(), ATime,
                                        [](const network::TTimeStampedData& S, double T) { return S.Timestamp < T; });
    if (after->Timestamp == ATime)
        return after->Value;
    const auto before = after - 1;
    return before->Value + (ATime - before->Timestamp) * (after->Value - before->Value) /
                               (after->Timestamp - before->Timestamp);
}

double Seconds(std::chrono::steady_clock::time_point AStart)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - AStart).count();
}

void BM_EvaluateSetup(benchmark::State& AState)
{
    const std::vector<network::TTimeStampedData> samples = BenchSamples();
    const std::vector<double> targets = BenchTargets(samples);
    double evaluateSeconds = 0;
    double bareSeconds = 0;
    std::int64_t iterations = 0;
    double difference = 0;
    for (auto _ : AState) {
        std::vector<double> engine;
        engine.reserve(targets.size());
        auto start = std::chrono::steady_clock::now();
        network::CheckSamplingJitter(samples);
        for (const double target : targets)
            engine.push_back(network::FindUncertPointAt(samples, target).GetVoltageAtTrigger());
        const double seconds = Seconds(start);
        evaluateSeconds += seconds;
        AState.SetIterationTime(seconds);

        std::vector<double> bare;
        bare.reserve(targets.size());
        start = std::chrono::steady_clock::now();
        for (const double target : targets)
            bare.push_back(BareInterpolation(samples, target));
        bareSeconds += Seconds(start);
        for (std::size_t i = 0; i < targets.size(); ++i)
            difference = std::max(difference, std::fabs(engine[i] - bare[i]));
        benchmark::DoNotOptimize(engine.data());
        benchmark::DoNotOptimize(bare.data());
        ++iterations;
    }
    if (difference > 1e-12)
        AState.SkipWithError("the engine and the bare interpolation disagree");
    AState.counters["evaluate_us"] = iterations > 0 ? evaluateSeconds * 1e6 / double(iterations) : 0;
    AState.counters["bare_us"] = iterations > 0 ? bareSeconds * 1e6 / double(iterations) : 0;
    AState.counters["ratio_to_bare"] = bareSeconds > 0 ? evaluateSeconds / bareSeconds : 0;
}
BENCHMARK(BM_EvaluateSetup)->UseManualTime()->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
