// The simulated USB driver: which interfaces and nodes it presents in which state, restarts that
// clear a start failure, handles that die with their node, the pipe requests carried to a plugged
// device, a node of another kind answering its own protocol, and notices with their broadcast.
#include "platform/station/usb/SimulatedUsbDriver.h"

#include "platform/station/usb/SimulatedUsbDevice.h"
#include "support/QtPrinters.h"

#include <QStringList>

#include <gtest/gtest.h>

#include <algorithm>

#include <cstring>

using namespace velmora::platform;
using namespace velmora::platform::station;
using namespace velmora::platform::usbdriver;

namespace {

// The GUID at the end is the interface class of the simulated driver, the same one whose byte form
// the broadcast test compares.
const QString Link1 = QStringLiteral("\\\\?\\usb#vid_1234&pid_1002#sim1#{9fc19cc8-c7ba-4faf-bbdc-9d19ffb92bc0}");

// The eight bytes that go in front of a pipe request: pipe number, then timeout. Header(1, 100)
// gives 01 00 00 00 64 00 00 00.
std::array<std::uint8_t, 8> Header(std::uint32_t APipe, std::uint32_t ATimeout)
{
    std::array<std::uint8_t, 8> h{};
    std::memcpy(h.data(), &APipe, 4); // this machine is little-endian, as the header is
    std::memcpy(h.data() + 4, &ATimeout, 4);
    return h;
}

// A device of another kind: answers every command on pipe 0 with the command reversed on pipe 1.
class TReversingDevice final : public IUsbDevice {
public:
    bool IsOpen() const override { return FOpen; }
    void Close() override { FOpen = false; }
    std::int32_t GetDriverVersion(std::array<std::uint8_t, 4>& AVersion) override
    {
        AVersion = {1, 0, 7, 0};
        return UsbResultOk;
    }
    // Keeps a reversed copy of the command until it is read. A second write before that replaces
    // the first, so at most one answer is pending.
    std::int32_t WritePipe(std::uint32_t APipe, const std::uint8_t* AData, std::uint32_t ALength, std::uint32_t) override
    {
        if (APipe != 0)
            return UsbResultGenFailure;
        FPending.assign(AData, AData + ALength);
        std::reverse(FPending.begin(), FPending.end());
        return UsbResultOk;
    }
    // ALength is the buffer's capacity on entry and the number of bytes delivered on return; it
    // must be 0 on a timeout. With 3 bytes pending and room for 64 it becomes 3. One read uses up
    // the answer even if the buffer was too short for it, so the next read times out.
    std::int32_t ReadPipe(std::uint32_t APipe, std::uint8_t* AData, std::uint32_t& ALength, std::uint32_t) override
    {
        if (APipe != 1 || FPending.empty()) {
            ALength = 0;
            return UsbResultTimeout;
        }
        ALength = std::min<std::uint32_t>(ALength, static_cast<std::uint32_t>(FPending.size()));
        std::memcpy(AData, FPending.data(), ALength);
        FPending.clear();
        return UsbResultOk;
    }

private:
    // Starts true because the object is itself the opened handle: the node's opener creates it,
    // and there is no separate open call.
    bool FOpen = true;
    std::vector<std::uint8_t> FPending;
};

// Keeps the driver's order and leaves empty paths in the list, so a comparison with it checks
// order and count as well as the names.
QStringList Paths(TSimulatedUsbDriver& ADriver, const QUuid& AClass = SimulatedDriverInterfaceClass())
{
    QStringList result;
    for (const auto& intf : ADriver.EnumerateDeviceInterfaces(AClass))
        result << intf.DevicePath;
    return result;
}

} // namespace

