// The services the simulated EtherCAT module's firmware gives behind its device commands: channel
// labels kept in objects 0x9030 + n, and a channel's 1-Wire TEDS memory read in page parts and
// written in chunks, with the OTP page that its lock byte closes.
#include "platform/station/ethercat/SimulatedEthercatSlave.h"
#include "platform/station/usb/SimulatedOneWire.h"

#include "support/QtPrinters.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

using namespace velmora::platform::station;

namespace {

const QByteArray SemfNotSupported = QByteArray::fromHex("FFFFFF7FFFFFFF7F");

// One command record (fourth byte, sub-index, command, channel, 8 data bytes) through the slave's
// command objects; the 12-byte reply.
QByteArray SemfAsk(TSimulatedEthercatSlave& ASlave, std::uint8_t AParam4, std::uint8_t ASub, std::uint8_t ACode, std::uint8_t AChannel,
                   const QByteArray& AData = {})
{
    static std::uint16_t id = 0;
    ++id;
    QByteArray slot(2, '\0');
    slot[0] = static_cast<char>(id & 0xFF);
    slot[1] = static_cast<char>(id >> 8);
    slot += QByteArray(1, char(AParam4)) + QByteArray(1, char(ASub)) + QByteArray(1, char(ACode)) + QByteArray(1, char(AChannel));
    slot += AData.leftJustified(8, '\0', true);
    EXPECT_TRUE(ASlave.DeviceCommandDownload(slot));
    QByteArray echo;
    EXPECT_TRUE(ASlave.DeviceCommandUpload(echo));
    EXPECT_EQ(echo.left(2), slot.left(2));
    return echo.mid(2);
}

QByteArray SemfWord(std::uint32_t AValue) { return QByteArray(reinterpret_cast<const char*>(&AValue), 4); }

TSimulatedEthercatSlave& SemfModule(std::unique_ptr<TSimulatedEthercatSlave>& AHolder)
{
    TSimulatedSlaveIdentity id;
    id.VendorId = 0x00000A5B;
    id.DeviceId = 104;
    id.Name = QStringLiteral("Module");
    AHolder = std::make_unique<TSimulatedEthercatSlave>(id);
    AHolder->SetDeviceCommandHandler(TSimulatedEthercatSlave::CommandTableHandler({{208, QByteArray::fromHex("0102030405060708")}}));
    return *AHolder;
}

} // namespace

TEST(SimulatedEthercatModuleFirmware, LabelCommandsWriteTheLabelObjects)
{
    std::unique_ptr<TSimulatedEthercatSlave> holder;
    TSimulatedEthercatSlave& slave = SemfModule(holder);
    slave.AddChannelLabels(2);
    const float minP = -2.5f;
    const float maxP = 7.0f;
    EXPECT_EQ(SemfAsk(slave, 0, 0, 144, 1, QByteArray(reinterpret_cast<const char*>(&minP), 4)).mid(4), QByteArray(8, '\0'));
    SemfAsk(slave, 0, 1, 144, 1, QByteArray(reinterpret_cast<const char*>(&maxP), 4));
    SemfAsk(slave, 0, 3, 144, 1, SemfWord(0xFD260000));
    SemfAsk(slave, 0, 2, 144, 1, QByteArray("Channel-"));
    SemfAsk(slave, 1, 2, 144, 1, QByteArray("One!"));
    EXPECT_EQ(slave.EntryValue(0x9031, 1), QByteArray(reinterpret_cast<const char*>(&minP), 4));
    EXPECT_EQ(slave.EntryValue(0x9031, 2), QByteArray(reinterpret_cast<const char*>(&maxP), 4));
    EXPECT_EQ(slave.EntryValue(0x9031, 3), QByteArray("Channel-One!"));
    EXPECT_EQ(slave.EntryValue(0x9031, 4), SemfWord(0xFD260000));
    EXPECT_EQ(slave.EntryValue(0x9030, 3), QByteArray(12, '\0')) << "the other channel keeps its label";
    // A part the firmware has no place for, and a channel without a label.
    EXPECT_EQ(SemfAsk(slave, 2, 2, 144, 1).mid(4), SemfNotSupported);
    EXPECT_EQ(SemfAsk(slave, 0, 4, 144, 1).mid(4), SemfNotSupported);
    EXPECT_EQ(SemfAsk(slave, 0, 0, 144, 2).mid(4), SemfNotSupported);
}

