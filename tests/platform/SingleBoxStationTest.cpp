// The station's single box: two CAN ports of the DAQ application wired to each other with their
// receive channels in the setup "Maro43CAN" and frames lost on request, the VCXO channel at its
// address following the pulse width the device's FPGA got with command 111, and the sync cable
// between the FPGA's connector commands and the test board's sync pins, with pins that stick.
#include "platform/daqapp/MarokinAutomation.h"
#include "platform/process/ProcessControl.h"
#include "platform/station/StationSyncWire.h"
#include "platform/station/daqapp/SimulatedMarokin.h"
#include "platform/station/instruments/SimulatedTestBoard.h"
#include "platform/station/usb/SimulatedFpga.h"

#include "support/QtPrinters.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <numeric>

namespace velmora::platform::station {
namespace {

// Installs the simulated application in a temporary folder and launches it through its host. Time
// stands still unless a test changes FNow.
class TSingleBoxMarokinTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(FDir.isValid());
        FHost->SetTimeSource([this] { return FNow; });
        FExe = FHost->Install(FDir.path() + QStringLiteral("/Marokin"));
    }
    // The layout has to be with the host before the launch, because the application that App
    // returns is built by it. A shell result above 32 means success, as with ShellExecute.
    TSimulatedMarokinPtr Start(const TSimMarokinLayout& ALayout)
    {
        FHost->SetLayout(ALayout);
        const process::TLaunchResult launch = FHost->Launch(FExe, QString(), QString(), 7);
        EXPECT_GT(launch.ShellResult, 32);
        return FHost->App();
    }
    static TSimMarokinLayout WiredLayout()
    {
        TSimMarokinLayout layout;
        layout.CANPorts = 2;
        layout.CANPortsWired = true;
        return layout;
    }
    // Sends one frame of eight bytes AValue on APort; false when it was not sent.
    static bool SendByte(const daqapp::ICANPortPtr& APort, std::uint8_t AValue)
    {
        // The multiplication copies AValue into each of the eight bytes: 7 gives
        // 0x0707070707070707. No byte carries into the next, since AValue is at most 0xFF.
        return APort->SendMessage(0, 0x100, 0x0101010101010101ull * AValue, 8);
    }
    // The values of channel AName as the data object finds it; nothing when it does not.
    static std::optional<std::vector<double>> Values(const TSimulatedMarokinPtr& AApp, const QString& AName)
    {
        // A missing channel gives nullopt and a channel without samples an empty list. The tests
        // rely on the difference: the first means that the setup does not show the channel, the
        // second that nothing was recorded.
        const daqapp::IChannelPtr channel = AApp->DataObject()->ChannelByName(AName);
        if (!channel)
            return std::nullopt;
        return channel->ReadSamples(0, channel->DataCount());
    }

    QTemporaryDir FDir;
    // Read by the host's time source through this, so it is declared before FHost and destroyed
    // after it.
    std::int64_t FNow = 10000;
    std::shared_ptr<TSimulatedMarokinHost> FHost = std::make_shared<TSimulatedMarokinHost>();
    QString FExe;
};

