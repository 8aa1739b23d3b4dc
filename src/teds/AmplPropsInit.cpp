// Building a TEDS from initial settings: the order of the steps, the choice of the standard
// template and the maker's templates, the excitation, the amplifier settings and the calibration
// data.
#include "teds/AmplProps.h"

#include "core/measurement/PhysicalQuantitiesUnit.h"
#include "teds/DataBitArray.h"
#include "teds/TedsHeaderUnit.h"
#include "teds/Template.h"
#include "teds/TemplateArray.h"
#include "teds/TemplatePropsShared.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace velmora::teds {

namespace {

// Kinds 6, 7 and 2 are appended together with KTedsMakerMID; the literal kinds used below (33, 25,
// 37 and so on) go in with manufacturer number 0.
constexpr std::int32_t KAmplInitAmplTID = 6;
constexpr std::int32_t KAmplInitSensorTID = 7;
constexpr std::int32_t KAmplInitMakerCurveTID = 2;
// Written into the standard template's excitation value and bounds where none applies. The
// amplifier template's bounds get KTedsUndefReal instead.
constexpr double KAmplInitNaN = std::numeric_limits<double>::quiet_NaN();

bool AmplInitIsGiven(double AValue) { return !TedsIsUndefReal(AValue); }

// The resistance factor of a platinum sensor type against Pt100; 0 for a type outside the list.
double AmplInitPlatinumFactor(const AnsiString& AInType)
{
    if (AInType == "PT100")
        return 1;
    if (AInType == "PT200")
        return 2;
    if (AInType == "PT500")
        return 5;
    if (AInType == "PT1000")
        return 10;
    if (AInType == "PT2000")
        return 20;
    // No listed type has the factor 0, so PlatinumResistanceRange can take it as the sign for an
    // unlisted type.
    return 0;
}

// The resistance template 37 for a platinum sensor: -200 .. 850 degrees C and the type's
// resistances there. False when the type is not in the list (no template then).
bool AmplInitAddPlatinumTemplate(TTemplateArray& AChain, const AnsiString& AInType)
{
    double rMin = 0;
    double rMax = 0;
    // The type is checked before anything is appended, so an unlisted type such as "PT50" leaves
    // the chain as it was. InitTemplates and InitKVTemplate then find position 0 unused and report
    // failure.
    if (!TAmplProps::PlatinumResistanceRange(AInType, rMin, rMax))
        return false;
    const std::int32_t idx = AChain.AddEmptyTemplate(37, 0, 0);
    if (idx < 0)
        return false;
    TTemplate& item = *AChain.Items(idx);
    item.SetPhysValMin(-200);
    item.SetPhysValMax(850);
    // For "PT1000" the factor 10 gives about 185.2 to 3904.8 ohms, paired with -200 and 850
    // degrees C.
    item.SetElecValMin(rMin);
    item.SetElecValMax(rMax);
    return true;
}

// Turns the negative index of a failed search into nullptr, so callers can test the pointer and
// never index the chain with a negative number.
TTemplate* AmplInitTemplateOf(const TTemplateArray& AChain, std::int32_t AMID, std::int32_t ATID)
{
    const std::int32_t idx = AChain.FindTemplateIdx(AMID, ATID);
    return idx < 0 ? nullptr : AChain.Items(idx);
}

// Appends kind 41 for a polynomial or kind 40 for a table, without filling them; any other scale
// type adds nothing. Both are appended with manufacturer number 0.
void AmplInitAddMakerCurveTemplates(TTemplateArray& AChain, const TInitProps& AProps, bool AWithCurves)
{
    if (!AWithCurves)
        return;
    if (AProps.SensorScaleType == stPolynome)
        AChain.AddEmptyTemplate(41, 0, 0);
    else if (AProps.SensorScaleType == stTable)
        AChain.AddEmptyTemplate(40, 0, 0);
}

// TransferCurve 1 appends kind 42 with manufacturer number 0, and 2 appends the maker's kind 2;
// any other value adds nothing.
void AmplInitAddTransferTemplate(TTemplateArray& AChain, const TInitProps& AProps, bool AWithCurves)
{
    if (!AWithCurves)
        return;
    if (AProps.TransferCurve == 1)
        AChain.AddEmptyTemplate(42, 0, 0);
    else if (AProps.TransferCurve == 2)
        AChain.AddEmptyTemplate(KAmplInitMakerCurveTID, KTedsMakerMID, 0);
}

// The excitation into the amplifier template: unit, value, and the type for a voltage.
void AmplInitExcitationIntoAmpl(TTemplate* AAmpl, const QString& AUnit, double AValue, const AnsiString& AType,
                            bool ATypeOnlyForVolt)
{
    if (AAmpl == nullptr)
        return;
    AAmpl->SetExcitationUnit(AUnit);
    AAmpl->SetExcitation(AValue);
    // InitExcitation passes true for ATypeOnlyForVolt, so a type given with a unit such as mA is
    // dropped. InitKVExc passes false and writes the type for any unit. An empty type leaves the
    // template's own type in place.
    if ((!ATypeOnlyForVolt || AUnit == QLatin1String("V")) && !AType.isEmpty() && AAmpl->ExcitationType() != AType)
        AAmpl->SetExcitationType(AType);
}

void AmplInitClearStdExcitation(TTemplate& AStd)
{
    AStd.SetExcitationUnit(QString());
    AStd.SetExcitation(KAmplInitNaN);
    AStd.SetExcitationMin(KAmplInitNaN);
    AStd.SetExcitationMax(KAmplInitNaN);
}

} // namespace

