// The two frames the device list shows for a USB carrier in current-clamp mode: at a standard
// station the single-clamp frame (one input, the clamp model, its TEDS status, serial number and
// calibration date, the TEDS initialisation), at a high-current station the grid of the clamps on
// all eight inputs, which keeps what it detects and what the operator enters in
// ClampDataByChannel. Neither raises a dialog for a detection; a TEDS write the memory refuses is
// reported with its channel.
//
// Threads: the user interface thread.
#pragma once

#include "families/adapters/CurrentClampHelper.h"
#include "families/adapters/CurrentClampModels.h"

#include <QFrame>
#include <QString>

#include <cstdint>
#include <memory>

class QLabel;
class QLineEdit;
class QSpinBox;

namespace velmora::amplifiers {
class TTedsHelper;
} // namespace velmora::amplifiers

namespace velmora::controls {
class TKVCellComboItems;
class TKVCellInput;
class TKVCellProps;
class TKVDrawGrid;
class TKVToolButton;
class TSearchComboBox;
} // namespace velmora::controls

namespace velmora::core {
class TNotificationWindowThread;
} // namespace velmora::core

namespace velmora::devices {
class TKVDaqInterfaceSlave;
} // namespace velmora::devices

namespace velmora::families::adapters {

// What both frames take from the device list: the carrier, its TEDS helper and the overlay, none
// owned.
class TCurrentClampFrameBase : public QFrame {
public:
    explicit TCurrentClampFrameBase(QWidget* AOwner = nullptr);
    ~TCurrentClampFrameBase() override;

    void SetInterfaceSlave(devices::TKVDaqInterfaceSlave* AValue);
    void SetTedsHelper(amplifiers::TTedsHelper* AValue);
    amplifiers::TTedsHelper* TedsHelper() const { return FTedsHelper; }
    void SetNotificationWindow(core::TNotificationWindowThread* AValue) { FNotificationWindow = AValue; }
    core::TNotificationWindowThread* NotificationWindow() const { return FNotificationWindow; }
    // Rescans the carrier's TEDS and shows what the inputs hold.
    virtual void RefreshDevice() = 0;

protected:
    TCurrentClampHelper FCurrentClampHelper;
    amplifiers::TTedsHelper* FTedsHelper = nullptr;
    core::TNotificationWindowThread* FNotificationWindow = nullptr;
    TCurrentClampRecordList FList;
};

// The calibration date text and whether it is drawn in red: the date in the locale's short format
// when it lies after 1 January 1999, red unless it falls due (period + 1 days after the date)
// after AToday; "/" in the normal colour otherwise.
struct TCurrentClampCalDateText {
    QString Text;
    bool Overdue = false;
};
TCurrentClampCalDateText CurrentClampCalDateText(core::TDateTime ADate, std::int32_t APeriod, core::TDateTime AToday);

class TCurrentClampFrame : public TCurrentClampFrameBase {
public:
    explicit TCurrentClampFrame(QWidget* AOwner = nullptr);
    ~TCurrentClampFrame() override;

    void RefreshDevice() override;
    // Detects the clamp on the chosen input and shows it; the helper's answer.
    bool DetectDevice();
    void UpdateControls(TCurrentClampTEDSStatus AStatus);
    void UpdateControls();
    void UpdateCalDate(core::TDateTime ADate, std::int32_t APeriod);
    void UpdateSerialNumberField(const QString& AText, bool AEnabled);
    void UpdateKVINOLVOSerialNumberField(const QString& AText, bool AVisible);
    // Today, 730 days and "KV" into the chosen input's clamp TEDS, then the refresh; an error
    // naming the channel when the memory refuses the write.
    void InitializeCalibrationData();
    // The scanned serial number registered and written into the chosen input's TEDS; an error
    // naming the channel when the memory refuses the write.
    void InitializeTEDS();

    void SpinChannelNumberChange();
    void ComboCurrentClampDropDownItemSelected();
    void ButtonInitializeTEDSClick();

    // The chosen input, from 0.
    std::int32_t Channel() const;
    TCurrentClampTEDSStatus Status() const { return FStatus; }
    TCurrentClamp* Clamp() const { return FClamp.get(); }
    QSpinBox* SpinChannelNumber() const { return FSpinChannelNumber; }
    controls::TSearchComboBox* ComboCurrentClamp() const { return FComboCurrentClamp; }
    QLabel* LabelTEDSStatus() const { return FLabelTEDSStatus; }
    QLineEdit* EditCurrentClampSN() const { return FEditCurrentClampSN; }
    controls::TKVToolButton* ButtonInitializeTEDS() const { return FButtonInitializeTEDS; }
    QLabel* LabelCurrentClampCalDate() const { return FLabelCurrentClampCalDate; }
    QLabel* LabelKVINOLVOSerialNumber() const { return FLabelKVINOLVOSerialNumber; }
    QLineEdit* EditKVINOLVOSerialNumber() const { return FEditKVINOLVOSerialNumber; }

private:
    void ReportFailedWrite();

    std::unique_ptr<TCurrentClamp> FClamp;
    TCurrentClampTEDSStatus FStatus = tsNotSupported;
    bool FSerialFromClamp = false; // the serial edit shows a detected clamp's serial
    QSpinBox* FSpinChannelNumber = nullptr;
    controls::TSearchComboBox* FComboCurrentClamp = nullptr;
    QLabel* FLabelTEDSStatus = nullptr;
    QLineEdit* FEditCurrentClampSN = nullptr;
    controls::TKVToolButton* FButtonInitializeTEDS = nullptr;
    QLabel* FLabelCurrentClampCalDate = nullptr;
    QLabel* FLabelKVINOLVOSerialNumber = nullptr;
    QLineEdit* FEditKVINOLVOSerialNumber = nullptr;
};

class TCurrentClampsFrame : public TCurrentClampFrameBase {
public:
    explicit TCurrentClampsFrame(QWidget* AOwner = nullptr);
    ~TCurrentClampsFrame() override;

    // A record for every input where a clamp is detected: a new one where there is none or where
    // the clamp differs by its serial number from the stored one; unplugging keeps a record.
    void RefreshDevice() override;
    void CurrentClampsGridCellGetProps(int ACol, int ARow, controls::TKVCellProps& AProps) const;
    void CurrentClampsGridCellGetComboItems(int ACol, int ARow, controls::TKVCellComboItems& AItems) const;
    void CurrentClampsGridCellInput(int ACol, int ARow, const controls::TKVCellInput& AInput);

    controls::TKVDrawGrid* CurrentClampsGrid() const { return FCurrentClampsGrid; }

private:
    controls::TKVDrawGrid* FCurrentClampsGrid = nullptr;
};

} // namespace velmora::families::adapters
