// The diagnostics window itself: layout, life cycle, the result line, the readings shared by all
// pages, the one-time warnings, the top panel and the page "Marokin".
#include "app/diagnostics/TestFormUnit.h"

#include "amplifiers/KVAmplModule.h"
#include "amplifiers/KVAmplStatus.h"
#include "amplifiers/KVTEDSModule.h"
#include "app/diagnostics/TestBoardGeekFormUnit.h"
#include "families/adapters/MaroKVIStatusHelperUnit.h"
#include "core/MessageDialogUnit.h"
#include "core/VelmoraUtils.h"
#include "core/options/CalOptionsUnit.h"
#include "core/runtime/Exception.h"
#include "core/runtime/SysUtils.h"
#include "core/ui/UserDialogs.h"
#include "daq/MarokinUnit.h"
#include "devices/layer/KVDaqEtherCATSlave.h"
#include "devices/layer/KVDaqInterface.h"
#include "devices/uut/UnitUnderTestControllerUnit.h"
#include "ethercat/KVDaqECATMasterModule.h"
#include "ethercat/calibration/SyncJunctionCalib.h"
#include "instruments/sets/ExternalDevicesUnit.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileInfo>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QScrollArea>
#include <QTabWidget>
#include <QVBoxLayout>

#include <string_view>

