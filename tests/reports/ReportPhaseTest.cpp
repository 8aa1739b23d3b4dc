// The report phase of a good run against the fake ERP: what a standard check, a check without
// upload, an adjustment and a special check write and send; the retry questions of the upload and
// of a serial the ERP does not know; a module folder that cannot be made; the ISO 17025 variant
// that stops on a room out of range; and the warranty update after a full check.
#include "reports/ReportPhaseUnit.h"

#include "core/MessageDialogUnit.h"
#include "core/ProgramFolder.h"
#include "core/runtime/DateTime.h"
#include "core/xml/XMLSetupUnit.h"
#include "erp/ERPSerial.h"
#include "instruments/sets/ExternalDevicesUnit.h"
#include "procedure/CalProcedureProfilerUnit.h"
#include "procedure/FakeDeviceModules.h"
#include "procedure/ProcedureXMLOverviewReportUnit.h"
#include "procedure/ReportPhase.h"
#include "reports/OverviewReportHelperUnit.h"
#include "reports/ReportsErpFixture.h"
#include "reports/ReportsTestHelpers.h"
#include "support/ExternalTools.h"
#include "support/QtPrinters.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>

namespace velmora::reports {
namespace {

using procedure::proceduretests::TFakeDevice;
using procedure::proceduretests::TFakeModule;

// A module filed under "AI8/<serial>" that writes its serial number into its header and counts
// the warranty updates it is asked for.
class TReportPhaseModule : public TFakeModule {
public:
    using TFakeModule::TFakeModule;
    // Serial is read at each call, so a module can be built first and given its serial afterwards,
    // as AddModule does. The tests find the XML files again under db/AI8/<serial>.
    QString GetReportFolder() const override { return QStringLiteral("AI8") + QDir::separator() + Serial; }
    void UpdateUnderWarrantyFlag() override { ++WarrantyUpdates; }
    // As the families do: the module's serial number in its header.
    void WriteXMLModuleHeader(core::TXMLSetup& AXML, core::TVzNode* ANode) override
    {
        TFakeModule::WriteXMLModuleHeader(AXML, ANode);
        AXML.WriteString(ANode, QStringLiteral("SN"), Serial, QString());
    }
    // Nothing in the fixture sets this back, so a test that runs several rounds on the same
    // modules has to zero it before each round.
    int WarrantyUpdates = 0;
};

const QString KReportPhaseTemplates =
    QDir::cleanPath(QStringLiteral(VELMORA_TEST_DATA_DIR "/../../resources/Templates/Reports"));

// One call of the message dialog hook. The dialog type and the sound are not kept, so no test can
// check them.
struct TReportPhaseDialog {
    QString Message;
    core::TMsgDlgButtons Buttons;
    core::TModalResult Default = core::mrNone;
};

// Runs the real report phase on a fake device with two modules and a fake ERP server, all inside a
// temporary program folder. A test changes options or answers, calls Run to finish the module
// tests, then calls the device's report or warranty method and checks the files, the requests and
// the recorded dialogs.
class ReportPhase : public reportstests::ReportsOptionsFixture {
protected:
    void SetUp() override
    {
        ReportsOptionsFixture::SetUp();
        // A failed ASSERT leaves SetUp at once and the test body is skipped, but TearDown still
        // runs. TearDown therefore only does things that also work after half a set-up, such as
        // resetting an empty FErp.
        ASSERT_TRUE(FDir.isValid());
        // The shipped certificate template beside the program.
        const QString templates = FDir.filePath(QStringLiteral("Templates/Reports"));
        ASSERT_TRUE(QDir().mkpath(templates));
        // QFile::copy refuses to overwrite, which is no obstacle here because each test starts
        // with a fresh folder.
        for (const char* name : {"Certificate.json", "Logo.jpg"})
            ASSERT_TRUE(QFile::copy(KReportPhaseTemplates + QLatin1Char('/') + QLatin1String(name),
                                    templates + QLatin1Char('/') + QLatin1String(name)));
        // The database folder is only named, not made. The ISO test that aborts relies on this
        // when it checks that db does not exist.
        FOptions.SetDatabasePath(FDir.filePath(QStringLiteral("db")));
        FOptions.SetGeneratePDFReportsEnabled(true);
        // This call and the next two hand out plain pointers to members of the fixture, so
        // TearDown has to take them back before the fixture is destroyed.
        instruments::SetStandardExternalDevices(&FDevices);
        procedure::SetCalProcedureProfiler(&FProfiler);
        procedure::InstallReportPhase(&FPhase);
        // Unattended: the hook answers from the script, then with the default as automation does.
        core::SetMessageDialogHook([this](const QString& AMessage, core::TMsgDlgType, const core::TMsgDlgButtons& AButtons,
                                          core::TModalResult ADefault, core::TSoundFile) {
            // The question is recorded before the answer is chosen, so FDialogs holds scripted and
            // unscripted questions alike, in the order they were asked.
            FDialogs.push_back({AMessage, AButtons, ADefault});
            // With FAnswers = {mrRetry} and two questions, the first gets Retry and the second
            // gets its own default.
            if (FAnswers.empty())
                return ADefault;
            const core::TModalResult answer = FAnswers.front();
            FAnswers.pop_front();
            return answer;
        });
        // These are the standing answers. The lookup maps serial 12345678 to id 5 and 87654321 to
        // id 6, and these ids appear in the PATCH paths, so a PATCH to /v1/serials/5 belongs to
        // the first module. A test overrides an answer by calling Answer again, or for a single
        // request with AnswerOnce.
        FErp = std::make_unique<reporttests::TReportsLoggedInErp>(FDir.path(), QStringList{QStringLiteral("view-serials")});
        FErp->Server().Answer(QStringLiteral("GET"), QStringLiteral("/v1/serials/all"), 200,
                              R"([{"id":5,"serial_number":"12345678","is_in_warranty":true},
                                  {"id":6,"serial_number":"87654321","is_in_warranty":true}])");
        FErp->Server().Answer(QStringLiteral("POST"), QStringLiteral("/v1/media"), 201, R"({"id":70})");
        FErp->Server().Answer(QStringLiteral("PATCH"), QStringLiteral("/v1/serials/5"), 200, R"({"id":5})");
        FErp->Server().Answer(QStringLiteral("PATCH"), QStringLiteral("/v1/serials/6"), 200, R"({"id":6})");
        FDevice.InitProcedureOverviewReport(&FProcedureOverview);
        FDevice.InitPDFOverviewReport(&FOverview);
        // The order matters: module 0 has the serial that also sorts first, so index 0 of a sorted
        // file list belongs to module 0 and index 1 to module 1.
        AddModule(QStringLiteral("12345678"));
        AddModule(QStringLiteral("87654321"));
    }
    void TearDown() override
    {
        // The hook captures this and the installed pointers lead to fixture members, so all of
        // them are cleared while the members still exist. The base class is torn down last because
        // it was set up first.
        FErp.reset();
        core::SetMessageDialogHook({});
        procedure::InstallReportPhase(nullptr);
        procedure::SetCalProcedureProfiler(nullptr);
        instruments::SetStandardExternalDevices(nullptr);
        ReportsOptionsFixture::TearDown();
    }
    TReportPhaseModule& AddModule(const QString& ASerial)
    {
        // The cast is valid because the object passed in was created as a TReportPhaseModule on
        // the same line. The device takes ownership and the caller gets only a reference.
        auto& module = static_cast<TReportPhaseModule&>(
            FDevice.AddModule(std::make_unique<TReportPhaseModule>(QStringLiteral("AI8"), nullptr, 1)));
        module.Serial = ASerial;
        return module;
    }
    // The index is not checked, and the cast holds only as long as every module of FDevice comes
    // from AddModule.
    TReportPhaseModule& Module(int AIndex) { return static_cast<TReportPhaseModule&>(*FDevice.Modules()[AIndex]); }
    // Prepares the step and finishes every module's one test with AModulePass.
    void Run(procedure::TCalibrationStep AStep, const std::vector<bool>& AModulePass = {true, true})
    {
        // The step is prepared before the tests are added. Every call adds one more test to each
        // module, so calling Run repeatedly on one device makes the modules' tests pile up.
        FDevice.PrepareDevice(AStep);
        for (std::size_t i = 0; i < FDevice.Modules().size(); ++i) {
            auto& test = Module(static_cast<int>(i)).AddFakeTest(procedure::tgMotherboard, 0, QStringLiteral("MotherboardTest"));
            test.SetReportDescription(QStringLiteral("Board supply"));
            test.SetCalibrationStep(AStep);
            test.StartTest();
            // A module beyond the end of AModulePass counts as passed. With {true, false} module 0
            // passes, module 1 fails and a third one would pass.
            test.FinishTest(i < AModulePass.size() ? AModulePass[i] : true);
        }
    }
    // Returns the full paths of the matching files at any depth below db/<ASubFolder>. An empty
    // ASubFolder searches the whole database, and a folder that does not exist gives an empty
    // list.
    QStringList Files(const QString& ASubFolder, const QString& APattern) const
    {
        QStringList files;
        QDirIterator it(FDir.filePath(QStringLiteral("db/") + ASubFolder), {APattern}, QDir::Files,
                        QDirIterator::Subdirectories);
        while (it.hasNext())
            files << it.next();
        // QDirIterator promises no order, and the tests pick files by index.
        files.sort();
        return files;
    }
    // Queues one answer per upload, used up in the given order; later uploads fall back to the
    // standing 201 from SetUp. A 201 carries a media id, any other status an error message.
    void AnswerUploads(std::initializer_list<int> AStatuses)
    {
        for (int status : AStatuses) {
            testsupport::TFakeErpAnswer answer;
            answer.Status = status;
            answer.Body = status == 201 ? QByteArray(R"({"id":70})") : QByteArray(R"({"message":"busy"})");
            FErp->Server().AnswerOnce(QStringLiteral("POST"), QStringLiteral("/v1/media"), answer);
        }
    }
    // All recorded messages in one text, used to show in a failed check which questions came up.
    QString DialogText() const
    {
        QStringList texts;
        for (const TReportPhaseDialog& dialog : FDialogs)
            texts << dialog.Message;
        return texts.join(QStringLiteral("\n---\n"));
    }

