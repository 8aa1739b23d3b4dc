// The band-report engine: what its PDF shows as read back by the poppler tools (pdftotext,
// pdffonts, pdfimages, pdfinfo), the dataset and before-print protocol, and template errors.
#include "platform/report/Report.h"

#include "support/QtPrinters.h"

#include <QDir>
#include <QFile>
#include <QImageReader>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace velmora::platform::report {
namespace {

const QString ReportTestTemplatesDir = QDir::cleanPath(QStringLiteral(VELMORA_TEST_DATA_DIR "/../../resources/Templates/Reports"));

// Runs a poppler tool; an empty optional when the tool is not installed.
std::optional<QString> ReportTestRunTool(const QString& ATool, const QStringList& AArguments)
{
    const QString program = QStandardPaths::findExecutable(ATool);
    if (program.isEmpty())
        return std::nullopt;
    QProcess process;
    process.start(program, AArguments);
    if (!process.waitForFinished(60000) || process.exitCode() != 0)
        return QStringLiteral("<%1 failed: %2>").arg(ATool, QString::fromUtf8(process.readAllStandardError()));
    return QString::fromUtf8(process.readAllStandardOutput());
}

#define REPORT_TEST_TOOL(VAR, TOOL, ...)                                                                   \
    const std::optional<QString> VAR##Opt = ReportTestRunTool(QStringLiteral(TOOL), __VA_ARGS__);       \
    if (!VAR##Opt)                                                                                         \
        GTEST_SKIP() << TOOL " is not installed";                                                        \
    const QString VAR = *VAR##Opt

// The text of each page of a PDF, laid out as printed.
QStringList ReportTestPdfPages(const QString& APdf)
{
    const std::optional<QString> text = ReportTestRunTool(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), APdf, QStringLiteral("-")});
    if (!text)
        return {};
    QStringList pages = text->split(QLatin1Char('\f'));
    if (!pages.isEmpty() && pages.back().trimmed().isEmpty())
        pages.pop_back();
    return pages;
}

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
         "font": {"size": 19, "bold": true}},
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

class ReportTable : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(FDir.isValid());
        FReport.LoadFromData(ReportTestTableTemplate, ReportTestTemplatesDir);
        TUserDataSet& rows = FReport.AddDataSet(QStringLiteral("Rows"), {QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("Pass")});
        rows.OnOpen = [this](TUserDataSet& ADataSet) { ADataSet.SetRowCount(FRows); };
        rows.OnGetValue = [&rows](const QString& AField) {
            if (AField == QLatin1String("Pass"))
                return QStringLiteral("PASS");
            return QStringLiteral("%1%2").arg(AField).arg(rows.RecNo());
        };
        FReport.SetVariable(QStringLiteral("Title"), QStringLiteral("Table"));
    }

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
    const QStringList pages = ReportTestPdfPages(Pdf());
    if (pages.isEmpty())
        GTEST_SKIP() << "pdftotext is not installed";
    ASSERT_EQ(pages.size(), 1);
    const QString& page = pages[0];
    EXPECT_TRUE(page.contains(QLatin1String("Title: Table"))) << page.toStdString();
    EXPECT_TRUE(page.contains(QRegularExpression(QStringLiteral("Alpha +Beta +P/F")))) << page.toStdString();
    for (const char* row : {"A0 +B0 +PASS", "A1 +B1 +PASS", "A2 +B2 +PASS"})
        EXPECT_TRUE(page.contains(QRegularExpression(QString::fromLatin1(row)))) << row;
    EXPECT_TRUE(page.contains(QLatin1String("End of table")));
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
    REPORT_TEST_TOOL(info, "pdfinfo", {pdf});
    const QRegularExpressionMatch pagesLine = QRegularExpression(QStringLiteral("Pages:\\s+(\\d+)")).match(info);
    ASSERT_TRUE(pagesLine.hasMatch()) << info.toStdString();
    const int total = pagesLine.captured(1).toInt();
    ASSERT_GE(total, 3);
    EXPECT_EQ(total, FReport.PreparedPageCount());
    const QStringList pages = ReportTestPdfPages(pdf);
    ASSERT_EQ(pages.size(), total);
    int rowsSeen = 0;
    for (int i = 0; i < total; ++i) {
        SCOPED_TRACE(i);
        EXPECT_TRUE(pages[i].contains(QRegularExpression(QStringLiteral("Alpha +Beta +P/F"))));
        EXPECT_TRUE(pages[i].contains(QStringLiteral("Page %1 of %2").arg(i + 1).arg(total)));
        rowsSeen += static_cast<int>(pages[i].count(QRegularExpression(QStringLiteral("A\\d+ +B\\d+ +PASS"))));
        EXPECT_EQ(pages[i].contains(QLatin1String("Title: Table")), i == 0);
    }
    EXPECT_EQ(rowsSeen, 150);
    // Rows continue in order across the break, none lost or doubled.
    EXPECT_TRUE(pages[1].contains(QRegularExpression(QStringLiteral("\\bA%1 ").arg(pages[0].count(QRegularExpression(QStringLiteral("A\\d+ +B")))))));
}

