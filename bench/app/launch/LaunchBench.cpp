// The program's launch against an empty Qt Widgets window: each is started as a fresh process,
// and the time from just before its start to the first paint of its first window, and its
// resident size once it has served for a while after that, are taken the same way for both
// (LaunchProbe.h). The counters "ratio_first_paint" and "ratio_idle_rss" say what the program adds
// on top of Qt, whatever the machine. The program's child runs main()'s own start-up in this
// executable, with the probe installed on the application.
// The program starts from a folder of its own that holds the default station's "Deployment.xml",
// as README sets a station up: a start without one would first show its modal warning, and the
// first paint timed would be that box's instead of the main window's.
#include "app/launch/LaunchProbe.h"

#include "app/main/ProgramEntry.h"
#include "app/main/ProgramServices.h"
#include "app/main/VelmoraApplication.h"
#include "core/ui/ScaleUnit.h"
#include "core/ui/StartupTiming.h"
#include "platform/system/SingleInstance.h"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

extern char** environ;

namespace {

// The copy of this executable the program's children start from (its folder holds the station
// and "Deployment.xml").
std::string GLaunchSelf;

struct TLaunchFigures {
    double PaintMs = -1;
    double ResidentMiB = -1;
};

// Starts AProgram with AArguments and reads its probe's line.
TLaunchFigures LaunchChild(const std::string& AProgram, const std::vector<std::string>& AArguments)
{
    TLaunchFigures figures;
    int pipeEnds[2];
    if (pipe(pipeEnds) != 0)
        return figures;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, pipeEnds[0]);
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(AProgram.c_str()));
    for (const std::string& argument : AArguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    pid_t child = 0;
    const long long startNs = velmora::bench::LaunchMonotonicNs();
    const int spawned = posix_spawn(&child, AProgram.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(pipeEnds[1]);
    if (spawned != 0) {
        close(pipeEnds[0]);
        return figures;
    }
    std::string output;
    char buffer[256];
    ssize_t read = 0;
    while ((read = ::read(pipeEnds[0], buffer, sizeof buffer)) > 0)
        output.append(buffer, static_cast<std::size_t>(read));
    close(pipeEnds[0]);
    int status = 0;
    waitpid(child, &status, 0);
    long long paintNs = 0;
    long resident = 0;
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0 &&
        std::sscanf(output.c_str(), "%lld %ld", &paintNs, &resident) == 2 && paintNs > startNs && resident > 0) {
        figures.PaintMs = static_cast<double>(paintNs - startNs) / 1e6;
        figures.ResidentMiB = static_cast<double>(resident) / (1024.0 * 1024.0);
    }
    return figures;
}

double Median(std::vector<double> AValues)
{
    std::sort(AValues.begin(), AValues.end());
    return AValues.empty() ? 0 : AValues[AValues.size() / 2];
}

// Each iteration starts the empty window and the program once, one after the other.
void BM_LaunchAgainstEmptyWindow(benchmark::State& AState)
{
    std::vector<double> paint;
    std::vector<double> emptyPaint;
    std::vector<double> resident;
    std::vector<double> emptyResident;
    for (auto _ : AState) {
        const TLaunchFigures empty = LaunchChild(VELMORA_BENCH_EMPTY_WINDOW, {});
        const TLaunchFigures program = LaunchChild(GLaunchSelf, {"--launch-child"});
        if (empty.PaintMs < 0 || program.PaintMs < 0) {
            AState.SkipWithError("a child painted nothing or gave no figures");
            return;
        }
        emptyPaint.push_back(empty.PaintMs);
        paint.push_back(program.PaintMs);
        emptyResident.push_back(empty.ResidentMiB);
        resident.push_back(program.ResidentMiB);
        AState.SetIterationTime(program.PaintMs / 1000.0);
    }
    AState.counters["first_paint_ms"] = Median(paint);
    AState.counters["empty_first_paint_ms"] = Median(emptyPaint);
    AState.counters["ratio_first_paint"] = Median(paint) / Median(emptyPaint);
    AState.counters["idle_rss_mib"] = Median(resident);
    AState.counters["empty_idle_rss_mib"] = Median(emptyResident);
    AState.counters["ratio_idle_rss"] = Median(resident) / Median(emptyResident);
}
BENCHMARK(BM_LaunchAgainstEmptyWindow)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);

// The program's start as main() makes it, with the probe on the application.
int RunProgramChild(int argc, char** argv)
{
    velmora::core::MarkMainStart();
    velmora::app::TVelmoraApplication app(argc, argv);
    velmora::bench::TLaunchProbe probe;
    app.installEventFilter(&probe);
    velmora::core::InitializeScaling();
    velmora::platform::TLockFileSingleInstance instanceLock;
    instanceLock.BeginAcquire();
    velmora::app::TProgramServicesOptions options;
    options.StartStationInBackground = true;
    velmora::app::TProgramServices services(options);
    return velmora::app::RunProgramEntry(QStringList(), instanceLock, services.EntryOptions());
}

// A folder of its own for the program's children: a copy of this executable (the program finds
// its files beside the executable it runs as), started once so that the default station writes its
// folder, and the station's "Deployment.xml" beside it. Empty when any step failed.
std::filesystem::path PrepareProgramFolder(const std::filesystem::path& ASelf)
{
    namespace fs = std::filesystem;
    std::string pattern = (fs::temp_directory_path() / "velmora-launch-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr)
        return {};
    const fs::path folder = pattern;
    std::error_code error;
    const fs::path program = folder / ASelf.filename();
    if (!fs::copy_file(ASelf, program, error)) {
        fs::remove_all(folder, error);
        return {};
    }
    GLaunchSelf = program.string();
    // The first start shows the warning of a start without "Deployment.xml" and writes the
    // station's folder, with the file a station user copies beside the program.
    LaunchChild(GLaunchSelf, {"--launch-child"});
    if (!fs::copy_file(folder / "Station" / "Services" / "StationDeployment.xml", folder / "Deployment.xml", error)) {
        fs::remove_all(folder, error);
        return {};
    }
    return folder;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 2 && std::strcmp(argv[1], "--launch-child") == 0)
        return RunProgramChild(argc, argv);
    char self[4096];
    const ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
    if (length <= 0)
        return 1;
    self[length] = '\0';
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    const std::filesystem::path folder = PrepareProgramFolder(self);
    if (folder.empty()) {
        std::fprintf(stderr, "The program's folder with the station's Deployment.xml could not be prepared.\n");
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::error_code error;
    std::filesystem::remove_all(folder, error);
    return 0;
}
