// The certificate template run through the engine with a fixture fed the way the certificate
// generator feeds it (current group from the group dataset's row, columns shown per caption count),
// read back with the poppler tools.
#include "platform/report/Report.h"
#include "support/ExternalTools.h"

#include "support/QtPrinters.h"

#include <QDir>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace velmora::platform::report {
namespace {

// The templates as the program ships them (tests/data is the sibling of the resources folder).
const QString CertTestFolder = QDir::cleanPath(QStringLiteral(VELMORA_TEST_DATA_DIR "/../../resources/Templates/Reports"));
// Built from CertTestFolder during static initialisation. Globals of one translation unit are
// initialised in the order they are defined, so this line has to stay below the folder.
const QString CertTestTemplate = CertTestFolder + QStringLiteral("/Certificate.json");

// Rows are independent of the group's caption list: nothing ties the number of texts in a row to
// the number of captions, and the handlers read both with value(), which gives an empty text past
// the end.
struct TCertTestChannel {
    QString Name;
    // The position in the string list is the numeric field name the template asks for; the flag
    // becomes the PASS or FAIL text of the Pass field.
    std::vector<std::pair<QStringList, bool>> Rows; // values, passed
};

// The number of Columns decides which caption and value memos show, and the number of Channels
// decides whether channel names print. Both are read when GroupChannels is opened for the group.
struct TCertTestGroup {
    QString Name;
    QStringList Columns;
    std::vector<TCertTestChannel> Channels;
};

// Each cell text names its own place, so a test can find one exact cell in the PDF: tag "v", row
// 1, column 2 gives "vr1c2". Different tags keep the cells of different channels apart.
TCertTestChannel CertTestChannel(const QString& AName, int ARows, int AColumns, const QString& ATag)
{
    TCertTestChannel channel{AName, {}};
    for (int r = 0; r < ARows; ++r) {
        QStringList values;
        for (int c = 0; c < AColumns; ++c)
            values << QStringLiteral("%1r%2c%3").arg(ATag).arg(r).arg(c);
        // Only row 1 fails. Three rows give PASS, FAIL, PASS, while a channel with a single row
        // has no FAIL at all.
        channel.Rows.emplace_back(values, r != 1);
    }
    return channel;
}

// Captions count from Cap0, so a count of 12 ends at Cap11. A count of 0 gives an empty list,
// which hides the ten column memos.
QStringList CertTestCaptions(int ACount)
{
    QStringList captions;
    for (int i = 0; i < ACount; ++i)
        captions << QStringLiteral("Cap%1").arg(i);
    return captions;
}

// Handlers wired in SetUp capture the fixture and read its members only while the report is being
// prepared. A test can therefore change FGroups or the template objects first, then call
// PrepareReport, then Export.
class CertificateTemplate : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp makes GoogleTest skip the test body, so no test tries to export
        // into a folder that was not created.
        ASSERT_TRUE(FDir.isValid());
        FReport.LoadFromFile(CertTestTemplate);
        // The two groups take opposite branches of the layout: the first has one channel and 3
        // columns, the second has two channels and 12 columns, more than the ten column memos can
        // show.
        FGroups = {{QStringLiteral("DC voltage"), CertTestCaptions(3), {CertTestChannel(QStringLiteral("Channel 1"), 3, 3, QStringLiteral("v"))}},
                   {QStringLiteral("Wide group"), CertTestCaptions(12),
                    {CertTestChannel(QStringLiteral("Channel 1"), 2, 12, QStringLiteral("a")),
                     CertTestChannel(QStringLiteral("Channel 2"), 2, 12, QStringLiteral("b"))}}};
        WireDataSets();
        FReport.SetVariable(QStringLiteral("CertificateNo"), QStringLiteral("C-17"));
        FReport.SetVariable(QStringLiteral("PerformedBy"), QStringLiteral("J. Smith"));
    }

    // The nesting is followed through row numbers: the row of DSTestGroup picks the group, the row
    // of GroupChannels the channel in it, the row of DSTestData the value row in that. Inner
    // handlers capture the outer data sets by reference, so those references must stay valid while
    // further data sets are added.
    void WireDataSets()
    {
        TUserDataSet& header = FReport.AddDataSet(QStringLiteral("DSHeader"), {QStringLiteral("Value"), QStringLiteral("Name")});
        header.OnOpen = [this](TUserDataSet& A) { A.SetRowCount(static_cast<int>(FHeader.size())); };
        // A field other than Name gets the second half of the pair, so the two declared fields
        // need only one comparison.
        header.OnGetValue = [this, &header](const QString& AField) {
            const auto& entry = FHeader[static_cast<std::size_t>(header.RecNo())];
            return AField == QLatin1String("Name") ? entry.first : entry.second;
        };
        TUserDataSet& ext = FReport.AddDataSet(QStringLiteral("DSExtDevices"), {});
        ext.OnOpen = [](TUserDataSet& A) { A.SetRowCount(2); };
        // Echoes the field name with the row number, for example "Company-0", so the printed text
        // shows which field and row a template memo is bound to.
        ext.OnGetValue = [&ext](const QString& AField) { return QStringLiteral("%1-%2").arg(AField).arg(ext.RecNo()); };
        TUserDataSet& groups = FReport.AddDataSet(QStringLiteral("DSTestGroup"), {});
        groups.OnOpen = [this](TUserDataSet& A) { A.SetRowCount(static_cast<int>(FGroups.size())); };
        // Three kinds of field arrive here: Name gives the group's name, a number gives the
        // caption of that column, and another name gives "?" so that a wrong binding is visible in
        // the page.
        groups.OnGetValue = [this](const QString& AField) {
            const TCertTestGroup& group = CurrentGroup();
            if (AField == QLatin1String("Name"))
                return group.Name;
            bool number = false;
            // toInt returns 0 for text that is no number, the same as for the field "0"; the flag
            // is what tells the two apart.
            const int n = AField.toInt(&number);
            // value() returns an empty string for an index past the end, so the template may ask a
            // three-column group for column 7.
            return number ? group.Columns.value(n) : QStringLiteral("?");
        };
        TUserDataSet& channels = FReport.AddDataSet(QStringLiteral("GroupChannels"), {QStringLiteral("ChannelName")});
        // Opening the channels is also the moment the template is fitted to the current group,
        // before the channel's own rows print. DSTestGroup has to stand on a row by then, as
        // CurrentGroup depends on it.
        channels.OnOpen = [this](TUserDataSet& A) {
            A.SetRowCount(static_cast<int>(CurrentGroup().Channels.size()));
            // The result of Find is used without a check, here and in the loop below, so the
            // template must keep objects with these names and types.
            auto* memo = FReport.Find<TMemoView>(QStringLiteral("MemoChannelName"));
            auto* band = FReport.Find<TReportBand>(QStringLiteral("DetailChannelName"));
            const bool several = CurrentGroup().Channels.size() >= 2;
            memo->SetVisible(several);
            // With the name hidden the band ends where the memo would begin, so a lone channel
            // leaves no empty line. Both heights are set explicitly because a change to a template
            // object lasts into the next group.
            band->SetHeight(several ? memo->Bottom() : memo->Top());
            // Ten is the number of caption and value memo pairs addressed by name. Each pair is
            // switched on or off for each group, since the previous group's state would otherwise
            // remain: 3 captions show pairs 0 to 2 and hide 3 to 9, 12 captions show all ten pairs
            // and leave Cap10 and Cap11 unprinted.
            for (int i = 0; i < 10; ++i) {
                const bool shown = i < CurrentGroup().Columns.size();
                FReport.Find<TMemoView>(QStringLiteral("MemoHeader%1").arg(i))->SetVisible(shown);
                FReport.Find<TMemoView>(QStringLiteral("MemoData%1").arg(i))->SetVisible(shown);
            }
        };
        // The field name is ignored because ChannelName is the only field declared for this data
        // set.
        channels.OnGetValue = [this, &channels](const QString&) {
            return CurrentGroup().Channels[static_cast<std::size_t>(channels.RecNo())].Name;
        };
        TUserDataSet& data = FReport.AddDataSet(QStringLiteral("DSTestData"), {});
        // The row count depends on the channel that is current, so this data set can only be
        // opened as a detail while GroupChannels stands on a row.
        data.OnOpen = [this, &channels](TUserDataSet& A) {
            A.SetRowCount(static_cast<int>(CurrentGroup().Channels[static_cast<std::size_t>(channels.RecNo())].Rows.size()));
        };
        // Pass is the one named field; the others are taken as column numbers into the row's
        // texts, in the same numbering the captions use.
        data.OnGetValue = [this, &channels, &data](const QString& AField) {
            const auto& row = CurrentGroup().Channels[static_cast<std::size_t>(channels.RecNo())].Rows[static_cast<std::size_t>(data.RecNo())];
            if (AField == QLatin1String("Pass"))
                return row.second ? QStringLiteral("PASS") : QStringLiteral("FAIL");
            return row.first.value(AField.toInt());
        };
    }

    // Looks the data set up by name because WireDataSets keeps it only in a local reference.
    // DSTestGroup must be on a row, since RecNo is used directly as the index, and the returned
    // reference lasts only until FGroups is changed.
    const TCertTestGroup& CurrentGroup() const
    {
        return FGroups[static_cast<std::size_t>(FReport.FindDataSet(QStringLiteral("DSTestGroup"))->RecNo())];
    }

    // Writes the pages prepared so far, so PrepareReport has to come first. The name is fixed: a
    // second call in one test writes to the same file.
    QString Export()
    {
        const QString file = FDir.filePath(QStringLiteral("C-17.pdf"));
        FReport.ExportPDF(file);
        return file;
    }

    // An empty list means that pdftotext gave no output, and the tests turn that into a skip. The
    // -layout option keeps the texts of one table row on one line, which the row patterns in the
    // tests rely on.
    QStringList PdfPages(const QString& APdf)
    {
        const std::optional<QString> text = testsupport::InstalledToolOutput(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), APdf, QStringLiteral("-")});
        if (!text)
            return {};
        // pdftotext closes each page with a form feed, so two pages split into three pieces with
        // an empty last one. Only that last piece is dropped; a blank page in the middle still
        // counts as a page.
        QStringList pages = text->split(QLatin1Char('\f'));
        if (!pages.isEmpty() && pages.back().trimmed().isEmpty())
            pages.pop_back();
        return pages;
    }

    QTemporaryDir FDir;
    TReport FReport;
    // Name first, value second. The PASS here is a header text and would be found before the one
    // of a table row, which matters when a test searches for the first match.
    std::vector<std::pair<QString, QString>> FHeader = {{QStringLiteral("Module"), QStringLiteral("DAQ-8")},
                                                        {QStringLiteral("Calibration status"), QStringLiteral("PASS")}};
    // Filled in SetUp and read again on each prepare, so edits made between the two take effect.
    std::vector<TCertTestGroup> FGroups;
};

