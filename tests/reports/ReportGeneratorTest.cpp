// The device certificate: its file names (serial folder, sanitising, names that would leave the
// report folder, the "_fail" suffix), what its datasets print over the committed result fixture and
// small reports (values, unknown fields, due dates, row colours), the column widths, and the PDF
// as poppler's tools read it (texts, page breaks, embedded fonts, pictures) and the Excel file.
#include "reports/ReportGeneratorUnit2.h"
#include "support/ExternalTools.h"

#include "core/ProgramFolder.h"
#include "core/runtime/Exception.h"
#include "reports/ReportDataUnit.h"
#include "reports/ReportsTestHelpers.h"
#include "reports/ReportsWorkbookReader.h"
#include "support/QtPrinters.h"

#include <QDir>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>

namespace velmora::reports {
namespace {

using reportstests::ReportsOptionsFixture;
using reportstests::ReportsToolTableRows;

// The path is built from the test data macro by stepping up to its sibling "reports/data".
// cleanPath folds the ".." by text alone and does not check the disk, so a missing file shows up
// only when a report is read.
const QString KCertificateFixture =
    QDir::cleanPath(QStringLiteral(VELMORA_TEST_DATA_DIR "/../reports/data/ResultFixture.xml"));

// gtest builds a new fixture object for each test, so FHeader starts fresh in each one. Inside a
// test it is reused between cases, which is why the loops assign the fields they vary on every
// pass.
class CertificateFileName : public ReportsOptionsFixture {
protected:
    THeaderSection FHeader;
};

// The folder is the first serial that is not empty, in the order system, motherboard, device, and
// the certificate number names the file below it. Characters that are unsafe in a path are
// replaced one for one by "_", while dots stay: "../x" becomes ".._x", a plain name with no
// separator left in it.
TEST_F(CertificateFileName, SerialFolderAndCertificateNumberFollowTheRule)
{
    struct TCase {
        const char* Name;
        const char* SystemSN;
        const char* MotherboardSN;
        const char* SerialNumber;
        const char* Certificate;
        const char* Expected; // below the root
    };
    // The last case uses serial "../../etc" with certificate "x-1" and expects ".._.._etc-1": the
    // part before the dash gives way to the device serial, and both slashes of that serial are
    // then replaced as they are in a folder name.
    const TCase cases[] = {
        {"system serial first", "SYS1", "MB7", "S9", "S9-17", "SYS1/S9-17.pdf"},
        {"motherboard when no system serial", "", "MB7", "S9", "S9-17", "MB7/S9-17.pdf"},
        {"device serial last", "", "", "S9", "S9-17", "S9/S9-17.pdf"},
        {"slash and colon", "12/34:56", "", "S9", "S9-17", "12_34_56/S9-17.pdf"},
        {"backslash makes no nested folder", "A\\B", "", "S9", "S9-17", "A_B/S9-17.pdf"},
        {"parent folder in a serial stays inside", "../x", "", "S9", "S9-17", ".._x/S9-17.pdf"},
        {"every unsafe character", "a*b?c\"d<e>f|g", "", "S9", "S9-17", "a_b_c_d_e_f_g/S9-17.pdf"},
        // The certificate number starts with the device serial.
        {"parent folder in a certificate number", "SYS1", "", "../../etc", "x-1", "SYS1/.._.._etc-1.pdf"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        FHeader.SystemSN = QString::fromUtf8(c.SystemSN);
        FHeader.MotherboardSN = QString::fromUtf8(c.MotherboardSN);
        FHeader.SerialNumber = QString::fromUtf8(c.SerialNumber);
        FHeader.SetCertificateNo(QString::fromUtf8(c.Certificate));
        // A passed result keeps the "_fail" suffix out of the names whatever the option says, so
        // the table tests folders and sanitising alone.
        FHeader.CalibrationPass = true;
        const QString name = BuildCertificateFileName(FHeader, QStringLiteral("/data/Reports"), QStringLiteral("pdf"));
        EXPECT_EQ(name, QStringLiteral("/data/Reports/") + QString::fromUtf8(c.Expected));
        // The comparison above looks at the raw text. This one resolves any ".." segments first,
        // so a name that merely starts with the root but climbs out of it would fail here.
        EXPECT_TRUE(QDir::cleanPath(name).startsWith(QStringLiteral("/data/Reports/")));
    }
}

// "." and ".." hold no character that the sanitising replaces, so they would reach the path
// unchanged and point at the root itself or its parent. The builder must throw for them instead of
// returning a name.
TEST_F(CertificateFileName, CurrentAndParentFolderNamesAreRefused)
{
    FHeader.SerialNumber = QStringLiteral("S9");
    FHeader.SetCertificateNo(QStringLiteral("S9-17"));
    for (const char* serial : {".", ".."}) {
        SCOPED_TRACE(serial);
        FHeader.SystemSN = QString::fromUtf8(serial);
        EXPECT_THROW(BuildCertificateFileName(FHeader, QStringLiteral("/data/Reports"), QStringLiteral("pdf")),
                     core::Exception);
    }
    // The system serial now gives a valid folder and takes precedence over the device serial, so
    // this throw has to come from the file name part and not from the folder.
    FHeader.SystemSN = QStringLiteral("SYS1");
    FHeader.SerialNumber = QStringLiteral("..");
    FHeader.SetCertificateNo(QStringLiteral(".."));
    EXPECT_THROW(BuildCertificateFileName(FHeader, QStringLiteral("/data/Reports"), QStringLiteral("pdf")),
                 core::Exception);
}

// The customer serial is looked up by the serial that would have named the folder, here the
// motherboard's because the system serial is empty. It goes through the same sanitising, so
// "CUST/1" becomes "CUST_1" and no nested folder appears. The certificate number keeps both of its
// dashes.
TEST_F(CertificateFileName, CustomerSerialNamesTheFolder)
{
    AddCustomSerial(QStringLiteral("MB7"), QStringLiteral("CUST/1"));
    FHeader.MotherboardSN = QStringLiteral("MB7");
    FHeader.SerialNumber = QStringLiteral("S9");
    FHeader.SetCertificateNo(QStringLiteral("S9-2024-7"));
    FHeader.CalibrationPass = true;
    EXPECT_EQ(BuildCertificateFileName(FHeader, QStringLiteral("/r"), QStringLiteral("pdf")),
              QStringLiteral("/r/CUST_1/S9-2024-7.pdf"));
}

// The suffix needs a failed result and the option together; either one alone leaves the name
// plain. It goes before the extension, so the PDF and the workbook of one result share the same
// stem.
TEST_F(CertificateFileName, FailSuffixOnlyForAFailedResultWithTheOptionOn)
{
    struct TCase {
        bool Pass;
        bool Option;
        const char* Pdf;
        const char* Excel;
    };
    const TCase cases[] = {
        {false, true, "/r/S9/S9-17_fail.pdf", "/r/S9/S9-17_fail.xlsx"},
        {false, false, "/r/S9/S9-17.pdf", "/r/S9/S9-17.xlsx"},
        {true, true, "/r/S9/S9-17.pdf", "/r/S9/S9-17.xlsx"},
    };
    FHeader.SerialNumber = QStringLiteral("S9");
    FHeader.SetCertificateNo(QStringLiteral("S9-17"));
    for (const TCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "pass " << c.Pass << " option " << c.Option);
        FHeader.CalibrationPass = c.Pass;
        FOptions.SetUseFailSuffixForPDFReports(c.Option);
        // The root is passed with a trailing slash here and without one in the next call. Both
        // must give exactly one slash between root and folder.
        EXPECT_EQ(BuildCertificateFileName(FHeader, QStringLiteral("/r/"), QStringLiteral("pdf")),
                  QString::fromUtf8(c.Pdf));
        EXPECT_EQ(BuildCertificateFileName(FHeader, QStringLiteral("/r"), QStringLiteral("xlsx")),
                  QString::fromUtf8(c.Excel));
    }
}

// ---------------------------------------------------------------------------------------------

class CertificateDataSets : public ReportsOptionsFixture {
protected:
    // The file name has to be set before InitReport reads the result. The tests then look at
    // Columns and Tests directly, without a generator run, so the captions and the row order of
    // each group are prepared here.
    void SetUp() override
    {
        ReportsOptionsFixture::SetUp();
        FReport.SetXMLFileName(KCertificateFixture);
        FReport.InitReport();
        for (const auto& channel : FReport.Channels) {
            for (const auto& group : channel->TestGroups) {
                group->PrepareColumns();
                group->Sort();
            }
        }
    }
    // The row of the group connection of that name.
    int GroupRow(const char* AName) const
    {
        // Tests look a group up by name so that they do not depend on its position in the fixture.
        // The comparison is exact, and the first match wins.
        for (int i = 0; i < FReport.TestGroups.Count(); ++i) {
            if (FReport.TestGroups[i].GroupName == QLatin1String(AName))
                return i;
        }
        // ADD_FAILURE marks the test as failed but does not stop it, since the ASSERT macros
        // cannot be used in a function that returns a value. The caller gets -1 and has to stop by
        // itself before using it as an index.
        ADD_FAILURE() << "no group " << AName;
        return -1;
    }
    TDeviceReport FReport;
    TOverviewReport FOverview;
    // FData is built from the two reports above, so it must stay declared after them: members are
    // constructed in declaration order. It reads them live, as the overview test fills FOverview
    // after this construction and sees the new rows.
    TCertificateDataSets FData{FReport, FOverview};
};

// Red needs both the exact name "Calibration status" and a value that is not PASS. Row 1 meets
// both, row 2 has the passing value, and row 3 says FAIL but differs in the case of its first
// letter, so it stays black.
TEST_F(CertificateDataSets, HeaderLinesPrintRedOnlyForAStatusOtherThanPass)
{
    TDeviceReport report;
    report.Header.HeaderEntries.AddEntry(QStringLiteral("Serial number"), QStringLiteral("12345"));
    report.Header.HeaderEntries.AddEntry(QStringLiteral("Calibration status"), QStringLiteral("FAIL"));
    report.Header.HeaderEntries.AddEntry(QStringLiteral("Calibration status"), QStringLiteral("PASS"));
    report.Header.HeaderEntries.AddEntry(QStringLiteral("calibration status"), QStringLiteral("FAIL"));
    const TCertificateDataSets data(report, FOverview);

    // Two of the entries share one name and both are counted: a repeated name adds a row and does
    // not overwrite the earlier one.
    ASSERT_EQ(data.HeaderCount(), 4);
    EXPECT_EQ(data.HeaderValue(0, QStringLiteral("Name")), QStringLiteral("Serial number"));
    EXPECT_EQ(data.HeaderValue(0, QStringLiteral("Value")), QStringLiteral("12345"));
    EXPECT_EQ(data.HeaderFontColor(0), QColor(0, 0, 0));
    EXPECT_EQ(data.HeaderFontColor(1), QColor(255, 0, 0));
    EXPECT_EQ(data.HeaderFontColor(2), QColor(0, 0, 0));
    EXPECT_EQ(data.HeaderFontColor(3), QColor(0, 0, 0)) << "the name is compared exactly";
}

// The due date is stored as text and converted each time the value is asked for. Only a
// day.month.year text is accepted as input: "2027-01-31" prints a slash even though it looks just
// like the output of the template set here. "30.12.1899" is a well-formed date, yet it prints as
// if no date were given.
TEST_F(CertificateDataSets, InstrumentDueDatesUseTheUserTemplateOrPrintASlash)
{
    FOptions.SetCalibrationDateFormat(QStringLiteral("%yyyy-%mm-%dd"));
    TExtDeviceDesc device;
    device.Company = QStringLiteral("Acme");
    device.SerialNumber = QStringLiteral("C-1");
    device.CertificateNo = QStringLiteral("K-9");
    const struct {
        const char* DueDate;
        const char* Printed;
    } cases[] = {{"31.01.2027", "2027-01-31"}, {"", "/"}, {"soon", "/"}, {"2027-01-31", "/"}, {"30.12.1899", "/"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.DueDate);
        device.DueDate = QString::fromUtf8(c.DueDate);
        EXPECT_EQ(TCertificateDataSets::ExtDeviceValue(device, QStringLiteral("DueDate")), QString::fromUtf8(c.Printed));
    }
    // The field names of the data set differ from the member names: "SN" reads SerialNumber and
    // "CertNo" reads CertificateNo. A template that asks for a value has to use these short names.
    EXPECT_EQ(TCertificateDataSets::ExtDeviceValue(device, QStringLiteral("SN")), QStringLiteral("C-1"));
    EXPECT_EQ(TCertificateDataSets::ExtDeviceValue(device, QStringLiteral("CertNo")), QStringLiteral("K-9"));
    EXPECT_EQ(TCertificateDataSets::ExtDeviceValue(device, QStringLiteral("Company")), QStringLiteral("Acme"));

    ASSERT_EQ(FData.ExtDevicesCount(), 2) << "the fixture's calibrator and shunt";
    EXPECT_EQ(FData.ExtDevicesValue(0, QStringLiteral("DueDate")), QStringLiteral("2027-01-31"));
    EXPECT_EQ(FData.ExtDevicesValue(1, QStringLiteral("DueDate")), QStringLiteral("/"));
    EXPECT_EQ(FData.ExtDevicesValue(0, QStringLiteral("Name")), QStringLiteral("Cal 55"));
}

// A value is addressed by group, then by channel within that group, then by row within that
// channel's group. A channel number of -1 means that no channel row has been reached, so there is
// a group name but no captions yet.
TEST_F(CertificateDataSets, GroupsChannelsAndRowsFollowTheRecordNumbers)
{
    const int accuracy = GroupRow("Analog input accuracy");
    ASSERT_GE(accuracy, 0);
    EXPECT_EQ(FData.TestGroupCount(), FReport.TestGroups.Count());
    EXPECT_EQ(FData.TestGroupValue(accuracy, -1, QStringLiteral("Name")), QStringLiteral("Analog input accuracy"));
    EXPECT_EQ(FData.TestGroupValue(accuracy, -1, QStringLiteral("0")), QStringLiteral("?"))
        << "no channel row yet: no current test group";
    ASSERT_EQ(FData.ChannelCount(accuracy), 2);
    EXPECT_EQ(FData.ChannelValue(accuracy, 0, QStringLiteral("ChannelName")), QStringLiteral("AI 1"));
    EXPECT_EQ(FData.ChannelValue(accuracy, 1, QStringLiteral("ChannelName")), QStringLiteral("Channel 3"));
    // A group number out of range gives an empty channel name, whereas an unknown caption or cell
    // gives "?". The two cases are kept apart on purpose in the checks of this test.
    EXPECT_EQ(FData.ChannelValue(-1, 0, QStringLiteral("ChannelName")), QString());

    // The pointer refers to the group object inside FReport and is not a copy, which the
    // comparison below proves. It is valid only as long as the report keeps its channels.
    const TTestGroup* group = FData.CurrentTestGroup(accuracy, 1);
    ASSERT_NE(group, nullptr);
    // Channel 1 of this group is Channels[2] of the report, because channels without the group are
    // left out of the count. The group's channel number must therefore not be used as an index
    // into Channels.
    EXPECT_EQ(group, FReport.Channels[2]->FindGroupByName(QStringLiteral("Analog input accuracy")));
    ASSERT_FALSE(group->Columns.isEmpty());
    EXPECT_EQ(FData.TestGroupValue(accuracy, 1, QStringLiteral("0")), group->Columns.at(0));
    // Captions are asked for by column number written as text. A number past the last column and a
    // word that is no number both give "?" instead of reading outside the list.
    EXPECT_EQ(FData.TestGroupValue(accuracy, 1, QStringLiteral("12")), QStringLiteral("?"));
    EXPECT_EQ(FData.TestGroupValue(accuracy, 1, QStringLiteral("Caption")), QStringLiteral("?"));

    // Channel 3's one row failed; AI 1's two passed.
    ASSERT_EQ(FData.TestDataCount(accuracy, 1), 1);
    EXPECT_EQ(FData.TestDataValue(accuracy, 1, 0, QStringLiteral("Pass")), QStringLiteral("FAIL"));
    EXPECT_EQ(FData.TestDataValue(accuracy, 1, 0, QStringLiteral("0")), group->Tests.front()->GetRealDataString(0));
    // Field names are matched exactly, so a trailing blank already makes the field unknown. A row
    // number past the end, such as row 5 of a single row in the next check, is answered the same
    // way.
    EXPECT_EQ(FData.TestDataValue(accuracy, 1, 0, QStringLiteral("Pass ")), QStringLiteral("?"));
    EXPECT_EQ(FData.TestDataValue(accuracy, 1, 5, QStringLiteral("0")), QStringLiteral("?"));
    // The font colour depends on the row's result and the fill on its position, independently of
    // each other. This failed row is row 0, so it is red on white; row 1 of the other channel
    // passed, so it is black on grey.
    EXPECT_EQ(FData.TestDataColors(accuracy, 1, 0).Font, QColor(255, 0, 0));
    EXPECT_EQ(FData.TestDataColors(accuracy, 1, 0).Fill, QColor(255, 255, 255));
    ASSERT_EQ(FData.TestDataCount(accuracy, 0), 2);
    EXPECT_EQ(FData.TestDataValue(accuracy, 0, 1, QStringLiteral("Pass")), QStringLiteral("PASS"));
    EXPECT_EQ(FData.TestDataColors(accuracy, 0, 0).Fill, QColor(255, 255, 255));
    EXPECT_EQ(FData.TestDataColors(accuracy, 0, 1).Fill, QColor(240, 240, 240));
    EXPECT_EQ(FData.TestDataColors(accuracy, 0, 1).Font, QColor(0, 0, 0));
}

// The overview has its own records, but follows the same colour rules for rows and the same
// template for due dates. Its status line differs, as it is coloured by the merged result.
TEST_F(CertificateDataSets, OverviewRowsInstrumentsAndStatus)
{
    FOptions.SetCalibrationDateFormat(QStringLiteral("%dd/%mm/%yyyy"));
    FOverview.HeaderEntries.AddEntry(QStringLiteral("Calibration status"), QStringLiteral("PASS"));
    for (const char* dueDate : {"31.01.2027", "15.06.2028"}) {
        auto device = std::make_unique<TExtDeviceDesc>();
        device->DueDate = QString::fromUtf8(dueDate);
        // The list owns its devices through unique_ptr, so each one is moved in and the local
        // pointer is empty afterwards.
        FOverview.ExtDevicesDesc.push_back(std::move(device));
    }
    for (const char* status : {"PASS", "FAIL", "PASS"}) {
        auto row = std::make_unique<TOverviewReportDesc>();
        row->ModuleName = QStringLiteral("AI8");
        row->CalStatus = QString::fromUtf8(status);
        row->CalDate = QStringLiteral("14.12.2026");
        FOverview.OverviewReportData.push_back(std::move(row));
    }

    // The header text stays "PASS" through both checks and only the merged flag changes, so the
    // colour can come from nothing but the flag. The flag in turn does not rewrite the text.
    FOverview.SetMergedReportCalPass(true);
    EXPECT_EQ(FData.OverviewHeaderFontColor(0), QColor(0, 0, 0));
    FOverview.SetMergedReportCalPass(false);
    EXPECT_EQ(FData.OverviewHeaderFontColor(0), QColor(255, 0, 0)) << "the merged result decides, not the text";
    EXPECT_EQ(FData.OverviewHeaderValue(0, QStringLiteral("Value")), QStringLiteral("PASS"));

    ASSERT_EQ(FData.OverviewExtDevicesCount(), 2);
    EXPECT_EQ(FData.OverviewExtDevicesValue(0, QStringLiteral("DueDate")), QStringLiteral("31/01/2027"));
    EXPECT_EQ(FData.OverviewExtDevicesValue(1, QStringLiteral("DueDate")), QStringLiteral("15/06/2028"));

    ASSERT_EQ(FData.OverviewReportCount(), 3);
    EXPECT_EQ(FData.OverviewReportValue(1, QStringLiteral("CalibrationStatus")), QStringLiteral("FAIL"));
    // The date of a row prints as it is stored, while the due dates above go through the user's
    // template: "14.12.2026" keeps its dots although the template uses slashes.
    EXPECT_EQ(FData.OverviewReportValue(1, QStringLiteral("CalibrationDate")), QStringLiteral("14.12.2026"));
    EXPECT_EQ(FData.OverviewReportValue(1, QStringLiteral("ModuleName")), QStringLiteral("AI8"));
    // Three rows are needed to see the fill alternate and return: white, grey, white. Row 1 is
    // both the odd row and the failed one, so it has to show the grey fill and the red font
    // together.
    const TCertificateRowColors first = FData.OverviewReportColors(0);
    const TCertificateRowColors second = FData.OverviewReportColors(1);
    const TCertificateRowColors third = FData.OverviewReportColors(2);
    EXPECT_EQ(first.Fill, QColor(255, 255, 255));
    EXPECT_EQ(first.Font, QColor(0, 0, 0));
    EXPECT_EQ(second.Fill, QColor(240, 240, 240));
    EXPECT_EQ(second.Font, QColor(255, 0, 0));
    EXPECT_EQ(third.Fill, QColor(255, 255, 255));
}

// The available width is 0, so there is no room left to share out and the result is the bare
// measured maximum of each column. This isolates the measuring from the sharing, which the next
// test covers.
TEST_F(CertificateDataSets, ColumnWidthsCoverTheWidestValueOfEveryColumn)
{
    const TTestGroup* group = FData.CurrentTestGroup(GroupRow("Low pass filter"), 0);
    ASSERT_NE(group, nullptr);
    ASSERT_EQ(group->Tests.size(), 2u);
    // The measuring function is passed in, so the calculation needs no font or printer. Counting
    // characters makes the expected widths exact.
    const auto width = [](const QString& AText) { return static_cast<double>(AText.size()); };
    const std::vector<double> widths = CalculateCertificateColumnWidths(*group, 0, width);
    ASSERT_EQ(widths.size(), static_cast<std::size_t>(group->Columns.size()));
    for (std::size_t i = 0; i < widths.size(); ++i) {
        SCOPED_TRACE(group->Columns.at(static_cast<int>(i)).toStdString());
        // The caption is the starting value because it has to fit as well: a column of short
        // values under a long caption takes the caption's width.
        double widest = group->Columns.at(static_cast<int>(i)).size();
        for (const auto& row : group->Tests)
            widest = std::max(widest, width(row->GetRealDataString(static_cast<int>(i))));
        EXPECT_DOUBLE_EQ(widths[i], widest);
    }
}

// The group has no rows, so the captions alone set the measured widths of 2 and 4.
TEST(CertificateColumnWidths, WidestTextPerColumnThenTheRoomSharedEqually)
{
    TTestGroup group(QStringLiteral("G"), 0);
    group.Columns = QStringList{QStringLiteral("aa"), QStringLiteral("bbbb")};
    // Each character one unit wide.
    const auto width = [](const QString& AText) { return static_cast<double>(AText.size()); };

    // The measured widths add up to 6, which leaves 16 - 6 = 10 units. Split over two columns,
    // that adds 5 to each, giving 7 and 9 and filling the 16 exactly.
    const std::vector<double> shared = CalculateCertificateColumnWidths(group, 16, width);
    ASSERT_EQ(shared.size(), 2u);
    EXPECT_DOUBLE_EQ(shared[0], 2 + 5);
    EXPECT_DOUBLE_EQ(shared[1], 4 + 5);

    // The 6 measured units do not fit into 3. The negative rest is not shared out, so the columns
    // may be wider together than the room given.
    const std::vector<double> narrow = CalculateCertificateColumnWidths(group, 3, width);
    EXPECT_DOUBLE_EQ(narrow[0], 2) << "no room: the widths stay as measured";
    EXPECT_DOUBLE_EQ(narrow[1], 4);

    // Without columns there is nothing to divide the rest among, and the answer is an empty list,
    // not one holding a zero.
    group.Columns.clear();
    EXPECT_TRUE(CalculateCertificateColumnWidths(group, 100, width).empty());
}

// ---------------------------------------------------------------------------------------------
// The PDF

// The program's templates, as shipped (tests/data is the sibling of the resources folder).
const QString KCertificateResources = QDir::cleanPath(QStringLiteral(VELMORA_TEST_DATA_DIR "/../../resources"));

// A result file with one analog input group of ARows points on one channel, the last one failed.
QString CertificateLongResult(int ARows, const QString& APerformedBy)
{
    // Row i has the reference i and the output i + 0.0004 with four decimals, so each row can be
    // recognised in the printed text: with 150 rows the last one reads 149.0004.
    QString points;
    for (int i = 0; i < ARows; ++i) {
        points += QStringLiteral("<SingleMeasurement><Reference>%1</Reference><Uncertainty>0.0012</Uncertainty>"
                                 "<Output>%2</Output><Pass>%3</Pass></SingleMeasurement>")
                      .arg(i)
                      .arg(i + 0.0004, 0, 'f', 4)
                      .arg(i + 1 == ARows ? QStringLiteral("False") : QStringLiteral("True"));
    }
    // The module is marked as failed whatever ARows is, in line with the failed last point. Both
    // texts are filled in by a single arg call, so a percent sign in the name cannot be taken for
    // a placeholder. The name is escaped because a quote, "<" or "&" in it must come back from the
    // XML as typed.
    return QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Velmora Version=\"1.0\"><Header><General>"
                          "<Time>14.12.2026 10:00:00</Time><CertificateNo>777-2026-1</CertificateNo></General>"
                          "<User><CalibratedBy>%1</CalibratedBy></User>"
                          "<Module><Name>AI8</Name><SN>777</SN><CalibrationPass>False</CalibrationPass></Module></Header>"
                          "<Channel Index=\"1\" Name=\"AI 1\"><AI><AITest Range=\"10 V\" Samplerate=\"1000\">"
                          "<RelErr>0.01</RelErr><AbsErr>0.002</AbsErr><Unit>V</Unit>%2</AITest></AI></Channel></Velmora>\n")
        .arg(APerformedBy.toHtmlEscaped(), points);
}

// A row kind with twelve columns "C0" .. "C11" holding "v0" .. "v11".
class TCertificateWideRow : public TColumnTestData {
protected:
    TTestColumn Column(int AIndex) const override
    {
        // A number outside 0 to 11 returns a default column instead of reading on. The class
        // states its column count nowhere else, so this bound is what limits the row to twelve.
        if (AIndex < 0 || AIndex >= 12)
            return {};
        return {QStringLiteral("C%1").arg(AIndex), QStringLiteral("v%1").arg(AIndex), QString()};
    }
    QString RowClassName() const override { return QStringLiteral("TCertificateWideRow"); }
};

class CertificatePdf : public ReportsOptionsFixture {
protected:
    // The base class has to be set up first, as the options are changed below it. The folder check
    // is fatal, and gtest then skips the test body, so no report is written to a path built from
    // an unusable folder.
    void SetUp() override
    {
        ReportsOptionsFixture::SetUp();
        ASSERT_TRUE(FDir.isValid());
        FOptions.SetDatabasePath(FDir.path());
        FOptions.SetCalibrationDateFormat(QStringLiteral("%dd.%mm.%yyyy"));
    }
    // The file is closed when the QFile leaves scope, so the text is on disk before the caller
    // uses the path. WriteOnly truncates, so a repeated name replaces the earlier content.
    QString WriteText(const QString& AName, const QString& AText)
    {
        const QString path = FDir.filePath(AName);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(AText.toUtf8());
        return path;
    }
    // A small picture file.
    QString WritePicture(const QString& AName, const QColor& AColor)
    {
        // The width of 60 pixels is how the logo test recognises this picture in the PDF. Keep the
        // two in step. The file type follows from the extension in the name.
        QImage image(60, 20, QImage::Format_RGB32);
        image.fill(AColor);
        const QString path = FDir.filePath(AName);
        EXPECT_TRUE(image.save(path));
        return path;
    }
    // Only the path is formed here and nothing creates the folder. The generator has to do that,
    // and the test with the unreadable result relies on the folder being absent.
    QString Reports() const { return FDir.filePath(QStringLiteral("Reports")); }

