// The USB test-device factory as the engine's chain asks it: the single box and the rack of the
// device layer built into their test devices (labels, names, serial numbers and links of every
// module), the slot class by amplifier module type, the refusals (CAN-over-USB variant, a failed
// attach, ISO 17025 only in normal mode), and the TEDS and clamp roads over the sensor classes.
#include "families/usb/KVUSBTestDeviceFactoryUnit.h"

#include "families/usb/KVUSBSensorClasses.h"
#include "families/usb/Maro43Module.h"
#include "families/usb/OrbenAOModules.h"
#include "families/usb/OrbenCHGModules.h"
#include "families/usb/OrbenHSIEPEModules.h"
#include "families/usb/OrbenHSLVModules.h"
#include "families/usb/OrbenHSSTGModules.h"
#include "families/usb/OrbenIEPEModules.h"
#include "families/usb/OrbenLVModules.h"
#include "families/usb/OrbenMicModule.h"
#include "families/usb/OrbenModule.h"
#include "families/usb/OrbenMotherboard.h"
#include "families/usb/OrbenSTGMModules.h"
#include "families/usb/OrbenSTGModules.h"
#include "families/usb/OrbenUNIModule.h"
#include "families/usb/OrbenTestDevices.h"
#include "families/usb/USBRackAmplStation.h"
#include "procedure/MarokinTestDeviceUnit.h"

#include "core/runtime/Exception.h"
#include "amplifiers/TedsHelper.h"
#include "devices/KVDadezMemoryModule.h"
#include "platform/station/usb/SimulatedStationModules.h"
#include "procedure/MarokinFakes.h"
#include "procedure/MarokinTestDeviceUnit.h"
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

// The factory in the chain's USB slot for the life of the case.
class KVUSBTestDeviceFactoryTest : public proceduretests::ProcedureOptionsFixture {
protected:
    // Base setup runs first and the factory is installed after it. The chain keeps its factory
    // classes in static state, so what is installed here outlives the fixture object unless
    // TearDown undoes it.
    void SetUp() override
    {
        ProcedureOptionsFixture::SetUp();
        InstallUSBTestDeviceFactory();
    }
    void TearDown() override
    {
        // Releases the rack before the base fixture is torn down, so its destructor still runs
        // with the options in place. Left to the member's own destruction, it would go after
        // TearDown had finished.
        FRack.reset();
        // The factory chain and the sensor classes are both shared between cases. Without these
        // two resets a later case that expects "Device not supported." could find classes left
        // over from this one.
        TTestDeviceFactory::ResetTestDeviceFactoryClasses();
        ResetKVUSBSensorClasses();
        ProcedureOptionsFixture::TearDown();
    }

    // A rack of the device layer with these plug-in modules (slot 8: the output module).
    amplifiers::TKVUSBUnitUnderTest& NewRack(const usbtests::TUSBRackAmplStation::TSetup& ASetup)
    {
        // Assigning directly in the next line would build the new station while the old one still
        // existed, because the old object is freed after the new one is made. The reset also ends
        // the life of the unit an earlier NewRack returned, so references from that call must not
        // be used again.
        FRack.reset();
        FRack = std::make_unique<usbtests::TUSBRackAmplStation>(ASetup);
        FRack->Unit->Connect();
        // The unit belongs to FRack, so the reference holds until the next NewRack, NewSingleBox
        // or TearDown.
        return *FRack->Unit;
    }
    // The station's device made the single box: it takes device id 2 after the connect, as the
    // racks of USBRackFixture take theirs.
    amplifiers::TKVUSBUnitUnderTest& NewSingleBox()
    {
        amplifiers::TKVUSBUnitUnderTest& unit = NewRack({});
        // NewRack has already connected the unit under the station's own device id, so changing
        // the id on the slave is not enough. The second Connect makes the unit take id 2, after
        // which its type is ddtRI43.
        FRack->Slave->SetDeviceID(2);
        unit.Connect();
        return unit;
    }
    // The message of the exception the chain raises for AUnit, empty when it builds.
    static QString BuildFailure(devices::TUnitUnderTest& AUnit)
    {
        // The device from a successful build is a temporary and is destroyed at once, so calling
        // this leaves nothing to clean up. An exception that is not a core::Exception passes
        // through and fails the case instead of being reported as a message.
        try {
            TTestDeviceFactory::CreateAndBuildTestDevice(&AUnit);
        } catch (const core::Exception& error) {
            return error.Message();
        }
        return QString();
    }

    // Owns the unit and the slave that the built test devices point to. Devices held in a case's
    // local variables are destroyed before TearDown runs, and so before the rack they refer to.
    std::unique_ptr<usbtests::TUSBRackAmplStation> FRack;
};

// ---- The single box

