// The test-board transports on the wire: the CAN exchange on a CAN port of the simulated DAQ
// application (port capture and release, stale and multiple frames, no answer), and both serial
// framings on a pseudo-terminal whose answers the tests write byte for byte (answers holding the
// end marker, short, long and unframed answers, no answer).
#include "daq/MarokinStation.h"
#include "instruments/InstrumentTestHelpers.h"
#include "instruments/testboard/TestBoardDeviceCanPortInterfaceUnit.h"
#include "instruments/testboard/TestBoardSerialPortInterfaceUnit.h"
#include "platform/station/instruments/InstrumentHost.h"
#include "support/QtPrinters.h"

#include <gtest/gtest.h>

namespace velmora::instruments {
namespace {

namespace station = platform::station;

// Values fill the array from the front and the rest stay zero, so Frame({1, 1}) gives 01 01 00 00
// 00 00 00 00. The index is not checked, so pass at most eight values.
std::array<std::uint8_t, 8> Frame(std::initializer_list<int> AValues)
{
    std::array<std::uint8_t, 8> data{};
    int k = 0;
    for (int v : AValues)
        data[std::size_t(k++)] = std::uint8_t(v);
    return data;
}

// A CAN transport on port 0 of a running simulated DAQ application; the peer of the port is the
// test's, and the transport's diagnostic lines are collected.
class CanTransport : public daq::stationtest::TMarokinStationTest {
protected:
    // The base set-up comes first because FMarokin and FApp belong to it. The hook captures this
    // and appends to FLines, so TearDown has to put the previous hook back before the fixture
    // goes.
    void SetUp() override
    {
        TMarokinStationTest::SetUp();
        SetTestBoardMarokin(FMarokin.get());
        FPreviousHook = SetTestBoardDebugOutputHook([this](const QString& AText) { FLines << AText; });
        FTransport.SetLogging(true);
    }
    void TearDown() override
    {
        // Undone before Disconnect, so nothing logged during the clean-up reaches FLines. The
        // registered station is a raw pointer and is withdrawn before the base fixture takes its
        // station down.
        SetTestBoardDebugOutputHook(FPreviousHook);
        Port().SetPeer(nullptr);
        FTransport.Disconnect();
        SetTestBoardMarokin(nullptr);
        TMarokinStationTest::TearDown();
    }
    // Port 0 is what FTransport connects to, as no test here gives it another index.
    station::TSimulatedCANPort& Port() { return *FApp->CANPortList().at(0); }