    // Held as a member so that the shipped templates are found from before SetUp until the test is
    // over. FDir deletes its folder with everything the test wrote when the fixture is destroyed.
    core::TScopedProgramFolder FProgramFolder{KCertificateResources};
    QTemporaryDir FDir;
};

// The name and the existence of the file are checked before any tool is needed, so that much is
// still tested on a machine without pdftotext. Everything after the skip works on the text, fonts
// and pictures read back from the PDF.
TEST_F(CertificatePdf, FixtureCertificateShowsEveryPartOnItsPage)
{
    TReportGenerator2 generator;
    generator.DeviceReport().SetXMLFileName(KCertificateFixture);
    // The signature is needed for the block with "Calibration performed by:"; a report without one
    // prints no such block, as the test with the wide table shows.
    generator.DeviceReport().SetSignatureFileName(WritePicture(QStringLiteral("signature.png"), Qt::blue));
    generator.CreateAndExportPDF(Reports());
    EXPECT_EQ(generator.PDFFileName(), Reports() + QStringLiteral("/S-1/12345-2024-007.pdf"));
    ASSERT_TRUE(QFileInfo(generator.PDFFileName()).isFile());

    const QStringList pages = testsupport::PdfTextPages(generator.PDFFileName());
    if (pages.isEmpty())
        GTEST_SKIP() << "pdftotext is not installed";
    const QString all = pages.join(QLatin1Char('\n'));
    for (const char* text :
         {"REPORT OF CALIBRATION", "Certificate number: 12345-2024-007", "Unit under test", "AI8", "Calibration status",
          "PASS", "Order", "PO-77", "Devices used for calibration", "Acme Instruments", "Cal 55", "K-9", "31.01.2027",
          "Analog input accuracy", "Low pass filter", "Functionality tests", "AI 1", "Channel 3", "P/F", "FAIL",
          "Calibration performed by:", "Ann Example"}) {
        EXPECT_TRUE(all.contains(QString::fromUtf8(text))) << text;
    }
    // The footer holds the total as well as the page number, so each page is compared with the
    // number of pages really found, not with a fixed count.
    const QString total = QString::number(pages.size());
    for (int i = 0; i < pages.size(); ++i) {
        EXPECT_TRUE(pages[i].contains(QStringLiteral("Page %1 of %2").arg(i + 1).arg(total))) << "page " << i + 1;
        EXPECT_TRUE(pages[i].contains(QStringLiteral("Certificate number: 12345-2024-007")));
    }
    EXPECT_FALSE(all.contains(QStringLiteral("OVERVIEW REPORT"))) << "the overview page stays hidden";
    // The accuracy group has two channels, so their names print; the noise floor group has one.
    const int accuracy = all.indexOf(QStringLiteral("Analog input accuracy"));
    // The text between two group headings stands for one group. This works only while the groups
    // print in the order accuracy, noise floor, low pass filter, which the ASSERT_GT checks secure
    // before the pieces are cut out.
    const int noise = all.indexOf(QStringLiteral("Noise floor"));
    ASSERT_GE(accuracy, 0);
    ASSERT_GT(noise, accuracy);
    EXPECT_TRUE(all.mid(accuracy, noise - accuracy).contains(QStringLiteral("AI 1")));
    const int lowPass = all.indexOf(QStringLiteral("Low pass filter"));
    ASSERT_GT(lowPass, noise);
    EXPECT_FALSE(all.mid(noise, lowPass - noise).contains(QStringLiteral("AI 1"))) << "no channel line for one channel";

    const std::optional<QString> fonts = testsupport::InstalledToolOutput(QStringLiteral("pdffonts"), {generator.PDFFileName()});
    // pdftotext has already worked at this point, so a missing result from pdffonts counts as a
    // failure and not as a reason to skip.
    ASSERT_TRUE(fonts.has_value());
    const QStringList fontRows = ReportsToolTableRows(*fonts);
    ASSERT_FALSE(fontRows.isEmpty());
    for (const QString& row : fontRows) {
        EXPECT_TRUE(row.contains(QLatin1String("Liberation"))) << row.toStdString();
        // Columns: name, type, encoding, emb, sub, uni, object, id.
        const QStringList columns = row.split(QLatin1Char(' '), Qt::SkipEmptyParts);
        ASSERT_GE(columns.size(), 6);
        // The column is counted from the end because the font type may contain a blank. In a row
        // such as "Name CID TrueType Identity-H yes yes yes 12 0" there are nine parts, and 9 - 5
        // = 4 is the first "yes", the embedded flag. The object id takes up two parts.
        EXPECT_EQ(columns[columns.size() - 5], QStringLiteral("yes")) << "embedded: " << row.toStdString();
    }

    const std::optional<QString> images =
        testsupport::InstalledToolOutput(QStringLiteral("pdfimages"), {QStringLiteral("-list"), generator.PDFFileName()});
    ASSERT_TRUE(images.has_value());
    EXPECT_EQ(ReportsToolTableRows(*images).size(), 2) << "the built-in logo and the signature\n" << images->toStdString();
}

// A 9.8 V point whose calibrator had no accuracy-table row: its result file holds the uncertainty
// as NAN. Both certificates mark it "n/a" and print the tolerances with the digits of the finest
// tolerance (0.5 mV: five decimals), not with the single digit of an unknown uncertainty.
TEST_F(CertificatePdf, AnUncertaintyWithoutATableRowPrintsAsNotAvailable)
{
    // Two points are written, one with NAN and one with INF, so that both kinds of unusable number
    // are covered. That is also why "n/a" is expected twice in each certificate.
    const QString result = WriteText(
        QStringLiteral("Unknown.xml"),
        QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Velmora Version=\"1.0\"><Header><General>"
                       "<Time>14.12.2026 10:00:00</Time><CertificateNo>778-2026-1</CertificateNo></General>"
                       "<Module><Name>AI8</Name><SN>778</SN><CalibrationPass>True</CalibrationPass></Module></Header>"
                       "<Channel Index=\"1\" Name=\"AI 1\"><AI><AITest Range=\"10 V\" Samplerate=\"1000\">"
                       "<RelErr>0.1</RelErr><AbsErr>0.0005</AbsErr><Unit>V</Unit>"
                       "<SingleMeasurement><Reference>9.8</Reference><Uncertainty>NAN</Uncertainty>"
                       "<Output>9.8001</Output><Pass>True</Pass></SingleMeasurement>"
                       "<SingleMeasurement><Reference>1</Reference><Uncertainty>INF</Uncertainty>"
                       "<Output>1.0001</Output><Pass>True</Pass></SingleMeasurement>"
                       "</AITest></AI></Channel></Velmora>\n"));
    TReportGenerator2 generator;
    generator.DeviceReport().SetXMLFileName(result);
    generator.CreateAndExportPDF(Reports());
    generator.CreateExcel(Reports());

