// The band-report engine: what its PDF shows as read back by the poppler tools (pdftotext,
// pdffonts, pdfimages, pdfinfo), the dataset and before-print protocol, and template errors.
#include "platform/report/Report.h"
#include "support/ExternalTools.h"

#include "support/QtPrinters.h"
#include "support/ChildTestProcess.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImageReader>
#include <QImageWriter>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <set>

#include <algorithm>
#include <cstdint>
#include <optional>

namespace velmora::platform::report {
namespace {

// Passed to LoadFromData as the folder of the template, so that a picture given only as "Logo.jpg"
// is found there.
const QString ReportTestTemplatesDir = QDir::cleanPath(QStringLiteral(VELMORA_TEST_DATA_DIR "/../../resources/Templates/Reports"));

// Runs the tool and leaves its output in VAR, or skips the test when the tool is absent. It
// expands to several statements that declare VAR in the caller's scope, so it cannot be the body
// of an if without braces, and a name can be used once per scope. GTEST_SKIP returns, which limits
// it to functions returning void. The arguments are variadic because a braced list contains
// commas.
#define REPORT_TEST_TOOL(VAR, TOOL, ...)                                                                   \
    const std::optional<QString> VAR##Opt = testsupport::InstalledToolOutput(QStringLiteral(TOOL), __VA_ARGS__);       \
    if (!VAR##Opt)                                                                                         \
        GTEST_SKIP() << TOOL " is not installed";                                                        \
    const QString VAR = *VAR##Opt

// A small template: a title with a variable, a table with a caption row printed again on every page,
// a summary and a footer with the page number of the total.
const char* const ReportTestTableTemplate = R"({
  "format": "velmora-report",
  "variables": ["Title", "Unused"],
  "pages": [{
    "name": "Page1", "margins": "10mm",
    "bands": [
      {"kind": "reportTitle", "name": "TitleBand", "height": 40, "views": [
        {"type": "memo", "name": "TitleMemo", "width": 500, "height": 30, "text": "Title: [Title]",
         "font": {"family": "No Such Family", "size": 19, "bold": true}},
        {"type": "picture", "name": "Logo", "left": 500, "width": 218, "height": 40, "file": "Logo.jpg"}]},
      {"kind": "masterData", "name": "RowBand", "dataSet": "Rows", "height": 16,
       "header": {"name": "CaptionBand", "height": 16, "reprintOnNewPage": true, "views": [
         {"type": "memo", "name": "CapA", "width": 100, "height": 16, "text": "Alpha", "fill": "#d0d0d0", "align": "left"},
         {"type": "memo", "name": "CapB", "width": 100, "height": 16, "text": "Beta", "fill": "#d0d0d0", "align": "left"},
         {"type": "memo", "name": "CapP", "width": 40, "height": 16, "text": "P/F", "align": "right"}]},
       "footer": {"name": "RowFooter", "height": 16, "views": [
         {"type": "memo", "width": 300, "height": 16, "text": "End of table"}]},
       "views": [
         {"type": "memo", "name": "CellA", "width": 100, "height": 16, "text": "[Rows.A]", "align": "left"},
         {"type": "memo", "name": "CellB", "width": 100, "height": 16, "text": "[Rows.\"B\"]", "align": "left"},
         {"type": "memo", "name": "CellP", "width": 40, "height": 16, "text": "[Rows.Pass]", "align": "right"}]},
      {"kind": "summary", "name": "Summary", "height": 20, "views": [
        {"type": "memo", "width": 300, "height": 16, "text": "Signed by [Unused]nobody"}]},
      {"kind": "pageFooter", "name": "Footer", "height": 16, "views": [
        {"type": "line", "width": 718, "height": 0, "penWidth": 2},
        {"type": "memo", "name": "PageMemo", "left": 500, "width": 218, "height": 16, "hAlign": "right",
         "wordWrap": false, "text": "Page [Page#] of [TotalPages#]"}]}
    ]}]
})";

// Loads the small table template and feeds it rows that name their own place. FRows and the
// variables are read during the prepare, so a test sets them first, then calls PrepareReport and
// then Pdf.
class ReportTable : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(FDir.isValid());
        FReport.LoadFromData(ReportTestTableTemplate, ReportTestTemplatesDir);
        TUserDataSet& rows = FReport.AddDataSet(QStringLiteral("Rows"), {QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("Pass")});
        rows.OnOpen = [this](TUserDataSet& ADataSet) { ADataSet.SetRowCount(FRows); };
        // Pass has a fixed text; the other fields give their name and row number, so field B in
        // row 2 prints "B2".
        rows.OnGetValue = [&rows](const QString& AField) {
            if (AField == QLatin1String("Pass"))
                return QStringLiteral("PASS");
            return QStringLiteral("%1%2").arg(AField).arg(rows.RecNo());
        };
        // The second declared variable, Unused, is left without a value on purpose of the summary
        // text, which shows how such a variable prints.
        FReport.SetVariable(QStringLiteral("Title"), QStringLiteral("Table"));
    }

    // Exports the prepared pages into the test's own folder. Two exports in one test need
    // different names if both files are to be kept.
    QString Pdf(const QString& AName = QStringLiteral("table.pdf"))
    {
        const QString file = FDir.filePath(AName);
        FReport.ExportPDF(file);
        return file;
    }

    QTemporaryDir FDir;
    TReport FReport;
    int FRows = 3;
};

