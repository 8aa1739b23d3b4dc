/*
 * Builds the program's main window and owns its long-lived services, from the logs, the options
 * and the instrument sets to the remote server, the device controller and the ERP client. The
 * constructor creates them and installs most of them as the program's shared instances; FormCreate
 * then reads the settings, adds the device frame and applies the options, and the destructor takes
 * it all down in a fixed order. ApplyOptions carries changed options to the menus, logs,
 * instruments and remote server. The error label is shared state: several steps append to it, and
 * the status given to the remote server is computed from its text. Slow start-up work runs in the
 * background and comes back through the main-thread dispatcher or timers, so flags tell which part
 * is still open.
 */
#include "app/main/MainFormUnit.h"

#include "app/devicelist/MKUSBDeviceFrameUnit.h"
#include "app/services/RemoteServerUnit.h"
#include "app/services/SettingsFileUpdate.h"
#include "app/ui/LogInspectorFormUnit.h"
#include "app/services/DeploymentFileUnit.h"
#include "core/VelmoraUtils.h"
#include "core/logs/LogUtilsUnit.h"
#include "core/logs/LoggingUnit.h"
#include "core/options/CalOptionsUnit.h"
#include "core/options/VersionUnit.h"
#include "core/threads/MainThreadDispatcher.h"
#include "core/threads/NotificationWindowUnit.h"
#include "core/ui/WheelGuard.h"
#include "core/ui/ScaleUnit.h"
#include "devices/layer/KVDaqControllerUnit.h"
#include "devices/uut/UnitUnderTestControllerUnit.h"
#include "erp/ERPAuthentication.h"
#include "erp/MarokinERP.h"
#include "instruments/sets/ExternalDevicesUnit.h"
#include "procedure/AutomatedTestProcedureUnit.h"
#include "procedure/CalProcedureProfilerUnit.h"
#include "procedure/CalProcedureUnit.h"
#include "procedure/CommonTestDeviceUnit.h"
#include "procedure/MarokinTestDeviceUnit.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QFileInfo>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <atomic>
#include <utility>
#include <exception>
#include <thread>

namespace velmora::app {

namespace {

// The start's restoring of an earlier ERP log-in waits for the window's first paint, at most this
// long.
constexpr int LogInRestoreLatestMs = 1000;

// Origin of a log record. LogAutomationMessage passes the name of MessageDialogFunction as well,
// so a message carries the same origin whether it was shown, logged at once or replayed from the
// queue.
core::TExtendedLogData MainFormLogData(const char* AMethod)
{
    return core::TExtendedLogData::Create(QStringLiteral("MainFormUnit"), QStringLiteral("TMainForm"),
                                          QString::fromLatin1(AMethod));
}

// The error label: red, centred, its text cut with an ellipsis at the end when it is too long.
class TMainFormErrorLabel : public QLabel {
public:
    explicit TMainFormErrorLabel(QWidget* AParent) : QLabel(AParent) {}

protected:
    // The cut is made while painting, so text() keeps the full string. AddErrorText appends to
    // that string, UpdateErrorHint turns it into the tooltip and UpdateRemoteStatus tests whether
    // it is empty; a label storing the shortened text would lose errors.
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setPen(QColor(Qt::red));
        const QString shown = fontMetrics().elidedText(text(), Qt::ElideRight, contentsRect().width());
        painter.drawText(contentsRect(), Qt::AlignCenter, shown);
    }
};

// The pages the browser shows after a log-in.
QString MainFormLogInPage(const QString& ATitle, int AMark, const QString& ALine)
{
    // The title fills both places marked %1, the tab title and the heading. AMark is the decimal
    // code of a character: 10003 gives "&#10003;", a check mark. The arguments are put in one
    // after the other, so a title holding "%2" or "%3" would be filled by the later ones.
    return QStringLiteral(
               "<!DOCTYPE html><html lang=\"en\"><head><meta charset=\"UTF-8\">"
               "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\"><title>%1</title>"
               "<style>body{margin:0;min-height:100vh;display:flex;align-items:center;justify-content:center;"
               "background:#f2f3f5;font-family:system-ui,-apple-system,'Segoe UI',Roboto,sans-serif;}"
               ".card{background:#fff;border-radius:12px;padding:40px 48px;text-align:center;"
               "box-shadow:0 2px 12px rgba(0,0,0,.08);}.mark{font-size:64px;line-height:1;}"
               "h1{font-size:22px;margin:16px 0 8px;}p{color:#555;margin:0;}</style></head>"
               "<body><div class=\"card\"><div class=\"mark\">&#%2;</div><h1>%1</h1><p>%3</p></div></body></html>")
        .arg(ATitle)
        .arg(AMark)
        .arg(ALine);
}

} // namespace

// Ctrl+L anywhere in the application: the log inspector.
class TMainForm::TKeyFilter : public QObject {
public:
    // Keeps a reference, so the form has to outlive the filter; the destructor of the form removes
    // and frees the filter while the form's members still exist.
    explicit TKeyFilter(TMainForm& AForm) : FForm(AForm) {}

protected:
    // Installed on the application object, it sees the events of all objects living in the main
    // thread. Returning true ends the key press here, so the focused control does not get it as
    // well; other events take the normal path.
    bool eventFilter(QObject* AWatched, QEvent* AEvent) override
    {
        if (AEvent->type() == QEvent::KeyPress) {
            const auto* key = static_cast<QKeyEvent*>(AEvent);
            if (FForm.ApplicationOnMessage(key->key(), key->modifiers()))
                return true;
        }
        return QObject::eventFilter(AWatched, AEvent);
    }

private:
    TMainForm& FForm;
};

