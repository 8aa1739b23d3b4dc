// The bridge and sensor-interface modules: the shunt warning, the excitation fits of the six- and
// single-channel modules (stored only from complete, usable readings; each kind on its own), the
// voltage pair kept for a reading that got no samples, the second generation's check by rate and hardware variant, the single-channel module's range texts
// and gain windows, and the sensor interface's fixture identities, re-centring and DC offset.
#include "TavrenModuleKit.h"

#include "ethercat/calibration/BridgeCalib.h"
#include "ethercat/calibration/TavrenVoltageCalib.h"
#include "families/ethercat/TavrenBridgeModules.h"
#include "platform/station/ethercat/SensorInterfaceFixture.h"
#include "procedure/AnalogGroupTestsUnit.h"
#include "procedure/BoardStatusTestsUnit.h"
#include "procedure/BridgeTestsUnit.h"
#include "procedure/TestKindsUnit.h"
#include "procedure/ToleranceBandTestsUnit.h"

#include <cmath>

namespace velmora::families::ethercat::ethercattests {
namespace {

using namespace velmora::procedure;
using velmora::ethercat::calibration::TTavrenSTG1Calib;
using velmora::ethercat::calibration::TTavrenSTGCalib;

// Drives bridge and sensor-interface modules through planning, measurement and evaluation with
// readings fed in by hand. A typical adjustment test builds a module with MakePlanned, plans it
// for a step, finishes selected tests with fixed readings and then calls ApplyAdjustment on a
// coefficient set created without a slave. The order matters: ApplyAdjustment takes its numbers
// from tests that are already finished, and the set is filled beforehand with marker values so
// that a skipped write shows up as an unchanged number. The check tests instead inspect which
// tests were planned, with which references and ranges. One test goes further and reads sensor
// memories from a simulated slave.
class TavrenBridgeModules : public TavrenModuleKit {};

// Finds an excitation test by its exact reference voltage and zero-based channel. etDefault acts
// as a wildcard for the excitation type, which is enough where a channel has one test per voltage.
// The single-channel module has a 1 V test for both unipolar and bipolar excitation, so its
// callers must name the type or they get whichever was planned first.
TExcitationVoltageTest* BridgeExcitationAt(const TDeviceModule& AModule, double AReference, std::int32_t AChannel,
                                     TExcitationType AType = etDefault)
{
    // The reference is compared with == on doubles, which works because the callers pass whole
    // volts such as 1, 10 and 20. A reference produced by arithmetic could miss its test here.
    for (TExcitationVoltageTest* test : KindsOf<TExcitationVoltageTest>(AModule))
        if (test->Reference == AReference && test->ModuleChIndex() == AChannel
            && (AType == etDefault || test->ExcitationType == AType))
            return test;
    // The callers dereference the result at once, so they may ask just for a voltage, channel and
    // type that the planned module contains.
    return nullptr;
}

// The channel argument counts from 0 while the text counts from 1, so index 3 is reported as
// channel 4. The comparison has no tolerance: 99999 Ohm, one ohm below the expected value, already
// produces the warning.
TEST_F(TavrenBridgeModules, ShuntWarningOnlyForAShuntThatIsNotTheExpectedOne)
{
    EXPECT_EQ(TavrenShuntWarning(0, 99999), QStringLiteral("Channel 1 shunt is 99999 Ohm (should be 100000 Ohm)."));
    EXPECT_EQ(TavrenShuntWarning(3, 1), QStringLiteral("Channel 4 shunt is 1 Ohm (should be 100000 Ohm)."));
    EXPECT_EQ(TavrenShuntWarning(0, 100000), QString());
}

// The fit is a line through two points, with the offset added to the reading before the gain.
// Readings of 10.02 and 1.01 give gain 9 / 9.01 = 0.99889 and offset 1 / 0.99889 - 1.01 =
// -0.00889, so (1.01 - 0.00889) * 0.99889 comes back as 1 V and 10.02 comes back as 10 V.
TEST_F(TavrenBridgeModules, SixChannelExcitationFitFromTheTenAndOneVoltReadings)
{
    auto module = MakePlanned<TTavrenSTGTestModule>(FUnit.get(), 2);
    module->PrepareModule(csAdjustment);
    TTavrenSTGCalib set(nullptr);
    // 1.25 and 0.125 have exact float representations, so the plain EXPECT_EQ checks below prove
    // that the pair was left untouched and not merely rewritten with something close.
    set.ExcGain[0] = set.ExcGain[1] = 1.25f;
    set.ExcOffset[0] = set.ExcOffset[1] = 0.125f;

    // Without finished excitation tests the pair stays.
    module->ApplyAdjustment(set);
    EXPECT_EQ(set.ExcGain[0], 1.25f);
    EXPECT_EQ(set.ExcOffset[0], 0.125f);

    // Both points of channel 0 must be finished before ApplyAdjustment runs again; the call above,
    // made with none finished, had to leave the pair alone.
    BridgeExcitationAt(*module, 10, 0)->FinishAbsRelTest(10.02);
    BridgeExcitationAt(*module, 1, 0)->FinishAbsRelTest(1.01);
    // Channel 1: two equal readings give no fit.
    BridgeExcitationAt(*module, 10, 1)->FinishAbsRelTest(5.0);
    // With equal readings the divisor of the gain, reading at 10 V minus reading at 1 V, is 5 - 5
    // = 0. The channel has to be left out of the store, or an infinite gain would replace a usable
    // one.
    BridgeExcitationAt(*module, 1, 1)->FinishAbsRelTest(5.0);
    module->ApplyAdjustment(set);
    // 9 is the distance between the references, 10 V - 1 V, and 9.01 the distance between the
    // readings, 10.02 - 1.01.
    const double gain = 9 / 9.01;
    EXPECT_FLOAT_EQ(set.ExcGain[0], static_cast<float>(gain));
    EXPECT_FLOAT_EQ(set.ExcOffset[0], static_cast<float>(1 / gain - 1.01));
    EXPECT_EQ(set.ExcGain[1], 1.25f) << "equal readings keep the stored pair";
    EXPECT_EQ(set.ExcOffset[1], 0.125f);
}

// Completeness is decided per channel: one channel with both points is stored while its neighbour,
// holding a single point, keeps what it had. One point cannot determine both a gain and an offset.
TEST_F(TavrenBridgeModules, SixChannelExcitationWithAMissingReadingKeepsThatChannel)
{
    auto module = MakePlanned<TTavrenSTGTestModule>(FUnit.get(), 2);
    module->PrepareModule(csAdjustment);
    TTavrenSTGCalib set(nullptr);
    set.ExcGain[1] = 1.25f;
    set.ExcOffset[1] = 0.125f;
    BridgeExcitationAt(*module, 10, 0)->FinishAbsRelTest(10.0);
    BridgeExcitationAt(*module, 1, 0)->FinishAbsRelTest(1.0);
    BridgeExcitationAt(*module, 10, 1)->FinishAbsRelTest(10.0); // its 1 V test never ran
    module->ApplyAdjustment(set);
    EXPECT_FLOAT_EQ(set.ExcGain[0], 1.0f);
    // The offset expected here is zero, where the relative tolerance of EXPECT_FLOAT_EQ shrinks to
    // almost nothing, hence the absolute limit.
    EXPECT_NEAR(set.ExcOffset[0], 0.0f, 1e-7);
    EXPECT_EQ(set.ExcGain[1], 1.25f);
    EXPECT_EQ(set.ExcOffset[1], 0.125f);
}

// A finished status is not enough for a voltage fit to be stored. Both channels get the same range
// and the same gain of 1.04, and differ in whether samples arrived, so the stored pair of channel
// 0 can have survived just because of the missing samples.
TEST_F(TavrenBridgeModules, AFinishedTestWhoseReadingGotNoSamplesKeepsTheStoredPair)
{
    auto module = MakePlanned<TTavrenSTGTestModule>(FUnit.get(), 2);
    module->PrepareModule(csAdjustment);
    const std::vector<TAITest*> ai = KindsOf<TAITest>(*module);
    // Eight tests over two channels, with index 4 the first one of channel 1. The assertions below
    // pin this layout, because the rest of the test addresses channels through positions 0 and 4.
    ASSERT_EQ(ai.size(), 8u);
    ASSERT_EQ(ai[0]->ModuleChIndex(), 0);
    ASSERT_EQ(ai[4]->ModuleChIndex(), 1);
    ASSERT_EQ(ai[4]->RangeIndex(), ai[0]->RangeIndex());
    const std::int32_t range = ai[0]->RangeIndex();
    TTavrenSTGCalib set(nullptr);
    // The same marker pair goes into both channels, so channel 1 also proves that a real
    // measurement does overwrite it.
    for (std::int32_t ch = 0; ch < 2; ++ch) {
        set.VoltageGain[ch][range] = 1.5f;
        set.VoltageOffset[ch][range] = 0.25f;
    }
    FinishWithoutSamples(*ai[0], 1.04, 2);
    FinishThrough(*ai[4], 1.04, 0.001);
    module->ApplyAdjustment(set);
    EXPECT_EQ(set.VoltageGain[0][range], 1.5f);
    EXPECT_EQ(set.VoltageOffset[0][range], 0.25f);
    EXPECT_FLOAT_EQ(set.VoltageGain[1][range], 1.04f);
    // The 0.001 given to FinishThrough is expected back as -1.0, so the stored offset has the
    // opposite sign and a scale 1000 times larger.
    EXPECT_FLOAT_EQ(set.VoltageOffset[1][range], -1.0f);
}

TEST_F(TavrenBridgeModules, SecondGenerationCheckByRateAndHardwareVariant)
{
    struct TCase {
        const char* Hardware;
        bool TEDS;
    };
    const TCase cases[] = {{"1.0.0.2", false}, {"1.0.0.3", false}, {"1.0.0.1", true}, {"1.0.0", true}};
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Hardware);
        // The slave is declared before the module that is built on it, so it is destroyed after
        // it. The version is part of the name, which gives the slaves of the four cases different
        // names.
        TTavrenSlave slave(104, QStringLiteral("STG2-%1").arg(QLatin1String(c.Hardware)));
        slave.Slave->SetHWVersion(QString::fromLatin1(c.Hardware));
        auto module = MakePlanned<TTavrenSTG2TestModule>(FUnit.get(), 1, &slave);
        module->PrepareModule(csCheck);
        EXPECT_EQ(KindsOf<TTEDSTest>(*module).size(), c.TEDS ? 1u : 0u);
        EXPECT_EQ(KindsOf<TInputTypeTest>(*module).size(), c.TEDS ? 1u : 0u);
        // Range indices are collected per sample rate in planning order. Comparing whole vectors
        // therefore also catches a range planned twice or in another order: 1000 has range 0
        // alone, 10000 has ranges 0 to 3.
        std::map<std::int32_t, std::vector<std::int32_t>> ranges;
        for (const TNoiseFloorTest* floor : KindsOf<TNoiseFloorTest>(*module))
            ranges[floor->SampleRate()].push_back(floor->RangeIndex());
        EXPECT_EQ(ranges, (std::map<std::int32_t, std::vector<std::int32_t>>{{1000, {0}}, {10000, {0, 1, 2, 3}}}));
        EXPECT_EQ(module->ProcedureVersion(), QStringLiteral("1.10"));
    }
}

