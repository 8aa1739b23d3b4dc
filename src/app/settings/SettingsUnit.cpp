/*
 * Builds the settings dialog and carries the program options through it. The constructor creates
 * the pages, wires the handlers and registers the numeric rows; InitForm must then run, as it
 * loads the options and creates the external devices frame the OK path needs. While the dialog is
 * open, users, keys, custom fields and tolerances live in copies, and UpdateItemsVisibility
 * derives from a few check boxes what else can be seen or used. Some boxes ask for a code before
 * they stay checked, and a key sequence reveals two more. OK runs the checks first and only then
 * writes the rows and copies back.
 */
#include "app/settings/SettingsUnit.h"

#include "app/settings/ExternalDevicesSettingsFrameUnit.h"
#include "app/settings/SettingsRows.h"
#include "controls/KVButton.h"
#include "controls/KVEdit.h"
#include "controls/KVIconButton.h"
#include "controls/KVMenu.h"
#include "controls/KVNavigationBar.h"
#include "controls/KVPageControl.h"
#include "controls/grid/KVDrawGrid.h"
#include "controls/search/SearchComboUnit.h"
#include "core/MessageDialogUnit.h"
#include "core/ProgramFolder.h"
#include "core/runtime/Clock.h"
#include "core/runtime/DateTime.h"
#include "core/runtime/FormatSettingsUnit.h"
#include "core/runtime/SysUtils.h"
#include "core/ui/ScaleUnit.h"
#include "core/ui/WheelGuard.h"
#include "instruments/sets/ExternalDevicesUnit.h"
#include "reports/ExcelUnit.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QInputDialog>
#include <QKeyEvent>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace velmora::app {

namespace {

// One number serves as menu item index, menu position and page index. The pages are appended one
// after another, so BuildForm must call AddPage in exactly this order. A new entry also needs room
// in MenuItems and a higher limit in ShowPage.
enum TSettingsPageIndex : int {
    spGeneral,
    spUsers,
    spExternalDevices,
    spDatabase,
    spEnvironment,
    spWarmup,
    spFirmware,
    spRemote,
    spAutomation,
    spAdvanced,
    spTolerances,
    spCustomFields,
    spExperimental
};

// Used both ways: ButtonOKClick stores it in place of a location that was refused, and
// CheckCanCloseRows treats it like an empty one.
const QString KSettingsNotDefined = QStringLiteral("Not defined");

QString SettingsOneDecimal(double AValue)
{
    // For example 23.46 is shown as 23.5. As OK reads the rows back, an option with more decimals
    // is stored as rounded here.
    return core::FormatFloat(QStringLiteral("0.0"), AValue);
}

// The environment reading's port: the whole number typed, 5001 when it is none, within 0 .. 65535.
std::int32_t SettingsEnvironmentReadingPort(const QString& AText)
{
    std::int32_t value = 0;
    // "80" gives 80, "abc" gives 5001, "70000" gives 65535 and "-5" gives 0. This serves only the
    // trial reading; the port that OK stores goes through the field check instead.
    return std::clamp(core::TryStrToInt(AText.trimmed(), value) ? value : 5001, 0, 65535);
}

// Returns the button chosen, so that callers compare it with core::mrOk; ADefault is the default
// button passed to the message.
core::TModalResult SettingsMessage(const QString& AText, core::TMsgDlgType AType, const core::TMsgDlgButtons& AButtons,
                                   core::TModalResult ADefault)
{
    return core::ShowMessageDialog(AText, AType, AButtons, ADefault, core::sfNone);
}

// Lists each token with its meaning and, in brackets, what it yields for the present moment. One
// time is taken for all of them, so the examples agree with each other.
QString SettingsDateFormatHint()
{
    static const char* const tokens[][2] = {
        {"%dd", "day, long"},    {"%d", "day, short"},     {"%mm", "month, long"},   {"%mmmm", "month, word"},
        {"%m", "month, short"},  {"%yyyy", "year, long"},  {"%yy", "year, short"},   {"%hh", "hour, long"},
        {"%h", "hour, short"},   {"%nn", "minutes, long"}, {"%n", "minutes, short"}, {"%ss", "seconds, long"},
        {"%s", "seconds, short"}};
    QString hint = QStringLiteral("Available date formats:");
    const core::TDateTime now = core::Now();
    // Each token is expanded by the same core::ExpandDateTemplate call, so an example cannot drift
    // from what the function really returns for it.
    for (const auto& token : tokens) {
        const QString name = QString::fromLatin1(token[0]);
        hint += QStringLiteral("\r\n") + name + QStringLiteral(" - ") + QString::fromLatin1(token[1]) +
                QStringLiteral(" (") + core::ExpandDateTemplate(name, now, true) + QLatin1Char(')');
    }
    return hint;
}

} // namespace

bool IsSettingsRowChecked(const controls::TKVButtonPropertyItem* ARow)
{
    return SettingsRowChecked(ARow);
}

// Only builds and wires; no option is read into a row until InitForm. The four lists created here
// are the working copies that the editors change and WriteOptions carries over.
TSettingsForm::TSettingsForm(const TSettingsFormTargets& ATargets, const TSettingsAccess& AAccess, QWidget* AOwner)
    : QDialog(AOwner), FOptions(ATargets.Options), FStandardDevices(ATargets.StandardDevices),
      FHighCurrentDevices(ATargets.HighCurrentDevices), FAccess(AAccess),
      FCalUsers(std::make_unique<core::TCalUsersList>()), FCustomFields(std::make_unique<core::TCustomFieldsList>()),
      FAuthKeys(std::make_unique<core::TRemoteServerAuthKeysList>()),
      FTolerances(std::make_unique<core::TToleranceFactors>())
{
    // Held in a member so that it can be replaced. It reports false when the prompt is cancelled,
    // which AskAccess treats differently from a wrong code.
    FCodePrompt = [this](QString& AEntered) {
        bool ok = false;
        // The code is a secret: typed unseen.
        AEntered = QInputDialog::getText(this, QStringLiteral("Velmora"), QString(), QLineEdit::Password, QString(), &ok);
        return ok;
    };
    // Replaceable like the prompt; AskAccess uses it for the pause after a wrong code.
    FSleeper = [](int AMilliseconds) { core::SleepMs(AMilliseconds); };
    BuildForm();
    ConnectHandlers();
    // Registration needs the row pointers, so it follows BuildForm. The order matters too: on OK
    // the first failing row in this list is the one that is shown and focused. The rows of the
    // external devices frame join later, in InitForm.
    AddNumberRow(EditEnvPort, core::EnvironmentServerPortField(), spEnvironment);
    AddNumberRow(EditISOTemperature, core::ISO17025TemperatureToleranceField(), spEnvironment);
    AddNumberRow(EditISOHumidity, core::ISO17025HumidityToleranceField(), spEnvironment);
    AddNumberRow(EditWarmupTime, core::WarmupTimeLimitField(), spWarmup);
    AddNumberRow(EditWarmupTemperature, core::WarmupTemperatureLimitField(), spWarmup);
    AddNumberRow(EditRemotePort, core::RemoteServerPortField(), spRemote);
    AddNumberRow(EditWarningLimit, core::ToleranceWarningLimitField(), spTolerances);
    // The field is looked up by the caption BuildForm gave the row, so renaming a caption there
    // also changes the argument of ToleranceFactorField.
    for (controls::TKVEditPropertyItem* row : EditTolFactors)
        AddNumberRow(row, core::ToleranceFactorField(row->Text()), spTolerances);
    // Comes last, when the inputs made by BuildForm exist.
    core::GuardWheelOfInputs(this);
}

// Ties a numeric edit to its field and its page. From here on the row is checked while typing,
// checked again on OK if it can be reached, and readable through NumberRowValue.
void TSettingsForm::AddNumberRow(controls::TKVEditPropertyItem* ARow, const core::TNumberField& AField, int APage)
{
    TSettingsNumberRow row;
    row.Row = ARow;
    row.Field = AField;
    // Evaluated at the time of the check, not now. The menu item is asked as well, because a page
    // whose item is hidden cannot be opened: with advanced mode off, a bad remote port must not
    // keep the dialog open.
    row.Editable = [this, ARow, APage]() { return MenuItems[APage]->Visible() && IsSettingsRowEditable(ARow); };
    row.Reveal = [this, APage]() { ShowPage(APage); };
    WatchSettingsNumberRow(row);
    FNumberRows.push_back(row);
}

// Finds the row by its pointer. A row that was never registered gives AKeep, so forgetting
// AddNumberRow shows up as a value that cannot be changed.
double TSettingsForm::NumberRowValue(const controls::TKVEditPropertyItem* ARow, double AKeep) const
{
    for (const TSettingsNumberRow& row : FNumberRows)
        if (row.Row == ARow)
            return SettingsNumberRowValue(row, AKeep);
    return AKeep;
}

TSettingsForm::~TSettingsForm() = default;

// Creates the menu item and the tab with the same index and returns the panel that takes the
// groups. The result is null for the external devices page, which has no panel of its own.
controls::TKVLayoutPanel* TSettingsForm::AddPage(int AIndex, const QString& AMenuCaption, const QString& ANavText)
{
    auto* item = new controls::TKVMenuItem(Menu);
    item->SetCaption(AMenuCaption);
    // Links the item to the tab by number. The link holds only if this page is really the
    // AIndex-th one appended to Pages.
    item->SetPageControlIndex(AIndex);
    item->SetPositionIndex(AIndex);
    MenuItems[AIndex] = item;
    auto* page = new QWidget;
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto* bar = new controls::TKVNavigationBar(page);
    bar->SetFirstItemName(ANavText);
    layout->addWidget(bar);
    // This page gets no scroll box and no panel. The page widget is remembered, and InitForm puts
    // the frame into its layout below the navigation bar.
    if (AIndex == spExternalDevices) {
        FExtDevicesPage = page;
        Pages->addTab(page, AMenuCaption);
        return nullptr;
    }
    auto* box = new controls::TKVScrollBox(page);
    auto* panel = new controls::TKVLayoutPanel;
    box->setWidget(panel);
    layout->addWidget(box, 1);
    Pages->addTab(page, AMenuCaption);
    return panel;
}

