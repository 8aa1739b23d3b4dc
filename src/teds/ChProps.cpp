// The channel-setting view: the last used template that defines a setting answers it; writes go
// to the chain's first channel-properties template. InitKV fills that template from a record of
// initial settings.
#include "teds/ChProps.h"

#include "teds/DataBitArray.h"
#include "teds/Template.h"
#include "teds/TemplateArray.h"
#include "teds/TemplatePropsShared.h"

#include <cmath>
#include <limits>

namespace velmora::teds {

namespace {

// Answers channel settings from a chain of templates and changes them there, keeping no copy. A
// read walks the chain from its end and takes the first value found in a used template that
// differs from the setting's undefined marker; a write looks up the channel-properties template
// afresh and does nothing when there is none. Reads and writes may therefore meet different
// templates, and a value just written can be hidden by a later one. InitKV can append a missing
// template: it hands the record to InitChannelTemplate and, if that fails, empties both the chain
// and its bit array.
constexpr std::int32_t KChPropsTID = 11;
constexpr double KChPropsInf = std::numeric_limits<double>::infinity();

// The plain comparison settles the infinite markers on its own, since infinity equals infinity;
// TedsSameValue then decides for finite values such as the hold time's KTedsUndefReal.
bool ChPropsIsMarker(double AValue, double AMarker) { return AValue == AMarker || TedsSameValue(AValue, AMarker); }
bool ChPropsIsMarker(std::int32_t AValue, std::int32_t AMarker) { return AValue == AMarker; }
bool ChPropsIsMarker(bool AValue, bool AMarker) { return AValue == AMarker; }
// The marker argument is ignored because a null and an empty QString both count as undefined. An
// empty name in a later template thus lets an earlier name through.
bool ChPropsIsMarker(const QString& AValue, const QString&) { return AValue.isEmpty(); }

// The used templates from the last position down to 0; the first value that is not the marker.
template <class TValue>
TValue ChPropsLastDefined(const TTemplateArray& AChain, TValue (TTemplate::*AGet)() const, const TValue& AMarker)
{
    // With rates 1000, 500 and KTedsUndefInt at positions 0, 1 and 2, all used, position 2 is
    // passed over and 500 is returned. An empty chain starts at -1 and goes straight to the
    // marker.
    for (std::int32_t i = AChain.Count() - 1; i >= 0; --i) {
        const TTemplate& item = *AChain.Items(i);
        if (!item.Used())
            continue;
        const TValue value = (item.*AGet)();
        if (!ChPropsIsMarker(value, AMarker))
            return value;
    }
    // The caller gets the same marker for an undefined setting as for a chain without used
    // templates; ChHoldTime needs the two apart and checks for itself.
    return AMarker;
}

// The chain's first channel-properties template; nullptr when there is none.
TTemplate* ChPropsTarget(const TTemplateArray& AChain)
{
    // Searched anew on each write, so no index or pointer is kept that a change of the chain could
    // make stale. Used() is not asked here, unlike in the reads.
    const std::int32_t idx = AChain.FindTemplateIdx(KTedsMakerMID, KChPropsTID);
    return idx < 0 ? nullptr : AChain.Items(idx);
}

} // namespace

// Keeps the bare pointer. The reads and writes dereference it without a null test, so the chain
// must exist and outlive this view.
TChProps::TChProps(TTemplateArray* ATemplates) : FTemplateArray(ATemplates) {}

bool TChProps::ChTemplateFound() const
{
    // Starts at 1, so a chain whose only channel-properties template sits at position 0 answers
    // false. Whether the template is used plays no part.
    for (std::int32_t i = 1; i < FTemplateArray->Count(); ++i) {
        const TTemplate& item = *FTemplateArray->Items(i);
        if (item.ManufacturerID() == KTedsMakerMID && item.TemplateID() == KChPropsTID)
            return true;
    }
    return false;
}

bool TChProps::ChannelLocked() const
{
    // For a flag the marker is false itself, so the walk looks for a true: with true at position 0
    // and false at position 2, both used, the answer is true. A later template cannot lift an
    // earlier lock.
    return ChPropsLastDefined<bool>(*FTemplateArray, &TTemplate::ChannelLocked, false);
}
void TChProps::SetChannelLocked(bool AValue)
{
    // Without a target the value is dropped and the caller gets no sign of it; the other setters
    // work the same way.
    if (TTemplate* target = ChPropsTarget(*FTemplateArray))
        target->SetChannelLocked(AValue);
}

QString TChProps::ChName() const
{
    return ChPropsLastDefined<QString>(*FTemplateArray, &TTemplate::ChName, QString());
}
void TChProps::SetChName(const QString& AValue)
{
    if (TTemplate* target = ChPropsTarget(*FTemplateArray))
        target->SetChName(AValue);
}

bool TChProps::ChNameLocked() const
{
    return ChPropsLastDefined<bool>(*FTemplateArray, &TTemplate::ChNameLocked, false);
}
void TChProps::SetChNameLocked(bool AValue)
{
    if (TTemplate* target = ChPropsTarget(*FTemplateArray))
        target->SetChNameLocked(AValue);
}

QString TChProps::ChDescr() const
{
    return ChPropsLastDefined<QString>(*FTemplateArray, &TTemplate::ChDescr, QString());
}
void TChProps::SetChDescr(const QString& AValue)
{
    if (TTemplate* target = ChPropsTarget(*FTemplateArray))
        target->SetChDescr(AValue);
}

bool TChProps::ChDescrLocked() const
{
    return ChPropsLastDefined<bool>(*FTemplateArray, &TTemplate::ChDescrLocked, false);
}
void TChProps::SetChDescrLocked(bool AValue)
{
    if (TTemplate* target = ChPropsTarget(*FTemplateArray))
        target->SetChDescrLocked(AValue);
}

std::int32_t TChProps::ChSR_Hz() const
{
    return ChPropsLastDefined<std::int32_t>(*FTemplateArray, &TTemplate::ChSR_Hz, KTedsUndefInt);
}
void TChProps::SetChSR_Hz(std::int32_t AValue)
{
    if (TTemplate* target = ChPropsTarget(*FTemplateArray))
        target->SetChSR_Hz(AValue);
}

std::int32_t TChProps::ChSR_Div() const
{
    // Looked up apart from ChSR_Hz, so the rate and the divisor can come from different templates
    // of the chain.
    return ChPropsLastDefined<std::int32_t>(*FTemplateArray, &TTemplate::ChSR_Div, KTedsUndefInt);
}
void TChProps::SetChSR_Div(std::int32_t AValue)
{
    if (TTemplate* target = ChPropsTarget(*FTemplateArray))
        target->SetChSR_Div(AValue);
}

bool TChProps::ChSRLocked() const
{
    return ChPropsLastDefined<bool>(*FTemplateArray, &TTemplate::ChSRLocked, false);
}
void TChProps::SetChSRLocked(bool AValue)
{
    if (TTemplate* target = ChPropsTarget(*FTemplateArray))
        target->SetChSRLocked(AValue);
}

bool TChProps::ChUsed() const
{
    return ChPropsLastDefined<bool>(*FTemplateArray, &TTemplate::ChUsed, false);
}
void TChProps::SetChUsed(bool AValue)
{
    if (TTemplate* target = ChPropsTarget(*FTemplateArray))
        target->SetChUsed(AValue);
}

bool TChProps::ChUsedLocked() const
{
    return ChPropsLastDefined<bool>(*FTemplateArray, &TTemplate::ChUsedLocked, false);
}
void TChProps::SetChUsedLocked(bool AValue)
{
    if (TTemplate* target = ChPropsTarget(*FTemplateArray))
        target->SetChUsedLocked(AValue);
}

bool TChProps::ChStored() const
{
    return ChPropsLastDefined<bool>(*FTemplateArray, &TTemplate::ChStored, false);
}
void TChProps::SetChStored(bool AValue)
{
    if (TTemplate* target = ChPropsTarget(*FTemplateArray))
        target->SetChStored(AValue);
}

bool TChProps::ChStoredLocked() const
{
    return ChPropsLastDefined<bool>(*FTemplateArray, &TTemplate::ChStoredLocked, false);
}
void TChProps::SetChStoredLocked(bool AValue)
{
    if (TTemplate* target = ChPropsTarget(*FTemplateArray))
        target->SetChStoredLocked(AValue);
}

std::int32_t TChProps::ChGroup() const
{
    // Zero is a defined value here; only KTedsUndefInt makes the walk go on to earlier templates.
    return ChPropsLastDefined<std::int32_t>(*FTemplateArray, &TTemplate::ChGroup, KTedsUndefInt);
}
void TChProps::SetChGroup(std::int32_t AValue)
{
    if (TTemplate* target = ChPropsTarget(*FTemplateArray))
        target->SetChGroup(AValue);
}

bool TChProps::ChGroupLocked() const
{
    return ChPropsLastDefined<bool>(*FTemplateArray, &TTemplate::ChGroupLocked, false);
}
void TChProps::SetChGroupLocked(bool AValue)
{
    if (TTemplate* target = ChPropsTarget(*FTemplateArray))
        target->SetChGroupLocked(AValue);
}

std::int32_t TChProps::ChDecimals() const
{
    return ChPropsLastDefined<std::int32_t>(*FTemplateArray, &TTemplate::ChDecimals, KTedsUndefInt);
}
void TChProps::SetChDecimals(std::int32_t AValue)
{
    if (TTemplate* target = ChPropsTarget(*FTemplateArray))
        target->SetChDecimals(AValue);
}

bool TChProps::ChDecimalsLocked() const
{
    return ChPropsLastDefined<bool>(*FTemplateArray, &TTemplate::ChDecimalsLocked, false);
}
void TChProps::SetChDecimalsLocked(bool AValue)
{
    if (TTemplate* target = ChPropsTarget(*FTemplateArray))
        target->SetChDecimalsLocked(AValue);
}

std::int32_t TChProps::ChColor() const
{
    return ChPropsLastDefined<std::int32_t>(*FTemplateArray, &TTemplate::ChColor, KTedsUndefInt);
}
void TChProps::SetChColor(std::int32_t AValue)
{
    if (TTemplate* target = ChPropsTarget(*FTemplateArray))
        target->SetChColor(AValue);
}

bool TChProps::ChColorLocked() const
{
    return ChPropsLastDefined<bool>(*FTemplateArray, &TTemplate::ChColorLocked, false);
}
void TChProps::SetChColorLocked(bool AValue)
{
    if (TTemplate* target = ChPropsTarget(*FTemplateArray))
        target->SetChColorLocked(AValue);
}

double TChProps::ChWarnLow() const
{
    // The low limits use minus infinity as their marker, a level no finite reading can fall below,
    // so an undefined limit compares as no limit.
    return ChPropsLastDefined<double>(*FTemplateArray, &TTemplate::ChWarnLow, -KChPropsInf);
}
void TChProps::SetChWarnLow(double AValue)
{
    if (TTemplate* target = ChPropsTarget(*FTemplateArray))
        target->SetChWarnLow(AValue);
}

bool TChProps::ChWarnLowLocked() const
{
    return ChPropsLastDefined<bool>(*FTemplateArray, &TTemplate::ChWarnLowLocked, false);
}
void TChProps::SetChWarnLowLocked(bool AValue)
{
    if (TTemplate* target = ChPropsTarget(*FTemplateArray))
        target->SetChWarnLowLocked(AValue);
}

double TChProps::ChWarnHigh() const
{
    // The sign has to match the template's undefined value: with minus infinity here, a later
    // template's +infinity would pass as defined and hide an earlier level.
    return ChPropsLastDefined<double>(*FTemplateArray, &TTemplate::ChWarnHigh, KChPropsInf);
}
void TChProps::SetChWarnHigh(double AValue)
{
    if (TTemplate* target = ChPropsTarget(*FTemplateArray))
        target->SetChWarnHigh(AValue);
}

bool TChProps::ChWarnHighLocked() const
{
    return ChPropsLastDefined<bool>(*FTemplateArray, &TTemplate::ChWarnHighLocked, false);
}
void TChProps::SetChWarnHighLocked(bool AValue)
{
    if (TTemplate* target = ChPropsTarget(*FTemplateArray))
        target->SetChWarnHighLocked(AValue);
}

double TChProps::ChCriticalLow() const
{
    return ChPropsLastDefined<double>(*FTemplateArray, &TTemplate::ChCriticalLow, -KChPropsInf);
}
void TChProps::SetChCriticalLow(double AValue)
{
    if (TTemplate* target = ChPropsTarget(*FTemplateArray))
        target->SetChCriticalLow(AValue);
}

bool TChProps::ChCriticalLowLocked() const
{
    return ChPropsLastDefined<bool>(*FTemplateArray, &TTemplate::ChCriticalLowLocked, false);
}
void TChProps::SetChCriticalLowLocked(bool AValue)
{
    if (TTemplate* target = ChPropsTarget(*FTemplateArray))
        target->SetChCriticalLowLocked(AValue);
}

double TChProps::ChCriticalHigh() const
{
    return ChPropsLastDefined<double>(*FTemplateArray, &TTemplate::ChCriticalHigh, KChPropsInf);
}
void TChProps::SetChCriticalHigh(double AValue)
{
    if (TTemplate* target = ChPropsTarget(*FTemplateArray))
        target->SetChCriticalHigh(AValue);
}

bool TChProps::ChCriticalHighLocked() const
{
    return ChPropsLastDefined<bool>(*FTemplateArray, &TTemplate::ChCriticalHighLocked, false);
}
void TChProps::SetChCriticalHighLocked(bool AValue)
{
    if (TTemplate* target = ChPropsTarget(*FTemplateArray))
        target->SetChCriticalHighLocked(AValue);
}

double TChProps::ChHysteresis() const
{
    // Undefined hysteresis is plus infinity, not zero, so a stored 0 counts as defined and ends
    // the walk.
    return ChPropsLastDefined<double>(*FTemplateArray, &TTemplate::ChHysteresis, KChPropsInf);
}
void TChProps::SetChHysteresis(double AValue)
{
    if (TTemplate* target = ChPropsTarget(*FTemplateArray))
        target->SetChHysteresis(AValue);
}

bool TChProps::ChHysteresisLocked() const
{
    return ChPropsLastDefined<bool>(*FTemplateArray, &TTemplate::ChHysteresisLocked, false);
}
void TChProps::SetChHysteresisLocked(bool AValue)
{
    if (TTemplate* target = ChPropsTarget(*FTemplateArray))
        target->SetChHysteresisLocked(AValue);
}

double TChProps::ChHoldTime() const
{
    bool anyUsed = false;
    for (std::int32_t i = 0; i < FTemplateArray->Count() && !anyUsed; ++i)
        anyUsed = FTemplateArray->Items(i)->Used();
    // Without this test the walk would end in KTedsUndefReal. The result is the value
    // InitChannelTemplate takes as no hold time.
    if (!anyUsed)
        return KChPropsInf;
    return ChPropsLastDefined<double>(*FTemplateArray, &TTemplate::ChHoldTime, KTedsUndefReal);
}
void TChProps::SetChHoldTime(double AValue)
{
    if (TTemplate* target = ChPropsTarget(*FTemplateArray))
        target->SetChHoldTime(AValue);
}

std::int32_t TChProps::InitKV(const TInitProps& AProps)
{
    const std::int32_t result = InitChannelTemplate(AProps);
    if (result == -1) {
        FTemplateArray->Clear();
        // Zeroes the bits and puts the cursor back to 1, so no image bits outlive the templates
        // just removed; DataSize is left as it was.
        FTemplateArray->DataBitArray()->Clear(false);
    }
    return result;
}

std::int32_t TChProps::InitChannelTemplate(TInitProps AProps)
{
    // Only the values count; the lock flags of single settings alone are nothing to write.
    const bool nothing = AProps.ChName.isEmpty() && AProps.ChDescr.isEmpty() && AProps.ChSR_Hz == KTedsUndefInt
        && AProps.ChSR_Div == KTedsUndefInt && AProps.ChGroup == KTedsUndefInt
        && AProps.ChDecimals == KTedsUndefInt && AProps.ChColor == KTedsUndefInt && !AProps.ChUsed
        && !AProps.ChStored && AProps.ChWarnLow == -KChPropsInf && AProps.ChCriticalLow == -KChPropsInf
        && AProps.ChWarnHigh == KChPropsInf && AProps.ChCriticalHigh == KChPropsInf
        && AProps.ChHysteresis == KChPropsInf && AProps.ChHoldTime == KChPropsInf && !AProps.ChannelLocked;
    // Leaves before the chain is touched, so no blank template is appended and an existing one
    // keeps its settings. A record with just ChNameLocked set ends here, while one with just
    // ChannelLocked set is written.
    if (nothing)
        return 0;
    std::int32_t idx = FTemplateArray->FindTemplateIdx(KTedsMakerMID, KChPropsTID);
    // The arguments run template ID first, then maker, the reverse of FindTemplateIdx above.
    if (idx < 0)
        idx = FTemplateArray->AddEmptyTemplate(KChPropsTID, KTedsMakerMID, 0);
    if (idx < 0)
        return -1;
    TTemplate& target = *FTemplateArray->Items(idx);
    // From here the whole record is passed on, none values included: a record with just a name
    // also sends the empty description and the infinite limits, rather than leaving those of an
    // existing template alone.
    target.SetChannelLocked(AProps.ChannelLocked);
    target.SetChName(AProps.ChName);
    target.SetChNameLocked(AProps.ChNameLocked);
    target.SetChDescr(AProps.ChDescr);
    target.SetChDescrLocked(AProps.ChDescrLocked);
    // One form of the rate is passed on, and Hz wins: with ChSR_Hz 1000 and ChSR_Div 4 the divisor
    // is ignored. With neither defined, the divisor setter gets KTedsUndefInt.
    if (AProps.ChSR_Hz != KTedsUndefInt)
        target.SetChSR_Hz(AProps.ChSR_Hz);
    else
        target.SetChSR_Div(AProps.ChSR_Div);
    // One lock covers the rate in both forms, so it is set outside the choice above.
    target.SetChSRLocked(AProps.ChSRLocked);
    target.SetChUsed(AProps.ChUsed);
    target.SetChUsedLocked(AProps.ChUsedLocked);
    target.SetChStored(AProps.ChStored);
    target.SetChStoredLocked(AProps.ChStoredLocked);
    target.SetChGroup(AProps.ChGroup);
    target.SetChGroupLocked(AProps.ChGroupLocked);
    target.SetChDecimals(AProps.ChDecimals);
    target.SetChDecimalsLocked(AProps.ChDecimalsLocked);
    target.SetChColor(AProps.ChColor);
    target.SetChColorLocked(AProps.ChColorLocked);
    target.SetChWarnLow(AProps.ChWarnLow);
    target.SetChWarnLowLocked(AProps.ChWarnLowLocked);
    target.SetChWarnHigh(AProps.ChWarnHigh);
    target.SetChWarnHighLocked(AProps.ChWarnHighLocked);
    target.SetChCriticalLow(AProps.ChCriticalLow);
    target.SetChCriticalLowLocked(AProps.ChCriticalLowLocked);
    target.SetChCriticalHigh(AProps.ChCriticalHigh);
    target.SetChCriticalHighLocked(AProps.ChCriticalHighLocked);
    target.SetChHysteresis(AProps.ChHysteresis);
    target.SetChHysteresisLocked(AProps.ChHysteresisLocked);
    target.SetChHoldTime(AProps.ChHoldTime);
    return 0;
}

} // namespace velmora::teds
