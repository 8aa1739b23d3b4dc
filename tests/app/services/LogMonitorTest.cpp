// The log file monitor against a real file that the test appends to: lines only with their
// delimiter, empty lines without an update, a block read in 4096-byte pieces with the line that
// spans them whole, truncation, the file name, the interval on the program's clock and the owner's
// events on the main thread (also while it is freed with a hand-over waiting).
#include "app/services/LogMonitorUnit.h"

#include "core/runtime/Clock.h"
#include "core/threads/MainThreadServices.h"
#include "core/threads/ThreadEx.h"
#include "support/QtPrinters.h"

#include <QCoreApplication>
#include <QFile>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace velmora::app {
namespace {

void AppendLogMonitorFile(const QString& AFileName, const QByteArray& ABytes)
{
    QFile file(AFileName);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Append));
    ASSERT_EQ(file.write(ABytes), ABytes.size());
}

// Serves the main thread's events until ADone gives true; false after ATimeoutMs of real time.
bool ServeLogMonitorUntil(const std::function<bool()>& ADone, int ATimeoutMs = 5000)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ATimeoutMs);
    while (!ADone()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

// A thread following one file under a clock that moves only when the test moves it, so that no
// interval ends unless the test says so; every event it raises is recorded in order.
class LogMonitorThread : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(FDir.isValid());
        FFile = FDir.filePath(QStringLiteral("Default.log"));
    }
    void TearDown() override { FThread.reset(); }

    void StartThread(const QString& AFileName)
    {
        FThread = core::TThreadEx::Create<TLogFileMonitorThread>(AFileName);
        FThread->OnResetFile = [this](TLogFileMonitorThread*) { Record(QStringLiteral("reset")); };
        FThread->OnReadNewData = [this](TLogFileMonitorThread*, const QString& ALine) {
            Record(QStringLiteral("line:") + ALine);
        };
        FThread->OnUpdateLog = [this](TLogFileMonitorThread*) { Record(QStringLiteral("update")); };
        FThread->OnInterval = [this](TLogFileMonitorThread*) { Record(QStringLiteral("interval")); };
        FThread->Start();
    }
    void Record(const QString& AEvent)
    {
        const std::lock_guard<std::mutex> lock(FLock);
        FEvents << AEvent;
    }
    QStringList Events() const
    {
        const std::lock_guard<std::mutex> lock(FLock);
        return FEvents;
    }
    // Waits until the recorded events number ACount; the events then.
    QStringList EventsOnceThereAre(int ACount, int ATimeoutMs = 5000) const
    {
        ServeLogMonitorUntil([&]() { return Events().size() >= ACount; }, ATimeoutMs);
        return Events();
    }
    // The events after a pause long enough for a woken thread to have read what it was given.
    QStringList EventsAfterAPause() const
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        return Events();
    }

    std::shared_ptr<core::TFakeClock> FClock = std::make_shared<core::TFakeClock>();
    core::TScopedClock FScopedClock{FClock};
    QTemporaryDir FDir;
    QString FFile;
    mutable std::mutex FLock;
    QStringList FEvents;
    core::TThreadExPtr<TLogFileMonitorThread> FThread;
};

// The interval is 10000 ms on a clock that stands still: only the file's own change wakes the thread.
TEST_F(LogMonitorThread, ALineComesOutWithItsDelimiterAndOnlyNonEmptyLinesUpdate)
{
    AppendLogMonitorFile(FFile, QByteArray());
    StartThread(FFile);
    ASSERT_EQ(EventsOnceThereAre(1), QStringList{QStringLiteral("reset")});

    AppendLogMonitorFile(FFile, "abc");
    EXPECT_EQ(EventsAfterAPause(), QStringList{QStringLiteral("reset")});

    AppendLogMonitorFile(FFile, "\r\n");
    const QStringList afterLine{QStringLiteral("reset"), QStringLiteral("line:abc"), QStringLiteral("update")};
    EXPECT_EQ(EventsOnceThereAre(3), afterLine);

    AppendLogMonitorFile(FFile, "\r\n\r\n");
    EventsOnceThereAre(5);
    const QStringList withEmptyLines = afterLine + QStringList({QStringLiteral("line:"), QStringLiteral("line:")});
    EXPECT_EQ(EventsAfterAPause(), withEmptyLines);
}

TEST_F(LogMonitorThread, ABlockIsReadInPiecesAndALineAcrossThemComesOutWhole)
{
    // 4002 + 5002 + 996 bytes: the second line starts in the first piece and ends in the third.
    const QByteArray first(4000, 'a');
    const QByteArray second(5000, 'b');
    const QByteArray third(994, 'c');
    AppendLogMonitorFile(FFile, first + "\r\n" + second + "\r\n" + third + "\r\n");
    StartThread(FFile);
    const QStringList expected{QStringLiteral("reset"), QStringLiteral("line:") + QString::fromLatin1(first),
                               QStringLiteral("line:") + QString::fromLatin1(second),
                               QStringLiteral("line:") + QString::fromLatin1(third), QStringLiteral("update")};
    EXPECT_EQ(EventsOnceThereAre(5), expected);
    EXPECT_EQ(FThread->ReadCount(), 3u);
    EXPECT_EQ(EventsAfterAPause(), expected);
}

TEST_F(LogMonitorThread, AFileCutShortIsReadAgainFromItsStart)
{
    AppendLogMonitorFile(FFile, "one\r\ntwo\r\n");
    StartThread(FFile);
    ASSERT_EQ(EventsOnceThereAre(4).size(), 4);
    {
        QFile file(FFile);
        ASSERT_TRUE(file.resize(0));
    }
    AppendLogMonitorFile(FFile, "new\r\n");
    const QStringList events = EventsOnceThereAre(7);
    const QStringList expected{QStringLiteral("reset"), QStringLiteral("line:new"), QStringLiteral("update")};
    EXPECT_EQ(events.mid(4), expected);
}