TEST_F(KVUSBTestDeviceFactoryTest, TheSingleBoxBecomesItsTestDeviceWithOneLinkedModule)
{
    amplifiers::TKVUSBUnitUnderTest& unit = NewSingleBox();
    devices::TKVDaqInterfaceSlave* slave = FRack->Slave;
    ASSERT_NE(slave, nullptr);
    // Set before the build, because the module receives the index while it is being built. A value
    // other than zero means that a module field merely initialised to zero cannot pass the
    // DeviceIndex check below.
    unit.SetDeviceIndex(3);
    ASSERT_EQ(unit.UnitUnderTestType(), devices::ddtRI43);

    std::unique_ptr<TTestDevice> device = TTestDeviceFactory::CreateAndBuildTestDevice(&unit);
    auto* single = dynamic_cast<TMaro43TestDevice*>(device.get());
    ASSERT_NE(single, nullptr);
    EXPECT_EQ(single->InterfaceSlave(), slave);
    EXPECT_EQ(single->UUT(), &unit);
    ASSERT_EQ(single->Modules().size(), 1u);
    auto* module = dynamic_cast<TMaro43Module*>(single->Modules().front().get());
    ASSERT_NE(module, nullptr);
    EXPECT_EQ(module->ShortIdx(), QStringLiteral("43"));
    EXPECT_EQ(module->LongIdx(), QStringLiteral("1"));
    EXPECT_EQ(module->DeviceIndex, 3);
    EXPECT_EQ(module->DeviceName(), unit.DeviceName());
    EXPECT_EQ(module->ModuleName(), slave->DeviceName());
    // Guards the comparison above it: two empty names would be equal too, and the check would then
    // say nothing about the name having been carried over. The serial number gets the same guard.
    EXPECT_FALSE(module->ModuleName().isEmpty());
    EXPECT_EQ(module->DeviceSN(), slave->DeviceSerialNumber());
    EXPECT_FALSE(module->DeviceSN().isEmpty());
    EXPECT_EQ(module->SystemSN(), slave->DeviceSysSerialNumber());
    EXPECT_EQ(module->InterfaceSlave(), slave);
    // The module index stays as the constructor left it.
    EXPECT_EQ(module->ModuleIndex(), TMaro43Module(&unit).ModuleIndex());
}

// ---- Attach and the device class

TEST_F(KVUSBTestDeviceFactoryTest, AUnitWithoutItsSlaveIsNotPresentAndOtherUnitsAreNotTaken)
{
    // The factory is used directly here, besides the chain, so that the slave it keeps and the
    // status of BuildModules can be seen. The chain shows a failure as an exception message and
    // nothing in between.
    TKVUSBTestDeviceFactory factory;
    // A USB unit whose slave is gone: the attach keeps no slave, the build raises and answers
    // "not present".
    auto orphan = devices::TUnitUnderTest::Create<amplifiers::TKVUSBUnitUnderTest>();
    EXPECT_TRUE(TKVUSBTestDeviceFactory::CanBuild(*orphan));
    try {
        // Caught by hand so that the message can be compared as well as the fact that something
        // was raised. ADD_FAILURE reports the case in which the call returns normally.
        factory.CreateTestDevice(orphan.get());
        ADD_FAILURE() << "no exception";
    } catch (const core::Exception& error) {
        EXPECT_EQ(error.Message(), QStringLiteral("Device not present."));
    }
    EXPECT_EQ(factory.USBInterfaceSlave(), nullptr);
    // A bare rack device that serves as the target for BuildModules. It is reused after the second
    // refused attach, and its module list is still empty at the end, so neither refusal leaves
    // modules behind.
    TOrbenTestDevice someDevice(orphan.get());
    EXPECT_EQ(factory.BuildModules(someDevice), dbsDeviceNotPresent);
    EXPECT_EQ(BuildFailure(*orphan), QStringLiteral("Device not present."));

    // A unit of another transport: not taken, and an attach clears what an earlier one kept.
    amplifiers::TKVUSBUnitUnderTest& box = NewSingleBox();
    // This attach has to succeed first, otherwise the factory would hold no unit and no slave for
    // the failing attach below to clear.
    ASSERT_TRUE(factory.AttachUnitUnderTest(&box));
    EXPECT_EQ(factory.USBInterfaceSlave(), FRack->Slave);
    auto other = devices::TUnitUnderTest::Create<proceduretests::TMarokinFakeUnit>(devices::ddtOrben, 2);
    EXPECT_FALSE(TKVUSBTestDeviceFactory::CanBuild(*other));
    EXPECT_FALSE(factory.AttachUnitUnderTest(other.get()));
    // A failed attach must drop both pointers. If the slave of the earlier box stayed, the factory
    // would still refer to a device that does not belong to the unit it was last asked about.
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
    // Types 22 and 23 share one class, and the other keys each have their own. std::type_index is
    // used as the value because std::type_info itself cannot be copied into a container.
    const std::map<int, std::type_index> classes = {
        {1, typeid(TOrbenAccModule)},        {2, typeid(TOrbenSTGMModule)},     {3, typeid(TOrbenHVModule)},
        {4, typeid(TOrbenSTGModule)},        {5, typeid(TOrbenAccPlusModule)},  {6, typeid(TOrbenLVModule)},
        {7, typeid(TOrbenAOModule)},         {8, typeid(TOrbenSTGM2Module)},    {9, typeid(TOrbenHDSTGSModule)},
        {10, typeid(TOrbenHSAccModule)},     {11, typeid(TOrbenHSAccPlusModule)}, {12, typeid(TOrbenCHGModule)},
        {13, typeid(TOrbenHDLVModule)},      {14, typeid(TOrbenHSSTGModule)},   {15, typeid(TOrbenHSHVModule)},
        {16, typeid(TOrbenSTG2Module)},      {17, typeid(TOrbenHSLVModule)},    {18, typeid(TOrbenLV2Module)},
        {19, typeid(TOrbenHSCHGModule)},     {20, typeid(TOrbenHDAccModule)},   {21, typeid(TOrbenSTGM3Module)},
        {22, typeid(TOrbenAcc2Module)},      {23, typeid(TOrbenAcc2Module)},    {38, typeid(TOrbenZED200Module)},
        {40, typeid(TOrbenAO1Module)},       {42, typeid(TOrbenUNIModule)},
    };
    // The loop runs beyond 42, the highest type with a class, so that 43, 44 and 45 are seen to
    // give an empty slot and not a null pointer.
    for (int type = 0; type <= 45; ++type) {
        SCOPED_TRACE(type);
        // Major version 1 matters for type 16: it gives TOrbenSTG2Module as the map expects,
        // whereas version 2 or 3 would give TOrbenSTG3Module, as the next case shows.
        const auto module = CreateOrbenSlotModule(static_cast<std::uint8_t>(type), 1, false, nullptr);
        ASSERT_NE(module, nullptr);
        // Looked up with find and not with operator[], which would need a default value that
        // std::type_index does not have. A type missing from the map falls through to
        // TOrbenEmptyModule below.
        const auto expected = classes.find(type);
        // Applied to the dereferenced pointer, typeid names the object's actual class. A
        // dynamic_cast would also accept a derived class, and so could not tell apart two
        // amplifier generations where one derives from the other.
        EXPECT_EQ(std::type_index(typeid(*module)),
                  expected != classes.end() ? expected->second : std::type_index(typeid(TOrbenEmptyModule)));
    }
}

