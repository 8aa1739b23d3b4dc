/*
 * Defines eight record formats with a 12-byte header as constexpr tables and implements the typed
 * access to them. The family class adds two rules to the versioned base: Reserved1 has its top bit
 * set, and a stored date has its top bit clear. Both are applied when a header is read; Reserved1
 * is also corrected on reset and before saving, and the date is checked again when packed. The
 * accessors turn channel and range into a block number and indices, and they differ on a bad
 * channel: some call RangeError, some return a default or ignore the write, and others leave the
 * index to the base class.
 */
#include "network/records/PelmirXCalibrationStructUnit.h"

#include "core/runtime/RangeCheck.h"

#include <QIODevice>
#include <QtEndian>

namespace velmora::network {

namespace {

// ---------------------------------------------------------------------------------------------
// Layout tables: two-dimensional blocks are channel-major ([channel][range] at offset +
// (channel x ranges + range) x 8). IsPackedRecordLayout checks each version's blocks run without
// gap from the 12-byte header to the CRC.

constexpr TRecordBlock PelmirLV16Blocks[] = {{"AnalogIn", rvkPair, risTwo, 16, 2}};
// 16 channels of two pairs take 256 bytes. Channel 3, range 1 is stored at 12 + (3 x 2 + 1) x 8 =
// 68.
constexpr TRecordPlacement PelmirLV16v1[] = {{12, 2}};
constexpr TRecordLayout PelmirLV16Layouts[] = {{1, 272, PelmirLV16v1}};

constexpr TRecordBlock PelmirACC8Blocks[] = {{"AnalogIn", rvkPair, risTwo, 8, 4},
                                             {"AnalogInFastSRCorr", rvkFloat, risOne, 1, 8, 1.0f}};
// The pairs fill 8 x 4 x 8 = 256 bytes, so the corrections start at 268; they are one float per
// channel, 32 bytes, and the CRC ends at 304.
constexpr TRecordPlacement PelmirACC8v1[] = {{12, 4}, {268, 8}};
constexpr TRecordLayout PelmirACC8Layouts[] = {{1, 304, PelmirACC8v1}};

constexpr TRecordBlock PelmirXACC6Blocks[] = {{"AnalogIn", rvkPair, risTwo, 6, 4},
                                              {"AnalogInFastSRCorr", rvkFloat, risOne, 1, 6, 1.0f}};
// Two channels fewer than the ACC8 record move the corrections to 12 + 6 x 4 x 8 = 204. The blocks
// keep the same order, which lets both records share one set of accessors.
constexpr TRecordPlacement PelmirXACC6v1[] = {{12, 4}, {204, 6}};
constexpr TRecordLayout PelmirXACC6Layouts[] = {{1, 232, PelmirXACC6v1}};

constexpr TRecordBlock PelmirLVE8Blocks[] = {
    {"AnalogIn", rvkPair, risTwo, 8, 2},         {"ExcVoltage", rvkPair, risOne, 1, 8},
    {"CurrentSense", rvkPair, risOne, 1, 8},     {"VoltageSense", rvkPair, risOne, 1, 8},
    {"AnalogInFastSRCorr", rvkFloat, risOne, 1, 8, 1.0f},
};
// The three one-dimensional pair blocks take 64 bytes each, 140 to 331, and the floats after them
// take 32.
constexpr TRecordPlacement PelmirLVE8v1[] = {{12, 2}, {140, 8}, {204, 8}, {268, 8}, {332, 8}};
constexpr TRecordLayout PelmirLVE8Layouts[] = {{1, 368, PelmirLVE8v1}};

constexpr TRecordBlock PelmirSTGS8Blocks[] = {{"AnalogIn", rvkPair, risTwo, 8, 3},
                                              {"ExcVoltage", rvkPair, risOne, 1, 8},
                                              {"CurrentSense", rvkPair, risOne, 1, 8}};
constexpr TRecordPlacement PelmirSTGS8v1[] = {{12, 3}, {204, 8}, {268, 8}};
constexpr TRecordLayout PelmirSTGS8Layouts[] = {{1, 336, PelmirSTGS8v1}};

// The universal records: the same block order for 8 and 4 channels (the accessors of
// TPelmirXUNICalibrationBase index these blocks).
enum TPelmirUNIBlock : int {
    // The position in this list is the row in PelmirUNI8Blocks and PelmirUNI4Blocks, so a new
    // block has to go into the same place in all three. The layout checks below look at offsets
    // and do not compare this order.
    pubAnalogIn,
    pubCMR,
    pubExcUnipolar,
    pubExcBipolar,
    pubExcCurrent,
    pubIntShunt,
    pubCurrentSense,
    pubVoltageSense,
    pubFastSRCorr
};

constexpr TRecordBlock PelmirUNI8Blocks[] = {
    {"AnalogIn", rvkPair, risTwo, 8, 5},
    {"CMR", rvkWord, risOne, 1, 8, 128.0f},
    {"ExcitationVoltageUnipolar", rvkPair, risOne, 1, 8},
    {"ExcitationVoltageBipolar", rvkPair, risOne, 1, 8},
    {"ExcitationCurrent", rvkPair, risTwo, 8, 3},
    {"CurrentModeIntShunt", rvkPair, risTwo, 8, 2},
    {"CurrentSense", rvkPair, risOne, 1, 8},
    {"VoltageSense", rvkPair, risOne, 1, 8},
    {"AnalogInFastSRCorr", rvkFloat, risOne, 1, 8, 1.0f},
};
// Version 2 stores five ranges per channel, so AnalogIn ends at 12 + 8 x 5 x 8 = 332. The CMR
// words take two bytes each, hence only 16 bytes to the next block.
constexpr TRecordPlacement PelmirUNI8v2[] = {{12, 5},  {332, 8}, {348, 8}, {412, 8}, {476, 3},
                                             {668, 2}, {796, 8}, {860, 8}, {924, 8}};
// With four ranges AnalogIn is 64 bytes shorter, and each later block lies 64 bytes lower than in
// version 2. The channel stride changes too: channel 1, range 0 is at 44 here and at 52 in version
// 2.
constexpr TRecordPlacement PelmirUNI8v1[] = {{12, 4},  {268, 8}, {284, 8}, {348, 8}, {412, 3},
                                             {604, 2}, {732, 8}, {796, 8}, {860, 8}};
constexpr TRecordLayout PelmirUNI8Layouts[] = {{1, 896, PelmirUNI8v1}, {2, 960, PelmirUNI8v2}};

constexpr TRecordBlock PelmirUNI4Blocks[] = {
    {"AnalogIn", rvkPair, risTwo, 4, 4},
    {"CMR", rvkWord, risOne, 1, 4, 128.0f},
    {"ExcitationVoltageUnipolar", rvkPair, risOne, 1, 4},
    {"ExcitationVoltageBipolar", rvkPair, risOne, 1, 4},
    {"ExcitationCurrent", rvkPair, risTwo, 4, 3},
    {"CurrentModeIntShunt", rvkPair, risTwo, 4, 2},
    {"CurrentSense", rvkPair, risOne, 1, 4},
    {"VoltageSense", rvkPair, risOne, 1, 4},
    {"AnalogInFastSRCorr", rvkFloat, risOne, 1, 4, 1.0f},
};
// Half the channels and four ranges; the block after CMR starts only eight bytes on, at 148,
// because four words take eight bytes.
constexpr TRecordPlacement PelmirUNI4v1[] = {{12, 4},  {140, 4}, {148, 4}, {180, 4}, {212, 3},
                                             {308, 2}, {372, 4}, {404, 4}, {436, 4}};
constexpr TRecordLayout PelmirUNI4Layouts[] = {{1, 456, PelmirUNI4v1}};

// This record has no values: 12 header bytes and 4 CRC bytes make 16. The empty span is spelled
// out because C++ has no array of length zero to name here.
constexpr TRecordLayout PelmirCANFD4Layouts[] = {{1, 16, std::span<const TRecordPlacement>()}};

constexpr TRecordClassInfo PelmirLV16Info{PelmirLV16Blocks, PelmirLV16Layouts, 1};
constexpr TRecordClassInfo PelmirACC8Info{PelmirACC8Blocks, PelmirACC8Layouts, 1};
constexpr TRecordClassInfo PelmirXACC6Info{PelmirXACC6Blocks, PelmirXACC6Layouts, 1};
constexpr TRecordClassInfo PelmirLVE8Info{PelmirLVE8Blocks, PelmirLVE8Layouts, 1};
constexpr TRecordClassInfo PelmirSTGS8Info{PelmirSTGS8Blocks, PelmirSTGS8Layouts, 1};
constexpr TRecordClassInfo PelmirUNI8Info{PelmirUNI8Blocks, PelmirUNI8Layouts, 2, true};
constexpr TRecordClassInfo PelmirUNI4Info{PelmirUNI4Blocks, PelmirUNI4Layouts, 1, true};
constexpr TRecordClassInfo PelmirCANFD4Info{std::span<const TRecordBlock>(), PelmirCANFD4Layouts, 1};

// A wrong offset or size fails the build here. The CANFD4 line checks that header and CRC alone
// add up to the stated size.
static_assert(AreRecordLayoutsPacked(PelmirLV16Info, TPelmirXTestModuleCalibration::HeaderSize));
static_assert(AreRecordLayoutsPacked(PelmirACC8Info, TPelmirXTestModuleCalibration::HeaderSize));
static_assert(AreRecordLayoutsPacked(PelmirXACC6Info, TPelmirXTestModuleCalibration::HeaderSize));
static_assert(AreRecordLayoutsPacked(PelmirLVE8Info, TPelmirXTestModuleCalibration::HeaderSize));
static_assert(AreRecordLayoutsPacked(PelmirSTGS8Info, TPelmirXTestModuleCalibration::HeaderSize));
static_assert(AreRecordLayoutsPacked(PelmirUNI8Info, TPelmirXTestModuleCalibration::HeaderSize));
static_assert(AreRecordLayoutsPacked(PelmirUNI4Info, TPelmirXTestModuleCalibration::HeaderSize));
static_assert(AreRecordLayoutsPacked(PelmirCANFD4Info, TPelmirXTestModuleCalibration::HeaderSize));

// The stored date is unsigned: a held date before 1970 cannot be packed.
std::uint64_t PelmirStoredDate(std::int64_t AHeld)
{
    // Without this test -1 would be converted to $FFFFFFFFFFFFFFFF, a date that UnpackHeader
    // refuses because its top bit is set.
    if (AHeld < 0)
        core::RangeError();
    return std::uint64_t(AHeld);
}

} // namespace

// ---------------------------------------------------------------------------------------------
// The family

TPelmirXTestModuleCalibration::TPelmirXTestModuleCalibration(const TRecordClassInfo& AInfo)
    : TRTVersionedCalibration(AInfo)
{
}

// A word with the top bit set is kept whole, $8012 stays $8012; any other is replaced and loses
// its low bits, so $0012 becomes $8000.
std::uint16_t TPelmirXTestModuleCalibration::FixValidReserved1(std::uint16_t AValue)
{
    return (AValue & 0x8000u) ? AValue : std::uint16_t(0x8000u);
}

// The correction follows the base reset, so it acts on whatever value the reset leaves in
// Reserved1.
void TPelmirXTestModuleCalibration::ResetCalibrationData()
{
    TRTVersionedCalibration::ResetCalibrationData();
    FixValidReserved1();
}

void TPelmirXTestModuleCalibration::UnpackHeader(const char* AData)
{
    // The date is read and tested before a field is assigned, so RangeError is reached while the
    // header fields still hold their former values. With the top bit clear, the later cast to the
    // signed type cannot change the value.
    const std::uint64_t storedDate = qFromLittleEndian<std::uint64_t>(AData + 4);
    if (storedDate & 0x8000000000000000ull)
        core::RangeError();
    // The whole version word decides whether the class knows the record, also where only its low
    // byte chose the layout ($0101 is read in the version-1 layout but is no version 1).
    FRecordVersion = qFromLittleEndian<std::uint16_t>(AData);
    // Corrected already on reading, so a record loaded with $0000 holds $8000 from here on and its
    // listing shows the corrected word, not the stored one.
    FReserved1 = FixValidReserved1(qFromLittleEndian<std::uint16_t>(AData + 2));
    FAdjustmentDate = std::int64_t(storedDate);
}

// Fills bytes 0 to 1, 2 to 3 and 4 to 11, the 12 bytes in front of the first block. Reserved1 is
// written as held, since this const method cannot correct it; that is the task of SaveToStream.
void TPelmirXTestModuleCalibration::PackHeader(char* AData) const
{
    qToLittleEndian<std::uint16_t>(FRecordVersion, AData);
    qToLittleEndian<std::uint16_t>(FReserved1, AData + 2);
    qToLittleEndian<std::uint64_t>(PelmirStoredDate(FAdjustmentDate), AData + 4);
}

bool TPelmirXTestModuleCalibration::SaveToStream(QIODevice& AStream)
{
    // Has to come before the base class writes the record, because PackHeader takes Reserved1
    // unchanged.
    FixValidReserved1();
    return TRTVersionedCalibration::SaveToStream(AStream);
}

void TPelmirXTestModuleCalibration::ListHeaderExtras(QStringList& AList) const
{
    // Adds the header word this family has beyond version and date, as four hexadecimal digits; a
    // Reserved1 of $8000 reads "Reserved1 := $8000;".
    AList.append(QStringLiteral("Reserved1 := $%1;").arg(RecordListingHex(FReserved1, 4)));
}

// ---------------------------------------------------------------------------------------------
// The eight records

TPelmirXLV16TestModuleCalibration::TPelmirXLV16TestModuleCalibration() : TPelmirXTestModuleCalibration(PelmirLV16Info)
{
    ResetCalibrationData();
}
// In a two-dimensional block the channel is the outer index and the range the inner one. Swapping
// them would address another pair or leave the block.
TSingleGainOffset TPelmirXLV16TestModuleCalibration::GetAnalogIn(int AChannel, int ARange) const
{
    return PairAt(0, AChannel, ARange);
}
void TPelmirXLV16TestModuleCalibration::SetAnalogIn(int AChannel, int ARange, const TSingleGainOffset& AValue)
{
    SetPairAt(0, AChannel, ARange, AValue);
}

// Serves both the eight-channel and the six-channel record: block 0 is AnalogIn and block 1 the
// correction in either table.
TSingleGainOffset TPelmirXACCCalibrationBase::GetAnalogIn(int AChannel, int ARange) const
{
    return PairAt(0, AChannel, ARange);
}
void TPelmirXACCCalibrationBase::SetAnalogIn(int AChannel, int ARange, const TSingleGainOffset& AValue)
{
    SetPairAt(0, AChannel, ARange, AValue);
}
float TPelmirXACCCalibrationBase::GetAnalogInFastSRCorr(int AChannel) const
{
    // The channel count comes from the table of the actual class, so channel 6 is read in the ACC8
    // record but gives 1.0 in the six-channel one. The fallback equals the default of the block.
    return AChannel >= 0 && AChannel < ClassInfo().Blocks[1].Inner ? FloatValue(1, AChannel) : 1.0f;
}
void TPelmirXACCCalibrationBase::SetAnalogInFastSRCorr(int AChannel, float AValue)
{
    // A channel outside the record is ignored without an error, matching the getter, which answers
    // 1.0 for it.
    if (AChannel >= 0 && AChannel < ClassInfo().Blocks[1].Inner)
        SetFloatValue(1, AChannel, AValue);
}

TPelmirXACC8TestModuleCalibration::TPelmirXACC8TestModuleCalibration() : TPelmirXACCCalibrationBase(PelmirACC8Info)
{
    ResetCalibrationData();
}

TTavrenXACC6TestModuleCalibration::TTavrenXACC6TestModuleCalibration() : TPelmirXACCCalibrationBase(PelmirXACC6Info)
{
    ResetCalibrationData();
}

TPelmirXLVE8TestModuleCalibration::TPelmirXLVE8TestModuleCalibration() : TPelmirXTestModuleCalibration(PelmirLVE8Info)
{
    ResetCalibrationData();
}
TSingleGainOffset TPelmirXLVE8TestModuleCalibration::GetAnalogIn(int AChannel, int ARange) const
{
    return PairAt(0, AChannel, ARange);
}
void TPelmirXLVE8TestModuleCalibration::SetAnalogIn(int AChannel, int ARange, const TSingleGainOffset& AValue)
{
    SetPairAt(0, AChannel, ARange, AValue);
}
// One-dimensional blocks have an outer size of 1, so the channel moves to the inner index and
// outer is 0, unlike AnalogIn above.
TSingleGainOffset TPelmirXLVE8TestModuleCalibration::GetExcVoltage(int AChannel) const { return PairAt(1, 0, AChannel); }
void TPelmirXLVE8TestModuleCalibration::SetExcVoltage(int AChannel, const TSingleGainOffset& AValue)
{
    SetPairAt(1, 0, AChannel, AValue);
}
TSingleGainOffset TPelmirXLVE8TestModuleCalibration::GetCurrentSense(int AChannel) const { return PairAt(2, 0, AChannel); }
void TPelmirXLVE8TestModuleCalibration::SetCurrentSense(int AChannel, const TSingleGainOffset& AValue)
{
    SetPairAt(2, 0, AChannel, AValue);
}
TSingleGainOffset TPelmirXLVE8TestModuleCalibration::GetVoltageSense(int AChannel) const { return PairAt(3, 0, AChannel); }
void TPelmirXLVE8TestModuleCalibration::SetVoltageSense(int AChannel, const TSingleGainOffset& AValue)
{
    SetPairAt(3, 0, AChannel, AValue);
}
float TPelmirXLVE8TestModuleCalibration::GetAnalogInFastSRCorr(int AChannel) const
{
    // The literal 8 repeats the channel count of block 4 in PelmirLVE8Blocks and must change
    // together with it. Outside it the getter gives 1.0 and the setter does nothing.
    return AChannel >= 0 && AChannel < 8 ? FloatValue(4, AChannel) : 1.0f;
}
void TPelmirXLVE8TestModuleCalibration::SetAnalogInFastSRCorr(int AChannel, float AValue)
{
    if (AChannel >= 0 && AChannel < 8)
        SetFloatValue(4, AChannel, AValue);
}

TPelmirXSTGS8TestModuleCalibration::TPelmirXSTGS8TestModuleCalibration() : TPelmirXTestModuleCalibration(PelmirSTGS8Info)
{
    ResetCalibrationData();
}
TSingleGainOffset TPelmirXSTGS8TestModuleCalibration::GetAnalogIn(int AChannel, int ARange) const
{
    return PairAt(0, AChannel, ARange);
}
void TPelmirXSTGS8TestModuleCalibration::SetAnalogIn(int AChannel, int ARange, const TSingleGainOffset& AValue)
{
    SetPairAt(0, AChannel, ARange, AValue);
}
// Blocks 1 and 2 have the same meaning as in the LVE8 record, but this table ends there: it has no
// voltage sense and no fast-rate correction.
TSingleGainOffset TPelmirXSTGS8TestModuleCalibration::GetExcVoltage(int AChannel) const { return PairAt(1, 0, AChannel); }
void TPelmirXSTGS8TestModuleCalibration::SetExcVoltage(int AChannel, const TSingleGainOffset& AValue)
{
    SetPairAt(1, 0, AChannel, AValue);
}
TSingleGainOffset TPelmirXSTGS8TestModuleCalibration::GetCurrentSense(int AChannel) const
{
    return PairAt(2, 0, AChannel);
}
void TPelmirXSTGS8TestModuleCalibration::SetCurrentSense(int AChannel, const TSingleGainOffset& AValue)
{
    SetPairAt(2, 0, AChannel, AValue);
}

// The universal records: channels are the Inner of the one-dimensional blocks.
namespace {
// Takes the count from CMR, where Inner is the number of channels, 8 or 4. AnalogIn would not do,
// as its Inner is the number of ranges: with 5 from the eight-channel record, channels 5 to 7
// would be refused.
bool PelmirUNIChannelInside(const TRecordClassInfo& AInfo, int AChannel)
{
    return AChannel >= 0 && AChannel < AInfo.Blocks[pubCMR].Inner;
}
} // namespace

TSingleGainOffset TPelmirXUNICalibrationBase::GetAnalogIn(int AChannel, int ARange) const
{
    return PairAt(pubAnalogIn, AChannel, ARange);
}
void TPelmirXUNICalibrationBase::SetAnalogIn(int AChannel, int ARange, const TSingleGainOffset& AValue)
{
    SetPairAt(pubAnalogIn, AChannel, ARange, AValue);
}
// Reading is tolerant and writing is not: on the four-channel record GetCMR(5) returns 128, the
// default of the block, while SetCMR(5, ...) calls RangeError.
std::uint16_t TPelmirXUNICalibrationBase::GetCMR(int AChannel) const
{
    return PelmirUNIChannelInside(ClassInfo(), AChannel) ? Word(pubCMR, AChannel) : std::uint16_t(128);
}
void TPelmirXUNICalibrationBase::SetCMR(int AChannel, std::uint16_t AValue)
{
    if (!PelmirUNIChannelInside(ClassInfo(), AChannel))
        core::RangeError();
    SetWord(pubCMR, AChannel, AValue);
}
// Both excitation voltages call RangeError for a bad channel on reading as well as on writing, so
// a caller gets no default pair from them.
TSingleGainOffset TPelmirXUNICalibrationBase::GetExcitationVoltageUnipolar(int AChannel) const
{
    if (!PelmirUNIChannelInside(ClassInfo(), AChannel))
        core::RangeError();
    return Pair(pubExcUnipolar, AChannel);
}
void TPelmirXUNICalibrationBase::SetExcitationVoltageUnipolar(int AChannel, const TSingleGainOffset& AValue)
{
    if (!PelmirUNIChannelInside(ClassInfo(), AChannel))
        core::RangeError();
    SetPair(pubExcUnipolar, AChannel, AValue);
}
TSingleGainOffset TPelmirXUNICalibrationBase::GetExcitationVoltageBipolar(int AChannel) const
{
    if (!PelmirUNIChannelInside(ClassInfo(), AChannel))
        core::RangeError();
    return Pair(pubExcBipolar, AChannel);
}
void TPelmirXUNICalibrationBase::SetExcitationVoltageBipolar(int AChannel, const TSingleGainOffset& AValue)
{
    if (!PelmirUNIChannelInside(ClassInfo(), AChannel))
        core::RangeError();
    SetPair(pubExcBipolar, AChannel, AValue);
}
// The channel is tested first and decides alone: GetExcitationCurrent(9, 7) returns a default
// pair, while a valid channel with setting 7 calls RangeError.
TSingleGainOffset TPelmirXUNICalibrationBase::GetExcitationCurrent(int AChannel, int ASetting) const
{
    if (!PelmirUNIChannelInside(ClassInfo(), AChannel))
        return TSingleGainOffset();
    if (ASetting < 0 || ASetting > 2)
        core::RangeError();
    return PairAt(pubExcCurrent, AChannel, ASetting);
}
void TPelmirXUNICalibrationBase::SetExcitationCurrent(int AChannel, int ASetting, const TSingleGainOffset& AValue)
{
    // Same order as in the getter: a bad channel drops the write silently, and a bad setting is
    // reported only for a valid channel.
    if (!PelmirUNIChannelInside(ClassInfo(), AChannel))
        return;
    if (ASetting < 0 || ASetting > 2)
        core::RangeError();
    SetPairAt(pubExcCurrent, AChannel, ASetting, AValue);
}
// Both indices go to PairAt without a check here. In the four-channel record channel 2, shunt 1 is
// stored at 308 + (2 x 2 + 1) x 8 = 348.
TSingleGainOffset TPelmirXUNICalibrationBase::GetCurrentModeIntShunt(int AChannel, int AShunt) const
{
    return PairAt(pubIntShunt, AChannel, AShunt);
}
void TPelmirXUNICalibrationBase::SetCurrentModeIntShunt(int AChannel, int AShunt, const TSingleGainOffset& AValue)
{
    SetPairAt(pubIntShunt, AChannel, AShunt, AValue);
}
// The sense blocks are one-dimensional, so the channel is the inner index; passed as the outer one
// it would fit only for channel 0.
TSingleGainOffset TPelmirXUNICalibrationBase::GetCurrentSense(int AChannel) const
{
    return PairAt(pubCurrentSense, 0, AChannel);
}
void TPelmirXUNICalibrationBase::SetCurrentSense(int AChannel, const TSingleGainOffset& AValue)
{
    SetPairAt(pubCurrentSense, 0, AChannel, AValue);
}
TSingleGainOffset TPelmirXUNICalibrationBase::GetVoltageSense(int AChannel) const
{
    return PairAt(pubVoltageSense, 0, AChannel);
}
void TPelmirXUNICalibrationBase::SetVoltageSense(int AChannel, const TSingleGainOffset& AValue)
{
    SetPairAt(pubVoltageSense, 0, AChannel, AValue);
}
// The fallback of 1.0 equals the default in both universal tables, so a caller looping over eight
// channels also gets a usable factor from the four-channel record.
float TPelmirXUNICalibrationBase::GetAnalogInFastSRCorr(int AChannel) const
{
    return PelmirUNIChannelInside(ClassInfo(), AChannel) ? FloatValue(pubFastSRCorr, AChannel) : 1.0f;
}
void TPelmirXUNICalibrationBase::SetAnalogInFastSRCorr(int AChannel, float AValue)
{
    if (PelmirUNIChannelInside(ClassInfo(), AChannel))
        SetFloatValue(pubFastSRCorr, AChannel, AValue);
}

TPelmirXUNI8TestModuleCalibration::TPelmirXUNI8TestModuleCalibration() : TPelmirXUNICalibrationBase(PelmirUNI8Info)
{
    // The two universal classes differ in the table passed above; channel count and number of
    // ranges follow from it, not from code of their own.
    ResetCalibrationData();
}

TPelmirXUNI4TestModuleCalibration::TPelmirXUNI4TestModuleCalibration() : TPelmirXUNICalibrationBase(PelmirUNI4Info)
{
    ResetCalibrationData();
}

TPelmirXCANFD4TestModuleCalibration::TPelmirXCANFD4TestModuleCalibration()
    : TPelmirXTestModuleCalibration(PelmirCANFD4Info)
{
    // Needed although the record has no values: the reset is also what gives Reserved1 its top bit
    // in a new object.
    ResetCalibrationData();
}

} // namespace velmora::network
