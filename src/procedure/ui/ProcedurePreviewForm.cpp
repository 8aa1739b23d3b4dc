// The procedure window: its controls, the binding to a procedure, the hand-over of the procedure
// thread's changes to the user interface thread, and the end of a run.
#include "procedure/ui/ProcedurePreviewForm.h"

#include "controls/KVEdit.h"
#include "controls/KVIconButton.h"
#include "controls/KVPageControl.h"
#include "core/options/CalOptionsUnit.h"
#include "core/runtime/Clock.h"
#include "procedure/CalProcedureProfilerUnit.h"
#include "procedure/CommonTestDeviceUnit.h"
#include "procedure/DeviceModuleUnit.h"
#include "procedure/ui/ProcedureDetailsFormUnit.h"
#include "procedure/ui/ProcedureProgressFrame.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include <cmath>
#include <utility>

namespace velmora::procedure {

namespace {

const QString PreviewStopTimeoutText = QStringLiteral("Stop timeout exceeded.... kill the process manually");
const QString PreviewAbortedText = QStringLiteral("Procedure aborted: no results or reports were written.");

// Starts from the label's own palette and changes one colour role, so the remaining colours stay
// those of the current style.
QLabel* MakePreviewRedLabel(const QString& AText, QWidget* AParent)
{
    auto* label = new QLabel(AText, AParent);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, QColor(255, 0, 0));
    label->setPalette(palette);
    return label;
}

} // namespace

QString ProcedureProgressText(std::int32_t AFinished, std::int32_t AAll)
{
    // The zero test comes first because it keeps the division from running on no tests. The
    // comparison below uses the unrounded value: 399 of 400 is 99.75, which still reads "Progress
    // 100%", and the finishing text appears only when all tests are counted. Halves such as 1 of 8
    // (12.5) give 12, while 3 of 8 (37.5) gives 38.
    const double percent = AAll <= 0 ? 100.0 : static_cast<double>(AFinished) / AAll * 100.0;
    if (percent >= 100.0)
        return QStringLiteral("Finishing procedure - please wait...");
    // Halves to even, as every rounded percent of the program.
    return QStringLiteral("Progress ") + QString::number(static_cast<std::int64_t>(std::nearbyint(percent)))
           + QLatin1Char('%');
}

// CustomizeWindowHint with only the title hint leaves out the system close button, so the operator
// ends the dialog through the buttons on the bottom pages.
TProcedurePreviewForm::TProcedurePreviewForm(QWidget* AOwner)
    : QDialog(AOwner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint),
      FEventGuard(std::make_shared<TEventGuard>())
{
    // The array has no initializer of its own, so it must be filled before FrameIndex can read it;
    // -1 stands for a group without a frame.
    FFrameIndexOfGroup.fill(-1);
    FEventGuard->Form.store(this);
    BuildForm();

    // Both timers are children of the window and go with it. Neither runs yet:
    // InitProcedurePreview starts this one and a confirmed stop starts the other.
    FProfilingTimer = new QTimer(this);
    FProfilingTimer->setInterval(ProfilingIntervalMs);
    QObject::connect(FProfilingTimer, &QTimer::timeout, this, [this]() { ProfilingTimerTimer(); });
    FStopTimer = new QTimer(this);
    FStopTimer->setInterval(StopTimerPollMs);
    QObject::connect(FStopTimer, &QTimer::timeout, this, [this]() { StopTimerTimer(); });

    // One event object serves all deliveries, since it carries no data; the updates themselves
    // wait in FPendingUpdates.
    FDeliverEvent = core::TNotifyEvent(this, &TProcedurePreviewForm::DeliverPendingUpdates);
    ShowBottomPage(bpMain);
}

// Handlers share ownership of the guard, so it remains readable after the window has gone.
// Clearing the pointer only turns away handlers that start later and does not wait for one already
// running, which is why the window has to outlive the run.
TProcedurePreviewForm::~TProcedurePreviewForm()
{
    // Handlers the procedure still holds find no window any more.
    FEventGuard->Form.store(nullptr);
}

