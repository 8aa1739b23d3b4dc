// The amplifier-setting view: the read and write rules over the chain, the chain's scaling and
// offset, the calibration period and the unit the sensor template adds to a unit list.
#include "teds/AmplProps.h"

#include "core/measurement/PhysicalQuantitiesUnit.h"
#include "core/runtime/Exception.h"
#include "teds/AmplConstUnit.h"
#include "teds/Template.h"
#include "teds/TemplateArray.h"
#include "teds/TemplatePropsShared.h"

#include <cmath>
#include <limits>

namespace velmora::teds {

namespace {

// Presents a chain of templates as one amplifier setting. Most reads search from the last used
// template down to the first one that defines the value, and most writes go to all used templates;
// calibration data and a few other values belong to position 0 alone. Scaling and Offset instead
// combine the whole chain, treating each template as a linear step applied after the one before
// it. The unit check at the end builds on these reads to derive a new user unit. Nothing is cached
// here, so each read walks the chain again.
constexpr std::int8_t KAmplBivaneUndefined = -128;
// ClampErrorStatus hands this value to its callers when no used template defines a status.
constexpr std::int8_t KAmplClampUndefined = -1;
// A template number means something only together with a manufacturer number: 3 and 7 are compared
// along with KTedsMakerMID, 1 along with KAmplDevelopMID.
constexpr std::int32_t KAmplAddPropsTID = 3;
constexpr std::int32_t KAmplSensorTID = 7;
constexpr std::int32_t KAmplDevelopMID = 1109;
constexpr std::int32_t KAmplDevelopTID = 1;

// One overload per value type decides what "undefined" means, so the search templates below work
// for all of them. Real numbers go through TedsSameValue instead of a plain comparison.
bool AmplPropsIsMarker(double AValue, double AMarker) { return TedsSameValue(AValue, AMarker); }
bool AmplPropsIsMarker(std::int32_t AValue, std::int32_t AMarker) { return AValue == AMarker; }
bool AmplPropsIsMarker(std::int8_t AValue, std::int8_t AMarker) { return AValue == AMarker; }
// Both bool values are ordinary ones, so the marker here is simply the value that does not end the
// search.
bool AmplPropsIsMarker(bool AValue, bool AMarker) { return AValue == AMarker; }
// For texts the marker is ignored and an empty text counts as undefined.
bool AmplPropsIsMarker(const QString& AValue, const QString&) { return AValue.isEmpty(); }
bool AmplPropsIsMarker(const AnsiString& AValue, const AnsiString&) { return AValue.isEmpty(); }

// Last defined: the used templates from the last position down to 0; AFoundIdx the position that
// answered, -1 for none.
template <class TValue, class TGetter>
TValue AmplPropsLastDefined(const TTemplateArray& AChain, TGetter AGet, const TValue& AMarker,
                            std::int32_t* AFoundIdx = nullptr)
{
    // Later templates override earlier ones. With 350, undefined and 120 at positions 0 to 2 the
    // result is 120 and the index 2; if position 2 is unused, the result is 350 and the index 0.
    // An empty chain gives the marker.
    for (std::int32_t i = AChain.Count() - 1; i >= 0; --i) {
        const TTemplate& item = *AChain.Items(i);
        if (!item.Used())
            continue;
        const TValue value = AGet(item);
        if (!AmplPropsIsMarker(value, AMarker)) {
            if (AFoundIdx != nullptr)
                *AFoundIdx = i;
            return value;
        }
    }
    // The index lets a caller tell "nobody defined it" from a found value without comparing
    // markers again; Bivane and BridgeShuntCalTarget depend on it.
    if (AFoundIdx != nullptr)
        *AFoundIdx = -1;
    return AMarker;
}

template <class TValue, class TGetter>
TValue AmplPropsFirstDefined(const TTemplateArray& AChain, TGetter AGet, const TValue& AMarker)
{
    // The mirror of the search above, for a value that belongs to the input end of the chain:
    // ElectricalUnit reads this way, while PhysUnit takes the last one.
    for (std::int32_t i = 0; i < AChain.Count(); ++i) {
        const TTemplate& item = *AChain.Items(i);
        if (!item.Used())
            continue;
        const TValue value = AGet(item);
        if (!AmplPropsIsMarker(value, AMarker))
            return value;
    }
    return AMarker;
}

template <class TSetter>
void AmplPropsWriteAllUsed(const TTemplateArray& AChain, TSetter ASet)
{
    // A write reaches every used template, not just the one a read would answer from. Unused
    // templates stay untouched, and a chain without used ones ignores the write silently.
    for (std::int32_t i = 0; i < AChain.Count(); ++i) {
        TTemplate& item = *AChain.Items(i);
        if (item.Used())
            ASet(item);
    }
}

// The getter is passed as a member pointer, so the accessors need to name only the template's
// method; the undefined marker is supplied here for reals and in the sibling helpers for their
// types.
double AmplPropsLastReal(const TTemplateArray& AChain, double (TTemplate::*AGet)() const)
{
    return AmplPropsLastDefined(
        AChain, [AGet](const TTemplate& t) { return (t.*AGet)(); }, KTedsUndefReal);
}

std::int32_t AmplPropsLastInt(const TTemplateArray& AChain, std::int32_t (TTemplate::*AGet)() const)
{
    return AmplPropsLastDefined(
        AChain, [AGet](const TTemplate& t) { return (t.*AGet)(); }, KTedsUndefInt);
}

AnsiString AmplPropsLastAnsi(const TTemplateArray& AChain, AnsiString (TTemplate::*AGet)() const)
{
    return AmplPropsLastDefined(
        AChain, [AGet](const TTemplate& t) { return (t.*AGet)(); }, AnsiString());
}

QString AmplPropsLastText(const TTemplateArray& AChain, QString (TTemplate::*AGet)() const)
{
    return AmplPropsLastDefined(
        AChain, [AGet](const TTemplate& t) { return (t.*AGet)(); }, QString());
}

// The marker is both the default and the value that is passed over. With false, one used template
// saying true is enough for true; with true, one saying false is enough for false.
bool AmplPropsLastBool(const TTemplateArray& AChain, bool (TTemplate::*AGet)() const, bool AMarker)
{
    return AmplPropsLastDefined(
        AChain, [AGet](const TTemplate& t) { return (t.*AGet)(); }, AMarker);
}

// TValue is deduced from the setter and from the value, so both must have exactly the same type;
// SetBivane casts its value for this reason.
template <class TValue>
void AmplPropsSetAll(const TTemplateArray& AChain, void (TTemplate::*ASet)(TValue), TValue AValue)
{
    AmplPropsWriteAllUsed(AChain, [ASet, AValue](TTemplate& t) { (t.*ASet)(AValue); });
}

// Separate from the helper above because a setter taking a reference and a value taken by copy
// would deduce different types. Capturing the reference is fine, since the walk ends before this
// call returns.
void AmplPropsSetAllAnsi(const TTemplateArray& AChain, void (TTemplate::*ASet)(const AnsiString&),
                         const AnsiString& AValue)
{
    AmplPropsWriteAllUsed(AChain, [ASet, &AValue](TTemplate& t) { (t.*ASet)(AValue); });
}

bool AmplPropsIsTemplate(const TTemplate& ATemplate, std::int32_t AMID, std::int32_t ATID)
{
    return ATemplate.ManufacturerID() == AMID && ATemplate.TemplateID() == ATID;
}

} // namespace

// The chain must stay alive as long as this view is used, because the accessors dereference the
// pointer without testing it.
TAmplProps::TAmplProps(TTemplateArray* ATemplates) : FTemplateArray(ATemplates) {}

// Neither the range nor the used state is checked. Accessors built on position 0 therefore need a
// chain with at least one template, and they answer from it even when it is marked unused.
TTemplate& TAmplProps::Tmpl(std::int32_t AIndex) const { return *FTemplateArray->Items(AIndex); }

AnsiString TAmplProps::Measurement() const { return AmplPropsLastAnsi(*FTemplateArray, &TTemplate::Measurement); }
QString TAmplProps::ExcitationUnit() const
{
    return AmplPropsLastText(*FTemplateArray, &TTemplate::ExcitationUnit);
}
double TAmplProps::Excitation() const { return AmplPropsLastReal(*FTemplateArray, &TTemplate::Excitation); }
double TAmplProps::ExcitationMin() const { return AmplPropsLastReal(*FTemplateArray, &TTemplate::ExcitationMin); }
double TAmplProps::ExcitationMax() const { return AmplPropsLastReal(*FTemplateArray, &TTemplate::ExcitationMax); }
AnsiString TAmplProps::ExcitationType() const
{
    return AmplPropsLastAnsi(*FTemplateArray, &TTemplate::ExcitationType);
}
AnsiString TAmplProps::InputType() const { return AmplPropsLastAnsi(*FTemplateArray, &TTemplate::InputType); }
void TAmplProps::SetInputType(const AnsiString& AValue)
{
    AmplPropsSetAllAnsi(*FTemplateArray, &TTemplate::SetInputType, AValue);
}
double TAmplProps::BridgeResistance() const
{
    return AmplPropsLastReal(*FTemplateArray, &TTemplate::BridgeResistance);
}
void TAmplProps::SetBridgeResistance(double AValue)
{
    AmplPropsSetAll(*FTemplateArray, &TTemplate::SetBridgeResistance, AValue);
}
// Direction and the calibration data below have no fallback: if position 0 leaves them undefined,
// later templates are not asked.
std::int32_t TAmplProps::Direction() const { return Tmpl(0).Direction(); }
double TAmplProps::CalDate() const { return Tmpl(0).CalDate(); }
void TAmplProps::SetCalDate(double AValue) { Tmpl(0).SetCalDate(AValue); }
double TAmplProps::ReCalDate() const { return Tmpl(0).ReCalDate(); }

// Worked out from the two dates at each read, so it follows a change of either date.
std::int32_t TAmplProps::CalPeriod() const { return CalPeriodFromDates(Tmpl(0).CalDate(), Tmpl(0).ReCalDate()); }

// The result is in days and is negative when the second date is the earlier one. Dates 365.5 days
// apart give 366, and 364.5 days apart give 364, since halves go to the even number.
std::int32_t TAmplProps::CalPeriodFromDates(double ACalDate, double AReCalDate)
{
    // Round to nearest, halves to the even neighbour (the default floating-point rounding).
    const double days = std::nearbyint(AReCalDate - ACalDate);
    // Written as a negated range test so that a NaN, which fails every comparison, is also
    // rejected. The test must come before the cast, which is undefined for values outside the
    // integer range.
    if (!(days >= static_cast<double>(std::numeric_limits<std::int32_t>::min())
          && days <= static_cast<double>(std::numeric_limits<std::int32_t>::max())))
        throw core::ERangeError(QStringLiteral("Range check error"));
    return static_cast<std::int32_t>(days);
}

void TAmplProps::SetCalPeriod(std::int32_t AValue) { Tmpl(0).SetCalPeriod(AValue); }
AnsiString TAmplProps::CalInitials() const { return Tmpl(0).CalInitials(); }
void TAmplProps::SetCalInitials(const AnsiString& AValue) { Tmpl(0).SetCalInitials(AValue); }

namespace {

// The strain factor of the maker's additional-properties template: the bridge correction factor
// divides, gauge factor times bridge factor / 4000 multiplies when both are defined.
double AmplPropsApplyStrainFactor(const TAmplProps& AProps, double AValue)
{
    // The factors are read through the view, so each may come from a different template. With a
    // value of 2, a correction of 0.8, a gauge factor of 2 and a bridge factor of 4: 2 / 0.8 =
    // 2.5, then 2.5 * 8 / 4000 = 0.005.
    const double corr = AProps.BridgeCorrFactor();
    if (!TedsIsUndefReal(corr))
        AValue /= corr;
    const double kFactor = AProps.BridgeK_Factor();
    const double bridgeFactor = AProps.BridgeFactor();
    // One of the two factors alone changes nothing; a marker must not enter the product.
    if (!TedsIsUndefReal(kFactor) && !TedsIsUndefReal(bridgeFactor))
        AValue *= kFactor * bridgeFactor / 4000.0;
    return AValue;
}

} // namespace

double TAmplProps::Scaling() const
{
    const TTemplateArray& chain = *FTemplateArray;
    const TTemplate& t0 = Tmpl(0);
    // Special case for stress and strain in V/V with manufacturer 0 at position 0: a strain
    // scaling found further on replaces the product of the chain. If none is found, the normal
    // product below applies.
    if (t0.ManufacturerID() == 0 && t0.ElectricalUnit() == QLatin1String("V/V")) {
        const QString quantity = t0.MeasuredQuantity();
        if (quantity == QLatin1String("STRESS") || quantity == QLatin1String("STRAIN")) {
            for (std::int32_t i = 1; i < chain.Count(); ++i) {
                const TTemplate& item = *chain.Items(i);
                if (!item.Used())
                    continue;
                const double strain = item.StrainScaling();
                if (TedsIsUndefReal(strain))
                    continue;
                // Position 0 contributes just its sign here. A strain scaling of 0.5 gives 500, or
                // -500 when its own scaling is negative; an undefined own scaling counts as
                // positive.
                const double own = t0.Scaling();
                return !TedsIsUndefReal(own) && own < 0 ? -strain * 1000.0 : strain * 1000.0;
            }
        }
    }
    double result = t0.Scaling();
    // Undefined scalings act as 1, here and in the loop below: 2, undefined and 5 give 10, and a
    // chain without any scaling gives 1.
    if (TedsIsUndefReal(result))
        result = 1.0;
    bool strainFlag = false;
    for (std::int32_t i = 1; i < chain.Count(); ++i) {
        const TTemplate& item = *chain.Items(i);
        if (!item.Used())
            continue;
        const double factor = item.Scaling();
        if (!TedsIsUndefReal(factor))
            result *= factor;
        // Assigned anew for each used template, so the last used one decides whether the strain
        // factor is applied.
        strainFlag = AmplPropsIsTemplate(item, KTedsMakerMID, KAmplAddPropsTID);
    }
    return strainFlag ? AmplPropsApplyStrainFactor(*this, result) : result;
}

double TAmplProps::ScalePropFirstX() const
{
    // The two X values are the electrical limits of position 0 and exist for scaling type 3 alone;
    // for other types the caller gets the undefined marker.
    const TTemplate& t0 = Tmpl(0);
    return t0.ScalingType() == 3 ? t0.ElecValMin() : KTedsUndefReal;
}

double TAmplProps::ScalePropSecondX() const
{
    const TTemplate& t0 = Tmpl(0);
    return t0.ScalingType() == 3 ? t0.ElecValMax() : KTedsUndefReal;
}

double TAmplProps::Offset() const
{
    const TTemplateArray& chain = *FTemplateArray;
    double factor = 1.0;
    double offset = 0.0;
    bool strainFlag = false;
    // Walks from the end because an offset is multiplied by the scalings of all later templates.
    // With scaling 2 and offset 3 at position 0, and scaling 10 and offset 1 at position 1, the
    // sum is 1 + 3 * 10 = 31, matching (2x + 3) * 10 + 1 = 20x + 31.
    for (std::int32_t i = chain.Count() - 1; i >= 0; --i) {
        const TTemplate& item = *chain.Items(i);
        if (!item.Used())
            continue;
        const double scaling = item.Scaling();
        // A template without a scaling is no step of the conversion, so its offset is left out as
        // well.
        if (TedsIsUndefReal(scaling))
            continue;
        const double own = item.Offset();
        // This must precede the update of the factor: a template's offset is added after its own
        // scaling and is not multiplied by it.
        offset += (TedsIsUndefReal(own) ? 0.0 : own) * factor;
        factor *= scaling;
        strainFlag = AmplPropsIsTemplate(item, KTedsMakerMID, KAmplAddPropsTID);
    }
    // Removes rounding residue from offsets that cancel out, so that callers see an exact zero. It
    // is done before the strain factor, so the limit applies to the unscaled sum.
    if (std::fabs(offset) < 1e-10)
        offset = 0.0;
    return strainFlag ? AmplPropsApplyStrainFactor(*this, offset) : offset;
}

QString TAmplProps::PhysUnit() const { return AmplPropsLastText(*FTemplateArray, &TTemplate::PhysUnit); }
QString TAmplProps::ElectricalUnit() const
{
    return AmplPropsFirstDefined(
        *FTemplateArray, [](const TTemplate& t) { return t.ElectricalUnit(); }, QString());
}
double TAmplProps::Coupling() const { return AmplPropsLastReal(*FTemplateArray, &TTemplate::Coupling); }
void TAmplProps::SetCoupling(double AValue) { AmplPropsSetAll(*FTemplateArray, &TTemplate::SetCoupling, AValue); }
TPolarizationVoltage TAmplProps::PolarizationVoltage() const { return Tmpl(0).PolarizationVoltage(); }
double TAmplProps::BridgeK_Factor() const { return AmplPropsLastReal(*FTemplateArray, &TTemplate::BridgeK_Factor); }
void TAmplProps::SetBridgeK_Factor(double AValue)
{
    AmplPropsSetAll(*FTemplateArray, &TTemplate::SetBridgeK_Factor, AValue);
}
double TAmplProps::BridgeFactor() const { return AmplPropsLastReal(*FTemplateArray, &TTemplate::BridgeFactor); }
void TAmplProps::SetBridgeFactor(double AValue)
{
    AmplPropsSetAll(*FTemplateArray, &TTemplate::SetBridgeFactor, AValue);
}
double TAmplProps::BridgeCorrFactor() const
{
    return AmplPropsLastReal(*FTemplateArray, &TTemplate::BridgeCorrFactor);
}
void TAmplProps::SetBridgeCorrFactor(double AValue)
{
    AmplPropsSetAll(*FTemplateArray, &TTemplate::SetBridgeCorrFactor, AValue);
}
double TAmplProps::YoungsModulus() const { return AmplPropsLastReal(*FTemplateArray, &TTemplate::YoungsModulus); }
void TAmplProps::SetYoungsModulus(double AValue)
{
    AmplPropsSetAll(*FTemplateArray, &TTemplate::SetYoungsModulus, AValue);
}
AnsiString TAmplProps::BridgeShuntType() const
{
    return AmplPropsLastAnsi(*FTemplateArray, &TTemplate::BridgeShuntType);
}
void TAmplProps::SetBridgeShuntType(const AnsiString& AValue)
{
    AmplPropsSetAllAnsi(*FTemplateArray, &TTemplate::SetBridgeShuntType, AValue);
}
AnsiString TAmplProps::BridgeShuntDirection() const
{
    return AmplPropsLastAnsi(*FTemplateArray, &TTemplate::BridgeShuntDirection);
}
void TAmplProps::SetBridgeShuntDirection(const AnsiString& AValue)
{
    AmplPropsSetAllAnsi(*FTemplateArray, &TTemplate::SetBridgeShuntDirection, AValue);
}
double TAmplProps::BridgeShuntVal() const { return AmplPropsLastReal(*FTemplateArray, &TTemplate::BridgeShuntVal); }
void TAmplProps::SetBridgeShuntVal(double AValue)
{
    AmplPropsSetAll(*FTemplateArray, &TTemplate::SetBridgeShuntVal, AValue);
}
double TAmplProps::BridgeShuntCalRes() const
{
    return AmplPropsLastReal(*FTemplateArray, &TTemplate::BridgeShuntCalRes);
}
void TAmplProps::SetBridgeShuntCalRes(double AValue)
{
    AmplPropsSetAll(*FTemplateArray, &TTemplate::SetBridgeShuntCalRes, AValue);
}

double TAmplProps::BridgeShuntCalTarget() const
{
    // The position matters here as well as the value, because it decides on which side of the
    // chain the target is expressed.
    std::int32_t found = -1;
    const double value = AmplPropsLastDefined(
        *FTemplateArray, [](const TTemplate& t) { return t.BridgeShuntCalTarget(); }, KTedsUndefReal, &found);
    // Nothing was defined; the marker must leave unscaled, or callers would no longer recognise
    // it.
    if (found < 0)
        return value;
    // The additional-properties and product-development templates hold the target on the
    // electrical side of the chain.
    if (found == FTemplateArray->FindTemplateIdx(KTedsMakerMID, KAmplAddPropsTID)
        || found == FTemplateArray->FindTemplateIdx(KAmplDevelopMID, KAmplDevelopTID))
        return value * Scaling();
    // Targets from other templates are returned as stored. With a chain scaling of 200, a target
    // of 1.5 reads as 300 from the two templates above and as 1.5 from any other.
    return value;
}

void TAmplProps::SetBridgeShuntCalTarget(double AValue)
{
    AmplPropsSetAll(*FTemplateArray, &TTemplate::SetBridgeShuntCalTarget, AValue);
}
bool TAmplProps::BridgeShuntCalAuto() const
{
    return AmplPropsLastBool(*FTemplateArray, &TTemplate::BridgeShuntCalAuto, false);
}
void TAmplProps::SetBridgeShuntCalAuto(bool AValue)
{
    AmplPropsSetAll(*FTemplateArray, &TTemplate::SetBridgeShuntCalAuto, AValue);
}
double TAmplProps::BridgeSensorOffset() const
{
    return AmplPropsLastReal(*FTemplateArray, &TTemplate::BridgeSensorOffset);
}
void TAmplProps::SetBridgeSensorOffset(double AValue)
{
    AmplPropsSetAll(*FTemplateArray, &TTemplate::SetBridgeSensorOffset, AValue);
}
bool TAmplProps::BridgeActiveLegPos() const
{
    // The marker is true here, unlike for the other flags: the answer is true unless a used
    // template says false.
    return AmplPropsLastBool(*FTemplateArray, &TTemplate::BridgeActiveLegPos, true);
}
void TAmplProps::SetBridgeActiveLegPos(bool AValue)
{
    AmplPropsSetAll(*FTemplateArray, &TTemplate::SetBridgeActiveLegPos, AValue);
}
std::int32_t TAmplProps::BridgeWires() const { return AmplPropsLastInt(*FTemplateArray, &TTemplate::BridgeWires); }
void TAmplProps::SetBridgeWires(std::int32_t AValue)
{
    AmplPropsSetAll(*FTemplateArray, &TTemplate::SetBridgeWires, AValue);
}
bool TAmplProps::UseCustomOffsetDefined() const
{
    return AmplPropsLastBool(*FTemplateArray, &TTemplate::UseCustomOffsetDefined, false);
}
// False can also mean that no used template says anything; UseCustomOffsetDefined reads a separate
// flag of the templates.
bool TAmplProps::UseCustomOffset() const
{
    return AmplPropsLastBool(*FTemplateArray, &TTemplate::UseCustomOffset, false);
}
void TAmplProps::SetUseCustomOffset(bool AValue)
{
    AmplPropsSetAll(*FTemplateArray, &TTemplate::SetUseCustomOffset, AValue);
}
bool TAmplProps::UseCustomScaleDefined() const
{
    return AmplPropsLastBool(*FTemplateArray, &TTemplate::UseCustomScaleDefined, false);
}
bool TAmplProps::UseCustomScale() const
{
    return AmplPropsLastBool(*FTemplateArray, &TTemplate::UseCustomScale, false);
}
void TAmplProps::SetUseCustomScale(bool AValue)
{
    AmplPropsSetAll(*FTemplateArray, &TTemplate::SetUseCustomScale, AValue);
}
AnsiString TAmplProps::LPFilterType() const { return AmplPropsLastAnsi(*FTemplateArray, &TTemplate::LPFilterType); }
void TAmplProps::SetLPFilterType(const AnsiString& AValue)
{
    AmplPropsSetAllAnsi(*FTemplateArray, &TTemplate::SetLPFilterType, AValue);
}
double TAmplProps::LPFilterVal() const { return AmplPropsLastReal(*FTemplateArray, &TTemplate::LPFilterVal); }
void TAmplProps::SetLPFilterVal(double AValue)
{
    AmplPropsSetAll(*FTemplateArray, &TTemplate::SetLPFilterVal, AValue);
}
std::int32_t TAmplProps::LPFilterOrder() const
{
    return AmplPropsLastInt(*FTemplateArray, &TTemplate::LPFilterOrder);
}
void TAmplProps::SetLPFilterOrder(std::int32_t AValue)
{
    AmplPropsSetAll(*FTemplateArray, &TTemplate::SetLPFilterOrder, AValue);
}
QString TAmplProps::WantedRangeStr() const
{
    return AmplPropsLastText(*FTemplateArray, &TTemplate::WantedRangeStr);
}
void TAmplProps::SetWantedRangeStr(const QString& AValue)
{
    // Uses the walk directly, since the text helper above accepts only AnsiString setters.
    AmplPropsWriteAllUsed(*FTemplateArray, [&AValue](TTemplate& t) { t.SetWantedRangeStr(AValue); });
}

bool TAmplProps::Bivane() const
{
    std::int32_t found = -1;
    const std::int8_t mode = AmplPropsLastDefined(
        *FTemplateArray, [](const TTemplate& t) { return t.Bivane(); }, KAmplBivaneUndefined, &found);
    // An undefined mode counts as true, as does any positive one; 0 and defined negative modes
    // give false.
    return found < 0 || mode > 0;
}

void TAmplProps::SetBivane(bool AValue)
{
    // Stores 1 or 0 and never the undefined marker, so a write cannot bring back the undefined
    // state.
    AmplPropsSetAll(*FTemplateArray, &TTemplate::SetBivane, static_cast<std::int8_t>(AValue ? 1 : 0));
}

AnsiString TAmplProps::CurrentShuntTypeCode() const
{
    return AmplPropsLastAnsi(*FTemplateArray, &TTemplate::CurrentShuntType);
}
void TAmplProps::SetCurrentShuntTypeCode(const AnsiString& AValue)
{
    AmplPropsSetAllAnsi(*FTemplateArray, &TTemplate::SetCurrentShuntType, AValue);
}
double TAmplProps::CurrentShuntCustRes() const
{
    return AmplPropsLastReal(*FTemplateArray, &TTemplate::CurrentShuntCustRes);
}
void TAmplProps::SetCurrentShuntCustRes(double AValue)
{
    AmplPropsSetAll(*FTemplateArray, &TTemplate::SetCurrentShuntCustRes, AValue);
}
double TAmplProps::CurrentShuntNominalRes() const
{
    return AmplPropsLastReal(*FTemplateArray, &TTemplate::CurrentShuntNominalRes);
}
double TAmplProps::CurrentShuntCustPow() const
{
    return AmplPropsLastReal(*FTemplateArray, &TTemplate::CurrentShuntCustPow);
}
void TAmplProps::SetCurrentShuntCustPow(double AValue)
{
    AmplPropsSetAll(*FTemplateArray, &TTemplate::SetCurrentShuntCustPow, AValue);
}

QString TAmplProps::MeasuredQuantity() const
{
    const QString custom = QStringLiteral("CUSTOM");
    const QString value = AmplPropsLastDefined(
        *FTemplateArray,
        [&custom](const TTemplate& t) {
            const QString quantity = t.MeasuredQuantity();
            // "CUSTOM" is presented to the search as undefined, so a real quantity earlier in the
            // chain wins: "FORCE" followed by "CUSTOM" gives "FORCE".
            return quantity == custom ? QString() : quantity;
        },
        QString());
    // If there are only "CUSTOM" or empty entries the answer is "CUSTOM", so callers never get an
    // empty quantity.
    return value.isEmpty() ? custom : value;
}

double TAmplProps::JWQ_ElecValMin() const { return Tmpl(0).JWQ_ElecValMin(); }
void TAmplProps::SetJWQ_ElecValMin(double AValue) { Tmpl(0).SetJWQ_ElecValMin(AValue); }
double TAmplProps::JWQ_ElecValMax() const { return Tmpl(0).JWQ_ElecValMax(); }
void TAmplProps::SetJWQ_ElecValMax(double AValue) { Tmpl(0).SetJWQ_ElecValMax(AValue); }
// The template calls this KVI_TypeIndex; the value is passed on unchanged, and the name below is
// handled the same way.
std::int32_t TAmplProps::JWQ_TypeIndex() const { return Tmpl(0).KVI_TypeIndex(); }
QString TAmplProps::JWQ_TypeName() const { return Tmpl(0).KVI_TypeName(); }

std::int8_t TAmplProps::ClampErrorStatus() const
{
    return AmplPropsLastDefined(
        *FTemplateArray, [](const TTemplate& t) { return t.ClampErrorStatus(); }, KAmplClampUndefined);
}

// AIndex is handed to the template at position 0 and is not a position in the chain; the same
// holds for the other KVI accessors below.
double TAmplProps::GetKVIPhyMin(std::int32_t AIndex) const { return Tmpl(0).KVIPhyMin(AIndex); }
double TAmplProps::GetKVIPhyMax(std::int32_t AIndex) const { return Tmpl(0).KVIPhyMax(AIndex); }
double TAmplProps::GetKVIElecMin(std::int32_t AIndex) const { return Tmpl(0).KVIElecMin(AIndex); }
double TAmplProps::GetKVIElecMax(std::int32_t AIndex) const { return Tmpl(0).KVIElecMax(AIndex); }
void TAmplProps::SetKVIPhyMin(std::int32_t AIndex, double AValue) { Tmpl(0).SetKVIPhyMin(AIndex, AValue); }
void TAmplProps::SetKVIPhyMax(std::int32_t AIndex, double AValue) { Tmpl(0).SetKVIPhyMax(AIndex, AValue); }
void TAmplProps::SetKVIElecMin(std::int32_t AIndex, double AValue) { Tmpl(0).SetKVIElecMin(AIndex, AValue); }
void TAmplProps::SetKVIElecMax(std::int32_t AIndex, double AValue) { Tmpl(0).SetKVIElecMax(AIndex, AValue); }

bool TAmplProps::IsLPFilterDefined() const
{
    // Either sign is enough: a filter type, or a value in the coded negative range. A value of -2
    // counts without a type, whereas 100 without a type does not.
    return !LPFilterType().isEmpty() || IsCodedFilterValue(LPFilterVal());
}

bool TAmplProps::CheckAndAddPhysUnit(core::TSIUnitListX& ASIUnitX)
{
    const QString quantity = MeasuredQuantity();
    const TTemplate& t0 = Tmpl(0);
    // A unit can be derived only for a named quantity and when position 0 carries manufacturer
    // number 0.
    if (quantity == QLatin1String("CUSTOM") || t0.ManufacturerID() != 0)
        return false;
    std::int32_t sensorIdx = -1;
    // The search starts behind position 0, which supplies the base unit, and takes the first
    // sensor template.
    for (std::int32_t i = 1; i < FTemplateArray->Count(); ++i) {
        if (AmplPropsIsTemplate(Tmpl(i), KTedsMakerMID, KAmplSensorTID)) {
            sensorIdx = i;
            break;
        }
    }
    if (sensorIdx < 0)
        return false;
    const QString unit = PhysUnit();
    // A label already known for this quantity is left as it is, so an existing definition is not
    // replaced or doubled.
    if (ASIUnitX.IsUnit(quantity, unit))
        return false;
    const TTemplate& sensor = Tmpl(sensorIdx);
    const std::uint8_t scalingType = sensor.ScalingType();
    if (scalingType != 4 && scalingType != 5)
        return false;
    // Taken from position 0 and not from PhysUnit(), which gives the label of the new unit at the
    // other end of the chain.
    const QString baseLabel = t0.PhysUnit();
    const core::TSIUnitX* base = nullptr;
    for (int i = 0; i < ASIUnitX.Count(); ++i) {
        const core::TSIUnitX* item = ASIUnitX.Items(i);
        // Quantity and label must both match, since the same label may occur under different
        // quantities.
        if (item->PhysicalQuantity == quantity && item->LabelU == baseLabel) {
            base = item;
            break;
        }
    }
    // Without the base unit there is nothing to derive the new scale from.
    if (base == nullptr)
        return false;
    // Both numbers are computed before the list is changed, so the pointer into it is not needed
    // afterwards. A base scale of 1000 and a sensor scaling of 0.5 give 500.
    const double scale = base->Scale * sensor.Scaling();
    double reference = base->Offset * sensor.Scaling();
    // The sensor's own offset counts for type 5 alone. With a base offset of 10, a scaling of 0.5
    // and a sensor offset of 20, type 4 gives 5 and type 5 gives 25.
    if (scalingType == 5)
        reference += sensor.Offset();
    // A reference that equals zero is passed as exactly 0.0 with a 0 before it; any other goes
    // along with a 1.
    if (TedsSameValue(reference, 0.0))
        ASIUnitX.AddUserUnitAtEnd(unit, scale, 0, 0.0, quantity, true);
    else
        ASIUnitX.AddUserUnitAtEnd(unit, scale, 1, reference, quantity, true);
    return false;
}

} // namespace velmora::teds
