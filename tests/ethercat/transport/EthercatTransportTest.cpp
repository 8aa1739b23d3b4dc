// The EtherCAT transport on the simulated library and a scripted adapter set: enumeration, the
// port's connect and reattachment of its slave objects, the master's close and reconnect events,
// device groups, the slave's initiation and coefficient transfers, and the unit under test.
#include "ethercat/transport/KVDaqEtherCATInterface.h"
#include "ethercat/transport/KVECATUnitUnderTest.h"
#include "ethercat/transport/standin/ECATDevicePreviewStandIn.h"

#include "ethercat/KVDaqECATMasterModule.h"
#include "ethercat/calibration/TavrenCalib.h"
#include "ethercat/calibration/TavrenVoltageCalib.h"

#include "ethercat/EthercatMasterFixture.h"

#include "core/threads/MainThreadDispatcher.h"
#include "core/threads/MainThreadServices.h"
#include "devices/uut/GenericFirmwareSelfTestStatus.h"
#include "devices/uut/standin/KVDevicePreviewsStandIn.h"
#include "platform/network/NetworkAdapters.h"
#include "platform/station/StationMemories.h"
#include "platform/station/ethercat/SimulatedModuleCoefficients.h"

#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <future>
#include <thread>

namespace velmora::ethercat::transport::transporttests {

namespace net = platform::network;
namespace station = platform::station;
using ethercattests::LittleBytes;
using ethercattests::MarokinSlaveIdentity;

namespace {

const QString ChainGuid = QStringLiteral("{5A0E1C00-0000-4E11-8E2F-0000000EC001}");

// A module of the maker as the master brings it up: versions, serial number object, dates, the
// command channel's managers; serials 0x1000 + position unless given.
station::TSimulatedEthercatSlave& AddModule(station::TSimulatedEthercatChain& AChain, std::uint32_t ADeviceId,
                                            std::uint64_t ASerial, std::uint16_t AChannels = 0)
{
    station::TSimulatedEthercatSlave& slave = AChain.AddSlave(MarokinSlaveIdentity(ADeviceId));
    slave.SetEntryValue(0x100A, 0, QStringLiteral("fw"), station::CoeTypeVisibleString, QByteArray("1.30"));
    slave.SetEntryValue(0x1009, 0, QStringLiteral("hw"), station::CoeTypeVisibleString, QByteArray("1.0.0.1"));
    const std::uint8_t serialSub = (ADeviceId == 103 || ADeviceId == 245 || ADeviceId == 250) ? 8 : 4;
    slave.SetEntryValue(0x8020, serialSub, QStringLiteral("serial"), station::CoeTypeUnsigned64, LittleBytes(ASerial));
    slave.SetEntryValue(0x8020, 5, QStringLiteral("adjust date"), 0x0011, LittleBytes(45000.5));
    slave.SetEntryValue(0x8020, 6, QStringLiteral("calibration date"), 0x0011, LittleBytes(45100.25));
    slave.SetSiiWord(0x200, AChannels);
    slave.SetSiiWord(0x204, 0xFFFF); // no device flag (the flags are active-low)
    ethercattests::GiveCommandManagers(slave);
    slave.SetDeviceCommandHandler(station::TSimulatedEthercatSlave::NotSupportedHandler());
    return slave;
}

// The serial text of a 64-bit serial (high half hex, low half 8 digits).
QString SerialText(std::uint64_t ASerial)
{
    return QString::number(ASerial >> 32, 16).toUpper()
           + QString::number(ASerial & 0xFFFFFFFFu, 16).toUpper().rightJustified(8, QLatin1Char('0'));
}

class EthercatTransportTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        FServices = std::make_unique<core::TMainThreadServices>(&FDispatcher);
        FAdapters.AddAdapter({ChainGuid, "Wired", net::AdapterTypeEthernet, net::AdapterMedium802_3, true,
                              net::AdapterStatusOperational});
    }
    void TearDown() override
    {
        FInterface.reset();
        FDispatcher.Pump();
        FServices.reset();
        if (SoemLibraryLoaded())
            UnloadSoemLibrary();
    }
    QString Link() const { return net::TSimulatedNetworkAdapters::LinkName(ChainGuid); }
    // The interface after its creation steps, the monitor stopped (tests poll nothing).
    TKVDaqEtherCATInterface& Interface()
    {
        if (!FInterface) {
            FInterface = std::make_unique<TKVDaqEtherCATInterface>();
            FInterface->AfterCreate();
            FInterface->StopMonitor();
            FInterface->SetOnInterfaceEvent([this](devices::TKVDaqInterface*, devices::TKVDaqInterfaceSlave* ASlave,
                                                   devices::TKVDaqInterfaceEventType AType, std::uint32_t&) {
                FEvents.push_back({ASlave, AType});
            });
        }
        return *FInterface;
    }
    // A listed port of the chain's link, connected and initiated on this thread.
    TKVDaqEtherCATInterfacePort& ConnectedPort()
    {
        if (FPort == nullptr) {
            std::unique_ptr<devices::TKVDaqInterfacePort> port = Interface().CreatePort(Link(), nullptr);
            FPort = static_cast<TKVDaqEtherCATInterfacePort*>(port.get());
            Interface().AddPort(std::move(port));
        }
        FPort->Connect();
        FPort->Initiate();
        return *FPort;
    }
    TKVDaqEtherCATInterfaceSlave& Slave(int AIndex) { return *FPort->EtherCATSlave(AIndex); }

