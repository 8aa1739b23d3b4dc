// The batch report worker.
#include "reports/ui/RemoteReportThread.h"

#include "core/runtime/Clock.h"
#include "core/runtime/DateTime.h"
#include "core/runtime/SysUtils.h"
#include "erp/ERPCalibrationReportUploadRequest.h"
#include "erp/ERPRequest.h"
#include "erp/ERPSerial.h"
#include "erp/MarokinERP.h"
#include "reports/ReportDataUnit.h"
#include "reports/ReportGeneratorUnit2.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <exception>

namespace velmora::reports {
namespace {

// Turns result files into certificates on a worker thread, either in one pass over a folder tree
// or by polling a drop folder. Both ways hand files one at a time to ProcessFile, which generates,
// then uploads, then copies a failed input into a failure folder. Its result says whether the
// input may be deleted, not whether the work succeeded; the polling way relies on that. The ERP
// client is made at the start of Execute, shared by the uploads and released at the end on the
// same thread. Log lines go out through DoText as each step happens.
const QString KRemoteReportCRLF = QStringLiteral("\r\n");
const QString KRemoteReportTryAgain =
    QStringLiteral("    You can manually copy file back to \"Remote folder\" to try again.");

// A plain substring test on the name without its folder, so "port_7" matches "Report_7.xml", while
// "*" stands for itself and is no wildcard.
bool RemoteReportMatchesPattern(const QString& AFileName, const QString& APattern)
{
    return APattern.isEmpty() || QFileInfo(AFileName).fileName().contains(APattern, Qt::CaseInsensitive);
}

} // namespace

TRemoteReportThread::TRemoteReportThread() : TThreadEx(true) {}

// Called here while FErp and the callbacks still exist; by the time the base destructor runs,
// these members are already gone.
TRemoteReportThread::~TRemoteReportThread() { BeforeDestruction(); }

int TRemoteReportThread::ReportNumber(const QString& AFileName)
{
    const QString name = QFileInfo(AFileName).fileName();
    // Whole names are compared, so "report_7.XML" gives 7, but "Report_07.xml" and
    // "Report_100.xml" give -1.
    for (int n = 0; n <= 99; ++n) {
        if (name.compare(QStringLiteral("Report_%1.xml").arg(n), Qt::CaseInsensitive) == 0)
            return n;
    }
    return -1;
}

void TRemoteReportThread::CollectFiles(const QString& AFolder, const QString& AExtension, QStringList& AList,
                                       bool ALastFileOnly, const QString& ASearchPattern)
{
    const QFileInfoList entries =
        QDir(AFolder).entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name | QDir::IgnoreCase);
    // Local to each recursion level, so every folder picks its own highest number, independent of
    // its subfolders.
    QString last;
    int lastNumber = -1;
    for (const QFileInfo& entry : entries) {
        if (entry.isDir()) {
            CollectFiles(entry.filePath(), AExtension, AList, ALastFileOnly, ASearchPattern);
            continue;
        }
        // The extension exactly as given: "Report_7.XML" is no candidate.
        if (core::ExtractFileExt(entry.fileName()) != AExtension)
            continue;
        // Numbers are compared, not names: "Report_10.xml" beats "Report_2.xml" although it sorts
        // first. A name without a valid number gives -1 and never exceeds the starting -1.
        if (ALastFileOnly) {
            const int number = ReportNumber(entry.fileName());
            if (number > lastNumber) {
                lastNumber = number;
                last = entry.filePath();
            }
        } else if (RemoteReportMatchesPattern(entry.fileName(), ASearchPattern)) {
            AList.append(entry.filePath());
        }
    }
    // The pattern is tested on the winner alone: if "Report_10.xml" does not match, "Report_9.xml"
    // is not tried. The winner follows the files of the subfolders, which were added inside the
    // loop.
    if (ALastFileOnly && !last.isEmpty() && RemoteReportMatchesPattern(last, ASearchPattern))
        AList.append(last);
}

