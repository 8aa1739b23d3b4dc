// The procedure profiler's state changes, its summaries and its block of the result files.
#include "procedure/CalProcedureProfilerUnit.h"

#include "core/runtime/FormatSettingsUnit.h"
#include "core/xml/XMLSetupUnit.h"

#include <atomic>

namespace velmora::procedure {

namespace {
// Times one procedure run by splitting it into running stretches. Start and Resume stamp
// FResumeTime, Pause and Stop add the stretch since then to FRunningTime, and waiting time is
// never stored but comes out as total minus running. The summaries and the XML block take one set
// of figures through TakeFigures and turn it into text with FormatFigures. A new run needs Reset
// before Start, because Start leaves the accumulated running time and the old stop time as they
// are.
std::atomic<TCalProcedureProfiler*> GCalProcedureProfiler{nullptr};
} // namespace

TCalProcedureProfiler* GetCalProcedureProfiler() { return GCalProcedureProfiler.load(); }

// Swaps the pointer only. A caller that already fetched the old profiler goes on using it, so the
// owner must not destroy it before such callers are done.
void SetCalProcedureProfiler(TCalProcedureProfiler* AProfiler) { GCalProcedureProfiler.store(AProfiler); }

// A virtual call made during construction runs this class's own Reset, not an override in a
// derived class.
TCalProcedureProfiler::TCalProcedureProfiler() { Reset(); }

// Does not clear the registration, so the owner has to register nullptr first if this instance is
// still the registered one.
TCalProcedureProfiler::~TCalProcedureProfiler() = default;

core::TDateTime TCalProcedureProfiler::GetTotalTime() const
{
    std::lock_guard<std::recursive_mutex> lock(FSync);
    // Keeps growing during a pause, which is what makes waiting time appear. After Reset both
    // stamps are 0 and so is the result.
    return FIsStarted ? core::Now() - FStartTime : FStopTime - FStartTime;
}

core::TDateTime TCalProcedureProfiler::GetRunningTime() const
{
    std::lock_guard<std::recursive_mutex> lock(FSync);
    // During a pause the last stretch is already in FRunningTime, and adding the time since
    // FResumeTime would count it twice.
    if (FIsStarted && !FIsPaused)
        return FRunningTime + (core::Now() - FResumeTime);
    return FRunningTime;
}

bool TCalProcedureProfiler::GetIsFinished() const
{
    std::lock_guard<std::recursive_mutex> lock(FSync);
    return FStopTime != 0;
}

core::TFormatSettings TCalProcedureProfiler::GetTimeFormatSettings() const
{
    // A copy, so the process-wide settings keep their own long time format.
    core::TFormatSettings settings = core::FormatSettings();
    settings.LongTimeFormat = QStringLiteral("hh:nn:ss");
    return settings;
}

void TCalProcedureProfiler::Reset()
{
    std::lock_guard<std::recursive_mutex> lock(FSync);
    FIsStarted = false;
    FIsPaused = false;
    FStartTime = 0;
    FStopTime = 0;
    FRunningTime = 0;
    FResumeTime = 0;
}

void TCalProcedureProfiler::Start()
{
    std::lock_guard<std::recursive_mutex> lock(FSync);
    if (FIsStarted)
        return;
    // One instant for both, so that a run without pauses has no waiting time at all.
    const core::TDateTime now = core::Now();
    FStartTime = now;
    FResumeTime = now;
    FIsStarted = true;
}

void TCalProcedureProfiler::Stop()
{
    std::lock_guard<std::recursive_mutex> lock(FSync);
    if (!FIsStarted)
        return;
    const core::TDateTime now = core::Now();
    // The same instant closes the total and the last stretch, so a run without pauses ends with
    // both exactly equal.
    FStopTime = now;
    FIsStarted = false;
    if (!FIsPaused)
        FRunningTime += now - FResumeTime;
    FIsPaused = false;
}

void TCalProcedureProfiler::Pause()
{
    std::lock_guard<std::recursive_mutex> lock(FSync);
    // Pauses do not nest: a second one is ignored, and the first Resume ends the pause for all
    // callers.
    if (!FIsStarted || FIsPaused)
        return;
    FRunningTime += core::Now() - FResumeTime;
    FIsPaused = true;
}

void TCalProcedureProfiler::Resume()
{
    std::lock_guard<std::recursive_mutex> lock(FSync);
    // Moving FResumeTime while running would lose the stretch that has not been added yet.
    if (!FIsStarted || !FIsPaused)
        return;
    FResumeTime = core::Now();
    FIsPaused = false;
}

bool TCalProcedureProfiler::IsStarted() const
{
    std::lock_guard<std::recursive_mutex> lock(FSync);
    return FIsStarted;
}

bool TCalProcedureProfiler::IsPaused() const
{
    std::lock_guard<std::recursive_mutex> lock(FSync);
    return FIsPaused;
}

core::TDateTime TCalProcedureProfiler::StartTime() const
{
    std::lock_guard<std::recursive_mutex> lock(FSync);
    return FStartTime;
}

core::TDateTime TCalProcedureProfiler::StopTime() const
{
    std::lock_guard<std::recursive_mutex> lock(FSync);
    return FStopTime;
}

TCalProcedureProfiler::TProfilerFigures TCalProcedureProfiler::TakeFigures() const
{
    std::lock_guard<std::recursive_mutex> lock(FSync);
    TProfilerFigures figures;
    // Running before total: while running, the total read later is never below the running time.
    figures.Running = GetRunningTime();
    figures.Total = GetTotalTime();
    // Started at 10:00:00, paused at 10:04:00, resumed at 10:05:30 and stopped at 10:10:00, the
    // run has 8:30 running, 10:00 total and 1:30 waiting.
    figures.Waiting = figures.Total - figures.Running;
    figures.Start = FStartTime;
    figures.Stop = FStopTime;
    figures.Finished = GetIsFinished();
    return figures;
}

void TCalProcedureProfiler::FormatFigures(const TProfilerFigures& AFigures, bool AStopDashUntilFinished,
                                          QString& ARunning, QString& AWaiting, QString& ATotal,
                                          QString& AStart, QString& AStop) const
{
    const core::TFormatSettings timeSettings = GetTimeFormatSettings();
    ARunning = core::TimeToStr(AFigures.Running, timeSettings);
    AWaiting = core::TimeToStr(AFigures.Waiting, timeSettings);
    ATotal = core::TimeToStr(AFigures.Total, timeSettings);
    // The program's fixed day.month.year settings, as the result file's "Time": a result file
    // written on one machine reads the same on any other.
    AStart = core::DateTimeToStr(AFigures.Start, core::DMYFormatSettings());
    // Without the dash, an unfinished run gets its stop time of 0 formatted like any other
    // date-time.
    if (AStopDashUntilFinished && !AFigures.Finished)
        AStop = QStringLiteral("-");
    else
        AStop = core::DateTimeToStr(AFigures.Stop, core::DMYFormatSettings());
}

QString TCalProcedureProfiler::RunningTimeToString()
{
    return core::TimeToStr(GetRunningTime(), GetTimeFormatSettings());
}

QString TCalProcedureProfiler::GetTextSummary()
{
    // The lock is released again when this returns, so the formatting does not hold up the
    // procedure thread.
    const TProfilerFigures figures = TakeFigures();
    QString running, waiting, total, start, stop;
    FormatFigures(figures, true, running, waiting, total, start, stop);
    return QStringLiteral("Running time: ") + running + QStringLiteral("\r\nWaiting time: ") + waiting
           + QStringLiteral("\r\nTotal time: ") + total + QStringLiteral("\r\nStart time: ") + start
           + QStringLiteral("\r\nStop time: ") + stop;
}

QString TCalProcedureProfiler::GetLogSummary()
{
    const TProfilerFigures figures = TakeFigures();
    QString running, waiting, total, start, stop;
    FormatFigures(figures, true, running, waiting, total, start, stop);
    return QStringLiteral("RunningTime=%1 WaitingTime=%2 TotalTime=%3 StartTime=%4 StopTime=%5")
        .arg(running, waiting, total, start, stop);
}

void TCalProcedureProfiler::WriteProcedureXml(core::TXMLSetup& AXML, core::TVzNode* ANode)
{
    // Held until the last element is written; TakeFigures locks again on the same thread, which
    // the recursive mutex allows.
    std::lock_guard<std::recursive_mutex> lock(FSync);
    const TProfilerFigures figures = TakeFigures();
    QString running, waiting, total, start, stop;
    FormatFigures(figures, false, running, waiting, total, start, stop);
    AXML.SetAttr(ANode, QStringLiteral("Version"), QStringLiteral("1.0"));
    AXML.WriteString(ANode, QStringLiteral("RunningTime"), running, QString());
    AXML.WriteString(ANode, QStringLiteral("WaitingTime"), waiting, QString());
    AXML.WriteString(ANode, QStringLiteral("TotalTime"), total, QString());
    AXML.WriteString(ANode, QStringLiteral("StartTime"), start, QString());
    AXML.WriteString(ANode, QStringLiteral("StopTime"), stop, QString());
}

} // namespace velmora::procedure
