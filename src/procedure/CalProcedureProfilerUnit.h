// The procedure profiler: how long a calibration procedure ran and how much of that time went to
// waiting for the operator, with the summaries for the procedure window and log and the
// "Profiling" block of the result files. One program-wide instance, registered by its owner.
//
// Threads: the procedure thread starts, pauses, resumes and stops it while the user-interface
// thread (window timer, message-dialog hook) and the report writer read it. One re-entrant lock
// guards every field; each operation holds it for its whole body, so the virtual getters may be
// called from inside the others. No operation blocks on anything but that lock.
#pragma once

#include "core/runtime/DateTime.h"
#include "core/runtime/SysUtils.h"

#include <QString>

#include <mutex>

namespace velmora::core {
class TXMLSetup;
struct TVzNode;
} // namespace velmora::core

namespace velmora::procedure {

// Times are date-times (days since 30 December 1899), durations differences of such values.
class TCalProcedureProfiler {
public:
    // Reset state: not started, every time 0.
    TCalProcedureProfiler();
    virtual ~TCalProcedureProfiler();
    TCalProcedureProfiler(const TCalProcedureProfiler&) = delete;
    TCalProcedureProfiler& operator=(const TCalProcedureProfiler&) = delete;

    // While started now - StartTime, else StopTime - StartTime.
    virtual core::TDateTime GetTotalTime() const;
    // The running time up to the last pause or stop, plus the current stretch while running.
    virtual core::TDateTime GetRunningTime() const;
    // StopTime is set.
    virtual bool GetIsFinished() const;
    // The process format settings with the long time format "hh:nn:ss", for the durations.
    virtual core::TFormatSettings GetTimeFormatSettings() const;

    // Back to the reset state from any state.
    virtual void Reset();
    // Starts the first running stretch; nothing when already started.
    virtual void Start();
    // Ends the run (adding the current stretch unless paused); nothing when not started. The
    // figures stay until the next Reset.
    virtual void Stop();
    // Ends the current stretch; nothing when not started or already paused.
    virtual void Pause();
    // Begins a new stretch; nothing when not started or not paused.
    virtual void Resume();
    // Attribute "Version" "1.0" on ANode and the children "RunningTime", "WaitingTime",
    // "TotalTime" ("hh:nn:ss"), "StartTime" and "StopTime" (date-times in the general form
    // of the day.month.year settings, "14.03.2024 14:05:07"), in this order.
    virtual void WriteProcedureXml(core::TXMLSetup& AXML, core::TVzNode* ANode);
    // Five lines joined by CR LF: "Running time: ", "Waiting time: ", "Total time: ",
    // "Start time: ", "Stop time: " with their values (start and stop as in the result file); the
    // stop time is "-" until Stop.
    virtual QString GetTextSummary();
    // "RunningTime=%s WaitingTime=%s TotalTime=%s StartTime=%s StopTime=%s", the same values.
    virtual QString GetLogSummary();

    // The running time as "hh:nn:ss" (hours modulo 24).
    QString RunningTimeToString();

    bool IsStarted() const;
    bool IsPaused() const;
    core::TDateTime StartTime() const;
    // 0 until Stop.
    core::TDateTime StopTime() const;
    core::TDateTime TotalTime() const { return GetTotalTime(); }
    core::TDateTime RunningTime() const { return GetRunningTime(); }
    bool IsFinished() const { return GetIsFinished(); }

private:
    // The five figures of one summary, taken together under the lock and formatted after it.
    struct TProfilerFigures {
        core::TDateTime Running = 0;
        core::TDateTime Total = 0;
        core::TDateTime Waiting = 0;
        core::TDateTime Start = 0;
        core::TDateTime Stop = 0;
        bool Finished = false;
    };
    TProfilerFigures TakeFigures() const;
    // Durations as "hh:nn:ss", dates in the process format settings; the stop time "-" when
    // AStopDashUntilFinished and the run is not finished.
    void FormatFigures(const TProfilerFigures& AFigures, bool AStopDashUntilFinished, QString& ARunning,
                       QString& AWaiting, QString& ATotal, QString& AStart, QString& AStop) const;

    mutable std::recursive_mutex FSync; // guards every field below
    bool FIsStarted = false;
    core::TDateTime FStartTime = 0;
    core::TDateTime FStopTime = 0;
    bool FIsPaused = false;
    core::TDateTime FRunningTime = 0;
    core::TDateTime FResumeTime = 0;
};

// The program-wide profiler, or nullptr while none is registered. Thread-safe.
TCalProcedureProfiler* GetCalProcedureProfiler();
// Registers the profiler (nullptr clears the registration); the owner keeps it alive meanwhile.
void SetCalProcedureProfiler(TCalProcedureProfiler* AProfiler);

} // namespace velmora::procedure
