// Definition routines of the maker's own templates (manufacturer 106) other than the adapter
// template: the frequency response table (2), the obsolete additional properties (3, with the
// conversion of its version 0), sensor ID and sensor header (4, 5), the amplifier, sensor and channel
// properties (6, 7, 11), the basic JWQ adapter (8) and the calibration capacitor (9). Templates 2, 6,
// 7 and 11 are described as TDL, so their select cases run inside their loops with the nesting level
// of the list; 3 and 5 are read without loops and refuse stored versions they do not know.
#include "teds/TedsTemplateDefs.h"

#include "teds/Template.h"
#include "teds/TedsTemplateConsts.h"

#include <cmath>
#include <functional>
#include <string>

namespace velmora::teds {

namespace {

// Adds the records of the maker's templates to a TTemplate, in the order in which the routines
// call Record and Select. A select yields a case number that decides which records follow: Select
// hands it to a callback at a nesting level, MakerPlainSelect returns it for an ordinary if. The
// two group classes bundle runs of records that several branches share, one for template 6 with
// its precision flag, one for template 3 with its version flag. Moving a call moves the stored
// field, so the order of calls is part of the format.
#define MAKER_ENUM(NAME) (&TTdlEnumLists::NAME)

constexpr std::uint8_t KMakerID = KTedsAccessID;
constexpr std::uint8_t KMakerCAL = KTedsAccessCAL;
constexpr std::uint8_t KMakerUSR = KTedsAccessUSR;
// Used here for records of 0 bits, whose start value is the constant itself and which take no room
// in the stored data.
constexpr std::uint8_t KMakerInternal = KTedsAccessInternal;

// A text of one of the three character sizes of KVStringTypeEnum / KVStringType2Enum.
std::uint8_t MakerStringType(int ASize)
{
    // Callers on KVStringTypeEnum pass the case less 1, because its case 0 holds no text; callers
    // on KVStringType2Enum pass the case as it is.
    switch (ASize) {
    case 0: return tdtString5;
    case 1: return tdtString7;
    default: return tdtString16;
    }
}

// A select case without its TDL loop (templates 3 and 10 are never described).
int MakerPlainSelect(TTemplateDefiner& ADef, const char* AID, const char* ADescription, int ANoOfBits,
                     std::uint8_t AAccessLevel, TAStringList TTdlEnumLists::*AEnum, int ADefaultCase)
{
    // The member pointer from MAKER_ENUM is resolved against the shared lists here. The chosen
    // case goes straight back to the caller, which has to add the records of that case next.
    return ADef.Template().AddSelectCase(TedsDefText(AID), TedsDefText(ADescription), ANoOfBits, AAccessLevel,
                                         &(TdlEnumLists().*AEnum), ADefaultCase);
}

// ---------------------------------------------------------------------------------------------
// Template 6: the groups of the amplifier properties. A numeric setting is a 32-bit Single under
// full precision, else its compact coding.

class TMakerAmplGroups {
public:
    explicit TMakerAmplGroups(TTemplateDefiner& ADef) : FDef(ADef) {}

    // Set by the first select of template 6 before a group runs; Number reads it at the moment of
    // the call, so a later change affects just the records added afterwards.
    bool Full = false;

    // Adds one record in either coding. Full precision drops the compact start and step and puts
    // AFullDefault in the start position; AFullDescription and AFullAccess let the two codings
    // differ in text and access level. A compact ConRes record holds a code n for start + n *
    // step, so 16 bits with start 0 and step 0.001 hold 5 V as n = 5000.
    void Number(const char* AID, const char* ADescription, std::uint8_t ACompactType, int ACompactBits,
                double AStart, double AStep, const char* AUnit, double AFullDefault = 0,
                const char* AFullDescription = nullptr, std::uint8_t AAccess = KMakerUSR,
                std::uint8_t AFullAccess = KMakerUSR)
    {
        if (Full)
            FDef.Record(AID, AFullDescription ? AFullDescription : ADescription, tdtSingle, 32, AFullDefault, 0,
                        AFullAccess, AUnit);
        else
            FDef.Record(AID, ADescription, ACompactType, ACompactBits, AStart, AStep, AAccess, AUnit);
    }

    void CodeText(const char* AID, const char* ADescription)
    {
        // The 4 is the width of the length field, not of the text: up to 15 characters of 7 bits
        // follow it.
        FDef.Record(AID, ADescription, tdtString7, 4, 0, 0, KMakerUSR);
    }

    void Range(const char* AUnit, std::uint8_t ALevel)
    {
        // The limits are added through Record and not Number, so they are 32-bit Singles in both
        // precisions. Case 1 holds one value for both signs, case 2 a lower and an upper one, and
        // the bivane flag follows either; another case ends after the select.
        FDef.Select(ALevel, "KV_SELECTCASE:User Range", "User Range", 2, KMakerUSR, MAKER_ENUM(KVRangeEnum), 0,
                    [&](int ACase) {
                        if (ACase == 1) {
                            FDef.Record("%MDEF_RangeBipolarValue", "Range bipolar value", tdtSingle, 32, 0, 0,
                                        KMakerUSR, AUnit);
                            Bivane();
                        } else if (ACase == 2) {
                            FDef.Record("%MDEF_RangeFromValue", "Range from value", tdtSingle, 32, 0, 0, KMakerUSR,
                                        AUnit);
                            FDef.Record("%MDEF_RangeToValue", "Range to value", tdtSingle, 32, 0, 0, KMakerUSR, AUnit);
                            Bivane();
                        }
                    });
    }

    void LPFilter(std::uint8_t ALevel)
    {
        // Case 1 holds the frequency alone; case 2 holds filter type, frequency and order, in that
        // sequence. The inner select runs one level deeper, because it lies within the outer
        // select's loop.
        FDef.Select(ALevel, "KV_SELECTCASE:User LP filter", "User LP Filter", 2, KMakerUSR, MAKER_ENUM(KVYesNoAdvEnum),
                    0, [&](int ACase) {
                        if (ACase == 1) {
                            Number("%MDEF_LPFilterValue", "LP Filter value", tdtUnInt, 25, 1, 0, "Hz", 1);
                        } else if (ACase == 2) {
                            FDef.Select(ALevel + 1, "KV_SELECTCASE:%MDEF_LP filter type", "User LP Filter type", 3,
                                        KMakerUSR, MAKER_ENUM(KVLPFiltTypeEnum), 0, [&](int AType) {
                                            if (AType == 1)
                                                CodeText("%MDEF_LPCustomFilterType", "LP custom filter type code");
                                        });
                            Number("%MDEF_LPFilterValue", "LP Filter value ", tdtUnInt, 25, 1, 0, "Hz", 1,
                                   "LP Filter value");
                            // The order is a count and keeps its 5 bits under full precision too.
                            FDef.Record("%MDEF_LPFilterOrder", "LP Filter order", tdtUnInt, 5, 0, 0, KMakerUSR);
                        }
                    });
    }

    void HPFilter(std::uint8_t ALevel)
    {
        FDef.Select(ALevel, "KV_SELECTCASE:User HP filter", "User Coupling (AC-HP Filter)", 2, KMakerUSR,
                    MAKER_ENUM(KVACDCCouplingEnum), 0, [&](int ACase) {
                        // Cases 0 and 1 add no record. Case 3 wraps the same frequency as case 2
                        // between a filter type and a filter order.
                        if (ACase == 2) {
                            HPValue();
                        } else if (ACase == 3) {
                            FDef.Select(ALevel + 1, "KV_SELECTCASE:%MDEF_HP filter type", "User HP Filter type", 3,
                                        KMakerUSR, MAKER_ENUM(KVHPFiltTypeEnum), 0, [&](int AType) {
                                            if (AType == 1)
                                                CodeText("%MDEF_HPCustomFilterType", "HP custom filter type code");
                                        });
                            HPValue();
                            FDef.Record("%MDEF_HPFilterOrder", "HP Filter order", tdtUnInt, 5, 0, 0, KMakerUSR);
                        }
                    });
    }