    TTestBoardDeviceCanPortInterface FTransport;
    TTestBoardDebugOutputHook FPreviousHook;
    QStringList FLines;
};

TEST_F(CanTransport, ConnectCapturesThePortAndDisconnectGivesBackItsListenOnlySetting)
{
    // Drops the calls recorded during set-up, so the filter below sees just what Disconnect did.
    FApp->ClearCalls();
    EXPECT_FALSE(FTransport.Disconnect()) << "never connected";
    EXPECT_TRUE(FApp->Calls().filter(QStringLiteral("ICANPort")).isEmpty()) << "the port is not touched";

    FTransport.SetDeviceCanPortBaudRate(250000);
    // Listen-only has to be on at this point. Connect switches it off and remembers it, and the
    // check after Disconnect proves a restore only if the value had changed in between.
    ASSERT_TRUE(Port().ListenOnly());
    EXPECT_TRUE(FTransport.Connect());
    EXPECT_TRUE(Port().Captured());
    EXPECT_FALSE(Port().ListenOnly());
    // Being connected does not enable sending: transmit is still off here, and the next test finds
    // it off again after a command.
    EXPECT_FALSE(Port().TransmitEnabled());
    EXPECT_EQ(Port().BaudRate(), 250000);
    EXPECT_TRUE(FTransport.ListenOnlyOnConnect());

    EXPECT_TRUE(FTransport.Disconnect());
    EXPECT_FALSE(Port().Captured());
    EXPECT_TRUE(Port().ListenOnly()) << "the setting found at connect";
    EXPECT_FALSE(FTransport.IsConnected());

    // These are the neighbours of index 0 on both sides. The command is loaded with a valid
    // one-byte answer beforehand, so the checks show that a failing PerformCommand wipes an old
    // answer even when the transport never connected.
    for (int index : {-1, 1}) {
        TTestBoardDeviceCanPortInterface other;
        other.SetDeviceCanPortIndex(index);
        EXPECT_FALSE(other.Connect()) << index;
        TTestBoardCommand command;
        command.WithResponseValid(true).InitResponseData(1, Bytes({1}));
        EXPECT_FALSE(other.PerformCommand(command));
        EXPECT_FALSE(command.ResponseValid());
        EXPECT_TRUE(command.ResponseData().isEmpty()) << "the answer is cleared";
    }
}

TEST_F(CanTransport, OneFrameGoesOutAndTheLastAnswerAfterTheWaitIsTaken)
{
    ASSERT_TRUE(FTransport.Connect());
    // A late answer of an earlier command waits on the port.
    Port().Deliver(0x31, Frame({0xEE, 0, 0, 0, 0, 0, 0, 0x01}), 8);
    // The peer answers one request with two frames. The second repeats the first three request
    // bytes, so A5 02 03 comes back as A5 02 03 04 05 06 07 08 and cannot be confused with the
    // first frame, 01 01 and zeros.
    Port().SetPeer([](station::TSimulatedCANPort& APort, const station::TSimCANFrame& AFrame) {
        APort.Deliver(0x30, Frame({1, 1}), 8);
        APort.Deliver(0x30, Frame({AFrame.Data[0], AFrame.Data[1], AFrame.Data[2], 4, 5, 6, 7, 8}), 8);
    });
    TTestBoardCommand command;
    command.WithCommand(tbcEepromWrite).InitCommandData(3, Bytes({0xA5, 0x02, 0x03}));
    // PerformCommand does not return at the first frame: a later one may still replace it, since
    // the last frame received is the answer. That is why 100 ms is a lower bound here.
    const std::int64_t start = core::NowMs();
    EXPECT_TRUE(FTransport.PerformCommand(command));
    EXPECT_GE(core::NowMs() - start, 100) << "the command's time-out is waited";
    EXPECT_EQ(command.ResponseId(), 0x30);
    EXPECT_EQ(command.ResponseData(), Bytes({0xA5, 0x02, 0x03, 4, 5, 6, 7, 8}));

    const std::vector<station::TSimCANFrame> sent = Port().SentFrames();
    // The stale frame and the two answers cause no resend. Length is 3, the bytes given, while
    // Data is compared over all eight bytes with zeros behind them.
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].ArbId, 0xAA);
    EXPECT_EQ(sent[0].Length, 3);
    EXPECT_EQ(sent[0].Data, Frame({0xA5, 0x02, 0x03}));
    EXPECT_FALSE(Port().TransmitEnabled()) << "off again after the send";

    // One line each for the stale frame, the double answer and the finished command, in the order
    // they happen. The stale data print as one hexadecimal number with the last byte highest: EE
    // first and 01 last become 1000000000000EE, the leading zero dropped. The timestamp varies, so
    // the first line is compared by its start and end.
    ASSERT_EQ(FLines.size(), 3);
    EXPECT_TRUE(FLines[0].startsWith(QStringLiteral(
        "WARNING: TTestBoardDeviceCanPortInterface.PerformDeviceCanPortCommand: Discarding stale CAN message, timestamp: ")));
    EXPECT_TRUE(FLines[0].endsWith(QStringLiteral(", arb. id: 31, data: 1000000000000EE"))) << FLines[0].toStdString();
    EXPECT_EQ(FLines[1], QStringLiteral("WARNING: TTestBoardDeviceCanPortInterface.PerformDeviceCanPortCommand: "
                                        "Multiple CAN messages received, using the last received message."));
    EXPECT_EQ(FLines[2], QStringLiteral("INFO: TTestBoardDeviceCanPortInterface.PerformDeviceCanPortCommand: "
                                        "Command: Type AA (Eeprom write), Data A5 02 03 -> Response: Id 30, "
                                        "Data A5 02 03 04 05 06 07 08"));
    // Both answers were taken off the port, so neither is left to turn up as stale at the next
    // command.
    EXPECT_EQ(Port().ReceivedCount(), 0);
}

