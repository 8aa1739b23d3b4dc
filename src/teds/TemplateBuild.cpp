// Building a template: the dispatch table of the definitions by (manufacturer ID, template ID), the
// selector records that precede every definition, reading, rebuilding, creating, the manufacturer
// change, the header detection, the values taken from a settings node and the version records of
// the maker's templates.
#include "teds/Template.h"

#include "core/xml/XMLSetupUnit.h"
#include "teds/DataBitArray.h"
#include "teds/TedsHeaderUnit.h"
#include "teds/TedsTemplateDefs.h"

#include <array>

namespace velmora::teds {

namespace {

// One kind of template and its definition. Exactly one of Define and DefineChecked is set; a
// checked definition answers false for a stored version it does not know.
struct TTemplateDispatchRow {
    // 0 for the standard templates. Any other ID must also stand in KTemplateKnownMakers, else
    // BuildTemplate and AddEmptyTemplate refuse it without searching this table.
    std::int32_t ManufacturerID;
    // Unique only together with the manufacturer: ID 1 occurs under 0, 23 and 1109.
    std::int32_t TemplateID;
    std::int32_t SpecialKey; // 6: only for that key; 0: any key
    void (*Define)(TTemplate&);
    bool (*DefineChecked)(TTemplate&);
};

// Searched from the top; the first row whose IDs match and whose key is 0 or the asked one wins.
// Order constraint: the alternative layout of 28 (key 6) stands before the plain 28, else key 6
// would build the plain layout.
constexpr TTemplateDispatchRow KTemplateDispatch[] = {
    {0, 0, 0, DefineStdTemplate0, nullptr},
    {0, 1, 0, DefineStdTemplate1, nullptr},
    {0, 12, 0, DefineStdTemplate12, nullptr},
    {0, 24, 0, DefineStdTemplate24, nullptr},
    {0, 25, 0, DefineStdTemplate25, nullptr},
    {0, 26, 0, DefineStdTemplate26, nullptr},
    {0, 27, 0, DefineStdTemplate27, nullptr},
    {0, 28, 6, DefineStdTemplate28Alt, nullptr},
    {0, 28, 0, DefineStdTemplate28, nullptr},
    {0, 29, 0, DefineStdTemplate29, nullptr},
    {0, 30, 0, DefineStdTemplate30, nullptr},
    {0, 31, 0, DefineStdTemplate31, nullptr},
    {0, 32, 0, DefineStdTemplate32, nullptr},
    {0, 33, 0, DefineStdTemplate33, nullptr},
    {0, 34, 0, DefineStdTemplate34, nullptr},
    {0, 35, 0, DefineStdTemplate35, nullptr},
    {0, 36, 0, DefineStdTemplate36, nullptr},
    {0, 37, 0, DefineStdTemplate37, nullptr},
    {0, 38, 0, DefineStdTemplate38, nullptr},
    {0, 39, 0, DefineStdTemplate39, nullptr},
    {0, 40, 0, DefineStdTemplate40, nullptr},
    {0, 41, 0, DefineStdTemplate41, nullptr},
    {0, 42, 0, DefineStdTemplate42, nullptr},
    {0, 43, 0, DefineStdTemplate43, nullptr},
    {1109, 1, 0, DefineMfr1109Template1, nullptr},
    {31, 3, 0, DefineMfr31Template3, nullptr},
    {31, 7, 0, DefineMfr31Template7, nullptr},
    {23, 1, 0, DefineMfr23Template1, nullptr},
    {106, 2, 0, DefineMakerTemplate2, nullptr},
    {106, 3, 0, nullptr, DefineMakerTemplate3},
    {106, 4, 0, DefineMakerTemplate4, nullptr},
    {106, 5, 0, nullptr, DefineMakerTemplate5},
    {106, 6, 0, DefineMakerTemplate6, nullptr},
    {106, 7, 0, DefineMakerTemplate7, nullptr},
    {106, 8, 0, DefineMakerTemplate8, nullptr},
    {106, 9, 0, DefineMakerTemplate9, nullptr},
    {106, 10, 0, DefineMakerTemplate10, nullptr},
    {106, 11, 0, DefineMakerTemplate11, nullptr},
};

// The manufacturers whose templates carry a template ID the model looks at.
constexpr std::array<std::int32_t, 4> KTemplateKnownMakers = {23, 31, 106, 1109};

const TTemplateDispatchRow* FindTemplateDispatch(std::int32_t AManufacturerID, std::int32_t ATemplateID,
                                                 std::int32_t ASpecialKey)
{
    // Asked for (0, 28) with key 6 this finds the alternative row; with key 0 that row is passed
    // over and the plain one matches. Key 6 with ID 27 still finds the row of 27, whose key 0
    // accepts any key.
    for (const TTemplateDispatchRow& row : KTemplateDispatch)
        if (row.ManufacturerID == AManufacturerID && row.TemplateID == ATemplateID &&
            (row.SpecialKey == 0 || row.SpecialKey == ASpecialKey))
            return &row;
    return nullptr;
}

bool TemplateIsKnownMaker(std::int32_t AManufacturerID)
{
    for (std::int32_t maker : KTemplateKnownMakers)
        if (maker == AManufacturerID)
            return true;
    return false;
}

// Runs the row's definition; false when a checked definition refused the stored version.
bool RunTemplateDefinition(const TTemplateDispatchRow& ARow, TTemplate& ATemplate)
{
    if (ARow.DefineChecked)
        return ARow.DefineChecked(ATemplate);
    ARow.Define(ATemplate);
    return true;
}

std::int64_t TemplateBuildLastInteger(const TTemplate& ATemplate)
{
    // Callers ask right after AddRecord, and index -2 addresses the record just added. A value of
    // another type counts as 0, which callers cannot tell from a stored 0.
    if (const auto* value = std::get_if<std::int64_t>(&ATemplate.GetItem(-2)->Value))
        return *value;
    return 0;
}

// True when one of the ACount bits from the cursor on is 1; the cursor does not move.
bool TemplateBuildAnyBitSet(const TDataBitArray& ABits, std::int32_t ACount)
{
    for (std::int32_t i = 0; i < ACount; ++i)
        if (ABits.GetItem(ABits.DataPos() + i) != 0)
            return true;
    return false;
}

// The bits after a template ID 0 that tell an erased memory from a template 0.
constexpr std::int32_t KTemplateErasedBits = 139;

void AddTemplateSelector(TTemplate& ATemplate, std::int32_t ASelector)
{
    // Two bits hold 0 to 3: 0 a standard template, 1 a template of the basic header's
    // manufacturer, 2 one that stores its own manufacturer ID, 3 the extended selector that ends
    // the chain.
    ATemplate.AddRecord("%Selector%", "Selector of descriptor", tdtUnInt, 2, ASelector, 0, KTedsAccessInternal);
}

void AddTemplateManufacturer(TTemplate& ATemplate, std::int32_t ASelector, std::int32_t AManufacturerID)
{
    // With selector 1 the ID takes no room in the memory, yet the record exists, so the
    // manufacturer is at record 1 for both selectors. The 14 bits of selector 2 hold up to 16383.
    ATemplate.AddRecord("%SelectorMID%", "Manufacturer ID", tdtUnInt, ASelector == 1 ? 0 : 14, AManufacturerID, 0,
                        KTedsAccessInternal);
}

void AddTemplateID(TTemplate& ATemplate, std::int32_t ATemplateID)
{
    // Eight bits, so 0 to 255. BuildTemplate passes -1 because the ID is then taken from the data;
    // AddEmptyTemplate passes the real one.
    ATemplate.AddRecord("%TID%", "Template ID", tdtUnInt, 8, ATemplateID, 0, KTedsAccessCAL);
}

// "%" removed, blanks and colons as "_".
QString TemplateXMLElementName(const char* AID)
{
    // "SELECTCASE:Bridge Shunt Cal" becomes "SELECTCASE_Bridge_Shunt_Cal". An XML name may hold
    // neither "%" nor blanks, and a colon would separate a namespace prefix.
    QString name = QString::fromLatin1(AID);
    name.remove(QLatin1Char('%'));
    name.replace(QLatin1Char(' '), QLatin1Char('_'));
    name.replace(QLatin1Char(':'), QLatin1Char('_'));
    return name;
}

} // namespace

bool RunTemplateDefinitionOf(TTemplate& ATemplate, std::int32_t AManufacturerID, std::int32_t ATemplateID)
{
    const TTemplateDispatchRow* row = FindTemplateDispatch(AManufacturerID, ATemplateID, 0);
    if (!row)
        return false;
    // The result tells only whether the table holds the pair; a refusal by a checked definition is
    // not passed on.
    RunTemplateDefinition(*row, ATemplate);
    return true;
}

bool AddTemplateVersion(TTemplate& ATemplate, std::int32_t ADefault, std::int32_t AHighestKnown)
{
    ATemplate.AddRecord("%MDEF_TemplateVer", "Template version", tdtUnInt, 3, ADefault, 0, KTedsAccessInternal);
    // The version is judged only while reading: with AHighestKnown 2, a stored 3 answers false.
    // New and rebuilt templates pass with any version. The record is added in either case, and
    // BuildTemplate clears it after a refusal.
    return ATemplate.ActUpdateType() != tutRead || TemplateBuildLastInteger(ATemplate) <= AHighestKnown;
}

// Runs the selector, the manufacturer where there is one, the template ID and then the definition
// from the table; each step uses the value the step before has just put into its record. False
// ends the chain in TTemplateArray, and on each such exit the template is cleared, so no
// half-built records remain. An empty message with false means that nothing follows or that the
// memory is erased.
bool TTemplate::BuildTemplate(std::uint8_t AMode, QString& AMsg, std::int32_t ASpecialKey)
{
    SetUpdateType(AMode);
    AMsg.clear();
    // A build that a range error ended may have left a loop level running.
    FMakeTDL->Clear(false);
    // Must come before the record position goes back to 0, since the records are built anew from
    // there.
    if (AMode == tutRebuild)
        CopyToBackup();
    SetRecordPos(0);
    // ASpecialKey is a copy, so the key that UpdateFromBackup hands in from this very field
    // survives the reset.
    FSpecialKey = 0;

    bool result = true;
    AddTemplateSelector(*this, 0);
    const std::int64_t selector = TemplateBuildLastInteger(*this);
    if (selector == 0) {
        AddTemplateID(*this, -1);
        const std::int32_t templateID = static_cast<std::int32_t>(TemplateBuildLastInteger(*this));
        // Tested only while reading. A rebuild does not look at the bits and takes ID 0 to its
        // definition.
        if (templateID == 0 && AMode == tutRead &&
            !TemplateBuildAnyBitSet(*FDataBitArray, KTemplateErasedBits)) {
            // An erased memory, not a template 0: the next reader starts at the template ID.
            FDataBitArray->SetDataPos(FDataBitArray->DataPos() - 8);
            Clear();
            return false;
        }
        const TTemplateDispatchRow* row = FindTemplateDispatch(0, templateID, ASpecialKey);
        if (!row) {
            AMsg = QStringLiteral("Unknown standard template[%1] - ID: %2").arg(FTemplateIdx).arg(templateID);
            Clear();
            return false;
        }
        // The result can be dropped because every row of manufacturer 0 has an unchecked
        // definition.
        RunTemplateDefinition(*row, *this);
        // Kept for UpdateFromBackup, which would otherwise rebuild the plain layout of 28.
        if (row->SpecialKey == 6)
            FSpecialKey = 6;
    } else if (selector == 1 || selector == 2) {
        // Without a header the ID is 0, which is no known maker, so a template with selector 1 is
        // then refused below.
        const std::int32_t headerMID = FTedsHeader ? FTedsHeader->ManufacturID() : 0;
        AddTemplateManufacturer(*this, static_cast<std::int32_t>(selector), headerMID);
        if (selector == 1)
            GetItem(-2)->Value = std::int64_t{headerMID}; // 0 bits: the basic TEDS's manufacturer
        const std::int32_t manufacturerID = static_cast<std::int32_t>(TemplateBuildLastInteger(*this));
        // Checked before the template ID is read, so for an unknown maker the cursor stays in
        // front of that ID.
        if (!TemplateIsKnownMaker(manufacturerID)) {
            AMsg = QStringLiteral("Unknown different manufacturer template[%1] - ManufacturerID: %2")
                       .arg(FTemplateIdx)
                       .arg(manufacturerID);
            Clear();
            return false;
        }
        AddTemplateID(*this, -1);
        const std::int32_t templateID = static_cast<std::int32_t>(TemplateBuildLastInteger(*this));
        const TTemplateDispatchRow* row = FindTemplateDispatch(manufacturerID, templateID, ASpecialKey);
        if (!row) {
            // The label names the manufacturer, so the text shows the manufacturer ID.
            AMsg = QStringLiteral("Unknown user template[%1] - ManufacturerID: %2")
                       .arg(FTemplateIdx)
                       .arg(manufacturerID);
            Clear();
            return false;
        }
        // Only the checked rows, 3 and 5 of manufacturer 106, can answer false here.
        if (!RunTemplateDefinition(*row, *this)) {
            AMsg = QStringLiteral("Unknown version of Marokin template[%1]").arg(FTemplateIdx);
            Clear();
            return false;
        }
    } else {
        // Selector 3: one more bit tells whether user data follows. The chain ends either way, so
        // the result is false even when the message announces data. The value has to be read
        // before Clear drops the record.
        AddRecord("%Selector%", "Extended selector", tdtUnInt, 1, 0, 0, KTedsAccessInternal);
        if (TemplateBuildLastInteger(*this) == 1)
            AMsg = QStringLiteral("User data to follow");
        result = false;
        Clear();
    }
    return result;
}

bool TTemplate::UpdateFromBitArray(QString& AMsg, std::int32_t ASpecialKey)
{
    return BuildTemplate(tutRead, AMsg, ASpecialKey);
}

bool TTemplate::UpdateFromBackup(QString& AMsg) { return BuildTemplate(tutRebuild, AMsg, FSpecialKey); }

std::int32_t TTemplate::AddEmptyTemplate(std::int32_t ANewTemplateID, std::int32_t ANewMID, std::int32_t ASpecialKey)
{
    SetUpdateType(tutNew);
    FMakeTDL->Clear(false);
    // Cleared before the search, so an unknown ID leaves an empty template and not the former
    // content.
    Clear();
    FSpecialKey = 0;
    const TTemplateDispatchRow* row = nullptr;
    if (ANewMID == 0 || TemplateIsKnownMaker(ANewMID))
        row = FindTemplateDispatch(ANewMID, ANewTemplateID, ASpecialKey);
    if (!row)
        return -1;
    if (ANewMID == 0) {
        AddTemplateSelector(*this, 0);
    } else {
        const std::int32_t headerMID = FTedsHeader ? FTedsHeader->ManufacturID() : 0;
        // With 106 in the header, a new template of 106 gets selector 1 and stores no manufacturer
        // ID; one of 31 gets selector 2 and 14 bits for it.
        const std::int32_t selector = ANewMID == headerMID ? 1 : 2;
        AddTemplateSelector(*this, selector);
        AddTemplateManufacturer(*this, selector, ANewMID);
    }
    AddTemplateID(*this, ANewTemplateID);
    RunTemplateDefinition(*row, *this);
    if (row->SpecialKey == 6)
        FSpecialKey = 6;
    return FTemplateIdx;
}

void TTemplate::UpdateManufacturerChanged()
{
    const std::int32_t manufacturerID = ManufacturerID();
    // Standard templates have no manufacturer record, and with fewer than two records there is
    // nothing to adjust at positions 0 and 1.
    if (manufacturerID <= 0 || FRecordPos < 2)
        return;
    const bool same = FTedsHeader && manufacturerID == FTedsHeader->ManufacturID();
    // Only the selector and the stored width change, not the template's own manufacturer ID. When
    // the header goes from 31 to 106, a template of 31 turns from selector 1 with 0 bits into
    // selector 2 with 14 bits, and still names 31.
    GetItem(0)->Value = std::int64_t{same ? 1 : 2};
    GetItem(1)->NoOfBits = same ? 0 : 14;
}

// Reads from bit 65 as if a classic TEDS had its first template there, and answers false only when
// the result fits one. Selectors 2 and 3 count as new. The template serves as a scratch area and
// ends up cleared, so its former records are lost; the cursor is left where the probe stopped and
// must be set before a chain is read.
bool TTemplate::DetectHeaderTypeIsNew()
{
    FDataBitArray->SetDataPos(65);
    SetUpdateType(tutRead);
    FMakeTDL->Clear(false);
    SetRecordPos(0);
    bool isNew = true;
    AddTemplateSelector(*this, 0);
    const std::int64_t selector = TemplateBuildLastInteger(*this);
    if (selector == 0) {
        AddTemplateID(*this, -1);
        const std::int64_t templateID = TemplateBuildLastInteger(*this);
        // Standard IDs 1 to 24 mean classic, and 25 and above mean new. ID 0 is classic only if
        // one of the following 139 bits is set, since an erased memory reads as ID 0 too.
        if (templateID >= 1 && templateID <= 24)
            isNew = false;
        else if (templateID == 0)
            isNew = !TemplateBuildAnyBitSet(*FDataBitArray, KTemplateErasedBits);
    } else if (selector == 1) {
        // The classic basic TEDS holds the manufacturer ID in its first 12 bits.
        std::int32_t classicMID = 0;
        // Taken straight from the bits because selector 1 stores no manufacturer ID of its own.
        // The lowest bit comes first: 23 = 1 + 2 + 4 + 16 has bits 1, 2, 3 and 5 set.
        for (std::int32_t bit = 1; bit <= 12; ++bit)
            if (FDataBitArray->GetItem(bit) != 0)
                classicMID |= 1 << (bit - 1);
        if (classicMID == 23) {
            AddTemplateID(*this, -1);
            const std::int64_t templateID = TemplateBuildLastInteger(*this);
            // For manufacturer 23 only the template IDs 0 and 1 speak for the classic header.
            isNew = templateID != 0 && templateID != 1;
        }
    }
    Clear();
    return isNew;
}

void TTemplate::UpdateFromXML(core::TXMLSetup& ASetup, core::TVzNode* ANode)
{
    // Any other template is left as it is, without a message.
    if (ManufacturerID() != 1109 || TemplateID() != 1)
        return;
    QString text;
    std::int32_t integer = 0;
    ASetup.ReadString(ANode, TemplateXMLElementName("%MDEF_SensorID"), text, QString());
    SetRecordString("%MDEF_SensorID", text);
    ASetup.ReadInteger(ANode, TemplateXMLElementName("%MDEF_AxisNumber"), integer, 0);
    SetRecordInteger("%MDEF_AxisNumber", integer);
    ASetup.ReadString(ANode, TemplateXMLElementName("%MDEF_AxisLabel"), text, QString());
    SetRecordString("%MDEF_AxisLabel", text);
    static constexpr const char* shuntSelect = "SELECTCASE:Bridge Shunt Cal";
    ASetup.ReadInteger(ANode, TemplateXMLElementName(shuntSelect), integer, 0);
    SetRecordInteger(shuntSelect, integer);
    std::int64_t shunt = 0;
    // The choice is read back from the template, so the shunt values are skipped both when it
    // gives no integer for this record and when the choice is 0 or less.
    if (!GetRecordInteger(shuntSelect, shunt) || shunt <= 0)
        return;
    static constexpr const char* shuntRecords[] = {"%MDEF_BridgeShuntResistor", "%MDEF_BridgeShuntAB",
                                                   "%MDEF_BridgeShuntAC", "%MDEF_BridgeShuntBD",
                                                   "%MDEF_BridgeShuntCD"};
    // The record ID serves both sides: "%MDEF_BridgeShuntAB" is read from the element
    // MDEF_BridgeShuntAB and stored under its full ID.
    for (const char* id : shuntRecords) {
        double value = 0;
        ASetup.ReadDouble(ANode, TemplateXMLElementName(id), value, 0);
        SetRecordDouble(id, value);
    }
}

} // namespace velmora::teds