TEST_F(ReportTable, PdfShowsTitleCaptionsRowsSummaryAndPageOfTotal)
{
    FReport.PrepareReport();
    const QStringList pages = testsupport::PdfTextPages(Pdf());
    if (pages.isEmpty())
        GTEST_SKIP() << "pdftotext is not installed";
    ASSERT_EQ(pages.size(), 1);
    const QString& page = pages[0];
    EXPECT_TRUE(page.contains(QLatin1String("Title: Table"))) << page.toStdString();
    EXPECT_TRUE(page.contains(QRegularExpression(QStringLiteral("Alpha +Beta +P/F")))) << page.toStdString();
    for (const char* row : {"A0 +B0 +PASS", "A1 +B1 +PASS", "A2 +B2 +PASS"})
        EXPECT_TRUE(page.contains(QRegularExpression(QString::fromLatin1(row)))) << row;
    EXPECT_TRUE(page.contains(QLatin1String("End of table")));
    // The template text is "Signed by [Unused]nobody": a variable that is declared but never set
    // prints as nothing and raises no error.
    EXPECT_TRUE(page.contains(QLatin1String("Signed by nobody")));
    EXPECT_TRUE(page.contains(QLatin1String("Page 1 of 1")));
    // The summary follows the table; the footer sits at the bottom.
    EXPECT_LT(page.indexOf(QLatin1String("A2")), page.indexOf(QLatin1String("End of table")));
    EXPECT_LT(page.indexOf(QLatin1String("Signed by")), page.indexOf(QLatin1String("Page 1 of 1")));
}

TEST_F(ReportTable, LongTableRepeatsItsCaptionRowOnEveryPageAndCountsPagesOnTheFirst)
{
    FRows = 150;
    FReport.PrepareReport();
    const QString pdf = Pdf();
    // pdfinfo gives a page count that does not depend on the engine. It is compared with the
    // engine's own count and with the number of text pages.
    REPORT_TEST_TOOL(info, "pdfinfo", {pdf});
    const QRegularExpressionMatch pagesLine = QRegularExpression(QStringLiteral("Pages:\\s+(\\d+)")).match(info);
    ASSERT_TRUE(pagesLine.hasMatch()) << info.toStdString();
    const int total = pagesLine.captured(1).toInt();
    // With three pages there is at least one in the middle, which neither starts nor ends the
    // table.
    ASSERT_GE(total, 3);
    EXPECT_EQ(total, FReport.PreparedPageCount());
    const QStringList pages = testsupport::PdfTextPages(pdf);
    ASSERT_EQ(pages.size(), total);
    int rowsSeen = 0;
    for (int i = 0; i < total; ++i) {
        SCOPED_TRACE(i);
        EXPECT_TRUE(pages[i].contains(QRegularExpression(QStringLiteral("Alpha +Beta +P/F"))));
        EXPECT_TRUE(pages[i].contains(QStringLiteral("Page %1 of %2").arg(i + 1).arg(total)));
        // Counts only complete rows of three cells, so the sum over the pages shows that no row
        // was lost or printed twice at a break.
        rowsSeen += static_cast<int>(pages[i].count(QRegularExpression(QStringLiteral("A\\d+ +B\\d+ +PASS"))));
        // Comparing with i == 0 checks both sides: the title must be on the first page and must be
        // absent from the others.
        EXPECT_EQ(pages[i].contains(QLatin1String("Title: Table")), i == 0);
    }
    EXPECT_EQ(rowsSeen, 150);
    // Rows continue in order across the break, none lost or doubled.
    EXPECT_TRUE(pages[1].contains(QRegularExpression(QStringLiteral("\\bA%1 ").arg(pages[0].count(QRegularExpression(QStringLiteral("A\\d+ +B")))))));
}

TEST_F(ReportTable, VariableValuesPrintAsTheyStand)
{
    // Holds quotes, brackets that look like a page number and a data field, and a tag. A
    // substituted value must not be scanned for placeholders again, nor be read as markup.
    const QString value = QStringLiteral("It's \"quoted\" [Page#] [Rows.A] <b>");
    FReport.SetVariable(QStringLiteral("Title"), value);
    FReport.PrepareReport();
    // The title memo is the first text on the page. Checking the prepared text needs no tool, so
    // this part also runs where pdftotext is missing.
    EXPECT_EQ(FReport.PreparedTexts(0).front(), QStringLiteral("Title: ") + value);
    const QStringList pages = testsupport::PdfTextPages(Pdf());
    if (pages.isEmpty())
        GTEST_SKIP() << "pdftotext is not installed";
    EXPECT_TRUE(pages[0].contains(QStringLiteral("Title: ") + value)) << pages[0].toStdString();
}

TEST_F(ReportTable, SeveralPreparesMakeOneDocumentCountedWhole)
{
    FReport.PrepareReport();
    FReport.SetVariable(QStringLiteral("Title"), QStringLiteral("Second"));
    // False keeps the page already prepared and adds to it. The first page was evaluated before
    // the title changed, so it still reads Table.
    FReport.PrepareReport(false);
    ASSERT_EQ(FReport.PreparedPageCount(), 2);
    const QStringList pages = testsupport::PdfTextPages(Pdf());
    if (pages.isEmpty())
        GTEST_SKIP() << "pdftotext is not installed";
    ASSERT_EQ(pages.size(), 2);
    EXPECT_TRUE(pages[0].contains(QLatin1String("Title: Table")));
    EXPECT_TRUE(pages[0].contains(QLatin1String("Page 1 of 2")));
    EXPECT_TRUE(pages[1].contains(QLatin1String("Title: Second")));
    EXPECT_TRUE(pages[1].contains(QLatin1String("Page 2 of 2")));
    // A fresh prepare starts a new document.
    FReport.PrepareReport(true);
    EXPECT_EQ(FReport.PreparedPageCount(), 1);
}

