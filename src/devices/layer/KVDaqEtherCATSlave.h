// What the device layer asks of a slave of the EtherCAT transport: whether a slave is one, its raw
// output switch and its temperatures. The EtherCAT transport's slave implements it; the device
// controller and the forms reach EtherCAT slaves only through it.
// Threads: any thread; the implementation holds the slave's command mutex for each call.
#pragma once

#include <cstdint>

namespace velmora::devices {

class TKVDaqInterfaceSlave;

class IKVDaqEtherCATSlave {
public:
    virtual ~IKVDaqEtherCATSlave();
    // Modules deliver raw values (true) or scaled ones; nothing for modules without the switch.
    virtual void WriteOutputRaw(bool AOutputRaw) = 0;
    // AIndex 0 the main-board CPU, 1 and 2 the two board temperatures; false (and 0) when no
    // reading came.
    virtual bool ReadTemperature(std::int32_t AIndex, float& ATemperature) = 0;
};

// The slave as an EtherCAT slave, or nullptr for a slave of another transport (and for nullptr).
IKVDaqEtherCATSlave* AsEtherCATSlave(TKVDaqInterfaceSlave* ASlave);
const IKVDaqEtherCATSlave* AsEtherCATSlave(const TKVDaqInterfaceSlave* ASlave);

} // namespace velmora::devices