TEST_F(CertificateTemplate, DevicePageShowsTitleHeaderInstrumentsGroupsCaptionsValuesAndPageOfTotal)
{
    FReport.PrepareReport();
    const QStringList pages = PdfPages(Export());
    if (pages.isEmpty())
        GTEST_SKIP() << "pdftotext is not installed";
    ASSERT_EQ(pages.size(), 1);
    const QString& page = pages[0];
    // Adds the full page text to each failure message below, as a missing text is hard to explain
    // without seeing what was printed instead.
    SCOPED_TRACE(page.toStdString());
    for (const char* text : {"REPORT OF CALIBRATION", "Certificate number: C-17", "Devices used for calibration", "DC voltage",
                             "Wide group", "Page 1 of 1"})
        EXPECT_TRUE(page.contains(QLatin1String(text))) << text;
    // The word belongs to the overview page's title, so its absence shows that this page stays out
    // unless a test makes it visible.
    EXPECT_FALSE(page.contains(QLatin1String("OVERVIEW")));
    // Patterns allow one or more spaces because the layout output pads columns by varying amounts.
    // Row 1 of the first channel is the one CertTestChannel marks as failed, hence FAIL after
    // vr1c2.
    for (const char* line : {"Module +DAQ-8", "Calibration status +PASS", "Company +Name +Description +Serial number +Certificate number +Due date",
                             "Company-0 +Name-0 +Description-0 +SN-0 +CertNo-0 +DueDate-0", "Company-1 ", "Cap0 +Cap1 +Cap2 +P/F",
                             "vr0c0 +vr0c1 +vr0c2 +PASS", "vr1c0 +vr1c1 +vr1c2 +FAIL"})
        EXPECT_TRUE(page.contains(QRegularExpression(QString::fromLatin1(line)))) << line;
    // One channel prints no channel line; two print each name above its rows.
    EXPECT_EQ(page.count(QLatin1String("Channel 1")), 1);
    // Both groups have a channel called Channel 1, yet the name may appear only once, above the
    // rows of the wide group; these comparisons then check name, rows, next name, next rows in
    // that order.
    EXPECT_LT(page.indexOf(QLatin1String("Channel 1")), page.indexOf(QLatin1String("ar0c0")));
    EXPECT_LT(page.indexOf(QLatin1String("ar1c0")), page.indexOf(QLatin1String("Channel 2")));
    EXPECT_LT(page.indexOf(QLatin1String("Channel 2")), page.indexOf(QLatin1String("br0c0")));
    // Twelve captions print the first ten columns and the pass column.
    EXPECT_TRUE(page.contains(QRegularExpression(QStringLiteral("Cap0 +Cap1 +Cap2 +Cap3 +Cap4 +Cap5 +Cap6 +Cap7 +Cap8 +Cap9 +P/F"))));
    EXPECT_FALSE(page.contains(QLatin1String("Cap10")));
    // A dot does not match a line break by default in QRegularExpression, so the match proves that
    // the first cell, the tenth cell and the result stand on one line.
    EXPECT_TRUE(page.contains(QRegularExpression(QStringLiteral("ar0c0 .*ar0c9 +PASS"))));
    EXPECT_FALSE(page.contains(QLatin1String("ar0c10")));
    // Without a signature the document ends after the last value row.
    EXPECT_FALSE(page.contains(QLatin1String("Calibration performed by:")));
}

