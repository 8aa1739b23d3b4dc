// The configurator base: module indexes, the shared checks, the commit's answer, the properties
// text and the change event; the interface-slave base's answers for a unit without a slave.
#include "configurators/DeviceConfiguratorFactoryUnit.h"
#include "configurators/KVInterfaceSlaveConfiguratorUnit.h"
#include "configurators/MaroRTDeviceConfiguratorUnit.h"
#include "configurators/RuvaREDDeviceConfiguratorUnit.h"

#include "core/runtime/DateTime.h"
#include "devices/uut/UnitUnderTestUnit.h"
#include "network/KVRTUnitUnderTest.h"

#include <QObject>

#include "support/QtPrinters.h"

#include <gtest/gtest.h>

namespace velmora::configurators {
namespace {

// Tests the shared configurator logic through a probe whose answers are plain fields, then the
// lookup that matches a unit to its configurator class. The probe replaces the device-dependent
// overrides, so each test sets a field and observes what the base class makes of it. The later
// tests pass a unit without an interface slave and a network unit through the static factory
// calls. Frame registration is shared by the whole process, so the test that changes it also takes
// its entry out again.
class TProbeConfigurator : public TDeviceConfigurator {
public:
    std::int32_t GetMaxNumberOfModules() const override { return FMaximum; }
    void DiscardChanges() override {}
    // Adds the preset lines to the caller's list. The base class's commit without arguments judges
    // success by whether this list stays empty.
    void CommitChanges(QStringList& AList) override { AList << FLines; }
    using TDeviceConfigurator::CommitChanges;
    bool ClassSupports(devices::TUnitUnderTest*) const override { return true; }
    TDeviceFrameClass DeviceFrameClass() const override { return {}; }
    QString GetCaseString() const override { return FCase; }
    QString GetFlagsString() const override { return FFlags; }

