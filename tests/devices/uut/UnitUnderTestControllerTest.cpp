// The unit-under-test controller over the whole device layer on a simulated station: rescans list
// both simulated devices, the selection follows the operator's unit by serial number across
// unplugging and plugging in, the default network addresses are probed with no packet leaving
// loopback, units forward abilities to the device, and the channel offsets of units and modules.
#include "devices/uut/UnitUnderTestControllerUnit.h"

#include "devices/uut/KVInterfaceSlaveUnitUnderTestUnit.h"
#include "devices/uut/UnitUnderTestFactoryUnit.h"
#include "devices/uut/UnitTedsHelper.h"

#include "devices/KVDadezMemoryRecords.h"
#include "devices/layer/DeviceLayerStation.h"
#include "devices/layer/KVDaqControllerUnit.h"
#include "devices/layer/KVDaqInterface.h"
#include "platform/network/NetworkDeviceProbe.h"

#include "support/QtPrinters.h"

#include <gtest/gtest.h>

#include <mutex>
#include <thread>
#include <vector>

namespace velmora::devices {
namespace {

namespace network = velmora::platform::network;
using devicetests::TDeviceIdentity;

// A USB unit of the device layer alone: the slave's identity, ready while the slave is, no modules.
class TControllerTestUSBUnit : public TKVInterfaceSlaveUnitUnderTest {
public:
    TUnitUnderTestPropertiesClass GetPropertiesClass() const override
    {
        return &PropertiesClassOf<TPlainUnitUnderTestProperties>;
    }
    core::TDateTime AdjustmentDate() override { return 0; }
    std::int32_t MaxModulesCount() override { return 0; }
    bool ListCalibrationData(QStringList&) override { return false; }
    // Tests the pointer first: a unit without a slave counts as not ready.
    bool IsReady() override { return FInterfaceSlave && FInterfaceSlave->IsReady(); }
};

// Every packet a probe sends: recorded, and a test failure for any host outside loopback.
class TLoopbackOnlyRecorder : public network::TNetworkTraffic {
public:
    // Records the host before judging it, under a lock because a background scan sends from its
    // own thread. The answer is true for loopback, so a simulated device there counts as
    // reachable; other hosts fail the test and stay unanswered.
    bool Echo(const QHostAddress& AHost, std::int32_t) override
    {
        std::lock_guard lock(FLock);
        FHosts << AHost.toString();
        if (!network::IsLoopbackAddress(AHost))
            ADD_FAILURE() << "a packet to " << AHost.toString().toStdString() << " would leave the machine";
        return network::IsLoopbackAddress(AHost);
    }
    QStringList Hosts()
    {
        std::lock_guard lock(FLock);
        return FHosts;
    }

private:
    std::mutex FLock;
    QStringList FHosts;
};

// The addresses the program asked about, in order, and the threads that asked, handed on to the
// station probe. A scan in the background asks from its own thread.
class TAskedAddresses : public network::TNetworkDeviceProbe {
public:
    explicit TAskedAddresses(network::TNetworkDeviceProbe& AInner) : FInner(AInner) {}
    bool IsReachable(const QString& AAddress, std::int32_t ATimeoutMs) override
    {
        {
            // The lock covers the notes alone and is released before the inner probe runs, so a
            // slow probe does not hold up Asked or Count. Address and thread are added together,
            // which keeps both lists the same length.
            std::lock_guard lock(FLock);
            FAsked << AAddress;
            FAskers.push_back(std::this_thread::get_id());
        }
        return FInner.IsReachable(AAddress, ATimeoutMs);
    }
    QStringList Asked()
    {
        std::lock_guard lock(FLock);
        return FAsked;
    }
    // How many questions thread AThread asked, from the AFrom-th question on.
    int AskedBy(std::thread::id AThread, std::size_t AFrom = 0)
    {
        // Counts by position, so a value taken from Count earlier serves as AFrom and leaves out
        // the questions before it. A start past the end gives 0.
        std::lock_guard lock(FLock);
        int count = 0;
        for (std::size_t i = AFrom; i < FAskers.size(); ++i)
            count += FAskers[i] == AThread ? 1 : 0;
        return count;
    }
    std::size_t Count()
    {
        std::lock_guard lock(FLock);
        return FAskers.size();
    }

private:
    network::TNetworkDeviceProbe& FInner;
    std::mutex FLock;
    QStringList FAsked;
    std::vector<std::thread::id> FAskers;
};

// A network unit as the factory's network slot makes it here: connected when the station's probe
// answers for its address, named by the address, with nothing more.
class TProbedNetworkUnit : public TUnitUnderTest {
public:
    explicit TProbedNetworkUnit(const QString& AIPAddress) : FIPAddress(AIPAddress) {}
    TUnitUnderTestPropertiesClass GetPropertiesClass() const override { return &PropertiesClassOf<TPlainUnitUnderTestProperties>; }
    QString DeviceName() override { return FIPAddress; }
    std::int32_t DeviceId() override { return 300; }
    // The address doubles as the serial number, so the controller's lookup by serial number works
    // for network units too.
    QString SerialNumber() override { return FIPAddress; }
    QString SystemSerialNumber() override { return {}; }
    QString HWVersion() override { return {}; }
    QString FWVersion() override { return {}; }
    core::TDateTime AdjustmentDate() override { return 0.0; }
    core::TDateTime CalibrationDate() override { return 0.0; }
    TUnitUnderTestType UnitUnderTestType() override { return ddtRT; }
    std::int32_t MaxModulesCount() override { return 0; }
    bool Connect() override
    {
        // Once connected stays connected: the short circuit skips the probe on later calls. After
        // a failure the next call asks again.
        FConnected = FConnected || network::NetworkDeviceProbe().IsReachable(FIPAddress, 1000);
        return FConnected;
    }
    bool ListCalibrationData(QStringList&) override { return false; }
    bool IsReady() override { return FConnected; }

private:
    QString FIPAddress;
    bool FConnected = false;
};

void InstallProbedNetworkUnit()
{
    // Replaces the class slot for the whole program, so TearDown has to reset it. The entry pairs
    // a name with a maker that receives the address; the unit does not probe until Connect.
    TUnitUnderTestFactory::SetNetworkUnitUnderTestClass(
        {QStringLiteral("TProbedNetworkUnit"), [](const QString& AIPAddress) -> std::unique_ptr<TUnitUnderTest> {
             return TUnitUnderTest::Create<TProbedNetworkUnit>(AIPAddress);
         }});
}

// The numbers are shown as hexadecimal text without prefix, D00000C45B02 for this one. The device
// plugged first therefore lands second in the list.
constexpr std::uint64_t SerialOrben4 = 0xD00000C45B02ULL; // sorts second
constexpr std::uint64_t SerialOrben7 = 0xD00000C45B01ULL; // sorts first

// Sets up the simulated station, the network probe and the device controller as members, and the
// unit controller in SetUp, after all of them. Tests drive it by plugging nodes and pumping the
// dispatcher.
class UnitUnderTestControllerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Comes before the first scan, so that no scan makes a network unit of another class.
        InstallProbedNetworkUnit();
        FController = std::make_unique<TUnitUnderTestController>();
        FController->SetOnHWChanged([this](TUnitUnderTestController*) { ++FHWChanged; });
    }
    void TearDown() override
    {
        // The controller goes first and takes its units along while the station and device
        // controller still exist. The last pump works off messages left in the dispatcher.
        FController.reset();
        TUnitUnderTestFactory::ResetUnitUnderTestClasses();
        FStation.Dispatcher.Pump();
    }

