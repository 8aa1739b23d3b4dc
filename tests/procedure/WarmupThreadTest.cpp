// The warm-up thread under a test time that moves only with its sleeps: the time window, the
// temperature limit (also forced, and never met by invalid readings), the status reported to the
// remote server also after a failure, the operator's adjustments of end time and limit, and what
// the warm-up window shows.
#include "procedure/WarmupThreadUnit.h"

#include "core/runtime/Clock.h"
#include "procedure/ProcedureThreadFixtures.h"
#include "support/QtPrinters.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <vector>

namespace velmora::procedure {
namespace {

using proceduretests::ProcedureThreadFixture;

constexpr core::TDateTime WarmupT0 = 45000.5; // 15 March 2023, noon

// Date values count in days, so seconds are divided by 86400 to be added to them.
core::TDateTime WarmupSeconds(double ASeconds) { return ASeconds / 86400.0; }

// The wall clock and the sleeper of the warm-up: time passes only by the sleeps.
class TWarmupTestTime : public core::IClock {
public:
    // Starts at 0 and grows with the sleeps, so a test can compare it directly with a number of
    // cycles.
    std::int64_t NowMs() override { return FSleptMs.load(); }
    // Returns at once after advancing the counter, so an hour of warm-up costs no real time and
    // the cycle times are exact.
    void SleepMs(std::int64_t AMilliseconds) override { FSleptMs += AMilliseconds; }
    // Derived from the same counter as NowMs, so the date and the millisecond clock cannot drift
    // apart.
    core::TDateTime Now() const { return WarmupT0 + FSleptMs.load() / core::MSecsPerDay; }

private:
    // Atomic because the warm-up thread sleeps while the test's thread may read the time.
    std::atomic<std::int64_t> FSleptMs{0};
};

class WarmupThread : public ProcedureThreadFixture {
protected:
    void SetUp() override
    {
        ProcedureThreadFixture::SetUp();
        FOptions.SetAutomationModeEnabled(true);
    }
    // A suspended thread whose progress and completion are recorded: per cycle the time percent,
    // the remaining time ("/" outside the window), the current and limit texts, the bar and the
    // status the remote server reports.
    core::TThreadExPtr<TWarmupThread> MakeThread()
    {
        // Created suspended, so that the times, limits and handlers are in place before RunToEnd
        // lets it run.
        auto thread = core::TThreadEx::Create<TWarmupThread>(true);
        thread->SetOnProgressEvent([this](TWarmupThread* ASender) {
            const TWarmupProgress progress = GetWarmupProgress(ASender->State(), core::Now());
            // The remaining time is reduced to "left" or "/", which keeps the expected lines free
            // of formatted times.
            FProgress << QStringLiteral("%1% %2 %3/%4 bar=%5 status=%6")
                             .arg(progress.TimePercent)
                             .arg(progress.Remaining == QLatin1String("/") ? QStringLiteral("/") : QStringLiteral("left"))
                             .arg(progress.CurrentTemperature, progress.LimitTemperature)
                             .arg(progress.Position)
                             .arg(FRemoteStatus.Status());
            // Cycles reported after termination are not counted. The limit also ends a wait that
            // would otherwise never finish, so a broken end condition shows up as wrong progress
            // instead of a hanging test.
            if (ASender->Terminated() || ++FCycles < StopAfterCycles)
                return;
            ASender->Terminate(); // the operator proceeds
        });
        // Counted to tell a normal end, one call, from a failure, which gives none.
        thread->SetOnCompletionEvent([this](TWarmupThread*) { ++FCompletions; });
        return thread;
    }
    // A temperature source that gives the readings in turn, the last one again and again.
    void ReadTemperatures(TWarmupThread& AThread, std::vector<float> AReadings, bool AValid)
    {
        // The list is moved into the handler because the handler is used after this function has
        // returned.
        AThread.SetOnGetTemperatureEvent(
            [this, AReadings = std::move(AReadings), AValid](TWarmupThread*, bool& AIsValid, float& ATemperature) {
                // The thread has to fetch the temperature on the main thread; the plain counter
                // FReads relies on that.
                ASSERT_TRUE(core::IsMainThread());
                // The index stops at the last reading: with three readings the fourth call gives
                // the third again. The list must not be empty, since size() - 1 would wrap around.
                ATemperature = AReadings[std::min<std::size_t>(FReads++, AReadings.size() - 1)];
                AIsValid = AValid;
            });
    }