void TProcedurePreviewForm::BuildForm()
{
    setWindowTitle(QStringLiteral("Procedure preview"));
    resize(DesignWidth, 595);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    FCenterPanel = new QWidget(this);
    FCenterLayout = new QVBoxLayout(FCenterPanel);
    FCenterLayout->setContentsMargins(0, 0, 0, 0);
    FCenterLayout->setSpacing(0);
    FCenterLayout->addStretch(1);
    layout->addWidget(FCenterPanel, 1);

    FBottomPanel = new QWidget(this);
    FBottomPanel->setFixedHeight(BottomPanelHeight);
    auto* bottomLayout = new QVBoxLayout(FBottomPanel);
    bottomLayout->setContentsMargins(0, 0, 0, 0);
    FPageControlBottom = new controls::TKVPageControl(FBottomPanel);
    bottomLayout->addWidget(FPageControlBottom);
    layout->addWidget(FBottomPanel);

    // The main page: running time on the left, the progress in the middle, Stop and Close.
    FTabMain = new QWidget();
    auto* mainLayout = new QHBoxLayout(FTabMain);
    FKVIconButtonProfiling = new controls::TKVIconButton(FTabMain);
    FKVIconButtonProfiling->SetIconName(QStringLiteral("TIME"));
    FKVIconButtonProfiling->SetCaption(QStringLiteral("-"));
    FKVIconButtonProfiling->setFixedWidth(110);
    FKVIconButtonProfiling->OnClick = [this](controls::TKVIconButton*) { KVIconButtonProfilingClick(); };
    FKVIconButtonProfiling->OnMouseEnter = [this](controls::TKVIconButton*) { KVIconButtonProfilingMouseEnter(); };
    mainLayout->addWidget(FKVIconButtonProfiling);
    FLabelProgress = new QLabel(QStringLiteral("Progress 0%"), FTabMain);
    FLabelProgress->setAlignment(Qt::AlignCenter);
    mainLayout->addWidget(FLabelProgress, 1);
    FLabelStopping = MakePreviewRedLabel(QStringLiteral("Stopping... please wait"), FTabMain);
    FLabelStopping->setAlignment(Qt::AlignCenter);
    // The progress and stopping labels share the middle of the row. A hidden widget takes no room
    // in a Qt layout, so showing one and hiding the other swaps them in place.
    FLabelStopping->setVisible(false);
    mainLayout->addWidget(FLabelStopping, 1);
    FButtonCancel = new QPushButton(QStringLiteral("Stop"), FTabMain);
    FButtonClose = new QPushButton(QStringLiteral("Close"), FTabMain);
    mainLayout->addWidget(FButtonCancel);
    mainLayout->addWidget(FButtonClose);
    // The pages must be added in the order of TBottomPage, because ShowBottomPage passes the enum
    // value as the page index: main is 0, the comment page 1 and the adjustment warning 2.
    FPageControlBottom->addTab(FTabMain, QStringLiteral("TabMain"));

    // The found-left and note entry at the end of a check.
    FTabUserComment = new QWidget();
    auto* commentLayout = new QHBoxLayout(FTabUserComment);
    FLabel1 = new QLabel(QStringLiteral("As found-left string"), FTabUserComment);
    FFoundLeftCombo = new QComboBox(FTabUserComment);
    FFoundLeftCombo->addItems({QString(), QStringLiteral("As-found"), QStringLiteral("As-left"),
                               QStringLiteral("Found-left")});
    FFoundLeftCombo->setCurrentIndex(0);
    FLabelComment = new QLabel(QStringLiteral("Notes"), FTabUserComment);
    FEditComment = new controls::TKVEdit(FTabUserComment);
    FButtonOKComment = new QPushButton(QStringLiteral("OK"), FTabUserComment);
    commentLayout->addWidget(FLabel1);
    commentLayout->addWidget(FFoundLeftCombo);
    commentLayout->addWidget(FLabelComment);
    commentLayout->addWidget(FEditComment, 1);
    commentLayout->addWidget(FButtonOKComment);
    FPageControlBottom->addTab(FTabUserComment, QStringLiteral("TabUserComment"));

    // The question after a failed adjustment.
    FAdjustmentWarningTab = new QWidget();
    auto* warningLayout = new QHBoxLayout(FAdjustmentWarningTab);
    FWarningLabel = MakePreviewRedLabel(QStringLiteral("Adjustment failed. Do you want to continue?"),
                                        FAdjustmentWarningTab);
    FContinueButton = new QPushButton(QStringLiteral("Continue"), FAdjustmentWarningTab);
    FCloseButton = new QPushButton(QStringLiteral("Close"), FAdjustmentWarningTab);
    warningLayout->addWidget(FWarningLabel, 1);
    warningLayout->addWidget(FContinueButton);
    warningLayout->addWidget(FCloseButton);
    FPageControlBottom->addTab(FAdjustmentWarningTab, QStringLiteral("AdjustmentWarningTab"));
    // Without visible tabs the page changes only through ShowBottomPage, so the operator cannot
    // reach the comment or warning page out of turn.
    FPageControlBottom->SetTabsVisible(false);

    QObject::connect(FButtonCancel, &QPushButton::clicked, this, [this]() { ButtonCancelClick(); });
    QObject::connect(FButtonClose, &QPushButton::clicked, this, [this]() { ButtonCloseClick(); });
    QObject::connect(FButtonOKComment, &QPushButton::clicked, this, [this]() { ButtonOKCommentClick(); });
    QObject::connect(FContinueButton, &QPushButton::clicked, this, [this]() { ContinueButtonClick(); });
    QObject::connect(FCloseButton, &QPushButton::clicked, this, [this]() { CloseButtonClick(); });
}