TEST(SimulatedUsbDriver, PresentsOnlyInterfacesThatAreUpAndReportsNodeStates)
{
    TSimulatedUsbDriver driver;
    const std::uint32_t hub = driver.AddHub(QStringLiteral("Hub"));
    const auto device = std::make_shared<TSimulatedUsbDevice>(Link1);
    const std::uint32_t node = driver.PlugUsbDevice(device, hub);
    // Present and running, but of another interface class: it counts among the device nodes (hub,
    // device and this one make three) and must not show up in Paths, which asks for the driver's
    // own class.
    TSimulatedNodeSpec other;
    other.LinkName = QStringLiteral("\\\\?\\hid#other");
    other.InterfaceClass = QUuid(QStringLiteral("{4d1e55b2-f16f-11cf-88cb-001111000030}"));
    driver.AddNode(other);
    const std::uint32_t absent = driver.AddNode({QStringLiteral("\\\\?\\usb#pid_1002#later"), {}, {}, {}, hub, {}, {}}, false);

    EXPECT_EQ(Paths(driver), QStringList{Link1});
    std::uint32_t parent = 0;
    ASSERT_TRUE(driver.GetParentDeviceNode(node, parent));
    EXPECT_EQ(parent, hub);
    EXPECT_EQ(driver.EnumerateDeviceNodes().size(), 3u) << "the absent node is not present";

    // Disabling takes the interface away but not the node, which can still be queried and then
    // reports its problem code. The status word is masked below because other bits may be set in
    // it too.
    driver.SetNodeDisabled(node, true);
    EXPECT_TRUE(Paths(driver).isEmpty());
    TDeviceNodeData data;
    ASSERT_TRUE(driver.GetDeviceNode(node, data));
    EXPECT_EQ(data.Status & DeviceNodeStatusHasProblem, DeviceNodeStatusHasProblem);
    EXPECT_EQ(data.Problem, DeviceNodeProblemDisabled);
    EXPECT_EQ(data.FriendlyName, QStringLiteral("Marokin USB Device"));

    driver.SetNodeDisabled(node, false);
    driver.SetNodePresent(absent, true);
    EXPECT_EQ(Paths(driver), (QStringList{Link1, QStringLiteral("\\\\?\\usb#pid_1002#later")}));

    // The four fields are the error for opening, the detail error of the interface, the failure of
    // the parent query and the failure of state changes. Here the second and third are set, so the
    // interface stays in the list, with an empty path and error 31, and the parent lookup fails.
    // The other two fields are used in the tests below.
    driver.SetNodeFailures(node, {0, 31, true, false});
    const auto intfs = driver.EnumerateDeviceInterfaces(SimulatedDriverInterfaceClass());
    ASSERT_EQ(intfs.size(), 2u);
    EXPECT_TRUE(intfs[0].DevicePath.isEmpty());
    EXPECT_EQ(intfs[0].DetailError, 31);
    EXPECT_FALSE(driver.GetParentDeviceNode(node, parent));
}

TEST(SimulatedUsbDriver, RestartClearsAStartFailureUnlessItPersists)
{
    TSimulatedUsbDriver driver;
    const std::uint32_t node = driver.PlugUsbDevice(std::make_shared<TSimulatedUsbDevice>(Link1));
    // Problem 10 hides the interface just as disabling does, but it is cleared by a disable
    // followed by an enable, without another call to SetNodeProblem.
    driver.SetNodeProblem(node, 10);
    EXPECT_TRUE(Paths(driver).isEmpty());
    TDeviceNodeData data;
    ASSERT_TRUE(driver.GetDeviceNode(node, data));
    EXPECT_EQ(data.Problem, 10u);

    EXPECT_TRUE(driver.ChangeDeviceNodeState(node, dscDisable));
    EXPECT_TRUE(driver.ChangeDeviceNodeState(node, dscEnable));
    EXPECT_EQ(Paths(driver), QStringList{Link1});

    // With false as the last argument the problem survives the same disable and enable, so the
    // path stays away.
    driver.SetNodeProblem(node, 10, false);
    driver.ChangeDeviceNodeState(node, dscDisable);
    driver.ChangeDeviceNodeState(node, dscEnable);
    EXPECT_TRUE(Paths(driver).isEmpty());

    driver.SetNodeFailures(node, {0, 0, false, true});
    EXPECT_FALSE(driver.ChangeDeviceNodeState(node, dscDisable));
    // The log also takes calls that fail: two from the first restart, two from the second and the
    // refused disable make five, with the refused one last.
    const auto changes = driver.StateChanges();
    ASSERT_EQ(changes.size(), 5u);
    EXPECT_EQ(changes[4].State, dscDisable);
    EXPECT_FALSE(changes[4].Succeeded);
}

