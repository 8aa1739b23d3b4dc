// The ISO 17025 certificate made from result files and read back with the poppler tools: one first
// and one second page for several modules with a device page set each, the columns with and
// without specifications, channel lines, the caption row again on a new page, values with quotes
// and brackets printed as they are, file names that stay in the report folder, a file of another
// version skipped instead of printing its predecessor twice, signatures by option, and the
// helper's upload of the finished certificate to the fake ERP on loopback.
#include "reports/ISO17025CalReportGeneratorFormUnit.h"
#include "support/ExternalTools.h"

#include "core/MessageDialogUnit.h"
#include "core/ProgramFolder.h"
#include "core/logs/LogUtilsUnit.h"
#include "core/logs/LoggingUnit.h"
#include "core/runtime/DateTime.h"
#include "core/runtime/Exception.h"
#include "erp/ERPCalibrationReportUploadRequest.h"
#include "erp/ERPRequest.h"
#include "erp/MarokinERP.h"
#include "platform/report/Report.h"
#include "reports/ISO17025ReportDataUnit.h"
#include "reports/ISO17025TestFixtures.h"
#include "reports/OverviewReportHelperUnit.h"
#include "reports/ReportsTestHelpers.h"
#include "support/QtPrinters.h"
#include "support/net/FakeErpServer.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <optional>

namespace velmora::reports {
namespace {

using reportstests::ReportsOptionsFixture;
using reportstests::TISOResultSpec;

// The templates are taken from the source tree, so the tests print with the same layout that is
// shipped.
const QString KISOGenTestTemplates =
    QDir::cleanPath(QStringLiteral(VELMORA_TEST_DATA_DIR "/../../resources/Templates/Reports"));

// Adds up the occurrences on all given pages, not the pages that contain the text, so a heading
// printed twice on one page counts twice.
int ISOGenCount(const QStringList& APages, const QString& AText)
{
    int count = 0;
    for (const QString& page : APages)
        count += static_cast<int>(page.count(AText));
    return count;
}

class ISOCertificate : public ReportsOptionsFixture {
protected:
    // The checks that can end the setup come before the log, the clock and the dialog hook are
    // replaced. TearDown runs after a skip as well, so it must cope with a setup that stopped
    // halfway.
    void SetUp() override
    {
        ReportsOptionsFixture::SetUp();
        ASSERT_TRUE(FDir.isValid());
        // GTEST_SKIP only returns from this function; a derived SetUp carries on after the call
        // and has to ask IsSkipped itself.
        if (QStandardPaths::findExecutable(QStringLiteral("pdftotext")).isEmpty())
            GTEST_SKIP() << "pdftotext is not installed (scripts/install-deps installs poppler-utils)";
        // The shipped templates beside the program, which the helper's generator loads.
        const QString reports = FDir.filePath(QStringLiteral("Templates/Reports"));
        // FProgramFolder makes FDir the program folder, so the helper looks for its templates
        // here. Tests that make a generator directly pass the template's path instead.
        ASSERT_TRUE(QDir().mkpath(reports));
        for (const char* name : {"ISO17025Certificate.json", "Logo.jpg"})
            ASSERT_TRUE(QFile::copy(KISOGenTestTemplates + QLatin1Char('/') + QLatin1String(name),
                                    reports + QLatin1Char('/') + QLatin1String(name)));
        FOptions.SetDatabasePath(FDir.filePath(QStringLiteral("db")));
        // Only a plain pointer is handed over; FLogging stays the owner, and TearDown withdraws
        // the pointer before the object is destroyed.
        core::SetLogging(FLogging.get());
        FLogging->Log().SetEnabled(true);
        FLogging->Log().StartLog(QStringLiteral("IsoCertificateTest"));
        // Fixes the current time at noon, so it differs from the calibration time 10:11:12 in the
        // result files. The previous source is kept for TearDown.
        FPreviousNow = core::SetNowSource([] { return core::EncodeDateTime(2026, 12, 14, 12, 0, 0, 0); });
        // Answers message dialogs without a user. The text is recorded for the tests, and the
        // answer is FAnswer, or the dialog's own default while FAnswer is mrNone.
        core::SetMessageDialogHook([this](const QString& AMessage, core::TMsgDlgType, const core::TMsgDlgButtons&,
                                          core::TModalResult ADefault, core::TSoundFile) {
            FDialogs << AMessage;
            return FAnswer == core::mrNone ? ADefault : FAnswer;
        });
    }
    // The hook captures this fixture and must be gone before the object is; the base class is torn
    // down last, in reverse order of the setup.
    void TearDown() override
    {
        core::SetMessageDialogHook({});
        core::SetNowSource(FPreviousNow);
        core::SetLogging(nullptr);
        ReportsOptionsFixture::TearDown();
    }
    QString Write(const QString& AName, const TISOResultSpec& ASpec)
    {
        return reportstests::WriteISOResult(FDir.filePath(AName), ASpec);
    }
    // A certificate of one file made directly by a generator.
    QString MakeCertificate(const TISOResultSpec& ASpec)
    {
        // The order matters: the file is added to the report first, ExportPDF then writes the
        // document, and only then is the name returned. The result file is "one.xml" on each call,
        // so a second call in a test overwrites the first.
        TISO17025CalReportGenerator generator(KISOGenTestTemplates + QStringLiteral("/ISO17025Certificate.json"));
        EXPECT_TRUE(generator.AddDeviceReportToPDF(FOptions.GetISO17025ReportFilePath(), Write(QStringLiteral("one.xml"), ASpec), true));
        generator.ExportPDF();
        return generator.PDFFileName();
    }
    // Gives an empty text when the log cannot be opened, so that a search in it fails the test
    // instead of crashing.
    QString LogText() const
    {
        QFile file(FLogging->Log().FileName());
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }
    // Two modules of one modular system.
    void SelectTwoModules(TISO17025ReportGeneratorHelper& AHelper)
    {
        // The second module starts as a copy of the first, so both share the system serial number
        // and the certificate number; only module name, serial number and channel count differ.
        TISOResultSpec first;
        first.ModuleName = QStringLiteral("ORBEN-VOV-AI4");
        first.DeviceName = QStringLiteral("ORBEN-VOV rack");
        first.FullDeviceName = QStringLiteral("ORBEN-VOV rack");
        first.SystemSN = QStringLiteral("SYS-1");
        first.SerialNumber = QStringLiteral("11111");
        TISOResultSpec second = first;
        second.ModuleName = QStringLiteral("ORBEN-VOV-AI8");
        second.SerialNumber = QStringLiteral("22222");
        second.Channels = 2;
        // The order of these calls is the order of the device pages in the certificate.
        AHelper.ReportHelper().AddDictElement(Write(QStringLiteral("m1.xml"), first));
        AHelper.ReportHelper().AddDictElement(Write(QStringLiteral("m2.xml"), second));
        // Lists the serial numbers the system is expected to have. Both have a file here, so no
        // question is asked; a number without one brings up a dialog.
        AHelper.AllModules() = QStringList{QStringLiteral("11111"), QStringLiteral("22222")};
    }

