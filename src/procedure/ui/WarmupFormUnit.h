// The warm-up window: while its warm-up thread waits, the elapsed and remaining time, the current
// and limit temperature and a progress bar, with buttons that lengthen or shorten the wait (ten
// minutes or degrees at a time while Shift is held), change the limit, wait for the temperature
// only, or proceed or cancel at once. It closes with the Ignore result when the wait completes or
// the operator proceeds, and with Cancel when the operator cancels.
//
// Threads: the window belongs to the user interface thread. It owns the thread, which the caller
// sets up through Thread() before showing the window; showing it starts the thread. The thread's
// events reach the window synchronised on the user interface thread. Freeing the window asks the
// thread to end and waits for it.
#pragma once

#include "core/MessageDialogUnit.h"
#include "core/threads/ThreadEx.h"
#include "procedure/WarmupThreadUnit.h"

#include <QDialog>
#include <QWidget>

#include <functional>

class QCheckBox;
class QLabel;
class QProgressBar;
class QPushButton;
class QToolButton;

namespace velmora::procedure {

// An up/down pair of arrow buttons; each click reports whether Shift was held.
class TWarmupSpinButton : public QWidget {
public:
    using TClickEvent = std::function<void(bool AShift)>;

    explicit TWarmupSpinButton(QWidget* AParent = nullptr);
    ~TWarmupSpinButton() override;

    QToolButton* UpButton() const { return FUpButton; }
    QToolButton* DownButton() const { return FDownButton; }

    TClickEvent OnUpClick;
    TClickEvent OnDownClick;

private:
    QToolButton* FUpButton = nullptr;
    QToolButton* FDownButton = nullptr;
};

class TWarmupForm : public QDialog {
public:
    // The results exec() answers.
    static constexpr int ResultProceed = core::mrIgnore;
    static constexpr int ResultCancel = core::mrCancel;

    explicit TWarmupForm(QWidget* AOwner = nullptr);
    ~TWarmupForm() override;

    TWarmupThread& Thread() const { return *FThread; }

    // The thread's events: the labels and the bar from GetWarmupProgress now (every failure is
    // swallowed); the bar to 100 and the Ignore result; no valid temperature (callers replace it).
    void ThreadOnProgress(TWarmupThread* ASender);
    void ThreadOnCompletion(TWarmupThread* ASender);
    void ThreadOnGetTemperature(TWarmupThread* ASender, bool& AValid, float& ATemperature);

    // One minute or degree, ten with AShift.
    void SpinButtonTimeUpClick(bool AShift);
    void SpinButtonTimeDownClick(bool AShift);
    void SpinButtonTemperatureUpClick(bool AShift);
    void SpinButtonTemperatureDownClick(bool AShift);
    void CheckBoxForceTemperatureLimitClick();
    // Ask the thread to end and close with the Ignore (proceed) or Cancel result.
    void ButtonProceedClick();
    void ButtonCancelClick();

    QLabel* LabelWaiting() const { return FLabelWaiting; }
    QLabel* LabelElapsed() const { return FLabelElapsed; }
    QLabel* LabelRemaining() const { return FLabelRemaining; }
    QLabel* LabelCurrentTemp() const { return FLabelCurrentTemp; }
    QLabel* LabelCurrentTemperature() const { return FLabelCurrentTemperature; }
    QLabel* LabelLimitTemp() const { return FLabelLimitTemp; }
    QLabel* LabelLimitTemperature() const { return FLabelLimitTemperature; }
    QProgressBar* ProgressWait() const { return FProgressWait; }
    TWarmupSpinButton* SpinButtonTime() const { return FSpinButtonTime; }
    TWarmupSpinButton* SpinButtonTemperature() const { return FSpinButtonTemperature; }
    QCheckBox* CheckBoxForceTemperatureLimit() const { return FCheckBoxForceTemperatureLimit; }
    QPushButton* ButtonProceed() const { return FButtonProceed; }
    QPushButton* ButtonCancel() const { return FButtonCancel; }

    // Escape and the window's close button cancel.
    void reject() override;

protected:
    // The first show: the temperature controls by EnableTemperatureLimit, one refresh, the thread
    // started.
    void showEvent(QShowEvent* AEvent) override;

private:
    void BuildForm();
    void CloseWithResult(int AResult);

    QLabel* FLabelWaiting = nullptr;
    QLabel* FLabelElapsedTime = nullptr;
    QLabel* FLabelElapsed = nullptr;
    QLabel* FLabelRemainingTime = nullptr;
    QLabel* FLabelRemaining = nullptr;
    QLabel* FLabelCurrentTemp = nullptr;
    QLabel* FLabelCurrentTemperature = nullptr;
    QLabel* FLabelLimitTemp = nullptr;
    QLabel* FLabelLimitTemperature = nullptr;
    QProgressBar* FProgressWait = nullptr;
    TWarmupSpinButton* FSpinButtonTime = nullptr;
    TWarmupSpinButton* FSpinButtonTemperature = nullptr;
    QCheckBox* FCheckBoxForceTemperatureLimit = nullptr;
    QPushButton* FButtonProceed = nullptr;
    QPushButton* FButtonCancel = nullptr;

    core::TThreadExPtr<TWarmupThread> FThread;
    bool FShown = false;
    // A result is set: a completion that comes after Cancel does not turn it into Ignore.
    bool FResultSet = false;
    bool FDestroying = false;
};

} // namespace velmora::procedure
