// The rack modules' write-back on the simulated rack: finished tests into the set's entries at the
// module's sub-indices, the two-point pairs from a channel's own two points only, what a test that
// never finished or a reference off the points leaves, and the faults (nothing finished, a silent
// coefficient, a refused write, an index beyond the set, no slave) that write nothing or raise.
// Expected figures come from the points the test sets, through the two-point formulas.
#include "PelmirFixtures.h"

#include "families/ethercat/PelmirLvBanModule.h"
#include "families/ethercat/PelmirUniversalModules.h"

#include "core/runtime/DateTime.h"
#include "core/runtime/Exception.h"
#include "procedure/AnalogGroupTestsUnit.h"
#include "procedure/AnalogMeasurementGroupTestUnit.h"
#include "procedure/BridgeTestsUnit.h"
#include "procedure/ToleranceBandTestsUnit.h"

#include <cmath>
#include <functional>
#include <random>

namespace velmora::families::ethercat::ethercattests {

namespace {

using procedure::TSingleTest;

// Every point of the group measured as R / gain - offset, then the test done (failed: a finished
// test counts whatever its verdict).
void Measure(procedure::TAnalogMeasurementGroupTest& ATest, double AGain, double AOffset)
{
    for (procedure::TASingleMeasurement& point : ATest.MeasGroup().SingleMeasurements)
        point.MeasuredValue = point.Reference / AGain - AOffset;
    ATest.FinishTestFailed();
}

template <class TKind>
TKind& Nth(const procedure::TDeviceModule& AModule, std::int32_t ACh, std::size_t AIndex,
           const std::function<bool(const TKind&)>& AAccept = nullptr)
{
    std::size_t seen = 0;
    for (const auto& test : AModule.Tests())
        if (auto* kind = dynamic_cast<TKind*>(test.get()); kind != nullptr && kind->ModuleChIndex() == ACh && (!AAccept || AAccept(*kind)))
            if (seen++ == AIndex)
                return *kind;
    throw std::runtime_error("no such test in the plan");
}

procedure::TExcitationVoltageTest& PelmirExcitationAt(const procedure::TDeviceModule& AModule, std::int32_t ACh, double AReference)
{
    return Nth<procedure::TExcitationVoltageTest>(AModule, ACh, 0,
                                                 [&](const procedure::TExcitationVoltageTest& ATest) { return ATest.Reference == AReference; });
}

void Done(procedure::TAbsRelTest& ATest, double AMeasured)
{
    ATest.MeasuredValue = AMeasured;
    ATest.FinishTestFailed();
}

} // namespace

using PelmirAdjustmentTest = PelmirRack;

TEST_F(PelmirAdjustmentTest, FinishedTestsReachTheUniversalModulesEntriesAndPairsNeedBothOfTheirChannelsPoints)
{
    AddRackModule(231, 0x0E70000102ULL, 4);
    auto module = Module<TPelmirUNI4TestModule>(0);
    ASSERT_EQ(module->NumOfChannels(), 4);
    module->PrepareAdjustment();

    // AI of channel 0, range 1 (10 V): gain 1.25, offset 2 mV, the test failed but finished.
    Measure(Nth<procedure::TAITest>(*module, 0, 1), 1.25, 0.002);
    // Excitation voltages: channel 0 unipolar at both points; channel 1 only its low point;
    // channel 2 low point at exactly 8 V (appended later, so it replaces the 2 V point).
    Done(PelmirExcitationAt(*module, 0, 2), 2.1);
    Done(PelmirExcitationAt(*module, 0, 20), 20.4);
    Done(PelmirExcitationAt(*module, 1, 2), 2.2);
    Done(PelmirExcitationAt(*module, 2, 2), 2.3);
    Done(PelmirExcitationAt(*module, 2, 20), 20.5);
    Done(module->AddTypedExcitationVoltageTest(8, procedure::etUnipolar, 2), 8.2);
    // Excitation current of setting 1 (2 and 18 mA); a reference off the points leaves no trace.
    const auto current = [&](double AReference) -> procedure::TExcitationCurrentTest& {
        return Nth<procedure::TExcitationCurrentTest>(*module, 0, 0, [&](const procedure::TExcitationCurrentTest& ATest) {
            return ATest.Reference == AReference;
        });
    };
    Done(current(2), 2.02);
    Done(current(18), 18.1);
    Done(module->AddExcitationCurrentTest(0.5, 0, 0, 0), 7.7);
    // Monitoring of channel 0 at 1 V and 7 V.
    const struct {
        double Vm, Vs, ImA;
    } monitoring[] = {{1.001, 0.998, 1.43}, {7.003, 6.990, 10.0}};
    for (std::size_t k = 0; k < 2; ++k) {
        auto& test = Nth<procedure::TExcitationMonitoringTest>(*module, 0, k);
        test.MeasuredExcV = monitoring[k].Vm;
        test.MeasuredExcSenseVoltage = monitoring[k].Vs;
        test.MeasuredCurrent = monitoring[k].ImA;
        test.FinishTestFailed();
    }
    // The internal shunt of channel 3: gain 1.05.
    Measure(Nth<procedure::TInternalShuntCurrentTest>(*module, 3, 0), 1.05, 0);

    const double before = core::Now();
    module->AdjustModule();

    EXPECT_FLOAT_EQ(Float(0, 0, 26), 1.25f);
    EXPECT_FLOAT_EQ(Float(0, 0, 25), 2.0f);
    EXPECT_EQ(Float(0, 0, 24), StoredValue(0, 24)) << "a test that never finished changes nothing";
    EXPECT_EQ(Float(0, 0, 23), StoredValue(0, 23));

    const auto expectPair = [&](int ACh, int AOffsetSub, double R0, double R1, double M0, double M1) {
        SCOPED_TRACE(testing::Message() << "channel " << ACh << " sub " << AOffsetSub);
        const double gain = (R1 - R0) / (M1 - M0);
        EXPECT_FLOAT_EQ(Float(0, ACh, AOffsetSub + 1), static_cast<float>(gain));
        EXPECT_FLOAT_EQ(Float(0, ACh, AOffsetSub), static_cast<float>(R0 / gain - M0));
        // The stored pair maps both measured points onto their set values.
        const double g = Float(0, ACh, AOffsetSub + 1);
        const double o = Float(0, ACh, AOffsetSub);
        EXPECT_NEAR((M0 + o) * g, R0, 1e-5);
        EXPECT_NEAR((M1 + o) * g, R1, 1e-5);
    };
    expectPair(0, 33, 2, 20, 2.1, 20.4);
    expectPair(2, 33, 8, 20, 8.2, 20.5);
    expectPair(0, 39, 2, 18, 2.02, 18.1);
    // A channel with one point keeps what it held; so do the bipolar pair and setting 0.
    for (const auto& [ch, sub] : {std::pair{1, 33}, {1, 34}, {0, 35}, {0, 36}, {0, 41}, {0, 42}, {0, 37}, {0, 38}})
        EXPECT_EQ(Float(0, ch, sub), StoredValue(ch, sub)) << "channel " << ch << " sub " << sub;

    // Voltage monitor: (Vs + offset) x gain = Vm; current monitor: (Im + offset / 1000) x gain = It.
    const double vg = Float(0, 0, 44);
    const double vo = Float(0, 0, 43);
    const double cg = Float(0, 0, 46);
    const double co = Float(0, 0, 45);
    for (const auto& point : monitoring) {
        EXPECT_NEAR((point.Vs + vo) * vg, point.Vm, 1e-5);
        EXPECT_NEAR((point.ImA / 1000 + co / 1000) * cg, point.Vs / 700, 1e-8);
    }
    EXPECT_FLOAT_EQ(Float(0, 3, 32), 1.05f);

    // The stored CMR setting goes back as read; the adjustment is dated now, the calibration not.
    EXPECT_EQ(FChain.Slave(0).EntryValue(0x8040, 47), velmora::ethercat::ethercattests::LittleBytes(std::int32_t(100)));
    EXPECT_GE(Date(0, 5), before - 1e-6);
    EXPECT_LE(Date(0, 5), core::Now() + 1e-6);
    EXPECT_DOUBLE_EQ(Date(0, 6), StoredCalibDate);
}

TEST_F(PelmirAdjustmentTest, FaultsWriteNothingOrRaiseWithTheirCause)
{
    station::TSimulatedEthercatSlave& slave = AddRackModule(231, 0x0E70000102ULL, 4);
    struct Case {
        const char* Name;
        std::function<void(TPelmirUNI4TestModule&)> Arrange;
        const char* Message; // nullptr: no exception, nothing written
        bool Writes;         // the write was attempted
    } cases[] = {
        {"nothing finished", [](TPelmirUNI4TestModule&) {}, nullptr, false},
        {"a silent coefficient",
         [&](TPelmirUNI4TestModule& AModule) {
             Measure(Nth<procedure::TAITest>(AModule, 0, 0), 1.1, 0);
             slave.SetEntryUnanswered(0x8041, 30);
         },
         "Calibration data of", false},
        {"a channel beyond the set",
         [](TPelmirUNI4TestModule& AModule) {
             auto& test = Nth<procedure::TAITest>(AModule, 3, 0);
             test.SetModuleChIndex(4);
             Measure(test, 1.1, 0);
         },
         "Range check error", false},
        {"a refused write",
         [&](TPelmirUNI4TestModule& AModule) {
             Measure(Nth<procedure::TAITest>(AModule, 0, 0), 1.1, 0);
             // The last entry of the set answers its read, then falls silent.
             slave.SetEntryReader(0x8043, 47, [&slave] {
                 slave.SetEntryUnanswered(0x8043, 47);
                 return velmora::ethercat::ethercattests::LittleBytes(std::int32_t(103));
             });
         },
         "Writing calibration data failed: 0x8043:47", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        auto module = Module<TPelmirUNI4TestModule>(0);
        module->PrepareAdjustment();
        c.Arrange(*module);
        FChain.ClearJournal();
        if (c.Message == nullptr) {
            EXPECT_NO_THROW(module->AdjustModule());
        } else {
            try {
                module->AdjustModule();
                ADD_FAILURE() << "no exception";
            } catch (const core::Exception& AError) {
                EXPECT_TRUE(AError.Message().contains(QString::fromLatin1(c.Message))) << AError.Message().toStdString();
            }
        }
        // FIXME: a refused write still leaves the new adjustment date in the module, because the
        // set writes its dates before its coefficients; writing the dates last would fix it.
        if (!c.Writes) {
            EXPECT_EQ(SdoWrites(), 0u);
            EXPECT_DOUBLE_EQ(Date(0, 5), StoredAdjustDate);
        }
        slave.SetEntryUnanswered(0x8041, 30, false);
        slave.SetEntryUnanswered(0x8043, 47, false);
        slave.SetEntryReader(0x8043, 47, nullptr);
    }

    // Without a slave there is no set to write.
    TPelmirUNI4TestModule orphan(FUnit.get());
    try {
        orphan.AdjustModule();
        ADD_FAILURE() << "no exception";
    } catch (const core::Exception& AError) {
        EXPECT_EQ(AError.Message(), QStringLiteral("No EtherCAT slave: nothing written."));
    }
}

TEST_F(PelmirAdjustmentTest, WideModulesStoreShuntsBySettingAndRefuseASettingBeyondTheSet)
{
    AddRackModule(229, 0x0E50000104ULL, 8);
    auto module = Module<TPelmirUNI8TestModule>(0);
    ASSERT_EQ(module->NumOfChannels(), 8);
    module->PrepareAdjustment();
    auto& twoMilliamperes = Nth<procedure::TInternalShuntCurrentTest>(*module, 2, 1);
    ASSERT_EQ(twoMilliamperes.RangeIndex(), 1);
    Measure(twoMilliamperes, 1.4, 0);
    module->AdjustModule();
    EXPECT_FLOAT_EQ(Float(0, 2, 34), 1.4f);
    EXPECT_EQ(Float(0, 2, 32), StoredValue(2, 32));

    auto beyond = Module<TPelmirUNI8TestModule>(0);
    beyond->PrepareAdjustment();
    auto& shunt = Nth<procedure::TInternalShuntCurrentTest>(*beyond, 0, 0);
    shunt.WithRangeIndex(2);
    Measure(shunt, 1.1, 0);
    EXPECT_THROW(beyond->AdjustModule(), core::ERangeError);
}

TEST_F(PelmirAdjustmentTest, LvBanStoresVoltageGainsAndTheCheckDatesTheSetWithItsValuesUnchanged)
{
    AddRackModule(226, 0x0E20000103ULL, 4);
    auto module = Module<TPelmir4xLVBANTestModule>(0);
    ASSERT_EQ(module->NumOfChannels(), 4);
    module->PrepareAdjustment();
    Measure(Nth<procedure::TAITest>(*module, 3, 3), 0.95, 0.0001);
    module->AdjustModule();
    EXPECT_FLOAT_EQ(Float(0, 3, 19), 0.95f);
    EXPECT_NEAR(Float(0, 3, 18), 0.1, 1e-6);
    EXPECT_EQ(Float(0, 3, 17), StoredValue(3, 17));

    const double before = core::Now();
    module->FixCalibrationDate();
    EXPECT_GE(Date(0, 6), before - 1e-6);
    EXPECT_FLOAT_EQ(Float(0, 3, 19), 0.95f);
    EXPECT_EQ(Float(0, 1, 12), StoredValue(1, 12));
}

} // namespace velmora::families::ethercat::ethercattests

namespace velmora::families::ethercat::ethercattests {

TEST(PelmirArithmeticTest, PairsMapBothPointsOntoTheirSetValuesAndFallBackToTheNeutralPair)
{
    std::mt19937 random(73);
    std::uniform_real_distribution<double> value(-50, 50);
    for (int i = 0; i < 200; ++i) {
        const double r0 = value(random);
        const double r1 = value(random);
        const double m0 = value(random);
        const double m1 = m0 + (value(random) >= 0 ? 1 : -1) * (0.5 + std::fabs(value(random)));
        const TPelmirGainOffset pair = PelmirTwoPointPair(r0, r1, m0, m1);
        SCOPED_TRACE(testing::Message() << r0 << " " << r1 << " " << m0 << " " << m1);
        EXPECT_NEAR((m0 + pair.Offset) * pair.Gain, r0, 1e-9 * (1 + std::fabs(r0)));
        EXPECT_NEAR((m1 + pair.Offset) * pair.Gain, r1, 1e-9 * (1 + std::fabs(r1)));
    }
    struct Case {
        const char* Name;
        double R0, R1, M0, M1;
    } neutral[] = {{"equal readings", 1, 2, 3, 3}, {"equal set values (gain 0)", 2, 2, 1, 3}, {"not a number", NAN, 1, 0, 1}};
    for (const Case& c : neutral) {
        const TPelmirGainOffset pair = PelmirTwoPointPair(c.R0, c.R1, c.M0, c.M1);
        EXPECT_EQ(pair.Gain, 1) << c.Name;
        EXPECT_EQ(pair.Offset, 0) << c.Name;
    }
}

TEST(PelmirArithmeticTest, SetPointsAreTheSameWithinATrillionthOfTheSmallerOrOfOne)
{
    struct Case {
        double A, B;
        bool Same;
    } cases[] = {
        {0.1 + 0.2, 0.3, true},          {0.8999999999999999, 0.9, true}, {0, 1e-12, true},
        {0, 1.1e-12, false},             {1e6, 1e6 + 0.9e-6, true},       {1e6, 1e6 + 2e-6, false},
        {0.1, 0.1000001, false},         {-28, -28, true},                {92, 92.000000001, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(PelmirSameValue(c.A, c.B), c.Same) << c.A << " " << c.B;
}

} // namespace velmora::families::ethercat::ethercattests