    void Excitation(bool ABridge, std::uint8_t ALevel)
    {
        // Groups below a bridge excitation depend on the excitation case, since it fixes the unit
        // of offset and range: V/V for cases 0, 1 and 3, mV/mA for case 2. They are therefore
        // added inside this select, and a caller passing ABridge as true must not add a range of
        // its own.
        FDef.Select(ALevel, "KV_SELECTCASE:User Excitation", "User Excitation", 2, KMakerUSR,
                    MAKER_ENUM(KVExcitationTypeEnum), 0, [&](int ACase) {
                        const std::uint8_t inner = ALevel + 1;
                        switch (ACase) {
                        case 0:
                            if (ABridge)
                                DCBridge("V/V", inner);
                            break;
                        case 1:
                            Number("%ExciteAmplNom", "Nominal excitation value", tdtConRes, 16, 0, 0.001, "V");
                            if (ABridge)
                                DCBridge("V/V", inner);
                            break;
                        case 2:
                            Number("%ExciteAmplNom", "Nominal Excitation value", tdtConRes, 16, 0.01, 0.01, "mA", 0.01);
                            if (ABridge)
                                DCBridge("mV/mA", inner);
                            break;
                        case 3:
                            Number("%ExciteAmplNom", "Nominal Excitation value", tdtConRes, 9, 0.1, 0.1, "V rms");
                            // The frequency has a different access level in each coding: KMakerID
                            // compact, KMakerUSR under full precision. nullptr keeps the same
                            // description for both.
                            Number("%ExciteFreqNom", "Nominal Excitation Frequency", tdtConRes, 12, 1, 10, "Hz", 0,
                                   nullptr, KMakerID, KMakerUSR);
                            if (ABridge) {
                                ACBridgeInput(inner);
                                BridgeShunt(inner);
                                GageOffset("V/V", inner);
                                Range("V/V", inner);
                            }
                            break;
                        default:
                            break;
                        }
                    });
    }

    void CurrentInput(std::uint8_t ALevel)
    {
        // Cases 0 and 3 add no record. Case 1 adds a custom code after the loop flag and case 4 a
        // shunt, whose own select lies one level deeper.
        FDef.Select(ALevel, "KV_SELECTCASE:%MDEF_Current input type", "User Input type", 3, KMakerUSR,
                    MAKER_ENUM(KVCurrentType2Enum), 0, [&](int ACase) {
                        if (ACase == 1) {
                            CurrentLoop();
                            CodeText("%MDEF_CustomInputType", " Input type custom code");
                        } else if (ACase == 2) {
                            CurrentLoop();
                        } else if (ACase == 4) {
                            CurrentLoop();
                            ExternalShunt(ALevel + 1);
                        }
                    });
    }

    void VoltageInput(std::uint8_t ALevel)
    {
        FDef.Select(ALevel, "KV_SELECTCASE:%MDEF_Voltage input type", "User Input type", 2, KMakerUSR,
                    MAKER_ENUM(KVVoltInTypeEnum), 0, [&](int ACase) {
                        if (ACase == 1)
                            CodeText("%MDEF_CustomInputType", "Input type custom code");
                    });
    }

    void IEPE(std::uint8_t ALevel)
    {
        // The current is stored when the select says yes. Its 14 bits count steps of 0.01 mA from
        // 0.01, so 4 mA is n = 399.
        FDef.Select(ALevel, "KV_SELECTCASE:User IEPE excitation current", "User excitation current", 1, KMakerUSR,
                    MAKER_ENUM(YesNoEnum), 0, [&](int ACase) {
                        if (ACase == 1)
                            Number("%MDEF_IEPEValue", "IEPE current", tdtConRes, 14, 0.01, 0.01, "mA");
                    });
    }

    void TemperatureInput(std::uint8_t ALevel)
    {
        // The two sensor families have enumerations of their own with different widths, 3 bits for
        // case 2 and 4 bits for case 3; case 1 takes a free code text.
        FDef.Select(ALevel, "KV_SELECTCASE:Temperature Input Type", "User Temperature input type", 2, KMakerUSR,
                    MAKER_ENUM(KVTempInputTypeEnum), 0, [&](int ACase) {
                        if (ACase == 1)
                            CodeText("%MDEF_CustomInputType", "Custom type code");
                        else if (ACase == 2)
                            FDef.Record("%MDEF_PTInputType", "PT input type", tdtEnumerate, 3, 0, 0, KMakerUSR, "",
                                        MAKER_ENUM(KVPTInputTypeEnum));
                        else if (ACase == 3)
                            FDef.Record("%MDEF_THInputType", "Thermo couple input type", tdtEnumerate, 4, 0, 0,
                                        KMakerUSR, "", MAKER_ENUM(KVThermInputTypeEnum));
                    });
    }

    void CommonInput(std::uint8_t ALevel)
    {
        FDef.Select(ALevel, "KV_SELECTCASE:Common Input Type", "User Input type", 2, KMakerUSR, MAKER_ENUM(YesNoEnum),
                    0, [&](int ACase) {
                        if (ACase == 1)
                            CodeText("%MDEF_CustomInputType", "Custom type code");
                    });
    }

private:
    void Bivane()
    {
        FDef.Record("%MDEF_RangeBivane", "Range Bivane", tdtEnumerate, 1, 0, 0, KMakerUSR, "", MAKER_ENUM(YesNoEnum));
    }

    void HPValue()
    {
        // Shared by both coupling cases that carry a frequency, so their coding cannot drift
        // apart. The 18 bits count steps of 0.001 Hz from 0.001: 0.5 Hz is n = 499.
        Number("%MDEF_HPFilterValue", "HP Filter value", tdtConRes, 18, 0.001, 0.001, "Hz");
    }

    void DCBridge(const char* AUnit, std::uint8_t ALevel)
    {
        BridgeInput(ALevel);
        BridgeShunt(ALevel);
        GageOffset(AUnit, ALevel);
        Range(AUnit, ALevel);
    }

    void BridgeWireCount()
    {
        FDef.Record("%MDEF_BridgeWireCount", "Bridge wire", tdtEnumerate, 3, 0, 0, KMakerUSR, "",
                    MAKER_ENUM(KVBridgeWireEnum));
    }

    void SensorImpedance()
    {
        // Steps of 0.1 Ohm from 1: a 350 Ohm element is n = 3490.
        Number("%SensorImped", "Bridge element impendace", tdtConRes, 18, 1, 0.1, "Ohm");
    }

    void BridgeInput(std::uint8_t ALevel)
    {
        FDef.Select(ALevel, "KV_SELECTCASE:%MDEF_Bridge input type", "User Bridge Input", 2, KMakerUSR,
                    MAKER_ENUM(KVBridgeType2Enum), 0, [&](int ACase) {
                        if (ACase >= 1) {
                            BridgeWireCount();
                            SensorImpedance();
                        }
                    });
    }

