// The overlay's frames as pixels: text, spinner, bar and buttons rendered offscreen with
// QPainter and checked against colours and against text drawn independently; and the overlay end
// to end on the offscreen screen, with a click on its button and a question asked on the
// user-interface thread.
#include "core/ui/ThreadedWindowPresenter.h"

#include "core/threads/MainThreadServices.h"
#include "core/threads/NotificationWindowUnit.h"
#include "core/threads/WindowTestSupport.h"
#include "platform/system/TaskbarProgress.h"
#include "support/QtPrinters.h"

#include <QApplication>
#include <QPainter>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <mutex>

using namespace velmora::core;
using namespace velmora::core::windowtests;

namespace {

QRgb Rgb(TColor AColor) { return TQPainterCanvas::ToQColor(AColor).rgb(); }

int CountColour(const QImage& AImage, const QRect& AArea, QRgb AColour)
{
    int count = 0;
    for (int y = AArea.top(); y <= AArea.bottom(); ++y)
        for (int x = AArea.left(); x <= AArea.right(); ++x)
            if (AImage.pixel(x, y) == AColour)
                ++count;
    return count;
}

// Pixels clearly darker than the white background.
int CountDark(const QImage& AImage, const QRect& AArea)
{
    int count = 0;
    for (int y = AArea.top(); y <= AArea.bottom(); ++y)
        for (int x = AArea.left(); x <= AArea.right(); ++x)
            if (qGray(AImage.pixel(x, y)) < 160)
                ++count;
    return count;
}

// The darkest pixel of the area.
QRgb Darkest(const QImage& AImage, const QRect& AArea)
{
    QRgb darkest = qRgb(255, 255, 255);
    for (int y = AArea.top(); y <= AArea.bottom(); ++y)
        for (int x = AArea.left(); x <= AArea.right(); ++x)
            if (qGray(AImage.pixel(x, y)) < qGray(darkest))
                darkest = AImage.pixel(x, y);
    return darkest;
}

// Grey 0x32 as the glyph smoothing leaves it: a neutral grey at most a few levels lighter.
bool NearTextColour(QRgb APixel)
{
    return qRed(APixel) == qGreen(APixel) && qGreen(APixel) == qBlue(APixel) && qRed(APixel) >= 0x32 &&
           qRed(APixel) <= 0x3A;
}

struct TClickCounter {
    std::atomic<int> Count{0};
    void Click(TEventSender) { ++Count; }
};

// One window and one notification, rendered on the test thread.
class NotificationRenderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::lock_guard<std::recursive_mutex> lock(FSync);
        FNotification.Text = QStringLiteral("Loading...");
        FWindow.SetShownNotification(&FNotification);
    }
    QImage Render() { return RenderThreadedWindowFrame(FWindow); }

    std::shared_ptr<TManualClock> FClock = std::make_shared<TManualClock>();
    TScopedClock FScopedClock{FClock};
    std::recursive_mutex FSync;
    TNotification FNotification;
    TNotificationWindow FWindow{1.0, &FSync};
};

TEST_F(NotificationRenderTest, TextIsDrawnInItsColourLikeAnIndependentRendering)
{
    const QImage frame = Render();
    ASSERT_EQ(QSize(300, 80), frame.size());
    const QRect band(10, 10, 280, 16);
    EXPECT_GT(CountDark(frame, band), 20);
    // The darkest pixels of the smoothed glyphs have the text colour (not black).
    EXPECT_PRED1(NearTextColour, Darkest(frame, band));

    // The same text drawn here with plain QPainter calls: pixel for pixel the same band.
    QImage reference(300, 80, QImage::Format_RGB32);
    reference.fill(Qt::white);
    {
        QPainter painter(&reference);
        painter.setFont(TQPainterCanvas::ToQFont(FWindow.TahomaSmall()));
        painter.setPen(QColor(0x32, 0x32, 0x32));
        painter.drawText(QRect(10, 10, 280, 60), Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap,
                         QStringLiteral("Loading..."));
    }
    EXPECT_EQ(reference.copy(band), frame.copy(band));

    // Without text the band stays white.
    {
        std::lock_guard<std::recursive_mutex> lock(FSync);
        FNotification.Text.clear();
        FWindow.SetShownNotification(&FNotification);
    }
    const QImage empty = Render();
    EXPECT_EQ(0, CountDark(empty, band));
    EXPECT_NE(frame.copy(band), empty.copy(band));
}

