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

// The "Case" group's rows, then the "Flags" group's, in display order.
constexpr int KEcatCaseRowCount = 4;
// The order carries meaning: the first KEcatCaseRowCount entries, "Fanless" to "EtherCAT", form
// the "Case" group, so a new case flag goes before "Isolated" and raises that count. "Has extended
// warranty" names no condition and is therefore shown for any unit. The array has static storage,
// which the span kept by the base class relies on.
const TFrameFlagRow KEcatFlagRows[] = {
    {.Text = "Fanless", .Get = &TDeviceConfigurator::GetIsFanless, .Set = &FlagSetter<&TDeviceConfigurator::SetIsFanless>,
     .Supports = &TProps::SupportsFanlessFlag, .Advanced = true},
    {.Text = "Waterproof", .Get = &TDeviceConfigurator::GetIsWaterproof, .Set = &FlagSetter<&TDeviceConfigurator::SetIsWaterproof>,
     .Supports = &TProps::SupportsWaterproofFlag},
    {.Text = "Mini", .Get = &TDeviceConfigurator::GetIsMini, .Set = &FlagSetter<&TDeviceConfigurator::SetIsMini>,
     .Supports = &TProps::SupportsMiniFlag, .Advanced = true},
    {.Text = "EtherCAT", .Get = &TDeviceConfigurator::GetIsEtherCAT, .Set = &FlagSetter<&TDeviceConfigurator::SetIsEtherCAT>,
     .Supports = &TProps::SupportsEtherCATFlag, .Advanced = true},
    {.Text = "Isolated", .Get = &TDeviceConfigurator::GetIsIsolated, .Set = &FlagSetter<&TDeviceConfigurator::SetIsIsolated>,
     .Supports = &TProps::SupportsIsolatedFlag},
    {.Text = "Has GPS", .Get = &TDeviceConfigurator::GetHasGPS, .Set = &FlagSetter<&TDeviceConfigurator::SetHasGPS>,
     .SupportsUnit = &TDeviceConfigurator::SupportsHasGPS},
    {.Text = "Demo", .Get = &TDeviceConfigurator::GetIsDemo, .Set = &FlagSetter<&TDeviceConfigurator::SetIsDemo>,
     .Supports = &TProps::SupportsDemoFlag, .Advanced = true},
    {.Text = "Has external PPS", .Get = &TDeviceConfigurator::GetHasExternalPPS,
     .Set = &FlagSetter<&TDeviceConfigurator::SetHasExternalPPS>, .SupportsUnit = &TDeviceConfigurator::SupportsHasExternalPPS},
    {.Text = "Has extended warranty", .Get = &TDeviceConfigurator::GetHasExtendedWarranty,
     .Set = &FlagSetter<&TDeviceConfigurator::SetHasExtendedWarranty>},
};

// These values are positions in KEcatModuleColumns. Painting switches on them, while typed input
// is routed by the Cell entry of the table, so moving a column means changing both the enum and
// the table.
enum TEcatModuleColumn : int { emIndex, emFWVersion, emHWVersion, emShunt };
// No column here is a combo box, so AddOverviewPage leaves the combo callback unset. The two
// ctEditText columns are the ones whose cells can become editable in the paint handler.
const TModuleGridColumn KEcatModuleColumns[] = {
    {mgcIndex, "Index", controls::ctText, true, 40, "Index"},
    {mgcFWVersion, "FW Version", controls::ctText, true, 120, "FWVersion"},
    {mgcHWVersion, "HW Version", controls::ctEditText, true, 120, "HWVersion"},
    {mgcShunt, "Shunt [Ohm]", controls::ctEditText, true, 120, "Shunt"},
};
// Column positions of the self-test grid; their number has to match the 6 columns passed to
// SetGridSize in the constructor.
enum TEcatSelfTestColumn : int { esName, esTested, esResult, esDescription, esTestedRegister, esResultRegister };

} // namespace

