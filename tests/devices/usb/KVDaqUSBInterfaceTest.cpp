// The USB transport and the device controller on a simulated station: a rescan connects every
// device in its own connect thread, names, groups and sorts them; arrival and removal connect or
// disconnect one link asynchronously with the completion on the main thread; duplicates, refusals,
// failed connects, the data paths and the pairing with a second transport.
#include "devices/usb/KVDaqUSBInterface.h"

#include "core/runtime/Exception.h"
#include "devices/KVDadezFpgaModule.h"
#include "devices/KVDadezMemoryModule.h"
#include "devices/KVDaqConst.h"
#include "devices/layer/DeviceLayerStation.h"
#include "devices/layer/KVDaqControllerUnit.h"
#include "support/FakeEthercatTransport.h"
#include "support/QtPrinters.h"

#include <gtest/gtest.h>

namespace velmora::devices {
namespace {

using devicetests::TDeviceIdentity;
using devicetests::TRequestGate;
namespace station = velmora::platform::station;

class USBTransportTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        FController = std::make_unique<TKVDaqController>();
        FController->SetOnBeforeHWChanged([this](TKVDaqController*) { FLog << QStringLiteral("before"); });
        FController->SetOnAfterHWChanged([this](TKVDaqController*) {
            FLog << QStringLiteral("after %1").arg(FController->Slaves().size());
        });
        // Record every event, then hand it on to the controller as its own handler would get it.
        TKVDaqInterface* usb = Usb();
        usb->SetOnInterfaceEvent([this](TKVDaqInterface* ASender, TKVDaqInterfaceSlave* ASlave,
                                        TKVDaqInterfaceEventType AType, std::uint32_t& AResult) {
            {
                // ie_connecting_slave_thread arrives on the connect thread.
                std::lock_guard<std::mutex> lock(FEventLock);
                FEvents.push_back(AType);
            }
            if (AType == ie_detect_new_devices)
                AResult = FDetectAnswer;
            FController->DoInterfaceEvent(ASender, ASlave, AType, AResult);
        });
    }
    void TearDown() override
    {
        FController.reset();
        FStation.Dispatcher.Pump();
    }

    TKVDaqUSBInterface* Usb() const { return static_cast<TKVDaqUSBInterface*>(FController->DaqInterfaces().Items(0)); }
    TKVDaqUSBInterfacePort* Port(int AIndex) const
    {
        return static_cast<TKVDaqUSBInterfacePort*>(Usb()->InterfacePorts(AIndex));
    }
    // Pumps the main thread until ACondition holds (real time, bounded).
    bool PumpUntil(const std::function<bool()>& ACondition)
    {
        return devicetests::WaitUntil([&]() {
            FStation.Dispatcher.Pump();
            return ACondition();
        });
    }
    int Count(TKVDaqInterfaceEventType AType)
    {
        std::lock_guard<std::mutex> lock(FEventLock);
        return int(std::count(FEvents.begin(), FEvents.end(), AType));
    }
    void ClearEvents()
    {
        std::lock_guard<std::mutex> lock(FEventLock);
        FEvents.clear();
    }
    // Delivers the queued arrival and removal notices of plugging without acting on them, so that
    // a following rescan is the only connect.
    void DrainNotices()
    {
        FController->DaqInterfaces().SetDisableAutodetection(true);
        FStation.Dispatcher.Pump();
        FController->DaqInterfaces().SetDisableAutodetection(false);
    }

    devicetests::TDeviceLayerStation FStation;
    testsupport::TScopedFakeEthercatTransport FEthercatTransport;
    std::unique_ptr<TKVDaqController> FController;
    std::mutex FEventLock;
    std::vector<TKVDaqInterfaceEventType> FEvents;
    std::uint32_t FDetectAnswer = 1;
    QStringList FLog;
};

