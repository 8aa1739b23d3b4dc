// The batch report generator: which files a run-once pass collects, a pass through the window with
// its log, a file that makes no certificate kept in "GenerationFailed", the continuous drop folder
// that waits for a stable, non-empty file and never deletes the only copy of a failed one, uploads
// through the worker's own ERP client with a refused one kept in "SendFailed", the upload request's
// report type, and the settings in "Remote.ini".
#include "reports/ui/RemoteReportGenUnit.h"

#include "core/ProgramFolder.h"
#include "core/runtime/Clock.h"
#include "core/runtime/DateTime.h"
#include "erp/ERPCalibrationReportUploadRequest.h"
#include "erp/MarokinERP.h"
#include "reports/ReportDataUnit.h"
#include "reports/ReportsErpFixture.h"
#include "reports/ReportsTestHelpers.h"
#include "support/QtPrinters.h"
#include "support/SteppingClock.h"

#include <QCheckBox>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <cstdio>
#include <thread>

namespace velmora::reports {
namespace {

// SetUp copies the certificate template from here, so a test never writes into the shipped folder.
const QString KRemoteGenTemplates =
    QDir::cleanPath(QStringLiteral(VELMORA_TEST_DATA_DIR "/../../resources/Templates/Reports"));
// A passed calibration with serial number 12345; the upload tests rely on both values.
const QString KRemoteGenFixture =
    QDir::cleanPath(QStringLiteral(VELMORA_TEST_DATA_DIR "/../reports/data/ResultFixture.xml"));

// Makes a temporary folder the program folder, so templates, logs and settings all stay inside it
// and no test sees what another has left behind.
class RemoteReportGen : public reportstests::ReportsOptionsFixture {
protected:
    void SetUp() override
    {
        ReportsOptionsFixture::SetUp();
        ASSERT_TRUE(FDir.isValid());
        const QString templates = FDir.filePath(QStringLiteral("Templates/Reports"));
        ASSERT_TRUE(QDir().mkpath(templates));
        for (const char* name : {"Certificate.json", "Logo.jpg"})
            ASSERT_TRUE(QFile::copy(KRemoteGenTemplates + QLatin1Char('/') + QLatin1String(name),
                                    templates + QLatin1Char('/') + QLatin1String(name)));
        // Only the input folder is made; the output folder is left to the run.
        ASSERT_TRUE(QDir().mkpath(In()));
    }
    // Input and output lie side by side, so a recursive search of the input never meets the
    // generated reports.
    QString In() const { return FDir.filePath(QStringLiteral("in")); }
    QString Out() const { return FDir.filePath(QStringLiteral("out")); }
    // Makes the parent folders and overwrites an existing file. Takes raw bytes, so a test can
    // also write empty or broken files. A failed ASSERT leaves only this helper, not the calling
    // test.
    static void WriteRemoteGenFile(const QString& AFileName, const QByteArray& AContent)
    {
        QDir().mkpath(QFileInfo(AFileName).path());
        QFile file(AFileName);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(AContent);
    }
    static QByteArray FixtureText()
    {
        QFile file(KRemoteGenFixture);
        // EXPECT, since ASSERT cannot be used in a function that returns a value.
        EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << KRemoteGenFixture.toStdString();
        return file.readAll();
    }
    // Searches all sub-folders and gives an empty list while the output folder does not exist. The
    // order is that of the file system, so tests use an index only after checking that there is a
    // single file.
    QStringList OutputPdfs() const
    {
        QStringList files;
        QDirIterator it(Out(), {QStringLiteral("*.pdf")}, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext())
            files << it.next();
        return files;
    }
    // Sets the folders, the mode and the two create boxes. The upload boxes are left alone, so a
    // test sets those itself, and anything it wants different from here must be set after this
    // call.
    void Configure(TRemoteReportForm& AForm, bool AContinuous) const
    {
        AForm.EditXMLFolder->setText(In());
        AForm.EditReportFolder->setText(Out());
        (AContinuous ? AForm.RBContinuous : AForm.RBRunOnce)->setChecked(true);
        AForm.CBCreatePDF->setChecked(true);
        AForm.CBCreateExcel->setChecked(false);
    }
    // Start, then serve events until the pass is over.
    static void RunOnceThrough(TRemoteReportForm& AForm)
    {
        // Callers wrap this method in ASSERT_NO_FATAL_FAILURE, because a failed ASSERT in here
        // would otherwise not stop them.
        QTest::mouseClick(AForm.ButtonStart, Qt::LeftButton);
        // Start has to be off right after the click; if it were still enabled, the wait below
        // would end at once without a pass.
        ASSERT_FALSE(AForm.ButtonStart->isEnabled());
        // qWaitFor keeps the event loop going, so the window stays served while the worker runs.
        // The limit is one minute.
        ASSERT_TRUE(QTest::qWaitFor([&]() { return AForm.ButtonStart->isEnabled(); }, 60000));
        // Serves what is still queued when the button comes back, so the log is read in its final
        // state.
        QCoreApplication::processEvents();
    }

