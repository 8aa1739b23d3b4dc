// The named properties of scaling, ranges, sensor limits and calibration tables. The standard
// templates scale by a sensitivity or two range points; the maker's sensor templates by their
// own scale and offset, their range points or, first in a chain, the strain formula of a bridge.
#include "teds/Template.h"

#include "teds/TemplatePropsShared.h"

#include <cmath>
#include <limits>

namespace velmora::teds {

namespace {

// Read by ScalingType and written by SetScalingType, where cases 1, 2 and 3 stand for the scaling
// types 4, 5 and 3.
constexpr const char* KPropsScalingUserScale = "KV_SELECTCASE:User Scale";
constexpr const char* KPropsScalingCustomScale = "KV_SELECTCASE:Use custom scale";
constexpr const char* KPropsScalingSensorLimits = "KV_SELECTCASE:User Sensor Limits";
// Divisors of this size or smaller are treated as zero. The limit is absolute, so it applies to
// the numbers in the unit of their records.
constexpr double KPropsScalingTiny = 1e-7;

// The element record ID: the prefix and the 1-based numbers, decimal without leading zeros.
AnsiString PropsScalingElementID(const char* APrefix, std::int32_t AIndex)
{
    // Callers count from 0 and the records from 1, so index 0 of "%CalPoint_DomainValue" becomes
    // "%CalPoint_DomainValue1".
    return AnsiString(APrefix) + AnsiString::number(AIndex + 1);
}

AnsiString PropsScalingElementID(const char* APrefix, std::int32_t ASection, std::int32_t AIndex)
{
    // Section 1 and index 2 of "%CalCurve_Power" give "%CalCurve_Power2_3".
    return PropsScalingElementID(APrefix, ASection) + '_' + AnsiString::number(AIndex + 1);
}

// (PMax - PMin) / (EMax - EMin) when all four are numbers and the electrical span is above 1e-7.
bool PropsScalingTwoPoint(const TTemplate& ATemplate, const char* APMin, const char* APMax, const char* AEMin,
                          const char* AEMax, double& AScale)
{
    // AScale is written only on success, so after a false result the caller still has its old
    // value; Scaling relies on this to keep its undefined marker. Physical 0 to 100 over
    // electrical 4 to 20 gives 100 / 16 = 6.25.
    double pMin = 0, pMax = 0, eMin = 0, eMax = 0;
    if (!ATemplate.GetRecordNumber(APMin, pMin) || !ATemplate.GetRecordNumber(APMax, pMax) ||
        !ATemplate.GetRecordNumber(AEMin, eMin) || !ATemplate.GetRecordNumber(AEMax, eMax) ||
        std::fabs(eMax - eMin) <= KPropsScalingTiny)
        return false;
    AScale = (pMax - pMin) / (eMax - eMin);
    return true;
}

bool PropsScalingMakerTwoPoint(const TTemplate& ATemplate, double& AScale)
{
    return PropsScalingTwoPoint(ATemplate, "%MDEF_PhysMin", "%MDEF_PhysMax", "%MDEF_ElecMin", "%MDEF_ElecMax", AScale);
}

// The standard record, or the maker's when the standard one is not a number; else the default.
double PropsScalingRange(const TTemplate& ATemplate, const char* AStdID, const char* AMakerID, double ADefault)
{
    double value = 0;
    if (ATemplate.GetRecordNumber(AStdID, value) || ATemplate.GetRecordNumber(AMakerID, value))
        return value;
    return ADefault;
}

// Follows the order of PropsScalingRange: the maker record is written only when the standard one
// refuses the value.
void PropsScalingSetRange(TTemplate& ATemplate, const char* AStdID, const char* AMakerID, double AValue)
{
    if (!ATemplate.SetRecordDouble(AStdID, AValue))
        ATemplate.SetRecordDouble(AMakerID, AValue);
}

// Index 0 and 1 are the two value pairs. Other numbers, negative ones included, give nullptr,
// which the two helpers below turn into a read of 0 and an ignored write.
const char* PropsScalingKVIID(const char* ABase, const char* ASecond, std::int32_t AIndex)
{
    return AIndex == 0 ? ABase : AIndex == 1 ? ASecond : nullptr;
}

double PropsScalingKVIGet(const TTemplate& ATemplate, const char* AID)
{
    return AID ? TemplateNumberOr(ATemplate, AID, 0) : 0;
}

void PropsScalingKVISet(TTemplate& ATemplate, const char* AID, double AValue)
{
    if (AID)
        ATemplate.SetRecordDouble(AID, AValue);
}

// Calibration-table values: 0 on another template and for an absent record.
double PropsScalingTableReal(const TTemplate& ATemplate, bool AKind, const AnsiString& AID)
{
    return AKind ? TemplateRealOr(ATemplate, AID, 0) : 0;
}

std::int32_t PropsScalingTableInt(const TTemplate& ATemplate, bool AKind, const AnsiString& AID)
{
    return AKind ? static_cast<std::int32_t>(TemplateIntegerOr(ATemplate, AID, 0)) : 0;
}

// The limit comes from the record's own integer range, so it depends on how the template defines
// the count field. Another template kind or an absent record gives 0, which leaves no room for
// elements.
std::int32_t PropsScalingCountMax(const TTemplate& ATemplate, bool AKind, const AnsiString& AID)
{
    const std::int32_t index = AKind ? ATemplate.IndexOfRecord(AID) : -1;
    return index < 0 ? 0 : static_cast<std::int32_t>(ATemplate.GetItem(index)->MaxInt());
}

bool PropsScalingIsTable(const TTemplate& ATemplate) { return TemplateIsKind(ATemplate, 0, 40); }
bool PropsScalingIsCurve(const TTemplate& ATemplate) { return TemplateIsKind(ATemplate, 0, 41); }
// The maker's template 2 uses the same count record as the standard transfer table, so both share
// the count accessors.
bool PropsScalingIsTransfer(const TTemplate& ATemplate)
{
    return TemplateIsKind(ATemplate, 0, 42) || TemplateIsMaker(ATemplate, {2});
}

// The strain formula of a bridge sensor from k-factor K, bridge factor B and Young's modulus E:
// "STRESS" E / 1e6 / K / B * 4000, "STRAIN" 1 / K / B * 4000, any other quantity no value.
double PropsScalingStrain(const TTemplate& ATemplate)
{
    // With K = 2 and B = 4, "STRAIN" gives 1 / 2 / 4 * 4000 = 500. "STRESS" with E = 210000000000
    // has the extra factor 210000 and gives 105000000.
    const QString quantity = ATemplate.MeasuredQuantity();
    const double k = ATemplate.BridgeK_Factor();
    const double b = ATemplate.BridgeFactor();
    if (quantity == QLatin1String("STRESS"))
        return ATemplate.YoungsModulus() / 1000000.0 / k / b * 4000.0;
    if (quantity == QLatin1String("STRAIN"))
        return 1.0 / k / b * 4000.0;
    return KTedsUndefReal;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Scaling

std::uint8_t TTemplate::ScalingType() const
{
    // Works out how the template scales from the records it has; nothing is stored for standard
    // templates. Template 37 has a fixed type, for which Scaling returns 1 and Offset 0.
    if (TemplateIsStandard(*this)) {
        if (TemplateID() == 37)
            return 6;
        // Sensitivity is checked before the range points, in the same order as in Scaling, so the
        // reported type fits the number calculated there.
        if (TemplateHasRecord(*this, "%Sens@Ref"))
            return 1;
        // All four range records are required, as a line needs two complete points. With one
        // missing the type is 0.
        if (TemplateHasRecord(*this, "%MaxPhysVal") && TemplateHasRecord(*this, "%MinPhysVal") &&
            TemplateHasRecord(*this, "%MaxElecVal") && TemplateHasRecord(*this, "%MinElecVal"))
            return 3;
        return 0;
    }
    if (TemplateIsKind(*this, 23, 1))
        return 1;
    if (ManufacturerID() == KTedsMakerMID) {
        // The selector numbers differ from the scaling types: 1 means type 4, 2 means type 5, and
        // 3 is the two-point type 3. A missing selector gives 0.
        switch (TemplateIntegerOr(*this, KPropsScalingUserScale, 0)) {
        case 1:
            return 4;
        case 2:
            return 5;
        case 3:
            return 3;
        default:
            break;
        }
    }
    return 0;
}

void TTemplate::SetScalingType(std::uint8_t AValue)
{
    if (!TemplateIsMaker(*this, {7}))
        return;
    // Reverse of the mapping in ScalingType. Types that the maker template cannot express, such as
    // 1 or 6, select case 0.
    const std::int64_t userScale = AValue == 4 ? 1 : AValue == 5 ? 2 : AValue == 3 ? 3 : 0;
    TemplateSelectCase(*this, KPropsScalingUserScale, userScale);
}

double TTemplate::Sensitivity() const
{
    double sensitivity = 0;
    if (!GetRecordNumber("%Sens@Ref", sensitivity))
        return KTedsUndefReal;
    // The result is the reciprocal of the record, so a stored 0.5 gives 2. A record near zero
    // gives 1, which avoids the division.
    double result = std::fabs(sensitivity) > KPropsScalingTiny ? 1.0 / sensitivity : 1.0;
    std::int64_t sign = 0;
    // The sign is held in a record of its own, and a positive integer there means negative. A
    // missing sign record leaves the result positive.
    if (GetRecordInteger("%Sign", sign) && sign > 0)
        result = -result;
    return result;
}

void TTemplate::SetSensitivity(double AValue)
{
    // Magnitude and sign are written separately: -4 stores 4 with a sign of 1. Zero counts as
    // positive.
    SetRecordDouble("%Sens@Ref", std::fabs(AValue));
    SetRecordInteger("%Sign", AValue < 0 ? 1 : 0);
}

// Sources are tried in a fixed order: sensitivity, the standard range points, then what the
// template kind offers. Offset calls this method, so a change in the order moves the offset too.
double TTemplate::Scaling() const
{
    if (ScalingType() == 6)
        return 1;
    double result = KTedsUndefReal;
    double sensitivity = 0;
    if (GetRecordNumber("%Sens@Ref", sensitivity)) {
        // Turns the sensitivity into physical units per electrical unit. A record near zero is
        // passed on as it is, since dividing by it would give a huge scale.
        result = std::fabs(sensitivity) > KPropsScalingTiny ? 1.0 / sensitivity : sensitivity;
        std::int64_t sign = 0;
        if (GetRecordInteger("%Sign", sign) && sign > 0)
            result = -result;
    } else if (PropsScalingTwoPoint(*this, "%MinPhysVal", "%MaxPhysVal", "%MinElecVal", "%MaxElecVal", result)) {
        // A scale of zero would map every input to one value, so it is treated as undefined and
        // the fallbacks below get their turn.
        if (TedsSameValue(result, 0))
            result = KTedsUndefReal;
    }
    if (!TedsIsUndefReal(result))
        return result;

    // Standard templates without a usable record scale one to one, and Offset answers them with 0
    // to match.
    if (TemplateIsStandard(*this))
        return 1;
    if (TemplateIsKind(*this, 23, 1)) {
        const double stored = Sensitivity();
        return std::fabs(stored) > KPropsScalingTiny ? 1.0 / stored : result;
    }
    if (TemplateIsMaker(*this, {3, 7})) {
        double scale = 0;
        // The maker's own scale wins over the range points. The two share one variable, which is
        // safe to reuse because the points are tried only when the scale record has no number.
        if (GetRecordNumber("%MDEF_Scale", scale) || PropsScalingMakerTwoPoint(*this, scale))
            return scale;
        // The strain formula is the last resort and applies only to index 0, the first template in
        // a chain.
        if (FTemplateIdx == 0)
            return PropsScalingStrain(*this);
    }
    return KTedsUndefReal;
}

// Template 3 is readable through Scaling but cannot be written here; only template 7 takes a new
// scale. SetOffset has the same limit.
void TTemplate::SetScaling(double AValue)
{
    if (TemplateIsMaker(*this, {7}))
        SetRecordDouble("%MDEF_Scale", AValue);
}

double TTemplate::StrainScaling() const
{
    double scale = 0;
    // A scale record or usable range points take precedence in Scaling, so in those cases no
    // strain scale is reported. The scale variable only receives the test results and is not used
    // further.
    if (!TemplateIsMaker(*this, {7}) || GetRecordNumber("%MDEF_Scale", scale) || PropsScalingMakerTwoPoint(*this, scale))
        return KTedsUndefReal;
    return PropsScalingStrain(*this);
}

// Calculates the physical value at an electrical zero, so that physical = electrical * Scaling +
// Offset. Type 6 has no shift.
double TTemplate::Offset() const
{
    if (ScalingType() == 6)
        return 0;
    double maxPhys = 0, maxElec = 0;
    if (GetRecordNumber("%MaxPhysVal", maxPhys) && GetRecordNumber("%MaxElecVal", maxElec)) {
        // The line is anchored at its upper point. For physical 0 to 100 over electrical 4 to 20
        // the scale is 6.25 and the offset 100 - 20 * 6.25 = -25.
        const double result = maxPhys - maxElec * Scaling();
        if (!TedsIsUndefReal(result))
            return result;
    }
    // Goes with the scale of 1 that a standard template gets when its records do not give one.
    if (TemplateIsStandard(*this) || TemplateIsKind(*this, 23, 1))
        return 0;
    if (TemplateIsMaker(*this, {3, 7})) {
        double offset = 0;
        // A stored offset has priority over the one derived from the maker's range points, just as
        // the stored scale has in Scaling.
        if (GetRecordNumber("%MDEF_Offset", offset))
            return offset;
        // Same anchor as above with the maker records. Scaling may take its value from the scale
        // record here, and the offset then makes the line pass through the upper point.
        if (GetRecordNumber("%MDEF_PhysMax", maxPhys) && GetRecordNumber("%MDEF_ElecMax", maxElec))
            return maxPhys - maxElec * Scaling();
    }
    return KTedsUndefReal;
}

void TTemplate::SetOffset(double AValue)
{
    if (TemplateIsMaker(*this, {7}))
        SetRecordDouble("%MDEF_Offset", AValue);
}

// ---------------------------------------------------------------------------------------------
// Ranges and limits

double TTemplate::PhysValMin() const { return PropsScalingRange(*this, "%MinPhysVal", "%MDEF_PhysMin", 0); }
// Writes the standard record if the template takes it, otherwise the maker record. The other
// setters of this group behave the same way.
void TTemplate::SetPhysValMin(double AValue) { PropsScalingSetRange(*this, "%MinPhysVal", "%MDEF_PhysMin", AValue); }
// The upper values default to 1 and the lower ones to 0, so a template without range records
// describes a one-to-one range.
double TTemplate::PhysValMax() const { return PropsScalingRange(*this, "%MaxPhysVal", "%MDEF_PhysMax", 1); }
void TTemplate::SetPhysValMax(double AValue) { PropsScalingSetRange(*this, "%MaxPhysVal", "%MDEF_PhysMax", AValue); }
double TTemplate::ElecValMin() const { return PropsScalingRange(*this, "%MinElecVal", "%MDEF_ElecMin", 0); }
void TTemplate::SetElecValMin(double AValue) { PropsScalingSetRange(*this, "%MinElecVal", "%MDEF_ElecMin", AValue); }
double TTemplate::ElecValMax() const { return PropsScalingRange(*this, "%MaxElecVal", "%MDEF_ElecMax", 1); }
void TTemplate::SetElecValMax(double AValue) { PropsScalingSetRange(*this, "%MaxElecVal", "%MDEF_ElecMax", AValue); }

// Template 10 answers with its electrical range and other templates with their physical one. Both
// setters follow the same rule, so reading and writing reach the same records.
double TTemplate::JWQ_ElecValMin() const { return TemplateIsMaker(*this, {10}) ? ElecValMin() : PhysValMin(); }

void TTemplate::SetJWQ_ElecValMin(double AValue)
{
    if (TemplateIsMaker(*this, {10}))
        SetElecValMin(AValue);
    else
        SetPhysValMin(AValue);
}

double TTemplate::JWQ_ElecValMax() const { return TemplateIsMaker(*this, {10}) ? ElecValMax() : PhysValMax(); }

void TTemplate::SetJWQ_ElecValMax(double AValue)
{
    if (TemplateIsMaker(*this, {10}))
        SetElecValMax(AValue);
    else
        SetPhysValMax(AValue);
}

// Index 0 uses the record that PhysValMin falls back to, so a change through one accessor can be
// seen through the other. Index 1 has its own record with the suffix 2.
double TTemplate::KVIPhyMin(std::int32_t AIndex) const
{
    return PropsScalingKVIGet(*this, PropsScalingKVIID("%MDEF_PhysMin", "%MDEF_PhysMin2", AIndex));
}
void TTemplate::SetKVIPhyMin(std::int32_t AIndex, double AValue)
{
    PropsScalingKVISet(*this, PropsScalingKVIID("%MDEF_PhysMin", "%MDEF_PhysMin2", AIndex), AValue);
}
// An index outside 0 and 1 reads as 0 and is ignored on writing, so a loop over more pairs does no
// harm but gives no hint either.
double TTemplate::KVIPhyMax(std::int32_t AIndex) const
{
    return PropsScalingKVIGet(*this, PropsScalingKVIID("%MDEF_PhysMax", "%MDEF_PhysMax2", AIndex));
}
void TTemplate::SetKVIPhyMax(std::int32_t AIndex, double AValue)
{
    PropsScalingKVISet(*this, PropsScalingKVIID("%MDEF_PhysMax", "%MDEF_PhysMax2", AIndex), AValue);
}
// Unlike ElecValMin, this reads the maker record directly and does not look at the standard one.
double TTemplate::KVIElecMin(std::int32_t AIndex) const
{
    return PropsScalingKVIGet(*this, PropsScalingKVIID("%MDEF_ElecMin", "%MDEF_ElecMin2", AIndex));
}
void TTemplate::SetKVIElecMin(std::int32_t AIndex, double AValue)
{
    PropsScalingKVISet(*this, PropsScalingKVIID("%MDEF_ElecMin", "%MDEF_ElecMin2", AIndex), AValue);
}
double TTemplate::KVIElecMax(std::int32_t AIndex) const
{
    return PropsScalingKVIGet(*this, PropsScalingKVIID("%MDEF_ElecMax", "%MDEF_ElecMax2", AIndex));
}
void TTemplate::SetKVIElecMax(std::int32_t AIndex, double AValue)
{
    PropsScalingKVISet(*this, PropsScalingKVIID("%MDEF_ElecMax", "%MDEF_ElecMax2", AIndex), AValue);
}

// Only standard templates have this selector. Other templates and a missing selector both give 0,
// so the result does not tell them apart.
std::uint8_t TTemplate::FullScalePrec() const
{
    return TemplateIsStandard(*this)
               ? static_cast<std::uint8_t>(TemplateIntegerOr(*this, "SELECTCASE:Full Scale Electrical Value Precision", 0))
               : 0;
}

void TTemplate::SetFullScalePrec(std::uint8_t AValue)
{
    if (TemplateIsStandard(*this))
        TemplateSelectCase(*this, "SELECTCASE:Full Scale Electrical Value Precision", AValue);
}

// Infinity stands for no upper limit, so a caller can compare a measured value without a special
// case. The limit shares its record with the upper range point, so changing it also changes a
// scale taken from the maker's two points.
double TTemplate::SensorMaxLimit() const
{
    return TemplateRealOr(*this, "%MDEF_PhysMax", std::numeric_limits<double>::infinity());
}

void TTemplate::SetSensorMaxLimit(double AValue)
{
    // Infinity is the marker for no limit and is not a number to store; NaN is written in its
    // place.
    SetRecordDouble("%MDEF_PhysMax", AValue == std::numeric_limits<double>::infinity()
                                         ? std::numeric_limits<double>::quiet_NaN()
                                         : AValue);
}

// Uses negative infinity for a missing lower limit, so that a comparison against it does not
// exclude a value.
double TTemplate::SensorMinLimit() const
{
    return TemplateRealOr(*this, "%MDEF_PhysMin", -std::numeric_limits<double>::infinity());
}

void TTemplate::SetSensorMinLimit(double AValue)
{
    SetRecordDouble("%MDEF_PhysMin", AValue == -std::numeric_limits<double>::infinity()
                                         ? std::numeric_limits<double>::quiet_NaN()
                                         : AValue);
}

// A missing selector counts as off. The limits themselves can be read either way, so a caller has
// to ask here whether they apply.
bool TTemplate::UseSensorLimits() const
{
    return TemplateIsMaker(*this, {3, 7}) && TemplateIntegerOr(*this, KPropsScalingSensorLimits, 0) > 0;
}

void TTemplate::SetUseSensorLimits(bool AValue)
{
    if (TemplateIsMaker(*this, {3, 7}))
        TemplateSelectCase(*this, KPropsScalingSensorLimits, AValue ? 1 : 0);
}

bool TTemplate::UseCustomOffset() const
{
    return TemplateIsMaker(*this, {3, 7}) && TemplateIntegerOr(*this, "%MDEF_UserCustomOffset", 0) == 1;
}

// Template 3 can be read but not changed here, while SetUseSensorLimits accepts both templates.
void TTemplate::SetUseCustomOffset(bool AValue)
{
    if (TemplateIsMaker(*this, {7}))
        SetRecordInteger("%MDEF_UserCustomOffset", AValue ? 1 : 0);
}

// Separates a stored "no" from a missing record, which UseCustomOffset reports as false alike.
// GetInfoList uses it to decide whether to show the line.
bool TTemplate::UseCustomOffsetDefined() const
{
    std::int64_t value = 0;
    return TemplateIsMaker(*this, {3, 7}) && GetRecordInteger("%MDEF_UserCustomOffset", value);
}

bool TTemplate::UseCustomScale() const
{
    return TemplateIsMaker(*this, {3, 7}) && TemplateIntegerOr(*this, KPropsScalingCustomScale, 0) > 0;
}

void TTemplate::SetUseCustomScale(bool AValue)
{
    if (TemplateIsMaker(*this, {7}))
        TemplateSelectCase(*this, KPropsScalingCustomScale, AValue ? 1 : 0);
}

// Here the presence of the selector is enough, while UseCustomOffsetDefined needs a readable
// integer.
bool TTemplate::UseCustomScaleDefined() const
{
    return TemplateIsMaker(*this, {3, 7}) && TemplateHasRecord(*this, KPropsScalingCustomScale);
}

// Only template 3 holds a custom scale value. On template 7 the flag can be read and set, but this
// method gives the undefined marker.
double TTemplate::UseCustomScaleVal() const
{
    return TemplateIsMaker(*this, {3}) ? TemplateNumberOr(*this, "%MDEF_CustomScaleValue") : KTedsUndefReal;
}

void TTemplate::SetUseCustomScaleVal(double AValue)
{
    if (!TemplateIsMaker(*this, {3}))
        return;
    // An undefined number is the way to switch the custom scale off. The value record is not
    // touched in that case.
    if (TedsIsUndefReal(AValue)) {
        TemplateSelectCase(*this, KPropsScalingCustomScale, 0);
        return;
    }
    // The selector is switched on before the value is written, so the value is stored under the
    // case it belongs to.
    TemplateSelectCase(*this, KPropsScalingCustomScale, 1);
    SetRecordDouble("%MDEF_CustomScaleValue", AValue);
}

// ---------------------------------------------------------------------------------------------
// Calibration tables

std::uint8_t TTemplate::TableScaleDomainType() const
{
    return static_cast<std::uint8_t>(PropsScalingTableInt(*this, PropsScalingIsTable(*this), "%CalTable_Domain"));
}

void TTemplate::SetTableScaleDomainType(std::uint8_t AValue)
{
    // The field has two states, so nonzero numbers are stored as 1. On other template kinds the
    // call does nothing.
    if (PropsScalingIsTable(*this))
        SetRecordInteger("%CalTable_Domain", AValue != 0 ? 1 : 0);
}

std::int32_t TTemplate::TableScaleItemCnt() const
{
    // The array record itself holds the number of elements as its integer value, so this is the
    // count in use and not the capacity.
    return PropsScalingTableInt(*this, PropsScalingIsTable(*this), "STRUCTARRAY:CalTable");
}

void TTemplate::SetTableScaleItemCnt(std::int32_t AValue)
{
    if (PropsScalingIsTable(*this))
        SetRecordInteger("STRUCTARRAY:CalTable", AValue);
}

// The capacity for SetTableScaleItemCnt, which does not check its argument against it; callers
// should compare first.
std::int32_t TTemplate::TableScaleItemCntMax() const
{
    return PropsScalingCountMax(*this, PropsScalingIsTable(*this), "STRUCTARRAY:CalTable");
}

// The index starts at 0 and is not checked here. A point without a record reads as 0, which cannot
// be told from a stored zero, so the count has to bound the loop.
double TTemplate::TableScaleDomain(std::int32_t AIndex) const
{
    return PropsScalingTableReal(*this, PropsScalingIsTable(*this), PropsScalingElementID("%CalPoint_DomainValue", AIndex));
}

void TTemplate::SetTableScaleDomain(std::int32_t AIndex, double AValue)
{
    if (PropsScalingIsTable(*this))
        SetRecordDouble(PropsScalingElementID("%CalPoint_DomainValue", AIndex), AValue);
}

// Shares the index with TableScaleDomain: the two values at one index form one calibration point.
double TTemplate::TableScaleRange(std::int32_t AIndex) const
{
    return PropsScalingTableReal(*this, PropsScalingIsTable(*this), PropsScalingElementID("%CalPoint_RangeValue", AIndex));
}

void TTemplate::SetTableScaleRange(std::int32_t AIndex, double AValue)
{
    if (PropsScalingIsTable(*this))
        SetRecordDouble(PropsScalingElementID("%CalPoint_RangeValue", AIndex), AValue);
}

// The curve accessors need the curve template and build on two levels: sections, and within each
// section pairs of a power and a coefficient.
std::uint8_t TTemplate::PolyScaleDomainType() const
{
    return static_cast<std::uint8_t>(PropsScalingTableInt(*this, PropsScalingIsCurve(*this), "%CalCurve_Domain"));
}

void TTemplate::SetPolyScaleDomainType(std::uint8_t AValue)
{
    if (PropsScalingIsCurve(*this))
        SetRecordInteger("%CalCurve_Domain", AValue != 0 ? 1 : 0);
}

// Number of sections. It bounds ASection in the methods below, while PolyScaleItemCnt bounds
// AIndex within a section.
std::int32_t TTemplate::PolyScaleSectionItemCnt() const
{
    return PropsScalingTableInt(*this, PropsScalingIsCurve(*this), "STRUCTARRAY:CalCurve");
}

void TTemplate::SetPolyScaleSectionItemCnt(std::int32_t AValue)
{
    if (PropsScalingIsCurve(*this))
        SetRecordInteger("STRUCTARRAY:CalCurve", AValue);
}

// Each section has its own count record: section 0 reads "STRUCTARRAY:CalCurve_Poly1". A section
// that does not exist gives 0 and so an empty loop.
std::int32_t TTemplate::PolyScaleItemCnt(std::int32_t ASection) const
{
    return PropsScalingTableInt(*this, PropsScalingIsCurve(*this), PropsScalingElementID("STRUCTARRAY:CalCurve_Poly", ASection));
}

void TTemplate::SetPolyScaleItemCnt(std::int32_t ASection, std::int32_t AValue)
{
    if (PropsScalingIsCurve(*this))
        SetRecordInteger(PropsScalingElementID("STRUCTARRAY:CalCurve_Poly", ASection), AValue);
}

// Only the start of a section is read; no end value is fetched here.
double TTemplate::PolyScaleDomainStart(std::int32_t ASection) const
{
    return PropsScalingTableReal(*this, PropsScalingIsCurve(*this), PropsScalingElementID("%CalCurve_PieceStart", ASection));
}

void TTemplate::SetPolyScaleDomainStart(std::int32_t ASection, double AValue)
{
    if (PropsScalingIsCurve(*this))
        SetRecordDouble(PropsScalingElementID("%CalCurve_PieceStart", ASection), AValue);
}

// The exponent is a real number, so powers need not be whole. It belongs to the coefficient with
// the same section and index.
double TTemplate::PolyScaleDomainPower(std::int32_t ASection, std::int32_t AIndex) const
{
    return PropsScalingTableReal(*this, PropsScalingIsCurve(*this), PropsScalingElementID("%CalCurve_Power", ASection, AIndex));
}

void TTemplate::SetPolyScaleDomainPower(std::int32_t ASection, std::int32_t AIndex, double AValue)
{
    if (PropsScalingIsCurve(*this))
        SetRecordDouble(PropsScalingElementID("%CalCurve_Power", ASection, AIndex), AValue);
}

// Missing coefficients read as 0, so such a term adds nothing to a sum.
double TTemplate::PolyScaleCoeff(std::int32_t ASection, std::int32_t AIndex) const
{
    return PropsScalingTableReal(*this, PropsScalingIsCurve(*this), PropsScalingElementID("%CalCurve_Coef", ASection, AIndex));
}

void TTemplate::SetPolyScaleCoeff(std::int32_t ASection, std::int32_t AIndex, double AValue)
{
    if (PropsScalingIsCurve(*this))
        SetRecordDouble(PropsScalingElementID("%CalCurve_Coef", ASection, AIndex), AValue);
}

// The counts are tied to the transfer templates, unlike the element accessors further down. On
// another template the count is 0 even where element records exist.
std::int32_t TTemplate::TransferCurveItemCnt() const
{
    return PropsScalingTableInt(*this, PropsScalingIsTransfer(*this), "STRUCTARRAY:TF_Table");
}

void TTemplate::SetTransferCurveItemCnt(std::int32_t AValue)
{
    if (PropsScalingIsTransfer(*this))
        SetRecordInteger("STRUCTARRAY:TF_Table", AValue);
}

// Takes the upper bound of the count field, as TableScaleItemCntMax does for the calibration
// table.
std::int32_t TTemplate::TransferCurveItemCntMax() const
{
    return PropsScalingCountMax(*this, PropsScalingIsTransfer(*this), "STRUCTARRAY:TF_Table");
}

// The transfer-curve elements work on any template that has their records.
double TTemplate::TransferCurveFreq(std::int32_t AIndex) const
{
    return TemplateRealOr(*this, PropsScalingElementID("%TF_Table_Freq", AIndex), 0);
}

void TTemplate::SetTransferCurveFreq(std::int32_t AIndex, double AValue)
{
    SetRecordDouble(PropsScalingElementID("%TF_Table_Freq", AIndex), AValue);
}

double TTemplate::TransferCurveAmplDB(std::int32_t AIndex) const
{
    // The record holds percent of the reference amplitude and the caller gets decibels. A missing
    // record returns 0 dB, the same as a stored 100 percent.
    double percent = 0;
    if (!GetRecordDouble(PropsScalingElementID("%TF_Table_Ampl", AIndex), percent))
        return 0;
    // 100 percent gives 0 dB and 50 percent about -6.02 dB. The logarithm has no value at zero, so
    // the ratio is held at 1e-14 or above, which limits the result to -280 dB. The sign of the
    // record is dropped.
    return 20.0 * std::log10(std::max(std::fabs(percent) / 100.0, 1e-14));
}

void TTemplate::SetTransferCurveAmplDB(std::int32_t AIndex, double AValue)
{
    // Reverse of the decibel formula: 20 dB is stored as 1000 percent and -20 dB as 10 percent.
    // The stored value is positive for finite input.
    SetRecordDouble(PropsScalingElementID("%TF_Table_Ampl", AIndex), std::pow(10.0, AValue / 20.0) * 100.0);
}

// The phase is passed through without conversion, in contrast to the amplitude. A missing record
// reads as 0, so a curve without phase records looks like one without phase shift.
double TTemplate::TransferCurvePhase(std::int32_t AIndex) const
{
    return TemplateRealOr(*this, PropsScalingElementID("%MDEF_TF_Table_Phase", AIndex), 0);
}

void TTemplate::SetTransferCurvePhase(std::int32_t AIndex, double AValue)
{
    SetRecordDouble(PropsScalingElementID("%MDEF_TF_Table_Phase", AIndex), AValue);
}

} // namespace velmora::teds
