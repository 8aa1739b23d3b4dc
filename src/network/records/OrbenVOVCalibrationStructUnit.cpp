/*
 * Describes six calibration record formats as constexpr tables and gives typed access to their
 * values. A record constructor passes its TRecordClassInfo down to TRTVersionedCalibration and
 * then resets; from there on the accessors address values by block number, so the row order of a
 * block table and the numbers in the accessors belong together. The nine header bytes have the
 * same layout in all six formats and are handled by one UnpackHeader and PackHeader. The state
 * shared between records is the input function for manual entry, kept under a mutex and copied out
 * before it is called.
 */
#include "network/records/OrbenVOVCalibrationStructUnit.h"

#include "core/MessageDialogUnit.h"
#include "core/runtime/SysUtils.h"

#include <QtEndian>

#include <mutex>

namespace velmora::network {

namespace {

// ---------------------------------------------------------------------------------------------
// Layout tables: one block list per class, one placement list per stored version. Offsets are the
// device format; IsPackedRecordLayout checks that each version's blocks are contiguous from the
// header to the CRC.

constexpr TRecordBlock OrbenLVBlocks[] = {
    {"AnalogIn", rvkPair, risOne, 1, 11},
    {"ExcUniGain", rvkFloat, risNone, 1, 1, 1.0f},
    {"ExcUniOffset", rvkFloat, risNone, 1, 1, 0.0f},
    {"ExcBiGain", rvkFloat, risNone, 1, 1, 1.0f},
    {"ExcBiOffset", rvkFloat, risNone, 1, 1, 0.0f},
};
// A placement is an offset and the number of values stored along the inner dimension. The 11 pairs
// take 88 bytes, two floats of four bytes each, so the first single float sits at 9 + 88 = 97; the
// fourth ends at 113 and the CRC brings the size to 117.
constexpr TRecordPlacement OrbenLVv1[] = {{9, 11}, {97, 1}, {101, 1}, {105, 1}, {109, 1}};
constexpr TRecordLayout OrbenLVLayouts[] = {{1, 117, OrbenLVv1}};

// The block carries the largest count over its versions, here the seven of version 1; what one
// version stores is in its placement.
constexpr TRecordBlock OrbenHVBlocks[] = {{"AnalogIn", rvkPair, risOne, 1, 7}};
constexpr TRecordPlacement OrbenHVv1[] = {{9, 7}};
// Four pairs give 9 + 4 x 8 + 4 = 45 bytes against 69 in version 1. Indices 4 to 6 have no bytes
// in this layout.
constexpr TRecordPlacement OrbenHVv2[] = {{9, 4}};
constexpr TRecordLayout OrbenHVLayouts[] = {{1, 69, OrbenHVv1}, {2, 45, OrbenHVv2}};

constexpr TRecordBlock OrbenDCCTBlocks[] = {{"AnalogIn", rvkPair, risOne, 1, 5}};
constexpr TRecordPlacement OrbenDCCTv1[] = {{9, 5}};
// Same offset, count and size as version 2 of the HV record, so version and length alone do not
// tell the two record types apart.
constexpr TRecordPlacement OrbenDCCTv2[] = {{9, 4}};
constexpr TRecordLayout OrbenDCCTLayouts[] = {{1, 53, OrbenDCCTv1}, {2, 45, OrbenDCCTv2}};

constexpr TRecordBlock OrbenACCBlocks[] = {{"AnalogIn", rvkPair, risOne, 1, 6}};
constexpr TRecordPlacement OrbenACCv1[] = {{9, 6}};
constexpr TRecordLayout OrbenACCLayouts[] = {{1, 61, OrbenACCv1}};

constexpr TRecordBlock OrbenUNIBlocks[] = {
    {"AnalogIn_SlowSRFilterOff", rvkPair, risOne, 1, 11},
    {"AnalogIn_SlowSRFilterOn", rvkPair, risOne, 1, 11},
    {"AnalogIn_HighSRFilterOff", rvkPair, risOne, 1, 11},
    {"AnalogIn_HighSRFilterOn", rvkPair, risOne, 1, 11},
    {"ExcitationVoltageUnipolar", rvkPair, risNone, 1, 1},
    {"ExcitationVoltageBipolar", rvkPair, risNone, 1, 1},
    {"ExcitationCurrent", rvkPair, risOne, 1, 3},
    {"ExcitationIEPE", rvkPair, risNone, 1, 1},
    {"VoltageSense", rvkPair, risNone, 1, 1},
    {"CurrentSense", rvkPair, risNone, 1, 1},
};
// Placements match the blocks by position: entry 6, {377, 3}, belongs to ExcitationCurrent, whose
// three pairs fill bytes 377 to 400, and block 7 follows at 401.
constexpr TRecordPlacement OrbenUNIv1[] = {{9, 11},   {97, 11},  {185, 11}, {273, 11}, {361, 1},
                                           {369, 1},  {377, 3},  {401, 1},  {409, 1},  {417, 1}};
constexpr TRecordLayout OrbenUNILayouts[] = {{1, 429, OrbenUNIv1}};

constexpr TRecordBlock OrbenCHGBlocks[] = {
    {"AnalogIn10MHzFilterOn", rvkPair, risOne, 1, 5},  {"AnalogIn10MHzFilterOff", rvkPair, risOne, 1, 5},
    {"AnalogIn15MHzFilterOn", rvkPair, risOne, 1, 5},  {"AnalogIn15MHzFilterOff", rvkPair, risOne, 1, 5},
    {"Charge10MHzFilterOn", rvkPair, risOne, 1, 5},    {"Charge10MHzFilterOff", rvkPair, risOne, 1, 5},
    {"Charge15MHzFilterOn", rvkPair, risOne, 1, 5},    {"Charge15MHzFilterOff", rvkPair, risOne, 1, 5},
    {"ExcitationIEPE", rvkPair, risNone, 1, 1},
};
// Eight arrays of five pairs take 40 bytes each, which puts the single pair at 9 + 8 x 40 = 329
// and the end of the CRC at 341.
constexpr TRecordPlacement OrbenCHGv1[] = {{9, 5},   {49, 5},  {89, 5},  {129, 5}, {169, 5},
                                           {209, 5}, {249, 5}, {289, 5}, {329, 1}};
constexpr TRecordLayout OrbenCHGLayouts[] = {{1, 341, OrbenCHGv1}};

// The last number equals the highest version in the layout list: 2 for HV and DCCT, 1 for the
// other four. The tables have static storage duration, so a record may refer to them for as long
// as it lives.
constexpr TRecordClassInfo OrbenLVInfo{OrbenLVBlocks, OrbenLVLayouts, 1};
constexpr TRecordClassInfo OrbenHVInfo{OrbenHVBlocks, OrbenHVLayouts, 2};
constexpr TRecordClassInfo OrbenDCCTInfo{OrbenDCCTBlocks, OrbenDCCTLayouts, 2};
constexpr TRecordClassInfo OrbenACCInfo{OrbenACCBlocks, OrbenACCLayouts, 1};
constexpr TRecordClassInfo OrbenUNIInfo{OrbenUNIBlocks, OrbenUNILayouts, 1};
constexpr TRecordClassInfo OrbenCHGInfo{OrbenCHGBlocks, OrbenCHGLayouts, 1};

// Evaluated while compiling, so a mistyped offset, count or size stops the build and does not show
// up later as shifted values. The tables are named one by one, so a new one needs its own line.
static_assert(AreRecordLayoutsPacked(OrbenLVInfo, TOrbenVovTestModuleCalibration::HeaderSize));
static_assert(AreRecordLayoutsPacked(OrbenHVInfo, TOrbenVovTestModuleCalibration::HeaderSize));
static_assert(AreRecordLayoutsPacked(OrbenDCCTInfo, TOrbenVovTestModuleCalibration::HeaderSize));
static_assert(AreRecordLayoutsPacked(OrbenACCInfo, TOrbenVovTestModuleCalibration::HeaderSize));
static_assert(AreRecordLayoutsPacked(OrbenUNIInfo, TOrbenVovTestModuleCalibration::HeaderSize));
static_assert(AreRecordLayoutsPacked(OrbenCHGInfo, TOrbenVovTestModuleCalibration::HeaderSize));

// Guards OrbenInputFields alone; the values inside the record objects are not covered by it.
std::mutex OrbenInputFieldsMutex;
TCalibrationInputFields OrbenInputFields;

// Returns a copy so that the lock is released before the function runs. Held during the call, the
// mutex would block SetCalibrationInputFields for as long as the dialog is open, and installing a
// function from inside the input function would lock the same mutex twice.
TCalibrationInputFields OrbenInstalledInputFields()
{
    const std::lock_guard lock(OrbenInputFieldsMutex);
    return OrbenInputFields;
}

} // namespace

// Hands back the previous function, so a caller can reinstall it later. An empty argument
// uninstalls the current one, after which manual entry returns false. The replaced function leaves
// with the return value and so is not destroyed under the lock.
TCalibrationInputFields SetCalibrationInputFields(TCalibrationInputFields AInputFields)
{
    const std::lock_guard lock(OrbenInputFieldsMutex);
    std::swap(OrbenInputFields, AInputFields);
    return AInputFields;
}

// ---------------------------------------------------------------------------------------------
// The family

TOrbenVovTestModuleCalibration::TOrbenVovTestModuleCalibration(const TRecordClassInfo& AInfo)
    : TRTVersionedCalibration(AInfo)
{
}

// The date starts at the odd offset 1, so it is read through a helper that takes a byte pointer
// and needs no alignment. Negative dates are accepted here.
void TOrbenVovTestModuleCalibration::UnpackHeader(const char* AData)
{
    FRecordVersion = std::uint8_t(AData[0]);
    FAdjustmentDate = qFromLittleEndian<std::int64_t>(AData + 1);
}

void TOrbenVovTestModuleCalibration::PackHeader(char* AData) const
{
    // The cast keeps the bit pattern: version 200 goes out as byte $C8, and the unsigned cast in
    // UnpackHeader turns it into 200 again.
    AData[0] = char(FRecordVersion);
    qToLittleEndian<std::int64_t>(FAdjustmentDate, AData + 1);
}

// ---------------------------------------------------------------------------------------------
// The six records

TOrbenVovLVTestModuleCalibration::TOrbenVovLVTestModuleCalibration() : TOrbenVovTestModuleCalibration(OrbenLVInfo)
{
    // The family constructor only hands the table down, so each record class calls the reset
    // itself, in the body, when the base class already has its table.
    ResetCalibrationData();
}
// PairAt takes block, outer and inner index. AnalogIn is one-dimensional, so outer stays 0 and
// AIndex is the inner one; index 3 is stored at 9 + 3 x 8 = 33.
TSingleGainOffset TOrbenVovLVTestModuleCalibration::GetAnalogIn(int AIndex) const { return PairAt(0, 0, AIndex); }
void TOrbenVovLVTestModuleCalibration::SetAnalogIn(int AIndex, const TSingleGainOffset& AValue)
{
    SetPairAt(0, 0, AIndex, AValue);
}
// Blocks 1 to 4 hold one float each, hence the fixed position 0. Exchanging a gain row and an
// offset row of OrbenLVBlocks would still compile, but these accessors would then return the wrong
// one of the two.
float TOrbenVovLVTestModuleCalibration::ExcUniGain() const { return FloatValue(1, 0); }
void TOrbenVovLVTestModuleCalibration::SetExcUniGain(float AValue) { SetFloatValue(1, 0, AValue); }
float TOrbenVovLVTestModuleCalibration::ExcUniOffset() const { return FloatValue(2, 0); }
void TOrbenVovLVTestModuleCalibration::SetExcUniOffset(float AValue) { SetFloatValue(2, 0, AValue); }
float TOrbenVovLVTestModuleCalibration::ExcBiGain() const { return FloatValue(3, 0); }
void TOrbenVovLVTestModuleCalibration::SetExcBiGain(float AValue) { SetFloatValue(3, 0, AValue); }
float TOrbenVovLVTestModuleCalibration::ExcBiOffset() const { return FloatValue(4, 0); }
void TOrbenVovLVTestModuleCalibration::SetExcBiOffset(float AValue) { SetFloatValue(4, 0, AValue); }

TOrbenVovHVTestModuleCalibration::TOrbenVovHVTestModuleCalibration() : TOrbenVovTestModuleCalibration(OrbenHVInfo)
{
    ResetCalibrationData();
}
TSingleGainOffset TOrbenVovHVTestModuleCalibration::GetAnalogIn(int AIndex) const { return PairAt(0, 0, AIndex); }
void TOrbenVovHVTestModuleCalibration::SetAnalogIn(int AIndex, const TSingleGainOffset& AValue)
{
    SetPairAt(0, 0, AIndex, AValue);
}

TOrbenVovDCCTTestModuleCalibration::TOrbenVovDCCTTestModuleCalibration()
    : TOrbenVovTestModuleCalibration(OrbenDCCTInfo)
{
    ResetCalibrationData();
}
TSingleGainOffset TOrbenVovDCCTTestModuleCalibration::GetAnalogIn(int AIndex) const { return PairAt(0, 0, AIndex); }
void TOrbenVovDCCTTestModuleCalibration::SetAnalogIn(int AIndex, const TSingleGainOffset& AValue)
{
    SetPairAt(0, 0, AIndex, AValue);
}

// The record is changed only after a round in which all numbers parsed, so false means that its
// values and date were left as they were. Only the object changes; saving it is up to the caller.
bool TOrbenVovDCCTTestModuleCalibration::EnterCalibrationDataManually()
{
    // Tested before the input function is fetched, so the operator learns the reason for the
    // refusal even when no dialog is installed.
    if (RefusesWriteBack()) {
        core::ShowMessageDialog(QStringLiteral("The calibration record has a version this program does not know; "
                                               "it is not changed."),
                                core::mtError, {core::mbOK}, core::mrNone, core::sfNone);
        return false;
    }
    // The local copy stays valid through the loop below, even if another function is installed in
    // the meantime.
    const TCalibrationInputFields inputFields = OrbenInstalledInputFields();
    if (!inputFields)
        return false;
    // The same settings format the proposed values and parse the answers, so the decimal separator
    // shown is also the one accepted.
    const core::TFormatSettings& settings = core::FormatSettings();
    QStringList prompts;
    QStringList values;
    // Each pair adds two entries, gain first, so pair 3 supplies entries 6 and 7. Storing the
    // numbers below relies on this order.
    for (int i = 0; i < 5; ++i) {
        const TSingleGainOffset pair = GetAnalogIn(i);
        prompts << QStringLiteral("Gain[%1]").arg(i) << QStringLiteral("Offset[%1]").arg(i);
        values << core::Format(QStringLiteral("%.10f"), {double(pair.Gain)}, settings)
               << core::Format(QStringLiteral("%.10f"), {double(pair.Offset)}, settings);
    }
    // The same list goes into each round, so after an error the operator corrects the text just
    // typed and does not start again from the record's values.
    for (;;) {
        if (!inputFields(QStringLiteral("Enter calibration data"), prompts, values))
            return false;
        QString message;
        std::vector<double> numbers(std::size_t(prompts.size()), 0.0);
        for (int i = 0; i < prompts.size(); ++i) {
            // The size test comes first, so a list that comes back too short counts as invalid
            // entries and is not read past its end. The loop continues after a failure to name all
            // bad entries in one message.
            if (i >= values.size() || !core::TryStrToFloat(values[i], numbers[std::size_t(i)], settings))
                message += QStringLiteral("Value ") + prompts[i] + QStringLiteral(" is invalid.\r\n");
        }
        if (message.isEmpty()) {
            // Entries 2 x i and 2 x i + 1 return to pair i. The parsed doubles are narrowed to the
            // floats the record holds.
            for (int i = 0; i < 5; ++i)
                SetAnalogIn(i, {float(numbers[std::size_t(2 * i)]), float(numbers[std::size_t(2 * i + 1)])});
            // The date moves with a confirmed entry, also when the operator left the numbers
            // unchanged.
            SetAdjustmentDate(core::Now());
            return true;
        }
        core::ShowMessageDialog(message, core::mtError, {core::mbOK}, core::mrNone, core::sfNone);
    }
}

TOrbenVovACCTestModuleCalibration::TOrbenVovACCTestModuleCalibration() : TOrbenVovTestModuleCalibration(OrbenACCInfo)
{
    ResetCalibrationData();
}
TSingleGainOffset TOrbenVovACCTestModuleCalibration::GetAnalogIn(int AIndex) const { return PairAt(0, 0, AIndex); }
void TOrbenVovACCTestModuleCalibration::SetAnalogIn(int AIndex, const TSingleGainOffset& AValue)
{
    SetPairAt(0, 0, AIndex, AValue);
}

TOrbenVovUNITestModuleCalibration::TOrbenVovUNITestModuleCalibration() : TOrbenVovTestModuleCalibration(OrbenUNIInfo)
{
    ResetCalibrationData();
}

namespace {
// Blocks 0 to 3 of the UNI record: slow/high sample rate, filter off/on.
int OrbenUNIAnalogInBlock(bool AHighSampleRate, bool AFilterOn) { return (AHighSampleRate ? 2 : 0) + (AFilterOn ? 1 : 0); }
} // namespace

// High sample rate with filter on gives 2 + 1 = block 3, stored from offset 273, so index 4 lies
// at 273 + 32 = 305. The setter uses the same helper and therefore reaches the same array.
TSingleGainOffset TOrbenVovUNITestModuleCalibration::GetAnalogIn(int AIndex, bool AHighSampleRate, bool AFilterOn) const
{
    return PairAt(OrbenUNIAnalogInBlock(AHighSampleRate, AFilterOn), 0, AIndex);
}
void TOrbenVovUNITestModuleCalibration::SetAnalogIn(int AIndex, bool AHighSampleRate, bool AFilterOn,
                                                    const TSingleGainOffset& AValue)
{
    SetPairAt(OrbenUNIAnalogInBlock(AHighSampleRate, AFilterOn), 0, AIndex, AValue);
}
// Block 6 sits between the single pairs, which is why their accessors below skip from block 5 to
// block 7.
TSingleGainOffset TOrbenVovUNITestModuleCalibration::GetExcitationCurrent(int AIndex) const { return PairAt(6, 0, AIndex); }
void TOrbenVovUNITestModuleCalibration::SetExcitationCurrent(int AIndex, const TSingleGainOffset& AValue)
{
    SetPairAt(6, 0, AIndex, AValue);
}
TSingleGainOffset TOrbenVovUNITestModuleCalibration::ExcitationVoltageUnipolar() const { return Pair(4, 0); }
void TOrbenVovUNITestModuleCalibration::SetExcitationVoltageUnipolar(const TSingleGainOffset& AValue) { SetPair(4, 0, AValue); }
TSingleGainOffset TOrbenVovUNITestModuleCalibration::ExcitationVoltageBipolar() const { return Pair(5, 0); }
void TOrbenVovUNITestModuleCalibration::SetExcitationVoltageBipolar(const TSingleGainOffset& AValue) { SetPair(5, 0, AValue); }
TSingleGainOffset TOrbenVovUNITestModuleCalibration::ExcitationIEPE() const { return Pair(7, 0); }
void TOrbenVovUNITestModuleCalibration::SetExcitationIEPE(const TSingleGainOffset& AValue) { SetPair(7, 0, AValue); }
TSingleGainOffset TOrbenVovUNITestModuleCalibration::VoltageSense() const { return Pair(8, 0); }
void TOrbenVovUNITestModuleCalibration::SetVoltageSense(const TSingleGainOffset& AValue) { SetPair(8, 0, AValue); }
TSingleGainOffset TOrbenVovUNITestModuleCalibration::CurrentSense() const { return Pair(9, 0); }
void TOrbenVovUNITestModuleCalibration::SetCurrentSense(const TSingleGainOffset& AValue) { SetPair(9, 0, AValue); }

TOrbenVovCHGTestModuleCalibration::TOrbenVovCHGTestModuleCalibration() : TOrbenVovTestModuleCalibration(OrbenCHGInfo)
{
    ResetCalibrationData();
}

// BLOCK must be the row of NAME in OrbenCHGBlocks; the compiler cannot notice a mismatch, as the
// rows are all pairs. Filter on comes before filter off here, the reverse of the UNI record.
#define VELMORA_ORBEN_CHG_ARRAY(NAME, BLOCK)                                                                 \
    TSingleGainOffset TOrbenVovCHGTestModuleCalibration::Get##NAME(int AIndex) const                        \
    {                                                                                                       \
        return PairAt(BLOCK, 0, AIndex);                                                                    \
    }                                                                                                       \
    void TOrbenVovCHGTestModuleCalibration::Set##NAME(int AIndex, const TSingleGainOffset& AValue)          \
    {                                                                                                       \
        SetPairAt(BLOCK, 0, AIndex, AValue);                                                                \
    }
// For example, Charge15MHzFilterOn is block 6 at offset 249, so its index 2 is stored at 249 + 16
// = 265.
VELMORA_ORBEN_CHG_ARRAY(AnalogIn10MHzFilterOn, 0)
VELMORA_ORBEN_CHG_ARRAY(AnalogIn10MHzFilterOff, 1)
VELMORA_ORBEN_CHG_ARRAY(AnalogIn15MHzFilterOn, 2)
VELMORA_ORBEN_CHG_ARRAY(AnalogIn15MHzFilterOff, 3)
VELMORA_ORBEN_CHG_ARRAY(Charge10MHzFilterOn, 4)
VELMORA_ORBEN_CHG_ARRAY(Charge10MHzFilterOff, 5)
VELMORA_ORBEN_CHG_ARRAY(Charge15MHzFilterOn, 6)
VELMORA_ORBEN_CHG_ARRAY(Charge15MHzFilterOff, 7)
#undef VELMORA_ORBEN_CHG_ARRAY

TSingleGainOffset TOrbenVovCHGTestModuleCalibration::ExcitationIEPE() const { return Pair(8, 0); }
// Block 8 is the single pair after the eight arrays; getter and setter must name the same number.
void TOrbenVovCHGTestModuleCalibration::SetExcitationIEPE(const TSingleGainOffset& AValue) { SetPair(8, 0, AValue); }

} // namespace velmora::network
