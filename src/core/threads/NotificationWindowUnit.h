// The waiting overlay of long operations: a threaded window with a text, a spinner or a bar and
// optional buttons, the progress mirrored on the taskbar. It appears only after it has had
// notifications for more than 1000 ms and goes 100 ms after the last one is hidden, so quick
// operations show nothing. All timing follows the installed clock.
#pragma once

#include "core/MessageDialogUnit.h"
#include "core/threads/ThreadEx.h"
#include "core/threads/ThreadedWindowUnit.h"
#include "core/threads/WMEventSync.h"

#include <QPoint>
#include <QRect>
#include <QString>
#include <QStringList>

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

class QObject;

namespace velmora::core {

class TTaskBarHandler;

enum TNotificationWindowMode : std::uint8_t { nwmHiden, nwmWaitShow, nwmShown, nwmWaitHide };

// The timing of the overlay, in milliseconds of the installed clock.
constexpr std::int64_t NotificationShowDelayMs = 1000; // shown after more than this
constexpr std::int64_t NotificationHideDelayMs = 100;  // hidden after more than this
constexpr std::int64_t NotificationFrameMs = 33;       // frame period while shown
constexpr std::int64_t NotificationChoiceAgeMs = 500;  // a newer notification wins after more than this

using TNotificationProgressCallback = std::function<void()>;

class TNotificationButton {
public:
    const TNotifyEvent& OnClick() const { return FOnClick; }
    void SetOnClick(const TNotifyEvent& AValue) { FOnClick = AValue; }

    QString Text;
    // The result the button stands for (0 for a plain cancel button).
    TModalResult ModalResult = mrNone;

private:
    TNotifyEvent FOnClick;
};

// One open notification. Its fields are guarded by the overlay's lock.
class TNotification {
public:
    TNotification();
    ~TNotification();
    TNotification(const TNotification&) = delete;
    TNotification& operator=(const TNotification&) = delete;

    TNotificationButton* AddButton(const QString& AText, const TNotifyEvent& AOnClick, TModalResult AModalResult);
    const std::vector<std::unique_ptr<TNotificationButton>>& Buttons() const { return FButtons; }

    std::int32_t ID = 0;
    QString Text;
    // -1 for none (spinner), otherwise 0 to 100.
    double Progress = -1;
    // The clock's milliseconds when the notification was added.
    std::int64_t Timestamp = 0;
    // Called on the overlay thread, with the lock held, before each refresh.
    TNotificationProgressCallback ProgressCallback;
    // A message-box notification.
    bool Modal = false;
    // A button with a handler has been clicked.
    bool ButtonPressed = false;

private:
    std::vector<std::unique_ptr<TNotificationButton>> FButtons;
};

// ---------------------------------------------------------------------------------------------
// The display rules

// At most 100 and at least -1; a value that is not a number becomes 100.
double ClampNotificationPercents(double APercents);

// The index of the notification to show: -1 when there is none; the only one; otherwise the
// newest that is more than 500 ms old (looking from the last down to the second) and the first
// one when none qualifies, so that a burst of short-lived notifications does not flicker.
int ChooseNotificationIndex(const std::vector<std::unique_ptr<TNotification>>& ANotifications, std::int64_t ANowMs);

// The overlay thread's mode; Step is called after every wake-up and says what to do with the
// window.
struct TNotificationModeMachine {
    enum TAction : std::uint8_t { maNone, maRefresh, maHide };

    TAction Step(bool AHasNotifications, std::int64_t ANowMs);

    TNotificationWindowMode Mode = nwmHiden;
    std::int64_t ModeStart = 0;
};

// The drawn progress one frame later: jumps down (or to an equal target) at once, rises by a
// third of the distance and snaps to the target within 0.1.
double EaseProgress(double ACurrent, double ATarget);
// The spinner angle after AElapsedMs: one turn per second, kept in 0 to below 360.
double AdvanceAnimation(double APosition, std::int64_t AElapsedMs);

struct TSpinnerDot {
    QPoint Centre;
    int Radius = 0;
    TColor Color = 0;
};
// The ten dots of the spinner around (AWindowWidth div 2, ATop + round(s x 50)) with radius
// round(s x 15): dot i at round(APosition) - 30 x i degrees clockwise from the top, in the grey
// level 27 x i (the leading dot black).
std::array<TSpinnerDot, 10> SpinnerDots(double APosition, double AScale, int AWindowWidth, int ATop);

// The rectangles of ACount buttons, right-aligned in the bottom row of ABmpRect, each
// round(s x 90) wide including a gap of round(s x 10).
std::vector<QRect> NotificationButtonRects(int ACount, double AScale, const QRect& ABmpRect);
// The last rectangle that contains APoint, -1 for none.
int HitTestButtons(const std::vector<QRect>& ARects, const QPoint& APoint);

// Colours of the drawing (0x00BBGGRR).
constexpr TColor NotificationTextColor = 0x323232;
constexpr TColor NotificationTrackColor = 0xE6E6E6;
constexpr TColor NotificationBarColor = 0x25B006;
constexpr TColor NotificationButtonColor = 0xFFFFFF;
constexpr TColor NotificationHoverColor = 0xE1F2FF;

// ---------------------------------------------------------------------------------------------
// The overlay's window

// Draws the shown notification. Its shown notification and DisplayText are guarded by the
// overlay's lock (borrowed from the owner), which the window thread takes while drawing and in
// the mouse hooks; the animation state, the button rectangles and the hover index belong to the
// window thread.
class TNotificationWindow : public TThreadedWindow {
public:
    TNotificationWindow(double AScaleFactor, std::recursive_mutex* ANotificationSync);
    ~TNotificationWindow() override;

