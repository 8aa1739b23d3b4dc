// The progress window: rows, the once-a-second refresh, the updaters' questions, the result and
// the retry.
#include "firmware/ui/FirmwareUpgradingFormUnit.h"

#include "controls/properties/KVInputPropertyItems.h"
#include "controls/properties/KVPropertyGroup.h"
#include "core/MessageDialogUnit.h"
#include "core/i18n/GNUGetText.h"
#include "core/logs/MKDebugUnit.h"
#include "core/runtime/Exception.h"
#include "core/ui/ScaleUnit.h"
#include "devices/layer/KVDaqControllerUnit.h"
#include "devices/layer/KVDaqInterface.h"
#include "firmware/FirmwareUpgrade.h"

#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace velmora::firmware::ui {

namespace {

// Dynamic property on a row's progress bar holding its error state. It has three states: unset
// until SetRowError first runs, then false or true.
const char* const RowErrorProperty = "velmoraErrorState";
constexpr int FormClientWidth = 447;
constexpr int FormClientHeight = 200;
constexpr int HeaderPanelHeight = 36;
// Scaled in StartProgramming: a row panel lower than this shrinks the window to fit it, a higher
// one leaves the size alone and scrolls.
constexpr int ShrinkBelowHeight = 300;

// The dots are added after translation, so the catalogue key is the bare text, such as
// "Uploading".
QString Ellipsis(const char* AWord)
{
    return core::Translate(QString::fromLatin1(AWord)) + QStringLiteral("...");
}

} // namespace

// There is no default case, so a compiler with switch warnings can report a newly added result. A
// value outside the enumeration ends up as "furUnknown".
QString FirmwareUpgradeResultName(TFirmwareUpgradeResult AValue)
{
    switch (AValue) {
    case furUnknown: return QStringLiteral("furUnknown");
    case furRunning: return QStringLiteral("furRunning");
    case furSucceeded: return QStringLiteral("furSucceeded");
    case furFailed: return QStringLiteral("furFailed");
    }
    return QStringLiteral("furUnknown");
}

