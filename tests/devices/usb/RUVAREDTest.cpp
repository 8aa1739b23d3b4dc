// The driver routines: the control codes, the requests and pipe headers exactly as they reach the
// driver, the command exchange and its failures, and the routines against the simulated station.
#include "devices/usb/RUVARED.h"

#include "platform/station/usb/SimulatedUsbDevice.h"
#include "platform/station/usb/SimulatedUsbDriver.h"
#include "support/QtPrinters.h"

#include <gtest/gtest.h>

#include <cstring>
#include <deque>

using namespace velmora::devices;
namespace usbdriver = velmora::platform::usbdriver;
namespace station = velmora::platform::station;

namespace {

// A driver that records every I/O control request and answers from a script.
class TRecordingDriver final : public usbdriver::IUsbDriverBackend {
public:
    // Both buffers are copied into the record, since they belong to the caller and the second is
    // overwritten by the reply.
    struct TRequest {
        std::uint32_t Code;
        QByteArray In;
        QByteArray Out; // the second buffer as it arrived
        std::uint32_t OutSize;
    };
    struct TReply {
        std::int32_t Result;
        QByteArray Bytes; // placed in the second buffer on success
    };

    std::vector<usbdriver::TDeviceInterfaceData> EnumerateDeviceInterfaces(const QUuid&) override { return {}; }
    std::vector<usbdriver::TDeviceNodeData> EnumerateDeviceNodes() override { return {}; }
    bool GetDeviceNode(std::uint32_t, usbdriver::TDeviceNodeData&) override { return false; }
    bool GetParentDeviceNode(std::uint32_t, std::uint32_t&) override { return false; }
    bool ChangeDeviceNodeState(std::uint32_t, usbdriver::TDeviceNodeStateChange) override { return false; }
    std::int32_t OpenDevice(const QString&, usbdriver::TDriverHandle& AHandle) override
    {
        // One fixed handle for every open; tests that skip the open pass 0x44 themselves.
        AHandle = 0x44;
        return 0;
    }
    std::int32_t CloseDevice(usbdriver::TDriverHandle AHandle) override
    {
        Closed.push_back(AHandle);
        return 0;
    }
    std::int32_t DeviceIoControl(usbdriver::TDriverHandle AHandle, std::uint32_t ACode, const void* AIn,
                                 std::uint32_t AInSize, void* AOut, std::uint32_t AOutSize,
                                 std::uint32_t& AReturned) override
    {
        EXPECT_EQ(AHandle, 0x44u);
        // Recorded before the reply is copied in, so Out shows what the caller sent or how it
        // prepared its buffer. A null pointer is recorded as empty whatever its size.
        Requests.push_back({ACode, QByteArray(static_cast<const char*>(AIn), AIn ? AInSize : 0),
                            QByteArray(static_cast<const char*>(AOut), AOut ? AOutSize : 0), AOutSize});
        AReturned = 0;
        // Once the script is used up, each further request succeeds with no bytes. The reply is
        // copied because the front element is popped before it is used.
        const TReply reply = Replies.empty() ? TReply{0, {}} : Replies.front();
        if (!Replies.empty())
            Replies.pop_front();
        if (reply.Result == 0) {
            std::memcpy(AOut, reply.Bytes.constData(), static_cast<std::size_t>(reply.Bytes.size()));
            AReturned = static_cast<std::uint32_t>(reply.Bytes.size());
        }
        return reply.Result;
    }
    std::uint64_t RegisterDeviceNotification(const QByteArray&, usbdriver::TDeviceNoticeHandler) override { return 0; }
    bool UnregisterDeviceNotification(std::uint64_t) override { return false; }

    std::vector<TRequest> Requests;
    std::deque<TReply> Replies;
    std::vector<usbdriver::TDriverHandle> Closed;
};

} // namespace

TEST(RuvaredRoutines, ControlCodesAreComposedAsTheDriverDefinesThem)
{
    // The codes follow the Windows layout of device type, access, function and transfer method:
    // 0x0022E141 splits into 0x22, 3, 0x850 and 1, and the read code has function 0x851 and method
    // 2.
    EXPECT_EQ(IOCTL_RUVARED_GET_VERSION, 0x0022E004u);
    EXPECT_EQ(IOCTL_RUVARED_WRITE_PIPE, 0x0022E141u);
    EXPECT_EQ(IOCTL_RUVARED_READ_PIPE, 0x0022E146u);
    EXPECT_EQ(IOCTL_RUVARED_GET_VERSION, usbdriver::UsbIoctlGetVersion);
    EXPECT_EQ(RuvaredInterfaceClass(), station::SimulatedDriverInterfaceClass());
}

