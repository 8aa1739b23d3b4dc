// The names of an amplifier module (display, long and unique), the class functions that list and
// translate them over every module variant, and the module's analogue-input connector. Each name
// is a base chosen by module type (and a hardware detail) with a suffix by sub-module, or a whole
// name by sub-module, from the tables below.
#include "amplifiers/KVAmplStatus.h"

#include "amplifiers/AmplifierAssert.h"
#include "amplifiers/WireDiagramConstUnit.h"

#include <algorithm>
#include <array>

namespace velmora::amplifiers {

namespace {

// Which hardware detail picks the alternative base of a module type.
enum TAmplNameBaseRule : std::uint8_t {
    // For rows with this rule the hardware details do not matter, and Alt and Alt2 are not read.
    nbFixed,           // Base only
    nbFanless,         // Alt when the fanless name is asked for
    nbPCBFrom5,        // Alt from PCB version 5
    nbPCBFrom6,        // Alt from PCB version 6
    nbMajorFrom2,      // Alt from major version 2
    nbLaterFront,      // Alt on a later revision of the same front
    nbAssemblyVersion, // Alt for assembly 2 or 4, Alt2 for assembly 3 or from 5
};

// The base of a module type's names; a null Base means the whole name comes from the sub-module.
struct TAmplNameBaseRow {
    // The key of the search. Each known type needs a row, even one with a null Base, because a
    // type without a row is treated as unknown.
    std::uint8_t ModuleType;
    const char* Base;
    TAmplNameBaseRule Rule = nbFixed;
    // Must be set for each rule other than nbFixed. It is used without a null test, so a missing
    // text would silently drop the base from the name.
    const char* Alt = nullptr;
    const char* Alt2 = nullptr;
};

// A suffix (type with a base) or whole name (type without) by sub-module; LaterText, when set,
// replaces Text on a later revision of the same front.
struct TAmplSubNameRow {
    // Together with SubModule this is the key. The first matching row is used, so a second row for
    // the same pair would have no effect.
    std::uint8_t ModuleType;
    std::uint8_t SubModule;
    const char* Text;
    const char* LaterText = nullptr;
};

// Type 0 has an empty base and so an empty name. A type with a base still has a name when its
// sub-module has no row below: type 16 with sub-module 2 is plain "STGv2", or "STGv3" from major
// version 2.
constexpr TAmplNameBaseRow AmplDisplayBases[] = {
    {0, ""}, {1, "ACC"}, {2, nullptr}, {3, "HV", nbPCBFrom5, "HVv2"}, {4, nullptr}, {5, "ACC+"}, {6, "LV"},
    {7, "AO"}, {8, "STGMv2", nbFanless, "STGS"}, {9, nullptr}, {10, "HS-ACC"}, {11, "HS-ACC+"}, {12, nullptr},
    {13, nullptr}, {14, nullptr}, {15, "HS-HV", nbAssemblyVersion, "HS-HVv2", "HS-HVv3"},
    {16, "STGv2", nbMajorFrom2, "STGv3"}, {17, "HS-LV", nbPCBFrom6, "HS-LVv2"}, {18, "LVv2"}, {19, nullptr},
    {20, "HD-ACC"}, {21, "STGMv3"}, {22, "ACCv2"}, {23, "ACCv2+"}, {38, "ZED200"}, {40, "AO1"},
    {42, "UNI", nbLaterFront, "STGv4"}, {100, "PT"},
};

// Rows of types with a base hold suffixes: type 16 with sub-module 7 gives "STGv2" and "-L2B7f".
// Rows of types with a null base hold the whole name, so an unlisted sub-module leaves those
// without any name.
constexpr TAmplSubNameRow AmplDisplaySubNames[] = {
    {2, 1, "MUL-L2B8f"}, {2, 2, "STGM"}, {2, 3, "MUL"}, {2, 4, "STGM+"}, {2, 5, "MUL-L2B16f"}, {2, 6, "STGM-DB"},
    {2, 8, "MUL+"}, {2, 9, "STGM-L2B8f+"}, {2, 10, "STGM-L2B16f"}, {2, 29, "STGM-L2B8f"},
    {3, 33, "-ST"},
    {4, 2, "STG"}, {4, 7, "STG-L2B7f"}, {4, 11, "STG-L2B10f"}, {4, 26, "STG-ODU10"},
    {8, 4, "+"}, {8, 6, "+DB"}, {8, 12, "-L2B10fs+"},
    {9, 2, "HD-STGS"}, {9, 3, "HD-STGS-D15f"}, {9, 11, "HD-STGS-L1B10f"}, {9, 15, "HD-STGS-L2B10fs"},
    {9, 27, "HD-STGSw"}, {9, 30, "HD-STGS-L0B9f"}, {9, 31, "HD-STGS-L1B8f"}, {9, 32, "HD-STGS-L0B7f"},
    {12, 13, "CHG"}, {12, 14, "CHG-TNC"}, {12, 18, "CHG+"},
    {13, 2, "HD-LV"}, {13, 13, "HD-LV-BNC"},
    {14, 2, "HS-STG"}, {14, 4, "HS-STG-L1B7f+"}, {14, 11, "HS-STG-L2B10f"}, {14, 12, "HS-STG-L2B10fs+"},
    {14, 20, "HS-STG+"}, {14, 26, "HS-STG-ODU10"},
    {16, 4, "+"}, {16, 6, "+DB"}, {16, 7, "-L2B7f"}, {16, 11, "-L2B10f"}, {16, 12, "-L2B10fs+"}, {16, 15, "-L2B10fs"},
    {16, 16, "-L1B7f"}, {16, 20, "+"}, {16, 21, "-L1B7f+"}, {16, 22, "-L2B10f+"}, {16, 26, "-ODU10"},
    {16, 28, "-L2B7f+"},
    {17, 3, "-D15f"}, {17, 4, "-L1B7f+"}, {17, 7, "-L2B7f"}, {17, 11, "-L2B10f"}, {17, 12, "-L2B10f+"},
    {17, 13, "-BNC"}, {17, 17, "-BAN"}, {17, 18, "-BNC+"}, {17, 19, "-BNC+DB"}, {17, 20, "+"},
    // Type 18 has the suffixes of type 17 and three of its own.
    {18, 3, "-D15f"}, {18, 4, "-L1B7f+"}, {18, 7, "-L2B7f"}, {18, 11, "-L2B10f"}, {18, 12, "-L2B10f+"},
    {18, 13, "-BNC"}, {18, 17, "-BAN"}, {18, 18, "-BNC+"}, {18, 19, "-BNC+DB"}, {18, 20, "+"},
    {18, 23, "-BAN+"}, {18, 24, "w"}, {18, 25, "w+"},
    {19, 13, "HS-CHG"}, {19, 14, "HS-CHG-TNC"}, {19, 18, "HS-CHG+"},
    {21, 4, "+"}, {21, 6, "+DB"}, {21, 11, "-L2B10f"}, {21, 12, "-L2B10fs+"}, {21, 20, "+"}, {21, 22, "-L1B10f+"},
    {21, 24, "w"}, {21, 25, "w+"},
    {42, 4, "+"}, {42, 6, "+DB"}, {42, 7, "-L2B7f"}, {42, 11, "-L2B10f"}, {42, 12, "-L2B10fs+"}, {42, 15, "-L2B10fs"},
    {42, 16, "-L1B7f"}, {42, 17, "-BAN"}, {42, 20, "+"}, {42, 21, "-L1B7f+"}, {42, 22, "-L2B10f+"},
    {42, 26, "-ODU10"}, {42, 28, "-L2B7f+"}, {42, 34, "-L1B10f+"},
};

// The rows all use the fixed rule, so the PCB, major and assembly versions do not change a unique
// name. More types than in the display table have a null base and take the whole name from the
// sub-module.
constexpr TAmplNameBaseRow AmplUniqueBases[] = {
    {0, ""}, {1, "ACC"}, {2, nullptr}, {3, nullptr}, {4, nullptr}, {5, "ACC-CNT"}, {6, "LV"}, {7, "AO"},
    {8, nullptr}, {9, nullptr}, {10, "HS-ACC"}, {11, "HS-ACC-CNT"}, {12, nullptr}, {13, nullptr}, {14, nullptr},
    {15, "HS-HV"}, {16, nullptr}, {17, nullptr}, {18, nullptr}, {19, nullptr}, {20, "HD-ACC"}, {21, nullptr},
    {22, "ACCv2"}, {23, "ACCv2+"}, {38, "ZED200"}, {40, "AO1"}, {42, nullptr}, {100, "PT"},
};

// Only four rows of type 42 have a later text. Sub-module 12 is "UNI-LEMO10+" and becomes
// "STGv4-LEMO10+" on a later front, while sub-module 4 stays "UNI-LEMO7" on both.
constexpr TAmplSubNameRow AmplUniqueSubNames[] = {
    {2, 1, "MUL-LEMO8"}, {2, 2, "STG-M"}, {2, 3, "MUL"}, {2, 4, "STG-M+"}, {2, 5, "MUL-LEMO16"}, {2, 6, "STGM+D"},
    {2, 8, "MUL-DSUB9+"}, {2, 9, "STG-M-LEMO8+"}, {2, 10, "STG-M-LEMO16+"}, {2, 29, "STG-M-LEMO8"},
    {3, 17, "HV"}, {3, 33, "HV-ST"},
    {4, 2, "STG"}, {4, 7, "STG-LEMO7"}, {4, 11, "STG-LEMO10"}, {4, 26, "STG-ODU10"},
    {8, 2, "STG-S"}, {8, 4, "STG-S+"}, {8, 6, "STG-S+DB"}, {8, 12, "STG-S-LEMO10+"},
    {9, 2, "HD-STGS"}, {9, 3, "HD-STGS-DE15"}, {9, 11, "HD-STGS-LEMO10"}, {9, 15, "HD-STGS-LEMO10v2"},
    {9, 27, "HD-STGSw"}, {9, 30, "HD-STGS-LEMO9"}, {9, 31, "HD-STGS-LEMO8"}, {9, 32, "HD-STGS-L0B7f"},
    {12, 13, "CHG"}, {12, 14, "CHG-TNC"}, {12, 18, "CHG+"},
    {13, 2, "HD-LV"}, {13, 13, "HD-LV-BNC"},
    {14, 2, "HS-STG"}, {14, 4, "HS-STG+"}, {14, 11, "HS-STG-LEMO10"}, {14, 12, "HS-STG-LEMO10+"},
    {14, 20, "HS-STG+v2"}, {14, 26, "HS-STG-ODU10"},
    {16, 2, "STG2"}, {16, 4, "STG2-LEMO7"}, {16, 6, "STG2-LEMO10+DB"}, {16, 7, "STG2-L7"}, {16, 11, "STG2-LEMO10"},
    {16, 12, "STG2-LEMO10+"}, {16, 15, "STG2-LEMO10v2"}, {16, 16, "STG2-LEMO7v2"}, {16, 20, "STG2-LEMO10+v2"},
    {16, 21, "STG2-LEMO7v2+"}, {16, 22, "STG2-LEMO10v2+"}, {16, 26, "STG2-ODU10"}, {16, 28, "STG2-L7+"},
    {17, 2, "HS-LV"}, {17, 3, "HS-LV-DE15"}, {17, 4, "HS-LV+"}, {17, 7, "HS-LV-LEMO7"}, {17, 11, "HS-LV-LEMO10"},
    {17, 12, "HS-LV-LEMO10+"}, {17, 13, "HS-LV-BNC"}, {17, 17, "HS-LV-BAN"}, {17, 18, "HS-LV-BNC+"},
    {17, 19, "HS-LV-BNC+D"}, {17, 20, "HS-LV-LEMO10+v2"},
    {18, 2, "LV2"}, {18, 3, "LV2-DE15"}, {18, 4, "LV2-LEMO7"}, {18, 7, "LV2-L7"}, {18, 11, "LV2-LEMO10"},
    {18, 12, "LV2-LEMO10+"}, {18, 13, "LV2-BNC"}, {18, 17, "LV2-BAN"}, {18, 18, "LV2-BNC+"}, {18, 19, "LV2-BNC+D"},
    {18, 20, "LV2-LEMO7v2"}, {18, 23, "LV2-BAN+"}, {18, 24, "LV2w"}, {18, 25, "LV2w+"},
    {19, 13, "HS-CHG"}, {19, 14, "HS-CHG-TNC"}, {19, 18, "HS-CHG+"},
    {21, 2, "STG-S3"}, {21, 4, "STG-S3+"}, {21, 6, "STG-S3+DB"}, {21, 11, "STG-S3-LEMO10"},
    {21, 12, "STG-S3-LEMO10+"}, {21, 20, "STG-S3+v2"}, {21, 22, "STG-S3-LEMO10v2+"}, {21, 24, "STG-S3w"},
    {21, 25, "STG-S3w+"},
    // Sub-module 22 of type 42 has no unique name.
    {42, 2, "UNI", "STGv4"}, {42, 4, "UNI-LEMO7"}, {42, 6, "UNI-LEMO10+DB"}, {42, 7, "UNI-L7"},
    {42, 11, "UNI-LEMO10"}, {42, 12, "UNI-LEMO10+", "STGv4-LEMO10+"}, {42, 15, "UNI-LEMO10v2", "STGv4-LEMO10v2"},
    {42, 16, "UNI-LEMO7v2"}, {42, 17, "UNI-BAN"}, {42, 20, "UNI-LEMO10+v2", "STGv4-LEMO10+v2"},
    {42, 21, "UNI-LEMO7v2+"}, {42, 26, "UNI-ODU10"}, {42, 28, "UNI-L7+"}, {42, 34, "UNI-LEMO10v3+"},
};

// What a name depends on besides the tables.
struct TAmplNameInputs {
    std::uint8_t ModuleType;
    // Signed and wider than the table's column, so a negative sub-module matches no row instead of
    // wrapping round to a valid one.
    std::int32_t SubModule;
    std::int32_t MajorVersion;
    std::int32_t PCBVersion;
    std::int32_t AssemblyVersion;
    // Used twice: by the nbLaterFront rule for the base, and for choosing LaterText over Text.
    bool LaterFront;
    bool Fanless;
};

// The table sizes are deduced from the arguments, so the same code serves the display and the
// unique tables and rows can be added without changing a count.
template <std::size_t NB, std::size_t NS>
QString AmplComposeName(const TAmplNameBaseRow (&ABases)[NB], const TAmplSubNameRow (&ASubs)[NS],
                        const TAmplNameInputs& AIn, bool AShortName)
{
    const auto base = std::find_if(std::begin(ABases), std::end(ABases),
                                   [&](const TAmplNameBaseRow& ARow) { return ARow.ModuleType == AIn.ModuleType; });
    // The code below reads through base, so an unknown type must not get past this point.
    if (base == std::end(ABases))
        VELMORA_AMPL_FAIL("Unknown module ID");
    const char* baseText = base->Base;
    // Picks the base by the row's rule. For type 3, PCB version 4 keeps "HV" and version 5 gives
    // "HVv2".
    switch (base->Rule) {
    case nbFixed: break;
    case nbFanless: if (AIn.Fanless) baseText = base->Alt; break;
    case nbPCBFrom5: if (AIn.PCBVersion >= 5) baseText = base->Alt; break;
    case nbPCBFrom6: if (AIn.PCBVersion >= 6) baseText = base->Alt; break;
    case nbMajorFrom2: if (AIn.MajorVersion >= 2) baseText = base->Alt; break;
    case nbLaterFront: if (AIn.LaterFront) baseText = base->Alt; break;
    case nbAssemblyVersion:
        // The texts do not simply follow the version number: assembly 2 and 4 give "HS-HVv2", 3
        // and 5 or higher give "HS-HVv3", and the rest, such as 0 or 1, keep "HS-HV".
        if (AIn.AssemblyVersion == 3 || AIn.AssemblyVersion >= 5)
            baseText = base->Alt2;
        else if (AIn.AssemblyVersion == 2 || AIn.AssemblyVersion == 4)
            baseText = base->Alt;
        break;
    }
    // A null base starts with an empty text, so that the sub-module row supplies the whole name.
    QString name = baseText ? QString::fromLatin1(baseText) : QString();
    for (const TAmplSubNameRow& row : ASubs)
        if (row.ModuleType == AIn.ModuleType && row.SubModule == AIn.SubModule) {
            // A row without LaterText keeps its normal text on a later front as well.
            name += QString::fromLatin1(AIn.LaterFront && row.LaterText ? row.LaterText : row.Text);
            break;
        }
    // An empty name gets no prefix, so callers can still recognise a module without a name by
    // isEmpty().
    if (!name.isEmpty() && !AShortName)
        name.prepend(QStringLiteral("ORBEN-"));
    return name;
}

// The module types the class functions go through, in this order.
constexpr std::uint8_t AmplNamedModuleTypes[] = {1, 2, 3, 5, 6, 4, 8, 10, 11, 9, 13, 12,
                                                 15, 14, 16, 17, 18, 19, 20, 21, 22, 23, 38, 42};

// The input connector by module type and sub-module. Types ends at the first 0; Subs ends at the
// first -1 and is empty for "any sub-module". ByCode rows are BNC with the IEPE or the voltage
// pinout by measurement code.
struct TAmplConnectorRow {
    // Unused places are filled with 0 by the initialiser, which is why type 0 cannot have a row of
    // its own.
    std::array<std::uint8_t, 7> Types;
    // A shorter list needs the closing -1: {2, -1} is stored as 2, -1, 0, 0, 0, 0, and without the
    // -1 the filled-in zeros would match sub-module 0. A list of six, as for type 21, needs none.
    std::array<std::int8_t, 6> Subs;
    TConnectorType Connector;
    TPinoutType Pinout;
    // For these rows SetAIConnector does not read Connector and Pinout from the table but sets BNC
    // and picks the pinout itself.
    bool ByCode = false;
};

// The matching looks only at the first element to recognise this value.
constexpr std::array<std::int8_t, 6> AmplAnySub{-1, -1, -1, -1, -1, -1};

// Searched from the top, and the first matching row is used. Types 0, 7, 40 and 100 have no row.
// Types that share a row, such as 16 and 42, also have rows of their own where their sub-modules
// differ.
constexpr TAmplConnectorRow AmplConnectorTable[] = {
    {{1, 5, 10, 11, 20, 22, 23}, AmplAnySub, ctBNC, ptNone, true},
    {{2}, {1, 9, 29, -1}, ctLEMO_2B8, ptLEMO_2B8},
    {{2}, {2, 4, 6, 8, -1}, ctDSUB_9, ptDSUB_9},
    {{2}, {3, -1}, ctDSUB_15, ptDSUB_15},
    {{2}, {5, 10, -1}, ctLEMO_2B16, ptLEMO_2B16},
    {{3}, {17, -1}, ctBAN_RED, ptBAN_HV},
    {{3}, {33, -1}, ctST, ptST_HV},
    {{4}, {2, -1}, ctDSUB_9, ptDSUB_9},
    {{4}, {7, -1}, ctLEMO_2B7, ptLEMO_2B7},
    {{4}, {11, -1}, ctLEMO_2B10, ptLEMO_2B10},
    {{4}, {26, -1}, ctODU_10, ptODU_10},
    {{6}, AmplAnySub, ctDSUB_9, ptDSUB_9_LV},
    {{8}, {2, 4, 6, -1}, ctDSUB_9, ptDSUB_9},
    {{8}, {12, -1}, ctLEMO_2B10, ptLEMO_2B10_S},
    {{9}, {2, 27, -1}, ctDSUB_9, ptDSUB_9},
    {{9}, {3, -1}, ctDSUB_15, ptDSUB_15_HD_STGS},
    {{9}, {11, -1}, ctLEMO_1B10, ptLEMO_1B10},
    {{9}, {15, -1}, ctLEMO_2B10, ptLEMO_2B10_S},
    {{9}, {30, -1}, ctLEMO_0B9, ptLEMO_0B9},
    {{9}, {31, -1}, ctLEMO_1B8, ptLEMO_1B8},
    {{9}, {32, -1}, ctLEMO_0B7, ptLEMO_0B7},
    {{12, 19}, {13, 14, 18, -1}, ctBNC, ptNone, true},
    {{13}, {2, -1}, ctDSUB_9, ptDSUB_9_HD_LV},
    {{13}, {13, -1}, ctBNC, ptBNC_VOLTAGE},
    {{14}, {2, 4, 20, -1}, ctDSUB_9, ptDSUB_9},
    {{14}, {11, -1}, ctLEMO_2B10, ptLEMO_2B10},
    {{14}, {12, -1}, ctLEMO_2B10, ptLEMO_2B10_S},
    {{14}, {26, -1}, ctODU_10, ptODU_10},
    {{15}, AmplAnySub, ctBAN_RED, ptBAN_HV},
    {{16, 42}, {2, 4, 6, 20, -1}, ctDSUB_9, ptDSUB_9},
    {{16, 42}, {7, 28, -1}, ctLEMO_2B7, ptLEMO_2B7},
    {{16, 42}, {11, 22, -1}, ctLEMO_2B10, ptLEMO_2B10},
    {{16, 42}, {12, 15, -1}, ctLEMO_2B10, ptLEMO_2B10_S},
    {{16, 42}, {16, 21, -1}, ctLEMO_1B7, ptLEMO_1B7},
    {{16, 42}, {26, -1}, ctODU_10, ptODU_10},
    {{42}, {17, -1}, ctBAN_BLUE, ptBAN_LV},
    {{42}, {34, -1}, ctLEMO_1B10, ptLEMO_1B10},
    {{17, 18}, {2, 4, -1}, ctDSUB_9, ptDSUB_9_LV},
    {{17, 18}, {3, -1}, ctDSUB_15, ptDSUB_15_LV},
    {{17, 18}, {7, -1}, ctLEMO_2B7, ptLEMO_2B7},
    {{17, 18}, {11, 12, -1}, ctLEMO_2B10, ptLEMO_2B10},
    {{17, 18}, {13, 18, 19, -1}, ctBNC, ptBNC_VOLTAGE},
    {{17, 18}, {17, -1}, ctBAN_BLUE, ptBAN_LV},
    {{17}, {20, -1}, ctDSUB_9, ptDSUB_9},
    {{18}, {20, -1}, ctDSUB_9, ptDSUB_9_LV},
    {{18}, {23, -1}, ctBAN_BLUE, ptBAN_LV},
    {{18}, {24, 25, -1}, ctDSUB_9, ptDSUB_9},
    {{21}, {2, 4, 6, 20, 24, 25}, ctDSUB_9, ptDSUB_9},
    {{21}, {11, -1}, ctLEMO_2B10, ptLEMO_2B10},
    {{21}, {12, -1}, ctLEMO_2B10, ptLEMO_2B10_S},
    {{21}, {22, -1}, ctLEMO_1B10, ptLEMO_1B10},
    {{38}, AmplAnySub, ctLEMO_1B7, ptLEMO_1B7_ZED200},
};

// Both the type and the sub-module have to match; the type is tested first.
bool AmplConnectorRowMatches(const TAmplConnectorRow& ARow, std::uint8_t AType, std::int32_t ASub)
{
    bool typeMatches = false;
    // The test for 0 keeps module type 0 from matching the unused places at the end of Types.
    for (std::uint8_t t : ARow.Types)
        typeMatches = typeMatches || (t != 0 && t == AType);
    if (!typeMatches)
        return false;
    // A negative first element stands for any sub-module, so ASub is not looked at.
    if (ARow.Subs[0] < 0)
        return true;
    for (std::int8_t s : ARow.Subs) {
        // Stops at the closing -1 before comparing, so neither a sub-module of -1 nor the zeros
        // stored behind it can match.
        if (s < 0)
            break;
        if (s == ASub)
            return true;
    }
    return false;
}

} // namespace

// ---- names -----------------------------------------------------------------------------------

QString TKVAmplStatus::GetDisplayName(bool AShortName, bool AFanless)
{
    // The order must follow the fields of TAmplNameInputs. The sub-module and the three versions
    // share one integer type, so swapping two of them would compile and give wrong names.
    const TAmplNameInputs in{ModuleType(),       SubModuleType(),        HWMajVersion(),
                             HWPCBVersion(),     HWAssemblyVersion(),    IsLaterFrontRevision(), AFanless};
    return AmplComposeName(AmplDisplayBases, AmplDisplaySubNames, in, AShortName);
}

// The serial number follows in parentheses. Without one the plain display name is returned, with
// no empty pair of parentheses.
QString TKVAmplStatus::GetLongDisplayName()
{
    const QString serial = SerialNumber();
    const QString name = GetDisplayName(false, false);
    return serial.isEmpty() ? name : name + QStringLiteral(" (") + serial + QLatin1Char(')');
}

QString TKVAmplStatus::GetUniqueName(bool AShortName)
{
    // Fanless is fixed to false, since no row of the unique tables uses that rule.
    const TAmplNameInputs in{ModuleType(),       SubModuleType(),        HWMajVersion(),
                             HWPCBVersion(),     HWAssemblyVersion(),    IsLaterFrontRevision(), false};
    return AmplComposeName(AmplUniqueBases, AmplUniqueSubNames, in, AShortName);
}

QString TKVAmplStatus::GetModuleUniqueName(std::uint8_t AModuleType)
{
    // A temporary entry that has only its module type set here, so types named by sub-module get
    // the name that belongs to the hardware version of a new entry.
    TKVAmplStatus entry(nullptr, 0);
    entry.FAmplStruc.ModuleType = AModuleType;
    return entry.GetUniqueName(false);
}

// Hides sub-modules 7, 11 and 12 of types 17 and 18 from the name list. The translation of a
// display name to a unique one does not ask this, so the hidden names can still be translated.
bool TKVAmplStatus::IsOfflineSubModuleShown(std::uint8_t AModuleType, std::uint8_t ASubModule)
{
    return !((AModuleType == 17 || AModuleType == 18) && (ASubModule == 7 || ASubModule == 11 || ASubModule == 12));
}

// Goes through fronts 0 to 20 of each type on one scratch entry and appends a name for each front
// that exists. AList is not cleared, and a name occurs twice when two fronts share it.
void TKVAmplStatus::GetModuleDisplayNameList(QStringList& AList)
{
    TKVAmplStatus entry(nullptr, 0);
    for (std::uint8_t type : AmplNamedModuleTypes) {
        entry.FAmplStruc.ModuleType = type;
        bool visited = false;
        for (std::int32_t front = 0; front <= 20; ++front) {
            // A negative result means the type has no such front.
            if (SubModuleOfFront(type, front) < 0)
                continue;
            // Set before the filter below, so a type whose fronts are all hidden does not get the
            // fallback line instead.
            visited = true;
            // The hardware version becomes the bare front number. It must be stored before the
            // sub-module and the name are asked for, as both are taken from the entry.
            entry.FAmplStruc.HWVersion = static_cast<std::uint32_t>(front);
            if (IsOfflineSubModuleShown(type, static_cast<std::uint8_t>(entry.SubModuleType())))
                AList.append(entry.GetDisplayName(false, false));
        }
        // A type without any front still gets one line. Its name is built with the hardware
        // version the types before it left in the entry.
        if (!visited)
            AList.append(entry.GetDisplayName(false, false));
    }
}

// Tries the variants in the order of AmplNamedModuleTypes and returns the unique name of the first
// whose display name is equal. AModuleName must therefore carry the prefix and match exactly,
// including upper and lower case.
QString TKVAmplStatus::GetUniqueNameFromModuleName(const QString& AModuleName)
{
    TKVAmplStatus entry(nullptr, 0);
    for (std::uint8_t type : AmplNamedModuleTypes) {
        entry.FAmplStruc.ModuleType = type;
        for (std::int32_t front = 0; front <= 20; ++front) {
            if (SubModuleOfFront(type, front) < 0)
                continue;
            entry.FAmplStruc.HWVersion = static_cast<std::uint32_t>(front);
            // Display names are not unique: sub-modules 4 and 20 of type 16 both add "+" to the
            // same base, yet their unique names are "STG2-LEMO7" and "STG2-LEMO10+v2". The lowest
            // matching front decides.
            if (entry.GetDisplayName(false, false) == AModuleName)
                return entry.GetUniqueName(false);
        }
        // Once more with the hardware version as the row (or the type before) left it.
        if (entry.GetDisplayName(false, false) == AModuleName)
            return entry.GetUniqueName(false);
    }
    // An empty text tells the caller that no variant has this name.
    return QString();
}

// ---- connector -------------------------------------------------------------------------------

QString TKVAmplStatus::GetConnectorName()
{
    const std::uint8_t type = ModuleType();
    return devices::GetConnectorTypeName(SubModuleType(), type);
}

// Finds the first matching row of the connector table. The measurement code matters only for the
// rows marked ByCode.
void TKVAmplStatus::SetAIConnector(TAIConnector& APC, const QString& AMeasurementCode)
{
    // Set first, so a known module without a matching row, such as type 100, ends with no
    // connector instead of keeping the previous one.
    APC.SetConnAndPinoutType(ctNone, ptNone);
    const std::uint8_t type = ModuleType();
    // Types 7 and 40 have names in the tables above but are not accepted here, so asking for their
    // input connector fails as for an unknown type.
    const bool known = type <= 6 || (type >= 8 && type <= 23) || type == 38 || type == 42 || type == 100;
    if (!known)
        VELMORA_AMPL_FAIL("Unknown module ID");
    const std::int32_t sub = SubModuleType();
    for (const TAmplConnectorRow& row : AmplConnectorTable) {
        if (!AmplConnectorRowMatches(row, type, sub))
            continue;
        // The comparison is exact and case-sensitive. Any code other than "IEPE", an empty one
        // included, gives the voltage pinout.
        if (row.ByCode)
            APC.SetConnAndPinoutType(ctBNC, AMeasurementCode == QLatin1String("IEPE") ? ptBNC_IEPE : ptBNC_VOLTAGE);
        else
            APC.SetConnAndPinoutType(row.Connector, row.Pinout);
        return;
    }
}

bool TKVAmplStatus::Has2PinConnector()
{
    const std::uint8_t type = ModuleType();
    const std::int32_t sub = SubModuleType();
    // Answers from the type and sub-module directly and does not consult AmplConnectorTable, so a
    // new row there has to be considered here separately.
    switch (type) {
    case 1: case 3: case 5: case 10: case 11: case 12: case 15: case 19: case 22: case 23: return true;
    case 13: return sub == 13;
    // In the connector table 13, 18 and 19 are the BNC variants of this type and 17 is the BAN
    // one.
    case 17: return sub == 13 || sub == 17 || sub == 18 || sub == 19;
    // As for type 17, plus sub-module 23, a second BAN variant that is listed for type 18 only.
    case 18: return sub == 13 || sub == 17 || sub == 18 || sub == 19 || sub == 23;
    default: return false;
    }
}

} // namespace velmora::amplifiers
