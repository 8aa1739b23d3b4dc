// The named lock: re-entrant for its owner thread, shared by every object of the same name in the
// process, exclusive against another process that takes the lock of that name, and free again
// once a holder is killed.
#include "platform/system/NamedMutex.h"

#include <QStringList>
#include <QUuid>

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <memory>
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

// The other process of the tests below: this test executable started again with
// VELMORA_NAMED_MUTEX_CHILD set to "<mode> <descriptor> <name>". It takes the named lock of its
// parent's scope (it inherits VELMORA_NAMED_LOCK_SCOPE), writes a byte to the descriptor and then
// either gives the lock back and ends ("take") or keeps it until it is killed ("hold").
TEST(TNamedMutexChild, TakesTheLockForItsParent)
{
    const QStringList order = qEnvironmentVariable("VELMORA_NAMED_MUTEX_CHILD").split(QLatin1Char(' '));
    if (order.size() != 3)
        GTEST_SKIP() << "runs only as the other process of the named lock's tests";
    TNamedMutex mutex(order[2]);
    mutex.Lock();
    const char byte = 'x';
    (void)!write(order[1].toInt(), &byte, 1);
    if (order[0] == QLatin1String("hold"))
        std::this_thread::sleep_for(std::chrono::seconds(60));
    mutex.Unlock();
    _exit(0);
}

// Starts the other process in AMode on AName; it writes to the returned pipe's read end
// (APipe[0]) once it holds the lock.
pid_t StartOtherProcess(const char* AMode, const QString& AName, int (&APipe)[2])
{
    if (pipe(APipe) != 0)
        return -1;
    const QByteArray order = QByteArray(AMode) + ' ' + QByteArray::number(APipe[1]) + ' ' + AName.toUtf8();
    const pid_t child = fork();
    if (child == 0) {
        setenv("VELMORA_NAMED_MUTEX_CHILD", order.constData(), 1);
        // The child runs its one test whatever share of the tests its parent runs.
        unsetenv("GTEST_TOTAL_SHARDS");
        unsetenv("GTEST_SHARD_INDEX");
        unsetenv("GTEST_FILTER");
        execl("/proc/self/exe", "test_platform", "--gtest_filter=TNamedMutexChild.*", static_cast<char*>(nullptr));
        _exit(127);
    }
    return child;
}

TEST(TNamedMutex, ExcludesAnotherProcess)
{
    const QString name = UniqueName();
    TNamedMutex mutex(name);
    ASSERT_TRUE(mutex.IsSystemWide());
    mutex.Lock();
    int pipeFds[2];
    const pid_t child = StartOtherProcess("take", name, pipeFds);
    ASSERT_GT(child, 0);
    pollfd fd{pipeFds[0], POLLIN, 0};
    EXPECT_EQ(poll(&fd, 1, 500), 0); // the child waits while this process holds the lock
    mutex.Unlock();
    EXPECT_EQ(poll(&fd, 1, 10000), 1);
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    close(pipeFds[0]);
    close(pipeFds[1]);
}

// A process that dies holding the lock leaves it free: the system drops its lock with it, and the
// next process takes the lock at once instead of waiting for ever.
TEST(TNamedMutex, AHolderThatIsKilledLeavesTheLockFree)
{
    const QString name = UniqueName();
    int pipeFds[2];
    const pid_t child = StartOtherProcess("hold", name, pipeFds);
    ASSERT_GT(child, 0);
    pollfd fd{pipeFds[0], POLLIN, 0};
    ASSERT_EQ(poll(&fd, 1, 10000), 1); // the child holds the lock

    // Shared with the taker, which outlives this test when the lock never comes.
    auto taken = std::make_shared<std::atomic<bool>>(false);
    std::thread([name, taken]() {
        TNamedMutex mutex(name);
        mutex.Lock();
        *taken = true;
        mutex.Unlock();
    }).detach();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_FALSE(taken->load()); // held by the living child
    kill(child, SIGKILL);
    int status = 0;
    waitpid(child, &status, 0);
    for (int i = 0; i < 500 && !taken->load(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_TRUE(taken->load()) << "the killed holder's lock was never given back";
    close(pipeFds[0]);
    close(pipeFds[1]);
}

} // namespace
} // namespace velmora::platform