// Creates all the controls but reads no option and connects no handler except those of OK and
// Cancel. Rows appear in the order they are created, groups by their explicit position. Several
// lists are stored by index, so their items must keep the order of the enum they are cast to.
void TSettingsForm::BuildForm()
{
    setWindowTitle(QStringLiteral("Settings"));
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    resize(core::ScaleValue(865), core::ScaleValue(575));
    setMinimumWidth(600);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto* body = new QHBoxLayout;
    body->setSpacing(0);
    Menu = new controls::TKVMenu(this);
    Menu->setFixedWidth(core::ScaleValue(170));
    auto* pages = new controls::TKVPageControl(this);
    // The menu on the left takes the place of the tabs.
    pages->SetTabsVisible(false);
    Pages = pages;
    Menu->SetPageControl(Pages);
    body->addWidget(Menu);
    body->addWidget(Pages, 1);
    layout->addLayout(body, 1);

    // General
    controls::TKVLayoutPanel* page = AddPage(spGeneral, QStringLiteral("General"), QStringLiteral("General"));
    controls::TKVPropertyGroup* group = NewSettingsGroup(page, 0, QStringLiteral("General"));
    CheckFoundLeft = NewSettingsCheckRow(group, QStringLiteral("Enable Found-Left comment on report"));
    CheckCustomSerials = NewSettingsCheckRow(group, QStringLiteral("Enable custom serial numbers"));
    CheckSounds = NewSettingsCheckRow(group, QStringLiteral("Enable sounds"));
    group = NewSettingsGroup(page, 1, QStringLiteral("User settings"));
    EditLocation = NewSettingsPrintedRow(group, QStringLiteral("Location"));
    CheckInternalCal = NewSettingsCheckRow(group, QStringLiteral("Internal calibration"));
    GroupSecurity = NewSettingsGroup(page, 2, QStringLiteral("Security"));
    CheckProtectSettings = NewSettingsCheckRow(GroupSecurity, QStringLiteral("Protect settings with password"));
    EditPassword = NewSettingsEditRow(GroupSecurity, QStringLiteral("Password"));
    // Typed unseen. The row starts empty on each opening and stays without effect unless something
    // is entered.
    EditPassword->Edit()->setEchoMode(QLineEdit::Password);
    EditCaption = NewSettingsEditRow(GroupSecurity, QStringLiteral("Caption"));
    GroupCalMode = NewSettingsGroup(page, 3, QStringLiteral("Calibration mode"));
    // Index 1 is read as high current in several places, any other index as standard, so the order
    // here is fixed.
    ComboCalMode = NewSettingsListRow(GroupCalMode, QStringLiteral("Calibration mode"),
                                      {QStringLiteral("Standard"), QStringLiteral("High current")});
    CheckISO = NewSettingsCheckRow(GroupCalMode, QStringLiteral("Enable ISO 17025 calibration"));
    CheckISOSpecs = NewSettingsCheckRow(GroupCalMode, QStringLiteral("Include specifications on ISO 17025 report"));

    // Users
    page = AddPage(spUsers, QStringLiteral("Users"), QStringLiteral("Users"));
    group = NewSettingsGroup(page, 0, QStringLiteral("General"));
    // The item index is cast to core::TUserSignatureType on loading and saving; new items must
    // follow that enum.
    ComboSignature = NewSettingsListRow(group, QStringLiteral("Add user signature to report"),
                                        {QStringLiteral("Never"), QStringLiteral("Only for factory cal."),
                                         QStringLiteral("Only for ISO 17025 cal."), QStringLiteral("Always")});
    group = NewSettingsGroup(page, 1, QStringLiteral("Users"));
    ComboUsers = new controls::TKVSearchComboPropertyItem(group);
    ComboUsers->SetText(QStringLiteral("Users"));
    // This row does not come from a builder, so caption and position are set by hand. It must take
    // position 0 to stand above the account rows.
    ComboUsers->SetPositionIndex(0);
    ComboUsers->SearchCombo()->SetStyle(controls::ssDropDownList);
    // UsersButtonClick tells the buttons apart by index: the first added is 0 and adds, the second
    // is 1 and removes.
    ComboUsers->Buttons().Add()->SetIconName(QStringLiteral("ADD"));
    ComboUsers->Buttons().Add()->SetIconName(QStringLiteral("REMOVE"));
    EditAccount = NewSettingsEditRow(group, QStringLiteral("Account"));
    EditDisplayName = NewSettingsEditRow(group, QStringLiteral("Display name"));
    EditSignature = NewSettingsEditRow(group, QStringLiteral("Signature image file name"), true);
    CheckUserUpload = NewSettingsCheckRow(group, QStringLiteral("Enable calibration report upload"));
    ButtonFromLogin = new controls::TKVButtonPropertyItem(group);
    ButtonFromLogin->SetText(QStringLiteral("Get account and display name information from current log-in"));
    // Uses the same count as PlaceSettingsRow, so the button row goes below the rows created
    // before it.
    ButtonFromLogin->SetPositionIndex(static_cast<std::int32_t>(group->ChildControls().size()));

    // External devices: the instrument page is placed by InitForm.
    AddPage(spExternalDevices, QStringLiteral("External devices"), QStringLiteral("External devices"));

    // Database
    page = AddPage(spDatabase, QStringLiteral("Database"), QStringLiteral("Database"));
    group = NewSettingsGroup(page, 0, QStringLiteral("Local database"));
    CheckPDF = NewSettingsCheckRow(group, QStringLiteral("Generate PDF reports"));
    CheckExcel = NewSettingsCheckRow(group, QStringLiteral("Generate Excel reports"),
                                     QStringLiteral("Microsoft Excel must be installed to enable this option."));
    EditDatabase = NewSettingsEditRow(group, QStringLiteral("Database folder"), true);
    CheckXMLOverview =
        NewSettingsCheckRow(group, QStringLiteral("Generate calibration XML overview report and then run:"));
    EditXMLOverviewRun = NewSettingsEditRow(group, QString(), true);
    CheckPDFOverview = NewSettingsCheckRow(group, QStringLiteral("Generate calibration PDF overview report"));
    CheckFailSuffix = NewSettingsCheckRow(group, QStringLiteral("Enable suffix to indicate failed report"));
    // Editable, since the date format is a free template; InitForm supplies some common ones as
    // choices.
    ComboDateFormat = NewSettingsListRow(group, QStringLiteral("Calibration date format"), {}, true);
    group = NewSettingsGroup(page, 1, QStringLiteral("Global database"));
    CheckOnline = NewSettingsCheckRow(group, QStringLiteral("Enable uploading of reports to global database"));
    group = NewSettingsGroup(page, 2, QStringLiteral("Overview report"));
    EditCertFormat = NewSettingsEditRow(group, QStringLiteral("Certificate number format"));
    EditFilePrefix = NewSettingsEditRow(group, QStringLiteral("File prefix"));
    EditPDFFolder = NewSettingsEditRow(group, QStringLiteral("PDF reports folder"), true);
    // Read-only for typing: the folder changes only through the browse button, which returns
    // existing folders.
    EditPDFFolder->Edit()->setReadOnly(true);
    EditArchiveFolder = NewSettingsEditRow(group, QStringLiteral("Reports archives folder"), true);
    EditArchiveFolder->Edit()->setReadOnly(true);

    // Environment
    page = AddPage(spEnvironment, QStringLiteral("Environment"), QStringLiteral("Environment"));
    group = NewSettingsGroup(page, 0, QStringLiteral("Environment server"));
    CheckEnvServer = NewSettingsCheckRow(group, QStringLiteral("Enable environment server"));
    EditEnvHost = NewSettingsEditRow(group, QStringLiteral("Host"));
    EditEnvPort = NewSettingsEditRow(group, QStringLiteral("Port"));
    EditEnvReading = NewSettingsEditRow(group, QStringLiteral("Read measurement data"));
    EditEnvReading->Buttons().Add()->SetIconName(QStringLiteral("REFRESH"));
    // Shows a result and takes no input; ReadEnvironment writes either the measured values or the
    // error text here.
    EditEnvReading->Edit()->setReadOnly(true);
    GroupISOTolerances = NewSettingsGroup(page, 1, QStringLiteral("ISO 17025 calibration environment tolerances"));
    EditISOTemperature = NewSettingsEditRow(GroupISOTolerances, QStringLiteral("Temperature [\u00B0C]"));
    EditISOHumidity = NewSettingsEditRow(GroupISOTolerances, QStringLiteral("Humidity [%]"));

    // Warmup
    page = AddPage(spWarmup, QStringLiteral("Warmup"), QStringLiteral("Warmup"));
    group = NewSettingsGroup(page, 0, QStringLiteral("Instrument warmup"));
    CheckWarmup = NewSettingsCheckRow(group, QStringLiteral("Enable instrument warmup"));
    EditWarmupTime = NewSettingsEditRow(group, QStringLiteral("Default time limit"));
    EditWarmupTemperature = NewSettingsEditRow(group, QStringLiteral("Default temperature limit"));

    // Firmware upgrade
    page = AddPage(spFirmware, QStringLiteral("Firmware upgrade"), QStringLiteral("Firmware upgrade"));
    group = NewSettingsGroup(page, 0, QStringLiteral("Firmware upgrade"));
    CheckFWUpdates = NewSettingsCheckRow(group, QStringLiteral("Automatically check for updates"));
    EditFWPackage = NewSettingsEditRow(group, QStringLiteral("Package file"), true);
    // The index is cast to core::TFirmwareUpgradeMode, so the order of the two items carries
    // meaning.
    ComboFWMode = NewSettingsListRow(group, QStringLiteral("Firmware upgrade mode for automation"),
                                     {QStringLiteral("Upgrade and downgrade"), QStringLiteral("Upgrade only")});

    // Remote control
    page = AddPage(spRemote, QStringLiteral("Remote control"), QStringLiteral("Remote control"));
    group = NewSettingsGroup(page, 0, QStringLiteral("General"));
    CheckRemote = NewSettingsCheckRow(group, QStringLiteral("Enable"));
    EditRemotePort = NewSettingsEditRow(group, QStringLiteral("Port"));
    GroupAuthKeys = NewSettingsGroup(page, 1, QStringLiteral("Authentication keys"));
    {
        auto* holder = new controls::TKVPanel(GroupAuthKeys);
        holder->setMinimumHeight(200);
        auto* holderLayout = new QVBoxLayout(holder);
        auto* buttons = new QHBoxLayout;
        ButtonAddAuthKey = new controls::TKVIconButton(holder);
        ButtonAddAuthKey->SetIconName(QStringLiteral("ADD"));
        ButtonRemoveAuthKey = new controls::TKVIconButton(holder);
        ButtonRemoveAuthKey->SetIconName(QStringLiteral("REMOVE"));
        // Stays disabled until a data cell is selected; ConnectHandlers switches it with the
        // selection of the grid.
        ButtonRemoveAuthKey->setEnabled(false);
        buttons->addWidget(ButtonAddAuthKey);
        buttons->addWidget(ButtonRemoveAuthKey);
        buttons->addStretch();
        holderLayout->addLayout(buttons);
        GridAuthKeys = new controls::TKVDrawGrid(holder);
        // One row for the header and three columns; each key adds a row. AuthKeyCellProps and
        // AuthKeyCellInput go by these column numbers.
        GridAuthKeys->SetGridSize(1, 3);
        GridAuthKeys->SetColumn(0, QStringLiteral("Key"), controls::ctEditText, true, 150, QStringLiteral("Key"));
        GridAuthKeys->SetColumn(1, QStringLiteral("Description"), controls::ctEditText, true, 200,
                                QStringLiteral("Description"));
        // Plain text, because the time is set by the editor itself whenever key or description
        // change.
        GridAuthKeys->SetColumn(2, QStringLiteral("LastChange"), controls::ctText, true, 150,
                                QStringLiteral("Last change"));
        GridAuthKeys->ApplyColumns();
        holderLayout->addWidget(GridAuthKeys, 1);
    }

    // Automation
    page = AddPage(spAutomation, QStringLiteral("Automation"), QStringLiteral("Automation"));
    group = NewSettingsGroup(page, 0, QStringLiteral("General"));
    CheckAutomation = NewSettingsCheckRow(group, QStringLiteral("Enable"));
    CheckPreparedBy = NewSettingsCheckRow(group, QStringLiteral("Add Tray prepared by field to PDF report"));

    // Advanced
    page = AddPage(spAdvanced, QStringLiteral("Advanced"), QStringLiteral("Advanced"));
    group = NewSettingsGroup(page, 0, QStringLiteral("Special test"));
    // Another list that is saved by position, here as core::TSpecialCheck.
    ComboSpecialCheck =
        NewSettingsListRow(group, QStringLiteral("Special test"),
                           {QStringLiteral("Disabled"), QStringLiteral("Gain over samplerate"),
                            QStringLiteral("Gain over samplerate (uncalibrated)"),
                            QStringLiteral("Noise floor problem check"), QStringLiteral("Charge linearity test")});
    group = NewSettingsGroup(page, 1, QStringLiteral("MEMS test"));
    CheckMEMS = NewSettingsCheckRow(group, QStringLiteral("Enable MEMS test"));
    CheckMEMSOneRange =
        NewSettingsCheckRow(group, QStringLiteral("Adjust only first range, approximate factors on other ranges"));

    // Tolerances
    page = AddPage(spTolerances, QStringLiteral("Tolerances"), QStringLiteral("Tolerances"));
    group = NewSettingsGroup(page, 0, QStringLiteral("Limits"));
    EditWarningLimit = NewSettingsEditRow(group, QStringLiteral("Warning limit"));
    EditWarningLimit->SetRightText(QStringLiteral("%"));
    group = NewSettingsGroup(page, 1, QStringLiteral("Tolerance mode"));
    // The position is cast to core::TToleranceMode. Of the three only custom opens the factor rows
    // for editing.
    ComboTolMode = NewSettingsListRow(group, QStringLiteral("Tolerance mode"),
                                      {QStringLiteral("Production tolerances"),
                                       QStringLiteral("Default (wider tolerance for functionality tests)"),
                                       QStringLiteral("Custom")});
    GroupTolFactors = NewSettingsGroup(page, 2, QStringLiteral("Tolerance factors"));
    // This order is shared by UpdateToleranceRows and by the indices 0 to 6 in WriteOptions.
    // Swapping two names here alone would store a factor under the wrong kind.
    const QString factorNames[7] = {QStringLiteral("Analog in"),  QStringLiteral("Analog out"),
                                    QStringLiteral("Excitation"), QStringLiteral("Noise floor"),
                                    QStringLiteral("Filters"),    QStringLiteral("Bridge "),
                                    QStringLiteral("CMR")};
    for (int i = 0; i < 7; ++i)
        EditTolFactors[i] = NewSettingsEditRow(GroupTolFactors, factorNames[i]);

    // Custom fields
    page = AddPage(spCustomFields, QStringLiteral("Custom fields"), QStringLiteral("Custom fields"));
    group = NewSettingsGroup(page, 0, QStringLiteral("Custom logo"));
    EditCustomLogo = NewSettingsEditRow(group, QStringLiteral("Custom logo"), true);
    group = NewSettingsGroup(page, 1, QStringLiteral("Custom fields"));
    {
        auto* holder = new controls::TKVPanel(group);
        holder->setMinimumHeight(200);
        auto* holderLayout = new QVBoxLayout(holder);
        auto* buttons = new QHBoxLayout;
        ButtonAddCustomField = new controls::TKVIconButton(holder);
        ButtonAddCustomField->SetIconName(QStringLiteral("ADD"));
        ButtonRemoveCustomField = new controls::TKVIconButton(holder);
        ButtonRemoveCustomField->SetIconName(QStringLiteral("REMOVE"));
        ButtonRemoveCustomField->setEnabled(false);
        buttons->addWidget(ButtonAddCustomField);
        buttons->addWidget(ButtonRemoveCustomField);
        buttons->addStretch();
        holderLayout->addLayout(buttons);
        GridCustomFields = new controls::TKVDrawGrid(holder);
        // Again the header row only, with four columns whose numbers the CustomField methods rely
        // on.
        GridCustomFields->SetGridSize(1, 4);
        GridCustomFields->SetColumn(0, QStringLiteral("Idx"), controls::ctText, true, 50, QStringLiteral("Idx"));
        GridCustomFields->SetColumn(1, QStringLiteral("Name"), controls::ctEditText, true, 150, QStringLiteral("Name"));
        // The choices are not stored with the column; the grid asks for them through
        // OnCellGetComboItems.
        GridCustomFields->SetColumn(2, QStringLiteral("Type"), controls::ctCombobox, true, 100, QStringLiteral("Type"));
        GridCustomFields->SetColumn(3, QStringLiteral("Value"), controls::ctEditText, true, 150,
                                    QStringLiteral("Value"));
        GridCustomFields->ApplyColumns();
        holderLayout->addWidget(GridCustomFields, 1);
    }

    // Experimental
    page = AddPage(spExperimental, QStringLiteral("Experimental"), QStringLiteral("Experimental"));
    group = NewSettingsGroup(page, 0, QString());
    NewSettingsLabelRow(group,
                        QStringLiteral("WARNING! These experimental features may change, break, or disappear at any "
                                       "time. We make absolutely no guarantees about what may happen if you turn "
                                       "one of these features on."));
    GroupExpGeneral = NewSettingsGroup(page, 1, QStringLiteral("General"));
    CheckAdvancedMode = NewSettingsCheckRow(
        GroupExpGeneral, QStringLiteral("Advanced mode"),
        QStringLiteral("Enables additional features used for development and debugging. Use at your own risk!"));
    CheckSimulation =
        NewSettingsCheckRow(GroupExpGeneral, QStringLiteral("External device simulation"),
                            QStringLiteral("Enables usage of the software without external devices connected."));
    CheckLogging =
        NewSettingsCheckRow(GroupExpGeneral, QStringLiteral("Enable logging"),
                            QStringLiteral("Enables generating log files used for development and debugging. "
                                           "Generates a lot of files, enable only if required!"));
    CheckMeasurementStoring = NewSettingsCheckRow(
        GroupExpGeneral, QStringLiteral("Enable storing of measurement data"),
        QStringLiteral(
            "Enables storing measurement files during the calibration procedure. Generates a lot of possibly "
            "huge files, enable only if required!"));
    group = NewSettingsGroup(page, 2, QStringLiteral("Production"));
    CheckColorByPercents = NewSettingsCheckRow(
        group, QStringLiteral("Enable advanced color palette based on percent of tolerance"),
        QStringLiteral("Enables advanced color palette in the calibration procedure progress to better reflect the "
                       "percent of tolerance results."));
    CheckProfiling = NewSettingsCheckRow(
        group, QStringLiteral("Enable calibration procedure profiling"),
        QStringLiteral("Enables measuring running, waiting and total time during the calibration procedure"));
    CheckVerifySerials = NewSettingsCheckRow(
        group, QStringLiteral("Verify serial numbers before calibration"),
        QStringLiteral(
            "Forces a verification of the programmed serial numbers and printed on the labels of the modules "
            "before calibration procedure."));
    GroupISOCertification = NewSettingsGroup(page, 3, QStringLiteral("ISO 17025 certification"));
    CheckUncertaintyLogging = NewSettingsCheckRow(
        GroupISOCertification, QStringLiteral("Enable uncertainty calculation logging"),
        QStringLiteral(
            "Enables generating log files for ISO 17025 uncertainty development, debugging and evaluations."));
    CheckMultimeterTests =
        NewSettingsCheckRow(GroupISOCertification, QStringLiteral("Enable multimeter tests"),
                            QStringLiteral("Enables multimeter tests for ISO 17025 uncertainty evaluations."));
    group = NewSettingsGroup(page, 4, QStringLiteral("Development"));
    // The row is the negation of its option: checked means that high sample rate calibration is
    // off. InitForm and WriteOptions both invert it.
    CheckNoHighSampleRate = NewSettingsCheckRow(
        group, QStringLiteral("Disable high sample rate calibration tests"),
        QStringLiteral("Disables performing calibration tests for devices with bandwidth limitations (where possible, "
                       "disables tests with sample rates > 2MSa/s)."));
    CheckImprovedUncertainty = NewSettingsCheckRow(
        group, QStringLiteral("Enable improved uncertainty calculations"),
        QStringLiteral("Enables improved uncertainty calculations meant for the DUV-EZI version 3 release."));
    CheckCurrentClamp = NewSettingsCheckRow(
        group, QStringLiteral("Enable current clamp calibration"),
        QStringLiteral("Enables current clamp calibration initialization and calibration support."));
    CheckMarokinRestart = NewSettingsCheckRow(
        group, QStringLiteral("Enable MarokinX restart"),
        QStringLiteral("Offers to restart MarokinX in case of a termination or crash during the calibration procedure. "
                       "It is intended mostly for development."));
    CheckAutoRestart = NewSettingsCheckRow(
        group, QStringLiteral("Enable auto restart acquisition"),
        QStringLiteral("During calibration automatically forces restart of acquisition if it stops for any reason."));

    // Bottom panel
    auto* bottom = new QWidget(this);
    bottom->setFixedHeight(core::ScaleValue(41));
    auto* buttons = new QHBoxLayout(bottom);
    buttons->setContentsMargins(8, 6, 8, 6);
    buttons->addStretch(1);
    auto* ok = new controls::TKVButton(QStringLiteral("OK"), bottom);
    auto* cancel = new controls::TKVButton(QStringLiteral("Cancel"), bottom);
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    layout->addWidget(bottom);
    // ButtonOKClick decides itself whether to call accept, so a failed check leaves the dialog
    // open.
    connect(ok, &QPushButton::clicked, this, [this]() { ButtonOKClick(); });
    // Cancel never reaches WriteOptions, so the changes in the rows and in the copies are dropped;
    // the next InitForm loads them anew.
    connect(cancel, &QPushButton::clicked, this, [this]() { reject(); });
}

