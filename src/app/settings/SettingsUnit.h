// The settings dialog: thirteen pages behind a side menu over the program options and both
// instrument sets. The rows are the dialog's copy: the users, the custom fields, the remote keys
// and the tolerances are edited on copies as well, so nothing reaches the options before OK, and
// OK writes only once the close checks (Excel, location, the DAQ application of the chosen set)
// have passed. Four switches pass an access-code gate; two hidden rows show only after the reveal
// sequence. User-interface thread only.
#pragma once

#include "app/settings/SettingsAccessUnit.h"
#include "app/settings/SettingsRows.h"
#include "core/options/CalOptionsUnit.h"

#include <QDialog>
#include <QPointer>

#include <cstdint>
#include <functional>
#include <memory>

class QTabWidget;
class QKeyEvent;

namespace velmora::core {
class TNotificationWindowThread;
}
namespace velmora::instruments {
class TStandardExternalDevices;
class THighCurrentExternalDevices;
} // namespace velmora::instruments
namespace velmora::erp {
class TMarokinERP;
}
namespace velmora::controls {
class TKVMenu;
class TKVMenuItem;
class TKVPropertyGroup;
class TKVCustomPropertyItem;
class TKVButtonPropertyItem;
class TKVEditPropertyItem;
class TKVComboBoxPropertyItem;
class TKVSearchComboPropertyItem;
class TKVStdButtonPropertyItem;
class TKVLabelPropertyItem;
class TKVDrawGrid;
class TKVIconButton;
class TKVLayoutPanel;
class TKVCellProps;
class TKVCellInput;
} // namespace velmora::controls

namespace velmora::app {

class TExternalDevicesSettingsFrame;

enum TDebugMode : std::uint8_t { dmOff, dmArm, dmOn };

// What the dialog works on; every member is borrowed and outlives the dialog.
struct TSettingsFormTargets {
    core::TCalOptions& Options;
    instruments::TStandardExternalDevices& StandardDevices;
    instruments::THighCurrentExternalDevices& HighCurrentDevices;
};

class TSettingsForm : public QDialog {
public:
    // Asks for an access code: true and the text when entered, false on Cancel.
    using TCodePrompt = std::function<bool(QString& AEntered)>;
    // Waits between a wrong code and its message.
    using TSleeper = std::function<void(int AMilliseconds)>;
    using TFolderDialog = std::function<QString(const QString& ATitle, const QString& AStart)>;

    TSettingsForm(const TSettingsFormTargets& ATargets, const TSettingsAccess& AAccess, QWidget* AOwner = nullptr);
    ~TSettingsForm() override;

    core::TNotificationWindowThread* FNotificationWindow = nullptr;
    // The logged-in ERP user for the log-in button: true with e-mail and display name when the
    // ERP client is available and a user is logged in. Default: the registered ERP client.
    using TLoginUserSource = std::function<bool(QString& AEmail, QString& ADisplayName)>;
    TLoginUserSource FLoginUser;
    // Defaults: the platform's input box "Velmora", the program's clock, the folder dialog.
    TCodePrompt FCodePrompt;
    TSleeper FSleeper;

    void InitForm();
    // OK: the location rule, then the close checks on the rows; when they pass, every row is
    // written into the options and the sets and the dialog closes with OK. False when the close
    // was refused (nothing written, the dialog stays open).
    bool ButtonOKClick();
    // After an OK close: completes and creates the report folders.
    void ValidateSettings();

    // --- the gates (requested state in, answer out)
    bool AskInternalModeAccess(bool ARequested);
    bool AskAutomationModeAccess(bool ARequested);
    bool AskISO17025Access(bool ARequested);
    bool AskImprovedUncertaintyAccess(bool ARequested);

    void ToggleDebugMode(int AKey, Qt::KeyboardModifiers AShift);
    void UpdateDebugMode();
    TDebugMode DebugMode() const { return FDebugMode; }
    void UpdateItemsVisibility();
    void ReadEnvironment();
    void ShowPage(int AIndex);

    // --- the users editor
    void UsersButtonClick(int AButtonIndex); // 0 add, 1 remove
    void SelectUserInCombo(int AIndex);
    void EditAccountChange();
    void EditDisplayNameChange();
    void EditSignatureChange();
    void UserUploadClick();
    void GetDataFromLoginClick();
    const core::TCalUsersList& DialogUsers() const { return *FCalUsers; }

    // --- the grids (row 0 is the header)
    void CustomFieldCellProps(int ACol, int ARow, controls::TKVCellProps& AProps) const;
    QStringList CustomFieldComboItems(int ACol, int ARow) const;
    void CustomFieldCellInput(int ACol, int ARow, const controls::TKVCellInput& AInput);
    void AddCustomField();
    void RemoveCustomField(int ARow);
    void AuthKeyCellProps(int ACol, int ARow, controls::TKVCellProps& AProps) const;
    void AuthKeyCellInput(int ACol, int ARow, const controls::TKVCellInput& AInput);
    void AddAuthKey();
    void RemoveAuthKey(int ARow);
    const core::TCustomFieldsList& DialogCustomFields() const { return *FCustomFields; }
    const core::TRemoteServerAuthKeysList& DialogAuthKeys() const { return *FAuthKeys; }
    const core::TToleranceFactors& DialogTolerances() const { return *FTolerances; }
    void ToleranceModeChange();