    void ACBridgeInput(std::uint8_t ALevel)
    {
        FDef.Select(ALevel, "KV_SELECTCASE:%MDEF_Bridge input type", "User Bridge Input", 3, KMakerUSR,
                    MAKER_ENUM(KVBridgeACTypeEnum), 0, [&](int ACase) {
                        // The wire count belongs to cases 1 and up, the impedance to 1 through 3,
                        // so a type from 4 on has the count alone.
                        if (ACase >= 1)
                            BridgeWireCount();
                        if (ACase >= 1 && ACase <= 3)
                            SensorImpedance();
                    });
    }

    void BridgeShunt(std::uint8_t ALevel)
    {
        FDef.Select(ALevel, "KV_SELECTCASE:Bridge_%MDEF_Shunt type", "User Shunt value", 3, KMakerUSR,
                    MAKER_ENUM(KVBridgeShuntTypeEnum), 0, [&](int ACase) {
                        // Cases 0 and 2 have no shunt record. The rest share mount direction and
                        // value, and case 1 puts its custom code before them.
                        if (ACase == 0 || ACase == 2)
                            return;
                        if (ACase == 1)
                            CodeText("%MDEF_BrCustomShuntType", "Custom shunt type code");
                        // The default is case 1 here, where the other selects of these templates
                        // use 0. Case 0 is the one that needs a custom code text, so the default
                        // direction adds no text.
                        FDef.Select(ALevel + 1, "KV_SELECTCASE:Bridge_%MDEF_Shunt mount direction",
                                    "Shunt mount direction", 3, KMakerUSR, MAKER_ENUM(KVBridgeShuntMountEnum), 1,
                                    [&](int AMount) {
                                        if (AMount == 0)
                                            CodeText("%MDEF_BrCustomShuntDirection", "Custom mount type code");
                                    });
                        // Steps of 10 Ohm from 500: 100 kOhm is n = 9950, within the 17 bits.
                        Number("%MDEF_BridgeShuntValue", "Shunt value", tdtConRes, 17, 500, 10, "Ohm");
                    });
    }

    void GageOffset(const char* AUnit, std::uint8_t ALevel)
    {
        FDef.Select(ALevel, "KV_SELECTCASE:User gage offset", "User bridge offset", 1, KMakerUSR,
                    MAKER_ENUM(YesNoEnum), 0, [&](int ACase) {
                        // The range starts below zero so that offsets of both signs fit: n =
                        // 500000 stands for -0.5 + 0.5 = 0.
                        if (ACase == 1)
                            Number("%GageOffset", "Bridge offset value", tdtConRes, 20, -0.5, 0.000001, AUnit);
                    });
    }

    void CurrentLoop()
    {
        FDef.Record("%MDEF_CurrentInputType", "Current loop", tdtEnumerate, 1, 0, 0, KMakerUSR, "",
                    MAKER_ENUM(YesNoEnum));
    }

    void ExternalShunt(std::uint8_t ALevel)
    {
        // Resistance and power of the listed external shunts, by case.
        static constexpr double shunts[10][2] = {{50, 0.25},     {0.1, 2.5},    {0.001, 0.4}, {0.5, 2},
                                                 {0.001, 0.9},   {0.5, 2},      {0.0002, 0.32}, {0.5, 2},
                                                 {0.0002, 2},    {0.5, 2}};
        // Ten listed shunts take no bits beyond the 4 of the select: their resistance and power
        // come from the table above by case. Case 10 stores both values, and cases 11 to 15 add
        // nothing.
        FDef.Select(ALevel, "KV_SELECTCASE:Current_%MDEF_Ext. shunt type", "Shunt type", 4, KMakerUSR,
                    MAKER_ENUM(KVExtShuntDefEnum), 0, [&](int ACase) {
                        // The bounds guard the index into the ten table rows. Case 1, for example,
                        // gives 0.1 Ohm and 2.5 W.
                        if (ACase >= 0 && ACase <= 9) {
                            FDef.Record("%MDEF_CurrShuntValue", "Shunt value", tdtSingle, 0, shunts[ACase][0], 0,
                                        KMakerInternal, "Ohm");
                            FDef.Record("%MDEF_CurrShuntPower", "Shunt power dissip", tdtSingle, 0, shunts[ACase][1], 0,
                                        KMakerInternal, "W");
                        } else if (ACase == 10) {
                            Number("%MDEF_CurrShuntValue", "Shunt value", tdtConRes, 22, 0.0001, 0.0001, "Ohm");
                            Number("%MDEF_CurrShuntPower", "Shunt power dissip", tdtConRes, 12, 0.01, 0.01, "W");
                        }
                    });
    }

    TTemplateDefiner& FDef;
};

// A text select of KVStringTypeEnum: cases 1 to 3 hold the record as String5, String7, String16.
void MakerTextSelect(TTemplateDefiner& ADef, std::uint8_t ALevel, const char* ASelectID, const char* ASelectDescription,
                     const char* AID, const char* ADescription, int ACountBits,
                     const std::function<void()>& AAfter = {})
{
    ADef.Select(ALevel, ASelectID, ASelectDescription, 2, KMakerUSR, MAKER_ENUM(KVStringTypeEnum), 0, [&](int ACase) {
        // Case 0 means no text, so the records of AAfter are left out as well.
        if (ACase < 1 || ACase > 3)
            return;
        // Cases 1, 2 and 3 become sizes 0, 1 and 2, that is String5, String7 and String16.
        // ACountBits is the width of the length field: 5 bits allow 31 characters.
        ADef.Record(AID, ADescription, MakerStringType(ACase - 1), ACountBits, 0, 0, KMakerUSR);
        // The default argument is an empty function, and calling it would throw.
        if (AAfter)
            AAfter();
    });
}

// The same without the TDL loop.
void MakerPlainTextSelect(TTemplateDefiner& ADef, const char* ASelectID, const char* ASelectDescription,
                          const char* AID, const char* ADescription, int ACountBits)
{
    const int type = MakerPlainSelect(ADef, ASelectID, ASelectDescription, 2, KMakerUSR, MAKER_ENUM(KVStringTypeEnum), 0);
    if (type >= 1 && type <= 3)
        ADef.Record(AID, ADescription, MakerStringType(type - 1), ACountBits, 0, 0, KMakerUSR);
}

// A text select of KVStringType2Enum (cases 0 to 2).
void MakerText2Select(TTemplateDefiner& ADef, std::uint8_t ALevel, const char* ASelectID,
                      const char* ASelectDescription, const char* AID, const char* ADescription)
{
    ADef.Select(ALevel, ASelectID, ASelectDescription, 2, KMakerUSR, MAKER_ENUM(KVStringType2Enum), 0, [&](int ACase) {
        // Case 0 is a String5 text here, not the absence of one, so the case is passed on
        // unshifted.
        if (ACase >= 0 && ACase <= 2)
            ADef.Record(AID, ADescription, MakerStringType(ACase), 4, 0, 0, KMakerUSR);
    });
}

void MakerCalibrationRecords(TTemplateDefiner& ADef)
{
    // Together 16 + 15 + 12 = 43 bits; the initials are three 5-bit characters. Templates 8 and 9
    // use this group, so a change here moves the fields of both, while template 7 adds the same
    // three records itself.
    ADef.Record("%CalDate", "Calibration Date", tdtDate, 16, 0, 0, KMakerCAL);
    ADef.Record("%CalInitials", "Calibration Initials", tdtChr5, 15, 0, 0, KMakerCAL);
    ADef.Record("%CalPeriod", "Calibration Period (Days)", tdtUnInt, 12, 0, 0, KMakerCAL, "days");
}

// A yes/no select at level 0 whose case 1 holds the records of ABody.
void MakerYesNo(TTemplateDefiner& ADef, std::uint8_t ALevel, const char* AID, const char* ADescription,
                const std::function<void()>& ABody)
{
    // The body runs for yes alone. ALevel goes on to Select, so a body can also sit inside other
    // selects: template 6 calls this at level 1, template 7 at 0, 1 and 2.
    ADef.Select(ALevel, AID, ADescription, 1, KMakerUSR, MAKER_ENUM(YesNoEnum), 0, [&](int ACase) {
        if (ACase == 1)
            ABody();
    });
}

// ---------------------------------------------------------------------------------------------
// Template 3: the groups of the obsolete additional properties.

class TMakerAddPropsGroups {
public:
    // AVersion0 has to come from the version as stored, before template 3 overwrites it with 1.
    TMakerAddPropsGroups(TTemplateDefiner& ADef, bool AVersion0) : FDef(ADef), FVersion0(AVersion0) {}

