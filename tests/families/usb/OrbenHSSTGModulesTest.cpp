// The single-path strain-gauge rack modules (types 14 and 9): plan listings written from the
// modules' procedure descriptions, the low-pass points a calibrator without the highest
// frequencies leaves out, the shuntless variant, the store rules as tables of finished tests and
// record fields, the shunt warnings and the hardware-version change.
#include "families/usb/OrbenHSSTGModules.h"

#include "USBRackAmplStation.h"

#include "amplifiers/KVAmplModule.h"
#include "amplifiers/KVAmplStatus.h"
#include "core/runtime/Exception.h"
#include "devices/KVDadezMemoryModule.h"
#include "devices/KVDadezMemoryRecords.h"
#include "procedure/AnalogGroupTestsUnit.h"
#include "procedure/AnalogMeasurementGroupTestUnit.h"
#include "procedure/BoardStatusTestsUnit.h"
#include "procedure/BridgeTestsUnit.h"
#include "procedure/CMRTestsUnit.h"
#include "procedure/FilterTestsUnit.h"
#include "procedure/ISO17025TestsUnit.h"
#include "procedure/MarokinRoutineStation.h"
#include "procedure/ProcedureTestHelpers.h"
#include "procedure/TestKindsUnit.h"
#include "procedure/ToleranceBandTestsUnit.h"

#include "support/QtPrinters.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <vector>

