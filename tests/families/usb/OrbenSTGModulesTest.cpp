// The strain-gauge rack modules: plan listings written from the module's procedure description,
// the store rules as tables of finished tests and record fields, and the shunt warnings.
#include "families/usb/OrbenSTGModules.h"

#include "USBRackAmplStation.h"

#include "amplifiers/KVAmplModule.h"
#include "amplifiers/KVAmplStatus.h"
#include "core/options/CalOptionsUnit.h"
#include "core/runtime/Exception.h"
#include "procedure/AnalogGroupTestsUnit.h"
#include "procedure/AnalogMeasurementGroupTestUnit.h"
#include "procedure/BoardStatusTestsUnit.h"
#include "procedure/BridgeTestsUnit.h"
#include "procedure/FilterTestsUnit.h"
#include "procedure/ISO17025TestsUnit.h"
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
#include <vector>

namespace velmora::families::usb {
namespace {

using namespace procedure;

// Ten significant digits with trailing zeros dropped keep the expected text short: 15.0 prints as
// 15. They also expose single-precision values: 0.9f widened to double prints as 0.8999999762, the
// warm-up current in the STG3 listings.
QString STGNum(double AValue)
{
    return QString::number(AValue, 'g', 10);
}

// One line per test: kind, range, path (M main, S second), rate, first reference or reference,
// tolerance, filters, points and waits as far as the kind has them.
QStringList STGListing(const TDeviceModule& AModule)
{
    // The lines come in the order of the module's test list, one line for each test, so a
    // comparison of listings also checks the order of the plan. dynamic_cast also matches derived
    // classes, so when a kind is added, a derived class must be tried before its base.
    QStringList lines;
    for (const auto& item : AModule.Tests()) {
        const TSingleTest* t = item.get();
        if (const auto* lp = dynamic_cast<const TLPFilterTest*>(t)) {
            // The path letter comes from Bivane(): true gives S, false gives M. The filter points
            // are appended afterwards as frequency/expected value pairs, so the line grows with
            // the number of points.
            QString line = QStringLiteral("LP r%1 %2 %3 lp%4").arg(lp->RangeIndex()).arg(lp->Bivane() ? 'S' : 'M')
                               .arg(lp->SampleRate()).arg(lp->LPFilterIndex());
            // The maximum errors are the engine's defaults of the frequencies.
            for (std::int32_t i = 0; i < lp->FilterPointCount(); ++i)
                line += QStringLiteral(" %1/%2").arg(STGNum(lp->FilterPoint(i).Frequency),
                                                     STGNum(lp->FilterPoint(i).ExpectedValue));
            lines << line;
        } else if (const auto* hp = dynamic_cast<const THPFilterTest*>(t)) {
            lines << QStringLiteral("HP r%1 %2 %3 hp%4 in%5").arg(hp->RangeIndex()).arg(hp->Bivane() ? 'S' : 'M')
                         .arg(hp->SampleRate()).arg(hp->HPFilterIndex()).arg(hp->InputTypeIndex());
        } else if (const auto* nf = dynamic_cast<const TNoiseFloorTest*>(t)) {
            lines << QStringLiteral("NF r%1 %2 %3").arg(nf->RangeIndex()).arg(nf->Bivane() ? 'S' : 'M')
                         .arg(nf->SampleRate());
        } else if (const auto* ai = dynamic_cast<const TAnalogMeasurementGroupTest*>(t)) {
            // An ISO 17025 test also enters this branch and is told apart by a second cast that
            // only changes the leading word. A test without points prints a dash instead of a
            // reference, which keeps front() off an empty list.
            const auto& points = ai->MeasGroup().SingleMeasurements;
            lines << QStringLiteral("%1 r%2 %3 %4 %5 in%6")
                         .arg(dynamic_cast<const TISO17025AIDCTest*>(t) != nullptr ? QStringLiteral("ISO")
                                                                                   : QStringLiteral("AI"))
                         .arg(ai->RangeIndex())
                         .arg(ai->Bivane() ? 'S' : 'M')
                         .arg(ai->SampleRate())
                         .arg(points.empty() ? QStringLiteral("-") : STGNum(points.front().Reference))
                         .arg(ai->InputTypeIndex());
        } else if (const auto* load = dynamic_cast<const TExcitationVoltageLoadTest*>(t)) {
            // The load test gets its own first word and never prints the internal read-back mark,
            // so its line has the same form on modules with and without the internal check.
            lines << QStringLiteral("ExcVLoad %1 %2/%3").arg(STGNum(load->Reference), STGNum(load->RelErr),
                                                             STGNum(load->AbsErr));
        } else if (const auto* v = dynamic_cast<const TExcitationVoltageTest*>(t)) {
            // %4 follows %3 directly because the mark brings its own leading blank; without the
            // internal check the line ends at the absolute error.
            lines << QStringLiteral("ExcV %1 %2/%3%4").arg(STGNum(v->Reference), STGNum(v->RelErr), STGNum(v->AbsErr),
                                                          v->InternalCheckEnabled ? QStringLiteral(" int")
                                                                                  : QString());
        } else if (const auto* c = dynamic_cast<const TExcitationCurrentTest*>(t)) {
            QString line = QStringLiteral("ExcI %1 %2/%3").arg(STGNum(c->Reference), STGNum(c->RelErr),
                                                              STGNum(c->AbsErr));
            // The suffix gives wait time, warm-up time and warm-up current, so "warm 3000/5000/10"
            // means 3000, 5000 and 10 in that order. Points without a warm-up get no suffix, which
            // lets the listings show where in the sequence a warm-up sits.
            if (c->HasWarmUp())
                line += QStringLiteral(" warm %1/%2/%3").arg(c->WaitTime).arg(c->WarmUpTime).arg(
                    STGNum(c->WarmUpCurrent));
            lines << line;
        } else if (const auto* br = dynamic_cast<const TBridgeResistanceTest*>(t)) {
            lines << QStringLiteral("BR r%1 mode%2 %3V %4").arg(br->RangeIdx).arg(static_cast<int>(br->BridgeMode))
                         .arg(STGNum(br->ExcitationV), STGNum(br->DuvEziResistance));
        } else if (const auto* b = dynamic_cast<const TBridgeTest*>(t)) {
            // The last five places are one letter for each enabled measurement: V voltage, B
            // balanced, D debalanced, S shunts, X shorts, with a dash for each one switched off.
            // "VBDS-" therefore means everything but the shorts. Qt reads %10 as marker ten, not
            // as marker one followed by a zero.
            lines << QStringLiteral("Bridge r%1 mode%2 sub%3 %4 %5V %6%7%8%9%10")
                         .arg(b->RangeIdx)
                         .arg(static_cast<int>(b->BridgeMode))
                         .arg(static_cast<int>(b->BridgeSubType))
                         .arg(STGNum(b->BridgeResistance), STGNum(b->ExcitationV))
                         .arg(b->MeasureVoltage ? "V" : "-", b->MeasureBalanced ? "B" : "-",
                              b->MeasureDebalanced ? "D" : "-", b->MeasureShunts ? "S" : "-",
                              b->MeasureShorts ? "X" : "-");
        } else if (dynamic_cast<const TInputTypeTest*>(t) != nullptr) {
            lines << QStringLiteral("InputType");
        } else if (dynamic_cast<const TTEDSTest*>(t) != nullptr) {
            lines << QStringLiteral("TEDS");
        } else if (dynamic_cast<const TCounterTest*>(t) != nullptr) {
            lines << QStringLiteral("Counter");
        } else {
            // An unknown kind still produces a line, so an unexpected test shows up as a mismatch
            // instead of vanishing from the listing.
            lines << QStringLiteral("other");
        }
    }
    return lines;
}

// Only the lines of one kind (the text before the first blank).
QStringList STGKind(const QStringList& ALines, const QString& AKind)
{
    // The whole first word must match, so asking for ExcV does not return the ExcVLoad lines. The
    // order of the listing is kept, which lets callers pick lines by index.
    QStringList kind;
    for (const QString& line : ALines)
        if (line.section(QLatin1Char(' '), 0, 0) == AKind)
            kind << line;
    return kind;
}

// Names the module class to construct. It is separate from the type number in the rack, because
// STG2 and STG3 share one.
enum class TSTGClass { STG, STG2, STG3 };

// Each test obtains its module from Module(), prepares a plan and then checks either its listing
// or the amplifier record after a store. The options that select special checks come from the base
// fixture as FOptions and must be set before PrepareModule.
class OrbenSTGModulesTest : public proceduretests::ProcedureOptionsFixture {
protected:
    void TearDown() override
    {
        // The rack goes first, while the state held by the base fixture is still in place. Left to
        // the member's destructor, it would be released only after the base TearDown had run.
        FRack.reset();
        ProcedureOptionsFixture::TearDown();
    }
    // A rack with one strain-gauge amplifier of AType (front version AFront) in slot 0; AChange
    // edits the record as the bus read it.
    std::unique_ptr<TOrbenSTGModule> Module(TSTGClass AClass, std::uint8_t AFront = 0,
                                            const std::function<void(devices::TKVAmplStatusStruc&)>& AChange = {})
    {
        // One rack at a time: the module of an earlier call must be gone by now.
        FRack.reset();
        usbtests::TUSBRackAmplStation::TSetup setup;
        // Type 4 stands for the first module generation and type 16 for both STG2 and STG3. Those
        // two differ here only in the class that the switch below constructs.
        setup.Slots = {{0, usbtests::USBRackModule(AClass == TSTGClass::STG ? 4 : 16, AFront, 1)}};
        FRack = std::make_unique<usbtests::TUSBRackAmplStation>(setup);
        amplifiers::TKVAmplModule* bus = FRack->AmplBus();
        // A fatal assertion cannot be used in a function that returns a value, so the failure is
        // recorded here and the same condition is tested again before the record is touched.
        EXPECT_TRUE(bus != nullptr && !bus->MasterAmplList().empty());
        if (bus != nullptr && !bus->MasterAmplList().empty()) {
            // This is a reference to the live record, not a copy. The edits are made before
            // NewModule, so the module finds them from its construction on.
            devices::TKVAmplStatusStruc& record = *bus->MasterAmplList().front()->AmplStrucPtr();
            // Without high-pass filters the standard plans contain no HP line. AChange runs after
            // these defaults and can therefore override them, as the high-pass and 1000 Ohm cases
            // do.
            record.NrHPFilters = 0;
            record.BROhms = {120, 350};
            if (AChange)
                AChange(record);
        }
        switch (AClass) {
        case TSTGClass::STG: return FRack->NewModule<TOrbenSTGModule>(0);
        case TSTGClass::STG2: return FRack->NewModule<TOrbenSTG2Module>(0);
        case TSTGClass::STG3: return FRack->NewModule<TOrbenSTG3Module>(0);
        }
        // Reached only if AClass holds none of the three enumerators.
        return nullptr;
    }
    // Returns a snapshot by value; later changes to the amplifier's record do not show in it.
    // Tests call it after the store, and write through AmplStrucPtr() when they need to seed
    // values beforehand.
    devices::TKVAmplStatusStruc Record(const TOrbenSTGModule& AModule) const
    {
        return AModule.GetAmplStatus()->AmplStruc();
    }