    struct TEvent {
        devices::TKVDaqInterfaceSlave* Slave;
        devices::TKVDaqInterfaceEventType Type;
    };

    core::TManualDispatcher FDispatcher;
    std::unique_ptr<core::TMainThreadServices> FServices;
    net::TSimulatedNetworkAdapters FAdapters;
    net::TScopedNetworkAdapters FScopedAdapters{FAdapters};
    station::TSimulatedSoemLibrary FLibrary;
    platform::soem::TScopedSoemLoader FLoader{&FLibrary};
    station::TSimulatedEthercatChain FChain{net::TSimulatedNetworkAdapters::LinkName(ChainGuid)};
    ethercattests::TEthercatLogCapture FLog;
    std::unique_ptr<TKVDaqEtherCATInterface> FInterface;
    TKVDaqEtherCATInterfacePort* FPort = nullptr;
    std::vector<TEvent> FEvents;
};

} // namespace

TEST_F(EthercatTransportTest, OnlyWiredAdaptersWithAConnectorAreListedAndWithoutTheLibraryNothingConnects)
{
    FAdapters.AddAdapter({QStringLiteral("{VIRTUAL}"), "Virtual", net::AdapterTypeEthernet, net::AdapterMedium802_3, false});
    FAdapters.AddAdapter({QStringLiteral("{WLAN}"), "Wireless", net::AdapterTypeWireless});
    devices::TEnumList list(devices::etScan);
    Interface().ScanEnumList(list);
    ASSERT_EQ(list.Count(), 1);
    EXPECT_EQ(list.Items(0)->LinkName(), Link());
    EXPECT_EQ(Interface().InterfaceName(), QStringLiteral("EtherCAT Interface"));
    EXPECT_EQ(Interface().ShortInterfaceName(), QStringLiteral("ECAT"));

    // A system without the library: no ports, and a port's connect ends in the error mode.
    FInterface.reset();
    UnloadSoemLibrary();
    FLibrary.SetFolder(QStringLiteral("/nonexistent-folder"));
    platform::soem::TScopedSoemLoader none(nullptr);
    TKVDaqEtherCATInterface bare;
    bare.AfterCreate();
    EXPECT_FALSE(bare.DllLoaded());
    bare.ScanEnumList(list);
    EXPECT_EQ(list.Count(), 0);
    std::unique_ptr<devices::TKVDaqInterfacePort> port = bare.CreatePort(Link(), nullptr);
    port->Connect();
    EXPECT_FALSE(port->Connected());
    EXPECT_EQ(port->GetLastError(), ECATConnectErrorId);
    EXPECT_EQ(port->FirstSlave()->DeviceID(), 0);
}

