// The rack's strain-gauge, eight-channel bridge and CFB modules: plan listings written by hand from
// the modules' test procedures (tests per channel and kind, the points, names and windows a plan
// hands to the engine), the class choice by the bridge module's sub-module hardware, the 3 V range
// offer, and the adjustments on the simulated rack: each two-point pair only from both points of
// its own channel with a usable result (otherwise the values read stay), read back from the
// simulated module's entries. Expected pairs come from the points the test sets.
#include "PelmirFixtures.h"

#include "families/ethercat/KVECATTestDeviceFactory.h"
#include "families/ethercat/PelmirBridgeModules.h"

#include "core/runtime/DateTime.h"
#include "core/runtime/Exception.h"
#include "procedure/AnalogGroupTestsUnit.h"
#include "procedure/AnalogMeasurementGroupTestUnit.h"
#include "procedure/BoardStatusTestsUnit.h"
#include "procedure/BridgeTestsUnit.h"
#include "procedure/CMRTestsUnit.h"
#include "procedure/FilterTestsUnit.h"
#include "procedure/ISO17025TestsUnit.h"
#include "procedure/TestKindsUnit.h"
#include "procedure/ToleranceBandTestsUnit.h"

#include <cmath>
#include <functional>
#include <type_traits>
#include <typeinfo>

namespace velmora::families::ethercat::ethercattests {

namespace {

using procedure::TSingleTest;

template <class TKind>
std::vector<TKind*> BridgeKinds(const procedure::TDeviceModule& AModule, std::int32_t ACh = -1)
{
    std::vector<TKind*> found;
    for (const auto& test : AModule.Tests())
        if (auto* kind = dynamic_cast<TKind*>(test.get()); kind != nullptr && (ACh < 0 || kind->ModuleChIndex() == ACh))
            found.push_back(kind);
    return found;
}

// The exact kind only (a load test is an excitation voltage test too).
template <class TKind>
std::size_t BridgeExactCount(const procedure::TDeviceModule& AModule, std::int32_t ACh)
{
    std::size_t count = 0;
    for (const auto& test : AModule.Tests())
        if (typeid(*test) == typeid(TKind) && test->ModuleChIndex() == ACh)
            ++count;
    return count;
}

// A module of the class with a channel count and, for the strain-gauge module, the 3 V range set
// as its set would report them.
template <class TModule>
class TBridgePlanned : public TModule {
public:
    TBridgePlanned(devices::TUnitUnderTest* AUUT, std::int32_t AChannels, bool A3VRange = false) : TModule(AUUT)
    {
        this->FNumOfChannels = AChannels;
        if constexpr (std::is_base_of_v<TPelmirSTGTestModule, TModule>)
            this->FHas3VRange = A3VRange;
    }
};

std::unique_ptr<TPelmirFakeUnit> BridgeUnit() { return devices::TUnitUnderTest::Create<TPelmirFakeUnit>(); }

void BridgeFinish(procedure::TAnalogMeasurementGroupTest& ATest, double AGain, double AOffset)
{
    for (procedure::TASingleMeasurement& point : ATest.MeasGroup().SingleMeasurements)
        point.MeasuredValue = point.Reference / AGain - AOffset;
    ATest.FinishTestFailed();
}

void BridgeDone(procedure::TAbsRelTest& ATest, double AMeasured)
{
    ATest.MeasuredValue = AMeasured;
    ATest.FinishTestFailed();
}

template <class TKind>
TKind& BridgeFind(const procedure::TDeviceModule& AModule, std::int32_t ACh, const std::function<bool(const TKind&)>& AAccept)
{
    for (TKind* test : BridgeKinds<TKind>(AModule, ACh))
        if (AAccept(*test))
            return *test;
    throw std::runtime_error("no such test in the plan");
}

std::vector<double> BridgeReferences(const procedure::TAnalogMeasurementGroupTest& ATest)
{
    std::vector<double> references;
    for (const auto& point : ATest.MeasGroup().SingleMeasurements)
        references.push_back(point.Reference);
    return references;
}

} // namespace

// ---- strain gauge

TEST(PelmirSTGPlanTest, RangesAndNoiseFloorsFollowTheThreeVoltRange)
{
    auto unit = BridgeUnit();
    struct TCase {
        bool Has3V;
        std::size_t AI;
        std::size_t NoiseFloor;
        std::int32_t InputTypeRange; // the 1 V range
        std::int32_t ZeroVoltRange;  // the 0.1 V range
    } cases[] = {{false, 8, 5, 2, 3}, {true, 10, 5, 3, 4}};
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Has3V ? "with 3 V" : "without 3 V");
        TBridgePlanned<TPelmirSTGTestModule> module(unit.get(), 6, c.Has3V);
        module.PrepareCheck();
        EXPECT_EQ(module.ProcedureVersion(), QStringLiteral("1.7"));
        for (std::int32_t ch = 0; ch < 6; ++ch) {
            EXPECT_EQ(BridgeKinds<procedure::TAITest>(module, ch).size(), c.AI);
            EXPECT_EQ(BridgeKinds<procedure::TNoiseFloorTest>(module, ch).size(), c.NoiseFloor);
            EXPECT_EQ(BridgeExactCount<procedure::TExcitationVoltageTest>(module, ch), 11u);
            EXPECT_EQ(BridgeKinds<procedure::TExcitationVoltageLoadTest>(module, ch).size(), 1u);
            EXPECT_EQ(BridgeKinds<procedure::TExcitationCurrentTest>(module, ch).size(), 4u);
            EXPECT_EQ(BridgeKinds<procedure::TInternalShuntCurrentTest>(module, ch).size(), 2u);
            EXPECT_EQ(BridgeKinds<procedure::TBridgeTest>(module, ch).size(), 4u);
            EXPECT_EQ(BridgeKinds<procedure::TTEDSTest>(module, ch).size(), 1u);
        }
        for (const procedure::TNoiseFloorTest* test : BridgeKinds<procedure::TNoiseFloorTest>(module, 0)) {
            if (test->SampleRate() == 1000) {
                EXPECT_EQ(test->RangeIndex(), 0);
            }
            if (c.Has3V) {
                EXPECT_NE(test->RangeIndex(), 2) << "no noise floor of the 3 V range";
            }
        }
        // The noise-floor figures of 1 V and 0.1 V sit at their own columns either way.
        double typical = 0;
        double shortfall = 0;
        module.GetNoiseFloorSpecification(c.InputTypeRange, 10000, typical, shortfall);
        EXPECT_EQ(typical, 103);
        EXPECT_EQ(shortfall, 3);
        module.GetNoiseFloorSpecification(c.ZeroVoltRange, 10000, typical, shortfall);
        EXPECT_EQ(typical, 94);
        module.GetNoiseFloorSpecification(1, 1000, typical, shortfall);
        EXPECT_EQ(typical, 999);

