// A named, re-entrant lock shared by every thread of this process and by every process on the
// computer that uses the same name: the device layer keeps the traffic of one device link in order
// with it. Inside the process one owner thread holds it at a time (and may take it again); across
// processes a lock file of the same name (in "velmora-locks-<uid>" of the temporary folder), whose
// lock the system drops when its holder dies.
#pragma once

#include <QString>

#include <memory>

namespace velmora::platform {

// Threads: Lock and Unlock from any thread; Unlock only on the thread that holds the lock, as
// often as it took it. Objects of the same name in one process share one state, so two objects
// with one name exclude each other like one. Not initially owned after creation.
class TNamedMutex {
public:
    explicit TNamedMutex(const QString& AName);
    ~TNamedMutex();
    TNamedMutex(const TNamedMutex&) = delete;
    TNamedMutex& operator=(const TNamedMutex&) = delete;

    const QString& Name() const { return FName; }
    // Waits until the calling thread holds the lock (at once when it already holds it).
    void Lock();
    void Unlock();
    // How often the calling thread holds it (0 when another thread or nobody holds it).
    int HeldByCurrentThread() const;
    // True when the cross-process part (the lock file) could be opened; otherwise the lock guards
    // this process only.
    bool IsSystemWide() const;

    // std::lock_guard support.
    void lock() { Lock(); }
    void unlock() { Unlock(); }

private:
    struct TState;
    QString FName;
    std::shared_ptr<TState> FState;
};

// Removes the lock files of this process's scope (VELMORA_NAMED_LOCK_SCOPE; nothing without one),
// for a process that ends once it and the processes of its scope hold no lock any more: a test
// process and the children it started.
void RemoveNamedLockScope();

} // namespace velmora::platform