TEST(KVUSBSlotClasses, TheHardwareMajorVersionPicksTheStrainGaugeGenerationAndTheAOAccuracy)
{
    // The strain-gauge multi module (type 2 only) learns whether the rack has the output extension.
    for (const bool extension : {false, true}) {
        const auto stgm = CreateOrbenSlotModule(2, 1, extension, nullptr);
        // Type 2 hands the extension flag through, so it follows the loop value. Type 8 is created
        // with the flag set to true in the next line and still answers false, since its class does
        // not take it over.
        EXPECT_EQ(static_cast<TOrbenSTGMModule&>(*stgm).HasAOExtension(), extension);
        EXPECT_FALSE(static_cast<TOrbenSTGMModule&>(*CreateOrbenSlotModule(8, 1, true, nullptr)).HasAOExtension());
    }
    // The two columns follow different rules. The strain-gauge class changes at version 2 and
    // stays changed at 3, while the accuracy flag of the output module is true at version 2 and
    // false again at 3, so it cannot be tested as "2 or higher".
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
        // Checks the class before the static_cast in the next line, which makes no check of its
        // own and would be undefined behaviour on an object of another class.
        ASSERT_NE(dynamic_cast<TOrbenAOModule*>(ao.get()), nullptr);
        EXPECT_EQ(static_cast<TOrbenAOModule&>(*ao).HasIncreasedAccuracy(), c.IncreasedAccuracy);
    }
}

TEST_F(KVUSBTestDeviceFactoryTest, TheRackBecomesItsMotherboardThenNineLabelledSlotModules)
{
    usbtests::TUSBRackAmplStation::TSetup setup;
    setup.Slots[0] = usbtests::USBRackModule(4, 2, 1);
    setup.Slots[1] = usbtests::USBRackModule(16, 0, 2);
    // Slots 1 and 2 carry the same type byte 16. The version set in the next line is what makes
    // slot 2 a TOrbenSTG3Module while slot 1 becomes a TOrbenSTG2Module.
    setup.Slots[2] = usbtests::USBRackModule(16, 0, 3);
    setup.Slots[2].HWVersion = 0x02000000u; // major version 2
    setup.Slots[3] = usbtests::USBRackModule(30, 0, 4); // a type without a class
    amplifiers::TKVUSBUnitUnderTest& unit = NewRack(setup);
    ASSERT_NE(FRack->Slave, nullptr);
    unit.SetDeviceIndex(5);
    devices::TKVDadezMemoryModule& memory = FRack->Memory();

    std::unique_ptr<TTestDevice> built = TTestDeviceFactory::CreateAndBuildTestDevice(&unit);
    auto* rack = dynamic_cast<TOrbenTestDevice*>(built.get());
    ASSERT_NE(rack, nullptr);
    EXPECT_EQ(rack->InterfaceSlave(), FRack->Slave);
    EXPECT_EQ(rack->NoOfAIChannels(), unit.ChannelsCount().AICount());
    // The comparison above would also hold with zero on both sides. The lower bound proves that
    // the channels of the three strain-gauge amplifiers in slots 0 to 2 were counted.
    EXPECT_GE(rack->NoOfAIChannels(), 3);
    // One motherboard, eight plug-in slots and the output extension. Empty slots count too, so the
    // position in the list is fixed: slot i is found at i + 1 whatever is plugged in.
    ASSERT_EQ(rack->Modules().size(), 10u);

    auto* motherboard = dynamic_cast<TOrbenMotherboard*>(rack->Modules()[0].get());
    ASSERT_NE(motherboard, nullptr) << "the motherboard comes first";
    EXPECT_EQ(motherboard->ShortIdx(), QStringLiteral("M"));
    EXPECT_EQ(motherboard->LongIdx(), QStringLiteral("Motherboard"));
    // The motherboard stands outside the slot numbering, which runs from 0 to 8. Its position in
    // the list is 0 but its module index is -1.
    EXPECT_EQ(motherboard->ModuleIndex(), -1);
    EXPECT_EQ(motherboard->DeviceIndex, 5);
    EXPECT_EQ(motherboard->ModuleName(), FRack->Slave->DeviceName());
    // The serial numbers come from the descriptor memory, the module name above from the slave.
    // The slot modules below carry the same two numbers as the motherboard.
    EXPECT_EQ(motherboard->MotherboardSN(), memory.SerialNumber());
    EXPECT_FALSE(motherboard->MotherboardSN().isEmpty());
    EXPECT_EQ(motherboard->SystemSN(), memory.GroupSerialNumber());
    EXPECT_EQ(motherboard->InterfaceSlave(), FRack->Slave);
    EXPECT_FALSE(motherboard->IsHDSlice);

    // Slot 3 holds type 30, which has no class, and slots 4 to 7 and the output slot hold nothing.
    // Both situations end in the same TOrbenEmptyModule.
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
        // The + 1 steps over the motherboard. The cast succeeds for the empty slots too, so they
        // carry the same labels, serial numbers and links as the occupied ones.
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
    // List position 3 is slot 2, the amplifier with major version 2. Just the beginning of the
    // name is compared, so what follows the generation is left open here.
    EXPECT_TRUE(rack->Modules()[3]->ModuleName().startsWith(QStringLiteral("ORBEN-STGv3")))
        << rack->Modules()[3]->ModuleName().toStdString();
}