        EXPECT_EQ(BridgeKinds<procedure::TInputTypeTest>(module)[0]->RangeIdx, c.InputTypeRange);
        const auto bridges = BridgeKinds<procedure::TBridgeTest>(module, 5);
        EXPECT_EQ(bridges[0]->RangeIdx, c.Has3V ? 2 : 1);
        EXPECT_EQ(bridges[0]->ExcitationType, QStringLiteral("BIPOLAR"));
        EXPECT_FALSE(bridges[1]->MeasureShorts);
        EXPECT_TRUE(bridges[1]->MeasureVoltage);
        EXPECT_FALSE(bridges[3]->MeasureVoltage);
        EXPECT_EQ(BridgeKinds<procedure::TLPFilterTest>(module).size(), 6u);
        const auto* retransmit = dynamic_cast<const procedure::TECATRetransmitTest*>(module.Tests().back().get());
        ASSERT_NE(retransmit, nullptr);
        EXPECT_EQ(retransmit->Samplerate, 20000);

        // The gain-over-sample-rate plan names the 0.1 V range 0V and steps it by 0.005 V.
        TBridgePlanned<TPelmirSTGTestModule> sweep(unit.get(), 1, c.Has3V);
        sweep.PrepareSRCheck();
        const procedure::TAITest* zero = nullptr;
        for (const procedure::TAITest* test : BridgeKinds<procedure::TAITest>(sweep))
            if (test->RangeIndex() == c.ZeroVoltRange && test->MeasGroup().NumOfMeasurements() == 41)
                zero = test;
        ASSERT_NE(zero, nullptr);
        EXPECT_EQ(zero->Range(), QStringLiteral("0V"));
        EXPECT_NEAR(zero->MeasGroup().SingleMeasurements[1].Reference - zero->MeasGroup().SingleMeasurements[0].Reference,
                    0.005, 1e-12);
    }
}

