// The interface-slave unit on its own: hardware version fields, identity defaults without a
// slave, what Disconnect resets, module owners, the TEDS helper it carries without the amplifier
// library; and the factory's device-id to family table.
#include "devices/uut/KVInterfaceSlaveUnitUnderTestUnit.h"
#include "devices/uut/UnitTedsHelper.h"
#include "devices/uut/UnitUnderTestFactoryUnit.h"

#include "support/QtPrinters.h"

#include <gtest/gtest.h>

using namespace velmora::devices;

namespace {

// An interface-slave unit without a slave whose version text and readiness the test sets.
class TVersionUnit : public TKVInterfaceSlaveUnitUnderTest {
public:
    // Public so that a test sets the text and readiness directly; the version getters under test
    // read both through the overrides below.
    QString FHWVersion;
    bool FReady = true;
    QString HWVersion() override { return FHWVersion; }
    velmora::core::TDateTime AdjustmentDate() override { return 0; }
    std::int32_t MaxModulesCount() override { return 0; }
    bool ListCalibrationData(QStringList&) override { return false; }
    bool IsReady() override { return FReady; }
};

// An interface-slave unit that answers everything of the base class from its (missing) slave.
class TNoSlaveUnit : public TKVInterfaceSlaveUnitUnderTest {
public:
    TUnitUnderTestPropertiesClass GetPropertiesClass() const override
    {
        // Passes the address of a function template instance, so nothing is built here.
        return &PropertiesClassOf<TPlainUnitUnderTestProperties>;
    }
    velmora::core::TDateTime AdjustmentDate() override { return 0; }
    std::int32_t MaxModulesCount() override { return 0; }
    bool ListCalibrationData(QStringList&) override { return false; }
    bool IsReady() override { return false; }
};

} // namespace

TEST(ParseHWVersion, ReadsFourToSixFieldsWithAHexadecimalPcbFallback)
{
    // Expected fields are compared on failure too, where they must be zero.
    struct TCase {
        const char* Text;
        bool Ok;
        THWVersionFields Fields;
    };
    // Each field is tried as a decimal number; the PCB field alone falls back to hexadecimal, so
    // 1A gives 26 while 10 stays 10. A $ marks hexadecimal in the text itself: $10 gives 16. Fewer
    // than four fields fail, a seventh is ignored, and a sixth that is present but unreadable
    // makes the whole text fail.
    const TCase cases[] = {
        {"2.1A.3.4", true, {2, 26, 3, 4, 0, 0}},
        {"1.10.3.4", true, {1, 10, 3, 4, 0, 0}}, // decimal first: 10, not 16
        {"1.2.3.4.5", true, {1, 2, 3, 4, 5, 0}},
        {"1.2.3.4.5.6.7", true, {1, 2, 3, 4, 5, 6}},
        {"1.2.3.4.5.x", false, {}},
        {"$10.2.3.-4", true, {16, 2, 3, -4, 0, 0}},
        {"2.3.4", false, {}},
        {"2.x.3.4", false, {}},
        {"2..3.4", false, {}},
        {"2.1.3.A", false, {}}, // only the PCB field falls back to hexadecimal
        {" 2.1.3.4", true, {2, 1, 3, 4, 0, 0}},
        {"", false, {}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Text);
        THWVersionFields fields;
        // A stale value that must be gone afterwards: even a refused text such as 2.3.4 has to
        // leave Major at 0.
        fields.Major = 99;
        EXPECT_EQ(ParseHWVersion(QString::fromLatin1(c.Text), fields), c.Ok);
        EXPECT_EQ(fields.Major, c.Fields.Major);
        EXPECT_EQ(fields.PCB, c.Fields.PCB);
        EXPECT_EQ(fields.Assembly, c.Fields.Assembly);
        EXPECT_EQ(fields.Front, c.Fields.Front);
        EXPECT_EQ(fields.MotherboardLayout, c.Fields.MotherboardLayout);
        EXPECT_EQ(fields.ModuleLayout, c.Fields.ModuleLayout);
    }
}