    std::int32_t FMaximum = 0;
    QStringList FLines;
    QString FCase, FFlags;
};

TEST(DeviceConfigurator, ModuleIndexesRunFromZeroBelowTheMaximum)
{
    TProbeConfigurator configurator;
    // The maximum is still 0 here, so there is no valid index at all, not even 0.
    for (std::int32_t index : {-1, 0, 1})
        EXPECT_FALSE(configurator.IsValidModuleIndex(index)) << index;
    configurator.FMaximum = 9;
    // A maximum of 9 admits 0 to 8; 9 itself is already outside.
    for (std::int32_t index = 0; index <= 8; ++index)
        EXPECT_TRUE(configurator.IsValidModuleIndex(index)) << index;
    EXPECT_FALSE(configurator.IsValidModuleIndex(9));
    EXPECT_FALSE(configurator.IsValidModuleIndex(-1));
}

TEST(DeviceConfigurator, SharedChecksOfVersionsAndSerialNumbers)
{
    TProbeConfigurator configurator;
    // Each row gives one text and the expected answer of both checks. A version needs exactly four
    // numeric parts, so an empty part or a letter fails it. A serial number takes hexadecimal
    // digits in either case, but an empty text or a very long run of digits is refused.
    const struct {
        const char* Text;
        bool HW, Serial;
    } cases[] = {
        {"1.0.0.12", true, false}, {"1.0.0", false, false}, {"1.0.0.0.1", false, false}, {"1..0.1", false, false},
        {"1.x.0.1", false, false}, {"1A2B3C", false, true}, {"1a2b", false, true},        {"", false, false},
        {"12G4", false, false},    {"FFFFFFFFFFFFFFFFF", false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Text);
        EXPECT_EQ(configurator.ValidateHWVersion(c.Text), c.HW);
        EXPECT_EQ(configurator.ValidateSerialNumber(c.Text), c.Serial);
    }
}

TEST(DeviceConfigurator, ModuleCalibrationDatesReachThreeCalendarMonthsBack)
{
    TProbeConfigurator configurator;
    // Going back three months from 31 May would give 31 February, so the day falls back to the
    // month's last: 28 in 2026, 29 in the leap year 2024. From 15 January 2026 the limit crosses
    // the year to 15 October 2025.
    const struct {
        int Year, Month, Day;
        int FromYear, FromMonth, FromDay; // the first valid day
    } cases[] = {
        {2026, 5, 31, 2026, 2, 28},
        {2024, 5, 31, 2024, 2, 29},
        {2026, 1, 15, 2025, 10, 15},
    };
    for (const auto& c : cases) {
        const core::TDateTime today = core::EncodeDate(c.Year, c.Month, c.Day);
        // Fixes the current time at three quarters of the day, 18:00, for this round only. The
        // limits then do not depend on when the test is run.
        core::TScopedNowSource now([today] { return today + 0.75; });
        const core::TDateTime first = core::EncodeDate(c.FromYear, c.FromMonth, c.FromDay);
        SCOPED_TRACE(c.Day);
        // 0.9 is later in the day than the fixed 18:00 and still passes, so only the date part
        // counts. In the same way the last check fails late on the day before the limit, although
        // it is almost midnight.
        EXPECT_TRUE(configurator.ValidateModuleCalDate(today + 0.9));
        EXPECT_TRUE(configurator.ValidateModuleCalDate(first + 0.1));
        EXPECT_FALSE(configurator.ValidateModuleCalDate(today + 1));
        EXPECT_FALSE(configurator.ValidateModuleCalDate(first - 1 + 0.99));
    }
}

TEST(DeviceConfigurator, ACommitSucceedsOnlyWithoutAnyLineAndAWarningFailsIt)
{
    TProbeConfigurator configurator;
    EXPECT_TRUE(configurator.CommitChanges());
    // The text is only a warning, but any line makes the commit answer false; the wording is not
    // looked at.
    configurator.FLines = {QStringLiteral("WARNING: Device has HD modules, but HD flag is not set")};
    EXPECT_FALSE(configurator.CommitChanges());
}

TEST(DeviceConfigurator, PropertiesTextJoinsCaseAndFlags)
{
    TProbeConfigurator configurator;
    configurator.FCase = "Box";
    EXPECT_EQ(configurator.GetPropertiesString(), "Box");
    // A lone slash counts as having no flags, so neither it nor a separating comma appears in the
    // text.
    configurator.FFlags = "/";
    EXPECT_EQ(configurator.GetPropertiesString(), "Box");
    configurator.FFlags = "Isolated";
    EXPECT_EQ(configurator.GetPropertiesString(), "Box, Isolated");
    configurator.FCase.clear();
    EXPECT_EQ(configurator.GetPropertiesString(), "Isolated");
}

TEST(DeviceConfigurator, EveryWriteOfTheChangeMarkFiresTheEvent)
{
    TProbeConfigurator configurator;
    int fired = 0;
    configurator.SetOnUnsavedChangesChanged([&fired](TDeviceConfigurator*) { ++fired; });
    configurator.SetHasUnsavedChanges(false);
    configurator.SetHasUnsavedChanges(true);
    // This write repeats the value already set and must still fire, which brings the count to
    // three. Listeners therefore cannot take the event as proof that the value differs.
    configurator.SetHasUnsavedChanges(true);
    EXPECT_EQ(fired, 3);
    EXPECT_TRUE(configurator.HasUnsavedChanges());
}

// A unit that is not on an interface slave (as a network unit): no slave, device id 0, no
// configurator class serves it.
class TPlainUnit : public devices::TUnitUnderTest {
public:
    QString DeviceName() override { return QStringLiteral("Plain"); }
    // This is the unit's own id and deliberately not 0. The slave base must still answer 0 for the
    // unit, because its id comes from the interface slave, which is absent here.
    std::int32_t DeviceId() override { return 4; }
    QString SerialNumber() override { return QStringLiteral("1"); }
    QString SystemSerialNumber() override { return QString(); }
    QString HWVersion() override { return QStringLiteral("1"); }
    QString FWVersion() override { return QStringLiteral("1"); }
    core::TDateTime AdjustmentDate() override { return 0; }
    core::TDateTime CalibrationDate() override { return 0; }
    std::int32_t MaxModulesCount() override { return 0; }
    bool Connect() override { return true; }
    bool ListCalibrationData(QStringList&) override { return false; }
    bool IsReady() override { return true; }
    bool SupportsKVICalibration() override { return true; }
};

TEST(InterfaceSlaveConfigurator, AUnitWithoutASlaveHasDeviceIdZeroAndNoConfigurator)
{
    TPlainUnit unit;
    EXPECT_EQ(TKVInterfaceSlaveConfigurator::GetUUTInterfaceSlave(&unit), nullptr);
    EXPECT_EQ(TKVInterfaceSlaveConfigurator::GetUUTDeviceID(&unit), 0);
    // A null unit is allowed and gets the same answer as a unit without a slave.
    EXPECT_EQ(TKVInterfaceSlaveConfigurator::GetUUTDeviceID(nullptr), 0);
    EXPECT_FALSE(TRuvaREDDeviceConfigurator::Supports(&unit));
    EXPECT_EQ(TDeviceConfiguratorFactory::GetDeviceConfiguratorClass(&unit), nullptr);
    EXPECT_EQ(TDeviceConfiguratorFactory::CreateDeviceConfigurator(&unit), nullptr);
    EXPECT_TRUE(TDeviceConfiguratorFactory::GetDeviceFrameClass(&unit).IsEmpty());
    // Initialization is refused for this unit. The queries after it must still answer, with false
    // and 0, although no device is bound.
    TRuvaREDDeviceConfigurator unbound;
    EXPECT_FALSE(unbound.Initialize(&unit));
    EXPECT_FALSE(unbound.GetIsHDDevice());
    EXPECT_FALSE(unbound.GetIsHSDevice());
    EXPECT_EQ(unbound.GetMaxNumberOfModules(), 0);
}

// A network unit is no interface-slave unit: the USB class declines it and the network class
// serves it; its frame class is what the frames library registered.
TEST(DeviceConfiguratorFactory, ANetworkUnitGetsTheNetworkConfiguratorAndItsRegisteredFrame)
{
    auto unit = devices::TUnitUnderTest::Create<network::TKVRTUnitUnderTest>();
    EXPECT_EQ(TKVInterfaceSlaveConfigurator::GetUUTDeviceID(unit.get()), 0);
    EXPECT_FALSE(TRuvaREDDeviceConfigurator::Supports(unit.get()));
    const TDeviceConfiguratorClass* entry = TDeviceConfiguratorFactory::GetDeviceConfiguratorClass(unit.get());
    ASSERT_NE(entry, nullptr);
    EXPECT_STREQ(entry->Name, "TMaroRTDeviceConfigurator");
    QStringList order;
    // The list's order is part of the expectation, so a newly added configurator class has to be
    // entered here at its place.
    for (const TDeviceConfiguratorClass& c : TDeviceConfiguratorFactory::ConfiguratorClasses())
        order << QString::fromLatin1(c.Name);
    EXPECT_EQ(order, QStringList({"TRuvaREDDeviceConfigurator", "TMaroECATDeviceConfigurator", "TMaroRTDeviceConfigurator"}));
    auto configurator = TDeviceConfiguratorFactory::CreateDeviceConfigurator(unit.get());
    ASSERT_NE(dynamic_cast<TMaroRTDeviceConfigurator*>(configurator.get()), nullptr);
    EXPECT_TRUE(configurator->Initialize(unit.get()));
    // No frame is registered for this class yet, so the lookup gives an empty entry and creation
    // gives null. The configurator itself works without a frame.
    EXPECT_TRUE(TDeviceConfiguratorFactory::GetDeviceFrameClass(unit.get()).IsEmpty());
    EXPECT_EQ(TDeviceConfiguratorFactory::CreateDeviceFrame(unit.get()), nullptr);
    // Registration goes by the configurator's class name and supplies a frame name with a function
    // that builds the object. A plain QObject is enough to show that the function is called.
    RegisterDeviceFrameClass("TMaroRTDeviceConfigurator", {"TMaroRTDeviceFrame", [] { return new QObject; }});
    EXPECT_EQ(TDeviceConfiguratorFactory::GetDeviceFrameClass(unit.get()).Name, "TMaroRTDeviceFrame");
    // The created frame has no parent, so the test takes ownership and deletes it.
    std::unique_ptr<QObject> frame(TDeviceConfiguratorFactory::CreateDeviceFrame(unit.get()));
    EXPECT_NE(frame, nullptr);
    // Registering an empty entry under the same name replaces the frame and restores the state the
    // test started from. Otherwise the registration would remain for later tests in this process.
    RegisterDeviceFrameClass("TMaroRTDeviceConfigurator", {});
    EXPECT_TRUE(TDeviceConfiguratorFactory::GetDeviceFrameClass(unit.get()).IsEmpty());
}

} // namespace
} // namespace velmora::configurators
