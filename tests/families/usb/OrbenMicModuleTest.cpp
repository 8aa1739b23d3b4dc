// The microphone amplifier of the rack: its check plan as a listing written out by hand, the AC
// typical values and tolerances against 10^(dB / 20) computed here, the gain-over-sample-rate plan
// and the write-back of its adjustment.
#include "families/usb/OrbenMicModule.h"

#include "USBRackAmplStation.h"

#include "amplifiers/KVAmplModule.h"
#include "amplifiers/KVAmplStatus.h"
#include "procedure/AnalogGroupTestsUnit.h"
#include "procedure/AnalogMeasurementGroupTestUnit.h"
#include "procedure/FilterTestsUnit.h"
#include "procedure/ProcedureTestHelpers.h"
#include "procedure/TestKindsUnit.h"
#include "procedure/ToleranceBandTestsUnit.h"

#include "support/QtPrinters.h"

#include <gtest/gtest.h>

#include <QStringList>

#include <cmath>
#include <iterator>
#include <memory>
#include <vector>

namespace velmora::families::usb {
namespace {

using namespace procedure;

// Volts of a level in dB re 1 uV.
double OrbenMicVolts(double AdB) { return std::pow(10.0, AdB / 20) * 1e-6; }

// No blanks around the words here, because the format strings of the listing supply them.
QString OrbenMicPath(const TSRRangeTest& ATest)
{
    return ATest.Bivane() ? QStringLiteral("second") : QStringLiteral("main");
}

// One line per planned test: kind, range, path, rate, then frequency and level in dB re 1 uV (AC),
// wait (noise floor), filter index and cut-off (HP), reference (excitation).
QString OrbenMicTestLine(const TSingleTest& ATest)
{
    // Asked for before the AC test, so that a polarization check that would pass both casts is
    // listed as "PV". The last number is the reference of its first point.
    if (const auto* pv = dynamic_cast<const TPolarizationVoltageCheckTest*>(&ATest))
        return QStringLiteral("PV %1 %2 %3 %4 %5")
            .arg(pv->RangeIndex())
            .arg(OrbenMicPath(*pv))
            .arg(pv->SampleRate())
            .arg(pv->Frequency)
            .arg(pv->MeasGroup().SingleMeasurements.at(0).Reference);
    // Shows the first point only, turned back into dB re 1 uV: a reference of 1 V reads 120.00.
    // Fixed to two decimals so that rounding in the logarithm does not reach the text. The point
    // must not be 0, which has no finite level.
    if (const auto* ac = dynamic_cast<const TAIACTest*>(&ATest))
        return QStringLiteral("AC %1 %2 %3 %4 %5")
            .arg(ac->RangeIndex())
            .arg(OrbenMicPath(*ac))
            .arg(ac->SampleRate())
            .arg(ac->Frequency)
            .arg(QString::number(20 * std::log10(ac->MeasGroup().SingleMeasurements.at(0).Reference / 1e-6), 'f', 2));
    // The number after the rate is the typical noise floor, followed by the wait time.
    if (const auto* nf = dynamic_cast<const TNoiseFloorTest*>(&ATest))
        return QStringLiteral("NF %1 %2 %3 %4 wait %5")
            .arg(nf->RangeIndex())
            .arg(OrbenMicPath(*nf))
            .arg(nf->SampleRate())
            .arg(nf->TypicalNoiseFloor)
            .arg(nf->TestWaitTime());
    if (const auto* hp = dynamic_cast<const THPFilterTest*>(&ATest))
        return QStringLiteral("HP %1 %2 %3 HP%4 %5 mode %6")
            .arg(hp->RangeIndex())
            .arg(OrbenMicPath(*hp))
            .arg(hp->SampleRate())
            .arg(hp->HPFilterIndex())
            .arg(hp->FilterFrequency())
            .arg(hp->TestBoardMode() == instruments::tbmAI ? QStringLiteral("AI") : QStringLiteral("other"));
    // Only the load test has a line of its own; a plain excitation voltage test would be listed as
    // "other" and so break the comparison with the plan.
    if (const auto* load = dynamic_cast<const TExcitationVoltageLoadTest*>(&ATest))
        return QStringLiteral("Load %1 mode %2")
            .arg(load->Reference)
            .arg(load->TestBoardMode == instruments::tbmExcVoltage ? QStringLiteral("ExcVoltage")
                                                                   : QStringLiteral("other"));
    if (dynamic_cast<const TTEDSTest*>(&ATest) != nullptr)
        return QStringLiteral("TEDS");
    return QStringLiteral("other");
}

QStringList OrbenMicListing(const TDeviceModule& AModule)
{
    QStringList lines;
    for (const auto& test : AModule.Tests())
        lines << OrbenMicTestLine(*test);
    return lines;
}

// The pointers are borrowed from the module and last only as long as its tests do. The cast also
// accepts kinds derived from T, so the result can hold more than the exact type; plan order is
// kept.
template <typename T>
std::vector<T*> OrbenMicTestsOf(const TDeviceModule& AModule)
{
    std::vector<T*> tests;
    for (const auto& test : AModule.Tests())
        if (auto* t = dynamic_cast<T*>(test.get()))
            tests.push_back(t);
    return tests;
}

class OrbenMicModuleTest : public proceduretests::ProcedureOptionsFixture {
protected:
    void TearDown() override
    {
        // As the station is set up on top of the base fixture, it has to go first.
        FRack.reset();
        ProcedureOptionsFixture::TearDown();
    }
    // A rack with the microphone amplifier in slot 0; its record holds two ranges.
    std::unique_ptr<TOrbenZED200Module> Module()
    {
        // An earlier rack is not dropped here. A test that calls this more than once resets FRack
        // itself between the calls, as the store table does.
        usbtests::TUSBRackAmplStation::TSetup setup;
        setup.Slots = {{0, usbtests::USBRackModule(38, 0, 1)}};
        FRack = std::make_unique<usbtests::TUSBRackAmplStation>(setup);
        // Set before the module is created, so the module finds two ranges from the start.
        Record().NoOfRanges = 2;
        return FRack->NewModule<TOrbenZED200Module>(0);
    }
    // Looks the record up in the current rack on each call, so it needs a preceding Module().
    devices::TKVAmplStatusStruc& Record() { return *FRack->AmplBus()->MasterAmplList()[0]->AmplStrucPtr(); }

