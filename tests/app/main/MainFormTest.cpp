// The main window's life cycle against its real services: the command line, the message hook in
// both modes, the error label and its hint, the program status reported over HTTPS, the menus
// and buttons the options show or enable, Ctrl+L and what is left after destruction.
#include "app/main/MainFormFixtures.h"

#include "app/devicelist/DeviceListFixture.h"
#include "app/devicelist/MKUSBDeviceFrameUnit.h"
#include "app/services/RemoteServerUnit.h"
#include "app/ui/LogInspectorFormUnit.h"
#include "core/logs/LogUtilsUnit.h"
#include "core/logs/LoggingUnit.h"
#include "core/options/AuthKeyUnit.h"
#include "core/options/CalOptionsUnit.h"
#include "core/runtime/Exception.h"
#include "core/threads/NotificationWindowUnit.h"
#include "devices/layer/KVDaqControllerUnit.h"
#include "erp/ERPRequest.h"
#include "erp/MarokinERP.h"
#include "instruments/sets/ExternalDevicesUnit.h"
#include "procedure/CalProcedureProfilerUnit.h"
#include "platform/login/LoginSettings.h"
#include "support/net/FakeIdentityServer.h"
#include "support/net/TestTlsAuthority.h"

#include <QAction>
#include <QDir>
#include <QDomDocument>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QProcess>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include <atomic>
#include <thread>

