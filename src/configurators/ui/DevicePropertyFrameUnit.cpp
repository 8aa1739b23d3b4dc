// The steps the three device frames share: overview and module grid, flag rows, the common rows'
// edits, reload and commit.
#include "configurators/ui/DevicePropertyFrameUnit.h"

#include "configurators/DeviceConfiguratorUnit.h"
#include "controls/KVEdit.h"
#include "controls/grid/KVDrawGrid.h"
#include "controls/properties/KVInputPropertyItems.h"
#include "controls/properties/KVPropertyGroup.h"
#include "core/runtime/FormatSettingsUnit.h"
#include "core/runtime/SysUtils.h"
#include "devices/uut/UnitUnderTestUnit.h"

#include <QGroupBox>
#include <QLabel>
#include <QVBoxLayout>

#include <algorithm>

namespace velmora::configurators {

TDevicePropertyFrame::TDevicePropertyFrame(QWidget* AOwner) : TDeviceFrame(AOwner) {}

TDevicePropertyFrame::~TDevicePropertyFrame() = default;

// ---- building the pages

void TDevicePropertyFrame::AddOverviewPage(const QStringList& ACaptions, std::span<const TModuleGridColumn> AColumns,
                                           std::vector<QLabel*>* ACaptionLabels)
{
    // The span refers to the caller's table without copying it, so the table must live as long as
    // the frame: painting and typing look columns up in it later. AddFlagRows holds its flag table
    // the same way.
    FModuleColumns = AColumns;
    QWidget* overview = AddPlainPage(QStringLiteral("Overview"));
    auto* overviewLayout = new QVBoxLayout(overview);
    OverviewValues = AddOverview(overview, ACaptions, LabelDeviceName, ACaptionLabels);
    auto* modules = new QGroupBox(QStringLiteral("Modules"), overview);
    auto* modulesLayout = new QVBoxLayout(modules);
    ModulesGrid = new controls::TKVDrawGrid(modules);
    ModulesGrid->setObjectName(QStringLiteral("KVDrawGridOverviewModules"));
    modulesLayout->addWidget(ModulesGrid);
    overviewLayout->addWidget(modules, 1);
    // The grid starts with the caption row alone; ShowOverview later adds the module rows. The
    // columns are declared one by one below and put into effect together by ApplyColumns.
    ModulesGrid->SetGridSize(1, static_cast<int>(AColumns.size()));
    bool comboColumns = false;
    for (std::size_t i = 0; i < AColumns.size(); ++i) {
        const TModuleGridColumn& column = AColumns[i];
        ModulesGrid->SetColumn(static_cast<int>(i), QString::fromLatin1(column.Caption), column.Type, column.Visible, column.Width,
                               QString::fromLatin1(column.Key));
        comboColumns = comboColumns || column.Type == controls::ctCombobox;
    }
    ModulesGrid->ApplyColumns();
    // The grid stores no cell texts. It asks for them through this callback, which is why
    // InvalidateGrid is enough to show changed configurator values.
    ModulesGrid->OnCellGetProps = [this](controls::TKVDrawGrid*, int ACol, int ARow, controls::TKVCellProps& AProps) {
        KVDrawGridOverviewModulesCellGetProps(ACol, ARow, AProps);
    };
    if (comboColumns)
        ModulesGrid->OnCellGetComboItems = [this](controls::TKVDrawGrid*, int ACol, int ARow, controls::TKVCellComboItems& AItems) {
            KVDrawGridOverviewModulesCellGetComboItems(ACol, ARow, AItems);
        };
    ModulesGrid->OnCellInput = [this](controls::TKVDrawGrid*, int ACol, int ARow, controls::TKVCellInput& AInput) {
        KVDrawGridOverviewModulesCellInput(ACol, ARow, AInput);
    };
}

void TDevicePropertyFrame::AddFlagRows(std::span<const TFrameFlagRow> AFlags, int ACaseRowCount,
                                       controls::TKVPropertyGroup* ACaseGroup, controls::TKVPropertyGroup* AFlagsGroup)
{
    // FlagRows[i] and FFlags[i] belong together from here on: UpdateFlags, UpdateFlagRowsState and
    // ChangeFlagRow pair them by index. Call this once per frame, because a second call would
    // replace the table but append to the rows.
    FFlags = AFlags;
    for (std::size_t i = 0; i < AFlags.size(); ++i) {
        // With a case count of 4, entries 0 to 3 go to ACaseGroup and entry 4 onwards to
        // AFlagsGroup, so a table has to list its case rows first.
        controls::TKVButtonPropertyItem* row =
            AddCheckRow(static_cast<int>(i) < ACaseRowCount ? ACaseGroup : AFlagsGroup, QString::fromLatin1(AFlags[i].Text));
        row->OnButtonClick = [this](controls::TKVCustomPropertyItem* ASender, controls::TKVPropButton*) {
            KVButtonPropertyItemButtonClick(ASender);
        };
        FlagRows.push_back(row);
    }
}

controls::TKVButtonPropertyItem* TDevicePropertyFrame::FlagRow(const QString& AText) const
{
    // Rows are matched by their exact caption and the first match wins; a caller must be ready for
    // null when no row carries the text.
    for (controls::TKVButtonPropertyItem* row : FlagRows)
        if (row->Text() == AText)
            return row;
    return nullptr;
}

// ---- binding, reload and commit

void TDevicePropertyFrame::Initialize(devices::TUnitUnderTest* AUUT, TDeviceConfigurator* AConfigurator)
{
    TDeviceFrame::Initialize(AUUT, AConfigurator);
    // This has to come before the reload, because filling the editors can depend on what it
    // prepares. The EtherCAT frame loads its sub-type list here, and ShowUnit then selects an
    // index in that list.
    UnitBound();
    DiscardChanges();
    UpdateFrame();
}

void TDevicePropertyFrame::UnitBound() {}

void TDevicePropertyFrame::DiscardChanges()
{
    // The configurator drops its edits first, so that UpdateFrame below reads the restored values.
    // The null check matters because a family's constructor may call this before Initialize has
    // bound anything.
    if (FConfigurator)
        FConfigurator->DiscardChanges();
    TDeviceFrame::DiscardChanges();
    UpdateFrame();
}

void TDevicePropertyFrame::CommitChanges() { CommitWithReport(); }

// ---- showing

void TDevicePropertyFrame::UpdateFrame()
{
    // Setting an editor's text runs its change handler. Without this guard, filling the rows would
    // send the shown values back to the configurator as if the user had typed them.
    FSelfChange = true;
    for (controls::TKVEditPropertyItem* row : EditRows())
        row->SetInvalid(false);
    for (controls::TKVComboBoxPropertyItem* row : ComboRows())
        row->SetInvalid(false);
    // Both pointers and a ready unit are needed, since ShowUnit takes references and reads the
    // values straight away; every other state goes to ShowNoUnit.
    if (FUUT && FConfigurator && FUUT->IsReady()) {
        ShowUnit(*FUUT, *FConfigurator);
        UpdateFlags();
    } else {
        ShowNoUnit();
    }
    ModulesGrid->InvalidateGrid();
    // The guard is cleared here, not restored to an earlier value, so UpdateFrame has to be the
    // outermost step that holds it. UpdateFlags and RefillSubTypes restore what they found and can
    // run inside it.
    FSelfChange = false;
}

void TDevicePropertyFrame::ShowNoUnit()
{
    LabelDeviceName->clear();
    for (QLabel* label : OverviewValues)
        label->clear();
    for (controls::TKVEditPropertyItem* row : EditRows())
        row->Edit()->clear();
    // Index -1 deselects but keeps the list entries, so a later ShowUnit can select again without
    // a refill.
    for (controls::TKVComboBoxPropertyItem* row : ComboRows())
        row->ComboBox()->SetItemIndex(-1);
    UpdateFlags();
}

void TDevicePropertyFrame::ShowOverview(devices::TUnitUnderTest& AUnit, TDeviceConfigurator& AConfigurator,
                                        const QStringList& AValues)
{
    LabelDeviceName->setText(AUnit.DeviceName());
    // AValues must hold at least as many texts as there are overview labels, in caption order; the
    // loop runs over the labels and does not check the list's length.
    for (std::size_t i = 0; i < OverviewValues.size(); ++i)
        OverviewValues[i]->setText(AValues[static_cast<int>(i)]);
    // Row 0 is the caption row, so a configurator with at most 4 modules gives 5 rows, and grid
    // row r stands for module r - 1.
    ModulesGrid->SetRowCount(AConfigurator.SupportsModules(&AUnit) ? AConfigurator.GetMaxNumberOfModules() + 1 : 1);
}

void TDevicePropertyFrame::UpdateFlags()
{
    // The previous state is kept because this also runs inside UpdateFrame. Clearing the guard
    // outright would let the handlers fire for the rest of that update.
    const bool self = FSelfChange;
    FSelfChange = true;
    for (std::size_t i = 0; i < FFlags.size(); ++i)
        SetChecked(FlagRows[i], FConfigurator && (FConfigurator->*FFlags[i].Get)());
    FSelfChange = self;
}

void TDevicePropertyFrame::UpdateFlagRowsState()
{
    TDeviceConfigurator* c = FConfigurator;
    devices::TUnitUnderTest* unit = FUUT;
    for (std::size_t i = 0; i < FFlags.size(); ++i) {
        const TFrameFlagRow& flag = FFlags[i];
        bool visible = true;
        // The questions are asked in order of precedence: a Supports entry decides alone,
        // SupportsUnit counts only without one, and a row with neither starts out visible. A
        // missing unit hides a Supports row.
        if (flag.Supports)
            visible = unit && (unit->Properties().*flag.Supports)();
        else if (flag.SupportsUnit)
            visible = c && (c->*flag.SupportsUnit)(unit);
        // Advanced mode can only narrow the result: a row the unit does not support stays hidden
        // in advanced mode too.
        if (flag.Advanced)
            visible = visible && FAdvancedMode;
        // A row without an Enabled question is not locked here. A row that has one is locked when
        // the answer is no and also when there is no configurator to ask.
        const bool locked = flag.Enabled && !(c && (c->*flag.Enabled)());
        SetPropertyItemState(FlagRows[i], FReadOnly || locked, visible);
    }
    for (controls::TKVButtonPropertyItem* row : FlagRows)
        if (controls::TKVPropertyGroup* group = row->ParentGroup())
            group->RealignKVLayout();
    // A family's own rows sit in this group, so it should set their visibility before calling this
    // method; the realignment then covers them as well.
    GroupProperties->RealignKVLayout();
}

void TDevicePropertyFrame::ShowModuleCell(int ACol, int ARow, controls::TKVCellProps& AProps) const
{
    const bool known = ACol >= 0 && static_cast<std::size_t>(ACol) < FModuleColumns.size();
    // A column outside the table counts as mgcUnknown and ends up as a locked "/".
    const TModuleGridCell cell = known ? FModuleColumns[std::size_t(ACol)].Cell : mgcUnknown;
    if (cell == mgcIndex) {
        // The row number needs no configurator, and the early return leaves the cell's enabled
        // state as the caller set it.
        AProps.SetText(QString::number(ARow));
        return;
    }
    TDeviceConfigurator* c = FConfigurator;
    const int module = ARow - 1;
    const bool detected = c && c->GetModuleDetected(module);
    const bool ro = FReadOnly;
    // These defaults stand for an undetected slot, an unknown column or an option the module
    // lacks. A case below unlocks the cell only when it also supplies a real value.
    QString text = QStringLiteral("/");
    bool editable = false;
    if (cell == mgcName) {
        if (!detected)
            text = QStringLiteral("Not detected");
        else {
            // A name lookup that throws costs just this cell its text, so the rest of the row can
            // still be painted.
            try {
                text = c->GetModuleName(module);
            } catch (const std::exception&) {
                text = QStringLiteral("Unknown");
            }
        }
    } else if (detected) {
        switch (cell) {
        case mgcConnector:
            text = c->GetModuleConnector(module);
            editable = !ro;
            break;
        case mgcSerialNumber:
            text = c->GetModuleSerialNumber(module);
            editable = !ro && FAdvancedMode;
            break;
        case mgcCalDate:
            text = core::DateToStrDMY(c->GetModuleCalDate(module));
            editable = !ro;
            break;
        case mgcId:
            text = c->GetModuleId(module);
            editable = !ro && FAdvancedMode;
            break;
        case mgcFWVersion: text = c->GetModuleFWVersion(module); break;
        case mgcHWVersion:
            text = c->GetModuleHWVersion(module);
            editable = !ro;
            break;
        case mgcHWCapabilities:
            text = c->GetModuleHWCapabilities(module);
            editable = !ro;
            break;
        case mgcShunt:
            // The module is asked whether it has shunts before its value is read; without them the
            // cell keeps the locked "/". The bridge resistance and filter columns work alike.
            if (c->GetModuleSupportsShunts(module)) {
                text = c->GetModuleShunt(module);
                editable = !ro;
            }
            break;
        case mgcBridgeResistance:
            if (c->GetModuleSupportsBridgeResistance(module)) {
                text = c->GetModuleBridgeResistance(module);
                editable = !ro;
            }
            break;
        case mgcHPFilter:
            if (c->GetModuleSupportsHPFilter(module)) {
                text = c->GetModuleHPFilter(module);
                editable = !ro;
            }
            break;
        default: break;
        }
    }
    AProps.SetText(text);
    AProps.SetEnabled(editable);
}

// ---- editing

bool TDevicePropertyFrame::ReadTypedDate(const QString& AText, core::TDateTime& AValue) const
{
    return core::TryStrToDateTime(AText, AValue);
}

bool TDevicePropertyFrame::ChangeIdentityRow(controls::TKVEditPropertyItem* ASender, const QString& AText)
{
    TDeviceConfigurator& c = *FConfigurator;
    if (ASender == EditSerialNumber || ASender == EditSystemSerialNumber) {
        const bool valid = c.ValidateSerialNumber(AText);
        ASender->SetInvalid(!valid);
        // An invalid text stays in the row with its mark while the configurator keeps the last
        // valid value, so a commit does not pick up a half-typed number.
        if (valid)
            ASender == EditSerialNumber ? c.SetSerialNumber(AText) : c.SetSystemSerialNumber(AText);
        // True means that the row was recognised, not that the text was valid. Returning false for
        // a bad serial number would pass the row on to ChangeFamilyRow.
        return true;
    }
    if (ASender == EditHWVersion) {
        const bool valid = c.ValidateHWVersion(AText);
        ASender->SetInvalid(!valid);
        if (valid)
            c.SetHWVersion(AText);
        return true;
    }
    return false;
}

void TDevicePropertyFrame::KVEditPropertyItemChange(controls::TKVEditPropertyItem* ASender)
{
    if (FSelfChange || !FConfigurator)
        return;
    const QString text = ASender->Edit()->text();
    if (ChangeIdentityRow(ASender, text))
        IdentityRowChanged(ASender);
    else
        ChangeFamilyRow(ASender, text, *FConfigurator);
}

void TDevicePropertyFrame::IdentityRowChanged(controls::TKVEditPropertyItem*) {}

bool TDevicePropertyFrame::ChangeFlagRow(controls::TKVCustomPropertyItem* ASender)
{
    const auto row = std::find(FlagRows.begin(), FlagRows.end(), ASender);
    if (row == FlagRows.end())
        return false;
    // The row's position selects the table entry, so a click on the third row calls the setter of
    // entry 2. FConfigurator is dereferenced unchecked; the click handler tests it beforehand.
    FFlags[static_cast<std::size_t>(row - FlagRows.begin())].Set(*FConfigurator, Checked(*row));
    return true;
}

void TDevicePropertyFrame::KVButtonPropertyItemButtonClick(controls::TKVCustomPropertyItem* ASender)
{
    if (FSelfChange || !FConfigurator)
        return;
    ChangeFlagRow(ASender);
    // All boxes are read back, so they show what the configurator holds after the setter ran, not
    // merely what was clicked.
    UpdateFlags();
}

void TDevicePropertyFrame::KVDrawGridOverviewModulesCellGetComboItems(int ACol, int ARow, controls::TKVCellComboItems& AItems)
{
    if (ARow < 1 || !FConfigurator || ACol < 0 || static_cast<std::size_t>(ACol) >= FModuleColumns.size())
        return;
    TCodeNameDict dict;
    // QMap walks its keys in ascending order.
    if (FModuleColumns[std::size_t(ACol)].Cell == mgcConnector)
        dict = FConfigurator->CreateModuleConnectorsDict(ARow - 1);
    else if (FModuleColumns[std::size_t(ACol)].Cell == mgcHWCapabilities)
        dict = FConfigurator->CreateModuleHWCapabilitiesDict(ARow - 1);
    // The loop walks the map's values, so the names appear in the order of their codes. Columns
    // other than the two above leave the map empty and add nothing.
    for (const QString& name : dict)
        AItems.Add(name);
}

void TDevicePropertyFrame::KVDrawGridOverviewModulesCellInput(int ACol, int ARow, controls::TKVCellInput& AInput)
{
    // Row 0 holds the captions; letting it through would address module -1.
    if (ARow < 1 || !FConfigurator || ACol < 0 || static_cast<std::size_t>(ACol) >= FModuleColumns.size())
        return;
    TDeviceConfigurator& c = *FConfigurator;
    const int module = ARow - 1;
    const QString& text = AInput.Text();
    switch (FModuleColumns[std::size_t(ACol)].Cell) {
    case mgcConnector: c.SetModuleConnector(module, text); break;
    case mgcSerialNumber: c.SetModuleSerialNumber(module, text); break;
    case mgcCalDate: {
        core::TDateTime value = 0;
        // A text that does not read as a date is dropped, and the module keeps the date it had.
        if (ReadTypedDate(text, value))
            c.SetModuleCalDate(module, value);
        break;
    }
    case mgcId: c.SetModuleId(module, text); break;
    case mgcHWVersion: c.SetModuleHWVersion(module, text); break;
    case mgcHWCapabilities: c.SetModuleHWCapabilities(module, text); break;
    case mgcShunt: c.SetModuleShunt(module, text); break;
    case mgcBridgeResistance: c.SetModuleBridgeResistance(module, text); break;
    case mgcHPFilter: c.SetModuleHPFilter(module, text); break;
    // The index, name and firmware version columns have no setter, so input for them is ignored.
    default: break;
    }
}

TDevicePropertyFrame::TSubTypeDict TDevicePropertyFrame::DeviceSubTypes() const
{
    TCodeNameDict dict;
    if (FConfigurator)
        FConfigurator->GetDeviceSubTypes(FUUT, dict);
    return dict;
}

void TDevicePropertyFrame::RefillSubTypes(controls::TKVComboBox* ACombo,
                                          const std::function<void(controls::TKVComboBox& ACombo, const TSubTypeDict& ADict)>& AFill)
{
    if (!FConfigurator)
        return;
    // Saved and restored for the same reason as in UpdateFlags: a refill may run while another
    // step already holds the guard.
    const bool self = FSelfChange;
    FSelfChange = true;
    const TSubTypeDict dict = DeviceSubTypes();
    ACombo->clear();
    AFill(*ACombo, dict);
    FSelfChange = self;
}

} // namespace velmora::configurators