    // Holds the rack that the current module was made from. A second call of Module() replaces it,
    // so a module must not be kept across calls.
    std::unique_ptr<usbtests::TUSBRackAmplStation> FRack;
};

// ---- Constants

TEST_F(OrbenSTGModulesTest, ConstantsFollowTheRangeTables)
{
    // The filter names give the meaning of the lp index in the plan listings: lp0 is the 100 kHz
    // filter, lp1 the 5 kHz one.
    const auto module = Module(TSTGClass::STG);
    EXPECT_EQ(module->LPFilters(), QStringList({QStringLiteral("LP 100kHz"), QStringLiteral("LP 5kHz")}));
    EXPECT_EQ(module->MainRange(), QStringLiteral("10V"));
    const struct {
        std::int32_t Range;
        bool Bivane;
        double Core, Absolute;
        // Position of the sample rate within the noise limits, not the rate itself. Each row
        // probes one position, chosen so that all four occur on both the main and the second path.
        std::int32_t RatePosition;
        double Typical;
        // Does not depend on the path, so both rows of a range carry the same number. The values
        // equal ten times the main range plus 0.8: 50 gives 500.8 and 0.1 gives 1.8.
        double OffsetDrift;
    } cases[] = {
        {0, false, 50, 0.02, 0, 108, 500.8},   {0, true, 2.5, 0.01, 1, 118, 500.8},
        {1, false, 10, 0.002, 2, 107, 100.8},  {1, true, 0.5, 0.001, 3, 116, 100.8},
        {2, false, 1, 0.0002, 3, 101, 10.8},   {2, true, 0.05, 0.0002, 0, 119, 10.8},
        {3, false, 0.1, 0.0001, 2, 94, 1.8},   {3, true, 0.005, 0.0001, 3, 92, 1.8},
    };
    // The second path's core range is a twentieth of the main one: 50 / 20 = 2.5 and 0.1 / 20 =
    // 0.005. The absolute limit does not follow that ratio, which is why it has a column of its
    // own.
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.Range << (c.Bivane ? " second" : " main"));
        EXPECT_DOUBLE_EQ(module->GetCoreRange(c.Range, c.Bivane), c.Core);
        // Starting at -1 makes an output that RangeLimit leaves unwritten fail the comparison,
        // since neither expected limit is negative.
        double relative = -1;
        double absolute = -1;
        module->RangeLimit(c.Range, c.Bivane, relative, absolute);
        EXPECT_DOUBLE_EQ(relative, 0.05);
        EXPECT_DOUBLE_EQ(absolute, c.Absolute);
        double typical = 0;
        double maxError = 0;
        module->GetNoiseFloorLimit(c.Range, c.Bivane, c.RatePosition, typical, maxError);
        EXPECT_DOUBLE_EQ(typical, c.Typical);
        EXPECT_DOUBLE_EQ(maxError, 6.0);
        EXPECT_DOUBLE_EQ(module->GetMaxAIOffsetDrift(c.Range), c.OffsetDrift);
    }
    // Index 4 is one past the last range. The lookups must not throw there: the noise limit falls
    // back to 999, the name is empty and the core range is 0.
    double typical = 0;
    double maxError = 0;
    module->GetNoiseFloorLimit(4, false, 0, typical, maxError);
    EXPECT_DOUBLE_EQ(typical, 999);
    EXPECT_EQ(module->GetRangeName(4), QString());
    EXPECT_DOUBLE_EQ(module->GetCoreRange(4, false), 0);
    EXPECT_DOUBLE_EQ(module->GetMaxAIGainDrift(), 40);
    EXPECT_TRUE(module->GetSupportsISO17025Calibration());