TEST_F(ReportTable, VariableValuesPrintAsTheyStand)
{
    const QString value = QStringLiteral("It's \"quoted\" [Page#] [Rows.A] <b>");
    FReport.SetVariable(QStringLiteral("Title"), value);
    FReport.PrepareReport();
    EXPECT_EQ(FReport.PreparedTexts(0).front(), QStringLiteral("Title: ") + value);
    const QStringList pages = ReportTestPdfPages(Pdf());
    if (pages.isEmpty())
        GTEST_SKIP() << "pdftotext is not installed";
    EXPECT_TRUE(pages[0].contains(QStringLiteral("Title: ") + value)) << pages[0].toStdString();
}

TEST_F(ReportTable, SeveralPreparesMakeOneDocumentCountedWhole)
{
    FReport.PrepareReport();
    FReport.SetVariable(QStringLiteral("Title"), QStringLiteral("Second"));
    FReport.PrepareReport(false);
    ASSERT_EQ(FReport.PreparedPageCount(), 2);
    const QStringList pages = ReportTestPdfPages(Pdf());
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

TEST_F(ReportTable, PdfEmbedsEveryFontAndThePicture)
{
    FReport.PrepareReport();
    const QString pdf = Pdf();
    REPORT_TEST_TOOL(fonts, "pdffonts", {pdf});
    const QStringList lines = fonts.split(QLatin1Char('\n'), Qt::SkipEmptyParts).mid(2);
    ASSERT_FALSE(lines.isEmpty()) << fonts.toStdString();
    for (const QString& line : lines) {
        SCOPED_TRACE(line.toStdString());
        EXPECT_TRUE(line.contains(QLatin1String("LiberationSans")));
        // Columns: name, type, encoding, emb, sub, uni, object, id.
        const QStringList columns = line.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        ASSERT_GE(columns.size(), 7);
        EXPECT_EQ(columns[columns.size() - 5], QStringLiteral("yes"));
    }
    EXPECT_TRUE(fonts.contains(QLatin1String("LiberationSans-Bold")));
    REPORT_TEST_TOOL(images, "pdfimages", {QStringLiteral("-list"), pdf});
    const QStringList imageLines = images.split(QLatin1Char('\n'), Qt::SkipEmptyParts).mid(2);
    ASSERT_EQ(imageLines.size(), 1) << images.toStdString();
    const QStringList columns = imageLines[0].split(QLatin1Char(' '), Qt::SkipEmptyParts);
    // page num type width height: the logo's own 250 x 68 pixels.
    ASSERT_GE(columns.size(), 5);
    EXPECT_EQ(columns[3], QStringLiteral("250"));
    EXPECT_EQ(columns[4], QStringLiteral("68"));
}

} // namespace
} // namespace velmora::platform::report
