// The three board generations against the station's test-board simulator: the second and third on
// a pseudo-terminal, the first on a CAN port of the simulated DAQ application. Identity, the three
// commands of an applied state, EEPROM write with read-back, the board's own short, and a board
// that does not answer.
#include "daq/MarokinStation.h"
#include "instruments/InstrumentTestHelpers.h"
#include "instruments/testboard/DuvEziTestBoardUnit.h"
#include "instruments/testboard/TestBoardDeviceCanPortInterfaceUnit.h"
#include "platform/station/instruments/InstrumentHost.h"
#include "platform/station/instruments/SimulatedTestBoard.h"
#include "support/QtPrinters.h"

#include <gtest/gtest.h>

namespace velmora::instruments {
namespace {

namespace station = platform::station;

// A board of class T connected to a simulated board of generation AGeneration on a pseudo-terminal.
template <class T, int AGeneration>
class SerialStation : public ::testing::Test {
protected:
    // The endpoint gets its framing and answer function before it starts, and the board gets the
    // port name after that, since the pseudo-terminal exists only once started. A failed ASSERT
    // here keeps the test body from running.
    void SetUp() override
    {
        FEndpoint.SetFraming(station::ifBytes);
        FEndpoint.SetAnswerFunction(FSimulator.AnswerFunction());
        ASSERT_TRUE(FEndpoint.Start());
        FBoard.Interface().SetSerialPort(FEndpoint.PortName());
        ASSERT_TRUE(FBoard.Connect());
    }
    // Members are destroyed in reverse order: the board first, then the endpoint, then the
    // simulator whose answer function the endpoint was given. Keep this order when adding members.
    station::TSimulatedTestBoard FSimulator{AGeneration};
    station::TPtyInstrumentEndpoint FEndpoint;
    T FBoard;
};

using SecondGenerationStation = SerialStation<TDuvEziV2, 2>;
using ThirdGenerationStation = SerialStation<TDuvEziV3, 3>;

TEST_F(SecondGenerationStation, IdentityStateAndReadBack)
{
    EXPECT_TRUE(FBoard.IsConnected());
    ASSERT_TRUE(FBoard.ReadInfo());
    EXPECT_EQ(FBoard.Name(), QStringLiteral("RI-ZOZ 2"));
    EXPECT_EQ(FBoard.HWVersion(), QStringLiteral("2.0.1.0"));
    EXPECT_EQ(FBoard.FWVersion(), QStringLiteral("3.2"));
    EXPECT_EQ(FBoard.SerialNumber(), QStringLiteral("D00000200562"));

    // These calls prepare the state; the switch settings reach the board with Apply. The list of
    // received commands is cleared just before it, so that exactly the commands of Apply are
    // counted.
    FBoard.SetMode(tbmBridge);
    FBoard.EnableChannel(3);
    FBoard.SetBridgeMode(bmResistance350, bstNormal);
    FBoard.EnablePPSInput(true);
    FBoard.StateRegister().Enable(swModuleAnalogIn, 4);
    FSimulator.ClearReceivedCommands();
    ASSERT_TRUE(FBoard.Apply());
    const auto received = FSimulator.ReceivedCommands();
    // Main switches, module switches, then the command that makes them take effect. The size is
    // asserted because the lines below index the list.
    ASSERT_EQ(received.size(), 3u);
    const QByteArray main = FBoard.StateRegister().MainSwitchBuffer();
    EXPECT_EQ(received[0].Id, 0x14);
    EXPECT_EQ(received[0].Data, main);
    EXPECT_EQ(received[1].Id, 0x15);
    // Analog input 4 is bit 3 of the first module byte, hence 0x08. The second half repeats part
    // of the main buffer, so a change to the main switches alters this command too.
    EXPECT_EQ(received[1].Data, Bytes({0x08, 0, 0, 0}) + main.mid(4, 4)) << "module bytes, then main bytes 4 to 7";
    EXPECT_EQ(received[2].Id, 0x22);
    // The simulator is asked by byte and bit, both counted from 0, while the labels count from 1:
    // bit 1 of byte 5 is H2.
    EXPECT_TRUE(FSimulator.MainSwitch(5, 1)) << "H2 switched on the board";
    EXPECT_TRUE(FSimulator.MainSwitch(7, 7)) << "I5";
    EXPECT_TRUE(FSimulator.ModuleSwitch(0, 3)) << "IN4";
    EXPECT_FALSE(FSimulator.MainSwitch(5, 2));

    EXPECT_TRUE(FBoard.WriteSerialNumber(0x0102030405060708ull));
    // Each byte is one part of the version, the highest first: 0x02, 0x05, 0x00, 0x00 is read back
    // as 2.5.0.0.
    EXPECT_TRUE(FBoard.WriteHWVersion(0x02050000u));
    ASSERT_TRUE(FBoard.ReadInfo());
    // The number is shown in hexadecimal without leading zeros, so 0x01 at the top becomes a
    // single "1" and the text has 15 digits.
    EXPECT_EQ(FBoard.SerialNumber(), QStringLiteral("102030405060708"));
    EXPECT_EQ(FBoard.HWVersion(), QStringLiteral("2.5.0.0"));

    // One address now gives back a wrong value. As the new serial number has the same byte
    // throughout, the mismatch can come only from that address.
    FSimulator.SetCorruptEepromAddress(7);
    FSimulator.ClearReceivedCommands();
    EXPECT_FALSE(FBoard.WriteSerialNumber(0x1111111111111111ull));
    QList<int> reads;
    for (const auto& request : FSimulator.ReceivedCommands())
        if (request.Id == 0xA9)
            reads << std::uint8_t(request.Data.at(0));
    EXPECT_EQ(reads, QList<int>({4, 5, 6, 7})) << "the read-back stops at the first mismatch";
}

TEST_F(SecondGenerationStation, BoardShortAndSyncPins)
{
    FBoard.SetMode(tbmAI);
    EXPECT_FALSE(FSimulator.InputsShorted());
    EXPECT_TRUE(FBoard.ShortAllChannels(stStandard));
    EXPECT_TRUE(FSimulator.InputsShorted());
    // SetMode alone has not applied anything; the single apply comes from ShortAllChannels, which
    // leaves all eight main switch bytes at 0.
    EXPECT_EQ(FSimulator.ApplyCount(), 1);
    EXPECT_EQ(FSimulator.MainSwitches(), QByteArray(8, '\0'));
    EXPECT_TRUE(FBoard.SetMode(tbmAI));
    EXPECT_FALSE(FSimulator.InputsShorted()) << "every mode opens the board's short first";

    FSimulator.SetSyncPins(1, true, false, true);
    // The start values are the opposite of the expected ones, so a pin that GetSyncPinState failed
    // to write would be noticed.
    bool clock = true, trigger = false, reset = false;
    ASSERT_TRUE(FBoard.GetSyncPinState(1, clock, trigger, reset));
    EXPECT_TRUE(reset);
    EXPECT_FALSE(clock);
    EXPECT_TRUE(trigger);
    EXPECT_TRUE(FBoard.SetSyncPinState(0, true, true, false));
    // The simulator lists the pins as reset, clock, trigger, while the board's methods take clock,
    // trigger, reset. So true, true, false here arrives as false, true, true.
    EXPECT_EQ(FSimulator.SyncPins(0), (std::array<bool, 3>{false, true, true}));

    EXPECT_TRUE(FBoard.SetChargeAdapterType(catRevision2));
    EXPECT_TRUE(FBoard.EnableChargeAdapterMode(caTEDS));
    EXPECT_EQ(FSimulator.CounterPins(), (std::array<bool, 3>{false, false, true})) << "after the pulse Z stays";
}

TEST_F(SecondGenerationStation, BoardThatDoesNotAnswerFailsEveryOperation)
{
    FSimulator.SetSilent(true);
    // IsConnected does more than look at the port: it exchanges an echo with the board, so it
    // costs a transfer and can fail on an open port.
    EXPECT_FALSE(FBoard.IsConnected()) << "the port is open but the echo is not answered";
    EXPECT_FALSE(FBoard.ReadInfo());
    EXPECT_FALSE(FBoard.InfoValid());
    EXPECT_FALSE(FBoard.EchoTest());
    EXPECT_FALSE(FBoard.Apply());
    // SetMode can fail because it has to open the board's short, which needs an answered command.
    EXPECT_FALSE(FBoard.SetMode(tbmAI));
    EXPECT_FALSE(FBoard.ShortAllChannels(stStandard)) << "the short commands were not answered";
    EXPECT_FALSE(FBoard.WriteHWVersion(0x01020304u));
    std::uint8_t value = 0;
    EXPECT_FALSE(FBoard.ReadEepromByte(0, value));
    EXPECT_FALSE(FBoard.SetCounterPinState(true, false, false));
    // The simulator has counted no apply, neither from Apply nor from the attempted short.
    EXPECT_EQ(FSimulator.ApplyCount(), 0);
}

TEST_F(ThirdGenerationStation, IdentityStateAndEeprom)
{
    EXPECT_TRUE(FBoard.IsConnected());
    ASSERT_TRUE(FBoard.ReadInfo());
    EXPECT_EQ(FBoard.Name(), QStringLiteral("ZA-DEZ 3"));
    EXPECT_EQ(FBoard.HWVersion(), QStringLiteral("3.0.0.1"));
    EXPECT_EQ(FBoard.FWVersion(), QStringLiteral("1.0"));
    EXPECT_EQ(FBoard.SerialNumber(), QStringLiteral("D00000300653"));
    EXPECT_TRUE(FBoard.PerformHardwareReset());

    EXPECT_TRUE(FBoard.SetMode(tbmExcVoltage));
    // Channels count from 0, so 15 is the one labelled EX16. Its switch is in byte 60 = 15 * 4 of
    // the 64 module bytes.
    EXPECT_TRUE(FBoard.EnableChannel(15));
    FSimulator.ClearReceivedCommands();
    ASSERT_TRUE(FBoard.Apply());
    const auto received = FSimulator.ReceivedCommands();
    ASSERT_EQ(received.size(), 3u);
    // Nine bytes do not fit the eight data bytes of a version 1 frame, so this generation depends
    // on the format with a length byte.
    EXPECT_EQ(received[0].Data.size(), 9);
    EXPECT_EQ(received[1].Data.size(), 64);
    EXPECT_TRUE(received[2].Data.isEmpty());
    EXPECT_TRUE(FSimulator.MainSwitch(4, 6)) << "H7";
    EXPECT_TRUE(FSimulator.ModuleSwitch(60, 7)) << "EX16";

    EXPECT_TRUE(FBoard.WriteSerialNumber(0xABCDEFull));
    ASSERT_TRUE(FBoard.ReadInfo());
    EXPECT_EQ(FBoard.SerialNumber(), QStringLiteral("ABCDEF"));
    EXPECT_FALSE(FBoard.PerformCanEchoTest());
    EXPECT_FALSE(FBoard.SetCounterPinState(true, true, true)) << "not a command of this generation";

    FSimulator.SetSilent(true);
    EXPECT_FALSE(FBoard.IsConnected());
    EXPECT_FALSE(FBoard.Apply());
    EXPECT_FALSE(FBoard.PerformHardwareReset());
}

// The first generation on port 0 of the simulated DAQ application.
class FirstGenerationStation : public daq::stationtest::TMarokinStationTest {
protected:
    // The base class has to run first, because FMarokin and the port list of FApp are used right
    // after it.
    void SetUp() override
    {
        TMarokinStationTest::SetUp();
        SetTestBoardMarokin(FMarokin.get());
        FSimulator.AttachTo(Port());
    }
    // Undoes SetUp from the end: the simulator leaves the port and the board is destroyed while
    // the DAQ application still exists. The registered pointer is cleared before the base class
    // tears down what it refers to.
    void TearDown() override
    {
        station::TSimulatedTestBoard::Detach(Port());
        FBoard.reset();
        SetTestBoardMarokin(nullptr);
        TMarokinStationTest::TearDown();
    }
    station::TSimulatedCANPort& Port() { return *FApp->CANPortList().at(0); }