    // The two devices of the station: id 4 with isolated, rack and EtherCAT flags, and id 7.
    void AddTwoDevices()
    {
        TDeviceIdentity orben4;
        orben4.Serial = SerialOrben4;
        orben4.Properties = PropRack;
        orben4.Options = OptIsolated | OptEtherCAT;
        TDeviceIdentity orben7;
        orben7.DeviceText = "RUVARED7";
        orben7.Serial = SerialOrben7;
        // The number given here is the key used later for Nodes and SimLinkName, so Nodes[1] is
        // device 4.
        FDevice4 = FStation.AddDevice(1, orben4);
        FDevice7 = FStation.AddDevice(2, orben7);
        DrainNotices();
    }
    // Delivers the arrival notices of plugging without acting on them: the rescan connects.
    void DrainNotices()
    {
        TKVDaqController& daq = FDaq.Controller();
        // Arrival notices are consumed while autodetection is off, so no asynchronous connect
        // starts and the following Rescan is the sole cause of what a test sees. Autodetection is
        // then switched on again for the tests that unplug and plug.
        daq.DaqInterfaces().SetDisableAutodetection(true);
        FStation.Dispatcher.Pump();
        daq.DaqInterfaces().SetDisableAutodetection(false);
    }
    // Messages run here only when the dispatcher is pumped, so a plain wait would not see their
    // effect. Each round pumps first and then asks; the result tells whether the condition was
    // met.
    bool PumpUntil(const std::function<bool()>& ACondition)
    {
        return devicetests::WaitUntil([&]() {
            FStation.Dispatcher.Pump();
            return ACondition();
        });
    }
    QStringList Serials() const
    {
        QStringList serials;
        for (int i = 0; i < FController->UUTList().Count(); ++i)
            serials << FController->UUTList().Items(i)->SerialNumber();
        return serials;
    }

    // Declared in the order they must come up: the station before the device controller, the
    // network probe before anything probes.
    devicetests::TDeviceLayerStation FStation;
    // The probes form a chain: the installed FScopedProbe passes questions to FAsked, that one to
    // FStationProbe, and packets end in FTraffic. Each refers to the one declared before it.
    TLoopbackOnlyRecorder FTraffic;
    network::TStationNetworkDeviceProbe FStationProbe{FTraffic};
    TAskedAddresses FAsked{FStationProbe};
    network::TScopedNetworkDeviceProbe FScopedProbe{FAsked};
    TKVDaqControllerInstance FDaq;
    std::unique_ptr<TUnitUnderTestController> FController;
    std::shared_ptr<platform::station::TSimulatedUsbDevice> FDevice4;
    std::shared_ptr<platform::station::TSimulatedUsbDevice> FDevice7;
    int FHWChanged = 0;
};

TEST_F(UnitUnderTestControllerTest, BeforeTheFirstScanNothingIsListedOrSelected)
{
    EXPECT_EQ(FController->UUTList().Count(), 0);
    EXPECT_EQ(FController->SelectedUUT(), nullptr);
    EXPECT_EQ(FController->SelectedInterfaceSlave(), nullptr);
    EXPECT_EQ(FController->SelectedUUTSerialNumber(), QStringLiteral("Undefined"));
    EXPECT_EQ(FController->GetInterfaceSlave(0), nullptr);

    // An update that finds nothing still notifies once.
    FController->Update();
    EXPECT_EQ(FController->UUTList().Count(), 0);
    EXPECT_EQ(FController->SelectedUUT(), nullptr);
    EXPECT_EQ(FHWChanged, 1);
}

