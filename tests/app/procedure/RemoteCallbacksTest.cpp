// The main window's remote-server callbacks over HTTPS on 127.0.0.1: the device list reply under a
// decimal-comma locale, the rescan in TEDS mode with its program status, and a refused automated
// start, which ends the robot-statistics log and gives the program status back while the status
// requests answer "not started" without a device to ask.
#include "app/main/MainFormFixtures.h"

#include "app/devicelist/DeviceListFixture.h"
#include "app/devicelist/MKUSBDeviceFrameUnit.h"
#include "app/services/RemoteServerUnit.h"
#include "controls/KVTabControl.h"
#include "core/logs/LoggingUnit.h"
#include "core/options/AuthKeyUnit.h"
#include "core/options/CalOptionsUnit.h"
#include "core/runtime/DateTime.h"
#include "core/runtime/SysUtils.h"
#include "procedure/TestDeviceFactoryUnit.h"
#include "procedure/WarmupThreadUnit.h"
#include "support/net/TestTlsAuthority.h"
#include "support/procedure/TestDeviceFamily.h"

#include <QDir>
#include <QDomDocument>
#include <QLocale>
#include <QProcess>
#include <QRegularExpression>

#include <atomic>
#include <thread>

namespace velmora::app::maintests {
namespace {

// Each test starts the window through StartServer and then talks to it only as an outside client
// would, through Ask. FUrl and FToken are filled by StartServer, so Ask with a token is useful
// only after it. A test that starts the window in another way has to set FUrl itself and ask
// without a token.
class RemoteCallbacks : public MainFormFixture {
protected:
    void SetUp() override
    {
        // The base fixture goes first because the steps below write into FDir. The device factory
        // is then reset, so that a device class registered by an earlier test cannot recognise the
        // units of this one.
        MainFormFixture::SetUp();
        procedure::TTestDeviceFactory::ResetTestDeviceFactoryClasses();
        const QString tls = FDir.filePath(QStringLiteral("tls"));
        ASSERT_TRUE(QDir().mkpath(tls));
        FTls = testsupport::MakeTestTls(tls);
        // Certificate and private key go into one PEM file, the certificate first. The file is
        // closed, and so written out, when the local QFile goes out of scope, which is before
        // StartServer lets the server listen.
        QFile certificate(FDir.filePath(QStringLiteral("certificate.pem")));
        ASSERT_TRUE(certificate.open(QIODevice::WriteOnly));
        certificate.write(ReadMainTestFile(FTls.ServerCertFile).toUtf8() + ReadMainTestFile(FTls.ServerKeyFile).toUtf8());
    }
    void TearDown() override
    {
        // The user locale belongs to the process and not to the fixture. Without the reset, the
        // French locale of the device list test would stay in force for the tests that run after
        // it.
        MainFormFixture::TearDown();
        core::ResetUserLocale();
    }