    void Start() override;
    void DrawScreen(IWindowCanvas& AMemDC, const QRect& ABmpRect) override;
    void OnMouseUp(Qt::MouseButton AButton, Qt::KeyboardModifiers AShift, int AX, int AY) override;
    void OnMouseMove(int AX, int AY) override;

    // Under the overlay's lock. Setting a notification also copies its text into DisplayText.
    TNotification* ShownNotification() const { return FShownNotification; }
    void SetShownNotification(TNotification* ANotification);

    std::int64_t Freq() const { return FFreq; }
    double ScaleFactor() const { return FScale; }
    const TWindowFont& TahomaSmall() const { return FTahomaSmall; }

private:
    int Scaled(double AValue) const;

    double FScale;
    std::int64_t FFreq = 1000; // clock ticks per second: milliseconds
    std::int64_t FLastTime = 0;
    double FAnimationPos = 0;
    double FAnimationProgress = -1;
    QString DisplayText; // guarded by the overlay's lock
    TWindowFont FTahomaSmall;
    std::vector<QRect> FBtnRects;
    QStringList FBtnTexts;
    std::atomic<int> FBtnHover{-1};
    TNotification* FShownNotification = nullptr; // guarded by the overlay's lock
    std::recursive_mutex* FNotificationSync;
};

// ---------------------------------------------------------------------------------------------
// The overlay

// The one overlay of the program, made with TThreadEx::Create at start-up. Show, Update, Hide,
// HideAll, SetVisible and MessageBox may be called from any thread; all take the overlay's one
// lock, a recursive one, so that a progress callback or a button handler (which run on the
// overlay's threads with the lock held) may call Update or Hide. The overlay thread and the
// window thread run at the lowest priority; button handlers and progress callbacks that touch
// forms hand their work to the main thread with the event queue (TWMEventSync::AddEvent), which
// does not wait: a Synchronize there would hold the overlay's lock while waiting for a main
// thread that may itself be waiting for the lock in Show or Hide.
class TNotificationWindowThread : public TThreadEx {
public:
    // AScaleFactor: the screen's scale factor (1 at 96 dots per inch), for the window's sizes.
    explicit TNotificationWindowThread(double AScaleFactor = 1.0);
    ~TNotificationWindowThread() override;

    // Signals the stop event, then waits for the thread.
    void BeforeDestruction() override;

    // Adds a notification and returns its identifier (from 1, never reused); APercents -1 for an
    // operation without progress. With AOnCancelClick a "Cancel" button calls it.
    std::int32_t Show(const QString& ANotificationString, double APercents = -1,
                      const TNotifyEvent& AOnCancelClick = TNotifyEvent(),
                      TNotificationProgressCallback AProgressCallback = nullptr);
    // Sets the notification's progress and, when ANotificationString is not empty, its text;
    // unknown identifiers are ignored. Then serves the caller as the parameterless Update does.
    void Update(std::int32_t AID, double APercents, const QString& ANotificationString);
    // Lets the calling thread serve what other threads wait for: on the main thread, the
    // synchroniser's queued requests.
    void Update();
    // Removes the notification; an unknown identifier (also 0) only wakes the overlay.
    void Hide(std::int32_t AID);
    void HideAll();
    // Hides or shows the window again while notifications exist; no effect otherwise.
    void SetVisible(bool AVisible);
    // A question inside the overlay: buttons by AMsgType (3: "Yes", "No", "Cancel"; other odd
    // values: "OK", "Cancel"; bit 2: "Yes", "No"; otherwise "OK"), the form AHandle (may be
    // nullptr) disabled meanwhile. Returns the modal result of the button clicked, 0 when the
    // overlay is disabled. On the main thread the wait serves that thread's events through the
    // installed main-thread dispatcher (the overlay's tool window lives there); elsewhere it
    // waits in slices of 500 ms of the installed clock.
    TModalResult MessageBox(QObject* AHandle, const QString& ANotificationString, int AMsgType);

    bool DisableWindow() const { return FDisableWindow.load(); }
    void SetDisableWindow(bool AValue) { FDisableWindow.store(AValue); }
    TNotificationWindow& Window() { return *FWindow; }
    TNotificationWindowMode NotificationWindowMode() const { return FNotificationWindowMode.load(); }
    int NotificationCount() const;
    // The text of the notification the window shows; empty while it shows none.
    QString ShownText() const;

    // For tests: true while the overlay thread waits with nothing to do before its next frame
    // by the installed clock (no event pending, time-out not yet reached).
    bool Settled() const;

protected:
    void Execute() override;

private:
    struct TEvents;

    std::int32_t AddNotification(const QString& AText, double APercents, const TNotifyEvent& AOnCancelClick,
                                 TNotificationProgressCallback AProgressCallback);
    TNotification* FindNotification(std::int32_t AID) const;
    void SignalNotification();
    void RefreshWindow();
    void HideWindow();
    void MessageBoxClick(TEventSender ASender);
    void WaitForModal();

    std::unique_ptr<TEvents> FEvents; // the stop, notification and modal events
    std::atomic<TNotificationWindowMode> FNotificationWindowMode{nwmHiden};
    TNotificationModeMachine FMachine; // overlay thread only
    std::int32_t FLastID = 0;          // guarded by FSync
    mutable std::recursive_mutex FSync;
    std::vector<std::unique_ptr<TNotification>> FNotifications; // guarded by FSync
    std::atomic<TModalResult> FModalResult{mrNone};
    std::unique_ptr<TTaskBarHandler> FTaskBar; // overlay thread only
    std::atomic<bool> FDisableWindow{false};
    std::unique_ptr<TNotificationWindow> FWindow;
    TLifeGuard FLifeGuard;
};

} // namespace velmora::core