TEST(SimulatedEthercatModuleFirmware, TedsMemoryIsReadInPagePartsAndTheLockedOtpPageTakesNoWrite)
{
    std::unique_ptr<TSimulatedEthercatSlave> holder;
    TSimulatedEthercatSlave& slave = SemfModule(holder);
    auto line = std::make_shared<TSimOneWireLine>();
    line->SetChip(std::make_shared<TSimOneWireChip>(MakeSimOneWireChip(0x2D, {0x10, 0x20, 0x30, 0x40, 0x50, 0x60})));
    slave.SetTedsLine(0, line);
    const auto rom = line->RomCode();
    ASSERT_TRUE(rom);
    EXPECT_EQ(SemfAsk(slave, 0, 0, 208, 0).mid(4), QByteArray(reinterpret_cast<const char*>(rom->data()), 8));
    // A channel without a memory: the command table answers.
    EXPECT_EQ(SemfAsk(slave, 0, 0, 208, 1).mid(4), QByteArray::fromHex("0102030405060708"));
    EXPECT_EQ(SemfAsk(slave, 0, 0, 82, 1, SemfWord(0)).mid(4), SemfNotSupported);

    QByteArray page2(32, '\0');
    for (int i = 0; i < 32; ++i)
        page2[i] = static_cast<char>(i + 1);
    for (int chunk = 0; chunk < 4; ++chunk)
        EXPECT_EQ(SemfAsk(slave, static_cast<std::uint8_t>(chunk), 2, 87, 0, page2.mid(8 * chunk, 8)).mid(4), QByteArray(8, '\0'));
    EXPECT_EQ(line->ChipState().Memory.mid(64, 32), page2);
    // 83 reads from the page the last 82 named.
    EXPECT_EQ(SemfAsk(slave, 0, 0, 82, 0, SemfWord(2)).mid(4), page2.left(8));
    EXPECT_EQ(SemfAsk(slave, 0, 0, 83, 0, SemfWord(8)), page2.mid(8, 12));
    EXPECT_EQ(SemfAsk(slave, 0, 0, 83, 0, SemfWord(20)), page2.mid(20, 12));
    EXPECT_EQ(SemfAsk(slave, 0, 0, 82, 0, SemfWord(4)).mid(4), SemfNotSupported) << "the chip has four pages";
    EXPECT_EQ(SemfAsk(slave, 4, 2, 87, 0, QByteArray(8, '\0')).mid(4), SemfNotSupported) << "a page has four chunks";

    // The OTP page: its data and lock byte stay once the lock byte is 0x5A; the rest of the page not.
    SemfAsk(slave, 0, 0, 87, 0, QByteArray::fromHex("A1A2A3A4A5A6A7A8"));
    SemfAsk(slave, 1, 0, 87, 0, QByteArray::fromHex("5A00000000000000"));
    EXPECT_EQ(SemfAsk(slave, 0, 0, 87, 0, QByteArray(8, '\0')).mid(4), SemfNotSupported);
    EXPECT_EQ(SemfAsk(slave, 1, 0, 87, 0, QByteArray(8, '\0')).mid(4), SemfNotSupported);
    EXPECT_EQ(SemfAsk(slave, 2, 0, 87, 0, QByteArray(8, '\x11')).mid(4), QByteArray(8, '\0'));
    EXPECT_EQ(line->ChipState().Memory.left(24).toHex(), QByteArray("a1a2a3a4a5a6a7a85a000000000000001111111111111111"));
    // Without its chip the channel's memory is gone.
    line->SetChip(nullptr);
    EXPECT_EQ(SemfAsk(slave, 0, 0, 208, 0).mid(4), SemfNotSupported);
}

TEST(SimulatedEthercatModuleFirmware, SettingsFilesAreKnownByName)
{
    std::unique_ptr<TSimulatedEthercatSlave> holder;
    TSimulatedEthercatSlave& slave = SemfModule(holder);
    EXPECT_FALSE(slave.IsSettingsFile(QStringLiteral("SPoDSettings")));
    slave.SetSettingsFile(QStringLiteral("SPoDSettings"));
    EXPECT_TRUE(slave.IsSettingsFile(QStringLiteral("SPoDSettings")));
    EXPECT_TRUE(slave.HasFile(QStringLiteral("SPoDSettings")));
    EXPECT_FALSE(slave.IsSettingsFile(QStringLiteral("Tavren.fwu")));
}