TEST_F(CertificateTemplate, LongTableRepeatsTheCaptionRowOnTheNextPage)
{
    // Replaces the channel after SetUp has wired the handlers. It works because they look into
    // FGroups when the data set is opened, not when they are created.
    FGroups[0].Channels[0] = CertTestChannel(QStringLiteral("Channel 1"), 120, 3, QStringLiteral("v"));
    FReport.PrepareReport();
    const QStringList pages = PdfPages(Export());
    if (pages.isEmpty())
        GTEST_SKIP() << "pdftotext is not installed";
    // Stops here if the table did not break, since the checks below index the second page.
    ASSERT_GE(pages.size(), 2);
    // P/F directly after Cap2 matches only the three-column caption row. The wide group's captions
    // go on with Cap3, so they cannot satisfy this pattern by accident.
    const QRegularExpression captions(QStringLiteral("Cap0 +Cap1 +Cap2 +P/F"));
    EXPECT_TRUE(pages[1].contains(captions)) << pages[1].toStdString();
    // The caption row heads the continued table, before its first row on the page.
    const qsizetype firstRow = pages[1].indexOf(QRegularExpression(QStringLiteral("vr\\d+c0")));
    ASSERT_GE(firstRow, 0);
    EXPECT_LT(pages[1].indexOf(captions), firstRow);
    // The total is compared with the number of pages read back, so the first page must already
    // carry a count that is known only once the whole table has been laid out.
    EXPECT_TRUE(pages[0].contains(QStringLiteral("Page 1 of %1").arg(pages.size())));
    EXPECT_TRUE(pages[1].contains(QStringLiteral("Page 2 of %1").arg(pages.size())));
    // The certificate number is repeated on the second page while the report title is not.
    EXPECT_TRUE(pages[1].contains(QLatin1String("Certificate number: C-17")));
    EXPECT_FALSE(pages[1].contains(QLatin1String("REPORT OF CALIBRATION")));
}

