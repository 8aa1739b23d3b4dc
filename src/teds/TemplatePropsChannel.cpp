// The channel settings of the maker's channel template: each setting is a select case whose
// cases above 0 lay out the setting's value and its lock record; the whole-channel lock and the
// hold time are items of the template's item list.
#include "teds/Template.h"

#include "teds/TemplatePropsShared.h"

#include <cmath>
#include <limits>

namespace velmora::teds {

namespace {

// Integer getters return this as -9999 when a setting is off. It is negative, so handing it back
// to the setters for sample rate, group, decimals or color switches the setting off again.
constexpr double KChannelUndefined = -9999.0;
// The undefined value of the limits: positive for upper limits and hysteresis, negative for lower
// limits, so that a limit which is off is never exceeded in a comparison.
constexpr double KChannelInf = std::numeric_limits<double>::infinity();

bool ChannelLockOf(const TTemplate& ATemplate, const char* AID)
{
    std::int64_t value = 0;
    // A record that is missing, as when the setting's case is 0, counts as not locked; any
    // positive number counts as locked.
    return ATemplate.GetRecordInteger(AID, value) && value > 0;
}

void ChannelSetLock(TTemplate& ATemplate, const char* AID, bool AValue)
{
    // No case is selected here and the result is not reported. The lock record exists only in a
    // case above 0, so give the setting its value before locking it.
    ATemplate.SetRecordInteger(AID, AValue ? 1 : 0);
}

std::int32_t ChannelRoundedOf(const TTemplate& ATemplate, const char* AID)
{
    double value = 0;
    if (!ATemplate.GetRecordDouble(AID, value))
        return static_cast<std::int32_t>(KChannelUndefined);
    // Halves go away from zero, so a stored 99.5 is returned as 100.
    return static_cast<std::int32_t>(std::llround(value));
}

// The case minus one while the case is above 0.
std::int32_t ChannelCaseOf(const TTemplate& ATemplate, const char* ASelect)
{
    std::int64_t value = 0;
    // Case 0 means the setting is off, and the cases above it carry the value plus one: case 3
    // returns 2. Taking one off keeps 0 usable as a real value.
    if (!ATemplate.GetRecordInteger(ASelect, value) || value <= 0)
        return static_cast<std::int32_t>(KChannelUndefined);
    return static_cast<std::int32_t>(value - 1);
}

double ChannelDoubleOf(const TTemplate& ATemplate, const char* AID, double AUndefined)
{
    double value = 0;
    return ATemplate.GetRecordDouble(AID, value) ? value : AUndefined;
}

// Off for the undefined value, else case 1 and the value.
void ChannelSetLimit(TTemplate& ATemplate, const char* ASelect, const char* AID, double AValue, double AUndefined)
{
    // The exact comparison is intended, as the undefined value is an infinity that callers pass
    // unchanged. Only the infinity of the matching sign switches the limit off.
    if (AValue == AUndefined) {
        ATemplate.SetRecordInteger(ASelect, 0);
        return;
    }
    // The case comes first because it lays out the value record that the next line fills.
    ATemplate.SetRecordInteger(ASelect, 1);
    ATemplate.SetRecordDouble(AID, AValue);
}

} // namespace

QString TTemplate::ChName() const
{
    QString value;
    // The result can be ignored, since the text starts empty and an absent name is returned as
    // empty.
    GetRecordString("%MDEF_ChannelName", value);
    return value;
}

void TTemplate::SetChName(const QString& AValue)
{
    TemplateWriteText(*this, "KV_SELECTCASE:Channel name", "%MDEF_ChannelName", AValue);
}

bool TTemplate::ChNameLocked() const { return ChannelLockOf(*this, "%MDEF_ChannelNameLocked"); }
void TTemplate::SetChNameLocked(bool AValue) { ChannelSetLock(*this, "%MDEF_ChannelNameLocked", AValue); }

QString TTemplate::ChDescr() const
{
    QString value;
    GetRecordString("%MDEF_ChannelDescription", value);
    return value;
}

void TTemplate::SetChDescr(const QString& AValue)
{
    TemplateWriteText(*this, "KV_SELECTCASE:Channel description", "%MDEF_ChannelDescription", AValue);
}

bool TTemplate::ChDescrLocked() const { return ChannelLockOf(*this, "%MDEF_ChannelDescriptionLocked"); }
void TTemplate::SetChDescrLocked(bool AValue) { ChannelSetLock(*this, "%MDEF_ChannelDescriptionLocked", AValue); }

std::int32_t TTemplate::ChSR_Hz() const { return ChannelRoundedOf(*this, "%MDEF_ChannelSampleRate_Hz"); }

void TTemplate::SetChSR_Hz(std::int32_t AValue)
{
    // Zero and negative rates switch the sample rate off. The select is shared with the divider,
    // so this also ends a rate given as a divider.
    if (AValue <= 0) {
        SetRecordInteger("KV_SELECTCASE:Channel sample rate", 0);
        return;
    }
    // Case 1 holds a rate in Hz and case 2 a divider, so only one form is current at a time, and
    // setting one replaces the other.
    SetRecordInteger("KV_SELECTCASE:Channel sample rate", 1);
    SetRecordDouble("%MDEF_ChannelSampleRate_Hz", AValue);
}

std::int32_t TTemplate::ChSR_Div() const { return ChannelRoundedOf(*this, "%MDEF_ChannelSampleRate_Divider"); }

void TTemplate::SetChSR_Div(std::int32_t AValue)
{
    if (AValue <= 0) {
        SetRecordInteger("KV_SELECTCASE:Channel sample rate", 0);
        return;
    }
    // After this the Hz record is no longer part of the selected case; callers should ask both
    // getters and use the one that is not -9999.
    SetRecordInteger("KV_SELECTCASE:Channel sample rate", 2);
    SetRecordDouble("%MDEF_ChannelSampleRate_Divider", AValue);
}

bool TTemplate::ChSRLocked() const { return ChannelLockOf(*this, "%MDEF_ChannelSampleRateLocked"); }
void TTemplate::SetChSRLocked(bool AValue) { ChannelSetLock(*this, "%MDEF_ChannelSampleRateLocked", AValue); }

// The setting has no value beyond its case: case 1 gives 0 and so true, while case 0 or a missing
// select gives -9999 and so false.
bool TTemplate::ChUsed() const { return ChannelCaseOf(*this, "KV_SELECTCASE:Channel used") >= 0; }
void TTemplate::SetChUsed(bool AValue) { SetRecordInteger("KV_SELECTCASE:Channel used", AValue ? 1 : 0); }
bool TTemplate::ChUsedLocked() const { return ChannelLockOf(*this, "%MDEF_ChannelUsedLocked"); }
void TTemplate::SetChUsedLocked(bool AValue) { ChannelSetLock(*this, "%MDEF_ChannelUsedLocked", AValue); }

bool TTemplate::ChStored() const { return ChannelCaseOf(*this, "KV_SELECTCASE:Channel stored") >= 0; }
void TTemplate::SetChStored(bool AValue) { SetRecordInteger("KV_SELECTCASE:Channel stored", AValue ? 1 : 0); }
bool TTemplate::ChStoredLocked() const { return ChannelLockOf(*this, "%MDEF_ChannelStoredLocked"); }
void TTemplate::SetChStoredLocked(bool AValue) { ChannelSetLock(*this, "%MDEF_ChannelStoredLocked", AValue); }

std::int32_t TTemplate::ChGroup() const { return ChannelCaseOf(*this, "KV_SELECTCASE:Channel group"); }

void TTemplate::SetChGroup(std::int32_t AValue)
{
    // Group 0 is stored as case 1 and group 4 as case 5, leaving case 0 for no group. The widening
    // to 64 bits comes before the addition, so the largest 32-bit number does not overflow.
    SetRecordInteger("KV_SELECTCASE:Channel group", AValue < 0 ? 0 : static_cast<std::int64_t>(AValue) + 1);
}

bool TTemplate::ChGroupLocked() const { return ChannelLockOf(*this, "%MDEF_ChannelGroupLocked"); }
void TTemplate::SetChGroupLocked(bool AValue) { ChannelSetLock(*this, "%MDEF_ChannelGroupLocked", AValue); }

std::int32_t TTemplate::ChDecimals() const { return ChannelCaseOf(*this, "KV_SELECTCASE:Channel decimal places"); }

void TTemplate::SetChDecimals(std::int32_t AValue)
{
    // Zero decimal places is a real setting, stored as case 1; only a negative number selects case
    // 0 and switches it off.
    SetRecordInteger("KV_SELECTCASE:Channel decimal places", AValue < 0 ? 0 : static_cast<std::int64_t>(AValue) + 1);
}

bool TTemplate::ChDecimalsLocked() const { return ChannelLockOf(*this, "%MDEF_ChannelDecimalsLocked"); }
void TTemplate::SetChDecimalsLocked(bool AValue) { ChannelSetLock(*this, "%MDEF_ChannelDecimalsLocked", AValue); }

std::int32_t TTemplate::ChColor() const { return ChannelRoundedOf(*this, "%MDEF_ChannelColor"); }

void TTemplate::SetChColor(std::int32_t AValue)
{
    // Color 0 is valid and is stored, unlike the sample rate, where 0 means off.
    if (AValue < 0) {
        SetRecordInteger("KV_SELECTCASE:Channel color", 0);
        return;
    }
    SetRecordInteger("KV_SELECTCASE:Channel color", 1);
    SetRecordDouble("%MDEF_ChannelColor", AValue);
}

bool TTemplate::ChColorLocked() const { return ChannelLockOf(*this, "%MDEF_ChannelColorLocked"); }
void TTemplate::SetChColorLocked(bool AValue) { ChannelSetLock(*this, "%MDEF_ChannelColorLocked", AValue); }

double TTemplate::ChWarnHigh() const { return ChannelDoubleOf(*this, "%MDEF_ChannelWarnHighValue", KChannelInf); }
void TTemplate::SetChWarnHigh(double AValue)
{
    // The infinity here must match the one ChWarnHigh passes as its fallback, or a limit read as
    // off would be written back as a real limit.
    ChannelSetLimit(*this, "KV_SELECTCASE:Channel warn high", "%MDEF_ChannelWarnHighValue", AValue, KChannelInf);
}
bool TTemplate::ChWarnHighLocked() const { return ChannelLockOf(*this, "%MDEF_ChannelWarnHighLocked"); }
void TTemplate::SetChWarnHighLocked(bool AValue) { ChannelSetLock(*this, "%MDEF_ChannelWarnHighLocked", AValue); }

double TTemplate::ChWarnLow() const { return ChannelDoubleOf(*this, "%MDEF_ChannelWarnLowValue", -KChannelInf); }
void TTemplate::SetChWarnLow(double AValue)
{
    // Lower limits use negative infinity on both sides; a positive one would be stored as a value.
    ChannelSetLimit(*this, "KV_SELECTCASE:Channel warn low", "%MDEF_ChannelWarnLowValue", AValue, -KChannelInf);
}
bool TTemplate::ChWarnLowLocked() const { return ChannelLockOf(*this, "%MDEF_ChannelWarnLowLocked"); }
void TTemplate::SetChWarnLowLocked(bool AValue) { ChannelSetLock(*this, "%MDEF_ChannelWarnLowLocked", AValue); }

double TTemplate::ChCriticalHigh() const { return ChannelDoubleOf(*this, "%MDEF_ChannelLimitHighValue", KChannelInf); }
void TTemplate::SetChCriticalHigh(double AValue)
{
    ChannelSetLimit(*this, "KV_SELECTCASE:Channel limit high", "%MDEF_ChannelLimitHighValue", AValue, KChannelInf);
}
bool TTemplate::ChCriticalHighLocked() const { return ChannelLockOf(*this, "%MDEF_ChannelLimitHighLocked"); }
void TTemplate::SetChCriticalHighLocked(bool AValue) { ChannelSetLock(*this, "%MDEF_ChannelLimitHighLocked", AValue); }

double TTemplate::ChCriticalLow() const { return ChannelDoubleOf(*this, "%MDEF_ChannelLimitLowValue", -KChannelInf); }
void TTemplate::SetChCriticalLow(double AValue)
{
    ChannelSetLimit(*this, "KV_SELECTCASE:Channel limit low", "%MDEF_ChannelLimitLowValue", AValue, -KChannelInf);
}
bool TTemplate::ChCriticalLowLocked() const { return ChannelLockOf(*this, "%MDEF_ChannelLimitLowLocked"); }
void TTemplate::SetChCriticalLowLocked(bool AValue) { ChannelSetLock(*this, "%MDEF_ChannelLimitLowLocked", AValue); }

double TTemplate::ChHysteresis() const { return ChannelDoubleOf(*this, "%MDEF_ChannelHysteresisValue", KChannelInf); }
void TTemplate::SetChHysteresis(double AValue)
{
    // Hysteresis takes the positive infinity as off, like the upper limits, so a hysteresis of 0
    // is stored as a real value under case 1.
    ChannelSetLimit(*this, "KV_SELECTCASE:Channel hysteresis", "%MDEF_ChannelHysteresisValue", AValue, KChannelInf);
}
bool TTemplate::ChHysteresisLocked() const { return ChannelLockOf(*this, "%MDEF_ChannelHysteresisLocked"); }
void TTemplate::SetChHysteresisLocked(bool AValue) { ChannelSetLock(*this, "%MDEF_ChannelHysteresisLocked", AValue); }

// The hold time has no select case or lock record of its own; it is an item of the list of
// template 11, and getter and setter must use the same item pattern.
double TTemplate::ChHoldTime() const { return TemplateListValue(*this, 11, "HT%%;"); }

void TTemplate::SetChHoldTime(double AValue) { TemplateSetListValue(*this, 11, "HT%%;", AValue); }

// This flag is independent of the locks of the single settings: the getters above do not consult
// it, and setting it leaves their lock records unchanged. A caller that needs the effective lock
// has to check both.
bool TTemplate::ChannelLocked() const { return TemplateHasListFlag(*this, 11, "CL;"); }

void TTemplate::SetChannelLocked(bool AValue) { TemplateSetListFlag(*this, 11, "CL;", AValue); }

} // namespace velmora::teds
