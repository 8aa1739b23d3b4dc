// The report model read from result files: the committed fixture into sections, groups, their
// order, header lines and rows; files of another program or version; the certificate number and
// date rules; stored files whose profiling times have the older locale form; a reading that fails
// half-way; columns and connections.
#include "reports/ReportDataUnit.h"

#include "core/runtime/Exception.h"
#include "core/xml/XMLSetupUnit.h"
#include "erp/ERPCalibrationReportUploadRequest.h"
#include "instruments/settings/ExtDevice.h"
#include "procedure/ISOCalibrationDescriptionsUnit.h"
#include "reports/OverviewReportHelperUnit.h"
#include "reports/ReportsTestHelpers.h"
#include "support/QtPrinters.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace velmora::reports {
namespace {

using reportstests::ReportsGroupNames;
using reportstests::ReportsOptionsFixture;
using reportstests::ReportsRowColumns;

// Beside this file; the shared data folder need not exist, so ".." is resolved as text.
const QString KReportFixture =
    QDir::cleanPath(QStringLiteral(VELMORA_TEST_DATA_DIR "/../reports/data/ResultFixture.xml"));

// Reads the literals as UTF-8, so that signs such as ± and ° compare equal to the texts from the
// files.
QStringList DataList(std::initializer_list<const char*> ATexts)
{
    QStringList result;
    for (const char* text : ATexts)
        result << QString::fromUtf8(text);
    return result;
}

// Turns every header line into "Name=Value". One comparison then checks names, values, order and
// the absence of further lines.
QStringList ReportHeaderLines(const THeaderEnteries& AEntries)
{
    QStringList result;
    for (const auto& line : AEntries)
        result << line->Name + QLatin1Char('=') + line->Value;
    return result;
}

// Writes a connection as group, sort index and channel names, for example "Noise floor:30:A,B".
// The names are read through the stored section pointers, so the sections have to be alive when
// this is called.
QStringList ReportConnectionTexts(const TGroupChannelConnectionList& AList)
{
    QStringList result;
    for (const auto& connection : AList) {
        QStringList channels;
        for (const TChannelSection* section : connection->Channels)
            channels << section->ChannelName;
        result << connection->GroupName + QLatin1Char(':') + QString::number(connection->SortIndex) + QLatin1Char(':')
                      + channels.join(QLatin1Char(','));
    }
    return result;
}

// Adds a scratch folder to the shared options fixture. Tests either read the committed fixture or
// write a small file with just the elements they need.
class ReportData : public ReportsOptionsFixture {
protected:
    void SetUp() override
    {
        // The base prepares the options first. It is called explicitly because this override hides
        // it.
        ReportsOptionsFixture::SetUp();
        ASSERT_TRUE(FDir.isValid());
    }
    // A result file in the scratch folder.
    QString WriteResult(const QString& AName, const QString& AText)
    {
        // The file is closed when the function returns, so the text is complete on disk before a
        // caller gets the name.
        const QString fileName = FDir.filePath(AName);
        QFile file(fileName);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(AText.toUtf8());
        return fileName;
    }
    // A file with only a header: the module's serial, certificate number, time and ISO flag.
    QString WriteHeaderOnly(const QString& AName, const QString& ASerial, const QString& ACertificate, bool AISO)
    {
        // The placeholders are the certificate, the ISO flag and the serial, in another order than
        // the parameters. Passing the three in one arg call fills them in a single pass, so a
        // percent sign in a value would not be taken for a placeholder.
        return WriteResult(AName, QStringLiteral("<Velmora Version=\"1.0\"><Header><General><Time>05.03.2024 14:07:09</Time>"
                                                 "<CertificateNo>%1</CertificateNo></General><Procedure>"
                                                 "<ISO17025CalibrationVersion>%2</ISO17025CalibrationVersion></Procedure>"
                                                 "<Module><SN>%3</SN></Module></Header></Velmora>")
                                      .arg(ACertificate, AISO ? QStringLiteral("1") : QStringLiteral("0"), ASerial));
    }
    // InitReport reads the file named last, so the name has to be set first. Some tests call this
    // to fill a report before they give it a second file.
    void ReadFixture(TDeviceReport& AReport)
    {
        AReport.SetXMLFileName(KReportFixture);
        AReport.InitReport();
    }
    QTemporaryDir FDir;
};

// Follows the fixture from the sections down to single rows, including the values that are
// calculated while reading and not stored in the file, such as the share of the tolerance.
TEST_F(ReportData, TheFixtureReadsIntoSectionsGroupsAndRows)
{
    TDeviceReport report;
    ReadFixture(report);

    // An ASSERT, because the references below would point past the end of a shorter list.
    ASSERT_EQ(report.Channels.size(), 4u);
    const TChannelSection& motherboard = *report.Channels[0];
    const TChannelSection& ai1 = *report.Channels[1];
    const TChannelSection& ch3 = *report.Channels[2];
    const TChannelSection& ch2 = *report.Channels[3];
    EXPECT_EQ(motherboard.ChannelName, QStringLiteral("Motherboard"));
    EXPECT_FALSE(motherboard.HasBivane) << "the motherboard never has the Bivane feature";
    EXPECT_EQ(ai1.ChannelName, QStringLiteral("AI 1"));
    EXPECT_TRUE(ai1.HasBivane);
    EXPECT_EQ(ch3.ChannelName, QStringLiteral("Channel 3")) << "Index without Name";
    EXPECT_EQ(ch2.ChannelName, QStringLiteral("Channel 2")) << "file order, not index order";
    EXPECT_FALSE(ai1.IsISO17025Calibration);

    // The texts hold group name, sort index and number of tests.
    EXPECT_EQ(ReportsGroupNames(motherboard), DataList({"Functionality tests:100:1"}));
    EXPECT_EQ(ReportsGroupNames(ai1),
              DataList({"Analog input accuracy:0:2", "Analog input linearity:1:1", "Noise floor:30:1"}));
    EXPECT_EQ(ReportsGroupNames(ch3), DataList({"Analog input accuracy:0:1", "Low pass filter:50:2"}));
    EXPECT_EQ(ReportsGroupNames(ch2), DataList({"Bridge:80:1", "Frequency accuracy:90:1"}));

    // The connections turn the sections round: for each group they name the channels that have it.
    // "Analog input accuracy" occurs in two sections and gives one connection with both; the
    // motherboard comes last because of its index 100, although it is the first section.
    EXPECT_EQ(ReportConnectionTexts(report.TestGroups),
              DataList({"Analog input accuracy:0:AI 1,Channel 3", "Analog input linearity:1:AI 1", "Noise floor:30:AI 1",
                        "Low pass filter:50:Channel 3", "Bridge:80:Channel 2", "Frequency accuracy:90:Channel 2",
                        "Functionality tests:100:Motherboard"}));

    // The calling order of the certificate writers: find, prepare the columns, sort, read.
    TTestGroup* accuracy = ai1.FindGroupByName(QStringLiteral("Analog input accuracy"));
    ASSERT_NE(accuracy, nullptr);
    EXPECT_EQ(ai1.FindGroupByName(QStringLiteral("analog input accuracy")), nullptr) << "names match exactly";
    // The columns are filled by this call and stay unset until then; the units in the headings
    // belong to this group.
    accuracy->PrepareColumns();
    EXPECT_EQ(accuracy->Columns, DataList({"Range", "SR [Hz]", "Reference [V]", "Abs tol. [V]", "Rel tol. [%]",
                                           "Max tol. [V]", "Measured [V]", "% of tol", "Uncert. [V]"}));
    // By hand: band 0.002 + |10 x 0.01 %| = 0.003 V; |-9.9994 - (-10)| / 0.003 = 20 %, and
    // |10.0012 - 10| / 0.003 = 40 %. Sorting puts -10 V (listed second in the file) first.
    accuracy->Sort();
    EXPECT_EQ(ReportsRowColumns(*accuracy->Tests[0]),
              DataList({"Range=±10 V Bivane", "SR [Hz]=1000", "Reference [V]=-10.0000", "Abs tol. [V]=0.0020",
                        "Rel tol. [%]=0.0100", "Max tol. [V]=0.0030", "Measured [V]=-9.9994", "% of tol=20.00",
                        "Uncert. [V]=1.2E-03"}));
    // Counted from 0, column 6 is the measured value and column 7 its share of the tolerance, in
    // the order checked above.
    EXPECT_EQ(ReportsRowColumns(*accuracy->Tests[1]).at(6), QStringLiteral("Measured [V]=10.0012"));
    EXPECT_EQ(ReportsRowColumns(*accuracy->Tests[1]).at(7), QStringLiteral("% of tol=40.00"));

    // The cast to a reference throws if the test has another type, so these lines also check which
    // class was created for each group.
    const auto& linearity = dynamic_cast<const TAnalogTestData&>(*ai1.TestGroups[1]->Tests[0]);
    EXPECT_DOUBLE_EQ(linearity.MaxTol, 0.0025);
    // The share comes from differences of decimal fractions that have no exact binary form, hence
    // the small margin. Shares that come out exactly are compared without one.
    EXPECT_NEAR(linearity.PercOfTol, 40, 1e-9);
    EXPECT_EQ(linearity.Description, QStringLiteral("±10 V")) << "no Bivane attribute, no suffix";

    // 0.0006 V off inside a band of 0.0002 + 0.0001 V: twice the tolerance.
    const auto& failing = dynamic_cast<const TAnalogTestData&>(*ch3.TestGroups[0]->Tests[0]);
    EXPECT_FALSE(failing.Pass);
    EXPECT_NEAR(failing.PercOfTol, 200, 1e-9);

    const auto& noise = dynamic_cast<const TNoiseFloorTestData&>(*ai1.TestGroups[2]->Tests[0]);
    EXPECT_DOUBLE_EQ(noise.PercOfTol, 50);
    EXPECT_EQ(noise.Range, QStringLiteral("10 V"));

    // Sort is not called for this group, so the points stand in the order they were read, 1000 Hz
    // before 12 Hz.
    const auto& lowPass = ch3.TestGroups[1]->Tests;
    const auto& point1000 = dynamic_cast<const TLPFilterTestData&>(*lowPass[0]);
    const auto& point12 = dynamic_cast<const TLPFilterTestData&>(*lowPass[1]);
    EXPECT_EQ(point1000.Freq, 1000);
    EXPECT_DOUBLE_EQ(point1000.AmplUncertainty, 0.02);
    EXPECT_DOUBLE_EQ(point1000.PercOfTol, 50);
    EXPECT_EQ(point12.Freq, 12) << "12.5 Hz rounded, ties to even";
    EXPECT_DOUBLE_EQ(point12.AmplUncertainty, 0.05) << "from the LPFilter element";
    EXPECT_NEAR(point12.PercOfTol, 20, 1e-9);
    EXPECT_EQ(point12.FilterName, QStringLiteral("LP 1kHz"));
    EXPECT_EQ(point12.SR, 20000);

    const auto& bridge = dynamic_cast<const TBridgeTestData&>(*ch2.TestGroups[0]->Tests[0]);
    EXPECT_EQ(bridge.BridgeMode, QStringLiteral("Full bridge 350Ohm"));
    // The five results are compared as one list, so a value read into a neighbouring field shows
    // up.
    EXPECT_EQ(DataList({"PASS", "-", "-", "FAIL", "-"}),
              QStringList({bridge.VoltageTest, bridge.BalancedTest, bridge.DebalancedTest, bridge.ShortTest,
                           bridge.ShuntsTest}));
    EXPECT_DOUBLE_EQ(dynamic_cast<const TFreqAccuracyTestData&>(*ch2.TestGroups[1]->Tests[0]).PercOfTol, 50);
    EXPECT_EQ(dynamic_cast<const TFuncTestData&>(*motherboard.TestGroups[0]->Tests[0]).Name,
              QStringLiteral("Sync connector(s) in/out"));
}

// The header is checked in two forms: the lines meant for printing, where empty values are left
// out, and the fields behind them.
TEST_F(ReportData, TheFixtureHeaderGivesItsFieldsAndLines)
{
    TDeviceReport report;
    ReadFixture(report);
    const THeaderSection& header = report.Header;
    EXPECT_EQ(ReportHeaderLines(header.HeaderEntries),
              DataList({"Unit under test=AI8", "Serial number=12345", "Hardware version=2.1", "System SN=S-1",
                        "Procedure name=AI8 check", "Procedure version=3.1", "Confidence level=95% (sigma 2)",
                        "Temperature=23.0 °C", "Humidity=45%", "Performed by=Ann Example", "Location=Lab 2",
                        "Calibration date=05.03.2024 14:07:09", "Calibration status=PASS", "State=As found",
                        "Order=PO-77"}))
        << "no firmware, motherboard, empty slot, tray preparer or empty custom field";
    EXPECT_EQ(header.CertificateNo(), QStringLiteral("12345-2024-007"));
    // These values are kept as fields and have no line of their own in the list above.
    EXPECT_EQ(header.DeviceName, QStringLiteral("Demo rack"));
    EXPECT_EQ(header.FullDeviceName, QStringLiteral("Demo module 8xAI"));
    EXPECT_EQ(header.DeviceID, 4711);
    // Three, while Channels holds four sections including the motherboard, so this number must not
    // be used as the size of Channels.
    EXPECT_EQ(header.NumOfChannels, 3);
    EXPECT_EQ(header.VLMCalVer, QStringLiteral("4.2.0"));
    EXPECT_EQ(header.DBUser, QStringLiteral("aexample"));
    EXPECT_EQ(header.UserComment, QStringLiteral("Checked after repair"));
    // Compared with the lookup for an undefined protocol and not with a fixed text, so the wording
    // can change without touching this test.
    EXPECT_EQ(header.ProtocolName, procedure::TISO17025Descriptions::GetCalProtocolName(procedure::cpUndefined));
    EXPECT_EQ(header.CalibrationDateFormat(), QStringLiteral("%dd.%mm.%yyyy %hh:%nn:%ss"));
    ASSERT_EQ(header.CustomFields.Count(), 2) << "custom fields keep empty values";
    EXPECT_EQ(header.CustomFields[1].Name, QStringLiteral("Empty field"));

    ASSERT_EQ(header.ExtDevices.size(), 2u) << "every child of ExternalDevices, whatever its name";
    const TExtDeviceDesc& calibrator = *header.ExtDevices[0];
    // Compares all six fields of the instrument at once, with the date as day.month.year text.
    EXPECT_EQ(QStringList({calibrator.Company, calibrator.Name, calibrator.Description, calibrator.SerialNumber,
                           calibrator.CertificateNo, calibrator.DueDate}),
              DataList({"Acme Instruments", "Cal 55", "Calibrator", "C-1", "K-9", "31.01.2027"}));
    EXPECT_EQ(header.ExtDevices[1]->Name, QStringLiteral("Shunt 10"));
    EXPECT_EQ(header.ExtDevices[1]->CertificateNo, QStringLiteral("/"));
    EXPECT_EQ(header.ExtDevices[1]->DueDate, QStringLiteral("/"));

    // Customer serial numbers replace the serial in the lines and the certificate number.
    AddCustomSerial(QStringLiteral("12345"), QStringLiteral("C-77"));
    TDeviceReport custom;
    ReadFixture(custom);
    EXPECT_EQ(custom.Header.HeaderEntries[1].Value, QStringLiteral("C-77 (12345)"));
    EXPECT_EQ(custom.Header.CertificateNo(), QStringLiteral("C-77-2024-007"));
}

// Such files are passed over without an exception. A caller therefore cannot tell from InitReport
// alone that nothing was read.
TEST_F(ReportData, FilesOfAnotherProgramOrVersionAreIgnored)
{
    // Every text holds a channel with a test that would give a section if it were read. Each
    // differs from a valid file in one point: the root name, its case, the version number or the
    // missing version.
    const struct {
        const char* name;
        const char* text;
    } cases[] = {
        {"root", "<VelmoraSpecs Version=\"1.0\"><Channel Index=\"1\"><Sync/></Channel></VelmoraSpecs>"},
        {"case", "<velmora Version=\"1.0\"><Channel Index=\"1\"><Sync/></Channel></velmora>"},
        {"version", "<Velmora Version=\"1.1\"><Channel Index=\"1\"><Sync/></Channel></Velmora>"},
        {"no version", "<Velmora><Channel Index=\"1\"><Sync/></Channel></Velmora>"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString file = WriteResult(QString::fromLatin1(c.name) + QStringLiteral(".xml"), QString::fromUtf8(c.text));
        // A report without earlier content stays empty, which shows that nothing of the file was
        // taken over.
        TDeviceReport fresh;
        fresh.SetXMLFileName(file);
        EXPECT_NO_THROW(fresh.InitReport());
        EXPECT_TRUE(fresh.Channels.empty());
        EXPECT_EQ(fresh.TestGroups.Count(), 0);
        EXPECT_EQ(fresh.Header.HeaderEntries.Count(), 0);

        // The second report already holds the fixture. The root and version have to be judged
        // before anything is cleared, or the earlier content would be lost here.
        TDeviceReport read;
        ReadFixture(read);
        read.SetXMLFileName(file);
        read.InitReport();
        EXPECT_EQ(read.Channels.size(), 4u) << "the earlier content stays";
        EXPECT_EQ(read.TestGroups.Count(), 7);
    }
}

// The profiling times are not part of the report, so their form must not stop the reading or
// change the result. The same files also go through the upload request, a second reader.
TEST_F(ReportData, StoredFilesReadAlikeWhateverFormTheirProfilingTimesHave)
{
    // Files written before the profiling times were day.month.year carry the writer's locale form.
    QFile fixture(KReportFixture);
    ASSERT_TRUE(fixture.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(fixture.readAll());
    // The profiling block is inserted by replacing this tag. If the fixture lacked it, nothing
    // would be inserted and the test would pass without checking any time.
    ASSERT_TRUE(text.contains(QLatin1String("</Module>")));
    // Works on a copy, so the fixture text stays unchanged for the second call.
    const auto withProfiling = [&text](const char* AStart, const char* AStop) {
        QString result = text;
        return result.replace(QStringLiteral("</Module>"),
                              QStringLiteral("</Module><Profiling Version=\"1.0\"><StartTime>%1</StartTime>"
                                             "<StopTime>%2</StopTime></Profiling>")
                                  .arg(QString::fromUtf8(AStart), QString::fromUtf8(AStop)));
    };
    // Both files name the same moments: "3/5/2024 1:58:03 PM" with the month first is 05.03.2024
    // 13:58:03.
    const QString older = WriteResult(QStringLiteral("older.xml"),
                                      withProfiling("3/5/2024 1:58:03 PM", "3/5/2024 2:07:09 PM"));
    const QString newer = WriteResult(QStringLiteral("newer.xml"),
                                      withProfiling("05.03.2024 13:58:03", "05.03.2024 14:07:09"));
    // The expected values come from the fixture as committed, without the inserted block.
    TDeviceReport expected;
    ReadFixture(expected);
    for (const QString& file : {older, newer}) {
        SCOPED_TRACE(file.toStdString());
        TDeviceReport report;
        report.SetXMLFileName(file);
        ASSERT_NO_THROW(report.InitReport());
        EXPECT_EQ(ReportHeaderLines(report.Header.HeaderEntries), ReportHeaderLines(expected.Header.HeaderEntries));
        EXPECT_EQ(report.Channels.size(), expected.Channels.size());
        erp::TERPCalibrationReportUploadRequest request;
        EXPECT_TRUE(erp::TERPCalibrationReportUploadRequest::LoadXmlData(file, request));
    }
}

// Two failures before any content is available: a text that breaks off and a file that does not
// exist. Both raise, and the report must still be that of the fixture.
TEST_F(ReportData, AFileThatDoesNotParseRaisesAndKeepsTheReport)
{
    TDeviceReport report;
    ReadFixture(report);
    // The root and version are right, but the elements are never closed, so the parser raises
    // before the report can use any of it.
    report.SetXMLFileName(WriteResult(QStringLiteral("broken.xml"), QStringLiteral("<Velmora Version=\"1.0\"><Header>")));
    EXPECT_THROW(report.InitReport(), core::EXMLError);
    report.SetXMLFileName(FDir.filePath(QStringLiteral("missing.xml")));
    // Any exception will do here; unlike the broken text, the missing file is not tied to one
    // type.
    EXPECT_ANY_THROW(report.InitReport());
    // Holds after both failures. The earlier sections may therefore be dropped only once the new
    // document has been parsed.
    EXPECT_EQ(report.Channels.size(), 4u);
    EXPECT_EQ(report.TestGroups.Count(), 7);
    EXPECT_EQ(report.Header.ModuleName, QStringLiteral("AI8"));
}

TEST_F(ReportData, AReadingThatFailsLeavesNoConnectionToAFreedSection)
{
    TDeviceReport report;
    // The report is filled first, so that there are connections that point to sections the next
    // reading will free.
    ReadFixture(report);
    ASSERT_EQ(report.TestGroups.Count(), 7);
    // Kept as text because the report object is about to be changed.
    const QString earlierLines = ReportHeaderLines(report.Header.HeaderEntries).join(QLatin1Char('|'));

    // The second channel's noise-floor test has no sample rate: a conversion error.
    report.SetXMLFileName(WriteResult(
        QStringLiteral("failing.xml"),
        QStringLiteral("<Velmora Version=\"1.0\"><Header><Module><Name>Other</Name></Module></Header>"
                       "<Channel Index=\"1\"><Sync><Pass>True</Pass></Sync></Channel>"
                       "<Channel Index=\"2\"><NoiseFloor><NoiseFloorTest/></NoiseFloor></Channel></Velmora>")));
    EXPECT_THROW(report.InitReport(), core::EConvertError);
    ASSERT_EQ(report.Channels.size(), 1u) << "the section before the failing one stays";
    EXPECT_EQ(report.Channels[0]->ChannelName, QStringLiteral("Channel 1"));
    // After the failure the report is a mixture: the module name is from the new file, while the
    // header lines are still those of the fixture. The connections are empty, not partly filled,
    // although one section was read.
    EXPECT_EQ(report.Header.ModuleName, QStringLiteral("Other"));
    EXPECT_EQ(report.TestGroups.Count(), 0) << "no connection may point into the freed sections";
    EXPECT_EQ(ReportHeaderLines(report.Header.HeaderEntries).join(QLatin1Char('|')), earlierLines);
}

// The certificate number shown is put together when the report is read or asked for: the part
// before the first hyphen gives way to the serial number, except in ISO reports.
TEST_F(ReportData, CertificateNumberTakesTheSerialUnlessIso)
{
    // With serial 99999, "12345-2024-007" becomes "99999-2024-007". "/" has no hyphen, so the
    // serial replaces it as a whole. An empty number stays empty. In "A--B" just the "A" is
    // exchanged, and both hyphens remain.
    struct Case {
        const char* serial;
        const char* certificate;
        bool iso;
        const char* expected;
    };
    const Case cases[] = {
        {"12345", "12345-2024-007", false, "12345-2024-007"},
        {"99999", "12345-2024-007", false, "99999-2024-007"},
        {"99999", "12345-2024-007", true, "12345-2024-007"},
        {"99999", "/", false, "99999"},
        {"99999", "", false, ""},
        {"99999", "A--B", false, "99999--B"},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        TDeviceReport report;
        // The counter gives each case its own file, and each case gets its own report, so nothing
        // carries over from the one before.
        report.SetXMLFileName(WriteHeaderOnly(QStringLiteral("cert%1.xml").arg(++n), QString::fromLatin1(c.serial),
                                              QString::fromLatin1(c.certificate), c.iso));
        report.InitReport();
        EXPECT_EQ(report.Header.CertificateNo(), QString::fromLatin1(c.expected));
    }
    // With a custom number registered for 99999, that number takes the place of the serial in the
    // same rule.
    AddCustomSerial(QStringLiteral("99999"), QStringLiteral("C-77"));
    TDeviceReport custom;
    custom.SetXMLFileName(WriteHeaderOnly(QStringLiteral("custom.xml"), QStringLiteral("99999"),
                                          QStringLiteral("12345-2024-007"), false));
    custom.InitReport();
    EXPECT_EQ(custom.Header.CertificateNo(), QStringLiteral("C-77-2024-007"));
}

// One report object reads three files in turn. This also checks that values missing from a later
// file go back to their defaults and do not stay from the one before.
TEST_F(ReportData, CalibrationDateFollowsTheTemplateAndIsoShowsTheDay)
{
    TDeviceReport report;
    report.SetXMLFileName(WriteHeaderOnly(QStringLiteral("iso.xml"), QStringLiteral("1"), QStringLiteral("X"), true));
    report.InitReport();
    EXPECT_TRUE(report.Header.IsISO17025Calibration);
    // The file holds 14:07:09 as well, but an ISO report shows the day alone, both from this
    // method and in the header line.
    EXPECT_EQ(report.Header.CalibrationDate(), QStringLiteral("05.03.2024"));
    EXPECT_TRUE(ReportHeaderLines(report.Header.HeaderEntries).contains(QStringLiteral("Calibration date=05.03.2024")));

    // A template with an optional part keeps it; a text that is no date stays as it is.
    report.SetXMLFileName(WriteResult(
        QStringLiteral("template.xml"),
        QStringLiteral("<Velmora Version=\"1.0\"><Header><General><Time>05.03.2024 14:07:09</Time>"
                       "<CalibrationDateFormat>%yyyy-%mm-%dd &lt;%hh:%nn&gt;</CalibrationDateFormat></General>"
                       "</Header></Velmora>")));
    report.InitReport();
    EXPECT_FALSE(report.Header.IsISO17025Calibration) << "read again from its default";
    EXPECT_EQ(report.Header.CalibrationDate(), QStringLiteral("2024-03-05 14:07"));
    report.SetXMLFileName(WriteResult(QStringLiteral("nodate.xml"),
                                      QStringLiteral("<Velmora Version=\"1.0\"><Header><General><Time>last week</Time>"
                                                     "</General></Header></Velmora>")));
    report.InitReport();
    // The text is handed on unchanged and without an exception, so code that needs a date cannot
    // rely on this string being one.
    EXPECT_EQ(report.Header.CalibrationDate(), QStringLiteral("last week"));
    EXPECT_EQ(report.Header.CertificateNo(), QString()) << "the default \"/\" gives the empty serial";
    // This file has neither channels nor a module element, so 1 is the default and not a count.
    EXPECT_EQ(report.Header.NumOfChannels, 1);
}

// Builds groups, sections and connections by hand to reach rules the fixture does not touch: empty
// groups, repeated names and repeated connections.
TEST_F(ReportData, ColumnsAndConnectionsOfHandMadeSections)
{
    TTestGroup empty(QStringLiteral("Empty"), 0);
    // An old heading shows that PrepareColumns clears the list first and does not merely add to
    // it. A group without tests has no columns.
    empty.Columns << QStringLiteral("old");
    empty.PrepareColumns();
    EXPECT_TRUE(empty.Columns.isEmpty());

    TChannelSection first;
    first.ChannelName = QStringLiteral("A");
    TChannelSection second;
    second.ChannelName = QStringLiteral("B");
    first.AddGroup(QStringLiteral("Noise floor"), 30);
    // A name can occur once per section, even with another sort index. FindGroupByName relies on
    // this, since it looks for the name alone.
    EXPECT_THROW(first.AddGroup(QStringLiteral("Noise floor"), 31), core::Exception);
    second.AddGroup(QStringLiteral("Noise floor"), 99);
    // The list keeps pointers to the two sections. They are declared before it and so outlive it.
    TGroupChannelConnectionList list;
    // The first call creates the connection with index 30. The second joins B to it and drops the
    // 99. The third repeats A and changes nothing. The fourth names a group A does not have.
    list.AddConnection(QStringLiteral("Noise floor"), &first, 30);
    list.AddConnection(QStringLiteral("Noise floor"), &second, 99);
    list.AddConnection(QStringLiteral("Noise floor"), &first, 30);
    list.AddConnection(QStringLiteral("Bridge"), &first, 80);
    EXPECT_EQ(ReportConnectionTexts(list), DataList({"Noise floor:30:A,B"}))
        << "the first sort index stays, a section once, a group the section lacks adds nothing";

    // AddGroup returns the new group, and the one test put in keeps it. "Noise floor" never got a
    // test and is removed.
    first.AddGroup(QStringLiteral("Kept"), 1).Tests.push_back(std::make_unique<TFuncTestData>());
    first.RemoveEmptyGroups();
    EXPECT_EQ(ReportsGroupNames(first), DataList({"Kept:1:1"}));
}

// --- the overview's first page

TEST_F(ReportData, OverviewPageListsTheMergedFilesWithData)
{
    // Writes a header with the values the page shows. The placeholder for the serial is used
    // twice, in the certificate number and in SN, so "M2" also gives "C-M2".
    const auto headerFile = [this](const char* AName, const char* ASystem, const char* ASerial, const char* ATime,
                                   bool APass) {
        return WriteResult(QString::fromLatin1(AName),
                           QStringLiteral("<Velmora Version=\"1.0\"><Header><General><Time>%1</Time>"
                                          "<CertificateNo>C-%2</CertificateNo><Temperature>23.0 \u00B0C</Temperature>"
                                          "<Humidity>45%</Humidity></General><User><CalibratedBy>A</CalibratedBy>"
                                          "<Location>Lab 1</Location></User><Procedure><ConfLevel>95% (sigma 2)"
                                          "</ConfLevel></Procedure><Module><Name>AI8</Name><SN>%2</SN>"
                                          "<SystemSN>%3</SystemSN><CalibrationPass>%4</CalibrationPass></Module>"
                                          "</Header></Velmora>")
                               .arg(QString::fromLatin1(ATime), QString::fromLatin1(ASerial), QString::fromLatin1(ASystem),
                                    APass ? QStringLiteral("True") : QStringLiteral("False")));
    };
    TOverviewReportHelper helper;
    TFileProp* first = helper.AddDictElement(headerFile("Report1.xml", "S1", "M1", "04.03.2024 10:20:30", true));
    TFileProp* second = helper.AddDictElement(headerFile("Report2.xml", "S2", "M2", "05.03.2024 08:00:00", false));
    // Has no data but still gets an entry, and can be marked like the others.
    TFileProp* overview = helper.AddDictElement(WriteResult(QStringLiteral("Overview.pdf"), QStringLiteral("%PDF-1.4")));
    // The pointers are checked before use, since AddDictElement returns null for a file it
    // refuses.
    ASSERT_TRUE(first && second && overview);
    ASSERT_FALSE(overview->HasData());

    // Only the second file and the file without data are marked.
    second->SetMergeFile(true);
    overview->SetMergeFile(true);
    // After the additions the header covers both result files. It is rebuilt for the marked ones,
    // or the page would list one file under a header that also speaks of the other.
    helper.UpdateOverviewReportHeader(true);
    TOverviewReport page;
    page.SetOverviewReportHelper(&helper);
    page.InitReport();
    // Two entries are marked but one row appears: the PDF drops out because it has no data.
    ASSERT_EQ(page.OverviewReportData.size(), 1u);
    const TOverviewReportDesc& line = *page.OverviewReportData[0];
    // The row shows the day without the time 08:00:00, and the failed result as "FAIL".
    EXPECT_EQ(QStringList({line.ModuleName, line.SerialNumber, line.CalDate, line.CalStatus, line.CertificateNumber}),
              DataList({"AI8", "M2", "05.03.2024", "FAIL", "C-M2"}));
    const TOverviewReportHeader& merged = helper.OverviewReportHeader();
    // With one file left the system serial is unambiguous and has a line. Temperature and humidity
    // are taken from the merged header, so this test does not depend on how they are formatted.
    EXPECT_EQ(ReportHeaderLines(page.HeaderEntries),
              QStringList({QStringLiteral("System SN=S2"), QStringLiteral("Confidence level=95% (sigma 2)"),
                           QStringLiteral("Temperature=") + merged.TempString(),
                           QStringLiteral("Humidity=") + merged.HumidityString(), QStringLiteral("Location=Lab 1"),
                           QStringLiteral("Calibration date=05.03.2024"), QStringLiteral("Calibration status=FAIL")}));
    EXPECT_TRUE(page.ExtDevicesDesc.empty()) << "no instruments given";

    // Both result files: in key order, and no system serial once they differ.
    first->SetMergeFile(true);
    helper.UpdateOverviewReportHeader(true);
    instruments::TExtDevice calibrator;
    calibrator.InitDevice(QStringLiteral("Acme"), QStringLiteral("Cal 55"), QStringLiteral("Calibrator"),
                          QStringLiteral("C-1"), core::EncodeDate(2027, 1, 31), QStringLiteral("K-9"), QString(),
                          QString());
    instruments::TExtDevice shunt;
    // The date 0 stands for no expiry date and appears as "/" in the description checked below.
    shunt.InitDevice(QStringLiteral("Acme"), QStringLiteral("Shunt"), QString(), QStringLiteral("SH-1"), 0,
                     QStringLiteral("K-10"), QString(), QString());
    // The list owns its devices, so each one gets a new object that takes over the values by
    // Assign. The two local devices stay independent of it.
    TOverviewReport::TInstruments devices;
    devices.push_back(std::make_unique<instruments::TExtDevice>());
    devices.back()->Assign(calibrator);
    devices.push_back(std::make_unique<instruments::TExtDevice>());
    devices.back()->Assign(shunt);
    TOverviewReport both;
    both.SetOverviewReportHelper(&helper);
    // The page is given the address of the list, which is declared before it and so still exists
    // when InitReport reads it.
    both.SetExternalDevices(&devices);
    both.InitReport();
    ASSERT_EQ(both.OverviewReportData.size(), 2u);
    EXPECT_EQ(both.OverviewReportData[0]->SerialNumber, QStringLiteral("M1"));
    // Each row keeps the verdict of its own file, so one failed file does not turn the others into
    // "FAIL".
    EXPECT_EQ(both.OverviewReportData[0]->CalStatus, QStringLiteral("PASS"));
    EXPECT_EQ(both.OverviewReportData[1]->SerialNumber, QStringLiteral("M2"));
    const QStringList lines = ReportHeaderLines(both.HeaderEntries);
    // The serials S1 and S2 differ, and the line is left out altogether instead of showing a
    // joined text. The dates, in contrast, are joined to a range.
    EXPECT_FALSE(lines.join(QLatin1Char('|')).contains(QStringLiteral("System SN")));
    EXPECT_TRUE(lines.contains(QStringLiteral("Calibration date=04.03.2024 - 05.03.2024"))) << lines.join(QLatin1Char('|')).toStdString();
    ASSERT_EQ(both.ExtDevicesDesc.size(), 2u);
    EXPECT_EQ(QStringList({both.ExtDevicesDesc[0]->Company, both.ExtDevicesDesc[0]->Name,
                           both.ExtDevicesDesc[0]->Description, both.ExtDevicesDesc[0]->SerialNumber,
                           both.ExtDevicesDesc[0]->CertificateNo, both.ExtDevicesDesc[0]->DueDate}),
              DataList({"Acme", "Cal 55", "Calibrator", "C-1", "K-9", "31.01.2027"}));
    EXPECT_EQ(both.ExtDevicesDesc[1]->DueDate, QStringLiteral("/")) << "no expiry date";

    // The helper is required: without one InitReport raises instead of giving an empty page. The
    // instruments are optional, as the first page shows.
    TOverviewReport unset;
    EXPECT_THROW(unset.InitReport(), core::Exception);
}

} // namespace
} // namespace velmora::reports
