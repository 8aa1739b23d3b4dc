/*
 * Answers questions about a USB acquisition unit by passing them on to three sources: the device
 * id, the descriptor memory and the status records of the amplifier bus. SetInterfaceSlave stores
 * the USB view of the interface, through which the other parts reach memory and bus. UpdateModules
 * then rebuilds the module list, each module fetching its status pointer through GetAmplStatus,
 * and GetChannelsCount adds up what the modules report. The properties and modules keep plain
 * pointers to objects they don't own, filled by their Initialize methods, so these must run again
 * after an owner or bus changes. Where a source is absent, the answers fall back to false, 0 or an
 * empty text.
 */
#include "amplifiers/KVUSBUnitUnderTestUnit.h"

#include "amplifiers/KVAmplModule.h"
#include "amplifiers/KVAmplStatus.h"
#include "core/runtime/RangeCheck.h"
#include "devices/KVDadezFpgaModule.h"
#include "devices/KVDadezMemoryModule.h"
#include "devices/KVDaqUtils.h"
#include "devices/layer/KVDaqControllerUnit.h"
#include "devices/layer/KVDaqInterface.h"
#include "devices/usb/KVDaqUSBInterface.h"
#include "devices/uut/DevicePreviewRequest.h"
#include "teds/MaroJWQAmplConstUnit.h"
#include "teds/Teds.h"
#include "teds/TemplateArray.h"

#include <QStringList>