bool TAmplProps::PlatinumResistanceRange(const AnsiString& AInType, double& AMin, double& AMax)
{
    const double factor = AmplInitPlatinumFactor(AInType);
    // AMin and AMax stay unwritten on this path, so a caller must test the result before using
    // them.
    if (factor == 0)
        return false;
    // A Pt100 after IEC 60751 at -200 and 850 degrees C, as the single-precision table holds them.
    AMin = static_cast<double>(18.52f) * factor;
    // The float is widened before the multiplication, so its rounding is kept: 390.48f is about
    // 390.480011, and "PT200" ends near 780.960022 instead of 780.96. A double literal would
    // change the stored limits.
    AMax = static_cast<double>(390.48f) * factor;
    return true;
}

void TAmplProps::ClearChain()
{
    FTemplateArray->Clear();
    FTemplateArray->DataBitArray()->Clear(false);
}

bool TAmplProps::UnitMatches(const QString& ATemplateUnit, const QString& AChannelUnit)
{
    if (ATemplateUnit == AChannelUnit)
        return true;
    QString lower = AChannelUnit;
    // Only A to Z are folded; the degree and micro signs pass unchanged. "Deg.C" becomes "deg.c"
    // and so matches the template unit "°C".
    for (QChar& ch : lower) {
        if (ch >= QLatin1Char('A') && ch <= QLatin1Char('Z'))
            ch = QChar(ch.unicode() + ('a' - 'A'));
    }
    if (ATemplateUnit == u"\u00B0C")
        return lower == u"deg.c" || lower == u"degc";
    if (ATemplateUnit == u"m/s2")
        return lower == u"m/s^2" || lower == u"m/s2" || lower == u"m/s\u00B2";
    if (ATemplateUnit == u"um/m")
        return lower == u"ue" || lower == u"\u00B5m/m" || lower == u"microstrain";
    // Template units other than these three match by equality alone, where letter case counts: "N"
    // does not accept "n".
    return false;
}