    // The window with the server listening and a robot logged in.
    TMainForm& StartServer(const QStringList& AArguments = QStringList())
    {
        // The window has to exist before its options can be changed, and the changes count only
        // once ApplyOptions has run. Everything that the server needs is therefore set between
        // these two calls.
        TMainForm& form = CreateForm(AArguments);
        form.CalOptions().SetSimulationEnabled(true);
        form.CalOptions().SetRemoteServerEnabled(true);
        // Port 0 lets the operating system pick a free port, so parallel runs do not collide. The
        // real number is known only when the server listens, which is why FUrl is built from
        // ListeningPort after ApplyOptions.
        form.CalOptions().SetRemoteServerPort(0);
        // The options hold the digest of the key, while LOG_IN below sends the key itself. Both
        // must come from the same text or the login yields no token.
        form.CalOptions().RemoteServerAuthKeys().AddKey(core::TAuthKeyUtils::KeyDigest(QStringLiteral("robot-key")),
                                                       QStringLiteral("robot"));
        form.ApplyOptions();
        form.UpdateRemoteStatus();
        EXPECT_TRUE(form.RemoteServer().Active());
        FUrl = QStringLiteral("https://127.0.0.1:%1/").arg(form.RemoteServer().ListeningPort());
        // The login goes out without a token because there is none yet. If the reply is missing an
        // element, the chain runs on through null elements to an empty text, and the expectation
        // below reports it.
        FToken = Ask(QStringLiteral("LOG_IN"), QStringLiteral("<key>robot-key</key>"), false)
                     .firstChildElement(QStringLiteral("data"))
                     .firstChildElement(QStringLiteral("auth"))
                     .firstChildElement(QStringLiteral("token"))
                     .text();
        EXPECT_FALSE(FToken.isEmpty());
        return form;
    }
    // The reply's "response" element.
    QDomElement Ask(const QString& AId, const QString& AParameters = QString(), bool AWithToken = true)
    {
        // The parameters are inserted as they are, without escaping, so a caller passes finished
        // XML elements. The token element comes before them.
        const QString parameters =
            (AWithToken ? QStringLiteral("<auth><token>%1</token></auth>").arg(FToken) : QString()) + AParameters;
        // The two-argument form of arg replaces both places in one pass. A percent sign with a
        // digit inside the parameters is therefore not taken for another place to fill.
        const QString body = QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?><Robot><Velmora Version=\"1\">"
                                            "<request><id>%1</id><parameters>%2</parameters></request></Velmora></Robot>")
                                 .arg(AId, parameters);
        QByteArray out;
        // The flag is set on the client thread and read by the predicate on the test's thread, so
        // it is atomic. The plain byte array beside it needs no lock, because it is read only
        // after join.
        std::atomic<bool> done{false};
        // waitForFinished blocks its thread until curl ends, and curl ends only when the server
        // has answered. The client therefore gets a thread of its own, while the test's thread
        // keeps serving the window in ServeUntil.
        std::thread client([&]() {
            QProcess curl;
            curl.start(QStringLiteral("curl"),
                       {QStringLiteral("-s"), QStringLiteral("--cacert"), FTls.CaCertFile, QStringLiteral("--data-binary"),
                        body, FUrl});
            // The client gives up after 30 seconds and ServeUntil after 40, so a hanging request
            // normally ends on the client's side first. The join that follows also keeps the
            // captured locals alive until the thread is through with them.
            curl.waitForFinished(30000);
            out = curl.readAllStandardOutput();
            done = true;
            // The empty task gives the dispatcher something to handle after the flag is set, so
            // that a waiting ServeUntil looks at its predicate again.
            FDispatcher.Post([]() {});
        });
        ServeUntil([&]() { return done.load(); }, 40000);
        client.join();
        QDomDocument doc;
        // An empty or broken reply leaves the document without a root. The result is then a null
        // element, whose children read as empty texts, so a failed request shows up as a wrong
        // code in the caller and not as a crash.
        doc.setContent(out);
        return doc.documentElement()
            .firstChildElement(QStringLiteral("Velmora"))
            .firstChildElement(QStringLiteral("response"));
    }
    static QString Child(const QDomElement& AElement, const char* AName)
    {
        // A missing child and an empty child both give an empty text here. Tests that care about
        // the difference ask firstChildElement for isNull instead.
        return AElement.firstChildElement(QString::fromLatin1(AName)).text();
    }
    // Units of the test, owned by the controller's list; the first is selected.
    void InstallUnits(TMainForm& AForm, std::vector<std::unique_ptr<devicelisttest::TFrameTestUnit>> AUnits)
    {
        auto list = std::make_unique<devices::TUnitUnderTestList>(true);
        // The plain pointer is taken before the units are moved into the list. Moving a unique_ptr
        // leaves the unit at its address, so the pointer stays valid for as long as the list owns
        // the unit.
        devices::TUnitUnderTest* first = AUnits.empty() ? nullptr : AUnits.front().get();
        for (auto& unit : AUnits)
            list->Add(std::move(unit));
        // The list is handed over before the selection is made, so that the selected unit is
        // already one of the controller's own. With no units the selection is null.
        AForm.UUTController().SetUUTList(std::move(list));
        AForm.UUTController().SetSelectedUUT(first);
    }