TEST(PelmirSTGPlanTest, AdjustmentPointsCurrentBandsAndGainWindows)
{
    auto unit = BridgeUnit();
    TBridgePlanned<TPelmirSTGTestModule> module(unit.get(), 6, true);
    module.PrepareAdjustment();
    EXPECT_EQ(module.ProcedureVersion(), QStringLiteral("1.3"));
    // Per channel 5 AI, 4 excitation voltages, 2 currents, 2 shunts.
    ASSERT_EQ(module.Tests().size(), 6u * 13u);
    const auto shunts = BridgeKinds<procedure::TInternalShuntCurrentTest>(module, 2);
    ASSERT_EQ(shunts.size(), 2u);
    EXPECT_EQ(shunts[0]->Range(), QStringLiteral("20mA"));
    EXPECT_EQ(BridgeReferences(*shunts[0]), (std::vector<double>{1, 18}));
    EXPECT_EQ(shunts[1]->Range(), QStringLiteral("2mA"));
    EXPECT_EQ(BridgeReferences(*shunts[1]), (std::vector<double>{0.1, 1.8}));
    EXPECT_EQ(shunts[1]->MeasurementTypeIndex(), 3);
    EXPECT_EQ(shunts[1]->TestBoardMode(), instruments::tbmAICurrentAux);

    // Windows: nominal +- 0.2 by range, 1.21 +- 0.2 for the shunts.
    const struct {
        std::int32_t Range;
        float Nominal;
    } windows[] = {{0, 1.22f}, {1, 1.22f}, {2, 1.365f}, {3, 1.14f}, {4, 1.14f}};
    for (const auto& w : windows) {
        procedure::TAITest& test = *BridgeKinds<procedure::TAITest>(module, 0)[std::size_t(w.Range)];
        module.InitAdjustmentGainLimits(test);
        EXPECT_FLOAT_EQ(test.MeasGroup().ExpectedAdjustmentGainMin, static_cast<float>(double(w.Nominal) - 0.2)) << w.Range;
        EXPECT_FLOAT_EQ(test.MeasGroup().ExpectedAdjustmentGainMax, static_cast<float>(double(w.Nominal) + 0.2)) << w.Range;
    }
    module.InitAdjustmentGainLimits(*shunts[0]);
    EXPECT_FLOAT_EQ(shunts[0]->MeasGroup().ExpectedAdjustmentGainMax, 1.41f);

    // Excitation current: exactly 10 mA is the lower band.
    const struct {
        double Current;
        bool Modified;
        double Relative, Absolute;
    } bands[] = {{10, false, 0.1, 0.002}, {10, true, 0.1, 0.02}, {10.5, false, 0.5, 0.005}, {42, true, 0.5, 0.005}};
    for (const auto& b : bands) {
        double relative = 0;
        double absolute = 0;
        struct TModified : TBridgePlanned<TPelmirSTGTestModule> {
            TModified(devices::TUnitUnderTest* AUUT, bool AModified) : TBridgePlanned(AUUT, 1) { FHasModifiedExcitation = AModified; }
        } modified(unit.get(), b.Modified);
        modified.GetExcCurrentTolerance(b.Current, relative, absolute);
        EXPECT_DOUBLE_EQ(relative, b.Relative) << b.Current;
        EXPECT_DOUBLE_EQ(absolute, b.Absolute) << b.Current;
        auto& test = modified.AddExcitationCurrentTest(b.Current, 7, 7, 0);
        EXPECT_DOUBLE_EQ(test.RelErr, b.Relative);
        EXPECT_EQ(test.UseAutoRange, b.Modified);
    }
}

using PelmirBridgeModules = PelmirRackWithOptions;

