// The report phase of a good run: the result XML of every enabled module, the certificates of a
// check with their entries in the procedure overview and the PDF overview selection, and the upload
// of result and certificate to the ERP with a retry question after every failure; the ISO 17025
// variant with its one certificate of all modules; and the warranty update after a full check.
// The program installs one object at start-up (procedure/ReportPhase.h). WriteReport runs on the
// user interface thread; certificates are drawn on a helper thread while that thread keeps serving
// events, so the overlay moves. UpdateUnderWarrantyFlag runs on the procedure thread and hands its
// ERP requests to the user interface thread, where the ERP client lives.
#pragma once

#include "procedure/ReportPhase.h"

#include <QString>

namespace velmora::core {
class TNotificationWindowThread;
} // namespace velmora::core

namespace velmora::erp {
class TERPCalibrationReportUploadRequest;
class TERPSerial;
} // namespace velmora::erp

namespace velmora::procedure {
class TDeviceModule;
} // namespace velmora::procedure

namespace velmora::reports {

class TReportPhase : public procedure::IReportPhase {
public:
    void WriteReport(procedure::TTestDevice& ADevice, bool AUploadToDatabase) override;
    void UpdateUnderWarrantyFlag(procedure::TTestDevice& ADevice, bool AUploadToDatabase) override;

    // Shows "Uploading calibration reports..." while it sends ARequest; after every failure asks
    // whether to retry (default Cancel) with the overlay hidden. True when the last attempt was
    // accepted.
    static bool UploadCalibrationReport(erp::TERPCalibrationReportUploadRequest& ARequest,
                                        core::TNotificationWindowThread* ANotificationWindow);

    // The overlay of the progress texts; not owned, may be none.
    core::TNotificationWindowThread* NotificationWindow() const { return FNotificationWindow; }
    void SetNotificationWindow(core::TNotificationWindowThread* AValue) { FNotificationWindow = AValue; }

private:
    void WriteModuleReports(procedure::TTestDevice& ADevice, bool AUploadToDatabase, const QString& ADateFolder);
    void WriteISO17025Reports(procedure::TTestDevice& ADevice, bool AUploadToDatabase, const QString& ADateFolder);

    core::TNotificationWindowThread* FNotificationWindow = nullptr;
};

} // namespace velmora::reports
