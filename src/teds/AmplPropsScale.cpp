// Building a TEDS from initial settings: units, scaling, calibration curve and table, frequency
// response.
#include "teds/AmplProps.h"

#include "core/measurement/PhysicalQuantitiesUnit.h"
#include "teds/Template.h"
#include "teds/TemplateArray.h"
#include "teds/TemplatePropsShared.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace velmora::teds {

namespace {

// Turns the scaling of an amplifier channel into entries of a template chain. InitScaleAndUnits
// brings the electrical side to the base unit, selects a physical unit in the first template and
// moves any remaining unit conversion to a sensor template. It rewrites the caller's init values
// on the way, and InitSensorScale then reads those values together with the limits stored in the
// first template, so it has to run afterwards. InitTransferCurve works independently of both and
// thins the frequency response to what its template can hold. InitKVScale is a variant that takes
// plain scale and offset values and has no init values to rewrite.
constexpr std::int32_t KAmplScaleSensorTID = 7;
constexpr std::int32_t KAmplScaleMakerCurveTID = 2;

bool AmplScaleIsGiven(double AValue) { return !TedsIsUndefReal(AValue); }

// The number of entries of a record array that take part: its stated length, at most its size.
std::size_t AmplScaleUsedLen(std::int32_t ALen, std::size_t ASize)
{
    // A negative length must be caught before the cast, which would turn it into a huge unsigned
    // number and let the vector size win.
    return ALen <= 0 ? 0 : std::min(static_cast<std::size_t>(ALen), ASize);
}

// The smallest step k >= 1 with AMax >= ALen div k: ALen div (AMax + 1) + 1.
std::int32_t AmplScaleDecimationStep(std::int32_t AMax, std::int32_t ALen)
{
    // With ALen 25 and AMax 10, 25 / 11 + 1 gives step 3 and 25 / 3 = 8 entries, while step 2
    // would give 12. Raising a negative AMax to 0 keeps the divisor at 1 or more.
    return ALen <= 0 ? 1 : ALen / (std::max<std::int32_t>(AMax, 0) + 1) + 1;
}

// A unit of the template: its label and quantity (the template's unit object is overwritten by
// every call, so the values are copied).
struct TAmplScaleTemplateUnit {
    QString Label;
    QString Quantity;
};

TAmplScaleTemplateUnit AmplScaleUnitAt(TTemplate& ATemplate, std::int32_t AIndex)
{
    const core::TSIUnitX* unit = ATemplate.GetPhysSIUnitAt(AIndex);
    // An index without a unit object gives an empty label and quantity instead of a null access in
    // the search loops.
    if (unit == nullptr)
        return {};
    return {unit->LabelU, unit->PhysicalQuantity};
}

// The conversion from the template's unit object at AIndex to the user unit of the quantity
// labelled AUnit: channel value = a x template value + b. False when the list has no such unit.
bool AmplScaleUserUnitConversion(TTemplate& ATemplate, std::int32_t AIndex, const QString& AQuantity,
                             const QString& AUnit, const core::TSIUnitListX& ASIUnitX, double& AScale,
                             double& AOffset)
{
    // Both lookups come before the outputs are written, so on false AScale and AOffset keep the
    // caller's values. InitKVScale relies on this to go on with 1 and 0.
    const core::TSIUnitX* user = ASIUnitX.FindUserUnitByLabel(AQuantity, AUnit);
    if (user == nullptr)
        return false;
    const core::TSIUnitX* own = ATemplate.GetPhysSIUnitAt(AIndex);
    if (own == nullptr)
        return false;
    AScale = 1;
    AOffset = 0;
    core::TSIUnitListX::TransformValueEx(own, user, AScale, AOffset);
    return true;
}

} // namespace

// The comparison is directional: the template's spelling selects which channel spellings are
// accepted. Template "ga" takes channel "g", but template "g" does not take channel "ga", so the
// arguments must not be swapped.
bool TAmplProps::UnitMatchesExact(const QString& ATemplateUnit, const QString& AChannelUnit)
{
    if (ATemplateUnit == AChannelUnit)
        return true;
    if (ATemplateUnit == u"\u00B0C")
        return AChannelUnit == u"deg.C" || AChannelUnit == u"degC";
    if (ATemplateUnit == u"ga")
        return AChannelUnit == u"g";
    if (ATemplateUnit == u"m/s2")
        return AChannelUnit == u"m/s^2" || AChannelUnit == u"m/s2" || AChannelUnit == u"m/s\u00B2";
    if (ATemplateUnit == u"um/m")
        return AChannelUnit == u"ue" || AChannelUnit == u"\u00B5m/m" || AChannelUnit == u"microstrain"
            || AChannelUnit == u"microm/m";
    return false;
}

