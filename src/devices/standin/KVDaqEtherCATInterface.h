// The EtherCAT transport of the device layer, reduced to its place in it: its identity for the
// device-id register, its port and slave classes with the slave's modules and command mutex, and
// the master calls the device controller asks. A placeholder that the EtherCAT subsystem replaces
// with the master binding; on this machine it finds no links.
#pragma once

#include "devices/layer/KVDaqInterface.h"

#include <cstdint>
#include <memory>

namespace velmora::devices {

// The EtherCAT master of one port as the device layer uses it. Threads: any thread.
class TEthercatMaster {
public:
    virtual ~TEthercatMaster();
    virtual bool IsSlaveConnected(std::int32_t ASlaveNo) = 0;
    // The 16-bit device interface value of the slave; 0 when the read fails.
    virtual std::int32_t GetDeviceInterface(std::int32_t ASlaveNo) = 0;
    // The device sub-type word of the slave's information EEPROM; 0 when it reads 0xFFFF.
    virtual std::uint16_t ReadEEPROMDeviceSubType(std::int32_t ASlaveNo) = 0;
    virtual void WriteFanControlSettings(std::int32_t ASlaveNo, std::uint8_t AMode, std::int32_t AValue) = 0;
    virtual void SetRawValues(std::int32_t ASlaveNo, bool ARaw) = 0;
    // Index 0 the mainboard CPU, 1 and 2 the board temperatures; false when nothing was read.
    virtual bool ReadTemperature(std::int32_t ASlaveNo, std::int32_t AIndex, float& ATemperature) = 0;
    // Sends a device command to the slave through the master's command channel and waits for the
    // reply (at most AMaxReplySize bytes; the size received on return): 0, 6 (the slaves are in no
    // state that carries commands), 1460 (time-out) or another result of the channel. The base
    // master carries none: 6.
    virtual std::int32_t EthercatSendCommand(std::int32_t ASlaveNo, const std::uint8_t* ACommand, std::int32_t ACommandSize,
                                             std::uint8_t* AReply, std::uint32_t& AMaxReplySize, std::int32_t ATimeout);
    // The master is connected to its slaves; false in the base.
    virtual bool FConnected() const;
};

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
    void SetEthercatMaster(TEthercatMaster* AMaster);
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