TEST_F(KVUSBTestDeviceFactoryTest, ATwoChannelAmplifierMakesTheMotherboardAnHDSlice)
{
    usbtests::TUSBRackAmplStation::TSetup setup;
    // Type 9 sits in the second slot with the first one empty, so the build has to look beyond
    // slot 0 to recognise the slice. The module then appears at list position 2, after the
    // motherboard and the empty slot.
    setup.Slots[1] = usbtests::USBRackModule(9, 0, 1);
    amplifiers::TKVUSBUnitUnderTest& unit = NewRack(setup);
    ASSERT_FALSE(FRack->Memory().IsHD()) << "the bus tells, not the descriptor memory";
    std::unique_ptr<TTestDevice> built = TTestDeviceFactory::CreateAndBuildTestDevice(&unit);
    ASSERT_EQ(built->Modules().size(), 10u);
    EXPECT_TRUE(static_cast<TOrbenMotherboard&>(*built->Modules()[0]).IsHDSlice);
    EXPECT_EQ(std::type_index(typeid(*built->Modules()[2])), std::type_index(typeid(TOrbenHDSTGSModule)));
}

TEST_F(KVUSBTestDeviceFactoryTest, ARackWithoutAmplifiersIsItsMotherboardAndTheCANOverUSBVariantIsRefused)
{
    // Device id 3 has no amplifier bus: the motherboard only, valid.
    usbtests::TUSBRackAmplStation::TSetup setup;
    amplifiers::TKVUSBUnitUnderTest& bare = NewRack(setup);
    FRack->Slave->SetDeviceID(3);
    bare.Connect();
    ASSERT_EQ(bare.UnitUnderTestType(), devices::ddtOrben);
    // A module count of zero leaves out the slot modules altogether. The list below therefore has
    // one entry and not ten, without empty slots and without the output extension.
    ASSERT_EQ(bare.MaxModulesCount(), 0);
    std::unique_ptr<TTestDevice> built = TTestDeviceFactory::CreateAndBuildTestDevice(&bare);
    ASSERT_NE(dynamic_cast<TOrbenTestDevice*>(built.get()), nullptr);
    ASSERT_EQ(built->Modules().size(), 1u);
    EXPECT_NE(dynamic_cast<TOrbenMotherboard*>(built->Modules().front().get()), nullptr);
    EXPECT_EQ(built->NoOfAIChannels(), bare.ChannelsCount().AICount());
    // The device points to the rack's unit and slave, so it must go before the next NewRack
    // destroys them. The reference named bare ends there as well.
    built.reset();

    // The CAN-over-USB variant of the EtherCAT line: refused before anything is built.
    setup.Options = devices::OptTavrenCANUSB;
    // An ordinary type-4 amplifier is plugged in so that there is a module that could be built.
    // The empty module list at the end then results from the refusal and not from an empty rack.
    setup.Slots[0] = usbtests::USBRackModule(4);
    amplifiers::TKVUSBUnitUnderTest& can = NewRack(setup);
    ASSERT_TRUE(can.Properties().IsTavrenCANUSB());
    EXPECT_EQ(BuildFailure(can), QStringLiteral("Device not supported."));
    TKVUSBTestDeviceFactory factory;
    // Creating the device still succeeds for this variant. The refusal comes from BuildModules,
    // which returns its status with no module added, and the chain reports it as "Device not
    // supported."
    std::unique_ptr<TTestDevice> device = factory.CreateTestDevice(&can);
    ASSERT_NE(device, nullptr);
    EXPECT_EQ(factory.BuildModules(*device), dbsDeviceNotSupported);
    EXPECT_TRUE(device->Modules().empty());
}

// Declared ahead of its body, which needs the test's own device and module classes defined further
// down.
TKVUSBSensorClasses TestAdapterClasses();

