// The warm-up window: its controls, the operator's adjustments and what it shows of the thread.
#include "procedure/ui/WarmupFormUnit.h"

#include "core/runtime/DateTime.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QProgressBar>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

namespace velmora::procedure {

namespace {

// Shows the progress of a warm-up that a TWarmupThread runs, and lets the operator move its end
// time and temperature limit, continue early or cancel. The constructor creates the thread and
// attaches the handlers, and the first show fills the display and starts it. The spin buttons and
// the check box change only the thread's settings; the labels follow when the thread next reports
// progress. Completion, Proceed and Cancel all end in CloseWithResult, which lets only the first
// of them decide the dialog's result.
constexpr std::int32_t WarmupSmallStep = 1;
constexpr std::int32_t WarmupShiftStep = 10;

// An arrow button that remembers the modifiers of the mouse or key release that clicked it.
class TWarmupSpinArrow : public QToolButton {
public:
    TWarmupSpinArrow(Qt::ArrowType AArrow, QWidget* AParent) : QToolButton(AParent)
    {
        setArrowType(AArrow);
        setAutoRaise(false);
        setFixedSize(17, 11);
    }
    // Whether Shift was held at the click; read once.
    bool TakeShift()
    {
        // Clearing the modifiers keeps a later click that comes without a release event, such as
        // one made by click(), from reusing an old Shift.
        const bool shift = FModifiers.testFlag(Qt::ShiftModifier);
        FModifiers = Qt::NoModifier;
        return shift;
    }

protected:
    void mouseReleaseEvent(QMouseEvent* AEvent) override
    {
        // Stored before the base class runs, because QToolButton emits clicked from inside its
        // release handler and the connected code reads the modifiers at that moment.
        FModifiers = AEvent->modifiers();
        QToolButton::mouseReleaseEvent(AEvent);
    }
    void keyReleaseEvent(QKeyEvent* AEvent) override
    {
        // A click by the space bar is also emitted on release, so the same order is needed here.
        FModifiers = AEvent->modifiers();
        QToolButton::keyReleaseEvent(AEvent);
    }

private:
    Qt::KeyboardModifiers FModifiers = Qt::NoModifier;
};

QLabel* MakeWarmupValueLabel(QWidget* AParent)
{
    // The slash stands in the label until ThreadOnProgress writes the first value.
    auto* label = new QLabel(QStringLiteral("/"), AParent);
    label->setMinimumWidth(80);
    return label;
}

} // namespace

TWarmupSpinButton::TWarmupSpinButton(QWidget* AParent) : QWidget(AParent)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto* up = new TWarmupSpinArrow(Qt::UpArrow, this);
    auto* down = new TWarmupSpinArrow(Qt::DownArrow, this);
    FUpButton = up;
    FDownButton = down;
    layout->addWidget(up);
    layout->addWidget(down);
    QObject::connect(up, &QToolButton::clicked, this, [this, up]() {
        // Taken even when no handler is set, so that the stored modifiers are used up by the click
        // they belong to.
        const bool shift = up->TakeShift();
        if (OnUpClick)
            OnUpClick(shift);
    });
    QObject::connect(down, &QToolButton::clicked, this, [this, down]() {
        const bool shift = down->TakeShift();
        if (OnDownClick)
            OnDownClick(shift);
    });
}

TWarmupSpinButton::~TWarmupSpinButton() = default;

TWarmupForm::TWarmupForm(QWidget* AOwner) : QDialog(AOwner)
{
    BuildForm();
    FThread = core::TThreadEx::Create<TWarmupThread>(true);
    // The handlers are attached before showEvent calls Start, so the first cycle already finds
    // them.
    FThread->SetOnProgressEvent([this](TWarmupThread* ASender) { ThreadOnProgress(ASender); });
    FThread->SetOnCompletionEvent([this](TWarmupThread* ASender) { ThreadOnCompletion(ASender); });
    FThread->SetOnGetTemperatureEvent([this](TWarmupThread* ASender, bool& AValid, float& ATemperature) {
        ThreadOnGetTemperature(ASender, AValid, ATemperature);
    });
}

