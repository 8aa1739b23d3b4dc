// The amplifier settings of a TEDS as one view over its template chain: each setting is read from
// and written to the templates that hold it, without the caller knowing which those are. The view
// owns no data and keeps no state; every access goes to the chain (not owned). It also builds the
// templates of a TEDS from a full record of initial settings (AmplPropsInit.cpp for the template
// choice, excitation, amplifier and calibration settings; AmplPropsScale.cpp for the units,
// scaling, calibration curves and frequency response). Used on the chain's thread.
//
// Read rules: "last defined" looks at the used templates from the last position down to 0 and
// answers the first value that is not the property's undefined value; "first defined" does the
// same from position 0 upwards; "template 0" asks the template at position 0, used or not.
// Writes go to every used template (each keeps the value only where it holds that setting) or to
// template 0 alone.
#pragma once

#include "core/runtime/SysUtils.h"
#include "teds/TedsConstUnit.h"
#include "teds/TedsTemplateConsts.h"

#include <QString>

#include <cstdint>

namespace velmora::core {
class TSIUnitListX;
} // namespace velmora::core

namespace velmora::teds {

class TTemplate;
class TTemplateArray;
using core::AnsiString;

class TAmplProps {
public:
    // Keeps the chain; nothing else is set up.
    explicit TAmplProps(TTemplateArray* ATemplates);

    TTemplateArray* TemplateArray() const { return FTemplateArray; }

    // --- Settings (last defined unless said otherwise; the undefined value is -9999, the empty
    // text or false)
    AnsiString Measurement() const;
    QString ExcitationUnit() const;
    double Excitation() const;
    double ExcitationMin() const;
    double ExcitationMax() const;
    AnsiString ExcitationType() const;
    AnsiString InputType() const;
    void SetInputType(const AnsiString& AValue);
    double BridgeResistance() const;
    void SetBridgeResistance(double AValue);
    // Template 0.
    std::int32_t Direction() const;
    // Template 0; written into template 0.
    double CalDate() const;
    void SetCalDate(double AValue);
    double ReCalDate() const;
    // Re-calibration date minus calibration date in days, halves rounded to even; ERangeError
    // outside the 32-bit range. Writing hands the days to template 0.
    std::int32_t CalPeriod() const;
    void SetCalPeriod(std::int32_t AValue);
    // The whole days from ACalDate to AReCalDate, halves rounded to even; ERangeError outside the
    // 32-bit range.
    static std::int32_t CalPeriodFromDates(double ACalDate, double AReCalDate);
    AnsiString CalInitials() const;
    void SetCalInitials(const AnsiString& AValue);
    // The factor from the electrical to the physical value of the whole chain.
    double Scaling() const;
    // Template 0's electrical minimum (first) or maximum (second) when it scales by two points,
    // else -9999.
    double ScalePropFirstX() const;
    double ScalePropSecondX() const;
    // The additive term of the chain's electrical-to-physical mapping (0 below 1e-10).
    double Offset() const;
    QString PhysUnit() const;
    // First defined.
    QString ElectricalUnit() const;
    double Coupling() const;
    void SetCoupling(double AValue);
    // Template 0.
    TPolarizationVoltage PolarizationVoltage() const;
    double BridgeK_Factor() const;
    void SetBridgeK_Factor(double AValue);
    double BridgeFactor() const;
    void SetBridgeFactor(double AValue);
    double BridgeCorrFactor() const;
    void SetBridgeCorrFactor(double AValue);
    double YoungsModulus() const;
    void SetYoungsModulus(double AValue);
    AnsiString BridgeShuntType() const;
    void SetBridgeShuntType(const AnsiString& AValue);
    AnsiString BridgeShuntDirection() const;
    void SetBridgeShuntDirection(const AnsiString& AValue);
    double BridgeShuntVal() const;
    void SetBridgeShuntVal(double AValue);
    double BridgeShuntCalRes() const;
    void SetBridgeShuntCalRes(double AValue);
    // Multiplied by Scaling when it comes from the first additional-properties template (106/3)
    // or the first product-development template (1109/1).
    double BridgeShuntCalTarget() const;
    void SetBridgeShuntCalTarget(double AValue);
    // True as soon as one used template says true.
    bool BridgeShuntCalAuto() const;
    void SetBridgeShuntCalAuto(bool AValue);
    double BridgeSensorOffset() const;
    void SetBridgeSensorOffset(double AValue);
    // False as soon as one used template says false.
    bool BridgeActiveLegPos() const;
    void SetBridgeActiveLegPos(bool AValue);
    std::int32_t BridgeWires() const;
    void SetBridgeWires(std::int32_t AValue);
    bool UseCustomOffsetDefined() const;
    bool UseCustomOffset() const;
    void SetUseCustomOffset(bool AValue);
    bool UseCustomScaleDefined() const;
    bool UseCustomScale() const;
    void SetUseCustomScale(bool AValue);
    AnsiString LPFilterType() const;
    void SetLPFilterType(const AnsiString& AValue);
    double LPFilterVal() const;
    void SetLPFilterVal(double AValue);
    std::int32_t LPFilterOrder() const;
    void SetLPFilterOrder(std::int32_t AValue);
    QString WantedRangeStr() const;
    void SetWantedRangeStr(const QString& AValue);
    // The last defining template's mode above 0; true when no template defines it. Written as 1
    // or 0.
    bool Bivane() const;
    void SetBivane(bool AValue);
    // The templates' current shunt type.
    AnsiString CurrentShuntTypeCode() const;
    void SetCurrentShuntTypeCode(const AnsiString& AValue);
    double CurrentShuntCustRes() const;
    void SetCurrentShuntCustRes(double AValue);
    double CurrentShuntNominalRes() const;
    double CurrentShuntCustPow() const;
    void SetCurrentShuntCustPow(double AValue);
    // "CUSTOM" counts as undefined, and is the answer when no template gives another quantity.
    QString MeasuredQuantity() const;
    // Template 0; written into template 0.
    double JWQ_ElecValMin() const;
    void SetJWQ_ElecValMin(double AValue);
    double JWQ_ElecValMax() const;
    void SetJWQ_ElecValMax(double AValue);
    // Template 0's adapter type index and name.
    std::int32_t JWQ_TypeIndex() const;
    QString JWQ_TypeName() const;
    // 0 or 1; -1 when no template defines it.
    std::int8_t ClampErrorStatus() const;

