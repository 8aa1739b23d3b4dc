// The SSH library binding: the load at first use, the version rule and the process-wide lock.
#include "network/LibSSHUnit.h"

#include "platform/ssh/SshLibrary.h"

#include <atomic>
#include <cstdint>

namespace velmora::network {

namespace {

struct TSshBindingState {
    std::recursive_mutex Lock;
    std::atomic<platform::ssh::TSshLibrary*> Library{nullptr};
};

bool SshBindingLoad(TSshBindingState& AState, const QString& AFileName)
{
    std::lock_guard lock(AState.Lock);
    if (AState.Library.load())
        return true;
    platform::ssh::TSshLibrary* library = platform::ssh::OpenSshLibrary(AFileName);
    if (!library)
        return false;
    std::int32_t major = 0;
    std::int32_t minor = 0;
    std::uint8_t flag = 0;
    const std::int32_t result = library->ssh_getversion(major, minor, 2, flag);
    // An incompatible library is let go again, as if it had not been found.
    if (result < 0 || flag == 0 || (major < 1 && minor < 1792))
        return false;
    AState.Library.store(library);
    return true;
}

TSshBindingState& SshBindingState()
{
    static TSshBindingState state;
    // The first use loads the library, as the unit's start-up does.
    static const bool started = SshBindingLoad(state, QString::fromLatin1(SshLibraryFileName));
    (void)started;
    return state;
}

} // namespace

bool LoadSshLibrary(const QString& AFileName)
{
    return SshBindingLoad(SshBindingState(), AFileName);
}

void UnloadSshLibrary()
{
    TSshBindingState& state = SshBindingState();
    std::lock_guard lock(state.Lock);
    state.Library.store(nullptr);
}

bool SshLibraryUsable()
{
    return SshBindingState().Library.load() != nullptr;
}

platform::ssh::TSshLibrary* SshLibrary()
{
    return SshBindingState().Library.load();
}

std::recursive_mutex& SshLibraryLock()
{
    return SshBindingState().Lock;
}

} // namespace velmora::network
