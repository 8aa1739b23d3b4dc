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

// The "Case" group's rows, then the "Flags" group's, in display order. The isolation flag takes
// input only while the configurator allows it.
constexpr int KUsbCaseRowCount = 7;
// KUsbCaseRowCount splits the table by position: the first seven entries go to Case, the remaining
// eleven, from "Isolated" on, to Flags. Inserting a Case entry means raising the count. "Rack" is
// shown by the vertical rack option, as the horizontal rack has a row of its own. "Has extended
// warranty" names no option, so its Supports member keeps the default of TFrameFlagRow.
const TFrameFlagRow KUsbFlagRows[] = {
    {.Text = "Box", .Get = &TDeviceConfigurator::GetIsBox, .Set = &FlagSetter<&TDeviceConfigurator::SetIsBox>,
     .Supports = &TProps::SupportsBoxFlag},
    {.Text = "Rack", .Get = &TDeviceConfigurator::GetIsRack, .Set = &FlagSetter<&TDeviceConfigurator::SetIsRack>,
     .Supports = &TProps::SupportsVerticalRackFlag},
    {.Text = "Horizontal rack", .Get = &TDeviceConfigurator::GetIsHorizontalRack,
     .Set = &FlagSetter<&TDeviceConfigurator::SetIsHorizontalRack>, .Supports = &TProps::SupportsHorizontalRackFlag},
    {.Text = "Fanless", .Get = &TDeviceConfigurator::GetIsFanless, .Set = &FlagSetter<&TDeviceConfigurator::SetIsFanless>,
     .Supports = &TProps::SupportsFanlessFlag},
    {.Text = "Waterproof", .Get = &TDeviceConfigurator::GetIsWaterproof,
     .Set = &FlagSetter<&TDeviceConfigurator::SetIsWaterproof>, .Supports = &TProps::SupportsWaterproofFlag},
    {.Text = "Mini", .Get = &TDeviceConfigurator::GetIsMini, .Set = &FlagSetter<&TDeviceConfigurator::SetIsMini>,
     .Supports = &TProps::SupportsMiniFlag},
    {.Text = "Is Tavren 2xCAN-USB", .Get = &TDeviceConfigurator::GetIsTavrenCANUSB,
     .Set = &FlagSetter<&TDeviceConfigurator::SetIsTavrenCANUSB>, .Supports = &TProps::SupportsTavrenCANUSBFlag},
    {.Text = "Isolated", .Get = &TDeviceConfigurator::GetIsIsolated, .Set = &FlagSetter<&TDeviceConfigurator::SetIsIsolated>,
     .Supports = &TProps::SupportsIsolatedFlag, .Enabled = &TDeviceConfigurator::GetIsIsolatedEnabled},
    {.Text = "Iso-power", .Get = &TDeviceConfigurator::GetIsIsoPower, .Set = &FlagSetter<&TDeviceConfigurator::SetIsIsoPower>,
     .Supports = &TProps::SupportsIsoPowerFlag},
    {.Text = "EtherCAT", .Get = &TDeviceConfigurator::GetIsEtherCAT, .Set = &FlagSetter<&TDeviceConfigurator::SetIsEtherCAT>,
     .Supports = &TProps::SupportsEtherCATFlag},
    {.Text = "HD", .Get = &TDeviceConfigurator::GetIsHD, .Set = &FlagSetter<&TDeviceConfigurator::SetIsHD>,
     .Supports = &TProps::SupportsHDFlag},
    {.Text = "Has CAN", .Get = &TDeviceConfigurator::GetHasCAN, .Set = &FlagSetter<&TDeviceConfigurator::SetHasCAN>,
     .Supports = &TProps::SupportsCANFlag},
    {.Text = "Has Sync", .Get = &TDeviceConfigurator::GetHasSync, .Set = &FlagSetter<&TDeviceConfigurator::SetHasSync>,
     .Supports = &TProps::SupportsSyncFlag},
    {.Text = "Max. 50 kHz sample rate", .Get = &TDeviceConfigurator::GetMax50kHzSR,
     .Set = &FlagSetter<&TDeviceConfigurator::SetMax50kHzSR>, .Supports = &TProps::SupportsMax50kHzSRFlag, .Advanced = true},
    {.Text = "Demo", .Get = &TDeviceConfigurator::GetIsDemo, .Set = &FlagSetter<&TDeviceConfigurator::SetIsDemo>,
     .Supports = &TProps::SupportsDemoFlag, .Advanced = true},
    {.Text = "Has external PPS", .Get = &TDeviceConfigurator::GetHasExternalPPS,
     .Set = &FlagSetter<&TDeviceConfigurator::SetHasExternalPPS>, .Supports = &TProps::SupportsExternalPPSFlag},
    {.Text = "Has CAN-FD", .Get = &TDeviceConfigurator::GetHasCANFD, .Set = &FlagSetter<&TDeviceConfigurator::SetHasCANFD>,
     .Supports = &TProps::SupportsCANFD},
    {.Text = "Has extended warranty", .Get = &TDeviceConfigurator::GetHasExtendedWarranty,
     .Set = &FlagSetter<&TDeviceConfigurator::SetHasExtendedWarranty>},
};

