// The instrument transports against instrument endpoints of the simulated station: the serial
// command loop on a pseudo-terminal, the TCP line collection on a loopback port, the null pauses.
#include "core/ProgramFolder.h"
#include "core/logs/LogUtilsUnit.h"
#include "core/logs/LoggingUnit.h"
#include "core/runtime/Clock.h"
#include "core/runtime/Exception.h"
#include "instruments/transports/ComTalk.h"
#include "instruments/transports/NullDeviceInterface.h"
#include "instruments/transports/SerialDeviceInterface.h"
#include "instruments/transports/TCPIPDeviceInterface.h"
#include "platform/station/instruments/InstrumentHost.h"
#include "support/ChildTestProcess.h"
#include "support/QtPrinters.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QSerialPort>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <memory>
#include <thread>

namespace velmora::instruments {
namespace {

namespace station = platform::station;

using TAnswer = std::function<station::TInstrumentReply(const QByteArray&)>;

// Waits in real time even while a fake clock is in force, because the endpoints receive and answer
// in real time.
void RealSleep(int AMs) { std::this_thread::sleep_for(std::chrono::milliseconds(AMs)); }

// A serial instrument on a pseudo-terminal; FAnswer decides what it says to each line.
class SerialTransport : public ::testing::Test {
protected:
    void SetUp() override
    {
        // FAnswer is looked up at each call, so a test may set it after the endpoint has started,
        // as long as it does so before it sends. While it is unset the reply is empty and the
        // instrument stays silent.
        FEndpoint.SetAnswerFunction([this](const QByteArray& AReceived) {
            return FAnswer ? FAnswer(AReceived) : station::TInstrumentReply{};
        });
        ASSERT_TRUE(FEndpoint.Start());
    }
    // The name is set straight on the port object because OpenPort takes none. The result is
    // returned rather than asserted, so that a failure ends the calling test and not merely this
    // helper.
    bool Open(TComTalk& ATalk)
    {
        ATalk.ComPort()->setPortName(FEndpoint.PortName());
        return ATalk.OpenPort();
    }
    station::TPtyInstrumentEndpoint FEndpoint;
    TAnswer FAnswer;
};

TEST(SerialPortList, PseudoTerminalIsOfferedOnlyWhileItsEndpointRuns)
{
    // Declared outside the inner scope so that the name outlives the endpoint, whose destruction
    // there withdraws the port.
    QString name;
    {
        station::TPtyInstrumentEndpoint endpoint;
        ASSERT_TRUE(endpoint.Start());
        name = endpoint.PortName();
        // mid(5) cuts the five characters of "/dev/", so /dev/pts/3 would be listed as pts/3.
        // PortExists below is given the full path.
        EXPECT_TRUE(GetSerialPortNames().contains(name.mid(5))) << "listed by port name, without /dev/";
        EXPECT_TRUE(TComTalk::PortExists(name.toUpper())) << "ports compare without case";
    }
    EXPECT_FALSE(TComTalk::PortExists(name));
    EXPECT_FALSE(TComTalk::PortExists(QString()));
}

TEST(TimeOut, LimitZeroNeverExpiresAndOtherLimitsExpireOnlyBeyondTheLimit)
{
    // TTimeOut reads the clock that TScopedClock puts in force, so time moves just by Advance.
    // With a limit of 100 it has not run out at 100 ms and has at 101. The other tests rely on
    // this strict comparison when they expect 301 or 551 ms.
    auto clock = std::make_shared<core::TFakeClock>();
    core::TScopedClock scoped(clock);
    TTimeOut never;
    never.StartTime(0);
    TTimeOut limited;
    limited.StartTime(100);
    clock->Advance(100);
    EXPECT_FALSE(limited.TimeOut()) << "exactly the limit has not run out";
    clock->Advance(1);
    EXPECT_TRUE(limited.TimeOut());
    clock->Advance(1000000000);
    EXPECT_FALSE(never.TimeOut());
}

TEST_F(SerialTransport, CommandMatchesWhenTheLastByteOfASplitAnswerArrivesAndKeepsWhatCameBefore)
{
    FEndpoint.SetFraming(station::ifLines);
    // The delays add up: the pieces come at about 0, 40, 80 and 380 ms. The prompt is complete at
    // 80 ms, so Command returns well before "late", and that text must not be in the buffer.
    FAnswer = [](const QByteArray&) {
        return station::TInstrumentReply{{0, "echo\r\n"}, {40, "3.1"}, {40, "4\r\n>"}, {300, "late"}};
    };
    TComTalk talk;
    ASSERT_TRUE(Open(talk));
    const auto start = station::SteadyNowMs();
    // The two numbers are the retry time and the fail time in milliseconds. A retry time of 0
    // sends the command once.
    EXPECT_TRUE(talk.Command("VAL?\n", ">", 0, 2000));
    EXPECT_LT(station::SteadyNowMs() - start, 300) << "returns at the match, not at the fail time";
    EXPECT_EQ(talk.Buffer(), QByteArray("echo\r\n3.14\r\n>"));
}

// The user-interface thread opens a port and runs its event loop (a procedure window) while a
// procedure's thread talks through it: no event loop may read the port meanwhile, so every answer
// reaches the talking thread whole and the port is never touched from a thread it does not serve.
TEST_F(SerialTransport, AnotherThreadTalksWhileTheOpeningThreadRunsItsEventLoop)
{
    // A Qt message handler is a plain function pointer, so the lambda cannot capture and needs
    // static storage. The list is cleared in case the test runs more than once in one process, and
    // locked because messages may come from either thread.
    static QStringList warnings;
    static std::mutex warningsLock;
    warnings.clear();
    const QtMessageHandler previous = qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString& AText) {
        std::lock_guard<std::mutex> lock(warningsLock);
        warnings << AText;
    });
    FEndpoint.SetFraming(station::ifLines);
    FAnswer = [](const QByteArray& AReceived) {
        return station::TInstrumentReply{{0, AReceived.trimmed() + "\r\n>"}};
    };
    TComTalk talk;
    ASSERT_TRUE(Open(talk));
    std::atomic<bool> done{false};
    int answered = 0;
    // answered is written by the worker alone and read after join, so it needs no lock. done is
    // polled while the worker runs and is therefore atomic.
    std::thread worker([&]() {
        for (int i = 0; i < 200; ++i) {
            // Each command has its own number, so an answer that is cut, mixed or left over from
            // another round differs from the expected text and is not counted.
            const QByteArray command = "N" + QByteArray::number(i);
            if (talk.Command(command + "\n", ">", 0, 2000) && talk.Buffer() == command + "\r\n>")
                ++answered;
        }
        done = true;
    });
    // Keeps the event loop of the opening thread running for the whole exchange, in turns of at
    // most about 5 ms. Without it nothing would compete with the worker for the port.
    while (!done)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    worker.join();
    // Put back after the join, so the worker's warnings are collected up to its end.
    qInstallMessageHandler(previous);
    EXPECT_EQ(answered, 200);
    std::lock_guard<std::mutex> lock(warningsLock);
    EXPECT_TRUE(warnings.filter(QStringLiteral("another thread")).isEmpty()) << warnings.join(QLatin1Char('\n')).toStdString();
}