TEST_F(KVUSBTestDeviceFactoryTest, ISO17025IsAskedOfADeviceCalibratedAsItselfOnly)
{
    // In simulation no device supports an ISO 17025 calibration.
    FOptions.SetISO17025CalibrationEnabled(true);
    // The request has two switches, one on the options and one in the calibration settings. They
    // are set together here and cleared together before the last build of the case.
    FOptions.ISO17025Calibration().Enabled = true;
    FOptions.SetSimulationEnabled(true);
    amplifiers::TKVUSBUnitUnderTest& box = NewSingleBox();
    EXPECT_EQ(BuildFailure(box), QStringLiteral("ISO 17025 calibration not supported."));
    // The same unit is reused with its mode changed, and the next build follows the new mode. The
    // adapter classes have to be installed as well, or the TEDS road would refuse the unit for a
    // reason unrelated to ISO 17025.
    box.SetCalDeviceMode(devices::cdmTEDS);
    SetKVUSBSensorClasses(TestAdapterClasses());
    EXPECT_EQ(BuildFailure(box), QString());
    ResetKVUSBSensorClasses();
    box.SetCalDeviceMode(devices::cdmCurrentClamps);
    box.ClampName = QStringLiteral("KV-CT-1000I");
    // The clamp road fails on its own (the stand-in cannot read a clamp), not for ISO 17025.
    EXPECT_EQ(BuildFailure(box), QStringLiteral("Device not supported."));
    FOptions.SetISO17025CalibrationEnabled(false);
    FOptions.ISO17025Calibration().Enabled = false;
    box.SetCalDeviceMode(devices::cdmNormal);
    // Simulation is still switched on at this point. The normal build succeeds now that the
    // request is withdrawn, so the first refusal came from the request and not from simulation
    // alone.
    EXPECT_EQ(BuildFailure(box), QString());
}

// ---- Adapter names

TEST(KVUSBAdapterNames, TheFirstTextTheModelNameContainsChoosesTheClass)
{
    // Class is an int and not a byte so that -1 can stand for "no module" next to the class
    // numbers.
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
        {"QRN-PEL-ADAPTER", acChargeCalibrationAdapterModule},
        {"KVI-LVDT", -1},
        {"JWQ-NOT-FOUND", -1},
        // The order: the longer text before its prefix, the DC charge adapter before the other
        // charge names it contains, the old adapters' "-CHA".
        {"KVI-V-2000", acKVI_V200Module},
        {"KVI-CHG-DC-CHA", acKVI_CHG_DC_Module},
        {"JWQ-CHA-10", acKVI_CHG50},
        {"KVI-V-200-QRN-PEL-ADAPTER", acKVI_V200Module},
        // Case-sensitive.
        {"kvi-v-200", -1},
        {"KVI-th-K", -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        // Preset so that a match which did not write its result would be compared as 255 and not
        // as an uninitialised byte.
        std::uint8_t found = 255;
        // The search looks for a text inside the name, in a fixed order.
        // "KVI-V-200-QRN-PEL-ADAPTER" contains the texts of two classes and gives
        // acKVI_V200Module, so reordering the table would change results.
        const bool matched = FindKVUSBAdapterClass(QString::fromLatin1(c.Name), found);
        EXPECT_EQ(matched, c.Class >= 0);
        // The class is compared after a match alone; for a name without a class the content of
        // found is not part of what is checked.
        if (matched) {
            EXPECT_EQ(int(found), c.Class);
        }
    }
    // The type is determined separately from the class. "JWQ" in the name gives mtJWQ, and mtKVI
    // is the fallback: the lower-case "jwq-V-12" contains neither spelling and still gives mtKVI.
    EXPECT_EQ(KVUSBAdapterModType(QStringLiteral("JWQ-V-12")), mtJWQ);
    EXPECT_EQ(KVUSBAdapterModType(QStringLiteral("KVI-V-200")), mtKVI);
    EXPECT_EQ(KVUSBAdapterModType(QStringLiteral("jwq-V-12")), mtKVI);
}

// ---- The TEDS and clamp roads

// The adapter classes as the adapter library would install them: a TEDS device that keeps its
// helper, and a module that keeps its links and the registry entry that created it.
class TTestTedsDevice : public TMarokinInterfaceSlaveTestDevice, public IKVUSBTedsTestDevice {
public:
    using TMarokinInterfaceSlaveTestDevice::TMarokinInterfaceSlaveTestDevice;
    void SetTedsHelper(amplifiers::TTedsHelper* AValue) override { FTedsHelper = AValue; }
    amplifiers::TTedsHelper* TedsHelper() const { return FTedsHelper; }
    QString GetDefaultProject() const override { return QString(); }
    QString GetDefaultSetup() const override { return QString(); }

private:
    amplifiers::TTedsHelper* FTedsHelper = nullptr;
};

class TTestAdapterModule : public TDeviceModule, public IKVUSBAdapterModule {
public:
    // AClass is the index of the registry entry that made the module, or -1 when the object is a
    // TRecordingSensorModule, which does not come from the adapter table.
    TTestAdapterModule(devices::TUnitUnderTest* AUUT, int AClass) : FUnitUnderTest(AUUT), Class(AClass) {}
    void SetModType(TModType AValue) override { FModType = AValue; }
    void SetTeds(teds::TTeds* AValue) override { FTeds = AValue; }
    void SetTedsHelper(amplifiers::TTedsHelper* AValue) override { FTedsHelper = AValue; }
    void SetInterfaceSlave(devices::TKVDaqInterfaceSlave* AValue) override { FInterfaceSlave = AValue; }
    void SetUnitUnderTest(devices::TUnitUnderTest* AValue) override { FUnitUnderTest = AValue; }
    TModType ModType() const { return FModType; }
    teds::TTeds* Teds() const { return FTeds; }
    amplifiers::TTedsHelper* TedsHelper() const { return FTedsHelper; }
    devices::TKVDaqInterfaceSlave* InterfaceSlave() const { return FInterfaceSlave; }
    devices::TUnitUnderTest* UnitUnderTest() const { return FUnitUnderTest; }
    QString GetSerialNumber() const override { return QString(); }
    QString GetReportFolder() const override { return QString(); }
    QString ClassName() const override { return QStringLiteral("TTestAdapterModule"); }

private:
    // Starts at mtJWQ on purpose for the check: the TEDS case expects mtKVI, which can be there
    // only if SetModType was called.
    TModType FModType = mtJWQ;
    teds::TTeds* FTeds = nullptr;
    amplifiers::TTedsHelper* FTedsHelper = nullptr;
    devices::TKVDaqInterfaceSlave* FInterfaceSlave = nullptr;
    devices::TUnitUnderTest* FUnitUnderTest = nullptr;

public:
    const int Class;
};

