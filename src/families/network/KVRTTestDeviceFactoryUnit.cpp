// The network factory: its rows of sub types and module types.
#include "families/network/KVRTTestDeviceFactoryUnit.h"

#include "families/network/OrbenVovMotherboard.h"
#include "families/network/OrbenVovSensorModules.h"
#include "families/network/OrbenVovTestDevice.h"
#include "families/network/OrbenVovVariableTriggerModule.h"
#include "families/network/OrbenVovVoltageModules.h"
#include "families/network/PelmirXModules.h"
#include "families/network/PelmirXTestDevice.h"

#include "core/options/CalOptionsUnit.h"
#include "core/runtime/Exception.h"
#include "devices/uut/UnitUnderTestUnit.h"
#include "network/KVRTUnitUnderTest.h"

#include <cstdint>

namespace velmora::families::network {

namespace {

using TKVRTFactoryModuleMaker = std::unique_ptr<TRTLinuxTestModule> (*)(devices::TUnitUnderTest* AUUT);

// Gives each module class's construction the same function signature, so that the tables below can
// hold plain function pointers and stay constexpr.
template <class TModule>
std::unique_ptr<TRTLinuxTestModule> MakeKVRTFactoryModule(devices::TUnitUnderTest* AUUT)
{
    return std::make_unique<TModule>(AUUT);
}

// The sub types of the two device kinds.
constexpr std::int32_t KVRTOrbenVovSubTypes[] = {0, 1, 2};
// A sub type must stand in exactly one of the two lists: CreateTestDevice asks the OrbenVOV list
// first and raises for a number found in neither.
constexpr std::int32_t KVRTPelmirXSubTypes[] = {100, 101, 106};

// The array is taken by reference so that its length N is deduced; adding a sub type to a list
// needs no change here.
template <std::size_t N>
bool KVRTSubTypeIn(const std::int32_t (&ASubTypes)[N], std::int32_t ASubType)
{
    for (std::int32_t subType : ASubTypes)
        if (subType == ASubType)
            return true;
    return false;
}

// An OrbenVOV module slot's class by module type; the first row of the type whose sub type is the
// unit's or any (-1) wins, so the powered system's HV row stands before the plain one.
struct TKVRTOrbenVovRow {
    std::int32_t ModuleType;
    std::int32_t SubType;
    TKVRTFactoryModuleMaker Create;
};

// With type 36, sub type 1 stops at the TOrbenVovPwrHVModule row, while sub types 0 and 2 pass it
// and stop at the -1 row. If the two rows changed places, the -1 row would win for every sub type.
// Type 37 has no row, so current transducers get no module in a standard plan.
constexpr TKVRTOrbenVovRow KVRTOrbenVovRows[] = {
    {35, -1, MakeKVRTFactoryModule<TOrbenVovLVModule>},
    {36, 1, MakeKVRTFactoryModule<TOrbenVovPwrHVModule>},
    {36, -1, MakeKVRTFactoryModule<TOrbenVovHVModule>},
    {39, -1, MakeKVRTFactoryModule<TOrbenVovACCModule>},
    {41, -1, MakeKVRTFactoryModule<TOrbenVovUNIModule>},
    {43, -1, MakeKVRTFactoryModule<TOrbenVovCHGModule>},
};

// An X-series module's class and labels by module type (210 has none).
struct TKVRTPelmirXRow {
    std::int32_t ModuleType;
    TKVRTFactoryModuleMaker Create;
    const char* LongIdx;
    const char* ShortIdx;
};

// The two labels are fixed per type and carry no slot number, unlike the OrbenVOV labels: two
// modules of type 203 both appear as "16xLV" and "LV" and differ only in their module index.
constexpr TKVRTPelmirXRow KVRTPelmirXRows[] = {
    {203, MakeKVRTFactoryModule<TPelmirXLV16TestModule>, "16xLV", "LV"},
    {204, MakeKVRTFactoryModule<TPelmirXACC8TestModule>, "8xACC", "ACC"},
    {205, MakeKVRTFactoryModule<TPelmirXLVE8TestModule>, "8xLVe", "LVe"},
    {206, MakeKVRTFactoryModule<TPelmirXSTGS8TestModule>, "8xSTGS", "STGS"},
    {207, MakeKVRTFactoryModule<TTavrenXACC6TestModule>, "6xACC", "ACC"},
    {208, MakeKVRTFactoryModule<TPelmirXUNI8TestModule>, "8xUNI", "UNI"},
    {209, MakeKVRTFactoryModule<TPelmirXCANFD4TestModule>, "4xCAN-FD", "CANFD"},
    {211, MakeKVRTFactoryModule<TPelmirXUNI4TestModule>, "4xUNI", "UNI"},
};

// Returns a pointer into the constant table, valid for the whole run, or nullptr for a type
// without a row, which the plan builder treats as "skip this module".
const TKVRTOrbenVovRow* KVRTOrbenVovRowOf(std::int32_t AModuleType, std::int32_t ASubType)
{
    for (const TKVRTOrbenVovRow& row : KVRTOrbenVovRows)
        if (row.ModuleType == AModuleType && (row.SubType == -1 || row.SubType == ASubType))
            return &row;
    return nullptr;
}

const TKVRTPelmirXRow* KVRTPelmirXRowOf(std::int32_t AModuleType)
{
    for (const TKVRTPelmirXRow& row : KVRTPelmirXRows)
        if (row.ModuleType == AModuleType)
            return &row;
    return nullptr;
}

// What every module gets from the unit: its index in the unit's list, the unit's device index and
// name, the unit module's name.
void KVRTFactoryPlaceModule(TRTLinuxTestModule& AModule, velmora::network::TKVRTUnitUnderTest& AUnit,
                            std::int32_t AModuleIndex, const QString& AModuleName)
{
    // The index is the one in the unit's own list, not in the test device's:
    // TRTLinuxTestModule::DeviceModuleIndex derives the record to read or write from it, so a
    // shifted index would address another module's calibration record.
    AModule.SetModuleIndex(AModuleIndex);
    AModule.DeviceIndex = AUnit.DeviceIndex();
    AModule.SetDeviceName(AUnit.DeviceName());
    AModule.SetModuleName(AModuleName);
}

// The motherboard comes first, then the variable triggers, then the slots in the unit's order.
// Each module is labelled and placed before AddModule, because std::move hands the ownership to
// the device and leaves the local pointer empty.
procedure::TTestDeviceBuildStatus BuildKVRTOrbenVovPlan(velmora::network::TKVRTUnitUnderTest& AUnit,
                                                        procedure::TTestDevice& ADevice)
{
    auto motherboard = std::make_unique<TOrbenVovMotherboard>(&AUnit);
    motherboard->SetShortIdx(QStringLiteral("M"));
    motherboard->SetLongIdx(QStringLiteral("Motherboard"));
    // The motherboard is no entry of the unit's module list, so it gets index -1 and carries the
    // device's name as its module name.
    KVRTFactoryPlaceModule(*motherboard, AUnit, -1, AUnit.DeviceName());
    ADevice.AddModule(std::move(motherboard));
    // The triggers exist by a property of the unit and not as a list entry. They therefore take
    // index -1 as the motherboard does, and a fixed module name.
    if (AUnit.Properties().HasVariableTriggers()) {
        auto triggers = std::make_unique<TOrbenVovVariableTriggerTestModule>(&AUnit);
        triggers->SetShortIdx(QStringLiteral("VTC"));
        triggers->SetLongIdx(QStringLiteral("Variable triggers"));
        KVRTFactoryPlaceModule(*triggers, AUnit, -1, QStringLiteral("VOV-8xCNT"));
        ADevice.AddModule(std::move(triggers));
    }
    devices::TUnitUnderTestModuleList& units = AUnit.Modules();
    for (std::int32_t i = 0; i < units.Count(); ++i) {
        devices::TUnitUnderTestModule* unit = units.GetModule(i);
        if (unit == nullptr)
            continue;
        // The unit's sub type goes into the lookup because one module type can mean different
        // classes in different systems. Type 36 is the case in the table.
        const TKVRTOrbenVovRow* row = KVRTOrbenVovRowOf(unit->ModuleType(), AUnit.SubType());
        if (row == nullptr)
            continue;
        std::unique_ptr<TRTLinuxTestModule> module = row->Create(&AUnit);
        if (!module)
            return procedure::dbsDeviceNotSupported;
        // i counts the unit's slots, including empty and unknown ones. If slot 0 is skipped, the
        // module in slot 1 is still called "Module 2", which matches its place in the unit.
        module->SetLongIdx(QStringLiteral("Module %1").arg(i + 1));
        module->SetShortIdx(QString::number(i + 1));
        KVRTFactoryPlaceModule(*module, AUnit, i, unit->ModuleName());
        ADevice.AddModule(std::move(module));
    }
    return procedure::dbsValid;
}

// Works as the OrbenVOV builder does, but without extra modules in front and without the sub type:
// the module type alone chooses the row, and the labels come from that row instead of the slot
// number.
procedure::TTestDeviceBuildStatus BuildKVRTPelmirXPlan(velmora::network::TKVRTUnitUnderTest& AUnit,
                                                       procedure::TTestDevice& ADevice)
{
    devices::TUnitUnderTestModuleList& units = AUnit.Modules();
    for (std::int32_t i = 0; i < units.Count(); ++i) {
        devices::TUnitUnderTestModule* unit = units.GetModule(i);
        if (unit == nullptr)
            continue;
        const TKVRTPelmirXRow* row = KVRTPelmirXRowOf(unit->ModuleType());
        if (row == nullptr)
            continue;
        std::unique_ptr<TRTLinuxTestModule> module = row->Create(&AUnit);
        if (!module)
            return procedure::dbsDeviceNotSupported;
        module->SetLongIdx(QString::fromLatin1(row->LongIdx));
        module->SetShortIdx(QString::fromLatin1(row->ShortIdx));
        KVRTFactoryPlaceModule(*module, AUnit, i, unit->ModuleName());
        ADevice.AddModule(std::move(module));
    }
    return procedure::dbsValid;
}

} // namespace

bool TKVRTTestDeviceFactory::CanBuild(devices::TUnitUnderTest& AUUT)
{
    // The mode is read from the options at the time of the call. Changing the calibration mode
    // afterwards does not touch an FRTUUT that is already set; it takes effect at the next attach.
    return dynamic_cast<velmora::network::TKVRTUnitUnderTest*>(&AUUT) != nullptr
           && core::CalOptions().CalibrationMode() == core::cmStandard;
}

bool TKVRTTestDeviceFactory::AttachUnitUnderTest(devices::TUnitUnderTest* AUUT)
{
    const bool attached = procedure::TTestDeviceFactory::AttachUnitUnderTest(AUUT);
    // A refusal clears the pointer kept from an earlier unit. CreateTestDevice then returns
    // nullptr and BuildModules keeps dbsDeviceNotPresent.
    FRTUUT = attached && AUUT != nullptr && CanBuild(*AUUT) ? dynamic_cast<velmora::network::TKVRTUnitUnderTest*>(AUUT)
                                                            : nullptr;
    return FRTUUT != nullptr;
}

std::unique_ptr<procedure::TTestDevice> TKVRTTestDeviceFactory::CreateTestDevice(devices::TUnitUnderTest* AUUT)
{
    procedure::TTestDeviceFactory::CreateTestDevice(AUUT);
    if (FRTUUT == nullptr)
        return nullptr;
    // Two outcomes must be told apart by callers: no attached network unit gives nullptr, but an
    // attached unit with an unlisted sub type, 3 for example, ends in the exception below.
    const std::int32_t subType = FRTUUT->SubType();
    if (KVRTSubTypeIn(KVRTOrbenVovSubTypes, subType))
        return std::make_unique<TOrbenVovTestDevice>(FRTUUT);
    if (KVRTSubTypeIn(KVRTPelmirXSubTypes, subType))
        return std::make_unique<TPelmirXTestDevice>(FRTUUT);
    throw core::Exception(QStringLiteral("Unsupported device."));
}

procedure::TTestDeviceBuildStatus TKVRTTestDeviceFactory::BuildModules(procedure::TTestDevice& ADevice)
{
    // The start value stands when no unit is attached or when the device is of neither class. The
    // class of ADevice, not the sub type, picks the plan, so the device should come from this
    // factory's CreateTestDevice for the same unit.
    procedure::TTestDeviceBuildStatus status = procedure::dbsDeviceNotPresent;
    if (FRTUUT != nullptr) {
        if (dynamic_cast<TOrbenVovTestDevice*>(&ADevice) != nullptr)
            status = BuildKVRTOrbenVovPlan(*FRTUUT, ADevice);
        else if (dynamic_cast<TPelmirXTestDevice*>(&ADevice) != nullptr)
            status = BuildKVRTPelmirXPlan(*FRTUUT, ADevice);
    }
    // The rule also receives the status of a failed build, so its result, and not the builder's,
    // is what the caller sees.
    return ApplyISO17025Rule(ADevice, status);
}

void InstallKVRTTestDeviceFactory()
{
    procedure::TTestDeviceFactory::SetTestDeviceFactoryClass(
        procedure::tfsNetwork,
        procedure::TTestDeviceFactoryClass::Of<TKVRTTestDeviceFactory>(QStringLiteral("TKVRTTestDeviceFactory")));
}

} // namespace velmora::families::network