// Run by OpeningAPortPrintsNothing in a child process, whose standard error the parent reads.
TEST_F(SerialTransport, DISABLED_OpenAndTalkOnce)
{
    // Each pass creates and destroys its own TComTalk, so opening, talking and closing happen
    // three times on the same endpoint.
    FEndpoint.SetFraming(station::ifLines);
    FAnswer = [](const QByteArray&) { return station::TInstrumentReply{{0, "OK\r\n"}}; };
    for (int i = 0; i < 3; ++i) {
        TComTalk talk;
        ASSERT_TRUE(Open(talk));
        EXPECT_TRUE(talk.Command("*IDN?\n", "OK\r\n", 0, 2000));
    }
}

TEST(SerialPortOpen, OpeningAPortPrintsNothing)
{
    // Starts this same test program again with a filter for the one test above. Its DISABLED_
    // prefix keeps it out of ordinary runs, so the second argument is needed to let it run.
    QProcess child;
    child.setProcessEnvironment(testsupport::ChildTestEnvironment());
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_filter=SerialTransport.DISABLED_OpenAndTalkOnce"), QStringLiteral("--gtest_also_run_disabled_tests")});
    ASSERT_TRUE(child.waitForFinished(60000));
    const QByteArray output = child.readAllStandardOutput();
    const QByteArray errors = child.readAllStandardError();
    // Proves that the child really ran the test. A filter that matches nothing also ends without
    // error and would leave standard error empty, so the check below would pass for no reason.
    EXPECT_TRUE(output.contains("[  PASSED  ] 1 test")) << output.toStdString();
    EXPECT_FALSE(errors.contains("QSocketNotifier")) << errors.toStdString();
}

