// The TEDS memory access against simulated 1-Wire lines: the byte transports of each route, the
// memory chips' procedures, the adapter commands, the SHA-1 EEPROM's authenticated write, the
// block operations and the TEDS lock.
#include "AmplifierStation.h"

#include "amplifiers/AmplifierBusInstall.h"
#include "amplifiers/KVTEDSModule.h"
#include "devices/HighPerfTimer.h"
#include "devices/layer/KVDaqEthercatMaster.h"
#include "teds/TedsConstUnit.h"

#include "support/QtPrinters.h"

#include <QDir>
#include <QFile>
#include <QLoggingCategory>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace velmora::amplifiers {
namespace {

using namespace ampltests;
using station::TSimOneWireChip;
using station::TSimOneWireLine;

// Marks a bus reset in the log of a simulated line. Logged bytes end at 0xFF, so 0x100 cannot be
// confused with any of them, and one int sequence can hold resets and bytes in their true order.
constexpr int TedsTestReset = 0x100;

// Gives a braced list the type of TSimOneWireLine's log, so that EXPECT_EQ can compare the two: a
// macro argument cannot carry a bare initializer list.
std::vector<int> TedsTestLog(std::initializer_list<int> AValues) { return std::vector<int>(AValues); }

// Builds each chip with the same serial bytes and only the family differing, so expected ROM texts
// and CRCs can be written as constants. For family 0x2D the finished ROM is 2D 11 22 33 44 55 66
// 9F.
std::shared_ptr<TSimOneWireChip> TedsTestChip(std::uint8_t AFamily)
{
    return std::make_shared<TSimOneWireChip>(station::MakeSimOneWireChip(AFamily, {0x11, 0x22, 0x33, 0x44, 0x55, 0x66}));
}

// Consecutive byte values, so a byte that is lost, doubled or moved shows up as a wrong value.
// Patterns can also be continued: TedsTestPattern(16, 1) ends at 16 and TedsTestPattern(4, 17)
// follows on from it. Each value is cut to one byte by the cast.
QByteArray TedsTestPattern(int ACount, int AStart)
{
    QByteArray result;
    for (int i = 0; i < ACount; ++i)
        result.append(static_cast<char>(AStart + i));
    return result;
}

// Whether ANeedle occurs in AHay.
bool TedsTestContains(const std::vector<int>& AHay, const std::vector<int>& ANeedle)
{
    // The needle has to occur as one unbroken run; the same bytes with others between them do not
    // count.
    return std::search(AHay.begin(), AHay.end(), ANeedle.begin(), ANeedle.end()) != AHay.end();
}

// The TEDS module of a device on the simulated station: the amplifier route (id 110, a module
// in slot 0) or the FPGA route (id 2).
class TTedsStation {
public:
    explicit TTedsStation(std::int32_t ADeviceId = 110) : Station(ADeviceId)
    {
        // The device id is what selects the route later on. The module is given both the FPGA and
        // the bus whatever the id is, so a test of a device without a route shows that the id
        // alone keeps the module silent.
        Teds.SetDeviceID(ADeviceId);
        Teds.SetFPGA(&Station.Slave.Fpga);
        Teds.SetModules(&Station.Bus);
        // The callback captures this, so a station has to stay where it was constructed; the tests
        // keep it as a local or as a fixture member.
        Teds.SetOnReportWarning([this](const QString&, const QString& AMsg) { Warnings.push_back(AMsg); });
        if (ADeviceId != 2) {
            // The slot is filled before Init runs. Ids other than 2 all get this module, including
            // 96, for which the transport calls still find no route.
            Station.Plug(0, 1, 0x0107);
            Station.Init();
        }
        // Drops what the setup sent, so the tests can count FPGA commands from zero.
        Station.Fpga().ClearReceivedCommands();
    }
    // The line of channel AChIdx on this device's route.
    std::shared_ptr<TSimOneWireLine> Line(std::uint32_t AChIdx = 0)
    {
        // Follows the same split as the module: for id 2 the chip hangs on an FPGA channel,
        // otherwise on a channel of the simulated amplifier. A chip put on the wrong one of the
        // two would not be seen by the module.
        return Teds.DeviceID() == 2 ? Station.Fpga().TedsLine(AChIdx) : Station.Sim().TedsLine(std::int32_t(AChIdx));
    }
    // Frames of slot 0, the slot the constructor fills. The result is a copy, so it stays valid
    // after the simulator's own list is cleared.
    std::vector<station::TSimAmplFrame> Frames() { return Station.Sim().Frames(0); }

