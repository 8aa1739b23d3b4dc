// The wiring vocabulary (texts and display names of connectors, pinouts and schematics) and the
// names and input connector of a module entry, built without a bus by setting its record.
#include "amplifiers/KVAmplStatus.h"
#include "amplifiers/WireDiagramConstUnit.h"

#include "core/runtime/Exception.h"

#include "support/QtPrinters.h"

#include <gtest/gtest.h>

#include <functional>

namespace velmora::amplifiers {
namespace {

// An entry of module type AType with the packed hardware version AHW (front version in the low byte).
std::unique_ptr<TKVAmplStatus> NamesEntry(std::uint8_t AType, std::uint32_t AHW = 0)
{
    // The record is filled by hand, as there is no bus to read it from; the type and version are
    // written after ClearStatus() so that clearing cannot undo them.
    auto entry = std::make_unique<TKVAmplStatus>(nullptr, 0);
    entry->ClearStatus();
    entry->AmplStrucPtr()->ModuleType = AType;
    // One byte each for major, PCB, assembly and front: 0x02000008 is major 2, PCB 0, assembly 0,
    // front 8.
    entry->AmplStrucPtr()->HWVersion = AHW;
    return entry;
}

// ---- vocabulary --------------------------------------------------------------------------------

TEST(WireVocabulary, EveryValueReadsBackFromItsTextExceptTheSharedTexts)
{
    for (int i = 0; i < ConnectorTypeCount; ++i) {
        const auto value = static_cast<TConnectorType>(i);
        // ctLEMO_1T7 and ctLEMO_1B7 share the text LEMO_1B7, and reading it back gives the 1B
        // value. The text therefore does not keep which of the two was stored.
        const auto expected = value == ctLEMO_1T7 ? ctLEMO_1B7 : value;
        EXPECT_EQ(TAIConnector::StringToConnectorType(TAIConnector::ConnectorTypeToString(value)), expected) << i;
    }
    for (int i = 0; i < PinoutTypeCount; ++i) {
        const auto value = static_cast<TPinoutType>(i);
        // The same holds for one pair of pinouts; ptLEMO_1T7 without the suffix has a text of its
        // own.
        const auto expected = value == ptLEMO_1T7_TAVRENSTG ? ptLEMO_1B7_TAVRENSTG : value;
        EXPECT_EQ(TAIConnector::StringToPinoutType(TAIConnector::PinoutTypeToString(value)), expected) << i;
    }
    for (int i = 0; i < SchematicTypeCount; ++i) {
        const auto value = static_cast<TSchematicType>(i);
        EXPECT_EQ(TWireSchematic::StringToWireSchematic(TWireSchematic::WireSchematicToString(value)), value) << i;
        // Only ordinal 0 may read "NONE", which is also the answer for a value beyond the table.
        if (i > 0) {
            EXPECT_NE(TWireSchematic::WireSchematicToString(value), QStringLiteral("NONE")) << i;
        }
    }
}

TEST(WireVocabulary, TextsOrdinalsAndDisplayNamesOfTheTables)
{
    // The last ordinal of each table has its text; one beyond reads "NONE" (the tables hold 53, 75, 239).
    EXPECT_EQ(TAIConnector::ConnectorTypeToString(static_cast<TConnectorType>(52)), QStringLiteral("M8_4PIN"));
    EXPECT_EQ(TAIConnector::ConnectorTypeToString(static_cast<TConnectorType>(53)), QStringLiteral("NONE"));
    EXPECT_EQ(TAIConnector::GetDisplayNameFromConnector(static_cast<TConnectorType>(52)), QStringLiteral("M8 4-pin (male)"));
    // Beyond the table the display name is empty and not "NONE", so the two lookups differ in how
    // they report an unknown value.
    EXPECT_EQ(TAIConnector::GetDisplayNameFromConnector(static_cast<TConnectorType>(53)), QString());
    EXPECT_EQ(TAIConnector::PinoutTypeToString(static_cast<TPinoutType>(74)), QStringLiteral("TERMBLOCK_24P24P"));
    EXPECT_EQ(TAIConnector::PinoutTypeToString(static_cast<TPinoutType>(75)), QStringLiteral("NONE"));
    EXPECT_EQ(TWireSchematic::WireSchematicToString(static_cast<TSchematicType>(238)),
              QStringLiteral("BRIDGE_QUARTER_4W_SSN_SIN_INN_INTSEP"));
    EXPECT_EQ(TWireSchematic::WireSchematicToString(static_cast<TSchematicType>(239)), QStringLiteral("NONE"));

    const struct {
        TConnectorType Value;
        // The ordinals are pinned as well as the texts: a value put into the middle of the
        // enumeration would move the later ones.
        int Ordinal;
        const char* Text;
        // The display name is independent of the text and may be empty for a known connector, as
        // for ctST. For ctLEMO_1T7 it says 1T although the shared text says 1B.
        const char* Display;
    } connectors[] = {
        {ctNone, 0, "NONE", ""},
        {ctBAN_BLUE, 6, "BAN_BLUE", "Banana (female)"},
        {ctST, 7, "ST_2", ""},
        {ctLEMO_1T7, 23, "LEMO_1B7", "Lemo 1T 7-pin (female)"},
        {ctLEMO_1T10f, 25, "LEMO_1T10f", ""},
        {ctTERMBLOCK_9_ROTATED, 40, "TERMBLOCK_9_ROTATED", "Terminal block 9-pin (male)"},
    };
    for (const auto& c : connectors) {
        SCOPED_TRACE(c.Text);
        EXPECT_EQ(static_cast<int>(c.Value), c.Ordinal);
        TAIConnector connector;
        connector.SetConnAndPinoutType(c.Value, ptNone);
        EXPECT_EQ(connector.ConnectorName(), QLatin1String(c.Text));
        EXPECT_EQ(connector.DisplayName(), QString::fromUtf8(c.Display));
    }

    const struct {
        TPinoutType Value;
        int Ordinal;
        // Texts do not follow the names of the values: ptST_HV is ST_2_HV and ptLEMO_1B3_CHG is
        // LEMO_1B3_CHARGE. They have to be looked up, not derived from the name.
        const char* Text;
    } pinouts[] = {
        {ptDSUB_37_PELMIRACC_VOLTAGE, 14, "DSUB_37_ACC_VOLTAGE"}, {ptST_HV, 19, "ST_2_HV"},
        {ptLEMO_1B3_CHG, 34, "LEMO_1B3_CHARGE"},                  {ptLEMO_1T7_TAVRENSTG, 39, "LEMO_1B7_TAVRENSTG"},
        {ptLEMO_1T7, 40, "LEMO_1T7"},
    };
    for (const auto& p : pinouts) {
        EXPECT_EQ(static_cast<int>(p.Value), p.Ordinal) << p.Text;
        EXPECT_EQ(TAIConnector::PinoutTypeToString(p.Value), QLatin1String(p.Text));
    }

    const struct {
        TSchematicType Value;
        int Ordinal;
        const char* Text;
    } schematics[] = {
        {stCustom, 1, "CUSTOM"},
        {stPOT_3W_INP_INNX_EXTSE_RX, 4, "POTENTIOMETER_3W_INP_INNX_RX_EXTSE"},
        {stCH, 17, "CHARGE"},
        {stVOL_SINGLE_NOGND, 31, "VOLTAGE_SINGLE_NOGND"},
        {stTH_K, 63, "TH_K"},
        {stMEMS_3AXIS_W_Pitch, 117, "MEMS_3AXIS_W_PITCH"},
        {stASI2_INPUT_CONNECTED, 198, "ASI2_SENSOR"},
    };
    for (const auto& s : schematics) {
        EXPECT_EQ(static_cast<int>(s.Value), s.Ordinal) << s.Text;
        EXPECT_EQ(TWireSchematic::WireSchematicToString(s.Value), QLatin1String(s.Text));
    }
}

TEST(WireVocabulary, TextToValueIsExactAndCaseSensitive)
{
    EXPECT_EQ(TAIConnector::StringToConnectorType(QStringLiteral("LEMO_1B7")), ctLEMO_1B7);
    // A different case or a trailing space gives the none value, not an error; nothing is trimmed
    // or folded.
    EXPECT_EQ(TAIConnector::StringToConnectorType(QStringLiteral("lemo_1b7")), ctNone);
    EXPECT_EQ(TAIConnector::StringToConnectorType(QStringLiteral("LEMO_1B7 ")), ctNone);
    EXPECT_EQ(TAIConnector::StringToPinoutType(QString()), ptNone);
    EXPECT_EQ(TAIConnector::StringToPinoutType(QStringLiteral("LEMO_1B7_TAVRENSTG")), ptLEMO_1B7_TAVRENSTG);
    EXPECT_EQ(TAIConnector::StringToPinoutType(QStringLiteral("ST_2_HV")), ptST_HV);
    // The name of the value is not its text: stASI2_INPUT_CONNECTED is found under ASI2_SENSOR.
    EXPECT_EQ(TWireSchematic::StringToWireSchematic(QStringLiteral("ASI2_INPUT_CONNECTED")), stNone);
    EXPECT_EQ(TWireSchematic::StringToWireSchematic(QStringLiteral("ASI2_SENSOR")), stASI2_INPUT_CONNECTED);

    const TAIConnector fresh;
    EXPECT_EQ(fresh.ConnectorType(), ctNone);
    EXPECT_EQ(fresh.PinoutType(), ptNone);
    EXPECT_EQ(fresh.PinoutName(), QStringLiteral("NONE"));
}

TEST(WireVocabulary, ASchematicFromTextIsKnownOrCustom)
{
    const struct {
        const char* Text;
        TSchematicType Type;
        // What Schematic() gives back: the free text of a custom schematic. It is empty for a
        // known one, and also for CUSTOM, which is itself a known text and leaves nothing to keep.
        // NONE is kept as free text, so it leads to stCustom here and not to stNone.
        const char* Custom;
    } cases[] = {
        {"TH_K", stTH_K, ""},
        {"NONE", stCustom, "NONE"},
        {"", stCustom, ""},
        {"two wires, twisted", stCustom, "two wires, twisted"},
        {"th_k", stCustom, "th_k"},
        {"CUSTOM", stCustom, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Text);
        const TWireSchematic s = TWireSchematic::WithSchematic(QString::fromUtf8(c.Text));
        EXPECT_EQ(s.SchematicType(), c.Type);
        EXPECT_EQ(s.Schematic(), QString::fromUtf8(c.Custom));
        EXPECT_EQ(s.IsCustomSchematic(), c.Type == stCustom);
        // The constructor has to take a text in the same way as WithSchematic().
        const TWireSchematic constructed(QString::fromUtf8(c.Text));
        EXPECT_EQ(constructed.SchematicType(), c.Type);
        EXPECT_EQ(constructed.Schematic(), QString::fromUtf8(c.Custom));
    }
    // Choosing the custom type by its value leaves the text empty.
    const TWireSchematic typed = TWireSchematic::WithSchematicType(stCustom);
    EXPECT_TRUE(typed.IsCustomSchematic());
    EXPECT_TRUE(typed.Schematic().isEmpty());
}

// ---- names -------------------------------------------------------------------------------------

TEST(AmplNames, DisplayAndUniqueNamesOfTheVariants)
{
    const struct {
        std::uint8_t Type;
        // Which byte matters depends on the type. For type 3 it is the PCB byte, 5 giving
        // ORBEN-HVv2 and 4 ORBEN-HV; for type 15 the assembly byte, 1 to 5 giving no suffix, v2,
        // v3, v2, v3; for type 16 the major byte, 1 giving STGv2 and 2 STGv3. The front byte adds
        // the connector part.
        std::uint32_t HW; // packed: major, PCB, assembly, front
        const char* Display;
        // The unique name leaves out the hardware revision for types 3, 15 and 17: ORBEN-HV and
        // ORBEN-HVv2 both have ORBEN-HV. It can be empty for a variant that has a display name, as
        // type 42 with front 19.
        const char* Unique;
    } cases[] = {
        {8, 3, "ORBEN-STGMv2+DB", "ORBEN-STG-S+DB"},
        {3, 0x00050000, "ORBEN-HVv2", "ORBEN-HV"},
        {3, 0x00040000, "ORBEN-HV", "ORBEN-HV"},
        {3, 0x00050001, "ORBEN-HVv2-ST", "ORBEN-HV-ST"},
        {15, 0x00000100, "ORBEN-HS-HV", "ORBEN-HS-HV"},
        {15, 0x00000200, "ORBEN-HS-HVv2", "ORBEN-HS-HV"},
        {15, 0x00000300, "ORBEN-HS-HVv3", "ORBEN-HS-HV"},
        {15, 0x00000400, "ORBEN-HS-HVv2", "ORBEN-HS-HV"},
        {15, 0x00000500, "ORBEN-HS-HVv3", "ORBEN-HS-HV"},
        {42, 13, "ORBEN-STGv4", "ORBEN-STGv4"},
        {42, 0, "ORBEN-UNI", "ORBEN-UNI"},
        {42, 19, "ORBEN-UNI-L2B10f+", ""},
        {42, 9, "ORBEN-UNI+", "ORBEN-UNI-LEMO10+v2"},
        {42, 14, "ORBEN-STGv4+", "ORBEN-STGv4-LEMO10+v2"},
        {16, 0x01000000, "ORBEN-STGv2", "ORBEN-STG2"},
        {16, 0x02000008, "ORBEN-STGv3-L1B7f+", "ORBEN-STG2-LEMO7v2+"},
        {17, 0x00050001, "ORBEN-HS-LV-L1B7f+", "ORBEN-HS-LV+"},
        {17, 0x00060001, "ORBEN-HS-LVv2-L1B7f+", "ORBEN-HS-LV+"},
        {18, 11, "ORBEN-LVv2-BAN+", "ORBEN-LV2-BAN+"},
        {2, 0, "ORBEN-MUL", "ORBEN-MUL"},
        {9, 7, "ORBEN-HD-STGS-L0B7f", "ORBEN-HD-STGS-L0B7f"},
        {10, 0, "ORBEN-HS-ACC", "ORBEN-HS-ACC"},
        {11, 0, "ORBEN-HS-ACC+", "ORBEN-HS-ACC-CNT"},
        {100, 0, "ORBEN-PT", "ORBEN-PT"},
        {0, 0, "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "type " << int(c.Type) << " hw " << std::hex << c.HW);
        auto entry = NamesEntry(c.Type, c.HW);
        EXPECT_EQ(entry->GetDisplayName(false, false), QLatin1String(c.Display));
        EXPECT_EQ(entry->GetUniqueName(false), QLatin1String(c.Unique));
        // The short forms are the same names without the family prefix.
        EXPECT_EQ(entry->GetDisplayName(true, false), QString::fromLatin1(c.Display).remove(QStringLiteral("ORBEN-")));
        EXPECT_EQ(entry->GetUniqueName(true), QString::fromLatin1(c.Unique).remove(QStringLiteral("ORBEN-")));
    }

    // The second argument asks for the fanless name: front 3 of type 8 turns from STGMv2+DB into
    // STGS+DB.
    auto stgs = NamesEntry(8, 3);
    EXPECT_EQ(stgs->GetDisplayName(false, true), QStringLiteral("ORBEN-STGS+DB"));
    EXPECT_EQ(stgs->GetDisplayName(true, true), QStringLiteral("STGS+DB"));
    auto fanlessOther = NamesEntry(16, 0);
    EXPECT_EQ(fanlessOther->GetDisplayName(false, true), QStringLiteral("ORBEN-STGv2")) << "only type 8 has a fanless name";
}

TEST(AmplNames, UnknownModuleTypesFailAndTheLongNameCarriesTheSerial)
{
    // Both name lookups have to fail for these types. They are wrapped as functions so that one
    // try block serves the two.
    for (std::uint8_t type : {std::uint8_t(24), std::uint8_t(39), std::uint8_t(41), std::uint8_t(200)}) {
        SCOPED_TRACE(int(type));
        auto entry = NamesEntry(type);
        for (const auto& call : {std::function<void()>([&] { entry->GetDisplayName(false, false); }),
                                 std::function<void()>([&] { entry->GetUniqueName(true); })}) {
            // Caught by hand rather than with EXPECT_THROW, because the start of the message is
            // checked too; the line after the call is reached only when nothing was thrown.
            try {
                call();
                ADD_FAILURE() << "no failure";
            } catch (const core::EAssertionFailed& e) {
                EXPECT_TRUE(QString(e.Message()).startsWith(QStringLiteral("Unknown module ID"))) << e.Message().toStdString();
            }
        }
    }

    auto entry = NamesEntry(10);
    // A cleared record has no serial number, and then the brackets are left out as well.
    EXPECT_EQ(entry->GetLongDisplayName(), QStringLiteral("ORBEN-HS-ACC"));
    entry->SetSerialNumber(QStringLiteral("00001A2B"));
    EXPECT_EQ(entry->GetLongDisplayName(), QStringLiteral("ORBEN-HS-ACC (00001A2B)"));
}

TEST(AmplNames, ClassFunctionsOverAllVariants)
{
    EXPECT_EQ(TKVAmplStatus::GetModuleUniqueName(10), QStringLiteral("ORBEN-HS-ACC"));
    EXPECT_EQ(TKVAmplStatus::GetModuleUniqueName(4), QStringLiteral("ORBEN-STG"));
    EXPECT_EQ(TKVAmplStatus::GetModuleUniqueName(42), QStringLiteral("ORBEN-UNI"));
    EXPECT_THROW(TKVAmplStatus::GetModuleUniqueName(99), core::EAssertionFailed);

    // Takes a display name and gives the unique name of the variant that has it: LVv2 becomes LV2.
    // An unknown name, or one in other capitals, gives an empty string, while the unknown type
    // number above throws.
    EXPECT_EQ(TKVAmplStatus::GetUniqueNameFromModuleName(QStringLiteral("ORBEN-LVv2-BAN+")), QStringLiteral("ORBEN-LV2-BAN+"));
    EXPECT_EQ(TKVAmplStatus::GetUniqueNameFromModuleName(QStringLiteral("ORBEN-STGv4")), QStringLiteral("ORBEN-STGv4"));
    EXPECT_EQ(TKVAmplStatus::GetUniqueNameFromModuleName(QStringLiteral("ORBEN-HS-HV")), QStringLiteral("ORBEN-HS-HV"));
    EXPECT_EQ(TKVAmplStatus::GetUniqueNameFromModuleName(QStringLiteral("ORBEN-ACC")), QStringLiteral("ORBEN-ACC"));
    EXPECT_EQ(TKVAmplStatus::GetUniqueNameFromModuleName(QStringLiteral("ORBEN-NOSUCH")), QString());
    EXPECT_EQ(TKVAmplStatus::GetUniqueNameFromModuleName(QStringLiteral("orben-acc")), QString());

    // The names are appended to what the list already holds.
    QStringList list{QStringLiteral("kept")};
    TKVAmplStatus::GetModuleDisplayNameList(list);
    ASSERT_FALSE(list.isEmpty());
    EXPECT_EQ(list.first(), QStringLiteral("kept"));
    // 103 front variants of the 14 types with sub-modules, less the 6 hidden ones, and 10 types once.
    EXPECT_EQ(list.size(), 1 + 113);
    // 113 is 103 + 10, the six hidden variants being already left out of the 103; the 1 is the
    // entry put in before the call, which is why the module names begin at index 1.
    EXPECT_EQ(list.value(1), QStringLiteral("ORBEN-ACC"));
    EXPECT_EQ(list.value(2), QStringLiteral("ORBEN-MUL")) << "type 2, front version 0";
    EXPECT_EQ(list.count(QStringLiteral("ORBEN-ACC")), 1);
    EXPECT_EQ(list.count(QStringLiteral("ORBEN-STGv4")), 1);
    EXPECT_EQ(list.count(QStringLiteral("ORBEN-LVv2-BAN+")), 1);
    for (const char* hidden : {"ORBEN-HS-LV-L2B7f", "ORBEN-HS-LV-L2B10f", "ORBEN-HS-LV-L2B10f+", "ORBEN-LVv2-L2B7f",
                               "ORBEN-LVv2-L2B10f", "ORBEN-LVv2-L2B10f+"})
        EXPECT_FALSE(list.contains(QLatin1String(hidden))) << hidden;
    // A module type can have a name without being offered here: type 100 is ORBEN-PT in the name
    // table above.
    for (const char* absent : {"ORBEN-AO", "ORBEN-AO1", "ORBEN-PT"})
        EXPECT_FALSE(list.contains(QLatin1String(absent))) << absent;

    // Hiding depends on both arguments together: 12 is hidden for type 18 and shown for type 16.
    EXPECT_FALSE(TKVAmplStatus::IsOfflineSubModuleShown(18, 12));
    EXPECT_TRUE(TKVAmplStatus::IsOfflineSubModuleShown(16, 12));
}

// ---- connector ---------------------------------------------------------------------------------

TEST(AmplConnector, InputConnectorByTypeSubModuleAndCode)
{
    const struct {
        std::uint8_t Type;
        // The front version, which is not the sub-module number: front 8 of type 2 is sub-module
        // 10, and front 10 of types 17 and 18 is sub-module 20 for both.
        std::uint32_t HW;
        // Chooses the pinout where one connector serves several uses: type 12 stays on ctBNC, but
        // IEPE gives ptBNC_IEPE and VOLTAGE gives ptBNC_VOLTAGE.
        const char* Code;
        TConnectorType Connector;
        TPinoutType Pinout;
    } cases[] = {
        {12, 1, "IEPE", ctBNC, ptBNC_IEPE},          // sub-module 14
        {12, 1, "VOLTAGE", ctBNC, ptBNC_VOLTAGE},
        {1, 0, "IEPE", ctBNC, ptBNC_IEPE},
        {23, 0, "", ctBNC, ptBNC_VOLTAGE},
        {0, 0, "IEPE", ctNone, ptNone},
        {100, 0, "", ctNone, ptNone},
        {3, 1, "", ctST, ptST_HV},                   // sub-module 33
        {2, 8, "", ctLEMO_2B16, ptLEMO_2B16},        // sub-module 10
        {9, 7, "", ctLEMO_0B7, ptLEMO_0B7},          // sub-module 32
        {13, 0, "", ctDSUB_9, ptDSUB_9_HD_LV},
        {16, 7, "", ctLEMO_1B7, ptLEMO_1B7},         // sub-module 16
        {42, 18, "", ctBAN_BLUE, ptBAN_LV},          // sub-module 17
        {42, 20, "", ctLEMO_1B10, ptLEMO_1B10},      // sub-module 34
        {17, 10, "", ctDSUB_9, ptDSUB_9},            // sub-module 20
        {18, 10, "", ctDSUB_9, ptDSUB_9_LV},         // sub-module 20
        {18, 11, "", ctBAN_BLUE, ptBAN_LV},          // sub-module 23
        {21, 1, "", ctLEMO_2B10, ptLEMO_2B10_S},     // sub-module 12
        {38, 0, "", ctLEMO_1B7, ptLEMO_1B7_ZED200},
        {6, 0, "", ctDSUB_9, ptDSUB_9_LV},
        {15, 0, "", ctBAN_RED, ptBAN_HV},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "type " << int(c.Type) << " front " << c.HW);
        auto entry = NamesEntry(c.Type, c.HW);
        TAIConnector connector;
        connector.SetConnAndPinoutType(ctTH, ptTH); // replaced, not kept
        // Types 0 and 100 have no input connector; since the connector was filled before, their
        // ctNone shows that this call wrote it.
        entry->SetAIConnector(connector, QLatin1String(c.Code));
        EXPECT_EQ(connector.ConnectorType(), c.Connector);
        EXPECT_EQ(connector.PinoutType(), c.Pinout);
    }

    // These types fail with the message of an unknown module, even 7 and 40, for which the listing
    // tests expect lines.
    for (std::uint8_t type : {std::uint8_t(7), std::uint8_t(40), std::uint8_t(200)}) {
        SCOPED_TRACE(int(type));
        auto entry = NamesEntry(type);
        TAIConnector connector;
        connector.SetConnAndPinoutType(ctBNC, ptBNC_IEPE);
        try {
            entry->SetAIConnector(connector, QStringLiteral("IEPE"));
            ADD_FAILURE() << "no failure";
        } catch (const core::EAssertionFailed& e) {
            EXPECT_TRUE(QString(e.Message()).startsWith(QStringLiteral("Unknown module ID"))) << e.Message().toStdString();
        }
        // The connector is set to none although the call failed, so a caller that catches the
        // exception does not find the old BNC values.
        EXPECT_EQ(connector.ConnectorType(), ctNone);
        EXPECT_EQ(connector.PinoutType(), ptNone);
    }
}

TEST(AmplConnector, TwoPinConnectorAndConnectorName)
{
    const struct {
        std::uint8_t Type;
        std::uint32_t HW;
        // Not to be derived from the name: types 1 and 20 are both BNC, but only type 1 counts as
        // two-pin. Within a type the front version can decide, as type 13 has BNC with front 1 and
        // DSUB9 with front 0.
        bool TwoPin;
        // The name can differ from the connector value: type 12 with front 1 is TNC here, while
        // SetAIConnector() gives ctBNC for it.
        const char* Name;
    } cases[] = {
        {1, 0, true, "BNC"},
        {12, 1, true, "TNC"},           // sub-module 14
        {20, 0, false, "BNC"},
        {13, 1, true, "BNC"},           // sub-module 13
        {13, 0, false, "DSUB9"},        // sub-module 2
        {17, 5, true, "BNC"},           // sub-module 13
        {17, 0, false, "DSUB9"},
        {18, 11, true, "Banana+CNT"},   // sub-module 23
        {42, 20, false, "Lemo10(1B)+CNT"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "type " << int(c.Type) << " front " << c.HW);
        auto entry = NamesEntry(c.Type, c.HW);
        EXPECT_EQ(entry->Has2PinConnector(), c.TwoPin);
        EXPECT_EQ(entry->GetConnectorName(), QLatin1String(c.Name));
    }
}

} // namespace
} // namespace velmora::amplifiers