// These are the grid's column numbers and must follow the order of KUsbModuleColumns: umIndex is 0
// and umHPFilter is 9. The cell handler compares ACol with umIndex, so moving the Index column in
// one place only would put the row numbers into the wrong column.
enum TUsbModuleColumn : int { umIndex, umName, umConnector, umSN, umCalDate, umFWVersion, umHWVersion, umShunts, umBrRes, umHPFilter };
// The first member is the column identifier shared with the other frames, which is not the same as
// the column's position here.
const TModuleGridColumn KUsbModuleColumns[] = {
    {mgcIndex, "Index", controls::ctText, true, 40, "Index"},
    {mgcName, "Name", controls::ctText, true, 180, "Name"},
    {mgcConnector, "Connector", controls::ctCombobox, true, 120, "Connector"},
    {mgcSerialNumber, "SN", controls::ctEditText, true, 80, "SN"},
    {mgcCalDate, "Cal. date", controls::ctEditText, true, 80, "CalDate"},
    {mgcFWVersion, "FW Version", controls::ctText, true, 80, "FWVersion"},
    {mgcHWVersion, "HW Version", controls::ctEditText, true, 80, "HWVersion"},
    {mgcShunt, "Shunts [Ohm]", controls::ctEditText, true, 90, "Shunts"},
    {mgcBridgeResistance, "Bridge resistor [Ohm]", controls::ctEditText, true, 115, "BrRes"},
    {mgcHPFilter, "HP Filters [Hz]", controls::ctEditText, false, 90, "HPFilter"},
};

// The model name of the device family behind a USB device identifier: the family folder the
// program files that type's devices under (identifier 0 is no device).
QString UsbDeviceModel(int ADeviceID)
{
    // Identifier 0 is answered here and never reaches the folder lookup.
    return ADeviceID == 0 ? QStringLiteral("NONE") : devices::ProductFamilyFolder(ADeviceID);
}

} // namespace