// First half of the start: creates the services and lends their raw pointers to the rest of the
// program, while the window keeps ownership. Nothing is read from the settings file here;
// FormCreate does that and has to run afterwards.
TMainForm::TMainForm(const QStringList& AArguments, const QString& ARemoteServerBindAddress)
{
    CreateControls();
    // In every window of the program: a wheel notch over a list or a number box changes nothing
    // unless the operator is in that box.
    core::GuardWheelOfInputs(this);
    // Installed before the options and the log exist and removed as the destructor's last step, so
    // MessageDialogFunction tests those members for null before it uses them.
    core::SetMessageDialogHook([this](const QString& AMessage, core::TMsgDlgType ADialogType,
                                      const core::TMsgDlgButtons& AButtons, core::TModalResult ADefaultResponse,
                                      core::TSoundFile ASoundFile) {
        return MessageDialogFunction(AMessage, ADialogType, AButtons, ADefaultResponse, ASoundFile);
    });

    // Created before the remote server and the device frame, which borrow its pointer, and freed
    // after both.
    FNotificationWindow = core::TThreadEx::Create<core::TNotificationWindowThread>();

    FCalProcedureProfiler = std::make_unique<procedure::TCalProcedureProfiler>();
    procedure::SetCalProcedureProfiler(FCalProcedureProfiler.get());

    FLogging = std::make_unique<core::TVelmoraLogging>();
    core::SetLogging(FLogging.get());

    FCalOptions = std::make_unique<core::TCalOptions>();
    core::SetCalOptions(FCalOptions.get());

    FStandardExternalDevices = std::make_unique<instruments::TStandardExternalDevices>();
    instruments::SetStandardExternalDevices(FStandardExternalDevices.get());
    FHighCurrentExternalDevices = std::make_unique<instruments::THighCurrentExternalDevices>();
    instruments::SetHighCurrentExternalDevices(FHighCurrentExternalDevices.get());

    FRemoteServer = std::make_unique<TRemoteServer>(ARemoteServerBindAddress);
    FRemoteServer->SetOnGetVersionsInfo(
        [](core::TXMLSetup& AXML) { core::TVersionInformation::GetRemoteServerVersionInformation(AXML); });
    ConnectRemoteServerCallbacks();
    FRemoteServer->SetNotificationWindow(FNotificationWindow.get());
    SetRemoteServer(FRemoteServer.get());

    FUUTController = std::make_unique<devices::TUnitUnderTestController>();
    // The test devices find their channels after those of the devices listed before theirs.
    procedure::SetMarokinUUTController(FUUTController.get());

    // Lets FormActivate do its work on the first activation of the window and skip it on later
    // ones.
    FFormActivateNeverCalled = true;

    // Looks at the first argument, so the list has to come without the program's own name. Case
    // does not matter: "--Mode=Automation" is lowered before it is compared. The empty test comes
    // first because constFirst needs at least one entry.
    FCalOptions->SetRunInAutomationMode(!AArguments.isEmpty() &&
                                        AArguments.constFirst().toLower() == QLatin1String("--mode=automation"));
    // A damaged "Deployment.xml" read before this window existed (in automation mode, where its
    // warning waits for the window's log).
    const QString deploymentWarning = TakeDeferredDeploymentWarning();
    // Comes after the mode has been set: the dialog function asks the options whether to show a
    // message or to queue it for the automation log.
    if (!deploymentWarning.isEmpty())
        core::ShowMessageDialog(deploymentWarning, core::mtWarning, {core::mbOK}, core::mrOk, core::sfNone);

    // Installed once logging exists, since Ctrl+L reads the file names of the logs.
    FKeyFilter = std::make_unique<TKeyFilter>(*this);
    qApp->installEventFilter(FKeyFilter.get());

    FMarokinERP = std::make_unique<erp::TMarokinERP>();
    FMarokinERP->Authentication()
        .WithClerkConfig(DeploymentValue(QString::fromLatin1(DeploymentIdentityServiceKey)),
                         DeploymentValue(QString::fromLatin1(DeploymentIdentityServiceClient)))
        .WithCredentialConfig(QStringLiteral("velmora"), QStringLiteral("session"))
        .WithRedirectPort(9876)
        .WithRedirectTimeout(120)
        .WithSuccessHtml(MainFormLogInPage(QStringLiteral("Sign-in successful"), 10003,
                                           QStringLiteral("You can close this window and return to the application.")))
        .WithErrorHtml(MainFormLogInPage(QStringLiteral("Sign-in failed"), 10007,
                                         QStringLiteral("Something went wrong. Please close this window and try again.")));
    erp::SetMarokinERP(FMarokinERP.get());
    // Said once the window has started its scan, so that the devices are found while it stands.
    FAuthenticationUnavailable = !FMarokinERP->Initialize();
}

// Background work is ended first, then the borrowers go before what they borrow. An installed
// pointer is set to null before its object is freed, so that other code finds null and not a
// dangling pointer. Keep that order when a service is added.
TMainForm::~TMainForm()
{
    // A background scan's completion calls into the window, its frame and the controller: it
    // ends while all of them are still there.
    if (devices::TKVDaqController* daqController = devices::KVDaqControllerOrNull())
        daqController->WaitForRescan();
    // After this no worker thread is inside the instrument sets, which are freed further down.
    WaitForExternalDevices();
    // FormDestroy may have been called already; the flag it sets keeps it from running twice.
    if (!FFormDestroyed)
        FormDestroy();
    qApp->removeEventFilter(FKeyFilter.get());
    FKeyFilter.reset();
    // The frame borrows the controller, the overlay and the ERP client: it goes before them.
    delete FMKUSBDeviceFrame;
    // Deleting the frame has taken it out of its parent's list of children, so Qt does not delete
    // it again together with the panel. Left to Qt, it would go only after the services it
    // borrows.
    FMKUSBDeviceFrame = nullptr;
    FLogInspectorForm.reset();
    procedure::SetMarokinUUTController(nullptr);
    FUUTController.reset();
    erp::SetMarokinERP(nullptr);
    FMarokinERP.reset();
    SetRemoteServer(nullptr);
    FRemoteServer.reset();
    instruments::SetHighCurrentExternalDevices(nullptr);
    FHighCurrentExternalDevices.reset();
    instruments::SetStandardExternalDevices(nullptr);
    FStandardExternalDevices.reset();
    core::SetCalOptions(nullptr);
    FCalOptions.reset();
    core::SetLogging(nullptr);
    FLogging.reset();
    procedure::SetCalProcedureProfiler(nullptr);
    FCalProcedureProfiler.reset();
    // The overlay window goes after the remote server and the device frame, both of which were
    // given its raw pointer.
    FNotificationWindow.reset();
    // Removed last, so a message raised during the teardown still finds its handler, which copes
    // with options, logs and profiler already gone.
    core::SetMessageDialogHook({});
}

