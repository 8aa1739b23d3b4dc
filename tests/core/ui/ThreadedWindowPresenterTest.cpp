// Threaded windows on screen (offscreen platform): the tool window that presents a window
// thread's frames, its flags and placement, the mouse input it hands back, and Stop removing it.
#include "core/ui/ThreadedWindowPresenter.h"

#include "core/threads/ThreadedWindowUnit.h"
#include "core/threads/WindowTestSupport.h"
#include "support/QtPrinters.h"

#include <QApplication>
#include <QDialog>
#include <QGuiApplication>
#include <QScreen>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include <mutex>
#include <vector>

using namespace velmora::core;
using namespace velmora::core::windowtests;

namespace {

// Paints a blue inner rectangle (or a background picture) and records its hooks.
class TProbeWindow : public TThreadedWindow {
public:
    TProbeWindow()
    {
        SetWidth(120);
        SetHeight(40);
    }
    ~TProbeWindow() override { Stop(); }

    const QImage* GetBackgroundBMP() override { return FBackground.isNull() ? nullptr : &FBackground; }
    void DrawScreen(IWindowCanvas& AMemDC, const QRect& ABmpRect) override
    {
        AMemDC.Rectangle(QRect(10, 10, 20, 10), 0xFF0000, 0xFF0000);
    }
    void OnMouseMove(int AX, int AY) override { Record(QStringLiteral("move %1,%2").arg(AX).arg(AY)); }
    void OnMouseUp(Qt::MouseButton, Qt::KeyboardModifiers, int AX, int AY) override
    {
        Record(QStringLiteral("up %1,%2").arg(AX).arg(AY));
    }
    void ProcessCustomMessage(std::uint64_t AWParam, std::int64_t) override
    {
        Record(QStringLiteral("custom %1").arg(AWParam));
    }

    std::vector<QString> Events() const
    {
        std::lock_guard<std::mutex> lock(FLock);
        return FEvents;
    }

    QImage FBackground;

private:
    void Record(const QString& AEvent)
    {
        std::lock_guard<std::mutex> lock(FLock);
        FEvents.push_back(AEvent);
    }

    mutable std::mutex FLock;
    std::vector<QString> FEvents;
};

class ThreadedWindowPresenterTest : public ::testing::Test {
protected:
    TThreadedWindowPresenter* WaitForPresenter()
    {
        TThreadedWindowPresenter* found = nullptr;
        WaitServing([&]() {
            const auto presenters = FSystem->Presenters();
            found = presenters.empty() ? nullptr : presenters.front();
            return found != nullptr;
        });
        return found;
    }

    std::shared_ptr<TQtThreadedWindowSystem> FSystem = std::make_shared<TQtThreadedWindowSystem>();
    TScopedWindowSystem FScoped{FSystem};
};

TEST_F(ThreadedWindowPresenterTest, PresentsFramesInAFramelessNonActivatingToolWindow)
{
    TProbeWindow window;
    window.Start();
    TThreadedWindowPresenter* presenter = WaitForPresenter();
    ASSERT_NE(nullptr, presenter);
    ASSERT_TRUE(WaitServing([&]() { return presenter->FrameCount() > 0; }));

    EXPECT_TRUE(presenter->isVisible());
    EXPECT_EQ(Qt::Tool, presenter->windowType());
    EXPECT_TRUE(presenter->windowFlags().testFlag(Qt::FramelessWindowHint));
    EXPECT_TRUE(presenter->testAttribute(Qt::WA_ShowWithoutActivating));
    EXPECT_EQ(QSize(120, 40), presenter->size());
    EXPECT_EQ(QStringLiteral("TDataForm"), presenter->objectName());
    EXPECT_EQ(QStringLiteral("My window"), presenter->windowTitle());
    // Shown without taking the focus (the offscreen platform activates whatever it shows, so
    // only the request is visible here).
    EXPECT_TRUE(presenter->windowFlags().testFlag(Qt::WindowDoesNotAcceptFocus));
    EXPECT_EQ(Qt::NoFocus, presenter->focusPolicy());

    // White with a grey frame, and the drawing on it (blue is 0xFF0000 in 0x00BBGGRR).
    const QImage frame = presenter->Frame();
    ASSERT_EQ(QSize(120, 40), frame.size());
    EXPECT_EQ(qRgb(0x78, 0x78, 0x78), frame.pixel(0, 0));
    EXPECT_EQ(qRgb(0x78, 0x78, 0x78), frame.pixel(119, 39));
    EXPECT_EQ(qRgb(255, 255, 255), frame.pixel(1, 1));
    EXPECT_EQ(qRgb(0, 0, 255), frame.pixel(10, 10));
    EXPECT_EQ(qRgb(0, 0, 255), frame.pixel(29, 19));
    EXPECT_EQ(qRgb(255, 255, 255), frame.pixel(30, 20));
    // What the tool window shows on screen is that frame.
    EXPECT_EQ(frame, presenter->grab().toImage().convertToFormat(QImage::Format_RGB32));

    // Stop on this thread returns with the tool window gone.
    window.Stop();
    EXPECT_TRUE(FSystem->Presenters().empty());
}

TEST_F(ThreadedWindowPresenterTest, WindowMadeHiddenShowsOnSetVisible)
{
    TProbeWindow window;
    window.SetVisible(false);
    window.Start();
    TThreadedWindowPresenter* presenter = WaitForPresenter();
    ASSERT_NE(nullptr, presenter);
    EXPECT_FALSE(presenter->isVisible());

    window.SetVisible(true);
    ASSERT_TRUE(WaitServing([&]() { return presenter->isVisible() && presenter->FrameCount() > 0; }));
    window.SetVisible(false);
    EXPECT_TRUE(WaitServing([&]() { return !presenter->isVisible(); }));
}

TEST_F(ThreadedWindowPresenterTest, MouseInputReachesTheHooksOnlyInsideTheWindow)
{
    TProbeWindow window;
    window.Start();
    TThreadedWindowPresenter* presenter = WaitForPresenter();
    ASSERT_NE(nullptr, presenter);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(presenter));

