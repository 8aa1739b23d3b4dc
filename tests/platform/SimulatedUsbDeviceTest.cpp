// The simulated USB measuring device on its own, through the driver seam: handles, pipes, the
// driver version, unplugging, the fault table, the bridge chip's EEPROM page behaviour and the
// FPGA's answers to unknown commands, power and lock.
#include "platform/station/usb/SimulatedUsbDevice.h"

#include <gtest/gtest.h>

#include <cstring>

namespace velmora::platform::station {
namespace {

using usbdriver::ExchangePacket;

QByteArray Exchange(usbdriver::IUsbDevice& AHandle, const QByteArray& ARequest, std::int32_t& AResult)
{
    std::uint8_t answer[64];
    std::memset(answer, 0xEE, sizeof answer);
    std::uint32_t length = sizeof answer;
    AResult = ExchangePacket(AHandle, reinterpret_cast<const std::uint8_t*>(ARequest.constData()),
                             static_cast<std::uint32_t>(ARequest.size()), answer, length, 1000);
    return QByteArray(reinterpret_cast<const char*>(answer), length);
}

QByteArray Frame(std::uint32_t ACode, std::uint32_t AReg1, std::uint32_t AReg2)
{
    QByteArray packet("\xAD\x3F\x0C", 3);
    for (std::uint32_t w : {ACode, AReg1, AReg2})
        for (int shift = 24; shift >= 0; shift -= 8)
            packet.append(static_cast<char>(w >> shift));
    return packet;
}

TEST(TSimulatedUsbDevice, HandlesPipesAndTheDriverVersion)
{
    auto device = std::make_shared<TSimulatedUsbDevice>(QStringLiteral("link"));
    device->SetDriverVersion(3, -2);
    auto handle = device->Open();
    std::array<std::uint8_t, 4> version{};
    ASSERT_EQ(handle->GetDriverVersion(version), 0);
    EXPECT_EQ(version, (std::array<std::uint8_t, 4>{3, 0, 0xFE, 0xFF})); // two little-endian int16

    std::int32_t result = -1;
    EXPECT_EQ(Exchange(*handle, QByteArray(1, '\0'), result).left(4), QByteArray("\x01\x0C\x10\x02", 4));
    EXPECT_EQ(result, 0);
    // An unknown opcode is answered with 64 zeros.
    EXPECT_EQ(Exchange(*handle, QByteArray("\x42", 1), result), QByteArray(64, '\0'));

    // Nothing pending on the answer pipe, nothing on the data pipes.
    std::uint8_t buffer[64];
    std::uint32_t length = 64;
    EXPECT_EQ(handle->ReadPipe(1, buffer, length, 100), usbdriver::UsbResultTimeout);
    EXPECT_EQ(length, 0u);
    length = 64;
    EXPECT_EQ(handle->ReadPipe(3, buffer, length, 100), usbdriver::UsbResultTimeout);

    // Unplugged devices fail every request; a closed handle answers 6 and a zero length.
    device->SetAttached(false);
    EXPECT_EQ(handle->GetDriverVersion(version), usbdriver::UsbResultDeviceNotConnected);
    device->SetAttached(true);
    handle->Close();
    const QByteArray answer = Exchange(*handle, QByteArray(1, '\0'), result);
    EXPECT_EQ(result, usbdriver::UsbResultInvalidHandle);
    EXPECT_TRUE(answer.isEmpty());
    // The handle keeps the device alive.
    auto second = device->Open();
    device.reset();
    EXPECT_EQ(second->GetDriverVersion(version), 0);
}

TEST(TSimulatedUsbDevice, FaultRulesApplyToTheirOccasionsOnly)
{
    auto device = std::make_shared<TSimulatedUsbDevice>();
    auto handle = device->Open();
    device->InjectFault({sfWrongLength, 0xA1, -1, 2, 10});
    device->InjectFault({sfNoAnswer, 0xAD, 6, 1}); // only the ping frame
    std::int32_t result = -1;
    EXPECT_EQ(Exchange(*handle, QByteArray("\xA1", 1), result).size(), 10);
    EXPECT_EQ(Exchange(*handle, QByteArray(1, '\0'), result).size(), 64); // other opcode
    EXPECT_EQ(Exchange(*handle, QByteArray("\xA1", 1), result).size(), 10);
    EXPECT_EQ(Exchange(*handle, QByteArray("\xA1", 1), result).size(), 64); // used up

    Exchange(*handle, Frame(1, 0xFFFFFFFF, 0xFFFFFFFF), result);
    EXPECT_EQ(result, 0);
    Exchange(*handle, Frame(6, 0xFFFFFFFF, 0xFFFFFFFF), result);
    EXPECT_EQ(result, usbdriver::UsbResultTimeout);
    EXPECT_EQ(device->Fpga().ReceivedCommands().size(), 1u); // the swallowed ping never reached it
    EXPECT_TRUE(device->Faults().IsEmpty());
}

TEST(TSimulatedUsbDevice, EEPROMWritesWrapInsideTheirPage)
{
    TSimulatedEeprom eeprom(256);
    eeprom.WritePage(0x3C, QByteArray("ABCDEFGH"));
    EXPECT_EQ(eeprom.Read(0x3C, 4), QByteArray("ABCD"));
    EXPECT_EQ(eeprom.Read(0x00, 4), QByteArray("EFGH"));
    EXPECT_EQ(eeprom.Read(0x40, 1), QByteArray("\xFF"));
    eeprom.Fill(QByteArray("xyz"));
    EXPECT_EQ(eeprom.Read(0, 4), QByteArray("xyz\xFF"));
    EXPECT_EQ(eeprom.Read(254, 4), QByteArray("\xFF\xFF\xFF\xFF")); // past the end
}

TEST(TSimulatedFpga, UnknownCommandsPowerAndLock)
{
    TSimulatedFpga fpga;
    TFpgaWords answer{1, 2, 3};
    ASSERT_TRUE(fpga.Execute({250, 7, 7}, answer));
    EXPECT_EQ(answer, (TFpgaWords{0, 0, 0}));
    ASSERT_TRUE(fpga.Execute({6, 0xFFFFFFFF, 0xFFFFFFFF}, answer));
    EXPECT_EQ(answer[0], 0x706F6E67u); // "pong"

    ASSERT_TRUE(fpga.Execute({32, 0x80000005, 0xFFFFFFFF}, answer));
    ASSERT_TRUE(fpga.Execute({33, 0xFFFFFFFF, 0xFFFFFFFF}, answer));
    EXPECT_EQ(answer[0], 0x80000000u);
    // Switching the power off and on again unlocks it and restarts the boot.
    fpga.SetBootStatusReads(1);
    fpga.SetPowered(false);
    EXPECT_FALSE(fpga.Execute({6, 0, 0}, answer));
    fpga.SetPowered(true);
    EXPECT_FALSE(fpga.Locked());
    ASSERT_TRUE(fpga.Execute({8, 0xFFFFFFFF, 0xFFFFFFFF}, answer));
    EXPECT_EQ(answer[1] & 0xFFu, 0u); // booting
    ASSERT_TRUE(fpga.Execute({8, 0xFFFFFFFF, 0xFFFFFFFF}, answer));
    EXPECT_EQ(answer[1] & 0xFFu, 1u);
}

} // namespace
} // namespace velmora::platform::station