TEST_F(UnitUnderTestControllerTest, RescanListsBothDevicesAndTheSelectionFollowsTheSerialNumber)
{
    AddTwoDevices();
    FController->Rescan();
    // One notification for the whole rescan, not one per unit.
    EXPECT_EQ(FHWChanged, 1);
    ASSERT_EQ(Serials(), QStringList({QStringLiteral("D00000C45B01"), QStringLiteral("D00000C45B02")}));
    TUnitUnderTestList& list = FController->UUTList();
    for (int i = 0; i < 2; ++i) {
        auto* unit = dynamic_cast<TKVInterfaceSlaveUnitUnderTest*>(list.Items(i));
        ASSERT_NE(unit, nullptr);
        EXPECT_TRUE(unit->IsReady());
        EXPECT_EQ(unit->UnitUnderTestType(), ddtOrben);
        // Unit, slave and controller entry share one index, which holds because the USB units come
        // in the order of the slaves.
        EXPECT_EQ(unit->InterfaceSlave(), FController->GetInterfaceSlave(i));
        EXPECT_EQ(unit->InterfaceSlave(), FDaq.Controller().Slaves()[std::size_t(i)]);
    }
    EXPECT_EQ(list.Items(1)->DeviceName(), QStringLiteral("ORBENire-CDA"));
    EXPECT_EQ(list.Items(1)->DeviceId(), 4);
    EXPECT_EQ(list.Items(0)->DeviceId(), 7);
    EXPECT_EQ(FController->GetInterfaceSlave(-1), nullptr);
    EXPECT_EQ(FController->GetInterfaceSlave(2), nullptr);

    // Nothing was chosen yet: the first unit is selected, the remembered number is unchanged.
    EXPECT_EQ(FController->SelectedUUT(), list.Items(0));
    EXPECT_EQ(FController->SelectedUUTSerialNumber(), QStringLiteral("Undefined"));

    // A unit that is not in the list changes nothing.
    auto stranger = TUnitUnderTest::Create<TControllerTestUSBUnit>();
    FController->SetSelectedUUT(stranger.get());
    FController->SetSelectedUUT(nullptr);
    EXPECT_EQ(FController->SelectedUUT(), list.Items(0));

    // Choosing a unit is what writes the remembered serial number; the fallback to the first unit
    // above did not.
    FController->SetSelectedUUT(list.Items(1));
    EXPECT_EQ(FController->SelectedUUTSerialNumber(), QStringLiteral("D00000C45B02"));
    EXPECT_EQ(FController->SelectedInterfaceSlave(), FController->GetInterfaceSlave(1));

    // A rescan builds new units; the selection is found again by serial number.
    FController->Rescan();
    // The reference to the list outlives the rescan, but pointers to its units do not, so they are
    // fetched anew.
    ASSERT_EQ(list.Count(), 2);
    EXPECT_EQ(FController->SelectedUUT(), list.Items(1));

    // Unplugging the selected device: its removal reaches the controllers through the hardware
    // change hooks; the first unit is selected, the remembered number stays.
    const int before = FHWChanged;
    // The wait compares with the count noted before the unplugging, so a rebuild cannot be missed.
    FStation.Driver.SetNodePresent(FStation.Nodes[1], false);
    ASSERT_TRUE(PumpUntil([&]() { return FHWChanged > before; }));
    ASSERT_EQ(Serials(), QStringList({QStringLiteral("D00000C45B01")}));
    EXPECT_EQ(FController->SelectedUUT(), list.Items(0));
    EXPECT_EQ(FController->SelectedUUTSerialNumber(), QStringLiteral("D00000C45B02"));

    // Plugging it in again: the asynchronous connect completes on the main thread, the list is
    // rebuilt and the operator's unit is selected again without being chosen anew.
    FStation.Driver.SetNodePresent(FStation.Nodes[1], true);
    // Waits for two things, as the list may already be complete while a connect thread is still
    // counted.
    ASSERT_TRUE(PumpUntil([&]() { return list.Count() == 2 && FDaq.Controller().DaqInterfaces().Items(0)->ConnectingThreadCount() == 0; }));
    ASSERT_NE(FController->SelectedUUT(), nullptr);
    EXPECT_EQ(FController->SelectedUUT()->SerialNumber(), QStringLiteral("D00000C45B02"));
}