// Wires the controls made by BuildForm. OnButtonClick holds one handler, and a later assignment
// replaces an earlier one. Handlers that touch the external devices frame test for it first,
// because it exists only after the first InitForm.
void TSettingsForm::ConnectHandlers()
{
    auto onVisible = [this](controls::TKVCustomPropertyItem*, controls::TKVPropButton*) { UpdateItemsVisibility(); };
    // These rows change what else is visible or enabled. CheckISO and CheckAutomation get a gated
    // handler further down that takes the place of this one and updates the visibility itself.
    for (controls::TKVButtonPropertyItem* row :
         {CheckOnline, CheckXMLOverview, CheckEnvServer, CheckWarmup, CheckFWUpdates, CheckRemote, CheckAdvancedMode,
          CheckISO, CheckAutomation})
        row->OnButtonClick = onVisible;
    // This box unlocks the calibration mode group, the automation page and the improved
    // uncertainty row, so it stays checked only after the code was accepted.
    CheckInternalCal->OnButtonClick = [this](controls::TKVCustomPropertyItem*, controls::TKVPropButton*) {
        GatedClick(CheckInternalCal, &TSettingsForm::AskInternalModeAccess);
    };
    CheckAutomation->OnButtonClick = [this](controls::TKVCustomPropertyItem*, controls::TKVPropButton*) {
        GatedClick(CheckAutomation, &TSettingsForm::AskAutomationModeAccess);
    };
    CheckISO->OnButtonClick = [this](controls::TKVCustomPropertyItem*, controls::TKVPropButton*) {
        GatedClick(CheckISO, &TSettingsForm::AskISO17025Access);
    };
    CheckImprovedUncertainty->OnButtonClick = [this](controls::TKVCustomPropertyItem*, controls::TKVPropButton*) {
        GatedClick(CheckImprovedUncertainty, &TSettingsForm::AskImprovedUncertaintyAccess);
    };
    // Emitted for a choice by the operator, not for an index set by code. That is why
    // UpdateItemsVisibility sets the frame's mode itself when it resets the combo.
    connect(ComboCalMode->ComboBox(), &QComboBox::activated, this, [this](int) {
        if (FExtDevicesSettings)
            FExtDevicesSettings->FCalibrationMode =
                ComboCalMode->ComboBox()->ItemIndex() == 1 ? core::cmHighCurrent : core::cmStandard;
    });
    connect(ComboTolMode->ComboBox(), &QComboBox::activated, this, [this](int) { ToleranceModeChange(); });
    // Also fires for text set by code, hence the FSelfChange test: InitForm clears and refills the
    // combo, and the passing states must not reach the date pickers.
    connect(ComboDateFormat->ComboBox(), &QComboBox::currentTextChanged, this, [this](const QString& AText) {
        if (FExtDevicesSettings && !FSelfChange)
            FExtDevicesSettings->SetDatePickerFormat(core::DateTemplateToPickerFormat(AText, false));
    });
    EditEnvReading->OnButtonClick = [this](controls::TKVCustomPropertyItem*, controls::TKVPropButton*) {
        ReadEnvironment();
    };
    // The lambda copies row and title, as it outlives this method.
    auto folderButton = [this](controls::TKVEditPropertyItem* ARow, const QString& ATitle) {
        ARow->OnButtonClick = [this, ARow, ATitle](controls::TKVCustomPropertyItem*, controls::TKVPropButton*) {
            const QString folder = QFileDialog::getExistingDirectory(this, ATitle, SettingsRowText(ARow));
            // An empty result means the dialog was cancelled; the folder shown before is kept.
            if (!folder.isEmpty())
                SetSettingsRowText(ARow, folder);
        };
    };
    folderButton(EditDatabase, QStringLiteral("Select database folder"));
    folderButton(EditPDFFolder, QStringLiteral("Select PDF overview folder"));
    folderButton(EditArchiveFolder, QStringLiteral("Select archives overview folder"));
    auto fileButton = [this](controls::TKVEditPropertyItem* ARow, const QString& ATitle, const QString& AFilter) {
        // Starts in the folder of the file now entered. As with folders, cancelling changes
        // nothing.
        ARow->OnButtonClick = [this, ARow, ATitle, AFilter](controls::TKVCustomPropertyItem*,
                                                            controls::TKVPropButton*) {
            const QString start = QFileInfo(SettingsRowText(ARow)).absolutePath();
            const QString file = QFileDialog::getOpenFileName(this, ATitle, start, AFilter);
            if (!file.isEmpty())
                SetSettingsRowText(ARow, file);
        };
    };
    fileButton(EditXMLOverviewRun, QStringLiteral("Select executable..."),
               QStringLiteral("Executable (*.exe,*.bat,*.cmd) (*.exe *.bat *.cmd);;Any file (*.*) (*)"));
    fileButton(EditFWPackage, QStringLiteral("Open firmware package file..."),
               QStringLiteral("Firmware package files (*.vzu) (*.vzu)"));
    fileButton(EditCustomLogo, QStringLiteral("Open logo image file..."),
               QStringLiteral("Image files (*.png,*.jpg) (*.png *.jpg)"));
    Menu->OnChangeSelectedItem = [this](controls::TKVMenuItem* AItem) {
        if (AItem && AItem->PageControlIndex() == spUsers)
            ComboUsers->SearchCombo()->setFocus();
        // The frame gets the values now shown, which may not be saved yet, and they must be set
        // before FrameEnter so that it enters with them.
        if (AItem && AItem->PageControlIndex() == spExternalDevices && FExtDevicesSettings) {
            FExtDevicesSettings->FCalibrationMode =
                ComboCalMode->ComboBox()->ItemIndex() == 1 ? core::cmHighCurrent : core::cmStandard;
            FExtDevicesSettings->FInternalCalMode = SettingsRowChecked(CheckInternalCal);
            FExtDevicesSettings->FrameEnter();
        }
    };

    // Users editor
    ComboUsers->OnButtonClick = [this](controls::TKVCustomPropertyItem*, controls::TKVPropButton* AButton) {
        UsersButtonClick(AButton->Index());
    };
    // Reports a choice made in the drop-down. The index is a position in FCalUsers, because
    // FillUsersCombo adds the names in list order.
    ComboUsers->SearchCombo()->OnDropDownItemSelected = [this](controls::TSearchComboBox* ASender, const QString&,
                                                               controls::TSearchItem*) {
        SelectUserInCombo(ASender->ItemIndex());
    };
    // textChanged also fires for text set by code. GetDataFromLoginClick and the signature file
    // dialog depend on it to reach the user; loading code suppresses it with FSelfChange.
    connect(EditAccount->Edit(), &QLineEdit::textChanged, this, [this](const QString&) { EditAccountChange(); });
    connect(EditDisplayName->Edit(), &QLineEdit::textChanged, this,
            [this](const QString&) { EditDisplayNameChange(); });
    connect(EditSignature->Edit(), &QLineEdit::textChanged, this, [this](const QString&) { EditSignatureChange(); });
    EditSignature->OnButtonClick = [this](controls::TKVCustomPropertyItem*, controls::TKVPropButton*) {
        const QString start = QFileInfo(SettingsRowText(EditCustomLogo)).absolutePath();
        const QString file = QFileDialog::getOpenFileName(this, QStringLiteral("Open signature image file..."), start,
                                                          QStringLiteral("Image files (*.png,*.jpg) (*.png *.jpg)"));
        if (!file.isEmpty())
            SetSettingsRowText(EditSignature, file);
    };
    CheckUserUpload->OnButtonClick = [this](controls::TKVCustomPropertyItem*, controls::TKVPropButton*) {
        UserUploadClick();
    };
    ButtonFromLogin->OnButtonClick = [this](controls::TKVCustomPropertyItem*, controls::TKVPropButton*) {
        GetDataFromLoginClick();
    };

    // Grids
    GridCustomFields->OnCellGetProps = [this](controls::TKVDrawGrid*, int ACol, int ARow,
                                              controls::TKVCellProps& AProps) {
        CustomFieldCellProps(ACol, ARow, AProps);
    };
    GridCustomFields->OnCellGetComboItems = [this](controls::TKVDrawGrid*, int ACol, int ARow,
                                                   controls::TKVCellComboItems& AItems) {
        for (const QString& item : CustomFieldComboItems(ACol, ARow))
            AItems.Add(item);
    };
    GridCustomFields->OnCellInput = [this](controls::TKVDrawGrid*, int ACol, int ARow, controls::TKVCellInput& AInput) {
        CustomFieldCellInput(ACol, ARow, AInput);
    };
    GridCustomFields->OnCellSelected = [this](controls::TKVDrawGrid*, int, int ARow, bool ASelect) {
        // Row 0 is the header, so selecting it does not enable the button.
        if (ASelect && ARow > 0)
            ButtonRemoveCustomField->setEnabled(true);
    };
    GridCustomFields->OnCellsDeselect = [this](controls::TKVDrawGrid*) { ButtonRemoveCustomField->setEnabled(false); };
    ButtonAddCustomField->OnClick = [this](auto*) { AddCustomField(); };
    ButtonRemoveCustomField->OnClick = [this](auto*) {
        // The cursor counts rows as displayed. After sorting, the displayed row 1 may be another
        // field, so it is converted before the removal.
        RemoveCustomField(GridCustomFields->GetRealRow(GridCustomFields->CursorRow()));
    };
    GridAuthKeys->OnCellGetProps = [this](controls::TKVDrawGrid*, int ACol, int ARow, controls::TKVCellProps& AProps) {
        AuthKeyCellProps(ACol, ARow, AProps);
    };
    GridAuthKeys->OnCellInput = [this](controls::TKVDrawGrid*, int ACol, int ARow, controls::TKVCellInput& AInput) {
        AuthKeyCellInput(ACol, ARow, AInput);
    };
    // Same interplay of selection and remove button as in the custom fields grid.
    GridAuthKeys->OnCellSelected = [this](controls::TKVDrawGrid*, int, int ARow, bool ASelect) {
        if (ASelect && ARow > 0)
            ButtonRemoveAuthKey->setEnabled(true);
    };
    GridAuthKeys->OnCellsDeselect = [this](controls::TKVDrawGrid*) { ButtonRemoveAuthKey->setEnabled(false); };
    ButtonAddAuthKey->OnClick = [this](auto*) { AddAuthKey(); };
    ButtonRemoveAuthKey->OnClick = [this](auto*) {
        // Converted from displayed to real row here as well, since RemoveAuthKey deletes by
        // position in the list.
        RemoveAuthKey(GridAuthKeys->GetRealRow(GridAuthKeys->CursorRow()));
    };

    // Every key press of the dialog reaches the reveal sequence first.
    QApplication::instance()->installEventFilter(this);
}