    // Neither module has an amplifier behind it, so the index check has to work without a record.
    const TOrbenSTGModule stg(nullptr);
    const TOrbenSTG3Module stg3(nullptr);
    // The current ranges are 0 and 1; 2 and -1 lie just outside on either side. Unlike the lookups
    // for input ranges above, these throw on a bad index instead of returning a fallback.
    for (const TOrbenSTGModule* m : std::vector<const TOrbenSTGModule*>{&stg, &stg3}) {
        EXPECT_THROW(m->GetExcitationCurrentLow(2), core::Exception);
        EXPECT_THROW(m->GetExcitationCurrentHigh(-1), core::Exception);
    }
}

TEST_F(OrbenSTGModulesTest, BridgeSubTypeAndInputTypeSelectionFollowTheFrontVersion)
{
    // Type 4 front versions 0 .. 3 are sub-module types 2, 7, 11, 26; type 16 front 6 is 15.
    const struct {
        // The class is chosen together with the front version, because a front number has a
        // different meaning on type 4 and on type 16.
        TSTGClass Class;
        std::uint8_t Front;
        instruments::TBridgeSubType SubType;
        // One column serves two expectations: in these cases a module needs a grounded calibrator
        // exactly when its input type can be selected.
        bool InputSelection;
    } cases[] = {
        {TSTGClass::STG, 0, instruments::bstNormal, true},  {TSTGClass::STG, 1, instruments::bstNormal, false},
        {TSTGClass::STG, 2, instruments::bstScania, true},  {TSTGClass::STG, 3, instruments::bstNormal, true},
        {TSTGClass::STG2, 6, instruments::bstScania, true}, {TSTGClass::STG2, 7, instruments::bstNormal, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "front " << int(c.Front));
        const auto module = Module(c.Class, c.Front);
        EXPECT_EQ(module->GetBridgeSubType(), c.SubType);
        EXPECT_EQ(module->HasInputTypeSelection(), c.InputSelection);
        EXPECT_EQ(module->NeedsGroundedCalibrator(), c.InputSelection);
    }
    // Without an amplifier the sub-module type cannot be read, so the module must answer with the
    // normal bridge and no input selection instead of dereferencing a null status.
    TOrbenSTGModule alone(nullptr);
    EXPECT_EQ(alone.GetBridgeSubType(), instruments::bstNormal);
    EXPECT_FALSE(alone.HasInputTypeSelection());
}

// ---- Plans

