// Excitation, coupling, low-pass filter and the wanted measuring range of a template: the records
// of the standard templates, of the maker's amplifier templates (3, 6) and of the maker's adapter
// template (10), and the items the amplifier template keeps in its item list.
#include "teds/Template.h"

#include "core/runtime/Utils.h"
#include "teds/TedsConstUnit.h"
#include "teds/TemplatePropsShared.h"

#include <algorithm>
#include <cmath>

namespace velmora::teds {

namespace {

// Marks a missing number in the getters below. Coupling, SetCoupling and SetWantedRangeStr compare
// against it with == and !=, so it has to be passed on unchanged; a value that has been scaled or
// rounded would no longer be recognised.
constexpr double KExcUndefined = -9999.0;
// Checked together with the template ID in ExcIsMaker, because the same template number under
// another manufacturer has a different record layout here.
constexpr std::int32_t KExcMakerMID = 106;
// Selector records of the maker templates. Their integer picks a case, and the meaning of a case
// number can differ between templates 3 and 6, so a number must not be carried over from one
// switch to another.
const char* const KExcUserExcitation = "KV_SELECTCASE:User Excitation";
const char* const KExcUserLPFilter = "KV_SELECTCASE:User LP filter";
const char* const KExcLPFilterType = "KV_SELECTCASE:%MDEF_LP filter type";
const char* const KExcUserHPFilter = "KV_SELECTCASE:User HP filter";
const char* const KExcUserRange = "KV_SELECTCASE:User Range";

bool ExcIsMaker(const TTemplate& ATemplate, std::int32_t ATID)
{
    return ATemplate.ManufacturerID() == KExcMakerMID && ATemplate.TemplateID() == ATID;
}

// Tests only that the record exists, not that it holds a readable value. The getters use it to
// choose which record answers and then read that record on its own.
bool ExcBuilt(const TTemplate& ATemplate, const char* AID) { return ATemplate.IndexOfRecord(AID) >= 0; }

// This helper and the next three address the item list through the same argument 6, so what a
// setter stores under an item text is found again by the getter that uses the same text.
bool ExcHasItem(const TTemplate& ATemplate, const char* AItem) { return TemplateHasListFlag(ATemplate, 6, AItem); }

double ExcItemValue(const TTemplate& ATemplate, const char* APattern)
{
    return TemplateListValue(ATemplate, 6, APattern);
}

void ExcSetItemValue(TTemplate& ATemplate, const char* APattern, double AValue)
{
    TemplateSetListValue(ATemplate, 6, APattern, AValue);
}

void ExcSetFlag(TTemplate& ATemplate, const char* AItem, bool AValue)
{
    TemplateSetListFlag(ATemplate, 6, AItem, AValue);
}

// AUndefined is the answer when the selector cannot be read as an integer. Callers pass -1 to land
// in the default branch of a switch, or 0 where a missing selector has to count as switched off.
std::int64_t ExcCaseOf(const TTemplate& ATemplate, const char* ASelect, std::int64_t AUndefined)
{
    std::int64_t value = 0;
    return ATemplate.GetRecordInteger(ASelect, value) ? value : AUndefined;
}

// The number text of a range: 7 significant digits, exponent form where needed.
QString ExcRangeNumber(double AValue)
{
    return core::FloatToStrF(AValue, core::ffGeneral, 7, 1, core::FormatSettings());
}

// Letters and the plus sign are not in the set. A text such as "1E3 V" therefore stops after the 1
// and leaves "E3 V" as its unit, which ExcRangeFactor then finds no factor for.
bool ExcIsRangeNumberChar(QChar AChar)
{
    return AChar == QLatin1Char(' ') || AChar == QLatin1Char(',') || AChar == QLatin1Char('-') ||
           AChar == QLatin1Char('.') || AChar.isDigit();
}

// HasSecond decides in SetWantedRangeStr whether the text becomes a single bipolar value or a
// from/to pair. Second has a meaning only when it is true.
struct TExcRangeText {
    double First = 0;
    double Second = 0;
    bool HasSecond = false;
    QString Unit;
};

// The trim is needed because a space counts as a number character: from "10 V" the scan cuts out
// "10 " with the space still attached.
bool ExcConvertRangeNumber(const QString& AText, double& AValue)
{
    return core::TryStrToFloat(core::ChangeComma(AText).trimmed(), AValue, core::FormatSettings());
}

// "number [.. number] unit", the numbers in "." or "," notation.
bool ExcParseRange(const QString& AText, TExcRangeText& AResult)
{
    if (AText.isEmpty())
        return false;
    // The separator is searched first because a dot is also a number character. Without the limit
    // at firstEnd, the scan of "0 .. 10 V" would run over the dots and take "0 .. 10 " as one
    // number.
    const qsizetype dots = AText.indexOf(QStringLiteral(".."));
    const qsizetype firstEnd = dots >= 0 ? dots : AText.size();
    qsizetype pos = 0;
    while (pos < firstEnd && ExcIsRangeNumberChar(AText[pos]))
        ++pos;
    // Position 0 means that the text starts with something other than a number. A run such as "-"
    // passes the scan but fails the conversion, and both cases reject the whole text.
    if (pos == 0 || !ExcConvertRangeNumber(AText.left(pos), AResult.First))
        return false;
    // For "-10 .. 10 V" the dots are at index 4. The first number is cut from "-10 " and the
    // second from " 10 ", and the unit begins at index 10. Text between the first number and the
    // dots is skipped, so the unit is the one behind the second number.
    if (dots >= 0) {
        qsizetype end = dots + 2;
        while (end < AText.size() && ExcIsRangeNumberChar(AText[end]))
            ++end;
        if (!ExcConvertRangeNumber(AText.mid(dots + 2, end - dots - 2), AResult.Second))
            return false;
        AResult.HasSecond = true;
        pos = end;
    }
    AResult.Unit = AText.mid(pos).trimmed();
    // A number without a unit is refused, since there would be nothing to convert from. AResult
    // may already hold numbers at that point, so it must not be used after a false result.
    return !AResult.Unit.isEmpty();
}

// The factor from the parsed unit to the template's unit; -9999 when there is none.
double ExcRangeFactor(const QString& AUnit, const QString& ATemplateUnit)
{
    // The comparison is exact, including upper and lower case. With a template unit of V, a text
    // of 500 mV gets the factor 0.001 and is stored as 0.5; with Hz, 2 kHz becomes 2000.
    if (AUnit == ATemplateUnit)
        return 1;
    if ((ATemplateUnit == u"V" && AUnit == u"mV") || (ATemplateUnit == u"V/V" && AUnit == u"mV/V") ||
        (ATemplateUnit == u"V/V" && AUnit == u"um/m") || (ATemplateUnit == u"A" && AUnit == u"mA"))
        return 0.001;
    if (ATemplateUnit == u"Hz" && AUnit == u"kHz")
        return 1000;
    return KExcUndefined;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Excitation

double TTemplate::Excitation() const
{
    // Standard templates and adapter template 10 have one place for the nominal value. Amplifier
    // templates 3 and 6 are searched in a fixed order: the nominal amplitude record, then the IEPE
    // record, then the item list. The presence of a record decides, so an existing record without
    // a number is not passed over.
    if (TemplateIsStandard(*this) || ExcIsMaker(*this, 10))
        return TemplateNumberOr(*this, "%ExciteAmplNom");
    if (!ExcIsMaker(*this, 3) && !ExcIsMaker(*this, 6))
        return KExcUndefined;
    if (ExcBuilt(*this, "%ExciteAmplNom"))
        return TemplateNumberOr(*this, "%ExciteAmplNom");
    if (ExcBuilt(*this, "%MDEF_IEPEValue"))
        return TemplateNumberOr(*this, "%MDEF_IEPEValue");
    // The last place to look, matching SetExcitation, which writes this item when the template
    // takes no nominal amplitude record.
    return ExcItemValue(*this, "ENO%%;");
}

// Template 3 has no branch here, so setting its excitation has no effect.
void TTemplate::SetExcitation(double AValue)
{
    if (TemplateIsStandard(*this)) {
        SetRecordDouble("%ExciteAmplNom", AValue);
    } else if (ExcIsMaker(*this, 6)) {
        // Under an IEPE measurement the value goes to the IEPE record first. When that write is
        // refused, control falls through to the nominal amplitude and finally to the item list, so
        // the value still finds a place.
        if (Measurement() == "IEPE" && SetRecordDouble("%MDEF_IEPEValue", AValue))
            return;
        if (!SetRecordDouble("%ExciteAmplNom", AValue))
            ExcSetItemValue(*this, "ENO%%;", AValue);
    } else if (ExcIsMaker(*this, 10)) {
        // The selector is switched before the amplitude is written, so the amplitude is stored
        // under the case that belongs to it. Zero and negative numbers, including the -9999
        // marker, select case 0.
        SetRecordInteger("SELECTCASE:Excitation/Power Requirements", AValue > 0 ? 1 : 0);
        SetRecordDouble("%ExciteAmplNom", AValue);
    }
}

// A standard template describes its supply either by an excitation amplitude or by a loop supply,
// and the record that is present tells which. Template 6 keeps the limit as an item; templates 3
// and 10 have none and give -9999.
double TTemplate::ExcitationMax() const
{
    if (TemplateIsStandard(*this))
        return ExcBuilt(*this, "%ExciteAmplMax") ? TemplateNumberOr(*this, "%ExciteAmplMax")
                                                 : TemplateNumberOr(*this, "%LoopSupplyMax");
    return ExcIsMaker(*this, 6) ? ExcItemValue(*this, "EMA%%;") : KExcUndefined;
}

void TTemplate::SetExcitationMax(double AValue)
{
    if (TemplateIsStandard(*this)) {
        // A false result of the first write is the signal to try the loop supply record, which
        // mirrors the choice made in ExcitationMax.
        if (!SetRecordDouble("%ExciteAmplMax", AValue))
            SetRecordDouble("%LoopSupplyMax", AValue);
    } else if (ExcIsMaker(*this, 6)) {
        ExcSetItemValue(*this, "EMA%%;", AValue);
    }
}

// Lower counterpart of ExcitationMax, with the same choice between amplitude and loop supply and
// the same item list fallback for template 6.
double TTemplate::ExcitationMin() const
{
    if (TemplateIsStandard(*this))
        return ExcBuilt(*this, "%ExciteAmplMin") ? TemplateNumberOr(*this, "%ExciteAmplMin")
                                                 : TemplateNumberOr(*this, "%LoopSupplyMin");
    return ExcIsMaker(*this, 6) ? ExcItemValue(*this, "EMI%%;") : KExcUndefined;
}

void TTemplate::SetExcitationMin(double AValue)
{
    if (TemplateIsStandard(*this)) {
        // The loop supply record is tried only after the amplitude record has refused the value,
        // so one call changes at most one of them.
        if (!SetRecordDouble("%ExciteAmplMin", AValue))
            SetRecordDouble("%LoopSupplyMin", AValue);
    } else if (ExcIsMaker(*this, 6)) {
        ExcSetItemValue(*this, "EMI%%;", AValue);
    }
}

// Three sources are used: the %ExciteType record, a fixed answer for standard templates 33 and 35,
// and the user selector of template 6. An unreadable selector gives an empty string.
AnsiString TTemplate::ExcitationType() const
{
    const std::int32_t tid = TemplateID();
    const bool standard = TemplateIsStandard(*this);
    if ((standard && (tid == 30 || tid == 31 || tid == 39)) || ExcIsMaker(*this, 10)) {
        switch (ExcCaseOf(*this, "%ExciteType", -1)) {
        case 0:
            return "UNIPOLAR";
        case 1:
            return "BIPOLAR";
        case 2:
            return "ACRMS";
        default:
            return {};
        }
    }
    if (standard && (tid == 33 || tid == 35))
        return "BIPOLAR";
    if (ExcIsMaker(*this, 6)) {
        switch (ExcCaseOf(*this, KExcUserExcitation, -1)) {
        case 1:
            // The selector has a single case for both DC forms, so the EXCUNI item carries the
            // difference. Without the item the excitation counts as bipolar.
            return ExcHasItem(*this, "EXCUNI;") ? "UNIPOLAR" : "BIPOLAR";
        case 2:
            return "CURR";
        case 3:
            return "ACRMS";
        default:
            return {};
        }
    }
    return {};
}

// Inverse of ExcitationType for the templates where the type is stored. Standard templates 33 and
// 35 have a fixed type, so a call on them changes nothing.
void TTemplate::SetExcitationType(const AnsiString& AValue)
{
    const std::int32_t tid = TemplateID();
    if ((TemplateIsStandard(*this) && (tid == 30 || tid == 31 || tid == 39)) || ExcIsMaker(*this, 10)) {
        // A text that is not matched leaves the record as it is. ACRMS is refused for standard
        // template 31 but accepted for templates 30, 39 and 10.
        if (AValue == "UNIPOLAR")
            SetRecordInteger("%ExciteType", 0);
        else if (AValue == "BIPOLAR")
            SetRecordInteger("%ExciteType", 1);
        else if (AValue == "ACRMS" && !(TemplateIsStandard(*this) && tid == 31))
            SetRecordInteger("%ExciteType", 2);
        return;
    }
    if (!ExcIsMaker(*this, 6))
        return;
    // Returns early because the end of the method clears the EXCUNI item that has just been set.
    if (AValue == "UNIPOLAR") {
        SetRecordInteger(KExcUserExcitation, 1);
        ExcSetFlag(*this, "EXCUNI;", true);
        return;
    }
    if (AValue == "BIPOLAR")
        SetRecordInteger(KExcUserExcitation, 1);
    else if (AValue == "CURR")
        SetRecordInteger(KExcUserExcitation, 2);
    else if (AValue == "ACRMS")
        SetRecordInteger(KExcUserExcitation, 3);
    // Clearing the item is needed for BIPOLAR, which shares selector case 1 with UNIPOLAR; a
    // leftover item would make ExcitationType report UNIPOLAR. It is cleared for an unknown text
    // too, although the selector then stays unchanged.
    ExcSetFlag(*this, "EXCUNI;", false);
}

// The unit is derived from the excitation type or selector and is not stored as a text.
// GetInfoList relies on an empty result to leave out the excitation line.
QString TTemplate::ExcitationUnit() const
{
    const std::int32_t tid = TemplateID();
    if (TemplateIsStandard(*this)) {
        if (tid == 33 || tid == 35)
            return QStringLiteral("V");
        if (tid == 30 || tid == 31 || tid == 39) {
            const std::int64_t type = ExcCaseOf(*this, "%ExciteType", -1);
            if (type == 0 || type == 1)
                return QStringLiteral("V");
            if (type == 2)
                return QStringLiteral("V rms");
            // Template 31 may come without a type record, and then V is assumed. If the record
            // exists but holds another value, the unit stays empty.
            return tid == 31 && !ExcBuilt(*this, "%ExciteType") ? QStringLiteral("V") : QString();
        }
        return {};
    }
    if (!ExcIsMaker(*this, 3) && !ExcIsMaker(*this, 6))
        return {};
    // When the user selector exists it decides alone, and its case 0 means no unit. The IEPE
    // selector and the item list are asked only on templates without it.
    if (ExcBuilt(*this, KExcUserExcitation)) {
        switch (ExcCaseOf(*this, KExcUserExcitation, -1)) {
        case 1:
            return QStringLiteral("V");
        case 2:
            return QStringLiteral("mA");
        case 3:
            return QStringLiteral("V rms");
        default:
            return {};
        }
    }
    // A missing IEPE selector counts as 0 here, so the search goes on to the nominal value item.
    if (ExcCaseOf(*this, "KV_SELECTCASE:User IEPE excitation current", 0) > 0)
        return QStringLiteral("mA");
    return ExcHasItem(*this, "ENO%%;") ? QStringLiteral("V") : QString();
}

// Sets the unit by choosing the matching type or selector case; the excitation value itself is not
// converted or touched.
void TTemplate::SetExcitationUnit(const QString& AValue)
{
    const std::int32_t tid = TemplateID();
    const bool volt = AValue == u"V";
    const bool voltRms = AValue == u"V rms";
    if (TemplateIsStandard(*this)) {
        if (tid == 30 && (volt || voltRms)) {
            // Template 30 has its excitation behind a selector, which is switched on before the
            // type is written. An empty unit switches it off again.
            SetRecordInteger("SELECTCASE:Excitation/Power Requirements", 1);
            // V stands for types 0 and 1 when read, but writes 1. Setting the unit to V on a
            // unipolar template thus makes it bipolar, so a caller who wants UNIPOLAR has to set
            // the type after the unit.
            SetRecordInteger("%ExciteType", volt ? 1 : 2);
        } else if (tid == 30 && AValue.isEmpty()) {
            SetRecordInteger("SELECTCASE:Excitation/Power Requirements", 0);
        } else if ((tid == 31 || tid == 39) && (volt || voltRms)) {
            SetRecordInteger("%ExciteType", volt ? 1 : 2);
        }
        return;
    }
    if (!ExcIsMaker(*this, 6))
        return;
    // Under an IEPE measurement mA switches the current on, and other units switch it off. The
    // general excitation selector is left alone.
    if (Measurement() == "IEPE") {
        SetRecordInteger("KV_SELECTCASE:User IEPE excitation current", AValue == u"mA" ? 1 : 0);
        return;
    }
    // Uses the case numbers that ExcitationUnit reads back: 1 for V, 2 for mA, 3 for V rms. Other
    // texts, also the empty one, select 0.
    SetRecordInteger(KExcUserExcitation, volt ? 1 : AValue == u"mA" ? 2 : voltRms ? 3 : 0);
}

// ---------------------------------------------------------------------------------------------
// Coupling and filters

double TTemplate::Coupling() const
{
    // The result has several meanings: 0 is DC, a positive number is the high-pass corner, -1 is
    // AC without a corner record, and -9999 is unknown.
    double value = KExcUndefined;
    if (ExcBuilt(*this, "%ACDCCoupling")) {
        // An unreadable coupling record counts as 0 and so as DC. The corner record is not
        // consulted then, even if it holds a number.
        if (ExcCaseOf(*this, "%ACDCCoupling", 0) <= 0)
            value = 0;
        else
            value = ExcBuilt(*this, "%TF_HP_S") ? TemplateNumberOr(*this, "%TF_HP_S") : -1;
    } else if (ExcBuilt(*this, "%TF_HP_S")) {
        value = TemplateNumberOr(*this, "%TF_HP_S");
    }
    // Reached with -9999 when neither standard record is built, or when the corner record gives
    // that marker; the maker selectors are tried next.
    if (value != KExcUndefined)
        return value;
    if (ExcIsMaker(*this, 3)) {
        // In template 3 case 0 is DC and case 1 has a corner value. Template 6 below numbers the
        // same states one higher, because its case 0 means that nothing is defined.
        switch (ExcCaseOf(*this, KExcUserHPFilter, -1)) {
        case 0:
            return 0;
        case 1:
            return TemplateNumberOr(*this, "%MDEF_HPFilterValue");
        default:
            return KExcUndefined;
        }
    }
    if (ExcIsMaker(*this, 6)) {
        switch (ExcCaseOf(*this, KExcUserHPFilter, -1)) {
        case 1:
            return 0;
        case 2:
        case 3:
            return TemplateNumberOr(*this, "%MDEF_HPFilterValue");
        default:
            return KExcUndefined;
        }
    }
    return KExcUndefined;
}

void TTemplate::SetCoupling(double AValue)
{
    if (TemplateIsStandard(*this)) {
        // Negative numbers ask for AC without a known corner and store a corner of 1. For 0 the
        // coupling becomes 0 and the corner is written as 0 too.
        SetRecordInteger("%ACDCCoupling", TedsSameValue(AValue, 0) ? 0 : 1);
        SetRecordDouble("%TF_HP_S", AValue < 0 ? 1 : AValue);
    } else if (ExcIsMaker(*this, 6)) {
        // The three states map to cases 0, 1 and 2, which Coupling turns back into -9999, 0 and
        // the stored corner. The selector goes first, so the corner is written under case 2.
        if (AValue == KExcUndefined) {
            SetRecordInteger(KExcUserHPFilter, 0);
        } else if (AValue == 0) {
            SetRecordInteger(KExcUserHPFilter, 1);
        } else {
            SetRecordInteger(KExcUserHPFilter, 2);
            SetRecordDouble("%MDEF_HPFilterValue", AValue);
        }
    }
}

// Template 3 has the filter type directly in its user selector. Template 6 splits it: the user
// selector says whether the type is unknown, and a second selector names the type.
AnsiString TTemplate::LPFilterType() const
{
    if (ExcIsMaker(*this, 3)) {
        switch (ExcCaseOf(*this, KExcUserLPFilter, -1)) {
        case 1:
            return "UNKNOWN";
        case 2:
            return "BE";
        case 3:
            return "BU";
        default:
            return {};
        }
    }
    if (!ExcIsMaker(*this, 6))
        return {};
    if (ExcCaseOf(*this, KExcUserLPFilter, -1) == 1)
        return "UNKNOWN";
    switch (ExcCaseOf(*this, KExcLPFilterType, -1)) {
    case 1: {
        // The text starts empty and the result of the read is not checked, so a custom filter
        // without a readable name is reported like no filter type.
        AnsiString custom;
        GetRecordAnsi("%MDEF_LPCustomFilterType", custom);
        return custom;
    }
    case 2:
        return "BE";
    case 3:
        return "BU";
    default:
        return {};
    }
}

void TTemplate::SetLPFilterType(const AnsiString& AValue)
{
    if (!ExcIsMaker(*this, 6))
        return;
    // An empty type switches the filter off, and UNKNOWN has its own case. Neither uses the type
    // selector, so both return before it is touched.
    if (AValue.isEmpty()) {
        SetRecordInteger(KExcUserLPFilter, 0);
        return;
    }
    if (AValue == "UNKNOWN") {
        SetRecordInteger(KExcUserLPFilter, 1);
        return;
    }
    // Case 2 is the one with a type, so it is selected before the type selector below is written
    // or read.
    SetRecordInteger(KExcUserLPFilter, 2);
    if (AValue == "BE" || AValue == "BU") {
        SetRecordInteger(KExcLPFilterType, AValue == "BE" ? 2 : 3);
        return;
    }
    // Names other than BE and BU are looked up in the enumeration list, and the position found is
    // itself the selector value. Only positions 4 to 7 are taken; a name that is not in the list
    // falls outside that range.
    const TAStringList& types = TdlEnumLists().KVLPFiltTypeEnum;
    const int index = types.IndexOf(core::AnsiToUnicode(AValue));
    if (index >= 4 && index <= 7)
        SetRecordInteger(KExcLPFilterType, index);
    // Reads the selector back to see whether a type has been chosen. If it still holds 0, the name
    // is stored as a custom text under case 1.
    if (ExcCaseOf(*this, KExcLPFilterType, -1) == 0) {
        SetRecordInteger(KExcLPFilterType, 1);
        SetRecordAnsi("%MDEF_LPCustomFilterType", AValue);
    }
}

// The item flags are checked before the number because SetLPFilterVal stores 0 in the record for a
// coded value; reading the record first would hide the code.
double TTemplate::LPFilterVal() const
{
    if (!ExcIsMaker(*this, 3) && !ExcIsMaker(*this, 6))
        return KExcUndefined;
    if (ExcHasItem(*this, "AF;"))
        return -9998;
    if (ExcHasItem(*this, "AFP;"))
        return -9996;
    if (ExcHasItem(*this, "RF;"))
        return -9997;
    return TemplateNumberOr(*this, "%MDEF_LPFilterValue");
}

void TTemplate::SetLPFilterVal(double AValue)
{
    if (!ExcIsMaker(*this, 6))
        return;
    // The codes are markers and not frequencies, so the number record gets 0 for them and the
    // flags at the end carry the meaning. For -9999 the three flags are simply cleared.
    const bool coded = AValue == -9999 || AValue == -9998 || AValue == -9997 || AValue == -9996;
    const double stored = coded ? 0 : AValue;
    // The integer form is used only if the precision selector reads 0 and the value is whole: 1000
    // is then stored as an integer, while 2.5 switches the selector to 1 and is stored as a real.
    // Once the selector is 1, whole numbers take the real form as well.
    if (ExcCaseOf(*this, "KV_SELECTCASE:User FullPrecision", -1) == 0 &&
        TedsSameValue(AValue - std::trunc(AValue), 0)) {
        SetRecordInteger("%MDEF_LPFilterValue", std::llround(stored));
    } else {
        SetRecordInteger("KV_SELECTCASE:User FullPrecision", 1);
        SetRecordDouble("%MDEF_LPFilterValue", stored);
    }
    // The three writes are made on each call so that at most one flag stays set. An ordinary
    // frequency clears them; otherwise an old flag would override the new number in LPFilterVal.
    ExcSetFlag(*this, "AF;", AValue == -9998);
    ExcSetFlag(*this, "RF;", AValue == -9997);
    ExcSetFlag(*this, "AFP;", AValue == -9996);
}

// The order is read as a real number and rounded, since the record need not be an integer. Other
// templates give -9999.
std::int32_t TTemplate::LPFilterOrder() const
{
    if (!ExcIsMaker(*this, 3) && !ExcIsMaker(*this, 6))
        return static_cast<std::int32_t>(KExcUndefined);
    const double value = TemplateNumberOr(*this, "%MDEF_LPFilterOrder");
    return static_cast<std::int32_t>(std::llround(value));
}

void TTemplate::SetLPFilterOrder(std::int32_t AValue)
{
    if (!ExcIsMaker(*this, 6))
        return;
    // The order belongs to filter case 2, so a readable selector with another value is moved there
    // first. A missing selector reads as -1 and is left alone.
    const std::int64_t filter = ExcCaseOf(*this, KExcUserLPFilter, -1);
    if (filter >= 0 && filter != 2)
        SetRecordInteger(KExcUserLPFilter, 2);
    SetRecordInteger("%MDEF_LPFilterOrder", AValue);
}

// ---------------------------------------------------------------------------------------------
// Wanted range

QString TTemplate::WantedRangeStr() const
{
    // Produces the text form that ExcParseRange understands. Template 3 can only be read;
    // SetWantedRangeStr writes to template 6 alone.
    const bool template3 = ExcIsMaker(*this, 3);
    if (!template3 && !ExcIsMaker(*this, 6))
        return {};
    const std::int64_t range = ExcCaseOf(*this, KExcUserRange, 0);
    if (range != 1 && range != 2)
        return {};
    // The unit is read from the record of the first value and used for both ends of the range.
    const char* const unitRecord = range == 1 ? "%MDEF_RangeBipolarValue" : "%MDEF_RangeFromValue";
    double first = TemplateNumberOr(*this, unitRecord);
    double second = range == 2 ? TemplateNumberOr(*this, "%MDEF_RangeToValue") : 0;
    QString unit;
    GetRecordUnit(unitRecord, unit);
    if (template3) {
        // The strain range in um/m from the bridge range in mV/V.
        const double corr = BridgeCorrFactor();
        // The correction factor is optional. When it is undefined, the range goes uncorrected into
        // the strain formula.
        if (!TedsIsUndefReal(corr)) {
            first *= corr;
            second *= corr;
        }
        const double kFactor = BridgeK_Factor();
        if (!TedsIsUndefReal(kFactor)) {
            const double factor = BridgeFactor();
            // A stored range of 0.002 with bridge factor 4 and k-factor 2 gives 0.002 * 4000000 /
            // 4 / 2 = 1000 um/m. Without a k-factor there is no strain, and the number keeps the
            // unit of its record.
            first = first * 4000000 / factor / kFactor;
            second = second * 4000000 / factor / kFactor;
            unit = QStringLiteral("um/m");
        }
    }
    if (range == 1)
        return ExcRangeNumber(first) + QLatin1Char(' ') + unit;
    return ExcRangeNumber(first) + QStringLiteral(" .. ") + ExcRangeNumber(second) + QLatin1Char(' ') + unit;
}

// An empty or unreadable text is the way to remove the range: the selector goes to 0, and
// WantedRangeStr then returns an empty text.
void TTemplate::SetWantedRangeStr(const QString& AValue)
{
    if (!ExcIsMaker(*this, 6))
        return;
    TExcRangeText parsed;
    if (!ExcParseRange(AValue, parsed)) {
        SetRecordInteger(KExcUserRange, 0);
        return;
    }
    const char* const unitRecord = parsed.HasSecond ? "%MDEF_RangeFromValue" : "%MDEF_RangeBipolarValue";
    // The selector is set before the unit is read, because the unit has to come from the value
    // record of the case just chosen.
    SetRecordInteger(KExcUserRange, parsed.HasSecond ? 2 : 1);
    QString unit;
    GetRecordUnit(unitRecord, unit);
    const double factor = ExcRangeFactor(parsed.Unit, unit);
    // No factor leads to this unit, so the case chosen above is taken back and no number is
    // stored.
    if (factor == KExcUndefined) {
        SetRecordInteger(KExcUserRange, 0);
        return;
    }
    // For "0 .. 500 mV" and a record in V the factor is 0.001, which stores 0 here and 0.5 in the
    // upper record.
    SetRecordDouble(unitRecord, factor * parsed.First);
    if (parsed.HasSecond)
        SetRecordDouble("%MDEF_RangeToValue", factor * parsed.Second);
}

// Returns -128 when the record is missing or holds something other than 0 or 1, so callers must
// test for 0 and 1 and not just for a nonzero value.
std::int8_t TTemplate::Bivane() const
{
    std::int64_t value = -1;
    if (GetRecordInteger("%MDEF_RangeBivane", value) && (value == 0 || value == 1))
        return static_cast<std::int8_t>(value);
    return static_cast<std::int8_t>(-128);
}

void TTemplate::SetBivane(std::int8_t AValue)
{
    // Negative numbers are ignored, so handing the -128 of the getter back leaves the record
    // unchanged.
    if (AValue >= 0)
        SetRecordInteger("%MDEF_RangeBivane", AValue > 0 ? 1 : 0);
}

} // namespace velmora::teds
