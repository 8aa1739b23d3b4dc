// The station's instrument simulators as command models: the calibrator's answer form, standby
// rules and settling, and the multimeter's ranges, readings and sample blocks; the endpoints that
// host them cost nothing while idle.
#include "platform/station/instruments/InstrumentHost.h"
#include "platform/station/instruments/SimulatedAgilentMultimeter.h"
#include "platform/station/instruments/SimulatedFlukeCalibrator.h"
#include "platform/station/instruments/SimulatedScpiText.h"

#include "support/QtPrinters.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QString>
#include <QStringList>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>
#include <set>
#include <thread>
#include <vector>

namespace velmora::platform::station {
namespace {

TEST(SimulatedFlukeCalibrator, EchoesAnswersAndEndsWithThePrompt)
{
    TSimulatedFlukeCalibrator calibrator(QStringLiteral("5520A"));
    EXPECT_EQ(calibrator.ReceiveLine(QStringLiteral("*IDN?")),
              QByteArray("*IDN?\r\nFLUKE,5520A,9100123,1.10+1.3+2.0+*\r\n>"));
    EXPECT_EQ(calibrator.ReceiveLine(QStringLiteral("OUT 1V")), QByteArray("OUT 1V\r\n>"));
    EXPECT_EQ(calibrator.ReceiveLine(QStringLiteral("OUT?")),
              QByteArray("OUT?\r\n+1.00000000E+00,V,+0.00000000E+00,0,+0.00000000E+00\r\n>"));
    calibrator.SetEcho(false);
    EXPECT_EQ(calibrator.ReceiveLine(QStringLiteral("*OPC?")), QByteArray("1\r\n>"));
    calibrator.SetSilent(true);
    EXPECT_EQ(calibrator.ReceiveLine(QStringLiteral("*OPC?")), QByteArray());
}

TEST(SimulatedFlukeCalibrator, DropsToStandbyWhereTheInstrumentDoes)
{
    struct TCase {
        const char* Model;
        const char* From; // the output in operate before the change
        const char* To;
        bool StaysInOperate;
    };
    const TCase cases[] = {
        {"5520A", "OUT 10V", "OUT 40V, 1000HZ", false}, // threshold and DC to AC
        {"5520A", "OUT 10V", "OUT 32V", true},
        {"5520A", "OUT 10V", "OUT 33V", false},
        {"5520A", "OUT 1V, 50HZ", "OUT 1V, 0HZ", false},   // AC to DC
        {"5520A", "OUT 1V, 50HZ", "OUT 2V, 60HZ", true},
        {"5720A", "OUT 20V", "OUT 25V", false},
        {"5720A", "OUT 25V", "OUT 30V", true},
        {"5520A", "OUT 2A", "OUT 3A", false},              // onto the 20 A terminal
        {"5540A", "OUT 3A", "OUT 3.05A", true},            // dedicated terminal from 3.1 A
        {"5720A", "OUT 1A", "OUT 5A", true},
        {"5520A", "OUT 1V", "OUT 1A", true},               // into current: no standby
        {"5520A", "OUT 1V", "OUT 100OHM", false},
        {"5520A", "OUT 100OHM", "OUT 200OHM", true},
        {"5540A", "OUT 100CEL", "OUT 200CEL", false},      // every temperature starts in standby
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(std::string(c.Model) + " " + c.From + " -> " + c.To);
        TSimulatedFlukeCalibrator calibrator(QLatin1String(c.Model));
        calibrator.ReceiveLine(QLatin1String(c.From));
        calibrator.ReceiveLine(QStringLiteral("OPER"));
        ASSERT_TRUE(calibrator.IsOperate());
        calibrator.ReceiveLine(QLatin1String(c.To));
        EXPECT_EQ(calibrator.IsOperate(), c.StaysInOperate);
    }
}

TEST(SimulatedFlukeCalibrator, SettledBitFollowsTheSettlingTimeOnItsTimeSource)
{
    auto now = std::make_shared<std::atomic<std::int64_t>>(0);
    TSimulatedFlukeCalibrator calibrator(QStringLiteral("5520A"), [now] { return now->load(); });
    calibrator.SetEcho(false);
    calibrator.SetSettlingTimeMs(100);
    calibrator.ReceiveLine(QStringLiteral("OUT 1V"));
    EXPECT_EQ(calibrator.ReceiveLine(QStringLiteral("ISR?")), QByteArray("0\r\n>"));
    *now = 100;
    EXPECT_EQ(calibrator.ReceiveLine(QStringLiteral("ISR?")), QByteArray("4096\r\n>"));
    calibrator.SetNeverSettles(true);
    EXPECT_EQ(calibrator.ReceiveLine(QStringLiteral("ISR?")), QByteArray("0\r\n>"));
    EXPECT_EQ(calibrator.AppliedValue(), 0.0) << "standby applies nothing";
}

TEST(SimulatedAgilentMultimeter, AutorangesReportsOverloadAndSendsSampleBlocks)
{
    std::int64_t now = 1000;
    TSimulatedAgilentMultimeter meter(smm34410A, [&now] { return now; });
    meter.SetMeasuredValue(smfDCVoltage, 5);
    EXPECT_EQ(meter.ReceiveLine(QStringLiteral("CONF:VOLT:DC")), QByteArray());
    EXPECT_EQ(meter.ReceiveLine(QStringLiteral("READ?")), QByteArray("+5.00000000E+00\n"));
    EXPECT_EQ(meter.ReceiveLine(QStringLiteral("SENS:VOLT:DC:RANG?")), QByteArray("+1.00000000E+01\n"));
    meter.ReceiveLine(QStringLiteral("CONF:VOLT:DC 1"));
    EXPECT_EQ(meter.ReceiveLine(QStringLiteral("READ?")), QByteArray("+9.90000000E+37\n")) << "5 V on the 1 V range";

    // Timed samples every 10 ms: "R?" hands out (and erases) the ones taken so far.
    meter.ReceiveLine(QStringLiteral("SAMP:COUN 3;:SAMP:SOUR TIM;:SAMP:TIM 0.01;:INIT"));
    const QString first = QString::fromLatin1(meter.ReceiveLine(QStringLiteral("R?"))).trimmed();
    EXPECT_EQ(first.mid(4).split(QLatin1Char(',')).size(), 1) << first.toStdString();
    now += 20;
    const QString block = QString::fromLatin1(meter.ReceiveLine(QStringLiteral("R?"))).trimmed();
    ASSERT_TRUE(block.startsWith(QStringLiteral("#2")));
    EXPECT_EQ(block.mid(2, 2).toInt(), block.size() - 4) << "the length digits count the data bytes";
    EXPECT_EQ(block.mid(4).split(QLatin1Char(',')).size(), 2);
    EXPECT_EQ(meter.ReceiveLine(QStringLiteral("R?")), QByteArray("#10\n")) << "nothing left";
}

TEST(SimulatedAgilentMultimeter, EachModelAcceptsOnlyItsOwnCommandForms)
{
    TSimulatedAgilentMultimeter meter34401(smm34401A);
    meter34401.ReceiveLine(QStringLiteral("VOLT:IMP:AUTO ON"));
    EXPECT_EQ(meter34401.ReceiveLine(QStringLiteral("SYST:ERR?")), QByteArray("-113,\"Undefined header\"\r\n"));
    meter34401.ReceiveLine(QStringLiteral("INP:IMP:AUTO ON"));
    EXPECT_EQ(meter34401.ReceiveLine(QStringLiteral("SYST:ERR?")), QByteArray("+0,\"No error\"\r\n"));
    EXPECT_TRUE(meter34401.State().InputImpedanceAuto);

    TSimulatedAgilentMultimeter meter34410(smm34410A);
    meter34410.ReceiveLine(QStringLiteral("TRIG:SOUR EXT;SLOP POS"));
    EXPECT_EQ(meter34410.ReceivedCommands(), (QStringList{"TRIG:SOUR EXT", "TRIG:SLOP POS"}));
    EXPECT_TRUE(meter34410.State().ExternalTrigger);
}

// The processor time of this process, in milliseconds.
// The threads of this process, by id.
std::set<QString> InstrumentTestThreads()
{
    const QStringList ids = QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    return {ids.begin(), ids.end()};
}

// Processor time in milliseconds the given threads have spent so far (the scheduler's own count,
// in nanoseconds); a thread that has ended counts 0.
double InstrumentTestThreadsCpuMs(const std::set<QString>& AThreads)
{
    double total = 0;
    for (const QString& id : AThreads) {
        QFile file(QStringLiteral("/proc/self/task/%1/schedstat").arg(id));
        if (file.open(QIODevice::ReadOnly))
            total += QString::fromLatin1(file.readAll()).section(QLatin1Char(' '), 0, 0).toDouble() / 1e6;
    }
    return total;
}

TEST(InstrumentEndpoints, IdleEndpointsWaitWithoutWakingAndStillSendAtOnce)
{
    // Only the endpoints' own threads are measured: threads that earlier tests of this process left
    // behind, and the machine's load, would count in the process's time too.
    const std::set<QString> earlierThreads = InstrumentTestThreads();
    std::vector<std::unique_ptr<TInstrumentEndpoint>> endpoints;
    TTcpInstrumentEndpoint* tcp = nullptr;
    for (int i = 0; i < 4; ++i) {
        endpoints.push_back(std::make_unique<TPtyInstrumentEndpoint>());
        auto network = std::make_unique<TTcpInstrumentEndpoint>();
        tcp = network.get();
        endpoints.push_back(std::move(network));
    }
    for (auto& endpoint : endpoints)
        ASSERT_TRUE(endpoint->Start());
    // A client on one of them, so that the connected loop idles too.
    const int client = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(tcp->Port());
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::connect(client, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    for (int wait = 0; wait < 200 && tcp->ConnectionCount() == 0; ++wait)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));