TEST_F(CanTransport, NoAnswerOrAListenOnlyPortFails)
{
    // No peer is set in this test, so the time-out passes with nothing received. The command
    // carries no data, which is why the expected line ends right after "Data ".
    ASSERT_TRUE(FTransport.Connect());
    TTestBoardCommand command;
    command.WithCommand(tbcEchoTest);
    EXPECT_FALSE(FTransport.PerformCommand(command));
    EXPECT_FALSE(command.ResponseValid());
    ASSERT_EQ(FLines.size(), 1);
    EXPECT_EQ(FLines[0], QStringLiteral("WARNING: TTestBoardDeviceCanPortInterface.PerformDeviceCanPortCommand: "
                                        "No response received for command: Command: Type 10 (Echo test), Data "));

    // A frame that could not be sent is no answer, even when something arrives.
    Port().SetListenOnly(true);
    // The frame carries the id 0x30 that the answers above use, so nothing but its arrival before
    // the command tells it from a real answer.
    Port().Deliver(0x30, Frame({1}), 8);
    EXPECT_FALSE(FTransport.PerformCommand(command)) << "the stale frame is dropped, nothing came after";
}

// A serial board on a pseudo-terminal whose answer to each request the test decides.
class TestBoardSerialTransport : public ::testing::Test {
protected:
    // The answer function shares FRequests and FAnswer with the test, hence the lock on both
    // sides. It returns a copy of FAnswer, so the same reply is given to each request until
    // Answer() replaces it.
    void SetUp() override
    {
        FEndpoint.SetFraming(station::ifBytes);
        FEndpoint.SetAnswerFunction([this](const QByteArray& AReceived) {
            std::lock_guard<std::mutex> guard(FLock);
            FRequests.append(AReceived);
            return FAnswer;
        });
        ASSERT_TRUE(FEndpoint.Start());
    }
    // A failed ASSERT_TRUE leaves just this helper, not the calling test. The test goes on, and
    // its later checks fail as well.
    template <class T>
    void Open(T& ATransport)
    {
        ATransport.SetSerialPort(FEndpoint.PortName());
        ASSERT_TRUE(ATransport.Connect());
    }
    // Call this before PerformCommand, because the reply is picked when the request arrives.
    void Answer(station::TInstrumentReply AReply)
    {
        std::lock_guard<std::mutex> guard(FLock);
        FAnswer = std::move(AReply);
    }
    // All bytes received since the fixture started, joined together. Comparing the whole array
    // therefore also reveals a request that was sent twice.
    QByteArray Requests()
    {
        std::lock_guard<std::mutex> guard(FLock);
        return FRequests;
    }

    station::TPtyInstrumentEndpoint FEndpoint;
    std::mutex FLock;
    station::TInstrumentReply FAnswer;
    QByteArray FRequests;
};

TEST_F(TestBoardSerialTransport, VersionOneReadsTheWholeFrameWhenItsDataHoldTheEndMarker)
{
    TTestBoardSerialPortInterface transport;
    Open(transport);
    // The answer comes in two pieces, the first ending on a data byte 0xA5.
    Answer({{0, Bytes({0x5A, 0x30, 0xA5})}, {30, Bytes({0x02, 0xA5, 0x04, 0x05, 0x06, 0xA5, 0xA5})}});
    // The frame is 5A, eight data bytes and A5. Of its four A5 bytes only the last, at position
    // ten, is the end marker, so a read that stopped at the first would return after three bytes.
    // The response id is the first data byte, 0x30, which also stays in the data.
    TTestBoardCommand command;
    command.WithCommand(tbcEepromRead).InitCommandData(1, Bytes({0x07}));
    EXPECT_TRUE(transport.PerformCommand(command));
    EXPECT_EQ(command.ResponseId(), 0x30);
    EXPECT_EQ(command.ResponseData(), Bytes({0x30, 0xA5, 0x02, 0xA5, 0x04, 0x05, 0x06, 0xA5}));
    // A request has eleven bytes: the start byte, the command byte, eight data bytes padded with
    // zeros, and the end marker.
    EXPECT_EQ(Requests(), Bytes({0x5A, 0xA9, 0x07, 0, 0, 0, 0, 0, 0, 0, 0xA5}));
}