bool TAmplProps::TemplateSupports(const QString& AQuantity, const QString& AUnit, std::int32_t ATemplateID) const
{
    // The standard kinds answer their units and quantities without a template of that kind.
    const TTemplate& any = Tmpl(0);
    // InitTemplates calls this just after clearing the chain, so position 0 must answer even while
    // it is unused. A count of 0 gives false.
    const std::int32_t count = any.GetPhysicalUnitCountEx(0, ATemplateID);
    // A named quantity decides alone and the unit is then not looked at: "FORCE" passes wherever
    // the kind offers force, whatever AUnit says. The unit decides only where the quantity tells
    // nothing.
    const bool byUnit = AQuantity.isEmpty() || AQuantity == QLatin1String("CUSTOM");
    for (std::int32_t i = 0; i < count; ++i) {
        if (byUnit ? UnitMatches(any.GetPhysicalUnitAtEx(i, 0, ATemplateID), AUnit)
                   : any.GetPhysicalQuantityAtEx(i, 0, ATemplateID) == AQuantity)
            return true;
    }
    return false;
}

std::int32_t TAmplProps::InitKV(const TInitProps& AProps, core::TSIUnitListX& ASIUnitX, QString& AErrReason)
{
    // The steps below take the record by non-const reference and may re-express its values in the
    // templates' units. They share this copy, so a later step sees what an earlier one changed.
    TInitProps props = AProps;
    // This has to come first: the later steps write into used templates, so the templates must be
    // there before any setting is stored.
    if (InitTemplates(props, AErrReason) != 0)
        return -1;
    std::int32_t result = 0;
    // The first failing step ends the sequence and gives the code. If InitTransferCurve fails, for
    // example, InitAmplSettings does not run and the answer is -4.
    if (InitScaleAndUnits(props, ASIUnitX) != 0)
        result = -2;
    else if (InitSensorScale(props) != 0)
        result = -3;
    else if (InitTransferCurve(props) != 0)
        result = -4;
    else if (InitAmplSettings(props) != 0)
        result = -5;
    if (result != 0) {
        ClearChain();
        return result;
    }
    // Calibration stays outside the failure handling above, so initials that do not read back give
    // 1 and the finished chain is kept.
    return InitCalibration(props) != 0 ? 1 : 0;
}

