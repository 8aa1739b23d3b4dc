// The USB configurator on a simulated USB device of the device layer: loading, the flag
// couplings, the texts, the checks of the write accessors and what a commit puts into the
// descriptor memory (read back from the simulated chip, byte for byte).
#include "configurators/DeviceConfiguratorFactoryUnit.h"
#include "configurators/RuvaREDDeviceConfiguratorUnit.h"

#include "amplifiers/AmplifierBusInstall.h"
#include "devices/KVAmplBus.h"
#include "devices/KVDadezMemoryRecords.h"
#include "devices/layer/DeviceLayerStation.h"
#include "devices/layer/KVDaqControllerUnit.h"
#include "devices/uut/UnitUnderTestControllerUnit.h"
#include "devices/uut/UnitUnderTestFactoryUnit.h"

#include "platform/station/usb/SimulatedAmplEeprom.h"
#include "platform/station/usb/SimulatedFpga.h"
#include "support/QtPrinters.h"

#include <gtest/gtest.h>

namespace velmora::configurators {
namespace {

using devices::devicetests::TDeviceIdentity;

// Holds the chain a test works on: the simulated station, the controller above it, the unit list
// filled by a scan, and the configurator bound to the single unit in that list. A test calls
// Attach before anything else, since FDevice, FController and FConfigurator are null until then
// and both C() and Chip() dereference them.
class RuvaREDConfiguratorTest : public ::testing::Test {
protected:
    // Runs anew for each test, because TearDown clears the amplifier bus factory after each one.
    void SetUp() override { amplifiers::InstallAmplifierBus(); }
    void TearDown() override
    {
        // Takes the chain down from the top: the configurator was initialized with a unit out of
        // FController's list, so it goes before the list, and the list goes before the controller
        // instance.
        FConfigurator.reset();
        FController.reset();
        FDaq.reset();
        // Lets work still queued in the dispatcher run while the station and its device exist.
        FStation.Dispatcher.Pump();
        // The bus factory and the unit classes are not part of the fixture and would outlive it,
        // so both are reset to keep one test from shaping the next.
        devices::SetAmplBusFactory({});
        devices::TUnitUnderTestFactory::ResetUnitUnderTestClasses();
    }
    // Attaches a device with AIdentity (and APlug's modules), finds its unit and loads a
    // configurator for it.
    void Attach(const TDeviceIdentity& AIdentity, const std::function<void(platform::station::TSimulatedAmplBus&)>& APlug = {})
    {
        // The node becomes present only further down, so APlug's modules already sit on the bus
        // when the device shows up.
        FDevice = FStation.AddDevice(1, AIdentity, false);
        if (APlug)
            APlug(FDevice->Fpga().AmplBus());
        FStation.Driver.SetNodePresent(FStation.Nodes[1], true);
        devices::TKVDaqController& daq = FDaq->Controller();
        // Autodetection stays off while the dispatcher handles the arrival of the node. The unit
        // is then found by the explicit Rescan below, on a controller created after the device has
        // settled.
        daq.DaqInterfaces().SetDisableAutodetection(true);
        FStation.Dispatcher.Pump();
        daq.DaqInterfaces().SetDisableAutodetection(false);
        FController = std::make_unique<devices::TUnitUnderTestController>();
        FController->Rescan();
        ASSERT_EQ(FController->UUTList().Count(), 1);
        Reload();
    }
    // Runs the scan again so that later reads come from a newly found unit and not from values the
    // old configurator held. The configurator is released first because it was bound to a unit of
    // the list being rebuilt.
    void Rescan()
    {
        FConfigurator.reset();
        FController->Rescan();
        ASSERT_EQ(FController->UUTList().Count(), 1);
        Reload();
    }
    // Binds a new configurator to the only unit in the list. The factory has to choose the RuvaRED
    // class for it, and the final DiscardChanges makes a test start from the loaded values with
    // nothing marked as unsaved.
    void Reload()
    {
        devices::TUnitUnderTest* unit = FController->UUTList().Items(0);
        FConfigurator = TDeviceConfiguratorFactory::CreateDeviceConfigurator(unit);
        ASSERT_NE(dynamic_cast<TRuvaREDDeviceConfigurator*>(FConfigurator.get()), nullptr);
        ASSERT_TRUE(FConfigurator->Initialize(unit));
        FConfigurator->DiscardChanges();
    }
    // Reads the simulated memory directly, past the configurator, so a commit is judged by the
    // stored bytes and not by what the accessors answer.
    QByteArray Chip(std::uint32_t AAddress, std::uint32_t ASize) const { return FDevice->Eeprom().Read(AAddress, ASize); }
    TDeviceConfigurator& C() { return *FConfigurator; }