void TProcedurePreviewForm::ShowBottomPage(TBottomPage APage) { FPageControlBottom->setCurrentIndex(APage); }

void TProcedurePreviewForm::keyPressEvent(QKeyEvent* AEvent)
{
    // QDialog answers Escape with reject(), which would take the window away in the middle of a
    // run. Accepting the event also keeps it from travelling on to a parent widget.
    if (AEvent->key() == Qt::Key_Escape) {
        AEvent->accept();
        return;
    }
    QDialog::keyPressEvent(AEvent);
}

void TProcedurePreviewForm::InitProcedurePreview(TTestProcedure* AProcedure)
{
    // Frames of an earlier binding are removed first. Deleting a child widget also takes it out of
    // its parent and layout, so only the closing stretch is left in FCenterLayout.
    for (TGroupProgressFrame* frame : FPreviewFrames)
        delete frame;
    FPreviewFrames.clear();
    FFrameIndexOfGroup.fill(-1);
    // These are plain, unsynchronised fields, so they are reset here, before the thread starts.
    // During the run the procedure thread changes the finished count and the failed and warned
    // flags, while the total stays as this method leaves it.
    FNumOfAllTests = 0;
    FTestsFinished = 0;
    FAlreadyFailed = false;
    FAlreadyWarn = false;
    FAbortCalibration = false;
    FProcedureEnded = false;

    core::TCalOptions& options = core::CalOptions();
    FTestProcedure = AProcedure;
    TTestDevice& device = *AProcedure->TestDevice();
    // The handlers capture this shared guard instead of the window, so a handler kept by the
    // engine can be called after the window is gone and simply finds a null pointer.
    const std::shared_ptr<TEventGuard> guard = FEventGuard;
    // An earlier DetachProcedureEvents may have left both flags cleared; unless they are set
    // again, a window bound a second time would ignore the end of its run.
    guard->EndAttached.store(true);
    guard->FoundLeftAttached.store(true);
    AProcedure->SetOnProcedureEnded([guard](TTestProcedure* ASender) {
        TProcedurePreviewForm* form = guard->Form.load();
        if (form != nullptr && guard->EndAttached.load())
            form->ProcedureEnded(ASender);
    });
    if (options.FoundLeftEnabled()) {
        AProcedure->SetOnUserFoundLeftInput([guard](TTestProcedure* ASender) {
            TProcedurePreviewForm* form = guard->Form.load();
            if (form != nullptr && guard->FoundLeftAttached.load())
                form->UserFoundLeftInput(ASender);
            else
                ASender->SetWaitForUser(false); // nobody left to answer: the run must not wait
        });
    }
    device.SetOnTestsPrepared([guard](TTestDevice* ASender) {
        if (TProcedurePreviewForm* form = guard->Form.load())
            form->TestsPrepared(ASender);
    });
    device.SetOnTestsFinished([guard](TTestDevice* ASender) {
        if (TProcedurePreviewForm* form = guard->Form.load())
            form->TestsFinished(ASender);
    });
    AProcedure->SetOnPlaySound([guard](TTestProcedure* ASender) {
        if (TProcedurePreviewForm* form = guard->Form.load())
            form->PlayProcedureSound(ASender);
    });

    // The caption is the step, followed by a name in brackets in two cases: the performing user
    // when ISO 17025 calibration is enabled, otherwise the selected user if at least two are
    // defined. With a single user and no ISO 17025 calibration the step stands alone.
    QString caption = CalibrationStepToString(device.CalibrationStep());
    if (options.ISO17025Calibration().Enabled) {
        caption += QStringLiteral(" [") + options.ISO17025Calibration().PerformedBy().DisplayName + QLatin1Char(']');
    } else if (options.CalUsers().Count() >= 2 && options.CalUsers().SelectedCalUser() != nullptr) {
        caption += QStringLiteral(" [") + options.CalUsers().SelectedCalUser()->DisplayName + QLatin1Char(']');
    }
    setWindowTitle(caption);

    // The position in this list is the module's index in each frame. TestsPrepared and
    // TestsFinished walk EnabledModules again and use the same positions, so the list must keep
    // its order and size during the run.
    const std::vector<TDeviceModule*>& modules = device.EnabledModules();
    for (TDeviceModule* module : modules) {
        // The handler goes on every test of the enabled modules, whatever its group; TestFinished
        // drops those whose group has no frame.
        for (const auto& test : module->Tests()) {
            test->SetOnTestFinished([guard](TSingleTest* ASender) {
                if (TProcedurePreviewForm* form = guard->Form.load())
                    form->TestFinished(ASender);
            });
        }
    }

    int totalHeight = 0;
    for (TTestGroupType group : AllTestGroupTypes) {
        // A group without tests gets no frame and keeps index -1, which is what the event handlers
        // look for before they touch FPreviewFrames.
        const std::int32_t numOfTests = AProcedure->NumOfTests(group);
        if (numOfTests < 1)
            continue;
        auto* frame = new TGroupProgressFrame(FCenterPanel);
        frame->setObjectName(QStringLiteral("ProgressGroup") + QString::number(static_cast<int>(group)));
        frame->SetColorByPercents(options.ColorByPercentsEnabled());
        frame->InitFrame(group, numOfTests, static_cast<std::int32_t>(modules.size()));
        for (std::size_t i = 0; i < modules.size(); ++i) {
            const int index = static_cast<int>(i);
            frame->SetModuleName(index, modules[i]->ShortIdx());
            // A module without tests in this group is shown as done with no result from the start.
            // TestsPrepared and TestsFinished both pass over such a module, so this state lasts
            // for the whole run.
            if (modules[i]->HasTestGroup(group)) {
                frame->UpdateModuleStatus(index, tsWaiting);
                frame->UpdateModuleResult(index, trPass, 0);
            } else {
                frame->UpdateModuleStatus(index, tsDone);
                frame->UpdateModuleResult(index, trNone, 0);
            }
        }
        frame->OnGetDetails = [this](TGroupProgressFrame* ASender) { GroupDetailsRequested(ASender); };
        // Above the closing stretch: the frames stay at the top in group order.
        FCenterLayout->insertWidget(FCenterLayout->count() - 1, frame);
        // Taken before the push, so the size is the index the frame is about to get: 0 for the
        // first frame, even if groups before it were skipped.
        FFrameIndexOfGroup[group] = static_cast<int>(FPreviewFrames.size());
        FPreviewFrames.push_back(frame);
        // Nothing has run yet: the lines of tests already judged (normally none).
        FGroupDetails[group] = device.GetTestGroupDetails(group);
        totalHeight += frame->height();
        FNumOfAllTests += numOfTests;
    }
    resize(width(), totalHeight + FBottomPanel->height());

    // Stop and Close are enabled in opposition: Stop from here until it is confirmed or the run
    // ends, Close only once ProcedureEnded has run.
    FButtonCancel->setEnabled(true);
    FButtonClose->setEnabled(false);
    FLabelProgress->setVisible(true);
    // Outside internal mode the notes field is hidden but still read by ButtonOKCommentClick,
    // which then passes on the text as UserFoundLeftInput cleared it.
    const bool internalMode = options.InternalModeEnabled();
    FLabelComment->setVisible(internalMode);
    FEditComment->setVisible(internalMode);
    FKVIconButtonProfiling->setVisible(options.CalibrationProcedureProfilingEnabled());
    FProfilingTimer->start();
}

