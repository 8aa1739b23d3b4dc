// The USB module base: the analog input, AC, noise-floor, ISO 17025, DAC offset, overload,
// polarisation, bridge resistance and digital-out pin steps, the group preparation and the
// warranty flag.
#include "families/usb/OrbenTestDeviceUnit.h"

#include "procedure/BoardStatusTestsUnit.h"

namespace velmora::families::usb {

using procedure::TTestGroupType;

TKVUSBDeviceModule::TKVUSBDeviceModule(devices::TUnitUnderTest* AUUT) : TMarokinInterfaceSlaveTestModule(AUUT) {}

TKVUSBDeviceModule::~TKVUSBDeviceModule() = default;

void TKVUSBDeviceModule::WriteAdjustmentValues() {}

void TKVUSBDeviceModule::WriteCalCheckDate() {}

bool TKVUSBDeviceModule::IsRackChargeModule() const { return false; }

bool TKVUSBDeviceModule::IsRackHSModule() const { return false; }

std::int32_t TKVUSBDeviceModule::GetMeasurementMode() const { return 0; }

void TKVUSBDeviceModule::PrepareCurrentTest() { TMarokinInterfaceSlaveTestModule::PrepareCurrentTest(); }

bool TKVUSBDeviceModule::PerformCurrentTest()
{
    // The base-board kinds of the motherboard group are this module's own (KVUSBBoardTests.cpp).
    if (FCurrentTest != nullptr && FCurrentTest->TestGroupType() == procedure::tgMotherboard) {
        if (dynamic_cast<procedure::TCANDataTest*>(FCurrentTest) != nullptr)
            return PerformCANDataTest();
        if (dynamic_cast<procedure::TSyncTest*>(FCurrentTest) != nullptr)
            return PerformSyncTest();
    }
    return TMarokinInterfaceSlaveTestModule::PerformCurrentTest();
}

void TKVUSBDeviceModule::PrepareTestGroup(TTestGroupType AGroup)
{
    TMarokinInterfaceSlaveTestModule::PrepareTestGroup(AGroup);
}

void TKVUSBDeviceModule::UpdateUnderWarrantyFlag() {}

void TKVUSBDeviceModule::PrepareAITest() { TMarokinInterfaceSlaveTestModule::PrepareAITest(); }

bool TKVUSBDeviceModule::PerformAITest() { return TMarokinInterfaceSlaveTestModule::PerformAITest(); }

void TKVUSBDeviceModule::PrepareAIACTest() { TMarokinInterfaceSlaveTestModule::PrepareAIACTest(); }

bool TKVUSBDeviceModule::PerformAIACTest() { return TMarokinInterfaceSlaveTestModule::PerformAIACTest(); }

void TKVUSBDeviceModule::PrepareNoiseFloorTest() { TMarokinInterfaceSlaveTestModule::PrepareNoiseFloorTest(); }

bool TKVUSBDeviceModule::PerformNoiseFloorTest() { return TMarokinInterfaceSlaveTestModule::PerformNoiseFloorTest(); }

bool TKVUSBDeviceModule::PerformCounterDigitalOutPinTest()
{
    return TMarokinInterfaceSlaveTestModule::PerformCounterDigitalOutPinTest();
}

void TKVUSBDeviceModule::PrepareISO17025AIDCTest() { TMarokinInterfaceSlaveTestModule::PrepareISO17025AIDCTest(); }

bool TKVUSBDeviceModule::PerformISO17025AIDCTest() { return TMarokinInterfaceSlaveTestModule::PerformISO17025AIDCTest(); }

} // namespace velmora::families::usb