TEST_F(PelmirBridgeModules, StrainGaugeAdjustmentMakesEachPairOnlyFromItsOwnTwoUsablePoints)
{
    AddRackModule(252, 0x0FC0000501ULL, 6);
    auto module = Module<TPelmirSTGTestModule>(0);
    ASSERT_EQ(module->NumOfChannels(), 6);
    module->PrepareModule(procedure::csAdjustment);
    ASSERT_FALSE(module->Has3VRange());
    ASSERT_EQ(module->Tests().size(), 6u * 12u);

    const auto excitation = [&](std::int32_t ACh, double AReference, procedure::TExcitationType AType) -> procedure::TExcitationVoltageTest& {
        return BridgeFind<procedure::TExcitationVoltageTest>(*module, ACh, [&](const procedure::TExcitationVoltageTest& ATest) {
            return ATest.Reference == AReference && ATest.ExcitationType == AType;
        });
    };
    const auto current = [&](std::int32_t ACh, double AReference) -> procedure::TExcitationCurrentTest& {
        return BridgeFind<procedure::TExcitationCurrentTest>(*module, ACh, [&](const procedure::TExcitationCurrentTest& ATest) {
            return ATest.Reference == AReference;
        });
    };
    // Channel 0: everything.
    BridgeDone(excitation(0, 1, procedure::etUnipolar), 1.01);
    BridgeDone(excitation(0, 20, procedure::etUnipolar), 20.3);
    BridgeDone(excitation(0, 1, procedure::etBipolar), 0.99);
    BridgeDone(excitation(0, 10, procedure::etBipolar), 10.2);
    BridgeDone(current(0, 1), 1.02);
    BridgeDone(current(0, 40), 40.5);
    // Channel 1: only the low unipolar point; channel 2: its low point at exactly 8 V (appended
    // later, so it replaces the 1 V point); channel 3: equal bipolar readings; channel 4: only the
    // high current point.
    BridgeDone(excitation(1, 1, procedure::etUnipolar), 1.01);
    BridgeDone(excitation(2, 1, procedure::etUnipolar), 1.05);
    BridgeDone(excitation(2, 20, procedure::etUnipolar), 20.1);
    BridgeDone(module->AddTypedExcitationVoltageTest(8, procedure::etUnipolar, 2), 8.1);
    BridgeDone(excitation(3, 1, procedure::etBipolar), 5);
    BridgeDone(excitation(3, 10, procedure::etBipolar), 5);
    BridgeDone(current(4, 40), 40.2);
    // The AI of channel 5, range 3 (0.1 V), and its 2 mA shunt.
    BridgeFinish(*BridgeKinds<procedure::TAITest>(*module, 5)[3], 1.15, 0.0001);
    BridgeFinish(*BridgeKinds<procedure::TInternalShuntCurrentTest>(*module, 5)[1], 1.2, 0);

    module->AdjustModule();

    const auto expectPair = [&](int ACh, int AOffsetSub, double R0, double R1, double M0, double M1, bool AOffsetFromStoredGain) {
        SCOPED_TRACE(testing::Message() << "channel " << ACh << " sub " << AOffsetSub);
        const double gain = (R1 - R0) / (M1 - M0);
        const double divisor = AOffsetFromStoredGain ? double(float(gain)) : gain;
        EXPECT_FLOAT_EQ(Float(0, ACh, AOffsetSub + 1), float(gain));
        EXPECT_FLOAT_EQ(Float(0, ACh, AOffsetSub), float(R0 / divisor - M0));
        // (M + offset) x gain = R at both points.
        const double g = Float(0, ACh, AOffsetSub + 1);
        const double o = Float(0, ACh, AOffsetSub);
        EXPECT_NEAR((M0 + o) * g, R0, 1e-5);
        EXPECT_NEAR((M1 + o) * g, R1, 1e-5);
    };
    expectPair(0, 37, 1, 20, 1.01, 20.3, false);
    expectPair(0, 39, 1, 10, 0.99, 10.2, false);
    expectPair(0, 35, 1, 40, 1.02, 40.5, true);
    expectPair(2, 37, 8, 20, 8.1, 20.1, false);
    // What lacks a point or a usable result keeps what the module held, not gain 1 and offset 0.
    for (const auto& [ch, sub] : {std::pair{1, 37}, {1, 38}, {3, 39}, {3, 40}, {4, 35}, {4, 36}, {1, 39}, {5, 35}})
        EXPECT_EQ(Float(0, ch, sub), StoredValue(ch, sub)) << "channel " << ch << " sub " << sub;
    // Range 3 at 18 / 19, the 2 mA shunt at 43 / 44.
    EXPECT_FLOAT_EQ(Float(0, 5, 19), 1.15f);
    EXPECT_NEAR(Float(0, 5, 18), 0.1, 1e-5);
    EXPECT_FLOAT_EQ(Float(0, 5, 44), 1.2f);
    EXPECT_EQ(Float(0, 5, 42), StoredValue(5, 42));
    EXPECT_GT(Date(0, 5), StoredAdjustDate);
    EXPECT_DOUBLE_EQ(Date(0, 6), StoredCalibDate);

    // A calibration date changes only the date.
    module->FixCalibrationDate();
    EXPECT_GT(Date(0, 6), StoredCalibDate);
    EXPECT_EQ(Float(0, 1, 37), StoredValue(1, 37));
    EXPECT_FLOAT_EQ(Float(0, 5, 19), 1.15f);
}