// ---------------------------------------------------------------------------------------------
// Opening

void TSettingsForm::InitForm()
{
    // Loading fills the edits through the same signals as typing. The flag keeps the user handlers
    // and the date format handler quiet for the whole method.
    FSelfChange = true;
    // Clears the flag when the method is left in any way, including by an exception; a flag left
    // set would make the user editor ignore all input.
    struct TSelfChangeReset {
        bool& Flag;
        ~TSelfChangeReset() { Flag = false; }
    } reset{FSelfChange};
    // Each opening starts with the two hidden rows concealed again, whatever was revealed last
    // time.
    FDebugMode = dmOff;
    core::TCalOptions& o = FOptions;
    const bool internal = o.InternalModeEnabled();

    SetSettingsRowChecked(CheckFoundLeft, o.FoundLeftEnabled());
    SetSettingsRowChecked(CheckCustomSerials, o.CustomSerialNumbersEnabled());
    SetSettingsRowChecked(CheckSounds, o.SoundEnabled());
    SetSettingsRowText(EditLocation, o.Location());
    SetSettingsRowChecked(CheckInternalCal, internal);
    SetSettingsRowChecked(CheckProtectSettings, o.ProtectedSettingsEnabled());
    SetSettingsRowText(EditPassword, QString()); // the stored hash stays unless a new text is typed
    SetSettingsRowText(EditCaption, o.ProgramCaption());
    // An index, not the enum value: 1 for high current and 0 for everything else.
    ComboCalMode->ComboBox()->SetItemIndex(o.CalibrationMode() == core::cmHighCurrent ? 1 : 0);
    // ISO calibration exists only inside the internal mode, so a stored setting without that mode
    // is shown as off.
    SetSettingsRowChecked(CheckISO, internal && o.ISO17025CalibrationEnabled());
    SetSettingsRowChecked(CheckISOSpecs, o.ISO17025SpecificationsEnabled());

    ComboSignature->ComboBox()->SetItemIndex(static_cast<int>(o.UserSignatureType()));
    // Comes inside the FSelfChange span; InitUsers copies the users and shows the selected one.
    InitUsers();

    // Created once and reused when the form is initialised again. Keeping the registration in the
    // same block also prevents the frame's rows from being added to FNumberRows twice.
    if (!FExtDevicesSettings) {
        FExtDevicesSettings = new TExternalDevicesSettingsFrame(FOptions, FStandardDevices, FHighCurrentDevices, this);
        FExtDevicesPage->layout()->addWidget(FExtDevicesSettings);
        // The loop variable is a copy, so the changed Reveal lives only in FNumberRows and the
        // frame keeps its own.
        for (TSettingsNumberRow row : FExtDevicesSettings->NumberRows()) {
            // Kept before Reveal is replaced, so that the new function can call the old one. It
            // opens the dialog page first and then lets the frame show the part that holds the
            // row.
            const std::function<void()> showRow = row.Reveal;
            row.Reveal = [this, showRow]() {
                ShowPage(spExternalDevices);
                if (showRow)
                    showRow();
            };
            FNumberRows.push_back(row);
        }
    }
    // The frame reads these members, so they are set before InitFrame. The mode comes from the
    // option here, while the menu handler later passes the one shown in the combo.
    FExtDevicesSettings->FCalibrationMode = o.CalibrationMode();
    FExtDevicesSettings->FNotificationWindow = FNotificationWindow;
    FExtDevicesSettings->InitFrame();

    SetSettingsRowChecked(CheckPDF, o.GeneratePDFReportsEnabled());
    SetSettingsRowChecked(CheckExcel, o.GenerateExcelReportsEnabled());
    // Only the enabled state depends on Excel; a stored check stays visible, and CheckCanCloseRows
    // deals with it on OK.
    CheckExcel->SetEnabled(reports::TExcel::IsExcelInstalled());
    SetSettingsRowText(EditDatabase, o.DatabasePath());
    SetSettingsRowChecked(CheckXMLOverview, o.OverviewXMLReportEnabled());
    SetSettingsRowText(EditXMLOverviewRun, o.OverviewXMLReportRun());
    SetSettingsRowChecked(CheckPDFOverview, o.OverviewPDFReportEnabled());
    SetSettingsRowChecked(CheckFailSuffix, o.UseFailSuffixForPDFReports());
    SetSettingsRowChecked(CheckOnline, o.OnlineMode());
    // Names the variables the certificate number format can contain, as this row has no other
    // explanation.
    EditCertFormat->setToolTip(
        QStringLiteral("Variables:\r\n  %filePrefix\r\n  %systemSN\r\n  %yy / %yyyy\r\n  %mm\r\n  %dd\r\n  %counter"));
    SetSettingsRowText(EditCertFormat, o.OverviewPDFReportFormat());
    SetSettingsRowText(EditFilePrefix, o.OverviewPDFReportFilePrefix());
    SetSettingsRowText(EditPDFFolder, o.OverviewPDFReportFolder());
    SetSettingsRowText(EditArchiveFolder, o.OverviewArchiveReportFolder());
    ComboDateFormat->setToolTip(SettingsDateFormatHint());
    ComboDateFormat->ComboBox()->clear();
    ComboDateFormat->ComboBox()->addItems(
        {QStringLiteral("%dd.%mm.%yyyy <%hh:%nn:%ss>"), QStringLiteral("%mm/%dd/%yyyy <%hh:%nn:%ss>"),
         QStringLiteral("%dd %mmmm, %yyyy <%hh:%nn:%ss>"), QStringLiteral("%mmmm %dd, %yyyy <%hh:%nn:%ss>")});
    // Set after the items were filled, so that a stored template of the operator's own is shown
    // even if it is none of the four.
    ComboDateFormat->ComboBox()->setEditText(o.CalibrationDateFormat());

    SetSettingsRowChecked(CheckEnvServer, o.EnvironmentServerEnabled());
    SetSettingsRowText(EditEnvHost, o.EnvironmentServerHost());
    SetSettingsRowText(EditEnvPort, QString::number(o.EnvironmentServerPort()));
    // Host and port must already be in their rows, since ReadEnvironment takes them from there and
    // not from the options. With the server off no reading is attempted.
    if (o.EnvironmentServerEnabled())
        ReadEnvironment();
    else
        SetSettingsRowText(EditEnvReading, QString());
    SetSettingsRowText(EditISOTemperature, SettingsOneDecimal(o.ISO17025TemperatureTolerance()));
    SetSettingsRowText(EditISOHumidity, SettingsOneDecimal(o.ISO17025HumidityTolerance()));
    SetSettingsRowChecked(CheckWarmup, o.WarmupEnabled());
    SetSettingsRowText(EditWarmupTime, QString::number(o.WarmupTimeLimit()));
    SetSettingsRowText(EditWarmupTemperature, SettingsOneDecimal(o.WarmupTemperatureLimit()));

    SetSettingsRowChecked(CheckFWUpdates, o.FirmwarePackageCheckForUpdates());
    SetSettingsRowText(EditFWPackage, o.FirmwarePackageFile());
    ComboFWMode->ComboBox()->SetItemIndex(static_cast<int>(o.FirmwareUpgradeMode()));
    SetSettingsRowChecked(CheckRemote, o.RemoteServerEnabled());
    SetSettingsRowText(EditRemotePort, QString::number(o.RemoteServerPort()));
    // The key list, the custom fields and the tolerances are edited on copies until OK.
    FAuthKeys->Clear();
    // Deep copy by value. AddKey returns the new entry, and its LastChange is then set to the
    // stored time, so that opening the dialog does not alter when a key was last changed.
    for (int i = 0; i < o.RemoteServerAuthKeys().Count(); ++i) {
        const core::TAuthKeyField* key = o.RemoteServerAuthKeys().Items(i);
        FAuthKeys->AddKey(key->Key, key->Description)->LastChange = key->LastChange;
    }
    GridAuthKeys->SetRowCount(FAuthKeys->Count() + 1);
    GridAuthKeys->InvalidateGrid();

    SetSettingsRowChecked(CheckAutomation, o.AutomationModeEnabled());
    SetSettingsRowChecked(CheckPreparedBy, o.PreparedByFieldEnabled());
    ComboSpecialCheck->ComboBox()->SetItemIndex(static_cast<int>(o.SpecialCheck()));
    SetSettingsRowChecked(CheckMEMS, o.MEMSTestEnabled());
    SetSettingsRowChecked(CheckMEMSOneRange, o.MEMSTestOneRangeAdjust());
    // Shown as a whole number: 79.6 becomes 80, and OK stores 80 unless the row is edited.
    SetSettingsRowText(EditWarningLimit, QString::number(std::lround(o.ToleranceWarningLimit())));
    *FTolerances = FOptions.Tolerances();
    // Loads from the copy and not from the options, as the tolerance rows follow the copy from
    // here on.
    ComboTolMode->ComboBox()->SetItemIndex(static_cast<int>(FTolerances->ToleranceMode()));
    UpdateToleranceRows();
    SetSettingsRowText(EditCustomLogo, o.CustomLogoFilename());
    FCustomFields->Clear();
    // Copied entry by entry in order, because the grid and the final write-back both work by
    // position.
    for (int i = 0; i < o.CustomFields().Count(); ++i) {
        const core::TCustomField* field = o.CustomFields().Items(i);
        FCustomFields->AddField(field->Name, field->Value, field->CFType);
    }
    GridCustomFields->SetRowCount(FCustomFields->Count() + 1);
    GridCustomFields->InvalidateGrid();

    SetSettingsRowChecked(CheckAdvancedMode, o.AdvancedModeEnabled());
    SetSettingsRowChecked(CheckSimulation, o.SimulationEnabled());
    SetSettingsRowChecked(CheckLogging, o.LoggingEnabled());
    SetSettingsRowChecked(CheckMeasurementStoring, o.MeasurementStoringEnabled());
    SetSettingsRowChecked(CheckColorByPercents, o.ColorByPercentsEnabled());
    SetSettingsRowChecked(CheckProfiling, o.CalibrationProcedureProfilingEnabled());
    SetSettingsRowChecked(CheckVerifySerials, o.VerifySerialNumbersEnabled());
    SetSettingsRowChecked(CheckUncertaintyLogging, o.UncertaintyCalculationLoggingEnabled());
    SetSettingsRowChecked(CheckMultimeterTests, o.ISO17025MultimeterTestEnabled());
    // Negated on purpose: the row says "disable", the option says "enabled".
    SetSettingsRowChecked(CheckNoHighSampleRate, !o.HighSampleRateCalibrationEnabled());
    SetSettingsRowChecked(CheckImprovedUncertainty, o.ImprovedUncertaintyCalculationEnabled());
    SetSettingsRowChecked(CheckCurrentClamp, o.CurrentClampCalibrationEnabled());
    SetSettingsRowChecked(CheckMarokinRestart, o.MarokinRestartEnabled());
    SetSettingsRowChecked(CheckAutoRestart, o.AutoRestartAcquisitionEnabled());

    // Only after all rows are loaded, as it reads the check boxes and clears those that depend on
    // a mode that is off. Called earlier, a row loaded later could undo that.
    UpdateItemsVisibility();
    Menu->setFocus();
    ShowPage(spGeneral);
}