TEST_F(UnitUnderTestControllerTest, ABackgroundRescanFreesTheUnitsAtOnceAndListsTheNewOnesOnTheMainThread)
{
    // While closed, the gate holds a request to the device, which stops a scan halfway and lets
    // the test look at the state in between.
    auto gate = std::make_shared<devicetests::TRequestGate>();
    TDeviceIdentity gated;
    gated.Serial = SerialOrben4;
    FStation.AddDevice(1, gated, true, gate);
    DrainNotices();
    // This first rescan runs on the test's thread and fills the list; background scanning is
    // switched on afterwards.
    FController->Rescan();
    ASSERT_EQ(Serials(), QStringList({QStringLiteral("D00000C45B02")}));
    FController->SetSelectedUUT(FController->UUTList().Items(0));
    FDaq.Controller().SetScanInBackground(true);

    gate->Close();
    const int before = FHWChanged;
    // Marks the end of the questions asked by the first rescan, which came from this thread and
    // would spoil the final check.
    const std::size_t askedBefore = FAsked.Count();
    bool done = false;
    // Returns while the gate still holds the scan, which is why the end is reported through a
    // callback.
    FController->StartRescan([&]() { done = true; });
    // The units went before their slaves, and whoever shows the list hears that it is empty.
    EXPECT_TRUE(FController->Rescanning());
    EXPECT_EQ(FController->UUTList().Count(), 0);
    EXPECT_EQ(FController->SelectedUUT(), nullptr);
    EXPECT_EQ(FHWChanged, before + 1);
    ASSERT_TRUE(gate->WaitForHeld());
    EXPECT_EQ(gate->Threads().count(std::this_thread::get_id()), 0u);

    // The second notification belongs to the rebuilt list. The selection comes back through the
    // remembered serial number, as the old unit was freed at the start.
    gate->Open();
    ASSERT_TRUE(PumpUntil([&]() { return done; }));
    EXPECT_FALSE(FController->Rescanning());
    EXPECT_EQ(FHWChanged, before + 2);
    ASSERT_EQ(Serials(), QStringList({QStringLiteral("D00000C45B02")}));
    EXPECT_EQ(FController->SelectedUUT(), FController->UUTList().Items(0));
    EXPECT_TRUE(FController->UUTList().Items(0)->IsReady());

    // A removal runs the same rescan in the background: the main thread only starts it, and
    // whoever shows the list hears at once that its units are gone.
    FStation.Driver.SetNodePresent(FStation.Nodes[1], false);
    // Either sign will do: a quick scan may be over before the loop sees Rescanning, but then the
    // count has moved on.
    ASSERT_TRUE(PumpUntil([&]() { return FController->Rescanning() || FHWChanged > before + 2; }));
    EXPECT_GE(FHWChanged, before + 3);
    EXPECT_EQ(FController->SelectedUUT(), nullptr);
    ASSERT_TRUE(PumpUntil([&]() { return !FController->Rescanning() && FController->UUTList().Count() == 0; }));
    // The network devices were looked for by the scans' thread alone, never by the window's
    // beside it.
    EXPECT_GT(FAsked.Count(), askedBefore);
    // Counted from the mark, so the questions of the foreground rescan are left out; none of the
    // later ones may come from this thread.
    EXPECT_EQ(FAsked.AskedBy(std::this_thread::get_id(), askedBefore), 0);
}

TEST_F(UnitUnderTestControllerTest, WithAutoScanOffARemovalLeavesTheListAlone)
{
    AddTwoDevices();
    FController->Rescan();
    ASSERT_EQ(FController->UUTList().Count(), 2);
    // The switch is passed on to the device controller, so neither of the two rebuilds its list.
    FController->SetAutoScanEnabled(false);
    EXPECT_FALSE(FDaq.Controller().AutoScanEnabled());
    const int changed = FHWChanged;

    FStation.Driver.SetNodePresent(FStation.Nodes[1], false);
    // The port is disconnected by the transport, but no controller rebuilds its list.
    ASSERT_TRUE(PumpUntil([&]() {
        // The port stays findable by its link name after the device has gone, and its connected
        // flag tells that the removal was handled. Waiting for it matters: the unchanged counts
        // below would otherwise prove nothing.
        TKVDaqInterfacePort* port = FDaq.Controller().DaqInterfaces().Items(0)->FindPortByLinkName(devicetests::SimLinkName(1));
        return port && !port->Connected();
    }));
    EXPECT_EQ(FHWChanged, changed);
    EXPECT_EQ(FController->UUTList().Count(), 2);

    FController->SetAutoScanEnabled(true);
    // An explicit rescan drops the unit of the removed device, which had stayed listed.
    FController->Rescan();
    EXPECT_EQ(Serials(), QStringList({QStringLiteral("D00000C45B01")}));
}

TEST_F(UnitUnderTestControllerTest, UpdateProbesTheDefaultAddressesWithoutLeavingLoopback)
{
    AddTwoDevices();
    // The station serves one network device, at the second default address, on loopback.
    ASSERT_TRUE(FStationProbe.AddSimulatedDevice(QStringLiteral("192.168.20.1"), QHostAddress(QStringLiteral("127.0.0.20"))));
    // A host outside loopback is refused at registration, so this address stays without a device.
    EXPECT_FALSE(FStationProbe.AddSimulatedDevice(QStringLiteral("192.168.30.1"), QHostAddress(QStringLiteral("10.0.0.30"))));

    FController->Rescan();
    // Every default address is asked once and in order, although just one leads to a packet: those
    // without a simulated device are answered without traffic.
    EXPECT_EQ(FAsked.Asked(), DefaultNetworkDeviceAddresses());
    EXPECT_EQ(DefaultNetworkDeviceAddresses(),
              QStringList({QStringLiteral("192.168.10.1"), QStringLiteral("192.168.20.1"), QStringLiteral("192.168.30.1")}));
    EXPECT_EQ(FTraffic.Hosts(), QStringList({QStringLiteral("127.0.0.20")}));
    // Network units follow the USB units, so the new one has index 2.
    ASSERT_EQ(Serials(), QStringList({QStringLiteral("D00000C45B01"), QStringLiteral("D00000C45B02"),
                                      QStringLiteral("192.168.20.1")}));
    TUnitUnderTest* networkUnit = FController->UUTList().Items(2);
    EXPECT_NE(dynamic_cast<TProbedNetworkUnit*>(networkUnit), nullptr);
    EXPECT_EQ(FController->GetInterfaceSlave(networkUnit), nullptr);

    // The network unit can be the operator's choice like any other.
    FController->SetSelectedUUT(networkUnit);
    // Update makes the network units anew, so a device that no longer answers drops out and the
    // selection falls back to the first unit. No second packet is sent, as the address has no
    // simulated device now.
    FStationProbe.ClearSimulatedDevices();
    FController->Update();
    EXPECT_EQ(FController->UUTList().Count(), 2);
    EXPECT_EQ(FController->SelectedUUT(), FController->UUTList().Items(0));
    EXPECT_EQ(FTraffic.Hosts().size(), 1);
}

