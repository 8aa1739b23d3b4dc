// Definition routine of the maker's adapter template (manufacturer 106, template 10): the version,
// the 8-bit adapter type and the calibration records, and between them the record list of the
// adapter model. The models are one table of constants by adapter type; each row names the kind of
// its record list. Fixed records take no bits; the derived ones (limits, maximum current, the
// calibrator's start and step of the custom transducers) are computed at their place from the
// values the records before them hold in every mode. The template is never described as TDL.
#include "teds/TedsTemplateDefs.h"

#include "teds/Template.h"
#include "teds/TedsTemplateConsts.h"

#include <cmath>
#include <variant>

namespace velmora::teds {

namespace {

// Yields a pointer to a member of TTdlEnumLists, not the address of a list. Select applies it to
// the object TdlEnumLists() returns, while the Record calls receive it as it is.
#define ADAPTER_ENUM(NAME) (&TTdlEnumLists::NAME)

// The record list kinds of the adapter models.
enum TAdapterKind : std::uint8_t {
    // The electrical limits follow from the calibrated resistance, so no limit is stored in the
    // image.
    akShunt,        // current transducer with a fixed shunt
    akCustomShunt,  // custom current transducer (41)
    akCustomVolt,   // custom transducer with voltage output (45)
    akIEPE,
    akVoltage,
    akCharge,
    akThermo,
    akRTD,
    akCurrentInput,
    akLoop20mA,
    akLVDT,
    akChargeTwoRange,
    akThermoUni,
};

// One adapter model. Shunt models use Rn, S, T, P, I, K, D, M; the other kinds their physical
// limits, the default electrical limits and, where their list has them, the excitation, bandwidth,
// IEPE current and high-pass value.
struct TAdapterModel {
    // Equal to the row's position plus 1. FindAdapterModel goes by the position alone and does not
    // compare this field.
    int Type;
    int Measurement; // KVMeasEnum
    TAdapterKind Kind;
    double Rn, S, T, P, I, K, D, M;
    // The physical unit depends on the kind and is chosen in AddAdapterModel; the electrical
    // limits are in V. The custom and akThermoUni rows hold zeros here, and their lists do not
    // read them.
    double PhysMin, PhysMax, ElecMin, ElecMax;
    // In V, kHz, mA and Hz. A 0 means that the kind's list has no such record, not that a record
    // with the value 0 is built.
    double Excite, Bandwidth, IEPE, HPFilter;
};

// Row of a fixed shunt model; the measurement is 1 for all of them. The initializer goes by
// position, so a change in the field order of TAdapterModel must be repeated here and in
// AdapterLimits.
constexpr TAdapterModel AdapterShunt(int AType, double ARn, double AS, double AT, double AP, double AI, double AK,
                                     double AD, double AM)
{
    return {AType, 1, akShunt, ARn, AS, AT, AP, AI, AK, AD, AM, 0, 0, 0, 0, 0, 0, 0, 0};
}

// Row of the kinds without a fixed shunt: the eight zeros fill Rn to M. Trailing arguments left
// out become 0, which suits kinds whose list does not use them.
constexpr TAdapterModel AdapterLimits(int AType, int AMeasurement, TAdapterKind AKind, double APhysMin,
                                      double APhysMax, double AElecMin, double AElecMax, double AExcite = 0,
                                      double ABandwidth = 0, double AIEPE = 0, double AHPFilter = 0)
{
    return {AType,    AMeasurement, AKind,    0,          0,     0, 0, 0, 0, 0, 0,
            APhysMin, APhysMax,     AElecMin, AElecMax, AExcite, ABandwidth, AIEPE, AHPFilter};
}

// AC is the IEPE current in mA, AF the high-pass value in Hz and AE the excitation in V. They are
// passed on in another order than they arrive: row 6 with 4, 0.8, 10 gives 4 mA, 0.8 Hz and 10 V.
constexpr TAdapterModel AdapterIEPE(int AType, double AC, double AF, double AE)
{
    return AdapterLimits(AType, 4, akIEPE, -10000, 10000, -10, 10, AE, 0, AC, AF);
}

constexpr TAdapterModel AdapterThermo(int AType, double ATmin, double ATmax, double AEmin, double AEmax)
{
    return AdapterLimits(AType, 3, akThermo, ATmin, ATmax, AEmin, AEmax, 10);
}

// A symmetric charge range of AQ pC is mapped to -5 to 5 V, with 10 V excitation and 100 kHz
// bandwidth; AF is the high-pass value in Hz. Row 8 thus covers -50000 to 50000 pC.
constexpr TAdapterModel AdapterCharge(int AType, double AQ, double AF)
{
    return AdapterLimits(AType, 5, akCharge, -AQ, AQ, -5, 5, 10, 100, 0, AF);
}

// AA is the current limit in A, AU the voltage limit in V and AX the excitation in V. Row 23 maps
// -10 to 10 A to -2.2222222 to 2.2222222 V at 5 V excitation.
constexpr TAdapterModel AdapterCurrent(int AType, double AA, double AU, double AX)
{
    return AdapterLimits(AType, 1, akCurrentInput, -AA, AA, -AU, AU, AX, 100);
}

// By adapter type 1 to 53.
constexpr TAdapterModel KAdapterModels[] = {
    AdapterShunt(1, 5, 4.75, 0.000025, 1, 100, 200, 1000, 1000),
    AdapterShunt(2, 5, 4.75, 0.000025, 1, 200, 300, 1000, 1000),
    AdapterShunt(3, 2, 1.9, 0.00001, 1, 200, 300, 1000, 1000),
    AdapterShunt(4, 2, 1.9, 0.00001, 1, 400, 800, 1000, 1000),
    AdapterShunt(5, 1, 0.95, 0.000005, 2, 1000, 2000, 1000, 1000),
    AdapterIEPE(6, 4, 0.8, 10),
    AdapterLimits(7, 0, akVoltage, -200, 200, -4, 4, 10, 100),
    AdapterCharge(8, 50000, 0.07),
    AdapterIEPE(9, 8, 0.8, 10),
    AdapterThermo(10, -200, 1370, -0.005891, 0.054819),        // K
    AdapterThermo(11, -210, 1200, -0.008095, 0.069553),        // J
    AdapterThermo(12, -270, 400, -0.006258, 0.020872),         // T
    AdapterThermo(13, -50, 1760, -0.000236, 0.018609),         // S
    AdapterLimits(14, 3, akRTD, 0, 6000, 0, 7.5, 10, 10),
    AdapterIEPE(15, 4, 0.16, 10),
    AdapterThermo(16, -270, 1000, -0.009835, 0.076373),        // E
    AdapterThermo(17, -270, 1300, -0.004345, 0.047513),        // N
    AdapterThermo(18, -50, 1760, -0.000226, 0.021003),         // R
    AdapterThermo(19, 0, 1820, 0, 0.01382),                    // B
    AdapterThermo(20, 0, 900, 0, 0.05314),                     // L
    AdapterThermo(21, 0, 2310, 0, 0.037015),                   // C
    AdapterThermo(22, -200, 600, -0.0056929, 0.0343202),       // U
    AdapterCurrent(23, 10, 2.2222222, 5),
    AdapterCurrent(24, 20, 2.2222222, 5),
    AdapterLimits(25, 1, akLoop20mA, -20, 20, -1, 1, 0, 100),
    AdapterCurrent(26, 5, 0.5, 10),
    AdapterLimits(27, 6, akLVDT, -5000, 5000, -10, 10, 10, 100),
    AdapterIEPE(28, 4, 0.8, 15),
    AdapterCharge(29, 50000, 0.07),
    AdapterThermo(30, -200, 1370, -0.005891, 0.054819),        // K
    AdapterLimits(31, 0, akVoltage, -20, 20, -4, 4, 10, 200),
    AdapterCurrent(32, 5, 0.5, 10),
    AdapterThermo(33, -270, 400, -0.006258, 0.020872),         // T
    AdapterThermo(34, -210, 1200, -0.008095, 0.069553),        // J
    AdapterThermo(35, 0, 2310, 0, 0.037015),                   // C
    AdapterShunt(36, 1, 0.95, 0.000005, 2, 2000, 4000, 2000, 2000),
    AdapterLimits(37, 5, akChargeTwoRange, -500000, 500000, -10, 10, 12, 100),
    AdapterShunt(38, 1, 0.95, 0.000005, 1, 666.6666666, 1333.3333333, 1000, 1000),
    AdapterShunt(39, 1, 0.95, 0.000005, 1, 666.6666666, 1333.3333333, 1000, 1000),
    AdapterLimits(40, 3, akThermoUni, 0, 0, 0, 0, 10),
    AdapterLimits(41, 1, akCustomShunt, 0, 0, 0, 0),
    AdapterLimits(42, 1, akLoop20mA, -20, 20, -1, 1, 0, 100),
    AdapterIEPE(43, 4, 0.8, 10),
    AdapterIEPE(44, 20, 0.16, 10),
    AdapterLimits(45, 0, akCustomVolt, 0, 0, 0, 0),
    AdapterShunt(46, 5, 4.75, 0.000025, 1, 200, 400, 1000, 1000),
    AdapterShunt(47, 5, 4.75, 0.000025, 1, 200, 300, 1000, 1000),
    AdapterShunt(48, 5, 4.75, 0.000025, 1, 266.6666666, 400, 1000, 1000),
    AdapterLimits(49, 3, akThermoUni, 0, 0, 0, 0, 10),
    AdapterCharge(50, 100000, 0.07),
    AdapterThermo(51, -200, 1370, -0.005891, 0.054819),        // K
    AdapterLimits(52, 1, akLoop20mA, -20, 20, -1, 1, 0, 100),
    AdapterCharge(53, 50000, 0.14),
};

// Catches a row added or lost, but not two rows exchanged: the lookup relies on the row order,
// which has to be kept by hand.
static_assert(std::size(KAdapterModels) == 53);

// Type 1 is row 0 and type 53 is row 52. The selector has 8 bits, so 0 and 54 to 255 can arrive as
// well; they give nullptr, which callers must test.
const TAdapterModel* FindAdapterModel(int AType)
{
    if (AType < 1 || AType > static_cast<int>(std::size(KAdapterModels)))
        return nullptr;
    return &KAdapterModels[AType - 1];
}

// The record builders of one adapter list.
class TAdapterRecords {
public:
    // Keeps a reference only, so the definer must outlive this object.
    explicit TAdapterRecords(TTemplateDefiner& ADef) : FDef(ADef) {}