    QTemporaryDir FDir;
    // Initialised from FDir.path(), so it must stay below FDir: members are built in the order of
    // their declaration. They are destroyed in reverse, which ends the program folder's scope
    // before the folder is deleted.
    core::TScopedProgramFolder FProgramFolder{FDir.path()};
    std::unique_ptr<core::TVelmoraLogging> FLogging = std::make_unique<core::TVelmoraLogging>();
    core::TNowSource FPreviousNow;
    QStringList FDialogs;
    // mrNone stands for "take the dialog's default"; a test sets another value before the call
    // that asks.
    core::TModalResult FAnswer = core::mrNone;
};

TEST_F(ISOCertificate, TwoModuleFilesGiveOneFirstPageOneSecondPageAndTwoDevicePageSets)
{
    TISO17025ReportGeneratorHelper helper;
    SelectTwoModules(helper);
    // The null pointer means that no upload is asked for.
    helper.CreateReport(QStringLiteral("As-left"), nullptr);
    EXPECT_TRUE(FDialogs.isEmpty()) << FDialogs.join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(helper.PDFFileName(), FOptions.GetISO17025ReportFilePath() + QStringLiteral("/SYS-1/ISO-2026-0042.pdf"))
        << "a modular system is filed under its system serial number";

    const QStringList pages = testsupport::PdfTextPages(helper.PDFFileName());
    // One first page, one second page and one device page for each of the two modules make four.
    // The assertion also guards the fixed page indexes below.
    ASSERT_EQ(pages.size(), 4) << pages.join(QStringLiteral("\n=====\n")).toStdString();
    EXPECT_EQ(ISOGenCount(pages, QStringLiteral("CALIBRATION CERTIFICATE")), 1);
    EXPECT_EQ(ISOGenCount(pages, QStringLiteral("Equipment used for calibration")), 1);
    EXPECT_EQ(ISOGenCount(pages, QStringLiteral("MEASUREMENT RESULTS")), 2);
    // The total "of 4" counts the pages of both files, so it can only be right if they were joined
    // before the numbers were printed.
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_TRUE(pages[i].contains(QStringLiteral("Page %1 of 4").arg(i + 1)));
        EXPECT_TRUE(pages[i].contains(QStringLiteral("Certificate number: ISO-2026-0042")));
    }
    // The first page: the system with its modules, the parties and the texts of the file.
    EXPECT_TRUE(pages[0].contains(QStringLiteral("ORBEN-VOV-AI4 - 11111")));
    EXPECT_TRUE(pages[0].contains(QStringLiteral("ORBEN-VOV-AI8 - 22222")));
    EXPECT_TRUE(pages[0].contains(QStringLiteral("Applicant Inc")));
    EXPECT_TRUE(pages[0].contains(QStringLiteral("Ann Example")));
    EXPECT_TRUE(pages[0].contains(QStringLiteral("14.12.2026"))) << "the calibration date without its time";
    // The second page: the calibrated parameters, the procedure, the columns and the instruments.
    EXPECT_TRUE(pages[1].contains(QStringLiteral("- Analog input - direct voltage")));
    EXPECT_TRUE(pages[1].contains(QStringLiteral("Direct voltage at the input terminals.")));
    EXPECT_TRUE(pages[1].contains(QStringLiteral("Expanded uncertainty")));
    EXPECT_TRUE(pages[1].contains(QStringLiteral("CAL-1")));
    // A device page set per module, each with its module rows, its values and its serial number.
    EXPECT_TRUE(pages[2].contains(QStringLiteral("ORBEN-VOV-AI4")));
    EXPECT_TRUE(pages[2].contains(QStringLiteral("Measurement method:")));
    EXPECT_TRUE(pages[2].contains(QStringLiteral("Mean of 1000 samples.")));
    EXPECT_TRUE(pages[2].contains(QStringLiteral("1.0001")));
    // "Channel 1" is printed only where a module has more than one channel: the first module has
    // one, the second has two.
    EXPECT_FALSE(pages[2].contains(QStringLiteral("Channel 1"))) << "one channel: no channel line";
    EXPECT_TRUE(pages[3].contains(QStringLiteral("ORBEN-VOV-AI8")));
    EXPECT_TRUE(pages[3].contains(QStringLiteral("Channel 1")));
    EXPECT_TRUE(pages[3].contains(QStringLiteral("Channel 2")));
    EXPECT_TRUE(pages[3].contains(QStringLiteral("22222")));
    // A modular system states its calibration protocol on each device page, a single module on the
    // second page.
    const QString protocol = QStringLiteral("Calibration protocol: VO-Rez manual");
    EXPECT_FALSE(pages[1].contains(protocol));
    EXPECT_TRUE(pages[2].contains(protocol));
    EXPECT_TRUE(pages[3].contains(protocol));
    // The default specification is a single module, the counterpart to the modular system: one
    // device page, and the protocol on the second page instead.
    const QStringList single = testsupport::PdfTextPages(MakeCertificate(TISOResultSpec()));
    ASSERT_EQ(single.size(), 3);
    EXPECT_TRUE(single[1].contains(protocol));
    EXPECT_FALSE(single[2].contains(protocol));

