/*
 * Keeps an editable copy of a network unit's identity data, option flags and per-module data, and
 * writes edited items back through the unit's TDeviceInfoTool. Initialize binds the unit,
 * DiscardChanges copies its values into the pending fields and sizes the per-module vectors,
 * setters change a pending field and mark it, and CommitChanges writes what is marked, regenerates
 * the system XML and reloads. The marks, not a comparison with the old value, select what is
 * written. DiscardChanges has to run on a bound unit before module setters take effect, since they
 * ignore an index beyond the vectors' size.
 */
#include "configurators/MaroRTDeviceConfiguratorUnit.h"

#include "network/KVRTLinuxClient.h"
#include "network/KVRTUnitUnderTest.h"
#include "network/ModuleDefinitions.h"

#include <algorithm>

namespace velmora::configurators {

namespace {

// Codes have to fit in eight bits: SetSubType refuses anything above 0xFF and the pending value is
// a std::uint8_t. 200 fits, 256 could be listed but never selected.
constexpr struct {
    std::int32_t Code;
    const char* Name;
} KNetworkSubTypes[] = {
    {0, "ORBEN-VOV"},   {1, "ORBEN-VOV-PWR"}, {2, "ORBEN-VOV-RACK"}, {100, "PELMIR-X"},   {101, "ORBEN-X"}, {102, "PELMIR-Xr"},
    {103, "ORBEN-Xr"}, {104, "GRENWIT-XMS"},  {105, "GRENWIT-XMD"},  {106, "TAVREN-X"}, {200, "GRENWIT"},
};

// Yields null both for a null unit and for a unit whose properties are of another class, so
// callers need a single null test to cover both.
network::TKVRTUnitUnderTestProperties* RTProperties(network::TKVRTUnitUnderTest* AUnit)
{
    return AUnit ? dynamic_cast<network::TKVRTUnitUnderTestProperties*>(&AUnit->Properties()) : nullptr;
}

// Folding the condition into the call lets the text builders below list their words one per line,
// in display order, without tracking whether a separator is due.
void AddWord(QString& AText, bool ACondition, const char* AWord)
{
    if (ACondition)
        AText = devices::TUnitUnderTestProperties::AddOption(AText, QString::fromLatin1(AWord), QStringLiteral(", "));
}

// The first code whose text equals AText.
bool FindCode(const TCodeNameDict& ADict, const QString& AText, std::int32_t& ACode)
{
    for (auto it = ADict.cbegin(); it != ADict.cend(); ++it)
        if (it.value() == AText) {
            ACode = it.key();
            return true;
        }
    // On a miss ACode keeps the caller's value, so the result has to be tested before the code is
    // used; 0 can be a real code.
    return false;
}

} // namespace

// A null unit is unsupported too, because dynamic_cast of a null pointer gives null.
bool TMaroRTDeviceConfigurator::Supports(devices::TUnitUnderTest* AUUT)
{
    return dynamic_cast<network::TKVRTUnitUnderTest*>(AUUT) != nullptr;
}

TDeviceFrameClass TMaroRTDeviceConfigurator::GetDeviceFrameClass() { return RegisteredDeviceFrameClass(QStringLiteral("TMaroRTDeviceConfigurator")); }

// FRTUUT is the same unit as the base class handles, kept under its concrete type so the other
// methods need no cast. While it is null, DiscardChanges can only produce the blank state.
bool TMaroRTDeviceConfigurator::Initialize(devices::TUnitUnderTest* AUUT)
{
    const bool supported = TDeviceConfigurator::Initialize(AUUT);
    if (supported)
        FRTUUT = dynamic_cast<network::TKVRTUnitUnderTest*>(AUUT);
    return supported;
}

// This count sizes every per-module vector and bounds the module loops in DiscardChanges and
// CommitChanges. A unit reporting 12 gives 8, one reporting -1 gives 0, and no bound unit gives 0.
std::int32_t TMaroRTDeviceConfigurator::GetMaxNumberOfModules() const
{
    return FRTUUT ? std::clamp(FRTUUT->MaxModulesCount(), 0, 8) : 0;
}

bool TMaroRTDeviceConfigurator::SupportsModules(devices::TUnitUnderTest* AUUT) const { return AUUT && AUUT->SupportsAmplifiers(); }
bool TMaroRTDeviceConfigurator::SupportsSystemSerialNumber(devices::TUnitUnderTest*) const { return true; }
bool TMaroRTDeviceConfigurator::SupportsNumberOfModules(devices::TUnitUnderTest* AUUT) const
{
    return AUUT && AUUT->UnitUnderTestType() == devices::ddtOrbenVOV;
}
// The argument is ignored: the answer depends on the bound unit alone, so GetDeviceSubTypes lists
// nothing until a unit is bound, whatever it is passed.
bool TMaroRTDeviceConfigurator::SupportsSubType(devices::TUnitUnderTest*) const { return FUUT != nullptr; }
// Also answers for the bound unit and not for the argument. DiscardChanges uses it to decide
// whether the pulse width may be read.
bool TMaroRTDeviceConfigurator::SupportsVCXOAndCalDate(devices::TUnitUnderTest*) const
{
    network::TKVRTUnitUnderTestProperties* props = RTProperties(FRTUUT);
    return props && props->SupportsVCXOPulseWidth();
}
bool TMaroRTDeviceConfigurator::SupportsMaxSampleRate(devices::TUnitUnderTest* AUUT) const
{
    return AUUT && AUUT->Properties().SupportsMaxSampleRate();
}

void TMaroRTDeviceConfigurator::GetDeviceSubTypes(devices::TUnitUnderTest* AUUT, TCodeNameDict& ADict) const
{
    if (!SupportsSubType(AUUT))
        return;
    for (const auto& subType : KNetworkSubTypes)
        ADict.insert(subType.Code, QString::fromLatin1(subType.Name));
}

bool TMaroRTDeviceConfigurator::ValidateHWVersion(const QString& AInHWVersion) const { return IsIntegerVersion(AInHWVersion, 4); }
bool TMaroRTDeviceConfigurator::ValidateModuleHWVersion(const QString& AHWVersion) const { return IsIntegerVersion(AHWVersion, 4); }

// Setting a mark also raises the unsaved state, but clearing one leaves that state alone, because
// other items may still be pending. AItem indexes the array unchecked and must be one of the rd
// item constants.
void TMaroRTDeviceConfigurator::SetDeviceChange(int AItem, bool AValue)
{
    FDeviceChanges[std::size_t(AItem)] = AValue;
    if (AValue)
        SetHasUnsavedChanges(true);
}

// An index outside the vector is dropped without effect. The negative test comes before the cast
// because -1 would turn into a huge unsigned value. As with device items, clearing a mark does not
// lower the unsaved state.
void TMaroRTDeviceConfigurator::SetModuleChange(int AItem, std::int32_t AIndex, bool AValue)
{
    std::vector<bool>& marks = FModuleChanges[std::size_t(AItem)];
    if (AIndex < 0 || std::size_t(AIndex) >= marks.size())
        return;
    marks[std::size_t(AIndex)] = AValue;
    if (AValue)
        SetHasUnsavedChanges(true);
}

// Out-of-range indexes count as unchanged, so callers may ask about slots that do not exist.
bool TMaroRTDeviceConfigurator::ModuleChange(int AItem, std::int32_t AIndex) const
{
    const std::vector<bool>& marks = FModuleChanges[std::size_t(AItem)];
    return AIndex >= 0 && std::size_t(AIndex) < marks.size() && marks[std::size_t(AIndex)];
}

// ---- device items

void TMaroRTDeviceConfigurator::SetHWVersion(const QString& AValue)
{
    // A value that fails validation is dropped silently: the earlier pending value and its mark
    // both stay as they were. The serial number setters follow the same rule.
    if (!ValidateHWVersion(AValue))
        return;
    FHWVersion = AValue;
    SetDeviceChange(rdHWVersion, true);
}
void TMaroRTDeviceConfigurator::SetSerialNumber(const QString& AValue)
{
    if (!ValidateSerialNumber(AValue))
        return;
    FSerialNumber = AValue;
    SetDeviceChange(rdSerialNumber, true);
}
void TMaroRTDeviceConfigurator::SetSystemSerialNumber(const QString& AValue)
{
    if (!ValidateSerialNumber(AValue))
        return;
    FSystemSerialNumber = AValue;
    SetDeviceChange(rdSystemSerialNumber, true);
}
void TMaroRTDeviceConfigurator::SetAdjDate(core::TDateTime AValue)
{
    FAdjDate = AValue;
    SetDeviceChange(rdAdjDate, true);
}
void TMaroRTDeviceConfigurator::SetCalDate(core::TDateTime AValue)
{
    FCalDate = AValue;
    SetDeviceChange(rdCalDate, true);
}
void TMaroRTDeviceConfigurator::SetNumberOfModules(std::uint8_t AValue)
{
    FNumberOfModules = AValue;
    SetDeviceChange(rdNumberOfModules, true);
}
void TMaroRTDeviceConfigurator::SetVCXO(std::uint64_t AValue)
{
    // Refused instead of narrowed: 0x100000000 would otherwise be stored as 0 and written to the
    // device as if it had been entered.
    if (AValue > 0xFFFFFFFFull)
        return;
    FVCXO = std::uint32_t(AValue);
    SetDeviceChange(rdVCXO, true);
}
void TMaroRTDeviceConfigurator::SetSubType(std::uint16_t AValue)
{
    // The same guard against narrowing: 256 would become 0, which is itself a listed sub type.
    if (AValue > 0xFF)
        return;
    FSubType = std::uint8_t(AValue);
    SetDeviceChange(rdSubType, true);
}
void TMaroRTDeviceConfigurator::SetStructKey(std::uint32_t AValue)
{
    FStructKey = AValue;
    SetDeviceChange(rdStructKey, true);
}
void TMaroRTDeviceConfigurator::SetStructVersion(std::uint32_t AValue)
{
    FStructVersion = AValue;
    SetDeviceChange(rdStructVersion, true);
}
// The sample rate has no mark of its own. It shares rdFlags, so CommitChanges handles the rate and
// the flags mask in one step even if only one of them was edited.
void TMaroRTDeviceConfigurator::SetMaxSampleRate(std::uint64_t AValue)
{
    FMaxSampleRate = AValue;
    SetDeviceChange(rdFlags, true);
}

// Marks rdFlags even if the flag already had this value; all flags share that one mark because
// they are written as a single mask.
void TMaroRTDeviceConfigurator::SetFlag(TFlag AFlag, bool AValue)
{
    FFlags[std::size_t(AFlag)] = AValue;
    SetDeviceChange(rdFlags, true);
}
void TMaroRTDeviceConfigurator::SetIsFanless(bool AValue) { SetFlag(fgFanless, AValue); }
// Waterproof implies rugged, so switching it on switches rugged on as well. Switching it off
// leaves rugged as it is, since a rugged unit need not be waterproof.
void TMaroRTDeviceConfigurator::SetIsWaterproof(bool AValue)
{
    SetFlag(fgWaterproof, AValue);
    if (AValue)
        SetFlag(fgRugged, true);
}
// Together with SetIsHighIsolated this keeps the rule that high isolation implies isolation. From
// both set, clearing isolated here clears both.
void TMaroRTDeviceConfigurator::SetIsIsolated(bool AValue)
{
    SetFlag(fgIsolated, AValue);
    if (!AValue)
        SetFlag(fgHighIsolated, false);
}
// From both clear, setting high isolation sets both. The nested call cannot undo the flag set just
// above it, because SetIsIsolated touches the high flag only when passed false. Clearing high
// isolation leaves plain isolation on.
void TMaroRTDeviceConfigurator::SetIsHighIsolated(bool AValue)
{
    SetFlag(fgHighIsolated, AValue);
    if (AValue)
        SetIsIsolated(true);
}
void TMaroRTDeviceConfigurator::SetIsExplosionProof(bool AValue) { SetFlag(fgExplosionProof, AValue); }
void TMaroRTDeviceConfigurator::SetIsDemo(bool AValue) { SetFlag(fgDemo, AValue); }
void TMaroRTDeviceConfigurator::SetHasExtendedWarranty(bool AValue) { SetFlag(fgWarranty, AValue); }
void TMaroRTDeviceConfigurator::SetIsRugged(bool AValue) { SetFlag(fgRugged, AValue); }
void TMaroRTDeviceConfigurator::SetIsRack(bool AValue) { SetFlag(fgRack, AValue); }
void TMaroRTDeviceConfigurator::SetHasGPS(bool AValue) { SetFlag(fgGPS, AValue); }

// ---- module items

network::TKVRTUnitUnderTestModule* TMaroRTDeviceConfigurator::UnitModule(std::int32_t AIndex) const
{
    // The index has to be valid for the configurator and also below the number of modules the unit
    // really has, which can be smaller. Null is also returned for a module of another class, so
    // every caller tests the result.
    if (!FRTUUT || !IsValidModuleIndex(AIndex) || AIndex >= FRTUUT->Modules().Count())
        return nullptr;
    return dynamic_cast<network::TKVRTUnitUnderTestModule*>(FRTUUT->Modules().GetModule(AIndex));
}

// A module can exist and still not be valid. CommitChanges applies the same test and skips such
// modules.
bool TMaroRTDeviceConfigurator::GetModuleDetected(std::int32_t AIndex) const
{
    network::TKVRTUnitUnderTestModule* module = UnitModule(AIndex);
    return module && module->IsValid();
}
QString TMaroRTDeviceConfigurator::GetModuleName(std::int32_t AIndex) const
{
    network::TKVRTUnitUnderTestModule* module = UnitModule(AIndex);
    return module ? module->ModuleName() : QString();
}
QString TMaroRTDeviceConfigurator::GetModuleFWVersion(std::int32_t AIndex) const
{
    network::TKVRTUnitUnderTestModule* module = UnitModule(AIndex);
    return module ? module->FWVersion() : QString();
}

QString TMaroRTDeviceConfigurator::GetModuleConnector(std::int32_t AIndex) const
{
    network::TKVRTUnitUnderTestModule* module = UnitModule(AIndex);
    // The module can exist while the pending vector is still too short, so both are checked before
    // the subscript.
    if (!module || std::size_t(AIndex) >= FModuleConnectorType.size())
        return {};
    // The unit's own module id chooses the set of names, while the code looked up is the pending
    // one, so an edited connector shows at once. A code absent from the definitions reads as
    // "Unknown".
    const auto dict = FRTUUT->ModuleDefinitions().CreateConnectorTypeDict(module->ModuleId());
    const auto it = dict.find(FModuleConnectorType[std::size_t(AIndex)]);
    return it == dict.end() ? QStringLiteral("Unknown") : it->second;
}

QString TMaroRTDeviceConfigurator::GetModuleHWCapabilities(std::int32_t AIndex) const
{
    network::TKVRTUnitUnderTestModule* module = UnitModule(AIndex);
    if (!module || std::size_t(AIndex) >= FModuleHWCapabilities.size())
        return {};
    // Works like GetModuleConnector: the names belong to the unit's module id, the code is the
    // pending one.
    const auto dict = FRTUUT->ModuleDefinitions().CreateHWCapabilitiesDict(module->ModuleId());
    const auto it = dict.find(FModuleHWCapabilities[std::size_t(AIndex)]);
    return it == dict.end() ? QStringLiteral("Unknown") : it->second;
}

// Supplies both the choices to show and the table SetModuleConnector uses to turn a chosen text
// back into a code, so a text missing here cannot be set.
TCodeNameDict TMaroRTDeviceConfigurator::CreateModuleConnectorsDict(std::int32_t AIndex) const
{
    TCodeNameDict dict = TDeviceConfigurator::CreateModuleConnectorsDict(AIndex);
    network::TKVRTUnitUnderTestModule* module = UnitModule(AIndex);
    if (!module)
        return dict;
    for (const auto& [code, name] : FRTUUT->ModuleDefinitions().CreateConnectorTypeDict(module->ModuleId()))
        dict.insert(code, name);
    // With no entry from the base class or the definitions, the module's present connector becomes
    // the sole choice, so the current value can still be shown and selected.
    if (dict.isEmpty())
        dict.insert(module->ConnectorType(), module->ConnectorName());
    return dict;
}

TCodeNameDict TMaroRTDeviceConfigurator::CreateModuleHWCapabilitiesDict(std::int32_t AIndex) const
{
    TCodeNameDict dict = TDeviceConfigurator::CreateModuleHWCapabilitiesDict(AIndex);
    network::TKVRTUnitUnderTestModule* module = UnitModule(AIndex);
    if (!module)
        return dict;
    for (const auto& [code, name] : FRTUUT->ModuleDefinitions().CreateHWCapabilitiesDict(module->ModuleId()))
        dict.insert(code, name);
    // The same fallback as for connectors, except that the module name serves as the label for the
    // present capability code.
    if (dict.isEmpty())
        dict.insert(module->HWCapabilities(), module->ModuleName());
    return dict;
}

// Name is pasted into both the getter and the field, so SerialNumber gives GetModuleSerialNumber
// reading FModuleSerialNumber; the two names have to stay in step. The size test covers a vector
// that has not been filled yet, and a bad index returns Default.
#define VELMORA_RT_MODULE_GET(Type, Name, Default)                                                                     \
    Type TMaroRTDeviceConfigurator::GetModule##Name(std::int32_t AIndex) const                                        \
    {                                                                                                                  \
        return IsValidModuleIndex(AIndex) && std::size_t(AIndex) < FModule##Name.size() ? FModule##Name[std::size_t(AIndex)] \
                                                                                         : Default;                    \
    }
VELMORA_RT_MODULE_GET(QString, SerialNumber, QString())
VELMORA_RT_MODULE_GET(core::TDateTime, CalDate, 0)
VELMORA_RT_MODULE_GET(QString, Id, QString())
VELMORA_RT_MODULE_GET(QString, HWVersion, QString())
#undef VELMORA_RT_MODULE_GET

void TMaroRTDeviceConfigurator::SetModuleSerialNumber(std::int32_t AIndex, const QString& ASerialNumber)
{
    // The index tests protect the subscript below, and a rejected serial number leaves both the
    // pending value and the mark untouched. The calibration date and hardware version setters are
    // built the same way.
    if (!IsValidModuleIndex(AIndex) || std::size_t(AIndex) >= FModuleSerialNumber.size() || !ValidateSerialNumber(ASerialNumber))
        return;
    FModuleSerialNumber[std::size_t(AIndex)] = ASerialNumber;
    SetModuleChange(rmSerialNumber, AIndex, true);
}

void TMaroRTDeviceConfigurator::SetModuleCalDate(std::int32_t AIndex, core::TDateTime ACalDate)
{
    if (!IsValidModuleIndex(AIndex) || std::size_t(AIndex) >= FModuleCalDate.size() || !ValidateModuleCalDate(ACalDate))
        return;
    FModuleCalDate[std::size_t(AIndex)] = ACalDate;
    SetModuleChange(rmCalDate, AIndex, true);
}

void TMaroRTDeviceConfigurator::SetModuleHWVersion(std::int32_t AIndex, const QString& AHWVersion)
{
    if (!IsValidModuleIndex(AIndex) || std::size_t(AIndex) >= FModuleHWVersion.size() || !ValidateModuleHWVersion(AHWVersion))
        return;
    FModuleHWVersion[std::size_t(AIndex)] = AHWVersion;
    SetModuleChange(rmHWVersion, AIndex, true);
}

void TMaroRTDeviceConfigurator::SetModuleConnector(std::int32_t AIndex, const QString& AConnector)
{
    if (!IsValidModuleIndex(AIndex) || std::size_t(AIndex) >= FModuleConnectorType.size())
        return;
    std::int32_t code = 0;
    // The text must match an offered name exactly, including case. An unknown text changes
    // nothing, so code is never stored with its initial 0 by accident.
    if (!FindCode(CreateModuleConnectorsDict(AIndex), AConnector, code))
        return;
    const std::size_t i = std::size_t(AIndex);
    FModuleConnectorType[i] = code;
    SetModuleChange(rmConnector, AIndex, true);
    QStringList parts = SplitParts(FModuleId[i], QStringLiteral("."));
    if (parts.size() == 4) {
        parts[3] = QString::number(code);
        FModuleId[i] = parts.join(QLatin1Char('.'));
        SetModuleChange(rmId, AIndex, true);
    }
}

void TMaroRTDeviceConfigurator::SetModuleHWCapabilities(std::int32_t AIndex, const QString& AHWCapabilities)
{
    if (!IsValidModuleIndex(AIndex) || std::size_t(AIndex) >= FModuleHWCapabilities.size())
        return;
    std::int32_t code = 0;
    if (!FindCode(CreateModuleHWCapabilitiesDict(AIndex), AHWCapabilities, code))
        return;
    const std::size_t i = std::size_t(AIndex);
    FModuleHWCapabilities[i] = code;
    SetModuleChange(rmHWCapabilities, AIndex, true);
    QStringList parts = SplitParts(FModuleId[i], QStringLiteral("."));
    if (parts.size() == 4) {
        parts[1] = QString::number(code);
        FModuleId[i] = parts.join(QLatin1Char('.'));
        SetModuleChange(rmId, AIndex, true);
    }
}

void TMaroRTDeviceConfigurator::SetModuleId(std::int32_t AIndex, const QString& AModuleId)
{
    network::TKVRTUnitUnderTestModule* module = UnitModule(AIndex);
    if (!module || std::size_t(AIndex) >= FModuleId.size())
        return;
    std::int32_t type = 0, hwCapabilities = 0, fwCapabilities = 0, connector = 0;
    // Only the hardware capabilities and the connector may differ from the installed module. An id
    // that does not parse, or that names another module type or other firmware capabilities, is
    // refused before anything is stored.
    if (!network::TModuleDefinitionHelper::ParseModuleId(AModuleId, type, hwCapabilities, fwCapabilities, connector) ||
        type != module->ModuleType() || fwCapabilities != module->FWCapabilities())
        return;
    const std::size_t i = std::size_t(AIndex);
    FModuleId[i] = AModuleId;
    SetModuleChange(rmId, AIndex, true);
    // CommitChanges has no write for the id itself, so codes that differ from the module's are
    // stored and marked as separate items here; without that the edit would not reach the device.
    if (module->HWCapabilities() != hwCapabilities) {
        FModuleHWCapabilities[i] = hwCapabilities;
        SetModuleChange(rmHWCapabilities, AIndex, true);
    }
    if (module->ConnectorType() != connector) {
        FModuleConnectorType[i] = connector;
        SetModuleChange(rmConnector, AIndex, true);
    }
}

// ---- load and commit

void TMaroRTDeviceConfigurator::DiscardChanges()
{
    // Marks and values are reset together, and every vector gets the same length, so one index
    // check against any of them holds for the rest. Slots that get no module below keep these
    // blank values.
    FDeviceChanges.fill(false);
    const std::size_t count = std::size_t(GetMaxNumberOfModules());
    for (std::vector<bool>& marks : FModuleChanges)
        marks.assign(count, false);
    FModuleConnectorType.assign(count, 0);
    FModuleId.assign(count, QString());
    FModuleSerialNumber.assign(count, QString());
    FModuleCalDate.assign(count, 0);
    FModuleHWVersion.assign(count, QString());
    FModuleHWCapabilities.assign(count, 0);
    network::TKVRTUnitUnderTestProperties* props = RTProperties(FRTUUT);
    // Without a usable network unit all pending data becomes blank, so nothing from a previously
    // loaded unit can be displayed or written.
    if (!FRTUUT || !props) {
        FHWVersion.clear();
        FSerialNumber.clear();
        FSystemSerialNumber.clear();
        FAdjDate = FCalDate = 0;
        FNumberOfModules = 0;
        FSubType = 0;
        FVCXO = 0;
        FFlags.fill(false);
        FLoadedFlags.fill(false);
        FFlagsMask = 0;
        FStructKey = FStructVersion = 0;
        FMaxSampleRate = 0;
        FHasUnsavedChanges = false;
        return;
    }
    FHWVersion = FRTUUT->HWVersion();
    FSerialNumber = FRTUUT->SerialNumber();
    FSystemSerialNumber = FRTUUT->SystemSerialNumber();
    FAdjDate = FRTUUT->AdjustmentDate();
    FCalDate = FRTUUT->CalibrationDate();
    // Capped before narrowing to eight bits: 300 modules give 255, where a plain cast would give
    // 44.
    FNumberOfModules = std::uint8_t(std::min(FRTUUT->Modules().Count(), 255));
    FSubType = std::uint8_t(FRTUUT->SubType());
    // The pulse width is read only where the unit supports it; otherwise the pending value is a
    // plain 0.
    FVCXO = SupportsVCXOAndCalDate(FUUT) ? std::uint32_t(props->VCXOPulseWidth()) : 0;
    // The raw mask is kept next to the decoded flags because CommitChanges uses it as the starting
    // value when it builds the mask to write.
    FFlagsMask = props->Flags().FMask;
    FFlags[fgWaterproof] = props->IsWaterproof();
    FFlags[fgRugged] = props->IsRugged();
    FFlags[fgFanless] = props->IsFanless();
    FFlags[fgRack] = props->IsVerticalRack();
    FFlags[fgGPS] = props->HasGPS();
    FFlags[fgDemo] = props->IsDemo();
    FFlags[fgWarranty] = props->HasExtendedWarranty();
    FFlags[fgIsolated] = props->IsIsolated();
    FFlags[fgHighIsolated] = props->IsHighIsolated();
    FFlags[fgExplosionProof] = props->IsExplosionProof();
    // Snapshot of the flags as loaded. CommitChanges compares against it to tell a real flag edit
    // from an rdFlags mark that came from the sample rate.
    FLoadedFlags = FFlags;
    FStructKey = FRTUUT->StructKey();
    FStructVersion = FRTUUT->StructVersion();
    FMaxSampleRate = props->MaxSampleRate();
    for (std::size_t i = 0; i < count; ++i) {
        // The slot count is the unit's maximum and can exceed the modules present: with 8 slots
        // and 3 modules, slots 3 to 7 stay blank.
        if (int(i) >= FRTUUT->Modules().Count())
            continue;
        devices::TUnitUnderTestModule* module = FRTUUT->Modules().GetModule(int(i));
        if (!module)
            continue;
        FModuleConnectorType[i] = module->ConnectorType();
        FModuleId[i] = module->ModuleId();
        FModuleSerialNumber[i] = module->SerialNumber();
        FModuleCalDate[i] = module->CalDate();
        FModuleHWVersion[i] = module->HWVersion();
        FModuleHWCapabilities[i] = module->HWCapabilities();
    }
    FHasUnsavedChanges = false;
}

void TMaroRTDeviceConfigurator::CommitChanges(QStringList& AList)
{
    if (!FRTUUT) {
        AList << QStringLiteral("ERROR: Failed to regenerate System XML.");
        DiscardChanges();
        return;
    }
    network::TDeviceInfoTool& tool = FRTUUT->RTLinux().DeviceInfoTool();
    network::TKVRTUnitUnderTestProperties* props = RTProperties(FRTUUT);
    // In read-only mode no item is written, for the device or for modules, yet the XML is still
    // regenerated and the pending edits are still dropped at the end.
    const bool write = !FReadOnly;
    auto marked = [this, write](int AItem) { return write && FDeviceChanges[std::size_t(AItem)]; };
    // The write runs while the argument is evaluated, so AOk is already its result. A failure only
    // adds a message and the later items are still attempted; the caller learns about errors
    // through AList.
    auto check = [&AList](bool AOk, const char* AMessage) {
        if (!AOk)
            AList << QString::fromLatin1(AMessage);
    };
    if (marked(rdHWVersion))
        check(tool.SetHardwareVersion(FHWVersion), "ERROR: Failed to write hardware version");
    if (marked(rdSerialNumber))
        check(tool.SetSerialNumber(FSerialNumber), "ERROR: Failed to write serial number");
    if (marked(rdSystemSerialNumber))
        check(tool.SetSystemSerialNumber(FSystemSerialNumber), "ERROR: Failed to write system serial number");
    if (marked(rdNumberOfModules))
        check(tool.SetMaxAiCount(FNumberOfModules), "ERROR: Failed to write number of modules.");
    if (marked(rdSubType))
        check(tool.SetDeviceType(FSubType), "ERROR: Failed to write device type.");
    if (marked(rdVCXO))
        check(tool.SetVCXOValue(FVCXO), "ERROR: Failed to write VCXO value.");
    if (marked(rdAdjDate))
        check(tool.SetAdjustmentDate(FAdjDate), "ERROR: Failed to write adjustment date.");
    if (marked(rdCalDate))
        check(tool.SetCalibrationDate(FCalDate), "ERROR: Failed to write calibration date.");
    if (marked(rdStructKey))
        check(tool.SetStructKey(FStructKey), "ERROR: Failed to write structure key.");
    if (marked(rdStructVersion))
        check(tool.SetStructVersion(FStructVersion), "ERROR: Failed to write structure version.");
    if (marked(rdFlags)) {
        // The mask layout follows the sub type held by the unit object, not the pending FSubType.
        const network::TKVRTUnitUnderTestFlagsType type = network::TKVRTUnitUnderTest::FlagsTypeOfSubType(FRTUUT->SubType());
        if (type != network::ftUnknown) {
            // Starts from the mask read at load time and then applies all ten flags, edited or
            // not, since the device takes the mask as one value.
            network::TKVRTUnitUnderTestFlagsMask mask(type, FFlagsMask);
            mask.SetIsWaterproof(FFlags[fgWaterproof]);
            mask.SetIsRugged(FFlags[fgRugged]);
            mask.SetIsFanless(FFlags[fgFanless]);
            mask.SetIsRack(FFlags[fgRack]);
            mask.SetHasGPS(FFlags[fgGPS]);
            mask.SetIsDemo(FFlags[fgDemo]);
            mask.SetHasExtendedWarranty(FFlags[fgWarranty]);
            mask.SetIsIsolated(FFlags[fgIsolated]);
            mask.SetIsHighIsolated(FFlags[fgHighIsolated]);
            mask.SetIsExplosionProof(FFlags[fgExplosionProof]);
            check(tool.SetFlagsMask(mask.FMask), "ERROR: Failed to write flags mask");
        } else if (FFlags != FLoadedFlags) {
            // This device line keeps no flags mask: a changed flag cannot reach the device.
            AList << QStringLiteral("ERROR: Failed to write flags mask");
        }
        // Outside the mask branches on purpose: the rate shares the rdFlags mark and has to be
        // written even for a unit that has no flags mask.
        if (props && props->SupportsMaxSampleRate())
            check(tool.SetMaxDeviceSampleRate(FMaxSampleRate), "ERROR: Failed to write max device sample rate.");
    }
    const std::int32_t count = GetMaxNumberOfModules();
    for (std::int32_t i = 0; i < count; ++i) {
        network::TKVRTUnitUnderTestModule* module = UnitModule(i);
        // Module data goes only to slots holding a valid module, so marks on vacant slots produce
        // neither a write nor an error.
        if (!module || !module->IsValid() || !write)
            continue;
        const std::size_t k = std::size_t(i);
        // The tool addresses a module by its zero-based index. The count is at most 8, so the
        // narrowing cast loses nothing.
        const std::uint32_t target = std::uint16_t(i);
        // Identifies the module in error messages by index and by the serial number in the unit
        // object, not by a pending new one. For index 2 with serial 1234 a message ends in "module
        // 2, 1234".
        const QString suffix = QString::number(i) + QStringLiteral(", ") + module->SerialNumber();
        // AWrite is a plain function pointer, which accepts only lambdas without captures; that is
        // why the tool, the target, the configurator and the slot are handed over as arguments.
        auto moduleItem = [&](int AItem, bool (*AWrite)(network::TDeviceInfoTool&, std::uint32_t, TMaroRTDeviceConfigurator&, std::size_t),
                              const char* AMessage) {
            // The slot is used unchecked here, so DiscardChanges must already have sized the mark
            // vectors for the same module count.
            if (!FModuleChanges[std::size_t(AItem)][k])
                return;
            // A successful write clears its mark and a failed one keeps it, but only until the
            // closing DiscardChanges resets all marks.
            if (AWrite(tool, target, *this, k))
                FModuleChanges[std::size_t(AItem)][k] = false;
            else
                AList << QString::fromLatin1(AMessage) + suffix;
        };
        moduleItem(rmConnector, [](network::TDeviceInfoTool& T, std::uint32_t M, TMaroRTDeviceConfigurator& C, std::size_t K) {
            return T.SetModuleConnectorType(M, C.FModuleConnectorType[K]);
        }, "ERROR: Failed to write connector type for module ");
        // The id reaches the device through its connector and capability parts.
        FModuleChanges[rmId][k] = false;
        moduleItem(rmSerialNumber, [](network::TDeviceInfoTool& T, std::uint32_t M, TMaroRTDeviceConfigurator& C, std::size_t K) {
            return T.SetModuleSerialNumber(M, C.FModuleSerialNumber[K]);
        }, "ERROR: Failed to write serial number for module ");
        moduleItem(rmCalDate, [](network::TDeviceInfoTool& T, std::uint32_t M, TMaroRTDeviceConfigurator& C, std::size_t K) {
            return T.SetModuleCalibrationDate(M, C.FModuleCalDate[K]);
        }, "ERROR: Failed to write calibration date for module ");
        moduleItem(rmHWVersion, [](network::TDeviceInfoTool& T, std::uint32_t M, TMaroRTDeviceConfigurator& C, std::size_t K) {
            return T.SetModuleHardwareVersion(M, C.FModuleHWVersion[K]);
        }, "ERROR: Failed to write hardware version for module ");
        moduleItem(rmHWCapabilities, [](network::TDeviceInfoTool& T, std::uint32_t M, TMaroRTDeviceConfigurator& C, std::size_t K) {
            return T.SetModuleHWCapabilities(M, C.FModuleHWCapabilities[K]);
        }, "ERROR: Failed to write hardware capabilities for module ");
    }
    // Comes after all writes so that it follows every change made above, and runs even if some of
    // them failed or nothing was marked.
    if (!FRTUUT->RTLinux().GenerateSystemXML())
        AList << QStringLiteral("ERROR: Failed to regenerate System XML.");
    // Replaces the pending values with those of the unit object and clears every mark, including
    // those of failed writes; after this the messages in AList are the only record of a failure.
    DiscardChanges();
}

// ---- texts (from the unit's properties, not the pending items)

QString TMaroRTDeviceConfigurator::GetCaseString() const
{
    network::TKVRTUnitUnderTestProperties* p = RTProperties(FRTUUT);
    if (!p)
        return {};
    QString text;
    // Each group of sub types has its own set of words, in a fixed order. A flag is named only if
    // the unit supports it and has it set.
    switch (FRTUUT->SubType()) {
    // "Single" is unconditional for these sub types, so their text is never empty.
    case 100:
    case 101:
    case 106:
        AddWord(text, true, "Single");
        AddWord(text, p->SupportsWaterproofFlag() && p->IsWaterproof(), "Waterproof");
        AddWord(text, p->SupportsExplosionProofFlag() && p->IsExplosionProof(), "Explosion proof");
        break;
    // This pair gets no fixed word and can report a rack instead, so the text is empty when none
    // of the three flags applies.
    case 102:
    case 103:
        AddWord(text, p->SupportsWaterproofFlag() && p->IsWaterproof(), "Waterproof");
        AddWord(text, p->SupportsRackFlag() && p->IsVerticalRack(), "Rack");
        AddWord(text, p->SupportsExplosionProofFlag() && p->IsExplosionProof(), "Explosion proof");
        break;
    case 200:
        AddWord(text, p->SupportsWaterproofFlag() && p->IsWaterproof(), "Waterproof");
        AddWord(text, p->SupportsFanlessFlag() && p->IsFanless(), "Fanless");
        AddWord(text, p->SupportsRuggedFlag() && p->IsRugged(), "Rugged");
        AddWord(text, p->SupportsRackFlag() && p->IsVerticalRack(), "Rack");
        break;
    // The remaining sub types, among them 0 to 2, 104 and 105, have no case text and return an
    // empty string.
    default:
        break;
    }
    return text;
}

QString TMaroRTDeviceConfigurator::GetFlagsString() const
{
    network::TKVRTUnitUnderTestProperties* p = RTProperties(FRTUUT);
    if (!p)
        return {};
    const std::int32_t subType = FRTUUT->SubType();
    // Sub types outside this set, for example 0, 104 or 105, are reported as isolated without
    // consulting any flag. A new sub type with readable flags has to be added to this condition or
    // its flags will not show.
    if (!((subType >= 100 && subType <= 103) || subType == 106 || subType == 200))
        return QStringLiteral("Isolated");
    QString text;
    AddWord(text, p->SupportsIsolatedFlag() && p->IsIsolated(), "Isolated");
    AddWord(text, p->SupportsHighIsolatedFlag() && p->IsHighIsolated(), "High isolated");
    AddWord(text, p->SupportsHasGPSFlag() && p->HasGPS(), "Has GPS");
    AddWord(text, p->SupportsDemoFlag() && p->IsDemo(), "Demo");
    // The one word here without a support test: the warranty property alone decides.
    AddWord(text, p->HasExtendedWarranty(), "Has extended warranty");
    return text;
}

} // namespace velmora::configurators
