// The worker of the batch report generator: certificates (PDF and/or Excel) of result files,
// either once over a folder tree or continuously from a drop folder, optional upload of PDF and
// result file to the ERP, a log line per step, and copies of failed files in "GenerationFailed"
// and "SendFailed" below the input folder.
//
// Threads: the window sets the fields, then starts the thread. Everything the worker uses it makes
// on its own thread: a certificate generator per file (with its report engine) and, when uploads
// are allowed, its own ERP client from ERPClientFactory; the program's ERP client is never called
// from here. OnTextEvent and OnFinished are called on the worker thread; the window hands them to
// its own thread. A termination request is honoured between files and between the one-second waits
// (the installed clock's sleeps).
#pragma once

#include "core/threads/ThreadEx.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

namespace velmora::erp {
class TERPCalibrationReportUploadRequest;
class TMarokinERP;
} // namespace velmora::erp

namespace velmora::reports {

class THeaderSection;

class TRemoteReportThread : public core::TThreadEx {
public:
    using TTextEvent = std::function<void(TRemoteReportThread* ASender, const QString& AText)>;
    using TFinishedEvent = std::function<void(TRemoteReportThread* ASender)>;
    // Makes a logged-in ERP client on the calling (worker) thread; none: no uploads.
    using TERPClientFactory = std::function<std::unique_ptr<erp::TMarokinERP>()>;

    // Suspended.
    TRemoteReportThread();
    ~TRemoteReportThread() override;

    // The result files of a run-once pass below AFolder, depth first (entries in name order,
    // ignoring case): files whose extension is exactly AExtension; with ALastFileOnly only the
    // highest-numbered "Report_<n>.xml" of each folder; only names that contain ASearchPattern
    // (ignoring case; empty: every name).
    static void CollectFiles(const QString& AFolder, const QString& AExtension, QStringList& AList, bool ALastFileOnly,
                             const QString& ASearchPattern);
    // n (0 .. 99) when AFileName (without folder) is "Report_<n>.xml" ignoring case; else -1.
    static int ReportNumber(const QString& AFileName);
    // The upload request of a batch file: numbers, report type, result and found/left status from
    // the header; the serial's id, eitSerials and "calibration_reports".
    static void FillUploadRequest(const THeaderSection& AHeader, const QString& ASerialId,
                                  erp::TERPCalibrationReportUploadRequest& ARequest);

    bool Recursive = true; // true: run once over the folder tree; false: continuous
    bool LastFileOnly = false;
    bool SendPDF = false;
    bool SendXML = false;
    bool CreatePDF = true;
    bool CreateExcel = false;
    bool HasGlobalDatabase = false;
    QString SearchPattern;
    QString XMLFolder;
    QString OutputFolder;
    TTextEvent OnTextEvent;
    TFinishedEvent OnFinished;
    TERPClientFactory ERPClientFactory;

protected:
    void Execute() override;

private:
    void RunOnce();
    void RunContinuous();
    // Processes one file; false when a copy of a failed file could not be made, so that the
    // input is the only copy left.
    bool ProcessFile(const QString& AFileName);
    bool UploadReport(const THeaderSection& AHeader, const QString& AFileName);
    // Copies AFileName into XMLFolder/ASubFolder, replacing an older copy; logs a failure.
    bool KeepFailedCopy(const QString& AFileName, const QString& ASubFolder);
    void DoText(const QString& AText);
    // Sleeps AMilliseconds in slices, answering false as soon as the thread is asked to end.
    bool WaitUnlessTerminated(std::int64_t AMilliseconds);

    std::unique_ptr<erp::TMarokinERP> FErp;
};

} // namespace velmora::reports
