// The USB test-device factory: the device class by calibration mode and unit type, the rack's
// module class by amplifier module type, the adapter module class by the adapter's model name and
// the clamp module class by the clamp's product name, each an ordered table below.
#include "families/usb/KVUSBTestDeviceFactoryUnit.h"

#include "amplifiers/KVAmplModule.h"
#include "amplifiers/KVAmplStatus.h"
#include "amplifiers/KVUSBUnitUnderTestUnit.h"
#include "amplifiers/TedsHelper.h"
#include "core/options/CalOptionsUnit.h"
#include "core/runtime/Exception.h"
#include "devices/KVDadezMemoryModule.h"
#include "devices/layer/KVDaqInterface.h"
#include "devices/usb/KVDaqUSBInterface.h"
#include "families/usb/KVUSBSensorClasses.h"
#include "families/usb/Maro43Module.h"
#include "families/usb/OrbenAOModules.h"
#include "families/usb/OrbenCHGModules.h"
#include "families/usb/OrbenHSIEPEModules.h"
#include "families/usb/OrbenHSLVModules.h"
#include "families/usb/OrbenHSSTGModules.h"
#include "families/usb/OrbenIEPEModules.h"
#include "families/usb/OrbenLVModules.h"
#include "families/usb/OrbenMicModule.h"
#include "families/usb/OrbenModule.h"
#include "families/usb/OrbenMotherboard.h"
#include "families/usb/OrbenSTGMModules.h"
#include "families/usb/OrbenSTGModules.h"
#include "families/usb/OrbenTestDevices.h"
#include "families/usb/OrbenUNIModule.h"
#include "procedure/CommonTestDeviceUnit.h"
#include "procedure/DeviceModuleUnit.h"

#include <algorithm>
#include <utility>

