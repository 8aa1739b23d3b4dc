// The EtherCAT configurator on a simulated chain behind the real transport: what it offers by
// device id, its checks, what a commit leaves in the modules' objects, EEPROM words and command
// services, and the writes the devices refuse (each reported, none taken for done).
#include "configurators/DeviceConfiguratorFactoryUnit.h"
#include "configurators/MaroECATDeviceConfiguratorUnit.h"

#include "ethercat/KVDaqECATMasterModule.h"
#include "ethercat/transport/KVDaqEtherCATInterface.h"
#include "ethercat/transport/KVECATUnitUnderTest.h"

#include "ethercat/EthercatMasterFixture.h"

#include "core/threads/MainThreadDispatcher.h"
#include "core/threads/MainThreadServices.h"
#include "platform/network/NetworkAdapters.h"

#include <gtest/gtest.h>

namespace velmora::configurators {
namespace {

namespace net = platform::network;
namespace station = platform::station;
using ethercat::ethercattests::LittleBytes;
using ethercat::ethercattests::MarokinSlaveIdentity;
using ethercat::transport::TKVDaqEtherCATInterface;
using ethercat::transport::TKVDaqEtherCATInterfacePort;
using ethercat::transport::TKVECATUnitUnderTest;

// The one name that joins the parts of the fixture: the adapter is registered under it, the
// simulated chain is built on its link name and the port is created on the same link name. If any
// of the three differed, the port would open a link with no modules behind it.
const QString ChainGuid = QStringLiteral("{5A0E1C00-0000-4E11-8E2F-0000000EC086}");
constexpr std::uint16_t CoeTypeReal64 = 0x0011;
constexpr std::uint16_t CoeTypeInteger32 = 0x0004;

// A module as the rack's modules leave the factory: versions, serial number, dates, channel count,
// no flag set (the EEPROM flags are active-low), sub type 0, the command channel's managers. A
// universal module (231, 229) also has its coefficient objects, its sub-module versions, the
// extended hardware version and one internal shunt per channel behind commands 174 and 175.
station::TSimulatedEthercatSlave& AddModule(station::TSimulatedEthercatChain& AChain, std::uint32_t ADeviceId,
                                            std::uint64_t ASerial, std::uint16_t AChannels = 0)
{
    station::TSimulatedEthercatSlave& slave = AChain.AddSlave(MarokinSlaveIdentity(ADeviceId));
    slave.SetEntryValue(0x100A, 0, QStringLiteral("fw"), station::CoeTypeVisibleString, QByteArray("1.30"));
    slave.SetEntryValue(0x1009, 0, QStringLiteral("hw"), station::CoeTypeVisibleString, QByteArray("1.0.0.1"));
    // The serial number sits at a different subindex by device: 8 for 103, 245 and 250, 4 for the
    // others. A test that reads 0x8020:4 back therefore needs a module that is not one of these
    // three.
    const bool gate = ADeviceId == 103 || ADeviceId == 245 || ADeviceId == 250;
    slave.SetEntryValue(0x8020, gate ? 8 : 4, QStringLiteral("serial"), station::CoeTypeUnsigned64, LittleBytes(ASerial));
    slave.SetEntryValue(0x8020, 5, QStringLiteral("adjust date"), CoeTypeReal64, LittleBytes(45000.5));
    slave.SetEntryValue(0x8020, 6, QStringLiteral("calibration date"), CoeTypeReal64, LittleBytes(45100.25));
    // One more than the serial number, so a getter that read the wrong object would show: serial
    // 0xA00000001 gives the system serial A00000002. Device 103 gets no such entry although it
    // shares the other subindex above.
    if (ADeviceId == 245 || ADeviceId == 250)
        slave.SetEntryValue(0x8000, 8, QStringLiteral("system serial"), station::CoeTypeUnsigned64, LittleBytes(ASerial + 1));
    // The EEPROM words the tests look at later: 0x200 holds the channel count, 0x202 the sub type
    // and 0x204 the flags. With active-low flags 0xFFFF means that none is set; setting one clears
    // its bit.
    slave.SetSiiWord(0x200, AChannels);
    slave.SetSiiWord(0x202, 0);
    slave.SetSiiWord(0x204, 0xFFFF);
    if (ADeviceId == 231 || ADeviceId == 229) {
        for (std::uint16_t ch = 0; ch < AChannels; ++ch) {
            const auto index = static_cast<std::uint16_t>(0x8040 + ch);
            // Odd subindexes are offsets of 0.0 and even ones gains of 1.25, twelve pairs per
            // channel. The non-zero gains are what the tests compare after a commit, since a
            // coefficient overwritten with zero would go unnoticed among the offsets.
            for (std::uint8_t sub = 23; sub <= 46; ++sub)
                slave.SetEntryValue(index, sub, sub % 2 ? QStringLiteral("Offset") : QStringLiteral("Gain"),
                                    station::CoeTypeReal32, LittleBytes<float>(sub % 2 ? 0.0f : 1.25f));
            slave.SetEntryValue(index, 47, QStringLiteral("CMR setting"), CoeTypeInteger32, LittleBytes<std::int32_t>(0));
            slave.SetEntryValue(index, 52, QStringLiteral("CMR setting volatile"), CoeTypeInteger32, LittleBytes<std::int32_t>(0));
        }
        slave.SetEntryValue(0x9000, 1, QStringLiteral("Module firmware"), station::CoeTypeUnsigned32, LittleBytes<std::uint32_t>(0x01020000));
        slave.SetEntryValue(0x9000, 2, QStringLiteral("Module hardware"), station::CoeTypeUnsigned32, LittleBytes<std::uint32_t>(0x01000001));
        slave.SetEntryValue(0x8000, 9, QStringLiteral("HW version extension"), station::CoeTypeUnsigned16, LittleBytes<std::uint16_t>(0xA55A));
        // Parts five and six of the hardware version are kept here and in subindex 11, apart from
        // the four-part text in 0x1009. With both at 0 the device reads as 1.0.0.1.0.0.
        slave.SetEntryValue(0x8000, 10, QStringLiteral("HW version 5"), station::CoeTypeUnsigned16, LittleBytes<std::uint16_t>(0));
        slave.SetEntryValue(0x8000, 11, QStringLiteral("HW version 6"), station::CoeTypeUnsigned16, LittleBytes<std::uint16_t>(0));
        slave.SetInternalShunts(AChannels, {100000});
    }
    ethercat::ethercattests::GiveCommandManagers(slave);
    slave.SetDeviceCommandHandler(station::TSimulatedEthercatSlave::NotSupportedHandler());
    return slave;
}

// A test adds its modules to FChain, calls Connect once and then Load for the module it wants.
// Edits go through the configurator, and the outcome is checked on the simulated slave itself as
// well as through the getters, so a value merely remembered by the configurator does not pass.
class MaroECATConfiguratorTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        FServices = std::make_unique<core::TMainThreadServices>(&FDispatcher);
        // The adapter has to be known, and operational, before Connect asks for a port on its link
        // name.
        FAdapters.AddAdapter({ChainGuid, "Wired", net::AdapterTypeEthernet, net::AdapterMedium802_3, true,
                              net::AdapterStatusOperational});
    }
    void TearDown() override
    {
        // Users go before what they use: the configurator was given a unit's pointer, and the
        // units were given slaves of the port that the interface owns. The dispatcher is pumped
        // after that, so work queued while these were taken down still runs with the main-thread
        // services alive.
        FConfigurator.reset();
        FUnits.clear();
        FInterface.reset();
        FDispatcher.Pump();
        FServices.reset();
        // The loaded state is reached through free functions and so lies outside the fixture. It
        // is dropped here while FLibrary still exists, because the members are destroyed only
        // after TearDown and the next test brings its own library.
        if (ethercat::SoemLibraryLoaded())
            ethercat::UnloadSoemLibrary();
    }
    // The chain's port connected and initiated, one unit per device.
    void Connect()
    {
        FInterface = std::make_unique<TKVDaqEtherCATInterface>();
        FInterface->AfterCreate();
        // With the monitor stopped, the test creates and adds the one port itself.
        FInterface->StopMonitor();
        std::unique_ptr<devices::TKVDaqInterfacePort> port =
            FInterface->CreatePort(net::TSimulatedNetworkAdapters::LinkName(ChainGuid), nullptr);
        // Taken before the move below, which hands the port to the interface. From then on FPort
        // only observes and is valid no longer than FInterface. The cast is unchecked and relies
        // on this interface creating ports of its own type.
        FPort = static_cast<TKVDaqEtherCATInterfacePort*>(port.get());
        FInterface->AddPort(std::move(port));
        FPort->Connect();
        FPort->Initiate();
        // The loop runs over the chain as it stands now, so modules must be added before Connect.
        // Unit i belongs to the i-th AddModule call, which is the index that Load, Unit and Record
        // take.
        for (int i = 0; i < FChain.SlaveCount(); ++i) {
            auto unit = devices::TUnitUnderTest::Create<TKVECATUnitUnderTest>();
            unit->SetInterfaceSlave(FPort->EtherCATSlave(i));
            unit->Connect();
            FUnits.push_back(std::move(unit));
        }
    }
    // A loaded configurator of the unit at AIndex, made by the factory.
    TMaroECATDeviceConfigurator& Load(int AIndex)
    {
        // Assigning replaces the configurator of an earlier Load, so a reference returned by that
        // call must not be used any more. A test with two modules finishes with the first before
        // it loads the second.
        FConfigurator = TDeviceConfiguratorFactory::CreateDeviceConfigurator(FUnits[std::size_t(AIndex)].get());
        auto* configurator = dynamic_cast<TMaroECATDeviceConfigurator*>(FConfigurator.get());
        EXPECT_NE(configurator, nullptr);
        // A fatal assertion cannot be used in a function that returns a value. The expectation
        // above records the failure and the exception ends the test before a null pointer is
        // dereferenced.
        if (!configurator)
            throw std::runtime_error("no EtherCAT configurator");
        EXPECT_TRUE(configurator->Initialize(FUnits[std::size_t(AIndex)].get()));
        // Runs after Initialize, which tells the configurator its unit. From here the getters
        // answer with what the device holds and no item counts as unsaved.
        configurator->DiscardChanges();
        return *configurator;
    }
    devices::TUnitUnderTest* Unit(int AIndex) { return FUnits[std::size_t(AIndex)].get(); }
    // The master's own record of a detected slave, by reference: a test can alter it before Load
    // to present a different device, or read it after a commit to see whether the record followed.
    ethercat::TSlave& Record(int AIndex) { return *FPort->Master()->FDetectedSlaves[std::size_t(AIndex)]; }