std::int32_t TAmplProps::InitTemplates(TInitProps& AProps, QString& AErrReason)
{
    // These two checks run before the chain is touched, and they alone fill AErrReason. A later
    // failure in this method also answers -1 but leaves the text as the caller passed it.
    if (AProps.ChMeasuredQuantity.isEmpty()) {
        AErrReason = QStringLiteral("Measurement quantity not defined");
        return -1;
    }
    if (AProps.ChUnit.isEmpty()) {
        AErrReason = QStringLiteral("Unit not defined");
        return -1;
    }
    TTemplateArray& chain = *FTemplateArray;
    ClearChain();
    chain.TedsHeader()->InitKVPropsByTedsSN(chain.TedsDevice().SN);

    const QString& quantity = AProps.ChMeasuredQuantity;
    const QString& unit = AProps.ChUnit;
    const AnsiString& code = AProps.AmplMeasureCode;
    // ElecX1 stands for the whole pair of electrical points. When it is given, the bridge,
    // voltage, current and potentiometer branches set another full scale precision.
    const bool x1Given = AmplInitIsGiven(AProps.ElecX1);
    bool sensorOnly = false;
    // Each branch appends its standard template at position 0, or leaves sensorOnly set.
    if (code == "BRIDGE") {
        // A missing excitation unit or "mA" rules out template 33. The bridge is then described by
        // the maker's sensor template, and its excitation goes to the amplifier template.
        if (TemplateSupports(quantity, unit, 33) && !AProps.AmplExcUnit.isEmpty()
            && AProps.AmplExcUnit != QLatin1String("mA")) {
            TTemplate& item = *chain.Items(chain.AddEmptyTemplate(33, 0, 0));
            item.SetElecValMin(0);
            item.SetElecValMax(0.01);
            if (x1Given || AProps.TEDS_ForceFullPrec)
                item.SetFullScalePrec(2);
        } else {
            sensorOnly = true;
        }
    } else if (code == "IEPE" && TemplateSupports(quantity, unit, 25)) {
        TTemplate& item = *chain.Items(chain.AddEmptyTemplate(25, 0, 0));
        // Index 1 is taken for force, or when the unit equals the template's second unit, which
        // settles a "CUSTOM" quantity. Everything else gets index 0.
        item.SetPhysUnitIndex(quantity == QLatin1String("FORCE") || item.GetPhysicalUnitAt(1) == unit ? 1 : 0);
    } else if (code == "IEPE" && TemplateSupports(quantity, unit, 27)) {
        // Reached only when template 25 does not offer the quantity or unit, because 25 is tried
        // first.
        chain.AddEmptyTemplate(27, 0, 0);
    } else if (code == "VOLTAGE" && TemplateSupports(quantity, unit, 30)) {
        TTemplate& item = *chain.Items(chain.AddEmptyTemplate(30, 0, 0));
        // The order matters, as the last match wins. Offset 0 without points gives precision 1;
        // offset 0 with ElecX1 given is first set to 1, then to 3. With another offset, no points
        // and no forcing, the template keeps its own precision.
        if (TedsSameValue(AProps.ChOffset, 0))
            item.SetFullScalePrec(1);
        if (x1Given)
            item.SetFullScalePrec(3);
        if (AProps.TEDS_ForceFullPrec)
            item.SetFullScalePrec(3);
    } else if (code == "CURRENT" && TemplateSupports(quantity, unit, 31)) {
        TTemplate& item = *chain.Items(chain.AddEmptyTemplate(31, 0, 0));
        if (x1Given || AProps.TEDS_ForceFullPrec)
            item.SetFullScalePrec(1);
        // The unit A takes precision 1 even without points or forcing, and starts with the span -1
        // to 1. For other units the span stays as the appended template has it.
        if (AProps.AmplUnit == QLatin1String("A")) {
            item.SetFullScalePrec(1);
            item.SetElecValMin(-1);
            item.SetElecValMax(1);
        }
    } else if (code == "TEMPERATURE" && AProps.AmplInType.startsWith("PT") && TemplateSupports(quantity, unit, 37)) {
        // A platinum type outside the list leaves the chain empty.
        AmplInitAddPlatinumTemplate(chain, AProps.AmplInType);
    } else if (code == "POTENTIOMETER" && TemplateSupports(quantity, unit, 39)
               && (!x1Given || (AProps.ElecX1 >= 0 && AProps.ElecX2 > 0))) {
        // With points given, this branch needs ElecX1 of at least 0 and ElecX2 above 0. A pair
        // such as -5 and 5 falls through to the sensor template layout.
        TTemplate& item = *chain.Items(chain.AddEmptyTemplate(39, 0, 0));
        if (x1Given || AProps.TEDS_ForceFullPrec)
            item.SetFullScalePrec(1);
    } else {
        // Also reached by measurement codes not listed above and by temperature inputs whose type
        // does not start with "PT".
        sensorOnly = true;
    }
    if (sensorOnly)
        chain.AddEmptyTemplate(KAmplInitSensorTID, KTedsMakerMID, 0);
    if (!chain.Items(0)->Used())
        return -1;

    // Two layouts follow. With a standard template the order is standard, curve, transfer,
    // amplifier, sensor; a table with TransferCurve 1 gives 33, 40, 42, 6, 7 for a bridge. Without
    // one it is sensor, amplifier, curve, transfer: 7, 6, 40, 42.
    const bool withStandard = TemplateIsStandard(*chain.Items(0));
    if (withStandard) {
        // Behind a standard template, curve and transfer templates are added only if it scales by
        // two points. Behind the sensor template this condition does not apply.
        const bool twoPoint = chain.Items(0)->ScalingType() == 3;
        AmplInitAddMakerCurveTemplates(chain, AProps, twoPoint);
        AmplInitAddTransferTemplate(chain, AProps, twoPoint);
        // The position carries meaning: "last defined" reads start at the end, so a value in the
        // amplifier or sensor template overrides the same setting in the standard template.
        // Appending them earlier would reverse that.
        chain.AddEmptyTemplate(KAmplInitAmplTID, KTedsMakerMID, 0);
        chain.AddEmptyTemplate(KAmplInitSensorTID, KTedsMakerMID, 0);
    } else {
        chain.AddEmptyTemplate(KAmplInitAmplTID, KTedsMakerMID, 0);
        AmplInitAddMakerCurveTemplates(chain, AProps, true);
        AmplInitAddTransferTemplate(chain, AProps, true);
    }
    // The position is searched because it varies: behind a standard template it is 1 without
    // curves, but 3 when a curve and a transfer template lie between.
    const std::int32_t amplIdx = chain.FindTemplateIdx(KTedsMakerMID, KAmplInitAmplTID);
    if (TTemplate* ampl = AmplInitTemplateOf(chain, KTedsMakerMID, KAmplInitAmplTID))
        ampl->SetMeasurement(code);
    if (TTemplate* sensor = AmplInitTemplateOf(chain, KTedsMakerMID, KAmplInitSensorTID))
        sensor->SetMeasuredQuantity(quantity);
    // Writes reach every used template, so this has to follow the last append.
    SetInputType(AProps.AmplInType);
    // -1 says that position 0 holds the maker's sensor template, which must not be treated as a
    // standard template.
    InitExcitation(AProps, withStandard ? 0 : -1, amplIdx);
    return 0;
}

