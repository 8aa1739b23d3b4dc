// The amplifier bus behind the device layer's creation hook.
#include "amplifiers/AmplifierBusInstall.h"

#include "amplifiers/KVAmplModule.h"
#include "amplifiers/KVTEDSModule.h"

namespace velmora::amplifiers {

void InstallAmplifierBus()
{
    devices::SetAmplBusFactory([]() -> std::unique_ptr<devices::TKVAmplBus> { return std::make_unique<TKVAmplModule>(); });
    devices::SetTEDSModuleFactory(
        []() -> std::unique_ptr<devices::TKVTEDSModule> { return std::make_unique<TKVTEDSModule>(); });
}

} // namespace velmora::amplifiers