// Creates the rows first, then connects the handlers and adds the flag rows. EditRows() returns
// the member pointers as they stand, so the loop over it must follow the last AddEditRow call.
// DiscardChanges closes the constructor, because ShowUnit and UpdateVisible dereference these
// rows.
TRuvaREDDeviceFrame::TRuvaREDDeviceFrame(QWidget* AOwner) : TDevicePropertyFrame(AOwner)
{
    setObjectName(QStringLiteral("RuvaREDDeviceFrame"));
    // ---- Overview
    AddOverviewPage({QStringLiteral("Serial number:"), QStringLiteral("System S/N:"), QStringLiteral("HW version:"),
                     QStringLiteral("FW version:"), QStringLiteral("Cal. date:"), QStringLiteral("VCXO:"),
                     QStringLiteral("Properties:")},
                    KUsbModuleColumns);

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
    // Gives the combo row an extra button; its click arrives through OnButtonClick, connected
    // below, and opens the list of identifiers.
    ComboDeviceID->Buttons().Add()->SetIconName(QStringLiteral("HELP"));
    EditNumberOfModules = AddEditRow(GroupProperties, QStringLiteral("Number of modules"));
    EditNumberOfCANPorts = AddEditRow(GroupProperties, QStringLiteral("Number of CAN ports"));
    EditSlotID = AddEditRow(GroupProperties, QStringLiteral("Slot ID"));
    EditEtherCATRevision = AddEditRow(GroupProperties, QStringLiteral("EtherCAT revision"));
    // The slot ID is left without a change handler because it is display only: UpdateVisible locks
    // it in both modes, and ChangeFamilyRow has no branch for it. The lambda takes the row by
    // value, so each handler keeps its own.
    for (controls::TKVEditPropertyItem* row : EditRows())
        if (row != EditSlotID)
            row->Edit()->OnChange = [this, row](controls::TKVEdit*) { KVEditPropertyItemChange(row); };
    // Offers RUVARED0 to RUVARED8. The item text is itself the identifier: ShowUnit searches for
    // it and KVComboBoxSelect passes it on, so its spelling must match what the configurator
    // returns. The help text loops over the same range; change both together.
    for (int n = 0; n <= 8; ++n)
        ComboDeviceID->ComboBox()->addItem(QStringLiteral("RUVARED") + QString::number(n));
    // The signal follows a choice by the user and not an index set by code, so ShowUnit does not
    // trigger a store.
    QObject::connect(ComboDeviceID->ComboBox(), &QComboBox::activated, this, [this] { KVComboBoxSelect(); });
    ComboDeviceID->OnButtonClick = [this](controls::TKVCustomPropertyItem*, controls::TKVPropButton*) { KVComboBoxDeviceIDButtonClick(); };
    controls::TKVPropertyGroup* groupCase = AddGroup(page, QStringLiteral("Case"));
    controls::TKVPropertyGroup* groupFlags = AddGroup(page, QStringLiteral("Flags"));
    // Needs both groups to exist; the count tells it where the Case rows end.
    AddFlagRows(KUsbFlagRows, KUsbCaseRowCount, groupCase, groupFlags);
    DiscardChanges();
}

TRuvaREDDeviceFrame::~TRuvaREDDeviceFrame() = default;

// Holds the slot ID as well, although it takes no input, so code that walks the edit rows has to
// expect a row without a change handler.
std::vector<controls::TKVEditPropertyItem*> TRuvaREDDeviceFrame::EditRows() const
{
    return {EditSerialNumber,    EditSystemSerialNumber, EditBoxSerialNumber, EditDeviceIndex,
            EditVCXO,            EditCalDate,            EditHWVersion,       EditNumberOfModules,
            EditNumberOfCANPorts, EditSlotID,            EditEtherCATRevision};
}

std::vector<controls::TKVComboBoxPropertyItem*> TRuvaREDDeviceFrame::ComboRows() const { return {ComboDeviceID}; }

// Copies the configurator's values into the controls. Several texts are parsed again by
// ChangeFamilyRow when edited, so a format changed here must stay readable there.
void TRuvaREDDeviceFrame::ShowUnit(devices::TUnitUnderTest& AUnit, TDeviceConfigurator& AConfigurator)
{
    TDeviceConfigurator* c = &AConfigurator;
    // The seven values pair by position with the captions given to AddOverviewPage. Only the
    // firmware version is read from the unit; the calibration date comes from the configurator, so
    // the overview and the edit row show the same one.
    ShowOverview(AUnit, AConfigurator,
                 {c->GetSerialNumber(), c->GetSystemSerialNumber(), c->GetHWVersion(), AUnit.FWVersion(),
                  core::DateToStrDMY(c->GetCalDate()), QString::number(c->GetVCXO()), c->GetPropertiesString()});
    EditSerialNumber->Edit()->setText(c->GetSerialNumber());
    EditSystemSerialNumber->Edit()->setText(c->GetSystemSerialNumber());
    EditBoxSerialNumber->Edit()->setText(c->GetBoxSerialNumber());
    EditDeviceIndex->Edit()->setText(QString::number(c->GetDeviceIndex()));
    EditVCXO->Edit()->setText(QString::number(c->GetVCXO()));
    EditCalDate->Edit()->setText(core::DateToStrDMY(c->GetCalDate()));
    EditHWVersion->Edit()->setText(c->GetHWVersion());
    // findText returns -1 if the configurator's identifier is not among the nine items.
    ComboDeviceID->ComboBox()->SetItemIndex(ComboDeviceID->ComboBox()->findText(c->GetDeviceID()));
    // CountText is the counterpart of ParseCount, which reads both count rows back; the two must
    // agree on the text.
    EditNumberOfModules->Edit()->setText(CountText(c->GetNumberOfModules()));
    EditNumberOfCANPorts->Edit()->setText(CountText(c->GetNumberOfCANPorts()));
    EditSlotID->Edit()->setText(QString::number(c->GetSlotID()));
    // Padded with zeros to eight hexadecimal digits, the full width of a 32-bit value: 26 reads
    // "0000001A". There is no prefix, so ChangeFamilyRow adds one before parsing.
    EditEtherCATRevision->Edit()->setText(QStringLiteral("%1").arg(c->GetEtherCATRevision(), 8, 16, QLatin1Char('0')).toUpper());
}