TEST(TKVInterfaceSlaveUnitUnderTest, VersionFieldsNeedAReadyUnitAndAWholeText)
{
    auto unit = TUnitUnderTest::Create<TVersionUnit>();
    unit->FHWVersion = QStringLiteral("2.1A.3.4");
    EXPECT_EQ(unit->HWMajorVersion(), 2);
    EXPECT_EQ(unit->HWPCBVersion(), 26);
    EXPECT_EQ(unit->HWAssemblyVersion(), 3);
    EXPECT_EQ(unit->HWFrontVersion(), 4);
    // The connector type is the front version under another name: both give the fourth field.
    EXPECT_EQ(unit->ConnectorType(), 4);
    EXPECT_EQ(unit->HWMotherboardLayoutVersion(), 0);
    EXPECT_EQ(unit->HWModuleLayoutVersion(), 0);

    // The text is still valid; readiness alone now turns the answers to 0.
    unit->FReady = false;
    EXPECT_EQ(unit->HWMajorVersion(), 0);
    EXPECT_EQ(unit->HWPCBVersion(), 0);
    EXPECT_EQ(unit->ConnectorType(), 0);

    unit->FReady = true;
    // One unreadable field spoils the whole text, so even the correct front field 4 reads as 0.
    unit->FHWVersion = QStringLiteral("2.x.3.4");
    EXPECT_EQ(unit->HWMajorVersion(), 0);
    EXPECT_EQ(unit->HWFrontVersion(), 0);
}

TEST(TKVInterfaceSlaveUnitUnderTest, AnswersDefaultsWithoutASlave)
{
    auto unit = TUnitUnderTest::Create<TNoSlaveUnit>();
    // Without a slave the name and serial number show a visible placeholder, while system serial
    // number and versions stay empty. Code that tests for an empty serial number does not catch
    // this case.
    EXPECT_EQ(unit->DeviceName(), QStringLiteral("Undefined"));
    EXPECT_EQ(unit->SerialNumber(), QStringLiteral("Undefined"));
    EXPECT_EQ(unit->SystemSerialNumber(), QString());
    EXPECT_EQ(unit->HWVersion(), QString());
    EXPECT_EQ(unit->FWVersion(), QString());
    EXPECT_EQ(unit->DeviceId(), 0);
    EXPECT_EQ(unit->CalibrationDate(), 0.0);
    EXPECT_EQ(unit->UnitUnderTestType(), ddtNone);
    EXPECT_EQ(unit->SubType(), 0);
    EXPECT_EQ(unit->DeviceInterface(), 0);
    EXPECT_FALSE(unit->SupportsAmplifiers());
    EXPECT_FALSE(unit->SupportsSetFanSpeed());
    EXPECT_EQ(unit->GetTemperatureReadoutCount(), 0);
    // Starts at 5 to show that a failed readout still writes its output, setting it to 0.
    float temperature = 5.0f;
    EXPECT_FALSE(unit->GetTemperatureReadout(temperature));
    EXPECT_EQ(temperature, 0.0f);
    unit->SetFanSpeed(50.0f); // nothing to do, nothing raised
}