// The title asks for a family this machine does not have: it still prints in Liberation Sans.
TEST_F(ReportTable, PdfEmbedsEveryFontAndThePicture)
{
    FReport.PrepareReport();
    const QString pdf = Pdf();
    REPORT_TEST_TOOL(fonts, "pdffonts", {pdf});
    // pdffonts prints a line of titles and a line of dashes before its entries; mid(2) leaves one
    // line per font.
    const QStringList lines = fonts.split(QLatin1Char('\n'), Qt::SkipEmptyParts).mid(2);
    ASSERT_FALSE(lines.isEmpty()) << fonts.toStdString();
    for (const QString& line : lines) {
        SCOPED_TRACE(line.toStdString());
        EXPECT_TRUE(line.contains(QLatin1String("LiberationSans")));
        // Columns: name, type, encoding, emb, sub, uni, object, id.
        const QStringList columns = line.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        ASSERT_GE(columns.size(), 7);
        // Counted from the end because the font type can contain a space, which shifts the columns
        // after it. The last five fields are embedded, subset, unicode and the two numbers of the
        // object, so size - 5 is the embedded flag.
        EXPECT_EQ(columns[columns.size() - 5], QStringLiteral("yes"));
    }
    EXPECT_TRUE(fonts.contains(QLatin1String("LiberationSans-Bold")));
    // The rows after the bold title on the same page print in the regular face again.
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const QString& ALine) {
        // The space after the name excludes LiberationSans-Bold, which starts with the same
        // letters.
        return ALine.startsWith(QLatin1String("LiberationSans "));
    })) << fonts.toStdString();
    REPORT_TEST_TOOL(images, "pdfimages", {QStringLiteral("-list"), pdf});
    const QStringList imageLines = images.split(QLatin1Char('\n'), Qt::SkipEmptyParts).mid(2);
    // The logo is the only picture in the template, so more than one entry would mean that it was
    // stored more than once.
    ASSERT_EQ(imageLines.size(), 1) << images.toStdString();
    const QStringList columns = imageLines[0].split(QLatin1Char(' '), Qt::SkipEmptyParts);
    // page num type width height: the logo's own 250 x 68 pixels.
    ASSERT_GE(columns.size(), 5);
    EXPECT_EQ(columns[3], QStringLiteral("250"));
    EXPECT_EQ(columns[4], QStringLiteral("68"));
}


// A value in a markup memo is escaped like in a plain one; a stretching memo grows its band, so the
// next row starts below its last line.
// A certificate of ARows table rows titled ATitle, prepared in AReport.
void ReportTestPrepareTable(TReport& AReport, const QString& ATitle, int ARows)
{
    // The data set belongs to AReport, so the handler may keep a reference to it after this
    // function has returned; the row count is captured by value because the parameter does not
    // outlive the call.
    AReport.LoadFromData(ReportTestTableTemplate, ReportTestTemplatesDir);
    TUserDataSet& rows = AReport.AddDataSet(QStringLiteral("Rows"), {QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("Pass")});
    rows.OnOpen = [ARows](TUserDataSet& ADataSet) { ADataSet.SetRowCount(ARows); };
    // Pass has no special case here, so that column prints "Pass0" and so on. The callers look
    // only at page counts and footers.
    rows.OnGetValue = [&rows](const QString& AField) { return QStringLiteral("%1%2").arg(AField).arg(rows.RecNo()); };
    AReport.SetVariable(QStringLiteral("Title"), ATitle);
    // Leaves the pages ready in AReport, so the callers can export them repeatedly without laying
    // them out again.
    AReport.PrepareReport();
}

// Run by AKillDuringTheExportLeavesTheOldOrTheNewCertificateWhole in a child process: exports two
// certificates of different lengths to one file in turn until it is killed.
TEST(ReportExportChild, DISABLED_ExportForever)
{
    // The variable is set by the parent test only. Without it the test skips, so running the
    // disabled tests by hand does not end in the endless loop below.
    const QString file = qEnvironmentVariable("VELMORA_EXPORT_CHILD");
    if (file.isEmpty())
        GTEST_SKIP() << "only run as the child of the kill test";
    TReport a;
    TReport b;
    ReportTestPrepareTable(a, QStringLiteral("Old"), 120);
    ReportTestPrepareTable(b, QStringLiteral("New"), 240);
    for (int i = 0;; ++i) {
        (i % 2 ? b : a).ExportPDF(file);
        // At i == 1 both reports have been exported once, so a complete file exists. The empty
        // .ready file tells the parent that from now on a kill falls into an export that replaces
        // an existing certificate.
        if (i == 1) {
            QFile ready(file + QStringLiteral(".ready"));
            ready.open(QIODevice::WriteOnly);
        }
    }
}

TEST(ReportExport, AKillDuringTheExportLeavesTheOldOrTheNewCertificateWhole)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString file = dir.filePath(QStringLiteral("Certificate.pdf"));
    TReport a;
    TReport b;
    // Same titles and row counts as in the child process, so the page counts taken here are the
    // two that a whole file can have.
    ReportTestPrepareTable(a, QStringLiteral("Old"), 120);
    ReportTestPrepareTable(b, QStringLiteral("New"), 240);
    const int pagesA = a.PreparedPageCount();
    const int pagesB = b.PreparedPageCount();
    // The page count is what identifies the certificate in the file, so the test says nothing if
    // the two are equal.
    ASSERT_NE(pagesA, pagesB);
    QElapsedTimer oneExport;
    oneExport.start();
    a.ExportPDF(file);
    // The time of one export sets the range of the random delays. At least 1 ms is assumed,
    // because the value is used as a divisor further down.
    const qint64 exportMs = std::max<qint64>(oneExport.elapsed(), 1);

    // Twenty moments spread over two exports, the same on every run.
    std::uint32_t seed = 20261216u;
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE(round);
        // A marker left by the previous round would end the wait at once, before the new child has
        // exported anything.
        QFile::remove(file + QStringLiteral(".ready"));
        QProcess child;
        QProcessEnvironment env = testsupport::ChildTestEnvironment();
        env.insert(QStringLiteral("VELMORA_EXPORT_CHILD"), file);
        child.setProcessEnvironment(env);
        // Starts this same test program again, restricted to the endless export. The second option
        // is needed because the test's name begins with DISABLED_.
        child.start(QCoreApplication::applicationFilePath(),
                    {QStringLiteral("--gtest_filter=ReportExportChild.*"), QStringLiteral("--gtest_also_run_disabled_tests")});
        ASSERT_TRUE(child.waitForStarted());
        // Waits up to 1200 times 25 ms, that is 30 seconds, for the marker, and the assertion
        // after the loop tells a timeout from success.
        for (int wait = 0; wait < 1200 && !QFile::exists(file + QStringLiteral(".ready")); ++wait)
            QThread::msleep(25);
        ASSERT_TRUE(QFile::exists(file + QStringLiteral(".ready"))) << "the child did not export";
        // One step of a linear congruential generator; unsigned arithmetic wraps at 32 bits by
        // definition. Starting from a fixed seed makes the sequence repeatable.
        seed = seed * 1664525u + 1013904223u;
        // The lowest bits of such a generator repeat after short periods, so 8 of them are
        // dropped. The remainder gives 0 up to just under two exports: with a 50 ms export, 0 to
        // 99 ms.
        QThread::msleep(static_cast<unsigned long>((seed >> 8) % static_cast<std::uint32_t>(2 * exportMs)));
        child.kill(); // SIGKILL: no clean-up of any kind
        // The child has to be gone before the file is read, or it could still be writing while the
        // tools look at it.
        child.waitForFinished();

        REPORT_TEST_TOOL(info, "pdfinfo", {file});
        const QRegularExpressionMatch pages = QRegularExpression(QStringLiteral("Pages:\\s+(\\d+)")).match(info);
        ASSERT_TRUE(pages.hasMatch()) << "not a whole PDF: " << info.toStdString();
        const int count = pages.captured(1).toInt();
        // Either certificate is accepted, as the kill may come before or after the replacement; a
        // different count would mean a mixture.
        EXPECT_TRUE(count == pagesA || count == pagesB) << count;
        const QStringList texts = testsupport::PdfTextPages(file);
        ASSERT_EQ(texts.size(), count);
        // The marker %1 stands twice in the text and one arg call fills both. The last page must
        // name itself as the last, so its content agrees with the page count of the file.
        EXPECT_TRUE(texts.back().contains(QStringLiteral("Page %1 of %1").arg(count))) << texts.back().toStdString();
    }
}

