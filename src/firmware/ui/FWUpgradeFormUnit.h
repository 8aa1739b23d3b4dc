// The operator's firmware upgrade dialog: the package selector, the grid of every device and
// plug-in module with its current and new firmware, the per-item choice of type, version and
// selection, the confirmation with its warnings, the run in the progress window and the rescan
// after it; and the window that shows one item's change log.
// Threads: user-interface thread only. The form owns the engine; the frame and the progress
// window borrow it.
#pragma once

#include <QDialog>
#include <QString>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <memory>

class QComboBox;
class QLabel;
class QPlainTextEdit;
class QPushButton;

namespace velmora::core {
class TNotificationWindowThread;
}

namespace velmora::devices {
class TKVDaqController;
}

namespace velmora::controls {
class TKVButtonPropertyItem;
class TKVDrawGrid;
class TKVIconButton;
class TKVLayoutPanel;
class TKVPropertyGroup;
class TKVCellProps;
} // namespace velmora::controls

namespace velmora::firmware {
class TFirmwareUpgrade;
class TFWDevice;
class TFWUpgradeDevice;
} // namespace velmora::firmware

namespace velmora::firmware::ui {

class TFirmwareUpgradingForm;

// The dialog's extraction folder: "VelmoraFirmwareUpgrade" in the user's cache location. Its files
// end up inside the devices, so it is kept owner-only (see TFirmwareUpgrade).
QString FirmwareDialogExtractionFolder();

// Whether an item needs the warning about the standalone firmware: its type names a line with
// standalone functions and the year part of its version goes from 2024 or before to 2025 or later.
bool NeedsStandaloneWarning(const QString& AXMLDeviceType, const QString& AFWVersion, const QString& APackageVersion);

// The grid's columns.
enum TFirmwareGridColumn : int {
    fgcGroup, fgcSelect, fgcName, fgcType, fgcSerial, fgcFWVersion, fgcNewVersion, fgcRevision, fgcNewRevision,
    fgcStatus, fgcChangeLog, fgcColumnCount
};

class TFirmwareUpgradeFrame : public QWidget {
public:
    using TNotifyEvent = std::function<void(QObject* ASender)>;
    // The devices found again: the handler starts the rescan and calls AOnListed once, on the
    // user-interface thread, when the devices are listed (at once for a scan that ran in the call).
    using TRescanEvent = std::function<void(QObject* ASender, std::function<void()> AOnListed)>;
    // The file-open dialog: title, initial folder, filter; the chosen file or empty.
    using TOpenFileDialog = std::function<QString(const QString& ATitle, const QString& AFolder, const QString& AFilter)>;

    // Keeps at most one notification of the frame on the overlay.
    class TNotificationSingleton {
    public:
        explicit TNotificationSingleton(core::TNotificationWindowThread* AInstance);
        void Show(const QString& ANotificationString);
        void Hide();
        core::TNotificationWindowThread* Instance() const { return FInstance; }
        void SetInstance(core::TNotificationWindowThread* AInstance) { FInstance = AInstance; }
        bool Shown() const { return FId != NoNotification; }

    private:
        static constexpr std::int32_t NoNotification = INT32_MIN;
        core::TNotificationWindowThread* FInstance = nullptr;
        std::int32_t FId = NoNotification;
    };

    explicit TFirmwareUpgradeFrame(QWidget* AParent = nullptr);
    ~TFirmwareUpgradeFrame() override;

    TFirmwareUpgrade* FirmwareUpgrade() const { return FFirmwareUpgrade; }
    void SetFirmwareUpgrade(TFirmwareUpgrade* AValue) { FFirmwareUpgrade = AValue; }
    const TRescanEvent& OnRescanDevices() const { return FOnRescanDevices; }
    void SetOnRescanDevices(TRescanEvent AValue) { FOnRescanDevices = std::move(AValue); }
    void SetOnMarokinXNeedsRestart(TNotifyEvent AValue) { FOnMarokinXNeedsRestart = std::move(AValue); }
    bool SkipMessages() const { return FSkipMessages; }
    void SetSkipMessages(bool AValue) { FSkipMessages = AValue; }
    // Ignored when none is given.
    void SetNotificationWindow(core::TNotificationWindowThread* ANotificationWindow);
    // Replaces the platform's file-open dialog (tests).
    void SetOpenFileDialog(TOpenFileDialog AValue) { FOpenFileDialog = std::move(AValue); }

    // Rebuilds the list and the grid; nothing while the progress window is shown.
    void Initiate();
    void LoadFirmwarePackage(const QString& AFileName);
    // Runs the selected items in the progress window, then rescans; true when the run succeeded.
    // While the devices are found again the list is empty, "Rescanning..." is shown and the
    // window goes on painting (without user input); the list is rebuilt when they are listed.
    bool Upgrade();
    // True while Upgrade waits for the rescan.
    bool Rescanning() const { return FRescanning; }
    // Widens the shown window (up to the screen) until every grid column is in sight; the grid's
    // columns are applied first.
    void FitWindowToGrid();