    // --- Adapter ranges of template 0 (index 0 the first range, 1 the second; other indexes give
    // 0 and are not written)
    double GetKVIPhyMin(std::int32_t AIndex) const;
    double GetKVIPhyMax(std::int32_t AIndex) const;
    double GetKVIElecMin(std::int32_t AIndex) const;
    double GetKVIElecMax(std::int32_t AIndex) const;
    void SetKVIPhyMin(std::int32_t AIndex, double AValue);
    void SetKVIPhyMax(std::int32_t AIndex, double AValue);
    void SetKVIElecMin(std::int32_t AIndex, double AValue);
    void SetKVIElecMax(std::int32_t AIndex, double AValue);

    // A filter type is given, or the filter value is a special code (-9999 < value < 0).
    bool IsLPFilterDefined() const;
    // Makes the unit of the maker's sensor template (behind a standard template) known to the
    // list as a user unit when it scales the standard template's unit; always false.
    bool CheckAndAddPhysUnit(core::TSIUnitListX& ASIUnitX);

    // --- Building a TEDS from initial settings (AmplPropsInit.cpp, AmplPropsScale.cpp)

    // Empties the chain and builds its templates from the record (which is not changed): 0 done;
    // 1 done but the calibration initials did not survive their coding; -1 the template choice
    // failed (AErrReason tells a missing quantity or unit); -2 units and scaling, -3 calibration
    // curve or table, -4 frequency response, -5 amplifier settings failed, the chain then emptied.
    std::int32_t InitKV(const TInitProps& AProps, core::TSIUnitListX& ASIUnitX, QString& AErrReason);
    // Empties the chain and builds the standard template for the measurement with the maker's
    // amplifier and sensor templates behind it; false (empty chain) when none fits.
    bool InitKVTemplate(const AnsiString& AAmplMeasureCode, const AnsiString& AAmplInType,
                        const QString& AChMeasuredQuantity);
    // The excitation into the layout InitKVTemplate builds; always true.
    bool InitKVExc(bool AAmplHasExc, double AExcVal, const QString& AExcUnit, const AnsiString& AExcType);
    // Calibration date, period and initials into template 0; true when the initials read back
    // unchanged.
    bool InitKVCalProps(double ANewCalDate, std::int32_t ANewCalPeriod, const QString& ANewCalInitials);
    // Unit and scaling into the layout InitKVTemplate builds; always true. The three bridge
    // arguments are not used.
    bool InitKVScale(double AChScale, double AChOffset, const QString& AChUnit, const QString& AAmplUnit,
                     double ABridgeCorrF, double AKFactor, double ABridgeFactor, core::TSIUnitListX& ASIUnitX,
                     const QString& AChMeasuredQuantity);