TKVUSBSensorClasses TestAdapterClasses()
{
    // The clamp entries stay unset, so with these classes alone the TEDS road works and the clamp
    // road is refused.
    TKVUSBSensorClasses classes;
    classes.TEDSTestDevice = [](devices::TUnitUnderTest* AUUT) -> std::unique_ptr<TTestDevice> {
        return std::make_unique<TTestTedsDevice>(AUUT);
    };
    for (std::size_t i = 0; i < classes.AdapterModules.size(); ++i)
        classes.AdapterModules[i] = [i](devices::TUnitUnderTest* AUUT) -> std::unique_ptr<TDeviceModule> {
            // The index is captured by value because the function runs long after the loop has
            // ended. It equals the position in the array, so a module's Class can be compared
            // directly with the adapter class constants.
            return std::make_unique<TTestAdapterModule>(AUUT, int(i));
        };
    return classes;
}

// A sensor module class of the test: counts its objects and records its links and calls.
class TRecordingSensorModule : public TTestAdapterModule, public IKVUSBClampModule {
public:
    explicit TRecordingSensorModule(devices::TUnitUnderTest* AUUT) : TTestAdapterModule(AUUT, -1)
    {
        // Created counts upwards and Alive drops again in the destructor. Together they separate a
        // module that was made and freed from one that was not made at all.
        ++Created;
        ++Alive;
    }
    ~TRecordingSensorModule() override { --Alive; }
    void SetTedsHelper(amplifiers::TTedsHelper* AValue) override
    {
        // Passing the helper on keeps TedsHelper() of the base working, which the high-current
        // case reads. The copy in ClampTedsHelper is the one the standard-station case reads.
        TTestAdapterModule::SetTedsHelper(AValue);
        ClampTedsHelper = AValue;
    }
    void SetInterfaceSlave(devices::TKVDaqInterfaceSlave* AValue) override
    {
        TTestAdapterModule::SetInterfaceSlave(AValue);
    }
    bool InitiateModule(std::int32_t AChannel) override
    {
        // Recorded before the answer is given, so the channel is kept even when the initiation is
        // set to fail.
        InitiatedChannel = AChannel;
        return Initiates;
    }

    amplifiers::TTedsHelper* ClampTedsHelper = nullptr;
    // Channels count from 0, so -1 shows that InitiateModule has not been called.
    std::int32_t InitiatedChannel = -1;
    // Static because the factory creates the module inside the build, where the test has no object
    // yet to set up. The counters also have to remain readable after the object is gone.
    static inline bool Initiates = true;
    static inline int Created = 0;
    static inline int Alive = 0;
};

TKVUSBSensorModuleCreate RecordingSensorModule()
{
    return [](devices::TUnitUnderTest* AUUT) -> std::unique_ptr<TDeviceModule> {
        return std::make_unique<TRecordingSensorModule>(AUUT);
    };
}

// The clamp device class of the test (the clamp classes are the sensor-adapter library's).
class TRecordingClampDevice : public TMarokinInterfaceSlaveTestDevice {
public:
    using TMarokinInterfaceSlaveTestDevice::TMarokinInterfaceSlaveTestDevice;
    QString GetDefaultProject() const override { return QString(); }
    QString GetDefaultSetup() const override { return QString(); }
};

// The clamp device and the reference transducer "KV-CT-1000I" as recording classes.
void InstallRecordingClampClasses(TKVUSBSensorClasses& AClasses)
{
    // Just the clamp device and the reference transducer are replaced. Entries the caller has
    // filled in, such as ClampDataName or GetCurrentClampList, are left as they are.
    AClasses.CurrentClampTestDevice = [](devices::TUnitUnderTest* AUUT) -> std::unique_ptr<TTestDevice> {
        return std::make_unique<TRecordingClampDevice>(AUUT);
    };
    AClasses.HighCurrentClamp = {QStringLiteral("KV-CT-1000I"), RecordingSensorModule()};
}

class KVUSBSensorRoadsTest : public KVUSBTestDeviceFactoryTest {
protected:
    void SetUp() override
    {
        KVUSBTestDeviceFactoryTest::SetUp();
        // These statics keep their values from one case to the next, and one case ends with
        // Initiates set to false, so they are put back before each case of this fixture.
        TRecordingSensorModule::Initiates = true;
        TRecordingSensorModule::Created = 0;
        TRecordingSensorModule::Alive = 0;
    }
    // The rack with the station's modules: an accelerometer TEDS on input 0 and a charge
    // calibration adapter on input 1, read as the device list reads them; the unit in mode AMode.
    amplifiers::TKVUSBUnitUnderTest& StationCarrier(devices::TCalDeviceMode AMode)
    {
        usbtests::TUSBRackAmplStation::TSetup setup;
        // The modules are plugged in through the hook and not through setup.Slots, so that they
        // are in place by the time NewRack connects the unit.
        setup.BeforeConnect = [](station::TSimulatedUsbDevice& ADevice) {
            station::PlugStationAmplifierModules(ADevice.Fpga().AmplBus());
        };
        amplifiers::TKVUSBUnitUnderTest& unit = NewRack(setup);
        // Needs the connected unit and has to come before the build: the factory works from the
        // TEDS found here, which the cases see through helper->Found and helper->Teds.
        unit.ReadTEDS();
        unit.SetCalDeviceMode(AMode);
        return unit;
    }
};