TWarmupForm::~TWarmupForm()
{
    // The thread may still hand over a cycle while it ends: the controls are alive, but nothing
    // changes any more.
    FDestroying = true;
    FThread.reset();
}

void TWarmupForm::BuildForm()
{
    setWindowTitle(QStringLiteral("Velmora"));
    resize(433, 153);
    auto* layout = new QVBoxLayout(this);
    FLabelWaiting = new QLabel(QStringLiteral("Device is warming up ..."), this);
    layout->addWidget(FLabelWaiting);

    auto* grid = new QGridLayout();
    FLabelElapsedTime = new QLabel(QStringLiteral("Elapsed time:"), this);
    FLabelElapsed = MakeWarmupValueLabel(this);
    FLabelRemainingTime = new QLabel(QStringLiteral("Remaining time:"), this);
    FLabelRemaining = MakeWarmupValueLabel(this);
    FSpinButtonTime = new TWarmupSpinButton(this);
    FLabelCurrentTemp = new QLabel(QStringLiteral("Current temperature:"), this);
    FLabelCurrentTemperature = MakeWarmupValueLabel(this);
    FLabelLimitTemp = new QLabel(QStringLiteral("Limit temperature:"), this);
    FLabelLimitTemperature = MakeWarmupValueLabel(this);
    FSpinButtonTemperature = new TWarmupSpinButton(this);
    grid->addWidget(FLabelElapsedTime, 0, 0);
    grid->addWidget(FLabelElapsed, 0, 1);
    grid->addWidget(FLabelRemainingTime, 1, 0);
    grid->addWidget(FLabelRemaining, 1, 1);
    grid->addWidget(FSpinButtonTime, 1, 2);
    grid->addWidget(FLabelCurrentTemp, 0, 3);
    grid->addWidget(FLabelCurrentTemperature, 0, 4);
    grid->addWidget(FLabelLimitTemp, 1, 3);
    grid->addWidget(FLabelLimitTemperature, 1, 4);
    grid->addWidget(FSpinButtonTemperature, 1, 5);
    layout->addLayout(grid);

    FProgressWait = new QProgressBar(this);
    // The same scale serves the position reported by GetWarmupProgress and the 100 set on
    // completion.
    FProgressWait->setRange(0, 100);
    FProgressWait->setValue(0);
    layout->addWidget(FProgressWait);

    auto* buttons = new QHBoxLayout();
    FCheckBoxForceTemperatureLimit = new QCheckBox(QStringLiteral("Use temperature limit only"), this);
    FButtonProceed = new QPushButton(QStringLiteral("Proceed anyway"), this);
    FButtonCancel = new QPushButton(QStringLiteral("Cancel"), this);
    buttons->addWidget(FCheckBoxForceTemperatureLimit);
    buttons->addStretch(1);
    buttons->addWidget(FButtonProceed);
    buttons->addWidget(FButtonCancel);
    layout->addLayout(buttons);

    FSpinButtonTime->OnUpClick = [this](bool AShift) { SpinButtonTimeUpClick(AShift); };
    FSpinButtonTime->OnDownClick = [this](bool AShift) { SpinButtonTimeDownClick(AShift); };
    FSpinButtonTemperature->OnUpClick = [this](bool AShift) { SpinButtonTemperatureUpClick(AShift); };
    FSpinButtonTemperature->OnDownClick = [this](bool AShift) { SpinButtonTemperatureDownClick(AShift); };
    // clicked, unlike toggled, is not emitted by setChecked, so showEvent can copy the thread's
    // setting into the box without sending it back to the thread.
    QObject::connect(FCheckBoxForceTemperatureLimit, &QCheckBox::clicked, this,
                     [this]() { CheckBoxForceTemperatureLimitClick(); });
    QObject::connect(FButtonProceed, &QPushButton::clicked, this, [this]() { ButtonProceedClick(); });
    QObject::connect(FButtonCancel, &QPushButton::clicked, this, [this]() { ButtonCancelClick(); });
}