    // Builds a record of 0 bits: the value comes from the table or a calculation and is not read
    // from the image. Adding or removing one does not move the records that follow in the bit
    // stream.
    void Fixed(const char* AID, const char* ADescription, double AValue, const char* AUnit)
    {
        FDef.Record(AID, ADescription, tdtSingle, 0, AValue, 0, KTedsAccessInternal, AUnit);
    }

    // Builds a 32-bit single under calibration access. The table value is just the default, so the
    // limits of one particular adapter can differ from it.
    void Stored(const char* AID, const char* ADescription, double ADefault, const char* AUnit)
    {
        FDef.Record(AID, ADescription, tdtSingle, 32, ADefault, 0, KTedsAccessCAL, AUnit);
    }

    // The real value of the record built last (NaN when it holds none).
    double LastReal() const
    {
        // The index -2 addresses the record built last, so the value must be fetched before the
        // next record is added.
        const TRecordEntry& record = *FDef.Template().GetItem(-2);
        if (const auto* real = std::get_if<double>(&record.Value))
            return *real;
        // Integer records are accepted too, so a caller need not know which alternative the record
        // holds.
        if (const auto* integer = std::get_if<std::int64_t>(&record.Value))
            return static_cast<double>(*integer);
        // NaN carries on through the square roots and products of the callers, so a missing value
        // shows in the derived limits instead of passing as a plausible number.
        return std::nan("");
    }

