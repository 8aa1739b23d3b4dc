// Fixtures for the threaded-window and overlay tests: a thread-safe clock moved by hand, a window
// system that records the windows it makes and the frames drawn into them, and bounded polls (one
// serving the thread's events meanwhile).
#pragma once

#include "core/runtime/Clock.h"
#include "core/threads/ThreadedWindowUnit.h"

#include <QCoreApplication>
#include <QRect>
#include <QString>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace velmora::core::windowtests {

// Polls ACondition in real time for at most ATimeoutMs.
inline bool WaitUntil(const std::function<bool()>& ACondition, int ATimeoutMs = 5000)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ATimeoutMs);
    while (!ACondition()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// Polls ACondition while the calling (user-interface) thread serves its events.
inline bool WaitServing(const std::function<bool()>& ACondition, int ATimeoutMs = 5000)
{
    return WaitUntil(
        [&]() {
            QCoreApplication::processEvents();
            return ACondition();
        },
        ATimeoutMs);
}

// Like TFakeClock, but safe to read on other threads while the test moves it.
class TManualClock : public IClock {
public:
    std::int64_t NowMs() override { return FNow.load(); }
    void SleepMs(std::int64_t AMilliseconds) override { FNow += AMilliseconds; }
    void Advance(std::int64_t AMilliseconds) { FNow += AMilliseconds; }

private:
    std::atomic<std::int64_t> FNow{0};
};

// One drawing call.
struct TCanvasOp {
    enum TKind { okRectangle, okEllipse, okText };
    TKind Kind;
    QRect Rect;
    TColor Pen = 0;   // rectangle, ellipse; text colour for okText
    TColor Brush = 0; // rectangle, ellipse
    QString Text;
    int Flags = 0;
};
using TFrame = std::vector<TCanvasOp>;

// Records every call; a text is 6 pixels per character and 13 pixels per line, wrapped at the
// rectangle's width when asked to.
class TRecordingCanvas : public IWindowCanvas {
public:
    void Rectangle(const QRect& ARect, TColor APen, TColor ABrush) override
    {
        Ops.push_back({TCanvasOp::okRectangle, ARect, APen, ABrush, {}, 0});
    }
    void Ellipse(const QRect& ABounds, TColor APen, TColor ABrush) override
    {
        Ops.push_back({TCanvasOp::okEllipse, ABounds, APen, ABrush, {}, 0});
    }
    QRect MeasureText(const QString& AText, const QRect& ARect, int AFlags, const TWindowFont&) override
    {
        if (AText.isEmpty())
            return QRect(ARect.topLeft(), QSize(0, 0));
        const int width = static_cast<int>(AText.size()) * 6;
        int lines = 1;
        if ((AFlags & Qt::TextWordWrap) && ARect.width() > 0)
            lines = (width + ARect.width() - 1) / ARect.width();
        return QRect(ARect.topLeft(), QSize(std::min(width, ARect.width()), lines * 13));
    }
    void DrawText(const QString& AText, const QRect& ARect, int AFlags, const TWindowFont&, TColor AColor) override
    {
        Ops.push_back({TCanvasOp::okText, ARect, AColor, 0, AText, AFlags});
    }

    TFrame Ops;
};

// Makes recording windows. Counts and frames may be read from the test thread at any time.
class TRecordingWindowSystem : public IThreadedWindowSystem {
public:
    class TWindow : public IThreadedWindowHandle {
    public:
        TWindow(TRecordingWindowSystem& ASystem, TThreadedWindow& AWindow) : FSystem(ASystem), FWindow(AWindow) {}
        ~TWindow() override { ++FSystem.FDestroyed; }
        void Paint() override
        {
            TRecordingCanvas canvas;
            FWindow.DrawScreen(canvas, QRect(0, 0, FWindow.Width(), FWindow.Height()));
            std::lock_guard<std::mutex> lock(FSystem.FLock);
            FSystem.FFrames.push_back(std::move(canvas.Ops));
        }
        void SetVisible(bool AVisible) override
        {
            std::lock_guard<std::mutex> lock(FSystem.FLock);
            FSystem.FVisibility.push_back(AVisible);
        }

    private:
        TRecordingWindowSystem& FSystem;
        TThreadedWindow& FWindow;
    };

    std::unique_ptr<IThreadedWindowHandle> CreateWindow(TThreadedWindow& AWindow,
                                                        std::shared_ptr<TWindowMessageQueue> AQueue,
                                                        const TWindowCreateParams& AParams) override
    {
        std::lock_guard<std::mutex> lock(FLock);
        FCreateThread = std::this_thread::get_id();
        FParams = AParams;
        FQueue = AQueue;
        ++FCreated;
        if (FFailCreate)
            return nullptr;
        return std::make_unique<TWindow>(*this, AWindow);
    }
    void WindowThreadEnded() override { ++FEnded; }

    int Created() const { return FCreated.load(); }
    int Destroyed() const { return FDestroyed.load(); }
    int Ended() const { return FEnded.load(); }
    void SetFailCreate(bool AValue) { FFailCreate = AValue; }
    TWindowCreateParams Params() const
    {
        std::lock_guard<std::mutex> lock(FLock);
        return FParams;
    }
    std::thread::id CreateThread() const
    {
        std::lock_guard<std::mutex> lock(FLock);
        return FCreateThread;
    }
    int FrameCount() const
    {
        std::lock_guard<std::mutex> lock(FLock);
        return static_cast<int>(FFrames.size());
    }
    TFrame LastFrame() const
    {
        std::lock_guard<std::mutex> lock(FLock);
        return FFrames.empty() ? TFrame() : FFrames.back();
    }
    std::vector<bool> Visibility() const
    {
        std::lock_guard<std::mutex> lock(FLock);
        return FVisibility;
    }
    // Posts a mouse message to the last window's thread as a window system does for input.
    void PostMouse(std::uint32_t AMsg, int AX, int AY)
    {
        std::shared_ptr<TWindowMessageQueue> queue;
        {
            std::lock_guard<std::mutex> lock(FLock);
            queue = FQueue.lock();
        }
        if (queue)
            queue->Post({AMsg, 0, 0, AX, AY});
    }
    // Waits until the last frame drawn satisfies APredicate and hands it out.
    bool WaitForFrame(const std::function<bool(const TFrame&)>& APredicate, TFrame* AFrame = nullptr,
                      int ATimeoutMs = 5000)
    {
        return WaitUntil(
            [&]() {
                TFrame frame = LastFrame();
                if (FrameCount() == 0 || !APredicate(frame))
                    return false;
                if (AFrame)
                    *AFrame = frame;
                return true;
            },
            ATimeoutMs);
    }

private:
    mutable std::mutex FLock;
    std::atomic<int> FCreated{0};
    std::atomic<int> FDestroyed{0};
    std::atomic<int> FEnded{0};
    bool FFailCreate = false;
    TWindowCreateParams FParams;                // guarded by FLock
    std::weak_ptr<TWindowMessageQueue> FQueue;  // guarded by FLock
    std::thread::id FCreateThread;              // guarded by FLock
    std::vector<TFrame> FFrames;                // guarded by FLock
    std::vector<bool> FVisibility;              // guarded by FLock
};

// Installs a window system for one scope.
class TScopedWindowSystem {
public:
    explicit TScopedWindowSystem(std::shared_ptr<IThreadedWindowSystem> ASystem)
        : FPrevious(SetThreadedWindowSystem(std::move(ASystem)))
    {
    }
    ~TScopedWindowSystem() { SetThreadedWindowSystem(FPrevious); }
    TScopedWindowSystem(const TScopedWindowSystem&) = delete;
    TScopedWindowSystem& operator=(const TScopedWindowSystem&) = delete;

private:
    std::shared_ptr<IThreadedWindowSystem> FPrevious;
};

inline const TCanvasOp* FindText(const TFrame& AFrame, const QString& AText)
{
    for (const TCanvasOp& op : AFrame)
        if (op.Kind == TCanvasOp::okText && op.Text == AText)
            return &op;
    return nullptr;
}

inline int CountKind(const TFrame& AFrame, TCanvasOp::TKind AKind)
{
    int count = 0;
    for (const TCanvasOp& op : AFrame)
        if (op.Kind == AKind)
            ++count;
    return count;
}

} // namespace velmora::core::windowtests
