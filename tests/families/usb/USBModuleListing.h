// A module's plan as text, one line per test, for plan listings written by hand: the kind, then
// range ("r<index>"), path ("M" main, "S" second), sample rate, first reference and input type
// where the kind has them, tolerances as "<relative>/<absolute>", and only the settings that differ
// from the kind's defaults (waits, integration times, measurement modes, descriptions).
#pragma once

#include "procedure/AnalogGroupTestsUnit.h"
#include "procedure/AnalogMeasurementGroupTestUnit.h"
#include "procedure/BoardStatusTestsUnit.h"
#include "procedure/BridgeTestsUnit.h"
#include "procedure/DeviceModuleUnit.h"
#include "procedure/FilterTestsUnit.h"
#include "procedure/ISO17025TestsUnit.h"
#include "procedure/TestKindsUnit.h"
#include "procedure/ToleranceBandTestsUnit.h"

#include <QString>
#include <QStringList>

namespace velmora::families::usb::usbtests {

// Ten significant digits in 'g' form drop trailing zeros: 2.5 gives "2.5" and 5000 gives "5000",
// while 1e10 turns into "1e+10". A value held as float shows its rounding at this precision, so
// 0.1f reads "0.1000000015"; hand-written listings have to match that text exactly.
inline QString USBListingNum(double AValue)
{
    return QString::number(AValue, 'g', 10);
}

inline QString USBListingBridgeMode(instruments::TBridgeMode AMode)
{
    switch (AMode) {
    case instruments::bmFull: return QStringLiteral("Full");
    case instruments::bmHalf: return QStringLiteral("Half");
    case instruments::bmQ120: return QStringLiteral("Q120");
    case instruments::bmQ350: return QStringLiteral("Q350");
    case instruments::bmResistance120: return QStringLiteral("R120");
    case instruments::bmResistance350: return QStringLiteral("R350");
    // A mode without a case still prints its number, so an unexpected value stays visible in the
    // listing instead of passing for a known mode.
    default: return QStringLiteral("mode%1").arg(int(AMode));
    }
}

inline QString USBListingSubType(instruments::TBridgeSubType ASubType)
{
    switch (ASubType) {
    case instruments::bstNormal: return QStringLiteral("Normal");
    case instruments::bstGM: return QStringLiteral("GM");
    case instruments::bstScania: return QStringLiteral("Scania");
    default: return QStringLiteral("sub%1").arg(int(ASubType));
    }
}

// The first matching cast decides the kind, so a class has to be tried before any class it derives
// from; otherwise the base's branch takes the test. Two special kinds are told apart inside the
// branch of the general one instead: ISO within the analog groups and ExcVLoad within ExcV.
inline QString USBListingLine(const procedure::TSingleTest& ATest)
{
    using namespace procedure;
    // Casting a pointer yields null when the class does not match; casting the reference would
    // throw std::bad_cast.
    const TSingleTest* t = &ATest;
    // Takes the test object itself, since the tests passed here are also TAbsRelTest. RelErr 0.1
    // with AbsErr 0.002 gives "0.1/0.002".
    const auto tolerance = [](const TAbsRelTest& ATol) {
        return USBListingNum(ATol.RelErr) + QLatin1Char('/') + USBListingNum(ATol.AbsErr);
    };
    if (const auto* lp = dynamic_cast<const TLPFilterTest*>(t)) {
        QString line = QStringLiteral("LP r%1 %2 %3 lp%4").arg(lp->RangeIndex()).arg(lp->Bivane() ? 'S' : 'M')
                           .arg(lp->SampleRate()).arg(lp->LPFilterIndex());
        // Each filter point adds a frequency/expected pair in index order, such as " 1000/0.7071";
        // without points the line ends after the lp index.
        for (std::int32_t i = 0; i < lp->FilterPointCount(); ++i)
            line += QStringLiteral(" %1/%2").arg(USBListingNum(lp->FilterPoint(i).Frequency),
                                                 USBListingNum(lp->FilterPoint(i).ExpectedValue));
        return line;
    }
    if (const auto* hp = dynamic_cast<const THPFilterTest*>(t))
        return QStringLiteral("HP r%1 %2 %3 hp%4 %5Hz").arg(hp->RangeIndex()).arg(hp->Bivane() ? 'S' : 'M')
            .arg(hp->SampleRate()).arg(hp->HPFilterIndex()).arg(USBListingNum(hp->FilterFrequency()));
    if (const auto* nf = dynamic_cast<const TNoiseFloorTest*>(t))
        return QStringLiteral("NF r%1 %2 %3").arg(nf->RangeIndex()).arg(nf->Bivane() ? 'S' : 'M').arg(nf->SampleRate());
    if (const auto* ai = dynamic_cast<const TAnalogMeasurementGroupTest*>(t)) {
        // Only the first point's reference reaches the line, so groups that differ in later points
        // alone list alike. An empty group prints "-", which also keeps front() off an empty
        // container.
        const auto& points = ai->MeasGroup().SingleMeasurements;
        // An ISO test on range 2, main path, at 10000 with first reference 5 and input type 0
        // reads "ISO r2 M 10000 5 in0".
        return QStringLiteral("%1 r%2 %3 %4 %5 in%6")
            .arg(dynamic_cast<const TISO17025AIDCTest*>(t) != nullptr ? QStringLiteral("ISO") : QStringLiteral("AI"))
            .arg(ai->RangeIndex())
            .arg(ai->Bivane() ? 'S' : 'M')
            .arg(ai->SampleRate())
            .arg(points.empty() ? QStringLiteral("-") : USBListingNum(points.front().Reference))
            .arg(ai->InputTypeIndex());
    }
    if (const auto* ao = dynamic_cast<const TAOTest*>(t)) {
        const auto& points = ao->MeasGroup().SingleMeasurements;
        // " multi" brings its own leading blank, so in other board modes the line ends right after
        // the reference with no trailing blank.
        return QStringLiteral("AO %1 %2%3").arg(ao->Samplerate)
            .arg(points.empty() ? QStringLiteral("-") : USBListingNum(points.front().Reference),
                 ao->TestBoardMode == instruments::tbmAOMulti ? QStringLiteral(" multi") : QString());
    }
    if (const auto* v = dynamic_cast<const TExcitationVoltageTest*>(t)) {
        QString line = QStringLiteral("%1 %2 %3")
                           .arg(dynamic_cast<const TExcitationVoltageLoadTest*>(t) != nullptr ? QStringLiteral("ExcVLoad")
                                                                                               : QStringLiteral("ExcV"),
                                USBListingNum(v->Reference), tolerance(*v));
        if (v->InternalCheckEnabled)
            line += QStringLiteral(" int");
        if (v->AdditionalWaitTime != 0)
            line += QStringLiteral(" wait%1").arg(v->AdditionalWaitTime);
        return line;
    }
    if (const auto* c = dynamic_cast<const TExcitationCurrentTest*>(t)) {
        QString line = QStringLiteral("ExcI %1 %2").arg(USBListingNum(c->Reference), tolerance(*c));
        // 1000 counts as the default here, whereas the voltage branch above leaves out an
        // additional wait of 0. If a default changes in the test class, this number must follow,
        // or every unchanged test gains a suffix.
        if (c->WaitTime != 1000)
            line += QStringLiteral(" wait%1").arg(c->WaitTime);
        // The exact comparison works because 10 has an exact float representation; an NPLC of 1
        // adds " nplc1".
        if (c->NPLC != 10.0f)
            line += QStringLiteral(" nplc%1").arg(USBListingNum(c->NPLC));
        if (c->HasWarmUp())
            line += QStringLiteral(" warm %1/%2").arg(c->WarmUpTime).arg(USBListingNum(c->WarmUpCurrent));
        return line;
    }
    if (const auto* iepeI = dynamic_cast<const TIEPECurrentTest*>(t))
        return QStringLiteral("IEPEI %1 %2 m%3").arg(USBListingNum(iepeI->Reference), tolerance(*iepeI))
            .arg(iepeI->MeasurementIndex);
    if (const auto* iepeV = dynamic_cast<const TIEPEVoltageTest*>(t))
        return QStringLiteral("IEPEV %1 %2 m%3 x%4").arg(USBListingNum(iepeV->Reference), tolerance(*iepeV))
            .arg(iepeV->MeasurementIndex)
            .arg(iepeV->ExcitationIndex);
    if (const auto* status = dynamic_cast<const TExcitationStatusTest*>(t))
        return QStringLiteral("ExcStatus m%1").arg(status->MeasurementMode);
    if (const auto* br = dynamic_cast<const TBridgeResistanceTest*>(t))
        return QStringLiteral("BR r%1 %2 %3V %4").arg(br->RangeIdx).arg(USBListingBridgeMode(br->BridgeMode))
            .arg(USBListingNum(br->ExcitationV), USBListingNum(br->DuvEziResistance));
    // The arguments go in by stages, each filling the lowest markers left: %1, then %2 to %6, then
    // %7 to %11. QString reads two-digit markers, so %10 is not %1 followed by a zero. The five
    // flags hold fixed positions with "-" for off: voltage, balanced and shunts alone give
    // "VB-S-".
    if (const auto* b = dynamic_cast<const TBridgeTest*>(t))
        return QStringLiteral("Bridge r%1 %2 %3 %4 %5V bal%6 %7%8%9%10%11")
            .arg(b->RangeIdx)
            .arg(USBListingBridgeMode(b->BridgeMode), USBListingSubType(b->BridgeSubType),
                 USBListingNum(b->BridgeResistance), USBListingNum(b->ExcitationV),
                 USBListingNum(b->BalancedTest().MaxVal))
            .arg(b->MeasureVoltage ? "V" : "-", b->MeasureBalanced ? "B" : "-", b->MeasureDebalanced ? "D" : "-",
                 b->MeasureShunts ? "S" : "-", b->MeasureShorts ? "X" : "-");
    if (const auto* input = dynamic_cast<const TInputTypeTest*>(t))
        return QStringLiteral("InputType r%1").arg(input->RangeIdx);
    if (const auto* teds = dynamic_cast<const TTEDSTest*>(t)) {
        // Any board mode other than tbmTedsIEPE prints as "teds".
        QString line = QStringLiteral("TEDS %1 m%2 %3")
                           .arg(teds->TestBoardMode == instruments::tbmTedsIEPE ? QStringLiteral("iepe")
                                                                                 : QStringLiteral("teds"))
                           .arg(teds->MeasurementMode)
                           .arg(teds->SampleRate);
        // The description is free text and therefore comes last, where blanks inside it cannot
        // shift the other fields.
        if (!teds->ReportDescription().isEmpty())
            line += QLatin1Char(' ') + teds->ReportDescription();
        return line;
    }
    if (dynamic_cast<const TCounterTest*>(t) != nullptr)
        return QStringLiteral("Counter");
    // A kind without a branch still yields a line, which keeps the listing at one line per test.
    return QStringLiteral("other");
}

inline QStringList USBListing(const procedure::TDeviceModule& AModule)
{
    // Lines follow the order of Tests(), so line i describes test i. Entries are dereferenced
    // unchecked and must not be null.
    QStringList lines;
    for (const auto& item : AModule.Tests())
        lines << USBListingLine(*item);
    return lines;
}

// Only the lines of one kind (the text before the first blank).
inline QStringList USBListingKind(const QStringList& ALines, const QString& AKind)
{
    QStringList kind;
    // The whole first word has to match, case included: "ExcV" does not pick up "ExcVLoad" lines.
    // A line without a blank, such as "Counter", is compared as a whole. Matches keep their order.
    for (const QString& line : ALines)
        if (line.section(QLatin1Char(' '), 0, 0) == AKind)
            kind << line;
    return kind;
}

} // namespace velmora::families::usb::usbtests
