// TMainForm: the operator's main window and the spine of the program. Its constructor creates
// every process-wide service and registers it (overlay, procedure profiler, logging, options, both
// instrument sets, remote-control server, unit-under-test controller, log inspector, ERP client
// with its log-in configuration) and installs the message-dialog hook; FormCreate (called by the
// program entry right after construction) reads the settings, builds the device list frame,
// scans, applies the options and reports the program status; the destructor frees the services in
// reverse order, each unregistered. The bottom panel holds the error label and the three
// procedure buttons; the menu bar the main menu (its commands come with the main menu).
//
// Threads: user-interface thread only. The device controller (devices::TKVDaqControllerInstance)
// and the main-thread services must exist before the window and outlive it.
#pragma once

#include "app/procedure/ProcedureStartWindow.h"
#include "core/MessageDialogUnit.h"
#include "core/threads/ThreadEx.h"

#include <QMainWindow>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class QAction;
class QDialog;
class QKeyEvent;
class QLabel;
class QMenu;
class QPushButton;
class QToolButton;
class QWidget;

// What the procedure start window declares (options, logging, devices, ERP, instruments, the
// procedure's types) comes with its header.
namespace velmora::procedure {
class TCalProcedureProfiler;
}
namespace velmora::reports {
class TReportGenerator2;
}

namespace velmora::app {

class TLogInspectorForm;

class TMainForm : public TProcedureStartWindow {
public:
    // The caption of the message shown when a second instance starts.
    static constexpr const char* AlreadyRunningMessage = "Velmora is already running.";

    // AArguments: the command line without the program name; "--mode=automation" as the first one
    // (any letter case) switches automation mode on. ARemoteServerBindAddress: where the
    // remote-control server listens when it is started ("0.0.0.0" in the program).
    explicit TMainForm(const QStringList& AArguments = QStringList(),
                       const QString& ARemoteServerBindAddress = QStringLiteral("0.0.0.0"));
    ~TMainForm() override;
    TMainForm(const TMainForm&) = delete;
    TMainForm& operator=(const TMainForm&) = delete;

    // --- life cycle
    void FormCreate();
    void FormShow();
    void FormActivate();
    void FormResize();
    // False (and a message) while the ERP log-in runs.
    bool FormCloseQuery();
    // A closing window stops the operator's and the robot's runs as their Stop does and waits for
    // their threads: what they use goes with the window.
    void StopRunningProcedures();
    void FormClose();
    void FormDestroy();

    // --- settings, options and status
    void ReadSettings();
    void WriteSettings();
    void ApplyOptions();
    // Waits for a background application of the instrument settings first (see below).
    void ApplyExternalDevicesSettings() override;
    // The program's start (RunProgramEntry sets it before FormCreate): FormCreate lets the devices
    // be found and the instrument settings be applied off the user-interface thread, so that the
    // window paints and serves at once; the overlay shows both while they run. Off by default: the
    // window then does both before FormCreate returns.
    void SetStartInBackground(bool AValue) { FStartInBackground = AValue; }
    // Main thread: serves the main thread until a background application of the instrument
    // settings has ended and its errors are on the error label. Every user of the instrument sets
    // (procedure start, settings, diagnostics, the settings file) calls it first.
    void WaitForExternalDevices() override;
    void AddErrorText(const QString& AText);
    void ClearErrorText();
    void UpdateErrorHint();
    void UpdateButtonsEnabled();
    void UpdateRemoteServer();
    void UpdateRemoteStatus() override;

    // The program-wide message-dialog hook.
    core::TModalResult MessageDialogFunction(const QString& AMessage, core::TMsgDlgType ADialogType,
                                             const core::TMsgDlgButtons& AButtons,
                                             core::TModalResult ADefaultResponse, core::TSoundFile ASoundFile);
    // Ctrl+L (with or without further modifiers): the log inspector with the five log sources.
    // True when the key event was taken.
    bool ApplicationOnMessage(int AKey, Qt::KeyboardModifiers AModifiers);
    void UpdateLogInspectorSources();