TEST_F(KVUSBSensorRoadsTest, InTEDSModeEachInputWithAnAdapterTEDSGetsItsLinkedModule)
{
    amplifiers::TKVUSBUnitUnderTest& unit = StationCarrier(devices::cdmTEDS);
    amplifiers::TTedsHelper* helper = amplifiers::TedsHelperOf(unit);
    ASSERT_NE(helper, nullptr);
    // Inputs 0 and 1 both have a TEDS and input 2 has none. Having two found but one adapter
    // module expected shows that a TEDS alone does not produce a module.
    ASSERT_TRUE(helper->Found(0));
    ASSERT_TRUE(helper->Found(1));
    ASSERT_FALSE(helper->Found(2));

    // Without the adapter library's classes the carrier is not calibrated in this mode.
    EXPECT_EQ(BuildFailure(unit), QStringLiteral("Device not supported."));

    // The unit that was refused a moment ago is now accepted without reconnecting, so the classes
    // are looked up at build time.
    SetKVUSBSensorClasses(TestAdapterClasses());
    std::unique_ptr<TTestDevice> built = TTestDeviceFactory::CreateAndBuildTestDevice(&unit);
    auto* device = dynamic_cast<TTestTedsDevice*>(built.get());
    ASSERT_NE(device, nullptr);
    EXPECT_EQ(device->InterfaceSlave(), FRack->Slave);
    EXPECT_EQ(device->TedsHelper(), helper);
    // The accelerometer's own TEDS names no adapter; the charge calibration adapter's type row
    // is the table's "QRN-PEL-ADAPTER".
    ASSERT_EQ(device->Modules().size(), 1u);
    auto* adapter = dynamic_cast<TTestAdapterModule*>(device->Modules().front().get());
    ASSERT_NE(adapter, nullptr);
    EXPECT_EQ(adapter->Class, int(acChargeCalibrationAdapterModule));
    // The index is the input and not the position in the list: this module is the first entry, yet
    // it has index 1 for input 1. The labels count from one, which gives "2" and "TEDS 2".
    EXPECT_EQ(adapter->ModuleIndex(), 1);
    EXPECT_EQ(adapter->ShortIdx(), QStringLiteral("2"));
    EXPECT_EQ(adapter->LongIdx(), QStringLiteral("TEDS 2"));
    EXPECT_EQ(adapter->ModuleName(), QStringLiteral("QRN-PEL-ADAPTER"));
    EXPECT_EQ(adapter->ModType(), mtKVI);
    EXPECT_EQ(adapter->Teds(), helper->Teds(1));
    EXPECT_EQ(adapter->TedsHelper(), helper);
    EXPECT_EQ(adapter->InterfaceSlave(), FRack->Slave);
    EXPECT_EQ(adapter->UnitUnderTest(), &unit);

    // An adapter whose class is not installed is left out.
    TKVUSBSensorClasses classes = TestAdapterClasses();
    classes.AdapterModules[acChargeCalibrationAdapterModule] = nullptr;
    SetKVUSBSensorClasses(std::move(classes));
    // The assignment frees the previous device, so the pointers device and adapter must not be
    // used from here on.
    built = TTestDeviceFactory::CreateAndBuildTestDevice(&unit);
    ASSERT_NE(dynamic_cast<TTestTedsDevice*>(built.get()), nullptr);
    // A missing adapter class costs just its module and the device is still returned, whereas a
    // missing TEDS device class, as at the start of this case, refuses the whole build.
    EXPECT_TRUE(built->Modules().empty());
}