    void Range(const char* AUnit)
    {
        const int range = Select("KV_SELECTCASE:User Range", "User Range", 2, MAKER_ENUM(KVRangeEnum));
        if (range == 1) {
            FDef.Record("%MDEF_RangeBipolarValue", "+/- Range value", tdtSingle, 32, 0, 0, KMakerUSR, AUnit);
        } else if (range == 2) {
            FDef.Record("%MDEF_RangeFromValue", "Range from value", tdtSingle, 32, 0, 0, KMakerUSR, AUnit);
            FDef.Record("%MDEF_RangeToValue", "Range to value", tdtSingle, 32, 0, 0, KMakerUSR, AUnit);
        }
    }

    void Scale()
    {
        const int scale = Select("KV_SELECTCASE:User Scale", "User Scale", 2, MAKER_ENUM(KVUserScaleEnum));
        // Both scaled cases open with the unit text, whose length field has 4 bits. Case 2 adds an
        // offset after its factor; other cases add nothing.
        if (scale == 1 || scale == 2)
            FDef.Record("%MDEF_Unit", "Unit", tdtString7, 4, 0, 0, KMakerUSR);
        if (scale == 1) {
            FDef.Record("%MDEF_Scale", "Unit convertion factor", tdtSingle, 32, 0, 0, KMakerUSR);
        } else if (scale == 2) {
            FDef.Record("%MDEF_Scale", "Scale", tdtSingle, 32, 0, 0, KMakerUSR);
            FDef.Record("%MDEF_Offset", "Offset", tdtSingle, 32, 0, 0, KMakerUSR);
        }
    }

    void LPFilter()
    {
        // The select is itself the filter type: 0 adds nothing, and a higher value is followed by
        // frequency and order. Template 6 codes the same fields differently; there the type has a
        // select of its own.
        if (Select("KV_SELECTCASE:User LP filter", "User LP Filter", 4, MAKER_ENUM(KVLPFiltTypeEnum)) >= 1) {
            FDef.Record("%MDEF_LPFilterValue", "LP Filter", tdtConRes, 25, 1, 0.1, KMakerUSR, "Hz");
            FDef.Record("%MDEF_LPFilterOrder", "LP Filter order", tdtEnumerate, 4, 0, 0, KMakerUSR, "",
                        MAKER_ENUM(KVLPFiltOrderEnum));
        }
    }

    void HPFilter()
    {
        if (Select("KV_SELECTCASE:User HP filter", "DC or AC Coupling", 1, MAKER_ENUM(ACDCCouplingEnum)) == 1)
            FDef.Record("%MDEF_HPFilterValue", "AC HP-Filter value", tdtConRes, 18, 0.001, 0.001, KMakerUSR, "Hz");
    }

    int Excitation()
    {
        const int excitation =
            Select("KV_SELECTCASE:User Excitation", "User Excitation", 3, MAKER_ENUM(KVExcitationTypeEnum));
        // The amplitude coding depends on the kind: 5 V is n = 4990 from 0.01 in steps of 0.001,
        // while 5 V rms is n = 49 from 0.1 in steps of 0.1.
        if (excitation == 1)
            FDef.Record("%ExciteAmplNom", "Excitation value", tdtConRes, 16, 0.01, 0.001, KMakerUSR, "V");
        else if (excitation == 2)
            FDef.Record("%ExciteAmplNom", "Excitation value", tdtConRes, 16, 0.1, 0.001, KMakerUSR, "mA");
        else if (excitation == 3)
            FDef.Record("%ExciteAmplNom", "Excitation value", tdtConRes, 9, 0.1, 0.1, KMakerUSR, "V rms");
        // The bridge branch of template 3 needs the case to choose its unit and the records after
        // it.
        return excitation;
    }

    void CurrentInput()
    {
        if (Select("KV_SELECTCASE:%MDEF_Current input type", "Input type", 2, MAKER_ENUM(KVCurrentTypeEnum)) == 2) {
            FDef.Record("%MDEF_CurrShuntValue", "Shunt value", tdtSingle, 32, 50, 0, KMakerUSR, "Ohm");
            FDef.Record("%MDEF_CurrShuntPower", "Shunt power dissip", tdtConRes, 12, 0.01, 0.01, KMakerUSR, "W");
        }
    }

    void Strain()
    {
        if (Select("KV_SELECTCASE:Use Strain", "Use strain", 1, MAKER_ENUM(YesNoEnum)) >= 1) {
            FDef.Record("%MDEF_Bridge_Kfactor", "k factor", tdtConRelRes, 13, 1.5, 0.000422, KMakerCAL);
            FDef.Record("%MDEF_BrigdeFactor", "Bridge factor", tdtConRes, 14, 0.01, 0.001, KMakerCAL);
        }
    }

    void CustomOffset()
    {
        FDef.Record("%MDEF_UserCustomOffset", "Use custom offset (SetZero)", tdtEnumerate, 1, 0, 0, KMakerUSR, "",
                    MAKER_ENUM(YesNoEnum));
        if (Select("KV_SELECTCASE:Use custom scale", "Use custom scale", 1, MAKER_ENUM(YesNoEnum)) >= 1)
            FDef.Record("%MDEF_CustomScaleValue", "Custom scale default", tdtSingle, 32, 1, 0, KMakerUSR);
    }

    // Version 1 stores a shunt as ConRes 500 + 10 n; version 0 stored the integer n + 500 as the
    // plain integer n and is converted right after the read.
    void Shunt(const char* AID, const char* ADescription)
    {
        if (!FVersion0) {
            FDef.Record(AID, ADescription, tdtConRes, 17, 500, 10, KMakerUSR, "Ohm");
            return;
        }
        // The bits have to be read in the old form first: the same 17 bits taken as ConRes would
        // mean 500 + 10 n.
        FDef.Record(AID, ADescription, tdtUnInt, 17, 500, 0, KMakerUSR, "Ohm");
        // -2 picks the record added just before, here and in DefineMakerTemplate3; another record
        // added in between would be converted instead.
        TRecordEntry& record = *FDef.Template().GetItem(-2);
        const auto* stored = std::get_if<std::int64_t>(&record.Value);
        // A stored 1200 gives 1700 Ohm, which in the new coding is (1700 - 500) / 10 = 120. When
        // the record holds no integer, the start value 500 is used.
        const double value = stored ? static_cast<double>(*stored) + 500 : 500;
        record.DataType = tdtConRes;
        record.StartValue = 500;
        record.Tolerance = 10;
        // Puts a floating-point value in the variant in place of the integer. Type, start and step
        // are changed before the update below, so that it works with the new coding.
        record.Value = 500.0;
        record.UpdateValueFromDouble(value);
    }