    // --- main menu commands and shortcut keys (MainFormMenu.cpp)
    // Runs a modal window and answers its result (QDialog::exec by default; tests record it).
    using TMenuModalRunner = std::function<int(QDialog& ADialog)>;
    // Waits before the wrong-password message (the program's clock by default).
    using TMenuSleeper = std::function<void(int AMilliseconds)>;
    void SetMenuModalRunner(TMenuModalRunner ARunner) { FMenuModalRunner = std::move(ARunner); }
    void SetMenuSleeper(TMenuSleeper ASleeper) { FMenuSleeper = std::move(ASleeper); }
    // The menu item with this caption (separators and sub-menus included); nullptr when none.
    QAction* MenuItem(const QString& ACaption) const;
    bool CheckSettingsPassword();
    void MenuItemSettingsClick();
    void MenuItemSigGenUncertaintiesClick();
    void MenuItemChargeAdapterEditorClick();
    void MenuItemCustomSerialNumbersEditorClick();
    void MenuItemTestFormClick();
    void MenuItemOpenDBFolderInExplorerClick();
    void MenuItemSetFanSpeedClick();
    void MenuItemOpenTCCalculatorClick();
    void MenuItemVersionInformationClick();
    void MenuItemCreatePDFReportClick();
    void MenuItemCreateExcelReportClick();
    void MenuItemGenerateISO17025PDFfromXMLClick();
    void MenuItemRemotePDFCreatorClick();
    void MenuItemCreateOverviewReportClick();
    // The certificate generator's own window, modal.
    void MenuItemReportGeneratorClick();
    // The specifications of every module type for the adjustment, the check and the ISO 17025
    // check, under the folder the operator chooses, with the overlay.
    void MenuItemAdjustmentSpecsClick();
    void MenuItemCheckSpecsClick();
    void MenuItemISO17025CheckSpecsClick();
    // The standard set's multimeter as a unit under test (calibrated 12 months before its due
    // date) checked with online mode off; afterwards the unit leaves the list by identity and the
    // device list is rescanned, also when the check cannot start or raises.
    void MenuItemDMMTestClick();
    void OpenChargeAdapterEditor();
    void OpenCustomSerialNumbersEditor();
    // The firmware upgrade window with automatic device scanning off while it is shown.
    void OpenFirmwareUpgrade();
    // F5 released; Ctrl+Shift+P or X pressed. True when the key was taken.
    bool FormKeyDown(int AKey, Qt::KeyboardModifiers AModifiers);
    bool FormKeyUp(int AKey, Qt::KeyboardModifiers AModifiers);
    // The multimeter test's frame around ARun: AUnit is appended to the controller's list and
    // selected, online mode is off while ARun runs; then online mode is put back and AUnit is
    // removed again by identity when it is still listed (a rescan may have rebuilt the list),
    // also when ARun raises.
    // The serial number of a result file for the ISO 17025 command: "SystemSN" of "Header"/"Module"
    // when not empty, else "SN"; empty for a document that is not "Velmora" version "1.0", and
    // empty with "XML file could not be loaded correctly." for a file that does not load.
    static QString GetReportSerialNumber(const QString& AFileName);
    // The signature file of the first calibration user whose display name is APerformedBy
    // (letter case counting); empty when none.
    QString GetUserSignatureFile(const QString& APerformedBy) const;
    void RunOnTemporaryUnit(std::unique_ptr<devices::TUnitUnderTest> AUnit, const std::function<void()>& ARun);

    // --- the services and controls (valid from construction to destruction)
    core::TNotificationWindowThread& NotificationWindow() const { return *FNotificationWindow; }
    core::TCalOptions& CalOptions() const { return *FCalOptions; }
    core::TVelmoraLogging& Logging() const { return *FLogging; }
    TRemoteServer& RemoteServer() const { return *FRemoteServer; }
    devices::TUnitUnderTestController& UUTController() const { return *FUUTController; }
    erp::TMarokinERP& MarokinERP() const { return *FMarokinERP; }
    // Made when first asked for (Ctrl+L shows it): hidden, it has nothing to show, and its log
    // monitor's thread runs only once it exists.
    TLogInspectorForm& LogInspectorForm();
    // nullptr before FormCreate.
    TMKUSBDeviceFrame* MKUSBDeviceFrame() const { return FMKUSBDeviceFrame; }
    procedure::TTestDevice* TestDevice() const { return FTestDevice.get(); }

    QWidget* TestDevicePanel() const { return FTestDevicePanel; }
    QWidget* BottomPanel() const { return FBottomPanel; }
    QLabel* LabelErr() const { return FLabelErr; }
    QPushButton* ButtonAdjust() const { return FButtonAdjust; }
    QToolButton* ButtonCheck() const { return FButtonCheck; }
    QPushButton* ButtonAdjustAndCheck() const { return FButtonAdjustAndCheck; }
    QMenu* PopupMenuCalibrationMode() const { return FPopupMenuCalibrationMode; }
    QMenu* MenuFile() const { return FMenuFile; }
    QMenu* MenuDatabase() const { return FMenuDatabase; }
    QMenu* MenuAdvanced() const { return FMenuAdvanced; }
    QMenu* MenuExperimental() const { return FMenuExperimental; }
    QMenu* MenuAbout() const { return FMenuAbout; }
    QAction* MenuItemTestForm() const { return FMenuItemTestForm; }

