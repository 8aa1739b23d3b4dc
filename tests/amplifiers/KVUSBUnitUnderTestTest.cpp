// The USB unit under test on a simulated device of the device layer: its modules from the
// amplifier bus, the channel counts, the preview, the adapter-calibration question and the
// capability flags read from the descriptor memory.
#include "AmplifierStation.h"

#include "amplifiers/AmplifierBusInstall.h"
#include "amplifiers/KVAmplModule.h"
#include "amplifiers/KVAmplStatus.h"
#include "amplifiers/KVUSBUnitUnderTestUnit.h"
#include "core/runtime/Exception.h"
#include "devices/KVDadezMemoryRecords.h"
#include "devices/layer/DeviceLayerStation.h"
#include "devices/layer/KVDaqControllerUnit.h"
#include "devices/layer/KVDaqInterface.h"
#include "devices/usb/KVDaqUSBInterface.h"
#include "devices/uut/UnitUnderTestFactoryUnit.h"
#include "devices/uut/DevicePreviewRequest.h"
#include "teds/MaroJWQAmplConstUnit.h"
#include "teds/Teds.h"
#include "teds/TemplateArray.h"

#include "support/QtPrinters.h"

#include <gtest/gtest.h>

#include <functional>

namespace velmora::amplifiers {
namespace {

namespace station = velmora::platform::station;

// Ties the process-wide registrations to an object's lifetime: the destructor empties the bus
// factory and resets the unit classes, so later tests in the same process don't inherit them.
// Where a test holds two stations, the first one destroyed already clears the registrations for
// both.
struct TKVUSBUUTTestHook {
    TKVUSBUUTTestHook() { InstallAmplifierBus(); }
    ~TKVUSBUUTTestHook()
    {
        devices::SetAmplBusFactory({});
        devices::TUnitUnderTestFactory::ResetUnitUnderTestClasses();
    }
};

// One simulated device found by a controller, and the unit built for its slave.
class TKVUSBUUTTestStation {
public:
    // Everything the scan can read is put in place first: identity, descriptor, plugged modules
    // and whatever ASetUp changes. Then the controller looks for the device. AModules maps a slot
    // to the module type plugged there, so {{1, 12}} is a type 12 module in slot 1 and leaves slot
    // 0 empty.
    explicit TKVUSBUUTTestStation(const char* ADeviceText, std::uint32_t AOptions = 0,
                                  const std::map<int, std::uint8_t>& AModules = {}, bool ACustomKey = true,
                                  const std::function<void(station::TSimulatedUsbDevice&)>& ASetUp = {})
    {
        devices::devicetests::TDeviceIdentity identity;
        identity.DeviceText = ADeviceText;
        identity.Options = AOptions;
        Device = Layer.AddDevice(1, identity);
        // With ACustomKey false the option bits are still stored, in CustomValue3, but under the
        // key 0x1234. A test can then tell that bits are ignored because of the key and not
        // because they are absent.
        if (!ACustomKey) {
            devices::TRUVARED_CustomDescription custom;
            custom.Key = 0x1234;
            custom.CustomValue3 = AOptions;
            Device->Eeprom().Write(devices::CustomDescriptionAddress,
                                   devices::devicetests::EncodedRecord(custom));
        }
        for (const auto& [slot, type] : AModules) {
            station::TSimAmplModule module;
            module.ModuleType = type;
            module.HWVersion = 0x01020304;
            Device->Fpga().AmplBus().Plug(slot, module);
        }
        // Runs after the modules are plugged and before the controller exists, so a firmware
        // version set here is the one the scan and the unit see.
        if (ASetUp)
            ASetUp(*Device);
        Controller = std::make_unique<devices::TKVDaqController>();
        // Autodetection stays off while the dispatcher works through what is pending, which leaves
        // finding the device to the explicit Rescan and Update below.
        Controller->DaqInterfaces().SetDisableAutodetection(true);
        Layer.Dispatcher.Pump();
        Controller->DaqInterfaces().SetDisableAutodetection(false);
        Controller->Rescan();
        Controller->Update();
        // Null when the scan found no device. Tests that depend on the slave check it before use.
        Slave = Controller->Slaves().empty() ? nullptr : Controller->Slaves().front();
        // The unit starts without a slave; Connect() below hands it over together with the mode.
        Unit = devices::TUnitUnderTest::Create<TKVUSBUnitUnderTest>();
    }
    // Tears down from the user to the used: the unit refers to a slave taken from the controller,
    // so it goes before the controller. The last Pump handles calls still queued while the layer
    // is alive.
    ~TKVUSBUUTTestStation()
    {
        Unit.reset();
        Controller.reset();
        Layer.Dispatcher.Pump();
    }
    // The mode is set before the unit connects because the module list built by Connect depends on
    // it. Returns what the unit's Connect returns.
    bool Connect(devices::TCalDeviceMode AMode = devices::cdmNormal)
    {
        Unit->SetCalDeviceMode(AMode);
        Unit->SetInterfaceSlave(Slave);
        return Unit->Connect();
    }