QString TProcedurePreviewForm::GetProfilingData() const
{
    TCalProcedureProfiler* profiler = GetCalProcedureProfiler();
    return profiler != nullptr ? profiler->GetTextSummary() : QString();
}

TGroupProgressFrame* TProcedurePreviewForm::FindGroupFrame(TTestGroupType AGroup) const
{
    const int index = FrameIndex(AGroup);
    return index < 0 ? nullptr : FPreviewFrames[static_cast<std::size_t>(index)];
}

int TProcedurePreviewForm::FrameIndex(TTestGroupType AGroup) const
{
    // The unsigned conversion turns a negative value into a very large one, so a single comparison
    // rejects values on either side of the array.
    const auto group = static_cast<std::size_t>(AGroup);
    return group < FFrameIndexOfGroup.size() ? FFrameIndexOfGroup[group] : -1;
}

// ---------------------------------------------------------------------------------------------
// Hand-over to the user interface thread

void TProcedurePreviewForm::PostToUserInterface(std::function<void()> AUpdate)
{
    {
        // The lock ends with this inner block. ApplyPendingUpdates takes the same non-recursive
        // mutex, so calling it with the lock still held would deadlock.
        const std::lock_guard<std::mutex> lock(FPendingSync);
        FPendingUpdates.push_back(std::move(AUpdate));
    }
    // Even on the user interface thread the update goes through the queue first, so anything the
    // procedure thread queued earlier is applied before it.
    if (core::IsUserInterfaceThread()) {
        ApplyPendingUpdates();
        return;
    }
    // One delivery per update; each applies everything queued by then, so a delivery that is lost
    // or comes late never reorders the updates.
    if (core::TWMEventSync* queue = core::WMEventSyncInstance())
        queue->AddEvent(FDeliverEvent, this);
    else
        QMetaObject::invokeMethod(this, [this]() { ApplyPendingUpdates(); }, Qt::QueuedConnection);
}