// Builds the widgets without reading any option, since the settings are not loaded yet. What
// depends on options, such as visible menus or the menu of the check button, is set later by
// ApplyOptions.
void TMainForm::CreateControls()
{
    // Designed for 96 dpi; a screen of more pixels per inch gets every size in proportion.
    const auto scaled = [](int AValue) { return core::ScaleValue(AValue); };
    setMinimumSize(scaled(750), scaled(640));
    // The minimum size wins where it is larger: at 96 dpi the width of 734 becomes 750.
    resize(scaled(734), scaled(581) + menuBar()->sizeHint().height());
    QFont tahoma(QStringLiteral("Tahoma"));
    setFont(tahoma);

    auto* central = new QWidget(this);
    auto* layout = new QVBoxLayout(central);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    FTestDevicePanel = new QWidget(central);
    FTestDevicePanel->setObjectName(QStringLiteral("TestDevicePanel"));
    auto* panelLayout = new QVBoxLayout(FTestDevicePanel);
    panelLayout->setContentsMargins(0, 0, 0, 0);
    // The stretch of 1 gives all spare height to the device panel; the bottom panel keeps its
    // fixed height.
    layout->addWidget(FTestDevicePanel, 1);

    FBottomPanel = new QWidget(central);
    FBottomPanel->setObjectName(QStringLiteral("BottomPanel"));
    FBottomPanel->setFixedHeight(scaled(50));
    layout->addWidget(FBottomPanel);
    FLabelErr = new TMainFormErrorLabel(FBottomPanel);
    FLabelErr->setObjectName(QStringLiteral("LabelErr"));
    FLabelErr->setText(QStringLiteral("ErrLabel"));
    // At least as high as the font needs, so that large system fonts are not cut off. The width is
    // provisional: FormResize sets it from the window's width and keeps the top and the height
    // chosen here.
    FLabelErr->setGeometry(scaled(15), scaled(2), scaled(100), std::max(scaled(16), FLabelErr->fontMetrics().height()));

    // The label lies over the top of the panel (placed by FormResize); the buttons are centred
    // below it.
    auto* bottomLayout = new QHBoxLayout(FBottomPanel);
    // The label is not part of this layout, so the top margin keeps its place free. At 96 dpi, 50
    // - 20 - 4 leaves 26 pixels for buttons 25 high.
    bottomLayout->setContentsMargins(0, scaled(20), 0, scaled(4));
    FButtonHolder = new QWidget(FBottomPanel);
    bottomLayout->addStretch(1);
    bottomLayout->addWidget(FButtonHolder);
    bottomLayout->addStretch(1);
    auto* buttons = new QHBoxLayout(FButtonHolder);
    buttons->setContentsMargins(0, 0, 0, 0);
    FButtonAdjust = new QPushButton(QStringLiteral("Adjustment"), FButtonHolder);
    FButtonCheck = new QToolButton(FButtonHolder);
    FButtonCheck->setText(QStringLiteral("Calibration check"));
    FButtonAdjustAndCheck = new QPushButton(QStringLiteral("Adjust and Check"), FButtonHolder);
    // The click handlers below pass the same numbers as literals and do not read this property, so
    // a changed tag has to be changed in both places.
    FButtonAdjust->setProperty("Tag", 0);
    FButtonCheck->setProperty("Tag", 1);
    FButtonAdjustAndCheck->setProperty("Tag", 2);
    for (QWidget* button : {static_cast<QWidget*>(FButtonAdjust), static_cast<QWidget*>(FButtonCheck),
                            static_cast<QWidget*>(FButtonAdjustAndCheck)}) {
        button->setFixedSize(scaled(137), scaled(25));
        buttons->addWidget(button);
    }
    // Each button starts the procedure of its tag; the check button's menu picks the kind of check.
    connect(FButtonAdjust, &QPushButton::clicked, this, [this]() { ButtonStartProcedureClick(0); });
    connect(FButtonCheck, &QToolButton::clicked, this, [this]() { ButtonStartProcedureClick(1); });
    connect(FButtonAdjustAndCheck, &QPushButton::clicked, this, [this]() { ButtonStartProcedureClick(2); });
    // Owned by the window and not by the button: setMenu takes no ownership, so
    // UpdateButtonCheckStyle can detach the menu and attach it again whenever the options change.
    FPopupMenuCalibrationMode = new QMenu(this);
    connect(FPopupMenuCalibrationMode->addAction(QStringLiteral("Factory calibration")), &QAction::triggered, this,
            [this]() { MenuItemFactoryCalibrationClick(); });
    connect(FPopupMenuCalibrationMode->addAction(QStringLiteral("ISO17025 calibration")), &QAction::triggered, this,
            [this]() { MenuItemISO17025CalibrationClick(); });
    setCentralWidget(central);
    CreateMenus();
}