namespace velmora::amplifiers {

namespace {

// The single box: its device id and its analog inputs.
constexpr std::int32_t KVUSBUUTSingleBoxDeviceId = 2;
constexpr std::int32_t KVUSBUUTSingleBoxInputs = 8;

// Ids for which GetChannelsCount sums the modules and DevicePreviewRequest picks a housing with
// slots. Id 2 isn't among them, so both methods have to deal with it before they ask here.
bool KVUSBUUTHasAmplifierBus(std::int32_t ADeviceId)
{
    return ADeviceId == 4 || ADeviceId == 7 || ADeviceId == 200 || ADeviceId == 202;
}

} // namespace

// ---- properties --------------------------------------------------------------------------------

TKVUSBUnitUnderTestProperties::TKVUSBUnitUnderTestProperties(devices::TUnitUnderTest* AOwner)
    : devices::TUnitUnderTestProperties(AOwner)
{
    // An owner of another class leaves this null, and DeviceIdIn and Initialize then treat the
    // properties as having no device.
    FUSBUUT = dynamic_cast<TKVUSBUnitUnderTest*>(AOwner);
}

TKVUSBUnitUnderTestProperties::~TKVUSBUnitUnderTestProperties() = default;

// Replaces the owner alone. FMemoryModule and FAmplModule still point into the former owner's
// device until Initialize is called.
void TKVUSBUnitUnderTestProperties::SetOwner(devices::TUnitUnderTest* AValue)
{
    devices::TUnitUnderTestProperties::SetOwner(AValue);
    FUSBUUT = dynamic_cast<TKVUSBUnitUnderTest*>(AValue);
}

// Walks from owner to interface slave to memory and bus, and sets both pointers to null where a
// step is missing. The flags read through FromMemory are false until this has run with a slave in
// place.
void TKVUSBUnitUnderTestProperties::Initialize()
{
    devices::TKVDaqUSBInterfaceSlave* slave = FUSBUUT ? FUSBUUT->USBInterfaceSlave() : nullptr;
    FMemoryModule = slave ? slave->MemoryModule() : nullptr;
    FAmplModule = slave ? dynamic_cast<TKVAmplModule*>(slave->AmplModule()) : nullptr;
}

// Asks the owner for its device id on each call instead of using the pointers kept by Initialize,
// so answers that rest on the id alone are right as soon as the owner has an interface.
bool TKVUSBUnitUnderTestProperties::DeviceIdIn(std::initializer_list<std::int32_t> AIds)
{
    if (!FUSBUUT)
        return false;
    const std::int32_t id = FUSBUUT->DeviceId();
    return std::find(AIds.begin(), AIds.end(), id) != AIds.end();
}

// Judges the number alone, whatever the device. The 0 that VCXOPulseWidth returns when it has no
// value passes as valid too, so a caller has to test for that separately.
bool TKVUSBUnitUnderTestProperties::GetIsValidVCXOPulseWidth(std::int64_t AVCXOPulseWidth) const
{
    return AVCXOPulseWidth != 8192;
}

// Needs the bus pointer from Initialize. UpdateModules relies on this answer to decide whether a
// module with index 8 is built.
bool TKVUSBUnitUnderTestProperties::HasAOExtension() { return FAmplModule && FAmplModule->HasAOExt(); }

// The descriptor has a different layout per device family, so the id picks the accessor: 200 is
// read like 4, and 202 like 7. Reading through another family's layout would take the value from
// the wrong place.
std::int64_t TKVUSBUnitUnderTestProperties::VCXOPulseWidth()
{
    if (!FUSBUUT || !FMemoryModule)
        return 0;
    switch (FUSBUUT->DeviceId()) {
    case 2: return FMemoryModule->MKUSBADCDesc2().VCXOPulseWidth;
    case 4:
    case 200: return FMemoryModule->MKUSBADCDesc4().VCXOPulseWidth;
    case 7:
    case 202: return FMemoryModule->MKUSBADCDesc7().VCXOPulseWidth;
    default: return 0;
    }
}

// The same five ids as the switch in VCXOPulseWidth; an id added to one has to be added to the
// other, or a supported device would report 0.
bool TKVUSBUnitUnderTestProperties::SupportsVCXOPulseWidth() { return DeviceIdIn({2, 4, 7, 200, 202}); }

using devices::TKVDadezMemoryModule;

// This and the flags below report what the memory says without asking the matching Supports
// method. A caller who must know whether a flag has a meaning on this device asks both.
bool TKVUSBUnitUnderTestProperties::IsBox()
{
    return FromMemory([](const TKVDadezMemoryModule& AMemory) { return AMemory.IsKelbo(); });
}
bool TKVUSBUnitUnderTestProperties::IsVerticalRack()
{
    return FromMemory([](const TKVDadezMemoryModule& AMemory) { return AMemory.IsVRack(); });
}
bool TKVUSBUnitUnderTestProperties::IsHorizontalRack()
{
    return FromMemory([](const TKVDadezMemoryModule& AMemory) { return AMemory.IsHRack(); });
}
bool TKVUSBUnitUnderTestProperties::IsFanless()
{
    return FromMemory([](const TKVDadezMemoryModule& AMemory) { return AMemory.IsFanless(); });
}
bool TKVUSBUnitUnderTestProperties::IsWaterproof()
{
    return FromMemory([](const TKVDadezMemoryModule& AMemory) { return AMemory.IsWaterproof(); });
}
bool TKVUSBUnitUnderTestProperties::IsMini()
{
    return FromMemory([](const TKVDadezMemoryModule& AMemory) { return AMemory.IsMini(); });
}
bool TKVUSBUnitUnderTestProperties::IsHD()
{
    return FromMemory([](const TKVDadezMemoryModule& AMemory) { return AMemory.IsHD(); });
}
bool TKVUSBUnitUnderTestProperties::IsEtherCAT()
{
    return FromMemory([](const TKVDadezMemoryModule& AMemory) { return AMemory.IsEtherCAT(); });
}
bool TKVUSBUnitUnderTestProperties::IsIsolated()
{
    return FromMemory([](const TKVDadezMemoryModule& AMemory) { return AMemory.IsIsolated(); });
}
bool TKVUSBUnitUnderTestProperties::IsIsoPower()
{
    return FromMemory([](const TKVDadezMemoryModule& AMemory) { return AMemory.IsIsoPower(); });
}
bool TKVUSBUnitUnderTestProperties::HasCAN()
{
    // The memory stores the opposite, that CAN is off. The negation sits inside the predicate so
    // that a missing memory module still gives false; negating the result of FromMemory would
    // claim CAN for a device that isn't there.
    return FromMemory([](const TKVDadezMemoryModule& AMemory) { return !AMemory.IsCANOff(); });
}
bool TKVUSBUnitUnderTestProperties::HasSync()
{
    return FromMemory([](const TKVDadezMemoryModule& AMemory) { return AMemory.HasSyncConn(); });
}
bool TKVUSBUnitUnderTestProperties::IsMax50kHzSR()
{
    return FromMemory([](const TKVDadezMemoryModule& AMemory) { return AMemory.IsMaxSR50kHz(); });
}
bool TKVUSBUnitUnderTestProperties::IsDemo()
{
    return FromMemory([](const TKVDadezMemoryModule& AMemory) { return AMemory.IsDemo(); });
}
bool TKVUSBUnitUnderTestProperties::HasExternalPPS()
{
    return FromMemory([](const TKVDadezMemoryModule& AMemory) { return AMemory.HasExternalPPS(); });
}
bool TKVUSBUnitUnderTestProperties::IsTavrenCANUSB()
{
    return FromMemory([](const TKVDadezMemoryModule& AMemory) { return AMemory.IsTavrenCANUSB(); });
}
// Derived from the device id and not from the memory, with the same ids as SupportsHSFlag, so the
// two answers agree.
bool TKVUSBUnitUnderTestProperties::IsHS() { return DeviceIdIn({7, 202}); }
bool TKVUSBUnitUnderTestProperties::HasCANFD()
{
    return FromMemory([](const TKVDadezMemoryModule& AMemory) { return AMemory.IsCANFD(); });
}
bool TKVUSBUnitUnderTestProperties::HasExtendedWarranty()
{
    return FromMemory([](const TKVDadezMemoryModule& AMemory) { return AMemory.Has7YearWarranty(); });
}

// From here on the methods tell which flags apply to a device id, not whether they are set. Id 8,
// for example, has box, rack and mini flags but no HD flag, and id 2 has an isolated flag but no
// box flag.
bool TKVUSBUnitUnderTestProperties::SupportsBoxFlag() { return DeviceIdIn({4, 7, 8, 200, 202}); }
bool TKVUSBUnitUnderTestProperties::SupportsVerticalRackFlag() { return DeviceIdIn({4, 7, 8, 200, 202}); }
bool TKVUSBUnitUnderTestProperties::SupportsHorizontalRackFlag() { return DeviceIdIn({4, 7, 8, 200, 202}); }
bool TKVUSBUnitUnderTestProperties::SupportsFanlessFlag() { return DeviceIdIn({4, 7, 8, 200, 202}); }
bool TKVUSBUnitUnderTestProperties::SupportsWaterproofFlag() { return DeviceIdIn({4, 7, 8, 200, 202}); }
bool TKVUSBUnitUnderTestProperties::SupportsMiniFlag() { return DeviceIdIn({4, 8}); }
bool TKVUSBUnitUnderTestProperties::SupportsHDFlag() { return DeviceIdIn({4, 200}); }
// The id isn't enough here: the FPGA on the amplifier bus decides as well. Without a bus or an
// FPGA the answer is false, so a device of a fitting id is refused until Initialize has found its
// bus.
bool TKVUSBUnitUnderTestProperties::SupportsEtherCATFlag()
{
    if (!DeviceIdIn({4, 7, 200, 202}) || !FAmplModule || !FAmplModule->FPGA())
        return false;
    return !FAmplModule->FPGA()->IsArtix7();
}
bool TKVUSBUnitUnderTestProperties::SupportsIsolatedFlag() { return DeviceIdIn({2, 4, 7, 8, 200, 202}); }
bool TKVUSBUnitUnderTestProperties::SupportsIsoPowerFlag() { return DeviceIdIn({2, 4, 7, 200, 202}); }
bool TKVUSBUnitUnderTestProperties::SupportsCANFlag() { return DeviceIdIn({2, 4, 7, 200, 202}); }
// Id 3 counts here and id 2 doesn't, the reverse of SupportsCANFlag; the other four ids are
// shared.
bool TKVUSBUnitUnderTestProperties::SupportsSyncFlag() { return DeviceIdIn({3, 4, 7, 200, 202}); }
bool TKVUSBUnitUnderTestProperties::SupportsMax50kHzSRFlag() { return DeviceIdIn({4, 7, 200, 202}); }
bool TKVUSBUnitUnderTestProperties::SupportsDemoFlag() { return true; }
bool TKVUSBUnitUnderTestProperties::SupportsExternalPPSFlag() { return DeviceIdIn({4, 7, 200, 202}); }
bool TKVUSBUnitUnderTestProperties::SupportsTavrenCANUSBFlag() { return DeviceIdIn({5}); }
bool TKVUSBUnitUnderTestProperties::SupportsHSFlag() { return DeviceIdIn({7, 202}); }
bool TKVUSBUnitUnderTestProperties::SupportsCANFD() { return DeviceIdIn({4, 200}); }
bool TKVUSBUnitUnderTestProperties::SupportsHasExtendedWarrantyFlag() { return DeviceIdIn({2, 4, 7, 200, 202}); }

// ---- module ------------------------------------------------------------------------------------

TKVUSBModule::TKVUSBModule(std::int32_t AIndex, devices::TUnitUnderTest* AOwner)
    : devices::TKVInterfaceSlaveModule(AIndex, AOwner)
{
    FKVUSBUUT = dynamic_cast<TKVUSBUnitUnderTest*>(AOwner);
}

TKVUSBModule::~TKVUSBModule() = default;

// FAmplStatus isn't fetched again here: it still belongs to the former owner's bus until
// Initialize runs.
void TKVUSBModule::SetOwner(devices::TUnitUnderTest* AValue)
{
    devices::TKVInterfaceSlaveModule::SetOwner(AValue);
    FKVUSBUUT = dynamic_cast<TKVUSBUnitUnderTest*>(AValue);
}

// The index given at construction selects the status, 8 meaning the analogue-output extension.
// GetAmplStatus raises ERangeError for a slot that the bus's list doesn't reach, and that error
// passes through to the caller.
void TKVUSBModule::Initialize() { FAmplStatus = FKVUSBUUT ? FKVUSBUUT->GetAmplStatus(FIndex) : nullptr; }

// A module object exists for an empty slot too. It counts as valid when its status has both a
// structure version and a module type other than 0.
bool TKVUSBModule::IsValid() { return FAmplStatus && FAmplStatus->StrucVersion() != 0 && FAmplStatus->ModuleType() != 0; }

// Module type 12 with subtype 3 gives "12.3". An empty slot with a status gives text as well, such
// as "0.0"; an empty text means there is no status at all.
QString TKVUSBModule::ModuleId()
{
    if (!FAmplStatus)
        return QString();
    return QStringLiteral("%1.%2").arg(FAmplStatus->ModuleType()).arg(FAmplStatus->SubModuleType());
}

std::int32_t TKVUSBModule::ModuleType() { return FAmplStatus ? FAmplStatus->ModuleType() : 0; }

// The display name depends on the housing, so the fanless flag is fetched from the device memory
// on each call. When no memory can be reached, the name is that of a device with a fan.
QString TKVUSBModule::ModuleName()
{
    if (!FAmplStatus)
        return QString();
    devices::TKVDaqUSBInterfaceSlave* slave = FKVUSBUUT ? FKVUSBUUT->USBInterfaceSlave() : nullptr;
    devices::TKVDadezMemoryModule* memory = slave ? slave->MemoryModule() : nullptr;
    return FAmplStatus->GetDisplayName(false, memory && memory->IsFanless());
}

QString TKVUSBModule::SerialNumber() { return FAmplStatus ? FAmplStatus->SerialNumber() : QString(); }
QString TKVUSBModule::HWVersion() { return FAmplStatus ? FAmplStatus->HWVersion() : QString(); }
QString TKVUSBModule::FWVersion() { return FAmplStatus ? FAmplStatus->FWVersion() : QString(); }
core::TDateTime TKVUSBModule::CalDate() { return FAmplStatus ? FAmplStatus->CalDate() : core::TDateTime(0); }
std::int32_t TKVUSBModule::HWCapabilities() { return 0; }
std::int32_t TKVUSBModule::FWCapabilities() { return 0; }
// The connector is identified by the subtype, the same number that follows the dot in ModuleId.
std::int32_t TKVUSBModule::ConnectorType() { return FAmplStatus ? FAmplStatus->SubModuleType() : 0; }
QString TKVUSBModule::ConnectorName() { return FAmplStatus ? FAmplStatus->GetConnectorName() : QString(); }

bool TKVUSBModule::SplitHWVersion(const QString& AHWVersion, std::array<std::int32_t, 4>& AParts)
{
    AParts.fill(0);
    const QStringList parts = AHWVersion.split(QLatin1Char('.'));
    if (parts.size() != 4)
        return false;
    // Parsed into a separate array and copied when all four parts have passed, so a text that
    // fails at its third part doesn't leave the first two numbers in AParts.
    std::array<std::int32_t, 4> values{};
    for (int i = 0; i < 4; ++i) {
        bool ok = false;
        values[static_cast<std::size_t>(i)] = parts[i].toInt(&ok);
        if (!ok)
            return false;
    }
    AParts = values;
    return true;
}

// APart must be 0 to 3, as it indexes the array unchecked. AValue is set to 0 when the text
// doesn't split, which is why the four version getters can ignore the returned flag.
bool TKVUSBModule::HWVersionPart(std::int32_t APart, std::int32_t& AValue)
{
    std::array<std::int32_t, 4> parts{};
    const bool ok = SplitHWVersion(HWVersion(), parts);
    AValue = parts[static_cast<std::size_t>(APart)];
    return ok;
}

std::int32_t TKVUSBModule::HWMajorVersion()
{
    std::int32_t value = 0;
    HWVersionPart(0, value);
    return value;
}
std::int32_t TKVUSBModule::PCBVersion()
{
    std::int32_t value = 0;
    HWVersionPart(1, value);
    return value;
}
std::int32_t TKVUSBModule::HWAssemblyVersion()
{
    std::int32_t value = 0;
    HWVersionPart(2, value);
    return value;
}
std::int32_t TKVUSBModule::HWFrontVersion()
{
    std::int32_t value = 0;
    HWVersionPart(3, value);
    return value;
}

std::int32_t TKVUSBModule::InternalShuntCount() { return FAmplStatus ? FAmplStatus->NoOfIntShunts() : 0; }

float TKVUSBModule::GetInternalShunt(std::int32_t AIndex)
{
    if (!FAmplStatus)
        return 0.0F;
    const std::int32_t count = FAmplStatus->NoOfIntShunts();
    if (count <= 0 || AIndex < 0 || AIndex > count - 1)
        return 0.0F;
    return FAmplStatus->IntShunts(AIndex);
}

bool TKVUSBModule::NewFwNeeded() { return FAmplStatus && FAmplStatus->NewFwNeeded(); }

bool TKVUSBModule::ListCalibrationData(QStringList& AList)
{
    if (!FKVUSBUUT || !FKVUSBUUT->SupportsAmplifiers() || !FAmplStatus)
        return false;
    return FAmplStatus->ListCalibrationData(AList);
}

// The count is cleared first, so a module without a status adds nothing. An occupied slot reports
// the numbers in its status; an empty one still takes up inputs, so that eight empty slots of an
// HD device add 8 * 2 = 16 inputs to the unit's sum.
void TKVUSBModule::GetChannelsCount(devices::TUnitUnderTestChannelsCount& AChannelsCount, bool)
{
    AChannelsCount.Clear();
    if (!FAmplStatus)
        return;
    if (FAmplStatus->ModuleType() > 0) {
        AChannelsCount.Init(FAmplStatus->NoOfChannels(), FAmplStatus->NoOfAOChannels(), FAmplStatus->NoOfCounters(), 0);
        return;
    }
    devices::TKVDaqUSBInterfaceSlave* slave = FKVUSBUUT ? FKVUSBUUT->USBInterfaceSlave() : nullptr;
    devices::TKVDadezMemoryModule* memory = slave ? slave->MemoryModule() : nullptr;
    AChannelsCount.Init(memory && memory->IsHD() ? 2 : 1, 0, 0, 0);
}

// The first argument plays no part: the slot is that of this module. Success needs a target and a
// return value of 0 from SetCMR.
bool TKVUSBModule::SetCmrSetting(std::int32_t, std::int32_t AIndex, bool AVolatile, std::uint16_t AValue)
{
    TKVAmplStatus* target = FAmplStatus;
    TKVAmplModule* bus = FKVUSBUUT ? FKVUSBUUT->AmplBus() : nullptr;
    if (bus && bus->IsHD() && AIndex == 1) {
        // AmplList of an HD bus holds two entries for each slot, the second one at the odd
        // position: slot 3 reaches 2 * 3 + 1 = 7. A position past the end leaves no target, and
        // the method returns false.
        const std::size_t position = 2 * static_cast<std::size_t>(FIndex) + 1;
        target = position < bus->AmplList().size() ? bus->AmplList()[position].get() : nullptr;
    }
    // Tested before the value is narrowed to eight bits, where 256 would turn into 0 and be
    // written as a valid setting. The error is raised even if there is no target.
    if (AValue > 255)
        core::RangeError();
    return target && target->SetCMR(static_cast<std::uint8_t>(AValue), !AVolatile) == 0;
}

// ---- unit --------------------------------------------------------------------------------------

TKVUSBUnitUnderTest::TKVUSBUnitUnderTest() = default;
TKVUSBUnitUnderTest::~TKVUSBUnitUnderTest() = default;

devices::TUnitUnderTestPropertiesClass TKVUSBUnitUnderTest::GetPropertiesClass() const
{
    return &devices::PropertiesClassOf<TKVUSBUnitUnderTestProperties>;
}

// The base class gets the slave as it is, and the same object is kept here as a USB slave. A slave
// of another class leaves FUSBInterfaceSlave null, so IsReady is false and AmplBus finds nothing.
void TKVUSBUnitUnderTest::SetInterfaceSlave(devices::TKVDaqInterfaceSlave* AValue)
{
    devices::TKVInterfaceSlaveUnitUnderTest::SetInterfaceSlave(AValue);
    FUSBInterfaceSlave = dynamic_cast<devices::TKVDaqUSBInterfaceSlave*>(AValue);
}

// Looked up on each call, unlike the pointer the properties keep, so a change of the slave's bus
// shows at once.
TKVAmplModule* TKVUSBUnitUnderTest::AmplBus() const
{
    return FUSBInterfaceSlave ? dynamic_cast<TKVAmplModule*>(FUSBInterfaceSlave->AmplModule()) : nullptr;
}

core::TDateTime TKVUSBUnitUnderTest::AdjustmentDate()
{
    devices::TKVDadezMemoryModule* memory = FUSBInterfaceSlave ? FUSBInterfaceSlave->MemoryModule() : nullptr;
    return memory ? memory->AdjustDate() : core::TDateTime(0);
}

// Nine stands for the eight slots and the analogue-output extension at index 8. It is an upper
// limit: UpdateModules leaves out the ninth if the device has no extension.
std::int32_t TKVUSBUnitUnderTest::MaxModulesCount()
{
    if (!SupportsAmplifiers())
        return 0;
    return CalDeviceMode() == devices::cdmTEDS ? 8 : 9;
}

void TKVUSBUnitUnderTest::UpdateModules()
{
    devices::TKVInterfaceSlaveUnitUnderTest::UpdateModules();
    Initialize();
    // A unit connected again rebuilds its list rather than appending a second set of modules.
    Modules().Clear();
    if (!SupportsAmplifiers())
        return;
    const std::int32_t count = MaxModulesCount();
    for (std::int32_t i = 0; i < count; ++i) {
        // Index 8 is the analogue-output extension, which has no slot of its own to be empty, so
        // no module is made for it when it is absent. Empty slots 0 to 7 do get one.
        if (i == 8 && !Properties().HasAOExtension())
            continue;
        auto module = std::make_unique<TKVUSBModule>(i, this);
        // Comes before the module joins the list, so that no module in the list lacks the status
        // it could have had. If the bus lists fewer than eight amplifiers, the ERangeError raised
        // here leaves the list with the modules added so far.
        module->Initialize();
        Modules().Add(std::move(module));
    }
}

TKVAmplStatus* TKVUSBUnitUnderTest::GetAmplStatus(std::int32_t AIndex)
{
    if (!SupportsAmplifiers())
        return nullptr;
    TKVAmplModule* bus = AmplBus();
    if (!bus)
        return nullptr;
    // The slots use the master list, which has one entry per slot, unlike AmplList on an HD bus. A
    // negative index ends up here too and raises the range error.
    if (AIndex < 8) {
        const auto& list = bus->MasterAmplList();
        if (AIndex < 0 || static_cast<std::size_t>(AIndex) >= list.size())
            core::RangeError();
        return list[static_cast<std::size_t>(AIndex)];
    }
    // Index 8 and any higher one lead to the first output module; an empty output list gives null,
    // not an error.
    return bus->AmplOutList().empty() ? nullptr : bus->AmplOutList().front().get();
}

void TKVUSBUnitUnderTest::GetChannelsCount(devices::TUnitUnderTestChannelsCount& AChannelsCount, bool ARawMode)
{
    devices::TKVInterfaceSlaveUnitUnderTest::GetChannelsCount(AChannelsCount, ARawMode);
    // Drops whatever the base class counted, so the sum starts at zero and a device that isn't
    // ready counts nothing.
    AChannelsCount.Clear();
    if (!FInterfaceSlave || !FInterfaceSlave->IsReady())
        return;
    // The single box has no amplifier bus, but the DAQ application lists its eight analog inputs
    // like any other device's: the inputs of the devices after it lie behind them. (Its counters
    // and CAN ports are found by its serial number and their names, not by their place.)
    if (FInterfaceSlave->DeviceID() == KVUSBUUTSingleBoxDeviceId) {
        AChannelsCount.Init(KVUSBUUTSingleBoxInputs, 0, 0, 0);
        return;
    }
    if (!KVUSBUUTHasAmplifierBus(FInterfaceSlave->DeviceID()))
        return;
    for (int i = 0; i < Modules().Count(); ++i) {
        devices::TUnitUnderTestModule* module = Modules().GetModule(i);
        // Each module creates the count object it is going to fill, so a module class with its own
        // kind of count gets the right one.
        std::unique_ptr<devices::TUnitUnderTestChannelsCount> count = module->GetChannelsCountClass()();
        module->GetChannelsCount(*count, ARawMode);
        AChannelsCount.Add(*count);
    }
}

// The unit has no list of its own; calibration data is asked from the single modules.
bool TKVUSBUnitUnderTest::ListCalibrationData(QStringList&) { return false; }

bool TKVUSBUnitUnderTest::IsReady() { return FUSBInterfaceSlave && FUSBInterfaceSlave->Connected(); }

// The order of the tests matters. TEDS mode is decided first and needs no connected device, then a
// device that isn't ready goes to the base class, and then the device id selects the preview.
// ModuleType and HD details are filled in last, for devices with an amplifier bus.
devices::TDevicePreviewRequest TKVUSBUnitUnderTest::DevicePreviewRequest()
{
    devices::TDevicePreviewRequest request;
    if (CalDeviceMode() == devices::cdmTEDS) {
        request.ClassName = QStringLiteral("TKVIDevicePreview");
        return request;
    }
    if (!IsReady())
        return devices::TKVInterfaceSlaveUnitUnderTest::DevicePreviewRequest();
    const std::int32_t id = FUSBInterfaceSlave->DeviceID();
    if (id == 2) {
        request.ClassName = QStringLiteral("TKVMK43DevicePreview");
        return request;
    }
    if (!KVUSBUUTHasAmplifierBus(id))
        return devices::TKVInterfaceSlaveUnitUnderTest::DevicePreviewRequest();
    devices::TKVDadezMemoryModule* memory = FUSBInterfaceSlave->MemoryModule();
    // The rack test precedes the mini test, so a device with both flags is shown as a rack.
    // Without a memory module the standard housing is chosen.
    if (memory && memory->IsHOrVRack()) {
        request.ClassName = QStringLiteral("TKVOrbenRackSlicePreview");
        request.IsVRack = memory->IsVRack();
    } else if (memory && memory->IsMini()) {
        request.ClassName = QStringLiteral("TKVOrbenMiniPreview");
    } else {
        request.ClassName = QStringLiteral("TKVOrbenDevicePreview");
        devices::TKVDaqController* controller = devices::KVDaqControllerOrNull();
        // The place in a stack is known to the controller alone. Without one both flags are false;
        // a single device may be top and bottom at once.
        request.IsTopSlice = controller && controller->IsTopSlave(FUSBInterfaceSlave);
        request.IsBottomSlice = controller && controller->IsBottomSlave(FUSBInterfaceSlave);
    }
    TKVAmplModule* bus = AmplBus();
    if (SupportsAmplifiers() && bus) {
        request.IsHD = bus->IsHD();
        const auto& list = bus->AmplList();
        for (std::size_t p = 0; p < list.size(); ++p) {
            devices::TDevicePreviewModule module;
            // The position in AmplList, not the slot number: on an HD bus the second sub-channel
            // of slot 3 has index 7.
            module.Index = static_cast<std::int32_t>(p);
            module.ModuleType = list[p]->ModuleType();
            module.SubModuleType = list[p]->SubModuleType();
            module.IsHD = request.IsHD;
            request.Modules.push_back(module);
        }
    }
    return request;
}

bool TKVUSBUnitUnderTest::SupportsKVICalibration()
{
    return FInterfaceSlave && (FInterfaceSlave->DeviceID() == 4 || FInterfaceSlave->DeviceID() == 200);
}

bool TKVUSBUnitUnderTest::SupportsKVICalibration(devices::TUnitUnderTest* AUnitUnderTest, std::int32_t AModuleIndex,
                                                 const teds::TTeds* ATeds)
{
    // AUnitUnderTest must not be null. The module is looked up before the TEDS is examined, so a
    // wrong index raises the error even when ATeds is null.
    devices::TUnitUnderTestModule* module = AUnitUnderTest->Modules().GetModule(AModuleIndex);
    if (!module)
        core::RangeError();
    const std::int32_t mt = module->ModuleType();
    // A chain always keeps spare templates: "no templates" means template 0 is not in use.
    if (!ATeds || !ATeds->TemplateArray().Found())
        return false;
    const std::int32_t templateId = ATeds->TemplateID();
    // The adapter properties are read for templates 8 and 10 alone. For any other template
    // jwqTypeNew stays 0, which matches none of the types listed below.
    const bool adapter = templateId == 8 || templateId == 10;
    const std::int32_t jwqTypeNew = adapter ? ATeds->KVI_JWQGetProps().JWQTypeNew : 0;
    switch (mt) {
    // For these module types any TEDS with a template in use is enough.
    case 4:
    case 16: return true;
    case 6:
    case 18:
        return adapter && (jwqTypeNew == 6 || jwqTypeNew == 7 || jwqTypeNew == 8 || jwqTypeNew == 15 ||
                           jwqTypeNew == 23 || jwqTypeNew == 25 || jwqTypeNew == 26);
    case 12:
    case 19:
        // An adapter with a known type is settled by that type: 37 passes, 6 doesn't. Otherwise
        // template 9 is what counts, so template 8 with type 0 is refused.
        if (adapter && jwqTypeNew > 0)
            return jwqTypeNew == 8 || jwqTypeNew == 37 || jwqTypeNew == 50;
        return templateId == 9;
    default: return false;
    }
}

} // namespace velmora::amplifiers