void TAmplProps::InitExcitation(const TInitProps& AProps, std::int32_t AStdIdx, std::int32_t AAmplIdx)
{
    TTemplate* stdTmpl = AStdIdx < 0 ? nullptr : &Tmpl(AStdIdx);
    TTemplate* ampl = AAmplIdx < 0 ? nullptr : &Tmpl(AAmplIdx);
    const QString& unit = AProps.AmplExcUnit;
    const double value = AProps.AmplExcVal;
    const AnsiString& type = AProps.AmplExcType;
    // A unit without a value, or a value without a unit, counts as no excitation. The amplifier
    // template is not written on this path.
    if (unit.isEmpty() || !AmplInitIsGiven(value)) {
        if (stdTmpl != nullptr)
            AmplInitClearStdExcitation(*stdTmpl);
        return;
    }
    bool intoAmpl = stdTmpl == nullptr;
    if (stdTmpl != nullptr) {
        // What the template can hold is found by writing and reading back. If the unit comes back
        // different, the value and bounds are not written here and go to the amplifier template.
        stdTmpl->SetExcitationUnit(unit);
        if (stdTmpl->ExcitationUnit() != unit) {
            // The standard template cannot express that unit.
            intoAmpl = true;
        } else {
            stdTmpl->SetExcitation(value);
            if (TedsIsUndefReal(stdTmpl->Excitation())) {
                // The template holds a range, not a value.
                stdTmpl->SetExcitationMin(AmplInitIsGiven(AProps.AmplExcMin) ? AProps.AmplExcMin : std::max(value - 1, 0.5));
                // Each bound is decided by itself. With neither given, 10 becomes 9 to 11, and 1
                // becomes 0.5 to 2 because the derived lower bound stops at 0.5. With a minimum of
                // 8 given and no maximum, 10 becomes 8 to 11.
                stdTmpl->SetExcitationMax(AmplInitIsGiven(AProps.AmplExcMax) ? AProps.AmplExcMax : value + 1);
            } else {
                stdTmpl->SetExcitationMin(AmplInitIsGiven(AProps.AmplExcMin) ? AProps.AmplExcMin : KAmplInitNaN);
                stdTmpl->SetExcitationMax(AmplInitIsGiven(AProps.AmplExcMax) ? AProps.AmplExcMax : KAmplInitNaN);
            }
            const bool volt = unit == QLatin1String("V");
            if (volt && !type.isEmpty() && stdTmpl->ExcitationType() != type)
                stdTmpl->SetExcitationType(type);
            const bool typeHeld = !volt || type.isEmpty() || stdTmpl->ExcitationType() == type;
            // A template that holds a range has no single value to compare, so the exact
            // excitation also goes to the amplifier template: the standard one then says 9 to 11
            // and the amplifier one 10. The same happens when the value or a voltage's type did
            // not read back.
            intoAmpl = !(TedsSameValue(stdTmpl->Excitation(), value) && typeHeld);
        }
    }
    if (intoAmpl)
        AmplInitExcitationIntoAmpl(ampl, unit, value, type, true);
    if (ampl == nullptr)
        return;
    const bool minGiven = AmplInitIsGiven(AProps.AmplExcMin);
    const bool maxGiven = AmplInitIsGiven(AProps.AmplExcMax);
    // ExcitationMin() reads the whole chain, so this asks whether the bound is already there. If 5
    // is wanted and 5.0004 is read, the amplifier bound stays undefined and reads fall through to
    // the standard template; if 5.1 is read, 5 is stored here and overrides it.
    ampl->SetExcitationMin(minGiven && std::fabs(ExcitationMin() - AProps.AmplExcMin) > 0.001 ? AProps.AmplExcMin
                                                                                              : KTedsUndefReal);
    ampl->SetExcitationMax(maxGiven && std::fabs(ExcitationMax() - AProps.AmplExcMax) > 0.001 ? AProps.AmplExcMax
                                                                                              : KTedsUndefReal);
}

