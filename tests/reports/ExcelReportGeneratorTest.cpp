// The Excel certificate of the committed result fixture, read back with openpyxl under a pinned
// locale whose decimal separator is a comma.
#include "reports/ReportGeneratorUnit2.h"

#include "reports/ExcelUnit.h"
#include "reports/ReportDataUnit.h"
#include "reports/ReportsTestHelpers.h"
#include "reports/ReportsWorkbookReader.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <utility>

namespace velmora::reports::excelcertificatetests {

namespace {

// VELMORA_TEST_DATA_DIR has to be a string literal, because it is joined to the relative path at
// compile time; cleanPath then folds the ".." away.
const QString ExcelCertificateFixture =
    QDir::cleanPath(QStringLiteral(VELMORA_TEST_DATA_DIR "/../reports/data/ResultFixture.xml"));

class ExcelReportGeneratorTest : public reportstests::ReportsOptionsFixture {
protected:
    // The base fixture is set up first. A failed ASSERT here keeps the test body from running, so
    // the tests may call Channels.back() without checking for an empty list.
    void SetUp() override
    {
        ReportsOptionsFixture::SetUp();
        ASSERT_TRUE(FDir.isValid());
        FReport.SetXMLFileName(ExcelCertificateFixture);
        FReport.InitReport();
        ASSERT_FALSE(FReport.Channels.empty());
    }
    // Writes FReport as it stands at the call, so a test makes its changes to the report
    // beforehand. A failed read is only an EXPECT and returns an empty object; callers therefore
    // assert the row count before they index rows.
    QJsonObject WriteAndReadBack(const QString& AFileName)
    {
        TExcelReportGenerator().CreateExcel(AFileName, FReport);
        QString error;
        QJsonObject book = workbooktests::ReadWorkbook(AFileName, error);
        EXPECT_FALSE(book.isEmpty()) << error.toStdString();
        return book;
    }
    QList<QStringList> Rows(const QJsonObject& ABook, const QString& ASheet)
    {
        return workbooktests::WorkbookRows(workbooktests::WorkbookSheet(ABook, ASheet));
    }