    const QStringList pages = testsupport::PdfTextPages(generator.PDFFileName());
    if (pages.isEmpty())
        GTEST_SKIP() << "pdftotext is not installed";
    const QString text = pages.join(QLatin1Char('\n'));
    QString error;
    const QJsonObject book = workbooktests::ReadWorkbook(generator.ExcelFileName(), error);
    ASSERT_FALSE(book.isEmpty()) << error.toStdString();
    const QString cells = QString::fromUtf8(QJsonDocument(book).toJson(QJsonDocument::Compact));
    // The PDF text and the workbook, flattened to one JSON text, have to pass the same checks, so
    // the two outputs cannot drift apart in how they show an unknown uncertainty.
    for (const QString& printed : {text, cells}) {
        SCOPED_TRACE(printed.left(3000).toStdString());
        EXPECT_EQ(printed.count(QStringLiteral("n/a")), 2);
        // The word boundary stands only in front, so any word beginning with these letters would
        // match, in either case, while "nan" in the middle of a word such as "maintenance" does
        // not.
        EXPECT_FALSE(printed.contains(
            QRegularExpression(QStringLiteral("\\b(nan|inf)"), QRegularExpression::CaseInsensitiveOption)));
    }
    // Max tol. = 9.8 V x 0.1 % + 0.5 mV; both tolerances with five decimals: printed so, and in
    // the workbook numbers shown with five decimals.
    EXPECT_TRUE(text.contains(QStringLiteral("0.01030"))) << "max tol.";
    EXPECT_TRUE(text.contains(QStringLiteral("0.00050"))) << "abs tol.";
    EXPECT_TRUE(text.contains(QStringLiteral("9.80010"))) << "measured";
    const QJsonObject sheet = workbooktests::WorkbookSheet(book, QStringLiteral("Analog input accuracy"));
    const QList<QStringList> rows = workbooktests::WorkbookRows(sheet);
    const QList<QStringList> kinds = workbooktests::WorkbookCellTable(sheet, QStringLiteral("kinds"));
    const QList<QStringList> formats = workbooktests::WorkbookCellTable(sheet, QStringLiteral("formats"));
    // Row 0 holds the captions and row 1 the 9.8 V point. The size checks come first because the
    // code below indexes row 1 in all three tables.
    ASSERT_GE(rows.size(), 2);
    ASSERT_EQ(kinds.size(), rows.size());
    // The column is found by its value, so the test does not depend on the column order. The
    // position is then used in the kinds and formats tables, which have the same layout.
    const auto at = [&](const QString& AValue) { return rows[1].indexOf(AValue); };
    // The cells hold the plain numbers without padding, such as 0.0103 (0.0098 + 0.0005). The five
    // decimals come from the cell format alone, so the values can still be calculated with.
    for (const QString& value : {QStringLiteral("0.0103"), QStringLiteral("0.0005"), QStringLiteral("9.8001")}) {
        SCOPED_TRACE(value.toStdString());
        ASSERT_GE(at(value), 0);
        EXPECT_EQ(kinds[1][at(value)], QStringLiteral("number"));
        EXPECT_EQ(formats[1][at(value)], QStringLiteral("0.00000"));
    }
}

