// The named lock: re-entrant for its owner thread, shared by every object of the same name in the
// process, and exclusive against another process that opens the system semaphore of that name.
#include "platform/system/NamedMutex.h"

#include <QSystemSemaphore>
#include <QUuid>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <poll.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace velmora::platform {
namespace {

QString UniqueName()
{
    return QStringLiteral("VelmoraNamedMutexTest_") + QUuid::createUuid().toString(QUuid::Id128);
}

TEST(TNamedMutex, IsReentrantAndSharedByName)
{
    const QString name = UniqueName();
    TNamedMutex first(name);
    TNamedMutex second(name);
    first.Lock();
    second.Lock(); // the same lock, taken again by its owner
    EXPECT_EQ(first.HeldByCurrentThread(), 2);

    std::atomic<bool> taken{false};
    std::thread other([&]() {
        TNamedMutex third(name);
        third.Lock();
        taken = true;
        third.Unlock();
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_FALSE(taken.load());
    first.Unlock();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(taken.load()); // still held once
    second.Unlock();
    other.join();
    EXPECT_TRUE(taken.load());
    EXPECT_EQ(first.HeldByCurrentThread(), 0);
}

TEST(TNamedMutex, ExcludesAnotherProcess)
{
    // Without a scope, as the program runs: the system-wide lock is the name itself (the test
    // executable gives its own locks a scope).
    const QByteArray scope = qgetenv("VELMORA_NAMED_LOCK_SCOPE");
    qunsetenv("VELMORA_NAMED_LOCK_SCOPE");
    struct TNamedMutexScopeBack {
        QByteArray Scope;
        ~TNamedMutexScopeBack()
        {
            if (!Scope.isEmpty())
                qputenv("VELMORA_NAMED_LOCK_SCOPE", Scope);
        }
    } scopeBack{scope};
    const QString name = UniqueName();
    TNamedMutex mutex(name);
    if (!mutex.IsSystemWide())
        GTEST_SKIP() << "no system semaphores on this machine";
    mutex.Lock();
    int pipeFds[2];
    ASSERT_EQ(pipe(pipeFds), 0);
    const pid_t child = fork();
    if (child == 0) {
        // The other process: the semaphore of the same name, as any program using the name opens it.
        QSystemSemaphore semaphore(name, 1, QSystemSemaphore::Open);
        semaphore.acquire();
        const char byte = 'x';
        (void)!write(pipeFds[1], &byte, 1);
        semaphore.release();
        _exit(0);
    }
    ASSERT_GT(child, 0);
    pollfd fd{pipeFds[0], POLLIN, 0};
    EXPECT_EQ(poll(&fd, 1, 300), 0); // the child waits while this process holds the lock
    mutex.Unlock();
    EXPECT_EQ(poll(&fd, 1, 5000), 1);
    int status = 0;
    waitpid(child, &status, 0);
    close(pipeFds[0]);
    close(pipeFds[1]);
}

} // namespace
} // namespace velmora::platform