TEST_F(TestBoardSerialTransport, VersionOneRefusesEveryAnswerButTenFramedBytes)
{
    TTestBoardSerialPortInterface transport;
    Open(transport);
    // None of these bytes equals 5A or A5, so each row below breaks the framing in exactly the one
    // way it names.
    const QByteArray data = Bytes({1, 2, 3, 4, 5, 6, 7, 8});
    const struct {
        QByteArray Answer;
        const char* What;
    } table[] = {
        {QByteArray(), "no answer"},
        {Bytes({0x5A}) + data.left(7) + Bytes({0xA5}), "9 bytes"},
        {Bytes({0x5A}) + data + Bytes({0xA5, 0xA5}), "11 bytes"},
        {Bytes({0x00}) + data + Bytes({0xA5}), "no start byte"},
        {Bytes({0x5A}) + data + Bytes({0x00}), "no end marker"},
    };
    for (const auto& row : table) {
        Answer(station::ReplyNow(row.Answer));
        TTestBoardCommand command;
        command.WithCommand(tbcGetSerial);
        EXPECT_FALSE(transport.PerformCommand(command)) << row.What;
        EXPECT_FALSE(command.ResponseValid()) << row.What;
        EXPECT_TRUE(command.ResponseData().isEmpty()) << row.What;
    }
}

TEST_F(TestBoardSerialTransport, VersionTwoReadsByTheLengthByteAndChecksTheEchoedId)
{
    TTestBoardSerialPortInterfaceV2 transport;
    Open(transport);
    // After 5A come the length 6, the echoed command id 03, the status 00, six data bytes and A5,
    // eleven bytes in all. The first piece ends on a data byte A5 and would pass for a whole frame
    // without data if the length were ignored.
    Answer({{0, Bytes({0x5A, 0x06, 0x03, 0x00, 0xA5})}, {30, Bytes({0xA5, 0x00, 0x00, 0x00, 0x01, 0xA5})}});
    TTestBoardCommand command;
    command.WithCommand(tbcGetVersion);
    EXPECT_TRUE(transport.PerformCommand(command));
    // Here the response id is the status byte, not the echoed command id, and neither of them
    // appears in the data.
    EXPECT_EQ(command.ResponseId(), 0);
    EXPECT_EQ(command.ResponseData(), Bytes({0xA5, 0xA5, 0, 0, 0, 1}));
    // Unlike the version-one request this one is not padded: a length of 0 means the end marker
    // follows the id directly.
    EXPECT_EQ(Requests(), Bytes({0x5A, 0x00, 0x03, 0xA5}));

    const struct {
        QByteArray Answer;
        bool Accepted;
        int Status;
    } table[] = {
        {Bytes({0x5A, 0x00, 0x10, 0x00, 0xA5}), true, 0},
        {Bytes({0x5A, 0x00, 0x10, 0x04, 0xA5}), true, 4},
        {Bytes({0x5A, 0x00, 0x11, 0x00, 0xA5}), false, 0},  // another command's answer
        {Bytes({0x5A, 0x01, 0x10, 0x00, 0xA5}), false, 0},  // a byte short of its length
        {QByteArray(), false, 0},
    };
    // The command object is reused, so the status 4 accepted in the second row must be gone when
    // the third row is refused. In the fourth row the length 1 promises six bytes and five come.
    for (const auto& row : table) {
        Answer(station::ReplyNow(row.Answer));
        command.WithCommand(tbcEchoTest);
        EXPECT_EQ(transport.PerformCommand(command), row.Accepted) << row.Answer.toHex().constData();
        EXPECT_EQ(command.ResponseValid(), row.Accepted);
        EXPECT_EQ(command.ResponseId(), row.Status);
    }
}

TEST_F(TestBoardSerialTransport, PortThatIsMissingOrClosedAnswersNothing)
{
    TTestBoardSerialPortInterfaceV2 transport;
    transport.SetSerialPort(QStringLiteral("/dev/pts/nonexistent-velmora"));
    EXPECT_FALSE(transport.Connect());
    EXPECT_FALSE(TTestBoardSerialPortInterface::SerialPortExists(QStringLiteral("nonexistent-velmora")));
    EXPECT_TRUE(TTestBoardSerialPortInterface::SerialPortExists(FEndpoint.PortName()));
    // The transport's Connect has just failed, so this command has no open port to go to.
    TTestBoardCommand command;
    command.WithCommand(tbcEchoTest);
    EXPECT_FALSE(transport.PerformCommand(command));

    // Closing is tested on a port that did open, so the refusal below comes from Disconnect and
    // not from a bad name.
    TTestBoardSerialPortInterface open;
    Open(open);
    EXPECT_TRUE(open.IsConnected());
    EXPECT_TRUE(open.Disconnect());
    EXPECT_FALSE(open.IsConnected());
    EXPECT_FALSE(open.PerformCommand(command)) << "a closed port sends nothing";
}

} // namespace
} // namespace velmora::instruments