TEST_F(TavrenBridgeModules, SingleChannelRangeTextsGainWindowsAndCurrentPoints)
{
    auto module = MakePlanned<TTavrenSTG1TestModule>(FUnit.get(), 1);
    module->SetCalibrationStep(csCheck);
    module->PrepareSRCheck();
    // Keeps the sweeps of 41 points, which sets them apart from the other analog tests of the
    // plan. If a range had no such sweep, the lookup below would insert an empty text and the
    // comparison would fail.
    std::map<std::int32_t, QString> texts;
    for (const TAITest* ai : KindsOf<TAITest>(*module))
        if (ai->MeasGroup().NumOfMeasurements() == 41)
            texts[ai->RangeIndex()] = ai->Range();
    EXPECT_EQ(texts[0], QStringLiteral("50V"));
    EXPECT_EQ(texts[3], QStringLiteral("0V"));

    // GainWindow returns its limits through the two reference arguments. For index 1 they lie 0.2
    // on either side of -1.69. These gains are negative, so the low limit is the one with the
    // larger magnitude.
    double low = 0;
    double high = 0;
    TTavrenSTG1TestModule::GainWindow(1, low, high);
    EXPECT_NEAR(low, -1.89, 1e-6);
    EXPECT_NEAR(high, -1.49, 1e-6);
    TTavrenSTG1TestModule::GainWindow(7, low, high);
    EXPECT_NEAR(low, -1.2, 1e-6);

    // A current reference of 8 mA is the low point, 8.5 mA the high one.
    auto adjust = MakePlanned<TTavrenSTG1TestModule>(FUnit.get(), 1);
    adjust->PrepareModule(csAdjustment);
    // The high point is added first on purpose for the check: points are told apart by their
    // reference and not by position. Taking them in order as low and high would give 0.5 / (8.1 -
    // 8.4), a negative gain.
    adjust->AddExcitationCurrentTest(8.5, 0, 0, 0).FinishAbsRelTest(8.4);
    adjust->AddExcitationCurrentTest(8, 0, 0, 0).FinishAbsRelTest(8.1);
    TTavrenSTG1Calib set(nullptr);
    adjust->ApplyAdjustment(set);
    // 0.5 mA between the references over 0.3 mA between the readings gives a gain of 1.6667. The
    // offset is 8 / 1.6667 - 8.1 = -3.3, and (8.4 - 3.3) * 1.6667 returns the 8.5 mA of the high
    // point.
    const float gain = static_cast<float>(0.5 / (8.4 - 8.1));
    EXPECT_FLOAT_EQ(set.ExcCurrentGain, gain);
    EXPECT_FLOAT_EQ(set.ExcCurrentOffset, static_cast<float>(8 / static_cast<double>(gain) - 8.1));
}

