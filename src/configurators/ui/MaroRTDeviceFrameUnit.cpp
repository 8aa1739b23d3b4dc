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

struct TRtFlagRow {
    const char* Text;
    bool (TDeviceConfigurator::*Get)() const;
    void (*Set)(TDeviceConfigurator&, bool);
    bool (TProps::*Supports)();
};

constexpr int KRtCaseRowCount = 5;
const TRtFlagRow KRtFlagRows[] = {
    {"Fanless", &TDeviceConfigurator::GetIsFanless, &FlagSetter<&TDeviceConfigurator::SetIsFanless>, &TProps::SupportsFanlessFlag},
    {"Waterproof", &TDeviceConfigurator::GetIsWaterproof, &FlagSetter<&TDeviceConfigurator::SetIsWaterproof>, &TProps::SupportsWaterproofFlag},
    {"Rugged", &TDeviceConfigurator::GetIsRugged, &FlagSetter<&TDeviceConfigurator::SetIsRugged>, &TProps::SupportsRuggedFlag},
    {"Rack", &TDeviceConfigurator::GetIsRack, &FlagSetter<&TDeviceConfigurator::SetIsRack>, &TProps::SupportsRackFlag},
    {"Explosion proof", &TDeviceConfigurator::GetIsExplosionProof, &FlagSetter<&TDeviceConfigurator::SetIsExplosionProof>,
     &TProps::SupportsExplosionProofFlag},
    {"Has GPS", &TDeviceConfigurator::GetHasGPS, &FlagSetter<&TDeviceConfigurator::SetHasGPS>, &TProps::SupportsHasGPSFlag},
    {"Has extended warranty", &TDeviceConfigurator::GetHasExtendedWarranty, &FlagSetter<&TDeviceConfigurator::SetHasExtendedWarranty>,
     &TProps::SupportsHasExtendedWarrantyFlag},
    {"Demo", &TDeviceConfigurator::GetIsDemo, &FlagSetter<&TDeviceConfigurator::SetIsDemo>, &TProps::SupportsDemoFlag},
    {"Isolated", &TDeviceConfigurator::GetIsIsolated, &FlagSetter<&TDeviceConfigurator::SetIsIsolated>, &TProps::SupportsIsolatedFlag},
    {"High isolated", &TDeviceConfigurator::GetIsHighIsolated, &FlagSetter<&TDeviceConfigurator::SetIsHighIsolated>,
     &TProps::SupportsHighIsolatedFlag},
};
constexpr int KRtFlagRowCount = static_cast<int>(std::size(KRtFlagRows));

enum TRtModuleColumn : int { rmIndex, rmName, rmConnector, rmSN, rmCalDate, rmId, rmFWVersion, rmHWVersion, rmHWCapabilities };

QString SubTypeItemText(const QString& AName, int ACode) { return QStringLiteral("%1 [%2]").arg(AName).arg(ACode); }

} // namespace

