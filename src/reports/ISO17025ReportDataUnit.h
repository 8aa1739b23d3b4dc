// The ISO 17025 certificate's data about one module, read from one result file at a time (the
// first-page header, the module rows of a modular system, the measured values by group and
// channel, the descriptions of procedure, measurement and columns, the users), and the helper
// that checks a selection of such files, makes one certificate of them and attaches it to the
// calibration task in the ERP. User interface thread only; the dialogs go through the message
// dialog service, the progress text through the overlay the caller owns.
#pragma once

#include "procedure/ISOCalibrationDescriptionsUnit.h"
#include "reports/ReportDataUnit.h"

#include <QString>
#include <QStringList>

#include <map>
#include <memory>
#include <vector>

namespace velmora::core {
class TNotificationWindowThread;
} // namespace velmora::core

namespace velmora::erp {
class TERPCalibrationReportUploadRequest;
} // namespace velmora::erp

namespace velmora::reports {

class TOverviewReportHelper;

class TISO17025Report {
public:
    using TChannels = std::vector<std::unique_ptr<TChannelSection>>;
    using TMeasurementDescriptions = std::map<procedure::TISO17025CalTestType, std::unique_ptr<THeaderLine>>;

    TISO17025Report();
    ~TISO17025Report();
    TISO17025Report(const TISO17025Report&) = delete;
    TISO17025Report& operator=(const TISO17025Report&) = delete;

    // Reads XMLFileName and rebuilds channels, connections, header rows and descriptions. A file
    // whose root is not "Velmora" with "Version" "1.0" is not read: the object keeps what it held,
    // a warning goes to the general log and the answer is false, so that the caller skips the file
    // instead of printing the previous one's content again. A file that does not load raises.
    bool InitReport(bool AIsFirstPage);
    // A module name containing "ORBEN" or "VOV".
    bool IsModularDevice() const;
    // The measurement description of the test type of AGroupName; empty when there is none.
    QString GetMeasurementDescription(const QString& AGroupName) const;
    // "TAVREN", "PELMIR", "ORBEN-VOV", "ORBEN" or empty, tried in this order.
    static QString GetFamilyName(const QString& ADeviceName);

    THeaderSection Header; // its HeaderEntries are the first-page rows
    THeaderEnteries ModularDeviceHeaderEnteries;
    TChannels Channels;
    TGroupChannelConnectionList TestGroups;
    THeaderEnteries ProcedureDescriptions;
    TMeasurementDescriptions MeasurementDescriptions;
    THeaderEnteries ParameterDescriptions;
    QString CalibrationMethodDesc;
    QString EnvironmentalConditionsDesc;
    QString UncertaintyDesc;
    TOverviewReportHelper* ReportHelper = nullptr; // not owned; set by the report helper
    QString XMLFileName;
    QString PerformedByUsername;
    QString ApprovedByUsername;
    QString PerformedBySigFileName; // set from outside, kept across reloads
    QString ApprovedBySigFileName;

    const QString& ApplicantNameAddress() const { return FApplicantNameAddress; }
    const QString& OwnerNameAddress() const { return FOwnerNameAddress; }
    bool IsFirstPage() const { return FIsFirstPage; }

private:
    void ReadReport(core::TXMLSetup& AXml, core::TVzNode* ARoot);
    void ReadDescriptions(core::TXMLSetup& AXml, core::TVzNode* AHeaderNode);
    void BuildGroupConnections();
    void BuildHeaderEntries();

    QString FApplicantNameAddress;
    QString FOwnerNameAddress;
    bool FIsFirstPage = false;
};

// One certificate of a selection of ISO 17025 result files, one per module, and its upload.
class TISO17025ReportGeneratorHelper {
public:
    TISO17025ReportGeneratorHelper();
    ~TISO17025ReportGeneratorHelper();
    TISO17025ReportGeneratorHelper(const TISO17025ReportGeneratorHelper&) = delete;
    TISO17025ReportGeneratorHelper& operator=(const TISO17025ReportGeneratorHelper&) = delete;

    // Checks, makes the certificate and, with ARequest (task id, id type and collection set by
    // the caller), completes and uploads it. A selection that gives no certificate page (empty, or
    // no file read as a result file) makes no certificate and no upload.
    void CreateReport(const QString& AFoundLeft, erp::TERPCalibrationReportUploadRequest* ARequest);
    // Sends ARequest, asking whether to retry after every failure; true when the ERP accepted it.
    bool UploadReportToERP(erp::TERPCalibrationReportUploadRequest& ARequest);
    // Every module of AllModules has a file of today of the state AFoundLeft and the selection has
    // no warnings; otherwise the operator decides (Ignore: true). Empties AllModules of the
    // modules that have such a file.
    bool ConfirmValidCalibrations(const QString& AFoundLeft);

    // Not owned; none: no progress text.
    core::TNotificationWindowThread* NotificationWindow() const { return FNotificationWindow; }
    void SetNotificationWindow(core::TNotificationWindowThread* AValue) { FNotificationWindow = AValue; }
    TOverviewReportHelper& ReportHelper() { return *FReportHelper; }
    QStringList& AllModules() { return FAllModules; }
    // The certificate of the last CreateReport; empty when none was made.
    const QString& PDFFileName() const { return FPDFFileName; }

private:
    core::TNotificationWindowThread* FNotificationWindow = nullptr;
    std::unique_ptr<TOverviewReportHelper> FReportHelper;
    QStringList FAllModules;
    QString FPDFFileName;
};

} // namespace velmora::reports
