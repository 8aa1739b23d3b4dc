// The timer thread: absolute clock_nanosleep on CLOCK_MONOTONIC, woken in slices so that Stop
// is answered within a few milliseconds.
#include "ethercat/SoemTimer.h"

#include "core/logs/MKDebugUnit.h"
#include "core/runtime/Exception.h"

#include <cerrno>
#include <mutex>
#include <pthread.h>
#include <sched.h>
#include <time.h>

namespace velmora::ethercat {

namespace {

constexpr std::int64_t SoemTimerSliceNs = 5000000; // how long a stop request may wait at most

std::int64_t SoemTimerNowNs()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    // Widened to 64 bits before the multiplication, so the product does not depend on the width of
    // time_t.
    return std::int64_t(now.tv_sec) * 1000000000 + now.tv_nsec;
}

// 0 is free to mean "leave the scheduling alone", since SCHED_FIFO priorities on Linux start at 1.
int SoemTimerFifoPriority(core::TThreadPriority APriority)
{
    switch (APriority) {
    case core::tpTimeCritical:
        return 80;
    case core::tpHighest:
        return 60;
    case core::tpHigher:
        return 40;
    default:
        return 0; // normal scheduling
    }
}

void SoemTimerApplyPriority(std::thread& AThread, core::TThreadPriority APriority)
{
    const int priority = SoemTimerFifoPriority(APriority);
    if (priority == 0)
        return;
    sched_param param{};
    param.sched_priority = priority;
    const int error = pthread_setschedparam(AThread.native_handle(), SCHED_FIFO, &param);
    if (error == 0)
        return;
    // Static, so the message comes once per process, however many timers are started.
    static std::once_flag said;
    std::call_once(said, [error] {
        core::EventLogInfo(core::eg_ECAT, QStringLiteral("TSoemTimer"),
                           QStringLiteral("Real-time scheduling not permitted (error %1); the cycle runs at normal "
                                          "priority")
                               .arg(error));
    });
}

} // namespace

TSoemTimer::TSoemTimer() = default;

// Destroying a std::thread that is still joinable ends the process, so the thread is joined first.
TSoemTimer::~TSoemTimer() { Stop(); }

void TSoemTimer::CheckNotRunning() const
{
    // Stays true after Execute has returned by itself; only Stop makes the settings writable
    // again.
    if (FThread.joinable())
        throw core::Exception(QStringLiteral("Timer running"));
}

void TSoemTimer::SetContext(void* AValue)
{
    CheckNotRunning();
    FContext = AValue;
}

void TSoemTimer::SetInterval(int AValue)
{
    CheckNotRunning();
    FInterval = AValue;
}

void TSoemTimer::SetTimerFunc(TSoemFunc AValue)
{
    CheckNotRunning();
    FTimerFunc = std::move(AValue);
}

void TSoemTimer::SetPriority(core::TThreadPriority AValue)
{
    CheckNotRunning();
    FPriority = AValue;
}

void TSoemTimer::SetSetupMode(bool AValue)
{
    CheckNotRunning();
    FSetupMode = AValue;
}

void TSoemTimer::Start()
{
    // A second thread over a live one would end the process when its handle is overwritten.
    CheckNotRunning();
    // Cleared before the thread exists; left set by an earlier Stop, it would end the new thread
    // at its first sleep.
    FStopRequested = false;
    FThread = std::thread([this] { Execute(); });
    SoemTimerApplyPriority(FThread, FPriority);
}

// Not to be called from the timer function, as the thread would then join itself. Without a thread
// it does nothing.
void TSoemTimer::Stop()
{
    if (!FThread.joinable())
        return;
    FStopRequested = true;
    FThread.join();
    FThread = std::thread();
}

bool TSoemTimer::SleepUntil(std::int64_t ADeadlineNs)
{
    while (!FStopRequested.load()) {
        const std::int64_t now = SoemTimerNowNs();
        if (now >= ADeadlineNs)
            return true;
        const std::int64_t wake = std::min(ADeadlineNs, now + SoemTimerSliceNs);
        timespec until{};
        until.tv_sec = static_cast<time_t>(wake / 1000000000);
        until.tv_nsec = static_cast<long>(wake % 1000000000);
        // The wake time is absolute, so repeating the call after a signal does not lengthen the
        // sleep.
        while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr) == EINTR) {
        }
    }
    return false;
}

void TSoemTimer::Execute()
{
    if (!FTimerFunc)
        return;
    // Milliseconds to nanoseconds. The lower bound of 1 also keeps the division below from
    // dividing by zero.
    const std::int64_t interval = std::max<std::int64_t>(FInterval, 1) * 1000000;
    std::int64_t next = SoemTimerNowNs() + interval;
    while (SleepUntil(next)) {
        FDueNs = next;
        FTimerFunc(FContext, FSetupMode);
        const std::int64_t now = SoemTimerNowNs();
        next += interval;
        // With a 10 ms interval, a call due at 100 that ends at 135 gives next = 110, then adds 25
        // / 10 * 10 = 20. The call due at 130 runs at once and the one after it at 140, so the
        // original phase is kept.
        if (next <= now) // the ticks that fell due during the call make one call, due at once
            next += (now - next) / interval * interval;
    }
}

} // namespace velmora::ethercat