// Multiplies the stored electrical values by AFactor and leaves the physical values alone.
// Undefined end points are skipped, because scaling the marker value would make it look like a
// real number.
void TAmplProps::ScaleElectricalSide(TInitProps& AProps, double AFactor)
{
    if (AmplScaleIsGiven(AProps.ElecX1))
        AProps.ElecX1 *= AFactor;
    if (AmplScaleIsGiven(AProps.ElecX2))
        AProps.ElecX2 *= AFactor;
    const std::size_t tableLen = AmplScaleUsedLen(AProps.SensorScaleTableLen, AProps.SensorScaleTableX.size());
    for (std::size_t i = 0; i < tableLen; ++i)
        AProps.SensorScaleTableX[i] *= AFactor;
    // The curve keeps its physical value for the rescaled electrical value.
    const std::size_t coeffLen = AmplScaleUsedLen(AProps.SensorScaleCoeffLen, AProps.SensorScaleCoeffVal.size());
    // Coefficient j belongs to x to the power j, so it needs the inverse factor j times. With
    // AFactor 0.001, the curve 2 + 3x in mV becomes 2 + 3000x in V, and 5 mV or 0.005 V both give
    // 17. Coefficient 0 is multiplied by 1.
    for (std::size_t j = 0; j < coeffLen; ++j)
        AProps.SensorScaleCoeffVal[j] *= std::pow(1.0 / AFactor, static_cast<double>(j));
}

// Inverts channel value = AScale x template value + AOffset, taking the physical values from the
// channel unit back to the template unit. With AScale 1.8 and AOffset 32, a stored 212 becomes
// 100. AScale must not be zero.
void TAmplProps::ConvertPhysicalSide(TInitProps& AProps, double AScale, double AOffset)
{
    if (AmplScaleIsGiven(AProps.PhysY1))
        AProps.PhysY1 = (AProps.PhysY1 - AOffset) / AScale;
    if (AmplScaleIsGiven(AProps.PhysY2))
        AProps.PhysY2 = (AProps.PhysY2 - AOffset) / AScale;
    const std::size_t tableLen = AmplScaleUsedLen(AProps.SensorScaleTableLen, AProps.SensorScaleTableY.size());
    for (std::size_t i = 0; i < tableLen; ++i)
        AProps.SensorScaleTableY[i] = (AProps.SensorScaleTableY[i] - AOffset) / AScale;
    const std::size_t coeffLen = AmplScaleUsedLen(AProps.SensorScaleCoeffLen, AProps.SensorScaleCoeffVal.size());
    for (std::size_t j = 0; j < coeffLen; ++j) {
        double& coeff = AProps.SensorScaleCoeffVal[j];
        // The offset shifts the whole curve, so it is taken from the constant term alone; the
        // division applies to each term.
        coeff = j == 0 ? (coeff - AOffset) / AScale : coeff / AScale;
    }
}

// Changes AScale, which is physical value per electrical unit, and AUnit together, and rescales
// the values in AProps by the reciprocal factor when AProps is given. At 2 per mV, 5 mV gives 10;
// afterwards 2000 per V times 0.005 V still gives 10. The channel offset is a physical value and
// does not depend on the electrical unit, so it is not a parameter.
void TAmplProps::NormaliseElectricalUnit(TInitProps* AProps, double& AScale, QString& AUnit, const QString& AElecUnit,
                                         bool AWithAToMilliA) const
{
    // The two factors must be reciprocals of each other, otherwise the scale and the stored
    // electrical values no longer describe the same line.
    const auto rescale = [&](double AScaleFactor, double AElecFactor, const char* ANewUnit) {
        AScale *= AScaleFactor;
        if (AProps != nullptr)
            ScaleElectricalSide(*AProps, AElecFactor);
        AUnit = QString::fromLatin1(ANewUnit);
    };
    const AnsiString measurement = Measurement();
    if (measurement == "BRIDGE" || measurement == "POTENTIOMETER") {
        if (AUnit == QLatin1String("mV/V"))
            rescale(1000, 0.001, "V/V");
        // Ratio measurements end here, so the voltage, current and frequency rules below do not
        // apply to them, even if the unit is "mV".
        return;
    }
    // Millivolts are converted whatever AElecUnit says, whereas the current rules depend on the
    // template's electrical unit.
    if (AUnit == QLatin1String("mV"))
        rescale(1000, 0.001, "V");
    else if (AUnit == QLatin1String("mA") && AElecUnit == QLatin1String("A"))
        rescale(1000, 0.001, "A");
    else if (AWithAToMilliA && AUnit == QLatin1String("A") && AElecUnit == QLatin1String("mA"))
        rescale(0.001, 1000, "mA");
    else if (AUnit == QLatin1String("kHz"))
        rescale(0.001, 1000, "Hz");
}