    std::unique_ptr<usbtests::TUSBRackAmplStation> FRack;
};

TEST_F(OrbenMicModuleTest, CheckPlanListing)
{
    auto module = Module();
    // Written after the module exists but before the plan is made: the polarization check takes
    // its gain from the record during planning.
    Record().ExcVFactor[0] = 1.5f;
    module->PrepareModule(csCheck);
    // 12 AC tests, 16 noise floor tests (four rates x two paths x two ranges) and four single
    // ones. 135 dB re 1 uV is about 5.62 V and 105 dB about 0.178 V. The next test addresses the
    // AC entries by their position in this list, so a change of order here concerns it too.
    const QStringList expected = {
        "AC 0 second 50000 1000 135.00", "AC 0 second 50000 1000 105.00",
        "AC 0 second 100000 1000 135.00", "AC 0 second 100000 1000 105.00",
        "AC 0 second 200000 1000 135.00", "AC 0 second 200000 1000 105.00",
        "AC 0 main 200000 1000 135.00", "AC 1 main 200000 1000 105.00",
        "AC 0 second 200000 12800 135.00", "AC 0 second 200000 25600 135.00",
        "AC 0 second 200000 40000 135.00", "AC 0 second 200000 1000 120.00",
        "NF 0 main 2000 109 wait 10000", "NF 1 main 2000 109 wait 10000",
        "NF 0 second 2000 131 wait 10000", "NF 1 second 2000 131 wait 10000",
        "NF 0 main 10000 109 wait 10000", "NF 1 main 10000 109 wait 10000",
        "NF 0 second 10000 131 wait 10000", "NF 1 second 10000 131 wait 10000",
        "NF 0 main 50000 109 wait 10000", "NF 1 main 50000 109 wait 10000",
        "NF 0 second 50000 125 wait 10000", "NF 1 second 50000 125 wait 10000",
        "NF 0 main 100000 105 wait 10000", "NF 1 main 100000 105 wait 10000",
        "NF 0 second 100000 123 wait 10000", "NF 1 second 100000 123 wait 10000",
        "HP 0 main 20000 HP0 0.35 mode AI",
        "PV 0 second 50000 1000 6",
        "Load 27 mode ExcVoltage",
        "TEDS",
    };
    EXPECT_EQ(OrbenMicListing(*module), expected);
    EXPECT_EQ(module->ProcedureVersion(), QStringLiteral("1.2"));

    const auto pv = OrbenMicTestsOf<TPolarizationVoltageCheckTest>(*module);
    ASSERT_EQ(pv.size(), 1u);
    EXPECT_DOUBLE_EQ(pv[0]->AdjustGain, 1.5);
    // The typical value is the reference multiplied by the stored gain, 6 x 1.5 = 9, not the bare
    // reference.
    EXPECT_DOUBLE_EQ(pv[0]->MeasGroup().SingleMeasurements.at(0).TypicalValue, 6.0 * 1.5);
    // The module has no DC tolerance: the high-pass test's error specifications are 0.
    const auto hp = OrbenMicTestsOf<THPFilterTest>(*module);
    ASSERT_EQ(hp.size(), 1u);
    EXPECT_EQ(hp[0]->AbsoluteAIErrorSpecification(), 0);
    EXPECT_EQ(hp[0]->RelativeAIErrorSpecification(), 0);
}

TEST_F(OrbenMicModuleTest, HighFrequencyPointsExpectTheRollOffWithinTheirTolerance)
{
    auto module = Module();
    module->PrepareModule(csCheck);
    const auto ac = OrbenMicTestsOf<TAIACTest>(*module);
    // A lower bound is enough: the cases use indices up to 11, and the search would also return
    // kinds derived from the AC test.
    ASSERT_GE(ac.size(), 12u);
    const struct {
        std::size_t Index;
        // Entries 8 to 10 are the 135 dB tests at 12800, 25600 and 40000 Hz. Their typical level
        // lies 0.03, 0.075 and 0.18 dB below the input level, while at 1000 Hz it equals the
        // input.
        double TypicaldB;
        double TolerancedB;
        double RelativePercent; // (10^(dB / 20) - 1) x 100, rounded
    } cases[] = {
        {8, 134.97, 0.02, 0.2305}, {9, 134.925, 0.02, 0.2305}, {10, 134.82, 0.1, 1.1579},
        {11, 120, 0.02, 0.2305},   {0, 135, 0.02, 0.2305},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Index);
        const TAIACTest& test = *ac[c.Index];
        EXPECT_NEAR(test.MeasGroup().SingleMeasurements.at(0).TypicalValue, OrbenMicVolts(c.TypicaldB), 1e-12);
        // A tolerance in dB becomes a percentage through the ratio it stands for: 0.1 dB is
        // 10^0.005 = 1.011579, hence 1.1579 %.
        EXPECT_NEAR(test.MeasGroup().RelErr, (std::pow(10.0, c.TolerancedB / 20) - 1) * 100, 1e-12);
        // A second check against numbers written out by hand, so that a slip shared by the formula
        // above and the module would still show. 5e-5 is half a unit of their last decimal.
        EXPECT_NEAR(test.MeasGroup().RelErr, c.RelativePercent, 5e-5);
        EXPECT_DOUBLE_EQ(test.RelErrIndB, c.TolerancedB);
        EXPECT_EQ(test.TestBoardMode(), instruments::tbmAI);
        EXPECT_TRUE(test.AllowGroupTests);
    }
}

TEST_F(OrbenMicModuleTest, GainOverSampleRatePlan)
{
    // Built without an amplifier: this plan needs no rack, and its ranges of 10 V and 0.5 V do not
    // come from a status record.
    TOrbenZED200Module module(nullptr);
    module.PrepareSRCheck();
    const auto tests = OrbenMicTestsOf<TAIACTest>(module);
    ASSERT_EQ(module.Tests().size(), 8u + 118u);
    // Equal sizes mean that every test of the plan is an AC test, so an index into this list is
    // also the position in the plan.
    ASSERT_EQ(tests.size(), module.Tests().size());
    const std::int32_t rates[] = {10000, 50000, 100000, 200000};
    for (std::size_t i = 0; i < 8; ++i) {
        SCOPED_TRACE(i);
        const TAIACTest& test = *tests[i];
        // The paths alternate within a rate: i = 5 is the second path at rates[2] = 100000 S/s.
        const bool second = i % 2 == 1;
        EXPECT_EQ(test.SampleRate(), rates[i / 2]);
        EXPECT_EQ(test.Bivane(), second);
        EXPECT_EQ(test.Frequency, 1000);
        EXPECT_EQ(test.Range(), second ? QStringLiteral("0.5V") : QStringLiteral("10V"));
        const auto& points = test.MeasGroup().SingleMeasurements;
        ASSERT_EQ(points.size(), 101u);
        const double fullScale = second ? 0.5 : 10;
        // Peak-to-peak of an RMS value: 2 x sqrt(2) x the value.
        EXPECT_NEAR(points[0].Reference, 0, 1e-12);
        // The sweep reaches twice the full scale, so its middle point lies at the full scale
        // itself: 2 x sqrt(2) x 10 = 28.28 V peak-to-peak for the 10 V range, and 56.57 V at the
        // end.
        EXPECT_NEAR(points[50].Reference, 2 * std::sqrt(2.0) * 2 * (0.5 * fullScale), 1e-9);
        EXPECT_NEAR(points[100].Reference, 2 * std::sqrt(2.0) * 2 * fullScale, 1e-9);
    }
    std::vector<std::int32_t> frequencies;
    // Nine steps of 100 Hz, then fifty of 1000 Hz. This loop stops short of 1000, so that
    // frequency occurs once and the total is 59.
    for (std::int32_t f = 100; f < 1000; f += 100)
        frequencies.push_back(f);
    for (std::int32_t f = 1000; f <= 50000; f += 1000)
        frequencies.push_back(f);
    ASSERT_EQ(frequencies.size(), 59u);
    for (std::size_t i = 0; i < 118; ++i) {
        SCOPED_TRACE(i);
        const TAIACTest& test = *tests[8 + i];
        EXPECT_EQ(test.XMLName(), QStringLiteral("FilterComparison"));
        EXPECT_EQ(test.SampleRate(), 100000);
        // Here the paths do not alternate: the whole frequency list runs on the main path first,
        // then again on the second. i = 60 is the second path at 200 Hz.
        EXPECT_EQ(test.Bivane(), i >= 59);
        EXPECT_EQ(test.Frequency, frequencies[i % 59]);
        ASSERT_EQ(test.MeasGroup().SingleMeasurements.size(), 1u);
        // About 50.91 V peak-to-peak, the same for both paths and all frequencies.
        EXPECT_NEAR(test.MeasGroup().SingleMeasurements[0].Reference, 2 * std::sqrt(2.0) * 18, 1e-9);
        EXPECT_NEAR(test.MeasGroup().RelErr, (std::pow(10.0, 0.02 / 20) - 1) * 100, 1e-12);
    }
}

TEST_F(OrbenMicModuleTest, AdjustmentPlanAndStoreTable)
{
    auto module = Module();
    module->PrepareModule(csAdjustment);
    // Main path 6 V, second 0.35 V: 1000 S/s at 20 Hz, 50000 S/s at 1000 Hz, each with a 0 point;
    // then the polarization adjustment.
    const auto ac = OrbenMicTestsOf<TAIACTest>(*module);
    ASSERT_EQ(ac.size(), 4u);
    // The four AC tests and the polarization adjustment, which the check below expects in last
    // place.
    ASSERT_EQ(module->Tests().size(), 5u);
    const struct {
        bool Second;
        std::int32_t Rate;
        std::int32_t Frequency;
        double Amplitude;
    } plan[] = {{false, 1000, 20, 6.0}, {false, 50000, 1000, 6.0}, {true, 1000, 20, 0.35}, {true, 50000, 1000, 0.35}};
    for (std::size_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(ac[i]->Bivane(), plan[i].Second);
        EXPECT_EQ(ac[i]->SampleRate(), plan[i].Rate);
        EXPECT_EQ(ac[i]->Frequency, plan[i].Frequency);
        const auto& points = ac[i]->MeasGroup().SingleMeasurements;
        ASSERT_EQ(points.size(), 2u);
        // The amplitude comes first and the 0 point second.
        EXPECT_DOUBLE_EQ(points[0].Reference, plan[i].Amplitude);
        EXPECT_DOUBLE_EQ(points[1].Reference, 0);
    }
    auto* polarization = dynamic_cast<TPolarizationVoltageAdjustTest*>(module->Tests().back().get());
    // Has to stop the test, as the pointer is used right after.
    ASSERT_NE(polarization, nullptr);
    EXPECT_DOUBLE_EQ(polarization->Reference, 200);
    EXPECT_DOUBLE_EQ(polarization->ModuleImpedance, 50000);
    EXPECT_EQ(polarization->TestBoardMode, instruments::tbmExcShunt);
    EXPECT_EQ(module->ProcedureVersion(), QStringLiteral("1.3"));
}

TEST_F(OrbenMicModuleTest, StoreTableOfFinishedTests)
{
    using TField = float& (*)(devices::TKVAmplStatusStruc&);
    // Each accessor returns a reference into the record, so the same function presets a field and
    // reads it back. The main path is stored at index 1 and the second path at index 0.
    const TField slowMain = [](devices::TKVAmplStatusStruc& R) -> float& { return R.SlowFactor[1]; };
    const TField fastMain = [](devices::TKVAmplStatusStruc& R) -> float& { return R.FastFactor[1]; };
    const TField slowSecond = [](devices::TKVAmplStatusStruc& R) -> float& { return R.SlowFactor[0]; };
    const TField fastSecond = [](devices::TKVAmplStatusStruc& R) -> float& { return R.FastFactor[0]; };
    const TField excitation = [](devices::TKVAmplStatusStruc& R) -> float& { return R.ExcVFactor[0]; };
    // The Field numbers of the cases are positions in this array; reordering it means renumbering
    // them.
    const TField fields[] = {slowMain, fastMain, slowSecond, fastSecond, excitation};
    // Plan order: main 1000, main 50000, second 1000, second 50000 S/s, polarization.
    const struct {
        const char* Name;
        // Position in the adjustment plan, 0 to 4. Exactly this test is finished in the case.
        std::size_t Test;
        double Reading; // AI: reference / gain; polarization: the corrected reading
        std::size_t Field;
        float Expected;
    } cases[] = {
        {"main path at 1000 S/s", 0, 1.2, 0, 1.2f},
        {"main path at 50000 S/s", 1, 1.1, 1, 1.1f},
        {"second path at 1000 S/s", 2, 1.15, 2, 1.15f},
        {"second path at 50000 S/s", 3, 1.05, 3, 1.05f},
        {"polarization gain", 4, 199.0, 4, static_cast<float>(200.0 / 199.0)},
        {"polarization gain that cannot be computed", 4, 0.0, 4, 1.0f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        auto module = Module();
        module->PrepareModule(csAdjustment);
        ASSERT_EQ(module->Tests().size(), 5u);
        // Preset after planning, so a value other than 7 afterwards was written by the store step.
        for (const TField field : fields)
            field(Record()) = 7;
        TSingleTest& test = *module->Tests()[c.Test];
        if (auto* pv = dynamic_cast<TPolarizationVoltageAdjustTest*>(&test)) {
            // The gain becomes reference / reading: 200 / 199 = 1.005025. A reading of 0 allows no
            // division and must store the neutral 1, not leave the old 7 in place.
            pv->CorrectedMeasuredValue = c.Reading;
        } else {
            // For the main path and a gain of 1.2 the 6 V point reads 5 V and the 0 point reads 0,
            // so the slope is 1.2 with no offset.
            for (TASingleMeasurement& point : dynamic_cast<TAIACTest&>(test).MeasGroup().SingleMeasurements)
                point.MeasuredValue = point.Reference / c.Reading;
        }
        // The status alone is set and no result, so being done is enough for the store step to
        // take the value.
        test.SetTestStatus(tsDone);
        module->StoreAdjustmentResults();
        // Checks all five fields, not just the one of the case: the other four must still hold 7,
        // which catches a value written to the wrong path or rate.
        for (std::size_t f = 0; f < std::size(fields); ++f)
            EXPECT_NEAR(fields[f](Record()), f == c.Field ? c.Expected : 7.0f, 1e-6) << f;
        // Clears the way for the next case, so that two stations do not exist at once.
        FRack.reset();
    }
}

} // namespace
} // namespace velmora::families::usb
