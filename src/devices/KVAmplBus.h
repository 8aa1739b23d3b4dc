// The amplifier bus of a device slave as the device layer sees it: the FPGA module it talks
// through, whether the device carries plug-in amplifier modules, the bus start at connect and
// how many module entries it holds. The amplifier library installs a factory for the real bus at
// start-up; without one every slave gets this base, which never finds an amplifier.
#pragma once

#include "devices/KVDaqModule.h"

#include <cstdint>
#include <functional>
#include <memory>

namespace velmora::devices {

class TKVDadezFpgaModule;

// Threads: as every module (see TKVDaqModule). The FPGA module is set by the creating slave
// before the bus is used.
class TKVAmplBus : public TKVDaqModule {
public:
    TKVAmplBus();
    ~TKVAmplBus() override;

    TKVDadezFpgaModule* FPGA() const { return FFPGA; }
    void SetFPGA(TKVDadezFpgaModule* AValue) { FFPGA = AValue; }
    // Whether the device carries plug-in amplifier modules; false in the base.
    virtual bool SupportsAmplifiers();
    // Builds the bus at connect: 0 or a result code that fails the connection; 0 in the base.
    virtual std::int32_t InitConnection();
    // The analogue-input slots and output modules the bus keeps entries for; 0 in the base.
    virtual int AmplifierEntryCount() const;

private:
    TKVDadezFpgaModule* FFPGA = nullptr;
};

using TAmplBusFactory = std::function<std::unique_ptr<TKVAmplBus>()>;

// Installs the factory every slave creates its bus with (an empty one restores the base bus).
// Called at start-up, before any slave exists.
void SetAmplBusFactory(TAmplBusFactory AFactory);
// A new bus from the installed factory, or the base bus.
std::unique_ptr<TKVAmplBus> CreateAmplBus();

} // namespace velmora::devices