TEST_F(CertificateTemplate, WidenedColumnPushesTheNextOneRightAndPassStaysAtTheEdge)
{
    // Column 0 at 40 mm: column 1 (right-aligned, 14.8 mm) ends near 10 + 40 + 14.8 mm from the
    // paper's left edge; the pass column ends at the right margin, 200 mm.
    FReport.OnBeforePrint = [](TReportObject& AObject) {
        // Caption and value memo get the same width, 40 mm or about 151.2 units at 96 units to the
        // inch, so the caption stays above its values. Setting it again on each row changes
        // nothing, as the width is absolute.
        if (AObject.Name() == QLatin1String("MemoHeader0") || AObject.Name() == QLatin1String("MemoData0"))
            AObject.SetWidth(40 * 96 / 25.4);
    };
    // Leaves just the DC voltage group. The wide group has words such as Cap1 too, and the lookup
    // below takes the first match.
    FGroups.resize(1);
    FReport.PrepareReport();
    const QString pdf = Export();
    // With -bbox pdftotext writes each word with the coordinates of its box in points, which gives
    // positions the plain text output cannot show.
    const std::optional<QString> boxes = testsupport::InstalledToolOutput(QStringLiteral("pdftotext"), {QStringLiteral("-bbox"), pdf, QStringLiteral("-")});
    if (!boxes)
        GTEST_SKIP() << "pdftotext is not installed";
    // Takes the right edge of the first word that equals AWord as a whole, as the pattern ends at
    // the opening of the next tag. Points become millimetres by 25.4 / 72, so 183.7 points give
    // 64.8 mm. A word not found gives -1, which fails each comparison below.
    auto rightEdgeMm = [&](const QString& AWord) {
        const QRegularExpression word(QStringLiteral("xMax=\"([0-9.]+)\"[^>]*>%1<").arg(QRegularExpression::escape(AWord)));
        const QRegularExpressionMatch match = word.match(*boxes);
        return match.hasMatch() ? match.captured(1).toDouble() * 25.4 / 72 : -1.0;
    };
    EXPECT_NEAR(rightEdgeMm(QStringLiteral("Cap1")), 64.8, 1.0);
    EXPECT_NEAR(rightEdgeMm(QStringLiteral("vr0c1")), 64.8, 1.0);
    // One more column of 14.8 mm after the 64.8 mm of column 1 gives 79.6 mm, so the shift is
    // passed on to the columns further right.
    EXPECT_NEAR(rightEdgeMm(QStringLiteral("Cap2")), 79.6, 1.0);
    EXPECT_NEAR(rightEdgeMm(QStringLiteral("P/F")), 200.0, 1.0);
    // FAIL occurs only in the pass column, whereas the first PASS on the page would be the
    // calibration status in the header.
    EXPECT_NEAR(rightEdgeMm(QStringLiteral("FAIL")), 200.0, 1.0);
}

