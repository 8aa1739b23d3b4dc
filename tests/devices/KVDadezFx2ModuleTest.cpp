// The bridge-chip module against the simulated device: connect sequence and version, the packet
// length rules, the chunked EEPROM transfers with their page rule, the I2C transfers and the wait
// for the FPGA's interrupt data.
#include "SimulatedUsbSlave.h"

#include "support/QtPrinters.h"

#include <gtest/gtest.h>

namespace velmora::devices {
namespace {

using namespace devicetests;
using station::TSimFaultRule;

// Each "booting" answer is followed by one wait of 500 ms and the booted one by none, so three
// status reads give two sleeps. The version and mode 1 come after that wait.
TEST(TKVDadezFx2Module, InitConnectionReadsTheVersionAndSwitchesToMode1)
{
    TSimulatedUsbSlave slave;
    slave.Device->BridgeChip().SetFirmwareVersion(3, 14);
    slave.Device->BridgeChip().SetBootStatusReads(2);
    auto clock = std::make_shared<TSteppingClock>();
    core::TScopedClock scoped(clock);

    EXPECT_EQ(slave.Fx2.InitConnection(false), DaqResultOk);
    EXPECT_EQ(slave.Fx2.FX2Version(), QStringLiteral("3.14"));
    EXPECT_EQ(slave.Device->BridgeChip().Mode(), 1);
    EXPECT_EQ(slave.Packets(fx2ReadStatus).size(), 3u); // two "booting" answers, then booted
    EXPECT_EQ(clock->Sleeps(), (std::vector<std::int64_t>{500, 500}));
}

// One status read in a failing row means that the connect gave up at once; only a "booting" answer
// is worth asking again. The version is checked as well, so a good status answer alone does not
// make a connect succeed.
TEST(TKVDadezFx2Module, InitConnectionFailures)
{
    const struct {
        const char* Name;
        TSimFaultRule Fault;
        bool QuickInit;
        std::int32_t Result;
        std::size_t StatusReads;
    } cases[] = {
        // Still booting at the 22nd status read.
        {"never boots", {station::sfFx2NeverBoots}, false, DevErrFx2Booting, 22},
        // A quick init goes on after the first read, booting or not.
        {"quick init", {station::sfFx2NeverBoots}, true, DaqResultOk, 1},
        {"status unanswered", {station::sfNoAnswer, fx2ReadStatus}, false, DevErrFx2Communication, 1},
        {"status short", {station::sfWrongLength, fx2ReadStatus}, false, DevErrFx2Communication, 1},
        // The exchange works but the version says the firmware is not running.
        {"major 255", {station::sfFx2BadVersion}, false, DevErrFx2Communication, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        TSimulatedUsbSlave slave;
        slave.Device->InjectFault(c.Fault);
        core::TScopedClock scoped(std::make_shared<TSteppingClock>());
        EXPECT_EQ(slave.Fx2.InitConnection(c.QuickInit), c.Result);
        EXPECT_EQ(slave.Packets(fx2ReadStatus).size(), c.StatusReads);
    }
}

TEST(TKVDadezFx2Module, PacketLengthRules)
{
    TSimulatedUsbSlave slave;
    // One byte longer than the largest packet, so that the call with length 65 still points at
    // memory the test owns.
    std::uint8_t packet[65] = {fx2GetVersion};
    std::uint8_t answer[64];
    std::uint32_t answerLength = 64;
    // Lengths 0 and 65 lie just outside the valid 1 to 64. They are refused before anything goes
    // to the device, as the empty packet list shows.
    EXPECT_EQ(slave.Fx2.SendCommand(packet, 0, answer, answerLength, 1000), DaqResultInvalidData);
    EXPECT_EQ(slave.Fx2.SendCommand(packet, 65, answer, answerLength, 1000), DaqResultInvalidData);
    EXPECT_TRUE(slave.Device->ReceivedPackets().empty());
    EXPECT_EQ(slave.Fx2.SendCommand(packet, 1, answer, answerLength, 1000), DaqResultOk);
    EXPECT_EQ(answerLength, 64u);

    // A short answer, an unanswered packet and a failing write request.
    std::uint32_t data = 0;
    // The three failures stay distinguishable: a 20-byte answer is invalid data, a missing one is
    // a time-out, and a transport error keeps its own code. Each rule strikes once, so the next
    // call starts without it.
    slave.Device->InjectFault({station::sfWrongLength, fx2ReadRegister, -1, 1, 20});
    EXPECT_EQ(slave.Fx2.ReadRegister(7, data), DaqResultInvalidData);
    slave.Device->InjectFault({station::sfNoAnswer, -1, -1, 1});
    EXPECT_EQ(slave.Fx2.ReadRegister(7, data), DaqResultTimeout);
    slave.Device->InjectFault({station::sfTransportError, -1, -1, 1, 1167});
    EXPECT_EQ(slave.Fx2.ReadRegister(7, data), 1167);
    // Register data travels big-endian.
    ASSERT_EQ(slave.Fx2.WriteRegister(7, 0x0A0B0C0D), DaqResultOk);
    EXPECT_EQ(slave.Packets(fx2WriteRegister).back(), QByteArray("\xA2\x07\x0A\x0B\x0C\x0D", 6));
    EXPECT_EQ(slave.Fx2.ReadRegister(7, data), DaqResultOk);
    EXPECT_EQ(data, 0x0A0B0C0Du);
}

// A write that starts inside a page must end in the same page, while one that starts on a page
// boundary may run on. The 100 bytes from 0x40 reach 0xA3 and are accepted, but the 10 bytes from
// 0x3C would cross 0x40 and are refused before the first packet.
TEST(TKVDadezFx2Module, EEPROMTransfersInChunksAndRefusesPageCrossings)
{
    TSimulatedUsbSlave slave;
    std::uint8_t data[100];
    // The factor 7 gives 100 different byte values, so a swapped or repeated chunk shows up in the
    // comparison.
    for (int i = 0; i < 100; ++i)
        data[i] = static_cast<std::uint8_t>(i * 7 + 1);

    // 0x3C ... 0x45 starts inside the first page and ends in the second.
    EXPECT_EQ(slave.Fx2.EEPROMWrite(0x3C, data, 10), DaqResultInvalidBlock);
    EXPECT_TRUE(slave.Device->ReceivedPackets().empty());
    // Inside one page is fine even off the page start.
    EXPECT_EQ(slave.Fx2.EEPROMWrite(0x08, data, 20), DaqResultOk);

    slave.Device->ClearReceivedPackets();
    ASSERT_EQ(slave.Fx2.EEPROMWrite(0x40, data, 100), DaqResultOk);
    const auto writes = slave.Packets(fx2EEPROMWrite);
    ASSERT_EQ(writes.size(), 7u);
    for (std::size_t i = 0; i < 7; ++i) {
        // 100 bytes are six chunks of 16 and a rest of 4; the last one goes to 0x40 + 96 = 0xA0.
        const int n = i < 6 ? 16 : 4;
        const int address = 0x40 + 16 * static_cast<int>(i);
        const char head[4] = {'\xA9', char(address >> 8), char(address & 0xFF), char(n)};
        EXPECT_EQ(writes[i].left(4), QByteArray(head, 4));
        EXPECT_EQ(writes[i].size(), 4 + n);
    }
    const QByteArray expected(reinterpret_cast<const char*>(data), 100);
    EXPECT_EQ(slave.Device->Eeprom().Read(0x40, 100), expected);

    std::uint8_t back[100] = {};
    slave.Device->ClearReceivedPackets();
    ASSERT_EQ(slave.Fx2.EEPROMRead(0x40, 100, back), DaqResultOk);
    EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(back), 100), expected);
    EXPECT_EQ(slave.Packets(fx2EEPROMRead).size(), 7u);

