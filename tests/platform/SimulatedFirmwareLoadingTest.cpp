// How the simulated devices take new firmware: the bridge chip's flash erase keeps the flash busy
// for a number of status reads, and the FPGA boots from the flash as the device power comes on,
// reporting the version of the bitstream's station header.
#include "platform/station/usb/SimulatedBridgeChip.h"
#include "platform/station/usb/SimulatedFirmwareHeader.h"

#include <gtest/gtest.h>

namespace velmora::platform::station {
namespace {

TFx2Packet Send(TSimulatedBridgeChip& AChip, const QByteArray& ARequest)
{
    return AChip.HandlePacket(reinterpret_cast<const std::uint8_t*>(ARequest.constData()),
                              static_cast<std::uint32_t>(ARequest.size()));
}

bool FlashBusy(TSimulatedBridgeChip& AChip)
{
    return Send(AChip, QByteArray(1, char(0xA1)))[2] != 0;
}

// Writes ABytes from address 0 in packets of 32 bytes, as the programming tools do.
void WriteFlash(TSimulatedBridgeChip& AChip, const QByteArray& ABytes)
{
    for (qsizetype at = 0; at < ABytes.size(); at += 32) {
        const QByteArray block = ABytes.mid(at, 32);
        QByteArray packet;
        packet.append(char(0xA6));
        packet.append(static_cast<char>(at >> 16));
        packet.append(static_cast<char>(at >> 8));
        packet.append(static_cast<char>(at));
        packet.append(static_cast<char>(block.size()));
        packet.append(block);
        Send(AChip, packet);
    }
}

void PowerCycle(TSimulatedBridgeChip& AChip)
{
    Send(AChip, QByteArray("\xAF\x00", 2));
    Send(AChip, QByteArray("\xAF\x01", 2));
}

QByteArray Reversed(QByteArray ABytes)
{
    for (char& c : ABytes) {
        std::uint8_t v = static_cast<std::uint8_t>(c), r = 0;
        for (int bit = 0; bit < 8; ++bit)
            if (v & (1u << bit))
                r |= static_cast<std::uint8_t>(0x80u >> bit);
        c = static_cast<char>(r);
    }
    return ABytes;
}

TEST(TSimulatedBridgeChip, EraseKeepsTheFlashBusyForItsStatusReads)
{
    TSimulatedBridgeChip chip;
    WriteFlash(chip, QByteArray("\x12\x34", 2));
    EXPECT_FALSE(FlashBusy(chip));
    chip.SetEraseBusyStatusReads(2);
    Send(chip, QByteArray(1, char(0xA7)));
    EXPECT_EQ(chip.FlashRead(0, 2), QByteArray("\xFF\xFF", 2));
    EXPECT_TRUE(FlashBusy(chip));
    EXPECT_TRUE(FlashBusy(chip));
    EXPECT_FALSE(FlashBusy(chip));
    EXPECT_EQ(chip.FlashEraseCount(), 1);
}

TEST(TSimulatedBridgeChip, FpgaBootsTheVersionOfTheBitstreamHeaderAtPowerOn)
{
    const QByteArray bitstream = QByteArray(100, '\x55') + MakeSimFirmwareHeader(QStringLiteral("7.3.14.200"))
                                 + QByteArray(300, '\xAA');
    struct TCase {
        const char* Name;
        QByteArray Flash;
        std::uint32_t Version;
    };
    const TCase cases[] = {
        {"bit-reversed bitstream", Reversed(bitstream), 0x07030EC8},
        {"bitstream as it is", bitstream, 0x07030EC8},
        {"no header: the version stays", QByteArray(500, '\x33'), 0x07030DC8},
        {"a malformed header: the version stays", MakeSimFirmwareHeader(QStringLiteral("7.3.x.200")), 0x07030DC8},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TSimulatedBridgeChip chip;
        ASSERT_EQ(chip.Fpga().FirmwareVersion(), 0x07030DC8u);
        Send(chip, QByteArray(1, char(0xA7)));
        WriteFlash(chip, c.Flash);
        EXPECT_EQ(chip.Fpga().FirmwareVersion(), 0x07030DC8u); // nothing until it boots
        PowerCycle(chip);
        EXPECT_EQ(chip.Fpga().FirmwareVersion(), c.Version);
    }
}

TEST(TSimulatedBridgeChip, KeepsTheFlashCommandsSinceTheLastErase)
{
    TSimulatedBridgeChip chip;
    Send(chip, QByteArray("\xAA\x02\x00\x17\x00", 5));
    Send(chip, QByteArray(1, char(0xA7)));
    Send(chip, QByteArray("\xAA\x02\x00\x17\x01", 5));
    Send(chip, QByteArray("\xAA\x01\x00\x06", 4));
    ASSERT_EQ(chip.FlashCommands().size(), 2u);
    EXPECT_EQ(chip.FlashCommands()[0], QByteArray("\x17\x01", 2));
    EXPECT_EQ(chip.LastFlashCommand(), QByteArray("\x06", 1));
}

} // namespace
} // namespace velmora::platform::station