TEST(ReportMemo, MarkupMemoEscapesValuesAndStretchPushesTheNextRowDown)
{
    TReport report;
    report.LoadFromData(R"({"format": "velmora-report", "variables": ["V"], "pages": [{"name": "P", "margins": 0, "bands": [
        {"kind": "reportTitle", "height": 20, "views": [
          {"type": "memo", "width": 400, "height": 20, "html": true, "text": "<b>Bold</b> [V]"}]},
        {"kind": "masterData", "name": "Row", "dataSet": "M", "height": 15, "views": [
          {"type": "memo", "name": "Long", "width": 120, "height": 15, "stretch": true, "text": "[M.T]"}]}]}]})",
                        QString());
    // The memo is marked as html, and the value contains a tag and an ampersand. Bold from the
    // template is markup, the value has to appear with its characters unchanged.
    report.SetVariable(QStringLiteral("V"), QStringLiteral("<i>A & B</i>"));
    TUserDataSet& rows = report.AddDataSet(QStringLiteral("M"), {});
    rows.OnOpen = [](TUserDataSet& A) { A.SetRowCount(2); };
    rows.OnGetValue = [&rows](const QString&) {
        // Row 0 is far too long for a width of 120 units and must wrap; row 1 is a single word
        // whose position shows how far the first row pushed it.
        return rows.RecNo() == 0 ? QStringLiteral("one two three four five six seven eight nine ten eleven twelve") : QStringLiteral("next");
    };
    report.PrepareReport();
    QTemporaryDir dir;
    const QString pdf = dir.filePath(QStringLiteral("m.pdf"));
    report.ExportPDF(pdf);
    REPORT_TEST_TOOL(text, "pdftotext", {QStringLiteral("-layout"), pdf, QStringLiteral("-")});
    EXPECT_TRUE(text.contains(QLatin1String("Bold <i>A & B</i>"))) << text.toStdString();
    REPORT_TEST_TOOL(boxes, "pdftotext", {QStringLiteral("-bbox"), pdf, QStringLiteral("-")});
    // Returns one edge of the first word equal to AWord, in points measured from the top of the
    // page for yMin and yMax. A word that is not found gives -1, which the assertion and the last
    // comparison turn into a failure.
    auto box = [&](const QString& AWord, const char* AEdge) {
        const QRegularExpressionMatch match =
            QRegularExpression(QStringLiteral("%1=\"([0-9.]+)\"[^>]*>%2<").arg(QLatin1String(AEdge), AWord)).match(boxes);
        return match.hasMatch() ? match.captured(1).toDouble() : -1.0;
    };
    // "twelve" is the last word of the long text and "one" the first, so their boxes mark the
    // bottom and the top of the wrapped text.
    const double lastLineBottom = box(QStringLiteral("twelve"), "yMax");
    const double firstLineTop = box(QStringLiteral("one"), "yMin");
    ASSERT_GT(lastLineBottom, 0);
    // The long text wrapped onto several lines, all above the next row.
    EXPECT_GT(lastLineBottom - firstLineTop, 2 * 11 * 0.75);
    // The next row begins at or below the last line; a tenth of a point is allowed for rounding in
    // the tool's output.
    EXPECT_GE(box(QStringLiteral("next"), "yMin"), lastLineBottom - 0.1);
}