TEST_F(EthercatTransportTest, AConnectFillsThePlaceholderInPlaceAndKeepsASwappedDeviceOutOfItsOldObject)
{
    AddModule(FChain, 250, 0x0A00001234ULL);
    AddModule(FChain, 231, 0x0B00005678ULL, 4);
    station::TSimulatedEthercatSlave& third = AddModule(FChain, 226, 0x0C00009ABCULL, 4);
    FChain.Slave(0).SetEntryValue(0x8000, 8, QStringLiteral("system serial"), station::CoeTypeUnsigned64,
                                  LittleBytes<std::uint64_t>(0x0D00000042ULL));
    TKVDaqEtherCATInterfacePort& port = ConnectedPort();
    devices::TKVDaqInterfaceSlave* placeholder = port.FirstSlave();
    ASSERT_EQ(port.SlaveCount(), 3);
    EXPECT_EQ(port.FirstSlave(), placeholder);
    EXPECT_EQ(port.GetLastError(), 0);
    const struct {
        std::int32_t Id;
        std::uint64_t Serial;
        const char* Name;
    } expected[] = {{250, 0x0A00001234ULL, "PELMIRr-GATE"}, {231, 0x0B00005678ULL, "PELMIRr-4xUNI"},
                    {226, 0x0C00009ABCULL, "PELMIRr-4xLV-BAN"}};
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(Slave(i).DeviceID(), expected[i].Id);
        EXPECT_EQ(Slave(i).SlaveNo(), i);
        EXPECT_EQ(Slave(i).DeviceSerialNumber(), SerialText(expected[i].Serial));
        EXPECT_EQ(Slave(i).DeviceName(), QString::fromLatin1(expected[i].Name));
        EXPECT_TRUE(Slave(i).Connected());
        EXPECT_EQ(Slave(i).FWVersion(), QStringLiteral("1.30"));
    }
    EXPECT_EQ(Slave(0).DeviceSysSerialNumber(), SerialText(0x0D00000042ULL));
    EXPECT_TRUE(Slave(1).DeviceSysSerialNumber().isEmpty());

    // Position 2 now holds another device of the same id: its old object stays, not connected,
    // and nothing new is made for it.
    port.Disconnect();
    third.SetEntryValue(0x8020, 4, QStringLiteral("serial"), station::CoeTypeUnsigned64,
                        LittleBytes<std::uint64_t>(0x0C0000FFFFULL));
    devices::TKVDaqInterfaceSlave* old = port.Slaves(2);
    ConnectedPort();
    ASSERT_EQ(port.SlaveCount(), 3);
    EXPECT_EQ(port.Slaves(2), old);
    EXPECT_EQ(old->DeviceSerialNumber(), SerialText(0x0C00009ABCULL));
    EXPECT_FALSE(old->Connected());
    EXPECT_TRUE(Slave(0).Connected());
    EXPECT_TRUE(Slave(1).Connected());
}

TEST_F(EthercatTransportTest, CommandMutexesAreNamedByChainPosition)
{
    AddModule(FChain, 250, 0x0A00000001ULL);
    TKVDaqEtherCATInterfacePort& port = ConnectedPort();
    ASSERT_EQ(port.SlaveCount(), 1);
    const QString base = port.SyncPortMutexName();
    EXPECT_EQ(Slave(0).SyncCmdName(), base + QStringLiteral("0"));
    // A device that came back at position 5 of a port with one object: the name is that of
    // position 5, whatever the count of objects, so every program instance takes the same mutex.
    port.OnReconnectSlaves(nullptr, {5});
    ASSERT_EQ(port.SlaveCount(), 2);
    EXPECT_EQ(Slave(1).SlaveNo(), 5);
    EXPECT_EQ(Slave(1).SyncCmdName(), base + QStringLiteral("5"));
    EXPECT_EQ(static_cast<devices::TDaqNamedMutex*>(Slave(1).SyncCmd())->Name(), base + QStringLiteral("5"));
}

