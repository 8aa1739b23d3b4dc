// The command transport on the FPGA's UART: frames cut into words, the status and data replies,
// the single retransmission, the waits and the messages, against the simulated bus and its faults.
#include "AmplifierStation.h"

#include "core/runtime/Exception.h"
#include "devices/KVDaqConst.h"

#include "support/QtPrinters.h"

#include <gtest/gtest.h>

namespace velmora::amplifiers {
namespace {

using namespace ampltests;
using station::TSimAmplFault;

// Sends commands through the simulated bus and checks what passed at each level: words written to
// the FPGA, frames reaching the module, sleeps, results and reported messages. Each case builds
// its own TAmplBusStation, plugs a module at address 3 where needed and adds faults before
// sending, because faults must be in place when the frame goes out. FPGA command 19 carries the
// written words and command 20 the reads of the reply. SendAmplCmd answers with a status alone,
// SendReadAmplCmd also with data, and their messages are told apart by source name.
const QString SourceAmplCmd = QStringLiteral("TKVAmplModule.SendAmplCmd");
const QString SourceReadAmplCmd = QStringLiteral("TKVAmplModule.SendReadAmplCmd");

// Collects the words written to one address in order of arrival. Callers clear the received
// commands first, or words from the station's setup could be mixed in.
std::vector<std::uint32_t> UartWords(station::TSimulatedFpga& AFpga, std::uint32_t AAddress)
{
    std::vector<std::uint32_t> words;
    for (const auto& c : AFpga.ReceivedCommands(19))
        if (c[1] == AAddress)
            words.push_back(c[2]);
    return words;
}

// A frame is A5, a length, the command, the data and 5A, where the length counts the command and
// data bytes. One data byte gives A5 02 C5 02 5A, and zeros fill up the second word. With 28 bytes
// the length is 1D, or 29, and the frame's 32 bytes fill eight words exactly.
TEST(AmplTransport, FramesAreCutIntoWordsMostSignificantByteFirst)
{
    QByteArray data28;
    for (int i = 1; i <= 28; ++i)
        data28.append(static_cast<char>(i));
    const struct {
        const char* Name;
        std::uint8_t Cmd;
        QByteArray Data;
        std::vector<std::uint32_t> Words;
    } cases[] = {
        {"no data: the end byte in the low byte", 214, {}, {0xA501D65A}},
        {"one byte", 197, AmplBytes({2}), {0xA502C502, 0x5A000000}},
        {"three bytes", 200, AmplBytes({1, 2, 3}), {0xA504C801, 0x02035A00}},
        {"four bytes", 200, AmplBytes({1, 2, 3, 4}), {0xA505C801, 0x0203045A}},
        {"28 bytes: eight words", 200, data28,
         {0xA51DC801, 0x02030405, 0x06070809, 0x0A0B0C0D, 0x0E0F1011, 0x12131415, 0x16171819, 0x1A1B1C5A}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        TAmplBusStation station;
        station.Fpga().ClearReceivedCommands();
        // With the last argument true the call succeeds without reading any reply, so no module
        // has to be plugged in.
        EXPECT_EQ(station.Bus.SendAmplCmd(3, c.Cmd, c.Data, 0, true), devices::DaqResultOk);
        EXPECT_EQ(UartWords(station.Fpga(), 3), c.Words);
        EXPECT_TRUE(station.Fpga().ReceivedCommands(20).empty()) << "no reply is read";
    }
}

TEST(AmplTransport, MoreThan28DataBytesAreRefusedBeforeAnythingIsWritten)
{
    TAmplBusStation station;
    station.Plug(3, 1);
    station.Fpga().ClearReceivedCommands();
    // Four framing bytes make this 33 bytes, one more than eight words hold.
    const QByteArray data29(29, '\x01');
    // Starting with content shows that the reply is emptied even when the call throws.
    QByteArray reply = "x";
    EXPECT_THROW(station.Bus.SendAmplCmd(3, 200, data29, 0, false), core::EAssertionFailed);
    EXPECT_THROW(station.Bus.SendReadAmplCmd(3, 163, reply, data29, 0, false), core::EAssertionFailed);
    EXPECT_TRUE(station.Fpga().ReceivedCommands(19).empty());
    EXPECT_TRUE(reply.isEmpty());
}

TEST(AmplTransport, StatusRepliesRetransmissionAndMessages)
{
    // The command is reported in hexadecimal: 197 is C5.
    const QString retransmit = QStringLiteral("Retransmit ChInd=3, Cmd=$C5");
    const QString sendError = QStringLiteral("Send error ChInd=3, Cmd=$C5");
    const struct {
        const char* Name;
        bool Module;
        // A fault without a count persists through both attempts. The row with 1 as its fourth
        // value spoils only the first frame, so the retransmission succeeds and only the
        // retransmit message remains.
        std::vector<TSimAmplFault> Faults;
        std::vector<station::TSimFaultRule> FpgaFaults;
        std::int32_t Result;
        std::vector<QString> Messages;
        // Counts attempts that reached the simulated bus, even with no module plugged: 2 means one
        // retransmission, 0 that the write itself failed.
        std::size_t Frames;
    } cases[] = {
        {"accepted", true, {}, {}, 0, {}, 1},
        {"not A5 twice", true, {{station::safWrongStart}}, {}, 29, {retransmit, sendError}, 2},
        {"not A5 once", true, {{station::safWrongStart, -1, -1, 1}}, {}, 0, {retransmit}, 2},
        {"no module", false, {}, {}, 29, {retransmit, sendError}, 2},
        {"status 3: refused at once", true, {{station::safStatus, -1, -1, -1, 3}}, {}, 1,
         {QStringLiteral("Invalid command ChInd=3, Cmd=$C5")}, 1},
        {"Size 9 from the FPGA", true, {{station::safOversize}}, {}, devices::DaqResultInvalidData,
         {retransmit, sendError}, 2},
        // A write that fails ends everything: no retransmission, no message of the bus.
        {"FPGA silent on the write", true, {}, {{station::sfFpgaSilent, -1, 19}}, devices::DaqResultTimeout, {}, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        TAmplBusStation station;
        if (c.Module)
            station.Plug(3, 1);
        for (const auto& f : c.Faults)
            station.Sim().AddFault(f);
        for (const auto& f : c.FpgaFaults)
            station.Slave.Device->InjectFault(f);
        EXPECT_EQ(station.Bus.SendAmplCmd(3, 197, AmplBytes({2}), 0, false), c.Result);
        // The whole list is compared, so order matters as well: the retransmit message precedes
        // the final send error.
        EXPECT_EQ(station.Messages(SourceAmplCmd), c.Messages);
        EXPECT_EQ(station.Sim().Frames(3).size(), c.Frames);
    }
}

TEST(AmplTransport, RetransmissionWaitsThreeTimesTheWaitAndAtLeast20Ms)
{
    const struct {
        std::int32_t WaitMs;
        // The first wait is skipped when it is 0. The retransmission then sleeps twice for the
        // larger of 20 and three times the wait: 5 gives 15, raised to 20, and 10 gives 30.
        std::vector<std::int64_t> Sleeps;
    } cases[] = {
        {0, {20, 20}},
        {5, {5, 20, 20}},
        {10, {10, 30, 30}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.WaitMs);
        TAmplBusStation station;
        station.Plug(3, 1);
        station.Sim().AddFault({station::safWrongStart, 3, -1, 1});
        // Drops sleeps recorded while the station was set up, so the list holds those of this
        // command alone.
        station.Clock->ClearSleeps();
        EXPECT_EQ(station.Bus.SendAmplCmd(3, 197, AmplBytes({2}), c.WaitMs, false), 0);
        EXPECT_EQ(station.Clock->Sleeps(), c.Sleeps);
    }
}

// Once A5 has been found, a reply that is cut short ends with 13 and is not requested again; a
// reply without A5 is. Status 3 also gives 13 here without a message, unlike SendAmplCmd, which
// returns 1 and reports it. Status 9 is retried and returned as the result.
TEST(AmplTransport, DataRepliesAreParsedAfterTheirStartByte)
{
    const struct {
        const char* Name;
        std::uint8_t Cmd;
        std::vector<TSimAmplFault> Faults;
        std::int32_t Result;
        QByteArray Data;
        std::size_t Frames;
        std::size_t Messages;
    } cases[] = {
        {"serial number", 163, {}, 0, AmplBytes({0x00, 0x00, 0x10, 0x03}), 1, 0},
        {"stray bytes before A5", 163, {{station::safStrayBytes, -1, -1, -1, 5}}, 0,
         AmplBytes({0x00, 0x00, 0x10, 0x03}), 1, 0},
        {"A5 01 00 5A: no data", 197, {}, 0, {}, 1, 0},
        {"A5 01 00 cut before the end byte", 197, {{station::safCutReply, -1, -1, -1, 3}}, 13, {}, 1, 0},
        {"data cut short", 170, {{station::safCutReply, -1, -1, -1, 4}}, 13, {}, 1, 0},
        {"status 3 after the start byte", 163, {{station::safStatus, -1, -1, -1, 3}}, 13, {}, 1, 0},
        {"status 9 twice", 163, {{station::safStatus, -1, -1, -1, 9}}, 9, {}, 2, 2},
        {"no start byte", 163, {{station::safNoReply}}, 13, {}, 2, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        TAmplBusStation station;
        station.Plug(3, 1);
        for (const auto& f : c.Faults)
            station.Sim().AddFault(f);
        // Old content must be gone afterwards, in the failing cases too, so callers never see a
        // previous reply.
        QByteArray data = "old";
        EXPECT_EQ(station.Bus.SendReadAmplCmd(3, c.Cmd, data, {}, 0, false), c.Result);
        EXPECT_EQ(data, c.Data);
        EXPECT_EQ(station.Sim().Frames(3).size(), c.Frames);
        EXPECT_EQ(station.Messages(SourceReadAmplCmd).size(), c.Messages);
    }
}

// The limit is needed because the module keeps delivering bytes. After 32 reads exactly 256 bytes
// have arrived, which is not yet past the limit, so a 33rd read follows.
TEST(AmplTransport, AnEndlessReplyEndsAfter33ReadsWithATimeOutWarning)
{
    TAmplBusStation station;
    station.Plug(3, 1);
    station.Sim().AddFault({station::safEndless});
    // Reads made during setup would otherwise be added to the count of 66.
    station.Fpga().ClearReceivedCommands();
    QByteArray data;
    EXPECT_EQ(station.Bus.SendReadAmplCmd(3, 163, data, {}, 0, false), devices::DaqResultTimeout);
    EXPECT_TRUE(data.isEmpty());
    // 33 reads of 8 bytes pass 256 bytes; the retransmission meets the same module.
    EXPECT_EQ(station.Fpga().ReceivedCommands(20).size(), 66u);
    std::vector<QString> warnings, developer;
    // Splits the reports by their Warning flag, keeping the order within each group.
    for (const TAmplReport& r : station.Reports())
        (r.Warning ? warnings : developer).push_back(r.Msg);
    // Each attempt gives its own timeout warning, whereas the retransmit and send error messages
    // are not warnings and appear once.
    EXPECT_EQ(warnings, (std::vector<QString>(2, QStringLiteral("Timeout error ChInd=3, Cmd=$A3"))));
    EXPECT_EQ(developer, (std::vector<QString>{QStringLiteral("Retransmit ChInd=3, Cmd=$A3"),
                                               QStringLiteral("Send error ChInd=3, Cmd=$A3")}));
}

} // namespace
} // namespace velmora::amplifiers