TEST_F(USBTransportTest, RescanConnectsEveryDeviceInItsOwnThreadAndUpdateListsThem)
{
    // Both devices hold their first request until both connect threads have reached the device:
    // a scan that connected one port after the other would not get past the first.
    auto gate = std::make_shared<TRequestGate>();
    gate->Close();
    TDeviceIdentity first;
    first.Serial = 0xD00000C45B02ULL;
    first.Properties = PropRack;
    first.Options = OptIsolated | OptEtherCAT;
    TDeviceIdentity second;
    second.DeviceText = "RUVARED7";
    second.Serial = 0xD00000C45B01ULL;
    FStation.AddDevice(1, first, true, gate);
    FStation.AddDevice(2, second, true, gate);
    DrainNotices();

    std::thread opener([&]() {
        devicetests::WaitUntil([&]() { return gate->MaxWaiting() >= 2; });
        gate->Open();
    });
    FController->Rescan();
    opener.join();
    EXPECT_EQ(gate->MaxWaiting(), 2);
    EXPECT_EQ(gate->Threads().count(std::this_thread::get_id()), 0u);

    FController->Update();
    ASSERT_EQ(Usb()->PortCount(), 2);
    // Sorted by ascending serial number: the device with ...B01 first.
    EXPECT_EQ(Port(0)->FirstSlave()->DeviceSerialNumber(), QStringLiteral("D00000C45B01"));
    EXPECT_EQ(Port(0)->FirstSlave()->DeviceName(), QStringLiteral("ORBEN-HS"));
    TKVDaqInterfaceSlave* orben = Port(1)->FirstSlave();
    EXPECT_EQ(orben->DeviceID(), 4);
    // Isolated, rack and EtherCAT flags on device id 4 with the simulated Artix-7 firmware.
    EXPECT_EQ(orben->DeviceName(), QStringLiteral("ORBENire-CDA"));
    EXPECT_EQ(orben->DeviceLongName(), QStringLiteral("ORBENire-CDA(D00000C45B02)"));
    EXPECT_EQ(orben->HWVersion(), QStringLiteral("2.1"));
    EXPECT_EQ(orben->FWVersion(), QStringLiteral("7.3.13.200"));
    for (int i = 0; i < 2; ++i) {
        EXPECT_TRUE(Port(i)->IsReady());
        EXPECT_EQ(Port(i)->GetLastError(), 0);
        EXPECT_EQ(Port(i)->SysDriverVer(), QStringLiteral("2.4"));
        EXPECT_NE(Port(i)->HandleP5(), InvalidDeviceHandle);
    }
    ASSERT_EQ(FController->AllSlaves().size(), 2u);
    EXPECT_EQ(FController->Slaves().size(), 2u);
    // A scan fires no interface events.
    EXPECT_EQ(Count(ie_connect_port) + Count(ie_start_connecting) + Count(ie_detect_new_devices), 0);

    // A rescan frees the ports (closing their handles) and connects afresh.
    FController->Rescan();
    FController->Update();
    EXPECT_EQ(Usb()->PortCount(), 2);
    EXPECT_EQ(FStation.Driver.OpenHandleCount(), 10);
}