namespace velmora::app {

namespace {

// Tab indexes count from 0 in the order of the addPage calls in CreateControls, so 8 is "High
// current - sig. gen." and 9 is "High current - DMMs". Inserting or moving a page there means
// adjusting these numbers and the 1 to 6 range in ApplyPageVisibility.
constexpr int TestFormHighCurrentPages[] = {8, 9};

// The dialog "Apply amplifier settings": one labelled line edit per setting.
class TAmplifierSettingsDialog : public QDialog {
public:
    // Builds one row per prompt. Prompts and values are matched by position, and the order of the
    // rows is the order in which Values() hands the texts back.
    TAmplifierSettingsDialog(QWidget* AParent, const QStringList& APrompts, const QStringList& AValues)
        : QDialog(AParent)
    {
        setWindowTitle(QStringLiteral("Apply amplifier settings"));
        setObjectName(QStringLiteral("AmplifierSettingsDialog"));
        auto* layout = new QFormLayout(this);
        for (int i = 0; i < APrompts.size(); ++i) {
            // A value list shorter than the prompt list is accepted: with three prompts and two
            // values, the third edit starts empty.
            auto* edit = new QLineEdit(i < AValues.size() ? AValues[i] : QString(), this);
            edit->setObjectName(QStringLiteral("EditAmplifierSetting%1").arg(i));
            layout->addRow(APrompts[i], edit);
            FEdits.append(edit);
        }
        auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
        connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
        connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
        layout->addRow(buttons);
    }
    // Returns the raw text of each edit in prompt order. Nothing is checked here, so non-numeric
    // input reaches the caller unchanged.
    QStringList Values() const
    {
        QStringList result;
        for (const QLineEdit* edit : FEdits)
            result.append(edit->text());
        return result;
    }

private:
    // Pointers for reading only; the edits are children of the dialog and are destroyed with it.
    QList<QLineEdit*> FEdits;
};

} // namespace

// ---- device access --------------------------------------------------------------------------

TTestFormDeviceAccess::TTestFormDeviceAccess(devices::TUnitUnderTestController* AController)
    : FController(AController)
{
}

TTestFormDeviceAccess::~TTestFormDeviceAccess() = default;

// Asks the controller anew on each call, so the other methods follow a change of selection. They
// all have to cope with null, which comes back when there is no controller or the controller has
// no slave selected.
devices::TKVDaqInterfaceSlave* TTestFormDeviceAccess::SelectedSlave()
{
    return FController ? FController->SelectedInterfaceSlave() : nullptr;
}

bool TTestFormDeviceAccess::HasSlave()
{
    return SelectedSlave() != nullptr;
}

// The amplifier module is reached by dynamic_cast, so a slave without one, or with a module of
// another type, gives false just like no slave at all.
bool TTestFormDeviceAccess::IsHD()
{
    devices::TKVDaqInterfaceSlave* slave = SelectedSlave();
    const auto* bus = slave ? dynamic_cast<amplifiers::TKVAmplModule*>(slave->AmplModule()) : nullptr;
    return bus && bus->IsHD();
}

// Gives 0 when no slave is selected or its amplifier module has another type, so a loop over the
// count needs no separate check.
int TTestFormDeviceAccess::AmplifierCount()
{
    devices::TKVDaqInterfaceSlave* slave = SelectedSlave();
    const auto* bus = slave ? dynamic_cast<amplifiers::TKVAmplModule*>(slave->AmplModule()) : nullptr;
    return bus ? int(bus->AmplList().size()) : 0;
}

// AIndex counts from 0. Returns 1 without calling an amplifier when there is no suitable module,
// the index is out of range or the list entry is null; otherwise the amplifier's own return code
// is passed on.
std::int32_t TTestFormDeviceAccess::SetCMR(int AIndex, std::uint8_t AValue)
{
    devices::TKVDaqInterfaceSlave* slave = SelectedSlave();
    auto* bus = slave ? dynamic_cast<amplifiers::TKVAmplModule*>(slave->AmplModule()) : nullptr;
    // The order of the tests matters: the module and both bounds are checked before the list is
    // indexed, and the negative test comes before the cast to size_t, which would turn -1 into a
    // huge index.
    if (!bus || AIndex < 0 || AIndex >= int(bus->AmplList().size()) || !bus->AmplList()[std::size_t(AIndex)])
        return 1;
    return bus->AmplList()[std::size_t(AIndex)]->SetCMR(AValue, false);
}

bool TTestFormDeviceAccess::HasTEDSModule()
{
    devices::TKVDaqInterfaceSlave* slave = SelectedSlave();
    return slave && dynamic_cast<amplifiers::TKVTEDSModule*>(slave->TEDSModule());
}

// Returns 1 and leaves AStatus unwritten when the selected slave has no TEDS module of the
// expected type, so a caller must look at the return code before using the status.
std::int32_t TTestFormDeviceAccess::KVITedsGetStatus(std::int32_t AChIdx, std::uint8_t& AStatus)
{
    devices::TKVDaqInterfaceSlave* slave = SelectedSlave();
    auto* teds = slave ? dynamic_cast<amplifiers::TKVTEDSModule*>(slave->TEDSModule()) : nullptr;
    if (!teds)
        return 1;
    return teds->KVITedsGetStatus_Adv(AChIdx, AStatus);
}

// The caller owns the returned object and must check for null, which is the answer when the slave
// is not an EtherCAT one, has no port, or its port has no TEthercatMaster. The master itself is
// passed on as a plain pointer.
std::unique_ptr<ethercat::calibration::TSyncJunctionCalib> TTestFormDeviceAccess::CreateSyncJunctionCalib()
{
    devices::TKVDaqInterfaceSlave* slave = SelectedSlave();
    // Only an EtherCAT slave on its port has a master.
    auto* master = slave && devices::AsEtherCATSlave(slave) && slave->InterfacePort()
                       ? dynamic_cast<ethercat::TEthercatMaster*>(slave->InterfacePort()->ECatModule())
                       : nullptr;
    if (master == nullptr)
        return nullptr;
    return std::make_unique<ethercat::calibration::TSyncJunctionCalib>(master);
}

// Returns 0 when no slave is selected; use HasSlave to tell that case apart from a slave that
// reports 0.
std::int32_t TTestFormDeviceAccess::SlaveNo()
{
    devices::TKVDaqInterfaceSlave* slave = SelectedSlave();
    return slave ? slave->SlaveNo() : 0;
}

// Locks the port of the slave selected at this moment and does nothing without a slave or port.
// ReleasePort looks the slave up again, so the selection has to stay the same between the two
// calls for the same lock to be released.
void TTestFormDeviceAccess::AcquirePort()
{
    devices::TKVDaqInterfaceSlave* slave = SelectedSlave();
    if (slave && slave->InterfacePort())
        slave->InterfacePort()->SyncPort().lock();
}

// Must follow a matching AcquirePort on the same thread, with the same slave still selected.
void TTestFormDeviceAccess::ReleasePort()
{
    devices::TKVDaqInterfaceSlave* slave = SelectedSlave();
    if (slave && slave->InterfacePort())
        slave->InterfacePort()->SyncPort().unlock();
}

// ---- window ---------------------------------------------------------------------------------

TTestForm::TTestForm(QWidget* AOwner, devices::TUnitUnderTestController* AUUTController, QWidget* AMainWindow)
    : QDialog(AOwner), FUUTController(AUUTController), FMainWindow(AMainWindow),
      FDeviceAccess(std::make_unique<TTestFormDeviceAccess>(AUUTController))
{
    SetWarningsEnabled(true);
    FAmplifierSettings.SetMarokin(&CurrentExternalDevices().Marokin());
    FAmplifierSettings.AddDefaultSettings();
    // The controls must exist before the calls below, which use FPageControl and find combo boxes
    // by object name.
    CreateControls();
    // what the form's creation handler does once the controls exist
    FEncoderTestRunning = false;
    FTemperatureType = 255;
    // The window starts on the second tab, "DUV-EZI", since tab indexes count from 0.
    FPageControl->setCurrentIndex(1);
    FillProjectAndSetupLists();
    UpdateTemperatureControls(0);
    UpdateFunctionShapeControls();
}

TTestForm::~TTestForm() = default;

// Takes ownership of the new access object and destroys the previous one, so pointers to the old
// object must not be kept.
void TTestForm::SetDeviceAccess(std::unique_ptr<TTestFormDeviceAccess> AAccess)
{
    FDeviceAccess = std::move(AAccess);
}

// Searches all descendants for the object name given at creation and returns null if none matches.
// Callers dereference the result directly, so renaming a control means changing its lookups too.
QLineEdit* TTestForm::Edit(const char* AName) const
{
    return findChild<QLineEdit*>(QLatin1String(AName));
}

QComboBox* TTestForm::Combo(const char* AName) const
{
    return findChild<QComboBox*>(QLatin1String(AName));
}

QCheckBox* TTestForm::Check(const char* AName) const
{
    return findChild<QCheckBox*>(QLatin1String(AName));
}

// The page has no parent yet; it gets an owner when CreateControls puts it into a scroll area. The
// vertical layout is required by NewRow, NewGroup and addPage.
QWidget* TTestForm::NewPage()
{
    auto* page = new QWidget;
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->setSpacing(3);
    return page;
}

// Adds a horizontal strip to the parent's layout. AParent must already have a layout, as pages,
// groups and rows made by these helpers do.
QWidget* TTestForm::NewRow(QWidget* AParent)
{
    auto* row = new QWidget(AParent);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(3);
    AParent->layout()->addWidget(row);
    return row;
}

// The group gets its own vertical layout, so rows and check boxes can be added to it in the same
// way as to a page.
QWidget* TTestForm::NewGroup(QWidget* AParent, const QString& ATitle)
{
    auto* group = new QGroupBox(ATitle, AParent);
    auto* layout = new QVBoxLayout(group);
    layout->setContentsMargins(4, 2, 4, 2);
    layout->setSpacing(2);
    AParent->layout()->addWidget(group);
    return group;
}

// The click handler is wrapped in RunCommand, so a std::exception thrown by a command ends in a
// message instead of escaping through Qt's event loop.
QPushButton* TTestForm::AddButton(QWidget* AParent, const QString& ACaption, const QString& AName,
                                  const std::function<void()>& AHandler)
{
    auto* button = new QPushButton(ACaption, AParent);
    button->setObjectName(AName);
    AParent->layout()->addWidget(button);
    // An empty handler leaves the button unconnected. The handler is captured by value because the
    // connection outlives this call, while AHandler is only a reference.
    if (AHandler)
        connect(button, &QPushButton::clicked, this, [this, AHandler] { RunCommand(AHandler); });
    return button;
}

// AName becomes the object name under which Edit() finds the control later. An empty label adds no
// label widget, so the edit stands alone in the row.
QLineEdit* TTestForm::AddEdit(QWidget* AParent, const QString& ALabel, const QString& AName, const QString& AText)
{
    if (!ALabel.isEmpty())
        AParent->layout()->addWidget(new QLabel(ALabel, AParent));
    auto* edit = new QLineEdit(AText, AParent);
    edit->setObjectName(AName);
    edit->setMaximumWidth(90);
    AParent->layout()->addWidget(edit);
    return edit;
}

QComboBox* TTestForm::AddCombo(QWidget* AParent, const QString& ALabel, const QString& AName,
                               const QStringList& AItems, int AIndex)
{
    if (!ALabel.isEmpty())
        AParent->layout()->addWidget(new QLabel(ALabel, AParent));
    auto* combo = new QComboBox(AParent);
    combo->setObjectName(AName);
    combo->addItems(AItems);
    // Has to come after addItems, because Qt selects the first item when items are added to an
    // empty combo box. An AIndex of -1 leaves nothing selected.
    combo->setCurrentIndex(AIndex);
    AParent->layout()->addWidget(combo);
    return combo;
}

void TTestForm::CreateControls()
{
    setWindowTitle(QStringLiteral("Test form"));
    setObjectName(QStringLiteral("TestForm"));
    QFont font(QStringLiteral("Tahoma"));
    font.setPointSize(8);
    setFont(font);
    setMinimumSize(485, 519);
    resize(485, 551);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto* top = new QWidget(this);
    top->setObjectName(QStringLiteral("PanelTop"));
    top->setFixedHeight(41);
    auto* topLayout = new QHBoxLayout(top);
    topLayout->setContentsMargins(6, 6, 6, 6);
    layout->addWidget(top);
    AddButton(top, QStringLiteral("Open Marokin"), QStringLiteral("ButtonMKOpen"), [this] { ButtonMKOpenClick(); });
    AddButton(top, QStringLiteral("Close Marokin"), QStringLiteral("ButtonMKClose"), [this] { ButtonMKCloseClick(); });
    AddButton(top, QStringLiteral("Setup amplifier..."), QStringLiteral("ButtonMarokinIOControl"),
              [this] { ButtonMarokinIOControlClick(); });
    topLayout->addStretch(1);
    // With the custom policy Qt only emits a signal on a right click. The position arrives in the
    // panel's coordinates and is mapped to the screen before the menu pops up.
    top->setContextMenuPolicy(Qt::CustomContextMenu);
    auto* topMenu = new QMenu(this);
    topMenu->setObjectName(QStringLiteral("PopupMenuTop"));
    QAction* clear = topMenu->addAction(QStringLiteral("Clear warnings"));
    clear->setObjectName(QStringLiteral("MenuItemClearWarnings"));
    connect(clear, &QAction::triggered, this, [this] { MenuItemClearWarningsClick(); });
    connect(top, &QWidget::customContextMenuRequested, this,
            [top, topMenu](const QPoint& APos) { topMenu->popup(top->mapToGlobal(APos)); });

    FPageControl = new QTabWidget(this);
    FPageControl->setObjectName(QStringLiteral("PageControl"));
    layout->addWidget(FPageControl, 1);
    // Wraps a page in a frameless scroll area, so pages taller than the window stay reachable. The
    // scroll area takes over the page and the tab widget takes over the scroll area.
    const auto addPage = [this](QWidget* APage, const QString& ACaption) {
        auto* scroll = new QScrollArea;
        scroll->setFrameShape(QFrame::NoFrame);
        scroll->setWidgetResizable(true);
        // The stretch pushes the controls to the top when the page is shorter than the tab. The
        // unchecked cast relies on the page layout being a QVBoxLayout, as NewPage makes it.
        static_cast<QVBoxLayout*>(APage->layout())->addStretch(1);
        scroll->setWidget(APage);
        FPageControl->addTab(scroll, ACaption);
    };
    // The order of these calls fixes the tab indexes used by the constructor and by
    // ApplyPageVisibility.
    addPage(CreateMarokinPage(), QStringLiteral("Marokin"));
    addPage(CreateBoardPage(), QStringLiteral("DUV-EZI"));
    addPage(CreateSigGenPage(), QStringLiteral("Signal Generator"));
    addPage(CreateMultimeterPage(), QStringLiteral("Multimeter"));
    addPage(CreateFuncGenPage(), QStringLiteral("Func. generator"));
    addPage(CreateModulePage(), QStringLiteral("Module"));
    addPage(CreateCustomPage(), QStringLiteral("Custom"));
    addPage(CreateCustom2Page(), QStringLiteral("Custom2"));
    addPage(CreateHighCurrentSourcesPage(), QStringLiteral("High current - sig. gen."));
    addPage(CreateHighCurrentDMMsPage(), QStringLiteral("High current - DMMs"));
    addPage(CreateHighCurrentOtherPage(), QStringLiteral("High current - other"));

    auto* bottom = new QWidget(this);
    bottom->setFixedHeight(33);
    auto* bottomLayout = new QHBoxLayout(bottom);
    bottomLayout->setContentsMargins(6, 4, 6, 4);
    bottomLayout->addWidget(new QLabel(QStringLiteral("Result:"), bottom));
    FEditResult = new QLineEdit(bottom);
    FEditResult->setObjectName(QStringLiteral("EditResult"));
    FEditResult->setReadOnly(true);
    // Only the background is changed here. SetResultText starts from this palette and replaces the
    // text colour, so the grey background survives each new result.
    QPalette palette = FEditResult->palette();
    palette.setColor(QPalette::Base, QColor(221, 221, 221));
    FEditResult->setPalette(palette);
    bottomLayout->addWidget(FEditResult, 1);
    layout->addWidget(bottom);
}

QWidget* TTestForm::CreateMarokinPage()
{
    QWidget* page = NewPage();
    page->setObjectName(QStringLiteral("TabMarokin"));
    QWidget* mode = NewGroup(page, QStringLiteral("Mode options"));
    // Index 2 preselects "Check". The boxes below are created to match its row in
    // ComboBoxKVModeSelect, with only "Calibration mode" ticked, because setting the index here
    // does not run the preset handler.
    QComboBox* preset = AddCombo(NewRow(mode), QStringLiteral("Preset:"), QStringLiteral("ComboBoxKVMode"),
                                 {QStringLiteral("Normal"), QStringLiteral("Adjustment"), QStringLiteral("Check"),
                                  QStringLiteral("VCXO")},
                                 2);
    // The signal activated fires on a user's choice only, not when code changes the index. Picking
    // the same preset again therefore also restores its boxes after manual changes.
    connect(preset, QOverload<int>::of(&QComboBox::activated), this,
            [this] { RunCommand([this] { ComboBoxKVModeSelect(); }); });
    const std::pair<const char*, const char*> boxes[] = {
        {"CheckBoxKVCalibrationMode", "Calibration mode"},
        {"CheckBoxKVUncalibratedMode", "Uncalibrated (raw) mode"},
        {"CheckBoxKVKVIAdapters", "KVI / JWQ / Teds adapters"},
        {"CheckBoxKVVCXOCalibrationMode", "VCXO calibration mode"},
        {"CheckBoxKVHWDebugChannels", "HW debug channels"},
        {"CheckBoxVariableCntCalibrationMode", "VariableCounter calibration mode"},
    };
    for (const auto& [name, caption] : boxes) {
        auto* box = new QCheckBox(QString::fromUtf8(caption), mode);
        box->setObjectName(QLatin1String(name));
        // The string_view makes this a comparison of characters; comparing the two char pointers
        // directly would compare addresses.
        box->setChecked(std::string_view(name) == "CheckBoxKVCalibrationMode");
        mode->layout()->addWidget(box);
    }

    QWidget* setup = NewGroup(page, QStringLiteral("Setup and project"));
    // Both lists are created empty and without a selection; FillProjectAndSetupLists fills them
    // once all controls exist.
    AddCombo(NewRow(setup), QStringLiteral("Project:"), QStringLiteral("ComboBoxKVProject"), {}, -1);
    AddCombo(NewRow(setup), QStringLiteral("Setup:"), QStringLiteral("ComboBoxKVSetup"), {}, -1);
    AddButton(NewRow(setup), QStringLiteral("Load selected setup"), QStringLiteral("ButtonCBLoadSetup"),
              [this] { ButtonCBLoadSetupClick(); });
    return page;
}

void TTestForm::FillProjectAndSetupLists()
{
    const QDir folder(core::GetTemplatesFolder());
    // One directory listing, sorted by name, serves both lists, so they reflect the same state of
    // the templates folder.
    const QFileInfoList entries = folder.entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot, QDir::Name);
    QComboBox* projects = Combo("ComboBoxKVProject");
    projects->clear();
    // "None" takes index 0, which is why ButtonMKOpenClick copies a project only for an index
    // above 0.
    projects->addItem(QStringLiteral("None"));
    // The name is lowercased before the test, so an upper-case extension such as ".VZP" is
    // accepted as well. The full file name is kept because CopyProject receives it.
    for (const QFileInfo& entry : entries)
        if (!entry.isDir() && entry.fileName().toLower().endsWith(QStringLiteral(".vzp")))
            projects->addItem(entry.fileName());
    // If the file is not in the folder, findText gives -1 and nothing is selected, which
    // ButtonMKOpenClick treats like "None".
    projects->setCurrentIndex(projects->findText(QStringLiteral("CalibratorProject.vzp")));
    projects->setMaxVisibleItems(std::max(1, projects->count()));