void TRemoteReportThread::FillUploadRequest(const THeaderSection& AHeader, const QString& ASerialId,
                                            erp::TERPCalibrationReportUploadRequest& ARequest)
{
    erp::TERPCalibrationReportType type = erp::ecrtCalibration;
    // The prefix is case-sensitive and is tested first, so an "Adjust..." procedure is an
    // adjustment even when the ISO 17025 flag is set.
    if (AHeader.ProcedureName.startsWith(QStringLiteral("Adjust")))
        type = erp::ecrtAdjustment;
    else if (AHeader.IsISO17025Calibration)
        type = erp::ecrtISO17025Calibration;
    ARequest.WithSerialNumber(AHeader.SerialNumber)
        .WithCertificateNumber(AHeader.CertificateNo())
        .WithReportType(type)
        .WithReportResult(AHeader.CalibrationPass ? erp::ecrrPass : erp::ecrrFail)
        .WithFoundLeftStatus(erp::TERPCalibrationReportUploadRequest::GetFoundLeftStatus(AHeader.FoundLeft))
        .WithId(ASerialId)
        .WithIdType(erp::eitSerials)
        .WithCollectionName(QStringLiteral("calibration_reports"));
}

void TRemoteReportThread::Execute()
{
    // The spreadsheet is written by libxlsxwriter: no component library to initialise here.
    if (HasGlobalDatabase && (SendPDF || SendXML) && ERPClientFactory)
        FErp = ERPClientFactory();
    while (!Terminated()) {
        if (Recursive) {
            RunOnce();
            // A stopped pass does not report itself finished, and the continuous mode never calls
            // OnFinished.
            if (!Terminated() && OnFinished)
                OnFinished(this);
            break;
        }
        RunContinuous();
    }
    FErp.reset();
}

void TRemoteReportThread::RunOnce()
{
    QStringList files;
    // The list is complete before the first file is processed, so files that arrive during the
    // pass are not part of it.
    CollectFiles(XMLFolder, QStringLiteral(".xml"), files, LastFileOnly, SearchPattern);
    for (const QString& file : files) {
        if (Terminated())
            return;
        ProcessFile(file);
    }
}

void TRemoteReportThread::RunContinuous()
{
    // Waiting first keeps Execute's loop from spinning when the folder is empty, because the cycle
    // then returns at once.
    if (!WaitUnlessTerminated(1000))
        return;
    // Subfolders are not searched, so copies in the failure folders are not picked up again. Qt's
    // name filter ignores case here, unlike the extension test of CollectFiles.
    const QFileInfoList found = QDir(XMLFolder).entryInfoList({QStringLiteral("*.xml")}, QDir::Files, QDir::Name);
    if (found.isEmpty())
        return;
    const QString file = found.first().filePath();
    const qint64 before = QFileInfo(file).size();
    if (!WaitUnlessTerminated(1000))
        return;
    // A new QFileInfo is needed, since an existing object may answer with its cached size. A file
    // that has vanished gives 0 and is skipped.
    const qint64 after = QFileInfo(file).size();
    // A file still being written (or not yet) is left for a later cycle.
    if (before != after || after == 0)
        return;
    // Deleted only when what is left of a failed file is safe in its failure folder.
    if (ProcessFile(file))
        QFile::remove(file);
}

bool TRemoteReportThread::WaitUnlessTerminated(std::int64_t AMilliseconds)
{
    constexpr std::int64_t slice = 100;
    for (std::int64_t waited = 0; waited < AMilliseconds; waited += slice) {
        if (Terminated())
            return false;
        // The last slice is shortened: 250 ms sleeps 100, 100 and 50. A stop request is noticed
        // after at most one slice.
        core::SleepMs(std::min(slice, AMilliseconds - waited));
    }
    return !Terminated();
}

void TRemoteReportThread::DoText(const QString& AText)
{
    if (OnTextEvent)
        OnTextEvent(this, AText);
}