TEST_F(SerialTransport, SilentDeviceGetsTheCommandOncePerRetryTimeUntilTheFailTime)
{
    FEndpoint.SetFraming(station::ifLines);
    // The waits of the transport run on this clock, so the 550 ms cost little real time and the
    // attempts fall at exact moments.
    auto clock = std::make_shared<core::TFakeClock>();
    core::TScopedClock scoped(clock);
    TComTalk talk;
    ASSERT_TRUE(Open(talk));
    EXPECT_FALSE(talk.Command("PING\n", ">", 100, 550));
    // Attempts start at 0, 101, 202, 303, 404 and 505 ms; the fail time ends the sixth.
    EXPECT_GE(clock->NowMs(), 551);
    // The fail time of 550 runs out at 551 ms. The few milliseconds up to 560 allow for the step
    // in which the transport waits.
    EXPECT_LE(clock->NowMs(), 560);
    // The endpoint receives in real time, whatever the fake clock says. After the sixth command a
    // short real pause gives a surplus seventh the chance to arrive before the count is taken.
    EXPECT_TRUE(FEndpoint.WaitForReceived(6, 2000));
    RealSleep(50);
    EXPECT_EQ(FEndpoint.ReceivedCount(), 6);
}

TEST_F(SerialTransport, RetryTimeZeroSendsOnceAndWaitsTheWholeFailTime)
{
    FEndpoint.SetFraming(station::ifLines);
    auto clock = std::make_shared<core::TFakeClock>();
    core::TScopedClock scoped(clock);
    TComTalk talk;
    ASSERT_TRUE(Open(talk));
    // With no retry time the single attempt lasts until the fail time, which has passed at 301 ms.
    EXPECT_FALSE(talk.Command("PING\n", ">", 0, 300));
    EXPECT_GE(clock->NowMs(), 301);
    EXPECT_TRUE(FEndpoint.WaitForReceived(1, 2000));
    RealSleep(50);
    EXPECT_EQ(FEndpoint.ReceivedCount(), 1);
}

TEST_F(SerialTransport, BufferKeepsTheNewest1024BytesAndStillMatchesAtItsEnd)
{
    FEndpoint.SetFraming(station::ifLines);
    // 1500 letters running through the alphabet. There is no ">" among them, so the prompt can
    // match only where it is appended, and the cycle makes a buffer that is shifted by a byte
    // differ.
    QByteArray chatter;
    for (int i = 0; i < 1500; ++i)
        chatter.append(static_cast<char>('a' + i % 26));
    FAnswer = [&](const QByteArray& ALine) {
        return station::ReplyNow(ALine == "LONG" ? chatter + ">" : chatter);
    };
    TComTalk talk;
    ASSERT_TRUE(Open(talk));
    EXPECT_EQ(talk.BufSize(), 1024);
    EXPECT_TRUE(talk.Command("LONG\n", ">", 0, 3000));
    // The answer has 1501 bytes, so the first 477 have been pushed out and the prompt is the last
    // of the 1024 kept.
    EXPECT_EQ(talk.Buffer(), (chatter + ">").right(1024));

    // A failed command leaves what it received in the buffer, so the caller can still look at it.
    EXPECT_FALSE(talk.Command("NOPROMPT\n", ">", 0, 500));
    EXPECT_EQ(talk.Buffer(), chatter.right(1024));

    // Shrinking cuts from the front: of the 1500 letters the last ten, "ijklmnopqr", remain.
    talk.SetBufSize(10);
    EXPECT_EQ(talk.Buffer(), chatter.right(10)) << "a smaller capacity keeps the newest bytes";
}

TEST_F(SerialTransport, ReadReturnsOnlyTheBytesThatArrived)
{
    FEndpoint.SetFraming(station::ifBytes);
    // None of the three bytes is zero, because a literal turned into a QByteArray ends at its
    // first zero byte.
    FAnswer = [](const QByteArray&) { return station::ReplyNow("\x02\x10\x20"); };
    TComTalk talk;
    ASSERT_TRUE(Open(talk));
    // Written straight to the port, since Command would wait for a prompt and this answer has
    // none.
    ASSERT_TRUE(WriteToPort(*talk.ComPort(), "x"));
    // The first call takes two of the three bytes and the second goes on behind them. It asks for
    // five, gets the one that is left and returns it once the 300 ms are over.
    EXPECT_EQ(talk.Read(2, 2000), QByteArray("\x02\x10"));
    EXPECT_EQ(talk.Read(5, 300), QByteArray("\x20")) << "what arrived before the fail time";
    EXPECT_EQ(talk.Buffer(), QByteArray("\x02\x10\x20")) << "Read does not empty the buffer";
}

