// The main window's reports from stored result files: the PDF and Excel certificates written into
// the device report folder, the ERP upload offered only to a logged-in user who may view serials
// (its per-file messages and the final one), and the refusals and silent pass-overs of the ISO 17025
// certificate command. The ERP is the fake one on 127.0.0.1.
#include "MainFormFixtures.h"

#include "reports/ReportsErpFixture.h"
#include "app/main/MainFormUnit.h"
#include "app/services/DeploymentFileUnit.h"
#include "core/options/CalOptionsUnit.h"
#include "reports/ui/ReportGenerator2FormUnit.h"
#include "support/ExternalTools.h"
#include "support/QtPrinters.h"

#include <QAction>
#include <QDateTime>
#include <QPushButton>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTest>

#include <gtest/gtest.h>

namespace velmora::app::maintests {
namespace {

QString XmlReportsFixtureText()
{
    return ReadMainTestFile(QDir::cleanPath(QStringLiteral(VELMORA_TEST_DATA_DIR "/../reports/data/ResultFixture.xml")));
}

// The tests share one sequence: Make() builds the window, WriteResult() lays down input files, the
// queued FUserDialogs answer chooses them, and Trigger() runs the menu command. FPlatform then
// holds the messages shown and FErp the requests sent. A test that needs a second window resets
// FForm, then FErp, then the deployment values before calling Make() again.
class MainFormXmlReports : public MainFormFixture {
protected:
    // The main window; with APermissions a client of the fake ERP logged in as a user holding them.
    TMainForm& Make(const QStringList* APermissions = nullptr)
    {
        // The shipped certificate templates beside the program.
        const QString shipped = QDir::cleanPath(QStringLiteral(VELMORA_TEST_DATA_DIR "/../../resources/Templates/Reports"));
        const QString reports = FDir.filePath(QStringLiteral("Templates/Reports"));
        EXPECT_TRUE(QDir().mkpath(reports));
        // Make() may run several times in one test over the same folder. QFile::copy never
        // overwrites and returns false when the target exists, so templates already there are
        // skipped to keep the expectation below valid.
        for (const QString& name : QDir(shipped).entryList(QDir::Files))
            if (!QFile::exists(reports + QLatin1Char('/') + name)) {
                EXPECT_TRUE(QFile::copy(shipped + QLatin1Char('/') + name, reports + QLatin1Char('/') + name));
            }
        // A null pointer and an empty list mean different things: null gives an offline window
        // without an ERP, while an empty list gives an online, logged-in user who holds no
        // permission.
        if (APermissions != nullptr) {
            FErp = std::make_unique<reports::reporttests::TReportsLoggedInErp>(FDir.path(), *APermissions, false);
            FErp->Server().Answer(QStringLiteral("GET"), QStringLiteral("/api/health"), 200, R"({"health":"OK"})");
            QFile deployment(FDir.filePath(QStringLiteral("Deployment.xml")));
            EXPECT_TRUE(deployment.open(QIODevice::WriteOnly));
            deployment.write("<Deployment><IdentityServiceKey>pk_test_velmora</IdentityServiceKey>"
                             "<IdentityServiceClient>client-1</IdentityServiceClient></Deployment>");
            // Closing flushes the buffered bytes, so whoever reads the deployment file afterwards
            // finds it whole. The values are reset only then, and before the window is created.
            deployment.close();
            ResetDeploymentValues();
        }
        TMainForm& form = CreateForm();
        // Keeps the database inside the test's own folder. The file dialog is later expected to
        // open at this same path.
        form.CalOptions().SetDatabasePath(FDir.filePath(QStringLiteral("db")));
        form.CalOptions().SetOnlineMode(APermissions != nullptr);
        if (APermissions != nullptr) {
            // The log-in comes from what the fake ERP fixture prepared, so no browser is involved.
            // The expectation stops a failed log-in from passing for a missing permission later
            // on.
            form.MarokinERP().RestoreLogin();
            EXPECT_TRUE(form.MarokinERP().IsUserAuthenticated());
            // Drops the requests made by the log-in itself, so that tests count only what their
            // command sends. The declined upload, for one, expects an entirely empty request list.
            FErp->Server().ClearRequests();
        }
        // Messages from building the window are dropped, because the tests compare the complete
        // list of messages.
        FPlatform.Clear();
        return form;
    }
    // Opening with WriteOnly truncates, so a name can be used again in a loop or after a second
    // Make(). The file is closed when the local QFile goes out of scope, before the caller gets
    // the path.
    QString WriteResult(const QString& AName, const QString& AText)
    {
        const QString fileName = FDir.filePath(AName);
        QFile file(fileName);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(AText.toUtf8());
        return fileName;
    }
    // The action's slots run inside trigger(), and callers check files and messages straight after
    // this returns. The ASSERT leaves only this helper: if the caption is unknown the failure is
    // recorded, but the calling test goes on.
    void Trigger(const char* ACaption)
    {
        QAction* action = FForm->MenuItem(QString::fromLatin1(ACaption));
        ASSERT_NE(action, nullptr) << ACaption;
        action->trigger();
    }
    // Asks the live window for its report folder, so it has to be called before FForm is reset.
    // Subfolders are searched too, and QDirIterator promises no order, which is why callers check
    // for exactly one file before using front().
    QStringList WrittenFiles(const QString& AExtension) const
    {
        QStringList files;
        QDirIterator it(FForm->CalOptions().GetDeviceReportFilePath(), {QStringLiteral("*.") + AExtension}, QDir::Files,
                        QDirIterator::Subdirectories);
        while (it.hasNext())
            files << it.next();
        return files;
    }
    void TearDown() override
    {
        // The window goes before the fake ERP it talks to. Left to the destructors the order would
        // be the reverse, since FErp is a member of this derived class and FForm is inherited.
        FForm.reset();
        FErp.reset();
        MainFormFixture::TearDown();
    }