TEST_F(EthercatTransportTest, AReconnectListRaisesTheNewSlaveDuringItAndOneRestartAfterIt)
{
    AddModule(FChain, 250, 0x0A00000001ULL);
    AddModule(FChain, 231, 0x0B00000002ULL, 4);
    TKVDaqEtherCATInterfacePort& port = ConnectedPort();
    ASSERT_EQ(port.SlaveCount(), 2);
    // The quick serial number register holds each device's serial number as it reads now.
    FChain.Slave(1).SetRegisters(station::EscQuickSerialNumber, LittleBytes<std::uint64_t>(0x0B00000002ULL));
    QStringList calls;
    port.FOnOpenEventNewSlave = [&](TKVDaqEtherCATInterfaceSlave* ASlave) {
        calls << QStringLiteral("new %1").arg(ASlave->SlaveNo());
    };
    port.FOnRestartEvent = [&](TKVDaqEtherCATInterfacePort* APort) {
        EXPECT_EQ(APort, &port);
        calls << QStringLiteral("restart");
    };
    port.OnReconnectSlaves(nullptr, {1, 2});
    EXPECT_EQ(calls, (QStringList{QStringLiteral("new 2"), QStringLiteral("restart")}));
    EXPECT_EQ(port.SlaveCount(), 3);
    // An unreadable serial number is ignored: nothing new, no restart.
    calls.clear();
    FChain.Slave(1).SetRegisters(station::EscQuickSerialNumber, LittleBytes<std::uint64_t>(0));
    port.OnReconnectSlaves(nullptr, {1});
    EXPECT_TRUE(calls.isEmpty()) << calls.join(QLatin1Char(',')).toStdString();
}

TEST_F(EthercatTransportTest, ALostSlaveIsMarkedAtOnceWithoutWaitingForItsCommandMutex)
{
    AddModule(FChain, 250, 0x0A00000001ULL);
    AddModule(FChain, 231, 0x0B00000002ULL, 4);
    TKVDaqEtherCATInterfacePort& port = ConnectedPort();
    ASSERT_EQ(port.SlaveCount(), 2);
    // Another thread holds the slave's command mutex while it awaits a reply that only the
    // cyclic thread, which reports the loss, can deliver.
    std::promise<void> held;
    std::promise<void> release;
    std::thread holder([&]() {
        Slave(1).SyncCmd()->lock();
        held.set_value();
        release.get_future().wait();
        Slave(1).SyncCmd()->unlock();
    });
    held.get_future().wait();
    std::future<void> cyclic = std::async(std::launch::async, [&]() { port.OnCloseDevice(nullptr, 1); });
    const bool returned = cyclic.wait_for(std::chrono::seconds(2)) == std::future_status::ready;
    release.set_value();
    holder.join();
    cyclic.wait();
    EXPECT_TRUE(returned) << "the close handler waited for the command mutex";
    EXPECT_FALSE(Slave(1).Connected());
    EXPECT_TRUE(FEvents.empty());
    // The report follows on the main thread.
    FDispatcher.Pump();
    ASSERT_EQ(FEvents.size(), 1u);
    EXPECT_EQ(FEvents[0].Slave, &Slave(1));
    EXPECT_EQ(FEvents[0].Type, devices::ie_disconnect_slave);
}