TEST_F(SerialTransport, SerialTransportSendsDelimitedTextsAndReturnsTheAnswerWithItsTerminator)
{
    // The endpoint hands over each text without its delimiter, so the comparison is with the bare
    // command. Other texts, such as OUT 1V, get no answer.
    FAnswer = [](const QByteArray& ALine) {
        if (ALine == "*IDN?")
            return station::ReplyNow("*IDN?\r\nMAKER,MODEL,123\r\n>");
        return station::TInstrumentReply{};
    };
    TSerialDeviceInterface transport;
    EXPECT_EQ(transport.Delimiter(), QStringLiteral("\r\n"));
    transport.SetSerialPort(FEndpoint.PortName());
    // The port is set by its full path and read back without "/dev/".
    EXPECT_EQ(QStringLiteral("/dev/") + transport.SerialPort(), FEndpoint.PortName());
    EXPECT_FALSE(transport.IsConnected());
    ASSERT_TRUE(transport.Connect());
    ASSERT_TRUE(transport.IsConnected());
    EXPECT_TRUE(transport.Connect()) << "already connected";

    transport.Write(QStringLiteral("OUT 1V"), 0);
    // The retry time of 1001 ms lies beyond the fail time of 1000 ms, so the command goes out
    // once, as the count of received texts below needs.
    EXPECT_TRUE(transport.Write(QStringLiteral("*IDN?"), QStringLiteral(">"), 1001, 1000));
    EXPECT_EQ(transport.WriteAndRead(QStringLiteral("*IDN?"), QStringLiteral(">"), 1001, 1000),
              QStringLiteral("*IDN?\r\nMAKER,MODEL,123\r\n>"));
    // The two-argument form waits for the delimiter: the first line ends it.
    EXPECT_EQ(transport.WriteAndRead(QStringLiteral("*IDN?"), 1000), QStringLiteral("*IDN?\r\n"));
    // Four texts so far: OUT 1V and three times *IDN?. The X written below is the fifth.
    EXPECT_TRUE(FEndpoint.WaitForReceived(4, 2000));
    EXPECT_EQ(FEndpoint.Received().front(), QByteArray("OUT 1V"));

    // The new delimiter applies from the next Write on, without a reconnect. The endpoint splits
    // at a bare line feed as well and again reports the text without it.
    transport.SetDelimiter(QStringLiteral("\n"));
    transport.Write(QStringLiteral("X"), 0);
    EXPECT_TRUE(FEndpoint.WaitForReceived(5, 2000));
    EXPECT_EQ(FEndpoint.Received().back(), QByteArray("X"));
    EXPECT_TRUE(transport.Disconnect());
    EXPECT_FALSE(transport.IsConnected());
}

TEST_F(SerialTransport, TwoArgumentWriteAndReadOnASilentDeviceSendsOnceAndReturnsEmpty)
{
    auto clock = std::make_shared<core::TFakeClock>();
    core::TScopedClock scoped(clock);
    TSerialDeviceInterface transport;
    transport.SetSerialPort(FEndpoint.PortName());
    // Both are checked because Connect also returns true when no port was opened; IsConnected
    // tells whether one is open.
    ASSERT_TRUE(transport.Connect() && transport.IsConnected());
    // Silence gives an empty string and no exception. The wait ends when 300 ms are exceeded, at
    // 301 ms or a few steps later.
    EXPECT_EQ(transport.WriteAndRead(QStringLiteral("*IDN?"), 300), QString());
    EXPECT_GE(clock->NowMs(), 301);
    EXPECT_LE(clock->NowMs(), 310);
    EXPECT_FALSE(transport.Write(QStringLiteral("OPER"), QStringLiteral(">"), 201, 200))
        << "a missing prompt is reported to callers that want to know";
    // One text from WriteAndRead and one from Write, whose retry time of 201 lies beyond its fail
    // time of 200. A third would mean that one of them had repeated its command.
    EXPECT_TRUE(FEndpoint.WaitForReceived(2, 2000));
    RealSleep(50);
    EXPECT_EQ(FEndpoint.ReceivedCount(), 2);
}