    // Empty in offline tests. Assigning a new one builds it before the old one is destroyed, so
    // tests reset this pointer first when they call Make() more than once.
    std::unique_ptr<reports::reporttests::TReportsLoggedInErp> FErp;
};

TEST_F(MainFormXmlReports, OfflinePdfAndExcelAreWrittenIntoTheDeviceReportFolder)
{
    TMainForm& form = Make();
    const QString result = WriteResult(QStringLiteral("Report_1.xml"), XmlReportsFixtureText());

    FUserDialogs->Answer(false); // cancelled: nothing
    Trigger("Create PDF report from XML...");
    EXPECT_TRUE(WrittenFiles(QStringLiteral("pdf")).isEmpty());
    EXPECT_TRUE(FPlatform.Messages().isEmpty());

    // The cancelled dialog was recorded as well. Without this the count below would be 2 instead
    // of 1.
    FUserDialogs->Requests.clear();
    FUserDialogs->Answer(true, {result});
    Trigger("Create PDF report from XML...");
    ASSERT_EQ(FUserDialogs->Requests.size(), 1U);
    // The dialog has to open in the database folder and let the user pick several files at once.
    EXPECT_EQ(FUserDialogs->Requests.front().Folder, form.CalOptions().DatabasePath());
    EXPECT_TRUE(FUserDialogs->Requests.front().Multiple);
    const QStringList pdfs = WrittenFiles(QStringLiteral("pdf"));
    ASSERT_EQ(pdfs.size(), 1) << pdfs.join(QLatin1Char(' ')).toStdString();
    // Online mode off: no question, and the final message names the certificate written.
    ASSERT_EQ(FPlatform.Shown().size(), 1U);
    EXPECT_EQ(FPlatform.Shown().front().Message, QStringLiteral("Report written: ") + pdfs.front());
    EXPECT_EQ(FPlatform.Shown().front().Type, core::mtInformation);
    // Leaves the Excel run's message as the only one, which the size check further down relies on.
    FPlatform.Clear();
    const QStringList pages = testsupport::PdfTextPages(pdfs.front());
    // The page list is empty when the text extraction tool is not installed. The content check is
    // then left out, while the checks on the file and message still count.
    if (!pages.isEmpty()) {
        EXPECT_TRUE(pages.join(QString()).contains(QLatin1String("12345")));
    }

    FUserDialogs->Answer(true, {result});
    Trigger("Create Excel report from XML...");
    const QStringList workbooks = WrittenFiles(QStringLiteral("xlsx"));
    ASSERT_EQ(workbooks.size(), 1) << workbooks.join(QLatin1Char(' ')).toStdString();
    // An xlsx workbook is a zip archive, so listing it shows whether the workbook part is inside.
    // Without an installed unzip the optional is empty and this check is left out.
    if (const std::optional<QString> listing =
            testsupport::InstalledToolOutput(QStringLiteral("unzip"), {QStringLiteral("-l"), workbooks.front()})) {
        EXPECT_TRUE(listing->contains(QLatin1String("xl/workbook.xml"))) << listing->toStdString();
    }
    ASSERT_EQ(FPlatform.Shown().size(), 1U);
    // Whole seconds of the wall clock: a loaded machine may take one or more.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^Generation done \\(Total time: \\d+ s\\)\\.$"))
                    .match(FPlatform.Shown().front().Message)
                    .hasMatch())
        << FPlatform.Shown().front().Message.toStdString();
    EXPECT_EQ(FPlatform.Shown().front().Type, core::mtInformation);
}

// The program's start paints its window before it restores the saved ERP log-in. The first
// paint asks for it; a first activation that comes before the paint restores it first, so that a
// user who is logged in gets no browser log-in.
TEST_F(MainFormXmlReports, AtTheProgramsStartTheSavedLogInIsRestoredOnceTheWindowHasPainted)
{
    // Any logged-in user will do here: the test is about when the log-in is restored, not about
    // what the user may do.
    const QStringList permissions{QStringLiteral("view-calibrations")};
    Make(&permissions);
    // Online mode is read from the settings the window writes when it closes.
    FForm->WriteSettings();
    // Both orders of events are run: first the window is only shown and painted, then it is
    // activated without ever being shown. Each must end logged in.
    for (const bool activatedFirst : {false, true}) {
        SCOPED_TRACE(activatedFirst ? "activated before the first paint" : "painted");
        // The window is built in single steps instead of through Make(), which would restore the
        // log-in itself and hide what is being tested.
        TMainForm& form = ConstructForm();
        form.SetStartInBackground(true);
        form.FormCreate();
        // Guards the test's premise: if online mode had not come back from the written settings,
        // the log-in checks below would fail for an unrelated reason.
        ASSERT_TRUE(form.CalOptions().OnlineMode());
        // Creating the window must not restore the log-in yet; that waits for the paint or the
        // activation.
        EXPECT_FALSE(form.MarokinERP().IsUserAuthenticated());
        if (activatedFirst) {
            form.FormActivate();
            // No waiting here: on activation the log-in must be restored before FormActivate()
            // returns, and no interactive authentication may have been started.
            EXPECT_TRUE(form.MarokinERP().IsUserAuthenticated());
            EXPECT_FALSE(form.MarokinERP().IsAuthenticationActive());
        } else {
            form.show();
            // The restore follows the paint through the event loop, so the test processes events
            // until the user is authenticated, for 5000 ms at most.
            EXPECT_TRUE(QTest::qWaitFor([&]() { return form.MarokinERP().IsUserAuthenticated(); }, 5000));
            form.hide();
        }
        // Each matching request adds 1, as the bool converts to int. A total of 2 would mean the
        // log-in was restored twice, 0 that it never reached the ERP.
        int userReads = 0;
        for (const testsupport::TFakeErpRequest& request : FErp->Server().Requests())
            userReads += request.Method == QStringLiteral("GET") && request.Path == QStringLiteral("/v1/users/me");
        EXPECT_EQ(userReads, 1);
        // The second pass has to count from zero again, because both passes use the same fake
        // server.
        FErp->Server().ClearRequests();
    }
}

TEST_F(MainFormXmlReports, EveryChosenFileIsToldWrittenWhereOrWhyNot)
{
    Make();
    const QString good = WriteResult(QStringLiteral("Report_1.xml"), XmlReportsFixtureText());
    // The two bad files fail at different stages: this one is well-formed XML with a foreign root
    // element, the next cannot be parsed at all. Each has its own reason in the message.
    const QString foreign = WriteResult(QStringLiteral("Foreign.xml"), QStringLiteral("<Other Version=\"1.0\"/>"));
    const QString broken = WriteResult(QStringLiteral("Broken.xml"), QStringLiteral("not XML <"));

    FUserDialogs->Answer(true, {good, foreign, broken});
    Trigger("Create PDF report from XML...");
    const QStringList pdfs = WrittenFiles(QStringLiteral("pdf"));
    ASSERT_EQ(pdfs.size(), 1) << "a foreign file gives no certificate: " << pdfs.join(QLatin1Char(' ')).toStdString();
    ASSERT_EQ(FPlatform.Shown().size(), 1U);
    // All three outcomes arrive in one message, a line per file in the order chosen. One written
    // certificate does not soften it: a single file without a report makes the whole message an
    // error.
    EXPECT_EQ(FPlatform.Shown().front().Message,
              QStringLiteral("Report written: %1\r\nNo report written for %2: it is not a result file.\r\n"
                             "No report written for %3: the file could not be read as XML.")
                  .arg(pdfs.front(), foreign, broken));
    EXPECT_EQ(FPlatform.Shown().front().Type, core::mtError);

    // The certificate's folder cannot be made: a file stands where it should be.
    const QString folder = QFileInfo(pdfs.front()).absolutePath();
    // The folder is taken from the certificate just written, so the test needs no knowledge of how
    // it is named. It is removed, and an ordinary file with the same path then keeps the directory
    // from being created.
    ASSERT_TRUE(QDir(folder).removeRecursively());
    QFile blocker(folder);
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    FPlatform.Clear();
    FUserDialogs->Answer(true, {good});
    Trigger("Create PDF report from XML...");
    EXPECT_EQ(FPlatform.Messages(),
              QStringList{QStringLiteral("No report written for %1: Cannot create the folder %2.").arg(good, folder)});
}

TEST_F(MainFormXmlReports, WithUploadAFileThatGivesNoCertificateIsToldAtOnceAndCountsAsNotUploaded)
{
    const QStringList permissions{QStringLiteral("view-serials")};
    Make(&permissions);
    // Accepts the upload question, which is the first message expected below.
    FPlatform.Answer = core::mrYes;
    const QString foreign = WriteResult(QStringLiteral("Foreign.xml"), QStringLiteral("<Other/>"));
    FUserDialogs->Answer(true, {foreign});
    Trigger("Create PDF report from XML...");
    // The order matters: the question comes before any file is handled, then the file's own
    // refusal, then the summary. The refusal is a message of its own here, whereas without upload
    // it is part of the final one.
    EXPECT_EQ(FPlatform.Messages(),
              QStringList({QStringLiteral("Do you want to upload calibration reports to the ERP?"),
                           QStringLiteral("No report written for %1: it is not a result file.").arg(foreign),
                           QStringLiteral("At least some of the report(s) failed to upload to the ERP.")}));
    EXPECT_TRUE(WrittenFiles(QStringLiteral("pdf")).isEmpty());
    // With no certificate there is nothing to send, so the media endpoint must not be called.
    EXPECT_EQ(FErp->Count(QStringLiteral("POST"), QStringLiteral("/v1/media")), 0);
}

TEST_F(MainFormXmlReports, TheUploadIsOfferedAndEachFileEndsInTheFinalMessage)
{
    // Serials is the JSON body the ERP gives to the serial lookup, and MediaStatus the HTTP status
    // it gives to the upload. Expected lists the messages left after the client's own request
    // errors are taken out.
    struct TCase {
        const char* Name;
        const char* Serials;
        int MediaStatus;
        QStringList Expected;
    };
    const QString question = QStringLiteral("Do you want to upload calibration reports to the ERP?");
    const TCase cases[] = {
        {"unknown serial", "[]", 201,
         {question, QStringLiteral("Serial number \"12345\" not found in the ERP, upload skipped."),
          QStringLiteral("At least some of the report(s) failed to upload to the ERP.")}},
        {"uploaded", R"([{"id":31,"serial_number":"12345"}])", 201,
         {question, QStringLiteral("Report(s) generated and uploaded to the ERP.\r\n(Total time: 0 s).")}},
        {"refused upload", R"([{"id":31,"serial_number":"12345"}])", 500,
         {question, QStringLiteral("At least some of the report(s) failed to upload to the ERP.")}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        const QStringList permissions{QStringLiteral("view-serials")};
        // Each case gets its own window and fake ERP, so neither answers nor counted requests
        // carry over from the case before.
        Make(&permissions);
        FErp->Server().Answer(QStringLiteral("GET"), QStringLiteral("/v1/serials/all"), 200, c.Serials);
        FErp->Server().Answer(QStringLiteral("POST"), QStringLiteral("/v1/media"), c.MediaStatus, R"({"id":9})");
        FPlatform.Answer = core::mrYes;
        FUserDialogs->Answer(true, {WriteResult(QStringLiteral("Report_1.xml"), XmlReportsFixtureText())});
        Trigger("Create PDF report from XML...");
        // The client's own handler reports each refused request besides.
        QStringList messages = FPlatform.Messages();
        messages.removeIf([](const QString& AText) { return AText.startsWith(QLatin1String("ERP Request failed:")); });
        // The elapsed time is the wall clock's: on a loaded machine the run may take a second or more.
        for (QString& m : messages)
            m.replace(QRegularExpression(QStringLiteral("\\(Total time: \\d+ s\\)")), QStringLiteral("(Total time: 0 s)"));
        EXPECT_EQ(messages, c.Expected);
        EXPECT_EQ(WrittenFiles(QStringLiteral("pdf")).size(), 1) << "the PDF stays whether or not it was uploaded";
        // An upload is tried exactly when the serial was found: "[]" must give no POST, while the
        // refused case must still show one although it is answered with 500. The number of
        // attempts is left open.
        EXPECT_EQ(FErp->Count(QStringLiteral("POST"), QStringLiteral("/v1/media")) > 0, c.Serials != QLatin1String("[]"));
        // Same order as in TearDown(), with the deployment values reset last so the next Make()
        // starts afresh.
        FForm.reset();
        FErp.reset();
        ResetDeploymentValues();
    }
}

TEST_F(MainFormXmlReports, NoUploadIsOfferedWithoutTheViewSerialsPermissionOrWhenDeclined)
{
    // Passed by address, so this is a logged-in user with an empty permission list and not the
    // offline window that a null pointer would give.
    const QStringList none;
    Make(&none);
    FUserDialogs->Answer(true, {WriteResult(QStringLiteral("Report_1.xml"), XmlReportsFixtureText())});
    Trigger("Create PDF report from XML...");
    ASSERT_EQ(WrittenFiles(QStringLiteral("pdf")).size(), 1);
    // No upload question appears, and the outcome is the same single message as offline.
    EXPECT_EQ(FPlatform.Messages(), QStringList{QStringLiteral("Report written: ") + WrittenFiles(QStringLiteral("pdf")).front()});
    FForm.reset();
    FErp.reset();
    ResetDeploymentValues();

    const QStringList viewSerials{QStringLiteral("view-serials")};
    Make(&viewSerials);
    FPlatform.Answer = core::mrNo;
    FUserDialogs->Answer(true, {WriteResult(QStringLiteral("Report_1.xml"), XmlReportsFixtureText())});
    Trigger("Create PDF report from XML...");
    ASSERT_EQ(WrittenFiles(QStringLiteral("pdf")).size(), 1);
    // Declining falls back to the plain local outcome: the question, then the message naming the
    // file.
    EXPECT_EQ(FPlatform.Messages(), QStringList({QStringLiteral("Do you want to upload calibration reports to the ERP?"),
                                                 QStringLiteral("Report written: ") + WrittenFiles(QStringLiteral("pdf")).front()}));
    // Not even the serial is looked up after a "no". This holds only because Make() cleared the
    // requests of the log-in.
    EXPECT_TRUE(FErp->Server().Requests().empty());
}

TEST_F(MainFormXmlReports, TheIso17025CommandRefusesBeforeAskingForFiles)
{
    {
        // Offline, so nobody is logged in, and that is the refusal expected.
        Make();
        Trigger("Generate ISO 17025 PDF from XML...");
        EXPECT_EQ(FPlatform.Messages(), QStringList{QStringLiteral("User must be authenticated to perform this action.")});
        FForm.reset();
    }
    struct TCase {
        const char* Name;
        bool Enabled;
        QStringList Permissions;
        QString Expected;
    };
    // Each case takes away a single condition. The first user holds both permissions but the
    // option is off; the other two have the option on and lack one permission each, which shows
    // that both are needed.
    const TCase cases[] = {
        {"not enabled", false, {QStringLiteral("view-serials"), QStringLiteral("view-iso-calibrations")},
         QStringLiteral("ISO 17025 calibration is not enabled!")},
        {"no iso view", true, {QStringLiteral("view-serials")},
         QStringLiteral("Logged-in user does not have sufficient permissions!")},
        {"no serial view", true, {QStringLiteral("view-iso-calibrations")},
         QStringLiteral("Logged-in user does not have sufficient permissions!")},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        // Drops what earlier cases recorded, so that the empty check below speaks for this case
        // alone.
        FUserDialogs->Requests.clear();
        TMainForm& form = Make(&c.Permissions);
        // Set on the window just made, since each case has a new one.
        form.CalOptions().SetISO17025CalibrationEnabled(c.Enabled);
        Trigger("Generate ISO 17025 PDF from XML...");
        EXPECT_EQ(FPlatform.Messages(), QStringList{c.Expected});
        // The refusal has to come before the file dialog, so the user does not pick files in vain.
        EXPECT_TRUE(FUserDialogs->Requests.empty());
        FForm.reset();
        FErp.reset();
        ResetDeploymentValues();
    }
}

TEST_F(MainFormXmlReports, TheIso17025CommandPassesOverForeignFilesAndNamesAnUnknownSerial)
{
    const QStringList permissions{QStringLiteral("view-serials"), QStringLiteral("view-iso-calibrations")};
    TMainForm& form = Make(&permissions);
    form.CalOptions().SetISO17025CalibrationEnabled(true);
    // An empty list makes every serial unknown. Each file that gets as far as the lookup thus
    // leaves one message naming the serial it was looked up by.
    FErp->Server().Answer(QStringLiteral("GET"), QStringLiteral("/v1/serials/all"), 200, "[]");
    QString otherVersion = XmlReportsFixtureText();
    otherVersion.replace(QStringLiteral("Version=\"1.0\""), QStringLiteral("Version=\"2.0\""));
    // Proves that the replacement took effect. Otherwise b.xml would be an ordinary result file
    // and the test would no longer cover a foreign version.
    ASSERT_NE(otherVersion, XmlReportsFixtureText());
    QString noSystemSerial = XmlReportsFixtureText();
    // With the system serial emptied, the command has to fall back to the device serial, 12345 in
    // the fixture.
    noSystemSerial.replace(QStringLiteral("<SystemSN>S-1</SystemSN>"), QStringLiteral("<SystemSN></SystemSN>"));
    FUserDialogs->Answer(true, {WriteResult(QStringLiteral("a.xml"), QStringLiteral("<Other Version=\"1.0\"/>")),
                                WriteResult(QStringLiteral("b.xml"), otherVersion),
                                WriteResult(QStringLiteral("c.xml"), XmlReportsFixtureText()),
                                WriteResult(QStringLiteral("d.xml"), noSystemSerial)});
    Trigger("Generate ISO 17025 PDF from XML...");
    // Four files give two messages. The foreign root in a.xml and version 2.0 in b.xml are passed
    // over without a word; c.xml is looked up by S-1, and d.xml, having no system serial, by
    // 12345.
    EXPECT_EQ(FPlatform.Messages(),
              (QStringList{QStringLiteral("Serial number \"S-1\"not found in the ERP, PDF generation and upload skipped."),
                           QStringLiteral("Serial number \"12345\"not found in the ERP, PDF generation and upload skipped.")}));
    EXPECT_EQ(FErp->Count(QStringLiteral("POST"), QStringLiteral("/v1/media")), 0);
}

TEST_F(MainFormXmlReports, AnErpFailureOnTheSerialSkipsTheFileWithTheRequestStatus)
{
    const QStringList permissions{QStringLiteral("view-serials"), QStringLiteral("view-iso-calibrations")};
    TMainForm& form = Make(&permissions);
    form.CalOptions().SetISO17025CalibrationEnabled(true);
    // Stays in force for both commands run below, since Answer() is set once and the server is not
    // replaced.
    FErp->Server().Answer(QStringLiteral("GET"), QStringLiteral("/v1/serials/all"), 500, R"({"message":"down"})");
    FPlatform.Answer = core::mrYes;
    const QString result = WriteResult(QStringLiteral("Report_1.xml"), XmlReportsFixtureText());

    FUserDialogs->Answer(true, {result});
    Trigger("Create PDF report from XML...");
    std::vector<TShownDialog> shown = FPlatform.Shown();
    // Removes the client's own error reports, leaving three dialogs with fixed places: the upload
    // question, the skipped file and the summary. Shown() is used instead of Messages() because
    // the dialog type is checked too.
    std::erase_if(shown, [](const TShownDialog& ADialog) { return ADialog.Message.startsWith(QLatin1String("ERP Request failed:")); });
    ASSERT_EQ(shown.size(), 3U);
    // Only the beginning and end of the message are compared; the rest of the request status in
    // between is left open.
    EXPECT_TRUE(shown[1].Message.startsWith(QLatin1String("Skipping \"StatusCode=500 (Internal Server Error) RequestType=GET")))
        << shown[1].Message.toStdString();
    EXPECT_TRUE(shown[1].Message.endsWith(QLatin1String("\" due to ERP error."))) << shown[1].Message.toStdString();
    EXPECT_EQ(shown[1].Type, core::mtWarning);
    EXPECT_EQ(shown[2].Message, QStringLiteral("At least some of the report(s) failed to upload to the ERP."));
    // The certificate is written even though its serial could not be looked up, as the ERP failure
    // affects only the upload.
    EXPECT_EQ(WrittenFiles(QStringLiteral("pdf")).size(), 1);

    FPlatform.Clear();
    FUserDialogs->Answer(true, {result});
    Trigger("Generate ISO 17025 PDF from XML...");
    QStringList messages = FPlatform.Messages();
    messages.removeIf([](const QString& AText) { return AText.startsWith(QLatin1String("ERP Request failed:")); });
    // The ISO command names the system serial instead of the request status, and shows no summary
    // afterwards.
    EXPECT_EQ(messages, QStringList{QStringLiteral("Skipping PDF generation and upload of \"S-1\" due to ERP error.")});
}

TEST_F(MainFormXmlReports, TheIso17025CommandNeedsAnIso17025CalibrationTaskOfTheSerial)
{
    struct TCase {
        const char* Name;
        const char* Tasks;
        QString Expected;
    };
    // The serial is found in both cases, so the refusal comes from the task. The first reply has
    // no task at all, the second has one whose calibration type is Factory instead of ISO 17025.
    const TCase cases[] = {
        {"no task", R"({"data":[]})",
         QStringLiteral("Calibration task for serial number \"S-1\" not found in the ERP, PDF generation and upload skipped.")},
        {"factory task", R"({"data":[{"id":3,"document_number":"ISO-3","status":{"status_id":7},"calibration_type":{"id":2,"name":"Factory"}}]})",
         QStringLiteral("Calibration task is not set for ISO 17025 calibration.")},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        const QStringList permissions{QStringLiteral("view-serials"), QStringLiteral("view-iso-calibrations")};
        TMainForm& form = Make(&permissions);
        form.CalOptions().SetISO17025CalibrationEnabled(true);
        FErp->Server().Answer(QStringLiteral("GET"), QStringLiteral("/v1/serials/all"), 200, R"([{"id":7,"serial_number":"S-1"}])");
        // The task lookup is answered per case, after the serial lookup above has succeeded with
        // id 7.
        FErp->Server().Answer(QStringLiteral("GET"), QStringLiteral("/v1/iso-calibrations"), 200, c.Tasks);
        FUserDialogs->Answer(true, {WriteResult(QStringLiteral("Report_1.xml"), XmlReportsFixtureText())});
        Trigger("Generate ISO 17025 PDF from XML...");
        EXPECT_EQ(FPlatform.Messages(), QStringList{c.Expected});
        EXPECT_EQ(FErp->Count(QStringLiteral("POST"), QStringLiteral("/v1/media")), 0);
        FForm.reset();
        FErp.reset();
        ResetDeploymentValues();
    }
}

// Each chosen file makes a certificate of its own: a second file's certificate must not carry
// the pages of the first. Both serials have an ISO 17025 task, so both certificates are made and
// uploaded to the task.
TEST_F(MainFormXmlReports, EachIso17025CertificateHoldsOnlyItsOwnFileAndIsUploaded)
{
    const QStringList permissions{QStringLiteral("view-serials"), QStringLiteral("view-iso-calibrations")};
    TMainForm& form = Make(&permissions);
    form.CalOptions().SetISO17025CalibrationEnabled(true);
    // The two answers are used up in order: the first lookup, for a.xml, finds S-1 with id 7, and
    // the second, for b.xml, finds S-2 with id 8.
    for (const char* serial : {R"([{"id":7,"serial_number":"S-1"}])", R"([{"id":8,"serial_number":"S-2"}])"}) {
        testsupport::TFakeErpAnswer answer;
        answer.Status = 200;
        answer.Body = QByteArray(serial);
        FErp->Server().AnswerOnce(QStringLiteral("GET"), QStringLiteral("/v1/serials/all"), answer);
    }
    // One standing answer serves both serials, so both uploads are expected to carry the same task
    // id, 3.
    FErp->Server().Answer(QStringLiteral("GET"), QStringLiteral("/v1/iso-calibrations"), 200,
                          R"({"data":[{"id":3,"document_number":"ISO-3","status":{"status_id":7},)"
                          R"("calibration_type":{"id":1,"name":"ISO 17025"}}]})");
    FErp->Server().Answer(QStringLiteral("POST"), QStringLiteral("/v1/media"), 201, R"({"id":9})");
    // Calibrated today, so that the certificate asks nothing.
    QString first = XmlReportsFixtureText();
    first.replace(QStringLiteral("05.03.2024 14:07:09"), QDateTime::currentDateTime().toString(QStringLiteral("dd.MM.yyyy hh:mm:ss")));
    // Copied after the date was replaced, so the second file is calibrated today as well and
    // differs from the first only in its two serials.
    QString second = first;
    second.replace(QStringLiteral("12345"), QStringLiteral("67890")).replace(QStringLiteral("S-1"), QStringLiteral("S-2"));
    FUserDialogs->Answer(true, {WriteResult(QStringLiteral("a.xml"), first), WriteResult(QStringLiteral("b.xml"), second)});
    Trigger("Generate ISO 17025 PDF from XML...");
    // Success is silent in this command; any message here means that a file was skipped or a
    // question was asked.
    EXPECT_TRUE(FPlatform.Messages().isEmpty()) << FPlatform.Messages().join(QLatin1Char('|')).toStdString();
    QStringList pdfs;
    // These certificates go into the ISO 17025 report folder, which WrittenFiles() does not
    // search.
    QDirIterator it(form.CalOptions().GetISO17025ReportFilePath(), {QStringLiteral("*.pdf")}, QDir::Files,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        pdfs << it.next();
    // The iterator gives no fixed order. After sorting, the first path has to be the certificate
    // of 12345 and the second that of 67890, as the text checks below assume.
    pdfs.sort();
    ASSERT_EQ(pdfs.size(), 2) << pdfs.join(QLatin1Char(' ')).toStdString();
    QStringList uploaded;
    // The check for four parts keeps the indexes up to 3 valid. A shorter request is not
    // collected, so it shows up as a missing name in the comparison below.
    for (const testsupport::TFakeErpRequest& request : FErp->Server().Requests())
        if (request.Method == QLatin1String("POST") && request.Path == QLatin1String("/v1/media") &&
            request.Parts.size() >= 4) {
            EXPECT_EQ(request.Parts[0].Content, QByteArray("3")) << "the calibration task's id";
            EXPECT_EQ(request.Parts[2].Content, QByteArray("calibration_reports"));
            uploaded << request.Parts[3].FileName;
        }
    uploaded.sort();
    // Both lists are sorted, so the order of the uploads does not matter, but each certificate
    // must have been sent exactly once under its own file name.
    EXPECT_EQ(uploaded, (QStringList{QFileInfo(pdfs[0]).fileName(), QFileInfo(pdfs[1]).fileName()}));
    const QStringList firstPages = testsupport::PdfTextPages(pdfs[0]);
    const QStringList lastPages = testsupport::PdfTextPages(pdfs[1]);
    // Only the text checks need the tool. Everything above has run by now and its failures still
    // count.
    if (firstPages.isEmpty() || lastPages.isEmpty())
        GTEST_SKIP() << "pdftotext is not installed";
    const QString firstText = firstPages.join(QString());
    const QString lastText = lastPages.join(QString());
    EXPECT_TRUE(firstText.contains(QLatin1String("12345")));
    EXPECT_FALSE(firstText.contains(QLatin1String("67890")));
    EXPECT_TRUE(lastText.contains(QLatin1String("67890")));
    EXPECT_FALSE(lastText.contains(QLatin1String("12345"))) << "the second certificate holds the first file";
    // Both files hold the same results apart from the serials, so their page counts must agree.
    // Pages carried over from the first file would make the second longer.
    EXPECT_EQ(firstPages.size(), lastPages.size());
}

// "Report generator v2" opens the certificate generator's window; its button renders the window's
// result file into the certificate, and a file that cannot be read is reported, the window stays.
TEST_F(MainFormXmlReports, ReportGeneratorV2RendersItsResultFileIntoTheCertificate)
{
    TMainForm& form = Make();
    const QString result = WriteResult(QStringLiteral("Report.xml"), XmlReportsFixtureText());
    QString defaults;
    QString made;
    QStringList afterMissing;
    // The runner takes the place of the modal loop and drives the dialog from code. It fills the
    // locals above by reference, and the checks after Trigger() read them.
    form.SetMenuModalRunner([&](QDialog& ADialog) {
        auto* window = dynamic_cast<reports::TReportGenerator2Form*>(&ADialog);
        // For any other dialog the locals stay empty, and the comparison of the defaults below
        // then fails.
        if (window == nullptr)
            return int(QDialog::Rejected);
        // Read before anything is set, to catch the values the window opens with.
        defaults = window->XMLFileName() + QLatin1Char('|') + window->ReportFolder();
        window->SetXMLFileName(result);
        window->SetReportFolder(form.CalOptions().GetDeviceReportFilePath());
        window->Button1()->click();
        made = window->PDFFileName();
        // The second click comes on the same window, so it also shows that the window is still
        // usable after a successful run.
        window->SetXMLFileName(FDir.filePath(QStringLiteral("missing.xml")));
        window->Button1()->click();
        afterMissing = FPlatform.Messages();
        return int(QDialog::Rejected);
    });
    Trigger("Report generator v2");
    EXPECT_EQ(defaults, QStringLiteral("c:\\Report.xml|c:"));
    const QStringList pdfs = WrittenFiles(QStringLiteral("pdf"));
    ASSERT_EQ(pdfs.size(), 1);
    // The canonical form resolves links and relative parts, so two spellings of the same path
    // compare equal. It is empty for a file that does not exist, so a wrong name from the window
    // cannot match.
    EXPECT_EQ(QFileInfo(pdfs[0]).canonicalFilePath(), QFileInfo(made).canonicalFilePath());
    const QStringList pages = testsupport::PdfTextPages(pdfs[0]);
    if (!pages.isEmpty()) {
        EXPECT_TRUE(pages.join(QString()).contains(QLatin1String("12345")));
    }
    // Two clicks but one message: the successful rendering says nothing, and the missing file
    // gives the single error.
    ASSERT_EQ(FPlatform.Shown().size(), 1U) << afterMissing.join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(FPlatform.Shown()[0].Type, core::mtError);
}

} // namespace
} // namespace velmora::app::maintests
