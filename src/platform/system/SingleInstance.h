// The program's single-instance lock: a lock file "VelmoraMutex.lock" in the user's runtime folder
// (the temporary folder when the system names none). A lock left behind by a process that no longer
// runs is taken over; one held by a running process is not. The entry takes it before anything
// else and releases it when the program ends. Tests use the recording lock instead.
// Threads: one thread at a time; BeginAcquire takes the file on a thread of its own, which the
// next call waits for.
#pragma once

#include <QString>

#include <memory>
#include <thread>

class QLockFile;

namespace velmora::platform {

class ISingleInstanceLock {
public:
    virtual ~ISingleInstanceLock();
    // Takes the lock; false when another running instance holds it (nothing is taken then).
    virtual bool TryAcquire() = 0;
    // Gives the lock up when this object holds it; otherwise does nothing.
    virtual void Release() = 0;
};

class TLockFileSingleInstance : public ISingleInstanceLock {
public:
    static constexpr const char* LockFileName = "VelmoraMutex.lock";
    // AFolder empty: the runtime folder.
    explicit TLockFileSingleInstance(const QString& AFolder = QString());
    ~TLockFileSingleInstance() override;
    TLockFileSingleInstance(const TLockFileSingleInstance&) = delete;
    TLockFileSingleInstance& operator=(const TLockFileSingleInstance&) = delete;

    // Starts taking the lock beside the caller's work (writing the lock file waits for the disk);
    // the next TryAcquire answers with that attempt. Does nothing while one is under way or the
    // lock is held.
    void BeginAcquire();
    bool TryAcquire() override;
    void Release() override;
    const QString& FileName() const { return FFileName; }
    // The user's runtime folder, else the temporary folder.
    static QString RuntimeFolder();

private:
    // Takes the lock file into FLock; false when another running instance holds it.
    bool AcquireFile();
    // Waits for the attempt BeginAcquire started; false when none was under way.
    bool FinishAcquire(bool& AAcquired);

    QString FFileName;
    std::unique_ptr<QLockFile> FLock;
    std::thread FAcquiring;
    bool FAcquiringResult = false;
};

// Answers TryAcquire with !HeldElsewhere and counts the calls.
class TRecordingSingleInstance : public ISingleInstanceLock {
public:
    bool TryAcquire() override;
    void Release() override;

    bool HeldElsewhere = false;
    bool Held = false;
    int AcquireCalls = 0;
    int ReleaseCalls = 0;
};

} // namespace velmora::platform