std::int32_t TAmplProps::InitAmplSettings(TInitProps& AProps)
{
    const AnsiString& code = AProps.AmplMeasureCode;
    if (code == "CURRENT") {
        if (!AProps.AmplInType.isEmpty())
            SetInputType(AProps.AmplInType);
        if (!AProps.AmplExtShuntCode.isEmpty()) {
            SetCurrentShuntTypeCode(AProps.AmplExtShuntCode);
            // The record's resistor and power count only for "CUSTOM"; with any other shunt code
            // they are ignored.
            if (AProps.AmplExtShuntCode == "CUSTOM") {
                SetCurrentShuntCustRes(AProps.AmplExtShuntResistor);
                SetCurrentShuntCustPow(AProps.AmplExtShuntPower);
            }
        }
    } else if (code == "BRIDGE") {
        SetInputType(AProps.AmplInType);
        SetBridgeResistance(AProps.AmplBrResistance);
        SetBridgeCorrFactor(AProps.ChBridgeCorrF);
        const bool stress = AProps.ChMeasuredQuantity == QLatin1String("STRESS");
        if (stress || AProps.ChMeasuredQuantity == QLatin1String("STRAIN")) {
            SetBridgeK_Factor(AProps.ChKFactor);
            SetBridgeFactor(AProps.ChBridgeFactor);
        }
        if (AmplInitIsGiven(AProps.AmplBrShuntOhm)) {
            SetBridgeShuntType(AProps.AmplBrShuntType);
            // The sign of the shunt value carries its direction and the size is stored apart:
            // -100000 becomes SENSEMINUS_INMINUS with 100000. Zero counts as the plus side.
            SetBridgeShuntDirection(AProps.AmplBrShuntOhm < 0 ? AnsiString("SENSEMINUS_INMINUS")
                                                              : AnsiString("SENSEPLUS_INPLUS"));
            SetBridgeShuntVal(std::fabs(AProps.AmplBrShuntOhm));
        }
        if (AmplInitIsGiven(AProps.AmplBrSensorOffset))
            SetBridgeSensorOffset(AProps.AmplBrSensorOffset);
        if (stress)
            SetYoungsModulus(AProps.ChYoungsModule);
        // The target decides for both values; a calibration resistor given without a target is not
        // written.
        if (AmplInitIsGiven(AProps.ChShuntCalTarget)) {
            SetBridgeShuntCalRes(AProps.ChShuntCalResistor);
            SetBridgeShuntCalTarget(AProps.ChShuntCalTarget);
        }
        // Both flags are written even when false, because the reads combine the templates: a
        // single true settles BridgeShuntCalAuto, a single false settles BridgeActiveLegPos.
        SetBridgeShuntCalAuto(AProps.ChShuntCalAuto);
        SetBridgeActiveLegPos(AProps.AmplBrActiveLegPos);
        SetBridgeWires(AProps.AmplBrWires);
    } else if (!AProps.AmplInType.isEmpty()) {
        SetInputType(AProps.AmplInType);
    }
    if (AmplInitIsGiven(AProps.AmplHPFilter))
        SetCoupling(AProps.AmplHPFilter);
    const double filter = AProps.AmplFilter;
    // An undefined filter is written out as "UNKNOWN" with 0. The 0 lies outside the range of
    // special codes, so IsLPFilterDefined does not take it for one.
    if (TedsIsUndefReal(filter)) {
        SetLPFilterType("UNKNOWN");
        SetLPFilterVal(0);
    } else if (filter == -9998.0 || filter == -9997.0 || filter == -9996.0) {
        // A special filter code is written alone; the filter type stays as the templates have it.
        SetLPFilterVal(filter);
    } else {
        SetLPFilterType(AProps.AmplFilterType.isEmpty() ? AnsiString("UNKNOWN") : AProps.AmplFilterType);
        if (AProps.AmplFilterOrder != KTedsUndefInt)
            SetLPFilterOrder(AProps.AmplFilterOrder);
        SetLPFilterVal(filter);
    }
    SetUseCustomOffset(AProps.ChUseCustomOffset);
    SetUseCustomScale(AProps.ChUseCustomScale);
    SetWantedRangeStr(AProps.AmplRangeStr);
    // A negative value means not given and is left out, after which Bivane() answers true if no
    // template defines it. To get false, 0 must be written.
    if (AProps.AmplBivane >= 0)
        SetBivane(AProps.AmplBivane > 0);
    return 0;
}