// Splits the channel scaling in two: AScale and AOffset are reduced to the first template's unit,
// and the sensor template receives the step from there to the channel unit. With scale 18, offset
// 32 and a conversion of 1.8 and 32, the results are scale 10 and offset 0, while the sensor
// stores 1.8 and 32.
void TAmplProps::StoreUnitConversion(std::int32_t ASensorIdx, double AConvScale, double AConvOffset,
                                     const QString& AUnit, double& AScale, double& AOffset) const
{
    TTemplate* sensor = ASensorIdx < 0 ? nullptr : &Tmpl(ASensorIdx);
    const bool withOffset = !TedsSameValue(AConvOffset, 0);
    AOffset = (AOffset - AConvOffset) / AConvScale;
    AScale = AScale / AConvScale;
    // A negative ASensorIdx still leaves the caller with the reduced scale and offset; just the
    // record of the conversion is skipped.
    if (sensor == nullptr)
        return;
    // Type 5 goes with a scaling and an offset, type 4 with a scaling alone, so the offset is
    // written for type 5 only.
    sensor->SetScalingType(withOffset ? 5 : 4);
    sensor->SetScaling(AConvScale);
    if (withOffset)
        sensor->SetOffset(AConvOffset);
    sensor->SetPhysUnit(AUnit);
}