TEST_F(PelmirBridgeModules, TheThreeVoltRangeOfferOnlyForAModuleThatCanHaveItButDoesNotReportIt)
{
    using velmora::ethercat::ethercattests::LittleBytes;
    struct TCase {
        const char* Name;
        std::uint32_t SubModuleHW;
        bool Offered;
    } cases[] = {{"hardware 1.x", 0x01020304u, true}, {"the 3 V range present", 0x02020304u, false}};
    // One module of each kind on the rack, sub-module 0 with firmware 1.5.0.0.
    for (const TCase& c : cases) {
        station::TSimulatedEthercatSlave& slave = AddRackModule(252, 0x0FC0000502ULL + FChain.SlaveCount(), 6);
        slave.SetEntryValue(0x9000, 1, QStringLiteral("module fw"), 0x0007, LittleBytes(std::uint32_t(0x01050000u)));
        slave.SetEntryValue(0x9000, 2, QStringLiteral("module hw"), 0x0007, LittleBytes(c.SubModuleHW));
        // The 3 V range's coefficients.
        for (std::uint16_t ch = 0; ch < 6; ++ch)
            for (const std::uint8_t sub : {std::uint8_t(45), std::uint8_t(46)})
                PutFloat(slave, static_cast<std::uint16_t>(0x8040 + ch), sub, StoredValue(ch, sub));
    }
    for (int position = 0; position < 2; ++position) {
        const TCase& c = cases[position];
        SCOPED_TRACE(c.Name);
        auto module = Module<TPelmirSTGTestModule>(position);
        module->PrepareModule(procedure::csCheck);
        EXPECT_EQ(module->Has3VRange(), !c.Offered);
        EXPECT_EQ(module->GetRangeCount(), c.Offered ? 4 : 5);
        QString text = QStringLiteral("untouched");
        const bool change = module->GetHWVersionChangeNeeded(text, true);
        EXPECT_EQ(change, c.Offered);
        if (c.Offered) {
            EXPECT_EQ(text, QStringLiteral("Module major HW version needs to be changed in order to correctly adjust the module. "
                                           "Power cycling the device is required after the change is performed."));
            EXPECT_EQ(FChain.Slave(position).EntryValue(0x9000, 2), LittleBytes(std::uint32_t(0x02020304u)));
        } else {
            EXPECT_EQ(text, QStringLiteral("untouched"));
            EXPECT_EQ(FChain.Slave(position).EntryValue(0x9000, 2), LittleBytes(c.SubModuleHW));
        }
    }
}

// ---- eight-channel bridge

TEST_F(PelmirBridgeModules, SubModuleHardwareChoosesTheBridgeClass)
{
    using velmora::ethercat::ethercattests::LittleBytes;
    struct TUnit244 : TPelmirFakeUnit {
        std::int32_t DeviceId() override { return 244; }
    };
    auto unit = devices::TUnitUnderTest::Create<TUnit244>();
    const struct {
        std::uint32_t HW;
        const char* ClassName;
        const char* LongName;
    } cases[] = {{0x01040900u, "TPelmirSTGSTestModule", "8xSTGS"},
                 {0x01050000u, "TPelmirSTGSv2TestModule", "8xSTGSv2"},
                 {0x02000000u, "TPelmirSTGSv2TestModule", "8xSTGSv2"}};
    for (const auto& c : cases) {
        station::TSimulatedEthercatSlave& slave = AddRackModule(244, 0x0F40000601ULL + FChain.SlaveCount(), 8);
        slave.SetEntryValue(0x9000, 2, QStringLiteral("module hw"), 0x0007, LittleBytes(c.HW));
    }
    for (int position = 0; position < 3; ++position) {
        const auto& c = cases[position];
        SCOPED_TRACE(c.ClassName);
        QString shortName;
        QString longName;
        std::unique_ptr<TTavrenTestModule> module = CreateECATModule(true, *unit, *Port().EtherCATSlave(position), shortName, longName);
        ASSERT_NE(module, nullptr);
        EXPECT_EQ(module->ClassName(), QString::fromLatin1(c.ClassName));
        EXPECT_EQ(shortName, QStringLiteral("STGS"));
        EXPECT_EQ(longName, QString::fromLatin1(c.LongName));
    }
}

using PelmirSTGSPlan = PelmirRackWithOptions;