    // The UnInt built last, forced to at least 1 in the record.
    double LastAtLeastOne() const
    {
        TRecordEntry& record = *FDef.Template().GetItem(-2);
        auto* integer = std::get_if<std::int64_t>(&record.Value);
        // Without an integer in the record the caller calculates with 1, and the record stays as
        // it is.
        if (!integer)
            return 1;
        // The correction is written into the record itself, so the record and the limits derived
        // from it agree. A stored 0 becomes 1, which also keeps the conversion ratio usable as a
        // divisor.
        if (*integer < 1)
            *integer = 1;
        return static_cast<double>(*integer);
    }

    // Both limits take no bits, unlike those of ElecLimits: the physical range belongs to the
    // model, and calibration adjusts the electrical side.
    void PhysLimits(const TAdapterModel& AModel, const char* AUnit)
    {
        Fixed("%MinPhysVal", "Minimum Physical Value", AModel.PhysMin, AUnit);
        Fixed("%MaxPhysVal", "Maximum Physical Value", AModel.PhysMax, AUnit);
    }

    // Takes 64 bits of the image, the minimum first. Exchanging the two calls would swap the
    // limits of chips already written.
    void ElecLimits(const TAdapterModel& AModel)
    {
        Stored("%MinElecVal", "Minimum Electrical Value", AModel.ElecMin, "V");
        Stored("%MaxElecVal", "Maximum Electrical Value", AModel.ElecMax, "V");
    }