TEST_F(CertificateTemplate, SignatureBlockPrintsOnceAfterTheLastGroupWhenShown)
{
    // Has to happen before PrepareReport, which lays the bands out. Without it the block does not
    // print, as the first test checks.
    FReport.Find<TReportBand>(QStringLiteral("ReportSummary1"))->SetVisible(true);
    FReport.Find<TPictureView>(QStringLiteral("SignaturePicture"))
        ->LoadFromFile(CertTestFolder + QStringLiteral("/Logo.jpg"));
    FReport.PrepareReport();
    const QString pdf = Export();
    const QStringList pages = PdfPages(pdf);
    if (pages.isEmpty())
        GTEST_SKIP() << "pdftotext is not installed";
    // Joined into one text because the block may fall on a page of its own; counting and ordering
    // then work across page breaks.
    const QString all = pages.join(QLatin1Char('\f'));
    EXPECT_EQ(all.count(QLatin1String("Calibration performed by:")), 1);
    // br1c0 is the last row of the last channel in the last group, so the block comes after the
    // whole of the results.
    EXPECT_LT(all.lastIndexOf(QLatin1String("br1c0")), all.indexOf(QLatin1String("Calibration performed by:")));
    EXPECT_TRUE(all.contains(QLatin1String("J. Smith")));
    const std::optional<QString> images = testsupport::InstalledToolOutput(QStringLiteral("pdfimages"), {QStringLiteral("-list"), pdf});
    if (!images)
        GTEST_SKIP() << "pdfimages is not installed";
    // pdfimages -list prints two heading lines before its entries, so 4 lines mean 2 images. The
    // signature loaded above has to be one of them.
    EXPECT_EQ(images->split(QLatin1Char('\n'), Qt::SkipEmptyParts).size() - 2, 2) << images->toStdString();
}