// The order in which the engine calls the dataset handlers: a detail is opened afresh for every
// master row at row 0, OnNext comes only for rows after the first, and RecNo is -1 outside.
TEST(ReportDataSets, MasterAndDetailFollowTheOpenNextValueProtocol)
{
    TReport report;
    report.LoadFromData(R"({"format": "velmora-report", "pages": [{"name": "P", "bands": [
        {"kind": "masterData", "name": "MB", "dataSet": "M", "height": 10,
         "views": [{"type": "memo", "width": 100, "height": 10, "text": "m[M.F]"}],
         "details": [{"name": "DB", "dataSet": "D", "height": 10,
           "header": {"name": "DH", "height": 10, "views": [{"type": "memo", "width": 100, "height": 10, "text": "head"}]},
           "footer": {"name": "DF", "height": 10, "views": [{"type": "memo", "width": 100, "height": 10, "text": "foot"}]},
           "views": [{"type": "memo", "width": 100, "height": 10, "text": "d[D.G]"}]}]}]}]})",
                        QString());
    QStringList log;
    // Three master rows with several, none and one detail row, so a detail that is opened but
    // stays empty is covered too.
    const std::vector<int> detailRows = {2, 0, 1};
    TUserDataSet& master = report.AddDataSet(QStringLiteral("M"), {QStringLiteral("F")});
    TUserDataSet& detail = report.AddDataSet(QStringLiteral("D"), {QStringLiteral("G")});
    master.OnOpen = [&](TUserDataSet& A) {
        // Logs the detail's row number as well: it is still -1 here, as the detail has not been
        // opened yet.
        log << QStringLiteral("open M %1 D %2").arg(A.RecNo()).arg(detail.RecNo());
        A.SetRowCount(static_cast<int>(detailRows.size()));
    };
    master.OnNext = [&](TUserDataSet& A) { log << QStringLiteral("next M %1").arg(A.RecNo()); };
    master.OnGetValue = [&](const QString& AField) { return AField + QString::number(master.RecNo()); };
    detail.OnOpen = [&](TUserDataSet& A) {
        log << QStringLiteral("open D %1 at M %2").arg(A.RecNo()).arg(master.RecNo());
        // The detail's size depends on the master's current row, which works only if the master
        // has already moved on when the detail is opened.
        A.SetRowCount(detailRows[static_cast<std::size_t>(master.RecNo())]);
    };
    detail.OnNext = [&](TUserDataSet& A) { log << QStringLiteral("next D %1").arg(A.RecNo()); };
    detail.OnGetValue = [&](const QString& AField) {
        return QStringLiteral("%1%2.%3").arg(AField).arg(master.RecNo()).arg(detail.RecNo());
    };
    report.PrepareReport();
    // For master row 0 with two detail rows the log reads open D, then one next D 1. Master row 1
    // has no detail rows: D is opened, no next follows, and the master moves to row 2.
    EXPECT_EQ(log, QStringList({QStringLiteral("open M 0 D -1"), QStringLiteral("open D 0 at M 0"), QStringLiteral("next D 1"),
                                QStringLiteral("next M 1"), QStringLiteral("open D 0 at M 1"), QStringLiteral("next M 2"),
                                QStringLiteral("open D 0 at M 2")}));
    // No header or footer around a detail without rows.
    EXPECT_EQ(report.PreparedTexts(0),
              QStringList({QStringLiteral("mF0"), QStringLiteral("head"), QStringLiteral("dG0.0"), QStringLiteral("dG0.1"),
                           QStringLiteral("foot"), QStringLiteral("mF1"), QStringLiteral("mF2"), QStringLiteral("head"),
                           QStringLiteral("dG2.0"), QStringLiteral("foot")}));
    // Both data sets return to -1 after the run, so a row number of 0 or more means that the
    // engine is inside a row.
    EXPECT_EQ(master.RecNo(), -1);
    EXPECT_EQ(detail.RecNo(), -1);
}

// The before-print event sees every band and view; a view it hides prints nothing and takes no
// room among the left-packed views; changes stay for the following rows.
TEST(ReportBeforePrint, SeesBandsAndViewsAndItsChangesHold)
{
    TReport report;
    report.LoadFromData(R"({"format": "velmora-report", "pages": [{"name": "P", "bands": [
        {"kind": "masterData", "name": "Row", "dataSet": "M", "height": 10, "views": [
          {"type": "memo", "name": "C0", "width": 50, "height": 10, "text": "a[M.F]", "align": "left"},
          {"type": "memo", "name": "C1", "width": 50, "height": 10, "text": "b[M.F]", "align": "left"},
          {"type": "memo", "name": "C2", "width": 50, "height": 10, "text": "c[M.F]", "align": "left"}]}]}]})",
                        QString());
    TUserDataSet& rows = report.AddDataSet(QStringLiteral("M"), {QStringLiteral("F")});
    rows.OnOpen = [](TUserDataSet& A) { A.SetRowCount(3); };
    rows.OnGetValue = [&rows](const QString&) { return QString::number(rows.RecNo()); };
    QStringList seen;
    report.OnBeforePrint = [&](TReportObject& AObject) {
        seen << AObject.Name();
        // Hides the view in row 1 only and never shows it again. Row 2 therefore prints without it
        // as well.
        if (AObject.Name() == QLatin1String("C1") && rows.RecNo() == 1)
            AObject.SetVisible(false);
        // The cast relies on C2 being a memo in the template above. The new text contains a
        // placeholder, so it also checks that the text is evaluated after the event and not
        // before.
        if (AObject.Name() == QLatin1String("C2") && rows.RecNo() == 0)
            static_cast<TMemoView&>(AObject).SetText(QStringLiteral("x[M.F]"));
    };
    report.PrepareReport();
    // Only the first row's events are compared: the band comes first, then its views in template
    // order.
    EXPECT_EQ(seen.mid(0, 4), QStringList({QStringLiteral("Row"), QStringLiteral("C0"), QStringLiteral("C1"), QStringLiteral("C2")}));
    // Row 0 prints a0, b0 and the replaced x0; rows 1 and 2 lack the hidden b but keep the x set
    // in row 0.
    EXPECT_EQ(report.PreparedTexts(0), QStringList({QStringLiteral("a0"), QStringLiteral("b0"), QStringLiteral("x0"), QStringLiteral("a1"),
                                                    QStringLiteral("x1"), QStringLiteral("a2"), QStringLiteral("x2")}));
}

