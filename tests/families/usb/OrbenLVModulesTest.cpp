// The rack's two-path voltage amplifiers: the plans of the low-voltage module's connector variants,
// the gain windows and noise floors of the high-voltage module, and how finished adjustment tests
// land in the status record (readings that are not there keep the stored fields; the neutral
// common-mode trim must reach the amplifier).
#include "families/usb/OrbenLVModules.h"

#include "USBRackAmplStation.h"

#include "amplifiers/KVAmplModule.h"
#include "amplifiers/KVAmplStatus.h"
#include "core/options/CalOptionsUnit.h"
#include "core/runtime/Exception.h"
#include "devices/KVDadezMemoryRecords.h"
#include "procedure/AnalogGroupTestsUnit.h"
#include "procedure/AnalogMeasurementGroupTestUnit.h"
#include "procedure/BoardStatusTestsUnit.h"
#include "procedure/CMRTestsUnit.h"
#include "procedure/FilterTestsUnit.h"
#include "procedure/ProcedureTestHelpers.h"
#include "procedure/TestKindsUnit.h"
#include "procedure/ToleranceBandTestsUnit.h"

#include "support/QtPrinters.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace velmora::families::usb {
namespace {

using namespace procedure;

// The blanks on both sides let the listing glue range and rate around it: "AI 1" + " second " +
// "2000" reads "AI 1 second 2000".
std::string OrbenLVPath(const TSRRangeTest& ATest) { return ATest.Bivane() ? " second " : " main "; }

// One line per planned test: its kind, range, path and rate (and what else tells it apart).
std::vector<std::string> OrbenLVListing(const TDeviceModule& AModule)
{
    std::vector<std::string> lines;
    for (const auto& item : AModule.Tests()) {
        TSingleTest* t = item.get();
        // The branches run from the more specific kind to the more general one. A TAIHVTest is
        // also a TAITest (the gain window test below casts it to one), so asking for TAITest first
        // would list the high-voltage tests as plain "AI" lines.
        if (auto* hv = dynamic_cast<TAIHVTest*>(t)) {
            lines.push_back("AIHV " + std::to_string(hv->RangeIndex()) + OrbenLVPath(*hv) +
                            std::to_string(hv->SampleRate()));
        } else if (auto* ai = dynamic_cast<TAITest*>(t)) {
            lines.push_back("AI " + std::to_string(ai->RangeIndex()) + OrbenLVPath(*ai) +
                            std::to_string(ai->SampleRate()));
        } else if (auto* nf = dynamic_cast<TNoiseFloorTest*>(t)) {
            lines.push_back("NF " + std::to_string(nf->RangeIndex()) + OrbenLVPath(*nf) +
                            std::to_string(nf->SampleRate()));
        } else if (auto* lp = dynamic_cast<TLPFilterTest*>(t)) {
            lines.push_back("LP " + std::to_string(lp->RangeIndex()) + OrbenLVPath(*lp) +
                            std::to_string(lp->SampleRate()) + " filter " + std::to_string(lp->LPFilterIndex()));
        } else if (auto* cmr = dynamic_cast<TCMRCheckTest*>(t)) {
            // The casts cut off decimals, so the numbers read as whole Hz and dB: "CMRCheck 1
            // 10000 84 8" is range 1 at 10000 Hz with a typical value of 84 and a permitted error
            // of 8. Two limits that differ only behind the point would look the same here.
            lines.push_back("CMRCheck " + std::to_string(cmr->RangeIndex()) + " " +
                            std::to_string(static_cast<int>(cmr->Frequency)) + " " +
                            std::to_string(static_cast<int>(cmr->TypicalCMR)) + " " +
                            std::to_string(static_cast<int>(cmr->MaxErr)));
        } else if (dynamic_cast<TCMRSetTest*>(t) != nullptr) {
            lines.push_back("CMRSet");
        } else if (auto* load = dynamic_cast<TExcitationVoltageLoadTest*>(t)) {
            // The load test is asked for before the plain excitation test, so one that would pass
            // both casts is still listed as "ExcLoad".
            lines.push_back("ExcLoad " + std::to_string(static_cast<int>(load->Reference)) +
                            (load->ExcitationType == etBipolar ? " B" : " U"));
        } else if (auto* exc = dynamic_cast<TExcitationVoltageTest*>(t)) {
            lines.push_back("Exc " + std::to_string(static_cast<int>(exc->Reference)) +
                            (exc->ExcitationType == etBipolar ? " B" : " U"));
        } else if (dynamic_cast<TInputTypeTest*>(t) != nullptr) {
            lines.push_back("InputType");
        } else {
            // A kind without a branch still gets its line. That keeps line n of the listing equal
            // to test n of the plan, which the fixed positions in the LV2 check (16 and 49) rely
            // on.
            lines.push_back("other");
        }
    }
    return lines;
}

// The match counts only at position 0, and the order of the plan is kept. Give the prefix its
// trailing blank: "AI " leaves out the "AIHV" lines, "AI" would take them in.
std::vector<std::string> OrbenLVLinesStartingWith(const std::vector<std::string>& ALines, const std::string& APrefix)
{
    std::vector<std::string> lines;
    for (const std::string& line : ALines)
        if (line.rfind(APrefix, 0) == 0)
            lines.push_back(line);
    return lines;
}

// Finishes the analog input tests AFinish accepts with measured = reference / gain - offset.
void OrbenLVFinishAI(TDeviceModule& AModule, const std::function<double(const TAITest&)>& AGain,
                     const std::function<bool(const TAITest&)>& AFinish = {})
{
    for (const auto& item : AModule.Tests()) {
        auto* test = dynamic_cast<TAITest*>(item.get());
        // An empty AFinish accepts every analog input test. It is tested before the call because
        // calling an empty std::function throws.
        if (test == nullptr || (AFinish && !AFinish(*test)))
            continue;
        // The same shift on every point leaves the slope alone: reference = gain x (measured +
        // 0.001). With gain 1.15 a reference of 10 reads 8.694652, and a line through the points
        // still yields 1.15 as the factor the store rules expect.
        for (auto& point : test->MeasGroup().SingleMeasurements)
            point.MeasuredValue = point.Reference / AGain(*test) - 0.001;
        // Tests that were skipped above keep the status the plan gave them, which is how a case
        // leaves readings out.
        test->SetTestStatus(tsDone);
        test->SetTestResult(trPass);
    }
}

// Finishes the excitation voltage tests of AReadings (reference, bipolar -> reading).
struct TOrbenLVExcReading {
    double Reference;
    // Part of the key, because 20 V is planned in both polarities and the reference alone would
    // not single out a test.
    bool Bipolar;
    double Reading;
};
// Goes through the plan, not through the readings: a reading without a matching test has no
// effect, and a test without a reading stays unfinished. The exact comparison of references holds
// because the cases use whole volts, which a double represents exactly.
void OrbenLVFinishExcitation(TDeviceModule& AModule, const std::vector<TOrbenLVExcReading>& AReadings)
{
    for (const auto& item : AModule.Tests()) {
        auto* test = dynamic_cast<TExcitationVoltageTest*>(item.get());
        if (test == nullptr)
            continue;
        for (const TOrbenLVExcReading& reading : AReadings)
            if (reading.Reference == test->Reference && reading.Bipolar == (test->ExcitationType == etBipolar)) {
                test->MeasuredValue = reading.Reading;
                test->SetTestStatus(tsDone);
                test->SetTestResult(trPass);
            }
    }
}

// 1.15 + range / 100 on the main path, -(1.15 + range / 100) on the second; + 0.001 at a rate
// other than 1000 S/s.
double OrbenLVGainOf(const TAITest& ATest)
{
    // The value tells range, path and extra rate apart, so a factor that lands in the wrong field
    // shows up: range 1 gives 1.16 at 1000 S/s, 1.161 at 15000 S/s and -1.16 on the second path at
    // 1000 S/s.
    const double gain = 1.15 + ATest.RangeIndex() / 100.0 + (ATest.SampleRate() == 1000 ? 0 : 0.001);
    return ATest.Bivane() ? -gain : gain;
}

class OrbenLVModulesTest : public proceduretests::ProcedureOptionsFixture {
protected:
    void TearDown() override
    {
        // The rack goes before the base fixture tears down, so the station does not outlive the
        // options set up there.
        FRack.reset();
        ProcedureOptionsFixture::TearDown();
    }
    // A rack with one amplifier of AType (front version AFront) in slot 0; the record gets the
    // ranges (in volts) and the second path's gain ratio.
    devices::TKVAmplStatusStruc& Rack(std::uint8_t AType, std::uint8_t AFront, const std::vector<double>& ARanges,
                                      std::uint16_t AGain, std::uint32_t AOptions = 0)
    {
        usbtests::TUSBRackAmplStation::TSetup setup;
        setup.Slots = {{0, usbtests::USBRackModule(AType, AFront, 1)}};
        setup.Options = AOptions;
        // Without the reset, make_unique would build the new station first and the assignment
        // would drop the old one only afterwards, so two would exist for a moment.
        FRack.reset(); // the stations share the bus factory: one at a time
        FRack = std::make_unique<usbtests::TUSBRackAmplStation>(setup);
        FRack->Unit->UpdateModules(); // the unit's module of each slot, as at connect
        // The reference leads into the rack's amplifier. It ends with the next call of Rack or
        // with TearDown, so a test that builds several racks has to fetch it anew for each.
        devices::TKVAmplStatusStruc& record = *FRack->AmplBus()->MasterAmplList()[0]->AmplStrucPtr();
        // The count and the table are written together. ARanges must not hold more entries than
        // the record's range table.
        record.NoOfRanges = static_cast<std::uint8_t>(ARanges.size());
        // The record keeps ranges in tenths of a volt: 0.1 V becomes 1, 100 V becomes 1000.
        for (std::size_t i = 0; i < ARanges.size(); ++i)
            record.Ranges[i] = static_cast<float>(ARanges[i] * 10);
        record.Gain = AGain;
        return record;
    }
    std::unique_ptr<usbtests::TUSBRackAmplStation> FRack;
};

// LV2 with four ranges on a device that is not isolated, sub-module type 7 (front version 4):
// common-mode trim and sensor supply, no TEDS, no counters, no HP filter.
TEST_F(OrbenLVModulesTest, LV2CheckWithFourRangesHas16AIAnd32NoiseFloorTests)
{
    // With no HP filter in the record the plan holds no high-pass test, so the list of remaining
    // lines below has none either.
    Rack(18, 4, {100, 10, 1, 0.1}, 10).NrHPFilters = 0;
    auto module = FRack->NewModule<TOrbenLV2Module>(0);
    // These are assertions that stop the test, because the listing below applies to this variant
    // alone.
    ASSERT_FALSE(module->IsNoSupplyVariant());
    ASSERT_FALSE(module->IsIsolatedCMRVariant());
    ASSERT_TRUE(module->NeedsCMRAdjustment());
    module->PrepareCheck();
    EXPECT_EQ(module->ProcedureVersion(), QStringLiteral("4.10"));
    const std::vector<std::string> listing = OrbenLVListing(*module);

    // Per path there are eight tests: range 1 at each of the five rates and the other three ranges
    // at 10000 S/s only. Two paths make 16.
    const std::vector<std::string> ai = {
        "AI 1 main 2000",    "AI 1 second 2000",  "AI 0 main 10000",   "AI 1 main 10000",  "AI 2 main 10000",
        "AI 3 main 10000",   "AI 0 second 10000", "AI 1 second 10000", "AI 2 second 10000", "AI 3 second 10000",
        "AI 1 main 50000",   "AI 1 second 50000", "AI 1 main 100000",  "AI 1 second 100000", "AI 1 main 200000",
        "AI 1 second 200000"};
    EXPECT_EQ(OrbenLVLinesStartingWith(listing, "AI "), ai);
    const std::vector<std::string> nf = OrbenLVLinesStartingWith(listing, "NF ");
    // Four rates x two paths x four ranges. The size has to be certain before the first eight
    // lines are cut out below.
    ASSERT_EQ(nf.size(), 32u);
    const std::vector<std::string> firstRate = {"NF 0 main 2000",   "NF 1 main 2000",   "NF 2 main 2000",
                                                "NF 3 main 2000",   "NF 0 second 2000", "NF 1 second 2000",
                                                "NF 2 second 2000", "NF 3 second 2000"};
    EXPECT_EQ(std::vector<std::string>(nf.begin(), nf.begin() + 8), firstRate);
    EXPECT_EQ(nf.back(), "NF 3 second 100000");

    // Positions 0 to 15 are the AI tests, 16 is this one, and the 32 noise floor tests fill 17 to
    // 48. The remaining 15 lines therefore start at 49.
    EXPECT_EQ(listing[16], "InputType");
    const std::vector<std::string> rest = {"LP 0 main 200000 filter 0",
                                           "LP 1 main 200000 filter 0",
                                           "LP 1 main 200000 filter 1",
                                           "CMRCheck 0 400 70 3",
                                           "CMRCheck 0 1000 60 3",
                                           "CMRCheck 1 400 95 11",
                                           "CMRCheck 1 10000 84 8",
                                           "other", // current clamp indication
                                           "Exc 2 U",
                                           "Exc 24 U",
                                           "Exc 3 B",
                                           "Exc 10 B",
                                           "Exc 20 B",
                                           "Exc 30 B",
                                           "ExcLoad 30 B"};
    EXPECT_EQ(std::vector<std::string>(listing.begin() + 49, listing.end()), rest);

    // The noise-floor limits of the tables, by rate position.
    double typical = 0;
    double maxError = 0;
    // The arguments are range, second path and position of the rate, and both limits come back
    // through the references. Positions count from 0, so with four rates 3 is the last one and 4
    // has to throw.
    module->GetNoiseFloorLimit(1, true, 2, typical, maxError);
    EXPECT_EQ(typical, 119);
    EXPECT_EQ(maxError, 3.0);
    module->GetNoiseFloorLimit(3, false, 3, typical, maxError);
    EXPECT_EQ(typical, 86);
    EXPECT_THROW(module->GetNoiseFloorLimit(0, false, 4, typical, maxError), core::Exception);
}

// The BNC variant (sub-module type 13, front version 5) on an isolated device: no trim, no supply.
TEST_F(OrbenLVModulesTest, IsolatedBNCVariantHasNoTrimNoSupplyAndStoresTrim127)
{
    Rack(18, 5, {10, 1}, 10, devices::OptIsolated);
    auto module = FRack->NewModule<TOrbenLV2Module>(0);
    ASSERT_TRUE(module->IsNoSupplyVariant());
    EXPECT_FALSE(module->NeedsCMRAdjustment());
    EXPECT_TRUE(module->NeedsGroundedCalibrator());
    module->PrepareAdjustment();
    EXPECT_EQ(module->ProcedureVersion(), QStringLiteral("4.2"));
    // Only range 0 is adjusted at 18000 S/s as well; range 1 gets 1000 S/s alone on both paths.
    const std::vector<std::string> expected = {"AI 0 main 1000",   "AI 0 main 18000", "AI 0 second 1000",
                                               "AI 0 second 18000", "AI 1 main 1000",  "AI 1 second 1000"};
    EXPECT_EQ(OrbenLVListing(*module), expected);

    OrbenLVFinishAI(*module, OrbenLVGainOf);
    // Drops the traffic of building the rack and preparing the plan, so a trim command found below
    // can only come from the store step.
    FRack->SimBus().ClearFrames();
    module->StoreAdjustmentResults();
    bool trimmed = false;
    // The last frame with command 234 decides, since each one overwrites the flag. If none was
    // sent the flag stays false and the test fails. The data must be exactly one byte, 0x7F = 127.
    for (const auto& frame : FRack->SimBus().Frames(0))
        if (frame.Cmd == 234)
            trimmed = frame.Data == QByteArray(1, '\x7F');
    EXPECT_TRUE(trimmed);
}

// A refused neutral trim fails the adjustment instead of passing unnoticed.
TEST_F(OrbenLVModulesTest, RefusedNeutralTrimFailsTheAdjustment)
{
    Rack(18, 5, {10, 1}, 10, devices::OptIsolated);
    auto module = FRack->NewModule<TOrbenLV2Module>(0);
    module->PrepareAdjustment();
    OrbenLVFinishAI(*module, OrbenLVGainOf);
    // The fault withholds the reply to command 234, the one that carries the neutral trim. It is
    // added after planning and finishing, so that the store step is what runs into it.
    platform::station::TSimAmplFault fault;
    fault.Kind = platform::station::safNoReply;
    fault.Address = 0;
    fault.Cmd = 234;
    FRack->SimBus().AddFault(fault);
    EXPECT_THROW(module->StoreAdjustmentResults(), core::Exception);
}

// Finished tests -> fields. A kind whose readings are not all there keeps its stored fields.
TEST_F(OrbenLVModulesTest, LV2StoreRulesKeepFieldsOfMissingReadings)
{
    struct TCase {
        const char* Name;
        bool RateTests;                            // the 18000 S/s tests finished
        std::vector<TOrbenLVExcReading> Readings; // finished excitation tests
        // True only when all four readings are there. In "three of four" the bipolar pair is
        // complete, and yet its fields must stay as well, because the four values are written
        // together or not at all.
        bool ExcitationWritten;
        bool Neutral; // 1, 0, 1, 0
    };
    // The last case gives both references of a polarity the same reading. The difference of the
    // readings is then 0, no factor can be formed, and the neutral values 1 and 0 are stored
    // instead of the old ones. It also leaves out the 18000 S/s tests.
    const std::vector<TCase> cases = {
        {"no excitation test", true, {}, false, false},
        {"three of four", true, {{20, true, 20.5}, {3, true, 3.1}, {20, false, 19.8}}, false, false},
        {"all four", true, {{20, true, 20.5}, {3, true, 3.1}, {20, false, 19.8}, {2, false, 2.05}}, true, false},
        {"equal readings", false, {{20, true, 3.1}, {3, true, 3.1}, {20, false, 2.05}, {2, false, 2.05}}, true,
         true},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        // A new rack for each case, so no field carries over from the case before.
        devices::TKVAmplStatusStruc& record = Rack(18, 4, {10, 1}, 10);
        // Start values that match neither a computed result nor the neutral 1 and 0; a field that
        // still holds its start value was not written.
        record.ExcBiFactor[0] = 0.9f;
        record.ExcBiVOffset[0] = 0.01f;
        record.ExcUnFactor[0] = 0.8f;
        record.ExcUnVOffset[0] = 0.02f;
        record.RSRDif = {0.5f, 0.25f};
        auto module = FRack->NewModule<TOrbenLV2Module>(0);
        module->PrepareAdjustment();
        OrbenLVFinishAI(*module, OrbenLVGainOf,
                        [&c](const TAITest& ATest) { return c.RateTests || ATest.SampleRate() == 1000; });
        OrbenLVFinishExcitation(*module, c.Readings);
        module->StoreAdjustmentResults();

        // Row = range, column 1 main, 0 second; rows 2 and 3 untested.
        EXPECT_NEAR(record.RFactor[0][1], 1.15, 1e-5);
        // The second path inverts, and its factor keeps the sign.
        EXPECT_NEAR(record.RFactor[0][0], -1.15, 1e-5);
        EXPECT_NEAR(record.RFactor[1][1], 1.16, 1e-5);
        // Untested rows do not keep old contents: they are set to the neutral factor 1 and offset
        // 0, unlike the rate and excitation fields below.
        EXPECT_EQ(record.RFactor[3][1], 1.0f);
        EXPECT_EQ(record.ROffset[3][1], 0.0f);
        if (c.RateTests) {
            // The ratio of the gain at 18000 S/s to that at 1000 S/s, about 1.00087. On the second
            // path both gains are negative, so the ratio comes out positive there too.
            EXPECT_NEAR(record.RSRDif[1], 1.151 / 1.15, 1e-5);
            EXPECT_NEAR(record.RSRDif[0], 1.151 / 1.15, 1e-5);
        } else {
            EXPECT_EQ(record.RSRDif[0], 0.5f);
            EXPECT_EQ(record.RSRDif[1], 0.25f);
        }
        if (!c.ExcitationWritten) {
            // Exact comparison is right here, since an untouched float has to come back bit for
            // bit.
            EXPECT_EQ(record.ExcBiFactor[0], 0.9f);
            EXPECT_EQ(record.ExcBiVOffset[0], 0.01f);
            EXPECT_EQ(record.ExcUnFactor[0], 0.8f);
            EXPECT_EQ(record.ExcUnVOffset[0], 0.02f);
        } else if (c.Neutral) {
            EXPECT_EQ(record.ExcBiFactor[0], 1.0f);
            EXPECT_EQ(record.ExcBiVOffset[0], 0.0f);
            EXPECT_EQ(record.ExcUnFactor[0], 1.0f);
            EXPECT_EQ(record.ExcUnVOffset[0], 0.0f);
        } else {
            // 17 / (20.5 - 3.1), 3 / that - 3.1; 18 / (19.8 - 2.05), 2 / that - 2.05.
            EXPECT_NEAR(record.ExcBiFactor[0], 0.977011, 1e-5);
            // The offset is added to the reading before the factor is applied: (20.5 - 0.029412) x
            // 0.977011 gives 20 and (3.1 - 0.029412) x 0.977011 gives 3, so both readings are
            // mapped onto their references.
            EXPECT_NEAR(record.ExcBiVOffset[0], 3.070588 - 3.1, 1e-5);
            EXPECT_NEAR(record.ExcUnFactor[0], 1.014085, 1e-5);
            EXPECT_NEAR(record.ExcUnVOffset[0], 1.972222 - 2.05, 1e-5);
        }
    }
}

TEST_F(OrbenLVModulesTest, LVStoresRange1At15000InFastFactor0)
{
    devices::TKVAmplStatusStruc& record = Rack(6, 0, {50, 5}, 10);
    // 7 is far from any gain used here and marks the entries that were not written.
    record.FastFactor = {7, 7};
    record.SlowFactor = {7, 7};
    auto module = FRack->NewModule<TOrbenLVModule>(0);
    module->PrepareAdjustment();
    EXPECT_EQ(OrbenLVListing(*module),
              (std::vector<std::string>{"AI 0 main 1000", "AI 0 main 15000", "AI 1 main 1000", "AI 1 main 15000"}));
    // Only range 1 at 15000 S/s and range 0 at 1000 S/s finish.
    OrbenLVFinishAI(*module, OrbenLVGainOf, [](const TAITest& ATest) {
        // Comparing the two conditions accepts a test when both hold or neither does: range 1 at
        // 15000 S/s and range 0 at 1000 S/s. The other two combinations stay unfinished.
        return (ATest.RangeIndex() == 1) == (ATest.SampleRate() == 15000);
    });
    module->StoreAdjustmentResults();
    // The index runs against the range: range 1 is stored at 0 and range 0 at 1. Each factor array
    // thus has one written entry and one that keeps its 7.
    EXPECT_NEAR(record.FastFactor[0], 1.161, 1e-5);
    EXPECT_EQ(record.FastFactor[1], 7.0f);
    EXPECT_NEAR(record.SlowFactor[1], 1.15, 1e-5);
    EXPECT_EQ(record.SlowFactor[0], 7.0f);
}

TEST_F(OrbenLVModulesTest, HVGainWindowsAndNoiseFloorsFollowRangeAndHardware)
{
    struct TCase {
        const char* Name;
        double Range0;
        std::uint32_t PCBAssembly; // HWVersion bits 16-23 and 8-15
        // Floats, because the limits are compared exactly and 1.3 as a double is not equal to
        // 1.3f.
        float Min0, Max0, Min1, Max1;
        double NoiseFloor0Main;
    };
    // The 500 V first range changes the window of range 0 only. The board of the last case moves
    // both windows and lowers the noise floor from 106 to 101, although its range is the same 1000
    // V as in the first case.
    const std::vector<TCase> cases = {
        {"1000 V", 1000, 0, 1.3f, 1.5f, 1.35f, 1.5f, 106},
        {"500 V", 500, 0, 1.15f, 1.25f, 1.35f, 1.5f, 106},
        {"PCB 7 assembly 10", 1000, (7u << 16) | (10u << 8), 2.77f, 2.97f, 2.76f, 2.96f, 101},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        devices::TKVAmplStatusStruc& record = Rack(3, 0, {c.Range0}, 10);
        // The mask clears bits 8 to 23 and keeps the others. PCB 7 with assembly 10 sets them to
        // 0x070A00. This happens before the module is created, so the module finds the final
        // hardware version.
        record.HWVersion = (record.HWVersion & 0xFF0000FFu) | c.PCBAssembly;
        auto module = FRack->NewModule<TOrbenHVModule>(0);
        module->PrepareAdjustment();
        EXPECT_EQ(OrbenLVListing(*module), (std::vector<std::string>{"AIHV 0 main 1000", "AIHV 0 main 15000",
                                                                     "AIHV 1 main 1000", "AIHV 1 main 15000"}));
        for (const auto& item : module->Tests()) {
            // The cast to a reference throws for any other kind of test, so a wrong plan fails
            // here instead of being skipped.
            auto& test = dynamic_cast<TAITest&>(*item);
            module->InitAdjustmentGainLimits(test);
            const bool range1 = test.RangeIndex() == 1;
            EXPECT_EQ(test.MeasGroup().ExpectedAdjustmentGainMin, range1 ? c.Min1 : c.Min0);
            EXPECT_EQ(test.MeasGroup().ExpectedAdjustmentGainMax, range1 ? c.Max1 : c.Max0);
        }
        double typical = 0;
        double maxError = 0;
        module->GetNoiseFloorLimit(0, false, 0, typical, maxError);
        EXPECT_EQ(typical, c.NoiseFloor0Main);
        EXPECT_EQ(maxError, 4.0);
    }
}

// The HV module's table holds its first range alone; its noise floors are judged against each
// range's main-path full scale: 1000 V, and that over the gain (50 V) for range 1, which the table
// does not hold.
TEST_F(OrbenLVModulesTest, HVNoiseFloorsAreJudgedAgainstTheMainPathFullScaleOfTheirRange)
{
    // A gain of 20 sets the two full scales clearly apart, 1000 / 20 = 50, so reusing the table's
    // only entry for range 1 would be noticed.
    Rack(3, 0, {1000}, 20);
    auto module = FRack->NewModule<TOrbenHVModule>(0);
    EXPECT_EQ(module->GetNoiseFloorFullScale(0), 1000.0);
    EXPECT_EQ(module->GetNoiseFloorFullScale(1), 50.0);
    EXPECT_EQ(module->GetRangeName(1), QStringLiteral("50V"));
}

// The HP filter test of the check: a custom first cut-off of 100 mHz is judged within 5 %, the
// default 1 Hz within 10 %; main path, input type 1, 2 V.
TEST_F(OrbenLVModulesTest, LV2HighPassCutOffAndErrorFactor)
{
    struct TCase {
        std::uint8_t CustomFilters;
        double CutOff;
        // Absolute, in Hz: 5 % of 0.1 is 0.005 and 10 % of 1.0 is 0.1.
        double MaxError;
    };
    for (const TCase& c : {TCase{1, 0.1, 0.005}, TCase{0, 1.0, 0.1}}) {
        SCOPED_TRACE(c.CutOff);
        devices::TKVAmplStatusStruc& record = Rack(18, 4, {10, 1}, 10);
        record.NrHPFilters = 1;
        record.NoOfCustHPFilters = c.CustomFilters;
        // In mHz. The entry is there in both cases, but without custom filters it must be ignored
        // and the cut-off stays at 1 Hz.
        record.HPFilterRanges[0] = 100;
        auto module = FRack->NewModule<TOrbenLV2Module>(0);
        module->PrepareCheck();
        std::vector<THPFilterTest*> hp;
        for (const auto& item : module->Tests())
            if (auto* test = dynamic_cast<THPFilterTest*>(item.get()))
                hp.push_back(test);
        // Stops the test before hp[0] is used on an empty list.
        ASSERT_EQ(hp.size(), 1u);
        EXPECT_DOUBLE_EQ(hp[0]->ExpectedFrequency(), c.CutOff);
        EXPECT_NEAR(hp[0]->MaxError(), c.MaxError, 1e-12);
        EXPECT_EQ(hp[0]->RangeIndex(), 1);
        EXPECT_EQ(hp[0]->SampleRate(), 20000);
        EXPECT_EQ(hp[0]->HPFilterIndex(), 1);
        EXPECT_EQ(hp[0]->InputTypeIndex(), 1);
        // The test could run on either path; the next check makes sure the main one is planned.
        EXPECT_TRUE(hp[0]->HasBivane());
        EXPECT_FALSE(hp[0]->Bivane());
        EXPECT_EQ(hp[0]->InputVoltage(), 2.0);
    }
}

} // namespace
} // namespace velmora::families::usb