TEST_F(CertificateTemplate, OverviewFirstPageAndDevicePagesMakeOneDocument)
{
    // These three data sets feed only the overview page. The ones wired by the fixture stay in
    // place for the device pages prepared later in the same report.
    TUserDataSet& header = FReport.AddDataSet(QStringLiteral("DSOverviewReportHeader"), {});
    header.OnOpen = [](TUserDataSet& A) { A.SetRowCount(1); };
    header.OnGetValue = [](const QString& AField) { return AField == QLatin1String("Name") ? QStringLiteral("Customer") : QStringLiteral("ACME Labs"); };
    TUserDataSet& ext = FReport.AddDataSet(QStringLiteral("DSOverviewReportExcDevices"), {});
    ext.OnOpen = [](TUserDataSet& A) { A.SetRowCount(1); };
    // The prefix sets the overview's device row apart from the rows of DSExtDevices, which print
    // the same field names without it.
    ext.OnGetValue = [](const QString& AField) { return QStringLiteral("o") + AField; };
    TUserDataSet& all = FReport.AddDataSet(QStringLiteral("DSOverviewReport"), {});
    all.OnOpen = [](TUserDataSet& A) { A.SetRowCount(2); };
    all.OnGetValue = [&all](const QString& AField) { return QStringLiteral("%1.%2").arg(AField).arg(all.RecNo()); };
    FReport.SetVariable(QStringLiteral("OverviewReportCertNo"), QStringLiteral("OV-1"));

    // Makes exactly one of the two template pages visible, so a single prepare yields either the
    // overview or a device report.
    auto show = [this](bool AOverview) {
        FReport.Find<TReportPage>(QStringLiteral("OverviewReportFirstPage"))->SetVisible(AOverview);
        FReport.Find<TReportPage>(QStringLiteral("DeviceReportPage"))->SetVisible(!AOverview);
    };
    show(true);
    // True starts a new document and false adds to it. The order of the three calls is the order
    // of the pages: overview, certificate C-17, certificate C-18.
    FReport.PrepareReport(true);
    show(false);
    FReport.PrepareReport(false);
    // The variable changes between two prepares. Page 2 must keep C-17 because its texts were
    // fixed when it was prepared, and only page 3 shows C-18.
    FReport.SetVariable(QStringLiteral("CertificateNo"), QStringLiteral("C-18"));
    FReport.PrepareReport(false);
    const QStringList pages = PdfPages(Export());
    if (pages.isEmpty())
        GTEST_SKIP() << "pdftotext is not installed";
    ASSERT_EQ(pages.size(), 3);
    EXPECT_TRUE(pages[0].contains(QLatin1String("OVERVIEW REPORT OF CALIBRATION")));
    EXPECT_TRUE(pages[0].contains(QLatin1String("Certificate number: OV-1")));
    EXPECT_TRUE(pages[0].contains(QRegularExpression(QStringLiteral("Customer +ACME Labs"))));
    EXPECT_TRUE(pages[0].contains(QRegularExpression(QStringLiteral("oCompany +oName +oDescription +oSN +oCertNo +oDueDate"))));
    EXPECT_TRUE(pages[0].contains(QRegularExpression(QStringLiteral("Name +Serial number +Certificate number +Calibration date +Calibration status"))));
    // Row number 1 is the second of the two rows, so the table was printed to its end.
    EXPECT_TRUE(pages[0].contains(QRegularExpression(QStringLiteral("ModuleName.1 +SerialNumber.1 +CertificateNumber.1 +CalibrationDate.1 +CalibrationStatus.1"))));
    EXPECT_TRUE(pages[0].contains(QLatin1String("Page 1 of 3")));
    EXPECT_TRUE(pages[1].contains(QLatin1String("REPORT OF CALIBRATION")));
    EXPECT_TRUE(pages[1].contains(QLatin1String("Certificate number: C-17")));
    EXPECT_TRUE(pages[1].contains(QLatin1String("Page 2 of 3")));
    EXPECT_TRUE(pages[2].contains(QLatin1String("Certificate number: C-18")));
    EXPECT_TRUE(pages[2].contains(QLatin1String("Page 3 of 3")));
}

} // namespace
} // namespace velmora::platform::report