TEST(TKVInterfaceSlaveUnitUnderTest, WithoutTheAmplifierLibraryTheHelperKeepsACountAndFindsNothing)
{
    // An empty factory stands for the missing library; it is set before the unit is made, so that
    // the unit cannot pick up another helper.
    SetUnitTedsHelperFactory({});
    auto unit = TUnitUnderTest::Create<TNoSlaveUnit>();
    IUnitTedsHelper& helper = unit->TedsHelper();
    helper.SetCount(3);
    helper.ScanTeds();
    EXPECT_EQ(helper.Count(), 3);
    // With a count of 3 the indexes 0 and 2 are the ends of the range, while -1 and 3 lie just
    // outside; none finds a TEDS and none raises.
    for (std::int32_t i : {-1, 0, 2, 3}) {
        SCOPED_TRACE(i);
        EXPECT_FALSE(helper.Found(i));
        EXPECT_EQ(helper.Teds(i), nullptr);
        EXPECT_TRUE(helper.SerialNumber(i).isEmpty());
    }
    helper.SetCount(-1);
    EXPECT_EQ(helper.Count(), 0);
    // A factory that gives nothing leaves the same helper.
    SetUnitTedsHelperFactory([]() -> std::unique_ptr<IUnitTedsHelper> { return nullptr; });
    // A second unit is needed, since the first already carries its helper.
    auto other = TUnitUnderTest::Create<TNoSlaveUnit>();
    other->TedsHelper().SetCount(2);
    EXPECT_EQ(other->TedsHelper().Count(), 2);
    // The factory is shared by the whole program, so it is put back for later tests.
    SetUnitTedsHelperFactory({});
}

TEST(TKVInterfaceSlaveUnitUnderTest, DisconnectResetsClampAndIndexButKeepsTheMode)
{
    auto unit = TUnitUnderTest::Create<TVersionUnit>();
    // -1 is the index of a unit that was given none; Disconnect goes back to it.
    EXPECT_EQ(unit->DeviceIndex(), -1);
    unit->ClampChannelIndex = 3;
    unit->ClampName = QStringLiteral("Clamp");
    unit->ClampSerial = QStringLiteral("C-1");
    unit->SetDeviceIndex(2);
    // Set along with the clamp data and the index, but expected to outlast them.
    unit->SetCalDeviceMode(cdmCurrentClamps);
    unit->Disconnect();
    EXPECT_EQ(unit->ClampChannelIndex, 0);
    EXPECT_EQ(unit->ClampName, QString());
    EXPECT_EQ(unit->ClampSerial, QString());
    EXPECT_EQ(unit->DeviceIndex(), -1);
    EXPECT_EQ(unit->CalDeviceMode(), cdmCurrentClamps);
    EXPECT_EQ(unit->SyncJunctionSlave(), nullptr);
}

namespace {

// Derives from TUnitUnderTest directly, with fixed answers for what the base leaves open, to give
// the module test an owner that is not an interface-slave unit.
class TPlainUnit : public TUnitUnderTest {
public:
    QString DeviceName() override { return {}; }
    std::int32_t DeviceId() override { return 0; }
    QString SerialNumber() override { return {}; }
    QString SystemSerialNumber() override { return {}; }
    QString HWVersion() override { return {}; }
    QString FWVersion() override { return {}; }
    velmora::core::TDateTime AdjustmentDate() override { return 0; }
    velmora::core::TDateTime CalibrationDate() override { return 0; }
    std::int32_t MaxModulesCount() override { return 0; }
    bool Connect() override { return true; }
    bool ListCalibrationData(QStringList&) override { return false; }
    bool IsReady() override { return true; }
};

// Supplies bare answers so that a module can be created at all; the owner lookup under test comes
// from the base class.
class TSlaveModule : public TKVInterfaceSlaveModule {
public:
    using TKVInterfaceSlaveModule::TKVInterfaceSlaveModule;
    bool IsValid() override { return true; }
    QString ModuleId() override { return {}; }
    std::int32_t ModuleType() override { return 0; }
    QString ModuleName() override { return {}; }
    QString SerialNumber() override { return {}; }
    QString HWVersion() override { return {}; }
    QString FWVersion() override { return {}; }
    velmora::core::TDateTime CalDate() override { return 0; }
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
};

} // namespace

