// The waiting overlay: the display rules, the drawing of a frame through the window's canvas,
// the overlay thread's mode loop and the questions asked inside the overlay.
#include "core/threads/NotificationWindowUnit.h"

#include "core/i18n/GNUGetText.h"
#include "core/runtime/Clock.h"
#include "core/threads/MainThreadDispatcher.h"
#include "core/threads/TaskBarUnit.h"

#include <QCoreApplication>
#include <QVariant>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <numbers>

namespace velmora::core {

namespace {

// A GDI rectangle (left, top, right, bottom; right and bottom excluded).
QRect RectLTRB(int ALeft, int ATop, int ARight, int ABottom)
{
    return QRect(ALeft, ATop, ARight - ALeft, ABottom - ATop);
}

int RoundToInt(double AValue) { return static_cast<int>(Round(AValue)); }

TColor GreyLevel(int ALevel) { return ALevel | (ALevel << 8) | (ALevel << 16); }

} // namespace

// ---------------------------------------------------------------------------------------------
// TNotification

TNotification::TNotification() = default;
TNotification::~TNotification() = default;

TNotificationButton* TNotification::AddButton(const QString& AText, const TNotifyEvent& AOnClick,
                                              TModalResult AModalResult)
{
    auto button = std::make_unique<TNotificationButton>();
    button->Text = AText;
    button->SetOnClick(AOnClick);
    button->ModalResult = AModalResult;
    FButtons.push_back(std::move(button));
    return FButtons.back().get();
}

// ---------------------------------------------------------------------------------------------
// The display rules

double ClampNotificationPercents(double APercents)
{
    if (std::isnan(APercents))
        return 100;
    return std::clamp(APercents, -1.0, 100.0);
}

int ChooseNotificationIndex(const std::vector<std::unique_ptr<TNotification>>& ANotifications, std::int64_t ANowMs)
{
    const int count = static_cast<int>(ANotifications.size());
    if (count == 0)
        return -1;
    for (int i = count - 1; i >= 1; --i)
        if (ANowMs - ANotifications[static_cast<std::size_t>(i)]->Timestamp > NotificationChoiceAgeMs)
            return i;
    return 0;
}

TNotificationModeMachine::TAction TNotificationModeMachine::Step(bool AHasNotifications, std::int64_t ANowMs)
{
    switch (Mode) {
    case nwmHiden:
        if (AHasNotifications) {
            ModeStart = ANowMs;
            Mode = nwmWaitShow;
        }
        return maNone;
    case nwmShown:
        if (!AHasNotifications) {
            ModeStart = ANowMs;
            Mode = nwmWaitHide;
        }
        return maRefresh;
    case nwmWaitShow:
    case nwmWaitHide: {
        const std::int64_t limit = Mode == nwmWaitShow ? NotificationShowDelayMs : NotificationHideDelayMs;
        if (ANowMs - ModeStart > limit) {
            if (AHasNotifications) {
                Mode = nwmShown;
                return maRefresh;
            }
            Mode = nwmHiden;
            return maHide;
        }
        // While waiting to hide the window stays up and keeps moving.
        return Mode == nwmWaitHide ? maRefresh : maNone;
    }
    }
    return maNone;
}

double EaseProgress(double ACurrent, double ATarget)
{
    if (!(ATarget > ACurrent))
        return ATarget;
    double value = ACurrent + (ATarget - ACurrent) / 3;
    if (value > ATarget - 0.1)
        value = ATarget;
    return value;
}

double AdvanceAnimation(double APosition, std::int64_t AElapsedMs)
{
    double seconds = static_cast<double>(AElapsedMs) / 1000.0;
    double position = APosition + (seconds - std::floor(seconds)) * 360.0;
    if (position >= 360.0)
        position -= 360.0;
    return position;
}

std::array<TSpinnerDot, 10> SpinnerDots(double APosition, double AScale, int AWindowWidth, int ATop)
{
    const int radius = RoundToInt(AScale * 15);
    const int dotRadius = RoundToInt(AScale * 2);
    const QPoint centre(AWindowWidth / 2, ATop + RoundToInt(AScale * 50));
    const int lead = RoundToInt(APosition);
    std::array<TSpinnerDot, 10> dots;
    for (int i = 0; i < 10; ++i) {
        const double angle = (lead - 30 * i) * std::numbers::pi / 180.0;
        dots[static_cast<std::size_t>(i)].Centre = QPoint(centre.x() + RoundToInt(radius * std::sin(angle)),
                                                          centre.y() - RoundToInt(radius * std::cos(angle)));
        dots[static_cast<std::size_t>(i)].Radius = dotRadius;
        dots[static_cast<std::size_t>(i)].Color = GreyLevel(27 * i);
    }
    return dots;
}

std::vector<QRect> NotificationButtonRects(int ACount, double AScale, const QRect& ABmpRect)
{
    const int m = RoundToInt(AScale * 10);
    const int width = RoundToInt(AScale * 90);
    const int top = ABmpRect.top() + RoundToInt(AScale * 50);
    const int bottom = ABmpRect.top() + RoundToInt(AScale * 72);
    const int right = ABmpRect.left() + ABmpRect.width();
    std::vector<QRect> rects;
    for (int i = 0; i < ACount; ++i) {
        const int x = right - width * (ACount - i);
        rects.push_back(RectLTRB(x, top, x + width - m, bottom));
    }
    return rects;
}

int HitTestButtons(const std::vector<QRect>& ARects, const QPoint& APoint)
{
    int hit = -1;
    for (std::size_t i = 0; i < ARects.size(); ++i)
        if (ARects[i].contains(APoint))
            hit = static_cast<int>(i);
    return hit;
}

// ---------------------------------------------------------------------------------------------
// TNotificationWindow

TNotificationWindow::TNotificationWindow(double AScaleFactor, std::recursive_mutex* ANotificationSync)
    : FScale(AScaleFactor), FLastTime(NowMs()), FNotificationSync(ANotificationSync)
{
    SetWidth(Scaled(300));
    SetHeight(Scaled(80));
    FTahomaSmall.Name = QStringLiteral("Tahoma");
    FTahomaSmall.Height = Scaled(-11);
}

TNotificationWindow::~TNotificationWindow()
{
    // The hooks use this object's state: the window thread ends before it goes.
    Stop();
}

int TNotificationWindow::Scaled(double AValue) const { return RoundToInt(FScale * AValue); }

void TNotificationWindow::Start()
{
    // Reset before the window thread runs, so that its first mouse message sees no hover.
    FBtnHover.store(-1);
    TThreadedWindow::Start();
}

void TNotificationWindow::SetShownNotification(TNotification* ANotification)
{
    FShownNotification = ANotification;
    if (ANotification)
        DisplayText = ANotification->Text;
}

void TNotificationWindow::DrawScreen(IWindowCanvas& AMemDC, const QRect& ABmpRect)
{
    const double s = FScale;
    const int m = Scaled(10);
    const int L = ABmpRect.left();
    const int T = ABmpRect.top();
    const int R = ABmpRect.left() + ABmpRect.width();
    const int B = ABmpRect.top() + ABmpRect.height();

    // The spinner turns once a second, whatever the frame rate.
    const std::int64_t counter = NowMs();
    FAnimationPos = AdvanceAnimation(FAnimationPos, (counter - FLastTime) * 1000 / FFreq);
    FLastTime = counter;

    double progress = -1;
    bool modal = false;
    bool buttonPressed = false;
    QString text;
    FBtnTexts.clear();
    {
        std::lock_guard<std::recursive_mutex> lock(*FNotificationSync);
        text = DisplayText;
        if (FShownNotification) {
            progress = FShownNotification->Progress;
            modal = FShownNotification->Modal;
            buttonPressed = FShownNotification->ButtonPressed;
            for (const auto& button : FShownNotification->Buttons())
                FBtnTexts.append(button->Text);
        }
    }

    // The text, one line or more: a text of several lines moves up by half a margin.
    const int textFlags = Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap;
    const QRect measured = AMemDC.MeasureText(text, RectLTRB(L + m, T + m, R - m, B), textFlags, FTahomaSmall);
    QRect textRect = RectLTRB(L + m, T + m, R - m, T + m + measured.height());
    if (measured.height() > s * 15)
        textRect.translate(0, -(m / 2));
    AMemDC.DrawText(text, textRect, textFlags, FTahomaSmall, NotificationTextColor);

    if (!modal) {
        if (progress >= 0) {
            const int top = T + Scaled(36);
            const int bottom = T + Scaled(40);
            AMemDC.Rectangle(RectLTRB(L + m, top, R - m, bottom), NotificationTrackColor, NotificationTrackColor);
            FAnimationProgress = EaseProgress(FAnimationProgress, progress);
            const int w = RoundToInt((ABmpRect.width() - 2 * m) * FAnimationProgress / 100);
            AMemDC.Rectangle(RectLTRB(L + m, top, L + m + w, bottom), NotificationBarColor, NotificationBarColor);
        } else {
            for (const TSpinnerDot& dot : SpinnerDots(FAnimationPos, s, Width(), T)) {
                const QRect bounds = RectLTRB(dot.Centre.x() - dot.Radius, dot.Centre.y() - dot.Radius,
                                              dot.Centre.x() + dot.Radius, dot.Centre.y() + dot.Radius);
                AMemDC.Ellipse(bounds, dot.Color, dot.Color);
            }
            FAnimationProgress = -1;
        }
    }

    FBtnRects.clear();
    if (buttonPressed) {
        AMemDC.DrawText(Translate(QStringLiteral("Please wait")) + QStringLiteral("..."),
                        RectLTRB(L + m, T + Scaled(50), R - m, T + Scaled(72)),
                        Qt::AlignRight | Qt::AlignVCenter | Qt::TextSingleLine, FTahomaSmall, NotificationTextColor);
        return;
    }
    FBtnRects = NotificationButtonRects(static_cast<int>(FBtnTexts.size()), s, ABmpRect);
    const int hover = FBtnHover.load();
    for (int i = 0; i < static_cast<int>(FBtnRects.size()); ++i) {
        const QRect& rect = FBtnRects[static_cast<std::size_t>(i)];
        AMemDC.Rectangle(rect, NotificationTextColor, i == hover ? NotificationHoverColor : NotificationButtonColor);
        AMemDC.DrawText(FBtnTexts[i], rect, Qt::AlignCenter | Qt::TextSingleLine, FTahomaSmall, NotificationTextColor);
    }
}

void TNotificationWindow::OnMouseMove(int AX, int AY)
{
    int hovered = -1;
    {
        std::lock_guard<std::recursive_mutex> lock(*FNotificationSync);
        if (FShownNotification)
            hovered = HitTestButtons(FBtnRects, QPoint(AX, AY));
    }
    if (hovered != FBtnHover.load()) {
        FBtnHover.store(hovered);
        Invalidate();
    }
}

void TNotificationWindow::OnMouseUp(Qt::MouseButton, Qt::KeyboardModifiers, int, int)
{
    bool clicked = false;
    {
        std::lock_guard<std::recursive_mutex> lock(*FNotificationSync);
        TNotification* shown = FShownNotification;
        const int hover = FBtnHover.load();
        // Once a button has been clicked the buttons are gone ("Please wait..."): a second click
        // before the next frame must not call the handler again.
        if (shown && !shown->ButtonPressed && hover >= 0 && hover < static_cast<int>(shown->Buttons().size())) {
            TNotificationButton* button = shown->Buttons()[static_cast<std::size_t>(hover)].get();
            if (button->OnClick()) {
                shown->ButtonPressed = true;
                clicked = true;
                // A copy: the handler may hide the notification, which frees the button.
                TNotifyEvent handler = button->OnClick();
                handler.Invoke(button);
            }
        }
    }
    if (clicked)
        Invalidate();
}

// ---------------------------------------------------------------------------------------------
// The overlay's events: stop and notification (manual reset) for the overlay thread, and the
// message boxes' modal event. Time-outs are measured by the installed clock; the real wait is
// cut into short slices so that a clock that tests move by hand ends it.

struct TNotificationWindowThread::TEvents {
    static constexpr std::int64_t SliceMs = 10;

