/*
 * Builds the rows of the settings pages and reads, writes and checks their contents. Each builder
 * creates a control inside its group, sets what is special to it and hands it to PlaceSettingsRow,
 * which gives it its caption and the next position, so the order of the calls is the order on the
 * page. Numeric rows pass through one check, which marks the row; it runs while typing and again
 * over a whole list when the dialog is confirmed. The port functions fill a combo with the present
 * serial ports without losing a stored one.
 */
#include "app/settings/SettingsRows.h"

#include "controls/KVButton.h"
#include "controls/KVEdit.h"
#include "core/MessageDialogUnit.h"
#include "core/runtime/DateTime.h"
#include "instruments/transports/ComTalk.h"

#include <QDate>

namespace velmora::app {

// The row owns no date of its own: the picker installed here is its only state, and Date and
// SetDate convert from and to it.
TSettingsDateRow::TSettingsDateRow(QWidget* AParent) : controls::TKVInputControlPropertyItem(AParent)
{
    auto* picker = new QDateEdit;
    picker->setCalendarPopup(true);
    picker->setMinimumDate(QDate(1899, 12, 30));
    InstallInputControl(picker, QStringLiteral("DatePicker"));
}

QDateEdit* TSettingsDateRow::DatePicker() const
{
    // The cast relies on the constructor having installed a QDateEdit; installing another control
    // in this row would break it.
    return static_cast<QDateEdit*>(InputControl());
}

// Carries the day only, without a time of day.
core::TDateTime TSettingsDateRow::Date() const
{
    const QDate date = DatePicker()->date();
    return core::EncodeDate(date.year(), date.month(), date.day());
}

void TSettingsDateRow::SetDate(core::TDateTime AValue)
{
    // The starting values equal the picker's minimum, so QDate gets a valid day even where
    // DecodeDate leaves them unchanged.
    int year = 1899;
    int month = 12;
    int day = 30;
    core::DecodeDate(AValue, year, month, day);
    DatePicker()->setDate(QDate(year, month, day));
}

// Unlike rows, groups get their position from the caller, who must number them within the page.
controls::TKVPropertyGroup* NewSettingsGroup(controls::TKVLayoutPanel* APage, int APosition, const QString& ACaption)
{
    auto* group = new controls::TKVPropertyGroup(APage);
    group->SetCaption(ACaption);
    group->SetPositionIndex(APosition);
    return group;
}

namespace {
void PlaceSettingsRow(controls::TKVCustomPropertyItem* ARow, controls::TKVPropertyGroup* AGroup, const QString& AText)
{
    ARow->SetText(AText);
    // The position comes from the number of controls the group holds at this moment, so a row
    // created later lands further down.
    ARow->SetPositionIndex(static_cast<std::int32_t>(AGroup->ChildControls().size()));
}
} // namespace

controls::TKVButtonPropertyItem* NewSettingsCheckRow(controls::TKVPropertyGroup* AGroup, const QString& AText,
                                                     const QString& ADescription)
{
    auto* row = new controls::TKVButtonPropertyItem(AGroup);
    row->DefaultButton()->SetButtonType(controls::btCheckBox);
    row->SetDescription(ADescription);
    PlaceSettingsRow(row, AGroup, AText);
    return row;
}

controls::TKVEditPropertyItem* NewSettingsEditRow(controls::TKVPropertyGroup* AGroup, const QString& AText,
                                                  bool ABrowseButton)
{
    auto* row = new controls::TKVEditPropertyItem(AGroup);
    // Adds the button only; what it does is up to the OnButtonClick the caller assigns.
    if (ABrowseButton)
        row->Buttons().Add()->SetIconName(QStringLiteral("BROWSE"));
    PlaceSettingsRow(row, AGroup, AText);
    return row;
}

controls::TKVEditPropertyItem* NewSettingsPrintedRow(controls::TKVPropertyGroup* AGroup, const QString& AText)
{
    controls::TKVEditPropertyItem* row = NewSettingsEditRow(AGroup, AText);
    // The limit also cuts text set by code: a stored text of 120 characters is shown, and later
    // read back, as its first 100.
    row->Edit()->setMaxLength(SettingsPrintedTextMaxLength);
    return row;
}

controls::TKVComboBoxPropertyItem* NewSettingsListRow(controls::TKVPropertyGroup* AGroup, const QString& AText,
                                                      const QStringList& AItems, bool AEditable)
{
    auto* row = new controls::TKVComboBoxPropertyItem(AGroup);
    // A plain list accepts only the given items, so callers can use the item index as the value;
    // an editable one has to be read by its text.
    row->ComboBox()->SetStyle(AEditable ? controls::TKVComboBox::csDropDown : controls::TKVComboBox::csDropDownList);
    row->ComboBox()->addItems(AItems);
    PlaceSettingsRow(row, AGroup, AText);
    return row;
}

controls::TKVLabelPropertyItem* NewSettingsLabelRow(controls::TKVPropertyGroup* AGroup, const QString& AText,
                                                    const QString& ADescription)
{
    auto* row = new controls::TKVLabelPropertyItem(AGroup);
    row->SetDescription(ADescription);
    PlaceSettingsRow(row, AGroup, AText);
    return row;
}

controls::TKVStdButtonPropertyItem* NewSettingsButtonRow(controls::TKVPropertyGroup* AGroup, const QString& AText,
                                                         const QString& ACaption, const QString& ADescription)
{
    auto* row = new controls::TKVStdButtonPropertyItem(AGroup);
    row->Button()->setText(ACaption);
    row->SetDescription(ADescription);
    PlaceSettingsRow(row, AGroup, AText);
    return row;
}

TSettingsDateRow* NewSettingsDateRow(controls::TKVPropertyGroup* AGroup, const QString& AText)
{
    auto* row = new TSettingsDateRow(AGroup);
    PlaceSettingsRow(row, AGroup, AText);
    return row;
}

bool SettingsRowChecked(const controls::TKVButtonPropertyItem* ARow)
{
    return ARow->DefaultButton()->Checked();
}

void SetSettingsRowChecked(controls::TKVButtonPropertyItem* ARow, bool AChecked)
{
    ARow->DefaultButton()->SetChecked(AChecked);
}

QString SettingsRowText(const controls::TKVEditPropertyItem* ARow)
{
    return ARow->Edit()->text();
}

void SetSettingsRowText(controls::TKVEditPropertyItem* ARow, const QString& AText)
{
    ARow->Edit()->setText(AText);
}

// The one place that sets the mark and the hint, so typing and the check on OK cannot disagree
// about a row.
core::TNumberFieldCheck CheckSettingsNumberRow(const TSettingsNumberRow& ARow)
{
    const core::TNumberFieldCheck check = core::CheckNumberField(ARow.Field, SettingsRowText(ARow.Row));
    ARow.Row->SetInvalid(!check.Valid);
    // Written in both cases, so the hint of an earlier failure does not outlive it.
    ARow.Row->setToolTip(check.Error);
    return check;
}

void WatchSettingsNumberRow(const TSettingsNumberRow& ARow)
{
    // The lambda holds a copy, because the caller's struct may be a local that is gone when the
    // text changes. With the row as context the connection ends together with the row.
    QObject::connect(ARow.Row->Edit(), &QLineEdit::textChanged, ARow.Row,
                     [ARow](const QString&) { CheckSettingsNumberRow(ARow); });
}

// Checks without marking the row. With "abc" in the edit and 20 as AKeep the result is 20.
double SettingsNumberRowValue(const TSettingsNumberRow& ARow, double AKeep)
{
    const core::TNumberFieldCheck check = core::CheckNumberField(ARow.Field, SettingsRowText(ARow.Row));
    return check.Valid ? check.Value : AKeep;
}

bool CheckSettingsNumberRows(const std::vector<TSettingsNumberRow>& ARows)
{
    QStringList messages;
    const TSettingsNumberRow* first = nullptr;
    for (const TSettingsNumberRow& row : ARows) {
        // A row without an Editable function counts as reachable and is checked.
        if (row.Editable && !row.Editable())
            continue;
        const core::TNumberFieldCheck check = CheckSettingsNumberRow(row);
        if (check.Valid)
            continue;
        messages << check.Error;
        // Points into ARows, which does not change during the call; the loop goes on so that all
        // failing rows are marked and reported together.
        if (first == nullptr)
            first = &row;
    }
    if (first == nullptr)
        return true;
    // The page is opened before the edit gets the focus, and the message comes last, so the
    // operator sees the row concerned behind it.
    if (first->Reveal)
        first->Reveal();
    first->Row->Edit()->setFocus(Qt::OtherFocusReason);
    first->Row->Edit()->selectAll();
    core::ShowMessageDialog(messages.join(QStringLiteral("\r\n")), core::mtError, core::TMsgDlgButtons{core::mbOK},
                            core::mrOk, core::sfNone);
    return false;
}

bool IsSettingsRowEditable(const controls::TKVCustomPropertyItem* ARow)
{
    // The own flags: a row on a page that is not shown is hidden by its page, not by itself.
    const auto* group = dynamic_cast<const controls::TKVCustomControl*>(ARow->parentWidget());
    // Enabled() is the row's own flag, while isEnabled() also covers disabled parents, such as a
    // disabled group. A parent that is not one of the library's controls sets no condition.
    return ARow->Enabled() && ARow->isEnabled() && ARow->Visible() && (group == nullptr || group->Visible());
}

void FillSettingsPortRow(controls::TKVComboBoxPropertyItem* ARow, const QString& AStored)
{
    controls::TKVComboBox* combo = ARow->ComboBox();
    ARow->SetAutoInvalid(false); // no port chosen is a valid setting
    combo->clear();
    QStringList ports = instruments::GetSerialPortNames();
    // A stored port that is absent now stays selectable: with COM3 and COM4 present and COM7
    // stored the list is COM7, COM3, COM4 and index 0 is chosen.
    if (!AStored.isEmpty() && !ports.contains(AStored))
        ports.prepend(AStored);
    combo->addItems(ports);
    // -1 leaves the combo without a choice, so an empty stored name is not replaced by the first
    // port.
    combo->SetItemIndex(AStored.isEmpty() ? -1 : static_cast<std::int32_t>(ports.indexOf(AStored)));
}

QString SettingsPortRowText(const controls::TKVComboBoxPropertyItem* ARow)
{
    return ARow->ComboBox()->currentText();
}

} // namespace velmora::app
