// The device certificate: its file names (serial folder, sanitising, names that would leave the
// report folder, the "_fail" suffix), what its datasets print over the committed result fixture and
// small reports (values, unknown fields, due dates, row colours), and the column widths.
#include "reports/ReportGeneratorUnit2.h"

#include "core/runtime/Exception.h"
#include "reports/ReportDataUnit.h"
#include "reports/ReportsTestHelpers.h"
#include "support/QtPrinters.h"

#include <QDir>

#include <gtest/gtest.h>

namespace velmora::reports {
namespace {

using reportstests::ReportsOptionsFixture;

const QString KCertificateFixture =
    QDir::cleanPath(QStringLiteral(VELMORA_TEST_DATA_DIR "/../reports/data/ResultFixture.xml"));

class CertificateFileName : public ReportsOptionsFixture {
protected:
    THeaderSection FHeader;
};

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
        FHeader.CalibrationPass = true;
        const QString name = BuildCertificateFileName(FHeader, QStringLiteral("/data/Reports"), QStringLiteral("pdf"));
        EXPECT_EQ(name, QStringLiteral("/data/Reports/") + QString::fromUtf8(c.Expected));
        EXPECT_TRUE(QDir::cleanPath(name).startsWith(QStringLiteral("/data/Reports/")));
    }
}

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
    FHeader.SystemSN = QStringLiteral("SYS1");
    FHeader.SerialNumber = QStringLiteral("..");
    FHeader.SetCertificateNo(QStringLiteral(".."));
    EXPECT_THROW(BuildCertificateFileName(FHeader, QStringLiteral("/data/Reports"), QStringLiteral("pdf")),
                 core::Exception);
}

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
        EXPECT_EQ(BuildCertificateFileName(FHeader, QStringLiteral("/r/"), QStringLiteral("pdf")),
                  QString::fromUtf8(c.Pdf));
        EXPECT_EQ(BuildCertificateFileName(FHeader, QStringLiteral("/r"), QStringLiteral("xlsx")),
                  QString::fromUtf8(c.Excel));
    }
}

// ---------------------------------------------------------------------------------------------

class CertificateDataSets : public ReportsOptionsFixture {
protected:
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
        for (int i = 0; i < FReport.TestGroups.Count(); ++i) {
            if (FReport.TestGroups[i].GroupName == QLatin1String(AName))
                return i;
        }
        ADD_FAILURE() << "no group " << AName;
        return -1;
    }
    TDeviceReport FReport;
    TOverviewReport FOverview;
    TCertificateDataSets FData{FReport, FOverview};
};

TEST_F(CertificateDataSets, HeaderLinesPrintRedOnlyForAStatusOtherThanPass)
{
    TDeviceReport report;
    report.Header.HeaderEntries.AddEntry(QStringLiteral("Serial number"), QStringLiteral("12345"));
    report.Header.HeaderEntries.AddEntry(QStringLiteral("Calibration status"), QStringLiteral("FAIL"));
    report.Header.HeaderEntries.AddEntry(QStringLiteral("Calibration status"), QStringLiteral("PASS"));
    report.Header.HeaderEntries.AddEntry(QStringLiteral("calibration status"), QStringLiteral("FAIL"));
    const TCertificateDataSets data(report, FOverview);

    ASSERT_EQ(data.HeaderCount(), 4);
    EXPECT_EQ(data.HeaderValue(0, QStringLiteral("Name")), QStringLiteral("Serial number"));
    EXPECT_EQ(data.HeaderValue(0, QStringLiteral("Value")), QStringLiteral("12345"));
    EXPECT_EQ(data.HeaderFontColor(0), QColor(0, 0, 0));
    EXPECT_EQ(data.HeaderFontColor(1), QColor(255, 0, 0));
    EXPECT_EQ(data.HeaderFontColor(2), QColor(0, 0, 0));
    EXPECT_EQ(data.HeaderFontColor(3), QColor(0, 0, 0)) << "the name is compared exactly";
}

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
    EXPECT_EQ(TCertificateDataSets::ExtDeviceValue(device, QStringLiteral("SN")), QStringLiteral("C-1"));
    EXPECT_EQ(TCertificateDataSets::ExtDeviceValue(device, QStringLiteral("CertNo")), QStringLiteral("K-9"));
    EXPECT_EQ(TCertificateDataSets::ExtDeviceValue(device, QStringLiteral("Company")), QStringLiteral("Acme"));

    ASSERT_EQ(FData.ExtDevicesCount(), 2) << "the fixture's calibrator and shunt";
    EXPECT_EQ(FData.ExtDevicesValue(0, QStringLiteral("DueDate")), QStringLiteral("2027-01-31"));
    EXPECT_EQ(FData.ExtDevicesValue(1, QStringLiteral("DueDate")), QStringLiteral("/"));
    EXPECT_EQ(FData.ExtDevicesValue(0, QStringLiteral("Name")), QStringLiteral("Cal 55"));
}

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
    EXPECT_EQ(FData.ChannelValue(-1, 0, QStringLiteral("ChannelName")), QString());

    const TTestGroup* group = FData.CurrentTestGroup(accuracy, 1);
    ASSERT_NE(group, nullptr);
    EXPECT_EQ(group, FReport.Channels[2]->FindGroupByName(QStringLiteral("Analog input accuracy")));
    ASSERT_FALSE(group->Columns.isEmpty());
    EXPECT_EQ(FData.TestGroupValue(accuracy, 1, QStringLiteral("0")), group->Columns.at(0));
    EXPECT_EQ(FData.TestGroupValue(accuracy, 1, QStringLiteral("12")), QStringLiteral("?"));
    EXPECT_EQ(FData.TestGroupValue(accuracy, 1, QStringLiteral("Caption")), QStringLiteral("?"));

    // Channel 3's one row failed; AI 1's two passed.
    ASSERT_EQ(FData.TestDataCount(accuracy, 1), 1);
    EXPECT_EQ(FData.TestDataValue(accuracy, 1, 0, QStringLiteral("Pass")), QStringLiteral("FAIL"));
    EXPECT_EQ(FData.TestDataValue(accuracy, 1, 0, QStringLiteral("0")), group->Tests.front()->GetRealDataString(0));
    EXPECT_EQ(FData.TestDataValue(accuracy, 1, 0, QStringLiteral("Pass ")), QStringLiteral("?"));
    EXPECT_EQ(FData.TestDataValue(accuracy, 1, 5, QStringLiteral("0")), QStringLiteral("?"));
    EXPECT_EQ(FData.TestDataColors(accuracy, 1, 0).Font, QColor(255, 0, 0));
    EXPECT_EQ(FData.TestDataColors(accuracy, 1, 0).Fill, QColor(255, 255, 255));
    ASSERT_EQ(FData.TestDataCount(accuracy, 0), 2);
    EXPECT_EQ(FData.TestDataValue(accuracy, 0, 1, QStringLiteral("Pass")), QStringLiteral("PASS"));
    EXPECT_EQ(FData.TestDataColors(accuracy, 0, 0).Fill, QColor(255, 255, 255));
    EXPECT_EQ(FData.TestDataColors(accuracy, 0, 1).Fill, QColor(240, 240, 240));
    EXPECT_EQ(FData.TestDataColors(accuracy, 0, 1).Font, QColor(0, 0, 0));
}