TEST_F(NotificationRenderTest, SpinnerDotsFadeFromTheTop)
{
    const QImage frame = Render();
    // Dot 0 (black) at the top of the circle around (150, 50), dot 9 (grey 243) at its right.
    EXPECT_LT(qGray(frame.pixel(150, 35)), 60);
    EXPECT_GT(qGray(frame.pixel(165, 50)), 200);
    EXPECT_LT(qGray(frame.pixel(165, 50)), 255);
    // Nothing at the centre and nothing of a bar.
    EXPECT_EQ(qRgb(255, 255, 255), frame.pixel(150, 50));
    EXPECT_EQ(0, CountColour(frame, QRect(10, 36, 280, 4), Rgb(NotificationTrackColor)));
}

TEST_F(NotificationRenderTest, BarFillsTheTrackAsItEases)
{
    const QRect track(10, 36, 280, 4);
    FNotification.Progress = 0;
    QImage frame = Render();
    EXPECT_EQ(280 * 4, CountColour(frame, track, Rgb(NotificationTrackColor)));
    EXPECT_EQ(0, CountColour(frame, track, Rgb(NotificationBarColor)));
    EXPECT_EQ(qRgb(255, 255, 255), frame.pixel(150, 35)); // no spinner

    FNotification.Progress = ClampNotificationPercents(150);
    int green = 0;
    for (int i = 0; i < 40; ++i) {
        frame = Render();
        const int now = CountColour(frame, track, Rgb(NotificationBarColor));
        EXPECT_GE(now, green);
        green = now;
    }
    EXPECT_EQ(280 * 4, green);
    EXPECT_EQ(0, CountColour(frame, track, Rgb(NotificationTrackColor)));
}

TEST_F(NotificationRenderTest, ButtonHoverClickAndPleaseWait)
{
    auto counter = std::make_shared<TClickCounter>();
    FNotification.AddButton(QStringLiteral("Cancel"), TNotifyEvent(counter, &TClickCounter::Click), mrNone);
    const QRect button(210, 50, 80, 22);

    QImage frame = Render();
    EXPECT_EQ(Rgb(NotificationTextColor), frame.pixel(210, 50)); // outline
    EXPECT_EQ(Rgb(NotificationTextColor), frame.pixel(289, 71));
    EXPECT_EQ(qRgb(255, 255, 255), frame.pixel(212, 52));
    EXPECT_GT(CountDark(frame, button.adjusted(2, 2, -2, -2)), 5); // the caption

    FWindow.OnMouseMove(250, 60);
    frame = Render();
    EXPECT_EQ(Rgb(NotificationHoverColor), frame.pixel(212, 52));
    EXPECT_EQ(qRgb(0xFF, 0xF2, 0xE1), frame.pixel(212, 52));

    FWindow.OnMouseMove(150, 60); // off the button
    frame = Render();
    EXPECT_EQ(qRgb(255, 255, 255), frame.pixel(212, 52));

    FWindow.OnMouseMove(250, 60);
    FWindow.OnMouseUp(Qt::LeftButton, Qt::NoModifier, 250, 60);
    EXPECT_EQ(1, counter->Count.load());
    frame = Render();
    // "Please wait..." right-aligned in the button row, the button gone.
    EXPECT_EQ(qRgb(255, 255, 255), frame.pixel(210, 50));
    const QRect row(10, 50, 280, 22);
    EXPECT_GT(CountDark(frame, QRect(200, 50, 90, 22)), 10);
    EXPECT_EQ(0, CountDark(frame, QRect(10, 50, 100, 22)));
    EXPECT_PRED1(NearTextColour, Darkest(frame, row));
    FWindow.OnMouseUp(Qt::LeftButton, Qt::NoModifier, 250, 60);
    EXPECT_EQ(1, counter->Count.load());
}

// ---------------------------------------------------------------------------------------------
// End to end on the offscreen screen

class NotificationOverlayScreenTest : public ::testing::Test {
protected:
    void Settle() { ASSERT_TRUE(WaitUntil([this]() { return FOverlay->Settled(); })); }
    void Advance(std::int64_t AMilliseconds)
    {
        FClock->Advance(AMilliseconds);
        Settle();
    }
    TThreadedWindowPresenter* Presenter()
    {
        const auto presenters = FSystem->Presenters();
        return presenters.empty() ? nullptr : presenters.front();
    }

