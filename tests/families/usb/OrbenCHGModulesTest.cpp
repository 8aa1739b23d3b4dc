// The charge rack modules: their limits, the adjustment and check plans written out by hand from
// the behaviour (one line per test), the special checks, the short type of an ungrounded device
// and the calibration factors the adjustment stores, absent readings included.
#include "families/usb/OrbenCHGModules.h"

#include "USBRackAmplStation.h"

#include "amplifiers/KVAmplModule.h"
#include "amplifiers/KVAmplStatus.h"
#include "core/options/CalOptionsUnit.h"
#include "core/runtime/Exception.h"
#include "devices/KVDadezMemoryModule.h"
#include "procedure/AnalogGroupTestsUnit.h"
#include "procedure/AnalogMeasurementGroupTestUnit.h"
#include "procedure/BoardStatusTestsUnit.h"
#include "procedure/ChargeTestsUnit.h"
#include "procedure/FilterTestsUnit.h"
#include "procedure/ISO17025TestsUnit.h"
#include "procedure/ProcedureTestHelpers.h"
#include "procedure/TestKindsUnit.h"
#include "procedure/ToleranceBandTestsUnit.h"

#include "support/QtPrinters.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

namespace velmora::families::usb {
namespace {

using namespace procedure;

// Six significant digits without trailing zeros: 40.0 prints as 40 and 100000 stays in full, while
// 1000000 would turn into 1e+06. Longer values are rounded, so a listed compensation such as
// 0.104009 is checked to six digits only.
QString OrbenCHGNumber(double AValue) { return QString::number(AValue, 'g', 6); }

QString OrbenCHGPath(const TSRRangeTest& ATest) { return ATest.Bivane() ? QStringLiteral("second") : QStringLiteral("main"); }

// One line per test: kind, range, path, rate, filters and the values the plan gives it.
QStringList OrbenCHGListing(const TDeviceModule& AModule)
{
    QStringList lines;
    for (const auto& item : AModule.Tests()) {
        // The first matching branch decides the line, and dynamic_cast also succeeds for derived
        // classes. A kind that derives from another one listed here must therefore be asked for
        // before its base, or it would be printed as the base kind and lose its own values.
        const TSingleTest* t = item.get();
        if (dynamic_cast<const TChargeAdapterReadTest*>(t) != nullptr) {
            lines << QStringLiteral("adapter");
        } else if (const auto* o = dynamic_cast<const TOverloadIndicationTest*>(t)) {
            QString line = QStringLiteral("overload %1 sr%2 lp%3 hp%4").arg(o->RangeIndex()).arg(o->SampleRate())
                               .arg(o->LPFilterIndex()).arg(o->HPFilterIndex());
            // An exclamation mark follows the voltages that must trigger the overload indication.
            // "12 -12 13.5! -13.5!" means that 12 V of either sign must not trigger it and 13.5 V
            // must.
            for (const TOverloadIndicationPoint& p : o->Points())
                line += QStringLiteral(" %1%2").arg(OrbenCHGNumber(p.Voltage)).arg(p.ShouldOverload ? QStringLiteral("!") : QString());
            lines << line;
        } else if (const auto* iso = dynamic_cast<const TISO17025AIDCTest*>(t)) {
            lines << QStringLiteral("ISO %1 %2 %3").arg(iso->RangeIndex()).arg(OrbenCHGPath(*iso)).arg(iso->SampleRate());
        } else if (const auto* ai = dynamic_cast<const TAITest*>(t)) {
            lines << QStringLiteral("AI %1 %2 %3 ch%4").arg(ai->RangeIndex()).arg(OrbenCHGPath(*ai)).arg(ai->SampleRate())
                         .arg(ai->ModuleChIndex());
        } else if (const auto* nf = dynamic_cast<const TNoiseFloorTest*>(t)) {
            lines << QStringLiteral("NF %1 %2 %3 lp%4 typ%5 max%6").arg(nf->RangeIndex()).arg(OrbenCHGPath(*nf))
                         .arg(nf->SampleRate()).arg(nf->LPFilterIndex()).arg(OrbenCHGNumber(nf->TypicalNoiseFloor)).arg(OrbenCHGNumber(nf->MaxErr));
        } else if (dynamic_cast<const TTEDSTest*>(t) != nullptr) {
            lines << QStringLiteral("TEDS");
        } else if (const auto* iepe = dynamic_cast<const TIEPECurrentTest*>(t)) {
            lines << QStringLiteral("IEPE %1").arg(iepe->ExcitationIndex);
        } else if (dynamic_cast<const TExcitationStatusTest*>(t) != nullptr) {
            lines << QStringLiteral("excitation status");
        } else if (const auto* lp = dynamic_cast<const TLPFilterTest*>(t)) {
            QString line = QStringLiteral("LP %1 %2 %3 lp%4").arg(lp->RangeIndex()).arg(OrbenCHGPath(*lp))
                               .arg(lp->SampleRate()).arg(lp->LPFilterIndex());
            // Each filter point is written as frequency/expected value/maximum error, so
            // 95000/-11/1 expects -11 at 95000 Hz with an error of at most 1.
            for (std::int32_t i = 0; i < lp->FilterPointCount(); ++i) {
                const TLPFilterPoint& p = lp->FilterPoint(i);
                line += QStringLiteral(" %1/%2/%3").arg(OrbenCHGNumber(p.Frequency)).arg(OrbenCHGNumber(p.ExpectedValue)).arg(OrbenCHGNumber(p.MaxErr));
            }
            lines << line;
        } else if (const auto* chp = dynamic_cast<const TChargeHPFilterTest*>(t)) {
            lines << QStringLiteral("CHP %1 %2 %3 %4 %5 hp%6 reset%7 mt%8 max%9")
                         .arg(OrbenCHGNumber(chp->ExpectedFrequency())).arg(chp->RangeIndex()).arg(chp->Range()).arg(OrbenCHGPath(*chp))
                         .arg(chp->SampleRate()).arg(chp->HPFilterIndex()).arg(chp->ResetHPFilterIndex())
                         .arg(chp->MeasurementTypeIndex()).arg(OrbenCHGNumber(chp->MaxError()));
        } else if (const auto* hp = dynamic_cast<const THPFilterTest*>(t)) {
            // The compensation pair is printed only when the test asks for one. Otherwise the
            // seventh marker is replaced by an empty string, so the line ends after the input
            // voltage.
            lines << QStringLiteral("HP %1 %2 %3 %4 hp%5 in%6%7")
                         .arg(OrbenCHGNumber(hp->ExpectedFrequency())).arg(hp->RangeIndex()).arg(OrbenCHGPath(*hp)).arg(hp->SampleRate())
                         .arg(hp->HPFilterIndex()).arg(OrbenCHGNumber(hp->InputVoltage()))
                         .arg(hp->NeedsCustomCompensation()
                                  ? QStringLiteral(" comp%1/%2").arg(OrbenCHGNumber(hp->CustomCompensationGain())).arg(OrbenCHGNumber(hp->CustomCompensationExponent()))
                                  : QString());
        } else if (const auto* q = dynamic_cast<const TChargeTest*>(t)) {
            // QString reads %10 as marker ten, not as marker one followed by a zero. Every arg
            // call fills the lowest marker left, so the calls must stay in the order of the
            // markers.
            lines << QStringLiteral("charge %1 %2 %3 %4V %5Hz lp%6 hp%7 sr%8 mt%9 C%10")
                         .arg(q->RangeIndex()).arg(q->Range()).arg(OrbenCHGPath(*q)).arg(OrbenCHGNumber(q->ReferenceVoltage()))
                         .arg(OrbenCHGNumber(q->Frequency())).arg(q->LPFilterIndex()).arg(q->HPFilterIndex()).arg(q->SampleRate())
                         .arg(q->MeasurementTypeIndex()).arg(OrbenCHGNumber(q->ReferenceCapacitance()));
        } else if (const auto* inj = dynamic_cast<const TChargeInjectionTest*>(t)) {
            lines << QStringLiteral("injection %1 %2 %3 lp%4 hp%5 sr%6 mt%7 wait%8 meas%9 ref%10")
                         .arg(inj->RangeIndex()).arg(inj->Range()).arg(OrbenCHGPath(*inj)).arg(inj->LPFilterIndex())
                         .arg(inj->HPFilterIndex()).arg(inj->SampleRate()).arg(inj->MeasurementTypeIndex())
                         .arg(inj->TestWaitTime()).arg(inj->MeasureTime()).arg(OrbenCHGNumber(inj->ReferenceCharge()));
        } else if (const auto* off = dynamic_cast<const TChargeOffsetTest*>(t)) {
            lines << QStringLiteral("offset %1 %2 %3 lp%4 hp%5 sr%6 reset%7 abs%8")
                         .arg(off->RangeIndex()).arg(off->Range()).arg(OrbenCHGPath(*off)).arg(off->LPFilterIndex())
                         .arg(off->HPFilterIndex()).arg(off->SampleRate()).arg(off->ResetFilterIndex())
                         .arg(OrbenCHGNumber(off->AbsoluteError()));
        } else {
            // A kind without a branch is listed by its XML name, so an unexpected test makes the
            // comparison fail and can be identified from the output.
            lines << QStringLiteral("other %1").arg(t->XMLName());
        }
    }
    return lines;
}

class OrbenCHGModulesTest : public proceduretests::ProcedureOptionsFixture {
protected:
    void TearDown() override
    {
        // The station is released before the base fixture's tear-down, while a plain member would
        // live until the fixture's destructor. The modules of a test are locals of its body and
        // are gone by now.
        FRack.reset();
        ProcedureOptionsFixture::TearDown();
    }
    // The rack with a charge amplifier (type 12) in slot 0 and a high-speed one (type 19) in slot
    // 1. Their records hold hardware version AMajor.APCB.AAssembly, the charge high-pass filters
    // 0.1, 0.5, 0.03 and 0.01 Hz (indexes 0 .. 3) and, for slot 1, seven ranges 10, 5, 2, 1, 0.5,
    // 0.2, 0.1 V.
    usbtests::TUSBRackAmplStation& Rack(std::uint32_t AMajor = 1, std::uint32_t APCB = 5, std::uint32_t AAssembly = 0,
                                        bool AIsolated = true)
    {
        usbtests::TUSBRackAmplStation::TSetup setup;
        // Firmware 2.1: a charge amplifier below it needs new firmware and gets no plan.
        setup.Slots = {{0, usbtests::USBRackModule(12, 0, 1)}, {1, usbtests::USBRackModule(19, 0, 2)}};
        for (auto& [slot, module] : setup.Slots)
            module.FWVersion = 0x0201;
        FRack.reset(); // the stations share the device layer: one at a time
        FRack = std::make_unique<usbtests::TUSBRackAmplStation>(setup);
        for (std::int32_t slot : {0, 1}) {
            devices::TKVAmplStatusStruc& record = Record(slot);
            // The version is packed with one byte per part from the top, and the lowest byte stays
            // 0: 1.5.0 becomes 0x01050000 and 2.2.0 becomes 0x02020000.
            record.HWVersion = (AMajor << 24) | (APCB << 16) | (AAssembly << 8);
            record.CHGNrHPFilters = 4;
            // The record holds these frequencies in thousandths of a hertz, so 500 stands for 0.5
            // Hz. They are not sorted: index 1 is the highest frequency and index 0 the second
            // highest, which explains the hp numbers in the charge high-pass lines of the plans.
            // The last four entries lie beyond the count of 4.
            record.CHGHPFilterRanges = {100, 500, 30, 10, 0, 0, 0, 0};
        }
        devices::TKVAmplStatusStruc& hs = Record(1);
        const double ranges[] = {10, 5, 2, 1, 0.5, 0.2, 0.1};
        hs.NoOfRanges = 7;
        // The record keeps the voltage ranges multiplied by ten: 10 V is stored as 100 and 0.1 V
        // as 1.
        for (std::size_t i = 0; i < 7; ++i)
            hs.Ranges[i] = static_cast<float>(ranges[i] * 10);
        // The description is a local copy. Changing the isolation flag has no effect on the device
        // until SetCustomDescription writes the copy back, so both calls are needed, and in this
        // order.
        devices::TRUVARED_CustomDescription description = FRack->Memory().RUVARED_CustomDesc();
        devices::TKVDadezMemoryModule::SetIsIsolated(description, AIsolated);
        FRack->Memory().SetCustomDescription(description);
        return *FRack;
    }
    devices::TKVAmplStatusStruc& Record(std::int32_t ASlot)
    {
        // Needs an earlier call of Rack(). The reference points into the current station's record,
        // so it must be fetched again after another Rack() call, which destroys that station.
        return *FRack->AmplBus()->MasterAmplList()[static_cast<std::size_t>(ASlot)]->AmplStrucPtr();
    }