// A value handler may colour a view of its row that was evaluated before it: the colours are taken
// after every text of the band is known. Read back from poppler's rendering at 96 dpi, where one
// template unit is one pixel.
TEST(ReportBeforePrint, ValueHandlerColoursEveryViewOfItsRow)
{
    // Asks for the version only to find out whether the tool is there, so the test skips before it
    // prepares and exports anything.
    REPORT_TEST_TOOL(version, "pdftoppm", {QStringLiteral("-v")});
    TReport report;
    report.LoadFromData(R"({"format": "velmora-report", "pages": [{"name": "P", "bands": [
        {"kind": "masterData", "name": "Row", "dataSet": "M", "height": 40, "views": [
          {"type": "memo", "name": "Name", "width": 100, "height": 40, "text": "[M.Name]"},
          {"type": "memo", "name": "Value", "left": 100, "width": 100, "height": 40, "text": "[M.Value]"}]}]}]})",
                        QString());
    TUserDataSet& rows = report.AddDataSet(QStringLiteral("M"), {});
    rows.OnOpen = [](TUserDataSet& A) { A.SetRowCount(2); };
    // Name is evaluated before Value, and the colours are set only when Value is asked for. An
    // empty text is returned so that no letters cover the pixels examined below.
    rows.OnGetValue = [&](const QString& AField) {
        if (AField == QLatin1String("Value"))
            for (const char* name : {"Name", "Value"})
                report.Find<TMemoView>(QString::fromLatin1(name))->SetFillColor(rows.RecNo() == 0 ? Qt::red : QColor(0, 0, 255));
        return QString();
    };
    report.PrepareReport();
    QTemporaryDir dir;
    report.ExportPDF(dir.filePath(QStringLiteral("c.pdf")));
    // -singlefile makes pdftoppm write c.png without a page number in the name, which is the name
    // loaded next.
    REPORT_TEST_TOOL(rendered, "pdftoppm", {QStringLiteral("-r"), QStringLiteral("96"), QStringLiteral("-png"), QStringLiteral("-singlefile"),
                                            dir.filePath(QStringLiteral("c.pdf")), dir.filePath(QStringLiteral("c"))});
    const QImage image(dir.filePath(QStringLiteral("c.png")));
    ASSERT_FALSE(image.isNull());
    // The points are the middles of the four cells: x 50 and 150 in the two memos, y 20 in row 0
    // and y 60 in row 1. The second row must be blue, so the fill of the first was not simply
    // kept.
    EXPECT_EQ(image.pixelColor(50, 20), QColor(Qt::red));
    EXPECT_EQ(image.pixelColor(150, 20), QColor(Qt::red));
    EXPECT_EQ(image.pixelColor(50, 60), QColor(0, 0, 255));
    EXPECT_EQ(image.pixelColor(150, 60), QColor(0, 0, 255));
    // Right of both memos, which end at 200, the paper stays white.
    EXPECT_EQ(image.pixelColor(250, 20), QColor(Qt::white));
}

// Each memo's fill covers what the memos before it drew into its rectangle, as if every memo
// were drawn whole in turn: here the overflowing text of an unclipped memo and the outer half of
// a frame, both reaching into the green memo beside them. The blue memo after them has a clipped
// text and no frame beside it, and prints its fill, the red memo's text and its own. Read back
// from poppler's rendering at 96 dpi, where one template unit is one pixel.
TEST(ReportMemo, EachFillCoversWhatTheMemosBeforeItDrewIntoItsRectangle)
{
    REPORT_TEST_TOOL(version, "pdftoppm", {QStringLiteral("-v")});
    TReport report;
    // Both bands are 40 units high and the margins are 0, so the first fills the pixel rows 0 to
    // 39 and the second those from 40 to 79.
    report.LoadFromData(R"({"format": "velmora-report", "pages": [{"name": "P", "margins": 0, "bands": [
        {"kind": "summary", "name": "Overflow", "height": 40, "views": [
          {"type": "memo", "name": "Long", "width": 100, "height": 40, "font": {"size": 30}, "fill": "#ff0000",
           "clipped": false, "wordWrap": false, "text": "WWWWWWWWWW"},
          {"type": "memo", "name": "Covering", "left": 100, "width": 100, "height": 40, "fill": "#00ff00"}]},
        {"kind": "summary", "name": "Framed", "height": 40, "views": [
          {"type": "memo", "name": "Frame", "width": 100, "height": 40, "fill": "#ff0000",
           "frame": {"width": 6, "color": "#000000"}},
          {"type": "memo", "name": "Beside", "left": 100, "width": 100, "height": 40, "fill": "#00ff00"},
          {"type": "memo", "name": "Clipped", "left": 200, "width": 100, "height": 40, "fill": "#0000ff",
           "font": {"size": 30, "color": "#ffffff"}, "text": "WWWWWWWWWW"}]}]}]})",
                        QString());
    report.PrepareReport();
    QTemporaryDir dir;
    report.ExportPDF(dir.filePath(QStringLiteral("c.pdf")));
    REPORT_TEST_TOOL(rendered, "pdftoppm", {QStringLiteral("-r"), QStringLiteral("96"), QStringLiteral("-png"), QStringLiteral("-singlefile"),
                                            dir.filePath(QStringLiteral("c.pdf")), dir.filePath(QStringLiteral("c"))});
    const QImage image(dir.filePath(QStringLiteral("c.png")));
    ASSERT_FALSE(image.isNull());
    // Gathers the distinct colours of a rectangle whose right and bottom edges are excluded. The
    // mask drops the alpha byte, so the values compare with plain RGB constants.
    const auto colours = [&](int ALeft, int ATop, int ARight, int ABottom) {
        std::set<QRgb> found;
        for (int y = ATop; y < ABottom; ++y)
            for (int x = ALeft; x < ARight; ++x)
                found.insert(image.pixel(x, y) & 0xFFFFFF);
        return found;
    };
    // The long text shows in its own memo and nowhere in the green one.
    EXPECT_GT(colours(2, 2, 98, 38).size(), 1u);
    EXPECT_EQ(colours(100, 0, 200, 36), std::set<QRgb>{0x00FF00}); // the frame below reaches up to 37
    // The frame's outer half lies under the green fill; its inner half shows.
    EXPECT_EQ(colours(100, 44, 200, 76), std::set<QRgb>{0x00FF00});
    // The frame is 6 wide and centred on the memo's edge at x 100, so it covers 97 to 103. Pixel
    // 98 lies in the inner half, which the green fill does not reach.
    EXPECT_EQ(image.pixel(98, 60) & 0xFFFFFF, 0x000000u);
    // The clipped white text shows on the blue fill.
    const std::set<QRgb> clipped = colours(202, 42, 298, 78);
    // Asks only whether both colours occur, as smoothing at the edges of the letters adds shades
    // between them.
    EXPECT_TRUE(clipped.count(0x0000FF) == 1 && clipped.count(0xFFFFFF) == 1);
}