TMaroRTDeviceFrame::TMaroRTDeviceFrame(QWidget* AOwner) : TDeviceFrame(AOwner)
{
    setObjectName(QStringLiteral("MaroRTDeviceFrame"));
    QWidget* overview = AddPlainPage(QStringLiteral("Overview"));
    auto* overviewLayout = new QVBoxLayout(overview);
    OverviewValues = AddOverview(overview,
                                 {QStringLiteral("Serial number:"), QStringLiteral("System S/N:"), QStringLiteral("HW version:"),
                                  QStringLiteral("FW version:"), QStringLiteral("Cal. date:"), QStringLiteral("Adj. date:"),
                                  QStringLiteral("Properties:")},
                                 LabelDeviceName);
    auto* modules = new QGroupBox(QStringLiteral("Modules"), overview);
    auto* modulesLayout = new QVBoxLayout(modules);
    ModulesGrid = new controls::TKVDrawGrid(modules);
    ModulesGrid->setObjectName(QStringLiteral("KVDrawGridOverviewModules"));
    modulesLayout->addWidget(ModulesGrid);
    overviewLayout->addWidget(modules, 1);
    ModulesGrid->SetGridSize(1, 9);
    ModulesGrid->SetColumn(rmIndex, QStringLiteral("Index"), controls::ctText, true, 40, QStringLiteral("Index"));
    ModulesGrid->SetColumn(rmName, QStringLiteral("Name"), controls::ctText, true, 180, QStringLiteral("Name"));
    ModulesGrid->SetColumn(rmConnector, QStringLiteral("Connector"), controls::ctCombobox, true, 120, QStringLiteral("Connector"));
    ModulesGrid->SetColumn(rmSN, QStringLiteral("SN"), controls::ctEditText, true, 100, QStringLiteral("SN"));
    ModulesGrid->SetColumn(rmCalDate, QStringLiteral("Cal. date"), controls::ctEditText, true, 80, QStringLiteral("CalDate"));
    ModulesGrid->SetColumn(rmId, QStringLiteral("Id"), controls::ctEditText, true, 100, QStringLiteral("Id"));
    ModulesGrid->SetColumn(rmFWVersion, QStringLiteral("FW Version"), controls::ctText, true, 80, QStringLiteral("FWVersion"));
    ModulesGrid->SetColumn(rmHWVersion, QStringLiteral("HW Version"), controls::ctEditText, true, 80, QStringLiteral("HWVersion"));
    ModulesGrid->SetColumn(rmHWCapabilities, QStringLiteral("HW Capabilities"), controls::ctCombobox, true, 120,
                           QStringLiteral("HWCapabilities"));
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

    controls::TKVLayoutPanel* page = AddPropertyPage(QStringLiteral("Properties"));
    controls::TKVPropertyGroup* groupCase = AddGroup(page, QStringLiteral("Case"));
    GroupProperties = AddGroup(page, QStringLiteral("Properties"));
    controls::TKVPropertyGroup* groupFlags = AddGroup(page, QStringLiteral("Flags"));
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
    for (controls::TKVEditPropertyItem* row : EditRows())
        row->Edit()->OnChange = [this, row](controls::TKVEdit*) { KVEditPropertyItemChange(row); };
    QObject::connect(ComboSubType->ComboBox(), &QComboBox::activated, this, [this] { KVComboBoxPropertyItemComboSelect(); });
    const auto click = [this](controls::TKVCustomPropertyItem* ASender, controls::TKVPropButton*) { KVButtonPropertyItemButtonClick(ASender); };
    for (int i = 0; i < KRtFlagRowCount; ++i) {
        controls::TKVButtonPropertyItem* row = AddCheckRow(i < KRtCaseRowCount ? groupCase : groupFlags, QString::fromLatin1(KRtFlagRows[i].Text));
        row->OnButtonClick = click;
        FlagRows.push_back(row);
    }

    controls::TKVLayoutPanel* maintenance = AddPropertyPage(QStringLiteral("Maintenance"));
    controls::TKVPropertyGroup* groupDevice = AddGroup(maintenance, QStringLiteral("Device"));
    GroupMaintenanceModules = AddGroup(maintenance, QStringLiteral("Modules"));
    ButtonRegenerateSystemXML = AddCommandRow(groupDevice, QStringLiteral("Regenerate System XML"));
    ButtonInitializeDevice = AddCommandRow(groupDevice, QStringLiteral("Initialize device structure"));
    ButtonResetDevice = AddCommandRow(groupDevice, QStringLiteral("Reset device structure"));
    ButtonDownloadDefinitions = AddCommandRow(GroupMaintenanceModules, QStringLiteral("Download module definitions"));
    for (controls::TKVButtonPropertyItem* row : {ButtonRegenerateSystemXML, ButtonInitializeDevice, ButtonResetDevice, ButtonDownloadDefinitions})
        row->OnButtonClick = click;
    DiscardChanges();
}

TMaroRTDeviceFrame::~TMaroRTDeviceFrame() = default;

controls::TKVButtonPropertyItem* TMaroRTDeviceFrame::FlagRow(const QString& AText) const
{
    for (controls::TKVButtonPropertyItem* row : FlagRows)
        if (row->Text() == AText)
            return row;
    return nullptr;
}

std::vector<controls::TKVEditPropertyItem*> TMaroRTDeviceFrame::EditRows() const
{
    return {EditSerialNumber, EditSystemSerialNumber, EditHWVersion, EditNumberOfModules, EditVCXO,
            EditAdjDate,      EditCalDate,            EditStructKey, EditStructVersion,   EditMaxSampleRate};
}

