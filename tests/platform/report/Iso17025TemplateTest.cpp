// The ISO 17025 certificate template run through the engine with a fixture fed as its generator
// feeds it: two result files into one document, columns hidden without specifications, the
// column header row repeated on a new page. Read back with pdftotext.
#include "platform/report/Report.h"
#include "support/ExternalTools.h"

#include "support/QtPrinters.h"

#include <QDir>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <optional>

namespace velmora::platform::report {
namespace {

// cleanPath only folds the .. parts in the text of the path and does not look at the disk, so a
// wrong path shows up no earlier than the load in SetUp.
const QString IsoTestTemplate = QDir::cleanPath(
    QStringLiteral(VELMORA_TEST_DATA_DIR "/../../resources/Templates/Reports/ISO17025Certificate.json"));

// The position is the column number used in three places: the numeric caption fields, the memo
// names MemoHeader0 and up, and LayOutColumns. MaxLim at 3 and PctOfLim at 6 are the two columns
// hidden without specifications, so the order must not change on its own.
const QStringList IsoTestColumns = {QStringLiteral("Range"),    QStringLiteral("SR"),       QStringLiteral("Reference"),
                                    QStringLiteral("MaxLim"),   QStringLiteral("Measured"), QStringLiteral("Error"),
                                    QStringLiteral("PctOfLim"), QStringLiteral("Uncert")};

// A test sets the members that describe the device, calls AddFile once per result file, and reads
// the whole document back with Pages. The handlers look at those members during the prepare, so a
// change after AddFile affects only later files.
class Iso17025Template : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(FDir.isValid());
        FReport.LoadFromFile(IsoTestTemplate);
        // Wires one data set of name and value pairs. The pointer to the vector is captured by
        // value because the parameter is gone once the lambda returns, and the row count and texts
        // are read from the vector at print time.
        auto pairs = [this](const QString& AName, std::vector<std::pair<QString, QString>>* ARows) {
            TUserDataSet& dataSet = FReport.AddDataSet(AName, {QStringLiteral("Name"), QStringLiteral("Value")});
            dataSet.OnOpen = [ARows](TUserDataSet& A) { A.SetRowCount(static_cast<int>(ARows->size())); };
            dataSet.OnGetValue = [ARows, &dataSet](const QString& AField) {
                const auto& row = (*ARows)[static_cast<std::size_t>(dataSet.RecNo())];
                return AField == QLatin1String("Name") ? row.first : row.second;
            };
        };
        pairs(QStringLiteral("DSHeaderData"), &FHeader);
        pairs(QStringLiteral("DSModularDeviceHeaderData"), &FModularHeader);
        pairs(QStringLiteral("DSParameters"), &FParameters);
        TUserDataSet& ext = FReport.AddDataSet(QStringLiteral("DSExtDevices"), {});
        ext.OnOpen = [](TUserDataSet& A) { A.SetRowCount(1); };
        // The prefix marks these as values from the data set: "xSN" can come only from here, while
        // a bare column title could come from the template.
        ext.OnGetValue = [](const QString& AField) { return QStringLiteral("x") + AField; };
        TUserDataSet& groups = FReport.AddDataSet(QStringLiteral("DSTestGroup"), {});
        groups.OnOpen = [](TUserDataSet& A) { A.SetRowCount(1); };
        groups.OnGetValue = [](const QString& AField) {
            bool number = false;
            const int n = AField.toInt(&number);
            // Name is tested first, then a number is taken as a caption index. Indexes 8 and 9 lie
            // past the eight captions and give an empty text.
            return AField == QLatin1String("Name") ? QStringLiteral("Analog input") : number ? IsoTestColumns.value(n) : QStringLiteral("?");
        };
        TUserDataSet& channels = FReport.AddDataSet(QStringLiteral("DSChannels"), {});
        // Columns are laid out when the channel list is opened, before the channel's rows print,
        // so FSpecifications takes effect for each file anew.
        channels.OnOpen = [this](TUserDataSet& A) {
            A.SetRowCount(1);
            LayOutColumns();
        };
        channels.OnGetValue = [](const QString&) { return QStringLiteral("Channel 1"); };
        TUserDataSet& data = FReport.AddDataSet(QStringLiteral("DSTestData"), {});
        data.OnOpen = [this](TUserDataSet& A) { A.SetRowCount(FRows); };
        data.OnGetValue = [this, &data](const QString& AField) {
            if (AField == QLatin1String("Pass"))
                return QStringLiteral("PASS");
            // Tag, row and field make each cell unique in the document: "av0c7" is file a, row 0,
            // column 7. Without the tag the rows of two files could not be told apart.
            return QStringLiteral("%1v%2c%3").arg(FTag).arg(data.RecNo()).arg(AField);
        };
        // When the module header comes up for printing, its own visibility and that of the
        // procedure band are set together. The band has to print later than the header for this to
        // reach it in time.
        FReport.OnBeforePrint = [this](TReportObject& AObject) {
            if (AObject.Name() == QLatin1String("ModularDeviceHeaderData")) {
                AObject.SetVisible(FModular);
                FReport.Find<TReportBand>(QStringLiteral("ModularDeviceCalDesc"))->SetVisible(FModular);
            }
        };
        // These values are the same for the whole certificate. DeviceSN is missing here because
        // AddFile sets it for each file.
        FReport.SetVariable(QStringLiteral("CertNo"), QStringLiteral("ISO-5"));
        FReport.SetVariable(QStringLiteral("ProtocolName"), QStringLiteral("Protocol A"));
        FReport.SetVariable(QStringLiteral("PerformedBy"), QStringLiteral("Ann Lee"));
        FReport.SetVariable(QStringLiteral("ApprovedBy"), QStringLiteral("Bo Kim"));
        FReport.SetVariable(QStringLiteral("CalDate"), QStringLiteral("14.12.2026"));
        FReport.SetVariable(QStringLiteral("SystemSN"), QStringLiteral("SYS-1"));
    }

