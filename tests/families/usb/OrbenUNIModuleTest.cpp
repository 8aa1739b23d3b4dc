// The universal-input rack module (type 42): plan listings written from the module's procedure
// description and the store rules as tables on the simulated rack; its excitation-current steps
// with the DAQ application, test board and multimeter of the station.
#include "families/usb/OrbenUNIModule.h"

#include "USBModuleListing.h"
#include "USBRackAmplStation.h"
#include "families/usb/USBStation.h"

#include "amplifiers/KVAmplModule.h"
#include "amplifiers/KVAmplStatus.h"
#include "core/options/CalOptionsUnit.h"
#include "core/runtime/Exception.h"
#include "instruments/multimeters/Multimeter.h"
#include "procedure/AnalogGroupTestsUnit.h"
#include "procedure/AnalogMeasurementGroupTestUnit.h"
#include "procedure/BridgeTestsUnit.h"
#include "procedure/ISO17025TestsUnit.h"
#include "procedure/ModuleChannelUnit.h"
#include "procedure/ProcedureTestHelpers.h"
#include "procedure/ToleranceBandTestsUnit.h"

#include "support/QtPrinters.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace velmora::families::usb {
namespace {

using namespace procedure;
using usbtests::USBListing;
using usbtests::USBListingKind;

class OrbenUNIModuleTest : public proceduretests::ProcedureOptionsFixture {
protected:
    void TearDown() override
    {
        FRack.reset();
        ProcedureOptionsFixture::TearDown();
    }
    // A rack with one universal amplifier of hardware version AHWVersion (the front byte chooses
    // the sub-module type) and firmware number AFirmware in slot 0; AChange edits the record as the
    // bus read it.
    std::unique_ptr<TOrbenUNIModule> Module(std::uint32_t AHWVersion = 0x01000000u, std::uint32_t AFirmware = 276,
                                            const std::function<void(devices::TKVAmplStatusStruc&)>& AChange = {})
    {
        // The old rack is dropped before the new one is built, so one station exists at a time. A
        // module from an earlier call has to be gone by then, since it worked on the old rack.
        FRack.reset();
        platform::station::TSimAmplModule plugged = usbtests::USBRackModule(42);
        // The hardware version is part of the plugged module, so it is already there when the
        // station is built; the firmware number is put into the record only afterwards.
        plugged.HWVersion = AHWVersion;
        usbtests::TUSBRackAmplStation::TSetup setup;
        setup.Slots = {{0, plugged}};
        FRack = std::make_unique<usbtests::TUSBRackAmplStation>(setup);
        amplifiers::TKVAmplModule* bus = FRack->AmplBus();
        // The function returns a value, so it cannot use ASSERT_TRUE, which needs a void function.
        // The condition is therefore checked again below before the list is touched.
        EXPECT_TRUE(bus != nullptr && !bus->MasterAmplList().empty());
        if (bus != nullptr && !bus->MasterAmplList().empty()) {
            // A reference to the live record of the bus, not a copy. It is edited before
            // NewModule, so the module starts from the changed values; AChange runs after the
            // firmware is set and may replace that too.
            devices::TKVAmplStatusStruc& record = *bus->MasterAmplList().front()->AmplStrucPtr();
            record.FWVersion = AFirmware;
            if (AChange)
                AChange(record);
        }
        return FRack->NewModule<TOrbenUNIModule>(0);
    }
    // Gives the live record that StoreAdjustmentResults writes to. The module needs an amplifier
    // status, so this does not suit one made with nullptr.
    static devices::TKVAmplStatusStruc& Record(const TOrbenUNIModule& AModule)
    {
        return *AModule.GetAmplStatus()->AmplStrucPtr();
    }