// Returns 0 on success and -1 if the first template is unsuitable or no unit fits. AProps is
// modified in place even when -1 is returned. Its AmplUnit is not updated along with the values,
// so a second call with the same AProps would rescale them again.
std::int32_t TAmplProps::InitScaleAndUnits(TInitProps& AProps, core::TSIUnitListX& ASIUnitX)
{
    TTemplateArray& chain = *FTemplateArray;
    TTemplate& t0 = Tmpl(0);
    const bool t0Maker = t0.ManufacturerID() == KTedsMakerMID;
    // If the first template is the maker's own and the second is in use, the second one supplies
    // the electrical unit that decides on A or mA.
    const QString elecUnit = (t0Maker && Tmpl(1).Used() ? Tmpl(1) : t0).ElectricalUnit();
    double s = AProps.ChScale;
    double o = AProps.ChOffset;
    QString u = AProps.AmplUnit;
    NormaliseElectricalUnit(&AProps, s, u, elecUnit, true);

    const QString& quantity = AProps.ChMeasuredQuantity;
    const QString& unit = AProps.ChUnit;
    std::int32_t sensorIdx = -1;
    if (t0.Used() && t0.ManufacturerID() == 0) {
        // May stay negative; the writes to the sensor template below are therefore guarded by the
        // index.
        sensorIdx = chain.FindTemplateIdx(KTedsMakerMID, KAmplScaleSensorTID);
        double a = 1;
        double b = 0;
        std::int32_t unitIdx = -1;
        const std::int32_t count = t0.PhysUnitCount();
        // A custom quantity has no counterpart to compare with, so the label alone decides,
        // through UnitMatches.
        if (quantity == QLatin1String("CUSTOM")) {
            for (std::int32_t i = 0; i < count && unitIdx < 0; ++i) {
                if (UnitMatches(t0.GetPhysicalUnitAt(i), unit))
                    unitIdx = i;
            }
        } else {
            // A direct match is tried over all units first, since it needs no conversion and
            // leaves a at 1 and b at 0.
            for (std::int32_t i = 0; i < count && unitIdx < 0; ++i) {
                const TAmplScaleTemplateUnit own = AmplScaleUnitAt(t0, i);
                if (own.Quantity == quantity && UnitMatchesExact(own.Label, unit))
                    unitIdx = i;
            }
            // Through the unit list: the first unit of the quantity, converted to the user unit.
            for (std::int32_t i = 0; i < count && unitIdx < 0; ++i) {
                if (AmplScaleUnitAt(t0, i).Quantity != quantity)
                    continue;
                // The first unit of the right quantity settles the outcome: if it cannot be
                // converted, the call fails without trying later units.
                if (!AmplScaleUserUnitConversion(t0, i, quantity, unit, ASIUnitX, a, b))
                    return -1;
                unitIdx = i;
            }
        }
        if (unitIdx < 0)
            return -1;
        t0.SetPhysUnitIndex(unitIdx);
        if (!TedsSameValue(a, 1) || !TedsSameValue(b, 0)) {
            // Both calls need the same a and b: the first reduces s and o, the second the stored
            // physical values. Doing just one would leave the end points below in a different unit
            // from the line computed with s and o.
            StoreUnitConversion(sensorIdx, a, b, unit, s, o);
            ConvertPhysicalSide(AProps, a, b);
        } else if (unit != t0.PhysUnit() && sensorIdx >= 0) {
            // Same magnitude but different spelling, such as "g" against "ga": a scaling of 1
            // leaves the values as they are, and the sensor template keeps the channel's spelling.
            TTemplate& sensor = Tmpl(sensorIdx);
            sensor.SetScalingType(4);
            sensor.SetScaling(1);
            sensor.SetPhysUnit(unit);
        }
        const std::uint8_t scalingType = t0.ScalingType();
        if (scalingType == 1) {
            // Sensitivity is electrical per physical unit, the inverse of s: 2000 per V becomes
            // 0.0005 V per unit.
            t0.SetSensitivity(1 / s);
        } else if (scalingType == 3) {
            if (AmplScaleIsGiven(AProps.ElecX1))
                t0.SetElecValMin(AProps.ElecX1);
            if (AmplScaleIsGiven(AProps.ElecX2))
                t0.SetElecValMax(AProps.ElecX2);
            // The electrical limits have to be set first, because a missing physical limit is
            // computed from them. With s = 2, o = 1 and limits 0 and 10, the physical limits
            // become 1 and 21.
            t0.SetPhysValMin(AmplScaleIsGiven(AProps.PhysY1) ? AProps.PhysY1 : t0.ElecValMin() * s + o);
            t0.SetPhysValMax(AmplScaleIsGiven(AProps.PhysY2) ? AProps.PhysY2 : t0.ElecValMax() * s + o);
        }
    } else if (t0Maker) {
        sensorIdx = 0;
        // A curve or table needs a two-point line as its base, and InitSensorScale later reads
        // these limits for its percentages. Otherwise s and o describe the whole scaling.
        if (AProps.SensorScaleType == stPolynome || AProps.SensorScaleType == stTable) {
            t0.SetScalingType(3);
            t0.SetElecValMin(AProps.ElecX1);
            t0.SetElecValMax(AProps.ElecX2);
            t0.SetPhysValMin(AProps.PhysY1);
            t0.SetPhysValMax(AProps.PhysY2);
        } else {
            t0.SetScalingType(5);
            t0.SetScaling(s);
            t0.SetOffset(o);
        }
        // The maker's template takes the channel unit as text, so no unit search or conversion
        // takes place in this branch.
        t0.SetPhysUnit(unit);
    } else {
        return -1;
    }
    const double inf = std::numeric_limits<double>::infinity();
    // An infinite range on both sides means that no limits were set. One finite bound is enough to
    // store both, and they are passed on unconverted.
    if (sensorIdx >= 0 && !(AProps.ChSensorMinLimit == -inf && AProps.ChSensorMaxLimit == inf)) {
        TTemplate& sensor = Tmpl(sensorIdx);
        sensor.SetUseSensorLimits(true);
        sensor.SetSensorMinLimit(AProps.ChSensorMinLimit);
        sensor.SetSensorMaxLimit(AProps.ChSensorMaxLimit);
    }
    return 0;
}