TEST(NetworkDeviceProbe, OnlyLoopbackCountsAndTheStationAnswersNothingByDefault)
{
    struct TCase {
        const char* Host;
        bool Loopback;
    };
    const TCase cases[] = {{"127.0.0.1", true},       {"127.255.255.254", true}, {"127.0.0.20", true},
                           {"::1", true},             {"128.0.0.1", false},      {"126.255.255.255", false},
                           {"192.168.10.1", false},   {"10.0.0.1", false},       {"0.0.0.0", false},
                           {"", false}};
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Host);
        EXPECT_EQ(network::IsLoopbackAddress(QHostAddress(QString::fromLatin1(c.Host))), c.Loopback);
    }
    network::TLoopbackOnlyTraffic traffic;
    EXPECT_FALSE(traffic.Echo(QHostAddress(QStringLiteral("192.168.10.1")), 10));
    EXPECT_TRUE(traffic.Echo(QHostAddress(QStringLiteral("127.0.0.1")), 10));
    // The machine's probe: the simulated station has no network devices yet.
    for (const QString& address : DefaultNetworkDeviceAddresses())
        EXPECT_FALSE(network::NetworkDeviceProbe().IsReachable(address, 10));
}

TEST_F(UnitUnderTestControllerTest, AUnitThatDidNotConnectStaysListedButOffsetsSkipIt)
{
    TDeviceIdentity silent;
    silent.Serial = 0xD00000C45B09ULL;
    auto device = FStation.AddDevice(1, silent);
    // The fault makes the connect fail, so the unit is listed with IsReady false.
    device->InjectFault({platform::station::sfFpgaNoPong, -1, -1, -1, 0});
    TDeviceIdentity good;
    good.Serial = 0xD00000C45B0AULL;
    FStation.AddDevice(2, good);
    DrainNotices();

    FController->Rescan();
    ASSERT_EQ(FController->UUTList().Count(), 2);
    TUnitUnderTest* silentUnit = FController->UUTList().FindBySerialNumber(QStringLiteral("D00000C45B09"));
    TUnitUnderTest* goodUnit = FController->UUTList().FindBySerialNumber(QStringLiteral("D00000C45B0A"));
    ASSERT_TRUE(silentUnit && goodUnit);
    EXPECT_FALSE(silentUnit->IsReady());
    EXPECT_TRUE(goodUnit->IsReady());

    TUnitUnderTestChannelsCount offsets;
    // The nines must vanish: the calculation resets the offsets itself, and with no ready unit
    // before the target the result is 0.
    offsets.Init(9, 9, 9, 9);
    // A unit that is not ready is skipped even as the target, so the call gives false.
    EXPECT_FALSE(FController->CalculateChannelOffsets(silentUnit, offsets, false));
    EXPECT_TRUE(FController->CalculateChannelOffsets(goodUnit, offsets, false));
    EXPECT_EQ(offsets.AICount(), 0);
}

TEST_F(UnitUnderTestControllerTest, UnitsForwardFanSpeedAndTemperatureToTheDevice)
{
    AddTwoDevices();
    FController->Rescan();
    TUnitUnderTest* orben4 = FController->UUTList().FindBySerialNumber(QStringLiteral("D00000C45B02"));
    ASSERT_NE(orben4, nullptr);
    EXPECT_TRUE(orben4->SupportsSetFanSpeed());
    EXPECT_TRUE(orben4->SupportsTemperatureReadout());
    EXPECT_EQ(orben4->GetTemperatureReadoutCount(), 3);
    EXPECT_TRUE(orben4->SupportsSystemSerialNumber());
    EXPECT_FALSE(orben4->SupportsSetRawMode()); // a USB device

    // Clears what connecting sent, so LastCommand can find nothing but the fan command of the next
    // call.
    FDevice4->Fpga().ClearReceivedCommands();
    FDevice7->Fpga().ClearReceivedCommands();
    // One call on the controller reaches both devices. For device 4 the second value is 50 percent
    // of the first: 625000 of 1250000.
    FController->SetFanSpeed(50.0f);
    const auto fan4 = FDevice4->Fpga().LastCommand(22);
    ASSERT_TRUE(fan4.has_value());
    EXPECT_EQ((*fan4)[1], 1250000u);
    EXPECT_EQ((*fan4)[2], 625000u);
    const auto fan7 = FDevice7->Fpga().LastCommand(22);
    ASSERT_TRUE(fan7.has_value());
    EXPECT_EQ((*fan7)[2], 625000u);

    FDevice4->Fpga().SetTemperature(41);
    float temperature = 0.0f;
    EXPECT_TRUE(orben4->GetTemperatureReadout(temperature));
    EXPECT_FLOAT_EQ(temperature, 41.0f);
    // A readout count of 3 means indexes 0 to 2. Index 3 fails and sets the output to 0, so the
    // earlier 41 does not linger.
    EXPECT_TRUE(orben4->GetTemperatureReadout(2, temperature));
    EXPECT_FALSE(orben4->GetTemperatureReadout(3, temperature));
    EXPECT_EQ(temperature, 0.0f);
}