    // The result is empty where pdffonts is not available; the font checks are then left out while
    // the rest of the test still counts.
    const std::optional<QString> fonts = testsupport::InstalledToolOutput(QStringLiteral("pdffonts"), {helper.PDFFileName()});
    if (fonts) {
        EXPECT_TRUE(fonts->contains(QStringLiteral("LiberationSans"))) << fonts->toStdString();
        // pdffonts ends a row with the columns emb, sub and uni and then the object number. A "no"
        // followed by two more yes or no values and digits is therefore a font that is not
        // embedded.
        EXPECT_FALSE(fonts->contains(QRegularExpression(QStringLiteral("\\bno\\s+(yes|no)\\s+(yes|no)\\s+\\d+"))))
            << "every font embedded: " << fonts->toStdString();
    }
}

TEST_F(ISOCertificate, WithoutSpecificationsTheLimitPercentAndPassColumnsAreHidden)
{
    for (const bool specifications : {true, false}) {
        SCOPED_TRACE(specifications);
        FOptions.SetISO17025SpecificationsEnabled(specifications);
        TISOResultSpec spec;
        // A failing point is needed, because otherwise "FAIL" would be missing with specifications
        // as well and its check could not tell the two layouts apart.
        spec.Pass = false;
        const QStringList pages = testsupport::PdfTextPages(MakeCertificate(spec));
        ASSERT_EQ(pages.size(), 3);
        const QString& device = pages[2];
        for (const char* caption : {"SR", "Reference", "Measured", "Error", "Uncert."})
            EXPECT_TRUE(device.contains(QLatin1String(caption))) << caption;
        // Comparing with the option checks both directions: the captions must be there when it is
        // on and gone when it is off.
        for (const char* caption : {"Max lim.", "% of lim.", "P/F", "FAIL"})
            EXPECT_EQ(device.contains(QLatin1String(caption)), specifications) << caption;
    }
}

// Pixels of the device page (the third) rendered by pdftoppm: the rows of the page that hold a
// light grey row fill and those that hold red text.
struct TISOGenPagePixels {
    // Tells a page that could not be rendered from one without any coloured rows, which would
    // otherwise look alike.
    bool Rendered = false;
    QList<int> GreyRows;
    QList<int> RedRows;
};

TISOGenPagePixels ISOGenDevicePagePixels(const QString& APdf, const QString& AFolder)
{
    TISOGenPagePixels result;
    const QString prefix = AFolder + QStringLiteral("/page");
    // -f 3 and -l 3 pick the third page alone. -singlefile keeps the page number out of the output
    // name, so the picture is exactly the prefix plus ".png"; a later call in the same folder
    // overwrites it.
    if (!testsupport::InstalledToolOutput(QStringLiteral("pdftoppm"), {QStringLiteral("-f"), QStringLiteral("3"), QStringLiteral("-l"), QStringLiteral("3"),
                                                    QStringLiteral("-r"), QStringLiteral("150"), QStringLiteral("-singlefile"),
                                                    QStringLiteral("-png"), APdf, prefix}))
        return result;
    // A picture that cannot be loaded is null and has height 0, so the loop does not run and
    // Rendered stays false.
    const QImage image(prefix + QStringLiteral(".png"));
    result.Rendered = !image.isNull();
    for (int y = 0; y < image.height(); ++y) {
        int grey = 0;
        int red = 0;
        for (int x = 0; x < image.width(); ++x) {
            const QColor pixel = image.pixelColor(x, y);
            // The fill is one flat colour, so an exact match is enough; the smoothed edges of
            // black text pass through many greys and only rarely hit this one.
            if (pixel.red() == 240 && pixel.green() == 240 && pixel.blue() == 240)
                ++grey;
            // Red is taken with a margin, since smoothed letters hold few pixels of the pure
            // colour.
            if (pixel.red() > 200 && pixel.green() < 80 && pixel.blue() < 80)
                ++red;
        }
        // A quarter of the page width must be grey: a table row's fill reaches that even where
        // text covers part of it, while stray pixels do not.
        if (grey > image.width() / 4)
            result.GreyRows << y;
        // One pixel is enough for red, because text is thin and any red at all matters to the
        // tests.
        if (red > 0)
            result.RedRows << y;
    }
    return result;
}

// The runs of consecutive values.
int ISOGenRuns(const QList<int>& AValues)
{
    int runs = 0;
    // A new run begins at the first value and wherever a value is not its predecessor plus one: 5,
    // 6, 7, 12, 13 gives 2, an empty list 0. The values must be ascending, as the pixel rows are.
    for (int i = 0; i < AValues.size(); ++i)
        if (i == 0 || AValues[i] != AValues[i - 1] + 1)
            ++runs;
    return runs;
}

TEST_F(ISOCertificate, OddRowsOnLightGreyAndAFailedRowInRed)
{
    if (QStandardPaths::findExecutable(QStringLiteral("pdftoppm")).isEmpty())
        GTEST_SKIP() << "pdftoppm is not installed";
    TISOResultSpec spec;
    // Three rows: the second on grey, the first and the third (rows 0 and 2) on white.
    const TISOGenPagePixels passed = ISOGenDevicePagePixels(MakeCertificate(spec), FDir.path());
    ASSERT_TRUE(passed.Rendered);
    // A filled table row covers many neighbouring pixel rows, so one run means one grey table row
    // out of three.
    EXPECT_EQ(ISOGenRuns(passed.GreyRows), 1);
    EXPECT_TRUE(passed.RedRows.isEmpty());

    spec.Pass = false; // the second point (row 1) fails
    // The same certificate with one failed point is made over the first; the earlier pixel data
    // was already copied into the first result.
    const TISOGenPagePixels failed = ISOGenDevicePagePixels(MakeCertificate(spec), FDir.path());
    ASSERT_FALSE(failed.RedRows.isEmpty());
    ASSERT_FALSE(failed.GreyRows.isEmpty());
    // The position of the red text is checked against the fill: it must not begin above the grey
    // row and may end at most two pixel rows below the last grey one.
    EXPECT_GE(failed.RedRows.first(), failed.GreyRows.first()) << "the red text lies on the first grey row";
    EXPECT_LE(failed.RedRows.last(), failed.GreyRows.last() + 2) << "only the failed row is red";
}

TEST_F(ISOCertificate, ACalibrationStatusOtherThanPassPrintsInRed)
{
    if (QStandardPaths::findExecutable(QStringLiteral("pdftoppm")).isEmpty())
        GTEST_SKIP() << "pdftoppm is not installed";
    // Lower-case "pass" is expected in red too, so the comparison is exact and anything but "PASS"
    // counts as not passed.
    for (const auto& [status, red] : {std::pair{"FAIL", true}, std::pair{"pass", true}, std::pair{"PASS", false}}) {
        SCOPED_TRACE(status);
        TISOResultSpec spec;
        spec.ModuleName = QStringLiteral("ORBEN-AI4"); // a module of a modular system prints its module rows
        QString xml = reportstests::ISOResultXml(spec);
        // The status is put in as the last field of the Custom block by editing the text, in front
        // of its closing tag.
        xml.replace(QStringLiteral("</Custom>"), QStringLiteral("<Field><Name>Calibration status</Name><Value>%1</Value></Field></Custom>")
                                                      .arg(QLatin1String(status)));
        const QString fileName = FDir.filePath(QStringLiteral("status.xml"));
        QFile file(fileName);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(xml.toUtf8());
        file.close();
        TISO17025CalReportGenerator generator(KISOGenTestTemplates + QStringLiteral("/ISO17025Certificate.json"));
        ASSERT_TRUE(generator.AddDeviceReportToPDF(FOptions.GetISO17025ReportFilePath(), fileName, true));
        generator.ExportPDF();
        const TISOGenPagePixels pixels = ISOGenDevicePagePixels(generator.PDFFileName(), FDir.path());
        ASSERT_TRUE(pixels.Rendered);
        // The "PASS" round shows that nothing else on this page is red, so red in the other two
        // rounds comes from the status.
        EXPECT_EQ(!pixels.RedRows.isEmpty(), red);
    }
}

TEST_F(ISOCertificate, ColumnsShareTheWidthLeftOfThePassColumnOrTheWholeRow)
{
    // Eight columns left of the pass column with specifications, six across the whole row
    // without: the template's row is 190 mm (718.1) wide and its pass column 45.4.
    for (const auto& [specifications, width] : {std::pair{true, (718.1 - 45.4) / 8}, std::pair{false, 718.1 / 6}}) {
        SCOPED_TRACE(specifications);
        FOptions.SetISO17025SpecificationsEnabled(specifications);
        TISO17025CalReportGenerator generator(KISOGenTestTemplates + QStringLiteral("/ISO17025Certificate.json"));
        ASSERT_TRUE(generator.AddDeviceReportToPDF(FDir.path(), Write(QStringLiteral("w.xml"), TISOResultSpec()), true));
        // A caption and two value fields stand for the rest. MemoData7 is checked without
        // specifications as well: it gets the same width although only six columns are in use.
        for (const char* name : {"MemoHeader0", "MemoData4", "MemoData7"}) {
            const auto* memo = generator.Engine().Find<platform::report::TMemoView>(QString::fromLatin1(name));
            ASSERT_NE(memo, nullptr) << name;
            EXPECT_NEAR(memo->Width(), width, 0.01) << name; // the template gives lengths in mm
        }
        // The template has a ninth field, which must be present but hidden in both layouts.
        EXPECT_FALSE(generator.Engine().Find<platform::report::TMemoView>(QStringLiteral("MemoData8"))->Visible())
            << "no ninth caption";
    }
}

TEST_F(ISOCertificate, LineEstimateCountsPartsAndRoundsWidePartsHalfToEven)
{
    TISO17025CalReportGenerator generator(KISOGenTestTemplates + QStringLiteral("/ISO17025Certificate.json"));
    // The test measures with the generator's font, since the cases below sit exactly on the
    // borders between line counts and would shift with another one.
    QFont font(platform::report::TReport::DefaultFontFamily());
    font.setPixelSize(13); // 10 points, the generator's measuring font
    const QString part = QStringLiteral("Measurement method");
    const double width = platform::report::TReport::TextWidth(font, part);
    ASSERT_GT(width, 0);
    struct TCase {
        const char* Name;
        QString Text;
        double Available;
        int Lines;
    };
    // From a ratio of text width to available width of 1 on, the expected count is 1 plus the
    // rounded ratio: 1 gives 2, 2.5 rounds to 2 and gives 3, 3.5 rounds to 4 and gives 5. Rounding
    // halves up would give 4 for the third case. At 0.98 the part takes one line. In the last case
    // the empty part between the two line breaks counts too: 1 + 1 + 1 = 3.
    const TCase cases[] = {
        {"fits with room", part, width / 0.98, 1},
        {"fills the width", part, width, 2},
        {"two and a half widths round to two", part, width / 2.5, 3},
        {"three and a half widths round to four", part, width / 3.5, 5},
        {"every CR LF part a line", part + QStringLiteral("\r\n\r\n") + part, width * 2, 3},
    };
    for (const TCase& test : cases) {
        SCOPED_TRACE(test.Name);
        EXPECT_EQ(generator.EstimateLineCount(test.Text, test.Available), test.Lines);
    }
}

TEST_F(ISOCertificate, ALongTableRepeatsItsCaptionRowOnTheNextPage)
{
    TISOResultSpec spec;
    // Enough points to run past the third page. The exact page count is left open, and page 4 is
    // the first that continues the table.
    spec.PointsPerChannel = 90;
    const QStringList pages = testsupport::PdfTextPages(MakeCertificate(spec));
    ASSERT_GE(pages.size(), 4);
    EXPECT_TRUE(pages[3].contains(QStringLiteral("Reference [V]"))) << pages[3].toStdString();
    EXPECT_TRUE(pages[3].contains(QStringLiteral("MEASUREMENT RESULTS")));
    EXPECT_TRUE(pages[3].contains(QStringLiteral("Page 4 of %1").arg(pages.size())));
}

TEST_F(ISOCertificate, QuotesAndBracketsInValuesPrintAsTheyAre)
{
    TISOResultSpec spec;
    // Brackets and quotes have a meaning in report expressions. Here they come from the data, so
    // "[Page#]" must not turn into a page number, nor "[DeviceSN]" into a serial number.
    spec.CertificateNo = QStringLiteral("ISO-'7'-\"x\"-[Page#]");
    spec.SerialNumber = QStringLiteral("O'Brien [DeviceSN]");
    const QStringList pages = testsupport::PdfTextPages(MakeCertificate(spec));
    ASSERT_EQ(pages.size(), 3);
    EXPECT_TRUE(pages[0].contains(QStringLiteral("Certificate number: ISO-'7'-\"x\"-[Page#]"))) << pages[0].toStdString();
    EXPECT_TRUE(pages[2].contains(QStringLiteral("O'Brien [DeviceSN]")));
}

TEST_F(ISOCertificate, FileNamesFromSerialAndCertificateNumbersStayInTheReportFolder)
{
    struct TCase {
        const char* Serial;
        const char* Certificate;
        const char* Expected; // relative to the report folder; empty: refused
    };
    // Slash, backslash and colon each become an underscore, so "../x" turns into the plain folder
    // name ".._x". A part that is only "." or ".." has nothing to replace and is refused.
    const TCase cases[] = {
        {"12/34:56", "ISO-1", "12_34_56/ISO-1.pdf"},
        {"../x", "../../evil", ".._x/.._.._evil.pdf"},
        {"..\\x", "a\\b", ".._x/a_b.pdf"},
        {"..", "ISO-1", ""},
        {"12345", ".", ""},
    };
    const QString folder = FOptions.GetISO17025ReportFilePath();
    for (const TCase& test : cases) {
        SCOPED_TRACE(test.Serial);
        TISOResultSpec spec;
        spec.SerialNumber = QString::fromLatin1(test.Serial);
        spec.CertificateNo = QString::fromLatin1(test.Certificate);
        TISO17025CalReportGenerator generator(KISOGenTestTemplates + QStringLiteral("/ISO17025Certificate.json"));
        const QString xml = Write(QStringLiteral("names.xml"), spec);
        // A refused name must throw while the file is being added, before anything is exported;
        // the round ends there.
        if (QLatin1String(test.Expected).isEmpty()) {
            EXPECT_THROW(generator.AddDeviceReportToPDF(folder, xml, true), core::Exception);
            continue;
        }
        ASSERT_TRUE(generator.AddDeviceReportToPDF(folder, xml, true));
        generator.ExportPDF();
        // The path is cleaned first, so any ".." left in it is resolved. A file outside the report
        // folder would then give a relative path starting with "../".
        EXPECT_EQ(QDir(folder).relativeFilePath(QDir::cleanPath(generator.PDFFileName())), QLatin1String(test.Expected));
        EXPECT_TRUE(QFile::exists(generator.PDFFileName()));
    }
    // The check above rests on the name the generator reports; these two look on the disk itself,
    // in the database folder and in the one above it.
    EXPECT_FALSE(QFile::exists(FDir.filePath(QStringLiteral("db/evil.pdf"))));
    EXPECT_FALSE(QFile::exists(FDir.filePath(QStringLiteral("evil.pdf"))));
}

TEST_F(ISOCertificate, ReportFileNameFollowsTheSystemTheMotherboardOrTheModule)
{
    // Gives motherboard MB-7 a customer's serial number, which the expected names below show in
    // place of its own.
    AddCustomSerial(QStringLiteral("MB-7"), QStringLiteral("CUST-MB"));
    struct TCase {
        const char* Name;
        const char* Module;
        const char* System;
        const char* Motherboard;
        bool Pass;
        bool FailSuffix;
        const char* Expected;
    };
    // The folder is chosen in this order: the system serial number, but only for a modular system;
    // then the motherboard, by its custom serial number; then the module. The single modules
    // therefore ignore "SYS-1". "_fail" needs both a failed result and the option: the first case
    // has the option but passed, the last failed without the option.
    const TCase cases[] = {
        {"modular system", "ORBEN-AI4", "SYS-1", "MB-7", true, true, "SYS-1/ISO-2026-0042.pdf"},
        {"modular without system", "ORBEN-AI4", "", "MB-7", true, false, "CUST-MB/ISO-2026-0042.pdf"},
        {"single module on a motherboard", "TAVREN-AI8", "SYS-1", "MB-7", true, false, "CUST-MB/ISO-2026-0042.pdf"},
        {"single module", "TAVREN-AI8", "SYS-1", "", true, false, "12345/ISO-2026-0042.pdf"},
        {"failed with the suffix", "TAVREN-AI8", "", "", false, true, "12345/ISO-2026-0042_fail.pdf"},
        {"failed without the suffix", "TAVREN-AI8", "", "", false, false, "12345/ISO-2026-0042.pdf"},
    };
    for (const TCase& test : cases) {
        SCOPED_TRACE(test.Name);
        FOptions.SetUseFailSuffixForPDFReports(test.FailSuffix);
        TISOResultSpec spec;
        spec.ModuleName = QString::fromLatin1(test.Module);
        spec.SystemSN = QString::fromLatin1(test.System);
        spec.MotherboardSN = QString::fromLatin1(test.Motherboard);
        spec.Pass = test.Pass;
        TISO17025CalReportGenerator generator(KISOGenTestTemplates + QStringLiteral("/ISO17025Certificate.json"));
        // Only the report data is loaded and the name built; nothing is printed, so the folder
        // "/r" need not exist.
        generator.Report().XMLFileName = Write(QStringLiteral("n.xml"), spec);
        ASSERT_TRUE(generator.Report().InitReport(true));
        EXPECT_EQ(generator.BuildReportFileName(QStringLiteral("/r"), QStringLiteral("pdf")),
                  QStringLiteral("/r/") + QString::fromLatin1(test.Expected));
    }
}

TEST_F(ISOCertificate, AFileOfAnotherVersionIsSkippedInsteadOfPrintingThePreviousOneAgain)
{
    TISOResultSpec first;
    first.SerialNumber = QStringLiteral("11111");
    TISOResultSpec other = first;
    // Only version and serial number differ from the first file, so the version alone decides that
    // it is skipped.
    other.Version = QStringLiteral("2.0");
    other.SerialNumber = QStringLiteral("22222");
    TISOResultSpec last = first;
    last.SerialNumber = QStringLiteral("33333");
    TISO17025ReportGeneratorHelper helper;
    const QString skipped = Write(QStringLiteral("b.xml"), other);
    // The file to be skipped stands in the middle: data left over from "a.xml" would be printed a
    // second time in its place, and "c.xml" shows that the run goes on.
    helper.ReportHelper().AddDictElement(Write(QStringLiteral("a.xml"), first));
    helper.ReportHelper().AddDictElement(skipped);
    helper.ReportHelper().AddDictElement(Write(QStringLiteral("c.xml"), last));
    helper.CreateReport(QString(), nullptr);

    const QStringList pages = testsupport::PdfTextPages(helper.PDFFileName());
    ASSERT_EQ(pages.size(), 4) << "first, second and one device page for each file that was read";
    // Pages from the third on are searched, as the first pages may name the module too; a repeated
    // device page would give 2.
    EXPECT_EQ(ISOGenCount(pages.mid(2), QStringLiteral("11111")), 1);
    EXPECT_EQ(ISOGenCount(pages, QStringLiteral("22222")), 0);
    EXPECT_TRUE(pages[3].contains(QStringLiteral("33333")));
    EXPECT_TRUE(LogText().contains(skipped)) << "the skipped file is named in the log";

    // A selection of which no file is read makes no certificate.
    TISO17025ReportGeneratorHelper nothing;
    // The only file is the one of the other version, so no certificate is made and the file name
    // stays empty.
    nothing.ReportHelper().AddDictElement(skipped);
    nothing.CreateReport(QString(), nullptr);
    EXPECT_TRUE(nothing.PDFFileName().isEmpty());
}

TEST_F(ISOCertificate, SignaturesOnlyWhenTheOptionAsksForThem)
{
    // The unusual size of 40 by 20 pixels is the mark by which the picture is recognised in the
    // list of images.
    QImage signature(40, 20, QImage::Format_RGB32);
    signature.fill(Qt::blue);
    const QString signatureFile = FDir.filePath(QStringLiteral("ann.png"));
    ASSERT_TRUE(signature.save(signatureFile));
    // The user's name must be the one the result file gives as performing the calibration, since
    // the signature is found through it.
    FOptions.CalUsers().CreateUser(QStringLiteral("Ann Example"), signatureFile, QStringLiteral("ann"), QString(), false);
    if (QStandardPaths::findExecutable(QStringLiteral("pdfimages")).isEmpty())
        GTEST_SKIP() << "pdfimages is not installed";
    // Makes a complete certificate with the given option and counts the pictures of the marked
    // size in it. Without output from the tool the count is 0.
    const auto imagesOf = [&](core::TUserSignatureType AType) {
        FOptions.SetUserSignatureType(AType);
        TISO17025ReportGeneratorHelper helper;
        helper.ReportHelper().AddDictElement(Write(QStringLiteral("s.xml"), TISOResultSpec()));
        helper.CreateReport(QString(), nullptr);
        const QString list = testsupport::InstalledToolOutput(QStringLiteral("pdfimages"), {QStringLiteral("-list"), helper.PDFFileName()})
                                 .value_or(QString());
        // The rows of 40 by 20 pixels: "page num type width height ...".
        return static_cast<int>(
            list.split(QLatin1Char('\n')).filter(QRegularExpression(QStringLiteral("^\\s*\\d+\\s+\\d+\\s+\\w+\\s+40\\s+20\\s"))).size());
    };
    // The option for the other kind of certificate must not put a signature on this one.
    EXPECT_EQ(imagesOf(core::ustFactory), 0);
    EXPECT_EQ(imagesOf(core::ustISO17025), 1) << "the performing user's signature; the approver has none";
}

TEST_F(ISOCertificate, TheCustomLogoReplacesTheTemplateLogoAndABadOneIsIgnored)
{
    if (QStandardPaths::findExecutable(QStringLiteral("pdfimages")).isEmpty())
        GTEST_SKIP() << "pdfimages is not installed";
    // 33 by 17 pixels, again a size by which the picture can be told from the template's logo.
    QImage logo(33, 17, QImage::Format_RGB32);
    logo.fill(Qt::darkGreen);
    const QString logoFile = FDir.filePath(QStringLiteral("lab-logo.png"));
    ASSERT_TRUE(logo.save(logoFile));
    const QString badFile = FDir.filePath(QStringLiteral("bad-logo.png"));
    QFile bad(badFile);
    ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
    bad.write("not a picture");
    bad.close();
    // The option is set before the helper is created, and a new helper is used for each logo, so
    // nothing carries over from the round before.
    const auto logosOf = [&](const QString& ALogo) {
        FOptions.SetCustomLogoFilename(ALogo);
        TISO17025ReportGeneratorHelper helper;
        helper.ReportHelper().AddDictElement(Write(QStringLiteral("l.xml"), TISOResultSpec()));
        helper.CreateReport(QString(), nullptr);
        const QString list = testsupport::InstalledToolOutput(QStringLiteral("pdfimages"), {QStringLiteral("-list"), helper.PDFFileName()})
                                 .value_or(QString());
        return list.split(QLatin1Char('\n')).filter(QRegularExpression(QStringLiteral("^\\s*\\d+\\s+\\d+\\s+\\w+\\s+33\\s+17\\s"))).size();
    };
    EXPECT_EQ(logosOf(logoFile), 3) << "the logo of each of the three pages";
    EXPECT_EQ(logosOf(badFile), 0) << "the template's logo stays";
    // A file that does not exist is treated like one that is no picture: the custom logo is left
    // out.
    EXPECT_EQ(logosOf(FDir.filePath(QStringLiteral("missing.png"))), 0);
}

// ---------------------------------------------------------------------------------------------

class ISOCertificateUpload : public ISOCertificate {
protected:
    // Each step needs the one before: the certificate files for the server, the server's address
    // for the settings, and the settings before the client is created. The CA file goes into the
    // settings because the server's certificate is made on the spot.
    void SetUp() override
    {
        ISOCertificate::SetUp();
        // The base SetUp may have skipped the test, which does not stop this function by itself.
        if (IsSkipped())
            return;
        FTls = testsupport::MakeTestTls(FDir.path());
        FServer = std::make_unique<testsupport::TFakeErpServer>(FTls);
        // The web address ends in .invalid, a name reserved never to resolve, so a stray request
        // to it cannot reach a real host.
        erp::SetERPInstallationSettings({FServer->BaseUrl(), QStringLiteral("https://erp-web.invalid"), FTls.CaCertFile});
        FErp = std::make_unique<erp::TMarokinERP>();
        erp::SetMarokinERP(FErp.get());
    }
    // The global pointer is cleared before the client it points to is destroyed, and the client
    // goes before the server. After a skip both pointers are null and the resets do nothing.
    void TearDown() override
    {
        erp::SetMarokinERP(nullptr);
        FErp.reset();
        FServer.reset();
        erp::SetERPInstallationSettings({});
        ISOCertificate::TearDown();
    }

