// The USB test-device factory as the engine's chain asks it: the single box and the rack of the
// device layer built into their test devices (labels, names, serial numbers and links of every
// module), the slot class by amplifier module type, the refusals (CAN-over-USB variant, a failed
// attach, ISO 17025 only in normal mode), and the TEDS and clamp roads over the sensor classes.
#include "families/usb/KVUSBTestDeviceFactoryUnit.h"

#include "families/usb/KVUSBSensorClasses.h"
#include "families/usb/Maro43Module.h"
#include "families/usb/OrbenAOModules.h"
#include "families/usb/OrbenCHGModules.h"
#include "families/usb/OrbenIEPEModules.h"
#include "families/usb/OrbenLVModules.h"
#include "families/usb/OrbenMicModule.h"
#include "families/usb/OrbenModule.h"
#include "families/usb/OrbenMotherboard.h"
#include "families/usb/OrbenSTGModules.h"
#include "families/usb/OrbenTestDevices.h"
#include "families/usb/USBRackAmplStation.h"
#include "families/usb/standin/SensorClassesStandIn.h"

#include "core/runtime/Exception.h"
#include "devices/KVDadezMemoryModule.h"
#include "procedure/MarokinFakes.h"
#include "procedure/ProcedureTestHelpers.h"
#include "support/QtPrinters.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <typeindex>
#include <typeinfo>

namespace velmora::families::usb {
namespace {

using namespace velmora::procedure;
namespace station = velmora::platform::station;

// The single box of the device layer (device id 2) as the USB unit under test the device list
// gives the engine.
class TUSBFactoryBox {
public:
    TUSBFactoryBox()
    {
        amplifiers::InstallAmplifierBus();
        devices::devicetests::TDeviceIdentity identity;
        identity.DeviceText = "RUVARED2";
        identity.Serial = 0xD00000C45B01ULL;
        Device = Layer.AddDevice(1, identity);
        Controller = std::make_unique<devices::TKVDaqController>();
        Controller->DaqInterfaces().SetDisableAutodetection(true);
        Layer.Dispatcher.Pump();
        Controller->DaqInterfaces().SetDisableAutodetection(false);
        Controller->Rescan();
        Controller->Update();
        Slave = Controller->Slaves().empty() ? nullptr : Controller->Slaves().front();
        Unit = devices::TUnitUnderTest::Create<amplifiers::TKVUSBUnitUnderTest>();
        Unit->SetInterfaceSlave(Slave);
        Unit->Connect();
    }
    ~TUSBFactoryBox()
    {
        Unit.reset();
        Controller.reset();
        Layer.Dispatcher.Pump();
        devices::SetAmplBusFactory({});
        devices::TUnitUnderTestFactory::ResetUnitUnderTestClasses();
    }
    TUSBFactoryBox(const TUSBFactoryBox&) = delete;
    TUSBFactoryBox& operator=(const TUSBFactoryBox&) = delete;

    devices::devicetests::TDeviceLayerStation Layer;
    std::shared_ptr<station::TSimulatedUsbDevice> Device;
    std::unique_ptr<devices::TKVDaqController> Controller;
    devices::TKVDaqInterfaceSlave* Slave = nullptr;
    std::unique_ptr<amplifiers::TKVUSBUnitUnderTest> Unit;
};

// The factory in the chain's USB slot for the life of the case.
class KVUSBTestDeviceFactoryTest : public proceduretests::ProcedureOptionsFixture {
protected:
    void SetUp() override
    {
        ProcedureOptionsFixture::SetUp();
        InstallUSBTestDeviceFactory();
    }
    void TearDown() override
    {
        FRack.reset();
        TTestDeviceFactory::ResetTestDeviceFactoryClasses();
        ResetKVUSBSensorClasses();
        ProcedureOptionsFixture::TearDown();
    }

    // A rack of the device layer with these plug-in modules (slot 8: the output module).
    amplifiers::TKVUSBUnitUnderTest& NewRack(const usbtests::TUSBRackAmplStation::TSetup& ASetup)
    {
        FRack.reset();
        FRack = std::make_unique<usbtests::TUSBRackAmplStation>(ASetup);
        FRack->Unit->Connect();
        return *FRack->Unit;
    }
    // The message of the exception the chain raises for AUnit, empty when it builds.
    static QString BuildFailure(devices::TUnitUnderTest& AUnit)
    {
        try {
            TTestDeviceFactory::CreateAndBuildTestDevice(&AUnit);
        } catch (const core::Exception& error) {
            return error.Message();
        }
        return QString();
    }