// Often finds nothing to do: if A, B and C are queued before the first delivery arrives, that
// delivery applies all three and the other two return at once.
void TProcedurePreviewForm::DeliverPendingUpdates(core::TEventSender /*ASender*/) { ApplyPendingUpdates(); }

void TProcedurePreviewForm::ApplyPendingUpdates()
{
    // The queue is looked at afresh on each pass, so updates added while an earlier one runs are
    // applied in the same call.
    for (;;) {
        std::function<void()> update;
        {
            const std::lock_guard<std::mutex> lock(FPendingSync);
            if (FPendingUpdates.empty())
                return;
            update = std::move(FPendingUpdates.front());
            FPendingUpdates.pop_front();
        }
        // Runs without the lock, so the procedure thread can go on queueing during a slow update,
        // and an update may itself post another without deadlocking.
        update();
    }
}

void TProcedurePreviewForm::PlayProcedureWindowSound(core::TSoundFile ASound)
{
    core::TMessageDialogHelper::PlaySoundFile(ASound);
}

// ---------------------------------------------------------------------------------------------
// Events of the procedure thread

void TProcedurePreviewForm::TestsPrepared(TTestDevice* ADevice)
{
    const TTestGroupType group = ADevice->CurGroupType();
    const int frameIndex = FrameIndex(group);
    if (frameIndex < 0)
        return;
    // The states are copied into plain pairs on the procedure thread. The update then needs only
    // these values and never looks at a module that the run may have changed meanwhile.
    std::vector<std::pair<int, TTestStatus>> statuses;
    const std::vector<TDeviceModule*>& modules = ADevice->EnabledModules();
    for (std::size_t i = 0; i < modules.size(); ++i) {
        // A module with no unfinished tests in the group is left out and keeps the status it
        // already shows, so a finished module does not fall back to waiting.
        if (modules[i]->NumOfUnfinishedTests(group) > 0)
            statuses.emplace_back(static_cast<int>(i), modules[i]->HasCurrentTest() ? tsWorking : tsWaiting);
    }
    PostToUserInterface([this, frameIndex, statuses = std::move(statuses)]() {
        TGroupProgressFrame* frame = FPreviewFrames[static_cast<std::size_t>(frameIndex)];
        for (const auto& [index, status] : statuses)
            frame->UpdateModuleStatus(index, status);
    });
}

