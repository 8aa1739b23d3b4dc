// The high-current factory: its rows of sub type and transducer names.
#include "families/network/HighCurrentTestDeviceFactoryUnit.h"

#include "families/network/HighCurrentRTTestDeviceUnit.h"

#include "core/options/CalOptionsUnit.h"
#include "core/runtime/Exception.h"
#include "devices/uut/UnitUnderTestUnit.h"
#include "network/KVRTUnitUnderTest.h"

namespace velmora::families::network {

namespace {

// The only sub type with current transducers: the powered OrbenVOV system.
constexpr std::int32_t HighCurrentSubType = 1;
// Modules of other types are skipped by BuildModules without an error, so a powered system's
// voltage modules do not appear in the high-current plan.
constexpr std::int32_t DCCTModuleType = 37;

// Pairs a text looked for anywhere in the module name with the maker of the matching transducer
// class. The rows are tried in order, so a text that also occurs inside a longer number depends on
// its place in the table.
struct TDCCTNameRow {
    const char* NameText;
    std::unique_ptr<procedure::TDeviceModule> (*Create)(devices::TUnitUnderTest* AUUT);
};

template <class TModule>
std::unique_ptr<procedure::TDeviceModule> MakeDCCT(devices::TUnitUnderTest* AUUT)
{
    return std::make_unique<TModule>(AUUT);
}

// The first row whose text the name contains wins. "250" stands before "500" so that a 2500 A
// name ("DCCT-2500") is not taken for a 500 A transducer.
constexpr TDCCTNameRow DCCTNameRows[] = {
    {"1000", MakeDCCT<TOrbenVovPwrDCCT1000ATestModule>},
    {"250", MakeDCCT<TOrbenVovPwrDCCT250ATestModule>},
    {"500", MakeDCCT<TOrbenVovPwrDCCT500ATestModule>},
};

} // namespace

// The search is a plain, case-sensitive "contains": "DCCT-1000" meets the first row, "DCCT-2500"
// fails "1000" and meets "250". BuildModules turns the nullptr of an unmatched name into
// dbsDeviceNotSupported.
std::unique_ptr<procedure::TDeviceModule> CreateDCCTTestModule(const QString& AModuleName, devices::TUnitUnderTest* AUUT)
{
    for (const TDCCTNameRow& row : DCCTNameRows)
        if (AModuleName.contains(QLatin1String(row.NameText)))
            return row.Create(AUUT);
    return nullptr;
}

bool THighCurrentRTTestDeviceFactory::CanBuild(devices::TUnitUnderTest& AUUT)
{
    // The network factory tests the same unit class but asks for cmStandard, so for one unit at
    // most one of the two factories accepts, and the calibration mode decides which.
    return dynamic_cast<velmora::network::TKVRTUnitUnderTest*>(&AUUT) != nullptr
           && core::CalOptions().CalibrationMode() == core::cmHighCurrent;
}

bool THighCurrentRTTestDeviceFactory::AttachUnitUnderTest(devices::TUnitUnderTest* AUUT)
{
    const bool attached = procedure::TTestDeviceFactory::AttachUnitUnderTest(AUUT);
    // FRTUUT is set anew on each attach, and to nullptr on a refusal, so a unit accepted earlier
    // cannot reach CreateTestDevice or BuildModules after a failed attach.
    FRTUUT = attached && AUUT != nullptr && CanBuild(*AUUT) ? dynamic_cast<velmora::network::TKVRTUnitUnderTest*>(AUUT)
                                                            : nullptr;
    return FRTUUT != nullptr;
}

std::unique_ptr<procedure::TTestDevice> THighCurrentRTTestDeviceFactory::CreateTestDevice(devices::TUnitUnderTest* AUUT)
{
    // The base's return value is dropped; what decides from here on is FRTUUT, which
    // AttachUnitUnderTest sets.
    procedure::TTestDeviceFactory::CreateTestDevice(AUUT);
    if (FRTUUT == nullptr)
        return nullptr;
    if (FRTUUT->SubType() != HighCurrentSubType)
        throw core::Exception(QStringLiteral("Unsupported device."));
    return std::make_unique<THighCurrentRTTestDevice>(FRTUUT);
}

procedure::TTestDeviceBuildStatus THighCurrentRTTestDeviceFactory::BuildModules(procedure::TTestDevice& ADevice)
{
    procedure::TTestDeviceBuildStatus status = procedure::dbsDeviceNotPresent;
    if (dynamic_cast<THighCurrentRTTestDevice*>(&ADevice) != nullptr && FRTUUT != nullptr) {
        status = procedure::dbsValid;
        devices::TUnitUnderTestModuleList& units = FRTUUT->Modules();
        // The status is part of the loop condition. A transducer of unknown size ends the loop,
        // while modules added before it stay in ADevice, so a caller must go by the returned
        // status and not by the module count.
        for (std::int32_t i = 0; i < units.Count() && status == procedure::dbsValid; ++i) {
            devices::TUnitUnderTestModule* unit = units.GetModule(i);
            if (unit == nullptr || unit->ModuleType() != DCCTModuleType)
                continue;
            std::unique_ptr<procedure::TDeviceModule> module = CreateDCCTTestModule(unit->ModuleName(), FRTUUT);
            if (!module) {
                status = procedure::dbsDeviceNotSupported;
                break;
            }
            // Labels count from 1, the module index from 0: the unit's third module gets "Module
            // 3", "3" and index 2. Skipped modules still count, so the labels keep the position in
            // the unit and may have gaps.
            module->SetLongIdx(QStringLiteral("Module %1").arg(i + 1));
            module->SetShortIdx(QString::number(i + 1));
            module->SetModuleIndex(i);
            // DeviceIndex belongs to TMarokinTestModule, but the maker returns the more general
            // TDeviceModule, hence the cast before it can be set.
            if (auto* marokin = dynamic_cast<procedure::TMarokinTestModule*>(module.get()))
                marokin->DeviceIndex = FRTUUT->DeviceIndex();
            module->SetDeviceName(FRTUUT->DeviceName());
            module->SetModuleName(unit->ModuleName());
            ADevice.AddModule(std::move(module));
        }
    }
    // Whatever the plan gave: the high-current mode offers no ISO 17025 calibration.
    if (core::CalOptions().ISO17025Calibration().Enabled)
        status = procedure::dbsISO17025NotSupported;
    return status;
}

void InstallHighCurrentRTTestDeviceFactory()
{
    procedure::TTestDeviceFactory::SetTestDeviceFactoryClass(
        procedure::tfsHighCurrent, procedure::TTestDeviceFactoryClass::Of<THighCurrentRTTestDeviceFactory>(
                                       QStringLiteral("THighCurrentRTTestDeviceFactory")));
}

} // namespace velmora::families::network
