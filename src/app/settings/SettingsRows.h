// The row builders the settings dialog and its instrument page share: check, edit, list, label,
// button and date rows of the control library in a property group.
#pragma once

#include "controls/properties/KVInputPropertyItems.h"
#include "controls/properties/KVPropertyGroup.h"
#include "controls/properties/KVPropertyItem.h"
#include "core/options/OptionFieldChecks.h"
#include "core/runtime/DateTime.h"

#include <QDateEdit>
#include <QStringList>

#include <functional>
#include <vector>

namespace velmora::app {

class TSettingsDateRow : public controls::TKVInputControlPropertyItem {
public:
    explicit TSettingsDateRow(QWidget* AParent = nullptr);
    QDateEdit* DatePicker() const;
    core::TDateTime Date() const;
    void SetDate(core::TDateTime AValue);
};

controls::TKVPropertyGroup* NewSettingsGroup(controls::TKVLayoutPanel* APage, int APosition, const QString& ACaption);
controls::TKVButtonPropertyItem* NewSettingsCheckRow(controls::TKVPropertyGroup* AGroup, const QString& AText,
                                                     const QString& ADescription = QString());
controls::TKVEditPropertyItem* NewSettingsEditRow(controls::TKVPropertyGroup* AGroup, const QString& AText,
                                                  bool ABrowseButton = false);
// The longest text a row holds whose value the certificates print (the location, an instrument's
// serial number, certificate number, maker or model): what fits on the certificate's line.
constexpr int SettingsPrintedTextMaxLength = 100;
// A text row as NewSettingsEditRow makes it that holds at most SettingsPrintedTextMaxLength
// characters (typed or pasted text is cut there as the edit takes it).
controls::TKVEditPropertyItem* NewSettingsPrintedRow(controls::TKVPropertyGroup* AGroup, const QString& AText);
// AEditable: a drop-down edit, else a drop-down list.
controls::TKVComboBoxPropertyItem* NewSettingsListRow(controls::TKVPropertyGroup* AGroup, const QString& AText,
                                                      const QStringList& AItems, bool AEditable = false);
controls::TKVLabelPropertyItem* NewSettingsLabelRow(controls::TKVPropertyGroup* AGroup, const QString& AText,
                                                    const QString& ADescription = QString());
controls::TKVStdButtonPropertyItem* NewSettingsButtonRow(controls::TKVPropertyGroup* AGroup, const QString& AText,
                                                         const QString& ACaption, const QString& ADescription);
TSettingsDateRow* NewSettingsDateRow(controls::TKVPropertyGroup* AGroup, const QString& AText);

bool SettingsRowChecked(const controls::TKVButtonPropertyItem* ARow);
void SetSettingsRowChecked(controls::TKVButtonPropertyItem* ARow, bool AChecked);
QString SettingsRowText(const controls::TKVEditPropertyItem* ARow);
void SetSettingsRowText(controls::TKVEditPropertyItem* ARow, const QString& AText);
// A numeric edit row with the field it edits. Editable: whether the operator can reach and change
// the row now (a row that cannot be reached is not checked on OK and keeps its option's value);
// Reveal: shows the page that holds the row.
struct TSettingsNumberRow {
    controls::TKVEditPropertyItem* Row = nullptr;
    core::TNumberField Field;
    std::function<bool()> Editable;
    std::function<void()> Reveal;
};

// The check of the row's text; the row is marked invalid, with the message as its hint, or cleared.
core::TNumberFieldCheck CheckSettingsNumberRow(const TSettingsNumberRow& ARow);
// Checks each row as it is typed.
void WatchSettingsNumberRow(const TSettingsNumberRow& ARow);
// The row's number when its text passes the check, else AKeep.
double SettingsNumberRowValue(const TSettingsNumberRow& ARow, double AKeep);
// OK's check over the editable rows: true when every one passes. Otherwise every failing row is
// marked, the first one's page is shown and its edit focused, and one error lists the messages.
bool CheckSettingsNumberRows(const std::vector<TSettingsNumberRow>& ARows);
// The row itself, its group and its enabled flag (a row of a hidden page is not covered).
bool IsSettingsRowEditable(const controls::TKVCustomPropertyItem* ARow);

// The port selector's choices: the computer's ports and, when not among them, the stored name.
void FillSettingsPortRow(controls::TKVComboBoxPropertyItem* ARow, const QString& AStored);
QString SettingsPortRowText(const controls::TKVComboBoxPropertyItem* ARow);

} // namespace velmora::app
