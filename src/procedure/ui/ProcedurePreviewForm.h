// The procedure window: while a procedure thread runs one calibration step, one progress frame per
// test group that will run, the overall progress, Stop (with a time-out notice when the run does
// not end), the running time, the found-left and note entry at the end of a check and, after a
// failed adjustment in internal mode, the question whether to go on with the check. The main window
// binds it to a procedure before the thread starts and shows it modally.
//
// Threads: the window belongs to the user interface thread. The events of the tests and the device
// (tests prepared, test finished, tests finished) and the end sound come on the procedure thread:
// they read the engine's state there, keep the counters and flags (tests finished, failed, warned)
// there, and hand what changes on screen (sounds included) to the user interface thread through the
// main-thread event queue, in the order they were raised. The end and the found-left request come
// synchronised on the user interface thread and first apply whatever is still queued. The lines of
// a group's details are taken on the procedure thread whenever a test of the group finishes, so the
// details window never reads a test while the procedure changes it. The window must outlive the
// procedure's run: free it only after the procedure has ended (or was never started).
#pragma once

#include "core/MessageDialogUnit.h"
#include "core/threads/WMEventSync.h"
#include "procedure/CalProcedureUnit.h"

#include <QDialog>
#include <QStringList>

#include <array>
#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

class QComboBox;
class QLabel;
class QPushButton;
class QTimer;
class QVBoxLayout;

namespace velmora::controls {
class TKVEdit;
class TKVIconButton;
class TKVPageControl;
} // namespace velmora::controls

namespace velmora::procedure {

class TGroupProgressFrame;
class TProcedureDetailsForm;
class TTestDevice;

// "Progress <rounded percent>%" for AFinished of AAll tests, or "Finishing procedure - please
// wait..." from 100 % on (and when there are no tests at all).
QString ProcedureProgressText(std::int32_t AFinished, std::int32_t AAll);

class TProcedurePreviewForm : public QDialog {
public:
    // The pages of the bottom area.
    enum TBottomPage : int { bpMain, bpUserComment, bpAdjustmentWarning };

    static constexpr int DesignWidth = 717;
    static constexpr int BottomPanelHeight = 59;
    static constexpr int ProfilingIntervalMs = 250;
    // How long after a confirmed stop the window waits for the end before it says so.
    static constexpr std::int64_t StopTimeoutMs = 25000;
    // How often the stop time-out is looked at on the installed clock.
    static constexpr int StopTimerPollMs = 250;

    explicit TProcedurePreviewForm(QWidget* AOwner = nullptr);
    ~TProcedurePreviewForm() override;

    // Binds the window to AProcedure (and its device) before the thread starts: the procedure's,
    // device's and tests' events, the caption, one frame per enabled group with tests, the height,
    // the buttons and the profiling display.
    void InitProcedurePreview(TTestProcedure* AProcedure);
    // The profiler's text summary; empty without a profiler.
    QString GetProfilingData() const;

    // Set by the main window: close by itself at the end (the adjustment of an adjust-and-check run).
    bool CloseOnFinish() const { return FCloseOnFinish; }
    void SetCloseOnFinish(bool AValue) { FCloseOnFinish = AValue; }
    // The operator closed the window after a failed adjustment: the check is not to run.
    bool AbortCalibration() const { return FAbortCalibration; }

    // ---- Handlers of the controls (user interface thread)

    // Stop: asks the operator in the toolkit's own dialog (never answered by automation mode); on
    // Yes asks the procedure to stop and starts the stop time-out.
    void ButtonCancelClick();
    void ButtonCloseClick();
    void ButtonOKCommentClick();
    void CloseButtonClick();
    void ContinueButtonClick();
    // Says so once the stop time-out has passed on the installed clock.
    void StopTimerTimer();
    void KVIconButtonProfilingClick();
    void KVIconButtonProfilingMouseEnter();
    void ProfilingTimerTimer();
    // Opens the details of the frame's group modally.
    void GroupDetailsRequested(TGroupProgressFrame* AFrame);

    // ---- Handlers of the procedure (see the thread contract above)

    void ProcedureEnded(TTestProcedure* AProcedure);
    void UserFoundLeftInput(TTestProcedure* AProcedure);
    void PlayProcedureSound(TTestProcedure* AProcedure);
    void TestsPrepared(TTestDevice* ADevice);
    void TestFinished(TSingleTest* ATest);
    void TestsFinished(TTestDevice* ADevice);

    // ---- Parts, for the main window and for tests

