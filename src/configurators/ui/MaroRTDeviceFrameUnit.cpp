// The network device frame: overview and module grid, the property rows of the network
// configurator and the maintenance commands.
#include "configurators/ui/MaroRTDeviceFrameUnit.h"

#include "configurators/MaroRTDeviceConfiguratorUnit.h"
#include "controls/KVEdit.h"
#include "controls/grid/KVDrawGrid.h"
#include "controls/properties/KVInputPropertyItems.h"
#include "controls/properties/KVPropertyGroup.h"
#include "core/MessageDialogUnit.h"
#include "core/runtime/FormatSettingsUnit.h"
#include "core/runtime/SysUtils.h"
#include "core/ui/UserDialogs.h"
#include "network/KVRTLinuxClient.h"
#include "network/KVRTUnitUnderTest.h"
#include "network/ModuleDefinitions.h"

#include <QGroupBox>
#include <QLabel>
#include <QVBoxLayout>

#include <algorithm>

namespace velmora::configurators {

namespace {

using TProps = devices::TUnitUnderTestProperties;

// The "Case" group's rows, then the "Flags" group's, in display order; each shown by its option of
// the unit's properties.
constexpr int KRtCaseRowCount = 5;
// The split is by position: with KRtCaseRowCount at 5, the entries from "Fanless" to "Explosion
// proof" go to the Case group and the other five to Flags. Adding or moving a Case entry means
// changing that count too, or a row lands in the wrong group. The getter, the setter and the
// option of one entry must speak of the same flag.
const TFrameFlagRow KRtFlagRows[] = {
    {.Text = "Fanless", .Get = &TDeviceConfigurator::GetIsFanless, .Set = &FlagSetter<&TDeviceConfigurator::SetIsFanless>,
     .Supports = &TProps::SupportsFanlessFlag},
    {.Text = "Waterproof", .Get = &TDeviceConfigurator::GetIsWaterproof, .Set = &FlagSetter<&TDeviceConfigurator::SetIsWaterproof>,
     .Supports = &TProps::SupportsWaterproofFlag},
    {.Text = "Rugged", .Get = &TDeviceConfigurator::GetIsRugged, .Set = &FlagSetter<&TDeviceConfigurator::SetIsRugged>,
     .Supports = &TProps::SupportsRuggedFlag},
    {.Text = "Rack", .Get = &TDeviceConfigurator::GetIsRack, .Set = &FlagSetter<&TDeviceConfigurator::SetIsRack>,
     .Supports = &TProps::SupportsRackFlag},
    {.Text = "Explosion proof", .Get = &TDeviceConfigurator::GetIsExplosionProof,
     .Set = &FlagSetter<&TDeviceConfigurator::SetIsExplosionProof>, .Supports = &TProps::SupportsExplosionProofFlag},
    {.Text = "Has GPS", .Get = &TDeviceConfigurator::GetHasGPS, .Set = &FlagSetter<&TDeviceConfigurator::SetHasGPS>,
     .Supports = &TProps::SupportsHasGPSFlag},
    {.Text = "Has extended warranty", .Get = &TDeviceConfigurator::GetHasExtendedWarranty,
     .Set = &FlagSetter<&TDeviceConfigurator::SetHasExtendedWarranty>, .Supports = &TProps::SupportsHasExtendedWarrantyFlag},
    {.Text = "Demo", .Get = &TDeviceConfigurator::GetIsDemo, .Set = &FlagSetter<&TDeviceConfigurator::SetIsDemo>,
     .Supports = &TProps::SupportsDemoFlag},
    {.Text = "Isolated", .Get = &TDeviceConfigurator::GetIsIsolated, .Set = &FlagSetter<&TDeviceConfigurator::SetIsIsolated>,
     .Supports = &TProps::SupportsIsolatedFlag},
    {.Text = "High isolated", .Get = &TDeviceConfigurator::GetIsHighIsolated,
     .Set = &FlagSetter<&TDeviceConfigurator::SetIsHighIsolated>, .Supports = &TProps::SupportsHighIsolatedFlag},
};

// The table only describes the columns and is handed to AddOverviewPage; the cells get their
// content later, one at a time, through KVDrawGridOverviewModulesCellGetProps.
const TModuleGridColumn KRtModuleColumns[] = {
    {mgcIndex, "Index", controls::ctText, true, 40, "Index"},
    {mgcName, "Name", controls::ctText, true, 180, "Name"},
    {mgcConnector, "Connector", controls::ctCombobox, true, 120, "Connector"},
    {mgcSerialNumber, "SN", controls::ctEditText, true, 100, "SN"},
    {mgcCalDate, "Cal. date", controls::ctEditText, true, 80, "CalDate"},
    {mgcId, "Id", controls::ctEditText, true, 100, "Id"},
    {mgcFWVersion, "FW Version", controls::ctText, true, 80, "FWVersion"},
    {mgcHWVersion, "HW Version", controls::ctEditText, true, 80, "HWVersion"},
    {mgcHWCapabilities, "HW Capabilities", controls::ctCombobox, true, 120, "HWCapabilities"},
};

// The text doubles as a lookup key: UpdateSubTypes fills the combo with it, and
// KVComboBoxPropertyItemComboSelect builds it again to find the chosen code. Both must therefore
// go through this helper. A sub type "Basic" with code 3 reads "Basic [3]", so two sub types of
// the same name still differ.
QString SubTypeItemText(const QString& AName, int ACode) { return QStringLiteral("%1 [%2]").arg(AName).arg(ACode); }

} // namespace

// Builds the pages from top to bottom, then wires the handlers. The order matters: EditRows()
// returns the row pointers as they are at the time of the call, so the rows must exist before the
// loop over it. The virtual call is sound here because, during construction, it resolves to this
// class's own EditRows.
TMaroRTDeviceFrame::TMaroRTDeviceFrame(QWidget* AOwner) : TDevicePropertyFrame(AOwner)
{
    setObjectName(QStringLiteral("MaroRTDeviceFrame"));
    // The captions pair by position with the seven values that ShowUnit passes to ShowOverview;
    // change both lists together.
    AddOverviewPage({QStringLiteral("Serial number:"), QStringLiteral("System S/N:"), QStringLiteral("HW version:"),
                     QStringLiteral("FW version:"), QStringLiteral("Cal. date:"), QStringLiteral("Adj. date:"),
                     QStringLiteral("Properties:")},
                    KRtModuleColumns);

    controls::TKVLayoutPanel* page = AddPropertyPage(QStringLiteral("Properties"));
    // The Case and Flags groups stay local because only AddFlagRows needs them, further down.
    controls::TKVPropertyGroup* groupCase = AddGroup(page, QStringLiteral("Case"));
    GroupProperties = AddGroup(page, QStringLiteral("Properties"));
    controls::TKVPropertyGroup* groupFlags = AddGroup(page, QStringLiteral("Flags"));
    // ChangeFamilyRow has no branch for the first three rows (serial number, system serial number,
    // hardware version). A further row that does reach that method needs a branch there, since a
    // sender it does not recognise ends up marked invalid.
    EditSerialNumber = AddEditRow(GroupProperties, QStringLiteral("Serial number"));
    EditSystemSerialNumber = AddEditRow(GroupProperties, QStringLiteral("System serial number"));
    EditHWVersion = AddEditRow(GroupProperties, QStringLiteral("Hardware version"));
    EditNumberOfModules = AddEditRow(GroupProperties, QStringLiteral("Number of modules"));
    ComboSubType = AddComboRow(GroupProperties, QStringLiteral("Sub type"), true);
    EditVCXO = AddEditRow(GroupProperties, QStringLiteral("VCXO value"));
    EditAdjDate = AddEditRow(GroupProperties, QStringLiteral("Adjustment date"));
    EditCalDate = AddEditRow(GroupProperties, QStringLiteral("Calibration date"));
    EditStructKey = AddEditRow(GroupProperties, QStringLiteral("Structure key"));
    EditStructVersion = AddEditRow(GroupProperties, QStringLiteral("Structure version"));
    EditMaxSampleRate = AddEditRow(GroupProperties, QStringLiteral("Max. sample rate"));
    // The row is captured by value, so each handler keeps its own row after the loop variable is
    // gone.
    for (controls::TKVEditPropertyItem* row : EditRows())
        row->Edit()->OnChange = [this, row](controls::TKVEdit*) { KVEditPropertyItemChange(row); };
    // Qt emits activated for a choice made by the user, not for an index set by code, so showing a
    // unit's sub type does not come back as an edit.
    QObject::connect(ComboSubType->ComboBox(), &QComboBox::activated, this, [this] { KVComboBoxPropertyItemComboSelect(); });
    AddFlagRows(KRtFlagRows, KRtCaseRowCount, groupCase, groupFlags);

    controls::TKVLayoutPanel* maintenance = AddPropertyPage(QStringLiteral("Maintenance"));
    controls::TKVPropertyGroup* groupDevice = AddGroup(maintenance, QStringLiteral("Device"));
    GroupMaintenanceModules = AddGroup(maintenance, QStringLiteral("Modules"));
    ButtonRegenerateSystemXML = AddCommandRow(groupDevice, QStringLiteral("Regenerate System XML"));
    ButtonInitializeDevice = AddCommandRow(groupDevice, QStringLiteral("Initialize device structure"));
    ButtonResetDevice = AddCommandRow(groupDevice, QStringLiteral("Reset device structure"));
    ButtonDownloadDefinitions = AddCommandRow(GroupMaintenanceModules, QStringLiteral("Download module definitions"));
    // One handler serves the four commands and tells them apart by comparing the sender with the
    // row pointers.
    for (controls::TKVButtonPropertyItem* row : {ButtonRegenerateSystemXML, ButtonInitializeDevice, ButtonResetDevice, ButtonDownloadDefinitions})
        row->OnButtonClick = [this](controls::TKVCustomPropertyItem* ASender, controls::TKVPropButton*) {
            KVButtonPropertyItemButtonClick(ASender);
        };
    // Kept last: ShowUnit and UpdateVisible dereference the rows built above, so a refresh started
    // any earlier would meet null pointers.
    DiscardChanges();
}

// Deletes nothing itself: the row pointers are plain, and FRTConfigurator and FRTUUT are only
// typed views of the objects bound in the base class.
TMaroRTDeviceFrame::~TMaroRTDeviceFrame() = default;

// The constructor connects the change handler through this list, so an edit row missing here would
// accept typing without reporting it. The sub type is a combo row and belongs to ComboRows
// instead.
std::vector<controls::TKVEditPropertyItem*> TMaroRTDeviceFrame::EditRows() const
{
    return {EditSerialNumber, EditSystemSerialNumber, EditHWVersion, EditNumberOfModules, EditVCXO,
            EditAdjDate,      EditCalDate,            EditStructKey, EditStructVersion,   EditMaxSampleRate};
}

// Has to run for each new binding, otherwise FRTUUT would keep pointing at the previous unit. The
// casts give null when nothing is bound or the object is of another type; the maintenance commands
// test FRTUUT for that.
void TMaroRTDeviceFrame::UnitBound()
{
    FRTConfigurator = dynamic_cast<TMaroRTDeviceConfigurator*>(FConfigurator);
    FRTUUT = dynamic_cast<network::TKVRTUnitUnderTest*>(FUUT);
    UpdateSubTypes();
}

std::vector<controls::TKVComboBoxPropertyItem*> TMaroRTDeviceFrame::ComboRows() const { return {ComboSubType}; }

void TMaroRTDeviceFrame::UpdateSubTypes()
{
    // Each item carries its code twice: inside the text, which the select handler matches, and as
    // item data, which ShowUnit searches with findData.
    RefillSubTypes(ComboSubType->ComboBox(), [](controls::TKVComboBox& ACombo, const TSubTypeDict& ADict) {
        for (auto it = ADict.cbegin(); it != ADict.cend(); ++it)
            ACombo.addItem(SubTypeItemText(it.value(), it.key()), it.key());
    });
}

void TMaroRTDeviceFrame::ShowUnit(devices::TUnitUnderTest& AUnit, TDeviceConfigurator& AConfigurator)
{
    TDeviceConfigurator* c = &AConfigurator;
    // Firmware version and both dates come from the unit here, while the edit rows below take
    // their dates from the configurator. A date changed in the configurator can thus differ from
    // the one in the overview.
    ShowOverview(AUnit, AConfigurator,
                 {c->GetSerialNumber(), c->GetSystemSerialNumber(), c->GetHWVersion(), AUnit.FWVersion(),
                  core::DateToStrDMY(AUnit.CalibrationDate()), core::DateToStrDMY(AUnit.AdjustmentDate()),
                  c->GetPropertiesString()});
    EditSerialNumber->Edit()->setText(c->GetSerialNumber());
    EditSystemSerialNumber->Edit()->setText(c->GetSystemSerialNumber());
    EditHWVersion->Edit()->setText(c->GetHWVersion());
    EditNumberOfModules->Edit()->setText(QString::number(c->GetNumberOfModules()));
    EditVCXO->Edit()->setText(QString::number(c->GetVCXO()));
    EditAdjDate->Edit()->setText(FrameDateTimeText(c->GetAdjDate()));
    EditCalDate->Edit()->setText(FrameDateTimeText(c->GetCalDate()));
    // Shown as upper-case hexadecimal without a prefix, so 6699 reads "1A2B"; ChangeFamilyRow puts
    // the "$" back before parsing.
    EditStructKey->Edit()->setText(QString::number(c->GetStructKey(), 16).toUpper());
    EditStructVersion->Edit()->setText(QString::number(c->GetStructVersion()));
    EditMaxSampleRate->Edit()->setText(QString::number(c->GetMaxSampleRate()));
    controls::TKVComboBox* combo = ComboSubType->ComboBox();
    // The search goes by code, not by text. findData returns -1 for a code the list lacks, so the
    // list must already belong to the bound unit.
    combo->SetItemIndex(combo->findData(static_cast<int>(c->GetSubType())));
}

// For each row the second argument locks it and the third shows it. Rows that depend on the device
// test the configurator first, so without one they stay hidden.
void TMaroRTDeviceFrame::UpdateVisible()
{
    ModulesGrid->InvalidateGrid();
    TDeviceConfigurator* c = FConfigurator;
    devices::TUnitUnderTest* unit = FUUT;
    const bool ro = FReadOnly;
    const bool adv = FAdvancedMode;
    // Outside advanced mode the row remains visible but locked. Hardware version and number of
    // modules leave out the !adv term and can be edited in both modes.
    SetPropertyItemState(EditSerialNumber, ro || !adv, true);
    SetPropertyItemState(EditSystemSerialNumber, ro || !adv, c && c->SupportsSystemSerialNumber(unit));
    SetPropertyItemState(EditVCXO, ro || !adv, c && c->SupportsVCXOAndCalDate(unit));
    SetPropertyItemState(EditHWVersion, ro, true);
    SetPropertyItemState(EditCalDate, ro || !adv, true);
    SetPropertyItemState(EditAdjDate, ro || !adv, true);
    SetPropertyItemState(EditNumberOfModules, ro, c && c->SupportsNumberOfModules(unit));
    // With no sub type or just one there is nothing to choose, so the combo is locked below two
    // items.
    SetPropertyItemState(ComboSubType, ro || !adv || ComboSubType->ComboBox()->count() < 2, c && c->SupportsSubType(unit));
    SetPropertyItemState(EditStructKey, ro || !adv, adv);
    SetPropertyItemState(EditStructVersion, ro || !adv, adv);
    SetPropertyItemState(EditMaxSampleRate, ro || !adv, adv && c && c->SupportsMaxSampleRate(unit));
    // ButtonRegenerateSystemXML is not in this list, so its state does not follow the mode here.
    for (controls::TKVButtonPropertyItem* row : {ButtonInitializeDevice, ButtonResetDevice, ButtonDownloadDefinitions})
        SetPropertyItemState(row, ro, adv);
    UpdateFlagRowsState();
    // Comes after the row states, because the group's single row, the download command, shows only
    // in advanced mode and the layout has to follow it.
    GroupMaintenanceModules->RealignKVLayout();
}

// Runs the action at once and blocks until it returns, which is why callers may capture local
// references. True shows ASuccess; false and a std::exception each prepare a text, and both share
// the error dialog at the end. Other exception types pass through to the caller.
void TMaroRTDeviceFrame::RunMaintenance(const QString& ACommand, const QString& ASuccess, const std::function<bool()>& AAction)
{
    QString failure;
    try {
        if (AAction()) {
            core::ShowMessageDialog(ASuccess, core::mtInformation, {core::mbOK}, core::mrOk, core::sfNone);
            return;
        }
        failure = QStringLiteral("Error: \"%1\" failed.").arg(ACommand);
    } catch (const std::exception& AError) {
        // Both texts are inserted in one arg call, so a "%1" inside the exception's message is not
        // taken for a placeholder.
        failure = QStringLiteral("Error: \"%1\" failed: %2").arg(ACommand, QString::fromUtf8(AError.what()));
    }
    core::ShowMessageDialog(failure, core::mtError, {core::mbOK}, core::mrOk, core::sfNone);
}

// Flag rows and maintenance commands share this entry. Nothing happens while FSelfChange is set or
// no configurator is bound.
void TMaroRTDeviceFrame::KVButtonPropertyItemButtonClick(controls::TKVCustomPropertyItem* ASender)
{
    if (FSelfChange || !FConfigurator)
        return;
    ChangeFlagRow(ASender);
    // Without a network unit the commands do nothing, yet a flag click still runs through to
    // UpdateFlags.
    if (FRTUUT) {
        network::TKVRTLinuxClient& client = FRTUUT->RTLinux();
        if (ASender == ButtonDownloadDefinitions) {
            QString folder;
            // A cancelled folder choice ends the command without a message.
            if (core::UserDialogs().ChooseFolder(QStringLiteral("Download definitions to directory..."), folder)) {
                network::TModuleDefinitionHelper helper(&client, false);
                helper.SetLocalPath(folder);
                bool done = false;
                try {
                    // Does not use RunMaintenance: a false result and an exception lead to the
                    // same general error, and success stays silent.
                    done = helper.DownloadDefinitions();
                } catch (const std::exception&) {
                    done = false;
                }
                if (!done)
                    core::ShowMessageDialog(QStringLiteral("Error downloading definitions."), core::mtError, {core::mbOK},
                                            core::mrOk, core::sfNone);
            }
        } else if (ASender == ButtonRegenerateSystemXML) {
            RunMaintenance(ButtonRegenerateSystemXML->Text(), QStringLiteral("System XML regenerated."),
                           [&client] { return client.GenerateSystemXML(); });
        } else if (ASender == ButtonInitializeDevice) {
            RunMaintenance(ButtonInitializeDevice->Text(), QStringLiteral("Device structure initialized."),
                           [&client] { return client.InitDeviceTool().InitializeDevice(); });
        } else if (ASender == ButtonResetDevice) {
            // Only Yes goes on; No and Cancel leave the device as it is. The question is asked
            // before RunMaintenance, so declining is not reported as a failure.
            if (core::ShowMessageDialog(QStringLiteral("This operation will reset data structure of the device\r\n"
                                                       "(delete serial numbers, HW versions, settings...).\r\n"
                                                       "Are you really sure you want to continue?"),
                                        core::mtWarning, core::mbYesNoCancel, core::mrYes, core::sfNone) == core::mrYes)
                RunMaintenance(ButtonResetDevice->Text(), QStringLiteral("Device structure reset."),
                               [&client] { return client.InitDeviceTool().ResetDevice(); });
        }
    }
    UpdateFlags();
}

// Stores a value only if the text parses; otherwise the configurator keeps the old one and the row
// is marked.
void TMaroRTDeviceFrame::ChangeFamilyRow(controls::TKVEditPropertyItem* ASender, const QString& AText,
                                         TDeviceConfigurator& AConfigurator)
{
    bool valid = false;
    if (ASender == EditNumberOfModules) {
        // An invalid text only marks the row: the item keeps its count (a commit must not write 0).
        std::int32_t value = 0;
        // The range check must come before the cast to eight bits: "255" is stored, while "256"
        // would wrap to 0 without it.
        valid = core::TryStrToInt(AText, value) && value >= 0 && value <= 255;
        if (valid)
            AConfigurator.SetNumberOfModules(static_cast<std::uint8_t>(value));
    } else if (ASender == EditVCXO) {
        std::uint32_t value = 0;
        valid = core::TryStrToUInt(AText, value);
        if (valid)
            AConfigurator.SetVCXO(value);
    } else if (ASender == EditAdjDate || ASender == EditCalDate) {
        core::TDateTime value = 0;
        valid = ReadTypedDate(AText, value);
        if (valid)
            ASender == EditCalDate ? AConfigurator.SetCalDate(value) : AConfigurator.SetAdjDate(value);
    } else if (ASender == EditStructKey) {
        std::uint32_t value = 0;
        // The row holds bare hexadecimal digits, and the "$" makes the parser read them as such:
        // "1A2B" becomes "$1A2B", which is 6699. The empty text is refused first, since it would
        // leave a lone "$".
        valid = !AText.isEmpty() && core::TryStrToUInt(QStringLiteral("$") + AText, value);
        if (valid)
            AConfigurator.SetStructKey(value);
    } else if (ASender == EditStructVersion) {
        std::uint32_t value = 0;
        valid = core::TryStrToUInt(AText, value);
        if (valid)
            AConfigurator.SetStructVersion(value);
    } else if (ASender == EditMaxSampleRate) {
        std::uint64_t value = 0;
        valid = core::TryStrToUInt64(AText, value);
        if (valid)
            AConfigurator.SetMaxSampleRate(value);
    }
    // Also clears the mark of an earlier mistake once the text is valid. As valid starts out
    // false, a sender without a branch is marked too.
    ASender->SetInvalid(!valid);
}

// Finds the code by rebuilding each entry's text and comparing it with the chosen one. If none
// matches, the row is marked and the configurator keeps its sub type.
void TMaroRTDeviceFrame::KVComboBoxPropertyItemComboSelect()
{
    if (FSelfChange || !FConfigurator)
        return;
    const TSubTypeDict dict = DeviceSubTypes();
    const QString text = ComboSubType->ComboBox()->currentText();
    for (auto it = dict.cbegin(); it != dict.cend(); ++it)
        if (SubTypeItemText(it.value(), it.key()) == text) {
            ComboSubType->SetInvalid(false);
            FConfigurator->SetSubType(static_cast<std::uint16_t>(it.key()));
            return;
        }
    ComboSubType->SetInvalid(true);
}

void TMaroRTDeviceFrame::KVDrawGridOverviewModulesCellGetProps(int ACol, int ARow, controls::TKVCellProps& AProps)
{
    // Set before ShowModuleCell, so whatever that call sets takes precedence. Row 0 is the heading
    // and gets no module data; modules start at row 1.
    AProps.SetEnabled(false);
    AProps.SetTextAlign(controls::teLeft);
    if (ARow >= 1)
        ShowModuleCell(ACol, ARow, AProps);
}

} // namespace velmora::configurators
