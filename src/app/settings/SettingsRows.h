// The row builders the settings dialog and its instrument page share: check, edit, list, label,
// button and date rows of the control library in a property group.
#pragma once

#include "controls/properties/KVInputPropertyItems.h"
#include "controls/properties/KVPropertyGroup.h"
#include "controls/properties/KVPropertyItem.h"
#include "core/runtime/DateTime.h"

#include <QDateEdit>
#include <QStringList>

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
// The port selector's choices: the computer's ports and, when not among them, the stored name.
void FillSettingsPortRow(controls::TKVComboBoxPropertyItem* ARow, const QString& AStored);
QString SettingsPortRowText(const controls::TKVComboBoxPropertyItem* ARow);

} // namespace velmora::app