    // Amplitude and type are built as a pair; the type is fixed to value 1 for every model that
    // uses this method.
    void Excitation(double AValue)
    {
        Fixed("%ExciteAmplNom", "Excitation Level (Nominal)", AValue, "V");
        FDef.Template().AddFixedEnum("%ExciteType", "Excitation Voltage Type", 1, KTedsAccessInternal, AnsiString(),
                                     &TdlEnumLists().ExciteTypeEnum);
    }

    void Bandwidth(double AValue) { Fixed("%MDEF_Bandwidth", "Bandwidth", AValue, "kHz"); }

    void MapMeth(int AValue)
    {
        FDef.Template().AddFixedEnum("%MapMeth", "Mapping Method", AValue, KTedsAccessInternal, AnsiString(),
                                     &TdlEnumLists().MapMethEnum);
    }

    void ModelNameSelect()
    {
        // The 2-bit selector decides the text format of the name that follows. All three formats
        // share one record ID, so the name is found the same way in each case; value 0 adds no
        // name record.
        const int type = Select("KV_SELECTCASE:User Model Name", "User Modelname", 2, KTedsAccessUSR,
                                ADAPTER_ENUM(KVStringTypeEnum));
        if (type == 1)
            FDef.Record("%MDEF_UserModelName", "Model name", tdtString5, 5, 0, 0, KTedsAccessUSR);
        else if (type == 2)
            FDef.Record("%MDEF_UserModelName", "Model name", tdtString7, 5, 0, 0, KTedsAccessUSR);
        else if (type == 3)
            FDef.Record("%MDEF_UserModelName", "Model name", tdtString16, 4, 0, 0, KTedsAccessUSR);
    }

    // The calibrator record of the custom transducers spans the nominal value +-2 % in 16382 steps.
    double Calibrator(double ANominal)
    {
        // For a nominal 1 Ohm the range starts at 0.98 and the step is 0.04 / 16382, about
        // 0.00000244, so step 16382 reaches 1.02. Start and step depend on the nominal value, so
        // that record must be built and read first.
        FDef.Record("%MDEF_CurrShuntValue", "Shunt resistor calibrator", tdtConRes, 14, 0.98 * ANominal,
                    0.04 * ANominal / 16382, KTedsAccessCAL, "Ohm");
        return LastReal();
    }

    void ResponseTimeSelect()
    {
        // One bit when the answer is no, and 7 more for the time when it is 1. Everything stored
        // behind it shifts accordingly.
        if (Select("KV_SELECTCASE:User Transducer Response Time", "User transducer response time", 1, KTedsAccessUSR,
                   ADAPTER_ENUM(YesNoEnum)) == 1)
            FDef.Record("%RespTime", "Transducer response time", tdtConRelRes, 7, 1e-8, 0.08829, KTedsAccessID, "sec");
    }