// Writes AValue only on success; after a failure the caller's value is unchanged.
bool TRuvaREDDeviceFrame::ReadTypedDate(const QString& AText, core::TDateTime& AValue) const
{
    // The process-wide format, and the "dd.mm.yyyy" form the frame shows.
    core::TDateTime value = 0;
    // The order decides doubtful cases: a text that both parsers accept gets the process-wide
    // reading, and the day-first form is tried only after the first one fails.
    if (core::TryStrToDateTime(AText, value) || core::TryStrToDateDMY(AText, value)) {
        AValue = value;
        return true;
    }
    return false;
}

// Recomputes which rows show and which take input from the read-only flag, the advanced mode and
// the bound device. It sets each state anew and keeps nothing from the previous call, so it can be
// repeated whenever one of these changes.
void TRuvaREDDeviceFrame::UpdateVisible()
{
    ModulesGrid->InvalidateGrid();
    const bool ro = FReadOnly;
    const bool adv = FAdvancedMode;
    TDeviceConfigurator* c = FConfigurator;
    devices::TUnitUnderTest* unit = FUUT;
    // Takes the query as a member pointer, so the null test of the configurator stands in one
    // place. Without a configurator the answer is false and the row is hidden.
    const auto supports = [c, unit](bool (TDeviceConfigurator::*ASupports)(devices::TUnitUnderTest*) const) {
        return c && (c->*ASupports)(unit);
    };
    SetPropertyItemState(EditSerialNumber, ro || !adv, true);
    SetPropertyItemState(EditSystemSerialNumber, ro || !adv, supports(&TDeviceConfigurator::SupportsSystemSerialNumber));
    // Advanced mode decides here whether the row shows, not whether it is locked; once visible, it
    // is editable unless the frame is read-only.
    SetPropertyItemState(EditBoxSerialNumber, ro, adv && supports(&TDeviceConfigurator::SupportsBoxSerialNumber));
    SetPropertyItemState(EditDeviceIndex, ro, supports(&TDeviceConfigurator::SupportsDeviceIndex));
    SetPropertyItemState(EditVCXO, ro || !adv, supports(&TDeviceConfigurator::SupportsVCXOAndCalDate));
    // Shares its support test with the VCXO row above, but lacks the !adv term: the calibration
    // date can be edited in basic mode, the VCXO value cannot.
    SetPropertyItemState(EditCalDate, ro, supports(&TDeviceConfigurator::SupportsVCXOAndCalDate));
    SetPropertyItemState(EditHWVersion, ro, true);
    SetPropertyItemState(ComboDeviceID, ro, adv);
    SetPropertyItemState(EditNumberOfModules, ro, supports(&TDeviceConfigurator::SupportsNumberOfModules));
    SetPropertyItemState(EditNumberOfCANPorts, ro, supports(&TDeviceConfigurator::SupportsNumberOfCANPorts));
    // The constant true keeps the slot ID locked even in advanced mode.
    SetPropertyItemState(EditSlotID, true, adv && supports(&TDeviceConfigurator::SupportsSlotID));
    SetPropertyItemState(EditEtherCATRevision, ro, supports(&TDeviceConfigurator::SupportsEtherCATRevision));
    UpdateFlagRowsState();
}

// UpdateVisible puts its support queries to the configurator, so the new serial number has to be
// stored there before this runs. Other identity rows have no effect on visibility.
void TRuvaREDDeviceFrame::IdentityRowChanged(controls::TKVEditPropertyItem* ASender)
{
    // What the serial number says about the device decides which rows show.
    if (ASender == EditSerialNumber)
        UpdateVisible();
}