    QComboBox* setups = Combo("ComboBoxKVSetup");
    setups->clear();
    // Here the extension is dropped: "Bench.v2.vzs" is listed as "Bench.v2", since
    // completeBaseName cuts at the last dot only. This shortened name is what LoadMarokinSetup
    // gets.
    for (const QFileInfo& entry : entries)
        if (entry.fileName().toLower().endsWith(QStringLiteral(".vzs")))
            setups->addItem(entry.completeBaseName());
    // Without an entry named "Empty" the index becomes -1, and both users of this list then skip
    // loading a setup.
    setups->setCurrentIndex(setups->findText(QStringLiteral("Empty")));
    setups->setMaxVisibleItems(std::max(1, setups->count()));
}

// ---- result line, readings, dialogs ------------------------------------------------------------

void TTestForm::SetResultText(const QString& AText, TResultType AResultType)
{
    // Replaces the previous result; the line keeps no history.
    FEditResult->setText(AText);
    QPalette palette = FEditResult->palette();
    switch (AResultType) {
    case rtSuccess:
        palette.setColor(QPalette::Text, QColor(0, 128, 0));
        break;
    case rtError:
        palette.setColor(QPalette::Text, QColor(255, 0, 0));
        break;
    case rtWarning:
        palette.setColor(QPalette::Text, QColor(255, 255, 0));
        break;
    case rtNormal:
    default:
        // Taken from the application's default palette, not from the edit's own, which may still
        // hold the colour of an earlier result.
        palette.setColor(QPalette::Text, QPalette().color(QPalette::WindowText));
        break;
    }
    FEditResult->setPalette(palette);
}

