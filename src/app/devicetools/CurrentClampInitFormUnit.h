// The current-clamp initialisation dialog: the operator confirms the clamp model and the hardware
// version that "Initialize Current Clamps..." writes into every clamp's basic TEDS header. The
// version is pre-filled from the chosen model and edited as text ("12-B-3"); the dialog always
// holds the last valid version, which the caller reads after OK.
//
// Threads: user-interface thread.
#pragma once

#include "families/adapters/CurrentClampModels.h"

#include <QDialog>
#include <QString>

#include <cstdint>

class QLabel;

namespace velmora::core {
class TNotificationWindowThread;
} // namespace velmora::core

namespace velmora::controls {
class TKVButton;
class TKVEditPropertyItem;
class TKVPropertyGroup;
class TKVSearchComboPropertyItem;
class TSearchComboBox;
class TSearchItem;
} // namespace velmora::controls

namespace velmora::app {

using families::adapters::TCurrentClamp;
using families::adapters::TCurrentClampRecord;
using families::adapters::TCurrentClampRecordList;
using families::adapters::THWVersionData;

class TCurrentClampInitForm : public QDialog {
public:
    explicit TCurrentClampInitForm(QWidget* AOwner = nullptr);
    ~TCurrentClampInitForm() override;
    TCurrentClampInitForm(const TCurrentClampInitForm&) = delete;
    TCurrentClampInitForm& operator=(const TCurrentClampInitForm&) = delete;

    // The waiting overlay the caller hands over (not owned; the dialog does not use it).
    core::TNotificationWindowThread* FNotificationWindow = nullptr;
    // The last valid version: the chosen model's default or the last valid text typed.
    const THWVersionData& ProductHWVersion() const { return FProductHWVersion; }
    std::int32_t CurrentClampIdx() const { return FCurrentClampIdx; }

    // Handlers.
    void FormShow();
    void KVSearchComboPropertyItemCurrentClampSearchComboDropDownItemSelected(std::int32_t AItemValue);
    void KVEditPropertyItemHWVersionEditChange();

    // Parses "model-letter-version" (model below 32768, one letter A to Z, version below 64); on
    // success the version is stored and true returned, otherwise nothing is stored.
    bool ParseHWVersion(const QString& AText);
    bool IsHWVersionValid();

    controls::TKVSearchComboPropertyItem* CurrentClampRow() const { return FCurrentClampRow; }
    controls::TKVEditPropertyItem* HWVersionRow() const { return FHWVersionRow; }

    void done(int AResult) override;

protected:
    void showEvent(QShowEvent* AEvent) override;

private:
    void FillCurrentClampList();
    void ApplySelectedCurrentClamp();

    THWVersionData FProductHWVersion;
    std::int32_t FCurrentClampIdx = 0;
    TCurrentClampRecordList FAllCurrentClampsList;
    bool FShown = false;
    controls::TKVPropertyGroup* FCurrentClampGroup = nullptr;
    controls::TKVPropertyGroup* FPropertiesGroup = nullptr;
    QLabel* FLabelAdapterWarning = nullptr;
    controls::TKVSearchComboPropertyItem* FCurrentClampRow = nullptr;
    controls::TKVEditPropertyItem* FHWVersionRow = nullptr;
    controls::TKVButton* FButtonOk = nullptr;
    controls::TKVButton* FButtonCancel = nullptr;
};

} // namespace velmora::app
