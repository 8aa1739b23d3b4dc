// The building blocks of the template definitions: a coding row per record (with the source of its
// coding), the definer that turns rows and widths into record-builder calls on a template, and the
// definition routines of the standard and the other manufacturers' templates that the dispatch table
// of TTemplate calls. Internal to the TEDS library; not thread-safe (a definer works on one template).
#pragma once

#include "teds/TedsConstUnit.h"

#include <QStringList>

#include <cstdint>
#include <functional>
#include <span>

namespace velmora::teds {

class TTemplate;

// The record coding a definition takes by ID. Widths are not part of the row: the layout gives them.
struct TTedsCoding {
    const char* ID;
    const char* Description; // UTF-8 in the source, Latin-1 in the record
    std::uint8_t DataType;
    double StartValue;
    double Tolerance;
    std::uint8_t AccessLevel;
    const char* Unit;
    TAStringList TTdlEnumLists::*Enum; // nullptr for no list
    const char* Source;                // where the coding comes from
};

// Runs the record builders of one template for a definition routine.
class TTemplateDefiner {
public:
    // Rows are looked up in ACodings first, then in AShared.
    TTemplateDefiner(TTemplate& ATemplate, std::span<const TTedsCoding> ACodings,
                     std::span<const TTedsCoding> AShared = {});

    TTemplate& Template() const { return FTemplate; }

    // The row of the ID in the definer's table; std::logic_error when the table lacks it.
    const TTedsCoding& Coding(const char* AID) const;
    // A record of the given width with the table's coding (the unit replaced when AUnit is set).
    void Record(const char* AID, int ANoOfBits, const char* AUnit = nullptr);
    // A record with its coding given in place.
    void Record(const char* AID, const char* ADescription, std::uint8_t ADataType, int ANoOfBits,
                double AStartValue, double ATolerance, std::uint8_t AAccessLevel, const char* AUnit = "",
                TAStringList TTdlEnumLists::*AEnum = nullptr);
    // A 0-bit enumeration of access level 4 fixed to the case.
    void ConstEnum(const char* AID, const char* ADescription, int ACaseValue, TAStringList TTdlEnumLists::*AEnum);
    // A select case inside its loop: the body runs with each case the select answers (once outside
    // the describe mode, once per case in it).
    void Select(std::uint8_t ALevel, const char* AID, const char* ADescription, int ANoOfBits,
                std::uint8_t AAccessLevel, TAStringList TTdlEnumLists::*AEnum, int ADefaultCase,
                const std::function<void(int)>& ABody);
    // The integer value of the record built last (a count or a version read, restored or defaulted).
    int LastInteger() const;

private:
    TTemplate& FTemplate;
    std::span<const TTedsCoding> FCodings;
    std::span<const TTedsCoding> FShared;
};

// The "%MDEF_TemplateVer" record (3 bits) that opens the maker's templates 3, 5 and 10; false when
// a read finds a version above AHighestKnown.
bool AddTemplateVersion(TTemplate& ATemplate, std::int32_t ADefault, std::int32_t AHighestKnown);

// Runs the definition of the kind on the template in its current mode; false when the dispatch
// table has no such kind.
bool RunTemplateDefinitionOf(TTemplate& ATemplate, std::int32_t AManufacturerID, std::int32_t ATemplateID);

// The validation key code of TDL lines: 13 + 10 per line plus the line's Windows-1252 bytes, a
// 32-bit sum (EIntOverflow beyond). EStreamError without a Windows-1252 encoder.
std::uint32_t TdlValidationKeycode(const QStringList& ALines);

// Latin-1 of a UTF-8 source text.
AnsiString TedsDefText(const char* AUtf8);

// Definitions of the standard templates (after the template-ID record).
void DefineStdTemplate0(TTemplate& ATemplate);
void DefineStdTemplate1(TTemplate& ATemplate);
void DefineStdTemplate12(TTemplate& ATemplate);
void DefineStdTemplate24(TTemplate& ATemplate);
void DefineStdTemplate25(TTemplate& ATemplate);
void DefineStdTemplate26(TTemplate& ATemplate);
void DefineStdTemplate27(TTemplate& ATemplate);
void DefineStdTemplate28(TTemplate& ATemplate);
void DefineStdTemplate28Alt(TTemplate& ATemplate); // without the two "%CalInitials" records
void DefineStdTemplate29(TTemplate& ATemplate);
void DefineStdTemplate30(TTemplate& ATemplate);
void DefineStdTemplate31(TTemplate& ATemplate);
void DefineStdTemplate32(TTemplate& ATemplate);
void DefineStdTemplate33(TTemplate& ATemplate);
void DefineStdTemplate34(TTemplate& ATemplate);
void DefineStdTemplate35(TTemplate& ATemplate);
void DefineStdTemplate36(TTemplate& ATemplate);
void DefineStdTemplate37(TTemplate& ATemplate);
void DefineStdTemplate38(TTemplate& ATemplate);
void DefineStdTemplate39(TTemplate& ATemplate);
void DefineStdTemplate40(TTemplate& ATemplate);
void DefineStdTemplate41(TTemplate& ATemplate);
void DefineStdTemplate42(TTemplate& ATemplate);
void DefineStdTemplate43(TTemplate& ATemplate);

// Definitions of the other manufacturers' templates.
void DefineMfr1109Template1(TTemplate& ATemplate);
void DefineMfr31Template3(TTemplate& ATemplate);
void DefineMfr31Template7(TTemplate& ATemplate);
void DefineMfr23Template1(TTemplate& ATemplate);

// Definitions of the maker's own templates (manufacturer 106); 3 and 5 answer false for a stored
// version they do not know.
void DefineMakerTemplate2(TTemplate& ATemplate);
bool DefineMakerTemplate3(TTemplate& ATemplate);
void DefineMakerTemplate4(TTemplate& ATemplate);
bool DefineMakerTemplate5(TTemplate& ATemplate);
void DefineMakerTemplate6(TTemplate& ATemplate);
void DefineMakerTemplate7(TTemplate& ATemplate);
void DefineMakerTemplate8(TTemplate& ATemplate);
void DefineMakerTemplate9(TTemplate& ATemplate);
void DefineMakerTemplate10(TTemplate& ATemplate); // the adapter template
void DefineMakerTemplate11(TTemplate& ATemplate);

// The measurement (KVMeasEnum index) of the adapter model of that adapter type, -1 for none.
int AdapterModelMeasurement(int AType);

} // namespace velmora::teds