    // The first failure ends the read and is its result.
    slave.Device->ClearReceivedPackets();
    // The fault lasts for all reads, so a single packet shows that there is neither a retry nor an
    // attempt at the remaining six chunks.
    slave.Device->InjectFault({station::sfNoAnswer, fx2EEPROMRead, -1, -1});
    EXPECT_EQ(slave.Fx2.EEPROMRead(0x40, 100, back), DaqResultTimeout);
    EXPECT_EQ(slave.Packets(fx2EEPROMRead).size(), 1u);
}

TEST(TKVDadezFx2Module, I2CTransfers)
{
    TSimulatedUsbSlave slave;
    // A frame is three big-endian words: command 6 and two unused parameters, all bits set.
    // I2CWrite refuses 11 bytes because a frame is 12 bytes long.
    std::uint8_t frame[12] = {0, 0, 0, 6, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}; // ping
    EXPECT_EQ(slave.Fx2.I2CWrite(0x3F, frame, 11), DaqResultInvalidData);
    EXPECT_TRUE(slave.Device->ReceivedPackets().empty());
    ASSERT_EQ(slave.Fx2.I2CWrite(0x3F, frame, 12), DaqResultOk);

    std::uint8_t answer[12] = {};
    // The caller wants 4 bytes, yet the packet still asks the device for 0x0C = 12. Only the
    // requested part is handed over.
    std::uint32_t size = 4;
    ASSERT_EQ(slave.Fx2.I2CRead(0x3F, answer, size), DaqResultOk);
    EXPECT_EQ(size, 4u);
    EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(answer), 4), QByteArray("pong"));
    EXPECT_EQ(slave.Packets(fx2I2CRead).back(), QByteArray("\xAE\x3F\x0C", 3));

    std::uint32_t wrongSize = 8;
    EXPECT_EQ(slave.Fx2.GetI2CInterrupt(answer, wrongSize, 0.5), DaqResultInvalidData);
}