    // The generator's rule: the pass column and columns 3 and 6 only with specifications; the
    // others share the width.
    void LayOutColumns()
    {
        auto* headerPass = FReport.Find<TMemoView>(QStringLiteral("MemoHeaderPass"));
        auto* dataPass = FReport.Find<TMemoView>(QStringLiteral("MemoDataPass"));
        headerPass->SetVisible(FSpecifications);
        dataPass->SetVisible(FSpecifications);
        // The pass column's width is taken off the total first. Without specifications the equally
        // named data memo's width is added back, so with equal widths six columns share the full
        // 718.1 units, about 119.7 each. This method does not change the pass widths, so running
        // it again gives the same result.
        double width = 718.1 - headerPass->Width();
        if (!FSpecifications)
            width += dataPass->Width();
        // The number of columns that will be visible: eight, or six once columns 3 and 6 are gone.
        // It has to agree with the condition in the loop, or the columns would not fill the width.
        const double divisor = FSpecifications ? 8 : 6;
        for (int i = 0; i < 10; ++i) {
            // Columns 3 and 6 follow the specifications flag; of the rest, 0 to 7 have captions
            // and show, while memos 8 and 9 have none and are hidden.
            const bool shown = (i == 3 || i == 6) ? FSpecifications : i < IsoTestColumns.size();
            // Caption and value memo are treated alike so that each caption stays above its own
            // values.
            for (const char* prefix : {"MemoHeader", "MemoData"}) {
                auto* memo = FReport.Find<TMemoView>(QString::fromLatin1(prefix) + QString::number(i));
                memo->SetVisible(shown);
                memo->SetWidth(width / divisor);
            }
        }
    }

    // AFirst starts a new document and shows the two opening pages; a later file is passed with
    // false and adds only its device pages behind the existing ones.
    void AddFile(bool AFirst, const QString& ATag, const QString& ADeviceSN)
    {
        // Tag, serial number and page visibility must be set before PrepareReport, because the
        // texts are evaluated during that call.
        FTag = ATag;
        FReport.SetVariable(QStringLiteral("DeviceSN"), ADeviceSN);
        for (const char* page : {"FirstPage", "SecondPage"})
            FReport.Find<TReportPage>(QString::fromLatin1(page))->SetVisible(AFirst);
        FReport.PrepareReport(AFirst);
    }