    // --- Helpers of the building steps, public for their callers and tests

    // The standard template kind ATemplateID offers the quantity (or, for "CUSTOM" or an empty
    // quantity, a unit that UnitMatches the channel unit).
    bool TemplateSupports(const QString& AQuantity, const QString& AUnit, std::int32_t ATemplateID) const;
    // Equal, or the channel unit lower-cased is one of the spellings accepted for the template
    // unit ("°C", "m/s2", "um/m").
    static bool UnitMatches(const QString& ATemplateUnit, const QString& AChannelUnit);
    // Equal, or the channel unit is one of the spellings accepted for the template unit, letter
    // case counting ("°C", "ga", "m/s2", "um/m").
    static bool UnitMatchesExact(const QString& ATemplateUnit, const QString& AChannelUnit);
    // The resistance range of a platinum sensor type ("PT100" .. "PT2000"): the Pt100 resistances
    // at -200 and 850 degrees C (single precision) times the type's factor; false for another type.
    static bool PlatinumResistanceRange(const AnsiString& AInType, double& AMin, double& AMax);
    // Multiplies the electrical values and table X values by AFactor and polynomial coefficient j
    // by (1 / AFactor)^j.
    static void ScaleElectricalSide(TInitProps& AProps, double AFactor);
    // Re-expresses the physical values, table Y values and polynomial coefficients in the
    // template's unit: (v - AOffset) / AScale (coefficients above 0: c / AScale).
    static void ConvertPhysicalSide(TInitProps& AProps, double AScale, double AOffset);

private:
    TTemplate& Tmpl(std::int32_t AIndex) const;
    // Empties the chain and clears the bit array (to 0 bits).
    void ClearChain();

    // The electrical unit AUnit of the scale AScale brought to the templates' unit (mV to V, mV/V
    // to V/V, ...), the record's electrical values with it unless AProps is nullptr.
    void NormaliseElectricalUnit(TInitProps* AProps, double& AScale, QString& AUnit, const QString& AElecUnit,
                                 bool AWithAToMilliA) const;
    // The remaining conversion from the template's unit (a, b) into the sensor template at
    // ASensorIdx, with the scale and offset brought to the template's unit.
    void StoreUnitConversion(std::int32_t ASensorIdx, double AConvScale, double AConvOffset, const QString& AUnit,
                             double& AScale, double& AOffset) const;

    // Steps of InitKV, on the record copy.
    std::int32_t InitTemplates(TInitProps& AProps, QString& AErrReason);
    void InitExcitation(const TInitProps& AProps, std::int32_t AStdIdx, std::int32_t AAmplIdx);
    std::int32_t InitScaleAndUnits(TInitProps& AProps, core::TSIUnitListX& ASIUnitX);
    std::int32_t InitSensorScale(TInitProps& AProps);
    std::int32_t InitTransferCurve(TInitProps& AProps);
    std::int32_t InitAmplSettings(TInitProps& AProps);
    std::int32_t InitCalibration(TInitProps& AProps);

    TTemplateArray* FTemplateArray;
};

} // namespace velmora::teds