    std::unique_ptr<usbtests::TUSBRackAmplStation> FRack;
};

TEST_F(OrbenCHGModulesTest, LimitsAndAnswers)
{
    usbtests::TUSBRackAmplStation& rack = Rack();
    auto chg = rack.NewModule<TOrbenCHGModule>(0);
    auto hs = rack.NewModule<TOrbenHSCHGModule>(1);
    EXPECT_EQ(chg->GetRangeCount(), 2);
    EXPECT_EQ(chg->GetRangeName(0), QStringLiteral("10V"));
    EXPECT_EQ(chg->GetRangeName(1), QStringLiteral("0.5V"));
    EXPECT_EQ(chg->GetCoreRange(0, false), 10);
    // The second path of range 0 has the same core range as range 1 on the main path, 0.5 V.
    EXPECT_EQ(chg->GetCoreRange(0, true), 0.5);
    EXPECT_EQ(chg->GetCoreRange(1, false), 0.5);
    EXPECT_EQ(chg->GetMaxAIOffsetDrift(0), 105);
    EXPECT_EQ(chg->GetMaxAIOffsetDrift(1), 10);
    EXPECT_EQ(hs->GetMaxAIOffsetDrift(1), 103);
    EXPECT_EQ(chg->GetMaxAIGainDrift(), 30);
    EXPECT_EQ(hs->GetMaxAIGainDrift(), 30);
    EXPECT_EQ(chg->GetReferenceCapacitance(), 1000);
    EXPECT_EQ(hs->GetReferenceCapacitance(), 1000);
    EXPECT_EQ(chg->NeedsChargeAdapterType(), instruments::catRevision1);
    EXPECT_EQ(hs->NeedsChargeAdapterType(), instruments::catRevision1);
    EXPECT_FALSE(chg->GetSupportsISO17025Calibration());
    EXPECT_FALSE(hs->GetSupportsISO17025Calibration());
    EXPECT_TRUE(chg->NeedsGroundedCalibrator());
    EXPECT_TRUE(hs->NeedsGroundedCalibrator());

    double relative = 0;
    double absolute = 0;
    chg->RangeLimit(0, false, relative, absolute);
    EXPECT_EQ(relative, 0.05);
    EXPECT_EQ(absolute, 0.005);
    chg->RangeLimit(0, true, relative, absolute);
    // Only the absolute limit is compared for the second path; it is a tenth of the main path's
    // 0.005.
    EXPECT_EQ(absolute, 0.0005);
    hs->GetAITolerance(0, 1000000, relative, absolute);
    EXPECT_DOUBLE_EQ(relative, 0.05);
    EXPECT_DOUBLE_EQ(absolute, 0.00205);

    // Noise floors: range, path, rate position -> typical (maximum error 4).
    const struct {
        // The positions 0 to 3 stand for the rates 2000, 10000, 50000 and 100000 of the check
        // plan. Range 0 on the main path at position 3 gives 105, the figure the plan test expects
        // at 100000. On range 1 the second path answers 96 at position 3, as the main path does
        // there.
        std::int32_t Range;
        bool Second;
        std::int32_t Position;
        double Typical;
    } floors[] = {{0, false, 0, 109}, {0, false, 3, 105}, {0, true, 1, 124}, {0, true, 3, 122},
                  {1, false, 2, 98}, {1, true, 3, 96}};
    for (const auto& f : floors) {
        double typical = 0;
        double maxError = 0;
        chg->GetNoiseFloorLimit(f.Range, f.Second, f.Position, typical, maxError);
        EXPECT_EQ(typical, f.Typical) << f.Range << f.Second << f.Position;
        EXPECT_EQ(maxError, 4.0);
    }
    double typical = 0;
    double maxError = 0;
    // Position 4 is the first one outside the four rates, and it must raise an error instead of
    // returning a figure.
    EXPECT_THROW(chg->GetNoiseFloorLimit(0, false, 4, typical, maxError), core::ERangeError);
    // The high-speed module takes a range and a low-pass index here, with no path. Range 4 with
    // filter 0 gives 79, the same figure as in its check plan.
    hs->GetNoiseFloorLimit(4, 0, typical, maxError);
    EXPECT_EQ(typical, 79);
    EXPECT_EQ(maxError, 3.0);
    hs->GetNoiseFloorLimit(6, 1, typical, maxError);
    EXPECT_EQ(typical, 80);
    // A low-pass index other than 0 and 1 is answered with 999 even for range 9, which does not
    // exist. With filter 1 the range does count, and 7, the first after the seven ranges, is an
    // error.
    hs->GetNoiseFloorLimit(9, 2, typical, maxError);
    EXPECT_EQ(typical, 999);
    EXPECT_THROW(hs->GetNoiseFloorLimit(7, 1, typical, maxError), core::ERangeError);

    // The adjustment gain windows.
    TAITest& ai = chg->AddAITest(0, false, 1000, 0.8);
    // The two modules expect gains of opposite sign: 1.1 to 1.2 here, but -1.1 to -1.0 for the
    // high-speed one, where the minimum is the value with the larger magnitude. The simulated
    // readings in the write-back tests further down use gains of matching sign.
    chg->InitAdjustmentGainLimits(ai);
    EXPECT_FLOAT_EQ(ai.MeasGroup().ExpectedAdjustmentGainMin, 1.1f);
    EXPECT_FLOAT_EQ(ai.MeasGroup().ExpectedAdjustmentGainMax, 1.2f);
    TAITest& hsAI = hs->AddAITest(0, 1000000, 0.8, 0);
    hs->InitAdjustmentGainLimits(hsAI);
    EXPECT_FLOAT_EQ(hsAI.MeasGroup().ExpectedAdjustmentGainMin, -1.1f);
    EXPECT_FLOAT_EQ(hsAI.MeasGroup().ExpectedAdjustmentGainMax, -1.0f);
}

TEST_F(OrbenCHGModulesTest, ChargeAdjustmentPlans)
{
    usbtests::TUSBRackAmplStation& rack = Rack();
    auto chg = rack.NewModule<TOrbenCHGModule>(0);
    chg->PrepareModule(csAdjustment);
    EXPECT_EQ(chg->ProcedureVersion(), QStringLiteral("4.0"));
    // Each range is read at 1000 and at 18000, because the write-back needs both: the first gives
    // the factor and the offset, the ratio of the two gives the rate gain. The charge tests apply
    // volts times capacitance: 40 V x 1000 = 40000 pC in the 100000 pC range and 5 V x 1000 = 5000
    // pC in the 10000 pC range.
    const QStringList expected = {
        "adapter",
        "AI 0 main 1000 ch0",
        "AI 0 main 18000 ch0",
        "AI 1 main 1000 ch0",
        "AI 1 main 18000 ch0",
        "charge 0 100000 pC second 40V 1000Hz lp0 hp0 sr20000 mt2 C1000",
        "charge 1 10000 pC second 5V 1000Hz lp0 hp0 sr20000 mt2 C1000",
    };
    EXPECT_EQ(OrbenCHGListing(*chg), expected);

    auto hs = rack.NewModule<TOrbenHSCHGModule>(1);
    hs->PrepareModule(csAdjustment);
    EXPECT_EQ(hs->ProcedureVersion(), QStringLiteral("4.0"));
    // This module needs a single rate per voltage range. Its charge tests use the main path, and
    // the 10000 pC range belongs to range 3, the 1 V range, whereas the other module has it on
    // range 1.
    QStringList hsExpected = {"adapter"};
    for (int r = 0; r < 7; ++r)
        hsExpected << QStringLiteral("AI %1 main 1000000 ch0").arg(r);
    hsExpected << "charge 0 100000 pC main 40V 1000Hz lp1 hp1 sr20000 mt2 C1000"
               << "charge 3 10000 pC main 5V 1000Hz lp1 hp1 sr20000 mt2 C1000";
    EXPECT_EQ(OrbenCHGListing(*hs), hsExpected);
}

// The check of a charge amplifier with hardware 1.5.0 on an isolated device.
TEST_F(OrbenCHGModulesTest, ChargeCheckPlan)
{
    usbtests::TUSBRackAmplStation& rack = Rack(1, 5, 0);
    auto chg = rack.NewModule<TOrbenCHGModule>(0);
    chg->PrepareModule(csCheck);
    EXPECT_EQ(chg->ProcedureVersion(), QStringLiteral("4.11"));
    QStringList expected = {"adapter", "overload 0 sr10000 lp0 hp0 12 -12 13.5! -13.5!"};
    for (const char* rate : {"2000", "10000", "50000", "100000", "200000"}) {
        expected << QStringLiteral("AI 0 main %1 ch0").arg(rate);
        // Wrapping both sides in QLatin1String compares the characters. A plain == between two
        // const char pointers would compare addresses, whose result for equal literals is not
        // defined.
        if (QLatin1String(rate) == QLatin1String("10000"))
            expected << QStringLiteral("AI 1 main %1 ch0").arg(rate);
        expected << QStringLiteral("AI 0 second %1 ch0").arg(rate);
    }
    // The columns follow the order in which the plan builds the tests at each rate: range 0 main,
    // range 0 second, range 1 main. The rate 200000, which the input tests above do use, has no
    // noise floor test.
    const struct {
        const char* Rate;
        const char* Main0;
        const char* Second0;
        const char* Main1;
    } floors[] = {{"2000", "109", "131", "105"}, {"10000", "109", "124", "103"}, {"50000", "108", "125", "98"},
                  {"100000", "105", "122", "96"}};
    for (const auto& f : floors) {
        expected << QStringLiteral("NF 0 main %1 lp0 typ%2 max4").arg(f.Rate, f.Main0)
                 << QStringLiteral("NF 0 second %1 lp0 typ%2 max4").arg(f.Rate, f.Second0)
                 << QStringLiteral("NF 1 main %1 lp0 typ%2 max4").arg(f.Rate, f.Main1);
    }
    // The hp numbers count in two different lists. In the HP lines hp1 is the 0.1 Hz voltage
    // filter; in the CHP lines it is index 1 of the record's charge filters, 0.5 Hz. The charge
    // filters are sampled at 10000 times their frequency, so 0.03 Hz runs at 300. Their maximum
    // error is 10 % of the frequency at 0.5 Hz and 15 % at the others, for example 0.0045 at 0.03
    // Hz.
    expected << "TEDS" << "IEPE 2" << "IEPE 1" << "IEPE 0" << "excitation status"
             << "LP 0 main 200000 lp0 10000/0/0.2 50000/-1/1 95000/-11/1"
             << "HP 0.1 0 main 20000 hp1 in2"
             << "HP 1 0 main 20000 hp2 in2 comp0.104009/-1.13285"
             << "HP 10 0 main 20000 hp3 in2"
             << "HP 100 0 main 20000 hp4 in2"
             << "CHP 0.5 1 10000 pC main 5000 hp1 reset1 mt2 max0.05"
             << "CHP 0.1 0 100000 pC main 1000 hp0 reset1 mt2 max0.015"
             << "CHP 0.1 1 10000 pC main 1000 hp0 reset1 mt2 max0.015"
             << "CHP 0.03 1 10000 pC main 300 hp2 reset1 mt2 max0.0045"
             << "CHP 0.01 1 10000 pC main 100 hp3 reset1 mt2 max0.0015"
             << "charge 0 100000 pC second 40V 1000Hz lp0 hp0 sr20000 mt2 C1000"
             << "charge 1 10000 pC second 5V 1000Hz lp0 hp0 sr20000 mt2 C1000"
             << "injection 0 100000 pC second lp0 hp0 sr20000 mt2 wait5000 meas200 ref11000"
             << "offset 0 100000 pC second lp1 hp1 sr20000 reset1 abs10"
             << "offset 0 100000 pC second lp1 hp0 sr20000 reset1 abs10"
             << "offset 1 10000 pC second lp1 hp1 sr20000 reset1 abs3"
             << "offset 1 10000 pC second lp1 hp0 sr20000 reset1 abs3";
    EXPECT_EQ(OrbenCHGListing(*chg), expected);
}

TEST_F(OrbenCHGModulesTest, ChargeCheckVariantsFollowTheHardwareVersion)
{
    // The parts of the version are compared in order of weight, not one by one: 1.4.9 keeps the
    // high overload points although its assembly number is above that of 1.5.1, where the lower
    // points begin. Major version 2 is a case of its own, with the high points again, two charge
    // high-pass tests fewer and wider offset limits.
    const struct {
        std::uint32_t Major, PCB, Assembly;
        const char* Overload;
        int ChargeHPTests;
        // The limits stand in plan order: two tests of range 0, then two of range 1.
        std::vector<double> OffsetLimits;
    } cases[] = {
        {1, 5, 0, "overload 0 sr10000 lp0 hp0 12 -12 13.5! -13.5!", 5, {10, 10, 3, 3}},
        {1, 5, 1, "overload 0 sr10000 lp0 hp0 11 -11 12! -12!", 5, {10, 10, 3, 3}},
        {1, 6, 0, "overload 0 sr10000 lp0 hp0 11 -11 12! -12!", 5, {10, 10, 3, 3}},
        {1, 4, 9, "overload 0 sr10000 lp0 hp0 12 -12 13.5! -13.5!", 5, {10, 10, 3, 3}},
        {2, 2, 0, "overload 0 sr10000 lp0 hp0 12 -12 13.5! -13.5!", 3, {200, 200, 50, 50}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(QStringLiteral("%1.%2.%3").arg(c.Major).arg(c.PCB).arg(c.Assembly).toStdString());
        // This call destroys the station of the previous case. The modules are declared inside the
        // loop body, so those of the last round are gone before their station is.
        usbtests::TUSBRackAmplStation& rack = Rack(c.Major, c.PCB, c.Assembly);
        auto chg = rack.NewModule<TOrbenCHGModule>(0);
        chg->PrepareModule(csCheck);
        const QStringList listing = OrbenCHGListing(*chg);
        // Entry 0 is the adapter line and entry 1 the overload line. The assertion stops the test
        // before the index below could run past a shorter plan.
        ASSERT_GT(listing.size(), 1);
        EXPECT_EQ(listing[1], QString::fromLatin1(c.Overload));
        int chargeHP = 0;
        // The limits are collected in the order of the tests, so the comparison covers their
        // number, their values and their sequence.
        std::vector<double> limits;
        for (const auto& test : chg->Tests()) {
            if (dynamic_cast<const TChargeHPFilterTest*>(test.get()) != nullptr)
                ++chargeHP;
            if (const auto* offset = dynamic_cast<const TChargeOffsetTest*>(test.get()))
                limits.push_back(offset->AbsoluteError());
        }
        EXPECT_EQ(chargeHP, c.ChargeHPTests);
        EXPECT_EQ(limits, c.OffsetLimits);
        // The high-speed amplifier always has the high overload points.
        auto hs = rack.NewModule<TOrbenHSCHGModule>(1);
        hs->PrepareModule(csCheck);
        ASSERT_GT(hs->Tests().size(), 1u);
        EXPECT_EQ(OrbenCHGListing(*hs)[1], QStringLiteral("overload 0 sr10000 lp0 hp0 12 -12 13.5! -13.5!"));
    }
}

TEST_F(OrbenCHGModulesTest, HighSpeedChargeCheckPlan)
{
    usbtests::TUSBRackAmplStation& rack = Rack(1, 5, 0);
    auto hs = rack.NewModule<TOrbenHSCHGModule>(1);
    hs->PrepareModule(csCheck);
    EXPECT_EQ(hs->ProcedureVersion(), QStringLiteral("4.8"));
    QStringList expected = {"adapter", "overload 0 sr10000 lp0 hp0 12 -12 13.5! -13.5!"};
    for (const char* rate : {"600000", "1000000"})
        for (int r = 0; r < 7; ++r)
            expected << QStringLiteral("AI %1 main %2 ch0").arg(r).arg(rate);
    // The first index is the low-pass filter, the second the range. Range 6 is expected at 67 with
    // filter 0 and at 80 with filter 1.
    const char* typical[2][7] = {{"88", "88", "87", "85", "79", "72", "67"}, {"89", "89", "88", "88", "87", "85", "80"}};
    for (int lp = 0; lp < 2; ++lp)
        for (int r = 0; r < 7; ++r)
            expected << QStringLiteral("NF %1 main 1000000 lp%2 typ%3 max3").arg(r).arg(lp).arg(typical[lp][r]);
    // Compared with the other module, the high-pass tests use an input of 3 instead of 2, and the
    // main path with low-pass index 1 takes the place of the second path. Range 3 carries the
    // 10000 pC tests. The maximum error of the charge filters is 10 % of the frequency throughout,
    // for example 0.003 at 0.03 Hz.
    expected << "TEDS" << "IEPE 2" << "IEPE 1" << "IEPE 0" << "excitation status"
             << "LP 0 main 1000000 lp0 10000/0/0.2 100000/0/0.2 490000/-2/1"
             << "LP 4 main 1000000 lp0 10000/0/0.2 100000/0/0.2 490000/-2/1"
             << "LP 1 main 1000000 lp1 10000/0/0.2 100000/-2.5/1 400000/-37/2"
             << "HP 0.1 0 main 20000 hp1 in3"
             << "HP 1 0 main 20000 hp2 in3 comp0.104009/-1.13285"
             << "HP 10 0 main 20000 hp3 in3"
             << "HP 100 0 main 20000 hp4 in3"
             << "CHP 0.5 3 10000 pC main 5000 hp1 reset1 mt2 max0.05"
             << "CHP 0.1 3 10000 pC main 1000 hp0 reset1 mt2 max0.01"
             << "CHP 0.1 0 100000 pC main 1000 hp0 reset1 mt2 max0.01"
             << "CHP 0.03 3 10000 pC main 300 hp2 reset1 mt2 max0.003"
             << "CHP 0.01 3 10000 pC main 100 hp3 reset1 mt2 max0.001"
             << "charge 0 100000 pC main 40V 1000Hz lp1 hp1 sr20000 mt2 C1000"
             << "charge 3 10000 pC main 5V 1000Hz lp1 hp1 sr20000 mt2 C1000"
             << "injection 0 100000 pC main lp1 hp0 sr20000 mt2 wait5000 meas200 ref11000"
             << "offset 0 100000 pC main lp1 hp1 sr20000 reset1 abs10"
             << "offset 0 100000 pC main lp1 hp0 sr20000 reset1 abs10"
             << "offset 3 10000 pC main lp1 hp1 sr20000 reset1 abs3"
             << "offset 3 10000 pC main lp1 hp0 sr20000 reset1 abs3";
    EXPECT_EQ(OrbenCHGListing(*hs), expected);
    // The listing does not print the multimeter flag, so it is checked here for each low-pass test
    // of the plan.
    for (const auto& test : hs->Tests())
        if (const auto* lp = dynamic_cast<const TLPFilterTest*>(test.get())) {
            EXPECT_FALSE(lp->UseMultimeter);
        }

    // The ISO 17025 plan (never run: the class does not support it).
    auto iso = rack.NewModule<TOrbenHSCHGModule>(1);
    // The plan is built by a direct call, without PrepareModule. It holds neither the adapter test
    // nor the other checks, just the 14 combinations of two rates and seven ranges.
    iso->PrepareISO17025Check();
    EXPECT_EQ(iso->ProcedureVersion(), QStringLiteral("0.1"));
    QStringList isoExpected;
    for (const char* rate : {"600000", "1000000"})
        for (int r = 0; r < 7; ++r)
            isoExpected << QStringLiteral("ISO %1 main %2").arg(r).arg(rate);
    EXPECT_EQ(OrbenCHGListing(*iso), isoExpected);
}

TEST_F(OrbenCHGModulesTest, ChargeSpecialChecksAndISOPlan)
{
    usbtests::TUSBRackAmplStation& rack = Rack();
    // The version of a freshly made module serves as the reference for the special checks. The
    // assertion after it matters: if a new module already carried 4.11, the later comparisons
    // could not tell a kept version from one set by the normal check.
    const QString unset = rack.NewModule<TOrbenCHGModule>(0)->ProcedureVersion();
    ASSERT_NE(unset, QStringLiteral("4.11"));
    FOptions.SetSpecialCheck(core::scCHGTest);
    auto linearity = rack.NewModule<TOrbenCHGModule>(0);
    linearity->PrepareModule(csCheck);
    QStringList expected = {"adapter"};
    // The small range comes first, and within a range the frequency changes more slowly than the
    // voltage. With the adapter line this makes 1 + 9 + 9 = 19 tests. The voltages correspond to
    // charges from 100 to 5000 pC in the first block and from 1000 to 40000 pC in the second.
    for (const char* frequency : {"100", "1000", "10000"})
        for (const char* volts : {"0.1", "1", "5"})
            expected << QStringLiteral("charge 1 10000 pC second %1V %2Hz lp0 hp1 sr100000 mt2 C1000").arg(volts, frequency);
    for (const char* frequency : {"100", "1000", "10000"})
        for (const char* volts : {"1", "10", "40"})
            expected << QStringLiteral("charge 0 100000 pC second %1V %2Hz lp0 hp1 sr100000 mt2 C1000").arg(volts, frequency);
    EXPECT_EQ(linearity->Tests().size(), 19u);
    EXPECT_EQ(OrbenCHGListing(*linearity), expected);
    EXPECT_EQ(linearity->ProcedureVersion(), unset); // the version of a new module stays

    FOptions.SetSpecialCheck(core::scNoiseFloorProblemTest);
    auto sweeps = rack.NewModule<TOrbenCHGModule>(0);
    sweeps->PrepareModule(csCheck);
    // 19991 is the number of steps of 10 from 100 to 200000 with both ends included: 199900 / 10 +
    // 1. The plan holds one such sweep for the main path, followed by one for the second path.
    ASSERT_EQ(sweeps->Tests().size(), 2u * 19991u);
    const auto& tests = sweeps->Tests();
    // Four positions are checked: the first and last test of both sweeps. Indexes 0 and 19991 are
    // multiples of 19991 and must have the rate 100, while 19990 and 39981 must have 200000. The
    // rates in between are not looked at.
    for (const std::size_t i : {std::size_t{0}, std::size_t{19990}, std::size_t{19991}, tests.size() - 1}) {
        const auto* nf = dynamic_cast<const TNoiseFloorTest*>(tests[i].get());
        ASSERT_NE(nf, nullptr) << i;
        EXPECT_EQ(nf->RangeIndex(), 0);
        EXPECT_EQ(nf->Bivane(), i >= 19991) << i;
        EXPECT_EQ(nf->SampleRate(), i % 19991 == 0 ? 100 : 200000) << i;
    }
    EXPECT_EQ(sweeps->ProcedureVersion(), unset); // the version of a new module stays

    // The option still holds the noise sweep from above, so it is switched off before the next
    // plan is built.
    FOptions.SetSpecialCheck(core::scDisabled);
    auto iso = rack.NewModule<TOrbenCHGModule>(0);
    iso->PrepareISO17025Check();
    EXPECT_EQ(iso->ProcedureVersion(), QStringLiteral("0.1"));
    QStringList isoExpected;
    // The rates, ranges and paths follow the input tests of the normal check, including range 1 at
    // 10000 only, which gives 11 lines.
    for (const char* rate : {"2000", "10000", "50000", "100000", "200000"}) {
        isoExpected << QStringLiteral("ISO 0 main %1").arg(rate);
        if (QLatin1String(rate) == QLatin1String("10000"))
            isoExpected << QStringLiteral("ISO 1 main %1").arg(rate);
        isoExpected << QStringLiteral("ISO 0 second %1").arg(rate);
    }
    EXPECT_EQ(OrbenCHGListing(*iso), isoExpected);
}

TEST_F(OrbenCHGModulesTest, AnUngroundedDeviceShortsEveryRangeTestWithoutGround)
{
    // The isolation flag decides both answers. A device that is not isolated needs no grounded
    // calibrator, and its range tests must all use the short without ground; on an isolated one
    // none may.
    for (const bool isolated : {false, true}) {
        SCOPED_TRACE(isolated);
        usbtests::TUSBRackAmplStation& rack = Rack(1, 5, 0, isolated);
        auto chg = rack.NewModule<TOrbenCHGModule>(0);
        auto hs = rack.NewModule<TOrbenHSCHGModule>(1);
        EXPECT_EQ(chg->NeedsGroundedCalibrator(), isolated);
        EXPECT_EQ(hs->NeedsGroundedCalibrator(), isolated);
        // The casts bring both modules to one pointer type, without which the braced list would
        // have no common element type.
        for (TOrbenModule* module : {static_cast<TOrbenModule*>(chg.get()), static_cast<TOrbenModule*>(hs.get())}) {
            module->PrepareModule(csCheck);
            int rangeTests = 0;
            int ungrounded = 0;
            for (const auto& test : module->Tests())
                if (const auto* range = dynamic_cast<const TSRRangeTest*>(test.get())) {
                    ++rangeTests;
                    ungrounded += range->ShortType() == instruments::stNoGnd ? 1 : 0;
                }
            // Without a lower bound a plan with no range tests at all would pass, since 0 would
            // equal 0 in the comparison below.
            EXPECT_GT(rangeTests, 30);
            EXPECT_EQ(ungrounded, isolated ? 0 : rangeTests) << module->ClassName().toStdString();
        }
    }
}

// Factor entry 3 x row + column of a 4 x 3 table.
float OrbenCHGEntryOf(const devices::TKVAmplStatusStruc::F4x3& ATable, int AEntry)
{
    // Entries are counted row by row: entry 7 is row 2, column 1, and entry 10 is row 3, column 1.
    return ATable[static_cast<std::size_t>(AEntry / 3)][static_cast<std::size_t>(AEntry % 3)];
}

// Finishes the analog input test with gain AGain and offset AOffsetMV (mV).
void OrbenCHGFinishAI(TAnalogMeasurementGroupTest& ATest, double AGain, double AOffsetMV)
{
    // The reading is worked back from the wanted result. For a reference of 8, gain 1.15 and
    // offset 3 mV it is 6.95652 - 0.003 = 6.95352. Unlike the output modules, the input factors
    // keep the offset in millivolts and with its sign, so the record must show 3.
    for (auto& point : ATest.MeasGroup().SingleMeasurements)
        point.MeasuredValue = point.Reference / AGain - AOffsetMV / 1000;
    ATest.SetTestStatus(tsDone);
}

void OrbenCHGFinishCharge(TChargeTest& ATest, double AMeasured)
{
    // The measured charge is handed over first and the status set afterwards; the write-back
    // counts the test only once it is done.
    ATest.FinishChargeTest(AMeasured);
    ATest.SetTestStatus(tsDone);
}

TEST_F(OrbenCHGModulesTest, ChargeAdjustmentStoresFactorsOnlyFromReadingsThatExist)
{
    // AI tests: range, rate, gain, offset; charge tests: range, volts, measured charge.
    struct TAI {
        std::int32_t Range, Rate;
        double Gain, Offset;
    };
    struct TQ {
        std::int32_t Range;
        double Volts, Measured;
    };
    // The cases below pick from this list by position, so its order matters: range 0 at 1000 and
    // 18000, then range 1 at 1000 and 18000. Only the 1000 readings carry an offset, because the
    // stored offsets come from them.
    const std::vector<TAI> allAI = {{0, 1000, 1.15, 3}, {0, 18000, 1.2, 0}, {1, 1000, 1.12, -2}, {1, 18000, 1.1, 0}};
    // Range 0 goes to entry 1 and range 1 to entry 0, and the rate gains follow the same swap:
    // RSRDif[1] = 1.2 / 1.15. A charge factor is minus reference over measured charge, divided by
    // range 0's gain at 18000: -(40000 / 20000) / 1.2 for entry 6 and -(5000 / 4000) / 1.2 for
    // entry 9. Without that reading the divisor is the stored 0.9 x 1.15, and both rate gains
    // stay, even though range 1 has its pair.
    const struct {
        const char* Name;
        std::vector<TAI> AI;
        std::vector<TQ> Charge;
        // expected RFactor entries 0, 1, 6, 9 and RSRDif 0, 1 (the record starts at 0.5 and 0.9)
        float F0, F1, F6, F9, D0, D1;
        bool Neutral; // entries 3, 4, 6, 7, 9, 10 set neutral before the charge factors
    } cases[] = {
        {"everything", allAI, {{0, 40, 20000}, {1, 5, 4000}},
         1.12f, 1.15f, -2.0f / 1.2f, -1.25f / 1.2f, 1.1f / 1.12f, 1.2f / 1.15f, true},
        // The range-0 rate test is missing: RSRDif stays, the charge factors use the stored one.
        {"no range-0 rate gain", {allAI[0], allAI[2], allAI[3]}, {{0, 40, 20000}, {1, 5, 4000}},
         1.12f, 1.15f, -2.0f / (0.9f * 1.15f), -1.25f / (0.9f * 1.15f), 0.9f, 0.9f, true},
        // A charge reading is missing: the charge entries keep their (neutral) values.
        {"no range-1 charge", allAI, {{0, 40, 20000}}, 1.12f, 1.15f, 1, 1, 1.1f / 1.12f, 1.2f / 1.15f, true},
        {"only a charge test", {}, {{0, 40, 20000}}, 0.5f, 0.5f, 0.5f, 0.5f, 0.9f, 0.9f, false},
        // A failed division sets both charge entries to 1.
        {"zero measured charge", allAI, {{0, 40, 20000}, {1, 5, 0}}, 1.12f, 1.15f, 1, 1, 1.1f / 1.12f, 1.2f / 1.15f,
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        usbtests::TUSBRackAmplStation& rack = Rack();
        devices::TKVAmplStatusStruc& record = Record(0);
        // The starting values differ from the neutral 1 and 0, so the checks can tell an entry
        // that was reset from one that was left alone.
        for (auto& row : record.RFactor)
            row.fill(0.5f);
        for (auto& row : record.ROffset)
            row.fill(0.25f);
        record.RSRDif = {0.9f, 0.9f};
        auto chg = rack.NewModule<TOrbenCHGModule>(0);
        for (const TAI& ai : c.AI)
            OrbenCHGFinishAI(chg->AddAITest(ai.Range, false, ai.Rate, 0.8), ai.Gain, ai.Offset);
        for (const TQ& q : c.Charge) {
            TChargeTest& test = chg->AddChargeTest(q.Range, QStringLiteral("pC"), true, q.Volts, 1000);
            // The capacitance turns the test voltage into the reference charge, 40 V x 1000 =
            // 40000 pC, which the expected factors rely on.
            test.WithReferenceCapacitance(1000);
            OrbenCHGFinishCharge(test, q.Measured);
        }
        // A test that did not finish changes nothing.
        chg->AddAITest(0, false, 1000, 0.8);
        // The extra test added just before has no status set. If it were counted, it would spoil
        // the factor of range 0, which the first case expects at 1.15.
        chg->StoreAdjustmentResults();

        EXPECT_NEAR(OrbenCHGEntryOf(record.RFactor, 0), c.F0, 1e-5);
        EXPECT_NEAR(OrbenCHGEntryOf(record.RFactor, 1), c.F1, 1e-5);
        EXPECT_NEAR(OrbenCHGEntryOf(record.RFactor, 6), c.F6, 1e-5);
        EXPECT_NEAR(OrbenCHGEntryOf(record.RFactor, 9), c.F9, 1e-5);
        EXPECT_NEAR(record.RSRDif[0], c.D0, 1e-5);
        EXPECT_NEAR(record.RSRDif[1], c.D1, 1e-5);
        // With no input readings there is no offset to expect here; the loop below then verifies
        // that other entries still hold 0.25.
        if (!c.AI.empty()) {
            EXPECT_NEAR(OrbenCHGEntryOf(record.ROffset, 1), 3, 1e-4);
            EXPECT_NEAR(OrbenCHGEntryOf(record.ROffset, 0), -2, 1e-4);
        }
        // Entries 6 and 9 are left out because charge factors may replace their neutral values;
        // they were checked against the table above.
        for (const int entry : {3, 4, 7, 10}) {
            EXPECT_EQ(OrbenCHGEntryOf(record.RFactor, entry), c.Neutral ? 1.0f : 0.5f) << entry;
            EXPECT_EQ(OrbenCHGEntryOf(record.ROffset, entry), c.Neutral ? 0.0f : 0.25f) << entry;
        }
        // The third column belongs to neither the input nor the charge factors of this module, so
        // it keeps its starting value in every case.
        for (const int entry : {2, 5, 8, 11})
            EXPECT_EQ(OrbenCHGEntryOf(record.RFactor, entry), 0.5f) << entry;
    }
}

TEST_F(OrbenCHGModulesTest, AChargeTestAboveRange1IsARangeError)
{
    usbtests::TUSBRackAmplStation& rack = Rack();
    auto chg = rack.NewModule<TOrbenCHGModule>(0);
    // Range 2 is the first above the two ranges of this module. Adding and finishing the test
    // works; the error comes from the write-back, even though no input test is present.
    OrbenCHGFinishCharge(chg->AddChargeTest(2, QStringLiteral("pC"), true, 5, 1000), 4000);
    EXPECT_THROW(chg->StoreAdjustmentResults(), core::ERangeError);
}

TEST_F(OrbenCHGModulesTest, HighSpeedChargeFactorsFollowTheVoltageRanges)
{
    usbtests::TUSBRackAmplStation& rack = Rack();
    devices::TKVAmplStatusStruc& record = Record(1);
    for (auto& row : record.RFactor)
        row.fill(0.5f);
    auto hs = rack.NewModule<TOrbenHSCHGModule>(1);
    // Each range gets its own gain and offset, from -1.00 with 0 mV to -1.06 with 6 mV, so a value
    // stored in the wrong entry cannot match by chance.
    for (int r = 0; r < 7; ++r)
        OrbenCHGFinishAI(hs->AddAITest(r, 1000000, 0.8, 0), -(1.0 + r / 100.0), r);
    const auto charge = [&](std::int32_t ARange, double AVolts, double AMeasured) {
        TChargeTest& test = hs->AddChargeTest(ARange, QStringLiteral("pC"), AVolts, 1000);
        test.WithReferenceCapacitance(1000);
        OrbenCHGFinishCharge(test, AMeasured);
    };
    charge(0, 40, 38000);
    charge(3, 5, 4900);
    // Added last and for the same range as the test before it, this reading would spoil entry 2 if
    // it were not skipped. The other module reacts differently: there a failed division sets both
    // charge factors to 1.
    charge(3, 5, 0); // the division fails: skipped
    hs->StoreAdjustmentResults();
    // Range r lands in entry 3 x (r mod 4) + r div 4.
    const int aiEntries[7] = {0, 3, 6, 9, 1, 4, 7};
    for (int r = 0; r < 7; ++r) {
        EXPECT_FLOAT_EQ(OrbenCHGEntryOf(record.RFactor, aiEntries[r]), static_cast<float>(-(1.0 + r / 100.0))) << r;
        EXPECT_NEAR(OrbenCHGEntryOf(record.ROffset, aiEntries[r]), r, 1e-4) << r;
    }
    // The charge factors go to entry 10 for range 0 and entry 2 for range 3, as minus reference
    // over measured charge: -40000 / 38000 = -1.0526 and -5000 / 4900 = -1.0204. The divisor is
    // 1.0 in both, not the 1.03 of range 3's own gain.
    EXPECT_NEAR(OrbenCHGEntryOf(record.RFactor, 10), -40000.0 / (1.0 * 38000), 1e-5);
    EXPECT_NEAR(OrbenCHGEntryOf(record.RFactor, 2), -5000.0 / (1.0 * 4900), 1e-5);
    // Entry 5 receives neither an input nor a charge factor, so the starting value must survive.
    EXPECT_EQ(OrbenCHGEntryOf(record.RFactor, 5), 0.5f);
}

} // namespace
} // namespace velmora::families::usb
