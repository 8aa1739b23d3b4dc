// The ISO 17025 certificate data read from result files: first-page and module rows in their
// order for single and modular devices, family names, descriptions, sections; a file of another
// program or version is not read and says so. The report helper's checks before a certificate
// (today's calibration of the requested state for every module, the selection's warnings) and the
// upload that asks whether to retry, against the fake ERP on loopback.
#include "reports/ISO17025ReportDataUnit.h"

#include "core/MessageDialogUnit.h"
#include "core/ProgramFolder.h"
#include "core/logs/LogUtilsUnit.h"
#include "core/logs/LoggingUnit.h"
#include "core/runtime/DateTime.h"
#include "erp/ERPCalibrationReportUploadRequest.h"
#include "erp/ERPRequest.h"
#include "erp/MarokinERP.h"
#include "reports/ISO17025TestFixtures.h"
#include "reports/OverviewReportHelperUnit.h"
#include "reports/ReportsTestHelpers.h"
#include "support/QtPrinters.h"
#include "support/net/FakeErpServer.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <deque>

namespace velmora::reports {
namespace {

using reportstests::ReportsOptionsFixture;
using reportstests::TISOResultSpec;
using reportstests::WriteISOResult;

// Joins each row as Name=Value, so one string list comparison covers names, values and order
// together. Line breaks inside a value stay in the text as they are.
QStringList ISOLines(const THeaderEnteries& AEntries)
{
    QStringList result;
    for (const auto& line : AEntries)
        result << line->Name + QLatin1Char('=') + line->Value;
    return result;
}

// Gives each test a temporary folder that also acts as the program folder, and a log that can be
// read back. The derived fixtures below build on its SetUp and TearDown, so both have to call the
// base version.
class ISOReportData : public ReportsOptionsFixture {
protected:
    void SetUp() override
    {
        ReportsOptionsFixture::SetUp();
        ASSERT_TRUE(FDir.isValid());
        // Only a raw pointer is handed over; the fixture keeps ownership of the logging object.
        // That is why TearDown takes the pointer back before the members are destroyed.
        core::SetLogging(FLogging.get());
        FLogging->Log().SetEnabled(true);
        FLogging->Log().StartLog(QStringLiteral("IsoReportTest"));
    }
    void TearDown() override
    {
        core::SetLogging(nullptr);
        ReportsOptionsFixture::TearDown();
    }
    QString Write(const QString& AName, const TISOResultSpec& ASpec) { return WriteISOResult(FDir.filePath(AName), ASpec); }
    // The file name goes in through a field because InitReport takes only the page flag. Tests
    // call this repeatedly on one report object to see what a second load replaces and what it
    // keeps.
    bool Load(TISO17025Report& AReport, const QString& AFileName, bool AFirstPage)
    {
        AReport.XMLFileName = AFileName;
        return AReport.InitReport(AFirstPage);
    }
    // Reads the log from disk while logging is still active. If the file cannot be opened the
    // result is empty, so a test looking for a text in it fails instead of passing unnoticed.
    QString LogText() const
    {
        QFile file(FLogging->Log().FileName());
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }

    // The order of these members matters: FProgramFolder is built from the path of FDir, and on
    // destruction the logging object goes first, then the program folder, then the directory
    // itself.
    QTemporaryDir FDir;
    core::TScopedProgramFolder FProgramFolder{FDir.path()};
    std::unique_ptr<core::TVelmoraLogging> FLogging = std::make_unique<core::TVelmoraLogging>();
};

TEST_F(ISOReportData, FirstPageRowsOfASingleModuleInTheirOrder)
{
    // Registers a customer serial number for device 12345. The row then shows the customer's
    // number first and the device's own number in brackets: CUST-9 (12345).
    AddCustomSerial(QStringLiteral("12345"), QStringLiteral("CUST-9"));
    TISOResultSpec spec;
    spec.MotherboardSN = QStringLiteral("MB-7");
    TISO17025Report report;
    ASSERT_TRUE(Load(report, Write(QStringLiteral("a.xml"), spec), true));
    EXPECT_FALSE(report.IsModularDevice());
    // The whole list is compared, so a missing, additional or swapped row fails the test. The
    // general rows surround the device's own rows, which start at Instrument and end at
    // Motherboard number.
    EXPECT_EQ(ISOLines(report.Header.HeaderEntries),
              (QStringList{
                  QStringLiteral("Applicant=Applicant Inc\r\nSide Road 2"),
                  QStringLiteral("Owner=Owner Ltd\r\nMain Street 1\r\n1000 Town"),
                  QStringLiteral("Instrument=TAVREN"),
                  QStringLiteral("Manufacturer=Marokin"),
                  QStringLiteral("Type=TAVREN-AI8 8-channel analog input"),
                  QStringLiteral("Serial number=CUST-9 (12345)"),
                  QStringLiteral("Hardware version=2.1"),
                  QStringLiteral("Firmware version=5.0.7"),
                  QStringLiteral("Motherboard number=MB-7"),
                  QStringLiteral("State=As-left"),
                  QStringLiteral("Measurement results=are given on the following pages and valid only for calibrated "
                                 "serial numbers."),
                  QStringLiteral("Calibration method=Comparison with a calibrator."),
                  QStringLiteral("Environmental conditions=Temperature: 23 \u00B1 1 \u00B0C\r\nHumidity: 45 \u00B1 10 %"),
                  QStringLiteral("Uncertainty=Expanded uncertainty with k = 2."),
              }))
        << "empty system serial number and slot give no rows";
    // The separate list of module rows is filled for modular devices only and stays empty here.
    EXPECT_EQ(report.ModularDeviceHeaderEnteries.Count(), 0);
    EXPECT_EQ(report.PerformedByUsername, QStringLiteral("Ann Example"));
    EXPECT_EQ(report.ApprovedByUsername, QStringLiteral("Bob Example"));

    // A later page of the document: only the device's own rows.
    ASSERT_TRUE(Load(report, Write(QStringLiteral("a.xml"), spec), false));
    // The same report object is loaded again, so seven rows here also prove that the fourteen rows
    // of the first page were dropped and not added to.
    EXPECT_EQ(ISOLines(report.Header.HeaderEntries),
              (QStringList{QStringLiteral("Instrument=TAVREN"), QStringLiteral("Manufacturer=Marokin"),
                           QStringLiteral("Type=TAVREN-AI8 8-channel analog input"),
                           QStringLiteral("Serial number=CUST-9 (12345)"), QStringLiteral("Hardware version=2.1"),
                           QStringLiteral("Firmware version=5.0.7"), QStringLiteral("Motherboard number=MB-7")}));
}

TEST_F(ISOReportData, ModularSystemListsItsModulesAndGivesEveryPageTheModuleRows)
{
    TISOResultSpec first;
    first.ModuleName = QStringLiteral("ORBEN-VOV-AI4");
    first.DeviceName = QStringLiteral("ORBEN-VOV rack");
    first.FullDeviceName = QStringLiteral("ORBEN-VOV rack with 2 modules");
    first.SystemSN = QStringLiteral("SYS-1");
    first.Slot = QStringLiteral("2");
    // A copy of the first module, so system serial number, slot and device names agree and only
    // module name and serial number differ.
    TISOResultSpec second = first;
    second.ModuleName = QStringLiteral("ORBEN-VOV-STG");
    second.SerialNumber = QStringLiteral("67890");
    TOverviewReportHelper selection;
    const QString firstFile = Write(QStringLiteral("m1.xml"), first);
    selection.AddDictElement(firstFile);
    selection.AddDictElement(Write(QStringLiteral("m2.xml"), second));
    // The entry must not add a third line to the Modules row expected below.
    selection.AddDictElement(FDir.filePath(QStringLiteral("notes.txt"))); // not a result file

    TISO17025Report report;
    // The loaded file describes one module only; the other one is known through the selection. The
    // selection is declared before the report and so outlives the pointer stored here.
    report.ReportHelper = &selection;
    ASSERT_TRUE(Load(report, firstFile, true));
    EXPECT_TRUE(report.IsModularDevice());
    const QStringList rows = ISOLines(report.Header.HeaderEntries);
    // Skips the two rows before Instrument and takes the next six. State follows Modules directly:
    // the first page of a system has no serial number, hardware or firmware row, since these
    // belong to a single module.
    EXPECT_EQ(rows.mid(2, 6),
              (QStringList{QStringLiteral("Instrument=ORBEN-VOV"), QStringLiteral("Manufacturer=Marokin"),
                           QStringLiteral("Type=ORBEN-VOV rack with 2 modules"), QStringLiteral("System SN=SYS-1"),
                           QStringLiteral("Modules=ORBEN-VOV-AI4 - 12345\r\nORBEN-VOV-STG - 67890"),
                           QStringLiteral("State=As-left")}))
        << rows.join(QLatin1Char('|')).toStdString();
    // These rows describe the module of the loaded file, m1.xml. Type is therefore the module name
    // here, while the first page shows the full name of the rack.
    EXPECT_EQ(ISOLines(report.ModularDeviceHeaderEnteries),
              (QStringList{QStringLiteral("Instrument=ORBEN-VOV"), QStringLiteral("Manufacturer=Marokin"),
                           QStringLiteral("Type=ORBEN-VOV-AI4"), QStringLiteral("Serial number=12345"),
                           QStringLiteral("Hardware version=2.1"), QStringLiteral("Firmware version=5.0.7"),
                           QStringLiteral("System SN=SYS-1"), QStringLiteral("Slot=2"), QStringLiteral("Order=PO-77")}));
}

// ORBEN-VOV-AI4 also begins with ORBEN, so the more specific family has to be tested first. XVOV
// shows that VOV is enough for a match without the ORBEN prefix, and lower-case orben gives an
// empty name.
TEST_F(ISOReportData, FamilyNamesAreCaseSensitiveWithTheNetworkFamilyBeforeTheRack)
{
    const std::pair<const char*, const char*> cases[] = {
        {"TAVREN-AI8", "TAVREN"}, {"PELMIR 16", "PELMIR"}, {"ORBEN-VOV-AI4", "ORBEN-VOV"}, {"XVOV", "ORBEN-VOV"},
        {"ORBEN-X", "ORBEN"},     {"orben", ""},           {"", ""},
    };
    for (const auto& [name, family] : cases) {
        SCOPED_TRACE(name);
        EXPECT_EQ(TISO17025Report::GetFamilyName(QString::fromLatin1(name)), QString::fromLatin1(family));
    }
}

TEST_F(ISOReportData, DescriptionsUnderTodaysColumnNamesAndTheLaterMeasurementOfAType)
{
    TISOResultSpec spec;
    // The XML is edited as text before it is saved, so this test writes the file itself instead of
    // going through Write.
    QString xml = reportstests::ISOResultXml(spec);
    // A second measurement description of the same test type replaces the first.
    xml.replace(QStringLiteral("</MeasurementDescription>"),
                QStringLiteral("<Other><TestType>1</TestType><Description>Later text.</Description></Other>"
                               "</MeasurementDescription>"));
    const QString fileName = FDir.filePath(QStringLiteral("d.xml"));
    QFile file(fileName);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(xml.toUtf8());
    // Closing flushes the buffered data; the report opens the file by name and could otherwise
    // read an incomplete document.
    file.close();

    TISO17025Report report;
    ASSERT_TRUE(Load(report, fileName, true));
    EXPECT_EQ(ISOLines(report.ProcedureDescriptions),
              QStringList{QStringLiteral("ISO17025AIDCTest=Direct voltage at the input terminals.")});
    EXPECT_EQ(ISOLines(report.ParameterDescriptions),
              (QStringList{QStringLiteral("Measured=Measured value"),
                           QStringLiteral("Uncert.=Expanded uncertainty\r\nk = 2")}))
        << "the column name of the parameter type, not the element name";
    // The file holds two descriptions of one test type, yet a single entry remains. The lookup
    // below goes by the display name of the test and returns the later text.
    ASSERT_EQ(report.MeasurementDescriptions.size(), 1U);
    EXPECT_EQ(report.GetMeasurementDescription(QStringLiteral("Analog input - direct voltage")), QStringLiteral("Later text."));
    // A test name without a description gives an empty string, not an error.
    EXPECT_EQ(report.GetMeasurementDescription(QStringLiteral("Analog input accuracy")), QString());

    // Without the descriptions element the lists are empty; the header texts stay from before.
    spec.Descriptions = false;
    // Loads into the same object on purpose: the lists filled by d.xml must be emptied, not kept.
    ASSERT_TRUE(Load(report, Write(QStringLiteral("e.xml"), spec), true));
    EXPECT_EQ(report.ProcedureDescriptions.Count(), 0);
    EXPECT_EQ(report.ParameterDescriptions.Count(), 0);
    EXPECT_TRUE(report.MeasurementDescriptions.empty());
    EXPECT_EQ(report.CalibrationMethodDesc, QStringLiteral("Comparison with a calibrator."));
}

TEST_F(ISOReportData, SectionsAreNamedByIndexAndReadAsISOCalibrations)
{
    TISOResultSpec spec;
    spec.Channels = 2;
    QString xml = reportstests::ISOResultXml(spec);
    // Turns the second channel into index 3 and places a motherboard between the two channels.
    // This shows both that the motherboard is moved to the front and that a gap in the numbering
    // is kept: the section is Channel 3, not Channel 2.
    xml.replace(QStringLiteral("<Channel Index=\"2\""), QStringLiteral("<Motherboard/><Channel Index=\"3\""));
    const QString fileName = FDir.filePath(QStringLiteral("s.xml"));
    QFile file(fileName);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(xml.toUtf8());
    file.close();

    TISO17025Report report;
    ASSERT_TRUE(Load(report, fileName, false));
    QStringList names;
    for (const auto& section : report.Channels)
        names << section->ChannelName;
    EXPECT_EQ(names, (QStringList{QStringLiteral("Motherboard"), QStringLiteral("Channel 1"), QStringLiteral("Channel 3")}))
        << "motherboard first, the Name attribute is not used";
    // Both channels contain the same kind of test, so they share one group with two channels. The
    // empty motherboard section adds nothing to it.
    ASSERT_EQ(report.TestGroups.Count(), 1);
    EXPECT_EQ(report.TestGroups[0].GroupName, QStringLiteral("Analog input - direct voltage"));
    EXPECT_EQ(report.TestGroups[0].Channels.size(), 2U);
    // An ISO section narrows the band by the uncertainty: at 1 V the error 0.1 mV lies in a band of
    // 0.2 mV + 0.01 % - 0.02 mV.
    const auto& row = dynamic_cast<const TAnalogTestData&>(*report.Channels[1]->TestGroups[0]->Tests[0]);
    EXPECT_TRUE(row.IsISO17025AITest);
    // Worked through: 0.2 mV + 0.1 mV - 0.02 mV = 0.28 mV, and 0.1 mV of that is about 35.7 %.
    // Without the uncertainty taken off, the result would be 33.3 %.
    EXPECT_NEAR(row.PercOfTol, 0.0001 / 0.00028 * 100, 1e-6);
}

TEST_F(ISOReportData, AFileOfAnotherRootOrVersionIsNotReadAndIsReported)
{
    TISOResultSpec spec;
    TISO17025Report report;
    ASSERT_TRUE(Load(report, Write(QStringLiteral("good.xml"), spec), true));
    // Remembered from the accepted file, to be compared after each refused one.
    const int rows = report.Header.HeaderEntries.Count();
    for (const auto& [root, version] : {std::pair{"Velmora", "2.0"}, std::pair{"Other", "1.0"}}) {
        SCOPED_TRACE(root);
        TISOResultSpec other;
        other.Root = QString::fromLatin1(root);
        other.Version = QString::fromLatin1(version);
        // A serial number that differs from the accepted file, so anything taken over from the
        // refused file would show in the header.
        other.SerialNumber = QStringLiteral("99999");
        const QString fileName = Write(QStringLiteral("other.xml"), other);
        EXPECT_FALSE(Load(report, fileName, false));
        EXPECT_EQ(report.Header.SerialNumber, QStringLiteral("12345")) << "the object keeps the earlier file";
        EXPECT_EQ(report.Header.HeaderEntries.Count(), rows);
        // The accepted file was loaded as a first page and the refused one as a later page. The
        // flag still says first page, so a refused load leaves it unchanged as well.
        EXPECT_TRUE(report.IsFirstPage());
        EXPECT_TRUE(LogText().contains(QStringLiteral("\"%1\"").arg(fileName))) << LogText().toStdString();
    }
}

// ---------------------------------------------------------------------------------------------
// The checks before a certificate

struct TISODialog {
    // What the hook below records of one dialog, so that tests can check text, buttons and default
    // answer afterwards.
    QString Message;
    core::TMsgDlgButtons Buttons;
    core::TModalResult Default = core::mrNone;
};

// Adds a fixed clock and scripted dialog answers, so checks that depend on today's date and on the
// user's choice run the same way on any day and without a window.
class ISOReportHelperChecks : public ISOReportData {
protected:
    void SetUp() override
    {
        ISOReportData::SetUp();
        // Now is 14 December 2026, 09:30.
        FPreviousNow = core::SetNowSource([] { return core::EncodeDateTime(2026, 12, 14, 9, 30, 0, 0); });
        // Records each dialog and answers it with the next entry of FAnswers, or with the dialog's
        // own default once the queue is empty. The lambda captures the fixture, so TearDown has to
        // remove it.
        core::SetMessageDialogHook([this](const QString& AMessage, core::TMsgDlgType, const core::TMsgDlgButtons& AButtons,
                                          core::TModalResult ADefault, core::TSoundFile) {
            FDialogs.push_back({AMessage, AButtons, ADefault});
            if (FAnswers.empty())
                return ADefault;
            const core::TModalResult answer = FAnswers.front();
            FAnswers.pop_front();
            return answer;
        });
    }
    void TearDown() override
    {
        core::SetMessageDialogHook({});
        // Puts back the clock that was in use before, so later tests do not run with the fixed
        // date.
        core::SetNowSource(FPreviousNow);
        ISOReportData::TearDown();
    }

