// The EtherCAT test-device factory: the module class and names of every device id of the first
// family's table (with the version and sub-type conditions), the rack family's ids that have no
// class yet, the test device of each unit type, the statuses without a slave, in another
// calibration mode and under ISO 17025, and its place in the engine's chain.
#include "TavrenFixtures.h"

#include "core/runtime/Exception.h"
#include "ethercat/transport/KVECATUnitUnderTest.h"
#include "families/ethercat/KVECATTestDeviceFactory.h"
#include "families/ethercat/PelmirTestDevice.h"
#include "families/ethercat/PelmirThermoModules.h"
#include "families/ethercat/PelmirVoltageModules.h"
#include "families/ethercat/TavrenLVModules.h"
#include "families/ethercat/TavrenTestDevice.h"
#include "procedure/ProcedureTestHelpers.h"

#include <gtest/gtest.h>

namespace velmora::families::ethercat::ethercattests {
namespace {

using namespace velmora::procedure;

// An EtherCAT unit whose identity the test sets.
class TFactoryUnit : public velmora::ethercat::transport::TKVECATUnitUnderTest {
public:
    // The factory chooses the module class from these virtual getters. Overriding them with plain
    // fields lets a test change the identity between two builds without touching the slave.
    std::int32_t DeviceId() override { return Id; }
    std::int32_t SubType() override { return Sub; }
    std::int32_t HWMajorVersion() override { return Major; }
    std::int32_t HWFrontVersion() override { return Front; }
    std::int32_t DeviceInterface() override { return Interface; }
    devices::TUnitUnderTestType UnitUnderTestType() override { return Type; }
    QString DeviceName() override { return QStringLiteral("Unit 1"); }

    // The defaults describe a first-family unit with id 100 and major version 1, which builds a
    // valid module. A test therefore sets just the fields its case is about, and the values stay
    // until it changes them again.
    std::int32_t Id = 100;
    std::int32_t Sub = 0;
    std::int32_t Major = 1;
    std::int32_t Front = 0;
    std::int32_t Interface = 0;
    devices::TUnitUnderTestType Type = devices::ddtTavren;
};

// Holds one slave, one unit and one factory per test. Build runs the same attach, create and build
// sequence for each table row, so a row is just a change of the unit's fields followed by Build.
class TavrenFactory : public proceduretests::ProcedureOptionsFixture {
protected:
    void SetUp() override
    {
        // The base fixture is set up first; the unit is then prepared with the slave, index and
        // channel count that the tests expect to find again in the device or module.
        ProcedureOptionsFixture::SetUp();
        FUnit->SetInterfaceSlave(FSlave.Slave);
        // 3 and 16 differ from the defaults one would expect, so finding them later shows that
        // they were passed on from the unit.
        FUnit->SetDeviceIndex(3);
        FUnit->ChannelsCount().SetAICount(16);
    }
    // The device and its status as the factory builds them.
    TTestDeviceBuildStatus Build(std::unique_ptr<TTestDevice>& ADevice)
    {
        // The factory works on the attached unit, so attaching comes first. It is repeated for
        // each build, which lets the factory pick up the identity the test has just changed.
        EXPECT_TRUE(FFactory.AttachUnitUnderTest(FUnit.get()));
        // The device is handed out through the reference and not returned, so a caller can still
        // inspect it when the status says that no module was built. CreateTestDevice may throw, in
        // which case BuildModules is not reached.
        ADevice = FFactory.CreateTestDevice(FUnit.get());
        return FFactory.BuildModules(*ADevice);
    }