bool TRemoteReportThread::ProcessFile(const QString& AFileName)
{
    DoText(KRemoteReportCRLF + core::FormatDateTime(QStringLiteral("yyyy.mm.dd hh:nn:ss"), core::Now())
           + QStringLiteral(" - ") + AFileName);
    const QString reportFolder = core::IncludeTrailingPathDelimiter(OutputFolder) + QStringLiteral("Reports");
    bool sendFailed = false;
    // Stays true for a file that succeeded; only a failed copy clears it and so protects the input
    // from deletion.
    bool kept = true;
    try {
        TReportGenerator2 generator;
        generator.DeviceReport().SetXMLFileName(AFileName);
        if (CreatePDF) {
            DoText(QStringLiteral("    Creating PDF"));
            generator.CreateAndExportPDF(reportFolder);
        }
        if (CreateExcel) {
            DoText(QStringLiteral("    Creating Excel"));
            generator.CreateExcel(reportFolder);
        }
        if (HasGlobalDatabase) {
            // The uploads read the header; when no certificate was made, the report must be
            // initialised here first.
            if (!CreatePDF && !CreateExcel)
                generator.DeviceReport().InitReport();
            const THeaderSection& header = generator.DeviceReport().Header;
            if (CreatePDF && SendPDF) {
                DoText(QStringLiteral("    SN = ") + header.SerialNumber);
                // A failed calibration holds back the PDF only; the result file below is sent
                // whatever the verdict.
                if (header.CalibrationPass) {
                    DoText(QStringLiteral("    Status = PASS -> Sending to database..."));
                    sendFailed = !UploadReport(header, generator.PDFFileName()) || sendFailed;
                } else {
                    DoText(QStringLiteral("    Status = FAIL -> PDF report stored only locally"));
                }
            }
            // The upload stands left of the "or" so that it still runs after a failed PDF upload,
            // and an earlier failure is kept.
            if (SendXML)
                sendFailed = !UploadReport(header, AFileName) || sendFailed;
        }
    } catch (const std::exception& error) {
        DoText(QStringLiteral("    Report generation failed: ") + QString::fromUtf8(error.what()));
        DoText(KRemoteReportTryAgain);
        kept = KeepFailedCopy(AFileName, QStringLiteral("GenerationFailed"));
    }
    // Also reached after an exception: if the PDF upload failed and a later step threw, both
    // folders get a copy. The copy is tried even when the first one failed.
    if (sendFailed)
        kept = KeepFailedCopy(AFileName, QStringLiteral("SendFailed")) && kept;
    return kept;
}

bool TRemoteReportThread::KeepFailedCopy(const QString& AFileName, const QString& ASubFolder)
{
    const QString folder = core::IncludeTrailingPathDelimiter(XMLFolder) + ASubFolder;
    const QString target = core::IncludeTrailingPathDelimiter(folder) + QFileInfo(AFileName).fileName();
    bool copied = QDir().mkpath(folder);
    if (copied) {
        // QFile::copy does not overwrite, so an older copy must go first.
        if (QFileInfo::exists(target))
            QFile::remove(target);
        copied = QFile::copy(AFileName, target);
    }
    if (!copied)
        DoText(QStringLiteral("    Could not copy file to ") + target);
    return copied;
}

bool TRemoteReportThread::UploadReport(const THeaderSection& AHeader, const QString& AFileName)
{
    const QString noConnection = QStringLiteral("Connection to database failed");
    QString error = noConnection;
    bool sent = false;
    // Evaluated left to right, so a missing client ends the test before it is used. Any failed
    // test, a missing permission included, leaves the connection text as the logged error.
    if (FErp && FErp->IsAvailable() && FErp->TestConnection() && FErp->IsUserAuthenticated()
        && FErp->UserPermissions().HasPermission(0)) {
        erp::TERPSerial serial;
        if (FErp->GetSerialBySerialNumber(AHeader.SerialNumber, serial) && serial.IsValid()) {
            erp::TERPCalibrationReportUploadRequest request;
            FillUploadRequest(AHeader, serial.Id(), request);
            // Case is ignored; anything that is not a PDF is attached as the XML file.
            if (core::ExtractFileExt(AFileName).toLower() == QLatin1String(".pdf"))
                request.WithFileNamePdf(AFileName);
            else
                request.WithFileNameXml(AFileName);
            sent = FErp->UploadFile(request);
            error = QStringLiteral("HTTP Error %1: %2")
                        .arg(FErp->LastStatusCode())
                        .arg(erp::TERPStatusCode::StatusCodeToString(FErp->LastStatusCode()));
        } else {
            error = QStringLiteral("ERP Error: ") + serial.Request().GetShortRequestStatus();
        }
    }
    if (sent) {
        DoText(QStringLiteral("    Successfully sent"));
    } else {
        DoText(QStringLiteral("    Send failed: ") + error);
        DoText(KRemoteReportTryAgain);
    }
    return sent;
}

} // namespace velmora::reports