TEST(SerialTransportPorts, UnknownNameIsIgnoredAndAnUnlistedPortInForceOpensNothing)
{
    TSerialDeviceInterface transport;
    // Setting the name on the port object goes round the check in SetSerialPort, which ignores
    // names that are not in the port list. This is how an unlisted name comes into force here, and
    // the second name then fails to replace it.
    transport.ComPort()->setPortName(QStringLiteral("ttyNoSuchPort7"));
    transport.SetSerialPort(QStringLiteral("ttyNoSuchPort8"));
    EXPECT_EQ(transport.SerialPort(), QStringLiteral("ttyNoSuchPort7"));
    // A true result does not mean that the port is open. Callers have to ask IsConnected before
    // they rely on an answer.
    EXPECT_TRUE(transport.Connect());
    EXPECT_FALSE(transport.IsConnected());
    // Nothing raises on a closed port.
    transport.Write(QStringLiteral("X"), 0);
    EXPECT_EQ(transport.WriteAndRead(QStringLiteral("X"), 10), QString());
}

// ---------------------------------------------------------------------------------------------

class TcpTransport : public ::testing::Test {
protected:
    // The endpoint is started first because the transport takes its address and port from the
    // running endpoint.
    void SetUp() override
    {
        FEndpoint.SetAnswerFunction([this](const QByteArray& AReceived) {
            return FAnswer ? FAnswer(AReceived) : station::TInstrumentReply{};
        });
        ASSERT_TRUE(FEndpoint.Start());
        FTransport.SetIPAddress(FEndpoint.Address());
        FTransport.SetPort(FEndpoint.Port());
    }
    station::TTcpInstrumentEndpoint FEndpoint;
    TTCPIPDeviceInterface FTransport;
    TAnswer FAnswer;
};

TEST_F(TcpTransport, CollectsLinesUntilTheInstrumentFallsSilentForATenthOfTheTimeOut)
{
    // The pieces come at about 0, 40, 80 and 480 ms. A time-out of 1000 allows a silence of 100
    // ms, so the collection ends near 180 ms. The parts "1,2,", "3,4" and "5" then give 1,2,3,45.
    FAnswer = [](const QByteArray& ALine) {
        if (ALine == "R?")
            return station::TInstrumentReply{{0, "1,2,\r\n"}, {40, "\r\n3,4\r\n"}, {40, "5\r\n"}, {400, "6\r\n"}};
        return station::TInstrumentReply{};
    };
    ASSERT_TRUE(FTransport.Connect());
    const auto start = station::SteadyNowMs();
    EXPECT_EQ(FTransport.WriteAndRead(QStringLiteral("R?"), 1000), QStringLiteral("1,2,3,45"))
        << "lines joined without separator, empty lines skipped, the late line left out";
    const auto elapsed = station::SteadyNowMs() - start;
    // The last line at 80 ms plus the silence of 100 ms gives the lower bound. The upper bound
    // lies before 480 ms, when the late line is due.
    EXPECT_GE(elapsed, 180);
    EXPECT_LT(elapsed, 450);
    EXPECT_EQ(FEndpoint.Received().back(), QByteArray("R?"));
}

TEST_F(TcpTransport, FirstLineMayTakeNearlyTheWholeTimeOutAndSilenceGivesEmptyAfterIt)
{
    // The tenth of the time-out counts only once a line has arrived. The answer takes 400 ms, four
    // times the allowed silence of 100 ms, and is still read in full.
    FAnswer = [](const QByteArray& ALine) {
        if (ALine == "SLOW?")
            return station::TInstrumentReply{{400, "42\r\n"}};
        return station::TInstrumentReply{};
    };
    ASSERT_TRUE(FTransport.Connect());
    EXPECT_EQ(FTransport.WriteAndRead(QStringLiteral("SLOW?"), 1000), QStringLiteral("42"));
    const auto start = station::SteadyNowMs();
    // With no line at all the whole time-out is waited, and the result is an empty string rather
    // than an exception.
    EXPECT_EQ(FTransport.WriteAndRead(QStringLiteral("SILENT?"), 300), QString());
    EXPECT_GE(station::SteadyNowMs() - start, 290);
}

TEST_F(TcpTransport, ConnectionCheckDiscardsAnswersThatArrivedAfterTheLastRead)
{
    FAnswer = [](const QByteArray& ALine) { return station::ReplyNow(ALine == "*IDN?" ? "FRESH\r\n" : ""); };
    ASSERT_TRUE(FTransport.Connect());
    // Sent without a request. The pause gives the bytes time to reach the client's socket, so that
    // they are waiting there when the check is made.
    FEndpoint.SendUnsolicited("STALE\r\n");
    RealSleep(100);
    // IsConnected has a side effect: it throws away input that is waiting. It belongs before a
    // command, as a call between a command and its read could drop the answer.
    EXPECT_TRUE(FTransport.IsConnected());
    EXPECT_EQ(FTransport.WriteAndRead(QStringLiteral("*IDN?"), 500), QStringLiteral("FRESH"));

    // The same stale line again, now without the check. It is read as the first line of the new
    // answer and joined to the real one, which gives STALEFRESH.
    FEndpoint.SendUnsolicited("STALE\r\n");
    RealSleep(100);
    EXPECT_EQ(FTransport.WriteAndRead(QStringLiteral("*IDN?"), 500), QStringLiteral("STALEFRESH"))
        << "without a connection check the old line is read first";
}