// The excitation type is held as text here, unlike the enum used by the voltage tests. The bridge
// mode is printed on failure to show which of the four tests has the wrong type.
TEST_F(TavrenBridgeModules, SingleChannelCheckRunsEveryBridgeTestWithBipolarExcitation)
{
    auto module = MakePlanned<TTavrenSTG1TestModule>(FUnit.get(), 1);
    module->PrepareModule(csCheck);
    const std::vector<TBridgeTest*> bridges = KindsOf<TBridgeTest>(*module);
    ASSERT_EQ(bridges.size(), 4u);
    for (const TBridgeTest* bridge : bridges)
        EXPECT_EQ(bridge->ExcitationType, QStringLiteral("BIPOLAR")) << static_cast<int>(bridge->BridgeMode);
}

// The three excitation kinds (unipolar voltage, bipolar voltage and current) are fitted
// separately, so finishing one must not disturb the pairs of the other two. The bipolar and
// current pairs start with values a float holds exactly, which makes the equality checks strict.
TEST_F(TavrenBridgeModules, SingleChannelStoresTheUnipolarPairAndKeepsTheUnmeasuredBipolarOne)
{
    auto module = MakePlanned<TTavrenSTG1TestModule>(FUnit.get(), 1);
    module->PrepareModule(csAdjustment);
    TTavrenSTG1Calib set(nullptr);
    set.ExcVoltBiGain = 1.0625f;
    set.ExcVoltBiOffset = 0.03125f;
    set.ExcCurrentGain = 0.9375f;
    set.ExcCurrentOffset = -0.25f;
    BridgeExcitationAt(*module, 1, 0, etUnipolar)->FinishAbsRelTest(1.02);
    BridgeExcitationAt(*module, 20, 0, etUnipolar)->FinishAbsRelTest(19.9);
    module->ApplyAdjustment(set);
    // The unipolar points are 1 V and 20 V: 19 / 18.88 = 1.00636 for the gain and 18.88 / 19 -
    // 1.02 = -0.02632 for the offset.
    const double gain = 19.0 / (19.9 - 1.02);
    EXPECT_FLOAT_EQ(set.ExcVoltUniGain, static_cast<float>(gain));
    EXPECT_FLOAT_EQ(set.ExcVoltUniOffset, static_cast<float>(1 / gain - 1.02));
    EXPECT_EQ(set.ExcVoltBiGain, 1.0625f);
    EXPECT_EQ(set.ExcVoltBiOffset, 0.03125f);
    EXPECT_EQ(set.ExcCurrentGain, 0.9375f) << "no current test finished";
    EXPECT_EQ(set.ExcCurrentOffset, -0.25f);

    // Both bipolar points equal: no usable fit, the stored bipolar pair stays; the unipolar one is
    // computed again.
    BridgeExcitationAt(*module, 1, 0, etBipolar)->FinishAbsRelTest(3.0);
    // Equal readings at 1 V and 10 V leave a reading difference of zero, the same unusable case as
    // on the six-channel module. Rejecting it must not stop the unipolar fit in the same call.
    BridgeExcitationAt(*module, 10, 0, etBipolar)->FinishAbsRelTest(3.0);
    module->ApplyAdjustment(set);
    EXPECT_EQ(set.ExcVoltBiGain, 1.0625f);
    EXPECT_FLOAT_EQ(set.ExcVoltUniGain, static_cast<float>(gain));
}

