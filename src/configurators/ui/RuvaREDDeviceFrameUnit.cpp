// The USB device frame: overview, module grid and the property rows of the USB configurator.
#include "configurators/ui/RuvaREDDeviceFrameUnit.h"

#include "configurators/DeviceConfiguratorUnit.h"
#include "controls/KVEdit.h"
#include "controls/grid/KVDrawGrid.h"
#include "controls/properties/KVInputPropertyItems.h"
#include "controls/properties/KVPropertyGroup.h"
#include "core/runtime/FormatSettingsUnit.h"
#include "core/runtime/SysUtils.h"
#include "devices/SerialNumberUtils.h"
#include "devices/uut/UnitUnderTestUnit.h"

#include <QGroupBox>
#include <QLabel>
#include <QVBoxLayout>

#include <algorithm>

namespace velmora::configurators {

namespace {

using TProps = devices::TUnitUnderTestProperties;

// One check row: its text, the configurator's flag and the unit's option that shows it (none:
// always shown); Advanced rows show only in advanced mode.
struct TUsbFlagRow {
    const char* Text;
    bool (TDeviceConfigurator::*Get)() const;
    void (*Set)(TDeviceConfigurator&, bool);
    bool (TProps::*Supports)();
    bool Advanced;
};

// The "Case" group's rows, then the "Flags" group's, in display order.
constexpr int KUsbCaseRowCount = 7;
const TUsbFlagRow KUsbFlagRows[] = {
    {"Box", &TDeviceConfigurator::GetIsBox, &FlagSetter<&TDeviceConfigurator::SetIsBox>, &TProps::SupportsBoxFlag, false},
    {"Rack", &TDeviceConfigurator::GetIsRack, &FlagSetter<&TDeviceConfigurator::SetIsRack>, &TProps::SupportsVerticalRackFlag, false},
    {"Horizontal rack", &TDeviceConfigurator::GetIsHorizontalRack, &FlagSetter<&TDeviceConfigurator::SetIsHorizontalRack>,
     &TProps::SupportsHorizontalRackFlag, false},
    {"Fanless", &TDeviceConfigurator::GetIsFanless, &FlagSetter<&TDeviceConfigurator::SetIsFanless>, &TProps::SupportsFanlessFlag, false},
    {"Waterproof", &TDeviceConfigurator::GetIsWaterproof, &FlagSetter<&TDeviceConfigurator::SetIsWaterproof>,
     &TProps::SupportsWaterproofFlag, false},
    {"Mini", &TDeviceConfigurator::GetIsMini, &FlagSetter<&TDeviceConfigurator::SetIsMini>, &TProps::SupportsMiniFlag, false},
    {"Is Tavren 2xCAN-USB", &TDeviceConfigurator::GetIsTavrenCANUSB, &FlagSetter<&TDeviceConfigurator::SetIsTavrenCANUSB>,
     &TProps::SupportsTavrenCANUSBFlag, false},
    {"Isolated", &TDeviceConfigurator::GetIsIsolated, &FlagSetter<&TDeviceConfigurator::SetIsIsolated>, &TProps::SupportsIsolatedFlag, false},
    {"Iso-power", &TDeviceConfigurator::GetIsIsoPower, &FlagSetter<&TDeviceConfigurator::SetIsIsoPower>, &TProps::SupportsIsoPowerFlag, false},
    {"EtherCAT", &TDeviceConfigurator::GetIsEtherCAT, &FlagSetter<&TDeviceConfigurator::SetIsEtherCAT>, &TProps::SupportsEtherCATFlag, false},
    {"HD", &TDeviceConfigurator::GetIsHD, &FlagSetter<&TDeviceConfigurator::SetIsHD>, &TProps::SupportsHDFlag, false},
    {"Has CAN", &TDeviceConfigurator::GetHasCAN, &FlagSetter<&TDeviceConfigurator::SetHasCAN>, &TProps::SupportsCANFlag, false},
    {"Has Sync", &TDeviceConfigurator::GetHasSync, &FlagSetter<&TDeviceConfigurator::SetHasSync>, &TProps::SupportsSyncFlag, false},
    {"Max. 50 kHz sample rate", &TDeviceConfigurator::GetMax50kHzSR, &FlagSetter<&TDeviceConfigurator::SetMax50kHzSR>,
     &TProps::SupportsMax50kHzSRFlag, true},
    {"Demo", &TDeviceConfigurator::GetIsDemo, &FlagSetter<&TDeviceConfigurator::SetIsDemo>, &TProps::SupportsDemoFlag, true},
    {"Has external PPS", &TDeviceConfigurator::GetHasExternalPPS, &FlagSetter<&TDeviceConfigurator::SetHasExternalPPS>,
     &TProps::SupportsExternalPPSFlag, false},
    {"Has CAN-FD", &TDeviceConfigurator::GetHasCANFD, &FlagSetter<&TDeviceConfigurator::SetHasCANFD>, &TProps::SupportsCANFD, false},
    {"Has extended warranty", &TDeviceConfigurator::GetHasExtendedWarranty, &FlagSetter<&TDeviceConfigurator::SetHasExtendedWarranty>,
     nullptr, false},
};
constexpr int KUsbFlagRowCount = static_cast<int>(std::size(KUsbFlagRows));

enum TUsbModuleColumn : int { umIndex, umName, umConnector, umSN, umCalDate, umFWVersion, umHWVersion, umShunts, umBrRes, umHPFilter };

// The model name of the device family behind a USB device identifier: the family folder the
// program files that type's devices under (identifier 0 is no device).
QString UsbDeviceModel(int ADeviceID)
{
    return ADeviceID == 0 ? QStringLiteral("NONE") : devices::ProductFamilyFolder(ADeviceID);
}

// A date typed in the process-wide format; the "dd.mm.yyyy" form the frame shows reads too.
bool ReadDateText(const QString& AText, core::TDateTime& AValue)
{
    core::TDateTime value = 0;
    if (core::TryStrToDateTime(AText, value) || core::TryStrToDateDMY(AText, value)) {
        AValue = value;
        return true;
    }
    return false;
}

} // namespace

TRuvaREDDeviceFrame::TRuvaREDDeviceFrame(QWidget* AOwner) : TDeviceFrame(AOwner)
{
    setObjectName(QStringLiteral("RuvaREDDeviceFrame"));
    // ---- Overview
    QWidget* overview = AddPlainPage(QStringLiteral("Overview"));
    auto* overviewLayout = new QVBoxLayout(overview);
    OverviewValues = AddOverview(overview,
                                 {QStringLiteral("Serial number:"), QStringLiteral("System S/N:"), QStringLiteral("HW version:"),
                                  QStringLiteral("FW version:"), QStringLiteral("Cal. date:"), QStringLiteral("VCXO:"),
                                  QStringLiteral("Properties:")},
                                 LabelDeviceName);
    auto* modules = new QGroupBox(QStringLiteral("Modules"), overview);
    auto* modulesLayout = new QVBoxLayout(modules);
    ModulesGrid = new controls::TKVDrawGrid(modules);
    ModulesGrid->setObjectName(QStringLiteral("KVDrawGridOverviewModules"));
    modulesLayout->addWidget(ModulesGrid);
    overviewLayout->addWidget(modules, 1);
    ModulesGrid->SetGridSize(1, 10);
    ModulesGrid->SetColumn(umIndex, QStringLiteral("Index"), controls::ctText, true, 40, QStringLiteral("Index"));
    ModulesGrid->SetColumn(umName, QStringLiteral("Name"), controls::ctText, true, 180, QStringLiteral("Name"));
    ModulesGrid->SetColumn(umConnector, QStringLiteral("Connector"), controls::ctCombobox, true, 120, QStringLiteral("Connector"));
    ModulesGrid->SetColumn(umSN, QStringLiteral("SN"), controls::ctEditText, true, 80, QStringLiteral("SN"));
    ModulesGrid->SetColumn(umCalDate, QStringLiteral("Cal. date"), controls::ctEditText, true, 80, QStringLiteral("CalDate"));
    ModulesGrid->SetColumn(umFWVersion, QStringLiteral("FW Version"), controls::ctText, true, 80, QStringLiteral("FWVersion"));
    ModulesGrid->SetColumn(umHWVersion, QStringLiteral("HW Version"), controls::ctEditText, true, 80, QStringLiteral("HWVersion"));
    ModulesGrid->SetColumn(umShunts, QStringLiteral("Shunts [Ohm]"), controls::ctEditText, true, 90, QStringLiteral("Shunts"));
    ModulesGrid->SetColumn(umBrRes, QStringLiteral("Bridge resistor [Ohm]"), controls::ctEditText, true, 115, QStringLiteral("BrRes"));
    ModulesGrid->SetColumn(umHPFilter, QStringLiteral("HP Filters [Hz]"), controls::ctEditText, false, 90, QStringLiteral("HPFilter"));
    ModulesGrid->ApplyColumns();
    ModulesGrid->OnCellGetProps = [this](controls::TKVDrawGrid*, int ACol, int ARow, controls::TKVCellProps& AProps) {
        KVDrawGridOverviewModulesCellGetProps(ACol, ARow, AProps);
    };
    ModulesGrid->OnCellGetComboItems = [this](controls::TKVDrawGrid*, int ACol, int ARow, controls::TKVCellComboItems& AItems) {
        KVDrawGridOverviewModulesCellGetComboItems(ACol, ARow, AItems);
    };
    ModulesGrid->OnCellInput = [this](controls::TKVDrawGrid*, int ACol, int ARow, controls::TKVCellInput& AInput) {
        KVDrawGridOverviewModulesCellInput(ACol, ARow, AInput);
    };

    // ---- Properties
    controls::TKVLayoutPanel* page = AddPropertyPage(QStringLiteral("Properties"));
    GroupProperties = AddGroup(page, QStringLiteral("Properties"));
    EditSerialNumber = AddEditRow(GroupProperties, QStringLiteral("Serial number"));
    EditSystemSerialNumber = AddEditRow(GroupProperties, QStringLiteral("System serial number"));
    EditBoxSerialNumber = AddEditRow(GroupProperties, QStringLiteral("Box serial number"));
    EditDeviceIndex = AddEditRow(GroupProperties, QStringLiteral("Device index"));
    EditVCXO = AddEditRow(GroupProperties, QStringLiteral("VCXO value"));
    EditCalDate = AddEditRow(GroupProperties, QStringLiteral("Calibration date"));
    EditHWVersion = AddEditRow(GroupProperties, QStringLiteral("Hardware version"));
    ComboDeviceID = AddComboRow(GroupProperties, QStringLiteral("Device ID"), false);
    ComboDeviceID->Buttons().Add()->SetIconName(QStringLiteral("HELP"));
    EditNumberOfModules = AddEditRow(GroupProperties, QStringLiteral("Number of modules"));
    EditNumberOfCANPorts = AddEditRow(GroupProperties, QStringLiteral("Number of CAN ports"));
    EditSlotID = AddEditRow(GroupProperties, QStringLiteral("Slot ID"));
    EditEtherCATRevision = AddEditRow(GroupProperties, QStringLiteral("EtherCAT revision"));
    for (controls::TKVEditPropertyItem* row : EditRows())
        if (row != EditSlotID)
            row->Edit()->OnChange = [this, row](controls::TKVEdit*) { KVEditPropertyItemChange(row); };
    for (int n = 0; n <= 8; ++n)
        ComboDeviceID->ComboBox()->addItem(QStringLiteral("RUVARED") + QString::number(n));
    QObject::connect(ComboDeviceID->ComboBox(), &QComboBox::activated, this, [this] { KVComboBoxSelect(); });
    ComboDeviceID->OnButtonClick = [this](controls::TKVCustomPropertyItem*, controls::TKVPropButton*) { KVComboBoxDeviceIDButtonClick(); };
    controls::TKVPropertyGroup* groupCase = AddGroup(page, QStringLiteral("Case"));
    controls::TKVPropertyGroup* groupFlags = AddGroup(page, QStringLiteral("Flags"));
    for (int i = 0; i < KUsbFlagRowCount; ++i) {
        controls::TKVButtonPropertyItem* row =
            AddCheckRow(i < KUsbCaseRowCount ? groupCase : groupFlags, QString::fromLatin1(KUsbFlagRows[i].Text));
        row->OnButtonClick = [this](controls::TKVCustomPropertyItem* ASender, controls::TKVPropButton*) { KVButtonPropertyItemButtonClick(ASender); };
        FlagRows.push_back(row);
    }
    DiscardChanges();
}

TRuvaREDDeviceFrame::~TRuvaREDDeviceFrame() = default;

controls::TKVButtonPropertyItem* TRuvaREDDeviceFrame::FlagRow(const QString& AText) const
{
    for (controls::TKVButtonPropertyItem* row : FlagRows)
        if (row->Text() == AText)
            return row;
    return nullptr;
}

std::vector<controls::TKVEditPropertyItem*> TRuvaREDDeviceFrame::EditRows() const
{
    return {EditSerialNumber,    EditSystemSerialNumber, EditBoxSerialNumber, EditDeviceIndex,
            EditVCXO,            EditCalDate,            EditHWVersion,       EditNumberOfModules,
            EditNumberOfCANPorts, EditSlotID,            EditEtherCATRevision};
}

void TRuvaREDDeviceFrame::Initialize(devices::TUnitUnderTest* AUUT, TDeviceConfigurator* AConfigurator)
{
    TDeviceFrame::Initialize(AUUT, AConfigurator);
    DiscardChanges();
    UpdateFrame();
}

void TRuvaREDDeviceFrame::DiscardChanges()
{
    if (FConfigurator)
        FConfigurator->DiscardChanges();
    TDeviceFrame::DiscardChanges();
    UpdateFrame();
}

void TRuvaREDDeviceFrame::CommitChanges() { CommitWithReport(); }

void TRuvaREDDeviceFrame::UpdateFrame()
{
    FSelfChange = true;
    for (controls::TKVEditPropertyItem* row : EditRows())
        row->SetInvalid(false);
    ComboDeviceID->SetInvalid(false);
    devices::TUnitUnderTest* unit = FUUT;
    TDeviceConfigurator* c = FConfigurator;
    if (unit && c && unit->IsReady()) {
        LabelDeviceName->setText(unit->DeviceName());
        const QStringList values = {c->GetSerialNumber(), c->GetSystemSerialNumber(), c->GetHWVersion(), unit->FWVersion(),
                                    core::DateToStrDMY(c->GetCalDate()), QString::number(c->GetVCXO()),
                                    c->GetPropertiesString()};
        for (std::size_t i = 0; i < OverviewValues.size(); ++i)
            OverviewValues[i]->setText(values[static_cast<int>(i)]);
        ModulesGrid->SetRowCount(c->SupportsModules(unit) ? c->GetMaxNumberOfModules() + 1 : 1);
        EditSerialNumber->Edit()->setText(c->GetSerialNumber());
        EditSystemSerialNumber->Edit()->setText(c->GetSystemSerialNumber());
        EditBoxSerialNumber->Edit()->setText(c->GetBoxSerialNumber());
        EditDeviceIndex->Edit()->setText(QString::number(c->GetDeviceIndex()));
        EditVCXO->Edit()->setText(QString::number(c->GetVCXO()));
        EditCalDate->Edit()->setText(core::DateToStrDMY(c->GetCalDate()));
        EditHWVersion->Edit()->setText(c->GetHWVersion());
        ComboDeviceID->ComboBox()->SetItemIndex(ComboDeviceID->ComboBox()->findText(c->GetDeviceID()));
        EditNumberOfModules->Edit()->setText(CountText(c->GetNumberOfModules()));
        EditNumberOfCANPorts->Edit()->setText(CountText(c->GetNumberOfCANPorts()));
        EditSlotID->Edit()->setText(QString::number(c->GetSlotID()));
        EditEtherCATRevision->Edit()->setText(QStringLiteral("%1").arg(c->GetEtherCATRevision(), 8, 16, QLatin1Char('0')).toUpper());
    } else {
        LabelDeviceName->clear();
        for (QLabel* label : OverviewValues)
            label->clear();
        for (controls::TKVEditPropertyItem* row : EditRows())
            row->Edit()->clear();
        ComboDeviceID->ComboBox()->SetItemIndex(-1);
    }
    UpdateFlags();
    ModulesGrid->InvalidateGrid();
    FSelfChange = false;
}

void TRuvaREDDeviceFrame::UpdateFlags()
{
    const bool self = FSelfChange;
    FSelfChange = true;
    for (int i = 0; i < KUsbFlagRowCount; ++i)
        SetChecked(FlagRows[std::size_t(i)], FConfigurator && (FConfigurator->*KUsbFlagRows[i].Get)());
    FSelfChange = self;
}

void TRuvaREDDeviceFrame::UpdateVisible()
{
    ModulesGrid->InvalidateGrid();
    const bool ro = FReadOnly;
    const bool adv = FAdvancedMode;
    TDeviceConfigurator* c = FConfigurator;
    devices::TUnitUnderTest* unit = FUUT;
    const auto supports = [c, unit](bool (TDeviceConfigurator::*ASupports)(devices::TUnitUnderTest*) const) {
        return c && (c->*ASupports)(unit);
    };
    SetPropertyItemState(EditSerialNumber, ro || !adv, true);
    SetPropertyItemState(EditSystemSerialNumber, ro || !adv, supports(&TDeviceConfigurator::SupportsSystemSerialNumber));
    SetPropertyItemState(EditBoxSerialNumber, ro, adv && supports(&TDeviceConfigurator::SupportsBoxSerialNumber));
    SetPropertyItemState(EditDeviceIndex, ro, supports(&TDeviceConfigurator::SupportsDeviceIndex));
    SetPropertyItemState(EditVCXO, ro || !adv, supports(&TDeviceConfigurator::SupportsVCXOAndCalDate));
    SetPropertyItemState(EditCalDate, ro, supports(&TDeviceConfigurator::SupportsVCXOAndCalDate));
    SetPropertyItemState(EditHWVersion, ro, true);
    SetPropertyItemState(ComboDeviceID, ro, adv);
    SetPropertyItemState(EditNumberOfModules, ro, supports(&TDeviceConfigurator::SupportsNumberOfModules));
    SetPropertyItemState(EditNumberOfCANPorts, ro, supports(&TDeviceConfigurator::SupportsNumberOfCANPorts));
    SetPropertyItemState(EditSlotID, true, adv && supports(&TDeviceConfigurator::SupportsSlotID));
    SetPropertyItemState(EditEtherCATRevision, ro, supports(&TDeviceConfigurator::SupportsEtherCATRevision));
    for (int i = 0; i < KUsbFlagRowCount; ++i) {
        const TUsbFlagRow& flag = KUsbFlagRows[i];
        bool visible = true;
        if (flag.Supports)
            visible = unit && (unit->Properties().*flag.Supports)();
        if (flag.Advanced)
            visible = visible && adv;
        bool readOnly = ro;
        if (flag.Set == &FlagSetter<&TDeviceConfigurator::SetIsIsolated>)
            readOnly = ro || !(c && c->GetIsIsolatedEnabled());
        SetPropertyItemState(FlagRows[std::size_t(i)], readOnly, visible);
    }
    for (controls::TKVButtonPropertyItem* row : FlagRows)
        if (controls::TKVPropertyGroup* group = row->ParentGroup())
            group->RealignKVLayout();
    GroupProperties->RealignKVLayout();
}

void TRuvaREDDeviceFrame::KVButtonPropertyItemButtonClick(controls::TKVCustomPropertyItem* ASender)
{
    if (FSelfChange || !FConfigurator)
        return;
    const auto row = std::find(FlagRows.begin(), FlagRows.end(), ASender);
    if (row != FlagRows.end()) {
        KUsbFlagRows[row - FlagRows.begin()].Set(*FConfigurator, Checked(*row));
    }
    UpdateFlags();
}

void TRuvaREDDeviceFrame::KVEditPropertyItemChange(controls::TKVEditPropertyItem* ASender)
{
    if (FSelfChange || !FConfigurator)
        return;
    TDeviceConfigurator& c = *FConfigurator;
    const QString text = ASender->Edit()->text();
    if (ASender == EditSerialNumber || ASender == EditSystemSerialNumber || ASender == EditBoxSerialNumber) {
        const bool valid = c.ValidateSerialNumber(text);
        ASender->SetInvalid(!valid);
        if (valid) {
            if (ASender == EditSerialNumber)
                c.SetSerialNumber(text);
            else if (ASender == EditSystemSerialNumber)
                c.SetSystemSerialNumber(text);
            else
                c.SetBoxSerialNumber(text);
        }
        if (ASender == EditSerialNumber)
            UpdateVisible();
    } else if (ASender == EditDeviceIndex) {
        std::int32_t value = 0;
        const bool valid = core::TryStrToInt(text, value);
        ASender->SetInvalid(!valid);
        if (valid)
            c.SetDeviceIndex(value);
    } else if (ASender == EditVCXO) {
        // Only a non-negative 32-bit number: the trim item is unsigned; the configurator refuses
        // a value wider than its record field.
        std::uint32_t value = 0;
        const bool valid = core::TryStrToUInt(text, value);
        ASender->SetInvalid(!valid);
        if (valid)
            c.SetVCXO(value);
    } else if (ASender == EditCalDate) {
        core::TDateTime value = 0;
        const bool valid = ReadDateText(text, value);
        ASender->SetInvalid(!valid);
        if (valid)
            c.SetCalDate(value);
    } else if (ASender == EditHWVersion) {
        const bool valid = c.ValidateHWVersion(text);
        ASender->SetInvalid(!valid);
        if (valid)
            c.SetHWVersion(text);
    } else if (ASender == EditNumberOfModules || ASender == EditNumberOfCANPorts) {
        // An invalid text only marks the row: the item keeps its value, so that a commit does not
        // write 255 for a typing mistake.
        int value = 255;
        const bool valid = ParseCount(text, value);
        ASender->SetInvalid(!valid);
        if (valid) {
            if (ASender == EditNumberOfModules)
                c.SetNumberOfModules(static_cast<std::uint8_t>(value));
            else
                c.SetNumberOfCANPorts(static_cast<std::uint8_t>(value));
        }
    } else if (ASender == EditEtherCATRevision) {
        std::uint32_t value = 0;
        const bool valid = core::TryStrToUInt(QStringLiteral("$") + text, value);
        ASender->SetInvalid(!valid);
        if (valid)
            c.SetEtherCATRevision(value);
    }
}

void TRuvaREDDeviceFrame::KVComboBoxSelect()
{
    if (FSelfChange || !FConfigurator)
        return;
    const QString text = ComboDeviceID->ComboBox()->currentText();
    const bool valid = FConfigurator->ValidateDeviceID(text);
    ComboDeviceID->SetInvalid(!valid);
    if (valid)
        FConfigurator->SetDeviceID(text);
}

void TRuvaREDDeviceFrame::KVComboBoxDeviceIDButtonClick()
{
    QStringList lines = {QStringLiteral("Marokin USB device identifiers:"), QString()};
    for (int n = 0; n <= 8; ++n)
        lines << QStringLiteral("RUVARED") + QString::number(n) + QStringLiteral("   ") + UsbDeviceModel(n);
    ShowMemo(QStringLiteral("Help"), lines, false);
}

void TRuvaREDDeviceFrame::KVDrawGridOverviewModulesCellGetProps(int ACol, int ARow, controls::TKVCellProps& AProps)
{
    AProps.SetEnabled(false);
    if (ARow < 1)
        return;
    const int module = ARow - 1;
    if (ACol == umIndex) {
        AProps.SetText(QString::number(ARow));
        return;
    }
    TDeviceConfigurator* c = FConfigurator;
    const bool detected = c && c->GetModuleDetected(module);
    const bool ro = FReadOnly;
    QString text = QStringLiteral("/");
    bool editable = false;
    if (ACol == umName) {
        if (!detected)
            text = QStringLiteral("Not detected");
        else {
            try {
                text = c->GetModuleName(module);
            } catch (const std::exception&) {
                text = QStringLiteral("Unknown");
            }
        }
    } else if (detected) {
        switch (ACol) {
        case umConnector:
            text = c->GetModuleConnector(module);
            editable = !ro;
            break;
        case umSN:
            text = c->GetModuleSerialNumber(module);
            editable = !ro && FAdvancedMode;
            break;
        case umCalDate:
            text = core::DateToStrDMY(c->GetModuleCalDate(module));
            editable = !ro;
            break;
        case umFWVersion: text = c->GetModuleFWVersion(module); break;
        case umHWVersion:
            text = c->GetModuleHWVersion(module);
            editable = !ro;
            break;
        case umShunts:
            if (c->GetModuleSupportsShunts(module)) {
                text = c->GetModuleShunt(module);
                editable = !ro;
            }
            break;
        case umBrRes:
            if (c->GetModuleSupportsBridgeResistance(module)) {
                text = c->GetModuleBridgeResistance(module);
                editable = !ro;
            }
            break;
        case umHPFilter:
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
    AProps.SetTextAlign(controls::teLeft);
}

void TRuvaREDDeviceFrame::KVDrawGridOverviewModulesCellGetComboItems(int ACol, int ARow, controls::TKVCellComboItems& AItems)
{
    if (ACol != umConnector || ARow < 1 || !FConfigurator)
        return;
    // QMap walks its keys in ascending order.
    const TCodeNameDict connectors = FConfigurator->CreateModuleConnectorsDict(ARow - 1);
    for (const QString& name : connectors)
        AItems.Add(name);
}

void TRuvaREDDeviceFrame::KVDrawGridOverviewModulesCellInput(int ACol, int ARow, controls::TKVCellInput& AInput)
{
    if (ARow < 1 || !FConfigurator)
        return;
    TDeviceConfigurator& c = *FConfigurator;
    const int module = ARow - 1;
    switch (ACol) {
    case umConnector: c.SetModuleConnector(module, AInput.Text()); break;
    case umSN: c.SetModuleSerialNumber(module, AInput.Text()); break;
    case umCalDate: {
        core::TDateTime value = 0;
        if (ReadDateText(AInput.Text(), value))
            c.SetModuleCalDate(module, value);
        break;
    }
    case umHWVersion: c.SetModuleHWVersion(module, AInput.Text()); break;
    case umShunts: c.SetModuleShunt(module, AInput.Text()); break;
    case umBrRes: c.SetModuleBridgeResistance(module, AInput.Text()); break;
    case umHPFilter: c.SetModuleHPFilter(module, AInput.Text()); break;
    default: break;
    }
}

} // namespace velmora::configurators