QString TTestForm::ResultText() const
{
    return FEditResult->text();
}

void TTestForm::NotANumber(const QString& AText)
{
    SetResultText(QStringLiteral("FAILED: %1 is not a number.").arg(AText), rtError);
}

// On failure the result line already carries the message, so a caller only has to stop when false
// comes back.
bool TTestForm::ReadStrictInt(const QLineEdit* AEdit, std::int32_t& AValue)
{
    if (core::TryStrToInt(AEdit->text(), AValue))
        return true;
    NotANumber(AEdit->text());
    return false;
}

// Text that is not an integer silently counts as 1 and leaves the result line alone. Use
// ReadStrictInt where bad input must stop the command.
std::int32_t TTestForm::ReadLenientInt(const QLineEdit* AEdit)
{
    return core::StrToIntDef(AEdit->text(), 1);
}

// Users count channels from 1 to 8, the code from 0 to 7: "3" gives 2, while "0", "9" and "abc"
// are refused. AChannel is written on success only.
bool TTestForm::ReadChannelIndex(const QLineEdit* AEdit, std::int32_t& AChannel)
{
    std::int32_t value = 0;
    if (core::TryStrToInt(AEdit->text(), value) && value >= 1 && value <= 8) {
        AChannel = value - 1;
        return true;
    }
    SetResultText(QStringLiteral("FAILED: %1 is not a valid channel index.").arg(AEdit->text()), rtError);
    return false;
}