std::int32_t TAmplProps::InitCalibration(TInitProps& AProps)
{
    return InitKVCalProps(AProps.SensorNewCalDate, AProps.SensorNewCalPeriod, AProps.SensorNewCalInitials) ? 0 : -1;
}

bool TAmplProps::InitKVCalProps(double ANewCalDate, std::int32_t ANewCalPeriod, const QString& ANewCalInitials)
{
    // The initials go to the template as Latin-1 bytes; its coding may not hold every character.
    const AnsiString initials = core::UnicodeToAnsi(ANewCalInitials);
    // The period is read back as re-calibration date minus calibration date, so the date it counts
    // from is set first.
    SetCalDate(ANewCalDate);
    SetCalPeriod(ANewCalPeriod);
    SetCalInitials(initials);
    // The comparison uses the converted bytes and so reports what the template's coding lost. Date
    // and period are not checked.
    return CalInitials() == initials;
}

bool TAmplProps::InitKVTemplate(const AnsiString& AAmplMeasureCode, const AnsiString& AAmplInType,
                                const QString& AChMeasuredQuantity)
{
    TTemplateArray& chain = *FTemplateArray;
    ClearChain();
    const QString& quantity = AChMeasuredQuantity;
    const AnsiString& code = AAmplMeasureCode;
    if (code == "BRIDGE") {
        // For stress the chain stays empty here on purpose; the branch near the end then builds
        // the layout without a standard template.
        if (quantity != QLatin1String("STRESS")) {
            TTemplate& item = *chain.Items(chain.AddEmptyTemplate(33, 0, 0));
            item.SetElecValMin(0);
            item.SetElecValMax(0.01);
        }
    } else if (code == "IEPE") {
        if (quantity == QLatin1String("ACCELERATION"))
            chain.Items(chain.AddEmptyTemplate(25, 0, 0))->SetPhysUnitIndex(0);
        else if (quantity == QLatin1String("FORCE"))
            chain.Items(chain.AddEmptyTemplate(25, 0, 0))->SetPhysUnitIndex(1);
        else if (quantity == QLatin1String("SOUND_PRESSURE"))
            chain.AddEmptyTemplate(12, 0, 0);
    } else if (code == "VOLTAGE") {
        chain.AddEmptyTemplate(30, 0, 0);
    } else if (code == "CURRENT") {
        TTemplate& item = *chain.Items(chain.AddEmptyTemplate(31, 0, 0));
        if (AAmplInType != "CURRSHUNTLOOP")
            item.SetExcitationUnit(QStringLiteral("V"));
    } else if (code == "TEMPERATURE") {
        // Unlike InitTemplates, other temperature inputs get no sensor template layout here and
        // the method answers false.
        if (AAmplInType.startsWith("PT"))
            AmplInitAddPlatinumTemplate(chain, AAmplInType);
    } else if (code == "POTENTIOMETER") {
        chain.AddEmptyTemplate(39, 0, 0);
    }
    // No curve templates are added, so the positions are fixed at standard 0, amplifier 1, sensor
    // 2. InitKVExc relies on this.
    if (chain.Items(0)->Used()) {
        chain.Items(chain.AddEmptyTemplate(KAmplInitAmplTID, KTedsMakerMID, 0))->SetMeasurement(code);
        chain.Items(chain.AddEmptyTemplate(KAmplInitSensorTID, KTedsMakerMID, 0))->SetMeasuredQuantity(quantity);
        return true;
    }
    // The sensor template takes position 0 here, which keeps the amplifier template at position 1
    // as in the other layout.
    if (code == "BRIDGE" && quantity == QLatin1String("STRESS")) {
        chain.Items(chain.AddEmptyTemplate(KAmplInitSensorTID, KTedsMakerMID, 0))->SetMeasuredQuantity(quantity);
        chain.Items(chain.AddEmptyTemplate(KAmplInitAmplTID, KTedsMakerMID, 0))->SetMeasurement(code);
        return true;
    }
    // Reached for an unlisted code, for IEPE with a quantity other than the three above, and for a
    // temperature input without a listed platinum type.
    return false;
}

