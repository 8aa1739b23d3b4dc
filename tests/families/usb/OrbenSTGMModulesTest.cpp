// The multi-function strain-gauge rack modules (types 2, 8, 21): plan listings written from the
// modules' procedure description, the store rules as tables of finished tests and record fields,
// the warnings and the hardware-version change on the simulated rack.
#include "families/usb/OrbenSTGMModules.h"

#include "USBModuleListing.h"
#include "USBRackAmplStation.h"
#include "families/usb/USBStation.h"

#include "amplifiers/KVAmplModule.h"
#include "amplifiers/KVAmplStatus.h"
#include "core/options/CalOptionsUnit.h"
#include "procedure/AnalogGroupTestsUnit.h"
#include "procedure/AnalogMeasurementGroupTestUnit.h"
#include "procedure/BridgeTestsUnit.h"
#include "procedure/ProcedureTestHelpers.h"
#include "procedure/ToleranceBandTestsUnit.h"

#include "support/QtPrinters.h"

#include <gtest/gtest.h>

#include <QRegularExpression>

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace velmora::families::usb {
namespace {

using namespace procedure;
using usbtests::USBListing;
using usbtests::USBListingKind;

// Chooses both the module class under test and the amplifier type plugged into the rack: 2, 8 or
// 21.
enum class TSTGMClass { STGM, STGM2, STGM3 };

// Module() plugs one simulated amplifier into a rack and returns the module class working on it;
// Record() gives access to the amplifier record behind that module. A test edits the record,
// prepares a plan, sets readings and then looks at the record or at the simulated amplifier.
class OrbenSTGMModulesTest : public proceduretests::ProcedureOptionsFixture {
protected:
    void TearDown() override
    {
        // The rack was built after the base fixture's set-up, so it is taken down before the base
        // clears its own state.
        FRack.reset();
        ProcedureOptionsFixture::TearDown();
    }
    // A rack with one multi-function strain-gauge amplifier (hardware version AHWVersion) in slot 0;
    // AChange edits the record as the bus read it.
    std::unique_ptr<TOrbenSTGMModule> Module(TSTGMClass AClass, std::uint32_t AHWVersion = 0x01000000u,
                                             const std::function<void(devices::TKVAmplStatusStruc&)>& AChange = {})
    {
        // Only one rack exists at a time. Calling Module() again destroys the rack under the
        // module returned before, which is why the tests let the old module go out of scope first,
        // by a loop body or a block.
        FRack.reset();
        const std::uint8_t type = AClass == TSTGMClass::STGM ? 2 : AClass == TSTGMClass::STGM2 ? 8 : 21;
        platform::station::TSimAmplModule plugged = usbtests::USBRackModule(type);
        // Set before the station is built, so the bus already reads this version when it finds the
        // amplifier, and with it the sub-module that decides about an output or a counter.
        plugged.HWVersion = AHWVersion;
        usbtests::TUSBRackAmplStation::TSetup setup;
        setup.Slots = {{0, plugged}};
        FRack = std::make_unique<usbtests::TUSBRackAmplStation>(setup);
        amplifiers::TKVAmplModule* bus = FRack->AmplBus();
        // An ASSERT can't be used in a function that returns a value. The condition is therefore
        // reported here and tested once more below, so that an empty amplifier list is not
        // dereferenced.
        EXPECT_TRUE(bus != nullptr && !bus->MasterAmplList().empty());
        if (bus != nullptr && !bus->MasterAmplList().empty() && AChange)
            AChange(*bus->MasterAmplList().front()->AmplStrucPtr());
        switch (AClass) {
        case TSTGMClass::STGM: return FRack->NewModule<TOrbenSTGMModule>(0);
        case TSTGMClass::STGM2: return FRack->NewModule<TOrbenSTGM2Module>(0);
        case TSTGMClass::STGM3: return FRack->NewModule<TOrbenSTGM3Module>(0);
        }
        // Reached only with a value outside the three enumerators; each named case has returned by
        // then.
        return nullptr;
    }
    static devices::TKVAmplStatusStruc& Record(const TOrbenSTGMModule& AModule)
    {
        // Refers to the live record, not to a copy: values preset through it are seen by the
        // module, and what StoreAdjustmentResults writes can be read from the same reference. It
        // is valid only until the rack is replaced.
        return *AModule.GetAmplStatus()->AmplStrucPtr();
    }

    std::unique_ptr<usbtests::TUSBRackAmplStation> FRack;
};

// Type 2 front version 2 is sub-module 1: an analogue output, no counter.
constexpr std::uint32_t STGMWithAO = 0x01000002u;
// Type 8 hardware major 2: calibration version 2.
constexpr std::uint32_t STGM2Version2 = 0x02000000u;

// ---- Constants

TEST_F(OrbenSTGMModulesTest, ConstantsFollowTheRangeTables)
{
    // The second path ("Bivane") covers one twentieth of the range: 10 V becomes 0.5, 1 V becomes
    // 0.05 and the 0.05 V range of type 2 becomes 0.0025. Range 3 is where the classes differ in
    // size, 0.05 V on type 2 and 0.01 V on types 8 and 21.
    const struct {
        TSTGMClass Class;
        std::int32_t Range;
        bool Bivane;
        const char* Name;
        double Core, Absolute;
        // An index from 0 to 3 into the noise-floor rates, not a sample rate.
        std::int32_t RatePosition;
        double Typical, OffsetDrift;
    } cases[] = {
        {TSTGMClass::STGM, 0, false, "10V", 10, 0.01, 0, 105, 102},
        {TSTGMClass::STGM, 1, true, "1V", 0.05, 0.001, 1, 111, 12},
        {TSTGMClass::STGM, 3, false, "0.05V", 0.05, 0.0002, 3, 85, 2.5},
        {TSTGMClass::STGM, 3, true, "0.05V", 0.0025, 0.0002, 2, 88, 2.5},
        {TSTGMClass::STGM2, 0, true, "10V", 0.5, 0.002, 1, 122, 102},
        {TSTGMClass::STGM2, 1, false, "1V", 1, 0.0005, 1, 104, 12},
        {TSTGMClass::STGM2, 2, true, "0.1V", 0.005, 0.0002, 3, 86, 3},
        {TSTGMClass::STGM2, 3, false, "0.01V", 0.01, 0.0002, 0, 82, 2.1},
        {TSTGMClass::STGM3, 1, true, "1V", 0.05, 0.0002, 1, 114, 12},
        {TSTGMClass::STGM3, 2, false, "0.1V", 0.1, 0.0001, 2, 88, 3},
        {TSTGMClass::STGM3, 3, true, "0.01V", 0.0005, 0.0001, 3, 66, 2.1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << int(c.Class) << " range " << c.Range << (c.Bivane ? " second" : " main"));
        const auto module = Module(c.Class);
        EXPECT_EQ(module->GetRangeName(c.Range), QString::fromLatin1(c.Name));
        EXPECT_DOUBLE_EQ(module->GetCoreRange(c.Range, c.Bivane), c.Core);
        // Preset to a value that no limit has, so an output argument that is left unwritten shows
        // up as a failure.
        double relative = -1;
        double absolute = -1;
        module->RangeLimit(c.Range, c.Bivane, relative, absolute);
        EXPECT_DOUBLE_EQ(relative, 0.05);
        EXPECT_DOUBLE_EQ(absolute, c.Absolute);
        double typical = 0;
        double maxError = 0;
        module->GetNoiseFloorLimit(c.Range, c.Bivane, c.RatePosition, typical, maxError);
        EXPECT_DOUBLE_EQ(typical, c.Typical);
        EXPECT_DOUBLE_EQ(maxError, 4.0);
        EXPECT_DOUBLE_EQ(module->GetMaxAIOffsetDrift(c.Range), c.OffsetDrift);
        EXPECT_DOUBLE_EQ(module->GetMaxAIGainDrift(), 40);
        // The order counts: the check plans name the filters by position, lp0 for 100 kHz and lp1
        // for 5 kHz.
        EXPECT_EQ(module->LPFilters(), QStringList({QStringLiteral("LP 100kHz"), QStringLiteral("LP 5kHz")}));
    }
    // Built without a unit: the constants must be available with no rack behind the module.
    const TOrbenSTGMModule stgm(nullptr);
    const TOrbenSTGM2Module stgm2(nullptr);
    double typical = 0;
    double maxError = 0;
    // The ranges run from 0 to 3. Index 4 has to be answered with the fallback limit of 999 and an
    // empty name and not with a read past the table.
    stgm.GetNoiseFloorLimit(4, false, 0, typical, maxError);
    EXPECT_DOUBLE_EQ(typical, 999);
    EXPECT_EQ(stgm.GetRangeName(4), QString());
    // Excitation limits belong to the class: type 8 halves the relative tolerance of type 2 from
    // 0.1 to 0.05 and expects a current of 46 with 4 of error, where type 2 expects 42 with 2.
    const struct {
        const TOrbenSTGMModule* Module;
        double ExcRelative, ExcAbsolute, Current, CurrentError;
    } excitation[] = {{&stgm, 0.1, 0.01, 42, 2}, {&stgm2, 0.05, 0.002, 46, 4}};
    for (const auto& e : excitation) {
        double relative = 0;
        double absolute = 0;
        e.Module->GetExcitationTolerance(5, relative, absolute);
        EXPECT_DOUBLE_EQ(relative, e.ExcRelative);
        EXPECT_DOUBLE_EQ(absolute, e.ExcAbsolute);
        e.Module->GetExcitationCurrentReference(relative, absolute);
        EXPECT_DOUBLE_EQ(relative, e.Current);
        EXPECT_DOUBLE_EQ(absolute, e.CurrentError);
        EXPECT_TRUE(e.Module->GetSupportsISO17025Calibration());
    }
}

// The version is read byte by byte, so 0x02070001 is 2.7.0.1. On type 2, major 2 with minor 6 to 8
// selects the special sub-type whatever the last byte says; 2.9 and 1.7 are normal. On types 8 and
// 21 it is a last byte of 1 that selects theirs.
TEST_F(OrbenSTGMModulesTest, BridgeSubTypeFollowsTheHardwareVersionOfEachClass)
{
    const struct {
        TSTGMClass Class;
        std::uint32_t HWVersion;
        instruments::TBridgeSubType SubType;
    } cases[] = {
        {TSTGMClass::STGM, 0x02060000u, instruments::bstGM},     {TSTGMClass::STGM, 0x02080000u, instruments::bstGM},
        {TSTGMClass::STGM, 0x02090000u, instruments::bstNormal}, {TSTGMClass::STGM, 0x01070000u, instruments::bstNormal},
        {TSTGMClass::STGM, 0x02070001u, instruments::bstGM},     {TSTGMClass::STGM2, 0x01000001u, instruments::bstScania},
        {TSTGMClass::STGM2, 0x02070000u, instruments::bstNormal}, {TSTGMClass::STGM3, 0x01000001u, instruments::bstScania},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.HWVersion);
        // The version is changed in the record after the bus has read the amplifier as 1.0.0.0.
        // The module therefore sees the version of the case while the plugged amplifier stays the
        // same for all of them.
        const auto module = Module(c.Class, 0x01000000u, [&](devices::TKVAmplStatusStruc& ARecord) {
            ARecord.HWVersion = c.HWVersion;
        });
        module->PrepareModule(csCheck);
        const QStringList bridges = USBListingKind(USBListing(*module), QStringLiteral("Bridge"));
        // Full, half, 120 Ohm quarter and 350 Ohm quarter bridge, one line each.
        ASSERT_EQ(bridges.size(), 4);
        const QString sub = usbtests::USBListingSubType(c.SubType);
        // The sub-type is the fourth word of a bridge line, index 3 when counting from zero, as in
        // "Bridge r2 Full Normal 120".
        for (const QString& line : bridges)
            EXPECT_EQ(line.section(QLatin1Char(' '), 3, 3), sub) << qPrintable(line);
    }
    // The GM variant of type 2 does not measure the quarter bridges' debalance.
    const auto gm = Module(TSTGMClass::STGM, 0x01000000u, [](devices::TKVAmplStatusStruc& ARecord) {
        ARecord.HWVersion = 0x02070000u;
    });
    gm->PrepareModule(csCheck);
    // Compared with the normal type 2 plan, the two quarter-bridge lines lose the D of "-BDS-" and
    // become "-B-S-", while full and half bridge keep "VBDS-".
    EXPECT_EQ(USBListingKind(USBListing(*gm), QStringLiteral("Bridge")),
              QStringList({"Bridge r2 Full GM 120 2.5V bal1.5 VBDS-", "Bridge r2 Half GM 350 2.5V bal1.5 VBDS-",
                           "Bridge r2 Q120 GM 120 2.5V bal1.5 -B-S-", "Bridge r2 Q350 GM 350 2.5V bal1.5 -B-SX"}));
}

// ---- Plans

TEST_F(OrbenSTGMModulesTest, AdjustmentPlans)
{
    // Every AI test at the low rate, range 0 also at the second rate: main path then second path.
    const auto ai = [](int ALow, int ASecond, double ARange3) {
        // A line reads: range, path (M main, S second), sample rate, reference, input. References
        // are 80 percent of the range of the path: 10 V gives 8, its second path of 0.5 V gives
        // 0.4, and range 3 of type 2 gives 0.04 and 0.002.
        const QString low = QString::number(ALow);
        const QString second = QString::number(ASecond);
        return QStringList{"AI r0 M " + low + " 8 in-1",    "AI r0 M " + second + " 8 in-1",
                           "AI r0 S " + low + " 0.4 in-1",  "AI r0 S " + second + " 0.4 in-1",
                           "AI r1 M " + low + " 0.8 in-1",  "AI r1 S " + low + " 0.04 in-1",
                           "AI r2 M " + low + " 0.08 in-1", "AI r2 S " + low + " 0.004 in-1",
                           "AI r3 M " + low + " " + usbtests::USBListingNum(ARange3 * 0.8) + " in-1",
                           "AI r3 S " + low + " " + usbtests::USBListingNum(ARange3 / 20 * 0.8) + " in-1"};
    };
    // The numbers behind the voltage are relative and absolute tolerance. The mark "int" means
    // that the module's own read-back of the excitation is checked in the same test, which type 2
    // doesn't do.
    const QStringList exc1 = {"ExcV 1 0.1/0.01", "ExcV 5 0.1/0.01"};
    const QStringList excInt = {"ExcV 1 0.05/0.002 int", "ExcV 5 0.05/0.002 int"};
    const QStringList resistance = {"BR r0 R120 5V 120", "BR r0 R350 1V 350"};
    const struct {
        const char* Name;
        TSTGMClass Class;
        std::uint32_t HWVersion;
        bool AOExtension;
        QStringList Expected;
        std::int32_t LowRate;
        // Limits for the gain expected in an AI adjustment, apart for second and main path. They
        // are negative because the gains of these modules are; "Min" is the one further from zero.
        float SecondMin, SecondMax, MainMin, MainMax;
    } cases[] = {
        {"type 2 with its output", TSTGMClass::STGM, STGMWithAO, false,
         ai(100, 25000, 0.05) + exc1 + QStringList{"AO 10000 8 multi", "AO 80000 8 multi"}, 100, -1.6f, -1.4f,
         -1.4f, -1.2f},
        {"type 2 beside the output extension", TSTGMClass::STGM, STGMWithAO, true, ai(100, 25000, 0.05) + exc1, 100,
         -1.6f, -1.4f, -1.4f, -1.2f},
        {"type 2 without output", TSTGMClass::STGM, 0x01000001u, false, ai(100, 25000, 0.05) + exc1, 100, -1.6f,
         -1.4f, -1.4f, -1.2f},
        {"type 8 calibration version 1", TSTGMClass::STGM2, 0x01000000u, false,
         ai(100, 25000, 0.01) + excInt + resistance, 100, -1.6f, -1.5f, -1.4f, -1.3f},
        {"type 8 calibration version 2", TSTGMClass::STGM2, STGM2Version2, false,
         ai(1000, 18000, 0.01) + excInt + resistance, 1000, -1.2f, -1.1f, -1.2f, -1.1f},
        {"type 8 hardware 1.1.0.0", TSTGMClass::STGM2, 0x01010000u, false,
         ai(100, 25000, 0.01) + QStringList{"ExcV 1 0.05/0.002", "ExcV 5 0.05/0.002"}, 100, -1.6f, -1.5f, -1.4f,
         -1.3f},
        {"type 21", TSTGMClass::STGM3, 0x01000000u, false,
         (ai(1000, 18000, 0.01) + excInt + resistance).replaceInStrings(QStringLiteral(" in-1"), QStringLiteral(" in0")),
         1000, -1.2f, -1.1f, -1.2f, -1.1f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        const auto module = Module(c.Class, c.HWVersion);
        // Must come before PrepareModule, since the plan is built there and the extension decides
        // whether output tests go into it.
        module->SetHasAOExtension(c.AOExtension);
        module->PrepareModule(csAdjustment);
        EXPECT_EQ(USBListing(*module), c.Expected);
        EXPECT_EQ(module->ProcedureVersion(), QStringLiteral("4.0"));
        EXPECT_EQ(module->LowAICalSamplerate(), c.LowRate);
        for (const auto& item : module->Tests())
            if (const auto* test = dynamic_cast<const TAITest*>(item.get())) {
                // Writes the limits into the measurement group of the test, so they can only be
                // compared after this call. It is made for each AI test, at both rates and on both
                // paths.
                module->InitAdjustmentGainLimits(*item);
                EXPECT_FLOAT_EQ(test->MeasGroup().ExpectedAdjustmentGainMin, test->Bivane() ? c.SecondMin : c.MainMin);
                EXPECT_FLOAT_EQ(test->MeasGroup().ExpectedAdjustmentGainMax, test->Bivane() ? c.SecondMax : c.MainMax);
            }
    }
}

// The check plan's AI and noise-floor part: range 0 at every rate, all ranges at 10000 S/s.
QStringList STGMCheckAINoise(double ARange3)
{
    // A check goes up to 98 percent of the range where an adjustment uses 80: range 3 of type 2
    // gives 0.049 on the main path and 0.00245 on the second, types 8 and 21 give 0.0098 and
    // 0.00049.
    const QString r3 = usbtests::USBListingNum(ARange3 * 0.98);
    const QString r3s = usbtests::USBListingNum(ARange3 / 20 * 0.98);
    // Sixteen AI lines: range 0 on both paths at five rates makes ten, ranges 1 to 3 on both paths
    // at 10000 S/s make six. At 10000 S/s the four main-path lines come before the four of the
    // second path.
    QStringList lines = {
        "AI r0 M 2000 9.8 in-1",   "AI r0 S 2000 0.49 in-1",    "AI r0 M 10000 9.8 in-1",  "AI r1 M 10000 0.98 in-1",
        "AI r2 M 10000 0.098 in-1", "AI r3 M 10000 " + r3 + " in-1", "AI r0 S 10000 0.49 in-1", "AI r1 S 10000 0.049 in-1",
        "AI r2 S 10000 0.0049 in-1", "AI r3 S 10000 " + r3s + " in-1", "AI r0 M 50000 9.8 in-1", "AI r0 S 50000 0.49 in-1",
        "AI r0 M 100000 9.8 in-1", "AI r0 S 100000 0.49 in-1",  "AI r0 M 200000 9.8 in-1", "AI r0 S 200000 0.49 in-1",
    };
    // The noise floor is measured for all ranges and both paths at four rates, which gives 32
    // lines. The highest AI rate, 200000, is not among them.
    for (const int rate : {2000, 10000, 50000, 100000})
        for (const char path : {'M', 'S'})
            for (int r = 0; r < 4; ++r)
                lines << QStringLiteral("NF r%1 %2 %3").arg(r).arg(path).arg(rate);
    lines << "TEDS teds m0 1000";
    return lines;
}

TEST_F(OrbenSTGMModulesTest, CheckPlans)
{
    // Each low-pass entry is a frequency and the expected level there, measured at 200000 S/s, so
    // that even the highest frequency of 95000 stays below half the sample rate. The 5 kHz filter
    // is expected at -3 at its corner of 5000. The output is checked at 9.9 and at 20000 S/s, not
    // at the 8 and 10000 S/s of its adjustment.
    const QStringList stgm =
        STGMCheckAINoise(0.05)
        + QStringList{"LP r0 M 200000 lp0 10000/0 50000/-1.5 95000/-14",
                      "LP r0 M 200000 lp1 500/0 5000/-3 50000/-41",
                      "AO 20000 9.9 multi",
                      "AO 80000 9.9 multi",
                      "ExcV 1 0.1/0.01",
                      "ExcV 2.5 0.1/0.01",
                      "ExcV 5 0.1/0.01",
                      "ExcV 10 0.1/0.01",
                      "ExcVLoad 10 0.1/0.01",
                      "ExcI 42 0/2",
                      "Bridge r2 Full Normal 120 2.5V bal1.5 VBDS-",
                      "Bridge r2 Half Normal 350 2.5V bal1.5 VBDS-",
                      "Bridge r2 Q120 Normal 120 2.5V bal1.5 -BDS-",
                      "Bridge r2 Q350 Normal 350 2.5V bal1.5 -BDSX"};
    // Shared by types 8 and 21. They differ from type 2 in the balance limit, 1 instead of 1.5,
    // and in the two bridge-resistance tests at the end.
    const QStringList stgm2Bridges = {"Bridge r2 Full Normal 120 2.5V bal1 VBDS-", "Bridge r2 Half Normal 350 2.5V bal1 VBDS-",
                                      "Bridge r2 Q120 Normal 120 2.5V bal1 -BDS-", "Bridge r2 Q350 Normal 350 2.5V bal1 -BDSX",
                                      "BR r0 R120 5V 120", "BR r0 R350 1V 350"};
    const QStringList excitation = {"ExcV 1 0.05/0.002 int", "ExcV 2.5 0.05/0.002 int", "ExcV 5 0.05/0.002 int",
                                    "ExcV 10 0.05/0.002 int", "ExcVLoad 10 0.05/0.002 int"};
    const QStringList stgm2 = STGMCheckAINoise(0.01)
                              + QStringList{"LP r0 M 200000 lp0 10000/0 50000/-1.5 95000/-14.5",
                                            "LP r0 M 200000 lp1 500/0 5000/-3 50000/-41"}
                              + excitation + QStringList{"ExcI 46 0/4"} + stgm2Bridges;
    // Calibration version 2 changes nothing but the low-pass levels in the check plan: -0.5 in
    // place of -1.5 at 50000 Hz and -11 in place of -14.5 at 95000 Hz for the first filter, and
    // slightly other values for the second.
    const QStringList stgm2Version2 = STGMCheckAINoise(0.01)
                                      + QStringList{"LP r0 M 200000 lp0 10000/0 50000/-0.5 95000/-11",
                                                    "LP r0 M 200000 lp1 500/0 5000/-3.1 50000/-40"}
                                      + excitation + QStringList{"ExcI 46 0/4"} + stgm2Bridges;
    // Type 21 takes the low-pass levels of type 8 version 2, has a test at 14 V where the others
    // measure the excitation current, and ends with a test of the input type.
    QStringList stgm3 = STGMCheckAINoise(0.01)
                        + QStringList{"LP r0 M 200000 lp0 10000/0 50000/-0.5 95000/-11",
                                      "LP r0 M 200000 lp1 500/0 5000/-3.1 50000/-40"}
                        + excitation + QStringList{"ExcV 14 0.05/0.002 int"} + stgm2Bridges
                        + QStringList{"InputType r0"};
    // The shared AI lines are written for input -1; type 21 plans the same tests on input 0, so
    // the mark is replaced in the finished list.
    stgm3.replaceInStrings(QStringLiteral(" in-1"), QStringLiteral(" in0"));
    const struct {
        const char* Name;
        TSTGMClass Class;
        std::uint32_t HWVersion;
        QStringList Expected;
        const char* Version;
    } cases[] = {
        {"type 2 with its output", TSTGMClass::STGM, STGMWithAO, stgm, "4.5"},
        {"type 8 calibration version 1", TSTGMClass::STGM2, 0x01000000u, stgm2, "4.7"},
        {"type 8 calibration version 2", TSTGMClass::STGM2, STGM2Version2, stgm2Version2, "4.7"},
        {"type 21", TSTGMClass::STGM3, 0x01000000u, stgm3, "4.8"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        const auto module = Module(c.Class, c.HWVersion);
        module->PrepareModule(csCheck);
        const QStringList listing = USBListing(*module);
        // A wrong length is reported but doesn't end the test. The loop then compares as many
        // lines as both lists have, so the first differing index shows where a test was added or
        // lost.
        EXPECT_EQ(listing.size(), c.Expected.size());
        for (qsizetype i = 0; i < std::min(listing.size(), c.Expected.size()); ++i)
            EXPECT_EQ(listing[i], c.Expected[i]) << i;
        EXPECT_EQ(module->ProcedureVersion(), QString::fromLatin1(c.Version));
    }
}

TEST_F(OrbenSTGMModulesTest, CheckPlanVariants)
{
    // Beside the output extension a type 2 checks no output.
    {
        // This sub-module has an output of its own, so an empty AO list can only come from the
        // extension set on the next line.
        const auto module = Module(TSTGMClass::STGM, STGMWithAO);
        module->SetHasAOExtension(true);
        module->PrepareModule(csCheck);
        EXPECT_TRUE(USBListingKind(USBListing(*module), QStringLiteral("AO")).isEmpty());
    }
    // Type 8 hardware "1.1.0.0": no internal check and no bridge-resistance tests.
    {
        const auto module = Module(TSTGMClass::STGM2, 0x01010000u);
        module->PrepareModule(csCheck);
        const QStringList listing = USBListing(*module);
        EXPECT_TRUE(USBListingKind(listing, QStringLiteral("BR")).isEmpty());
        // The voltage tests themselves stay in the plan of this hardware; it is only their
        // internal read-back that must be gone.
        for (const QString& line : USBListingKind(listing, QStringLiteral("ExcV")))
            EXPECT_FALSE(line.endsWith(QStringLiteral(" int"))) << qPrintable(line);
    }
    // Counters after the low-pass tests: type 2 front 0 (sub-module 3) the two supply tests and the
    // counter (no pin test on type 2), type 8 front 1 (sub-module 12) also the alarm-pin test, type
    // 21 front 4 (sub-module 11) single-line: the counter test alone.
    const struct {
        TSTGMClass Class;
        std::uint32_t HWVersion;
        QStringList AfterLowPass;
    } counters[] = {
        {TSTGMClass::STGM, 0x01000000u, {"other", "other", "Counter"}},
        {TSTGMClass::STGM2, 0x01000001u, {"other", "other", "other", "Counter"}},
        {TSTGMClass::STGM3, 0x01000004u, {"Counter"}},
    };
    for (const auto& c : counters) {
        SCOPED_TRACE(testing::Message() << std::hex << c.HWVersion);
        const auto module = Module(c.Class, c.HWVersion);
        module->PrepareModule(csCheck);
        const QStringList listing = USBListing(*module);
        // A regular expression has to match the whole entry here, hence the ".*" after the prefix.
        // The last match is wanted because two low-pass tests stand in front of the counter part.
        const qsizetype lp = listing.lastIndexOf(QRegularExpression(QStringLiteral("LP .*")));
        // Without a match the index is -1, and the comparison below would silently start at the
        // beginning of the plan.
        ASSERT_GE(lp, 0);
        EXPECT_EQ(listing.mid(lp + 1, c.AfterLowPass.size()), c.AfterLowPass);
        // Makes sure that the list of the case is complete and no further supply or pin test
        // follows. Past the end of the plan value() gives an empty string, which also passes.
        EXPECT_FALSE(listing.value(lp + 1 + c.AfterLowPass.size()).startsWith(QStringLiteral("other")));
    }
}

// The sweep replaces the whole check plan: first the main path from 100 to 200000 S/s, then the
// second path over the same rates. The count fits steps of 10 S/s: (200000 - 100) / 10 + 1 = 19991
// tests per path.
TEST_F(OrbenSTGMModulesTest, NoiseFloorSpecialCheckBuildsOnlyTheSweepsOfRange0)
{
    FOptions.SetSpecialCheck(core::scNoiseFloorProblemTest);
    const auto module = Module(TSTGMClass::STGM2);
    // Set to a marker beforehand, because this special check must leave the procedure version as
    // it finds it; a normal check would put 4.7 here.
    module->SetProcedureVersion(QStringLiteral("earlier"));
    module->PrepareModule(csCheck);
    const QStringList listing = USBListing(*module);
    // The entries below are reached by fixed positions, so a wrong size has to stop the test.
    // Index 19991 is the first test of the second path.
    ASSERT_EQ(listing.size(), 2 * 19991);
    EXPECT_EQ(listing.front(), QStringLiteral("NF r0 M 100"));
    EXPECT_EQ(listing[19991], QStringLiteral("NF r0 S 100"));
    EXPECT_EQ(listing.back(), QStringLiteral("NF r0 S 200000"));
    EXPECT_EQ(module->ProcedureVersion(), QStringLiteral("earlier"));
}

// The type 2 module adds nothing of its own to this sweep. Count, first and last line are
// compared; they span 100 to 200000 S/s on the main path at 98 percent of 10 V.
TEST_F(OrbenSTGMModulesTest, GainOverSampleRateCheckIsTheTwoPathBasesRange0Sweep)
{
    FOptions.SetSpecialCheck(core::scGainOverSamplerate);
    const auto module = Module(TSTGMClass::STGM);
    module->PrepareModule(csCheck);
    const QStringList listing = USBListing(*module);
    ASSERT_EQ(listing.size(), 38);
    EXPECT_EQ(listing.front(), QStringLiteral("AI r0 M 100 9.8 in-1"));
    EXPECT_EQ(listing.back(), QStringLiteral("AI r0 M 200000 9.8 in-1"));
}

TEST_F(OrbenSTGMModulesTest, ISO17025CheckTestsAllRangesOnlyAt10000)
{
    // Two switches have to be on: the option that makes this calibration available at all and the
    // one in its own settings. Both must be set before the plan is prepared.
    FOptions.SetISO17025CalibrationEnabled(true);
    FOptions.ISO17025Calibration().Enabled = true;
    for (const TSTGMClass cls : {TSTGMClass::STGM, TSTGMClass::STGM2}) {
        const auto module = Module(cls);
        module->PrepareModule(csCheck);
        const QString r3 = cls == TSTGMClass::STGM ? QStringLiteral("0.049") : QStringLiteral("0.0098");
        const QString r3s = cls == TSTGMClass::STGM ? QStringLiteral("0.00245") : QStringLiteral("0.00049");
        // The same sixteen measurements in the same order as the AI part of the normal check,
        // marked "ISO". Noise floor, low pass, excitation and bridges are left out, and the
        // procedure counts its own version, 1.0.
        EXPECT_EQ(USBListing(*module),
                  QStringList({"ISO r0 M 2000 9.8 in-1",     "ISO r0 S 2000 0.49 in-1",    "ISO r0 M 10000 9.8 in-1",
                               "ISO r1 M 10000 0.98 in-1",   "ISO r2 M 10000 0.098 in-1",  "ISO r3 M 10000 " + r3 + " in-1",
                               "ISO r0 S 10000 0.49 in-1",   "ISO r1 S 10000 0.049 in-1",  "ISO r2 S 10000 0.0049 in-1",
                               "ISO r3 S 10000 " + r3s + " in-1", "ISO r0 M 50000 9.8 in-1", "ISO r0 S 50000 0.49 in-1",
                               "ISO r0 M 100000 9.8 in-1",   "ISO r0 S 100000 0.49 in-1",  "ISO r0 M 200000 9.8 in-1",
                               "ISO r0 S 200000 0.49 in-1"}));
        EXPECT_EQ(module->ProcedureVersion(), QStringLiteral("1.0"));
    }
}

// ---- Adjustment values

double STGMGain(int ARange, bool ASecond, int ARate, int ALowRate)
{
    // Gives each range, path and rate a gain of its own, so a factor stored under a wrong index
    // can't pass unnoticed. Range 0 on the main path at the low rate is -1.3; range 3 on the
    // second path at the other rate is -1.3 - 0.03 - 0.2 - 0.05 = -1.58.
    return -1.3 - 0.01 * ARange - (ASecond ? 0.2 : 0) - (ARate != ALowRate ? 0.05 : 0);
}
double STGMOffset(int ARange, bool ASecond)
{
    // In volts, and independent of the rate: range 0 has 0.001 on the main path and 0.0015 on the
    // second. Range and path can be told apart here as well.
    return 0.001 * (ARange + 1) + (ASecond ? 0.0005 : 0);
}

// The readings of the finished adjustment tests; a test whose reading is not set stays unfinished.
struct TSTGMReadings {
    bool AI = true;
    bool SkipRateSecond = false; // range 0's second-rate test on the second path stays unfinished
    // An empty value leaves the test at that voltage unfinished. The internal read-backs are the
    // exception: without one the voltage test is still finished, just without a value for the
    // internal check.
    std::optional<double> Exc5, Exc1, Int5, Int1;
    std::optional<double> BRMeasured5, BRMeasured1;
    // The excitation found during the bridge-resistance test. The defaults are the nominal 5 V and
    // 1 V.
    double BRExcV5 = 5, BRExcV1 = 1;
    // Gain and offset (V) of the output tests at 10000 and 80000 S/s.
    std::optional<std::pair<double, double>> AOSlow, AOFast;
};

// Excitation readings at 5 V and 1 V with their internal read-backs and the bridge-resistance
// measured currents at 5 V and 1 V; no AI test finished.
TSTGMReadings STGMExcitationReadings(std::optional<double> AExc5, std::optional<double> AExc1,
                                     std::optional<double> AInt5, std::optional<double> AInt1,
                                     std::optional<double> ABRMeasured5, std::optional<double> ABRMeasured1)
{
    TSTGMReadings readings;
    readings.AI = false;
    readings.Exc5 = AExc5;
    readings.Exc1 = AExc1;
    readings.Int5 = AInt5;
    readings.Int1 = AInt1;
    readings.BRMeasured5 = ABRMeasured5;
    readings.BRMeasured1 = ABRMeasured1;
    return readings;
}

// Plays the part of the measurement: it works backwards from the wanted correction to the reading
// that leads to it. PrepareModule must have filled the test list before, and
// StoreAdjustmentResults comes after it.
void STGMFinish(TOrbenSTGMModule& AModule, const TSTGMReadings& AReadings)
{
    for (const auto& item : AModule.Tests()) {
        bool done = false;
        if (auto* ai = dynamic_cast<TAITest*>(item.get())) {
            // In the adjustment plan just one test fits both conditions, range 0 on the second
            // path at the higher rate, since the other ranges are planned at the low rate alone.
            const bool rateSecond = ai->SampleRate() != AModule.LowAICalSamplerate() && ai->Bivane();
            if (!AReadings.AI || (AReadings.SkipRateSecond && rateSecond))
                continue;
            const double gain =
                STGMGain(ai->RangeIndex(), ai->Bivane(), ai->SampleRate(), AModule.LowAICalSamplerate());
            const double offset = STGMOffset(ai->RangeIndex(), ai->Bivane());
            // Solved from reference = (reading + offset) x gain. With gain -1.3, offset 0.001 and
            // a reference of 8 the reading is 8 / -1.3 - 0.001 = -6.1548, and the adjustment has
            // to find its way back to -1.3 and 0.001.
            for (auto& point : ai->MeasGroup().SingleMeasurements)
                point.MeasuredValue = point.Reference / gain - offset;
            done = true;
        } else if (auto* ao = dynamic_cast<TAOTest*>(item.get())) {
            // The adjustment plan has output tests at 10000 and 80000 S/s, so whatever is not
            // 10000 takes the fast pair.
            const auto& reading = ao->Samplerate == 10000 ? AReadings.AOSlow : AReadings.AOFast;
            if (reading) {
                for (auto& point : ao->MeasGroup().SingleMeasurements)
                    point.MeasuredValue = point.Reference / reading->first - reading->second;
                done = true;
            }
        } else if (auto* v = dynamic_cast<TExcitationVoltageTest*>(item.get())) {
            // The exact comparison works because the reference is a planned value, 5 or 1, and not
            // a reading. In a check plan 2.5 V and 10 V would wrongly count as 1 V here, so the
            // helper is meant for adjustment plans.
            const auto& reading = v->Reference == 5 ? AReadings.Exc5 : AReadings.Exc1;
            const auto& internal = v->Reference == 5 ? AReadings.Int5 : AReadings.Int1;
            if (reading) {
                v->MeasuredValue = *reading;
                if (internal)
                    v->InternalCheck().MeasuredValue = *internal;
                done = true;
            }
        } else if (auto* br = dynamic_cast<TBridgeResistanceTest*>(item.get())) {
            const bool five = br->ExcitationV == 5;
            if (const auto& measured = five ? AReadings.BRMeasured5 : AReadings.BRMeasured1) {
                br->MeasuredCurrent = *measured;
                br->MeasuredExcV = five ? AReadings.BRExcV5 : AReadings.BRExcV1;
                done = true;
            }
        }
        // Status and result are set last and together. A test that was given no reading keeps the
        // state it had after the preparation, which is how the tests below express a missing
        // measurement.
        if (done) {
            item->SetTestStatus(tsDone);
            item->SetTestResult(trPass);
        }
    }
}

// The factors in the record come from the low rate; the higher rate of range 0 is kept apart as a
// ratio in RSRDif. Both rate pairs, 100 with 25000 and 1000 with 18000, are tried, so neither may
// be fixed in the storing code.
TEST_F(OrbenSTGMModulesTest, StoreAIFactorsFromTheLowAdjustmentRate)
{
    const struct {
        const char* Name;
        TSTGMClass Class;
        std::uint32_t HWVersion;
        int SecondRate;
    } cases[] = {
        {"type 2 at 100 S/s", TSTGMClass::STGM, 0x01000001u, 25000},
        {"type 8 calibration version 2 at 1000 S/s", TSTGMClass::STGM2, STGM2Version2, 18000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        const auto module = Module(c.Class, c.HWVersion);
        module->PrepareModule(csAdjustment);
        const int low = module->LowAICalSamplerate();
        // The default readings finish the AI tests alone, at both rates.
        STGMFinish(*module, {});
        module->StoreAdjustmentResults();
        const devices::TKVAmplStatusStruc& record = Record(*module);
        // Path index 0 is the second path, 1 the main path.
        for (int r = 0; r < 4; ++r)
            for (const bool second : {false, true}) {
                SCOPED_TRACE(testing::Message() << r << " " << second);
                const std::size_t p = second ? 0 : 1;
                EXPECT_NEAR(record.RFactor[r][p], STGMGain(r, second, low, low), 1e-6);
                // The record holds the offset in thousandths of the unit used by STGMOffset, so
                // 0.001 for range 0 on the main path is stored as 1.
                EXPECT_NEAR(record.ROffset[r][p], STGMOffset(r, second) * 1000, 1e-4);
            }
        // Gain at the higher rate divided by gain at the low rate. The main path gives -1.35 /
        // -1.3 = 1.0385, the second path -1.55 / -1.5 = 1.0333.
        for (const bool second : {false, true})
            EXPECT_NEAR(record.RSRDif[second ? 0 : 1],
                        STGMGain(0, second, c.SecondRate, low) / STGMGain(0, second, low, low), 1e-6);
    }
}

TEST_F(OrbenSTGMModulesTest, StoreOutputFactorsBySampleRate)
{
    const auto module = Module(TSTGMClass::STGM, STGMWithAO);
    module->PrepareModule(csAdjustment);
    TSTGMReadings readings;
    readings.AI = false;
    // Different values and opposite signs for the two rates, so that swapped slow and fast fields
    // would be noticed.
    readings.AOSlow = std::make_pair(1.02, 0.003);
    readings.AOFast = std::make_pair(0.99, -0.004);
    STGMFinish(*module, readings);
    module->StoreAdjustmentResults();
    const devices::TKVAmplStatusStruc& record = Record(*module);
    EXPECT_NEAR(record.DACSlowFactor[0], 1.02, 1e-6);
    // The output offset is stored with the opposite sign of the one STGMFinish takes off the
    // reading: 0.003 becomes -0.003. The factor is taken over unchanged, and unlike the input
    // offsets nothing is multiplied by 1000.
    EXPECT_NEAR(record.DACSlowOffset[0], -0.003, 1e-6);
    EXPECT_NEAR(record.DACFastFactor[0], 0.99, 1e-6);
    EXPECT_NEAR(record.DACFastOffset[0], 0.004, 1e-6);
}

TEST_F(OrbenSTGMModulesTest, StoreExcitationAndBridgeValues)
{
    // The real currents of 5 V over 120 Ohm and of 1 V over 350 Ohm, each in parallel with the
    // module's internal 10 kOhm load, plus the 200 Ohm sense share.
    const double real5 = 5.0 / (120.0 * 10000 / 10120) * 1000 + 5.0 / 200;
    // Works out to about 2.96, against about 42.19 for the 5 V case. The distance between the two
    // is what the current factor is calculated from.
    const double real1 = 1.0 / (350.0 * 10000 / 10350) * 1000 + 1.0 / 200;
    const struct {
        const char* Name;
        TSTGMReadings Readings;
        // A reading is corrected as (reading + offset) x factor. With the doubled span, 3 and 1
        // become (3 - 0.5) x 2 = 5 and (1 - 0.5) x 2 = 1.
        float ExcVFactor, ExcVOffset;
        // The whole numbers carry scales. The voltage factor is the read-back span over the
        // excitation span, 3200 / 4 = 800 in the shifted case, and the voltage offset is stored
        // times 100000, so 5 - 4.9999 becomes 10. The current offset uses the same scale: readings
        // that are 0.1 too low give 10000.
        std::int16_t BRVolFactor, BRVolOffset, BRCurrentFactor, BRCurrentOffset;
    } cases[] = {
        // 4 / (5 - 1) = 1, (1 - 1) / 1 = 0; k = 4 / 4000, o = 5 - 4.9999.
        {"5 V and 1 V read exactly", STGMExcitationReadings(5.0, 1.0, 4999.9, 999.9, real5, real1), 1.0f, 0.0f, 1000, 10, 10, 0},
        // 4 / (5.5 - 1.5) = 1, (1 - 1.5) / 1; k = 1 / 800.
        {"shifted", STGMExcitationReadings(5.5, 1.5, 4400, 1200, real5 - 0.1, real1 - 0.1), 1.0f, -0.5f, 800, 0, 10, 10000},
        // 4 / 2 = 2, (1 - 2 x 1) / 2.
        {"doubled span", STGMExcitationReadings(3.0, 1.0, 3, 1, {}, {}), 2.0f, -0.5f, 1, 0, 20000, 0},
        {"equal readings", STGMExcitationReadings(5.0, 5.0, 5, 5, 3, 3), 1.0f, 0.0f, 1000, 0, 10000, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        const auto module = Module(TSTGMClass::STGM2);
        devices::TKVAmplStatusStruc& record = Record(*module);
        // Preset to 20000 and 0, which the calculation doesn't produce in these cases. The
        // "doubled span" case has no bridge-resistance readings and must leave exactly these two
        // values in place.
        record.BRCurrentFactor[0] = 20000;
        record.BRCurrentOffset[0] = 0;
        module->PrepareModule(csAdjustment);
        STGMFinish(*module, c.Readings);
        // Equal readings at 5 V and 1 V make the span zero. Storing must then neither divide by it
        // nor throw, and has to fall back to neutral values: factor 1 and offset 0 for the
        // excitation, 1000 and 10000 for the bridge factors.
        EXPECT_NO_THROW(module->StoreAdjustmentResults());
        EXPECT_FLOAT_EQ(record.ExcVFactor[0], c.ExcVFactor);
        EXPECT_FLOAT_EQ(record.ExcVOffset[0], c.ExcVOffset);
        EXPECT_EQ(record.BRVolFactor[0], c.BRVolFactor);
        EXPECT_EQ(record.BRVolOffset[0], c.BRVolOffset);
        EXPECT_EQ(record.BRCurrentFactor[0], c.BRCurrentFactor);
        EXPECT_EQ(record.BRCurrentOffset[0], c.BRCurrentOffset);
    }
}

// A kind whose readings are not all finished keeps the stored values; the others are written.
TEST_F(OrbenSTGMModulesTest, StoreKeepsTheFieldsOfAKindWithMissingReadings)
{
    const auto module = Module(TSTGMClass::STGM2);
    devices::TKVAmplStatusStruc& record = Record(*module);
    // Each field starts with a value that is neither its default nor the result of the readings
    // below, so that keeping, resetting and recalculating can be told apart.
    record.ExcVFactor[0] = 0.98f;
    record.ExcVOffset[0] = 0.01f;
    record.BRVolFactor[0] = 1001;
    record.BRVolOffset[0] = 5;
    record.BRCurrentFactor[0] = 10001;
    record.BRCurrentOffset[0] = 7;
    record.RSRDif[0] = 1.01f;
    module->PrepareModule(csAdjustment);
    TSTGMReadings readings;
    // Leaves one half of each pair out: the higher rate on the second path, the 1 V excitation and
    // the 1 V bridge resistance. One reading alone can't give a span, so none of these values may
    // be calculated.
    readings.SkipRateSecond = true;
    readings.Exc5 = 5.0; // the 1 V test is missing
    readings.Int5 = 5000;
    readings.BRMeasured5 = 41; // the 1 V bridge-resistance test is missing
    STGMFinish(*module, readings);
    EXPECT_NO_THROW(module->StoreAdjustmentResults());
    EXPECT_FLOAT_EQ(record.ExcVFactor[0], 0.98f);
    EXPECT_FLOAT_EQ(record.ExcVOffset[0], 0.01f);
    EXPECT_EQ(record.BRVolFactor[0], 1001);
    EXPECT_EQ(record.BRVolOffset[0], 5);
    EXPECT_EQ(record.BRCurrentFactor[0], 10001);
    EXPECT_EQ(record.BRCurrentOffset[0], 7);
    // The two paths are judged separately: index 0, the second path, keeps its 1.01, while index
    // 1, the main path, has both rates and gets -1.35 / -1.3.
    EXPECT_FLOAT_EQ(record.RSRDif[0], 1.01f);
    EXPECT_NEAR(record.RSRDif[1], STGMGain(0, false, 25000, 100) / STGMGain(0, false, 100, 100), 1e-6);
}

// ---- Warnings

TEST_F(OrbenSTGMModulesTest, ShuntAndOutputWarnings)
{
    const QString differentOutput =
        QStringLiteral("Simultaneous calibration of AO on MULTI module and backside AO will cause invalid "
                       "calibration results.");
    // One shunt of 100000 Ohm is the right configuration. With a count of 2 only the number is
    // complained about. The output warning needs both sides, an extension beside the module and an
    // output of its own, so the sub-module without an output stays quiet.
    const struct {
        const char* Name;
        std::uint32_t HWVersion;
        bool AOExtension;
        std::uint8_t Count;
        float Shunt;
        QStringList Expected;
    } cases[] = {
        {"right", STGMWithAO, false, 1, 100000.0f, {}},
        {"two shunts", STGMWithAO, false, 2, 100000.0f, {"Different number of shunts configured."}},
        {"shunt 1 wrong", STGMWithAO, false, 1, 99999.0f, {"Shunt 1 is 99999 Ohm (should be 100000 Ohm)."}},
        {"extension and own output", STGMWithAO, true, 1, 100000.0f, {differentOutput}},
        {"extension without own output", 0x01000001u, true, 1, 100000.0f, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        const auto module = Module(TSTGMClass::STGM, c.HWVersion, [&](devices::TKVAmplStatusStruc& ARecord) {
            // The 175000 Ohm in the second place is there in each case; with a count of 1 it must
            // not lead to a warning, so the count decides how many values are looked at.
            ARecord.NoOfIntShunts = c.Count;
            ARecord.IntShunts = {c.Shunt, 175000.0f, 0.0f};
        });
        module->SetHasAOExtension(c.AOExtension);
        QStringList lines;
        module->GetUserWarnings(lines);
        EXPECT_EQ(lines, c.Expected);
    }
}

// ---- Hardware version

TEST_F(OrbenSTGMModulesTest, HardwareVersionChange)
{
    const QString text = QStringLiteral("Module major HW version needs to be changed in order to perform adjustment.");
    // Only type 8 with version 2.2 needs the change, and performing it raises the major number and
    // keeps the minor one: 0x02020000 becomes 0x03020000. The text doesn't follow the answer: at
    // 3.2 it is filled in although nothing is needed, at 2.1 the caller's text is left alone, and
    // types 2 and 21 empty it.
    const struct {
        const char* Name;
        TSTGMClass Class;
        std::uint32_t HWVersion;
        bool Needed;
        QString Text;
        std::uint32_t After; // the version the amplifier holds after a call with perform
    } cases[] = {
        {"type 8 at 2.2", TSTGMClass::STGM2, 0x02020000u, true, text, 0x03020000u},
        {"type 8 at 3.2", TSTGMClass::STGM2, 0x03020000u, false, text, 0x03020000u},
        {"type 8 at 2.1", TSTGMClass::STGM2, 0x02010000u, false, QStringLiteral("before"), 0x02010000u},
        {"type 21 at 2.2", TSTGMClass::STGM3, 0x02020000u, false, QString(), 0x02020000u},
        {"type 2 at 2.2", TSTGMClass::STGM, 0x02020000u, false, QString(), 0x02020000u},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        const auto module = Module(c.Class, c.HWVersion);
        QString answer = QStringLiteral("before");
        // The first call passes false and merely asks, so the record has to keep its version.
        EXPECT_EQ(module->GetHWVersionChangeNeeded(answer, false), c.Needed);
        EXPECT_EQ(answer, c.Text);
        EXPECT_EQ(module->GetAmplStatus()->AmplStruc().HWVersion, c.HWVersion) << "asking changes nothing";
        answer = QStringLiteral("before");
        // A call that performs the change still answers true, since it reports what was needed
        // when it was made.
        EXPECT_EQ(module->GetHWVersionChangeNeeded(answer, true), c.Needed);
        // Looks into the simulated amplifier itself and not into the module's record, to prove
        // that the new version has reached the device.
        EXPECT_EQ(FRack->SimBus().Module(0)->HWVersion, c.After);
        // The status is read again from the amplifier after the change.
        EXPECT_EQ(module->GetAmplStatus()->AmplStruc().HWVersion, c.After);
    }
}

// ---- Excitation-current step on the station

class OrbenSTGMModuleStation : public usbtests::USBStation {
protected:
    // Member initialisers run after the base constructor and before SetUp, so the module is given
    // the unit that the base constructor has already created.
    TOrbenSTGMModule FSTGM{FUnit.get()};
};

// Runs one real measurement step against the simulated station instead of setting readings by
// hand, then looks at what the step leaves behind on the multimeter, the test board and the
// amplifier.
TEST_F(OrbenSTGMModuleStation, ExcitationCurrentIsMeasuredAt10VWithTheBoardLeftOn)
{
    FSTGM.InitModuleChannels();
    FSTGM.AddExcitationCurrentCheckTest();
    // The test just added is the last in the list. The module keeps ownership, so the pointer is
    // good only as long as the list holds the test.
    auto* test = dynamic_cast<TExcitationCurrentTest*>(FSTGM.Tests().back().get());
    ASSERT_NE(test, nullptr);
    EXPECT_DOUBLE_EQ(test->Reference, 42);
    // With no relative part the limits are plain 42 plus or minus 2, so 40 to 44 passes.
    EXPECT_DOUBLE_EQ(test->RelErr, 0);
    EXPECT_DOUBLE_EQ(test->AbsErr, 2);
    // The order is fixed: find the test and make it current for channel 0, prepare it, then
    // perform it.
    ASSERT_TRUE(FSTGM.FindCurrentTest(*test, 0));
    FSTGM.PrepareCurrentTest();
    // Taken after the preparation, so that only waits made while performing the test are searched
    // for the settling time.
    const std::size_t mark = FUSBClock->Mark();
    EXPECT_TRUE(FSTGM.PerformCurrentTest());
    EXPECT_EQ(test->TestStatus(), tsDone);
    // The settling wait at 10 V (the multimeter's own waits left out).
    const std::vector<std::int64_t> waits = FUSBClock->WaitsSince(mark);
    EXPECT_NE(std::find(waits.begin(), waits.end(), 1000), waits.end());
    // The multimeter measured a current in a range for the expected 100 mA.
    EXPECT_EQ(FStation->Multimeter().State().Function, platform::station::smfDCCurrent);
    // The range is compared in ampere: 0.1 is the smallest that takes the expected 100 mA, and a
    // larger one is accepted as well.
    EXPECT_GE(FStation->Multimeter().State().Range, 0.1);
    EXPECT_EQ(FDevices.TestBoard()->GetMode(), instruments::tbmExcCurrent);
    EXPECT_FALSE(FDevices.TestBoard()->StateRegister().ListEnabledModules().isEmpty()) << "the channel stays on";
    // The amplifier's excitation is back at 0 after the step, although the test board keeps its
    // mode and the enabled channel.
    EXPECT_DOUBLE_EQ(FStation->Channel(0).Amplifier().Excitation, 0);
    EXPECT_EQ(FStation->Channel(0).Amplifier().ExcitationUnit, QStringLiteral("V"));
}

} // namespace
} // namespace velmora::families::usb