    // Must stay above FProgramFolder, which is built from its path and is destroyed before the
    // folder is removed.
    QTemporaryDir FDir;
    core::TScopedProgramFolder FProgramFolder{FDir.path()};
};

// --- collecting

TEST_F(RemoteReportGen, RunOnceCollectsByExtensionNumberAndPattern)
{
    // The names cover the edge cases: an extension in capitals, a number above 99, the pattern in
    // the middle of a name, mixed case and a file without a number.
    for (const char* name : {"Report_2.xml", "report_10.xml", "Summary.xml", "Report_7.XML", "sub/MyReport.xml",
                             "sub/Report_1.xml", "sub/Report_100.xml"})
        WriteRemoteGenFile(In() + QLatin1Char('/') + QLatin1String(name), "x");
    // With LastOnly a folder gives at most its highest numbered report: 10 beats 2 at the top, and
    // in "sub" 1 wins because 100 does not count as a number. Otherwise the names come in text
    // order ignoring case, so report_10 stands before Report_2. Report_7.XML is missing from each
    // list because the extension must match in case.
    struct TCase {
        const char* Name;
        bool LastOnly;
        const char* Pattern;
        QStringList Expected; // relative to the input folder
    } cases[] = {
        // A sub-folder is searched where it is met; a folder's last report follows its entries.
        {"OnlyLast", true, "Report", {"sub/Report_1.xml", "report_10.xml"}},
        {"Pattern", false, "Report",
         {"report_10.xml", "Report_2.xml", "sub/MyReport.xml", "sub/Report_1.xml", "sub/Report_100.xml"}},
        {"NoPattern", false, "",
         {"report_10.xml", "Report_2.xml", "sub/MyReport.xml", "sub/Report_1.xml", "sub/Report_100.xml", "Summary.xml"}},
        {"OnlyLastOtherPattern", true, "Summary", {}},
    };
    for (const TCase& test : cases) {
        SCOPED_TRACE(test.Name);
        QStringList files;
        TRemoteReportThread::CollectFiles(In(), QStringLiteral(".xml"), files, test.LastOnly, QString::fromLatin1(test.Pattern));
        QStringList relative;
        // Made relative, so the expected lists do not depend on the temporary folder.
        for (const QString& file : files)
            relative << QDir(In()).relativeFilePath(file);
        EXPECT_EQ(relative, test.Expected);
    }
    // The name is matched without regard to case.
    EXPECT_EQ(TRemoteReportThread::ReportNumber(QStringLiteral("REPORT_99.XML")), 99);
    // A leading zero or a third digit makes the name count as unnumbered, given as -1; such a file
    // is never picked as a folder's last report.
    EXPECT_EQ(TRemoteReportThread::ReportNumber(QStringLiteral("Report_07.xml")), -1);
    EXPECT_EQ(TRemoteReportThread::ReportNumber(QStringLiteral("Report_100.xml")), -1);
}

// --- a pass through the window

TEST_F(RemoteReportGen, ARunOnceMakesTheCertificateAndLogsInTheWindowAndTheMonthlyFile)
{
    const QString good = In() + QStringLiteral("/Report_1.xml");
    const QString bad = In() + QStringLiteral("/sub/Report_3.xml");
    WriteRemoteGenFile(good, FixtureText());
    // Cut off in the middle, so it cannot be parsed and takes the failure path.
    WriteRemoteGenFile(bad, "<Velmora Version=\"1.0\"><Header>");
    TRemoteReportForm form;
    Configure(form, false);
    ASSERT_NO_FATAL_FAILURE(RunOnceThrough(form));

    const QStringList pdfs = OutputPdfs();
    // One PDF for two inputs: the broken file made none, and its failure did not undo the good
    // one.
    ASSERT_EQ(pdfs.size(), 1);
    EXPECT_TRUE(pdfs[0].startsWith(Out() + QStringLiteral("/Reports/"))) << pdfs[0].toStdString();
    const QString memo = form.Memo->toPlainText();
    // The line that opens a file's part of the log ends with its full path.
    EXPECT_TRUE(memo.contains(QStringLiteral(" - ") + good)) << memo.toStdString();
    EXPECT_TRUE(memo.contains(QStringLiteral("    Creating PDF")));
    EXPECT_TRUE(memo.contains(QStringLiteral("    Report generation failed: ")));
    EXPECT_TRUE(memo.contains(QStringLiteral("    You can manually copy file back to \"Remote folder\" to try again.")));
    // The failed file is copied, and a run once deletes nothing.
    EXPECT_TRUE(QFile::exists(In() + QStringLiteral("/GenerationFailed/Report_3.xml")));
    EXPECT_TRUE(QFile::exists(bad));
    EXPECT_TRUE(QFile::exists(good));

    // The log has one file for each month, named by year and month, in "Logs" below the program
    // folder.
    QFile log(FDir.filePath(QStringLiteral("Logs/")
                            + core::FormatDateTime(QStringLiteral("yyyy_mm"), core::Now()) + QStringLiteral(".txt")));
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    const QString logged = QString::fromUtf8(log.readAll());
    // The file ends its lines with CR LF, while the text taken from the window has a bare line
    // feed.
    EXPECT_TRUE(logged.contains(QStringLiteral("    Creating PDF\r\n")));
    EXPECT_TRUE(logged.contains(QStringLiteral(" - ") + bad));
}

TEST_F(RemoteReportGen, ALogFileThatCannotBeWrittenLeavesANoteInTheWindow)
{
    WriteRemoteGenFile(In() + QStringLiteral("/Report_1.xml"), FixtureText());
    TRemoteReportForm form;
    // A folder where the month's file should be.
    ASSERT_TRUE(QDir().mkpath(FDir.filePath(QStringLiteral("Logs/")
                                            + core::FormatDateTime(QStringLiteral("yyyy_mm"), core::Now())
                                            + QStringLiteral(".txt"))));
    Configure(form, false);
    ASSERT_NO_FATAL_FAILURE(RunOnceThrough(form));
    // The note comes straight after the line that could not be written, so the window still shows
    // that line.
    EXPECT_TRUE(form.Memo->toPlainText().contains(QStringLiteral("    Creating PDF\n    ...logfile error...")));
    // Losing the log must not cost the certificate.
    EXPECT_EQ(OutputPdfs().size(), 1);
}

// --- continuous

class RemoteReportGenContinuous : public RemoteReportGen {
protected:
    // Counts the time the worker sleeps, so tests can measure its progress in its own time instead
    // of real time. Declared before FScopedClock, which is initialised with it.
    std::shared_ptr<testsupport::TSteppingClock> FClock = std::make_shared<testsupport::TSteppingClock>();
    core::TScopedClock FScopedClock{FClock};