TEST_F(CertificatePdf, LongTableRepeatsItsCaptionRowAndQuotesPrintAsTyped)
{
    // The name combines an apostrophe, double quotes and a bracketed variable name. If it were
    // evaluated as an expression, the bracket would print as the certificate number 777-2026-1.
    const QString performer = QStringLiteral("Ann O'Neil \"QA\" [CertificateNo]");
    TReportGenerator2 generator;
    // 150 rows are enough to need a second page, which the page count below confirms. With a
    // single page the repeated caption row would prove nothing.
    generator.DeviceReport().SetXMLFileName(WriteText(QStringLiteral("long.xml"), CertificateLongResult(150, performer)));
    generator.DeviceReport().SetSignatureFileName(WritePicture(QStringLiteral("signature.png"), Qt::blue));
    generator.CreateAndExportPDF(Reports());
    const QStringList pages = testsupport::PdfTextPages(generator.PDFFileName());
    if (pages.isEmpty())
        GTEST_SKIP() << "pdftotext is not installed";
    ASSERT_GE(pages.size(), 2);
    for (int i = 0; i < pages.size(); ++i) {
        SCOPED_TRACE(testing::Message() << "page " << i + 1);
        EXPECT_TRUE(pages[i].contains(QStringLiteral("Reference [V]"))) << "the caption row on every page";
        EXPECT_TRUE(pages[i].contains(QStringLiteral("P/F")));
        EXPECT_TRUE(pages[i].contains(QStringLiteral("Page %1 of %2").arg(i + 1).arg(pages.size())));
    }
    // One hit on the first page and one in the whole document together mean that no later page
    // repeats the bar, although each page repeats the captions.
    EXPECT_EQ(pages.front().count(QStringLiteral("Analog input accuracy")), 1);
    EXPECT_EQ(pages.join(QString()).count(QStringLiteral("Analog input accuracy")), 1) << "the group bar prints once";
    EXPECT_TRUE(pages.back().contains(QStringLiteral("149.0004")));
    EXPECT_TRUE(pages.back().contains(QStringLiteral("FAIL")));
    // The signature block's name is the variable PerformedBy: printed as typed, not quoted or
    // evaluated again.
    const QStringList lastLines = pages.back().split(QLatin1Char('\n'));
    const auto caption = std::find_if(lastLines.begin(), lastLines.end(), [](const QString& ALine) {
        return ALine.contains(QLatin1String("Calibration performed by:"));
    });
    ASSERT_NE(caption, lastLines.end());
    // The caption could be the last line of the text, and the iterator after it must not be read
    // then. Trimming below removes the blanks that the text layout puts around the name.
    ASSERT_NE(caption + 1, lastLines.end());
    EXPECT_EQ((caption + 1)->trimmed(), performer) << "a variable is a plain value";
    EXPECT_TRUE(pages.front().contains(performer)) << "the header line of the same name";
    // This result failed, yet the name has no "_fail", because the suffix option is not switched
    // on in this test.
    EXPECT_TRUE(generator.PDFFileName().endsWith(QStringLiteral("/777/777-2026-1.pdf")));
}