namespace velmora::app::maintests {
namespace {

TEST_F(MainFormFixture, TheFirstArgumentAloneSwitchesAutomationModeInAnyLetterCase)
{
    // The argument has to match as a whole, so "automation2" does not count, and it has to come
    // first: after "x" it is ignored, while an "x" behind it does no harm.
    const struct {
        QStringList Arguments;
        bool Automation;
    } cases[] = {
        {{QStringLiteral("--MODE=AUTOMATION")}, true},
        {{QStringLiteral("--mode=automation")}, true},
        {{QStringLiteral("--Mode=Automation"), QStringLiteral("x")}, true},
        {{QStringLiteral("x"), QStringLiteral("--mode=automation")}, false},
        {{QStringLiteral("--mode=automation2")}, false},
        {{}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Arguments.join(QLatin1Char(' ')).toStdString());
        // The services are reached through global accessors, so a form held by the fixture is
        // destroyed before another one takes its place.
        FForm.reset();
        // FormCreate is not called here: the constructor alone must have settled the mode.
        TMainForm form(c.Arguments, QStringLiteral("127.0.0.1"));
        EXPECT_EQ(form.CalOptions().RunInAutomationMode(), c.Automation);
        EXPECT_EQ(form.CalOptions().AutomationModeEnabled(), c.Automation);
    }
}

TEST_F(MainFormFixture, InAutomationModeAQuestionIsAnsweredWithItsDefaultUnseenAndLoggedTwice)
{
    TMainForm& form = CreateForm({QStringLiteral("--MODE=AUTOMATION")});
    // Logging is switched on and applied before the question is asked, because the answer is
    // checked in the log files below.
    form.CalOptions().SetLoggingEnabled(true);
    form.ApplyOptions();
    const QString question = QStringLiteral("The multimeter is not calibrated. Want to continue?");
    // The call goes through the general message function and not through the form, so it shows
    // that the form's hook is in place. The result is the default, mrYes, and nothing reaches the
    // platform.
    EXPECT_EQ(core::ShowMessageDialog(question, core::mtWarning, core::mbYesNo, core::mrYes, core::sfWarn), core::mrYes);
    EXPECT_FALSE(FPlatform.Messages().contains(question));
    EXPECT_TRUE(ReadMainTestFile(form.Logging().Log().FileName())
                    .contains(QStringLiteral("MainFormUnit.TMainForm.MessageDialogFunction: Type=Warning Default=Yes "
                                             "Result=Yes Message=") +
                              question));
    form.Logging().AutomationModeLog().EndLog(); // its typed lines are not flushed one by one
    const QString automationLog = ReadMainTestFile(form.Logging().AutomationModeLog().FileName());
    EXPECT_TRUE(automationLog.contains(QStringLiteral("[warning]"))) << automationLog.toStdString();
    EXPECT_TRUE(automationLog.contains(question)) << automationLog.toStdString();

    // Everything the operator could start is off; the controller does not scan by itself.
    for (QWidget* button : {static_cast<QWidget*>(form.ButtonAdjust()), static_cast<QWidget*>(form.ButtonCheck()),
                            static_cast<QWidget*>(form.ButtonAdjustAndCheck())})
        EXPECT_FALSE(button->isEnabled());
    // These three menus are off as a whole, while the File menu stays usable.
    for (QMenu* menu : {form.MenuDatabase(), form.MenuAdvanced(), form.MenuExperimental()})
        EXPECT_FALSE(menu->menuAction()->isEnabled()) << menu->title().toStdString();
    EXPECT_TRUE(form.MenuFile()->menuAction()->isEnabled());
    EXPECT_FALSE(form.UUTController().AutoScanEnabled());
    // The device list's mode tabs, device choice and refresh as well.
    for (const char* name : {"ModeTabControl", "ComboBoxDeviceSelect", "ButtonRefresh"}) {
        // Looked up by object name, so these names must stay in step with those the device list
        // gives its widgets. The ASSERT makes a renamed one fail with its name instead of
        // crashing.
        auto* widget = form.findChild<QWidget*>(QString::fromLatin1(name));
        ASSERT_NE(widget, nullptr) << name;
        EXPECT_FALSE(widget->isEnabled()) << name;
    }
}

TEST_F(MainFormFixture, OutsideAutomationModeTheOperatorAnswersWhileTheProfilerPauses)
{
    TMainForm& form = CreateForm();
    form.CalOptions().SetLoggingEnabled(true);
    form.ApplyOptions();
    procedure::TCalProcedureProfiler& profiler = *procedure::GetCalProcedureProfiler();
    // Started first, since pausing and resuming mean something only for a running profiler.
    profiler.Start();
    bool pausedWhileShown = false;
    FPlatform.Clear();
    // Looks at the profiler at the moment the message is shown. Afterwards it is expected to run
    // again, so the time the operator takes to answer is left out.
    FPlatform.OnShow = [&]() { pausedWhileShown = profiler.IsPaused(); };
    // No differs from the default Yes, so an mrNo result can come only from the operator's answer
    // and not from the default used in automation mode.
    FPlatform.Answer = core::mrNo;
    EXPECT_EQ(core::ShowMessageDialog(QStringLiteral("Want to continue?"), core::mtWarning, core::mbYesNo, core::mrYes,
                                      core::sfNone),
              core::mrNo);
    ASSERT_EQ(FPlatform.Shown().size(), 1u) << FPlatform.Messages().join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(FPlatform.Shown().front().Type, core::mtWarning);
    EXPECT_TRUE(pausedWhileShown);
    EXPECT_FALSE(profiler.IsPaused());
    EXPECT_TRUE(ReadMainTestFile(form.Logging().Log().FileName())
                    .contains(QStringLiteral("Type=Warning Default=Yes Result=No Message=Want to continue?")));
}

TEST_F(MainFormFixture, TheErrorLabelListsTheFaultsInOrderWithOneHintLinePerPart)
{
    TMainForm& form = CreateForm();
    // An empty location, simulation and online mode without an ERP give three faults at once,
    // which shows their order in the label.
    form.CalOptions().SetLocation(QString());
    form.CalOptions().SetSimulationEnabled(true);
    form.CalOptions().SetOnlineMode(true); // no ERP is configured, so its test fails
    form.ApplyOptions();
    const QString text = form.LabelErr()->text();
    const QString expected = QStringLiteral("Location not defined | Simulated mode | No connection to the ERP");
    // Only the beginning is compared, so further faults may follow these three.
    ASSERT_TRUE(text.startsWith(expected)) << text.toStdString();
    QString hint = text;
    // Just the bar is replaced and the blanks round it stay: "A | B" becomes "A", blank, line
    // break, blank, "B". That is why the expected hint below has blanks at the ends of its lines.
    hint.replace(QLatin1Char('|'), QStringLiteral("\r\n"));
    EXPECT_EQ(form.LabelErr()->toolTip(), hint);
    EXPECT_TRUE(form.LabelErr()->toolTip().startsWith(
        QStringLiteral("Location not defined \r\n Simulated mode \r\n No connection to the ERP")));

    form.CalOptions().SetLocation(QStringLiteral("Lab 1"));
    form.CalOptions().SetSimulationEnabled(false);
    form.CalOptions().SetOnlineMode(false);
    form.ApplyOptions();
    EXPECT_FALSE(form.LabelErr()->text().contains(QLatin1String("Location not defined")));
    // With the first faults gone, whatever remains must not start with a leftover separator. The
    // label need not be empty, since without simulation the instruments can be reported as not
    // connected.
    EXPECT_FALSE(form.LabelErr()->text().startsWith(QLatin1String(" | ")));
    EXPECT_FALSE(form.LabelErr()->text().contains(QLatin1String("ERP")));

    for (const QSize size : {QSize(800, 650), QSize(1200, 900)}) {
        form.resize(size);
        // Called directly because the form is not shown here, and Qt puts off the resize event of
        // a hidden widget until it is shown.
        form.FormResize();
        EXPECT_EQ(form.LabelErr()->x(), 15);
        // The label starts at 15 and is 45 narrower than the window, so a width of 800 gives 755
        // and 1200 gives 1155.
        EXPECT_EQ(form.LabelErr()->width(), form.width() - 45);
    }
}

TEST_F(MainFormFixture, TheWindowHasTheLongTitleAndItsMinimumSize)
{
    TMainForm& form = CreateForm();
    // Without the deployment's identity-service values the log-in cannot be set up.
    EXPECT_EQ(FPlatform.Messages(), QStringList{QStringLiteral(
                                        "Authentication library is not available. Remote operations will not be available.")});
    EXPECT_EQ(form.windowTitle(), form.CalOptions().GetProgramTitle(true));
    EXPECT_TRUE(form.windowTitle().startsWith(QStringLiteral("Velmora (")));
    EXPECT_EQ(form.minimumSize(), QSize(750, 640));
    EXPECT_EQ(form.BottomPanel()->height(), 50);
    EXPECT_EQ(form.ButtonAdjust()->size(), QSize(137, 25));
    // An ASSERT, as the next line follows the pointer.
    ASSERT_NE(form.MKUSBDeviceFrame(), nullptr);
    EXPECT_EQ(form.MKUSBDeviceFrame()->parentWidget(), form.TestDevicePanel());
}

TEST_F(MainFormFixture, TheStartsScanRunsBehindTheMissingAuthenticationLibraryWarning)
{
    // The program's own start: the devices are found off the user-interface thread.
    FDeviceController->Controller().SetScanInBackground(true);
    // Only constructed at first, so that the background start and the probe in OnShow are set
    // before FormCreate begins the scan and shows the warning.
    TMainForm& form = ConstructForm();
    form.SetStartInBackground(true);
    bool scanningWhenWarned = false;
    // Notes whether the scan is under way at the moment the warning appears; starting as false, it
    // stays so if no warning comes.
    FPlatform.OnShow = [&]() { scanningWhenWarned = form.UUTController().Rescanning(); };
    form.FormCreate();
    EXPECT_EQ(FPlatform.Messages(), QStringList{QStringLiteral(
                                        "Authentication library is not available. Remote operations will not be available.")});
    // The warning stands while the devices are being found, not before the scan began.
    EXPECT_TRUE(scanningWhenWarned);
    // The scan can finish only while this thread serves the calls posted to it. Waiting here also
    // keeps the scan from still running when the form is destroyed.
    EXPECT_TRUE(ServeUntil([&]() { return !form.UUTController().Rescanning(); }));
    // The scan's notification has to go as well, not just the scan.
    EXPECT_TRUE(ServeUntil([&]() { return form.NotificationWindow().NotificationCount() == 0; }));
}

TEST_F(MainFormFixture, MenusFollowTheAdvancedAndTestOptionsAndTheCheckButtonSplitsForISO17025)
{
    TMainForm& form = CreateForm();
    // The second and third rows switch the advanced mode and the multimeter test against each
    // other, so a menu that followed the wrong option would be noticed.
    const struct {
        bool Advanced, MultimeterTest, ISO;
    } cases[] = {{false, false, false}, {true, false, true}, {false, true, false}, {true, true, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.Advanced << c.MultimeterTest << c.ISO);
        form.CalOptions().SetAdvancedModeEnabled(c.Advanced);
        form.CalOptions().SetISO17025MultimeterTestEnabled(c.MultimeterTest);
        form.CalOptions().SetISO17025CalibrationEnabled(c.ISO);
        // The setters only change the options; this call brings the menus and buttons in line with
        // them.
        form.ApplyOptions();
        EXPECT_EQ(form.MenuAdvanced()->menuAction()->isVisible(), c.Advanced);
        EXPECT_EQ(form.MenuItemTestForm()->isVisible(), c.Advanced);
        EXPECT_EQ(form.MenuExperimental()->menuAction()->isVisible(), c.MultimeterTest);
        EXPECT_EQ(form.ButtonCheck()->popupMode() == QToolButton::MenuButtonPopup, c.ISO);
        // With ISO 17025 on, the check button carries the menu with the calibration kinds; with it
        // off, that menu must not be attached, so that a click simply starts the check.
        EXPECT_EQ(form.ButtonCheck()->menu() == form.PopupMenuCalibrationMode(), c.ISO);
        // Unlike in automation mode, the adjust button and the Database menu stay enabled for
        // every combination of these options.
        EXPECT_TRUE(form.ButtonAdjust()->isEnabled());
        EXPECT_TRUE(form.MenuDatabase()->menuAction()->isEnabled());
    }
    // The menu bar also lists actions that are hidden, so this order does not depend on the
    // options of the last case.
    QStringList captions;
    for (QAction* action : form.menuBar()->actions())
        captions << action->text();
    EXPECT_EQ(captions, (QStringList{QStringLiteral("File"), QStringLiteral("Database"), QStringLiteral("Advanced"),
                                     QStringLiteral("Experimental"), QStringLiteral("About")}));
}

// The operator starts a procedure with the three buttons and the check button's two kinds; the
// pre-checks' first question tells which procedure each one began (answered No, nothing runs).
TEST_F(MainFormFixture, EachProcedureButtonAndCalibrationKindStartsItsOwnProcedure)
{
    TMainForm& form = CreateForm();
    // Simulation makes the adjustment ask its own question first, which sets it apart from the
    // check's "Device not ready.".
    form.CalOptions().SetSimulationEnabled(true);
    form.CalOptions().SetOnlineMode(false);
    auto unit = devices::TUnitUnderTest::Create<devicelisttest::TFrameTestUnit>();
    // The list takes over the unit, so the plain pointer is kept for selecting it and is good as
    // long as the controller holds the list.
    devices::TUnitUnderTest* selected = unit.get();
    auto list = std::make_unique<devices::TUnitUnderTestList>(true);
    list->Add(std::move(unit));
    form.UUTController().SetUUTList(std::move(list));
    form.UUTController().SetSelectedUUT(selected);
    // Answering No ends the procedure at its question, so no case goes on to run one.
    FPlatform.Answer = core::mrNo;
    const QString simulated =
        QStringLiteral("Adjustment in simulation mode will invalidate calibration data. Want to continue?");
    // The popup menu's entries are taken by position: 0 is the factory calibration and 1 the ISO
    // 17025 one, so their order in the menu matters here.
    const struct {
        const char* Name;
        std::function<void()> Press;
        QString FirstDialog;
        bool ISO;
    } cases[] = {
        {"Adjustment", [&]() { form.ButtonAdjust()->click(); }, simulated, false},
        {"Calibration check", [&]() { form.ButtonCheck()->click(); }, QStringLiteral("Device not ready."), false},
        {"Adjust and Check", [&]() { form.ButtonAdjustAndCheck()->click(); }, simulated, false},
        {"Factory calibration", [&]() { form.PopupMenuCalibrationMode()->actions().value(0)->trigger(); },
         QStringLiteral("Device not ready."), false},
        {"ISO17025 calibration", [&]() { form.PopupMenuCalibrationMode()->actions().value(1)->trigger(); },
         QStringLiteral("Re-authentication is required to continue."), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        // Set to the opposite of what is expected, so the press itself has to change it. The ISO
        // row starts with false and must end with true, the others the other way round.
        form.CalOptions().ISO17025Calibration().Enabled = !c.ISO;
        FPlatform.Clear();
        c.Press();
        const QStringList shown = FPlatform.Messages();
        ASSERT_FALSE(shown.isEmpty());
        // Only the first message identifies the procedure; later ones may follow and are shown if
        // the comparison fails.
        EXPECT_EQ(shown.front(), c.FirstDialog) << shown.join(QStringLiteral(" | ")).toStdString();
        EXPECT_EQ(form.CalOptions().ISO17025Calibration().Enabled, c.ISO);
    }
}

TEST_F(MainFormFixture, TheStatusIsStartingUntilFormCreateEndsThenFollowsLabelAndERP)
{
    // The first and last rows differ only in online mode: 300 without it and 304 with it.
    // Simulation and an empty location both put a fault in the error label, yet the first row is
    // still ready.
    const struct {
        const char* What;
        bool Simulation;
        bool Online;
        QString Location;
        int Status;
    } cases[] = {
        // A station without ERP is ready; the ERP test holds with online mode off.
        {"simulated, online mode off", true, false, QString(), 300},
        // Without simulation the instrument set reports its instruments not connected.
        {"instruments not connected without simulation", false, false, QStringLiteral("Lab 1"), 303},
        {"online mode on without an ERP", true, true, QString(), 304},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.What);
        // A new form for every case, so each one starts from the start-up status. That status,
        // 301, must stand until FormCreate has run.
        ConstructForm();
        EXPECT_EQ(GetRemoteServer().KVCalStatus(), 301);
        FForm->FormCreate();
        FForm->CalOptions().SetSimulationEnabled(c.Simulation);
        FForm->CalOptions().SetOnlineMode(c.Online);
        FForm->CalOptions().SetLocation(c.Location);
        FForm->ApplyOptions();
        // The status is asked for explicitly after the options are applied, so the check sees the
        // value worked out from this case's settings.
        FForm->UpdateRemoteStatus();
        EXPECT_EQ(GetRemoteServer().KVCalStatus(), c.Status) << FForm->LabelErr()->text().toStdString();
    }
}

// Applying the options (the settings dialog's OK or Cancel) recomputes a ready or not-ready
// status from the new options; the status of start-up or of other work stays until that work
// gives it back.
TEST_F(MainFormFixture, ApplyingTheOptionsRecomputesTheReadyStatusButNotTheStatusOfOtherWork)
{
    CreateForm();
    FForm->CalOptions().SetSimulationEnabled(true);
    // Only 300, 303 and 304 are worked out anew, and all three end at 304 because online mode is
    // on without an ERP. The other values belong to work in progress and must survive, or a remote
    // client would see that work as finished.
    const struct {
        int Before;
        int After;
    } cases[] = {{300, 304}, {303, 304}, {304, 304}, {301, 301}, {302, 302}, {306, 306}, {307, 307}, {308, 308}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Before);
        // The previous case left online mode on, so it is switched off again before the starting
        // status is set.
        FForm->CalOptions().SetOnlineMode(false);
        // Written straight to the server, in place of the work that would normally set it.
        GetRemoteServer().SetKVCalStatus(c.Before);
        // Online mode on without an ERP to answer.
        FForm->CalOptions().SetOnlineMode(true);
        FForm->ApplyOptions();
        EXPECT_EQ(GetRemoteServer().KVCalStatus(), c.After);
    }
    // And ready again once online mode is off.
    GetRemoteServer().SetKVCalStatus(304);
    // The way back: with online mode off nothing stands against readiness, so the same
    // recomputation turns 304 into 300.
    FForm->CalOptions().SetOnlineMode(false);
    FForm->ApplyOptions();
    EXPECT_EQ(GetRemoteServer().KVCalStatus(), 300);
}

// The defaults that a first start leaves: no settings file, online mode off.
TEST_F(MainFormFixture, AFreshStationAnswersReadyOverHttps)
{
    const QString tls = FDir.filePath(QStringLiteral("tls"));
    ASSERT_TRUE(QDir().mkpath(tls));
    const testsupport::TTestTlsFiles files = testsupport::MakeTestTls(tls);
    // Certificate and key go into one file, the certificate first, as the server is given a single
    // "certificate.pem".
    QByteArray pem = ReadMainTestFile(files.ServerCertFile).toUtf8() + ReadMainTestFile(files.ServerKeyFile).toUtf8();
    {
        // The block closes the file before the form is created, so the whole text is on disk when
        // the server reads it.
        QFile certificate(FDir.filePath(QStringLiteral("certificate.pem")));
        ASSERT_TRUE(certificate.open(QIODevice::WriteOnly));
        certificate.write(pem);
    }
    CreateForm();
    // Checks what the test rests on: without a settings file online mode is off, so no ERP is
    // needed for the ready status.
    EXPECT_FALSE(FForm->CalOptions().OnlineMode());
    FForm->CalOptions().SetSimulationEnabled(true);
    FForm->CalOptions().SetRemoteServerEnabled(true);
    // Port 0 lets the system pick a free port, so parallel runs do not collide. The real port is
    // known only once the server listens and is read from it for the address below.
    FForm->CalOptions().SetRemoteServerPort(0);
    // The options hold the digest of the key, while the log-in request below sends the key itself.
    FForm->CalOptions().RemoteServerAuthKeys().AddKey(core::TAuthKeyUtils::KeyDigest(QStringLiteral("robot-key")),
                                                     QStringLiteral("robot"));
    FForm->ApplyOptions();
    FForm->UpdateRemoteStatus();
    // An ASSERT, since without a running server there is no port to build the address from.
    ASSERT_TRUE(FForm->RemoteServer().Active());
    const QString url = QStringLiteral("https://127.0.0.1:%1/").arg(FForm->RemoteServer().ListeningPort());

    // Sends one request with curl and returns the response element. Curl runs in a second thread
    // so that this one can go on serving posted calls while the answer is awaited; waiting here
    // directly would hold those calls up.
    const auto ask = [&](const QString& ABody) {
        QByteArray out;
        std::atomic<bool> done{false};
        std::thread client([&]() {
            QProcess curl;
            curl.start(QStringLiteral("curl"), {QStringLiteral("-s"), QStringLiteral("--cacert"), files.CaCertFile,
                                                QStringLiteral("--data-binary"), ABody, url});
            curl.waitForFinished(30000);
            out = curl.readAllStandardOutput();
            // Set after the output is stored, and the output is read only after join, so the two
            // threads do not touch it at the same time.
            done = true;
            // An empty call, so that the serving loop has something to wake for once the flag is
            // set.
            FDispatcher.Post([]() {});
        });
        // The limit is longer than curl's own 30 seconds, so a request that hangs is given up by
        // curl first and join does not wait long.
        ServeUntil([&]() { return done.load(); }, 40000);
        client.join();
        QDomDocument doc;
        doc.setContent(out);
        // Missing elements give null elements in Qt and not an error, so a failed request ends as
        // empty text and is caught by the check of the token.
        return doc.documentElement().firstChildElement(QStringLiteral("Velmora")).firstChildElement(QStringLiteral("response"));
    };
    const auto request = [](const QString& AId, const QString& AParameters) {
        // Both values are filled in by one call, which replaces them in a single pass, so a
        // percent sign in the parameters is not taken for a placeholder.
        return QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?><Robot><Velmora Version=\"1\"><request><id>%1"
                              "</id><parameters>%2</parameters></request></Velmora></Robot>")
            .arg(AId, AParameters);
    };
    const QString token = ask(request(QStringLiteral("LOG_IN"), QStringLiteral("<key>robot-key</key>")))
                              .firstChildElement(QStringLiteral("data"))
                              .firstChildElement(QStringLiteral("auth"))
                              .firstChildElement(QStringLiteral("token"))
                              .text();
    ASSERT_FALSE(token.isEmpty());
    // The status request carries the token from the log-in, so the two requests have to come in
    // this order.
    const QDomElement status = ask(request(QStringLiteral("GET_VELMORA_STATUS"),
                                           QStringLiteral("<auth><token>%1</token></auth>").arg(token)));
    EXPECT_EQ(status.firstChildElement(QStringLiteral("code")).text(), QStringLiteral("300"));
}