TEST(RuvaredRoutines, TransactionWritesPipe0ThenReadsPipe1WithTheHeaderIntoAZeroedAnswer)
{
    TRecordingDriver driver;
    usbdriver::TScopedUsbDriverBackend installed(&driver);
    // One reply per request: the write succeeds without bytes, the read brings three.
    driver.Replies = {{0, {}}, {0, QByteArray::fromHex("a1a2a3")}};
    const std::uint8_t command[2] = {0x20, 0x07};
    std::uint8_t answer[6];
    // The fill makes cleared bytes visible. With a capacity of 5 in a 6-byte array, bytes 0 to 2
    // take the reply, 3 and 4 become zero and byte 5 keeps EE.
    std::memset(answer, 0xEE, sizeof(answer));
    std::uint32_t length = 5;
    ASSERT_EQ(DeviceTransaction(0x44, command, 2, answer, length, 0x01020304), 0);
    EXPECT_EQ(length, 3u);
    EXPECT_EQ(QByteArray(reinterpret_cast<char*>(answer), 6), QByteArray::fromHex("a1a2a30000ee"))
        << "zeroed over the capacity, not beyond";

    ASSERT_EQ(driver.Requests.size(), 2u);
    EXPECT_EQ(driver.Requests[0].Code, 0x0022E141u);
    // Header of pipe number and timeout, each four bytes, low byte first: 0x01020304 travels as 04
    // 03 02 01.
    EXPECT_EQ(driver.Requests[0].In, QByteArray::fromHex("00000000" "04030201"));
    EXPECT_EQ(driver.Requests[0].Out, QByteArray::fromHex("2007"));
    EXPECT_EQ(driver.Requests[1].Code, 0x0022E146u);
    EXPECT_EQ(driver.Requests[1].In, QByteArray::fromHex("01000000" "04030201"));
    EXPECT_EQ(driver.Requests[1].OutSize, 5u);
}

TEST(RuvaredRoutines, AFailedOrImpossibleTransactionLeavesLengthZero)
{
    struct TCase {
        const char* Name;
        TDeviceHandle Handle;
        std::deque<TRecordingDriver::TReply> Replies;
        std::int32_t Result;
        std::size_t Requests;
    };
    // The request count shows where the exchange stops: a closed handle sends nothing and gives 6,
    // a failed write is not followed by a read, and the driver's own code comes back unchanged.
    const TCase cases[] = {
        {"closed handle", InvalidDeviceHandle, {}, 6, 0},
        {"write fails", 0x44, {{31, {}}}, 31, 1},
        {"read times out", 0x44, {{0, {}}, {1460, {}}}, 1460, 2},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TRecordingDriver driver;
        usbdriver::TScopedUsbDriverBackend installed(&driver);
        driver.Replies = c.Replies;
        const std::uint8_t command[1] = {0x20};
        std::uint8_t answer[64] = {};
        std::uint32_t length = 64;
        EXPECT_EQ(DeviceTransaction(c.Handle, command, 1, answer, length, 100), c.Result);
        EXPECT_EQ(length, 0u);
        EXPECT_EQ(driver.Requests.size(), c.Requests);
    }
}