// The report is built by hand from a row type with more columns than the page can show, so no
// result file is read. For that reason the test sets the PDF name itself and calls the prepare and
// export steps one by one.
TEST_F(CertificatePdf, TwelveCaptionsPrintTenColumnsAndThePassColumn)
{
    TReportGenerator2 generator;
    TDeviceReport& report = generator.DeviceReport();
    report.Header.SetCertificateNo(QStringLiteral("/"));
    auto channel = std::make_unique<TChannelSection>();
    channel->ChannelName = QStringLiteral("Channel 1");
    TTestGroup& group = channel->AddGroup(QStringLiteral("Wide group"), 0);
    // One passed and one failed row make both words appear in the last column.
    for (bool pass : {true, false}) {
        auto row = std::make_unique<TCertificateWideRow>();
        row->Pass = pass;
        group.Tests.push_back(std::move(row));
    }
    // The connection takes the raw pointer before the channel is moved into the list; after the
    // move, channel is empty and get() would return null. The move hands over ownership but leaves
    // the object where it is, so that pointer and the reference in group stay valid.
    report.TestGroups.AddConnection(QStringLiteral("Wide group"), channel.get(), 0);
    report.Channels.push_back(std::move(channel));
    generator.SetPDFFileName(FDir.filePath(QStringLiteral("wide.pdf")));
    generator.PrepareDevicePage(true);
    generator.ExportPDF();

    // The counts shrink in two steps: the row type offers twelve columns, the group keeps eleven
    // captions, and the page shows ten of them, C0 to C9, followed by P/F.
    EXPECT_EQ(group.Columns.size(), 11) << "the captions the group keeps";
    const QStringList pages = testsupport::PdfTextPages(generator.PDFFileName());
    if (pages.isEmpty())
        GTEST_SKIP() << "pdftotext is not installed";
    ASSERT_EQ(pages.size(), 1);
    const QStringList lines = pages.front().split(QLatin1Char('\n'));
    QString captions;
    // simplified() reduces the layout's runs of blanks to one, so the whole row can be compared as
    // text. "C10" does not contain "C0", so only the caption row can match.
    for (const QString& line : lines) {
        if (line.contains(QLatin1String("C0")))
            captions = line.simplified();
    }
    EXPECT_EQ(captions, QStringLiteral("C0 C1 C2 C3 C4 C5 C6 C7 C8 C9 P/F"));
    int rows = 0;
    for (const QString& line : lines) {
        const QString simple = line.simplified();
        if (simple.startsWith(QLatin1String("v0"))) {
            ++rows;
            EXPECT_TRUE(simple == QLatin1String("v0 v1 v2 v3 v4 v5 v6 v7 v8 v9 PASS")
                        || simple == QLatin1String("v0 v1 v2 v3 v4 v5 v6 v7 v8 v9 FAIL"))
                << simple.toStdString();
        }
    }
    EXPECT_EQ(rows, 2);
    EXPECT_FALSE(pages.front().contains(QStringLiteral("v10")));
    EXPECT_FALSE(pages.front().contains(QStringLiteral("C10")));
    EXPECT_FALSE(pages.front().contains(QStringLiteral("Channel 1"))) << "one channel: no channel line";
    EXPECT_FALSE(pages.front().contains(QStringLiteral("Calibration performed by:"))) << "no signature, no summary";
}