TEST_F(TcpTransport, FastExchangeReadsOneLineAndALostPeerBecomesConnectionLost)
{
    FAnswer = [](const QByteArray& ALine) { return station::ReplyNow(ALine == "READ?" ? "+1.5E-03\r\n" : ""); };
    ASSERT_TRUE(FTransport.Connect());
    EXPECT_EQ(FTransport.WriteAndReadFast(QStringLiteral("READ?")), QStringLiteral("+1.5E-03"));
    // Stopping the endpoint ends the connection from the instrument's side, and the pause lets
    // this reach the client before the next exchange.
    FEndpoint.Stop();
    RealSleep(50);
    // Caught by hand and not with EXPECT_THROW, because the text of the exception is checked too.
    try {
        FTransport.WriteAndReadFast(QStringLiteral("READ?"));
        ADD_FAILURE() << "no exception";
    } catch (const core::Exception& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Connection to Multimeter lost"));
    }
}

TEST_F(TcpTransport, WriteSendsOneLineAndRaisesWhenItCannotSend)
{
    ASSERT_TRUE(FTransport.Connect());
    EXPECT_TRUE(FTransport.Connect()) << "already connected";
    FTransport.Write(QStringLiteral("*RST"), 0);
    EXPECT_TRUE(FEndpoint.WaitForReceived(1, 2000));
    EXPECT_EQ(FEndpoint.Received().back(), QByteArray("*RST"));
    // After this the transport raises on use, both for a plain write and for an exchange. The
    // serial transport differs: on a closed port it ignores the write and returns an empty answer.
    EXPECT_TRUE(FTransport.Disconnect());
    EXPECT_FALSE(FTransport.IsConnected());
    EXPECT_THROW(FTransport.Write(QStringLiteral("*RST"), 0), core::Exception);
    EXPECT_THROW(FTransport.WriteAndRead(QStringLiteral("*IDN?"), 100), core::Exception);
}

// The procedure log started in a scratch program folder for one scope.
class TTransportProcedureLog {
public:
    // SetLogging stores a pointer to the member, so the object must stay where it is while the log
    // is in force.
    TTransportProcedureLog()
    {
        core::SetLogging(&FLogging);
        FLogging.ProcedureLog().SetEnabled(true);
        FLogging.ProcedureLog().StartLog(QStringLiteral("Procedure"));
    }
    // Withdraws the pointer before FLogging is destroyed, so that no later log call reaches a dead
    // object.
    ~TTransportProcedureLog() { core::SetLogging(nullptr); }
    // The lines written so far that contain AText.
    QStringList LinesWith(const QString& AText)
    {
        // The file is opened anew at each call, so lines written since the last call are included.
        // If it cannot be opened the list is empty, which the caller has to check before it takes
        // the last line.
        QFile file(FLogging.ProcedureLog().FileName());
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(file.readAll()).split(QStringLiteral("\r\n")).filter(AText);
    }

private:
    // The order of these members matters. The folder override needs the directory's path, and the
    // log is made when the override is in force. Destruction runs backwards: the log goes first,
    // then the override, then the directory.
    QTemporaryDir FDir;
    core::TScopedProgramFolder FFolder{FDir.path()};
    core::TVelmoraLogging FLogging;
};

