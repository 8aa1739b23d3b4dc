// The rules every named template property shares: the undefined values, the one same-value test
// for reals, the template kinds, reading a record with its undefined value, select cases, the
// full-precision switch of the maker's templates, free texts written in the character width they
// need, and the tagged items of the maker's "%MDEF_FutureData" list. Plain functions over a
// template's record access; used on the template's thread.
#pragma once

#include "core/runtime/SysUtils.h"

#include <QString>

#include <cstdint>
#include <initializer_list>

namespace velmora::teds {

class TTemplate;
using core::AnsiString;

// What a property answers when its template does not carry it.
constexpr double KTedsUndefReal = -9999.0;
constexpr std::int32_t KTedsUndefInt = -9999;

// The maker's manufacturer ID.
constexpr std::int32_t KTedsMakerMID = 106;

constexpr const char* KTedsFutureDataID = "%MDEF_FutureData";
constexpr const char* KTedsFullPrecisionSelect = "KV_SELECTCASE:User FullPrecision";

// Two reals are the same when they differ by at most the larger of 1e-12 and 1e-12 times the
// smaller magnitude. NaN is the same as nothing.
bool TedsSameValue(double A, double B);
// The real is the undefined value -9999 (same-value test).
bool TedsIsUndefReal(double AValue);

// ---------------------------------------------------------------------------------------------
// Template kinds: manufacturer ID 0 is a standard template.

bool TemplateIsKind(const TTemplate& ATemplate, std::int32_t AManufacturerID, std::int32_t ATemplateID);
// A standard template (manufacturer 0) of any ID that is built.
bool TemplateIsStandard(const TTemplate& ATemplate);
// The maker's template (manufacturer 106) with one of the IDs.
bool TemplateIsMaker(const TTemplate& ATemplate, std::initializer_list<std::int32_t> ATemplateIDs);

// ---------------------------------------------------------------------------------------------
// Reading a record, with the undefined value for a missing record, a value of another kind or NaN

// The real value (GetRecordDouble).
double TemplateRealOr(const TTemplate& ATemplate, const AnsiString& AID, double AUndefined = KTedsUndefReal);
// A real or an integer (GetRecordNumber).
double TemplateNumberOr(const TTemplate& ATemplate, const AnsiString& AID, double AUndefined = KTedsUndefReal);
std::int64_t TemplateIntegerOr(const TTemplate& ATemplate, const AnsiString& AID,
                               std::int64_t AUndefined = KTedsUndefInt);
// Either text kind as UTF-16; empty when absent.
QString TemplateTextOf(const TTemplate& ATemplate, const AnsiString& AID);
// The record is built in any value kind.
bool TemplateHasRecord(const TTemplate& ATemplate, const AnsiString& AID);

// ---------------------------------------------------------------------------------------------
// Writing

// Writes a select case (SetRecordInteger: a changed case rebuilds the template so that the case's
// records exist; the value is limited to the coding). False when the select is not built.
bool TemplateSelectCase(TTemplate& ATemplate, const AnsiString& ASelectID, std::int64_t ACase);
// SetRecordDoubleChecked; when the record took the value but not exactly, the maker's
// full-precision select case becomes 1 and the value is written again.
void TemplateWriteFullPrecision(TTemplate& ATemplate, const AnsiString& AID, double AValue);
// A free text in the width it needs: the select takes the text's class (1 five-bit, 2 seven-bit,
// 3 UTF-16; the empty text is class 1) by its entry in the select's list, then classes 1 and 2
// are written as 8-bit text, class 3 as UTF-16.
void TemplateWriteText(TTemplate& ATemplate, const AnsiString& ASelectID, const AnsiString& ATextID,
                       const QString& AText);

// ---------------------------------------------------------------------------------------------
// Items of "%MDEF_FutureData" (flag items such as "BLN;", value items such as "HT%%;")

// The template is the maker's template ATemplateID and its list holds the item.
bool TemplateHasListFlag(const TTemplate& ATemplate, std::int32_t ATemplateID, const AnsiString& AItem);
// On the maker's template ATemplateID with the list built: setting appends the item when the list
// does not hold it; clearing removes every occurrence of the item text.
void TemplateSetListFlag(TTemplate& ATemplate, std::int32_t ATemplateID, const AnsiString& AItem, bool AValue);
// The item's number on the maker's template ATemplateID; -9999 when absent, NaN or another kind.
double TemplateListValue(const TTemplate& ATemplate, std::int32_t ATemplateID, const AnsiString& APattern);
// Every item of the pattern removed; a value of 0 or more appended as a new item and the list
// stored. A negative value stores nothing: the list keeps its old item.
void TemplateSetListValue(TTemplate& ATemplate, std::int32_t ATemplateID, const AnsiString& APattern,
                          double AValue);

} // namespace velmora::teds