void TSettingsForm::ShowPage(int AIndex)
{
    // The limit of 13 is the number of entries in TSettingsPageIndex and has to grow with it. The
    // menu selection is moved too, so that it matches the page when a failed check opens it.
    if (AIndex >= 0 && AIndex < 13 && MenuItems[AIndex])
        Menu->SetSelectedItem(MenuItems[AIndex]);
    Pages->setCurrentIndex(AIndex);
}

// Shows the factors of the working copy and opens them for editing in custom mode only. Setting
// the texts fires the number check, which also clears marks left by earlier wrong input.
void TSettingsForm::UpdateToleranceRows()
{
    const core::TToleranceFactors& t = *FTolerances;
    // Same order as factorNames in BuildForm; position i here belongs to EditTolFactors[i].
    const double factors[7] = {t.AIToleranceFactor(),         t.AOToleranceFactor(),      t.ExcToleranceFactor(),
                               t.NoiseFloorToleranceFactor(), t.FiltersToleranceFactor(), t.BridgeToleranceFactor(),
                               t.CMRToleranceFactor()};
    for (int i = 0; i < 7; ++i)
        SetSettingsRowText(EditTolFactors[i], core::FloatToStr(factors[i]));
    GroupTolFactors->setEnabled(t.ToleranceMode() == core::tmCustom);
    // The rows get their own flag besides the group's. In the other modes IsSettingsRowEditable is
    // then false for them and OK skips their check.
    for (controls::TKVEditPropertyItem* row : EditTolFactors)
        row->SetEnabled(t.ToleranceMode() == core::tmCustom);
}