TEST_F(MainFormFixture, CtrlLWithOrWithoutFurtherModifiersShowsTheInspectorWithFiveSources)
{
    TMainForm& form = CreateForm();
    core::TVelmoraLogging& logging = form.Logging();
    // All five logs are started first, so each of them has something to offer the inspector as a
    // source.
    for (core::TLogBase* log : std::initializer_list<core::TLogBase*>{
             &logging.Log(), &logging.ProcedureLog(), &logging.UncertaintyLog(), &logging.AutomationModeLog(),
             &logging.WendrixStatisticLog()})
        logging.StartLog(*log, QStringLiteral("Inspect"));
    form.show();
    // Ctrl decides, and added Shift or Alt makes no difference. This is looser than the
    // report-folder keys, which want exactly Ctrl and Shift.
    const struct {
        const char* What;
        Qt::KeyboardModifiers Modifiers;
        bool Shown;
    } cases[] = {
        {"L alone", Qt::NoModifier, false},
        {"Shift+L", Qt::ShiftModifier, false},
        {"Ctrl+L", Qt::ControlModifier, true},
        {"Ctrl+Shift+L", Qt::ControlModifier | Qt::ShiftModifier, true},
        {"Ctrl+Alt+L", Qt::ControlModifier | Qt::AltModifier, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.What);
        form.LogInspectorForm().hide();
        // The sources are cleared as well as the window hidden, so the names found afterwards were
        // added by this key press. Without Ctrl the list must stay empty.
        form.LogInspectorForm().ClearLogSources();
        QTest::keyClick(&form, Qt::Key_L, c.Modifiers);
        EXPECT_EQ(form.LogInspectorForm().isVisible(), c.Shown);
        QStringList names;
        for (const auto& item : form.LogInspectorForm().Inspector().Items())
            names << item->Name();
        if (c.Shown)
            EXPECT_EQ(names, (QStringList{QStringLiteral("Default"), QStringLiteral("Procedure"),
                                          QStringLiteral("Uncertainty calculation"), QStringLiteral("Automation mode"),
                                          QStringLiteral("Calibration robot statistics")}));
        else
            EXPECT_TRUE(names.isEmpty());
    }
    form.LogInspectorForm().hide();
}

