// The main window at the station's real speed: it paints at once after the start and lists the
// devices once they are found, and the user-interface thread keeps serving while they are found,
// at the start, on the operator's refresh and on a robot's DEVICE_REFRESH, which answers only once
// the list is known. A timer on the main thread measures the longest gap between its ticks.
#include "e2e/E2EFixture.h"
#include "e2e/E2ERemoteRobot.h"

#include "app/devicelist/MKUSBDeviceFrameUnit.h"
#include "app/services/RemoteServerUnit.h"
#include "core/options/AuthKeyUnit.h"
#include "core/threads/NotificationWindowUnit.h"
#include "core/ui/ThreadedWindowPresenter.h"
#include "devices/uut/UnitUnderTestControllerUnit.h"

#include <QEvent>
#include <QObject>

namespace velmora::e2etests {
namespace {

// The longest main-thread stall a scan may cause.
constexpr qint64 E2EMaxMainThreadStallMs = 250;

// The longest time the main thread did not get to a 10 ms timer, from Start to now.
class TE2EStallMeter {
public:
    TE2EStallMeter()
    {
        FTimer.setInterval(10);
        QObject::connect(&FTimer, &QTimer::timeout, [this]() {
            const qint64 gap = FSinceTick.restart();
            if (gap > FLongest) {
                FLongest = gap;
                FLongestEndedAt = FSinceStart.elapsed();
            }
        });
    }
    void Start()
    {
        FLongest = 0;
        FLongestEndedAt = 0;
        FSinceStart.start();
        FSinceTick.start();
        FTimer.start();
    }
    qint64 LongestMs() const { return std::max<qint64>(FLongest, FSinceTick.elapsed()); }
    // When, after Start, the longest gap ended: it tells which stage of the start stalled.
    qint64 LongestEndedAtMs() const { return FLongestEndedAt; }

private:
    QTimer FTimer;
    QElapsedTimer FSinceTick;
    QElapsedTimer FSinceStart;
    qint64 FLongest = 0;
    qint64 FLongestEndedAt = 0;
};

// The moment (on AClock) of the first paint event of the watched window.
class TE2EFirstPaint : public QObject {
public:
    explicit TE2EFirstPaint(const QElapsedTimer& AClock) : FClock(AClock) {}
    qint64 PaintedAtMs() const { return FPaintedAt; }

protected:
    bool eventFilter(QObject* AWatched, QEvent* AEvent) override
    {
        if (AEvent->type() == QEvent::Paint && FPaintedAt < 0)
            FPaintedAt = FClock.elapsed();
        return QObject::eventFilter(AWatched, AEvent);
    }

private:
    const QElapsedTimer& FClock;
    qint64 FPaintedAt = -1;
};

// What the overlay showed on screen while it was watched: the texts of its notifications and
// whether a tool window presented a frame with text on it (dark pixels on the white ground).
class TE2EOverlayWatch {
public:
    explicit TE2EOverlayWatch(app::TMainForm& AForm)
    {
        FTimer.setInterval(20);
        QObject::connect(&FTimer, &QTimer::timeout, [this, &AForm]() {
            const QString text = AForm.NotificationWindow().ShownText();
            if (!text.isEmpty() && !Texts.contains(text))
                Texts << text;
            for (QWidget* widget : QApplication::topLevelWidgets()) {
                auto* presenter = dynamic_cast<core::TThreadedWindowPresenter*>(widget);
                if (presenter == nullptr || !presenter->isVisible() || presenter->Frame().isNull())
                    continue;
                const QImage& frame = presenter->Frame();
                int dark = 0;
                for (int y = 0; y < frame.height(); ++y)
                    for (int x = 0; x < frame.width(); ++x)
                        dark += qGray(frame.pixel(x, y)) < 128 ? 1 : 0;
                if (dark > 20)
                    DrawnOnScreen = true;
            }
        });
        FTimer.start();
    }
    QStringList Texts;
    bool DrawnOnScreen = false;

private:
    QTimer FTimer;
};

bool E2EServeUntil(const std::function<bool()>& ACondition, int AMs)
{
    QElapsedTimer timer;
    timer.start();
    while (!ACondition()) {
        if (timer.elapsed() > AMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

class E2EResponsiveWindow : public E2EProgram {
protected:
    // The station's own clock: every wait of the devices and instruments takes its real time.
    core::TScopedClock FRealClock{nullptr};
};

TEST_F(E2EResponsiveWindow, TheMainWindowPaintsWithinASecondAndListsTheDevicesOnceTheyAreFound)
{
    QElapsedTimer sinceStart;
    TE2EFirstPaint firstPaint(sinceStart);
    TE2EStallMeter stalls;
    bool scanningWhenShown = false;
    qint64 listedAt = -1;
    qint64 longest = -1;
    qint64 longestEndedAt = -1;
    QStringList entries;
    std::unique_ptr<TE2EOverlayWatch> overlay;
    sinceStart.start();
    // RunProgram serves the main thread until the devices are known before it runs the road: the
    // stopwatch and the stall meter run from the window's creation.
    const int result = RunProgram(
        [&](app::TMainForm& AForm) {
            listedAt = sinceStart.elapsed();
            EXPECT_TRUE(overlay->Texts.contains(QStringLiteral("Scanning for devices...")))
                << overlay->Texts.join(QStringLiteral(" | ")).toStdString();
            EXPECT_TRUE(overlay->DrawnOnScreen);
            longest = stalls.LongestMs();
            longestEndedAt = stalls.LongestEndedAtMs();
            entries = DeviceEntries(AForm);
            // A window that has not painted by now paints as soon as it serves.
            E2EServeUntil([&]() { return firstPaint.PaintedAtMs() >= 0; }, 5000);
        },
        {},
        [&](app::TMainForm& AForm) {
            AForm.installEventFilter(&firstPaint);
            overlay = std::make_unique<TE2EOverlayWatch>(AForm);
            // From before FormCreate: the window's own start counts as a stall too.
            stalls.Start();
            QTimer::singleShot(0, &AForm, [&]() { scanningWhenShown = AForm.UUTController().Rescanning(); });
        });
    EXPECT_EQ(result, 0);
    ASSERT_GE(firstPaint.PaintedAtMs(), 0) << "the main window was never painted";
    EXPECT_LT(firstPaint.PaintedAtMs(), 1000);
    // The devices were still being found when the window served its first events.
    EXPECT_TRUE(scanningWhenShown);
    EXPECT_GT(listedAt, firstPaint.PaintedAtMs());
    ASSERT_EQ(entries.size(), 11) << entries.join(QStringLiteral(" | ")).toStdString();
    EXPECT_EQ(entries[0], QStringLiteral("1 - MARO-43-A (D00000C45B00)"));
    EXPECT_LT(longest, E2EMaxMainThreadStallMs) << "the longest stall ended " << longestEndedAt
                                                << " ms after the window was made";
}

TEST_F(E2EResponsiveWindow, TheRefreshButtonFindsTheDevicesAgainWhileTheWindowServes)
{
    QStringList during;
    QStringList after;
    qint64 longest = -1;
    RunProgram([&](app::TMainForm& AForm) {
        TE2EStallMeter stalls;
        stalls.Start();
        TE2EOverlayWatch overlay(AForm);
        AForm.MKUSBDeviceFrame()->ButtonRefreshClick();
        during = DeviceEntries(AForm);
        EXPECT_TRUE(ServeUntilDevicesKnown(AForm, 60000));
        // The empty list does not read as "no hardware": the overlay says what goes on.
        EXPECT_EQ(overlay.Texts, QStringList{QStringLiteral("Scanning for devices...")});
        EXPECT_TRUE(overlay.DrawnOnScreen);
        longest = stalls.LongestMs();
        after = DeviceEntries(AForm);
    });
    // While the devices are found the list is empty; then it holds them again.
    EXPECT_EQ(during, QStringList{QStringLiteral("-")});
    ASSERT_EQ(after.size(), 11) << after.join(QStringLiteral(" | ")).toStdString();
    EXPECT_EQ(after[0], QStringLiteral("1 - MARO-43-A (D00000C45B00)"));
    EXPECT_LT(longest, E2EMaxMainThreadStallMs);
}

} // namespace
} // namespace velmora::e2etests
