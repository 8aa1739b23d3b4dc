// The named lock: an in-process owner and count per name, and a lock file of the same name locked
// once by the first acquire of the owning thread and unlocked by its last release. The system
// drops a file lock with the last descriptor of the process that holds it, so a holder that dies
// (killed, crashed) leaves no lock behind for the processes after it.
#include "platform/system/NamedMutex.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>

#include <cerrno>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace velmora::platform {

namespace {

// The scope of this process's locks: "VELMORA_NAMED_LOCK_SCOPE" when it is set, else none.
// Independent test processes each simulate a station of their own whose devices carry the same
// link names; each gives its locks a scope of its own, so that one process's device traffic never
// waits for another's.
QString NamedMutexScope() { return qEnvironmentVariable("VELMORA_NAMED_LOCK_SCOPE"); }

QByteArray NamedMutexDigest(const QString& AText)
{
    return QCryptographicHash::hash(AText.toUtf8(), QCryptographicHash::Sha256).toHex();
}

// Whether APath is a folder of this user's own, made with mode 0700 where it is missing (one that
// is a link or another user's is not used).
bool NamedMutexOwnFolder(const QByteArray& APath)
{
    if (::mkdir(APath.constData(), 0700) != 0 && errno != EEXIST)
        return false;
    struct stat info {};
    return ::lstat(APath.constData(), &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == ::getuid();
}

// The folder of the lock files: "velmora-locks-<uid>" in the temporary folder, and in it a folder
// of the scope's own (named by its SHA-256) when there is one; empty when it cannot be used.
QByteArray NamedMutexFolder(const QString& AScope)
{
    QByteArray folder = QFile::encodeName(QDir::tempPath() + QStringLiteral("/velmora-locks-%1").arg(::getuid()));
    if (!NamedMutexOwnFolder(folder))
        return {};
    if (AScope.isEmpty())
        return folder;
    folder += '/' + NamedMutexDigest(AScope);
    return NamedMutexOwnFolder(folder) ? folder : QByteArray();
}

// The lock file of a name: its SHA-256 in hex, so that any name gives a plain file name and two
// names never share a file.
int NamedMutexOpenLockFile(const QString& AName)
{
    const QByteArray folder = NamedMutexFolder(NamedMutexScope());
    if (folder.isEmpty())
        return -1;
    const QByteArray path = folder + '/' + NamedMutexDigest(AName) + ".lock";
    return ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
}

// Locks or unlocks AFd as a whole file (flock), again when a signal interrupts the wait.
bool NamedMutexFileLock(int AFd, int AOperation)
{
    while (::flock(AFd, AOperation) != 0)
        if (errno != EINTR)
            return false;
    return true;
}

} // namespace

struct TNamedMutex::TState {
    explicit TState(const QString& AName) : Fd(NamedMutexOpenLockFile(AName)) {}
    ~TState()
    {
        if (Fd >= 0)
            ::close(Fd);
    }
    TState(const TState&) = delete;
    TState& operator=(const TState&) = delete;
    std::mutex Lock; // guards Owner and Count
    std::condition_variable Released;
    std::thread::id Owner;
    int Count = 0;
    // The lock file's descriptor; below 0 when it could not be opened (the lock then guards
    // this process only).
    int Fd = -1;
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
    // Only the owning thread gets here, so the file is locked once per process at a time.
    if (FState->Fd >= 0)
        NamedMutexFileLock(FState->Fd, LOCK_EX);
}

void TNamedMutex::Unlock()
{
    std::unique_lock<std::mutex> lock(FState->Lock);
    if (FState->Count == 0 || FState->Owner != std::this_thread::get_id())
        return; // not held by this thread: nothing to give back
    if (--FState->Count > 0)
        return;
    if (FState->Fd >= 0)
        NamedMutexFileLock(FState->Fd, LOCK_UN);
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
    return FState->Fd >= 0;
}

void RemoveNamedLockScope()
{
    const QString scope = NamedMutexScope();
    if (scope.isEmpty())
        return;
    const QByteArray folder = NamedMutexFolder(scope);
    if (!folder.isEmpty())
        QDir(QFile::decodeName(folder)).removeRecursively();
}

} // namespace velmora::platform
