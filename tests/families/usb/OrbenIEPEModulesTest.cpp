// The IEPE amplifiers of the rack: their check plans as listings written out by hand, the custom
// high-pass cut-off, the short type on a non-isolated rack and the write-back of the adjustment.
#include "families/usb/OrbenIEPEModules.h"

#include "USBRackAmplStation.h"

#include "amplifiers/KVAmplModule.h"
#include "amplifiers/KVAmplStatus.h"
#include "core/options/CalOptionsUnit.h"
#include "core/runtime/Exception.h"
#include "devices/KVDadezMemoryModule.h"
#include "devices/KVDadezMemoryRecords.h"
#include "procedure/AnalogGroupTestsUnit.h"
#include "procedure/AnalogMeasurementGroupTestUnit.h"
#include "procedure/BoardStatusTestsUnit.h"
#include "procedure/FilterTestsUnit.h"
#include "procedure/ISO17025TestsUnit.h"
#include "procedure/ProcedureTestHelpers.h"
#include "procedure/TestKindsUnit.h"
#include "procedure/ToleranceBandTestsUnit.h"

#include "support/QtPrinters.h"

#include <gtest/gtest.h>

#include <QStringList>

#include <functional>
#include <memory>
#include <vector>

namespace velmora::families::usb {
namespace {

using namespace procedure;

// One line per planned test: kind, range, path, rate, then what the kind adds (filter indexes,
// cut-off and points (a default maximum error is the engine's: 0.5 dB well below the cut-off, 1 dB
// up to twice it, 1.5 dB beyond), typical noise floor, IEPE current, waits).
QString OrbenIEPETestLine(const TSingleTest& ATest)
{
    // QString::number and arg print floating-point values with up to six significant digits: 0.5
    // stays 0.5, 100000 prints in full, 1000000 would become 1e+06. Two values that differ only
    // beyond the sixth digit give the same listing line.
    QStringList parts;
    const auto* range = dynamic_cast<const TSRRangeTest*>(&ATest);
    // Dereferences range without a check, and range is null for a test that is not a TSRRangeTest.
    // Only branches for range-based kinds may call it; TEDS, IEPE, status and counter lines do
    // without it.
    const auto rangePart = [&] {
        parts << QString::number(range->RangeIndex()) << (range->Bivane() ? QStringLiteral("second")
                                                                            : QStringLiteral("main"))
              << QString::number(range->SampleRate());
    };
    // The first cast that succeeds decides the kind, so a class derived from another listed class
    // has to be asked for before its base.
    if (dynamic_cast<const TISO17025AIDCTest*>(&ATest) != nullptr) {
        parts << QStringLiteral("ISO");
        rangePart();
    } else if (const auto* ai = dynamic_cast<const TAITest*>(&ATest)) {
        parts << QStringLiteral("AI");
        rangePart();
        QStringList refs;
        for (const TASingleMeasurement& point : ai->MeasGroup().SingleMeasurements)
            refs << QString::number(point.Reference);
        // The references form one comma-joined field in the order of the measurement group, so a
        // plan with the same points in another order gives a different line: 9.8,-9.8,0 is not
        // 0,9.8,-9.8.
        parts << refs.join(QLatin1Char(','));
    } else if (const auto* nf = dynamic_cast<const TNoiseFloorTest*>(&ATest)) {
        parts << QStringLiteral("NF");
        rangePart();
        parts << QString::number(nf->TypicalNoiseFloor) << QString::number(nf->MaxErr);
    } else if (const auto* lp = dynamic_cast<const TLPFilterTest*>(&ATest)) {
        parts << QStringLiteral("LP");
        rangePart();
        // Each filter point follows as frequency/expected value/maximum error. 50000/-1/1 is a
        // point at 50000 with -1 expected and 1 allowed either way.
        parts << QStringLiteral("LP%1 HP%2").arg(lp->LPFilterIndex()).arg(lp->HPFilterIndex())
              << QString::number(lp->FilterFrequency());
        for (std::int32_t i = 0; i < lp->FilterPointCount(); ++i)
            parts << QStringLiteral("%1/%2/%3")
                         .arg(lp->FilterPoint(i).Frequency)
                         .arg(lp->FilterPoint(i).ExpectedValue)
                         .arg(lp->FilterPoint(i).MaxErr);
    } else if (const auto* hp = dynamic_cast<const THPFilterTest*>(&ATest)) {
        parts << QStringLiteral("HP");
        rangePart();
        parts << QStringLiteral("HP%1").arg(hp->HPFilterIndex()) << QString::number(hp->FilterFrequency());
    } else if (dynamic_cast<const TTEDSTest*>(&ATest) != nullptr) {
        parts << QStringLiteral("TEDS");
    } else if (const auto* iepe = dynamic_cast<const TIEPECurrentTest*>(&ATest)) {
        parts << QStringLiteral("IEPE") << QString::number(iepe->ExcitationIndex) << QString::number(iepe->Reference)
              << QString::number(iepe->RelErr) << QString::number(iepe->AbsErr);
    } else if (const auto* status = dynamic_cast<const TExcitationStatusTest*>(&ATest)) {
        parts << QStringLiteral("Status") << QStringLiteral("wait %1").arg(status->AdditionalWaitTime);
    } else if (dynamic_cast<const TCounterTest*>(&ATest) != nullptr) {
        parts << QStringLiteral("Counter");
    } else {
        // An unknown kind still yields a line, so the listing keeps one entry per planned test and
        // an unexpected test shows up as a mismatch instead of vanishing.
        parts << QStringLiteral("other");
    }
    return parts.join(QLatin1Char(' '));
}

// Keeps the order of Tests(), so comparing two listings checks the sequence of the plan as well as
// its content.
QStringList OrbenIEPEListing(const TDeviceModule& AModule)
{
    QStringList lines;
    for (const auto& test : AModule.Tests())
        lines << OrbenIEPETestLine(*test);
    return lines;
}

// Written from the plan: the AI grid (range 1 only at the second rate), then the noise-floor grid.
const QStringList OrbenIEPECheckGrid = {
    "AI 0 main 2000 9.8,-9.8,0",          "AI 0 second 2000 0.49,-0.49,0,-9.8,9.8",
    "AI 0 main 10000 9.8,-9.8,0",         "AI 1 main 10000 0.49,-0.49,0",
    "AI 0 second 10000 0.49,-0.49,0,-9.8,9.8", "AI 0 main 50000 9.8,-9.8,0",
    "AI 0 second 50000 0.49,-0.49,0,-9.8,9.8", "AI 0 main 100000 9.8,-9.8,0",
    "AI 0 second 100000 0.49,-0.49,0,-9.8,9.8", "AI 0 main 200000 9.8,-9.8,0",
    "AI 0 second 200000 0.49,-0.49,0,-9.8,9.8",
    "NF 0 main 2000 107 4",    "NF 0 second 2000 131 4",   "NF 1 main 2000 105 4",
    "NF 0 main 10000 107 4",   "NF 0 second 10000 130 4",  "NF 1 main 10000 104 4",
    "NF 0 main 50000 107 4",   "NF 0 second 50000 125 4",  "NF 1 main 50000 100 4",
    "NF 0 main 100000 103 4",  "NF 0 second 100000 122 4", "NF 1 main 100000 96 4",
};

class OrbenIEPEModulesTest : public proceduretests::ProcedureOptionsFixture {
protected:
    void TearDown() override
    {
        // The rack must go before the base fixture cleans up. As a plain member it would be
        // destroyed only with the fixture object, which is after TearDown has run.
        FRack.reset();
        ProcedureOptionsFixture::TearDown();
    }
    // A rack (device id 4) with an amplifier of AType in slot 0; AChange alters its EEPROM image.
    usbtests::TUSBRackAmplStation& Rack(std::uint8_t AType,
                                        const std::function<void(platform::station::TSimAmplEepromRecord&)>& AChange =
                                            {},
                                        bool AIsolated = false)
    {
        usbtests::TUSBRackAmplStation::TSetup setup;
        setup.Slots = {{0, usbtests::USBRackModule(AType, 0, 1, AChange)}};
        FRack.reset(); // the stations share the device layer: one at a time
        // make_unique builds the new station before the assignment destroys the old one, so
        // without the reset above two stations would exist for a moment.
        FRack = std::make_unique<usbtests::TUSBRackAmplStation>(setup);
        // The description is a local copy: the isolation flag is changed in it and the whole is
        // written back, which keeps the other fields. This happens before Rack returns, so a
        // module made afterwards finds the flag already set.
        devices::TRUVARED_CustomDescription description = FRack->Memory().RUVARED_CustomDesc();
        devices::TKVDadezMemoryModule::SetIsIsolated(description, AIsolated);
        FRack->Memory().SetCustomDescription(description);
        return *FRack;
    }
    // The status record of the first master amplifier on the bus. It returns a reference, so tests
    // can plant values before a call and read results after it. Rack() has to run first, because
    // FRack is empty until then, and the reference must not be kept across a change of rack.
    devices::TKVAmplStatusStruc& Record()
    {
        return *FRack->AmplBus()->MasterAmplList()[0]->AmplStrucPtr();
    }