    station::TSimulatedTestBoard FSimulator{1};
    // Held by pointer so that TearDown can destroy the board early; a plain member would live on
    // until after the base class has finished its TearDown.
    std::unique_ptr<TDuvEziV1> FBoard = std::make_unique<TDuvEziV1>();
};

TEST_F(FirstGenerationStation, IdentityStateAndAnswerlessBoard)
{
    ASSERT_TRUE(FBoard->Connect());
    // Connecting takes the CAN port for the board, and the flag stays set until Disconnect.
    EXPECT_TRUE(Port().Captured());
    EXPECT_TRUE(FBoard->IsConnected());
    ASSERT_TRUE(FBoard->ReadInfo());
    EXPECT_EQ(FBoard->Name(), QStringLiteral("VO-REZ 1 (V3)"));
    EXPECT_EQ(FBoard->HWVersion(), QStringLiteral("1.4.0.0"));
    EXPECT_EQ(FBoard->SerialNumber(), QStringLiteral("D00000100471"));

    EXPECT_TRUE(FBoard->SetMode(tbmAI));
    EXPECT_TRUE(FBoard->EnableChannel(0));
    FSimulator.ClearReceivedCommands();
    ASSERT_TRUE(FBoard->Apply());
    const auto received = FSimulator.ReceivedCommands();
    ASSERT_EQ(received.size(), 3u);
    // Same layout as in the second generation: channel 0 is bit 0 of the first module byte,
    // followed by main bytes 4 to 7.
    EXPECT_EQ(received[1].Data, Bytes({0x01, 0, 0, 0}) + FBoard->StateRegister().MainSwitchBuffer().mid(4, 4));
    EXPECT_TRUE(FSimulator.MainSwitch(0, 0)) << "A1";
    EXPECT_TRUE(FSimulator.ModuleSwitch(0, 0)) << "IN1";

    FSimulator.SetCorruptEepromAddress(7);
    // The write itself is answered; it is the read-back of address 7 that makes the call fail.
    EXPECT_FALSE(FBoard->WriteSerialNumber(42));

    FSimulator.SetSilent(true);
    EXPECT_FALSE(FBoard->IsConnected());
    EXPECT_FALSE(FBoard->ReadInfo());
    EXPECT_FALSE(FBoard->Apply());
    // Giving the port back must work without an answer, or a dead board would keep the CAN port
    // captured.
    EXPECT_TRUE(FBoard->Disconnect());
    EXPECT_FALSE(Port().Captured());
}

} // namespace
} // namespace velmora::instruments