    TExternalDevicesSettingsFrame* ExtDevicesSettings() const { return FExtDevicesSettings; }
    // Every numeric row of the dialog and its instrument page, each with its field; checked as
    // typed and, where the operator can reach it, on OK.
    const std::vector<TSettingsNumberRow>& NumberRows() const { return FNumberRows; }

    // --- rows (the form's controls)
    controls::TKVMenu* Menu = nullptr;
    QTabWidget* Pages = nullptr;
    controls::TKVMenuItem* MenuItems[13] = {};
    // General
    controls::TKVButtonPropertyItem* CheckFoundLeft = nullptr;
    controls::TKVButtonPropertyItem* CheckCustomSerials = nullptr;
    controls::TKVButtonPropertyItem* CheckSounds = nullptr;
    controls::TKVEditPropertyItem* EditLocation = nullptr;
    controls::TKVButtonPropertyItem* CheckInternalCal = nullptr;
    controls::TKVPropertyGroup* GroupSecurity = nullptr;
    controls::TKVButtonPropertyItem* CheckProtectSettings = nullptr;
    controls::TKVEditPropertyItem* EditPassword = nullptr;
    controls::TKVEditPropertyItem* EditCaption = nullptr;
    controls::TKVPropertyGroup* GroupCalMode = nullptr;
    controls::TKVComboBoxPropertyItem* ComboCalMode = nullptr;
    controls::TKVButtonPropertyItem* CheckISO = nullptr;
    controls::TKVButtonPropertyItem* CheckISOSpecs = nullptr;
    // Users
    controls::TKVComboBoxPropertyItem* ComboSignature = nullptr;
    controls::TKVSearchComboPropertyItem* ComboUsers = nullptr;
    controls::TKVEditPropertyItem* EditAccount = nullptr;
    controls::TKVEditPropertyItem* EditDisplayName = nullptr;
    controls::TKVEditPropertyItem* EditSignature = nullptr;
    controls::TKVButtonPropertyItem* CheckUserUpload = nullptr;
    controls::TKVButtonPropertyItem* ButtonFromLogin = nullptr;
    // Database
    controls::TKVButtonPropertyItem* CheckPDF = nullptr;
    controls::TKVButtonPropertyItem* CheckExcel = nullptr;
    controls::TKVEditPropertyItem* EditDatabase = nullptr;
    controls::TKVButtonPropertyItem* CheckXMLOverview = nullptr;
    controls::TKVEditPropertyItem* EditXMLOverviewRun = nullptr;
    controls::TKVButtonPropertyItem* CheckPDFOverview = nullptr;
    controls::TKVButtonPropertyItem* CheckFailSuffix = nullptr;
    controls::TKVComboBoxPropertyItem* ComboDateFormat = nullptr;
    controls::TKVButtonPropertyItem* CheckOnline = nullptr;
    controls::TKVEditPropertyItem* EditCertFormat = nullptr;
    controls::TKVEditPropertyItem* EditFilePrefix = nullptr;
    controls::TKVEditPropertyItem* EditPDFFolder = nullptr;
    controls::TKVEditPropertyItem* EditArchiveFolder = nullptr;
    // Environment
    controls::TKVButtonPropertyItem* CheckEnvServer = nullptr;
    controls::TKVEditPropertyItem* EditEnvHost = nullptr;
    controls::TKVEditPropertyItem* EditEnvPort = nullptr;
    controls::TKVEditPropertyItem* EditEnvReading = nullptr;
    controls::TKVPropertyGroup* GroupISOTolerances = nullptr;
    controls::TKVEditPropertyItem* EditISOTemperature = nullptr;
    controls::TKVEditPropertyItem* EditISOHumidity = nullptr;
    // Warmup
    controls::TKVButtonPropertyItem* CheckWarmup = nullptr;
    controls::TKVEditPropertyItem* EditWarmupTime = nullptr;
    controls::TKVEditPropertyItem* EditWarmupTemperature = nullptr;
    // Firmware upgrade
    controls::TKVButtonPropertyItem* CheckFWUpdates = nullptr;
    controls::TKVEditPropertyItem* EditFWPackage = nullptr;
    controls::TKVComboBoxPropertyItem* ComboFWMode = nullptr;
    // Remote control
    controls::TKVButtonPropertyItem* CheckRemote = nullptr;
    controls::TKVEditPropertyItem* EditRemotePort = nullptr;
    controls::TKVPropertyGroup* GroupAuthKeys = nullptr;
    controls::TKVDrawGrid* GridAuthKeys = nullptr;
    controls::TKVIconButton* ButtonAddAuthKey = nullptr;
    controls::TKVIconButton* ButtonRemoveAuthKey = nullptr;
    // Automation
    controls::TKVButtonPropertyItem* CheckAutomation = nullptr;
    controls::TKVButtonPropertyItem* CheckPreparedBy = nullptr;
    // Advanced
    controls::TKVComboBoxPropertyItem* ComboSpecialCheck = nullptr;
    controls::TKVButtonPropertyItem* CheckMEMS = nullptr;
    controls::TKVButtonPropertyItem* CheckMEMSOneRange = nullptr;
    // Tolerances
    controls::TKVEditPropertyItem* EditWarningLimit = nullptr;
    controls::TKVComboBoxPropertyItem* ComboTolMode = nullptr;
    controls::TKVPropertyGroup* GroupTolFactors = nullptr;
    controls::TKVEditPropertyItem* EditTolFactors[7] = {}; // AI, AO, excitation, noise, filters, bridge, CMR
    // Custom fields
    controls::TKVEditPropertyItem* EditCustomLogo = nullptr;
    controls::TKVDrawGrid* GridCustomFields = nullptr;
    controls::TKVIconButton* ButtonAddCustomField = nullptr;
    controls::TKVIconButton* ButtonRemoveCustomField = nullptr;
    // Experimental
    controls::TKVPropertyGroup* GroupExpGeneral = nullptr;
    controls::TKVButtonPropertyItem* CheckAdvancedMode = nullptr;
    controls::TKVButtonPropertyItem* CheckSimulation = nullptr;
    controls::TKVButtonPropertyItem* CheckLogging = nullptr;
    controls::TKVButtonPropertyItem* CheckMeasurementStoring = nullptr;
    controls::TKVButtonPropertyItem* CheckColorByPercents = nullptr;
    controls::TKVButtonPropertyItem* CheckProfiling = nullptr;
    controls::TKVButtonPropertyItem* CheckVerifySerials = nullptr;
    controls::TKVPropertyGroup* GroupISOCertification = nullptr;
    controls::TKVButtonPropertyItem* CheckUncertaintyLogging = nullptr;
    controls::TKVButtonPropertyItem* CheckMultimeterTests = nullptr;
    controls::TKVButtonPropertyItem* CheckNoHighSampleRate = nullptr;
    controls::TKVButtonPropertyItem* CheckImprovedUncertainty = nullptr;
    controls::TKVButtonPropertyItem* CheckCurrentClamp = nullptr;
    controls::TKVButtonPropertyItem* CheckMarokinRestart = nullptr;
    controls::TKVButtonPropertyItem* CheckAutoRestart = nullptr;

protected:
    void keyPressEvent(QKeyEvent* AEvent) override;
    bool eventFilter(QObject* AWatched, QEvent* AEvent) override;

private:
    void BuildForm();
    controls::TKVLayoutPanel* AddPage(int AIndex, const QString& AMenuCaption, const QString& ANavText);
    void ConnectHandlers();
    // The gate of AGate for the requested state; ABoardCondition: the ISO message when the board
    // row is not "RI-ZOZ 2" (empty: no board condition).
    bool AskAccess(TSettingsGate AGate, bool ARequested, const QString& ABoardMessage);
    void GatedClick(controls::TKVButtonPropertyItem* ARow, bool (TSettingsForm::*AGate)(bool));
    void InitUsers();
    void FillUsersCombo(int AIndex);
    void ShowSelectedUser();
    void UpdateToleranceRows();
    // The three close checks on the rows; AExcel receives the Excel row as it is to be stored.
    bool CheckCanCloseRows(const QString& ALocation, bool& AExcel);
    void WriteOptions(const QString& ALocation, bool AExcel);
    void SetCheckedRow(controls::TKVButtonPropertyItem* ARow, bool AChecked);
    void AddNumberRow(controls::TKVEditPropertyItem* ARow, const core::TNumberField& AField, int APage);
    // The row's number when its text passes its check, else AKeep.
    double NumberRowValue(const controls::TKVEditPropertyItem* ARow, double AKeep) const;

    core::TCalOptions& FOptions;
    instruments::TStandardExternalDevices& FStandardDevices;
    instruments::THighCurrentExternalDevices& FHighCurrentDevices;
    TSettingsAccess FAccess;
    bool FSelfChange = false;
    std::unique_ptr<core::TCalUsersList> FCalUsers;
    std::unique_ptr<core::TCustomFieldsList> FCustomFields;
    std::unique_ptr<core::TRemoteServerAuthKeysList> FAuthKeys;
    std::unique_ptr<core::TToleranceFactors> FTolerances;
    TDebugMode FDebugMode = dmOff;
    TExternalDevicesSettingsFrame* FExtDevicesSettings = nullptr;
    QWidget* FExtDevicesPage = nullptr;
    std::vector<TSettingsNumberRow> FNumberRows;
    // The key press last fed to the reveal sequence and its first receiver.
    const QEvent* FLastKeyEvent = nullptr;
    QPointer<QWidget> FLastKeyReceiver;
};

bool IsSettingsRowChecked(const controls::TKVButtonPropertyItem* ARow);

} // namespace velmora::app
