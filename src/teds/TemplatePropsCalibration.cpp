// The named properties of calibration, identity, bridge and shunt, current shunt, transducer and
// adapter: which template kinds carry each one, which records hold it, and the select cases a
// write needs first. The maker's templates keep date, initials and period inside the select case
// "User Calibration Info"; other templates hold those records unconditionally.
#include "teds/Template.h"

#include "core/runtime/DateTime.h"
#include "teds/TedsConstUnit.h"
#include "teds/TedsUtilsUnit.h"
#include "teds/TemplateArray.h"
#include "teds/TemplatePropsShared.h"

#include <array>
#include <cmath>
#include <exception>

namespace velmora::teds {

namespace {

// These IDs name integer records whose value is the case number, so GetRecordInteger tells which
// case is current and TemplateSelectCase changes it. The getters and setters below share the
// constants, which keeps both sides on the same record.
constexpr const char* KPropsCalInfoSelect = "KV_SELECTCASE:User Calibration Info";
constexpr const char* KPropsCalAddBridgeSelect = "KV_SELECTCASE:Additional Bridge props";
constexpr const char* KPropsCalShuntTypeSelect = "KV_SELECTCASE:Bridge_%MDEF_Shunt type";
constexpr const char* KPropsCalShuntMountSelect = "KV_SELECTCASE:Bridge_%MDEF_Shunt mount direction";
constexpr const char* KPropsCalExtShuntSelect = "KV_SELECTCASE:Current_%MDEF_Ext. shunt type";
// Days that ReCalDate adds to the calibration date when no "%CalPeriod" record can be read.
constexpr double KPropsCalDefaultPeriod = 365;

// The texts of the bridge shunt type cases 2 to 5 (case 0 empty, case 1 the custom code).
constexpr std::array<const char*, 4> KPropsCalShuntTypeTexts = {"OFF", "INTERNAL", "EXTERNAL", "RELAY"};
// The texts of the shunt mount cases 1 to 4 (case 0 the custom code).
constexpr std::array<const char*, 4> KPropsCalShuntMountTexts = {"SENSEPLUS_INPLUS", "SENSEMINUS_INPLUS",
                                                                 "SENSEPLUS_INMINUS", "SENSEMINUS_INMINUS"};
// The external current shunts, by select case.
constexpr std::array<const char*, 11> KPropsCalExtShuntNames = {
    "SHUNT_1",  "SHUNT_2",    "MINI_1mR",   "MINI_500mR",  "ATO_1mR", "ATO_500mR",
    "MAXI_0.2mR", "MAXI_500mR", "STRIP_0.2mR", "STRIP_500mR", "CUSTOM"};

// v rounded to 5 decimals, halves to the even neighbour; the undefined value stays.
double PropsCalRound5(double AValue)
{
    // Both tests come before the scaling: multiplying would turn the undefined marker into an
    // ordinary number, and NaN or an infinity has no whole number to round to.
    if (TedsIsUndefReal(AValue) || !std::isfinite(AValue))
        return AValue;
    // For example 2.1234567 is scaled to 212345.67, rounds to 212346 and comes back as 2.12346.
    return static_cast<double>(core::Round(AValue * 100000.0)) / 100000.0;
}

// Looks at the manufacturer ID alone, whatever the template number, while the TemplateIsMaker
// calls below also name the template numbers they accept.
bool PropsCalIsMaker(const TTemplate& ATemplate) { return ATemplate.ManufacturerID() == KTedsMakerMID; }

// The maker's templates keep the calibration records inside their select case.
void PropsCalSelectInfo(TTemplate& ATemplate)
{
    // Case 1 has to be current before a calibration record is written. The result is not passed
    // on, so the calling setter tries its record write either way.
    if (PropsCalIsMaker(ATemplate))
        TemplateSelectCase(ATemplate, KPropsCalInfoSelect, 1);
}

// "Additional Bridge props" raised to ACase when it is built and below it.
void PropsCalRaiseBridgeProps(TTemplate& ATemplate, std::int64_t ACase)
{
    std::int64_t current = 0;
    // The case is only ever raised: a request for 2 lifts case 1 to 2 but leaves case 3 alone, so
    // setting one bridge property does not take back the case another one needed. If the select
    // cannot be read, nothing changes.
    if (ATemplate.GetRecordInteger(KPropsCalAddBridgeSelect, current) && current < ACase)
        TemplateSelectCase(ATemplate, KPropsCalAddBridgeSelect, ACase);
}

// The maker's sensor template's shunt calibration: the select, then the record when the select
// took the case.
void PropsCalWriteShuntCal(TTemplate& ATemplate, const char* AID, double AValue, bool AFullPrecision)
{
    // On any other template the write is dropped silently, and callers get no sign of it.
    if (!TemplateIsMaker(ATemplate, {7}))
        return;
    const bool undefined = TedsIsUndefReal(AValue);
    std::int64_t bridgeProps = 0;
    // Only case 0 is moved, to 1; a higher case already chosen by another bridge setter stays. An
    // undefined value skips this step, because clearing the calibration needs no further case.
    if (!undefined && ATemplate.GetRecordInteger(KPropsCalAddBridgeSelect, bridgeProps) && bridgeProps == 0)
        TemplateSelectCase(ATemplate, KPropsCalAddBridgeSelect, 1);
    if (undefined) {
        // Resistor and target share this select, so passing an undefined value for either of them
        // sets the shunt calibration as a whole to case 0.
        TemplateSelectCase(ATemplate, "KV_SELECTCASE:User Shunt cal", 0);
        return;
    }
    if (!TemplateSelectCase(ATemplate, "KV_SELECTCASE:User Shunt cal", 1))
        return;
    // The flag is true for the resistor and false for the target, which goes through the ordinary
    // double write.
    if (AFullPrecision)
        TemplateWriteFullPrecision(ATemplate, AID, AValue);
    else
        ATemplate.SetRecordDouble(AID, AValue);
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Calibration and identity

double TTemplate::CalDate() const
{
    // A missing record, a text that does not parse and a conversion that throws all end at today's
    // date. A caller therefore cannot tell from the result whether a date is stored.
    try {
        core::TDateTime date = 0;
        QString text;
        if (GetRecordString("%CalDate", text) && core::TryStrToDate(text, date, TedsDateFormat()))
            return date;
    } catch (const std::exception&) {
        // A date text that does not convert counts as no date.
    }
    return core::Date();
}

void TTemplate::SetCalDate(double AValue)
{
    // The select runs before the range check, so the calibration case is chosen even when the date
    // is then rejected.
    PropsCalSelectInfo(*this);
    // Written as a negated range test so that NaN is rejected too: every comparison with NaN is
    // false, and the negation makes that a return.
    if (!(AValue >= core::MinDateTime && AValue <= core::MaxDateTime))
        return; // no date to write
    try {
        const core::TFormatSettings format = TedsDateFormat();
        const QString text = core::DateToStr(AValue, format);
        core::TDateTime check = 0;
        // The text is parsed back with the same format before it is stored, so the record only
        // receives a text that CalDate can read again.
        if (core::TryStrToDate(text, check, format))
            SetRecordString("%CalDate", text);
    } catch (const std::exception&) {
        // No date to store; the select case written before stays.
    }
}

double TTemplate::ReCalDate() const
{
    std::int64_t period = 0;
    // Dates count in days, so the period is simply added. A stored period of 0 gives the
    // calibration date itself, not the default, and without a stored calibration date the count
    // starts from today.
    return CalDate() + (GetRecordInteger("%CalPeriod", period) ? static_cast<double>(period) : KPropsCalDefaultPeriod);
}

void TTemplate::SetReCalDate(double AValue)
{
    PropsCalSelectInfo(*this);
    try {
        // Only the distance to the current calibration date is stored, so set that date first;
        // moving it later moves the recalibration date with it. With a calibration date of 45000,
        // the value 45180 stores 180, and 44990 stores 0 instead of -10.
        const std::int64_t days = core::Round(AValue - CalDate());
        SetRecordInteger("%CalPeriod", days < 0 ? 0 : days);
    } catch (const std::exception&) {
        // A date that gives no period stores none.
    }
}

std::int32_t TTemplate::CalPeriod() const
{
    // No fallback is passed here; the 365 days belong to ReCalDate alone, so the two getters can
    // differ when the record is absent.
    return static_cast<std::int32_t>(TemplateIntegerOr(*this, "%CalPeriod"));
}

void TTemplate::SetCalPeriod(std::int32_t AValue)
{
    PropsCalSelectInfo(*this);
    SetRecordInteger("%CalPeriod", AValue);
}

AnsiString TTemplate::CalInitials() const
{
    AnsiString value;
    return GetRecordAnsi("%CalInitials", value) ? value : AnsiString();
}

void TTemplate::SetCalInitials(const AnsiString& AValue)
{
    PropsCalSelectInfo(*this);
    SetRecordAnsi("%CalInitials", AValue);
}

QString TTemplate::ManufacturerName() const { return TemplateTextOf(*this, "%MDEF_UserManufacturer"); }

void TTemplate::SetManufacturerName(const QString& AValue)
{
    TemplateWriteText(*this, "KV_SELECTCASE:User Manufacturer", "%MDEF_UserManufacturer", AValue);
}

QString TTemplate::ModelName() const { return TemplateTextOf(*this, "%MDEF_UserModelName"); }

void TTemplate::SetModelName(const QString& AValue)
{
    TemplateWriteText(*this, "KV_SELECTCASE:User Model Name", "%MDEF_UserModelName", AValue);
}

bool TTemplate::ModelNameExists() const { return TemplateHasRecord(*this, "%MDEF_UserModelName"); }

QString TTemplate::SerialNr() const
{
    // For this manufacturer the number is put together from two records, and only template 1 has
    // them; its other templates give an empty text.
    if (ManufacturerID() == 1109) {
        if (TemplateID() != 1)
            return QString();
        QString serial = TemplateTextOf(*this, "%MDEF_SensorID").trimmed();
        const QString label = TemplateTextOf(*this, "%MDEF_AxisLabel").trimmed();
        // Sensor ID "123" with label "X" gives "123(X)", and a label already written as "(X)"
        // gives the same, without doubled brackets. If the label is empty the ID stands alone, and
        // if the ID is empty the label is not used.
        if (!serial.isEmpty() && !label.isEmpty()) {
            if (label.contains(QLatin1Char('(')) && label.contains(QLatin1Char(')')))
                serial += label;
            else
                serial += QLatin1Char('(') + label + QLatin1Char(')');
        }
        return serial;
    }
    // Template number 9 keeps the serial number in a record of its own. The setter makes the same
    // choice, and the two must stay in step.
    return TemplateTextOf(*this, TemplateID() == 9 ? "%MDEF_CalCapacitorSerialNr" : "%MDEF_UserSerialNr");
}

void TTemplate::SetSerialNr(const QString& AValue)
{
    static constexpr const char* select = "KV_SELECTCASE:User Serial Number";
    // An empty number selects case 0 and returns before any record write, so clearing never
    // touches the text record itself.
    if (AValue.isEmpty()) {
        TemplateSelectCase(*this, select, 0);
        return;
    }
    TemplateWriteText(*this, select, TemplateID() == 9 ? "%MDEF_CalCapacitorSerialNr" : "%MDEF_UserSerialNr",
                      AValue);
}

QString TTemplate::LockPassword() const
{
    const QString stored = TemplateTextOf(*this, "%MDEF_LockPassword");
    // An empty record means no password and is returned as such, without going through
    // UnscrambleText.
    return stored.isEmpty() ? QString() : UnscrambleText(stored);
}

void TTemplate::SetLockPassword(const QString& AValue)
{
    static constexpr const char* select = "KV_SELECTCASE:Default Props Locked";
    if (AValue.isEmpty()) {
        TemplateSelectCase(*this, select, 0);
        return;
    }
    // The record holds the scrambled form, which LockPassword reverses. Case 1 is selected first
    // because the password record belongs to it, while an empty password goes back to case 0
    // above.
    TemplateSelectCase(*this, select, 1);
    SetRecordString("%MDEF_LockPassword", ScrambleText(AValue));
}

// ---------------------------------------------------------------------------------------------
// Bridge and shunt

double TTemplate::BridgeResistance() const
{
    // Four template kinds can be read: 33 and 35 under manufacturer 0, and the maker's 3 and 6.
    // Everything else reports the undefined value.
    if (!TemplateIsKind(*this, 0, 33) && !TemplateIsKind(*this, 0, 35) && !TemplateIsMaker(*this, {3, 6}))
        return KTedsUndefReal;
    return TemplateNumberOr(*this, "%SensorImped");
}

void TTemplate::SetBridgeResistance(double AValue)
{
    // The maker's template 3 is missing from this list although the getter accepts it, so its
    // resistance is read-only through this property.
    if (TemplateIsKind(*this, 0, 33) || TemplateIsKind(*this, 0, 35) || TemplateIsMaker(*this, {6}))
        SetRecordDouble("%SensorImped", AValue);
}

double TTemplate::BridgeK_Factor() const
{
    // Rounding happens on reading only, as the setter stores full precision. A factor written as
    // 2.0812345 is read back as 2.08123, so do not expect an exact round trip.
    return TemplateIsMaker(*this, {3, 7}) ? PropsCalRound5(TemplateRealOr(*this, "%MDEF_Bridge_Kfactor"))
                                          : KTedsUndefReal;
}

void TTemplate::SetBridgeK_Factor(double AValue)
{
    if (!TemplateIsMaker(*this, {7}))
        return;
    // The properties need different depths of the same select: wire compensation case 1, K factor
    // and bridge factor case 2, Young's modulus case 3. The case must be raised before the write.
    PropsCalRaiseBridgeProps(*this, 2);
    TemplateWriteFullPrecision(*this, "%MDEF_Bridge_Kfactor", AValue);
}

double TTemplate::BridgeFactor() const
{
    return TemplateIsMaker(*this, {3, 7}) ? TemplateRealOr(*this, "%MDEF_BrigdeFactor") : KTedsUndefReal;
}

void TTemplate::SetBridgeFactor(double AValue)
{
    if (!TemplateIsMaker(*this, {7}))
        return;
    PropsCalRaiseBridgeProps(*this, 2);
    TemplateWriteFullPrecision(*this, "%MDEF_BrigdeFactor", AValue);
}

double TTemplate::BridgeCorrFactor() const
{
    return TemplateIsMaker(*this, {3, 7}) ? TemplateRealOr(*this, "%MDEF_BridgeWireCompensation") : KTedsUndefReal;
}

void TTemplate::SetBridgeCorrFactor(double AValue)
{
    if (!TemplateIsMaker(*this, {7}))
        return;
    PropsCalRaiseBridgeProps(*this, 1);
    TemplateWriteFullPrecision(*this, "%MDEF_BridgeWireCompensation", AValue);
}

double TTemplate::YoungsModulus() const
{
    return TemplateIsMaker(*this, {7}) ? TemplateRealOr(*this, "%YoungsMod") : KTedsUndefReal;
}

void TTemplate::SetYoungsModulus(double AValue)
{
    if (!TemplateIsMaker(*this, {7}))
        return;
    PropsCalRaiseBridgeProps(*this, 3);
    TemplateWriteFullPrecision(*this, "%YoungsMod", AValue);
}

AnsiString TTemplate::BridgeShuntType() const
{
    std::int64_t shuntCase = -1;
    // The kind is tested first, so the select is not even read on other templates. A failed read
    // gives an empty text, just like case 0.
    if (!TemplateIsMaker(*this, {6}) || !GetRecordInteger(KPropsCalShuntTypeSelect, shuntCase))
        return AnsiString();
    if (shuntCase == 1) {
        AnsiString custom;
        return GetRecordAnsi("%MDEF_BrCustomShuntType", custom) ? custom : AnsiString();
    }
    // The table starts at case 2, hence the shift: case 4 reads index 2, "EXTERNAL". The range
    // test keeps an unexpected case number from indexing outside the table.
    if (shuntCase >= 2 && shuntCase <= 5)
        return KPropsCalShuntTypeTexts[static_cast<std::size_t>(shuntCase - 2)];
    return AnsiString();
}

void TTemplate::SetBridgeShuntType(const AnsiString& AValue)
{
    if (!TemplateIsMaker(*this, {6}))
        return;
    if (AValue.isEmpty()) {
        TemplateSelectCase(*this, KPropsCalShuntTypeSelect, 0);
        return;
    }
    // A known text is stored as its case number alone; "RELAY" at index 3 becomes case 5, and no
    // text record is written.
    for (std::size_t i = 0; i < KPropsCalShuntTypeTexts.size(); ++i) {
        if (AValue == KPropsCalShuntTypeTexts[i]) {
            TemplateSelectCase(*this, KPropsCalShuntTypeSelect, static_cast<std::int64_t>(i) + 2);
            return;
        }
    }
    // Any text not in the table is taken as a custom code. The case is selected before the write
    // because the custom record belongs to it.
    TemplateSelectCase(*this, KPropsCalShuntTypeSelect, 1);
    SetRecordAnsi("%MDEF_BrCustomShuntType", AValue);
}

AnsiString TTemplate::BridgeShuntDirection() const
{
    std::int64_t mountCase = -1;
    if (!TemplateIsMaker(*this, {6}) || !GetRecordInteger(KPropsCalShuntMountSelect, mountCase))
        return AnsiString();
    // Here the custom code is case 0, whereas the shunt type uses case 1 for it, so the two
    // getters cannot share their case arithmetic.
    if (mountCase == 0) {
        AnsiString custom;
        return GetRecordAnsi("%MDEF_BrCustomShuntDirection", custom) ? custom : AnsiString();
    }
    if (mountCase >= 1 && mountCase <= 4)
        return KPropsCalShuntMountTexts[static_cast<std::size_t>(mountCase - 1)];
    return AnsiString();
}

void TTemplate::SetBridgeShuntDirection(const AnsiString& AValue)
{
    if (!TemplateIsMaker(*this, {6}))
        return;
    // This select has no empty case, so clearing falls back to case 1, and the getter then returns
    // "SENSEPLUS_INPLUS" rather than an empty text.
    if (AValue.isEmpty()) {
        TemplateSelectCase(*this, KPropsCalShuntMountSelect, 1);
        return;
    }
    for (std::size_t i = 0; i < KPropsCalShuntMountTexts.size(); ++i) {
        if (AValue == KPropsCalShuntMountTexts[i]) {
            TemplateSelectCase(*this, KPropsCalShuntMountSelect, static_cast<std::int64_t>(i) + 1);
            return;
        }
    }
    TemplateSelectCase(*this, KPropsCalShuntMountSelect, 0);
    SetRecordAnsi("%MDEF_BrCustomShuntDirection", AValue);
}

double TTemplate::BridgeShuntVal() const
{
    return TemplateIsMaker(*this, {3, 6}) ? TemplateNumberOr(*this, "%MDEF_BridgeShuntValue") : KTedsUndefReal;
}

void TTemplate::SetBridgeShuntVal(double AValue)
{
    // Writable on template 6 only, while the getter also reads template 3.
    if (TemplateIsMaker(*this, {6}))
        SetRecordDouble("%MDEF_BridgeShuntValue", AValue);
}

double TTemplate::BridgeShuntCalRes() const
{
    if (TemplateIsMaker(*this, {3})) {
        // The older template stores its default below 1000 ohm when no resistor is given.
        const double value = TemplateNumberOr(*this, "%MDEF_BridgeShuntCalResistor");
        // Exactly 1000 still counts as a given resistor. The limit applies to template 3 only;
        // template 7 below returns whatever its record holds.
        return value < 1000 ? KTedsUndefReal : value;
    }
    if (TemplateIsMaker(*this, {7}))
        return TemplateNumberOr(*this, "%MDEF_BridgeShuntCalResistor");
    // This kind keeps the resistor under another record ID and is read-only here, since the setter
    // accepts only the maker's template 7.
    if (TemplateIsKind(*this, 1109, 1))
        return TemplateNumberOr(*this, "%MDEF_BridgeShuntResistor");
    return KTedsUndefReal;
}

void TTemplate::SetBridgeShuntCalRes(double AValue)
{
    PropsCalWriteShuntCal(*this, "%MDEF_BridgeShuntCalResistor", AValue, true);
}

double TTemplate::BridgeShuntCalTarget() const
{
    if (TemplateIsMaker(*this, {3, 7}))
        return TemplateNumberOr(*this, "%MDEF_BridgeShuntCalTarget");
    if (TemplateIsKind(*this, 1109, 1))
        return TemplateNumberOr(*this, "%MDEF_BridgeShuntAB");
    return KTedsUndefReal;
}

void TTemplate::SetBridgeShuntCalTarget(double AValue)
{
    PropsCalWriteShuntCal(*this, "%MDEF_BridgeShuntCalTarget", AValue, false);
}

bool TTemplate::BridgeShuntCalAuto() const { return TemplateHasListFlag(*this, 7, "SCA;"); }

void TTemplate::SetBridgeShuntCalAuto(bool AValue) { TemplateSetListFlag(*this, 7, "SCA;", AValue); }

double TTemplate::BridgeSensorOffset() const
{
    if (!TemplateIsMaker(*this, {3, 6}))
        return KTedsUndefReal;
    const double offset = TemplateRealOr(*this, "%GageOffset");
    // The record holds a thousandth of the property's value: 0.00125 is returned as 1.25, and the
    // setter divides again. The undefined marker is tested before scaling, and the rounding
    // removes the noise of the multiplication.
    return TedsIsUndefReal(offset) ? KTedsUndefReal : PropsCalRound5(offset * 1000.0);
}

void TTemplate::SetBridgeSensorOffset(double AValue)
{
    // The offset is written only if the select accepted case 1; a refused case leaves the record
    // as it was.
    if (TemplateIsMaker(*this, {6}) && TemplateSelectCase(*this, "KV_SELECTCASE:User gage offset", 1))
        SetRecordDouble("%GageOffset", AValue / 1000.0);
}

// The flag has the opposite sense of the property: with "BLN;" in the list the result is false,
// without it true. The setter negates its argument for the same reason.
bool TTemplate::BridgeActiveLegPos() const { return !TemplateHasListFlag(*this, 6, "BLN;"); }

void TTemplate::SetBridgeActiveLegPos(bool AValue) { TemplateSetListFlag(*this, 6, "BLN;", !AValue); }

std::int32_t TTemplate::BridgeWires() const
{
    if (!TemplateIsMaker(*this, {6}))
        return KTedsUndefInt;
    const std::int64_t count = TemplateIntegerOr(*this, "%MDEF_BridgeWireCount");
    // The record stores the number of wires less two, so 1 to 4 stand for 3 to 6 wires. A 0 or any
    // other number reads as undefined.
    return count >= 1 && count <= 4 ? static_cast<std::int32_t>(count) + 2 : KTedsUndefInt;
}

// Half and full bridges take their wire count from the value; quarter bridges get theirs from the
// input type itself.
void TTemplate::SetBridgeWires(std::int32_t AValue)
{
    if (!TemplateIsMaker(*this, {6}))
        return;
    // The current input type decides which wire counts are valid, so it has to be set before this
    // property.
    const AnsiString inputType = InputType();
    std::int64_t count = 0;
    // A half bridge accepts 3 or 5 wires, stored as 1 or 3, and a full bridge 4 or 6, stored as 2
    // or 4. Any other count stores 0, which BridgeWires reports as undefined.
    if (inputType == "BRHALF")
        count = AValue == 3 ? 1 : AValue == 5 ? 3 : 0;
    else if (inputType == "BRFULL")
        count = AValue == 4 ? 2 : AValue == 6 ? 4 : 0;
    else
        return;
    SetRecordInteger("%MDEF_BridgeWireCount", count);
}

// ---------------------------------------------------------------------------------------------
// Current shunt, transducer and adapter

AnsiString TTemplate::CurrentShuntType() const
{
    // No template kind is tested; a template without this select yields -1 and so an empty name.
    const std::int64_t shuntCase = TemplateIntegerOr(*this, KPropsCalExtShuntSelect, -1);
    if (shuntCase < 0 || shuntCase >= static_cast<std::int64_t>(KPropsCalExtShuntNames.size()))
        return AnsiString();
    return KPropsCalExtShuntNames[static_cast<std::size_t>(shuntCase)];
}

void TTemplate::SetCurrentShuntType(const AnsiString& AValue)
{
    // The position in the table is the case number, so the order of the names must not change. A
    // name not found leaves the select as it is and does not fall back to "CUSTOM".
    for (std::size_t i = 0; i < KPropsCalExtShuntNames.size(); ++i) {
        if (AValue == KPropsCalExtShuntNames[i]) {
            TemplateSelectCase(*this, KPropsCalExtShuntSelect, static_cast<std::int64_t>(i));
            return;
        }
    }
}

double TTemplate::CurrentShuntCustRes() const { return TemplateRealOr(*this, "%MDEF_CurrShuntValue"); }

void TTemplate::SetCurrentShuntCustRes(double AValue)
{
    TemplateWriteFullPrecision(*this, "%MDEF_CurrShuntValue", AValue);
}

double TTemplate::CurrentShuntNominalRes() const { return TemplateNumberOr(*this, "%MDEF_CurrShuntValueNominal"); }

void TTemplate::SetCurrentShuntNominalRes(double AValue)
{
    if (!TemplateIsMaker(*this, {10}))
        return;
    static constexpr const char* select = "KV_SELECTCASE:Shunt Resistor";
    if (IndexOfRecord(select) > 0) {
        // The values 1, 2 and 5 have cases of their own, 0 to 2, and need no number. Any other
        // value, say 3, selects case 3 and is then written to the record; without the select the
        // number is written directly.
        const std::int64_t resistorCase = TedsSameValue(AValue, 1)   ? 0
                                          : TedsSameValue(AValue, 2) ? 1
                                          : TedsSameValue(AValue, 5) ? 2
                                                                     : 3;
        TemplateSelectCase(*this, select, resistorCase);
        if (resistorCase < 3)
            return;
    }
    SetRecordDouble("%MDEF_CurrShuntValueNominal", AValue);
}

double TTemplate::CurrentShuntCustPow() const { return TemplateRealOr(*this, "%MDEF_CurrShuntPower"); }

void TTemplate::SetCurrentShuntCustPow(double AValue) { SetRecordDouble("%MDEF_CurrShuntPower", AValue); }

double TTemplate::ChargeAdapterCapacitance() const { return TemplateRealOr(*this, "%MDEF_CalCapacitorValue"); }

void TTemplate::SetChargeAdapterCapacitance(double AValue) { SetRecordDouble("%MDEF_CalCapacitorValue", AValue); }

std::int32_t TTemplate::KVI_TypeIndex() const
{
    return TemplateIsMaker(*this, {10}) ? static_cast<std::int32_t>(TemplateIntegerOr(*this, "KV_SELECTCASE:KVI Type", -1))
                                        : -1;
}

void TTemplate::SetKVI_TypeIndex(std::int32_t AValue)
{
    if (TemplateIsMaker(*this, {10}))
        TemplateSelectCase(*this, "KV_SELECTCASE:KVI Type", AValue);
}

QString TTemplate::KVI_TypeName() const
{
    const std::int32_t index = KVI_TypeIndex();
    const TAStringList& names = TdlEnumLists().KV_KVITypeEnum;
    // The index comes from the template and the names from a separate list, so an index beyond the
    // list's end gives an empty name instead of an access out of range.
    return index >= 0 && index < names.Count() ? names[index] : QString();
}

std::int32_t TTemplate::JWQ_MeasID() const { return static_cast<std::int32_t>(TemplateIntegerOr(*this, "%MeasID")); }

void TTemplate::SetJWQ_MeasID(std::int32_t AValue) { SetRecordInteger("%MeasID", AValue); }

std::int32_t TTemplate::Direction() const { return static_cast<std::int32_t>(TemplateIntegerOr(*this, "%Direction")); }

void TTemplate::SetDirection(std::int32_t AValue) { SetRecordInteger("%Direction", AValue); }

TInterlockStatus TTemplate::InterlockStatus() const
{
    // Another template kind, a missing record and a number outside the enumeration all end as
    // ilsDisabled; the range is checked before the cast.
    const std::int64_t status = TemplateIsMaker(*this, {10}) ? TemplateIntegerOr(*this, "%MDEF_InterlockStatus") : -1;
    return status >= ilsDisabled && status <= ilsEnabledInverted ? static_cast<TInterlockStatus>(status) : ilsDisabled;
}

void TTemplate::SetInterlockStatus(TInterlockStatus AValue)
{
    if (TemplateIsMaker(*this, {10}))
        SetRecordInteger("%MDEF_InterlockStatus", AValue);
}

std::int32_t TTemplate::TransducerNominalCurrent() const
{
    return static_cast<std::int32_t>(TemplateIntegerOr(*this, "%MDEF_TransNomCurr", 1));
}

void TTemplate::SetTransducerNominalCurrent(std::int32_t AValue)
{
    if (TemplateIsMaker(*this, {10}))
        SetRecordInteger("%MDEF_TransNomCurr", AValue);
}

double TTemplate::TransducerConversionRatio() const { return TemplateNumberOr(*this, "%MDEF_ConvRatio", 1); }

void TTemplate::SetTransducerConversionRatio(double AValue)
{
    // The write itself sits in the condition: if the record takes a double, the work is done.
    // Otherwise a finite ratio is stored as a whole number below, so 2.7 becomes 2; NaN and
    // infinities stop here because they cannot be truncated.
    if (!TemplateIsMaker(*this, {10}) || SetRecordDouble("%MDEF_ConvRatio", AValue) || !std::isfinite(AValue))
        return;
    SetRecordInteger("%MDEF_ConvRatio", core::Trunc(AValue));
}

double TTemplate::TransducerPeakCurrentFactor() const
{
    // The factor 5 serves both as the answer for other templates and as the fallback for a missing
    // record.
    return TemplateIsMaker(*this, {10}) ? TemplateNumberOr(*this, "%MDEF_TransPeakCurrFac", 5) : 5;
}

void TTemplate::SetTransducerPeakCurrentFactor(double AValue)
{
    if (TemplateIsMaker(*this, {10}))
        SetRecordDouble("%MDEF_TransPeakCurrFac", AValue);
}

double TTemplate::TransducerResponseTime() const
{
    // The time counts only while case 1 is selected; in any other case the result is 0 without
    // looking at the record.
    if (TemplateIntegerOr(*this, "KV_SELECTCASE:User Transducer Response Time", 0) != 1)
        return 0;
    return TemplateRealOr(*this, "%RespTime", 0);
}

void TTemplate::SetTransducerResponseTime(double AValue)
{
    if (!TemplateIsMaker(*this, {10}))
        return;
    // NaN is the way to say that there is no response time: it selects case 0 and writes nothing.
    // For a number, case 1 is selected before the record is written.
    const bool number = !std::isnan(AValue);
    TemplateSelectCase(*this, "KV_SELECTCASE:User Transducer Response Time", number ? 1 : 0);
    if (number)
        SetRecordDouble("%RespTime", AValue);
}

std::int8_t TTemplate::ClampErrorStatus() const
{
    // Two list items encode three states, with -1 for neither. Should both be present, 0 wins
    // because it is looked up first.
    if (TemplateHasListFlag(*this, 7, "CERR:0;"))
        return 0;
    if (TemplateHasListFlag(*this, 7, "CERR:1;"))
        return 1;
    return -1;
}

void TTemplate::SetClampErrorStatus(std::int8_t AValue)
{
    AnsiString list;
    if (!TemplateIsMaker(*this, {7}) || !GetRecordAnsi(KTedsFutureDataID, list))
        return;
    // Both items are removed before one is added, so the list never holds the two together. A
    // value other than 0 or 1 adds none, which the getter reads as -1.
    list = RemoveListItem(RemoveListItem(list, "CERR:0;"), "CERR:1;");
    if (AValue == 0)
        list = AddListToken("CERR:0;", list);
    else if (AValue == 1)
        list = AddListToken("CERR:1;", list);
    SetRecordString(KTedsFutureDataID, core::AnsiToUnicode(list));
}

} // namespace velmora::teds
