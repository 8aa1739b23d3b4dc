// The entry of a corpus replay test: runs the target's LLVMFuzzerTestOneInput on every file of its
// committed corpus (or on the files and folders named on the command line), each in a child
// process of its own, so that an input that aborts counts as one failure and the others still run.
// Prints "FuzzReplay <target>: <n> passed, <m> failed" and answers 1 when any input failed.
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

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* AData, std::size_t ASize);
extern "C" __attribute__((weak)) int LLVMFuzzerInitialize(int* AArgc, char*** AArgv);

#if defined(__SANITIZE_ADDRESS__)
#define VELMORA_REPLAY_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VELMORA_REPLAY_ASAN 1
#endif
#endif

#ifdef VELMORA_REPLAY_ASAN
// As under libFuzzer, an allocation beyond a few gigabytes is a finding, not a swapping machine.
extern "C" const char* __asan_default_options() { return "max_allocation_size_mb=4096:allocator_may_return_null=0"; }
#endif

namespace {

namespace fs = std::filesystem;

constexpr unsigned KReplayInputSeconds = 120;

std::vector<fs::path> ReplayInputs(int AArgc, char** AArgv)
{
    std::vector<std::string> roots;
    for (int i = 1; i < AArgc; ++i)
        roots.emplace_back(AArgv[i]);
    if (roots.empty())
        roots.emplace_back(VELMORA_FUZZ_CORPUS_DIR);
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
#ifndef VELMORA_REPLAY_ASAN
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
    if (LLVMFuzzerInitialize) {
        int argc = 1;
        char* args[] = {AProgram, nullptr};
        char** argv = args;
        LLVMFuzzerInitialize(&argc, &argv);
    }
    LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
    std::fflush(stdout);
    std::fflush(stderr);
    std::exit(0);
}

} // namespace

int main(int argc, char** argv)
{
    const std::vector<fs::path> files = ReplayInputs(argc, argv);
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
        std::fprintf(stderr, "FuzzReplay %s: FAILED %s (%s)\n", VELMORA_FUZZ_TARGET_NAME, file.c_str(), why.c_str());
        failed.push_back(file.filename().string());
    }
    std::printf("FuzzReplay %s: %d passed, %zu failed\n", VELMORA_FUZZ_TARGET_NAME, passed, failed.size());
    for (const std::string& name : failed)
        std::printf("  failed: %s\n", name.c_str());
    if (files.empty()) {
        std::printf("FuzzReplay %s: no inputs found\n", VELMORA_FUZZ_TARGET_NAME);
        return 1;
    }
    return failed.empty() ? 0 : 1;
}
