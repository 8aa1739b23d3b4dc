// The MEMS modules: ranges and their names by hardware and firmware, the check's limits per axis
// and range, the one-range adjustment plan and how ranges 1 and 2 follow from range 0, and the
// angle write-back with its warning.
#include "TavrenModuleKit.h"

#include "core/options/CalOptionsUnit.h"
#include "ethercat/calibration/TavrenInputOutputCalib.h"
#include "families/ethercat/TavrenMemsModules.h"
#include "procedure/TestKindsUnit.h"

namespace velmora::families::ethercat::ethercattests {
namespace {

using namespace velmora::procedure;
using velmora::ethercat::calibration::TTavrenMEMSCalib;

// Each test builds its module through MakePlanned with three channels, one per axis, so the
// channel list does not come from a coefficient set. The options, the empty instrument set and the
// recorded dialogs come from TavrenModuleKit.
class TavrenMemsModules : public TavrenModuleKit {};

// KindsOf matches by dynamic_cast, so a test that is also a TMEMSAngleTest turns up among the
// TMEMSTest ones and has to be filtered out here. The pointers stay owned by the module and are
// valid only while it lives.
std::vector<TMEMSTest*> AccelerationTests(const TDeviceModule& AModule)
{
    std::vector<TMEMSTest*> tests;
    for (TMEMSTest* test : KindsOf<TMEMSTest>(AModule))
        if (dynamic_cast<TMEMSAngleTest*>(test) == nullptr)
            tests.push_back(test);
    return tests;
}

TEST_F(TavrenMemsModules, RangesAndNamesFollowTheHardware)
{
    struct TCase {
        const char* Hardware;
        double Ranges[3];
        const char* Names[3];
    };
    // "3.1" selects the wide ranges. "2.0" and the lone "3" both give the narrow ones, so a
    // leading 3 alone is not enough.
    const TCase cases[] = {
        {"3.1", {10.24, 20.48, 40.96}, {"10 g", "20 g", "40 g"}},
        {"2.0", {2.048, 4.096, 8.192}, {"2 g", "4 g", "8 g"}},
        {"3", {2.048, 4.096, 8.192}, {"2 g", "4 g", "8 g"}}, // one character only
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Hardware);
        TTavrenSlave slave(162, QStringLiteral("MEMS-%1").arg(QLatin1String(c.Hardware)));
        slave.Slave->SetHWVersion(QString::fromLatin1(c.Hardware));
        auto module = MakePlanned<TTavrenMEMSTestModule>(FUnit.get(), 3, &slave);
        module->PrepareModule(csCheck);
        EXPECT_TRUE(module->NeedsCalibratedDevice());
        for (std::int32_t r = 0; r < 3; ++r)
            EXPECT_DOUBLE_EQ(module->GetRange(r), c.Ranges[r]);
        const auto tests = AccelerationTests(*module);
        // Three axes times three ranges. The range index of each test then picks the expected
        // name, so it must stay within 0 to 2.
        ASSERT_EQ(tests.size(), 9u);
        for (const TMEMSTest* test : tests)
            EXPECT_EQ(test->Range(), QLatin1String(c.Names[test->RangeIndex()]));
    }
}

TEST_F(TavrenMemsModules, CheckLimitsByAxisAndRange)
{
    auto module = MakePlanned<TTavrenMEMSTestModule>(FUnit.get(), 3);
    module->PrepareModule(csCheck);
    for (const TMEMSTest* test : AccelerationTests(*module)) {
        SCOPED_TRACE(testing::Message() << "axis " << test->ModuleChIndex() << " range " << test->RangeIndex());
        double relative = 0.1;
        double absolute = 0.001;
        // The axis is tested before the range: axis 2 has 0.1 and 0.005 on every range. Axis 0 on
        // range 1 falls to the second branch with 0.2 and 0.003, and on range 0 it keeps the
        // starting 0.1 and 0.001.
        if (test->ModuleChIndex() == 2) {
            relative = 0.1;
            absolute = 0.005;
        } else if (test->RangeIndex() > 0) {
            relative = 0.2;
            absolute = 0.003;
        }
        EXPECT_DOUBLE_EQ(test->MeasGroup().RelErr, relative);
        EXPECT_DOUBLE_EQ(test->MeasGroup().AbsErr, absolute);
        EXPECT_EQ(test->MeasGroup().NumOfMeasurements(), 3) << "+1 g, -1 g and 0";
    }
    for (const TMEMSAngleTest* angle : KindsOf<TMEMSAngleTest>(*module)) {
        EXPECT_EQ(angle->Range(), QStringLiteral("15 deg"));
        EXPECT_DOUBLE_EQ(angle->MeasGroup().RelErr, 0.05);
        EXPECT_DOUBLE_EQ(angle->MeasGroup().AbsErr, 0.05);
    }
}

TEST_F(TavrenMemsModules, OneRangeAdjustmentDerivesTheOtherRangesFromRangeZero)
{
    // The option shapes the plan, so it is set before PrepareModule. The acceleration tests then
    // drop from nine to three, one per axis.
    FOptions.SetMEMSTestOneRangeAdjust(true);
    auto module = MakePlanned<TTavrenMEMSTestModule>(FUnit.get(), 3);
    module->PrepareModule(csAdjustment);
    ASSERT_EQ(KindsOf<TMEMSAngleTest>(*module).size(), 3u);
    const auto tests = AccelerationTests(*module);
    ASSERT_EQ(tests.size(), 3u);
    EXPECT_EQ(KindsOf<TMEMSAngleTest>(*module)[0]->Range(), QStringLiteral("2.048 deg"));
    TMEMSTest* x = tests[0];
    ASSERT_EQ(x->ModuleChIndex(), 0);
    EXPECT_EQ(x->MeasGroup().NumOfMeasurements(), 2) << "+1 g and -1 g";
    // Every reading is the reference divided by 1.002 with no offset, so the group of axis 0
    // yields the gain 1.002.
    FinishThrough(*x, 1.002, 0);

    // The set has no slave behind it. With all gains at 1, a changed value shows what
    // ApplyAdjustment wrote.
    TTavrenMEMSCalib set(nullptr);
    for (auto& gains : set.Gain)
        for (float& gain : gains)
            gain = 1.0f;
    module->ApplyAdjustment(set);
    EXPECT_FLOAT_EQ(set.Gain[0][0], 1.002f);
    // Ranges 1 and 2 were not measured. They take the gain of range 0 times the factor 1.0035,
    // here about 1.005507.
    EXPECT_FLOAT_EQ(set.Gain[0][1], static_cast<float>(1.002 * 1.0035));
    EXPECT_FLOAT_EQ(set.Gain[0][2], static_cast<float>(1.002 * 1.0035));
    EXPECT_EQ(set.Gain[1][0], 1.0f) << "axis Y was not measured";

    double gain = 0;
    double offset = 0;
    GetMEMSCorrectionFactors(2, gain, offset);
    EXPECT_DOUBLE_EQ(gain, 1.0066);
    // The variable still holds 1.0066 from the call before, so reading 1 shows that index 3 does
    // write a neutral gain.
    GetMEMSCorrectionFactors(3, gain, offset);
    EXPECT_DOUBLE_EQ(gain, 1);
    EXPECT_DOUBLE_EQ(offset, 0);
}

TEST_F(TavrenMemsModules, TheNewAngleIsStoredAndAboveOnePointFiveDegreesWarned)
{
    struct TCase {
        float Stored;
        double Measured;
        float Expected;
        bool Warned;
    };
    // The new angle is the stored one minus the measured one: -0.9 - 0.8 = -1.7 and 0.2 - 0.5 =
    // -0.3. The first case also shows that the 1.5 degree limit applies to the magnitude, since
    // the angle is negative.
    const TCase cases[] = {{-0.9f, 0.8, -1.7f, true}, {0.2f, 0.5, -0.3f, false}};
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Stored);
        // The fixture's list lives through all cases of the test, so the warning of the first case
        // must not be left for the second.
        FDialogs.clear();
        auto module = MakePlanned<TTavrenMEMSTestModule>(FUnit.get(), 3);
        module->PrepareModule(csAdjustment);
        TMEMSAngleTest* y = KindsOf<TMEMSAngleTest>(*module).at(1);
        ASSERT_EQ(y->ModuleChIndex(), 1);
        // Only axis 1 gets a measured angle, handed in directly as point 0. The test has to be
        // finished before ApplyAdjustment uses its result.
        y->FinishMeasurement(0, c.Measured, -1);
        y->FinishTest(true);
        TTavrenMEMSCalib set(nullptr);
        set.Angle[1] = c.Stored;
        module->ApplyAdjustment(set);
        EXPECT_FLOAT_EQ(set.Angle[1], c.Expected);
        if (c.Warned)
            EXPECT_EQ(FDialogs, QStringList{QStringLiteral("Calibration angle > 1.5° !! Please verify if another axis "
                                                           "adjust is needed.  Axis: 1 Angle: -1.7°")});
        else
            EXPECT_TRUE(FDialogs.isEmpty());
    }
}