// Each branch parses the text, sets or clears the row's mark and stores the value only if it is
// valid, so a typing mistake leaves the configurator as it was. A sender without a branch is
// ignored and its mark is not touched.
void TRuvaREDDeviceFrame::ChangeFamilyRow(controls::TKVEditPropertyItem* ASender, const QString& AText,
                                          TDeviceConfigurator& AConfigurator)
{
    if (ASender == EditBoxSerialNumber) {
        // The configurator decides what a valid serial number is; the text is then stored just as
        // typed.
        const bool valid = AConfigurator.ValidateSerialNumber(AText);
        ASender->SetInvalid(!valid);
        if (valid)
            AConfigurator.SetBoxSerialNumber(AText);
    } else if (ASender == EditDeviceIndex) {
        std::int32_t value = 0;
        const bool valid = core::TryStrToInt(AText, value);
        ASender->SetInvalid(!valid);
        if (valid)
            AConfigurator.SetDeviceIndex(value);
    } else if (ASender == EditVCXO) {
        // Only a non-negative 32-bit number: the trim item is unsigned; the configurator refuses
        // a value wider than its record field.
        std::uint32_t value = 0;
        const bool valid = core::TryStrToUInt(AText, value);
        ASender->SetInvalid(!valid);
        if (valid)
            AConfigurator.SetVCXO(value);
    } else if (ASender == EditCalDate) {
        core::TDateTime value = 0;
        // ReadTypedDate accepts two forms, so the text written by ShowUnit can be edited in place.
        const bool valid = ReadTypedDate(AText, value);
        ASender->SetInvalid(!valid);
        if (valid)
            AConfigurator.SetCalDate(value);
    } else if (ASender == EditNumberOfModules || ASender == EditNumberOfCANPorts) {
        // An invalid text only marks the row: the item keeps its value, so that a commit does not
        // write 255 for a typing mistake.
        int value = 255;
        // The casts below keep only eight bits and rely on ParseCount to refuse anything outside 0
        // to 255.
        const bool valid = ParseCount(AText, value);
        ASender->SetInvalid(!valid);
        if (valid) {
            // Both count rows share the parsing; only the setter depends on the sender.
            if (ASender == EditNumberOfModules)
                AConfigurator.SetNumberOfModules(static_cast<std::uint8_t>(value));
            else
                AConfigurator.SetNumberOfCANPorts(static_cast<std::uint8_t>(value));
        }
    } else if (ASender == EditEtherCATRevision) {
        std::uint32_t value = 0;
        // The "$" marks the digits as hexadecimal, matching what ShowUnit displays: "0000001A"
        // becomes "$0000001A" and is stored as 26. Without it, "00000010" would be read as ten
        // instead of sixteen.
        const bool valid = core::TryStrToUInt(QStringLiteral("$") + AText, value);
        ASender->SetInvalid(!valid);
        if (valid)
            AConfigurator.SetEtherCATRevision(value);
    }
}

// Ignores the event while FSelfChange is set or no configurator is bound. A refused identifier
// marks the row, and the configurator keeps the previous one.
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

// Lists each identifier of the combo with its model name, one per line after a heading and an
// empty line. It reads nothing from the bound unit, so it also works when there is none.
void TRuvaREDDeviceFrame::KVComboBoxDeviceIDButtonClick()
{
    QStringList lines = {QStringLiteral("Marokin USB device identifiers:"), QString()};
    // The number serves both as the suffix and as the lookup value: 0 gives "RUVARED0   NONE", the
    // others show their family folder.
    for (int n = 0; n <= 8; ++n)
        lines << QStringLiteral("RUVARED") + QString::number(n) + QStringLiteral("   ") + UsbDeviceModel(n);
    ShowMemo(QStringLiteral("Help"), lines, false);
}

// Called for a single cell. The heading, row 0, is only disabled and otherwise left alone.
void TRuvaREDDeviceFrame::KVDrawGridOverviewModulesCellGetProps(int ACol, int ARow, controls::TKVCellProps& AProps)
{
    AProps.SetEnabled(false);
    if (ARow < 1)
        return;
    // The index cells keep the column's alignment.
    if (ACol == umIndex) {
        // Modules start at row 1, so the grid row is already the number to show, counted from one.
        // The return skips the left alignment below.
        AProps.SetText(QString::number(ARow));
        return;
    }
    ShowModuleCell(ACol, ARow, AProps);
    // Set after ShowModuleCell so that the left alignment holds whatever that call chose.
    AProps.SetTextAlign(controls::teLeft);
}

} // namespace velmora::configurators