TEST(SimulatedUsbDriver, CarriesPipeRequestsToThePluggedDeviceAndHandlesDieWithTheirNode)
{
    TSimulatedUsbDriver driver;
    const auto device = std::make_shared<TSimulatedUsbDevice>(Link1);
    // The version is two signed 16-bit numbers, low byte first. -2 is 0xFFFE and arrives as fe ff,
    // which gives the 0300feff expected below.
    device->SetDriverVersion(3, -2);
    const std::uint32_t node = driver.PlugUsbDevice(device);

    TDriverHandle handle = 0;
    ASSERT_EQ(driver.OpenDevice(Link1.toUpper(), handle), UsbResultOk) << "link names ignore letter case";
    std::uint8_t version[4] = {};
    std::uint32_t returned = 0;
    ASSERT_EQ(driver.DeviceIoControl(handle, UsbIoctlGetVersion, nullptr, 0, version, 4, returned), UsbResultOk);
    EXPECT_EQ(returned, 4u);
    EXPECT_EQ(QByteArray(reinterpret_cast<char*>(version), 4), QByteArray::fromHex("0300feff"));

    // A bridge-chip command packet on pipe 0, its answer on pipe 1.
    std::uint8_t command[64] = {0x00};
    std::uint8_t answer[64] = {};
    auto header = Header(0, 100);
    // The pipe header is the input buffer in both directions. The data to write therefore travel
    // in the buffer that is otherwise the output buffer, and a read fills that same position.
    ASSERT_EQ(driver.DeviceIoControl(handle, UsbIoctlWritePipe, header.data(), 8, command, 64, returned), UsbResultOk);
    EXPECT_EQ(device->ReceivedPackets().size(), 1u);
    header = Header(1, 100);
    ASSERT_EQ(driver.DeviceIoControl(handle, UsbIoctlReadPipe, header.data(), 8, answer, 64, returned), UsbResultOk);
    EXPECT_GT(returned, 0u);
    EXPECT_EQ(driver.DeviceIoControl(handle, 0x0022E000, header.data(), 8, answer, 64, returned), UsbResultInvalidFunction);
    EXPECT_EQ(driver.DeviceIoControl(handle, UsbIoctlReadPipe, header.data(), 4, answer, 64, returned),
              UsbResultInvalidParameter) << "a short pipe header";

    // Removing the node does two things: it detaches the plugged device and it kills the handles
    // opened through the node. Bringing the node back does not revive them, so a client has to
    // open the device again.
    driver.SetNodePresent(node, false);
    EXPECT_FALSE(device->Attached());
    EXPECT_EQ(driver.DeviceIoControl(handle, UsbIoctlGetVersion, nullptr, 0, version, 4, returned),
              UsbResultDeviceNotConnected);
    driver.SetNodePresent(node, true);
    EXPECT_EQ(driver.DeviceIoControl(handle, UsbIoctlGetVersion, nullptr, 0, version, 4, returned),
              UsbResultDeviceNotConnected) << "a handle from before the removal stays dead";
    // A dead handle still counts as open until it is closed, and closing it succeeds. After that
    // its number is unknown, so the error changes from device not connected to invalid handle.
    EXPECT_EQ(driver.CloseDevice(handle), UsbResultOk);
    EXPECT_EQ(driver.CloseDevice(handle), UsbResultInvalidHandle);
    EXPECT_EQ(driver.DeviceIoControl(handle, UsbIoctlGetVersion, nullptr, 0, version, 4, returned), UsbResultInvalidHandle);

    // A failed open also overwrites the handle variable with the invalid value, so the old number
    // cannot be used by mistake.
    EXPECT_EQ(driver.OpenDevice(QStringLiteral("\\\\?\\usb#nothing"), handle), UsbResultFileNotFound);
    EXPECT_EQ(handle, InvalidDriverHandle);
    driver.SetNodeFailures(node, {5, 0, false, false});
    EXPECT_EQ(driver.OpenDevice(Link1, handle), 5);
    EXPECT_EQ(driver.OpenHandleCount(), 0);
}

TEST(SimulatedUsbDriver, ANodeOfAnotherKindAnswersItsOwnProtocol)
{
    TSimulatedUsbDriver driver;
    TSimulatedNodeSpec spec;
    spec.LinkName = QStringLiteral("\\\\?\\usb#vid_1234&pid_2000#box1");
    spec.FriendlyName = QStringLiteral("System box");
    // No TSimulatedUsbDevice stands behind this node. Opening it calls the opener, and the driver
    // passes the pipe requests on to the object that the opener returns.
    spec.Opener = []() { return std::make_unique<TReversingDevice>(); };
    driver.AddNode(spec);

    TDriverHandle handle = InvalidDriverHandle;
    ASSERT_EQ(driver.OpenDevice(spec.LinkName, handle), UsbResultOk);
    std::uint8_t command[3] = {0x2A, 0x01, 0x02};
    std::uint8_t answer[64] = {};
    std::uint32_t returned = 0;
    auto header = Header(0, 100);
    ASSERT_EQ(driver.DeviceIoControl(handle, UsbIoctlWritePipe, header.data(), 8, command, 3, returned), UsbResultOk);
    header = Header(1, 100);
    ASSERT_EQ(driver.DeviceIoControl(handle, UsbIoctlReadPipe, header.data(), 8, answer, 64, returned), UsbResultOk);
    EXPECT_EQ(QByteArray(reinterpret_cast<char*>(answer), static_cast<qsizetype>(returned)), QByteArray::fromHex("02012a"));
}