TEST_F(TSingleBoxMarokinTest, WiredPortsCarryFramesOnlyToAnAcknowledgingPort)
{
    const TSimulatedMarokinPtr app = Start(WiredLayout());
    const daqapp::ICANPortPtr port0 = app->CANPorts()->Item(0);
    const daqapp::ICANPortPtr port1 = app->CANPorts()->Item(1);
    // Ports start in listen-only mode with transmission off. Port 0 gets both switched here, while
    // port 1 is left as it is, so the first frame goes out but is not delivered.
    port0->SetListenOnly(false);
    port0->SetTransmitEnabled(true);
    ASSERT_TRUE(SendByte(port0, 7));
    port1->BeginRead();
    EXPECT_EQ(port1->ReceivedCount(), 0) << "a listen-only port acknowledges nothing";
    port1->EndRead();

    port1->SetListenOnly(false);
    ASSERT_TRUE(SendByte(port0, 8));
    port1->BeginRead();
    // One frame, not two: the frame sent while port 1 was listen-only is lost and is not delivered
    // later.
    ASSERT_EQ(port1->ReceivedCount(), 1);
    double stamp = 0;
    std::int32_t id = 0;
    std::uint32_t low = 0;
    std::uint32_t high = 0;
    EXPECT_TRUE(port1->ReadMessage(stamp, id, low, high));
    port1->EndRead();
    EXPECT_EQ(id, 0x100);
    EXPECT_EQ(low, 0x08080808u);
    EXPECT_EQ(high, 0x08080808u);

    port1->SetTransmitEnabled(true);
    ASSERT_TRUE(SendByte(port1, 9));
    port0->BeginRead();
    EXPECT_EQ(port0->ReceivedCount(), 1) << "the wire carries both ways";
    port0->EndRead();
}

TEST_F(TSingleBoxMarokinTest, ReceiveChannelsOfTheCANSetupHoldTheBytesOfTheAcquisitionWithDrops)
{
    const TSimulatedMarokinPtr app = Start(WiredLayout());
    EXPECT_FALSE(Values(app, QStringLiteral("CAN1_0"))) << "only the CAN setup shows the receive channels";
    app->LoadSetupFile(QStringLiteral("C:\\Templates\\Maro43CAN.vzs"));
    ASSERT_TRUE(Values(app, QStringLiteral("CAN1_0")));
    const daqapp::ICANPortPtr port0 = app->CANPorts()->Item(0);
    const daqapp::ICANPortPtr port1 = app->CANPorts()->Item(1);
    // Each port must leave listen-only mode to receive from the other, and each sends in this
    // test.
    for (const auto& port : {port0, port1}) {
        port->SetListenOnly(false);
        port->SetTransmitEnabled(true);
    }
    ASSERT_TRUE(SendByte(port0, 1));
    EXPECT_TRUE(Values(app, QStringLiteral("CAN1_0"))->empty()) << "nothing is recorded outside an acquisition";

    app->EnterMeasureMode();
    // Arms the loss of one frame of value 3 sent by port 0. The loop sends 1, 2, 3 and 4 and loses
    // the 3; the 3 sent after it gets through, so the channel holds 1, 2, 4, 3.
    app->DropCANFrame(0, 3);
    for (std::uint8_t value = 1; value <= 4; ++value)
        ASSERT_TRUE(SendByte(port0, value)) << "a frame lost on the wire was still sent";
    ASSERT_TRUE(SendByte(port0, 3));
    ASSERT_TRUE(SendByte(port1, 5));
    for (int k = 0; k < 8; ++k) {
        SCOPED_TRACE(k);
        // The channel name gives the receiving port and the byte position, so frames from port 0
        // appear under CAN1 and the 5 from port 1 under CAN0. The eight channels of a port agree
        // because SendByte repeats its value in each byte.
        EXPECT_EQ(Values(app, QStringLiteral("CAN1_%1").arg(k)), (std::vector<double>{1, 2, 4, 3}))
            << "the drop takes the next frame with that value once";
        EXPECT_EQ(Values(app, QStringLiteral("CAN0_%1").arg(k)), (std::vector<double>{5}));
    }

    app->LoadSetupFile(QStringLiteral("C:\\Templates\\Testboard.vzs"));
    EXPECT_FALSE(Values(app, QStringLiteral("CAN0_0")));
    // The setup is recognised by its file name, whatever the folder and the kind of slash. The old
    // samples go only when an acquisition starts, hence the stop and the new start before the
    // check.
    app->LoadSetupFile(QStringLiteral("/templates/Maro43CAN.vzs"));
    app->StopAcquisition();
    app->EnterMeasureMode();
    EXPECT_TRUE(Values(app, QStringLiteral("CAN1_0"))->empty()) << "a new acquisition starts empty";
}

