/*
 * Supplies the neutral base of a device configurator: getters with fixed defaults, setters that
 * drop their value and capability questions answered with no, so that a descendant overrides just
 * what its device offers. Initialize binds the unit once the descendant's ClassSupports accepts
 * it; loading and the reporting commit are left to the descendant, and the bool form of
 * CommitChanges reduces the reported lines to one answer. The shared checks of versions, serial
 * numbers and calibration dates only judge a value and change no state. Apart from the class, a
 * process-wide map links configurator class names to their frame classes.
 */
#include "configurators/DeviceConfiguratorUnit.h"

#include "core/runtime/SysUtils.h"
#include "core/runtime/Utils.h"
#include "devices/uut/UnitUnderTestUnit.h"

#include <algorithm>

namespace velmora::configurators {

namespace {

// A static local is built on the first call, so a registration that runs during static
// initialisation still finds a constructed map.
QMap<QString, TDeviceFrameClass>& DeviceFrameClasses()
{
    static QMap<QString, TDeviceFrameClass> classes;
    return classes;
}

} // namespace

// A second registration under the same name replaces the first, and removing a name that is not in
// the map does nothing.
void RegisterDeviceFrameClass(const QString& AConfiguratorClass, TDeviceFrameClass AFrameClass)
{
    if (AFrameClass.IsEmpty())
        DeviceFrameClasses().remove(AConfiguratorClass);
    else
        DeviceFrameClasses().insert(AConfiguratorClass, std::move(AFrameClass));
}

// An unknown name yields a default-constructed frame class, whose IsEmpty is true. The result is a
// copy, so later registrations do not alter it.
TDeviceFrameClass RegisteredDeviceFrameClass(const QString& AConfiguratorClass)
{
    return DeviceFrameClasses().value(AConfiguratorClass);
}

TDeviceConfigurator::~TDeviceConfigurator() = default;

bool TDeviceConfigurator::GetHasUnsavedChanges() const { return FHasUnsavedChanges; }

void TDeviceConfigurator::SetHasUnsavedChanges(bool AValue)
{
    FHasUnsavedChanges = AValue;
    // The value is stored before the call, so a handler that reads HasUnsavedChanges already sees
    // the new state.
    if (FOnUnsavedChangesChanged)
        FOnUnsavedChangesChanged(this);
}

bool TDeviceConfigurator::IsValidModuleIndex(std::int32_t AIndex) const
{
    const std::int32_t maximum = GetMaxNumberOfModules();
    // With a maximum of 4 the indexes 0 to 3 pass. The base maximum of 0 rejects every index until
    // a descendant overrides GetMaxNumberOfModules.
    return maximum > 0 && AIndex >= 0 && AIndex <= maximum - 1;
}

std::int32_t TDeviceConfigurator::GetMaxNumberOfModules() const { return 0; }
// Matches the fixed 4 in ValidateHWVersion, but the two are not linked: a descendant with another
// part count has to override both.
std::int32_t TDeviceConfigurator::GetHWVersionPartCount() const { return 4; }

// Each use defines a getter and setter pair for a type passed by value. The setter leaves its
// parameter unnamed because the base ignores it.
#define VELMORA_CONF_ITEM(Type, Name, Default)                                                                         \
    Type TDeviceConfigurator::Get##Name() const { return Default; }                                                   \
    void TDeviceConfigurator::Set##Name(Type) {}
// The same pair for types passed by const reference, with a default-constructed value as the
// getter's answer.
#define VELMORA_CONF_REF_ITEM(Type, Name)                                                                              \
    Type TDeviceConfigurator::Get##Name() const { return Type(); }                                                    \
    void TDeviceConfigurator::Set##Name(const Type&) {}
// The indexed pair for one module. Neither accessor looks at the index, so an index out of range
// gets the same default.
#define VELMORA_CONF_MODULE_ITEM(Type, Name, Default)                                                                  \
    Type TDeviceConfigurator::GetModule##Name(std::int32_t) const { return Default; }                                 \
    void TDeviceConfigurator::SetModule##Name(std::int32_t, const Type&) {}

// A new item needs its virtual pair declared in the header with exactly the signatures the macro
// produces, or the definition does not compile. Accessors without a partner, or with another
// parameter form, are written out after the list.
VELMORA_CONF_REF_ITEM(QString, HWVersion)
VELMORA_CONF_REF_ITEM(QString, SerialNumber)
VELMORA_CONF_REF_ITEM(QString, SystemSerialNumber)
VELMORA_CONF_REF_ITEM(QString, BoxSerialNumber)
VELMORA_CONF_REF_ITEM(QString, DeviceID)
VELMORA_CONF_ITEM(core::TDateTime, AdjDate, 0)
VELMORA_CONF_ITEM(core::TDateTime, CalDate, 0)
VELMORA_CONF_ITEM(std::uint8_t, NumberOfModules, 0)
VELMORA_CONF_ITEM(std::uint64_t, VCXO, 0)
VELMORA_CONF_ITEM(bool, IsFanless, false)
VELMORA_CONF_ITEM(bool, IsWaterproof, false)
VELMORA_CONF_ITEM(bool, IsMini, false)
VELMORA_CONF_ITEM(bool, IsEtherCAT, false)
VELMORA_CONF_ITEM(bool, IsIsolated, false)
VELMORA_CONF_ITEM(bool, IsHighIsolated, false)
VELMORA_CONF_ITEM(bool, IsExplosionProof, false)
VELMORA_CONF_ITEM(bool, IsDemo, false)
VELMORA_CONF_ITEM(bool, HasExternalPPS, false)
VELMORA_CONF_ITEM(bool, HasExtendedWarranty, false)
VELMORA_CONF_ITEM(bool, IsRugged, false)
VELMORA_CONF_ITEM(std::int32_t, DeviceIndex, 0)
VELMORA_CONF_ITEM(std::uint8_t, NumberOfCANPorts, 0)
VELMORA_CONF_ITEM(std::uint32_t, EtherCATRevision, 0)
VELMORA_CONF_ITEM(bool, IsBox, false)
VELMORA_CONF_ITEM(bool, IsRack, false)
VELMORA_CONF_ITEM(bool, IsHorizontalRack, false)
VELMORA_CONF_ITEM(bool, IsHD, false)
VELMORA_CONF_ITEM(bool, IsIsoPower, false)
VELMORA_CONF_ITEM(bool, HasCAN, false)
VELMORA_CONF_ITEM(bool, HasSync, false)
VELMORA_CONF_ITEM(bool, Max50kHzSR, false)
VELMORA_CONF_ITEM(bool, IsTavrenCANUSB, false)
VELMORA_CONF_ITEM(bool, HasCANFD, false)
VELMORA_CONF_ITEM(std::uint32_t, StructKey, 0)
VELMORA_CONF_ITEM(std::uint32_t, StructVersion, 0)
VELMORA_CONF_ITEM(std::uint64_t, MaxSampleRate, 0)
VELMORA_CONF_ITEM(std::uint16_t, SubType, 0)
VELMORA_CONF_ITEM(bool, HasGPS, false)
VELMORA_CONF_MODULE_ITEM(QString, Connector, QString())
VELMORA_CONF_MODULE_ITEM(QString, SerialNumber, QString())
VELMORA_CONF_MODULE_ITEM(QString, Id, QString())
VELMORA_CONF_MODULE_ITEM(QString, HWVersion, QString())
VELMORA_CONF_MODULE_ITEM(QString, HWCapabilities, QString())
VELMORA_CONF_MODULE_ITEM(QString, Shunt, QString())
VELMORA_CONF_MODULE_ITEM(QString, BridgeResistance, QString())
VELMORA_CONF_MODULE_ITEM(QString, HPFilter, QString())

#undef VELMORA_CONF_ITEM
#undef VELMORA_CONF_REF_ITEM
#undef VELMORA_CONF_MODULE_ITEM

bool TDeviceConfigurator::GetIsIsolatedEnabled() const { return true; }
bool TDeviceConfigurator::GetModuleDetected(std::int32_t) const { return false; }
QString TDeviceConfigurator::GetModuleName(std::int32_t) const { return {}; }
core::TDateTime TDeviceConfigurator::GetModuleCalDate(std::int32_t) const { return 0; }
// Takes the date by value, whereas the module macro would define a const reference parameter that
// does not match the declaration.
void TDeviceConfigurator::SetModuleCalDate(std::int32_t, core::TDateTime) {}
QString TDeviceConfigurator::GetModuleFWVersion(std::int32_t) const { return {}; }
bool TDeviceConfigurator::GetModuleSupportsShunts(std::int32_t) const { return false; }
bool TDeviceConfigurator::GetModuleSupportsBridgeResistance(std::int32_t) const { return false; }
bool TDeviceConfigurator::GetModuleSupportsHPFilter(std::int32_t) const { return false; }
std::int32_t TDeviceConfigurator::GetSlotID() const { return 0; }
bool TDeviceConfigurator::GetIsHSDevice() const { return false; }
bool TDeviceConfigurator::GetIsHDDevice() const { return false; }

bool TDeviceConfigurator::Initialize(devices::TUnitUnderTest* AUUT)
{
    // A refused unit leaves FUUT as it was, so a configurator bound earlier keeps its previous
    // unit and only the result tells the caller. The pointer is stored without taking ownership.
    const bool supported = ClassSupports(AUUT);
    if (supported)
        FUUT = AUUT;
    return supported;
}

bool TDeviceConfigurator::CommitChanges()
{
    QStringList list;
    // Overload resolution picks the virtual form with the list, so the descendant's commit does
    // the work. The reported texts are lost here; a caller that wants to show them has to use the
    // list form.
    CommitChanges(list);
    return list.isEmpty();
}

QString TDeviceConfigurator::GetCaseString() const { return {}; }
QString TDeviceConfigurator::GetFlagsString() const { return {}; }

// Not virtual: a descendant changes the text by overriding GetCaseString or GetFlagsString.
QString TDeviceConfigurator::GetPropertiesString() const
{
    return devices::TUnitUnderTestProperties::AddOption(GetCaseString(), GetFlagsString(), QStringLiteral(", "));
}

bool TDeviceConfigurator::SupportsModules(devices::TUnitUnderTest*) const { return false; }
bool TDeviceConfigurator::SupportsSystemSerialNumber(devices::TUnitUnderTest*) const { return false; }
bool TDeviceConfigurator::SupportsBoxSerialNumber(devices::TUnitUnderTest*) const { return false; }
bool TDeviceConfigurator::SupportsNumberOfModules(devices::TUnitUnderTest*) const { return false; }
bool TDeviceConfigurator::SupportsSubType(devices::TUnitUnderTest*) const { return false; }
// Leaves the dictionary untouched and does not empty it, so entries the caller already had in it
// remain.
void TDeviceConfigurator::GetDeviceSubTypes(devices::TUnitUnderTest*, TCodeNameDict&) const {}
bool TDeviceConfigurator::SupportsVCXOAndCalDate(devices::TUnitUnderTest*) const { return false; }
bool TDeviceConfigurator::SupportsSelfTests() const { return false; }
bool TDeviceConfigurator::SupportsDeviceIndex(devices::TUnitUnderTest*) const { return false; }
bool TDeviceConfigurator::SupportsNumberOfCANPorts(devices::TUnitUnderTest*) const { return false; }
bool TDeviceConfigurator::SupportsSlotID(devices::TUnitUnderTest*) const { return false; }
bool TDeviceConfigurator::SupportsEtherCATRevision(devices::TUnitUnderTest*) const { return false; }
bool TDeviceConfigurator::ValidateDeviceID(const QString&) const { return false; }
bool TDeviceConfigurator::SupportsHasGPS(devices::TUnitUnderTest*) const { return false; }
bool TDeviceConfigurator::SupportsHasExternalPPS(devices::TUnitUnderTest*) const { return false; }
bool TDeviceConfigurator::SupportsMaxSampleRate(devices::TUnitUnderTest*) const { return false; }
TCodeNameDict TDeviceConfigurator::CreateModuleConnectorsDict(std::int32_t) const { return {}; }
TCodeNameDict TDeviceConfigurator::CreateModuleHWCapabilitiesDict(std::int32_t) const { return {}; }
// The base accepts no module text at all. A descendant that makes one of these items writable has
// to override the matching check as well, or its setter would drop each value.
bool TDeviceConfigurator::ValidateModuleHWVersion(const QString&) const { return false; }
bool TDeviceConfigurator::ValidateModuleShunt(const QString&) const { return false; }
bool TDeviceConfigurator::ValidateModuleBridgeResistance(const QString&) const { return false; }
bool TDeviceConfigurator::ValidateModuleHPFilter(const QString&) const { return false; }

QStringList TDeviceConfigurator::SplitParts(const QString& AText, const QString& ADelimiter)
{
    core::TStringList parts;
    core::SplitToStrings(parts, AText, ADelimiter);
    return parts.Items();
}

bool TDeviceConfigurator::IsIntegerVersion(const QString& AText, int ACount)
{
    const QStringList parts = SplitParts(AText, QStringLiteral("."));
    // The count is checked first: "1.2.3" gives three parts and fails against 4 before a part is
    // parsed.
    if (parts.size() != ACount)
        return false;
    std::int32_t value = 0;
    return std::all_of(parts.begin(), parts.end(), [&value](const QString& APart) { return core::TryStrToInt(APart, value); });
}

bool TDeviceConfigurator::ValidateHWVersion(const QString& AInHWVersion) const { return IsIntegerVersion(AInHWVersion, 4); }

bool TDeviceConfigurator::ValidateSerialNumber(const QString& ASerialNumber) const
{
    std::int64_t value = 0;
    // The "$" prefix makes the conversion read the text as hexadecimal, so "1A2F" is parsed as
    // "$1A2F", which is 6703. The caller passes the number without the prefix.
    return core::TryStrToInt64(QStringLiteral("$") + ASerialNumber, value);
}

bool TDeviceConfigurator::ValidateModuleCalDate(core::TDateTime ACalDate) const
{
    // Today is read once and serves both limits, so they cannot come from different days if
    // midnight passes during the check.
    const core::TDateTime today = core::DateOf(core::Date());
    int year = 0, month = 0, day = 0;
    core::DecodeDate(today, year, month, day);
    month -= 3;
    // January to March reach back into the previous year: February gives 2 - 3 = -1, which becomes
    // month 11 of the year before.
    if (month < 1) {
        month += 12;
        --year;
    }
    // The day is capped at the length of the target month, because 31 May would otherwise ask for
    // 31 February. It gives 28 February, or 29 in a leap year.
    const core::TDateTime earliest = core::EncodeDate(year, month, std::min(day, core::DaysInAMonth(year, month)));
    // Dropping the time of day makes both limits inclusive: a calibration at any hour of the
    // earliest day or of today passes, and one dated tomorrow fails.
    const core::TDateTime dayOf = core::DateOf(ACalDate);
    return dayOf >= earliest && dayOf <= today;
}

} // namespace velmora::configurators
