// The warm-up before a calibration: a thread that waits until a time window has passed or, when
// the unit reports its temperature, until the unit reaches a temperature limit, while the remote
// server reports the program as preheating. The warm-up window (built in the user-interface
// library) reaches it through the three events and shows GetWarmupProgress of its State; the remote server
// runs it without a window.
//
// Threads: the owner sets it up before Start on the user interface thread; while it runs, the
// window changes the end time, the limit and the forced flag from the user interface thread (the
// lock guards the times and the limit). The events are raised on the user interface thread
// through synchronised calls, so the temperature source may use the user interface; an exception
// of an event ends the wait and leaves Execute. Every cycle sleeps through core::SleepMs and
// reads the time from core::Now.
#pragma once

#include "core/runtime/DateTime.h"
#include "core/threads/ThreadEx.h"

#include <QString>

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>

namespace velmora::procedure {

// The settings and the last reading of a warm-up, taken together.
struct TWarmupState {
    core::TDateTime StartTime = 0;
    core::TDateTime EndTime = 0;
    bool EnableTemperatureLimit = false;
    bool ForceTemperatureLimit = false;
    bool IsValidTemperature = false;
    float CurrentTemperature = 0.0F;
    float LimitTemperature = 0.0F;
};

class TWarmupThread : public core::TThreadEx {
public:
    using TWarmupEvent = std::function<void(TWarmupThread* ASender)>;
    // Answers whether a reading was taken and the unit's temperature in degrees Celsius.
    using TGetTemperatureEvent = std::function<void(TWarmupThread* ASender, bool& AValid, float& ATemperature)>;

    static constexpr std::int64_t CycleMs = 250;
    static constexpr float MinLimitTemperature = 20.0F;
    static constexpr float MaxLimitTemperature = 60.0F;

    explicit TWarmupThread(bool ACreateSuspended);
    ~TWarmupThread() override;

    // Lengthens or shortens the wait by AMinutes: an end that would lie before now is not taken;
    // lengthening a wait that has already passed makes it end AMinutes from now instead.
    void IncEndTimeMinutes(std::int32_t AMinutes);
    // Moves the limit by ADelta, kept within 20 to 60 degrees Celsius.
    void IncLimitTemperature(float ADelta);

    core::TDateTime StartTime() const;
    void SetStartTime(core::TDateTime AValue);
    core::TDateTime EndTime() const;
    void SetEndTime(core::TDateTime AValue);
    float LimitTemperature() const;
    void SetLimitTemperature(float AValue);
    // The unit reports its temperature: the limit is watched.
    bool EnableTemperatureLimit() const { return FEnableTemperatureLimit.load(); }
    void SetEnableTemperatureLimit(bool AValue) { FEnableTemperatureLimit.store(AValue); }
    // Only the temperature ends the wait; the time window is ignored.
    bool ForceTemperatureLimit() const { return FForceTemperatureLimit.load(); }
    void SetForceTemperatureLimit(bool AValue) { FForceTemperatureLimit.store(AValue); }
    // The last reading.
    bool IsValidTemperature() const { return FIsValidTemperature.load(); }
    float CurrentTemperature() const { return FCurrentTemperature.load(); }
    TWarmupState State() const;

    // Every cycle, after its sleep.
    void SetOnProgressEvent(TWarmupEvent AValue) { FOnProgress = std::move(AValue); }
    // Once when the wait ends (also when the owner asked it to end).
    void SetOnCompletionEvent(TWarmupEvent AValue) { FOnCompletion = std::move(AValue); }
    // Every cycle while the limit is watched.
    void SetOnGetTemperatureEvent(TGetTemperatureEvent AValue) { FOnGetTemperature = std::move(AValue); }

    // Asks the wait to end before the base starts a thread that never ran: it reports nothing.
    void BeforeDestruction() override;

protected:
    // Reports 307 (preheating) and shows "Device warmup..." (in automation mode), waits cycle by
    // cycle, raises the completion, and in every case reports 300 (ready) and hides the
    // notification. A cycle that decides to end still sleeps and reports progress once.
    void Execute() override;

private:
    mutable std::mutex FSync; // guards FStartTime, FEndTime and FLimitTemperature
    core::TDateTime FStartTime = 0;
    core::TDateTime FEndTime = 0;
    std::atomic<bool> FEnableTemperatureLimit{false};
    std::atomic<bool> FForceTemperatureLimit{false};
    std::atomic<bool> FIsValidTemperature{false};
    std::atomic<float> FCurrentTemperature{0.0F};
    float FLimitTemperature = 0.0F;
    TWarmupEvent FOnProgress;
    TWarmupEvent FOnCompletion;
    TGetTemperatureEvent FOnGetTemperature;
};

// What the warm-up window shows of a warm-up at ANow.
struct TWarmupProgress {
    // current / limit in percent, rounded and kept within 0 to 100, while the limit is watched;
    // else (and when it cannot be computed) 0.
    std::int32_t TemperaturePercent = 0;
    // The share of the time window passed, within 0 to 100, while ANow lies inside it; else 0.
    std::int32_t TimePercent = 0;
    // The progress bar: the temperature percent when the limit is watched and forced, else the
    // larger of the two.
    std::int32_t Position = 0;
    // ANow - start as a time text.
    QString Elapsed;
    // end - ANow as a time text inside the window, "/" outside.
    QString Remaining;
    // "<limit> °C", truncated to whole degrees.
    QString LimitTemperature;
    // "<current> °C" truncated while the limit is watched and the reading is valid, else "/".
    QString CurrentTemperature;
};

TWarmupProgress GetWarmupProgress(const TWarmupState& AState, core::TDateTime ANow);

} // namespace velmora::procedure
