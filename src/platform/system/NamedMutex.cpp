// The named lock: an in-process owner and count per name, and a system semaphore of the same
// name taken once by the first acquire of the owning thread and given back by its last release.
#include "platform/system/NamedMutex.h"

#include <QSystemSemaphore>

#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

namespace velmora::platform {

namespace {

// The system-wide key of a name: the name itself, behind the scope "VELMORA_NAMED_LOCK_SCOPE"
// gives when it is set. Independent test processes each simulate a station of their own whose
// devices carry the same link names; each gives its locks a scope of its own, so that one
// process's device traffic never waits for another's.
QString NamedMutexSystemKey(const QString& AName)
{
    const QString scope = qEnvironmentVariable("VELMORA_NAMED_LOCK_SCOPE");
    return scope.isEmpty() ? AName : scope + QLatin1Char('/') + AName;
}

} // namespace

struct TNamedMutex::TState {
    explicit TState(const QString& AName) : Semaphore(NamedMutexSystemKey(AName), 1, QSystemSemaphore::Open)
    {
        SystemWide = Semaphore.error() == QSystemSemaphore::NoError;
    }
    std::mutex Lock; // guards Owner and Count
    std::condition_variable Released;
    std::thread::id Owner;
    int Count = 0;
    QSystemSemaphore Semaphore;
    bool SystemWide = false;
};

namespace {

// One state per name in this process, alive while an object of that name exists.
std::mutex& RegistryLock()
{
    static std::mutex lock;
    return lock;
}

std::map<QString, std::weak_ptr<void>>& Registry()
{
    static std::map<QString, std::weak_ptr<void>> registry;
    return registry;
}

} // namespace

TNamedMutex::TNamedMutex(const QString& AName) : FName(AName)
{
    std::lock_guard<std::mutex> lock(RegistryLock());
    auto& entry = Registry()[AName];
    FState = std::static_pointer_cast<TState>(entry.lock());
    if (!FState) {
        FState = std::make_shared<TState>(AName);
        entry = FState;
    }
}

TNamedMutex::~TNamedMutex()
{
    std::lock_guard<std::mutex> lock(RegistryLock());
    const bool last = FState.use_count() == 1;
    FState.reset();
    if (last) {
        auto found = Registry().find(FName);
        if (found != Registry().end() && found->second.expired())
            Registry().erase(found);
    }
}

void TNamedMutex::Lock()
{
    const std::thread::id self = std::this_thread::get_id();
    {
        std::unique_lock<std::mutex> lock(FState->Lock);
        if (FState->Count > 0 && FState->Owner == self) {
            ++FState->Count;
            return;
        }
        FState->Released.wait(lock, [this]() { return FState->Count == 0; });
        FState->Owner = self;
        FState->Count = 1;
    }
    // Only the owning thread gets here, so the semaphore is taken once per process at a time.
    if (FState->SystemWide)
        FState->Semaphore.acquire();
}

void TNamedMutex::Unlock()
{
    std::unique_lock<std::mutex> lock(FState->Lock);
    if (FState->Count == 0 || FState->Owner != std::this_thread::get_id())
        return; // not held by this thread: nothing to give back
    if (--FState->Count > 0)
        return;
    if (FState->SystemWide)
        FState->Semaphore.release();
    FState->Owner = std::thread::id();
    lock.unlock();
    FState->Released.notify_one();
}

int TNamedMutex::HeldByCurrentThread() const
{
    std::lock_guard<std::mutex> lock(FState->Lock);
    return FState->Owner == std::this_thread::get_id() ? FState->Count : 0;
}

bool TNamedMutex::IsSystemWide() const
{
    return FState->SystemWide;
}

} // namespace velmora::platform