TEST_F(TavrenMemsModules, SingleRangeModuleByFirmware)
{
    struct TCase {
        const char* Firmware;
        double Range;
        std::int32_t Bits;
        const char* Name;
    };
    // The change lies between firmware 1.3 and 1.4: the range goes from 2 to 15 and the bit count
    // from 24 to 27, and 2.0 keeps the later figures.
    const TCase cases[] = {{"1.3", 2, 24, "2 g"}, {"1.4", 15, 27, "15 g"}, {"2.0", 15, 27, "15 g"}};
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Firmware);
        TTavrenSlave slave(170, QStringLiteral("MEMS-S-%1").arg(QLatin1String(c.Firmware)));
        slave.Slave->SetFWVersion(QString::fromLatin1(c.Firmware));
        auto module = MakePlanned<TTavrenMEMS_STestModule>(FUnit.get(), 3, &slave);
        // The range is asked for before PrepareModule, so it must follow from the slave's firmware
        // alone. Index 2 gives the same value as index 0 because this module has one range.
        EXPECT_DOUBLE_EQ(module->GetRange(0), c.Range);
        EXPECT_DOUBLE_EQ(module->GetRange(2), c.Range);
        EXPECT_EQ(module->GetMEMSADCBitCount(), c.Bits);
        module->PrepareModule(csCheck);
        const auto tests = AccelerationTests(*module);
        ASSERT_EQ(tests.size(), 3u);
        for (const TMEMSTest* test : tests) {
            EXPECT_EQ(test->SampleRate(), 1000);
            EXPECT_EQ(test->Range(), QLatin1String(c.Name));
        }
        EXPECT_EQ(module->ProcedureVersion(), QStringLiteral("1.1"));
    }
}

} // namespace
} // namespace velmora::families::ethercat::ethercattests