    std::unique_ptr<usbtests::TUSBRackAmplStation> FRack;
};

// Front version 18 is sub-module 17, front 3 sub-module 11 (a single-line counter).
constexpr std::uint32_t UNIVoltageOnly = 0x01000012u;
// The front version is the low byte: 0x01000012 ends in 0x12, which is 18, and this value ends in
// 0x03. The counter type adds one line to the check plan.
constexpr std::uint32_t UNICounter = 0x01000003u;
// PCB 1 assembly 9: the range gain windows.
constexpr std::uint32_t UNIRangeWindows = 0x01010900u;

// ---- Constants

TEST_F(OrbenUNIModuleTest, ConstantsFollowTheRangeTables)
{
    // The second path has a twentieth of the main range: 100 gives 5 and 1 gives 0.05. The offset
    // drift is ten times the main range plus 0.8, for example 10 * 10 + 0.8 = 100.8, on both
    // paths. The second and third rows differ in the hardware version alone, which moves the
    // typical noise floor from 122 to 114.
    const struct {
        std::uint32_t HWVersion;
        std::int32_t Range;
        bool Bivane;
        const char* Name;
        double Core, Absolute;
        std::int32_t RatePosition;
        double Typical, OffsetDrift;
    } cases[] = {
        {0x01000000u, 0, false, "100V", 100, 0.02, 0, 109, 1000.8},
        {0x01000000u, 0, true, "100V", 5, 0.01, 1, 122, 1000.8},
        {UNIRangeWindows, 0, true, "100V", 5, 0.01, 1, 114, 1000.8},
        {UNIRangeWindows, 1, true, "10V", 0.5, 0.001, 3, 117, 100.8},
        {0x01000000u, 2, false, "1V", 1, 0.0002, 3, 102, 10.8},
        {0x01000000u, 2, true, "1V", 0.05, 0.0002, 2, 107, 10.8},
        {0x01000000u, 3, false, "0.1V", 0.1, 0.0001, 1, 100, 1.8},
        {0x01000000u, 3, true, "0.1V", 0.005, 0.0001, 0, 107, 1.8},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.HWVersion << std::dec << " range " << c.Range
                                        << (c.Bivane ? " second" : " main"));
        const auto module = Module(c.HWVersion);
        EXPECT_EQ(module->GetRangeName(c.Range), QString::fromLatin1(c.Name));
        EXPECT_DOUBLE_EQ(module->GetCoreRange(c.Range, c.Bivane), c.Core);
        double relative = -1;
        double absolute = -1;
        module->RangeLimit(c.Range, c.Bivane, relative, absolute);
        EXPECT_DOUBLE_EQ(relative, 0.05);
        EXPECT_DOUBLE_EQ(absolute, c.Absolute);
        double typical = 0;
        double maxError = 0;
        module->GetNoiseFloorLimit(c.Range, c.Bivane, c.RatePosition, typical, maxError);
        EXPECT_DOUBLE_EQ(typical, c.Typical);
        EXPECT_DOUBLE_EQ(maxError, 3.0);
        EXPECT_DOUBLE_EQ(module->GetMaxAIOffsetDrift(c.Range), c.OffsetDrift);
    }
    // A module without a unit answers from its constants. Range 4 is behind the last range and
    // gives an empty name, whereas an excitation range outside 0 and 1 raises an exception.
    const TOrbenUNIModule alone(nullptr);
    EXPECT_EQ(alone.GetRangeName(4), QString());
    EXPECT_EQ(alone.MainRange(), QStringLiteral("10V"));
    EXPECT_EQ(alone.LPFilters(), QStringList({QStringLiteral("LP 100kHz")}));
    EXPECT_FALSE(alone.IsVoltageOnlyVariant());
    EXPECT_EQ(alone.GetExcitationSettleTime(), 0);
    // Excitation range 0 is the upper one, 11 to 60, and range 1 the lower one, 1 to 9; these four
    // values are the current points of the adjustment plan.
    EXPECT_DOUBLE_EQ(alone.GetExcitationCurrentLow(0), 11);
    EXPECT_DOUBLE_EQ(alone.GetExcitationCurrentHigh(0), 60);
    EXPECT_DOUBLE_EQ(alone.GetExcitationCurrentLow(1), 1);
    EXPECT_DOUBLE_EQ(alone.GetExcitationCurrentHigh(1), 9);
    EXPECT_THROW(alone.GetExcitationCurrentLow(2), core::Exception);
    EXPECT_THROW(alone.GetExcitationCurrentHigh(-1), core::Exception);
    double relative = 0;
    double absolute = 0;
    alone.GetExcitationTolerance(20, relative, absolute);
    EXPECT_DOUBLE_EQ(relative, 0.05);
    EXPECT_DOUBLE_EQ(absolute, 0.002);
    EXPECT_TRUE(alone.UsesExcitationForIEPE());
    EXPECT_TRUE(alone.SupportsInternalExcitationCheck(5));
}

TEST_F(OrbenUNIModuleTest, AdjustmentGainWindowsByRangeOnPCB1Assemblies8To10)
{
    // The second highest byte is the PCB and the next one the assembly: 0x01010A00 is PCB 1,
    // assembly 10, and 0x01020900 is PCB 2, assembly 9. The first three rows take their limits by
    // range; the last two lie just outside that group and have 1.0 to 1.3 throughout.
    const struct {
        std::uint32_t HWVersion;
        float Min[4], Max[4];
    } cases[] = {
        {UNIRangeWindows, {1.07f, 0.95f, 0.95f, 0.9f}, {1.47f, 1.35f, 1.35f, 1.3f}},
        {0x01010800u, {1.07f, 0.95f, 0.95f, 0.9f}, {1.47f, 1.35f, 1.35f, 1.3f}},
        {0x01010A00u, {1.07f, 0.95f, 0.95f, 0.9f}, {1.47f, 1.35f, 1.35f, 1.3f}},
        {0x01010B00u, {1.0f, 1.0f, 1.0f, 1.0f}, {1.3f, 1.3f, 1.3f, 1.3f}},
        {0x01020900u, {1.0f, 1.0f, 1.0f, 1.0f}, {1.3f, 1.3f, 1.3f, 1.3f}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.HWVersion);
        const auto module = Module(c.HWVersion);
        // The plan has to exist first, because the limits are set on its tests one by one. The
        // range index of each test selects the expected pair.
        module->PrepareModule(csAdjustment);
        for (const auto& item : module->Tests())
            if (const auto* test = dynamic_cast<const TAITest*>(item.get())) {
                module->InitAdjustmentGainLimits(*item);
                const auto r = static_cast<std::size_t>(test->RangeIndex());
                EXPECT_NEAR(test->MeasGroup().ExpectedAdjustmentGainMin, c.Min[r], 1e-6) << r;
                EXPECT_NEAR(test->MeasGroup().ExpectedAdjustmentGainMax, c.Max[r], 1e-6) << r;
            }
    }
}

// ---- Plans