TMaroECATDeviceFrame::TMaroECATDeviceFrame(QWidget* AOwner) : TDevicePropertyFrame(AOwner)
{
    setObjectName(QStringLiteral("MaroECATDeviceFrame"));
    // ShowUnit supplies its values in exactly this order, and UpdateVisible addresses the system
    // serial number as index 1. A caption inserted before it would shift both.
    AddOverviewPage({QStringLiteral("Serial number:"), QStringLiteral("System S/N:"), QStringLiteral("HW version:"),
                     QStringLiteral("FW version:"), QStringLiteral("Cal. date:"), QStringLiteral("Adj. date:"),
                     QStringLiteral("Properties:")},
                    KEcatModuleColumns, &OverviewCaptions);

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
    // EditRows returns the member pointers as they are now, so this loop must follow the creation
    // of all six rows. The row is captured by value because the loop variable is gone when the
    // user types.
    for (controls::TKVEditPropertyItem* row : EditRows())
        row->Edit()->OnChange = [this, row](controls::TKVEdit*) { KVEditPropertyItemChange(row); };
    // Qt emits activated when the user picks an entry, not when code changes the index, so
    // selecting the sub type in ShowUnit does not come back as an edit.
    QObject::connect(ComboSubType->ComboBox(), &QComboBox::activated, this, [this] { KVComboBoxSelect(); });
    QObject::connect(ButtonReinitialize->Button(), &QPushButton::clicked, this, [this] { KVStdButtonPropertyItemClick(); });
    controls::TKVPropertyGroup* groupCase = AddGroup(page, QStringLiteral("Case"));
    controls::TKVPropertyGroup* groupFlags = AddGroup(page, QStringLiteral("Flags"));
    AddFlagRows(KEcatFlagRows, KEcatCaseRowCount, groupCase, groupFlags);

    QWidget* selfTests = AddPlainPage(QStringLiteral("Self-tests"));
    auto* selfTestsLayout = new QVBoxLayout(selfTests);
    auto* selfTestsBox = new QGroupBox(QStringLiteral("Self-test test result"), selfTests);
    auto* selfTestsBoxLayout = new QVBoxLayout(selfTestsBox);
    SelfTestsGrid = new controls::TKVDrawGrid(selfTestsBox);
    SelfTestsGrid->setObjectName(QStringLiteral("KVDrawGridGenericSelfTests"));
    selfTestsBoxLayout->addWidget(SelfTestsGrid);
    selfTestsLayout->addWidget(selfTestsBox, 1);
    // One row for the captions; ShowUnit adds a row per self-test once a unit is shown.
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
    // This has to stay last. It ends in UpdateFrame, which walks the edit and combo rows and
    // repaints both grids, so they must exist by now. Within this constructor the virtual calls
    // reach this class's own overrides.
    DiscardChanges();
}

TMaroECATDeviceFrame::~TMaroECATDeviceFrame() = default;

// This list decides which rows get a change handler in the constructor and which lose their
// invalid mark in UpdateFrame. An edit row left out would accept typing without passing it on.
std::vector<controls::TKVEditPropertyItem*> TMaroECATDeviceFrame::EditRows() const
{
    return {EditSerialNumber, EditSystemSerialNumber, EditAdjDate, EditCalDate, EditHWVersion, EditNumberOfModules};
}

// The choices depend on the bound unit, so they are loaded at this point, after the binding and
// before ShowUnit looks for the current sub type among them.
void TMaroECATDeviceFrame::UnitBound() { UpdateSubTypes(); }

std::vector<controls::TKVComboBoxPropertyItem*> TMaroECATDeviceFrame::ComboRows() const { return {ComboSubType}; }

void TMaroECATDeviceFrame::UpdateSubTypes()
{
    // The list index is the sub-type code while the codes run from 0 without gaps.
    RefillSubTypes(ComboSubType->ComboBox(), [](controls::TKVComboBox& ACombo, const TSubTypeDict& ADict) {
        // With codes 0, 1 and 2 the map has size 3 and the names land at indexes 0, 1 and 2.
        // ShowUnit and KVComboBoxSelect both rely on that match.
        for (int code = 0; code < ADict.size(); ++code)
            if (ADict.contains(code))
                ACombo.addItem(ADict.value(code));
    });
}

void TMaroECATDeviceFrame::UpdateFrame()
{
    TDevicePropertyFrame::UpdateFrame();
    // The base class repaints the module grid alone. The self-test cells are also fetched while
    // painting, so their grid needs its own request.
    SelfTestsGrid->InvalidateGrid();
}

