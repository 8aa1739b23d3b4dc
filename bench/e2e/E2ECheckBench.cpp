// The check of the end-to-end operator road on the default station (the single box adjusted
// first, outside the measured part), with waits at no cost: the clock moves by every wait at once.
// Counters: the CPU time of the check per test performed and per test step (the engine's test
// sets, as the procedure log counts them), and that time as a share of the waits the procedure
// prescribed, which should stay under 1 %. The procedure's waits are the sleeps of its own thread
// (the thread that slept longest during the check); the other threads (pollers, queues) sleep at
// the same time, so their sleeps are counted apart, and the clock's advance gives the wall the
// waits span. The engine runs in one process with the program around it and the simulated
// station, so the CPU time is the process's: an upper bound of the engine's own.
#include "e2e/E2EOperatorRoad.h"

#include "core/runtime/SysUtils.h"
#include "procedure/CalProcedureUnit.h"
#include "procedure/DeviceModuleUnit.h"
#include "procedure/CommonTestDeviceUnit.h"
#include "procedure/SingleTestUnit.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLocale>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <map>
#include <thread>

namespace {

namespace e2e = velmora::e2etests;

double E2EBenchProcessCpuSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

// The road's fixture outside a test run.
class TE2ECheckBenchRoad : public e2e::E2EOperatorRoad {
public:
    void TestBody() override {}
    void Up() { SetUp(); }
    void Down() { TearDown(); }
    using e2e::E2EOperatorRoad::RunProgram;
    using e2e::E2EOperatorRoad::Start;
    std::map<std::thread::id, std::int64_t> SleptByThread() const { return FClock->SleptByThread(); }
    std::int64_t ClockMoved() const { return FClock->Moved(); }
    // The test steps the procedure logs have recorded so far.
    int LoggedSteps() const
    {
        int steps = 0;
        const QDir logs(FDir.filePath(QStringLiteral("Logs")));
        for (const QString& name : logs.entryList({QStringLiteral("Procedure_*.log")}, QDir::Files)) {
            QFile file(logs.filePath(name));
            if (file.open(QIODevice::ReadOnly))
                steps += int(file.readAll().count("BeforePrepareCurrentTest: "));
        }
        return steps;
    }
};

int E2EBenchTestsDone(const velmora::procedure::TTestDevice* ADevice)
{
    int done = 0;
    if (ADevice == nullptr)
        return 0;
    for (const auto& module : ADevice->Modules())
        for (const auto& test : module->Tests())
            done += test->TestStatus() == velmora::procedure::tsDone ? 1 : 0;
    return done;
}

// The waits of each thread between two snapshots: the longest (the procedure's) and the rest.
void E2EBenchSplitWaits(const std::map<std::thread::id, std::int64_t>& ABefore,
                        const std::map<std::thread::id, std::int64_t>& AAfter, std::int64_t& AProcedure,
                        std::int64_t& AOthers)
{
    AProcedure = 0;
    std::int64_t all = 0;
    for (const auto& [thread, slept] : AAfter) {
        const auto before = ABefore.find(thread);
        const std::int64_t waited = slept - (before == ABefore.end() ? 0 : before->second);
        all += waited;
        AProcedure = std::max(AProcedure, waited);
    }
    AOthers = all - AProcedure;
}

void BM_E2ESingleBoxCheck(benchmark::State& AState)
{
    double cpuSeconds = 0;
    double waitSeconds = 0;
    double otherWaitSeconds = 0;
    double clockSeconds = 0;
    int tests = 0;
    int steps = 0;
    for (auto _ : AState) {
        TE2ECheckBenchRoad road;
        road.Up();
        double cpu = 0;
        std::int64_t waited = 0;
        std::int64_t othersWaited = 0;
        std::int64_t moved = 0;
        double wall = 0;
        road.RunProgram([&](velmora::app::TMainForm& AForm) {
            road.Start(AForm, 0);
            const int stepsBefore = road.LoggedSteps();
            const std::map<std::thread::id, std::int64_t> sleptBefore = road.SleptByThread();
            const std::int64_t movedBefore = road.ClockMoved();
            const double cpuBefore = E2EBenchProcessCpuSeconds();
            const auto wallBefore = std::chrono::steady_clock::now();
            road.Start(AForm, 1);
            wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wallBefore).count();
            cpu = E2EBenchProcessCpuSeconds() - cpuBefore;
            E2EBenchSplitWaits(sleptBefore, road.SleptByThread(), waited, othersWaited);
            moved = road.ClockMoved() - movedBefore;
            steps = road.LoggedSteps() - stepsBefore;
            tests = E2EBenchTestsDone(AForm.TestDevice());
        });
        road.Down();
        AState.SetIterationTime(wall);
        cpuSeconds = cpu;
        waitSeconds = double(waited) / 1000;
        otherWaitSeconds = double(othersWaited) / 1000;
        clockSeconds = double(moved) / 1000;
    }
    if (tests == 0 || steps == 0) {
        AState.SkipWithError("the check performed no test");
        return;
    }
    AState.counters["tests"] = tests;
    AState.counters["steps"] = steps;
    AState.counters["cpu_s"] = cpuSeconds;
    AState.counters["waits_s"] = waitSeconds;
    AState.counters["other_threads_waits_s"] = otherWaitSeconds;
    AState.counters["clock_moved_s"] = clockSeconds;
    AState.counters["cpu_ms_per_test"] = cpuSeconds * 1000 / tests;
    AState.counters["cpu_ms_per_step"] = cpuSeconds * 1000 / steps;
    AState.counters["cpu_share_of_waits_pct"] = waitSeconds > 0 ? cpuSeconds * 100 / waitSeconds : 0;
    std::printf("check: %d tests in %d steps, CPU %.3f s (%.2f ms per test, %.2f ms per step), "
                "the procedure's waits %.1f s (other threads' %.1f s, the clock moved %.1f s), CPU %.3f %% of "
                "the procedure's waits (goal: under 1 %%)\n",
                tests, steps, cpuSeconds, cpuSeconds * 1000 / tests, cpuSeconds * 1000 / steps, waitSeconds,
                otherWaitSeconds, clockSeconds, waitSeconds > 0 ? cpuSeconds * 100 / waitSeconds : 0.0);
}
BENCHMARK(BM_E2ESingleBoxCheck)->UseManualTime()->Iterations(1)->Unit(benchmark::kSecond);

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    velmora::core::SetUserLocale(QLocale(QLocale::English, QLocale::UnitedStates));
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