    // Exports what the AddFile calls have gathered. An empty list stands for pdftotext not being
    // installed, and the tests skip on it.
    QStringList Pages()
    {
        const QString pdf = FDir.filePath(QStringLiteral("ISO-5.pdf"));
        FReport.ExportPDF(pdf);
        return testsupport::PdfTextPages(pdf);
    }

    QTemporaryDir FDir;
    TReport FReport;
    std::vector<std::pair<QString, QString>> FHeader = {{QStringLiteral("Customer"), QStringLiteral("ACME")},
                                                        {QStringLiteral("Calibration status"), QStringLiteral("PASS")}};
    std::vector<std::pair<QString, QString>> FModularHeader = {{QStringLiteral("Module"), QStringLiteral("M-1")}};
    std::vector<std::pair<QString, QString>> FParameters = {{QStringLiteral("SR"), QStringLiteral("Sample rate")}};
    // Shows or hides the pass column together with columns 3 and 6, and through them the widths of
    // the others.
    bool FSpecifications = true;
    bool FModular = false;
    int FRows = 3;
    QString FTag;
};

TEST_F(Iso17025Template, TwoFilesGiveOneFirstPageOneSecondPageAndTwoDevicePageSets)
{
    AddFile(true, QStringLiteral("a"), QStringLiteral("DEV-A"));
    AddFile(false, QStringLiteral("b"), QStringLiteral("DEV-B"));
    const QStringList pages = Pages();
    if (pages.isEmpty())
        GTEST_SKIP() << "pdftotext is not installed";
    // One first page, one second page and one device page for each of the two files. A second set
    // of opening pages would make it 6.
    ASSERT_EQ(pages.size(), 4);
    // Number and certificate number run through the document as a whole, even though it was built
    // by two prepares.
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_TRUE(pages[i].contains(QStringLiteral("Page %1 of 4").arg(i + 1)));
        EXPECT_TRUE(pages[i].contains(QLatin1String("Certificate number: ISO-5")));
    }
    EXPECT_TRUE(pages[0].contains(QLatin1String("CALIBRATION CERTIFICATE")));
    EXPECT_TRUE(pages[0].contains(QRegularExpression(QStringLiteral("Customer +ACME"))));
    EXPECT_TRUE(pages[0].contains(QRegularExpression(QStringLiteral("Calibration performed by: +Calibration approved by: +Calibration date:"))));
    EXPECT_TRUE(pages[0].contains(QRegularExpression(QStringLiteral("Ann Lee +Bo Kim +14.12.2026"))));
    EXPECT_TRUE(pages[0].contains(QLatin1String("traceability")));
    EXPECT_TRUE(pages[1].contains(QLatin1String("Calibration protocol: Protocol A")));
    EXPECT_TRUE(pages[1].contains(QLatin1String("Abbreviations and symbols")));
    EXPECT_TRUE(pages[1].contains(QRegularExpression(QStringLiteral("SR +Sample rate"))));
    EXPECT_TRUE(pages[1].contains(QLatin1String("Equipment used for calibration")));
    EXPECT_TRUE(pages[1].contains(QRegularExpression(QStringLiteral("xCompany +xName +xDescription +xSN +xCertNo +xDueDate"))));
    EXPECT_TRUE(pages[1].contains(QLatin1String("SYS-1")));
    // Results begin on the third page, so the second page may not carry their heading.
    EXPECT_FALSE(pages[1].contains(QLatin1String("MEASUREMENT RESULTS")));
    for (int i : {2, 3}) {
        SCOPED_TRACE(i);
        EXPECT_TRUE(pages[i].contains(QLatin1String("MEASUREMENT RESULTS")));
        EXPECT_TRUE(pages[i].contains(QLatin1String("Analog input")));
        EXPECT_TRUE(pages[i].contains(QRegularExpression(QStringLiteral("Range +SR +Reference +MaxLim +Measured +Error +PctOfLim +Uncert +P/F"))));
        EXPECT_FALSE(pages[i].contains(QLatin1String("CALIBRATION CERTIFICATE")));
        // Not a modular device: no module rows and no procedure footer.
        EXPECT_FALSE(pages[i].contains(QLatin1String("M-1")));
        EXPECT_FALSE(pages[i].contains(QLatin1String("Calibration protocol")));
    }
    EXPECT_TRUE(pages[2].contains(QRegularExpression(QStringLiteral("av0c0 +av0c1 .*av0c7 +PASS"))));
    EXPECT_TRUE(pages[2].contains(QLatin1String("DEV-A")));
    // Row 2, column 7 is the last cell of the three-row table, here with the tag and serial number
    // of the second file, so the values of the first file did not carry over.
    EXPECT_TRUE(pages[3].contains(QLatin1String("bv2c7")));
    EXPECT_TRUE(pages[3].contains(QLatin1String("DEV-B")));
}

