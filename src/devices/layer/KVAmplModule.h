// The TEDS-memory module of a device slave, reduced to what the device layer touches: the FPGA
// channel and the amplifier bus it reaches the sensors through. The amplifier library installs a
// factory for the real TEDS memory access at start-up; without one every slave gets this base.
#pragma once

#include "devices/KVDaqModule.h"

#include <functional>
#include <memory>

namespace velmora::devices {

class TKVAmplBus;
class TKVDadezFpgaModule;

class TKVTEDSModule : public TKVDaqModule {
public:
    TKVTEDSModule();
    ~TKVTEDSModule() override;

    TKVDadezFpgaModule* FPGA() const { return FFPGA; }
    void SetFPGA(TKVDadezFpgaModule* AValue) { FFPGA = AValue; }
    TKVAmplBus* Modules() const { return FModules; }
    void SetModules(TKVAmplBus* AValue) { FModules = AValue; }

private:
    TKVDadezFpgaModule* FFPGA = nullptr;
    TKVAmplBus* FModules = nullptr;
};

using TTEDSModuleFactory = std::function<std::unique_ptr<TKVTEDSModule>()>;

// Installs the factory every slave creates its TEDS module with (an empty one restores the base).
// Called at start-up, before any slave exists.
void SetTEDSModuleFactory(TTEDSModuleFactory AFactory);
// A new TEDS module from the installed factory, or the base module.
std::unique_ptr<TKVTEDSModule> CreateTEDSModule();

} // namespace velmora::devices