void TMaroECATDeviceFrame::ShowUnit(devices::TUnitUnderTest& AUnit, TDeviceConfigurator& AConfigurator)
{
    TDeviceConfigurator* c = &AConfigurator;
    // A unit without properties shows "/" for everything but its properties text.
    const bool sp = AUnit.SupportsProperties();
    // Six values in the order of the first six overview captions; the seventh, the properties
    // text, is appended after the fill below.
    QStringList values = {c->GetSerialNumber(),  c->GetSystemSerialNumber(),      c->GetHWVersion(),
                          AUnit.FWVersion(),     core::DateToStrDMY(c->GetCalDate()), core::DateToStrDMY(c->GetAdjDate())};
    // fill overwrites the six entries but keeps their number, so the list still matches the
    // labels. It has to run before the properties text is added, or that text would be lost too.
    if (!sp)
        values.fill(QStringLiteral("/"));
    values << c->GetPropertiesString();
    ShowOverview(AUnit, AConfigurator, values);
    // The texts can be set freely because UpdateFrame holds FSelfChange around this method; a
    // direct call without that guard would send them back through the change handlers.
    EditSerialNumber->Edit()->setText(c->GetSerialNumber());
    EditSystemSerialNumber->Edit()->setText(c->GetSystemSerialNumber());
    EditAdjDate->Edit()->setText(FrameDateTimeText(c->GetAdjDate()));
    EditCalDate->Edit()->setText(FrameDateTimeText(c->GetCalDate()));
    EditHWVersion->Edit()->setText(c->GetHWVersion());
    EditNumberOfModules->Edit()->setText(QString::number(c->GetNumberOfModules()));
    // The code serves as list index. With 3 entries, sub type 2 selects the last one, while sub
    // type 5 selects nothing instead of pointing past the end.
    ComboSubType->ComboBox()->SetItemIndex(c->GetSubType() < ComboSubType->ComboBox()->count() ? c->GetSubType() : -1);
    const devices::TGenericFirmwareSelfTestStatusList* list = AUnit.Properties().SelfTestStatusList();
    // Row 0 is the caption row: 4 self-tests give 5 rows, and a unit without a list leaves the
    // captions alone.
    SelfTestsGrid->SetRowCount(list ? list->Count() + 1 : 1);
}

// Without a ready unit the EtherCAT frame keeps what it showed, its flag rows included.
void TMaroECATDeviceFrame::ShowNoUnit() {}

void TMaroECATDeviceFrame::UpdateVisible()
{
    TDeviceConfigurator* c = FConfigurator;
    devices::TUnitUnderTest* unit = FUUT;
    const bool ro = FReadOnly;
    const bool adv = FAdvancedMode;
    const bool sp = unit && unit->SupportsProperties();
    const bool systemSerial = c && c->SupportsSystemSerialNumber(unit);
    // Caption and value are separate labels, so both have to be switched or one would stand
    // without the other.
    OverviewCaptions[1]->setVisible(systemSerial);
    OverviewValues[1]->setVisible(systemSerial);
    ModulesGrid->InvalidateGrid();
    // The second argument locks the row and the third shows it. Serial numbers and the adjustment
    // date open only in advanced mode; the calibration date, hardware version and module count
    // just need a frame that is not read-only.
    SetPropertyItemState(EditSerialNumber, ro || !adv, sp);
    SetPropertyItemState(EditSystemSerialNumber, ro || !adv, sp && systemSerial);
    SetPropertyItemState(EditAdjDate, ro || !adv, sp);
    SetPropertyItemState(EditCalDate, ro, sp);
    SetPropertyItemState(EditHWVersion, ro, sp);
    SetPropertyItemState(EditNumberOfModules, ro, sp);
    // With fewer than two entries there is nothing to choose, so the row is locked even in
    // advanced mode. The count comes from UpdateSubTypes, which therefore has to run first.
    SetPropertyItemState(ComboSubType, ro || !adv || ComboSubType->ComboBox()->count() < 2,
                         c && c->SupportsSubType(unit));
    // Unlike the rows above, the button does not depend on the unit's properties: advanced mode
    // shows it and read-only mode locks it.
    SetPropertyItemState(ButtonReinitialize, ro, adv);
    SetMenuItemVisible(MenuItem(QStringLiteral("Self-tests")), c && c->SupportsSelfTests());
    // Kept last because it ends by realigning GroupProperties, which closes the gaps left by rows
    // hidden above.
    UpdateFlagRowsState();
}

void TMaroECATDeviceFrame::ChangeFamilyRow(controls::TKVEditPropertyItem* ASender, const QString& AText,
                                           TDeviceConfigurator& AConfigurator)
{
    // Both dates share one reading rule, ReadTypedDate. A text it refuses marks the row, and the
    // configurator keeps its previous date.
    if (ASender == EditAdjDate || ASender == EditCalDate) {
        core::TDateTime value = 0;
        const bool valid = ReadTypedDate(AText, value);
        ASender->SetInvalid(!valid);
        if (valid)
            ASender == EditCalDate ? AConfigurator.SetCalDate(value) : AConfigurator.SetAdjDate(value);
    } else if (ASender == EditNumberOfModules) {
        // An invalid text only marks the row: a commit must not write a channel count of 0 for a
        // typing mistake. The count is a byte; a number outside 0..255 is refused.
        std::int32_t value = 0;
        const bool valid = core::TryStrToInt(AText, value) && value >= 0 && value <= 255;
        ASender->SetInvalid(!valid);
        // The range check above makes this narrowing exact: 255 passes unchanged, whereas 256
        // would become 0 if it got this far.
        if (valid)
            AConfigurator.SetNumberOfModules(static_cast<std::uint8_t>(value));
    }
}

