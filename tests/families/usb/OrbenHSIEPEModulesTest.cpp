// The high-speed and high-density IEPE amplifiers of the rack: their plans as listings written out
// by hand, the preparation on grounded and isolated racks, the limits and the write-back of the
// adjustment (a two-channel module writes only the values whose tests finished).
#include "families/usb/OrbenHSIEPEModules.h"

#include "USBRackAmplStation.h"

#include "amplifiers/KVAmplModule.h"
#include "amplifiers/KVAmplStatus.h"
#include "core/ProgramFolder.h"
#include "core/logs/LogUtilsUnit.h"
#include "core/logs/LoggingUnit.h"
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

#include <QFile>
#include <QStringList>
#include <QTemporaryDir>

#include <functional>
#include <memory>
#include <vector>

namespace velmora::families::usb {
namespace {

using namespace procedure;

// Ten significant digits in 'g' format drop trailing zeros, so 0.2 prints as "0.2" and 1000000 as
// "1000000". The hand-written listings depend on this form; a change of format or precision here
// would break the string comparisons.
QString HSIEPENum(double AValue) { return QString::number(AValue, 'g', 10); }

// One line per planned test: kind, range, channel, rate, then what the kind adds (first reference,
// filter indexes, cut-off and points with their maximum errors, typical noise floor, IEPE
// current, waits).
QString HSIEPETestLine(const TSingleTest& ATest)
{
    // Null for a test that is not a TSRRangeTest. The lambda head dereferences it without a check,
    // so only branches whose kind is a range test may call head; the TEDS, IEPE, status and
    // counter branches build their text without it.
    const auto* range = dynamic_cast<const TSRRangeTest*>(&ATest);
    const auto head = [&](const char* AKind) {
        return QStringLiteral("%1 r%2 c%3 %4").arg(QLatin1String(AKind)).arg(range->RangeIndex())
            .arg(ATest.ModuleChIndex()).arg(range->SampleRate());
    };
    // The first cast that succeeds decides the line, so a kind derived from another one listed
    // here has to be asked before its base. Only the first reference goes into the line, and the
    // group must hold at least one measurement.
    if (const auto* iso = dynamic_cast<const TISO17025AIDCTest*>(&ATest))
        return head("ISO") + QStringLiteral(" ") + HSIEPENum(iso->MeasGroup().SingleMeasurements.front().Reference);
    if (const auto* ai = dynamic_cast<const TAITest*>(&ATest))
        return head("AI") + QStringLiteral(" ") + HSIEPENum(ai->MeasGroup().SingleMeasurements.front().Reference);
    if (const auto* nf = dynamic_cast<const TNoiseFloorTest*>(&ATest))
        return head("NF") + QStringLiteral(" lp%1 %2/%3").arg(nf->LPFilterIndex()).arg(HSIEPENum(nf->TypicalNoiseFloor),
                                                                                      HSIEPENum(nf->MaxErr));
    // A low-pass line has a variable length: after the head, filter, cut-off and input value it
    // gains one frequency/expected/maximum-error triple per filter point, for example
    // "100000/-2/1" for -2 expected at 100000 with an error of 1.
    if (const auto* lp = dynamic_cast<const TLPFilterTest*>(&ATest)) {
        QString line = head("LP") + QStringLiteral(" lp%1 cut%2 in%3").arg(lp->LPFilterIndex())
                                        .arg(HSIEPENum(lp->FilterFrequency()), HSIEPENum(lp->InV));
        for (std::int32_t i = 0; i < lp->FilterPointCount(); ++i)
            line += QStringLiteral(" %1/%2/%3").arg(HSIEPENum(lp->FilterPoint(i).Frequency),
                                                    HSIEPENum(lp->FilterPoint(i).ExpectedValue),
                                                    HSIEPENum(lp->FilterPoint(i).MaxErr));
        return line;
    }
    if (const auto* hp = dynamic_cast<const THPFilterTest*>(&ATest))
        return head("HP") + QStringLiteral(" hp%1 lp%2 cut%3").arg(hp->HPFilterIndex()).arg(hp->LPFilterIndex())
                                .arg(HSIEPENum(hp->FilterFrequency()));
    if (dynamic_cast<const TTEDSTest*>(&ATest) != nullptr)
        return QStringLiteral("TEDS c%1").arg(ATest.ModuleChIndex());
    // The values after the channel are the excitation index, the reference, and the relative and
    // absolute error: "IEPE c0 1 8 0/1.5" is index 1 with reference 8, no relative error and 1.5
    // absolute.
    if (const auto* iepe = dynamic_cast<const TIEPECurrentTest*>(&ATest))
        return QStringLiteral("IEPE c%1 %2 %3 %4/%5").arg(ATest.ModuleChIndex()).arg(iepe->ExcitationIndex)
            .arg(HSIEPENum(iepe->Reference), HSIEPENum(iepe->RelErr), HSIEPENum(iepe->AbsErr));
    if (const auto* status = dynamic_cast<const TExcitationStatusTest*>(&ATest))
        return QStringLiteral("Status c%1 wait %2").arg(ATest.ModuleChIndex()).arg(status->AdditionalWaitTime);
    if (dynamic_cast<const TCounterTest*>(&ATest) != nullptr)
        return QStringLiteral("Counter");
    // A kind unknown to this function still takes a line, so an unexpected test makes a full
    // listing differ instead of vanishing from it.
    return QStringLiteral("other");
}

QStringList HSIEPEListing(const TDeviceModule& AModule)
{
    // The lines keep the order in which the module holds its tests, so comparing two listings
    // checks the sequence of the plan as well as its content.
    QStringList lines;
    for (const auto& test : AModule.Tests())
        lines << HSIEPETestLine(*test);
    return lines;
}

// The lines starting with AKind + " ".
QStringList HSIEPEKind(const QStringList& ALines, const QString& AKind)
{
    // Requiring the space keeps a short kind from matching a longer word that starts with the same
    // letters. A line without one, such as "Counter", cannot be found this way.
    QStringList kind;
    for (const QString& line : ALines)
        if (line.startsWith(AKind + QLatin1Char(' ')))
            kind << line;
    return kind;
}

// Written from the type 10 check plan (ranges 10, 5, 1, 0.2 V; fraction 1.0).
QStringList HSIEPEType10Check(const QString& AHPCutOff)
{
    // Ranges run fastest, then rates or filters. The input references equal the full range because
    // the fraction is 1.0. For the 100000 cut-off the default errors change at 20000 and 200000:
    // 10000 gets 0.5, 100000 gets 1 and 300000 gets 2. Only the cut-off of the HP line varies with
    // the parameter.
    return {
        "AI r0 c0 600000 10",  "AI r1 c0 600000 5",  "AI r2 c0 600000 1",  "AI r3 c0 600000 0.2",
        "AI r0 c0 1000000 10", "AI r1 c0 1000000 5", "AI r2 c0 1000000 1", "AI r3 c0 1000000 0.2",
        "NF r0 c0 1000000 lp0 88/4", "NF r1 c0 1000000 lp0 88/4", "NF r2 c0 1000000 lp0 86/4",
        "NF r3 c0 1000000 lp0 74/4", "NF r0 c0 1000000 lp1 89/4", "NF r1 c0 1000000 lp1 89/4",
        "NF r2 c0 1000000 lp1 89/4", "NF r3 c0 1000000 lp1 88/4",
        "TEDS c0",
        "LP r0 c0 1000000 lp0 cut0 in3 10000/0/0.2 100000/0/0.5 300000/0/1",
        // Default maximum errors: 0.5 dB below a fifth of the cut-off, 1 dB below twice it.
        "LP r0 c0 1000000 lp1 cut100000 in3 10000/0/0.5 100000/-2/1 300000/-25/2",
        "HP r0 c0 20000 hp1 lp1 cut" + AHPCutOff,
        "IEPE c0 1 8 0/1.5", "IEPE c0 0 4 0/1",
        "Status c0 wait 3000",
    };
}

// Holds one simulated rack at a time and hands out references into it. A test calls Rack() or
// HDRack() first and then creates its modules from FRack; replacing the rack invalidates the
// references to the station and its record.
class OrbenHSIEPEModulesTest : public proceduretests::ProcedureOptionsFixture {
protected:
    void TearDown() override
    {
        // As a member, the rack would otherwise live until the fixture's destructor, which runs
        // after the base class has torn down its part. The explicit reset makes it go first.
        FRack.reset();
        ProcedureOptionsFixture::TearDown();
    }
    // A rack with an amplifier of AType in slot 0 whose descriptor memory says AIsolated; AChange
    // edits the master record as the bus read it.
    usbtests::TUSBRackAmplStation& Rack(std::uint8_t AType, bool AIsolated = false,
                                        const std::function<void(devices::TKVAmplStatusStruc&)>& AChange = {})
    {
        usbtests::TUSBRackAmplStation::TSetup setup;
        setup.Slots = {{0, usbtests::USBRackModule(AType)}};
        // Without this reset, make_unique would build the new station before the assignment
        // destroyed the old one, and two would exist for a moment.
        FRack.reset(); // the stations share the device layer: one at a time
        FRack = std::make_unique<usbtests::TUSBRackAmplStation>(setup);
        // The isolation flag is set in a local copy, so it reaches the memory module only through
        // SetCustomDescription. This happens before a test creates its module from the station.
        devices::TRUVARED_CustomDescription description = FRack->Memory().RUVARED_CustomDesc();
        devices::TKVDadezMemoryModule::SetIsIsolated(description, AIsolated);
        FRack->Memory().SetCustomDescription(description);
        // Calling an empty std::function throws, hence the check for the default argument. The
        // edit has to come after the station is built because Record() reads through FRack.
        if (AChange)
            AChange(Record());
        return *FRack;
    }
    // A type 20 rack with four ranges 10, 5, 1, 0.2 V in its record.
    usbtests::TUSBRackAmplStation& HDRack(bool AIsolated = false)
    {
        // The record holds ranges in tenths of a volt: 100 is 10 V and 2 is 0.2 V. The count must
        // agree with the number of entries filled in.
        return Rack(20, AIsolated, [](devices::TKVAmplStatusStruc& ARecord) {
            ARecord.NoOfRanges = 4;
            ARecord.Ranges[0] = 100;
            ARecord.Ranges[1] = 50;
            ARecord.Ranges[2] = 10;
            ARecord.Ranges[3] = 2;
        });
    }
    // Returns the live master record, not a copy, so tests can both seed it before a module is
    // used and read back what StoreAdjustmentResults wrote. It needs an existing rack with at
    // least one master amplifier.
    devices::TKVAmplStatusStruc& Record() { return *FRack->AmplBus()->MasterAmplList()[0]->AmplStrucPtr(); }