    void Bridge(const char* AUnit)
    {
        // Here n = 500000 stands for -0.05 + 0.05 = 0. Template 6 codes the same ID from -0.5 in
        // steps ten times as large, so a code cannot be carried over.
        FDef.Record("%GageOffset", "Gage bridge offset", tdtConRes, 20, -0.05, 0.0000001, KMakerUSR, AUnit);
        Scale();
        Range(AUnit);
        // Shunt and shunt calibration are independent selects, either of which may be absent; both
        // resistors go through Shunt and so get the version 0 conversion.
        if (Select("KV_SELECTCASE:Bridge_%MDEF_Shunt type", "User Shunt value", 1, MAKER_ENUM(YesNoEnum)) >= 1)
            Shunt("%MDEF_BridgeShuntValue", "Shunt value");
        if (Select("KV_SELECTCASE:User Shunt cal", "User Shunt cal target", 1, MAKER_ENUM(YesNoEnum)) >= 1) {
            Shunt("%MDEF_BridgeShuntCalResistor", "Shunt cal resistor");
            FDef.Record("%MDEF_BridgeShuntCalTarget", "Shunt cal target", tdtSingle, 32, 0, 0, KMakerUSR, AUnit);
        }
        CustomOffset();
    }

    void BridgeData()
    {
        FDef.Record("%MDEF_BridgeWireCount", "Bridge wire", tdtEnumerate, 3, 0, 0, KMakerUSR, "",
                    MAKER_ENUM(KVBridgeWireEnum));
    }

    void BridgeTypeAndImpedance(bool AWithType)
    {
        // The AC branch has read a bridge type select of its own and leaves this record out.
        if (AWithType)
            FDef.Record("%BridgeType", "Bridge Input", tdtEnumerate, 2, 0, 0, KMakerUSR, "", MAKER_ENUM(BridgeTypeEnum));
        FDef.Record("%SensorImped", "Bridge element impendace", tdtConRes, 18, 1, 0.1, KMakerID, "Ohm");
    }