// Instruments that never fall silent: each keeps sending a piece every DelayMs for longer than
// the test runs (until the client goes away). The answer ends when the time-out has passed in
// all, or at its limit, and the log line quotes only the start of a long answer.
TEST_F(TcpTransport, AnInstrumentThatKeepsSendingIsCutOffAtTheTimeOutAndLoggedInShort)
{
    // Name appears in the trace of a failure. Piece is sent Pieces times, DelayMs apart, and
    // Timeout is what WriteAndRead is given.
    struct TCase {
        const char* Name;
        QByteArray Piece;
        int DelayMs;
        int Pieces;
        int Timeout;
        bool CutAtTheTimeOut; // else at the answer limit, before the time-out
    };
    // Sixteen values of 16 characters and the line end make 258 bytes, and sixteen such lines make
    // a piece of 4128 bytes. The short-line case sends every 20 ms, below the 60 ms of silence
    // that a time-out of 600 allows, so silence cannot end it.
    const QByteArray lines = QByteArray("+1.23456789E+00,").repeated(16) + "\r\n";
    const TCase cases[] = {
        {"a short line every 20 ms", "7\r\n", 20, 1000, 600, true},
        {"long lines as fast as the wire takes them", lines.repeated(16), 1, 20000, 5000, false},
        {"one line without end", QByteArray(4096, 'X'), 1, 20000, 5000, false},
    };
    // Counted in characters of the joined answer, without line ends: 1048576. The endless line
    // offers 20000 times 4096 bytes, far beyond it.
    constexpr qsizetype answerLimit = 1024 * 1024;
    TTransportProcedureLog log;
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        // The whole reply is prepared in advance. For the short lines it would last 20 seconds,
        // against a time-out of 600 ms.
        const station::TInstrumentReply endless(static_cast<size_t>(c.Pieces), station::TReplyChunk{c.DelayMs, c.Piece});
        FAnswer = [&endless](const QByteArray& ALine) {
            return ALine == "FLOOD?" ? endless : station::TInstrumentReply{};
        };
        // A new connection for each case, so nothing still on its way from the previous flood is
        // read as part of this answer.
        FTransport.Disconnect();
        ASSERT_TRUE(FTransport.Connect());
        const auto start = station::SteadyNowMs();
        const QString answer = FTransport.WriteAndRead(QStringLiteral("FLOOD?"), c.Timeout);
        const auto elapsed = station::SteadyNowMs() - start;
        FTransport.Disconnect(); // the instrument stops sending
        EXPECT_LT(elapsed, c.Timeout + 300);
        if (c.CutAtTheTimeOut) {
            EXPECT_GE(elapsed, c.Timeout - 100);
            // Each line is a single 7 and lines are joined without a separator, so a run of sevens
            // shows that several lines were collected.
            EXPECT_TRUE(answer.startsWith(QStringLiteral("7777"))) << answer.toStdString();
        } else {
            // The answer is cut to exactly the limit, even in the middle of a line, and a line
            // that never ends is returned as well.
            EXPECT_EQ(answer.size(), answerLimit);
            EXPECT_TRUE(answer.startsWith(QString::fromLatin1(c.Piece.left(32))));
        }
        // All cases write to the same log with the same command, so the last matching line is the
        // one of this case.
        const QStringList logged = log.LinesWith(QStringLiteral("Transmit=FLOOD?"));
        ASSERT_FALSE(logged.isEmpty());
        EXPECT_LT(logged.last().size(), 500) << "the log line quotes a bounded excerpt";
        // Up to 200 characters are logged whole, which covers the roughly 30 sevens of the first
        // case. A longer answer is cut and its full length added, here "... (1048576 characters)".
        if (answer.size() > 200)
            EXPECT_TRUE(logged.last().endsWith(QStringLiteral("... (%1 characters)").arg(answer.size())))
                << logged.last().left(500).toStdString();
        else
            EXPECT_TRUE(logged.last().endsWith(QStringLiteral("Received=") + answer)) << logged.last().toStdString();
    }
}

// The multimeter's interface is made where the settings are read and talks on the procedure's
// thread: every exchange of several answers works there and Qt warns of nothing (a socket that
// belonged to the thread that made it warned of its notifiers and raced with them).
TEST_F(TcpTransport, AnInterfaceMadeOnOneThreadTalksOnAnother)
{
    FAnswer = [](const QByteArray& ALine) {
        if (ALine == "R?")
            return station::TInstrumentReply{{0, "1,2,\r\n"}, {20, "3\r\n"}};
        return station::ReplyNow(ALine == "READ?" ? "+1.5E-03\r\n" : "");
    };
    // Static because the handler cannot capture, atomic because messages may come from any thread,
    // and set to zero again for a repeated run.
    static std::atomic<int> warnings{0};
    warnings = 0;
    const QtMessageHandler previous = qInstallMessageHandler([](QtMsgType AType, const QMessageLogContext&, const QString&) {
        if (AType != QtDebugMsg && AType != QtInfoMsg)
            ++warnings;
    });
    QStringList answers;
    // Connecting, talking and disconnecting all happen on this thread, while FTransport was made
    // by the fixture on the main thread. If Connect fails the list stays empty and the size check
    // below reports it.
    std::thread procedure([&] {
        if (!FTransport.Connect())
            return;
        for (int i = 0; i < 20; ++i) {
            answers << FTransport.WriteAndReadFast(QStringLiteral("READ?"));
            // Its second line comes 20 ms after the first: a tenth of the time-out (200 ms) to
            // spare on a loaded machine.
            answers << FTransport.WriteAndRead(QStringLiteral("R?"), 2000);
            // Asked after both answers have been read, so its discarding of waiting input costs
            // nothing. A lost connection adds an entry and so spoils the expected count.
            if (!FTransport.IsConnected())
                answers << QStringLiteral("lost");
        }
        FTransport.Disconnect();
    });
    procedure.join();
    qInstallMessageHandler(previous);
    // Twenty rounds of two answers make 40. The list is read after the join, so it needs no lock.
    ASSERT_EQ(answers.size(), 40) << answers.join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(answers.count(QStringLiteral("+1.5E-03")), 20);
    EXPECT_EQ(answers.count(QStringLiteral("1,2,3")), 20);
    EXPECT_EQ(warnings.load(), 0);
}