TEST_F(OrbenSTGModulesTest, AdjustmentPlans)
{
    // The references are 80 percent of the core range: 50 x 0.8 = 40 on the main path of range 0,
    // 2.5 x 0.8 = 2 on its second path. Only range 0 is also measured at 18000; the store turns
    // that pair of rates into the rate factor RSRDif.
    const QStringList ai = {
        "AI r0 M 1000 40 in0",  "AI r0 M 18000 40 in0", "AI r0 S 1000 2 in0",     "AI r0 S 18000 2 in0",
        "AI r1 M 1000 8 in0",   "AI r1 S 1000 0.4 in0", "AI r2 M 1000 0.8 in0",   "AI r2 S 1000 0.04 in0",
        "AI r3 M 1000 0.08 in0", "AI r3 S 1000 0.004 in0",
    };
    const struct {
        // The AI part is the same for the three classes, so each case lists only what follows it.
        // STG2 and STG3 add the internal voltage read-back and two bridge-resistance tests; STG3
        // also splits its current ranges at other values.
        const char* Name;
        TSTGClass Class;
        QStringList Rest;
    } cases[] = {
        {"type 4", TSTGClass::STG,
         {"ExcV 1 0.05/0.002", "ExcV 15 0.05/0.002", "ExcI 1 0/0 warm 3000/5000/10", "ExcI 9 0/0",
          "ExcI 17 0/0 warm 3000/10000/44", "ExcI 44 0/0"}},
        {"STG2", TSTGClass::STG2,
         {"ExcV 1 0.05/0.002 int", "ExcV 15 0.05/0.002 int", "ExcI 1 0/0 warm 3000/5000/10", "ExcI 9 0/0",
          "ExcI 17 0/0 warm 3000/10000/44", "ExcI 44 0/0",
          QStringLiteral("BR r0 mode%1 5V 120").arg(int(instruments::bmResistance120)),
          QStringLiteral("BR r0 mode%1 1V 350").arg(int(instruments::bmResistance350))}},
        {"STG3", TSTGClass::STG3,
         {"ExcV 1 0.05/0.002 int", "ExcV 15 0.05/0.002 int", "ExcI 0.2 0/0 warm 3000/5000/0.8999999762",
          "ExcI 0.8 0/0", "ExcI 2 0/0 warm 3000/10000/44", "ExcI 44 0/0",
          QStringLiteral("BR r0 mode%1 5V 120").arg(int(instruments::bmResistance120)),
          QStringLiteral("BR r0 mode%1 1V 350").arg(int(instruments::bmResistance350))}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        const auto module = Module(c.Class);
        // PrepareModule fills the test list for the requested state; the listing and the loop
        // below depend on it having run.
        module->PrepareModule(csAdjustment);
        EXPECT_EQ(STGListing(*module), ai + c.Rest);
        EXPECT_EQ(module->ProcedureVersion(), QStringLiteral("4.3"));
        for (const auto& item : module->Tests())
            if (const auto* test = dynamic_cast<const TAITest*>(item.get())) {
                // Internal short is skipped on range 0 and on no other, for both paths and both
                // rates.
                EXPECT_EQ(test->SkipInternalShort, test->RangeIndex() == 0);
                // The limits are not read from the plan as built: this call writes them into the
                // measurement group, and the two checks after it read them back.
                module->InitAdjustmentGainLimits(*item);
                EXPECT_FLOAT_EQ(test->MeasGroup().ExpectedAdjustmentGainMin, 1.0f);
                EXPECT_FLOAT_EQ(test->MeasGroup().ExpectedAdjustmentGainMax, 1.3f);
            }
    }
}

// The check plan of a type 4 at front version 0 (input selection, no counter), no HP filter.
QStringList STGExpectedCheck(bool AInternal, const QString& AQuarter, const QStringList& ACurrents)
{
    // The references are 98 percent of the core range, for example 10 x 0.98 = 9.8 and 0.5 x 0.98
    // = 0.49. Range 1 runs at the five rates from 2000 to 200000 on both paths, while ranges 0, 2
    // and 3 appear only at 10000, placed between the two range 1 tests of that rate.
    QStringList lines = {
        "AI r1 M 2000 9.8 in0",   "AI r1 S 2000 0.49 in0",   "AI r1 M 10000 9.8 in0",   "AI r0 M 10000 49 in0",
        "AI r2 M 10000 0.98 in0", "AI r3 M 10000 0.098 in0", "AI r1 S 10000 0.49 in0",  "AI r0 S 10000 2.45 in0",
        "AI r2 S 10000 0.049 in0", "AI r3 S 10000 0.0049 in0", "AI r1 M 50000 9.8 in0", "AI r1 S 50000 0.49 in0",
        "AI r1 M 100000 9.8 in0", "AI r1 S 100000 0.49 in0", "AI r1 M 200000 9.8 in0", "AI r1 S 200000 0.49 in0",
    };
    // The nesting is the plan order: rate outermost, then path, then range. That gives 4 x 2 x 4 =
    // 32 noise lines, and exchanging two loops would break the comparison although the same tests
    // were present.
    for (const int rate : {2000, 10000, 50000, 100000})
        for (const char path : {'M', 'S'})
            for (int r = 0; r < 4; ++r)
                lines << QStringLiteral("NF r%1 %2 %3").arg(r).arg(path).arg(rate);
    // These two lines depend on the front version: the plan for front version 1 has neither, and
    // front version 2 puts a counter test straight after TEDS.
    lines << "InputType" << "TEDS";
    // Each pair is frequency/expected value. The 5 kHz filter is tested on range 1 only, the 100
    // kHz filter on ranges 0 and 1, and the expected drop at 95000 differs between them: -13.2
    // against -11.
    lines << "LP r0 M 200000 lp0 10000/0 50000/-1.2 95000/-13.2"
          << "LP r1 M 200000 lp0 10000/0 50000/-0.5 95000/-11"
          << "LP r1 M 200000 lp1 500/0 5000/-3.1 50000/-40";
    // The leading blank belongs to the mark, so an empty string leaves the voltage lines
    // unchanged. The load line gets no mark because the listing never prints one for it.
    const QString in = AInternal ? QStringLiteral(" int") : QString();
    lines << "ExcV 1 0.05/0.002" + in << "ExcV 5 0.05/0.002" + in << "ExcV 10 0.05/0.002" + in
          << "ExcV 20 0.05/0.002" + in << "ExcVLoad 20 0.05/0.002";
    // Passed in by the caller because the current points depend on the class; their place between
    // voltage and bridge tests does not.
    lines << ACurrents;
    // Full and half bridge also measure the voltage, the quarter bridges do not, and the shorts
    // are measured only in the 350 Ohm quarter bridge.
    lines << QStringLiteral("Bridge r2 mode%1 sub0 120 2.5V VBDS-").arg(int(instruments::bmFull))
          << QStringLiteral("Bridge r2 mode%1 sub0 350 2.5V VBDS-").arg(int(instruments::bmHalf)) << AQuarter
          << QStringLiteral("Bridge r2 mode%1 sub0 350 2.5V -BDSX").arg(int(instruments::bmQ350));
    // The bridge-resistance tests close the plan and belong to the modules that also have the
    // internal voltage read-back.
    if (AInternal)
        lines << QStringLiteral("BR r0 mode%1 5V 120").arg(int(instruments::bmResistance120))
              << QStringLiteral("BR r0 mode%1 1V 350").arg(int(instruments::bmResistance350));
    return lines;
}

TEST_F(OrbenSTGModulesTest, CheckPlans)
{
    // The 120 Ohm quarter bridge comes from the fixture's first BROhms value; the three cases here
    // share it. A record with 1000 Ohm there gets a different line.
    const QString q120 = QStringLiteral("Bridge r2 mode%1 sub0 120 2.5V -BDS-").arg(int(instruments::bmQ120));
    // The warm-up stands at the first point of each current range, and the tolerance widens from
    // 0.1/0.002 to 0.5/0.05 with the upper range. On this list that change falls between 10 and 12
    // mA.
    const QStringList stgCurrents = {"ExcI 0.1 0.1/0.002 warm 3000/5000/10", "ExcI 1 0.1/0.002",
                                     "ExcI 10 0.1/0.002", "ExcI 12 0.5/0.05 warm 3000/10000/44", "ExcI 44 0.5/0.05"};
    // The STG3 lower range ends at 0.9 mA, so 2 and 10 mA already belong to the upper range with
    // the wider tolerance and this list has six points instead of five.
    const QStringList stg3Currents = {"ExcI 0.01 0.1/0.002 warm 3000/5000/0.8999999762", "ExcI 0.1 0.1/0.002",
                                      "ExcI 0.9 0.1/0.002", "ExcI 2 0.5/0.05 warm 3000/10000/44",
                                      "ExcI 10 0.5/0.05", "ExcI 44 0.5/0.05"};
    const struct {
        const char* Name;
        TSTGClass Class;
        QStringList Expected;
    } cases[] = {
        {"type 4", TSTGClass::STG, STGExpectedCheck(false, q120, stgCurrents)},
        {"STG2", TSTGClass::STG2, STGExpectedCheck(true, q120, stgCurrents)},
        {"STG3", TSTGClass::STG3, STGExpectedCheck(true, q120, stg3Currents)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        const auto module = Module(c.Class);
        module->PrepareModule(csCheck);
        const QStringList listing = STGListing(*module);
        // A differing length is reported but does not stop the test. The loop then compares the
        // common part and prints the index, so one inserted test can be located by its first
        // mismatch.
        EXPECT_EQ(listing.size(), c.Expected.size());
        for (qsizetype i = 0; i < std::min(listing.size(), c.Expected.size()); ++i)
            EXPECT_EQ(listing[i], c.Expected[i]) << i;
        // Compared as text: 4.10 and 4.3 belong to the check and the adjustment procedure, and a
        // conversion to a number would turn the first into 4.1.
        EXPECT_EQ(module->ProcedureVersion(), QStringLiteral("4.10"));
    }
}

TEST_F(OrbenSTGModulesTest, CheckPlanVariantsOfTheRecord)
{
    // A first BROhms of 1000: the 1000 Ohm test on range 0 with only the balanced measurement.
    {
        // The lambda edits the record before the module is built, so the plan sees 1000 in place
        // of the fixture's 120.
        const auto module = Module(TSTGClass::STG, 0, [](devices::TKVAmplStatusStruc& ARecord) {
            ARecord.BROhms[0] = 1000;
        });
        module->PrepareModule(csCheck);
        const QStringList bridges = STGKind(STGListing(*module), QStringLiteral("Bridge"));
        ASSERT_EQ(bridges.size(), 4);
        // The 1000 Ohm test takes the place of the 120 Ohm quarter bridge and uses the 350 Ohm
        // quarter-bridge mode. Only B is set, since voltage, debalanced, shunt and short
        // measurements are off.
        EXPECT_EQ(bridges[2], QStringLiteral("Bridge r0 mode%1 sub0 1000 2.5V -B---").arg(int(instruments::bmQ350)));
        // Found by its resistance instead of its position, because the limits below are not part
        // of the listing. The pointer is borrowed from the module's list and stays valid only
        // while that module lives and keeps its plan.
        const TBridgeTest* q1000 = nullptr;
        for (const auto& item : module->Tests())
            if (const auto* b = dynamic_cast<const TBridgeTest*>(item.get()); b != nullptr && b->BridgeResistance == 1000)
                q1000 = b;
        ASSERT_NE(q1000, nullptr);
        // The window is centred on -240 with 3 to either side. A balanced reading far from zero is
        // expected here, so limits around zero would reject a good module.
        EXPECT_DOUBLE_EQ(q1000->BalancedTest().MinVal, -243);
        EXPECT_DOUBLE_EQ(q1000->BalancedTest().MaxVal, -237);
        EXPECT_EQ(q1000->BridgeTypeIdx, 2);
    }
    // Front version 2 (sub-module 11): Scania bridges and a single-line counter test after TEDS.
    {
        const auto module = Module(TSTGClass::STG, 2);
        module->PrepareModule(csCheck);
        const QStringList listing = STGListing(*module);
        const QStringList bridges = STGKind(listing, QStringLiteral("Bridge"));
        ASSERT_EQ(bridges.size(), 4);
        for (const QString& line : bridges)
            EXPECT_TRUE(line.contains(QStringLiteral(" sub%1 ").arg(int(instruments::bstScania)))) << qPrintable(line);
        // indexOf returns -1 for a missing line, and teds + 1 would then be 0 and test the first
        // line of the plan. The assertion stops that.
        const qsizetype teds = listing.indexOf(QStringLiteral("TEDS"));
        ASSERT_GE(teds, 0);
        // value() returns an empty string past the end of the list, so a TEDS line in last place
        // fails the comparison instead of reading out of bounds.
        EXPECT_EQ(listing.value(teds + 1), QStringLiteral("Counter"));
    }
    // Front version 1 (sub-module 7): no input-type and TEDS tests, every input type 1.
    {
        const auto module = Module(TSTGClass::STG, 1);
        module->PrepareModule(csCheck);
        const QStringList listing = STGListing(*module);
        EXPECT_FALSE(listing.contains(QStringLiteral("InputType")));
        EXPECT_FALSE(listing.contains(QStringLiteral("TEDS")));
        // Modules with a selectable input use in0 at this place; here the input type index is 1.
        EXPECT_EQ(STGKind(listing, QStringLiteral("AI")).first(), QStringLiteral("AI r1 M 2000 9.8 in1"));
    }
    // A high-pass filter in the record with a first custom cut-off of 500 mHz.
    {
        // The record holds the cut-off in millihertz: 500 there becomes a FilterFrequency of 0.5
        // Hz in the test. The filter gets index 1 in the plan.
        const auto module = Module(TSTGClass::STG, 0, [](devices::TKVAmplStatusStruc& ARecord) {
            ARecord.NrHPFilters = 1;
            ARecord.HPFilterRanges[0] = 500;
            ARecord.NoOfCustHPFilters = 1;
        });
        module->PrepareModule(csCheck);
        const QStringList hp = STGKind(STGListing(*module), QStringLiteral("HP"));
        EXPECT_EQ(hp, QStringList({"HP r1 M 20000 hp1 in1"}));
        for (const auto& item : module->Tests())
            if (const auto* test = dynamic_cast<const THPFilterTest*>(item.get())) {
                EXPECT_DOUBLE_EQ(test->FilterFrequency(), 0.5);
                // HasBivane() is not the path of this test: the listing above shows M, so Bivane()
                // is false while HasBivane() is true.
                EXPECT_TRUE(test->HasBivane());
            }
    }
    // STG2 with the wide-band filter: PCB 11 assembly 3, first filter 23000.
    {
        // In the version word the byte 0x0B is the 11 and the byte 0x03 after it the 3. The case
        // sets the first filter to 23000 as well, so board and filter together describe the
        // wide-band variant.
        const auto module = Module(TSTGClass::STG2, 0, [](devices::TKVAmplStatusStruc& ARecord) {
            ARecord.HWVersion = 0x010B0300u;
            ARecord.NrFilters = 1;
            ARecord.FilterRanges[0] = 23000;
        });
        EXPECT_TRUE(module->HasWideBandFilter());
        module->PrepareModule(csCheck);
        // The frequencies stay those of the normal plan and only the expected values change, for
        // example -0.7 instead of -1.2 at 50000 on range 0 and -2.5 instead of -3.1 at 5000 with
        // the second filter.
        EXPECT_EQ(STGKind(STGListing(*module), QStringLiteral("LP")),
                  QStringList({"LP r0 M 200000 lp0 10000/0 50000/-0.7 95000/-10.1",
                               "LP r1 M 200000 lp0 10000/0 50000/0 95000/-8.5",
                               "LP r1 M 200000 lp1 500/0 5000/-2.5 50000/-40"}));
    }
}

TEST_F(OrbenSTGModulesTest, NoiseFloorSpecialCheckBuildsOnlyTheTwoSweepsOfRange1)
{
    // Set before PrepareModule, which reads it to build a plan that replaces the whole check plan.
    FOptions.SetSpecialCheck(core::scNoiseFloorProblemTest);
    const auto module = Module(TSTGClass::STG);
    // A marker text, so the last check can tell that this special check leaves the procedure
    // version alone instead of writing the 4.10 of the normal check.
    module->SetProcedureVersion(QStringLiteral("earlier"));
    module->PrepareModule(csCheck);
    const QStringList listing = STGListing(*module);
    // A sweep from 100 to 200000 in steps of 10 has (200000 - 100) / 10 + 1 = 19991 rates. The
    // main path comes first, so index 19990 is its last test and 19991 the first of the second
    // path.
    ASSERT_EQ(listing.size(), 2 * 19991);
    EXPECT_EQ(listing.front(), QStringLiteral("NF r1 M 100"));
    EXPECT_EQ(listing[19990], QStringLiteral("NF r1 M 200000"));
    EXPECT_EQ(listing[19991], QStringLiteral("NF r1 S 100"));
    EXPECT_EQ(listing.back(), QStringLiteral("NF r1 S 200000"));
    EXPECT_EQ(module->ProcedureVersion(), QStringLiteral("earlier"));
}

TEST_F(OrbenSTGModulesTest, GainOverSampleRatePlanHas40LinearityTests)
{
    FOptions.SetSpecialCheck(core::scGainOverSamplerate);
    const auto module = Module(TSTGClass::STG);
    module->PrepareModule(csCheck);
    // Five rates, two paths and four ranges give 5 x 2 x 4 = 40. The check is fatal because the
    // loops index the list up to 39.
    ASSERT_EQ(module->Tests().size(), 40u);
    // Core ranges of the main path; the second path is derived from them by dividing by 20, so 50
    // becomes 2.5. The labels beside them are text and are written out for both paths.
    const double main[] = {50, 10, 1, 0.1};
    const QString labels[2][4] = {{"50V", "10V", "1V", "0.1V"}, {"2.5V", "0.5V", "0.05V", "0.005V"}};
    // Runs on across the three loops, so test i has to match rate, path and range in that nesting.
    std::size_t i = 0;
    for (const int rate : {2000, 10000, 50000, 100000, 200000})
        for (const bool second : {false, true})
            for (int r = 0; r < 4; ++r, ++i) {
                SCOPED_TRACE(testing::Message() << rate << " " << second << " " << r);
                const auto* test = dynamic_cast<const TAITest*>(module->Tests()[i].get());
                ASSERT_NE(test, nullptr);
                const double range = second ? main[r] / 20 : main[r];
                EXPECT_EQ(test->SampleRate(), rate);
                EXPECT_EQ(test->Bivane(), second);
                EXPECT_EQ(test->RangeIndex(), r);
                EXPECT_EQ(test->Range(), labels[second ? 1 : 0][r]);
                const auto& points = test->MeasGroup().SingleMeasurements;
                // From -range to +range in steps of range / 20 there are 40 steps and so 41
                // points: on the 10 V range the step is 0.5 V. Count, both ends and the first step
                // are checked.
                ASSERT_EQ(points.size(), 41u);
                EXPECT_NEAR(points.front().Reference, -range, 1e-12);
                EXPECT_NEAR(points.back().Reference, range, 1e-12);
                EXPECT_NEAR(points[1].Reference - points[0].Reference, range / 20, 1e-12);
            }
}

TEST_F(OrbenSTGModulesTest, ISO17025CheckTestsRanges023OnlyAt10000)
{
    core::TCalOptions& options = FOptions;
    // The calibration is enabled in two places, on the options and in their ISO 17025 settings,
    // and both are set before the plan is prepared.
    options.SetISO17025CalibrationEnabled(true);
    options.ISO17025Calibration().Enabled = true;
    const auto module = Module(TSTGClass::STG);
    module->PrepareModule(csCheck);
    // Same ranges, rates and references as the AI part of the normal check, in the same order, but
    // as ISO tests. Noise, filter, excitation and bridge tests must be absent, which comparing the
    // whole listing proves.
    EXPECT_EQ(STGListing(*module),
              QStringList({"ISO r1 M 2000 9.8 in0",   "ISO r1 S 2000 0.49 in0",   "ISO r1 M 10000 9.8 in0",
                           "ISO r0 M 10000 49 in0",   "ISO r2 M 10000 0.98 in0",  "ISO r3 M 10000 0.098 in0",
                           "ISO r1 S 10000 0.49 in0", "ISO r0 S 10000 2.45 in0",  "ISO r2 S 10000 0.049 in0",
                           "ISO r3 S 10000 0.0049 in0", "ISO r1 M 50000 9.8 in0", "ISO r1 S 50000 0.49 in0",
                           "ISO r1 M 100000 9.8 in0", "ISO r1 S 100000 0.49 in0", "ISO r1 M 200000 9.8 in0",
                           "ISO r1 S 200000 0.49 in0"}));
    EXPECT_EQ(module->ProcedureVersion(), QStringLiteral("1.0"));
    for (const auto& item : module->Tests()) {
        if (const auto* test = dynamic_cast<const TISO17025AIDCTest*>(item.get())) {
            // The rule of the adjustment plan holds here too: the internal short is left out on
            // range 0 only.
            EXPECT_EQ(test->SkipInternalShort, test->RangeIndex() == 0);
        }
    }
}

// ---- Adjustment values

double STGGain(int ARange, bool ASecond, int ARate)
{
    // Gives every range and path a gain of its own, so a factor stored in the wrong place is
    // noticed. Range 0 main is 1.1 at 1000 and 1.15 at 18000; range 3 second is 1.1 + 0.03 + 0.002
    // = 1.132.
    return 1.1 + 0.01 * ARange + (ASecond ? 0.002 : 0) + (ARate == 18000 ? 0.05 : 0);
}
double STGOffset(int ARange, bool ASecond)
{
    // Distinct for each range and path as well: 0.001 for range 0 main, 0.0045 for range 3 second.
    // The rate plays no part.
    return 0.001 * (ARange + 1) + (ASecond ? 0.0005 : 0);
}

// The readings of the finished adjustment tests; a test whose reading is not set stays unfinished.
struct TSTGReadings {
    // On by default, so an empty TSTGReadings finishes the AI tests and nothing else.
    bool AI = true;
    // Leaves out the one test at 18000 on the second path, so a rate factor can be missing for one
    // path and present for the other.
    bool SkipAI18000Second = false;
    // An empty optional means the test is not finished. That differs from a reading of 0 or NaN,
    // both of which count as finished. The internal values are extras: without them the voltage
    // test is still finished.
    std::optional<double> Exc15, Exc1, Int15, Int1;
    // For type 4 the order is 1, 9, 17 and 44 mA, so the first two entries belong to current range
    // 1 and the last two to range 0.
    std::optional<double> Currents[4]; // by the plan's order of the four points
    // A bridge-resistance test is finished only if both its current and its excitation voltage are
    // given.
    std::optional<double> BRMeasured5, BRMeasured1, BRExcV5, BRExcV1;
};

// Excitation voltages at 15 V and 1 V, internal read-backs, bridge-resistance measured currents and
// excitation voltages at 5 V and 1 V; no AI and no current test finished.
TSTGReadings STGExcitationReadings(std::optional<double> AExc15, std::optional<double> AExc1,
                                   std::optional<double> AInt15, std::optional<double> AInt1,
                                   std::optional<double> ABRMeasured5, std::optional<double> ABRMeasured1,
                                   std::optional<double> ABRExcV5, std::optional<double> ABRExcV1)
{
    // An argument given as {} stays empty, so that test remains unfinished after STGFinish.
    TSTGReadings readings;
    readings.AI = false;
    readings.Exc15 = AExc15;
    readings.Exc1 = AExc1;
    readings.Int15 = AInt15;
    readings.Int1 = AInt1;
    readings.BRMeasured5 = ABRMeasured5;
    readings.BRMeasured1 = ABRMeasured1;
    readings.BRExcV5 = ABRExcV5;
    readings.BRExcV1 = ABRExcV1;
    return readings;
}

void STGFinish(TDeviceModule& AModule, const TSTGReadings& AReadings)
{
    // Counts the current tests met so far and serves as index into Currents. With four entries
    // there, the function fits an adjustment plan with its four current points, not a check plan
    // with five or six.
    int current = 0;
    for (const auto& item : AModule.Tests()) {
        bool done = false;
        if (auto* ai = dynamic_cast<TAITest*>(item.get())) {
            // Skipped tests keep the status PrepareModule gave them, which is how a missing
            // reading reaches the store.
            if (!AReadings.AI || (AReadings.SkipAI18000Second && ai->SampleRate() == 18000 && ai->Bivane()))
                continue;
            const double gain = STGGain(ai->RangeIndex(), ai->Bivane(), ai->SampleRate());
            const double offset = STGOffset(ai->RangeIndex(), ai->Bivane());
            // The inverse of the correction, so that (measured + offset) x gain returns the
            // reference. Range 0 main at 1000: 40 / 1.1 - 0.001 = 36.362636, and (36.362636 +
            // 0.001) x 1.1 = 40.
            for (auto& point : ai->MeasGroup().SingleMeasurements)
                point.MeasuredValue = point.Reference / gain - offset;
            done = true;
        } else if (auto* v = dynamic_cast<TExcitationVoltageTest*>(item.get())) {
            // The adjustment plan has voltage tests at 15 V and 1 V only, so anything that is not
            // 15 is the 1 V point.
            const auto& reading = v->Reference == 15 ? AReadings.Exc15 : AReadings.Exc1;
            const auto& internal = v->Reference == 15 ? AReadings.Int15 : AReadings.Int1;
            if (reading) {
                v->MeasuredValue = *reading;
                if (internal)
                    v->InternalCheck().MeasuredValue = *internal;
                done = true;
            }
        } else if (auto* c = dynamic_cast<TExcitationCurrentTest*>(item.get())) {
            // The index moves on even when the entry is empty, so a gap does not shift later
            // readings to the wrong point. The condition tests for presence, so a reading of 0 or
            // NaN also enters the branch.
            if (const auto& reading = AReadings.Currents[current++]) {
                c->MeasuredValue = *reading;
                done = true;
            }
        } else if (auto* br = dynamic_cast<TBridgeResistanceTest*>(item.get())) {
            // The two bridge-resistance tests of the plan run at 5 V and 1 V, so the voltage is
            // enough to tell them apart.
            const bool five = br->ExcitationV == 5;
            const auto& measured = five ? AReadings.BRMeasured5 : AReadings.BRMeasured1;
            const auto& excV = five ? AReadings.BRExcV5 : AReadings.BRExcV1;
            if (measured && excV) {
                br->MeasuredCurrent = *measured;
                br->MeasuredExcV = *excV;
                done = true;
            }
        }
        // Both status and result are set; a test with missing readings gets neither.
        if (done) {
            item->SetTestStatus(tsDone);
            item->SetTestResult(trPass);
        }
    }
}

TEST_F(OrbenSTGModulesTest, StoreAIFactorsPerRangeAndPath)
{
    const auto module = Module(TSTGClass::STG);
    module->PrepareModule(csAdjustment);
    // Default readings finish the ten AI tests only, so this store works on the gain, offset and
    // rate values.
    STGFinish(*module, {});
    module->StoreAdjustmentResults();
    const devices::TKVAmplStatusStruc record = Record(*module);
    // Path index 0 is the second path, 1 the main path.
    for (int r = 0; r < 4; ++r)
        for (const bool second : {false, true}) {
            SCOPED_TRACE(testing::Message() << r << " " << second);
            const std::size_t p = second ? 0 : 1;
            // The factor belongs to the 1000 reading. On range 0 the 18000 test must not replace
            // it, since its gain is 0.05 higher.
            EXPECT_NEAR(record.RFactor[r][p], STGGain(r, second, 1000), 1e-6);
            // The group's offset comes in thousandths of the volt.
            EXPECT_NEAR(record.ROffset[r][p], STGOffset(r, second) * 1000, 1e-4);
        }
    // The stored value is a ratio of two gains: 1.152 / 1.102 = 1.04537 for the second path and
    // 1.15 / 1.1 = 1.04545 for the main one. The tolerance of 1e-6 is fine enough to notice
    // swapped paths.
    EXPECT_NEAR(record.RSRDif[0], STGGain(0, true, 18000) / STGGain(0, true, 1000), 1e-6);
    EXPECT_NEAR(record.RSRDif[1], STGGain(0, false, 18000) / STGGain(0, false, 1000), 1e-6);
}

TEST_F(OrbenSTGModulesTest, StoreExcitationAndBridgeValues)
{
    // Bridge-resistance readings: the real current of 5 V over 120 Ohm and of 1 V over 350 Ohm
    // (plus the 200 Ohm sense share), here equal to the measured currents.
    const double real5 = 5.0 / 120 * 1000 + 5.0 / 200;
    // The sums are 41.6667 + 0.025 = 41.6917 for 5 V and 2.8571 + 0.005 = 2.8621 for 1 V. Feeding
    // them back as measured currents makes the current correction neutral, stored as factor 10 and
    // offset 0.
    const double real1 = 1.0 / 350 * 1000 + 1.0 / 200;
    const struct {
        const char* Name;
        TSTGReadings Readings;
        // In the first case the external readings match, (15 - 1) / (15 - 1) = 1 with offset 0.
        // The internal ones give k = 14 / (37.5 - 2.5) = 0.4, so 1 / k = 2.5 is stored as 2 and
        // the offset is 1 - 0.4 x 2.5 = 0.
        float ExcVFactor, ExcVOffset;
        // These fields hold 16 bits. A 1000 or 10000 in a case means that the seeded value
        // survived because no usable pair could be calculated, as with equal readings, missing
        // ones or results out of range.
        std::int16_t BRVolFactor, BRVolOffset, BRCurrentFactor, BRCurrentOffset;
    } cases[] = {
        {"15 V and 1 V read exactly", STGExcitationReadings(15.0, 1.0, 37.5, 2.5, real5, real1, 5, 1),
         1.0f, 0.0f, 2, 0, 10, 0},
        // k = 0.4: 1 / k = 2.5 rounds to 2; the offset 0.6 x 100000 leaves 16 bits.
        {"bridge voltage offset outside 16 bits", STGExcitationReadings(15.0, 1.0, 36, 1, 1e6, 0, 5, 1),
         1.0f, 0.0f, 1000, 0, 10000, 0},
        // k = 2: 1 / k = 0.5 rounds to 0.
        {"half to even", STGExcitationReadings(15.0, 1.0, 7.5, 0.5, real5, real1, 5, 1),
         1.0f, 0.0f, 0, 0, 10, 0},
        {"equal readings", STGExcitationReadings(5.0, 5.0, 5, 5, 3, 3, 5, 1),
         1.0f, 0.0f, 1000, 0, 10000, 0},
        // 14 / (14.5 - 0.5) = 1; (1 - 0.5) / 1.
        {"shifted", STGExcitationReadings(14.5, 0.5, {}, {}, {}, {}, {}, {}), 1.0f, 0.5f, 1000, 0, 10000, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        const auto module = Module(TSTGClass::STG2);
        devices::TKVAmplStatusStruc& record = *module->GetAmplStatus()->AmplStrucPtr();
        // The seeds differ from any value the cases calculate, so a kept field can be told from a
        // written one.
        record.BRVolFactor[0] = 1000;
        record.BRVolOffset[0] = 0;
        record.BRCurrentFactor[0] = 10000;
        record.BRCurrentOffset[0] = 0;
        module->PrepareModule(csAdjustment);
        STGFinish(*module, c.Readings);
        // Equal readings would divide by zero and large results do not fit 16 bits; neither may
        // abort the store of the other values.
        EXPECT_NO_THROW(module->StoreAdjustmentResults());
        const devices::TKVAmplStatusStruc stored = Record(*module);
        EXPECT_FLOAT_EQ(stored.ExcVFactor[0], c.ExcVFactor);
        EXPECT_FLOAT_EQ(stored.ExcVOffset[0], c.ExcVOffset);
        EXPECT_EQ(stored.BRVolFactor[0], c.BRVolFactor);
        EXPECT_EQ(stored.BRVolOffset[0], c.BRVolOffset);
        EXPECT_EQ(stored.BRCurrentFactor[0], c.BRCurrentFactor);
        EXPECT_EQ(stored.BRCurrentOffset[0], c.BRCurrentOffset);
    }
}

TEST_F(OrbenSTGModulesTest, StoreExcitationCurrentFactors)
{
    // Type 4 points: range 1 at 1 and 9 mA, range 0 at 17 and 44 mA.
    const auto module = Module(TSTGClass::STG);
    module->PrepareModule(csAdjustment);
    // Only the current points are finished, so the result depends on nothing else in the plan.
    TSTGReadings readings;
    readings.AI = false;
    readings.Currents[0] = 1.5;
    readings.Currents[1] = 9.5;
    readings.Currents[2] = 16;
    readings.Currents[3] = 43;
    STGFinish(*module, readings);
    module->StoreAdjustmentResults();
    const devices::TKVAmplStatusStruc record = Record(*module);
    // Range 0: ((44 - 17) / 10) / (43 - 16) = 0.1; offset 1.7 / 0.1 - 16 = 1.
    EXPECT_NEAR(record.ExcmAFactor[0][0], 0.1, 1e-7);
    // Checked backwards: (16 + 1) x 0.1 = 1.7 and (43 + 1) x 0.1 = 4.4, a tenth of 17 and 44 mA.
    // Range 0 works on a tenth of the current, range 1 on the current itself.
    EXPECT_NEAR(record.ExcmAOffset[0][0], 1.0, 1e-5);
    // Range 1: (9 - 1) / (9.5 - 1.5) = 1; offset 1 / 1 - 1.5 = -0.5.
    EXPECT_FLOAT_EQ(record.ExcmAFactor[0][1], 1.0f);
    // The second index is the current range, so this is range 1: (1.5 - 0.5) x 1 = 1 and (9.5 -
    // 0.5) x 1 = 9.
    EXPECT_FLOAT_EQ(record.ExcmAOffset[0][1], -0.5f);
}

// A finished reading without a value (one that got no samples) counts as missing: the stored
// excitation values stay instead of the neutral pair, and the current range does not abort the
// store.
TEST_F(OrbenSTGModulesTest, AReadingWithoutAValueKeepsTheStoredExcitationValues)
{
    const auto module = Module(TSTGClass::STG);
    devices::TKVAmplStatusStruc& record = *module->GetAmplStatus()->AmplStrucPtr();
    // Seeds unlike the neutral 1 and 0, since otherwise a kept value could not be told from a
    // neutral one written over it.
    record.ExcVFactor[0] = 0.98f;
    record.ExcVOffset[0] = 0.01f;
    record.ExcmAFactor[0] = {0.11f, 1.1f};
    record.ExcmAOffset[0] = {0.2f, 0.3f};
    module->PrepareModule(csAdjustment);
    // The optional holding NaN is not empty, so STGFinish marks the test as done and passed. The
    // store has to look at the value, not only at the status.
    const double none = std::numeric_limits<double>::quiet_NaN();
    TSTGReadings readings;
    readings.AI = false;
    readings.Exc15 = 15.0;
    readings.Exc1 = none;
    readings.Currents[0] = 1;
    readings.Currents[1] = 9;
    readings.Currents[2] = 17;
    readings.Currents[3] = none; // range 0's upper point
    STGFinish(*module, readings);
    EXPECT_NO_THROW(module->StoreAdjustmentResults());
    const devices::TKVAmplStatusStruc stored = Record(*module);
    // Compared exactly because a kept float is unchanged down to the last bit; recalculated values
    // are compared with a tolerance.
    EXPECT_EQ(stored.ExcVFactor[0], 0.98f);
    EXPECT_EQ(stored.ExcVOffset[0], 0.01f);
    EXPECT_EQ(stored.ExcmAFactor[0][0], 0.11f);
    EXPECT_EQ(stored.ExcmAOffset[0][0], 0.2f);
    // Range 1 has both points: (9 - 1) / (9 - 1) = 1, offset 0.
    EXPECT_FLOAT_EQ(stored.ExcmAFactor[0][1], 1.0f);
    // The ranges are judged separately: the missing upper point of range 0 does not keep range 1
    // from being written.
    EXPECT_FLOAT_EQ(stored.ExcmAOffset[0][1], 0.0f);
}

// A kind whose readings are not all finished keeps the stored values.
TEST_F(OrbenSTGModulesTest, StoreKeepsTheFieldsOfAKindWithMissingReadings)
{
    // STG2 is used because its plan has the internal read-back and the bridge-resistance tests, so
    // all the kinds can have a gap in one run.
    const auto module = Module(TSTGClass::STG2);
    devices::TKVAmplStatusStruc& record = *module->GetAmplStatus()->AmplStrucPtr();
    record.ExcVFactor[0] = 0.98f;
    record.ExcVOffset[0] = 0.01f;
    record.ExcmAFactor[0] = {0.11f, 1.1f};
    record.ExcmAOffset[0] = {0.2f, 0.3f};
    record.BRVolFactor[0] = 1001;
    record.BRVolOffset[0] = 5;
    record.BRCurrentFactor[0] = 10001;
    record.BRCurrentOffset[0] = 7;
    // Only the second path gets a seed, as its 18000 reading is the one left out below.
    record.RSRDif[0] = 1.01f;
    module->PrepareModule(csAdjustment);
    TSTGReadings readings;
    readings.SkipAI18000Second = true;
    // The 1 V point is left out, both external and internal. One point of two gives no slope, so
    // neither the excitation factor nor the bridge voltage factor can be calculated.
    readings.Exc15 = 15.0;
    readings.Int15 = 15.0;
    readings.Currents[0] = 1;
    readings.Currents[1] = 9;
    readings.Currents[2] = 17; // range 0's upper point is missing
    // The 5 V reading is complete and the 1 V one missing, so the bridge current values must stay
    // too.
    readings.BRMeasured5 = 41;
    readings.BRExcV5 = 5;
    STGFinish(*module, readings);
    EXPECT_NO_THROW(module->StoreAdjustmentResults());
    const devices::TKVAmplStatusStruc stored = Record(*module);
    // Factor and offset have to stay together: a new one combined with an old one would describe
    // no real correction.
    EXPECT_FLOAT_EQ(stored.ExcVFactor[0], 0.98f);
    EXPECT_FLOAT_EQ(stored.ExcVOffset[0], 0.01f);
    EXPECT_EQ(stored.BRVolFactor[0], 1001);
    EXPECT_EQ(stored.BRVolOffset[0], 5);
    EXPECT_EQ(stored.BRCurrentFactor[0], 10001);
    EXPECT_EQ(stored.BRCurrentOffset[0], 7);
    EXPECT_FLOAT_EQ(stored.ExcmAFactor[0][0], 0.11f);
    EXPECT_FLOAT_EQ(stored.ExcmAOffset[0][0], 0.2f);
    // Range 1 has both points: (9 - 1) / (9 - 1) = 1, offset 0.
    EXPECT_FLOAT_EQ(stored.ExcmAFactor[0][1], 1.0f);
    EXPECT_FLOAT_EQ(stored.ExcmAOffset[0][1], 0.0f);
    // The second path's rate gain is missing; the main path's is there.
    EXPECT_FLOAT_EQ(stored.RSRDif[0], 1.01f);
    EXPECT_NEAR(stored.RSRDif[1], STGGain(0, false, 18000) / STGGain(0, false, 1000), 1e-6);
}

// ---- Warnings

TEST_F(OrbenSTGModulesTest, ShuntWarnings)
{
    const struct {
        const char* Name;
        // The number of shunts the record claims. The record below always has three values, and
        // the third one counts only when this is 3.
        std::uint8_t Count;
        float First, Second;
        // The count message comes before the value messages. With three shunts the first two are
        // still compared and the third gets no line of its own. One Ohm of difference is enough
        // for a warning.
        QStringList Expected;
    } cases[] = {
        {"both right", 2, 59880.0f, 175000.0f, {}},
        {"second one Ohm short", 2, 59880.0f, 174999.0f, {"Shunt 2 is 174999 Ohm (should be 175000 Ohm)."}},
        {"three shunts", 3, 59880.0f, 174999.0f,
         {"Different number of shunts configured.", "Shunt 2 is 174999 Ohm (should be 175000 Ohm)."}},
        {"first wrong", 2, 60000.0f, 175000.0f, {"Shunt 1 is 60000 Ohm (should be 59880 Ohm)."}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        // Capturing c by reference is fine because Module() calls the function before it returns.
        // The warnings come from the record alone, so no plan is prepared.
        const auto module = Module(TSTGClass::STG, 0, [&](devices::TKVAmplStatusStruc& ARecord) {
            ARecord.NoOfIntShunts = c.Count;
            ARecord.IntShunts = {c.First, c.Second, 1000.0f};
        });
        QStringList lines;
        module->GetUserWarnings(lines);
        EXPECT_EQ(lines, c.Expected);
    }
}

} // namespace
} // namespace velmora::families::usb