    // Members are destroyed in reverse order: the factory first, then the unit it was attached to,
    // and last the slave that the unit refers to. Keep this order when adding members.
    TTavrenSlave FSlave{100, QStringLiteral("F0001")};
    std::unique_ptr<TFactoryUnit> FUnit = devices::TUnitUnderTest::Create<TFactoryUnit>();
    TKVECATTestDeviceFactory FFactory;
};

// One table row: the identity given to the unit (Id, Sub, Major) followed by the class and the two
// names expected from it. Name just labels the case in a failure message.
struct TModuleCase {
    const char* Name;
    std::int32_t Id;
    std::int32_t Sub;
    std::int32_t Major;
    const char* ClassName;
    const char* ShortName;
    const char* LongName;
};

// Walks the first-family table. Where an id has several rows, the sub-type or the hardware major
// version decides between classes, so those rows matter most when a condition in the factory
// changes.
TEST_F(TavrenFactory, EveryIdOfTheFirstFamilyBuildsItsClassWithTheTableNames)
{
    // Id 101 is split twice. Sub-type 1 gives the LA class before the hardware is looked at, as
    // the row with major 3 shows; otherwise majors 1 and 2 give the LV class and 0, 3, 4 and 5
    // give LV2. Id 104 becomes STG or STG2 by major version 1 or 2. Ids 162 and 171 share a class
    // and differ in their names.
    const TModuleCase cases[] = {
        {"TH", 100, 0, 1, "TTavrenTHTestModule", "TH", "Thermocouple"},
        {"LA whatever the hardware", 101, 1, 3, "TTavrenLATestModule", "LA", "Low current"},
        {"LV major 1", 101, 0, 1, "TTavrenLVTestModule", "LV", "Low voltage"},
        {"LV major 2", 101, 0, 2, "TTavrenLVTestModule", "LV", "Low voltage"},
        {"LV2 major 0", 101, 0, 0, "TTavrenLV2TestModule", "LV", "Low voltage"},
        {"LV2 major 3", 101, 2, 3, "TTavrenLV2TestModule", "LV", "Low voltage"},
        {"LV2 major 4", 101, 0, 4, "TTavrenLV2TestModule", "LV", "Low voltage"},
        {"LV2 major 5", 101, 0, 5, "TTavrenLV2TestModule", "LV", "Low voltage"},
        {"SJ", 103, 0, 1, "TTavrenSyncJunctionTestModule", "SJ", "SJ"},
        {"STG", 104, 0, 1, "TTavrenSTGTestModule", "STG", "STG"},
        {"STG2", 104, 0, 2, "TTavrenSTG2TestModule", "STG", "STG"},
        {"RTD", 106, 0, 1, "TTavrenRTDTestModule", "RTD", "RTD"},
        {"CNT4", 107, 0, 1, "TTavrenCNT4TestModule", "CNT", "4xCNT"},
        {"ACC", 108, 0, 1, "TTavrenACCTestModule", "ACC", "ACC"},
        {"TH_HS", 112, 0, 1, "TTavrenTH_HSTestModule", "TH", "Thermocouple"},
        {"RTD_HS", 113, 0, 1, "TTavrenRTD_HSTestModule", "RTD", "RTD-HS"},
        {"HV1", 152, 0, 1, "TTavrenHV1TestModule", "HV", "1xHV"},
        {"AO1", 153, 0, 1, "TTavrenAO1TestModule", "AO", "1xAO"},
        {"CAN1", 154, 0, 1, "TTavrenCAN1TestModule", "CAN", "1xCAN"},
        {"ACC1", 157, 0, 1, "TTavrenACC1TestModule", "ACC", "1xACC"},
        {"STG1", 158, 0, 1, "TTavrenSTG1TestModule", "STG", "1xSTG"},
        {"CNT1", 159, 0, 1, "TTavrenCNT1TestModule", "CNT", "1xCNT"},
        {"TH1_HV", 160, 0, 1, "TTavrenTH1_HVTestModule", "TH", "1xTH"},
        {"LV1_BNC", 161, 0, 1, "TTavrenLV1_BNCTestModule", "LV", "1xLV-BNC"},
        {"MEMS", 162, 0, 1, "TTavrenMEMSTestModule", "MEMS", "3xMEMS"},
        {"CANFD1", 163, 0, 1, "TTavrenCANFD1TestModule", "CAN", "1xCAN-FD"},
        {"ASI", 166, 0, 1, "TTavrenASITestModule", "ASI", "2xASI"},
        {"MEMS_S", 170, 0, 1, "TTavrenMEMS_STestModule", "MEMS-S", "3xMEMS-S"},
        {"MEMS-T is the class of 162", 171, 0, 1, "TTavrenMEMSTestModule", "MEMS-T", "3xMEMS-T"},
    };
    for (const TModuleCase& c : cases) {
        SCOPED_TRACE(c.Name);
        // All three fields are written for each row, so nothing carries over from the row before.
        // The unit type keeps its default, the first family.
        FUnit->Id = c.Id;
        FUnit->Sub = c.Sub;
        FUnit->Major = c.Major;
        std::unique_ptr<TTestDevice> device;
        // A hard assertion, because the module list read next is meaningful just for a valid
        // build; the size check below likewise guards the access to element 0.
        ASSERT_EQ(Build(device), dbsValid);
        ASSERT_NE(dynamic_cast<TTavrenTestDevice*>(device.get()), nullptr);
        ASSERT_EQ(device->Modules().size(), 1u);
        // The names and the slave are checked through the common module base, so one loop serves
        // all classes of the table.
        auto* module = dynamic_cast<TTavrenTestModule*>(device->Modules()[0].get());
        ASSERT_NE(module, nullptr);
        // Comparing the class name as text identifies the exact class. A dynamic_cast would also
        // accept a class derived from the expected one.
        EXPECT_EQ(module->ClassName(), QLatin1String(c.ClassName));
        EXPECT_EQ(module->ShortIdx(), QLatin1String(c.ShortName));
        EXPECT_EQ(module->LongIdx(), QLatin1String(c.LongName));
        EXPECT_EQ(module->ModuleName(), FSlave.Slave->DeviceName()) << "the slave's name unchanged";
        EXPECT_EQ(module->DeviceName(), QStringLiteral("Unit 1"));
        EXPECT_EQ(module->DeviceIndex, 3);
        // The module has to refer to the very slave of the unit, since its later measurements and
        // coefficient accesses go through it.
        EXPECT_EQ(module->InterfaceSlave(), FSlave.Slave);
        if (auto* lv2 = dynamic_cast<TTavrenLV2TestModule*>(module)) {
            // Among the LV2 rows with majors 0, 3, 4 and 5 the flag must be true for 4 and false
            // for the others; major 5 shows that the condition is an equality and not a lower
            // limit.
            EXPECT_EQ(lv2->FHas100VRange, c.Major == 4) << "the 100 V range only on major version 4";
        }
    }
}

// Creating the device and choosing its module are separate steps. The unit type alone is enough
// for the device, so an unknown id is reported as a status by BuildModules and not as an
// exception, and the device exists with an empty module list.
TEST_F(TavrenFactory, AnIdWithoutAClassIsNotSupportedWhileTheDeviceStillGetsTheSlaveAndTheChannelCount)
{
    struct TCase {
        std::int32_t Id;
        devices::TUnitUnderTestType Type;
        std::int32_t Sub;
        std::int32_t Front;
        std::int32_t Interface;
    };
    // 105 has no row; a first-family id asked as a rack module and a rack id asked as a first-family one.
    const TCase cases[] = {
        {105, devices::ddtTavren, 0, 0, 0},
        {100, devices::ddtPelmir, 0, 0, 0}, {226, devices::ddtTavren, 0, 0, 0},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.Id << " type " << int(c.Type));
        FUnit->Id = c.Id;
        FUnit->Type = c.Type;
        FUnit->Sub = c.Sub;
        FUnit->Front = c.Front;
        FUnit->Interface = c.Interface;
        std::unique_ptr<TTestDevice> device;
        EXPECT_EQ(Build(device), dbsDeviceNotSupported);
        EXPECT_TRUE(device->Modules().empty());
        // This base is common to the devices of both unit types in the table, so one cast covers
        // all three cases.
        auto* marokin = dynamic_cast<TMarokinInterfaceSlaveTestDevice*>(device.get());
        ASSERT_NE(marokin, nullptr);
        EXPECT_EQ(marokin->InterfaceSlave(), FSlave.Slave);
        // The count the factory stored (the device itself sums its modules' channels).
        EXPECT_EQ(marokin->TTestDevice::GetNoOfAIChannels(), 16);
    }
    EXPECT_EQ(TTestDeviceFactory::GetTestDeviceBuildStatusString(dbsDeviceNotSupported),
              QStringLiteral("Device not supported."));
}

// Rack modules need the rack unit type in addition to their id, and the device built is then a
// different class from the first family's.
TEST_F(TavrenFactory, TheRackRowsBuildTheirClassesOnTheRackDevice)
{
    struct TCase {
        std::int32_t Id;
        std::int32_t Front;
        const char* ClassName;
        const char* ShortName;
        const char* LongName;
    };
    // Id 231 is the one listed twice: front version 2 selects the high-voltage variant and front
    // version 1 the plain one. The remaining ids are tried with front version 0.
    const TCase cases[] = {
        {231, 2, "TPelmirUNI4HVTestModule", "UNI", "4xUNI-HV"}, {231, 1, "TPelmirUNI4TestModule", "UNI", "4xUNI"},
        {226, 0, "TPelmir4xLVBANTestModule", "LV", "4xLV-BAN"},  {227, 0, "TPelmirUNI6TestModule", "UNI", "6xUNI"},
        {229, 0, "TPelmirUNI8TestModule", "UNI", "8xUNI"},
        // The bridge module of a slave without four-wire support is the first generation.
        {234, 0, "TPelmirCFB4TestModule", "CFB", "4xCFB"},     {236, 0, "TPelmirCANFD4TestModule", "CAN", "4xCAN-FD"},
        {241, 0, "TPelmirACC8TestModule", "ACC", "8xACC"},     {244, 0, "TPelmirSTGSTestModule", "STGS", "8xSTGS"},
        {246, 0, "TPelmirCNT4TestModule", "CNT", "4xCNT"},     {247, 0, "TPelmirAO16TestModule", "AO", "16xAO"},
        {250, 0, "TPelmirGateTestModule", "G", "Gate"},        {252, 0, "TPelmirSTGTestModule", "STG", "STG"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Id);
        FUnit->Id = c.Id;
        // Without this type the lookup would search the first family's table and refuse these ids.
        FUnit->Type = devices::ddtPelmir;
        FUnit->Front = c.Front;
        std::unique_ptr<TTestDevice> device;
        ASSERT_EQ(Build(device), dbsValid);
        EXPECT_NE(dynamic_cast<TPelmirTestDevice*>(device.get()), nullptr);
        ASSERT_EQ(device->Modules().size(), 1u);
        // Rack modules derive from the same module base as the first family, which is why the
        // names can be read in the same way.
        auto* module = dynamic_cast<TTavrenTestModule*>(device->Modules()[0].get());
        ASSERT_NE(module, nullptr);
        EXPECT_EQ(module->ClassName(), QLatin1String(c.ClassName));
        EXPECT_EQ(module->ShortIdx(), QLatin1String(c.ShortName));
        EXPECT_EQ(module->LongIdx(), QLatin1String(c.LongName));
    }
}

// Covers the rack ids whose class depends on more than the id, together with related ids that have
// a single class. The interface value, the sub-type and the major version are set for each row.
TEST_F(TavrenFactory, TheRackTemperatureVoltageAndCurrentRowsChooseByInterfaceSubTypeAndMajorVersion)
{
    struct TCase {
        std::int32_t Id;
        std::int32_t Sub;
        std::int32_t Interface;
        std::int32_t Major;
        const char* ClassName;
        const char* ShortName;
        const char* LongName;
    };
    // Id 254 gives RTDp for interface 1 and RTD for 0 and 2. Id 249 gives the current module for
    // sub-types 2 and 3 and the voltage module for 0 and 1. This differs from id 101 of the first
    // family, where sub-type 1 is the current module and 2 a voltage one, so the two conditions
    // cannot be shared.
    const TCase cases[] = {
        {253, 0, 0, 1, "TPelmirTHTestModule", "TH", "Thermocouple"},
        {243, 0, 0, 1, "TPelmirTH_HSTestModule", "TH", "Thermocouple"},
        {235, 0, 0, 1, "TPelmirTH_HV4TestModule", "TH-HV", "4xTH-HV"},
        {254, 0, 1, 1, "TPelmirRTDpTestModule", "RTDp", "RTDp"},
        {254, 0, 0, 1, "TPelmirRTDTestModule", "RTD", "RTD"},
        {254, 0, 2, 1, "TPelmirRTDTestModule", "RTD", "RTD"},
        {242, 0, 0, 1, "TPelmirRTD_HSTestModule", "RTD", "RTD-HS"},
        {249, 2, 0, 1, "TPelmirLATestModule", "LA", "8xLA"},
        {249, 3, 0, 2, "TPelmirLATestModule", "LA", "8xLA"},
        {249, 1, 0, 2, "TPelmirLV8TestModule", "LV", "8xLV"},
        {249, 0, 0, 1, "TPelmirLV8TestModule", "LV", "8xLV"},
        {233, 0, 0, 1, "TPelmirLA16TestModule", "LA", "16xLA"},
        {248, 0, 0, 1, "TPelmirLV16TestModule", "LV", "16xLV"},
        {239, 0, 0, 1, "TPelmirLVe8TestModule", "LVe", "8xLVe"},
        {240, 0, 0, 1, "TPelmirHV4TestModule", "HV", "4xHV"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.Id << " sub " << c.Sub << " interface " << c.Interface);
        FUnit->Id = c.Id;
        FUnit->Type = devices::ddtPelmir;
        FUnit->Sub = c.Sub;
        FUnit->Interface = c.Interface;
        FUnit->Major = c.Major;
        std::unique_ptr<TTestDevice> device;
        ASSERT_EQ(Build(device), dbsValid);
        ASSERT_EQ(device->Modules().size(), 1u);
        auto* module = dynamic_cast<TTavrenTestModule*>(device->Modules()[0].get());
        ASSERT_NE(module, nullptr);
        EXPECT_EQ(module->ClassName(), QLatin1String(c.ClassName));
        EXPECT_EQ(module->ShortIdx(), QLatin1String(c.ShortName));
        EXPECT_EQ(module->LongIdx(), QLatin1String(c.LongName));
        // The 8-channel voltage module is the 10 V variant on hardware major version 2 only;
        // the 16-channel one never has the divided ranges from the factory.
        if (auto* lv8 = dynamic_cast<TPelmirLV8TestModule*>(module)) {
            // The two voltage rows of id 249 cover both outcomes: major 2 with sub-type 1 has the
            // range, major 1 with sub-type 0 does not.
            EXPECT_EQ(lv8->Has10VRange(), c.Major == 2);
        }
        if (auto* lv16 = dynamic_cast<TPelmirLV16TestModule*>(module)) {
            EXPECT_FALSE(lv16->Has20VRange());
        }
    }
}

// The unit keeps its default id 100, which builds normally. The first build is refused and the
// second, with nothing changed but the mode, succeeds, so the refusal comes from the mode and not
// from the identity.
TEST_F(TavrenFactory, AModuleWithoutISO17025SupportIsRefusedInISO17025Mode)
{
    // The mode consists of two settings, the general switch and the flag in the calibration
    // options. Both are turned on together and later both are turned off.
    FOptions.SetISO17025CalibrationEnabled(true);
    FOptions.ISO17025Calibration().Enabled = true;
    std::unique_ptr<TTestDevice> device;
    EXPECT_EQ(Build(device), dbsISO17025NotSupported);
    FOptions.SetISO17025CalibrationEnabled(false);
    FOptions.ISO17025Calibration().Enabled = false;
    EXPECT_EQ(Build(device), dbsValid);
}

// Covers the ways in which creation itself is refused. These raise an exception with the status
// text, in contrast to an unknown id, which yields a device and a status.
TEST_F(TavrenFactory, NoSlaveIsNotPresentAndAnotherModeOrTypeIsNotSupported)
{
    // This unit never gets a slave, since SetUp equips FUnit alone. Attaching it still succeeds;
    // the absence is noticed when the device is created.
    auto bare = devices::TUnitUnderTest::Create<TFactoryUnit>();
    EXPECT_TRUE(FFactory.AttachUnitUnderTest(bare.get()));
    try {
        FFactory.CreateTestDevice(bare.get());
        // Reached just when no exception came. Without it the test would pass silently, because
        // the check of the message sits in the catch block.
        ADD_FAILURE() << "no exception";
    } catch (const core::Exception& AError) {
        EXPECT_EQ(AError.Message(), QStringLiteral("Device not present."));
    }
    // CreateTestDevice throws before BuildModules could be asked, so a device is made by hand here
    // to see that BuildModules reports the missing slave on its own, as a status.
    TTavrenTestDevice device(bare.get());
    EXPECT_EQ(FFactory.BuildModules(device), dbsDeviceNotPresent);

    for (const devices::TCalDeviceMode mode : {devices::cdmTEDS, devices::cdmCurrentClamps}) {
        // The mode is changed on a unit that is otherwise valid and has its slave, which leaves
        // the mode as the reason for the refusal.
        FUnit->SetCalDeviceMode(mode);
        EXPECT_TRUE(FFactory.AttachUnitUnderTest(FUnit.get()));
        try {
            FFactory.CreateTestDevice(FUnit.get());
            ADD_FAILURE() << "no exception in mode " << int(mode);
        } catch (const core::Exception& AError) {
            EXPECT_EQ(AError.Message(), QStringLiteral("Device not supported."));
        }
    }
    // Back to the normal mode first; otherwise the exception below could still come from the mode
    // and would say nothing about the unit type.
    FUnit->SetCalDeviceMode(devices::cdmNormal);
    FUnit->Type = devices::ddtOrbenVOV;
    EXPECT_TRUE(FFactory.AttachUnitUnderTest(FUnit.get()));
    EXPECT_THROW(FFactory.CreateTestDevice(FUnit.get()), core::Exception);

    // A unit of another transport is not this factory's.
    auto usb = MakeTavrenUnit();
    EXPECT_FALSE(TKVECATTestDeviceFactory::CanBuild(*usb));
    // A refused attach also clears the factory's state. FUnit was attached successfully just
    // before, yet afterwards both the unit and the slave are null, so a later build cannot work on
    // the previous unit by mistake.
    EXPECT_FALSE(FFactory.AttachUnitUnderTest(usb.get()));
    EXPECT_EQ(FFactory.ECATUUT(), nullptr);
    EXPECT_EQ(FFactory.ECATInterfaceSlave(), nullptr);
}

// Goes through the static entry point used with any unit, so neither AttachUnitUnderTest nor
// BuildModules is called by the test. The list of factory classes is static and outlives a single
// test.
TEST_F(TavrenFactory, TheChainBuildsEtherCATUnitsThroughTheInstalledFactory)
{
    // Starts from a clean list, so that classes installed elsewhere in the same process do not
    // affect the result.
    TTestDeviceFactory::ResetTestDeviceFactoryClasses();
    InstallKVECATTestDeviceFactory();
    std::vector<TTestDeviceFactoryClass> classes;
    TTestDeviceFactory::GetClasses(classes);
    // The list has five places addressed by the tfs constants; installing this factory fills the
    // EtherCAT place without shifting the others.
    ASSERT_EQ(classes.size(), 5u);
    EXPECT_EQ(classes[tfsEtherCAT].ClassName, QStringLiteral("TKVECATTestDeviceFactory"));
    // The USB place may be empty or hold another factory, depending on what is registered; it must
    // not hold the EtherCAT one.
    EXPECT_TRUE(classes[tfsUSB].ClassName.isEmpty() || classes[tfsUSB].ClassName != classes[tfsEtherCAT].ClassName);

    FUnit->Id = 106;
    std::unique_ptr<TTestDevice> device = TTestDeviceFactory::CreateAndBuildTestDevice(FUnit.get());
    ASSERT_NE(device, nullptr);
    ASSERT_EQ(device->Modules().size(), 1u);
    EXPECT_EQ(device->Modules()[0]->ClassName(), QStringLiteral("TTavrenRTDTestModule"));

    // The same id that Build reports as a status ends in an exception here: the chain turns an
    // unsuccessful build status into an error with the matching text.
    FUnit->Id = 105;
    try {
        TTestDeviceFactory::CreateAndBuildTestDevice(FUnit.get());
        ADD_FAILURE() << "no exception";
    } catch (const core::Exception& AError) {
        EXPECT_EQ(AError.Message(), QStringLiteral("Device not supported."));
    }
    // Takes the installed factory out again, so that later tests in this process start without it.
    TTestDeviceFactory::ResetTestDeviceFactoryClasses();
}

} // namespace
} // namespace velmora::families::ethercat::ethercattests

