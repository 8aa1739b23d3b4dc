// The shared rules of the named template properties.
#include "teds/TemplatePropsShared.h"

#include "teds/TedsConstUnit.h"
#include "teds/TedsUtilsUnit.h"
#include "teds/Template.h"

#include <algorithm>
#include <cmath>

namespace velmora::teds {

namespace {

// The entries of the maker's character-width lists, by text class 1..3.
constexpr const char* KPropsSharedWidthEntries[] = {"Yes (5Bit per character)", "Yes (7Bit per character)",
                                                    "Yes (16Bit per character)"};

// The case of a text class in the select's own list (the lists with and without a leading "No"
// both occur); the class itself when the list has no such entry.
std::int64_t PropsSharedWidthCase(const TTemplate& ATemplate, const AnsiString& ASelectID, int AClass)
{
    const std::int32_t index = ATemplate.IndexOfRecord(ASelectID);
    if (index >= 0) {
        if (const TAStringList* list = ATemplate.GetItem(index)->Enum) {
            // AClass has to be 1 to 3, since it indexes the array as AClass - 1. For class 2, a
            // list of "No", "Yes (5Bit per character)", "Yes (7Bit per character)" gives case 2,
            // while the same list without "No" gives case 1.
            const QString entry = QString::fromLatin1(KPropsSharedWidthEntries[AClass - 1]);
            for (int i = 0; i < list->Count(); ++i)
                if ((*list)[i] == entry)
                    return i;
        }
    }
    // Reached when the select is not built, its record has no list, or the list lacks the entry.
    return AClass;
}

bool PropsSharedListOf(const TTemplate& ATemplate, std::int32_t ATemplateID, AnsiString& AList)
{
    // The kind test comes first, so AList stays untouched on a template of another kind.
    return TemplateIsMaker(ATemplate, {ATemplateID}) && ATemplate.GetRecordAnsi(KTedsFutureDataID, AList);
}

} // namespace

bool TedsSameValue(double A, double B)
{
    // The floor of 1e-12 decides near zero, the relative part for large values: 0 against 1e-13 is
    // the same, and around 9999 the tolerance grows to about 1e-8.
    const double tolerance = std::max(1e-12, 1e-12 * std::min(std::fabs(A), std::fabs(B)));
    // With a NaN operand the difference is NaN, and a comparison with NaN is false.
    return std::fabs(A - B) <= tolerance;
}

bool TedsIsUndefReal(double AValue) { return TedsSameValue(AValue, KTedsUndefReal); }

bool TemplateIsKind(const TTemplate& ATemplate, std::int32_t AManufacturerID, std::int32_t ATemplateID)
{
    // Used() is tested first, so the IDs of a template that is not built never match.
    return ATemplate.Used() && ATemplate.ManufacturerID() == AManufacturerID && ATemplate.TemplateID() == ATemplateID;
}

bool TemplateIsStandard(const TTemplate& ATemplate)
{
    return ATemplate.Used() && ATemplate.ManufacturerID() == 0 && ATemplate.TemplateID() >= 0;
}

bool TemplateIsMaker(const TTemplate& ATemplate, std::initializer_list<std::int32_t> ATemplateIDs)
{
    if (!ATemplate.Used() || ATemplate.ManufacturerID() != KTedsMakerMID)
        return false;
    const std::int32_t templateID = ATemplate.TemplateID();
    return std::find(ATemplateIDs.begin(), ATemplateIDs.end(), templateID) != ATemplateIDs.end();
}

double TemplateRealOr(const TTemplate& ATemplate, const AnsiString& AID, double AUndefined)
{
    double value = 0;
    return ATemplate.GetRecordDouble(AID, value) ? value : AUndefined;
}

double TemplateNumberOr(const TTemplate& ATemplate, const AnsiString& AID, double AUndefined)
{
    double value = 0;
    return ATemplate.GetRecordNumber(AID, value) ? value : AUndefined;
}

std::int64_t TemplateIntegerOr(const TTemplate& ATemplate, const AnsiString& AID, std::int64_t AUndefined)
{
    std::int64_t value = 0;
    return ATemplate.GetRecordInteger(AID, value) ? value : AUndefined;
}

QString TemplateTextOf(const TTemplate& ATemplate, const AnsiString& AID)
{
    QString value;
    // A missing record and a stored empty text both give the empty string; TemplateHasRecord tells
    // them apart.
    return ATemplate.GetRecordString(AID, value) ? value : QString();
}

bool TemplateHasRecord(const TTemplate& ATemplate, const AnsiString& AID) { return ATemplate.IndexOfRecord(AID) >= 0; }

bool TemplateSelectCase(TTemplate& ATemplate, const AnsiString& ASelectID, std::int64_t ACase)
{
    return ATemplate.SetRecordInteger(ASelectID, ACase);
}

void TemplateWriteFullPrecision(TTemplate& ATemplate, const AnsiString& AID, double AValue)
{
    bool exact = false;
    // A refused write leaves here too, so the layout changes only for a value that was taken with
    // a loss.
    if (!ATemplate.SetRecordDoubleChecked(AID, AValue, exact) || exact)
        return;
    // The coarse coding could not hold the value: the 32-bit layout, then the value again (the
    // rebuild carried only the coarse value over).
    ATemplate.SetRecordInteger(KTedsFullPrecisionSelect, 1);
    ATemplate.SetRecordDouble(AID, AValue);
}

void TemplateWriteText(TTemplate& ATemplate, const AnsiString& ASelectID, const AnsiString& ATextID,
                       const QString& AText)
{
    const int textClass = TedsTextClass(AText);
    // The select goes before the text: a changed case rebuilds the template, and only then does
    // the text record have the width that the write below needs.
    ATemplate.SetRecordInteger(ASelectID, PropsSharedWidthCase(ATemplate, ASelectID, textClass));
    if (textClass == 3)
        ATemplate.SetRecordString(ATextID, AText);
    else
        ATemplate.SetRecordAnsi(ATextID, core::UnicodeToAnsi(AText));
}

bool TemplateHasListFlag(const TTemplate& ATemplate, std::int32_t ATemplateID, const AnsiString& AItem)
{
    AnsiString list;
    return PropsSharedListOf(ATemplate, ATemplateID, list) && HasListItem(list, AItem);
}

void TemplateSetListFlag(TTemplate& ATemplate, std::int32_t ATemplateID, const AnsiString& AItem, bool AValue)
{
    AnsiString list;
    if (!PropsSharedListOf(ATemplate, ATemplateID, list))
        return;
    // Comparing with the present state keeps a flag from being appended twice and avoids storing
    // an unchanged list.
    const bool held = HasListItem(list, AItem);
    if (AValue == held)
        return;
    // No separator is added, so AItem must carry its own ending: "BLN;" appended to "HT5;" gives
    // "HT5;BLN;".
    if (AValue)
        list += AItem;
    else
        list.replace(AItem, AnsiString());
    ATemplate.SetRecordAnsi(KTedsFutureDataID, list);
}

double TemplateListValue(const TTemplate& ATemplate, std::int32_t ATemplateID, const AnsiString& APattern)
{
    AnsiString list;
    if (!PropsSharedListOf(ATemplate, ATemplateID, list))
        return KTedsUndefReal;
    const double value = GetListItemValue(list, APattern);
    // Turning NaN into -9999 lets callers test the answer with TedsIsUndefReal, as for the other
    // real properties.
    return std::isnan(value) ? KTedsUndefReal : value;
}

void TemplateSetListValue(TTemplate& ATemplate, std::int32_t ATemplateID, const AnsiString& APattern,
                          double AValue)
{
    AnsiString list;
    if (!PropsSharedListOf(ATemplate, ATemplateID, list))
        return;
    // Written as a negated comparison so that NaN is refused as well; AValue < 0 would let it
    // through. Writing back the undefined value -9999 also leaves the list as it was.
    if (!(AValue >= 0))
        return;
    // Removing before appending leaves one item for the pattern, and the new item moves to the end
    // of the list.
    list = RemoveListItem(list, APattern) + MakeListItem(APattern, AValue);
    ATemplate.SetRecordAnsi(KTedsFutureDataID, list);
}

} // namespace velmora::teds