    core::TNowSource FPreviousNow;
    std::vector<TISODialog> FDialogs;
    // Answers in the order in which the dialogs will appear; each is used once.
    std::deque<core::TModalResult> FAnswers;
};

TEST_F(ISOReportHelperChecks, EveryModuleNeedsACalibrationOfTodayInTheRequestedState)
{
    struct TCase {
        const char* Name;
        const char* Time;
        const char* FoundLeft;
        const char* Requested;
        bool Valid;
    };
    // The date alone decides, not the age in hours. With the clock at 09:30 on the 14th, 23:59:59
    // of the previous day is under ten hours old and still invalid, while 00:00:01 of the 14th is
    // valid. A later date is accepted too.
    const TCase cases[] = {
        {"today, early", "14.12.2026 00:00:01", "As-left", "As-left", true},
        {"a later date", "15.12.2026 08:00:00", "As-left", "As-left", true},
        {"yesterday, late", "13.12.2026 23:59:59", "As-left", "As-left", false},
        {"another state", "14.12.2026 08:00:00", "As-found", "As-left", false},
        {"state compared with letter case", "14.12.2026 08:00:00", "as-left", "As-left", false},
        {"menu command without a state", "01.01.2020 08:00:00", "", "", false},
    };
    for (const TCase& test : cases) {
        SCOPED_TRACE(test.Name);
        // The fixture lives through all cases of the loop, so dialogs of the previous case must go
        // before the count is checked.
        FDialogs.clear();
        TISOResultSpec spec;
        spec.Time = QString::fromLatin1(test.Time);
        spec.FoundLeft = QString::fromLatin1(test.FoundLeft);
        TISO17025ReportGeneratorHelper helper;
        helper.ReportHelper().AddDictElement(Write(QStringLiteral("%1.xml").arg(test.Name), spec));
        // No file is written for 55555, so it is missing in every case. The dialog therefore
        // appears even when 12345 is valid, and the cases differ only in whether 12345 is listed.
        helper.AllModules() = QStringList{QStringLiteral("12345"), QStringLiteral("55555")};
        // Abort makes the check return false, although Ignore is the default of the dialog.
        FAnswers = {core::mrAbort};
        EXPECT_FALSE(helper.ConfirmValidCalibrations(QString::fromLatin1(test.Requested)));
        ASSERT_EQ(FDialogs.size(), 1U);
        const QString missing = test.Valid ? QStringLiteral("55555\r\n") : QStringLiteral("12345\r\n55555\r\n");
        // Only the end of the message is compared, because warnings about the selection may stand
        // before the list of modules.
        EXPECT_TRUE(FDialogs[0].Message.endsWith(QStringLiteral("\r\nNo valid calibration found for modules:\r\n") + missing))
            << FDialogs[0].Message.toStdString();
        EXPECT_EQ(FDialogs[0].Buttons, (core::TMsgDlgButtons{core::mbAbort, core::mbIgnore}));
        EXPECT_EQ(FDialogs[0].Default, core::mrIgnore);
        // The check changes the caller's list: modules with a valid calibration are removed and
        // the missing ones remain. In the valid cases two entries become one.
        EXPECT_EQ(helper.AllModules().size(), test.Valid ? 1 : 2);
    }
}

TEST_F(ISOReportHelperChecks, IgnoreGoesOnAndACleanSelectionAsksNothing)
{
    TISOResultSpec spec;
    spec.Time = QStringLiteral("14.12.2026 08:00:00");
    TISO17025ReportGeneratorHelper helper;
    helper.ReportHelper().AddDictElement(Write(QStringLiteral("a.xml"), spec));
    helper.ReportHelper().SetMergeAllFiles();
    helper.AllModules() = QStringList{QStringLiteral("12345")};
    EXPECT_TRUE(helper.ConfirmValidCalibrations(QStringLiteral("As-left")));
    // The return value alone would not prove this: an unexpected dialog would be answered with its
    // default, Ignore, and the result would still be true.
    EXPECT_TRUE(FDialogs.empty());

    // The main-window command: no state, no modules; a failed file is a warning of the selection.
    TISOResultSpec failed = spec;
    failed.Pass = false;
    failed.FoundLeft.clear();
    TISO17025ReportGeneratorHelper command;
    command.ReportHelper().AddDictElement(Write(QStringLiteral("f.xml"), failed));
    command.ReportHelper().SetMergeAllFiles();
    FAnswers = {core::mrIgnore};
    // With an empty state and an empty module list there is nothing to report as missing, so the
    // message consists of the selection's warning alone.
    EXPECT_TRUE(command.ConfirmValidCalibrations(QString()));
    ASSERT_EQ(FDialogs.size(), 1U);
    EXPECT_EQ(FDialogs[0].Message, QStringLiteral("At least one unit:\r\n- did not pass calibration.\r\n"));
}

// ---------------------------------------------------------------------------------------------
// The upload

class ISOReportUpload : public ISOReportHelperChecks {
protected:
    // The order counts: the certificates are needed to start the server, and the server's address
    // is needed for the settings. The second address ends in .invalid, a reserved domain that does
    // not resolve, so nothing sent there can reach a real host.
    void SetUp() override
    {
        ISOReportHelperChecks::SetUp();
        FTls = testsupport::MakeTestTls(FDir.path());
        FServer = std::make_unique<testsupport::TFakeErpServer>(FTls);
        erp::SetERPInstallationSettings({FServer->BaseUrl(), QStringLiteral("https://erp-web.invalid"), FTls.CaCertFile});
        FErp = std::make_unique<erp::TMarokinERP>();
        // The global access point gets a raw pointer while FErp stays the owner, so TearDown
        // clears the pointer before it destroys the object.
        erp::SetMarokinERP(FErp.get());
        FPdf = FDir.filePath(QStringLiteral("ISO-2026-0042.pdf"));
        QFile pdf(FPdf);
        ASSERT_TRUE(pdf.open(QIODevice::WriteOnly));
        // Just a header line stands in for a document; the tests look at the attempts and the file
        // name, not at the content. The file is closed when the local object goes out of scope.
        pdf.write("%PDF-1.4\n");
        FRequest.WithId(QStringLiteral("31")).WithIdType(erp::eitIsoCalibrations)
            .WithCollectionName(QStringLiteral("calibration_reports")).WithReportType(erp::ecrtISO17025Calibration)
            .WithReportResult(erp::ecrrPass).WithFoundLeftStatus(erp::ecrfAsLeft).WithFileNamePdf(FPdf);
    }
    void TearDown() override
    {
        erp::SetMarokinERP(nullptr);
        // The client is destroyed before the server it talks to.
        FErp.reset();
        FServer.reset();
        erp::SetERPInstallationSettings({});
        ISOReportHelperChecks::TearDown();
    }
    // Queues one answer per expected attempt, in the order given. Status 201 comes with an id as a
    // successful upload would, every other status with an error message.
    void AnswerUploads(std::initializer_list<int> AStatuses)
    {
        for (int status : AStatuses) {
            testsupport::TFakeErpAnswer answer;
            answer.Status = status;
            answer.Body = status == 201 ? QByteArray(R"({"id":5})") : QByteArray(R"({"message":"busy"})");
            FServer->AnswerOnce(QStringLiteral("POST"), QStringLiteral("/v1/media"), answer);
        }
    }