// A USB unit whose module count the test sets.
class TTedsUnit : public TControllerTestUSBUnit {
public:
    std::int32_t FMaxModules = 0;
    std::int32_t MaxModulesCount() override { return FMaxModules; }
};

// What a unit asks of its TEDS helper.
class TRecordingTedsHelper final : public IUnitTedsHelper {
public:
    void SetDeviceTedsModule(TKVTEDSModule* AValue) override { Module = AValue; }
    std::int32_t Count() const override { return FCount; }
    void SetCount(std::int32_t AValue) override { FCount = AValue; }
    void ScanTeds() override { ++Scans; }
    void ClearTeds() override { ++Clears; }
    bool Found(std::int32_t) const override { return false; }
    teds::TTeds* Teds(std::int32_t) const override { return nullptr; }
    QString SerialNumber(std::int32_t) const override { return {}; }

    TKVTEDSModule* Module = nullptr;
    int Scans = 0;
    int Clears = 0;

private:
    std::int32_t FCount = 0;
};

// Every unit created while it lives carries a recording helper.
struct TRecordingTedsHelperHook {
    TRecordingTedsHelperHook()
    {
        // Each unit gets a helper of its own, so the counters start at zero for every case.
        SetUnitTedsHelperFactory([]() -> std::unique_ptr<IUnitTedsHelper> { return std::make_unique<TRecordingTedsHelper>(); });
    }
    ~TRecordingTedsHelperHook() { SetUnitTedsHelperFactory({}); }
};

TEST_F(UnitUnderTestControllerTest, ReadTedsScansUpToEightInputsOfTedsDevicesOnly)
{
    AddTwoDevices();
    FController->Rescan();
    TKVDaqInterfaceSlave* slave4 = FController->GetInterfaceSlave(1);
    TKVDaqInterfaceSlave* slave7 = FController->GetInterfaceSlave(0);
    ASSERT_TRUE(slave4 && slave7);
    ASSERT_EQ(slave4->DeviceID(), 4);

    struct TCase {
        TKVDaqInterfaceSlave* Slave;
        std::int32_t MaxModules;
        int Count;
        bool Scanned;
    };
    // Device 4 scans: 12 modules are capped at 8, 4 stay 4. Device 7 is not scanned; it keeps the
    // count of 2 set below and has its images cleared instead.
    const TCase cases[] = {{slave4, 12, 8, true}, {slave4, 4, 4, true}, {slave7, 4, 2, false}};
    for (const TCase& c : cases) {
        SCOPED_TRACE(::testing::Message() << "id " << c.Slave->DeviceID() << ", " << c.MaxModules << " modules");
        // Has to exist before the unit is created, and being declared first it is destroyed after
        // it.
        TRecordingTedsHelperHook hook;
        auto unit = TUnitUnderTest::Create<TTedsUnit>();
        auto* helper = dynamic_cast<TRecordingTedsHelper*>(&unit->TedsHelper());
        ASSERT_NE(helper, nullptr) << "the unit carries the installed factory's helper";
        unit->SetInterfaceSlave(c.Slave);
        unit->FMaxModules = c.MaxModules;
        // A device outside the TEDS ids keeps its count but loses stale images.
        helper->SetCount(2);
        unit->ReadTEDS();
        EXPECT_EQ(helper->Count(), c.Count);
        EXPECT_EQ(helper->Scans, c.Scanned ? 1 : 0);
        EXPECT_EQ(helper->Clears, c.Scanned ? 0 : 1);
        EXPECT_EQ(helper->Module, c.Scanned ? c.Slave->TEDSModule() : nullptr);
    }
}

// Throws from Connect for one serial number.
class TFailingUnit : public TControllerTestUSBUnit {
public:
    bool Connect() override
    {
        // The serial number comes from the slave, so it is known before the base Connect runs. The
        // first unit in the list passes, the second throws.
        if (SerialNumber() == QStringLiteral("D00000C45B02"))
            throw core::Exception(QStringLiteral("connect failed"));
        return TControllerTestUSBUnit::Connect();
    }
};

TEST_F(UnitUnderTestControllerTest, AnExceptionWhileBuildingEndsUpdateWithoutDanglingSelection)
{
    AddTwoDevices();
    FController->Rescan();
    FController->SetSelectedUUT(FController->UUTList().Items(1));
    const int changed = FHWChanged;

    // The USB slot is replaced while two good units are listed and the second is chosen, so Update
    // frees that choice and then fails on its successor.
    TUnitUnderTestFactory::SetUnitUnderTestClass(
        ucsUSB, {QStringLiteral("TFailingUnit"), []() -> std::unique_ptr<TUnitUnderTest> {
                     return TUnitUnderTest::Create<TFailingUnit>();
                 }});
    EXPECT_THROW(FController->Update(), core::Exception);
    // Listeners are not told about the half-built list. The unit built before the failure stays in
    // it, and the selection points to that unit instead of a freed one.
    EXPECT_EQ(FHWChanged, changed);
    ASSERT_EQ(Serials(), QStringList({QStringLiteral("D00000C45B01")}));
    EXPECT_EQ(FController->SelectedUUT(), FController->UUTList().Items(0));
    // The list lock was given back.
    bool locked = false;
    // Another thread has to try: a recursive mutex would let its owner in again, and a plain one
    // must not be tried twice by the same thread.
    std::thread other([&]() {
        locked = FController->UUTList().Sync().try_lock();
        if (locked)
            FController->UUTList().Sync().unlock();
    });
    other.join();
    EXPECT_TRUE(locked);

    // An empty EtherCAT slot and an unknown device id give no unit.
    TUnitUnderTestFactory::ResetUnitUnderTestClasses();
    EXPECT_EQ(TUnitUnderTestFactory::GetUnitUnderTestClass(FController->GetInterfaceSlave(0))->ClassName,
              QStringLiteral("TKVInterfaceSlaveUnitUnderTest"));
    // With the usual class back, the next update completes, and the remembered serial number,
    // untouched by the failure, finds the second unit again.
    FController->Update();
    EXPECT_EQ(FController->SelectedUUT()->SerialNumber(), QStringLiteral("D00000C45B02"));
}

