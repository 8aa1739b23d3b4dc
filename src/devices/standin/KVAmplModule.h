// The TEDS-memory module of a device slave, reduced to what the device layer touches: the FPGA
// channel and the amplifier bus it reaches the sensors through. A placeholder that the TEDS
// memory access replaces.
#pragma once

#include "devices/KVDaqModule.h"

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

} // namespace velmora::devices