// The identity service of the deployment on 127.0.0.1; the operator's browser is the test's.
TEST_F(MainFormFixture, TheFirstActivationStartsTheLogInAndClosingIsRefusedWhileItRuns)
{
    const QString tls = FDir.filePath(QStringLiteral("tls"));
    ASSERT_TRUE(QDir().mkpath(tls));
    const testsupport::TTestTlsFiles files = testsupport::MakeTestTls(tls);
    testsupport::TFakeIdentityServer identity(files);
    platform::login::TScopedLoginSettings login(
        platform::login::TLoginSettings{identity.BaseUrl(), files.CaCertFile, FDir.filePath(QStringLiteral("data"))});
    {
        // Written and closed before the form is created, because the log-in is set up from these
        // values during creation. The missing warning further down shows that they were found.
        QFile deployment(FDir.filePath(QStringLiteral("Deployment.xml")));
        ASSERT_TRUE(deployment.open(QIODevice::WriteOnly));
        deployment.write(QStringLiteral("<Deployment><IdentityServiceKey>pk_live_abcdefghijklmnopqrstuvwxyz</IdentityServiceKey>"
                                        "<IdentityServiceClient>%1</IdentityServiceClient></Deployment>")
                             .arg(QString::fromLatin1(testsupport::TFakeIdentityServer::ClientId))
                             .toUtf8());
    }
    // An ERP address on loopback where nothing answers: the client counts as available.
    const erp::TERPInstallationSettings previousErp = erp::ERPInstallationSettings();
    // These settings are global, so the previous ones are kept above and put back by the object
    // below, also when an ASSERT ends the test early.
    erp::SetERPInstallationSettings({QStringLiteral("https://127.0.0.1:1"), QString(), files.CaCertFile});
    struct TRestoreErp {
        erp::TERPInstallationSettings Settings;
        ~TRestoreErp() { erp::SetERPInstallationSettings(Settings); }
    } restoreErp{previousErp};
    TMainForm& form = CreateForm();
    EXPECT_FALSE(FPlatform.Messages().contains(
        QStringLiteral("Authentication library is not available. Remote operations will not be available.")));
    ASSERT_TRUE(form.MarokinERP().IsAvailable());
    // Guards the link, which the log-in may hand over from another thread while the test is
    // polling for it.
    std::mutex linkLock;
    QString link;
    // Takes the place of opening a browser: the address is kept for later, and true reports it as
    // opened. The log-in therefore stays active until the test follows the link.
    form.MarokinERP().SetOnLogInOpenAuthorizeLink([&](const QString& ALink) {
        std::lock_guard<std::mutex> lock(linkLock);
        link = ALink;
        return true;
    });
    form.CalOptions().SetOnlineMode(true);
    // Online mode alone does not start the log-in; the activation does, and the log-in must be
    // active as soon as the call returns.
    form.FormActivate();
    ASSERT_TRUE(form.MarokinERP().IsAuthenticationActive());
    FPlatform.Clear();
    // Closing is refused with a message while the log-in runs; the same call is expected to
    // succeed at the end of the test.
    EXPECT_FALSE(form.FormCloseQuery());
    EXPECT_EQ(FPlatform.Messages(),
              QStringList{QStringLiteral("Active log-in is in progress. Wait for it to finish and try again.")});
    // Activated again: no second log-in.
    form.FormActivate();

    // The link arrives while posted calls are served, so the test keeps serving until it is there.
    // The lock is taken anew for every look, to leave the callback room to write.
    ASSERT_TRUE(ServeUntil([&]() {
        std::lock_guard<std::mutex> lock(linkLock);
        return !link.isEmpty();
    }));
    testsupport::TTestBrowser browser(files.CaCertFile);
    {
        std::lock_guard<std::mutex> lock(linkLock);
        browser.Open(link);
    }
    // The browser's visit completes the log-in, but the form learns of it only while this thread
    // serves calls, so the wait comes before the browser is joined.
    ASSERT_TRUE(ServeUntil([&]() { return !form.MarokinERP().IsAuthenticationActive(); }, 30000));
    browser.Wait();
    // One visit to the authorize page in spite of two activations: the second one did not begin
    // another log-in.
    EXPECT_EQ(identity.CountRequests(QStringLiteral("GET /oauth/authorize")), 1);
    EXPECT_TRUE(form.FormCloseQuery());
}

