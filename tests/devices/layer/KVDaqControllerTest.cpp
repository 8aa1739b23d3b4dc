// The device-id register and the device controller: the register's rows and the interfaces built
// from them, the capability table over USB and EtherCAT slaves, the fan speed, the temperature
// read-out and its mean, the slave lists and the hardware-changed hooks.
#include "devices/layer/KVDaqControllerUnit.h"

#include "devices/KVDadezFpgaModule.h"
#include "devices/layer/DeviceLayerStation.h"
#include "devices/layer/KVDaqRegister.h"
#include "support/FakeEthercatTransport.h"
#include "devices/usb/KVDaqUSBInterface.h"
#include "support/QtPrinters.h"

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <thread>

namespace velmora::devices {
namespace {

// The bare register is checked in a block of its own, so its list and services are gone before the
// second half creates others. The second half installs the fake transport first and then expects
// one more interface.
TEST(TKVDaqRegister, RowsServeEachIdOnceAndTheUsbInterfaceComesFirst)
{
    // Without an installed EtherCAT transport its rows make no interface.
    {
        TKVDaqRegister bare;
        core::TManualDispatcher dispatcher;
        core::TMainThreadServices services(&dispatcher);
        TKVDaqInterfaceList list;
        bare.FillAndCreateInterfaceList(list);
        ASSERT_EQ(list.Count(), 1);
        EXPECT_EQ(list.Items(0)->ShortInterfaceName(), QStringLiteral("USB"));
    }
    testsupport::TScopedFakeEthercatTransport ethercat;
    TKVDaqRegister reg;
    // The register holds 79 rows, 8 of them served by the USB class. The set drops repeated ids,
    // so a set as large as the register proves that no id occurs twice.
    ASSERT_EQ(reg.Count(), 79);
    int usb = 0;
    std::set<std::int32_t> ids;
    for (int i = 0; i < reg.Count(); ++i) {
        ids.insert(reg.Items(i).DeviceID());
        if (reg.Items(i).InterfaceClass().ClassName == QStringLiteral("TKVDaqUSBInterface"))
            ++usb;
    }
    EXPECT_EQ(usb, 8);
    EXPECT_EQ(ids.size(), 79u);
    EXPECT_EQ(reg.Items(0).DeviceID(), 2);
    EXPECT_EQ(reg.Items(6).DeviceID(), 100);
    // The rows are not sorted by id: the last one holds 208, while 254 is also found in the
    // register. A look-up must not rely on numeric order.
    EXPECT_EQ(reg.Items(78).DeviceID(), 208);
    // Many of these ids are the neighbours of the absent ones in the next loop, such as 113
    // against 114, 151 against 150 and 208 against 207 and 209, so a range that is one too wide or
    // too narrow shows.
    for (std::int32_t id : {2, 3, 4, 5, 7, 8, 200, 202, 96, 113, 151, 175, 208, 226, 234, 236, 238, 254})
        EXPECT_TRUE(reg.ItemExists(id)) << id;
    for (std::int32_t id : {0, 1, 6, 114, 150, 176, 207, 209, 225, 235, 237, 255})
        EXPECT_FALSE(reg.ItemExists(id)) << id;

    core::TManualDispatcher dispatcher;
    core::TMainThreadServices services(&dispatcher);
    TKVDaqInterfaceList list;
    // The 79 rows name their interface class again and again, yet the list gets one interface per
    // class. The second call further down must find both present and add nothing.
    reg.FillAndCreateInterfaceList(list);
    ASSERT_EQ(list.Count(), 2);
    EXPECT_EQ(list.Items(0)->ShortInterfaceName(), QStringLiteral("USB"));
    EXPECT_EQ(list.Items(0)->ID(), QUuid(QStringLiteral("{1C931CE3-4BBC-4429-9A33-9841AA7AF94B}")));
    EXPECT_EQ(list.Items(0)->InterfaceName(), QStringLiteral("Marokin USB Interface"));
    // The cast gives null for another type. The fixture below relies on this position when it
    // casts item 1 without a check.
    EXPECT_NE(dynamic_cast<testsupport::TFakeEtherCATInterface*>(list.Items(1)), nullptr);
    reg.FillAndCreateInterfaceList(list);
    EXPECT_EQ(list.Count(), 2);
}

// An EtherCAT master whose slaves are always there; temperatures per index (NaN: the read fails).
class TFanMaster : public IEthercatMaster {
public:
    bool IsSlaveConnected(std::int32_t) override { return true; }
    // The result depends on the slave number, so a test can tell which slave was asked: slave 1
    // gives 41.
    std::int32_t GetDeviceInterface(std::int32_t ASlaveNo) override { return 40 + ASlaveNo; }
    std::uint16_t ReadEEPROMDeviceSubType(std::int32_t) override { return 7; }
    // The call is only recorded, in order, so the tests can count the calls that got through and
    // read their arguments.
    void WriteFanControlSettings(std::int32_t ASlaveNo, std::uint8_t AMode, std::int32_t AValue) override
    {
        Fan.push_back({ASlaveNo, AMode, AValue});
    }
    void SetRawValues(std::int32_t ASlaveNo, bool ARaw) override { Raw.push_back({ASlaveNo, ARaw}); }
    // A failed read leaves ATemperature as it was. A 0 seen by a test after a failure was
    // therefore written by the controller, not by this master.
    bool ReadTemperature(std::int32_t, std::int32_t AIndex, float& ATemperature) override
    {
        // An index without an entry counts as a failed read too. The look-up by count comes first
        // because operator[] would insert a 0 for a missing index and turn the failure into a
        // reading.
        const float value = Temperatures.count(AIndex) ? Temperatures[AIndex] : NAN;
        // NaN compares unequal even to itself, so the test needs isnan and not a comparison.
        if (std::isnan(value))
            return false;
        ATemperature = value;
        return true;
    }
    struct TFan {
        std::int32_t SlaveNo;
        std::uint8_t Mode;
        std::int32_t Value;
    };
    std::vector<TFan> Fan;
    std::vector<std::pair<std::int32_t, bool>> Raw;
    std::map<std::int32_t, float> Temperatures;
};

class DeviceControllerTest : public ::testing::Test {
protected:
    // Builds a controller with one simulated USB device and adds an EtherCAT port by hand.
    // Autodetection is off while the queued main-thread work is pumped, so the USB port comes from
    // the explicit Rescan that follows.
    void SetUp() override
    {
        FDevice = FStation.AddDevice(1, devicetests::TDeviceIdentity{});
        FController = std::make_unique<TKVDaqController>();
        FController->DaqInterfaces().SetDisableAutodetection(true);
        FStation.Dispatcher.Pump();
        FController->DaqInterfaces().SetDisableAutodetection(false);
        FController->Rescan();
        // One EtherCAT ring with one slave.
        auto* ethercat = static_cast<testsupport::TFakeEtherCATInterface*>(FController->DaqInterfaces().Items(1));
        // The port is completed while this function still owns it. After the move into AddPort the
        // local pointer is null, so the master and the second slave have to be set before that.
        auto port = ethercat->CreatePort(QStringLiteral("eth0"), nullptr);
        static_cast<testsupport::TFakeEtherCATInterfacePort*>(port.get())->SetEthercatMaster(&FMaster);
        port->AddSlave(0, QStringLiteral("E2"), 1);
        ethercat->AddPort(std::move(port));
        // The port was added behind the controller's back, so the slave lists have to be rebuilt
        // before they are read.
        FController->Update();
        // Three slaves: the USB device, the slave each new port starts with, and the added E2. The
        // indexes below depend on this count, and a failure here keeps the test body from running
        // with null pointers.
        ASSERT_EQ(FController->AllSlaves().size(), 3u);
        FUsbSlave = FController->AllSlaves()[0];
        // Index 2 is E2, the slave with number 1; index 1 is the EtherCAT port's own first slave.
        FEcatSlave = FController->AllSlaves()[2];
    }
    // The controller goes while the station, the master and the fake transport still exist, since
    // its ports hold a plain pointer to the master. The pump afterwards runs what was still
    // queued.
    void TearDown() override
    {
        FController.reset();
        FStation.Dispatcher.Pump();
    }