TEST_F(CertificateDataSets, OverviewRowsInstrumentsAndStatus)
{
    FOptions.SetCalibrationDateFormat(QStringLiteral("%dd/%mm/%yyyy"));
    FOverview.HeaderEntries.AddEntry(QStringLiteral("Calibration status"), QStringLiteral("PASS"));
    for (const char* dueDate : {"31.01.2027", "15.06.2028"}) {
        auto device = std::make_unique<TExtDeviceDesc>();
        device->DueDate = QString::fromUtf8(dueDate);
        FOverview.ExtDevicesDesc.push_back(std::move(device));
    }
    for (const char* status : {"PASS", "FAIL", "PASS"}) {
        auto row = std::make_unique<TOverviewReportDesc>();
        row->ModuleName = QStringLiteral("AI8");
        row->CalStatus = QString::fromUtf8(status);
        row->CalDate = QStringLiteral("14.12.2026");
        FOverview.OverviewReportData.push_back(std::move(row));
    }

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
    EXPECT_EQ(FData.OverviewReportValue(1, QStringLiteral("CalibrationDate")), QStringLiteral("14.12.2026"));
    EXPECT_EQ(FData.OverviewReportValue(1, QStringLiteral("ModuleName")), QStringLiteral("AI8"));
    const TCertificateRowColors first = FData.OverviewReportColors(0);
    const TCertificateRowColors second = FData.OverviewReportColors(1);
    const TCertificateRowColors third = FData.OverviewReportColors(2);
    EXPECT_EQ(first.Fill, QColor(255, 255, 255));
    EXPECT_EQ(first.Font, QColor(0, 0, 0));
    EXPECT_EQ(second.Fill, QColor(240, 240, 240));
    EXPECT_EQ(second.Font, QColor(255, 0, 0));
    EXPECT_EQ(third.Fill, QColor(255, 255, 255));
}

TEST_F(CertificateDataSets, ColumnWidthsCoverTheWidestValueOfEveryColumn)
{
    const TTestGroup* group = FData.CurrentTestGroup(GroupRow("Low pass filter"), 0);
    ASSERT_NE(group, nullptr);
    ASSERT_EQ(group->Tests.size(), 2u);
    const auto width = [](const QString& AText) { return static_cast<double>(AText.size()); };
    const std::vector<double> widths = CalculateCertificateColumnWidths(*group, 0, width);
    ASSERT_EQ(widths.size(), static_cast<std::size_t>(group->Columns.size()));
    for (std::size_t i = 0; i < widths.size(); ++i) {
        SCOPED_TRACE(group->Columns.at(static_cast<int>(i)).toStdString());
        double widest = group->Columns.at(static_cast<int>(i)).size();
        for (const auto& row : group->Tests)
            widest = std::max(widest, width(row->GetRealDataString(static_cast<int>(i))));
        EXPECT_DOUBLE_EQ(widths[i], widest);
    }
}

TEST(CertificateColumnWidths, WidestTextPerColumnThenTheRoomSharedEqually)
{
    TTestGroup group(QStringLiteral("G"), 0);
    group.Columns = QStringList{QStringLiteral("aa"), QStringLiteral("bbbb")};
    // Each character one unit wide.
    const auto width = [](const QString& AText) { return static_cast<double>(AText.size()); };

    const std::vector<double> shared = CalculateCertificateColumnWidths(group, 16, width);
    ASSERT_EQ(shared.size(), 2u);
    EXPECT_DOUBLE_EQ(shared[0], 2 + 5);
    EXPECT_DOUBLE_EQ(shared[1], 4 + 5);

    const std::vector<double> narrow = CalculateCertificateColumnWidths(group, 3, width);
    EXPECT_DOUBLE_EQ(narrow[0], 2) << "no room: the widths stay as measured";
    EXPECT_DOUBLE_EQ(narrow[1], 4);

    group.Columns.clear();
    EXPECT_TRUE(CalculateCertificateColumnWidths(group, 100, width).empty());
}

} // namespace
} // namespace velmora::reports