// Parses with the same format settings that FloatText writes with, so a number shown by one can be
// read back by the other.
bool TTestForm::ReadFloat(const QLineEdit* AEdit, double& AValue)
{
    if (core::TryStrToFloat(AEdit->text(), AValue, core::FormatSettings()))
        return true;
    NotANumber(AEdit->text());
    return false;
}

QString TTestForm::FloatText(double AValue)
{
    return core::FloatToStr(AValue, core::FormatSettings());
}

void TTestForm::ShowDialog(const QString& AText, int ADialogType)
{
    core::ShowMessageDialog(AText, core::TMsgDlgType(ADialogType), core::TMsgDlgButtons{core::mbOK}, core::mrOk,
                            core::sfNone);
}

// Common wrapper for commands started from controls. An exception ends the command where it was
// thrown; steps already carried out are not undone.
void TTestForm::RunCommand(const std::function<void()>& ACommand)
{
    try {
        ACommand();
    } catch (const std::exception& exception) {
        // An installed handler replaces the message box entirely, so no dialog blocks in that
        // case.
        if (FExceptionHandler) {
            FExceptionHandler(exception);
        } else {
            // The program's own exceptions carry their text as a QString; for others what() is
            // read as UTF-8. Anything not derived from std::exception is not caught here.
            const auto* own = dynamic_cast<const core::Exception*>(&exception);
            ShowDialog(own ? own->Message() : QString::fromUtf8(exception.what()), core::mtError);
        }
    }
}

