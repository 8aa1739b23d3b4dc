// Following a text file that the program keeps appending to, the way tail -f does: a worker thread
// reads what the file has gained in pieces of at most 4096 bytes, cuts it into lines at the
// delimiter (CR LF by default) and keeps only the unfinished last line between reads. It wakes
// when the file is written to (inotify), when its file name changes, or when its interval ends;
// the interval is measured on the program's clock (core/runtime/Clock.h). A file that shrinks is
// read again from its start.
//
// Threads: TLogFileMonitorThread's events run on the worker thread. TLogFileMonitor keeps the lines
// under its own lock and hands its three events to the main thread through the synchroniser, waiting
// until they have run. FileName, WaitInterval and the destructor are called on the main thread.
#pragma once

#include "core/threads/ThreadEx.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

class QFile;

namespace velmora::platform {
class TFileChangeNotifier;
}

namespace velmora::app {

class TLogFileMonitorThread : public core::TThreadEx {
public:
    using TNotifyEvent = std::function<void(TLogFileMonitorThread* ASender)>;
    using TReadNewDataEvent = std::function<void(TLogFileMonitorThread* ASender, const QString& ALine)>;

    static constexpr std::int64_t DefaultWaitInterval = 10000;
    static constexpr std::int64_t ReadChunkSize = 4096;

    // Created suspended; start it with Start. The events are set before the start.
    explicit TLogFileMonitorThread(const QString& AFileName);
    ~TLogFileMonitorThread() override;

    // Marks the thread terminated and wakes it, so that it ends without waiting for its interval.
    void Terminate();
    void BeforeDestruction() override;

    QString FileName() const;
    // Stores the name and wakes the thread, which opens the file at once.
    void SetFileName(const QString& AValue);
    std::int64_t WaitInterval() const { return FWaitInterval.load(); }
    void SetWaitInterval(std::int64_t AValue) { FWaitInterval.store(AValue); }
    // Set before the start: the delimiter's bytes in the system's 8-bit encoding.
    QString Delimiter() const { return QString::fromLocal8Bit(FDelimiter); }
    void SetDelimiter(const QString& AValue) { FDelimiter = AValue.toLocal8Bit(); }
    // How many reads of the file the thread has made (for diagnostics and benchmarks).
    std::uint64_t ReadCount() const { return FReadCount.load(); }

    TNotifyEvent OnResetFile;
    TReadNewDataEvent OnReadNewData;
    TNotifyEvent OnUpdateLog;
    TNotifyEvent OnInterval;

protected:
    void Execute() override;

private:
    enum TLogMonitorWake : std::uint8_t { lmwInterval, lmwWakeEvent, lmwFileChanged };

    void OpenFile();
    void CloseFile();
    void ReadNewData();
    // Waits for the wake event, a change of the file or the end of the interval that began at
    // FIntervalStart.
    TLogMonitorWake WaitForWake();

    std::unique_ptr<platform::TFileChangeNotifier> FNotifier;
    std::unique_ptr<QFile> FStream;
    std::int64_t FPosition = 0;
    QByteArray FBuffer;
    QByteArray FDelimiter;
    std::atomic<bool> FUpdateFileAction{false};
    mutable std::mutex FFileNameLock;
    QString FFileName;
    std::atomic<std::int64_t> FWaitInterval{DefaultWaitInterval};
    std::int64_t FIntervalStart = 0;
    std::atomic<std::uint64_t> FReadCount{0};
};

class TLogFileMonitor {
public:
    using TMonitorEvent = std::function<void(TLogFileMonitor* ASender)>;

    static constexpr std::int64_t MinWaitInterval = 100;
    static constexpr std::int64_t MaxWaitInterval = 10000;

    // The thread is created suspended, without a file, its events connected to the monitor.
    TLogFileMonitor();
    // Ends the thread (serving its hand-overs meanwhile); the owner's events are no longer called.
    ~TLogFileMonitor();
    TLogFileMonitor(const TLogFileMonitor&) = delete;
    TLogFileMonitor& operator=(const TLogFileMonitor&) = delete;

    void Start();
    // Follows no file: the file is closed and the lines are emptied.
    void Stop();

    QString GetLine(int AIndex) const;
    QString Line(int AIndex) const { return GetLine(AIndex); }
    int Count() const;
    QString FileName() const;
    // Passed to the thread only when it differs from the current name (exact comparison).
    void SetFileName(const QString& AValue);
    std::int64_t WaitInterval() const;
    // Taken only between MinWaitInterval and MaxWaitInterval inclusive; other values are ignored.
    void SetWaitInterval(std::int64_t AValue);
    TLogFileMonitorThread& Thread() const { return *FMonitor; }

    // Run on the main thread while the worker waits.
    TMonitorEvent OnUpdateLog;
    TMonitorEvent OnResetLog;
    TMonitorEvent OnInterval;

private:
    void MonitorResetFile();
    void MonitorReadNewData(const QString& ALine);
    void MonitorUpdateLog();
    void MonitorInterval();
    // Runs the owner's event on the main thread; nothing once the monitor is being freed.
    void SynchronizeEvent(TMonitorEvent TLogFileMonitor::*AEvent);

    mutable std::mutex FSync;
    QStringList FLog;
    std::atomic<bool> FDestroying{false};
    core::TThreadExPtr<TLogFileMonitorThread> FMonitor;
};

} // namespace velmora::app