void TProcedurePreviewForm::TestFinished(TSingleTest* ATest)
{
    const TTestGroupType group = ATest->TestGroupType();
    const int frameIndex = FrameIndex(group);
    // Tests of a group without a frame are not counted either. That matches FNumOfAllTests, which
    // adds up only the groups with frames, so the percentage cannot pass 100 because of them.
    if (frameIndex < 0)
        return;
    const bool soundEnabled = core::CalOptions().SoundEnabled();
    const TTestResult result = ATest->TestResult();
    core::TSoundFile sound = core::sfNone;
    // Each sound once per run.
    if (result == trFail && !FAlreadyFailed) {
        if (soundEnabled)
            sound = core::sfFail;
        FAlreadyFailed = true;
        FAlreadyWarn = true;
    } else if (result == trWarn && !FAlreadyWarn) {
        if (soundEnabled)
            sound = core::sfWarn;
        FAlreadyWarn = true;
    }
    const double percent = ATest->PercentOfTolerance();
    QStringList details = FTestProcedure->TestDevice()->GetTestGroupDetails(group);
    // The text is built here from the count of this moment and travels with the update, so the
    // user interface thread never reads the counter. The third of eight tests carries "Progress
    // 38%", however late it is shown.
    ++FTestsFinished;
    QString progress = ProcedureProgressText(FTestsFinished, FNumOfAllTests);
    PostToUserInterface([this, frameIndex, group, sound, result, percent, details = std::move(details),
                         progress = std::move(progress)]() {
        TGroupProgressFrame* frame = FPreviewFrames[static_cast<std::size_t>(frameIndex)];
        frame->ProgressStep();
        if (sound != core::sfNone)
            PlayProcedureWindowSound(sound);
        frame->UpdateGroupResult(result, percent);
        SetGroupDetails(group, details);
        FLabelProgress->setText(progress);
    });
}

void TProcedurePreviewForm::TestsFinished(TTestDevice* ADevice)
{
    const TTestGroupType group = ADevice->CurGroupType();
    const int frameIndex = FrameIndex(group);
    if (frameIndex < 0)
        return;
    struct TModuleUpdate {
        int Index;
        TTestResult Result;
        double Percent;
        bool Done;
    };
    // Holds copies of the results, for the same reason as in TestsPrepared: the update must not
    // depend on modules the procedure thread is working with.
    std::vector<TModuleUpdate> updates;
    const std::vector<TDeviceModule*>& modules = ADevice->EnabledModules();
    for (std::size_t i = 0; i < modules.size(); ++i) {
        const TDeviceModule& module = *modules[i];
        if (!module.HasTestGroup(group))
            continue;
        // The worst outcome wins: a failure hides a warning, and a group with neither counts as
        // passed, even while some of its tests are still open.
        const TTestResult result = module.TestGroupFailed(group) ? trFail
                                   : module.TestGroupWarn(group) ? trWarn
                                                                 : trPass;
        // The result is refreshed on each call, but the module turns to done only when none of its
        // tests in this group remain, so a group worked through in several rounds shows interim
        // results.
        updates.push_back({static_cast<int>(i), result, module.TestGroupPercOfTol(group),
                           module.NumOfUnfinishedTests(group) == 0});
    }
    PostToUserInterface([this, frameIndex, updates = std::move(updates)]() {
        TGroupProgressFrame* frame = FPreviewFrames[static_cast<std::size_t>(frameIndex)];
        for (const TModuleUpdate& update : updates) {
            frame->UpdateModuleResult(update.Index, update.Result, update.Percent);
            if (update.Done)
                frame->UpdateModuleStatus(update.Index, tsDone);
        }
    });
}