namespace velmora::families::usb {
namespace {

using namespace procedure;

// Checks the plans and the stored results of two rack modules through plain text and record
// fields. HSSTGLine turns a planned test into one line, HSSTGListing turns a module's tests into a
// list, and the plan tests compare that list with one built by hand. The store tests go the other
// way: they put marker values into the amplifier's master record, write readings into the planned
// tests, mark them finished and call StoreAdjustmentResults. The record then shows both what was
// computed and what was left alone. Modules made by the fixture depend on its current simulated
// rack.
QString HSSTGNum(double AValue) { return QString::number(AValue, 'g', 10); }

// One line per test: kind, range, channel, rate, first reference, then what the kind adds as far
// as the plans set it.
QString HSSTGLine(const TSingleTest& ATest)
{
    // The casts below are tried from top to bottom, and a dynamic_cast also matches derived types.
    // A special kind must therefore stand above a more general one it may derive from, or it would
    // get the general line.
    const QString channel = QStringLiteral("c%1").arg(ATest.ModuleChIndex());
    // Null for a test without the TSRRangeTest base. The head lambda uses the pointer unchecked,
    // so a new kind may call head only if it has that base; the excitation and bridge lines are
    // built without it.
    const auto* range = dynamic_cast<const TSRRangeTest*>(&ATest);
    const auto head = [&](const char* AKind) {
        return QStringLiteral("%1 r%2 %3 %4").arg(QLatin1String(AKind)).arg(range->RangeIndex()).arg(channel)
            .arg(range->SampleRate());
    };
    if (const auto* lp = dynamic_cast<const TLPFilterTest*>(&ATest)) {
        QString line = head("LP") + QStringLiteral(" lp%1 cut%2 in%3%4").arg(lp->LPFilterIndex())
                                        .arg(HSSTGNum(lp->FilterFrequency()), HSSTGNum(lp->InV),
                                             lp->UseMultimeter ? QString() : QStringLiteral(" nodmm"));
        // Each point adds frequency/expected value/allowed error, so "490000/-0.5/1" means -0.5
        // expected at 490000 with an error limit of 1. The number of points varies with the
        // calibrator, which is why the loop asks the test for its count.
        for (std::int32_t i = 0; i < lp->FilterPointCount(); ++i)
            line += QStringLiteral(" %1/%2/%3").arg(HSSTGNum(lp->FilterPoint(i).Frequency),
                                                    HSSTGNum(lp->FilterPoint(i).ExpectedValue),
                                                    HSSTGNum(lp->FilterPoint(i).MaxErr));
        return line;
    }
    if (const auto* hp = dynamic_cast<const THPFilterTest*>(&ATest))
        return head("HP") + QStringLiteral(" hp%1 cut%2").arg(hp->HPFilterIndex()).arg(HSSTGNum(hp->FilterFrequency()));
    if (const auto* nf = dynamic_cast<const TNoiseFloorTest*>(&ATest))
        return head("NF") + QStringLiteral(" lp%1 %2/%3").arg(nf->LPFilterIndex()).arg(HSSTGNum(nf->TypicalNoiseFloor),
                                                                                     HSSTGNum(nf->MaxErr));
    if (const auto* cmr = dynamic_cast<const TCMRCheckTest*>(&ATest))
        return head("CMR") + QStringLiteral(" lp%1 %2V %3Hz %4/%5").arg(cmr->LPFilterIndex())
                                 .arg(HSSTGNum(cmr->InV), HSSTGNum(cmr->Frequency), HSSTGNum(cmr->TypicalCMR),
                                      HSSTGNum(cmr->MaxErr));
    if (const auto* set = dynamic_cast<const TCMRSetTest*>(&ATest))
        return head("CMRSet") + QStringLiteral(" %1V").arg(HSSTGNum(set->InV));
    // Prints the raw codes of the two DAC points as four hex digits padded with zeros, so 0x200
    // appears as "0200" and the line keeps a fixed shape.
    if (const auto* dac = dynamic_cast<const TDACOffsetTest*>(&ATest))
        return head("DAC") + QStringLiteral(" %1/%2").arg(dac->DACOffsetMeasurements[0].RAWDAC, 4, 16, QLatin1Char('0'))
                                 .arg(dac->DACOffsetMeasurements[1].RAWDAC, 4, 16, QLatin1Char('0'));
    // Regular and ISO 17025 inputs share this branch; the inner cast picks the word. Only the
    // first reference is printed, so a plan that differs just in later points gives the same line.
    // An empty group prints "-" instead of reading front() of an empty container.
    if (const auto* ai = dynamic_cast<const TAnalogMeasurementGroupTest*>(&ATest)) {
        const auto& points = ai->MeasGroup().SingleMeasurements;
        return head(dynamic_cast<const TISO17025AIDCTest*>(&ATest) != nullptr ? "ISO" : "AI") + QLatin1Char(' ')
            + (points.empty() ? QStringLiteral("-") : HSSTGNum(points.front().Reference));
    }
    // Asked for before the plain excitation voltage test, so that a load test keeps its own word
    // "ExcVLoad" even if it is also a TExcitationVoltageTest.
    if (const auto* load = dynamic_cast<const TExcitationVoltageLoadTest*>(&ATest))
        return QStringLiteral("ExcVLoad %1 %2").arg(channel, HSSTGNum(load->Reference));
    if (const auto* v = dynamic_cast<const TExcitationVoltageTest*>(&ATest))
        return QStringLiteral("ExcV %1 %2 %3/%4%5").arg(channel, HSSTGNum(v->Reference), HSSTGNum(v->RelErr),
                                                       HSSTGNum(v->AbsErr),
                                                       v->InternalCheckEnabled ? QStringLiteral(" int") : QString());
    // The line carries no channel. The warm-up part is wait time, warm-up time and warm-up
    // current, and it appears only where HasWarmUp says so; "warm 3000/5000/10" in the expected
    // lists thus also pins which of the currents start with a warm-up.
    if (const auto* c = dynamic_cast<const TExcitationCurrentTest*>(&ATest)) {
        QString line = QStringLiteral("ExcI %1 %2/%3").arg(HSSTGNum(c->Reference), HSSTGNum(c->RelErr),
                                                          HSSTGNum(c->AbsErr));
        if (c->HasWarmUp())
            line += QStringLiteral(" warm %1/%2/%3").arg(c->WaitTime).arg(c->WarmUpTime).arg(HSSTGNum(c->WarmUpCurrent));
        return line;
    }
    if (const auto* br = dynamic_cast<const TBridgeResistanceTest*>(&ATest))
        return QStringLiteral("BR r%1 %2 %3 %4V %5").arg(br->RangeIdx).arg(channel)
            .arg(br->BridgeMode == instruments::bmResistance120 ? QStringLiteral("R120") : QStringLiteral("R350"))
            .arg(HSSTGNum(br->ExcitationV), HSSTGNum(br->DuvEziResistance));
    // The last five characters are flags in a fixed order: voltage, balanced, debalanced, shunts,
    // shorts, with "-" for one that is off. "-BDSX" is a bridge that measures everything but the
    // voltage, "VBDS-" one that leaves out the shorts.
    if (const auto* b = dynamic_cast<const TBridgeTest*>(&ATest)) {
        const QString mode = b->BridgeMode == instruments::bmFull   ? QStringLiteral("Full")
                             : b->BridgeMode == instruments::bmHalf ? QStringLiteral("Half")
                             : b->BridgeMode == instruments::bmQ120 ? QStringLiteral("Q120")
                             : b->BridgeMode == instruments::bmQ350 ? QStringLiteral("Q350")
                                                                    : QStringLiteral("other");
        return QStringLiteral("Bridge r%1 %2 %3 sub%4 %5 %6V %7%8%9%10%11")
            .arg(b->RangeIdx)
            .arg(channel, mode)
            .arg(static_cast<int>(b->BridgeSubType))
            .arg(HSSTGNum(b->BridgeResistance), HSSTGNum(b->ExcitationV))
            .arg(b->MeasureVoltage ? "V" : "-", b->MeasureBalanced ? "B" : "-", b->MeasureDebalanced ? "D" : "-",
                 b->MeasureShunts ? "S" : "-", b->MeasureShorts ? "X" : "-");
    }
    if (dynamic_cast<const TInputTypeTest*>(&ATest) != nullptr)
        return QStringLiteral("InputType");
    if (dynamic_cast<const TTEDSTest*>(&ATest) != nullptr)
        return QStringLiteral("TEDS ") + channel;
    if (dynamic_cast<const TCounterTest*>(&ATest) != nullptr)
        return QStringLiteral("Counter ") + channel;
    // A kind without a branch above still takes up a line, so it shifts or breaks a full list
    // comparison instead of dropping out unnoticed.
    return QStringLiteral("other");
}

// Keeps the order of the module's tests, which is why the plan tests check the order of the steps
// as well as their content.
QStringList HSSTGListing(const TDeviceModule& AModule)
{
    QStringList lines;
    for (const auto& item : AModule.Tests())
        lines << HSSTGLine(*item);
    return lines;
}

QStringList HSSTGKind(const QStringList& ALines, const QString& AKind)
{
    QStringList kind;
    // Compares the whole first word and not a prefix: "ExcV" does not pull in "ExcVLoad" lines,
    // nor "CMR" the "CMRSet" ones.
    for (const QString& line : ALines)
        if (line.section(QLatin1Char(' '), 0, 0) == AKind)
            kind << line;
    return kind;
}

// Compares line by line, so that a difference names its position.
void HSSTGExpectListing(const QStringList& AListing, const QStringList& AExpected)
{
    // EXPECT rather than ASSERT, so the comparison goes on after a size difference and still shows
    // the first line that moved. The loop stops at the shorter list, which keeps both indexes
    // valid.
    EXPECT_EQ(AListing.size(), AExpected.size());
    for (qsizetype i = 0; i < std::min(AListing.size(), AExpected.size()); ++i)
        EXPECT_EQ(AListing[i], AExpected[i]) << i;
}

// The three wide-band low-pass tests of the type 14 check and its narrow one; the third points of
// the wide-band tests only with a calibrator for the highest frequencies.
QStringList HSSTGLowPass(bool AHighFrequency)
{
    // The conditional text is wrapped in QString because two character literals cannot be joined
    // with +. The third points sit at 990000 and differ per range (-2, -3 and -3.5); the narrow
    // test, with its cut at 100000, is the same for both calibrators.
    return {
        "LP r0 c0 1000000 lp0 cut0 in3 nodmm 50000/0/0.2 490000/-0.5/1" + QString(AHighFrequency ? " 990000/-2/1.5" : ""),
        "LP r3 c0 1000000 lp0 cut0 in3 nodmm 50000/0/0.2 490000/-0.7/0.5" + QString(AHighFrequency ? " 990000/-3/1.5" : ""),
        "LP r7 c0 1000000 lp0 cut0 in0.1 nodmm 50000/0/0.2 490000/-1/0.5" + QString(AHighFrequency ? " 990000/-3.5/1.5" : ""),
        "LP r3 c0 1000000 lp1 cut100000 in3 nodmm 10000/0/0.5 100000/-2.5/1 400000/-37/3",
    };
}

// The check plan of a type 14 of sub-module 2 (no counter) on a rack, written from its procedure
// description.
QStringList HSSTGType14Check(bool AHighFrequency)
{
    // Indexed by range number: the first reference of range 0 is 50, that of range 10 is 0.02. The
    // loops below run all 11 ranges at the lower rate before the higher one, which gives 22 lines.
    const char* refs[] = {"50", "20", "10", "5", "2", "1", "0.4", "0.2", "0.1", "0.04", "0.02"};
    QStringList lines;
    for (const char* rate : {"600000", "1000000"})
        for (int r = 0; r < 11; ++r)
            lines << QStringLiteral("AI r%1 c0 %2 %3").arg(r).arg(QLatin1String(rate), QLatin1String(refs[r]));
    lines << "NF r0 c0 1000000 lp0 87/3" << "NF r3 c0 1000000 lp0 87/3" << "NF r5 c0 1000000 lp0 80/3"
          << "NF r8 c0 1000000 lp0 65/3" << "NF r0 c0 1000000 lp1 87/3" << "NF r3 c0 1000000 lp1 87/3"
          << "NF r5 c0 1000000 lp1 82/3" << "NF r8 c0 1000000 lp1 80/3";
    lines << "TEDS c0" << "InputType";
    lines << "ExcV c0 1 0.05/0.002 int" << "ExcV c0 5 0.05/0.002 int" << "ExcV c0 10 0.05/0.002 int"
          << "ExcV c0 20 0.05/0.002 int" << "ExcVLoad c0 20";
    lines << "ExcI 0.1 0.1/0.002 warm 3000/5000/10" << "ExcI 1 0.1/0.002" << "ExcI 10 0.1/0.002"
          << "ExcI 12 0.5/0.05 warm 3000/10000/44" << "ExcI 44 0.5/0.05";
    // The position is part of the expectation: the low-pass block follows the excitation currents,
    // and a module with a counter puts its counter tests between the two.
    lines << HSSTGLowPass(AHighFrequency);
    lines << "HP r3 c0 20000 hp1 cut1";
    lines << "Bridge r7 c0 Full sub0 120 2.5V VBDS-" << "Bridge r7 c0 Half sub0 350 2.5V VBDS-"
          << "Bridge r7 c0 Q120 sub0 120 2.5V -BDS-" << "Bridge r7 c0 Q350 sub0 350 2.5V -BDSX";
    // The two resistance checks use different voltages, 5 V on 120 Ohm and 4 V on 350 Ohm. The
    // adjustment plan contains the same pair, and the stored bridge-current values are computed
    // from it.
    lines << "BR r0 c0 R120 5V 120" << "BR r0 c0 R350 4V 350";
    lines << "CMR r2 c0 50000 lp1 30V 400Hz 70/3" << "CMR r2 c0 50000 lp1 30V 10000Hz 55/3"
          << "CMR r6 c0 50000 lp1 7V 400Hz 86/3" << "CMR r6 c0 50000 lp1 7V 10000Hz 70/3"
          << "CMR r7 c0 50000 lp1 7V 400Hz 94/3" << "CMR r7 c0 50000 lp1 7V 10000Hz 80/3";
    return lines;
}

// Owns the simulated rack behind the modules under test. A module returned by Module works on that
// rack, so it must not be used after the next call of Module, which destroys the rack and builds
// another.
class OrbenHSSTGModulesTest : public proceduretests::ProcedureOptionsFixture {
protected:
    void TearDown() override
    {
        // Without this reset FRack would live until the fixture object itself is destroyed, which
        // is after the base class has run its TearDown.
        FRack.reset();
        ProcedureOptionsFixture::TearDown();
    }
    // A rack with an amplifier of AType at hardware version AHWVersion in slot 0 whose descriptor
    // memory says AIsolated; AChange edits the master record as the bus read it.
    template <class T>
    std::unique_ptr<T> Module(std::uint8_t AType, std::uint32_t AHWVersion = 0x01000000u, bool AIsolated = false,
                              const std::function<void(devices::TKVAmplStatusStruc&)>& AChange = {})
    {
        FRack.reset(); // the stations share the device layer: one at a time
        // The module type and hardware version go into the set-up before the station is built, so
        // the simulated module carries them from the start. The version is one 32-bit number with
        // one byte per part, the major version on top.
        usbtests::TUSBRackAmplStation::TSetup setup;
        platform::station::TSimAmplModule plugged = usbtests::USBRackModule(AType);
        plugged.HWVersion = AHWVersion;
        setup.Slots = {{0, plugged}};
        FRack = std::make_unique<usbtests::TUSBRackAmplStation>(setup);
        // Reads the whole description, changes just the isolation flag and writes it back, so the
        // other descriptor fields keep what the simulated rack put there.
        devices::TRUVARED_CustomDescription description = FRack->Memory().RUVARED_CustomDesc();
        devices::TKVDadezMemoryModule::SetIsIsolated(description, AIsolated);
        FRack->Memory().SetCustomDescription(description);
        devices::TKVAmplStatusStruc& record = Record();
        // The default completion resistances are set before AChange runs, so that a test can
        // replace them, as the 1000 Ohm case does. The module is created last, when both edits are
        // already in the record.
        record.BROhms = {120, 350};
        if (AChange)
            AChange(record);
        return FRack->NewModule<T>(0);
    }
    // Gives a reference into the live record of the first master amplifier, not a copy. The tests
    // seed it and read it again after storing; a reference kept from before the next Module call
    // would point into a rack that is gone.
    devices::TKVAmplStatusStruc& Record() { return *FRack->AmplBus()->MasterAmplList()[0]->AmplStrucPtr(); }