    std::set<QString> endpointThreads;
    for (const QString& id : InstrumentTestThreads())
        if (earlierThreads.count(id) == 0)
            endpointThreads.insert(id);
    ASSERT_GE(endpointThreads.size(), endpoints.size());
    const double before = InstrumentTestThreadsCpuMs(endpointThreads);
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    const double idleMs = InstrumentTestThreadsCpuMs(endpointThreads) - before;
    // Eight threads polling every 2 ms spend several times this.
    EXPECT_LT(idleMs, 5.0) << "processor time of eight idle endpoints in one second";

    // Bytes the instrument sends of its own accord leave at once.
    const auto start = std::chrono::steady_clock::now();
    tcp->SendUnsolicited("SRQ\n");
    timeval timeout{2, 0};
    setsockopt(client, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof(timeout));
    char received[8] = {};
    EXPECT_EQ(::recv(client, received, 4, MSG_WAITALL), 4);
    EXPECT_EQ(QByteArray(received, 4), QByteArray("SRQ\n"));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(200));
    ::close(client);
    for (auto& endpoint : endpoints)
        endpoint->Stop(); // stopping wakes each thread at once
}

// A hurried clock moves only once the station's instruments have caught up: that holds exactly
// while a client's line waits unread or is being answered, and once it holds the answer is there.
TEST(InstrumentEndpoints, HaveCaughtUpOnlyOnceTheyHaveAnsweredWhatTheirClientSent)
{
    for (const bool network : {false, true}) {
        SCOPED_TRACE(network ? "loopback port" : "pseudo-terminal");
        std::promise<void> gate;
        const std::shared_future<void> opened = gate.get_future().share();
        // The instrument's thread held up in its answer, as a busy machine holds it up.
        const TInstrumentAnswerFunction answer = [opened](const QByteArray&) {
            opened.wait();
            return ReplyNow("OK\n");
        };
        TPtyInstrumentEndpoint pty;
        TTcpInstrumentEndpoint tcp;
        TInstrumentEndpoint& endpoint = network ? static_cast<TInstrumentEndpoint&>(tcp) : pty;
        endpoint.SetAnswerFunction(answer);
        ASSERT_TRUE(endpoint.Start());
        int client = -1;
        if (network) {
            client = ::socket(AF_INET, SOCK_STREAM, 0);
            sockaddr_in address{};
            address.sin_family = AF_INET;
            address.sin_port = htons(tcp.Port());
            address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            ASSERT_EQ(::connect(client, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
        } else {
            client = ::open(pty.PortName().toLocal8Bit().constData(), O_RDWR | O_NOCTTY);
        }
        ASSERT_GE(client, 0);
        // Nothing sent yet (a connection waiting to be taken counts as unanswered until it is).
        EXPECT_TRUE(WaitForSimulatedInstrumentsCaughtUp(5000));
        ASSERT_EQ(::write(client, "Q\n", 2), 2);
        EXPECT_FALSE(SimulatedInstrumentsCaughtUp()) << "the line waits or is being answered";
        EXPECT_FALSE(WaitForSimulatedInstrumentsCaughtUp(50));
        gate.set_value();
        EXPECT_TRUE(WaitForSimulatedInstrumentsCaughtUp(5000));
        pollfd p{client, POLLIN, 0};
        EXPECT_EQ(::poll(&p, 1, 0), 1) << "the answer is there once the instrument has caught up";
        char received[8] = {};
        EXPECT_EQ(::read(client, received, sizeof received), 3);
        EXPECT_EQ(QByteArray(received), QByteArray("OK\n"));
        ::close(client);
        endpoint.Stop();
        EXPECT_TRUE(SimulatedInstrumentsCaughtUp()) << "a stopped endpoint is no longer asked";
    }
}

// A measuring instrument answers only once the others have taken in what the program sent them
// before (the board's switches before the meter's reading); two that measure at once do not wait
// for each other.
TEST(InstrumentEndpoints, AMeasurementWaitsUntilTheOtherInstrumentsHaveTakenInWhatTheyWereSent)
{
    std::promise<void> gate;
    const std::shared_future<void> opened = gate.get_future().share();
    std::atomic<bool> switched{false};
    TPtyInstrumentEndpoint board;
    board.SetAnswerFunction([opened, &switched](const QByteArray&) {
        opened.wait(); // the board's thread held up, as a busy machine holds it up
        switched = true;
        return ReplyNow("");
    });
    const auto measuring = [&switched](const QByteArray&) {
        WaitForOtherSimulatedInstrumentsCaughtUp(5000);
        return ReplyNow(switched.load() ? "ON\n" : "OFF\n");
    };
    TPtyInstrumentEndpoint meter;
    TPtyInstrumentEndpoint second;
    meter.SetAnswerFunction(measuring);
    second.SetAnswerFunction(measuring);
    ASSERT_TRUE(board.Start() && meter.Start() && second.Start());
    const auto open = [](const TPtyInstrumentEndpoint& AEndpoint) {
        return ::open(AEndpoint.PortName().toLocal8Bit().constData(), O_RDWR | O_NOCTTY);
    };
    const int toBoard = open(board);
    const int toMeter = open(meter);
    const int toSecond = open(second);
    ASSERT_TRUE(toBoard >= 0 && toMeter >= 0 && toSecond >= 0);
    const auto reply = [](int AFd) {
        pollfd p{AFd, POLLIN, 0};
        if (::poll(&p, 1, 10000) != 1)
            return QByteArray("none");
        char received[8] = {};
        return QByteArray(received, int(::read(AFd, received, sizeof received)));
    };
    ASSERT_EQ(::write(toBoard, "S\n", 2), 2);
    ASSERT_EQ(::write(toMeter, "R\n", 2), 2);
    // The meter waits for the board: nothing comes while the board has not taken its line in.
    pollfd p{toMeter, POLLIN, 0};
    EXPECT_EQ(::poll(&p, 1, 100), 0);
    gate.set_value();
    EXPECT_EQ(reply(toMeter), QByteArray("ON\n"));
    // Two measuring at once: each answers without waiting out the other.
    const auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(::write(toMeter, "R\n", 2), 2);
    ASSERT_EQ(::write(toSecond, "R\n", 2), 2);
    EXPECT_EQ(reply(toMeter), QByteArray("ON\n"));
    EXPECT_EQ(reply(toSecond), QByteArray("ON\n"));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(2000));
    for (const int fd : {toBoard, toMeter, toSecond})
        ::close(fd);
    for (TInstrumentEndpoint* endpoint : {static_cast<TInstrumentEndpoint*>(&board), static_cast<TInstrumentEndpoint*>(&meter),
                                          static_cast<TInstrumentEndpoint*>(&second)})
        endpoint->Stop();
}

} // namespace
} // namespace velmora::platform::station