TEST_F(MainFormFixture, AfterDestructionEveryServiceAccessorStopsWithItsMessage)
{
    CreateForm();
    // The accessor works while the form lives, so the exceptions below come from the destruction
    // and not from a missing set-up.
    EXPECT_NO_THROW(core::CalOptions());
    FForm.reset();
    // Each entry calls one accessor and drops the result, since the exception is expected from the
    // access itself.
    const struct {
        const char* Message;
        std::function<void()> Use;
    } cases[] = {
        {"CalOptions object is not assigned.", []() { core::CalOptions(); }},
        {"Logging object is not assigned.", []() { core::Logging(); }},
        {"StandardExternalDevices object is not assigned.", []() { instruments::StandardExternalDevices(); }},
        {"HighCurrentExternalDevices object is not assigned.", []() { instruments::HighCurrentExternalDevices(); }},
        {"RemoteServer object is not assigned.", []() { GetRemoteServer(); }},
        {"Marokin ERP object is not assigned.", []() { erp::GetMarokinERP(); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Message);
        try {
            c.Use();
            // Reached only if the accessor returned; the failure is recorded and the remaining
            // accessors are still tried.
            ADD_FAILURE() << "no exception";
        } catch (const core::Exception& error) {
            EXPECT_EQ(error.Message(), QString::fromLatin1(c.Message));
        }
    }
    // The profiler is the exception among the services: after destruction its accessor gives a
    // null pointer instead of raising, so callers have to test for it.
    EXPECT_EQ(procedure::GetCalProcedureProfiler(), nullptr);
    // The hook must be gone too, or the next message would call into the destroyed form.
    EXPECT_FALSE(core::MessageDialogHook());
}

} // namespace
} // namespace velmora::app::maintests