bool TTestForm::InputQuery(const QString& ACaption, const QString& APrompt, QString& AValue)
{
    // the program's input dialog, window-modal over this window like every other prompt
    return core::UserDialogs().InputText(ACaption, APrompt, AValue);
}

// Blocks until the dialog closes. On Cancel AValues keeps its content; on OK it is replaced by one
// text for each prompt.
bool TTestForm::EditAmplifierSettings(const QStringList& APrompts, QStringList& AValues)
{
    TAmplifierSettingsDialog dialog(this, APrompts, AValues);
    if (dialog.exec() != QDialog::Accepted)
        return false;
    AValues = dialog.Values();
    return true;
}

bool TTestForm::ExecuteGeekForm(TTestBoardGeekForm& AForm)
{
    return AForm.exec() == QDialog::Accepted;
}

std::unique_ptr<families::adapters::TKVIStatusCHGHelper> TTestForm::CreateCHGHelper()
{
    return std::make_unique<families::adapters::TKVIStatusCHGHelper>();
}

std::unique_ptr<families::adapters::TKVIStatusTHUHelper> TTestForm::CreateTHUHelper()
{
    return std::make_unique<families::adapters::TKVIStatusTHUHelper>();
}

// ---- life cycle ---------------------------------------------------------------------------

instruments::TExternalDevices& TTestForm::CurrentExternalDevices() const
{
    // Evaluated on each call, so a change of calibration mode takes effect at the next use. Any
    // mode other than high current gets the standard set.
    if (core::CalOptions().CalibrationMode() == core::cmHighCurrent)
        return instruments::HighCurrentExternalDevices();
    return instruments::StandardExternalDevices();
}

