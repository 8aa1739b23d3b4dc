// The warm-up wait, its adjustments by the operator and what its window shows.
#include "procedure/WarmupThreadUnit.h"

#include "core/logs/RemoteServerStatusLink.h"
#include "core/options/CalOptionsUnit.h"
#include "core/runtime/Clock.h"
#include "procedure/ProcedureThreadHelpers.h"

#include <algorithm>
#include <cmath>

namespace velmora::procedure {

namespace {

// Runs a warm-up wait on a thread and turns its state into display values. Execute works in
// cycles: it checks the time window, asks the temperature event for a reading, sleeps and raises
// progress until the thread is terminated, then raises completion and reports ready. The end time
// and the limit can change under FSync meanwhile, and the loop reads them afresh each cycle. State
// copies the settings, and GetWarmupProgress works from such a copy and a given time.
constexpr double WarmupSecondsPerDay = 86400.0;

// Rounded (halves to even) and kept within 0 to 100; 0 for a value that is not finite.
std::int32_t WarmupPercent(double AValue)
{
    // NaN would pass through std::clamp unchanged, and casting it to an integer is undefined.
    // Clamping before the cast keeps large ratios in range: 130.2 becomes 100.
    if (!std::isfinite(AValue))
        return 0;
    return static_cast<std::int32_t>(std::clamp(std::nearbyint(AValue), 0.0, 100.0));
}

QString WarmupDegreesText(float AValue)
{
    // The integer cast also removes a negative zero: 41.8 gives 41 and -0.6 gives 0.
    return QString::number(static_cast<std::int64_t>(std::trunc(AValue))) + QStringLiteral(" \u00B0C");
}

void ReportWarmupReady()
{
    if (!core::IsRemoteServerStatusAssigned())
        return;
    core::IRemoteServerStatus& server = core::GetRemoteServerStatus();
    server.SetKVCalStatus(core::KVCalStatusReady);
    server.HideNotificationWindow();
}

} // namespace

TWarmupThread::TWarmupThread(bool ACreateSuspended) : core::TThreadEx(ACreateSuspended) {}

TWarmupThread::~TWarmupThread() = default;

void TWarmupThread::BeforeDestruction()
{
    // Must precede the base call, because Execute tests this flag on entry.
    Terminate();
    core::TThreadEx::BeforeDestruction();
}

core::TDateTime TWarmupThread::StartTime() const
{
    const std::lock_guard<std::mutex> lock(FSync);
    return FStartTime;
}

void TWarmupThread::SetStartTime(core::TDateTime AValue)
{
    const std::lock_guard<std::mutex> lock(FSync);
    FStartTime = AValue;
}

core::TDateTime TWarmupThread::EndTime() const
{
    const std::lock_guard<std::mutex> lock(FSync);
    return FEndTime;
}

void TWarmupThread::SetEndTime(core::TDateTime AValue)
{
    const std::lock_guard<std::mutex> lock(FSync);
    FEndTime = AValue;
}

float TWarmupThread::LimitTemperature() const
{
    const std::lock_guard<std::mutex> lock(FSync);
    return FLimitTemperature;
}

void TWarmupThread::SetLimitTemperature(float AValue)
{
    const std::lock_guard<std::mutex> lock(FSync);
    FLimitTemperature = AValue;
}

// FEndTime is used directly, since EndTime() would lock the same non-recursive mutex again. At
// 10:00 with an end of 10:10, -15 gives 9:55 and is dropped; with an end of 9:50, +5 gives 9:55,
// still past, so the end becomes 10:05.
void TWarmupThread::IncEndTimeMinutes(std::int32_t AMinutes)
{
    const std::lock_guard<std::mutex> lock(FSync);
    const core::TDateTime now = core::Now();
    const core::TDateTime shift = AMinutes * 60.0 / WarmupSecondsPerDay;
    const core::TDateTime lengthened = FEndTime + shift;
    if (lengthened >= now)
        FEndTime = lengthened;
    else if (AMinutes >= 0)
        FEndTime = now + shift;
}

void TWarmupThread::IncLimitTemperature(float ADelta)
{
    const std::lock_guard<std::mutex> lock(FSync);
    // From 59.5 a step of 1 gives 60; from the initial 0 it gives 20.
    FLimitTemperature = std::clamp(FLimitTemperature + ADelta, MinLimitTemperature, MaxLimitTemperature);
}

void TWarmupThread::Execute()
{
    // Freed before it was started: no status change and no completion for a window that is gone.
    if (Terminated())
        return;
    try {
        core::IRemoteServerStatus& server = core::GetRemoteServerStatus();
        server.SetKVCalStatus(core::KVCalStatusPreheating);
        server.ShowNotificationWindow(QStringLiteral("Device warmup..."), core::CalOptions().AutomationModeEnabled());
        while (!Terminated()) {
            const core::TDateTime now = core::Now();
            // Both ends count as inside. A start still in the future is outside, so it ends the
            // wait rather than delaying it, unless the temperature alone decides.
            const bool inWindow = now >= StartTime() && now <= EndTime();
            const bool temperatureOnly = EnableTemperatureLimit() && ForceTemperatureLimit();
            if (!inWindow && !temperatureOnly)
                Terminate();
            if (EnableTemperatureLimit() && FOnGetTemperature) {
                // Starts as false, so a handler that sets nothing counts as no reading and cannot
                // end the wait.
                bool valid = false;
                float temperature = 0.0F;
                SynchronizeAndRethrow(*this, [&]() { FOnGetTemperature(this, valid, temperature); });
                FIsValidTemperature.store(valid);
                FCurrentTemperature.store(temperature);
                if (valid && temperature >= LimitTemperature())
                    Terminate();
            }
            core::SleepMs(CycleMs);
            if (FOnProgress)
                SynchronizeAndRethrow(*this, [this]() { FOnProgress(this); });
        }
        if (FOnCompletion)
            SynchronizeAndRethrow(*this, [this]() { FOnCompletion(this); });
    } catch (...) {
        // An exception skips the completion event, but the preheating status must still be
        // replaced before it leaves Execute.
        ReportWarmupReady();
        throw;
    }
    ReportWarmupReady();
}

TWarmupState TWarmupThread::State() const
{
    TWarmupState state;
    {
        // One lock covers all three fields so that they match each other; their getters would lock
        // FSync a second time. The other values are atomics.
        const std::lock_guard<std::mutex> lock(FSync);
        state.StartTime = FStartTime;
        state.EndTime = FEndTime;
        state.LimitTemperature = FLimitTemperature;
    }
    state.EnableTemperatureLimit = EnableTemperatureLimit();
    state.ForceTemperatureLimit = ForceTemperatureLimit();
    state.IsValidTemperature = IsValidTemperature();
    state.CurrentTemperature = CurrentTemperature();
    return state;
}

TWarmupProgress GetWarmupProgress(const TWarmupState& AState, core::TDateTime ANow)
{
    TWarmupProgress progress;
    const bool watched = AState.EnableTemperatureLimit;
    const float limit = AState.LimitTemperature;
    const float current = AState.CurrentTemperature;
    // Avoids dividing by a zero limit; 30 of 40 degrees gives 75.
    if (watched && limit != 0.0F)
        progress.TemperaturePercent = WarmupPercent(static_cast<double>(current) / limit * 100.0);

    const core::TDateTime start = AState.StartTime;
    const core::TDateTime end = AState.EndTime;
    if (ANow >= start && ANow <= end) {
        // A window of zero length stays at 0 percent. From 10:00 to 10:20, 10:05 gives 25.
        if (end > start)
            progress.TimePercent = WarmupPercent((ANow - start) / (end - start) * 100.0);
        progress.Remaining = core::TimeToStr(end - ANow);
    } else {
        progress.Remaining = QStringLiteral("/");
    }
    progress.Elapsed = core::TimeToStr(ANow - start);
    progress.LimitTemperature = WarmupDegreesText(limit);
    progress.CurrentTemperature =
        watched && AState.IsValidTemperature ? WarmupDegreesText(current) : QStringLiteral("/");
    // With 40 percent by temperature and 90 by time the bar shows 90, or 40 when forced, as time
    // then no longer ends the wait.
    progress.Position = watched && AState.ForceTemperatureLimit
                            ? progress.TemperaturePercent
                            : std::max(progress.TemperaturePercent, progress.TimePercent);
    return progress;
}

} // namespace velmora::procedure
