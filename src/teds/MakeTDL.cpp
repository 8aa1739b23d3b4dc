// The TDL writer's nesting state.
#include "teds/MakeTDL.h"

#include "core/runtime/RangeCheck.h"

namespace velmora::teds {

namespace {

// Keeps the TDL writer's text lists and per-level state for five nesting levels, and resets them
// in Clear. The methods that take a level pass it through this check before it indexes an array,
// so a level outside 0 to 4 raises ERangeError.
int MakeTdlCheckedLevel(int AIndex)
{
    if (AIndex < 0 || AIndex >= TMakeTDL::KLevels)
        core::RangeError();
    return AIndex;
}

} // namespace

void TMakeTDL::Clear(bool AAll)
{
    if (AAll) {
        FStrings.clear();
        FPropStrings.clear();
    }
    FUnitStrings.clear();
    // -1 has to be filled in, since the arrays start as zeros; the constructor gets it by calling
    // Clear(true).
    FType.fill(-1);
    FSpaceCnt.fill(0);
    for (QString& entry : FCaseEntry)
        entry.clear();
    for (QString& caseEnum : FCaseEnum)
        caseEnum.clear();
}

// Checked before it is stored, because the header's current-level accessors index with FLevel
// unchecked.
void TMakeTDL::SetMLevel(std::uint8_t AValue) { FLevel = static_cast<std::uint8_t>(MakeTdlCheckedLevel(AValue)); }

std::int32_t TMakeTDL::GetTypeEx(int AIndex) const { return FType[MakeTdlCheckedLevel(AIndex)]; }
void TMakeTDL::SetTypeEx(int AIndex, std::int32_t AValue) { FType[MakeTdlCheckedLevel(AIndex)] = AValue; }
std::int32_t TMakeTDL::GetSpaceCntEx(int AIndex) const { return FSpaceCnt[MakeTdlCheckedLevel(AIndex)]; }
void TMakeTDL::SetSpaceCntEx(int AIndex, std::int32_t AValue) { FSpaceCnt[MakeTdlCheckedLevel(AIndex)] = AValue; }
const QString& TMakeTDL::GetCaseEntryEx(int AIndex) const { return FCaseEntry[MakeTdlCheckedLevel(AIndex)]; }
void TMakeTDL::SetCaseEntryEx(int AIndex, const QString& AValue) { FCaseEntry[MakeTdlCheckedLevel(AIndex)] = AValue; }
const QString& TMakeTDL::GetCaseEnumEx(int AIndex) const { return FCaseEnum[MakeTdlCheckedLevel(AIndex)]; }
void TMakeTDL::SetCaseEnumEx(int AIndex, const QString& AValue) { FCaseEnum[MakeTdlCheckedLevel(AIndex)] = AValue; }

} // namespace velmora::teds