    std::unique_ptr<usbtests::TUSBRackAmplStation> FRack;
};

TEST_F(OrbenIEPEModulesTest, TypeOneCheckPlanListing)
{
    auto& rack = Rack(1);
    auto module = rack.NewModule<TOrbenAccModule>(0);
    module->PrepareModule(csCheck);
    // The shared grid supplies 23 lines, 11 AI and 12 NF. The six added below (TEDS, LP, HP, two
    // IEPE, Status) make the 29 that the size check expects. The IEPE lines here carry an absolute
    // error and a zero relative one, and index 1 is planned before index 0.
    QStringList expected = OrbenIEPECheckGrid;
    expected << "TEDS"
             << "LP 0 main 200000 LP0 HP0 100000 10000/0/0.5 50000/-1/1 95000/-11/1"
             << "HP 0 main 20000 HP1 1"
             << "IEPE 1 8 0 1.5"
             << "IEPE 0 4 0 1"
             << "Status wait 3000";
    EXPECT_EQ(OrbenIEPEListing(*module), expected);
    EXPECT_EQ(module->Tests().size(), 29u);
    EXPECT_EQ(module->ProcedureVersion(), QStringLiteral("4.7"));
    EXPECT_EQ(module->HPFilters(), QStringList({"HP Off", "HP 1Hz"}));

    // Type 5: the same plan, then the counter tests.
    auto plus = rack.NewModule<TOrbenAccPlusModule>(0);
    plus->PrepareModule(csCheck);
    const QStringList plusListing = OrbenIEPEListing(*plus);
    // Stops the test if there is nothing beyond the common part; back() needs a non-empty list. Of
    // the extra entries only the last is compared, so their exact number is left open.
    ASSERT_GT(plusListing.size(), 29);
    EXPECT_EQ(plusListing.mid(0, 29), expected);
    EXPECT_EQ(plusListing.back(), QStringLiteral("Counter"));
    EXPECT_FALSE(plus->NeedsGroundedCalibrator());
}

TEST_F(OrbenIEPEModulesTest, TypeTwentyTwoCheckPlanListing)
{
    // Type 22 has no counter inputs (type 23 has one).
    Rack(22);
    auto module = FRack->NewModule<TOrbenAcc2Module>(0);
    module->PrepareModule(csCheck);
    // The default errors can be followed on LP1 with its cut-off of 5000: 500 is a tenth of it and
    // gets 0.5, 5000 lies at the cut-off and gets 1, 50000 is ten times higher and gets 1.5.
    // Unlike type 1, the status test comes before the currents, and these have a relative error of
    // 10 and no absolute one.
    QStringList expected = OrbenIEPECheckGrid;
    expected << "TEDS"
             << "LP 0 main 200000 LP0 HP0 100000 10000/0/0.5 50000/-0.5/1 95000/-11/1"
             << "LP 0 main 200000 LP1 HP0 5000 500/0/0.5 5000/-3.1/1 50000/-40/1.5"
             << "HP 0 main 20000 HP1 0.1"
             << "HP 0 main 20000 HP2 1"
             << "Status wait 3000"
             << "IEPE 0 2 10 0" << "IEPE 1 4 10 0" << "IEPE 2 8 10 0" << "IEPE 3 12 10 0" << "IEPE 4 16 10 0"
             << "IEPE 5 20 10 0";
    EXPECT_EQ(OrbenIEPEListing(*module), expected);
    EXPECT_EQ(module->ProcedureVersion(), QStringLiteral("1.2"));
    EXPECT_EQ(module->HPFilters(), QStringList({"HP Off"}));
}

TEST_F(OrbenIEPEModulesTest, FirstCustomHighPassCutOffIsStoredInMilliHertz)
{
    Rack(1, [](platform::station::TSimAmplEepromRecord& ARecord) { ARecord.NoOfCustHPFilters = 2; });
    // The count is set in the live record as well as in the EEPROM image, and both are in place
    // before the module is created and plans its tests.
    Record().NoOfCustHPFilters = 2;
    Record().HPFilterRanges[0] = 500;
    auto module = FRack->NewModule<TOrbenAccModule>(0);
    module->PrepareModule(csCheck);
    QStringList hp;
    for (const QString& line : OrbenIEPEListing(*module))
        if (line.startsWith(QStringLiteral("HP ")))
            hp << line;
    // 500 mHz is 500 / 1000 = 0.5 Hz, which takes the place of the 1 Hz listed for an unchanged
    // type 1. Even with a count of 2, a single high-pass test is expected.
    EXPECT_EQ(hp, QStringList({"HP 0 main 20000 HP1 0.5"}));
}

TEST_F(OrbenIEPEModulesTest, NoiseFloorProblemCheckBuildsOnlyTheTwoSweeps)
{
    // The option has to be set before PrepareModule, which picks the plan: with it, the usual
    // grid, filter and counter tests are replaced by the sweeps.
    FOptions.SetSpecialCheck(core::scNoiseFloorProblemTest);
    Rack(5);
    auto module = FRack->NewModule<TOrbenAccPlusModule>(0);
    module->PrepareModule(csCheck);
    // Two sweeps of 19991 tests each, 39982 in total. An assertion, because front() and back()
    // below need a filled list. The two ends show the order: the main path comes first, the second
    // path last.
    ASSERT_EQ(module->Tests().size(), 2u * 19991u);
    EXPECT_FALSE(dynamic_cast<const TSRRangeTest&>(*module->Tests().front()).Bivane());
    EXPECT_TRUE(dynamic_cast<const TSRRangeTest&>(*module->Tests().back()).Bivane());
}

TEST_F(OrbenIEPEModulesTest, RangeTestsAreShortedWithoutGroundUnlessTheRackIsIsolated)
{
    const struct {
        const char* Name;
        bool Isolated;
        instruments::TShortType Expected;
    } cases[] = {{"grounded rack", false, instruments::stNoGnd}, {"isolated rack", true, instruments::stStandard}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        Rack(1, {}, c.Isolated);
        auto module = FRack->NewModule<TOrbenAccModule>(0);
        // A grounded calibrator is needed exactly in the isolated case, so the expected value is
        // derived from the short type instead of having its own column.
        EXPECT_EQ(module->NeedsGroundedCalibrator(), c.Expected == instruments::stStandard);
        module->PrepareModule(csAdjustment);
        ASSERT_EQ(module->Tests().size(), 6u);
        // The cast to a reference throws std::bad_cast if a planned test is not a range test, so a
        // foreign kind in the adjustment plan fails the test too.
        for (const auto& test : module->Tests())
            EXPECT_EQ(dynamic_cast<const TSRRangeTest&>(*test).ShortType(), c.Expected);
        FRack.reset();
    }
}

// Finishes the analog input test with readings of the reference / AGain + AOffset.
void OrbenIEPEFinish(TSingleTest& ATest, double AGain)
{
    auto& test = dynamic_cast<TAnalogMeasurementGroupTest&>(ATest);
    // No offset is added: the reading is just the reference divided by AGain, so the factor that
    // corrects it is AGain itself. With 1.3, a reference of 9.8 reads about 7.54, and 7.54 * 1.3
    // gives 9.8 back. A reference of 0 stays 0. AGain must not be zero.
    for (TASingleMeasurement& point : test.MeasGroup().SingleMeasurements)
        point.MeasuredValue = point.Reference / AGain;
    // Set after the readings are filled in. Tests that never get this status stand for missing
    // measurements in the cases below.
    test.SetTestStatus(tsDone);
}

TEST_F(OrbenIEPEModulesTest, TypeOneStoresEachAdjustmentTestInItsRateClassAndColumn)
{
    // Adjustment plan: range 0 at 100, 2000, 30000 S/s, then range 1 at the same rates.
    const struct {
        std::size_t TestIndex;
        std::size_t RateClass;
        // Columns run against the range index: range 0 is stored in column 1 and range 1 in column
        // 0. Test 4, range 1 at 2000 S/s, therefore lands in row 1, column 0.
        std::size_t Column;
    } cases[] = {{0, 0, 1}, {1, 1, 1}, {2, 2, 1}, {3, 0, 0}, {4, 1, 0}, {5, 2, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.TestIndex);
        Rack(1);
        auto module = FRack->NewModule<TOrbenAccModule>(0);
        module->PrepareModule(csAdjustment);
        ASSERT_EQ(module->Tests().size(), 6u);
        // 7 marks a cell as untouched. It is written after the plan is prepared and before the
        // results are stored, so any other value found later comes from StoreAdjustmentResults.
        for (auto& row : Record().RFactor)
            row = {7, 7, 7};
        OrbenIEPEFinish(*module->Tests()[c.TestIndex], 1.3);
        module->StoreAdjustmentResults();
        for (std::size_t r = 0; r < 4; ++r)
            for (std::size_t col = 0; col < 3; ++col) {
                // One cell of the twelve takes the new factor. The other eleven must still hold 7,
                // including row 3 and column 2, which no case here writes.
                const double expected = r == c.RateClass && col == c.Column ? 1.3 : 7;
                EXPECT_NEAR(Record().RFactor[r][col], expected, 1e-6) << r << "," << col;
            }
        FRack.reset();
    }
}

TEST_F(OrbenIEPEModulesTest, TypeTwentyTwoStoresOnlyColumnsWhoseReadingsExist)
{
    // Adjustment plan: main 1000, main 18000, second 1000, second 18000 S/s.
    const struct {
        const char* Name;
        std::vector<std::size_t> Finished;
        float Main1000;
        // The expected RSRDif entry is the 18000 S/s factor relative to the 1000 S/s one, 1.5 /
        // 1.25 = 1.2. Without the 1000 S/s reading there is nothing to relate it to, so both
        // values of that path keep their markers, even if the 18000 S/s test is finished.
        float MainDif;
        float Second1000;
        float SecondDif;
    } cases[] = {
        {"all four", {0, 1, 2, 3}, 1.25f, 1.5f / 1.25f, 1.25f, 1.5f / 1.25f},
        {"main only", {0, 1}, 1.25f, 1.5f / 1.25f, 7, 9},
        {"no 18000 S/s reading on the second path", {0, 1, 2}, 1.25f, 1.5f / 1.25f, 1.25f, 9},
        {"no 1000 S/s reading on the main path", {1, 2, 3}, 7, 9, 1.25f, 1.5f / 1.25f},
        {"none", {}, 7, 9, 7, 9},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        Rack(22);
        auto module = FRack->NewModule<TOrbenAcc2Module>(0);
        module->PrepareModule(csAdjustment);
        ASSERT_EQ(module->Tests().size(), 4u);
        // The factors are marked with 7 and the ratios with 9, so an untouched value can be told
        // from one copied out of the other field.
        Record().RFactor[0] = {7, 7, 7};
        Record().RSRDif = {9, 9};
        // Even plan positions are the 1000 S/s tests and get a gain of 1.25, odd ones are the
        // 18000 S/s tests and get 1.5.
        for (const std::size_t i : c.Finished)
            OrbenIEPEFinish(*module->Tests()[i], i % 2 == 0 ? 1.25 : 1.5);
        module->StoreAdjustmentResults();
        EXPECT_NEAR(Record().RFactor[0][1], c.Main1000, 1e-6);
        EXPECT_NEAR(Record().RSRDif[1], c.MainDif, 1e-6);
        EXPECT_NEAR(Record().RFactor[0][0], c.Second1000, 1e-6);
        EXPECT_NEAR(Record().RSRDif[0], c.SecondDif, 1e-6);
        FRack.reset();
    }
}

TEST_F(OrbenIEPEModulesTest, LimitsAndISO17025Plans)
{
    // Both modules are built without a device: the limits and the ISO 17025 plan are expected to
    // work without a rack, so Rack() is not called here.
    TOrbenAccModule acc(nullptr);
    TOrbenAcc2Module acc2(nullptr);
    // The two types differ in one row only: on the second path of range 0 the absolute limit is
    // 0.001 for type 1 and 0.01 for type 22.
    const struct {
        std::int32_t Range;
        bool Bivane;
        double Acc;
        double Acc2;
    } limits[] = {{0, false, 0.01, 0.01}, {0, true, 0.001, 0.01}, {1, false, 0.001, 0.001}, {1, true, 0.001, 0.001}};
    for (const auto& l : limits) {
        double relative = 0;
        double absolute = 0;
        acc.RangeLimit(l.Range, l.Bivane, relative, absolute);
        EXPECT_DOUBLE_EQ(relative, 0.1);
        EXPECT_DOUBLE_EQ(absolute, l.Acc);
        // Overwrites both output variables, so the checks on the type 1 results have to come
        // before this call.
        acc2.RangeLimit(l.Range, l.Bivane, relative, absolute);
        EXPECT_DOUBLE_EQ(absolute, l.Acc2);
    }
    EXPECT_DOUBLE_EQ(acc.GetMaxAIOffsetDrift(0), 102);
    EXPECT_DOUBLE_EQ(acc.GetMaxAIOffsetDrift(1), 7);
    double typical = 0;
    double maxError = 0;
    // An unsupported argument has to raise the exception, not return quietly with both limits left
    // at zero.
    EXPECT_THROW(acc.GetNoiseFloorLimit(0, false, 4, typical, maxError), core::ERangeError);

    acc.PrepareISO17025Check();
    // The same range, path and rate sequence as the eleven AI lines of OrbenIEPECheckGrid, without
    // reference values because the ISO branch of the listing prints none. A change to one grid
    // does not carry over to the other.
    const QStringList iso = {"ISO 0 main 2000",   "ISO 0 second 2000",  "ISO 0 main 10000",
                             "ISO 1 main 10000",  "ISO 0 second 10000", "ISO 0 main 50000",
                             "ISO 0 second 50000", "ISO 0 main 100000", "ISO 0 second 100000",
                             "ISO 0 main 200000", "ISO 0 second 200000"};
    EXPECT_EQ(OrbenIEPEListing(acc), iso);
    // The version belongs to the plan prepared last: type 1 reports 4.7 after a normal check and
    // 1.0 here, so it must be read after the prepare call.
    EXPECT_EQ(acc.ProcedureVersion(), QStringLiteral("1.0"));
    acc2.PrepareISO17025Check();
    EXPECT_EQ(OrbenIEPEListing(acc2), iso);
    EXPECT_EQ(acc2.ProcedureVersion(), QStringLiteral("1.1"));
}

} // namespace
} // namespace velmora::families::usb