    int Select(const char* AID, const char* ADescription, int ANoOfBits, TAStringList TTdlEnumLists::*AEnum)
    {
        return MakerPlainSelect(FDef, AID, ADescription, ANoOfBits, KMakerUSR, AEnum, 0);
    }

private:
    TTemplateDefiner& FDef;
    bool FVersion0;
};

} // namespace

// ---------------------------------------------------------------------------------------------
// Template 2: the frequency response table

void DefineMakerTemplate2(TTemplate& ATemplate)
{
    TTemplateDefiner def(ATemplate, {});
    // A TDL description names the fields without a point number; otherwise point 3 has
    // "%TF_Table_Freq3".
    const bool describe = ATemplate.ActUpdateType() == tutTDL;
    while (ATemplate.StructArrayLoop(0)) {
        // The 7-bit count allows 127 points, and a count of 0 leaves the table empty. A point
        // takes 16 + 21 + 16 = 53 bits, so a full table adds 127 * 53 = 6731 bits, the difference
        // between 6746 and 15 in the known-template table.
        const int count = ATemplate.AddStructArray("STRUCTARRAY:TF_Table", "Transfer function table", tdtEnumerate,
                                                   7, 0, KMakerCAL, AnsiString(), &TdlEnumLists().CalTableEnum);
        for (int k = 1; k <= count; ++k) {
            const std::string suffix = describe ? std::string() : std::to_string(k);
            // The text behind c_str() ends with this statement, so Record has to take its own copy
            // if it needs the ID later.
            def.Record(("%TF_Table_Freq" + suffix).c_str(), "Frequency", tdtConRelRes, 16, 1, 0.000215, KMakerCAL,
                       "Hz");
            // Amplitude and phase start below zero: n = 1000000 stands for 0 %, and n = 18000 for
            // 0 degrees in the record below.
            def.Record(("%TF_Table_Ampl" + suffix).c_str(), "Amplitude", tdtConRes, 21, -100, 0.0001, KMakerCAL, "%");
            def.Record(("%MDEF_TF_Table_Phase" + suffix).c_str(), "Phase", tdtConRes, 16, -180, 0.01, KMakerCAL,
                       "degrees");
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Template 3: the obsolete additional properties

bool DefineMakerTemplate3(TTemplate& ATemplate)
{
    TTemplateDefiner def(ATemplate, {});
    // Comes first, because the version decides how the shunt records are coded. A refused version
    // returns false before a record of the measurement is added.
    if (!AddTemplateVersion(ATemplate, 1, 1))
        return false;
    TRecordEntry& versionRecord = *ATemplate.GetItem(-2);
    // The old version is noted before it is replaced. The shunts are converted to the version 1
    // coding while they are read, so the version has to change with them, or the next reading
    // would decode them wrongly.
    const bool version0 = std::get<std::int64_t>(versionRecord.Value) == 0;
    if (version0)
        versionRecord.Value = std::int64_t{1}; // written back as version 1
    TMakerAddPropsGroups groups(def, version0);
    const int measurement = groups.Select("KV_SELECTCASE:%MDEF_Measurement", "Measurement", 4, MAKER_ENUM(KVMeasEnum));
    // Indexed by measurement 0 to 8, read in the cases below alone and so never out of bounds.
    // Entry 6 is empty, since the bridge takes its unit from the excitation.
    static constexpr const char* units[] = {"V", "A", "Ohm", "\u00B0C", "V", "pC", "", "%", "Hz"};
    switch (measurement) {
    case 0:
    case 1:
        groups.LPFilter();
        groups.HPFilter();
        groups.Excitation();
        groups.Scale();
        groups.Range(units[measurement]);
        if (measurement == 0)
            def.Record("%MDEF_VoltageInputType", "Input type", tdtEnumerate, 1, 0, 0, KMakerUSR, "",
                       MAKER_ENUM(KVInTypeEnum));
        else
            groups.CurrentInput();
        groups.CustomOffset();
        break;
    case 2:
    case 3:
        groups.LPFilter();
        groups.Scale();
        groups.Range(units[measurement]);
        groups.CustomOffset();
        break;
    case 4:
        groups.LPFilter();
        groups.HPFilter();
        groups.Scale();
        groups.Range(units[measurement]);
        if (groups.Select("KV_SELECTCASE:User IEPE excitation current", "User excitation current", 1,
                          MAKER_ENUM(YesNoEnum)) >= 1)
            def.Record("%MDEF_IEPEValue", "IEPE current", tdtConRes, 14, 0.01, 0.01, KMakerUSR, "mA");
        groups.CustomOffset();
        break;
    case 5:
    case 7:
    case 8:
        groups.LPFilter();
        groups.HPFilter();
        groups.Scale();
        groups.Range(units[measurement]);
        groups.CustomOffset();
        break;
    case 6: {
        groups.LPFilter();
        groups.HPFilter();
        // Excitation decides the rest of the bridge branch: the unit and whether strain factors, a
        // bridge type or an AC input select follow.
        const int excitation = groups.Excitation();
        const char* unit = "";
        if (excitation == 0 || excitation == 1) {
            unit = "V/V";
            groups.Strain();
            groups.BridgeData();
            groups.BridgeTypeAndImpedance(true);
            // Counts from 1 in steps of 0.001, so n = 0 is the factor 1; the branches for
            // excitation 2 and 3 do not store it.
            def.Record("%MDEF_BridgeWireCompensation", "Bridge wire correction factor", tdtConRes, 18, 1, 0.001,
                       KMakerID);
        } else if (excitation == 2) {
            unit = "V/A";
            groups.BridgeData();
            groups.BridgeTypeAndImpedance(true);
        } else if (excitation == 3) {
            unit = "V/V";
            groups.BridgeData();
            const int input =
                groups.Select("KV_SELECTCASE:%MDEF_Bridge input type", "Bridge Input", 2, MAKER_ENUM(KVBridgeTypeEnum));
            // The 2-bit select can also give 3, which has no impedance record.
            if (input >= 0 && input <= 2)
                groups.BridgeTypeAndImpedance(false);
        }
        // Runs for each excitation, also for 4 to 7 of the 3-bit select, where the unit stays
        // empty.
        groups.Bridge(unit);
        break;
    }
    // The 4-bit select can give 9 to 15; such a template gets no further records and the routine
    // still returns true.
    default:
        break;
    }
    return true;
}

// ---------------------------------------------------------------------------------------------
// Templates 4 and 5: the obsolete identification templates

void DefineMakerTemplate4(TTemplate& ATemplate)
{
    TTemplateDefiner def(ATemplate, {});
    def.Record("%MDEF_UserSerialNr", "Sensor ID", tdtString7, 5, 0, 0, KMakerUSR);
}

bool DefineMakerTemplate5(TTemplate& ATemplate)
{
    TTemplateDefiner def(ATemplate, {});
    if (!AddTemplateVersion(ATemplate, 0, 0))
        return false;
    // Three optional texts with the same IDs as in template 7, but here without TDL loops.
    // Manufacturer and serial number may have 31 characters, the model name 15.
    MakerPlainTextSelect(def, "KV_SELECTCASE:User Manufacturer", "User Manufacturer", "%MDEF_UserManufacturer",
                         "Manufacturer", 5);
    MakerPlainTextSelect(def, "KV_SELECTCASE:User Model Name", "User Modelname", "%MDEF_UserModelName", "Model number",
                         4);
    MakerPlainTextSelect(def, "KV_SELECTCASE:User Serial Number", "User SerialNumber", "%MDEF_UserSerialNr",
                         "Serial number", 5);
    return true;
}

// ---------------------------------------------------------------------------------------------
// Template 6: the amplifier properties

void DefineMakerTemplate6(TTemplate& ATemplate)
{
    TTemplateDefiner def(ATemplate, {});
    TMakerAmplGroups groups(def);
    // The precision select encloses the whole template, because the coding of later numbers
    // depends on it. What comes inside runs at level 1, and selects inside the measurement at
    // level 2.
    def.Select(0, "KV_SELECTCASE:User FullPrecision", "Use common 32bit precision", 1, KMakerUSR,
               MAKER_ENUM(YesNoEnum), 0, [&](int APrecision) {
                   groups.Full = APrecision > 0;
                   groups.LPFilter(1);
                   groups.HPFilter(1);
                   // The branches put excitation or input first and the range last, and the range
                   // unit follows the measurement.
                   def.Select(1, "KV_SELECTCASE:%MDEF_Measurement", "Measurement", 4, KMakerUSR,
                              MAKER_ENUM(KVMeasEnum), 0, [&](int AMeasurement) {
                                  switch (AMeasurement) {
                                  case 0:
                                      groups.Excitation(false, 2);
                                      groups.VoltageInput(2);
                                      groups.Range("V", 2);
                                      break;
                                  case 1:
                                      groups.Excitation(false, 2);
                                      groups.CurrentInput(2);
                                      groups.Range("A", 2);
                                      break;
                                  case 2:
                                      groups.CommonInput(2);
                                      groups.Range("Ohm", 2);
                                      break;
                                  case 3:
                                      groups.TemperatureInput(2);
                                      groups.Range("\u00B0C", 2);
                                      break;
                                  case 4:
                                      groups.IEPE(2);
                                      groups.Range("V", 2);
                                      break;
                                  case 5:
                                      groups.CommonInput(2);
                                      groups.Range("pC", 2);
                                      break;
                                  case 6:
                                      // No range call follows, since Excitation adds the range
                                      // with the bridge unit itself.
                                      groups.Excitation(true, 2);
                                      break;
                                  case 7:
                                      groups.CommonInput(2);
                                      // Measurement 7 has its range in V/V here, while template 3
                                      // labels the same number %.
                                      groups.Range("V/V", 2);
                                      break;
                                  case 8:
                                      groups.CommonInput(2);
                                      groups.Range("Hz", 2);
                                      break;
                                  default:
                                      break;
                                  }
                              });
                   // Stored for each measurement, after its groups and still inside the precision
                   // select.
                   MakerYesNo(def, 1, "KV_SELECTCASE:User Data", "User Data", [&] {
                       def.Record("%MDEF_UserDataValue", "User Data Value", tdtString7, 4, 0, 0, KMakerUSR);
                   });
                   // A text of up to 63 characters closes the template; an empty one costs the 6
                   // bits of its length.
                   def.Record("%MDEF_FutureData", "Marokin future data", tdtString7, 6, 0, 0, KMakerCAL);
               });
}

// ---------------------------------------------------------------------------------------------
// Template 7: the sensor properties

void DefineMakerTemplate7(TTemplate& ATemplate)
{
    TTemplateDefiner def(ATemplate, {});
    MakerTextSelect(def, 0, "KV_SELECTCASE:User Manufacturer", "User Manufacturer", "%MDEF_UserManufacturer",
                    "Manufacturer", 5);
    MakerTextSelect(def, 0, "KV_SELECTCASE:User Model Name", "User Modelname", "%MDEF_UserModelName", "Model number", 4);
    MakerTextSelect(def, 0, "KV_SELECTCASE:User Serial Number", "User SerialNumber", "%MDEF_UserSerialNr",
                    "Serial number", 5);
    def.Select(0, "KV_SELECTCASE:%MDEF_Physical measurand", "User physical measurand", 5, KMakerUSR,
               MAKER_ENUM(KVPhysMeasEnum), 0, [&](int ACase) {
                   // Case 1 is the custom measurand and needs a text; the listed ones are told by
                   // the case number alone.
                   if (ACase == 1)
                       MakerText2Select(def, 1, "KV_SELECTCASE:User custom physical measurand",
                                        "Physical measurand data type", "%MDEF_UserCustomPhysMeasurement",
                                        "Physical measurand value");
               });
    auto sensorLimits = [&] {
        // Called by scale cases 0 to 2. Case 3 stores the same two IDs itself as calibration data
        // and must not call this as well, or they would appear twice.
        MakerYesNo(def, 1, "KV_SELECTCASE:User Sensor Limits", "User Sensor Limits", [&] {
            def.Record("%MDEF_PhysMin", "Physical Sensor min [SensorUnit]", tdtSingle, 32, 0, 0, KMakerUSR);
            def.Record("%MDEF_PhysMax", "Physical Sensor max [SensorUnit]", tdtSingle, 32, 0, 0, KMakerUSR);
        });
    };
    auto unitSelect = [&] {
        MakerText2Select(def, 1, "KV_SELECTCASE:User Unit String Type", "User unit data type", "%MDEF_Unit",
                         "Unit value");
    };
    def.Select(0, "KV_SELECTCASE:User Scale", "User scale", 2, KMakerUSR, MAKER_ENUM(KVUserScaleEnum), 0,
               [&](int ACase) {
                   switch (ACase) {
                   case 0:
                       sensorLimits();
                       break;
                   case 1:
                       unitSelect();
                       def.Record("%MDEF_Scale", "Unit convertion factor", tdtSingle, 32, 0, 0, KMakerUSR);
                       sensorLimits();
                       break;
                   case 2:
                       unitSelect();
                       def.Record("%MDEF_Scale", "Scale", tdtSingle, 32, 0, 0, KMakerUSR);
                       def.Record("%MDEF_Offset", "Offset", tdtSingle, 32, 0, 0, KMakerUSR);
                       sensorLimits();
                       break;
                   case 3:
                       // Two pairs of end points take the place of factor and offset, with access
                       // level KMakerCAL and not KMakerUSR.
                       unitSelect();
                       def.Record("%MDEF_ElecMin", "Minimum Electrical Value [AmplUnit]", tdtSingle, 32, 0, 0, KMakerCAL);
                       def.Record("%MDEF_ElecMax", "Maximum Electrical Value [AmplUnit]", tdtSingle, 32, 0, 0, KMakerCAL);
                       def.Record("%MDEF_PhysMin", "Minimum Physical Value [SensorUnit]", tdtSingle, 32, 0, 0, KMakerCAL);
                       def.Record("%MDEF_PhysMax", "Maximum Physical Value [SensorUnit]", tdtSingle, 32, 0, 0, KMakerCAL);
                       break;
                   default:
                       break;
                   }
               });
    def.Select(0, "KV_SELECTCASE:Additional Bridge props", "Additional Bridge props", 2, KMakerUSR,
               MAKER_ENUM(KVAddBridgePropsEnum), 0, [&](int AProps) {
                   // Ends the select for case 0 before the nested precision select, so a sensor
                   // without bridge data spends no bit on it.
                   if (AProps < 1 || AProps > 3)
                       return;
                   def.Select(1, "KV_SELECTCASE:User FullPrecision", "Use 32bit for Bridge props", 1, KMakerUSR,
                              MAKER_ENUM(YesNoEnum), 0, [&](int APrecision) {
                                  const bool full = APrecision > 0;
                                  // Does what TMakerAmplGroups::Number does, with a flag of its
                                  // own: this precision select covers the bridge numbers and not
                                  // the rest of the template.
                                  auto number = [&](const char* AID, const char* ADescription, std::uint8_t AType,
                                                    int ABits, double AStart, double AStep, std::uint8_t AAccess,
                                                    const char* AUnit, double AFullDefault = 0) {
                                      if (full)
                                          def.Record(AID, ADescription, tdtSingle, 32, AFullDefault, 0, AAccess, AUnit);
                                      else
                                          def.Record(AID, ADescription, AType, ABits, AStart, AStep, AAccess, AUnit);
                                  };
                                  number("%MDEF_BridgeWireCompensation", "Bridge wire correction factor", tdtConRes,
                                         18, 1, 0.001, KMakerID, "");
                                  // The cases build on one another: 1 holds the wire correction, 2
                                  // adds k factor and bridge factor, 3 adds Young's modulus as
                                  // well.
                                  if (AProps >= 2) {
                                      number("%MDEF_Bridge_Kfactor", "k factor", tdtConRelRes, 13, 1.5, 0.000422,
                                             KMakerCAL, "");
                                      number("%MDEF_BrigdeFactor", "Bridge factor", tdtConRes, 14, 0.01, 0.001,
                                             KMakerCAL, "");
                                  }
                                  // Steps of 100 MPa from 0: 210000 MPa is n = 2100.
                                  if (AProps == 3)
                                      number("%YoungsMod", "Young's Modulus", tdtConRes, 14, 0, 100, KMakerUSR, "MPa");
                                  MakerYesNo(def, 2, "KV_SELECTCASE:User Shunt cal", "User Shunt cal target", [&] {
                                      number("%MDEF_BridgeShuntCalResistor", "Shunt cal resistor", tdtConRes, 17, 500,
                                             10, KMakerUSR, "Ohm", 500);
                                      // Added through Record, so it is a 32-bit Single in both
                                      // precisions.
                                      def.Record("%MDEF_BridgeShuntCalTarget", "Shunt cal target [SensorUnit]",
                                                 tdtSingle, 32, 0, 0, KMakerUSR);
                                  });
                              });
               });
    def.Record("%MDEF_Sign", "Sensor Polarity", tdtEnumerate, 2, 0, 0, KMakerUSR, "", MAKER_ENUM(KVSignEnum));
    def.Record("%MDEF_UserCustomOffset", "User Sensor Offset changeable", tdtEnumerate, 1, 0, 0, KMakerUSR, "",
               MAKER_ENUM(YesNoEnum));
    def.Record("%MDEF_UserCustomGain", "User Sensor Scale changeable", tdtEnumerate, 1, 0, 0, KMakerUSR, "",
               MAKER_ENUM(YesNoEnum));
    MakerYesNo(def, 0, "KV_SELECTCASE:User Calibration Info", "User Calibration Info", [&] {
        // The same three records as MakerCalibrationRecords, followed by the location ID: 43 + 11
        // = 54 bits after a yes.
        def.Record("%CalDate", "Calibration Date", tdtDate, 16, 0, 0, KMakerCAL);
        def.Record("%CalInitials", "Calibration Initials", tdtChr5, 15, 0, 0, KMakerCAL);
        def.Record("%CalPeriod", "Calibration Period (Days)", tdtUnInt, 12, 0, 0, KMakerCAL, "days");
        def.Record("%MeasID", "Measurement location ID", tdtUnInt, 11, 0, 0, KMakerUSR);
    });
    MakerYesNo(def, 0, "KV_SELECTCASE:Default Props Locked", "Default properties locked", [&] {
        def.Record("%MDEF_LockPassword", "Unlock Password (crypted)", tdtString7, 4, 0, 0, KMakerUSR);
    });
    MakerYesNo(def, 0, "KV_SELECTCASE:User Data", "User Data", [&] {
        def.Record("%MDEF_UserDataValue", "User Data Value", tdtString7, 4, 0, 0, KMakerUSR);
    });
    def.Record("%MDEF_FutureData", "Marokin future data", tdtString7, 6, 0, 0, KMakerCAL);
}

// ---------------------------------------------------------------------------------------------
// Templates 8 and 9: the basic JWQ adapter and the calibration capacitor

void DefineMakerTemplate8(TTemplate& ATemplate)
{
    // No selects, so the size is fixed: 32 + 32 + 43 + 11 = 118 bits from the stored records. The
    // known-template table shows 128, ten more, and the same ten appear with template 9.
    TTemplateDefiner def(ATemplate, {});
    def.ConstEnum("%ElecSigType", "JWQ Electrical Signal", 0, MAKER_ENUM(ElecSigTypeEnum));
    def.Record("%MinPhysVal", "Minimum Voltage", tdtSingle, 32, 0, 0, KMakerCAL, "V");
    def.Record("%MaxPhysVal", "Maximum Voltage", tdtSingle, 32, 0, 0, KMakerCAL, "V");
    // The electrical ends are constants, -5 V here and 5 V in the next record; they are part of
    // the template and not of the stored data.
    def.Record("%MinElecVal", "Minimum Electrical Value", tdtSingle, 0, -5, 0, KMakerInternal, "V");
    def.Record("%MaxElecVal", "Maximum Electrical Value", tdtSingle, 0, 5, 0, KMakerInternal, "V");
    def.ConstEnum("%MapMeth", "Mapping Method", 0, MAKER_ENUM(MapMethEnum));
    MakerCalibrationRecords(def);
    def.Record("%MeasID", "Measurement location ID", tdtUnInt, 11, 0, 0, KMakerUSR);
}

void DefineMakerTemplate9(TTemplate& ATemplate)
{
    // With empty texts the records take 4 + 32 + 5 + 43 = 84 bits. Full texts add 15 * 7 + 31 * 7
    // = 322, which is the difference between 416 and 94 in the known-template table.
    TTemplateDefiner def(ATemplate, {});
    def.Record("%MDEF_CalCapacitorSerialNr", "Serial number", tdtString7, 4, 0, 0, KMakerUSR);
    def.Record("%MDEF_CalCapacitorValue", "Capacitor value", tdtSingle, 32, 0, 0, KMakerUSR, "nF");
    def.Record("%MDEF_CalCapacitorCertificateID", "Certificate ID", tdtString7, 5, 0, 0, KMakerUSR);
    MakerCalibrationRecords(def);
}

// ---------------------------------------------------------------------------------------------
// Template 11: the channel properties

void DefineMakerTemplate11(TTemplate& ATemplate)
{
    TTemplateDefiner def(ATemplate, {});
    auto locked = [&](const char* AID, const char* ADescription) {
        // The 1 after the width is the start value; other enumerated records in these templates
        // pass 0 there.
        def.Record(AID, ADescription, tdtEnumerate, 1, 1, 0, KMakerUSR, "", MAKER_ENUM(YesNoEnum));
    };
    auto textSelect = [&](const char* ASelectID, const char* ASelectDescription, const char* AID,
                          const char* ADescription, int ACountBits, const char* ALockedID, const char* ALockedDescription) {
        // The lock flag goes in as AAfter, so it exists when a text does. The callback refers to
        // the parameters of this call and has to run before it returns.
        MakerTextSelect(def, 0, ASelectID, ASelectDescription, AID, ADescription, ACountBits,
                        [&] { locked(ALockedID, ALockedDescription); });
    };
    textSelect("KV_SELECTCASE:Channel name", "Select channel name type", "%MDEF_ChannelName", "Channel name", 5,
               "%MDEF_ChannelNameLocked", "Channel name locked");
    // The 7-bit length field allows 127 characters, against 31 for the channel name.
    textSelect("KV_SELECTCASE:Channel description", "Select channel description type", "%MDEF_ChannelDescription",
               "Channel description", 7, "%MDEF_ChannelDescriptionLocked", "Channel description locked");
    def.Select(0, "KV_SELECTCASE:Channel sample rate", "Select channel sample rate type", 2, KMakerUSR,
               MAKER_ENUM(KVChSampleRateTypeEnum), 0, [&](int ACase) {
                   // Two codings of one setting under different IDs. A rate in Hz counts from 1 in
                   // steps of 1, so 48000 Hz is n = 47999 of the 20 bits.
                   if (ACase == 1)
                       def.Record("%MDEF_ChannelSampleRate_Hz", "Channel sample rate", tdtConRes, 20, 1, 1, KMakerUSR,
                                  "Hz");
                   else if (ACase == 2)
                       def.Record("%MDEF_ChannelSampleRate_Divider", "Channel sample rate divider", tdtConRes, 19, 1, 1,
                                  KMakerUSR);
                   // One lock flag serves both codings, and a channel without a rate has none.
                   if (ACase == 1 || ACase == 2)
                       locked("%MDEF_ChannelSampleRateLocked", "Channel sample rate locked");
               });
    def.Select(0, "KV_SELECTCASE:Channel group", "Set channel group", 3, KMakerUSR, MAKER_ENUM(KVChGroupTypeEnum), 0,
               [&](int ACase) {
                   // The case number is the setting itself; 1 to 7 fill the 3 bits, and what
                   // follows is the lock flag alone.
                   if (ACase >= 1 && ACase <= 7)
                       locked("%MDEF_ChannelGroupLocked", "Channel group locked");
               });
    def.Select(0, "KV_SELECTCASE:Channel decimal places", "Set channel decimal places", 5, KMakerUSR,
               MAKER_ENUM(KVChDecimalsEnum), 0, [&](int ACase) {
                   // The 5 bits could hold 31, but cases above 17 add no lock flag.
                   if (ACase >= 1 && ACase <= 17)
                       locked("%MDEF_ChannelDecimalsLocked", "Channel decimal places locked");
               });
    MakerYesNo(def, 0, "KV_SELECTCASE:Channel color", "Set channel color", [&] {
        def.Record("%MDEF_ChannelColor", "Channel color (BGR)", tdtConRes, 24, 0, 1, KMakerUSR);
        locked("%MDEF_ChannelColorLocked", "Channel color locked");
    });
    MakerYesNo(def, 0, "KV_SELECTCASE:Channel used", "Set channel used",
               [&] { locked("%MDEF_ChannelUsedLocked", "Channel used locked"); });
    MakerYesNo(def, 0, "KV_SELECTCASE:Channel stored", "Set channel stored",
               [&] { locked("%MDEF_ChannelStoredLocked", "Channel stored locked"); });
    // Describes one level select with its value and lock records, so that five selects of the same
    // shape need one loop.
    struct TLevelSelect {
        const char* SelectID;
        const char* SelectDescription;
        const char* ValueID;
        const char* ValueDescription;
        // Goes in as the start value of a 32-bit Single: 1 for the high levels, -1 for the low
        // ones, 0 for the hysteresis.
        double Default;
        const char* LockedID;
        const char* LockedDescription;
    };
    // Row order is the stored order; a row put in the middle would shift the fields after it in
    // data already written.
    static constexpr TLevelSelect levels[] = {
        {"KV_SELECTCASE:Channel warn high", "Set channel warning high", "%MDEF_ChannelWarnHighValue",
         "Channel warn high value [sensor unit]", 1, "%MDEF_ChannelWarnHighLocked", "Channel warn high locked"},
        {"KV_SELECTCASE:Channel warn low", "Set channel warning low", "%MDEF_ChannelWarnLowValue",
         "Channel warn low value [sensor unit]", -1, "%MDEF_ChannelWarnLowLocked", "Channel warn low locked"},
        {"KV_SELECTCASE:Channel limit high", "Set channel limit high", "%MDEF_ChannelLimitHighValue",
         "Channel limit high value [sensor unit]", 1, "%MDEF_ChannelLimitHighLocked", "Channel limit high locked"},
        {"KV_SELECTCASE:Channel limit low", "Set channel limit low", "%MDEF_ChannelLimitLowValue",
         "Channel limit low value [sensor unit]", -1, "%MDEF_ChannelLimitLowLocked", "Channel limit low locked"},
        {"KV_SELECTCASE:Channel hysteresis", "Set channel hysteresis", "%MDEF_ChannelHysteresisValue",
         "Channel hysteresis value [sensor unit]", 0, "%MDEF_ChannelHysteresisLocked", "Channel hysteresis locked"},
    };
    // A level costs 1 bit when unset and 1 + 32 + 1 = 34 bits when set.
    for (const TLevelSelect& level : levels)
        MakerYesNo(def, 0, level.SelectID, level.SelectDescription, [&] {
            def.Record(level.ValueID, level.ValueDescription, tdtSingle, 32, level.Default, 0, KMakerUSR);
            locked(level.LockedID, level.LockedDescription);
        });
    // Same ID and coding as at the end of templates 6 and 7, but with access level KMakerUSR in
    // place of KMakerCAL.
    def.Record("%MDEF_FutureData", "Marokin future data", tdtString7, 6, 0, 0, KMakerUSR);
}

} // namespace velmora::teds