// One refused template: Name labels the failure output, Json is loaded, and Message need only
// occur somewhere in the error text.
struct TReportTestBadTemplate {
    const char* Name;
    const char* Json;
    const char* Message; // part of the error
};

TEST(ReportErrors, BadTemplatesAreRefusedWithTheReasonAndKeepTheOldOne)
{
    const TReportTestBadTemplate cases[] = {
        {"not JSON", "{", "no JSON object"},
        {"another format", R"({"format": "other"})", "no report template"},
        {"name twice", R"({"format": "velmora-report", "pages": [{"name": "P", "bands": [{"kind": "summary", "name": "P"}]}]})", "used twice"},
        {"unknown band", R"({"format": "velmora-report", "pages": [{"bands": [{"kind": "column"}]}]})", "band kind \"column\""},
        {"data band without dataset", R"({"format": "velmora-report", "pages": [{"bands": [{"kind": "masterData", "name": "B"}]}]})", "names no dataset"},
        {"bad length", R"({"format": "velmora-report", "pages": [{"bands": [{"kind": "summary", "height": "3cm"}]}]})", "no number"},
        {"missing picture", R"({"format": "velmora-report", "pages": [{"bands": [{"kind": "summary", "views": [{"type": "picture", "file": "none.jpg"}]}]}]})", "Cannot read the picture"},
    };
    for (const TReportTestBadTemplate& test : cases) {
        SCOPED_TRACE(test.Name);
        TReport report;
        // A valid template is loaded first, so that the check at the end can tell whether the
        // failed load left it in place.
        report.LoadFromData(R"({"format": "velmora-report", "pages": [{"name": "Kept"}]})", QString());
        try {
            report.LoadFromData(test.Json, ReportTestTemplatesDir);
            // Reached only if the load did not throw, which would otherwise pass unnoticed.
            ADD_FAILURE() << "loaded";
        } catch (const EReportError& error) {
            EXPECT_TRUE(error.Message().contains(QLatin1String(test.Message))) << error.Message().toStdString();
        }
        // The page of the earlier template must still be found after the error, so a refused load
        // does not leave the report empty or half replaced.
        EXPECT_NE(report.Find<TReportPage>(QStringLiteral("Kept")), nullptr);
    }
}

TEST(ReportErrors, PrepareStopsOnAnUnknownNameOrDataSetAndKeepsTheEarlierPages)
{
    TReport report;
    report.LoadFromData(R"({"format": "velmora-report", "variables": ["Declared"], "pages": [{"name": "P", "bands": [
        {"kind": "summary", "name": "S", "views": [{"type": "memo", "name": "M", "width": 100, "height": 10, "text": "[Declared]ok"}]}]}]})",
                        QString());
    report.PrepareReport();
    ASSERT_EQ(report.PreparedTexts(0), QStringList(QStringLiteral("ok")));
    // Changes the text of a loaded memo, which is checked for unknown names when the report is
    // prepared and not when the text is set.
    report.Find<TMemoView>(QStringLiteral("M"))->SetText(QStringLiteral("[Undeclared]"));
    EXPECT_THROW(report.PrepareReport(false), EReportError);
    report.Find<TMemoView>(QStringLiteral("M"))->SetText(QStringLiteral("[Nowhere.Field]"));
    EXPECT_THROW(report.PrepareReport(false), EReportError);
    // Both failed prepares were meant to add a page. The count is still 1, so nothing of an
    // interrupted run stays in the document.
    EXPECT_EQ(report.PreparedPageCount(), 1);
    // Unclosed brackets are plain text.
    report.Find<TMemoView>(QStringLiteral("M"))->SetText(QStringLiteral("a [b"));
    report.PrepareReport();
    EXPECT_EQ(report.PreparedTexts(0), QStringList(QStringLiteral("a [b")));

    TReport noData;
    // The template loads although its data set was never added, since data sets are added after
    // loading; the missing one is reported by the prepare.
    noData.LoadFromData(R"({"format": "velmora-report", "pages": [{"bands": [{"kind": "masterData", "name": "B", "dataSet": "Missing"}]}]})", QString());
    EXPECT_THROW(noData.PrepareReport(), EReportError);
}

TEST(ReportErrors, ExportIntoAMissingFolderThrowsAndAFailedPictureLoadKeepsTheImage)
{
    TReport report;
    report.LoadFromData(R"({"format": "velmora-report", "pages": [{"bands": [{"kind": "summary", "views": [
        {"type": "picture", "name": "Pic", "width": 10, "height": 10, "file": "Logo.jpg"}]}]}]})",
                        ReportTestTemplatesDir);
    report.PrepareReport();
    QTemporaryDir dir;
    // The target folder does not exist, and the export reports that as an error instead of
    // creating it.
    EXPECT_THROW(report.ExportPDF(dir.filePath(QStringLiteral("no/such/folder/x.pdf"))), EReportError);
    auto* picture = report.Find<TPictureView>(QStringLiteral("Pic"));
    // Remembered before the two failing loads, to compare with the image held afterwards.
    const QSize size = picture->Image().size();
    QFile text(dir.filePath(QStringLiteral("not-a-picture.jpg")));
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    // Begins with the JPEG start marker, so the first two bytes look right and the content after
    // them is what fails.
    text.write("\xFF\xD8 this is not a JPEG");
    // Closing writes the buffered bytes to disk before the picture view opens the same file.
    text.close();
    EXPECT_THROW(picture->LoadFromFile(text.fileName()), EReportError);
    EXPECT_THROW(picture->LoadFromFile(dir.filePath(QStringLiteral("missing.png"))), EReportError);
    EXPECT_EQ(picture->Image().size(), size);
}