// Writes the nonlinear part of the scaling; for other scale types it does nothing and returns 0.
// It returns -1 if the chain lacks the matching template.
std::int32_t TAmplProps::InitSensorScale(TInitProps& AProps)
{
    TTemplateArray& chain = *FTemplateArray;
    if (AProps.SensorScaleType == stPolynome) {
        const std::int32_t idx = chain.FindTemplateIdx(0, 41);
        if (idx < 0)
            return -1;
        TTemplate& curve = Tmpl(idx);
        curve.SetPolyScaleDomainType(0);
        curve.SetPolyScaleSectionItemCnt(1);
        curve.SetPolyScaleItemCnt(0, AProps.SensorScaleCoeffLen);
        curve.SetPolyScaleDomainStart(0, 0);
        // The count is read back from the template, so the loop follows what was accepted and not
        // the requested length.
        const std::int32_t count = curve.PolyScaleItemCnt(0);
        for (std::int32_t j = 0; j < count; ++j) {
            // One section with ascending powers: entry j holds the coefficient of x to the power
            // j, the same order that ScaleElectricalSide assumes.
            curve.SetPolyScaleDomainPower(0, j, j);
            if (static_cast<std::size_t>(j) < AProps.SensorScaleCoeffVal.size())
                curve.SetPolyScaleCoeff(0, j, AProps.SensorScaleCoeffVal[static_cast<std::size_t>(j)]);
        }
    } else if (AProps.SensorScaleType == stTable) {
        const std::int32_t idx = chain.FindTemplateIdx(0, 40);
        if (idx < 0)
            return -1;
        TTemplate& table = Tmpl(idx);
        const TTemplate& t0 = Tmpl(0);
        table.SetTableScaleDomainType(0);
        const std::int32_t len = std::max<std::int32_t>(AProps.SensorScaleTableLen, 0);
        // A table longer than the template's capacity is thinned by taking each step-th point,
        // starting with the first.
        const std::int32_t step = AmplScaleDecimationStep(table.TableScaleItemCntMax(), len);
        table.SetTableScaleItemCnt(len / step);
        const std::int32_t count = table.TableScaleItemCnt();
        const double elecMin = t0.ElecValMin();
        const double elecSpan = t0.ElecValMax() - elecMin;
        const double physSpan = t0.PhysValMax() - t0.PhysValMin();
        const double scaling = t0.Scaling();
        const double offset = t0.Offset();
        // The stated length may exceed either vector, so the shortest of the three bounds the
        // reads.
        const std::size_t points = std::min({static_cast<std::size_t>(len), AProps.SensorScaleTableX.size(),
                                             AProps.SensorScaleTableY.size()});
        std::int32_t written = 0;
        for (std::size_t i = 0; i < points && written < count; i += static_cast<std::size_t>(step)) {
            const double x = AProps.SensorScaleTableX[i];
            const double y = AProps.SensorScaleTableY[i];
            // Per cent of the electrical span, and the deviation from the linear mapping in per
            // cent of the physical span.
            table.SetTableScaleDomain(written, 100 * (x - elecMin) / elecSpan);
            // For limits 0 to 10 V and 0 to 100, scaling 10 and offset 0, the point x = 5, y = 52
            // is stored as domain 50 and range 2, since the line gives 50 there.
            table.SetTableScaleRange(written, (y - (x * scaling + offset)) * 100 / physSpan);
            ++written;
        }
    }
    return 0;
}

// Stores frequency, amplitude and phase point by point. Returns 0 without touching the chain if no
// curve is requested, and -1 if one is requested but neither template exists.
std::int32_t TAmplProps::InitTransferCurve(TInitProps& AProps)
{
    if (AProps.TransferCurve == 0)
        return 0;
    TTemplateArray& chain = *FTemplateArray;
    std::int32_t idx = chain.FindTemplateIdx(0, 42);
    // The template with manufacturer 0 is preferred, and the maker's curve template is the
    // fallback.
    if (idx < 0)
        idx = chain.FindTemplateIdx(KTedsMakerMID, KAmplScaleMakerCurveTID);
    if (idx < 0)
        return -1;
    TTemplate& curve = Tmpl(idx);
    const std::int32_t len = std::max<std::int32_t>(AProps.TransferCurveLen, 0);
    const std::int32_t step = AmplScaleDecimationStep(curve.TransferCurveItemCntMax(), len);
    curve.SetTransferCurveItemCnt(len / step);
    const std::int32_t count = curve.TransferCurveItemCnt();
    const std::size_t points = std::min({static_cast<std::size_t>(len), AProps.TransferCurveFreq.size(),
                                         AProps.TransferCurveAmplDB.size(), AProps.TransferCurvePhase.size()});
    std::int32_t written = 0;
    // The source index advances by step while the target index advances by one, so the stored
    // entries stay contiguous. The three arrays share one index, which keeps each triple together.
    for (std::size_t i = 0; i < points && written < count; i += static_cast<std::size_t>(step)) {
        curve.SetTransferCurveFreq(written, AProps.TransferCurveFreq[i]);
        curve.SetTransferCurveAmplDB(written, AProps.TransferCurveAmplDB[i]);
        curve.SetTransferCurvePhase(written, AProps.TransferCurvePhase[i]);
        ++written;
    }
    return 0;
}