TEST(TcpTransportConnect, RefusedPortGivesFalse)
{
    // The number comes from an endpoint that was running a moment ago and is closed at the end of
    // the inner scope. Nothing listens there any more, so the connection is refused.
    std::uint16_t port = 0;
    {
        station::TTcpInstrumentEndpoint closed;
        ASSERT_TRUE(closed.Start());
        port = closed.Port();
    }
    TTCPIPDeviceInterface transport;
    transport.SetIPAddress(QStringLiteral("127.0.0.1"));
    transport.SetPort(port);
    EXPECT_FALSE(transport.Connect());
    EXPECT_FALSE(transport.IsConnected());
}

// ---------------------------------------------------------------------------------------------

TEST(NullTransport, SleepsAHundredthOfTheTimeOutRoundedHalfToEvenAndSendsNothing)
{
    struct TCase {
        int Timeout;
        std::int64_t Sleep;
    };
    // The halves show the rounding: 250 gives 2.5 and sleeps 2, 350 gives 3.5 and sleeps 4, 150
    // gives 1.5 and sleeps 2, and 50 gives 0.5 and sleeps 0. The neighbours 149 and 151 round the
    // ordinary way.
    const TCase cases[] = {{10000, 100}, {250, 2}, {350, 4}, {150, 2}, {149, 1}, {151, 2}, {50, 0}, {0, 0}};
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Timeout);
        auto clock = std::make_shared<core::TFakeClock>();
        core::TScopedClock scoped(clock);
        TNullDeviceInterface transport;
        transport.Write(QStringLiteral("OUT 1V"), c.Timeout);
        // Slept adds up over the life of the clock, so each case has its own clock, and after
        // Write and WriteAndRead the total is twice the single pause.
        EXPECT_EQ(clock->Slept(), c.Sleep);
        EXPECT_EQ(transport.WriteAndRead(QStringLiteral("*IDN?"), c.Timeout), QString());
        EXPECT_EQ(clock->Slept(), 2 * c.Sleep);
    }
}

TEST(NullTransport, ConnectedFlagFollowsConnectAndDisconnect)
{
    // There is no device behind this transport, so the flag alone records the last call, and both
    // calls report success.
    TNullDeviceInterface transport;
    EXPECT_FALSE(transport.IsConnected());
    EXPECT_TRUE(transport.Connect());
    EXPECT_TRUE(transport.IsConnected());
    EXPECT_TRUE(transport.Disconnect());
    EXPECT_FALSE(transport.IsConnected());
}

TEST(TransportClasses, ClassReferencesCreateTheirOwnKind)
{
    // A class reference is a pointer that the factory turns into an object of that class, so the
    // type can be chosen at run time.
    for (TExternalDeviceInterfaceClass cls :
         {TNullDeviceInterface::Class(), TSerialDeviceInterface::Class(), TTCPIPDeviceInterface::Class()}) {
        SCOPED_TRACE(cls->Name);
        auto transport = CreateExternalDeviceInterface(cls);
        ASSERT_NE(transport, nullptr);
        EXPECT_TRUE(transport->IsKindOf(cls));
    }
    // The counter-check to the loop: IsKindOf must also say no, or the checks above would prove
    // nothing. A null class reference gives a null result instead of an exception.
    EXPECT_FALSE(CreateExternalDeviceInterface(TNullDeviceInterface::Class())->IsKindOf(TSerialDeviceInterface::Class()));
    EXPECT_EQ(CreateExternalDeviceInterface(nullptr), nullptr);
}

} // namespace
} // namespace velmora::instruments
