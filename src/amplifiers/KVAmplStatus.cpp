// A module entry's record: defaults, neutral calibration values, identity texts, module types,
// sub-modules, channel counts and capability predicates.
#include "amplifiers/KVAmplStatus.h"

#include "amplifiers/AmplifierAssert.h"
#include "amplifiers/KVAmplModule.h"
#include "amplifiers/KVDaqAmplFWUpdater.h"
#include "core/runtime/Exception.h"

#include <QStringList>

#include <algorithm>
#include <cmath>
#include <initializer_list>

namespace velmora::amplifiers {

namespace {

bool AmplTypeIn(std::uint8_t AType, std::initializer_list<int> ATypes)
{
    return std::find(ATypes.begin(), ATypes.end(), AType) != ATypes.end();
}

bool AmplSubIn(std::int32_t ASub, std::initializer_list<int> ASubs)
{
    return std::find(ASubs.begin(), ASubs.end(), ASub) != ASubs.end();
}

// Sub-module by module type and front version 0 to 20; -1 where the row has no entry.
struct TAmplSubModuleRow {
    std::uint8_t ModuleType;
    std::array<std::int8_t, 21> Sub;
};

constexpr TAmplSubModuleRow AmplSubModuleTable[] = {
    {2, {3, 2, 1, 4, 5, 6, 8, 9, 10, 29, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1}},
    {4, {2, 7, 11, 26, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1}},
    {8, {2, 12, 4, 6, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1}},
    {9, {2, 3, 11, 27, 15, 30, 31, 32, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1}},
    {13, {2, 13, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1}},
    {16, {2, 4, 12, 11, 7, -1, 15, 16, 21, 20, 6, 26, 28, 22, -1, -1, -1, -1, -1, -1, -1}},
    {14, {2, 4, 20, 11, 12, 26, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1}},
    {12, {13, 14, 18, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1}},
    {17, {2, 4, 11, 12, 7, 13, 17, 19, 18, 3, 20, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1}},
    {18, {2, 4, 11, 12, 7, 13, 17, 19, 18, 3, 20, 23, 24, 25, -1, -1, -1, -1, -1, -1, -1}},
    {19, {13, 14, 18, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1}},
    {21, {2, 12, 4, 6, 11, 20, 22, 24, 25, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1}},
    {42, {2, 4, 12, 11, 7, -1, 15, 16, 21, 20, 6, 26, 28, 2, 20, 12, 15, 11, 17, 22, 34}},
    {3, {17, 33, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1}},
};

const TAmplSubModuleRow* AmplSubModuleRow(std::uint8_t AModuleType)
{
    for (const TAmplSubModuleRow& row : AmplSubModuleTable)
        if (row.ModuleType == AModuleType)
            return &row;
    return nullptr;
}

// The highest hardware major version of each known type; -1 for an unknown type.
int AmplHighestMajor(std::uint8_t AType)
{
    switch (AType) {
    case 2: case 7: case 12: case 14: case 16: case 19: case 40: case 42: return 2;
    case 8: case 9: return 3;
    case 1: case 3: case 4: case 5: case 6: case 10: case 11: case 13: case 15: case 17: case 18: case 20:
    case 21: case 22: case 23: case 38: case 100:
        return 1;
    default: return -1;
    }
}

// The dotted decimal parts of AText; EConvertError for a part that is no number.
std::vector<std::uint32_t> AmplVersionParts(const QString& AText, int AMaxParts)
{
    const QStringList parts = AText.split(QLatin1Char('.'));
    std::vector<std::uint32_t> result;
    for (int i = 0; i < parts.size() && i < AMaxParts; ++i) {
        // The last part takes the rest of the text, as a split at the first dots does.
        const QString part = i == AMaxParts - 1 ? parts.mid(i).join(QLatin1Char('.')) : parts[i];
        bool ok = false;
        const uint value = part.toUInt(&ok, 10);
        if (!ok)
            throw core::EConvertError(QStringLiteral("'%1' is not a valid integer value").arg(part));
        result.push_back(value);
    }
    return result;
}

void AmplRangeCheck(bool AInRange)
{
    if (!AInRange)
        throw core::ERangeError(QStringLiteral("Range check error"));
}

} // namespace

// ---- construction and record ------------------------------------------------------------------

TKVAmplStatus::TKVAmplStatus(TKVAmplModule* AModules, std::int32_t AChannelIndex, std::int32_t ASubChannelIndex)
    : FModules(AModules), FChannelIndex(AChannelIndex), FSubChannelIndex(ASubChannelIndex)
{
    FFWUpdater = std::make_unique<TKVDaqAmplFWUpdater>(this);
}

TKVAmplStatus::~TKVAmplStatus()
{
    FFWUpdater.reset();
}

void TKVAmplStatus::ClearStatus()
{
    SetActiveSubChannel(0);
    devices::TKVAmplStatusStruc& s = FAmplStruc;
    s = devices::TKVAmplStatusStruc{};
    s.Gain = 1;
    s.NoOfRanges = 1;
    s.Ranges.fill(1.0f);
    s.CalDay = 1;
    s.CalMonth = 1;
    s.CalYear = 1900;
    s.SlowFactor.fill(1.0f);
    s.FastFactor.fill(1.0f);
    for (auto& row : s.RFactor)
        row.fill(1.0f);
    s.RSRDif.fill(1.0f);
    s.DACGain = 1;
    s.DACRanges.fill(1);
    s.FilterRanges.fill(1);
    s.STG_Ext_V_Range = 1;
    s.STG_Ext_A_Range = 1;
    s.DACSlowFactor.fill(1.0f);
    s.DACFastFactor.fill(1.0f);
    s.ExcVFactor.fill(1.0f);
    for (auto& row : s.ExcmAFactor)
        row.fill(1.0f);
    for (auto& row : s.ExcIEPEmAFactor)
        row.fill(1.0f);
    s.AOFilter = 1;
    s.IntShunts.fill(1.0f);
    s.VirtualRanges.fill(1.0f);
    s.NoOfAOs = 8;
    s.ExDACSlowFactor.fill(1.0f);
    s.ExDACFastFactor.fill(1.0f);
    s.ExcUnipolarVoltRange = 1;
    s.ExcBipolarVoltRange = 1;
    s.ExcPowerSupply = 1;
    s.ExcBiFactor.fill(1.0f);
    s.ExcUnFactor.fill(1.0f);
    s.BRCurrentFactor.fill(10000);
    s.BRVolFactor.fill(1000);
    s.AlarmStatus = 255;
    s.DACMode = 255;
    s.BRDACOffsetFactor.fill(1.0f);
    s.NoOfBrOhms = 2;
    s.BROhms = {120, 350};
}

void TKVAmplStatus::ClearCalFactors()
{
    devices::TKVAmplStatusStruc& s = FAmplStruc;
    s.ExcVFactor.fill(1.0f);
    s.ExcVOffset.fill(0.0f);
    s.ExcUnFactor.fill(1.0f);
    s.ExcUnVOffset.fill(0.0f);
    s.ExcBiFactor.fill(1.0f);
    s.ExcBiVOffset.fill(0.0f);
    s.ExcmAFactor = {{{0.1f, 1.0f}, {0.1f, 1.0f}}};
    for (auto& row : s.ExcmAOffset)
        row.fill(0.0f);
    for (auto& row : s.ExcIEPEmAFactor)
        row.fill(1.0f);
    for (auto& row : s.ExcIEPEmAOffset)
        row.fill(0.0f);
    s.DACSlowFactor.fill(1.0f);
    s.DACFastFactor.fill(1.0f);
    s.DACSlowOffset.fill(0.0f);
    s.DACFastOffset.fill(0.0f);
    s.BRCurrentFactor.fill(10000);
    s.BRCurrentOffset.fill(0);
    s.BRVolFactor.fill(1000);
    s.BRVolOffset.fill(0);
    s.ExDACSlowFactor.fill(1.0f);
    s.ExDACFastFactor.fill(1.0f);
    s.ExDACSlowOffset.fill(0.0f);
    s.ExDACFastOffset.fill(0.0f);
    s.BRDACOffsetFactor.fill(1.0f);
    for (auto& row : s.RFactor)
        row.fill(1.0f);
    for (auto& row : s.ROffset)
        row.fill(0.0f);
    s.RSRDif.fill(1.0f);
    s.SlowFactor.fill(1.0f);
    s.FastFactor.fill(1.0f);
    s.SlowOffset.fill(0.0f);
    s.FastOffset.fill(0.0f);
}

QByteArray TKVAmplStatus::GetAmplStrucStream() const
{
    return FAmplStruc.ToBytes();
}

bool TKVAmplStatus::SetAmplStrucStream(const QByteArray& AStream)
{
    if (AStream.size() != static_cast<qsizetype>(devices::KVAmplStatusStrucSize))
        return false;
    return devices::TKVAmplStatusStruc::FromBytes(AStream, FAmplStruc);
}

bool TKVAmplStatus::SameStatus(const devices::TKVAmplStatusStruc& AAmplStruc) const
{
    return AAmplStruc.ToBytes() == FAmplStruc.ToBytes();
}

void TKVAmplStatus::UpdateCalStructVersion()
{
    FAmplStruc.CalStructVersion = static_cast<std::uint8_t>(CalStructDefaultVersion());
}

void TKVAmplStatus::GetVirtualProp(std::int32_t AVirtualIndex, std::uint8_t& ARealRangeIndex, bool& AUseAuto,
                                   bool& AUseHighRange, bool& AUseLowRange) const
{
    AmplRangeCheck(AVirtualIndex >= 0 && AVirtualIndex <= 1);
    const std::uint8_t props = FAmplStruc.VirtualRangesProps[static_cast<std::size_t>(AVirtualIndex)];
    ARealRangeIndex = props >> 4;
    AUseAuto = props & 0x08;
    AUseHighRange = props & 0x04;
    AUseLowRange = props & 0x02;
}

void TKVAmplStatus::SetVirtualProp(std::int32_t AVirtualIndex, std::uint8_t ARealRangeIndex, bool AUseAuto,
                                   bool AUseHighRange, bool AUseLowRange)
{
    AmplRangeCheck(AVirtualIndex >= 0 && AVirtualIndex <= 1);
    const int value = ARealRangeIndex * 16 + (AUseAuto ? 8 : 0) + (AUseHighRange ? 4 : 0) + (AUseLowRange ? 2 : 0);
    AmplRangeCheck(value <= 255);
    FAmplStruc.VirtualRangesProps[static_cast<std::size_t>(AVirtualIndex)] = static_cast<std::uint8_t>(value);
}

bool TKVAmplStatus::IsDetected()
{
    return ModuleType() != 0;
}

// ---- identity ----------------------------------------------------------------------------------

TKVAmplStatus* TKVAmplStatus::MasterAmplStat()
{
    if (FSubChannelIndex == 0 || !FModules)
        return this;
    const auto& list = FModules->AmplList();
    for (std::size_t i = 1; i < list.size(); ++i)
        if (list[i].get() == this)
            return list[i - 1].get();
    return this;
}

std::uint8_t TKVAmplStatus::ActiveSubChannel()
{
    return static_cast<std::uint8_t>(MasterAmplStat()->FActiveSubChannelIndex);
}

void TKVAmplStatus::SetActiveSubChannel(std::int32_t AValue)
{
    AmplRangeCheck(AValue >= 0 && AValue <= 255);
    MasterAmplStat()->FActiveSubChannelIndex = AValue;
}

std::int32_t TKVAmplStatus::CalStructDefaultVersion() const
{
    return Type() == 16 ? 1 : 0;
}

QString TKVAmplStatus::SerialNumber() const
{
    const std::uint32_t s1 = FAmplStruc.SerialNumber1;
    const std::uint32_t s2 = FAmplStruc.SerialNumber2;
    if (s1 == 0 && s2 == 0)
        return QString();
    if (FAmplStruc.Version <= 5)
        return QString::number(s1, 16).toUpper().rightJustified(8, QLatin1Char('0'));
    const std::uint64_t v = (std::uint64_t(s2) << 32) | s1;
    return QString::number(v, 16).toUpper().rightJustified(s2 == 0 ? 8 : 10, QLatin1Char('0'));
}

void TKVAmplStatus::SetSerialNumber(const QString& AValue)
{
    bool ok = !AValue.isEmpty() && AValue.size() <= 16;
    for (QChar c : AValue)
        ok = ok && ((c >= QLatin1Char('0') && c <= QLatin1Char('9')) || (c.toUpper() >= QLatin1Char('A') && c.toUpper() <= QLatin1Char('F')));
    if (!ok)
        VELMORA_AMPL_FAIL("Error: Invalid serial number");
    const std::uint64_t v = AValue.toULongLong(nullptr, 16);
    FAmplStruc.SerialNumber1 = static_cast<std::uint32_t>(v);
    FAmplStruc.SerialNumber2 = static_cast<std::uint32_t>(v >> 32);
}

QString TKVAmplStatus::FWVersion() const
{
    const std::uint32_t v = FAmplStruc.FWVersion;
    if (v == 0)
        return QString();
    return QString::number((v >> 8) & 0xFF) + QLatin1Char('.') + QString::number(v & 0xFF);
}

QString TKVAmplStatus::HWVersion() const
{
    return QStringLiteral("%1.%2.%3.%4")
        .arg(HWMajVersion())
        .arg(HWPCBVersion())
        .arg(HWAssemblyVersion())
        .arg(HWFrontVersion());
}

void TKVAmplStatus::SetHWVersion(const QString& AValue)
{
    const QStringList parts = AValue.split(QLatin1Char('.'));
    std::uint32_t packed = 0;
    bool ok = parts.size() == 4;
    for (int i = 0; ok && i < 4; ++i) {
        const int part = parts[i].toInt(&ok);
        packed |= static_cast<std::uint32_t>(part) << (8 * (3 - i));
    }
    if (!ok)
        VELMORA_AMPL_FAIL("Invalid HW version");
    FAmplStruc.HWVersion = packed;
}

core::TDateTime TKVAmplStatus::CalDate() const
{
    core::TDateTime date = 0;
    if (FAmplStruc.CalYear > 1900
        && core::TryEncodeDate(FAmplStruc.CalYear, FAmplStruc.CalMonth, FAmplStruc.CalDay, date))
        return date;
    return 0;
}

void TKVAmplStatus::SetCalDate(core::TDateTime AValue)
{
    int year = 0, month = 0, day = 0;
    core::DecodeDate(AValue, year, month, day);
    FAmplStruc.CalYear = static_cast<std::uint16_t>(year);
    FAmplStruc.CalMonth = static_cast<std::uint8_t>(month);
    FAmplStruc.CalDay = static_cast<std::uint8_t>(day);
}

core::TDateTime TKVAmplStatus::AdjustDate() const
{
    const core::TDateTime date = CalDate();
    return date > 0 ? date - FAmplStruc.CalDateOffset : 0;
}

std::uint8_t TKVAmplStatus::ModuleType()
{
    std::lock_guard<std::recursive_mutex> lock(FBuildSync);
    return FAmplStruc.ModuleType;
}

std::int32_t TKVAmplStatus::SubModuleType() const
{
    const TAmplSubModuleRow* row = AmplSubModuleRow(Type());
    if (!row)
        return 0;
    const std::int32_t front = HWFrontVersion();
    if (front <= 20 && row->Sub[static_cast<std::size_t>(front)] >= 0)
        return row->Sub[static_cast<std::size_t>(front)];
    return row->Sub[0];
}

bool TKVAmplStatus::IsLaterFrontRevision() const
{
    const TAmplSubModuleRow* row = AmplSubModuleRow(Type());
    const std::int32_t front = HWFrontVersion();
    if (!row || front > 20)
        return false;
    const std::int8_t sub = row->Sub[static_cast<std::size_t>(front)];
    if (sub < 0)
        return false;
    for (std::int32_t f = 0; f <= front; ++f)
        if (row->Sub[static_cast<std::size_t>(f)] == sub)
            return f < front;
    return false;
}

std::uint8_t TKVAmplStatus::NoOfChannels() const
{
    const std::uint8_t t = Type();
    if (t == 9 || t == 13 || t == 20)
        return 2;
    if (t == 7 || t == 40)
        return 0;
    return 1;
}

std::uint8_t TKVAmplStatus::NoOfCounters() const
{
    const std::int32_t s = SubModuleType();
    switch (Type()) {
    case 2: return AmplSubIn(s, {3, 4, 5, 6, 8, 9, 10});
    case 4: return AmplSubIn(s, {11});
    case 5: case 11: case 23: return 1;
    case 8: return AmplSubIn(s, {4, 6, 12});
    case 12: case 19: return AmplSubIn(s, {18});
    case 14: return AmplSubIn(s, {4, 11, 12, 20});
    case 16: return AmplSubIn(s, {4, 6, 11, 12, 20, 21, 22, 28});
    case 17: return AmplSubIn(s, {3, 4, 12, 18, 19, 20});
    case 18: return AmplSubIn(s, {3, 4, 12, 18, 19, 20, 23, 25});
    case 21: return AmplSubIn(s, {4, 6, 11, 12, 20, 22, 25});
    case 42: return AmplSubIn(s, {4, 6, 11, 12, 20, 21, 22, 28, 34});
    default: return 0;
    }
}

std::uint8_t TKVAmplStatus::NoOfDOChannels() const
{
    const std::int32_t s = SubModuleType();
    switch (Type()) {
    case 2: return AmplSubIn(s, {4, 6, 8, 9});
    case 4: return AmplSubIn(s, {11});
    case 5: case 11: case 23: return 1;
    case 8: return AmplSubIn(s, {4, 6, 12});
    case 12: case 19: return AmplSubIn(s, {18});
    case 14: return AmplSubIn(s, {4, 11, 12, 20});
    case 16: return AmplSubIn(s, {4, 6, 11, 12, 20, 21, 22, 28, 34});
    case 17: return AmplSubIn(s, {3, 4, 12, 18, 19, 20});
    case 18: return AmplSubIn(s, {3, 4, 12, 18, 19, 20, 23, 25});
    case 21: return AmplSubIn(s, {4, 6, 12, 20, 22, 25});
    case 42: return AmplSubIn(s, {4, 6, 11, 12, 20, 21, 22, 28, 34});
    default: return 0;
    }
}

std::uint8_t TKVAmplStatus::NoOfAOChannels() const
{
    switch (Type()) {
    case 7: return FAmplStruc.NoOfAOs;
    case 40: return 1;
    case 2: return (AmplSubIn(SubModuleType(), {2, 4, 6, 9, 10, 29}) || AODisabled()) ? 0 : 1;
    default: return 0;
    }
}

std::uint8_t TKVAmplStatus::NoOfFuncGenChannels() const
{
    switch (Type()) {
    case 7: return FAmplStruc.NoOfAOs;
    case 40: return 1;
    case 2: return (AmplSubIn(SubModuleType(), {2, 4, 6, 9, 10}) || AODisabled()) ? 0 : 1;
    default: return 0;
    }
}

std::int32_t TKVAmplStatus::CalibrationVersion() const
{
    const std::int32_t version = FAmplStruc.Version;
    switch (Type()) {
    case 1: case 5:
        if (version < 2)
            return 0;
        if (version <= 3)
            return 1;
        if (HWMajVersion() == 1 && HWPCBVersion() == 2 && HWAssemblyVersion() == 0)
            return 1;
        if (HWMajVersion() == 1 && HWPCBVersion() == 2 && HWAssemblyVersion() == 1)
            return 2;
        return 3;
    case 2: case 4: case 13: return version >= 4 ? 1 : 0;
    case 8: case 9: case 21:
        if (version < 4)
            return 0;
        return HWMajVersion() == 1 ? 1 : 2;
    default: return 0;
    }
}

bool TKVAmplStatus::AODisabled() const
{
    if (!FModules || !FModules->HasAOExt())
        return false;
    const auto& list = FModules->AmplList();
    return std::any_of(list.begin(), list.end(), [this](const auto& AEntry) { return AEntry.get() == this; });
}

std::int32_t TKVAmplStatus::ExcInternalLoadResistance() const
{
    return AmplTypeIn(Type(), {8, 9, 21}) ? 10000 : -1;
}

bool TKVAmplStatus::NeedsBridgeResistanceOverflowFix() const
{
    const std::int32_t pcb = HWPCBVersion();
    const std::int32_t assembly = HWAssemblyVersion();
    switch (Type()) {
    case 14: return pcb > 3 || (pcb == 3 && assembly >= 2);
    case 16: return CalStructVersion() >= 1 && (pcb > 11 || (pcb == 11 && assembly >= 7));
    case 42: return pcb > 1 || (pcb == 1 && assembly >= 3);
    default: return false;
    }
}

float TKVAmplStatus::IntShunts(std::int32_t AIndex) const
{
    AmplRangeCheck(AIndex >= 0 && AIndex <= 2);
    return FAmplStruc.IntShunts[static_cast<std::size_t>(AIndex)];
}

void TKVAmplStatus::SetIntShunts(std::int32_t AIndex, float AValue)
{
    AmplRangeCheck(AIndex >= 0 && AIndex <= 2);
    FAmplStruc.IntShunts[static_cast<std::size_t>(AIndex)] = AValue;
}

std::int32_t TKVAmplStatus::BROhms(std::int32_t AIndex) const
{
    AmplRangeCheck(AIndex >= 0 && AIndex <= 1);
    return FAmplStruc.BROhms[static_cast<std::size_t>(AIndex)];
}

void TKVAmplStatus::SetBROhms(std::int32_t AIndex, std::int32_t AValue)
{
    AmplRangeCheck(AIndex >= 0 && AIndex <= 1 && AValue >= -32768 && AValue <= 32767);
    FAmplStruc.BROhms[static_cast<std::size_t>(AIndex)] = static_cast<std::int16_t>(AValue);
}

// ---- capabilities ------------------------------------------------------------------------------

bool TKVAmplStatus::SupportsModule() const
{
    const std::uint8_t t = Type();
    return (t >= 1 && t <= 23) || t == 38 || t == 40 || t == 42 || t == 100;
}

bool TKVAmplStatus::SupportsMajVersion() const
{
    const int highest = AmplHighestMajor(Type());
    return highest >= 0 && HWMajVersion() <= highest && CalStructVersion() <= CalStructDefaultVersion();
}

bool TKVAmplStatus::SupportsInFWVersion(const QString& AVerStr) const
{
    const std::vector<std::uint32_t> parts = AmplVersionParts(AVerStr, 2);
    if (parts.size() != 2)
        throw core::EConvertError(QStringLiteral("'%1' is not a valid version").arg(AVerStr));
    return FAmplStruc.FWVersion >= parts[0] * 256u + parts[1];
}

bool TKVAmplStatus::SupportsInHWVersion(const QString& AVerStr) const
{
    const std::vector<std::uint32_t> parts = AmplVersionParts(AVerStr, 4);
    if (parts.size() != 4)
        throw core::EConvertError(QStringLiteral("'%1' is not a valid version").arg(AVerStr));
    const std::uint64_t needed = (std::uint64_t(parts[0]) << 24) + (std::uint64_t(parts[1]) << 16)
        + (std::uint64_t(parts[2]) << 8) + parts[3];
    return FAmplStruc.HWVersion >= needed;
}

bool TKVAmplStatus::SupportsBridgeLeg() const
{
    const std::uint8_t t = Type();
    return (t == 8 && SupportsInFWVersion(QStringLiteral("2.1"))) || (t == 14 && SupportsInFWVersion(QStringLiteral("1.13")))
        || AmplTypeIn(t, {9, 16, 21, 42});
}

bool TKVAmplStatus::SupportsBRVoltage() const
{
    return AmplTypeIn(Type(), {8, 9, 14, 16, 21, 42}) && FAmplStruc.Version >= 14;
}

bool TKVAmplStatus::SupportsCalStructVersion() const
{
    return Type() == 16 && FAmplStruc.Version >= 27;
}

bool TKVAmplStatus::SupportsCustomBrOhms() const
{
    const std::uint8_t t = Type();
    return t == 16 || t == 42 || (t == 9 && FAmplStruc.Version >= 22) || (t == 14 && FAmplStruc.Version >= 24);
}

bool TKVAmplStatus::SupportsCustomHPFilters() const
{
    const std::uint8_t t = Type();
    const int v = FAmplStruc.Version;
    return (v >= 13 && AmplTypeIn(t, {1, 5, 10, 11, 12, 19})) || (v >= 19 && AmplTypeIn(t, {22, 23}))
        || (v >= 21 && AmplTypeIn(t, {16, 42})) || (v >= 23 && t == 18);
}

bool TKVAmplStatus::SupportsDisabled() const
{
    return FSupportsDisabled && FAmplStruc.Version >= 26;
}

bool TKVAmplStatus::SupportsDoLevel() const
{
    switch (Type()) {
    case 2:
        return NoOfDOChannels() > 0 && SupportsInFWVersion(QStringLiteral("1.15")) && SubModuleType() != 6;
    case 5: return NoOfDOChannels() > 0 && SupportsInFWVersion(QStringLiteral("1.12"));
    default: return NoOfDOChannels() > 0 && !SupportsSharedDOAndCnt();
    }
}

bool TKVAmplStatus::SupportsExtCalRef() const
{
    const std::uint8_t t = Type();
    return (t == 9 && SupportsInFWVersion(QStringLiteral("1.4"))) || (t == 13 && SupportsInFWVersion(QStringLiteral("2.0")));
}

bool TKVAmplStatus::SupportsInternalShort() const
{
    return AmplTypeIn(Type(), {2, 4, 8, 9, 14, 16, 17, 18, 21, 42});
}

bool TKVAmplStatus::SupportsLED() const
{
    return AmplTypeIn(Type(), {1, 5, 10, 11, 12, 19, 20, 22, 23});
}

bool TKVAmplStatus::SupportsNegativeShunt() const
{
    const std::uint8_t t = Type();
    return (t == 8 && SupportsInFWVersion(QStringLiteral("1.3")) && FAmplStruc.HWVersion >= 0x01010000u)
        || AmplTypeIn(t, {14, 16, 21, 42});
}

bool TKVAmplStatus::SupportsSharedDOAndCnt() const
{
    return AmplTypeIn(Type(), {4, 16, 42}) && SubModuleType() == 11;
}

bool TKVAmplStatus::SupportsShunts() const
{
    const std::uint8_t t = Type();
    return AmplTypeIn(t, {2, 4, 8, 14, 16, 21, 42}) || (t == 9 && SubModuleType() != 32);
}

bool TKVAmplStatus::CanSwitchShuntToSenseMinus() const
{
    return Type() != 9;
}

std::int32_t TKVAmplStatus::GetCurrentExcitationRangeIndex(double AReference, const QString& AMeasurmentCode) const
{
    const std::uint8_t t = Type();
    if (std::fabs(AReference) <= 1e-12 && (t == 16 || t == 42))
        return 0;
    if (t == 42 && AMeasurmentCode == QLatin1String("IEPE"))
        return 0;
    if (t == 4 && FAmplStruc.FWVersion < 0x105)
        return 0;
    if (t == 16 && HWMajVersion() >= 2)
        return AReference > 1 ? 0 : 1;
    return AReference > 10 ? 0 : 1;
}

double TKVAmplStatus::GetCurrentExcitationRange(std::int32_t ARangeIndex, const QString& AMeasurmentCode) const
{
    const std::uint8_t t = Type();
    if (t == 16 && ARangeIndex == 1 && HWMajVersion() >= 2)
        return 1.0;
    if (t == 42) {
        if (AMeasurmentCode == QLatin1String("IEPE"))
            return 5.0;
        if (ARangeIndex == 1)
            return 10.0;
    }
    return FAmplStruc.STG_Ext_A_Range;
}

bool TKVAmplStatus::RequiresInvertedDOLevel() const
{
    const std::int32_t s = SubModuleType();
    return Type() == 2 && SupportsInFWVersion(QStringLiteral("1.15")) && NoOfCounters() > 0 && (s == 5 || s == 10);
}

bool TKVAmplStatus::RequiresNormalDOLevel() const
{
    return Type() == 2 && SupportsInFWVersion(QStringLiteral("1.16")) && SubModuleType() == 6;
}

// ---- sub-module table for the names and offline modules -----------------------------------------

std::int32_t TKVAmplStatus::SubModuleOfFront(std::uint8_t AModuleType, std::int32_t AFrontVersion)
{
    const TAmplSubModuleRow* row = AmplSubModuleRow(AModuleType);
    if (!row || AFrontVersion < 0 || AFrontVersion > 20)
        return -1;
    return row->Sub[static_cast<std::size_t>(AFrontVersion)];
}

} // namespace velmora::amplifiers