    QTemporaryDir FDir;
    // Built from FDir, so it must be declared after it. Members are destroyed in reverse order, so
    // the program folder is given up before the directory is removed.
    core::TScopedProgramFolder FProgramFolder{FDir.path()};
    instruments::TStandardExternalDevices FDevices;
    procedure::TCalProcedureProfiler FProfiler;
    TReportPhase FPhase;
    std::vector<TReportPhaseDialog> FDialogs;
    std::deque<core::TModalResult> FAnswers;
    std::unique_ptr<reporttests::TReportsLoggedInErp> FErp;
    procedure::TProcedureXMLOverviewReport FProcedureOverview;
    TOverviewReportGenerator FOverview;
    // Declared last and so destroyed first, because the device was given pointers to
    // FProcedureOverview and FOverview in SetUp.
    TFakeDevice FDevice;
};

// --- what each kind of run makes

struct TReportPhaseRunCase {
    // Becomes part of the test's name in GoogleTest, so it may contain only letters, digits and
    // underscores and must be unique in the list.
    const char* Name;
    procedure::TCalibrationStep Step;
    core::TSpecialCheck Special;
    // The value passed to WriteReport. True alone does not mean that files are sent: the special
    // check asks for upload and still expects none.
    bool Upload;
    int Pdfs;        // certificates written, one per module
    int Uploads;     // files sent: the XML and, with a certificate, the PDF of each module
    int SerialDates; // date of last calibration stored per module
    bool ISOLaboratory = false; // the settings' ISO 17025 calibration is on (the run's switch stays off)
};

class ReportPhaseRuns : public ReportPhase, public ::testing::WithParamInterface<TReportPhaseRunCase> {};

TEST_P(ReportPhaseRuns, WriteAndSendTheirFiles)
{
    const TReportPhaseRunCase& test = GetParam();
    FOptions.SetSpecialCheck(test.Special);
    FOptions.SetISO17025CalibrationEnabled(test.ISOLaboratory);
    Run(test.Step);
    FDevice.WriteReport(test.Upload);

    const QString day = core::FormatDateTime(QStringLiteral("yyyy_mm_dd"), core::Now());
    const QStringList xml = Files(QStringLiteral("AI8"), QStringLiteral("*.xml"));
    // Has to be an ASSERT, as xml[0] is read below and a shorter list would be indexed out of
    // range.
    ASSERT_EQ(xml.size(), 2) << xml.join(QLatin1Char(' ')).toStdString();
    // ISO 17025 reports have file names that start with ReportISO17025. None may appear here, even
    // with the laboratory setting on, because the run's own switch is off.
    EXPECT_TRUE(xml.filter(QStringLiteral("ReportISO17025")).isEmpty()) << xml.join(QLatin1Char(' ')).toStdString();
    EXPECT_TRUE(Files(QString(), QStringLiteral("*ISO17025*")).isEmpty());
    EXPECT_TRUE(xml[0].contains(QStringLiteral("/AI8/12345678/") + day + QLatin1Char('/'))) << xml[0].toStdString();
    const QStringList pdf = Files(QStringLiteral("Reports"), QStringLiteral("*.pdf"));
    EXPECT_EQ(pdf.size(), test.Pdfs);
    // The overview must hold one entry per certificate, so adjustments and special checks leave it
    // empty.
    EXPECT_EQ(FOverview.OverviewReportHelper().DictElementsCount(), test.Pdfs) << "the certified results";
    for (const auto& module : FDevice.Modules()) {
        // A run without certificates must leave this name empty. With certificates the name has to
        // equal a path returned by Files character for character, so a bare file name would not
        // do.
        const QString recorded = FProcedureOverview.FindOrCreateStep(*module, test.Step).PDFReportFileName;
        EXPECT_EQ(!recorded.isEmpty(), test.Pdfs > 0);
        if (!recorded.isEmpty()) {
            EXPECT_TRUE(pdf.contains(recorded)) << recorded.toStdString();
        }
    }
    EXPECT_EQ(FErp->Count(QStringLiteral("POST"), QStringLiteral("/v1/media")), test.Uploads);
    // Added over both serials, so 2 stands for the two modules together.
    EXPECT_EQ(FErp->Count(QStringLiteral("PATCH"), QStringLiteral("/v1/serials/5"))
                  + FErp->Count(QStringLiteral("PATCH"), QStringLiteral("/v1/serials/6")),
              test.SerialDates);
    // Stricter than the two counts above, as it also rules out the serial lookup. It relies on the
    // fixture's log-in leaving nothing in the request count.
    if (!test.Upload || test.Special != core::scDisabled) {
        EXPECT_EQ(FErp->Server().RequestCount(), 0) << "no ERP call at all";
    }
    EXPECT_TRUE(FDialogs.empty()) << DialogText().toStdString();
}

// With two modules, a standard check sends 2 XML and 2 PDF files, which makes 4 uploads, and
// stores 2 dates. An adjustment has no certificates, so only its 2 XML files go up and no date is
// stored. A special check still writes its XML files but makes no certificate and sends nothing.
INSTANTIATE_TEST_SUITE_P(
    Kinds, ReportPhaseRuns,
    ::testing::Values(TReportPhaseRunCase{"StandardCheck", procedure::csCheck, core::scDisabled, true, 2, 4, 2},
                      TReportPhaseRunCase{"CheckOfAnISOLaboratory", procedure::csCheck, core::scDisabled, true, 2, 4, 2, true},
                      TReportPhaseRunCase{"CheckWithoutUpload", procedure::csCheck, core::scDisabled, false, 2, 0, 0},
                      TReportPhaseRunCase{"AdjustmentWithUpload", procedure::csAdjustment, core::scDisabled, true, 0, 2, 0},
                      TReportPhaseRunCase{"SpecialCheck", procedure::csCheck, core::scGainOverSamplerate, true, 0, 0, 0}),
    [](const ::testing::TestParamInfo<TReportPhaseRunCase>& AInfo) { return std::string(AInfo.param.Name); });

TEST_F(ReportPhase, TheCertificateNamesItsModuleAndGoesUpWithItsResult)
{
    Run(procedure::csCheck);
    FDevice.WriteReport(true);
    const QStringList pdf = Files(QStringLiteral("Reports"), QStringLiteral("*.pdf"));
    ASSERT_EQ(pdf.size(), 2);
    // An independent reader of the certificate.
    const QString text = testsupport::PdfTextPages(pdf[0]).join(QLatin1Char('\f'));
    // The final hyphen shows that the certificate number goes on after the serial; the rest of it
    // is not checked.
    EXPECT_TRUE(text.contains(QStringLiteral("Certificate number: 12345678-"))) << text.toStdString();

    // Each module's XML, then its PDF, as the logged-in user's upload to its serial.
    QStringList sent;
    // The log also holds lookups and date updates, so requests are filtered by path first. Parts
    // without a file name are plain form fields and are left out. What remains is one file
    // extension per upload, and its order shows that a module's two files go up together before
    // the next module starts.
    for (const testsupport::TFakeErpRequest& request : FErp->Server().Requests()) {
        if (request.Path != QLatin1String("/v1/media"))
            continue;
        for (const testsupport::TFakeErpPart& part : request.Parts)
            if (!part.FileName.isEmpty())
                sent << part.FileName.section(QLatin1Char('.'), -1);
    }
    EXPECT_EQ(sent, (QStringList{QStringLiteral("xml"), QStringLiteral("pdf"), QStringLiteral("xml"), QStringLiteral("pdf")}));
}

// --- questions

TEST_F(ReportPhase, AFailedUploadIsRetriedOnRequestAndGivenUpOnCancel)
{
    Run(procedure::csCheck);
    // An attempt sends the XML, then the PDF; a retry sends only what the ERP refused. First
    // module: the XML refused, the PDF accepted, Retry sends the XML alone, accepted; second
    // module: the XML accepted, the PDF refused and Cancel, the unattended default.
    AnswerUploads({500, 201, 201, 201, 503});
    // Only the first question is scripted. The second finds the list empty and gets its default,
    // Cancel.
    FAnswers = {core::mrRetry};
    FDevice.WriteReport(true);
    // The five are the first module's XML (500), its PDF (201), its XML again (201), then the
    // second module's XML (201) and PDF (503). A retry that sent both files again would make six.
    EXPECT_EQ(FErp->Count(QStringLiteral("POST"), QStringLiteral("/v1/media")), 5);
    ASSERT_EQ(FDialogs.size(), 2U) << DialogText().toStdString();
    const QStringList xml = Files(QStringLiteral("AI8"), QStringLiteral("*.xml"));
    const QStringList pdf = Files(QStringLiteral("Reports"), QStringLiteral("*.pdf"));
    ASSERT_EQ(xml.size(), 2);
    ASSERT_EQ(pdf.size(), 2);
    // Only the refused file is named: the accepted one is in the ERP already.
    EXPECT_EQ(FDialogs[0].Message, QStringLiteral("Failed to upload calibration report(s):\r\n- ") + QFileInfo(xml[0]).fileName()
                                       + QStringLiteral("\r\n\r\nDo you want to retry?"));
    EXPECT_EQ(FDialogs[0].Buttons, (core::TMsgDlgButtons{core::mbRetry, core::mbCancel}));
    EXPECT_EQ(FDialogs[0].Default, core::mrCancel);
    EXPECT_TRUE(FDialogs[1].Message.contains(QFileInfo(pdf[1]).fileName())) << FDialogs[1].Message.toStdString();
    EXPECT_FALSE(FDialogs[1].Message.contains(QFileInfo(xml[1]).fileName())) << FDialogs[1].Message.toStdString();
    // The files on disk stay whatever the ERP did, and both serials get their calibration date.
    EXPECT_TRUE(QFile::exists(pdf[1]));
    // Serial 6 belongs to the module whose PDF was given up, so this shows that a cancelled upload
    // does not hold back the date.
    EXPECT_EQ(FErp->Count(QStringLiteral("PATCH"), QStringLiteral("/v1/serials/6")), 1);
}

TEST_F(ReportPhase, ASerialTheERPDoesNotKnowIsAskedAboutAndCancelSkipsOnlyTheUpload)
{
    // Replaces the standing lookup answer from SetUp, leaving out the first module's serial.
    FErp->Server().Answer(QStringLiteral("GET"), QStringLiteral("/v1/serials/all"), 200,
                          R"([{"id":6,"serial_number":"87654321","is_in_warranty":true}])");
    Run(procedure::csCheck);
    FDevice.WriteReport(true);
    ASSERT_EQ(FDialogs.size(), 1U) << DialogText().toStdString();
    EXPECT_EQ(FDialogs[0].Message, QStringLiteral("Serial number \"12345678\" not found in ERP. Create it and try again."));
    EXPECT_EQ(FDialogs[0].Buttons, (core::TMsgDlgButtons{core::mbRetry, core::mbCancel}));
    EXPECT_EQ(FDialogs[0].Default, core::mrCancel);
    EXPECT_EQ(Files(QStringLiteral("Reports"), QStringLiteral("*.pdf")).size(), 2) << "both certificates are made";
    // These are the XML and the PDF of 87654321. The cancelled question ends the upload of one
    // module, not of the run.
    EXPECT_EQ(FErp->Count(QStringLiteral("POST"), QStringLiteral("/v1/media")), 2) << "only the known module's files";
    EXPECT_EQ(FErp->Count(QStringLiteral("PATCH"), QStringLiteral("/v1/serials/5")), 0);
}

TEST_F(ReportPhase, AnERPErrorIsAskedAboutAndRetryLooksTheSerialUpAgain)
{
    Run(procedure::csCheck);
    // Leaves only module 0 enabled, so the counts below belong to one serial. This comes after Run
    // because Run prepares the device anew.
    FDevice.EnabledModules().pop_back();
    testsupport::TFakeErpAnswer error;
    error.Status = 500;
    error.Body = R"({"message":"down"})";
    // Used for the first lookup only; the next one gets the standing answer again, which contains
    // the serial.
    FErp->Server().AnswerOnce(QStringLiteral("GET"), QStringLiteral("/v1/serials/all"), error);
    // Retry goes on to the check of the record, which the failed lookup left empty: its question
    // follows, and Retry there repeats the lookup.
    FAnswers = {core::mrRetry, core::mrRetry};
    FDevice.WriteReport(true);
    ASSERT_EQ(FDialogs.size(), 2U) << DialogText().toStdString();
    EXPECT_EQ(FDialogs[0].Message, QStringLiteral("Failed to upload calibration report due to ERP error. Do you want to retry?"));
    EXPECT_EQ(FDialogs[1].Message, QStringLiteral("Serial number \"12345678\" not found in ERP. Create it and try again."));
    // One failed lookup and one repeated after the second question. The first Retry sends no
    // lookup of its own, otherwise there would be three.
    EXPECT_EQ(FErp->Count(QStringLiteral("GET"), QStringLiteral("/v1/serials/all")), 2);
    EXPECT_EQ(FErp->Count(QStringLiteral("POST"), QStringLiteral("/v1/media")), 2) << "the second lookup found it";
}

TEST_F(ReportPhase, AModuleFolderThatCannotBeMadeIsReportedAndTheNextModuleGoesOn)
{
    // The parent folder must exist before the blocking file can be created in it. A plain file
    // with the name of the module's folder then makes it impossible to create that folder.
    QDir().mkpath(FDir.filePath(QStringLiteral("db/AI8")));
    QFile blocker(FDir.filePath(QStringLiteral("db/AI8/12345678")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    Run(procedure::csCheck);
    // Without upload there are no questions from the ERP, so the single dialog can only come from
    // the folder.
    FDevice.WriteReport(false);
    ASSERT_EQ(FDialogs.size(), 1U);
    EXPECT_TRUE(FDialogs[0].Message.startsWith(QStringLiteral("Could not create directory: \r\n"))) << DialogText().toStdString();
    EXPECT_EQ(FDialogs[0].Buttons, core::TMsgDlgButtons{core::mbOK});
    // The blocking file has no .xml ending and is not counted, so the one file found comes from
    // the second module. The first module gets neither an XML file nor a certificate.
    EXPECT_EQ(Files(QStringLiteral("AI8"), QStringLiteral("*.xml")).size(), 1);
    EXPECT_EQ(Files(QStringLiteral("Reports"), QStringLiteral("*.pdf")).size(), 1);
}

TEST_F(ReportPhase, TheISOVariantWritesNothingWhenTheRoomIsOutOfRangeAndTheAnswerIsAbort)
{
    // The ISO variant needs both switches, the laboratory setting here and the run's own on the
    // next line. With the first alone a check stays a plain one, as the CheckOfAnISOLaboratory
    // case shows.
    FOptions.SetISO17025CalibrationEnabled(true);
    FOptions.ISO17025Calibration().Enabled = true;
    // An average of 23 with a tolerance of 2 allows 21 to 25, so the 30 set below is 5 above the
    // limit.
    FOptions.SetISO17025TemperatureAverage(23);
    FOptions.SetISO17025TemperatureTolerance(2);
    FOptions.SetTemperature(30);
    for (const auto& module : FDevice.Modules())
        static_cast<TReportPhaseModule&>(*module).SupportsISO = true;
    Run(procedure::csCheck);
    // Abort has to be scripted, because the default is Ignore and would let the report go on.
    FAnswers = {core::mrAbort};
    FDevice.WriteReport(true);
    ASSERT_EQ(FDialogs.size(), 1U);
    EXPECT_TRUE(FDialogs[0].Message.startsWith(QStringLiteral("Environmental conditions out of range!")));
    EXPECT_EQ(FDialogs[0].Buttons, (core::TMsgDlgButtons{core::mbAbort, core::mbIgnore}));
    EXPECT_EQ(FDialogs[0].Default, core::mrIgnore);
    // The question comes before any file work: not even the database folder has been made.
    EXPECT_FALSE(QDir(FDir.filePath(QStringLiteral("db"))).exists());
    EXPECT_EQ(FErp->Server().RequestCount(), 0);
}

TEST_F(ReportPhase, TheISOVariantFilesEachModuleUnderItsCalibrationDateCollection)
{
    // Without this reset the new ERP would be built while the old one still exists, because the
    // right-hand side of the assignment is evaluated first.
    FErp.reset();
    FErp = std::make_unique<reporttests::TReportsLoggedInErp>(
        FDir.path(), QStringList{QStringLiteral("view-serials"), QStringLiteral("view-iso-calibrations")});
    // The new server knows none of the answers from SetUp, so they are given again. Serial 6 needs
    // no PATCH answer, as its module does not take part in the ISO run.
    FErp->Server().Answer(QStringLiteral("GET"), QStringLiteral("/v1/serials/all"), 200,
                          R"([{"id":5,"serial_number":"12345678"},{"id":6,"serial_number":"87654321"}])");
    FErp->Server().Answer(QStringLiteral("POST"), QStringLiteral("/v1/media"), 201, R"({"id":70})");
    FErp->Server().Answer(QStringLiteral("PATCH"), QStringLiteral("/v1/serials/5"), 200, R"({"id":5})");
    FOptions.SetISO17025CalibrationEnabled(true);
    FOptions.ISO17025Calibration().Enabled = true;
    FOptions.SetGeneratePDFReportsEnabled(false);
    Module(0).SupportsISO = true; // the second module has no ISO 17025 calibration
    Run(procedure::csCheck);
    FDevice.WriteReport(true);
    // Without an environment server the room counts as out of range; the default answer goes on.
    ASSERT_EQ(FDialogs.size(), 1U) << DialogText().toStdString();
    EXPECT_EQ(FDialogs[0].Default, core::mrIgnore);
    const QStringList xml = Files(QStringLiteral("AI8"), QStringLiteral("*.xml"));
    ASSERT_EQ(xml.size(), 1) << xml.join(QLatin1Char(' ')).toStdString();
    EXPECT_TRUE(QFileInfo(xml[0]).fileName().startsWith(QStringLiteral("ReportISO17025_12345678"))) << xml[0].toStdString();
    // Gathers the form field named collection from every upload. The comparison below therefore
    // also proves that exactly one file was sent with such a field, filed under today's date.
    QStringList collections;
    for (const testsupport::TFakeErpRequest& request : FErp->Server().Requests())
        for (const testsupport::TFakeErpPart& part : request.Parts)
            if (part.Name == QLatin1String("collection"))
                collections << QString::fromUtf8(part.Content);
    EXPECT_EQ(collections, QStringList{core::FormatDateTime(QStringLiteral("yyyy_mm_dd"), core::Now())});
    EXPECT_EQ(FErp->Count(QStringLiteral("PATCH"), QStringLiteral("/v1/serials/5")), 1);
    EXPECT_TRUE(Files(QStringLiteral("Reports"), QStringLiteral("*.pdf")).isEmpty());
}

// --- the warranty

TEST_F(ReportPhase, TheWarrantyIsExtendedOnlyForAPassedRunOfADeviceUnderWarranty)
{
    // The serial record of the device as a whole. SYS-9 is not the serial of either module, and
    // the lookup lists in the cases below contain no module serials.
    erp::TERPSerial record;
    FDevice.SetERPSerial(&record);
    struct TCase {
        const char* Name;
        const char* SerialsJson;
        std::vector<bool> Pass;
        const char* Message; // after "Device warranty will not be extended.\r\n"; empty: extended
        bool ISOLaboratory = false; // the settings' ISO 17025 calibration on, a plain check
    } cases[] = {
        {"Extended", R"([{"id":9,"serial_number":"SYS-9","is_in_warranty":true}])", {true, true}, ""},
        {"ExtendedByAPlainCheckOfAnISOLaboratory", R"([{"id":9,"serial_number":"SYS-9","is_in_warranty":true}])",
         {true, true}, "", true},
        {"OutOfWarranty", R"([{"id":9,"serial_number":"SYS-9","is_in_warranty":false}])", {true, true},
         "The unit under calibration is not under warranty."},
        {"Unknown", R"([])", {true, true}, "There was an issue getting information from the ERP."},
        // Last: the failed test stays in the module's plan.
        {"FailedModule", R"([{"id":9,"serial_number":"SYS-9","is_in_warranty":true}])", {true, false},
         "The unit under calibration did not pass calibration."},
    };
    for (const TCase& test : cases) {
        SCOPED_TRACE(test.Name);
        // The dialogs outlive a round, and both the check for no questions and the look at the
        // last message need a fresh list.
        FDialogs.clear();
        FOptions.SetISO17025CalibrationEnabled(test.ISOLaboratory);
        record.WithSerialNumber(QStringLiteral("SYS-9"));
        // Each case replaces the previous lookup answer, so the warranty state always comes from
        // its own list.
        FErp->Server().Answer(QStringLiteral("GET"), QStringLiteral("/v1/serials/all"), 200, test.SerialsJson);
        for (const auto& module : FDevice.Modules())
            static_cast<TReportPhaseModule&>(*module).WarrantyUpdates = 0;
        Run(procedure::csCheck, test.Pass);
        FDevice.UpdateUnderWarrantyFlag(true);
        const bool extended = QString::fromLatin1(test.Message).isEmpty();
        // Once per entry of the enabled modules (this device is prepared again for every case).
        const auto entries = [this](int AIndex) {
            // The list holds pointers, so a module is counted by its address. The expected number
            // is taken from the list because preparing the device repeatedly can enter a module
            // more than once.
            const std::vector<procedure::TDeviceModule*>& enabled = FDevice.EnabledModules();
            return int(std::count(enabled.begin(), enabled.end(), &Module(AIndex)));
        };
        EXPECT_EQ(Module(0).WarrantyUpdates, extended ? entries(0) : 0);
        EXPECT_EQ(Module(1).WarrantyUpdates, extended ? entries(1) : 0);
        // Pins the count for the first case to 1. If the list were empty, the two comparisons
        // above would compare 0 with 0 and prove nothing. The name is compared as std::string to
        // match the text and not the pointer.
        if (test.Name == std::string("Extended")) {
            EXPECT_EQ(entries(0), 1);
        }
        if (extended) {
            EXPECT_TRUE(FDialogs.empty()) << DialogText().toStdString();
        } else {
            // Must stop the test if there is no dialog, as back() on an empty vector is undefined.
            // Only the last message is compared, so earlier questions in the same round are
            // allowed.
            ASSERT_FALSE(FDialogs.empty());
            EXPECT_EQ(FDialogs.back().Message,
                      QStringLiteral("Device warranty will not be extended.\r\n") + QString::fromLatin1(test.Message));
        }
    }
    // Without upload, or in ISO 17025 mode, nothing is asked of the ERP.
    FErp->Server().ClearRequests();
    // The request count is read once after both calls, so the 0 covers the call without upload as
    // well as the one in ISO 17025 mode.
    FDevice.UpdateUnderWarrantyFlag(false);
    FOptions.SetISO17025CalibrationEnabled(true);
    FOptions.ISO17025Calibration().Enabled = true;
    FDevice.UpdateUnderWarrantyFlag(true);
    EXPECT_EQ(FErp->Server().RequestCount(), 0);
    // The record is a local variable while the device lives on in the fixture, so the device must
    // let go of it here.
    FDevice.SetERPSerial(nullptr);
}

} // namespace
} // namespace velmora::reports