TEST_F(EthercatTransportTest, DeviceGroupsStartAtRackHeadsAndRackModulesWithoutOneAreLoggedAndLeftOut)
{
    // A distributed rack device (249, sub type 1) heading three rack modules.
    AddModule(FChain, 249, 0x0A00000001ULL).SetSiiWord(0x202, 1);
    AddModule(FChain, 231, 0x0B00000002ULL, 4);
    AddModule(FChain, 226, 0x0C00000003ULL, 4);
    AddModule(FChain, 248, 0x0D00000004ULL, 16);
    ConnectedPort();
    std::vector<std::vector<devices::TKVDaqInterfaceSlave*>> groups;
    Interface().GenerateDeviceGroups(groups);
    ASSERT_EQ(groups.size(), 1u);
    EXPECT_EQ(groups[0].size(), 4u);
    EXPECT_EQ(groups[0][0], FPort->Slaves(0));

    // A chain that starts with a rack module: that one is left out and logged.
    FInterface.reset();
    FPort = nullptr;
    FChain.Slave(0).SetSiiWord(0x202, 2);
    ConnectedPort();
    Interface().GenerateDeviceGroups(groups);
    EXPECT_TRUE(groups.empty());
    EXPECT_EQ(FLog.LinesContaining(QStringLiteral("Could not add device (no group assigned): ")).size(), 4)
        << FLog.Lines().join(QLatin1Char('\n')).toStdString();
}

TEST_F(EthercatTransportTest, InitiationChoosesTheCoefficientClassAndDropsTheMemoryModuleUntilTheNextConnect)
{
    AddModule(FChain, 249, 0x0A00000001ULL).SetSiiWord(0x202, 3);
    AddModule(FChain, 228, 0x0B00000002ULL);
    AddModule(FChain, 208, 0x0C00000003ULL);
    TKVDaqEtherCATInterfacePort& port = ConnectedPort();
    ASSERT_EQ(port.SlaveCount(), 3);
    EXPECT_EQ(Slave(0).TavrenCalibClassName(), QStringLiteral("TPelmirLACalib"));
    EXPECT_TRUE(Slave(0).TavrenCalibType().IsAssigned());
    EXPECT_EQ(Slave(0).MemoryModule(), nullptr);
    EXPECT_DOUBLE_EQ(Slave(0).CalDate(), 45100.25);
    // A blank cover and a hub get a name only.
    for (int i : {1, 2}) {
        EXPECT_FALSE(Slave(i).TavrenCalibType().IsAssigned()) << i;
        EXPECT_FALSE(Slave(i).DeviceName().isEmpty()) << i;
        EXPECT_TRUE(Slave(i).FWVersion().isEmpty()) << i;
        EXPECT_NE(Slave(i).MemoryModule(), nullptr) << i;
    }
    port.Disconnect();
    port.Connect();
    EXPECT_NE(Slave(0).MemoryModule(), nullptr);
}

TEST_F(EthercatTransportTest, AnIdWithoutACoefficientClassStopsItsInitiation)
{
    AddModule(FChain, 250, 0x0A00000001ULL);
    ConnectedPort();
    // A module id the coefficient table has no row for.
    Slave(0).SetDeviceID(151);
    try {
        Slave(0).Initiate();
        FAIL() << "no exception";
    } catch (const core::EAssertionFailed& error) {
        EXPECT_TRUE(error.Message().contains(QStringLiteral("Unknown EtherCAT type"))) << error.Message().toStdString();
    }
}

TEST_F(EthercatTransportTest, ACoefficientWriteThatIsNotAnsweredRaisesNamingIt)
{
    // A module type whose set holds the two dates only.
    AddModule(FChain, 164, 0x0A00000001ULL);
    ConnectedPort();
    std::unique_ptr<calibration::TTavrenCalib> calib = Slave(0).CreateTavrenCalib();
    ASSERT_NE(calib, nullptr);
    ASSERT_TRUE(Slave(0).ReadCalibData(*calib));
    FChain.Slave(0).SetEntryUnanswered(0x8020, 6);
    EXPECT_FALSE(Slave(0).ReadCalibData(*calib));
    try {
        Slave(0).WriteCalibData(*calib);
        FAIL() << "no exception";
    } catch (const core::Exception& error) {
        EXPECT_EQ(error.Message(), QStringLiteral("Writing calibration data failed: 0x8020:6"));
    }
}

