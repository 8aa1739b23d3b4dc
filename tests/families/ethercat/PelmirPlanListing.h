// A plan as the lines a reader compares against a module's test procedure: one line per test with
// its kind, range, rate, points, tolerance, filters, wait, board mode and name, so that a test can
// hold the listing written by hand next to the one the builders made. Also a rack unit whose
// hardware versions a test chooses.
#pragma once

#include "instruments/testboard/TestBoardConstsUnit.h"
#include "procedure/AnalogGroupTestsUnit.h"
#include "procedure/AnalogMeasurementGroupTestUnit.h"
#include "procedure/BoardStatusTestsUnit.h"
#include "procedure/BridgeTestsUnit.h"
#include "procedure/CMRTestsUnit.h"
#include "procedure/FilterTestsUnit.h"
#include "procedure/ISO17025TestsUnit.h"
#include "procedure/MarokinFakes.h"
#include "procedure/TemperatureTestsUnit.h"
#include "procedure/TestKindsUnit.h"
#include "procedure/ToleranceBandTestsUnit.h"

#include "support/QtPrinters.h"

#include <QStringList>

#include <functional>

namespace velmora::families::ethercat::ethercattests {

// Six significant digits, with trailing zeros dropped and an exponent for very small or large
// values: 1.7000000476837158 lists as "1.7" and 0.000002 as "2e-06". Hand-written lines must use
// the same form, and two values that differ only after the sixth digit look equal in a listing.
inline QString ListedNumber(double AValue) { return QString::number(AValue, 'g', 6); }

// Turns the board mode into the last column of a range test's line. A listing written by hand
// depends on these exact strings, so changing one means changing the listings that contain it.
inline QString ListedBoardMode(instruments::TTestBoardMode AMode)
{
    switch (AMode) {
    case instruments::tbmNone:
        return QStringLiteral("-");
    case instruments::tbmAI:
        return QStringLiteral("AI");
    case instruments::tbmAIHV:
        return QStringLiteral("AIHV");
    case instruments::tbmAI_RTD:
        return QStringLiteral("RTD");
    case instruments::tbmResistance4Wire:
        return QStringLiteral("R4W");
    case instruments::tbmAICurrent:
        return QStringLiteral("Cur");
    case instruments::tbmCMR:
        return QStringLiteral("CMR");
    case instruments::tbmTeds:
        return QStringLiteral("TEDS");
    // A mode without a short name is shown as its enum number, so it still tells apart from "-"
    // and from the named modes.
    default:
        return QString::number(int(AMode));
    }
}

// "kind rR 'range' rate" and, after the kind's own part, "lpL wW board".
inline QString ListedRangeTest(const QString& AKind, const procedure::TSRRangeTest& ATest, const QString& AOwn)
{
    // Each arg() call fills the lowest-numbered marker still in the string, so the order of the
    // calls is the order of the columns. Text put in early, such as the range or AOwn, must not
    // itself contain a percent sign followed by a digit, or a later call would fill that instead.
    return QStringLiteral("%1 r%2 %3 %4 %5 lp%6 w%7 %8")
        .arg(AKind)
        .arg(ATest.RangeIndex())
        .arg(ATest.Range())
        .arg(ATest.SampleRate())
        .arg(AOwn)
        .arg(ATest.LPFilterIndex())
        .arg(ATest.TestWaitTime())
        .arg(ListedBoardMode(ATest.TestBoardMode()));
}

// Tries the kinds one after another with dynamic_cast and formats the test by the first that fits,
// so a class that passes two of the casts must have its more specific branch first. The branches
// that go through ListedRangeTest share the common columns; the others write a line of their own
// without them.
inline QString PlanLine(const procedure::TSingleTest& ATest)
{
    using namespace velmora::procedure;
    // The group kinds share one branch because points and tolerances come from the same
    // MeasGroup(); the casts below it refine the label and nothing else. A group test that none of
    // them recognises is listed as "AI".
    if (const auto* group = dynamic_cast<const TAnalogMeasurementGroupTest*>(&ATest)) {
        QStringList points;
        for (const TASingleMeasurement& point : group->MeasGroup().SingleMeasurements)
            points << ListedNumber(point.Reference);
        QString kind = QStringLiteral("AI");
        if (dynamic_cast<const TAIHVTest*>(&ATest))
            kind = QStringLiteral("AIHV");
        else if (dynamic_cast<const TInternalShuntCurrentTest*>(&ATest))
            kind = QStringLiteral("Shunt");
        else if (const auto* resistance = dynamic_cast<const TResistanceTest*>(&ATest)) {
            // The adjustment is looked for inside the resistance branch so that it shares the
            // suffixes below, which add up: an adjustment with the three-wire check and AC
            // excitation becomes "ResAdj3WAC".
            kind = dynamic_cast<const TResistanceAdjustTest*>(&ATest) ? QStringLiteral("ResAdj") : QStringLiteral("Res");
            if (resistance->ThreeWireCheck())
                kind += QStringLiteral("3W");
            if (resistance->ACExcitationEnabled())
                kind += QStringLiteral("AC");
        } else if (dynamic_cast<const TISO17025AIDCTest*>(&ATest))
            kind = QStringLiteral("ISO");
        // Up to six points are written out; a longer list shrinks to its ends and its count, so 21
        // points from 0 to 0.2 read "[0 .. 0.2 n21]" and a change to an inner point does not show.
        // An empty list takes the first form and gives "[]", which keeps first() and last() away
        // from it.
        const QString own = points.size() <= 6
                                ? QStringLiteral("[%1]").arg(points.join(QLatin1Char(' ')))
                                : QStringLiteral("[%1 .. %2 n%3]").arg(points.first(), points.last()).arg(points.size());
        // The group has one tolerance for its points, written once as relative/absolute and
        // followed by the unit.
        return ListedRangeTest(kind, *group,
                               own + QStringLiteral(" %1/%2 %3")
                                         .arg(ListedNumber(group->MeasGroup().RelErr), ListedNumber(group->MeasGroup().AbsErr),
                                              group->MeasGroup().AUnit));
    }
    if (const auto* noise = dynamic_cast<const TNoiseFloorTest*>(&ATest))
        return ListedRangeTest(QStringLiteral("NF"), *noise,
                               QStringLiteral("%1/%2").arg(ListedNumber(noise->TypicalNoiseFloor), ListedNumber(noise->MaxErr)));
    if (const auto* temperature = dynamic_cast<const TTemperatureTest*>(&ATest)) {
        QStringList points;
        for (std::int32_t i = 0; i < temperature->MeasPointCount(); ++i) {
            const TTempSinglePoint& point = temperature->MeasPoint(i);
            // Temperature points carry their own absolute error, so it is joined to the reference
            // here and not written once after the list.
            points << QStringLiteral("%1:%2").arg(ListedNumber(point.Reference), ListedNumber(point.AbsErr));
        }
        const QString own = points.size() <= 6
                                ? QStringLiteral("[%1]").arg(points.join(QLatin1Char(' ')))
                                : QStringLiteral("[%1 .. %2 n%3]").arg(points.first(), points.last()).arg(points.size());
        return ListedRangeTest(QStringLiteral("Temp s%1").arg(int(temperature->ScalingType)), *temperature, own);
    }
    if (const auto* pt = dynamic_cast<const TPT1000AdjustTest*>(&ATest))
        return QStringLiteral("PT1000 %1 t%2 s%3").arg(pt->SampleRate()).arg(int(pt->PT1000AdjustTestType)).arg(int(pt->ScalingType));
    // Sample rate, then measurement time: a test with 20000 and 5000 reads "Retransmit 20000
    // 5000".
    if (const auto* retransmit = dynamic_cast<const TECATRetransmitTest*>(&ATest))
        return QStringLiteral("Retransmit %1 %2").arg(retransmit->Samplerate).arg(retransmit->MeasurementTime());
    if (const auto* lp = dynamic_cast<const TLPFilterTest*>(&ATest)) {
        QStringList points;
        for (std::int32_t i = 0; i < lp->FilterPointCount(); ++i)
            points << QStringLiteral("%1:%2:%3")
                          .arg(ListedNumber(lp->FilterPoint(i).Frequency), ListedNumber(lp->FilterPoint(i).ExpectedValue),
                               ListedNumber(lp->FilterPoint(i).MaxErr));
        // The " I" mark appears for a current input alone; for other inputs the empty string
        // leaves no gap before the bracket.
        return ListedRangeTest(QStringLiteral("LP"), *lp,
                               QStringLiteral("InV%1%2 [%3]")
                                   .arg(ListedNumber(lp->InV), lp->Input == fiCurrent ? QStringLiteral(" I") : QString(),
                                        points.join(QLatin1Char(' '))));
    }
    if (const auto* cmr = dynamic_cast<const TCMRCheckTest*>(&ATest))
        return ListedRangeTest(QStringLiteral("CMR"), *cmr,
                               QStringLiteral("%1V %2Hz %3/%4")
                                   .arg(ListedNumber(cmr->InV), ListedNumber(cmr->Frequency), ListedNumber(cmr->TypicalCMR),
                                        ListedNumber(cmr->MaxErr)));
    // The name goes in with the last arg() call, so a percent sign in that free text cannot be
    // taken for a marker.
    if (const auto* monitor = dynamic_cast<const TExcitationMonitoringTest*>(&ATest))
        return QStringLiteral("Monitor %1V %2-%3 mode%4 %5")
            .arg(ListedNumber(monitor->ExcitationV), ListedNumber(monitor->MinVal), ListedNumber(monitor->MaxVal))
            .arg(int(monitor->ResistanceMode))
            .arg(monitor->Name);
    if (const auto* ac = dynamic_cast<const TACExcitationCheckTest*>(&ATest))
        return QStringLiteral("ACExc %1 %2 m%3").arg(ListedNumber(ac->Reference), ListedNumber(ac->RelErr)).arg(ac->MeasurementIdx);
    // One branch serves the tests with and without load; NeedsLoad() decides between "ExcLoad" and
    // "Exc".
    if (const auto* voltage = dynamic_cast<const TExcitationVoltageTest*>(&ATest))
        return QStringLiteral("%1 %2V t%3 sense%4 range%5 m%6")
            .arg(voltage->NeedsLoad() ? QStringLiteral("ExcLoad") : QStringLiteral("Exc"), ListedNumber(voltage->Reference))
            .arg(int(voltage->ExcitationType))
            .arg(int(voltage->ExcitationSense))
            .arg(ListedNumber(voltage->Range))
            .arg(voltage->MeasurementIdx);
    if (const auto* teds = dynamic_cast<const TTEDSTest*>(&ATest))
        return QStringLiteral("TEDS %1 %2").arg(teds->SampleRate).arg(ListedBoardMode(teds->TestBoardMode));
    // A kind without a branch still yields a line, so the listing keeps one line per accepted test
    // and the gap can be seen.
    return QStringLiteral("? %1").arg(ATest.XMLName());
}

// The lines of a plan's tests on channel ACh (every test for -1) in list order.
inline QStringList PlanListing(const procedure::TDeviceModule& AModule, std::int32_t ACh = -1,
                               const std::function<bool(const procedure::TSingleTest&)>& AAccept = nullptr)
{
    QStringList lines;
    // A test must pass both conditions. Any negative ACh lets all channels through, and an empty
    // AAccept is checked before the call because calling an empty std::function throws.
    for (const auto& test : AModule.Tests())
        if ((ACh < 0 || test->ModuleChIndex() == ACh) && (!AAccept || AAccept(*test)))
            lines << PlanLine(*test);
    return lines;
}

// Counts by dynamic_cast, so objects of classes derived from TKind are included; counts for a base
// and its derived class overlap and must not be added up.
template <class TKind>
std::size_t CountOf(const procedure::TDeviceModule& AModule, std::int32_t ACh = -1)
{
    std::size_t count = 0;
    for (const auto& test : AModule.Tests())
        if (dynamic_cast<const TKind*>(test.get()) != nullptr && (ACh < 0 || test->ModuleChIndex() == ACh))
            ++count;
    return count;
}

// A rack unit whose hardware versions the test sets.
class TRackVersionUnit : public procedure::proceduretests::TMarokinFakeUnit {
public:
    TRackVersionUnit() : TMarokinFakeUnit(devices::ddtPelmir, 1) {}
    std::int32_t HWFrontVersion() override { return Front; }
    std::int32_t HWMajorVersion() override { return Major; }
    std::int32_t HWModuleLayoutVersion() override { return Layout; }

    // The overrides read these fields at the moment of the call, so a test sets them before the
    // code that asks for the versions runs. Left alone, they report 0.
    std::int32_t Front = 0;
    std::int32_t Major = 0;
    std::int32_t Layout = 0;
};

} // namespace velmora::families::ethercat::ethercattests