// The verdict needs all four arguments to match one fixture row: input index, the value 2,
// hardware version and serial number. The cases below change one part at a time, for instance the
// identity of row 1 presented at input 0, which is what swapped cables look like.
TEST_F(TavrenBridgeModules, SensorMemoriesAreJudgedAgainstTheFixtureOfTheirInput)
{
    const auto& fixture = platform::station::SensorInterfaceFixture;
    const QString second = QString::fromLatin1(fixture[1].HardwareVersion);
    EXPECT_EQ(second, QStringLiteral("1.0.0.2"));
    EXPECT_TRUE(TTavrenASITestModule::IsExpectedSensorInformation(1, 2, second, fixture[1].SerialNumber));
    EXPECT_FALSE(TTavrenASITestModule::IsExpectedSensorInformation(0, 2, second, fixture[1].SerialNumber));
    // Index 2 lies beyond the two inputs used here and must be answered with false.
    EXPECT_FALSE(TTavrenASITestModule::IsExpectedSensorInformation(2, 2, second, fixture[1].SerialNumber));
    EXPECT_TRUE(TTavrenASITestModule::IsExpectedSensorInformation(0, 2, QStringLiteral("1.0.0.1"), fixture[0].SerialNumber));
    EXPECT_FALSE(TTavrenASITestModule::IsExpectedSensorInformation(1, 3, second, fixture[1].SerialNumber));
    EXPECT_FALSE(TTavrenASITestModule::IsExpectedSensorInformation(1, 2, QString(), 0)) << "a read that returned nothing";
    // Were the serial numbers equal, a swap could be recognised by the hardware version alone.
    EXPECT_NE(fixture[0].SerialNumber, fixture[1].SerialNumber);
}

