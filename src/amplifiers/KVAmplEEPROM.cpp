// A module entry's EEPROM image: the address map of the calibration blocks (one table for the
// writer and the reader), the complete writer, the single-field writers, and the read sequence of
// the status read with the validation of the calibration values read.
#include "amplifiers/KVAmplEEPROMImage.h"

#include "amplifiers/AmplifierAssert.h"
#include "amplifiers/KVAmplModule.h"
#include "amplifiers/KVAmplStatus.h"
#include "core/runtime/Exception.h"
#include "devices/KVDaqConst.h"

#include <bit>
#include <cmath>
#include <cstring>
#include <initializer_list>
#include <vector>

namespace velmora::amplifiers {

namespace {

using TAmplEepStruc = devices::TKVAmplStatusStruc;

// The key tells whether the stored calibration is complete. ReadEEPROMValues reads the calibration
// blocks only under this key; under the other one it reads just the internal shunts.
constexpr std::int32_t AmplEepKeyAdjusted = 0xA28A;
constexpr std::int32_t AmplEepKeyNotAdjusted = 0xA38A;
// Written with the key by WriteEEPROMValues. It satisfies the version conditions of the read gates
// below (above 1, from 7, from 25), which is why the write gates need not ask for a version.
constexpr std::uint8_t AmplEepWrittenVersion = 27;
constexpr std::int32_t AmplEepNotSupported = 12;
constexpr std::int32_t AmplEepBadValue = 13;
constexpr std::int32_t AmplEepVersionTooOld = 50;
constexpr std::int32_t AmplEepNotDetected = 190;
constexpr std::int32_t AmplEepException = 1064;
constexpr std::int32_t AmplEepReadStep = 31;

bool AmplEepTypeIn(std::uint8_t AType, std::initializer_list<int> ATypes)
{
    for (int t : ATypes)
        if (t == AType)
            return true;
    return false;
}

// ---- module-type groups of the map ----

bool AmplEepGroupR(std::uint8_t t)
{
    // These types keep a table of range factors and offsets at 41 to 72 and 121 to 160; the types
    // of group S keep slow and fast pairs at 41 to 72 instead.
    return AmplEepTypeIn(t, {1, 2, 4, 5, 42}) || (t >= 8 && t <= 23);
}
// Reading, types 1 and 5 have range factors only from record version 2 on.
bool AmplEepGroupRRead(std::uint8_t t, int v)
{
    return AmplEepGroupR(t) && !((t == 1 || t == 5) && v <= 1);
}
bool AmplEepGroupS(std::uint8_t t)
{
    // The complement of group R without 7 and 40, so a type has one meaning for addresses 41 to
    // 72, not two. Type 38, for example, lands here.
    return !AmplEepGroupR(t) && t != 7 && t != 40;
}
bool AmplEepGroupSRead(std::uint8_t t, int v)
{
    // Built on the reading form of group R, so a type 1 or 5 record of version 0 or 1 falls
    // through to the slow and fast pairs. The same module is written with range factors, because
    // the writer stores version 27.
    return !AmplEepGroupRRead(t, v) && t != 7 && t != 40;
}
bool AmplEepGroupD(std::uint8_t t)
{
    // Addresses 73 to 104 hold DAC pairs for this group, the third column of the range table for
    // group C, and IEPE currents for type 42. The exclusions contain group C and 42, which keeps
    // the three uses apart; a type added to one list has to be checked against the others.
    return !AmplEepTypeIn(t, {7, 12, 14, 15, 16, 17, 18, 19, 20, 22, 23, 38, 42});
}
bool AmplEepGroupC(std::uint8_t t)
{
    return AmplEepTypeIn(t, {14, 17, 18, 19, 20});
}
// Types with an excitation record at 105 to 120. AmplEepBipolarExc then splits them: 13, 17 and 18
// hold a bipolar and a unipolar pair there, the others a voltage pair and a current pair.
bool AmplEepGroupE(std::uint8_t t)
{
    return !AmplEepTypeIn(t, {7, 12, 15, 19, 20, 22, 23, 40});
}
bool AmplEepBipolarExc(std::uint8_t t)
{
    return AmplEepTypeIn(t, {13, 17, 18});
}
bool AmplEepGroupX(std::uint8_t t)
{
    // Types with a second excitation current pair at 180 to 187. It is read back from record
    // version 7 on, so with an older record the fields keep the values they had.
    return !AmplEepTypeIn(t, {7, 12, 13, 15, 18, 19, 20, 22, 23, 38, 40});
}
bool AmplEepGroupB(std::uint8_t t)
{
    // Bridge numbers stored as 16-bit integers at 188 and 196. Type 9 has a second set at 192 and
    // 200, where type 14 keeps two Singles instead.
    return AmplEepTypeIn(t, {8, 9, 14, 16, 21, 42});
}

// ---- the calibration blocks ----

// A value of a block: a Single or a 16-bit number of the record.
struct TAmplEepValue {
    // One of the two pointers is set, and Size depends on that: a null Single means a 2-byte
    // number. The pointers refer into the record passed to Fields and must not outlive it.
    float* Single = nullptr;
    std::int16_t* Small = nullptr;
    int Size() const { return Single ? 4 : 2; }
};

using TAmplEepFields = std::vector<TAmplEepValue> (*)(TAmplEepStruc&);
using TAmplEepWriteGate = bool (*)(std::uint8_t);
using TAmplEepReadGate = bool (*)(std::uint8_t, int);

// One row of the map. Length is what the reader requests, while the writer sends whatever the
// fields add up to, so Length must equal the sum of the field sizes: 8 for two Singles, 4 for two
// 16-bit numbers or one Single.
struct TAmplEepBlock {
    std::uint8_t Address;
    std::uint8_t Length;
    bool Outputs; // the eight output blocks of type 7, written and read after the others
    TAmplEepWriteGate Write;
    TAmplEepReadGate Read;
    TAmplEepFields Fields;
};

TAmplEepValue AmplEepF(float& AValue)
{
    return TAmplEepValue{&AValue, nullptr};
}
TAmplEepValue AmplEepI(std::int16_t& AValue)
{
    return TAmplEepValue{nullptr, &AValue};
}

// The macros make captureless lambdas, which convert to the plain function pointers of
// TAmplEepBlock. An expression may use only t, or t and v in a read gate, and fields only s.
#define AMPL_EEP_FIELDS(...) [](TAmplEepStruc& s) { return std::vector<TAmplEepValue>{__VA_ARGS__}; }
#define AMPL_EEP_W(expr) [](std::uint8_t t) { return expr; }
#define AMPL_EEP_R(expr) [](std::uint8_t t, int v) { (void)v; return expr; }

// An output block of type 7: factors at 41 + 16i, offsets at 49 + 16i.
#define AMPL_EEP_OUTPUT(i)                                                                                        \
    TAmplEepBlock{41 + 16 * (i), 8, true, AMPL_EEP_W(t == 7), AMPL_EEP_R(t == 7),                                \
                  AMPL_EEP_FIELDS(AmplEepF(s.ExDACSlowFactor[i]), AmplEepF(s.ExDACFastFactor[i]))},              \
        TAmplEepBlock                                                                                             \
    {                                                                                                             \
        49 + 16 * (i), 8, true, AMPL_EEP_W(t == 7), AMPL_EEP_R(t == 7),                                          \
            AMPL_EEP_FIELDS(AmplEepF(s.ExDACSlowOffset[i]), AmplEepF(s.ExDACFastOffset[i]))                      \
    }

// In reading order. Rows at one address belong to different module types.
const TAmplEepBlock AmplEepMap[] = {
    {3, 8, false, AMPL_EEP_W(t == 9), AMPL_EEP_R(t == 9),
     AMPL_EEP_FIELDS(AmplEepF(s.ExcmAFactor[1][0]), AmplEepF(s.ExcmAFactor[1][1]))},
    {3, 8, false, AMPL_EEP_W(t == 13), AMPL_EEP_R(t == 13),
     AMPL_EEP_FIELDS(AmplEepF(s.ExcBiFactor[1]), AmplEepF(s.ExcUnFactor[1]))},
    {11, 8, false, AMPL_EEP_W(t == 9), AMPL_EEP_R(t == 9),
     AMPL_EEP_FIELDS(AmplEepF(s.ExcmAOffset[1][0]), AmplEepF(s.ExcmAOffset[1][1]))},
    {11, 8, false, AMPL_EEP_W(t == 13), AMPL_EEP_R(t == 13),
     AMPL_EEP_FIELDS(AmplEepF(s.ExcBiVOffset[1]), AmplEepF(s.ExcUnVOffset[1]))},
    {19, 8, false, AMPL_EEP_W(t == 9), AMPL_EEP_R(t == 9),
     AMPL_EEP_FIELDS(AmplEepF(s.ExcVFactor[1]), AmplEepF(s.ExcVOffset[1]))},
    {41, 8, false, AMPL_EEP_W(AmplEepGroupR(t)), AMPL_EEP_R(AmplEepGroupRRead(t, v)),
     AMPL_EEP_FIELDS(AmplEepF(s.RFactor[0][0]), AmplEepF(s.RFactor[0][1]))},
    {41, 8, false, AMPL_EEP_W(AmplEepGroupS(t)), AMPL_EEP_R(AmplEepGroupSRead(t, v)),
     AMPL_EEP_FIELDS(AmplEepF(s.SlowFactor[0]), AmplEepF(s.FastFactor[0]))},
    {49, 8, false, AMPL_EEP_W(AmplEepGroupR(t)), AMPL_EEP_R(AmplEepGroupRRead(t, v)),
     AMPL_EEP_FIELDS(AmplEepF(s.ROffset[0][0]), AmplEepF(s.ROffset[0][1]))},
    {49, 8, false, AMPL_EEP_W(AmplEepGroupS(t)), AMPL_EEP_R(AmplEepGroupSRead(t, v)),
     AMPL_EEP_FIELDS(AmplEepF(s.SlowOffset[0]), AmplEepF(s.FastOffset[0]))},
    {57, 8, false, AMPL_EEP_W(AmplEepGroupR(t)), AMPL_EEP_R(AmplEepGroupRRead(t, v)),
     AMPL_EEP_FIELDS(AmplEepF(s.RFactor[1][0]), AmplEepF(s.RFactor[1][1]))},
    {57, 8, false, AMPL_EEP_W(AmplEepGroupS(t)), AMPL_EEP_R(AmplEepGroupSRead(t, v)),
     AMPL_EEP_FIELDS(AmplEepF(s.SlowFactor[1]), AmplEepF(s.FastFactor[1]))},
    {65, 8, false, AMPL_EEP_W(AmplEepGroupR(t)), AMPL_EEP_R(AmplEepGroupRRead(t, v)),
     AMPL_EEP_FIELDS(AmplEepF(s.ROffset[1][0]), AmplEepF(s.ROffset[1][1]))},
    {65, 8, false, AMPL_EEP_W(AmplEepGroupS(t)), AMPL_EEP_R(AmplEepGroupSRead(t, v)),
     AMPL_EEP_FIELDS(AmplEepF(s.SlowOffset[1]), AmplEepF(s.FastOffset[1]))},
    {73, 8, false, AMPL_EEP_W(AmplEepGroupD(t)), AMPL_EEP_R(AmplEepGroupD(t)),
     AMPL_EEP_FIELDS(AmplEepF(s.DACSlowFactor[0]), AmplEepF(s.DACFastFactor[0]))},
    {73, 8, false, AMPL_EEP_W(AmplEepGroupC(t)), AMPL_EEP_R(AmplEepGroupC(t)),
     AMPL_EEP_FIELDS(AmplEepF(s.RFactor[0][2]), AmplEepF(s.ROffset[0][2]))},
    {73, 8, false, AMPL_EEP_W(t == 42), AMPL_EEP_R(t == 42 && v >= 25),
     AMPL_EEP_FIELDS(AmplEepF(s.ExcIEPEmAFactor[0][0]), AmplEepF(s.ExcIEPEmAOffset[0][0]))},
    {81, 8, false, AMPL_EEP_W(t == 42), AMPL_EEP_R(t == 42 && v >= 25),
     AMPL_EEP_FIELDS(AmplEepF(s.ExcIEPEmAFactor[0][1]), AmplEepF(s.ExcIEPEmAOffset[0][1]))},
    {81, 8, false, AMPL_EEP_W(AmplEepGroupD(t)), AMPL_EEP_R(AmplEepGroupD(t)),
     AMPL_EEP_FIELDS(AmplEepF(s.DACSlowOffset[0]), AmplEepF(s.DACFastOffset[0]))},
    {81, 8, false, AMPL_EEP_W(AmplEepGroupC(t)), AMPL_EEP_R(AmplEepGroupC(t)),
     AMPL_EEP_FIELDS(AmplEepF(s.RFactor[1][2]), AmplEepF(s.ROffset[1][2]))},
    {89, 8, false, AMPL_EEP_W(AmplEepGroupD(t)), AMPL_EEP_R(AmplEepGroupD(t)),
     AMPL_EEP_FIELDS(AmplEepF(s.DACSlowFactor[1]), AmplEepF(s.DACFastFactor[1]))},
    {89, 8, false, AMPL_EEP_W(AmplEepGroupC(t)), AMPL_EEP_R(AmplEepGroupC(t)),
     AMPL_EEP_FIELDS(AmplEepF(s.RFactor[2][2]), AmplEepF(s.ROffset[2][2]))},
    {89, 8, false, AMPL_EEP_W(t == 42), AMPL_EEP_R(t == 42 && v >= 25),
     AMPL_EEP_FIELDS(AmplEepF(s.ExcIEPEmAFactor[1][0]), AmplEepF(s.ExcIEPEmAOffset[1][0]))},
    {97, 8, false, AMPL_EEP_W(t == 42), AMPL_EEP_R(t == 42 && v >= 25),
     AMPL_EEP_FIELDS(AmplEepF(s.ExcIEPEmAFactor[1][1]), AmplEepF(s.ExcIEPEmAOffset[1][1]))},
    {97, 8, false, AMPL_EEP_W(AmplEepGroupD(t)), AMPL_EEP_R(AmplEepGroupD(t)),
     AMPL_EEP_FIELDS(AmplEepF(s.DACSlowOffset[1]), AmplEepF(s.DACFastOffset[1]))},
    {97, 8, false, AMPL_EEP_W(AmplEepGroupC(t)), AMPL_EEP_R(AmplEepGroupC(t)),
     AMPL_EEP_FIELDS(AmplEepF(s.RFactor[3][2]), AmplEepF(s.ROffset[3][2]))},
    {105, 8, false, AMPL_EEP_W(AmplEepGroupE(t) && AmplEepBipolarExc(t)),
     AMPL_EEP_R(AmplEepGroupE(t) && AmplEepBipolarExc(t)),
     AMPL_EEP_FIELDS(AmplEepF(s.ExcBiFactor[0]), AmplEepF(s.ExcBiVOffset[0]))},
    {105, 8, false, AMPL_EEP_W(AmplEepGroupE(t) && !AmplEepBipolarExc(t)),
     AMPL_EEP_R(AmplEepGroupE(t) && !AmplEepBipolarExc(t)),
     AMPL_EEP_FIELDS(AmplEepF(s.ExcVFactor[0]), AmplEepF(s.ExcVOffset[0]))},
    {113, 8, false, AMPL_EEP_W(AmplEepGroupE(t) && AmplEepBipolarExc(t)),
     AMPL_EEP_R(AmplEepGroupE(t) && AmplEepBipolarExc(t)),
     AMPL_EEP_FIELDS(AmplEepF(s.ExcUnFactor[0]), AmplEepF(s.ExcUnVOffset[0]))},
    // Written for type 38 but not read back for it.
    {113, 8, false, AMPL_EEP_W(AmplEepGroupE(t) && !AmplEepBipolarExc(t)),
     AMPL_EEP_R(AmplEepGroupE(t) && !AmplEepBipolarExc(t) && t != 38),
     AMPL_EEP_FIELDS(AmplEepF(s.ExcmAFactor[0][0]), AmplEepF(s.ExcmAOffset[0][0]))},
    {121, 8, false, AMPL_EEP_W(AmplEepGroupR(t)), AMPL_EEP_R(AmplEepGroupRRead(t, v)),
     AMPL_EEP_FIELDS(AmplEepF(s.RFactor[2][0]), AmplEepF(s.RFactor[2][1]))},
    {129, 8, false, AMPL_EEP_W(AmplEepGroupR(t)), AMPL_EEP_R(AmplEepGroupRRead(t, v)),
     AMPL_EEP_FIELDS(AmplEepF(s.ROffset[2][0]), AmplEepF(s.ROffset[2][1]))},
    {137, 8, false, AMPL_EEP_W(AmplEepGroupR(t)), AMPL_EEP_R(AmplEepGroupRRead(t, v)),
     AMPL_EEP_FIELDS(AmplEepF(s.RFactor[3][0]), AmplEepF(s.RFactor[3][1]))},
    {145, 8, false, AMPL_EEP_W(AmplEepGroupR(t)), AMPL_EEP_R(AmplEepGroupRRead(t, v)),
     AMPL_EEP_FIELDS(AmplEepF(s.ROffset[3][0]), AmplEepF(s.ROffset[3][1]))},
    {153, 8, false, AMPL_EEP_W(AmplEepGroupR(t)), AMPL_EEP_R(AmplEepGroupRRead(t, v)),
     AMPL_EEP_FIELDS(AmplEepF(s.RSRDif[0]), AmplEepF(s.RSRDif[1]))},
    {180, 8, false, AMPL_EEP_W(AmplEepGroupX(t)), AMPL_EEP_R(AmplEepGroupX(t) && v >= 7),
     AMPL_EEP_FIELDS(AmplEepF(s.ExcmAFactor[0][1]), AmplEepF(s.ExcmAOffset[0][1]))},
    AMPL_EEP_OUTPUT(0),
    AMPL_EEP_OUTPUT(1),
    AMPL_EEP_OUTPUT(2),
    AMPL_EEP_OUTPUT(3),
    AMPL_EEP_OUTPUT(4),
    AMPL_EEP_OUTPUT(5),
    AMPL_EEP_OUTPUT(6),
    AMPL_EEP_OUTPUT(7),
    {188, 4, false, AMPL_EEP_W(AmplEepGroupB(t)), AMPL_EEP_R(AmplEepGroupB(t)),
     AMPL_EEP_FIELDS(AmplEepI(s.BRCurrentFactor[0]), AmplEepI(s.BRCurrentOffset[0]))},
    {192, 4, false, AMPL_EEP_W(t == 9), AMPL_EEP_R(t == 9),
     AMPL_EEP_FIELDS(AmplEepI(s.BRCurrentFactor[1]), AmplEepI(s.BRCurrentOffset[1]))},
    {192, 4, false, AMPL_EEP_W(t == 14), AMPL_EEP_R(t == 14), AMPL_EEP_FIELDS(AmplEepF(s.BRDACOffsetFactor[0]))},
    {196, 4, false, AMPL_EEP_W(AmplEepGroupB(t)), AMPL_EEP_R(AmplEepGroupB(t)),
     AMPL_EEP_FIELDS(AmplEepI(s.BRVolFactor[0]), AmplEepI(s.BRVolOffset[0]))},
    {200, 4, false, AMPL_EEP_W(t == 9), AMPL_EEP_R(t == 9),
     AMPL_EEP_FIELDS(AmplEepI(s.BRVolFactor[1]), AmplEepI(s.BRVolOffset[1]))},
    {200, 4, false, AMPL_EEP_W(t == 14), AMPL_EEP_R(t == 14), AMPL_EEP_FIELDS(AmplEepF(s.BRDACOffsetFactor[1]))},
};

#undef AMPL_EEP_OUTPUT
#undef AMPL_EEP_R
#undef AMPL_EEP_W
#undef AMPL_EEP_FIELDS

// Finds the row that describes an address for a type, or null when the type stores nothing there.
// The write gates of rows sharing an address exclude one another, so the first match is the only
// one. AOutputs keeps the output blocks of type 7 out of the ordinary passes over 41 to 160, which
// would otherwise write them as well.
const TAmplEepBlock* AmplEepWriteBlock(std::uint8_t AType, std::uint8_t AAddress, bool AOutputs)
{
    for (const TAmplEepBlock& block : AmplEepMap)
        if (block.Address == AAddress && block.Outputs == AOutputs && block.Write(AType))
            return &block;
    return nullptr;
}

// Low byte first, the order of the numbers in the EEPROM blocks: the key 0xA28A in 4 bytes becomes
// 8A A2 00 00. Bits above ABytes are dropped.
void AmplEepAppendLE(QByteArray& AData, std::uint32_t AValue, int ABytes)
{
    for (int i = 0; i < ABytes; ++i)
        AData.append(static_cast<char>((AValue >> (8 * i)) & 0xFF));
}

// High byte first, used for the filters, the first serial number and the hardware version: 160 in
// 3 bytes becomes 00 00 A0. Mixing up the two orders would still give plausible lengths, so only
// the values would show it.
void AmplEepAppendBE(QByteArray& AData, std::uint32_t AValue, int ABytes)
{
    for (int i = ABytes - 1; i >= 0; --i)
        AData.append(static_cast<char>((AValue >> (8 * i)) & 0xFF));
}

// Runs from the last byte down, so the byte at AOffset ends up lowest. AOffset + ABytes must lie
// within AData; the callers ensure it by testing the reply length first.
std::uint32_t AmplEepLE(const QByteArray& AData, int AOffset, int ABytes)
{
    std::uint32_t result = 0;
    for (int i = ABytes - 1; i >= 0; --i)
        result = (result << 8) | static_cast<std::uint8_t>(AData[AOffset + i]);
    return result;
}

std::uint32_t AmplEepBE(const QByteArray& AData, int AOffset, int ABytes)
{
    std::uint32_t result = 0;
    for (int i = 0; i < ABytes; ++i)
        result = (result << 8) | static_cast<std::uint8_t>(AData[AOffset + i]);
    return result;
}

// Stores the bit pattern of the float, not a rounded number, so a value comes back exactly as
// written: 1.0 is 0x3F800000 and goes out as 00 00 80 3F.
void AmplEepAppendSingle(QByteArray& AData, float AValue)
{
    AmplEepAppendLE(AData, std::bit_cast<std::uint32_t>(AValue), 4);
}

float AmplEepSingle(const QByteArray& AData, int AOffset)
{
    return std::bit_cast<float>(AmplEepLE(AData, AOffset, 4));
}

// The order in the row's field list is the byte order in the module. A negative 16-bit number goes
// out in two's complement, -2 as FE FF, and AmplEepDecodeBlock restores the sign with its cast.
QByteArray AmplEepBlockBytes(const TAmplEepBlock& ABlock, TAmplEepStruc& AStruc)
{
    QByteArray result;
    for (const TAmplEepValue& value : ABlock.Fields(AStruc)) {
        if (value.Single)
            AmplEepAppendSingle(result, *value.Single);
        else
            AmplEepAppendLE(result, static_cast<std::uint16_t>(*value.Small), 2);
    }
    return result;
}

// The inverse of AmplEepBlockBytes, walking the same field list. It does not test the length
// itself: AReply must hold the whole block, which ReadEEPROMBlock ensures by emptying a reply of
// another size.
void AmplEepDecodeBlock(const TAmplEepBlock& ABlock, TAmplEepStruc& AStruc, const QByteArray& AReply)
{
    int offset = 0;
    for (const TAmplEepValue& value : ABlock.Fields(AStruc)) {
        if (value.Single)
            *value.Single = AmplEepSingle(AReply, offset);
        else
            *value.Small = static_cast<std::int16_t>(AmplEepLE(AReply, offset, 2));
        offset += value.Size();
    }
}

// The one-word code of a virtual range: hundredths, negated, below 0.1; the value itself above.
std::int32_t AmplEepVirtualCode(float AValue)
{
    // The sign of the code carries the scale. A range of 0.05 becomes -5 and is read back as 0.05,
    // while 50 stays 50. From 0.1 upwards fractions are rounded away, so only whole numbers
    // survive there.
    const double v = AValue;
    return v < 0.1 ? -static_cast<std::int32_t>(std::nearbyint(v * 100.0))
                   : static_cast<std::int32_t>(std::nearbyint(v));
}

// A negative code means hundredths, so -2 gives 0.02; zero and positive codes are the range
// itself.
float AmplEepVirtualRange(std::int16_t ACode)
{
    return ACode < 0 ? static_cast<float>(-ACode / 100.0) : static_cast<float>(ACode);
}

// The magnitude is tested, so a negative factor passes. Zero and values up to 1e-6 fail because
// they would wipe out the reading, and infinity fails the upper limit. Four bytes of FF decode as
// NaN and fail as well.
bool AmplEepFactorOk(float AValue)
{
    const double m = std::fabs(static_cast<double>(AValue));
    return !std::isnan(AValue) && m > 1e-6 && m <= 1000.0;
}

// Zero is a valid offset, so unlike the factors there is no lower limit. Infinity is above 1e6 and
// fails with the NaN.
bool AmplEepOffsetOk(float AValue)
{
    return !std::isnan(AValue) && std::fabs(static_cast<double>(AValue)) <= 1e6;
}

// Every calibration value out of its bounds becomes neutral (factor 1, offset 0); true when one
// was.
bool AmplEepValidateCalValues(TAmplEepStruc& s)
{
    // The check covers fields of the whole record, not just those the module type has read. A
    // factor no block filled is judged by the value it already had, so one left at 0 is set to 1
    // and counts as found. The 16-bit bridge numbers and BRDACOffsetFactor take no part.
    bool found = false;
    auto factor = [&found](float& AValue) {
        if (!AmplEepFactorOk(AValue)) {
            AValue = 1.0f;
            found = true;
        }
    };
    auto offset = [&found](float& AValue) {
        if (!AmplEepOffsetOk(AValue)) {
            AValue = 0.0f;
            found = true;
        }
    };
    for (int i = 0; i < 2; ++i) {
        for (float* f : {&s.SlowFactor[i], &s.FastFactor[i], &s.DACSlowFactor[i], &s.DACFastFactor[i], &s.RSRDif[i],
                         &s.ExcVFactor[i], &s.ExcBiFactor[i], &s.ExcUnFactor[i]})
            factor(*f);
        for (float* o : {&s.SlowOffset[i], &s.FastOffset[i], &s.DACSlowOffset[i], &s.DACFastOffset[i],
                         &s.ExcVOffset[i], &s.ExcBiVOffset[i], &s.ExcUnVOffset[i]})
            offset(*o);
        for (int j = 0; j < 2; ++j) {
            factor(s.ExcmAFactor[i][j]);
            factor(s.ExcIEPEmAFactor[i][j]);
            offset(s.ExcmAOffset[i][j]);
            offset(s.ExcIEPEmAOffset[i][j]);
        }
    }
    // Walks the full table including the third column, which only some types store.
    for (auto& row : s.RFactor)
        for (float& f : row)
            factor(f);
    for (auto& row : s.ROffset)
        for (float& o : row)
            offset(o);
    for (int i = 0; i < 8; ++i) {
        factor(s.ExDACSlowFactor[i]);
        factor(s.ExDACFastFactor[i]);
        offset(s.ExDACSlowOffset[i]);
        offset(s.ExDACFastOffset[i]);
    }
    return found;
}

} // namespace

// Decodes a raw memory image with the same map and bounds as a read from a module, but without
// sending commands. The key is not consulted: the caller gets the values whatever state the record
// is in, and must look at the key itself if that matters.
devices::TKVAmplStatusStruc AmplEepromImageCalValues(std::uint8_t AModuleType, const std::array<std::uint8_t, 256>& AImage)
{
    TAmplEepStruc s;
    s.ModuleType = AModuleType;
    // The version follows the 4-byte key at 32, as the header writer puts it. A byte of 255 counts
    // as version 0, so the version-dependent blocks are left out and types 1 and 5 are decoded as
    // slow and fast pairs.
    const std::uint8_t version = AImage[36];
    s.Version = version == 255 ? 0 : version;
    const QByteArray image(reinterpret_cast<const char*>(AImage.data()), static_cast<qsizetype>(AImage.size()));
    for (const TAmplEepBlock& block : AmplEepMap) {
        if (!block.Read(AModuleType, s.Version))
            continue;
        // The highest block ends at byte 203, so the slice stays inside the 256 bytes and has its
        // full length.
        AmplEepDecodeBlock(block, s, image.mid(block.Address, block.Length));
        // Modules with a range table have no slow factor of their own; index 0 mirrors the first
        // range factor. The copy is made before the validation, so a bad value becomes 1 in both
        // places.
        if (block.Address == 41 && !block.Outputs && AmplEepGroupRRead(AModuleType, s.Version))
            s.SlowFactor[0] = s.RFactor[0][0];
    }
    AmplEepValidateCalValues(s);
    return s;
}

// ---- writing -----------------------------------------------------------------------------------

std::int32_t TKVAmplStatus::WriteEEPROMBlock(std::uint8_t AAddress, const QByteArray& ABytes)
{
    // The request is the address, a count byte and the bytes: storing the manufacturer 106 sends
    // 02 01 6A. The count is one byte, so a block must stay below 256 bytes.
    QByteArray data;
    data.append(static_cast<char>(AAddress));
    data.append(static_cast<char>(ABytes.size()));
    data.append(ABytes);
    return SendCmd(153, data, 200, false);
}

// Stores the complete record as a sequence of steps under the module lock. The key marks the
// record as not adjusted first and as adjusted last, so an interruption or an error in between
// leaves a record that ReadEEPROMValues does not use for calibration.
std::int32_t TKVAmplStatus::WriteEEPROMValues()
{
    std::lock_guard<std::recursive_mutex> lock(FModules->AmplSync());
    devices::TKVAmplStatusStruc& s = FAmplStruc;
    const std::uint8_t t = Type();
    // The block has room for the low byte of the second virtual range only.
    if (s.NoOfVirtualRanges >= 2 && t != 7 && t != 40) {
        // A second range of 300 exceeds the byte and one of 0.05 gives the code -5, so both are
        // refused. The test comes before the first write, which leaves the module and the record
        // in memory untouched.
        const std::int32_t code = AmplEepVirtualCode(s.VirtualRanges[1]);
        if (code < 0 || code > 255)
            return AmplEepBadValue;
    }

    // The first error sticks: later steps are skipped, including the last one that would set the
    // adjusted key, and that error is returned.
    std::int32_t result = devices::DaqResultOk;
    auto step = [&](const auto& AStep) {
        if (result == devices::DaqResultOk)
            result = AStep();
    };
    // Returns a step for the key and version at 32 to 36. AKey is captured by value because the
    // step runs after this lambda has returned, when a reference to its parameter would dangle.
    auto header = [&](std::int32_t AKey) {
        return [&, AKey]() {
            QByteArray bytes;
            AmplEepAppendLE(bytes, static_cast<std::uint32_t>(AKey), 4);
            bytes.append(static_cast<char>(s.Version));
            return WriteEEPROMBlock(32, bytes);
        };
    };
    // The map's blocks of this type at AAddress (and the next 8 bytes for a 16-byte write).
    auto blocks = [&](std::uint8_t AAddress, int ALength, bool AOutputs) {
        return [&, AAddress, ALength, AOutputs]() {
            QByteArray bytes;
            // A 16-byte write joins two neighbouring rows, such as 41 and 49. If a row is missing
            // for the type, nothing is sent and the step counts as done, so the caller can list
            // addresses without asking which types have them. A length of 4 makes one pass.
            for (int a = AAddress; a < AAddress + ALength; a += 8) {
                const TAmplEepBlock* block = AmplEepWriteBlock(t, static_cast<std::uint8_t>(a), AOutputs);
                if (!block)
                    return devices::DaqResultOk;
                bytes.append(AmplEepBlockBytes(*block, s));
            }
            return WriteEEPROMBlock(AAddress, bytes);
        };
    };

    // Set before the steps run, because WriteEEPROM_CalManufacturerID and
    // WriteEEPROM_CalDateOffset look at the version: with an old value the first would stop the
    // sequence with an error and the second would skip its data.
    s.Key = AmplEepKeyAdjusted;
    s.Version = AmplEepWrittenVersion;
    // Not adjusted until the last block is stored.
    step(header(AmplEepKeyNotAdjusted));
    step([this] { return WriteEEPROM_CalStructVersion(); });
    step([this] { return WriteEEPROM_CalDate(); });
    step([this] { return WriteEEPROM_CalManufacturerID(); });
    step([this] { return WriteEEPROM_UpdateCnt(); });
    // Only type 9 has a row at 19, and only types 9 and 13 have rows at 3 and 11; for other types
    // both steps do nothing.
    step(blocks(19, 8, false));
    step(blocks(3, 16, false));
    for (std::uint8_t address : {41, 57, 73, 89, 105, 121, 137})
        step(blocks(address, 16, false));
    step(blocks(153, 8, false));
    // The condition is needed here because WriteEEPROM_IntShunt reports an unsupported module as
    // an error, which would end the sequence. The same holds for the filters and the resistors
    // below.
    if (SupportsShunts())
        step([this] { return WriteEEPROM_IntShunt(); });
    if (t != 7 && t != 40)
        step([&] {
            // Six bytes at 174 to 179: the count, two property bytes, the first range as a 16-bit
            // code and the second as one byte. Ranges of 0.05 and 50 end the block with FB FF 32.
            // The next block starts at 180.
            QByteArray bytes;
            bytes.append(static_cast<char>(s.NoOfVirtualRanges));
            bytes.append(static_cast<char>(s.VirtualRangesProps[0]));
            bytes.append(static_cast<char>(s.VirtualRangesProps[1]));
            AmplEepAppendLE(bytes, static_cast<std::uint16_t>(AmplEepVirtualCode(s.VirtualRanges[0])), 2);
            bytes.append(static_cast<char>(AmplEepVirtualCode(s.VirtualRanges[1]) & 0xFF));
            return WriteEEPROMBlock(174, bytes);
        });
    step(blocks(180, 8, false));
    // Output i takes 16 bytes from 41 + 16i, factors before offsets. Output 7 ends at 168,
    // directly before the number of outputs at 169.
    if (t == 7) {
        for (int i = 0; i < 8; ++i)
            step(blocks(static_cast<std::uint8_t>(41 + 16 * i), 16, true));
        step([&] { return WriteEEPROMBlock(169, QByteArray(1, static_cast<char>(s.NoOfAOs))); });
    }
    // These rows are 4 bytes long and not adjacent pairs for the purpose of writing, so they go
    // out singly. Address 192 holds two 16-bit numbers for type 9 and one Single for type 14.
    for (std::uint8_t address : {188, 192, 196, 200})
        step(blocks(address, 4, false));
    if (SupportsCustomHPFilters())
        step([this] { return WriteEEPROM_CustomHPFilters(); });
    step([this] { return WriteEEPROM_CalDateOffset(); });
    if (SupportsCustomBrOhms())
        step([this] { return WriteEEPROM_BrOhms(); });
    step([this] { return WriteEEPROM_SerialNumber(); });
    step([this] { return WriteEEPROM_HWVersion(); });
    // Must stay the last step. Anything written after it could fail while the record already
    // claims to be complete.
    step(header(AmplEepKeyAdjusted));
    return result;
}

// The count in memory stays as read, so the several calls within one WriteEEPROMValues store the
// same number: with 7 read, each writes 8. After 255 it continues at 0.
std::int32_t TKVAmplStatus::WriteEEPROM_UpdateCnt()
{
    return WriteEEPROMBlock(27, QByteArray(1, static_cast<char>((FAmplStruc.UpdateCnt + 1) & 0xFF)));
}

// Day and month take one byte each and the year two, at 37 to 40. ReadEEPROMHeader fetches them
// together with the key and version in one request of 9 bytes from 32.
std::int32_t TKVAmplStatus::WriteEEPROM_CalDate()
{
    QByteArray bytes;
    bytes.append(static_cast<char>(FAmplStruc.CalDay));
    bytes.append(static_cast<char>(FAmplStruc.CalMonth));
    AmplEepAppendLE(bytes, FAmplStruc.CalYear, 2);
    return WriteEEPROMBlock(37, bytes);
}

std::int32_t TKVAmplStatus::WriteEEPROM_CalManufacturerID()
{
    // The lock is recursive because this method also runs as a step of WriteEEPROMValues, which
    // already holds it.
    std::lock_guard<std::recursive_mutex> lock(FModules->AmplSync());
    std::int32_t result = WriteEEPROM_UpdateCnt();
    if (result != devices::DaqResultOk)
        return result;
    // Matches the reader, which sets the manufacturer to 0 for versions below 11 instead of asking
    // the module.
    if (FAmplStruc.Version <= 10)
        return AmplEepVersionTooOld;
    return WriteEEPROMBlock(2, QByteArray(1, static_cast<char>(FAmplStruc.CalManufacturerID)));
}

// A module without this field counts as success, so WriteEEPROMValues can call it without a
// condition.
std::int32_t TKVAmplStatus::WriteEEPROM_CalStructVersion()
{
    if (!SupportsCalStructVersion())
        return devices::DaqResultOk;
    return WriteEEPROMBlock(3, QByteArray(1, static_cast<char>(FAmplStruc.CalStructVersion)));
}

std::int32_t TKVAmplStatus::WriteEEPROM_CalDateOffset()
{
    std::lock_guard<std::recursive_mutex> lock(FModules->AmplSync());
    const std::int32_t result = WriteEEPROM_UpdateCnt();
    // For version 14 or less the offset is left out and the result is still OK; a caller cannot
    // tell this from a stored offset. The reader skips the same versions.
    if (result != devices::DaqResultOk || FAmplStruc.Version <= 14)
        return result;
    QByteArray bytes;
    AmplEepAppendLE(bytes, FAmplStruc.CalDateOffset, 2);
    return WriteEEPROMBlock(204, bytes);
}

std::int32_t TKVAmplStatus::WriteEEPROM_IntShunt()
{
    std::lock_guard<std::recursive_mutex> lock(FModules->AmplSync());
    if (!SupportsShunts())
        return AmplEepNotSupported;
    const std::int32_t result = WriteEEPROM_UpdateCnt();
    if (result != devices::DaqResultOk)
        return result;
    // The count byte and the shunt values form one block from 161. The reader fetches the same
    // bytes in two requests, 161 to 165 and 166 to 173.
    QByteArray bytes(1, static_cast<char>(FAmplStruc.NoOfIntShunts));
    for (float shunt : FAmplStruc.IntShunts)
        AmplEepAppendSingle(bytes, shunt);
    return WriteEEPROMBlock(161, bytes);
}

std::int32_t TKVAmplStatus::WriteEEPROM_CustomHPFilters()
{
    std::lock_guard<std::recursive_mutex> lock(FModules->AmplSync());
    if (!SupportsCustomHPFilters())
        return AmplEepNotSupported;
    // Custom filters come as a full set or not at all: the count is 0 or the module's number of
    // high-pass filters.
    if (FAmplStruc.NoOfCustHPFilters != 0 && FAmplStruc.NoOfCustHPFilters != FAmplStruc.NrHPFilters)
        return AmplEepBadValue;
    const std::int32_t result = WriteEEPROM_UpdateCnt();
    if (result != devices::DaqResultOk)
        return result;
    QByteArray bytes(1, static_cast<char>(FAmplStruc.NoOfCustHPFilters));
    // Three bytes per filter, so only the low 24 bits are stored. The array is written whole
    // whatever the count says, which gives the block a fixed length.
    for (std::int32_t filter : FAmplStruc.CustHPFilters)
        AmplEepAppendBE(bytes, static_cast<std::uint32_t>(filter), 3);
    // For types 16 and 42 address 196 holds the bridge voltage numbers, so their filters go to 12.
    // The reader must choose the address by the same condition.
    const std::uint8_t t = Type();
    return WriteEEPROMBlock((t == 16 || t == 42) ? 12 : 196, bytes);
}

std::int32_t TKVAmplStatus::WriteEEPROM_BrOhms()
{
    std::lock_guard<std::recursive_mutex> lock(FModules->AmplSync());
    if (!SupportsCustomBrOhms())
        return AmplEepNotSupported;
    // The reader raises an assertion failure for a count other than 2, so such a record is refused
    // before it reaches the module.
    if (FAmplStruc.NoOfBrOhms != 2)
        return AmplEepBadValue;
    const std::int32_t result = WriteEEPROM_UpdateCnt();
    if (result != devices::DaqResultOk)
        return result;
    // Type 9 keeps excitation voltage values at 19, so its resistors are stored at 206, directly
    // after the date offset at 204 and 205. Another type that reports support ends in the
    // exception, after the update count has already been written.
    const std::uint8_t t = Type();
    std::uint8_t address = 0;
    if (t == 14 || t == 16 || t == 42)
        address = 19;
    else if (t == 9)
        address = 206;
    else
        throw core::Exception(QStringLiteral("Unsupported Module type"));
    QByteArray bytes(1, static_cast<char>(FAmplStruc.NoOfBrOhms));
    for (std::int16_t ohms : FAmplStruc.BROhms)
        AmplEepAppendLE(bytes, static_cast<std::uint16_t>(ohms), 2);
    return WriteEEPROMBlock(address, bytes);
}

// The two serial numbers go different ways: the first by a command of its own, high byte first,
// the second into the EEPROM at 28, low byte first. The 161 here is a command number, not the
// address of the shunts. If the command fails, the second number is not written.
std::int32_t TKVAmplStatus::WriteEEPROM_SerialNumber()
{
    std::lock_guard<std::recursive_mutex> lock(FModules->AmplSync());
    QByteArray serial;
    AmplEepAppendBE(serial, FAmplStruc.SerialNumber1, 4);
    std::int32_t result = SendCmd(161, serial, 200, false);
    if (result != devices::DaqResultOk)
        return result;
    QByteArray bytes;
    AmplEepAppendLE(bytes, FAmplStruc.SerialNumber2, 4);
    return WriteEEPROMBlock(28, bytes);
}

// The hardware version has its own command and is not part of the address map; only the update
// count goes through an EEPROM block.
std::int32_t TKVAmplStatus::WriteEEPROM_HWVersion()
{
    std::lock_guard<std::recursive_mutex> lock(FModules->AmplSync());
    const std::int32_t result = WriteEEPROM_UpdateCnt();
    if (result != devices::DaqResultOk)
        return result;
    QByteArray bytes;
    AmplEepAppendBE(bytes, FAmplStruc.HWVersion, 4);
    return SendCmd(164, bytes, 200, false);
}

// Unlike the field writers this needs a detected module and sends a command without data; it does
// not touch the update count.
std::int32_t TKVAmplStatus::WriteEEPROM_SetPowerOnDefault()
{
    if (!IsDetected())
        return AmplEepNotDetected;
    return SendCmd(243, QByteArray(), 0, true);
}

// ---- reading -----------------------------------------------------------------------------------

std::int32_t TKVAmplStatus::ReadEEPROMBlock(std::uint8_t AAddress, std::uint8_t ALength, QByteArray& AReply)
{
    // The request names the address and the length. A result of OK with an empty reply means there
    // is nothing to decode, so callers have to test both and keep the values they had in that
    // case.
    QByteArray request;
    request.append(static_cast<char>(AAddress));
    request.append(static_cast<char>(ALength));
    const std::int32_t result = SendReadCmd(154, AReply, request, 0, false);
    if (result == devices::DaqResultOk && AReply.size() != ALength)
        AReply.clear(); // another length: nothing to decode
    return result;
}

// Fetches what the other read steps depend on: the key decides which of them run and the version
// which blocks exist. A reply starting 8A A2 00 00 1B gives the adjusted key and version 27. If
// the reply is empty, the method returns OK and the record, key included, stays as it was.
std::int32_t TKVAmplStatus::ReadEEPROMHeader()
{
    devices::TKVAmplStatusStruc& s = FAmplStruc;
    QByteArray reply;
    std::int32_t result = ReadEEPROMBlock(32, 9, reply);
    if (result != devices::DaqResultOk || reply.isEmpty())
        return result;
    s.Key = static_cast<std::int32_t>(AmplEepLE(reply, 0, 4));
    const auto version = static_cast<std::uint8_t>(reply[4]);
    s.Version = version == 255 ? 0 : version;
    s.CalDay = static_cast<std::uint8_t>(reply[5]);
    s.CalMonth = static_cast<std::uint8_t>(reply[6]);
    s.CalYear = static_cast<std::uint16_t>(AmplEepLE(reply, 7, 2));
    // Bytes 27 to 31 hold the update count and the second serial number. The serial number is
    // taken only from version 6 on; for older records the field keeps its value.
    result = ReadEEPROMBlock(27, 5, reply);
    if (result == devices::DaqResultOk && !reply.isEmpty()) {
        s.UpdateCnt = static_cast<std::uint8_t>(reply[0]);
        if (s.Version > 5)
            s.SerialNumber2 = AmplEepLE(reply, 1, 4);
    }
    return result;
}

// Sends one request per map row that applies to the type and version. The first failing request
// ends the loop, with the rows before it already decoded; a reply of the wrong length only skips
// its own row.
std::int32_t TKVAmplStatus::ReadEEPROMCalValues()
{
    const std::uint8_t t = Type();
    const int v = FAmplStruc.Version;
    std::int32_t result = devices::DaqResultOk;
    try {
        for (const TAmplEepBlock& block : AmplEepMap) {
            if (!block.Read(t, v))
                continue;
            QByteArray reply;
            result = ReadEEPROMBlock(block.Address, block.Length, reply);
            if (result != devices::DaqResultOk)
                break;
            if (reply.isEmpty())
                continue;
            AmplEepDecodeBlock(block, FAmplStruc, reply);
            // Copied before the validation, as in AmplEepromImageCalValues, so the two fields stay
            // equal.
            if (block.Address == 41 && !block.Outputs && AmplEepGroupRRead(t, v))
                FAmplStruc.SlowFactor[0] = FAmplStruc.RFactor[0][0];
        }
    } catch (...) {
        // The bounds are applied on this way out too, so a read broken off by an exception does
        // not leave an out-of-range factor among the values already decoded.
        ValidateCalValues();
        throw;
    }
    ValidateCalValues();
    return result;
}

// The flag is only raised here and not cleared, so a later good read does not take back an earlier
// finding.
void TKVAmplStatus::ValidateCalValues()
{
    if (AmplEepValidateCalValues(FAmplStruc))
        FFoundCalErrors = true;
}

// Reads the rest of an adjusted record. ReadEEPROMHeader must have run before, because the version
// conditions use the number it stored. As in the writer, the first error ends the sequence and is
// returned.
std::int32_t TKVAmplStatus::ReadEEPROMIdentityBlocks()
{
    devices::TKVAmplStatusStruc& s = FAmplStruc;
    const std::uint8_t t = Type();
    std::int32_t result = devices::DaqResultOk;
    QByteArray reply;
    auto step = [&](const auto& AStep) {
        if (result == devices::DaqResultOk)
            result = AStep();
    };
    // Calibrating party.
    step([&] {
        if (s.Version < 11) {
            s.CalManufacturerID = 0;
            return devices::DaqResultOk;
        }
        const std::int32_t r = ReadEEPROMBlock(2, 1, reply);
        if (r == devices::DaqResultOk && !reply.isEmpty())
            s.CalManufacturerID = static_cast<std::uint8_t>(reply[0]);
        return r;
    });
    // Calibration-structure version.
    step([&] {
        s.CalStructVersion = 0;
        if (!SupportsCalStructVersion())
            return devices::DaqResultOk;
        const std::int32_t r = ReadEEPROMBlock(3, 1, reply);
        if (r == devices::DaqResultOk && !reply.isEmpty()) {
            // A byte of 255 is replaced by the default version of the module. Without support for
            // the field the version stays 0.
            const auto value = static_cast<std::uint8_t>(reply[0]);
            s.CalStructVersion = value == 255 ? static_cast<std::uint8_t>(CalStructDefaultVersion()) : value;
        }
        return r;
    });
    step([this] { return ReadEEPROMCalValues(); });
    step([this] { return ReadEEPROMValues_IntShunt(); });
    // Virtual ranges.
    step([&] {
        // Records up to version 4 and type 7 are not asked. For type 7 the bytes before this
        // address hold its output values and their number.
        if (s.Version <= 4 || t == 7)
            return devices::DaqResultOk;
        const std::int32_t r = ReadEEPROMBlock(174, 6, reply);
        if (r == devices::DaqResultOk && !reply.isEmpty()) {
            s.NoOfVirtualRanges = static_cast<std::uint8_t>(reply[0]);
            s.VirtualRangesProps[0] = static_cast<std::uint8_t>(reply[1]);
            s.VirtualRangesProps[1] = static_cast<std::uint8_t>(reply[2]);
            s.VirtualRanges[0] = AmplEepVirtualRange(static_cast<std::int16_t>(AmplEepLE(reply, 3, 2)));
            // The second range has one byte, which is widened without a sign: 200 stays 200
            // instead of turning into -56 and a range of 0.56. The writer refuses codes outside 0
            // to 255 for the same reason.
            s.VirtualRanges[1] = AmplEepVirtualRange(static_cast<std::int16_t>(static_cast<std::uint8_t>(reply[5])));
        }
        return r;
    });
    // Number of outputs.
    step([&] {
        if (t != 7)
            return devices::DaqResultOk;
        const std::int32_t r = ReadEEPROMBlock(169, 1, reply);
        if (r == devices::DaqResultOk && !reply.isEmpty())
            s.NoOfAOs = static_cast<std::uint8_t>(reply[0]);
        return r;
    });
    // Custom high-pass filters.
    step([&] {
        if (!SupportsCustomHPFilters())
            return devices::DaqResultOk;
        const std::int32_t r = ReadEEPROMBlock((t == 16 || t == 42) ? 12 : 196, 7, reply);
        if (r == devices::DaqResultOk && !reply.isEmpty()) {
            const auto count = static_cast<std::uint8_t>(reply[0]);
            // Counts above 1 become 0, which also covers a byte of 255, so the loop reads at most
            // the first filter from bytes 1 to 3 of the reply.
            s.NoOfCustHPFilters = count <= 1 ? count : 0;
            for (int i = 0; i < s.NoOfCustHPFilters; ++i)
                s.CustHPFilters[static_cast<std::size_t>(i)] = static_cast<std::int32_t>(AmplEepBE(reply, 3 * i + 1, 3));
        }
        // Type 42 does not leave this step with a count of 0, not even when the read failed: it
        // gets one filter with the value 160.
        if (t == 42 && s.NoOfCustHPFilters == 0) {
            s.NoOfCustHPFilters = 1;
            s.CustHPFilters[0] = 160;
        }
        return r;
    });
    // Date offset.
    step([&] {
        if (s.Version <= 14)
            return devices::DaqResultOk;
        const std::int32_t r = ReadEEPROMBlock(204, 2, reply);
        if (r == devices::DaqResultOk && !reply.isEmpty())
            s.CalDateOffset = static_cast<std::uint16_t>(AmplEepLE(reply, 0, 2));
        return r;
    });
    // Bridge-completion resistors.
    step([&] {
        if (!SupportsCustomBrOhms() || s.Version <= 17)
            return devices::DaqResultOk;
        std::uint8_t address = 19;
        // Type 9 uses 19 for its excitation voltage values; this has to match the address choice
        // in WriteEEPROM_BrOhms.
        if (t == 9)
            address = 206;
        const std::int32_t r = ReadEEPROMBlock(address, 5, reply);
        if (r == devices::DaqResultOk && !reply.isEmpty()) {
            s.NoOfBrOhms = static_cast<std::uint8_t>(reply[0]);
            // The second limit keeps the index inside the two stored values when the count byte is
            // larger, such as 255. The values start at bytes 1 and 3 of the reply.
            for (int i = 0; i < s.NoOfBrOhms && i < 2; ++i)
                s.BROhms[static_cast<std::size_t>(i)] = static_cast<std::int16_t>(AmplEepLE(reply, 2 * i + 1, 2));
        }
        // The test also runs when the read failed or was empty, and then judges the count the
        // record had before.
        if (s.NoOfBrOhms != 2)
            VELMORA_AMPL_FAIL("Assertion failure");
        return r;
    });
    return result;
}

// Used for adjusted and not adjusted records alike, since the shunts are read under both keys. The
// first request brings the count and shunt 0, the second shunts 1 and 2; if the second fails, the
// first two values are already updated and the error is returned.
std::int32_t TKVAmplStatus::ReadEEPROMValues_IntShunt()
{
    if (!SupportsShunts())
        return devices::DaqResultOk;
    devices::TKVAmplStatusStruc& s = FAmplStruc;
    QByteArray reply;
    std::int32_t result = ReadEEPROMBlock(161, 5, reply);
    if (result != devices::DaqResultOk || reply.isEmpty())
        return result;
    s.NoOfIntShunts = static_cast<std::uint8_t>(reply[0]);
    s.IntShunts[0] = AmplEepSingle(reply, 1);
    result = ReadEEPROMBlock(166, 8, reply);
    if (result == devices::DaqResultOk && !reply.isEmpty()) {
        s.IntShunts[1] = AmplEepSingle(reply, 0);
        s.IntShunts[2] = AmplEepSingle(reply, 4);
    }
    return result;
}

// Chooses the read by the key: shunts only for a record not adjusted, everything for an adjusted
// one. With another key only the header is taken and the result is still OK, so a caller who needs
// calibration values must look at the key.
std::int32_t TKVAmplStatus::ReadEEPROMValues()
{
    std::int32_t result = devices::DaqResultOk;
    try {
        result = ReadEEPROMHeader();
        if (result == devices::DaqResultOk && FAmplStruc.Key == AmplEepKeyNotAdjusted)
            result = ReadEEPROMValues_IntShunt();
        else if (result == devices::DaqResultOk && FAmplStruc.Key == AmplEepKeyAdjusted)
            result = ReadEEPROMIdentityBlocks();
    } catch (const std::exception&) {
        // A standard exception from a read step becomes an error code, so callers deal with
        // results only. Values decoded before it stay in the record.
        result = AmplEepException;
    }
    // FLastErrorID gets the number of this step, not the cause; the cause is the returned result.
    if (result != devices::DaqResultOk)
        FLastErrorID = AmplEepReadStep;
    return result;
}

} // namespace velmora::amplifiers