    std::unique_ptr<usbtests::TUSBRackAmplStation> FRack;
};

// ---- The single box

TEST_F(KVUSBTestDeviceFactoryTest, TheSingleBoxBecomesItsTestDeviceWithOneLinkedModule)
{
    TUSBFactoryBox box;
    ASSERT_NE(box.Slave, nullptr);
    box.Unit->SetDeviceIndex(3);
    ASSERT_EQ(box.Unit->UnitUnderTestType(), devices::ddtRI43);

    std::unique_ptr<TTestDevice> device = TTestDeviceFactory::CreateAndBuildTestDevice(box.Unit.get());
    auto* single = dynamic_cast<TMaro43TestDevice*>(device.get());
    ASSERT_NE(single, nullptr);
    EXPECT_EQ(single->InterfaceSlave(), box.Slave);
    EXPECT_EQ(single->UUT(), box.Unit.get());
    ASSERT_EQ(single->Modules().size(), 1u);
    auto* module = dynamic_cast<TMaro43Module*>(single->Modules().front().get());
    ASSERT_NE(module, nullptr);
    EXPECT_EQ(module->ShortIdx(), QStringLiteral("43"));
    EXPECT_EQ(module->LongIdx(), QStringLiteral("1"));
    EXPECT_EQ(module->DeviceIndex, 3);
    EXPECT_EQ(module->DeviceName(), box.Unit->DeviceName());
    EXPECT_EQ(module->ModuleName(), box.Slave->DeviceName());
    EXPECT_FALSE(module->ModuleName().isEmpty());
    EXPECT_EQ(module->DeviceSN(), box.Slave->DeviceSerialNumber());
    EXPECT_FALSE(module->DeviceSN().isEmpty());
    EXPECT_EQ(module->SystemSN(), box.Slave->DeviceSysSerialNumber());
    EXPECT_EQ(module->InterfaceSlave(), box.Slave);
    // The module index stays as the constructor left it.
    EXPECT_EQ(module->ModuleIndex(), TMaro43Module(box.Unit.get()).ModuleIndex());
}

// ---- Attach and the device class

TEST_F(KVUSBTestDeviceFactoryTest, AUnitWithoutItsSlaveIsNotPresentAndOtherUnitsAreNotTaken)
{
    TKVUSBTestDeviceFactory factory;
    // A USB unit whose slave is gone: the attach keeps no slave, the build raises and answers
    // "not present".
    auto orphan = devices::TUnitUnderTest::Create<amplifiers::TKVUSBUnitUnderTest>();
    EXPECT_TRUE(TKVUSBTestDeviceFactory::CanBuild(*orphan));
    try {
        factory.CreateTestDevice(orphan.get());
        ADD_FAILURE() << "no exception";
    } catch (const core::Exception& error) {
        EXPECT_EQ(error.Message(), QStringLiteral("Device not present."));
    }
    EXPECT_EQ(factory.USBInterfaceSlave(), nullptr);
    TOrbenTestDevice someDevice(orphan.get());
    EXPECT_EQ(factory.BuildModules(someDevice), dbsDeviceNotPresent);
    EXPECT_EQ(BuildFailure(*orphan), QStringLiteral("Device not present."));

    // A unit of another transport: not taken, and an attach clears what an earlier one kept.
    TUSBFactoryBox box;
    ASSERT_TRUE(factory.AttachUnitUnderTest(box.Unit.get()));
    EXPECT_EQ(factory.USBInterfaceSlave(), box.Slave);
    auto other = devices::TUnitUnderTest::Create<proceduretests::TMarokinFakeUnit>(devices::ddtOrben, 2);
    EXPECT_FALSE(TKVUSBTestDeviceFactory::CanBuild(*other));
    EXPECT_FALSE(factory.AttachUnitUnderTest(other.get()));
    EXPECT_EQ(factory.USBUUT(), nullptr);
    EXPECT_EQ(factory.USBInterfaceSlave(), nullptr);
    EXPECT_EQ(factory.BuildModules(someDevice), dbsDeviceNotPresent);
    EXPECT_TRUE(someDevice.Modules().empty());
}

// ---- The rack

// The class of a slot module by module type, every type byte 0 .. 45, written from the table of
// types: types without a class (0, 24 to 37, 39, 41, 43 and above) are empty slots.
TEST(KVUSBSlotClasses, EveryModuleTypeByteGetsItsClassAndTheRestAnEmptySlot)
{
    const std::map<int, std::type_index> classes = {
        {1, typeid(TOrbenAccModule)},   {3, typeid(TOrbenHVModule)},      {4, typeid(TOrbenSTGModule)},
        {5, typeid(TOrbenAccPlusModule)}, {6, typeid(TOrbenLVModule)},    {7, typeid(TOrbenAOModule)},
        {12, typeid(TOrbenCHGModule)},  {16, typeid(TOrbenSTG2Module)},   {18, typeid(TOrbenLV2Module)},
        {19, typeid(TOrbenHSCHGModule)}, {22, typeid(TOrbenAcc2Module)},  {23, typeid(TOrbenAcc2Module)},
        {38, typeid(TOrbenZED200Module)}, {40, typeid(TOrbenAO1Module)},
    };
    for (int type = 0; type <= 45; ++type) {
        SCOPED_TRACE(type);
        const auto module = CreateOrbenSlotModule(static_cast<std::uint8_t>(type), 1, false, nullptr);
        ASSERT_NE(module, nullptr);
        const auto expected = classes.find(type);
        EXPECT_EQ(std::type_index(typeid(*module)),
                  expected != classes.end() ? expected->second : std::type_index(typeid(TOrbenEmptyModule)));
    }
}

TEST(KVUSBSlotClasses, TheHardwareMajorVersionPicksTheStrainGaugeGenerationAndTheAOAccuracy)
{
    const struct {
        int Major;
        std::type_index STG;
        bool IncreasedAccuracy;
    } cases[] = {
        {1, typeid(TOrbenSTG2Module), false},
        {2, typeid(TOrbenSTG3Module), true},
        {3, typeid(TOrbenSTG3Module), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Major);
        const auto stg = CreateOrbenSlotModule(16, c.Major, false, nullptr);
        EXPECT_EQ(std::type_index(typeid(*stg)), c.STG);
        const auto ao = CreateOrbenSlotModule(7, c.Major, false, nullptr);
        ASSERT_NE(dynamic_cast<TOrbenAOModule*>(ao.get()), nullptr);
        EXPECT_EQ(static_cast<TOrbenAOModule&>(*ao).HasIncreasedAccuracy(), c.IncreasedAccuracy);
    }
}

TEST_F(KVUSBTestDeviceFactoryTest, TheRackBecomesItsMotherboardThenNineLabelledSlotModules)
{
    usbtests::TUSBRackAmplStation::TSetup setup;
    setup.Slots[0] = usbtests::USBRackModule(4, 2, 1);
    setup.Slots[1] = usbtests::USBRackModule(16, 0, 2);
    setup.Slots[2] = usbtests::USBRackModule(16, 0, 3);
    setup.Slots[2].HWVersion = 0x02000000u; // major version 2
    amplifiers::TKVUSBUnitUnderTest& unit = NewRack(setup);
    ASSERT_NE(FRack->Slave, nullptr);
    unit.SetDeviceIndex(5);
    devices::TKVDadezMemoryModule& memory = FRack->Memory();

    std::unique_ptr<TTestDevice> built = TTestDeviceFactory::CreateAndBuildTestDevice(&unit);
    auto* rack = dynamic_cast<TOrbenTestDevice*>(built.get());
    ASSERT_NE(rack, nullptr);
    EXPECT_EQ(rack->InterfaceSlave(), FRack->Slave);
    EXPECT_EQ(rack->NoOfAIChannels(), unit.ChannelsCount().AICount());
    EXPECT_GE(rack->NoOfAIChannels(), 3);
    ASSERT_EQ(rack->Modules().size(), 10u);

    auto* motherboard = dynamic_cast<TOrbenMotherboard*>(rack->Modules()[0].get());
    ASSERT_NE(motherboard, nullptr) << "the motherboard comes first";
    EXPECT_EQ(motherboard->ShortIdx(), QStringLiteral("M"));
    EXPECT_EQ(motherboard->LongIdx(), QStringLiteral("Motherboard"));
    EXPECT_EQ(motherboard->ModuleIndex(), -1);
    EXPECT_EQ(motherboard->DeviceIndex, 5);
    EXPECT_EQ(motherboard->ModuleName(), FRack->Slave->DeviceName());
    EXPECT_EQ(motherboard->MotherboardSN(), memory.SerialNumber());
    EXPECT_FALSE(motherboard->MotherboardSN().isEmpty());
    EXPECT_EQ(motherboard->SystemSN(), memory.GroupSerialNumber());
    EXPECT_EQ(motherboard->InterfaceSlave(), FRack->Slave);
    EXPECT_FALSE(motherboard->IsHDSlice);

    const std::type_index slotClasses[9] = {typeid(TOrbenSTGModule),   typeid(TOrbenSTG2Module),
                                            typeid(TOrbenSTG3Module),  typeid(TOrbenEmptyModule),
                                            typeid(TOrbenEmptyModule), typeid(TOrbenEmptyModule),
                                            typeid(TOrbenEmptyModule), typeid(TOrbenEmptyModule),
                                            typeid(TOrbenEmptyModule)};
    const char* shortIdx[9] = {"1", "2", "3", "4", "5", "6", "7", "8", "AO"};
    const char* longIdx[9] = {"Module 1", "Module 2", "Module 3", "Module 4", "Module 5",
                              "Module 6", "Module 7", "Module 8", "AO Extension"};
    for (int i = 0; i < 9; ++i) {
        SCOPED_TRACE(i);
        auto* module = dynamic_cast<TOrbenModule*>(rack->Modules()[static_cast<std::size_t>(i) + 1].get());
        ASSERT_NE(module, nullptr);
        EXPECT_EQ(std::type_index(typeid(*module)), slotClasses[i]);
        EXPECT_EQ(module->ShortIdx(), QLatin1String(shortIdx[i]));
        EXPECT_EQ(module->LongIdx(), QLatin1String(longIdx[i]));
        EXPECT_EQ(module->ModuleIndex(), i);
        EXPECT_EQ(module->DeviceIndex, 5);
        EXPECT_EQ(module->DeviceName(), unit.DeviceName());
        EXPECT_EQ(module->MotherboardSN(), memory.SerialNumber());
        EXPECT_EQ(module->SystemSN(), memory.GroupSerialNumber());
        EXPECT_EQ(module->InterfaceSlave(), FRack->Slave);
    }
    // The long display names of the second- and third-generation strain-gauge amplifiers.
    EXPECT_TRUE(rack->Modules()[2]->ModuleName().startsWith(QStringLiteral("ORBEN-STGv2")))
        << rack->Modules()[2]->ModuleName().toStdString();
    EXPECT_TRUE(rack->Modules()[3]->ModuleName().startsWith(QStringLiteral("ORBEN-STGv3")))
        << rack->Modules()[3]->ModuleName().toStdString();
}

TEST_F(KVUSBTestDeviceFactoryTest, ARackWithoutAmplifiersIsItsMotherboardAndTheCANOverUSBVariantIsRefused)
{
    // Device id 3 has no amplifier bus: the motherboard only, valid.
    usbtests::TUSBRackAmplStation::TSetup setup;
    amplifiers::TKVUSBUnitUnderTest& bare = NewRack(setup);
    FRack->Slave->SetDeviceID(3);
    bare.Connect();
    ASSERT_EQ(bare.UnitUnderTestType(), devices::ddtOrben);
    ASSERT_EQ(bare.MaxModulesCount(), 0);
    std::unique_ptr<TTestDevice> built = TTestDeviceFactory::CreateAndBuildTestDevice(&bare);
    ASSERT_NE(dynamic_cast<TOrbenTestDevice*>(built.get()), nullptr);
    ASSERT_EQ(built->Modules().size(), 1u);
    EXPECT_NE(dynamic_cast<TOrbenMotherboard*>(built->Modules().front().get()), nullptr);
    EXPECT_EQ(built->NoOfAIChannels(), bare.ChannelsCount().AICount());
    built.reset();

    // The CAN-over-USB variant of the EtherCAT line: refused before anything is built.
    setup.Options = devices::OptTavrenCANUSB;
    setup.Slots[0] = usbtests::USBRackModule(4);
    amplifiers::TKVUSBUnitUnderTest& can = NewRack(setup);
    ASSERT_TRUE(can.Properties().IsTavrenCANUSB());
    EXPECT_EQ(BuildFailure(can), QStringLiteral("Device not supported."));
    TKVUSBTestDeviceFactory factory;
    std::unique_ptr<TTestDevice> device = factory.CreateTestDevice(&can);
    ASSERT_NE(device, nullptr);
    EXPECT_EQ(factory.BuildModules(*device), dbsDeviceNotSupported);
    EXPECT_TRUE(device->Modules().empty());
}

TEST_F(KVUSBTestDeviceFactoryTest, ISO17025IsAskedOfADeviceCalibratedAsItselfOnly)
{
    // In simulation no device supports an ISO 17025 calibration.
    FOptions.SetISO17025CalibrationEnabled(true);
    FOptions.SetSimulationEnabled(true);
    TUSBFactoryBox box;
    EXPECT_EQ(BuildFailure(*box.Unit), QStringLiteral("ISO 17025 calibration not supported."));
    box.Unit->SetCalDeviceMode(devices::cdmTEDS);
    EXPECT_EQ(BuildFailure(*box.Unit), QString());
    box.Unit->SetCalDeviceMode(devices::cdmCurrentClamps);
    box.Unit->ClampName = QStringLiteral("KV-CT-1000I");
    // The clamp road fails on its own (the stand-in cannot read a clamp), not for ISO 17025.
    EXPECT_EQ(BuildFailure(*box.Unit), QStringLiteral("Device not supported."));
    FOptions.SetISO17025CalibrationEnabled(false);
    box.Unit->SetCalDeviceMode(devices::cdmNormal);
    EXPECT_EQ(BuildFailure(*box.Unit), QString());
}

// ---- Adapter names

TEST(KVUSBAdapterNames, TheFirstTextTheModelNameContainsChoosesTheClass)
{
    const struct {
        const char* Name;
        int Class; // -1: no module
    } cases[] = {
        // The shipped adapter names.
        {"KVI-V-200", acKVI_V200Module},
        {"KVI-V-20", acKVI_V20Module},
        {"KVI-CHG-DC", acKVI_CHG_DC_Module},
        {"KVI-CHG-50", acKVI_CHG50},
        {"KVI-ODU-CHG-50", acKVI_CHG50},
        {"KVI-CHG-100", acKVI_CHG100},
        {"KVI-CHG-DIFF", acKVI_CHG_DIFF},
        {"KVI-NOLVO-1000N", acKVI_NOLVOModule},
        {"KVI-ACC", acKVI_AccModule},
        {"KVI-ACC-20mA", acKVI_AccModule},
        {"KVI-TH-UNI", acKVI_THUModule},
        {"KVI-ODU-TH-UNI", acKVI_THModule}, // not "KVI-TH-UNI", but "-TH"
        {"KVI-TH-K", acKVI_THModule},
        {"KVI-RTD", acKVI_RTDModule},
        {"KVI-5A", acKVI_5AModule},
        {"KVIi-10A", acKVI_10AModule},
        {"KVIi-20A", acKVI_20AModule},
        {"KVI-20mA", acKVI_20mAModule},
        {"CHARGE-CAL-ADAPTER", acChargeCalibrationAdapterModule},
        {"KVI-LVDT", -1},
        {"JWQ-NOT-FOUND", -1},
        // The order: the longer text before its prefix, the DC charge adapter before the other
        // charge names it contains, the old adapters' "-CHA".
        {"KVI-V-2000", acKVI_V200Module},
        {"KVI-CHG-DC-CHA", acKVI_CHG_DC_Module},
        {"JWQ-CHA-10", acKVI_CHG50},
        {"KVI-V-200-CHARGE-CAL", acKVI_V200Module},
        // Case-sensitive.
        {"kvi-v-200", -1},
        {"KVI-th-K", -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        std::uint8_t found = 255;
        const bool matched = FindKVUSBAdapterClass(QString::fromLatin1(c.Name), found);
        EXPECT_EQ(matched, c.Class >= 0);
        if (matched) {
            EXPECT_EQ(int(found), c.Class);
        }
    }
    EXPECT_EQ(KVUSBAdapterModType(QStringLiteral("JWQ-V-12")), mtJWQ);
    EXPECT_EQ(KVUSBAdapterModType(QStringLiteral("KVI-V-200")), mtKVI);
    EXPECT_EQ(KVUSBAdapterModType(QStringLiteral("jwq-V-12")), mtKVI);
}

} // namespace
} // namespace velmora::families::usb