    // Serves events while the worker's clock advances by at least AMilliseconds.
    void LetCyclesPass(std::int64_t AMilliseconds)
    {
        // Counted from the present value: with 5000 ms already slept, a call with 3000 waits for
        // 8000. The 30000 below is a limit in real milliseconds.
        const std::int64_t until = FClock->Slept() + AMilliseconds;
        ASSERT_TRUE(QTest::qWaitFor([&]() { return FClock->Slept() >= until; }, 30000));
    }
};

TEST_F(RemoteReportGenContinuous, AFileIsTakenOnceItHasAStableSizeAndIsThenDeleted)
{
    const QString drop = In() + QStringLiteral("/Report_1.xml");
    // Starts empty, as a file does when another program has only just created it.
    WriteRemoteGenFile(drop, QByteArray());
    TRemoteReportForm form;
    Configure(form, true);
    // Clicked directly, because RunOnceThrough() waits for Start to come back and a continuous run
    // does not end by itself.
    QTest::mouseClick(form.ButtonStart, Qt::LeftButton);
    ASSERT_NO_FATAL_FAILURE(LetCyclesPass(20000));
    EXPECT_TRUE(QFile::exists(drop)) << "an empty file is still being written";
    EXPECT_TRUE(OutputPdfs().isEmpty());

    // The content arrives at once, as a copy renamed into place does.
    const QString part = FDir.filePath(QStringLiteral("part.tmp"));
    // Written outside the input folder, so the worker cannot see it half filled.
    WriteRemoteGenFile(part, FixtureText());
    // std::rename replaces the existing empty file in one step, where QFile::rename would refuse
    // because the target exists.
    ASSERT_EQ(std::rename(QFile::encodeName(part).constData(), QFile::encodeName(drop).constData()), 0);
    // The input is deleted once it has been dealt with, so its disappearance shows that the pass
    // over it is done.
    ASSERT_TRUE(QTest::qWaitFor([&]() { return !QFile::exists(drop); }, 60000));
    EXPECT_EQ(OutputPdfs().size(), 1);
    // Closing is refused while it runs; Stop ends the worker.
    form.reject();
    // Start is still off, so the refused close has not stopped the run either.
    EXPECT_FALSE(form.ButtonStart->isEnabled());
    // No events are served between this click and the checks, so the buttons must have changed
    // back by the time the click returns.
    QTest::mouseClick(form.ButtonStop, Qt::LeftButton);
    EXPECT_TRUE(form.ButtonStart->isEnabled());
    EXPECT_FALSE(form.ButtonStop->isEnabled());
}

TEST_F(RemoteReportGenContinuous, AFailedFileWhoseCopyCannotBeMadeIsNotDeleted)
{
    // "GenerationFailed" is a file, so no folder of that name can be made.
    WriteRemoteGenFile(In() + QStringLiteral("/GenerationFailed"), "not a folder");
    // The content is broken, so the worker wants to move the file to the blocked folder and
    // cannot.
    const QString drop = In() + QStringLiteral("/Report_5.xml");
    WriteRemoteGenFile(drop, "<Velmora Version=\"1.0\"><Header>");
    TRemoteReportForm form;
    Configure(form, true);
    QTest::mouseClick(form.ButtonStart, Qt::LeftButton);
    // Waits for the log line about the failed copy, after which a deletion would follow if there
    // were one.
    ASSERT_TRUE(QTest::qWaitFor(
        [&]() { return form.Memo->toPlainText().contains(QStringLiteral("    Could not copy file to ")); }, 60000));
    // Gives the worker more cycles, so that a later deletion would be noticed as well.
    ASSERT_NO_FATAL_FAILURE(LetCyclesPass(3000));
    QTest::mouseClick(form.ButtonStop, Qt::LeftButton);
    EXPECT_TRUE(QFile::exists(drop)) << "the input is the only copy left";
    EXPECT_TRUE(form.Memo->toPlainText().contains(QStringLiteral("    Report generation failed: ")));
}

// --- uploads

class RemoteReportGenUpload : public RemoteReportGen {
protected:
    // The base class goes first, because the ERP fixture is given the folder that the base has
    // prepared. Answers to the upload itself are left to each test.
    void SetUp() override
    {
        RemoteReportGen::SetUp();
        // Not registered: the worker must not need the program's client.
        FErp = std::make_unique<reporttests::TReportsLoggedInErp>(FDir.path(), QStringList{QStringLiteral("view-serials")},
                                                                  false);
        FErp->Server().Answer(QStringLiteral("GET"), QStringLiteral("/api/health"), 200, R"({"health":"OK"})");
        // Lets the worker turn the fixture's serial number 12345 into the database id 31.
        FErp->Server().Answer(QStringLiteral("GET"), QStringLiteral("/v1/serials/all"), 200,
                              R"([{"id":31,"serial_number":"12345","is_in_warranty":true}])");
        WriteRemoteGenFile(In() + QStringLiteral("/Report_1.xml"), FixtureText());
    }
    void TearDown() override
    {
        // Taken down in the reverse order of SetUp.
        FErp.reset();
        RemoteReportGen::TearDown();
    }
    // One pass with both uploads on, so a single input file makes two requests: its PDF and its
    // XML.
    void RunUploading(TRemoteReportForm& AForm)
    {
        AForm.SetHasGlobalDatabase(true);
        AForm.SetERPClientFactory([this]() {
            // Runs on whatever thread asks for the client; the tests read the id only after the
            // pass has ended.
            FFactoryThread = std::this_thread::get_id();
            return reporttests::TReportsLoggedInErp::MakeLoggedInClient();
        });
        Configure(AForm, false);
        AForm.CBUploadPDF->setChecked(true);
        AForm.CBUploadXML->setChecked(true);
        RunOnceThrough(AForm);
    }