TEST_F(KVUSBSensorRoadsTest, AtAHighCurrentStationOnlyTheReferenceTransducerIsBuilt)
{
    FOptions.SetInternalModeEnabled(true);
    FOptions.SetCalibrationMode(core::cmHighCurrent);
    // Confirms that the mode was really taken over. Otherwise the case would go on at a standard
    // station, where the clamp is chosen by model name and not from the clamp data.
    ASSERT_EQ(FOptions.CalibrationMode(), core::cmHighCurrent);
    amplifiers::TKVUSBUnitUnderTest& unit = StationCarrier(devices::cdmCurrentClamps);
    amplifiers::TTedsHelper* helper = amplifiers::TedsHelperOf(unit);
    // Clamp data on inputs 0, 1 and 5; input 5 has no TEDS and is passed over.
    QString otherName;
    TKVUSBSensorClasses classes;
    // Captures otherName by reference, so filling that string later changes the answers without
    // writing a new function. The string must therefore outlive every build that asks for clamp
    // data.
    classes.ClampDataName = [&otherName](std::int32_t AChannel, QString& AName) {
        if (AChannel != 0 && AChannel != 1 && AChannel != 5)
            return false;
        // The other name is given for input 1 alone. Input 0 keeps the reference transducer, so
        // the later refusal happens although one input has an acceptable clamp.
        AName = AChannel == 1 && !otherName.isEmpty() ? otherName : QStringLiteral("KV-CT-1000I");
        return true;
    };
    InstallRecordingClampClasses(classes);
    // Handed over as a copy and not moved, because the same classes are installed again further
    // down.
    SetKVUSBSensorClasses(classes);

    std::unique_ptr<TTestDevice> built = TTestDeviceFactory::CreateAndBuildTestDevice(&unit);
    auto* device = dynamic_cast<TRecordingClampDevice*>(built.get());
    ASSERT_NE(device, nullptr);
    EXPECT_EQ(device->InterfaceSlave(), FRack->Slave);
    ASSERT_EQ(device->Modules().size(), 2u);
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        auto* clamp = dynamic_cast<TRecordingSensorModule*>(device->Modules()[static_cast<std::size_t>(i)].get());
        ASSERT_NE(clamp, nullptr);
        EXPECT_EQ(clamp->ModuleIndex(), i);
        EXPECT_EQ(clamp->ShortIdx(), QString::number(i + 1));
        // Several clamps can be built here, so the label carries the number of the input. At a
        // standard station there is a single clamp and its label is plain "CLAMP".
        EXPECT_EQ(clamp->LongIdx(), QStringLiteral("CLAMP ") + QString::number(i + 1));
        EXPECT_EQ(clamp->ModuleName(), QStringLiteral("KV-CT-1000I"));
        EXPECT_EQ(clamp->TedsHelper(), helper);
        EXPECT_EQ(clamp->InterfaceSlave(), FRack->Slave);
    }

    // Any other clamp there, even one the model list knows, stops the build.
    otherName = QStringLiteral("KV-CT-1000i");
    SetKVUSBSensorClasses(classes);
    EXPECT_EQ(BuildFailure(unit), QStringLiteral("Device not supported."));
}

TEST_F(KVUSBSensorRoadsTest, AtAStandardStationTheChosenModelIsBuiltAndAFailedInitiationFreesIt)
{
    amplifiers::TKVUSBUnitUnderTest& unit = StationCarrier(devices::cdmCurrentClamps);
    amplifiers::TTedsHelper* helper = amplifiers::TedsHelperOf(unit);
    TKVUSBSensorClasses classes;
    classes.GetCurrentClampList = [](TKVUSBClampModelList& AList) {
        // The list belongs to the caller and may hold entries from before, so it is emptied first.
        // Two models are offered and the second is chosen below, which a build that took the first
        // entry would fail.
        AList.clear();
        AList.push_back({QStringLiteral("KV-CC 20A"), RecordingSensorModule()});
        AList.push_back({QStringLiteral("KV-CC 200A"), RecordingSensorModule()});
    };
    InstallRecordingClampClasses(classes);
    SetKVUSBSensorClasses(std::move(classes));
    unit.ClampName = QStringLiteral("KV-CC 200A");
    // Input 2 has no TEDS on this carrier, as the TEDS case asserts. The clamp is built there all
    // the same, because at a standard station the name and channel set on the unit decide.
    unit.ClampChannelIndex = 2;

    std::unique_ptr<TTestDevice> built = TTestDeviceFactory::CreateAndBuildTestDevice(&unit);
    auto* device = dynamic_cast<TRecordingClampDevice*>(built.get());
    ASSERT_NE(device, nullptr);
    EXPECT_EQ(device->InterfaceSlave(), FRack->Slave);
    ASSERT_EQ(device->Modules().size(), 1u);
    auto* clamp = dynamic_cast<TRecordingSensorModule*>(device->Modules().front().get());
    ASSERT_NE(clamp, nullptr);
    EXPECT_EQ(clamp->ModuleIndex(), 2);
    EXPECT_EQ(clamp->ShortIdx(), QStringLiteral("3"));
    EXPECT_EQ(clamp->LongIdx(), QStringLiteral("CLAMP"));
    EXPECT_EQ(clamp->ModuleName(), QStringLiteral("KV-CC 200A"));
    EXPECT_EQ(clamp->ClampTedsHelper, helper);
    EXPECT_EQ(clamp->InitiatedChannel, 2);
    // Frees the first clamp so that Alive is back at 0. Kept any longer, it would make the count
    // after the refused build 1 and hide whether that build had freed its own module.
    built.reset();

    // The clamp cannot be initiated: refused, and the module is gone.
    TRecordingSensorModule::Initiates = false;
    EXPECT_EQ(BuildFailure(unit), QStringLiteral("Device not supported."));
    EXPECT_EQ(TRecordingSensorModule::Alive, 0);
    // An unknown name (case-sensitive) creates nothing.
    TRecordingSensorModule::Created = 0;
    unit.ClampName = QStringLiteral("KV-CC 200a");
    EXPECT_EQ(BuildFailure(unit), QStringLiteral("Device not supported."));
    // Created was set back to 0 just before, since the builds above had raised it. A count of 0
    // now means the name was rejected before a module was made, unlike the failed initiation,
    // which makes one and frees it.
    EXPECT_EQ(TRecordingSensorModule::Created, 0);
    // Without the sensor-adapter library's classes there is no clamp device at all.
    ResetKVUSBSensorClasses();
    unit.ClampName = QStringLiteral("KV-CT-1000I");
    EXPECT_EQ(BuildFailure(unit), QStringLiteral("Device not supported."));
}

} // namespace
} // namespace velmora::families::usb
