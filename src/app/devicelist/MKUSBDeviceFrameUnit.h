// The device list frame of the main window: lists the units under test the controller found,
// shows the selected one (picture, identity, options, calibration date, temperature), its modules
// or TEDS inputs in the modules grid, the calibration-mode tabs and the ERP user indicator, and
// keeps the per-device objects a procedure start uses (ERP serial record, open ISO 17025 task,
// overview XML report and PDF overview generator).
//
// Threads: user-interface thread only. The controller's hardware-change event and the remote
// server's device selection reach it there.
#pragma once

#include "app/devicetools/DeviceToolsHost.h"
#include "devices/uut/UnitUnderTestUnit.h"

#include <QFrame>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <memory>

class QMenu;
class QPainter;
class QWidget;

namespace velmora::core {
class TNotificationWindowThread;
} // namespace velmora::core

namespace velmora::controls {
class TKVCellAction;
class TKVCellComboItems;
class TKVCellInput;
class TKVCellProps;
} // namespace velmora::controls

namespace velmora::devices {
class IDevicePreview;
class TKVInterfaceSlaveUnitUnderTest;
class TUnitUnderTestController;
class TUnitUnderTestProperties;
} // namespace velmora::devices

namespace velmora::erp {
class TERPIsoCalibrations;
class TERPRequest;
class TERPSerial;
class TMarokinERP;
} // namespace velmora::erp

namespace velmora::procedure {
class TProcedureXMLOverviewReport;
} // namespace velmora::procedure

namespace velmora::reports {
class TOverviewReportGenerator;
} // namespace velmora::reports

namespace velmora::families::adapters {
class TCurrentClampFrame;
class TCurrentClampsFrame;
} // namespace velmora::families::adapters

namespace velmora::app {

using families::adapters::TCurrentClampFrame;
using families::adapters::TCurrentClampsFrame;
class TDeviceTools;

// The device IDs the frame keeps out of the unit-under-test list.
bool IsDeviceListExcludedId(std::int32_t ADeviceID);
// The height of the picture panel for a picture APictureHeight pixels high: h + 5 within 80 to
// 400, so that every device picture shows whole (a higher one would scroll).
int DevicePreviewPanelHeight(int APictureHeight);
// The "Options" line of the information panel: the isolation, the case and the options texts
// joined by ", " without empty or "/" parts, each word once (an isolated case names its
// isolation in the case text too).
QString DeviceOptionsText(devices::TUnitUnderTestProperties& AProperties);

class TMKUSBDeviceFrame : public QFrame, public TDeviceToolsHost {
public:
    // Builds the controls, the overview report objects and the empty ERP records, connects the
    // remote server's device selection (when a server is registered) and narrows the device
    // controller's supported-device test.
    explicit TMKUSBDeviceFrame(QWidget* AOwner = nullptr);
    ~TMKUSBDeviceFrame() override;
    TMKUSBDeviceFrame(const TMKUSBDeviceFrame&) = delete;
    TMKUSBDeviceFrame& operator=(const TMKUSBDeviceFrame&) = delete;

    // ---- properties (write the first three before InitFrame; none is owned)
    devices::TUnitUnderTestController* UUTController() const override { return FUUTController; }
    void SetUUTController(devices::TUnitUnderTestController* AValue) { FUUTController = AValue; }
    core::TNotificationWindowThread* NotificationWindow() const override { return FNotificationWindow; }
    void SetNotificationWindow(core::TNotificationWindowThread* AValue) { FNotificationWindow = AValue; }
    erp::TMarokinERP* MarokinERP() const override { return FMarokinERP; }
    void SetMarokinERP(erp::TMarokinERP* AValue) { FMarokinERP = AValue; }
    devices::TCalDeviceMode CalDeviceMode() const override { return FCalDeviceMode; }
    // The selected unit's picture as the preview panel shows it; nullptr when it shows none.
    devices::IDevicePreview* DevicePreview() const { return FDevicePreview.get(); }
    erp::TERPSerial& ERPSerial() const override { return *FERPSerial; }
    erp::TERPIsoCalibrations& ERPIsoCalibrations() const override { return *FERPIsoCalibrations; }
    procedure::TProcedureXMLOverviewReport& XMLOverviewReport() const { return *FXMLOverviewReport; }
    reports::TOverviewReportGenerator& PDFOverviewReportGenerator() const { return *FPDFOverviewReportGenerator; }

    // ---- operations
    // Second stage after the main window set controller, overlay and ERP client: ERP events,
    // copyable labels, hardware-change handler, "Current clamps" tab visibility.
    void InitFrame();
    // Rebuilds the device list, after a hardware rescan when ARescan (the main thread waits for it).
    void RefreshDevices(bool ARescan);
    // The rescan that leaves the window serving: "Scanning for devices..." in the overlay and an
    // empty list at once, the devices found off the user-interface thread; when they are known the
    // list is rebuilt (RefreshDevices(false)), the overlay entry goes, then AOnListed runs. When
    // the frame is gone by then, AOnListed still runs. A scan that cannot run in the background
    // has ended, list and all, when this returns.
    void RescanDevices(std::function<void()> AOnListed = {}) override;
    // Refreshes everything that shows the selected unit, then the ERP records.
    void RefreshSelectedDevice() override;
    // Selects the ready unit at AIndex; its position, or -1 when no ready unit has it.
    int SelectDevice(int AIndex);
    void UpdateDevicePreview();
    // The modules' serial numbers shown whole: the column widens to the longest, never below its
    // own width.
    void FitSerialNumberColumn();
    // The selected unit's temperature; AValid false and 0 without a selected unit.
    void OnGetTemperature(bool& AValid, float& ATemperature);
    // The selected unit when it is an interface-slave unit, else nullptr.
    devices::TKVInterfaceSlaveUnitUnderTest* GetInterfaceSlaveUnitUnderTest() const override;
    // The refresh command (also F5): in "KVI" and "Current clamps" the device stays.
    void ButtonRefreshClick();