// ---- channel offsets over hand-made units ---------------------------------------------------

class TCountModule : public TUnitUnderTestModule {
public:
    // The four counts are given in the fixed order AI, AO, CNT, CAN, which Init and the tables
    // below use too.
    TCountModule(std::int32_t AIndex, TUnitUnderTest* AOwner, std::int32_t AAI, std::int32_t AAO, std::int32_t ACNT,
                 std::int32_t ACAN)
        : TUnitUnderTestModule(AIndex, AOwner), FCounts{AAI, AAO, ACNT, ACAN}
    {
    }
    void GetChannelsCount(TUnitUnderTestChannelsCount& AChannelsCount, bool ARawMode) override
    {
        // Raw mode shows one counter input more.
        AChannelsCount.Init(FCounts[0], FCounts[1], FCounts[2] + (ARawMode ? 1 : 0), FCounts[3]);
    }
    bool IsValid() override { return true; }
    QString ModuleId() override { return {}; }
    std::int32_t ModuleType() override { return 0; }
    QString ModuleName() override { return {}; }
    QString SerialNumber() override { return {}; }
    QString HWVersion() override { return {}; }
    QString FWVersion() override { return {}; }
    core::TDateTime CalDate() override { return 0; }
    std::int32_t HWCapabilities() override { return 0; }
    std::int32_t FWCapabilities() override { return 0; }
    std::int32_t ConnectorType() override { return 0; }
    QString ConnectorName() override { return {}; }
    std::int32_t HWMajorVersion() override { return 0; }
    std::int32_t PCBVersion() override { return 0; }
    std::int32_t HWAssemblyVersion() override { return 0; }
    std::int32_t HWFrontVersion() override { return 0; }
    void Initialize() override {}
    bool ListCalibrationData(QStringList&) override { return false; }

private:
    std::int32_t FCounts[4];
};

// A unit whose own totals differ from the sum of its modules, so the two offset rules differ.
class TCountUnit : public TControllerTestUSBUnit {
public:
    bool FReady = true;
    // The unit's own totals, in the same order and independent of its modules; raw mode does not
    // change them.
    std::int32_t FTotals[4] = {0, 0, 0, 0};
    void SetTotals(std::int32_t AAI, std::int32_t AAO, std::int32_t ACNT, std::int32_t ACAN)
    {
        FTotals[0] = AAI;
        FTotals[1] = AAO;
        FTotals[2] = ACNT;
        FTotals[3] = ACAN;
    }
    bool IsReady() override { return FReady; }
    void GetChannelsCount(TUnitUnderTestChannelsCount& AChannelsCount, bool) override
    {
        AChannelsCount.Init(FTotals[0], FTotals[1], FTotals[2], FTotals[3]);
    }
    TCountModule* AddModule(std::int32_t AAI, std::int32_t AAO, std::int32_t ACNT, std::int32_t ACAN)
    {
        // The index is the number of modules so far, so they run from 0 upward. The list takes
        // ownership and the returned pointer is borrowed from it.
        auto module = std::make_unique<TCountModule>(Modules().Count(), this, AAI, AAO, ACNT, ACAN);
        return static_cast<TCountModule*>(Modules().Add(std::move(module)));
    }
};

struct TCounts {
    std::int32_t AI, AO, CNT, CAN;
    bool operator==(const TCounts&) const = default;
};

TCounts CountsOf(const TUnitUnderTestChannelsCount& ACounts)
{
    return {ACounts.AICount(), ACounts.AOCount(), ACounts.CNTCount(), ACounts.CANCount()};
}

// Lets a failed comparison print the four counts; GoogleTest finds it because it sits in the
// namespace of TCounts.
std::ostream& operator<<(std::ostream& AStream, const TCounts& ACounts)
{
    return AStream << "{" << ACounts.AI << ", " << ACounts.AO << ", " << ACounts.CNT << ", " << ACounts.CAN << "}";
}

