/*
 * Keeps an editable copy of the items in a USB device's descriptor memory and writes the edited
 * ones back. DiscardChanges fills the copy from the memory module of FSlave and clears the marks;
 * a setter stores its value and marks the item, several refusing bad input without a message.
 * CommitChanges patches copies of the records with the marked items, writes them, passes the
 * modules to CommitModules and ends in DiscardChanges, so the members show the stored state again.
 * Device id tables decide which items a unit offers. Commit failures become text lines in the
 * caller's list.
 */
#include "configurators/RuvaREDDeviceConfiguratorUnit.h"

#include "amplifiers/KVAmplModule.h"
#include "core/runtime/SysUtils.h"
#include "devices/KVDadezFpgaModule.h"
#include "devices/KVDadezMemoryModule.h"
#include "devices/KVDadezMemoryRecords.h"
#include "devices/KVDaqConst.h"
#include "devices/usb/KVDaqUSBInterface.h"
#include "devices/uut/UnitUnderTestUnit.h"

#include <algorithm>

namespace velmora::configurators {

namespace {

using devices::TKVDadezMemoryModule;

// The device ids each question serves.
constexpr std::int32_t KSupportsIds[] = {2, 3, 4, 5, 6, 7, 8, 200, 202};
// Ids 3 and 6 are supported devices that appear in none of the narrower tables, so they offer
// neither modules, CAN-port count nor VCXO.
constexpr std::int32_t KModuleDeviceIds[] = {4, 7, 200, 202};
// Shares no id with KModuleDeviceIds: a device offers either a module count or a CAN-port count,
// not both.
constexpr std::int32_t KCANPortIds[] = {2, 5, 8};
// Must agree with the switches in ReadVCXO and WriteCalDateAndVCXO; an id added here alone falls
// into their default branch and fails.
constexpr std::int32_t KVCXOIds[] = {2, 4, 7, 200, 202};

// N is deduced from the table, so tables of different length need no separate size argument that
// could get out of step.
template <std::size_t N>
bool UsbIdIn(std::int32_t AId, const std::int32_t (&AIds)[N])
{
    return std::find(std::begin(AIds), std::end(AIds), AId) != std::end(AIds);
}

// True for an empty list, so callers have to check the number of parts themselves. "3.255" passes,
// while "3.256" and a part that is not an integer fail.
bool IsByteVersion(const QStringList& AParts)
{
    for (const QString& part : AParts) {
        std::int32_t value = 0;
        if (!core::TryStrToInt(part, value) || value < 0 || value > 255)
            return false;
    }
    return true;
}

} // namespace

// Hides the base function of the same name, which is therefore called by its qualified name.
// Unqualified calls in this class end up here, and that keeps the id checks limited to USB slaves.
devices::TKVDaqInterfaceSlave* TRuvaREDDeviceConfigurator::GetUUTInterfaceSlave(devices::TUnitUnderTest* AUUT)
{
    return dynamic_cast<devices::TKVDaqUSBInterfaceSlave*>(TKVInterfaceSlaveConfigurator::GetUUTInterfaceSlave(AUUT));
}

// Answers 0 for a null unit or one without a USB slave. The id tables do not contain 0, so the
// Supports methods then answer false without a null check of their own.
std::int32_t TRuvaREDDeviceConfigurator::GetUUTDeviceID(devices::TUnitUnderTest* AUUT)
{
    devices::TKVDaqInterfaceSlave* slave = AUUT ? GetUUTInterfaceSlave(AUUT) : nullptr;
    return slave ? slave->DeviceID() : 0;
}

bool TRuvaREDDeviceConfigurator::Supports(devices::TUnitUnderTest* AUUT) { return UsbIdIn(GetUUTDeviceID(AUUT), KSupportsIds); }
TDeviceFrameClass TRuvaREDDeviceConfigurator::GetDeviceFrameClass() { return RegisteredDeviceFrameClass(QStringLiteral("TRuvaREDDeviceConfigurator")); }

// Looks at the unit passed in, not at the loaded one. The methods below that forward here share
// the answer, so a change to KModuleDeviceIds also switches serial numbers, module count, device
// index and slot.
bool TRuvaREDDeviceConfigurator::SupportsModules(devices::TUnitUnderTest* AUUT) const
{
    return UsbIdIn(GetUUTDeviceID(AUUT), KModuleDeviceIds);
}
bool TRuvaREDDeviceConfigurator::SupportsSystemSerialNumber(devices::TUnitUnderTest* AUUT) const { return SupportsModules(AUUT); }
bool TRuvaREDDeviceConfigurator::SupportsBoxSerialNumber(devices::TUnitUnderTest* AUUT) const { return SupportsModules(AUUT); }
bool TRuvaREDDeviceConfigurator::SupportsNumberOfModules(devices::TUnitUnderTest* AUUT) const { return SupportsModules(AUUT); }
bool TRuvaREDDeviceConfigurator::SupportsDeviceIndex(devices::TUnitUnderTest* AUUT) const { return SupportsModules(AUUT); }
bool TRuvaREDDeviceConfigurator::SupportsSlotID(devices::TUnitUnderTest* AUUT) const { return SupportsModules(AUUT); }
bool TRuvaREDDeviceConfigurator::SupportsNumberOfCANPorts(devices::TUnitUnderTest* AUUT) const
{
    return UsbIdIn(GetUUTDeviceID(AUUT), KCANPortIds);
}
bool TRuvaREDDeviceConfigurator::SupportsVCXOAndCalDate(devices::TUnitUnderTest* AUUT) const
{
    return UsbIdIn(GetUUTDeviceID(AUUT), KVCXOIds);
}
// Uses the edited flag, not the stored one. CommitChanges asks this too, so a revision edited in
// the same session is not written once the EtherCAT flag has been cleared.
bool TRuvaREDDeviceConfigurator::SupportsEtherCATRevision(devices::TUnitUnderTest* AUUT) const
{
    return UsbIdIn(GetUUTDeviceID(AUUT), KModuleDeviceIds) && FIsEtherCAT;
}

bool TRuvaREDDeviceConfigurator::ValidateHWVersion(const QString& AInHWVersion) const
{
    return IsIntegerVersion(AInHWVersion, GetHWVersionPartCount());
}

// Length is no criterion here; EncodeDeviceID cuts the text to the size of the record's array.
bool TRuvaREDDeviceConfigurator::ValidateDeviceID(const QString& ADeviceID) const { return !ADeviceID.isEmpty(); }

std::int32_t TRuvaREDDeviceConfigurator::GetMaxNumberOfModules() const
{
    // Checks the loaded slave, not a passed unit; without one the module count is 0 and no module
    // index is valid.
    if (!FSlave || !UsbIdIn(FSlave->DeviceID(), KModuleDeviceIds))
        return 0;
    // A failed cast gives null and counts as no output extension. With the extension there are 9
    // modules, the extension being index 8, after the amplifier indexes 0..7.
    auto* bus = dynamic_cast<amplifiers::TKVAmplModule*>(FSlave->AmplModule());
    return bus && bus->HasAOExt() ? 9 : 8;
}

// Taking a mark away leaves the unsaved state alone, because other items may still be marked;
// DiscardChanges resets it. AItem must be below dcCount, as there is no range check.
void TRuvaREDDeviceConfigurator::SetDeviceChange(int AItem, bool AValue)
{
    FDeviceChanges[std::size_t(AItem)] = AValue;
    if (AValue)
        SetHasUnsavedChanges(true);
}

// ---- device items

void TRuvaREDDeviceConfigurator::SetHWVersion(const QString& AValue)
{
    // The first check covers the form and the two parts, the second the range, since
    // EncodeHWVersion puts each part into one byte: "2.300" is refused. A refusal keeps the old
    // value and sets no mark, so a caller has to read the value back to notice it.
    if (!ValidateHWVersion(AValue) || !IsByteVersion(SplitParts(AValue, QStringLiteral("."))))
        return;
    FHWVersion = AValue;
    SetDeviceChange(dcHWVersion, true);
}

void TRuvaREDDeviceConfigurator::SetSerialNumber(const QString& AValue)
{
    if (!ValidateSerialNumber(AValue))
        return;
    FSerialNumber = AValue;
    SetDeviceChange(dcSerialNumber, true);
}

void TRuvaREDDeviceConfigurator::SetSystemSerialNumber(const QString& AValue)
{
    if (!ValidateSerialNumber(AValue))
        return;
    FSystemSerialNumber = AValue;
    SetDeviceChange(dcSystemSerialNumber, true);
}

void TRuvaREDDeviceConfigurator::SetDeviceID(const QString& AValue)
{
    if (!ValidateDeviceID(AValue))
        return;
    FDeviceID = AValue;
    SetDeviceChange(dcDeviceID, true);
}

void TRuvaREDDeviceConfigurator::SetBoxSerialNumber(const QString& AValue)
{
    FBoxSerialNumber = AValue;
    SetDeviceChange(dcBoxSerialNumber, true);
}
// Accepts a negative index; CommitChanges is the place that reports it and leaves the stored index
// unchanged.
void TRuvaREDDeviceConfigurator::SetDeviceIndex(std::int32_t AValue)
{
    FDeviceIndex = AValue;
    SetDeviceChange(dcDeviceIndex, true);
}
// The date shares a descriptor with the VCXO value, so a mark on either one makes the commit write
// both.
void TRuvaREDDeviceConfigurator::SetCalDate(core::TDateTime AValue)
{
    FCalDate = AValue;
    SetDeviceChange(dcCalDate, true);
}
void TRuvaREDDeviceConfigurator::SetNumberOfModules(std::uint8_t AValue)
{
    FNumberOfModules = AValue;
    SetDeviceChange(dcNumberOfModules, true);
}
void TRuvaREDDeviceConfigurator::SetNumberOfCANPorts(std::uint8_t AValue)
{
    FNumberOfCANPorts = AValue;
    SetDeviceChange(dcNumberOfCANPorts, true);
}
void TRuvaREDDeviceConfigurator::SetEtherCATRevision(std::uint32_t AValue)
{
    FEtherCATRevision = AValue;
    SetDeviceChange(dcEtherCATRevision, true);
}
void TRuvaREDDeviceConfigurator::SetVCXO(std::uint64_t AValue)
{
    // 65535 is the largest value taken. Without the check the cast below would turn 65536 into 0
    // and mark it for writing.
    if (AValue > 0xFFFF)
        return;
    FVCXO = std::uint16_t(AValue);
    SetDeviceChange(dcVCXO, true);
}

// ---- flags and their couplings (the coupled flags share the one flags mark)

#define VELMORA_USB_FLAG(Name)                                                                                         \
    void TRuvaREDDeviceConfigurator::Set##Name(bool AValue)                                                           \
    {                                                                                                                  \
        F##Name = AValue;                                                                                              \
        SetDeviceChange(dcFlags, true);                                                                                \
    }
// These flags have no coupling to others, so one pattern serves them. A flag that has to switch
// another one needs a written-out setter like those below.
VELMORA_USB_FLAG(IsFanless)
VELMORA_USB_FLAG(IsWaterproof)
VELMORA_USB_FLAG(IsMini)
VELMORA_USB_FLAG(IsEtherCAT)
VELMORA_USB_FLAG(IsDemo)
VELMORA_USB_FLAG(HasExtendedWarranty)
VELMORA_USB_FLAG(IsHD)
VELMORA_USB_FLAG(HasSync)
VELMORA_USB_FLAG(Max50kHzSR)
#undef VELMORA_USB_FLAG

void TRuvaREDDeviceConfigurator::SetHasCAN(bool AValue)
{
    // Keeps the rule that CAN-FD implies CAN: switching CAN off takes CAN-FD with it, switching it
    // on leaves CAN-FD as it was.
    FHasCAN = AValue;
    if (!AValue)
        FHasCANFD = false;
    SetDeviceChange(dcFlags, true);
}
// The other half of the CAN rule: CAN-FD on brings CAN with it, while CAN-FD off leaves plain CAN
// in place.
void TRuvaREDDeviceConfigurator::SetHasCANFD(bool AValue)
{
    FHasCANFD = AValue;
    if (AValue)
        FHasCAN = true;
    SetDeviceChange(dcFlags, true);
}
// External PPS exists on a box only, so setting it makes the device a box; clearing it leaves the
// box flag alone.
void TRuvaREDDeviceConfigurator::SetHasExternalPPS(bool AValue)
{
    FHasExternalPPS = AValue;
    if (AValue)
        FIsBox = true;
    SetDeviceChange(dcFlags, true);
}
void TRuvaREDDeviceConfigurator::SetIsTavrenCANUSB(bool AValue)
{
    FIsTavrenCANUSB = AValue;
    if (AValue)
        FIsBox = true;
    SetDeviceChange(dcFlags, true);
}
// Clearing the box flag also clears the two options that depend on it. Setting it does not bring
// them back, so box off and on again loses both.
void TRuvaREDDeviceConfigurator::SetIsBox(bool AValue)
{
    FIsBox = AValue;
    if (!AValue) {
        FHasExternalPPS = false;
        FIsTavrenCANUSB = false;
    }
    SetDeviceChange(dcFlags, true);
}
// A horizontal rack is also a rack. SetIsRack keeps the reverse: without the rack flag the
// horizontal one cannot stay.
void TRuvaREDDeviceConfigurator::SetIsHorizontalRack(bool AValue)
{
    FIsHorizontalRack = AValue;
    if (AValue)
        FIsRack = true;
    SetDeviceChange(dcFlags, true);
}
void TRuvaREDDeviceConfigurator::SetIsRack(bool AValue)
{
    FIsRack = AValue;
    if (!AValue)
        FIsHorizontalRack = false;
    SetDeviceChange(dcFlags, true);
}
// Isolated and iso-power exclude each other; the one being set wins here, whereas SetIsIsoPower
// can lose to a legacy isolated device.
void TRuvaREDDeviceConfigurator::SetIsIsolated(bool AValue)
{
    FIsIsolated = AValue;
    if (AValue)
        FIsIsoPower = false;
    SetDeviceChange(dcFlags, true);
}
void TRuvaREDDeviceConfigurator::SetIsIsoPower(bool AValue)
{
    // GetIsIsolatedEnabled must be asked before FIsIsolated changes, as it reads that flag. If the
    // device is isolated and its serial number counts as legacy, the isolation stays and the
    // iso-power request is dropped.
    FIsIsoPower = AValue;
    if (GetIsIsolatedEnabled())
        FIsIsolated = false;
    else if (FIsIsolated)
        FIsIsoPower = false;
    SetDeviceChange(dcFlags, true);
}

// False in one case: the flag is set and the serial number counts as legacy isolated. It reads the
// edited FSerialNumber, so a new serial number can change the answer before any commit.
bool TRuvaREDDeviceConfigurator::GetIsIsolatedEnabled() const
{
    return !FIsIsolated || !TKVDadezMemoryModule::IsLegacyDeviceIsolated(FSerialNumber);
}

// Read from the FPGA at each call instead of being kept in a member. The status starts zeroed, so
// the answer is 0 if the call fills nothing in.
std::int32_t TRuvaREDDeviceConfigurator::GetSlotID() const
{
    if (!FSlave || !FSlave->FPGAModule())
        return 0;
    devices::TRUVARED_FPGA_Status status{};
    FSlave->FPGAModule()->GetFPGAStatus(status);
    return status.SlotID;
}

// ---- records

bool TRuvaREDDeviceConfigurator::EncodeDeviceID(devices::TRUVARED_Description& ADescription, const QString& AText)
{
    // The stored ID ends at the first zero byte or, when it fills the whole array, at the array's
    // end.
    QString current;
    for (std::uint8_t byte : ADescription.DeviceID) {
        if (byte == 0)
            break;
        current += QChar(byte);
    }
    if (AText.isEmpty() || AText == current)
        return false;
    // Runs over the whole array so that no old tail survives: "ABC" written over "ABCDE" zeroes
    // the bytes of D and E. Longer text is cut, and a character keeps its low byte only, so U+0141
    // is stored as 0x41.
    for (std::size_t i = 0; i < ADescription.DeviceID.size(); ++i)
        ADescription.DeviceID[i] = i < std::size_t(AText.size()) ? std::uint8_t(AText[qsizetype(i)].unicode() & 0xFF) : 0;
    return true;
}

// Checks the text again although SetHWVersion did, because it is a public static method that can
// be called with any text. The record stays untouched when it returns false.
bool TRuvaREDDeviceConfigurator::EncodeHWVersion(devices::TRUVARED_Description& ADescription, const QString& AText)
{
    const QStringList parts = SplitParts(AText, QStringLiteral("."));
    if (parts.size() != 2 || !IsByteVersion(parts))
        return false;
    std::int32_t hi = 0, lo = 0;
    // The results need no check, as IsByteVersion has just parsed the same two parts. "3.12" gives
    // 3 in the high and 12 in the low byte.
    core::TryStrToInt(parts[0], hi);
    core::TryStrToInt(parts[1], lo);
    ADescription.HWVersion_Hi = std::uint8_t(hi);
    ADescription.HWVersion_Lo = std::uint8_t(lo);
    return true;
}

// Swaps the byte order: 0x12345678 becomes 0x78563412. Applying it twice gives the value back, so
// loading and committing the EtherCAT revision can use the same function.
std::uint32_t TRuvaREDDeviceConfigurator::ReverseBytes(std::uint32_t AValue)
{
    return ((AValue & 0xFF) << 24) | ((AValue & 0xFF00) << 8) | ((AValue >> 8) & 0xFF00) | (AValue >> 24);
}

// Besides reading the value, this decides whether the descriptor can be written at all, as
// WriteCalDateAndVCXO calls it as its gate. AValue is 0 whenever it returns false.
bool TRuvaREDDeviceConfigurator::ReadVCXO(devices::TUnitUnderTest* AUUT, std::uint16_t& AValue) const
{
    AValue = 0;
    if (!AUUT || !SupportsVCXOAndCalDate(AUUT))
        return false;
    devices::TKVDaqInterfaceSlave* slave = GetUUTInterfaceSlave(AUUT);
    TKVDadezMemoryModule* memory = slave ? slave->MemoryModule() : nullptr;
    if (!memory || memory->RUVARED_DescEx().Version > 1)
        return false;
    // The device id picks the descriptor: 4 and 200 share one, 7 and 202 another, and both must
    // have a version below 2. For id 2 no descriptor version is checked.
    switch (slave->DeviceID()) {
    case 2:
        AValue = memory->MKUSBADCDesc2().VCXOPulseWidth;
        return true;
    case 4:
    case 200:
        if (memory->MKUSBADCDesc4().Version >= 2)
            return false;
        AValue = memory->MKUSBADCDesc4().VCXOPulseWidth;
        return true;
    case 7:
    case 202:
        if (memory->MKUSBADCDesc7().Version >= 2)
            return false;
        AValue = memory->MKUSBADCDesc7().VCXOPulseWidth;
        return true;
    default:
        return false;
    }
}

bool TRuvaREDDeviceConfigurator::WriteCalDateAndVCXO(devices::TUnitUnderTest* AUUT, core::TDateTime ACalDate,
                                                      std::uint16_t AVCXO) const
{
    // Just the answer counts and the value read is dropped: a descriptor that ReadVCXO does not
    // accept is not written either.
    std::uint16_t gate = 0;
    if (!ReadVCXO(FUUT, gate) || !AUUT)
        return false;
    devices::TKVDaqInterfaceSlave* slave = GetUUTInterfaceSlave(AUUT);
    int year = 0, month = 0, day = 0;
    // The date range is checked before DecodeDate, so a date outside it ends in false and nothing
    // is written.
    if (!slave || ACalDate < core::MinDateTime || ACalDate > core::MaxDateTime)
        return false;
    core::DecodeDate(ACalDate, year, month, day);
    TKVDadezMemoryModule* memory = slave->MemoryModule();
    if (!memory)
        return false;
    // The descriptor write's answer decides: a refused write is reported by the commit.
    switch (slave->DeviceID()) {
    case 2: {
        // Starts from the stored descriptor and replaces four fields, so the remaining ones go
        // back as they were.
        devices::TRUVARED_Desc_ADC2 desc = memory->MKUSBADCDesc2();
        desc.VCXOPulseWidth = AVCXO;
        desc.CalDay = std::uint8_t(day);
        desc.CalMonth = std::uint8_t(month);
        desc.CalYear = std::uint16_t(year);
        return memory->SetDescADC2(desc) == devices::DaqResultOk;
    }
    case 4:
    case 200:
    case 7:
    case 202: {
        // Picks the source and the writer together. Both descriptors have the same record type, so
        // the compiler would not notice if one were read and the other written.
        const bool four = slave->DeviceID() == 4 || slave->DeviceID() == 200;
        devices::TRUVARED_Desc_ADC4 desc = four ? memory->MKUSBADCDesc4() : memory->MKUSBADCDesc7();
        desc.VCXOPulseWidth = AVCXO;
        desc.CalDay = std::uint8_t(day);
        desc.CalMonth = std::uint8_t(month);
        desc.CalYear = std::uint16_t(year);
        return (four ? memory->SetDescADC4(desc) : memory->SetDescADC7(desc)) == devices::DaqResultOk;
    }
    default:
        return false;
    }
}

// ---- load and commit

bool TRuvaREDDeviceConfigurator::Initialize(devices::TUnitUnderTest* AUUT)
{
    const bool supported = TKVInterfaceSlaveConfigurator::Initialize(AUUT);
    // GetUUTInterfaceSlave returns the general slave type, so the USB type has to be recovered by
    // a cast. This happens only for a unit the base class accepted.
    if (supported)
        FInterfaceSlave = dynamic_cast<devices::TKVDaqUSBInterfaceSlave*>(GetUUTInterfaceSlave(AUUT));
    return supported;
}

void TRuvaREDDeviceConfigurator::ClearItems()
{
    // The members are assigned directly because the setters would mark the items and report
    // unsaved changes. A new device item has to be added here as well, or it keeps the previous
    // device's value when no slave is present.
    FHWVersion.clear();
    FSerialNumber.clear();
    FSystemSerialNumber.clear();
    FCalDate = 0;
    FNumberOfModules = 0;
    FBoxSerialNumber.clear();
    FDeviceID.clear();
    FDeviceIndex = 0;
    FVCXO = 0;
    FNumberOfCANPorts = 0;
    FEtherCATRevision = 0;
    FIsFanless = FIsWaterproof = FIsMini = FIsEtherCAT = FIsIsolated = FIsDemo = FHasExternalPPS =
        FHasExtendedWarranty = false;
    FIsBox = FIsRack = FIsHorizontalRack = FIsHD = FIsIsoPower = FHasCAN = FHasSync = FMax50kHzSR = FIsTavrenCANUSB =
        FHasCANFD = false;
}

void TRuvaREDDeviceConfigurator::DiscardChanges()
{
    // Marked module items (also those whose EEPROM write failed) get their loaded values back.
    if (FSlave && FHasUnsavedChanges)
        RestoreModules();
    // Clears the device marks before loading, and the load assigns members directly, so reading
    // the device marks nothing as edited.
    FDeviceChanges.fill(false);
    // Without a slave the items are emptied, and LoadModules still runs so that the module items
    // are refreshed too.
    if (!FSlave) {
        ClearItems();
        LoadModules();
        FHasUnsavedChanges = false;
        return;
    }
    if (TKVDadezMemoryModule* memory = FSlave->MemoryModule()) {
        const devices::TRUVARED_Description description = memory->RUVARED_Desc();
        FDeviceID.clear();
        for (std::uint8_t byte : description.DeviceID) {
            if (byte == 0)
                break;
            FDeviceID += QChar(byte);
        }
        FHWVersion = FSlave->HWVersion();
        FSerialNumber = FSlave->DeviceSerialNumber();
        FSystemSerialNumber = FSlave->DeviceSysSerialNumber();
        FBoxSerialNumber = memory->BoxSerialNumber();
        FDeviceIndex = std::int32_t(memory->RUVARED_DescEx().LogicalID);
        FCalDate = FSlave->CalDate();
        std::uint16_t vcxo = 0;
        // A device without a readable VCXO value shows 0, the same as one whose stored value is 0.
        FVCXO = ReadVCXO(FUUT, vcxo) ? vcxo : 0;
        FNumberOfModules = memory->GetNoOfModules();
        FNumberOfCANPorts = memory->GetNoOfCANs();
        // The record holds the revision in reversed byte order; CommitChanges reverses it again
        // before writing.
        FEtherCATRevision = ReverseBytes(memory->RUVARED_CustomDesc().RevisionEcatNumber);
        // Two kinds of box are merged into one flag, so the flag alone does not tell which one the
        // memory reported.
        FIsBox = memory->IsKelbo() || memory->IsMK101();
        FIsRack = memory->IsVRack();
        FIsHorizontalRack = memory->IsHRack();
        FIsFanless = memory->IsFanless();
        FIsWaterproof = memory->IsWaterproof();
        FIsMini = memory->IsMini();
        FIsHD = memory->IsHD();
        FIsEtherCAT = memory->IsEtherCAT();
        FIsIsolated = memory->IsIsolated();
        FIsIsoPower = memory->IsIsoPower();
        // The record stores that CAN is off, the item that it is present, hence the inversion here
        // and again in CommitChanges.
        FHasCAN = !memory->IsCANOff();
        FHasSync = memory->HasSyncConn();
        FMax50kHzSR = memory->IsMaxSR50kHz();
        FIsDemo = memory->IsDemo();
        FHasExternalPPS = memory->HasExternalPPS();
        FIsTavrenCANUSB = memory->IsTavrenCANUSB();
        FHasCANFD = memory->IsCANFD();
        FHasExtendedWarranty = memory->Has7YearWarranty();
    }
    LoadModules();
    FHasUnsavedChanges = false;
}

// Works through the marked items without stopping at a failure: each problem adds a line to AList
// and the rest is still attempted. The order is patching the record copies, writing the records,
// then the modules, then the reload.
void TRuvaREDDeviceConfigurator::CommitChanges(QStringList& AList)
{
    TKVDadezMemoryModule* memory = FSlave ? FSlave->MemoryModule() : nullptr;
    // Without descriptor memory nothing can be written; the edits are dropped after the message.
    if (!memory) {
        AList << QStringLiteral("ERROR: Failed to write device description");
        DiscardChanges();
        return;
    }
    // Working copies of the stored records. Items without a mark are not patched, so they go back
    // with their stored contents.
    devices::TRUVARED_Description description = memory->RUVARED_Desc();
    devices::TRUVARED_GroupDescription group = memory->RUVARED_GroupDesc();
    devices::TRUVARED_DescriptionEx descriptionEx = memory->RUVARED_DescEx();
    devices::TRUVARED_CustomDescription custom = memory->RUVARED_CustomDesc();
    devices::TRUVARED_GroupDescriptionEx groupEx = memory->RUVARED_GroupDescEx();
    const bool write = !FReadOnly;
    // In read-only mode no mark counts, so the patches below are skipped and the records keep
    // their loaded contents.
    auto marked = [this, write](int AItem) { return write && FDeviceChanges[std::size_t(AItem)]; };

    if (marked(dcDeviceID) && !EncodeDeviceID(description, FDeviceID))
        AList << QStringLiteral("ERROR: Failed to write device ID");
    if (marked(dcHWVersion) && !EncodeHWVersion(description, FHWVersion))
        AList << QStringLiteral("ERROR: Failed to write hardware version");
    if (marked(dcSerialNumber))
        TKVDadezMemoryModule::ConvertStrToSerialNumber(FSerialNumber, description.SerialNumber);
    if (marked(dcSystemSerialNumber))
        TKVDadezMemoryModule::ConvertStrToSerialNumber(FSystemSerialNumber, group.SerialNumber);
    if (marked(dcBoxSerialNumber))
        TKVDadezMemoryModule::ConvertStrToSerialNumber(FBoxSerialNumber, groupEx.BoxSerialNumber);
    // A mark on an item the unit does not support is passed over without a message; the support
    // checks below work the same way.
    if (marked(dcDeviceIndex) && SupportsDeviceIndex(FUUT)) {
        // A negative index has no unsigned logical id: reported instead of wrapped around.
        if (FDeviceIndex < 0)
            AList << QStringLiteral("ERROR: Failed to write device index");
        else
            descriptionEx.LogicalID = std::uint32_t(FDeviceIndex);
    }
    // Either mark writes both values, the unmarked one with what was loaded. Unlike the patches
    // around it, this call writes its descriptor at once, before the five records further down.
    if ((marked(dcCalDate) || marked(dcVCXO)) && SupportsVCXOAndCalDate(FUUT) &&
        !WriteCalDateAndVCXO(FUUT, FCalDate, FVCXO))
        AList << QStringLiteral("ERROR: Failed to write calibration date or VCXO value");
    if (marked(dcNumberOfModules) && SupportsNumberOfModules(FUUT))
        TKVDadezMemoryModule::SetNoOfModulesProps(custom, FNumberOfModules);
    if (marked(dcNumberOfCANPorts) && SupportsNumberOfCANPorts(FUUT))
        TKVDadezMemoryModule::SetNoOfCANsProps(custom, FNumberOfCANPorts);
    if (marked(dcEtherCATRevision) && SupportsEtherCATRevision(FUUT))
        custom.RevisionEcatNumber = ReverseBytes(FEtherCATRevision);
    // The flags share one mark, so editing one writes the whole set, the others with their loaded
    // or coupled values.
    if (marked(dcFlags)) {
        TKVDadezMemoryModule::SetIsBoxProps(custom, FIsBox);
        TKVDadezMemoryModule::SetIsRackProps(custom, FIsRack);
        TKVDadezMemoryModule::SetIsHRackProps(custom, FIsHorizontalRack);
        TKVDadezMemoryModule::SetIsFanlessProps(custom, FIsFanless);
        TKVDadezMemoryModule::SetIsWaterproof(custom, FIsWaterproof);
        TKVDadezMemoryModule::SetIsMini(custom, FIsMini);
        TKVDadezMemoryModule::SetIsHD(custom, FIsHD);
        TKVDadezMemoryModule::SetIsEtherCAT(custom, FIsEtherCAT);
        TKVDadezMemoryModule::SetIsIsolated(custom, FIsIsolated);
        TKVDadezMemoryModule::SetIsIsoPower(custom, FIsIsoPower);
        TKVDadezMemoryModule::SetIsCANOffProps(custom, !FHasCAN);
        memory->SetHasSyncConnProps(custom, FHasSync);
        TKVDadezMemoryModule::SetIsMaxSR50kHzProps(custom, FMax50kHzSR);
        TKVDadezMemoryModule::SetIsDemo(custom, FIsDemo);
        TKVDadezMemoryModule::SetHasExternalPPSProps(custom, FHasExternalPPS);
        TKVDadezMemoryModule::SetIsTavrenCANUSB(custom, FIsTavrenCANUSB);
        TKVDadezMemoryModule::SetIsCANFD(custom, FHasCANFD);
        TKVDadezMemoryModule::SetHas7YearWarranty(custom, FHasExtendedWarranty);
        // A hint only: the flag is written as the user left it. The check runs just when the flags
        // are marked.
        if (GetIsHDDevice() && !FIsHD)
            AList << QStringLiteral("WARNING: Device has HD modules, but HD flag is not set");
    }
    // The five records go back also unchanged (each writer stores its record's key); a refused
    // write is reported so that the commit does not claim success.
    if (memory->SetDescription(description) != devices::DaqResultOk)
        AList << QStringLiteral("ERROR: Failed to write device description");
    if (memory->SetGroupDescription(group) != devices::DaqResultOk)
        AList << QStringLiteral("ERROR: Failed to write group description");
    if (memory->SetDescriptionEx(descriptionEx) != devices::DaqResultOk)
        AList << QStringLiteral("ERROR: Failed to write extended description");
    if (memory->SetCustomDescription(custom) != devices::DaqResultOk)
        AList << QStringLiteral("ERROR: Failed to write custom description");
    if (memory->SetGroupDescriptionEx(groupEx) != devices::DaqResultOk)
        AList << QStringLiteral("ERROR: Failed to write extended group description");
    CommitModules(AList);
    // Reloads from the memory, so a refused edit disappears from the members and its line in AList
    // is what remains of it. The marks are cleared even after a failure, so a retry needs the
    // value to be set again.
    DiscardChanges();
}

// ---- texts

QString TRuvaREDDeviceConfigurator::GetCaseString() const
{
    const QString delim = QStringLiteral(", ");
    auto add = [&delim](QString& AText, const char* AItem) {
        AText = devices::TUnitUnderTestProperties::AddOption(AText, QString::fromLatin1(AItem), delim);
    };
    QString text;
    if (FIsBox)
        add(text, "Box");
    // The horizontal rack is tested first because it normally has the rack flag set too and would
    // otherwise be shown as a plain rack.
    if (FIsHorizontalRack)
        add(text, "Horizontal-rack");
    else if (FIsRack)
        add(text, "Rack");
    if (FIsMini)
        add(text, "Mini");
    // Has to come before the options below, since it takes an empty text as a device without box,
    // rack or mini case. An HD, fanless device with none of these gets Single, HD and Fanless.
    if (text.isEmpty())
        add(text, "Single");
    // The flag or the detected modules are enough, so HD also shows when CommitChanges would warn
    // about a missing flag.
    if (FIsHD || GetIsHDDevice())
        add(text, "HD");
    if (GetIsHSDevice())
        add(text, "HS");
    if (FIsFanless)
        add(text, "Fanless");
    if (FIsWaterproof)
        add(text, "Waterproof");
    if (FIsEtherCAT)
        add(text, "EtherCAT");
    return text;
}

QString TRuvaREDDeviceConfigurator::GetFlagsString() const
{
    const QString delim = QStringLiteral(", ");
    auto add = [&delim](QString& AText, const char* AItem) {
        AText = devices::TUnitUnderTestProperties::AddOption(AText, QString::fromLatin1(AItem), delim);
    };
    QString text;
    // One of the three isolation texts is added in every case, so the result has a first entry
    // even with no flag set. Isolated takes precedence over iso-power.
    add(text, FIsIsolated ? "Isolated" : FIsIsoPower ? "Iso-power" : "Non-isolated");
    if (FHasCAN)
        add(text, FHasCANFD ? "CAN-FD" : "CAN");
    if (FHasSync)
        add(text, "SYNC");
    if (FMax50kHzSR)
        add(text, "Max. 50 kHz SR");
    if (FIsDemo)
        add(text, "Demo");
    // The box flag is tested again because DiscardChanges loads the flags straight from memory,
    // past the couplings in the setters. A stored PPS or CAN-USB flag without a box is therefore
    // not shown.
    if (FIsBox && FHasExternalPPS)
        add(text, "External PPS");
    if (FIsBox && FIsTavrenCANUSB)
        add(text, "Tavren 2xCAN-USB");
    if (FHasExtendedWarranty)
        add(text, "Warranty");
    return text;
}

} // namespace velmora::configurators