    QTemporaryDir FDir;
    // Tests change this report in place; the fixture object, and with it the report, is new for
    // each test.
    TDeviceReport FReport;
};

QStringList ExcelCertificateTexts(std::initializer_list<const char*> ATexts)
{
    QStringList result;
    for (const char* text : ATexts)
        result << QString::fromUtf8(text);
    return result;
}

} // namespace

TEST_F(ExcelReportGeneratorTest, WorkbookOfTheFixture)
{
    // The German locale holds for the rest of the test, for writing as well as for reading back. A
    // number formatted through the locale would show a comma, which the checks below look for.
    reportstests::TReportsScopedLocale german(QLocale(QLocale::German, QLocale::Germany));
    // A group name longer than a sheet title may be, with a row of three captions.
    const QString longName = QStringLiteral("Functionality of the rack's extra output");
    // 40 characters against the 31 that Excel allows in a sheet title: the sheet expected below
    // keeps the first 31 and loses "ra output".
    ASSERT_EQ(longName.size(), 40);
    // The added group goes to the last channel, whose rows carry "Channel 2" in the Module column.
    TChannelSection& channel2 = *FReport.Channels.back();
    TTestGroup& group = channel2.AddGroup(longName, 200);
    auto row = std::make_unique<TFuncTestData>();
    row->Name = QStringLiteral("Output 1");
    row->Description = QStringLiteral("Port 1,2"); // a text: its comma stays, as on the certificate
    row->Pass = true;
    group.Tests.push_back(std::move(row));
    // The group is entered twice, in the channel that owns its rows and in the report's own
    // TestGroups, with the same name and the same number 200 in both places.
    FReport.TestGroups.AddConnection(longName, &channel2, 200);
    // Added last, so that header.back() below is this entry. Its comma is expected back as a
    // point, "1.5 V", unlike the one in "Port 1,2".
    FReport.Header.HeaderEntries.AddEntry(QStringLiteral("Supply"), QStringLiteral("1,5 V"));

    // Neither Reports nor 12345 exists in the fresh temporary folder, so the generator has to make
    // both before it can save.
    const QString fileName = FDir.filePath(QStringLiteral("Reports/12345/12345-2024-007.xlsx"));
    const QJsonObject book = WriteAndReadBack(fileName);
    ASSERT_TRUE(QFile::exists(fileName)); // the missing folders were made

    // The whole list is compared, so the order counts too: header and devices first, then the test
    // groups, with the group added above at the end.
    EXPECT_EQ(workbooktests::WorkbookSheetTitles(book),
              ExcelCertificateTexts({"Header", "External devices", "Analog input accuracy", "Analog input linearity",
                                     "Noise floor", "Low pass filter", "Bridge", "Frequency accuracy",
                                     "Functionality tests", "Functionality of the rack's ext"}));
    EXPECT_EQ(book.value(QStringLiteral("active")).toString(), QStringLiteral("Header"));

    const QList<QStringList> header = Rows(book, QStringLiteral("Header"));
    ASSERT_GE(header.size(), 3);
    EXPECT_EQ(header[0], ExcelCertificateTexts({"Name", "Value"}));
    EXPECT_EQ(header[1], ExcelCertificateTexts({"Unit under test", "AI8"}));
    EXPECT_EQ(header.back(), ExcelCertificateTexts({"Supply", "1.5 V"}));
    // One row more than there are entries, for the caption row "Name", "Value".
    EXPECT_EQ(header.size(), FReport.Header.HeaderEntries.Count() + 1);
    // The calibration time "05.03.2024 14:07:09" is a date and time shown as the certificate shows
    // it.
    const QJsonObject headerSheet = workbooktests::WorkbookSheet(book, QStringLiteral("Header"));
    // The tables of kinds and formats are addressed like the rows: index i, column 1 describes the
    // same cell as header[i][1]. value() gives an empty result outside the table, so a missing
    // cell fails the check instead of crashing.
    const QList<QStringList> headerKinds = workbooktests::WorkbookCellTable(headerSheet, QStringLiteral("kinds"));
    const QList<QStringList> headerFormats = workbooktests::WorkbookCellTable(headerSheet, QStringLiteral("formats"));
    // Without this flag a header that lacks the time altogether would pass, since the checks in
    // the loop would not run at all.
    bool sawTime = false;
    for (qsizetype i = 0; i < header.size(); ++i) {
        if (header[i].value(1) == QStringLiteral("2024-03-05T14:07:09")) {
            sawTime = true;
            EXPECT_EQ(headerKinds.value(i).value(1), QStringLiteral("date"));
            EXPECT_EQ(headerFormats.value(i).value(1), QStringLiteral("dd.mm.yyyy hh:mm:ss"));
        }
    }
    EXPECT_TRUE(sawTime);

    // The instruments with their serial numbers, as the certificate lists them; the due date a
    // date shown in the certificate's date format, "/" (no date) a text.
    const QJsonObject devices = workbooktests::WorkbookSheet(book, QStringLiteral("External devices"));
    EXPECT_EQ(workbooktests::WorkbookRows(devices),
              (QList<QStringList>{
                  ExcelCertificateTexts({"Company", "Name", "Description", "Serial no.", "Certificate no.", "Due date"}),
                  ExcelCertificateTexts({"Acme Instruments", "Cal 55", "Calibrator", "C-1", "K-9", "2027-01-31T00:00:00"}),
                  ExcelCertificateTexts({"", "Shunt 10", "", "", "/", "/"})}));
    // Row 1 is the first instrument and column 5 the due date. Its type is checked apart from its
    // text, because a date stored as text could read back the same.
    EXPECT_EQ(workbooktests::WorkbookCellTable(devices, QStringLiteral("kinds")).value(1).value(5), QStringLiteral("date"));
    EXPECT_EQ(workbooktests::WorkbookCellTable(devices, QStringLiteral("formats")).value(1).value(5),
              QStringLiteral("dd.mm.yyyy hh:mm:ss"));
    EXPECT_EQ(workbooktests::WorkbookCellTable(devices, QStringLiteral("kinds")).value(2).value(5), QStringLiteral("text"));

    // The rows of the first channel, then those of the second; 10.0012 V against 10 V with
    // 0.002 V + 0.01 % of 10 V is an error of 0.0012 V in a band of 0.003 V: 40 %.
    const QList<QStringList> accuracy = Rows(book, QStringLiteral("Analog input accuracy"));
    // The caption row and three value rows: two of "AI 1" and one of "Channel 3".
    ASSERT_EQ(accuracy.size(), 4);
    EXPECT_EQ(accuracy[0].first(), QStringLiteral("Module"));
    EXPECT_EQ(accuracy[0].last(), QStringLiteral("P/F"));
    const QStringList first = accuracy[1];
    EXPECT_EQ(first.first(), QStringLiteral("AI 1"));
    // Numbers as numbers, shown with the certificate's digits: 10.0012, 0.0030, 40.00, 1.2E-03.
    const QJsonObject accuracySheet = workbooktests::WorkbookSheet(book, QStringLiteral("Analog input accuracy"));
    const QStringList kinds = workbooktests::WorkbookCellTable(accuracySheet, QStringLiteral("kinds")).value(1);
    const QStringList formats = workbooktests::WorkbookCellTable(accuracySheet, QStringLiteral("formats")).value(1);
    // Stored value and display format are checked separately: 0.003 is stored as it is and only
    // shown as 0.0030 by "0.0000". The error share is 0.0012 / 0.003 = 0.4, stored as 40 and shown
    // as 40.00.
    for (const auto& [value, format] : {std::pair{"10.0012", "0.0000"}, std::pair{"0.003", "0.0000"},
                                        std::pair{"40", "0.00"}, std::pair{"0.0012", "0.0E+00"}}) {
        SCOPED_TRACE(value);
        // indexOf compares whole cells, so "40" cannot match a part of another number. The
        // position found also picks the cell's kind and format from the parallel lists.
        const qsizetype at = first.indexOf(QString::fromLatin1(value));
        ASSERT_GE(at, 0) << first.join(QLatin1Char('|')).toStdString();
        EXPECT_EQ(kinds.value(at), QStringLiteral("number"));
        EXPECT_EQ(formats.value(at), QString::fromLatin1(format));
    }
    EXPECT_EQ(first.last(), QStringLiteral("PASS"));
    EXPECT_EQ(accuracy[2].first(), QStringLiteral("AI 1"));
    EXPECT_EQ(accuracy[3].first(), QStringLiteral("Channel 3"));
    EXPECT_EQ(accuracy[3].last(), QStringLiteral("FAIL"));
    // Each row must be as wide as the caption row, so that values stay under their captions, and
    // no cell may hold a comma, which the German locale would have brought in.
    for (const QStringList& line : accuracy) {
        SCOPED_TRACE(line.join(QLatin1Char('|')).toStdString());
        EXPECT_EQ(line.size(), accuracy[0].size());
        for (const QString& cell : line)
            EXPECT_FALSE(cell.contains(QLatin1Char(',')));
    }

    // The fields do not land under captions of the same name: Description, "Port 1,2", stands in
    // the Range column and Name, "Output 1", in the Description column.
    EXPECT_EQ(Rows(book, QStringLiteral("Functionality of the rack's ext")),
              (QList<QStringList>{ExcelCertificateTexts({"Module", "Range", "Description", "P/F"}),
                                  ExcelCertificateTexts({"Channel 2", "Port 1,2", "Output 1", "PASS"})}));
}

TEST_F(ExcelReportGeneratorTest, CaptionsComeFromTheFirstChannelThatHasRowsOfTheGroup)
{
    // Analog input accuracy in "AI 1" shows a range column that "Channel 3" (no Bivane) has too;
    // the captions of row 1 and the columns of every value row line up with the first channel.
    const QJsonObject book = WriteAndReadBack(FDir.filePath(QStringLiteral("certificate.xlsx")));
    const QList<QStringList> accuracy = Rows(book, QStringLiteral("Analog input accuracy"));
    ASSERT_FALSE(accuracy.isEmpty());
    // Relies on the fixture: the second channel must have this group with at least one row, as the
    // lookup result is used directly.
    const TTestData& firstRow = *FReport.Channels[1]->FindGroupByName(QStringLiteral("Analog input accuracy"))->Tests[0];
    QStringList expected{QStringLiteral("Module")};
    // The captions are asked for by index until the first empty one, which ends the list; Module
    // and P/F are added around them by the generator and so by hand here.
    for (int i = 0; !firstRow.GetRealHeaderString(i).isEmpty(); ++i)
        expected << firstRow.GetRealHeaderString(i);
    expected << QStringLiteral("P/F");
    EXPECT_EQ(accuracy[0], expected);
    // value(1) and mid(0, 1) turn a missing row into an empty list, so a missing sheet row shows
    // up as a failed comparison.
    EXPECT_EQ(Rows(book, QStringLiteral("Bridge")).value(1).mid(0, 1), QStringList{QStringLiteral("Channel 2")});
    EXPECT_EQ(Rows(book, QStringLiteral("Functionality tests")).value(1).value(0), QStringLiteral("Motherboard"));
}

TEST_F(ExcelReportGeneratorTest, ATitleTheWorkbookRefusesFailsTheCertificate)
{
    TChannelSection& channel = *FReport.Channels.back();
    // Excel does not allow a slash in a sheet title. Shortening, as for the long name, would not
    // help, so the generator is expected to throw.
    TTestGroup& group = channel.AddGroup(QStringLiteral("In/out"), 300);
    group.Tests.push_back(std::make_unique<TFuncTestData>());
    FReport.TestGroups.AddConnection(QStringLiteral("In/out"), &channel, 300);
    const QString fileName = FDir.filePath(QStringLiteral("refused.xlsx"));
    EXPECT_THROW(TExcelReportGenerator().CreateExcel(fileName, FReport), EExcelError);
    // The refusal must come before anything is saved, leaving no partial certificate behind.
    EXPECT_FALSE(QFile::exists(fileName));
}

} // namespace velmora::reports::excelcertificatetests