    devicetests::TDeviceLayerStation FStation;
    std::shared_ptr<platform::station::TSimulatedUsbDevice> FDevice;
    TFanMaster FMaster;
    testsupport::TScopedFakeEthercatTransport FEthercatTransport;
    std::unique_ptr<TKVDaqController> FController;
    // Both pointers refer to slaves owned by the ports. They are valid only as long as those ports
    // stay listed, so a test that rescans must fetch them again.
    TKVDaqInterfaceSlave* FUsbSlave = nullptr;
    TKVDaqInterfaceSlave* FEcatSlave = nullptr;
};

TEST_F(DeviceControllerTest, CapabilitiesFollowTheDeviceIdTheTransportAndThePairing)
{
    // C clock, R raw, S system serial, B box/rack, F fan, L LED, T temperature count.
    struct TCase {
        // Usb picks the slave, and with it the transport, that gets the id. Expected has one place
        // per ability, with a dot for a missing one; the last place is two characters wide when
        // there is a count, as in T3.
        bool Usb;
        std::int32_t Id;
        const char* Expected;
    };
    const TCase cases[] = {
        {true, 4, "C.SBFLT3"},  {true, 2, "C......"},   {true, 7, "C.SBFLT3"}, {true, 8, ".....L."},
        {true, 200, "..SBFLT3"}, {true, 202, "..SBFLT3"}, {true, 3, "......."},
        {false, 4, "CRS.FLT3"}, // only raw mode and box/rack ask the transport
        {false, 100, ".R....T3"}, {false, 103, "......T3"}, {false, 245, "..S...."}, {false, 250, "..S...T3"},
        {false, 239, ".R..F.T3"}, {false, 163, ".R....."},  {false, 99, ".R....."},
    };
    for (const TCase& c : cases) {
        // One slave per transport serves all its rows, because the abilities follow from the id at
        // the time of the call. Id 4 shows the difference: C.SBFLT3 over USB becomes CRS.FLT3 over
        // EtherCAT, gaining raw mode and losing box/rack.
        TKVDaqInterfaceSlave* slave = c.Usb ? FUsbSlave : FEcatSlave;
        slave->SetDeviceID(c.Id);
        QString flags;
        flags += TKVDaqController::SupportSetClockMode(slave) ? QLatin1Char('C') : QLatin1Char('.');
        flags += TKVDaqController::SupportsSetRawMode(slave) ? QLatin1Char('R') : QLatin1Char('.');
        flags += TKVDaqController::SupportsSystemSerialNumber(slave) ? QLatin1Char('S') : QLatin1Char('.');
        flags += TKVDaqController::SupportsToggleBoxRackProperty(slave) ? QLatin1Char('B') : QLatin1Char('.');
        flags += TKVDaqController::SupportsSetFanSpeed(slave) ? QLatin1Char('F') : QLatin1Char('.');
        flags += TKVDaqController::SupportsSetLed(slave) ? QLatin1Char('L') : QLatin1Char('.');
        const std::int32_t count = TKVDaqController::GetTemperatureReadoutCount(slave);
        flags += count > 0 ? QStringLiteral("T%1").arg(count) : QStringLiteral(".");
        EXPECT_EQ(flags, QString::fromLatin1(c.Expected)) << (c.Usb ? "USB " : "EtherCAT ") << c.Id;
    }
    // A secondary of a paired device loses the abilities that would act twice.
    FEcatSlave->SetDeviceID(200);
    // Pointing at another slave as base makes this one a secondary. Fan control and temperatures
    // are then left to the base, while the system serial number can still be asked of either.
    FEcatSlave->SetBaseInterfaceSlave(FUsbSlave);
    EXPECT_FALSE(TKVDaqController::SupportsSetFanSpeed(FEcatSlave));
    EXPECT_EQ(TKVDaqController::GetTemperatureReadoutCount(FEcatSlave), 0);
    EXPECT_TRUE(TKVDaqController::SupportsSystemSerialNumber(FEcatSlave));
    // The pairing is undone so that the remaining questions are put to a slave that stands alone.
    FEcatSlave->SetBaseInterfaceSlave(nullptr);
    // Nothing for no slave; the EtherCAT questions ask the master.
    EXPECT_FALSE(TKVDaqController::SupportsToggleBoxRackProperty(nullptr));
    EXPECT_FALSE(TKVDaqController::SupportsTemperatureReadout(nullptr));
    // 41 is 40 plus slave number 1, so the call reached the master with the right slave. The USB
    // slave has no master and answers 0.
    EXPECT_EQ(TKVDaqController::GetSlaveInterface(FEcatSlave), 41);
    EXPECT_EQ(TKVDaqController::GetSlaveSubType(FEcatSlave), 7);
    EXPECT_EQ(TKVDaqController::GetSlaveInterface(FUsbSlave), 0);
}

TEST_F(DeviceControllerTest, FanSpeedGoesToTheFpgaOrTheMasterRoundedHalfToEven)
{
    // 1250000 x percent / 100, that is 12500 per percent.
    struct TCase {
        float Percent;
        std::uint32_t Duty;
    };
    for (const TCase& c : {TCase{50.0f, 625000}, TCase{40.0f, 500000}, TCase{100.0f, 1250000}, TCase{0.0f, 0}}) {
        SCOPED_TRACE(c.Percent);
        // Old commands are cleared for each row; otherwise LastCommand could return the one from
        // the row before and hide a call that sent nothing.
        FDevice->Fpga().ClearReceivedCommands();
        FController->SetFanSpeed(FUsbSlave, c.Percent);
        const auto sent = FDevice->Fpga().LastCommand(22);
        ASSERT_TRUE(sent.has_value());
        // The first value stays at 1250000 for every speed and only the second one changes: 40
        // percent gives 12500 x 40 = 500000.
        EXPECT_EQ((*sent)[1], 1250000u);
        EXPECT_EQ((*sent)[2], c.Duty);
    }

    FEcatSlave->SetDeviceID(250); // not in the fan set
    FController->SetFanSpeed(FEcatSlave, 50.0f);
    EXPECT_TRUE(FMaster.Fan.empty());
    FEcatSlave->SetDeviceID(239);
    // Both halves are needed to tell the rounding apart. 12.5 goes to 12 and 13.5 to 14, whereas
    // rounding halves up would give 13 and 14, and cutting off would give 12 and 13.
    FController->SetFanSpeed(FEcatSlave, 12.5f);
    FController->SetFanSpeed(FEcatSlave, 13.5f);
    ASSERT_EQ(FMaster.Fan.size(), 2u);
    EXPECT_EQ(FMaster.Fan[0].SlaveNo, 1);
    EXPECT_EQ(FMaster.Fan[0].Mode, 255);
    EXPECT_EQ(FMaster.Fan[0].Value, 12);
    EXPECT_EQ(FMaster.Fan[1].Value, 14);

    // A slave that is not in the controller's list is left alone; so is raw mode of id 163.
    auto* ethercat = FController->DaqInterfaces().Items(1);
    // This port is never handed to AddPort. It has a master and an id that supports the fan, so
    // the missing list entry is the only reason left for the call to be dropped.
    auto stray = ethercat->CreatePort(QStringLiteral("eth1"), nullptr);
    static_cast<testsupport::TFakeEtherCATInterfacePort*>(stray.get())->SetEthercatMaster(&FMaster);
    stray->FirstSlave()->SetDeviceID(239);
    FController->SetFanSpeed(stray->FirstSlave(), 30.0f);
    EXPECT_EQ(FMaster.Fan.size(), 2u);
    // The slave still has id 239 here, so this call reaches the master. With 163 the second one
    // does not, although the capability table reports raw mode for that id: SupportsSetRawMode
    // alone does not decide whether a call is passed on.
    FController->SetRawMode(FEcatSlave, true);
    FEcatSlave->SetDeviceID(163);
    FController->SetRawMode(FEcatSlave, false);
    ASSERT_EQ(FMaster.Raw.size(), 1u);
    EXPECT_TRUE(FMaster.Raw[0].second);
}

TEST_F(DeviceControllerTest, UsbTemperatureComesFromTheFpgaSensors)
{
    // A negative reading shows that the sign survives the way from the FPGA to the float. The call
    // with an index reads one sensor, the one without an index gives the mean.
    FDevice->Fpga().SetTemperature(-5);
    float value = 0.0f;
    EXPECT_TRUE(FController->GetTemperatureReadout(FUsbSlave, 0, value));
    EXPECT_EQ(value, -5.0f);
    EXPECT_TRUE(FController->GetTemperatureReadout(FUsbSlave, value));
    EXPECT_EQ(value, -5.0f);
}

TEST_F(DeviceControllerTest, TemperatureMeanUsesTheSensorsThatAnswer)
{
    // Id 100 has three sensors, so the valid indexes are 0 to 2, and the middle one is made to
    // fail.
    FEcatSlave->SetDeviceID(100);
    FMaster.Temperatures = {{0, 30.0f}, {1, NAN}, {2, 40.0f}};
    // The start value of -1 shows that a failed read-out sets the result to 0 and does not merely
    // leave it alone.
    float value = -1.0f;
    EXPECT_FALSE(FController->GetTemperatureReadout(FEcatSlave, 3, value));
    EXPECT_EQ(value, 0.0f);
    EXPECT_FALSE(FController->GetTemperatureReadout(FEcatSlave, 1, value));
    EXPECT_TRUE(FController->GetTemperatureReadout(FEcatSlave, 2, value));
    EXPECT_EQ(value, 40.0f);
    EXPECT_TRUE(FController->GetTemperatureReadout(FEcatSlave, value));
    // The failed sensor counts neither in the sum nor in the divisor: (30 + 40) / 2 = 35. Dividing
    // by all three would give about 23.3.
    EXPECT_EQ(value, 35.0f);
    FMaster.Temperatures.clear();
    // With no sensor answering there is nothing to divide by; the call reports failure and gives
    // 0.
    EXPECT_FALSE(FController->GetTemperatureReadout(FEcatSlave, value));
    EXPECT_EQ(value, 0.0f);
    // A device that has no read-out.
    FEcatSlave->SetDeviceID(99);
    EXPECT_FALSE(FController->GetTemperatureReadout(FEcatSlave, value));
}

TEST_F(DeviceControllerTest, ListsHooksAndTheFolder)
{
    // The USB device (id 4) and the EtherCAT slave of id 0 are listed; only the first can be a unit.
    ASSERT_EQ(FController->Slaves().size(), 1u);
    EXPECT_EQ(FController->Slaves()[0], FUsbSlave);
    FEcatSlave->SetDeviceID(99); // in the register, not a unit under test
    FController->Update();
    EXPECT_EQ(FController->AllSlaves().size(), 3u);
    EXPECT_EQ(FController->Slaves().size(), 1u);
    FEcatSlave->SetDeviceID(103);
    FController->Update();
    EXPECT_EQ(FController->Slaves().size(), 2u);
    // The slave that now has id 103 is also the one returned as the sync junction.
    EXPECT_EQ(FController->GetSyncJunctionSlave(), FEcatSlave);
    // EtherCAT slaves stand alone in a stack.
    EXPECT_TRUE(FController->IsTopSlave(FEcatSlave));
    EXPECT_TRUE(FController->IsBottomSlave(FEcatSlave));

    QStringList log;
    FController->SetOnBeforeHWChanged([&](TKVDaqController*) { log << QStringLiteral("before"); });
    FController->SetOnAfterHWChanged([&](TKVDaqController*) { log << QStringLiteral("after"); });
    std::uint32_t result = 1;
    // The three events leave a single before and after pair in the log. The result goes in as 1
    // and must come back unchanged.
    FController->DoInterfaceEvent(nullptr, nullptr, ie_stop_connecting, result);
    FController->DoInterfaceEvent(nullptr, nullptr, ie_connect_port, result);
    FController->SetAutoScanEnabled(false);
    FController->DoInterfaceEvent(nullptr, nullptr, ie_disconnect_port, result);
    EXPECT_EQ(log, QStringList({QStringLiteral("before"), QStringLiteral("after")}));
    EXPECT_EQ(result, 1u);

    TKVDaqInterface* usb = FController->DaqInterfaces().Items(0);
    // Setting the folder that is already in use must not rebuild the interfaces; the same object
    // at index 0 proves it, and the slaves stay listed.
    FController->InitMarokinFolder(FController->MarokinFolder());
    EXPECT_EQ(FController->DaqInterfaces().Items(0), usb);
    EXPECT_EQ(FController->AllSlaves().size(), 3u);
}

// The background rescan on the simulated driver: two devices whose requests a gate can hold, so
// that the test acts while the scan's connects wait.
class DeviceControllerBackgroundScanTest : public ::testing::Test {
protected:
    // The second device gets a serial number of its own, as a port whose number is already listed
    // would be disabled. Nothing closes the gate here, so the first Rescan connects both devices
    // before background scanning is switched on.
    void SetUp() override
    {
        devicetests::TDeviceIdentity second;
        second.Serial = 0xD00000C45B02ULL;
        FStation.AddDevice(1, devicetests::TDeviceIdentity{}, true, FGate);
        FStation.AddDevice(2, second, true, FGate);
        FController = std::make_unique<TKVDaqController>();
        FController->DaqInterfaces().SetDisableAutodetection(true);
        FStation.Dispatcher.Pump();
        FController->DaqInterfaces().SetDisableAutodetection(false);
        FController->Rescan();
        FController->Update();
        ASSERT_EQ(FController->AllSlaves().size(), 2u);
        FController->SetScanInBackground(true);
    }
    void TearDown() override
    {
        // The gate opens first because freeing the controller waits for the scan's worker. A
        // worker still held at the gate would never end.
        FGate->Open();
        FController.reset();
        FStation.Dispatcher.Pump();
    }
    TKVDaqInterface& Usb() const { return *FController->DaqInterfaces().Items(0); }
    // Each check pumps the dispatcher first. The end of a scan is posted to the main thread, which
    // is this one, so waiting without pumping would never see it.
    bool PumpUntil(const std::function<bool()>& ACondition)
    {
        return devicetests::WaitUntil([&]() {
            FStation.Dispatcher.Pump();
            return ACondition();
        });
    }