const QStringList UNIAdjustmentAI = {
    "AI r0 M 1000 80 in0", "AI r0 M 18000 80 in0", "AI r0 S 1000 4 in0",   "AI r0 S 18000 4 in0",
    "AI r1 M 1000 8 in0",  "AI r1 S 1000 0.4 in0", "AI r2 M 1000 0.8 in0", "AI r2 S 1000 0.04 in0",
    "AI r3 M 1000 0.08 in0", "AI r3 S 1000 0.004 in0",
};

TEST_F(OrbenUNIModuleTest, AdjustmentPlans)
{
    // The AI lines in front of these adjust at 80 percent of each range: 100 V gives 80 on the
    // main path and 0.05 * 100 * 0.8 = 4 on the second. The 0/0 of the current lines stands where
    // the check plan has tolerances such as 0.05/0.002.
    const QStringList supply = {"ExcI 1 0/0 wait10000 nplc100", "ExcI 9 0/0 wait10000 nplc100",
                                "ExcI 11 0/0 wait10000 nplc100", "ExcI 60 0/0 wait10000 nplc100",
                                "BR r0 R120 5V 120", "BR r0 R350 1V 350", "IEPEI 4 0/0 m2", "IEPEI 20 0/0 m2"};
    // Firmware 277 adds a wait of 3000 to the excitation voltage lines and changes nothing else.
    // The voltage-only type is run with 277 too, and just the AI tests remain there.
    const struct {
        const char* Name;
        std::uint32_t HWVersion, Firmware;
        QStringList Expected;
    } cases[] = {
        {"firmware 276", 0x01000000u, 276,
         UNIAdjustmentAI + QStringList{"ExcV 1 0.05/0.002 int", "ExcV 19 0.05/0.002 int"} + supply},
        {"firmware 277", 0x01000000u, 277,
         UNIAdjustmentAI + QStringList{"ExcV 1 0.05/0.002 int wait3000", "ExcV 19 0.05/0.002 int wait3000"} + supply},
        {"voltage only", UNIVoltageOnly, 277, UNIAdjustmentAI},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        const auto module = Module(c.HWVersion, c.Firmware);
        module->PrepareModule(csAdjustment);
        EXPECT_EQ(USBListing(*module), c.Expected);
        EXPECT_EQ(module->ProcedureVersion(), QStringLiteral("1.3"));
        for (const auto& item : module->Tests())
            if (const auto* ai = dynamic_cast<const TAITest*>(item.get())) {
                EXPECT_EQ(ai->SkipInternalShort, ai->RangeIndex() == 0);
            }
    }
}

// Range 1 at every AI rate, the other ranges at 10000 S/s, both paths; the noise floor of every
// range; the low-pass and high-pass tests.
QStringList UNICheckVoltagePart()
{
    // The order is part of the expectation: at 10000 S/s each path starts with range 1 and then
    // goes through 0, 2 and 3. The other four rates bring one line per path, so there are 4 * 2 +
    // 8 = 16 lines. The references are 98 percent of the range, such as 9.8 of 10 V.
    QStringList lines = {
        "AI r1 M 2000 9.8 in0",    "AI r1 S 2000 0.49 in0",    "AI r1 M 10000 9.8 in0",   "AI r0 M 10000 98 in0",
        "AI r2 M 10000 0.98 in0",  "AI r3 M 10000 0.098 in0",  "AI r1 S 10000 0.49 in0",  "AI r0 S 10000 4.9 in0",
        "AI r2 S 10000 0.049 in0", "AI r3 S 10000 0.0049 in0", "AI r1 M 50000 9.8 in0",   "AI r1 S 50000 0.49 in0",
        "AI r1 M 100000 9.8 in0",  "AI r1 S 100000 0.49 in0",  "AI r1 M 200000 9.8 in0",  "AI r1 S 200000 0.49 in0",
    };
    for (const int rate : {2000, 10000, 50000, 100000})
        for (const char path : {'M', 'S'})
            for (int r = 0; r < 4; ++r)
                lines << QStringLiteral("NF r%1 %2 %3").arg(r).arg(path).arg(rate);
    lines << "LP r0 M 200000 lp0 10000/0 50000/-0.5 95000/-11" << "LP r1 M 200000 lp0 10000/0 50000/-0.5 95000/-11"
          << "LP r1 M 200000 lp1 500/0 5000/-3.1 50000/-40" << "HP r1 M 20000 hp1 0.16Hz";
    return lines;
}