void TSettingsForm::ToleranceModeChange()
{
    const int index = ComboTolMode->ComboBox()->ItemIndex();
    // No item selected gives -1, which is no mode.
    if (index < 0)
        return;
    // Changes the copy only. The rows are refreshed afterwards, because setting a mode brings its
    // preset factors.
    FTolerances->SetToleranceMode(static_cast<core::TToleranceMode>(index));
    UpdateToleranceRows();
}

// Asks the server with the host and port as typed, so a connection can be tried before it is
// saved. Nothing is stored but the text of the reading row.
void TSettingsForm::ReadEnvironment()
{
    const std::int32_t port = SettingsEnvironmentReadingPort(SettingsRowText(EditEnvPort));
    double temperature = 0;
    double humidity = 0;
    const QString error =
        core::TCalOptions::GetEnvironmentInfo(SettingsRowText(EditEnvHost), port, temperature, humidity);
    // An empty string means success. A reading of 23.456 and 45 is shown as "23.46 °C, 45.00 %";
    // in the failing case the two numbers are not used.
    if (!error.isEmpty())
        SetSettingsRowText(EditEnvReading, QStringLiteral("Failed: ") + error);
    else
        SetSettingsRowText(EditEnvReading, QString::asprintf("%.2f \u00B0C, %.2f %%", temperature, humidity));
}

// ---------------------------------------------------------------------------------------------
// Visibility rules

void TSettingsForm::SetCheckedRow(controls::TKVButtonPropertyItem* ARow, bool AChecked)
{
    SetSettingsRowChecked(ARow, AChecked);
}

// Applies all dependencies at once and is called after any change that may matter. It both hides
// rows and unchecks several of them, so that a feature whose condition is gone is also saved as
// off. The order counts: each check box is read after the block that may have cleared it.
void TSettingsForm::UpdateItemsVisibility()
{
    const bool advanced = SettingsRowChecked(CheckAdvancedMode);
    const bool internal = SettingsRowChecked(CheckInternalCal);
    // 1
    GroupSecurity->setVisible(advanced);
    // The group is about to be out of sight, so password protection must not stay on unnoticed.
    if (!advanced)
        SetCheckedRow(CheckProtectSettings, false);
    // 2
    GroupCalMode->setVisible(internal);
    // Without internal mode the calibration mode falls back to standard in both places that hold
    // it, the combo and the frame. The ISO box goes off too, which the later blocks then see.
    if (!internal) {
        ComboCalMode->ComboBox()->SetItemIndex(0);
        SetCheckedRow(CheckISO, false);
        if (FExtDevicesSettings)
            FExtDevicesSettings->FCalibrationMode = core::cmStandard;
    }
    // Must be read after the internal mode block, which may just have cleared the box; an earlier
    // read would leave the ISO rows visible.
    const bool iso = SettingsRowChecked(CheckISO);
    // 3, 4, 5, 6, 7, 8
    CheckISOSpecs->SetEnabled(iso);
    // Uploading per user has a meaning only if uploading is enabled at all. The user's own setting
    // is kept while the row is hidden.
    CheckUserUpload->setVisible(SettingsRowChecked(CheckOnline));
    const bool env = SettingsRowChecked(CheckEnvServer);
    // Disabled rows also drop out of the number check: with the server off, a bad port text does
    // not block OK.
    EditEnvHost->SetEnabled(env);
    EditEnvPort->SetEnabled(env);
    EditEnvReading->SetEnabled(env);
    GroupISOTolerances->setVisible(iso);
    EditXMLOverviewRun->SetEnabled(SettingsRowChecked(CheckXMLOverview));
    EditWarmupTime->SetEnabled(SettingsRowChecked(CheckWarmup));
    EditWarmupTemperature->SetEnabled(SettingsRowChecked(CheckWarmup));
    // 9, 10
    MenuItems[spFirmware]->setVisible(advanced);
    // The package file is chosen by hand only when the automatic check for updates is off.
    EditFWPackage->SetEnabled(!SettingsRowChecked(CheckFWUpdates));
    // 11, 12
    MenuItems[spRemote]->setVisible(advanced);
    // The page is hidden without advanced mode, so the remote server is switched off with it;
    // remote is read after that.
    if (!advanced)
        SetCheckedRow(CheckRemote, false);
    const bool remote = SettingsRowChecked(CheckRemote);
    EditRemotePort->SetEnabled(remote);
    // The group and the grid are switched together, so the key editor is closed while remote
    // control is off.
    GroupAuthKeys->setEnabled(remote);
    GridAuthKeys->setEnabled(remote);
    // 13, 14
    MenuItems[spAutomation]->setVisible(internal);
    // Same pattern as for remote control, but tied to internal mode; the "prepared by" row below
    // reads the box after it was cleared.
    if (!internal)
        SetCheckedRow(CheckAutomation, false);
    CheckPreparedBy->SetEnabled(SettingsRowChecked(CheckAutomation));
    // 15, 16
    MenuItems[spAdvanced]->setVisible(advanced);
    // Only hidden, not cleared: the stored palette choice survives while internal mode is off.
    CheckColorByPercents->setVisible(internal);
    // 17
    GroupISOCertification->setVisible(iso);
    // Clears the two certification rows, as they would otherwise stay active without ISO
    // calibration.
    if (!iso) {
        SetCheckedRow(CheckMultimeterTests, false);
        SetCheckedRow(CheckUncertaintyLogging, false);
    }
    // 18, 19
    CheckImprovedUncertainty->setVisible(internal);
    // The row is gated by a code; leaving internal mode clears it, so it has to be unlocked again.
    if (!internal)
        SetCheckedRow(CheckImprovedUncertainty, false);
    // These three are hidden without advanced mode but keep their checks, and WriteOptions saves
    // them as they are.
    CheckMarokinRestart->setVisible(advanced);
    CheckProfiling->setVisible(advanced);
    CheckCurrentClamp->setVisible(advanced);
    // 20
    UpdateDebugMode();
}