void TMaroRTDeviceFrame::Initialize(devices::TUnitUnderTest* AUUT, TDeviceConfigurator* AConfigurator)
{
    TDeviceFrame::Initialize(AUUT, AConfigurator);
    FRTConfigurator = dynamic_cast<TMaroRTDeviceConfigurator*>(AConfigurator);
    FRTUUT = dynamic_cast<network::TKVRTUnitUnderTest*>(AUUT);
    UpdateSubTypes();
    DiscardChanges();
    UpdateFrame();
}

void TMaroRTDeviceFrame::DiscardChanges()
{
    if (FConfigurator)
        FConfigurator->DiscardChanges();
    TDeviceFrame::DiscardChanges();
    UpdateFrame();
}

void TMaroRTDeviceFrame::CommitChanges() { CommitWithReport(); }

void TMaroRTDeviceFrame::UpdateSubTypes()
{
    if (!FConfigurator)
        return;
    const bool self = FSelfChange;
    FSelfChange = true;
    TCodeNameDict dict;
    FConfigurator->GetDeviceSubTypes(FUUT, dict);
    controls::TKVComboBox* combo = ComboSubType->ComboBox();
    combo->clear();
    for (auto it = dict.cbegin(); it != dict.cend(); ++it)
        combo->addItem(SubTypeItemText(it.value(), it.key()), it.key());
    FSelfChange = self;
}

void TMaroRTDeviceFrame::UpdateFrame()
{
    FSelfChange = true;
    for (controls::TKVEditPropertyItem* row : EditRows())
        row->SetInvalid(false);
    ComboSubType->SetInvalid(false);
    devices::TUnitUnderTest* unit = FUUT;
    TDeviceConfigurator* c = FConfigurator;
    if (unit && c && unit->IsReady()) {
        LabelDeviceName->setText(unit->DeviceName());
        const QStringList values = {c->GetSerialNumber(),
                                    c->GetSystemSerialNumber(),
                                    c->GetHWVersion(),
                                    unit->FWVersion(),
                                    core::DateToStrDMY(unit->CalibrationDate()),
                                    core::DateToStrDMY(unit->AdjustmentDate()),
                                    c->GetPropertiesString()};
        for (std::size_t i = 0; i < OverviewValues.size(); ++i)
            OverviewValues[i]->setText(values[static_cast<int>(i)]);
        ModulesGrid->SetRowCount(c->SupportsModules(unit) ? c->GetMaxNumberOfModules() + 1 : 1);
        EditSerialNumber->Edit()->setText(c->GetSerialNumber());
        EditSystemSerialNumber->Edit()->setText(c->GetSystemSerialNumber());
        EditHWVersion->Edit()->setText(c->GetHWVersion());
        EditNumberOfModules->Edit()->setText(QString::number(c->GetNumberOfModules()));
        EditVCXO->Edit()->setText(QString::number(c->GetVCXO()));
        EditAdjDate->Edit()->setText(FrameDateTimeText(c->GetAdjDate()));
        EditCalDate->Edit()->setText(FrameDateTimeText(c->GetCalDate()));
        EditStructKey->Edit()->setText(QString::number(c->GetStructKey(), 16).toUpper());
        EditStructVersion->Edit()->setText(QString::number(c->GetStructVersion()));
        EditMaxSampleRate->Edit()->setText(QString::number(c->GetMaxSampleRate()));
        controls::TKVComboBox* combo = ComboSubType->ComboBox();
        combo->SetItemIndex(combo->findData(static_cast<int>(c->GetSubType())));
    } else {
        LabelDeviceName->clear();
        for (QLabel* label : OverviewValues)
            label->clear();
        for (controls::TKVEditPropertyItem* row : EditRows())
            row->Edit()->clear();
        ComboSubType->ComboBox()->SetItemIndex(-1);
    }
    UpdateFlags();
    ModulesGrid->InvalidateGrid();
    FSelfChange = false;
}

void TMaroRTDeviceFrame::UpdateFlags()
{
    const bool self = FSelfChange;
    FSelfChange = true;
    for (int i = 0; i < KRtFlagRowCount; ++i)
        SetChecked(FlagRows[std::size_t(i)], FConfigurator && (FConfigurator->*KRtFlagRows[i].Get)());
    FSelfChange = self;
}