    testsupport::TTestTlsFiles FTls;
    std::unique_ptr<testsupport::TFakeErpServer> FServer;
    std::unique_ptr<erp::TMarokinERP> FErp;
    QString FPdf;
    erp::TERPCalibrationReportUploadRequest FRequest;
};

TEST_F(ISOReportUpload, TwoFailuresAndRetriesThenSuccessTakeThreeAttempts)
{
    AnswerUploads({503, 500, 201});
    // One answer for each of the two failures: 503, retry, 500, retry, 201. That makes three
    // requests but only two dialogs, as the successful attempt asks nothing.
    FAnswers = {core::mrRetry, core::mrRetry};
    TISO17025ReportGeneratorHelper helper;
    EXPECT_TRUE(helper.UploadReportToERP(FRequest));
    EXPECT_EQ(FServer->RequestCount(), 3);
    ASSERT_EQ(FDialogs.size(), 2U);
    // The message lists the bare file name, although the request was given the full path.
    EXPECT_EQ(FDialogs[0].Message, QStringLiteral("Failed to upload ISO 17025 calibration report(s):\r\n"
                                                  "- ISO-2026-0042.pdf\r\n\r\nDo you want to retry?"));
    EXPECT_EQ(FDialogs[0].Buttons, (core::TMsgDlgButtons{core::mbCancel, core::mbRetry}));
    EXPECT_EQ(FDialogs[0].Default, core::mrCancel);
}

TEST_F(ISOReportUpload, CancelOrTheDefaultAnswerStopsAfterOneAttempt)
{
    // The 201 is there to expose an unwanted retry: a second attempt would succeed, return true
    // and raise the request count to two.
    AnswerUploads({500, 201});
    TISO17025ReportGeneratorHelper helper;
    // FAnswers is left empty, so the hook returns the dialog's default and the upload ends as if
    // the user had pressed Cancel.
    EXPECT_FALSE(helper.UploadReportToERP(FRequest)) << "the default answer is Cancel";
    EXPECT_EQ(FServer->RequestCount(), 1);
    EXPECT_EQ(FDialogs.size(), 1U);
}

} // namespace
} // namespace velmora::reports