void TWarmupForm::showEvent(QShowEvent* AEvent)
{
    QDialog::showEvent(AEvent);
    // A dialog that is hidden and shown again gets another show event; the flag keeps the thread
    // from being started twice.
    if (FShown)
        return;
    FShown = true;
    // The temperature controls make sense only when the thread watches a limit, so they are shown
    // or hidden together. The setting is read once, at the first show.
    const bool watched = FThread->EnableTemperatureLimit();
    FSpinButtonTemperature->setVisible(watched);
    FLabelCurrentTemp->setVisible(watched);
    FLabelCurrentTemperature->setVisible(watched);
    FLabelLimitTemp->setVisible(watched);
    FLabelLimitTemperature->setVisible(watched);
    FCheckBoxForceTemperatureLimit->setVisible(watched);
    FCheckBoxForceTemperatureLimit->setChecked(FThread->ForceTemperatureLimit());
    // Called directly so that the labels hold real values before the thread delivers its first
    // cycle.
    ThreadOnProgress(FThread.get());
    FThread->Start();
}

void TWarmupForm::ThreadOnProgress(TWarmupThread* ASender)
{
    if (FDestroying)
        return;
    try {
        // All texts and the bar position come from one state and one reading of the clock, so
        // elapsed and remaining time agree with each other.
        const TWarmupProgress progress = GetWarmupProgress(ASender->State(), core::Now());
        FLabelRemaining->setText(progress.Remaining);
        FLabelElapsed->setText(progress.Elapsed);
        FLabelLimitTemperature->setText(progress.LimitTemperature);
        FLabelCurrentTemperature->setText(progress.CurrentTemperature);
        FProgressWait->setValue(progress.Position);
    } catch (...) {
        // A display that cannot be brought up to date this cycle is tried again on the next one.
    }
}

void TWarmupForm::ThreadOnCompletion(TWarmupThread* /*ASender*/)
{
    if (FDestroying)
        return;
    // The last reported position may lie below the end, so the bar is filled before the dialog
    // closes.
    FProgressWait->setValue(100);
    CloseWithResult(ResultProceed);
}

void TWarmupForm::ThreadOnGetTemperature(TWarmupThread* /*ASender*/, bool& AValid, float& ATemperature)
{
    AValid = false;
    ATemperature = 0.0F;
}

void TWarmupForm::SpinButtonTimeUpClick(bool AShift)
{
    // Moves the end time by 1 minute, or by 10 with Shift. The label is not touched here and shows
    // the new remaining time at the next progress report.
    FThread->IncEndTimeMinutes(AShift ? WarmupShiftStep : WarmupSmallStep);
}

void TWarmupForm::SpinButtonTimeDownClick(bool AShift)
{
    FThread->IncEndTimeMinutes(AShift ? -WarmupShiftStep : -WarmupSmallStep);
}

void TWarmupForm::SpinButtonTemperatureUpClick(bool AShift)
{
    // The same steps apply to the limit, 1 or 10 with Shift, converted because the thread takes a
    // float.
    FThread->IncLimitTemperature(static_cast<float>(AShift ? WarmupShiftStep : WarmupSmallStep));
}

void TWarmupForm::SpinButtonTemperatureDownClick(bool AShift)
{
    FThread->IncLimitTemperature(static_cast<float>(AShift ? -WarmupShiftStep : -WarmupSmallStep));
}

void TWarmupForm::CheckBoxForceTemperatureLimitClick()
{
    FThread->SetForceTemperatureLimit(FCheckBoxForceTemperatureLimit->isChecked());
}

void TWarmupForm::ButtonProceedClick()
{
    // The thread is told to end before the dialog closes. Should its completion still arrive,
    // CloseWithResult ignores it because the result is already set.
    FThread->Terminate();
    CloseWithResult(ResultProceed);
}

void TWarmupForm::ButtonCancelClick()
{
    FThread->Terminate();
    CloseWithResult(ResultCancel);
}

// Qt calls reject() for the Escape key and for the window's close button, so both must also stop
// the thread. There is no recursion, since ButtonCancelClick closes through done().
void TWarmupForm::reject() { ButtonCancelClick(); }

void TWarmupForm::CloseWithResult(int AResult)
{
    // The first result stands: a Cancel that follows a completed warm-up does not replace
    // ResultProceed, and done() runs only once.
    if (FResultSet)
        return;
    FResultSet = true;
    done(AResult);
}

} // namespace velmora::procedure