    // Called by ReadSettings after the file was read; AFirstStart when there was no settings file.
    // The program points the instruments at its station here.
    std::function<void(TMainForm& AForm, bool AFirstStart)> OnSettingsRead;

protected:
    void showEvent(QShowEvent* AEvent) override;
    void changeEvent(QEvent* AEvent) override;
    void resizeEvent(QResizeEvent* AEvent) override;
    void closeEvent(QCloseEvent* AEvent) override;
    void paintEvent(QPaintEvent* AEvent) override;

private:
    class TKeyFilter;
    struct TExternalDevicesApply;
    void StartApplyExternalDevicesSettings();
    void FinishApplyExternalDevicesSettings();
    // The instrument sets' errors onto the error label (the active set's).
    void ShowExternalDevicesErrors();
    std::unique_ptr<TExternalDevicesApply> FExternalDevicesApply;
    bool FStartInBackground = false;
    // At the program's start the window paints before the earlier ERP log-in is restored (a
    // request to the identity service and the ERP): FormCreate leaves it pending, the first paint
    // asks for it, and the first activation takes it first if it is still pending.
    bool FLogInRestorePending = false;
    bool FLogInRestoreQueued = false;
    void RestorePendingLogIn();
    // The start's device scan runs: the program status is 302 until it has ended.
    bool FStartScanRunning = false;
    // The log-in library could not be set up: FormCreate says so after the start's scan began.
    bool FAuthenticationUnavailable = false;
    // FormCreate's ApplyOptions applies the instrument settings in the background.
    bool FApplyingOptionsAtStart = false;
    // "Settings.xml" was there but did not load: in automation mode the remote server then starts
    // with the defaults, as nobody can switch it on.
    bool FSettingsLoadFailed = false;
    // Messages of automation mode that came before its log was started; written when it starts.
    struct TPendingAutomationMessage {
        QString Message;
        core::TMsgDlgType Type;
        core::TModalResult Default;
    };
    std::vector<TPendingAutomationMessage> FPendingAutomationMessages;
    // Writes one message of automation mode to its log and the general log.
    void LogAutomationMessage(const QString& AMessage, core::TMsgDlgType AType, core::TModalResult ADefault);
    void CreateControls();
    void CreateMenus();
    void UpdateButtonCheckStyle();
    // 300, 303 or 304 from the error label, simulation and the ERP test's answer.
    void UpdateRemoteStatus(bool AERPConnected);

    std::unique_ptr<procedure::TCalProcedureProfiler> FCalProcedureProfiler;
    std::unique_ptr<TLogInspectorForm> FLogInspectorForm;
    std::unique_ptr<TKeyFilter> FKeyFilter;
    bool FFormActivateNeverCalled = true;
    bool FFormDestroyed = false;

    QWidget* FTestDevicePanel = nullptr;
    QWidget* FBottomPanel = nullptr;
    QLabel* FLabelErr = nullptr;
    QWidget* FButtonHolder = nullptr;
    QPushButton* FButtonAdjust = nullptr;
    QToolButton* FButtonCheck = nullptr;
    QPushButton* FButtonAdjustAndCheck = nullptr;
    QMenu* FPopupMenuCalibrationMode = nullptr;
    QMenu* FMenuFile = nullptr;
    QMenu* FMenuDatabase = nullptr;
    QMenu* FMenuAdvanced = nullptr;
    QMenu* FMenuExperimental = nullptr;
    QMenu* FMenuAbout = nullptr;
    QAction* FMenuItemTestForm = nullptr;
    // --- main menu commands (MainFormMenu.cpp)
    void ConnectMenuCommands();
    int RunMenuModal(QDialog& ADialog);
    // The result files chosen in the report file dialog (several allowed), starting in the
    // database folder; false when cancelled.
    bool ChooseReportXMLFiles(QStringList& AFiles);
    void GenerateAllDevicesSpecs(procedure::TCalibrationStep ACalibrationStep, bool AISO17025);
    // Reads AFileName into AGenerator's device report, with the logo and the performed-by signature.
    void PrepareReportGenerator(reports::TReportGenerator2& AGenerator, const QString& AFileName) const;
    void keyPressEvent(QKeyEvent* AEvent) override;
    void keyReleaseEvent(QKeyEvent* AEvent) override;
    TMenuModalRunner FMenuModalRunner;
    TMenuSleeper FMenuSleeper;
};

} // namespace velmora::app