TEST_F(TSingleBoxMarokinTest, VCXOChannelAtItsAddressFollowsThePulseWidth)
{
    TSimulatedFpga fpga;
    TSimMarokinLayout layout;
    TSimVCXOChannel vcxo;
    vcxo.DeviceIndex = 2;
    // Asks the FPGA for its current pulse width, so the channel follows later commands without a
    // new layout.
    vcxo.PulseWidth = [&fpga] { return fpga.VCXOPulseWidth(); };
    layout.VCXOChannels = {vcxo};
    const TSimulatedMarokinPtr app = Start(layout);
    // The third argument selects the device, nine apart: 8 for index 0 and 8 + 2 * 9 = 26 for
    // index 2, the one channel in this layout.
    EXPECT_EQ(app->ChannelByAddress(3, 200, 8, 0), nullptr) << "device index 0 has no VCXO channel here";
    const daqapp::IChannelPtr channel = app->ChannelByAddress(3, 200, 26, 0);
    ASSERT_NE(channel, nullptr);
    EXPECT_EQ(channel->Name(), QStringLiteral("VCXO 2"));
    EXPECT_EQ(fpga.VCXOPulseWidth(), 8192);

    // Sets a pulse width, runs a fresh acquisition and averages its samples. Time has to move
    // between start and read, since the clock stands still otherwise and there would be nothing to
    // average.
    const auto meanAt = [&](std::uint16_t APulseWidth) {
        TFpgaWords answer{};
        // The first register carries the period in its high half and the pulse width in its low
        // half: 16383 and 8437 make 0x3FFF20F5.
        EXPECT_TRUE(fpga.Execute({111, (16383u << 16) | APulseWidth, 0xFFFFFFFFu}, answer));
        app->EnterMeasureMode();
        FNow += 500;
        const auto samples = channel->ReadSamples(0, channel->DataCount());
        app->StopAcquisition();
        EXPECT_TRUE(samples && !samples->empty());
        return samples ? std::accumulate(samples->begin(), samples->end(), 0.0) / double(samples->size()) : 0.0;
    };
    // The default: 1000 Hz at pulse width 8437, 0.0005 Hz per step.
    const struct {
        TSimVCXOResponse Response;
        std::uint16_t PulseWidth;
        double Mean;
    } cases[] = {
        {svrLinear, 8437, 1000.0},   {svrLinear, 8000, 999.7815},   {svrLinear, 9000, 1000.2815},
        {svrConstant, 8000, 1000.0}, {svrConstant, 9000, 1000.0},   {svrNonMonotonic, 8300, 999.9315},
        {svrNonMonotonic, 8000, 999.7815}, {svrNonMonotonic, 8600, 999.7815},
    };
    // Linear at 8000 is 1000 + (8000 - 8437) * 0.0005 = 999.7815. The non-monotonic response
    // follows the same line at 8000 and 8300, but 8600 gives the value of 8000 again where the
    // line would give 1000.0815, so a search that trusts the slope goes wrong there.
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.Response) << " at " << c.PulseWidth);
        TSimVCXOModel model;
        model.Response = c.Response;
        app->SetVCXOModel(2, model);
        EXPECT_NEAR(meanAt(c.PulseWidth), c.Mean, 1e-9);
    }
    EXPECT_EQ(fpga.VCXOPeriod(), 16383);
}