namespace velmora::families::usb {

namespace {

// ---- Rack slots: the module class of an amplifier module type

// What a slot's row may set beyond the class.
struct TOrbenSlotFacts {
    // Filled once by CreateOrbenSlotModule and handed to whichever creator the row names. Only the
    // creators with their own function read them; the general template ignores them.
    std::int32_t HWMajorVersion = 0;
    bool HasAOExtension = false;
};

using TOrbenSlotCreate = std::unique_ptr<TOrbenModule> (*)(devices::TUnitUnderTest* AUUT, const TOrbenSlotFacts& AFacts);

// Gives every module class that needs nothing but the unit a creator of the same signature, so
// such a class takes one table row and no function of its own.
template <class TModule>
std::unique_ptr<TOrbenModule> NewOrbenSlotModule(devices::TUnitUnderTest* AUUT, const TOrbenSlotFacts& /*AFacts*/)
{
    return std::make_unique<TModule>(AUUT);
}

// The strain-gauge multi module knows whether the rack has the analogue-output extension.
std::unique_ptr<TOrbenModule> NewOrbenSTGMSlotModule(devices::TUnitUnderTest* AUUT, const TOrbenSlotFacts& AFacts)
{
    auto module = std::make_unique<TOrbenSTGMModule>(AUUT);
    module->SetHasAOExtension(AFacts.HasAOExtension);
    return module;
}

// The analog-output module of hardware major version 2 has the increased accuracy.
std::unique_ptr<TOrbenModule> NewOrbenAOSlotModule(devices::TUnitUnderTest* AUUT, const TOrbenSlotFacts& AFacts)
{
    auto module = std::make_unique<TOrbenAOModule>(AUUT);
    module->SetHasIncreasedAccuracy(AFacts.HWMajorVersion == 2);
    return module;
}

// Any hardware major version.
constexpr std::int32_t OrbenAnyMajorVersion = -1;

// As the first fitting row wins, a row for one major version has to stand above the row of the
// same type that takes any version, or it is never reached.
struct TOrbenSlotClassRow {
    std::uint8_t ModuleType;
    std::int32_t HWMajorVersion; // the row holds for this major version only, or for any
    TOrbenSlotCreate Create;
};

// The first row of the slot's type whose major version fits; a type without a row (0 = no
// module, 24 to 37, 39, 41 and above 42) is an empty slot.
constexpr TOrbenSlotClassRow OrbenSlotClassRows[] = {
    {1, OrbenAnyMajorVersion, &NewOrbenSlotModule<TOrbenAccModule>},
    {2, OrbenAnyMajorVersion, &NewOrbenSTGMSlotModule},
    {3, OrbenAnyMajorVersion, &NewOrbenSlotModule<TOrbenHVModule>},
    {4, OrbenAnyMajorVersion, &NewOrbenSlotModule<TOrbenSTGModule>},
    {5, OrbenAnyMajorVersion, &NewOrbenSlotModule<TOrbenAccPlusModule>},
    {6, OrbenAnyMajorVersion, &NewOrbenSlotModule<TOrbenLVModule>},
    {7, OrbenAnyMajorVersion, &NewOrbenAOSlotModule},
    {8, OrbenAnyMajorVersion, &NewOrbenSlotModule<TOrbenSTGM2Module>},
    {9, OrbenAnyMajorVersion, &NewOrbenSlotModule<TOrbenHDSTGSModule>},
    {10, OrbenAnyMajorVersion, &NewOrbenSlotModule<TOrbenHSAccModule>},
    {11, OrbenAnyMajorVersion, &NewOrbenSlotModule<TOrbenHSAccPlusModule>},
    {12, OrbenAnyMajorVersion, &NewOrbenSlotModule<TOrbenCHGModule>},
    {13, OrbenAnyMajorVersion, &NewOrbenSlotModule<TOrbenHDLVModule>},
    {14, OrbenAnyMajorVersion, &NewOrbenSlotModule<TOrbenHSSTGModule>},
    {15, OrbenAnyMajorVersion, &NewOrbenSlotModule<TOrbenHSHVModule>},
    // Major version 1 is the second generation; 2 and 3 (and anything later) the third.
    {16, 1, &NewOrbenSlotModule<TOrbenSTG2Module>},
    {16, OrbenAnyMajorVersion, &NewOrbenSlotModule<TOrbenSTG3Module>},
    {17, OrbenAnyMajorVersion, &NewOrbenSlotModule<TOrbenHSLVModule>},
    {18, OrbenAnyMajorVersion, &NewOrbenSlotModule<TOrbenLV2Module>},
    {19, OrbenAnyMajorVersion, &NewOrbenSlotModule<TOrbenHSCHGModule>},
    {20, OrbenAnyMajorVersion, &NewOrbenSlotModule<TOrbenHDAccModule>},
    {21, OrbenAnyMajorVersion, &NewOrbenSlotModule<TOrbenSTGM3Module>},
    {22, OrbenAnyMajorVersion, &NewOrbenSlotModule<TOrbenAcc2Module>},
    {23, OrbenAnyMajorVersion, &NewOrbenSlotModule<TOrbenAcc2Module>},
    {38, OrbenAnyMajorVersion, &NewOrbenSlotModule<TOrbenZED200Module>},
    {40, OrbenAnyMajorVersion, &NewOrbenSlotModule<TOrbenAO1Module>},
    {42, OrbenAnyMajorVersion, &NewOrbenSlotModule<TOrbenUNIModule>},
};

// ---- TEDS adapters: the module class of an adapter's model name

struct TKVUSBAdapterNameRow {
    // Looked for anywhere in the model name, with upper and lower case distinguished. "-20mA" and
    // "-20A" do not catch each other's names, since neither text contains the other.
    const char* Text;
    TKVUSBAdapterClass Class;
};

// Tried in this order, the first text the model name contains wins: "-V-200" before its prefix
// "-V-20", "KVI-CHG-DC" before the other charge names it may also contain, "KVI-TH-UNI" before
// "-TH", and the charge calibration adapter last.
constexpr TKVUSBAdapterNameRow KVUSBAdapterNameRows[] = {
    {"-V-200", acKVI_V200Module},
    {"-V-20", acKVI_V20Module},
    {"KVI-CHG-DC", acKVI_CHG_DC_Module},
    {"-CHA", acKVI_CHG50},
    {"-CHG-50", acKVI_CHG50},
    {"-CHG-100", acKVI_CHG100},
    {"-CHG-DIFF", acKVI_CHG_DIFF},
    {"-NOLVO", acKVI_NOLVOModule},
    {"-ACC", acKVI_AccModule},
    {"KVI-TH-UNI", acKVI_THUModule},
    {"-TH", acKVI_THModule},
    {"-RTD", acKVI_RTDModule},
    {"-5A", acKVI_5AModule},
    {"-10A", acKVI_10AModule},
    {"-20A", acKVI_20AModule},
    {"-20mA", acKVI_20mAModule},
    {ChargeCalibrationAdapterNameText, acChargeCalibrationAdapterModule},
};

// The inputs a carrier can hold adapters or clamps on.
constexpr std::int32_t KVUSBSensorInputCount = 8;

// The slot of the analogue-output extension.
constexpr std::int32_t OrbenAOExtensionSlot = 8;

} // namespace

// Never returns nullptr: a type without a row becomes a TOrbenEmptyModule, so the caller can treat
// an empty slot like a filled one.
std::unique_ptr<procedure::TDeviceModule> CreateOrbenSlotModule(std::uint8_t AModuleType, std::int32_t AHWMajorVersion,
                                                                bool AHasAOExtension, devices::TUnitUnderTest* AUUT)
{
    const TOrbenSlotFacts facts{AHWMajorVersion, AHasAOExtension};
    // Type 16 with major version 1 stops at its first row and becomes a TOrbenSTG2Module. With
    // version 2 that row fails, the next one takes any version, and the result is a
    // TOrbenSTG3Module.
    for (const TOrbenSlotClassRow& row : OrbenSlotClassRows)
        if (row.ModuleType == AModuleType &&
            (row.HWMajorVersion == OrbenAnyMajorVersion || row.HWMajorVersion == AHWMajorVersion))
            return row.Create(AUUT, facts);
    return std::make_unique<TOrbenEmptyModule>(AUUT);
}

// AClass is written only when a text is found, so the caller has to look at the return value
// before using it.
bool FindKVUSBAdapterClass(const QString& AModelName, std::uint8_t& AClass)
{
    for (const TKVUSBAdapterNameRow& row : KVUSBAdapterNameRows)
        if (AModelName.contains(QLatin1String(row.Text), Qt::CaseSensitive)) {
            AClass = row.Class;
            return true;
        }
    return false;
}

TModType KVUSBAdapterModType(const QString& AModelName)
{
    // Everything without "JWQ" counts as mtKVI, an empty model name included.
    return AModelName.contains(QLatin1String("JWQ"), Qt::CaseSensitive) ? mtJWQ : mtKVI;
}

// Decides by the class of the object and not by its reported type. AttachUnitUnderTest relies on
// this for its static_cast.
bool TKVUSBTestDeviceFactory::CanBuild(devices::TUnitUnderTest& AUUT)
{
    return dynamic_cast<amplifiers::TKVUSBUnitUnderTest*>(&AUUT) != nullptr;
}

bool TKVUSBTestDeviceFactory::AttachUnitUnderTest(devices::TUnitUnderTest* AUUT)
{
    // All three must hold: the base class accepts the unit, there is one, and it is a USB unit.
    // The order matters, because CanBuild takes a reference and the static_cast is valid only
    // after CanBuild has said yes.
    if (procedure::TTestDeviceFactory::AttachUnitUnderTest(AUUT) && AUUT != nullptr && CanBuild(*AUUT)) {
        FUSBUUT = static_cast<amplifiers::TKVUSBUnitUnderTest*>(AUUT);
        // May still be nullptr although the unit was accepted, which is why CreateTestDevice and
        // BuildModules check both pointers.
        FUSBInterfaceSlave = FUSBUUT->USBInterfaceSlave();
        return true;
    }
    // Both pointers are cleared on refusal, so that later calls do not work with the unit attached
    // before.
    FUSBUUT = nullptr;
    FUSBInterfaceSlave = nullptr;
    return false;
}

// Picks the class of the empty device; BuildModules fills in its modules afterwards. Here a
// missing or unsupported unit ends in an exception, while BuildModules reports it by status.
std::unique_ptr<procedure::TTestDevice> TKVUSBTestDeviceFactory::CreateTestDevice(devices::TUnitUnderTest* AUUT)
{
    procedure::TTestDeviceFactory::CreateTestDevice(AUUT);
    if (FUSBUUT == nullptr || FUSBInterfaceSlave == nullptr)
        throw core::Exception(QStringLiteral("Device not present."));
    const devices::TUnitUnderTestType type = FUSBUUT->UnitUnderTestType();
    // Every path that yields no device leaves the switch by break and reaches the throw at the
    // end, including a sensor creator that returns nullptr.
    switch (FUSBUUT->CalDeviceMode()) {
    case devices::cdmNormal:
        if (type == devices::ddtOrben)
            return std::make_unique<TOrbenTestDevice>(FUSBUUT);
        if (type == devices::ddtRI43)
            return std::make_unique<TMaro43TestDevice>(FUSBUUT);
        break;
    case devices::cdmTEDS:
        // Without the adapter library's classes the carrier cannot be calibrated in this mode.
        if (KVUSBSensorClasses().TEDSTestDevice)
            if (auto device = KVUSBSensorClasses().TEDSTestDevice(FUSBUUT))
                return device;
        break;
    case devices::cdmCurrentClamps:
        // As with the adapters, the creator comes from the installed sensor classes. If it is not
        // set, the mode counts as not supported.
        if (KVUSBSensorClasses().CurrentClampTestDevice)
            if (auto device = KVUSBSensorClasses().CurrentClampTestDevice(FUSBUUT))
                return device;
        break;
    }
    throw core::Exception(QStringLiteral("Device not supported."));
}

// Makes the same choice by mode and unit type as CreateTestDevice and hands over to one builder.
// The builders use FUSBUUT and FUSBInterfaceSlave without checks of their own, so they must be
// entered through here.
procedure::TTestDeviceBuildStatus TKVUSBTestDeviceFactory::BuildModules(procedure::TTestDevice& ADevice)
{
    if (FUSBUUT == nullptr || FUSBInterfaceSlave == nullptr)
        return procedure::dbsDeviceNotPresent;
    procedure::TTestDeviceBuildStatus result = procedure::dbsValid;
    const devices::TCalDeviceMode mode = FUSBUUT->CalDeviceMode();
    const devices::TUnitUnderTestType type = FUSBUUT->UnitUnderTestType();
    if (mode == devices::cdmNormal && type == devices::ddtOrben)
        result = BuildRackModules(ADevice);
    else if (mode == devices::cdmNormal && type == devices::ddtRI43)
        result = BuildSingleBoxModules(ADevice);
    else if (mode == devices::cdmTEDS)
        result = BuildTEDSAdapterModules(ADevice);
    else if (mode == devices::cdmCurrentClamps)
        result = BuildCurrentClampModules(ADevice);
    // Only a device calibrated as itself can be refused for ISO 17025.
    if (mode == devices::cdmNormal)
        result = ApplyISO17025Rule(ADevice, result);
    return result;
}

// Fills the device with the motherboard and then one module for each slot, in slot order. A
// refusal inside the loop returns at once and leaves the modules already added in the device, so
// the status has to be checked before the device is used.
procedure::TTestDeviceBuildStatus TKVUSBTestDeviceFactory::BuildRackModules(procedure::TTestDevice& ADevice)
{
    // The CAN-over-USB variant of the EtherCAT line shares the rack's device identity.
    if (FUSBUUT->Properties().IsTavrenCANUSB())
        return procedure::dbsDeviceNotSupported;
    auto* device = dynamic_cast<procedure::TMarokinInterfaceSlaveTestDevice*>(&ADevice);
    if (device == nullptr)
        return procedure::dbsDeviceNotSupported;
    // A missing memory module does not stop the build: the serial numbers stay empty and the rack
    // counts as not fanless.
    devices::TKVDadezMemoryModule* memory = FUSBInterfaceSlave->MemoryModule();
    const QString motherboardSN = memory != nullptr ? memory->SerialNumber() : QString();
    const QString systemSN = memory != nullptr ? memory->GroupSerialNumber() : QString();
    const bool fanless = memory != nullptr && memory->IsFanless();
    amplifiers::TKVAmplModule* bus = FUSBUUT->AmplBus();

    auto motherboard = std::make_unique<TOrbenMotherboard>(FUSBUUT);
    motherboard->SetShortIdx(QStringLiteral("M"));
    motherboard->SetLongIdx(QStringLiteral("Motherboard"));
    // Slots are numbered from 0, so -1 keeps the motherboard apart from every one of them.
    motherboard->SetModuleIndex(-1);
    motherboard->DeviceIndex = FUSBUUT->DeviceIndex();
    motherboard->SetDeviceName(FUSBUUT->DeviceName());
    motherboard->SetModuleName(FUSBInterfaceSlave->DeviceName());
    motherboard->SetMotherboardSN(motherboardSN);
    motherboard->SetSystemSN(systemSN);
    motherboard->SyncJunctionSlave = FUSBUUT->SyncJunctionSlave();
    motherboard->IsHDSlice = bus != nullptr && bus->IsHD();
    motherboard->SetInterfaceSlave(FUSBInterfaceSlave);
    // The device takes ownership here and motherboard is empty afterwards, so all its settings
    // come before this line.
    device->AddModule(std::move(motherboard));

    const std::int32_t count = FUSBUUT->MaxModulesCount();
    const bool hasAOExtension = FUSBUUT->Properties().HasAOExtension();
    for (std::int32_t i = 0; i < count; ++i) {
        amplifiers::TKVAmplStatus* status = FUSBUUT->GetAmplStatus(i);
        // A slot without a status is given type 0, which has no row in the table and so becomes an
        // empty module. The slot still takes its place in the device.
        const std::uint8_t moduleType = status != nullptr ? status->ModuleType() : 0;
        const std::int32_t major = status != nullptr ? status->HWMajVersion() : 0;
        std::unique_ptr<procedure::TDeviceModule> created =
            CreateOrbenSlotModule(moduleType, major, hasAOExtension, FUSBUUT);
        // Second view of the object that created still owns. It gives access to the TOrbenModule
        // setters and must not be used after created is moved into the device.
        auto* module = dynamic_cast<TOrbenModule*>(created.get());
        if (module == nullptr)
            return procedure::dbsDeviceNotSupported;
        // The extension is named by its fixed slot, the others by position counted from 1: index 0
        // becomes "Module 1", index 7 "Module 8", index 8 "AO Extension".
        if (i == OrbenAOExtensionSlot) {
            module->SetLongIdx(QStringLiteral("AO Extension"));
            module->SetShortIdx(QStringLiteral("AO"));
        } else {
            module->SetLongIdx(QStringLiteral("Module ") + QString::number(i + 1));
            module->SetShortIdx(QString::number(i + 1));
        }
        module->SetModuleIndex(i);
        module->DeviceIndex = FUSBUUT->DeviceIndex();
        module->SetDeviceName(FUSBUUT->DeviceName());
        // Without a status there is no display name to ask for, and the module keeps the name it
        // was created with.
        if (status != nullptr)
            module->SetModuleName(status->GetDisplayName(false, fanless));
        module->SetMotherboardSN(motherboardSN);
        module->SetSystemSN(systemSN);
        module->SetInterfaceSlave(FUSBInterfaceSlave);
        device->AddModule(std::move(created));
    }

    device->SetInterfaceSlave(FUSBInterfaceSlave);
    device->SetNoOfAIChannels(FUSBUUT->ChannelsCount().AICount());
    return procedure::dbsValid;
}

// The box is one module with fixed index texts. Its serial numbers come straight from the
// interface slave, whereas the rack takes them from the memory module.
procedure::TTestDeviceBuildStatus TKVUSBTestDeviceFactory::BuildSingleBoxModules(procedure::TTestDevice& ADevice)
{
    auto* device = dynamic_cast<procedure::TMarokinInterfaceSlaveTestDevice*>(&ADevice);
    if (device == nullptr)
        return procedure::dbsDeviceNotSupported;
    auto module = std::make_unique<TMaro43Module>(FUSBUUT);
    module->SetShortIdx(QStringLiteral("43"));
    module->SetLongIdx(QStringLiteral("1"));
    module->DeviceIndex = FUSBUUT->DeviceIndex();
    module->SetDeviceName(FUSBUUT->DeviceName());
    module->SetModuleName(FUSBInterfaceSlave->DeviceName());
    module->SetDeviceSN(FUSBInterfaceSlave->DeviceSerialNumber());
    module->SetSystemSN(FUSBInterfaceSlave->DeviceSysSerialNumber());
    module->SetInterfaceSlave(FUSBInterfaceSlave);
    device->AddModule(std::move(module));
    device->SetInterfaceSlave(FUSBInterfaceSlave);
    return procedure::dbsValid;
}

// Adds a module for each input on which a known adapter with an installed class was found. Inputs
// without one leave no gap filler behind, so a module's place in the device may differ from its
// input; the module index holds the input.
procedure::TTestDeviceBuildStatus TKVUSBTestDeviceFactory::BuildTEDSAdapterModules(procedure::TTestDevice& ADevice)
{
    const TKVUSBSensorClasses& classes = KVUSBSensorClasses();
    devices::IUnitTedsHelper& found = FUSBUUT->TedsHelper();
    amplifiers::TTedsHelper* helper = amplifiers::TedsHelperOf(*FUSBUUT);
    for (std::int32_t i = 0; i < KVUSBSensorInputCount; ++i) {
        // Teds is asked only for inputs reported as found, and a nullptr from it is treated like
        // an empty input.
        teds::TTeds* teds = found.Found(i) ? found.Teds(i) : nullptr;
        if (teds == nullptr)
            continue;
        const QString modelName = amplifiers::TedsAdapterModelName(*teds);
        std::uint8_t adapterClass = 0;
        // An adapter whose class is not installed is left out like an unknown one.
        if (!FindKVUSBAdapterClass(modelName, adapterClass) || !classes.AdapterModules.at(adapterClass))
            continue;
        // The same test as above ensured that this creator is set. adapterClass is the index into
        // the installed classes, and at() throws if it lies outside them.
        std::unique_ptr<procedure::TDeviceModule> module = classes.AdapterModules.at(adapterClass)(FUSBUUT);
        // The module is handled through two interfaces: TDeviceModule for index and names,
        // IKVUSBAdapterModule for the TEDS links. A class without the second cannot be linked and
        // ends the build.
        auto* adapter = dynamic_cast<IKVUSBAdapterModule*>(module.get());
        if (adapter == nullptr)
            return procedure::dbsDeviceNotSupported;
        adapter->SetModType(KVUSBAdapterModType(modelName));
        module->SetModuleIndex(i);
        module->SetShortIdx(QString::number(i + 1));
        module->SetLongIdx(QStringLiteral("TEDS ") + QString::number(i + 1));
        module->SetModuleName(modelName);
        adapter->SetTeds(teds);
        adapter->SetTedsHelper(helper);
        adapter->SetInterfaceSlave(FUSBInterfaceSlave);
        adapter->SetUnitUnderTest(FUSBUUT);
        // Ownership passes to the device here, so adapter is set up completely before this line.
        ADevice.AddModule(std::move(module));
    }
    // Unlike in the other builders, a device lacking one of these interfaces is no reason to
    // refuse; it just does not get that link. A carrier with no adapter at all also counts as
    // valid.
    if (auto* device = dynamic_cast<procedure::TMarokinInterfaceSlaveTestDevice*>(&ADevice))
        device->SetInterfaceSlave(FUSBInterfaceSlave);
    if (auto* device = dynamic_cast<IKVUSBTedsTestDevice*>(&ADevice))
        device->SetTedsHelper(helper);
    return procedure::dbsValid;
}

// Works in one of two ways. At a high-current station it goes through all inputs and accepts only
// the one reference product. Otherwise it builds a single module for the clamp name and channel
// already stored in the unit.
procedure::TTestDeviceBuildStatus TKVUSBTestDeviceFactory::BuildCurrentClampModules(procedure::TTestDevice& ADevice)
{
    const TKVUSBSensorClasses& classes = KVUSBSensorClasses();
    devices::IUnitTedsHelper& found = FUSBUUT->TedsHelper();
    amplifiers::TTedsHelper* helper = amplifiers::TedsHelperOf(*FUSBUUT);
    auto* device = dynamic_cast<procedure::TMarokinInterfaceSlaveTestDevice*>(&ADevice);
    if (device == nullptr)
        return procedure::dbsDeviceNotSupported;
    // The module of AModel with its links; nullptr when the class creates none or no clamp module.
    auto newClamp = [&](const TKVUSBClampModelClass& AModel, std::unique_ptr<procedure::TDeviceModule>& AModule) {
        // The module stays owned by AModule; the returned pointer is a second view of it and lives
        // only as long as that. A model without a creator gives nullptr here, and the cast passes
        // this on.
        AModule = AModel.Create ? AModel.Create(FUSBUUT) : nullptr;
        auto* clamp = dynamic_cast<IKVUSBClampModule*>(AModule.get());
        if (clamp != nullptr) {
            clamp->SetTedsHelper(helper);
            clamp->SetInterfaceSlave(FUSBInterfaceSlave);
        }
        return clamp;
    };

    if (core::CalOptions().CalibrationMode() == core::cmHighCurrent) {
        // Only the reference transducer is calibrated at a high-current station.
        for (std::int32_t i = 0; i < KVUSBSensorInputCount; ++i) {
            QString name;
            // An input is skipped if no TEDS was found, if no name function is installed or if
            // that function yields no name. Without the name function no module is added, and the
            // result is still valid.
            if (!found.Found(i) || !classes.ClampDataName || !classes.ClampDataName(i, name))
                continue;
            // One clamp of another product refuses the whole device, even if the reference
            // transducer was already added from an earlier input.
            if (name != classes.HighCurrentClamp.ProductName)
                return procedure::dbsDeviceNotSupported;
            std::unique_ptr<procedure::TDeviceModule> module;
            if (newClamp(classes.HighCurrentClamp, module) == nullptr)
                return procedure::dbsDeviceNotSupported;
            module->SetModuleIndex(i);
            module->SetShortIdx(QString::number(i + 1));
            module->SetLongIdx(QStringLiteral("CLAMP ") + QString::number(i + 1));
            module->SetModuleName(name);
            device->AddModule(std::move(module));
        }
        device->SetInterfaceSlave(FUSBInterfaceSlave);
        return procedure::dbsValid;
    }

    // Stays empty when no list function is installed. The search then finds nothing and the device
    // is refused.
    TKVUSBClampModelList models;
    if (classes.GetCurrentClampList)
        classes.GetCurrentClampList(models);
    // The product name has to match in full, unlike the adapter names, where part of the name is
    // enough.
    const auto model = std::find_if(models.begin(), models.end(), [this](const TKVUSBClampModelClass& AModel) {
        return AModel.ProductName == FUSBUUT->ClampName;
    });
    if (model == models.end())
        return procedure::dbsDeviceNotSupported;
    std::unique_ptr<procedure::TDeviceModule> module;
    IKVUSBClampModule* clamp = newClamp(*model, module);
    if (clamp == nullptr)
        return procedure::dbsDeviceNotSupported;
    // Counts from 0: channel 2 is kept as module index 2 and shown as "3". The long index needs no
    // number, as there is only this one module.
    const std::int32_t channel = FUSBUUT->ClampChannelIndex;
    module->SetModuleIndex(channel);
    module->SetShortIdx(QString::number(channel + 1));
    module->SetLongIdx(QStringLiteral("CLAMP"));
    module->SetModuleName(FUSBUUT->ClampName);
    device->SetInterfaceSlave(FUSBInterfaceSlave);
    // Called while module still owns the clamp, after the interface slave is set on both device
    // and clamp. If the clamp refuses, nothing has been added to the device.
    if (!clamp->InitiateModule(channel))
        return procedure::dbsDeviceNotSupported; // the module goes here
    device->AddModule(std::move(module));
    return procedure::dbsValid;
}

// Has to run before a USB test device is requested through the factory registry, since this entry
// is what leads from tfsUSB to the class above.
void InstallUSBTestDeviceFactory()
{
    procedure::TTestDeviceFactory::SetTestDeviceFactoryClass(
        procedure::tfsUSB,
        procedure::TTestDeviceFactoryClass::Of<TKVUSBTestDeviceFactory>(QStringLiteral("TKVUSBTestDeviceFactory")));
}

} // namespace velmora::families::usb
