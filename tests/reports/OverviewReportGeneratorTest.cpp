// The overview outputs: names from the pattern, the date and the merged serial with the free
// counter over PDFs and archives (with and without "_fail"), the folder and overwrite check on the
// name that will be written, the refused report type, the zip archive as unzip lists it, and the
// overview PDF (first page and device pages) with the combined archive.
#include "reports/OverviewReportHelperUnit.h"
#include "support/ExternalTools.h"

#include "core/MessageDialogUnit.h"
#include "core/ProgramFolder.h"
#include "core/runtime/DateTime.h"
#include "core/runtime/Exception.h"
#include "reports/ReportsTestHelpers.h"
#include "support/QtPrinters.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace velmora::reports {
namespace {

using reportstests::ReportsOptionsFixture;

// The program's templates and the committed result fixture.
const QString KOverviewResources = QDir::cleanPath(QStringLiteral(VELMORA_TEST_DATA_DIR "/../../resources"));
// The PDF test copies this file into its scratch folder and works on the copy.
const QString KOverviewFixture =
    QDir::cleanPath(QStringLiteral(VELMORA_TEST_DATA_DIR "/../reports/data/ResultFixture.xml"));

// What one message dialog was called with. The hook in SetUp fills it by position, so the order of
// the fields matters; buttons and sound are not kept.
struct TOverviewDialogSeen {
    QString Message;
    core::TMsgDlgType Type;
    core::TModalResult Default;
};

// Gives each test its own scratch folder, a clock that stands still, options that point into that
// folder and a dialog hook that answers in place of a user. Tests add results or empty files, call
// FGenerator and then look at the folder and at FDialogs.
class OverviewReportGeneratorTest : public ReportsOptionsFixture {
protected:
    void SetUp() override
    {
        // The base class goes first, since the lines below change the options it provides.
        ReportsOptionsFixture::SetUp();
        // A fatal failure here keeps the test body from running, so no test works without a
        // scratch folder.
        ASSERT_TRUE(FDir.isValid());
        // The hook holds this, so it must be taken away again before the fixture is destroyed;
        // TearDown does that.
        core::SetMessageDialogHook([this](const QString& AMessage, core::TMsgDlgType AType, const core::TMsgDlgButtons&,
                                          core::TModalResult ADefault, core::TSoundFile) {
            FDialogs.push_back({AMessage, AType, ADefault});
            // mrNone stands for "no answer chosen", and the dialog's own default button is
            // returned. A test sets FAnswer to force Yes or No.
            return FAnswer == core::mrNone ? ADefault : FAnswer;
        });
        FOptions.SetDatabasePath(FDir.path());
        FOptions.SetOverviewPDFReportFolder(FDir.filePath(QStringLiteral("OverviewReports")));
        FOptions.SetOverviewArchiveReportFolder(FDir.filePath(QStringLiteral("ReportsArchive")));
        FOptions.SetOverviewPDFReportFormat(QStringLiteral("%systemSN-%yy%mm%dd-%counter"));
        // Called after the options are set, the same order the naming test uses for its own
        // generators. The fail suffix option is switched later by tests and still takes effect.
        FGenerator.Init();
    }
    void TearDown() override
    {
        core::SetMessageDialogHook({});
        ReportsOptionsFixture::TearDown();
    }
    // An empty file in the scratch folder.
    void Touch(const QString& ARelative)
    {
        // QFile does not create folders, so the parent is made first. This lets a test touch a
        // file in a folder the generator has not made yet.
        const QString path = FDir.filePath(ARelative);
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    // A result file with only a header, added to the selection and marked for merging.
    QString AddResult(const QString& AName, const QString& ASystemSN, bool APass)
    {
        const QString path = FDir.filePath(QStringLiteral("results/") + AName);
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        // Serial and certificate number come from the file name up to the first dot: "ReportB.xml"
        // gives SN "ReportB" and certificate "ReportB-2026-1". The PDF test looks for that number.
        file.write(QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Velmora Version=\"1.0\"><Header><General>"
                                  "<Time>14.12.2026 10:00:00</Time><CertificateNo>%1-2026-1</CertificateNo></General>"
                                  "<Module><Name>AI8</Name><SN>%1</SN><SystemSN>%2</SystemSN>"
                                  "<CalibrationPass>%3</CalibrationPass></Module></Header></Velmora>\n")
                       .arg(AName.section(QLatin1Char('.'), 0, 0), ASystemSN,
                            APass ? QStringLiteral("True") : QStringLiteral("False"))
                       .toUtf8());
        // Closed before the path is handed on, so that the whole text is on disk and not in the
        // write buffer.
        file.close();
        TFileProp* prop = FGenerator.OverviewReportHelper().AddDictElement(path);
        // The function returns a value, which rules out ASSERT_NE; the null check below keeps a
        // refused file from crashing the test.
        EXPECT_NE(prop, nullptr);
        if (prop)
            prop->SetMergeFile(true);
        return path;
    }
    QString PdfFolder() const { return FDir.filePath(QStringLiteral("OverviewReports")); }

