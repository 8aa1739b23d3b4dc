// The EtherCAT device frame: overview, module and self-test grids, the property rows of the
// EtherCAT configurator and the EEPROM rewrite.
#include "configurators/ui/MaroECATDeviceFrameUnit.h"

#include "configurators/MaroECATDeviceConfiguratorUnit.h"
#include "controls/KVButton.h"
#include "controls/KVEdit.h"
#include "controls/grid/KVDrawGrid.h"
#include "controls/properties/KVInputPropertyItems.h"
#include "controls/properties/KVPropertyGroup.h"
#include "core/MessageDialogUnit.h"
#include "core/runtime/FormatSettingsUnit.h"
#include "core/runtime/SysUtils.h"
#include "devices/uut/GenericFirmwareSelfTestStatus.h"
#include "devices/uut/UnitUnderTestUnit.h"

#include <QGroupBox>
#include <QLabel>
#include <QVBoxLayout>

#include <algorithm>

namespace velmora::configurators {

namespace {

using TProps = devices::TUnitUnderTestProperties;

enum TEcatFlagVisibility : std::uint8_t { evProps, evUnitGPS, evUnitPPS, evAlways };

// One check row: its text, the configurator's flag, what shows it (an option of the unit's
// properties, a question to the configurator about the unit, or always) and whether only in
// advanced mode.
struct TEcatFlagRow {
    const char* Text;
    bool (TDeviceConfigurator::*Get)() const;
    void (*Set)(TDeviceConfigurator&, bool);
    TEcatFlagVisibility Visibility;
    bool (TProps::*Supports)();
    bool Advanced;
};

constexpr int KEcatCaseRowCount = 4;
const TEcatFlagRow KEcatFlagRows[] = {
    {"Fanless", &TDeviceConfigurator::GetIsFanless, &FlagSetter<&TDeviceConfigurator::SetIsFanless>, evProps, &TProps::SupportsFanlessFlag, true},
    {"Waterproof", &TDeviceConfigurator::GetIsWaterproof, &FlagSetter<&TDeviceConfigurator::SetIsWaterproof>, evProps,
     &TProps::SupportsWaterproofFlag, false},
    {"Mini", &TDeviceConfigurator::GetIsMini, &FlagSetter<&TDeviceConfigurator::SetIsMini>, evProps, &TProps::SupportsMiniFlag, true},
    {"EtherCAT", &TDeviceConfigurator::GetIsEtherCAT, &FlagSetter<&TDeviceConfigurator::SetIsEtherCAT>, evProps,
     &TProps::SupportsEtherCATFlag, true},
    {"Isolated", &TDeviceConfigurator::GetIsIsolated, &FlagSetter<&TDeviceConfigurator::SetIsIsolated>, evProps,
     &TProps::SupportsIsolatedFlag, false},
    {"Has GPS", &TDeviceConfigurator::GetHasGPS, &FlagSetter<&TDeviceConfigurator::SetHasGPS>, evUnitGPS, nullptr, false},
    {"Demo", &TDeviceConfigurator::GetIsDemo, &FlagSetter<&TDeviceConfigurator::SetIsDemo>, evProps, &TProps::SupportsDemoFlag, true},
    {"Has external PPS", &TDeviceConfigurator::GetHasExternalPPS, &FlagSetter<&TDeviceConfigurator::SetHasExternalPPS>, evUnitPPS,
     nullptr, false},
    {"Has extended warranty", &TDeviceConfigurator::GetHasExtendedWarranty,
     &FlagSetter<&TDeviceConfigurator::SetHasExtendedWarranty>, evAlways, nullptr, false},
};
constexpr int KEcatFlagRowCount = static_cast<int>(std::size(KEcatFlagRows));

enum TEcatModuleColumn : int { emIndex, emFWVersion, emHWVersion, emShunt };
enum TEcatSelfTestColumn : int { esName, esTested, esResult, esDescription, esTestedRegister, esResultRegister };

} // namespace

TMaroECATDeviceFrame::TMaroECATDeviceFrame(QWidget* AOwner) : TDeviceFrame(AOwner)
{
    setObjectName(QStringLiteral("MaroECATDeviceFrame"));
    QWidget* overview = AddPlainPage(QStringLiteral("Overview"));
    auto* overviewLayout = new QVBoxLayout(overview);
    OverviewValues = AddOverview(overview,
                                 {QStringLiteral("Serial number:"), QStringLiteral("System S/N:"), QStringLiteral("HW version:"),
                                  QStringLiteral("FW version:"), QStringLiteral("Cal. date:"), QStringLiteral("Adj. date:"),
                                  QStringLiteral("Properties:")},
                                 LabelDeviceName, &OverviewCaptions);
    auto* modules = new QGroupBox(QStringLiteral("Modules"), overview);
    auto* modulesLayout = new QVBoxLayout(modules);
    ModulesGrid = new controls::TKVDrawGrid(modules);
    ModulesGrid->setObjectName(QStringLiteral("KVDrawGridOverviewModules"));
    modulesLayout->addWidget(ModulesGrid);
    overviewLayout->addWidget(modules, 1);
    ModulesGrid->SetGridSize(1, 4);
    ModulesGrid->SetColumn(emIndex, QStringLiteral("Index"), controls::ctText, true, 40, QStringLiteral("Index"));
    ModulesGrid->SetColumn(emFWVersion, QStringLiteral("FW Version"), controls::ctText, true, 120, QStringLiteral("FWVersion"));
    ModulesGrid->SetColumn(emHWVersion, QStringLiteral("HW Version"), controls::ctEditText, true, 120, QStringLiteral("HWVersion"));
    ModulesGrid->SetColumn(emShunt, QStringLiteral("Shunt [Ohm]"), controls::ctEditText, true, 120, QStringLiteral("Shunt"));
    ModulesGrid->ApplyColumns();
    ModulesGrid->OnCellGetProps = [this](controls::TKVDrawGrid*, int ACol, int ARow, controls::TKVCellProps& AProps) {
        KVDrawGridOverviewModulesCellGetProps(ACol, ARow, AProps);
    };
    ModulesGrid->OnCellInput = [this](controls::TKVDrawGrid*, int ACol, int ARow, controls::TKVCellInput& AInput) {
        KVDrawGridOverviewModulesCellInput(ACol, ARow, AInput);
    };

    controls::TKVLayoutPanel* page = AddPropertyPage(QStringLiteral("Properties"));
    GroupProperties = AddGroup(page, QStringLiteral("Properties"));
    EditSerialNumber = AddEditRow(GroupProperties, QStringLiteral("Serial number"));
    EditSystemSerialNumber = AddEditRow(GroupProperties, QStringLiteral("System serial number"));
    EditAdjDate = AddEditRow(GroupProperties, QStringLiteral("Adjustment date"));
    EditCalDate = AddEditRow(GroupProperties, QStringLiteral("Calibration date"));
    EditHWVersion = AddEditRow(GroupProperties, QStringLiteral("Hardware version"));
    EditNumberOfModules = AddEditRow(GroupProperties, QStringLiteral("Number of modules"));
    ComboSubType = AddComboRow(GroupProperties, QStringLiteral("Sub type"), true);
    ButtonReinitialize =
        AddStdButtonRow(GroupProperties, QStringLiteral("Reinitialize device EEPROM"), QStringLiteral("Reinitialize"));
    for (controls::TKVEditPropertyItem* row : EditRows())
        row->Edit()->OnChange = [this, row](controls::TKVEdit*) { KVEditPropertyItemChange(row); };
    QObject::connect(ComboSubType->ComboBox(), &QComboBox::activated, this, [this] { KVComboBoxSelect(); });
    QObject::connect(ButtonReinitialize->Button(), &QPushButton::clicked, this, [this] { KVStdButtonPropertyItemClick(); });
    controls::TKVPropertyGroup* groupCase = AddGroup(page, QStringLiteral("Case"));
    controls::TKVPropertyGroup* groupFlags = AddGroup(page, QStringLiteral("Flags"));
    for (int i = 0; i < KEcatFlagRowCount; ++i) {
        controls::TKVButtonPropertyItem* row =
            AddCheckRow(i < KEcatCaseRowCount ? groupCase : groupFlags, QString::fromLatin1(KEcatFlagRows[i].Text));
        row->OnButtonClick = [this](controls::TKVCustomPropertyItem* ASender, controls::TKVPropButton*) { KVButtonPropertyItemButtonClick(ASender); };
        FlagRows.push_back(row);
    }

    QWidget* selfTests = AddPlainPage(QStringLiteral("Self-tests"));
    auto* selfTestsLayout = new QVBoxLayout(selfTests);
    auto* selfTestsBox = new QGroupBox(QStringLiteral("Self-test test result"), selfTests);
    auto* selfTestsBoxLayout = new QVBoxLayout(selfTestsBox);
    SelfTestsGrid = new controls::TKVDrawGrid(selfTestsBox);
    SelfTestsGrid->setObjectName(QStringLiteral("KVDrawGridGenericSelfTests"));
    selfTestsBoxLayout->addWidget(SelfTestsGrid);
    selfTestsLayout->addWidget(selfTestsBox, 1);
    SelfTestsGrid->SetGridSize(1, 6);
    SelfTestsGrid->SetColumn(esName, QStringLiteral("Name"), controls::ctText, true, 120, QStringLiteral("Name"));
    SelfTestsGrid->SetColumn(esTested, QStringLiteral("Tested"), controls::ctText, true, 90, QStringLiteral("Tested"));
    SelfTestsGrid->SetColumn(esResult, QStringLiteral("Result"), controls::ctText, true, 90, QStringLiteral("Result"));
    SelfTestsGrid->SetColumn(esDescription, QStringLiteral("Description"), controls::ctText, true, 300, QStringLiteral("Description"));
    SelfTestsGrid->SetColumn(esTestedRegister, QStringLiteral("Tested register"), controls::ctText, true, 170,
                             QStringLiteral("TestedRegister"));
    SelfTestsGrid->SetColumn(esResultRegister, QStringLiteral("Result register"), controls::ctText, true, 170,
                             QStringLiteral("ResultRegister"));
    SelfTestsGrid->ApplyColumns();
    SelfTestsGrid->OnCellGetProps = [this](controls::TKVDrawGrid*, int ACol, int ARow, controls::TKVCellProps& AProps) {
        KVDrawGridGenericSelfTestsCellGetProps(ACol, ARow, AProps);
    };
    DiscardChanges();
}

TMaroECATDeviceFrame::~TMaroECATDeviceFrame() = default;

controls::TKVButtonPropertyItem* TMaroECATDeviceFrame::FlagRow(const QString& AText) const
{
    for (controls::TKVButtonPropertyItem* row : FlagRows)
        if (row->Text() == AText)
            return row;
    return nullptr;
}

std::vector<controls::TKVEditPropertyItem*> TMaroECATDeviceFrame::EditRows() const
{
    return {EditSerialNumber, EditSystemSerialNumber, EditAdjDate, EditCalDate, EditHWVersion, EditNumberOfModules};
}

void TMaroECATDeviceFrame::Initialize(devices::TUnitUnderTest* AUUT, TDeviceConfigurator* AConfigurator)
{
    TDeviceFrame::Initialize(AUUT, AConfigurator);
    UpdateSubTypes();
    DiscardChanges();
    UpdateFrame();
}

void TMaroECATDeviceFrame::DiscardChanges()
{
    if (FConfigurator)
        FConfigurator->DiscardChanges();
    TDeviceFrame::DiscardChanges();
    UpdateFrame();
}

void TMaroECATDeviceFrame::CommitChanges() { CommitWithReport(); }

void TMaroECATDeviceFrame::UpdateSubTypes()
{
    if (!FConfigurator)
        return;
    const bool self = FSelfChange;
    FSelfChange = true;
    TCodeNameDict dict;
    FConfigurator->GetDeviceSubTypes(FUUT, dict);
    controls::TKVComboBox* combo = ComboSubType->ComboBox();
    combo->clear();
    // The list index is the sub-type code while the codes run from 0 without gaps.
    for (int code = 0; code < dict.size(); ++code)
        if (dict.contains(code))
            combo->addItem(dict.value(code));
    FSelfChange = self;
}

void TMaroECATDeviceFrame::UpdateFrame()
{
    FSelfChange = true;
    for (controls::TKVEditPropertyItem* row : EditRows())
        row->SetInvalid(false);
    ComboSubType->SetInvalid(false);
    devices::TUnitUnderTest* unit = FUUT;
    TDeviceConfigurator* c = FConfigurator;
    if (unit && c && unit->IsReady()) {
        const bool sp = unit->SupportsProperties();
        LabelDeviceName->setText(unit->DeviceName());
        const QStringList values = {c->GetSerialNumber(),  c->GetSystemSerialNumber(),      c->GetHWVersion(),
                                    unit->FWVersion(),     core::DateToStrDMY(c->GetCalDate()), core::DateToStrDMY(c->GetAdjDate())};
        for (int i = 0; i < values.size(); ++i)
            OverviewValues[std::size_t(i)]->setText(sp ? values[i] : QStringLiteral("/"));
        OverviewValues.back()->setText(c->GetPropertiesString());
        ModulesGrid->SetRowCount(c->SupportsModules(unit) ? c->GetMaxNumberOfModules() + 1 : 1);
        EditSerialNumber->Edit()->setText(c->GetSerialNumber());
        EditSystemSerialNumber->Edit()->setText(c->GetSystemSerialNumber());
        EditAdjDate->Edit()->setText(FrameDateTimeText(c->GetAdjDate()));
        EditCalDate->Edit()->setText(FrameDateTimeText(c->GetCalDate()));
        EditHWVersion->Edit()->setText(c->GetHWVersion());
        EditNumberOfModules->Edit()->setText(QString::number(c->GetNumberOfModules()));
        ComboSubType->ComboBox()->SetItemIndex(c->GetSubType() < ComboSubType->ComboBox()->count() ? c->GetSubType() : -1);
        UpdateFlags();
        const devices::TGenericFirmwareSelfTestStatusList* list = unit->Properties().SelfTestStatusList();
        SelfTestsGrid->SetRowCount(list ? list->Count() + 1 : 1);
    }
    ModulesGrid->InvalidateGrid();
    SelfTestsGrid->InvalidateGrid();
    FSelfChange = false;
}

void TMaroECATDeviceFrame::UpdateFlags()
{
    const bool self = FSelfChange;
    FSelfChange = true;
    for (int i = 0; i < KEcatFlagRowCount; ++i)
        SetChecked(FlagRows[std::size_t(i)], FConfigurator && (FConfigurator->*KEcatFlagRows[i].Get)());
    FSelfChange = self;
}

void TMaroECATDeviceFrame::UpdateVisible()
{
    TDeviceConfigurator* c = FConfigurator;
    devices::TUnitUnderTest* unit = FUUT;
    const bool ro = FReadOnly;
    const bool adv = FAdvancedMode;
    const bool sp = unit && unit->SupportsProperties();
    const bool systemSerial = c && c->SupportsSystemSerialNumber(unit);
    OverviewCaptions[1]->setVisible(systemSerial);
    OverviewValues[1]->setVisible(systemSerial);
    ModulesGrid->InvalidateGrid();
    SetPropertyItemState(EditSerialNumber, ro || !adv, sp);
    SetPropertyItemState(EditSystemSerialNumber, ro || !adv, sp && systemSerial);
    SetPropertyItemState(EditAdjDate, ro || !adv, sp);
    SetPropertyItemState(EditCalDate, ro, sp);
    SetPropertyItemState(EditHWVersion, ro, sp);
    SetPropertyItemState(EditNumberOfModules, ro, sp);
    SetPropertyItemState(ComboSubType, ro || !adv || ComboSubType->ComboBox()->count() < 2,
                         c && c->SupportsSubType(unit));
    SetPropertyItemState(ButtonReinitialize, ro, adv);
    for (int i = 0; i < KEcatFlagRowCount; ++i) {
        const TEcatFlagRow& flag = KEcatFlagRows[i];
        bool visible = true;
        switch (flag.Visibility) {
        case evProps: visible = unit && (unit->Properties().*flag.Supports)(); break;
        case evUnitGPS: visible = c && c->SupportsHasGPS(unit); break;
        case evUnitPPS: visible = c && c->SupportsHasExternalPPS(unit); break;
        case evAlways: break;
        }
        SetPropertyItemState(FlagRows[std::size_t(i)], ro, visible && (!flag.Advanced || adv));
    }
    SetMenuItemVisible(MenuItem(QStringLiteral("Self-tests")), c && c->SupportsSelfTests());
    for (controls::TKVButtonPropertyItem* row : FlagRows)
        if (controls::TKVPropertyGroup* group = row->ParentGroup())
            group->RealignKVLayout();
    GroupProperties->RealignKVLayout();
}

void TMaroECATDeviceFrame::KVButtonPropertyItemButtonClick(controls::TKVCustomPropertyItem* ASender)
{
    if (FSelfChange || !FConfigurator)
        return;
    const auto row = std::find(FlagRows.begin(), FlagRows.end(), ASender);
    if (row != FlagRows.end()) {
        KEcatFlagRows[row - FlagRows.begin()].Set(*FConfigurator, Checked(*row));
    }
    UpdateFlags();
}

void TMaroECATDeviceFrame::KVEditPropertyItemChange(controls::TKVEditPropertyItem* ASender)
{
    if (FSelfChange || !FConfigurator)
        return;
    TDeviceConfigurator& c = *FConfigurator;
    const QString text = ASender->Edit()->text();
    if (ASender == EditSerialNumber || ASender == EditSystemSerialNumber) {
        const bool valid = c.ValidateSerialNumber(text);
        ASender->SetInvalid(!valid);
        if (valid)
            ASender == EditSerialNumber ? c.SetSerialNumber(text) : c.SetSystemSerialNumber(text);
    } else if (ASender == EditAdjDate || ASender == EditCalDate) {
        core::TDateTime value = 0;
        const bool valid = core::TryStrToDateTime(text, value);
        ASender->SetInvalid(!valid);
        if (valid)
            ASender == EditCalDate ? c.SetCalDate(value) : c.SetAdjDate(value);
    } else if (ASender == EditHWVersion) {
        const bool valid = c.ValidateHWVersion(text);
        ASender->SetInvalid(!valid);
        if (valid)
            c.SetHWVersion(text);
    } else if (ASender == EditNumberOfModules) {
        // An invalid text only marks the row: a commit must not write a channel count of 0 for a
        // typing mistake. The count is a byte; a number outside 0..255 is refused.
        std::int32_t value = 0;
        const bool valid = core::TryStrToInt(text, value) && value >= 0 && value <= 255;
        ASender->SetInvalid(!valid);
        if (valid)
            c.SetNumberOfModules(static_cast<std::uint8_t>(value));
    }
}

void TMaroECATDeviceFrame::KVComboBoxSelect()
{
    if (FSelfChange || !FConfigurator)
        return;
    TCodeNameDict dict;
    FConfigurator->GetDeviceSubTypes(FUUT, dict);
    controls::TKVComboBox* combo = ComboSubType->ComboBox();
    const bool valid = std::find(dict.cbegin(), dict.cend(), combo->currentText()) != dict.cend();
    ComboSubType->SetInvalid(!valid);
    if (valid)
        FConfigurator->SetSubType(static_cast<std::uint16_t>(combo->ItemIndex()));
}

void TMaroECATDeviceFrame::KVStdButtonPropertyItemClick()
{
    if (FSelfChange || !FConfigurator)
        return;
    if (FConfigurator->HasUnsavedChanges()) {
        core::ShowMessageDialog(QStringLiteral("Unsaved changes have been made. Save or discard them and then try again."),
                                core::mtInformation, {core::mbOK}, core::mrOk, core::sfNone);
        return;
    }
    if (core::ShowMessageDialog(QStringLiteral("Are you sure you want to reinitialize device EEPROM?"), core::mtConfirmation,
                                {core::mbYes, core::mbCancel}, core::mrYes, core::sfNone) != core::mrYes)
        return;
    try {
        if (auto* ecat = dynamic_cast<TMaroECATDeviceConfigurator*>(FConfigurator)) {
            // The device is told to be power cycled only when the rewrite took: a refused write
            // would otherwise leave the operator cycling a device that kept its old words.
            if (ecat->FixDeviceDescription())
                core::ShowMessageDialog(QStringLiteral("Please power cycle device now."), core::mtInformation, {core::mbOK},
                                        core::mrOk, core::sfNone);
            else
                core::ShowMessageDialog(QStringLiteral("Error: The device EEPROM was not rewritten."), core::mtError,
                                        {core::mbOK}, core::mrOk, core::sfNone);
        }
    } catch (const std::exception& AError) {
        core::ShowMessageDialog(QStringLiteral("Error: ") + QString::fromUtf8(AError.what()), core::mtError, {core::mbOK},
                                core::mrOk, core::sfNone);
    }
    if (OnPerformRefresh)
        OnPerformRefresh(this, false);
}

void TMaroECATDeviceFrame::KVDrawGridOverviewModulesCellGetProps(int ACol, int ARow, controls::TKVCellProps& AProps)
{
    AProps.SetEnabled(false);
    AProps.SetTextAlign(controls::teLeft);
    if (ARow < 1)
        return;
    if (ACol == emIndex) {
        AProps.SetText(QString::number(ARow));
        return;
    }
    TDeviceConfigurator* c = FConfigurator;
    const int module = ARow - 1;
    const bool m = c && c->SupportsModules(FUUT);
    QString text = QStringLiteral("/");
    bool editable = false;
    try {
        if (m) {
            switch (ACol) {
            case emFWVersion: text = c->GetModuleFWVersion(module); break;
            case emHWVersion:
                text = c->GetModuleHWVersion(module);
                editable = !FReadOnly && FAdvancedMode;
                break;
            case emShunt:
                if (c->GetModuleSupportsShunts(module)) {
                    text = c->GetModuleShunt(module);
                    editable = !FReadOnly;
                }
                break;
            default: break;
            }
        }
    } catch (const std::exception&) {
        text = QStringLiteral("Error");
        editable = false;
    }
    AProps.SetText(text);
    AProps.SetEnabled(editable);
}

void TMaroECATDeviceFrame::KVDrawGridOverviewModulesCellInput(int ACol, int ARow, controls::TKVCellInput& AInput)
{
    if (ARow < 1 || !FConfigurator)
        return;
    if (ACol == emHWVersion)
        FConfigurator->SetModuleHWVersion(ARow - 1, AInput.Text());
    else if (ACol == emShunt)
        FConfigurator->SetModuleShunt(ARow - 1, AInput.Text());
}

void TMaroECATDeviceFrame::KVDrawGridGenericSelfTestsCellGetProps(int ACol, int ARow, controls::TKVCellProps& AProps)
{
    AProps.SetEnabled(false);
    AProps.SetTextAlign(controls::teLeft);
    if (ARow < 1 || !FConfigurator || !FUUT)
        return;
    const devices::TGenericFirmwareSelfTestStatusList* list = FUUT->Properties().SelfTestStatusList();
    if (!list || ARow - 1 >= list->Count())
        return;
    const devices::TGenericFirmwareSelfTestStatus& test = *list->Items(ARow - 1);
    switch (ACol) {
    case esName: AProps.SetText(test.Name()); break;
    case esTested:
        AProps.SetText(test.Tested() ? QStringLiteral("Tested") : QStringLiteral("Untested"));
        AProps.SetCellState(test.Tested() ? controls::csNormal : controls::csWarning);
        break;
    case esResult:
        if (!test.Tested()) {
            AProps.SetText(QStringLiteral("/"));
            AProps.SetCellState(controls::csNormal);
        } else {
            AProps.SetText(test.Result() ? QStringLiteral("FAIL") : QStringLiteral("PASS"));
            AProps.SetCellState(test.Result() ? controls::csError : controls::csOK);
        }
        break;
    case esDescription: AProps.SetText(test.Description()); break;
    case esTestedRegister: AProps.SetText(test.TestedRegister()); break;
    case esResultRegister: AProps.SetText(test.ResultRegister()); break;
    default: break;
    }
}

} // namespace velmora::configurators