// Hides tabs instead of removing them, because removal would shift the indexes of later pages. In
// a mode that is neither standard nor high current, both groups are hidden; the "Marokin" tab at
// index 0 is never touched.
void TTestForm::ApplyPageVisibility()
{
    const bool standard = core::CalOptions().CalibrationMode() == core::cmStandard;
    const bool highCurrent = core::CalOptions().CalibrationMode() == core::cmHighCurrent;
    for (int page = 1; page <= 6; ++page)
        FPageControl->setTabVisible(page, standard);
    for (int page : TestFormHighCurrentPages)
        FPageControl->setTabVisible(page, highCurrent);
}

// Each showing starts a new round: the flag is cleared so that the next close brings the main
// window back, and tab visibility is matched to the calibration mode in force now.
void TTestForm::showEvent(QShowEvent* AEvent)
{
    QDialog::showEvent(AEvent);
    FMainWindowShownAgain = false;
    if (FMainWindow)
        FMainWindow->hide();
    ApplyPageVisibility();
}

// One closing can come through here twice, because QDialog::closeEvent may itself lead to done().
// The flag lets only the first call show the main window.
void TTestForm::ShowMainWindowAgain()
{
    if (FMainWindowShownAgain)
        return;
    FMainWindowShownAgain = true;
    if (FMainWindow)
        FMainWindow->show();
}

void TTestForm::closeEvent(QCloseEvent* AEvent)
{
    ShowMainWindowAgain();
    QDialog::closeEvent(AEvent);
}

// Accepting or rejecting a dialog ends here without needing a close event, so the main window has
// to be restored on this path too.
void TTestForm::done(int AResult)
{
    ShowMainWindowAgain();
    QDialog::done(AResult);
}

// ---- one-time warnings ------------------------------------------------------------------------

void TTestForm::SetWarningsEnabled(bool AEnabled)
{
    // An entry that is true means "already shown". Enabling therefore clears all entries, and
    // disabling sets them all.
    FWarningShown.fill(!AEnabled);
}

// With AMarkShown true, the first call for index 0 returns true and the second false. With
// AMarkShown false the question can be asked without using up the warning. An index outside the
// array gives false.
bool TTestForm::ShouldShowWarning(int AIndex, bool AMarkShown)
{
    if (AIndex < 0 || AIndex >= int(FWarningShown.size()) || FWarningShown[std::size_t(AIndex)])
        return false;
    if (AMarkShown)
        FWarningShown[std::size_t(AIndex)] = true;
    return true;
}

// A new warning needs a case here as well as a slot in FWarningShown; an index without a case
// throws. The %d in text 0 is left in the returned string and is not filled in here.
QString TTestForm::GetWarningText(int AIndex)
{
    const QString crlf = QStringLiteral("\r\n");
    QString result = QStringLiteral("WARNING !") + crlf;
    switch (AIndex) {
    case 0:
        result += QStringLiteral("Setting the voltage reference to more than %d V ") +
                  QStringLiteral("MAY RESULT in the damage to the DUV-EZI and Fluke calibrator.") + crlf + crlf +
                  QStringLiteral("To use high voltage reference safely, ") +
                  QStringLiteral("first reset the DUV-EZI, enable \"Only HV channels to Fluke\" option ") +
                  QStringLiteral("and then set the voltage on the Fluke calibrator.") + crlf +
                  QStringLiteral("After done testing, do not forget to put the Fluke calibrator ") +
                  QStringLiteral("to STANDBY and reset the DUV-EZI.");
        break;
    case 1:
        result += QStringLiteral("Using the geek mode to set the switch state ") +
                  QStringLiteral("manually is REALLY DANGEROUS, as wrong selection MAY RESULT in the ") +
                  QStringLiteral("damage to the DUV-EZI or any other connected equipment.");
        break;
    default:
        throw core::Exception(QStringLiteral("Warning message not defined."));
    }
    return result + crlf + crlf + QStringLiteral("You have been warned !");
}

void TTestForm::MenuItemClearWarningsClick()
{
    // Marks all warnings as already shown, so ShouldShowWarning answers false until warnings are
    // enabled again.
    SetWarningsEnabled(false);
}

// ---- page "Marokin" and the top panel -------------------------------------------------------