TEST_F(Iso17025Template, WithoutSpecificationsColumnsThreeAndSixAndThePassColumnAreHidden)
{
    // Both flags are set before AddFile, as the handlers read them while the report is prepared.
    FSpecifications = false;
    FModular = true;
    AddFile(true, QStringLiteral("a"), QStringLiteral("DEV-A"));
    const QStringList pages = Pages();
    if (pages.isEmpty())
        GTEST_SKIP() << "pdftotext is not installed";
    ASSERT_EQ(pages.size(), 3);
    EXPECT_TRUE(pages[2].contains(QRegularExpression(QStringLiteral("Range +SR +Reference +Measured +Error +Uncert\\s"))));
    // Only the device page is searched. PASS does occur on the first page, as the calibration
    // status in FHeader.
    for (const char* hidden : {"MaxLim", "PctOfLim", "P/F", "av0c3", "av0c6", "PASS"})
        EXPECT_FALSE(pages[2].contains(QLatin1String(hidden))) << hidden;
    // A modular device shows its module rows and the procedure footer below them.
    EXPECT_TRUE(pages[2].contains(QRegularExpression(QStringLiteral("Module +M-1"))));
    // The order on the page is module rows, then procedure line, then the results of the group.
    EXPECT_LT(pages[2].indexOf(QLatin1String("M-1")), pages[2].indexOf(QLatin1String("Calibration protocol: Protocol A")));
    EXPECT_LT(pages[2].indexOf(QLatin1String("Calibration protocol")), pages[2].indexOf(QLatin1String("Analog input")));
}

TEST_F(Iso17025Template, LongDeviceTableRepeatsTheColumnHeaderRow)
{
    FRows = 150;
    AddFile(true, QStringLiteral("a"), QStringLiteral("DEV-A"));
    const QStringList pages = Pages();
    if (pages.isEmpty())
        GTEST_SKIP() << "pdftotext is not installed";
    // Two opening pages and at least two device pages; index 3 is then the page on which the table
    // continues.
    ASSERT_GE(pages.size(), 4);
    const QRegularExpression captions(QStringLiteral("Range +SR +Reference +MaxLim"));
    EXPECT_TRUE(pages[3].contains(captions)) << pages[3].toStdString();
    // Compares the caption row with the first value row on this page, whichever number it has, as
    // the place of the page break is not fixed by the test.
    EXPECT_LT(pages[3].indexOf(captions), pages[3].indexOf(QRegularExpression(QStringLiteral("av\\d+c0"))));
    EXPECT_TRUE(pages[3].contains(QLatin1String("MEASUREMENT RESULTS")));
    // Row 149 is the last of 150 counted from 0, so the table reached its end on the last page.
    EXPECT_TRUE(pages.back().contains(QLatin1String("av149c0")));
}

} // namespace
} // namespace velmora::platform::report