// Most entries get just their text here and only Exit is connected on the spot;
// ConnectMenuCommands is called at the end, when the actions exist. The test form entry and the
// Database, Advanced and Experimental menus are kept in fields because the options later hide or
// disable them.
void TMainForm::CreateMenus()
{
    QMenuBar* bar = menuBar();
    FMenuFile = bar->addMenu(QStringLiteral("File"));
    FMenuFile->addAction(QStringLiteral("Settings..."));
    FMenuFile->addAction(QStringLiteral("Uncertainties..."));
    FMenuFile->addAction(QStringLiteral("Charge adapter editor..."));
    FMenuFile->addAction(QStringLiteral("Custom serial numbers editor..."));
    FMenuItemTestForm = FMenuFile->addAction(QStringLiteral("Test form..."));
    FMenuFile->addSeparator();
    QAction* exitItem = FMenuFile->addAction(QStringLiteral("Exit"));
    // Goes through close() and so through closeEvent: leaving by the menu makes the same log-in
    // check and saves the settings just as the window's close button does.
    connect(exitItem, &QAction::triggered, this, [this]() { close(); });

    FMenuDatabase = bar->addMenu(QStringLiteral("Database"));
    FMenuDatabase->addAction(QStringLiteral("Open database folder in explorer..."));
    FMenuDatabase->addSeparator();
    FMenuDatabase->addAction(QStringLiteral("Create PDF report from XML..."));
    FMenuDatabase->addAction(QStringLiteral("Create Excel report from XML..."));
    FMenuDatabase->addAction(QStringLiteral("Batch report generator..."));
    FMenuDatabase->addAction(QStringLiteral("Create overview report..."));

    FMenuAdvanced = bar->addMenu(QStringLiteral("Advanced"));
    FMenuAdvanced->addAction(QStringLiteral("Set fan speed..."));
    FMenuAdvanced->addAction(QStringLiteral("Report generator v2"));
    QMenu* specs = FMenuAdvanced->addMenu(QStringLiteral("Generate all devices XML specifications..."));
    specs->addAction(QStringLiteral("Adjustment"));
    specs->addAction(QStringLiteral("Check"));
    specs->addAction(QStringLiteral("ISO 17025 check"));
    FMenuAdvanced->addAction(QStringLiteral("Generate ISO 17025 PDF from XML..."));
    FMenuAdvanced->addAction(QStringLiteral("Firmware upgrade..."));
    FMenuAdvanced->addAction(QStringLiteral("Thermocouple calculator..."));

    FMenuExperimental = bar->addMenu(QStringLiteral("Experimental"));
    FMenuExperimental->addAction(QStringLiteral("ISO17025 multimeter test"));

    FMenuAbout = bar->addMenu(QStringLiteral("About"));
    FMenuAbout->addAction(QStringLiteral("Version information..."));
    ConnectMenuCommands();
}

// ---- life cycle -------------------------------------------------------------------------------

void TMainForm::FormCreate()
{
    // Second half of the start. The id names this one message of the overlay and is needed to hide
    // it again, on the error path too, or "Loading..." would stay on the screen.
    const std::int32_t loading = FNotificationWindow->Show(QStringLiteral("Loading..."));
    try {
        // Comes before everything else here: the window title, automation mode, online mode and
        // the options applied below depend on what is read.
        ReadSettings();
        core::SetSoundFolder(core::IncludeTrailingPathDelimiter(core::GetTemplatesFolder()) + QStringLiteral("Sounds"));
        setWindowTitle(FCalOptions->GetProgramTitle(true));
        // The panel becomes the parent of the frame, while the controller, the overlay and the ERP
        // client are lent to it. Until this line the field is null, which is why FormShow,
        // FormActivate and ApplyOptions test it.
        FMKUSBDeviceFrame = new TMKUSBDeviceFrame(FTestDevicePanel);
        FMKUSBDeviceFrame->SetUUTController(FUUTController.get());
        FTestDevicePanel->layout()->addWidget(FMKUSBDeviceFrame);
        FMKUSBDeviceFrame->SetNotificationWindow(FNotificationWindow.get());
        FMKUSBDeviceFrame->SetMarokinERP(FMarokinERP.get());
        if (!FCalOptions->AutomationModeEnabled()) {
            // At the program's start in the background: the window paints and serves while the
            // devices are found, and the list fills when they are known.
            if (FStartInBackground && devices::KVDaqController().ScanInBackground()) {
                // A robot that asks meanwhile hears "Rescanning of devices in progress".
                FStartScanRunning = true;
                // The flag is set before the call, so the completion cannot clear it too early.
                // While it is set, UpdateRemoteStatus reports 302; the completion clears it first
                // and then computes the status anew.
                FMKUSBDeviceFrame->RescanDevices([this]() {
                    FStartScanRunning = false;
                    UpdateRemoteStatus();
                });
            } else
                FUUTController->Rescan();
        }
        // Tells ApplyOptions to connect the instruments on a worker thread. It is cleared on both
        // ways out, so that later calls from a change of options apply the instrument settings
        // before they return.
        FApplyingOptionsAtStart = FStartInBackground;
        try {
            ApplyOptions();
        } catch (...) {
            FApplyingOptionsAtStart = false;
            throw;
        }
        FApplyingOptionsAtStart = false;
        // Follows ApplyOptions, so the frame is initialised with the options already in force.
        FMKUSBDeviceFrame->InitFrame();
        if (FCalOptions->OnlineMode()) {
            if (FStartInBackground) {
                // Three triggers may take up this request: the first paint, the timer below and
                // the first activation. Whichever comes first clears the flag in
                // RestorePendingLogIn, and the others then do nothing.
                FLogInRestorePending = true;
                // Also when the window is not painted soon (hidden, or no screen to paint on).
                QTimer::singleShot(LogInRestoreLatestMs, this, [this]() { RestorePendingLogIn(); });
            } else
                FMarokinERP->RestoreLogin();
        }
    } catch (...) {
        FNotificationWindow->Hide(loading);
        throw;
    }
    FNotificationWindow->Hide(loading);
    // The status as known now. If the instruments are still connecting in the background,
    // FinishApplyExternalDevicesSettings computes it again when their errors are on the label.
    UpdateRemoteStatus();
    if (FAuthenticationUnavailable) {
        FAuthenticationUnavailable = false;
        core::ShowMessageDialog(
            QStringLiteral("Authentication library is not available. Remote operations will not be available."),
            core::mtWarning, {core::mbOK}, core::mrOk, core::sfNone);
    }
}

void TMainForm::FormShow()
{
    if (FMKUSBDeviceFrame)
        FMKUSBDeviceFrame->RefreshUser();
    UpdateButtonCheckStyle();
}

