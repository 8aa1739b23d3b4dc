/*
 * Models a networked measurement device as a unit under test, with its modules, its properties and
 * the bit mask of its option flags. Connect() drives the flow: it brings up the Linux client,
 * refreshes the device description, loads the module definitions, rebuilds the module list, sums
 * the channel counts and finally initializes the properties. Modules and properties keep a typed
 * pointer to their owner and reach the device through the owner's client and its
 * device-information tool. The sub type in the description selects the device line, which in turn
 * decides the bit layout of the flags, the channel counts and which options apply. Modules point
 * into the client's amplifier list and the loaded definitions without owning either, so both must
 * outlive them.
 */
#include "network/KVRTUnitUnderTest.h"

#include "network/KVRTSshClient.h"

#include "core/runtime/Exception.h"
#include "network/KVRTLinuxClient.h"
#include "network/KVRTSystemProperties.h"
#include "network/KVRTUtils.h"
#include "network/ModuleDefinitions.h"
#include "network/records/CalibrationRecordClasses.h"

#include <QDir>
#include <QStringList>
#include <QTemporaryFile>

#include <limits>

namespace velmora::network {

using devices::TUnitUnderTestType;

bool ParseKVRTHardwareVersion(const QString& AText, std::int32_t (&AParts)[4])
{
    // Zeroed before the first check, so each early return leaves zeros and not the caller's old
    // values.
    for (std::int32_t& part : AParts)
        part = 0;
    const QStringList parts = AText.split(QLatin1Char('.'));
    if (parts.size() != 4)
        return false;
    // Parsed into a local array first; a failure at the third part would otherwise leave the first
    // two in AParts.
    std::int32_t values[4] = {};
    for (int i = 0; i < 4; ++i) {
        bool ok = false;
        values[i] = parts[i].toInt(&ok);
        // toInt() ignores surrounding white space, so " 6" would convert; comparing with the
        // trimmed text refuses it.
        if (!ok || parts[i].trimmed() != parts[i])
            return false;
    }
    for (int i = 0; i < 4; ++i)
        AParts[i] = values[i];
    return true;
}

// --- TKVRTUnitUnderTestFlagsMask

TKVRTUnitUnderTestFlagsMask::TKVRTUnitUnderTestFlagsMask(TKVRTUnitUnderTestFlagsType AType, std::uint64_t AMask)
    : FType(AType), FMask(AMask)
{
    // The initializer list has already stored AMask. FMask is public, so clearing the bit here
    // keeps it out of the raw mask too, although Bit() gives no flag position 0 on these lines.
    if (AType == ftOrbenX || AType == ftPelmirX || AType == ftTavrenX)
        FMask &= ~std::uint64_t(1);
}

// The same position means different things per line: mask 0x2 reads as rugged for ftGrenwit but as
// waterproof for ftOrbenX. A mask is therefore meaningful only together with its FType, and a new
// flag needs a case in each layout that carries it.
int TKVRTUnitUnderTestFlagsMask::Bit(TFlag AFlag) const
{
    switch (FType) {
    case ftGrenwit:
        switch (AFlag) {
        case flWaterproof: return 0;
        case flRugged: return 1;
        case flHasFan: return 2;
        case flRack: return 3;
        case flGPS: return 4;
        case flDemo: return 5;
        case flWarranty: return 6;
        default: return -1;
        }
    case ftOrbenX:
    case ftPelmirX:
    case ftTavrenX:
        switch (AFlag) {
        case flWaterproof: return 1;
        case flIsolated: return 2;
        case flHighIsolated: return 3;
        case flExplosionProof: return 4;
        default: return -1;
        }
    case ftUnknown:
        break;
    }
    return -1;
}

bool TKVRTUnitUnderTestFlagsMask::Get(TFlag AFlag) const
{
    const int bit = Bit(AFlag);
    // The test for a negative bit must come first, as shifting by -1 is undefined. The one is
    // widened to 64 bits so that the shift is done in the width of the mask.
    return bit >= 0 && (FMask & (std::uint64_t(1) << bit)) != 0;
}

void TKVRTUnitUnderTestFlagsMask::Set(TFlag AFlag, bool AValue)
{
    const int bit = Bit(AFlag);
    if (bit < 0)
        return;
    if (AValue)
        FMask |= std::uint64_t(1) << bit;
    else
        FMask &= ~(std::uint64_t(1) << bit);
}

bool TKVRTUnitUnderTestFlagsMask::IsWaterproof() const { return Get(flWaterproof); }
void TKVRTUnitUnderTestFlagsMask::SetIsWaterproof(bool AValue) { Set(flWaterproof, AValue); }
bool TKVRTUnitUnderTestFlagsMask::IsRugged() const { return Get(flRugged); }
void TKVRTUnitUnderTestFlagsMask::SetIsRugged(bool AValue) { Set(flRugged, AValue); }
// The flag is stored inverted, so Get() alone is not enough: for a type without a fan bit it
// returns false, which would turn into "fanless". With ftGrenwit, mask 0 is fanless and mask 0x4
// is not.
bool TKVRTUnitUnderTestFlagsMask::IsFanless() const { return Bit(flHasFan) >= 0 && !Get(flHasFan); }
// Inverted to match the getter: setting fanless to true clears bit 2.
void TKVRTUnitUnderTestFlagsMask::SetIsFanless(bool AValue) { Set(flHasFan, !AValue); }
bool TKVRTUnitUnderTestFlagsMask::IsRack() const { return Get(flRack); }
void TKVRTUnitUnderTestFlagsMask::SetIsRack(bool AValue) { Set(flRack, AValue); }
bool TKVRTUnitUnderTestFlagsMask::HasGPS() const { return Get(flGPS); }
void TKVRTUnitUnderTestFlagsMask::SetHasGPS(bool AValue) { Set(flGPS, AValue); }
bool TKVRTUnitUnderTestFlagsMask::IsDemo() const { return Get(flDemo); }
void TKVRTUnitUnderTestFlagsMask::SetIsDemo(bool AValue) { Set(flDemo, AValue); }
bool TKVRTUnitUnderTestFlagsMask::HasExtendedWarranty() const { return Get(flWarranty); }
void TKVRTUnitUnderTestFlagsMask::SetHasExtendedWarranty(bool AValue) { Set(flWarranty, AValue); }
bool TKVRTUnitUnderTestFlagsMask::IsIsolated() const { return Get(flIsolated); }
void TKVRTUnitUnderTestFlagsMask::SetIsIsolated(bool AValue) { Set(flIsolated, AValue); }
bool TKVRTUnitUnderTestFlagsMask::IsHighIsolated() const { return Get(flHighIsolated); }
void TKVRTUnitUnderTestFlagsMask::SetIsHighIsolated(bool AValue) { Set(flHighIsolated, AValue); }
bool TKVRTUnitUnderTestFlagsMask::IsExplosionProof() const { return Get(flExplosionProof); }
void TKVRTUnitUnderTestFlagsMask::SetIsExplosionProof(bool AValue) { Set(flExplosionProof, AValue); }

// --- TKVRTUnitUnderTestModule

TKVRTUnitUnderTestModule::TKVRTUnitUnderTestModule(std::int32_t AIndex, devices::TUnitUnderTest* AOwner)
    : TUnitUnderTestModule(AIndex, AOwner)
{
    // Gives null when the owner is null or of another class; the methods below test FRTOwner
    // before they use the device.
    FRTOwner = dynamic_cast<TKVRTUnitUnderTest*>(AOwner);
}

TKVRTUnitUnderTestModule::~TKVRTUnitUnderTestModule() = default;

void TKVRTUnitUnderTestModule::SetOwner(devices::TUnitUnderTest* AValue)
{
    // The base pointer and the typed one must change together. FProperties and FModuleDefinition
    // are not touched here, so Initialize() has to follow to take them from the new owner.
    TUnitUnderTestModule::SetOwner(AValue);
    FRTOwner = dynamic_cast<TKVRTUnitUnderTest*>(AValue);
}

void TKVRTUnitUnderTestModule::Initialize()
{
    // Cleared before anything can return or throw, so a module without an owner or with a bad
    // index ends up invalid instead of keeping pointers from an earlier call.
    FProperties = nullptr;
    FModuleDefinition = nullptr;
    if (!FRTOwner)
        return;
    const TKVRTAmplifierPropertiesList& amplifiers = FRTOwner->SystemProperties().AmplifiersList();
    // With three amplifiers, indexes 0 to 2 pass and 3 throws.
    if (FIndex < 0 || FIndex >= amplifiers.Count())
        throw core::ERangeError(QStringLiteral("List index out of bounds (%1)").arg(FIndex));
    // Borrowed address of an entry in the client's list; it holds only as long as that list keeps
    // the entry.
    FProperties = &amplifiers[FIndex];
    FModuleDefinition = FRTOwner->ModuleDefinitions().GetModuleDefinition(FProperties->Id());
}

// An amplifier entry whose numeric id is 0 counts as no module, even though the entry exists.
bool TKVRTUnitUnderTestModule::IsValid() { return FProperties && FProperties->ModuleId() != 0; }
// The names cross over here: the textual Id() is the module id, while the numeric ModuleId() of
// the entry becomes the module type.
QString TKVRTUnitUnderTestModule::ModuleId() { return FProperties ? FProperties->Id() : QString(); }
std::int32_t TKVRTUnitUnderTestModule::ModuleType() { return FProperties ? FProperties->ModuleId() : 0; }

QString TKVRTUnitUnderTestModule::ModuleName()
{
    if (!FProperties)
        return QStringLiteral("Unknown");
    return FModuleDefinition ? FModuleDefinition->Name() : FProperties->Id();
}

QString TKVRTUnitUnderTestModule::SerialNumber() { return FProperties ? FProperties->SerialNumber() : QString(); }
QString TKVRTUnitUnderTestModule::HWVersion() { return FProperties ? FProperties->HWVersion() : QString(); }
QString TKVRTUnitUnderTestModule::FWVersion() { return FProperties ? FProperties->FWVersion() : QString(); }
core::TDateTime TKVRTUnitUnderTestModule::CalDate() { return FProperties ? FProperties->CalibrationDate() : 0.0; }
std::int32_t TKVRTUnitUnderTestModule::HWCapabilities() { return FProperties ? FProperties->ModuleHWCapabilities() : 0; }
std::int32_t TKVRTUnitUnderTestModule::FWCapabilities() { return FProperties ? FProperties->ModuleFWCapabilities() : 0; }
std::int32_t TKVRTUnitUnderTestModule::ConnectorType() { return FProperties ? FProperties->ModuleConnectorType() : 0; }
QString TKVRTUnitUnderTestModule::ConnectorName() { return FModuleDefinition ? FModuleDefinition->Name() : QString(); }

std::int32_t TKVRTUnitUnderTestModule::HWVersionPart(int APart)
{
    std::int32_t parts[4];
    if (!FProperties || !ParseKVRTHardwareVersion(FProperties->HWVersion(), parts))
        return 0;
    return parts[APart];
}

std::int32_t TKVRTUnitUnderTestModule::HWMajorVersion() { return HWVersionPart(0); }
std::int32_t TKVRTUnitUnderTestModule::PCBVersion() { return HWVersionPart(1); }
std::int32_t TKVRTUnitUnderTestModule::HWAssemblyVersion() { return HWVersionPart(2); }
std::int32_t TKVRTUnitUnderTestModule::HWFrontVersion() { return HWVersionPart(3); }

namespace {

// A temporary file of the system's temporary folder, made and closed; it goes away with the object.
bool KVRTModuleTemporaryFile(QTemporaryFile& AFile)
{
    AFile.setFileTemplate(QDir(QDir::tempPath()).filePath(QStringLiteral("tmpXXXXXX")));
    if (!AFile.open())
        return false;
    // Closing keeps the file and its name on disk, so the tool and the calibration record can open
    // it by name; QTemporaryFile deletes it when destroyed.
    AFile.close();
    return true;
}

} // namespace

// The tool copies the module's calibration into the temporary file, a record class chosen by
// module type loads it, and the record is listed twice, formatted and raw. Lines are appended as
// it goes, so a false result after loading can leave the headings in AList.
bool TKVRTUnitUnderTestModule::ListCalibrationData(QStringList& AList)
{
    if (!IsValid() || !FRTOwner)
        return false;
    // The record is read into a temporary file that goes away on every path.
    QTemporaryFile file;
    // The file has to be created first, because the tool is given its name.
    if (!KVRTModuleTemporaryFile(file)
        || !FRTOwner->RTLinux().DeviceInfoTool().ReadCalibration(static_cast<std::uint32_t>(FIndex), file.fileName()))
        return false;
    // Null when there is no record class for this module type; the listing then fails before a
    // line is added.
    const std::unique_ptr<TRTDeviceCalibration> record = CreateCalibrationRecord(ModuleType());
    if (!record || !record->LoadFromFile(file.fileName()))
        return false;
    // Modules count from 0, the listing from 1: module 0 appears as channel 1.
    AList.append(QStringLiteral("-- Channel %1 --").arg(FIndex + 1));
    AList.append(QStringLiteral("----- Formatted -----"));
    if (!record->ListCalibrationData(AList, cdrFormatted))
        return false;
    AList.append(QStringLiteral("----- Raw -----"));
    return record->ListCalibrationData(AList, cdrRaw);
}

// A read, edit and write-back cycle through one temporary file: the device's present data is
// loaded into the record, edited there, saved over the same file and sent to the device. The
// device is written only in the last step, so a failure or refusal before it leaves the stored
// calibration as it was.
bool TKVRTUnitUnderTestModule::EnterCalibrationDataManually()
{
    if (!IsValid() || !FRTOwner)
        return false;
    // Made before any device traffic, so a module type without a record class costs no transfer.
    const std::unique_ptr<TRTDeviceCalibration> record = CreateCalibrationRecord(ModuleType());
    if (!record)
        return false;
    QTemporaryFile file;
    TDeviceInfoTool& tool = FRTOwner->RTLinux().DeviceInfoTool();
    const auto module = static_cast<std::uint32_t>(FIndex);
    if (!KVRTModuleTemporaryFile(file) || !tool.ReadCalibration(module, file.fileName()) || !record->LoadFromFile(file.fileName()))
        return false;
    // A record of a version this program does not know would be saved over in the wrong layout.
    if (record->RefusesWriteBack() || !record->EnterCalibrationDataManually())
        return false;
    // The && matters: if saving fails, the file may be incomplete and must not reach the device.
    return record->SaveToFile(file.fileName()) && tool.WriteCalibration(module, file.fileName());
}

// The base class fills the counts first, then device line, sub type and module type may override
// them. A combination not listed here keeps the base result.
void TKVRTUnitUnderTestModule::GetChannelsCount(devices::TUnitUnderTestChannelsCount& AChannelsCount, bool ARawMode)
{
    TUnitUnderTestModule::GetChannelsCount(AChannelsCount, ARawMode);
    if (!FRTOwner || !FProperties)
        return;
    const std::int32_t type = ModuleType();
    const std::int32_t subType = FRTOwner->SubType();
    switch (FRTOwner->UnitUnderTestType()) {
    case devices::ddtOrbenVOV:
        // On this line each module counts as one analog input, whatever its type.
        AChannelsCount.SetAICount(1);
        break;
    case devices::ddtOrbenX:
    case devices::ddtPelmirX:
        // Each of these two lines covers two sub types (101 and 103, 100 and 102), but only 101
        // and 100 use the table below; the other two keep the base counts.
        if ((FRTOwner->UnitUnderTestType() == devices::ddtOrbenX && subType != 101)
            || (FRTOwner->UnitUnderTestType() == devices::ddtPelmirX && subType != 100))
            break;
        if (type == 203)
            AChannelsCount.SetAICount(16);
        else if (type == 204 || type == 205 || type == 206 || type == 208)
            AChannelsCount.SetAICount(8);
        else if (type == 209)
            AChannelsCount.SetCANCount(4);
        else if (type == 211)
            AChannelsCount.SetAICount(4);
        break;
    case devices::ddtTavrenX:
        if (subType == 106 && type == 207)
            AChannelsCount.SetAICount(6);
        break;
    default:
        break;
    }
}

// Checked before the casts in the two callers, which narrow the channel to 16 bits and the index
// to 8. Without it, index 256 would silently address setting 0.
void TKVRTUnitUnderTestModule::CheckCmrArguments(std::int32_t AChannel, std::int32_t AIndex) const
{
    if (FIndex < 0 || FIndex >= 65536 || AChannel < 0 || AChannel >= 65536 || AIndex < 0 || AIndex >= 256)
        throw core::ERangeError(QStringLiteral("Range check error"));
}

bool TKVRTUnitUnderTestModule::GetCmrSetting(std::int32_t AChannel, std::int32_t AIndex, bool AVolatile, std::uint16_t& AValue)
{
    CheckCmrArguments(AChannel, AIndex);
    if (!FRTOwner)
        return TUnitUnderTestModule::GetCmrSetting(AChannel, AIndex, AVolatile, AValue);
    // Starting value, which AValue receives if the tool does not write one.
    std::int16_t value = 127;
    const bool result = FRTOwner->RTLinux().DeviceInfoTool().GetCmrSetting(static_cast<std::uint32_t>(FIndex), static_cast<std::uint8_t>(AIndex),
                                                                          static_cast<std::uint16_t>(AChannel), AVolatile, value);
    // Assigned even when the read failed, so the return value must be checked before AValue is
    // used. The cast keeps the 16 bits: -1 arrives as 65535.
    AValue = static_cast<std::uint16_t>(value);
    return result;
}

bool TKVRTUnitUnderTestModule::SetCmrSetting(std::int32_t AChannel, std::int32_t AIndex, bool AVolatile, std::uint16_t AValue)
{
    CheckCmrArguments(AChannel, AIndex);
    // Unlike the getter, there is no fallback to the base class: without a network owner nothing
    // is written and the result is false.
    if (!FRTOwner)
        return false;
    return FRTOwner->RTLinux().DeviceInfoTool().SetCmrSetting(static_cast<std::uint32_t>(FIndex), static_cast<std::uint8_t>(AIndex),
                                                             static_cast<std::uint16_t>(AChannel), AVolatile, AValue);
}

// --- TKVRTUnitUnderTestProperties

TKVRTUnitUnderTestProperties::TKVRTUnitUnderTestProperties(devices::TUnitUnderTest* AOwner)
    : TUnitUnderTestProperties(AOwner), FRTOwner(dynamic_cast<TKVRTUnitUnderTest*>(AOwner))
{
}

TKVRTUnitUnderTestProperties::~TKVRTUnitUnderTestProperties() = default;

void TKVRTUnitUnderTestProperties::SetOwner(devices::TUnitUnderTest* AValue)
{
    TUnitUnderTestProperties::SetOwner(AValue);
    FRTOwner = dynamic_cast<TKVRTUnitUnderTest*>(AValue);
}

// Returns ddtNone without an owner. Methods that first compare this with a concrete device line
// can therefore use FRTOwner afterwards without a null test of their own.
TUnitUnderTestType TKVRTUnitUnderTestProperties::OwnerType() const
{
    return FRTOwner ? FRTOwner->UnitUnderTestType() : devices::ddtNone;
}

std::int64_t TKVRTUnitUnderTestProperties::VCXOPulseWidth()
{
    if (!FRTOwner)
        return 0;
    const std::uint64_t value = FRTOwner->SystemProperties().VCXOValue();
    // Casting such a value would make it negative, so it is refused instead.
    if (value > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
        throw core::ERangeError(QStringLiteral("Range check error"));
    return static_cast<std::int64_t>(value);
}

// Decided by the sub type alone, not by the isolation flags; without an owner the text is "ISO".
QString TKVRTUnitUnderTestProperties::IsolationText()
{
    return FRTOwner && FRTOwner->SubType() == 200 ? QStringLiteral("Non-isolated") : QStringLiteral("ISO");
}

bool TKVRTUnitUnderTestProperties::SupportsVCXOPulseWidth()
{
    // The type test comes first because it also guards the FRTOwner access. A hardware version
    // that cannot be parsed counts as board 0 and so fails the second test.
    if (OwnerType() != devices::ddtOrbenVOV || FRTOwner->HWPCBVersion() < 6)
        return false;
    const TToolVersion& version = FRTOwner->RTLinux().DeviceInfoTool().ToolVersion();
    return version.Maj >= 1 && version.Min >= 2;
}

bool TKVRTUnitUnderTestProperties::SupportsAutodetect()
{
    switch (OwnerType()) {
    case devices::ddtOrbenX:
    case devices::ddtPelmirX:
    case devices::ddtTavrenX:
    case devices::ddtGrenwit:
        return false;
    case devices::ddtOrbenVOV: {
        const QString address = FRTOwner->IPAddress();
        return address.endsWith(QLatin1String(".20.1")) || address.endsWith(QLatin1String("30.1"));
    }
    // A unit that is not connected has type ddtRT and ends here, so it answers true.
    default:
        return true;
    }
}

bool TKVRTUnitUnderTestProperties::SupportsMaxSampleRate()
{
    return OwnerType() == devices::ddtOrbenVOV && FRTOwner->StructVersion() > 3;
}

bool TKVRTUnitUnderTestProperties::SupportsVariableTriggers() { return OwnerType() == devices::ddtOrbenVOV; }
// This and the flag getters below answer from FFlags as last read, not from the device. Before
// Initialize() has run with a connected owner the type is ftUnknown, and they return false.
bool TKVRTUnitUnderTestProperties::IsVerticalRack() { return FFlags.IsRack(); }
bool TKVRTUnitUnderTestProperties::IsFanless() { return FFlags.IsFanless(); }
bool TKVRTUnitUnderTestProperties::IsWaterproof() { return FFlags.IsWaterproof(); }
bool TKVRTUnitUnderTestProperties::IsExplosionProof() { return FFlags.IsExplosionProof(); }
bool TKVRTUnitUnderTestProperties::IsIsolated() { return FFlags.IsIsolated(); }
bool TKVRTUnitUnderTestProperties::IsHighIsolated() { return FFlags.IsHighIsolated(); }
bool TKVRTUnitUnderTestProperties::IsDemo() { return FFlags.IsDemo(); }
bool TKVRTUnitUnderTestProperties::HasExtendedWarranty() { return FFlags.HasExtendedWarranty(); }
bool TKVRTUnitUnderTestProperties::IsRugged() { return FFlags.IsRugged(); }
bool TKVRTUnitUnderTestProperties::HasGPS() { return FFlags.HasGPS(); }
// Not a bit of the mask: it is looked up in the device description at each call.
bool TKVRTUnitUnderTestProperties::HasCalRef() { return FRTOwner && FRTOwner->SystemProperties().ExtCalRef(); }

bool TKVRTUnitUnderTestProperties::SupportsVerticalRackFlag()
{
    const TUnitUnderTestType type = OwnerType();
    return type == devices::ddtOrbenX || type == devices::ddtPelmirX || type == devices::ddtTavrenX || type == devices::ddtGrenwit;
}

bool TKVRTUnitUnderTestProperties::SupportsWaterproofFlag() { return SupportsVerticalRackFlag(); }

// These are the lines for which Bit() has positions for isolated, high isolated and
// explosion-proof, so the two methods below share this answer.
bool TKVRTUnitUnderTestProperties::SupportsIsolatedFlag()
{
    const TUnitUnderTestType type = OwnerType();
    return type == devices::ddtOrbenX || type == devices::ddtPelmirX || type == devices::ddtTavrenX;
}

bool TKVRTUnitUnderTestProperties::SupportsHighIsolatedFlag() { return SupportsIsolatedFlag(); }
bool TKVRTUnitUnderTestProperties::SupportsExplosionProofFlag() { return SupportsIsolatedFlag(); }
// Fan, demo, warranty, rugged and GPS have bits in the ftGrenwit layout only, hence the same test
// in each of their methods.
bool TKVRTUnitUnderTestProperties::SupportsFanlessFlag() { return OwnerType() == devices::ddtGrenwit; }
bool TKVRTUnitUnderTestProperties::SupportsDemoFlag() { return OwnerType() == devices::ddtGrenwit; }
bool TKVRTUnitUnderTestProperties::SupportsHasExtendedWarrantyFlag() { return OwnerType() == devices::ddtGrenwit; }
bool TKVRTUnitUnderTestProperties::SupportsRuggedFlag() { return OwnerType() == devices::ddtGrenwit; }
bool TKVRTUnitUnderTestProperties::SupportsHasGPSFlag() { return OwnerType() == devices::ddtGrenwit; }
bool TKVRTUnitUnderTestProperties::SupportsSyncFlag() { return OwnerType() == devices::ddtOrbenVOV; }

bool TKVRTUnitUnderTestProperties::SupportsCalRefFlag()
{
    // The line has sub types 0, 1 and 2; only 2 offers this option.
    return OwnerType() == devices::ddtOrbenVOV && FRTOwner->SubType() == 2;
}

void TKVRTUnitUnderTestProperties::Initialize()
{
    // Without a connection nothing is read and the fields keep their previous values.
    if (!FRTOwner || !FRTOwner->IsReady())
        return;
    TDeviceInfoTool& tool = FRTOwner->RTLinux().DeviceInfoTool();
    // The type is set before the mask, since it decides both whether a mask is read and how its
    // bits are understood. Sub types 0 to 2 give ftUnknown here, although their device line is
    // known.
    FFlags.FType = TKVRTUnitUnderTest::FlagsTypeOfSubType(FRTOwner->SubType());
    std::uint64_t mask = 0;
    // The tool is not asked at all for ftUnknown. If the call fails, 0 is stored whatever it left
    // in the local variable.
    FFlags.FMask = FFlags.FType != ftUnknown && tool.GetFlagsMask(mask) ? mask : 0;
    FIsTarvik = FRTOwner->RTLinux().DetectIsTarvik();
    // The options below are requested only from devices that support them, so others get no
    // needless tool call.
    if (SupportsSyncFlag())
        FHasSyncConnector = tool.GetHasSyncConnector();
    if (SupportsMaxSampleRate()) {
        std::uint64_t rate = 0;
        FMaxSampleRate = tool.GetMaxDeviceSampleRate(rate) ? rate : 0;
    }
    if (SupportsVariableTriggers())
        FHasVariableTriggers = tool.GetHasVariableCnt();
}

bool TKVRTUnitUnderTestProperties::GetIsValidVCXOPulseWidth(std::int64_t AVCXOPulseWidth) const
{
    return AVCXOPulseWidth != 0 && AVCXOPulseWidth != 3355442 && AVCXOPulseWidth != 4294967295LL;
}

// --- TKVRTUnitUnderTest

TKVRTUnitUnderTest::TKVRTUnitUnderTest()
    : FRTLinux(std::make_unique<TKVRTLinuxClient>()),
      FModuleDefinitions(std::make_unique<TModuleDefinitionHelper>(FRTLinux.get(), true))
{
}

TKVRTUnitUnderTest::~TKVRTUnitUnderTest()
{
    // Modules point into the definitions and the client's amplifier list, and belong to the base
    // class, whose members are destroyed after this class's own. Clearing them here keeps them
    // from outliving what they point to. The definition helper was built on the raw client
    // pointer, so it goes next, before FRTLinux.
    Disconnect();
    FModules->Clear();
    FModuleDefinitions.reset();
}

QString TKVRTUnitUnderTest::IPAddress() const { return FRTLinux->IPAddress(); }
void TKVRTUnitUnderTest::SetIPAddress(const QString& AValue) { FRTLinux->SetIPAddress(AValue); }
const TKVRTSystemProperties& TKVRTUnitUnderTest::SystemProperties() const { return FRTLinux->SystemProperties(); }

// An unlisted sub type maps to ddtRT, the same value an unconnected unit reports. A new device
// line needs an entry here first, as the flag type is derived from this result.
TUnitUnderTestType TKVRTUnitUnderTest::UnitUnderTestTypeOfSubType(std::int32_t ASubType)
{
    switch (ASubType) {
    case 0:
    case 1:
    case 2: return devices::ddtOrbenVOV;
    case 100:
    case 102: return devices::ddtPelmirX;
    case 101:
    case 103: return devices::ddtOrbenX;
    case 106: return devices::ddtTavrenX;
    case 200: return devices::ddtGrenwit;
    default: return devices::ddtRT;
    }
}

// Goes through the device line, so 102 becomes ddtPelmirX and then ftPelmirX. Lines without a flag
// layout, such as ddtOrbenVOV, give ftUnknown.
TKVRTUnitUnderTestFlagsType TKVRTUnitUnderTest::FlagsTypeOfSubType(std::int32_t ASubType)
{
    switch (UnitUnderTestTypeOfSubType(ASubType)) {
    case devices::ddtPelmirX: return ftPelmirX;
    case devices::ddtOrbenX: return ftOrbenX;
    case devices::ddtTavrenX: return ftTavrenX;
    case devices::ddtGrenwit: return ftGrenwit;
    default: return ftUnknown;
    }
}

QString TKVRTUnitUnderTest::DeviceName()
{
    if (Unreachable())
        return QStringLiteral("Network device %1 (unreachable)").arg(IPAddress());
    return SystemProperties().DeviceDisplayName();
}
QString TKVRTUnitUnderTest::SerialNumber() { return SystemProperties().SerialNumber(); }
QString TKVRTUnitUnderTest::SystemSerialNumber() { return SystemProperties().SystemSerialNumber(); }
QString TKVRTUnitUnderTest::HWVersion() { return SystemProperties().HardwareVersion(); }
QString TKVRTUnitUnderTest::FWVersion() { return SystemProperties().Version(); }
core::TDateTime TKVRTUnitUnderTest::AdjustmentDate() { return SystemProperties().AdjustmentDate(); }
core::TDateTime TKVRTUnitUnderTest::CalibrationDate() { return SystemProperties().CalibrationDate(); }
std::int32_t TKVRTUnitUnderTest::SubType() { return SystemProperties().DeviceId(); }
std::uint32_t TKVRTUnitUnderTest::StructKey() { return SystemProperties().StructKey(); }
std::uint32_t TKVRTUnitUnderTest::StructVersion() { return SystemProperties().StructVersion(); }

TUnitUnderTestType TKVRTUnitUnderTest::UnitUnderTestType()
{
    // The connection test matters because sub type 0 is a real one: a 0 read without a connection
    // would pass for ddtOrbenVOV.
    return IsReady() ? UnitUnderTestTypeOfSubType(SubType()) : devices::ddtRT;
}

std::int32_t TKVRTUnitUnderTest::MaxModulesCount()
{
    return SupportsAmplifiers() ? SystemProperties().AmplifiersList().Count() : 0;
}

// Also 0 while not connected, so comparisons such as a minimum board version fail then. APart must
// be 0 to 3.
std::int32_t TKVRTUnitUnderTest::HWVersionPart(int APart)
{
    std::int32_t parts[4];
    if (!IsReady() || !ParseKVRTHardwareVersion(HWVersion(), parts))
        return 0;
    return parts[APart];
}

devices::TUnitUnderTestPropertiesClass TKVRTUnitUnderTest::GetPropertiesClass() const
{
    return &devices::PropertiesClassOf<TKVRTUnitUnderTestProperties>;
}

// Can be called again on a connected unit to refresh it. The order counts: modules look up their
// definitions and amplifier entries, channel counts are summed over the modules, and the
// properties need the device type. These last three steps run without a connection too, so a false
// result still leaves the unit updated to that state.
bool TKVRTUnitUnderTest::Connect()
{
    if (IPAddress().isEmpty())
        return false;
    // A unit already connected is neither pinged nor connected again; a device that does not
    // answer the ping gets no connection attempt.
    if (!FRTLinux->IsConnected() && TKVRTUtils::Ping(IPAddress()))
        FRTLinux->Connect();
    FRTLinux->Update();
    if (IsReady()) {
        // Must be finished before UpdateModules(), where each module fetches its definition from
        // the helper.
        FModuleDefinitions->DetectRemotePaths(FModuleDefinitions->RemotePaths());
        FModuleDefinitions->DownloadDefinitions();
        FModuleDefinitions->UpdateDefinitions();
    }
    UpdateModules();
    GetChannelsCount(*FChannelsCount, false);
    FProperties->Initialize();
    return FRTLinux->IsConnected();
}

void TKVRTUnitUnderTest::Disconnect()
{
    TUnitUnderTest::Disconnect();
    // Makes repeated calls harmless, such as the one from the destructor after an explicit
    // disconnect.
    if (FRTLinux->IsConnected())
        FRTLinux->Disconnect();
}

void TKVRTUnitUnderTest::UpdateModules()
{
    TUnitUnderTest::UpdateModules();
    TUnitUnderTest::Initialize();
    // A unit connected again lists its modules once, from the fresh description.
    FModules->Clear();
    // Tested after the clearing, so a device without amplifiers ends up with an empty list and not
    // the previous one.
    if (!SupportsAmplifiers())
        return;
    const std::int32_t count = MaxModulesCount();
    for (std::int32_t i = 0; i < count; ++i) {
        auto module = std::make_unique<TKVRTUnitUnderTestModule>(i, this);
        // Initialized before it is added: should this throw, the module is destroyed and the list
        // holds only complete ones. The index comes from the size of the same amplifier list, so
        // it is in range.
        module->Initialize();
        FModules->Add(std::move(module));
    }
}

void TKVRTUnitUnderTest::GetChannelsCount(devices::TUnitUnderTestChannelsCount& AChannelsCount, bool ARawMode)
{
    TUnitUnderTest::GetChannelsCount(AChannelsCount, ARawMode);
    // Without a connection the counts stay as the base class set them.
    if (!IsReady())
        return;
    auto moduleCount = GetChannelsCountClass()();
    // Each module writes its counts into the shared helper object, which is then added to the
    // total. Two modules of type 203 on sub type 101 contribute 16 analog inputs each, 32
    // together.
    for (int i = 0; i < FModules->Count(); ++i) {
        FModules->GetModule(i)->GetChannelsCount(*moduleCount, ARawMode);
        AChannelsCount.Add(*moduleCount);
    }
}

bool TKVRTUnitUnderTest::ListCalibrationData(QStringList&) { return false; }

bool TKVRTUnitUnderTest::IsReady() { return FRTLinux->IsConnected(); }

bool TKVRTUnitUnderTest::Unreachable() { return FRTLinux->SSHClient().Unanswered(); }

bool TKVRTUnitUnderTest::SupportsProperties() { return !Unreachable(); }

// Depends on the description the client holds, not on the connection itself.
bool TKVRTUnitUnderTest::SupportsAmplifiers() { return SystemProperties().AmplifiersList().Count() > 0; }

void TKVRTUnitUnderTest::SetRawMode(bool ARawMode)
{
    for (int i = 0; i < FModules->Count(); ++i) {
        devices::TUnitUnderTestModule* module = FModules->GetModule(i);
        // Empty slots are skipped; only modules with a non-zero type are switched.
        if (module->IsValid())
            FRTLinux->DeviceInfoTool().SetModuleRawMode(static_cast<std::uint32_t>(module->Index()), ARawMode);
    }
}

} // namespace velmora::network
