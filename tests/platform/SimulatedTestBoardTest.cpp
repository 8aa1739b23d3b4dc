// The station's test-board simulator on its own: serial frames found in a stream that is split
// and carries noise, the answers of each generation, and the relay state that only the apply
// command switches.
#include "platform/station/instruments/SimulatedTestBoard.h"

#include <gtest/gtest.h>

namespace velmora::platform::station {
namespace {

// Takes ints so that values above 0x7F can stand in the braces; in a list of signed char they
// would be narrowing errors.
QByteArray Bytes(std::initializer_list<int> AValues)
{
    QByteArray data;
    for (int v : AValues)
        data.append(char(v));
    return data;
}

TEST(SimulatedTestBoard, SecondGenerationFindsFramesInASplitNoisyStream)
{
    TSimulatedTestBoard board(2);
    // Start byte 0x5A, command 0xAA, eight data bytes, end byte 0xA5. The data name EEPROM address
    // 9 and the value 0x5A, so the start byte also occurs inside the frame and must not begin a
    // new one there. The noise holds a false start as well: eleven bytes counted from it end in 0,
    // not in 0xA5.
    const QByteArray write = Bytes({0x5A, 0xAA, 0x09, 0x5A, 0, 0, 0, 0, 0, 0, 0xA5});
    // Noise, then the frame in two pieces.
    EXPECT_TRUE(board.ReceiveBytes(Bytes({0x00, 0x5A, 0x13}) + write.left(4)).isEmpty());
    const QByteArray answer = board.ReceiveBytes(write.mid(4));
    EXPECT_EQ(answer, Bytes({0x5A, 0x09, 0x5A, 0, 0, 0, 0, 0, 0, 0xA5})) << "ten bytes, the request echoed";
    EXPECT_EQ(std::uint8_t(board.Eeprom().at(9)), 0x5A);
    ASSERT_EQ(board.ReceivedCommands().size(), 1u);
    EXPECT_EQ(board.ReceivedCommands()[0].Id, 0xAA);
}

TEST(SimulatedTestBoard, ThirdGenerationAnswersStatusAndData)
{
    TSimulatedTestBoard board(3);
    // The status answer carries the third value and then the second, both high byte first: 04 05,
    // then 03 00 01 02. The serial number 0x0102 comes back low byte first, as 02 01.
    board.SetIdentity(0x0102, 0x03000102u, 0x0405);
    // A request of this generation is start, data length, command, data, end. The answer puts a
    // status byte after the command: 0 with six data bytes here, 1 with none for the unknown
    // command 0x13.
    EXPECT_EQ(board.ReceiveBytes(Bytes({0x5A, 0x00, 0x03, 0xA5})),
              Bytes({0x5A, 0x06, 0x03, 0x00, 0x04, 0x05, 0x03, 0x00, 0x01, 0x02, 0xA5}));
    EXPECT_EQ(board.ReceiveBytes(Bytes({0x5A, 0x01, 0x13, 0x00, 0xA5})), Bytes({0x5A, 0x00, 0x13, 0x01, 0xA5}))
        << "a command this generation does not have";
    const auto serial = board.Execute(TSimulatedTestBoard::IdGetSerial, QByteArray());
    ASSERT_TRUE(serial.has_value());
    EXPECT_EQ(serial->Id, 0);
    EXPECT_EQ(serial->Data, Bytes({0x02, 0x01, 0, 0, 0, 0, 0, 0}));
}

TEST(SimulatedTestBoard, RelaysSwitchOnlyOnApplyAndDropOnReset)
{
    TSimulatedTestBoard board(1);
    // Bit n of a setup byte stands for relay n: 0x81 selects relays 0 and 7 of byte 0, and 0x02
    // below selects module relay 1.
    board.Execute(TSimulatedTestBoard::IdSetupSwitchState, Bytes({0x81, 0, 0, 0, 0, 0, 0, 0}));
    board.Execute(TSimulatedTestBoard::IdSetupModuleState, Bytes({0x02, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_FALSE(board.MainSwitch(0, 0));
    board.Execute(TSimulatedTestBoard::IdApplyState, QByteArray());
    EXPECT_TRUE(board.MainSwitch(0, 0));
    EXPECT_TRUE(board.MainSwitch(0, 7));
    EXPECT_TRUE(board.ModuleSwitch(0, 1));
    EXPECT_FALSE(board.MainSwitch(8, 0)) << "outside the buffer";
    EXPECT_FALSE(board.Execute(TSimulatedTestBoard::IdShortInput, Bytes({1})).has_value())
        << "only the second generation shorts by itself";
    const auto reset = board.Execute(TSimulatedTestBoard::IdHwReset, QByteArray());
    ASSERT_TRUE(reset.has_value());
    EXPECT_EQ(reset->Id, 0x30);
    EXPECT_EQ(reset->Data, Bytes({0x02, 0x03, 0x01, 0x04, 0x00, 0x00, 0, 0})) << "firmware, then hardware version";
    EXPECT_EQ(board.MainSwitches(), QByteArray(8, '\0'));
}

} // namespace
} // namespace velmora::platform::station