    // Stands first among the members, so it is built before FDaq and destroyed after all the
    // others.
    devices::devicetests::TDeviceLayerStation FStation;
    std::unique_ptr<devices::TKVDaqControllerInstance> FDaq = std::make_unique<devices::TKVDaqControllerInstance>();
    std::shared_ptr<platform::station::TSimulatedUsbDevice> FDevice;
    std::unique_ptr<devices::TUnitUnderTestController> FController;
    std::unique_ptr<TDeviceConfigurator> FConfigurator;
};

TEST_F(RuvaREDConfiguratorTest, LoadsTheDescriptorItemsAndTheSupportTable)
{
    TDeviceIdentity identity;
    identity.Properties = devices::PropRack;
    identity.Options = devices::OptEtherCAT | devices::OptIsolated;
    identity.LogicalID = 3;
    identity.GroupSerial = 0xABC;
    Attach(identity);
    EXPECT_EQ(C().GetDeviceID(), "RUVARED4");
    EXPECT_EQ(C().GetHWVersion(), "2.1");
    EXPECT_EQ(C().GetDeviceIndex(), 3);
    EXPECT_TRUE(C().GetIsRack());
    EXPECT_TRUE(C().GetIsEtherCAT());
    EXPECT_FALSE(C().GetIsBox());
    EXPECT_FALSE(C().HasUnsavedChanges());
    devices::TUnitUnderTest* unit = C().UUT();
    EXPECT_TRUE(C().SupportsModules(unit));
    EXPECT_TRUE(C().SupportsSystemSerialNumber(unit));
    EXPECT_FALSE(C().SupportsNumberOfCANPorts(unit));
    EXPECT_TRUE(C().SupportsEtherCATRevision(unit));
    // The support table follows the flag as currently set, not the stored one: without any commit,
    // switching EtherCAT off already withdraws the revision.
    C().SetIsEtherCAT(false);
    EXPECT_FALSE(C().SupportsEtherCATRevision(unit));
    // Eight modules mean the indexes 0 to 7, so 8 is the first one refused.
    EXPECT_EQ(C().GetMaxNumberOfModules(), 8);
    EXPECT_FALSE(C().IsValidModuleIndex(8));
}

// One configurator is led through a chain of states. Each step builds on the flags left by the one
// before, so moving or removing a step changes the texts expected further down.
TEST_F(RuvaREDConfiguratorTest, FlagCouplingsAndTheTexts)
{
    Attach(TDeviceIdentity{});
    // The simulated device of id 4 has its sync connector.
    EXPECT_TRUE(C().GetHasSync());
    EXPECT_EQ(C().GetCaseString(), "Single");
    // Both of these features belong to the box case: after they are set the box flag is on, and
    // clearing the box flag takes both of them away again.
    C().SetHasExternalPPS(true);
    C().SetIsTavrenCANUSB(true);
    EXPECT_TRUE(C().GetIsBox());
    EXPECT_EQ(C().GetFlagsString(), "Non-isolated, CAN, SYNC, External PPS, Tavren 2xCAN-USB");
    C().SetIsBox(false);
    EXPECT_FALSE(C().GetHasExternalPPS());
    EXPECT_FALSE(C().GetIsTavrenCANUSB());
    C().SetHasCAN(false);
    // CAN-FD brings plain CAN with it, though the text then names only CAN-FD. In the other
    // direction, clearing CAN clears CAN-FD too.
    C().SetHasCANFD(true);
    EXPECT_TRUE(C().GetHasCAN());
    EXPECT_EQ(C().GetFlagsString(), "Non-isolated, CAN-FD, SYNC");
    C().SetHasCAN(false);
    EXPECT_FALSE(C().GetHasCANFD());
    // The same pattern as with CAN: the horizontal rack implies the rack, and without the rack
    // there is no horizontal one.
    C().SetIsHorizontalRack(true);
    EXPECT_TRUE(C().GetIsRack());
    EXPECT_EQ(C().GetCaseString(), "Horizontal-rack");
    C().SetIsRack(false);
    EXPECT_FALSE(C().GetIsHorizontalRack());
    C().SetIsHD(true);
    EXPECT_EQ(C().GetCaseString(), "Single, HD");
    // Iso-power takes the place of "Non-isolated" in the text. CAN is absent because it was
    // cleared above. Full isolation and iso-power exclude each other, so setting the first drops
    // the second.
    C().SetIsIsoPower(true);
    EXPECT_EQ(C().GetFlagsString(), "Iso-power, SYNC");
    C().SetIsIsolated(true);
    EXPECT_FALSE(C().GetIsIsoPower());
    // The properties text is the case text followed by the flags text: "Single, HD" and "Isolated,
    // SYNC".
    EXPECT_EQ(C().GetPropertiesString(), "Single, HD, Isolated, SYNC");
}

TEST_F(RuvaREDConfiguratorTest, WriteAccessorsDropInvalidValues)
{
    Attach(TDeviceIdentity{});
    const struct {
        const char* Text;
        bool Taken;
    } versions[] = {{"3.4", true}, {"1.2.3", false}, {"1.256", false}, {"-1.0", false}, {"1.", false}, {"0.255", true}};
    // A version needs exactly two parts, each from 0 to 255. So "0.255" is still taken, while
    // "1.256", a third part, a sign or an empty second part is refused.
    for (const auto& v : versions) {
        SCOPED_TRACE(v.Text);
        // Returns to the loaded version first, so the unsaved mark checked below can come only
        // from this row.
        C().DiscardChanges();
        C().SetHWVersion(v.Text);
        // A refused text must leave both the old version and the unsaved mark alone, which is why
        // the two checks share one expected value.
        EXPECT_EQ(C().GetHWVersion() == v.Text, v.Taken);
        EXPECT_EQ(C().HasUnsavedChanges(), v.Taken);
    }
    C().DiscardChanges();
    // Three values that are dropped: G is no hexadecimal digit, the device ID must not be empty,
    // and 0x10000 is one more than 16 bits can hold. The single check after them covers all three.
    C().SetSerialNumber("12G4");
    C().SetDeviceID("");
    C().SetVCXO(0x10000);
    EXPECT_FALSE(C().HasUnsavedChanges());
}

TEST_F(RuvaREDConfiguratorTest, ACommitWritesTheFiveRecordsByteForByte)
{
    TDeviceIdentity identity;
    // The device has to have EtherCAT, because a commit skips the revision while that option is
    // off.
    identity.Options = devices::OptEtherCAT;
    Attach(identity);
    C().SetDeviceID("ABCDEFGH");
    C().SetHWVersion("3.7");
    C().SetSerialNumber("1A2B3C");
    C().SetSystemSerialNumber("FFEE");
    C().SetBoxSerialNumber("42");
    C().SetDeviceIndex(5);
    // Stored as 6 + 1 = 7 in the top byte. With Box and Fanless (0x01 + 0x08 = 0x09) in the lowest
    // byte, the property word is 0x07000009, which lies in memory as 09 00 00 07.
    C().SetNumberOfModules(6);
    // Four different bytes make the order visible: this value is stored as 01 02 03 04, unlike the
    // little endian words around it.
    C().SetEtherCATRevision(0x01020304);
    C().SetIsBox(true);
    C().SetIsFanless(true);
    QStringList lines;
    C().CommitChanges(lines);
    EXPECT_TRUE(lines.isEmpty()) << lines.join('\n').toStdString();
    // Description: ten ID bytes (two zero bytes after eight characters), the serial number little
    // endian, the version's two bytes.
    EXPECT_EQ(Chip(0x1E00, 20).toHex(), QByteArray("41424344454647480000" "3c2b1a0000000000" "0307"));
    // Extended description: key 0x1905, version, logical id 5.
    EXPECT_EQ(Chip(0x1E14, 12).toHex(), QByteArray("05190000" "01000000" "05000000"));
    // Custom description: key 0x1906, version 1, property word (modules + 1 in bits 24-31, Fanless
    // 0x08, Box 0x01), reserved, option word (EtherCAT 0x04), the revision most significant byte
    // first.
    EXPECT_EQ(Chip(0x1E50, 24).toHex(),
              QByteArray("06190000" "01000000" "09000007" "00000000" "04000000" "01020304"));
    // Key 0x1907, then the system serial number FFEE as eight little endian bytes.
    EXPECT_EQ(Chip(0x1EA0, 12).toHex(), QByteArray("07190000" "eeff000000000000"));
    // Key 0x1908, a zero word, then the box serial number 0x42 as eight little endian bytes.
    EXPECT_EQ(Chip(0x1EC0, 16).toHex(), QByteArray("08190000" "00000000" "4200000000000000"));
    // The reload shows the records' items at once.
    EXPECT_EQ(C().GetDeviceID(), "ABCDEFGH");
    // Reads back as 6 although the memory holds 7, so loading takes off the one that the commit
    // adds.
    EXPECT_EQ(C().GetNumberOfModules(), 6);
    EXPECT_EQ(C().GetEtherCATRevision(), 0x01020304u);
    EXPECT_TRUE(C().GetIsBox());
    EXPECT_FALSE(C().HasUnsavedChanges());
}

TEST_F(RuvaREDConfiguratorTest, DeviceIdIsCutToTenBytesAndTheSameIdIsAnError)
{
    Attach(TDeviceIdentity{});
    // This is the ID the device already carries, and writing an unchanged ID counts as a failed
    // write. The comparison with a one-line list also shows that no other step of the commit
    // complains.
    C().SetDeviceID("RUVARED4");
    QStringList lines;
    C().CommitChanges(lines);
    EXPECT_EQ(lines, QStringList{"ERROR: Failed to write device ID"});
    // Twelve characters for a field of ten bytes: K and L are lost without an error, and no
    // terminating zero is kept.
    C().SetDeviceID("ABCDEFGHIJKL");
    EXPECT_TRUE(C().CommitChanges());
    EXPECT_EQ(Chip(0x1E00, 10), QByteArray("ABCDEFGHIJ"));
}

TEST_F(RuvaREDConfiguratorTest, ReadOnlyRewritesTheRecordsUnchangedAndReloads)
{
    Attach(TDeviceIdentity{});
    // The range 0x1E00 to 0x1EDF spans all five records, the last of which starts at 0x1EC0.
    const QByteArray before = Chip(0x1E00, 0xE0);
    const int writes = FDevice->Eeprom().WriteCount();
    C().SetReadOnly(true);
    C().SetIsBox(true);
    C().SetDeviceID("OTHER");
    EXPECT_TRUE(C().CommitChanges());
    // The growing write count shows that the records really are written, since equal bytes alone
    // would also fit a commit that did nothing.
    EXPECT_GT(FDevice->Eeprom().WriteCount(), writes);
    EXPECT_EQ(Chip(0x1E00, 0xE0), before);
    // The pending box flag and the pending ID are gone, because the commit ends with a reload from
    // the unchanged memory.
    EXPECT_FALSE(C().GetIsBox());
    EXPECT_EQ(C().GetDeviceID(), "RUVARED4");
}

TEST_F(RuvaREDConfiguratorTest, ARevisionIsSkippedWhileEtherCATIsOff)
{
    Attach(TDeviceIdentity{});
    // The commit answers success although the revision is not stored. The reload afterwards shows
    // 0 and not the pending 7.
    C().SetEtherCATRevision(7);
    EXPECT_TRUE(C().CommitChanges());
    EXPECT_EQ(C().GetEtherCATRevision(), 0u);
}

// A commit whose record writes the device refuses must not answer success.
TEST_F(RuvaREDConfiguratorTest, RefusedRecordWritesAreReported)
{
    Attach(TDeviceIdentity{});
    C().SetIsBox(true);
    C().SetCalDate(core::EncodeDate(2026, 3, 1));
    // Detached only now, so that the configurator has loaded normally and just the writes of the
    // commit fail.
    FDevice->SetAttached(false);
    QStringList lines;
    C().CommitChanges(lines);
    // A refused write does not stop the ones after it, so each step adds its own line. The lists
    // are compared in order, which also fixes the sequence of the writes.
    EXPECT_EQ(lines, QStringList({"ERROR: Failed to write calibration date or VCXO value",
                                  "ERROR: Failed to write device description", "ERROR: Failed to write group description",
                                  "ERROR: Failed to write extended description", "ERROR: Failed to write custom description",
                                  "ERROR: Failed to write extended group description"}));
}

// ---- module items: a module of type 16 in slot 0 (shunts 50 and 100, front version 4)

void PlugShuntModule(platform::station::TSimulatedAmplBus& ABus)
{
    platform::station::TSimAmplModule module;
    module.ModuleType = 16;
    module.HWVersion = 0x01020304;
    module.Serial = 0x00C45B21;
    platform::station::TSimAmplEepromRecord record;
    record.ModuleType = 16;
    // Only the first two shunts count. The third value, 1.0, lies beyond the count and does not
    // appear in the "50:100" the tests expect.
    record.NoOfIntShunts = 2;
    record.IntShunts = {50.0f, 100.0f, 1.0f};
    module.Memory.Eeprom = platform::station::MakeSimAmplEeprom(record, platform::station::TSimAmplEepromState::Adjusted);
    ABus.Plug(0, module);
}

// Puts a module of type 9 into slot 0. Such a module makes the device count as HD, which the type
// 16 module above does not.
void PlugTwoChannelModule(platform::station::TSimulatedAmplBus& ABus)
{
    platform::station::TSimAmplModule module;
    module.ModuleType = 9;
    module.Serial = 0x00C45B31;
    platform::station::TSimAmplEepromRecord record;
    record.ModuleType = 9;
    module.Memory.Eeprom = platform::station::MakeSimAmplEeprom(record, platform::station::TSimAmplEepromState::Adjusted);
    ABus.Plug(0, module);
}

TEST_F(RuvaREDConfiguratorTest, HDModulesWarnOnlyWithAChangedFlag)
{
    Attach(TDeviceIdentity{}, PlugTwoChannelModule);
    EXPECT_TRUE(C().GetIsHDDevice());
    EXPECT_FALSE(C().GetIsHSDevice());
    // The case text already says HD because of the module, although the HD flag itself is not set.
    EXPECT_EQ(C().GetCaseString(), "Single, HD");
    EXPECT_TRUE(C().CommitChanges());
    // Any changed flag would do here. The commit before it had nothing to write and gave no
    // warning, so the warning depends on a change being pending.
    C().SetIsFanless(true);
    QStringList lines;
    C().CommitChanges(lines);
    EXPECT_EQ(lines, QStringList{"WARNING: Device has HD modules, but HD flag is not set"});
    C().SetIsHD(true);
    EXPECT_TRUE(C().CommitChanges());
}

TEST_F(RuvaREDConfiguratorTest, DeviceSevenIsHS)
{
    TDeviceIdentity identity;
    // The device text alone decides this: no module is plugged, and the final 7 is enough for HS.
    identity.DeviceText = "RUVARED7";
    Attach(identity);
    EXPECT_TRUE(C().GetIsHSDevice());
    EXPECT_FALSE(C().GetIsHDDevice());
    EXPECT_EQ(C().GetCaseString(), "Single, HS");
}

TEST_F(RuvaREDConfiguratorTest, ModuleItemsShowAndCheckTheirValues)
{
    Attach(TDeviceIdentity{}, PlugShuntModule);
    // One-channel modules: not an HD device.
    EXPECT_FALSE(C().GetIsHDDevice());
    EXPECT_TRUE(C().GetModuleDetected(0));
    EXPECT_FALSE(C().GetModuleDetected(1));
    EXPECT_FALSE(C().IsValidModuleIndex(8)); // no output extension
    EXPECT_EQ(C().GetModuleHWVersion(0), "1.2.3.4");
    EXPECT_EQ(C().GetModuleShunt(0), "50:100");
    // The same text goes to three items with different rules. Shunts take up to three whole
    // numbers, the bridge resistance up to two, and the filter up to two that may have fractions
    // and read back with three decimals. The bridge also refuses 40000, which the shunt takes.
    // Empty text is valid and clears an item.
    const struct {
        const char* Text;
        const char* Shunt;
        const char* Bridge;
        const char* HPFilter;
    } cases[] = {
        // text, then what each item reads after writing it (the loaded value where refused)
        {"50:100:200:400", "50:100", "120:350", ""},
        {"", "", "", ""},
        {"10:20", "10:20", "10:20", "10.000:20.000"},
        {"1.5", "50:100", "120:350", "1.500"},
        {"0.5", "50:100", "120:350", "0.500"},
        {"40000", "40000", "120:350", "40000.000"},
        {"1:2:3", "1:2:3", "120:350", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Text);
        // Without this a value accepted in one row would stand where the next row expects the
        // loaded one.
        C().DiscardChanges();
        C().SetModuleShunt(0, c.Text);
        C().SetModuleBridgeResistance(0, c.Text);
        C().SetModuleHPFilter(0, c.Text);
        EXPECT_EQ(C().GetModuleShunt(0), c.Shunt);
        EXPECT_EQ(C().GetModuleBridgeResistance(0), c.Bridge);
        EXPECT_EQ(C().GetModuleHPFilter(0), c.HPFilter);
    }
    C().DiscardChanges();
    EXPECT_EQ(C().GetModuleShunt(0), "50:100");
    // A module version needs four parts of at most 255, and a connector must be one of the names
    // in the module's dictionary. None of the three calls leaves a change behind.
    C().SetModuleHWVersion(0, "1.2.3.256");
    C().SetModuleHWVersion(0, "1.2.3");
    C().SetModuleConnector(0, "Lemo99 [0]");
    EXPECT_FALSE(C().HasUnsavedChanges());
    // Front version 1 of type 16 is connector 4.
    const TCodeNameDict connectors = C().CreateModuleConnectorsDict(0);
    EXPECT_EQ(connectors.value(1), "DSUB9+CNT(tall) [1]");
    EXPECT_FALSE(connectors.contains(5));
    C().SetModuleConnector(0, "DSUB9+CNT(tall) [1]");
    EXPECT_EQ(C().GetModuleHWVersion(0), "1.2.3.1");
    EXPECT_TRUE(dynamic_cast<TRuvaREDDeviceConfigurator&>(C()).ModuleChange(TRuvaREDDeviceConfigurator::mcHWVersion, 0));
}

TEST_F(RuvaREDConfiguratorTest, ModuleItemsReachTheModulesEEPROM)
{
    Attach(TDeviceIdentity{}, PlugShuntModule);
    C().SetModuleHPFilter(0, "0.5");
    // Empty text is a real change here: it has to remove the 50 and 100 stored on the module.
    C().SetModuleShunt(0, "");
    C().SetModuleHWVersion(0, "1.2.3.1");
    // Slot 1 is empty: its marked item is not sent (a write there would fail).
    C().SetModuleSerialNumber(1, "AB");
    QStringList lines;
    C().CommitChanges(lines);
    EXPECT_TRUE(lines.isEmpty()) << lines.join('\n').toStdString();
    // A full scan, so the values checked next have come back from the module's EEPROM.
    Rescan();
    EXPECT_EQ(C().GetModuleHPFilter(0), "0.500");
    EXPECT_EQ(C().GetModuleShunt(0), "");
    EXPECT_EQ(C().GetModuleHWVersion(0), "1.2.3.1");
}

TEST_F(RuvaREDConfiguratorTest, ARefusedModuleWriteIsReportedAndTheDiscardRestoresTheValue)
{
    Attach(TDeviceIdentity{}, PlugShuntModule);
    // Read in advance because the error line names the module by its serial number.
    const QString serial = C().GetModuleSerialNumber(0);
    C().SetModuleShunt(0, "7");
    platform::station::TSimAmplFault fault;
    fault.Kind = platform::station::safNoReply;
    // Added after loading, so only the commit meets a bus that does not reply.
    FDevice->Fpga().AmplBus().AddFault(fault);
    QStringList lines;
    C().CommitChanges(lines);
    FDevice->Fpga().AmplBus().ClearFaults();
    EXPECT_EQ(lines, QStringList{"ERROR: Failed to write shunt values for module 0, " + serial});
    // The refused 7 is not kept as a pending value: the item shows the loaded shunts again.
    EXPECT_EQ(C().GetModuleShunt(0), "50:100");
}

} // namespace
} // namespace velmora::configurators