TEST_F(USBTransportTest, DeviceIdZeroAndAFailingFpgaEndTheConnectWithTheirCodes)
{
    TDeviceIdentity unknown;
    unknown.DeviceText = "XYZ";
    FStation.AddDevice(1, unknown);
    TDeviceIdentity silent;
    silent.Serial = 0xD00000C45B09ULL;
    auto device = FStation.AddDevice(2, silent);
    device->InjectFault({station::sfFpgaNoPong, -1, -1, -1, 0});
    DrainNotices();

    FController->Rescan();
    ASSERT_EQ(Usb()->PortCount(), 2);
    TKVDaqInterfacePort* unknownPort = Usb()->FindPortByLinkName(devicetests::SimLinkName(1));
    TKVDaqInterfacePort* silentPort = Usb()->FindPortByLinkName(devicetests::SimLinkName(2));
    ASSERT_TRUE(unknownPort && silentPort);
    EXPECT_EQ(unknownPort->GetLastError(), DevErrUnknownDevice);
    EXPECT_FALSE(unknownPort->Connected());
    EXPECT_EQ(unknownPort->FirstSlave()->DeviceID(), 0);
    EXPECT_EQ(silentPort->GetLastError(), DevErrCommunication);
    EXPECT_EQ(silentPort->FirstSlave()->DeviceID(), 0);
    EXPECT_EQ(silentPort->GetLastErrStr(), QStringLiteral("Error(268435460)") + GetDeviceErrorText(DevErrCommunication));
    EXPECT_EQ(FStation.Driver.OpenHandleCount(), 0);

    // Update opens the failed ports with the reduced connect: the FPGA is not asked, so the
    // silent device takes its place in the unit list, the unknown one does not.
    FController->Update();
    EXPECT_TRUE(silentPort->QuickConnnected());
    EXPECT_TRUE(silentPort->Connected());
    EXPECT_FALSE(silentPort->IsReady());
    EXPECT_EQ(FController->AllSlaves().size(), 2u);
    ASSERT_EQ(FController->Slaves().size(), 1u);
    EXPECT_EQ(FController->Slaves()[0], silentPort->FirstSlave());
}

TEST_F(USBTransportTest, ArrivalConnectsOneLinkAsynchronouslyAndCompletesOnTheMainThread)
{
    FController->Rescan();
    FController->Update();
    ASSERT_EQ(Usb()->PortCount(), 0);

    auto gate = std::make_shared<TRequestGate>();
    gate->Close();
    FStation.AddDevice(1, TDeviceIdentity{}, true, gate);
    // The notice reaches the main thread through the queue and starts the connect thread.
    ASSERT_TRUE(PumpUntil([&]() { return Usb()->ConnectingThreadCount() == 1; }));
    EXPECT_EQ(Count(ie_detect_new_devices), 1);
    EXPECT_EQ(Count(ie_start_connecting), 1);
    ASSERT_TRUE(gate->WaitForHeld());
    EXPECT_EQ(Usb()->PortCount(), 0); // a new port is listed only when its connect succeeded

    // While it connects: a scan does nothing, a second connect is refused with the "[1]" text.
    devicetests::TDebugCapture debug;
    FController->Rescan();
    Usb()->ConnectPortByLinkName(devicetests::SimLinkName(1).toUpper(), true);
    EXPECT_TRUE(debug.Lines().contains(
        QStringLiteral("Port %1 is already connecting! [1]").arg(devicetests::SimLinkName(1).toUpper())));
    EXPECT_EQ(Usb()->ConnectingThreadCount(), 1);

    gate->Open();
    ASSERT_TRUE(PumpUntil([&]() { return Count(ie_stop_connecting) == 1; }));
    ASSERT_EQ(Usb()->PortCount(), 1);
    EXPECT_TRUE(Port(0)->IsReady());
    EXPECT_EQ(Usb()->ConnectingThreadCount(), 0);
    EXPECT_EQ(Count(ie_connecting_slave_thread), 1);
    EXPECT_EQ(Count(ie_connect_port), 1);
    // The controller answered ie_connect_port with its own update between its two hooks.
    EXPECT_EQ(FLog, QStringList({QStringLiteral("before"), QStringLiteral("after 1")}));

    debug.Clear();
    Usb()->ConnectPortByLinkName(devicetests::SimLinkName(1), false);
    EXPECT_TRUE(debug.Lines().contains(QStringLiteral("Port is already opened!")));

    // Removal: the port is disconnected, stays listed, and the controller updates again.
    FStation.Driver.SetNodePresent(FStation.Nodes[1], false);
    ASSERT_TRUE(PumpUntil([&]() { return Count(ie_disconnect_port) >= 1; }));
    EXPECT_EQ(Usb()->PortCount(), 1);
    EXPECT_FALSE(Port(0)->Connected());
    EXPECT_EQ(Port(0)->GetLastError(), DaqResultNotConnected);
    EXPECT_EQ(FLog.last(), QStringLiteral("after 0"));
}