TEST(SimulatedUsbDriver, NoticesGoToRegistrationsOfTheClassWithTheInterfaceBroadcast)
{
    TSimulatedUsbDriver driver;
    struct TSeen {
        std::uint32_t Event;
        QByteArray Broadcast;
    };
    std::vector<TSeen> seen;
    // The filter has the same layout as a notice, with an empty name; the class in it decides
    // which notices are delivered. Eight zero bytes are not such a structure, so that registration
    // is refused with 0.
    const QByteArray filter = MakeDeviceInterfaceBroadcast(SimulatedDriverInterfaceClass(), QString());
    const std::uint64_t registration = driver.RegisterDeviceNotification(
        filter, [&seen](std::uint32_t AEvent, const QByteArray& ABroadcast) { seen.push_back({AEvent, ABroadcast}); });
    ASSERT_NE(registration, 0u);
    EXPECT_EQ(driver.RegisterDeviceNotification(QByteArray(8, '\0'), [](std::uint32_t, const QByteArray&) {}), 0u);

    // Plugging in sends the arrival notice by itself. The notice sent by hand on the next line has
    // another class and must be filtered out, which leaves this arrival and the removal caused by
    // disabling: two entries.
    const std::uint32_t node = driver.PlugUsbDevice(std::make_shared<TSimulatedUsbDevice>(Link1));
    driver.SendNotice(DeviceNoticeArrival, QUuid(QStringLiteral("{4d1e55b2-f16f-11cf-88cb-001111000030}")), Link1);
    driver.SetNodeDisabled(node, true);
    driver.SetNodeDisabled(node, true); // no change, no notice
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].Event, DeviceNoticeArrival);
    EXPECT_EQ(seen[1].Event, DeviceNoticeRemoveComplete);

    // The broadcast as the system lays it out: 284 bytes, kind 5, the class in GUID byte order.
    const QByteArray& b = seen[0].Broadcast;
    // 12 bytes of size, kind and a reserved field, 16 bytes of class GUID and 256 bytes of name:
    // 128 UTF-16 units including the terminator. The size does not shrink with a shorter name. The
    // first field repeats it: 1c 01 00 00 is 284, low byte first.
    ASSERT_EQ(b.size(), 284);
    EXPECT_EQ(b.left(12), QByteArray::fromHex("1c010000" "05000000" "00000000"));
    // In GUID byte order the first three fields are turned round and the last eight bytes stay as
    // written: 9fc19cc8 becomes c8 9c c1 9f, but bbdc remains bb dc.
    EXPECT_EQ(b.mid(12, 16), QByteArray::fromHex("c89cc19fbac7af4fbbdc9d19ffb92bc0"));
    EXPECT_EQ(b.mid(28, 4), QByteArray::fromHex("5c005c00"));
    QUuid cls;
    QString name;
    ASSERT_TRUE(ParseDeviceInterfaceBroadcast(b, cls, name));
    EXPECT_EQ(name, Link1);
    EXPECT_EQ(cls, SimulatedDriverInterfaceClass());

    EXPECT_TRUE(driver.UnregisterDeviceNotification(registration));
    driver.SetNodeDisabled(node, false);
    EXPECT_EQ(seen.size(), 2u);
    EXPECT_EQ(driver.RegistrationCount(), 0);
}

TEST(SimulatedUsbDriver, BroadcastNamesAreCutTo127Characters)
{
    // The name field holds 128 units and one of them is the terminator, so 127 of the 200
    // characters remain and the broadcast still parses.
    const QString longName(200, QLatin1Char('x'));
    QUuid cls;
    QString name;
    ASSERT_TRUE(ParseDeviceInterfaceBroadcast(MakeDeviceInterfaceBroadcast(SimulatedDriverInterfaceClass(), longName),
                                              cls, name));
    EXPECT_EQ(name.size(), 127);
    QByteArray notInterface = MakeDeviceInterfaceBroadcast(SimulatedDriverInterfaceClass(), longName);
    // Byte 4 is the low byte of the kind field. With 3 in place of 5 the structure no longer
    // describes a device interface, although its size is unchanged.
    notInterface[4] = 3;
    EXPECT_FALSE(ParseDeviceInterfaceBroadcast(notInterface, cls, name));
}
