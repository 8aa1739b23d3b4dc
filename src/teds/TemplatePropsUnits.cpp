// The input type, measurement, measured quantity and units of a template: the fixed codes mapped
// onto the records and select cases of the standard templates and of the maker's amplifier (3, 6)
// and sensor (7) templates, and the unit lists each kind offers.
#include "teds/Template.h"

#include "core/measurement/PhysicalQuantitiesUnit.h"
#include "teds/TedsConstUnit.h"
#include "teds/TemplatePropsShared.h"

#include <cmath>

namespace velmora::teds {

namespace {

// The same number as KTedsMakerMID; the two have to stay equal, because the shared list functions
// test against that one.
constexpr std::int32_t KUnitsMakerMID = 106;

const char* const KUnitsBridgeSelect = "KV_SELECTCASE:%MDEF_Bridge input type";
const char* const KUnitsVoltageSelect = "KV_SELECTCASE:%MDEF_Voltage input type";
const char* const KUnitsCurrentSelect = "KV_SELECTCASE:%MDEF_Current input type";
const char* const KUnitsTempSelect = "KV_SELECTCASE:Temperature Input Type";
const char* const KUnitsCommonSelect = "KV_SELECTCASE:Common Input Type";
const char* const KUnitsWireCount = "%MDEF_BridgeWireCount";
const char* const KUnitsCustomType = "%MDEF_CustomInputType";
const char* const KUnitsMeasSelect = "KV_SELECTCASE:%MDEF_Measurement";
const char* const KUnitsPhysMeasSelect = "KV_SELECTCASE:%MDEF_Physical measurand";

// Unit is UTF-16 because of characters such as the degree sign, Quantity is plain Latin-1. Both
// point to string literals, so entries can be copied freely.
struct TUnitsEntry {
    const char16_t* Unit;
    const char* Quantity;
};

// The physical-measurand list of standard templates 30 to 33 and 39, by the case of
// "SELECTCASE:Physical Measurand".
constexpr TUnitsEntry KUnitsMeasurandList[] = {
    {u"K", "TEMPERATURE"},    {u"\u00B0C", "TEMPERATURE"}, {u"m/m", "STRAIN"},      {u"um/m", "STRAIN"},
    {u"N", "FORCE"},          {u"lb", "FORCE"},            {u"kgf", "FORCE"},       {u"m/s2", "ACCELERATION"},
    {u"ga", "ACCELERATION"},  {u"Nm/rad", "TORQUE"},       {u"Nm", "TORQUE"},       {u"oz-in", "TORQUE"},
    {u"Pa", "PRESSURE"},      {u"psi", "PRESSURE"},        {u"kg", "MASS"},         {u"g", "MASS"},
    {u"m", "DISPLACEMENT"},   {u"mm", "DISPLACEMENT"},     {u"in", "DISPLACEMENT"}, {u"m/s", "VELOCITY"},
    {u"mph", "VELOCITY"},     {u"fps", "VELOCITY"},        {u"rad", "ANGLE"},       {u"deg", "ANGLE"},
    {u"rad/s", "FREQUENCY"},  {u"rpm", "FREQUENCY"},       {u"Hz", "FREQUENCY"},    {u"g/l", "CUSTOM"},
    {u"kg/m3", "CUSTOM"},     {u"mole/m3", "CUSTOM"},      {u"mole/l", "CUSTOM"},   {u"ml/ml", "CUSTOM"},
    {u"l/l", "CUSTOM"},       {u"kg/s", "CUSTOM"},         {u"m3/s", "CUSTOM"},     {u"m3/hr", "CUSTOM"},
    {u"gpm", "CUSTOM"},       {u"cfm", "CUSTOM"},          {u"l/min", "CUSTOM"},    {u"RH", "HUMIDITY"},
    {u"%", "CUSTOM"},         {u"V", "VOLTAGE"},           {u"V rms", "VOLTAGE"},   {u"A", "CURRENT"},
    {u"A rms", "CURRENT"},    {u"W", "POWER"},
};
// The count follows the list, but positions carry meaning: case 4 is N and case 12 is Pa. An entry
// inserted in the middle would shift the meaning of every later case.
constexpr std::int32_t KUnitsMeasurandCount =
    static_cast<std::int32_t>(sizeof(KUnitsMeasurandList) / sizeof(KUnitsMeasurandList[0]));

// Standard template 34 answers five entries although it counts one.
constexpr TUnitsEntry KUnitsTemplate34List[] = {
    {u"m", "DISPLACEMENT"}, {u"mm", "DISPLACEMENT"}, {u"in", "DISPLACEMENT"}, {u"rad", "ANGLE"}, {u"deg", "ANGLE"}};

// The entries of one kind: either one entry for every index or a list by index.
struct TUnitsKind {
    // The number of units reported to callers. Lookups are bounded by EntryCount instead, and the
    // two differ for standard template 34 (1 against 5).
    std::int32_t Count = 0;
    const TUnitsEntry* Entries = nullptr;
    std::int32_t EntryCount = 0;
    // When set, the index is ignored altogether, so even a negative or too large one gets the
    // first entry.
    bool EveryIndex = false;
};

// Maps a standard template ID to its unit list. The arrays are static because the returned kind
// keeps a pointer into them after the call.
TUnitsKind UnitsStandardKind(std::int32_t ATID)
{
    static constexpr TUnitsEntry accel[] = {{u"m/s2", "ACCELERATION"}};
    static constexpr TUnitsEntry sound[] = {{u"Pa", "SOUND_PRESSURE"}};
    static constexpr TUnitsEntry t25[] = {{u"m/s2", "ACCELERATION"}, {u"N", "FORCE"}};
    static constexpr TUnitsEntry t26[] = {{u"C", "CUSTOM"}, {u"m/s2", "ACCELERATION"}};
    static constexpr TUnitsEntry t28[] = {{u"dB", "CUSTOM"}, {u"Pa", "SOUND_PRESSURE"}, {u"Pa", "SOUND_PRESSURE"}};
    static constexpr TUnitsEntry t35[] = {{u"m/m", "STRAIN"}};
    static constexpr TUnitsEntry temp[] = {{u"\u00B0C", "TEMPERATURE"}};
    static constexpr TUnitsEntry t43[] = {{u"C", "CUSTOM"}, {u"N", "CUSTOM"}};
    switch (ATID) {
    case 0:
    case 1:
    case 24:
        return {1, accel, 1, true};
    case 12:
    case 27:
    case 29:
        return {1, sound, 1, true};
    case 25:
        return {2, t25, 2, false};
    case 26:
        return {2, t26, 2, false};
    case 28:
        // The list is indexed by the select's case, so "Pa" stands twice: cases 1 and 2 both
        // answer it.
        return {3, t28, 3, false};
    case 30:
    case 31:
    case 32:
    case 33:
    case 39:
        return {KUnitsMeasurandCount, KUnitsMeasurandList, KUnitsMeasurandCount, false};
    case 34:
        return {1, KUnitsTemplate34List, 5, false};
    case 35:
        return {1, t35, 1, true};
    case 36:
    case 37:
    case 38:
        return {1, temp, 1, true};
    case 43:
        return {2, t43, 2, false};
    default:
        // An unlisted ID gives a null Entries and a count of 0; GetPhysicalQuantityAtEx tests for
        // that null.
        return {};
    }
}

const TUnitsEntry* UnitsEntryAt(const TUnitsKind& AKind, std::int32_t AIndex)
{
    if (AKind.EveryIndex)
        return AKind.Entries;
    // For an unlisted template EntryCount is 0, so every index ends here and the null list is not
    // touched.
    if (AIndex < 0 || AIndex >= AKind.EntryCount)
        return nullptr;
    return &AKind.Entries[AIndex];
}

// The entry of the list at the index, empty outside it.
QString UnitsEnumEntry(const TAStringList& AList, std::int64_t AIndex)
{
    // The range is checked on the 64-bit value before the cast to int, so a large record value
    // cannot wrap round to a valid index.
    if (AIndex < 0 || AIndex >= AList.Count())
        return {};
    return AList[static_cast<int>(AIndex)];
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Input type

AnsiString TTemplate::InputType() const
{
    // Derives the fixed code from whichever select or enumeration record is built: first the
    // standard templates, then the maker's templates 3 and 6. An empty text means that no code
    // applies.
    const std::int32_t mid = ManufacturerID();
    const std::int32_t tid = TemplateID();
    std::int64_t value = 0;
    if (!Used())
        return {};
    if (mid == 0) {
        if (tid == 31 && GetRecordInteger("SELECTCASE:Loop powered versus external powered", value)) {
            if (value == 0)
                return "CURRSHUNTLOOP";
            if (value == 1)
                return "CURRSHUNT";
        } else if ((tid == 33 || tid == 35) && GetRecordInteger("%BridgeType", value)) {
            if (value == 0)
                return "BRQUARTER3W";
            if (value == 1)
                return "BRHALF";
            if (value == 2)
                return "BRFULL";
        } else if (tid == 37) {
            std::int64_t curve = 0;
            // The R0 case counts only together with curve case 1, the one SetInputType writes. R0
            // cases 0 and 2 name the sensor directly, case 3 takes it from the number in
            // "%RTDCoef_R0".
            if (!GetRecordInteger("SELECTCASE:RTDCurve", curve) || curve != 1 ||
                !GetRecordInteger("SELECTCASE:R0 resistance", value))
                return {};
            if (value == 0)
                return "PT100";
            if (value == 2)
                return "PT1000";
            double r0 = 0;
            if (value == 3 && GetRecordNumber("%RTDCoef_R0", r0)) {
                // Rounding absorbs the small error of a coded real: 199.98 still answers PT200. A
                // resistance outside the five listed values gives the empty text.
                switch (static_cast<std::int64_t>(std::llround(r0))) {
                case 100:
                    return "PT100";
                case 200:
                    return "PT200";
                case 500:
                    return "PT500";
                case 1000:
                    return "PT1000";
                case 2000:
                    return "PT2000";
                default:
                    break;
                }
            }
        }
        return {};
    }
    if (mid != KUnitsMakerMID || (tid != 3 && tid != 6))
        return {};

    AnsiString custom;
    // Stays empty when the record is missing; returned below wherever a select stands on its
    // custom case.
    GetRecordAnsi(KUnitsCustomType, custom);
    std::int64_t wires = 0;
    // Wire count 2 means four wires, matching what SetInputType writes for BRQUARTER4W. A missing
    // record counts as three wires, and only the quarter bridge looks at it.
    const bool fourWire = GetRecordInteger(KUnitsWireCount, wires) && wires == 2;
    const AnsiString quarter = fourWire ? "BRQUARTER4W" : "BRQUARTER3W";
    // The template-6 cases are those of template 3 moved up by one behind "No" and "Custom".
    const std::int64_t shift = tid == 6 ? 1 : 0;
    // The first select that is built decides, even if its case names no type. On template 6 case 1
    // becomes 0, the quarter bridge, while case 0 becomes -1 and gives the empty text without a
    // look at the other selects.
    if (GetRecordInteger(KUnitsBridgeSelect, value)) {
        switch (value - shift) {
        case 0:
            return quarter;
        case 1:
            return "BRHALF";
        case 2:
            return "BRFULL";
        case 3:
            return "BRFULLINDUCTIVE";
        case 4:
            return "BRHALFINDUCTIVE";
        default:
            return {};
        }
    }
    if (tid == 3) {
        // Template 3 codes DIFF and SE as 0 and 1 in this record; template 6 uses cases 2 and 3 of
        // its voltage select, behind the custom case.
        if (GetRecordInteger("%MDEF_VoltageInputType", value))
            return value == 0 ? "DIFF" : value == 1 ? "SE" : AnsiString();
        if (GetRecordInteger(KUnitsCurrentSelect, value))
            return value == 0 ? "CURRDIRECT" : value == 1 ? "CURFLEXCOIL" : AnsiString();
        return {};
    }
    if (GetRecordInteger(KUnitsVoltageSelect, value))
        return value == 1 ? custom : value == 2 ? "DIFF" : value == 3 ? "SE" : AnsiString();
    if (GetRecordInteger(KUnitsCurrentSelect, value)) {
        switch (value) {
        case 1:
            return custom;
        case 2:
            return "CURRDIRECT";
        case 3:
            return "CURFLEXCOIL";
        case 4: {
            std::int64_t loop = 0;
            // A shunt needs a second record to tell loop powered from externally powered; if it is
            // missing, the answer is CURRSHUNT.
            return GetRecordInteger("%MDEF_CurrentInputType", loop) && loop == 1 ? "CURRSHUNTLOOP" : "CURRSHUNT";
        }
        default:
            return {};
        }
    }
    if (GetRecordInteger(KUnitsTempSelect, value)) {
        std::int64_t index = 0;
        if (value == 1)
            return custom;
        // The record holds a position in the enumeration list, the same list SetInputType
        // searches, so a name written there reads back unchanged. A position outside the list
        // gives the empty text.
        if (value == 2 && GetRecordInteger("%MDEF_PTInputType", index))
            return core::UnicodeToAnsi(UnitsEnumEntry(TdlEnumLists().KVPTInputTypeEnum, index));
        if (value == 3 && GetRecordInteger("%MDEF_THInputType", index))
            return core::UnicodeToAnsi(UnitsEnumEntry(TdlEnumLists().KVThermInputTypeEnum, index));
        return {};
    }
    // Reached when neither a bridge, voltage, current nor temperature select is built; the custom
    // text is then the only source left.
    return custom;
}

void TTemplate::SetInputType(const AnsiString& AValue)
{
    // The reverse of InputType. Select cases are written before the records that belong to them,
    // since a changed case rebuilds the template.
    const std::int32_t mid = ManufacturerID();
    const std::int32_t tid = TemplateID();
    if (!Used())
        return;
    if (mid == 0) {
        if (tid == 31) {
            // Everything other than CURRSHUNTLOOP, the empty text included, selects case 1.
            SetRecordInteger("SELECTCASE:Loop powered versus external powered", AValue == "CURRSHUNTLOOP" ? 0 : 1);
        } else if (tid == 33 || tid == 35) {
            // This record has one code for quarter bridges, so BRQUARTER4W reads back as
            // BRQUARTER3W.
            if (AValue == "BRQUARTER3W" || AValue == "BRQUARTER4W")
                SetRecordInteger("%BridgeType", 0);
            else if (AValue == "BRHALF")
                SetRecordInteger("%BridgeType", 1);
            else if (AValue == "BRFULL")
                SetRecordInteger("%BridgeType", 2);
        } else if (tid == 37) {
            double r0 = 0;
            // A value of -1 means that the resistance has no case of its own and is written as a
            // number under case 3, as for PT200, PT500 and PT2000.
            std::int64_t r0Case = -1;
            if (AValue == "PT100")
                r0Case = 0;
            else if (AValue == "PT1000")
                r0Case = 2;
            else if (AValue == "PT200")
                r0 = 200;
            else if (AValue == "PT500")
                r0 = 500;
            else if (AValue == "PT2000")
                r0 = 2000;
            else
                return;
            if (r0Case >= 0) {
                SetRecordInteger("SELECTCASE:R0 resistance", r0Case);
            } else {
                // Case 3 has to be selected before the number is written, so that the rebuild has
                // made its record.
                SetRecordInteger("SELECTCASE:R0 resistance", 3);
                SetRecordDouble("%RTDCoef_R0", r0);
            }
            // Without curve case 1, InputType answers the empty text whatever the resistance says.
            SetRecordInteger("SELECTCASE:RTDCurve", 1);
        }
        return;
    }
    // Of the maker's templates only 6 is written here; the input type of template 3 can be read
    // but not set.
    if (mid != KUnitsMakerMID || tid != 6)
        return;

    const TTdlEnumLists& lists = TdlEnumLists();
    const QString text = core::AnsiToUnicode(AValue);
    if (AValue == "BRQUARTER3W" || AValue == "BRQUARTER4W") {
        // Template 6 keeps case 0 for no bridge, so quarter, half and full are 1, 2 and 3;
        // InputType takes the one off again. The wire count follows the select because a rebuild
        // may come between them.
        SetRecordInteger(KUnitsBridgeSelect, 1);
        SetRecordInteger(KUnitsWireCount, AValue == "BRQUARTER4W" ? 2 : 1);
    } else if (AValue == "BRHALF") {
        SetRecordInteger(KUnitsBridgeSelect, 2);
        SetRecordInteger(KUnitsWireCount, 1);
    } else if (AValue == "BRFULL") {
        SetRecordInteger(KUnitsBridgeSelect, 3);
        SetRecordInteger(KUnitsWireCount, 2);
    } else if (AValue == "DIFF" || AValue == "SE") {
        SetRecordInteger(KUnitsVoltageSelect, AValue == "DIFF" ? 2 : 3);
    } else if (AValue == "CURRDIRECT" || AValue == "CURFLEXCOIL") {
        SetRecordInteger(KUnitsCurrentSelect, AValue == "CURRDIRECT" ? 2 : 3);
    } else if (AValue == "CURRSHUNT" || AValue == "CURRSHUNTLOOP") {
        SetRecordInteger(KUnitsCurrentSelect, 4);
        // 0 and 1 are the codes InputType reads back under current case 4.
        SetRecordInteger("%MDEF_CurrentInputType", AValue == "CURRSHUNT" ? 0 : 1);
    } else if (lists.KVPTInputTypeEnum.IndexOf(text) >= 0) {
        // The resistance sensor list is searched before the thermocouple list, so a name held by
        // both would be written as the former.
        SetRecordInteger(KUnitsTempSelect, 2);
        SetRecordInteger("%MDEF_PTInputType", lists.KVPTInputTypeEnum.IndexOf(text));
    } else if (lists.KVThermInputTypeEnum.IndexOf(text) >= 0) {
        SetRecordInteger(KUnitsTempSelect, 3);
        SetRecordInteger("%MDEF_THInputType", lists.KVThermInputTypeEnum.IndexOf(text));
    } else if (AValue.isEmpty()) {
        // An empty value puts all five selects on case 0. A select that is not built refuses the
        // write, so the present one need not be known here.
        SetRecordInteger(KUnitsBridgeSelect, 0);
        SetRecordInteger(KUnitsVoltageSelect, 0);
        SetRecordInteger(KUnitsCurrentSelect, 0);
        SetRecordInteger(KUnitsTempSelect, 0);
        SetRecordInteger(KUnitsCommonSelect, 0);
    } else {
        // An unknown name is stored as custom text under the first select that accepts case 1. The
        // bridge select is left out because its case 1 is the quarter bridge.
        for (const char* select : {KUnitsVoltageSelect, KUnitsCurrentSelect, KUnitsTempSelect, KUnitsCommonSelect}) {
            if (SetRecordInteger(select, 1)) {
                // Written only after the select has taken case 1, so that the rebuild has run
                // first.
                SetRecordAnsi(KUnitsCustomType, AValue);
                return;
            }
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Measurement and measured quantity

AnsiString TTemplate::Measurement() const
{
    if (!Used())
        return {};
    const std::int32_t mid = ManufacturerID();
    const std::int32_t tid = TemplateID();
    if (mid == KUnitsMakerMID && (tid == 3 || tid == 6)) {
        std::int64_t value = 0;
        // On the maker's templates the select's case is itself the position in KVMeasEnum; on
        // standard templates the ID fixes the answer, except for 27.
        if (!GetRecordInteger(KUnitsMeasSelect, value))
            return {};
        return core::UnicodeToAnsi(UnitsEnumEntry(TdlEnumLists().KVMeasEnum, value));
    }
    if (mid != 0)
        return {};
    switch (tid) {
    case 0:
    case 1:
    case 12:
    case 24:
    case 25:
    case 28:
        return "IEPE";
    case 26:
    case 29:
    case 30:
    case 43:
        return "VOLTAGE";
    case 27: {
        std::int64_t value = 0;
        // Template 27 depends on its polarization: the entry "200 V" makes it a voltage
        // measurement, every other entry or a missing record makes it IEPE.
        const bool high = GetRecordInteger("%RefPol", value) &&
                          UnitsEnumEntry(TdlEnumLists().PolarizationEnum, value) == QStringLiteral("200 V");
        return high ? "VOLTAGE" : "IEPE";
    }
    case 31:
        return "CURRENT";
    case 32:
        return "RESISTANCE";
    case 33:
    case 34:
    case 35:
        return "BRIDGE";
    case 36:
    case 37:
    case 38:
        return "TEMPERATURE";
    case 39:
        return "POTENTIOMETER";
    default:
        return {};
    }
}

void TTemplate::SetMeasurement(const AnsiString& AValue)
{
    if (ManufacturerID() != KUnitsMakerMID || TemplateID() != 6)
        return;
    const int index = TdlEnumLists().KVMeasEnum.IndexOf(core::AnsiToUnicode(AValue));
    // IndexOf gives -1 for an unknown name, which becomes case 0.
    SetRecordInteger(KUnitsMeasSelect, index < 0 ? 0 : index);
}

// The unit index drives the quantity on standard templates. On the maker's template 7 no index
// select exists, the index is 0, and GetPhysicalQuantityAtEx reads the measurand select instead.
QString TTemplate::MeasuredQuantity() const { return GetPhysicalQuantityAt(PhysUnitIndex()); }

void TTemplate::SetMeasuredQuantity(const QString& AValue)
{
    if (ManufacturerID() != KUnitsMakerMID || TemplateID() != 7)
        return;
    const TAStringList& list = TdlEnumLists().KVPhysMeasEnum;
    std::int64_t n = 0;
    // The search starts at 2 because cases 0 and 1 are special: 0 names no listed quantity and 1
    // points to the user's own text.
    for (int i = 2; i < list.Count(); ++i) {
        if (list[i] == AValue) {
            n = i;
            break;
        }
    }
    // A quantity that is not in the list becomes case 1 with its text stored below; the empty text
    // and "CUSTOM" stay at case 0 and store no text.
    if (n == 0 && !AValue.isEmpty() && AValue != QStringLiteral("CUSTOM"))
        n = 1;
    // The case is written before the text, since the rebuild to case 1 has to come before the
    // custom text is stored.
    SetRecordInteger(KUnitsPhysMeasSelect, n);
    if (n != 1)
        return;
    TemplateWriteText(*this, "KV_SELECTCASE:User custom physical measurand", "%MDEF_UserCustomPhysMeasurement",
                      AValue);
}

// ---------------------------------------------------------------------------------------------
// Units

QString TTemplate::PhysUnit() const
{
    if (!Used())
        return {};
    QString unit;
    if (IndexOfRecord("%Sens@Ref") >= 0) {
        GetRecordUnit("%Sens@Ref", unit);
        // The unit of a sensitivity is a ratio to volts, so the two leading characters "V/" are
        // dropped: "V/(m/s2)" becomes "(m/s2)" and, without its brackets, "m/s2". ElectricalUnit
        // answers the "V" of the same record.
        unit = unit.mid(2);
    } else {
        GetRecordUnit("%MaxPhysVal", unit);
    }
    unit.remove(QLatin1Char('(')).remove(QLatin1Char(')'));
    // This must come before the replacement of "strain"; the other way round "microstrain" would
    // turn into "microm/m".
    unit.replace(QStringLiteral("microstrain"), QStringLiteral("um/m"));
    unit.replace(QStringLiteral("strain"), QStringLiteral("m/m"));
    if (!unit.isEmpty())
        return unit;
    const std::int32_t mid = ManufacturerID();
    const std::int32_t tid = TemplateID();
    // Without a unit in the records a standard template falls back to volts, except 40 to 42,
    // which answer nothing.
    if (mid == 0)
        return tid == 40 || tid == 41 || tid == 42 ? QString() : QStringLiteral("V");
    // Both templates can carry a free unit text, though SetPhysUnit writes it only on 7.
    if (mid == KUnitsMakerMID && (tid == 3 || tid == 7))
        GetRecordString("%MDEF_Unit", unit);
    return unit;
}

void TTemplate::SetPhysUnit(const QString& AValue)
{
    if (ManufacturerID() != KUnitsMakerMID || TemplateID() != 7)
        return;
    TemplateWriteText(*this, "KV_SELECTCASE:User Unit String Type", "%MDEF_Unit", AValue);
}

namespace {

// Names the select whose case serves as index into the list from UnitsStandardKind, so the two
// switches must agree. Null means there is nothing to choose, as for the templates with one fixed
// unit.
const char* UnitsIndexSelect(std::int32_t AMID, std::int32_t ATID)
{
    if (AMID != 0)
        return nullptr;
    switch (ATID) {
    case 25:
        return "SELECTCASE:Transducer Type";
    case 26:
    case 43:
        return "SELECTCASE:Attached Transducer";
    case 28:
        return "SELECTCASE:TEDS selection";
    case 30:
    case 31:
    case 32:
    case 33:
    case 39:
        return "SELECTCASE:Physical Measurand";
    default:
        return nullptr;
    }
}

} // namespace

std::int32_t TTemplate::PhysUnitIndex() const
{
    const char* select = Used() ? UnitsIndexSelect(ManufacturerID(), TemplateID()) : nullptr;
    std::int64_t value = 0;
    // Index 0 is the answer without a select, so standard template 34, which has none, gets its
    // first entry "m".
    if (select == nullptr || !GetRecordInteger(select, value))
        return 0;
    return static_cast<std::int32_t>(value);
}

void TTemplate::SetPhysUnitIndex(std::int32_t AValue)
{
    // Without an index select the call does nothing.
    if (const char* select = Used() ? UnitsIndexSelect(ManufacturerID(), TemplateID()) : nullptr)
        SetRecordInteger(select, AValue);
}

std::int32_t TTemplate::PhysUnitCount() const { return GetPhysicalUnitCountEx(ManufacturerID(), TemplateID()); }

QString TTemplate::GetPhysicalUnitAt(std::int32_t AIndex) const
{
    return GetPhysicalUnitAtEx(AIndex, ManufacturerID(), TemplateID());
}

QString TTemplate::GetPhysicalQuantityAt(std::int32_t AIndex) const
{
    return GetPhysicalQuantityAtEx(AIndex, ManufacturerID(), TemplateID());
}

std::int32_t TTemplate::GetPhysicalUnitCountEx(std::int32_t AMID, std::int32_t ATID) const
{
    // The IDs passed in choose the rule, but the maker's branch below reads the records of this
    // template. For those IDs the answer therefore depends on the object as well as on the
    // arguments.
    if (AMID == 0)
        return UnitsStandardKind(ATID).Count;
    // Manufacturer 23 with template 1 has one fixed unit, N, with the quantity FORCE; the three
    // functions with the Ex ending have to agree on that.
    if (AMID == 23 && ATID == 1)
        return 1;
    if (AMID == KUnitsMakerMID && (ATID == 3 || ATID == 7)) {
        std::int64_t scale = 0;
        // The unit counts only when a user scale is selected, that is, with a case above 0.
        return GetRecordInteger("KV_SELECTCASE:User Scale", scale) && scale > 0 ? 1 : 0;
    }
    return 0;
}

QString TTemplate::GetPhysicalUnitAtEx(std::int32_t AIndex, std::int32_t AMID, std::int32_t ATID) const
{
    if (AMID == 0) {
        // The kind is a temporary, but the entry points into a static list and so outlives this
        // statement.
        const TUnitsEntry* entry = UnitsEntryAt(UnitsStandardKind(ATID), AIndex);
        return entry == nullptr ? QString() : QString::fromUtf16(entry->Unit);
    }
    if (AMID == 23 && ATID == 1)
        return QStringLiteral("N");
    QString unit;
    if (AMID == KUnitsMakerMID && (ATID == 3 || ATID == 7))
        GetRecordString("%MDEF_Unit", unit);
    return unit;
}

QString TTemplate::GetPhysicalQuantityAtEx(std::int32_t AIndex, std::int32_t AMID, std::int32_t ATID) const
{
    if (AMID == 0) {
        const TUnitsKind kind = UnitsStandardKind(ATID);
        // A standard template without a list, such as 40, answers FORCE for index 1 and CUSTOM for
        // the rest. Where a list exists, only an index outside it gives CUSTOM.
        if (kind.Entries == nullptr)
            return AIndex == 1 ? QStringLiteral("FORCE") : QStringLiteral("CUSTOM");
        const TUnitsEntry* entry = UnitsEntryAt(kind, AIndex);
        return entry == nullptr ? QStringLiteral("CUSTOM") : QString::fromLatin1(entry->Quantity);
    }
    if (AMID == 23 && ATID == 1)
        return QStringLiteral("FORCE");
    if (AMID != KUnitsMakerMID || ATID != 7)
        return QStringLiteral("CUSTOM");
    std::int64_t value = 0;
    if (!GetRecordInteger(KUnitsPhysMeasSelect, value))
        return QStringLiteral("CUSTOM");
    // With no measurand chosen, the electrical unit decides: if there is none either, the quantity
    // is empty, otherwise CUSTOM.
    if (value == 0)
        return ElectricalUnit().isEmpty() ? QString() : QStringLiteral("CUSTOM");
    QString custom;
    GetRecordString("%MDEF_UserCustomPhysMeasurement", custom);
    if (value == 1)
        return custom;
    const QString entry = UnitsEnumEntry(TdlEnumLists().KVPhysMeasEnum, value);
    // A case past the end of the list falls back to the user's text, while a negative one gives
    // the empty entry.
    return value < TdlEnumLists().KVPhysMeasEnum.Count() ? entry : custom;
}

core::TSIUnitX* TTemplate::GetPhysSIUnitAt(std::int32_t AIndex)
{
    // The built-in units, built once and only read afterwards.
    static const auto* const basicUnits = [] {
        // The list is never deleted: it lives as long as the program and is shared by all
        // templates. Initialising a local static runs once even when several threads arrive
        // together.
        auto* list = new core::TSIUnitListX(true);
        list->BuildBasicUnits();
        return list;
    }();
    // One unit object per template, made on first use and filled again by each call. The returned
    // pointer belongs to the template, and a later call overwrites what it shows.
    if (!FSIUnit)
        FSIUnit = std::make_shared<core::TSIUnitX>();
    core::TSIUnitX& unit = *FSIUnit;
    unit.LabelU = GetPhysicalUnitAt(AIndex);
    unit.PhysicalQuantity = GetPhysicalQuantityAt(AIndex);
    // The object is reused, so the values of the previous call must be reset. They also stand as
    // the result when no built-in unit matches: scale 1, reference 0.
    unit.Scale = 1;
    unit.Offset = 0;
    unit.Reference = 0;
    unit.OperatorU = 0;
    for (int i = 1; i < basicUnits->Count(); ++i) {
        const core::TSIUnitX* row = basicUnits->Items(i);
        // The label alone is not enough: "Pa" occurs in this file both as PRESSURE and as
        // SOUND_PRESSURE.
        if (row->LabelU == unit.LabelU && row->PhysicalQuantity == unit.PhysicalQuantity) {
            unit.Scale = row->Scale;
            unit.Reference = row->Reference;
            break;
        }
    }
    return &unit;
}

QString TTemplate::ElectricalUnit() const
{
    if (!Used())
        return {};
    if (IndexOfRecord("%Sens@Ref") >= 0)
        return QStringLiteral("V");
    QString unit;
    // A unit held by the record wins; the tables below serve only when it is missing or empty.
    if (GetRecordUnit("%MaxElecVal", unit) && !unit.isEmpty())
        return unit;
    const std::int32_t mid = ManufacturerID();
    const std::int32_t tid = TemplateID();
    if (mid == 0) {
        switch (tid) {
        case 31: {
            std::int64_t precision = 0;
            // Only a present record with case 0 gives mA; a missing one counts as A.
            return GetRecordInteger("SELECTCASE:Full Scale Electrical Value Precision", precision) && precision == 0
                       ? QStringLiteral("mA")
                       : QStringLiteral("A");
        }
        case 32:
        case 37:
        case 38:
            return QStringLiteral("Ohm");
        case 33:
        case 34:
        case 35:
        case 39:
            return QStringLiteral("V/V");
        case 40:
        case 41:
        case 42:
            return {};
        default:
            return QStringLiteral("V");
        }
    }
    std::int64_t value = 0;
    // Besides the standard templates, only the maker's template 6 at template index 1 has a
    // fallback.
    if (mid != KUnitsMakerMID || tid != 6 || TemplateIdx() != 1 || !GetRecordInteger(KUnitsMeasSelect, value))
        return {};
    // These are the cases of the measurement select that Measurement reads as positions in
    // KVMeasEnum, so a change to that list's order has to be followed here.
    switch (value) {
    case 0:
    case 4:
        return QStringLiteral("V");
    case 1:
        return QStringLiteral("A");
    case 2:
        return QStringLiteral("Ohm");
    case 3:
        return QStringLiteral("\u00B0C");
    case 5:
        return QStringLiteral("C");
    case 6:
    case 7:
        return QStringLiteral("V/V");
    case 8:
        return QStringLiteral("Hz");
    default:
        return {};
    }
}

TPolarizationVoltage TTemplate::PolarizationVoltage() const
{
    // The same "%RefPol" code that Measurement looks up as text; here code 2 is the 200 V setting.
    // A missing record or another code gives pvNone.
    std::int64_t value = -1;
    if (TemplateID() != 27 || !GetRecordInteger("%RefPol", value))
        return pvNone;
    switch (value) {
    case 0:
        return pvPrepolarized;
    case 1:
        return pv28V;
    case 2:
        return pv200V;
    default:
        return pvNone;
    }
}

} // namespace velmora::teds