TEST_F(OrbenUNIModuleTest, CheckPlans)
{
    // The current tolerances widen above 10 mA: 10 is still listed with 0.05/0.002, 12 with
    // 0.1/0.02. The waits of 3000 on the voltage lines come with firmware 277, which this test
    // uses.
    const QStringList supply = {
        "InputType r1",
        "TEDS teds m0 1000 Voltage",
        "TEDS iepe m2 1000 IEPE",
        "ExcV 1 0.05/0.002 int wait3000",
        "ExcV 5 0.05/0.002 int wait3000",
        "ExcV 10 0.05/0.002 int wait3000",
        "ExcV 20 0.05/0.002 int wait3000",
        "ExcVLoad 20 0.05/0.002 int wait3000",
        "ExcI 0.1 0.05/0.002 wait5000",
        "ExcI 1 0.05/0.002 wait5000",
        "ExcI 10 0.05/0.002 wait5000",
        "ExcI 12 0.1/0.02 wait5000",
        "ExcI 30 0.1/0.02 wait5000",
        "ExcI 60 0.1/0.02 wait5000",
        "IEPEV 24 0/1 m2 x1",
        "IEPEI 2 5/0.2 m2",
        "IEPEI 4 5/0.2 m2",
        "IEPEI 8 5/0.2 m2",
        "IEPEI 12 5/0.2 m2",
        "IEPEI 16 5/0.2 m2",
        "IEPEI 20 5/0.2 m2",
        "ExcStatus m2",
        "Bridge r2 Full Normal 120 2.5V bal1 VBDS-",
        "Bridge r2 Half Normal 350 2.5V bal1 VBDS-",
        "Bridge r2 Q120 Normal 120 2.5V bal1 -BDS-",
        "Bridge r2 Q350 Normal 350 2.5V bal1 -BDSX",
        "BR r0 R120 1V 120",
        "BR r0 R350 1V 350",
    };
    const struct {
        const char* Name;
        std::uint32_t HWVersion;
        QStringList Expected;
    } cases[] = {
        {"with sensor supply", 0x01000000u, UNICheckVoltagePart() + supply},
        {"with a single-line counter", UNICounter, UNICheckVoltagePart() + supply + QStringList{"Counter"}},
        {"voltage only", UNIVoltageOnly, UNICheckVoltagePart()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        const auto module = Module(c.HWVersion, 277);
        module->PrepareModule(csCheck);
        const QStringList listing = USBListing(*module);
        // The sizes are compared without ending the test, and the loop stops at the shorter list.
        // A plan with one line too many thus still shows the first line that differs, without
        // reading behind an end.
        EXPECT_EQ(listing.size(), c.Expected.size());
        for (qsizetype i = 0; i < std::min(listing.size(), c.Expected.size()); ++i)
            EXPECT_EQ(listing[i], c.Expected[i]) << i;
        EXPECT_EQ(module->ProcedureVersion(), QStringLiteral("1.5"));
    }
}

TEST_F(OrbenUNIModuleTest, GainOverSampleRateCheckSweepsTheSourcesAfterTheLinearityTests)
{
    FOptions.SetSpecialCheck(core::scGainOverSamplerate);
    const auto module = Module();
    // This check must leave the procedure version alone, so a known text is put there first and
    // expected again at the end.
    module->SetProcedureVersion(QStringLiteral("earlier"));
    module->PrepareModule(csCheck);
    const QStringList listing = USBListing(*module);
    // The sum gives the blocks in order: 5 rates * 2 paths * 4 ranges = 40 linearity tests, 40
    // voltages from 0.5 to 20 and 120 currents from 0.5 to 60 in steps of 0.5, and (20 - 2) / 0.5
    // + 1 = 37 IEPE currents. The test ends here on a mismatch because the later indexes rely on
    // it.
    ASSERT_EQ(listing.size(), 40 + 40 + 120 + 37);
    // Linearity: rates in list order, then path, then range, -R .. +R in steps of R / 20.
    std::size_t i = 0;
    for (const int rate : {2000, 10000, 50000, 100000, 200000})
        for (const bool second : {false, true})
            for (int r = 0; r < 4; ++r, ++i) {
                SCOPED_TRACE(testing::Message() << rate << " " << second << " " << r);
                const auto* test = dynamic_cast<const TAITest*>(module->Tests()[i].get());
                ASSERT_NE(test, nullptr);
                // The second path takes 0.05 of the range, so r = 1 runs from -0.5 to 0.5. Going
                // from -R to R takes 40 steps of R / 20 and therefore 41 points.
                const double range = (second ? 0.05 : 1.0) * std::array<double, 4>{100, 10, 1, 0.1}[std::size_t(r)];
                EXPECT_EQ(test->SampleRate(), rate);
                EXPECT_EQ(test->Bivane(), second);
                const auto& points = test->MeasGroup().SingleMeasurements;
                ASSERT_EQ(points.size(), 41u);
                EXPECT_NEAR(points.front().Reference, -range, 1e-12);
                EXPECT_NEAR(points.back().Reference, range, 1e-12);
            }
    const QStringList voltages = listing.mid(40, 40);
    EXPECT_EQ(voltages.front(), QStringLiteral("ExcV 0.5 0.05/0.002 int"));
    EXPECT_EQ(voltages.back(), QStringLiteral("ExcV 20 0.05/0.002 int"));
    EXPECT_EQ(USBListingKind(voltages, QStringLiteral("ExcV")).size(), 40);
    const QStringList currents = listing.mid(80, 120);
    EXPECT_EQ(USBListingKind(currents, QStringLiteral("ExcI")).size(), 120);
    EXPECT_EQ(currents[0], QStringLiteral("ExcI 0.5 0.05/0.002"));
    // Entry n stands for (n + 1) * 0.5 mA, so 19 is 10 and 20 is 10.5. The two sit on either side
    // of the point where the tolerances change.
    EXPECT_EQ(currents[19], QStringLiteral("ExcI 10 0.05/0.002"));
    EXPECT_EQ(currents[20], QStringLiteral("ExcI 10.5 0.01/0.02"));
    EXPECT_EQ(currents[119], QStringLiteral("ExcI 60 0.01/0.02"));
    const QStringList iepe = listing.mid(200);
    EXPECT_EQ(USBListingKind(iepe, QStringLiteral("IEPEI")).size(), 37);
    EXPECT_EQ(iepe.front(), QStringLiteral("IEPEI 2 5/0.0002 m2"));
    EXPECT_EQ(iepe.back(), QStringLiteral("IEPEI 20 5/0.0002 m2"));
    EXPECT_EQ(module->ProcedureVersion(), QStringLiteral("earlier"));
}

TEST_F(OrbenUNIModuleTest, ISO17025CheckTestsTheOtherRangesAt10000)
{
    FOptions.SetISO17025CalibrationEnabled(true);
    FOptions.ISO17025Calibration().Enabled = true;
    const auto module = Module();
    module->PrepareModule(csCheck);
    EXPECT_EQ(USBListing(*module),
              QStringList({"ISO r1 M 2000 9.8 in0",    "ISO r1 S 2000 0.49 in0",    "ISO r1 M 10000 9.8 in0",
                           "ISO r0 M 10000 98 in0",    "ISO r2 M 10000 0.98 in0",   "ISO r3 M 10000 0.098 in0",
                           "ISO r1 S 10000 0.49 in0",  "ISO r0 S 10000 4.9 in0",    "ISO r2 S 10000 0.049 in0",
                           "ISO r3 S 10000 0.0049 in0", "ISO r1 M 50000 9.8 in0",   "ISO r1 S 50000 0.49 in0",
                           "ISO r1 M 100000 9.8 in0",  "ISO r1 S 100000 0.49 in0",  "ISO r1 M 200000 9.8 in0",
                           "ISO r1 S 200000 0.49 in0"}));
    EXPECT_EQ(module->ProcedureVersion(), QStringLiteral("1.0"));
    for (const auto& item : module->Tests())
        if (const auto* iso = dynamic_cast<const TISO17025AIDCTest*>(item.get())) {
            EXPECT_EQ(iso->SkipInternalShort, iso->RangeIndex() == 0);
        }
}

// ---- Adjustment values

double UNIGain(int ARange, bool ASecond, int ARate)
{
    // Each combination of range, path and rate has its own gain, so a factor stored in the wrong
    // place is noticed. The second path of range 0 gives 1.102 at 1000 and 1.152 at 18000.
    return 1.1 + 0.01 * ARange + (ASecond ? 0.002 : 0) + (ARate == 18000 ? 0.05 : 0);
}
double UNIOffset(int ARange, bool ASecond)
{
    return 0.001 * (ARange + 1) + (ASecond ? 0.0005 : 0);
}

// The readings of the finished adjustment tests by the test's reference; a test without a reading
// stays unfinished.
struct TUNIReadings {
    bool AI = false;
    bool SkipRateSecond = false;
    // The keys are looked up by exact equality. That works because the references are whole
    // numbers such as 1, 19 and 60, which a double holds exactly.
    std::map<double, double> Voltages, Internals, Currents, IEPE;
    // Measured excitation voltage and current of the 120 Ohm and the 350 Ohm test.
    std::optional<std::pair<double, double>> BR120, BR350;
};

void UNIFinish(TOrbenUNIModule& AModule, const TUNIReadings& AReadings)
{
    for (const auto& item : AModule.Tests()) {
        bool done = false;
        if (auto* ai = dynamic_cast<TAITest*>(item.get())) {
            if (!AReadings.AI || (AReadings.SkipRateSecond && ai->SampleRate() != 1000 && ai->Bivane()))
                continue;
            // The inverse of the correction is applied: reading = reference / gain - offset, so
            // gain * (reading + offset) returns the reference. With 80, 1.1 and 0.001 the reading
            // is about 72.7263.
            const double gain = UNIGain(ai->RangeIndex(), ai->Bivane(), ai->SampleRate());
            const double offset = UNIOffset(ai->RangeIndex(), ai->Bivane());
            for (auto& point : ai->MeasGroup().SingleMeasurements)
                point.MeasuredValue = point.Reference / gain - offset;
            done = true;
        } else if (auto* v = dynamic_cast<TExcitationVoltageTest*>(item.get())) {
            if (const auto found = AReadings.Voltages.find(v->Reference); found != AReadings.Voltages.end()) {
                v->MeasuredValue = found->second;
                if (const auto internal = AReadings.Internals.find(v->Reference); internal != AReadings.Internals.end())
                    v->InternalCheck().MeasuredValue = internal->second;
                done = true;
            }
        } else if (auto* c = dynamic_cast<TExcitationCurrentTest*>(item.get())) {
            if (const auto found = AReadings.Currents.find(c->Reference); found != AReadings.Currents.end()) {
                c->MeasuredValue = found->second;
                done = true;
            }
        } else if (auto* iepe = dynamic_cast<TIEPECurrentTest*>(item.get())) {
            if (const auto found = AReadings.IEPE.find(iepe->Reference); found != AReadings.IEPE.end()) {
                iepe->MeasuredValue = found->second;
                done = true;
            }
        } else if (auto* br = dynamic_cast<TBridgeResistanceTest*>(item.get())) {
            // An empty optional counts as false, so a test without a reading stays unfinished.
            // Bridge modes other than 120 Ohm take the 350 Ohm reading.
            if (const auto& reading = br->BridgeMode == instruments::bmResistance120 ? AReadings.BR120 : AReadings.BR350) {
                br->MeasuredExcV = reading->first;
                br->MeasuredCurrent = reading->second;
                done = true;
            }
        }
        if (done) {
            item->SetTestStatus(tsDone);
            item->SetTestResult(trPass);
        }
    }
}

TEST_F(OrbenUNIModuleTest, StoreAIFactorsPerRangeAndPath)
{
    const auto module = Module();
    module->PrepareModule(csAdjustment);
    TUNIReadings readings;
    readings.AI = true;
    UNIFinish(*module, readings);
    module->StoreAdjustmentResults();
    const devices::TKVAmplStatusStruc& record = Record(*module);
    for (int r = 0; r < 4; ++r)
        for (const bool second : {false, true}) {
            SCOPED_TRACE(testing::Message() << r << " " << second);
            // The record has the second path at index 0 and the main path at index 1. Offsets are
            // stored a thousand times larger: 0.001 for range 0 on the main path is read back as
            // 1.
            const std::size_t p = second ? 0 : 1;
            EXPECT_NEAR(record.RFactor[r][p], UNIGain(r, second, 1000), 1e-6);
            EXPECT_NEAR(record.ROffset[r][p], UNIOffset(r, second) * 1000, 1e-4);
        }
    // RSRDif is the gain at 18000 over the gain at 1000. Range 0 alone is adjusted at both rates,
    // so there is one value per path: 1.152 / 1.102, about 1.0454, for the second.
    EXPECT_NEAR(record.RSRDif[0], UNIGain(0, true, 18000) / UNIGain(0, true, 1000), 1e-6);
    EXPECT_NEAR(record.RSRDif[1], UNIGain(0, false, 18000) / UNIGain(0, false, 1000), 1e-6);
}

TEST_F(OrbenUNIModuleTest, StoreSupplyValues)
{
    // The real currents of the bridge-resistance tests: the excitation over the box resistance
    // (the module has no internal load) plus the 200 Ohm sense share.
    const double real120 = 5.0 / 120 * 1000 + 5.0 / 200;
    const double real350 = 1.0 / 350 * 1000 + 1.0 / 200;
    TUNIReadings exact;
    // 18 / (19.1 - 1.1) = 1, (1 - 1.1) / 1; internal k = 18 / 18000, o = 1.1 - 1.1.
    exact.Voltages = {{1, 1.1}, {19, 19.1}};
    exact.Internals = {{1, 1100}, {19, 19100}};
    // Range 0: (49 / 10) / (6.1 - 1.2) = 1, 6 / 1 - 6.1; range 1: 8 / (4.5 - 0.5) = 2, 9 / 2 - 4.5.
    exact.Currents = {{1, 0.5}, {9, 4.5}, {11, 1.2}, {60, 6.1}};
    // 16 / (20.2 - 4.2) = 1, (4 - 4.2) / 1.
    exact.IEPE = {{4, 4.2}, {20, 20.2}};
    // k = 1, o = 0.1 mA.
    exact.BR120 = std::make_pair(5.0, real120 - 0.1);
    // Both currents read 0.1 mA too low, so the slope stays 1 and the whole difference lands in
    // the offset, which is stored as 10000 in the first case and as 1000 on PCB 2.
    exact.BR350 = std::make_pair(1.0, real350 - 0.1);
    TUNIReadings failed;
    // Both points of a pair give the same reading, so the slope would divide by zero and the store
    // has to fall back to fixed values. The excitation currents keep their exact readings, since
    // their expected results are the same in the three cases and stand outside the table.
    failed.Voltages = {{1, 2.0}, {19, 2.0}};
    failed.Internals = {{1, 5}, {19, 5}};
    failed.Currents = {{1, 0.5}, {9, 4.5}, {11, 1.2}, {60, 6.1}};
    failed.IEPE = {{4, 7.0}, {20, 7.0}};
    failed.BR120 = std::make_pair(5.0, 3.0);
    failed.BR350 = std::make_pair(1.0, 3.0);
    const struct {
        const char* Name;
        std::uint32_t HWVersion;
        TUNIReadings Readings;
        float ExcVFactor, ExcVOffset, IEPEFactor, IEPEOffset;
        std::int16_t BRVolFactor, BRVolOffset, BRCurrentFactor, BRCurrentOffset;
    } cases[] = {
        {"computed", 0x01000000u, exact, 1.0f, -0.1f, 1.0f, -0.2f, 1000, 0, 10, 10000},
        {"bridge-current overflow fix on PCB 2", 0x01020000u, exact, 1.0f, -0.1f, 1.0f, -0.2f, 1000, 0, 10, 1000},
        {"equal readings fall back", 0x01000000u, failed, 1.0f, 0.0f, 1.0f, 0.0f, 1000, 0, 10000, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        const auto module = Module(c.HWVersion);
        module->PrepareModule(csAdjustment);
        UNIFinish(*module, c.Readings);
        EXPECT_NO_THROW(module->StoreAdjustmentResults());
        const devices::TKVAmplStatusStruc& record = Record(*module);
        EXPECT_FLOAT_EQ(record.ExcVFactor[0], c.ExcVFactor);
        EXPECT_NEAR(record.ExcVOffset[0], c.ExcVOffset, 1e-6);
        EXPECT_FLOAT_EQ(record.ExcIEPEmAFactor[0][0], c.IEPEFactor);
        EXPECT_NEAR(record.ExcIEPEmAOffset[0][0], c.IEPEOffset, 1e-6);
        EXPECT_EQ(record.BRVolFactor[0], c.BRVolFactor);
        EXPECT_EQ(record.BRVolOffset[0], c.BRVolOffset);
        EXPECT_EQ(record.BRCurrentFactor[0], c.BRCurrentFactor);
        EXPECT_EQ(record.BRCurrentOffset[0], c.BRCurrentOffset);
        EXPECT_FLOAT_EQ(record.ExcmAFactor[0][0], 1.0f);
        EXPECT_NEAR(record.ExcmAOffset[0][0], -0.1f, 1e-6);
        EXPECT_FLOAT_EQ(record.ExcmAFactor[0][1], 2.0f);
        EXPECT_NEAR(record.ExcmAOffset[0][1], 0.0f, 1e-6);
    }
}

// A kind whose readings are not all finished keeps the stored values; the others are written.
TEST_F(OrbenUNIModuleTest, StoreKeepsTheFieldsOfAKindWithMissingReadings)
{
    const auto module = Module();
    // The reference stays valid while the module works, because the store writes to this same
    // record. The values set here differ from the computed and from the fallback results, so a
    // kept field can be told from a rewritten one.
    devices::TKVAmplStatusStruc& record = Record(*module);
    record.ExcVFactor[0] = 0.98f;
    record.ExcVOffset[0] = 0.01f;
    record.BRVolFactor[0] = 1001;
    record.BRVolOffset[0] = 5;
    record.ExcmAFactor[0] = {0.11f, 1.1f};
    record.ExcmAOffset[0] = {0.2f, 0.3f};
    record.ExcIEPEmAFactor[0][0] = 1.02f;
    record.ExcIEPEmAOffset[0][0] = 0.04f;
    record.BRCurrentFactor[0] = 10001;
    record.BRCurrentOffset[0] = 7;
    record.RSRDif[0] = 1.01f;
    module->PrepareModule(csAdjustment);
    TUNIReadings readings;
    readings.AI = true;
    readings.SkipRateSecond = true;
    // One point of each of these pairs is missing: 1 V, 60 mA, the IEPE current of 4 mA and the
    // 350 Ohm box. A single point gives no slope, so nothing can be computed from it.
    readings.Voltages = {{19, 19.1}};
    readings.Internals = {{19, 19100}};
    readings.Currents = {{1, 0.5}, {9, 4.5}, {11, 1.2}}; // range 0's upper point is missing
    readings.IEPE = {{20, 20.2}};
    readings.BR120 = std::make_pair(5.0, 41.0);
    UNIFinish(*module, readings);
    EXPECT_NO_THROW(module->StoreAdjustmentResults());
    EXPECT_FLOAT_EQ(record.ExcVFactor[0], 0.98f);
    EXPECT_FLOAT_EQ(record.ExcVOffset[0], 0.01f);
    EXPECT_EQ(record.BRVolFactor[0], 1001);
    EXPECT_EQ(record.BRVolOffset[0], 5);
    EXPECT_FLOAT_EQ(record.ExcmAFactor[0][0], 0.11f);
    EXPECT_FLOAT_EQ(record.ExcmAOffset[0][0], 0.2f);
    // Range 1 has both points, 1 and 9 mA, so it is written with 8 / (4.5 - 0.5) = 2 although
    // range 0 keeps its values: the current ranges are stored independently.
    EXPECT_FLOAT_EQ(record.ExcmAFactor[0][1], 2.0f);
    EXPECT_NEAR(record.ExcmAOffset[0][1], 0.0f, 1e-6);
    EXPECT_FLOAT_EQ(record.ExcIEPEmAFactor[0][0], 1.02f);
    EXPECT_FLOAT_EQ(record.ExcIEPEmAOffset[0][0], 0.04f);
    EXPECT_EQ(record.BRCurrentFactor[0], 10001);
    EXPECT_EQ(record.BRCurrentOffset[0], 7);
    EXPECT_FLOAT_EQ(record.RSRDif[0], 1.01f);
    EXPECT_NEAR(record.RSRDif[1], UNIGain(0, false, 18000) / UNIGain(0, false, 1000), 1e-6);
}

TEST_F(OrbenUNIModuleTest, ShuntWarnings)
{
    // The count and the values are checked separately, so a record with one shunt and 0 Ohm in the
    // second place gives two lines. The third value is 0 in each case and gives no warning.
    const struct {
        const char* Name;
        std::uint8_t Count;
        float First, Second;
        QStringList Expected;
    } cases[] = {
        {"both right", 2, 59880.0f, 175000.0f, {}},
        {"one shunt, second wrong", 1, 59880.0f, 0.0f,
         {"Different number of shunts configured.", "Shunt 2 is 0 Ohm (should be 175000 Ohm)."}},
        {"first wrong", 2, 59881.0f, 175000.0f, {"Shunt 1 is 59881 Ohm (should be 59880 Ohm)."}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        const auto module = Module(0x01000000u, 276, [&](devices::TKVAmplStatusStruc& ARecord) {
            ARecord.NoOfIntShunts = c.Count;
            ARecord.IntShunts = {c.First, c.Second, 0.0f};
        });
        QStringList lines;
        module->GetUserWarnings(lines);
        EXPECT_EQ(lines, c.Expected);
    }
}

// ---- Excitation-current steps on the station

// The module on two station channels (board channels 0 and 1) of the routine station's unit.
class TUNITwoChannelModule : public TOrbenUNIModule {
public:
    using TOrbenUNIModule::TOrbenUNIModule;
    void InitModuleChannels() override
    {
        // The version of TKVUSBDeviceModule is called directly, passing over the one of
        // TOrbenUNIModule, so that the latter adds no channels of its own to the two made here.
        TKVUSBDeviceModule::InitModuleChannels();
        for (std::int32_t i = 0; i < 2; ++i) {
            auto channel = std::make_unique<TModuleChannel>(mctAI);
            channel->SetChannelIndex(i);
            channel->SetTestBoardChIdx(i);
            channel->SetAmplIndex(i);
            AddChannel(std::move(channel));
        }
    }
};

class OrbenUNIModuleStation : public usbtests::USBStation {
protected:
    // Two tests of AReference mA that run in one step, one per channel.
    std::vector<TExcitationCurrentTest*> TwoChannelTests(double AReference)
    {
        // The channels have to exist before the tests, which are assigned to channels 0 and 1. The
        // returned pointers do not own the tests; the module does.
        FUNI.InitModuleChannels();
        std::vector<TExcitationCurrentTest*> tests;
        for (std::int32_t ch = 0; ch < 2; ++ch) {
            TExcitationCurrentTest& test = FUNI.AddExcitationCurrentTest(AReference, 0.05, 0.002, ch);
            // The 7 is the warm-up current in mA, unlike the reference of 9 used below, so the
            // amplifier shows which of the two is applied.
            test.InitWarmUp(3000, 5000, 7);
            test.WaitTime = 10000;
            test.NPLC = 100;
            tests.push_back(&test);
        }
        return tests;
    }

    TUNITwoChannelModule FUNI{FUnit.get()};
};

TEST_F(OrbenUNIModuleStation, TwoChannelsInOneStepEachGetTheirOwnSwitchingAndTheMultimetersIntegrationTime)
{
    const std::vector<TExcitationCurrentTest*> tests = TwoChannelTests(9);
    // Asking for the first test also gathers the second, which has the same reference and another
    // channel; ModuleTests then holds both. The order is find, prepare, perform, since the last
    // two work on the gathered step.
    ASSERT_TRUE(FUNI.FindCurrentTest(*tests[0], 0));
    ASSERT_EQ(FUNI.ModuleTests().size(), 2u);
    FUNI.PrepareCurrentTest();
    // The warm-up current on both channels.
    for (std::int32_t ch = 0; ch < 2; ++ch) {
        EXPECT_DOUBLE_EQ(FStation->Channel(ch).Amplifier().Excitation, 7) << ch;
        EXPECT_EQ(FStation->Channel(ch).Amplifier().ExcitationUnit, QStringLiteral("mA")) << ch;
    }
    instruments::TMultimeter& multimeter = *FDevices.Multimeter();
    const double integration = multimeter.NPLC();
    // If the multimeter already stood at 100, the check at the end could not tell whether the
    // setting was restored.
    ASSERT_NE(integration, 100);
    const std::size_t mark = FUSBClock->Mark();
    EXPECT_TRUE(FUNI.PerformCurrentTest());
    // Per channel: off 200, board on 200, the test's wait, off 200, board off 200 (the
    // multimeter's own settling waits left out).
    std::vector<std::int64_t> waits = FUSBClock->WaitsSince(mark);
    // What stays are the waits of exactly 200 and those of 1000 or more, which leaves five for
    // each channel.
    waits.erase(std::remove_if(waits.begin(), waits.end(), [](std::int64_t AWait) { return AWait != 200 && AWait < 1000; }),
                waits.end());
    EXPECT_EQ(waits, std::vector<std::int64_t>({200, 200, 10000, 200, 200, 200, 200, 10000, 200, 200}));
    // Each channel's current reached the multimeter through its own board channel.
    for (const TExcitationCurrentTest* test : tests) {
        EXPECT_EQ(test->TestStatus(), tsDone);
        EXPECT_NEAR(test->MeasuredValue, 9, 0.01);
    }
    // The simulated instrument received the 100 of the tests, while the multimeter object reports
    // its former integration time again.
    EXPECT_DOUBLE_EQ(FStation->Multimeter().State().NPLC, 100);
    EXPECT_DOUBLE_EQ(multimeter.NPLC(), integration);
    // After the step no board module is left switched on and both amplifiers are back at 0, so a
    // following step starts from a defined state.
    EXPECT_TRUE(FDevices.TestBoard()->StateRegister().ListEnabledModules().isEmpty())
        << qPrintable(FDevices.TestBoard()->StateRegister().ListEnabledModules());
    for (std::int32_t ch = 0; ch < 2; ++ch)
        EXPECT_DOUBLE_EQ(FStation->Channel(ch).Amplifier().Excitation, 0) << ch;
}

TEST_F(OrbenUNIModuleStation, AnEmptyStepAnswersFalseAndANegativeWaitIsARangeError)
{
    // No step has been gathered yet, so there is nothing to measure and the answer is false, not
    // an exception.
    EXPECT_FALSE(FUNI.PerformExcitationCurrentTest());
    const std::vector<TExcitationCurrentTest*> tests = TwoChannelTests(1);
    tests[0]->WaitTime = -1;
    tests[1]->WaitTime = -1;
    ASSERT_TRUE(FUNI.FindCurrentTest(*tests[0], 0));
    EXPECT_THROW(FUNI.PerformCurrentTest(), core::ERangeError);
}

} // namespace
} // namespace velmora::families::usb