    // The frame of the group; nullptr when the group has none.
    TGroupProgressFrame* FindGroupFrame(TTestGroupType AGroup) const;
    const std::vector<TGroupProgressFrame*>& PreviewFrames() const { return FPreviewFrames; }
    // The open details window or nullptr.
    TProcedureDetailsForm* DetailsForm() const { return FDetailsForm; }
    QWidget* CenterPanel() const { return FCenterPanel; }
    QWidget* BottomPanel() const { return FBottomPanel; }
    controls::TKVPageControl* PageControlBottom() const { return FPageControlBottom; }
    QLabel* LabelProgress() const { return FLabelProgress; }
    QLabel* LabelStopping() const { return FLabelStopping; }
    QPushButton* ButtonCancel() const { return FButtonCancel; }
    QPushButton* ButtonClose() const { return FButtonClose; }
    controls::TKVIconButton* KVIconButtonProfiling() const { return FKVIconButtonProfiling; }
    QComboBox* FoundLeftCombo() const { return FFoundLeftCombo; }
    QLabel* LabelComment() const { return FLabelComment; }
    controls::TKVEdit* EditComment() const { return FEditComment; }
    QPushButton* ButtonOKComment() const { return FButtonOKComment; }
    QLabel* WarningLabel() const { return FWarningLabel; }
    QPushButton* ContinueButton() const { return FContinueButton; }
    QPushButton* CloseButton() const { return FCloseButton; }
    QTimer* StopTimer() const { return FStopTimer; }
    QTimer* ProfilingTimer() const { return FProfilingTimer; }

protected:
    // Escape does not close the window: only Close, Continue and the end do.
    void keyPressEvent(QKeyEvent* AEvent) override;

private:
    // What the procedure's handlers reach the window through; the window clears Form when it goes,
    // and detaching the end and found-left events clears their flags.
    struct TEventGuard {
        std::atomic<TProcedurePreviewForm*> Form{nullptr};
        std::atomic<bool> EndAttached{true};
        std::atomic<bool> FoundLeftAttached{true};
    };

    void BuildForm();
    void ShowBottomPage(TBottomPage APage);
    void DetachProcedureEvents();
    // Queues AUpdate for the user interface thread (runs it at once when called there).
    void PostToUserInterface(std::function<void()> AUpdate);
    // Runs the queued updates in order (user interface thread).
    void ApplyPendingUpdates();
    void DeliverPendingUpdates(core::TEventSender ASender);
    // The frame of AGroup as an index into FPreviewFrames, -1 for none; fixed while the thread runs.
    int FrameIndex(TTestGroupType AGroup) const;
    void SetGroupDetails(TTestGroupType AGroup, const QStringList& ALines);
    void RefreshDetails(TTestGroupType AGroup);
    static void PlayProcedureWindowSound(core::TSoundFile ASound);

    QWidget* FCenterPanel = nullptr;
    QVBoxLayout* FCenterLayout = nullptr;
    QWidget* FBottomPanel = nullptr;
    controls::TKVPageControl* FPageControlBottom = nullptr;
    QWidget* FTabMain = nullptr;
    QWidget* FTabUserComment = nullptr;
    QWidget* FAdjustmentWarningTab = nullptr;
    QLabel* FLabelProgress = nullptr;
    QLabel* FLabelStopping = nullptr;
    QPushButton* FButtonCancel = nullptr;
    QPushButton* FButtonClose = nullptr;
    controls::TKVIconButton* FKVIconButtonProfiling = nullptr;
    QLabel* FLabel1 = nullptr;
    QComboBox* FFoundLeftCombo = nullptr;
    QLabel* FLabelComment = nullptr;
    controls::TKVEdit* FEditComment = nullptr;
    QPushButton* FButtonOKComment = nullptr;
    QLabel* FWarningLabel = nullptr;
    QPushButton* FContinueButton = nullptr;
    QPushButton* FCloseButton = nullptr;
    QTimer* FStopTimer = nullptr;

    TTestProcedure* FTestProcedure = nullptr;
    std::vector<TGroupProgressFrame*> FPreviewFrames; // owned by the centre panel
    std::array<int, TestGroupTypeCount> FFrameIndexOfGroup;
    std::int32_t FNumOfAllTests = 0;
    std::int32_t FTestsFinished = 0;
    QTimer* FProfilingTimer = nullptr;
    bool FAlreadyFailed = false;
    bool FAlreadyWarn = false;
    TProcedureDetailsForm* FDetailsForm = nullptr;
    bool FAbortCalibration = false;
    bool FCloseOnFinish = false;
    bool FProcedureEnded = false;
    std::int64_t FStopDeadlineMs = 0;
    // The latest details lines of every group (user interface thread).
    std::array<QStringList, TestGroupTypeCount> FGroupDetails;

    std::shared_ptr<TEventGuard> FEventGuard;
    core::TNotifyEvent FDeliverEvent;
    std::mutex FPendingSync; // guards FPendingUpdates
    std::deque<std::function<void()>> FPendingUpdates;
};

} // namespace velmora::procedure
