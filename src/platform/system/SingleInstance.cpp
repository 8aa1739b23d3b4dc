#include "platform/system/SingleInstance.h"

#include <QDir>
#include <QFileInfo>
#include <QLockFile>
#include <QStandardPaths>

namespace velmora::platform {

ISingleInstanceLock::~ISingleInstanceLock() = default;

TLockFileSingleInstance::TLockFileSingleInstance(const QString& AFolder)
{
    const QString folder = AFolder.isEmpty() ? RuntimeFolder() : AFolder;
    FFileName = QDir(folder).filePath(QString::fromLatin1(LockFileName));
}

TLockFileSingleInstance::~TLockFileSingleInstance()
{
    Release();
}

QString TLockFileSingleInstance::RuntimeFolder()
{
    QString folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (folder.isEmpty())
        folder = QDir::tempPath();
    return folder;
}

void TLockFileSingleInstance::BeginAcquire()
{
    if (FAcquiring.joinable() || (FLock && FLock->isLocked()))
        return;
    FAcquiring = std::thread([this]() { FAcquiringResult = AcquireFile(); });
}

bool TLockFileSingleInstance::FinishAcquire(bool& AAcquired)
{
    if (!FAcquiring.joinable())
        return false;
    FAcquiring.join();
    AAcquired = FAcquiringResult;
    return true;
}

bool TLockFileSingleInstance::TryAcquire()
{
    bool acquired = false;
    if (FinishAcquire(acquired))
        return acquired;
    return AcquireFile();
}

bool TLockFileSingleInstance::AcquireFile()
{
    if (FLock && FLock->isLocked())
        return true;
    QDir().mkpath(QFileInfo(FFileName).absolutePath());
    auto lock = std::make_unique<QLockFile>(FFileName);
    // Never stale by age: only a lock whose owner process is gone is taken over (QLockFile checks
    // the process named in the file).
    lock->setStaleLockTime(0);
    if (!lock->tryLock(0))
        return false;
    FLock = std::move(lock);
    return true;
}

void TLockFileSingleInstance::Release()
{
    bool acquired = false;
    FinishAcquire(acquired);
    if (FLock) {
        FLock->unlock();
        FLock.reset();
    }
}

bool TRecordingSingleInstance::TryAcquire()
{
    ++AcquireCalls;
    if (HeldElsewhere)
        return false;
    Held = true;
    return true;
}

void TRecordingSingleInstance::Release()
{
    ++ReleaseCalls;
    Held = false;
}

} // namespace velmora::platform