    // Paths of the authority, the server certificate and its key; curl is given the authority's
    // file so that it accepts the certificate of this run.
    testsupport::TTestTlsFiles FTls;
    QString FUrl;
    // Empty until the login in StartServer, then sent with each request that does not ask to go
    // without it.
    QString FToken;
};

TEST_F(RemoteCallbacks, TheDeviceListCountsFromZeroLeavesEmptyValuesOutAndWritesDatesWithDots)
{
    // Decimal comma and "/" between the parts of a date.
    core::SetUserLocale(QLocale(QLocale::French, QLocale::France));
    TMainForm& form = StartServer();
    std::vector<std::unique_ptr<devicelisttest::TFrameTestUnit>> units;
    units.push_back(devices::TUnitUnderTest::Create<devicelisttest::TFrameTestUnit>());
    units.back()->A.Name = QStringLiteral("First");
    units.back()->A.Serial = QStringLiteral("MB1");
    units.back()->A.SystemSerial = QStringLiteral("SYS1");
    // Emptied on purpose: the reply must leave the fwversion element out altogether and not write
    // an empty one. The second module below repeats this for the module level.
    units.back()->A.FW = QString();
    // Day 7 and month 3 would read 03.07.2024 if they were swapped, and 07/03/2024 if the
    // separator came from the French locale. The expected text is 07.03.2024.
    units.back()->A.CalDate = core::EncodeDate(2024, 3, 7);
    units.back()->A.Amplifiers = true;
    units.back()->AddModule(QStringLiteral("AMP"), QStringLiteral("M1")).Date = core::EncodeDate(2023, 12, 31);
    units.back()->AddModule(QStringLiteral("Gone"), QStringLiteral("M2")).FW = QString();
    units.push_back(devices::TUnitUnderTest::Create<devicelisttest::TFrameTestUnit>());
    units.back()->A.Name = QStringLiteral("Second");
    units.back()->A.Serial = QStringLiteral("MB2");
    // A negative id stands for no id, so the second device must come without an id element. It
    // also has no modules, and so must have no modules element.
    units.back()->A.Id = -1;
    InstallUnits(form, std::move(units));

    const QDomElement devicesNode =
        Ask(QStringLiteral("DEVICE_LIST")).firstChildElement(QStringLiteral("data")).firstChildElement(QStringLiteral("devices"));
    const QDomNodeList list = devicesNode.elementsByTagName(QStringLiteral("device"));
    // Asserted and not just expected, since the elements at 0 and 1 are read next.
    ASSERT_EQ(list.count(), 2);
    const QDomElement first = list.at(0).toElement();
    EXPECT_EQ(Child(first, "index"), QStringLiteral("0"));
    EXPECT_EQ(Child(first, "name"), QStringLiteral("First"));
    EXPECT_EQ(Child(first, "id"), QStringLiteral("4"));
    // The system serial number is the device's serial number when there is one, and the
    // motherboard's is listed separately. The second unit sets no system serial, so its
    // serialnumber is MB2.
    EXPECT_EQ(Child(first, "serialnumber"), QStringLiteral("SYS1"));
    EXPECT_EQ(Child(first, "motherboardserialnumber"), QStringLiteral("MB1"));
    EXPECT_TRUE(first.firstChildElement(QStringLiteral("fwversion")).isNull());
    EXPECT_EQ(Child(first, "hwversion"), QStringLiteral("1.2.3.4"));
    EXPECT_EQ(Child(first, "calibrationdate"), QStringLiteral("07.03.2024"));
    const QDomNodeList modules = first.firstChildElement(QStringLiteral("modules")).elementsByTagName(QStringLiteral("module"));
    ASSERT_EQ(modules.count(), 2);
    EXPECT_EQ(Child(modules.at(0).toElement(), "index"), QStringLiteral("0"));
    EXPECT_EQ(Child(modules.at(0).toElement(), "serialnumber"), QStringLiteral("M1"));
    EXPECT_EQ(Child(modules.at(0).toElement(), "calibrationdate"), QStringLiteral("31.12.2023"));
    EXPECT_EQ(Child(modules.at(1).toElement(), "index"), QStringLiteral("1"));
    EXPECT_TRUE(modules.at(1).toElement().firstChildElement(QStringLiteral("fwversion")).isNull());
    const QDomElement second = list.at(1).toElement();
    EXPECT_EQ(Child(second, "index"), QStringLiteral("1"));
    EXPECT_TRUE(second.firstChildElement(QStringLiteral("id")).isNull());
    EXPECT_EQ(Child(second, "serialnumber"), QStringLiteral("MB2"));
    EXPECT_TRUE(second.firstChildElement(QStringLiteral("modules")).isNull());
}

// Records the program status whenever the device list frame asks the unit for its name.
class TStatusProbeUnit : public devicelisttest::TFrameTestUnit {
public:
    // The name serves as a probe because the frame asks for it while it refreshes, in the middle
    // of the request, where the test itself cannot look. Calls made while Server is null leave no
    // trace.
    QString DeviceName() override
    {
        if (Server != nullptr)
            Seen.push_back(Server->KVCalStatus());
        return A.Name;
    }
    // Borrowed, not owned. Setting it switches the recording on and null switches it off.
    TRemoteServer* Server = nullptr;
    std::vector<std::int32_t> Seen;
};

TEST_F(RemoteCallbacks, ARescanInTEDSModeRefreshesOnlyTheSelectedDeviceAndReads302MeanwhileOnly)
{
    TMainForm& form = StartServer();
    auto owned = devices::TUnitUnderTest::Create<TStatusProbeUnit>();
    // Kept because the ownership moves to the list a few lines below, while the test still needs
    // the probe's own members.
    TStatusProbeUnit* unit = owned.get();
    unit->A.KVI = true;
    unit->A.MaxModules = 4;
    auto list = std::make_unique<devices::TUnitUnderTestList>(true);
    list->Add(std::move(owned));
    form.UUTController().SetUUTList(std::move(list));
    form.UUTController().SetSelectedUUT(unit);
    form.MKUSBDeviceFrame()->RefreshDevices(false);
    auto* tabs = form.findChild<controls::TKVTabControl*>(QStringLiteral("ModeTabControl"));
    ASSERT_NE(tabs, nullptr);
    tabs->SetTabIndex(devices::cdmTEDS);
    // The handler is called by hand, and the assertion after it makes sure that the frame really
    // is in TEDS mode before the rescan is asked for.
    tabs->OnChange(tabs);
    ASSERT_EQ(form.MKUSBDeviceFrame()->CalDeviceMode(), devices::cdmTEDS);
    // 304 is neither the 302 expected during the rescan nor the 300 that the other tests see at
    // rest. Finding it again at the end proves that the earlier status was put back and not
    // replaced by a fixed one.
    form.RemoteServer().SetKVCalStatus(304);
    // The probe is switched on only now, so the name queries of the refresh and the mode change
    // above are not recorded with the status of that time.
    unit->Server = &form.RemoteServer();

    EXPECT_EQ(Child(Ask(QStringLiteral("DEVICE_REFRESH")), "code"), QStringLiteral("0"));
    unit->Server = nullptr;
    // A hardware rescan would have rebuilt the list from the simulated driver, which has no unit.
    EXPECT_EQ(form.UUTController().UUTList().Count(), 1);
    EXPECT_EQ(form.UUTController().SelectedUUT(), unit);
    // Without this check the loop below would also pass if the frame had never asked for the name.
    ASSERT_FALSE(unit->Seen.empty());
    for (const std::int32_t status : unit->Seen)
        EXPECT_EQ(status, 302);
    EXPECT_EQ(form.RemoteServer().KVCalStatus(), 304);
}

TEST_F(RemoteCallbacks, ARefusedAutomatedStartEndsTheStatisticsLogAndGivesTheStatusBack)
{
    // No device family recognises the unit: the build answers no device.
    TMainForm& form = StartServer();
    std::vector<std::unique_ptr<devicelisttest::TFrameTestUnit>> units;
    units.push_back(devices::TUnitUnderTest::Create<devicelisttest::TFrameTestUnit>());
    InstallUnits(form, std::move(units));
    // The status before the first request, to which each refused start has to return.
    ASSERT_EQ(Child(Ask(QStringLiteral("GET_VELMORA_STATUS")), "code"), QStringLiteral("300"));

    struct TRefusedStart {
        const char* Request;
        const char* AdjustmentCompletion; // a step not asked for counts as done
        const char* CheckCompletion;
    };
    // The completion values follow from what was asked for. CAL_PERFORM_CALIBRATION asks for the
    // check alone, so the adjustment reads 100 and the check 0; CAL_PERFORM_ADJUSTMENT is the
    // mirror case, and with both asked for both read 0.
    for (const TRefusedStart& row : {TRefusedStart{"CAL_PERFORM_ADJUSTMENT_AND_CALIBRATION", "0", "0"},
                                     TRefusedStart{"CAL_PERFORM_CALIBRATION", "100", "0"},
                                     TRefusedStart{"CAL_PERFORM_ADJUSTMENT", "0", "100"}}) {
        SCOPED_TRACE(row.Request);
        Ask(QString::fromLatin1(row.Request));
        // No waiting is needed here: the refusal is settled within the request, so the log must
        // have ended by the time Ask returns. A log left open would also carry over into the next
        // row.
        EXPECT_FALSE(form.Logging().WendrixStatisticLog().Started());
        // The status is read both through a request and from the server object, so that a
        // difference between the two would show.
        EXPECT_EQ(Child(Ask(QStringLiteral("GET_VELMORA_STATUS")), "code"), QStringLiteral("300"));
        EXPECT_EQ(form.RemoteServer().KVCalStatus(), 300);

        const QDomElement status = Ask(QStringLiteral("CAL_GET_PROCEDURE_STATUS"));
        // 202 is the answer while no run has started; the polling loops further down wait for as
        // long as they get it or 201.
        EXPECT_EQ(Child(status, "code"), QStringLiteral("202"));
        const QDomElement data = status.firstChildElement(QStringLiteral("data"));
        EXPECT_EQ(Child(data.firstChildElement(QStringLiteral("adjustment")), "completion"),
                  QString::fromLatin1(row.AdjustmentCompletion));
        EXPECT_EQ(Child(data.firstChildElement(QStringLiteral("check")), "completion"),
                  QString::fromLatin1(row.CheckCompletion));
        const QDomElement test = Ask(QStringLiteral("CAL_GET_TEST_STATUS"));
        const QDomElement testNode = test.firstChildElement(QStringLiteral("data")).firstChildElement(QStringLiteral("test"));
        // The test element itself must be there, only without content, because there is no current
        // test to describe.
        EXPECT_FALSE(testNode.isNull());
        EXPECT_FALSE(testNode.hasChildNodes());
    }
}

TEST_F(RemoteCallbacks, TheRemoteWarmupSubtractsTheElapsedTimeClampedToAnHour)
{
    TMainForm& form = StartServer();
    // The limit is in seconds, and the end time expected in each row is this limit less the
    // clamped elapsed time.
    form.CalOptions().SetWarmupTimeLimit(1800);
    std::vector<std::unique_ptr<devicelisttest::TFrameTestUnit>> units;
    units.push_back(devices::TUnitUnderTest::Create<devicelisttest::TFrameTestUnit>());
    InstallUnits(form, std::move(units));
    struct TWarmupCase {
        int Elapsed;
        double EndAfterStartSeconds; // negative: the end lies before the start
    };
    // The elapsed time is held between 0 and 3600 seconds before it is taken from 1800. So 600
    // leaves 1200, -50 counts as 0 and leaves 1800, 3000 gives -1200, and 99999 counts as 3600 and
    // gives -1800. The result itself is not clamped, so a warm-up may end before it began.
    for (const TWarmupCase& row : {TWarmupCase{600, 1200}, TWarmupCase{-50, 1800}, TWarmupCase{3000, -1200},
                                   TWarmupCase{99999, -1800}}) {
        SCOPED_TRACE(row.Elapsed);
        Ask(QStringLiteral("PREHEAT_PROCEDURE_START"),
            QStringLiteral("<elapsed_preheat_time>%1</elapsed_preheat_time>").arg(row.Elapsed));
        // The thread belongs to the server. Its times are read before the stop request, and the
        // pointer is fetched anew for each row.
        procedure::TWarmupThread* thread = form.RemoteServer().WarmupThread();
        ASSERT_NE(thread, nullptr);
        // The times are counted in days, so the difference is multiplied by 86400 to get seconds.
        // The tolerance covers the rounding of a day fraction.
        EXPECT_NEAR((thread->EndTime() - thread->StartTime()) * 86400.0, row.EndAfterStartSeconds, 0.01);
        Ask(QStringLiteral("PREHEAT_PROCEDURE_STOP"));
    }
}

// The rows after the date and tab the log puts before each.
QStringList RemoteCallbackStatisticRows(const QString& AFileName)
{
    QStringList rows;
    const QStringList lines = ReadMainTestFile(AFileName).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    // Starting at 1 skips the header, and an empty file gives an empty list. Section 1 onwards
    // drops the first field: a line of date, tab, A, tab, B becomes A, tab, B, and empty fields
    // further on are kept.
    for (int i = 1; i < lines.size(); ++i) // the header first
        rows << lines[i].section(QLatin1Char('\t'), 1);
    return rows;
}

TEST_F(RemoteCallbacks, AnAdjustmentAndCheckOfADeviceThatCannotBeAdjustedRunsTheCheckAlone)
{
    testsupport::TTestDeviceFamily family;
    // One number for each build in order: the adjustment device is built first with no tests, then
    // the check device with one. The count of two builds below confirms that both were tried.
    family.Script.TestsPerBuild = {0, 1}; // the adjustment device has no tests
    TMainForm& form = StartServer();
    std::vector<std::unique_ptr<devicelisttest::TFrameTestUnit>> units;
    units.push_back(devices::TUnitUnderTest::Create<devicelisttest::TFrameTestUnit>());
    units.back()->A.Name = QStringLiteral("ORBEN-8");
    units.back()->A.Serial = QStringLiteral("MB8");
    InstallUnits(form, std::move(units));
    Ask(QStringLiteral("SET_TRAY_SERIAL_NUMBER"), QStringLiteral("<tray_serial_number>TRAY-7</tray_serial_number>"));
    // Clears what the start of the window and the requests so far have left, so that the message
    // list compared below holds only the text from this start.
    FPlatform.Clear();

    EXPECT_EQ(Child(Ask(QStringLiteral("CAL_PERFORM_ADJUSTMENT_AND_CALIBRATION")), "code"), QStringLiteral("0"));
    EXPECT_EQ(FPlatform.Messages(), QStringList{QStringLiteral("This device cannot be adjusted.")});
    EXPECT_EQ(family.Script.Builds, 2);
    QString code;
    // Each look at the predicate sends a request of its own, and Ask serves the window in the
    // meantime, so the run goes on while it is being polled. The loop ends at the first code other
    // than 201 and 202.
    ASSERT_TRUE(ServeUntil(
        [&]() {
            code = Child(Ask(QStringLiteral("CAL_GET_PROCEDURE_STATUS")), "code");
            return code != QStringLiteral("201") && code != QStringLiteral("202");
        },
        30000));
    EXPECT_EQ(code, QStringLiteral("200"));
    // The end of the log is awaited on its own, because the procedure status may already have
    // changed while the log is still open. The file is read only after that.
    ASSERT_TRUE(ServeUntil([&]() { return !form.Logging().WendrixStatisticLog().Started(); }, 10000));
    EXPECT_EQ(form.RemoteServer().KVCalStatus(), 300);
    const QStringList rows = RemoteCallbackStatisticRows(form.Logging().WendrixStatisticLog().FileName());
    ASSERT_EQ(rows.size(), 1) << ReadMainTestFile(form.Logging().WendrixStatisticLog().FileName()).toStdString() << rows.join(QStringLiteral(" | ")).toStdString();
    // Only the end of the row is compared. It holds the name, the serial number, the result and
    // the tray number set by the earlier request, with the empty fields between them kept as tabs.
    EXPECT_TRUE(rows[0].endsWith(QStringLiteral("ORBEN-8\t\tMB8\t\t\tPASS\tTRAY-7"))) << rows[0].toStdString();
}

TEST_F(RemoteCallbacks, TheRobotStatisticsRowsOfAFailedCheckEqualTheFixture)
{
    // Three modules: the motherboard fails two groups, the second (module index 4) two others, the
    // third passes and writes no row.
    testsupport::TTestDeviceFamily family;
    family.Script.Modules = 3;
    // Called for the modules as they are built; the position decides which of the three cases a
    // module gets, and the names, serial numbers and failing groups set here are what the fixture
    // file has to show.
    family.Script.OnModule = [](testsupport::TFamilyModule& AModule, int, int APosition) {
        switch (APosition) {
        case 0:
            AModule.SetModuleName(QStringLiteral("MB-CTRL"));
            AModule.SetLongIdx(QStringLiteral("Motherboard"));
            AModule.Serial = QStringLiteral("MB-0001");
            AModule.AddFakeTest(procedure::tgBridge, 0, QStringLiteral("B1"));
            AModule.AddFakeTest(procedure::tgMotherboard, 0, QStringLiteral("M1"));
            AModule.FailGroups = {procedure::tgBridge, procedure::tgMotherboard};
            break;
        case 1:
            AModule.SetModuleName(QStringLiteral("AMP-4"));
            AModule.SetLongIdx(QStringLiteral("Ch 5"));
            // The index 4 counts from zero and goes with the label Ch 5. It differs from the
            // module's position 1 in the device, so a row that used the position instead would not
            // match the fixture.
            AModule.SetModuleIndex(4);
            AModule.Serial = QStringLiteral("AMP-0002");
            AModule.AddFakeTest(procedure::tgCounters, 0, QStringLiteral("C1"));
            AModule.FailGroups = {procedure::tgCounters, procedure::tgAI};
            break;
        default:
            AModule.SetModuleName(QStringLiteral("AMP-OK"));
            AModule.AddFakeTest(procedure::tgBridge, 0, QStringLiteral("B3"));
            break;
        }
    };
    TMainForm& form = StartServer();
    std::vector<std::unique_ptr<devicelisttest::TFrameTestUnit>> units;
    units.push_back(devices::TUnitUnderTest::Create<devicelisttest::TFrameTestUnit>());
    units.back()->A.Name = QStringLiteral("ORBEN-8");
    units.back()->A.Serial = QStringLiteral("MB8");
    units.back()->A.SystemSerial = QStringLiteral("SYS8");
    InstallUnits(form, std::move(units));
    Ask(QStringLiteral("SET_TRAY_SERIAL_NUMBER"), QStringLiteral("<tray_serial_number>TRAY-7</tray_serial_number>"));

    EXPECT_EQ(Child(Ask(QStringLiteral("CAL_PERFORM_CALIBRATION")), "code"), QStringLiteral("0"));
    ASSERT_TRUE(ServeUntil(
        [&]() {
            const QString code = Child(Ask(QStringLiteral("CAL_GET_PROCEDURE_STATUS")), "code");
            return code != QStringLiteral("201") && code != QStringLiteral("202");
        },
        30000));
    // As long as the log is started, rows may still be added, so the file is opened only after it
    // has ended.
    ASSERT_TRUE(ServeUntil([&]() { return !form.Logging().WendrixStatisticLog().Started(); }, 10000));

    QFile written(form.Logging().WendrixStatisticLog().FileName());
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    QString text = QString::fromUtf8(written.readAll());
    // The date of each row is the run's; every row must carry one.
    const QRegularExpression dated(QStringLiteral("^\\d\\d\\.\\d\\d\\.\\d{4} \\d\\d:\\d\\d\\t"),
                                   QRegularExpression::MultilineOption);
    EXPECT_EQ(text.count(dated), 3) << text.toStdString();
    // With the dates replaced by a fixed text, the rest can be compared byte for byte, line ends
    // included, whatever the time of the run.
    text.replace(dated, QStringLiteral("DD.MM.YYYY HH:NN\t"));
    // The macro is a string literal that is joined to the relative path when compiling, and
    // cleanPath then resolves the two dots in it.
    QFile fixture(QDir::cleanPath(QStringLiteral(VELMORA_TEST_DATA_DIR "/../app/procedure/data/RobotStatisticRows.log")));
    ASSERT_TRUE(fixture.open(QIODevice::ReadOnly));
    EXPECT_EQ(text.toUtf8(), fixture.readAll());
}

TEST_F(RemoteCallbacks, InAutomationModeARefusedStartIsReportedAsTheNewestErrorWithCode203)
{
    // The device cannot be adjusted: the refusal is not shown but logged, and the status request
    // answers 203 while that error line is the newest, although the run never started.
    testsupport::TTestDeviceFamily family;
    family.Script.TestsPerBuild = {0, 0};
    TMainForm& form = StartServer({QStringLiteral("--mode=automation")});
    std::vector<std::unique_ptr<devicelisttest::TFrameTestUnit>> units;
    units.push_back(devices::TUnitUnderTest::Create<devicelisttest::TFrameTestUnit>());
    InstallUnits(form, std::move(units));
    FPlatform.Clear();

    // Code 0 says only that the request was taken. That the start was refused can be learned from
    // the messages and the procedure status afterwards.
    EXPECT_EQ(Child(Ask(QStringLiteral("CAL_PERFORM_ADJUSTMENT")), "code"), QStringLiteral("0"));
    EXPECT_TRUE(FPlatform.Shown().empty());
    EXPECT_FALSE(form.Logging().WendrixStatisticLog().Started());
    const QString error = Child(Ask(QStringLiteral("CAL_GET_WARNING_MESSAGES"))
                                    .firstChildElement(QStringLiteral("data"))
                                    .firstChildElement(QStringLiteral("messages")),
                                "error");
    // Only the end is compared, as the error line may have other text before the message.
    EXPECT_TRUE(error.endsWith(QStringLiteral("This device cannot be adjusted."))) << error.toStdString();
    EXPECT_EQ(Child(Ask(QStringLiteral("CAL_GET_PROCEDURE_STATUS")), "code"), QStringLiteral("203"));
}

TEST_F(RemoteCallbacks, AutomationModeWithDamagedDeploymentAndSettingsFilesLogsThemKeepsACopyAndAnswersHello)
{
    // Three elements are opened and none is closed, so the XML parser must fail on both files.
    const QByteArray damaged = "<Velmora><CalOptions><RemoteServerEnabled>";
    for (const char* name : {"Deployment.xml", "Settings.xml"}) {
        QFile file(FDir.filePath(QString::fromLatin1(name)));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(damaged);
    }
    // As the program's start reads the deployment before any window exists.
    SetDeploymentWarningDeferred(true);
    // The deferral is a global switch. The destructor turns it off on each way out of the test,
    // also when an assertion returns early.
    struct TUndefer {
        ~TUndefer() { SetDeploymentWarningDeferred(false); }
    } undefer;
    // This first read is what meets the damaged file. The value comes back empty and the warning
    // is held back until there is a window to log it, which the log check at the end looks for.
    EXPECT_TRUE(DeploymentValue(QString::fromLatin1(DeploymentERPApiHost)).isEmpty());

    // The window is only constructed here, so that the hook below is in place before FormCreate
    // reads the settings.
    TMainForm& form = ConstructForm({QStringLiteral("--mode=automation")});
    form.OnSettingsRead = [this](TMainForm& AForm, bool AFirstStart) {
        // The copy is there as soon as the file has been read, not only when the program closes.
        QFile backup(FDir.filePath(QStringLiteral("Settings.xml.bak")));
        EXPECT_TRUE(backup.open(QIODevice::ReadOnly));
        EXPECT_EQ(backup.readAll(), QByteArray("<Velmora><CalOptions><RemoteServerEnabled>"));
        // The hook set here takes the place of the usual one, so it has to carry out the fixture's
        // loopback step itself.
        LoopbackFirstStart(AForm, AFirstStart);
    };
    form.FormCreate();
    EXPECT_TRUE(FPlatform.Messages().isEmpty()) << FPlatform.Messages().join(QLatin1Char('\n')).toStdString();
    ASSERT_TRUE(form.RemoteServer().Active()) << "the settings named no remote server: the defaults apply";
    // No port could be read from the settings, so this is the default one. It is a fixed number,
    // and the test needs it to be free on the machine.
    EXPECT_EQ(form.RemoteServer().ListeningPort(), 3239);
    FUrl = QStringLiteral("https://127.0.0.1:%1/").arg(form.RemoteServer().ListeningPort());
    // Asked without a token, since this test never logs in and FToken is empty.
    EXPECT_EQ(Child(Ask(QStringLiteral("HELLO"), QString(), false), "code"), QStringLiteral("0"));

    form.Logging().AutomationModeLog().EndLog(); // its typed lines are not flushed one by one
    const QString automationLog = ReadMainTestFile(form.Logging().AutomationModeLog().FileName());
    EXPECT_TRUE(automationLog.contains(QStringLiteral("[warning] MainFormUnit.TMainForm.MessageDialogFunction: The deployment file")))
        << automationLog.toStdString();
    EXPECT_TRUE(automationLog.contains(QStringLiteral("Failed to load settings"))) << automationLog.toStdString();
    EXPECT_TRUE(automationLog.contains(QStringLiteral("The old file was kept as Settings.xml.bak."))) << automationLog.toStdString();
}

} // namespace
} // namespace velmora::app::maintests
