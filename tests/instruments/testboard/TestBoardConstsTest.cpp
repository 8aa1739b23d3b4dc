// The test-board vocabulary: the command object's data handling, identifiers and names, the
// command text of the diagnostic lines, the three frame formats byte for byte, the display names
// and the TEDS calibration pattern.
#include "core/runtime/Exception.h"
#include "instruments/InstrumentTestHelpers.h"
#include "instruments/testboard/TestBoardConstsUnit.h"
#include "support/QtPrinters.h"

#include <QStringList>

#include <gtest/gtest.h>

namespace velmora::instruments {
namespace {

using namespace testboardframes;

TEST(TestBoardCommand, NewObjectHoldsTheDefaults)
{
    TTestBoardCommand command;
    // Until WithCommand picks another type, the object stands for a hardware reset, so a caller
    // that forgets to set the type builds a frame with id 0x01.
    EXPECT_EQ(command.Command(), tbcHwReset);
    EXPECT_TRUE(command.CommandData().isEmpty());
    EXPECT_EQ(command.Timeout(), 100);
    EXPECT_FALSE(command.ResponseValid());
    EXPECT_TRUE(command.ResponseData().isEmpty());
    EXPECT_EQ(command.ResponseId(), 0);
}

TEST(TestBoardCommand, CopiesAreClippedToTheRequestAndAReusedObjectKeepsOldBytes)
{
    TTestBoardCommand command;
    // Sets the size and fills in one step. The value 0x11 is used so that bytes surviving the
    // later copies can be told apart from zero padding.
    command.ClearCommandData(4, 0x11);
    EXPECT_EQ(command.CommandData(), Bytes({0x11, 0x11, 0x11, 0x11}));

    // The second argument is the offset. With size 4 and offset 2 there is room for two bytes, so
    // 1 and 2 are copied and 3 to 6 are dropped; the copy does not grow the request.
    command.WithCommandData(Bytes({1, 2, 3, 4, 5, 6}), 2);
    EXPECT_EQ(command.CommandData(), Bytes({0x11, 0x11, 1, 2})) << "stops at the end of the request";
    // Offset 4 is the first one outside a 4-byte request and 200 is far outside. Both are ignored
    // without an exception, and the call still returns the object, so the chain goes on.
    command.WithCommandData(Bytes({9}), 4).WithCommandData(Bytes({9}), 200);
    EXPECT_EQ(command.CommandData(), Bytes({0x11, 0x11, 1, 2})) << "an offset at or beyond the size copies nothing";

    // InitCommandData sets the size and copies from offset 0 but does not clear. Code that reuses
    // an object with shorter data must call ClearCommandData first if the old tail may not be
    // sent.
    command.InitCommandData(4, Bytes({7}));
    EXPECT_EQ(command.CommandData(), Bytes({7, 0x11, 1, 2})) << "same size: the bytes past the copy stay";
    command.WithCommandDataSize(6);
    EXPECT_EQ(command.CommandData(), Bytes({7, 0x11, 1, 2, 0, 0})) << "new bytes are 0";
    command.WithCommandDataSize(2);
    EXPECT_EQ(command.CommandData(), Bytes({7, 0x11}));

    // The size argument wins over the data: of four bytes given, three are kept and 8 is dropped.
    command.InitResponseData(3, Bytes({5, 6, 7, 8})).WithResponseValid(true).WithResponseId(0x30);
    EXPECT_EQ(command.ResponseData(), Bytes({5, 6, 7}));
    // Flag, data and id are reset together, so nothing of an earlier answer is left when the
    // object is used for the next request.
    command.ClearResponse();
    EXPECT_FALSE(command.ResponseValid());
    EXPECT_TRUE(command.ResponseData().isEmpty());
    EXPECT_EQ(command.ResponseId(), 0);
}

TEST(TestBoardCommand, CanFramesCarryByteZeroInTheLeastSignificantByte)
{
    TTestBoardCommand command;
    // Byte i lands in bits 8*i to 8*i+7: 0x01 stays at the bottom, 0x02 is shifted by 8 and 0xA5
    // by 16, which gives 0xA50201. The value 0xA5 has its top bit set, so a sign-extended char
    // would show up as ones in the upper bytes.
    command.InitCommandData(3, Bytes({0x01, 0x02, 0xA5}));
    EXPECT_EQ(command.CommandDataToCanFrame(), 0x0000000000A50201ull) << "three bytes and five zero bytes";
    command.InitCommandData(10, Bytes({1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
    EXPECT_EQ(command.CommandDataToCanFrame(), 0x0807060504030201ull) << "at most eight bytes";

    // The opposite direction uses the same byte order, so a frame converted to response data and
    // back must come out unchanged.
    command.CanFrameToResponseData(0x8877665544332211ull);
    EXPECT_EQ(command.ResponseData(), Bytes({0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88}));
    EXPECT_EQ(command.ResponseDataToCanFrame(), 0x8877665544332211ull);
}

TEST(TestBoardCommand, IdentifiersAndNamesFollowTheCommandTable)
{
    // The ids have gaps, for example from 0x03 to 0x10 and from 0x26 to 0xA9, so they cannot be
    // calculated from the enumerator. A new command needs its own id and name, and a row here.
    const struct {
        TTestBoardCommandType Type;
        int Id;
        const char* Name;
    } table[] = {
        {tbcHwReset, 0x01, "Hardware reset"},       {tbcGetSerial, 0x02, "Get serial"},
        {tbcGetVersion, 0x03, "Get version"},       {tbcEchoTest, 0x10, "Echo test"},
        {tbcSyncTest, 0x13, "Sync test"},           {tbcSetupSwitchState, 0x14, "Setup switch state"},
        {tbcSetupModuleState, 0x15, "Setup module state"}, {tbcApplyState, 0x22, "Apply state"},
        {tbcInitCounterTest, 0x23, "Init counter test"},   {tbcEncoderTest, 0x24, "Encoder test"},
        {tbcCounterSet, 0x25, "Counter set"},       {tbcShortInput, 0x26, "Short input"},
        {tbcEepromRead, 0xA9, "Eeprom read"},       {tbcEepromWrite, 0xAA, "Eeprom write"},
    };
    for (const auto& row : table) {
        EXPECT_EQ(TTestBoardCommand::GetCommandTypeToId(row.Type), row.Id) << row.Name;
        EXPECT_EQ(TTestBoardCommand::GetCommandTypeToName(row.Type), QString::fromLatin1(row.Name));
    }
    try {
        // The cast makes a value with no entry among the fourteen rows. The lookup must throw
        // instead of returning some id, because an id would go straight into a frame.
        TTestBoardCommand::GetCommandTypeToId(TTestBoardCommandType(14));
        FAIL() << "no exception";
    } catch (const core::Exception& e) {
        EXPECT_EQ(e.Message(), QStringLiteral("Unsupported command"));
    }
}

TEST(TestBoardCommand, PrintCommandWritesHexBytesAndTheAnswerOnlyWhenValid)
{
    TTestBoardCommand apply;
    apply.WithCommand(tbcApplyState);
    // The type is printed as the hexadecimal id, not as the enumerator's value. With no data the
    // text still ends in the space after "Data", which the comparison includes.
    EXPECT_EQ(TTestBoardCommand::PrintCommand(apply), QStringLiteral("Command: Type 22 (Apply state), Data "));

    TTestBoardCommand read;
    read.WithCommand(tbcEepromRead).InitCommandData(1, Bytes({0x0A}));
    // Filling the data and the id does not make the answer valid; only WithResponseValid does, and
    // PrintCommand looks at that flag rather than at the data size.
    read.InitResponseData(2, Bytes({0xAB, 0x05})).WithResponseId(0x30);
    EXPECT_EQ(TTestBoardCommand::PrintCommand(read), QStringLiteral("Command: Type A9 (Eeprom read), Data 0A"))
        << "an answer that is not valid is not written";
    read.WithResponseValid(true);
    EXPECT_EQ(TTestBoardCommand::PrintCommand(read),
              QStringLiteral("Command: Type A9 (Eeprom read), Data 0A -> Response: Id 30, Data AB 05"));
    // The comma in the expected text matters: it proves that the id ends after 1234 and was not
    // cut to its low byte.
    read.WithResponseId(0x1234);
    EXPECT_TRUE(TTestBoardCommand::PrintCommand(read).contains(QStringLiteral("Id 1234,")))
        << "at least two digits, more when needed";
}

TEST(SerialFrames, RequestsAreByteExact)
{
    TTestBoardCommand command;
    // The data ends in 0xA5, the same value as the end marker. Neither format escapes it, so the
    // receiver has to find the end by length.
    command.WithCommand(tbcEepromWrite).InitCommandData(2, Bytes({0x07, 0xA5}));
    EXPECT_EQ(BuildSerialFrameV1(command), Bytes({0x5A, 0xAA, 0x07, 0xA5, 0, 0, 0, 0, 0, 0, 0xA5}))
        << "version 1: 11 bytes, missing request bytes 0";
    // The order is start, length, id, data, end. The length counts the data bytes alone: 2 here,
    // in a frame of 6 bytes.
    EXPECT_EQ(BuildSerialFrameV2(command), Bytes({0x5A, 0x02, 0xAA, 0x07, 0xA5, 0xA5})) << "version 2: n + 4";

    command.WithCommand(tbcSetupSwitchState).InitCommandData(9, Bytes({1, 2, 3, 4, 5, 6, 7, 8, 9}));
    EXPECT_EQ(BuildSerialFrameV1(command), Bytes({0x5A, 0x14, 1, 2, 3, 4, 5, 6, 7, 8, 0xA5}))
        << "bytes beyond the eighth are not sent in version 1";
    // Shrinking to 0 matters because the object still holds the nine bytes of the previous
    // request.
    command.WithCommand(tbcApplyState).ClearCommandData(0);
    EXPECT_EQ(BuildSerialFrameV2(command), Bytes({0x5A, 0x00, 0x22, 0xA5}));
    // The length byte for 64 data bytes is 64, and 64 + 4 gives the 68 bytes checked below.
    command.WithCommand(tbcSetupModuleState).ClearCommandData(64, 0x0F);
    const QByteArray frame = BuildSerialFrameV2(command);
    EXPECT_EQ(frame.size(), 68);
    EXPECT_EQ(frame.left(3), Bytes({0x5A, 64, 0x15}));
}

TEST(SerialFrames, VersionOneAcceptsExactlyTenFramedBytes)
{
    // The value 0xA5 stands at the first, fourth and last data positions, so a parser that
    // searched for the end marker would cut the answer short.
    const QByteArray data = Bytes({0xA5, 1, 2, 0xA5, 4, 5, 6, 0xA5});
    const QByteArray good = Bytes({0x5A}) + data + Bytes({0xA5});
    ASSERT_EQ(ParseSerialFrameV1(good), data) << "end markers inside the data belong to the data";
    // The 9-byte piece ends in the last data byte, 0xA5, and the 11-byte one ends in 0xA5 too.
    // Both have correct markers at each end, so only the length check can reject them.
    const QByteArray rejected[] = {
        QByteArray(),
        good.left(9),
        good + Bytes({0xA5}),
        Bytes({0x00}) + data + Bytes({0xA5}),
        Bytes({0x5A}) + data + Bytes({0x00}),
    };
    for (const QByteArray& answer : rejected)
        EXPECT_FALSE(ParseSerialFrameV1(answer).has_value()) << answer.toHex().constData();
}

TEST(SerialFrames, VersionTwoChecksStartLengthEchoedIdAndEnd)
{
    // An answer has one byte more than a request of the same data size, the status between id and
    // data, so the total is n + 5.
    const auto empty = ParseSerialFrameV2(Bytes({0x5A, 0x00, 0x10, 0x00, 0xA5}), 0x10);
    ASSERT_TRUE(empty.has_value()) << "exactly 5 bytes with length 0";
    EXPECT_EQ(empty->Status, 0);
    EXPECT_TRUE(empty->Data.isEmpty());

    // Length 6 gives 11 bytes in all. Status 7 does not make the parser fail: it is handed on, and
    // judging it is left to the caller.
    const auto version = ParseSerialFrameV2(Bytes({0x5A, 0x06, 0x03, 0x07, 2, 1, 0xA5, 0, 0, 1, 0xA5}), 0x03);
    ASSERT_TRUE(version.has_value());
    EXPECT_EQ(version->Status, 7);
    EXPECT_EQ(version->Data, Bytes({2, 1, 0xA5, 0, 0, 1}));

    // Each row breaks one rule of a frame for id 0x10. In the last one the length byte matches the
    // six bytes received, so that only the final byte is wrong.
    const QByteArray rejected[] = {
        Bytes({0x5A, 0x00, 0x11, 0x00, 0xA5}),             // another id echoed
        Bytes({0x5A, 0x00, 0x10, 0x00}),                   // too short
        Bytes({0x5B, 0x00, 0x10, 0x00, 0xA5}),             // no start byte
        Bytes({0x5A, 0x01, 0x10, 0x00, 0xA5}),             // length byte says one more
        Bytes({0x5A, 0x00, 0x10, 0x00, 0xA5, 0xA5}),       // one byte too many
        Bytes({0x5A, 0x01, 0x10, 0x00, 0x33, 0x00}),       // no end marker
    };
    for (const QByteArray& answer : rejected)
        EXPECT_FALSE(ParseSerialFrameV2(answer, 0x10).has_value()) << answer.toHex().constData();
}

TEST(TestBoardConsts, DisplayNamesAndTheirErrors)
{
    EXPECT_EQ(TTestBoardConsts::GetTestBoardModeName(tbmNone), QStringLiteral("None"));
    EXPECT_EQ(TTestBoardConsts::GetTestBoardModeName(tbmRI43Supply12V), QStringLiteral("Maro43 supply voltage"));
    EXPECT_EQ(TTestBoardConsts::GetTestBoardModeName(tbmAICurrentAux), QStringLiteral("Analog IN Current (IN-, GND)"));
    EXPECT_EQ(TTestBoardConsts::GetTestBoardModeName(tbmResistance2Wire), QStringLiteral("Resistance (2-wire)"));
    EXPECT_EQ(TTestBoardConsts::GetChargeAdapterTypeName(catRevision2), QStringLiteral("Revision 2"));
    EXPECT_EQ(TTestBoardConsts::GetChargeAdapterModeName(caCharge), QStringLiteral("Charge"));

    // Returns the exception's text, or an empty string when nothing was thrown, so a missing
    // exception appears as a text mismatch in the comparison.
    const auto message = [](auto AFunction) {
        try {
            AFunction();
        } catch (const core::Exception& e) {
            return e.Message();
        }
        return QString();
    };
    EXPECT_EQ(message([] { TTestBoardConsts::GetTestBoardModeName(TTestBoardMode(36)); }),
              QStringLiteral("Test board mode is not defined"));
    EXPECT_EQ(message([] { TTestBoardConsts::GetChargeAdapterTypeName(TChargeAdapterType(3)); }),
              QStringLiteral("Charge adapter type is not defined"));
    EXPECT_EQ(message([] { TTestBoardConsts::GetChargeAdapterModeName(TChargeAdapterMode(3)); }),
              QStringLiteral("Charge adapter mode is not defined"));
}

TEST(TestBoardConsts, CounterPinsAreListedInTheOrderABZ)
{
    // The state is a bit mask: 1 is A, 2 is B and 4 is Z. So 5 = 1 + 4 gives "AZ", while 8 has
    // none of the three bits and gives an empty text.
    const struct {
        int State;
        const char* Pins;
    } table[] = {{0, ""}, {1, "A"}, {5, "AZ"}, {6, "BZ"}, {7, "ABZ"}, {8, ""}};
    for (const auto& row : table)
        EXPECT_EQ(TTestBoardConsts::GetCounterPins(row.State), QString::fromLatin1(row.Pins)) << row.State;
}

TEST(TestBoardConsts, TedsPatternIsSixteenCheckedLinesOfARunningCounter)
{
    const QString pattern = TTestBoardConsts::GetTedsCalibrationPattern();
    // 16 lines of 64 hex digits are 1024 characters and the 15 separators between them add 30.
    // There is no line break after the last line.
    EXPECT_EQ(pattern.size(), 1054);
    const QStringList lines = pattern.split(QStringLiteral("\r\n"));
    ASSERT_EQ(lines.size(), 16);
    // The first byte is the checksum. The counter bytes 0 to 30 add up to 465, which is 209 modulo
    // 256, and 256 - 209 = 47 = 0x2F.
    EXPECT_EQ(lines.first(), QStringLiteral("2F000102030405060708090A0B0C0D0E0F101112131415161718191A1B1C1D1E"));
    EXPECT_EQ(lines.last(), QStringLiteral("E0D1D2D3D4D5D6D7D8D9DADBDCDDDEDFE0E1E2E3E4E5E6E7E8E9EAEBECEDEEEF"));
    // Declared outside the loop because the counter is not restarted per line: each line takes 31
    // values, so the last begins at 15 * 31 = 465, which is 0xD1 modulo 256.
    int expected = 0;
    for (const QString& line : lines) {
        const QByteArray bytes = QByteArray::fromHex(line.toLatin1());
        ASSERT_EQ(bytes.size(), 32);
        // QByteArray::fromHex accepts lower-case digits as well, so the case needs a check of its
        // own.
        EXPECT_EQ(line, line.toUpper());
        int sum = 0;
        // Plain char may be signed; without the cast, bytes from 0x80 up would be added as
        // negative numbers.
        for (char b : bytes)
            sum += std::uint8_t(b);
        EXPECT_EQ(sum % 256, 0) << line.toStdString();
        // Starts at 1 to leave out the checksum byte. The 496 counter values pass 255 once and go
        // on at 0.
        for (int j = 1; j < 32; ++j, expected = (expected + 1) % 256)
            ASSERT_EQ(std::uint8_t(bytes.at(j)), expected) << "the counter runs on across lines";
    }
}

} // namespace
} // namespace velmora::instruments