    std::unique_ptr<usbtests::TUSBRackAmplStation> FRack;
};

// ---- High speed: plans

TEST_F(OrbenHSSTGModulesTest, Type14AdjustmentPlan)
{
    const auto module = Module<TOrbenHSSTGModule>(14);
    module->PrepareModule(csAdjustment);
    // The references are 80 percent of the ranges: 40 on the 50 V range, 0.016 on the 0.02 V
    // range. The two DAC steps run on ranges 3 and 4, and the four excitation currents fall into
    // two pairs, 1 with 9 and 17 with 44.
    HSSTGExpectListing(HSSTGListing(*module),
                       {"AI r0 c0 1000000 40", "AI r1 c0 1000000 16", "AI r2 c0 1000000 8", "AI r3 c0 1000000 4",
                        "AI r4 c0 1000000 1.6", "AI r5 c0 1000000 0.8", "AI r6 c0 1000000 0.32",
                        "AI r7 c0 1000000 0.16", "AI r8 c0 1000000 0.08", "AI r9 c0 1000000 0.032",
                        "AI r10 c0 1000000 0.016", "DAC r3 c0 1000000 0200/d000", "DAC r4 c0 1000000 4f00/b100",
                        "ExcV c0 1 0.05/0.002 int", "ExcV c0 15 0.05/0.002 int", "ExcI 1 0/0 warm 3000/5000/10",
                        "ExcI 9 0/0", "ExcI 17 0/0 warm 3000/10000/44", "ExcI 44 0/0", "BR r0 c0 R120 5V 120",
                        "BR r0 c0 R350 4V 350", "CMRSet r0 c0 20000 10V"});
    EXPECT_EQ(module->ProcedureVersion(), QStringLiteral("4.4"));
    // Element 0 belongs to the upper current range and element 1 to the lower one, so the pairs
    // are 17 to 44 mA and 1 to 9 mA. The stored excitation-current factors use the same index.
    EXPECT_EQ(module->LowA, (std::array<std::int32_t, 2>{17, 1}));
    EXPECT_EQ(module->HighA, (std::array<std::int32_t, 2>{44, 9}));
    for (const auto& item : module->Tests())
        if (auto* test = dynamic_cast<TAITest*>(item.get())) {
            // The limits are read after an explicit call for the test in hand. They are negative
            // because the stored gain factors of this module are negative; the store test uses
            // -1.1 and beyond.
            module->InitAdjustmentGainLimits(*test);
            EXPECT_FLOAT_EQ(test->MeasGroup().ExpectedAdjustmentGainMin, -1.15f);
            EXPECT_FLOAT_EQ(test->MeasGroup().ExpectedAdjustmentGainMax, -1.05f);
        }
}

TEST_F(OrbenHSSTGModulesTest, Type14CheckPlanWithoutAHighFrequencyCalibrator)
{
    // No instrument set registered: no calibrator to ask.
    const auto module = Module<TOrbenHSSTGModule>(14);
    // Here the module is built on a rack but has no calibrator to ask, and the expected list is
    // the one without the 990000 points. An absent calibrator thus counts as one that does not
    // reach the highest frequencies.
    module->PrepareModule(csCheck);
    const QStringList listing = HSSTGListing(*module);
    HSSTGExpectListing(listing, HSSTGType14Check(false));
    EXPECT_EQ(module->ProcedureVersion(), QStringLiteral("4.10"));
    EXPECT_EQ(HSSTGKind(listing, QStringLiteral("AI")).size(), 22);
    EXPECT_EQ(HSSTGKind(listing, QStringLiteral("NF")).size(), 8);
}

TEST_F(OrbenHSSTGModulesTest, Type14CheckPlanVariantsOfTheRecord)
{
    // Front version 1 is sub-module 4 (a counter), front 3 sub-module 11 (a single-line counter).
    const struct {
        const char* Name;
        std::uint32_t HWVersion;
        bool Counter;
        bool SingleLine;
    } counters[] = {{"sub-module 4", 0x01000001u, true, false},
                    {"sub-module 11", 0x01000003u, true, true},
                    {"sub-module 2", 0x01000000u, false, false}};
    for (const auto& c : counters) {
        SCOPED_TRACE(c.Name);
        const auto module = Module<TOrbenHSSTGModule>(14, c.HWVersion);
        module->PrepareModule(csCheck);
        const QStringList listing = HSSTGListing(*module);
        // The last excitation current serves as the anchor for the order checks. indexOf gives -1
        // when the line is absent, so the assertion has to come before the index is used.
        const qsizetype current = listing.indexOf(QStringLiteral("ExcI 44 0.5/0.05"));
        ASSERT_GE(current, 0);
        // The counter tests come right after the excitation currents, before the low-pass tests;
        // a single-line counter has no supply tests.
        EXPECT_EQ(listing.value(current + 1) == QStringLiteral("Counter c0"), c.Counter && c.SingleLine);
        // Presence is checked apart from position: sub-module 4 has a counter too, but there other
        // tests stand between the last current and the counter line, so the adjacency check above
        // expects false for it.
        EXPECT_EQ(listing.contains(QStringLiteral("Counter c0")), c.Counter);
        if (c.Counter) {
            EXPECT_LT(listing.indexOf(QStringLiteral("Counter c0")), listing.indexOf(HSSTGLowPass(false).front()));
        }
    }
    // A stored first completion resistance of 1000 Ohm: the 1000 Ohm test on range 0 in place of
    // the 120 Ohm quarter bridge.
    const auto module = Module<TOrbenHSSTGModule>(14, 0x01000000u, false, [](devices::TKVAmplStatusStruc& ARecord) {
        ARecord.BROhms[0] = 1000;
    });
    module->PrepareModule(csCheck);
    // The 1000 Ohm test shows the word "Q350" because the line prints the bridge mode; the
    // resistance after it tells the two apart. It also measures less: "-B---" is the balanced
    // reading alone, without debalanced, shunt or short readings.
    EXPECT_EQ(HSSTGKind(HSSTGListing(*module), QStringLiteral("Bridge")),
              QStringList({"Bridge r7 c0 Full sub0 120 2.5V VBDS-", "Bridge r7 c0 Half sub0 350 2.5V VBDS-",
                           "Bridge r0 c0 Q350 sub0 1000 2.5V -B---", "Bridge r7 c0 Q350 sub0 350 2.5V -BDSX"}));
}

TEST_F(OrbenHSSTGModulesTest, Type14PreparationFollowsTheRackIsolation)
{
    const struct {
        const char* Name;
        bool Isolated;
        std::int32_t InputType;
        instruments::TShortType Short;
    } cases[] = {{"grounded rack", false, 1, instruments::stNoGnd}, {"isolated rack", true, 0, instruments::stStandard}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        const auto module = Module<TOrbenHSSTGModule>(14, 0x01000000u, c.Isolated);
        // The isolation flag is read back through the module, which shows that the descriptor edit
        // made by the fixture reached it before the plan is prepared.
        EXPECT_EQ(module->NeedsGroundedCalibrator(), c.Isolated);
        module->PrepareModule(csCheck);
        // Counts the tests that were looked at. If the cast matched nothing, the checks inside the
        // loop would pass without having run; the final count of 22 rules that out.
        int ai = 0;
        for (const auto& item : module->Tests()) {
            if (auto* test = dynamic_cast<TAITest*>(item.get())) {
                ++ai;
                EXPECT_EQ(test->InputTypeIndex(), c.InputType);
                EXPECT_EQ(test->ShortType(), c.Short);
                // True for ranges 0, 1 and 2, the 50, 20 and 10 V ranges, and false from the 5 V
                // range on.
                EXPECT_EQ(test->SkipInternalShort, test->RangeIndex() < 3) << test->RangeIndex();
                // The high-speed base puts every analog input test on the 100 kHz filter.
                EXPECT_EQ(test->LPFilterIndex(), 1);
            }
        }
        EXPECT_EQ(ai, 22);
    }
}

TEST_F(OrbenHSSTGModulesTest, Type14ISO17025PlanAndLimits)
{
    // Two modules without an amplifier status: the first answers the questions about limits
    // further down, the second holds the ISO 17025 plan. Neither needs the simulated rack.
    TOrbenHSSTGModule module(nullptr);
    TOrbenHSSTGModule iso(nullptr);
    iso.PrepareISO17025Check();
    EXPECT_EQ(iso.ProcedureVersion(), QStringLiteral("1.0"));
    const QStringList listing = HSSTGListing(iso);
    // An assertion, because the lines below index the list. The size is 11 ranges at two rates, so
    // entry 10 is the last range at 600000 and the final entry is the same range at 1000000. The
    // references are 98 percent of the range, 49 on 50 V.
    ASSERT_EQ(listing.size(), 22);
    EXPECT_EQ(listing.front(), QStringLiteral("ISO r0 c0 600000 49"));
    EXPECT_EQ(listing[10], QStringLiteral("ISO r10 c0 600000 0.0196"));
    EXPECT_EQ(listing.back(), QStringLiteral("ISO r10 c0 1000000 0.0196"));

    const struct {
        std::int32_t Range;
        const char* Name;
        // The four drift limits fit 40 times the range in volts plus 2: 50 x 40 + 2 = 2002, 10 x
        // 40 + 2 = 402, 5 x 40 + 2 = 202 and 0.02 x 40 + 2 = 2.8.
        double Relative, Absolute, OffsetDrift;
    } limits[] = {{0, "50V", 0.05, 0.01, 2002}, {2, "10V", 0.05, 0.006, 402}, {3, "5V", 0.03, 0.00201, 202},
                  {10, "0.02V", 0.03, 0.000018, 2.8}};
    for (const auto& l : limits) {
        SCOPED_TRACE(l.Range);
        EXPECT_EQ(module.GetRangeName(l.Range), QString::fromLatin1(l.Name));
        double relative = 0;
        double absolute = 0;
        module.GetAITolerance(l.Range, 1000000, relative, absolute);
        EXPECT_DOUBLE_EQ(relative, l.Relative);
        EXPECT_NEAR(absolute, l.Absolute, 1e-12);
        EXPECT_NEAR(module.GetMaxAIOffsetDrift(l.Range), l.OffsetDrift, 1e-9);
    }
    // One past the last range: the module answers with an empty name instead of failing. Range 10
    // is the highest with a name in the table above.
    EXPECT_EQ(module.GetRangeName(11), QString());
    double typical = 0;
    double maxError = 0;
    module.GetNoiseFloorLimit(1, 0, typical, maxError);
    EXPECT_DOUBLE_EQ(typical, 999);
    EXPECT_DOUBLE_EQ(maxError, 3.0);
    EXPECT_TRUE(module.SupportsInternalExcitationCheck(5));
}

// The calibrator of the station answers whether it reaches the highest test frequencies.
class OrbenHSSTGHighFrequencyCalibrator : public procedure::proceduretests::MarokinRoutineStation {
protected:
    // Set in the constructor, which googletest runs before SetUp, so the model is already in place
    // when the station is set up for a test.
    OrbenHSSTGHighFrequencyCalibrator() { FCalibratorModel = QStringLiteral("5720A"); }
};
using OrbenHSSTGStandardCalibrator = procedure::proceduretests::MarokinRoutineStation;

TEST_F(OrbenHSSTGHighFrequencyCalibrator, Type14WideBandLowPassTestsGetTheirThirdPoint)
{
    // The module has no amplifier status, so the difference between this test and the next comes
    // from the station's calibrator alone. Only the low-pass lines are compared; the rest of the
    // plan is covered by the rack tests.
    TOrbenHSSTGModule module(nullptr);
    module.PrepareCheck();
    EXPECT_EQ(HSSTGKind(HSSTGListing(module), QStringLiteral("LP")), HSSTGLowPass(true));
}

TEST_F(OrbenHSSTGStandardCalibrator, Type14WideBandLowPassTestsHaveTwoPoints)
{
    // The same steps with the station's default calibrator model. A calibrator is present here,
    // unlike in the rack test, and the third points are still left out.
    TOrbenHSSTGModule module(nullptr);
    module.PrepareCheck();
    EXPECT_EQ(HSSTGKind(HSSTGListing(module), QStringLiteral("LP")), HSSTGLowPass(false));
}

// ---- High speed: adjustment values and warnings

// Finishes an analog input test with readings reference / AGain - AOffset.
void HSSTGFinishAI(TSingleTest& ATest, double AGain, double AOffset = 0)
{
    // A cast to a reference throws std::bad_cast if the test is not an analog input one, so a
    // wrong caller fails at once. The readings satisfy (reading + AOffset) x AGain = reference, so
    // the module must find AGain again: reference 40 with gain -1.1 reads about -36.36. AGain must
    // not be zero.
    auto& test = dynamic_cast<TAnalogMeasurementGroupTest&>(ATest);
    for (TASingleMeasurement& point : test.MeasGroup().SingleMeasurements)
        point.MeasuredValue = point.Reference / AGain - AOffset;
    ATest.SetTestStatus(tsDone);
}

void HSSTGDone(TSingleTest& ATest)
{
    // Marks a test as both finished and passed, for kinds whose measured values the tests write
    // directly into the fields. A test left without this call stands for one that was not carried
    // out.
    ATest.SetTestStatus(tsDone);
    ATest.SetTestResult(trPass);
}

// Returns the first match in plan order, or null when there is none, so callers assert on the
// result before using it. T has to be named at the call, since it cannot be deduced from a lambda.
template <class T>
T* HSSTGFind(const TDeviceModule& AModule, const std::function<bool(const T&)>& AWhich)
{
    for (const auto& item : AModule.Tests())
        if (auto* test = dynamic_cast<T*>(item.get()); test != nullptr && AWhich(*test))
            return test;
    return nullptr;
}

TEST_F(OrbenHSSTGModulesTest, Type14StoresElevenRangesInTheFourByThreeTable)
{
    const auto module = Module<TOrbenHSSTGModule>(14);
    module->PrepareModule(csAdjustment);
    // The sevens and nines are markers no computed gain comes near. A field that still holds one
    // after the store was not written.
    for (auto& row : Record().RFactor)
        row = {7, 7, 7};
    Record().RSRDif = {9, 9};
    // Range r finished with the gain -1.1 - r / 100, except range 6.
    for (const auto& item : module->Tests())
        if (auto* ai = dynamic_cast<TAITest*>(item.get()); ai != nullptr && ai->RangeIndex() != 6)
            HSSTGFinishAI(*ai, -1.1 - ai->RangeIndex() / 100.0);
    module->StoreAdjustmentResults();
    // Row range mod 4, column range div 4; [2][1] is range 6, [3][2] would be range 11.
    const float expected[4][3] = {{-1.10f, -1.14f, -1.18f}, {-1.11f, -1.15f, -1.19f}, {-1.12f, 7, -1.20f},
                                  {-1.13f, -1.17f, 7}};
    for (std::size_t r = 0; r < 4; ++r)
        for (std::size_t c = 0; c < 3; ++c)
            EXPECT_NEAR(Record().RFactor[r][c], expected[r][c], 1e-6) << r << "," << c;
    // Rate differences are not stored for this module, in contrast to the two-channel one below,
    // so both markers must survive.
    EXPECT_EQ(Record().RSRDif, (std::array<float, 2>{9, 9}));

    // Range 12 would go to row 0, column 3, just past the three columns of the table. Storing has
    // to refuse it with ERangeError instead of writing beside the array.
    HSSTGFinishAI(module->AddAITest(12, 1000000, 0.8, 0), 1.0);
    EXPECT_THROW(module->StoreAdjustmentResults(), core::ERangeError);
}

TEST_F(OrbenHSSTGModulesTest, Type14StoresDACExcitationAndBridgeValues)
{
    // Bridge resistances without an internal load: the real current is V / R x 1000 + V / 200 mA.
    const double real5 = 5.0 / 120 * 1000 + 5.0 / 200;
    // The two real currents are about 41.692 mA at 5 V and 11.449 mA at 4 V. Shifting both
    // readings by the same -0.1 leaves their difference unchanged, so the slope is 1 and the whole
    // error ends up in the offset.
    const double real4 = 4.0 / 350 * 1000 + 4.0 / 200;
    const struct {
        const char* Name;
        std::uint32_t HWVersion;
        // Readings of the 1 and 15 V tests and their read-backs; bridge measured current offsets.
        std::optional<double> Exc1, Exc15, Int1, Int15;
        // An empty optional means that the test is not finished. With one shift given and the
        // other empty, the straight line has one point and the stored current pair must stay as it
        // was.
        std::optional<double> BRShift5, BRShift4;
        // Volts reached at the second DAC point on the 2 V range; the 5 V range gets twice as
        // much. Empty leaves both DAC tests untouched, a NaN makes them fail.
        std::optional<double> DAC3Step;
        float ExcVFactor, ExcVOffset;
        std::int16_t BRVolFactor, BRVolOffset, BRCurrentFactor, BRCurrentOffset;
        // Expected DAC factors for the rows in which no valid DAC reading exists. The zeros in the
        // first rows are not compared, since those rows compute their expectation from the codes.
        float DAC0, DAC1;
    } cases[] = {
        // 14 / (15 - 1) = 1, (1 - 1 x 1) / 1 = 0; read-backs of half the voltage: k = 2, 1 / k = 0.5
        // rounds to 0 (halves to even), o = 15 - 2 x 7.5 = 0. Measured currents 0.1 mA low: k = 1,
        // 10 / k = 10, o = 0.1 mA -> 10000.
        {"all read, PCB 0", 0x01000000u, 1.0, 15.0, 0.5, 7.5, -0.1, -0.1, 1.0, 1.0f, 0.0f, 0, 0, 10, 10000, 0, 0},
        // PCB 4 divides the bridge-current offset by 10.
        {"all read, PCB 4", 0x01040000u, 1.0, 15.0, 0.5, 7.5, -0.1, -0.1, 1.0, 1.0f, 0.0f, 0, 0, 10, 1000, 0, 0},
        // 14 / (14.5 - 0.5) = 1, offset (1 - 0.5) / 1; read-backs 3 and 17: k = 1, o = -2.5 outside 16 bits.
        {"shifted", 0x01000000u, 0.5, 14.5, 3, 17, {}, {}, {}, 1.0f, 0.5f, 1000, 0, 3, 4, 5, 6},
        {"equal readings", 0x01000000u, 5.0, 5.0, 5, 5, {}, {}, {}, 1.0f, 0.0f, 1000, 0, 3, 4, 5, 6},
        // Nothing at 15 V: every excitation and bridge-voltage value stays.
        {"no 15 V reading", 0x01000000u, 1.0, {}, 1, {}, {}, -0.1, {}, 0.98f, 0.01f, 1, 2, 3, 4, 5, 6},
        // A DAC reading that got no samples fails its test and leaves both stored DAC factors.
        {"DAC reading without samples", 0x01000000u, 1.0, 15.0, 0.5, 7.5, -0.1, -0.1,
         std::numeric_limits<double>::quiet_NaN(), 1.0f, 0.0f, 0, 0, 10, 10000, 5, 6},
    };
    // Two rows show the fallback. Equal readings have no slope, so the excitation pair becomes 1
    // and 0 and the bridge-voltage pair 1000 and 0. An offset that does not fit 16 bits also gives
    // 1000 and 0, while the excitation pair beside it is still computed. Neither case keeps the
    // old bridge-voltage values.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        const auto module = Module<TOrbenHSSTGModule>(14, c.HWVersion);
        // Taken after Module, which has just built a new rack with a new record. Every field gets
        // different numbers in its two elements, so a write to the wrong element or a value that
        // was kept can be told from a computed one.
        devices::TKVAmplStatusStruc& record = Record();
        record.ExcVFactor = {0.98f, 0.5f};
        record.ExcVOffset = {0.01f, 0.5f};
        record.BRVolFactor = {1, 11};
        record.BRVolOffset = {2, 12};
        record.BRCurrentFactor = {3, 13};
        record.BRCurrentOffset = {4, 14};
        record.BRDACOffsetFactor = {5, 6};
        module->PrepareModule(csAdjustment);
        for (const auto& item : module->Tests()) {
            if (auto* v = dynamic_cast<TExcitationVoltageTest*>(item.get())) {
                const bool one = v->Reference == 1;
                const auto& reading = one ? c.Exc1 : c.Exc15;
                const auto& internal = one ? c.Int1 : c.Int15;
                // Skipping here leaves the test neither measured nor done, which is how the row
                // without a 15 V reading blocks the excitation and bridge-voltage values.
                if (!reading)
                    continue;
                v->MeasuredValue = *reading;
                v->InternalCheck().MeasuredValue = internal.value_or(0);
                HSSTGDone(*v);
            } else if (auto* br = dynamic_cast<TBridgeResistanceTest*>(item.get())) {
                const bool five = br->ExcitationV == 5;
                const auto& shift = five ? c.BRShift5 : c.BRShift4;
                if (!shift)
                    continue;
                // The voltage is measured exactly at its nominal value, so the shift added to the
                // current is the only error the module can find.
                br->MeasuredExcV = br->ExcitationV;
                br->MeasuredCurrent = (five ? real5 : real4) + *shift;
                HSSTGDone(*br);
            } else if (auto* dac = dynamic_cast<TDACOffsetTest*>(item.get())) {
                if (!c.DAC3Step)
                    continue;
                // Codes 0x0200 .. 0xD000 over 2 V on the 5 V range; 0x4F00 .. 0xB100 over 1 V on 2 V.
                dac->FinishDACOffsetTest(0, 0);
                // The first point is 0 V and the second the full step: with a step of 1.0 that is
                // 2 V on range 3 and 1 V on range 4, so both ranges get a slope that follows from
                // their codes.
                dac->FinishDACOffsetTest(1, dac->RangeIndex() == 3 ? 2 * *c.DAC3Step : *c.DAC3Step);
                if (std::isfinite(*c.DAC3Step)) {
                    HSSTGDone(*dac);
                } else {
                    // Drives the module's own finishing step with no samples and a NaN instead of
                    // setting the result by hand. The assertion makes sure the test really failed;
                    // otherwise the check that the DAC factors stay would prove nothing.
                    dac->SetSamplesCount(-1);
                    dac->FinishTest(*c.DAC3Step);
                    ASSERT_EQ(dac->TestResult(), trFail);
                }
            }
        }
        // The rows include equal readings, an offset outside 16 bits and a failed DAC test.
        // Storing has to cope with each of them without an exception, since the remaining values
        // must still be written.
        EXPECT_NO_THROW(module->StoreAdjustmentResults());
        const devices::TKVAmplStatusStruc stored = Record();
        EXPECT_FLOAT_EQ(stored.ExcVFactor[0], c.ExcVFactor);
        EXPECT_FLOAT_EQ(stored.ExcVOffset[0], c.ExcVOffset);
        EXPECT_EQ(stored.BRVolFactor[0], c.BRVolFactor);
        EXPECT_EQ(stored.BRVolOffset[0], c.BRVolOffset);
        EXPECT_EQ(stored.BRCurrentFactor[0], c.BRCurrentFactor);
        EXPECT_EQ(stored.BRCurrentOffset[0], c.BRCurrentOffset);
        // Worked through, the codes span 52736 and 25088 steps, which gives factors of about
        // 4.0234 for the 5 V range and 1.5313 for the 2 V range.
        if (c.DAC3Step && std::isfinite(*c.DAC3Step)) {
            // (0xD000 - 0x0200) / 2 V / 32768 x 5 V and (0xB100 - 0x4F00) / 1 V / 32768 x 2 V.
            EXPECT_NEAR(stored.BRDACOffsetFactor[0], (0xD000 - 0x0200) / 2.0 / 32768 * 5, 1e-4);
            EXPECT_NEAR(stored.BRDACOffsetFactor[1], (0xB100 - 0x4F00) / 1.0 / 32768 * 2, 1e-4);
        } else {
            EXPECT_FLOAT_EQ(stored.BRDACOffsetFactor[0], c.DAC0);
            EXPECT_FLOAT_EQ(stored.BRDACOffsetFactor[1], c.DAC1);
        }
        // Element 1 belongs to no channel of the module.
        EXPECT_FLOAT_EQ(stored.ExcVFactor[1], 0.5f);
        EXPECT_EQ(stored.BRVolFactor[1], 11);
    }
}

TEST_F(OrbenHSSTGModulesTest, Type14ExcitationCurrentFactorsKeepARangeWithAMissingPoint)
{
    const auto module = Module<TOrbenHSSTGModule>(14);
    // The first index is the channel and the second the current range. Both ranges get their own
    // start values, so the test can tell a kept range from a written one.
    Record().ExcmAFactor[0] = {0.11f, 1.1f};
    Record().ExcmAOffset[0] = {0.2f, 0.3f};
    module->PrepareModule(csAdjustment);
    // Range 1 at 1 and 9 mA read 1.5 and 9.5; range 0 at 17 mA read 16, its 44 mA test unfinished.
    const std::vector<std::pair<double, double>> readings = {{1, 1.5}, {9, 9.5}, {17, 16}};
    for (const auto& [reference, reading] : readings) {
        // Looks the test up by its reference instead of its position, so a changed plan order does
        // not put a reading into the wrong test.
        auto* test = HSSTGFind<TExcitationCurrentTest>(
            *module, [&](const TExcitationCurrentTest& ATest) { return ATest.Reference == reference; });
        ASSERT_NE(test, nullptr);
        test->MeasuredValue = reading;
        HSSTGDone(*test);
    }
    // At this point the upper range has one of its two readings. The lower range must be stored
    // all the same: the ranges are handled independently.
    module->StoreAdjustmentResults();
    // Range 1: (9 - 1) / (9.5 - 1.5) = 1; offset 1 / 1 - 1.5 = -0.5. Range 0 keeps its values.
    EXPECT_FLOAT_EQ(Record().ExcmAFactor[0][1], 1.0f);
    EXPECT_FLOAT_EQ(Record().ExcmAOffset[0][1], -0.5f);
    EXPECT_FLOAT_EQ(Record().ExcmAFactor[0][0], 0.11f);
    EXPECT_FLOAT_EQ(Record().ExcmAOffset[0][0], 0.2f);

    // With the 44 mA point read 43: ((44 - 17) / 10) / (43 - 16) = 0.1; offset 1.7 / 0.1 - 16 = 1.
    auto* high = HSSTGFind<TExcitationCurrentTest>(*module, [](const TExcitationCurrentTest& ATest) {
        return ATest.Reference == 44;
    });
    ASSERT_NE(high, nullptr);
    // The upper range carries an extra division by 10 in its factor. Check: (43 + 1) x 0.1 = 4.4
    // and (16 + 1) x 0.1 = 1.7, a tenth of 44 and 17 mA.
    high->MeasuredValue = 43;
    HSSTGDone(*high);
    // Storing a second time on the same module works from the current state of the tests, so the
    // reading added since then completes the upper range.
    module->StoreAdjustmentResults();
    EXPECT_NEAR(Record().ExcmAFactor[0][0], 0.1, 1e-7);
    EXPECT_NEAR(Record().ExcmAOffset[0][0], 1.0, 1e-5);
}

TEST_F(OrbenHSSTGModulesTest, Type14ShuntWarnings)
{
    const struct {
        const char* Name;
        // The number and the values are checked separately. In the last row both resistances are
        // right and just the count is wrong, which gives the one message about the number.
        std::uint8_t Count;
        float First, Second;
        QStringList Expected;
    } cases[] = {
        {"both right", 2, 59880.0f, 175000.0f, {}},
        {"second one Ohm short", 2, 59880.0f, 174999.0f, {"Shunt 2 is 174999 Ohm (should be 175000 Ohm)."}},
        {"one shunt", 1, 59880.0f, 175000.0f, {"Different number of shunts configured."}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        const auto module = Module<TOrbenHSSTGModule>(14, 0x01000000u, false, [&](devices::TKVAmplStatusStruc& ARecord) {
            ARecord.NoOfIntShunts = c.Count;
            // The third resistance is filled in as well but belongs to no expected message: the
            // first row has 1000 Ohm there and must stay without a warning.
            ARecord.IntShunts = {c.First, c.Second, 1000.0f};
        });
        QStringList lines;
        module->GetUserWarnings(lines);
        EXPECT_EQ(lines, c.Expected);
    }
}

// ---- High density

// Type 9 at hardware major version 1 is calibration version 1, at major version 2 version 2; front
// version 7 is the shuntless sub-module 32.
constexpr std::uint32_t HDSTGSVersion1 = 0x01000000u;
constexpr std::uint32_t HDSTGSVersion2 = 0x02000000u;
constexpr std::uint32_t HDSTGSShuntless = 0x02000007u;

TEST_F(OrbenHSSTGModulesTest, Type9AdjustmentRatesFollowTheCalibrationVersion)
{
    const auto oneChannel = [](int AChannel, const char* ALow, const char* ASecond, bool AInternal) {
        // A template with three place marks: channel, low rate and second rate. Range 0 appears
        // twice, once per rate, because the ratio of its two gains is what gets stored as the rate
        // difference.
        QStringList lines = {QStringLiteral("AI r0 c%1 %2 8"), QStringLiteral("AI r0 c%1 %3 8"),
                             QStringLiteral("AI r1 c%1 %2 0.8"), QStringLiteral("AI r2 c%1 %2 0.08"),
                             QStringLiteral("AI r3 c%1 %2 0.008")};
        // Only the channel goes through arg. The rates are put in by text replacement, which does
        // nothing on lines without the third mark.
        for (QString& line : lines)
            line = line.arg(AChannel).replace(QStringLiteral("%2"), QLatin1String(ALow)).replace(QStringLiteral("%3"), QLatin1String(ASecond));
        const QString in = AInternal ? QStringLiteral(" int") : QString();
        lines << QStringLiteral("ExcV c%1 1 0.05/0.002").arg(AChannel) + in
              << QStringLiteral("ExcV c%1 5 0.05/0.002").arg(AChannel) + in;
        // The bridge resistance tests come with the excitation read-backs, so the same flag
        // switches both; version 1 has neither.
        if (AInternal)
            lines << QStringLiteral("BR r0 c%1 R120 5V 120").arg(AChannel)
                  << QStringLiteral("BR r0 c%1 R350 1V 350").arg(AChannel);
        return lines;
    };
    const struct {
        const char* Name;
        std::uint32_t HWVersion;
        std::int32_t Low;
        QStringList Expected;
        // Version 1 expects zeros, so no gain limits are set there. In version 2 the second
        // channel is inverted: 1.1 to 1.2 becomes -1.2 to -1.1, with the smaller number still as
        // the minimum.
        float GainMin0, GainMax0, GainMin1, GainMax1;
    } cases[] = {
        {"version 1", HDSTGSVersion1, 100, oneChannel(0, "100", "25000", false) + oneChannel(1, "100", "25000", false),
         0, 0, 0, 0},
        {"version 2", HDSTGSVersion2, 1000,
         oneChannel(0, "1000", "18000", true) + oneChannel(1, "1000", "18000", true), 1.1f, 1.2f, -1.2f, -1.1f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        const auto module = Module<TOrbenHDSTGSModule>(9, c.HWVersion);
        module->PrepareModule(csAdjustment);
        HSSTGExpectListing(HSSTGListing(*module), c.Expected);
        EXPECT_EQ(module->ProcedureVersion(), QStringLiteral("4.0"));
        EXPECT_EQ(module->FLowAICalSamplerate, c.Low);
        for (const auto& item : module->Tests())
            if (auto* test = dynamic_cast<TAITest*>(item.get())) {
                module->InitAdjustmentGainLimits(*test);
                const bool second = test->ModuleChIndex() == 1;
                EXPECT_FLOAT_EQ(test->MeasGroup().ExpectedAdjustmentGainMin, second ? c.GainMin1 : c.GainMin0);
                EXPECT_FLOAT_EQ(test->MeasGroup().ExpectedAdjustmentGainMax, second ? c.GainMax1 : c.GainMax0);
            }
    }
}

// The check plan of one channel of a type 9, written from its procedure description.
QStringList HSSTGType9Check(int AChannel, bool AVersion1, bool AShuntless)
{
    // Rows are ranges and columns are rates, while the loops below run the rates outside. The
    // lines therefore walk down a column: 105, 105, 100, 82 at 2000, then the next column at
    // 10000.
    const double noise[4][4] = {{105, 105, 104, 101}, {105, 104, 101, 98}, {100, 95, 88, 85}, {82, 75, 69, 66}};
    QStringList lines = {"AI r0 c%1 2000 9.8",    "AI r0 c%1 10000 9.8", "AI r1 c%1 10000 0.98",
                         "AI r2 c%1 10000 0.098", "AI r3 c%1 10000 0.0098", "AI r0 c%1 50000 9.8",
                         "AI r0 c%1 100000 9.8",  "AI r0 c%1 200000 9.8"};
    const int rates[] = {2000, 10000, 50000, 100000};
    // The channel mark is written as %4 so that the three arg calls fill range, rate and noise
    // first. It is then renamed to %1, the mark the last loop fills for all lines. The 4 after the
    // slash is the error limit itself, not a mark.
    for (int i = 0; i < 4; ++i)
        for (int r = 0; r < 4; ++r)
            lines << QStringLiteral("NF r%1 c%4 %2 lp0 %3/4").arg(r).arg(rates[i]).arg(noise[r][i]).replace(
                QStringLiteral("%4"), QStringLiteral("%1"));
    if (!AShuntless)
        lines << "TEDS c%1";
    // Both variants test the same frequencies on the same two filters; they differ in the expected
    // levels and, for the first filter, most clearly at 50000: -1.5 against -0.3.
    if (AVersion1)
        lines << "LP r0 c%1 200000 lp0 cut100000 in3 10000/0/0.5 50000/-1.5/1 95000/-14.5/1"
              << "LP r0 c%1 200000 lp1 cut5000 in3 500/0/0.5 5000/-3/1 50000/-41/1.5";
    else
        lines << "LP r0 c%1 200000 lp0 cut100000 in3 10000/0/0.5 50000/-0.3/1 95000/-10.3/1"
              << "LP r0 c%1 200000 lp1 cut5000 in3 500/0/0.5 5000/-3/1 50000/-40/1.5";
    const QString in = AVersion1 ? QString() : QStringLiteral(" int");
    lines << "ExcV c%1 1 0.05/0.002" + in << "ExcV c%1 2.5 0.05/0.002" + in << "ExcV c%1 5 0.05/0.002" + in
          << "ExcV c%1 10 0.05/0.002" + in << "ExcVLoad c%1 10";
    // Without shunts the quarter bridges disappear altogether, and the full and half bridges lose
    // their shunt reading: "VBD--" in place of "VBDS-". The TEDS line above is missing for this
    // variant too.
    if (AShuntless) {
        lines << "Bridge r2 c%1 Full sub0 120 2.5V VBD--" << "Bridge r2 c%1 Half sub0 350 2.5V VBD--";
    } else {
        lines << "Bridge r2 c%1 Full sub0 120 2.5V VBDS-" << "Bridge r2 c%1 Half sub0 350 2.5V VBDS-"
              << "Bridge r2 c%1 Q120 sub0 120 2.5V -BDS-" << "Bridge r2 c%1 Q350 sub0 350 2.5V -BDSX";
    }
    if (!AVersion1)
        lines << "BR r0 c%1 R120 5V 120" << "BR r0 c%1 R350 1V 350";
    // The lines still carry the mark for the channel, so one pass fills it. A line added without
    // that mark would make arg print a warning and stay unchanged.
    for (QString& line : lines)
        line = line.arg(AChannel);
    return lines;
}

TEST_F(OrbenHSSTGModulesTest, Type9CheckPlans)
{
    const struct {
        const char* Name;
        std::uint32_t HWVersion;
        bool Version1, Shuntless;
    } cases[] = {{"version 1", HDSTGSVersion1, true, false},
                 {"version 2", HDSTGSVersion2, false, false},
                 {"shuntless sub-module 32", HDSTGSShuntless, false, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        const auto module = Module<TOrbenHDSTGSModule>(9, c.HWVersion);
        EXPECT_EQ(module->IsShuntlessVariant(), c.Shuntless);
        module->PrepareModule(csCheck);
        // Channel 0 is planned completely before channel 1 begins; a plan that alternated between
        // the channels would fail here even with the same tests.
        HSSTGExpectListing(HSSTGListing(*module), HSSTGType9Check(0, c.Version1, c.Shuntless) +
                                                      HSSTGType9Check(1, c.Version1, c.Shuntless));
        EXPECT_EQ(module->ProcedureVersion(), QStringLiteral("4.9"));
        if (c.Shuntless) {
            // The full and half bridges of the shuntless variant allow 2.5 times the voltage error.
            TOrbenHDSTGSModule reference(nullptr);
            // A module without an amplifier status gives the ordinary plan, so its bridges serve
            // as the measure for the wider limits.
            reference.PrepareCheck();
            // The condition accepts everything, so this is the first bridge of the plan, the full
            // bridge of channel 0. The other module gives the same one, which makes the two widths
            // comparable.
            const auto* wide = HSSTGFind<TBridgeTest>(*module, [](const TBridgeTest& T) { return true; });
            const auto* normal = HSSTGFind<TBridgeTest>(reference, [](const TBridgeTest& T) { return true; });
            ASSERT_TRUE(wide != nullptr && normal != nullptr);
            const double normalWidth = normal->VoltageTest().MaxVal - normal->VoltageTest().MinVal;
            EXPECT_NEAR(wide->VoltageTest().MaxVal - wide->VoltageTest().MinVal, 2.5 * normalWidth, 1e-9 * normalWidth);
            // With a width of zero the comparison above would hold for every factor, so the test
            // also asks for a real band.
            EXPECT_NE(normalWidth, 0);
        }
    }
}

TEST_F(OrbenHSSTGModulesTest, Type9ISO17025Plan)
{
    TOrbenHDSTGSModule module(nullptr);
    module.PrepareISO17025Check();
    // The same ranges and rates as the analog inputs of the check plan, in the same order and with
    // the same first references; the word "ISO" shows that the other test type is used.
    const QStringList one = {"ISO r0 c%1 2000 9.8",     "ISO r0 c%1 10000 9.8",  "ISO r1 c%1 10000 0.98",
                             "ISO r2 c%1 10000 0.098",  "ISO r3 c%1 10000 0.0098", "ISO r0 c%1 50000 9.8",
                             "ISO r0 c%1 100000 9.8",   "ISO r0 c%1 200000 9.8"};
    QStringList expected;
    for (const int channel : {0, 1})
        for (const QString& line : one)
            expected << line.arg(channel);
    EXPECT_EQ(HSSTGListing(module), expected);
    EXPECT_EQ(module.ProcedureVersion(), QStringLiteral("1.0"));
}

TEST_F(OrbenHSSTGModulesTest, Type9StoresPerChannelAndKeepsWhatDidNotFinish)
{
    // Version 2: AI at 1000 and 18000 S/s, excitation with read-backs, bridge resistances.
    const auto module = Module<TOrbenHDSTGSModule>(9, HDSTGSVersion2);
    devices::TKVAmplStatusStruc& record = Record();
    for (auto& row : record.RFactor)
        row = {7, 7, 7};
    // Seeded although the values are expected to be overwritten: a rate difference that still
    // reads 9 would show that the second rate was ignored.
    record.RSRDif = {9, 9};
    record.ExcVFactor = {0.5f, 0.5f};
    record.ExcVOffset = {0.5f, 0.5f};
    record.BRVolFactor = {11, 12};
    record.BRVolOffset = {13, 14};
    module->PrepareModule(csAdjustment);
    for (const auto& item : module->Tests()) {
        const int channel = item->ModuleChIndex();
        if (auto* ai = dynamic_cast<TAITest*>(item.get())) {
            // Channel 1 range 2 does not finish.
            if (channel == 1 && ai->RangeIndex() == 2)
                continue;
            // Channel 1 gets negative gains, in line with the inverted limits of this version.
            // Both of its rates carry the sign, so it cancels in the stored ratio.
            const double sign = channel == 0 ? 1 : -1;
            // The second rate exists on range 0 alone and gets 1.2; the low rate gets 1.15 on
            // range 0 up to 1.18 on range 3. The rate difference is then 1.2 / 1.15, about 1.0435,
            // for both channels.
            HSSTGFinishAI(*ai, sign * (ai->SampleRate() == 18000 ? 1.2 : 1.15 + ai->RangeIndex() / 100.0));
        } else if (auto* v = dynamic_cast<TExcitationVoltageTest*>(item.get())) {
            // Channel 0: 5.0 and 1.0, read back as 10 and 2; channel 1: 4.9 and 0.9 without read-back.
            if (channel == 0) {
                v->MeasuredValue = v->Reference;
                v->InternalCheck().MeasuredValue = 2 * v->Reference;
            } else {
                v->MeasuredValue = v->Reference - 0.1;
                // Switching the read-back off leaves the excitation reading valid but takes away
                // what the bridge-voltage pair is computed from. Channel 1 must therefore get new
                // excitation values and keep its old bridge values.
                v->InternalCheckEnabled = false;
            }
            HSSTGDone(*v);
        }
    }
    module->StoreAdjustmentResults();
    const devices::TKVAmplStatusStruc stored = Record();
    EXPECT_NEAR(stored.RFactor[0][0], 1.15, 1e-6);
    EXPECT_NEAR(stored.RFactor[3][0], 1.18, 1e-6);
    EXPECT_NEAR(stored.RFactor[1][1], -1.16, 1e-6);
    // The unfinished range keeps its marker although its neighbours are stored: one absent test
    // does not hold back the rest of the channel.
    EXPECT_FLOAT_EQ(stored.RFactor[2][1], 7);
    EXPECT_NEAR(stored.RSRDif[0], 1.2 / 1.15, 1e-6);
    EXPECT_NEAR(stored.RSRDif[1], 1.2 / 1.15, 1e-6);
    // 4 / (5 - 1) = 1, offset 0; 4 / (4.9 - 0.9) = 1, offset (1 - 0.9) / 1.
    EXPECT_FLOAT_EQ(stored.ExcVFactor[0], 1.0f);
    EXPECT_FLOAT_EQ(stored.ExcVOffset[0], 0.0f);
    EXPECT_FLOAT_EQ(stored.ExcVFactor[1], 1.0f);
    EXPECT_NEAR(stored.ExcVOffset[1], 0.1, 1e-6);
    // Channel 0: k = (5 - 1) / (10 - 2) = 0.5, 1 / k = 2, o = 5 - 0.5 x 10 = 0. Channel 1 keeps.
    EXPECT_EQ(stored.BRVolFactor[0], 2);
    EXPECT_EQ(stored.BRVolOffset[0], 0);
    EXPECT_EQ(stored.BRVolFactor[1], 12);
    EXPECT_EQ(stored.BRVolOffset[1], 14);
    // Column 2 belongs to no channel.
    EXPECT_FLOAT_EQ(stored.RFactor[0][2], 7);
}

TEST_F(OrbenHSSTGModulesTest, Type9ShuntWarnings)
{
    const struct {
        const char* Name;
        std::uint32_t HWVersion;
        // Here one shunt of 100000 Ohm is expected. The second row breaks both rules and fixes the
        // order of the messages, number first and value second.
        std::uint8_t Count;
        float First;
        QStringList Expected;
    } cases[] = {
        {"one right shunt", HDSTGSVersion1, 1, 100000.0f, {}},
        {"two shunts, first wrong", HDSTGSVersion1, 2, 99999.0f,
         {"Different number of shunts configured.", "Shunt 1 is 99999 Ohm (should be 100000 Ohm)."}},
        {"shuntless without shunts", HDSTGSShuntless, 0, 1.0f, {}},
        {"shuntless with a shunt", HDSTGSShuntless, 1, 100000.0f, {"Number of shunts should be zero."}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        const auto module = Module<TOrbenHDSTGSModule>(9, c.HWVersion, false, [&](devices::TKVAmplStatusStruc& ARecord) {
            // The shuntless case without shunts leaves 1 Ohm in the record and expects no message,
            // so this variant is judged by the count and not by the stored resistances.
            ARecord.NoOfIntShunts = c.Count;
            ARecord.IntShunts = {c.First, 1.0f, 1.0f};
        });
        QStringList lines;
        module->GetUserWarnings(lines);
        EXPECT_EQ(lines, c.Expected);
    }
}

TEST_F(OrbenHSSTGModulesTest, Type9HardwareVersionChange)
{
    const QString text = QStringLiteral("Module major HW version needs to be changed in order to perform adjustment.");
    const struct {
        const char* Name;
        std::uint32_t HWVersion;
        bool Needed;
        bool Text;
    } cases[] = {{"2.2.5.1", 0x02020501u, true, true},
                 {"3.2.5.1", 0x03020501u, false, true},
                 {"2.1.5.1", 0x02010501u, false, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        const auto module = Module<TOrbenHDSTGSModule>(9, c.HWVersion);
        QString answer = QStringLiteral("before");
        EXPECT_EQ(module->GetHWVersionChangeNeeded(answer, false), c.Needed);
        EXPECT_EQ(answer, c.Text ? text : QStringLiteral("before"));
        // With false as the second argument the call just asks; the version in the simulated
        // module must be the one it was built with.
        EXPECT_EQ(FRack->SimBus().Module(0)->HWVersion, c.HWVersion);
    }
    // With the change made: 3.2.5.1 written to the module, and the status read again holds it.
    const auto module = Module<TOrbenHDSTGSModule>(9, 0x02020501u);
    QString answer;
    EXPECT_TRUE(module->GetHWVersionChangeNeeded(answer, true));
    // The major version becomes 3 and the lower three bytes stay: 0x02020501 turns into
    // 0x03020501. The check looks at the simulated module itself, the next one at the status the
    // module read again.
    EXPECT_EQ(FRack->SimBus().Module(0)->HWVersion, 0x03020501u);
    EXPECT_EQ(module->GetAmplStatus()->HWVersion(), QStringLiteral("3.2.5.1"));
    // The change is not repeated: once the module is at major version 3 the same call reports that
    // nothing is needed.
    EXPECT_FALSE(module->GetHWVersionChangeNeeded(answer, true));

    // A module that no longer tells its type after the write: the version is written, the re-read
    // fails.
    const auto silent = Module<TOrbenHDSTGSModule>(9, 0x01020000u);
    // Added after the module has been built, so the fault meets the traffic of the version change
    // and not the reading done while the rack starts.
    FRack->SimBus().AddFault({platform::station::safNoReply, -1, 167, -1, 0});
    try {
        silent->GetHWVersionChangeNeeded(answer, true);
        // Records a failure if the call returns normally; without it a missing exception would go
        // unnoticed, since the catch block would simply not run.
        ADD_FAILURE() << "no exception";
    } catch (const core::Exception& AError) {
        EXPECT_EQ(AError.Message(), QStringLiteral("Error reading module status after adjusting HW version"));
    }
    // The write is not taken back when the re-read fails: major version 1 has become 3 in the
    // module although the caller got an exception. A caller that handles the error must reckon
    // with the new version being in place.
    EXPECT_EQ(FRack->SimBus().Module(0)->HWVersion, 0x03020000u);
}

} // namespace
} // namespace velmora::families::usb