// ---------------------------------------------------------------------------------------------
// Gates and the reveal sequence

bool TSettingsForm::AskAccess(TSettingsGate AGate, bool ARequested, const QString& ABoardMessage)
{
    // Switching off needs no code. False is then the new state of the box and not a refusal.
    if (!ARequested)
        return false;
    // An empty message means that the gate does not depend on the board. Otherwise the board is
    // tested first, so nobody is asked for a code that could not help.
    if (!ABoardMessage.isEmpty() && !(FExtDevicesSettings && FExtDevicesSettings->IsDuvEzi2Selected())) {
        SettingsMessage(ABoardMessage, core::mtInformation, core::TMsgDlgButtons{core::mbOK}, core::mrOk);
        return false;
    }
    QString entered;
    // Cancelling the prompt ends quietly, without the pause and without the "Wrong password."
    // message.
    if (!FCodePrompt || !FCodePrompt(entered))
        return false;
    if (FAccess.CheckCode(AGate, entered))
        return true;
    // Two seconds of waiting after a wrong code slow down repeated tries.
    if (FSleeper)
        FSleeper(2000);
    SettingsMessage(QStringLiteral("Wrong password."), core::mtInformation, core::TMsgDlgButtons{core::mbOK},
                    core::mrOk);
    return false;
}

// Needs only the code, no particular board. Besides the click on the box, ButtonOKClick calls it
// for a restricted location.
bool TSettingsForm::AskInternalModeAccess(bool ARequested)
{
    return AskAccess(sgInternalMode, ARequested, QString());
}

bool TSettingsForm::AskAutomationModeAccess(bool ARequested)
{
    return AskAccess(sgAutomationMode, ARequested, QString());
}

// The board is required at this point, and WriteOptions tests it again, since another board can be
// selected after the box was checked.
bool TSettingsForm::AskISO17025Access(bool ARequested)
{
    return AskAccess(sgISO17025, ARequested,
                     QStringLiteral("ISO 17025 calibration procedure can only be performed with DUV-EZI 2."));
}

bool TSettingsForm::AskImprovedUncertaintyAccess(bool ARequested)
{
    return AskAccess(sgImprovedUncertainty, ARequested,
                     QStringLiteral("Improved uncertainty calculations are only available with DUV-EZI 2."));
}

// The box already shows the requested state when this runs. The gate's answer is written back: a
// wrong code turns the fresh check off again, and unchecking passes through as false.
void TSettingsForm::GatedClick(controls::TKVButtonPropertyItem* ARow, bool (TSettingsForm::*AGate)(bool))
{
    SetSettingsRowChecked(ARow, (this->*AGate)(SettingsRowChecked(ARow)));
    UpdateItemsVisibility();
}

// A small state machine over single key presses: Ctrl+Shift with the first key arms it, the second
// key directly after that switches it on, and anything else resets it. Once on, the next key press
// switches it off again. The second key is accepted with or without modifiers.
void TSettingsForm::ToggleDebugMode(int AKey, Qt::KeyboardModifiers AShift)
{
    const bool ctrlShift = AShift.testFlag(Qt::ControlModifier) && AShift.testFlag(Qt::ShiftModifier);
    // Qt reports letter keys by their upper-case code, so RevealFirst and RevealSecond match a
    // letter only when they hold its upper-case form.
    if (FDebugMode == dmOff && ctrlShift && AKey == FAccess.RevealFirst.unicode())
        FDebugMode = dmArm;
    else if (FDebugMode == dmArm && AKey == FAccess.RevealSecond.unicode())
        FDebugMode = dmOn;
    else
        FDebugMode = dmOff;
}

// Shows or hides the two rows only; their checks keep their values and are saved even while
// hidden. The group is realigned so that the rows below move up or down.
void TSettingsForm::UpdateDebugMode()
{
    CheckAdvancedMode->setVisible(FDebugMode == dmOn);
    CheckSimulation->setVisible(FDebugMode == dmOn);
    GroupExpGeneral->RealignKVLayout();
}

// Sees the events of the whole application, as it is installed on the application object. It only
// watches: each event goes on to its receiver, so typing in the edits works as usual.
bool TSettingsForm::eventFilter(QObject* AWatched, QEvent* AEvent)
{
    if (AEvent->type() == QEvent::KeyPress && isVisible()) {
        auto* widget = qobject_cast<QWidget*>(AWatched);
        // A key the focused control leaves passes on to its parents: count it once.
        const bool propagated = AEvent == FLastKeyEvent && FLastKeyReceiver && widget && FLastKeyReceiver != widget &&
                                widget->isAncestorOf(FLastKeyReceiver);
        // Key presses in other windows, such as the code prompt, do not count. Objects that are
        // not widgets give null and are skipped as well.
        if (widget && widget->window() == this && !propagated) {
            // Kept for the comparison with the next event only. The event pointer is compared and
            // never followed, as the event may be gone by then.
            FLastKeyEvent = AEvent;
            FLastKeyReceiver = widget;
            auto* key = static_cast<QKeyEvent*>(AEvent);
            ToggleDebugMode(key->key(), key->modifiers());
            // Runs after each counted key, so the rows appear with the second key and disappear
            // with the next one.
            UpdateDebugMode();
        }
    }
    return QDialog::eventFilter(AWatched, AEvent);
}

void TSettingsForm::keyPressEvent(QKeyEvent* AEvent)
{
    // Keys that reach the dialog itself were already seen by the event filter.
    QDialog::keyPressEvent(AEvent);
}

// ---------------------------------------------------------------------------------------------
// OK

bool TSettingsForm::CheckCanCloseRows(const QString& ALocation, bool& AExcel)
{
    // Output for WriteOptions: it starts as the state of the row and is cleared if Excel is not
    // there. The row itself is left as it is.
    AExcel = SettingsRowChecked(CheckExcel);
    if (AExcel && !reports::TExcel::IsExcelInstalled()) {
        AExcel = false;
        // OK carries on without Excel reports; any other answer keeps the dialog open.
        if (SettingsMessage(QStringLiteral("Excel is not installed.\r\nExcel reports will not be generated."),
                            core::mtWarning, core::mbOKCancel, core::mrCancel) != core::mrOk)
            return false;
    }
    // The location may be left undefined, but only if the operator confirms it.
    if (ALocation.isEmpty() || ALocation == KSettingsNotDefined) {
        if (SettingsMessage(QStringLiteral("Calibration location not defined."), core::mtWarning, core::mbOKCancel,
                            core::mrCancel) != core::mrOk)
            return false;
    }
    // High current counts only together with internal mode. The frame gets the mode before its own
    // check, so that it judges the devices of the mode that will be stored.
    FExtDevicesSettings->FCalibrationMode =
        SettingsRowChecked(CheckInternalCal) && ComboCalMode->ComboBox()->ItemIndex() == 1 ? core::cmHighCurrent
                                                                                           : core::cmStandard;
    return FExtDevicesSettings->CheckCanClose();
}

// Checks in a fixed order and writes only at the end: location rule, numbers, confirmations and
// the frame's own check. Each failing step returns false before WriteOptions, so the options are
// not half written.
bool TSettingsForm::ButtonOKClick()
{
    // The location rule may ask the internal-mode gate, which checks "Internal calibration".
    QString location = SettingsRowText(EditLocation);
    // A restricted location requires internal mode. With the right code the box is checked on the
    // spot; otherwise only the local value becomes "Not defined", the edit keeps its text, and
    // CheckCanCloseRows then asks for confirmation.
    if (core::TCalOptions::IsRestrictedLocation(location) && !SettingsRowChecked(CheckInternalCal)) {
        if (AskInternalModeAccess(true))
            SetSettingsRowChecked(CheckInternalCal, true);
        else
            location = KSettingsNotDefined;
    }
    // A number that does not read or lies outside its field's range keeps the dialog open.
    if (!CheckSettingsNumberRows(FNumberRows))
        return false;
    bool excel = false;
    if (!CheckCanCloseRows(location, excel))
        return false;
    // The options are complete before accept ends the dialog, so whoever waits for the result
    // finds the new values.
    WriteOptions(location, excel);
    accept();
    return true;
}