    QTest::mouseMove(presenter, QPoint(60, 30)); // a move to where the cursor is gives no event
    QTest::mouseMove(presenter, QPoint(10, 12));
    QTest::mouseClick(presenter, Qt::LeftButton, Qt::NoModifier, QPoint(20, 21));
    // Pressed inside, released outside: no click.
    QTest::mousePress(presenter, Qt::LeftButton, Qt::NoModifier, QPoint(30, 30));
    QTest::mouseRelease(presenter, Qt::LeftButton, Qt::NoModifier, QPoint(300, 300));
    // The right button is no click either.
    QTest::mouseClick(presenter, Qt::RightButton, Qt::NoModifier, QPoint(40, 30));
    QCoreApplication::processEvents();
    window.PostCustomMessage(99, 0); // runs after every message before it
    ASSERT_TRUE(WaitServing([&]() {
        const auto events = window.Events();
        return !events.empty() && events.back() == QStringLiteral("custom 99");
    }));

    std::vector<QString> clicks;
    bool movedFirst = false;
    for (const QString& event : window.Events()) {
        if (event.startsWith(QStringLiteral("up")))
            clicks.push_back(event);
        if (event == QStringLiteral("move 10,12") && clicks.empty())
            movedFirst = true;
    }
    EXPECT_TRUE(movedFirst);
    EXPECT_EQ((std::vector<QString>{QStringLiteral("up 20,21")}), clicks);
}

TEST_F(ThreadedWindowPresenterTest, PlacedOverTheMainFormOwnedByItOrTopmost)
{
    QWidget main;
    main.setGeometry(100, 100, 600, 400);
    main.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&main));
    FSystem->SetMainForm(&main);
    const QRect frame = main.frameGeometry();
    const QPoint centred(frame.left() + (frame.width() - 120) / 2, frame.top() + (frame.height() - 40) / 2);

    struct TCase {
        const char* Name;
        bool Modal;
        bool Disabled;
    };
    for (const TCase c : {TCase{"free main form", false, false}, TCase{"modal dialog open", true, false},
                          TCase{"main form disabled", false, true}}) {
        SCOPED_TRACE(c.Name);
        QDialog dialog;
        if (c.Modal) {
            dialog.setModal(true);
            dialog.show();
            ASSERT_TRUE(WaitServing([]() { return QApplication::activeModalWidget() != nullptr; }));
        }
        main.setEnabled(!c.Disabled);

        TProbeWindow window;
        window.Start();
        TThreadedWindowPresenter* presenter = WaitForPresenter();
        ASSERT_NE(nullptr, presenter);
        const bool owned = !c.Modal && !c.Disabled;
        EXPECT_EQ(owned ? &main : nullptr, presenter->parentWidget());
        EXPECT_EQ(!owned, presenter->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
        EXPECT_EQ(centred, presenter->pos());
        window.Stop();
        main.setEnabled(true);
    }

    // Without a main form: centred on the primary screen.
    FSystem->SetMainForm(nullptr);
    TProbeWindow window;
    window.Start();
    TThreadedWindowPresenter* presenter = WaitForPresenter();
    ASSERT_NE(nullptr, presenter);
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    EXPECT_EQ(QPoint(screen.left() + (screen.width() - 120) / 2, screen.top() + (screen.height() - 40) / 2),
              presenter->pos());
    EXPECT_EQ(nullptr, presenter->parentWidget());
}

TEST_F(ThreadedWindowPresenterTest, ToolWindowOwnedByAMainFormThatGoesFirst)
{
    auto main = std::make_unique<QWidget>();
    main->setGeometry(0, 0, 300, 200);
    main->show();
    FSystem->SetMainForm(main.get());
    TProbeWindow window;
    window.Start();
    ASSERT_NE(nullptr, WaitForPresenter());
    main.reset(); // takes its tool window with it
    EXPECT_TRUE(FSystem->Presenters().empty());
    window.Invalidate();
    window.Stop();
    QCoreApplication::processEvents();
}

TEST_F(ThreadedWindowPresenterTest, BackgroundPictureAtItsOwnSizeUnderTheDrawing)
{
    TProbeWindow window;
    window.FBackground = QImage(60, 30, QImage::Format_RGB32);
    window.FBackground.fill(qRgb(200, 10, 10));
    const QImage frame = RenderThreadedWindowFrame(window);
    ASSERT_EQ(QSize(60, 30), frame.size());
    EXPECT_EQ(qRgb(200, 10, 10), frame.pixel(0, 0)); // no grey frame
    EXPECT_EQ(qRgb(0, 0, 255), frame.pixel(15, 15));
}

} // namespace