void TProcedurePreviewForm::PlayProcedureSound(TTestProcedure* AProcedure)
{
    // A run the operator stopped ends without a sound, since neither pass nor fail would describe
    // it.
    if (!core::CalOptions().SoundEnabled() || AProcedure->UserStop())
        return;
    // Chosen on the procedure thread, where the two flags are kept. The update captures just the
    // sound and not the window, which is enough because the function that plays it is static.
    const core::TSoundFile sound = FAlreadyFailed ? core::sfFail : FAlreadyWarn ? core::sfWarn : core::sfPass;
    PostToUserInterface([sound]() { PlayProcedureWindowSound(sound); });
}

// ---------------------------------------------------------------------------------------------
// Synchronised events and the controls

void TProcedurePreviewForm::UserFoundLeftInput(TTestProcedure* /*AProcedure*/)
{
    ApplyPendingUpdates();
    ShowBottomPage(bpUserComment);
    // Both entries are reset for each request, so an answer given for an earlier check is not
    // handed over again by accident.
    FFoundLeftCombo->setCurrentIndex(0);
    FEditComment->clear();
}

void TProcedurePreviewForm::ButtonOKCommentClick()
{
    if (FTestProcedure == nullptr)
        return;
    FTestProcedure->SetFoundLeftString(FFoundLeftCombo->currentText());
    FTestProcedure->SetUserComment(FEditComment->text());
    ShowBottomPage(bpMain);
    // Last: the procedure thread goes on once it sees the flag cleared.
    FTestProcedure->SetWaitForUser(false);
}

void TProcedurePreviewForm::ProcedureEnded(TTestProcedure* AProcedure)
{
    // The window may close itself further down, so the last results must be on the frames before
    // that. It also keeps a queued progress text from arriving after the end is shown.
    ApplyPendingUpdates();
    FProcedureEnded = true;
    FProfilingTimer->stop();
    // Stopped before the text changes below; a later tick could otherwise replace the aborted
    // notice with the time-out notice.
    FStopTimer->stop();
    FLabelProgress->setVisible(false);
    // A stopped run ends visibly: it wrote no results and no reports.
    FLabelStopping->setText(PreviewAbortedText);
    FLabelStopping->setVisible(AProcedure->UserStop());
    FButtonCancel->setEnabled(false);
    FButtonClose->setEnabled(true);
    // The last tick of the profiling timer may be up to one interval old, so the caption is set
    // once more to the time at the end.
    if (TCalProcedureProfiler* profiler = GetCalProcedureProfiler())
        FKVIconButtonProfiling->SetCaption(profiler->RunningTimeToString());

    // Reported before the decision to close, so the error comes up while the window is still open.
    const QString error = AProcedure->ErrorString();
    if (!error.isEmpty())
        core::ShowMessageDialog(error, core::mtError, core::TMsgDlgButtons{core::mbOK}, core::mrOk, core::sfNone);

    // Three outcomes: with close-on-finish in internal mode, any failed test brings up the
    // question; with close-on-finish otherwise, an unstopped run closes the window by itself; in
    // the remaining cases the window stays until Close is pressed. The question comes first, so it
    // also appears when a run with a failed test was stopped.
    if (FCloseOnFinish && core::CalOptions().InternalModeEnabled() && FAlreadyFailed) {
        ShowBottomPage(bpAdjustmentWarning); // the operator decides
    } else if (FCloseOnFinish && !AProcedure->UserStop()) {
        DetachProcedureEvents();
        close();
    }
    // A stopped run stays open with its end shown until the operator closes it.
}

void TProcedurePreviewForm::DetachProcedureEvents()
{
    // Flags rather than new handlers: this may run inside the end handler itself.
    FEventGuard->EndAttached.store(false);
    // From here on the found-left handler answers a request itself by clearing the wait flag, so a
    // run that goes on without this window is not held up.
    FEventGuard->FoundLeftAttached.store(false);
}

void TProcedurePreviewForm::ButtonCloseClick()
{
    DetachProcedureEvents();
    close();
}

void TProcedurePreviewForm::ContinueButtonClick()
{
    // FAbortCalibration stays false here, and that is how this button differs for the caller from
    // Close on the same page, which sets it.
    ShowBottomPage(bpMain);
    close();
}