    // ERP user indicator and records.
    void RefreshUser();
    void ReadERPDeviceInformation();
    void OpenERPSerialLink(const QString& ASerialNumber);

    // Opens the XML or PDF report folder of the device (ATagNum 0) or of the grid row's module or
    // adapter (ATagNum 1); "No reports found." when there is none.
    void OpenXmlOrPdfReportFolder(TReportType AReportType, int ATagNum) override;
    // The stored calibration data of the grid row's module, else of the device, in the text window.
    void MenuItemViewCalibrationDataClick() override;
    void MenuItemViewModuleEnterCalibrationDataManuallyClick();
    // The ERP pages of the selected device's serial record and open ISO 17025 task.
    void MenuItemDeviceOpenSerialOnERPClick() override;
    void MenuItemDeviceOpenCalibrationTaskOnERPClick() override;

    // The frame itself, as the device tools see it.
    QWidget& HostWidget() override { return *this; }
    // The device tools menu (right click on the picture); its entries are the device tools'.
    QMenu* DevicePopup() const;
    // The device tools that fill it.
    TDeviceTools& DeviceTools() const { return *FDeviceTools; }
    // The main window's charge-adapter editor, opened from the adapter column's caption menu.
    std::function<void()> OnOpenChargeAdapterEditor;

private:
    struct TControls;

    devices::TUnitUnderTest* SelectedUnit() const;
    void BuildControls();
    void DefineGridColumns();
    void ApplyAutomationLock();
    void UpdateComboEnabling();
    void ComboBoxDeviceSelectChange();
    void OnRemoteSelectDevice(std::int32_t ADeviceIdx);
    void ResetRemoteProcedureStatus();
    void RefreshGridAndTabs(devices::TUnitUnderTest* AUnit);
    void RefreshClampFrames(devices::TKVInterfaceSlaveUnitUnderTest* AUnit);
    void RefreshTemperature();
    void PaintDevicePreview(QPainter& APainter);
    void ModeTabControlChange();
    // Prepares the test board for calibrating charge calibration adapters.
    void IsChargeAdapterCalClick();
    void ModulesGridCellGetProps(int ACol, int ARow, controls::TKVCellProps& ACellProps);
    void ModulesGridCellGetComboItems(int ACol, int ARow, controls::TKVCellComboItems& AComboItems);
    void ModulesGridCellInput(int ACol, int ARow, controls::TKVCellInput& ACellInput);
    void ModulesGridCellAction(int ACol, int ARow, controls::TKVCellAction& ACellAction);
    QString FindReportFolder(TReportType AReportType, bool AModuleWanted, int AIndex);
    void ShowAuthPopup();
    void LabelAuthClick();
    void MenuItemAuthLogInClick();
    void MenuItemAuthLogOutClick();
    void MenuItemAuthUserInformationClick();
    void MenuItemAuthUserRolesAndPermissionsClick();
    QString AccountText() const;
    bool OnERPLogInRequired();
    bool OnERPLogInOpenAuthorizeLink(const QString& ALink);
    void OnERPRequestError(erp::TERPRequest& ARequest);
    bool ERPUserCan(bool AIsoCalibrations) const;

    std::unique_ptr<reports::TOverviewReportGenerator> FPDFOverviewReportGenerator;
    devices::TUnitUnderTestController* FUUTController = nullptr;
    core::TNotificationWindowThread* FNotificationWindow = nullptr;
    std::unique_ptr<procedure::TProcedureXMLOverviewReport> FXMLOverviewReport;
    // Child widgets of the modules panel, freed here before Qt frees the panel.
    std::unique_ptr<TCurrentClampFrame> FSingleCurrentClampFrame;
    std::unique_ptr<TCurrentClampsFrame> FCurrentClampsFrame;
    std::unique_ptr<devices::IDevicePreview> FDevicePreview;
    devices::TCalDeviceMode FCalDeviceMode = devices::cdmNormal;
    erp::TMarokinERP* FMarokinERP = nullptr;
    std::unique_ptr<erp::TERPSerial> FERPSerial;
    std::unique_ptr<erp::TERPIsoCalibrations> FERPIsoCalibrations;
    bool FUpdatingDevicePreview = false;
    // InitFrame connected the controller's OnHWChanged, which rebuilds the list after a rescan.
    bool FRefreshesOnHWChanged = false;
    std::unique_ptr<TControls> FControls;
    std::unique_ptr<TDeviceTools> FDeviceTools;
};

} // namespace velmora::app