    // Declared first, so it is constructed before the layer, controller and unit and destroyed
    // after them: the registrations hold for as long as anything here may use them.
    TKVUSBUUTTestHook Hook;
    devices::devicetests::TDeviceLayerStation Layer;
    std::shared_ptr<station::TSimulatedUsbDevice> Device;
    std::unique_ptr<devices::TKVDaqController> Controller;
    devices::TKVDaqInterfaceSlave* Slave = nullptr;
    std::unique_ptr<TKVUSBUnitUnderTest> Unit;
};

TEST(KVUSBUnit, DevicesWithoutAnAmplifierBusHaveNoModules)
{
    // The single box (device id 2) counts its eight analog inputs, which the DAQ application lists
    // before the next device's.
    const struct {
        const char* Text;
        int Inputs;
    } cases[] = {{"RUVARED2", 8}, {"VORIV3", 0}, {"RUVARED5", 0}, {"RUVARED6", 0}, {"VORIV8", 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Text);
        TKVUSBUUTTestStation s(c.Text);
        ASSERT_NE(s.Slave, nullptr);
        // The result is not checked: this test is about what the unit reports afterwards, and the
        // expectations hold whether or not Connect succeeds.
        s.Connect();
        EXPECT_EQ(s.Unit->MaxModulesCount(), 0);
        EXPECT_EQ(s.Unit->Modules().Count(), 0);
        const devices::TUnitUnderTestChannelsCount& count = s.Unit->ChannelsCount();
        // The four counts are compared as one list in the order analog in, analog out, counter,
        // CAN, so a failure prints them together.
        EXPECT_EQ(std::vector<int>({count.AICount(), count.AOCount(), count.CNTCount(), count.CANCount()}),
                  std::vector<int>({c.Inputs, 0, 0, 0}));
        // Without a bus, index 0 gives null and does not throw, unlike the index -1 on a device
        // with a bus in ModulesAnswerFromTheirSlots.
        EXPECT_EQ(s.Unit->GetAmplStatus(0), nullptr);
    }
}

// The eight amplifier slots give eight modules whether or not they are occupied. A module in slot
// 8 adds a ninth in normal mode, while TEDS mode stays at eight with the same hardware.
TEST(KVUSBUnit, ModulesFollowTheModeAndTheOutputExtension)
{
    const struct {
        const char* Name;
        devices::TCalDeviceMode Mode;
        bool OutputModule;
        int Modules;
    } cases[] = {
        {"normal", devices::cdmNormal, false, 8},
        {"normal with an output module", devices::cdmNormal, true, 9},
        {"TEDS mode with an output module", devices::cdmTEDS, true, 8},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        std::map<int, std::uint8_t> modules = {{1, 12}};
        // Slot 8 is the one after the amplifier slots 0 to 7; the type 7 module there is what
        // makes the output entry appear.
        if (c.OutputModule)
            modules[8] = 7;
        TKVUSBUUTTestStation s("RUVARED4", 0, modules);
        ASSERT_TRUE(s.Connect(c.Mode));
        EXPECT_EQ(s.Unit->Modules().Count(), c.Modules);
        for (int i = 0; i < s.Unit->Modules().Count(); ++i)
            EXPECT_EQ(s.Unit->Modules().GetModule(i)->Index(), i);
        // The ninth module is backed by the first entry of the bus's output list. Comparing the
        // pointers proves that it is that very entry and not an equal one.
        if (c.Modules == 9) {
            auto* last = dynamic_cast<TKVUSBModule*>(s.Unit->Modules().GetModule(8));
            ASSERT_NE(last, nullptr);
            EXPECT_EQ(last->AmplStatus(), s.Unit->AmplBus()->AmplOutList().front().get());
        }
        // Connecting again rebuilds the list instead of adding to it.
        ASSERT_TRUE(s.Unit->Connect());
        EXPECT_EQ(s.Unit->Modules().Count(), c.Modules);
        // Taken after the second Connect, so the preview is also checked against the rebuilt
        // module list.
        const devices::TDevicePreviewRequest preview = s.Unit->DevicePreviewRequest();
        if (c.Mode == devices::cdmTEDS) {
            EXPECT_EQ(preview.ClassName, QStringLiteral("TKVIDevicePreview"));
            EXPECT_TRUE(preview.Modules.empty());
        } else {
            EXPECT_EQ(preview.ClassName, QStringLiteral("TKVOrbenDevicePreview"));
            // Eight in both normal cases: the output module is the ninth in Modules() but is not
            // part of the preview.
            ASSERT_EQ(preview.Modules.size(), 8u);
            EXPECT_EQ(preview.Modules[1].ModuleType, 12);
            EXPECT_FALSE(preview.IsHD);
        }
    }
}

// The factory picks the class from the slave alone, and the unit it returns is already connected:
// it is ready and has its modules without a call to Connect here. The station's own unit is not
// used.
TEST(KVUSBUnit, TheFactoryBuildsThisUnitForADeviceOfTheDeviceLayer)
{
    TKVUSBUUTTestStation s("RUVARED4", 0, {{1, 12}});
    ASSERT_NE(s.Slave, nullptr);
    std::unique_ptr<devices::TUnitUnderTest> unit = devices::TUnitUnderTestFactory::CreateInterfaceSlaveUnitUnderTest(s.Slave);
    // The factory returns the base class, so the cast is what shows that the amplifier unit was
    // chosen.
    auto* usb = dynamic_cast<TKVUSBUnitUnderTest*>(unit.get());
    ASSERT_NE(usb, nullptr);
    EXPECT_EQ(static_cast<devices::TKVDaqInterfaceSlave*>(usb->USBInterfaceSlave()), s.Slave);
    EXPECT_TRUE(usb->IsReady());
    EXPECT_EQ(usb->Modules().Count(), 8);
    EXPECT_EQ(usb->Modules().GetModule(1)->ModuleType(), 12);
    EXPECT_EQ(usb->ChannelsCount().AICount(), 8);
}

TEST(KVUSBUnit, ModulesAnswerFromTheirSlots)
{
    TKVUSBUUTTestStation s("RUVARED4", 0, {{1, 12}});
    ASSERT_TRUE(s.Connect());
    devices::TUnitUnderTestModule* empty = s.Unit->Modules().GetModule(0);
    devices::TUnitUnderTestModule* charge = s.Unit->Modules().GetModule(1);
    EXPECT_FALSE(empty->IsValid());
    EXPECT_EQ(charge->ModuleType(), 12);
    EXPECT_EQ(charge->ModuleId(), QStringLiteral("12.%1").arg(charge->ConnectorType()));
    devices::TUnitUnderTestChannelsCount count;
    // An empty slot still counts as one analog input, although its module is not valid.
    empty->GetChannelsCount(count, false);
    EXPECT_EQ(std::vector<int>({count.AICount(), count.AOCount(), count.CNTCount(), count.CANCount()}),
              std::vector<int>({1, 0, 0, 0}));
    // The two indexes just outside the range, -1 and the count itself, give 0 and do not throw.
    EXPECT_EQ(charge->InternalShunt(-1), 0.0F);
    EXPECT_EQ(charge->InternalShunt(charge->InternalShuntCount()), 0.0F);
    // 256 is the first value that does not fit in one byte, and the setting reaches the module as
    // a single byte, so it is refused with a range error.
    EXPECT_THROW(charge->SetCmrSetting(0, 0, true, 256), core::ERangeError);
    EXPECT_THROW(s.Unit->GetAmplStatus(-1), core::ERangeError);

    // An empty slot on a device whose descriptor says HD counts two inputs.
    TKVUSBUUTTestStation hd("RUVARED4", devices::OptHD, {{1, 12}});
    ASSERT_TRUE(hd.Connect());
    hd.Unit->Modules().GetModule(0)->GetChannelsCount(count, false);
    EXPECT_EQ(count.AICount(), 2);
}

// Two type 13 modules make the bus high density, and its list doubles from 8 to 16 entries. Slot n
// then owns the entries 2n and 2n + 1: entry 3 is the second sub-channel of slot 1, which is why
// it shows type 13.
TEST(KVUSBUnit, HighDensityBusShowsTwoEntriesPerSlotAndReachesTheSecondSubChannel)
{
    TKVUSBUUTTestStation s("RUVARED4", 0, {{0, 13}, {1, 13}});
    ASSERT_TRUE(s.Connect());
    TKVAmplModule* bus = s.Unit->AmplBus();
    ASSERT_TRUE(bus->IsHD());
    ASSERT_EQ(bus->AmplList().size(), 16u);
    const devices::TDevicePreviewRequest preview = s.Unit->DevicePreviewRequest();
    EXPECT_EQ(preview.ClassName, QStringLiteral("TKVOrbenDevicePreview"));
    EXPECT_TRUE(preview.IsHD);
    ASSERT_EQ(preview.Modules.size(), 16u);
    EXPECT_EQ(preview.Modules[3].Index, 3);
    EXPECT_EQ(preview.Modules[3].ModuleType, 13);
    EXPECT_TRUE(preview.Modules[3].IsHD);

    // The CMR command goes to the sub-channel the entry stands for.
    devices::TUnitUnderTestModule* slot1 = s.Unit->Modules().GetModule(1);
    // Index 1 reaches sub-channel 1, while 0 and also 2, which lies past the pair, reach
    // sub-channel 0. The values differ so that the last case must replace the 9 left by the one
    // before it with 11; a command that was dropped would show.
    const struct {
        std::int32_t Index;
        std::uint16_t Value;
        int SubChannel;
    } cases[] = {{1, 7, 1}, {0, 9, 0}, {2, 11, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Index);
        EXPECT_TRUE(slot1->SetCmrSetting(0, c.Index, true, c.Value));
        // The module is fetched again in each round, after the command, because the returned
        // object is a copy of the state at that moment.
        const std::optional<station::TSimAmplModule> module = s.Device->Fpga().AmplBus().Module(1);
        ASSERT_TRUE(module.has_value());
        const auto& settings = module->Settings[static_cast<std::size_t>(c.SubChannel)];
        ASSERT_EQ(settings.count(234), 1u);
        EXPECT_EQ(settings.at(234), ampltests::AmplBytes({c.Value}));
    }
}

TEST(KVUSBUnit, HardwareVersionNeedsExactlyFourNumbers)
{
    const struct {
        const char* Text;
        std::array<std::int32_t, 4> Numbers;
    } cases[] = {{"1.2.3.4", {1, 2, 3, 4}}, {"1.2.3", {0, 0, 0, 0}},   {"1.2.x.4", {0, 0, 0, 0}},
                 {"1.2.3.4.5", {0, 0, 0, 0}}, {"1..3.4", {0, 0, 0, 0}},   {"-1.0.0.9", {-1, 0, 0, 9}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Text);
        // Starts from sevens so that the zeros expected for a bad text must have been written and
        // cannot be left over from the initial value.
        std::array<std::int32_t, 4> parts{7, 7, 7, 7};
        TKVUSBModule::SplitHWVersion(QString::fromLatin1(c.Text), parts);
        EXPECT_EQ(parts, c.Numbers);
    }
    // A module answers from its slot's version.
    TKVUSBUUTTestStation s("RUVARED4", 0, {{1, 12}});
    ASSERT_TRUE(s.Connect());
    devices::TUnitUnderTestModule* module = s.Unit->Modules().GetModule(1);
    ASSERT_EQ(module->HWVersion(), QStringLiteral("1.2.3.4"));
    EXPECT_EQ(std::vector<int>({module->HWMajorVersion(), module->PCBVersion(), module->HWAssemblyVersion(),
                                module->HWFrontVersion()}),
              std::vector<int>({1, 2, 3, 4}));
}

// The answer depends on both the slot and the TEDS passed in. The form without arguments asks
// about the device as a whole.
TEST(KVUSBUnit, AdapterCalibrationByModuleTypeAndTeds)
{
    TKVUSBUUTTestStation s("RUVARED4", 0, {{0, 4}, {1, 12}});
    ASSERT_TRUE(s.Connect());
    EXPECT_TRUE(s.Unit->SupportsKVICalibration());
    teds::TTeds empty;
    // Slot 0 holds a type 4 module, for which the TEDS decides: no with an empty one here, yes
    // with the capacitor template below.
    EXPECT_FALSE(s.Unit->SupportsKVICalibration(s.Unit.get(), 0, &empty));
    teds::TTeds capacitor;
    // The first model of the built-in table yields a TEDS on template 9; the assertion on
    // TemplateID guards the cases that follow against a changed table order.
    ASSERT_TRUE(capacitor.KVI_JWQCreate(teds::JWQTypes().front().ModelName));
    ASSERT_EQ(capacitor.TemplateID(), 9);
    EXPECT_TRUE(s.Unit->SupportsKVICalibration(s.Unit.get(), 1, &capacitor));
    EXPECT_TRUE(s.Unit->SupportsKVICalibration(s.Unit.get(), 0, &capacitor));
    // Slot 2 has no module, so the same TEDS that was accepted for slots 0 and 1 does not help.
    // Index 9 is out of range and throws instead of answering no.
    EXPECT_FALSE(s.Unit->SupportsKVICalibration(s.Unit.get(), 2, &capacitor));
    EXPECT_THROW(s.Unit->SupportsKVICalibration(s.Unit.get(), 9, &capacitor), core::ERangeError);
    // A question of the class: a unit without a slave answers it for another unit, through the
    // device layer's interface.
    std::unique_ptr<devices::TUnitUnderTest> other = devices::TUnitUnderTest::Create<TKVUSBUnitUnderTest>();
    EXPECT_TRUE(other->SupportsKVICalibration(s.Unit.get(), 1, &capacitor));
    EXPECT_FALSE(other->SupportsKVICalibration(s.Unit.get(), 0, &empty));
}

// ---- flags -------------------------------------------------------------------------------------

TEST(KVUSBFlags, BitsCountOnlyUnderTheDescriptorKey)
{
    TKVUSBUUTTestStation s("RUVARED4", devices::OptWaterproof | devices::OptEtherCAT, {}, false);
    ASSERT_TRUE(s.Connect());
    devices::TUnitUnderTestProperties& p = s.Unit->Properties();
    EXPECT_FALSE(p.IsWaterproof());
    EXPECT_FALSE(p.IsEtherCAT());
    // HasCAN is true although no option bit counts here, so it does not need a bit to be set.
    EXPECT_TRUE(p.HasCAN());

    // The same option bits under the key the simulated identity brings along, as the counterpart
    // to the device above.
    TKVUSBUUTTestStation keyed("RUVARED4", devices::OptWaterproof | devices::OptEtherCAT);
    ASSERT_TRUE(keyed.Connect());
    EXPECT_TRUE(keyed.Unit->Properties().IsWaterproof());
    EXPECT_TRUE(keyed.Unit->Properties().IsEtherCAT());
}

TEST(KVUSBFlags, SyncConnectorBitMeansOppositeThingsForDeviceThree)
{
    // For VORIV3 the set bit means that the connector is there. For RUVARED4 the set bit means
    // that it is not, and a clear one that it is.
    const struct {
        const char* Text;
        std::uint32_t Options;
        bool HasSync;
    } cases[] = {{"VORIV3", devices::OptSyncConn, true},
                 {"RUVARED4", devices::OptSyncConn, false},
                 {"RUVARED4", 0, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.Text << " " << c.Options);
        TKVUSBUUTTestStation s(c.Text, c.Options);
        s.Connect();
        EXPECT_EQ(s.Unit->Properties().HasSync(), c.HasSync);
    }
}

TEST(KVUSBFlags, SupportsFlagsByDeviceId)
{
    // Properties without a unit must answer with defaults and not follow the null pointer. A pulse
    // width of 0 is then valid and 8192 is not.
    TKVUSBUnitUnderTestProperties orphan(nullptr);
    EXPECT_TRUE(orphan.SupportsDemoFlag());
    EXPECT_FALSE(orphan.SupportsBoxFlag());
    EXPECT_FALSE(orphan.HasAOExtension());
    EXPECT_EQ(orphan.VCXOPulseWidth(), 0);
    EXPECT_FALSE(orphan.GetIsValidVCXOPulseWidth(8192));
    EXPECT_TRUE(orphan.GetIsValidVCXOPulseWidth(0));

    TKVUSBUUTTestStation two("RUVARED2");
    two.Connect();
    EXPECT_FALSE(two.Unit->Properties().SupportsEtherCATFlag());
    EXPECT_TRUE(two.Unit->Properties().SupportsIsolatedFlag());
    EXPECT_FALSE(two.Unit->Properties().SupportsMiniFlag());
    TKVUSBUUTTestStation four("RUVARED4");
    four.Connect();
    EXPECT_TRUE(four.Unit->Properties().SupportsMiniFlag());
    EXPECT_TRUE(four.Unit->Properties().SupportsHDFlag());
    EXPECT_FALSE(four.Unit->Properties().IsHS());
    // The station's FPGA firmware is an Artix-7 one (version ending in 200).
    EXPECT_FALSE(four.Unit->Properties().SupportsEtherCATFlag());
    // Same device text as above, but with a firmware version ending in 100 instead of 200; that
    // difference alone turns the EtherCAT flag on.
    TKVUSBUUTTestStation spartan("RUVARED4", 0, {}, true,
                                 [](station::TSimulatedUsbDevice& ADevice) { ADevice.Fpga().SetFirmwareVersion(7, 3, 13, 100); });
    spartan.Connect();
    EXPECT_TRUE(spartan.Unit->Properties().SupportsEtherCATFlag());
    // Device id 200: what the device layer gives a USB device paired with its EtherCAT interface.
    TKVUSBUUTTestStation paired("RUVARED4");
    ASSERT_NE(paired.Slave, nullptr);
    // Set before Connect, so that the unit works with id 200 from the start. Compared with id 4
    // the mini flag is lost, while the HD flag stays.
    paired.Slave->SetDeviceID(200);
    paired.Connect();
    ASSERT_EQ(paired.Unit->DeviceId(), 200);
    EXPECT_FALSE(paired.Unit->Properties().SupportsMiniFlag());
    EXPECT_TRUE(paired.Unit->Properties().SupportsHDFlag());
    EXPECT_TRUE(paired.Unit->Properties().SupportsCANFD());
    EXPECT_TRUE(paired.Unit->SupportsKVICalibration());
}

} // namespace
} // namespace velmora::amplifiers