TEST(RuvaredRoutines, DrainVersionReadAndWriteSendTheirRequests)
{
    TRecordingDriver driver;
    usbdriver::TScopedUsbDriverBackend installed(&driver);
    // Replies are used in call order: drain, version, read; the write finds the script empty and
    // succeeds. The version bytes are two signed 16-bit numbers, low byte first, so 0200 is 2 and
    // feff is -2.
    driver.Replies = {{0, QByteArray::fromHex("ffff")}, {0, QByteArray::fromHex("0200feff")}, {0, QByteArray(10, 'x')}};
    EXPECT_EQ(DrainAnswerPipe(0x44), 0);
    EXPECT_EQ(GetDriverVersionText(0x44), QStringLiteral("2.-2"));
    std::uint8_t buffer[16] = {};
    std::uint32_t length = 16;
    EXPECT_EQ(ReadPipe(0x44, buffer, length, 3, 250), 0);
    EXPECT_EQ(length, 10u);
    const std::uint8_t data[4] = {1, 2, 3, 4};
    EXPECT_EQ(WritePipe(0x44, data, 4, 5, 0), 0);

    ASSERT_EQ(driver.Requests.size(), 4u);
    EXPECT_EQ(driver.Requests[0].Code, 0x0022E146u);
    EXPECT_EQ(driver.Requests[0].In, QByteArray::fromHex("01000000" "e8030000")) << "pipe 1, 1000 ms";
    EXPECT_EQ(driver.Requests[0].OutSize, 64u);
    EXPECT_EQ(driver.Requests[1].Code, 0x0022E004u);
    EXPECT_TRUE(driver.Requests[1].In.isEmpty());
    EXPECT_EQ(driver.Requests[1].OutSize, 4u);
    // A read or write passes the caller's pipe and time on: fa is 250 ms, and a time of 0 is sent
    // as it is.
    EXPECT_EQ(driver.Requests[2].In, QByteArray::fromHex("03000000" "fa000000"));
    EXPECT_EQ(driver.Requests[3].Code, 0x0022E141u);
    EXPECT_EQ(driver.Requests[3].In, QByteArray::fromHex("05000000" "00000000"));
    EXPECT_EQ(driver.Requests[3].Out, QByteArray::fromHex("01020304"));

    // An invalid handle is refused with 6 before the driver is asked, so the count stays at 4.
    EXPECT_EQ(DrainAnswerPipe(InvalidDeviceHandle), 6);
    std::uint8_t version[4];
    EXPECT_EQ(GetDriverVersion(InvalidDeviceHandle, version), 6);
    EXPECT_EQ(driver.Requests.size(), 4u);

    TDeviceHandle handle = 0x44;
    // The first close sets the handle to invalid, which turns the second into a no-op; the driver
    // sees one close.
    CloseDevice(handle);
    CloseDevice(handle);
    EXPECT_EQ(handle, InvalidDeviceHandle);
    EXPECT_EQ(driver.Closed, std::vector<usbdriver::TDriverHandle>{0x44});
}

TEST(RuvaredRoutines, TalkToASimulatedDeviceOfTheStation)
{
    station::TSimulatedUsbDriver driver;
    usbdriver::TScopedUsbDriverBackend installed(&driver);
    const QString link = QStringLiteral("\\\\?\\usb#vid_1234&pid_1002#sim7");
    const auto device = std::make_shared<station::TSimulatedUsbDevice>(link);
    const std::uint32_t node = driver.PlugUsbDevice(device);

    TDeviceHandle handle = InvalidDeviceHandle;
    ASSERT_EQ(OpenDevice(link, handle), 0);
    EXPECT_EQ(GetDriverVersionText(handle), QStringLiteral("2.4"));
    std::uint8_t command[64] = {0x00}; // a bridge-chip packet
    std::uint8_t answer[64] = {};
    std::uint32_t length = 64;
    ASSERT_EQ(DeviceTransaction(handle, command, 64, answer, length, 100), 0);
    EXPECT_GT(length, 0u);
    length = 64;
    // The time-out is the good outcome here: the transaction has already taken its whole answer,
    // so the drain waits in vain.
    EXPECT_EQ(DrainAnswerPipe(handle), 1460) << "nothing stale on the answer pipe";

    // The handle outlives the device: the exchange fails with 1167 and clears the length, yet the
    // handle still has to be closed.
    driver.SetNodePresent(node, false);
    length = 64;
    EXPECT_EQ(DeviceTransaction(handle, command, 64, answer, length, 100), 1167);
    EXPECT_EQ(length, 0u);
    CloseDevice(handle);
    EXPECT_EQ(driver.OpenHandleCount(), 0);
    EXPECT_EQ(OpenDevice(link, handle), 2) << "the device has gone";
    EXPECT_EQ(handle, InvalidDeviceHandle);

    // Replaces the simulated driver by none until the end of the test; opening then fails with the
    // same code as for a missing link.
    usbdriver::TScopedUsbDriverBackend none(nullptr);
    EXPECT_EQ(OpenDevice(link, handle), 2);
}
