// The report phase of a good run.
#include "reports/ReportPhaseUnit.h"

#include "core/MessageDialogUnit.h"
#include "core/logs/LogUtilsUnit.h"
#include "core/options/CalOptionsUnit.h"
#include "core/runtime/DateTime.h"
#include "core/runtime/SysUtils.h"
#include "core/threads/NotificationWindowUnit.h"
#include "core/threads/ThreadEx.h"
#include "erp/ERPCalibrationReportUploadRequest.h"
#include "erp/ERPIsoCalibrations.h"
#include "erp/ERPSerial.h"
#include "erp/MarokinERP.h"
#include "procedure/CommonTestDeviceUnit.h"
#include "procedure/DeviceModuleUnit.h"
#include "procedure/ProcedureXMLOverviewReportUnit.h"
#include "reports/ISO17025ReportDataUnit.h"
#include "reports/OverviewReportHelperUnit.h"
#include "reports/ReportDataUnit.h"
#include "reports/ReportGeneratorUnit2.h"

#include <QDir>

#include <vector>

namespace velmora::reports {
namespace {

// Turns the calibrated modules of a device into result files, certificates and ERP uploads.
// WriteReport picks the standard or the ISO 17025 path; in both, a module's XML is written first,
// since the upload request and the certificates are read back from that file. Helpers in the
// unnamed namespace make the folder, match the file to an ERP serial and ask the operator after a
// failure. A module that fails is skipped and the loop goes on with the next.
// UpdateUnderWarrantyFlag is a separate entry that looks up the device's serial and passes the
// warranty state on to the modules.
const QString KReportPhaseCRLF = QStringLiteral("\r\n");
// Permission ids of the ERP's vocabulary (erp/ERPUserPermissions).
constexpr std::int32_t KReportPhaseViewSerials = 0;
constexpr std::int32_t KReportPhaseViewIsoCalibrations = 8;

// Callers compare the answer with mrRetry, so any other result counts as giving up.
core::TModalResult ReportPhaseAskRetry(const QString& AMessage)
{
    return core::ShowMessageDialog(AMessage, core::mtWarning, core::TMsgDlgButtons{core::mbRetry, core::mbCancel},
                                   core::mrCancel, core::sfNone);
}

QString ReportPhaseSerialNotFoundText(const QString& ASerialNumber)
{
    return QStringLiteral("Serial number \"") + ASerialNumber + QStringLiteral("\" not found in ERP. Create it and try again.");
}

// The module folder of the day; empty, after telling the operator, when it cannot be made.
QString ReportPhaseModuleFolder(const procedure::TDeviceModule& AModule, const QString& ADateFolder)
{
    // The path is database path, module report folder, then day folder. The day folder comes from
    // the caller, so all modules of one run share it.
    const QString folder = core::IncludeTrailingPathDelimiter(core::CalOptions().DatabasePath()) + AModule.GetReportFolder()
                           + QDir::separator() + ADateFolder;
    // mkpath creates missing parent folders as well and also succeeds when the folder exists
    // already, so a second run on the same day passes here.
    if (QDir().mkpath(folder))
        return folder;
    core::ShowMessageDialog(QStringLiteral("Could not create directory: ") + KReportPhaseCRLF + folder, core::mtError,
                            core::TMsgDlgButtons{core::mbOK}, core::mrOk, core::sfNone);
    return QString();
}

// Fills ARequest from the result file and finds its serial in the ERP, asking after every
// failure; true when the request has the serial's id.
bool ReportPhaseCompleteRequest(erp::TMarokinERP& AErp, erp::TERPCalibrationReportUploadRequest& ARequest,
                                erp::TERPSerial& ASerial, const QString& AXMLFileName, const QString& ACollection)
{
    // Each pass reads the file and asks the ERP again, so a serial created while the question was
    // open is found on retry. The loop ends when the request is valid or the operator gives up.
    do {
        if (!ARequest.LoadXmlData(AXMLFileName)) {
            core::ShowMessageDialog(QStringLiteral("Failed to load data from \"") + AXMLFileName
                                        + QStringLiteral("\", report creation and upload will be skipped."),
                                    core::mtWarning, core::TMsgDlgButtons{core::mbOK}, core::mrOk, core::sfNone);
            break;
        }
        // A false result means the ERP call itself failed. A call that worked but left no valid
        // record is handled by the next check, with its own text.
        if (!AErp.GetSerialBySerialNumber(ARequest.SerialNumber(), ASerial)
            && ReportPhaseAskRetry(QStringLiteral("Failed to upload calibration report due to ERP error. Do you want to retry?"))
                   != core::mrRetry)
            break;
        if (!ASerial.IsValid() && ReportPhaseAskRetry(ReportPhaseSerialNotFoundText(ARequest.SerialNumber())) != core::mrRetry)
            break;
        if (ASerial.IsValid())
            ARequest.WithId(ASerial.Id()).WithIdType(erp::eitSerials).WithCollectionName(ACollection);
    } while (!ARequest.IsValid());
    // All the break paths end here too, so the request's own validity is the answer and no
    // separate success flag is needed.
    return ARequest.IsValid();
}

// The date of the last calibration into the serial record, asking after every failure.
void ReportPhaseExtendWarranty(erp::TMarokinERP& AErp, erp::TERPSerial& ASerial, core::TDateTime ACalibrationDate)
{
    // The date goes into the local record once, before the loop; each retry sends the same record
    // again. Giving up leaves the date in ASerial although the ERP did not take it.
    ASerial.WithDateLastCalibration(ACalibrationDate);
    while (!AErp.UpdateSerial(ASerial)) {
        if (ReportPhaseAskRetry(QStringLiteral("Failed to extend device warranty in the ERP. Do you want to retry?"))
            != core::mrRetry)
            break;
    }
}

// The overlay's progress text for one scope.
class TReportPhaseOverlayText {
public:
    // AWindow may be null; then nothing is shown and every method does nothing, so callers need no
    // check of their own. The window is not owned and must outlive this object.
    TReportPhaseOverlayText(core::TNotificationWindowThread* AWindow, const QString& AText) : FWindow(AWindow)
    {
        if (FWindow)
            FId = FWindow->Show(AText, -1);
    }
    // Hiding in the destructor takes the text away on every way out of the scope, including an
    // early return or an exception.
    ~TReportPhaseOverlayText()
    {
        if (FWindow)
            FWindow->Hide(FId);
    }
    // A copy would hold the same id and hide the text a second time when it is destroyed.
    TReportPhaseOverlayText(const TReportPhaseOverlayText&) = delete;
    TReportPhaseOverlayText& operator=(const TReportPhaseOverlayText&) = delete;
    // This switches the whole window, not just the text with FId.
    void SetVisible(bool AVisible)
    {
        if (FWindow)
            FWindow->SetVisible(AVisible);
    }

private:
    core::TNotificationWindowThread* FWindow;
    // Set only when there is a window, and read only under the same condition.
    std::int32_t FId = 0;
};

// The checks run from cheap to specific and stop at the first that fails: the ERP client is not
// fetched when upload is off, and permissions are not looked at before a user is authenticated.
// Every listed permission id is handed over in one call.
bool ReportPhaseMayUpload(bool AUploadToDatabase, const std::vector<std::int32_t>& APermissions)
{
    if (!AUploadToDatabase)
        return false;
    erp::TMarokinERP& client = erp::GetMarokinERP();
    return client.IsAvailable() && client.IsUserAuthenticated() && client.UserPermissions().HasPermissions(APermissions);
}

} // namespace

void TReportPhase::WriteReport(procedure::TTestDevice& ADevice, bool AUploadToDatabase)
{
    // The day is taken once for the whole run, so a run that passes midnight still puts all its
    // modules in the same day folder.
    const QString dateFolder = core::FormatDateTime(QStringLiteral("yyyy_mm_dd"), core::Now());
    if (core::CalOptions().ISO17025Calibration().Enabled)
        WriteISO17025Reports(ADevice, AUploadToDatabase, dateFolder);
    else
        WriteModuleReports(ADevice, AUploadToDatabase, dateFolder);
}

// For each enabled module: write the XML, prepare the upload request, make the certificates in the
// check step, then upload. The upload comes last because the request has to carry the PDF name,
// which is known only after the certificate is made.
void TReportPhase::WriteModuleReports(procedure::TTestDevice& ADevice, bool AUploadToDatabase, const QString& ADateFolder)
{
    core::TCalOptions& options = core::CalOptions();
    TOverviewReportGenerator* overview = ADevice.PDFOverviewReportGenerator();
    // Entries from an earlier run are dropped, so the overview lists only the files added below.
    if (overview)
        overview->OverviewReportHelper().ClearDict();
    const bool check = ADevice.CalibrationStep() == procedure::csCheck;

    for (procedure::TDeviceModule* module : ADevice.EnabledModules()) {
        // Both are made anew for each module, so no serial id or file name is carried over to the
        // next one.
        erp::TERPCalibrationReportUploadRequest request;
        erp::TERPSerial serial;
        const QString folder = ReportPhaseModuleFolder(*module, ADateFolder);
        if (folder.isEmpty())
            continue;
        QString xmlFile;
        std::int32_t index = 0;
        module->GetReportFileName(folder, xmlFile, index);
        // A result file that could not be written was reported; nothing can be made of it.
        if (!module->WriteXML(xmlFile))
            continue;
        // In a special check the result file is kept, but there is neither a certificate nor an
        // upload.
        if (options.SpecialCheck() != core::scDisabled)
            continue;

        bool upload = ReportPhaseMayUpload(AUploadToDatabase, {KReportPhaseViewSerials});
        // Giving up here cancels only the upload; the certificates are still made. The request is
        // filled now and gets its PDF name further down.
        if (upload)
            upload = ReportPhaseCompleteRequest(erp::GetMarokinERP(), request, serial, xmlFile,
                                                QStringLiteral("calibration_reports"));

        const bool pdf = options.GeneratePDFReportsEnabled();
        const bool excel = options.GenerateExcelReportsEnabled();
        if (check && (pdf || excel)) {
            // Stays empty for the other signature types or when no user is selected.
            QString signature;
            if (options.UserSignatureType() == core::ustFactory || options.UserSignatureType() == core::ustAlways) {
                if (const core::TCalUser* user = options.CalUsers().SelectedCalUser())
                    signature = user->SignatureFileName;
            }
            // The options are read before the lambda, so the drawing code works with plain
            // strings.
            const QString logo = options.CustomLogoFilename();
            const QString reportFolder = options.GetDeviceReportFilePath();
            QString pdfFile;
            QString excelFile;
            // The generator belongs to the thread that draws; this one serves events meanwhile.
            core::RunWithEventsServed([&]() {
                // The generator lives and dies inside the lambda. The resulting names are copied
                // to the outer variables, which are captured by reference and read after the call.
                TReportGenerator2 generator;
                generator.DeviceReport().SetXMLFileName(xmlFile);
                generator.DeviceReport().SetSignatureFileName(signature);
                generator.SetLogoFileName(logo);
                if (pdf) {
                    generator.CreateAndExportPDF(reportFolder);
                    pdfFile = generator.PDFFileName();
                }
                if (excel) {
                    generator.CreateExcel(reportFolder);
                    excelFile = generator.ExcelFileName();
                }
            });
            procedure::TProcedureXMLOverviewReport* procedureOverview = ADevice.OverviewReport();
            if (pdf) {
                if (procedureOverview)
                    procedureOverview->FindOrCreateStep(*module, ADevice.CalibrationStep()).PDFReportFileName = pdfFile;
                // The overview is given the result file, not the PDF, and only when a PDF
                // certificate was made.
                if (overview)
                    overview->OverviewReportHelper().AddDictElement(xmlFile);
                request.WithFileNamePdf(pdfFile);
            }
            if (excel && procedureOverview)
                procedureOverview->FindOrCreateStep(*module, ADevice.CalibrationStep()).ExcelReportFileName = excelFile;
        }

        if (upload) {
            erp::TMarokinERP& client = erp::GetMarokinERP();
            request.WithUploadedByAccount(client.UserEmail());
            UploadCalibrationReport(request, FNotificationWindow);
            // The date is extended only for a check-step report that has a PDF; with Excel alone,
            // or in another step, the serial record is left as it is.
            if (check && serial.IsValid() && request.HasFileNamePdf())
                ReportPhaseExtendWarranty(client, serial, request.CalibrationDate());
        }
    }
}

// The XML of each supporting module is written and, in the check step, uploaded. Afterwards one
// common certificate is made from the latest result files of all supporting modules.
void TReportPhase::WriteISO17025Reports(procedure::TTestDevice& ADevice, bool AUploadToDatabase,
                                        const QString& ADateFolder)
{
    core::TCalOptions& options = core::CalOptions();
    // The dialog appears only when the environment values are out of range. Any answer but Ignore
    // leaves before a file is written.
    if (!options.IsISO17025EnvironmentInfoInRange()
        && core::ShowMessageDialog(options.GetEnvironmentInfoOutOfRangeErrorString(), core::mtWarning,
                                   core::TMsgDlgButtons{core::mbAbort, core::mbIgnore}, core::mrIgnore, core::sfNone)
               != core::mrIgnore)
        return;

    erp::TERPCalibrationReportUploadRequest request;
    const bool check = ADevice.CalibrationStep() == procedure::csCheck;
    QString foundLeft;
    for (procedure::TDeviceModule* module : ADevice.EnabledModules()) {
        if (!module->GetSupportsISO17025Calibration())
            continue;
        const QString folder = ReportPhaseModuleFolder(*module, ADateFolder);
        if (folder.isEmpty()) // told; the module is skipped, as in the standard variant
            continue;
        QString xmlFile;
        std::int32_t index = 0;
        module->GetISO17025ReportFileName(folder, xmlFile, index);
        if (!module->WriteXML(xmlFile))
            continue;
        foundLeft = module->FoundLeftString();
        // Outside the check step, or in a special check, only the XML is written; the common
        // certificate below the loop does not depend on this.
        if (!check || options.SpecialCheck() != core::scDisabled)
            continue;

        erp::TERPSerial serial;
        erp::TERPCalibrationReportUploadRequest moduleRequest;
        bool upload = ReportPhaseMayUpload(AUploadToDatabase, {KReportPhaseViewSerials, KReportPhaseViewIsoCalibrations});
        if (upload) {
            // The collection is the calibration date, known once the request is read.
            core::TDateTime date = 0;
            // The collection name must be passed to ReportPhaseCompleteRequest, which reads the
            // file itself, so a throwaway request reads the date first. If that fails, date stays
            // 0 and the operator is told by the load inside the helper.
            if (erp::TERPCalibrationReportUploadRequest probe; probe.LoadXmlData(xmlFile))
                date = probe.CalibrationDate();
            upload = ReportPhaseCompleteRequest(erp::GetMarokinERP(), moduleRequest, serial, xmlFile,
                                                core::FormatDateTime(QStringLiteral("yyyy_mm_dd"), date));
        }
        if (upload) {
            erp::TMarokinERP& client = erp::GetMarokinERP();
            moduleRequest.WithUploadedByAccount(client.UserEmail());
            UploadCalibrationReport(moduleRequest, FNotificationWindow);
            if (serial.IsValid())
                ReportPhaseExtendWarranty(client, serial, moduleRequest.CalibrationDate());
        }
    }

    if (!options.GeneratePDFReportsEnabled())
        return;
    TISO17025ReportGeneratorHelper helper;
    helper.AllModules().clear();
    // This goes over Modules(), not EnabledModules(), so a module left out of this run still
    // contributes its last result file.
    for (const auto& module : ADevice.Modules()) {
        if (!module->GetSupportsISO17025Calibration())
            continue;
        helper.AllModules().append(module->SerialNumber());
        // The day folder is left out here; the name found is taken relative to the module folder.
        const QString directory = core::IncludeTrailingPathDelimiter(options.DatabasePath()) + module->GetReportFolder();
        const QString last = helper.ReportHelper().GetLastModifiedFileName(directory);
        if (!last.isEmpty())
            helper.ReportHelper().AddDictElement(core::IncludeTrailingPathDelimiter(directory) + last);
    }
    helper.SetNotificationWindow(FNotificationWindow);
    const erp::TERPIsoCalibrations* isoCalibrations = ADevice.ERPIsoCalibrations();
    // The id is empty when the device has no ISO calibration record. This request belongs to the
    // common certificate and is separate from the per-module ones above.
    request.WithId(isoCalibrations ? isoCalibrations->IsoCalibrationsId() : QString())
        .WithIdType(erp::eitIsoCalibrations)
        .WithCollectionName(QStringLiteral("calibration_reports"));
    helper.CreateReport(foundLeft, &request);
}

// Sends until the ERP has everything or the operator gives up. Example with an XML and a PDF where
// only the PDF is refused: the XML name is cleared, the message lists the PDF alone, and a retry
// sends just that file. An empty refused list names no file, so both stay pending.
bool TReportPhase::UploadCalibrationReport(erp::TERPCalibrationReportUploadRequest& ARequest,
                                           core::TNotificationWindowThread* ANotificationWindow)
{
    TReportPhaseOverlayText overlay(ANotificationWindow, QStringLiteral("Uploading calibration reports..."));
    // What is still to send: the caller's request keeps naming every file.
    erp::TERPCalibrationReportUploadRequest pending = ARequest;
    for (;;) {
        QStringList refused;
        if (erp::GetMarokinERP().UploadFile(pending, &refused))
            return true;
        // Only what the ERP did not take is named and sent again: a file it accepted would be
        // stored twice.
        if (!refused.isEmpty() && !refused.contains(pending.FileNameXml()))
            pending.WithFileNameXml(QString());
        if (!refused.isEmpty() && !refused.contains(pending.FileNamePdf()))
            pending.WithFileNamePdf(QString());
        QString message = QStringLiteral("Failed to upload calibration report(s):") + KReportPhaseCRLF;
        if (pending.HasFileNameXml())
            message += QStringLiteral("- ") + core::ExtractFileName(pending.FileNameXml()) + KReportPhaseCRLF;
        if (pending.HasFileNamePdf())
            message += QStringLiteral("- ") + core::ExtractFileName(pending.FileNamePdf()) + KReportPhaseCRLF;
        message += KReportPhaseCRLF + QStringLiteral("Do you want to retry?");
        // The overlay is out of sight while the question is open and returns before the next
        // attempt.
        overlay.SetVisible(false);
        const core::TModalResult answer = ReportPhaseAskRetry(message);
        overlay.SetVisible(true);
        if (answer != core::mrRetry)
            return false;
    }
}

void TReportPhase::UpdateUnderWarrantyFlag(procedure::TTestDevice& ADevice, bool AUploadToDatabase)
{
    // The ISO 17025 path leaves the modules' warranty flags alone.
    if (!AUploadToDatabase || core::CalOptions().ISO17025Calibration().Enabled)
        return;
    erp::TERPSerial scratch;
    // The lookup fills the device's own record when there is one, so the device sees the fresh
    // data; otherwise a local one takes its place for this call.
    erp::TERPSerial& record = ADevice.ERPSerial() ? *ADevice.ERPSerial() : scratch;
    // Copied before Clear(), because the same record supplies the number to search for and
    // receives the result.
    const QString serialNumber = record.SerialNumber();
    record.Clear();
    for (;;) {
        // The ERP client lives on the user interface thread; this runs on the procedure thread.
        const bool found = core::RunOnUserInterfaceThread([&record, &serialNumber]() {
            // The answer travels between the threads as 1 or 0 and is turned back into a bool
            // outside.
            return erp::GetMarokinERP().GetSerialBySerialNumber(serialNumber, record) ? 1 : 0;
        }) != 0;
        if (found && record.IsValid())
            break;
        // found with an invalid record means the ERP answered but does not know the serial; not
        // found means the call failed.
        const QString question =
            found ? ReportPhaseSerialNotFoundText(serialNumber)
                  : QStringLiteral("Failed to update device warranty status due to ERP error. Do you want to retry?");
        if (ReportPhaseAskRetry(question) != core::mrRetry)
            break;
    }

    const QString notExtended = QStringLiteral("Device warranty will not be extended.") + KReportPhaseCRLF;
    const auto tell = [](const QString& AMessage) {
        core::ShowMessageDialog(AMessage, core::mtWarning, core::TMsgDlgButtons{core::mbOK}, core::mrOk, core::sfNone);
    };
    // Reached with an invalid record only after the operator gave up, since the loop otherwise
    // ends with a valid one.
    if (!record.IsValid()) {
        tell(notExtended + QStringLiteral("There was an issue getting information from the ERP."));
        return;
    }
    // One failed module is enough to withhold the extension from all of them.
    bool passed = true;
    for (const procedure::TDeviceModule* module : ADevice.EnabledModules())
        passed = passed && !module->TestProcedureFailed();
    // Only one reason is told: a failed calibration comes before a missing warranty. The modules
    // are updated when neither applies.
    if (!passed)
        tell(notExtended + QStringLiteral("The unit under calibration did not pass calibration."));
    else if (!record.IsInWarranty())
        tell(notExtended + QStringLiteral("The unit under calibration is not under warranty."));
    else
        for (procedure::TDeviceModule* module : ADevice.EnabledModules())
            module->UpdateUnderWarrantyFlag();
}

} // namespace velmora::reports
