// The EtherCAT master of one port as the device layer asks it. The EtherCAT master implements it.
// Threads: any thread.
#pragma once

#include <cstdint>

namespace velmora::devices {

class IEthercatMaster {
public:
    virtual ~IEthercatMaster();
    virtual bool IsSlaveConnected(std::int32_t ASlaveNo) = 0;
    // The 16-bit device interface value of the slave; 0 when the read fails.
    virtual std::int32_t GetDeviceInterface(std::int32_t ASlaveNo) = 0;
    // The device sub-type word of the slave's information EEPROM; 0 when it reads 0xFFFF or is not
    // answered. A master without an EEPROM: 0.
    virtual std::uint16_t ReadEEPROMDeviceSubType(std::int32_t ASlaveNo);
    // The fan speed by mode (255: AValue percent). A master without fans does nothing.
    virtual void WriteFanControlSettings(std::int32_t ASlaveNo, std::uint8_t AMode, std::int32_t AValue);
    virtual void SetRawValues(std::int32_t ASlaveNo, bool ARaw) = 0;
    // Index 0 the mainboard CPU, 1 and 2 the board temperatures; false when nothing was read.
    virtual bool ReadTemperature(std::int32_t ASlaveNo, std::int32_t AIndex, float& ATemperature) = 0;
    // Sends a device command to the slave through the master's command channel and waits for the
    // reply (at most AMaxReplySize bytes; the size received on return): 0, 6 (the slaves are in no
    // state that carries commands), 1460 (time-out) or another result of the channel. A master
    // without a command channel: 6.
    virtual std::int32_t EthercatSendCommand(std::int32_t ASlaveNo, const std::uint8_t* ACommand, std::int32_t ACommandSize,
                                             std::uint8_t* AReply, std::uint32_t& AMaxReplySize, std::int32_t ATimeout);
    // The master is connected to its slaves; false for a master without a command channel.
    virtual bool FConnected() const;
};

} // namespace velmora::devices