TEST_F(CertificatePdf, CustomLogoReplacesTheBuiltInOneAndABadLogoIsIgnored)
{
    // One row is returned for each picture in the PDF, which lets the test count pictures and read
    // their sizes.
    const auto imageRows = [](const QString& APdf) {
        const std::optional<QString> images = testsupport::InstalledToolOutput(QStringLiteral("pdfimages"), {QStringLiteral("-list"), APdf});
        return images ? ReportsToolTableRows(*images) : QStringList{QStringLiteral("pdfimages failed")};
    };
    // The picture list is the only evidence this test uses, so it skips before making any report
    // when the tool is absent.
    if (QStandardPaths::findExecutable(QStringLiteral("pdfimages")).isEmpty())
        GTEST_SKIP() << "pdfimages is not installed";
    // The files are written while the table is being filled. A width of -1 means that the given
    // logo cannot be used and the built-in one is expected.
    const struct {
        const char* Name;
        QString Logo;
        int Width;
    } cases[] = {
        {"custom logo", WritePicture(QStringLiteral("logo.png"), Qt::red), 60},
        {"a file that is no picture", WriteText(QStringLiteral("logo.jpg"), QStringLiteral("not a picture")), -1},
        {"a missing file", FDir.filePath(QStringLiteral("missing.png")), -1},
    };
    QString builtInWidth;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        // A new generator for each case keeps the logo of the previous one from carrying over. The
        // PDF has the same name each time and is written over.
        TReportGenerator2 generator;
        generator.DeviceReport().SetXMLFileName(KCertificateFixture);
        generator.SetLogoFileName(c.Logo);
        generator.CreateAndExportPDF(Reports());
        // No signature is set here, so the logo is the only picture; the fixture test, which sets
        // one, expects two.
        const QStringList rows = imageRows(generator.PDFFileName());
        ASSERT_EQ(rows.size(), 1) << rows.join(QLatin1Char('\n')).toStdString();
        // Columns: page, num, type, width, ...
        const QString width = rows.front().split(QLatin1Char(' '), Qt::SkipEmptyParts).value(3);
        if (c.Width > 0)
            EXPECT_EQ(width, QString::number(c.Width));
        else
            EXPECT_NE(width, QStringLiteral("60")) << "the built-in logo stays";
    }
}