    devicetests::TDeviceLayerStation FStation;
    std::shared_ptr<devicetests::TRequestGate> FGate = std::make_shared<devicetests::TRequestGate>();
    testsupport::TScopedFakeEthercatTransport FEthercatTransport;
    std::unique_ptr<TKVDaqController> FController;
};

TEST_F(DeviceControllerBackgroundScanTest, TheDevicesConnectOffTheMainThreadAndTheNewPortsAreListedOnIt)
{
    // The gate has to close before the scan starts, or the connects could be over before the test
    // looks.
    FGate->Close();
    int done = 0;
    EXPECT_TRUE(FController->StartRescan([&]() {
        ++done;
        // Checked inside the callback: the ports must already be listed when the caller is told
        // that the scan is done.
        EXPECT_EQ(Usb().PortCount(), 2);
    }));
    // At once, on the main thread: the old ports and the lists pointing into them are gone.
    EXPECT_TRUE(FController->Rescanning());
    EXPECT_EQ(Usb().PortCount(), 0);
    EXPECT_TRUE(FController->AllSlaves().empty());
    ASSERT_TRUE(FGate->WaitForHeld());
    // The held requests come from other threads; this thread's id among them would mean that a
    // connect blocked the main thread.
    EXPECT_EQ(FGate->Threads().count(std::this_thread::get_id()), 0u);
    // A second request while it runs is served by a scan after it.
    int second = 0;
    EXPECT_TRUE(FController->StartRescan([&]() { ++second; }));
    FGate->Open();
    // The worker's ports wait for the main thread, which lists them.
    ASSERT_TRUE(FStation.Dispatcher.WaitForPosted(1, 10000));
    EXPECT_EQ(Usb().PortCount(), 0);
    EXPECT_EQ(done, 0);
    // The second callback belongs to the later scan, so the first one has run by then, and it must
    // have run once, not once per scan.
    ASSERT_TRUE(PumpUntil([&]() { return second == 1; }));
    EXPECT_EQ(done, 1);
    EXPECT_FALSE(FController->Rescanning());
    FController->Update();
    ASSERT_EQ(FController->AllSlaves().size(), 2u);
    for (TKVDaqInterfaceSlave* slave : FController->AllSlaves())
        EXPECT_TRUE(slave->IsReady());
}

TEST_F(DeviceControllerBackgroundScanTest, AnArrivalDuringTheScanIsRefusedAndAnsweredByTheHardwareChangeAfterIt)
{
    QStringList log;
    // The number in the log is taken while the hook runs, so it shows what the owner finds listed
    // at that moment.
    FController->SetOnBeforeHWChanged([&](TKVDaqController*) { log << QStringLiteral("before"); });
    FController->SetOnAfterHWChanged([&](TKVDaqController* ASender) {
        log << QStringLiteral("after %1").arg(ASender->AllSlaves().size());
    });
    FGate->Close();
    bool done = false;
    FController->StartRescan([&]() { done = true; });
    ASSERT_TRUE(FGate->WaitForHeld());
    // A third device arrives while the worker enumerates: no connect of its own beside the scan.
    devicetests::TDeviceIdentity third;
    third.Serial = 0xD00000C45B03ULL;
    // This device gets no gate. If its arrival did start a connect, nothing would hold it back.
    FStation.AddDevice(3, third);
    // A single pump delivers the arrival to the main thread while the scan is still held. Neither
    // a connecting thread nor a hook call may come of it yet.
    FStation.Dispatcher.PumpOnce();
    EXPECT_EQ(Usb().ConnectingThreadCount(), 0);
    EXPECT_TRUE(log.isEmpty());
    FGate->Open();
    ASSERT_TRUE(PumpUntil([&]() { return done; }));
    // The owner hears of the change once the scan's ports are listed.
    EXPECT_EQ(log, QStringList({QStringLiteral("before"), QStringLiteral("after 2")}));
}

TEST_F(DeviceControllerBackgroundScanTest, WaitForRescanAndTheControllerGoingEndTheScanFirst)
{
    FGate->Close();
    bool done = false;
    FController->StartRescan([&]() { done = true; });
    ASSERT_TRUE(FGate->WaitForHeld());
    // WaitForRescan blocks this thread, so another one has to open the gate. The delay gives the
    // main thread time to be inside the wait first.
    std::thread opener([this]() {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        FGate->Open();
    });
    FController->WaitForRescan();
    opener.join();
    // No pump has run since the scan started, so WaitForRescan itself carried out the posted end
    // of the scan, including the callback.
    EXPECT_TRUE(done);
    EXPECT_EQ(Usb().PortCount(), 2);

    // Freed while a scan runs: the worker ends first, and its ports go with the interfaces.
    FGate->Close();
    done = false;
    FController->StartRescan([&]() { done = true; });
    ASSERT_TRUE(FGate->WaitForHeld());
    std::thread late([this]() {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        FGate->Open();
    });
    // The destructor blocks in the same way, which is why the second helper thread is already
    // running at this point.
    FController.reset();
    late.join();
    // Pumping gives a callback left in the queue its chance to run. It must not: a scan ended by
    // the controller's destruction reports nothing.
    FStation.Dispatcher.Pump();
    EXPECT_FALSE(done);
}

TEST(TKVDaqControllerAccessor, StopsWhenNoControllerIsRegistered)
{
    // With no controller set, the accessor throws an assertion error instead of returning null, so
    // its callers need no check of their own.
    SetKVDaqController(nullptr);
    try {
        KVDaqController();
        FAIL() << "no exception";
    } catch (const core::EAssertionFailed& error) {
        EXPECT_EQ(error.Message(), QStringLiteral("KVDaqController object is not assigned."));
    }
    // The default set is not the register: 6 and 235 belong to it without having a row, while 99,
    // 151, 175 and 208 have a row and do not belong.
    EXPECT_TRUE(TKVDaqController::GetDefaultSupportedUUT(6));
    EXPECT_TRUE(TKVDaqController::GetDefaultSupportedUUT(235));
    for (std::int32_t id : {1, 9, 99, 102, 109, 111, 151, 164, 165, 167, 169, 172, 175, 208, 232, 255})
        EXPECT_FALSE(TKVDaqController::GetDefaultSupportedUUT(id)) << id;
}

} // namespace
} // namespace velmora::devices