// Called whenever the window becomes active, but acts until it has once run to its end. It opens
// the browser log-in only in online mode, outside automation mode, with the ERP library available
// and no user logged in.
void TMainForm::FormActivate()
{
    if (!FFormActivateNeverCalled)
        return;
    // The browser log-in below is for a user whose earlier log-in cannot be restored.
    RestorePendingLogIn();
    if (FCalOptions->OnlineMode() && !FCalOptions->AutomationModeEnabled() && FMarokinERP->IsAvailable() &&
        !FMarokinERP->IsUserAuthenticated()) {
        FMarokinERP->LogInAsync();
        if (FMKUSBDeviceFrame)
            FMKUSBDeviceFrame->RefreshUser();
    }
    // Cleared last: if the log-in above throws, the next activation tries again.
    FFormActivateNeverCalled = false;
}

// Places the label by the window's width: at 96 dpi and 750 pixels it starts at 15, is 705 wide
// and leaves 30 free on the right.
void TMainForm::FormResize()
{
    FLabelErr->setGeometry(core::ScaleValue(15), FLabelErr->y(), width() - core::ScaleValue(45), FLabelErr->height());
}

// Only a log-in in progress keeps the window open. A running procedure does not: FormClose stops
// it and waits for it.
bool TMainForm::FormCloseQuery()
{
    if (FMarokinERP->IsAuthenticationActive()) {
        core::ShowMessageDialog(QStringLiteral("Active log-in is in progress. Wait for it to finish and try again."),
                                core::mtInformation, {core::mbOK}, core::mrOk, core::sfNone);
        return false;
    }
    return true;
}

// Stops the operator's run and then the one started through the remote server. The stop is
// requested before the wait, which would otherwise last until the procedure reached its own end.
// The remote run is left alone unless it has started and not yet finished.
void TMainForm::StopRunningProcedures()
{
    if (FLocalRun != nullptr) {
        FLocalRun->SetUserStop(true);
        FLocalRun->WaitFor();
    }
    procedure::TAutomatedTestProcedure* run = FRemoteServer ? FRemoteServer->CalibrationTestProcedure() : nullptr;
    if (run != nullptr && run->Started() && !run->Finished()) {
        run->SetUserStop(true);
        run->WaitFor();
    }
}

void TMainForm::FormClose()
{
    // Also waits for instrument settings still being applied, so that worker has ended before the
    // procedures are stopped.
    WriteSettings();
    StopRunningProcedures();
    // The operator's start still on the stack holds its run and test device until it returns;
    // the window frees the device then.
    if (!FLocalProcedureRunning)
        FTestDevice.reset();
}

// Detaches the ERP client, which lives on until the destructor, from the window: its handlers are
// emptied, and the flag makes a log-in restore whose timer fires late do nothing.
void TMainForm::FormDestroy()
{
    FFormDestroyed = true;
    FMarokinERP->SetOnLogInUpdate({});
    FMarokinERP->SetOnLogInOpenAuthorizeLink({});
    FMarokinERP->SetOnRequestError({});
}

void TMainForm::showEvent(QShowEvent* AEvent)
{
    QMainWindow::showEvent(AEvent);
    // A spontaneous show event comes from the window system, for instance when a minimised window
    // is restored; only a show made by the program itself counts as FormShow.
    if (!AEvent->spontaneous())
        FormShow();
}

void TMainForm::changeEvent(QEvent* AEvent)
{
    QMainWindow::changeEvent(AEvent);
    // Qt sends this event on losing activation as well as on gaining it, hence the second test.
    if (AEvent->type() == QEvent::ActivationChange && isActiveWindow())
        FormActivate();
}

// Qt holds back the resize events of a hidden window until it is shown, so the resize in
// CreateControls does not get here before the label exists.
void TMainForm::resizeEvent(QResizeEvent* AEvent)
{
    QMainWindow::resizeEvent(AEvent);
    FormResize();
}

void TMainForm::paintEvent(QPaintEvent* AEvent)
{
    QMainWindow::paintEvent(AEvent);
    // Further paints may come before the zero timer fires; the second flag keeps them from
    // queueing the restore again.
    if (FLogInRestorePending && !FLogInRestoreQueued) {
        FLogInRestoreQueued = true;
        // After this paint has reached the screen.
        QTimer::singleShot(0, this, [this]() { RestorePendingLogIn(); });
    }
}

void TMainForm::RestorePendingLogIn()
{
    if (!FLogInRestorePending || FFormDestroyed)
        return;
    // Cleared before the call, so that a trigger arriving while the log-in is being restored does
    // not start it a second time.
    FLogInRestorePending = false;
    FMarokinERP->RestoreLogin();
}

void TMainForm::closeEvent(QCloseEvent* AEvent)
{
    // A refused close leaves everything as it was: the settings are not written and no procedure
    // is stopped.
    if (!FormCloseQuery()) {
        AEvent->ignore();
        return;
    }
    FormClose();
    AEvent->accept();
    // The main window ends the program.
    QCoreApplication::quit();
}

// ---- settings, options and status -------------------------------------------------------------

void TMainForm::ReadSettings()
{
    // Tested before UpdateSettingsFile is called, so it tells whether the file was there when the
    // program came to read it. The answer is handed to OnSettingsRead.
    const bool firstStart = !QFileInfo::exists(GetSettingsFileName());
    // Remembered beyond this method: in automation mode UpdateRemoteServer starts the server even
    // without the option when the settings could not be loaded.
    FSettingsLoadFailed = false;
    UpdateSettingsFile(false, &FSettingsLoadFailed);
    if (OnSettingsRead)
        OnSettingsRead(*this, firstStart);
}

void TMainForm::WriteSettings()
{
    // The worker may still be applying settings to the instrument sets; it has to end before the
    // file is written.
    WaitForExternalDevices();
    UpdateSettingsFile(true);
}

// With ISO17025 calibration enabled the button gets an arrow of its own that opens the menu, while
// a click on its main part still starts procedure 1. Without it the menu is detached and the
// button is a plain one.
void TMainForm::UpdateButtonCheckStyle()
{
    if (FCalOptions->ISO17025CalibrationEnabled()) {
        FButtonCheck->setMenu(FPopupMenuCalibrationMode);
        FButtonCheck->setPopupMode(QToolButton::MenuButtonPopup);
    } else {
        FButtonCheck->setMenu(nullptr);
        FButtonCheck->setPopupMode(QToolButton::DelayedPopup);
    }
}