    std::unique_ptr<usbtests::TUSBRackAmplStation> FRack;
};

// ---- Type 10 and 11

TEST_F(OrbenHSIEPEModulesTest, Type10AdjustmentRunsOnTheWideFilterAndIsShortedByTheRack)
{
    // The isolation flag alone decides both columns: the grounded rack uses stNoGnd and needs a
    // separate connection, the isolated one uses stStandard and does not.
    const struct {
        const char* Name;
        bool Isolated;
        instruments::TShortType Short;
        bool Separate;
    } cases[] = {{"grounded rack", false, instruments::stNoGnd, true},
                 {"isolated rack", true, instruments::stStandard, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        auto module = Rack(10, c.Isolated).NewModule<TOrbenHSAccModule>(0);
        EXPECT_FALSE(module->NeedsGroundedCalibrator());
        module->PrepareModule(csAdjustment);
        // Adjustment references are 80 percent of the range: 10 V gives 8 and 0.2 V gives 0.16.
        EXPECT_EQ(HSIEPEListing(*module), QStringList({"AI r0 c0 1000000 8", "AI r1 c0 1000000 4",
                                                       "AI r2 c0 1000000 0.8", "AI r3 c0 1000000 0.16"}));
        EXPECT_EQ(module->ProcedureVersion(), QStringLiteral("4.0"));
        EXPECT_EQ(module->NeedsSeparateConnection(), c.Separate);
        for (const auto& item : module->Tests()) {
            // The cast to a reference throws if the plan holds another kind of test, which fails
            // the case instead of skipping the entry.
            auto& test = dynamic_cast<TAITest&>(*item);
            EXPECT_EQ(test.LPFilterIndex(), 1);
            EXPECT_EQ(test.HPFilterIndex(), 0);
            EXPECT_EQ(test.ShortType(), c.Short);
            // The limits are read only after this call has filled them into the test's measurement
            // group. The window is negative, so the minimum -1.2 is the value with the larger
            // magnitude.
            module->InitAdjustmentGainLimits(test);
            EXPECT_FLOAT_EQ(test.MeasGroup().ExpectedAdjustmentGainMin, -1.2f);
            EXPECT_FLOAT_EQ(test.MeasGroup().ExpectedAdjustmentGainMax, -1.0f);
        }
        // Releases the module before the next pass replaces the station it was created from.
        module.reset();
    }
}

TEST_F(OrbenHSIEPEModulesTest, Type10And11CheckPlanListings)
{
    // Both module classes are created on this one type 10 station; the class passed to NewModule
    // selects the plan, not the type in the slot.
    Rack(10);
    auto module = FRack->NewModule<TOrbenHSAccModule>(0);
    EXPECT_EQ(module->HPFilters(), QStringList({"HP Off", "HP 1Hz"}));
    EXPECT_EQ(module->LPFilters(), QStringList({"LP Off", "LP 100kHz"}));
    module->PrepareModule(csCheck);
    const QStringList expected = HSIEPEType10Check(QStringLiteral("1"));
    EXPECT_EQ(HSIEPEListing(*module), expected);
    EXPECT_EQ(module->ProcedureVersion(), QStringLiteral("4.6"));

    // Type 11: the same plan, then the counter tests.
    auto plus = FRack->NewModule<TOrbenHSAccPlusModule>(0);
    EXPECT_TRUE(plus->HasLemoCounters());
    plus->PrepareModule(csCheck);
    const QStringList listing = HSIEPEListing(*plus);
    // Stops the test if no counter test follows, since the checks below take the type 10 plan as a
    // prefix and expect at least one further entry. How many counter tests there are is left open.
    ASSERT_GT(listing.size(), expected.size());
    EXPECT_EQ(listing.mid(0, expected.size()), expected);
    EXPECT_EQ(listing.back(), QStringLiteral("Counter"));
}

TEST_F(OrbenHSIEPEModulesTest, Type10CustomHighPassCutOffIsStoredInMilliHertz)
{
    // With one custom filter declared, the stored 250 means 250 mHz and has to appear as 0.25 in
    // the plan, in place of the standard cut-off of 1. The record is edited before the module is
    // created.
    Rack(10, false, [](devices::TKVAmplStatusStruc& ARecord) {
        ARecord.NoOfCustHPFilters = 1;
        ARecord.HPFilterRanges[0] = 250;
    });
    auto module = FRack->NewModule<TOrbenHSAccModule>(0);
    module->PrepareModule(csCheck);
    EXPECT_EQ(HSIEPEKind(HSIEPEListing(*module), QStringLiteral("HP")),
              QStringList({"HP r0 c0 20000 hp1 lp1 cut0.25"}));
}

TEST_F(OrbenHSIEPEModulesTest, NoiseFloorProblemCheckBuildsTheTwoSweepsAndType11ItsCounters)
{
    // With this option set, csCheck builds the noise sweeps in place of the normal check plan, so
    // it has to be set before PrepareModule runs.
    FOptions.SetSpecialCheck(core::scNoiseFloorProblemTest);
    Rack(11);
    // 100 .. 20000 S/s in steps of 10: 1991 tests per sweep.
    const struct {
        const char* Name;
        std::unique_ptr<TOrbenHSAccModule> Module;
        bool Counters;
    } cases[] = {{"type 10", FRack->NewModule<TOrbenHSAccModule>(0), false},
                 {"type 11", FRack->NewModule<TOrbenHSAccPlusModule>(0), true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        // A marker value: finding it unchanged after PrepareModule shows that this special check
        // leaves the procedure version alone.
        c.Module->SetProcedureVersion(QStringLiteral("earlier"));
        c.Module->PrepareModule(csCheck);
        const QStringList listing = HSIEPEListing(*c.Module);
        // Guards the fixed indexes below. (20000 - 100) / 10 + 1 is 1991, so the sweep with filter
        // 0 fills indexes 0 to 1990 and the one with filter 1 fills 1991 to 3981.
        ASSERT_GE(listing.size(), 2 * 1991);
        EXPECT_EQ(HSIEPEKind(listing, QStringLiteral("NF")).size(), 2 * 1991);
        EXPECT_TRUE(listing[0].startsWith(QStringLiteral("NF r0 c0 100 lp0 ")));
        EXPECT_TRUE(listing[1990].startsWith(QStringLiteral("NF r0 c0 20000 lp0 ")));
        EXPECT_TRUE(listing[1991].startsWith(QStringLiteral("NF r0 c0 100 lp1 ")));
        EXPECT_TRUE(listing[3981].startsWith(QStringLiteral("NF r0 c0 20000 lp1 ")));
        // Anything beyond the two sweeps must come from the counters, so the type 10 list has to
        // end exactly at 3982 entries.
        EXPECT_EQ(listing.size() > 2 * 1991, c.Counters);
        if (c.Counters) {
            EXPECT_EQ(listing.back(), QStringLiteral("Counter"));
        }
        EXPECT_EQ(c.Module->ProcedureVersion(), QStringLiteral("earlier"));
    }
}

TEST_F(OrbenHSIEPEModulesTest, Type10LimitsAndISO17025Plan)
{
    // No rack is needed: the limit getters and the ISO plan have to work on a module constructed
    // with a null pointer.
    TOrbenHSAccModule module(nullptr);
    // Range 4 lies one past the last range and shows the fallbacks: 0 V, an empty name and a
    // typical noise floor of 999. The offset drifts follow 20 times the range in volts plus 3, so
    // 10 V gives 203, 0.2 V gives 7 and the missing range gives 3.
    const struct {
        std::int32_t Range;
        double Range_V;
        const char* Name;
        double Absolute;
        double Typical0, Typical1;
        double OffsetDrift;
    } cases[] = {{0, 10, "10V", 0.002, 88, 89, 203}, {1, 5, "5V", 0.001, 88, 89, 103},
                 {2, 1, "1V", 0.0002, 86, 89, 23},   {3, 0.2, "0.2V", 0.0001, 74, 88, 7},
                 {4, 0, "", 0, 999, 999, 3}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Range);
        EXPECT_DOUBLE_EQ(module.GetRange(c.Range), c.Range_V);
        EXPECT_EQ(module.GetRangeName(c.Range), QString::fromLatin1(c.Name));
        double relative = 0;
        // Starts at -1 because 0 is a legitimate result for range 4; a call that left the output
        // untouched would then be noticed.
        double absolute = -1;
        module.GetAITolerance(c.Range, 1000000, relative, absolute);
        EXPECT_DOUBLE_EQ(relative, 0.05);
        EXPECT_DOUBLE_EQ(absolute, c.Absolute);
        double typical = 0;
        double maxError = 0;
        module.GetNoiseFloorLimit(c.Range, 0, typical, maxError);
        EXPECT_DOUBLE_EQ(typical, c.Typical0);
        EXPECT_DOUBLE_EQ(maxError, 4.0);
        module.GetNoiseFloorLimit(c.Range, 1, typical, maxError);
        EXPECT_DOUBLE_EQ(typical, c.Typical1);
        // Filter index 2 is past the two low-pass settings, so 999 is expected even for a valid
        // range.
        module.GetNoiseFloorLimit(c.Range, 2, typical, maxError);
        EXPECT_DOUBLE_EQ(typical, 999);
        EXPECT_DOUBLE_EQ(module.GetMaxAIOffsetDrift(c.Range), c.OffsetDrift);
    }
    EXPECT_EQ(module.GetRangeCount(), 4);
    EXPECT_DOUBLE_EQ(module.GetMaxAIGainDrift(), 30);
    EXPECT_TRUE(module.GetSupportsISO17025Calibration());

    // ISO references are 98 percent of the range, for example 0.196 for 0.2 V, and the four ranges
    // repeat at both sample rates.
    module.PrepareISO17025Check();
    EXPECT_EQ(HSIEPEListing(module),
              QStringList({"ISO r0 c0 600000 9.8",  "ISO r1 c0 600000 4.9",  "ISO r2 c0 600000 0.98",
                           "ISO r3 c0 600000 0.196", "ISO r0 c0 1000000 9.8", "ISO r1 c0 1000000 4.9",
                           "ISO r2 c0 1000000 0.98", "ISO r3 c0 1000000 0.196"}));
    EXPECT_EQ(module.ProcedureVersion(), QStringLiteral("1.0"));
}

// Finishes the analog input test with readings of the reference / AGain.
void HSIEPEFinish(TSingleTest& ATest, double AGain)
{
    auto& test = dynamic_cast<TAnalogMeasurementGroupTest&>(ATest);
    // Dividing by the gain makes the gain computed from reference over reading come out as AGain:
    // reference 8 with gain -1.1 gives a reading of about -7.27. The readings carry no offset, and
    // AGain must not be zero.
    for (TASingleMeasurement& point : test.MeasGroup().SingleMeasurements)
        point.MeasuredValue = point.Reference / AGain;
    // The status is what marks the test as finished for StoreAdjustmentResults; readings without
    // it would not be written.
    test.SetTestStatus(tsDone);
}

TEST_F(OrbenHSIEPEModulesTest, Type10StoresEachRangeInColumnZero)
{
    Rack(10);
    auto module = FRack->NewModule<TOrbenHSAccModule>(0);
    module->PrepareModule(csAdjustment);
    // Seven is far from the gains used here, so a cell that still holds it was not written. The
    // plan has one test per range, which makes the test index equal to the range index.
    for (auto& row : Record().RFactor)
        row = {7, 7, 7};
    // Ranges 0 and 2 finished, 1 and 3 not.
    HSIEPEFinish(*module->Tests()[0], -1.1);
    HSIEPEFinish(*module->Tests()[2], -1.05);
    module->StoreAdjustmentResults();
    const float expected[4][3] = {{-1.1f, 7, 7}, {7, 7, 7}, {-1.05f, 7, 7}, {7, 7, 7}};
    for (std::size_t r = 0; r < 4; ++r)
        for (std::size_t col = 0; col < 3; ++col)
            EXPECT_NEAR(Record().RFactor[r][col], expected[r][col], 1e-6) << r << "," << col;

    // A finished test of a fifth range has no place in the table.
    HSIEPEFinish(module->AddAITest(4, 1000000, 0.8, 0), 1.0);
    EXPECT_THROW(module->StoreAdjustmentResults(), core::ERangeError);
}

// ---- Type 20

// The check plan of one channel of a type 20 with four ranges 10, 5, 1, 0.2 V, written from the
// module's procedure description.
QStringList HSIEPEType20Check(int AChannel)
{
    // The %1 in each entry is the channel. Range 0 is measured at five rates and the smaller
    // ranges only at 10000, with references at 98 percent of the range. The noise entries cover
    // four ranges at four rates, without 200000. Range 3 has its own low-pass input and expected
    // value, 0.05 and -12.4.
    QStringList lines = {
        "AI r0 c%1 2000 9.8",  "AI r0 c%1 10000 9.8",  "AI r1 c%1 10000 4.9", "AI r2 c%1 10000 0.98",
        "AI r3 c%1 10000 0.196", "AI r0 c%1 50000 9.8", "AI r0 c%1 100000 9.8", "AI r0 c%1 200000 9.8",
        "NF r0 c%1 2000 lp0 109/3",  "NF r1 c%1 2000 lp0 109/3",  "NF r2 c%1 2000 lp0 108/3",
        "NF r3 c%1 2000 lp0 105/3",  "NF r0 c%1 10000 lp0 109/3", "NF r1 c%1 10000 lp0 109/3",
        "NF r2 c%1 10000 lp0 108/3", "NF r3 c%1 10000 lp0 102/3", "NF r0 c%1 50000 lp0 108/3",
        "NF r1 c%1 50000 lp0 108/3", "NF r2 c%1 50000 lp0 106/3", "NF r3 c%1 50000 lp0 97/3",
        "NF r0 c%1 100000 lp0 105/3", "NF r1 c%1 100000 lp0 105/3", "NF r2 c%1 100000 lp0 103/3",
        "NF r3 c%1 100000 lp0 94/3",
        "TEDS c%1",
        "LP r0 c%1 200000 lp0 cut100000 in3 10000/0/0.5 50000/-0.3/1 95000/-11.4/1",
        "LP r1 c%1 200000 lp0 cut100000 in3 95000/-11.4/1",
        "LP r3 c%1 200000 lp0 cut100000 in0.05 95000/-12.4/1",
        "LP r0 c%1 200000 lp1 cut5000 in3 500/0/0.5 5000/-3/1 50000/-40/1.5",
        "HP r0 c%1 20000 hp1 lp0 cut0.1", "HP r0 c%1 20000 hp2 lp0 cut1",
        "IEPE c%1 2 12 0/2", "IEPE c%1 1 8 0/1.5", "IEPE c%1 0 4 0/1",
        "Status c%1 wait 3500",
    };
    for (QString& line : lines)
        line = line.arg(AChannel);
    return lines;
}

TEST_F(OrbenHSIEPEModulesTest, Type20CheckPlanRepeatsChannel0OnChannel1)
{
    HDRack();
    auto module = FRack->NewModule<TOrbenHDAccModule>(0);
    module->PrepareModule(csCheck);
    const QStringList listing = HSIEPEListing(*module);
    const QStringList expected = HSIEPEType20Check(0) + HSIEPEType20Check(1);
    EXPECT_EQ(listing.size(), expected.size());
    // Going only to the shorter length keeps the index valid when the sizes differ, and the
    // individual lines are still compared, so a failure shows where the plans part.
    for (qsizetype i = 0; i < std::min(listing.size(), expected.size()); ++i)
        EXPECT_EQ(listing[i], expected[i]) << i;
    EXPECT_EQ(module->ProcedureVersion(), QStringLiteral("4.1"));
    // Per channel, range 0 runs at five rates and the other three ranges at one, which makes
    // eight.
    EXPECT_EQ(HSIEPEKind(listing, QStringLiteral("AI")).size(), 2 * (5 + 3));
    EXPECT_EQ(HSIEPEKind(listing, QStringLiteral("NF")).size(), 2 * 16);
}

TEST_F(OrbenHSIEPEModulesTest, Type20AdjustmentExpectsNegativeGainsOnChannel1)
{
    const struct {
        const char* Name;
        bool Isolated;
        instruments::TShortType Short;
    } racks[] = {{"grounded rack", false, instruments::stNoGnd}, {"isolated rack", true, instruments::stStandard}};
    for (const auto& rack : racks) {
        SCOPED_TRACE(rack.Name);
        HDRack(rack.Isolated);
        auto module = FRack->NewModule<TOrbenHDAccModule>(0);
        // Unlike type 10, which answers false on both racks, this module asks for a grounded
        // calibrator exactly when the rack is isolated.
        EXPECT_EQ(module->NeedsGroundedCalibrator(), rack.Isolated);
        module->PrepareModule(csAdjustment);
        const QStringList oneChannel = {"AI r0 c%1 1000 8", "AI r0 c%1 18000 8", "AI r1 c%1 1000 4",
                                        "AI r2 c%1 1000 0.8", "AI r3 c%1 1000 0.16"};
        QStringList expected;
        // The channel is the outer loop: all five tests of channel 0 come before those of channel
        // 1. The write-back test below relies on this order for its indexes.
        for (const int channel : {0, 1})
            for (const QString& line : oneChannel)
                expected << line.arg(channel);
        EXPECT_EQ(HSIEPEListing(*module), expected);
        EXPECT_EQ(module->ProcedureVersion(), QStringLiteral("4.0"));
        for (const auto& item : module->Tests()) {
            auto& test = dynamic_cast<TAITest&>(*item);
            EXPECT_EQ(test.ShortType(), rack.Short);
            module->InitAdjustmentGainLimits(test);
            // Channel 1 has the mirrored window. Changing the sign swaps the ends, so 1.14 to 1.18
            // becomes -1.18 to -1.14 and the minimum stays below the maximum.
            const bool second = test.ModuleChIndex() == 1;
            EXPECT_FLOAT_EQ(test.MeasGroup().ExpectedAdjustmentGainMin, second ? -1.18f : 1.14f);
            EXPECT_FLOAT_EQ(test.MeasGroup().ExpectedAdjustmentGainMax, second ? -1.14f : 1.18f);
        }
        module.reset();
    }
}

TEST_F(OrbenHSIEPEModulesTest, Type20StoresOnlyTheValuesWhoseTestsFinished)
{
    // Adjustment plan per channel: range 0 at 1000 and 18000 S/s, ranges 1 to 3 at 1000 S/s; the
    // tests of channel 1 follow at index 5. Gains 1.16 (channel 0) and -1.16 (channel 1) at 1000
    // S/s, 1.2 / -1.2 at 18000 S/s.
    constexpr float kept = 7;
    // Differs from the marker used for factors and offsets, so a value written to the wrong table
    // would not look untouched.
    constexpr float rateKept = 9;
    // The rate value is the 18000 S/s gain over the 1000 S/s gain of range 0, so it needs both
    // tests: 1.2 / 1.16 is about 1.034, and positive on channel 1 too because the signs cancel. In
    // the third case test 6 finished but test 5 did not, so the ratio stays at 9 and is logged.
    // With nothing finished at all, nothing is logged.
    const struct {
        const char* Name;
        std::vector<std::size_t> Finished;
        float Channel0Range0, Channel0Range3, Channel1Range0, Channel1Range2;
        float Dif0, Dif1;
        // A missing value the procedure log names, or nothing logged.
        const char* Logged;
    } cases[] = {
        {"all ten", {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}, 1.16f, 1.16f, -1.16f, -1.16f, 1.2f / 1.16f, 1.2f / 1.16f,
         nullptr},
        {"only channel 0 range 0 at 1000 S/s", {0}, 1.16f, kept, kept, kept, rateKept, rateKept,
         "channel 0 range 3 at 1000 S/s"},
        {"channel 1 without its 1000 S/s range-0 test", {6, 7, 8, 9}, kept, kept, kept, -1.16f, rateKept, rateKept,
         "channel 1 sample-rate gain of range 0"},
        {"none", {}, kept, kept, kept, kept, rateKept, rateKept, nullptr},
    };
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // Redirects the program folder to the temporary directory. Being declared after dir, it is
    // destroyed first, while the directory still exists.
    const core::TScopedProgramFolder folder(dir.path());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        core::TVelmoraLogging logging;
        // The global logging pointer refers to an object local to this pass, so it is cleared
        // again at the end of the loop body before that object goes away.
        core::SetLogging(&logging);
        logging.ProcedureLog().SetEnabled(true);
        logging.ProcedureLog().StartLog(QStringLiteral("HDAcc"));
        HDRack();
        auto module = FRack->NewModule<TOrbenHDAccModule>(0);
        module->PrepareModule(csAdjustment);
        // The finished lists index up to 9, so the plan must have exactly ten tests before they
        // are used.
        ASSERT_EQ(module->Tests().size(), 10u);
        for (auto& row : Record().RFactor)
            row = {kept, kept, kept};
        for (auto& row : Record().ROffset)
            row = {kept, kept, kept};
        Record().RSRDif = {rateKept, rateKept};
        for (const std::size_t i : c.Finished) {
            // Indexes 0 to 4 belong to channel 0 and 5 to 9 to channel 1. A remainder of 1 picks
            // the 18000 S/s test, so index 6 gets -1.2 and index 8 gets -1.16.
            const double sign = i < 5 ? 1 : -1;
            HSIEPEFinish(*module->Tests()[i], sign * (i % 5 == 1 ? 1.2 : 1.16));
        }
        module->StoreAdjustmentResults();
        // RFactor is indexed by range first and channel second, so [2][1] is range 2 of channel 1,
        // fed by test 8.
        EXPECT_NEAR(Record().RFactor[0][0], c.Channel0Range0, 1e-6);
        EXPECT_NEAR(Record().RFactor[3][0], c.Channel0Range3, 1e-6);
        EXPECT_NEAR(Record().RFactor[0][1], c.Channel1Range0, 1e-6);
        EXPECT_NEAR(Record().RFactor[2][1], c.Channel1Range2, 1e-6);
        EXPECT_NEAR(Record().RSRDif[0], c.Dif0, 1e-6);
        EXPECT_NEAR(Record().RSRDif[1], c.Dif1, 1e-6);
        // A finished offset reads zero (no offset in the readings); an unfinished one stays.
        EXPECT_NEAR(Record().ROffset[0][0], c.Channel0Range0 == kept ? kept : 0, 1e-6);
        // Column 2 is no channel of the module.
        EXPECT_EQ(Record().RFactor[1][2], kept);
        QFile file(logging.ProcedureLog().FileName());
        // A file that cannot be opened gives an empty text, which fails the cases that expect a
        // named value.
        const QString log = file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
        if (c.Logged != nullptr) {
            EXPECT_TRUE(log.contains(QLatin1String(c.Logged))) << log.toStdString();
        } else {
            EXPECT_FALSE(log.contains(QStringLiteral("not finished"))) << log.toStdString();
        }
        core::SetLogging(nullptr);
        module.reset();
    }
}

TEST_F(OrbenHSIEPEModulesTest, Type20LimitsAndISO17025Plan)
{
    HDRack();
    auto module = FRack->NewModule<TOrbenHDAccModule>(0);
    double typical = 0;
    double maxError = 0;
    // The second number is a position in the list of noise rates 2000, 10000, 50000 and 100000, so
    // {3, 1} is range 3 at 10000 with 102. Range 4 gives 999 even with position 7, which has no
    // rate.
    const struct {
        std::int32_t Range, RatePosition;
        double Typical;
    } noise[] = {{0, 0, 109}, {1, 2, 108}, {2, 3, 103}, {3, 1, 102}, {3, 3, 94}, {4, 0, 999}, {4, 7, 999}};
    for (const auto& n : noise) {
        SCOPED_TRACE(testing::Message() << n.Range << "/" << n.RatePosition);
        module->GetNoiseFloorLimit(n.Range, n.RatePosition, typical, maxError);
        EXPECT_DOUBLE_EQ(typical, n.Typical);
        EXPECT_DOUBLE_EQ(maxError, 3.0);
    }
    // For a valid range, position 4 is one past the last noise rate and must throw; only an
    // unknown range falls back to 999.
    EXPECT_THROW(module->GetNoiseFloorLimit(0, 4, typical, maxError), core::ERangeError);
    EXPECT_DOUBLE_EQ(module->GetMaxAIOffsetDrift(1), 52);
    EXPECT_DOUBLE_EQ(module->GetMaxAIGainDrift(), 30);

    module->PrepareISO17025Check();
    // The same eight range and rate pairs, in the same order, as the analog input part of the
    // check plan, here for each channel in turn.
    const QStringList oneChannel = {"ISO r0 c%1 2000 9.8",  "ISO r0 c%1 10000 9.8",  "ISO r1 c%1 10000 4.9",
                                    "ISO r2 c%1 10000 0.98", "ISO r3 c%1 10000 0.196", "ISO r0 c%1 50000 9.8",
                                    "ISO r0 c%1 100000 9.8", "ISO r0 c%1 200000 9.8"};
    QStringList expected;
    for (const int channel : {0, 1})
        for (const QString& line : oneChannel)
            expected << line.arg(channel);
    EXPECT_EQ(HSIEPEListing(*module), expected);
    EXPECT_EQ(module->ProcedureVersion(), QStringLiteral("1.0"));
}

} // namespace
} // namespace velmora::families::usb