bool TAmplProps::InitKVExc(bool AAmplHasExc, double AExcVal, const QString& AExcUnit, const AnsiString& AExcType)
{
    // Requires the layout of InitKVTemplate: the positions are taken as fixed and not searched. In
    // a chain from InitKV, position 1 may hold a curve template instead.
    TTemplate& stdTmpl = Tmpl(0);
    TTemplate& ampl = Tmpl(1);
    if (!AAmplHasExc) {
        AmplInitClearStdExcitation(stdTmpl);
        ampl.SetExcitationUnit(QString());
        return true;
    }
    stdTmpl.SetExcitationUnit(AExcUnit);
    if (stdTmpl.ExcitationUnit() != AExcUnit) {
        AmplInitExcitationIntoAmpl(&ampl, AExcUnit, AExcVal, AExcType, false);
        return true;
    }
    stdTmpl.SetExcitation(AExcVal);
    if (TedsIsUndefReal(stdTmpl.Excitation())) {
        stdTmpl.SetExcitationMin(std::max(AExcVal - 1, 0.5));
        stdTmpl.SetExcitationMax(AExcVal + 1);
    } else {
        stdTmpl.SetExcitationMin(KAmplInitNaN);
        stdTmpl.SetExcitationMax(KAmplInitNaN);
    }
    if (!AExcType.isEmpty() && stdTmpl.ExcitationType() != AExcType)
        stdTmpl.SetExcitationType(AExcType);
    // Unlike InitExcitation, a match with either bound is enough. 10 stored as 9 to 11 matches
    // none and goes to the amplifier template too; 0.5 gives the lower bound 0.5 and counts as
    // held if the template keeps it unchanged.
    const bool valueHeld = TedsSameValue(stdTmpl.Excitation(), AExcVal) || TedsSameValue(stdTmpl.ExcitationMax(), AExcVal)
        || TedsSameValue(stdTmpl.ExcitationMin(), AExcVal);
    if (!(valueHeld && (AExcType.isEmpty() || stdTmpl.ExcitationType() == AExcType)))
        AmplInitExcitationIntoAmpl(&ampl, AExcUnit, AExcVal, AExcType, false);
    return true;
}

} // namespace velmora::teds
