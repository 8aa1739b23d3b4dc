// The warm-up window over its thread, under a test time that moves only with the thread's sleeps:
// a wait that its time window ends, a forced temperature wait that the operator adjusts and
// cancels, and giving up the forced wait after its end.
#include "procedure/ui/WarmupFormUnit.h"

#include "core/runtime/Clock.h"
#include "core/runtime/DateTime.h"
#include "procedure/ProcedureThreadFixtures.h"
#include "procedure/ui/ProcedureFormsFixtures.h"

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>

namespace velmora::procedure {
namespace {

using procedureuitests::ProcedureFormsFixture;

constexpr core::TDateTime WarmupFormT0 = 45000.5; // 15 March 2023, noon

core::TDateTime WarmupFormSeconds(double ASeconds) { return ASeconds / 86400.0; }

// The wall clock and the sleeper of the warm-up: time passes only by the sleeps.
class TWarmupFormTime : public core::IClock {
public:
    std::int64_t NowMs() override { return FSleptMs.load(); }
    void SleepMs(std::int64_t AMilliseconds) override { FSleptMs += AMilliseconds; }
    core::TDateTime Now() const { return WarmupFormT0 + FSleptMs.load() / core::MSecsPerDay; }

private:
    std::atomic<std::int64_t> FSleptMs{0};
};

class WarmupWindow : public ProcedureFormsFixture {
protected:
    void SetUp() override
    {
        ProcedureFormsFixture::SetUp();
        core::SetRemoteServerStatus(&FRemoteStatus);
    }
    void TearDown() override
    {
        core::SetRemoteServerStatus(nullptr);
        ProcedureFormsFixture::TearDown();
    }
    // A wait from now (the test's T0) for ASeconds.
    static void SetWindow(TWarmupThread& AThread, double ASeconds)
    {
        AThread.SetStartTime(WarmupFormT0);
        AThread.SetEndTime(WarmupFormT0 + WarmupFormSeconds(ASeconds));
    }
    // A unit that reads ATemperature every cycle.
    static void ReadsTemperature(TWarmupThread& AThread, float ATemperature)
    {
        AThread.SetEnableTemperatureLimit(true);
        AThread.SetOnGetTemperatureEvent([ATemperature](TWarmupThread*, bool& AValid, float& AValue) {
            AValid = true;
            AValue = ATemperature;
        });
    }