    // Handlers.
    void SelectFileButtonButtonClick();
    void UpgradeButtonClick();
    void DevicesKVGridCellGetProps(int ACol, int ARow, controls::TKVCellProps& AProps);

    // The controls, for the owner's tests.
    controls::TKVDrawGrid* DevicesKVGrid() const { return FDevicesKVGrid; }
    controls::TKVButtonPropertyItem* SelectFileButton() const { return FSelectFileButton; }
    controls::TKVIconButton* UpgradeButton() const { return FUpgradeButton; }
    QLabel* LabelDevicesSelected() const { return FLabelDevicesSelected; }
    QComboBox* ComboSelectedBus() const { return FComboSelectedBus; }
    TFirmwareUpgradingForm* UpgradingForm() const { return FUpgradingForm; }
    TNotificationSingleton& NotificationWindow() { return *FNotificationWindow; }
    // The text and state of a cell as the grid would draw them.
    QString CellText(int ACol, int ARow);

private:
    void UpdateSelectionLine();
    void SetGroups();
    void ShowChangeLog(const TFWDevice& ADevice);
    // The grid follows the list: rows, visible columns.
    void ApplyGrid(bool AColumns);
    TFWUpgradeDevice* ItemOfRow(int ARow) const;

    TFirmwareUpgrade* FFirmwareUpgrade = nullptr;
    TFirmwareUpgradingForm* FUpgradingForm = nullptr;
    // Rescans through OnRescanDevices and waits for the devices to be listed.
    void RescanDevices();

    TRescanEvent FOnRescanDevices;
    TNotifyEvent FOnMarokinXNeedsRestart;
    bool FRescanning = false;
    std::unique_ptr<TNotificationSingleton> FNotificationWindow;
    core::TNotificationWindowThread* FProcessOverlay = nullptr;
    bool FSkipMessages = false;
    TOpenFileDialog FOpenFileDialog;

    controls::TKVLayoutPanel* FLayoutPanel = nullptr;
    controls::TKVPropertyGroup* FFirmwareUpdateGroup = nullptr;
    controls::TKVButtonPropertyItem* FSelectFileButton = nullptr;
    QWidget* FBottomPanel = nullptr;
    QLabel* FLabelDevicesSelected = nullptr;
    QComboBox* FComboSelectedBus = nullptr;
    controls::TKVIconButton* FUpgradeButton = nullptr;
    controls::TKVDrawGrid* FDevicesKVGrid = nullptr;
};

class TFWUpgradeForm : public QDialog {
public:
    using TNotifyEvent = TFirmwareUpgradeFrame::TNotifyEvent;
    using TRescanEvent = TFirmwareUpgradeFrame::TRescanEvent;

    // The engine extracts into FirmwareDialogExtractionFolder.
    explicit TFWUpgradeForm(QWidget* AOwner = nullptr);
    // Frees the engine before the frame.
    ~TFWUpgradeForm() override;

    core::TNotificationWindowThread* NotificationWindow() const { return FNotificationWindow; }
    void SetNotificationWindow(core::TNotificationWindowThread* AValue) { FNotificationWindow = AValue; }
    devices::TKVDaqController* KVDaqController() const { return FKVDaqController; }
    void SetKVDaqController(devices::TKVDaqController* AValue) { FKVDaqController = AValue; }
    void SetOnRescanDevices(TRescanEvent AValue) { FOnRescanDevices = std::move(AValue); }
    // The loaded package's file name; empty when none is loaded.
    QString FWUPackageFile() const;

    // Hands overlay, engine, controller and rescan to frame and engine; loads AFWPackageFile when
    // it names an existing file, else lists the devices without a package.
    void Initiate(const QString& AFWPackageFile);

    TFirmwareUpgradeFrame* FirmwareUpgradeFrame() const { return FFirmwareUpgradeFrame; }
    TFirmwareUpgrade& Engine() const { return *FFirmwareUpgrade; }

protected:
    // Laid out at last: the window widens to its grid's columns.
    void showEvent(QShowEvent* AEvent) override;

private:
    TFirmwareUpgradeFrame* FFirmwareUpgradeFrame = nullptr;
    core::TNotificationWindowThread* FNotificationWindow = nullptr;
    std::unique_ptr<TFirmwareUpgrade> FFirmwareUpgrade;
    devices::TKVDaqController* FKVDaqController = nullptr;
    TRescanEvent FOnRescanDevices;
};

// Shows one package entry's change log from the extraction folder.
class TFirmwareChangeLogForm : public QDialog {
public:
    TFirmwareChangeLogForm(QWidget* AOwner, const TFWDevice* AFWDevice);

    QPlainTextEdit* ChangeLogMemo() const { return FChangeLogMemo; }
    // Fills the memo (the window does it when shown).
    void FormShow();

protected:
    void showEvent(QShowEvent* AEvent) override;

private:
    const TFWDevice* FFWDevice;
    QPlainTextEdit* FChangeLogMemo = nullptr;
    QPushButton* FCloseButton = nullptr;
};

} // namespace velmora::firmware::ui