void TMaroECATDeviceFrame::KVComboBoxSelect()
{
    if (FSelfChange || !FConfigurator)
        return;
    // The sub types are asked for again, so the choice is checked against what the configurator
    // offers now and not against the list as it was filled.
    const TSubTypeDict dict = DeviceSubTypes();
    controls::TKVComboBox* combo = ComboSubType->ComboBox();
    // Iterating a QMap yields its values, so this compares the chosen text with the sub-type
    // names, not with their codes.
    const bool valid = std::find(dict.cbegin(), dict.cend(), combo->currentText()) != dict.cend();
    ComboSubType->SetInvalid(!valid);
    // The list index is stored as the sub-type code, which holds because UpdateSubTypes adds the
    // names in code order starting at 0.
    if (valid)
        FConfigurator->SetSubType(static_cast<std::uint16_t>(combo->ItemIndex()));
}

void TMaroECATDeviceFrame::KVStdButtonPropertyItemClick()
{
    if (FSelfChange || !FConfigurator)
        return;
    // This check comes before the question, so a user with pending edits is turned away without
    // having confirmed anything.
    if (FConfigurator->HasUnsavedChanges()) {
        core::ShowMessageDialog(QStringLiteral("Unsaved changes have been made. Save or discard them and then try again."),
                                core::mtInformation, {core::mbOK}, core::mrOk, core::sfNone);
        return;
    }
    // Any answer other than Yes leaves the device untouched and also skips the refresh at the end.
    if (core::ShowMessageDialog(QStringLiteral("Are you sure you want to reinitialize device EEPROM?"), core::mtConfirmation,
                                {core::mbYes, core::mbCancel}, core::mrYes, core::sfNone) != core::mrYes)
        return;
    try {
        // The rewrite exists only on the EtherCAT configurator. With another type the cast gives
        // null, no message appears, and the refresh below still runs.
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
        // The error is reported here because this runs from a Qt signal, and Qt does not support
        // exceptions that leave a slot.
        core::ShowMessageDialog(QStringLiteral("Error: ") + QString::fromUtf8(AError.what()), core::mtError, {core::mbOK},
                                core::mrOk, core::sfNone);
    }
    // Reached after a successful rewrite, a refused one and an exception alike, so the host
    // reloads whatever the device holds now. The callback is optional.
    if (OnPerformRefresh)
        OnPerformRefresh(this, false);
}

void TMaroECATDeviceFrame::KVDrawGridOverviewModulesCellGetProps(int ACol, int ARow, controls::TKVCellProps& AProps)
{
    // Set before any return, so the caption row and the index column come out locked and
    // left-aligned as well.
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
    // This grid asks whether the unit has modules at all and not whether a slot was detected, so
    // it does not use ShowModuleCell and its "Not detected" text. Without modules the cells show a
    // locked "/".
    const bool m = c && c->SupportsModules(FUUT);
    QString text = QStringLiteral("/");
    bool editable = false;
    try {
        if (m) {
            switch (ACol) {
            case emFWVersion: text = c->GetModuleFWVersion(module); break;
            case emHWVersion:
                text = c->GetModuleHWVersion(module);
                // The hardware version needs advanced mode here, whereas the shunt below opens as
                // soon as the frame is not read-only and the module supports shunts.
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
        // A getter that throws turns just this cell into a locked "Error"; the grid can go on
        // painting the others.
        text = QStringLiteral("Error");
        editable = false;
    }
    AProps.SetText(text);
    AProps.SetEnabled(editable);
}

void TMaroECATDeviceFrame::KVDrawGridGenericSelfTestsCellGetProps(int ACol, int ARow, controls::TKVCellProps& AProps)
{
    AProps.SetEnabled(false);
    AProps.SetTextAlign(controls::teLeft);
    if (ARow < 1 || !FConfigurator || !FUUT)
        return;
    const devices::TGenericFirmwareSelfTestStatusList* list = FUUT->Properties().SelfTestStatusList();
    // The row count dates from the last ShowUnit, while the list is read at each paint. If the
    // list has become shorter or is gone, the surplus rows stay blank instead of reading past its
    // end.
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
        // An untested entry has no verdict yet. Without this branch, a Result of false would show
        // as a green-light "PASS" for a test that did not run.
        if (!test.Tested()) {
            AProps.SetText(QStringLiteral("/"));
            AProps.SetCellState(controls::csNormal);
        } else {
            // Result is true for a failure: a tested entry with Result false shows "PASS" with
            // csOK, and one with true shows "FAIL" with csError.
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
