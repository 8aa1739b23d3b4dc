// The module items of the USB configurator: each plug-in amplifier module's serial number,
// calibration date, hardware version (its fourth part names the front's connector variant),
// internal shunts, bridge resistances and custom high-pass corners, held in the module's status
// record and written to its EEPROM by the commit.
#include "configurators/RuvaREDDeviceConfiguratorUnit.h"

#include "core/runtime/Utils.h"
#include "amplifiers/KVAmplModule.h"
#include "amplifiers/KVAmplStatus.h"
#include "core/runtime/SysUtils.h"
#include "devices/layer/KVDaqInterface.h"
#include "devices/uut/UnitUnderTestUnit.h"

#include <cmath>
#include <limits>

namespace velmora::configurators {

namespace {

// Connector code per front version ("-" = -1) of each module type.
struct TConnectorRow {
    std::uint8_t ModuleType;
    // Signed, so that -1 can mark a front version without a connector; positions past Count are
    // zero-filled and would otherwise look like code 0.
    std::int8_t Codes[21];
    // Number of leading entries in Codes that count, with -1 entries included, because the
    // position in the array is itself the front version.
    std::uint8_t Count;
};
// The position in a row is the front version that ends up in the hardware version, so entries must
// not be reordered or closed up. For module type 3, front 0 has code 17 and front 1 has code 33;
// for type 16, front 5 is a gap and front 6 still means code 15.
constexpr TConnectorRow KConnectorTable[] = {
    {2, {3, 2, 1, 4, 5, 6, 8, 9, 10, 29}, 10},
    {3, {17, 33}, 2},
    {4, {2, 7, 11, 26}, 4},
    {8, {2, 12, 4, 6}, 4},
    {9, {2, 3, 11, 27, 15, 30, 31, 32}, 8},
    {12, {13, 14, 18}, 3},
    {13, {2, 13}, 2},
    {14, {2, 4, 20, 11, 12, 26}, 6},
    {16, {2, 4, 12, 11, 7, -1, 15, 16, 21, 20, 6, 26, 28, 22}, 14},
    {17, {2, 4, 11, 12, 7, 13, 17, 19, 18, 3, 20}, 11},
    {18, {2, 4, 11, 12, 7, 13, 17, 19, 18, 3, 20, 23, 24, 25}, 14},
    {19, {13, 14, 18}, 3},
    {21, {2, 12, 4, 6, 11, 20, 22, 24, 25}, 9},
    {42, {2, 4, 12, 11, 7, -1, 15, 16, 21, 20, 6, 26, 28, 2, 20, 12, 15, 11, 17, 22, 34}, 21},
};

// The parts of a multi-value text: the empty text has none.
QStringList ValueParts(const QString& AText)
{
    // Returning early gives a part count of zero, which the setters store as "no values" and the
    // validators accept.
    if (AText.isEmpty())
        return {};
    core::TStringList parts;
    core::SplitToStrings(parts, AText, QStringLiteral(":"));
    return parts.Items();
}

// Both limits are inclusive, and the first part that fails ends the check. An empty list passes,
// which is what lets an empty text clear a module's values.
bool AllIntegers(const QStringList& AParts, std::int32_t AMin, std::int32_t AMax)
{
    for (const QString& part : AParts) {
        std::int32_t value = 0;
        if (!core::TryStrToInt(part, value) || value < AMin || value > AMax)
            return false;
    }
    return true;
}

// The record's count is capped at the array size, so a module reporting too many shunts cannot
// cause a read past the end. Two shunts of 100 and 350 give "100:350", and a count of zero gives
// an empty text. ValueParts takes the same colon form apart again.
QString ShuntText(const devices::TKVAmplStatusStruc& AStruc)
{
    QStringList parts;
    for (int i = 0; i < std::min<int>(AStruc.NoOfIntShunts, int(AStruc.IntShunts.size())); ++i)
        parts << core::FloatToStr(double(AStruc.IntShunts[std::size_t(i)]));
    return parts.join(QLatin1Char(':'));
}

// Same colon form and same cap as ShuntText, applied to the bridge resistances.
QString BridgeText(const devices::TKVAmplStatusStruc& AStruc)
{
    QStringList parts;
    for (int i = 0; i < std::min<int>(AStruc.NoOfBrOhms, int(AStruc.BROhms.size())); ++i)
        parts << core::FloatToStr(double(AStruc.BROhms[std::size_t(i)]));
    return parts.join(QLatin1Char(':'));
}

// A module claiming more than the record's two corners shows the two it has.
QString HPFilterText(const devices::TKVAmplStatusStruc& AStruc)
{
    QStringList parts;
    // The record holds the corners as integers in thousandths, so 1500 is shown as 1.5 with three
    // decimals. Three decimals keep every stored step, which RestoreModules relies on to get the
    // same integer back.
    for (int i = 0; i < std::min<int>(AStruc.NoOfCustHPFilters, int(AStruc.CustHPFilters.size())); ++i)
        parts << core::FloatToStrF(double(AStruc.CustHPFilters[std::size_t(i)]) / 1000.0, core::ffFixed, 8, 3);
    return parts.join(QLatin1Char(':'));
}

} // namespace

// Maps a module index to its live status record, or to null when there is no slave, when its
// amplifier module is not a TKVAmplModule, or when the index has no entry. Callers have to test
// the result before using it.
amplifiers::TKVAmplStatus* TRuvaREDDeviceConfigurator::AmplStatus(std::int32_t AIndex) const
{
    auto* bus = FSlave ? dynamic_cast<amplifiers::TKVAmplModule*>(FSlave->AmplModule()) : nullptr;
    if (!bus || AIndex < 0)
        return nullptr;
    // Indices 0 to 7 address the master list, which may be shorter than eight entries.
    if (AIndex < 8) {
        const auto& list = bus->MasterAmplList();
        return std::size_t(AIndex) < list.size() ? list[std::size_t(AIndex)] : nullptr;
    }
    // Every index from 8 up yields this one record; the upper limit is not checked here but by
    // IsValidModuleIndex in the getters and setters, or by the loop bounds in load, restore and
    // commit.
    return bus->AOExt();
}

// An index outside the marks reads as unchanged, so CommitModules can ask for any index and may
// touch the mark directly once this returns true.
bool TRuvaREDDeviceConfigurator::ModuleChange(int AItem, std::int32_t AIndex) const
{
    const std::vector<bool>& marks = FModuleChanges[std::size_t(AItem)];
    return AIndex >= 0 && std::size_t(AIndex) < marks.size() && marks[std::size_t(AIndex)];
}

// The marks get their size in LoadModules; an index beyond it is ignored, and then the unsaved
// flag is not raised either.
void TRuvaREDDeviceConfigurator::SetModuleChange(int AItem, std::int32_t AIndex, bool AValue)
{
    std::vector<bool>& marks = FModuleChanges[std::size_t(AItem)];
    if (AIndex < 0 || std::size_t(AIndex) >= marks.size())
        return;
    marks[std::size_t(AIndex)] = AValue;
    // Clearing a mark leaves the unsaved flag alone, since other items or modules may still have
    // changes pending.
    if (AValue)
        SetHasUnsavedChanges(true);
}

// A status record can exist for a slot without a module; a module type of zero tells the two
// apart. CommitModules uses this to leave such slots unwritten.
bool TRuvaREDDeviceConfigurator::GetModuleDetected(std::int32_t AIndex) const
{
    amplifiers::TKVAmplStatus* status = IsValidModuleIndex(AIndex) ? AmplStatus(AIndex) : nullptr;
    return status && status->ModuleType() != 0;
}

QString TRuvaREDDeviceConfigurator::GetModuleName(std::int32_t AIndex) const
{
    amplifiers::TKVAmplStatus* status = IsValidModuleIndex(AIndex) ? AmplStatus(AIndex) : nullptr;
    return status ? status->GetDisplayName(false, false) : QString();
}

// Puts the front version in brackets after the name, the same layout as the entries of
// CreateModuleConnectorsDict, which SetModuleConnector compares as whole texts.
QString TRuvaREDDeviceConfigurator::GetModuleConnector(std::int32_t AIndex) const
{
    amplifiers::TKVAmplStatus* status = IsValidModuleIndex(AIndex) ? AmplStatus(AIndex) : nullptr;
    return status ? status->GetConnectorName() + QStringLiteral(" [") + QString::number(status->HWFrontVersion()) + QLatin1Char(']')
                  : QString();
}

QString TRuvaREDDeviceConfigurator::GetModuleSerialNumber(std::int32_t AIndex) const
{
    amplifiers::TKVAmplStatus* status = IsValidModuleIndex(AIndex) ? AmplStatus(AIndex) : nullptr;
    return status ? status->SerialNumber() : QString();
}

// Without a status record the date is 0, the same value LoadModules puts in slots it cannot read.
core::TDateTime TRuvaREDDeviceConfigurator::GetModuleCalDate(std::int32_t AIndex) const
{
    amplifiers::TKVAmplStatus* status = IsValidModuleIndex(AIndex) ? AmplStatus(AIndex) : nullptr;
    return status ? status->CalDate() : 0;
}

QString TRuvaREDDeviceConfigurator::GetModuleHWVersion(std::int32_t AIndex) const
{
    amplifiers::TKVAmplStatus* status = IsValidModuleIndex(AIndex) ? AmplStatus(AIndex) : nullptr;
    return status ? status->HWVersion() : QString();
}

QString TRuvaREDDeviceConfigurator::GetModuleFWVersion(std::int32_t AIndex) const
{
    amplifiers::TKVAmplStatus* status = IsValidModuleIndex(AIndex) ? AmplStatus(AIndex) : nullptr;
    return status ? status->FWVersion() : QString();
}

bool TRuvaREDDeviceConfigurator::GetModuleSupportsShunts(std::int32_t AIndex) const
{
    amplifiers::TKVAmplStatus* status = IsValidModuleIndex(AIndex) ? AmplStatus(AIndex) : nullptr;
    return status && status->SupportsShunts();
}
bool TRuvaREDDeviceConfigurator::GetModuleSupportsBridgeResistance(std::int32_t AIndex) const
{
    amplifiers::TKVAmplStatus* status = IsValidModuleIndex(AIndex) ? AmplStatus(AIndex) : nullptr;
    return status && status->SupportsCustomBrOhms();
}
bool TRuvaREDDeviceConfigurator::GetModuleSupportsHPFilter(std::int32_t AIndex) const
{
    amplifiers::TKVAmplStatus* status = IsValidModuleIndex(AIndex) ? AmplStatus(AIndex) : nullptr;
    return status && status->SupportsCustomHPFilters();
}

// Reads the live record rather than the loaded copy, so a value set by SetModuleShunt shows up
// here before it is committed.
QString TRuvaREDDeviceConfigurator::GetModuleShunt(std::int32_t AIndex) const
{
    amplifiers::TKVAmplStatus* status = IsValidModuleIndex(AIndex) ? AmplStatus(AIndex) : nullptr;
    return status ? ShuntText(*status->AmplStrucPtr()) : QString();
}
QString TRuvaREDDeviceConfigurator::GetModuleBridgeResistance(std::int32_t AIndex) const
{
    amplifiers::TKVAmplStatus* status = IsValidModuleIndex(AIndex) ? AmplStatus(AIndex) : nullptr;
    return status ? BridgeText(*status->AmplStrucPtr()) : QString();
}
QString TRuvaREDDeviceConfigurator::GetModuleHPFilter(std::int32_t AIndex) const
{
    amplifiers::TKVAmplStatus* status = IsValidModuleIndex(AIndex) ? AmplStatus(AIndex) : nullptr;
    return status ? HPFilterText(*status->AmplStrucPtr()) : QString();
}

bool TRuvaREDDeviceConfigurator::ValidateModuleHWVersion(const QString& AHWVersion) const { return IsIntegerVersion(AHWVersion, 4); }

// The full 32-bit range means that only the integer form and the count of at most three parts are
// tested. An empty text is valid and stands for no shunts.
bool TRuvaREDDeviceConfigurator::ValidateModuleShunt(const QString& AShunt) const
{
    const QStringList parts = ValueParts(AShunt);
    return parts.size() <= 3 && AllIntegers(parts, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max());
}

// Tests form and count only; SetModuleBridgeResistance adds the narrower range that the record can
// hold.
bool TRuvaREDDeviceConfigurator::ValidateModuleBridgeResistance(const QString& ABridgeResistance) const
{
    const QStringList parts = ValueParts(ABridgeResistance);
    return parts.size() <= 2 && AllIntegers(parts, std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max());
}

// Takes up to two decimal numbers. Whether they still fit once scaled to thousandths is tested in
// SetModuleHPFilter.
bool TRuvaREDDeviceConfigurator::ValidateModuleHPFilter(const QString& AHPFilter) const
{
    const QStringList parts = ValueParts(AHPFilter);
    if (parts.size() > 2)
        return false;
    for (const QString& part : parts) {
        double value = 0;
        if (!core::TryStrToFloat(part, value))
            return false;
    }
    return true;
}

// The module setters share one pattern: refuse bad input silently, change the live status record,
// then mark the item. The WriteEEPROM calls are left to CommitModules, and until then
// RestoreModules can put the loaded value back.
void TRuvaREDDeviceConfigurator::SetModuleSerialNumber(std::int32_t AIndex, const QString& ASerialNumber)
{
    amplifiers::TKVAmplStatus* status = IsValidModuleIndex(AIndex) ? AmplStatus(AIndex) : nullptr;
    // The module keeps 16 hexadecimal digits at most.
    if (!status || !ValidateSerialNumber(ASerialNumber) || ASerialNumber.size() > 16)
        return;
    status->SetSerialNumber(ASerialNumber);
    SetModuleChange(mcSerialNumber, AIndex, true);
}

void TRuvaREDDeviceConfigurator::SetModuleCalDate(std::int32_t AIndex, core::TDateTime ACalDate)
{
    amplifiers::TKVAmplStatus* status = IsValidModuleIndex(AIndex) ? AmplStatus(AIndex) : nullptr;
    if (!status || !ValidateModuleCalDate(ACalDate))
        return;
    status->SetCalDate(ACalDate);
    SetModuleChange(mcCalDate, AIndex, true);
}

void TRuvaREDDeviceConfigurator::SetModuleHWVersion(std::int32_t AIndex, const QString& AHWVersion)
{
    amplifiers::TKVAmplStatus* status = IsValidModuleIndex(AIndex) ? AmplStatus(AIndex) : nullptr;
    // The version check is followed by a range check on each part: 255 is accepted and 256 is
    // refused, leaving the record as it was.
    if (!status || !ValidateModuleHWVersion(AHWVersion) || !AllIntegers(SplitParts(AHWVersion, QStringLiteral(".")), 0, 255))
        return;
    status->SetHWVersion(AHWVersion);
    SetModuleChange(mcHWVersion, AIndex, true);
}

void TRuvaREDDeviceConfigurator::SetModuleShunt(std::int32_t AIndex, const QString& AShunt)
{
    amplifiers::TKVAmplStatus* status = IsValidModuleIndex(AIndex) ? AmplStatus(AIndex) : nullptr;
    if (!status || !ValidateModuleShunt(AShunt))
        return;
    const QStringList parts = ValueParts(AShunt);
    devices::TKVAmplStatusStruc& struc = *status->AmplStrucPtr();
    // The count decides how many entries are valid. Going from three shunts to "100:350" sets it
    // to 2 and leaves the old third entry in the array, where ShuntText no longer reads it. An
    // empty text sets it to 0 and is still marked as a change.
    struc.NoOfIntShunts = std::uint8_t(parts.size());
    for (int i = 0; i < parts.size(); ++i)
        struc.IntShunts[std::size_t(i)] = float(core::StrToInt(parts[i]));
    SetModuleChange(mcShunt, AIndex, true);
}

void TRuvaREDDeviceConfigurator::SetModuleBridgeResistance(std::int32_t AIndex, const QString& ABridgeResistance)
{
    amplifiers::TKVAmplStatus* status = IsValidModuleIndex(AIndex) ? AmplStatus(AIndex) : nullptr;
    if (!status || !ValidateModuleBridgeResistance(ABridgeResistance))
        return;
    const QStringList parts = ValueParts(ABridgeResistance);
    // The record keeps each resistance as a 16-bit integer, so this range check has to come before
    // the cast below. For "350:40000" the second part is too large and neither value is stored.
    if (!AllIntegers(parts, -32768, 32767))
        return;
    devices::TKVAmplStatusStruc& struc = *status->AmplStrucPtr();
    struc.NoOfBrOhms = std::uint8_t(parts.size());
    for (int i = 0; i < parts.size(); ++i)
        struc.BROhms[std::size_t(i)] = std::int16_t(core::StrToInt(parts[i]));
    SetModuleChange(mcBridgeResistance, AIndex, true);
}

void TRuvaREDDeviceConfigurator::SetModuleHPFilter(std::int32_t AIndex, const QString& AHPFilter)
{
    amplifiers::TKVAmplStatus* status = IsValidModuleIndex(AIndex) ? AmplStatus(AIndex) : nullptr;
    if (!status || !ValidateModuleHPFilter(AHPFilter))
        return;
    const QStringList parts = ValueParts(AHPFilter);
    // Values are collected here first, so that a second part out of range leaves the record
    // untouched instead of half updated. Two slots suffice because the validation above refuses
    // more than two parts.
    std::array<std::int32_t, 2> values{};
    for (int i = 0; i < parts.size(); ++i) {
        double value = 0;
        // The result needs no test, as ValidateModuleHPFilter has just parsed the same parts.
        core::TryStrToFloat(parts[i], value);
        const double thousandfold = std::nearbyint(value * 1000.0); // halves to the even neighbour
        // Written as a negated "inside the range" test so that NaN, for which both comparisons are
        // false, is refused too. An entry of 3000000 scales to 3000000000, above the limit of
        // 2147483647, and is refused before the cast could overflow.
        if (!(thousandfold >= double(std::numeric_limits<std::int32_t>::min()) &&
              thousandfold <= double(std::numeric_limits<std::int32_t>::max())))
            return;
        values[std::size_t(i)] = std::int32_t(thousandfold);
    }
    devices::TKVAmplStatusStruc& struc = *status->AmplStrucPtr();
    struc.NoOfCustHPFilters = std::uint8_t(parts.size());
    for (int i = 0; i < parts.size(); ++i)
        struc.CustHPFilters[std::size_t(i)] = values[std::size_t(i)];
    SetModuleChange(mcHPFilter, AIndex, true);
}

// Adds the fronts of the table row matching the module's type to the base class's dictionary,
// keyed by front version. Without a status record, or for a type not in the table, the base
// entries are returned alone.
TCodeNameDict TRuvaREDDeviceConfigurator::CreateModuleConnectorsDict(std::int32_t AIndex) const
{
    TCodeNameDict dict = TKVInterfaceSlaveConfigurator::CreateModuleConnectorsDict(AIndex);
    amplifiers::TKVAmplStatus* status = IsValidModuleIndex(AIndex) ? AmplStatus(AIndex) : nullptr;
    if (!status)
        return dict;
    const std::uint8_t type = status->ModuleType();
    for (const TConnectorRow& row : KConnectorTable) {
        if (row.ModuleType != type)
            continue;
        // The front number in brackets keeps texts distinct where a row repeats a code: type 42
        // has code 2 at fronts 0 and 13, which end in "[0]" and "[13]". Gaps are skipped without
        // shifting the numbers after them.
        for (int front = 0; front < row.Count; ++front)
            if (row.Codes[front] >= 0)
                dict.insert(front, devices::GetConnectorTypeName(row.Codes[front], -1) + QStringLiteral(" [") +
                                       QString::number(front) + QLatin1Char(']'));
    }
    return dict;
}

// The connector is not an item of its own but the fourth part of the hardware version. The text is
// looked up backwards in the dictionary to find its front version; a text that is not listed
// changes nothing.
void TRuvaREDDeviceConfigurator::SetModuleConnector(std::int32_t AIndex, const QString& AConnector)
{
    if (!IsValidModuleIndex(AIndex))
        return;
    const TCodeNameDict dict = CreateModuleConnectorsDict(AIndex);
    for (auto it = dict.cbegin(); it != dict.cend(); ++it) {
        if (it.value() != AConnector)
            continue;
        QStringList parts = SplitParts(GetModuleHWVersion(AIndex), QStringLiteral("."));
        if (parts.size() == 4) {
            parts[3] = QString::number(it.key());
            SetModuleHWVersion(AIndex, parts.join(QLatin1Char('.')));
        }
        return;
    }
}

// ---- load, restore, commit

void TRuvaREDDeviceConfigurator::ApplyModuleItem(amplifiers::TKVAmplStatus& AStatus, int AItem, std::size_t AIndex)
{
    // Puts one loaded value back into the live record, bypassing the setters so that no change is
    // marked and the unsaved flag stays as it is.
    devices::TKVAmplStatusStruc& struc = *AStatus.AmplStrucPtr();
    switch (AItem) {
    case mcSerialNumber:
        // An empty loaded serial number is restored by zeroing both number fields directly,
        // without passing an empty text to SetSerialNumber.
        if (FModuleSerialNumber[AIndex].isEmpty()) {
            struc.SerialNumber1 = 0;
            struc.SerialNumber2 = 0;
        } else {
            AStatus.SetSerialNumber(FModuleSerialNumber[AIndex]);
        }
        break;
    case mcCalDate:
        AStatus.SetCalDate(FModuleCalDate[AIndex]);
        break;
    case mcHWVersion:
        AStatus.SetHWVersion(FModuleHWVersion[AIndex]);
        break;
    case mcShunt: {
        // Parsed as floating point, unlike in SetModuleShunt: the loaded text comes from the
        // record's float values, which need not be whole numbers.
        const QStringList parts = ValueParts(FModuleShunt[AIndex]);
        struc.NoOfIntShunts = std::uint8_t(parts.size());
        for (int i = 0; i < parts.size() && i < 3; ++i) {
            double value = 0;
            core::TryStrToFloat(parts[i], value);
            struc.IntShunts[std::size_t(i)] = float(value);
        }
        break;
    }
    case mcBridgeResistance: {
        const QStringList parts = ValueParts(FModuleBridgeResistance[AIndex]);
        struc.NoOfBrOhms = std::uint8_t(parts.size());
        for (int i = 0; i < parts.size() && i < 2; ++i)
            struc.BROhms[std::size_t(i)] = std::int16_t(core::StrToIntDef(parts[i], 0));
        break;
    }
    case mcHPFilter: {
        const QStringList parts = ValueParts(FModuleHPFilter[AIndex]);
        struc.NoOfCustHPFilters = std::uint8_t(parts.size());
        for (int i = 0; i < parts.size() && i < 2; ++i) {
            double value = 0;
            core::TryStrToFloat(parts[i], value);
            // Rounding is needed to regain the stored integer: 1001 was loaded as 1.001, and 1.001
            // times 1000 falls just below 1001 in binary, so a plain cast would give 1000.
            struc.CustHPFilters[std::size_t(i)] = std::int32_t(std::nearbyint(value * 1000.0));
        }
        break;
    }
    default:
        break;
    }
}

// Undoes only the marked items, so values that were never edited keep what the live record holds
// now. The marks themselves are not cleared here.
void TRuvaREDDeviceConfigurator::RestoreModules()
{
    for (int item = 0; item < mcCount; ++item) {
        const std::vector<bool>& marks = FModuleChanges[std::size_t(item)];
        // LoadModules sizes all the loaded lists alike, so the length of the serial number list
        // stands for every one of them.
        for (std::size_t i = 0; i < marks.size() && i < FModuleSerialNumber.size(); ++i)
            if (marks[i])
                if (amplifiers::TKVAmplStatus* status = AmplStatus(std::int32_t(i)))
                    ApplyModuleItem(*status, item, i);
    }
}

// Takes the copy that RestoreModules falls back on and drops all change marks. Marks and value
// lists get the same length, so one module index is valid in each of them.
void TRuvaREDDeviceConfigurator::LoadModules()
{
    // A negative module count is treated as none, since the conversion to an unsigned size would
    // otherwise ask for a huge list.
    const std::size_t count = std::size_t(std::max(GetMaxNumberOfModules(), 0));
    for (std::vector<bool>& marks : FModuleChanges)
        marks.assign(count, false);
    FModuleSerialNumber.assign(count, QString());
    FModuleCalDate.assign(count, 0);
    FModuleHWVersion.assign(count, QString());
    FModuleShunt.assign(count, QString());
    FModuleBridgeResistance.assign(count, QString());
    FModuleHPFilter.assign(count, QString());
    for (std::size_t i = 0; i < count; ++i) {
        amplifiers::TKVAmplStatus* status = AmplStatus(std::int32_t(i));
        // Slots without a record keep the empty texts and zero date assigned above.
        if (!status)
            continue;
        FModuleSerialNumber[i] = status->SerialNumber();
        FModuleCalDate[i] = status->CalDate();
        FModuleHWVersion[i] = status->HWVersion();
        FModuleShunt[i] = ShuntText(*status->AmplStrucPtr());
        FModuleBridgeResistance[i] = BridgeText(*status->AmplStrucPtr());
        FModuleHPFilter[i] = HPFilterText(*status->AmplStrucPtr());
    }
}

// Writes the marked items of each detected module and appends one message per failure to AList.
// One failure does not stop the remaining items or modules.
void TRuvaREDDeviceConfigurator::CommitModules(QStringList& AList)
{
    const std::int32_t count = GetMaxNumberOfModules();
    for (std::int32_t i = 0; i < count; ++i) {
        amplifiers::TKVAmplStatus* status = AmplStatus(i);
        if (!status || !GetModuleDetected(i) || FReadOnly)
            continue;
        // Identifies the module by its zero-based index and serial number, so a message ends, for
        // example, in "module 2, 1A2B".
        const QString suffix = QString::number(i) + QStringLiteral(", ") + status->SerialNumber();
        auto item = [&](int AItem, const char* AMessage, const auto& AWrite) {
            if (!ModuleChange(AItem, i))
                return;
            // Zero means the write succeeded. On any other result the mark stays set, so the next
            // commit tries that item again.
            if (AWrite() == 0)
                FModuleChanges[std::size_t(AItem)][std::size_t(i)] = false;
            else
                AList << QString::fromLatin1(AMessage) + suffix;
        };
        item(mcSerialNumber, "ERROR: Failed to write serial number for module ", [status] { return status->WriteEEPROM_SerialNumber(); });
        // A changed calibration date also sets the calibration manufacturer id to 1 and writes it
        // ahead of the date.
        item(mcCalDate, "ERROR: Failed to write calibration date for module ", [status] {
            status->SetCalManufacturerID(1);
            status->WriteEEPROM_CalManufacturerID();
            return status->WriteEEPROM_CalDate();
        });
        item(mcHWVersion, "ERROR: Failed to write hardware version for module ", [status] { return status->WriteEEPROM_HWVersion(); });
        item(mcShunt, "ERROR: Failed to write shunt values for module ", [status] { return status->WriteEEPROM_IntShunt(); });
        item(mcBridgeResistance, "ERROR: Failed to write bridge resistance values for module ",
             [status] { return status->WriteEEPROM_BrOhms(); });
        item(mcHPFilter, "ERROR: Failed to write HP filter values for module ",
             [status] { return status->WriteEEPROM_CustomHPFilters(); });
    }
}

} // namespace velmora::configurators
