// Definition routines of the standard templates 0, 1, 12, 24 and 25 to 42 (with the alternative
// layout of 28). The routines give record order and widths; the codings of the version 1.0 records
// sit in one table per template (and one shared table), each row naming where its coding comes from.
// Widths and order are the stream format: a changed width shifts every later field of an image.
#include "teds/TedsTemplateDefs.h"

#include "teds/Template.h"
#include "teds/TedsTemplateConsts.h"

#include <array>
#include <stdexcept>
#include <string>
#include <string_view>

namespace velmora::teds {

namespace {

#define TEDS_ENUM(NAME) (&TTdlEnumLists::NAME)

constexpr const char* KStdSrcIeee = "IEEE 1451.4-2004, common records";
constexpr const char* KStdSrcExt = "IEEE 1451.4-2004, extended functionality";

// Records that several version 1.0 templates share with one coding. Checked rows say what they were
// checked against; the rows without such a note rest on the record's width alone (no public
// description at hand gives their start and step).
constexpr TTedsCoding KStdSharedCodings[] = {
    // The calibration tail, polarity and direction: checked against an open-source TEDS reader and
    // two makers' decoded images (an accelerometer's and a bridge sensor's).
    {"%CalDate", "Calibration date", tdtDate, 0, 0, 2, "", nullptr, KStdSrcIeee},
    {"%CalInitials", "Calibration initials", tdtChr5, 0, 0, 2, "", nullptr, KStdSrcIeee},
    {"%CalPeriod", "Calibration period (days)", tdtUnInt, 0, 0, 2, "days", nullptr, KStdSrcIeee},
    {"%MeasID", "Measurement location ID", tdtUnInt, 0, 0, 3, "", nullptr, KStdSrcIeee},
    {"%Sign", "Polarity (Sign)", tdtEnumerate, 0, 0, 2, "", TEDS_ENUM(SignEnum), KStdSrcIeee},
    {"%Direction", "Sensitivity direction (x,y,z, n/a)", tdtEnumerate, 0, 0, 2, "", TEDS_ENUM(DirectionEnum),
     KStdSrcIeee},
    // Start checked against a maker's decoded bridge image (code 0 is 1 us) and an open-source TEDS
    // reader; the 15 % step is not settled by either.
    {"%RespTime", "Sensor response time", tdtConRelRes, 1e-6, 0.15, 1, "sec", nullptr, KStdSrcIeee},
    // The 8-bit excitation levels (template 35); the 9-bit ones of templates 30, 33 and 39 are coded
    // in their own tables.
    {"%ExciteAmplNom", "Excitation level nominal", tdtConRes, 0, 0.1, 1, "V", nullptr, KStdSrcIeee},
    {"%ExciteAmplMin", "Excitation level minimum", tdtConRes, 0, 0.1, 1, "V", nullptr, KStdSrcIeee},
    {"%ExciteAmplMax", "Excitation level maximum", tdtConRes, 0, 0.1, 1, "V", nullptr, KStdSrcIeee},
    {"%ExciteType", "Excitation type", tdtEnumerate, 0, 0, 1, "", TEDS_ENUM(ExciteTypeEnum), KStdSrcIeee},
    {"%ExciteCurrentDraw", "Excitation current draw", tdtConRelRes, 1e-6, 0.15, 1, "A", nullptr, KStdSrcIeee},
    {"%SensorImped", "Sensor output impedance", tdtConRelRes, 1, 0.0025, 1, "Ohm", nullptr, KStdSrcIeee},
    // Checked against a maker's decoded bridge image ("Half" is 1).
    {"%BridgeType", "Bridge type", tdtEnumerate, 0, 0, 1, "", TEDS_ENUM(BridgeTypeEnum), KStdSrcIeee},
    // The accelerometer records: checked against an open-source TEDS reader and a maker's decoded
    // accelerometer image; "%Sens@Ref" and "%TF_HP_S" also against a published quote of the
    // template table (5E-7 to 172 at 0.015 %, 0.005 Hz on at 3 %).
    {"%RefTemp", "Reference temperature (T ref)", tdtConRes, 15, 0.5, 2, "\u00B0C", nullptr, KStdSrcIeee},
    {"%Reffreq", "Reference frequency (f ref)", tdtConRelRes, 0.35, 0.0175, 2, "Hz", nullptr, KStdSrcIeee},
    {"%PhaseCorrection", "Phase correction @ f ref", tdtConRes, -3.2, 0.1, 2, "degrees", nullptr, KStdSrcIeee},
    {"%TF_HP_S", "High pass cut-off frequency (F hp)", tdtConRelRes, 0.005, 0.03, 2, "Hz", nullptr, KStdSrcIeee},
    {"%TF_SP", "Low pass cut-off frequency (F lp)", tdtConRelRes, 10, 0.05, 2, "Hz", nullptr, KStdSrcIeee},
    {"%TF_KPr", "Resonance frequency (F res)", tdtConRelRes, 100, 0.01, 2, "Hz", nullptr, KStdSrcIeee},
    {"%TF_KPq", "Quality factor @ F res (Q)", tdtConRelRes, 0.4, 0.01, 2, "", nullptr, KStdSrcIeee},
    {"%TF_SL", "Amplitude slope (a)", tdtConRes, -6.3, 0.1, 2, "%/decade", nullptr, KStdSrcIeee},
    {"%TempCoef", "Temperature coefficient (b)", tdtConRes, -0.8, 0.025, 2, "%/\u00B0C", nullptr, KStdSrcIeee},
    {"%Sens@Ref", "Sensitivity @ ref. cond. (S ref)", tdtConRelRes, 5e-7, 0.00015, 2, "V/(m/s2)", nullptr,
     KStdSrcIeee},
    {"%Attached_MfgrID", "Manufacturer of attached transducer", tdtUnInt, 0, 0, 2, "", nullptr, KStdSrcIeee},
    {"%Attached_ModelNum", "Model number of attached transducer", tdtUnInt, 0, 0, 2, "", nullptr, KStdSrcIeee},
    {"%Attached_VersionLetter", "Version letter of attached transducer", tdtChr5, 0, 0, 2, "", nullptr,
     KStdSrcIeee},
    {"%Attached_VersionNum", "Version number of attached transducer", tdtUnInt, 0, 0, 2, "", nullptr, KStdSrcIeee},
    {"%Attached_SerialNum", "Serial number of attached transducer", tdtUnInt, 0, 0, 2, "", nullptr, KStdSrcIeee},
    // The pairs of the switched property follow the control blocks; not checked against a public
    // source, nor are the transducer, microphone and attached-transducer rows below.
    {"Sens@Ref[\"01\"]", "Low Sensitivity @ Fref", tdtConRelRes, 5e-7, 0.00015, 2, "V/(m/s2)", nullptr, KStdSrcExt},
    {"Sens@Ref[\"10\"]", "High Sensitivity @ Fref", tdtConRelRes, 5e-7, 0.00015, 2, "V/(m/s2)", nullptr, KStdSrcExt},
    {"gain[\"01\"]", "Low Gain", tdtConRelRes, 5e6, 0.001, 2, "V/C", nullptr, KStdSrcExt},
    {"gain[\"10\"]", "High Gain", tdtConRelRes, 5e6, 0.001, 2, "V/C", nullptr, KStdSrcExt},
    {"TF_HP_S[\"01\"]", "Low setting high pass cut-off frequency", tdtConRelRes, 0.005, 0.03, 2, "Hz", nullptr,
     KStdSrcExt},
    {"TF_HP_S[\"10\"]", "High setting high pass cut-off frequency", tdtConRelRes, 0.005, 0.03, 2, "Hz", nullptr,
     KStdSrcExt},
    {"%Stiffness", "Stiffness of transducer", tdtConRelRes, 1e6, 0.1, 2, "N/m", nullptr, KStdSrcIeee},
    {"%Mass_Below", "Mass below gage", tdtConRelRes, 0.1, 0.1, 2, "g", nullptr, KStdSrcIeee},
    // Microphone records (templates 27 to 29)
    {"%RefPol", "Polarization voltage", tdtEnumerate, 0, 0, 2, "", TEDS_ENUM(PolarizationEnum), KStdSrcIeee},
    {"%MicType", "Microphone type", tdtEnumerate, 0, 0, 2, "", TEDS_ENUM(MicTypeEnum), KStdSrcIeee},
    {"%MicSize", "Microphone size", tdtEnumerate, 0, 0, 2, "", TEDS_ENUM(MicSizeEnum), KStdSrcIeee},
    {"%Equi_Vol", "Equivalent volume", tdtConRelRes, 1e-11, 0.035, 2, "m3", nullptr, KStdSrcIeee},
    {"%TestGain", "Test gain", tdtConRes, -10.24, 0.02, 2, "dB", nullptr, KStdSrcIeee},
    {"%Cmic", "Microphone capacitance", tdtConRelRes, 1e-12, 0.005, 2, "F", nullptr, KStdSrcIeee},
    {"%Cstray", "Stray capacitance", tdtConRelRes, 1e-13, 0.1, 2, "F", nullptr, KStdSrcIeee},
    {"%RefPress", "Reference pressure", tdtConRes, 70000, 1000, 2, "Pa", nullptr, KStdSrcIeee},
    {"%Resp_Type", "Response type", tdtEnumerate, 0, 0, 2, "", TEDS_ENUM(Resp_TypeEnum), KStdSrcIeee},
    {"%TF_HP_S1", "Second high pass cut-off frequency", tdtConRelRes, 0.005, 0.03, 2, "Hz", nullptr, KStdSrcIeee},
    {"%TF_SZm", "Low pass zero frequency", tdtConRelRes, 10, 0.05, 2, "Hz", nullptr, KStdSrcIeee},
    {"%TF_KPr1", "Second resonance frequency", tdtConRelRes, 100, 0.05, 2, "Hz", nullptr, KStdSrcIeee},
    {"%TF_KPq1", "Quality factor @ second resonance", tdtConRelRes, 0.4, 0.03, 2, "", nullptr, KStdSrcIeee},
};

// The control blocks of the extended functionality: the passive-mode records, then the records of
// the switched property (sens[...] or gain[...]).
// The control records are read from the stream. One open-source TEDS reader takes all but
// "%DefaultFR" and "%Passive" as fixed values without bits; it does not quote the template text,
// and no source at hand that does settles it, so the layout stays as it is.
void StdControlBlock(TTemplateDefiner& ADef, bool AGain)
{
    ADef.Record("passive[Initialize]", "Initialize not needed", tdtUnInt, 1, 0, 0, 1);
    ADef.Record("passive[CtrlFunctionMask]", "Control Function Mask", tdtBitBin, 4, 22, 0, 1);
    ADef.Record("passive[ReadWrite]", "Write only", tdtUnInt, 2, 0, 0, 1);
    ADef.Record("passive[FunctionType]", "Passive control type", tdtUnInt, 2, 0, 0, 1);
    ADef.Record("passive[Function]", "Passive mode", tdtBitBin, 10, 33411, 0, 3);
    if (AGain) {
        ADef.Record("gain[Initialize]", "Initialize not needed", tdtUnInt, 1, 0, 0, 1);
        ADef.Record("gain[CtrlFunctionMask]", "Control Function Mask", tdtBitBin, 4, 22, 0, 1);
        ADef.Record("gain[ReadWrite]", "Write only", tdtUnInt, 2, 0, 0, 1);
        ADef.Record("gain[FunctionType]", "Gain  control type", tdtUnInt, 2, 0, 0, 1);
        ADef.Record("gain[Function1]", "gain[\"10\"]", tdtBitBin, 4, 21, 0, 3);
        ADef.Record("gain[Function2]", "gain[\"01\"]", tdtBitBin, 4, 12, 0, 3);
    } else {
        ADef.Record("sens[Initialize]", "Initialize not needed", tdtUnInt, 1, 0, 0, 1);
        ADef.Record("sens[CtrlFunctionMask]", "Control Function Mask", tdtBitBin, 4, 22, 0, 1);
        ADef.Record("sens[ReadWrite]", "Write only", tdtUnInt, 2, 0, 0, 1);
        ADef.Record("sens[FunctionType]", "Sensitivity control type", tdtUnInt, 2, 0, 0, 1);
        ADef.Record("sens[Function1]", "Sens@Ref[\"10\"]", tdtBitBin, 4, 21, 0, 3);
        ADef.Record("sens[Function2]", "Sens@Ref[\"01\"]", tdtBitBin, 4, 12, 0, 3);
    }
    ADef.Record("%DefaultFR", "Default setting", tdtUnInt, 2, 0, 0, 1);
    ADef.Record("%Passive", "Supports multiplexer mode", tdtUnInt, 1, 0, 0, 1);
}

void StdSensPair(TTemplateDefiner& ADef, const char* AUnit = nullptr)
{
    ADef.Record("Sens@Ref[\"01\"]", 16, AUnit);
    ADef.Record("Sens@Ref[\"10\"]", 16, AUnit);
}

void StdGainPair(TTemplateDefiner& ADef, int ANoOfBits)
{
    ADef.Record("gain[\"01\"]", ANoOfBits);
    ADef.Record("gain[\"10\"]", ANoOfBits);
}

void StdHighPassPair(TTemplateDefiner& ADef)
{
    ADef.Record("TF_HP_S[\"01\"]", 8);
    ADef.Record("TF_HP_S[\"10\"]", 8);
}

// The three properties that most templates fix.
void StdConstants(TTemplateDefiner& ADef, int AElecSigType, int AMapMeth, int ACoupling)
{
    ADef.ConstEnum("%ElecSigType", "Transducer Electrical Signal", AElecSigType, TEDS_ENUM(ElecSigTypeEnum));
    ADef.ConstEnum("%MapMeth", "Mapping Method", AMapMeth, TEDS_ENUM(MapMethEnum));
    if (ACoupling >= 0)
        ADef.ConstEnum("%ACDCCoupling", "AC or DC Coupling", ACoupling, TEDS_ENUM(ACDCCouplingEnum));
}

void StdElecSigType(TTemplateDefiner& ADef, int AValue)
{
    ADef.ConstEnum("%ElecSigType", "Transducer Electrical Signal", AValue, TEDS_ENUM(ElecSigTypeEnum));
}

void StdMapMeth(TTemplateDefiner& ADef, int AValue)
{
    ADef.ConstEnum("%MapMeth", "Mapping Method", AValue, TEDS_ENUM(MapMethEnum));
}

// "%CalDate" 16, "%CalInitials" 15, "%CalPeriod" 12, "%MeasID" 11.
void StdCalTail(TTemplateDefiner& ADef, bool AWithMeasID = true)
{
    ADef.Record("%CalDate", 16);
    ADef.Record("%CalInitials", 15);
    ADef.Record("%CalPeriod", 12);
    if (AWithMeasID)
        ADef.Record("%MeasID", 11);
}

void StdAttachedTransducer(TTemplateDefiner& ADef, bool ASystem = false)
{
    if (!ASystem) {
        ADef.Record("%Attached_MfgrID", 14);
        ADef.Record("%Attached_ModelNum", 15);
        ADef.Record("%Attached_VersionLetter", 5);
        ADef.Record("%Attached_VersionNum", 6);
        ADef.Record("%Attached_SerialNum", 24);
        return;
    }
    ADef.Record("%Attached_MfgrID", "Manufacturer of System", tdtUnInt, 14, 0, 0, 2);
    ADef.Record("%Attached_ModelNum", "Model number of System", tdtUnInt, 15, 0, 0, 2);
    ADef.Record("%Attached_VersionLetter", "Version letter of System", tdtChr5, 5, 0, 0, 2);
    ADef.Record("%Attached_VersionNum", "Version number of System", tdtUnInt, 6, 0, 0, 2);
    ADef.Record("%Attached_SerialNum", "Serial number of System", tdtUnInt, 24, 0, 0, 2);
}

// A 0-bit Single of access level 4 holding the value.
void StdConstSingle(TTemplateDefiner& ADef, const char* AID, const char* ADescription, double AValue,
                    const char* AUnit)
{
    ADef.Record(AID, ADescription, tdtSingle, 0, AValue, 0, 4, AUnit);
}

void StdElecPair(TTemplateDefiner& ADef, std::uint8_t ADataType, int ANoOfBits, double AStart, double AStep,
                 const char* AUnit)
{
    ADef.Record("%MinElecVal", "Minimum electrical output", ADataType, ANoOfBits, AStart, AStep, 2, AUnit);
    ADef.Record("%MaxElecVal", "Maximum electrical output", ADataType, ANoOfBits, AStart, AStep, 2, AUnit);
}

void StdElecConstPair(TTemplateDefiner& ADef, double AMin, double AMax, const char* AUnit)
{
    StdConstSingle(ADef, "%MinElecVal", "Minimum electrical output", AMin, AUnit);
    StdConstSingle(ADef, "%MaxElecVal", "Maximum electrical output", AMax, AUnit);
}

void StdPhysPair(TTemplateDefiner& ADef, const QString& AQuantity, const char* AUnit)
{
    const QByteArray minText = (QStringLiteral("Minimum ") + AQuantity).toUtf8();
    const QByteArray maxText = (QStringLiteral("Maximum ") + AQuantity).toUtf8();
    ADef.Record("%MinPhysVal", minText.constData(), tdtSingle, 32, 0, 0, 2, AUnit);
    ADef.Record("%MaxPhysVal", maxText.constData(), tdtSingle, 32, 0, 0, 2, AUnit);
}

struct TStdMeasurandRow {
    const char* Quantity;
    const char* Unit;
};

// The measurand numbers 0 to 45 in order; 46 to 63 build no records.
constexpr std::array<TStdMeasurandRow, 46> KStdMeasurands = {{
    {"Temperature", "K"},
    {"Temperature", "\u00B0C"},
    {"Strain", "strain"},
    {"Strain", "microstrain"},
    {"Force/Weight", "N"},
    {"Force/Weight", "lb"},
    {"Force/Weight", "kgf"},
    {"Acceleration", "m/s2"},
    {"Acceleration", "ga"},
    {"Torque", "Nm/rad"},
    {"Torque", "Nm"},
    {"Torque", "oz-in"},
    {"Pressure", "Pa"},
    {"Pressure", "psi"},
    {"Mass", "kg"},
    {"Mass", "g"},
    {"Distance", "m"},
    {"Distance", "mm"},
    {"Distance", "in"},
    {"Velocity", "m/s"},
    {"Velocity", "mph"},
    {"Velocity", "fps"},
    {"Position", "rad"},
    {"Position", "deg"},
    {"Velocity", "rad/s"},
    {"Velocity", "rpm"},
    {"Frequency", "Hz"},
    {"Concentration", "g/l"},
    {"Concentration", "kg/m3"},
    {"Concentration", "mole/m3"},
    {"Concentration", "mole/l"},
    {"Concentration", "ml/ml"},
    {"Concentration", "l/l"},
    {"Flow", "kg/s"},
    {"Flow", "m3/s"},
    {"Flow", "m3/hr"},
    {"Flow", "gpm"},
    {"Flow", "cfm"},
    {"Flow", "l/min"},
    {"Relative Humidity", "RH"},
    {"Percentage", "%"},
    {"Voltage", "V"},
    {"Voltage RMS", "V rms"},
    {"Current", "A"},
    {"Current RMS", "A rms"},
    {"Power", "W"},
}};

void AddPhysicalMeasurand(TTemplateDefiner& ADef)
{
    ADef.Select(0, "SELECTCASE:Physical Measurand", "Physical Measurand", 6, 2, TEDS_ENUM(PhysicMeasurandEnum), 0,
                [&](int ACase) {
                    if (ACase >= 0 && ACase < static_cast<int>(KStdMeasurands.size()))
                        StdPhysPair(ADef, QString::fromUtf8(KStdMeasurands[ACase].Quantity),
                                    KStdMeasurands[ACase].Unit);
                });
}

void StdExtFunctSelect(TTemplateDefiner& ADef, std::uint8_t ALevel, const std::function<void(int)>& ABody)
{
    ADef.Select(ALevel, "SELECTCASE:Extended Functionality", "Extended Functionality", 1, 2, TEDS_ENUM(ExtFunctEnum),
                0, ABody);
}

void StdTransferSelect(TTemplateDefiner& ADef, std::uint8_t ALevel, const std::function<void()>& ASpecified)
{
    ADef.Select(ALevel, "SELECTCASE:Transfer Function", "Transfer Function", 1, 2, TEDS_ENUM(TranFunctEnum), 0,
                [&](int ACase) {
                    if (ACase == 1)
                        ASpecified();
                });
}

void StdPreampRecords(TTemplateDefiner& ADef)
{
    ADef.Record("%Rin", 6);
    ADef.Record("%Cin", 6);
    ADef.Record("%TF_HP_S", 8);
    ADef.Record("%TF_SP", 7);
    ADef.Record("%Rout", 5);
    ADef.Record("%Gate", 1);
}

void StdMicTransferRecords(TTemplateDefiner& ADef)
{
    ADef.Record("%Resp_Type", 1);
    ADef.Record("%TF_HP_S", 7);
    ADef.Record("%TF_HP_S1", 8);
    ADef.Record("%TF_SP", 7);
    ADef.Record("%TF_SZm", 8);
    ADef.Record("%TF_KPr", 8);
    ADef.Record("%TF_KPq", 8);
    ADef.Record("%TF_KPr1", 6);
    ADef.Record("%TF_KPq1", 7);
}

void StdTestGainSelect(TTemplateDefiner& ADef, std::uint8_t ALevel)
{
    ADef.Select(ALevel, "SELECTCASE:System Test (Test Gain)", "System Test (Test Gain)", 1, 2,
                TEDS_ENUM(TestGainEnum), 0, [&](int ACase) {
                    if (ACase == 1)
                        ADef.Record("%TestGain", 10);
                });
}

// ---------------------------------------------------------------------------------------------
// Coding tables of the version 1.0 templates (rows not found here come from the shared table)

constexpr const char* KStdSrc25 = "IEEE 1451.4-2004, template 25";
// Checked against an open-source TEDS reader and a maker's decoded accelerometer image.
constexpr TTedsCoding KStdCodings25[] = {
    {"%Weight", "Transducer weight", tdtConRelRes, 0.1, 0.1, 2, "g", nullptr, KStdSrc25},
};

constexpr const char* KStdSrc26 = "IEEE 1451.4-2004, template 26";
// Not checked against a public source: no description at hand gives these starts and steps.
constexpr TTedsCoding KStdCodings26[] = {
    {"%Gain", "Gain", tdtConRelRes, 5e7, 0.001, 2, "V/C", nullptr, KStdSrc26},
    {"%Sens@Ref", "Total sensitivity @ ref. condition", tdtConRelRes, 5e-7, 0.00015, 2, "V/(m/s2)", nullptr,
     KStdSrc26},
};

constexpr const char* KStdSrc28 = "IEEE 1451.4-2004, template 28";
// Not checked against a public source: no description at hand gives these starts and steps.
constexpr TTedsCoding KStdCodings28[] = {
    {"%Sens@Ref", "Sensitivity @ ref. cond. (S ref)", tdtConRelRes, 5e-7, 0.00015, 2, "V/Pa", nullptr, KStdSrc28},
    {"Sens@Ref[\"01\"]", "Low Sensitivity @ Fref", tdtConRelRes, 5e-7, 0.00015, 2, "V/Pa", nullptr, KStdSrc28},
    {"Sens@Ref[\"10\"]", "High Sensitivity @ Fref", tdtConRelRes, 5e-7, 0.00015, 2, "V/Pa", nullptr, KStdSrc28},
    {"%Gain", "Preamplifier gain", tdtConRes, -20.48, 0.01, 2, "dB", nullptr, KStdSrc28},
    {"gain[\"01\"]", "Low Gain", tdtConRes, -20.48, 0.01, 2, "dB", nullptr, KStdSrc28},
    {"gain[\"10\"]", "High Gain", tdtConRes, -20.48, 0.01, 2, "dB", nullptr, KStdSrc28},
    {"%Rin", "Preamplifier input resistance", tdtConRelRes, 1e8, 0.1, 2, "Ohm", nullptr, KStdSrc28},
    {"%Cin", "Preamplifier input capacitance", tdtConRelRes, 1e-13, 0.1, 2, "F", nullptr, KStdSrc28},
    {"%Rout", "Preamplifier output resistance", tdtConRelRes, 1, 0.2, 2, "Ohm", nullptr, KStdSrc28},
    {"%Gate", "Preamplifier gate", tdtUnInt, 0, 0, 2, "", nullptr, KStdSrc28},
    {"%Appended_TEDS_location", "Location of appended TEDS", tdtUnInt, 0, 0, 2, "", nullptr, KStdSrc28},
};

constexpr const char* KStdSrc27 = "IEEE 1451.4-2004, templates 27 and 29";
// Not checked against a public source: no description at hand gives these starts and steps.
constexpr TTedsCoding KStdCodingsMic[] = {
    {"%Sens@Ref", "Sensitivity @ ref. cond. (S ref)", tdtConRelRes, 5e-7, 0.00015, 2, "V/Pa", nullptr, KStdSrc27},
    {"Sens@Ref[\"01\"]", "Low Sensitivity @ Fref", tdtConRelRes, 5e-7, 0.00015, 2, "V/Pa", nullptr, KStdSrc27},
    {"Sens@Ref[\"10\"]", "High Sensitivity @ Fref", tdtConRelRes, 5e-7, 0.00015, 2, "V/Pa", nullptr, KStdSrc27},
};

constexpr const char* KStdSrc30 = "IEEE 1451.4-2004, templates 30 to 34 and 39";
// The 9-bit excitation levels start at 0.1 V in 0.1 V steps: checked against a maker's decoded
// bridge image (template 33, codes 24, 9 and 59 for 2.5 V, 1 V and 6 V), whose 9-bit coding these
// templates share. The other rows rest on their widths alone.
constexpr TTedsCoding KStdCodings30[] = {
    {"%ExciteAmplNom", "Excitation level nominal", tdtConRes, 0.1, 0.1, 1, "V", nullptr, KStdSrc30},
    {"%ExciteAmplMin", "Excitation level minimum", tdtConRes, 0.1, 0.1, 1, "V", nullptr, KStdSrc30},
    {"%ExciteAmplMax", "Excitation level maximum", tdtConRes, 0.1, 0.1, 1, "V", nullptr, KStdSrc30},
    {"%ACDCCoupling", "AC or DC Coupling", tdtEnumerate, 0, 0, 1, "", TEDS_ENUM(ACDCCouplingEnum), KStdSrc30},
    {"%LoopSupplyMin", "Loop supply voltage minimum", tdtConRes, 0, 0.1, 1, "V", nullptr, KStdSrc30},
    {"%LoopSupplyMax", "Loop supply voltage maximum", tdtConRes, 0, 0.1, 1, "V", nullptr, KStdSrc30},
    {"%ExciteFreqNom", "Excitation frequency nominal", tdtConRelRes, 10, 0.0015, 1, "Hz", nullptr, KStdSrc30},
    {"%ExciteFreqMin", "Excitation frequency minimum", tdtConRelRes, 10, 0.0015, 1, "Hz", nullptr, KStdSrc30},
    {"%ExciteFreqMax", "Excitation frequency maximum", tdtConRelRes, 10, 0.0015, 1, "Hz", nullptr, KStdSrc30},
};

constexpr const char* KStdSrc32 = "IEEE 1451.4-2004, template 32";
// Not checked against a public source: no description at hand gives these starts and steps.
constexpr TTedsCoding KStdCodings32[] = {
    {"%ExciteAmplNom", "Excitation current nominal", tdtConRes, 0, 0.00001, 1, "A", nullptr, KStdSrc32},
    {"%ExciteAmplMax", "Excitation current maximum", tdtConRes, 0, 0.00001, 1, "A", nullptr, KStdSrc32},
};

constexpr const char* KStdSrc33 = "IEEE 1451.4-2004, template 33";
// Checked against a maker's decoded bridge image: the element impedance from 1 ohm in 0.1 ohm
// steps (code 390 is 40 ohm), the excitation levels from 0.1 V in 0.1 V steps.
constexpr TTedsCoding KStdCodings33[] = {
    {"%SensorImped", "Bridge impedance", tdtConRes, 1, 0.1, 1, "Ohm", nullptr, KStdSrc33},
    {"%ExciteAmplNom", "Excitation level nominal", tdtConRes, 0.1, 0.1, 1, "V", nullptr, KStdSrc33},
    {"%ExciteAmplMin", "Excitation level minimum", tdtConRes, 0.1, 0.1, 1, "V", nullptr, KStdSrc33},
    {"%ExciteAmplMax", "Excitation level maximum", tdtConRes, 0.1, 0.1, 1, "V", nullptr, KStdSrc33},
};

constexpr const char* KStdSrc34 = "IEEE 1451.4-2004, template 34";
// Not checked against a public source: no description at hand gives these starts and steps.
constexpr TTedsCoding KStdCodings34[] = {
    {"%ExciteAmplNom", "Excitation level nominal", tdtConRes, 0, 0.1, 1, "V rms", nullptr, KStdSrc34},
    {"%ExciteAmplMax", "Excitation level maximum", tdtConRes, 0, 0.1, 1, "V rms", nullptr, KStdSrc34},
    {"%ExciteFreqNom", "Excitation frequency nominal", tdtConRelRes, 10, 0.0015, 1, "Hz", nullptr, KStdSrc34},
    {"%ExciteFreqMin", "Excitation frequency minimum", tdtConRelRes, 10, 0.0015, 1, "Hz", nullptr, KStdSrc34},
    {"%ExciteFreqMax", "Excitation frequency maximum", tdtConRelRes, 10, 0.0015, 1, "Hz", nullptr, KStdSrc34},
    {"%SensorImped", "Sensor impedance", tdtConRelRes, 10, 0.05, 1, "Ohm", nullptr, KStdSrc34},
};

constexpr const char* KStdSrc35 = "IEEE 1451.4-2004, template 35";
// Not checked against a public source: no description at hand gives these starts and steps.
constexpr TTedsCoding KStdCodings35[] = {
    {"%MinPhysVal", "Minimum strain", tdtConRes, -0.08192, 0.00001, 2, "strain", nullptr, KStdSrc35},
    {"%MaxPhysVal", "Maximum strain", tdtConRes, -0.08192, 0.00001, 2, "strain", nullptr, KStdSrc35},
    {"%MinElecVal", "Minimum electrical output", tdtConRes, -0.08192, 0.00001, 2, "V/V", nullptr, KStdSrc35},
    {"%MaxElecVal", "Maximum electrical output", tdtConRes, -0.08192, 0.00001, 2, "V/V", nullptr, KStdSrc35},
    {"%GageType", "Gage type", tdtEnumerate, 0, 0, 2, "", TEDS_ENUM(GageTypeEnum), KStdSrc35},
    {"%GageFactor", "Gage factor", tdtConRes, 1, 0.0005, 2, "", nullptr, KStdSrc35},
    {"%GageTransSens", "Gage transverse sensitivity", tdtConRes, -0.1, 0.0005, 2, "", nullptr, KStdSrc35},
    {"%GageOffset", "Gage offset", tdtConRes, -0.0524288, 0.0000001, 2, "strain", nullptr, KStdSrc35},
    {"%PoissonCoef", "Poisson coefficient", tdtConRes, 0, 0.0001, 2, "", nullptr, KStdSrc35},
    {"%YoungsMod", "Young's modulus", tdtConRelRes, 1e9, 0.0005, 2, "Pa", nullptr, KStdSrc35},
    {"%GageArea", "Gage area", tdtConRelRes, 1e-6, 0.05, 2, "m2", nullptr, KStdSrc35},
    {"%SensorImped", "Gage resistance", tdtConRelRes, 1, 0.001, 1, "Ohm", nullptr, KStdSrc35},
};

constexpr const char* KStdSrc36 = "IEEE 1451.4-2004, template 36";
// The temperature and voltage ranges: checked against an open-source TEDS reader. The cold-junction
// and type lists and "%SensorImped" rest on their widths.
constexpr TTedsCoding KStdCodings36[] = {
    {"%MinPhysVal", "Minimum temperature", tdtConRes, -273, 1, 2, "\u00B0C", nullptr, KStdSrc36},
    {"%MaxPhysVal", "Maximum temperature", tdtConRes, -273, 1, 2, "\u00B0C", nullptr, KStdSrc36},
    {"%MinElecVal", "Minimum electrical output", tdtConRes, -0.025, 0.001, 2, "V", nullptr, KStdSrc36},
    {"%MaxElecVal", "Maximum electrical output", tdtConRes, -0.025, 0.001, 2, "V", nullptr, KStdSrc36},
    {"%TCType", "Thermocouple type", tdtEnumerate, 0, 0, 2, "", TEDS_ENUM(TCTypeEnum), KStdSrc36},
    {"%CJSource", "Cold junction source", tdtEnumerate, 0, 0, 2, "", TEDS_ENUM(CJSourceEnum), KStdSrc36},
};

constexpr const char* KStdSrc37 = "IEEE 1451.4-2004, template 37";
// Not checked against a public source: no description at hand gives these starts and steps.
constexpr TTedsCoding KStdCodings37[] = {
    {"%MinPhysVal", "Minimum temperature", tdtConRes, -273, 1, 2, "\u00B0C", nullptr, KStdSrc37},
    {"%MaxPhysVal", "Maximum temperature", tdtConRes, -273, 1, 2, "\u00B0C", nullptr, KStdSrc37},
    {"%MinElecVal", "Minimum resistance", tdtConRes, 0, 1, 2, "Ohm", nullptr, KStdSrc37},
    {"%MaxElecVal", "Maximum resistance", tdtConRes, 0, 1, 2, "Ohm", nullptr, KStdSrc37},
    {"%ExciteAmplNom", "Excitation current nominal", tdtConRes, 0, 0.00001, 1, "A", nullptr, KStdSrc37},
    {"%ExciteAmplMax", "Excitation current maximum", tdtConRes, 0, 0.00001, 1, "A", nullptr, KStdSrc37},
};

constexpr const char* KStdSrc38 = "IEEE 1451.4-2004, template 38";
// Not checked against a public source: no description at hand gives these starts and steps.
constexpr TTedsCoding KStdCodings38[] = {
    {"%MinPhysVal", "Minimum temperature", tdtConRes, -273, 1, 2, "\u00B0C", nullptr, KStdSrc38},
    {"%MaxPhysVal", "Maximum temperature", tdtConRes, -273, 1, 2, "\u00B0C", nullptr, KStdSrc38},
    {"%MinElecVal", "Minimum resistance", tdtConRelRes, 1, 0.0001, 2, "Ohm", nullptr, KStdSrc38},
    {"%MaxElecVal", "Maximum resistance", tdtConRelRes, 1, 0.0001, 2, "Ohm", nullptr, KStdSrc38},
    {"%SteinhartA", "Steinhart-Hart coefficient A", tdtSingle, 0, 0, 2, "", nullptr, KStdSrc38},
    {"%SteinhartB", "Steinhart-Hart coefficient B", tdtSingle, 0, 0, 2, "", nullptr, KStdSrc38},
    {"%SteinhartC", "Steinhart-Hart coefficient C", tdtSingle, 0, 0, 2, "", nullptr, KStdSrc38},
    {"%ExciteAmplNom", "Excitation current nominal", tdtConRes, 0, 0.00001, 1, "A", nullptr, KStdSrc38},
    {"%ExciteAmplMax", "Excitation current maximum", tdtConRes, 0, 0.00001, 1, "A", nullptr, KStdSrc38},
    {"%SelfHeating", "Self heating", tdtConRelRes, 0.0001, 0.2, 1, "W/K", nullptr, KStdSrc38},
};

// The S-block with the sensitivity pair (and the high-pass pair where the layout has it).
void StdSensitivityExtended(TTemplateDefiner& ADef, bool AHighPass, const char* AUnit = nullptr)
{
    StdControlBlock(ADef, false);
    StdSensPair(ADef, AUnit);
    if (AHighPass)
        StdHighPassPair(ADef);
}

void DefineStdTemplate28Layout(TTemplate& ATemplate, bool AWithCalInitials)
{
    TTemplateDefiner def(ATemplate, KStdCodings28, KStdSharedCodings);
    auto preampExt = [&]() {
        StdPreampRecords(def);
        StdExtFunctSelect(def, 1, [&](int AExt) {
            if (AExt == 0)
                def.Record("%Gain", 12);
            else if (AExt == 1) {
                StdControlBlock(def, true);
                StdGainPair(def, 12);
            }
        });
    };
    def.Select(0, "SELECTCASE:TEDS selection", "TEDS selection", 2, 2, TEDS_ENUM(PreampWMicEnum), 0, [&](int ACase) {
        if (ACase == 0) {
            preampExt();
            def.Select(1, "SELECTCASE:Appended Microphone TEDS", "Appended Microphone TEDS", 1, 2,
                       TEDS_ENUM(MicWithTedsEnum), 0, [&](int AMic) {
                           if (AMic == 1) {
                               StdAttachedTransducer(def);
                               def.Record("%Appended_TEDS_location", 5);
                           }
                       });
        } else if (ACase == 1) {
            StdExtFunctSelect(def, 1, [&](int AExt) {
                if (AExt == 0)
                    def.Record("%Sens@Ref", 16);
                else if (AExt == 1)
                    StdSensitivityExtended(def, false);
            });
            def.Select(1, "SELECTCASE:Additional Basic TEDS", "Additional Basic TEDS", 1, 2,
                       TEDS_ENUM(MicSysBasicEnum), 0, [&](int ABasic) {
                           if (ABasic == 0 || ABasic == 1)
                               StdAttachedTransducer(def, ABasic == 1);
                       });
            def.Record("%RefPol", 2);
            StdTestGainSelect(def, 1);
            def.Record("%MicType", 2);
            def.Record("%MicSize", 2);
            def.Record("%Equi_Vol", 8);
            StdTransferSelect(def, 1, [&]() { StdMicTransferRecords(def); });
        } else if (ACase == 2) {
            preampExt();
            StdAttachedTransducer(def);
            def.Record("%Sens@Ref", 16);
            def.Record("%RefPol", 2);
            def.Record("%MicType", 2);
            def.Record("%MicSize", 2);
            def.Record("%Cmic", 9);
            def.Record("%Cstray", 5);
            def.Record("%Equi_Vol", 8);
            def.Record("%TF_HP_S", 8);
            def.Record("%RefTemp", 5);
            def.Record("%RefPress", 6);
            def.Record("%Reffreq", 8);
            def.Record("%CalDate", 16);
            if (AWithCalInitials)
                def.Record("%CalInitials", 15);
            def.Record("%CalPeriod", 12);
        }
    });
    def.Record("%Sign", 1);
    StdConstants(def, 0, 0, 1);
    def.Record("%RefTemp", 5);
    def.Record("%RefPress", 6);
    def.Record("%Reffreq", 8);
    def.Record("%CalDate", 16);
    if (AWithCalInitials)
        def.Record("%CalInitials", 15);
    def.Record("%CalPeriod", 12);
    def.Record("%MeasID", 11);
}

// The element records of the calibration templates: a plain loop over the count just built; while
// the template is described, one element without a number.
int StdElementCount(TTemplateDefiner& ADef)
{
    return ADef.Template().ActUpdateType() == tutTDL ? 1 : ADef.LastInteger();
}

AnsiString StdElementSuffix(const TTemplateDefiner& ADef, int AIndex)
{
    if (ADef.Template().ActUpdateType() == tutTDL)
        return AnsiString();
    return AnsiString::number(AIndex);
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Pre-standard templates (given in full; access 2 except "%MeasID")

void DefineStdTemplate0(TTemplate& ATemplate)
{
    TTemplateDefiner def(ATemplate, {});
    def.Record("%CalDate", "Calibration date", tdtDate, 16, 0, 0, 2);
    def.Record("%Sens@Ref", "Sensitivity @ Fref", tdtConRelRes, 16, 0.0001, 0.0001, 2, "V/(m/s2)");
    def.Record("%Reffreq", "Fref", tdtConRelRes, 8, 10.17501895022, 0.015, 2, "Hz");
    def.Record("%TF_HP_S", "F hp electrical", tdtConRelRes, 12, 0.01, 0.001, 2, "Hz");
    def.Record("%Sign", "Phase invertion", tdtUnInt, 1, 0, 0, 2);
    def.Record("%Direction", "Sensitivity direction", tdtEnumerate, 2, 0, 0, 2, "", TEDS_ENUM(DirectionEnum));
    def.Record("%MeasID", "Measurement location ID", tdtUnInt, 9, 0, 0, 3);
    StdConstants(def, 0, 0, 1);
}

void DefineStdTemplate1(TTemplate& ATemplate)
{
    TTemplateDefiner def(ATemplate, {});
    def.Record("%CalDate", "Calibration Date", tdtDate, 16, 0, 0, 2);
    def.Record("%Sens@Ref", "Sensitivity @ Fref", tdtConRelRes, 16, 0.0001, 0.0001, 2, "V/(m/s2)");
    def.Record("%Reffreq", "Fref", tdtConRelRes, 8, 10.17501895022, 0.015, 2, "Hz");
    def.Record("%TF_HP_S", "F hp electrical", tdtConRelRes, 12, 0.01, 0.001, 2, "Hz");
    def.Record("%Sign", "Phase invertion (0: 0\u00B0, 1: 180\u00B0)", tdtEnumerate, 1, 0, 0, 2, "",
               TEDS_ENUM(SignEnum));
    def.Record("%TF_SP", "Low pass cut-off frequency (F lp)", tdtConRes, 12, 100, 0.0015, 2, "Hz");
    def.Record("%TF_KPr", "Resonance frequency (F res)", tdtConRelRes, 9, 100, 0.01, 2, "Hz");
    def.Record("%TF_KPq", "Quality factor @ F res (Q)", tdtConRelRes, 8, 0.3, 0.03, 2);
    def.Record("%TF_SL", "Amplitude slope (a)", tdtConRes, 7, 0.852279961333371, 0.001, 2, "%/decade");
    def.Record("%PhaseCorrection", "Phase correction @ reference", tdtConRes, 6, -3.2, 0.1, 2, "degrees");
    def.Record("%TempCoef", "Temperature coefficient (b)", tdtConRelRes, 9, 0.000001, 0.01, 2, "%/\u00B0C");
    def.Record("%Direction", "Sensitivity direction (x,y,z)", tdtEnumerate, 2, 0, 0, 2, "", TEDS_ENUM(DirectionEnum));
    def.Record("%MeasID", "Measurement location ID", tdtUnInt, 9, 0, 0, 3);
    StdConstants(def, 0, 0, 1);
}

void DefineStdTemplate12(TTemplate& ATemplate)
{
    TTemplateDefiner def(ATemplate, {});
    def.Record("%CalDate", "Calibration date", tdtDate, 16, 0, 0, 2);
    def.Record("%Sens@Ref", "Sensitivity @ 250 Hz", tdtConRelRes, 16, 0.0001, 0.0001, 2, "V/Pa");
    def.Record("%Prepolarized", "Prepolarized  (0/1)", tdtUnInt, 1, 0, 0, 2);
    def.Record("%MeasID", "Measurement location ID", tdtUnInt, 9, 0, 0, 3);
    StdConstants(def, 0, 0, 1);
}

void DefineStdTemplate24(TTemplate& ATemplate)
{
    TTemplateDefiner def(ATemplate, {});
    def.Record("%CalDate", "Calibration date", tdtDate, 16, 0, 0, 2);
    def.Record("%Sens@Ref", "Sensitivity @ ref. cond. (S ref)", tdtConRelRes, 16, 0.0000005, 0.00015, 2, "V/(m/s2)");
    def.Record("%Reffreq", "Reference frequency (f ref)", tdtConRelRes, 8, 7.991035024961, 0.014735074616, 2, "Hz");
    def.Record("%Sign", "Polarity", tdtEnumerate, 1, 0, 0, 2, "", TEDS_ENUM(SignEnum));
    def.Record("%TF_HP_S", "High pass cut-off frequency (f hp)", tdtConRelRes, 12, 0.01, 0.0015, 2, "Hz");
    def.Record("%TF_SP", "Low pass cut-off frequency (F lp)", tdtConRelRes, 12, 20, 0.0015, 2, "Hz");
    def.Record("%TF_KPr", "Resonance frequency (F res)", tdtConRelRes, 9, 100, 0.01, 2, "Hz");
    def.Record("%TF_KPq", "Quality factor @ F res (Q)", tdtConRelRes, 7, 0.3, 0.03, 2);
    def.Record("%TF_SL", "Amplitude slope (a)", tdtConRes, 7, -6.3, 0.1, 2, "%/decade");
    def.Record("%TempCoef", "Temperature coefficient (b)", tdtConRes, 9, -0.5, 0.002, 2, "%/\u00B0C");
    def.Record("%RefTemp", "Reference temperature (T ref)", tdtConRes, 5, 15, 0.5, 2, "\u00B0C");
    def.Record("%Direction", "Sensitivity direction (x,y,z)", tdtEnumerate, 2, 0, 0, 2, "", TEDS_ENUM(DirectionEnum));
    def.Record("%MeasID", "Meas. position ID", tdtUnInt, 11, 0, 0, 3);
    StdConstants(def, 0, 0, 1);
}

// ---------------------------------------------------------------------------------------------
// Version 1.0 templates

void DefineStdTemplate25(TTemplate& ATemplate)
{
    TTemplateDefiner def(ATemplate, KStdCodings25, KStdSharedCodings);
    def.Select(0, "SELECTCASE:Transducer Type", "Transducer Type", 1, 2, TEDS_ENUM(TransTypeEnum), 0, [&](int AType) {
        StdExtFunctSelect(def, 1, [&](int AExt) {
            if (AType == 0) {
                if (AExt == 0) {
                    def.Record("%Sens@Ref", 16);
                    def.Record("%TF_HP_S", 8);
                } else if (AExt == 1)
                    StdSensitivityExtended(def, true);
            } else if (AType == 1) {
                if (AExt == 0) {
                    def.Record("%Sens@Ref", 16, "V/N");
                    def.Record("%TF_HP_S", 8);
                    def.Record("%Stiffness", 6);
                    def.Record("%Mass_Below", 6);
                } else if (AExt == 1) {
                    StdSensitivityExtended(def, true, "V/N");
                    def.Record("%Stiffness", 6);
                    def.Record("%Mass_Below", 6);
                    def.Record("%PhaseCorrection", 6);
                }
            }
        });
    });
    def.Record("%Direction", 2);
    def.Record("%Weight", 6);
    StdConstants(def, 0, 0, 1);
    def.Record("%Sign", 1);
    StdTransferSelect(def, 0, [&]() {
        def.Record("%TF_SP", 7);
        def.Record("%TF_KPr", 9);
        def.Record("%TF_KPq", 9);
        def.Record("%TF_SL", 7);
        def.Record("%TempCoef", 6);
    });
    def.Record("%Reffreq", 8);
    def.Record("%RefTemp", 5);
    StdCalTail(def);
}

void DefineStdTemplate26(TTemplate& ATemplate)
{
    TTemplateDefiner def(ATemplate, KStdCodings26, KStdSharedCodings);
    def.Select(0, "SELECTCASE:Attached Transducer", "Attached Transducer", 1, 2, TEDS_ENUM(AttachTransEnum), 0,
               [&](int AAttached) {
                   if (AAttached == 0) {
                       StdExtFunctSelect(def, 1, [&](int AExt) {
                           if (AExt == 0) {
                               def.Record("%Gain", 13);
                               def.Record("%TF_HP_S", 8);
                               def.Record("%TF_SP", 7);
                           } else if (AExt == 1) {
                               StdControlBlock(def, true);
                               StdGainPair(def, 13);
                               StdHighPassPair(def);
                               def.Record("%TF_SP", 7);
                           }
                       });
                   } else if (AAttached == 1) {
                       StdAttachedTransducer(def);
                       StdExtFunctSelect(def, 1, [&](int AExt) {
                           if (AExt == 0) {
                               def.Record("%Sens@Ref", 16);
                               def.Record("%TF_HP_S", 8);
                               def.Record("%TF_SP", 7);
                           } else if (AExt == 1) {
                               StdSensitivityExtended(def, true);
                               def.Record("%TF_SP", 7);
                           }
                       });
                       // Two bits: DirectionEnum has four items, as in every other template. Images
                       // of other writers put the 2-bit field here; one bit shifted every later field.
                       def.Record("%Direction", 2);
                       StdTransferSelect(def, 1, [&]() {
                           def.Record("%TF_KPr", 9);
                           def.Record("%TF_KPq", 9);
                           def.Record("%TF_SL", 7);
                           def.Record("%TempCoef", 6);
                       });
                   }
               });
    def.Record("%Sign", 1);
    StdConstants(def, 0, 0, 1);
    def.Record("%PhaseCorrection", 6);
    def.Record("%Reffreq", 8);
    def.Record("%RefTemp", 5);
    StdCalTail(def);
}

void DefineStdTemplate27(TTemplate& ATemplate)
{
    TTemplateDefiner def(ATemplate, KStdCodingsMic, KStdSharedCodings);
    StdExtFunctSelect(def, 0, [&](int AExt) {
        if (AExt == 0)
            def.Record("%Sens@Ref", 16);
        else if (AExt == 1)
            StdSensitivityExtended(def, false);
    });
    def.Record("%Reffreq", 8);
    def.Record("%RefPol", 2);
    StdTestGainSelect(def, 0);
    def.Record("%MicType", 2);
    def.Record("%MicSize", 2);
    def.Record("%Equi_Vol", 8);
    StdTransferSelect(def, 0, [&]() { StdMicTransferRecords(def); });
    def.Record("%Sign", 1);
    StdConstants(def, 0, 0, 1);
    StdCalTail(def);
}

void DefineStdTemplate28(TTemplate& ATemplate) { DefineStdTemplate28Layout(ATemplate, true); }

void DefineStdTemplate28Alt(TTemplate& ATemplate) { DefineStdTemplate28Layout(ATemplate, false); }

void DefineStdTemplate29(TTemplate& ATemplate)
{
    TTemplateDefiner def(ATemplate, KStdCodingsMic, KStdSharedCodings);
    def.Record("%Sens@Ref", 16);
    def.Record("%RefPol", 2);
    def.Record("%MicType", 2);
    def.Record("%MicSize", 2);
    def.Record("%Cmic", 9);
    def.Record("%Cstray", 5);
    def.Record("%Equi_Vol", 8);
    def.Record("%TF_HP_S", 8);
    def.Record("%RefTemp", 5);
    def.Record("%RefPress", 6);
    def.Record("%Reffreq", 8);
    StdCalTail(def, false);
}

void DefineStdTemplate30(TTemplate& ATemplate)
{
    TTemplateDefiner def(ATemplate, KStdCodings30, KStdSharedCodings);
    StdElecSigType(def, 0);
    AddPhysicalMeasurand(def);
    def.Select(0, "SELECTCASE:Full Scale Electrical Value Precision", "Full Scale Electrical Value Precision", 2, 2,
               TEDS_ENUM(ElValPrecEnum), 0, [&](int ACase) {
                   if (ACase == 0)
                       StdElecConstPair(def, 0, 10, "V");
                   else if (ACase == 1)
                       StdElecConstPair(def, -10, 10, "V");
                   else if (ACase == 2)
                       StdElecPair(def, tdtConRes, 11, -20.48, 0.02, "V");
                   else if (ACase == 3)
                       StdElecPair(def, tdtSingle, 32, 0, 0, "V");
               });
    StdMapMeth(def, 0);
    def.Record("%ACDCCoupling", 1);
    def.Record("%SensorImped", 12);
    def.Record("%RespTime", 6);
    def.Select(0, "SELECTCASE:Excitation/Power Requirements", "Excitation/Power Requirements", 1, 2,
               TEDS_ENUM(ExPowReqEnum), 0, [&](int ACase) {
                   if (ACase == 1) {
                       def.Record("%ExciteAmplNom", 9);
                       def.Record("%ExciteAmplMin", 9);
                       def.Record("%ExciteAmplMax", 9);
                       def.Record("%ExciteType", 2);
                       def.Record("%ExciteCurrentDraw", 6);
                   }
               });
    StdCalTail(def);
}

void DefineStdTemplate31(TTemplate& ATemplate)
{
    TTemplateDefiner def(ATemplate, KStdCodings30, KStdSharedCodings);
    StdElecSigType(def, 1);
    AddPhysicalMeasurand(def);
    def.Select(0, "SELECTCASE:Full Scale Electrical Value Precision", "Full Scale Electrical Value Precision", 1, 2,
               TEDS_ENUM(ElValPrecShEnum), 0, [&](int ACase) {
                   if (ACase == 0)
                       StdElecConstPair(def, 4, 20, "mA");
                   else if (ACase == 1)
                       StdElecPair(def, tdtSingle, 32, 0, 0, "A");
               });
    StdMapMeth(def, 0);
    def.Record("%RespTime", 6);
    def.Select(0, "SELECTCASE:Loop powered versus external powered", "Loop powered versus external powered", 1, 2,
               TEDS_ENUM(LoopVsExtEnum), 0, [&](int ACase) {
                   if (ACase == 0) {
                       def.Record("%LoopSupplyMin", 9);
                       def.Record("%LoopSupplyMax", 9);
                   } else if (ACase == 1) {
                       def.Record("%ExciteType", "Excitation type", tdtEnumerate, 1, 0, 0, 1, "",
                                  TEDS_ENUM(ExciteTypeDCEnum));
                       def.Record("%ExciteCurrentDraw", 6);
                   }
               });
    StdCalTail(def);
}

void DefineStdTemplate32(TTemplate& ATemplate)
{
    TTemplateDefiner def(ATemplate, KStdCodings32, KStdSharedCodings);
    StdElecSigType(def, 2);
    AddPhysicalMeasurand(def);
    def.Select(0, "SELECTCASE:Full Scale Electrical Value Precision", "Full Scale Electrical Value Precision", 2, 2,
               TEDS_ENUM(ElValPrecOhmEnum), 0, [&](int ACase) {
                   if (ACase == 0)
                       StdElecPair(def, tdtConRes, 7, 0, 10, "Ohm");
                   else if (ACase == 1)
                       StdElecPair(def, tdtConRes, 10, 0, 1000, "Ohm");
                   else if (ACase == 2)
                       StdElecPair(def, tdtConRes, 16, 0, 1, "Ohm");
                   else if (ACase == 3)
                       StdElecPair(def, tdtSingle, 32, 0, 0, "Ohm");
               });
    def.Record("%MapMeth", "Mapping Method", tdtEnumerate, 2, 0, 0, 1, "", TEDS_ENUM(MapMethShortEnum));
    def.Record("%RespTime", 6);
    def.Record("%ExciteAmplNom", 8);
    def.Record("%ExciteAmplMax", 8);
    StdCalTail(def);
}

void DefineStdTemplate33(TTemplate& ATemplate)
{
    TTemplateDefiner def(ATemplate, KStdCodings33, KStdSharedCodings);
    StdElecSigType(def, 3);
    AddPhysicalMeasurand(def);
    def.Select(0, "SELECTCASE:Full Scale Electrical Value Precision", "Full Scale Electrical Value Precision", 2, 2,
               TEDS_ENUM(ElValPrecMdEnum), 0, [&](int ACase) {
                   if (ACase == 0)
                       StdElecPair(def, tdtConRes, 11, -1, 0.001, "V/V");
                   else if (ACase == 1)
                       StdElecPair(def, tdtConRes, 19, -0.00655, 0.000000025, "V/V");
                   else if (ACase == 2)
                       StdElecPair(def, tdtSingle, 32, 0, 0, "V/V");
               });
    StdMapMeth(def, 0); // Linear, as a maker's decoded bridge image has it
    def.Record("%BridgeType", 2);
    def.Record("%SensorImped", 18);
    def.Record("%RespTime", 6);
    def.Record("%ExciteAmplNom", 9);
    def.Record("%ExciteAmplMin", 9);
    def.Record("%ExciteAmplMax", 9);
    StdCalTail(def);
}

void DefineStdTemplate34(TTemplate& ATemplate)
{
    TTemplateDefiner def(ATemplate, KStdCodings34, KStdSharedCodings);
    StdElecSigType(def, 4);
    def.Select(0, "SELECTCASE:Units of Displacement", "Units of Displacement", 3, 2, TEDS_ENUM(UnitOfDispEnum), 0,
               [&](int ACase) {
                   static constexpr const char* units[] = {"m", "mm", "in", "rad", "deg"};
                   if (ACase >= 0 && ACase <= 2)
                       StdPhysPair(def, QStringLiteral("Distance"), units[ACase]);
                   else if (ACase == 3 || ACase == 4)
                       StdPhysPair(def, QStringLiteral("Position"), units[ACase]);
               });
    def.Select(0, "SELECTCASE:Full Scale Electrical Value Precision", "Full Scale Electrical Value Precision", 1, 2,
               TEDS_ENUM(ElValPrecMvEnum), 0, [&](int ACase) {
                   if (ACase == 0)
                       StdElecPair(def, tdtConRes, 11, -1, 0.001, "V/V");
                   else if (ACase == 1)
                       StdElecPair(def, tdtSingle, 32, 0, 0, "V/V");
               });
    StdMapMeth(def, 0);
    def.Record("%RespTime", 6);
    def.Record("%ExciteAmplNom", 8);
    def.Record("%ExciteAmplMax", 8);
    def.ConstEnum("%ExciteType", "Excitation type", 2, TEDS_ENUM(ExciteTypeEnum));
    def.Record("%ExciteFreqNom", 12);
    def.Record("%ExciteFreqMin", 12);
    def.Record("%ExciteFreqMax", 12);
    def.Record("%SensorImped", 7);
    StdCalTail(def);
}

void DefineStdTemplate35(TTemplate& ATemplate)
{
    TTemplateDefiner def(ATemplate, KStdCodings35, KStdSharedCodings);
    StdElecSigType(def, 3);
    def.Record("%MinPhysVal", 14);
    def.Record("%MaxPhysVal", 14);
    def.Record("%MinElecVal", 14);
    def.Record("%MaxElecVal", 14);
    StdMapMeth(def, 7);
    def.Record("%GageType", 5);
    def.Record("%GageFactor", 13);
    def.Record("%GageTransSens", 9);
    def.Record("%GageOffset", 20);
    def.Record("%PoissonCoef", 14);
    def.Record("%YoungsMod", 14);
    def.Record("%GageArea", 7);
    def.Record("%BridgeType", 2);
    def.Record("%SensorImped", 13);
    def.Record("%RespTime", 6);
    def.Record("%ExciteAmplNom", 8);
    def.Record("%ExciteAmplMax", 8);
    StdCalTail(def);
}

void DefineStdTemplate36(TTemplate& ATemplate)
{
    TTemplateDefiner def(ATemplate, KStdCodings36, KStdSharedCodings);
    StdElecSigType(def, 0);
    def.Record("%MinPhysVal", 11);
    def.Record("%MaxPhysVal", 11);
    def.Record("%MinElecVal", 7);
    def.Record("%MaxElecVal", 7);
    StdMapMeth(def, 4);
    def.Record("%TCType", 4);
    def.Record("%CJSource", 1);
    def.Record("%SensorImped", 12);
    def.Record("%RespTime", 6);
    StdCalTail(def);
}

void DefineStdTemplate37(TTemplate& ATemplate)
{
    TTemplateDefiner def(ATemplate, KStdCodings37, KStdSharedCodings);
    StdElecSigType(def, 2);
    def.Record("%MinPhysVal", 11);
    def.Record("%MaxPhysVal", 11);
    def.Record("%MinElecVal", 11);
    def.Record("%MaxElecVal", 13);
    StdMapMeth(def, 6);
    def.Select(0, "SELECTCASE:R0 resistance", "R0 resistance", 2, 2, TEDS_ENUM(R0ResistEnum), 0, [&](int ACase) {
        if (ACase == 0)
            StdConstSingle(def, "%RTDCoef_R0", "0 C resistance = 100 Ohm", 100, "Ohm");
        else if (ACase == 1)
            StdConstSingle(def, "%RTDCoef_R0", "0 C resistance = 120 Ohm", 120, "Ohm");
        else if (ACase == 2)
            StdConstSingle(def, "%RTDCoef_R0", "0 C resistance = 1000 Ohm", 1000, "Ohm");
        else if (ACase == 3)
            def.Record("%RTDCoef_R0", "0 C resistance", tdtConRelRes, 20, 1, 0.0000045, 1, "Ohm");
    });
    // Callendar-Van Dusen coefficients of the standard curves (IEC 60751 for alpha .003851).
    struct TStdRtdCurve {
        double A, B, C;
    };
    static constexpr TStdRtdCurve curves[] = {
        {0.00381, -6.02e-7, -6e-12},        {0.0039083, -5.775e-7, -4.183e-12}, {0.0039692, -5.8495e-7, -4.229e-12},
        {0.0039739, -5.87e-7, -4.39e-12},   {0.0039787, -5.8685e-7, -4.16e-12}, {0.0039888, -5.915e-7, -3.816e-12},
    };
    def.Select(0, "SELECTCASE:RTDCurve", "RTDCurve", 3, 2, TEDS_ENUM(RTDCurveEnum), 0, [&](int ACase) {
        if (ACase >= 0 && ACase <= 5) {
            StdConstSingle(def, "%RTDCoef_A", "Callendar-Van Dusen coefficient A", curves[ACase].A, "1/C");
            StdConstSingle(def, "%RTDCoef_B", "Callendar-Van Dusen coefficient B", curves[ACase].B, "1/C^2");
            StdConstSingle(def, "%RTDCoef_C", "Callendar-Van Dusen coefficient C", curves[ACase].C, "1/C^3");
        } else if (ACase == 6) {
            def.Record("%RTDCoef_A", "Callendar-Van Dusen coefficient A", tdtConRes, 13, 0.0038, 2.5e-8, 1, "1/C");
            def.Record("%RTDCoef_B", "Callendar-Van Dusen coefficient B", tdtConRes, 10, -6.1e-7, 5e-11, 1, "1/C^2");
            def.Record("%RTDCoef_C", "Callendar-Van Dusen coefficient C", tdtConRes, 7, -6e-12, 2.3e-14, 1, "1/C^3");
        } else if (ACase == 7) {
            def.Record("%RTDCoef_A", "Callendar-Van Dusen coefficient A", tdtSingle, 32, 0, 0, 1, "1/C");
            def.Record("%RTDCoef_B", "Callendar-Van Dusen coefficient B", tdtSingle, 32, 0, 0, 1, "1/C^2");
            def.Record("%RTDCoef_C", "Callendar-Van Dusen coefficient C", tdtSingle, 32, 0, 0, 1, "1/C^3");
        }
    });
    def.Record("%RespTime", 6);
    def.Record("%ExciteAmplNom", 8);
    def.Record("%ExciteAmplMax", 8);
    StdCalTail(def);
}

void DefineStdTemplate38(TTemplate& ATemplate)
{
    TTemplateDefiner def(ATemplate, KStdCodings38, KStdSharedCodings);
    StdElecSigType(def, 2);
    def.Record("%MinPhysVal", 11);
    def.Record("%MaxPhysVal", 11);
    def.Record("%MinElecVal", 18);
    def.Record("%MaxElecVal", 18);
    StdMapMeth(def, 5);
    def.Record("%SteinhartA", 32);
    def.Record("%SteinhartB", 32);
    def.Record("%SteinhartC", 32);
    def.Record("%RespTime", 6);
    def.Record("%ExciteAmplNom", 8);
    def.Record("%ExciteAmplMax", 8);
    def.Record("%SelfHeating", 5);
    StdCalTail(def);
}

void DefineStdTemplate39(TTemplate& ATemplate)
{
    TTemplateDefiner def(ATemplate, KStdCodings30, KStdSharedCodings);
    StdElecSigType(def, 5);
    AddPhysicalMeasurand(def);
    def.Select(0, "SELECTCASE:Full Scale Electrical Value Precision", "Full Scale Electrical Value Precision", 1, 2,
               TEDS_ENUM(ElValPrecStdEnum), 0, [&](int ACase) {
                   if (ACase == 0)
                       StdElecConstPair(def, 0, 1, "V/V");
                   else if (ACase == 1)
                       StdElecPair(def, tdtConRes, 20, 0, 0.000001, "V/V");
               });
    StdMapMeth(def, 0);
    def.Record("%SensorImped", 12);
    def.Record("%RespTime", 6);
    def.Record("%ExciteAmplNom", 9);
    def.Record("%ExciteAmplMin", 9);
    def.Record("%ExciteAmplMax", 9);
    def.Record("%ExciteType", 2);
    StdCalTail(def);
}

// The calibration templates 40 to 42 and template 43 keep their codings in place; not checked
// against a public source.
void DefineStdTemplate40(TTemplate& ATemplate)
{
    TTemplateDefiner def(ATemplate, {});
    def.Record("%CalTable_Domain", "Calibration table domain", tdtEnumerate, 1, 0, 0, 2, "", TEDS_ENUM(CalSetEnum));
    def.Record("STRUCTARRAY:CalTable", "Calibration table", tdtEnumerate, 7, 0, 0, 2, "", TEDS_ENUM(CalTableEnum));
    const int count = StdElementCount(def);
    for (int i = 1; i <= count; ++i) {
        const AnsiString n = StdElementSuffix(def, i);
        def.Record(("%CalPoint_DomainValue" + n).constData(), "Domain Calibration Point (% of full span)", tdtConRes,
                   16, 0, 0.00153, 2, "%");
        def.Record(("%CalPoint_RangeValue" + n).constData(), "Range Calibration Deviation (% of full span)",
                   tdtConRes, 21, -100, 0.0001, 2, "%");
    }
}

void DefineStdTemplate41(TTemplate& ATemplate)
{
    TTemplateDefiner def(ATemplate, {});
    def.Record("%CalCurve_Domain", "Calibration curve domain", tdtEnumerate, 1, 0, 0, 2, "", TEDS_ENUM(CalSetEnum));
    def.Record("STRUCTARRAY:CalCurve", "Calibration curve segments", tdtEnumerate, 8, 0, 0, 2, "",
               TEDS_ENUM(CalTableEnum));
    const int segments = StdElementCount(def);
    for (int i = 1; i <= segments; ++i) {
        const AnsiString n = StdElementSuffix(def, i);
        def.Record(("%CalCurve_PieceStart" + n).constData(), "Segment start (% of full span)", tdtConRes, 13, 0,
                   0.0123, 2, "%");
        def.Record(("STRUCTARRAY:CalCurve_Poly" + n).constData(), "Number of polynomial terms", tdtEnumerate, 7, 0, 0,
                   2, "", TEDS_ENUM(CalTableEnum));
        const int terms = StdElementCount(def);
        for (int j = 1; j <= terms; ++j) {
            const AnsiString m = ATemplate.ActUpdateType() == tutTDL ? AnsiString() : n + "_" + AnsiString::number(j);
            def.Record(("%CalCurve_Power" + m).constData(), "Power of domain value", tdtConRes, 7, -32, 0.5, 2);
            def.Record(("%CalCurve_Coef" + m).constData(), "Polynomial coefficient", tdtSingle, 32, 0, 0, 2);
        }
    }
}

void DefineStdTemplate42(TTemplate& ATemplate)
{
    TTemplateDefiner def(ATemplate, {});
    def.Record("STRUCTARRAY:TF_Table", "Transfer function table", tdtEnumerate, 7, 0, 0, 2, "",
               TEDS_ENUM(CalTableEnum));
    const int count = StdElementCount(def);
    for (int i = 1; i <= count; ++i) {
        const AnsiString n = StdElementSuffix(def, i);
        def.Record(("%TF_Table_Freq" + n).constData(), "Frequency", tdtConRelRes, 15, 1, 0.000215, 2, "Hz");
        def.Record(("%TF_Table_Ampl" + n).constData(), "Amplitude", tdtConRes, 21, -100, 0.0001, 2, "%");
    }
}

// Template 43, the charge amplifier with an attached force transducer, with its codings in place. Not described as TDL; its selects still run inside their loops,
// which outside the describe mode run once.
void DefineStdTemplate43(TTemplate& ATemplate)
{
    TTemplateDefiner def(ATemplate, {}, KStdSharedCodings); // the attached-transducer rows
    auto highPassAndLowPass = [&](const char* ALowPassText) {
        def.Record("%TF_HP_S", "High pass cut-off frequency (F hp)", tdtConRelRes, 8, 0.005, 0.03, 2, "Hz");
        def.Record("%TF_SP", ALowPassText, tdtConRelRes, 7, 10, 0.05, 2, "Hz");
    };
    def.Select(0, "SELECTCASE:Attached Transducer", "Attached Transducer", 1, 2, TEDS_ENUM(AttachTransForEnum), 0,
               [&](int AAttached) {
                   if (AAttached == 0) {
                       StdExtFunctSelect(def, 1, [&](int AExt) {
                           if (AExt == 0) {
                               def.Record("%Gain", "Gain", tdtConRelRes, 12, 5e7, 0.001, 2, "V/C");
                               highPassAndLowPass("F low lift (Low pass cut-off frequency)");
                           } else if (AExt == 1) {
                               StdControlBlock(def, true);
                               def.Record("gain[\"01\"]", "Low Gain", tdtConRelRes, 12, 5000000, 0.001, 2, "V/C");
                               def.Record("gain[\"10\"]", "High Gain", tdtConRelRes, 12, 5000000, 0.001, 2, "V/C");
                               def.Record("TF_HP_S[\"01\"]", "Low-gain high pass cut-off frequency", tdtConRelRes, 8,
                                          0.005, 0.03, 2, "Hz");
                               def.Record("TF_HP_S[\"10\"]", "High-gain high pass cut-off frequency", tdtConRelRes, 8,
                                          0.005, 0.03, 2, "Hz");
                               def.Record("%TF_SP", "Low pass cut-off frequency (F sp)", tdtConRelRes, 7, 10, 0.05, 2,
                                          "Hz");
                           }
                       });
                   } else if (AAttached == 1) {
                       StdAttachedTransducer(def);
                       StdExtFunctSelect(def, 1, [&](int AExt) {
                           if (AExt == 0) {
                               def.Record("%Sens@Ref", "Total sensitivity @ ref. condition", tdtConRelRes, 16,
                                          0.0000005, 0.00015, 2, "V/N");
                               highPassAndLowPass("F low lift (Low pass cut-off frequency)");
                           } else if (AExt == 1) {
                               StdControlBlock(def, false);
                               def.Record("Sens@Ref[\"01\"]", "Low Sensitivity @ Fref", tdtConRelRes, 16, 0.0000005,
                                          0.00015, 2, "V/(m/s2)");
                               def.Record("Sens@Ref[\"10\"]", "High Sensitivity @ Fref", tdtConRelRes, 16, 0.0000005,
                                          0.00015, 2, "V/(m/s2)");
                               def.Record("TF_HP_S[\"01\"]", "Low pass cut-off frequency (F hp)", tdtConRelRes, 8,
                                          0.005, 0.03, 2, "Hz");
                               def.Record("TF_HP_S[\"10\"]", "High pass cut-off frequency (F hp)", tdtConRelRes, 8,
                                          0.005, 0.03, 2, "Hz");
                               def.Record("%TF_SP", "Low pass cut-off frequency (F lp)", tdtConRelRes, 7, 10, 0.05, 2,
                                          "Hz");
                           }
                       });
                       def.Record("%Direction", "Sensitivity direction (x,y,z)", tdtEnumerate, 2, 0, 0, 2, "",
                                  TEDS_ENUM(DirectionEnum));
                       StdTransferSelect(def, 1, [&]() {
                           def.Record("%TF_KPr", "Resonance frequency (F res)", tdtConRelRes, 9, 100, 0.01, 2, "Hz");
                           def.Record("%TF_KPq", "Quality factor @ F res (Q)", tdtConRelRes, 9, 0.4, 0.01, 2);
                           def.Record("%TF_SL", "Amplitude slope (a)", tdtConRes, 7, -6.3, 0.1, 2, "%/decade");
                           def.Record("%TempCoef", "Temperature coefficient (b)", tdtConRes, 6, -0.8, 0.025, 2,
                                      "%/\u00B0C");
                           def.Record("%Stiffness", "Stiffness of transducer", tdtConRelRes, 6, 1000000, 0.1, 2, "N/m");
                           def.Record("%Mass_Below", "Mass below gage", tdtConRelRes, 6, 0.1, 0.1, 2, "g");
                       });
                   }
               });
    def.Record("%Sign", "Polarity", tdtEnumerate, 1, 0, 0, 2, "", TEDS_ENUM(SignEnum));
    StdMapMeth(def, 0);
    StdElecSigType(def, 0);
    def.ConstEnum("%ACDCCoupling", "AC or DC Coupling", 1, TEDS_ENUM(ACDCCouplingEnum));
    def.Record("%PhaseCorrection", "Phase correction @ F ref", tdtConRes, 6, -3.2, 0.1, 2, "degrees");
    def.Record("%Reffreq", "Reference frequency (F ref)", tdtConRes, 8, 0.35, 0.0175, 2, "Hz");
    def.Record("%RefTemp", "Reference temperature (T ref)", tdtConRes, 5, 15, 0.5, 2, "\u00B0C");
    def.Record("%CalDate", "Calibration Date", tdtDate, 16, 0, 0, 2);
    def.Record("%CalInitials", "Calibration Initials", tdtChr5, 15, 0, 0, 2);
    def.Record("%CalPeriod", "Calibration Period (Days)", tdtUnInt, 12, 0, 0, 2, "days");
    def.Record("%MeasID", "Measurement location ID", tdtUnInt, 11, 0, 0, 3);
}

// ---------------------------------------------------------------------------------------------
// The definer

TTemplateDefiner::TTemplateDefiner(TTemplate& ATemplate, std::span<const TTedsCoding> ACodings,
                                   std::span<const TTedsCoding> AShared)
    : FTemplate(ATemplate), FCodings(ACodings), FShared(AShared)
{
}

const TTedsCoding& TTemplateDefiner::Coding(const char* AID) const
{
    for (const auto* table : {&FCodings, &FShared})
        for (const TTedsCoding& row : *table)
            if (std::string_view(row.ID) == AID)
                return row;
    throw std::logic_error(std::string("TEDS template definition without a coding for ") + AID);
}

void TTemplateDefiner::Record(const char* AID, int ANoOfBits, const char* AUnit)
{
    const TTedsCoding& row = Coding(AID);
    Record(AID, row.Description, row.DataType, ANoOfBits, row.StartValue, row.Tolerance, row.AccessLevel,
           AUnit ? AUnit : row.Unit, row.Enum);
}

void TTemplateDefiner::Record(const char* AID, const char* ADescription, std::uint8_t ADataType, int ANoOfBits,
                              double AStartValue, double ATolerance, std::uint8_t AAccessLevel, const char* AUnit,
                              TAStringList TTdlEnumLists::*AEnum)
{
    const TAStringList* list = AEnum ? &(TdlEnumLists().*AEnum) : nullptr;
    FTemplate.AddRecord(TedsDefText(AID), TedsDefText(ADescription), ADataType, ANoOfBits, AStartValue, ATolerance,
                        AAccessLevel, TedsDefText(AUnit ? AUnit : ""), list);
}

void TTemplateDefiner::ConstEnum(const char* AID, const char* ADescription, int ACaseValue,
                                 TAStringList TTdlEnumLists::*AEnum)
{
    FTemplate.AddConstEnum(TedsDefText(AID), TedsDefText(ADescription), ACaseValue, KTedsAccessInternal,
                           AnsiString(), &(TdlEnumLists().*AEnum));
}

void TTemplateDefiner::Select(std::uint8_t ALevel, const char* AID, const char* ADescription, int ANoOfBits,
                              std::uint8_t AAccessLevel, TAStringList TTdlEnumLists::*AEnum, int ADefaultCase,
                              const std::function<void(int)>& ABody)
{
    const TAStringList* list = &(TdlEnumLists().*AEnum);
    while (FTemplate.SelectLoop(ALevel))
        ABody(FTemplate.AddSelectCase(TedsDefText(AID), TedsDefText(ADescription), ANoOfBits, AAccessLevel, list,
                                      ADefaultCase));
}

int TTemplateDefiner::LastInteger() const
{
    const TRecordEntry* last = FTemplate.GetItem(-2);
    if (const auto* value = std::get_if<std::int64_t>(&last->Value))
        return static_cast<int>(*value);
    return 0;
}

AnsiString TedsDefText(const char* AUtf8) { return core::UnicodeToAnsi(QString::fromUtf8(AUtf8)); }

} // namespace velmora::teds
