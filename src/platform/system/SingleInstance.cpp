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

bool TLockFileSingleInstance::TryAcquire()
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
