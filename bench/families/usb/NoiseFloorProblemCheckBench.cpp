// The noise-floor problem check of a rack with nine two-path modules, prepared through the engine
// (two sweeps of 19991 noise-floor tests per module), against constructing as many bare
// noise-floor test records in the same run: the counter "ratio_to_bare" says what a planned test
// costs in bare records, whatever the machine; "plan_ms" and "bare_ms" are the two times of one
// iteration.
#include "core/options/CalOptionsUnit.h"
#include "core/runtime/SysUtils.h"
#include "families/usb/OrbenCoreModules.h"
#include "procedure/TestKindsUnit.h"

#include <QCoreApplication>
#include <QLocale>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <vector>

namespace {

namespace usb = velmora::families::usb;
namespace procedure = velmora::procedure;

constexpr int KNoiseBenchModules = 9;
constexpr std::size_t KNoiseBenchTestsPerModule = 2 * 19991;

// A two-path module whose check is, with the noise-floor special check, only its two sweeps of
// range 0 (main path, then second path).
class TNoiseBenchModule : public usb::TOrbenBivaneModule {
public:
    using usb::TOrbenBivaneModule::TOrbenBivaneModule;
    void RangeLimit(std::int32_t, bool, double& ARelative, double& AAbsolute) const override
    {
        ARelative = 0.05;
        AAbsolute = 0.001;
    }
    void PrepareCheck() override
    {
        if (velmora::core::CalOptions().SpecialCheck() == velmora::core::scNoiseFloorProblemTest) {
            AddNoiseFloorSweep(0, false);
            AddNoiseFloorSweep(0, true);
        }
    }
};

double NoiseBenchSeconds(std::chrono::steady_clock::time_point AStart)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - AStart).count();
}

// Each iteration prepares the check of nine fresh modules and then constructs the same number of
// bare test records; the iteration time is the plan's, the counter the ratio of the two sums.
void BM_NoiseFloorProblemCheck(benchmark::State& AState)
{
    double planSeconds = 0;
    double bareSeconds = 0;
    std::size_t planned = 0;
    std::int64_t iterations = 0;
    for (auto _ : AState) {
        std::vector<std::unique_ptr<TNoiseBenchModule>> modules;
        for (int i = 0; i < KNoiseBenchModules; ++i) {
            modules.push_back(std::make_unique<TNoiseBenchModule>(nullptr));
            modules.back()->SetModuleIndex(i);
        }
        auto start = std::chrono::steady_clock::now();
        for (const auto& module : modules)
            module->PrepareModule(procedure::csCheck);
        const double seconds = NoiseBenchSeconds(start);
        planSeconds += seconds;
        AState.SetIterationTime(seconds);
        planned = 0;
        for (const auto& module : modules)
            planned += module->Tests().size();
        // Both halves start from the same heap.
        modules.clear();

        std::vector<std::unique_ptr<procedure::TNoiseFloorTest>> bare;
        bare.reserve(planned);
        start = std::chrono::steady_clock::now();
        for (std::size_t i = 0; i < planned; ++i)
            bare.push_back(std::make_unique<procedure::TNoiseFloorTest>());
        bareSeconds += NoiseBenchSeconds(start);
        benchmark::DoNotOptimize(bare.data());
        ++iterations;
    }
    if (planned != KNoiseBenchModules * KNoiseBenchTestsPerModule)
        AState.SkipWithError("the check did not plan two sweeps of 19991 tests per module");
    AState.counters["tests"] = static_cast<double>(planned);
    AState.counters["plan_ms"] = iterations > 0 ? planSeconds * 1000 / iterations : 0;
    AState.counters["bare_ms"] = iterations > 0 ? bareSeconds * 1000 / iterations : 0;
    AState.counters["ratio_to_bare"] = bareSeconds > 0 ? planSeconds / bareSeconds : 0;
}
BENCHMARK(BM_NoiseFloorProblemCheck)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    velmora::core::SetUserLocale(QLocale(QLocale::English, QLocale::UnitedStates));
    velmora::core::TCalOptions options;
    options.SetSpecialCheck(velmora::core::scNoiseFloorProblemTest);
    velmora::core::SetCalOptions(&options);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    velmora::core::SetCalOptions(nullptr);
    return 0;
}