// Only builds the controls. The run starts with the first showEvent, so the engine must be set
// before the window is shown.
TFirmwareUpgradingForm::TFirmwareUpgradingForm(QWidget* AOwner) : QDialog(AOwner)
{
    setObjectName(QStringLiteral("FirmwareUpgradingForm"));
    setWindowTitle(core::Translate(QStringLiteral("Firmware upgrade")));
    // No border icons: the window cannot be closed from its title bar.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    QFont tahoma(QStringLiteral("Tahoma"));
    tahoma.setPointSize(8);
    setFont(tahoma);
    resize(FormClientWidth, FormClientHeight);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    FScrollBox1 = new controls::TKVScrollBox(this);
    FScrollBox1->setObjectName(QStringLiteral("ScrollBox1"));
    FScrollBox1->setFrameShape(QFrame::NoFrame);
    FScrollBox1->setStyleSheet(QStringLiteral("background: white;"));
    // Created without a parent; setWidget below hands it to the scroll box.
    FLayoutPanel = new controls::TKVLayoutPanel;
    FLayoutPanel->setObjectName(QStringLiteral("LayoutPanel"));
    FKVPropertyGroup1 = new controls::TKVPropertyGroup(FLayoutPanel);
    FKVPropertyGroup1->setObjectName(QStringLiteral("KVPropertyGroup1"));
    FKVPropertyGroup1->SetPositionIndex(0);
    FScrollBox1->setWidget(FLayoutPanel);
    // Stretch 1 gives the rows all spare height. The header panel is added after them with a fixed
    // height, so it sits at the bottom of the window.
    layout->addWidget(FScrollBox1, 1);

    FHeaderPanel = new QWidget(this);
    FHeaderPanel->setObjectName(QStringLiteral("HeaderPanel"));
    FHeaderPanel->setFixedHeight(HeaderPanelHeight);
    // Without this the child widget would not paint the white set in its palette below.
    FHeaderPanel->setAutoFillBackground(true);
    QPalette white = FHeaderPanel->palette();
    white.setColor(QPalette::Window, Qt::white);
    FHeaderPanel->setPalette(white);
    auto* header = new QHBoxLayout(FHeaderPanel);
    header->setContentsMargins(8, 4, 8, 4);
    FUpgradingStatusLabel = new QLabel(QStringLiteral("Please wait..."), FHeaderPanel);
    FUpgradingStatusLabel->setObjectName(QStringLiteral("UpgradingStatusLabel"));
    header->addWidget(FUpgradingStatusLabel, 1);
    FRetryButton = new QPushButton(core::Translate(QStringLiteral("Retry")), FHeaderPanel);
    FRetryButton->setObjectName(QStringLiteral("RetryButton"));
    // Buttons in a QDialog are auto-default unless told otherwise; with this off here and on
    // Close, Enter cannot start a retry or close the window by accident.
    FRetryButton->setAutoDefault(false);
    header->addWidget(FRetryButton);
    FCloseButton = new QPushButton(core::Translate(QStringLiteral("Close")), FHeaderPanel);
    FCloseButton->setObjectName(QStringLiteral("CloseButton"));
    FCloseButton->setAutoDefault(false);
    header->addWidget(FCloseButton);
    layout->addWidget(FHeaderPanel);

    connect(FRetryButton, &QPushButton::clicked, this, [this] { RetryButtonClick(); });
    // Closing gives Rejected even after a successful run, so the outcome has to be read from
    // FUpgradeResult, not from the dialog code.
    connect(FCloseButton, &QPushButton::clicked, this, [this] { done(QDialog::Rejected); });

    FRefreshTimer = new QTimer(this);
    FRefreshTimer->setObjectName(QStringLiteral("RefreshTimer"));
    FRefreshTimer->setInterval(1000);
    connect(FRefreshTimer, &QTimer::timeout, this, [this] { RefreshTimerTimer(); });
}

// Covers a window destroyed without passing through done(); after done() the call does nothing. If
// autodetection is still switched off, the engine is used here, so it must outlive the window.
TFirmwareUpgradingForm::~TFirmwareUpgradingForm()
{
    RestoreAutodetection();
}

void TFirmwareUpgradingForm::showEvent(QShowEvent* AEvent)
{
    QDialog::showEvent(AEvent);
    // A window can be shown more than once, for example hidden and shown again; only the first
    // show may start a run.
    if (FStarted)
        return;
    FStarted = true;
    StartProgramming(false);
}

// The Close button's enabled state doubles as the "may close" flag. RefreshTimerTimer sets it on
// each tick, and closeEvent, reject and done all depend on it.
bool TFirmwareUpgradingForm::FormCloseQuery() const
{
    return FCloseButton->isEnabled();
}

void TFirmwareUpgradingForm::closeEvent(QCloseEvent* AEvent)
{
    if (!FormCloseQuery()) {
        AEvent->ignore();
        return;
    }
    // The base handler calls reject() for a visible dialog, so this way out also reaches done()
    // and restores autodetection.
    QDialog::closeEvent(AEvent);
}

void TFirmwareUpgradingForm::reject()
{
    // Escape and the window manager's close come here: refused while a run goes on.
    if (FormCloseQuery())
        done(QDialog::Rejected);
}

// The common exit for the button, Escape, the window manager and the automatic close. During a run
// it returns without effect. Autodetection is restored before the base call, so it is back in its
// former state when the caller of a modal window goes on.
void TFirmwareUpgradingForm::done(int AResult)
{
    if (!FormCloseQuery())
        return;
    RestoreAutodetection();
    QDialog::done(AResult);
}