TEST_F(CertificatePdf, FailedResultWithTheSuffixOptionNamesBothFilesFail)
{
    // The option must be on before the export, because the file names are formed during it. The
    // result counts as failed through the module's own flag.
    FOptions.SetUseFailSuffixForPDFReports(true);
    const QString result = WriteText(QStringLiteral("long.xml"), CertificateLongResult(3, QStringLiteral("Ann")));
    TReportGenerator2 generator;
    generator.DeviceReport().SetXMLFileName(result);
    generator.CreateAndExportPDF(Reports());
    generator.CreateExcel(Reports());
    EXPECT_EQ(generator.PDFFileName(), Reports() + QStringLiteral("/777/777-2026-1_fail.pdf"));
    EXPECT_EQ(generator.ExcelFileName(), Reports() + QStringLiteral("/777/777-2026-1_fail.xlsx"));
    EXPECT_TRUE(QFileInfo(generator.PDFFileName()).size() > 0);
    EXPECT_TRUE(QFileInfo(generator.ExcelFileName()).size() > 0);

    // Made again: the old files are replaced.
    TReportGenerator2 again;
    again.DeviceReport().SetXMLFileName(result);
    again.CreateAndExportPDF(Reports());
    // The second run makes only the PDF, under the name it had before. Two files therefore means
    // that the PDF was replaced and the workbook was left alone; a new name would have made it
    // three.
    EXPECT_EQ(QDir(Reports() + QStringLiteral("/777")).entryList(QDir::Files).size(), 2);
}

// The XML breaks off inside its first tag. The error has to come before any output starts, so that
// a failed run does not even leave an empty report folder behind.
TEST_F(CertificatePdf, AResultFileThatDoesNotReadRaises)
{
    TReportGenerator2 generator;
    generator.DeviceReport().SetXMLFileName(WriteText(QStringLiteral("bad.xml"), QStringLiteral("<Velmora")));
    EXPECT_ANY_THROW(generator.CreateAndExportPDF(Reports()));
    EXPECT_FALSE(QFileInfo::exists(Reports()));
}

} // namespace
} // namespace velmora::reports