void TProcedurePreviewForm::CloseButtonClick()
{
    DetachProcedureEvents();
    FAbortCalibration = true;
    close();
}

void TProcedurePreviewForm::ButtonCancelClick()
{
    // The toolkit's own dialog, not the program's: an automation-mode hook must not answer it.
    const core::TModalResult answer = core::TMessageDialogHelper::ShowMessageDialog(
        core::TMessageDialogFunction(), QStringLiteral("Are you sure you want to abort current procedure?"),
        core::mtConfirmation, core::mbYesNo, core::mrNo, core::sfNone);
    // The run may have ended while the operator was asked.
    if (answer != core::mrYes || FProcedureEnded || FTestProcedure == nullptr)
        return;
    // Disabled at once, so the stop is requested only once and the deadline below is not pushed
    // back by another click.
    FButtonCancel->setEnabled(false);
    FLabelProgress->setVisible(false);
    FLabelStopping->setVisible(true);
    // This is only a request. The window stays in its stopping state until ProcedureEnded reports
    // that the run is really over.
    FTestProcedure->SetUserStop(true);
    // A fixed point on the clock rather than a single long timer: confirmed at 10000 ms, the
    // deadline is 35000 ms, and the notice comes with the first poll at or after it.
    FStopDeadlineMs = core::NowMs() + StopTimeoutMs;
    FStopTimer->start();
}

void TProcedurePreviewForm::StopTimerTimer()
{
    if (core::NowMs() < FStopDeadlineMs)
        return;
    // Changes the text only. The run is not ended and Close stays disabled; if the procedure still
    // ends later, ProcedureEnded replaces this notice with the final one.
    FLabelStopping->setText(PreviewStopTimeoutText);
    FStopTimer->stop();
}

void TProcedurePreviewForm::ProfilingTimerTimer()
{
    if (TCalProcedureProfiler* profiler = GetCalProcedureProfiler())
        FKVIconButtonProfiling->SetCaption(profiler->RunningTimeToString());
}

void TProcedurePreviewForm::KVIconButtonProfilingMouseEnter()
{
    // The summary is fetched each time the pointer enters, so the tool tip shows the figures of
    // that moment and does not change while it is open.
    FKVIconButtonProfiling->setToolTip(GetProfilingData());
}

void TProcedurePreviewForm::KVIconButtonProfilingClick()
{
    core::TMessageDialogHelper::ShowMessageDialog(core::TMessageDialogFunction(), GetProfilingData(),
                                                  core::mtInformation, core::TMsgDlgButtons{core::mbOK}, core::mrOk,
                                                  core::sfNone);
}

// ---------------------------------------------------------------------------------------------
// Group details

void TProcedurePreviewForm::GroupDetailsRequested(TGroupProgressFrame* AFrame)
{
    if (FDetailsForm != nullptr)
        return; // one details window at a time (it is modal)
    // The local pointer owns the window and FDetailsForm only observes it. The member is valid
    // during exec(), whose nested event loop lets RefreshDetails bring in new lines, and is
    // cleared before the owner destroys the window on return.
    auto form = std::make_unique<TProcedureDetailsForm>(this);
    FDetailsForm = form.get();
    // Must come before RefreshDetails, which compares the window's group and would otherwise leave
    // the lines unfilled when the window opens.
    form->SetTestGroup(AFrame->TestGroupType());
    RefreshDetails(AFrame->TestGroupType());
    form->exec();
    FDetailsForm = nullptr;
}

void TProcedurePreviewForm::SetGroupDetails(TTestGroupType AGroup, const QStringList& ALines)
{
    // Stored whether or not a details window is open, so one opened later starts with the latest
    // lines.
    FGroupDetails[AGroup] = ALines;
    RefreshDetails(AGroup);
}

void TProcedurePreviewForm::RefreshDetails(TTestGroupType AGroup)
{
    // Updates for other groups leave the open window alone; their lines wait in FGroupDetails.
    if (FDetailsForm != nullptr && FDetailsForm->TestGroup() == AGroup)
        FDetailsForm->SetLines(FGroupDetails[AGroup]);
}

} // namespace velmora::procedure