TEST_F(LogMonitorThread, TheIntervalEndsOnTheProgramsClock)
{
    StartThread(QString());
    ASSERT_EQ(EventsOnceThereAre(1), QStringList{QStringLiteral("reset")});
    FThread->SetWaitInterval(10000);
    FClock->Advance(9999);
    EXPECT_EQ(EventsAfterAPause(), QStringList{QStringLiteral("reset")});
    FClock->Advance(1);
    EXPECT_EQ(EventsOnceThereAre(2), QStringList({QStringLiteral("reset"), QStringLiteral("interval")}));
    // A shorter interval is taken at once; the next one ends 100 ms after the last.
    FThread->SetWaitInterval(100);
    FClock->Advance(100);
    EXPECT_EQ(EventsOnceThereAre(3).size(), 3);
    EXPECT_EQ(EventsAfterAPause().size(), 3);
}

// The owner with the program's main-thread services: its events run on the main thread and see
// the lines read before them.
class LogFileMonitorOwner : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(FDir.isValid());
        FFirst = FDir.filePath(QStringLiteral("Default.log"));
        FSecond = FDir.filePath(QStringLiteral("Procedure.log"));
        FServices = std::make_unique<core::TMainThreadServices>();
        FMonitor = std::make_unique<TLogFileMonitor>();
        FMonitor->OnResetLog = [this](TLogFileMonitor* ASender) {
            EXPECT_TRUE(core::IsMainThread());
            ++FResets;
            FCountAtReset = ASender->Count();
        };
        FMonitor->OnUpdateLog = [this](TLogFileMonitor* ASender) {
            EXPECT_TRUE(core::IsMainThread());
            ++FUpdates;
            FSeen.clear();
            for (int i = 0; i < ASender->Count(); ++i)
                FSeen << ASender->Line(i);
        };
        FMonitor->Start();
        // The thread opens no file first and says so; a name set while it still starts up would
        // be opened twice, which would make the counts below depend on the scheduler.
        ASSERT_TRUE(ServeLogMonitorUntil([this]() { return FResets == 1; }));
    }
    void TearDown() override
    {
        FMonitor.reset();
        FServices.reset();
    }

    QTemporaryDir FDir;
    QString FFirst;
    QString FSecond;
    std::unique_ptr<core::TMainThreadServices> FServices;
    std::unique_ptr<TLogFileMonitor> FMonitor;
    int FResets = 0;
    int FCountAtReset = -1;
    int FUpdates = 0;
    QStringList FSeen;
};

TEST_F(LogFileMonitorOwner, FollowsTheNamedFileAndOnlyAnotherNameReopens)
{
    AppendLogMonitorFile(FFirst, "first 1\r\nfirst 2\r\n");
    AppendLogMonitorFile(FSecond, "second 1\r\n");
    FMonitor->SetFileName(FFirst);
    ASSERT_TRUE(ServeLogMonitorUntil([&]() { return FSeen.size() == 2; }));
    EXPECT_EQ(FSeen, QStringList({QStringLiteral("first 1"), QStringLiteral("first 2")}));
    const int resets = FResets;

    FMonitor->SetFileName(FFirst);
    AppendLogMonitorFile(FFirst, "first 3\r\n");
    ASSERT_TRUE(ServeLogMonitorUntil([&]() { return FSeen.size() == 3; }));
    EXPECT_EQ(FResets, resets) << "the same name does not reopen the file";

    FMonitor->SetFileName(FSecond);
    ASSERT_TRUE(ServeLogMonitorUntil([&]() { return FSeen == QStringList{QStringLiteral("second 1")}; }));
    EXPECT_EQ(FResets, resets + 1);
    EXPECT_EQ(FCountAtReset, 0) << "the lines are emptied before the reset event";

    FMonitor->Stop();
    ASSERT_TRUE(ServeLogMonitorUntil([&]() { return FResets == resets + 2; }));
    EXPECT_EQ(FMonitor->Count(), 0);
    EXPECT_EQ(FMonitor->FileName(), QString());
}

TEST_F(LogFileMonitorOwner, TakesOnlyIntervalsFrom100To10000Ms)
{
    struct TCase {
        std::int64_t Value;
        std::int64_t Expected;
    };
    EXPECT_EQ(FMonitor->WaitInterval(), 10000);
    for (const TCase c : {TCase{50, 10000}, TCase{100, 100}, TCase{99, 100}, TCase{10000, 10000}, TCase{10001, 10000},
                          TCase{1000, 1000}, TCase{-1, 1000}}) {
        SCOPED_TRACE(c.Value);
        FMonitor->SetWaitInterval(c.Value);
        EXPECT_EQ(FMonitor->WaitInterval(), c.Expected);
    }
}

// The worker waits in a hand-over to the main thread when the monitor is freed: freeing serves the
// hand-over without calling the owner's event, and returns.
TEST_F(LogFileMonitorOwner, FreeingWhileAHandOverWaitsEndsTheThread)
{
    AppendLogMonitorFile(FFirst, "line\r\n");
    FMonitor->SetFileName(FFirst);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (core::Sychronizer()->QueuedCount() == 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    ASSERT_GT(core::Sychronizer()->QueuedCount(), 0);
    FResets = 0;
    FMonitor.reset();
    EXPECT_EQ(FResets, 0);
    EXPECT_EQ(FUpdates, 0);
}

} // namespace
} // namespace velmora::app
