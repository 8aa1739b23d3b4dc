// The amplifier bus behind the simulated FPGA, driven word by word through commands 19, 20 and
// 21: frames assembled per address, replies in reads of up to 8 bytes, power per slot, refused
// and broadcast commands, and unread reply bytes dropped by the next frame.
#include "platform/station/usb/SimulatedFpga.h"

#include <gtest/gtest.h>

namespace velmora::platform::station {
namespace {

// Writes one frame's words and returns the reply bytes read back.
class TSimAmplWire {
public:
    TSimAmplWire()
    {
        TSimAmplModule module;
        module.ModuleType = 9;
        module.Serial = 0x01020304;
        Fpga.AmplBus().Plug(2, module);
        module.ModuleType = 1;
        Fpga.AmplBus().Plug(5, module);
        Power(0xFF);
    }
    void Power(std::uint32_t AMask)
    {
        TFpgaWords answer{};
        Fpga.Execute({21, AMask, 0xFFFFFFFF}, answer);
    }
    void Write(std::uint32_t AAddress, std::initializer_list<std::uint32_t> AWords)
    {
        for (std::uint32_t w : AWords) {
            TFpgaWords answer{};
            ASSERT_TRUE(Fpga.Execute({19, AAddress, w}, answer));
        }
    }
    // One read: the size and the valid bytes.
    QByteArray Read(std::uint32_t AAddress, std::uint32_t* ASize = nullptr)
    {
        TFpgaWords answer{};
        EXPECT_TRUE(Fpga.Execute({20, AAddress, 0xFFFFFFFF}, answer));
        if (ASize)
            *ASize = answer[0];
        QByteArray bytes;
        for (std::uint32_t i = 0; i < std::min<std::uint32_t>(answer[0], 8); ++i)
            bytes.append(static_cast<char>((i < 4 ? answer[1] : answer[2]) >> (24 - 8 * (i % 4))));
        return bytes;
    }

    TSimulatedFpga Fpga;
};

TEST(TSimulatedAmplBus, FramesRepliesPowerAndBroadcasts)
{
    TSimAmplWire wire;
    // Type query 167: one word.
    wire.Write(2, {0xA501A75A});
    EXPECT_EQ(wire.Read(2).toHex(), QByteArray("a50200095a"));
    EXPECT_TRUE(wire.Read(2).isEmpty());
    // Serial 163, big-endian: the eight bytes of the reply fill one read.
    wire.Write(2, {0xA501A35A});
    std::uint32_t size = 0;
    EXPECT_EQ(wire.Read(2, &size).toHex(), QByteArray("a50500010203045a"));
    EXPECT_EQ(size, 8u);
    EXPECT_TRUE(wire.Read(2, &size).isEmpty());
    EXPECT_EQ(size, 0u);
    // A setting with one data byte: two words; the reply is the status alone.
    wire.Write(2, {0xA502C802});
    EXPECT_TRUE(wire.Read(2).isEmpty()) << "the frame is not complete yet";
    wire.Write(2, {0x5A000000});
    EXPECT_EQ(wire.Read(2).toHex(), QByteArray("a501005a"));
    // Refused: a command the module does not know; sub-channel 1 on a one-channel module.
    wire.Write(2, {0xA501FA5A});
    EXPECT_EQ(wire.Read(2).toHex(), QByteArray("a501015a"));
    wire.Write(5, {0xA502E501, 0x5A000000});
    EXPECT_EQ(wire.Read(5).toHex(), QByteArray("a501015a"));
    // A word that starts no frame is ignored.
    wire.Write(5, {0x12345678});
    EXPECT_TRUE(wire.Read(5).isEmpty());
    // The sub-channel of a two-channel module: selected, read back, settings kept apart.
    wire.Write(2, {0xA502E501, 0x5A000000});
    wire.Write(2, {0xA501E65A});
    EXPECT_EQ(wire.Read(2).toHex(), QByteArray("a50200015a")) << "the new frame dropped the unread status of 229";
    EXPECT_EQ(wire.Fpga.AmplBus().Module(2)->ActiveSubChannel, 1);
    EXPECT_EQ(wire.Fpga.AmplBus().Module(2)->Settings[0].at(200), QByteArray(1, '\x02'));

    // A broadcast reaches every powered module and nobody answers.
    wire.Power(0x04);
    wire.Write(255, {0xA502B501, 0x5A000000});
    EXPECT_TRUE(wire.Read(255).isEmpty());
    EXPECT_EQ(wire.Fpga.AmplBus().Module(2)->Settings[1].at(181), QByteArray(1, '\x01'));
    EXPECT_EQ(wire.Fpga.AmplBus().Module(5)->Settings[0].count(181), 0u) << "slot 5 is not powered";
    wire.Write(5, {0xA501A75A});
    EXPECT_TRUE(wire.Read(5).isEmpty());

    const std::vector<TSimAmplFrame> frames = wire.Fpga.AmplBus().Frames(5);
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(frames[0].Cmd, 229);
    EXPECT_EQ(frames[0].Data, QByteArray(1, '\x01'));
}

} // namespace
} // namespace velmora::platform::station