    testsupport::TTestTlsFiles FTls;
    std::unique_ptr<testsupport::TFakeErpServer> FServer;
    std::unique_ptr<erp::TMarokinERP> FErp;
};

TEST_F(ISOCertificateUpload, TheCertificateGoesToTheCalibrationTaskAsOnePdf)
{
    testsupport::TFakeErpAnswer accepted;
    accepted.Status = 201;
    accepted.Body = R"({"id":9})";
    FServer->Answer(QStringLiteral("POST"), QStringLiteral("/v1/media"), accepted);
    TISO17025ReportGeneratorHelper helper;
    SelectTwoModules(helper);
    erp::TERPCalibrationReportUploadRequest request;
    // The caller sets only where the upload belongs; serial number, account and date are filled in
    // by CreateReport and checked further down.
    request.WithId(QStringLiteral("31")).WithIdType(erp::eitIsoCalibrations).WithCollectionName(QStringLiteral("calibration_reports"));
    helper.CreateReport(QStringLiteral("As-left"), &request);

    // Two modules, but one request: the joined certificate is sent once, not once per result file.
    ASSERT_EQ(FServer->RequestCount(), 1);
    const testsupport::TFakeErpRequest sent = FServer->LastRequest();
    ASSERT_EQ(sent.Parts.size(), 5);
    EXPECT_EQ(sent.Parts[0].Content, QByteArray("31"));
    EXPECT_EQ(sent.Parts[1].Content, QByteArray("iso_calibrations"));
    EXPECT_EQ(sent.Parts[3].FileName, QStringLiteral("ISO-2026-0042.pdf"));
    EXPECT_TRUE(sent.Parts[3].Content.startsWith("%PDF"));
    // The found/left status is the first argument of CreateReport, the certificate number comes
    // from the result files. The comparison is on the bytes, so the order of the keys counts.
    EXPECT_EQ(sent.Parts[4].Content,
              QByteArray(R"({"type":"ISO17025","certificate_number":"ISO-2026-0042","status":"Pass","found_left_status":"As-left"})"));
    EXPECT_EQ(request.SerialNumber(), QStringLiteral("SYS-1"));
    EXPECT_EQ(request.PerformedByAccount(), QStringLiteral("Ann Example"));
    EXPECT_FALSE(request.HasFileNameXml());
    // This is the time in the result file, 10:11:12, and not the fixed current time of 12:00.
    EXPECT_EQ(request.CalibrationDate(), core::EncodeDateTime(2026, 12, 14, 10, 11, 12, 0));

    // Without a system serial number the upload carries the serial number of the first file.
    FServer->ClearRequests();
    TISO17025ReportGeneratorHelper single;
    single.ReportHelper().AddDictElement(Write(QStringLiteral("single.xml"), TISOResultSpec()));
    erp::TERPCalibrationReportUploadRequest singleRequest;
    singleRequest.WithId(QStringLiteral("32")).WithIdType(erp::eitIsoCalibrations);
    single.CreateReport(QString(), &singleRequest);
    EXPECT_EQ(FServer->RequestCount(), 1);
    EXPECT_EQ(singleRequest.SerialNumber(), QStringLiteral("12345"));
    // An empty status text maps to "none" instead of being refused.
    EXPECT_EQ(singleRequest.FoundLeftStatus(), erp::ecrfNone);

    // An operator who aborts at the check gets neither a certificate nor an upload.
    FServer->ClearRequests();
    TISO17025ReportGeneratorHelper aborted;
    SelectTwoModules(aborted);
    // No result file has this serial number, so the check finds a module missing and asks the
    // operator.
    aborted.AllModules() << QStringLiteral("33333");
    // Set only now, since it would answer the dialogs of the earlier reports in this test as well.
    FAnswer = core::mrAbort;
    aborted.CreateReport(QStringLiteral("As-left"), &request);
    EXPECT_TRUE(aborted.PDFFileName().isEmpty());
    // The request was used for an upload before; after the abort it must not be sent again.
    EXPECT_EQ(FServer->RequestCount(), 0);
}

} // namespace
} // namespace velmora::reports
