// The EtherCAT transport of the device layer, reduced to its place in it: its identity for the
// device-id register, its port and slave classes with the slave's modules and command mutex, and
// the master calls the device controller asks. A placeholder that the EtherCAT subsystem replaces
// with the master binding; on this machine it finds no links.
#pragma once

#include "devices/layer/KVDaqEthercatMaster.h"
#include "devices/layer/KVDaqInterface.h"

#include <cstdint>
#include <memory>

namespace velmora::devices {

class TKVDaqEtherCATInterface : public TKVDaqInterface {
public:
    TKVDaqEtherCATInterface();
    ~TKVDaqEtherCATInterface() override;
    TKVDaqInterfacePortClass GetInterfacePortClass() override;
};

// A network adapter with its ring. The placeholder is connected while a master is set.
class TKVDaqEtherCATInterfacePort : public TKVDaqInterfacePort {
public:
    TKVDaqEtherCATInterfacePort(TKVDaqInterface* AInterface, const QString& ALinkName, TEnumContext* AContext);
    ~TKVDaqEtherCATInterfacePort() override;

    std::unique_ptr<TKVDaqInterfaceSlave> CreateSlave() override;
    bool Connected() override;
    void Disconnect() override;
    // Sets the master (not owned) and clears the error; nullptr disconnects.
    void SetEthercatMaster(IEthercatMaster* AMaster);
};

// Threads: as the base slave; the master calls hold the slave's own command mutex.
class TKVDaqEtherCATInterfaceSlave : public TKVDaqInterfaceSlave {
public:
    explicit TKVDaqEtherCATInterfaceSlave(TKVDaqInterfacePort* AInterfacePort);
    ~TKVDaqEtherCATInterfaceSlave() override;

    bool Connected() override;
    std::int32_t SendCommand(const std::uint8_t* ACommand, std::uint32_t ACommandLength, std::uint8_t* AAnswer,
                             std::uint32_t& AAnswerLength, std::uint32_t ATimeout) override;
    // Nothing for device id 163.
    void WriteOutputRaw(bool ARaw);
    bool ReadTemperature(std::int32_t AIndex, float& ATemperature);

private:
    std::unique_ptr<TDaqNamedMutex> FOwnSyncCmd;
};

} // namespace velmora::devices