TEST_F(USBTransportTest, ADisconnectWhileConnectingFreesTheNewPort)
{
    auto gate = std::make_shared<TRequestGate>();
    gate->Close();
    FStation.AddDevice(1, TDeviceIdentity{}, true, gate);
    ASSERT_TRUE(PumpUntil([&]() { return Usb()->ConnectingThreadCount() == 1; }));
    ASSERT_TRUE(gate->WaitForHeld());

    TKVInterfaceConnectThread* thread = Usb()->DisconnectPortByLinkName(devicetests::SimLinkName(1));
    ASSERT_NE(thread, nullptr);
    EXPECT_TRUE(thread->DoDisconnect());
    gate->Open();
    ASSERT_TRUE(PumpUntil([&]() { return Count(ie_stop_connecting) == 1; }));
    EXPECT_EQ(Usb()->PortCount(), 0);
    EXPECT_EQ(Usb()->ConnectingThreadCount(), 0);
    EXPECT_EQ(Count(ie_connect_port), 0);
    EXPECT_EQ(FStation.Driver.OpenHandleCount(), 0);
}

TEST_F(USBTransportTest, APortWithTheSerialNumberOfAListedDeviceIsDisabledAndFreed)
{
    FStation.AddDevice(1, TDeviceIdentity{});
    DrainNotices();
    FController->Rescan();
    ASSERT_EQ(Usb()->PortCount(), 1);
    ClearEvents();

    FStation.AddDevice(2, TDeviceIdentity{}); // the same serial number
    ASSERT_TRUE(PumpUntil([&]() { return Count(ie_stop_connecting) == 1; }));
    EXPECT_EQ(Usb()->PortCount(), 1);
    EXPECT_EQ(Count(ie_connect_port), 0);
    EXPECT_EQ(FStation.Driver.NodeInfo(FStation.Nodes[2]).OpenHandles, 0);
    EXPECT_EQ(FStation.Driver.NodeInfo(FStation.Nodes[1]).OpenHandles, 5);
}

TEST_F(USBTransportTest, ARefusedDetectionStartsNothing)
{
    FDetectAnswer = 0;
    FStation.AddDevice(1, TDeviceIdentity{});
    FStation.Dispatcher.Pump();
    EXPECT_EQ(Count(ie_detect_new_devices), 1);
    EXPECT_EQ(Count(ie_start_connecting), 0);
    EXPECT_EQ(Usb()->ConnectingThreadCount(), 0);
}

