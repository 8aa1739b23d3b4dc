// The binding of the network-device layer to its SSH library: loaded once when first used, tested
// for a compatible version, and guarded by one process-wide re-entrant lock that every call into
// the library holds. A library that is missing or too old leaves the binding unusable for the life
// of the process (until a test loads it again), and every SSH operation then fails quietly.
// Threads: any; the usable flag is read without the lock.
#pragma once

#include <QString>

#include <mutex>

namespace velmora::platform::ssh {
class TSshLibrary;
}

namespace velmora::network {

// The name the program loads the library by.
inline constexpr const char* SshLibraryFileName = "didARIZAZA.dll";

// True at once when a library is loaded; otherwise opens AFileName, checks its version (major 1
// or minor 1792 and above, flag set) and keeps it. False, with nothing reported, on any failure.
bool LoadSshLibrary(const QString& AFileName);
// Lets go of the library; every operation then fails until the next successful load.
void UnloadSshLibrary();
// Whether a compatible library is loaded (loading it at the first call of the process).
bool SshLibraryUsable();
// The loaded library; nullptr while none is usable. Call it only while holding SshLibraryLock.
platform::ssh::TSshLibrary* SshLibrary();
// The process-wide lock of every call into the library.
std::recursive_mutex& SshLibraryLock();

} // namespace velmora::network