TEST_F(PelmirSTGSPlan, CheckListsNineAIAndFourNoiseFloorsPerChannelAndPreparationSetsTheShortType)
{
    auto unit = BridgeUnit();
    // The calibrator of an empty instrument set adds no DC offset: no CMR tests.
    TBridgePlanned<TPelmirSTGSTestModule> module(unit.get(), 8);
    module.PrepareCheck();
    EXPECT_EQ(module.ProcedureVersion(), QStringLiteral("1.6"));
    for (std::int32_t ch = 0; ch < 8; ++ch) {
        EXPECT_EQ(BridgeKinds<procedure::TAITest>(module, ch).size(), 9u);
        EXPECT_EQ(BridgeKinds<procedure::TNoiseFloorTest>(module, ch).size(), 4u);
        EXPECT_EQ(BridgeKinds<procedure::TCMRCheckTest>(module, ch).size(), 0u);
        EXPECT_EQ(BridgeKinds<procedure::TExcitationReferenceTest>(module, ch).size(), 3u);
        EXPECT_EQ(BridgeKinds<procedure::TExcitationSenseTest>(module, ch).size(), 3u);
        EXPECT_EQ(BridgeKinds<procedure::TExcitationVoltageLoadTest>(module, ch).size(), 3u);
        EXPECT_EQ(BridgeKinds<procedure::TBridgeTest>(module, ch).size(), 4u);
        EXPECT_EQ(BridgeKinds<procedure::TExcitationMonitoringTest>(module, ch).size(), 0u);
    }
    ASSERT_EQ(module.Tests().size(), 8u * 27u + 8u + 1u);
    const auto load = BridgeKinds<procedure::TExcitationVoltageLoadTest>(module, 4);
    EXPECT_DOUBLE_EQ(load[2]->Range, 5);
    EXPECT_DOUBLE_EQ(load[2]->RelErr, 3.0);
    EXPECT_TRUE(load[2]->HasMultimeterReference);
    EXPECT_EQ(load[2]->MeasurementIdx, 3);
    const auto bridges = BridgeKinds<procedure::TBridgeTest>(module, 4);
    EXPECT_EQ(bridges[3]->BridgeTypeIdx, 5);
    EXPECT_EQ(bridges[2]->BridgeTypeIdx, 4);
    EXPECT_EQ(bridges[1]->BridgeTypeIdx, 2);
    EXPECT_EQ(bridges[0]->ExcReference, 2);
    EXPECT_DOUBLE_EQ(bridges[0]->ExcitationV, 2.0);

    // After the preparation every range test has the short type, and the AI tests input type 0.
    struct TPrepared : TBridgePlanned<TPelmirSTGSTestModule> {
        using TBridgePlanned::TBridgePlanned;
        void InitModuleChannels() override { FNumOfChannels = 2; }
    } prepared(unit.get(), 2);
    prepared.PrepareModule(procedure::csCheck);
    std::size_t ranged = 0;
    for (const auto& test : prepared.Tests())
        if (const auto* range = dynamic_cast<const procedure::TSRRangeTest*>(test.get())) {
            ++ranged;
            EXPECT_EQ(range->ShortType(), instruments::stNoGndMidExc);
            if (dynamic_cast<const procedure::TAITest*>(range) != nullptr) {
                EXPECT_EQ(range->InputTypeIndex(), 0);
            }
        }
    EXPECT_GT(ranged, 2u * 13u);

    // The gain-over-sample-rate plan: 0.02 V is 0V in steps of 0.0002 V.
    TBridgePlanned<TPelmirSTGSTestModule> sweep(unit.get(), 1);
    sweep.PrepareSRCheck();
    const auto linearity = BridgeKinds<procedure::TAITest>(sweep);
    ASSERT_EQ(linearity.size(), 9u);
    EXPECT_EQ(linearity[2]->Range(), QStringLiteral("0V"));
    ASSERT_EQ(linearity[2]->MeasGroup().NumOfMeasurements(), 201);
    EXPECT_NEAR(linearity[2]->MeasGroup().SingleMeasurements[1].Reference - linearity[2]->MeasGroup().SingleMeasurements[0].Reference,
                0.0002, 1e-12);

    // The four-wire generation adds its monitoring tests.
    TBridgePlanned<TPelmirSTGSv2TestModule> v2(unit.get(), 2);
    v2.PrepareCheck();
    EXPECT_EQ(v2.ProcedureVersion(), QStringLiteral("1.1"));
    const auto monitoring = BridgeKinds<procedure::TExcitationMonitoringTest>(v2, 1);
    ASSERT_EQ(monitoring.size(), 2u);
    EXPECT_EQ(monitoring[0]->Name, QStringLiteral("Excitation sense monitoring (240 \u03A9)"));
    EXPECT_EQ(monitoring[0]->ResistanceMode, instruments::bmResistance240);
    EXPECT_DOUBLE_EQ(monitoring[1]->DuvEziResistance, 700);
    TBridgePlanned<TPelmirSTGSv2TestModule> v2Adjustment(unit.get(), 2);
    v2Adjustment.PrepareAdjustment();
    EXPECT_EQ(v2Adjustment.Tests().size(), 2u * 5u + 2u * 2u);
    const auto adjustmentMonitors = BridgeKinds<procedure::TExcitationMonitoringTest>(v2Adjustment, 0);
    ASSERT_EQ(adjustmentMonitors.size(), 2u);
    EXPECT_DOUBLE_EQ(adjustmentMonitors[0]->ExcitationV, 5.0);
    EXPECT_DOUBLE_EQ(adjustmentMonitors[1]->ExcitationV, 1.0);
}