// The FPGA of a single box cabled to the board: the board reads what command 13 drives on both
// connectors, the device reads in command 27 what the board drives on connector 1.
class TStationSyncWireTest : public ::testing::Test {
protected:
    // Returns just the first answer word, which is where command 27 puts the input register.
    std::uint32_t Command(std::uint32_t ACode, std::uint32_t AReg1)
    {
        TFpgaWords answer{};
        EXPECT_TRUE(FFpga.Execute({ACode, AReg1, 0xFFFFFFFFu}, answer));
        return answer[0];
    }
    // The board's answer to its sync read of AConnector: reset, clock, trigger.
    std::array<int, 3> BoardReads(int AConnector)
    {
        // A single data byte makes the sync command a read of that connector; with four bytes, as
        // in BoardDrives, the same command sets the pins. The pins come after the first byte in
        // both cases, in the order reset, clock, trigger.
        const auto answer = FBoard.Execute(TSimulatedTestBoard::IdSyncTest, QByteArray(1, char(AConnector)));
        EXPECT_TRUE(answer);
        return {int(answer->Data.at(1)), int(answer->Data.at(2)), int(answer->Data.at(3))};
    }
    void BoardDrives(bool AReset, bool AClock, bool ATrigger)
    {
        const char data[4] = {char(3), char(AReset), char(AClock), char(ATrigger)};
        ASSERT_TRUE(FBoard.Execute(TSimulatedTestBoard::IdSyncTest, QByteArray(data, 4)));
    }

    TSimulatedFpga FFpga;
    TSimulatedTestBoard FBoard{2};
    // Declared after the two ends it joins, so it is destroyed before them. Being a pointer, it
    // can also be dropped within a test to pull the cable while both ends live on.
    std::unique_ptr<TStationSyncWire> FWire = std::make_unique<TStationSyncWire>(FFpga, FBoard);
};

TEST_F(TStationSyncWireTest, OutputPinsReachBothConnectorsAndBoardPinsTheInputRegister)
{
    // Bit 0 is trigger, bit 1 clock and bit 2 reset, so 4 reads back as {1, 0, 0}. The row with 0
    // comes last because the check of DigOut after the loop expects the lines to be low.
    const struct {
        std::uint32_t Pins;
        std::array<int, 3> Reads; // reset, clock, trigger
    } outputs[] = {{1, {0, 0, 1}}, {2, {0, 1, 0}}, {4, {1, 0, 0}}, {7, {1, 1, 1}}, {0, {0, 0, 0}}};
    for (const auto& c : outputs) {
        SCOPED_TRACE(c.Pins);
        Command(13, c.Pins);
        EXPECT_EQ(BoardReads(0), c.Reads);
        EXPECT_EQ(BoardReads(1), c.Reads);
    }
    EXPECT_EQ(FFpga.DigOut(), 0u);

    // The input register numbers the pins differently from the output: clock is 1 and trigger 2,
    // the reverse of command 13, while reset is 4 in both.
    const struct {
        bool Reset, Clock, Trigger;
        std::uint32_t Register;
    } inputs[] = {{false, true, false, 1}, {false, false, true, 2}, {true, false, false, 4}, {true, true, true, 7}};
    for (const auto& c : inputs) {
        SCOPED_TRACE(c.Register);
        BoardDrives(c.Reset, c.Clock, c.Trigger);
        EXPECT_EQ(Command(27, 0), c.Register);
    }
}

TEST_F(TStationSyncWireTest, AStuckPinReadsItsLevelUntilItIsFreed)
{
    FWire->SetStuckPin(1, sspClock, true);
    Command(13, 1);
    EXPECT_EQ(BoardReads(1), (std::array<int, 3>{0, 1, 1})) << "trigger driven, clock stuck high: reads 3";
    EXPECT_EQ(BoardReads(0), (std::array<int, 3>{0, 0, 1})) << "the other connector is sound";
    // The stuck clock also reaches the device: reset gives 4 and the clock held high adds 1. Once
    // the pin is freed, 4 remains, because the board is still driving reset.
    BoardDrives(true, false, false);
    EXPECT_EQ(Command(27, 0), 5u);
    FWire->SetStuckPin(1, sspClock, std::nullopt);
    EXPECT_EQ(Command(27, 0), 4u);
    FWire.reset();
    EXPECT_EQ(Command(27, 0), 0u) << "an FPGA without the cable reads nothing";
}