// Brings the window and its services into line with the current options. It runs at the start and
// may be repeated, so each step sets its state outright and the error label is rebuilt from empty.
void TMainForm::ApplyOptions()
{
    core::TCalOptions& options = *FCalOptions;
    FMenuItemTestForm->setVisible(options.AdvancedModeEnabled());
    FMenuAdvanced->menuAction()->setVisible(options.AdvancedModeEnabled());
    FMenuExperimental->menuAction()->setVisible(options.ISO17025MultimeterTestEnabled());
    UpdateButtonCheckStyle();

    // Qt stacks override cursors, so this one needs exactly one restore on each way out, the
    // exception path included.
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    try {
        const bool automation = options.AutomationModeEnabled();
        // The logs are switched on or off here, before StartLog is called for two of them further
        // down.
        FLogging->Log().SetEnabled(options.LoggingEnabled());
        FLogging->ProcedureLog().SetEnabled(options.LoggingEnabled());
        FLogging->UncertaintyLog().SetEnabled(options.UncertaintyCalculationLoggingEnabled());
        FLogging->AutomationModeLog().SetEnabled(automation);
        FLogging->WendrixStatisticLog().SetEnabled(automation);

        // A background application still running would add its errors to the label cleared here.
        WaitForExternalDevices();
        // The conditions below are appended in a fixed order, location, simulation, ERP and then
        // instruments, which is also the order the operator reads.
        ClearErrorText();
        if (options.GetIsUndefinedLocation())
            AddErrorText(QStringLiteral("Location not defined"));
        if (options.SimulationEnabled())
            AddErrorText(QStringLiteral("Simulated mode"));
        // Asked once: the test is a request to the ERP, also used for the program status below.
        const bool erpConnected = options.CheckERPConnection();
        if (!erpConnected)
            AddErrorText(QStringLiteral("No connection to the ERP"));
        // At the start the instruments' errors come onto the label when they have connected.
        if (FApplyingOptionsAtStart)
            StartApplyExternalDevicesSettings();
        else
            ApplyExternalDevicesSettings();
        // At the start the instruments may still be connecting; the tooltip is then built again
        // when their result is in.
        UpdateErrorHint();

        FUUTController->SetAutoScanEnabled(!automation);
        if (FMKUSBDeviceFrame)
            FMKUSBDeviceFrame->RefreshDevices(false);

        FLogging->Log().StartLog(QStringLiteral("Velmora"));
        FLogging->AutomationModeLog().StartLog(QStringLiteral("AutomationModeLog"));
        // The messages queued since the constructor are written once the log runs. The exchange
        // empties the queue before the loop, so a later call of ApplyOptions does not log them
        // again.
        if (FLogging->AutomationModeLog().Started())
            for (const TPendingAutomationMessage& message : std::exchange(FPendingAutomationMessages, {}))
                LogAutomationMessage(message.Message, message.Type, message.Default);

        setWindowTitle(options.GetProgramTitle(true));
        QGuiApplication::setApplicationDisplayName(options.GetProgramTitle(false));
        UpdateButtonsEnabled();
        UpdateRemoteServer();
        // The program status follows the options it is computed from (the error label, simulation,
        // the ERP), but not during start-up, which reports it once its checks are done, nor while
        // a rescan, a remote run, a warm-up or a firmware upgrade reports its own.
        const std::int32_t status = FRemoteServer->KVCalStatus();
        if (status == 300 || status == 303 || status == 304)
            UpdateRemoteStatus(erpConnected);
    } catch (...) {
        QGuiApplication::restoreOverrideCursor();
        throw;
    }
    QGuiApplication::restoreOverrideCursor();
}

void TMainForm::ApplyExternalDevicesSettings()
{
    // Two applications must not work on the same instrument sets at once, so one still running in
    // the background is finished first.
    WaitForExternalDevices();
    const std::int32_t id = FNotificationWindow->Show(QStringLiteral("Apply external devices settings..."));
    try {
        FStandardExternalDevices->ApplySettings();
        FHighCurrentExternalDevices->ApplySettings();
        // Stays inside the try block: a failure here has to hide the overlay too.
        ShowExternalDevicesErrors();
    } catch (...) {
        FNotificationWindow->Hide(id);
        throw;
    }
    FNotificationWindow->Hide(id);
}

void TMainForm::ShowExternalDevicesErrors()
{
    // The set is handed the label's present text and the result is written back, so the errors
    // join what ApplyOptions put there. Settings are applied to both sets, but only the one
    // belonging to the current calibration mode reports here.
    QString text = FLabelErr->text();
    if (FCalOptions->CalibrationMode() == core::cmHighCurrent)
        FHighCurrentExternalDevices->GetExternalDevicesErrorsString(text);
    else
        FStandardExternalDevices->GetExternalDevicesErrorsString(text);
    FLabelErr->setText(text);
}

// The start's application of the instrument settings on a worker thread: the instruments connect
// and initialise with their own waits (a multimeter's settling after each command, the function
// generator's), which the user-interface thread need not sit out. Finished is set by the worker;
// Alive is cleared when the window takes the result, so that a completion posted late does nothing.
struct TMainForm::TExternalDevicesApply {
    // Has to be joined before the job is freed: destroying a thread object that is still joinable
    // ends the program.
    std::thread Worker;
    // Written by the worker and read by the window after the join, so it needs no lock.
    std::exception_ptr Error;
    std::int32_t OverlayId = 0;
    std::atomic<bool> Finished{false};
    // Shared, because the posted completion keeps its own copy and may run when the job has
    // already been freed.
    std::shared_ptr<std::atomic<bool>> Alive = std::make_shared<std::atomic<bool>>(true);
};

