// The instrument sets: loading "Settings.xml", applying the settings in simulation and in real mode
// against the station's instrument simulators, the error string, the due-date warnings, the DAQ
// application's crash handler and the H-bridge outputs.
#include "instruments/sets/ExternalDevicesUnit.h"

#include "core/options/CalOptionsUnit.h"
#include "core/xml/XMLSetupUnit.h"
#include "daq/MarokinStation.h"
#include "daq/MarokinUnit.h"
#include "instruments/InstrumentDriverFixtures.h"
#include "instruments/generators/FlukeSignalGenerator.h"
#include "instruments/generators/KeysightFunctionGenerator.h"
#include "instruments/generators/SimulatedSignalGenerator.h"
#include "instruments/multimeters/AgilentMultimeter.h"
#include "instruments/multimeters/SimulatedMultimeter.h"
#include "instruments/testboard/DuvEziTestBoardUnit.h"
#include "instruments/testboard/TestBoardInterfaceUnit.h"
#include "platform/process/ProcessControl.h"
#include "platform/station/instruments/InstrumentHost.h"
#include "platform/station/instruments/SimulatedAgilentMultimeter.h"
#include "platform/station/instruments/SimulatedFlukeCalibrator.h"
#include "platform/station/instruments/SimulatedKeysightFunctionGenerator.h"
#include "platform/station/daqapp/SimulatedMarokin.h"
#include "platform/station/instruments/SimulatedTestBoard.h"
#include "support/QtPrinters.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <thread>