void TFirmwareUpgradingForm::SwitchAutodetectionOff()
{
    devices::TKVDaqController* controller = FFirmwareUpgrade != nullptr ? FFirmwareUpgrade->KVDaqController() : nullptr;
    if (controller == nullptr)
        return;
    // The earlier setting is saved only at the first question of the window. If it was false, the
    // first call saves false and sets true; saving again at a second question would store that
    // true, and the restore would leave autodetection off for good.
    if (!FAutodetectionSwitched) {
        FAutodetectionSwitched = true;
        FAutodetectionWasDisabled = controller->DaqInterfaces().DisableAutodetection();
    }
    controller->DaqInterfaces().SetDisableAutodetection(true);
}

void TFirmwareUpgradingForm::RestoreAutodetection()
{
    if (!FAutodetectionSwitched)
        return;
    // Cleared first, so the saved setting is written back at most once, whether done() or the
    // destructor gets here first.
    FAutodetectionSwitched = false;
    devices::TKVDaqController* controller = FFirmwareUpgrade != nullptr ? FFirmwareUpgrade->KVDaqController() : nullptr;
    if (controller != nullptr)
        controller->DaqInterfaces().SetDisableAutodetection(FAutodetectionWasDisabled);
}

// A bar whose property was never set yields an invalid variant, which reads as false: no error.
bool TFirmwareUpgradingForm::RowShowsError(const controls::TKVProgressBarPropertyItem& ARow)
{
    return ARow.ProgressBar()->property(RowErrorProperty).toBool();
}

void TFirmwareUpgradingForm::SetRowError(controls::TKVProgressBarPropertyItem& ARow, bool AError)
{
    QProgressBar* bar = ARow.ProgressBar();
    // The validity test matters for a new bar: its unset property reads as false, so
    // SetRowError(false) would otherwise return here and never apply the green. Later calls with
    // an unchanged state skip the palette work on each tick.
    if (bar->property(RowErrorProperty).toBool() == AError && bar->property(RowErrorProperty).isValid())
        return;
    bar->setProperty(RowErrorProperty, AError);
    QPalette palette = bar->palette();
    palette.setColor(QPalette::Highlight, AError ? QColor(0xD0, 0x30, 0x30) : QColor(0x3C, 0xA0, 0x3C));
    bar->setPalette(palette);
}

// Starts the engine and prepares one row per selected item. A first run creates the rows; a retry
// reuses them, pairing the k-th selected item with the k-th row. Tags are not rewritten on a
// retry, so the list and its selection must be the same as in the first run.
void TFirmwareUpgradingForm::StartProgramming(bool ARetry)
{
    VELMORA_ASSERT(FFirmwareUpgrade != nullptr);
    FUpgradeResult = furUnknown;
    // Cleared for each run; left set after a failure, it would make the end of a retry go
    // unnoticed.
    FRunOver = false;
    if (!ARetry)
        VELMORA_ASSERT(FRows.empty());
    FFirmwareUpgrade->StartUpgradeDevices();
    TFWUpgradeDeviceList& list = FFirmwareUpgrade->UpgradeList();
    std::size_t k = 0;
    for (int i = 0; i < list.Count(); ++i) {
        TFWUpgradeDevice* item = list.Items(i);
        if (!item->Selected())
            continue;
        core::EventLogDebug(core::eg_FWUPGRADE, QStringLiteral("TFirmwareUpgradingForm.StartProgramming"),
                            QStringLiteral("Device: ") + item->Name() + QStringLiteral(";Bus2:") +
                                (item->Bus2Upgrade() ? QStringLiteral("True") : QStringLiteral("False")));
        controls::TKVProgressBarPropertyItem* row = nullptr;
        if (!ARetry) {
            row = new controls::TKVProgressBarPropertyItem(FKVPropertyGroup1);
            row->setObjectName(QStringLiteral("ProgressRow%1").arg(FRows.size()));
            row->SetText(item->LongName());
            // The index in the whole upgrade list, not among the rows: with items 1 and 3
            // selected, rows 0 and 1 carry tags 1 and 3. RefreshTimerTimer finds the item through
            // it.
            row->setProperty("Tag", i);
            row->SetPositionIndex(static_cast<std::int32_t>(FRows.size()));
            FRows.push_back(row);
        } else if (k < FRows.size()) {
            row = FRows[k];
        }
        ++k;
        if (row == nullptr)
            continue;
        row->ProgressBar()->setRange(0, 100);
        row->SetRightTextMinWidth(30);
        row->SetDescription(Ellipsis("Uploading"));
    }
    if (!ARetry) {
        // Must come before the height is read, which otherwise would not yet include the new rows.
        // Unscaled, a panel 120 high with the header's 36 gives a window 156 high.
        FLayoutPanel->RealignKVLayout();
        const int panelHeight = FLayoutPanel->height();
        if (panelHeight < core::ScaleValue(ShrinkBelowHeight))
            resize(width(), panelHeight + FHeaderPanel->height());
    }
    FRetryButton->hide();
    // Started before the direct tick, because that tick stops the timer if the run is already
    // over. The direct tick also disables Close and fills the rows without a second's delay.
    FRefreshTimer->start();
    RefreshTimerTimer();
}