    // Declared before Teds and therefore destroyed after it: Teds holds pointers to the FPGA and
    // the bus that live in here.
    TAmplBusStation Station;
    TKVTEDSModule Teds;
    std::vector<QString> Warnings;
};

// ---- byte transports ---------------------------------------------------------------------------

TEST(TedsTransport, SlavesCreateTheTedsModuleThroughTheInstalledHook)
{
    // The factories are global to the process. The test clears the TEDS hook first, so that an
    // earlier installation cannot make it pass, and clears both hooks at the end, so that later
    // tests do not inherit them. The dynamic_cast yields null both for no module and for a module
    // of another type.
    devices::SetTEDSModuleFactory({});
    EXPECT_EQ(dynamic_cast<TKVTEDSModule*>(devices::CreateTEDSModule().get()), nullptr);
    InstallAmplifierBus();
    EXPECT_NE(dynamic_cast<TKVTEDSModule*>(devices::CreateTEDSModule().get()), nullptr);
    devices::SetAmplBusFactory({});
    devices::SetTEDSModuleFactory({});
    EXPECT_EQ(dynamic_cast<TKVTEDSModule*>(devices::CreateTEDSModule().get()), nullptr);
}

TEST(TedsTransport, AmplifierRouteCutsWritesAndReadsIntoCommand209Exchanges)
{
    TTedsStation s;
    s.Line()->SetChip(TedsTestChip(0x2D));
    s.Station.Clock->ClearSleeps();
    EXPECT_EQ(s.Teds.TedsCustomReset(0), 0);
    // Twenty bytes do not fit one exchange: a write carries at most 16, so they leave as 16 and 4.
    // The read of 25 is cut at 11 and becomes 11, 11 and 3. The first data byte tells the
    // exchanges apart: 1 resets, 2 writes, 3 reads and is followed by the count.
    EXPECT_EQ(s.Teds.TedsCustomWriteByte(0, TedsTestPattern(20, 1)), 0);
    QByteArray data;
    EXPECT_EQ(s.Teds.TedsCustomReadByte(0, 25, data), 0);
    EXPECT_EQ(data.size(), 25);
    const auto frames = s.Frames();
    ASSERT_EQ(frames.size(), 6u);
    EXPECT_EQ(frames[0], Frame(209, {1}));
    EXPECT_EQ(frames[1].Data, AmplBytes({2}) + TedsTestPattern(16, 1));
    EXPECT_EQ(frames[2].Data, AmplBytes({2}) + TedsTestPattern(4, 17));
    EXPECT_EQ(frames[3], Frame(209, {3, 11}));
    EXPECT_EQ(frames[4], Frame(209, {3, 11}));
    EXPECT_EQ(frames[5], Frame(209, {3, 3}));
    // The wait is 2 for a reset and the byte count plus 2 for a transfer: 16 + 2 = 18, 4 + 2 = 6,
    // 11 + 2 = 13 twice, 3 + 2 = 5.
    EXPECT_EQ(s.Station.Clock->Sleeps(), (std::vector<std::int64_t>{2, 18, 6, 13, 13, 5}));

    s.Station.Sim().ClearFrames();
    // A read of no bytes is refused before any frame is built, whereas a short read is only
    // noticed after the exchange and has a code of its own, 13.
    EXPECT_EQ(s.Teds.TedsCustomReadByte(0, 0, data), 1);
    EXPECT_TRUE(s.Frames().empty());
    s.Line()->SetFaults(station::sowShortRead);
    EXPECT_EQ(s.Teds.TedsCustomReadByte(0, 8, data), 13);
    s.Line()->SetFaults(station::sowNoPresence);
    EXPECT_EQ(s.Teds.TedsCustomReset(0), 1);
}

TEST(TedsTransport, CoarseTimerDoublesTheByteWaitsOnceABasicReadHasSeenIt)
{
    // No query routine: the resolution answers 15.6 ms.
    struct TCoarseTimer {
        // Registered by address, so the object has to live as long as the registration. The
        // destructor takes the registration back even when an ASSERT leaves the test early;
        // otherwise the coarse timer would reach the tests that follow.
        devices::TTimerResolutionRoutines Missing;
        TCoarseTimer() { devices::SetTimerResolutionRoutines(&Missing); }
        ~TCoarseTimer() { devices::SetTimerResolutionRoutines(nullptr); }
    } coarse;
    TTedsStation s;
    s.Line()->SetChip(TedsTestChip(0x2D));
    std::int16_t family = 0;
    QString sn;
    // The basic read has to come first, because it is what makes the module note the timer
    // resolution. Without it the transfers below would still use the short waits.
    ASSERT_EQ(s.Teds.TedsReadBasics_Adv(0, family, sn), 0);
    EXPECT_TRUE(s.Teds.ModuleTedsLowTimerRes());
    s.Station.Clock->ClearSleeps();
    EXPECT_EQ(s.Teds.TedsCustomReset(0), 0);
    EXPECT_EQ(s.Teds.TedsCustomWriteByte(0, TedsTestPattern(5, 0)), 0);
    QByteArray data;
    EXPECT_EQ(s.Teds.TedsCustomReadByte(0, 3, data), 0);
    // The byte part of the wait is doubled and the fixed 2 is not: 2 * 5 + 2 = 12 for the write, 2
    // * 3 + 2 = 8 for the read. The reset moves no bytes and stays at 2.
    EXPECT_EQ(s.Station.Clock->Sleeps(), (std::vector<std::int64_t>{2, 12, 8}));
}

TEST(TedsTransport, FpgaRoutePacksBytesIntoRegistersAndFinalizesWithoutACommand)
{
    TTedsStation s(2);
    s.Line(3)->SetChip(TedsTestChip(0x2D));
    station::TSimulatedFpga& fpga = s.Station.Fpga();
    // Finalizing has nothing to send on this route, yet it reports success, so callers can
    // finalize without asking which route is in use.
    EXPECT_EQ(s.Teds.TedsFinalize_Adv(3), 0);
    EXPECT_TRUE(fpga.ReceivedCommands().empty());
    EXPECT_EQ(s.Teds.TedsCustomReset(3), 0);
    ASSERT_TRUE(fpga.LastCommand(116).has_value());
    EXPECT_EQ((*fpga.LastCommand(116))[1], 3u);
    EXPECT_EQ(s.Teds.TedsCustomWriteByte(3, AmplBytes({0xCC, 0xF0, 0x00})), 0);
    // The low byte of the first word is the byte count and the data follows upwards from there:
    // count 03, then CC, F0 and 00 give 0x00F0CC03. The second word is only needed from the fourth
    // byte on.
    EXPECT_EQ(*fpga.LastCommand(117), (station::TFpgaWords{117, 0x00F0CC03u, 0}));
    fpga.ClearReceivedCommands();
    EXPECT_EQ(s.Teds.TedsCustomWriteByte(3, TedsTestPattern(8, 1)), 0);
    const auto writes = fpga.ReceivedCommands(117);
    ASSERT_EQ(writes.size(), 2u);
    // Three bytes fit beside the count and four in the second word, so one command carries seven.
    // Of eight bytes the last, 0x08, goes alone in a second command with count 1: 0x0801.
    EXPECT_EQ(writes[0][1] & 0xFF, 7u);
    EXPECT_EQ(writes[1][1], 0x00000801u);
    EXPECT_EQ(s.Teds.TedsCustomWriteByteSTP(3, AmplBytes({0x07})), 0);
    // The STP variant sets the top bit of the count byte: 0x80 + 1 = 0x81 below the data byte
    // 0x07. It takes exactly one byte here, and two are answered with 13.
    EXPECT_EQ((*fpga.LastCommand(117))[1], 0x00000781u);
    EXPECT_EQ(s.Teds.TedsCustomWriteByteSTP(3, AmplBytes({1, 2})), 13);

    QByteArray data;
    // From here on the FPGA's answers are scripted. A first word other than 0 fails the call, and
    // a failed read leaves the data empty instead of passing on the bytes that stand in the second
    // word.
    fpga.SetAnswer(118, {0x00000001u, 0x11111111u, 0});
    EXPECT_EQ(s.Teds.TedsCustomReadByte(3, 4, data), 13);
    EXPECT_TRUE(data.isEmpty());
    fpga.SetAnswer(117, {0xFFFFFFFEu, 0, 0});
    EXPECT_EQ(s.Teds.TedsCustomWriteByte(3, AmplBytes({1})), 29);
    fpga.SetAnswer(116, {1, 0, 0});
    EXPECT_EQ(s.Teds.TedsCustomReset(3), 1);
}

TEST(TedsTransport, DeviceWithoutRouteSendsNothing)
{
    // Id 96 with no EtherCAT master and no proxy attached. Each transfer reports 1, while
    // finalizing still reports 0.
    TTedsStation s(96);
    QByteArray data;
    EXPECT_EQ(s.Teds.TedsCustomReset(0), 1);
    EXPECT_EQ(s.Teds.TedsCustomWriteByte(0, AmplBytes({1})), 1);
    EXPECT_EQ(s.Teds.TedsCustomWriteByteSTP(0, AmplBytes({1})), 1);
    EXPECT_EQ(s.Teds.TedsCustomReadByte(0, 1, data), 1);
    EXPECT_EQ(s.Teds.TedsFinalize_Adv(0), 0);
    EXPECT_TRUE(s.Station.Fpga().ReceivedCommands().empty());
    // The channel is checked even though there is no route to use it: 256 is one more than a byte
    // can hold, and it throws instead of wrapping round to channel 0.
    EXPECT_THROW(s.Teds.TedsCustomReset(256), core::ERangeError);
}

// A master whose device command channel answers from a script and records the commands.
class TTedsTestMaster : public devices::IEthercatMaster {
public:
    bool IsSlaveConnected(std::int32_t) override { return true; }
    std::int32_t GetDeviceInterface(std::int32_t) override { return 0; }
    std::uint16_t ReadEEPROMDeviceSubType(std::int32_t) override { return 0; }
    void WriteFanControlSettings(std::int32_t, std::uint8_t, std::int32_t) override {}
    void SetRawValues(std::int32_t, bool) override {}
    bool ReadTemperature(std::int32_t, std::int32_t, float&) override { return false; }
    bool FConnected() const override { return Connected; }
    // Records each command before answering, so failed calls are logged too. Reply is copied whole
    // into the caller's buffer and must therefore stay 12 bytes long, the size checked here. The
    // reply is delivered whatever Result says, which lets a test combine a successful transfer
    // with a failure reported by the device.
    std::int32_t EthercatSendCommand(std::int32_t ASlaveNo, const std::uint8_t* ACommand, std::int32_t ACommandSize,
                                     std::uint8_t* AReply, std::uint32_t& AMaxReplySize, std::int32_t ATimeout) override
    {
        Commands.push_back(QByteArray(reinterpret_cast<const char*>(ACommand), ACommandSize));
        Slaves.push_back(ASlaveNo);
        Timeouts.push_back(ATimeout);
        EXPECT_EQ(AMaxReplySize, 12u);
        std::copy(Reply.begin(), Reply.end(), AReply);
        return Result;
    }
    bool Connected = true;
    // Return value of the transfer itself, separate from the status the device puts into the first
    // byte of Reply.
    std::int32_t Result = 0;
    QByteArray Reply = QByteArray(12, '\0');
    std::vector<QByteArray> Commands;
    std::vector<std::int32_t> Slaves;
    std::vector<std::int32_t> Timeouts;
};

// Qt takes a plain function as its message handler, which cannot capture a local list, so the list
// is reached through this pointer. While it is null, messages are dropped.
std::vector<QString>* TedsTestDebugLines = nullptr;

void TedsTestMessageHandler(QtMsgType, const QMessageLogContext&, const QString& AMsg)
{
    if (TedsTestDebugLines)
        TedsTestDebugLines->push_back(AMsg);
}

TEST(TedsTransport, EthercatRouteSendsTwelveByteDeviceCommands)
{
    TKVTEDSModule teds;
    teds.SetDeviceID(96);
    TTedsTestMaster master;
    teds.ECATInit(&master, 5);
    const QByteArray rom = TedsTestPattern(8, 0x40);
    EXPECT_EQ(teds.TedsCustomWriteByte(7, TedsTestPattern(10, 1)), 0);
    ASSERT_EQ(master.Commands.size(), 2u);
    // Four header bytes and eight of data: count, operation (2 writes, 3 reads), 209 and the
    // channel. Ten bytes become 8 and 2, and the second command is filled up with zeros because
    // the size stays at 12.
    EXPECT_EQ(master.Commands[0], AmplBytes({8, 2, 209, 7}) + TedsTestPattern(8, 1));
    EXPECT_EQ(master.Commands[1], AmplBytes({2, 2, 209, 7, 9, 10, 0, 0, 0, 0, 0, 0}));
    master.Reply = AmplBytes({0, 0, 0, 0}) + rom;
    QByteArray data;
    EXPECT_EQ(teds.TedsCustomReadByte(7, 10, data), 0);
    // The data of a reply starts after four header bytes. The master gives the same reply both
    // times, so a read of 10 yields all eight bytes and then the first two again.
    EXPECT_EQ(data, rom + rom.left(2));
    EXPECT_EQ(master.Commands[3], AmplBytes({2, 3, 209, 7, 0, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(master.Slaves, (std::vector<std::int32_t>{5, 5, 5, 5}));

    // The transfer succeeds but the device's status byte is not 0, which the reset turns into -1.
    // A failed transfer, tested below, passes its own code through instead.
    master.Reply[0] = 1;
    EXPECT_EQ(teds.TedsCustomReset(7), -1);
    EXPECT_EQ(master.Timeouts.back(), 3000);
    std::vector<QString> lines;
    TedsTestDebugLines = &lines;
    // Debug output of this category has to be switched on before the call, or the handler would
    // receive nothing. Handler, filter and pointer are all put back before the check, since lines
    // is a local and must not be reachable after the test.
    QLoggingCategory::setFilterRules(QStringLiteral("velmora.devices.debug=true"));
    const QtMessageHandler previous = qInstallMessageHandler(TedsTestMessageHandler);
    master.Result = 1460;
    EXPECT_EQ(teds.TedsCustomReset(7), 1460);
    qInstallMessageHandler(previous);
    QLoggingCategory::setFilterRules(QString());
    TedsTestDebugLines = nullptr;
    EXPECT_EQ(lines, (std::vector<QString>{QStringLiteral("TEDS Reset Error: 1460")}));

    // A master that is not connected carries reads only.
    master.Connected = false;
    master.Result = 0;
    // One more command in the end is the read's, so the reset was turned down before sending. The
    // first reply byte is still 1 here: it failed the reset above but does not fail a read.
    const std::size_t before = master.Commands.size();
    EXPECT_EQ(teds.TedsCustomReset(7), 1);
    EXPECT_EQ(teds.TedsCustomReadByte(7, 1, data), 0);
    EXPECT_EQ(master.Commands.size(), before + 1);
}

TEST(TedsTransport, ProxyRouteHandsWholeStringsToTheCallersFunctions)
{
    TKVTEDSModule teds;
    teds.SetDeviceID(96);
    TKVTedsCommandsProxy proxy;
    std::vector<QByteArray> written;
    std::vector<std::int32_t> reads;
    // The odd results 7 and 4 show that the module hands the functions' return values on
    // unchanged.
    proxy.ResetTedsCustom = [] { return 7; };
    proxy.WriteTedsCustom = [&](const QByteArray& AData) { written.push_back(AData); return 0; };
    proxy.ReadTedsCustom = [&](std::int32_t ALen, QByteArray& AData) { reads.push_back(ALen); AData = "xy"; return 0; };
    proxy.FinalizeTedsCustom = [] { return 4; };
    teds.SetTedsCommandsProxy(&proxy);
    EXPECT_EQ(teds.TedsCustomReset(0), 7);
    // Forty bytes are more than either hardware route moves at once, yet the proxy gets them in
    // one call. Even an empty write is handed on, which is why written ends up with two entries.
    EXPECT_EQ(teds.TedsCustomWriteByte(0, TedsTestPattern(40, 0)), 0);
    EXPECT_EQ(teds.TedsCustomWriteByte(0, QByteArray()), 0);
    QByteArray data = "old";
    EXPECT_EQ(teds.TedsCustomReadByte(0, 30, data), 0);
    // What the function delivers replaces the old contents, and its length is not held against the
    // 30 bytes asked for.
    EXPECT_EQ(data, QByteArray("xy"));
    EXPECT_EQ(teds.TedsFinalize_Adv(0), 4);
    EXPECT_EQ(written, (std::vector<QByteArray>{TedsTestPattern(40, 0), QByteArray()}));
    EXPECT_EQ(reads, (std::vector<std::int32_t>{30}));
}

// ---- memory chips ------------------------------------------------------------------------------

TEST(TedsChips, BasicReadChecksTheRomCrc)
{
    TTedsStation s(2);
    auto chip = TedsTestChip(0x2D);
    s.Line()->SetChip(chip);
    EXPECT_EQ(chip->Rom[7], 0x9F); // CRC-8 of 2D 11 22 33 44 55 66
    std::int16_t family = 0;
    QString sn;
    EXPECT_EQ(s.Teds.TedsReadBasics_Adv(0, family, sn), 0);
    EXPECT_EQ(family, 0x2D);
    // The ROM is printed from its last byte to its first: CRC 9F, the serial bytes backwards, then
    // the family 2D.
    EXPECT_EQ(sn, QStringLiteral("9F6655443322112D"));
    EXPECT_EQ(s.Line()->Log(), TedsTestLog({TedsTestReset, 0x33}));

    // Both outputs still hold the values of the good read, so the checks show that a failure
    // resets them and a caller cannot mistake the previous chip for the present one.
    s.Line()->SetFaults(station::sowBadRomCrc);
    EXPECT_EQ(s.Teds.TedsReadBasics_Adv(0, family, sn), 13);
    EXPECT_EQ(family, -1);
    EXPECT_TRUE(sn.isEmpty());
}

TEST(TedsChips, PageReadsStartAStreamOnlyAtStartingPages)
{
    TTedsStation s(2);
    auto chip = TedsTestChip(0x2D);
    chip->Memory = TedsTestPattern(136, 0);
    s.Line()->SetChip(chip);
    const teds::TTedsProps props = teds::GetTedsChipProps(0x2D);
    QByteArray data, sum;
    EXPECT_EQ(s.Teds.TedsReadData_Adv(props, 0, 0, data, sum), 0);
    // Skip ROM, Read Memory and the address, low byte first. The page's first byte comes back
    // separately as the checksum and the other 31 as data.
    EXPECT_EQ(s.Line()->Log(), TedsTestLog({TedsTestReset, 0xCC, 0xF0, 0x00, 0x00}));
    EXPECT_EQ(sum, TedsTestPattern(1, 0));
    EXPECT_EQ(data, TedsTestPattern(31, 1));
    s.Line()->ClearLog();
    // Page 1 sends nothing at all: it takes the next 32 bytes of the stream page 0 opened. Such a
    // page is only right when the page before it was read last.
    EXPECT_EQ(s.Teds.TedsReadData_Adv(props, 0, 1, data, sum), 0);
    EXPECT_TRUE(s.Line()->Log().empty());
    EXPECT_EQ(sum + data, TedsTestPattern(32, 32));
    // Page 4 is a starting page and sends its own address, 4 * 32 = 0x80, so leaving out pages 2
    // and 3 does no harm. The map has 136 bytes, which leaves 136 - 128 = 8 for this page.
    EXPECT_EQ(s.Teds.TedsReadData_Adv(props, 0, 4, data, sum), 0);
    EXPECT_EQ(s.Line()->Log(), TedsTestLog({TedsTestReset, 0xCC, 0xF0, 0x80, 0x00}));
    EXPECT_EQ(sum + data, TedsTestPattern(8, 128));

    teds::TTedsProps adapter = props;
    // With this flag page 2 becomes a starting page as well, at 2 * 32 = 0x40.
    adapter.IsKVIWithSensorData = true;
    s.Line()->ClearLog();
    EXPECT_EQ(s.Teds.TedsReadData_Adv(adapter, 0, 2, data, sum), 0);
    EXPECT_EQ(s.Line()->Log(), TedsTestLog({TedsTestReset, 0xCC, 0xF0, 0x40, 0x00}));
    EXPECT_EQ(sum + data, TedsTestPattern(32, 64));

    auto ds2430 = TedsTestChip(0x14);
    ds2430->Memory = TedsTestPattern(32, 0x50);
    s.Line()->SetChip(ds2430);
    s.Line()->ClearLog();
    EXPECT_EQ(s.Teds.TedsReadData_Adv(teds::GetTedsChipProps(0x14), 0, 0, data, sum), 0);
    // This family takes a single address byte, unlike the two sent to the 0x2D chip.
    EXPECT_EQ(s.Line()->Log(), TedsTestLog({TedsTestReset, 0xCC, 0xF0, 0x00}));
    EXPECT_EQ(sum + data, TedsTestPattern(32, 0x50));
}

TEST(TedsChips, ScratchpadWriteOfADs2431PageLandsInTheChip)
{
    TTedsStation s(2);
    auto chip = TedsTestChip(0x2D);
    s.Line()->SetChip(chip);
    const QByteArray page = TedsTestPattern(32, 0xA0);
    s.Station.Clock->ClearSleeps();
    ASSERT_EQ(s.Teds.TedsWriteData_Adv(teds::GetTedsChipProps(0x2D), 0, 1, page), 0);
    const TSimOneWireChip state = s.Line()->ChipState();
    EXPECT_EQ(state.Memory.mid(32, 32), page);
    // The neighbouring page still has its initial 0xFF bytes, so the address of page 1 was kept to
    // throughout.
    EXPECT_EQ(state.Memory.left(32), QByteArray(32, char(0xFF)));
    EXPECT_TRUE(state.AA);
    EXPECT_EQ(state.ES, 7);
    // A page goes out in pieces of eight bytes. Each is written to the scratchpad (0F), read back
    // (AA), copied with address and ending offset 07 (55), and the scratchpad is read once more to
    // see whether the copy was accepted. Then the next piece starts at 0x28. Only this first round
    // is compared byte by byte; the memory check above covers the others.
    std::vector<int> piece0 = {TedsTestReset, 0xCC, 0x0F, 0x20, 0x00};
    for (int i = 0; i < 8; ++i)
        piece0.push_back(0xA0 + i);
    for (int b : {TedsTestReset, 0xCC, 0xAA, TedsTestReset, 0xCC, 0x55, 0x20, 0x00, 0x07, TedsTestReset, 0xCC, 0xAA,
                  TedsTestReset, 0xCC, 0x0F, 0x28, 0x00})
        piece0.push_back(b);
    const std::vector<int> log = s.Line()->Log();
    EXPECT_EQ(std::vector<int>(log.begin(), log.begin() + std::ptrdiff_t(piece0.size())), piece0);
    // One wait of 15 for each of the four pieces, 4 * 8 = 32 bytes.
    EXPECT_EQ(s.Station.Clock->Sleeps(), (std::vector<std::int64_t>{15, 15, 15, 15}));

    // DS28E04 pages go in one piece without the CRC read: a wrong CRC does not stop them.
    auto ds28e04 = TedsTestChip(0x1C);
    s.Line()->SetChip(ds28e04);
    s.Line()->SetFaults(station::sowCrcMismatch);
    EXPECT_EQ(s.Teds.TedsWriteData_Adv(teds::GetTedsChipProps(0x1C), 0, 2, page), 0);
    EXPECT_EQ(s.Line()->ChipState().Memory.mid(64, 32), page);
}

TEST(TedsChips, ScratchpadWriteFailuresStopThePage)
{
    // Each fault strikes a different step of the procedure, yet all give the same result, so the
    // case name in the trace is what tells them apart.
    const struct {
        const char* Name;
        std::uint32_t Faults;
        std::int32_t Result;
    } cases[] = {
        {"no presence", station::sowNoPresence, 1},
        {"scratchpad echo", station::sowWrongEcho, 1},
        {"ending offset", station::sowWrongES, 1},
        {"CRC", station::sowCrcMismatch, 1},
        {"copy refused", station::sowCopyRefused, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        // A new station for each case, so neither a fault nor bytes from the previous case can
        // affect the next one.
        TTedsStation s(2);
        s.Line()->SetChip(TedsTestChip(0x2D));
        s.Line()->SetFaults(c.Faults);
        EXPECT_EQ(s.Teds.TedsWriteData_Adv(teds::GetTedsChipProps(0x2D), 0, 0, TedsTestPattern(32, 0)), c.Result);
        EXPECT_EQ(s.Line()->ChipState().Memory.left(32), QByteArray(32, char(0xFF)));
    }
    // An EPROM needs a programming voltage: nothing is sent.
    TTedsStation s(2);
    s.Line()->SetChip(TedsTestChip(0x09));
    EXPECT_EQ(s.Teds.TedsWriteData_Adv(teds::GetTedsChipProps(0x09), 0, 0, TedsTestPattern(32, 0)), 1);
    EXPECT_TRUE(s.Station.Fpga().ReceivedCommands().empty());
}

TEST(TedsChips, Ds2430PageAndApplicationRegister)
{
    TTedsStation s(2);
    s.Line()->SetChip(TedsTestChip(0x14));
    const teds::TTedsProps props = teds::GetTedsChipProps(0x14);
    const QByteArray page = TedsTestPattern(32, 3);
    EXPECT_EQ(s.Teds.TedsWriteData_Adv(props, 0, 0, page), 0);
    EXPECT_EQ(s.Line()->ChipState().Memory, page);

    // The outputs start with values the read must overwrite: a chip whose register is not locked
    // has to give false and offset 0.
    bool locked = true;
    QByteArray data;
    std::int32_t offset = -1;
    EXPECT_EQ(s.Teds.TedsReadOTP_Adv(props, 0, locked, data, offset), 0);
    EXPECT_FALSE(locked);
    EXPECT_EQ(offset, 0);
    s.Line()->ClearLog();
    s.Station.Clock->ClearSleeps();
    // Without the lock the bytes are sent but the copy command 5A is not, and so there is nothing
    // to wait for. With the lock, 5A and its key byte A5 follow and the register reads back as
    // locked.
    EXPECT_EQ(s.Teds.TedsWriteOTP_Adv(props, 0, false, TedsTestPattern(8, 0x70)), 0);
    EXPECT_FALSE(TedsTestContains(s.Line()->Log(), {0xCC, 0x5A}));
    EXPECT_TRUE(s.Station.Clock->Sleeps().empty());
    EXPECT_EQ(s.Teds.TedsWriteOTP_Adv(props, 0, true, TedsTestPattern(8, 0x70)), 0);
    EXPECT_TRUE(TedsTestContains(s.Line()->Log(), {0xCC, 0x5A, 0xA5}));
    EXPECT_EQ(s.Teds.TedsReadOTP_Adv(props, 0, locked, data, offset), 0);
    EXPECT_TRUE(locked);
    EXPECT_EQ(data, TedsTestPattern(8, 0x70));
    // Other families have no such register.
    EXPECT_EQ(s.Teds.TedsReadOTP_Adv(teds::GetTedsChipProps(0x2D), 0, locked, data, offset), 1);
    // The refusal also empties data, which still held the register bytes of the previous read.
    EXPECT_TRUE(data.isEmpty());
}

// ---- adapter -----------------------------------------------------------------------------------

TEST(TedsAdapter, CommandsReachTheControllerAndShowTheSensorBetweenInitAndFinalize)
{
    TTedsStation s(2);
    auto own = TedsTestChip(0x2D);
    auto adapter = std::make_shared<station::TSimOneWireAdapter>();
    adapter->Status = 0x08;
    adapter->BiasVoltage = 0x012C;
    // The sensor's family 0x23 differs from the 0x2D of the chip in front, so the family alone
    // shows which of the two answers a basic read.
    adapter->SensorChip = std::make_shared<TSimOneWireChip>(station::MakeSimOneWireChip(0x23, {1, 2, 3, 4, 5, 6}));
    s.Line()->SetChip(own);
    s.Line()->SetAdapter(adapter);

    std::uint8_t status = 0;
    EXPECT_EQ(s.Teds.KVITedsGetStatus_Adv(0, status), 0);
    EXPECT_EQ(status, 0x08);
    // The adapter is addressed by Match ROM (55) and its eight ROM bytes, not by Skip ROM, because
    // another chip shares the line. The command byte 3F comes last.
    EXPECT_EQ(s.Line()->Log(), TedsTestLog({TedsTestReset, 0x55, 0xFF, 0x4B, 0x56, 0x49, 0x41, 0x43, 0x43, 0x9B, 0x3F}));
    std::uint16_t bias = 0;
    EXPECT_EQ(s.Teds.KVITedsGetBiasVoltage_Adv(0, bias), 0);
    EXPECT_EQ(bias, 300);

    std::int16_t family = 0;
    QString sn;
    EXPECT_EQ(s.Teds.TedsReadBasics_Adv(0, family, sn), 0);
    EXPECT_EQ(family, 0x2D);
    // From here until the finalize a basic read reaches the sensor's chip. The same call is made
    // before, between and after, so that both switches are seen.
    EXPECT_EQ(s.Teds.KVITedsInit_Adv(0), 0);
    EXPECT_EQ(s.Teds.TedsReadBasics_Adv(0, family, sn), 0);
    EXPECT_EQ(family, 0x23);
    EXPECT_EQ(s.Teds.KVITedsFinalize_Adv(0), 0);
    EXPECT_EQ(s.Teds.TedsReadBasics_Adv(0, family, sn), 0);
    EXPECT_EQ(family, 0x2D);

    // A failed reset ends the status read but not the finalize.
    s.Line()->SetFaults(station::sowNoPresence);
    // Set to 0 so that the 255 below must have been written by the failing call.
    status = 0;
    EXPECT_EQ(s.Teds.KVITedsGetStatus_Adv(0, status), 1);
    EXPECT_EQ(status, 255);
    // The finalize's result is not looked at, only its traffic: it writes and reads although the
    // reset found no chip, so it still attempts to leave the sensor mode.
    s.Station.Fpga().ClearReceivedCommands();
    s.Teds.KVITedsFinalize_Adv(0);
    EXPECT_EQ(s.Station.Fpga().ReceivedCommands(117).size(), 2u);
    EXPECT_EQ(s.Station.Fpga().ReceivedCommands(118).size(), 1u);
}

// ---- SHA-1 EEPROM ------------------------------------------------------------------------------

class TedsSha1 : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(Folder.isValid());
        SecretFile = QDir(Folder.path()).filePath(QStringLiteral("secret"));
        // The text ends in a line break, as a file written by an editor would, and the reader has
        // to accept that. Only the owner has access, which the module insists on.
        WriteSecret(QByteArrayLiteral("0123456789ABCDEF\n"), QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        S.Teds.SetChipSecretFile(SecretFile);
        Chip = TedsTestChip(0x33);
        S.Line()->SetChip(Chip);
        Props = teds::GetTedsChipProps(0x33);
        // Same digit order as the text of a basic read. The xx stands where the CRC digits go: the
        // chip's MAC covers the family and the serial but not the CRC, so the writes work without
        // it.
        Props.SN = QStringLiteral("xx665544332211") + QStringLiteral("33");
    }
    void WriteSecret(const QByteArray& AText, QFileDevice::Permissions APermissions)
    {
        QFile file(SecretFile);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(AText);
        file.close();
        // Set explicitly, so the mode does not depend on the process's umask.
        ASSERT_TRUE(QFile::setPermissions(SecretFile, APermissions));
    }

    QTemporaryDir Folder;
    QString SecretFile;
    TTedsStation S{2};
    std::shared_ptr<TSimOneWireChip> Chip;
    teds::TTedsProps Props;
};

TEST_F(TedsSha1, PagesAreCopiedWithTheMacTheChipComputes)
{
    // Page 0 goes first because its write is the one that loads the secret into the chip; the
    // later pages rely on it being there. The chip computes the MAC itself and copies only if the
    // two agree, so a page found in memory proves the module's computation for that page number.
    for (int page = 0; page < 4; ++page) {
        SCOPED_TRACE(page);
        S.Line()->ClearLog();
        ASSERT_EQ(S.Teds.TedsWriteData_Adv(Props, 0, std::uint8_t(page), TedsTestPattern(32, 0x10 * page)), 0);
        EXPECT_EQ(S.Line()->ChipState().Memory.mid(32 * page, 32), TedsTestPattern(32, 0x10 * page));
    }
    // The 16 hexadecimal digits of the file as eight bytes, two digits each, in the order of the
    // text.
    const std::array<std::uint8_t, 8> secret = {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF};
    EXPECT_EQ(S.Line()->ChipState().Secret, secret);

    S.Line()->ClearLog();
    ASSERT_EQ(S.Teds.WriteSHA1_Adv(Props, 0, 0, TedsTestPattern(20, 0x40)), 0);
    const std::vector<int> log = S.Line()->Log();
    // The secret goes to address 0x0080 through the scratchpad, is read back, and is then taken
    // over by 5A with the same address and ending offset 07. All of this comes before the first
    // byte of the page.
    const std::vector<int> load = {TedsTestReset, 0xCC, 0x0F, 0x80, 0x00, 0x01, 0x23, 0x45, 0x67, 0x89, 0xAB,
                                   0xCD, 0xEF, TedsTestReset, 0xCC, 0xAA, TedsTestReset, 0xCC, 0x5A, 0x80, 0x00, 0x07};
    EXPECT_EQ(std::vector<int>(log.begin(), log.begin() + std::ptrdiff_t(load.size())), load);
    // Twenty bytes are less than a page; the remaining 32 - 20 = 12 are written as zeros.
    QByteArray expected = TedsTestPattern(20, 0x40) + QByteArray(12, '\0');
    EXPECT_EQ(S.Line()->ChipState().Memory.left(32), expected);
}

TEST_F(TedsSha1, ChipRefusesACopyUnderAnotherSecretAndAWrongCrcStopsBeforeTheCopy)
{
    // Loads the file's secret into the chip along with page 0. The file is changed only
    // afterwards, so the two sides then disagree.
    ASSERT_EQ(S.Teds.WriteSHA1_Adv(Props, 0, 0, TedsTestPattern(32, 0)), 0);
    // Page 1 is written with the secret of the file; the chip now holds another.
    WriteSecret(QByteArrayLiteral("1123456789ABCDEF"), QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    EXPECT_EQ(S.Teds.WriteSHA1_Adv(Props, 0, 1, TedsTestPattern(32, 0x20)), 1);
    EXPECT_EQ(S.Line()->ChipState().Memory.mid(32, 8), QByteArray(8, char(0xFF)));

    S.Line()->SetFaults(station::sowCrcMismatch);
    S.Line()->ClearLog();
    EXPECT_EQ(S.Teds.WriteSHA1_Adv(Props, 0, 1, TedsTestPattern(32, 0x20)), 1);
    // The search is for the copy command after Skip ROM. Its absence shows that the write was
    // given up at the CRC, before the chip was asked to copy anything.
    EXPECT_FALSE(TedsTestContains(S.Line()->Log(), {0xCC, 0x55}));
}

TEST_F(TedsSha1, WithoutAUsableSecretNothingReachesTheChip)
{
    // Each case has one flaw only. The two with wrong permissions hold a valid text, so the mode
    // alone rules them out; the last two are private to the owner, so the text does: 14 digits are
    // one byte short, and G is no hexadecimal digit.
    const struct {
        const char* Name;
        QByteArray Text;
        QFileDevice::Permissions Permissions;
        bool Remove;
    } cases[] = {
        {"missing", {}, {}, true},
        {"readable by others", "0123456789ABCDEF", QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadOther, false},
        {"readable by the group", "0123456789ABCDEF", QFileDevice::ReadOwner | QFileDevice::ReadGroup, false},
        {"too short", "0123456789ABCD", QFileDevice::ReadOwner, false},
        {"not hexadecimal", "0123456789ABCDEG", QFileDevice::ReadOwner, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        if (c.Remove)
            QFile::remove(SecretFile);
        else
            WriteSecret(c.Text, c.Permissions);
        S.Warnings.clear();
        S.Station.Fpga().ClearReceivedCommands();
        EXPECT_EQ(S.Teds.WriteSHA1_Adv(Props, 0, 0, TedsTestPattern(32, 0)), 1);
        EXPECT_TRUE(S.Station.Fpga().ReceivedCommands().empty());
        EXPECT_EQ(S.Warnings, (std::vector<QString>{QStringLiteral("TEDS chip secret not configured")}));
        for (const QString& w : S.Warnings)
            EXPECT_FALSE(w.contains(QStringLiteral("0123")));
    }
}

// ---- block operations --------------------------------------------------------------------------

TEST(TedsBlocks, AmplifierPagesMoveInFourBlocksUnderTheBusLock)
{
    TTedsStation s;
    auto chip = TedsTestChip(0x2D);
    s.Line()->SetChip(chip);
    // A page must have exactly 32 bytes; 31 are turned down before the first frame.
    EXPECT_EQ(s.Teds.AMPL_TedsWriteData(0, 1, TedsTestPattern(31, 0)), 29);
    EXPECT_TRUE(s.Frames().empty());
    s.Station.Clock->ClearSleeps();
    EXPECT_EQ(s.Teds.AMPL_TedsWriteData(0, 1, TedsTestPattern(32, 0x30)), 0);
    const auto frames = s.Frames();
    ASSERT_EQ(frames.size(), 4u);
    // Each frame starts with the page and block numbers. Block 3 begins 24 bytes into the page,
    // hence 0x30 + 24 = 0x48.
    EXPECT_EQ(frames[3].Data, AmplBytes({1, 3}) + TedsTestPattern(8, 0x48));
    // There is a single wait for the whole page, not one per block.
    EXPECT_EQ(s.Station.Clock->Sleeps(), (std::vector<std::int64_t>{1200}));
    EXPECT_EQ(s.Line()->ChipState().Memory.mid(32, 32), TedsTestPattern(32, 0x30));

    bool found = false;
    QByteArray data, sum;
    EXPECT_EQ(s.Teds.AMPL_ReadTEDS(0, 1, found, data), 0);
    EXPECT_TRUE(found);
    // The first byte of the page, the checksum 0x30, is left out here, while AMPL_TedsReadData
    // below returns it separately.
    EXPECT_EQ(data, TedsTestPattern(31, 0x31));
    EXPECT_EQ(s.Teds.AMPL_TedsReadData(0, 1, data, sum), 0);
    EXPECT_EQ(sum + data, TedsTestPattern(32, 0x30));

    // The chip's map ends 7 bytes into block 2 of page 0.
    chip->Memory.resize(23);
    EXPECT_EQ(s.Teds.AMPL_ReadTEDS(0, 0, found, data), 0);
    EXPECT_FALSE(found);
    EXPECT_EQ(s.Teds.AMPL_TedsReadData(0, 0, data, sum), -1);

    // The last byte is not the right CRC, which would be 9F, and this read accepts it all the
    // same. The text also differs from that of TedsReadBasics_Adv: the last byte comes first, but
    // the serial bytes follow in ascending order.
    chip->Rom = {0x2D, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77};
    std::int16_t family = 0;
    QString sn;
    EXPECT_EQ(s.Teds.AMPL_TedsReadBasics(0, family, sn), 0);
    EXPECT_EQ(family, 0x2D);
    EXPECT_EQ(sn, QStringLiteral("771122334455662D"));
}

TEST(TedsBlocks, OtpPageIsWrittenInFourBlocksWithTheLockMarkInTheSecond)
{
    TTedsStation s;
    auto chip = TedsTestChip(0x2D);
    s.Line()->SetChip(chip);
    // One byte too few and one too many: only exactly eight are accepted.
    EXPECT_EQ(s.Teds.AMPL_TedsWriteOTP(0, true, TedsTestPattern(7, 0)), 29);
    EXPECT_EQ(s.Teds.AMPL_TedsWriteOTP(0, true, TedsTestPattern(9, 0)), 29);
    EXPECT_TRUE(s.Frames().empty());
    for (const bool lock : {true, false}) {
        SCOPED_TRACE(lock);
        s.Station.Clock->ClearSleeps();
        s.Station.Sim().ClearFrames();
        // The two rounds use different bytes, so the second cannot pass on what the first left in
        // memory.
        const QByteArray id = TedsTestPattern(8, lock ? 0x40 : 0x50);
        EXPECT_EQ(s.Teds.AMPL_TedsWriteOTP(0, lock, id), 0);
        // page 0: the 8 bytes, then the lock mark (0x5A) or none, then two empty blocks
        const QByteArray page = id + QByteArray(1, char(lock ? 0x5A : 0x00)) + QByteArray(23, '\0');
        const auto frames = s.Frames();
        ASSERT_EQ(frames.size(), 4u);
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(frames[i].Cmd, 87);
            EXPECT_EQ(frames[i].Data, AmplBytes({0, i}) + page.mid(i * 8, 8)) << i;
        }
        EXPECT_EQ(s.Station.Clock->Sleeps(), (std::vector<std::int64_t>{1200}));
        EXPECT_EQ(s.Line()->ChipState().Memory.mid(0, 32), page);
    }
}

TEST(TedsBlocks, OtpRegisterReadPassesTransportFailuresOn)
{
    // Status 9 is an ordinary answer meaning not locked, so the call succeeds. Any other failure
    // tried here becomes 13.
    const struct {
        const char* Name;
        std::optional<station::TSimAmplFault> Fault;
        std::int32_t Result;
        bool Locked;
    } cases[] = {
        {"read", std::nullopt, 0, true},
        {"status 9: not locked", station::TSimAmplFault{station::safStatus, 0, 82, -1, 9}, 0, false},
        {"another status", station::TSimAmplFault{station::safStatus, 0, 82, -1, 1}, 13, false},
        {"no reply", station::TSimAmplFault{station::safNoReply, 0, 82, -1, 0}, 13, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        TTedsStation s;
        auto chip = TedsTestChip(0x2D);
        chip->Memory.replace(0, 8, TedsTestPattern(8, 0x60));
        s.Line()->SetChip(chip);
        if (c.Fault)
            s.Station.Sim().AddFault(*c.Fault);
        // Starts as the opposite of what is expected, so the call has to write it in every case,
        // the failing ones included.
        bool locked = !c.Locked;
        QByteArray data;
        std::int32_t offset = 0;
        const std::int32_t result = s.Teds.AMPL_TedsReadOTP(0, locked, data, offset);
        EXPECT_EQ(result, c.Result);
        EXPECT_EQ(locked, c.Locked);
        EXPECT_EQ(offset, 1);
        // After a fault the caller gets eight zero bytes rather than an empty array, so the length
        // is the same in all cases.
        EXPECT_EQ(data, c.Fault ? QByteArray(8, '\0') : TedsTestPattern(8, 0x60));
    }
}

TEST(TedsBlocks, FpgaPagesMoveAsWordsMostSignificantByteFirst)
{
    TTedsStation s(2);
    auto chip = TedsTestChip(0x2D);
    s.Line(5)->SetChip(chip);
    station::TSimulatedFpga& fpga = s.Station.Fpga();
    // A wrong length gives 13 on this route, where the amplifier route gives 29.
    EXPECT_EQ(s.Teds.TEDS_ADCWriteTEDS(5, 1, TedsTestPattern(31, 0)), 13);
    EXPECT_EQ(s.Teds.TEDS_ADCWriteTEDS(5, 1, TedsTestPattern(32, 0x80)), 0);
    const auto writes = fpga.ReceivedCommands(113);
    ASSERT_EQ(writes.size(), 8u);
    for (int i = 0; i < 8; ++i) {
        // The words go out from the end of the page to its start: 60 for the first, 60 - 4 * 7 =
        // 32 for the last. The channel stands in the top byte and the address above the low byte,
        // whose value 1 marks the last word.
        const std::uint32_t address = 60 - 4 * std::uint32_t(i);
        EXPECT_EQ(writes[std::size_t(i)][1], (5u << 24) + (address << 8) + (i == 7 ? 1u : 0u));
    }
    EXPECT_EQ(writes[7][2], 0x80818283u);
    EXPECT_EQ(chip->Memory.mid(32, 32), TedsTestPattern(32, 0x80));

    chip->Memory.replace(0, 32, TedsTestPattern(32, 0x01));
    bool found = false;
    QByteArray data;
    EXPECT_EQ(s.Teds.TEDS_ADCReadTEDS(5, found, data), 0);
    EXPECT_TRUE(found);
    // Here data is the first 31 bytes of the page, its first byte included, unlike AMPL_ReadTEDS,
    // which leaves that one out.
    EXPECT_EQ(data, TedsTestPattern(31, 0x01));
    // The second argument is a byte address and not a page number: 32 is the start of page 1.
    EXPECT_EQ(s.Teds.TEDS_ADCReadTEDSEx(5, 32, found, data), 0);
    EXPECT_EQ(data, TedsTestPattern(31, 0x80));

    // A page starting with zeros is read again from address 33.
    chip->Memory.replace(0, 8, QByteArray(8, '\0'));
    fpga.ClearReceivedCommands();
    EXPECT_EQ(s.Teds.TEDS_ADCReadTEDSEx(5, 0, found, data), 0);
    EXPECT_TRUE(found);
    // Index 1 is the second read command, the repeated one. The data then runs from address 33 for
    // 31 bytes, up to the end of page 1.
    EXPECT_EQ(fpga.ReceivedCommands(115)[1][1], (5u << 24) + (33u << 8));
    EXPECT_EQ(data, chip->Memory.mid(33, 31));

    s.Line(6); // a channel without a chip
    // A missing chip is not an error: the call returns 0 and only found tells.
    EXPECT_EQ(s.Teds.TEDS_ADCReadTEDS(6, found, data), 0);
    EXPECT_FALSE(found);
}

TEST(TedsBlocks, SupportPredicatesFollowModuleTypeAndFirmware)
{
    // Types 1 and 2 appear on both sides of firmware 0x0107: there type 2 gains Adv and type 1
    // gains New. The other types are tried with one version each.
    const struct {
        std::uint8_t Type;
        std::uint16_t Firmware;
        bool Adv, New, Finalize;
    } cases[] = {
        {2, 0x0106, false, true, false}, {2, 0x0107, true, true, false}, {4, 0x0104, true, true, false},
        {1, 0x0106, true, false, true},  {1, 0x0107, true, true, true},  {7, 0x0200, false, false, false},
        {13, 0x0100, true, true, false}, {42, 0x0100, true, true, true},
    };
    for (const auto& c : cases) {
        // The type is cast because a uint8_t would be printed as a character.
        SCOPED_TRACE(testing::Message() << int(c.Type) << " " << c.Firmware);
        TKVAmplModule bus;
        TKVAmplStatus entry(&bus, 0);
        entry.AmplStrucPtr()->ModuleType = c.Type;
        entry.AmplStrucPtr()->FWVersion = c.Firmware;
        EXPECT_EQ(TKVTEDSModule::AMPL_TedsSupportsAdv(entry), c.Adv);
        EXPECT_EQ(TKVTEDSModule::AMPL_TedsSupportsNew(entry), c.New);
        EXPECT_EQ(TKVTEDSModule::AMPL_TedsNeedsFinalizeAdv(entry), c.Finalize);
    }
}

// ---- lock --------------------------------------------------------------------------------------

TEST(TedsLock, TwoThreadsOnTwoFpgaChannelsEachKeepTheirOwnChip)
{
    // The FPGA writes and reads on the channel last reset: without the TEDS lock one thread's
    // reset gets between the other's reset and its bytes, and pages land on the wrong chip.
    TTedsStation s(2);
    s.Line(0)->SetChip(TedsTestChip(0x2D));
    s.Line(1)->SetChip(TedsTestChip(0x2D));
    const teds::TTedsProps props = teds::GetTedsChipProps(0x2D);
    // The threads only count; the checks wait until both have been joined. Each thread has a
    // counter of its own, so a failure can be traced to its channel.
    std::atomic<int> failures[2] = {0, 0};
    auto run = [&](std::uint8_t AChannel) {
        for (int round = 0; round < 100; ++round) {
            // In the same round the two channels' pages differ by 0x40 in every byte, so a page
            // that went to the other chip does not compare equal.
            const QByteArray page = TedsTestPattern(32, 0x40 * AChannel + round);
            QByteArray sum, data;
            // The read runs only after a successful write. Page 0 is a starting page, so the read
            // sends its own reset and address and does not depend on where the last access left
            // the chip.
            if (s.Teds.TedsWriteData_Adv(props, AChannel, 0, page) != 0
                || s.Teds.TedsReadData_Adv(props, AChannel, 0, data, sum) != 0 || sum + data != page)
                ++failures[AChannel];
        }
    };
    std::thread first(run, 0);
    std::thread second(run, 1);
    first.join();
    second.join();
    EXPECT_EQ(failures[0].load(), 0);
    EXPECT_EQ(failures[1].load(), 0);
    // Both chips must hold the page of the last round, 99, each with its own channel's offset.
    EXPECT_EQ(s.Line(0)->ChipState().Memory.left(32), TedsTestPattern(32, 99));
    EXPECT_EQ(s.Line(1)->ChipState().Memory.left(32), TedsTestPattern(32, 0x40 + 99));
}

} // namespace
} // namespace velmora::amplifiers