    std::shared_ptr<TManualClock> FClock = std::make_shared<TManualClock>();
    TScopedClock FScopedClock{FClock};
    std::shared_ptr<TQtThreadedWindowSystem> FSystem = std::make_shared<TQtThreadedWindowSystem>();
    TScopedWindowSystem FScopedSystem{FSystem};
    std::shared_ptr<velmora::platform::TRecordingTaskbarProgress> FTaskbar =
        std::make_shared<velmora::platform::TRecordingTaskbarProgress>();
    std::shared_ptr<velmora::platform::ITaskbarProgress> FPreviousTaskbar =
        velmora::platform::SetTaskbarProgress(FTaskbar);
    TThreadExPtr<TNotificationWindowThread> FOverlay = TThreadEx::Create<TNotificationWindowThread>();

    void TearDown() override
    {
        FOverlay.reset();
        QCoreApplication::processEvents();
        velmora::platform::SetTaskbarProgress(FPreviousTaskbar);
    }
};

TEST_F(NotificationOverlayScreenTest, ShowsTheTextTakesTheClickAndGoes)
{
    auto counter = std::make_shared<TClickCounter>();
    const std::int32_t id =
        FOverlay->Show(QStringLiteral("Scanning for devices..."), -1, TNotifyEvent(counter, &TClickCounter::Click));
    Settle();
    Advance(1000);
    QCoreApplication::processEvents();
    EXPECT_EQ(nullptr, Presenter());

    Advance(33); // the next frame
    ASSERT_TRUE(WaitServing([&]() { return Presenter() && Presenter()->FrameCount() > 0; }));
    TThreadedWindowPresenter* presenter = Presenter();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(presenter));
    EXPECT_GT(CountDark(presenter->Frame(), QRect(10, 10, 280, 16)), 20);
    EXPECT_EQ(Rgb(NotificationTextColor), presenter->Frame().pixel(210, 50));

    QTest::mouseMove(presenter, QPoint(5, 5));
    QTest::mouseMove(presenter, QPoint(250, 61));
    ASSERT_TRUE(WaitServing([&]() { return presenter->Frame().pixel(212, 52) == Rgb(NotificationHoverColor); }));
    QTest::mouseClick(presenter, Qt::LeftButton, Qt::NoModifier, QPoint(250, 61));
    ASSERT_TRUE(WaitServing([&]() { return counter->Count.load() == 1; }));
    ASSERT_TRUE(WaitServing([&]() { return presenter->Frame().pixel(210, 50) == qRgb(255, 255, 255); }));

    FOverlay->Hide(id);
    Settle();
    Advance(101);
    EXPECT_TRUE(WaitServing([&]() { return Presenter() == nullptr; }));
    EXPECT_EQ(1, counter->Count.load());
}

TEST_F(NotificationOverlayScreenTest, QuestionOnTheUserInterfaceThreadDisablesTheForm)
{
    TMainThreadServices services;
    QWidget form;
    form.setGeometry(0, 0, 200, 100);
    form.show();

    // The question's wait serves this thread's events: a timer moves the clock past the show
    // delay and clicks "No" once the tool window shows the buttons.
    bool formDisabledDuringQuestion = false;
    int step = 0;
    QTimer driver;
    driver.setInterval(2);
    QObject::connect(&driver, &QTimer::timeout, [&]() {
        if (step == 0 && FOverlay->NotificationWindowMode() == nwmWaitShow && FOverlay->Settled()) {
            FClock->Advance(1001);
            step = 1;
        } else if (step == 1 && Presenter() && Presenter()->FrameCount() > 0 &&
                   Presenter()->Frame().pixel(120, 50) == Rgb(NotificationTextColor)) {
            formDisabledDuringQuestion = !form.isEnabled();
            // Buttons "Yes" at (120, 50) and "No" at (210, 50).
            // From elsewhere first: a move to where the cursor already is gives no event.
            QTest::mouseMove(Presenter(), QPoint(5, 5));
            QTest::mouseMove(Presenter(), QPoint(250, 61));
            step = 2;
        } else if (step == 2 && Presenter()->Frame().pixel(212, 52) == Rgb(NotificationHoverColor)) {
            QTest::mouseClick(Presenter(), Qt::LeftButton, Qt::NoModifier, QPoint(250, 61));
            step = 3;
        }
    });
    driver.start();
    const TModalResult result = FOverlay->MessageBox(&form, QStringLiteral("Overwrite the file?"), 4);
    driver.stop();

    EXPECT_EQ(mrNo, result);
    EXPECT_TRUE(formDisabledDuringQuestion);
    EXPECT_TRUE(form.isEnabled());
    EXPECT_EQ(0, FOverlay->NotificationCount());
}

} // namespace