namespace velmora::families::ethercat::ethercattests {
namespace {

// For modules that keep their calibration in a coefficient set, a failed read must end the
// adjustment with an error. Writing a set that was not read first would replace the stored
// coefficients with values that were not measured.
TEST_F(TavrenFactory, ModulesOnCoefficientSetsWriteNothingWhenTheSetCannotBeRead)
{
    // The slave has no coefficient class (no master brought it up): nothing can be read, so
    // nothing is written and the adjustment and the date fail loudly.
    for (const std::int32_t id : {100, 103, 104, 106, 112, 113, 158, 160, 162, 166, 170}) {
        SCOPED_TRACE(id);
        // The sub-type and major version keep their defaults 0 and 1, so id 104 stands for the
        // first-generation class here.
        FUnit->Id = id;
        QString shortName;
        QString longName;
        // Calls the creation function directly, without device or factory. The module's names are
        // returned through the two strings, which this test does not check.
        std::unique_ptr<TTavrenTestModule> module = CreateECATModule(false, *FUnit, *FSlave.Slave, shortName, longName);
        ASSERT_NE(module, nullptr);
        // Given explicitly, because the step that normally connects a built module with its slave
        // is not part of this path.
        module->SetInterfaceSlave(FSlave.Slave);
        try {
            module->AdjustModule();
            ADD_FAILURE() << "no exception";
        } catch (const ETavrenCalibError& AError) {
            // The text is checked as well as the type, because it carries the promise that nothing
            // was written.
            EXPECT_TRUE(AError.Message().contains(QStringLiteral("could not be read: nothing written")))
                << AError.Message().toStdString();
        }
        // Storing the calibration date depends on the same set, so it fails with the same
        // exception type.
        EXPECT_THROW(module->FixCalibrationDate(), ETavrenCalibError);
        // The second way to have nothing to read: no slave at all. It must end in the same
        // exception type and not in an access through a null pointer.
        module->SetInterfaceSlave(nullptr);
        EXPECT_THROW(module->AdjustModule(), ETavrenCalibError);
    }
}

} // namespace
} // namespace velmora::families::ethercat::ethercattests