TEST_F(USBTransportTest, GroupsFollowGroupAndBoxSerialNumbersAndOrderTheirPorts)
{
    // Two devices of group 0x77 and one of its own; then logical ids move entries to the front.
    struct TDevice {
        int Index;
        std::uint64_t Serial, Group, Box;
        std::uint32_t Properties, LogicalID, GroupLogicalID;
    };
    struct TCase {
        const char* Name;
        std::vector<TDevice> Devices;
        std::vector<int> ExpectedOrder; // device indexes, port order
        int ExpectedGroups;
    };
    const TCase cases[] = {
        {"serial numbers order the slaves and the groups",
         {{1, 0xD0000000A3, 0x77, 0, 0, 0, 0}, {2, 0xD0000000A1, 0x77, 0, 0, 0, 0}, {3, 0xD0000000A2, 0, 0, 0, 0, 0}},
         {2, 1, 3},
         2},
        {"a group logical id puts its group first, a logical id its slave",
         {{1, 0xD0000000A3, 0x77, 0, 0, 1, 0}, {2, 0xD0000000A1, 0x77, 0, 0, 0, 0}, {3, 0xD0000000A2, 0, 0, 0, 0, 1}},
         {3, 1, 2},
         2},
        {"equal box serial numbers group, a rack and a non-rack of one group do not",
         {{1, 0xD0000000A3, 0x77, 0, PropRack, 0, 0}, {2, 0xD0000000A1, 0x77, 0, 0, 0, 0},
          {3, 0xD0000000A2, 0, 0x55, 0, 0, 0}, {4, 0xD0000000A4, 0, 0x55, 0, 0, 0}},
         {2, 3, 4, 1},
         3},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        for (const auto& [index, node] : FStation.Nodes)
            FStation.Driver.RemoveNode(node);
        FStation.Nodes.clear();
        for (const TDevice& d : c.Devices) {
            TDeviceIdentity identity;
            identity.Serial = d.Serial;
            identity.GroupSerial = d.Group;
            identity.BoxSerial = d.Box;
            identity.Properties = d.Properties;
            identity.LogicalID = d.LogicalID;
            identity.GroupLogicalID = d.GroupLogicalID;
            FStation.AddDevice(d.Index, identity);
        }
        DrainNotices();
        FController->Rescan();
        ASSERT_EQ(Usb()->PortCount(), int(c.ExpectedOrder.size()));
        for (std::size_t i = 0; i < c.ExpectedOrder.size(); ++i)
            EXPECT_EQ(Port(int(i))->PortLinkName(), devicetests::SimLinkName(c.ExpectedOrder[i])) << "position " << i;
        std::vector<std::vector<TKVDaqInterfaceSlave*>> groups;
        Usb()->GenerateDeviceGroups(groups);
        EXPECT_EQ(int(groups.size()), c.ExpectedGroups);
        FController->Update();
        // Neighbours of one group are not the top or bottom of their stack.
        EXPECT_TRUE(FController->IsTopSlave(FController->AllSlaves().front()));
        EXPECT_TRUE(FController->IsBottomSlave(FController->AllSlaves().back()));
    }
    EXPECT_TRUE(Usb()->HasBoxSerialNumber(QStringLiteral("55")));
}

TEST_F(USBTransportTest, RackSlavesOfAGroupComeInSlotOrderDescendingForAReversedBox)
{
    const std::uint8_t slots[] = {1, 3, 2};
    std::vector<std::shared_ptr<station::TSimulatedUsbDevice>> devices;
    for (int i = 0; i < 3; ++i) {
        TDeviceIdentity identity;
        identity.Serial = 0xD0000000A1 + std::uint64_t(i);
        identity.Properties = PropRack;
        devices.push_back(FStation.AddDevice(i + 1, identity));
        devices.back()->Fpga().SetSlotID(slots[i]);
    }
    DrainNotices();
    FController->Rescan();
    ASSERT_EQ(Usb()->PortCount(), 3);
    // Racks outside hubs form one group; slots 1, 2, 3 in turn.
    EXPECT_EQ(Port(0)->PortLinkName(), devicetests::SimLinkName(1));
    EXPECT_EQ(Port(1)->PortLinkName(), devicetests::SimLinkName(3));
    EXPECT_EQ(Port(2)->PortLinkName(), devicetests::SimLinkName(2));

    for (int i = 1; i <= 3; ++i)
        Usb()->SetUsbParentId(devicetests::SimLinkName(i), TSystemDeviceUsbParentId(ddt_R4, FStation.Hub, 4, true));
    Usb()->Sort();
    // Reversed: slot = 4 - number, so slots 3, 2, 1.
    EXPECT_EQ(Port(0)->PortLinkName(), devicetests::SimLinkName(2));
    EXPECT_EQ(Port(1)->PortLinkName(), devicetests::SimLinkName(3));
    EXPECT_EQ(Port(2)->PortLinkName(), devicetests::SimLinkName(1));
}