    // Adds the selector record and returns the value it holds, on which the caller decides which
    // records come next. The enum list is given as a member pointer and looked up at the call.
    int Select(const char* AID, const char* ADescription, int ANoOfBits, std::uint8_t AAccess,
               TAStringList TTdlEnumLists::*AEnum, int ADefault = 0)
    {
        return FDef.Template().AddSelectCase(TedsDefText(AID), TedsDefText(ADescription), ANoOfBits, AAccess,
                                             &(TdlEnumLists().*AEnum), ADefault);
    }

    TTemplateDefiner& Def() const { return FDef; }

private:
    TTemplateDefiner& FDef;
};

// Only the calibrator takes bits here, 14 of them; the other records are constants or are derived
// from its value.
void AddFixedShuntAdapter(TAdapterRecords& ARec, const TAdapterModel& AModel)
{
    ARec.Fixed("%MDEF_CurrShuntValueNominal", "Shunt resistor nominal", AModel.Rn, "Ohm");
    // The range starts 5 % below the nominal value in each shunt row, for example at 4.75 for 5
    // Ohm, with the step taken from the table.
    ARec.Def().Record("%MDEF_CurrShuntValue", "Shunt resistor calibrator", tdtConRes, 14, AModel.S, AModel.T,
                      KTedsAccessCAL, "Ohm");
    // Must stay directly behind the calibrator: one line later the last record would be the shunt
    // power.
    const double r = ARec.LastReal();
    ARec.Fixed("%MDEF_CurrShuntPower", "Shunt power", AModel.P, "W");
    ARec.Fixed("%MinPhysVal", "Minimum Physical Value", -AModel.I, "mA");
    ARec.Fixed("%MaxPhysVal", "Maximum Physical Value", AModel.I, "mA");
    // Row 1 at exactly 5 Ohm gives 5 * 200 / 1000 = 1 V. The calibrated resistance is used, not
    // the nominal one, so the limits follow the calibration.
    const double elec = r * AModel.K / AModel.D;
    ARec.Fixed("%MinElecVal", "Minimum Electrical Value", -elec, "V");
    ARec.Fixed("%MaxElecVal", "Maximum Electrical Value", elec, "V");
    // Power is current squared times resistance, hence the root. Row 1 at 5 Ohm gives sqrt(1 / 5)
    // * 1000, about 447 mA.
    ARec.Fixed("%MDEF_CurrShuntImax", "Maximum current", std::sqrt(AModel.P / r) * AModel.M, "mA");
    ARec.MapMeth(0);
}

void AddCustomShuntAdapter(TAdapterRecords& ARec)
{
    ARec.ModelNameSelect();
    // Values 0 to 2 pick a standard shunt with known power; 3 means that the nominal value itself
    // is stored in the image.
    const int shunt =
        ARec.Select("KV_SELECTCASE:Shunt Resistor", "Shunt resistor", 2, KTedsAccessUSR, ADAPTER_ENUM(KVShuntResistanceEnum));
    static constexpr double nominals[3][2] = {{1, 2}, {2, 1}, {5, 1}}; // nominal and power by case
    double power = 0;
    // The range check also protects the index into the table of nominals.
    if (shunt >= 0 && shunt <= 2) {
        ARec.Fixed("%MDEF_CurrShuntValueNominal", "Shunt resistor nominal", nominals[shunt][0], "Ohm");
        power = nominals[shunt][1];
    } else {
        // Takes 14 bits that the standard shunts do not have. The power stays 0, which later
        // leaves out the power and current records.
        ARec.Def().Record("%MDEF_CurrShuntValueNominal", "Shunt resistor nominal", tdtConRes, 14, 0.01, 0.01,
                          KTedsAccessUSR, "Ohm");
    }
    // Both branches end with the nominal record, so LastReal returns the nominal value in either
    // case. A record added behind it in one branch would break this.
    const double r = ARec.Calibrator(ARec.LastReal());
    if (power > 0) {
        ARec.Fixed("%MDEF_CurrShuntPower", "Maximum shunt power", power, "W");
        // In A, where the fixed shunt models use mA. Case 0 with 1 Ohm and 2 W gives about 1.414
        // A.
        ARec.Fixed("%MDEF_CurrShuntImax", "Maximum shunt current", std::sqrt(power / r), "A");
    }
    ARec.Def().Record("%MDEF_TransNomCurr", "Transducer nominal current", tdtUnInt, 14, 1000, 0, KTedsAccessUSR, "A");
    // Read at once, because the ratio record built next would take its place as the last one.
    const double nominalCurrent = ARec.LastAtLeastOne();
    ARec.Def().Record("%MDEF_ConvRatio", "Transducer conversion ratio", tdtUnInt, 14, 1000, 0, KTedsAccessUSR);
    // At least 1, since the electrical limit below divides by it.
    const double ratio = ARec.LastAtLeastOne();
    // Recorded for the user only: the limits below do not take the peak factor into account.
    ARec.Def().Record("%MDEF_TransPeakCurrFac", "Transducer peak current factor", tdtConRes, 8, 1, 0.1, KTedsAccessUSR);
    ARec.ResponseTimeSelect();
    ARec.Fixed("%MinPhysVal", "Minimum Physical Value", -nominalCurrent, "A");
    ARec.Fixed("%MaxPhysVal", "Maximum Physical Value", nominalCurrent, "A");
    // The last record is the maximum physical value, so LastReal returns the nominal current here;
    // behind the minimum it would be negative. With 1000 A, a ratio of 1000 and 1 Ohm the limit is
    // 1000 * 1 / 1000 = 1 V.
    const double elec = ARec.LastReal() * r / ratio;
    ARec.Fixed("%MinElecVal", "Minimum Electrical Value", -elec, "V");
    ARec.Fixed("%MaxElecVal", "Maximum Electrical Value", elec, "V");
    ARec.MapMeth(0);
}

void AddCustomVoltageAdapter(TAdapterRecords& ARec)
{
    ARec.ModelNameSelect();
    ARec.Def().Record("%MDEF_CurrShuntValueNominal", "Shunt resistor nominal", tdtConRes, 14, 0.01, 0.01,
                      KTedsAccessUSR, "Ohm");
    // The inner LastReal reads the nominal value just built, and r is then the calibrated
    // resistance.
    const double r = ARec.Calibrator(ARec.LastReal());
    ARec.Def().Record("%MDEF_CurrShuntPower", "Maximum shunt power", tdtConRes, 10, 0.01, 0.01, KTedsAccessUSR, "W");
    // The power is stored in the image here instead of following from a shunt case, so the current
    // record below is built in every case.
    const double power = ARec.LastReal();
    ARec.Fixed("%MDEF_CurrShuntImax", "Maximum shunt current", std::sqrt(power / r), "A");
    ARec.Def().Record("%MDEF_TransNomCurr", "Transducer nominal voltage", tdtUnInt, 14, 1000, 0, KTedsAccessUSR, "V");
    const double nominalVoltage = ARec.LastAtLeastOne();
    ARec.Def().Record("%MDEF_ConvRatio", "Transducer conversion ratio", tdtConRes, 14, 1, 0.1, KTedsAccessUSR, "V/mA");
    // The record holds V/mA; the factor 1000 makes it V/A, so that dividing a voltage by it gives
    // a current in A.
    const double ratio = ARec.LastReal() * 1000;
    ARec.Def().Record("%MDEF_TransPeakCurrFac", "Transducer peak voltage factor", tdtConRes, 10, 1, 0.01,
                      KTedsAccessUSR);
    ARec.ResponseTimeSelect();
    ARec.Def().Record("%MDEF_InterlockStatus", "Interlock status", tdtEnumerate, 2, 0, 0, KTedsAccessUSR, "",
                      ADAPTER_ENUM(InterlockStatusEnum));
    // Amplitude and type are stored, 18 bits together, only when the selector is 1. Both come from
    // the image here, unlike the fixed pair of Excitation.
    if (ARec.Select("SELECTCASE:Excitation/Power Requirements", "Excitation", 1, KTedsAccessCAL,
                    ADAPTER_ENUM(ExPowReqEnum)) == 1) {
        ARec.Def().Record("%ExciteAmplNom", "Excitation Level (Nominal)", tdtConRes, 16, 0.01, 0.001, KTedsAccessUSR,
                          "V");
        ARec.Def().Record("%ExciteType", "Excitation Voltage Type", tdtEnumerate, 2, 1, 0, KTedsAccessUSR, "",
                          ADAPTER_ENUM(ExciteTypeEnum));
    }
    ARec.Fixed("%MinPhysVal", "Minimum Physical Value", -nominalVoltage, "A");
    ARec.Fixed("%MaxPhysVal", "Maximum Physical Value", nominalVoltage, "A");
    // LastReal is again the maximum physical value just built. 1000 V at 1 V/mA, thus 1000 V/A,
    // gives 1 A, and across 1 Ohm the limit is 1 V.
    const double elec = ARec.LastReal() / ratio * r;
    ARec.Fixed("%MinElecVal", "Minimum Electrical Value", -elec, "V");
    ARec.Fixed("%MaxElecVal", "Maximum Electrical Value", elec, "V");
}

// Serial number and measurement come first for every model, then the list of its kind. The order
// of the records that take bits is the layout of the image: moving one makes existing chips decode
// wrongly.
void AddAdapterModel(TAdapterRecords& ARec, const TAdapterModel& AModel)
{
    TTemplateDefiner& def = ARec.Def();
    def.Record("%MDEF_UserSerialNr", "Serial number", tdtString7, 4, 0, 0, KTedsAccessUSR);
    // The measurement follows from the adapter type, so it is fixed and not read from the image.
    def.Template().AddFixedEnum("KV_SELECTCASE:%MDEF_Measurement", "Measurement", AModel.Measurement,
                                KTedsAccessInternal, AnsiString(), &TdlEnumLists().KVMeasEnum);
    // There is no default branch, so a new kind needs its own case; without one its template would
    // hold just the common records.
    switch (AModel.Kind) {
    case akShunt:
        AddFixedShuntAdapter(ARec, AModel);
        break;
    case akCustomShunt:
        AddCustomShuntAdapter(ARec);
        break;
    case akCustomVolt:
        AddCustomVoltageAdapter(ARec);
        break;
    case akIEPE:
        ARec.PhysLimits(AModel, "mV");
        ARec.ElecLimits(AModel);
        ARec.Fixed("%MDEF_IEPEValue", "IEPE current", AModel.IEPE, "mA");
        ARec.Fixed("%MDEF_HPFilterValue", "HP Filter value (@10MOhm Ampl-InputImpedance)", AModel.HPFilter, "Hz");
        ARec.Fixed("%Rout", "Output impedance", 1, "MOhm");
        ARec.Excitation(AModel.Excite);
        ARec.MapMeth(0);
        break;
    case akVoltage:
        ARec.PhysLimits(AModel, "V");
        ARec.ElecLimits(AModel);
        ARec.Excitation(AModel.Excite);
        ARec.Bandwidth(AModel.Bandwidth);
        ARec.MapMeth(0);
        break;
    case akCharge:
        ARec.PhysLimits(AModel, "pC");
        ARec.ElecLimits(AModel);
        ARec.Fixed("%MDEF_HPFilterValue", "HP Filter value", AModel.HPFilter, "Hz");
        ARec.Excitation(AModel.Excite);
        ARec.Bandwidth(AModel.Bandwidth);
        ARec.MapMeth(0);
        break;
    // Has no bandwidth record, and uses mapping method 4 as akThermoUni does.
    case akThermo:
        ARec.PhysLimits(AModel, "\u00B0C");
        ARec.ElecLimits(AModel);
        ARec.Excitation(AModel.Excite);
        ARec.MapMeth(4);
        break;
    case akRTD:
        ARec.PhysLimits(AModel, "Ohm");
        ARec.ElecLimits(AModel);
        ARec.Excitation(AModel.Excite);
        ARec.Bandwidth(AModel.Bandwidth);
        ARec.MapMeth(6);
        break;
    case akCurrentInput:
        ARec.PhysLimits(AModel, "A");
        ARec.ElecLimits(AModel);
        ARec.Excitation(AModel.Excite);
        ARec.Bandwidth(AModel.Bandwidth);
        ARec.MapMeth(0);
        break;
    // Has no excitation record; the 0 in these table rows is not used.
    case akLoop20mA:
        ARec.PhysLimits(AModel, "mA");
        ARec.ElecLimits(AModel);
        ARec.Bandwidth(AModel.Bandwidth);
        ARec.MapMeth(0);
        break;
    case akLVDT:
        ARec.PhysLimits(AModel, "mV");
        ARec.ElecLimits(AModel);
        ARec.Excitation(AModel.Excite);
        ARec.Bandwidth(AModel.Bandwidth);
        ARec.MapMeth(0);
        break;
    // The second range is a tenth of the first on both sides: 500000 pC to 10 V and 50000 pC to 1
    // V, the same scale. The four electrical limits are stored one by one, 128 bits in all, so
    // each range can be calibrated on its own.
    case akChargeTwoRange:
        ARec.Fixed("%MDEF_PhysMin", "Minimum Physical Value 1", AModel.PhysMin, "pC");
        ARec.Fixed("%MDEF_PhysMax", "Maximum Physical Value 1", AModel.PhysMax, "pC");
        ARec.Stored("%MDEF_ElecMin", "Minimum Electrical Value 1", AModel.ElecMin, "V");
        ARec.Stored("%MDEF_ElecMax", "Maximum Electrical Value 1", AModel.ElecMax, "V");
        ARec.Fixed("%MDEF_PhysMin2", "Minimum Physical Value 2", AModel.PhysMin / 10, "pC");
        ARec.Fixed("%MDEF_PhysMax2", "Maximum Physical Value 2", AModel.PhysMax / 10, "pC");
        ARec.Stored("%MDEF_ElecMin2", "Minimum Electrical Value 2", AModel.ElecMin / 10, "V");
        ARec.Stored("%MDEF_ElecMax2", "Maximum Electrical Value 2", AModel.ElecMax / 10, "V");
        ARec.Excitation(AModel.Excite);
        ARec.Bandwidth(AModel.Bandwidth);
        ARec.MapMeth(0);
        break;
    // Builds no limits at all, which is why the table rows of this kind hold zeros for them.
    case akThermoUni:
        ARec.Excitation(AModel.Excite);
        ARec.MapMeth(4);
        break;
    }
}

} // namespace

// Gives the measurement without building a template. 0 is a valid measurement, as in row 7, so an
// unknown type has to be told by the -1.
int AdapterModelMeasurement(int AType)
{
    const TAdapterModel* model = FindAdapterModel(AType);
    return model ? model->Measurement : -1;
}

void DefineMakerTemplate10(TTemplate& ATemplate)
{
    TTemplateDefiner def(ATemplate, {});
    // A version this model does not know ends the template after its 3 bits, silently.
    if (!AddTemplateVersion(ATemplate, 1, 1))
        return;
    TAdapterRecords records(def);
    // The type must be known before any model record is built, because it alone decides which
    // records and how many bits follow.
    const int type = records.Select("KV_SELECTCASE:KVI Type", "KVI Type", 8, KTedsAccessCAL, ADAPTER_ENUM(KV_KVITypeEnum));
    // A type without a table row, such as the default 0, adds no model records; the calibration
    // records then follow directly behind the 8 selector bits.
    if (const TAdapterModel* model = FindAdapterModel(type))
        AddAdapterModel(records, *model);
    // The three calibration records take 16 + 15 + 12 = 43 bits. They stand behind the model's
    // records, so their position depends on the adapter type and the choices made in its list.
    def.Record("%CalDate", "Calibration Date", tdtDate, 16, 0, 0, KTedsAccessCAL);
    def.Record("%CalInitials", "Calibration Initials", tdtChr5, 15, 0, 0, KTedsAccessCAL);
    def.Record("%CalPeriod", "Calibration Period (Days)", tdtUnInt, 12, 0, 0, KTedsAccessCAL, "days");
}

} // namespace velmora::teds
