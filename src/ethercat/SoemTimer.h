// The cyclic timer of the EtherCAT master: a thread that calls the timer function every interval
// on absolute deadlines of the monotonic clock. Ticks that fall due while the function still runs
// coalesce into one call made at once. The thread runs under SCHED_FIFO when the system permits
// it, else at normal priority (said once in the log).
// Threads: the owner calls the members from one thread; the function runs on the timer thread.
// Settings are frozen while the thread exists ("Timer running").
#pragma once

#include "core/threads/ThreadEx.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <thread>

namespace velmora::ethercat {

using TSoemFunc = std::function<void(void* AContext, bool ASetupMode)>;

class TSoemTimer {
public:
    TSoemTimer();
    ~TSoemTimer();
    TSoemTimer(const TSoemTimer&) = delete;
    TSoemTimer& operator=(const TSoemTimer&) = delete;

    void* Context() const { return FContext; }
    void SetContext(void* AValue);
    int Interval() const { return FInterval; }
    void SetInterval(int AValue);
    const TSoemFunc& TimerFunc() const { return FTimerFunc; }
    void SetTimerFunc(TSoemFunc AValue);
    core::TThreadPriority Priority() const { return FPriority; }
    void SetPriority(core::TThreadPriority AValue);
    bool SetupMode() const { return FSetupMode; }
    void SetSetupMode(bool AValue);

    // Starts the thread; "Timer running" when it exists already.
    void Start();
    // Ends the thread, waiting for a running call of the timer function.
    void Stop();
    bool Running() const { return FThread.joinable(); }
    // The monotonic time (ns, CLOCK_MONOTONIC) the call in progress fell due at: for the timer
    // function, on the timer thread, to see how late it runs.
    std::int64_t DueNs() const { return FDueNs; }

private:
    void CheckNotRunning() const;
    void Execute();
    // Sleeps until the absolute monotonic time ADeadlineNs; false when asked to stop.
    bool SleepUntil(std::int64_t ADeadlineNs);

    TSoemFunc FTimerFunc;
    int FInterval = 100;
    void* FContext = nullptr;
    bool FSetupMode = false;
    core::TThreadPriority FPriority = core::tpTimeCritical;
    std::thread FThread;
    std::atomic<bool> FStopRequested{false};
    std::int64_t FDueNs = 0;
};

} // namespace velmora::ethercat