TEST_F(USBTransportTest, DataPathsNamesAndGroupLogicalId)
{
    auto device = FStation.AddDevice(1, TDeviceIdentity{});
    DrainNotices();
    FController->Rescan();
    ASSERT_EQ(Usb()->PortCount(), 1);
    auto* slave = static_cast<TKVDaqUSBInterfaceSlave*>(Port(0)->FirstSlave());

    std::uint8_t data[64] = {};
    EXPECT_THROW(slave->SetData(data, 4, 3, 100), core::EAssertionFailed);
    std::int32_t length = 64;
    EXPECT_EQ(slave->GetData(data, length, 5, 100), DaqResultNotConnected); // the invalid handle
    EXPECT_EQ(slave->GetNewDoubleInterfacesDeviceID(), 200);
    EXPECT_FALSE(slave->SupportsSecondarySyncInterface()); // no EtherCAT flag

    // Renamed whenever the device id changes: 200 names the USB side of a paired device.
    slave->SetDeviceID(200);
    EXPECT_EQ(slave->DeviceName(), QStringLiteral("ORBEN-CDA-USB"));
    EXPECT_EQ(slave->FPGAModule()->DeviceID(), 200);

    // The group logical id is written only when it changes.
    device->ClearReceivedPackets();
    Port(0)->SetGroupLogicalID(0);
    EXPECT_TRUE(device->ReceivedPackets().empty());
    Port(0)->SetGroupLogicalID(3);
    EXPECT_FALSE(device->ReceivedPackets().empty());
    EXPECT_EQ(Port(0)->GroupLogicalID(), 3u);

    // A port whose link vanished is marked for removal by the readiness check.
    Port(0)->CheckIsReady();
    EXPECT_FALSE(Port(0)->Disconnecting());
    FStation.Driver.RemoveNode(FStation.Nodes[1]);
    Port(0)->CheckIsReady();
    EXPECT_TRUE(Port(0)->Disconnecting());
    EXPECT_FALSE(Port(0)->IsReady());
}

TEST_F(USBTransportTest, DeviceNamesFollowIdFlagsAndFpgaFamily)
{
    // Product type 17 of the old numbering is a system-box device on id 8.
    const std::uint64_t kelboSerial = 0xD0000000ULL + 17 * 1000000ULL + 2301;
    struct TCase {
        std::int32_t DeviceID;
        std::uint32_t Properties, Options;
        std::uint32_t FpgaVersion; // 0: no FPGA module given
        std::uint64_t Serial;      // 0: a new-numbering serial without flags
        const char* Expected;
    };
    const TCase cases[] = {
        {200, PropRack, OptIsolated | OptEtherCAT, 0x07030DC8, 0, "ORBENire-CDA-USB"},
        {200, PropRack, OptIsolated | OptEtherCAT, 0, 0, "ORBENire-USB"},
        {4, PropRack, OptIsolated | OptEtherCAT, 0x07030DC8, 0, "ORBENire-CDA"},
        {4, PropFanless, OptWaterproof, 0x07030D4B, 0, "ORBENfw-CD"},
        {4, 0, 0, 0x07030D96, 0, "ORBEN-CDI"},
        {8, 0x0Au << PropNoOfCANsShift, 0, 0, kelboSerial, "ORBEN-8xCAN"},
        {8, 0, 0, 0, kelboSerial, "ORBEN-KELBO"},
        {8, 0x05u << PropNoOfCANsShift, 0, 0, 0, "ORBEN-4xCAN"},
        {7, PropRack, 0, 0, 0, "ORBENr-HS"},
        {202, 0, 0, 0, 0, "ORBENe-HS-USB"},
        {5, 0, OptTavrenCANUSB, 0, 0, "Tavren-CAN2-USB"},
        {3, 0, 0, 0, 0, "KV-NAVQ-HSC/KV-CLOCK"},
        {99, 0, 0, 0, 0, "RUVARED"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Expected);
        devicetests::TSimulatedUsbSlave sim(c.DeviceID);
        TDeviceIdentity identity;
        identity.Properties = c.Properties;
        identity.Options = c.Options;
        if (c.Serial)
            identity.Serial = c.Serial;
        devicetests::WriteIdentity(sim.Device->Eeprom(), identity);
        TKVDadezMemoryModule memory;
        memory.SetSyncCmd(&sim.PortMutex);
        memory.SetFx2Module(&sim.Fx2);
        memory.SetDeviceID(c.DeviceID);
        ASSERT_EQ(memory.InitConnection(false), 0);
        sim.Fpga.SetFWVersion(QStringLiteral("%1.%2.%3.%4")
                                  .arg(c.FpgaVersion >> 24)
                                  .arg((c.FpgaVersion >> 16) & 0xFF)
                                  .arg((c.FpgaVersion >> 8) & 0xFF)
                                  .arg(c.FpgaVersion & 0xFF));
        EXPECT_EQ(TKVDaqUSBInterfacePort::GetUSBDeviceName(&memory, c.FpgaVersion ? &sim.Fpga : nullptr),
                  QString::fromLatin1(c.Expected));
    }
}