    QTemporaryDir FDir;
    // 14 December 2026, 09:30.
    core::TScopedNowSource FNow{[] { return core::EncodeDateTime(2026, 12, 14, 9, 30, 0, 0); }};
    // Declared after FNow, so the fixed clock is in place when the generator is built and is still
    // there when it is destroyed.
    TOverviewReportGenerator FGenerator;
    std::vector<TOverviewDialogSeen> FDialogs;
    core::TModalResult FAnswer = core::mrNone;
};

// Runs a table of patterns. The serials are fed straight into the report header, so no result
// files are needed.
TEST_F(OverviewReportGeneratorTest, NamesFromPatternPrefixSerialAndDate)
{
    struct TCase {
        const char* Name;
        const char* Pattern;
        const char* Prefix;
        std::vector<const char*> Serials; // merged system serials
        const char* Expected;
    };
    // Two different serials leave no single one to name the file, so the prefix takes their place:
    // "LAB-261214". An empty prefix becomes "OverviewReport". A pattern without a prefix or serial
    // token gets the prefix and a dash in front. In a serial the slashes turn into underscores,
    // "../12/34" to ".._12_34", so the name stays inside the folder.
    const TCase cases[] = {
        {"prefix token, empty prefix", "%filePrefix-%yyyy-%mm-%dd", "", {}, "OverviewReport-2026-12-14"},
        {"no prefix or serial token", "%yy%mm%dd", "LAB", {}, "LAB-261214"},
        {"one serial, no counter needed", "%systemSN-%yy%mm%dd-%counter", "", {"12345"}, "12345-261214"},
        {"two serials give the prefix", "%systemSN-%yy%mm%dd-%counter", "LAB", {"12345", "777"}, "LAB-261214"},
        {"no serial gives the prefix", "%systemSN-%yy%mm%dd", "", {}, "OverviewReport-261214"},
        {"a serial never names a folder", "%systemSN-%yy%mm%dd", "", {"../12/34"}, ".._12_34-261214"},
        {"tokens in another case are not replaced", "%FilePrefix-%YY", "P", {}, "%FilePrefix-%YY"},
        {"counter without a dash, none needed", "%yyyy%counter", "P", {}, "P-2026"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        // A new generator for each case, since FGenerator was set up with other options and
        // serials of earlier cases would add up.
        TOverviewReportGenerator generator;
        FOptions.SetOverviewPDFReportFormat(QString::fromUtf8(c.Pattern));
        FOptions.SetOverviewPDFReportFilePrefix(QString::fromUtf8(c.Prefix));
        generator.Init();
        for (const char* serial : c.Serials)
            generator.OverviewReportHelper().OverviewReportHeader().SetSystemSN(QString::fromUtf8(serial));
        // No file is in the folder here, so the counter goes together with the dash before it:
        // "12345-261214-%counter" ends as "12345-261214".
        EXPECT_EQ(generator.GetNextOverviewReportFileName(PdfFolder(), true), QString::fromUtf8(c.Expected));
    }
}

// The folder fills step by step. A number counts as taken when a PDF or a zip has it, with or
// without "_fail", so one number never stands for two different overviews.
TEST_F(OverviewReportGeneratorTest, CounterSkipsEveryTakenPdfOrArchiveName)
{
    FGenerator.OverviewReportHelper().OverviewReportHeader().SetSystemSN(QStringLiteral("12345"));
    EXPECT_EQ(FGenerator.GetNextOverviewReportFileName(PdfFolder(), true), QStringLiteral("12345-261214"));

    Touch(QStringLiteral("OverviewReports/12345-261214_fail.zip"));
    EXPECT_EQ(FGenerator.GetNextOverviewReportFileName(PdfFolder(), true), QStringLiteral("12345-261214-1"));
    Touch(QStringLiteral("OverviewReports/12345-261214-1.pdf"));
    EXPECT_EQ(FGenerator.GetNextOverviewReportFileName(PdfFolder(), true), QStringLiteral("12345-261214-2"));
    // Numbers 2 and 3 are taken by files of different kinds, so the search has to pass both before
    // it gives 4.
    Touch(QStringLiteral("OverviewReports/12345-261214-2_fail.pdf"));
    Touch(QStringLiteral("OverviewReports/12345-261214-3.zip"));
    EXPECT_EQ(FGenerator.GetNextOverviewReportFileName(PdfFolder(), true), QStringLiteral("12345-261214-4"));
    EXPECT_EQ(FGenerator.GetNextOverviewReportFileName(FDir.filePath(QStringLiteral("elsewhere")), true),
              QStringLiteral("12345-261214"))
        << "only the given folder counts";
    // Only the token is removed here. The dash before it stays, unlike the free name with the
    // counter asked for.
    EXPECT_EQ(FGenerator.GetNextOverviewReportFileName(PdfFolder(), false), QStringLiteral("12345-261214-"))
        << "without the counter every token goes";
}

TEST_F(OverviewReportGeneratorTest, OtherReportTypesAreRefused)
{
    // The second value is made by a cast, so the refusal also covers a number that is not one of
    // the types used in these tests.
    for (TOverviewReportType type : {ortCombinedArchive, static_cast<TOverviewReportType>(7)}) {
        EXPECT_THROW(FGenerator.GetFileLocation(type), core::Exception);
        EXPECT_THROW(FGenerator.SetFileLocation(type, QStringLiteral("/x")), core::Exception);
        EXPECT_THROW(FGenerator.CheckFilePathAndNameValid(type), core::Exception);
    }
    // EXPECT_THROW checks only the type of the exception, so the call is made again to read its
    // message. The loop above has already shown that it throws.
    try {
        FGenerator.CheckFilePathAndNameValid(ortCombinedArchive);
    } catch (const core::Exception& AError) {
        EXPECT_EQ(AError.Message(), QStringLiteral("Invalid Overview report type."));
    }
    // The refused calls have left the PDF folder as it was, and the two accepted types still work.
    EXPECT_EQ(FGenerator.GetFileLocation(ortPDF), PdfFolder());
    FGenerator.SetFileLocation(ortArchive, QStringLiteral("/zips"));
    EXPECT_EQ(FGenerator.GetFileLocation(ortArchive), QStringLiteral("/zips"));
}

TEST_F(OverviewReportGeneratorTest, CheckCreatesTheFolderAndAsksBeforeReplacing)
{
    FGenerator.SetFileName(QStringLiteral("12345-261214"));
    // The first check makes the archive folder, which SetUp only named, and asks nothing because
    // the name is free.
    EXPECT_TRUE(FGenerator.CheckFilePathAndNameValid(ortArchive));
    EXPECT_TRUE(QFileInfo(FDir.filePath(QStringLiteral("ReportsArchive"))).isDir());
    EXPECT_TRUE(FDialogs.empty());

    Touch(QStringLiteral("ReportsArchive/12345-261214.zip"));
    // The answer decides the result: No gives false and Yes gives true for the same existing file.
    FAnswer = core::mrNo;
    EXPECT_FALSE(FGenerator.CheckFilePathAndNameValid(ortArchive));
    FAnswer = core::mrYes;
    EXPECT_TRUE(FGenerator.CheckFilePathAndNameValid(ortArchive));
    // Fatal, because the next lines read the first entry and would run past the end of an empty
    // list.
    ASSERT_EQ(FDialogs.size(), 2u);
    EXPECT_EQ(FDialogs[0].Message, QStringLiteral("File with this name already exists. Do you want to overwrite it?"));
    EXPECT_EQ(FDialogs[0].Type, core::mtWarning);
    EXPECT_EQ(FDialogs[0].Default, core::mrYes);
    EXPECT_TRUE(FGenerator.CheckFilePathAndNameValid(ortPDF)) << "the PDF of that name does not exist";

    // Cleared so that entry 0 below is the dialog about the path.
    FDialogs.clear();
    // An empty folder is an error, not a question: the result is false although FAnswer is still
    // mrYes.
    FGenerator.SetFileLocation(ortPDF, QString());
    EXPECT_FALSE(FGenerator.CheckFilePathAndNameValid(ortPDF));
    ASSERT_EQ(FDialogs.size(), 1u);
    EXPECT_EQ(FDialogs[0].Message, QStringLiteral("The file path is empty."));
    EXPECT_EQ(FDialogs[0].Type, core::mtError);
}

TEST_F(OverviewReportGeneratorTest, CheckLooksAtTheFailNameThatWillBeWritten)
{
    FOptions.SetUseFailSuffixForPDFReports(true);
    AddResult(QStringLiteral("ReportA.xml"), QStringLiteral("12345"), true);
    // One failed module is enough to mark the whole overview as failed, though ReportA passed.
    AddResult(QStringLiteral("ReportB.xml"), QStringLiteral("12345"), false);
    FGenerator.SetFileName(QStringLiteral("12345-261214"));
    EXPECT_EQ(FGenerator.OverviewReportFilePath(ortPDF), PdfFolder() + QStringLiteral("/12345-261214_fail.pdf"));

    Touch(QStringLiteral("OverviewReports/12345-261214_fail.pdf"));
    FAnswer = core::mrNo;
    EXPECT_FALSE(FGenerator.CheckFilePathAndNameValid(ortPDF)) << "an earlier failed overview is not replaced unasked";
    EXPECT_EQ(FDialogs.size(), 1u);

    FDialogs.clear();
    // Now the situation is turned round: the plain name exists and the "_fail" name is gone, so
    // nothing stands in the way and no dialog may appear.
    Touch(QStringLiteral("OverviewReports/12345-261214.pdf"));
    QFile::remove(FDir.filePath(QStringLiteral("OverviewReports/12345-261214_fail.pdf")));
    EXPECT_TRUE(FGenerator.CheckFilePathAndNameValid(ortPDF)) << "the passing name is not the one written";
    EXPECT_TRUE(FDialogs.empty());

    // With the option off the suffix goes, even though ReportB is still a failed result. The path
    // is worked out at each call, not stored with the name.
    FOptions.SetUseFailSuffixForPDFReports(false);
    EXPECT_EQ(FGenerator.OverviewReportFilePath(ortArchive),
              FDir.filePath(QStringLiteral("ReportsArchive")) + QStringLiteral("/12345-261214.zip"));
}

// The entry names `unzip -l` lists, sorted.
QStringList OverviewZipEntries(const QString& AArchive)
{
    // -Z1 makes unzip print bare entry names, one to a line, with no header or totals to strip.
    const std::optional<QString> listing = testsupport::InstalledToolOutput(QStringLiteral("unzip"), {QStringLiteral("-Z1"), AArchive});
    // One telling entry instead of an empty list, so a comparison fails with the reason in its
    // output.
    if (!listing)
        return {QStringLiteral("unzip is not installed")};
    QStringList entries = listing->split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // Sorted so that the comparisons do not depend on the order of entries in the archive.
    entries.sort();
    return entries;
}

TEST_F(OverviewReportGeneratorTest, ArchiveHoldsTheMergedFilesAtTheTopLevel)
{
    // Checked at the start because the test later runs unzip directly through QProcess.
    if (QStandardPaths::findExecutable(QStringLiteral("unzip")).isEmpty())
        GTEST_SKIP() << "unzip is not installed";
    const QString first = AddResult(QStringLiteral("ReportA.xml"), QStringLiteral("12345"), true);
    AddResult(QStringLiteral("ReportB.xml"), QStringLiteral("12345"), true);
    AddResult(QStringLiteral("ReportC.xml"), QStringLiteral("12345"), true);
    TFileProp* third = nullptr;
    // Elements are numbered from 1 in the order they were added, so 3 is ReportC.
    ASSERT_TRUE(FGenerator.OverviewReportHelper().GetElement(3, third));
    third->SetMergeFile(false);
    FGenerator.SetFileName(QStringLiteral("12345-261214"));
    // Has to come before the stale file is written, since this call creates the folder it goes
    // into.
    ASSERT_TRUE(FGenerator.CheckFilePathAndNameValid(ortArchive));
    {
        // Whatever lies under that name is replaced, even a file that is no archive.
        QFile stale(FDir.filePath(QStringLiteral("ReportsArchive/12345-261214.zip")));
        ASSERT_TRUE(stale.open(QIODevice::WriteOnly));
        stale.write("not an archive");
    }

    // Starts at 0 and is filled by the call, so the value compared below can only come from the
    // fixed clock.
    core::TDateTime started = 0;
    FGenerator.CreateArchiveOverviewFile(started);
    EXPECT_DOUBLE_EQ(started, core::EncodeDateTime(2026, 12, 14, 9, 30, 0, 0));
    const QString archive = FDir.filePath(QStringLiteral("ReportsArchive/12345-261214.zip"));
    EXPECT_EQ(OverviewZipEntries(archive), (QStringList{QStringLiteral("ReportA.xml"), QStringLiteral("ReportB.xml")}));

    // Written again over the old archive, with one file fewer.
    TFileProp* second = nullptr;
    ASSERT_TRUE(FGenerator.OverviewReportHelper().GetElement(2, second));
    second->SetMergeFile(false);
    // ReportB was in the archive before. Its absence now shows that the old file is replaced and
    // not added to.
    FGenerator.CreateArchiveOverviewFile(started);
    EXPECT_EQ(OverviewZipEntries(archive), QStringList{QStringLiteral("ReportA.xml")});

    // -p writes the entry's bytes to standard output, so the content can be compared with the
    // source byte for byte.
    QProcess unzip;
    unzip.start(QStringLiteral("unzip"), {QStringLiteral("-p"), archive, QStringLiteral("ReportA.xml")});
    ASSERT_TRUE(unzip.waitForFinished(10000));
    QFile original(first);
    ASSERT_TRUE(original.open(QIODevice::ReadOnly));
    EXPECT_EQ(unzip.readAllStandardOutput(), original.readAll());

    // ReportA is still selected, so the next run has to read it from disk and finds nothing.
    QFile::remove(first);
    EXPECT_THROW(FGenerator.CreateArchiveOverviewFile(started), core::Exception) << "a missing file is an error";
}

TEST_F(OverviewReportGeneratorTest, PdfOfFirstPageAndDevicePagesThenTheCombinedArchive)
{
    // Lets the generator find the program's templates in the resources folder until this object
    // goes out of scope at the end of the test.
    const core::TScopedProgramFolder programFolder(KOverviewResources);
    FOptions.SetUseFailSuffixForPDFReports(true);
    // QFile::copy creates no folders, and AddResult, which would make this one, is called only
    // later.
    QDir().mkpath(FDir.filePath(QStringLiteral("results")));
    ASSERT_TRUE(QFile::copy(KOverviewFixture, FDir.filePath(QStringLiteral("results/ReportA.xml"))));
    TFileProp* fixture = FGenerator.OverviewReportHelper().AddDictElement(FDir.filePath(QStringLiteral("results/ReportA.xml")));
    ASSERT_NE(fixture, nullptr);
    AddResult(QStringLiteral("ReportB.xml"), QStringLiteral("S-1"), false);
    // The copied result was added without a merge mark, so all are marked here; AddResult had
    // marked only ReportB.
    FGenerator.SetMergeAllFiles();

    // ReportB's system serial S-1 names the overview, and the counter falls away because the
    // folder is still free.
    FGenerator.SetFileName(FGenerator.GetNextOverviewReportFileName(PdfFolder(), true));
    EXPECT_EQ(FGenerator.FileName(), QStringLiteral("S-1-261214"));
    // Also creates the PDF folder, so it runs before the PDF is written.
    ASSERT_TRUE(FGenerator.CheckFilePathAndNameValid(ortPDF));
    core::TDateTime started = 0;
    FGenerator.CreatePDFOverviewReportFile(PdfFolder(), started);
    EXPECT_DOUBLE_EQ(started, core::EncodeDateTime(2026, 12, 14, 9, 30, 0, 0));
    // FileName stays without the suffix; "_fail" is added only to the path, because ReportB failed
    // and the option is on.
    const QString pdf = PdfFolder() + QStringLiteral("/S-1-261214_fail.pdf");
    ASSERT_TRUE(QFileInfo(pdf).isFile()) << "a failed module gives the fail name";

    // An empty list is taken as no pdftotext, and the rest is skipped. The checks on name, time
    // and file have run by then.
    const QStringList pages = testsupport::PdfTextPages(pdf);
    if (pages.isEmpty())
        GTEST_SKIP() << "pdftotext is not installed";
    // The first page and at least one page for each of the two devices. Fatal, because pages[1] is
    // read below.
    ASSERT_GE(pages.size(), 3);
    const QString& first = pages.front();
    // The overview's own certificate number is the file name without "_fail"; the two device
    // certificates are listed beside it.
    for (const char* text : {"OVERVIEW REPORT OF CALIBRATION", "Certificate number: S-1-261214", "Units under test",
                             "12345-2024-007", "ReportB-2026-1", "14.12.2026", "Acme Instruments", "FAIL"}) {
        EXPECT_TRUE(first.contains(QString::fromUtf8(text))) << text;
    }
    EXPECT_FALSE(first.contains(QStringLiteral("Analog input accuracy"))) << "the device pages follow the first page";
    EXPECT_TRUE(pages[1].contains(QStringLiteral("REPORT OF CALIBRATION")));
    // The title alone would also match the overview's first page, so this number is what ties the
    // page to the first device.
    EXPECT_TRUE(pages[1].contains(QStringLiteral("Certificate number: 12345-2024-007")));
    EXPECT_TRUE(pages.back().contains(QStringLiteral("Certificate number: ReportB-2026-1")));
    // Numbers run through the whole document: with 3 pages the last must read "Page 3 of 3", not
    // start again for each device.
    for (int i = 0; i < pages.size(); ++i)
        EXPECT_TRUE(pages[i].contains(QStringLiteral("Page %1 of %2").arg(i + 1).arg(pages.size()))) << "page " << i + 1;

    // Puts the finished PDF into the selection, so it must follow its creation and precede the
    // archive, which packs it with the results.
    FGenerator.AddPDFOverviewToDict();
    ASSERT_TRUE(FGenerator.CheckFilePathAndNameValid(ortArchive));
    FGenerator.CreateArchiveOverviewFile(started);
    const std::optional<QString> listing = testsupport::InstalledToolOutput(
        QStringLiteral("unzip"), {QStringLiteral("-l"), FDir.filePath(QStringLiteral("ReportsArchive/S-1-261214_fail.zip"))});
    ASSERT_TRUE(listing.has_value());
    for (const char* entry : {"ReportA.xml", "ReportB.xml", "S-1-261214_fail.pdf"})
        EXPECT_TRUE(listing->contains(QString::fromUtf8(entry))) << entry << "\n" << listing->toStdString();
    // The loop above would accept extra entries; the count of 3 rules them out.
    EXPECT_EQ(OverviewZipEntries(FDir.filePath(QStringLiteral("ReportsArchive/S-1-261214_fail.zip"))).size(), 3);
}

} // namespace
} // namespace velmora::reports