// Shows the message for the action the updater asks for, waits for the user, then hands the answer
// to the item. Plain instructions count as answered with true once the box closes, and so does an
// action with no case here.
void TFirmwareUpgradingForm::AnswerUpgradingAction(TFWUpgradeDevice& AItem, const QString& ARowCaption)
{
    bool answer = true;
    switch (AItem.UpgradingAction()) {
    case devices::ua_ReconnectManually:
        core::RoutedAppMessageBox(ARowCaption + QLatin1Char(' ') +
                                      core::Translate(QStringLiteral(
                                          "Please disconnect all cables from the device (USB, EtherCAT, Power, ...), wait for at "
                                          "least 5 second and reconnect them back.")),
                                  core::mbfOK, this);
        break;
    case devices::ua_ReconnectBeforeContinuing:
        core::RoutedAppMessageBox(ARowCaption + QLatin1Char(' ') +
                                      core::Translate(QStringLiteral("Power off device, wait at least 1 second, and turn it back on")),
                                  core::mbfOK, this);
        break;
    case devices::ua_FlashAllImage:
        // The one question that can be refused: anything but Yes gives false.
        answer = core::RoutedMessageBox(this,
                                        core::Translate(QStringLiteral("All data on the flash drive will be lost!")) +
                                            QStringLiteral("\r\n") +
                                            core::Translate(QStringLiteral("Are you sure you want to continue?")),
                                        QString(), core::mbfYesNo | core::mbfIconWarning) == core::idYes;
        break;
    case devices::ua_RemoveSDCardAndRestart:
        core::RoutedAppMessageBox(core::Translate(QStringLiteral("Please remove SD card, reboot and reconfigure the system.")),
                                  core::mbfOK, this);
        break;
    }
    AItem.AnswerUpgradingAction(answer);
}