TEST_F(EthercatTransportTest, WhatAModuleStoredComesBackFromTheStationFolderAfterARestart)
{
    // Two lifetimes of the station on one folder: the coefficients and dates written through the
    // 8-channel voltage module's set and the EEPROM words the repair writes are there again in a
    // module built factory-fresh the second time.
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString link = QStringLiteral("kept-chain");
    const std::uint64_t serial = 0x0650000001ULL;
    std::array<std::uint16_t, 8> repaired{};
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run);
        station::TStationMemories memories(folder.path());
        station::TSimulatedEthercatChain chain(link);
        station::TSimulatedEthercatSlave& sim = AddModule(chain, 101, serial, 8);
        ASSERT_TRUE(station::InstallSimulatedCoefficients(sim, serial, 8));
        EXPECT_EQ(memories.KeepEthercatSlave(sim), run == 1);
        std::unique_ptr<devices::TKVDaqInterfacePort> created = Interface().CreatePort(link, nullptr);
        auto* port = static_cast<TKVDaqEtherCATInterfacePort*>(created.get());
        Interface().AddPort(std::move(created));
        port->Connect();
        port->Initiate();
        TKVDaqEtherCATInterfaceSlave& slave = *port->EtherCATSlave(0);
        std::unique_ptr<calibration::TTavrenCalib> set = slave.CreateTavrenCalib();
        ASSERT_NE(set, nullptr);
        ASSERT_TRUE(slave.ReadCalibData(*set));
        auto& lv = dynamic_cast<calibration::TTavrenLVCalib&>(*set);
        if (run == 0) {
            EXPECT_EQ(lv.VoltageSlowGain[5], 1.0f);
            lv.VoltageSlowGain[5] = 1.0625f;
            lv.VoltageFastGain[6] = 0.96875f;
            lv.VoltageOffset[7] = -1.5f;
            lv.AdjustDate = 46096.5;
            slave.WriteCalibData(lv);
            ASSERT_TRUE(slave.FixEEPROMsettings());
            for (std::uint16_t w = 0; w < 8; ++w)
                repaired[w] = sim.SiiWord(w);
        } else {
            EXPECT_EQ(lv.VoltageSlowGain[5], 1.0625f);
            EXPECT_EQ(lv.VoltageFastGain[6], 0.96875f);
            EXPECT_NEAR(lv.VoltageOffset[7], -1.5f, 1e-5);
            EXPECT_EQ(lv.VoltageSlowGain[4], 1.0f);
            EXPECT_DOUBLE_EQ(lv.AdjustDate, 46096.5);
            for (std::uint16_t w = 0; w < 8; ++w)
                EXPECT_EQ(sim.SiiWord(w), repaired[w]) << w;
            EXPECT_EQ(repaired[0], 0x0C05);
        }
        Interface().ClearPorts();
        memories.ReleaseEthercatSlaves();
    }
}

// ---- the unit under test ------------------------------------------------------------------------

class EthercatUnitTest : public EthercatTransportTest {
protected:
    std::unique_ptr<TKVECATUnitUnderTest> Unit(int AIndex)
    {
        auto unit = devices::TUnitUnderTest::Create<TKVECATUnitUnderTest>();
        unit->SetInterfaceSlave(&Slave(AIndex));
        unit->Connect();
        return unit;
    }
};

