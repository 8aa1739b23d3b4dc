// The amplifier bus behind the device layer's creation hook.
#include "amplifiers/AmplifierBusInstall.h"

#include "amplifiers/KVAmplModule.h"
#include "amplifiers/KVTEDSModule.h"
#include "amplifiers/KVUSBUnitUnderTestUnit.h"
#include "amplifiers/TedsHelper.h"
#include "devices/uut/UnitUnderTestFactoryUnit.h"

namespace velmora::amplifiers {

// Only stores creators: no bus, TEDS module, unit or helper is built here. Each lambda captures
// nothing and makes a new object per call, handing ownership to the caller, so two device slaves
// do not share a bus through this hook.
void InstallAmplifierBus()
{
    devices::SetAmplBusFactory([]() -> std::unique_ptr<devices::TKVAmplBus> { return std::make_unique<TKVAmplModule>(); });
    devices::SetTEDSModuleFactory(
        []() -> std::unique_ptr<devices::TKVTEDSModule> { return std::make_unique<TKVTEDSModule>(); });
    // The USB slot takes a class name together with its creator, so the two must be changed as a
    // pair.
    devices::TUnitUnderTestFactory::SetUnitUnderTestClass(
        devices::ucsUSB, {QStringLiteral("TKVUSBUnitUnderTest"), []() -> std::unique_ptr<devices::TUnitUnderTest> {
                              return devices::TUnitUnderTest::Create<TKVUSBUnitUnderTest>();
                          }});
    devices::SetUnitTedsHelperFactory(
        []() -> std::unique_ptr<devices::IUnitTedsHelper> { return std::make_unique<TTedsHelper>(); });
}

} // namespace velmora::amplifiers
