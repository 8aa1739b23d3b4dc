/*
 * Loads, edits and writes back the identity data of an EtherCAT slave. Initialize binds the slave,
 * DiscardChanges fills the fields from the device and from values the slave object holds, and the
 * setters change only those fields and set marks. CommitChanges writes marked items, reads them
 * back and then reloads; an item that fails adds a text to the caller's list. The id tables decide
 * which items a device has. FDeviceFlags holds the flags as last known from the device, while the
 * separate flag members hold the edits.
 */
#include "configurators/MaroECATDeviceConfiguratorUnit.h"

#include "ethercat/KVDaqECATMasterModule.h"
#include "ethercat/calibration/TavrenCalib.h"
#include "ethercat/transport/KVDaqEtherCATInterface.h"

#include "core/runtime/Exception.h"
#include "core/runtime/SysUtils.h"
#include "devices/KVDaqConst.h"
#include "devices/uut/GenericFirmwareSelfTestStatus.h"
#include "devices/uut/UnitUnderTestUnit.h"

#include <algorithm>
#include <cmath>

namespace velmora::configurators {

namespace {

using ethercat::TDeviceFlags;
using ethercat::TEthercatMaster;
using ethercat::TSlave;
using ethercat::transport::TKVDaqEtherCATInterfaceSlave;

// One row per Supports operation.
constexpr std::int32_t KSupportedIds[] = {96,  97,  98,  100, 101, 103, 104, 105, 106, 107, 108, 109, 112, 113, 152,
                                          153, 154, 155, 156, 157, 158, 159, 160, 161, 163, 226, 227, 228, 229, 230,
                                          231, 233, 234, 235, 236, 238, 239, 240, 241, 242, 243, 244, 245, 246, 247,
                                          248, 249, 250, 251, 252, 253, 254};
// Each id in KSingleModuleIds and KShuntIds is listed here as well. DiscardChanges reads
// sub-module versions and shunts only for these ids, so a shunt id left out here would show empty
// shunt texts.
constexpr std::int32_t KModuleIds[] = {104, 108, 157, 158, 161, 226, 227, 229, 231, 233, 244, 252};
constexpr std::int32_t KSingleModuleIds[] = {226, 227, 229, 231, 233};
constexpr std::int32_t KShuntIds[] = {104, 158, 227, 229, 231, 244, 252};
constexpr std::int32_t KSixPartIds[] = {226, 227, 229, 231, 233, 234, 235, 236, 239, 240, 241, 242, 243, 244, 248};
constexpr std::int32_t KSystemSerialIds[] = {245, 250};
constexpr std::int32_t KGPSIds[] = {103, 245};
constexpr std::int32_t KExternalPPSIds[] = {103};

// No table holds 0, the id that stands for "no slave found", so an unbound configurator or a unit
// of another transport fails each table test. Keep 0 out of the tables.
template <std::size_t N>
bool EcfIdIn(std::int32_t AId, const std::int32_t (&AIds)[N])
{
    return std::find(std::begin(AIds), std::end(AIds), AId) != std::end(AIds);
}

// Optional sign and decimal digits only (no hexadecimal prefix, no blanks).
bool IsDecimalText(const QString& AText, bool ASigned)
{
    int start = 0;
    if (ASigned && !AText.isEmpty() && (AText[0] == QLatin1Char('-') || AText[0] == QLatin1Char('+')))
        start = 1;
    // Rejects the empty text and, for signed input, a sign with no digit after it.
    if (AText.size() <= start)
        return false;
    // isDigit also accepts the digits of other scripts, so the limit to 0x7F is what keeps the
    // text to 0..9.
    for (int i = start; i < AText.size(); ++i)
        if (!AText[i].isDigit() || AText[i].unicode() > 0x7F)
            return false;
    return true;
}

// The "$" prefix makes the parser read hexadecimal: "1F" gives 31. The empty text is refused
// first, because the prefix would otherwise stand alone.
bool SerialValue(const QString& AText, std::uint64_t& AValue)
{
    return !AText.isEmpty() && core::TryStrToUInt64(QStringLiteral("$") + AText, AValue);
}

// Dates as the coefficient sets store them: equal to the second.
bool SameDate(core::TDateTime A, core::TDateTime B) { return std::fabs(A - B) < 1.0 / 86400.0; }

// Leaves IsRugged out on purpose: the configurator does not edit it, so a difference there must
// not count as a failed write.
bool SameFlags(const TDeviceFlags& A, const TDeviceFlags& B)
{
    return A.IsIsolated == B.IsIsolated && A.IsFanless == B.IsFanless && A.IsWaterproof == B.IsWaterproof
           && A.IsEtherCAT == B.IsEtherCAT && A.IsMini == B.IsMini && A.HasGPS == B.HasGPS
           && A.ExternalPPS == B.ExternalPPS && A.IsDemo == B.IsDemo && A.HasExtendedWarranty == B.HasExtendedWarranty;
}

// The hardware version text as the device answers it: the parts trimmed, a six-part text with
// its fifth and sixth part as decimal numbers.
QString NormalisedHWVersion(const QString& AText)
{
    // Cleans each part and not just the ends, so " 1. 2.a.4" becomes "1.2.A.4". The upper case
    // lets hexadecimal digits match whichever way they were typed.
    QStringList parts = AText.trimmed().split(QLatin1Char('.'));
    for (QString& part : parts)
        part = part.trimmed();
    return parts.join(QLatin1Char('.')).toUpper();
}

} // namespace

// Constructor and destructor are defined here and not in the header, because the header only
// forward declares TTavrenCalib and the unique_ptr member needs the complete type to delete it.
TMaroECATDeviceConfigurator::TMaroECATDeviceConfigurator() = default;
TMaroECATDeviceConfigurator::~TMaroECATDeviceConfigurator() = default;

// Hides the base class's static of the same name and narrows its result. The cast gives nullptr
// both for a missing slave and for a slave of another transport.
TKVDaqEtherCATInterfaceSlave* TMaroECATDeviceConfigurator::GetUUTInterfaceSlave(devices::TUnitUnderTest* AUUT)
{
    return dynamic_cast<TKVDaqEtherCATInterfaceSlave*>(TKVInterfaceSlaveConfigurator::GetUUTInterfaceSlave(AUUT));
}

// Repeated from the base class because statics are not virtual: the base version would call its
// own GetUUTInterfaceSlave and also answer the id of a slave that is not EtherCAT. Supports relies
// on getting 0 there.
std::int32_t TMaroECATDeviceConfigurator::GetUUTDeviceID(devices::TUnitUnderTest* AUUT)
{
    TKVDaqEtherCATInterfaceSlave* slave = AUUT ? GetUUTInterfaceSlave(AUUT) : nullptr;
    return slave ? slave->DeviceID() : 0;
}

bool TMaroECATDeviceConfigurator::Supports(devices::TUnitUnderTest* AUUT) { return EcfIdIn(GetUUTDeviceID(AUUT), KSupportedIds); }

TDeviceFrameClass TMaroECATDeviceConfigurator::GetDeviceFrameClass()
{
    return RegisteredDeviceFrameClass(QStringLiteral("TMaroECATDeviceConfigurator"));
}

// The base call has to accept the unit first. FInterfaceSlave then points to the same slave as
// FSlave, already narrowed to the EtherCAT type so that the methods here need no cast.
bool TMaroECATDeviceConfigurator::Initialize(devices::TUnitUnderTest* AUUT)
{
    const bool supported = TKVInterfaceSlaveConfigurator::Initialize(AUUT);
    if (supported)
        FInterfaceSlave = GetUUTInterfaceSlave(AUUT);
    return supported;
}

std::int32_t TMaroECATDeviceConfigurator::DeviceId() const { return FInterfaceSlave ? FInterfaceSlave->DeviceID() : 0; }
TEthercatMaster* TMaroECATDeviceConfigurator::Master() const { return FInterfaceSlave ? FInterfaceSlave->Master() : nullptr; }

// The master's discovery entry for the bound slave, looked up afresh on each call. The pointer is
// borrowed from the master's list, so callers use it at once and do not keep it.
TSlave* TMaroECATDeviceConfigurator::DetectedRecord() const
{
    TEthercatMaster* master = Master();
    if (!master)
        return nullptr;
    const std::int32_t slaveNo = FInterfaceSlave->SlaveNo();
    // A slave number outside the list throws instead of answering nullptr, so nullptr stays the
    // answer for "no slave or no master". Within a device commit the throw becomes an error text.
    if (slaveNo < 0 || slaveNo >= static_cast<std::int32_t>(master->FDetectedSlaves.size()))
        throw core::ERangeError(QStringLiteral("Argument out of range"));
    return master->FDetectedSlaves[static_cast<std::size_t>(slaveNo)].get();
}

bool TMaroECATDeviceConfigurator::HasSixPartHWVersion() const { return EcfIdIn(DeviceId(), KSixPartIds); }

// Depends on FTavrenCalib except for the single-module ids, so DiscardChanges must create the
// coefficient set before it sizes the module arrays with this number.
std::int32_t TMaroECATDeviceConfigurator::GetMaxNumberOfModules() const
{
    if (!FInterfaceSlave)
        return 0;
    if (EcfIdIn(DeviceId(), KSingleModuleIds))
        return 1;
    return FTavrenCalib ? FTavrenCalib->ChannelCount() : 0;
}

// Without a bound slave the answer is 4, and ValidateHWVersion then expects four parts.
std::int32_t TMaroECATDeviceConfigurator::GetHWVersionPartCount() const
{
    return FInterfaceSlave && HasSixPartHWVersion() ? 6 : 4;
}

// An index outside the marks answers false, which also covers the time before the first load, when
// the mark vectors are still empty. AItem is not checked and must be one of the mc constants.
bool TMaroECATDeviceConfigurator::ModuleChange(int AItem, std::int32_t AIndex) const
{
    const std::vector<bool>& marks = FModuleChanges[std::size_t(AItem)];
    return AIndex >= 0 && static_cast<std::size_t>(AIndex) < marks.size() && marks[std::size_t(AIndex)];
}

// Setting a mark also raises the unsaved state; clearing one leaves that state alone, since other
// marks may still be set.
void TMaroECATDeviceConfigurator::SetDeviceChange(int AItem, bool AValue)
{
    FDeviceChanges[std::size_t(AItem)] = AValue;
    if (AValue)
        SetHasUnsavedChanges(true);
}

// An index outside the current module count is ignored without raising the unsaved state.
void TMaroECATDeviceConfigurator::SetModuleChange(int AItem, std::int32_t AIndex, bool AValue)
{
    std::vector<bool>& marks = FModuleChanges[std::size_t(AItem)];
    if (AIndex < 0 || static_cast<std::size_t>(AIndex) >= marks.size())
        return;
    marks[std::size_t(AIndex)] = AValue;
    if (AValue)
        SetHasUnsavedChanges(true);
}

// ---- device items

void TMaroECATDeviceConfigurator::SetSerialNumber(const QString& AValue)
{
    // A refused text leaves the old value and its mark untouched, so a commit does not see it. The
    // other validating setters work the same way.
    if (!ValidateSerialNumber(AValue))
        return;
    FSerialNumber = AValue;
    SetDeviceChange(dcSerialNumber, true);
}

void TMaroECATDeviceConfigurator::SetSystemSerialNumber(const QString& AValue)
{
    if (!ValidateSerialNumber(AValue))
        return;
    FSystemSerialNumber = AValue;
    SetDeviceChange(dcSystemSerialNumber, true);
}

void TMaroECATDeviceConfigurator::SetHWVersion(const QString& AValue)
{
    if (!ValidateHWVersion(AValue))
        return;
    FHWVersion = AValue;
    SetDeviceChange(dcHWVersion, true);
}

// Marks only this date, but a commit triggered by either date writes both, because they sit in the
// same coefficient set.
void TMaroECATDeviceConfigurator::SetCalDate(core::TDateTime AValue)
{
    FCalDate = AValue;
    SetDeviceChange(dcCalDate, true);
}

void TMaroECATDeviceConfigurator::SetAdjDate(core::TDateTime AValue)
{
    FAdjDate = AValue;
    SetDeviceChange(dcAdjDate, true);
}

void TMaroECATDeviceConfigurator::SetNumberOfModules(std::uint8_t AValue)
{
    FNumberOfModules = AValue;
    SetDeviceChange(dcNumberOfModules, true);
}

// Generates one setter per flag. They all share the single mark dcFlags, because a commit writes
// the flags together as one structure; the edit goes to the separate member and leaves
// FDeviceFlags as loaded.
#define VELMORA_ECAT_FLAG(Name)                                                                                         \
    void TMaroECATDeviceConfigurator::Set##Name(bool AValue)                                                         \
    {                                                                                                                  \
        F##Name = AValue;                                                                                              \
        SetDeviceChange(dcFlags, true);                                                                                \
    }
VELMORA_ECAT_FLAG(IsFanless)
VELMORA_ECAT_FLAG(IsWaterproof)
VELMORA_ECAT_FLAG(IsMini)
VELMORA_ECAT_FLAG(IsEtherCAT)
VELMORA_ECAT_FLAG(IsIsolated)
VELMORA_ECAT_FLAG(IsDemo)
VELMORA_ECAT_FLAG(HasExternalPPS)
VELMORA_ECAT_FLAG(HasExtendedWarranty)
VELMORA_ECAT_FLAG(HasGPS)
#undef VELMORA_ECAT_FLAG

void TMaroECATDeviceConfigurator::SetSubType(std::uint16_t AValue)
{
    FSubType = AValue;
    SetDeviceChange(dcSubType, true);
}

// ---- module items

QString TMaroECATDeviceConfigurator::GetModuleHWVersion(std::int32_t AIndex) const
{
    // The index is tested against the array as well, since the array stays empty until
    // DiscardChanges has sized it for a bound slave.
    return IsValidModuleIndex(AIndex) && static_cast<std::size_t>(AIndex) < FModuleHWVersion.size()
               ? FModuleHWVersion[std::size_t(AIndex)]
               : QString();
}

// Changes the stored text only; the device gets the value in CommitModules, which looks at the
// mark set here.
void TMaroECATDeviceConfigurator::SetModuleHWVersion(std::int32_t AIndex, const QString& AHWVersion)
{
    if (!IsValidModuleIndex(AIndex) || static_cast<std::size_t>(AIndex) >= FModuleHWVersion.size()
        || !ValidateModuleHWVersion(AHWVersion))
        return;
    FModuleHWVersion[std::size_t(AIndex)] = AHWVersion;
    SetModuleChange(mcHWVersion, AIndex, true);
}

QString TMaroECATDeviceConfigurator::GetModuleFWVersion(std::int32_t AIndex) const
{
    return IsValidModuleIndex(AIndex) && static_cast<std::size_t>(AIndex) < FModuleFWVersion.size()
               ? FModuleFWVersion[std::size_t(AIndex)]
               : QString();
}

bool TMaroECATDeviceConfigurator::GetModuleSupportsShunts(std::int32_t AIndex) const
{
    return IsValidModuleIndex(AIndex) && EcfIdIn(TKVInterfaceSlaveConfigurator::GetUUTDeviceID(FUUT), KShuntIds);
}

QString TMaroECATDeviceConfigurator::GetModuleShunt(std::int32_t AIndex) const
{
    return IsValidModuleIndex(AIndex) && static_cast<std::size_t>(AIndex) < FModuleShunt.size()
               ? FModuleShunt[std::size_t(AIndex)]
               : QString();
}

void TMaroECATDeviceConfigurator::SetModuleShunt(std::int32_t AIndex, const QString& AShunt)
{
    if (!IsValidModuleIndex(AIndex) || static_cast<std::size_t>(AIndex) >= FModuleShunt.size() || !ValidateModuleShunt(AShunt))
        return;
    FModuleShunt[std::size_t(AIndex)] = AShunt;
    SetModuleChange(mcShunt, AIndex, true);
}

// ---- checks and support table

bool TMaroECATDeviceConfigurator::ValidateHWVersion(const QString& AInHWVersion) const
{
    // Only the form is checked and the parsed numbers are dropped. On a four-part device
    // "1.2.A.10" passes, because A is a hexadecimal digit, while "1.2.A" fails on the part count.
    const QStringList parts = SplitParts(AInHWVersion, QStringLiteral("."));
    if (parts.size() != GetHWVersionPartCount())
        return false;
    std::int32_t value = 0;
    return std::all_of(parts.begin(), parts.end(),
                       [&value](const QString& APart) { return core::TryStrToInt(QStringLiteral("$") + APart, value); });
}

// The result is cleared first and assigned only after all four parts have passed, so a caller that
// gets false finds 0 and not a half-built number.
bool TMaroECATDeviceConfigurator::ParseModuleHWVersion(const QString& AText, std::uint32_t& AValue)
{
    AValue = 0;
    const QStringList parts = SplitParts(AText, QStringLiteral("."));
    if (parts.size() != 4)
        return false;
    std::uint32_t value = 0;
    for (int i = 0; i < 4; ++i) {
        std::int32_t part = 0;
        if (!IsDecimalText(parts[i], false) || !core::TryStrToInt(parts[i], part) || part < 0 || part > 255)
            return false;
        value |= static_cast<std::uint32_t>(part) << (8 * (3 - i));
    }
    AValue = value;
    return true;
}

bool TMaroECATDeviceConfigurator::ValidateModuleHWVersion(const QString& AHWVersion) const
{
    std::uint32_t value = 0;
    return ParseModuleHWVersion(AHWVersion, value);
}

// Empty is valid and stands for no values to write. Fewer values than the module has shunts are
// valid too: CommitModules then writes just the leading ones.
bool TMaroECATDeviceConfigurator::ValidateModuleShunt(const QString& AShunt) const
{
    if (AShunt.isEmpty())
        return true;
    const QStringList parts = SplitParts(AShunt, QStringLiteral(":"));
    // Without a bound slave the count is 0, so values cannot pass unless there is a device to hold
    // them.
    const std::int32_t count = FInterfaceSlave ? FInterfaceSlave->GetInternalShuntCount() : 0;
    if (parts.size() > count)
        return false;
    std::int32_t value = 0;
    // IsDecimalText runs before the conversion to keep out prefixes and blanks, and the conversion
    // then catches values beyond 32 bits. "-5:10" passes on a device with two shunts.
    return std::all_of(parts.begin(), parts.end(),
                       [&value](const QString& APart) { return IsDecimalText(APart, true) && core::TryStrToInt(APart, value); });
}

bool TMaroECATDeviceConfigurator::SupportsModules(devices::TUnitUnderTest* AUUT) const { return EcfIdIn(GetUUTDeviceID(AUUT), KModuleIds); }

bool TMaroECATDeviceConfigurator::SupportsSystemSerialNumber(devices::TUnitUnderTest* AUUT) const
{
    return EcfIdIn(GetUUTDeviceID(AUUT), KSystemSerialIds);
}

bool TMaroECATDeviceConfigurator::SupportsHasGPS(devices::TUnitUnderTest* AUUT) const { return EcfIdIn(GetUUTDeviceID(AUUT), KGPSIds); }

bool TMaroECATDeviceConfigurator::SupportsHasExternalPPS(devices::TUnitUnderTest* AUUT) const
{
    return EcfIdIn(GetUUTDeviceID(AUUT), KExternalPPSIds);
}

// Works on the unit passed in and not on the bound slave, so it can be asked before Initialize.
// The range check mirrors DetectedRecord, which knows only the bound slave.
bool TMaroECATDeviceConfigurator::SupportsSubType(devices::TUnitUnderTest* AUUT) const
{
    TKVDaqEtherCATInterfaceSlave* slave = GetUUTInterfaceSlave(AUUT);
    TEthercatMaster* master = slave ? slave->Master() : nullptr;
    if (!master)
        return false;
    const std::int32_t slaveNo = slave->SlaveNo();
    if (slaveNo < 0 || slaveNo >= static_cast<std::int32_t>(master->FDetectedSlaves.size()))
        throw core::ERangeError(QStringLiteral("Argument out of range"));
    return master->SupportsDeviceSubType(*master->FDetectedSlaves[static_cast<std::size_t>(slaveNo)]);
}

void TMaroECATDeviceConfigurator::GetDeviceSubTypes(devices::TUnitUnderTest* AUUT, TCodeNameDict& ADict) const
{
    TKVDaqEtherCATInterfaceSlave* slave = GetUUTInterfaceSlave(AUUT);
    if (!slave)
        return;
    const std::int32_t id = slave->DeviceID();
    // The code is the position in the list, counted from 0, so the order of the names carries
    // meaning. Id 245 has "PELMIR-R8" as code 0, while id 250 has it as code 1; the lists must not
    // be sorted or merged.
    auto add = [&ADict](std::initializer_list<const char*> ANames) {
        std::int32_t code = 0;
        for (const char* name : ANames)
            ADict.insert(code++, QString::fromLatin1(name));
    };
    // The test for 249 has to come before the general one, which would otherwise take that id and
    // offer two names instead of four.
    if (TEthercatMaster::IsPelmirDevice(id) && id == 249)
        add({"PELMIRr-8xLV", "PELMIR-8xLV", "PELMIRr-8xLA", "PELMIR-8xLA"});
    else if (TEthercatMaster::IsPelmirDevice(id))
        add({"PELMIRr", "PELMIR"});
    else if (id == 101)
        add({"Low voltage (LV)", "Low current (LA)"});
    else if (id == 245)
        add({"PELMIR-R8", "PELMIR-R12"});
    else if (id == 250)
        add({"PELMIR-R12", "PELMIR-R8", "PELMIR-R8r"});
    else
        add({"Default"});
}

bool TMaroECATDeviceConfigurator::SupportsSelfTests() const
{
    return FUUT != nullptr && FUUT->Properties().SelfTestStatusList() != nullptr;
}

bool TMaroECATDeviceConfigurator::FixDeviceDescription()
{
    if (FInterfaceSlave == nullptr || !FInterfaceSlave->FixEEPROMsettings())
        return false;
    // The write's own answer is not enough: only the words read back as written count as done.
    TEthercatMaster* master = Master();
    // DetectedRecord may throw for a slave number out of range; a missing master or record ends in
    // false below.
    TSlave* record = DetectedRecord();
    std::uint8_t words[4] = {};
    if (!master || !record || !master->ReadEEPROM(words, sizeof(words), 0, *record))
        return false;
    // Joins two bytes with the low byte first: the bytes 05 0C give 0x0C05.
    const auto word = [&words](int AIndex) { return static_cast<std::uint16_t>(words[2 * AIndex] | (words[2 * AIndex + 1] << 8)); };
    // The second word depends on the device: id 153 must read 0x0400, the others 0x4400, which
    // differs in bit 14 alone.
    return word(0) == 0x0C05 && word(1) == (DeviceId() == 153 ? 0x0400 : 0x4400);
}

// ---- texts

QString TMaroECATDeviceConfigurator::GetCaseString() const
{
    const QString delim = QStringLiteral(", ");
    // Built from FDeviceFlags, the state last known from the device, so an edited but uncommitted
    // flag does not change this text.
    QString text;
    if (FDeviceFlags.IsMini)
        text = devices::TUnitUnderTestProperties::AddOption(text, QStringLiteral("Mini"), delim);
    if (FDeviceFlags.IsFanless)
        text = devices::TUnitUnderTestProperties::AddOption(text, QStringLiteral("Fanless"), delim);
    if (FDeviceFlags.IsWaterproof)
        text = devices::TUnitUnderTestProperties::AddOption(text, QStringLiteral("Waterproof"), delim);
    if (FDeviceFlags.IsEtherCAT)
        text = devices::TUnitUnderTestProperties::AddOption(text, QStringLiteral("EtherCAT"), delim);
    return text;
}

QString TMaroECATDeviceConfigurator::GetFlagsString() const
{
    const QString delim = QStringLiteral(", ");
    // Isolation is stated either way, while the options below appear only when set.
    QString text = FDeviceFlags.IsIsolated ? QStringLiteral("Isolated") : QStringLiteral("Non-isolated");
    // The table is asked as well as the flag, so a GPS bit set on a device outside the table is
    // not shown.
    if (SupportsHasGPS(FUUT) && FDeviceFlags.HasGPS)
        text = devices::TUnitUnderTestProperties::AddOption(text, QStringLiteral("Has GPS"), delim);
    if (SupportsHasExternalPPS(FUUT) && FDeviceFlags.ExternalPPS)
        text = devices::TUnitUnderTestProperties::AddOption(text, QStringLiteral("External PPS"), delim);
    if (FDeviceFlags.IsDemo)
        text = devices::TUnitUnderTestProperties::AddOption(text, QStringLiteral("Demo"), delim);
    if (FHasExtendedWarranty)
        text = devices::TUnitUnderTestProperties::AddOption(text, QStringLiteral("Warranty"), delim);
    return text;
}

// ---- load and commit

bool TMaroECATDeviceConfigurator::ReadDeviceFlags(TDeviceFlags& AFlags) const
{
    TEthercatMaster* master = Master();
    TSlave* record = DetectedRecord();
    if (!master || !record)
        return false;
    // The assignment replaces the whole structure, so the SDO read below must come second or its
    // result would be lost.
    AFlags = master->ReadEEPROMDeviceFlags(*record);
    if (record->SupportsCalibrationInfo)
        master->ReadSDODeviceFlags(*record, AFlags);
    return true;
}

// Loads all items anew and drops the edits. The order matters: the coefficient set comes first
// because the module count may depend on it, and the arrays are sized before the sub-modules fill
// them. Without a bound slave only the unsaved state is cleared.
void TMaroECATDeviceConfigurator::DiscardChanges()
{
    if (FInterfaceSlave) {
        TEthercatMaster* master = Master();
        // 1. The coefficient set as the device holds it now.
        FTavrenCalib.reset();
        // Cleared before the attempt, so a set that was not created or not fully read stays marked
        // as not loaded and CommitDevice refuses to write it back.
        FCalibLoaded = false;
        if (FInterfaceSlave->TavrenCalibType().IsAssigned() && master) {
            FTavrenCalib = FInterfaceSlave->CreateTavrenCalib();
            if (FTavrenCalib)
                FCalibLoaded = FInterfaceSlave->ReadCalibData(*FTavrenCalib);
        }
        // 2. The flags the master read at discovery (a commit of the flags refreshes them).
        if (TSlave* record = DetectedRecord())
            FDeviceFlags = record->DeviceFlags;
        // 3. Marks and module arrays.
        FDeviceChanges.fill(false);
        // The lower limit of 0 keeps a negative count from turning into a huge size in the
        // unsigned conversion.
        const auto modules = static_cast<std::size_t>(std::max(0, GetMaxNumberOfModules()));
        for (std::vector<bool>& marks : FModuleChanges)
            marks.assign(modules, false);
        FModuleHWVersion.assign(modules, QString());
        FModuleFWVersion.assign(modules, QString());
        FModuleShunt.assign(modules, QString());
        // 4. The identity the slave holds.
        FHWVersion = FInterfaceSlave->HWVersion();
        FSerialNumber = FInterfaceSlave->DeviceSerialNumber();
        FSystemSerialNumber = FInterfaceSlave->DeviceSysSerialNumber();
        // 5. Dates and channel count from the set.
        if (FTavrenCalib) {
            FCalDate = FTavrenCalib->CalibDate;
            FAdjDate = FTavrenCalib->AdjustDate;
            // The field has 8 bits, so a count of 256 would wrap to 0; it is reported as a range
            // error instead.
            if (FTavrenCalib->ChannelCount() > 255)
                throw core::ERangeError(QStringLiteral("Range check error"));
            FNumberOfModules = static_cast<std::uint8_t>(std::max(0, FTavrenCalib->ChannelCount()));
        }
        // 6. The edited flags.
        FIsIsolated = FDeviceFlags.IsIsolated;
        // The edit copies start equal to FDeviceFlags. The setters change only the copies, and
        // CommitDevice puts them back together into one structure.
        FIsFanless = FDeviceFlags.IsFanless;
        FIsWaterproof = FDeviceFlags.IsWaterproof;
        FIsEtherCAT = FDeviceFlags.IsEtherCAT;
        FIsMini = FDeviceFlags.IsMini;
        FHasGPS = FDeviceFlags.HasGPS;
        FHasExternalPPS = FDeviceFlags.ExternalPPS;
        FIsDemo = FDeviceFlags.IsDemo;
        FHasExtendedWarranty = FDeviceFlags.HasExtendedWarranty;
        // 7. The sub type from the EEPROM.
        FSubType = master ? master->ReadEEPROMDeviceSubType(FInterfaceSlave->SlaveNo()) : 0;
        // 8. The sub-modules.
        if (SupportsModules(FUUT) && master) {
            // The shunt count belongs to the device and holds for each of its modules. Devices
            // outside KModuleIds skip this block and keep the empty texts assigned above.
            const std::int32_t shunts = FInterfaceSlave->GetInternalShuntCount();
            for (std::size_t n = 0; n < modules; ++n) {
                const auto index = static_cast<std::int32_t>(n);
                FModuleHWVersion[n] = master->GetModuleHW(FInterfaceSlave->SlaveNo(), index);
                FModuleFWVersion[n] = master->GetModuleFW(FInterfaceSlave->SlaveNo(), index);
                QStringList values;
                // Reads the shunts one by one in index order. Three shunts of 10, 20 and 30 give
                // "10:20:30", the form SetModuleShunt takes; with no shunts the text stays empty.
                for (std::int32_t j = 0; j < shunts; ++j)
                    values << QString::number(FInterfaceSlave->ReadInternalShunt(index, j));
                FModuleShunt[n] = values.join(QLatin1Char(':'));
            }
        }
    }
    // 9. Loaded: nothing unsaved, without the event.
    FHasUnsavedChanges = false;
}

// Writes the marked device items one after the other. FInterfaceSlave is dereferenced at once, so
// the caller must have checked it, as CommitChanges does.
void TMaroECATDeviceConfigurator::CommitDevice(QStringList& AList)
{
    TKVDaqEtherCATInterfaceSlave& slave = *FInterfaceSlave;
    TEthercatMaster* master = Master();
    // Null when the port is of another type; the serial number then cannot be read back and counts
    // as failed.
    auto* port = dynamic_cast<ethercat::transport::TKVDaqEtherCATInterfacePort*>(slave.InterfacePort());
    // Each write, then the device read back: an item it does not hold as written is reported.
    auto guarded = [&AList](const char* AMessage, const auto& AWrite) {
        // An exception is turned into the item's error text, so one failing item does not stop the
        // items after it.
        bool done = false;
        try {
            done = AWrite();
        } catch (const core::Exception&) {
            done = false;
        } catch (const std::exception&) {
            done = false;
        }
        if (!done)
            AList << QString::fromLatin1(AMessage);
    };

    if (DeviceChange(dcSerialNumber)) {
        guarded("ERROR: Failed to write serial number", [&] {
            std::uint64_t value = 0;
            // Returns before anything is written when the text is not a hexadecimal number. The
            // comparison below uses numbers, so leading zeros or letter case in the device's
            // answer do not matter.
            if (!SerialValue(FSerialNumber, value))
                return false;
            slave.WriteDeviceSerialNumber(value);
            std::uint64_t stored = 0;
            const QString text = port ? port->GetSlaveSerialNumber(slave.SlaveNo(), slave.DeviceID()) : QString();
            if (!SerialValue(text, stored) || stored != value)
                return false;
            // Updates the text the slave object holds, and only after a match. The reload takes
            // the serial number from there and not from the device, so without this line it would
            // show the old one.
            slave.SetDeviceSerialNumber(text);
            return true;
        });
    }
    // The support table is asked as well as the mark, so devices that keep no system serial number
    // are not written to.
    if (SupportsSystemSerialNumber(FUUT) && DeviceChange(dcSystemSerialNumber)) {
        guarded("ERROR: Failed to write system serial number", [&] {
            std::uint64_t value = 0;
            if (!SerialValue(FSystemSerialNumber, value))
                return false;
            slave.WriteDeviceSystemSerialNumber(value);
            std::uint64_t stored = 0;
            const QString text = master ? master->ReadSystemSerialNumber(slave.SlaveNo()) : QString();
            if (!SerialValue(text, stored) || stored != value)
                return false;
            slave.SetDeviceSysSerialNumber(text);
            return true;
        });
    }
    if (DeviceChange(dcCalDate) || DeviceChange(dcAdjDate)) {
        // The set writes every coefficient with the dates: only a set read whole from the device
        // may go back, or its defaults would replace the device's calibration.
        guarded("ERROR: Failed to write calibration date", [&] {
            if (!FTavrenCalib || !FCalibLoaded)
                return false;
            // Both dates are set even if only one was edited; the other still has its current
            // field value.
            FTavrenCalib->CalibDate = FCalDate;
            FTavrenCalib->AdjustDate = FAdjDate;
            slave.WriteCalibData(*FTavrenCalib);
            // The read-back goes into a fresh set. Comparing FTavrenCalib with the fields would
            // prove nothing, since it was given these dates just above.
            std::unique_ptr<ethercat::calibration::TTavrenCalib> stored = slave.CreateTavrenCalib();
            return stored && slave.ReadCalibData(*stored) && SameDate(stored->CalibDate, FCalDate)
                   && SameDate(stored->AdjustDate, FAdjDate);
        });
    }
    if (DeviceChange(dcNumberOfModules)) {
        guarded("ERROR: Failed to write number of modules", [&] {
            slave.WriteChCount(FNumberOfModules);
            // The count is checked in the EEPROM through the discovery record, so without a master
            // or record the item is reported although the write was issued.
            TSlave* record = DetectedRecord();
            return master && record && master->ReadEEPROMChNum(*record) == FNumberOfModules;
        });
    }
    if (DeviceChange(dcHWVersion)) {
        guarded("ERROR: Failed to write hardware version", [&] {
            slave.WriteHWVersion(FHWVersion);
            const QString stored = master ? master->GetHardwareID(slave.SlaveNo()) : QString();
            // Both sides are normalised, so "1.2.a.4" matches an answer of "1.2.A.4". The slave
            // object then takes the device's own spelling, which the reload shows.
            if (NormalisedHWVersion(stored) != NormalisedHWVersion(FHWVersion))
                return false;
            slave.SetHWVersion(stored);
            return true;
        });
    }
    if (DeviceChange(dcFlags)) {
        guarded("ERROR: Failed to write device flags", [&] {
            // Starts from the last known flags so that a field without an edit copy, such as
            // IsRugged, is carried along unchanged.
            TDeviceFlags flags = FDeviceFlags;
            flags.IsIsolated = FIsIsolated;
            flags.IsFanless = FIsFanless;
            flags.IsWaterproof = FIsWaterproof;
            flags.IsEtherCAT = FIsEtherCAT;
            flags.IsMini = FIsMini;
            flags.HasGPS = FHasGPS;
            flags.ExternalPPS = FHasExternalPPS;
            flags.IsDemo = FIsDemo;
            flags.HasExtendedWarranty = FHasExtendedWarranty;
            TSlave* record = DetectedRecord();
            // Tested before the write, because neither the read-back nor the update of the record
            // is possible without it.
            if (!record)
                return false;
            slave.WriteDeviceFlags(flags);
            TDeviceFlags stored;
            // A device without the warranty word keeps none: only what it can hold is compared.
            if (!ReadDeviceFlags(stored))
                return false;
            // Copying the wanted value makes the warranty drop out of the comparison below for
            // such a device.
            if (!record->SupportsCalibrationInfo)
                stored.HasExtendedWarranty = flags.HasExtendedWarranty;
            if (!SameFlags(stored, flags))
                return false;
            // The rugged flag is the device's own; the discovery record now tells the new state.
            stored.IsRugged = record->DeviceFlags.IsRugged;
            // DiscardChanges takes the flags from this record and does not read them again, so the
            // record must be updated here for the reload to show the new state.
            record->DeviceFlags = stored;
            FDeviceFlags = stored;
            return true;
        });
    }
    if (DeviceChange(dcSubType)) {
        guarded("ERROR: Failed to write sub type", [&] {
            slave.WriteDeviceSubType(FSubType);
            if (!master || master->ReadEEPROMDeviceSubType(slave.SlaveNo()) != FSubType)
                return false;
            // Keeps the discovery record in step with the EEPROM. The reload does not depend on
            // it, as it reads the sub type from the EEPROM itself.
            if (TSlave* record = DetectedRecord())
                record->DeviceSubType = FSubType;
            return true;
        });
    }
}

// Writes the marked items module by module. Like CommitDevice it needs a bound slave, and a
// failure on one module is listed while the loop goes on.
void TMaroECATDeviceConfigurator::CommitModules(QStringList& AList)
{
    TKVDaqEtherCATInterfaceSlave& slave = *FInterfaceSlave;
    TEthercatMaster* master = Master();
    const std::int32_t modules = GetMaxNumberOfModules();
    // The second bound guards the array access. The shunt array gets the same size in
    // DiscardChanges, so the one test covers both.
    for (std::int32_t n = 0; n < modules && static_cast<std::size_t>(n) < FModuleHWVersion.size(); ++n) {
        if (ModuleChange(mcHWVersion, n)) {
            std::uint32_t value = 0;
            bool done = false;
            if (ParseModuleHWVersion(FModuleHWVersion[std::size_t(n)], value) && master) {
                try {
                    master->SetModuleHW(slave.SlaveNo(), n, value);
                    std::uint32_t stored = 0;
                    done = ParseModuleHWVersion(master->GetModuleHW(slave.SlaveNo(), n), stored) && stored == value;
                } catch (const core::Exception&) {
                    done = false;
                }
            }
            // Modules are counted from 0 in the code but from 1 in the messages: index 0 is
            // reported as module 1.
            if (!done)
                AList << QStringLiteral("ERROR: Failed to write hardware version on module %1").arg(n + 1);
        }
        const QString shunt = FModuleShunt[std::size_t(n)];
        // An empty text writes nothing even when marked, and the reload then shows the values the
        // device still has.
        if (ModuleChange(mcShunt, n) && !shunt.isEmpty()) {
            bool done = true;
            try {
                const QStringList parts = SplitParts(shunt, QStringLiteral(":"));
                // Limits the writes to shunts that exist. With three values and two shunts, two
                // are written and the comparison after the loop reports the third.
                const std::int32_t count = std::min<std::int32_t>(static_cast<std::int32_t>(parts.size()), slave.GetInternalShuntCount());
                for (std::int32_t j = 0; j < count; ++j) {
                    // Throws on a value that is not a number; the handler below turns this into
                    // the module's error text, and values written before it stay in the device.
                    const std::int32_t value = core::StrToInt(parts[j]);
                    slave.WriteInternalShunt(n, j, value);
                    // The read stands before "&& done" so that each shunt is read back even after
                    // a mismatch, and one mismatch keeps the result false to the end.
                    done = slave.ReadInternalShunt(n, j) == value && done;
                }
                done = done && count == parts.size();
            } catch (const core::Exception&) {
                done = false;
            }
            if (!done)
                AList << QStringLiteral("ERROR: Failed to write internal shunts on module %1").arg(n + 1);
        }
    }
}

// Device items go first, then the modules. A read-only or unbound configurator writes nothing and
// adds no text to the list.
void TMaroECATDeviceConfigurator::CommitChanges(QStringList& AList)
{
    if (!ReadOnly() && FInterfaceSlave) {
        CommitDevice(AList);
        CommitModules(AList);
    }
    // Has to come last, because it clears the marks that both commit steps read. It also runs
    // after failures, so a rejected edit is replaced by the loaded value and only the text in the
    // list tells of it.
    DiscardChanges();
}

} // namespace velmora::configurators