TEST_F(TStationSyncWireTest, ARackOnTheSameCableDrivesAndReadsItLikeTheFirstDevice)
{
    TSimulatedFpga rack;
    FWire->AttachDevice(rack);
    TFpgaWords answer{};
    ASSERT_TRUE(rack.Execute({13, 2, 0xFFFFFFFFu}, answer));
    EXPECT_EQ(BoardReads(0), (std::array<int, 3>{0, 1, 0})) << "the device that drove last sets the lines";
    // Drives reset alone, and the clock set by the rack is gone: a new output replaces the
    // previous one and is not combined with it.
    Command(13, 4);
    EXPECT_EQ(BoardReads(1), (std::array<int, 3>{1, 0, 0}));
    BoardDrives(false, false, true);
    ASSERT_TRUE(rack.Execute({27, 0, 0xFFFFFFFFu}, answer));
    EXPECT_EQ(answer[0], 2u) << "what the board drives reaches every device";
    EXPECT_EQ(Command(27, 0), 2u);
    // The board still drives the trigger, yet the rack reads 0: detaching clears what it sees and
    // does not freeze the last level.
    FWire->DetachDevice(rack);
    ASSERT_TRUE(rack.Execute({27, 0, 0xFFFFFFFFu}, answer));
    EXPECT_EQ(answer[0], 0u);
}

// A board commanded over its serial line: its CAN line on a port of the application answers the
// echo command and nothing else, beside the port's wire to the other port.
TEST_F(TSingleBoxMarokinTest, ASerialBoardsCanLineAnswersOnlyTheEcho)
{
    const TSimulatedMarokinPtr app = Start(WiredLayout());
    TSimulatedTestBoard board(2);
    board.AttachCanLineTo(*app->CANPortList().front());
    const daqapp::ICANPortPtr port0 = app->CANPorts()->Item(0);
    const daqapp::ICANPortPtr port1 = app->CANPorts()->Item(1);
    port0->SetListenOnly(false);
    port0->SetTransmitEnabled(true);
    port1->SetListenOnly(false);
    // Empties the port's receive queue and returns identifier and low data word of each frame.
    // Because reading removes the frames, a later call shows just what has arrived since.
    const auto received = [](const daqapp::ICANPortPtr& APort) {
        std::vector<std::pair<std::int32_t, std::uint32_t>> frames;
        double stamp = 0;
        std::int32_t id = 0;
        std::uint32_t low = 0;
        std::uint32_t high = 0;
        APort->BeginRead();
        while (APort->ReadMessage(stamp, id, low, high))
            frames.emplace_back(id, low);
        APort->EndRead();
        return frames;
    };
    // The identifier is the command here and the eight data bytes are its payload. The answer
    // comes back on the sending port under identifier 0x30 with the same low word.
    ASSERT_TRUE(port0->SendMessage(0, TSimulatedTestBoard::IdEchoTest, 0x44332211ull, 8));
    EXPECT_EQ(received(port0), (std::vector<std::pair<std::int32_t, std::uint32_t>>{
                                   {0x30, 0x44332211u}}));
    EXPECT_EQ(received(port1).size(), 1u) << "the wire still carries the frame to the other port";
    // SendByte uses identifier 0x100 and puts the echo command's number in the data instead, which
    // shows that the board goes by the identifier and not by the content.
    ASSERT_TRUE(SendByte(port0, TSimulatedTestBoard::IdEchoTest));
    EXPECT_TRUE(received(port0).empty()) << "another identifier gets no answer";
    TSimulatedTestBoard::DetachCanLine(*app->CANPortList().front());
    ASSERT_TRUE(port0->SendMessage(0, TSimulatedTestBoard::IdEchoTest, 0x44332211ull, 8));
    EXPECT_TRUE(received(port0).empty());
}

} // namespace
} // namespace velmora::platform::station