// Our libjpeg decoder against Qt's own JPEG reader on files written by Qt's writer.
TEST(ReportJpeg, DecodesColourAndGreyAsQtsReaderDoes)
{
    if (!QImageWriter::supportedImageFormats().contains("jpeg"))
        GTEST_SKIP() << "Qt has no JPEG plug-in to compare with";
    // Neither 37 nor 21 is a multiple of 8, so the blocks at the right and bottom edges are only
    // partly used. The gradients stay in range: at most 36 * 6 = 216 and 20 * 12 = 240.
    QImage colour(37, 21, QImage::Format_RGB32);
    for (int y = 0; y < colour.height(); ++y)
        for (int x = 0; x < colour.width(); ++x)
            colour.setPixelColor(x, y, QColor(x * 6, y * 12, 128));
    // The grey copy is encoded with a single component, which takes the decoder through a
    // different pixel format than the colour picture.
    for (const QImage& source : {colour, colour.convertToFormat(QImage::Format_Grayscale8)}) {
        SCOPED_TRACE(source.format());
        QByteArray bytes;
        QBuffer buffer(&bytes);
        ASSERT_TRUE(buffer.open(QIODevice::WriteOnly));
        ASSERT_TRUE(source.save(&buffer, "JPG", 95));
        const QImage ours = DecodeJpeg(bytes);
        const QImage theirs = QImage::fromData(bytes, "JPG").convertToFormat(QImage::Format_RGB32);
        ASSERT_EQ(ours.size(), theirs.size());
        // Both images are brought to the same format so that grey and colour results can be
        // compared pixel by pixel.
        const QImage mine = ours.convertToFormat(QImage::Format_RGB32);
        int worst = 0;
        for (int y = 0; y < mine.height(); ++y)
            for (int x = 0; x < mine.width(); ++x) {
                const QRgb a = mine.pixel(x, y);
                const QRgb b = theirs.pixel(x, y);
                // Keeps the largest difference found in a channel over the whole picture, so one
                // bad pixel is enough to fail and is not averaged away.
                worst = std::max({worst, std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)), std::abs(qBlue(a) - qBlue(b))});
            }
        // Up to two levels per channel are tolerated, as two decoders may round differently.
        EXPECT_LE(worst, 2);
        // A file cut short still gives no crash, and garbage no image.
        DecodeJpeg(bytes.left(bytes.size() / 2));
    }
    // The length is given explicitly: 4 marker bytes and 7 letters make 11.
    EXPECT_TRUE(DecodeJpeg(QByteArray("\xFF\xD8\xFF\xE0garbage", 11)).isNull());
    EXPECT_TRUE(DecodeJpeg(QByteArray()).isNull());
}

// The encoded JPEG of AImage, with the frame header's height and width set to AHeight and AWidth
// when they are not 0.
QByteArray ReportTestJpeg(const QImage& AImage, int AWidth = 0, int AHeight = 0)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    AImage.save(&buffer, "JPG", 90);
    if (AWidth > 0) {
        // FF C0 is the marker of a baseline frame header. After its 2 bytes come 2 for the length
        // and 1 for the precision, so the height is at offsets 5 and 6 and the width at 7 and 8.
        const int sof = bytes.indexOf(QByteArray("\xFF\xC0", 2));
        if (sof < 0)
            return {};
        // Both sizes are stored with the high byte first: 8001 is hexadecimal 1F41 and is written
        // as 1F, then 41. Only the claim in the header changes; the encoded data stay those of the
        // small picture.
        bytes[sof + 5] = static_cast<char>(AHeight >> 8);
        bytes[sof + 6] = static_cast<char>(AHeight & 0xFF);
        bytes[sof + 7] = static_cast<char>(AWidth >> 8);
        bytes[sof + 8] = static_cast<char>(AWidth & 0xFF);
    }
    return bytes;
}

TEST(ReportJpeg, RefusesHugeAndTruncatedPicturesBeforeAllocatingThem)
{
    if (!QImageWriter::supportedImageFormats().contains("jpeg"))
        GTEST_SKIP() << "Qt has no JPEG plug-in to write the pictures with";
    QImage small(40, 24, QImage::Format_RGB32);
    small.fill(QColor(200, 30, 90));
    const QByteArray whole = ReportTestJpeg(small);
    // The untouched file must decode, otherwise the refusals below would prove nothing about the
    // changed sizes.
    ASSERT_FALSE(DecodeJpeg(whole).isNull());

    // The first three files claim a size they do not contain, each breaking the limit in a
    // different way; the last has a correct header but loses the final quarter of its data.
    struct {
        const char* Name;
        QByteArray Data;
    } const refused[] = {
        {"20000 x 20000 claimed", ReportTestJpeg(small, 20000, 20000)},
        {"8001 wide", ReportTestJpeg(small, 8001, 16)},
        {"8001 high", ReportTestJpeg(small, 16, 8001)},
        {"cut after the header", whole.left(whole.size() * 3 / 4)},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.Name);
        // ReportTestJpeg returns empty data if it finds no frame header. An empty input is refused
        // as well, so without this check the case would pass for the wrong reason.
        ASSERT_FALSE(c.Data.isEmpty());
        QElapsedTimer timer;
        timer.start();
        EXPECT_TRUE(DecodeJpeg(c.Data).isNull());
        // A time limit as a sign that the picture is refused from its header, without the work of
        // filling 20000 x 20000 pixels.
        EXPECT_LT(timer.elapsed(), 1000);
    }

    // The largest side allowed still decodes.
    QImage wide(8000, 8, QImage::Format_RGB32);
    wide.fill(Qt::white);
    // 8000 decodes and 8001 above does not, so the two cases pin the limit from both sides.
    EXPECT_EQ(DecodeJpeg(ReportTestJpeg(wide)).size(), QSize(8000, 8));

    // A picture view refuses such a file with its message, so the certificate goes on without it.
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString file = dir.filePath(QStringLiteral("logo.jpg"));
    {
        // The inner block closes the file, so its bytes are on disk before the view loads it.
        QFile out(file);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(refused[0].Data);
    }
    TPictureView view(QStringLiteral("Logo"), nullptr);
    // DecodeJpeg reports a refusal as a null image, while the view turns it into an exception that
    // its caller can handle.
    EXPECT_THROW(view.LoadFromFile(file), EReportError);
}

} // namespace
} // namespace velmora::platform::report