    std::shared_ptr<TWarmupFormTime> FTime = std::make_shared<TWarmupFormTime>();
    core::TScopedClock FScopedClock{FTime};
    core::TScopedNowSource FScopedNow{[time = FTime]() { return time->Now(); }};
    proceduretests::TFakeRemoteServerStatus FRemoteStatus;
};

TEST_F(WarmupWindow, AWaitThatItsTimeWindowEndsClosesWithTheProceedResult)
{
    TWarmupForm form;
    SetWindow(form.Thread(), 1.1);
    form.Thread().SetLimitTemperature(45);
    QTimer::singleShot(20000, &form, [&form]() { form.ButtonCancel()->click(); }); // a safety net only
    const int result = form.exec();

    EXPECT_EQ(result, TWarmupForm::ResultProceed);
    EXPECT_EQ(form.ProgressWait()->value(), 100);
    EXPECT_EQ(form.LabelRemaining()->text(), QStringLiteral("/"));
    // Without a temperature readout the temperature controls stay hidden.
    EXPECT_TRUE(form.SpinButtonTemperature()->isHidden());
    EXPECT_TRUE(form.LabelCurrentTemperature()->isHidden());
    EXPECT_TRUE(form.LabelLimitTemp()->isHidden());
    EXPECT_TRUE(form.CheckBoxForceTemperatureLimit()->isHidden());
    EXPECT_FALSE(form.SpinButtonTime()->isHidden());
    // The thread reports the program ready once it has handed over its completion.
    ASSERT_TRUE(ServeEventsUntil([&]() { return form.Thread().IsThreadFinished(); }));
    EXPECT_EQ(FRemoteStatus.Lines(), (QStringList{"Status 307", "Show Device warmup... 0", "Status 300", "Hide"}));
    EXPECT_TRUE(Unhandled().isEmpty());
}

TEST_F(WarmupWindow, AForcedTemperatureWaitGoesOnPastItsEndUntilTheOperatorCancels)
{
    TWarmupForm form;
    SetWindow(form.Thread(), 1.0);
    form.Thread().SetLimitTemperature(45);
    form.Thread().SetForceTemperatureLimit(true);
    ReadsTemperature(form.Thread(), 30.4F);
    form.show();
    EXPECT_TRUE(form.CheckBoxForceTemperatureLimit()->isChecked());
    EXPECT_FALSE(form.SpinButtonTemperature()->isHidden());
    const core::TDateTime end = form.Thread().EndTime();
    ASSERT_TRUE(ServeEventsUntil([&]() { return core::Now() > end + WarmupFormSeconds(2); }));

    EXPECT_EQ(form.LabelRemaining()->text(), QStringLiteral("/"));
    EXPECT_EQ(form.LabelCurrentTemperature()->text(), QStringLiteral("30 \u00B0C"));
    EXPECT_EQ(form.LabelLimitTemperature()->text(), QStringLiteral("45 \u00B0C"));
    EXPECT_EQ(form.ProgressWait()->value(), 68); // 30.4 / 45, the temperature alone

    // Shift moves by ten.
    QTest::mouseClick(form.SpinButtonTemperature()->UpButton(), Qt::LeftButton, Qt::ShiftModifier);
    QTest::mouseClick(form.SpinButtonTemperature()->DownButton(), Qt::LeftButton);
    EXPECT_FLOAT_EQ(form.Thread().LimitTemperature(), 54.0F);
    QTest::mouseClick(form.SpinButtonTime()->UpButton(), Qt::LeftButton, Qt::ShiftModifier);
    // Ten minutes after the old end, which lies after now: the time window is open again.
    EXPECT_NEAR(form.Thread().EndTime(), end + WarmupFormSeconds(600), WarmupFormSeconds(0.001));
    ASSERT_TRUE(ServeEventsUntil([&]() { return form.LabelLimitTemperature()->text() == "54 \u00B0C"; }));
    EXPECT_NE(form.LabelRemaining()->text(), QStringLiteral("/"));

    form.ButtonCancel()->click();
    EXPECT_FALSE(form.isVisible());
    // The thread still ends with its completion: the result stays Cancel.
    ASSERT_TRUE(ServeEventsUntil([&]() { return form.Thread().IsThreadFinished(); }));
    EXPECT_EQ(form.result(), TWarmupForm::ResultCancel);
    EXPECT_EQ(FRemoteStatus.Status(), core::KVCalStatusReady);
}

TEST_F(WarmupWindow, GivingUpTheForcedWaitAfterItsEndCompletesIt)
{
    TWarmupForm form;
    SetWindow(form.Thread(), 0.5);
    form.Thread().SetLimitTemperature(45);
    form.Thread().SetForceTemperatureLimit(true);
    ReadsTemperature(form.Thread(), 21.0F);
    form.show();
    const core::TDateTime end = form.Thread().EndTime();
    ASSERT_TRUE(ServeEventsUntil([&]() { return core::Now() > end; }));
    EXPECT_TRUE(form.isVisible());

    QTest::mouseClick(form.CheckBoxForceTemperatureLimit(), Qt::LeftButton);
    EXPECT_FALSE(form.Thread().ForceTemperatureLimit());
    ASSERT_TRUE(ServeEventsUntil([&]() { return form.Thread().IsThreadFinished(); }));
    EXPECT_FALSE(form.isVisible());
    EXPECT_EQ(form.result(), TWarmupForm::ResultProceed);
    EXPECT_EQ(form.ProgressWait()->value(), 100);
}

} // namespace
} // namespace velmora::procedure