TEST_F(EthercatUnitTest, AUniversalModuleIsReadyWithItsSetDatesAndPicture)
{
    AddModule(FChain, 250, 0x0A00000001ULL);
    AddModule(FChain, 231, 0x0B00000002ULL, 4);
    ConnectedPort();
    std::unique_ptr<TKVECATUnitUnderTest> unit = Unit(1);
    ASSERT_TRUE(unit->IsReady());
    EXPECT_EQ(unit->ECATInterfaceSlave(), &Slave(1));
    EXPECT_EQ(unit->DeviceName(), QStringLiteral("PELMIRr-4xUNI"));
    EXPECT_EQ(unit->SerialNumber(), SerialText(0x0B00000002ULL));
    EXPECT_EQ(unit->UnitUnderTestType(), devices::ddtPelmir);
    EXPECT_TRUE(unit->SupportsProperties());
    EXPECT_DOUBLE_EQ(unit->AdjustmentDate(), 45000.5);
    EXPECT_DOUBLE_EQ(unit->CalibrationDate(), 45100.25);
    EXPECT_TRUE(unit->Properties().IsPelmirDevice());
    EXPECT_TRUE(unit->Properties().SupportsWaterproofFlag());
    std::unique_ptr<devices::TDevicePreview> preview = unit->CreateDevicePreview();
    auto* picture = dynamic_cast<TECATDevicePreviewStandIn*>(preview.get());
    ASSERT_NE(picture, nullptr);
    EXPECT_EQ(picture->ClassName(), QStringLiteral("TKVPelmirUNI4DevicePreview"));
    EXPECT_EQ(picture->ConnectorType, unit->ConnectorType());
    // The universal module's set carries the common-mode setting.
    EXPECT_TRUE(unit->SetCmrSetting(0, 0, false, 1));
    unit->SetCalDeviceMode(devices::cdmTEDS);
    EXPECT_NE(dynamic_cast<devices::TKVIDevicePreview*>(unit->CreateDevicePreview().get()), nullptr);
    unit->Disconnect();
    EXPECT_EQ(unit->TavrenCalib(), nullptr);
}

TEST_F(EthercatUnitTest, TheFirstUnitAfterTheScanTakesTheSetTheScanReadAndLaterOnesReadTheModule)
{
    station::TSimulatedEthercatSlave& module = AddModule(FChain, 101, 0x0650000001ULL, 8);
    ASSERT_TRUE(station::InstallSimulatedCoefficients(module, 0x0650000001ULL, 8));
    int dateReads = 0;
    module.SetEntryReader(0x8020, 6, [&dateReads]() {
        ++dateReads;
        return LittleBytes(45100.25);
    });
    ConnectedPort();
    ASSERT_EQ(dateReads, 1) << "the scan reads the module's set once";
    std::unique_ptr<TKVECATUnitUnderTest> first = Unit(0);
    EXPECT_EQ(dateReads, 1) << "the unit read the module again";
    ASSERT_NE(first->TavrenCalib(), nullptr);
    auto* properties = dynamic_cast<TKVECATUnitUnderTestProperties*>(&first->Properties());
    ASSERT_NE(properties, nullptr);
    EXPECT_EQ(properties->TavrenCalib(), first->TavrenCalib());
    EXPECT_NE(first->AdjustmentDate(), 46000.75);

    // A set written through the slave: whatever connects next reads the module.
    std::unique_ptr<calibration::TTavrenCalib> written = Slave(0).CreateTavrenCalib();
    ASSERT_TRUE(Slave(0).ReadCalibData(*written));
    written->AdjustDate = 46000.75;
    Slave(0).WriteCalibData(*written);
    const int readsBefore = dateReads;
    std::unique_ptr<TKVECATUnitUnderTest> second = Unit(0);
    EXPECT_EQ(dateReads, readsBefore + 1);
    EXPECT_DOUBLE_EQ(second->AdjustmentDate(), 46000.75);
    ASSERT_TRUE(first->Connect());
    EXPECT_DOUBLE_EQ(first->AdjustmentDate(), 46000.75);
}