void TMainForm::StartApplyExternalDevicesSettings()
{
    // At most one job exists at a time; an earlier one is completed here before the field is
    // filled again.
    WaitForExternalDevices();
    core::IMainThreadDispatcher* dispatcher = core::InstalledMainThreadDispatcher();
    // Without a dispatcher, or away from the main thread, the completion could not be handed back
    // as intended, so the settings are applied here and now. An exception then reaches the caller,
    // whereas the background path turns it into text on the label.
    if (dispatcher == nullptr || !dispatcher->IsMainThread()) {
        ApplyExternalDevicesSettings();
        return;
    }
    auto job = std::make_unique<TExternalDevicesApply>();
    job->OverlayId = FNotificationWindow->Show(QStringLiteral("Apply external devices settings..."));
    TExternalDevicesApply* raw = job.get();
    instruments::TStandardExternalDevices* standard = FStandardExternalDevices.get();
    instruments::THighCurrentExternalDevices* highCurrent = FHighCurrentExternalDevices.get();
    // Stored before the thread starts, so that even a very quick completion finds its job. The
    // worker goes through the raw pointer, which stays valid because the job is freed only after
    // the join.
    FExternalDevicesApply = std::move(job);
    raw->Worker = std::thread([raw, standard, highCurrent, dispatcher, alive = raw->Alive, this]() {
        try {
            standard->ApplySettings();
            highCurrent->ApplySettings();
        } catch (...) {
            // An exception leaving a thread's function would end the program, so it is kept and
            // examined on the main thread.
            raw->Error = std::current_exception();
        }
        // Set after the error has been stored and as the worker's last use of the job: the
        // completion posted below captures the shared flag instead.
        raw->Finished.store(true);
        // Also wakes a WaitForExternalDevices that serves the main thread meanwhile.
        dispatcher->Post([alive, this]() {
            // The flag is tested before any member is touched. If a wait has taken the result
            // meanwhile, it is false, and a newer job that may now be in the field is not mistaken
            // for this one.
            if (alive->load() && FExternalDevicesApply)
                FinishApplyExternalDevicesSettings();
        });
    });
}

// Takes the result on the main thread, called either by the posted completion or by
// WaitForExternalDevices. The field has to hold a job.
void TMainForm::FinishApplyExternalDevicesSettings()
{
    // Moved out first, so the field is empty for everything that follows and a nested wait returns
    // at once instead of finishing the same job twice.
    std::unique_ptr<TExternalDevicesApply> job = std::move(FExternalDevicesApply);
    if (job->Worker.joinable())
        job->Worker.join();
    // From here on the completion still waiting in the dispatcher does nothing.
    job->Alive->store(false);
    FNotificationWindow->Hide(job->OverlayId);
    if (job->Error) {
        // Stays as it is for an exception that is not derived from std::exception.
        QString text = QStringLiteral("Unknown error");
        try {
            std::rethrow_exception(job->Error);
        } catch (const std::exception& error) {
            text = QString::fromLocal8Bit(error.what());
        } catch (...) {
        }
        core::LogError(MainFormLogData("ApplyExternalDevicesSettings"), text);
        AddErrorText(text);
    } else {
        ShowExternalDevicesErrors();
    }
    // The label may have changed since ApplyOptions built the tooltip and FormCreate reported the
    // status, so both are computed again.
    UpdateErrorHint();
    UpdateRemoteStatus();
}

// Returns when no application of instrument settings is under way. Callers use it before they
// touch the instrument sets, clear the label, write the settings or tear the window down.
void TMainForm::WaitForExternalDevices()
{
    if (!FExternalDevicesApply)
        return;
    // Served, not blocked: an instrument may ask the operator something from the worker.
    if (core::IMainThreadDispatcher* dispatcher = core::InstalledMainThreadDispatcher())
        dispatcher->ServeUntil([this]() { return !FExternalDevicesApply || FExternalDevicesApply->Finished.load(); });
    // Asked again because the posted completion may have run while the dispatcher was serving and
    // taken the job. Without a dispatcher this is reached at once, and the join does the waiting.
    if (FExternalDevicesApply)
        FinishApplyExternalDevicesSettings();
}

// Does not touch the tooltip; callers follow up with UpdateErrorHint once their texts are
// complete. Outside simulation, text on the label also moves the remote status from 300 to 303.
void TMainForm::AddErrorText(const QString& AText)
{
    QString text = FLabelErr->text();
    core::TLogBase::AppendString(text, AText, QStringLiteral(" | "));
    FLabelErr->setText(text);
}

void TMainForm::ClearErrorText()
{
    FLabelErr->setText(QString());
    FLabelErr->setToolTip(QString());
}

// Gives the tooltip one line per error, uncut where the label may show an ellipsis. Only the bar
// is replaced: "A | B" becomes "A ", a line break and " B".
void TMainForm::UpdateErrorHint()
{
    QString hint = FLabelErr->text();
    hint.replace(QLatin1Char('|'), QStringLiteral("\r\n"));
    FLabelErr->setToolTip(hint);
}

// In automation mode the operator cannot start procedures or use these three menus. File and About
// are left alone, so settings and Exit stay within reach.
void TMainForm::UpdateButtonsEnabled()
{
    const bool enabled = !FCalOptions->AutomationModeEnabled();
    FButtonAdjust->setEnabled(enabled);
    FButtonCheck->setEnabled(enabled);
    FButtonAdjustAndCheck->setEnabled(enabled);
    FMenuDatabase->menuAction()->setEnabled(enabled);
    FMenuAdvanced->menuAction()->setEnabled(enabled);
    FMenuExperimental->menuAction()->setEnabled(enabled);
}

void TMainForm::UpdateRemoteServer()
{
    // The second condition covers an automation start whose settings could not be loaded: the
    // option may then be missing, yet the server is started. RunInAutomationMode comes from the
    // command line and not from the file.
    if (FCalOptions->RemoteServerEnabled() || (FCalOptions->RunInAutomationMode() && FSettingsLoadFailed))
        FRemoteServer->StartServer(FCalOptions->RemoteServerPort(), FCalOptions->RemoteServerAuthKeys().GetKeys());
    else
        FRemoteServer->StopServer();
}

void TMainForm::UpdateRemoteStatus()
{
    // The options' test, which holds with online mode off: a station without ERP is ready.
    UpdateRemoteStatus(FCalOptions->CheckERPConnection());
}