    core::TManualDispatcher FDispatcher;
    std::unique_ptr<core::TMainThreadServices> FServices;
    net::TSimulatedNetworkAdapters FAdapters;
    // Refers to FAdapters and so is declared after it. Members are destroyed in reverse order,
    // which ends the scope before the adapters go. FLibrary and FLoader below depend on the same
    // order.
    net::TScopedNetworkAdapters FScopedAdapters{FAdapters};
    station::TSimulatedSoemLibrary FLibrary;
    platform::soem::TScopedSoemLoader FLoader{&FLibrary};
    station::TSimulatedEthercatChain FChain{net::TSimulatedNetworkAdapters::LinkName(ChainGuid)};
    ethercat::ethercattests::TEthercatLogCapture FLog;
    std::unique_ptr<TKVDaqEtherCATInterface> FInterface;
    TKVDaqEtherCATInterfacePort* FPort = nullptr;
    std::vector<std::unique_ptr<TKVECATUnitUnderTest>> FUnits;
    std::unique_ptr<TDeviceConfigurator> FConfigurator;
};

} // namespace

TEST_F(MaroECATConfiguratorTest, WhatADeviceOffersFollowsItsDeviceId)
{
    AddModule(FChain, 245, 0x0A00000001ULL);
    AddModule(FChain, 103, 0x0A00000002ULL);
    AddModule(FChain, 229, 0x0A00000003ULL, 8);
    Connect();
    // One row per device, indexed in the order of the AddModule calls above. The two devices
    // without modules have a maximum of 0 and four version parts; the third has one module
    // position, despite its eight channels, and six parts.
    const struct {
        int Index;
        bool SystemSerial, GPS, PPS, Modules;
        std::int32_t MaxModules, Parts;
        TCodeNameDict SubTypes;
    } cases[] = {
        {0, true, true, false, false, 0, 4, {{0, QStringLiteral("PELMIR-R8")}, {1, QStringLiteral("PELMIR-R12")}}},
        {1, false, true, true, false, 0, 4, {{0, QStringLiteral("Default")}}},
        {2, false, false, false, true, 1, 6, {{0, QStringLiteral("PELMIRr")}, {1, QStringLiteral("PELMIR")}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Index);
        TMaroECATDeviceConfigurator& conf = Load(c.Index);
        devices::TUnitUnderTest* unit = Unit(c.Index);
        EXPECT_EQ(conf.SupportsSystemSerialNumber(unit), c.SystemSerial);
        EXPECT_EQ(conf.SupportsHasGPS(unit), c.GPS);
        EXPECT_EQ(conf.SupportsHasExternalPPS(unit), c.PPS);
        EXPECT_EQ(conf.SupportsModules(unit), c.Modules);
        EXPECT_EQ(conf.GetMaxNumberOfModules(), c.MaxModules);
        EXPECT_EQ(conf.GetHWVersionPartCount(), c.Parts);
        TCodeNameDict subTypes;
        conf.GetDeviceSubTypes(unit, subTypes);
        EXPECT_EQ(subTypes, c.SubTypes);
        EXPECT_EQ(conf.GetModuleSupportsShunts(0), c.Modules);
        // Loaded unchanged: the identity as the device holds it (a six-part device with its
        // extension), nothing unsaved.
        EXPECT_EQ(conf.GetHWVersion(), c.Parts == 6 ? QStringLiteral("1.0.0.1.0.0") : QStringLiteral("1.0.0.1"));
        EXPECT_FALSE(conf.HasUnsavedChanges());
        // All three modules carry the flag word 0xFFFF, so no flag is read as set. Missing
        // isolation is still spelled out in the text, whereas a missing case flag leaves the case
        // text empty.
        EXPECT_EQ(conf.GetFlagsString(), QStringLiteral("Non-isolated"));
        EXPECT_EQ(conf.GetCaseString(), QString());
    }
    // The gate's system serial number and the module's sub-module items.
    EXPECT_EQ(Load(0).GetSystemSerialNumber(), QStringLiteral("A00000002"));
    // Replaces the configurator of the gate, whose system serial number was compared just before.
    TMaroECATDeviceConfigurator& module = Load(2);
    EXPECT_EQ(module.GetModuleHWVersion(0), QStringLiteral("1.0.0.1"));
    EXPECT_EQ(module.GetModuleFWVersion(0), QStringLiteral("1.2.0.0"));
    EXPECT_EQ(module.GetModuleShunt(0), QStringLiteral("100000"));
    EXPECT_EQ(module.GetModuleHWVersion(1), QString()); // one module position only
    // A USB or network unit is not served: device id 0.
    EXPECT_EQ(TMaroECATDeviceConfigurator::GetUUTDeviceID(nullptr), 0);
}

TEST_F(MaroECATConfiguratorTest, TheChecksOfTheWriteAccessors)
{
    AddModule(FChain, 245, 0x0A00000001ULL);
    AddModule(FChain, 229, 0x0A00000003ULL, 8);
    Connect();
    TMaroECATDeviceConfigurator& gate = Load(0);
    // Each part is one hexadecimal digit here, so A and F pass while G and an empty part do not.
    // The part count must match the device exactly: five parts fit neither the four-part nor the
    // six-part module.
    const struct {
        const char* Text;
        bool Four, Six;
    } versions[] = {{"1.A.0.F", true, false}, {"1..0.1", false, false},   {"1.G.0.1", false, false},
                    {"1.2.3.4", true, false}, {"1.2.3.4.5.6", false, true}, {"1.2.3.4.5", false, false}};
    for (const auto& v : versions)
        EXPECT_EQ(gate.ValidateHWVersion(QString::fromLatin1(v.Text)), v.Four) << v.Text;
    TMaroECATDeviceConfigurator& module = Load(1);
    for (const auto& v : versions)
        EXPECT_EQ(module.ValidateHWVersion(QString::fromLatin1(v.Text)), v.Six) << v.Text;

    const struct {
        const char* Text;
        bool Valid;
        std::uint32_t Value;
    } moduleVersions[] = {{"1.2.3.4", true, 0x01020304u}, {"255.0.0.7", true, 0xFF000007u}, {"1.2.3", false, 0},
                          {"1.2.3.256", false, 0},        {"1.2.3.-1", false, 0},          {"1.2.3.$4", false, 0}};
    for (const auto& v : moduleVersions) {
        std::uint32_t value = 0;
        EXPECT_EQ(TMaroECATDeviceConfigurator::ParseModuleHWVersion(QString::fromLatin1(v.Text), value), v.Valid) << v.Text;
        EXPECT_EQ(value, v.Value) << v.Text;
    }
    // One internal shunt per channel on this module.
    for (const auto& [text, valid] : std::initializer_list<std::pair<const char*, bool>>{
             {"", true}, {"10", true}, {"-10", true}, {"10:20", false}, {"10:x", false}, {"x", false}})
        EXPECT_EQ(module.ValidateModuleShunt(QString::fromLatin1(text)), valid) << text;

    // Refused texts are dropped without a mark.
    module.SetHWVersion(QStringLiteral("1.2.3.4"));
    // G is no hexadecimal digit, so the whole serial number is refused instead of being cut at
    // that point.
    module.SetSerialNumber(QStringLiteral("12G4"));
    module.SetModuleHWVersion(0, QStringLiteral("1.2.3.256"));
    module.SetModuleShunt(0, QStringLiteral("10:20"));
    // The text itself is valid; it is dropped because the module has only position 0.
    module.SetModuleHWVersion(1, QStringLiteral("1.2.3.4"));
    EXPECT_FALSE(module.HasUnsavedChanges());
    EXPECT_EQ(module.GetHWVersion(), QStringLiteral("1.0.0.1.0.0"));
    EXPECT_EQ(module.GetModuleHWVersion(0), QStringLiteral("1.0.0.1"));
}

TEST_F(MaroECATConfiguratorTest, ACommitLeavesTheItemsInTheDevice)
{
    station::TSimulatedEthercatSlave& sim = AddModule(FChain, 231, 0x0E70000102ULL, 4);
    Connect();
    TMaroECATDeviceConfigurator& conf = Load(0);
    // Needed for the date edit further down: a date is written only together with a coefficient
    // set that was read whole.
    ASSERT_TRUE(conf.CalibLoaded());
    EXPECT_DOUBLE_EQ(conf.GetCalDate(), 45100.25);
    EXPECT_DOUBLE_EQ(conf.GetAdjDate(), 45000.5);
    // The count comes from EEPROM word 0x200, which AddModule filled with the four channels.
    EXPECT_EQ(conf.GetNumberOfModules(), 4);
    int events = 0;
    conf.SetOnUnsavedChangesChanged([&events](TDeviceConfigurator*) { ++events; });
    // The edits are spread over the different kinds of storage on purpose: plain objects, a
    // version split over several objects, a command service, an EEPROM word and a date that
    // travels with the calibration.
    conf.SetSerialNumber(QStringLiteral("E70000999"));
    conf.SetHWVersion(QStringLiteral("1.0.0.2.7.9"));
    conf.SetModuleHWVersion(0, QStringLiteral("1.2.3.4"));
    conf.SetModuleShunt(0, QStringLiteral("350"));
    conf.SetSubType(1);
    conf.SetCalDate(45200.0);
    EXPECT_TRUE(conf.HasUnsavedChanges());
    EXPECT_GT(events, 0);
    QStringList problems;
    // A refused write adds a line to the list, so an empty list stands for a commit in which
    // nothing was reported as failed.
    conf.CommitChanges(problems);
    EXPECT_TRUE(problems.isEmpty()) << problems.join(QLatin1Char('\n')).toStdString();

    EXPECT_EQ(sim.EntryValue(0x8020, 4), LittleBytes<std::uint64_t>(0xE70000999ULL));
    // Only the first seven bytes are compared, so whatever the device keeps behind the text does
    // not matter. The last two parts, 7 and 9, are looked for in 0x8000:10 and 0x8000:11.
    EXPECT_EQ(sim.EntryValue(0x1009, 0).left(7), QByteArray("1.0.0.2"));
    EXPECT_EQ(sim.EntryValue(0x8000, 10), LittleBytes<std::uint16_t>(7));
    EXPECT_EQ(sim.EntryValue(0x8000, 11), LittleBytes<std::uint16_t>(9));
    // The module's version: the first part the most significant byte.
    EXPECT_EQ(sim.EntryValue(0x9000, 2), LittleBytes<std::uint32_t>(0x01020304));
    EXPECT_EQ(sim.InternalShunts(0), std::vector<std::uint32_t>{350});
    EXPECT_EQ(sim.SiiWord(0x202), 1);
    EXPECT_EQ(sim.EntryValue(0x8020, 6), LittleBytes(45200.0));
    // The dates went back with the coefficients as the device held them.
    EXPECT_EQ(sim.EntryValue(0x8040, 24), LittleBytes<float>(1.25f));

    // The reload shows what the device holds; nothing is left marked.
    EXPECT_FALSE(conf.HasUnsavedChanges());
    EXPECT_EQ(conf.GetSerialNumber(), QStringLiteral("E70000999"));
    EXPECT_EQ(conf.GetHWVersion(), QStringLiteral("1.0.0.2.7.9"));
    EXPECT_EQ(conf.GetModuleHWVersion(0), QStringLiteral("1.2.3.4"));
    EXPECT_EQ(conf.GetModuleShunt(0), QStringLiteral("350"));
    EXPECT_EQ(conf.GetSubType(), 1);
    EXPECT_DOUBLE_EQ(conf.GetCalDate(), 45200.0);
    // Besides the overall state, the mark of the single item must be gone, or a later commit would
    // write the serial number again.
    EXPECT_FALSE(conf.DeviceChange(TMaroECATDeviceConfigurator::dcSerialNumber));
}

TEST_F(MaroECATConfiguratorTest, AFlagToggleKeepsTheRuggedFlagAndReadOnlyWritesNothing)
{
    station::TSimulatedEthercatSlave& sim = AddModule(FChain, 231, 0x0E70000102ULL, 4);
    Connect();
    // Set before Load, because the configurator takes the flags over when it loads.
    Record(0).DeviceFlags.IsRugged = true; // the device's own, never written by the configurator
    TMaroECATDeviceConfigurator& conf = Load(0);
    EXPECT_TRUE(conf.GetIsRugged());
    conf.SetIsWaterproof(true);
    EXPECT_TRUE(conf.CommitChanges());
    EXPECT_EQ(sim.SiiWord(0x204) & 0x04, 0); // active-low
    EXPECT_TRUE(conf.GetIsWaterproof());
    EXPECT_TRUE(conf.GetIsRugged());
    EXPECT_EQ(conf.GetCaseString(), QStringLiteral("Waterproof"));
    // The commit updates the master's record too, not only the EEPROM word, so other users of the
    // record see the new flag.
    EXPECT_TRUE(Record(0).DeviceFlags.IsWaterproof);

    // Read-only: nothing written, no line, everything reloaded.
    conf.SetReadOnly(true);
    // The setters still take edits in read-only mode; it is the commit that leaves them out. Its
    // reload then brings back the device's values, waterproof set and sub type 0, as checked
    // below.
    conf.SetIsWaterproof(false);
    conf.SetSubType(1);
    QStringList problems;
    conf.CommitChanges(problems);
    EXPECT_TRUE(problems.isEmpty());
    EXPECT_EQ(sim.SiiWord(0x204) & 0x04, 0);
    EXPECT_EQ(sim.SiiWord(0x202), 0);
    EXPECT_TRUE(conf.GetIsWaterproof());
    EXPECT_EQ(conf.GetSubType(), 0);
}

TEST_F(MaroECATConfiguratorTest, EveryWriteTheDeviceRefusesIsReported)
{
    station::TSimulatedEthercatSlave& sim = AddModule(FChain, 231, 0x0E70000102ULL, 4);
    Connect();
    TMaroECATDeviceConfigurator& conf = Load(0);
    // Refusal starts only after Load, so the configurator begins with complete values and just the
    // writes fail.
    sim.SetEntryUnanswered(0x8020, 4);
    sim.SetEntryUnanswered(0x9000, 2);
    sim.SetEepromWordUnanswered(0x204);
    sim.SetEepromWordUnanswered(0x202);
    sim.SetEepromWordUnanswered(0x200);
    conf.SetSerialNumber(QStringLiteral("E70000999"));
    conf.SetIsFanless(true);
    conf.SetSubType(1);
    conf.SetNumberOfModules(2);
    conf.SetModuleHWVersion(0, QStringLiteral("1.2.3.4"));
    QStringList problems;
    conf.CommitChanges(problems);
    // The lines follow the order of the commit and not that of the edits: the number of modules
    // was set after flags and sub type but is reported before them. Module index 0 appears as
    // module 1 in the text.
    EXPECT_EQ(problems, (QStringList{QStringLiteral("ERROR: Failed to write serial number"),
                                     QStringLiteral("ERROR: Failed to write number of modules"),
                                     QStringLiteral("ERROR: Failed to write device flags"),
                                     QStringLiteral("ERROR: Failed to write sub type"),
                                     QStringLiteral("ERROR: Failed to write hardware version on module 1")}));
    // A command-based shunt module takes no negative value: reported, not thrown.
    conf.SetModuleShunt(0, QStringLiteral("-5"));
    problems.clear();
    conf.CommitChanges(problems);
    // The five items refused before are still unanswered, yet only the shunt is reported. The
    // reload of the failed commit dropped those edits, so they are not tried again.
    EXPECT_EQ(problems, QStringList{QStringLiteral("ERROR: Failed to write internal shunts on module 1")});
    EXPECT_EQ(sim.InternalShunts(0), std::vector<std::uint32_t>{100000});
    // A module that acknowledges the write but keeps its shunt: the read-back tells.
    sim.SetInternalShuntWritesLost(true);
    conf.SetModuleShunt(0, QStringLiteral("470"));
    problems.clear();
    conf.CommitChanges(problems);
    // A lost write gives the same line as a refused one. Without the read-back, the
    // acknowledgement alone would pass for success.
    EXPECT_EQ(problems, QStringList{QStringLiteral("ERROR: Failed to write internal shunts on module 1")});
    EXPECT_EQ(sim.InternalShunts(0), std::vector<std::uint32_t>{100000});
}

TEST_F(MaroECATConfiguratorTest, DatesAreWrittenOnlyOverACoefficientSetReadWhole)
{
    station::TSimulatedEthercatSlave& sim = AddModule(FChain, 231, 0x0E70000102ULL, 4);
    Connect();
    // One coefficient the device does not answer: the set is not loaded whole.
    sim.SetEntryUnanswered(0x8040, 24);
    TMaroECATDeviceConfigurator& conf = Load(0);
    EXPECT_FALSE(conf.CalibLoaded());
    // The edit is accepted even though the set is incomplete; the refusal comes at the commit.
    conf.SetCalDate(45200.0);
    QStringList problems;
    conf.CommitChanges(problems);
    EXPECT_EQ(problems, QStringList{QStringLiteral("ERROR: Failed to write calibration date")});
    sim.SetEntryUnanswered(0x8040, 24, false);
    // The device kept its calibration and its date.
    EXPECT_EQ(sim.EntryValue(0x8040, 24), LittleBytes<float>(1.25f));
    // This gain did answer during the load. It is checked as well because a write of the partly
    // read set would touch every coefficient, not just the missing one.
    EXPECT_EQ(sim.EntryValue(0x8040, 26), LittleBytes<float>(1.25f));
    EXPECT_EQ(sim.EntryValue(0x8020, 6), LittleBytes(45100.25));
}

TEST_F(MaroECATConfiguratorTest, ADeviceOutsideTheSupportedSetGetsNoConfigurator)
{
    // The module is detected and gets a connected unit like the others. Only the factory turns it
    // down, with a null configurator and an empty frame class instead of an exception.
    AddModule(FChain, 232, 0x0A00000001ULL); // outside the supported set
    Connect();
    EXPECT_EQ(TDeviceConfiguratorFactory::CreateDeviceConfigurator(Unit(0)), nullptr);
    EXPECT_TRUE(TDeviceConfiguratorFactory::GetDeviceFrameClass(Unit(0)).IsEmpty());
}

} // namespace velmora::configurators