TEST(TKVInterfaceSlaveModule, KnowsItsOwnerAsInterfaceSlaveUnitOnlyWhenItIsOne)
{
    auto slaveUnit = TUnitUnderTest::Create<TVersionUnit>();
    auto plainUnit = TUnitUnderTest::Create<TPlainUnit>();
    TSlaveModule module(0, slaveUnit.get());
    EXPECT_EQ(module.InterfaceSlaveUUT(), slaveUnit.get());
    // The module keeps the new owner, but asking for it as an interface-slave unit gives null.
    // Callers have to expect that.
    module.SetOwner(plainUnit.get());
    EXPECT_EQ(module.Owner(), plainUnit.get());
    EXPECT_EQ(module.InterfaceSlaveUUT(), nullptr);
}

TEST(TUnitUnderTestFactory, MapsDeviceIdsToFamiliesAndClassSlots)
{
    struct TCase {
        std::int32_t Id;
        bool Secondary;
        TUnitUnderTestType Type;
    };
    // Many rows sit at the edges of ranges, so a shifted limit shows: 166 belongs to Tavren and
    // 167 to nothing. The secondary flag decides for some ids: 200 and 202 change from Orben to
    // Tavren with it, while 4 is Orben even with the flag set.
    const TCase cases[] = {
        {2, false, ddtRI43},     {3, false, ddtOrben},    {8, false, ddtOrben},    {1, false, ddtNone},
        {9, false, ddtNone},     {96, false, ddtTavren},  {98, false, ddtTavren},  {99, false, ddtNone},
        {100, false, ddtTavren}, {102, false, ddtNone},   {103, false, ddtTavren}, {108, false, ddtTavren},
        {109, false, ddtNone},   {110, false, ddtNone},   {111, false, ddtTavren}, {113, false, ddtTavren},
        {151, false, ddtNone},   {152, false, ddtTavren}, {166, false, ddtTavren}, {167, false, ddtNone},
        {170, false, ddtTavren}, {175, false, ddtTavren}, {176, false, ddtNone},   {200, false, ddtOrben},
        {200, true, ddtTavren},  {202, false, ddtOrben},  {202, true, ddtTavren},  {201, false, ddtNone},
        {226, false, ddtPelmir}, {231, false, ddtPelmir}, {232, false, ddtNone},   {236, false, ddtPelmir},
        {237, false, ddtNone},   {238, false, ddtPelmir}, {254, false, ddtPelmir}, {255, false, ddtNone},
        {4, true, ddtOrben},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.Id << (c.Secondary ? " secondary" : ""));
        EXPECT_EQ(TUnitUnderTestFactory::GetUnitUnderTestType(c.Id, c.Secondary), c.Type);
    }

    // The family picks the slot of the class to create: USB for Orben and RI43, EtherCAT for
    // Tavren and Pelmir. The types in the last loop have no slot.
    EXPECT_EQ(TUnitUnderTestFactory::GetUnitUnderTestClassSlot(ddtOrben), ucsUSB);
    EXPECT_EQ(TUnitUnderTestFactory::GetUnitUnderTestClassSlot(ddtRI43), ucsUSB);
    EXPECT_EQ(TUnitUnderTestFactory::GetUnitUnderTestClassSlot(ddtTavren), ucsECAT);
    EXPECT_EQ(TUnitUnderTestFactory::GetUnitUnderTestClassSlot(ddtPelmir), ucsECAT);
    for (TUnitUnderTestType type : {ddtOrbenVOV, ddtPelmirX, ddtGrenwit, ddtRT})
        EXPECT_EQ(TUnitUnderTestFactory::GetUnitUnderTestClassSlot(type), ucsRT);
    for (TUnitUnderTestType type : {ddtNone, ddtOrbenX, ddtTavrenX, ddtDMM})
        EXPECT_EQ(TUnitUnderTestFactory::GetUnitUnderTestClassSlot(type), ucsNone);
    // A missing slave is answered with no class rather than an error.
    EXPECT_EQ(TUnitUnderTestFactory::GetUnitUnderTestClass(nullptr), nullptr);
}