// The fixture's sensor memories plugged into a module on a chain: the check reads each input's
// memory through the master and passes it only for the fixture row of that input; with the
// fixture's cable the wrong way round both inputs fail, and a module without the fixture reads
// nothing and fails.
TEST_F(TavrenBridgeModules, TheSensorMemoryCheckReadsTheFixturesMemoriesThroughTheMaster)
{
    // Passes is the verdict expected on both inputs of a case; a reversed cable swaps both
    // identities, so no input passes by accident.
    const struct {
        const char* Name;
        bool Plugged;
        bool Reversed;
        bool Passes;
    } cases[] = {
        {"plugged", true, false, true},
        {"reversed", true, true, false},
        {"absent", false, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        TTavrenSlave slave(166, QStringLiteral("ASI-%1").arg(QLatin1String(c.Name)), 2);
        // The fixture has to be plugged in before the memory tests run, since they read from the
        // simulated slave.
        if (c.Plugged)
            platform::station::PlugSensorInterfaceFixture(slave.Sim(), c.Reversed);
        auto module = MakePlanned<TTavrenASITestModule>(FUnit.get(), 2, &slave);
        module->PrepareModule(csCheck);
        const std::vector<TI2CSensorMemTest*> memories = KindsOf<TI2CSensorMemTest>(*module);
        ASSERT_EQ(memories.size(), 2u);
        for (TI2CSensorMemTest* memory : memories) {
            SCOPED_TRACE(memory->ModuleChIndex());
            // FindCurrentTest makes this memory test the module's current one, and
            // PerformI2CSensorMemTest then works on it without taking an argument. Reversing the
            // two calls would run the check without the intended selection.
            ASSERT_TRUE(module->FindCurrentTest(*memory, 0));
            // The return value says that the step was carried out, not that the memory was right:
            // it is true in the absent case too. The verdict is in the test result.
            EXPECT_TRUE(module->PerformI2CSensorMemTest());
            EXPECT_EQ(memory->TestStatus(), tsDone);
            EXPECT_EQ(memory->TestResult() == trPass, c.Passes);
        }
    }
}

// The sensor supply is measured first, and the analog references are then moved to fixed fractions
// of it. Each input follows its own supply, so the two readings 4.9 V and 5.1 V must lead to
// different references.
TEST_F(TavrenBridgeModules, SensorInterfaceRecentresOnTheMeasuredSupplyAndOffsetsEveryRangeTest)
{
    auto module = MakePlanned<TTavrenASITestModule>(FUnit.get(), 2);
    module->PrepareModule(csCheck);
    for (const auto& test : module->Tests())
        if (auto* range = dynamic_cast<TSRRangeTest*>(test.get())) {
            EXPECT_TRUE(range->HasDCOffset());
        }
    // The tacho input follows the inputs as DAQ channel 2 on board channel 2 (here without inputs).
    TTavrenASITestModule bare(FUnit.get());
    // With no inputs added, the single channel that InitModuleChannels creates is the tacho input,
    // which makes its indices easy to check. They stay at 2 even though it is the first entry of
    // the list.
    bare.InitModuleChannels();
    ASSERT_EQ(bare.ModuleChannels().size(), 1u);
    EXPECT_EQ(bare.ModuleChannels()[0]->ChannelIndex(), 2);
    EXPECT_EQ(bare.ModuleChannels()[0]->TestBoardChIdx(), 2);

    auto supplies = KindsOf<TRatiometricSupplyTest>(*module);
    ASSERT_EQ(supplies.size(), 2u);
    supplies[0]->FinishAbsRelTest(4.9);
    supplies[1]->FinishAbsRelTest(5.1);
    // Must come after both supplies are finished, because it reads their values to rewrite the
    // references of the analog tests.
    module->AfterRatiometricSupplyTest();
    for (const TAITest* ai : KindsOf<TAITest>(*module)) {
        SCOPED_TRACE(ai->ModuleChIndex());
        const double supply = ai->ModuleChIndex() == 0 ? 4.9 : 5.1;
        const std::vector<double> references = ReferencesOf(*ai);
        ASSERT_EQ(references.size(), 3u);
        // The references are ordered high, low, middle. A supply of 5.1 V gives 4.59 V, 0.51 V and
        // 2.55 V.
        EXPECT_NEAR(references[0], 0.9 * supply, 1e-12);
        EXPECT_NEAR(references[1], 0.1 * supply, 1e-12);
        EXPECT_NEAR(references[2], 0.5 * supply, 1e-12);
    }
    // The same result written out as numbers for input 0 at 4.9 V, so the check does not rest
    // solely on the formula repeated in the loop.
    EXPECT_NEAR(ReferencesOf(*KindsOf<TAITest>(*module)[0])[0], 4.41, 1e-12);
    EXPECT_NEAR(ReferencesOf(*KindsOf<TAITest>(*module)[0])[1], 0.49, 1e-12);
    EXPECT_NEAR(ReferencesOf(*KindsOf<TAITest>(*module)[0])[2], 2.45, 1e-12);

    // The gain-over-rate sweep: 0.5 V to 4.5 V in 33 points, named by the whole volts of 2.5 V.
    auto sweep = MakePlanned<TTavrenASITestModule>(FUnit.get(), 2);
    sweep->SetCalibrationStep(csCheck);
    sweep->InitModuleChannels();
    sweep->PrepareSRCheck();
    std::size_t linearity = 0;
    for (const TAITest* ai : KindsOf<TAITest>(*sweep))
        if (ai->HasMultimeterReference) {
            ++linearity;
            EXPECT_EQ(ai->Range(), QStringLiteral("2V"));
            const std::vector<double> references = ReferencesOf(*ai);
            // 33 points make 32 steps, so the spacing over the 4 V span is 0.125 V if the points
            // are even.
            ASSERT_EQ(references.size(), 33u);
            EXPECT_NEAR(references.front(), 0.5, 1e-12);
            EXPECT_NEAR(references.back(), 4.5, 1e-12);
        }
    // Two inputs times three sample rates give six sweeps. Counting them also keeps the loop from
    // passing when no test carried a multimeter reference.
    EXPECT_EQ(linearity, 2u * 3u) << "per rate and input";
}

} // namespace
} // namespace velmora::families::ethercat::ethercattests