// Later tests override earlier ones, so a running start scan (302) beats a missing ERP (304),
// which beats errors on the label (303). With no ERP the label reads "No connection to the ERP",
// which gives 303 first and then 304. In simulation the label is ignored, as it always holds at
// least "Simulated mode"; with the ERP connected the result is 300.
void TMainForm::UpdateRemoteStatus(bool AERPConnected)
{
    std::int32_t status = 300;
    if (!FCalOptions->SimulationEnabled() && !FLabelErr->text().isEmpty())
        status = 303;
    if (!AERPConnected)
        status = 304;
    if (FStartScanRunning)
        status = 302;
    FRemoteServer->SetKVCalStatus(status);
}

// ---- messages and the log inspector ---------------------------------------------------------

core::TModalResult TMainForm::MessageDialogFunction(const QString& AMessage, core::TMsgDlgType ADialogType,
                                                    const core::TMsgDlgButtons& AButtons,
                                                    core::TModalResult ADefaultResponse, core::TSoundFile ASoundFile)
{
    // Stands behind the message dialogs of the program. In automation mode it returns the default
    // answer at once and logs the message; otherwise it shows the dialog and logs the answer
    // given.
    const core::TExtendedLogData data = MainFormLogData("MessageDialogFunction");
    core::TModalResult result = ADefaultResponse;
    // The options are tested for null because the hook is in place before they are created and
    // after they are freed.
    if (FCalOptions && FCalOptions->AutomationModeEnabled()) {
        // Nobody answers a dialog: the message goes to the logs, before they start to a queue.
        if (FLogging && FLogging->AutomationModeLog().Started())
            LogAutomationMessage(AMessage, ADialogType, ADefaultResponse);
        else if (FPendingAutomationMessages.size() < 100) // a log that never starts holds no more
            FPendingAutomationMessages.push_back({AMessage, ADialogType, ADefaultResponse});
        return result;
    }
    {
        // The profiler is paused while the dialog stands, so the time the operator takes to answer
        // is not counted as part of the procedure.
        procedure::TCalProcedureProfiler* profiler = FCalProcedureProfiler.get();
        const bool paused = profiler && profiler->IsStarted();
        if (paused)
            profiler->Pause();
        try {
            result = core::TMessageDialogHelper::ShowMessageDialog({}, AMessage, ADialogType, AButtons,
                                                                   ADefaultResponse, ASoundFile);
        } catch (...) {
            if (profiler && profiler->IsStarted())
                profiler->Resume();
            throw;
        }
        // Asked again after the dialog, since the profiling may have ended while it was open.
        if (profiler && profiler->IsStarted() && paused)
            profiler->Resume();
    }
    // Logged after the dialog has closed, because the record includes the operator's answer.
    core::LogInfo(data, QStringLiteral("Type=%1 Default=%2 Result=%3 Message=%4")
                            .arg(core::TMessageDialogHelper::GetDialogTypeString(ADialogType),
                                 core::TMessageDialogHelper::GetResponseString(ADefaultResponse),
                                 core::TMessageDialogHelper::GetResponseString(result), AMessage));
    return result;
}

// Writes to both the automation log and the general one. The default appears as Default and as
// Result, since it is the answer the caller was given.
void TMainForm::LogAutomationMessage(const QString& AMessage, core::TMsgDlgType AType, core::TModalResult ADefault)
{
    const core::TExtendedLogData data = MainFormLogData("MessageDialogFunction");
    // Warnings become 0, errors 1 and all other kinds of message 2.
    const int type = AType == core::mtWarning ? 0 : AType == core::mtError ? 1 : 2;
    core::LogAutomationMode(data, AMessage, type);
    core::LogInfo(data, QStringLiteral("Type=%1 Default=%2 Result=%3 Message=%4")
                            .arg(core::TMessageDialogHelper::GetDialogTypeString(AType),
                                 core::TMessageDialogHelper::GetResponseString(ADefault),
                                 core::TMessageDialogHelper::GetResponseString(ADefault), AMessage));
}

// True tells the key filter to swallow the key press. Only Ctrl is tested among the modifiers, so
// Ctrl+Shift+L opens the inspector too.
bool TMainForm::ApplicationOnMessage(int AKey, Qt::KeyboardModifiers AModifiers)
{
    if (AKey != Qt::Key_L || !AModifiers.testFlag(Qt::ControlModifier))
        return false;
    // The sources are refreshed on each key press, before the window is shown, so it opens with
    // the current file names.
    UpdateLogInspectorSources();
    TLogInspectorForm& inspector = LogInspectorForm();
    inspector.show();
    inspector.raise();
    inspector.CheckDisabledForm();
    return true;
}

// Created on first use and kept until the destructor, so pressing the keys again brings back the
// same window.
TLogInspectorForm& TMainForm::LogInspectorForm()
{
    if (!FLogInspectorForm) {
        FLogInspectorForm = std::make_unique<TLogInspectorForm>();
        // Set after the form is stored in the field: the callback leads back to this method, which
        // then finds the form and does not create another. Capturing this is sound because the
        // destructor frees the inspector before the window's own members go.
        FLogInspectorForm->OnUpdateLogSources = [this](TLogInspectorForm*) { UpdateLogInspectorSources(); };
    }
    return *FLogInspectorForm;
}

void TMainForm::UpdateLogInspectorSources()
{
    // Creates the inspector if there is none yet, so this method may be called at any time after
    // the logs exist.
    TLogInspectorForm& inspector = LogInspectorForm();
    inspector.AddLogSource(QStringLiteral("Default"), FLogging->Log().FileName());
    inspector.AddLogSource(QStringLiteral("Procedure"), FLogging->ProcedureLog().FileName());
    inspector.AddLogSource(QStringLiteral("Uncertainty calculation"), FLogging->UncertaintyLog().FileName());
    inspector.AddLogSource(QStringLiteral("Automation mode"), FLogging->AutomationModeLog().FileName());
    inspector.AddLogSource(QStringLiteral("Calibration robot statistics"), FLogging->WendrixStatisticLog().FileName());
    // Called once at the end, after all five sources have been handed over.
    inspector.UpdateVisible();
}

} // namespace velmora::app