TEST_F(PelmirBridgeModules, FourWireAdjustmentStoresTheCurrentSensePairFrom240And700OhmWithTheOffsetInMilliamperes)
{
    using velmora::ethercat::ethercattests::LittleBytes;
    station::TSimulatedEthercatSlave& slave = AddRackModule(244, 0x0F40000602ULL, 8);
    slave.SetEntryValue(0x9000, 2, QStringLiteral("module hw"), 0x0007, LittleBytes(std::uint32_t(0x01050000u)));
    auto module = Module<TPelmirSTGSv2TestModule>(0);
    module->PrepareAdjustment();
    const auto monitors = BridgeKinds<procedure::TExcitationMonitoringTest>(*module, 6);
    ASSERT_EQ(monitors.size(), 2u);
    // 5 V over 240 ohm and, with an excitation that differs from 5.0 only in the last digits
    // beyond the default epsilon, the 700 ohm point.
    monitors[0]->MeasuredExcV = 4.99;
    monitors[0]->MeasuredCurrent = 20.9;
    monitors[0]->FinishTestFailed();
    monitors[1]->ExcitationV = 5.0 + 1e-9;
    monitors[1]->MeasuredExcV = 1.002;
    monitors[1]->MeasuredCurrent = 1.45;
    monitors[1]->FinishTestFailed();
    // Excitation of channel 6 at 1 V and 5 V.
    const auto excitations = BridgeKinds<procedure::TExcitationVoltageTest>(*module, 6);
    ASSERT_EQ(excitations.size(), 2u);
    BridgeDone(*excitations[0], 0.998);
    BridgeDone(*excitations[1], 5.01);
    module->AdjustModule();

    const double i0 = 4.99 / 240;
    const double i1 = 1.002 / 700;
    const double gain = (i1 - i0) / (1.45 / 1000 - 20.9 / 1000);
    const double offset = i0 / gain - 20.9 / 1000;
    EXPECT_FLOAT_EQ(Float(0, 6, 36), float(gain));
    EXPECT_FLOAT_EQ(Float(0, 6, 35), float(offset * 1000));
    // The stored pair maps the sensed currents (mA) onto the box's: (I + offset) / 1000 x gain.
    EXPECT_NEAR((20.9 + Float(0, 6, 35)) / 1000 * Float(0, 6, 36), i0, 1e-7);
    EXPECT_NEAR((1.45 + Float(0, 6, 35)) / 1000 * Float(0, 6, 36), i1, 1e-7);
    const double excGain = (5 - 1) / (5.01 - 0.998);
    EXPECT_FLOAT_EQ(Float(0, 6, 38), float(excGain));
    EXPECT_FLOAT_EQ(Float(0, 6, 37), float(1 / excGain - 0.998));
    EXPECT_EQ(Float(0, 5, 36), StoredValue(5, 36));
}

// ---- CFB