void TMaroRTDeviceFrame::UpdateVisible()
{
    ModulesGrid->InvalidateGrid();
    TDeviceConfigurator* c = FConfigurator;
    devices::TUnitUnderTest* unit = FUUT;
    const bool ro = FReadOnly;
    const bool adv = FAdvancedMode;
    SetPropertyItemState(EditSerialNumber, ro || !adv, true);
    SetPropertyItemState(EditSystemSerialNumber, ro || !adv, c && c->SupportsSystemSerialNumber(unit));
    SetPropertyItemState(EditVCXO, ro || !adv, c && c->SupportsVCXOAndCalDate(unit));
    SetPropertyItemState(EditHWVersion, ro, true);
    SetPropertyItemState(EditCalDate, ro || !adv, true);
    SetPropertyItemState(EditAdjDate, ro || !adv, true);
    SetPropertyItemState(EditNumberOfModules, ro, c && c->SupportsNumberOfModules(unit));
    SetPropertyItemState(ComboSubType, ro || !adv || ComboSubType->ComboBox()->count() < 2, c && c->SupportsSubType(unit));
    SetPropertyItemState(EditStructKey, ro || !adv, adv);
    SetPropertyItemState(EditStructVersion, ro || !adv, adv);
    SetPropertyItemState(EditMaxSampleRate, ro || !adv, adv && c && c->SupportsMaxSampleRate(unit));
    for (int i = 0; i < KRtFlagRowCount; ++i)
        SetPropertyItemState(FlagRows[std::size_t(i)], ro, unit && (unit->Properties().*KRtFlagRows[i].Supports)());
    for (controls::TKVButtonPropertyItem* row : {ButtonInitializeDevice, ButtonResetDevice, ButtonDownloadDefinitions})
        SetPropertyItemState(row, ro, adv);
    for (controls::TKVButtonPropertyItem* row : FlagRows)
        if (controls::TKVPropertyGroup* group = row->ParentGroup())
            group->RealignKVLayout();
    GroupProperties->RealignKVLayout();
    GroupMaintenanceModules->RealignKVLayout();
}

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
        failure = QStringLiteral("Error: \"%1\" failed: %2").arg(ACommand, QString::fromUtf8(AError.what()));
    }
    core::ShowMessageDialog(failure, core::mtError, {core::mbOK}, core::mrOk, core::sfNone);
}