    // Declared before the two scoped objects, whose initializers use it. Members are destroyed in
    // reverse order, so both replacements are gone before the time source is released.
    std::shared_ptr<TWarmupTestTime> FTime = std::make_shared<TWarmupTestTime>();
    core::TScopedClock FScopedClock{FTime};
    core::TScopedNowSource FScopedNow{[time = FTime]() { return time->Now(); }};
    QStringList FProgress;
    int FCycles = 0;
    int StopAfterCycles = 1000;
    int FCompletions = 0;
    std::size_t FReads = 0;
};

TEST_F(WarmupThread, TheTimeWindowAloneEndsTheWaitWhileTheServerReportsPreheating)
{
    auto thread = MakeThread();
    thread->SetStartTime(WarmupT0);
    // With 250 ms per cycle the reports fall at 250, 500, 750 and 1000 ms, or 23, 45, 68 and 91 %
    // of 1100 ms. The fifth check at 1000 ms is still inside the window, and its report at 1250 ms
    // is outside. The sixth check finds the end.
    thread->SetEndTime(WarmupT0 + WarmupSeconds(1.1));
    // The limit is not enabled, but it still appears in the progress text.
    thread->SetLimitTemperature(45);
    ReadTemperatures(*thread, {99}, true); // no readout: the limit is not watched
    RunToEnd(*thread);

    // Each cycle checks, sleeps 250 ms, reports; the cycle that finds the end still reports.
    EXPECT_EQ(FProgress, (QStringList{"23% left //45 \u00B0C bar=23 status=307", "45% left //45 \u00B0C bar=45 status=307",
                                      "68% left //45 \u00B0C bar=68 status=307", "91% left //45 \u00B0C bar=91 status=307",
                                      "0% / //45 \u00B0C bar=0 status=307", "0% / //45 \u00B0C bar=0 status=307"}));
    // The source would give 99, above the limit; it must not even be asked.
    EXPECT_EQ(FReads, 0U);
    EXPECT_EQ(FCompletions, 1);
    // The status 307 is set before the notice is shown, and 300 before it is hidden.
    EXPECT_EQ(FRemoteStatus.Lines(), (QStringList{"Status 307", "Show Device warmup... 1", "Status 300", "Hide"}));
    // Six cycles of 250 ms, including the one that found the end.
    EXPECT_EQ(core::NowMs(), 6 * TWarmupThread::CycleMs);
}

TEST_F(WarmupThread, OnlyAValidReadingAtTheLimitEndsATemperatureWait)
{
    struct TCase {
        const char* Name;
        bool Force;
        core::TDateTime Start;
        core::TDateTime End;
        std::vector<float> Readings;
        bool Valid;
        QStringList Progress;
    };
    // The limit is shown without decimals, in the same form as the readings.
    const QString limit = QStringLiteral("60 \u00B0C");
    // The bar is the reading in percent of the limit, rounded and held at 100: 50 / 60 gives 83,
    // 55 / 60 gives 92, and 61 gives 100. It follows an invalid reading too, while the text then
    // shows "/".
    const TCase cases[] = {
        {"ReachedInsideTheWindow", false, WarmupT0, WarmupT0 + WarmupSeconds(3600), {50, 55, 60.4F}, true,
         {"0% left 50 \u00B0C/" + limit + " bar=83 status=307", "0% left 55 \u00B0C/" + limit + " bar=92 status=307",
          "0% left 60 \u00B0C/" + limit + " bar=100 status=307"}},
        // Only the temperature counts: the wait goes on after the end time.
        {"ForcedAfterTheEndTime", true, WarmupT0 - WarmupSeconds(10), WarmupT0 - WarmupSeconds(1), {40, 50, 61}, true,
         {"0% / 40 \u00B0C/" + limit + " bar=67 status=307", "0% / 50 \u00B0C/" + limit + " bar=83 status=307",
          "0% / 61 \u00B0C/" + limit + " bar=100 status=307"}},
        // An invalid reading above the limit: the operator ends the wait after four cycles.
        {"InvalidReadings", true, WarmupT0 - WarmupSeconds(10), WarmupT0 - WarmupSeconds(1), {70}, false,
         {"0% / //" + limit + " bar=100 status=307", "0% / //" + limit + " bar=100 status=307",
          "0% / //" + limit + " bar=100 status=307", "0% / //" + limit + " bar=100 status=307"}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        // The rows share one fixture, so the records of the previous row are cleared. The test
        // time is not reset and runs on from row to row; the windows are chosen so that the few
        // cycles make no difference.
        FProgress.clear();
        FCycles = 0;
        FCompletions = 0;
        FReads = 0;
        // Needed for the invalid readings, which never end the wait; the other rows finish by
        // themselves after three cycles.
        StopAfterCycles = 4;
        auto thread = MakeThread();
        thread->SetStartTime(c.Start);
        thread->SetEndTime(c.End);
        thread->SetEnableTemperatureLimit(true);
        thread->SetForceTemperatureLimit(c.Force);
        thread->SetLimitTemperature(60);
        ReadTemperatures(*thread, c.Readings, c.Valid);
        RunToEnd(*thread);

        EXPECT_EQ(FProgress, c.Progress);
        // One reading per cycle, including the one that ends the wait.
        EXPECT_EQ(FReads, static_cast<std::size_t>(c.Progress.size()));
        // The validity of the last reading can still be asked after the thread has ended.
        EXPECT_EQ(thread->IsValidTemperature(), c.Valid);
        EXPECT_EQ(FCompletions, 1);
        EXPECT_EQ(FRemoteStatus.Status(), core::KVCalStatusReady);
    }
}

TEST_F(WarmupThread, TheServerReportsReadyAlsoAfterAFailure)
{
    struct TCase {
        const char* Name;
        QString ShowError;
        QString SensorError;
        QStringList Lines;
    };
    // One row fails while reading the sensor, the other while showing the notice. Both must leave
    // the same sequence behind, ending with status 300 and the notice hidden.
    const TCase cases[] = {
        {"SensorLost", QString(), "Sensor lost", {"Status 307", "Show Device warmup... 1", "Status 300", "Hide"}},
        {"NotificationFails", "No overlay", QString(), {"Status 307", "Show Device warmup... 1", "Status 300", "Hide"}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        FRemoteStatus.ShowError = c.ShowError;
        FCompletions = 0;
        auto thread = MakeThread();
        thread->SetStartTime(WarmupT0);
        thread->SetEndTime(WarmupT0 + WarmupSeconds(60));
        thread->SetEnableTemperatureLimit(true);
        // Throws at the first reading. In the second row its text is empty and the notice's error
        // is expected instead, so that failure has to come before any reading.
        thread->SetOnGetTemperatureEvent([&c](TWarmupThread*, bool&, float&) {
            throw core::Exception(c.SensorError);
        });
        // The lines accumulate over the rows, so just those added by this run are compared.
        const int before = FRemoteStatus.Lines().size();
        RunToEnd(*thread);

        EXPECT_EQ(FRemoteStatus.Lines().mid(before), c.Lines);
        // A wait that failed is not reported as completed.
        EXPECT_EQ(FCompletions, 0);
        EXPECT_TRUE(thread->FatalException());
        // The last unhandled message is that of the failure which stopped the thread.
        EXPECT_EQ(Unhandled().value(Unhandled().size() - 1),
                  c.ShowError.isEmpty() ? c.SensorError : c.ShowError);
    }
}

TEST_F(WarmupThread, TheOperatorMovesTheEndTimeAndTheLimit)
{
    struct TLimitCase {
        float Limit;
        float Delta;
        float Expected;
    };
    // The change is held within 20 and 60: 55 + 10 stops at 60 and 25 - 10 at 20. Within the range
    // fractions survive, as 45.5 - 1 = 44.5 shows.
    const TLimitCase limitCases[] = {{55, 10, 60}, {25, -10, 20}, {30, 1, 31}, {60, 1, 60}, {45.5F, -1, 44.5F}};
    // The thread stays suspended here, so no sleep moves the time and "now" remains WarmupT0 for
    // all the rows.
    auto thread = MakeThread();
    for (const TLimitCase& c : limitCases) {
        SCOPED_TRACE(c.Limit);
        thread->SetLimitTemperature(c.Limit);
        thread->IncLimitTemperature(c.Delta);
        EXPECT_FLOAT_EQ(thread->LimitTemperature(), c.Expected);
    }

    struct TEndCase {
        const char* Name;
        double EndSeconds; // relative to now
        std::int32_t Minutes;
        double ExpectedSeconds;
    };
    // An end that would move from ahead of now to behind it is refused: 30 - 60 s leaves 30. If a
    // lengthened end still lies in the past, as -300 + 60 = -240 does, a minute from now is used
    // instead.
    const TEndCase endCases[] = {
        {"Lengthened", 30, 1, 90},
        {"ShortenedStillAhead", 90, -1, 30},
        {"ShortenedBelowNow", 30, -1, 30},            // nothing changes
        {"PassedWaitLengthened", -300, 1, 60},        // a minute from now
        {"PassedWaitLengthenedEnough", -30, 1, 30},   // the lengthened end is still ahead
        {"PassedWaitShortened", -300, -1, -300},
    };
    for (const TEndCase& c : endCases) {
        SCOPED_TRACE(c.Name);
        thread->SetEndTime(WarmupT0 + WarmupSeconds(c.EndSeconds));
        thread->IncEndTimeMinutes(c.Minutes);
        // The end is a fraction of a day on top of 45000 days, so converting back to seconds
        // leaves a small rounding error.
        EXPECT_NEAR((thread->EndTime() - WarmupT0) * 86400.0, c.ExpectedSeconds, 1e-3);
    }
    // Freed without being started: no status reaches the server.
    thread.reset();
    // The thread never ran, so neither the preheating status nor the final one may have been sent.
    EXPECT_TRUE(FRemoteStatus.Lines().isEmpty());
    EXPECT_EQ(FCompletions, 0);
}

// No thread or clock is needed: the progress is calculated from a state and a time that are both
// passed in.
TEST(WarmupProgress, TheWindowShowsTimeAndTemperatureOfTheWait)
{
    // Position is normally the larger percentage: 45 of 59.9 gives 75 against 25 for the time.
    // With a forced limit the temperature alone counts, so 20 wins over 25. A limit of zero gives
    // 0 % instead of a division, and outside the window the time percentage is 0.
    struct TCase {
        const char* Name;
        bool Watched;
        bool Forced;
        float Limit;
        bool Valid;
        float Current;
        double NowSeconds;
        std::int32_t TemperaturePercent;
        std::int32_t TimePercent;
        std::int32_t Position;
        const char* CurrentText;
        double RemainingSeconds; // -1: "/"
    };
    // The window runs from T0 for 100 s.
    const TCase cases[] = {
        {"TemperatureAhead", true, false, 59.9F, true, 45, 25, 75, 25, 75, "45 \u00B0C", 75},
        {"TimeAhead", true, false, 60, true, 12.6F, 25, 21, 25, 25, "12 \u00B0C", 75},
        {"TemperatureOnly", true, true, 60, true, 12, 25, 20, 25, 20, "12 \u00B0C", 75},
        {"NotWatched", false, false, 60, true, 45, 50, 0, 50, 50, "/", 50},
        {"InvalidReading", true, false, 60, false, 0, 10, 0, 10, 10, "/", 90},
        {"AfterTheWindow", true, false, 60, true, 30, 130, 50, 0, 50, "30 \u00B0C", -1},
        {"BeforeTheWindow", true, false, 60, true, 30, -5, 50, 0, 50, "30 \u00B0C", -1},
        {"LimitZero", true, false, 0, true, 30, 25, 0, 25, 25, "30 \u00B0C", 75},
        {"AboveTheLimit", true, true, 40, true, 50, 25, 100, 25, 100, "50 \u00B0C", 75},
        {"AtTheEnd", false, false, 40, true, 50, 100, 0, 100, 100, "/", 0},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TWarmupState state;
        state.StartTime = WarmupT0;
        state.EndTime = WarmupT0 + WarmupSeconds(100);
        state.EnableTemperatureLimit = c.Watched;
        state.ForceTemperatureLimit = c.Forced;
        state.LimitTemperature = c.Limit;
        state.IsValidTemperature = c.Valid;
        state.CurrentTemperature = c.Current;
        // The time is given relative to the start of a 100 s window, so seconds and percent are
        // the same number. At exactly 100 s the window still counts as running, with 100 % and
        // nothing remaining.
        const TWarmupProgress progress = GetWarmupProgress(state, WarmupT0 + WarmupSeconds(c.NowSeconds));
        EXPECT_EQ(progress.TemperaturePercent, c.TemperaturePercent);
        EXPECT_EQ(progress.TimePercent, c.TimePercent);
        EXPECT_EQ(progress.Position, c.Position);
        // Readings are cut, not rounded: 12.6 is shown as 12, although the percentage uses the
        // full value, 12.6 / 60 = 21 %.
        EXPECT_EQ(progress.CurrentTemperature, QString::fromUtf8(c.CurrentText));
        EXPECT_EQ(progress.Remaining,
                  c.RemainingSeconds < 0 ? QStringLiteral("/") : core::TimeToStr(WarmupSeconds(c.RemainingSeconds)));
        // Before the start the elapsed time would be negative, so that row leaves it unchecked.
        if (c.NowSeconds >= 0) {
            EXPECT_EQ(progress.Elapsed, core::TimeToStr(WarmupSeconds(c.NowSeconds)));
        }
        // The cast cuts the limit in the same way, so 59.9 is expected as 59.
        EXPECT_EQ(progress.LimitTemperature, QString::number(static_cast<int>(c.Limit)) + QStringLiteral(" \u00B0C"));
    }
}

} // namespace
} // namespace velmora::procedure
