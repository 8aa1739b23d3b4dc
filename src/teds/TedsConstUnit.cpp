// The chip table and its look-up, the 1-Wire checksums, the SHA-1 MAC block and the enumeration
// lists of the template language.
#include "teds/TedsConstUnit.h"

#include "core/runtime/RangeCheck.h"
#include "teds/MaroJWQAmplConstUnit.h"

#include <initializer_list>

namespace velmora::teds {

namespace {

// Search order matters: the first row with the family code is taken. Row 0 is the "none" row.
constexpr TTedsChipRow KTedsChipRows[] = {
    {-1, "none", "", "not assigned", 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, false, 0},
    {0x01, "DS2401", "", "Serial number only", 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, false, 0},
    {0x23, "DS24B33", "DS2433", "4-kBit EEPROM", 0, 0, 0, 256, 16, 256, 16, 1, 0, 0, false, 5},
    {0x43, "DS28EC20", "", "20-kBit EEPROM", 256, 2, 2, 256, 80, 256, 16, 3, 0, 0, false, 0},
    {0x14, "DS2430A", "", "256-Bit EEPROM, 64-Bit OTP register", 64, 1, 1, 256, 1, 256, 0, 0, 0, 0, false, 10},
    {0x2D, "DS2431", "DS2431-A1", "1-kBit EEPROM", 64, 1, 2, 256, 4, 64, 16, 1, 0, 0, false, 15},
    {0x1C, "DS28E04-100", "", "4-kBit EEPROM, 2-channel addressable switch", 0, 0, 0, 256, 16, 256, 16, 0, 2, 0,
     false, 0},
    {0x33, "DS2432", "DS28E01-100", "1-kBit EEPROM, SHA-1 authentication", 256, 1, 2, 256, 4, 64, 16, 1, 0, 1,
     false, 0},
    {0x09, "DS2502", "", "1-kBit EPROM, addon memory", 64, 1, 2, 256, 4, 8, 8, 2, 0, 0, true, 1},
};

// Loaded into a, b, c, d and e in index order, so the sequence matters as much as the values.
constexpr std::uint32_t KSha1Initial[5] = {0x67452301u, 0xEFCDAB89u, 0x98BADCFEu, 0x10325476u, 0xC3D2E1F0u};

// ABits must lie in 1 to 31: at 0 the right shift would be by 32, which is undefined for a 32-bit
// value. The callers pass 1, 5 and 30. For example 0x80000001 rotated by 1 gives 0x00000003, the
// top bit coming back in at the bottom.
std::uint32_t Sha1RotateLeft(std::uint32_t AValue, int ABits) { return (AValue << ABits) | (AValue >> (32 - ABits)); }

// Names one list, appends its texts and registers it in AAll. The order of AEntries is data:
// inserting or moving a text changes the number of every text after it. The list is expected to be
// empty on entry, since nothing is cleared here.
void FillTedsEnumList(TAStringList& AList, std::vector<const TAStringList*>& AAll, const char* AName,
                      std::initializer_list<const char*> AEntries)
{
    // The name is plain ASCII, so Latin-1 is enough here, unlike for the entries below.
    AList.SetMyName(QString::fromLatin1(AName));
    // Entries are read as UTF-8 because some hold characters outside ASCII, such as the degree and
    // plus-minus signs.
    for (const char* entry : AEntries)
        AList.Add(QString::fromUtf8(entry));
    // Only the address is kept, so the list must stay where it is for as long as AAll is used.
    // That holds for the members of TTdlEnumLists, whose copying is deleted.
    AAll.push_back(&AList);
}

// The decimal numbers AFirst..ALast as entries.
void FillTedsNumberList(TAStringList& AList, std::vector<const TAStringList*>& AAll, const char* AName, int AFirst,
                        int ALast)
{
    // An entry's text equals its position only when AFirst is 0, as in both calls in the
    // constructor below.
    AList.SetMyName(QString::fromLatin1(AName));
    // Both ends are included: 0 to 127 gives 128 entries. With AFirst above ALast no entry is
    // added, yet the list is still named and registered.
    for (int i = AFirst; i <= ALast; ++i)
        AList.Add(QString::number(i));
    // Stores a pointer, as FillTedsEnumList does, so the order of the calls becomes the order of
    // All().
    AAll.push_back(&AList);
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Chips

std::span<const TTedsChipRow> TedsChipTable() { return KTedsChipRows; }

// GetTedsChipProps runs this on every look-up before it fills a record, so a row too large for the
// fixed arrays of TTedsProps ends in an exception instead of a record that promises more pages
// than the arrays hold.
void CheckTedsChipTable(std::span<const TTedsChipRow> AFamilyRows)
{
    // A separate loop per limit means the message depends on the kind of limit first, not on the
    // row: an OTP page count too high in the last row is reported before a page size too large in
    // the first.
    for (const TTedsChipRow& row : AFamilyRows)
        if (row.OTP_Pages > MaxOTP_Pages)
            throw core::Exception(QStringLiteral("Error: MaxOTP_Pages defined wrong in TedsConstUnit."));
    // The table gives bits while the limit is in bytes: 256 bits are 32 bytes and just fit, 264
    // bits would be 33 and throw.
    for (const TTedsChipRow& row : AFamilyRows)
        if (row.OTP_Bits / 8 > MaxBytes_PerPage)
            throw core::Exception(QStringLiteral("Error: MaxBytes_PerPage defined wrong in TedsConstUnit."));
    // The limit is reached exactly by the 80 pages of the DS28EC20 row. A family with more pages
    // needs MaxMEM_Pages raised, which also enlarges PageData and PageChkSum in every TTedsProps.
    for (const TTedsChipRow& row : AFamilyRows)
        if (row.Pages > MaxMEM_Pages)
            throw core::Exception(QStringLiteral("Error: MaxMEM_Pages defined wrong in TedsConstUnit."));
    // Same limit and message as for the OTP area, so the text alone does not tell which of the two
    // sizes was too large.
    for (const TTedsChipRow& row : AFamilyRows)
        if (row.Page_Bits / 8 > MaxBytes_PerPage)
            throw core::Exception(QStringLiteral("Error: MaxBytes_PerPage defined wrong in TedsConstUnit."));
}

// An unknown code is not an error: the caller recognises it by FamilyCode being -1 in the result,
// not the code passed in. The result owns its strings and can be changed freely without touching
// the table.
TTedsProps GetTedsChipProps(std::int16_t AFamilyCode)
{
    const std::span<const TTedsChipRow> table = TedsChipTable();
    // The "none" row is left out of both the check and the search. This relies on it being row 0
    // and on the table never being empty.
    const std::span<const TTedsChipRow> families = table.subspan(1);
    CheckTedsChipTable(families);
    // Preset to the "none" row, so a search without a hit needs no branch of its own. The pointer
    // refers to static table data and stays valid.
    const TTedsChipRow* found = &table[0];
    for (const TTedsChipRow& row : families) {
        if (row.FamilyCode == AFamilyCode) {
            found = &row;
            // Stopping here is what makes the first row win if a family code were listed twice.
            break;
        }
    }
    // The fields not assigned below keep their member defaults, for instance ClampErrorStatus -1
    // and empty page data.
    TTedsProps props; // the read state starts cleared
    props.FamilyCode = found->FamilyCode;
    props.Name = QString::fromLatin1(found->Name);
    props.AlterniveNames = QString::fromLatin1(found->AlterniveNames);
    props.Descr = QString::fromLatin1(found->Descr);
    props.OTP_Bits = found->OTP_Bits;
    props.OTP_Pages = found->OTP_Pages;
    props.OTP_Type = found->OTP_Type;
    props.Page_Bits = found->Page_Bits;
    props.Pages = found->Pages;
    props.Scratchpad_Bits = found->Scratchpad_Bits;
    props.CRC_Bits = found->CRC_Bits;
    props.CRC_Type = found->CRC_Type;
    props.DIOs = found->DIOs;
    props.SHA = found->SHA;
    props.NeedsProgVoltage = found->NeedsProgVoltage;
    // A 0 in the table means that no time of its own is given. DS2431 keeps its 15, while DS2432
    // with 0 gets 20; the "none" row also ends up with 20.
    props.WriteTOms = found->WriteTOms == 0 ? 20 : found->WriteTOms;
    // Decided by the code passed in, not by the row's sizes: family 0x09 is flagged although its
    // row lists four pages, so code that uses Pages should look at this flag as well.
    props.IsSerialNrOnly = AFamilyCode == 0x01 || AFamilyCode == 0x09;
    return props;
}

// ---------------------------------------------------------------------------------------------
// Checksums and the MAC block

void OneWireCrc8Update(std::uint8_t& ACrc, std::uint8_t AData)
{
    // ACrc carries the running value between calls, so the bytes must be fed in order and the
    // caller sets the start value. From 0, the byte 0x01 gives 0x5E. Feeding that 0x5E next gives
    // 0, because equal register and data bits never trigger the XOR; a block followed by its own
    // CRC therefore ends at 0.
    for (int i = 0; i < 8; ++i) {
        // Must be taken before the shift, which discards the bit being compared.
        const bool differ = ((ACrc ^ AData) & 1) != 0;
        ACrc = static_cast<std::uint8_t>(ACrc >> 1);
        // 0x8C is the polynomial with its bits mirrored, to suit the right shift; the x^8 term is
        // the bit shifted out.
        if (differ)
            ACrc ^= 0x8C;
        // Brings the next data bit to the bottom, in step with the register.
        AData = static_cast<std::uint8_t>(AData >> 1);
    }
}

void OneWireCrc16Update(std::uint16_t& ACrc, std::uint8_t AData)
{
    // Same scheme as the CRC-8 with a 16-bit register: from 0, the byte 0x01 gives 0xC0C1. The
    // register is left uninverted, so a caller that compares with an inverted CRC must do the
    // inversion itself.
    for (int i = 0; i < 8; ++i) {
        const bool differ = ((ACrc ^ AData) & 1) != 0;
        ACrc = static_cast<std::uint16_t>(ACrc >> 1);
        // 0xA001 is the mirrored form of the polynomial's low 16 bits, 0x8005.
        if (differ)
            ACrc ^= 0xA001;
        AData = static_cast<std::uint8_t>(AData >> 1);
    }
}

// ARound is not checked: a negative round is treated like rounds 0 to 19 and one above 79 like
// rounds 60 to 79.
std::uint32_t Sha1F(int ARound, std::uint32_t B, std::uint32_t C, std::uint32_t D)
{
    // Each bit of B picks the bit of C where it is 1 and of D where it is 0: B 0xF0, C 0xAA and D
    // 0x55 give 0xA5.
    if (ARound < 20)
        return (B & C) | (~B & D);
    // The first and last ranges are tested ahead of the majority form, so only rounds 40 to 59
    // reach the final return.
    if (ARound < 40 || ARound >= 60)
        return B ^ C ^ D;
    // A result bit is 1 when at least two of the three inputs have it: 0xF0, 0xCC and 0xAA give
    // 0xE8.
    return (B & C) | (B & D) | (C & D);
}

std::uint32_t Sha1K(int ARound)
{
    // The four ranges are the same blocks of twenty rounds as in Sha1F; the two functions must
    // switch at the same rounds.
    if (ARound < 20)
        return 0x5A827999u;
    if (ARound < 40)
        return 0x6ED9EBA1u;
    if (ARound < 60)
        return 0x8F1BBCDCu;
    return 0xCA62C1D6u;
}

// Works on exactly one block and adds no padding or length, so the caller must lay out all 64
// bytes. Input beyond 64 bytes is ignored and output beyond 20 is left untouched.
void TedsSha1Block(std::span<const std::uint8_t> AInput, std::span<std::uint8_t> AOutput)
{
    // Indexing a span is not range-checked, so the sizes must be tested before the first access.
    // Nothing has been written to AOutput at this point.
    if (AInput.size() < 64 || AOutput.size() < 20)
        core::RangeError();
    std::uint32_t w[80];
    // Input words are most significant byte first, the reverse of the output: bytes 12 34 56 78
    // (hex) become 0x12345678. The whole input is copied into w before any output is written, so
    // both spans may share memory.
    for (int t = 0; t < 16; ++t)
        w[t] = (std::uint32_t(AInput[4 * t]) << 24) | (std::uint32_t(AInput[4 * t + 1]) << 16) |
               (std::uint32_t(AInput[4 * t + 2]) << 8) | std::uint32_t(AInput[4 * t + 3]);
    // Each word needs the one three places before it, so the schedule has to be filled in rising
    // order.
    for (int t = 16; t < 80; ++t)
        w[t] = Sha1RotateLeft(w[t - 3] ^ w[t - 8] ^ w[t - 14] ^ w[t - 16], 1);
    std::uint32_t a = KSha1Initial[0], b = KSha1Initial[1], c = KSha1Initial[2], d = KSha1Initial[3],
                  e = KSha1Initial[4];
    // The sums rely on unsigned 32-bit wrap-around, which SHA-1 prescribes; a wider type would
    // change the result.
    for (int t = 0; t < 80; ++t) {
        // Computed from all five old values, hence before any of them is moved.
        const std::uint32_t next = Sha1RotateLeft(a, 5) + Sha1F(t, b, c, d) + e + Sha1K(t) + w[t];
        // The moves run from e down to a so that each value is read before it is overwritten.
        e = d;
        d = c;
        c = Sha1RotateLeft(b, 30);
        b = a;
        a = next;
    }
    // No final addition of the initial values; E first, each word least significant byte first.
    const std::uint32_t words[5] = {e, d, c, b, a};
    // E lands in bytes 0 to 3 and A in bytes 16 to 19; a word 0x12345678 is stored as 78 56 34 12.
    // The whole is the usual A to E big-endian byte string read backwards.
    for (int i = 0; i < 5; ++i)
        for (int k = 0; k < 4; ++k)
            AOutput[4 * i + k] = static_cast<std::uint8_t>(words[i] >> (8 * k));
}

// ---------------------------------------------------------------------------------------------
// Enumeration lists

TAStringList::TAStringList(const QString& AMyName, const QStringList& AEntries)
    : core::TStringList(AEntries), FMyName(AMyName)
{
}

// Fills the member lists in place and collects their addresses in FAll, which is why the object
// can't be copied: a copy would point into the original. A new list needs both a member and a fill
// call here, and the place of that call sets its place in All().
TTdlEnumLists::TTdlEnumLists(const std::vector<TJWQType>& AAdapterTypes)
{
    auto& all = FAll;
    // Gives 128 entries whose text equals their position.
    FillTedsNumberList(CalTableEnum, all, "CalTableEnum", 0, 127);
    FillTedsEnumList(AttachTransForEnum, all, "AttachTransForEnum",
                     {"No Attached Transducer", "Charge Amplifier with Attached Force Transducer"});
    FillTedsEnumList(ElValPrecStdEnum, all, "ElValPrecStdEnum", {"Standard full scale", "Full precision"});
    FillTedsEnumList(PreampWMicEnum, all, "PreampWMicEnum",
                     {"Preamplifier only", "Preamp. with Attached Mic., System TEDS", "Attached Mic. Separate TEDS"});
    FillTedsEnumList(MicWithTedsEnum, all, "MicWithTedsEnum",
                     {"No Attached Microphone", "Microphone with Appended TEDS attached"});
    FillTedsEnumList(MicSysBasicEnum, all, "MicSysBasicEnum", {"Microphone Basic TEDS", "System Basic TEDS"});
    // The ranges follow from step times largest count: 127 steps of 10 Ohm make 1270 Ohm, 1023 of
    // 1 kOhm make 1.023 MOhm and 65535 of 1 Ohm make 65.535 kOhm.
    FillTedsEnumList(ElValPrecOhmEnum, all, "ElValPrecOhmEnum",
                     {"Values to 1270 Ohm in 10 Ohm steps", "Values to 1.023 MOhm in 1 kOhm steps",
                      "Values to 65.535 kOhm in 1 Ohm steps", "Full precision"});
    FillTedsEnumList(AttachTransEnum, all, "AttachTransEnum",
                     {"No Attached Transducer", "Charge Amplifier with Attached Accelerometer"});
    FillTedsEnumList(RTDCurveEnum, all, "RTDCurveEnum",
                     {"alpha=.00375", "alpha=.003851", "alpha=.003911", "alpha=.003916", "alpha=.003920",
                      "alpha=.003928", "Other RTD curve (30-bit descriptor)", "Other RTD curve (96-bit descriptor)"});
    FillTedsEnumList(R0ResistEnum, all, "R0ResistEnum",
                     {"Std. 100 Ohm", "Std. 120 Ohm", "Std. 1000 Ohm", "Other Value of R0"});
    FillTedsEnumList(ElValPrecMvEnum, all, "ElValPrecMvEnum", {"mV/V", "Full precision"});
    FillTedsEnumList(UnitOfDispEnum, all, "UnitOfDispEnum",
                     {"meters", "millimeters", "inches", "Angular Position (radian)", "Angular Position (degrees)"});
    FillTedsEnumList(ElValPrecMdEnum, all, "ElValPrecMdEnum", {"mV/V", "uV/V", "Full precision"});
    FillTedsEnumList(LoopVsExtEnum, all, "LoopVsExtEnum",
                     {"Loop powered sensor", "Sensor requires external excitation/power"});
    FillTedsEnumList(ElValPrecShEnum, all, "ElValPrecShEnum", {"Standard 4-20mA", "Full precision"});
    FillTedsEnumList(ElValPrecEnum, all, "ElValPrecEnum",
                     {"Standard 0-10V", "Standard \u00B110V", "20mV precision", "Full precision"});
    FillTedsEnumList(ExPowReqEnum, all, "ExPowReqEnum",
                     {"No excitation or power supply required", "Sensor requires excitation/power"});
    // The 46 entries take positions 0 to 45. Several quantities differ only in unit, and "(g)"
    // occurs twice: acceleration at 8, mass at 15. Look up the full text, not the unit.
    FillTedsEnumList(PhysicMeasurandEnum, all, "PhysicMeasurandEnum",
                     {"Temperature (kelvin)",
                      "Temperature (Celsius)",
                      "Strain",
                      "microstrain",
                      "Force/Weight (Newton)",
                      "Force/Weight (pounds)",
                      "Force/Weight (kilogram-force/kilopond)",
                      "Acceleration (m/s^2)",
                      "Acceleration (g)",
                      "Torque (Nm/radian)",
                      "Torque (Nm)",
                      "Torque (oz-in)",
                      "Pressure (Pascal)",
                      "Pressure (PSI)",
                      "Mass (kg)",
                      "Mass (g)",
                      "Distance (m)",
                      "Distance (mm)",
                      "Distance (inches)",
                      "Velocity (m/s)",
                      "Velocity (mph)",
                      "Velocity (fps)",
                      "Angular Position (radian)",
                      "Angular Position (degrees)",
                      "Rotational Velocity (radian/s)",
                      "Rotational Velocity (RPM)",
                      "Frequency",
                      "Concentration (gram/liter)",
                      "Concentration (kg/liter)",
                      "Molar Concentration (mole/ml)",
                      "Molar Concentration (mole/l)",
                      "Volumetric Concentration (ml/ml",
                      "Volumetric Concentration (l/l)",
                      "Mass Flow",
                      "Volumetric Flow (ml/s)",
                      "Volumetric Flow (ml/hr)",
                      "Volumetric Flow (gpm)",
                      "Volumetric Flow (cfm)",
                      "Volumetric Flow (l/min)",
                      "Relative Humidity",
                      "Ratio (percent)",
                      "Voltage",
                      "RMS Voltage",
                      "Current",
                      "RMS Current",
                      "Power (Watts)"});
    FillTedsEnumList(TransTypeEnum, all, "TransTypeEnum", {"Accelerometer", "Force Transducer"});
    FillTedsEnumList(ExtFunctEnum, all, "ExtFunctEnum", {"No Extended Functionality", "Extended Functionality"});
    FillTedsEnumList(TranFunctEnum, all, "TranFunctEnum", {"Not specified", "Specified"});
    FillTedsEnumList(TestGainEnum, all, "TestGainEnum", {"Not available", "Available"});
    FillTedsEnumList(DirectionEnum, all, "DirectionEnum", {"X", "Y", "Z", "N/A"});
    FillTedsEnumList(SignEnum, all, "SignEnum", {"Positive", "Negative"});
    FillTedsEnumList(ElecSigTypeEnum, all, "ElecSigTypeEnum",
                     {"Voltage Sensor", "Current Sensor", "Resistance Sensor", "Bridge Sensor", "LVDT Sensor",
                      "Potentiometric Voltage Divider Sensor", "Pulse Sensor", "Voltage Actuator", "Current Actuator",
                      "Pulse Actuator"});
    FillTedsEnumList(ACDCCouplingEnum, all, "ACDCCouplingEnum", {"DC", "AC"});
    // These four are also the first four of MapMethEnum, so positions 0 to 3 mean the same in
    // both; keep the two in step.
    FillTedsEnumList(MapMethShortEnum, all, "MapMethShortEnum",
                     {"Linear", "Inverse m/(x+b)", "Inverse (b+m/x)", "Inverse 1/(b+m/x)"});
    FillTedsEnumList(MapMethEnum, all, "MapMethEnum",
                     {"Linear", "Inverse m/(x+b)", "Inverse (b+m/x)", "Inverse 1/(b+m/x)", "Thermocouple",
                      "Thermistor", "RTD", "Bridge"});
    // A prefix of ExciteTypeEnum, which only adds "AC (rms)" at position 2.
    FillTedsEnumList(ExciteTypeDCEnum, all, "ExciteTypeDCEnum", {"DC", "Bipolar DC"});
    FillTedsEnumList(ExciteTypeEnum, all, "ExciteTypeEnum", {"DC", "Bipolar DC", "AC (rms)"});
    FillTedsEnumList(BridgeTypeEnum, all, "BridgeTypeEnum", {"Quarter", "Half", "Full"});
    FillTedsEnumList(TCTypeEnum, all, "TCTypeEnum", {"B", "E", "J", "K", "N", "R", "S", "T", "non-standard"});
    FillTedsEnumList(CJSourceEnum, all, "CJSourceEnum",
                     {"CJC not provided by sensor", "Sensor compensated for 0\u00B0C cold junction"});
    FillTedsEnumList(CalSetEnum, all, "CalSetEnum", {"Electrical", "Physical"});
    FillTedsEnumList(PolarizationEnum, all, "PolarizationEnum", {"Pre-polarized", "28 V", "200 V"});
    FillTedsEnumList(MicTypeEnum, all, "MicTypeEnum", {"Free field", "Pressure", "Random incidence", "Other"});
    FillTedsEnumList(MicSizeEnum, all, "MicSizeEnum", {"1 inch", "1/2 inch", "1/4 inch", "1/8 inch"});
    FillTedsEnumList(Resp_TypeEnum, all, "Resp_TypeEnum", {"Actuator", "Corrected"});
    FillTedsEnumList(YesNoEnum, all, "YesNoEnum", {"No", "Yes"});
    FillTedsEnumList(GageTypeEnum, all, "GageTypeEnum",
                     {"Single element", "Two Poisson elements", "Two elements opposite sign",
                      "Two elements same sign", "Two element chevron", "Four element Poisson same sign",
                      "Four element Poisson opposite sign", "Four uniaxial elements", "Four element dual chevron",
                      "Tee Rosette grid 1 (0\u00B0)", "Tee Rosette grid 2 (90\u00B0)",
                      "Delta Rosette grid 1 (0\u00B0)", "Delta Rosette grid 2 (60\u00B0)",
                      "Delta Rosette grid 3 (120\u00B0)", "Rectangular Rosette grid 1 (0\u00B0)",
                      "Rectangular Rosette grid 2 (45\u00B0)", "Rectangular Rosette grid 3 (90\u00B0)"});

    FillTedsEnumList(KVMeasEnum, all, "KVMeasEnum",
                     {"VOLTAGE", "CURRENT", "RESISTANCE", "TEMPERATURE", "IEPE", "CHARGE", "BRIDGE", "POTENTIOMETER",
                      "FREQUENCY"});
    FillTedsEnumList(KVRangeEnum, all, "KVRangeEnum", {"No", "Range bipolar", "Range from to"});
    FillTedsEnumList(KVUserScaleEnum, all, "KVUserScaleEnum",
                     {"No", "Unit convertion", "Unit custom scale", "Unit custom 2point"});
    FillTedsEnumList(KVInTypeEnum, all, "KVInTypeEnum", {"Differential", "Single ended"});
    FillTedsEnumList(KVLPFiltTypeEnum, all, "KVLPFiltTypeEnum",
                     {"No", "Custom", "Bessel", "Butterworth", "Gaussian", "Chebechev", "FIR", "IIR"});
    // The high-pass types are the low-pass types under a name of their own.
    KVHPFiltTypeEnum.SetMyName(QStringLiteral("KVHPFiltTypeEnum"));
    // Copies the texts as they are now, so KVLPFiltTypeEnum must already be filled; before that
    // the copy would be empty.
    KVHPFiltTypeEnum.AddStrings(KVLPFiltTypeEnum.Items());
    // Registered by hand because this list does not pass through FillTedsEnumList; without this
    // line it would be missing from All().
    all.push_back(&KVHPFiltTypeEnum);
    FillTedsNumberList(KVLPFiltOrderEnum, all, "KVLPFiltOrderEnum", 0, 15);
    FillTedsEnumList(KVExcitationTypeEnum, all, "KVExcitationTypeEnum", {"No", "Voltage DC", "Current DC", "Voltage AC"});
    FillTedsEnumList(KVCurrentTypeEnum, all, "KVCurrentTypeEnum", {"Direct", "FlexCoil", "Shunt external"});
    // The position is not the wire count: "3 wire" is 1 and "6 wire" is 4, so the count is the
    // position plus 2, except for 0.
    FillTedsEnumList(KVBridgeWireEnum, all, "KVBridgeWireEnum", {"undefined", "3 wire", "4 wire", "5 wire", "6 wire"});
    FillTedsEnumList(KVBridgeTypeEnum, all, "KVBridgeTypeEnum",
                     {"Quarter", "Half", "Full", "Full Inductive", "Half Inductive"});
    FillTedsEnumList(KVStringTypeEnum, all, "KVStringTypeEnum",
                     {"No", "Yes (5Bit per character)", "Yes (7Bit per character)", "Yes (16Bit per character)"});
    // Many KV lists put "No" first, which shifts the rest against their plain counterparts: "DC"
    // is 1 here but 0 in ACDCCouplingEnum. Values can't be passed from one list to the other.
    FillTedsEnumList(KVACDCCouplingEnum, all, "KVACDCCouplingEnum", {"No", "DC", "AC", "AC advanced"});
    FillTedsEnumList(KVBridgeType2Enum, all, "KVBridgeType2Enum", {"No", "Quarter", "Half", "Full"});
    FillTedsEnumList(KVVoltInTypeEnum, all, "KVVoltInTypeEnum", {"No", "Custom", "Differential", "Single ended"});
    // With "No" and "Custom" in front, "Direct" is 2 here but 0 in KVCurrentTypeEnum.
    FillTedsEnumList(KVCurrentType2Enum, all, "KVCurrentType2Enum",
                     {"No", "Custom", "Direct", "FlexCoil", "Shunt external"});
    FillTedsEnumList(KVBridgeShuntTypeEnum, all, "KVBridgeShuntTypeEnum",
                     {"No", "Custom", "Off", "Internal", "External", "Relay"});
    FillTedsEnumList(KVBridgeShuntMountEnum, all, "KVBridgeShuntMountEnum",
                     {"Custom", "Sense+ to In+", "Sense- to In+", "Sense+ to In-", "Sense- to In-"});
    FillTedsEnumList(KVPhysMeasEnum, all, "KVPhysMeasEnum",
                     {"No",           "CUSTOM_ADD", "VOLTAGE",     "CURRENT",        "TEMPERATURE",
                      "STRAIN",       "STRESS",     "FORCE",       "DISPLACEMENT",   "VELOCITY",
                      "ACCELERATION", "SOUND_PRESSURE", "PRESSURE", "RESISTANCE",    "TORQUE",
                      "MASS",         "ANGLE",      "FREQUENCY",   "MASS_FLOW",      "VOL_FLOW",
                      "HUMIDITY",     "POWER",      "ENERGY",      "ANGULAR_ACCELERATION", "ANGULAR_VELOCITY"});
    // KVStringTypeEnum without its "No", so each value is one lower: the 5-bit form is 0 here and
    // 1 there.
    FillTedsEnumList(KVStringType2Enum, all, "KVStringType2Enum",
                     {"Yes (5Bit per character)", "Yes (7Bit per character)", "Yes (16Bit per character)"});
    FillTedsEnumList(KVExtShuntDefEnum, all, "KVExtShuntDefEnum",
                     {"Shunt 1", "Shunt 2", "Mini-1mR", "Mini-500mR", "ATO-1mR", "ATO-500mR", "Maxi-0.2mR",
                      "Maxi-500mR", "Strip-0.2mR", "Strip-500mR", "Custom"});
    FillTedsEnumList(KVPTInputTypeEnum, all, "KVPTInputTypeEnum", {"PT100", "PT200", "PT500", "PT1000", "PT2000"});
    // The order differs from TCTypeEnum: type K is 0 here and 3 there, so convert by type letter,
    // not by number.
    FillTedsEnumList(KVThermInputTypeEnum, all, "KVThermInputTypeEnum",
                     {"THERM_K", "THERM_J", "THERM_T", "THERM_E", "THERM_R", "THERM_S", "THERM_N", "THERM_B",
                      "THERM_L", "THERM_C", "THERM_U"});
    FillTedsEnumList(KVTempInputTypeEnum, all, "KVTempInputTypeEnum", {"No", "Custom", "PT", "Thermocouple"});
    FillTedsEnumList(KVBridgeACTypeEnum, all, "KVBridgeACTypeEnum",
                     {"No", "Quarter", "Half", "Full", "Full Inductive", "Half Inductive"});
    FillTedsEnumList(KVAddBridgePropsEnum, all, "KVAddBridgePropsEnum", {"No", "Bridge", "Strain", "Stress"});
    FillTedsEnumList(KVSignEnum, all, "KVSignEnum", {"No", "Positive", "Negative"});
    FillTedsEnumList(KVYesNoAdvEnum, all, "KVYesNoAdvEnum", {"No", "Yes", "Yes (advanced)"});
    // Row 0, the charge calibration adapter, is never listed.
    FillTedsEnumList(KV_KVITypeEnum, all, "KV_KVITypeEnum", {"None"});
    // Both bounds apply, so a short or empty table is fine and leaves just "None". Skipped rows
    // leave no gap, so a position is not a row number: if rows 1 and 3 qualify and row 2 does not,
    // they become 1 and 2.
    for (std::size_t row = 1; row < AAdapterTypes.size() && row < std::size_t(KJWQTypeRowsMax); ++row)
        if (AAdapterTypes[row].JWQTypeNew > 0)
            KV_KVITypeEnum.Add(core::AnsiToUnicode(AAdapterTypes[row].ModelName));
    FillTedsEnumList(KVShuntResistanceEnum, all, "KVShuntResistanceEnum", {"1 Ohm", "2 Ohm", "5 Ohm", "Custom"});
    FillTedsEnumList(KVChSampleRateTypeEnum, all, "KVChSampleRateTypeEnum",
                     {"No", "Yes (Sample rate in Hz)", "Yes (Sample rate as devider)"});
    // Group n sits at position n + 1, after "No" and "MainGroup".
    FillTedsEnumList(KVChGroupTypeEnum, all, "KVChGroupTypeEnum",
                     {"No", "MainGroup", "Group1", "Group2", "Group3", "Group4", "Group5"});
    // "No" takes position 0, so the numbers added below sit one higher than their value: "0" is at
    // 1 and "16" at 17.
    FillTedsEnumList(KVChDecimalsEnum, all, "KVChDecimalsEnum", {"No"});
    for (int i = 0; i <= 16; ++i)
        KVChDecimalsEnum.Add(QString::number(i));
    // The order matches TInterlockStatus, ilsDisabled 0 to ilsEnabledInverted 2; change both
    // together.
    FillTedsEnumList(InterlockStatusEnum, all, "InterlockStatusEnum", {"Disabled", "Enabled", "Enabled (inverted)"});
}

const TTdlEnumLists& TdlEnumLists()
{
    // A function-local static is built once even when several threads arrive together. The adapter
    // table is read only at that moment, so later changes to it do not show up in KV_KVITypeEnum.
    // If building throws, the next call tries again.
    static const TTdlEnumLists lists(JWQTypes());
    return lists;
}

QString AccessLevelToStr(std::uint8_t AAccessLevel)
{
    // Levels 0, 1 and above 3 all share the "ID" text, so the text can't be turned back into the
    // exact level.
    switch (AAccessLevel) {
    case 2: return QStringLiteral("CAL");
    case 3: return QStringLiteral("USR");
    default: return QStringLiteral("ID");
    }
}

} // namespace velmora::teds