// Fits a channel scaling into an existing chain, and every path returns true. If a unit is found,
// the first template carries the scaling in that unit; if not, it becomes a one-to-one mapping and
// the sensor template carries the complete scaling.
bool TAmplProps::InitKVScale(double AChScale, double AChOffset, const QString& AChUnit, const QString& AAmplUnit,
                             double /*ABridgeCorrF*/, double /*AKFactor*/, double /*ABridgeFactor*/,
                             core::TSIUnitListX& ASIUnitX, const QString& AChMeasuredQuantity)
{
    TTemplate& t0 = Tmpl(0);
    double s = AChScale;
    double o = AChOffset;
    QString u = AAmplUnit;
    // Without init values only s and u change. The false argument keeps a scale per A as it is,
    // even if the template is in mA.
    NormaliseElectricalUnit(nullptr, s, u, t0.ElectricalUnit(), false);

    const QString& quantity = AChMeasuredQuantity;
    const QString& unit = AChUnit;
    const std::int32_t count = t0.PhysUnitCount();
    double a = 1;
    double b = 0;
    std::int32_t unitIdx = -1;
    if (!quantity.isEmpty() && quantity != QLatin1String("CUSTOM")) {
        for (std::int32_t i = 0; i < count && unitIdx < 0; ++i) {
            const TAmplScaleTemplateUnit own = AmplScaleUnitAt(t0, i);
            // Labels must be identical here; the alternative spellings of UnitMatchesExact do not
            // count.
            if (own.Quantity == quantity && own.Label == unit)
                unitIdx = i;
        }
        // Without the user unit the conversion cannot be computed: the index stays open and the
        // unconverted scale goes to the sensor template below.
        for (std::int32_t i = 0; i < count && unitIdx < 0; ++i) {
            if (AmplScaleUnitAt(t0, i).Quantity != quantity)
                continue;
            if (AmplScaleUserUnitConversion(t0, i, quantity, unit, ASIUnitX, a, b))
                unitIdx = i;
            // Just the first unit of the quantity is tried, whether or not its conversion
            // succeeds.
            break;
        }
    }
    // Label-only search, for an empty or custom quantity and for a quantity whose search above
    // found nothing. It does not compare quantities.
    for (std::int32_t i = 0; i < count && unitIdx < 0; ++i) {
        if (t0.GetPhysicalUnitAt(i) == unit)
            unitIdx = i;
    }
    // The layout of InitKVTemplate: the sensor template at position 2.
    const std::int32_t sensorIdx = FTemplateArray->Count() > 2 ? 2 : -1;
    if (unitIdx >= 0) {
        t0.SetPhysUnitIndex(unitIdx);
        // Has to precede the writes below, which need s and o already reduced to the selected
        // unit.
        if (!TedsSameValue(a, 1) || !TedsSameValue(b, 0))
            StoreUnitConversion(sensorIdx, a, b, unit, s, o);
        const std::uint8_t scalingType = t0.ScalingType();
        if (scalingType == 1) {
            t0.SetSensitivity(1 / s);
        } else if (scalingType == 3) {
            t0.SetPhysValMin(t0.ElecValMin() * s + o);
            t0.SetPhysValMax(t0.ElecValMax() * s + o);
        }
        return true;
    }
    // No unit fits, so "%" is selected as a neutral unit if the template offers it; otherwise the
    // unit index stays as it was.
    for (std::int32_t i = 0; i < count; ++i) {
        if (t0.GetPhysicalUnitAt(i) == u"%") {
            t0.SetPhysUnitIndex(i);
            break;
        }
    }
    const std::uint8_t scalingType = t0.ScalingType();
    if (scalingType == 1) {
        // Physical equals electrical in both scaling types, so that s and o, applied in the sensor
        // template, are not counted twice.
        t0.SetSensitivity(1);
    } else if (scalingType == 3) {
        t0.SetPhysValMin(t0.ElecValMin());
        t0.SetPhysValMax(t0.ElecValMax());
    }
    if (sensorIdx < 0)
        return true;
    TTemplate& sensor = Tmpl(sensorIdx);
    const bool withOffset = !TedsSameValue(o, 0);
    sensor.SetScalingType(withOffset ? 5 : 4);
    // The full, unreduced s and o go here together with the channel unit, because the first
    // template contributes no scaling of its own.
    sensor.SetScaling(s);
    if (withOffset)
        sensor.SetOffset(o);
    sensor.SetPhysUnit(unit);
    return true;
}

} // namespace velmora::teds