TEST(PelmirCFBPlanTest, CheckListsItsTestsSensePointsMeasurementTypesAndTheGainWindow)
{
    auto unit = BridgeUnit();
    TBridgePlanned<TPelmirCFB4TestModule> module(unit.get(), 4);
    EXPECT_FALSE(module.GetNeedsGroundedCalibrator());
    module.PrepareCheck();
    EXPECT_EQ(module.ProcedureVersion(), QStringLiteral("0.8"));
    for (std::int32_t ch = 0; ch < 4; ++ch) {
        SCOPED_TRACE(ch);
        EXPECT_EQ(BridgeExactCount<procedure::TAITest>(module, ch), 4u);
        EXPECT_EQ(BridgeKinds<procedure::TAISenseTest>(module, ch).size(), 4u);
        EXPECT_EQ(BridgeKinds<procedure::TNoiseFloorTest>(module, ch).size(), 4u);
        EXPECT_EQ(BridgeKinds<procedure::TTEDSTest>(module, ch).size(), 1u);
        EXPECT_EQ(BridgeKinds<procedure::TBridgeTest>(module, ch).size(), 2u);
        for (const procedure::TAISenseTest* sense : BridgeKinds<procedure::TAISenseTest>(module, ch)) {
            EXPECT_EQ(sense->HasMeasurementType(), ch == 0);
            EXPECT_EQ(sense->MeasurementTypeIndex(), ch == 0 ? 3 : -1);
            EXPECT_EQ(sense->TestBoardMode(), instruments::tbmExcSense);
        }
        for (const procedure::TNoiseFloorTest* noise : BridgeKinds<procedure::TNoiseFloorTest>(module, ch))
            EXPECT_EQ(noise->SampleRate(), 5000);
    }
    // 15 per channel, then 12 excitation references, 4 LP filters and the retransmit test.
    ASSERT_EQ(module.Tests().size(), 4u * 15u + 12u + 4u + 1u);
    for (std::size_t i = 60; i < 72; ++i)
        EXPECT_NE(dynamic_cast<procedure::TExcitationReferenceTest*>(module.Tests()[i].get()), nullptr) << i;
    for (std::size_t i = 72; i < 76; ++i)
        EXPECT_NE(dynamic_cast<procedure::TLPFilterTest*>(module.Tests()[i].get()), nullptr) << i;
    const auto references = BridgeKinds<procedure::TExcitationReferenceTest>(module, 3);
    EXPECT_DOUBLE_EQ(references[2]->Range, 5);
    EXPECT_EQ(references[2]->ExcitationType, procedure::etDC);
    EXPECT_EQ(references[2]->MeasurementIdx, 0);
    const auto bridges = BridgeKinds<procedure::TBridgeTest>(module, 1);
    EXPECT_EQ(bridges[1]->BridgeMode, instruments::bmHalf);
    EXPECT_DOUBLE_EQ(bridges[1]->BridgeResistance, 350);
    EXPECT_FALSE(bridges[1]->MeasureShorts);
    EXPECT_TRUE(bridges[1]->HasMultimeterReference);

    TBridgePlanned<TPelmirCFB4TestModule> adjustment(unit.get(), 4);
    adjustment.PrepareAdjustment();
    EXPECT_EQ(adjustment.ProcedureVersion(), QStringLiteral("0.2"));
    ASSERT_EQ(adjustment.Tests().size(), 4u * 8u);
    const auto senses = BridgeKinds<procedure::TAISenseTest>(adjustment, 2);
    ASSERT_EQ(senses.size(), 4u);
    EXPECT_EQ(senses[3]->Range(), QStringLiteral("10V"));
    EXPECT_EQ(senses[0]->Range(), QStringLiteral("1V"));
    EXPECT_EQ(BridgeReferences(*senses[3]), (std::vector<double>{9, -9, 0}));
    // About 0.989 .. 1.009, from the single-precision 0.999.
    adjustment.InitAdjustmentGainLimits(*senses[3]);
    EXPECT_FLOAT_EQ(senses[3]->MeasGroup().ExpectedAdjustmentGainMin, float(double(0.999f) - 0.01));
    EXPECT_FLOAT_EQ(senses[3]->MeasGroup().ExpectedAdjustmentGainMax, float(double(0.999f) + 0.01));
    EXPECT_NEAR(senses[3]->MeasGroup().ExpectedAdjustmentGainMin, 0.989, 1e-6);

    // Sense ranges outside the count give nothing; the count admits only full scales it has.
    EXPECT_TRUE(std::isnan(adjustment.GetSenseRange(4)));
    EXPECT_TRUE(adjustment.GetSenseMeasurementPoints(4, 0.9).empty());
    EXPECT_TRUE(adjustment.GetSenseMeasurementPoints(-1, 0.9).empty());
    struct TMoreRanges : TBridgePlanned<TPelmirCFB4TestModule> {
        using TBridgePlanned::TBridgePlanned;
        std::int32_t GetSenseRangeCount() const override { return 5; }
    } more(unit.get(), 1);
    try {
        more.GetSenseMeasurementPoints(4, 0.9);
        ADD_FAILURE() << "no exception";
    } catch (const core::Exception& AError) {
        EXPECT_EQ(AError.Message(), QStringLiteral("Invalid range"));
    }
}

TEST_F(PelmirBridgeModules, CFBAdjustmentTellsSenseFromVoltageTestsAndStoresANeutralPairWhenTheArithmeticFails)
{
    AddRackModule(234, 0x0EA0000701ULL, 4);
    auto module = Module<TPelmirCFB4TestModule>(0);
    ASSERT_EQ(module->NumOfChannels(), 4);
    module->PrepareAdjustment();
    BridgeFinish(*BridgeKinds<procedure::TAISenseTest>(*module, 1)[2], 1.004, 0.002);
    BridgeFinish(*BridgeKinds<procedure::TAITest>(*module, 1)[2], 0.996, 0.0003); // the voltage test of range 2
    // A sense test whose readings are no numbers: no gain and no offset.
    auto& flat = *BridgeKinds<procedure::TAISenseTest>(*module, 3)[0];
    for (procedure::TASingleMeasurement& point : flat.MeasGroup().SingleMeasurements)
        point.MeasuredValue = std::nan("");
    flat.FinishTestFailed();
    module->AdjustModule();
    // Sense range 2: gain at 33, offset at 32; voltage range 2: gain 25, offset 24.
    EXPECT_FLOAT_EQ(Float(0, 1, 33), 1.004f);
    EXPECT_NEAR(Float(0, 1, 32), 2.0, 1e-4);
    EXPECT_FLOAT_EQ(Float(0, 1, 25), 0.996f);
    EXPECT_NEAR(Float(0, 1, 24), 0.3, 1e-4);
    EXPECT_EQ(Float(0, 1, 29), StoredValue(1, 29));
    EXPECT_EQ(Float(0, 3, 29), 1.0f);
    EXPECT_EQ(Float(0, 3, 28), 0.0f);
}

} // namespace velmora::families::ethercat::ethercattests