// Transfers rows and copies into the options without asking anything; all checks must have passed.
// Some steps read options that an earlier one has just set, so the order matters.
void TSettingsForm::WriteOptions(const QString& ALocation, bool AExcel)
{
    core::TCalOptions& o = FOptions;
    // 1 .. 7
    o.SetFoundLeftEnabled(SettingsRowChecked(CheckFoundLeft));
    // Rows whose condition is off were already unchecked by UpdateItemsVisibility, so the plain
    // state of each box can be stored.
    o.SetSoundEnabled(SettingsRowChecked(CheckSounds));
    o.SetCustomSerialNumbersEnabled(SettingsRowChecked(CheckCustomSerials));
    o.SetLocation(ALocation);
    // Switching on again would store a new salted key although nothing changed.
    if (SettingsRowChecked(CheckInternalCal) != o.InternalModeEnabled())
        o.SetInternalModeEnabled(SettingsRowChecked(CheckInternalCal));
    o.SetProtectedSettingsEnabled(SettingsRowChecked(CheckProtectSettings));
    // The password row opens empty, so an empty text means "unchanged" and the stored password
    // remains. A password therefore cannot be cleared here.
    if (!SettingsRowText(EditPassword).isEmpty())
        o.SetProtectedSettingsPassword(SettingsRowText(EditPassword));
    o.SetProgramCaption(SettingsRowText(EditCaption));
    o.SetCalibrationMode(ComboCalMode->ComboBox()->ItemIndex() == 1 ? core::cmHighCurrent : core::cmStandard);
    // Reads the internal mode back from the options and so must follow the step that sets it. All
    // three conditions are needed: mode, board and box.
    o.SetISO17025CalibrationEnabled(o.InternalModeEnabled() && FExtDevicesSettings->IsDuvEzi2Selected() &&
                                    SettingsRowChecked(CheckISO));
    o.SetISO17025SpecificationsEnabled(SettingsRowChecked(CheckISOSpecs));
    // 8
    FExtDevicesSettings->ApplyChanges();
    // 9
    o.SetUserSignatureType(static_cast<core::TUserSignatureType>(std::max(0, ComboSignature->ComboBox()->ItemIndex())));
    // Replaces the whole user list with the edited copy.
    o.CalUsers().Assign(*FCalUsers);
    if (!o.CalUsers().IsEmpty()) {
        // No choice in the combo gives -1 and becomes 0. The test above ensures that the upper
        // bound is not below 0.
        const int index = std::clamp(ComboUsers->SearchCombo()->ItemIndex(), 0, o.CalUsers().Count() - 1);
        // The user is taken from the options' own list; a pointer from FCalUsers would belong to
        // the copy.
        o.CalUsers().SetSelectedCalUser(o.CalUsers().Items(index));
    }
    // 10
    o.SetGeneratePDFReportsEnabled(SettingsRowChecked(CheckPDF));
    // The value settled by CheckCanCloseRows, not the row, which may still be checked although
    // Excel is missing.
    o.SetGenerateExcelReportsEnabled(AExcel);
    o.SetDatabasePath(SettingsRowText(EditDatabase));
    o.SetOverviewXMLReportEnabled(SettingsRowChecked(CheckXMLOverview));
    o.SetOverviewXMLReportRun(SettingsRowText(EditXMLOverviewRun));
    o.SetOverviewPDFReportEnabled(SettingsRowChecked(CheckPDFOverview));
    o.SetUseFailSuffixForPDFReports(SettingsRowChecked(CheckFailSuffix));
    // Takes the text and not the index, as the template may be typed freely.
    o.SetCalibrationDateFormat(ComboDateFormat->ComboBox()->currentText());
    o.SetOnlineMode(SettingsRowChecked(CheckOnline));
    o.SetOverviewPDFReportFilePrefix(SettingsRowText(EditFilePrefix));
    o.SetOverviewPDFReportFormat(SettingsRowText(EditCertFormat));
    o.SetOverviewPDFReportFolder(SettingsRowText(EditPDFFolder));
    o.SetOverviewArchiveReportFolder(SettingsRowText(EditArchiveFolder));
    // 11
    o.SetEnvironmentServerEnabled(SettingsRowChecked(CheckEnvServer));
    o.SetEnvironmentServerHost(SettingsRowText(EditEnvHost));
    // A row the operator could not reach keeps its option's value when its text does not pass.
    o.SetEnvironmentServerPort(static_cast<std::int32_t>(NumberRowValue(EditEnvPort, o.EnvironmentServerPort())));
    // The option's present value is the fallback. Example: ISO is off, the hidden row holds "abc"
    // and the option 2.0; the check on OK skips the row and 2.0 is stored again.
    o.SetISO17025TemperatureTolerance(NumberRowValue(EditISOTemperature, o.ISO17025TemperatureTolerance()));
    o.SetISO17025HumidityTolerance(NumberRowValue(EditISOHumidity, o.ISO17025HumidityTolerance()));
    // 12
    o.SetWarmupEnabled(SettingsRowChecked(CheckWarmup));
    // The casts narrow the number without a test of their own and count on the range that the
    // field check has applied.
    o.SetWarmupTimeLimit(static_cast<std::uint16_t>(NumberRowValue(EditWarmupTime, o.WarmupTimeLimit())));
    o.SetWarmupTemperatureLimit(
        static_cast<float>(NumberRowValue(EditWarmupTemperature, o.WarmupTemperatureLimit())));
    // 13, 14
    o.SetFirmwarePackageFile(SettingsRowText(EditFWPackage));
    o.SetFirmwarePackageCheckForUpdates(SettingsRowChecked(CheckFWUpdates));
    // std::max turns "nothing selected", which is -1, into the first mode, so that no invalid enum
    // value is stored.
    o.SetFirmwareUpgradeMode(
        static_cast<core::TFirmwareUpgradeMode>(std::max(0, ComboFWMode->ComboBox()->ItemIndex())));
    o.SetRemoteServerEnabled(SettingsRowChecked(CheckRemote));
    o.SetRemoteServerPort(static_cast<std::uint16_t>(NumberRowValue(EditRemotePort, o.RemoteServerPort())));
    // Emptied and refilled in the order of the copy. The time of each entry is set after AddKey,
    // so unchanged keys keep their old one.
    o.RemoteServerAuthKeys().Clear();
    for (int i = 0; i < FAuthKeys->Count(); ++i) {
        const core::TAuthKeyField* key = FAuthKeys->Items(i);
        o.RemoteServerAuthKeys().AddKey(key->Key, key->Description)->LastChange = key->LastChange;
    }
    // 15, 16
    o.SetAutomationModeEnabled(SettingsRowChecked(CheckAutomation));
    o.SetPreparedByFieldEnabled(SettingsRowChecked(CheckPreparedBy));
    o.SetSpecialCheck(static_cast<core::TSpecialCheck>(std::max(0, ComboSpecialCheck->ComboBox()->ItemIndex())));
    o.SetMEMSTestEnabled(SettingsRowChecked(CheckMEMS));
    o.SetMEMSTestOneRangeAdjust(SettingsRowChecked(CheckMEMSOneRange));
    // 17: the mode first (its preset), then each factor through its setter.
    o.SetToleranceWarningLimit(NumberRowValue(EditWarningLimit, o.ToleranceWarningLimit()));
    core::TToleranceFactors& t = o.Tolerances();
    // The mode has to come first: its preset would otherwise overwrite the factors set below.
    t.SetToleranceMode(FTolerances->ToleranceMode());
    const core::TToleranceFactors& shown = *FTolerances;
    // The fallback comes from the working copy, which belongs to the chosen mode. Taking it from
    // the previous options could mix factors of two modes.
    t.SetAIToleranceFactor(NumberRowValue(EditTolFactors[0], shown.AIToleranceFactor()));
    t.SetAOToleranceFactor(NumberRowValue(EditTolFactors[1], shown.AOToleranceFactor()));
    t.SetExcToleranceFactor(NumberRowValue(EditTolFactors[2], shown.ExcToleranceFactor()));
    t.SetNoiseFloorToleranceFactor(NumberRowValue(EditTolFactors[3], shown.NoiseFloorToleranceFactor()));
    t.SetFiltersToleranceFactor(NumberRowValue(EditTolFactors[4], shown.FiltersToleranceFactor()));
    t.SetBridgeToleranceFactor(NumberRowValue(EditTolFactors[5], shown.BridgeToleranceFactor()));
    t.SetCMRToleranceFactor(NumberRowValue(EditTolFactors[6], shown.CMRToleranceFactor()));
    // 18
    o.SetCustomLogoFilename(SettingsRowText(EditCustomLogo));
    // The stored list is rebuilt from the copy, which covers additions, removals and edits alike
    // without comparing the two.
    o.CustomFields().Clear();
    for (int i = 0; i < FCustomFields->Count(); ++i) {
        const core::TCustomField* field = FCustomFields->Items(i);
        o.CustomFields().AddField(field->Name, field->Value, field->CFType);
    }
    // 19
    o.SetAdvancedModeEnabled(SettingsRowChecked(CheckAdvancedMode));
    // The simulation row is normally hidden, but its state is stored all the same, so a value set
    // earlier survives an ordinary OK.
    o.SetSimulationEnabled(SettingsRowChecked(CheckSimulation));
    o.SetLoggingEnabled(SettingsRowChecked(CheckLogging));
    o.SetMeasurementStoringEnabled(SettingsRowChecked(CheckMeasurementStoring));
    o.SetColorByPercentsEnabled(SettingsRowChecked(CheckColorByPercents));
    o.SetCalibrationProcedureProfilingEnabled(SettingsRowChecked(CheckProfiling));
    o.SetVerifySerialNumbersEnabled(SettingsRowChecked(CheckVerifySerials));
    o.SetUncertaintyCalculationLoggingEnabled(SettingsRowChecked(CheckUncertaintyLogging));
    o.SetISO17025MultimeterTestEnabled(SettingsRowChecked(CheckMultimeterTests));
    // Negated again, as the counterpart of the loading in InitForm.
    o.SetHighSampleRateCalibrationEnabled(!SettingsRowChecked(CheckNoHighSampleRate));
    o.SetImprovedUncertaintyCalculationEnabled(SettingsRowChecked(CheckImprovedUncertainty));
    o.SetCurrentClampCalibrationEnabled(SettingsRowChecked(CheckCurrentClamp));
    o.SetMarokinRestartEnabled(SettingsRowChecked(CheckMarokinRestart));
    o.SetAutoRestartAcquisitionEnabled(SettingsRowChecked(CheckAutoRestart));
}

// Works on the stored options, not on the rows: gives the two report folders a default where none
// is set and creates the folders on disk.
void TSettingsForm::ValidateSettings()
{
    core::TCalOptions& o = FOptions;
    // The setter is passed as a member pointer, so one routine serves both folders. An existing
    // path is only created on disk; an empty one is also stored, for example D:\\Cal as database
    // folder gives D:\\Cal\\OverviewReports.
    auto complete = [&o](const QString& AStored, const QString& ASub, void (core::TCalOptions::*ASet)(const QString&)) {
        QString folder = AStored;
        if (folder.isEmpty()) {
            folder = core::IncludeTrailingPathDelimiter(o.DatabasePath()) + ASub;
            (o.*ASet)(folder);
        }
        // Only this copy gets forward slashes, the form Qt expects; the option keeps its own
        // separators.
        QString local = folder;
        local.replace(QLatin1Char('\\'), QLatin1Char('/'));
        // Creates missing parent folders too and does nothing harmful if the folder exists. The
        // result is not looked at, so a failure goes without a message here.
        QDir().mkpath(local);
    };
    complete(o.OverviewPDFReportFolder(), QStringLiteral("OverviewReports"),
             &core::TCalOptions::SetOverviewPDFReportFolder);
    complete(o.OverviewArchiveReportFolder(), QStringLiteral("ReportsArchive"),
             &core::TCalOptions::SetOverviewArchiveReportFolder);
    // The Temp folder below the program folder is made only when measurement data is to be stored.
    if (o.MeasurementStoringEnabled())
        QDir().mkpath(core::IncludeTrailingPathDelimiter(core::ProgramFolder()) + QStringLiteral("Temp"));
}

} // namespace velmora::app