// A second transport's slave with the serial number of a USB device that also speaks EtherCAT.
class TIdleMaster : public IEthercatMaster {
public:
    bool IsSlaveConnected(std::int32_t) override { return true; }
    std::int32_t GetDeviceInterface(std::int32_t) override { return 0; }
    std::uint16_t ReadEEPROMDeviceSubType(std::int32_t) override { return 0; }
    void WriteFanControlSettings(std::int32_t, std::uint8_t, std::int32_t) override {}
    void SetRawValues(std::int32_t, bool) override {}
    bool ReadTemperature(std::int32_t, std::int32_t, float&) override { return false; }
};

TEST_F(USBTransportTest, ADeviceSeenThroughBothTransportsIsPairedAndItsSecondaryHidden)
{
    TDeviceIdentity identity;
    identity.Options = OptEtherCAT;
    FStation.AddDevice(1, identity);
    DrainNotices();
    FController->Rescan();
    ASSERT_EQ(Usb()->PortCount(), 1);
    TKVDaqInterfaceSlave* usbSlave = Port(0)->FirstSlave();
    EXPECT_TRUE(usbSlave->SupportsSecondarySyncInterface());

    auto* ethercat = static_cast<testsupport::TFakeEtherCATInterface*>(FController->DaqInterfaces().Items(1));
    TIdleMaster master;
    auto port = ethercat->CreatePort(QStringLiteral("eth0"), nullptr);
    static_cast<testsupport::TFakeEtherCATInterfacePort*>(port.get())->SetEthercatMaster(&master);
    TKVDaqInterfaceSlave* ecatSlave = port->FirstSlave();
    ecatSlave->SetDeviceID(4);
    ecatSlave->SetDeviceSerialNumber(usbSlave->DeviceSerialNumber().toLower());
    ethercat->AddPort(std::move(port));

    FController->DaqInterfaces().AssignSyncInterface(Port(0));
    EXPECT_EQ(usbSlave->SyncInterfaceSlave(), ecatSlave);
    EXPECT_EQ(ecatSlave->BaseInterfaceSlave(), usbSlave);
    EXPECT_EQ(usbSlave->DeviceID(), 200);
    EXPECT_EQ(ecatSlave->DeviceID(), 200);
    EXPECT_EQ(usbSlave->DeviceName(), QStringLiteral("ORBENe-CDA-USB"));
    EXPECT_FALSE(ecatSlave->Visible());
    EXPECT_EQ(ethercat->InterfacePorts(0)->GetSecondarySyncInterfacesCnt(), 1);

    FController->Update();
    EXPECT_EQ(FController->AllSlaves().size(), 2u);
    EXPECT_EQ(FController->Slaves().size(), 1u);
    FController->SetAllowSyncInterfaceSlaves(true);
    FController->Update();
    EXPECT_EQ(FController->Slaves().size(), 2u);

    // Freeing the USB port leaves no pointer to its slave behind.
    Usb()->Scan();
    EXPECT_EQ(ecatSlave->BaseInterfaceSlave(), ecatSlave);
    ethercat->ClearPorts();
}

} // namespace
} // namespace velmora::devices
