// The log file monitor: the worker's loop (read, wait, reopen), the piecewise read that cuts lines,
// and the owner that keeps the lines and hands the events to the main thread.
#include "app/services/LogMonitorUnit.h"

#include "core/runtime/Clock.h"
#include "platform/system/FileChangeNotifier.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <exception>

namespace velmora::app {

namespace {

// The longest real-time stretch of one wait: the interval is measured on the program's clock,
// which tests replace, so the wait looks at that clock again at least this often.
constexpr std::int64_t LogMonitorClockSliceMs = 100;

} // namespace

// ---------------------------------------------------------------------------------------------
// TLogFileMonitorThread

TLogFileMonitorThread::TLogFileMonitorThread(const QString& AFileName)
    : core::TThreadEx(true), FNotifier(std::make_unique<platform::TFileChangeNotifier>()),
      FDelimiter(QByteArrayLiteral("\r\n")), FFileName(AFileName)
{
}

TLogFileMonitorThread::~TLogFileMonitorThread() = default;

void TLogFileMonitorThread::Terminate()
{
    core::TThreadEx::Terminate();
    FNotifier->Wake();
}

void TLogFileMonitorThread::BeforeDestruction()
{
    Terminate();
    core::TThreadEx::BeforeDestruction();
}

QString TLogFileMonitorThread::FileName() const
{
    const std::lock_guard<std::mutex> lock(FFileNameLock);
    return FFileName;
}

void TLogFileMonitorThread::SetFileName(const QString& AValue)
{
    {
        const std::lock_guard<std::mutex> lock(FFileNameLock);
        FFileName = AValue;
    }
    FUpdateFileAction.store(true);
    FNotifier->Wake();
}

void TLogFileMonitorThread::Execute()
{
    FBuffer.clear();
    // A name set before the start is opened here, not a second time at the first wake.
    FNotifier->ResetWake();
    FUpdateFileAction.store(false);
    if (Terminated())
        return;
    // The interval starts before the file is opened, so that it has begun by the time the
    // reset of the file is reported.
    FIntervalStart = core::NowMs();
    OpenFile();
    while (!Terminated()) {
        if (FStream)
            ReadNewData();
        switch (WaitForWake()) {
        case lmwWakeEvent:
            // Reset before the flag is looked at: a name set from now on wakes the thread again.
            FNotifier->ResetWake();
            FIntervalStart = core::NowMs();
            if (FUpdateFileAction.exchange(false) && !Terminated())
                OpenFile();
            break;
        case lmwFileChanged:
            break; // read at the top; the interval runs on
        case lmwInterval:
            FIntervalStart = core::NowMs();
            if (OnInterval)
                OnInterval(this);
            break;
        }
    }
    CloseFile();
}

TLogFileMonitorThread::TLogMonitorWake TLogFileMonitorThread::WaitForWake()
{
    for (;;) {
        if (Terminated())
            return lmwWakeEvent;
        // The interval is read again on every slice, so that a shorter one takes effect at once.
        const std::int64_t remaining = FIntervalStart + FWaitInterval.load() - core::NowMs();
        if (remaining <= 0)
            return lmwInterval;
        switch (FNotifier->Wait(std::min(remaining, LogMonitorClockSliceMs))) {
        case platform::fcwWoken:
            return lmwWakeEvent;
        case platform::fcwChanged:
            return lmwFileChanged;
        case platform::fcwTimeout:
            break;
        }
    }
}

void TLogFileMonitorThread::CloseFile()
{
    FStream.reset();
    FPosition = 0;
    FBuffer.clear();
}

void TLogFileMonitorThread::OpenFile()
{
    CloseFile();
    const QString fileName = FileName();
    if (!fileName.isEmpty() && QFileInfo(fileName).isFile()) {
        auto stream = std::make_unique<QFile>(fileName);
        // Unbuffered: every read asks the file itself, which another writer keeps extending.
        if (stream->open(QIODevice::ReadOnly | QIODevice::Unbuffered))
            FStream = std::move(stream);
    }
    // Watched before the first read, so that no write after that read goes unnoticed.
    FNotifier->Watch(FStream ? fileName : QString());
    NameThreadForDebugging(QStringLiteral("TLogFileMonitorThread (%1)").arg(QFileInfo(fileName).fileName()));
    if (OnResetFile)
        OnResetFile(this);
}

void TLogFileMonitorThread::ReadNewData()
{
    std::int64_t lineBytes = 0;
    for (;;) {
        if (Terminated())
            break;
        const std::int64_t size = FStream->size();
        const std::int64_t readEnd = FPosition + FBuffer.size();
        if (readEnd > size) {
            // Cut short or replaced by a shorter file: opened again and read from its start.
            FUpdateFileAction.store(true);
            FNotifier->Wake();
            break;
        }
        if (readEnd == size)
            break;
        const std::int64_t count = std::min(ReadChunkSize, size - readEnd);
        if (!FStream->seek(readEnd))
            break;
        const QByteArray data = FStream->read(count);
        FReadCount.fetch_add(1);
        if (data.isEmpty())
            break;
        FBuffer.append(data);
        qsizetype lineStart = 0;
        for (qsizetype found = FBuffer.indexOf(FDelimiter, lineStart); found >= 0 && !FDelimiter.isEmpty();
             found = FBuffer.indexOf(FDelimiter, lineStart)) {
            const qsizetype length = found - lineStart;
            lineBytes += length;
            if (OnReadNewData)
                OnReadNewData(this, QString::fromLocal8Bit(FBuffer.constData() + lineStart, length));
            lineStart = found + FDelimiter.size();
        }
        FPosition += lineStart;
        FBuffer.remove(0, lineStart);
    }
    if (lineBytes > 0 && OnUpdateLog)
        OnUpdateLog(this);
}

// ---------------------------------------------------------------------------------------------
// TLogFileMonitor

TLogFileMonitor::TLogFileMonitor() : FMonitor(core::TThreadEx::Create<TLogFileMonitorThread>(QString()))
{
    FMonitor->OnResetFile = [this](TLogFileMonitorThread*) { MonitorResetFile(); };
    FMonitor->OnReadNewData = [this](TLogFileMonitorThread*, const QString& ALine) { MonitorReadNewData(ALine); };
    FMonitor->OnUpdateLog = [this](TLogFileMonitorThread*) { MonitorUpdateLog(); };
    FMonitor->OnInterval = [this](TLogFileMonitorThread*) { MonitorInterval(); };
}

TLogFileMonitor::~TLogFileMonitor()
{
    FDestroying.store(true);
    FMonitor.reset();
}

void TLogFileMonitor::Start() { FMonitor->Start(); }

void TLogFileMonitor::Stop() { FMonitor->SetFileName(QString()); }

QString TLogFileMonitor::GetLine(int AIndex) const
{
    const std::lock_guard<std::mutex> lock(FSync);
    return FLog.at(AIndex);
}

int TLogFileMonitor::Count() const
{
    const std::lock_guard<std::mutex> lock(FSync);
    return static_cast<int>(FLog.size());
}

QString TLogFileMonitor::FileName() const { return FMonitor->FileName(); }

void TLogFileMonitor::SetFileName(const QString& AValue)
{
    if (AValue != FMonitor->FileName())
        FMonitor->SetFileName(AValue);
}

std::int64_t TLogFileMonitor::WaitInterval() const { return FMonitor->WaitInterval(); }

void TLogFileMonitor::SetWaitInterval(std::int64_t AValue)
{
    if (AValue >= MinWaitInterval && AValue <= MaxWaitInterval)
        FMonitor->SetWaitInterval(AValue);
}

void TLogFileMonitor::MonitorResetFile()
{
    {
        const std::lock_guard<std::mutex> lock(FSync);
        FLog.clear();
    }
    SynchronizeEvent(&TLogFileMonitor::OnResetLog);
}

void TLogFileMonitor::MonitorReadNewData(const QString& ALine)
{
    const std::lock_guard<std::mutex> lock(FSync);
    FLog.append(ALine);
}

void TLogFileMonitor::MonitorUpdateLog() { SynchronizeEvent(&TLogFileMonitor::OnUpdateLog); }

void TLogFileMonitor::MonitorInterval() { SynchronizeEvent(&TLogFileMonitor::OnInterval); }

void TLogFileMonitor::SynchronizeEvent(TMonitorEvent TLogFileMonitor::*AEvent)
{
    // The event itself is read on the main thread only, where its owner sets it.
    if (FDestroying.load())
        return;
    try {
        FMonitor->Synchronize([this, AEvent]() {
            if (!FDestroying.load() && (this->*AEvent))
                (this->*AEvent)(this);
        });
    } catch (const std::exception&) {
        // No synchroniser (being shut down): the lines stay in the list for the next event.
    }
}

} // namespace velmora::app
