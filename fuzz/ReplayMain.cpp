// The entry of the corpus replay tests: `fuzz_replay TARGET [FILE|FOLDER...]` runs the target's
// input function on every file of its committed corpus (or on the files and folders named after
// it), each in a child process of its own, so that an input that aborts counts as one failure and
// the others still run. Prints "FuzzReplay <target>: <n> passed, <m> failed" and answers 1 when
// any input failed; `fuzz_replay --list` names the targets. Every target is linked into this one
// executable (each under a name of its own, see fuzz/CMakeLists.txt), so the replays cost one link.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core/runtime/SysUtils.h"

#include <QApplication>
#include <QCoreApplication>
#include <QLocale>

// The table of targets, written by the build.
struct TReplayTarget {
    const char* Name;
    int (*Input)(const std::uint8_t* AData, std::size_t ASize);
    int (*Initialize)(int* AArgc, char*** AArgv); // may be null
    const char* Corpus;
    bool Widgets;
};
extern const TReplayTarget KReplayTargets[];
extern const std::size_t KReplayTargetCount;

// The build says whether the executable links the address sanitizer's runtime (this file itself is
// not instrumented then).
#ifndef VELMORA_REPLAY_ASAN
#if defined(__SANITIZE_ADDRESS__)
#define VELMORA_REPLAY_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VELMORA_REPLAY_ASAN 1
#endif
#endif
#endif

#if VELMORA_REPLAY_ASAN
// As under libFuzzer, an allocation beyond a few gigabytes is a finding, not a swapping machine.
extern "C" const char* __asan_default_options() { return "max_allocation_size_mb=4096:allocator_may_return_null=0"; }
#endif

extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

namespace {

namespace fs = std::filesystem;

const TReplayTarget* GReplayTarget = nullptr;

constexpr unsigned KReplayInputSeconds = 120;

std::vector<fs::path> ReplayInputs(int AArgc, char** AArgv)
{
    std::vector<std::string> roots;
    for (int i = 2; i < AArgc; ++i)
        roots.emplace_back(AArgv[i]);
    if (roots.empty())
        roots.emplace_back(GReplayTarget->Corpus);
    std::vector<fs::path> files;
    for (const std::string& root : roots) {
        std::error_code error;
        if (fs::is_directory(root, error)) {
            for (const fs::directory_entry& entry : fs::directory_iterator(root, error))
                if (entry.is_regular_file())
                    files.push_back(entry.path());
        } else {
            files.emplace_back(root);
        }
    }
    std::sort(files.begin(), files.end());
    return files;
}

[[noreturn]] void ReplayInChild(const fs::path& AFile, char* AProgram)
{
    alarm(KReplayInputSeconds);
#if !VELMORA_REPLAY_ASAN
    // Without the sanitizer's allocation limit a runaway allocation would take the machine's memory.
    const rlimit limit{rlim_t(8) << 30, rlim_t(8) << 30};
    setrlimit(RLIMIT_AS, &limit);
#endif
    std::ifstream in(AFile, std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "cannot read %s\n", AFile.c_str());
        std::exit(2);
    }
    const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (GReplayTarget->Initialize) {
        int argc = 1;
        char* args[] = {AProgram, nullptr};
        char** argv = args;
        GReplayTarget->Initialize(&argc, &argv);
    }
    GReplayTarget->Input(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
    std::fflush(stdout);
    std::fflush(stderr);
    std::exit(0);
}

int ListTargets(std::FILE* AOut)
{
    for (std::size_t i = 0; i < KReplayTargetCount; ++i)
        std::fprintf(AOut, "%s\n", KReplayTargets[i].Name);
    return 0;
}

} // namespace

namespace velmora::fuzz {

// A QApplication on the offscreen platform for a target that draws widgets, else a
// QCoreApplication, with the user locale fixed to English (United States) as in the test
// executables; it lives until the process ends.
void EnsureApplication()
{
    static QCoreApplication* application = [] {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        static int argc = 1;
        static char name[] = "velmora-fuzz";
        static char* argv[] = {name, nullptr};
        QCoreApplication* app = GReplayTarget && GReplayTarget->Widgets ? new QApplication(argc, argv)
                                                                        : new QCoreApplication(argc, argv);
        core::SetUserLocale(QLocale(QLocale::English, QLocale::UnitedStates));
        return app;
    }();
    (void)application;
}

} // namespace velmora::fuzz

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s TARGET [FILE|FOLDER...]   (--list names the targets)\n", argv[0]);
        return 2;
    }
    if (std::strcmp(argv[1], "--list") == 0)
        return ListTargets(stdout);
    for (std::size_t i = 0; i < KReplayTargetCount; ++i)
        if (std::strcmp(KReplayTargets[i].Name, argv[1]) == 0)
            GReplayTarget = &KReplayTargets[i];
    if (!GReplayTarget) {
        std::fprintf(stderr, "FuzzReplay: no target \"%s\"; the targets are:\n", argv[1]);
        ListTargets(stderr);
        return 2;
    }
    const char* const targetName = GReplayTarget->Name;
    const std::vector<fs::path> files = ReplayInputs(argc, argv);
    // Each input runs in a child that ends without running destructors, so the temporary files
    // and folders its target makes would stay behind: they all go into one folder of this run,
    // removed when the run ends.
    std::error_code error;
    const fs::path tempRoot = fs::temp_directory_path(error);
    std::string scratch = (error ? fs::path("/tmp") : tempRoot).string() + "/velmora-fuzz-run-XXXXXX";
    if (!mkdtemp(scratch.data())) {
        std::perror("mkdtemp");
        return 2;
    }
    setenv("TMPDIR", scratch.c_str(), 1);
    struct TRemoveScratch {
        std::string Path;
        ~TRemoveScratch()
        {
            std::error_code ignored;
            fs::remove_all(Path, ignored);
        }
    } removeScratch{scratch};
    int passed = 0;
    std::vector<std::string> failed;
    for (const fs::path& file : files) {
        std::fflush(stdout);
        std::fflush(stderr);
        const pid_t child = fork();
        if (child < 0) {
            std::perror("fork");
            return 2;
        }
        if (child == 0)
            ReplayInChild(file, argv[0]);
        int status = 0;
        while (waitpid(child, &status, 0) < 0) {
        }
        if (WIFEXITED(status) && WEXITSTATUS(status) == 0) {
            ++passed;
            continue;
        }
        std::string why = WIFSIGNALED(status) ? "signal " + std::to_string(WTERMSIG(status))
                                              : "exit code " + std::to_string(WEXITSTATUS(status));
        std::fprintf(stderr, "FuzzReplay %s: FAILED %s (%s)\n", targetName, file.c_str(), why.c_str());
        failed.push_back(file.filename().string());
    }
    std::printf("FuzzReplay %s: %d passed, %zu failed\n", targetName, passed, failed.size());
    for (const std::string& name : failed)
        std::printf("  failed: %s\n", name.c_str());
    if (files.empty()) {
        std::printf("FuzzReplay %s: no inputs found\n", targetName);
        return 1;
    }
    return failed.empty() ? 0 : 1;
}