// The wait polls until byte 0 of an answer is no longer 0 or the time is up. The upper bound of
// 520 ms makes sure that it does not overrun its limit by much.
TEST(TKVDadezFx2Module, GetI2CInterruptReturnsTheFramesDataOrTimesOut)
{
    TSimulatedUsbSlave slave;
    auto clock = std::make_shared<TSteppingClock>();
    core::TScopedClock scoped(clock);
    std::uint8_t data[12] = {};
    std::uint32_t size = 12;

    // Nothing armed, nothing pending: every poll answers byte 0 = 0.
    const std::int64_t start = clock->NowMs();
    EXPECT_EQ(slave.Fx2.GetI2CInterrupt(data, size, 0.5), DaqResultTimeout);
    EXPECT_GE(clock->NowMs() - start, 500);
    EXPECT_LT(clock->NowMs() - start, 520);

    // Arming comes before the write, so that the FPGA's answer is kept as interrupt data for the
    // poll to find.
    ASSERT_EQ(slave.Fx2.SetI2CInterrupt(0x3F), DaqResultOk);
    const std::uint8_t frame[12] = {0, 0, 0, 1, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}; // version
    ASSERT_EQ(slave.Fx2.I2CWrite(0x3F, frame, 12), DaqResultOk);
    slave.Device->ClearReceivedPackets();
    ASSERT_EQ(slave.Fx2.GetI2CInterrupt(data, size, 0.5), DaqResultOk);
    EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(data), 4), QByteArray("\x07\x03\x0D\xC8", 4));
    EXPECT_EQ(slave.Packets(fx2GetI2CInterrupt).size(), 1u);

    // A failed poll is returned at once.
    slave.Device->InjectFault({station::sfTransportError, fx2GetI2CInterrupt, -1, 1, 31});
    EXPECT_EQ(slave.Fx2.GetI2CInterrupt(data, size, 0.5), 31);
}

// The packet holds a three-byte address, high byte first, and a length byte, which makes five
// bytes with the command. That leaves 59 for data, so 60 bytes are refused.
TEST(TKVDadezFx2Module, FlashWriteEchoAndFlashRead)
{
    TSimulatedUsbSlave slave;
    const QByteArray bytes("\x01\x02\x03\xFE", 4);
    EXPECT_EQ(slave.Fx2.FlashWrite(0x123456, bytes), DaqResultOk);
    EXPECT_EQ(slave.Packets(fx2FlashWrite).back().left(5), QByteArray("\xA6\x12\x34\x56\x04", 5));
    QByteArray read;
    ASSERT_EQ(slave.Fx2.FlashRead(0x123456, 6, read), DaqResultOk);
    // Asking for 6 bytes returns the whole 64-byte answer, so the caller has to cut it. The bytes
    // behind the four written ones read as 0xFF.
    EXPECT_EQ(read.size(), 64);
    EXPECT_EQ(read.left(6), QByteArray("\x01\x02\x03\xFE\xFF\xFF", 6));
    EXPECT_EQ(slave.Fx2.FlashWrite(0, QByteArray(60, 'x')), DaqResultInvalidData);
}

} // namespace
} // namespace velmora::devices