void TTestForm::ComboBoxKVModeSelect()
{
    const int index = Combo("ComboBoxKVMode")->currentIndex();
    // Keeps the index within the four rows of the table; -1, meaning no selection, leaves the
    // boxes as they are.
    if (index < 0 || index > 3)
        return;
    // calibration, uncalibrated, adapters, VCXO, debug channels
    static constexpr bool presets[4][5] = {
        {false, false, true, false, false},
        {true, true, false, false, false},
        {true, false, false, false, false},
        {true, false, false, true, true},
    };
    // The order must match the columns of the table. Preset 3, "VCXO", for example ticks
    // calibration, VCXO and debug channels and clears the other two. The box for the variable
    // counter mode is not part of a preset and keeps its state.
    const char* names[5] = {"CheckBoxKVCalibrationMode", "CheckBoxKVUncalibratedMode", "CheckBoxKVKVIAdapters",
                            "CheckBoxKVVCXOCalibrationMode", "CheckBoxKVHWDebugChannels"};
    for (int i = 0; i < 5; ++i)
        Check(names[i])->setChecked(presets[index][i]);
}

// Runs from initialising through project and mode flags to the start, and loads a setup last. A
// failed preparation or start shows a message and leaves the remaining steps undone, but what was
// set before stays set.
void TTestForm::ButtonMKOpenClick()
{
    instruments::TExternalDevices& set = CurrentExternalDevices();
    daq::TMarokin& marokin = set.Marokin();
    marokin.Init(set.MarokinFilenameAbsPath(), true, 1);
    QComboBox* projects = Combo("ComboBoxKVProject");
    if (projects->currentIndex() > 0)
        marokin.CopyProject(projects->currentText());
    // The flags come from the check boxes, not from the preset, so manual changes after choosing a
    // preset count. They are passed on before PrepareProject and StartMarokin run.
    marokin.SetCalibrationMode(Check("CheckBoxKVCalibrationMode")->isChecked());
    marokin.SetUncalibratedMode(Check("CheckBoxKVUncalibratedMode")->isChecked());
    marokin.SetKVIAdapters(Check("CheckBoxKVKVIAdapters")->isChecked());
    marokin.SetVCXOCalibrationMode(Check("CheckBoxKVVCXOCalibrationMode")->isChecked());
    marokin.SetHWDebugChannels(Check("CheckBoxKVHWDebugChannels")->isChecked());
    marokin.SetVariableCntCalibrationMode(Check("CheckBoxVariableCntCalibrationMode")->isChecked());
    if (!marokin.PrepareProject()) {
        ShowDialog(QStringLiteral("Failed to prepare project."), core::mtError);
        return;
    }
    // Raw mode follows the preset, index 1 being "Adjustment", and not the check box for the
    // uncalibrated mode.
    if (FUUTController)
        FUUTController->SetRawMode(Combo("ComboBoxKVMode")->currentIndex() == 1);
    marokin.SetNotificationEnabled(true);
    if (!marokin.StartMarokin()) {
        ShowDialog(QStringLiteral("Marokin failed to start."), core::mtError);
        return;
    }
    marokin.CheckRunningMarokinVersion();
    if (set.NeedsDuvEzi())
        set.ConnectDuvEzi();
    // Reached only after a successful start. Without a selected setup nothing is loaded.
    QComboBox* setups = Combo("ComboBoxKVSetup");
    if (setups->currentIndex() >= 0)
        set.LoadMarokinSetup(setups->currentText());
}

void TTestForm::ButtonMKCloseClick()
{
    daq::TMarokin& marokin = CurrentExternalDevices().Marokin();
    marokin.Stop();
    marokin.StopMarokin();
}

// Loads the selected setup without going through the opening sequence again; with nothing selected
// the click has no effect.
void TTestForm::ButtonCBLoadSetupClick()
{
    QComboBox* setups = Combo("ComboBoxKVSetup");
    if (setups->currentIndex() >= 0)
        CurrentExternalDevices().LoadMarokinSetup(setups->currentText());
}

void TTestForm::ButtonMarokinIOControlClick()
{
    // The dialog works on this local list, so cancelling leaves FAmplifierSettings unchanged.
    QStringList values = FAmplifierSettings.GetValueArray();
    if (!EditAmplifierSettings(FAmplifierSettings.GetPromptArray(), values))
        return;
    // The edited texts are stored before they are applied, so they are kept even when
    // ApplySettings reports one of them as not a number.
    FAmplifierSettings.UpdateValuesFromArray(values);
    QString badText;
    // Only the not-a-number outcome is reported here, with the offending text on the result line;
    // other outcomes write nothing at this point.
    if (FAmplifierSettings.ApplySettings(&badText) == TAmplifierSettings::arNotANumber)
        NotANumber(badText);
}

} // namespace velmora::app