TEST_F(UnitUnderTestControllerTest, ChannelOffsetsCountReadyUnitsOrModulesBeforeTheTarget)
{
    TUnitUnderTestList& list = FController->UUTList();
    auto first = TUnitUnderTest::Create<TCountUnit>();
    // Ten AI in total against 2 + 2 in its modules: a result of 10 or 4 tells which rule was used.
    first->SetTotals(10, 1, 2, 0);
    first->AddModule(2, 0, 1, 0);
    first->AddModule(2, 1, 1, 0);
    // Its hundreds would stand out in a sum, so a unit that is not ready cannot slip in unseen.
    auto notReady = TUnitUnderTest::Create<TCountUnit>();
    notReady->FReady = false;
    notReady->SetTotals(100, 100, 100, 100);
    notReady->AddModule(100, 100, 100, 100);
    auto third = TUnitUnderTest::Create<TCountUnit>();
    third->SetTotals(4, 1, 1, 1);
    TCountModule* thirdA = third->AddModule(1, 1, 1, 1);
    TCountModule* thirdB = third->AddModule(3, 0, 0, 0);
    auto outsider = TUnitUnderTest::Create<TCountUnit>();
    TCountModule* outsiderModule = outsider->AddModule(1, 1, 1, 1);
    // Plain pointers are taken before the units move into the list, which leaves the unique
    // pointers empty.
    TCountUnit* firstUnit = first.get();
    TCountUnit* notReadyUnit = notReady.get();
    TCountUnit* thirdUnit = third.get();
    list.Add(std::unique_ptr<TUnitUnderTest>(std::move(first)));
    list.Add(std::unique_ptr<TUnitUnderTest>(std::move(notReady)));
    list.Add(std::unique_ptr<TUnitUnderTest>(std::move(third)));

    struct TUnitCase {
        const char* Name;
        TUnitUnderTest* Unit;
        bool Raw;
        bool Found;
        TCounts Offsets;
    };
    // The first two rows stop at the target; the last two find none and run to the end, leaving
    // the sum over the ready units: 10 + 4, 1 + 1, 2 + 1 and 0 + 1.
    const TUnitCase unitCases[] = {
        {"first ready unit", firstUnit, false, true, {0, 0, 0, 0}},
        {"third unit: the first's totals", thirdUnit, false, true, {10, 1, 2, 0}},
        {"unit not ready is never met", notReadyUnit, false, false, {14, 2, 3, 1}},
        {"unit not in the list", outsider.get(), false, false, {14, 2, 3, 1}},
    };
    for (const TUnitCase& c : unitCases) {
        SCOPED_TRACE(c.Name);
        TUnitUnderTestChannelsCount offsets;
        // Sevens that have to be overwritten, also when the target is not found.
        offsets.Init(7, 7, 7, 7);
        EXPECT_EQ(FController->CalculateChannelOffsets(c.Unit, offsets, c.Raw), c.Found);
        EXPECT_EQ(CountsOf(offsets), c.Offsets);
    }

    struct TModuleCase {
        const char* Name;
        TUnitUnderTest* Unit;
        TUnitUnderTestModule* Module;
        bool Raw;
        bool Found;
        TCounts Offsets;
    };
    // Here module counts are added: before thirdA stand 2 + 2 AI, 0 + 1 AO and 1 + 1 CNT, giving
    // {4, 1, 2, 0}; before thirdB come thirdA's ones as well. Raw mode adds one CNT for each of
    // the three modules before it, 3 + 3 = 6. A foreign module with a listed unit yields true and
    // the sum past that unit's last module; an unlisted unit yields the same sum but false.
    const TModuleCase moduleCases[] = {
        {"first module of the first unit", firstUnit, firstUnit->Modules().GetModule(0), false, true, {0, 0, 0, 0}},
        {"first module of the third unit: module counts, not totals", thirdUnit, thirdA, false, true, {4, 1, 2, 0}},
        {"second module of the third unit", thirdUnit, thirdB, false, true, {5, 2, 3, 1}},
        {"raw counts", thirdUnit, thirdB, true, true, {5, 2, 6, 1}},
        {"module of another unit: after all of the unit's modules", thirdUnit, outsiderModule, false, true, {8, 2, 3, 1}},
        {"unit not in the list", outsider.get(), outsiderModule, false, false, {8, 2, 3, 1}},
    };
    for (const TModuleCase& c : moduleCases) {
        SCOPED_TRACE(c.Name);
        TUnitUnderTestChannelsCount offsets;
        offsets.Init(7, 7, 7, 7);
        EXPECT_EQ(FController->CalculateChannelOffsets(c.Unit, c.Module, offsets, c.Raw), c.Found);
        EXPECT_EQ(CountsOf(offsets), c.Offsets);
    }
}

// A unit without a module list (an EtherCAT slave) before a unit with modules: the module's DAQ
// channels lie behind the slave's channels, counted as the slave's totals.
TEST_F(UnitUnderTestControllerTest, AUnitWithoutModulesCountsItsTotalsBeforeTheModulesOfLaterUnits)
{
    TUnitUnderTestList& list = FController->UUTList();
    auto slave = TUnitUnderTest::Create<TCountUnit>();
    // No module is added, so the totals are the sole source of the 8 AI and 1 CNT that must
    // precede the next unit.
    slave->SetTotals(8, 0, 1, 0);
    auto later = TUnitUnderTest::Create<TCountUnit>();
    later->SetTotals(2, 0, 0, 0);
    TCountModule* module = later->AddModule(2, 0, 0, 0);
    TCountUnit* laterUnit = later.get();
    list.Add(std::unique_ptr<TUnitUnderTest>(std::move(slave)));
    list.Add(std::unique_ptr<TUnitUnderTest>(std::move(later)));

    TUnitUnderTestChannelsCount byModule;
    EXPECT_TRUE(FController->CalculateChannelOffsets(laterUnit, module, byModule, false));
    TUnitUnderTestChannelsCount byUnit;
    EXPECT_TRUE(FController->CalculateChannelOffsets(laterUnit, byUnit, false));
    EXPECT_EQ(CountsOf(byModule), (TCounts{8, 0, 1, 0}));
    // Both ways of counting have to agree for the first module of a unit when the earlier units
    // have no modules.
    EXPECT_EQ(CountsOf(byModule), CountsOf(byUnit));
}

} // namespace
} // namespace velmora::devices