void TMaroRTDeviceFrame::KVButtonPropertyItemButtonClick(controls::TKVCustomPropertyItem* ASender)
{
    if (FSelfChange || !FConfigurator)
        return;
    const auto row = std::find(FlagRows.begin(), FlagRows.end(), ASender);
    if (row != FlagRows.end()) {
        KRtFlagRows[row - FlagRows.begin()].Set(*FConfigurator, Checked(*row));
    }
    if (FRTUUT) {
        network::TKVRTLinuxClient& client = FRTUUT->RTLinux();
        if (ASender == ButtonDownloadDefinitions) {
            QString folder;
            if (core::UserDialogs().ChooseFolder(QStringLiteral("Download definitions to directory..."), folder)) {
                network::TModuleDefinitionHelper helper(&client, false);
                helper.SetLocalPath(folder);
                bool done = false;
                try {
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

void TMaroRTDeviceFrame::KVEditPropertyItemChange(controls::TKVEditPropertyItem* ASender)
{
    if (FSelfChange || !FConfigurator)
        return;
    TDeviceConfigurator& c = *FConfigurator;
    const QString text = ASender->Edit()->text();
    bool valid = false;
    if (ASender == EditSerialNumber || ASender == EditSystemSerialNumber) {
        valid = c.ValidateSerialNumber(text);
        if (valid)
            ASender == EditSerialNumber ? c.SetSerialNumber(text) : c.SetSystemSerialNumber(text);
    } else if (ASender == EditHWVersion) {
        valid = c.ValidateHWVersion(text);
        if (valid)
            c.SetHWVersion(text);
    } else if (ASender == EditNumberOfModules) {
        // An invalid text only marks the row: the item keeps its count (a commit must not write 0).
        std::int32_t value = 0;
        valid = core::TryStrToInt(text, value) && value >= 0 && value <= 255;
        if (valid)
            c.SetNumberOfModules(static_cast<std::uint8_t>(value));
    } else if (ASender == EditVCXO) {
        std::uint32_t value = 0;
        valid = core::TryStrToUInt(text, value);
        if (valid)
            c.SetVCXO(value);
    } else if (ASender == EditAdjDate || ASender == EditCalDate) {
        core::TDateTime value = 0;
        valid = core::TryStrToDateTime(text, value);
        if (valid)
            ASender == EditCalDate ? c.SetCalDate(value) : c.SetAdjDate(value);
    } else if (ASender == EditStructKey) {
        std::uint32_t value = 0;
        valid = !text.isEmpty() && core::TryStrToUInt(QStringLiteral("$") + text, value);
        if (valid)
            c.SetStructKey(value);
    } else if (ASender == EditStructVersion) {
        std::uint32_t value = 0;
        valid = core::TryStrToUInt(text, value);
        if (valid)
            c.SetStructVersion(value);
    } else if (ASender == EditMaxSampleRate) {
        std::uint64_t value = 0;
        valid = core::TryStrToUInt64(text, value);
        if (valid)
            c.SetMaxSampleRate(value);
    }
    ASender->SetInvalid(!valid);
}

void TMaroRTDeviceFrame::KVComboBoxPropertyItemComboSelect()
{
    if (FSelfChange || !FConfigurator)
        return;
    TCodeNameDict dict;
    FConfigurator->GetDeviceSubTypes(FUUT, dict);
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
    AProps.SetEnabled(false);
    AProps.SetTextAlign(controls::teLeft);
    if (ARow < 1)
        return;
    if (ACol == rmIndex) {
        AProps.SetText(QString::number(ARow));
        return;
    }
    TDeviceConfigurator* c = FConfigurator;
    const int module = ARow - 1;
    const bool d = c && c->GetModuleDetected(module);
    const bool ro = FReadOnly;
    QString text = QStringLiteral("/");
    bool editable = false;
    if (ACol == rmName) {
        if (!d)
            text = QStringLiteral("Not detected");
        else {
            try {
                text = c->GetModuleName(module);
            } catch (const std::exception&) {
                text = QStringLiteral("Unknown");
            }
        }
    } else if (d) {
        switch (ACol) {
        case rmConnector:
            text = c->GetModuleConnector(module);
            editable = !ro;
            break;
        case rmSN:
            text = c->GetModuleSerialNumber(module);
            editable = !ro && FAdvancedMode;
            break;
        case rmCalDate:
            text = core::DateToStrDMY(c->GetModuleCalDate(module));
            editable = !ro;
            break;
        case rmId:
            text = c->GetModuleId(module);
            editable = !ro && FAdvancedMode;
            break;
        case rmFWVersion: text = c->GetModuleFWVersion(module); break;
        case rmHWVersion:
            text = c->GetModuleHWVersion(module);
            editable = !ro;
            break;
        case rmHWCapabilities:
            text = c->GetModuleHWCapabilities(module);
            editable = !ro;
            break;
        default: break;
        }
    }
    AProps.SetText(text);
    AProps.SetEnabled(editable);
}

void TMaroRTDeviceFrame::KVDrawGridOverviewModulesCellGetComboItems(int ACol, int ARow, controls::TKVCellComboItems& AItems)
{
    if (ARow < 1 || !FConfigurator)
        return;
    TCodeNameDict dict;
    if (ACol == rmConnector)
        dict = FConfigurator->CreateModuleConnectorsDict(ARow - 1);
    else if (ACol == rmHWCapabilities)
        dict = FConfigurator->CreateModuleHWCapabilitiesDict(ARow - 1);
    for (const QString& name : dict)
        AItems.Add(name);
}

void TMaroRTDeviceFrame::KVDrawGridOverviewModulesCellInput(int ACol, int ARow, controls::TKVCellInput& AInput)
{
    if (ARow < 1 || !FConfigurator)
        return;
    TDeviceConfigurator& c = *FConfigurator;
    const int module = ARow - 1;
    const QString& text = AInput.Text();
    switch (ACol) {
    case rmConnector: c.SetModuleConnector(module, text); break;
    case rmSN: c.SetModuleSerialNumber(module, text); break;
    case rmCalDate: {
        core::TDateTime value = 0;
        if (core::TryStrToDateTime(text, value))
            c.SetModuleCalDate(module, value);
        break;
    }
    case rmId: c.SetModuleId(module, text); break;
    case rmHWVersion: c.SetModuleHWVersion(module, text); break;
    case rmHWCapabilities: c.SetModuleHWCapabilities(module, text); break;
    default: break;
    }
}

} // namespace velmora::configurators