TEST_F(EthercatUnitTest, TheCalibrationListingWaitsForTheCommandMutex)
{
    AddModule(FChain, 250, 0x0A00000001ULL);
    ConnectedPort();
    std::unique_ptr<TKVECATUnitUnderTest> unit = Unit(0);
    std::promise<void> held;
    std::promise<void> release;
    std::thread holder([&]() {
        Slave(0).SyncCmd()->lock();
        held.set_value();
        release.get_future().wait();
        Slave(0).SyncCmd()->unlock();
    });
    held.get_future().wait();
    QStringList listing;
    std::future<bool> listed = std::async(std::launch::async, [&]() { return unit->ListCalibrationData(listing); });
    const bool early = listed.wait_for(std::chrono::milliseconds(300)) == std::future_status::ready;
    release.set_value();
    holder.join();
    EXPECT_FALSE(early) << "the listing read the device while another command held it";
    EXPECT_TRUE(listed.get());
}

TEST_F(EthercatUnitTest, ThermocoupleModulesCountTheirRawValues)
{
    AddModule(FChain, 100, 0x0A00000001ULL, 16);
    ConnectedPort();
    std::unique_ptr<TKVECATUnitUnderTest> unit = Unit(0);
    ASSERT_NE(unit->TavrenCalib(), nullptr);
    EXPECT_EQ(std::string(Slave(0).TavrenCalibType().ClassName), "TTavrenTHCalib");
    devices::TUnitUnderTestChannelsCount counts;
    unit->GetChannelsCount(counts, true);
    EXPECT_EQ(counts.AICount(), 48);
    unit->GetChannelsCount(counts, false);
    EXPECT_EQ(counts.AICount(), 16);
}

TEST_F(EthercatUnitTest, AGenericDeviceReportsItsSelfTestsByTheirBits)
{
    station::TSimulatedEthercatSlave& generic = AddModule(FChain, 98, 0x0A00000001ULL);
    generic.SetEntryValue(0x100A, 0, QStringLiteral("fw"), station::CoeTypeVisibleString, QByteArray("0.05"));
    generic.SetEntryValue(0x8010, 2, QStringLiteral("tested"), station::CoeTypeUnsigned64, LittleBytes<std::uint64_t>(0x189));
    generic.SetEntryValue(0x8010, 1, QStringLiteral("result"), station::CoeTypeUnsigned64, LittleBytes<std::uint64_t>(0x009));
    ConnectedPort();
    // Generic devices carry no versions of their own in the slave; the self-tests ask the firmware.
    Slave(0).SetFWVersion(QStringLiteral("0.05"));
    std::unique_ptr<TKVECATUnitUnderTest> unit = Unit(0);
    devices::TGenericFirmwareSelfTestStatusList* list = unit->Properties().SelfTestStatusList();
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->Count(), 4);
    const struct {
        std::int32_t Id;
        bool Result;
        const char* Register;
    } expected[] = {{1, true, "SDO 0x8010:2, bit mask 0x1"},
                    {4, true, "SDO 0x8010:2, bit mask 0x8"},
                    {6, false, "SDO 0x8010:2, bit mask 0x80"},
                    {7, false, "SDO 0x8010:2, bit mask 0x100"}};
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(list->Items(i)->Id(), expected[i].Id);
        EXPECT_TRUE(list->Items(i)->Tested());
        EXPECT_EQ(list->Items(i)->Result(), expected[i].Result);
        EXPECT_EQ(list->Items(i)->TestedRegister(), QString::fromLatin1(expected[i].Register));
    }
    EXPECT_FALSE(unit->SupportsProperties());
    // Older firmware: the list exists and stays empty.
    Slave(0).SetFWVersion(QStringLiteral("0.04"));
    unit->Properties().Initialize();
    ASSERT_NE(unit->Properties().SelfTestStatusList(), nullptr);
    EXPECT_EQ(unit->Properties().SelfTestStatusList()->Count(), 0);
}

} // namespace velmora::ethercat::transport::transporttests