namespace velmora::instruments {
namespace {

namespace station = platform::station;

// The options object the sets read, registered for one test.
class TScopedOptions {
public:
    // Internal mode on, so that the calibration mode may be switched.
    TScopedOptions()
    {
        FOptions.SetInternalModeEnabled(true);
        core::SetCalOptions(&FOptions);
    }
    // The registration is withdrawn in the destructor body, when FOptions still exists, so the
    // global pointer does not outlive the object it points to.
    ~TScopedOptions() { core::SetCalOptions(nullptr); }
    core::TCalOptions& operator*() { return FOptions; }
    core::TCalOptions* operator->() { return &FOptions; }

private:
    core::TCalOptions FOptions;
};

// Loads AXml and hands the set the element a main window would choose.
void LoadSettings(TStandardExternalDevices& ADevices, const QString& AXml)
{
    core::TXMLSetup setup;
    // A failed ASSERT leaves only this helper, not the calling test, which would go on with a set
    // that has not read its settings.
    ASSERT_TRUE(setup.LoadFromString(AXml, true));
    // The path starts below the root element, so "Velmora" does not appear in it.
    core::TVzNode* node = setup.GetNode(QStringLiteral("ExternalDevices/StandardExtDevices"), false);
    ASSERT_NE(node, nullptr);
    ADevices.UpdateXML(setup, node, false);
}

// A network instrument on 127.0.0.1 that accepts every connection and closes it at once.
class TAcceptAndClosePeer {
public:
    // The flag is set before the join, and the thread sees it after at most one 20 ms poll. The
    // listening socket is closed only after the thread has ended, so the thread never polls a
    // closed descriptor. The joinable check covers a peer whose Start failed or was never called.
    ~TAcceptAndClosePeer()
    {
        FStop = true;
        if (FThread.joinable())
            FThread.join();
        if (FListen >= 0)
            ::close(FListen);
    }
    bool Start()
    {
        FListen = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        // The zeroed address leaves the port at 0, so the system picks a free one, and getsockname
        // reads it back for Port(). If one of the steps fails, Start returns false and the
        // destructor closes the socket.
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (FListen < 0 || ::bind(FListen, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0
            || ::listen(FListen, 4) != 0 || ::getsockname(FListen, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            return false;
        FPort = ntohs(address.sin_port);
        // The thread starts last, after FPort has been written, so the port needs no atomic. FStop
        // and FAccepted are atomic because both threads use them while the peer runs.
        FThread = std::thread([this] {
            while (!FStop) {
                pollfd p{FListen, POLLIN, 0};
                // A timeout and a poll error both lead back to the loop condition, which is where
                // a stop request is noticed.
                if (::poll(&p, 1, 20) <= 0)
                    continue;
                const int client = ::accept4(FListen, nullptr, nullptr, SOCK_CLOEXEC);
                if (client >= 0) {
                    // The connection is counted before it is closed, so a client that has noticed
                    // the close finds it already included in Accepted().
                    ++FAccepted;
                    ::close(client);
                }
            }
        });
        return true;
    }
    QString Address() const { return QStringLiteral("127.0.0.1"); }
    int Port() const { return FPort; }
    int Accepted() const { return FAccepted.load(); }

private:
    int FListen = -1;
    int FPort = 0;
    std::atomic<bool> FStop{false};
    std::atomic<int> FAccepted{0};
    std::thread FThread;
};

// A station without the DAQ application: nothing is installed on the process control.
class SetsWithoutMarokin : public ::testing::Test {
protected:
    TScopedOptions FOptions;
    // The host is created before FProcessControl, which takes it in its initializer. With no
    // application installed on it, the error strings checked in this fixture's tests contain
    // "Marokin is not installed".
    std::shared_ptr<station::TSimulatedMarokinHost> FHost = std::make_shared<station::TSimulatedMarokinHost>();
    platform::process::TScopedProcessControl FProcessControl{FHost};
    drivertests::TScratchTemplates FTemplates;
    drivertests::TDialogRecorder FDialogs;
    core::TScopedClock FClock{std::make_shared<drivertests::TCompressedClock>()};
};

TEST_F(SetsWithoutMarokin, SettingsFileLoadsClampedValuesAndProps)
{
    TStandardExternalDevices devices;
    LoadSettings(devices, QStringLiteral(
        "<Velmora><ExternalDevices><StandardExtDevices>"
        "<General><DueDateWarningDays>300</DueDateWarningDays></General>"
        "<Marokin><Visible>True</Visible><FileName>/opt/m/Marokin.exe</FileName><DefaultPath>False</DefaultPath></Marokin>"
        "<Calibrator><SerialPort>/dev/ttyS7</SerialPort><DueDate>01.03.2027</DueDate></Calibrator>"
        "<Multimeter><Type>0</Type><Address>127.0.0.1</Address></Multimeter>"
        "<TestBoard><Type>3</Type></TestBoard>"
        "</StandardExtDevices></ExternalDevices></Velmora>"));
    // The file asks for 300 days and the set keeps 255, its upper limit, instead of rejecting the
    // value.
    EXPECT_EQ(devices.DueDateWarningDays(), 255);
    EXPECT_TRUE(devices.MarokinVisible());
    EXPECT_FALSE(devices.MarokinDefaultPath());
    EXPECT_EQ(devices.MarokinFilenameAbsPath(), QStringLiteral("/opt/m/Marokin.exe"));
    // The Calibrator element fills the signal generator's props. Its date is read as day, month,
    // year, so 01.03.2027 is the first of March.
    EXPECT_EQ(devices.SigGenProps().ComPort(), QStringLiteral("/dev/ttyS7"));
    EXPECT_EQ(devices.SigGenProps().DueDate(), core::EncodeDate(2027, 3, 1));
    EXPECT_EQ(devices.MultimeterProps().MultimeterType(), mtAgilent34410A);
    EXPECT_EQ(devices.DuvEziProps().DuvEziType(), cbtDuvEzi3);

    TStandardExternalDevices defaults;
    // An empty element leaves the defaults in force, here 21 days and the default application
    // path.
    LoadSettings(defaults, QStringLiteral("<Velmora><ExternalDevices><StandardExtDevices/></ExternalDevices></Velmora>"));
    EXPECT_EQ(defaults.DueDateWarningDays(), 21);
    EXPECT_TRUE(defaults.MarokinDefaultPath());
    EXPECT_EQ(defaults.MarokinFilename(), QStringLiteral("..\\Marokin\\Marokin.exe")) << "the default path";
    // The stored default is relative and uses backslashes. The absolute form resolves it against
    // the current directory, with forward slashes and without the "..".
    EXPECT_EQ(defaults.MarokinFilenameAbsPath(), QDir::cleanPath(QDir::current().absoluteFilePath("../Marokin/Marokin.exe")));
}

// The clamps' trigger device belongs to the high-current set: read from its element, written back
// only when set.
TEST_F(SetsWithoutMarokin, TheHighCurrentSetKeepsTheClampTriggerDevice)
{
    for (const QString& serial : {QStringLiteral("D0C45C17"), QString()}) {
        SCOPED_TRACE(serial.toStdString());
        core::TXMLSetup setup;
        // In the second round the element is missing altogether rather than present and empty, and
        // the set has to return an empty serial number for it.
        const QString element = serial.isEmpty() ? QString()
                                                 : QStringLiteral("<ClampTriggerDeviceSerial>%1</ClampTriggerDeviceSerial>").arg(serial);
        ASSERT_TRUE(setup.LoadFromString(
            QStringLiteral("<Velmora><ExternalDevices><HighCurrentExtDevices>%1</HighCurrentExtDevices></ExternalDevices></Velmora>")
                .arg(element),
            true));
        THighCurrentExternalDevices devices;
        devices.UpdateXML(setup, setup.GetNode(QStringLiteral("ExternalDevices/HighCurrentExtDevices"), false), false);
        EXPECT_EQ(devices.ClampTriggerDeviceSerial(), serial);

        core::TXMLSetup written;
        written.CreateXmlDocument(QStringLiteral("Velmora"), 1);
        // UpdateXML serves both directions, and the write flag of the setup decides which. It has
        // to be set before the call, or the set would read from the new document instead of
        // filling it.
        written.SetWrite(true);
        devices.UpdateXML(written, written.UpdateNode(written.StartNode(), QStringLiteral("HighCurrentExtDevices")), false);
        QString text;
        written.SaveToString(text, false);
        // One check covers both rounds: the element must appear for the set serial number and must
        // be missing for the empty one.
        EXPECT_EQ(text.contains(QStringLiteral("ClampTriggerDeviceSerial")), !serial.isEmpty()) << text.toStdString();
    }
}

TEST_F(SetsWithoutMarokin, SimulationCreatesConnectedSimulatedInstrumentsAndReportsOnlyTheApplication)
{
    // The options and the board type come before ApplySettings, because that call creates the
    // instruments from them.
    FOptions->SetSimulationEnabled(true);
    FOptions->SetMeasurementStoringEnabled(true);
    TStandardExternalDevices devices;
    devices.DuvEziProps().SetDuvEziType(cbtDuvEzi2);
    devices.ApplySettings();

    ASSERT_NE(dynamic_cast<TSimulatedSignalGenerator*>(devices.SigGen()), nullptr);
    ASSERT_NE(dynamic_cast<TSimulatedMultimeter*>(devices.Multimeter()), nullptr);
    // The function generator keeps its Keysight class in simulation, while the signal generator
    // and the multimeter are replaced by simulated classes. It still counts as connected.
    ASSERT_NE(dynamic_cast<TKeysight33500FunctionGenerator*>(devices.FuncGen()), nullptr);
    ASSERT_NE(dynamic_cast<TDuvEziV2*>(devices.TestBoard()), nullptr);
    EXPECT_TRUE(devices.SigGen()->IsConnected());
    EXPECT_TRUE(devices.Multimeter()->IsConnected());
    EXPECT_TRUE(devices.FuncGen()->IsConnected());
    // The board keeps the class of its configured type, and the simulation sits in its interface.
    EXPECT_TRUE(devices.TestBoard()->Interface().IsSimulated());
    EXPECT_TRUE(devices.TestBoard()->IsConnected());
    // The storing option is handed on to the application's wrapper even though no application is
    // installed.
    EXPECT_TRUE(devices.Marokin().StoreMarokinData());

    QString errors;
    devices.GetExternalDevicesErrorsString(errors);
    EXPECT_EQ(errors, QStringLiteral("Marokin is not installed")) << "only the application, no folder or platform checks";

    // The mode can be switched here because TScopedOptions has turned internal mode on. Applying
    // again must remove the drivers created by the first call, not just skip creating new ones.
    FOptions->SetCalibrationMode(core::cmHighCurrent);
    devices.ApplySettings();
    EXPECT_EQ(devices.SigGen(), nullptr) << "the other mode's set holds no drivers";
    EXPECT_EQ(devices.TestBoard(), nullptr);
    SetStandardExternalDevices(&devices);
    EXPECT_EQ(&StandardExternalDevices(), &devices);
    // The registration is undone before the local set goes out of scope; the accessor would
    // otherwise refer to a destroyed object.
    SetStandardExternalDevices(nullptr);
}

TEST_F(SetsWithoutMarokin, ResultFileRecordsOfTheFlaggedInstruments)
{
    FOptions->SetSimulationEnabled(true);
    TStandardExternalDevices devices;
    // The due date is set on the props and turns up in the record below, although the instrument
    // itself is simulated.
    devices.SigGenProps().SetDueDate(core::EncodeDate(2027, 3, 1));
    devices.ApplySettings();
    core::TXMLSetup setup;
    setup.CreateXmlDocument(QStringLiteral("Result"), 1);
    core::TVzNode* root = setup.StartNode();
    // Three of the six flags are true but two records are written. The board comes first and the
    // calibrator second, and the index checks below depend on that order.
    devices.WriteXML(setup, root, true, true, false, false, true, false);
    ASSERT_EQ(setup.GetChildCount(root), 2) << "a timing source without serial number or name writes nothing";
    // Looks up a named element in the record at the given position and returns its text.
    auto text = [&](int AIndex, const char* AName) {
        return setup.GetNodeText(setup.FindNode(setup.GetChild(root, AIndex), QLatin1String(AName)));
    };
    EXPECT_EQ(text(0, "DeviceName"), QStringLiteral("Simulated board"));
    EXPECT_EQ(text(0, "DeviceDescription"), QStringLiteral("Calibration board"));
    EXPECT_EQ(text(1, "DeviceName"), QStringLiteral("Simulator"));
    EXPECT_EQ(text(1, "DeviceDescription"), QStringLiteral("Calibrator"));
    EXPECT_EQ(text(1, "DueDate"), QStringLiteral("01.03.2027"));
}

TEST_F(SetsWithoutMarokin, HighCurrentSimulationLeavesUnusedPositionsUnconnected)
{
    FOptions->SetSimulationEnabled(true);
    FOptions->SetCalibrationMode(core::cmHighCurrent);
    THighCurrentExternalDevices devices;
    // The flag is cleared before ApplySettings, which then still creates the multimeter but does
    // not connect it.
    devices.UUTMultimeterProps().SetUsed(false);
    devices.ApplySettings();
    ASSERT_NE(devices.ChromaSignalGenerator(), nullptr);
    ASSERT_NE(devices.UUTMultimeter(), nullptr);
    EXPECT_TRUE(devices.ChromaSignalGenerator()->IsConnected());
    EXPECT_TRUE(devices.ReferenceMultimeter()->IsConnected());
    EXPECT_FALSE(devices.UUTMultimeter()->IsConnected()) << "exists but stays unconnected";
    EXPECT_EQ(devices.TDKLambdaHelperSigGenProps().Name(), QStringLiteral("Simulator"));
    QString errors;
    devices.GetExternalDevicesErrorsString(errors);
    // The unconnected UUT multimeter is missing from the error string because it is marked as
    // unused; a used one would have to be connected.
    EXPECT_EQ(errors, QStringLiteral("Marokin is not installed"));
}

TEST_F(SetsWithoutMarokin, RealModeWithoutInstrumentsListsWhatIsMissing)
{
    struct TCase {
        TDuvEziType Type;
        const char* Expected;
    };
    // The two board types differ in one entry: an unconnected cbtDuvEzi2 adds "Cal box not
    // connected", while cbtDuvEzi1v1 adds nothing. The entries keep a fixed order, with the
    // application last.
    const TCase cases[] = {
        {cbtDuvEzi1v1, "Signal generator not connected | Multimeter not connected | Function generator not connected"
                       " | Marokin is not installed"},
        {cbtDuvEzi2, "Signal generator not connected | Multimeter not connected | Function generator not connected"
                     " | Cal box not connected | Marokin is not installed"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(int(c.Type));
        // Each case gets a new set, so no driver or connection of the previous board type carries
        // over.
        TStandardExternalDevices devices;
        devices.DuvEziProps().SetDuvEziType(c.Type);
        devices.MultimeterProps().SetMultimeterType(mtAgilent34410A);
        devices.MultimeterProps().SetIPAddress(QStringLiteral("127.0.0.1"));
        devices.FuncGenProps().SetIPAddress(QStringLiteral("127.0.0.1"));
        devices.FuncGenProps().SetPort(1); // nothing listens there
        devices.ApplySettings();
        // The driver exists although its connect failed, so callers must look at IsConnected and
        // not at the pointer alone.
        auto* multimeter = dynamic_cast<TAgilent34410A*>(devices.Multimeter());
        ASSERT_NE(multimeter, nullptr);
        EXPECT_EQ(multimeter->DeviceInterface()->IPAddress(), QStringLiteral("127.0.0.1"));
        // No port was set for the multimeter, so 5025 is the default that reaches the interface
        // together with the configured address.
        EXPECT_EQ(multimeter->DeviceInterface()->Port(), 5025);
        EXPECT_FALSE(devices.TestBoard()->Interface().IsSimulated());
        QString errors;
        devices.GetExternalDevicesErrorsString(errors);
        EXPECT_EQ(errors, QLatin1String(c.Expected));
    }
}

// The function generator's connect sends into a connection the instrument has closed: the set
// does not raise, it reports the generator as not connected, and applying again works as well.
TEST_F(SetsWithoutMarokin, AFunctionGeneratorThatClosesTheConnectionIsReportedNotConnected)
{
    TAcceptAndClosePeer peer;
    ASSERT_TRUE(peer.Start());
    TStandardExternalDevices devices;
    devices.DuvEziProps().SetDuvEziType(cbtDuvEzi1v1);
    // With the multimeter on a serial type, the function generator is the one network instrument
    // left, and the peer's count belongs to it.
    devices.MultimeterProps().SetMultimeterType(mtAgilent34401A); // no serial port: nothing opened
    devices.FuncGenProps().SetIPAddress(peer.Address());
    devices.FuncGenProps().SetPort(peer.Port());
    // The second round applies the settings to a set that already holds a failed generator, which
    // must neither raise nor block a new attempt.
    for (int round = 1; round <= 2; ++round) {
        SCOPED_TRACE(round);
        EXPECT_NO_THROW(devices.ApplySettings());
        // Each apply makes exactly one connection, so the count equals the round. A retry within
        // the set would show up here as a higher number.
        EXPECT_EQ(peer.Accepted(), round);
        ASSERT_NE(devices.FuncGen(), nullptr);
        EXPECT_EQ(devices.FuncGen()->DeviceInterface()->IPAddress(), QStringLiteral("127.0.0.1"));
        // The connection itself was accepted, yet the generator must not count as connected,
        // because the exchange over it failed.
        EXPECT_FALSE(devices.FuncGen()->IsConnected());
        QString errors;
        devices.GetExternalDevicesErrorsString(errors);
        EXPECT_EQ(errors, QStringLiteral("Signal generator not connected | Multimeter not connected | Function generator "
                                         "not connected | Marokin is not installed"));
    }
}

// Real mode against the station: calibrator, 34401A and test board on pseudo-terminals, the
// function generator on a loopback port.
TEST_F(SetsWithoutMarokin, RealModeConnectsTheDriversOfThePropsToTheStation)
{
    // Simulators and endpoints are declared before the set, so the set and its drivers are
    // destroyed first and can still talk to them while closing.
    station::TSimulatedFlukeCalibrator calibrator;
    // A short settling time keeps the calibrator from holding up the test.
    calibrator.SetSettlingTimeMs(20);
    station::TPtyInstrumentEndpoint calibratorPort;
    calibratorPort.SetAnswerFunction(calibrator.AnswerFunction());
    ASSERT_TRUE(calibratorPort.Start());
    station::TSimulatedAgilentMultimeter multimeter(station::smm34401A);
    station::TPtyInstrumentEndpoint multimeterPort;
    multimeterPort.SetAnswerFunction(multimeter.AnswerFunction());
    ASSERT_TRUE(multimeterPort.Start());
    station::TSimulatedKeysightFunctionGenerator generator;
    station::TTcpInstrumentEndpoint generatorPort;
    generatorPort.SetAnswerFunction(generator.AnswerFunction());
    ASSERT_TRUE(generatorPort.Start());
    station::TSimulatedTestBoard board(2);
    station::TPtyInstrumentEndpoint boardPort;
    // The board's endpoint is switched to byte framing before it starts; the other three endpoints
    // keep their default framing.
    boardPort.SetFraming(station::ifBytes);
    boardPort.SetAnswerFunction(board.AnswerFunction());
    ASSERT_TRUE(boardPort.Start());

    TStandardExternalDevices devices;
    devices.SigGenProps().SetComPort(calibratorPort.PortName());
    devices.MultimeterProps().SetMultimeterType(mtAgilent34401A);
    devices.MultimeterProps().SetComPort(multimeterPort.PortName());
    devices.MultimeterProps().SetSerialNumber(QStringLiteral("MY4711"));
    devices.FuncGenProps().SetIPAddress(generatorPort.Address());
    devices.FuncGenProps().SetPort(generatorPort.Port());
    // The board type matches the simulated board, which was created with 2.
    devices.DuvEziProps().SetDuvEziType(cbtDuvEzi2);
    devices.DuvEziProps().SetComPort(boardPort.PortName());
    devices.ApplySettings();

    ASSERT_NE(dynamic_cast<TFlukeSignalGenerator*>(devices.SigGen()), nullptr);
    ASSERT_NE(dynamic_cast<TAgilent34401A*>(devices.Multimeter()), nullptr);
    ASSERT_NE(dynamic_cast<TKeysight33500FunctionGenerator*>(devices.FuncGen()), nullptr);
    ASSERT_NE(dynamic_cast<TDuvEziV2*>(devices.TestBoard()), nullptr);
    EXPECT_TRUE(devices.SigGen()->IsConnected());
    EXPECT_TRUE(devices.Multimeter()->IsConnected());
    EXPECT_TRUE(devices.FuncGen()->IsConnected());
    EXPECT_TRUE(devices.TestBoard()->IsConnected());
    // Applying the settings opens one connection to the generator and keeps it, with no separate
    // probe beforehand.
    EXPECT_EQ(generatorPort.ConnectionCount(), 1);
    QString errors;
    devices.GetExternalDevicesErrorsString(errors);
    EXPECT_EQ(errors, QStringLiteral("Marokin is not installed"));
    // A successful connect must not ask the user anything, and if it does, the recorded texts are
    // printed with the failure.
    EXPECT_TRUE(FDialogs.Messages().isEmpty()) << FDialogs.Messages().join('|').toStdString();
}

TEST(ExternalDevicesDueDates, WarningsFollowTheWarningDays)
{
    TScopedOptions options;
    TStandardExternalDevices devices;
    // The expected texts below depend on the limit of 21 days, so a changed default stops the test
    // here.
    ASSERT_EQ(devices.DueDateWarningDays(), 21);
    const core::TDateTime today = core::EncodeDate(2026, 5, 4);
    // The time of day shows how days are counted: whole days left plus one. For a due date of
    // today + 20 there are 19.4 days left, which gives 19 + 1 = 20 and a warning. For today + 21
    // it is 20.4, which gives 21 and no warning.
    const core::TDateTime now = today + 0.6; // during the day
    struct TCase {
        core::TDateTime Due;
        const char* Expected;
    };
    // A device expires at the start of its due date, so the due day itself already counts as
    // expired. A date of 0 is treated as expired too.
    const TCase cases[] = {
        {today + 25, ""},
        {today + 20, "Multimeter calibration will expire in 20 days."},
        {today + 21, ""}, // 20 whole days + 1 is not below 21
        {today + 10, "Multimeter calibration will expire in 10 days."},
        {today + 1, "Multimeter calibration will expire in 1 days."},
        {today, "Multimeter calibration has expired."},
        {today - 1, "Multimeter calibration has expired."},
        {0, "Multimeter calibration has expired."},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Due - today);
        EXPECT_EQ(devices.DueDateWarning(QStringLiteral("Multimeter"), c.Due, now), QLatin1String(c.Expected));
    }

    // The list takes the current time itself, so these dates are relative to today. The signal
    // generator is listed before the multimeter.
    devices.SigGenProps().SetDueDate(core::Date() + 10);
    devices.MultimeterProps().SetDueDate(core::Date());
    EXPECT_EQ(devices.CreateAndGetDueDateWarningsList(),
              (QStringList{"Signal generator calibration will expire in 10 days.", "Multimeter calibration has expired."}));
}

TEST(ExternalDevicesAccessors, UnassignedSetsStopWithTheirMessages)
{
    // This relies on no set being registered, which is why the tests that register one reset it to
    // null. Any exception other than EAssertionFailed passes the catch and fails the test.
    try {
        StandardExternalDevices();
        FAIL() << "no exception";
    } catch (const core::EAssertionFailed& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("StandardExternalDevices object is not assigned."));
    }
    try {
        HighCurrentExternalDevices();
        FAIL() << "no exception";
    } catch (const core::EAssertionFailed& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("HighCurrentExternalDevices object is not assigned."));
    }
}

// The set's wrapper started against the simulated DAQ application; dialogs answered with their
// defaults as in automation mode.
class SetsOnMarokinStation : public daq::stationtest::TMarokinStationTest {
protected:
    // The base fixture must not start the application itself, because these tests start it through
    // the wrapper of the set under test.
    bool StartsApplication() const override { return false; }
    void StartSetApplication(TExternalDevices& ADevices)
    {
        ADevices.Marokin().Init(FExecutable, false, 7);
        ASSERT_TRUE(ADevices.Marokin().StartMarokin());
        // The application object is fetched from the host after the start, since the start is what
        // creates it.
        FApp = FHost->App();
        ASSERT_TRUE(FApp);
        FApp->SetAcquisitionStartDelayMs(0);
    }
    TScopedOptions FOptions;
};

TEST_F(SetsOnMarokinStation, CrashHandlerRestartsAnswersFalseAndLogsTheHandledLine)
{
    FOptions->SetMarokinRestartEnabled(true);
    THighCurrentExternalDevices devices;
    StartSetApplication(devices);
    // The crashed application is kept for comparison, to show below that the host now runs a
    // different one.
    const auto crashed = FApp;
    crashed->Crash();
    // Clearing the log after the crash leaves just the lines written while the failed call is
    // handled.
    ClearLog();
    // Nothing notices the crash until this call reaches the application. The handler then asks,
    // restarts and lets the call run again, so the caller sees a normal return.
    EXPECT_NO_THROW(devices.Marokin().Stop()) << "the call is repeated on the restarted application";
    EXPECT_EQ(devices.Marokin().Controller().RestartCount(), 1);
    EXPECT_NE(FHost->App(), crashed);
    // There are two dialogs, the question before the restart and the success message after it.
    ASSERT_EQ(FDialogs.size(), 2);
    EXPECT_EQ(FDialogs[0], QStringLiteral("MarokinX has crashed or terminated.\r\nDo you want to restart and continue?"));
    EXPECT_TRUE(FDialogs[1].startsWith(QStringLiteral("MarokinX has been restarted successfully.")));
    const QString handled = NewProcedureLines().filter(QStringLiteral("Exception=")).join('\n');
    EXPECT_TRUE(handled.contains(QStringLiteral("Exception=EOleException ExceptionType=1 Message=")));
    EXPECT_TRUE(handled.contains(QStringLiteral("Restart=True RestartCount=1 Handled=True"))) << handled.toStdString();
}

TEST_F(SetsOnMarokinStation, CrashHandlerOutcomesByKindAndOption)
{
    THighCurrentExternalDevices devices;
    StartSetApplication(devices);
    const core::TExtendedLogData logData = core::TExtendedLogData::Create("Unit", "TClass", "Call");
    const core::Exception error(QStringLiteral("bad value"));

    // Another kind: Ignore (the default) repeats the call without a restart.
    FOptions->SetMarokinRestartEnabled(true);
    ClearLog();
    // False means that the exception is handled and the call is to be repeated; true, as in the
    // second half, means that it is to be raised again.
    EXPECT_FALSE(devices.HandleMarokinException(error, daq::detErrorUnknown, logData));
    ASSERT_EQ(FDialogs.size(), 1);
    EXPECT_TRUE(FDialogs[0].startsWith(QStringLiteral("MarokinX has encountered the following error: \r\nbad value\r\n")));
    EXPECT_TRUE(FHost->App() == FApp) << "no restart";
    // The line starts with the three parts of logData joined by dots. Handled=True goes with the
    // returned false, and the count stays 0 because nothing was restarted.
    EXPECT_TRUE(NewProcedureLines().join('\n').contains(
        QStringLiteral("Unit.TClass.Call: Exception=Exception ExceptionType=0 Message=bad value Restart=False "
                       "RestartCount=0 Handled=True")));

    // Restarts off: the application is killed and the exception re-raised.
    FOptions->SetMarokinRestartEnabled(false);
    ClearLog();
    // This half comes second because the handler ends the application that the first half still
    // needs.
    EXPECT_TRUE(devices.HandleMarokinException(error, daq::detErrorRemoteProcedureCall, logData));
    // The recorder still holds the dialog of the first half, so a size of 1 means that none was
    // added.
    EXPECT_EQ(FDialogs.size(), 1) << "no dialog";
    EXPECT_TRUE(FHost->RunningApps().empty());
    EXPECT_TRUE(NewProcedureLines().join('\n').contains(QStringLiteral("Restart=False RestartCount=0 Handled=False")));
}

TEST_F(SetsOnMarokinStation, ConnectDuvEziTakesTheFirstCanPortOfTheApplication)
{
    FOptions->SetSimulationEnabled(true);
    TStandardExternalDevices devices;
    devices.ApplySettings();
    // No board type was set, so this is the class that belongs to the default type.
    ASSERT_NE(dynamic_cast<TDuvEziV1*>(devices.TestBoard()), nullptr);
    // 3 is neither of the results expected below, so both the -1 and the 0 must have been written
    // by ConnectDuvEzi.
    devices.TestBoard()->Interface().SetDeviceCanPortIndex(3);
    devices.ConnectDuvEzi();
    EXPECT_EQ(devices.TestBoard()->Interface().DeviceCanPortIndex(), -1) << "no application attached";
    devices.Marokin().Init(FExecutable, false, 7);
    ASSERT_TRUE(devices.Marokin().StartMarokin());
    devices.ConnectDuvEzi();
    // With the application running, the same call finds its first CAN port, index 0.
    EXPECT_EQ(devices.TestBoard()->Interface().DeviceCanPortIndex(), 0);
    EXPECT_TRUE(devices.TestBoard()->IsConnected());
}

TEST_F(SetsOnMarokinStation, HBridgeWritesOffThenThePolarityAndSkipsMissingOrUnusedChannels)
{
    std::vector<std::pair<QString, double>> writes;
    // The hook has to be set before the application starts, because the channels are added at the
    // moment the application is created.
    FHost->SetOnAppCreated([&](station::TSimulatedMarokin& AApp) {
        for (int i = 1; i <= 4; ++i) {
            if (i == 3)
                continue; // "1-DO3" does not exist
            auto channel = AApp.AddChannel(station::sgDigitalOutput, QStringLiteral("1-DO%1").arg(i), "D0001");
            channel->SetOnOutput([&writes](station::TSimulatedChannel& AChannel, double AValue) {
                writes.emplace_back(AChannel.Name(), AValue);
            });
        }
    });
    THighCurrentExternalDevices devices;
    StartSetApplication(devices);

    devices.SetHBridgeChannels(hbmHigh);
    // The first three writes are the off pattern, the last three the pattern for high. The missing
    // "1-DO3" is left out of both passes and does not stop the channels after it.
    const std::vector<std::pair<QString, double>> expected = {
        {"1-DO1", 1}, {"1-DO2", 0}, {"1-DO4", 0}, {"1-DO1", 1}, {"1-DO2", 1}, {"1-DO4", 1}};
    EXPECT_EQ(writes, expected);

    writes.clear();
    // A channel that exists but is not used is skipped in the same way, which leaves two writes
    // per pass.
    FApp->ChannelNamed(QStringLiteral("1-DO2"))->SetUsed(false);
    devices.SetHBridgeChannels(hbmLow);
    // Both polarities begin with the same off pattern. Compared with high, low then sets "1-DO1"
    // to 0 instead of 1 and keeps "1-DO4" at 1.
    const std::vector<std::pair<QString, double>> low = {{"1-DO1", 1}, {"1-DO4", 0}, {"1-DO1", 0}, {"1-DO4", 1}};
    EXPECT_EQ(writes, low);
}

// At a high-current station the procedures start the application through the standard set's
// wrapper; the high-current set's bridge still reaches its relays.
TEST_F(SetsOnMarokinStation, HBridgeReachesTheApplicationTheStandardSetStarted)
{
    std::vector<std::pair<QString, double>> writes;
    FHost->SetOnAppCreated([&](station::TSimulatedMarokin& AApp) {
        for (int i = 1; i <= 4; ++i) {
            auto channel = AApp.AddChannel(station::sgDigitalOutput, QStringLiteral("1-DO%1").arg(i), "D0001");
            channel->SetOnOutput([&writes](station::TSimulatedChannel& AChannel, double AValue) {
                writes.emplace_back(AChannel.Name(), AValue);
            });
        }
    });
    TStandardExternalDevices standard;
    THighCurrentExternalDevices devices;
    // The helper's own ASSERTs end only the helper, so this wrapper stops the test as well if the
    // application did not start.
    ASSERT_NO_FATAL_FAILURE(StartSetApplication(standard));
    // The bridge's own wrapper has never been initialised, so the writes below can only go through
    // the registered standard set.
    EXPECT_FALSE(devices.Marokin().Initialized());

    SetStandardExternalDevices(&standard);
    devices.SetHBridgeChannels(hbmHigh);
    // The global registration is cleared while the local set still exists, and before the
    // comparison, so a failure cannot leave it behind.
    SetStandardExternalDevices(nullptr);
    // With all four channels present the full patterns are visible: off is 1, 0, 1, 0 and high is
    // 1, 1, 0, 1, each written in channel order.
    const std::vector<std::pair<QString, double>> expected = {{"1-DO1", 1}, {"1-DO2", 0}, {"1-DO3", 1}, {"1-DO4", 0},
                                                              {"1-DO1", 1}, {"1-DO2", 1}, {"1-DO3", 0}, {"1-DO4", 1}};
    EXPECT_EQ(writes, expected);
}

} // namespace
} // namespace velmora::instruments