// One tick: updates Close and the rows, puts pending questions to the user and, once the engine
// has stopped, settles the result. It runs from the timer and directly from StartProgramming.
void TFirmwareUpgradingForm::RefreshTimerTimer()
{
    if (FFirmwareUpgrade == nullptr)
        return;
    // Read once and used for the whole tick. If the run ends while a question is open, this tick
    // still reports it as running and the next one handles the end.
    const bool running = FFirmwareUpgrade->IsUpgrading();
    // Has to precede the automatic close at the end of the tick, since done() refuses while this
    // button is disabled.
    FCloseButton->setEnabled(!running);
    if (!running)
        FRefreshTimer->stop();
    TFWUpgradeDeviceList& list = FFirmwareUpgrade->UpgradeList();
    for (controls::TKVProgressBarPropertyItem* row : FRows) {
        const int index = row->property("Tag").toInt();
        // Skips a row whose item is no longer in the list.
        if (index < 0 || index >= list.Count())
            continue;
        TFWUpgradeDevice& item = *list.Items(index);
        if (item.IsUpgrading()) {
            SetRowError(*row, false);
            row->SetDescription(devices::TKVDaqFWUpdater::ProgrammingStatusText(item.UpgradingStatus()) + QStringLiteral("..."));
            if (item.DoUpgradingAction()) {
                item.SetUpgradingActionResult(true);
                // The message box runs its own event loop; a live timer would re-enter this method
                // there while the question is still open.
                FRefreshTimer->stop();
                // Off before the user is told to unplug or restart anything, and kept off until
                // the window closes, not just until the answer.
                SwitchAutodetectionOff();
                AnswerUpgradingAction(item, row->Text());
                FRefreshTimer->start();
            }
        } else if (item.UpgradingResult() != 0) {
            SetRowError(*row, true);
            QString text = core::Translate(QStringLiteral("Upgrade failed with error code:")) + QLatin1Char(' ') +
                           QString::number(item.UpgradingResult());
            const QString description = item.UpgradingResultDescription();
            if (!description.isEmpty())
                text += QStringLiteral(" [") + description + QLatin1Char(']');
            row->SetDescription(text);
        } else {
            SetRowError(*row, false);
            row->SetDescription(core::Translate(QStringLiteral("Upgrade succeeded")));
        }
        row->ProgressBar()->setValue(item.UpgradingPercent());
        row->SetRightText(QString::number(item.UpgradingPercent()) + QLatin1Char('%'));
    }
    if (running) {
        // Removes the red left by a failed run when a retry is under way.
        FUpgradingStatusLabel->setStyleSheet(QString());
        FUpgradingStatusLabel->setText(Ellipsis("Please wait"));
        FUpgradeResult = furRunning;
        return;
    }
    // The tick that finds the run over; later ticks change nothing.
    if (FRunOver)
        return;
    // Set before the message box below, so a tick arriving in the box's event loop cannot handle
    // the end a second time.
    FRunOver = true;
    if (!FCloseAfterUpdate) {
        bool powerCycle = false;
        // Goes through the whole list, yet the user gets a single message however many items need
        // the power cycle.
        for (int i = 0; i < list.Count(); ++i)
            powerCycle = powerCycle || list.Items(i)->NeedsPowerCycle();
        if (powerCycle && !FRows.empty())
            core::RoutedAppMessageBox(FRows.back()->Text() + QLatin1Char(' ') +
                                          core::Translate(QStringLiteral("Power cycle upgraded devices")),
                                      core::mbfOK, this);
    }
    // Ends the run and gives its overall verdict, which alone decides between success and Retry.
    // FRunOver limits it to one call per run.
    const bool ok = FFirmwareUpgrade->StopUpgradeDevices();
    core::EventLogDebug(core::eg_FWUPGRADE, QStringLiteral("TFirmwareUpgradingForm.RefreshTimerTimer"),
                        QStringLiteral("UpgradeResult:") + (ok ? QStringLiteral("True") : QStringLiteral("False")));
    FRetryButton->setVisible(!ok);
    if (ok) {
        // The loop above showed the last percentage each item reported; after overall success
        // every row is set to full.
        for (controls::TKVProgressBarPropertyItem* row : FRows) {
            row->SetRightText(QStringLiteral("100%"));
            row->ProgressBar()->setValue(100);
        }
        FUpgradingStatusLabel->setStyleSheet(QStringLiteral("color: green;"));
        FUpgradingStatusLabel->setText(core::Translate(QStringLiteral("Upgrade succeeded.")));
        FUpgradeResult = furSucceeded;
    } else {
        FUpgradingStatusLabel->setStyleSheet(QStringLiteral("color: red;"));
        FUpgradingStatusLabel->setText(core::Translate(QStringLiteral("Upgrade failed")));
        FUpgradeResult = furFailed;
    }
    // Closes after a failure too, so Retry is not offered in this mode and the caller has to check
    // FUpgradeResult.
    if (FCloseAfterUpdate)
        done(QDialog::Rejected);
}

void TFirmwareUpgradingForm::RetryButtonClick()
{
    // Restarts the engine with the existing rows; the window keeps its size.
    StartProgramming(true);
}

} // namespace velmora::firmware::ui