    mutable std::mutex Lock;
    std::condition_variable Changed;
    bool Stop = false;
    bool Notification = false;
    bool Modal = true;
    // The overlay thread's wait, for Settled.
    bool Waiting = false;
    std::int64_t Deadline = -1;

    void Set(bool TEvents::*AEvent, bool AValue)
    {
        {
            std::lock_guard<std::mutex> lock(Lock);
            this->*AEvent = AValue;
        }
        Changed.notify_all();
    }

    // Waits until APredicate holds or, with ATimeoutMs of 0 or more, the clock has moved that
    // far (the clock time the wait ends goes to ADeadline). True when APredicate holds.
    template <class TPredicate>
    bool WaitFor(std::unique_lock<std::mutex>& ALock, std::int64_t ATimeoutMs, TPredicate APredicate,
                 std::int64_t* ADeadline = nullptr)
    {
        if (ATimeoutMs < 0) {
            Changed.wait(ALock, APredicate);
            return true;
        }
        const std::int64_t deadline = NowMs() + ATimeoutMs;
        if (ADeadline)
            *ADeadline = deadline;
        while (!APredicate()) {
            const std::int64_t remaining = deadline - NowMs();
            if (remaining <= 0)
                return false;
            Changed.wait_for(ALock, std::chrono::milliseconds(std::min(remaining, SliceMs)));
        }
        return true;
    }
};

// ---------------------------------------------------------------------------------------------
// TNotificationWindowThread

TNotificationWindowThread::TNotificationWindowThread(double AScaleFactor)
    : TThreadEx(false, 65536), FEvents(std::make_unique<TEvents>()), FTaskBar(std::make_unique<TTaskBarHandler>()),
      FWindow(std::make_unique<TNotificationWindow>(AScaleFactor, &FSync))
{
    SetPriority(tpLowest);
}

TNotificationWindowThread::~TNotificationWindowThread()
{
    // The window's drawing reads the notifications: it goes first.
    if (FWindow->Started())
        FWindow->Stop();
    FWindow.reset();
    FNotifications.clear();
}

void TNotificationWindowThread::BeforeDestruction()
{
    FEvents->Set(&TEvents::Stop, true);
    TThreadEx::BeforeDestruction();
}

void TNotificationWindowThread::SignalNotification() { FEvents->Set(&TEvents::Notification, true); }

std::int32_t TNotificationWindowThread::AddNotification(const QString& AText, double APercents,
                                                        const TNotifyEvent& AOnCancelClick,
                                                        TNotificationProgressCallback AProgressCallback)
{
    ++FLastID;
    auto notification = std::make_unique<TNotification>();
    notification->Text = AText;
    notification->Progress = APercents;
    notification->ID = FLastID;
    notification->ProgressCallback = std::move(AProgressCallback);
    if (AOnCancelClick)
        notification->AddButton(Translate(QStringLiteral("Cancel")), AOnCancelClick, mrNone);
    notification->Timestamp = NowMs();
    FNotifications.push_back(std::move(notification));
    return FLastID;
}

TNotification* TNotificationWindowThread::FindNotification(std::int32_t AID) const
{
    for (const auto& notification : FNotifications)
        if (notification->ID == AID)
            return notification.get();
    return nullptr;
}

std::int32_t TNotificationWindowThread::Show(const QString& ANotificationString, double APercents,
                                             const TNotifyEvent& AOnCancelClick,
                                             TNotificationProgressCallback AProgressCallback)
{
    if (DisableWindow())
        return 0;
    std::int32_t id;
    {
        std::lock_guard<std::recursive_mutex> lock(FSync);
        id = AddNotification(ANotificationString, ClampNotificationPercents(APercents), AOnCancelClick,
                             std::move(AProgressCallback));
    }
    SignalNotification();
    return id;
}

void TNotificationWindowThread::Update(std::int32_t AID, double APercents, const QString& ANotificationString)
{
    if (DisableWindow())
        return;
    {
        std::lock_guard<std::recursive_mutex> lock(FSync);
        if (TNotification* notification = FindNotification(AID)) {
            notification->Progress = ClampNotificationPercents(APercents);
            if (!ANotificationString.isEmpty())
                notification->Text = ANotificationString;
        }
    }
    SignalNotification();
    Update();
}

void TNotificationWindowThread::Update()
{
    // Nothing is ever sent to a thread here but the synchroniser's requests, which wait for the
    // main thread.
    if (IsMainThread())
        if (std::shared_ptr<TSychronizer> synchronizer = Sychronizer())
            synchronizer->CheckSynchronize();
}

void TNotificationWindowThread::Hide(std::int32_t AID)
{
    if (DisableWindow())
        return;
    {
        std::lock_guard<std::recursive_mutex> lock(FSync);
        auto it = std::find_if(FNotifications.begin(), FNotifications.end(),
                               [AID](const auto& ANotification) { return ANotification->ID == AID; });
        if (it != FNotifications.end()) {
            if (FWindow->ShownNotification() == it->get())
                FWindow->SetShownNotification(nullptr);
            FNotifications.erase(it);
        }
    }
    SignalNotification();
}

void TNotificationWindowThread::HideAll()
{
    if (DisableWindow())
        return;
    {
        std::lock_guard<std::recursive_mutex> lock(FSync);
        FWindow->SetShownNotification(nullptr);
        FNotifications.clear();
    }
    SignalNotification();
}

void TNotificationWindowThread::SetVisible(bool AVisible)
{
    if (DisableWindow())
        return;
    std::lock_guard<std::recursive_mutex> lock(FSync);
    if (!FNotifications.empty())
        FWindow->SetVisible(AVisible);
}

int TNotificationWindowThread::NotificationCount() const
{
    std::lock_guard<std::recursive_mutex> lock(FSync);
    return static_cast<int>(FNotifications.size());
}

QString TNotificationWindowThread::ShownText() const
{
    std::lock_guard<std::recursive_mutex> lock(FSync);
    const TNotification* shown = FWindow->ShownNotification();
    return shown && FWindow->Started() ? shown->Text : QString();
}

bool TNotificationWindowThread::Settled() const
{
    std::lock_guard<std::mutex> lock(FEvents->Lock);
    return FEvents->Waiting && !FEvents->Stop && !FEvents->Notification &&
           (FEvents->Deadline < 0 || NowMs() < FEvents->Deadline);
}

void TNotificationWindowThread::Execute()
{
    NameThreadForDebugging(QStringLiteral("Notification"));
    for (;;) {
        bool stopped;
        {
            std::unique_lock<std::mutex> lock(FEvents->Lock);
            FEvents->Waiting = true;
            FEvents->Deadline = -1;
            const std::int64_t timeout = FMachine.Mode == nwmHiden ? -1 : NotificationFrameMs;
            FEvents->WaitFor(lock, timeout, [this]() { return FEvents->Stop || FEvents->Notification; },
                             &FEvents->Deadline);
            FEvents->Waiting = false;
            stopped = FEvents->Stop;
            if (!stopped)
                FEvents->Notification = false;
        }

        switch (FMachine.Step(NotificationCount() > 0, NowMs())) {
        case TNotificationModeMachine::maRefresh:
            RefreshWindow();
            break;
        case TNotificationModeMachine::maHide:
            HideWindow();
            break;
        case TNotificationModeMachine::maNone:
            break;
        }
        FNotificationWindowMode.store(FMachine.Mode);

        if (stopped)
            break;
    }
}

void TNotificationWindowThread::RefreshWindow()
{
    std::lock_guard<std::recursive_mutex> lock(FSync);
    int index = ChooseNotificationIndex(FNotifications, NowMs());
    TNotification* chosen = index >= 0 ? FNotifications[static_cast<std::size_t>(index)].get() : nullptr;
    if (chosen && chosen->ProgressCallback) {
        const std::int32_t id = chosen->ID;
        // A copy: the callback may hide its own notification.
        TNotificationProgressCallback callback = chosen->ProgressCallback;
        callback();
        if (!FindNotification(id)) {
            index = ChooseNotificationIndex(FNotifications, NowMs());
            chosen = index >= 0 ? FNotifications[static_cast<std::size_t>(index)].get() : nullptr;
        }
    }
    if (chosen) {
        if (chosen->Progress < 0)
            FTaskBar->SetNormal();
        else
            FTaskBar->SetPercents(RoundToInt(chosen->Progress));
    }
    FWindow->SetShownNotification(chosen);
    if (FWindow->Started())
        FWindow->Invalidate();
    else
        FWindow->Start();
}

void TNotificationWindowThread::HideWindow()
{
    if (!FWindow->Started())
        return;
    FWindow->Stop();
    FTaskBar->SetNormal();
}

void TNotificationWindowThread::MessageBoxClick(TEventSender ASender)
{
    FModalResult.store(static_cast<TNotificationButton*>(ASender)->ModalResult);
    FEvents->Set(&TEvents::Modal, true);
    // A main thread serving its events until the answer comes wakes on a posted message.
    if (IMainThreadDispatcher* dispatcher = InstalledMainThreadDispatcher())
        dispatcher->Post([]() {});
}

void TNotificationWindowThread::WaitForModal()
{
    IMainThreadDispatcher* dispatcher = InstalledMainThreadDispatcher();
    if (dispatcher && dispatcher->IsMainThread()) {
        // The overlay's frames and clicks reach it through the main thread's events: keep them
        // flowing (the caller's form is disabled, so its own input is dropped).
        dispatcher->ServeUntil([this]() {
            std::lock_guard<std::mutex> lock(FEvents->Lock);
            return FEvents->Modal;
        });
        return;
    }
    for (;;) {
        {
            std::unique_lock<std::mutex> lock(FEvents->Lock);
            if (FEvents->WaitFor(lock, 500, [this]() { return FEvents->Modal; }))
                return;
        }
        Update();
    }
}

namespace {

// Enables or disables the caller's form on the main thread.
void EnableForm(QObject* AHandle, bool AEnabled)
{
    if (!AHandle)
        return;
    SynchronizeWithMainThread([AHandle, AEnabled]() { AHandle->setProperty("enabled", AEnabled); });
}

} // namespace

TModalResult TNotificationWindowThread::MessageBox(QObject* AHandle, const QString& ANotificationString, int AMsgType)
{
    if (DisableWindow())
        return mrNone;
    EnableForm(AHandle, false);

    std::int32_t id;
    {
        std::lock_guard<std::recursive_mutex> lock(FSync);
        id = AddNotification(ANotificationString, -1, TNotifyEvent(), nullptr);
        TNotification* notification = FNotifications.back().get();
        notification->Modal = true;
        const TNotifyEvent click(this, &TNotificationWindowThread::MessageBoxClick, FLifeGuard);
        auto add = [&](const char* AText, TModalResult AResult) {
            notification->AddButton(Translate(QString::fromLatin1(AText)), click, AResult);
        };
        if ((AMsgType & 3) == 3) {
            add("Yes", mrYes);
            add("No", mrNo);
            add("Cancel", mrCancel);
        } else if (AMsgType & 1) {
            add("OK", mrOk);
            add("Cancel", mrCancel);
        } else if (AMsgType & 4) {
            add("Yes", mrYes);
            add("No", mrNo);
        } else {
            add("OK", mrOk);
        }
        FEvents->Set(&TEvents::Modal, false);
    }
    SignalNotification();

    struct THideGuard {
        TNotificationWindowThread* Owner;
        std::int32_t ID;
        ~THideGuard() { Owner->Hide(ID); }
    } hideGuard{this, id};

    WaitForModal();
    // Input that reached the caller's form during the question is dropped while it is still
    // disabled.
    if (AHandle && IsMainThread())
        QCoreApplication::processEvents();
    EnableForm(AHandle, true);
    return FModalResult.load();
}

} // namespace velmora::core
