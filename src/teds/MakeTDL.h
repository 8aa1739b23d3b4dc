// The state of the TDL writer of one template: the TDL text lines, the property list and the unit
// list of the template being described, and for each of five nesting levels the kind or pass of
// the open block (-1 nothing open, -2 last case done), its indentation and its pending case texts.
// Owned by its template; used on that template's thread.
#pragma once

#include <QString>
#include <QStringList>

#include <array>
#include <cstdint>

namespace velmora::teds {

class TMakeTDL {
public:
    static constexpr int KLevels = 5;

    TMakeTDL() { Clear(true); }

    // With AAll the TDL text and property lists are emptied; the unit list always is; every level
    // gets type -1, indentation 0 and empty case texts. The current level stays.
    void Clear(bool AAll);

    QStringList& MStr() { return FStrings; }
    const QStringList& MStr() const { return FStrings; }
    QStringList& MPropStrings() { return FPropStrings; }
    const QStringList& MPropStrings() const { return FPropStrings; }
    QStringList& MUnitStrings() { return FUnitStrings; }
    const QStringList& MUnitStrings() const { return FUnitStrings; }

    std::uint8_t MLevel() const { return FLevel; }
    // ERangeError outside 0..4.
    void SetMLevel(std::uint8_t AValue);

    // The values at the current level.
    std::int32_t MType() const { return FType[FLevel]; }
    void SetMType(std::int32_t AValue) { FType[FLevel] = AValue; }
    std::int32_t MSpaceCnt() const { return FSpaceCnt[FLevel]; }
    void SetMSpaceCnt(std::int32_t AValue) { FSpaceCnt[FLevel] = AValue; }
    const QString& MCaseEntry() const { return FCaseEntry[FLevel]; }
    void SetMCaseEntry(const QString& AValue) { FCaseEntry[FLevel] = AValue; }
    const QString& MCaseEnum() const { return FCaseEnum[FLevel]; }
    void SetMCaseEnum(const QString& AValue) { FCaseEnum[FLevel] = AValue; }

    // The values of any level; ERangeError for a level outside 0..4.
    std::int32_t GetTypeEx(int AIndex) const;
    void SetTypeEx(int AIndex, std::int32_t AValue);
    std::int32_t GetSpaceCntEx(int AIndex) const;
    void SetSpaceCntEx(int AIndex, std::int32_t AValue);
    const QString& GetCaseEntryEx(int AIndex) const;
    void SetCaseEntryEx(int AIndex, const QString& AValue);
    const QString& GetCaseEnumEx(int AIndex) const;
    void SetCaseEnumEx(int AIndex, const QString& AValue);

    std::int32_t MTypeEx(int AIndex) const { return GetTypeEx(AIndex); }
    std::int32_t MSpaceCntEx(int AIndex) const { return GetSpaceCntEx(AIndex); }
    const QString& MCaseEntryEx(int AIndex) const { return GetCaseEntryEx(AIndex); }
    const QString& MCaseEnumEx(int AIndex) const { return GetCaseEnumEx(AIndex); }

private:
    std::array<std::int32_t, KLevels> FType{};
    std::array<std::int32_t, KLevels> FSpaceCnt{};
    std::array<QString, KLevels> FCaseEntry;
    std::array<QString, KLevels> FCaseEnum;
    std::uint8_t FLevel = 0;
    QStringList FStrings;
    QStringList FPropStrings;
    QStringList FUnitStrings;
};

} // namespace velmora::teds
