// The device list frame of the main window: lists the units under test the controller found,
// shows the selected one (picture, identity, options, calibration date, temperature), its modules
// or TEDS inputs in the modules grid, the calibration-mode tabs and the ERP user indicator, and
// keeps the per-device objects a procedure start uses (ERP serial record, open ISO 17025 task,
// overview XML report and PDF overview generator).
//
// Threads: user-interface thread only. The controller's hardware-change event and the remote
// server's device selection reach it there.
#pragma once

#include "devices/uut/UnitUnderTestUnit.h"

#include <QFrame>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <memory>

class QWidget;

namespace velmora::core {
class TNotificationWindowThread;
} // namespace velmora::core

namespace velmora::devices {
class TDevicePreview;
class TKVInterfaceSlaveUnitUnderTest;
class TUnitUnderTestController;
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

namespace velmora::app {

class TCurrentClampFrame;
class TCurrentClampsFrame;

// Which report folder a folder command opens.
enum TReportType : std::uint8_t { rtXml, rtPdf };

// The device IDs the frame keeps out of the unit-under-test list.
bool IsDeviceListExcludedId(std::int32_t ADeviceID);

class TMKUSBDeviceFrame : public QFrame {
public:
    // Builds the controls, the overview report objects and the empty ERP records, connects the
    // remote server's device selection (when a server is registered) and narrows the device
    // controller's supported-device test.
    explicit TMKUSBDeviceFrame(QWidget* AOwner = nullptr);
    ~TMKUSBDeviceFrame() override;
    TMKUSBDeviceFrame(const TMKUSBDeviceFrame&) = delete;
    TMKUSBDeviceFrame& operator=(const TMKUSBDeviceFrame&) = delete;

    // ---- properties (write the first three before InitFrame; none is owned)
    devices::TUnitUnderTestController* UUTController() const { return FUUTController; }
    void SetUUTController(devices::TUnitUnderTestController* AValue) { FUUTController = AValue; }
    core::TNotificationWindowThread* NotificationWindow() const { return FNotificationWindow; }
    void SetNotificationWindow(core::TNotificationWindowThread* AValue) { FNotificationWindow = AValue; }
    erp::TMarokinERP* MarokinERP() const { return FMarokinERP; }
    void SetMarokinERP(erp::TMarokinERP* AValue) { FMarokinERP = AValue; }
    devices::TCalDeviceMode CalDeviceMode() const { return FCalDeviceMode; }
    erp::TERPSerial& ERPSerial() const { return *FERPSerial; }
    erp::TERPIsoCalibrations& ERPIsoCalibrations() const { return *FERPIsoCalibrations; }
    procedure::TProcedureXMLOverviewReport& XMLOverviewReport() const { return *FXMLOverviewReport; }
    reports::TOverviewReportGenerator& PDFOverviewReportGenerator() const { return *FPDFOverviewReportGenerator; }

    // ---- operations
    // Second stage after the main window set controller, overlay and ERP client: ERP events,
    // copyable labels, hardware-change handler, "Current clamps" tab visibility.
    void InitFrame();
    // Rebuilds the device list, after a hardware rescan when ARescan.
    void RefreshDevices(bool ARescan);
    // Refreshes everything that shows the selected unit, then the ERP records.
    void RefreshSelectedDevice();
    // Selects the ready unit at AIndex; its position, or -1 when no ready unit has it.
    int SelectDevice(int AIndex);
    void UpdateDevicePreview();
    // The selected unit's temperature; AValid false and 0 without a selected unit.
    void OnGetTemperature(bool& AValid, float& ATemperature);
    // The selected unit when it is an interface-slave unit, else nullptr.
    devices::TKVInterfaceSlaveUnitUnderTest* GetInterfaceSlaveUnitUnderTest() const;
    // The refresh command (also F5): in "KVI" and "Current clamps" the device stays.
    void ButtonRefreshClick();

    // ERP user indicator and records.
    void RefreshUser();
    void ReadERPDeviceInformation();
    void OpenERPSerialLink(const QString& ASerialNumber);

    // Opens the XML or PDF report folder of the device (ATagNum 0) or of the grid row's module or
    // adapter (ATagNum 1); "No reports found." when there is none.
    void OpenXmlOrPdfReportFolder(TReportType AReportType, int ATagNum);

private:
    struct TControls;

    devices::TUnitUnderTest* SelectedUnit() const;

    std::unique_ptr<reports::TOverviewReportGenerator> FPDFOverviewReportGenerator;
    devices::TUnitUnderTestController* FUUTController = nullptr;
    core::TNotificationWindowThread* FNotificationWindow = nullptr;
    std::unique_ptr<procedure::TProcedureXMLOverviewReport> FXMLOverviewReport;
    TCurrentClampFrame* FSingleCurrentClampFrame = nullptr; // child widget, owned through Qt
    TCurrentClampsFrame* FCurrentClampsFrame = nullptr;     // child widget, owned through Qt
    std::unique_ptr<devices::TDevicePreview> FDevicePreview;
    devices::TCalDeviceMode FCalDeviceMode = devices::cdmNormal;
    erp::TMarokinERP* FMarokinERP = nullptr;
    std::unique_ptr<erp::TERPSerial> FERPSerial;
    std::unique_ptr<erp::TERPIsoCalibrations> FERPIsoCalibrations;
    bool FUpdatingDevicePreview = false;
    std::unique_ptr<TControls> FControls;
};

} // namespace velmora::app