    std::unique_ptr<reporttests::TReportsLoggedInErp> FErp;
    // Stays at its default value, which stands for no thread, until the factory is called.
    std::thread::id FFactoryThread;
};

TEST_F(RemoteReportGenUpload, PdfAndXmlGoUpThroughTheWorkersOwnClient)
{
    FErp->Server().Answer(QStringLiteral("POST"), QStringLiteral("/v1/media"), 201, R"({"id":9})");
    TRemoteReportForm form;
    ASSERT_NO_FATAL_FAILURE(RunUploading(form));
    const QString memo = form.Memo->toPlainText();
    // The log of one upload in full, as consecutive lines: serial number, result, then the
    // outcome.
    EXPECT_TRUE(memo.contains(QStringLiteral("    SN = 12345\n    Status = PASS -> Sending to database...\n    Successfully sent")))
        << memo.toStdString();
    EXPECT_EQ(memo.count(QStringLiteral("    Successfully sent")), 2);
    // Checked first, because an unused factory would leave the default id, and that would pass the
    // next check too.
    EXPECT_NE(FFactoryThread, std::thread::id());
    EXPECT_NE(FFactoryThread, std::this_thread::get_id()) << "the client is made on the worker thread";
    // Counted at the server, so the two log entries are matched by two real requests.
    EXPECT_EQ(FErp->Count(QStringLiteral("POST"), QStringLiteral("/v1/media")), 2);
    // The folder for refused files is made only when there is something to keep.
    EXPECT_FALSE(QDir(In() + QStringLiteral("/SendFailed")).exists());
}

// The server answers, but with an error, so this is a refusal and not a lost connection.
TEST_F(RemoteReportGenUpload, ARefusedUploadIsLoggedWithItsStatusAndTheFileKeptInSendFailed)
{
    FErp->Server().Answer(QStringLiteral("POST"), QStringLiteral("/v1/media"), 500, R"({"message":"down"})");
    TRemoteReportForm form;
    ASSERT_NO_FATAL_FAILURE(RunUploading(form));
    const QString memo = form.Memo->toPlainText();
    EXPECT_TRUE(memo.contains(QStringLiteral("    Send failed: HTTP Error 500: Internal Server Error"))) << memo.toStdString();
    // What is kept is the input file, from which the upload can be tried again.
    EXPECT_TRUE(QFile::exists(In() + QStringLiteral("/SendFailed/Report_1.xml")));
    EXPECT_EQ(OutputPdfs().size(), 1) << "the certificate stays local";
}

TEST_F(RemoteReportGenUpload, WithCreatePdfOffAStoredUploadPdfSendsNothing)
{
    FErp->Server().Answer(QStringLiteral("POST"), QStringLiteral("/v1/media"), 201, R"({"id":9})");
    TRemoteReportForm form;
    form.SetHasGlobalDatabase(true);
    form.SetERPClientFactory([]() { return reporttests::TReportsLoggedInErp::MakeLoggedInClient(); });
    Configure(form, false);
    // Has to follow Configure(), which ticks Create PDF.
    form.CBCreatePDF->setChecked(false);
    form.CBCreateExcel->setChecked(true);
    // Ticked although no PDF is made, as stored settings can have it; the tick alone must not
    // start an upload.
    form.CBUploadPDF->setChecked(true);
    form.CBUploadXML->setChecked(false);
    ASSERT_NO_FATAL_FAILURE(RunOnceThrough(form));
    // Shows that the pass did its work, so the missing upload below is not due to a run that did
    // nothing.
    EXPECT_TRUE(form.Memo->toPlainText().contains(QStringLiteral("    Creating Excel")));
    // The serial number opens the log of an upload, so its absence means that none was begun.
    EXPECT_FALSE(form.Memo->toPlainText().contains(QStringLiteral("    SN = ")));
    EXPECT_EQ(FErp->Count(QStringLiteral("POST"), QStringLiteral("/v1/media")), 0);
    EXPECT_TRUE(OutputPdfs().isEmpty());
}

TEST_F(RemoteReportGenUpload, WithoutAClientNothingIsSentAndTheFileIsKept)
{
    TRemoteReportForm form;
    form.SetHasGlobalDatabase(true);
    // An empty pointer stands for a login that did not work.
    form.SetERPClientFactory([]() { return std::unique_ptr<erp::TMarokinERP>(); });
    Configure(form, false);
    form.CBUploadXML->setChecked(true);
    ASSERT_NO_FATAL_FAILURE(RunOnceThrough(form));
    // The missing client is reported like any failed upload, and the file goes to the same folder
    // as after a refusal.
    EXPECT_TRUE(form.Memo->toPlainText().contains(QStringLiteral("    Send failed: Connection to database failed")));
    EXPECT_TRUE(QFile::exists(In() + QStringLiteral("/SendFailed/Report_1.xml")));
}

TEST_F(RemoteReportGen, TheUploadRequestsReportTypeFollowsTheProcedureNameAndTheISOMark)
{
    // The procedure name decides first and is case sensitive: "Adjustment AI8" gives an adjustment
    // even with the ISO mark, while "adjustment AI8" is a calibration, of the ISO kind if marked.
    // FoundLeft is matched whatever its case, and an empty text gives no status.
    struct TCase {
        const char* Procedure;
        bool ISO;
        bool Pass;
        const char* FoundLeft;
        erp::TERPCalibrationReportType Type;
        erp::TERPCalibrationReportFoundLeftStatus Status;
    } cases[] = {
        {"Adjustment AI8", false, true, "", erp::ecrtAdjustment, erp::ecrfNone},
        {"Adjustment AI8", true, true, "as-found", erp::ecrtAdjustment, erp::ecrfAsFound},
        {"adjustment AI8", false, false, "As-left", erp::ecrtCalibration, erp::ecrfAsLeft},
        {"adjustment AI8", true, true, "", erp::ecrtISO17025Calibration, erp::ecrfNone},
    };
    for (const TCase& test : cases) {
        SCOPED_TRACE(test.Procedure);
        THeaderSection header;
        header.ProcedureName = QString::fromLatin1(test.Procedure);
        header.IsISO17025Calibration = test.ISO;
        header.CalibrationPass = test.Pass;
        header.FoundLeft = QString::fromLatin1(test.FoundLeft);
        header.SerialNumber = QStringLiteral("12345");
        erp::TERPCalibrationReportUploadRequest request;
        // The id and the serial number are separate values: 31 is passed in, while 12345 comes
        // from the header.
        TRemoteReportThread::FillUploadRequest(header, QStringLiteral("31"), request);
        EXPECT_EQ(request.ReportType(), test.Type);
        EXPECT_EQ(request.FoundLeftStatus(), test.Status);
        EXPECT_EQ(request.ReportResult(), test.Pass ? erp::ecrrPass : erp::ecrrFail);
        EXPECT_EQ(request.Id(), QStringLiteral("31"));
        EXPECT_EQ(request.IdType(), erp::eitSerials);
        EXPECT_EQ(request.CollectionName(), QStringLiteral("calibration_reports"));
        EXPECT_EQ(request.SerialNumber(), QStringLiteral("12345"));
    }
}

// --- the window's settings

TEST_F(RemoteReportGen, SettingsAreReadWhenMadeAndWrittenWhenClosed)
{
    {
        TRemoteReportForm form;
        // The program folder is new, so there is no settings file and the form shows its defaults.
        EXPECT_TRUE(form.RBRunOnce->isChecked()) << "defaults without a file";
        EXPECT_TRUE(form.CBCreatePDF->isChecked());
        EXPECT_FALSE(form.CBCreateExcel->isChecked());
        EXPECT_EQ(form.EditSearchPattern->text(), QStringLiteral("Report"));
        EXPECT_TRUE(form.windowTitle().endsWith(QStringLiteral(" [20.8.2015]")));
        // isVisible() is true only in a window that is shown, so without this the checks for
        // visible boxes would fail and those for hidden ones would prove nothing.
        form.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
        // Without the global database the uploads are hidden; with it, Upload PDF only with Create PDF.
        EXPECT_FALSE(form.CBUploadPDF->isVisible());
        EXPECT_FALSE(form.CBUploadXML->isVisible());
        form.SetHasGlobalDatabase(true);
        EXPECT_TRUE(form.CBUploadPDF->isVisible());
        // Unticks Create PDF, which takes Upload PDF away but leaves Upload XML, since the XML
        // exists without it.
        form.CBCreatePDF->click();
        EXPECT_FALSE(form.CBUploadPDF->isVisible());
        EXPECT_TRUE(form.CBUploadXML->isVisible());
        form.RBContinuous->click();
        // Picking only the last report makes sense for a single pass, so a continuous run locks
        // the box.
        EXPECT_FALSE(form.CBOnlyLast->isEnabled());
        form.CBCreateExcel->setChecked(true);
        form.EditXMLFolder->setText(QStringLiteral("/srv/drop"));
        // Closing writes the settings, so it has to happen before the file is read below.
        form.close();
    }
    // Reads the file without the form, so the key names are fixed as well: renaming one would lose
    // what users have stored.
    QSettings ini(TRemoteReportForm::SettingsFileName(), QSettings::IniFormat);
    EXPECT_EQ(ini.value(QStringLiteral("Main/CreateExcel")).toBool(), true);
    EXPECT_EQ(ini.value(QStringLiteral("Main/Recursive")).toBool(), true) << "the key holds the continuous choice";
    // A second window has to find what the first one wrote.
    TRemoteReportForm again;
    EXPECT_TRUE(again.CBCreateExcel->isChecked());
    // The default is ticked, so this shows that an unticked box is stored too and not replaced by
    // its default.
    EXPECT_FALSE(again.CBCreatePDF->isChecked());
    EXPECT_TRUE(again.RBContinuous->isChecked());
    EXPECT_EQ(again.EditXMLFolder->text(), QStringLiteral("/srv/drop"));
    // No pass was run here, so the folder for the logs is made by the window itself.
    EXPECT_TRUE(QDir(FDir.filePath(QStringLiteral("Logs"))).exists());
}

} // namespace
} // namespace velmora::reports
